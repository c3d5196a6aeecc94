// The halvern program run as a separate process: help text, version, exit
// statuses, options files applied before the other options, and a single
// point run on the ESBC hour read back with the solution reader.
//
// The program is found beside the tests directory (CTest runs the tests in
// build/<dir>/tests; the program is build/<dir>/halvern); the tests skip
// when it is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../apps/halvern/help.h"
#include "core/frames.h"
#include "core/gzip.h"
#include "core/paths.h"
#include "core/platform.h"
#include "post/solread.h"
#include "testutil.h"
#include "core/timesys.h"
#include "apps/baseline_testutil.h"

namespace {

struct Result {
    int status;
    std::string err;  // standard error
};

using apptest::slurp;

// The solution lines of a run (the header names the inputs as given).
std::string solution_lines(const std::string& text) {
    std::string b;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l[0] != '%') b += l + "\n";
    }
    return b;
}

// Set A's GRG products of the ESBC day: the orbits of days 176 and 177 (the
// interpolation needs points before 00:00) and the clocks of 177.
const char* const ESBC_PRODUCTS[] = {"GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz",
                                     "GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
                                     "GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz"};

// Their paths in the shared data.
std::vector<std::string> esbc_products() {
    std::vector<std::string> v;
    for (const char* p : ESBC_PRODUCTS) {
        v.push_back(testutil::shared_data(std::string("precise/2020-177/") + p));
    }
    return v;
}

class Halvern : public apptest::ProgramTest {
protected:
    // Runs the program with args, its standard error captured.
    Result run(const std::vector<std::string>& args) {
        int status = ProgramTest::run(halvern, args);
        return {status, slurp(dir + "/stderr.txt")};
    }
    // Runs the program, which must succeed, and gives the solution lines of
    // its output out.
    std::string solve(const std::vector<std::string>& args, const std::string& out) {
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return solution_lines(slurp(out));
    }
};


// 3-D distances (m) from ref (ECEF) of the solutions of file out, one per
// epoch; none when it cannot be read.
std::vector<double> distances(const std::string& out, const double* ref) {
    const char* files[] = {out.c_str()};
    solbuf buf{};
    std::vector<double> d;
    if (readsol(files, 1, &buf) != 1) return d;
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        double d2 = 0;
        for (int j = 0; j < 3; j++) d2 += (s->rr[j] - ref[j]) * (s->rr[j] - ref[j]);
        d.push_back(std::sqrt(d2));
    }
    freesolbuf(&buf);
    return d;
}

std::string help_text() {
    std::string s;
    for (int i = 0; i < NHELP; i++) s += std::string(help[i]) + "\n";
    return s;
}

}  // namespace

// "-?" shows the help (49 lines) with status 0, "--version" its line;
// unknown options, options lacking their arguments and arguments out of
// range are usage errors: the reason and the usage line, status 2. No input
// file, an unreadable options file or a missing input give status 1 with a
// message line that ends in a line feed.
TEST_F(Halvern, HelpVersionAndStatuses) {
    Result h0 = run({"-?"});
    EXPECT_EQ(h0.status, 0);
    EXPECT_EQ(h0.err, help_text());
    std::string h = help_text();
    EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 49);
    EXPECT_EQ(h.substr(0, 46), "\n usage: halvern [option]... file file [...]\n\n");
    EXPECT_NE(h.find("\n line deployment of wild-cards, use \"...\" for paths with wild-cards.\n"),
              std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case usage[] = {
        {{"-k"}, "option -k needs 1 argument"},
        {{"in.obs", "-o"}, "option -o needs 1 argument"},
        {{"-ts", "2021/3/4"}, "option -ts needs 2 arguments"},
        {{"in.obs", "-r", "1", "2"}, "option -r needs 3 arguments"},
        {{"-z"}, "unknown option -z"},
        {{"-zz", "in.obs"}, "unknown option -zz"},
        {{"-p", "12", "in.obs"}, "invalid value for -p: '12'"},
        {{"-f", "0", "in.obs"}, "invalid value for -f: '0'"},
        {{"-m", "abc", "in.obs"}, "invalid value for -m: 'abc'"},
        {{"-m", "nan", "in.obs"}, "invalid value for -m: 'nan'"},
        {{"-m", "91", "in.obs"}, "invalid value for -m: '91'"},
        {{"-bl", "-p", "2", "in.obs"}, "invalid value for -bl: '-p'"},
        {{"-d", "x", "in.obs"}, "invalid value for -d: 'x'"},
        {{"-y", "3", "in.obs"}, "invalid value for -y: '3'"},
        {{"-x", "-1", "in.obs"}, "invalid value for -x: '-1'"},
        {{"-ts", "2020/6/25", "1:00", "-te", "2020/6/25", "0:00", "in.obs"},
         "the end time (-te) is before the start time (-ts)"},
        // GPS time has no leap second: 23:59:60 is no time, not the next day
        {{"-ts", "2020/6/25", "23:59:60", "in.obs"},
         "invalid time for -ts: '2020/6/25 23:59:60'"},
        {{"-te", "2020/6/25", "0:0:60.5", "in.obs"},
         "invalid time for -te: '2020/6/25 0:0:60.5'"},
        {{"-o", std::string(1100, 'o'), "in.obs"}, "output path too long"},
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(c.reason);
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("halvern: ") + c.reason, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\n usage: halvern [option]... file file [...]\n"),
                  std::string::npos);
    }
    std::vector<std::string> many;
    for (int i = 0; i < 17; i++) many.push_back("in" + std::to_string(i) + ".obs");
    Result r17 = run(many);
    EXPECT_EQ(r17.status, 2);
    EXPECT_EQ(r17.err.rfind("halvern: too many input files: at most 16", 0), 0u) << r17.err;

    Result v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "halvern PELLORIN ovelta r27K\n");

    Result none = run({});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "error : no input file\n");
    Result opts = run({"in.obs", "-k", dir + "/missing.conf"});
    EXPECT_EQ(opts.status, 1);
    EXPECT_EQ(opts.err, "error : cannot read options file " + dir + "/missing.conf\n");
    Result optdir = run({"in.obs", "-k", dir});
    EXPECT_EQ(optdir.status, 1);
    EXPECT_EQ(optdir.err, "error : cannot read options file " + dir + "\n");
    Result noin = run({dir + "/missing.obs"});
    EXPECT_EQ(noin.status, 1);
    EXPECT_EQ(noin.err, "error : no input file " + dir + "/missing.obs\n");
}

namespace {

const std::string OBS = "rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx";
const std::string NAV = "rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz";

}  // namespace

// Options files load before every other option whatever their position,
// each from the table defaults: "-e" before "-k llh" still gives ECEF; a
// second file that sets nothing of the output returns to latitude/longitude;
// the trace file comes from the file's file-tracefile.
TEST_F(Halvern, OptionsFilesFirst) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string trace = path("run.trace");
    std::string llh = write("llh.conf", "out-solformat =llh\nfile-tracefile =" + trace + "\n");
    std::string xyz = write("xyz.conf", "out-solformat =xyz\n");
    std::string other = write("other.conf", "pos1-elmask =10\n");
    struct Case {
        std::vector<std::string> opts;
        const char* title;
    };
    const Case cases[] = {
        {{"-e", "-k", llh, "-x", "1"}, "x-ecef(m)"},
        {{"-k", xyz}, "x-ecef(m)"},
        {{"-k", xyz, "-k", other}, "latitude(deg)"},
        {{"-a", "-k", other, "-n", "-k", xyz}, "% (lat/lon"},  // NMEA: no titles
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k);
        std::string out = path("out" + std::to_string(k++) + ".pos");
        std::vector<std::string> args = c.opts;
        for (const char* a : {"-p", "0", "-te", "2020/06/25", "00:01:00", "-o"}) args.push_back(a);
        args.push_back(out);
        args.push_back(obs);
        args.push_back(nav);
        Result r = run(args);
        EXPECT_EQ(r.status, 0);
        std::string text = slurp(out);
        if (std::string(c.title) == "% (lat/lon") {
            EXPECT_EQ(text.find("latitude(deg)"), std::string::npos);
            EXPECT_NE(text.find("$GPGGA"), std::string::npos);
        } else {
            EXPECT_NE(text.find(c.title), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(plat_isfile(trace.c_str()));
    path("out0.pos.trace");  // the session's own trace file
}

// Single point run over the ESBC hour: 120 ECEF solutions read back by the
// solution reader, every one within 10 m of the station and the mean within
// 3 m; the program name stands in the header; the progress line is wiped.
TEST_F(Halvern, SinglePointEsbcHour) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string out = path("out.pos");
    Result r = run({"-p", "0", "-e", "-o", out, obs, nav});
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.err.size(), 41u);
    EXPECT_EQ(r.err.substr(r.err.size() - 41), std::string(40, ' ') + "\r");
    EXPECT_NE(slurp(out).find("% program   : halvern ver.ovelta r27K"), std::string::npos);

    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    EXPECT_EQ(buf.n, 120);
    const double ref[3] = {3582104.80, 532590.17, 5232755.20};
    double mean[3] = {};
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        double d2 = 0;
        for (int j = 0; j < 3; j++) {
            d2 += (s->rr[j] - ref[j]) * (s->rr[j] - ref[j]);
            mean[j] += s->rr[j] / buf.n;
        }
        EXPECT_LT(std::sqrt(d2), 10.0) << i;
        EXPECT_EQ(s->stat, 5);
    }
    double dm = std::sqrt(std::pow(mean[0] - ref[0], 2) + std::pow(mean[1] - ref[1], 2) +
                          std::pow(mean[2] - ref[2], 2));
    EXPECT_LT(dm, 3.0);
    EXPECT_EQ(timediff(getsol(&buf, 0)->time, gpst2time(2111, 345600.0)), 0.0);
    EXPECT_EQ(timediff(getsol(&buf, 119)->time, gpst2time(2111, 349170.0)), 0.0);
    freesolbuf(&buf);
}

// Galileo ionosphere-free single point runs over the ESBC hour, E1/E5b
// (two frequencies) and E1/E5a (three). The navigation file carries F/NAV
// and I/NAV records with equal reference times; an F/NAV clock refers to
// E1/E5a, and F/NAV broadcasts no E1/E5b group delay (its field is 0), so
// the E1/E5b combination needs the delay of the I/NAV record: E24 has
// 45.6 ns (E1/E5a) and 51.0 ns (E1/E5b), a 15 m error with the delay taken
// as 0. Every solution within 5 m of the station, the median within 1.5 m.
TEST_F(Halvern, GalileoIonosphereFreeEitherPairNearTheStation) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string conf = write("if.conf", "pos1-ionoopt =dual-freq\npos1-elmask =10\n");
    const double ref[3] = {3582104.80, 532590.17, 5232755.20};
    for (const char* f : {"2", "3"}) {
        SCOPED_TRACE(f);
        std::string out = path(std::string("gal") + f + ".pos");
        Result r = run({"-k", conf, "-p", "0", "-sys", "E", "-f", f, "-e", "-o", out, obs, nav});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<double> err = distances(out, ref);
        EXPECT_EQ(err.size(), 120u);
        for (size_t i = 0; i < err.size(); i++) EXPECT_LT(err[i], 5.0) << i;
        ASSERT_FALSE(err.empty());
        std::sort(err.begin(), err.end());
        EXPECT_LT(err[err.size() / 2], 1.5);
    }
}

// The simulated static receiver without atmosphere (exact truth): its
// Galileo records carry the E1/E5a clock and both group delays, so the
// E1/E5b combination takes the record's own BGD E1/E5b: every solution
// within 10 cm (with the delay taken equal to BGD E1/E5a, up to 0.7 m).
TEST_F(Halvern, GalileoIonosphereFreeWithTheRecordsOwnE5bDelay) {
    const std::string dir0 = "rinex/2023-008_sim_static/spirent/";
    std::string obs = testutil::shared_data(dir0 + "Iono-none_tropo-none/Spirent_RINEX_MO.obs.gz");
    std::string nav = testutil::shared_data(dir0 + "Spirent_RINEX_EN.23L");
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string conf = write("if.conf", "pos1-ionoopt =dual-freq\npos1-tropopt =off\n"
                                        "pos1-elmask =10\n");
    const double ref[3] = {-481819.31349724, 5507219.95375401, 3170373.73538364};
    std::string out = path("gal.pos");
    Result r = run({"-k", conf, "-p", "0", "-sys", "E", "-f", "2", "-ti", "60", "-e", "-o", out,
                    obs, nav});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> err = distances(out, ref);
    EXPECT_GE(err.size(), 40u);
    for (size_t i = 0; i < err.size(); i++) EXPECT_LT(err[i], 0.1) << i;
}

// A time mark lies before the epoch that carries it, whatever the pass
// direction: forward, backward and combined PPP runs over the ESBC epochs
// 00:00:00-00:02:00 with an event at 00:01:15 put the mark halfway between
// their own solutions of 00:01:00 and 00:01:30 (a backward pass once
// extrapolated it from 00:01:30 and 00:02:00).
TEST_F(Halvern, TimeMarkBetweenItsSolutionsInEachDirection) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string text = testutil::esbc_with_mark(obs, 6);
    std::string tobs = path("mark.rnx");
    std::ofstream(tobs) << text;
    // the same epochs in two files, the event record the first one's last
    // (a mark of the first file that only the second's epochs follow was
    // not written)
    {
        const size_t head = text.find("END OF HEADER\n") + 14,
                     cut = text.find("> 2020 06 25 00 01 30");
        std::ofstream(path("part1.rnx")) << text.substr(0, cut);
        std::ofstream(path("part2.rnx")) << text.substr(0, head) + text.substr(cut);
    }
    // week, tow and x/y/z of each solution line
    auto lines = [](const std::string& file) {
        std::vector<std::vector<double>> out;
        std::istringstream ss(slurp(file));
        std::string l;
        while (std::getline(ss, l)) {
            std::istringstream ls(l);
            std::vector<double> v(5);
            if (l[0] != '%' && ls >> v[0] >> v[1] >> v[2] >> v[3] >> v[4]) out.push_back(v);
        }
        return out;
    };
    for (const std::string& input : {tobs, path("part*.rnx")})
    for (const char* type : {"", "-b", "-c"}) {
        SCOPED_TRACE(input + type);
        const std::string name = std::string(input == tobs ? "mark" : "parts") + type;
        std::string out = path(name + ".pos");
        std::vector<std::string> args = {"-p", "7", "-e", "-o", out, input, nav};
        if (type[0]) args.insert(args.begin(), type);
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> *s60 = nullptr, *s90 = nullptr;
        auto sols = lines(out);
        for (const auto& s : sols) {
            if (std::fabs(s[1] - 345660.0) < 1e-3) s60 = &s;
            if (std::fabs(s[1] - 345690.0) < 1e-3) s90 = &s;
        }
        ASSERT_TRUE(s60 && s90);
        auto ev = lines(path(name + "_events.pos"));
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_NEAR(ev[0][1], 345675.0, 1e-6);
        for (int k = 2; k < 5; k++) EXPECT_NEAR(ev[0][k], ((*s60)[k] + (*s90)[k]) / 2, 1e-3);
    }
}

// A time mark after the last epoch of one rover file goes to the next epoch
// read, the next file's first (00:01:30), also when the mark lies at that
// epoch or just after it, and when the run starts there: the two files give
// the event line of the one file that holds both, in each direction. Such a
// mark went to the epoch after it (00:02:00), an interpolation over another
// pair of solutions. Of two marks before that epoch the later is kept.
TEST_F(Halvern, TimeMarkAtTheNextFilesFirstEpoch) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string text = slurp(obs);
    const size_t head = text.find("END OF HEADER\n") + 14,
                 cut = text.find("> 2020 06 25 00 01 30"),
                 end = text.find("> 2020 06 25 00 03 00");
    ASSERT_TRUE(head != std::string::npos && cut != std::string::npos && end != std::string::npos);
    // the lines of a file but its header lines
    auto body = [](const std::string& file) {
        std::istringstream ss(slurp(file));
        std::vector<std::string> out;
        for (std::string l; std::getline(ss, l);) {
            if (l[0] != '%') out.push_back(l);
        }
        return out;
    };
    for (const char* mark : {"00 01 30.0000000", "00 01 30.0100000", "00 01 29.9900000"}) {
        const std::string ev = std::string("> 2020 06 25 ") + mark + "  5  0\n";
        std::ofstream(path("whole.rnx")) << text.substr(0, cut) + ev + text.substr(cut, end - cut);
        std::ofstream(path("next1.rnx")) << text.substr(0, cut) + ev;
        std::ofstream(path("next2.rnx")) << text.substr(0, head) + text.substr(cut, end - cut);
        // from 00:01:30 on the first file stores no epoch
        for (bool window : {false, true})
        for (const char* type : {"", "-b", "-c"}) {
            SCOPED_TRACE(std::string(mark) + type + (window ? " -ts" : ""));
            std::vector<std::vector<std::string>> events, sols;
            for (const char* input : {"whole.rnx", "next*.rnx"}) {
                const std::string name = std::string(input[0] == 'w' ? "whole" : "next") + type;
                std::vector<std::string> args = {"-p", "0", "-e", "-o", path(name + ".pos"),
                                                 path(input), nav};
                if (window) args.insert(args.begin(), {"-ts", "2020/06/25", "00:01:30"});
                if (type[0]) args.insert(args.begin(), type);
                Result r = run(args);
                ASSERT_EQ(r.status, 0) << r.err;
                events.push_back(body(path(name + "_events.pos")));
                sols.push_back(body(path(name + ".pos")));
            }
            ASSERT_EQ(events[0].size(), 1u);
            EXPECT_EQ(events[1], events[0]);
            EXPECT_EQ(sols[1], sols[0]);
            if (!window && !strcmp(mark, "00 01 30.0000000")) {
                // at the epoch's own time the mark's position is its solution
                ASSERT_EQ(sols[0].size(), 6u);
                EXPECT_EQ(events[0][0].substr(0, 60), sols[0][3].substr(0, 60));
            }
        }
    }
    // two marks before 00:01:30, one closing the first file (00:01:10) and
    // one in a file of its own (00:01:20): the later one is kept, as of two
    // event records before one epoch of a file (the earlier one was kept)
    const std::string e1 = "> 2020 06 25 00 01 10.0000000  5  0\n",
                      e2 = "> 2020 06 25 00 01 20.0000000  5  0\n";
    std::ofstream(path("all.rnx")) << text.substr(0, cut) + e1 + e2 + text.substr(cut, end - cut);
    std::ofstream(path("split1.rnx")) << text.substr(0, cut) + e1;
    std::ofstream(path("split2.rnx")) << text.substr(0, head) + e2;
    std::ofstream(path("split3.rnx")) << text.substr(0, head) + text.substr(cut, end - cut);
    for (const char* type : {"", "-b", "-c"}) {
        SCOPED_TRACE(std::string("two marks") + type);
        std::vector<std::vector<std::string>> events;
        for (const char* input : {"all.rnx", "split*.rnx"}) {
            const std::string name = std::string(input[0] == 'a' ? "all" : "split") + type;
            std::vector<std::string> args = {"-p", "0", "-e", "-o", path(name + ".pos"),
                                             path(input), nav};
            if (type[0]) args.insert(args.begin(), type);
            Result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            events.push_back(body(path(name + "_events.pos")));
        }
        ASSERT_EQ(events[0].size(), 1u);
        EXPECT_NE(events[0][0].find("345680.000"), std::string::npos) << events[0][0];  // 00:01:20
        EXPECT_EQ(events[1], events[0]);
    }
}

// A time mark before the first epoch of the file costs no epoch, and as no
// solution lies before it, it is reported as a mark without a solution in
// each direction (it once dropped the first epoch and gave no line).
TEST_F(Halvern, TimeMarkBeforeTheFirstEpochIsReported) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::ifstream in(obs);
    std::string line, text;
    int nep = 0;
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0 && ++nep == 1) text += "> 2020 06 24 23 59 59.5000000  5  0\n";
        if (nep == 6) break;
        text += line + "\n";
    }
    std::string tobs = path("early.rnx");
    std::ofstream(tobs) << text;
    for (const char* type : {"", "-b", "-c"}) {
        SCOPED_TRACE(type);
        std::string out = path(std::string("early") + type + ".pos");
        std::vector<std::string> args = {"-p", "0", "-e", "-o", out, tobs, nav};
        if (type[0]) args.insert(args.begin(), type);
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<double> tows;
        std::istringstream ss(slurp(out));
        while (std::getline(ss, line)) {
            if (line[0] != '%') tows.push_back(std::stod(line.substr(5, 11)));
        }
        ASSERT_EQ(tows.size(), 5u);
        EXPECT_DOUBLE_EQ(tows[0], 345600.0);  // 2020-06-25 00:00:00
        std::vector<std::string> ev;
        std::istringstream es(slurp(path(std::string("early") + type + "_events.pos")));
        while (std::getline(es, line)) {
            if (line[0] != '%') ev.push_back(line);
        }
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_NE(ev[0].find("345599.500"), std::string::npos) << ev[0];
        EXPECT_NE(ev[0].find("Time mark is not valid"), std::string::npos) << ev[0];
    }
}

// A time mark after the last epoch of the run (an event record after the
// file's last epoch, or a mark whose epoch lies past the end time) has no
// solution after it: it is reported as a mark without a solution, as one
// before the first epoch, in each direction (it gave no line).
TEST_F(Halvern, TimeMarkAfterTheLastEpochIsReported) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::ifstream in(obs);
    std::string line, text, within;
    int nep = 0;
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0) ++nep;
        if (nep == 6) break;
        if (line.rfind("> ", 0) == 0 && nep == 5) within += "> 2020 06 25 00 01 45.0000000  5  0\n";
        within += line + "\n";
        text += line + "\n";
    }
    // epochs 00:00:00 to 00:02:00 every 30 s
    std::ofstream(path("late.rnx")) << text + "> 2020 06 25 00 02 10.0000000  5  0\n";
    std::ofstream(path("cut.rnx")) << within;
    struct {
        const char* input;
        std::vector<std::string> more;
        size_t nsol;
        const char* tow;
    } cases[] = {{"late.rnx", {}, 5, "345730.000"},
                 {"cut.rnx", {"-te", "2020/06/25", "00:01:50"}, 4, "345705.000"}};
    for (const auto& c : cases) {
        for (const char* type : {"", "-b", "-c"}) {
            SCOPED_TRACE(std::string(c.input) + type);
            std::string out = path(std::string("late") + type + ".pos");
            std::vector<std::string> args = {"-p", "0", "-e", "-o", out, path(c.input), nav};
            args.insert(args.begin(), c.more.begin(), c.more.end());
            if (type[0]) args.insert(args.begin(), type);
            Result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            size_t nsol = 0;
            std::istringstream ss(slurp(out));
            while (std::getline(ss, line)) nsol += line[0] != '%';
            EXPECT_EQ(nsol, c.nsol);
            std::vector<std::string> ev;
            std::istringstream es(slurp(path(std::string("late") + type + "_events.pos")));
            while (std::getline(es, line)) {
                if (line[0] != '%') ev.push_back(line);
            }
            ASSERT_EQ(ev.size(), 1u);
            EXPECT_EQ(ev[0], std::string("2111   ") + c.tow + "   Q=0, Time mark is not valid");
        }
    }
}

namespace {

// The text of the first line of text that starts with key, without its end.
std::string line_of(const std::string& text, const std::string& key) {
    size_t p = text.find(key);
    if (p == std::string::npos) return "";
    size_t e = text.find_first_of("\r\n", p);
    return text.substr(p, e - p);
}

}  // namespace

// "-sys" lists (first letter of each item; nothing selected gives GPS +
// GLONASS), "-ts" with the minutes given and the seconds kept at 0, and
// sixteen input paths (empty files among them) all named in the header.
TEST_F(Halvern, SystemsStartTimeAndInputCount) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string conf = write("opt.conf", "out-outopt =on\nout-timeform =tow\n");
    struct Case {
        const char* sys;
        const char* navsys;
    };
    const Case cases[] = {
        {"G,R,X", "% navi sys  : GPS GLONASS"},
        {",E", "% navi sys  : Galileo"},
        {"S", "% navi sys  : GPS GLONASS"},
        {"E,C,", "% navi sys  : Galileo BDS"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sys);
        std::string out = path("sys" + std::to_string(k++) + ".pos");
        std::vector<std::string> args = {"-k", conf, "-p", "0", "-sys", c.sys, "-ts", "2020/06/25",
                                         "0:30", "-te", "2020/06/25", "00:31:00", "-o", out, obs,
                                         nav};
        for (int i = 1; i <= 14; i++) args.push_back(write("x" + std::to_string(i), ""));
        ASSERT_EQ(run(args).status, 0);
        std::string text = slurp(out);
        EXPECT_EQ(line_of(text, "% navi sys"), c.navsys);
        EXPECT_NE(text.find("% inp file  : " + path("x14")), std::string::npos);
        // First solution at 00:30:00 (week 2111, 345600 + 1800 s).
        EXPECT_NE(text.find("\n2111 347400.000 "), std::string::npos);
        EXPECT_EQ(text.find("\n2111 347370.000 "), std::string::npos);
    }
}

namespace {

const std::string SETE = "rinex/2023-008_sim_rtk/";

}  // namespace

// A navigation file that ends inside the observations: Set B's SLAC hours
// (19:00-21:00 every 30 s) with the GPS ephemerides up to 18:00 only. Each
// is used up to 2 h from its time, so the 120 epochs after 20:00 have none:
// they dropped out of the solutions without a word. Now said, with the
// epochs left bare; the hour that has ephemerides is solved as before.
TEST_F(Halvern, EpochsWithoutBroadcastEphemeridesAreSaid) {
    std::string slac = testutil::shared_data("rinex/2021-118_slac/slac1180.21o"),
                slacnav = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    REQUIRE_SHARED(slac);
    REQUIRE_SHARED(slacnav);
    // the header and the 8-line records of 2021/04/28 up to 18:00:00
    std::istringstream in(slurp(slacnav));
    std::string cut, line;
    bool header = true;
    std::vector<std::string> rec;
    while (std::getline(in, line)) {
        if (header) {
            cut += line + "\n";
            header = line.find("END OF HEADER") == std::string::npos;
            continue;
        }
        rec.push_back(line);
        if (rec.size() < 8) continue;
        const int d = std::stoi(rec[0].substr(9, 2)), h = std::stoi(rec[0].substr(12, 2)),
                  m = std::stoi(rec[0].substr(15, 2));
        if (d == 28 && h * 60 + m <= 18 * 60) {
            for (const std::string& l : rec) cut += l + "\n";
        }
        rec.clear();
    }
    std::string nav = write("cut.21n", cut), out = path("cut.pos");
    Result r = run({"-p", "0", "-sys", "G", "-o", out, slac, nav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(") leave 120 of the 241 epochs (2021/04/28 20:00:30-2021/04/28 "
                         "21:00:00) without an ephemeris: its satellites are not used there\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning : broadcast ephemerides of GPS ("), std::string::npos) << r.err;
    std::string sol = solution_lines(slurp(out));
    EXPECT_EQ(std::count(sol.begin(), sol.end(), '\n'), 121);  // 19:00:00-20:00:00
    // the whole file covers every epoch: no such line
    r = run({"-p", "0", "-sys", "G", "-o", out, slac, slacnav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("without an ephemeris"), std::string::npos) << r.err;
}

// Runs that cannot give what was asked say why on standard error, in lines
// that end in a line feed, and end with status 1; warnings leave the run
// going. Set E (10 minutes at 1 Hz) and the ESBC hour.
TEST_F(Halvern, FailuresAndWarningsSayWhy) {
    std::string k = testutil::shared_data(SETE + "iono-Klob_tropo-Saast/");
    std::string rover = k + "Rover-static-2km-east_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz",
                gnav = testutil::shared_data(SETE + "RINEX_GN_Spirent.23N"),
                enav = testutil::shared_data(SETE + "RINEX_EN_Spirent.23L");
    std::string esbc = testutil::shared_data(OBS), esbcnav = testutil::shared_data(NAV);
    std::string blq = testutil::shared_data("aux/NTUA.BLQ");
    std::string atx = testutil::shared_data("aux/igs14_small.atx.gz");
    // products of other days than the ESBC hour's: orbits and clocks of
    // 2021-04-28, ionosphere maps of 2021-01-09
    std::string sp3b = testutil::shared_data("precise/2021-118/COD0MGXFIN_20211180000_01D_05M_ORB.SP3"),
                clkb = testutil::shared_data("precise/2021-118/COD0MGXFIN_20211180000_01D_30S_CLK.CLK"),
                sp3a = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz"),
                tec = testutil::shared_data("aux/CKMG0090.21I.gz");
    for (const std::string& f : {rover, base, gnav, enav, esbc, esbcnav, blq, atx}) REQUIRE_SHARED(f);
    for (const std::string& f : {sp3b, clkb, sp3a, tec}) REQUIRE_SHARED(f);
    const std::string esbchour = "(2020/06/25 00:00:00-2020/06/25 00:59:30)";
    std::string garbage = write("orbits.sp3", "no orbits here\n");
    // a receiver antenna file of two antennas, cut short inside the second
    std::string roular = testutil::shared_data("aux/ROULAR25.24__LEIT_2020_09_24.atx");
    REQUIRE_SHARED(roular);
    const std::string ant = slurp(roular);
    std::string atxcut = write("cut.atx", ant + ant.substr(0, ant.find("R01  ")));
    // a compact RINEX file under a plain name, which asks for no decompression
    std::string crx = testutil::shared_data("rinex/crinex_pairs/ACOR00ESP_R_20213550000_01D_30S_MO.crx");
    REQUIRE_SHARED(crx);
    std::string crxplain = write("acor.rnx", slurp(crx));
    // set B's CODE orbits with every clock field 999999.999999 (orbits only),
    // and the SLAC observations and GPS navigation of that day
    std::string slac = testutil::shared_data("rinex/2021-118_slac/slac1180.21o"),
                slacnav = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    for (const std::string& f : {slac, slacnav}) REQUIRE_SHARED(f);
    std::string orbits;
    {
        std::stringstream in(slurp(sp3b));
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() >= 60 && line[0] == 'P') line.replace(46, 14, " 999999.999999");
            orbits += line + "\n";
        }
    }
    std::string sp3noclk = write("orbits_only.sp3", orbits);
    // the same orbits cut short after their 19:15 epoch
    std::string sp3cut = write("orbits_cut.sp3",
                               slurp(sp3b).substr(0, slurp(sp3b).find("*  2021  4 28 19 20")));
    std::string noheader = write("rover.21o", "no header here\n");
    // SBAS logs: an empty one, and one of PRN 123 on 2018-09-25 (GPS week
    // 2020, Tuesday 10:33:57 and 10:34:12)
    std::string emptysbs = write("empty.sbs", ""), emptyobs = write("empty.obs", "");
    std::string othersbs = write("other.sbs",
                                 "2020 210837 123  1 : " + std::string(58, '0') + "\n"
                                 "2020 210852 123  2 : " + std::string(58, '0') + "\n");
    // a gzip header followed by a block of a reserved type: gzip refuses it
    std::string notgz = write("rover.obs.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    // inputs of the other readers, damaged the same way
    std::string badsbs = write("corr.sbs.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    std::string badbia = write("cas.BSX.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    std::string badssr = write("ssr.rtcm3.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    std::string emptyssr = write("empty.rtcm3", "");
    // and one named by a path of time keywords (%n: day 177 of the rover)
    std::string badssrday = write("ssr177.rtcm3.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    // hourly files of one wild card, the first damaged: the reader's
    // status is that of the last one, which reads
    std::string hr0 = write("hr0.obs.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    std::string hr1 = path("hr1.obs.gz");
    const char* gzip_argv[] = {"gzip", "-c", nullptr};
    ASSERT_EQ(plat_run("gzip", gzip_argv, esbc.c_str(), hr1.c_str()), 0);
    // the same of two SP3 files, the second the good one
    std::string pr0 = write("pr0.SP3.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    std::filesystem::copy_file(sp3a, path("pr1.SP3.gz"));
    // and of two ionosphere map files
    std::string ion0 = write("ion0.21i.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xff\xff", 12));
    std::filesystem::copy_file(tec, path("ion1.21i.gz"));
    // the maps of 2021-01-09 as those of 2020-06-24, the day before the
    // rover's hour: only their last map (2020-06-25 00:00) lies in it
    std::string partmaps;
    {
        ASSERT_EQ(gzip_decompress_file(tec.c_str(), path("maps.21i").c_str()), 0);
        std::string text = slurp(path("maps.21i"));
        for (auto [from, to] : {std::pair<std::string, std::string>{"  2021     1     9", "  2020     6    24"},
                                {"  2021     1    10", "  2020     6    25"}}) {
            for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p)) {
                text.replace(p, from.size(), to);
            }
        }
        partmaps = write("part.20i", text);
    }
    std::string basexyz = "ant2-postype=xyz\nant2-pos1=4157177.06580187\n"
                          "ant2-pos2=671230.476590636\nant2-pos3=4774767.03105544\n";
    struct Case {
        const char* name;
        std::string conf;  // options file text ("" none)
        std::vector<std::string> args;
        int status;
        std::string says;  // a line of standard error
    };
    const std::vector<Case> cases = {
        {"base from another day", "", {"-p", "2", "-sys", "G,E", rover, esbc, gnav, enav}, 1,
         "error : base station observations (2020/06/25 00:00:00-2020/06/25 00:59:30) do not "
         "overlap the rover's (2023/01/08 10:00:00-2023/01/08 10:10:00)"},
        {"no base file", basexyz, {"-p", "2", "-sys", "G,E", rover, gnav, enav}, 1,
         "error : no base station observations (the second observation file)"},
        // a rover file without an epoch in the time window stays the rover:
        // the next observation file (the ESBC hour) took its place, its
        // positions written as the rover's with status 0 in single point
        // mode, or the base said to be missing in a relative mode
        {"rover outside the window", "",
         {"-p", "0", "-sys", "G", "-ts", "2020/06/25", "00:10:00", "-te", "2020/06/25",
          "00:12:00", rover, esbc, gnav, esbcnav},
         1, "error : no rover observations (the first observation file)"},
        // an input before the rover's that names nothing to read: the next
        // observation file became the rover without a word
        {"rover wild card matching no file", "",
         {"-p", "0", "-sys", "G,E", dir + "/none*.obs", rover, gnav, enav}, 0,
         "warning : no data in " + dir + "/none*.obs (no file matches, or it is empty): the "
         "rover is " + rover},
        {"rover file empty", "", {"-p", "0", "-sys", "G,E", emptyobs, rover, gnav, enav}, 0,
         "warning : no data in " + emptyobs + " (no file matches, or it is empty): the rover is " +
             rover},
        {"rover outside the window of a relative mode", basexyz,
         {"-p", "2", "-sys", "G", "-ts", "2020/06/25", "00:10:00", "-te", "2020/06/25",
          "00:12:00", rover, esbc, gnav, esbcnav},
         1, "error : no rover observations (the first observation file)"},
        {"base position unset", "ant2-postype=xyz\n", {"-p", "2", rover, base, gnav, enav}, 1,
         "error : no base station position: set ant2-pos1..3 or another ant2-postype"},
        {"base position from rtcm", "ant2-postype=rtcm\n", {"-p", "2", rover, base, gnav, enav},
         1, "error : no base station position: set ant2-pos1..3 or another ant2-postype"},
        {"rover position unset in PPP fixed mode", "", {"-p", "9", "-sys", "G", esbc, esbcnav}, 1,
         "error : no rover position: set ant1-pos1..3 or another ant1-postype"},
        {"every satellite excluded", "pos1-exclsats=G01 G02 G03 G04 G05 G06 G07 G08 G09 G10 "
         "G11 G12 G13 G14 G15 G16 G17 G18 G19 G20 G21 G22 G23 G24 G25 G26 G27 G28 G29 G30 G31 G32\n",
         {"-p", "0", "-sys", "G", rover, gnav}, 1, "error : no solution"},
        // the baseline form needs a base station: solutions were computed
        // and none written, "no solution" said
        {"baseline output in single point mode", "", {"-p", "0", "-a", "-sys", "G", esbc, esbcnav},
         1, "error : no base station for the e/n/u-baseline output (-a, out-solformat=enu) in "
            "single point or PPP mode"},
        {"baseline output in PPP mode", "out-solformat=enu\n",
         {"-p", "7", "-sys", "G", esbc, esbcnav, sp3a}, 1,
         "error : no base station for the e/n/u-baseline output (-a, out-solformat=enu) in "
         "single point or PPP mode"},
        // a selected system that the rover observes, without broadcast
        // ephemerides among the inputs (the Galileo file left out), or with
        // those of another day only (set E's, all of 10:00 on 2023-01-08):
        // its satellites drop out of the run
        {"no ephemerides of a selected system", "", {"-p", "0", "-sys", "G,E", rover, gnav}, 0,
         "warning : no broadcast ephemerides of Galileo among the inputs: its satellites are not "
         "used"},
        {"ephemerides of another day", "", {"-p", "0", "-sys", "G", esbc, gnav}, 1,
         "warning : broadcast ephemerides of GPS (2023/01/08 10:00:00-2023/01/08 10:00:00) do "
         "not overlap the observations " + esbchour},
        // set E's simulator gives every Galileo record a SISA of 25 m, more
        // than the index can say ("no accuracy prediction"): the Galileo
        // satellites all dropped out without a word, -sys E ending in a
        // bare "no solution"
        {"observed satellites of a system without a usable ephemeris", "",
         {"-p", "0", "-sys", "E", rover, gnav, enav}, 1,
         "warning : every broadcast ephemeris of the Galileo satellites observed is marked "
         "unhealthy or gives no usable accuracy: they are not used"},
        // set E holds GPS and Galileo only: BeiDou alone ended in a bare
        // "no solution"
        {"no selected system observed", "", {"-p", "0", "-sys", "C", rover, gnav, enav}, 1,
         "warning : the rover observes none of the selected systems (-sys, pos1-navsys)"},
        {"mask out of range", "pos1-elmask=120\n", {"-p", "0", "-sys", "G,E", rover, gnav, enav},
         0, "invalid option value pos1-elmask (%conf%:1)"},
        {"key with a typo", "pos1-posmdoe=static\n", {"-p", "0", "-sys", "G,E", rover, gnav, enav},
         0, "warning : unknown option pos1-posmdoe (%conf%:1)"},
        {"garbage SP3 for PPP", "", {"-p", "8", "-sys", "G", esbc, esbcnav, garbage}, 1,
         "error : no precise orbits read from the SP3 inputs"},
        {"SP3 with broadcast orbits", "pos1-posmode=single\n", {esbc, esbcnav, garbage}, 0,
         "warning : SP3 files among the inputs are not used: the options select broadcast "
         "orbits (pos1-sateph=brdc)"},
        {"directory among the inputs", "", {"-p", "0", esbc, esbcnav, dir}, 1,
         "error : input " + dir + " is a directory"},
        {"antenna not in the ANTEX", basexyz + "ant1-anttype=NOSUCH ANTENNA\nfile-rcvantfile=" + atx + "\n",
         {"-p", "2", "-sys", "G,E", rover, base, gnav, enav}, 0,
         "warning : antenna NOSUCH ANTENNA not in " + atx + ": no antenna model for the rover"},
        {"base antenna of the rover's type not in the ANTEX",
         basexyz + "ant1-anttype=NOSUCH ANTENNA\nant2-anttype=NOSUCH ANTENNA\nfile-rcvantfile=" +
             atx + "\n",
         {"-p", "2", "-sys", "G,E", rover, base, gnav, enav}, 0,
         "warning : antenna NOSUCH ANTENNA not in " + atx +
             ": no antenna model for the base station"},
        // an ANTEX file cut short inside its last antenna lost that antenna
        // without a word
        {"receiver antennas from a cut ANTEX", basexyz + "file-rcvantfile=" + atxcut + "\n",
         {"-p", "2", "-sys", "G,E", rover, base, gnav, enav}, 0,
         "warning : " + atxcut + " ends inside an antenna (cut short): that antenna is not read"},
        {"satellite antennas from a file of another kind", "file-satantfile=" + esbc + "\n",
         {"-p", "0", "-sys", "G,E", rover, gnav, enav}, 1, "error : no sat ant pcv in " + esbc},
        // a navigation or IONEX file reads as receiver antennas of the NGS
        // form: the run went on with no satellite antenna model, status 0
        {"satellite antennas from a navigation file", "file-satantfile=" + esbcnav + "\n",
         {"-p", "0", "-sys", "G", esbc, esbcnav}, 1, "error : no sat ant pcv in " + esbcnav},
        {"satellite antennas from ionosphere maps", "file-satantfile=" + tec + "\n",
         {"-p", "0", "-sys", "G", esbc, esbcnav}, 1, "error : no sat ant pcv in " + tec},
        // its first epoch was read as observations of 600,000 km and the run
        // ended in a bare "no solution"
        {"compact RINEX under a plain name", "", {"-p", "0", "-sys", "G", crxplain, esbcnav}, 1,
         "warning : compact rinex file not read (decompress it first): " + crxplain},
        // a file that is no RINEX file was passed over without a word: the
        // run ended in "no obs data", or went on without it
        {"rover file without a header", "", {"-p", "0", "-sys", "G", noheader, esbcnav}, 1,
         "warning : no rinex header in " + noheader + ": not read"},
        {"ionosphere maps among the inputs", "", {"-p", "0", "-sys", "G", esbc, esbcnav, tec}, 0,
         "warning : no rinex header in " + tec + ": not read"},
        {"receiver antennas from a file of another kind", basexyz + "file-rcvantfile=" + garbage + "\n",
         {"-p", "2", "-sys", "G,E", rover, base, gnav, enav}, 1,
         "error : no rec ant pcv in " + garbage},
        {"earth rotation file of another kind", "file-eopfile=" + blq + "\n",
         {"-p", "0", "-sys", "G,E", rover, gnav, enav}, 0, "error : no erp data " + blq},
        {"ionosphere maps missing", "pos1-ionoopt=ionex-tec\nfile-ionofile=" + dir + "/none.21i\n",
         {"-p", "0", "-sys", "G,E", rover, gnav, enav}, 0,
         "warning : no ionosphere maps read from " + dir + "/none.21i (file-ionofile)"},
        {"ionosphere maps not named", "pos1-ionoopt=ionex-tec\n",
         {"-p", "0", "-sys", "G,E", rover, gnav, enav}, 0,
         "warning : no IONEX file (file-ionofile) for pos1-ionoopt=ionex-tec"},
        {"precise orbits not given", "pos1-sateph=precise\n", {"-p", "0", "-sys", "G", esbc, esbcnav}, 1,
         "warning : no SP3 orbits among the inputs for pos1-sateph=precise"},
        // SBAS corrections asked for without messages of the hour: every
        // solution was a broadcast one (flagged SBAS) and nothing said so
        {"SBAS orbits and clocks without messages", "pos1-sateph=brdc+sbas\n",
         {"-p", "0", "-sys", "G", esbc, esbcnav}, 0,
         "warning : no SBAS messages among the inputs for pos1-sateph=brdc+sbas: the broadcast "
         "orbits and clocks are used"},
        {"SBAS ionosphere without messages", "pos1-ionoopt=sbas\n",
         {"-p", "0", "-sys", "G", esbc, esbcnav, emptysbs}, 0,
         "warning : no SBAS messages among the inputs for pos1-ionoopt=sbas: the broadcast "
         "ionosphere model is used"},
        {"SBAS ionosphere for PPP without messages", "pos1-ionoopt=sbas\n",
         {"-p", "8", "-sys", "G", esbc, esbcnav, sp3a}, 1,
         "warning : no SBAS messages among the inputs for pos1-ionoopt=sbas: PPP has no "
         "measurement"},
        // the QZSS coefficients asked for and none in the navigation files:
        // single point positions went uncorrected (3.6 m off on set E
        // against 0.2 m with the GPS ones) without a word
        {"QZSS ionosphere without coefficients", "pos1-ionoopt=qzs-brdc\n",
         {"-p", "0", "-sys", "G", rover, gnav}, 0,
         "warning : no QZSS ionosphere coefficients among the navigation inputs for "
         "pos1-ionoopt=qzs-brdc: no ionosphere correction"},
        {"estimated ionosphere in single point mode", "pos1-ionoopt=est-stec\n",
         {"-p", "0", "-sys", "G", rover, gnav}, 0,
         "warning : pos1-ionoopt=est-stec estimates no ionosphere in single point mode: no "
         "ionosphere correction"},
        {"SBAS messages of another PRN only", "pos1-sateph=brdc+sbas\nmisc-sbasatsel=120\n",
         {"-p", "0", "-sys", "G", esbc, esbcnav, othersbs}, 0,
         "warning : no SBAS messages of PRN 120 among the inputs for pos1-sateph=brdc+sbas: the "
         "broadcast orbits and clocks are used"},
        {"SBAS messages of another day", "pos1-sateph=brdc+sbas\npos1-ionoopt=sbas\n",
         {"-p", "0", "-sys", "G", esbc, esbcnav, othersbs}, 0,
         "warning : SBAS messages (2018/09/25 10:33:57-2018/09/25 10:34:12) do not overlap the "
         "observations " + esbchour},
        {"PPP on the combination with one frequency", "pos1-ionoopt=dual-freq\npos1-frequency=l1\n",
         {"-p", "8", "-sys", "G", esbc, esbcnav, sp3a}, 1,
         "warning : pos1-ionoopt=dual-freq needs two frequencies (pos1-frequency=l1+l2 or more): "
         "PPP has no measurement"},
        // PPP takes no measurement without a troposphere or ionosphere model:
        // the runs ended in a bare "no solution"
        {"PPP without a troposphere model", "pos1-tropopt=off\n",
         {"-p", "7", "-sys", "G", esbc, esbcnav, sp3a}, 1,
         "warning : pos1-tropopt=off gives PPP no troposphere model: PPP has no measurement"},
        {"PPP without an ionosphere model", "pos1-ionoopt=off\n",
         {"-p", "8", "-sys", "G", esbc, esbcnav, sp3a}, 1,
         "warning : pos1-ionoopt=off gives PPP no ionosphere model: PPP has no measurement"},
        {"PPP on the QZSS ionosphere coefficients", "pos1-ionoopt=qzs-brdc\n",
         {"-p", "8", "-sys", "G", esbc, esbcnav, sp3a}, 1,
         "warning : pos1-ionoopt=qzs-brdc gives PPP no ionosphere model: PPP has no measurement"},
        {"orbits of another day", "", {"-p", "8", "-sys", "G", esbc, esbcnav, sp3b}, 1,
         "warning : precise orbits (2021/04/28 18:00:00-2021/04/29 00:00:00) do not overlap "
         "the observations " + esbchour},
        {"clocks of another day", "", {"-p", "8", "-sys", "G", esbc, esbcnav, sp3a, clkb}, 0,
         "warning : precise clocks (2021/04/28 19:30:00-2021/04/28 20:30:00) do not overlap "
         "the observations " + esbchour + ": the clocks of the SP3 files are used"},
        // and without SP3 files nothing stands in for them (the missing
        // orbits are said apart): the message said the broadcast clocks were
        // used, of SP3 files that hold no clocks
        {"clocks of another day, no SP3", "pos1-sateph=precise\n",
         {"-p", "8", "-sys", "G", esbc, esbcnav, clkb}, 1,
         "warning : precise clocks (2021/04/28 19:30:00-2021/04/28 20:30:00) do not overlap "
         "the observations " + esbchour + "\n"},
        // SP3 orbits without clocks and no clock file: the broadcast clocks
        // stood in while the SP3 clocks were said to be used
        {"orbits without clocks",
         "pos1-sateph=precise\npos1-ionoopt=dual-freq\npos1-tropopt=est-ztd\n",
         {"-p", "7", "-sys", "G", "-te", "2021/04/28", "19:05:00", slac, slacnav, sp3noclk}, 0,
         "warning : no clock file among the inputs: the SP3 files hold no clocks: the broadcast "
         "clocks are used"},
        // and beside a clock file of part of the observations: the epochs
        // before it were said to take the broadcast clocks, which PPP leaves
        // out for a missing precise clock (no PPP row for the satellite)
        {"clocks of part of the observations, orbits without clocks",
         "pos1-sateph=precise\npos1-ionoopt=dual-freq\npos1-tropopt=est-ztd\n",
         {"-p", "7", "-sys", "G", "-te", "2021/04/28", "19:40:00", slac, slacnav, sp3noclk, clkb},
         0,
         "warning : precise clocks (2021/04/28 19:30:00-2021/04/28 20:30:00) cover only part of "
         "the observations (2021/04/28 19:00:00-2021/04/28 19:40:00): the epochs outside them "
         "have no precise clocks (the SP3 files hold none): PPP leaves their satellites out, "
         "single point takes the broadcast clocks"},
        // orbits that end within the observations: the solutions ended at
        // 19:20, five minutes after them, with status 0 and no word
        {"orbits cut short",
         "pos1-sateph=precise\npos1-ionoopt=dual-freq\npos1-tropopt=est-ztd\n",
         {"-p", "7", "-sys", "G", "-te", "2021/04/28", "19:30:00", slac, slacnav, sp3cut}, 0,
         "warning : precise orbits (2021/04/28 18:00:00-2021/04/28 19:15:00) cover only part of "
         "the observations (2021/04/28 19:00:00-2021/04/28 19:30:00): the epochs outside them "
         "have no precise orbits"},
        // a receiver antenna named without a model file: its offsets went
        // unapplied without a word
        {"PPP without the receiver antenna file", "ant1-anttype=LEIAR25.R3     LEIT\n",
         {"-p", "8", "-sys", "G", esbc, esbcnav, sp3a}, 0,
         "warning : no receiver antenna file (file-rcvantfile): no antenna model for the rover "
         "(LEIAR25.R3     LEIT)"},
        {"PPP without the satellite antenna file", "",
         {"-p", "8", "-sys", "G", esbc, esbcnav, sp3a}, 0,
         "warning : no satellite antenna file (file-satantfile): the precise orbits are used "
         "without the satellite antenna offsets"},
        {"ionosphere maps of another day", "pos1-ionoopt=ionex-tec\nfile-ionofile=" + tec + "\n",
         {"-p", "0", esbc, esbcnav}, 0,
         "warning : ionosphere maps (2021/01/09 00:00:00-2021/01/10 00:00:00) do not overlap "
         "the observations " + esbchour},
        // maps that end inside the observations: the epochs after them went
        // to the broadcast model (single point) or had no ionosphere row (PPP)
        {"ionosphere maps of part of the observations",
         "pos1-ionoopt=ionex-tec\nfile-ionofile=" + partmaps + "\n", {"-p", "0", esbc, esbcnav}, 0,
         "warning : ionosphere maps (2020/06/24 00:00:00-2020/06/25 00:00:00) cover only part of "
         "the observations " + esbchour + ": the epochs outside them take the broadcast "
         "ionosphere model"},
        {"geoid model without its file", "out-height=geodetic\nout-geoid=egm96\n",
         {"-p", "0", "-sys", "G,E", rover, gnav, enav}, 0,
         "warning : no geoid file (file-geoidfile) for out-geoid: the built-in geoid is used"},
        {"observations that cannot be decompressed", "", {"-p", "0", notgz, esbcnav}, 1,
         "warning : cannot decompress " + notgz},
        // an SBAS log, code-bias or RTCM 3 file that cannot be decompressed
        // was passed over without a word: its reader gives none
        {"SBAS log that cannot be decompressed", "", {"-p", "0", esbc, esbcnav, badsbs}, 0,
         "warning : cannot decompress " + badsbs},
        {"code biases that cannot be decompressed", "", {"-p", "0", esbc, esbcnav, badbia}, 0,
         "warning : cannot decompress " + badbia},
        {"RTCM 3 file that cannot be decompressed", "", {"-p", "0", esbc, esbcnav, badssr}, 0,
         "warning : cannot decompress " + badssr},
        // an RTCM 3 file that is missing, empty or holds no correction set
        // ended in "no solution" for an SSR run without naming the file
        {"RTCM 3 file of time keywords that is missing", "",
         {"-p", "0", esbc, esbcnav, dir + "/none%n.rtcm3"}, 0,
         "warning : no SSR corrections read from " + dir + "/none177.rtcm3"},
        {"RTCM 3 file that is empty", "", {"-p", "0", esbc, esbcnav, emptyssr}, 0,
         "warning : no SSR corrections read from " + emptyssr},
        {"RTCM 3 file of time keywords that cannot be decompressed", "",
         {"-p", "0", esbc, esbcnav, dir + "/ssr%n.rtcm3.gz"}, 0,
         "warning : cannot decompress " + badssrday},
        {"file of a wild card that cannot be decompressed", "",
         {"-p", "0", dir + "/hr*.obs.gz", esbcnav}, 0, "warning : cannot decompress " + hr0},
        {"SP3 file of a wild card that cannot be decompressed", "",
         {"-p", "8", "-sys", "G", esbc, esbcnav, dir + "/pr*.SP3.gz"}, 0,
         "warning : cannot decompress " + pr0},
        {"IONEX file of a wild card that cannot be decompressed",
         "pos1-ionoopt=ionex-tec\nfile-ionofile=" + dir + "/ion*.21i.gz\n", {"-p", "0", esbc, esbcnav}, 0,
         "warning : cannot decompress " + ion0},
        // a second observation input is a second receiver: in single point
        // mode (an hour of the rover after the other) and a third input of a
        // relative mode go unused, which is said
        {"second observation input of single point", "",
         {"-p", "0", "-sys", "G,E", rover, base, gnav, enav}, 0,
         "warning : observations of " + base + " are not used: this mode takes the first "
         "observation input only (the files of one receiver: one path with wild cards)"},
        {"third observation input of RTK", basexyz,
         {"-p", "2", "-sys", "G,E", rover, base, rover, gnav, enav}, 0,
         "warning : observations of " + rover + " are not used: relative modes take the first "
         "two observation inputs, rover and base"},
        // the command line names no station, so %r and %b have no value
        {"rover name keyword", "", {"-p", "0", dir + "/%r.obs", esbcnav}, 1,
         "error : no rover station name for %r in the input paths"},
        {"base name keyword", basexyz, {"-p", "1", rover, dir + "/%b.obs", gnav}, 1,
         "error : no base station name for %b in the input paths"},
        {"station not in the BLQ", basexyz + "pos1-tidecorr=3\nfile-blqfile=" + blq + "\n",
         {"-p", "2", "-sys", "G,E", rover, base, gnav, enav}, 0,
         "warning : no ocean loading of station "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = path("f" + std::to_string(n) + ".pos");
        std::string conf = path("f" + std::to_string(n++) + ".conf");
        std::vector<std::string> args;
        if (!c.conf.empty()) {
            write(conf.substr(dir.size() + 1), c.conf);
            args = {"-k", conf};
        }
        args.push_back("-o");
        args.push_back(out);
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string says = c.says;
        size_t p = says.find("%conf%");
        if (p != std::string::npos) says.replace(p, 6, conf);
        // the message stands on a line of its own (a progress line before it
        // ends in a carriage return)
        size_t at = r.err.find(says);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n' || r.err[at - 1] == '\r') << r.err;
        EXPECT_NE(r.err.find('\n', at), std::string::npos);
        // and once: an SBAS log, code-bias or RTCM 3 file that cannot be
        // decompressed, tried by the observation and by the clock reader,
        // was said twice
        EXPECT_EQ(r.err.find(says, at + says.size()), std::string::npos) << r.err;
    }
}

// Epochs within 0.025 s of each other are one epoch: of a receiver logging
// at 50 Hz every two epochs became one holding each satellite twice, which
// the engine refuses, and the run ended in a bare "error : no solution".
// The first such pair of the rover is now said. The ESBC hour's first
// epoch, converted alone, and a copy of it 0.02 s later.
TEST_F(Halvern, EpochsCloserThanTheToleranceAreSaid) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string one = path("one.obs");
    ASSERT_EQ(ProgramTest::run(sorvane, {"-r", "rinex", "-te", "2020/06/25", "00:00:10", "-o",
                                         one, obs}),
              0);
    std::string text = slurp(one);
    const std::string head = "> 2020 06 25 00 00 00.0000000";
    size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(text.find("\n>", at + 1), std::string::npos);  // one epoch
    std::string later = text.substr(at);
    later.replace(0, head.size(), "> 2020 06 25 00 00 00.0200000");
    std::string fifty = write("fifty.obs", text + later);
    const std::string says = "warning : rover epochs 2020/06/25 00:00:00.000 and 2020/06/25 "
                             "00:00:00.020 are 0.020 s apart: epochs within 0.025 s are taken as "
                             "one\n";
    Result r = run({"-p", "0", "-sys", "G", "-o", path("fifty.pos"), fifty, nav});
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    Result s = run({"-p", "0", "-sys", "G", "-o", path("one.pos"), one, nav});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.err.find("apart"), std::string::npos) << s.err;
}

// An epoch keeps its first 96 satellites: the rest were left out without a
// word, by the reader of either program. The ESBC hour's first epoch (43
// satellites) with 57 more lines (BeiDou, QZSS and SBAS satellites it does
// not hold, copies of its first line's values) after its own: 4 are lost,
// and said once.
TEST_F(Halvern, SatellitesBeyondAnEpochsBufferAreSaid) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string text = slurp(obs);
    size_t at = text.find("\n> 2020 06 25 00 00 00.0000000  0 43\n");
    ASSERT_NE(at, std::string::npos);
    size_t lines = at + 38, next = text.find("\n>", lines);
    ASSERT_NE(next, std::string::npos);
    std::string body = text.substr(lines, next + 1 - lines);
    std::string more;
    int count = 43;
    auto add = [&](char sys, int first, int last) {
        for (int prn = first; prn <= last && count < 100; prn++) {
            char id[8];
            snprintf(id, sizeof(id), "%c%02d", sys, prn);
            if (body.find(std::string("\n") + id) != std::string::npos || body.rfind(id, 0) == 0)
                continue;
            more += id + body.substr(3, body.find('\n') - 3) + "\n";
            count++;
        }
    };
    add('C', 1, 46);
    add('J', 1, 10);
    add('S', 20, 58);
    ASSERT_EQ(count, 100);
    std::string big = write("big.obs", text.substr(0, at + 1) +
                                           "> 2020 06 25 00 00 00.0000000  0100\n" + body + more);
    Result r = run({"-p", "0", "-o", path("big.pos"), big, nav});
    const std::string says = "warning : 4 observations of " + big +
                             " not used: an epoch keeps at most 96 satellites\n";
    at = r.err.find(says);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(says, at + 1), std::string::npos) << r.err;
    // the converter reads with the same reader and says it too
    ProgramTest::run(sorvane, {"-r", "rinex", "-o", path("big2.obs"), big});
    std::string err = slurp(dir + "/stderr.txt");
    EXPECT_NE(err.find(big + ": 4 observations dropped: an epoch keeps at most 96 satellites"),
              std::string::npos)
        << err;
}

// Single point velocities come from the Doppler of the first frequency.
// SLAC's RINEX 2.11 hour records no Doppler (L1 L2 C1 P2 P1 S1 S2 ...): with
// out-outvel every velocity was written as 0 with deviations 0, a receiver
// at rest, and nothing said so. ESBC's hour records D1C: no warning, and
// velocities of a station at rest within a few cm/s but not all zero.
TEST_F(Halvern, VelocitiesWithoutDopplerAreWarned) {
    std::string slac = testutil::shared_data("rinex/2021-118_slac/slac1180.21o"),
                slacnav = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    std::string esbc = testutil::shared_data(OBS), esbcnav = testutil::shared_data(NAV);
    for (const std::string& f : {slac, slacnav, esbc, esbcnav}) REQUIRE_SHARED(f);
    const std::string says = "warning : no Doppler on the first frequency in the rover "
                             "observations: the velocities of out-outvel are written as 0";
    std::string vel = write("vel.conf", "out-outvel=on\nout-solformat=xyz\n");
    std::string novel = write("novel.conf", "out-solformat=xyz\n");
    // largest |velocity| of the lines of a run (columns 16-18 of the ECEF form)
    auto maxspeed = [](const std::string& lines, int* n) {
        double vmax = 0.0;
        *n = 0;
        std::istringstream in(lines);
        for (std::string l; std::getline(in, l);) {
            std::istringstream f(l);
            std::vector<std::string> c;
            for (std::string w; f >> w;) c.push_back(w);
            if (c.size() < 24) continue;
            (*n)++;
            double v2 = 0.0;
            for (int j = 15; j < 18; j++) v2 += std::stod(c[j]) * std::stod(c[j]);
            vmax = std::max(vmax, std::sqrt(v2));
        }
        return vmax;
    };
    std::string out = path("slac.pos");
    Result r = run({"-k", vel, "-p", "0", "-sys", "G", "-te", "2021/04/28", "19:30:00", "-o", out,
                    slac, slacnav});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find(says);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n' || r.err[at - 1] == '\r') << r.err;
    EXPECT_EQ(r.err.find(says, at + 1), std::string::npos) << "said once";
    int n = 0;
    EXPECT_EQ(maxspeed(solution_lines(slurp(out)), &n), 0.0);
    EXPECT_GT(n, 50);  // 19:00-19:30 at 30 s

    // no velocities asked for: nothing to say
    r = run({"-k", novel, "-p", "0", "-sys", "G", "-te", "2021/04/28", "19:30:00", "-o", out, slac,
             slacnav});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Doppler"), std::string::npos) << r.err;

    out = path("esbc.pos");
    r = run({"-k", vel, "-p", "0", "-sys", "G", "-o", out, esbc, esbcnav});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Doppler"), std::string::npos) << r.err;
    double vmax = maxspeed(solution_lines(slurp(out)), &n);
    EXPECT_EQ(n, 120);
    EXPECT_GT(vmax, 0.0);
    EXPECT_LT(vmax, 0.2);  // a station at rest: Doppler noise of cm/s
}

// PPP fixed mode takes the rover position by its position type, as fixed
// mode does: from the RINEX header (ant1-postype=rinexhead) every solution
// of the ESBC hour stands at the header's APPROX POSITION XYZ. The type was
// read only in fixed mode, so PPP fixed ran with no position and ended in
// "error : no solution".
TEST_F(Halvern, PppFixedRoverPositionByItsType) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string conf = write("hdr.conf", "ant1-postype=rinexhead\nout-solformat=xyz\n");
    std::string out = path("fixed.pos");
    Result r = run({"-k", conf, "-p", "9", "-sys", "G", "-o", out, obs, nav});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    EXPECT_EQ(buf.n, 120);
    const double hdr[3] = {3582105.2910, 532589.7313, 5232754.8054};
    for (int i = 0; i < buf.n; i++) {
        for (int j = 0; j < 3; j++) EXPECT_NEAR(getsol(&buf, i)->rr[j], hdr[j], 1e-4) << i;
    }
    freesolbuf(&buf);
}

// Solutions that cannot all be written (a file-size limit of 8 KiB stands
// in for a full disk) fail the run with a message, in a single pass and in
// a combined run alike.
TEST_F(Halvern, OutputThatCannotBeWrittenFails) {
    std::string obs = testutil::shared_data("rinex/2021-118_slac/slac1180.21o"),
                nav = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string out = path("full.pos");
    const std::vector<std::vector<std::string>> runs = {
        {"-p", "0"},
        {"-p", "1", "-c", "-r", "-2703115.27", "-4291768.34", "3854247.96"},
    };
    for (const std::vector<std::string>& opts : runs) {
        SCOPED_TRACE(opts[1]);
        // 16 blocks of 512 bytes; writes past them fail instead of raising
        // SIGXFSZ. Standard error goes through a pipe (no limit there),
        // followed by the program's exit status.
        std::vector<std::string> a = {
            "-c", "(ulimit -f 16 && trap '' XFSZ && \"$0\" \"$@\" 2>&1; echo \"status $?\") | "
                  "tr '\\r' '\\n' | grep -v '^processing' >&2",
            halvern, "-o", out};
        a.insert(a.end(), opts.begin(), opts.end());
        for (const std::string& f : {obs, obs, nav}) a.push_back(f);
        ProgramTest::run("/bin/sh", a);
        std::string err = slurp(dir + "/stderr.txt");
        EXPECT_NE(err.find("\nstatus 1\n"), std::string::npos) << err;
        EXPECT_NE(err.find("error : cannot write output file " + out + "\n"), std::string::npos)
            << err;
    }
}

// Runs prog with args as a user without privileges, standard error in
// errfile; its exit status (-1 when it could not be run). Run by root, the
// child takes user and group 65534 first: permission bits hold back no
// root process.
int run_unprivileged(const std::string& prog, const std::vector<std::string>& args,
                     const std::string& errfile) {
    std::vector<const char*> argv{prog.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int fd = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
        close(fd);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        execv(prog.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// An input that exists but may not be read (its permissions) ends the run
// before anything is written, with status 1 and its name, as a missing one
// does. Its reader used to pass it over: an unreadable navigation file
// left a run without its ephemerides that ended with status 0, an
// unreadable rover file said only "no obs data".
TEST_F(Halvern, UnreadableInputIsRefused) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);  // the unprivileged run writes here
    const std::string mine = path("mine.rnx"), err = path("err.txt"), out = path("u.pos");
    std::filesystem::copy_file(obs, mine);
    // a user without privileges may not reach a private temporary directory
    // or the data everywhere (a per-user TMPDIR)
    if (run_unprivileged("/bin/sh", {"-c", "test -r \"$0\" && test -r \"$1\" && test -w \"$2\"",
                                     obs, nav, dir},
                         err) != 0) {
        GTEST_SKIP() << "the test files are out of reach of a user without privileges";
    }
    const std::vector<std::string> span = {"-p", "0", "-ts", "2020/06/25", "00:00:00",
                                           "-te", "2020/06/25", "00:02:00", "-o", out};
    struct Case {
        std::vector<std::string> inputs;
        bool readable;
    } cases[] = {
        {{mine, nav}, true},
        {{mine, nav}, false},      // the rover's file
        {{obs, nav, mine}, false},  // one input among others
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readable ? "readable" : c.inputs.back());
        ASSERT_EQ(chmod(mine.c_str(), c.readable ? 0644 : 0), 0);
        plat_remove(out.c_str());
        std::vector<std::string> a = span;
        a.insert(a.end(), c.inputs.begin(), c.inputs.end());
        int status = run_unprivileged(halvern, a, err);
        if (c.readable) {
            EXPECT_EQ(status, 0) << slurp(err);
            EXPECT_TRUE(plat_isfile(out.c_str()));
            continue;
        }
        EXPECT_EQ(status, 1) << slurp(err);
        EXPECT_EQ(slurp(err), "error : cannot read input " + mine + "\n");
        EXPECT_FALSE(plat_exists(out.c_str()));
    }
}

// An output that is one of the inputs, however spelt, is refused before
// anything is written; the input stays as it was. The options file (-k) is
// an input too, and the trace file of file-tracefile an output.
TEST_F(Halvern, OutputNeverOverwritesAnInput) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::string copy = write("esbc.rnx", slurp(obs));
    std::string other = dir + "/./esbc.rnx";
    Result r = run({"-p", "0", "-o", other, copy, nav});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error : output " + other + " is the input " + copy + "\n");
    EXPECT_EQ(slurp(copy), slurp(obs));
    // the options file is an input as well
    std::string conf = write("run.conf", "pos1-posmode=single\n");
    r = run({"-k", conf, "-o", dir + "/./run.conf", copy, nav});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error : output " + dir + "/./run.conf is the input " + conf + "\n");
    EXPECT_EQ(slurp(conf), "pos1-posmode=single\n");
    // nor is the trace file of file-tracefile one of the inputs: it was
    // emptied before the input was read (the base observations gone, "no
    // rinex header")
    std::string traced = write("traced.conf", "pos1-posmode=single\nfile-tracefile=" + dir +
                                                  "/./esbc.rnx\n");
    for (const std::string& out : {path("sol.pos"), std::string()}) {
        std::vector<std::string> a = {"-k", traced, "-x", "2", copy, nav};
        if (!out.empty()) a.insert(a.begin() + 4, {"-o", out});
        r = run(a);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error : trace file " + dir + "/./esbc.rnx (file-tracefile) is the input " +
                             copy + "\n");
        EXPECT_EQ(slurp(copy), slurp(obs));
    }
    // without a trace level no trace file is opened: the run goes on
    r = run({"-k", traced, "-o", path("sol.pos"), copy, nav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(copy), slurp(obs));
}

// A wild card is taken with up to 1024 matches; one matching more is refused
// with its path, not cut to the first 1024 names: here the one file with
// observations sorts last and would be left out.
TEST_F(Halvern, WildCardMatchingTooManyFilesIsRefused) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::filesystem::create_directory(dir + "/hours");
    auto piece = [&](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/hours/a%04d.obs", i);
        std::ofstream(dir + name).flush();
    };
    for (int i = 0; i < 1023; i++) piece(i);
    ASSERT_EQ(symlink(obs.c_str(), (dir + "/hours/z.obs").c_str()), 0);
    const std::string wild = dir + "/hours/*.obs", out = path("hours.pos");
    // 1024 matches: all read
    std::string sol = solve({"-p", "0", "-o", out, wild, nav}, out);
    EXPECT_EQ(std::count(sol.begin(), sol.end(), '\n'), 120);
    piece(1023);
    Result r = run({"-p", "0", "-o", out, wild, nav});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error : more than 1024 files match " + wild + "\n");
}

// The files a run writes beside its output (the status file of -y, the
// trace log of -x, the events file) are outputs too: one that is an input,
// or an auxiliary file of an options file, is refused before anything is
// written, also when time keywords of the output name it. The trace log was
// opened before the inputs were read (which then held nothing) and the
// status file emptied the input after its reading, in a run said to succeed.
TEST_F(Halvern, FilesBesideTheOutputNeverOverwriteAnInput) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    const std::string out = path("run.pos");
    struct Case {
        std::vector<std::string> opts;  // options besides -p 0, -o and the inputs
        std::string victim;             // the rover input's name
        std::string conf;               // options file text (none when empty)
        std::string msg;
    } cases[] = {
        {{"-y", "1"}, out + ".stat", "", "error : status file " + out + ".stat is the input "},
        {{"-x", "1"}, out + ".trace", "", "error : trace file " + out + ".trace is the input "},
        {{}, path("run_events.pos"), "", "error : events file " + path("run_events.pos") +
                                             " is the input "},
        // an auxiliary file of the options file
        {{"-y", "2"}, path("esbc.rnx"), "file-blqfile=" + out + ".stat\n",
         "error : status file " + out + ".stat is the input "},
        // the output named by its time keywords (2020-06-25 is day 177)
        {{"-y", "1", "-ts", "2020/06/25", "00:00:00", "-te", "2020/06/25", "00:59:59"},
         path("run177.pos.stat"), "", "error : status file " + path("run177.pos.stat") +
                                          " is the input "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.victim + " " + c.msg);
        std::string copy = write(c.victim.substr(dir.size() + 1), slurp(obs));
        std::vector<std::string> a = {"-p", "0"};
        a.insert(a.end(), c.opts.begin(), c.opts.end());
        std::string o = c.victim == path("run177.pos.stat") ? path("run%n.pos") : out;
        std::string hit = copy;
        if (!c.conf.empty()) {
            std::string conf = write("aux.conf", "pos1-posmode=single\n" + c.conf);
            a.insert(a.end(), {"-k", conf});
            hit = out + ".stat";
            write("run.pos.stat", "blq");
        }
        a.insert(a.end(), {"-o", o, copy, nav});
        Result r = run(a);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.msg + hit + "\n");
        EXPECT_EQ(slurp(copy), slurp(obs));
        if (!c.conf.empty()) {
            EXPECT_EQ(slurp(out + ".stat"), "blq");
        }
        std::filesystem::remove(copy);
        std::filesystem::remove(out + ".stat");
    }
    // named otherwise, the same run writes its status file
    Result r = run({"-p", "0", "-y", "1", "-o", out, obs, nav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(plat_isfile((out + ".stat").c_str()));
}

// Paths with time keywords are compared once expanded: an output naming an
// input of the span (the output with keywords or not, the inputs with
// keywords or wild cards) is refused before anything is written.
TEST_F(Halvern, KeywordOutputNeverOverwritesAnInput) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    // 2020-06-25 is day 177
    std::string ocopy = write("esbc_177.rnx", slurp(obs));
    std::string ncopy = write("nav_177.rnx.gz", slurp(nav));
    const std::string okw = dir + "/esbc_%n.rnx", nkw = dir + "/nav_%n.rnx.gz";
    const std::vector<std::string> hour = {"-ts", "2020/06/25", "00:00:00",
                                           "-te", "2020/06/25", "00:59:59"};
    struct Case {
        std::vector<std::string> span;
        std::string out, in1, in2, hit;
    } cases[] = {
        {hour, nkw, okw, nkw, ncopy},
        {hour, ncopy, okw, nkw, ncopy},
        {hour, okw, ocopy, dir + "/nav_*.gz", ocopy},
        {hour, nkw, ocopy, dir + "/nav_*.gz", ncopy},
        {{"-ts", "2020/06/25", "00:00:00"}, okw, okw, nkw, ocopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " " + c.in1 + " " + c.in2);
        std::vector<std::string> a = {"-p", "0"};
        a.insert(a.end(), c.span.begin(), c.span.end());
        for (const std::string& f : {std::string("-o"), c.out, c.in1, c.in2}) a.push_back(f);
        Result r = run(a);
        EXPECT_EQ(r.status, 1);
        std::string outx = c.out == okw || c.out == nkw ? c.hit : c.out;
        EXPECT_NE(r.err.find("error : output " + outx + " is the input " + c.hit + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(slurp(ocopy), slurp(obs));
        EXPECT_EQ(slurp(ncopy), slurp(nav));
    }
    // the same keywords naming another file are a normal run
    Result r = run({"-p", "0", "-ts", "2020/06/25", "00:00:00", "-te", "2020/06/25",
                    "00:59:59", "-o", dir + "/sol_%n.pos", okw, nkw});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(plat_isfile((dir + "/sol_177.pos").c_str()));
}

// An output path of time keywords needs the start time that expands them:
// without -ts the solution file was written under the keywords themselves
// ("sol_%n.pos") and its status and trace files under the computer's date
// ("sol_354.pos.stat"), neither of them the data's day. Refused before
// anything is written; rover keywords need no time.
TEST_F(Halvern, OutputTimeKeywordsNeedAStartTime) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    const std::string kw = dir + "/sol_%n.pos";
    for (const std::vector<std::string>& span :
         {std::vector<std::string>{}, {"-te", "2020/06/25", "00:00:30"}}) {
        std::vector<std::string> a = {"-p", "0", "-y", "1", "-x", "1"};
        a.insert(a.end(), span.begin(), span.end());
        for (const std::string& f : {std::string("-o"), kw, obs, nav}) a.push_back(f);
        Result r = run(a);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("error : output " + kw +
                             " has time keywords but no start time (-ts)\n"),
                  std::string::npos)
            << r.err;
        std::vector<std::string> made;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name.rfind("sol_", 0) == 0) made.push_back(name);
        }
        EXPECT_TRUE(made.empty()) << made.front();
    }
    // with the start time: the data's day names all three files
    Result r = run({"-p", "0", "-y", "1", "-x", "1", "-ts", "2020/06/25", "00:00:00", "-te",
                    "2020/06/25", "00:00:30", "-o", kw, obs, nav});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* f : {"/sol_177.pos", "/sol_177.pos.stat", "/sol_177.pos.trace"}) {
        EXPECT_TRUE(plat_isfile((dir + f).c_str())) << f;
    }
    // a rover keyword needs no time
    r = run({"-p", "0", "-te", "2020/06/25", "00:00:30", "-o", dir + "/%r.pos", obs, nav});
    EXPECT_EQ(r.err.find("has time keywords"), std::string::npos) << r.err;
}

// Hourly keyword paths over a long span read the files that exist: the
// hours without a file no longer use up the input limit (1000 paths). Over
// 30 days the navigation file after 697 hours of observation paths was
// pushed out ("error : no nav data", status 1); over 86 days the
// observation paths alone ran out before 2020-06-25 ("error : no obs
// data").
TEST_F(Halvern, HourlyKeywordPathsOverALongSpan) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    // 2020-06-25 is day 177, its first hour has the letter a
    ASSERT_EQ(symlink(obs.c_str(), path("esbc_177a.rnx").c_str()), 0);
    ASSERT_EQ(symlink(nav.c_str(), path("nav_177a.rnx.gz").c_str()), 0);
    std::string sol[2];
    for (int w = 0; w < 2; w++) {
        std::string out = path(w ? "listed.pos" : "keyed.pos");
        const char* starts[] = {"2020/05/27", "2020/04/01"};
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(starts[k]);
            Result r = run({"-p", "0", "-ts", starts[k], "00:00:00", "-te", "2020/06/25",
                            "00:59:59", "-o", out,
                            w ? path("esbc_177a.rnx") : path("esbc_%n%H.rnx"),
                            w ? path("nav_177a.rnx.gz") : path("nav_%n%H.rnx.gz")});
            EXPECT_EQ(r.status, 0) << r.err;
            std::string lines = solution_lines(slurp(out));
            if (k == 0) {
                sol[w] = lines;
            } else {
                EXPECT_EQ(lines, sol[w]);
            }
        }
    }
    // one hour of 30 s epochs
    EXPECT_EQ(std::count(sol[1].begin(), sol[1].end(), '\n'), 120);
    EXPECT_EQ(sol[0], sol[1]);
}

// A span of more than 100 days runs in units of 100 days, all written to
// the one output: when the first unit holds no observation the header
// comes with the unit that does. It was written by the first unit only, so
// the file had no header at all.
TEST_F(Halvern, OutputOfUnitsAfterAnEmptyUnitHasItsHeader) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    // 2020-03-17 is 100 days before 2020-06-25, when the second unit begins
    std::string sol[2];
    for (int w = 0; w < 2; w++) {
        std::string out = path(w ? "one.pos" : "units.pos");
        Result r = run({"-p", "0", "-ts", w ? "2020/06/25" : "2020/03/17", "00:00:00", "-te",
                        "2020/06/25", "00:59:59", "-o", out, obs, nav});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = slurp(out);
        EXPECT_EQ(text.rfind("% program", 0), 0u) << text.substr(0, 200);
        sol[w] = solution_lines(text);
    }
    EXPECT_EQ(std::count(sol[1].begin(), sol[1].end(), '\n'), 120);
    EXPECT_EQ(sol[0], sol[1]);
}

// A code-bias file (file-dcbfile) that cannot be read, by its name or by
// the expansion of its time keywords, or that holds no bias (empty, cut
// short), is warned once; the run goes on without it. It was passed over
// without a word.
TEST_F(Halvern, UnreadableCodeBiasFileIsWarned) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS),
                bia = testutil::shared_data("aux/bias/CODE_30day_OSB_2016_excerpt.bia");
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(bia);
    const std::vector<std::string> span = {"-ts", "2020/06/25", "00:00:00",
                                           "-te", "2020/06/25", "00:09:59"};
    struct Case {
        std::string dcb, named;  // named: the path warned, "" for none
        bool span;
    } cases[] = {
        {path("none.dcb"), path("none.dcb"), false},
        {path("none_%n.dcb"), path("none_177.dcb"), true},
        {bia, "", false},
        // read, but without a bias: empty, or cut short before its values
        {write("empty.bia", ""), path("empty.bia"), false},
        {write("cut.bia", slurp(bia).substr(0, slurp(bia).find("+BIAS/SOLUTION"))),
         path("cut.bia"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dcb);
        std::string conf = write("dcb.conf", "pos1-posmode=single\nfile-dcbfile=" + c.dcb + "\n");
        std::vector<std::string> a = {"-k", conf};
        if (c.span) a.insert(a.end(), span.begin(), span.end());
        for (const std::string& f : {std::string("-o"), path("sol.pos"), obs, nav}) a.push_back(f);
        Result r = run(a);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string msg = "warning : no code biases read from ";
        if (c.named.empty()) {
            EXPECT_EQ(r.err.find(msg), std::string::npos) << r.err;
        } else {
            size_t at = r.err.find(msg + c.named + " (file-dcbfile)\n");
            EXPECT_NE(at, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(msg, at + 1), std::string::npos) << r.err;
        }
    }
}

// Code-bias files among the inputs are read as such (readdcb takes the
// input paths first): they were also said to be "no rinex header ... not
// read" while their biases were applied. A C1C OSB 10 ns above the C1W one
// of G05 moves the single point solution. Of several bias inputs only the
// first is read, which is said.
TEST_F(Halvern, CodeBiasFileAmongTheInputsIsNotCalledUnread) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::string bia = write("osb.BIA",
        "%=BIA 1.00 TST 2020:177:00000 TST 2020:177:00000 2020:178:00000 A 00000002\n"
        "+BIAS/SOLUTION\n"
        " OSB  G050 G05           C1C       2020:177:00000 2020:178:00000 ns"
        "                 10.0000      0.0062\n"
        " OSB  G050 G05           C1W       2020:177:00000 2020:178:00000 ns"
        "                  0.0000      0.0052\n"
        "-BIAS/SOLUTION\n%=ENDBIA\n");
    std::string cdcb = write("P1C12006.DCB",
        "CODE'S MONTHLY GPS P1-C1 DCB SOLUTION\n\n"
        "DIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES AND RECEIVERS:\n\n"
        "PRN / STATION NAME        VALUE (NS)  RMS (NS)\n"
        "***   ****************    *****.***   *****.***\n"
        "G05                          10.000      0.010\n");
    auto first = [](const std::string& text) {
        std::string s = solution_lines(text);
        return s.substr(0, s.find('\n'));
    };
    std::vector<std::string> base = {"-p", "0", "-sys", "G", "-te", "2020/06/25", "00:00:00",
                                     "-o", path("sol.pos"), obs, nav};
    Result r0 = run(base);
    ASSERT_EQ(r0.status, 0) << r0.err;
    std::string plain = first(slurp(path("sol.pos")));
    for (const std::string& f : {bia, cdcb}) {
        SCOPED_TRACE(f);
        std::vector<std::string> a = base;
        a.push_back(f);
        Result r = run(a);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("no rinex header"), std::string::npos) << r.err;
        EXPECT_NE(first(slurp(path("sol.pos"))), plain);
    }
    // only the first bias input is read: the second, and file-dcbfile, are
    // said to be unused (they were passed over without a word)
    std::string conf = write("dcb.conf", "file-dcbfile=" + cdcb + "\n");
    std::vector<std::string> a = {"-k", conf};
    a.insert(a.end(), base.begin(), base.end());
    a.push_back(bia);
    a.push_back(cdcb);
    Result r = run(a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning : code biases of " + cdcb + " not used: those of " + bia +
                         " are (several files: one path with wild cards)\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("warning : file-dcbfile not used: the code biases of " + bia + " are\n"),
              std::string::npos) << r.err;
}

// The status and trace files beside an output in a directory that does not
// exist yet are written there too, not lost while the solutions are.
TEST_F(Halvern, StatusAndTraceFilesInANewDirectory) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::string out = dir + "/new/sub/sol.pos";
    // the trace before the session goes to the options file's trace file
    // (the value directly behind "=": a blank there would be part of it)
    std::string conf = write("trace.conf", "file-tracefile =" + dir + "/first.trace\n");
    Result r = run({"-k", conf, "-p", "0", "-y", "1", "-x", "3", "-ts", "2020/06/25", "00:00:00", "-te",
                    "2020/06/25", "00:04:59", "-o", out, obs, nav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("open error"), std::string::npos) << r.err;
    std::string stat = slurp(out + ".stat"), trace = slurp(out + ".trace");
    // one $POS line of the states per epoch: 10 epochs of 30 s
    size_t npos = 0;
    for (size_t p = stat.find("$POS,"); p != std::string::npos; p = stat.find("$POS,", p + 1)) {
        npos++;
    }
    EXPECT_EQ(npos, 10u);
    EXPECT_NE(trace.find("readobsnav"), std::string::npos);
    EXPECT_EQ(r.err.find("cannot open trace file"), std::string::npos) << r.err;
    EXPECT_FALSE(slurp(dir + "/first.trace").empty());
}

// Solutions to standard output with a trace level and no file-tracefile:
// the whole trace goes to the program's own trace file in the current
// directory, none of it to standard error.
TEST_F(Halvern, TraceOfARunToStandardOutputStaysInItsFile) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::string cmd = "cd '" + dir + "' && exec '" + halvern + "' -p 0 -x 3 -ts 2020/06/25 " +
                      "00:00:00 -te 2020/06/25 00:04:59 '" + obs + "' '" + nav + "' > sol.pos";
    int status = ProgramTest::run("/bin/sh", {"-c", cmd});
    std::string err = slurp(dir + "/stderr.txt"), trace = slurp(dir + "/halvern.trace");
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(slurp(dir + "/sol.pos").find("2111 345840.000"), std::string::npos);
    EXPECT_NE(trace.find("readobsnav"), std::string::npos) << trace;
    EXPECT_NE(trace.find("rtkpos"), std::string::npos);
    EXPECT_EQ(err.find("readobsnav"), std::string::npos);
    EXPECT_EQ(err.find("rtkpos"), std::string::npos);
}

// Started with standard error closed, the run writes its solutions and its
// trace alone: no progress line ("processing : ...") in either. Started with
// standard output closed, a run to standard output still fails and says so.
TEST_F(Halvern, ClosedStandardStreamsTakeNoFileOfTheRun) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    const std::vector<std::string> in = {"-ts", "2020/06/25", "00:00:00", "-te", "2020/06/25",
                                         "00:01:59", obs, nav};
    std::vector<std::string> a = {"-p", "0", "-x", "3", "-y", "1", "-o", path("a.pos")};
    a.insert(a.end(), in.begin(), in.end());
    ASSERT_EQ(run_stderr_closed(halvern, a), 0);
    for (const char* f : {"a.pos", "a.pos.trace", "a.pos.stat"}) {
        std::string text = slurp(path(f));
        EXPECT_FALSE(text.empty()) << f;
        EXPECT_EQ(text.find("processing"), std::string::npos) << f;
    }
    EXPECT_NE(slurp(path("a.pos")).find("2111 345660.000"), std::string::npos);

    std::vector<std::string> b = {"-c", "\"$0\" \"$@\" >&-; echo \"status $?\" >&2", halvern,
                                  "-p", "0"};
    b.insert(b.end(), in.begin(), in.end());
    ProgramTest::run("/bin/sh", b);
    std::string err = slurp(dir + "/stderr.txt");
    EXPECT_NE(err.find("error : cannot write output file (standard output)\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("status 1\n"), std::string::npos) << err;
}

// A trace file that cannot be opened (here a directory of its name), the
// program's own one or the session's beside the output, is said on standard
// error before the trace goes there; the run itself goes on.
TEST_F(Halvern, UnopenableTraceFileIsSaid) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::string out = dir + "/sol.pos", first = dir + "/first.trace";
    ASSERT_EQ(plat_mkdir((out + ".trace").c_str()), 0);
    ASSERT_EQ(plat_mkdir(first.c_str()), 0);
    std::string conf = write("trace.conf", "file-tracefile =" + first + "\n");
    Result r = run({"-k", conf, "-p", "0", "-x", "3", "-ts", "2020/06/25", "00:00:00", "-te",
                    "2020/06/25", "00:00:59", "-o", out, obs, nav});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& f : {first, out + ".trace"}) {
        EXPECT_NE(r.err.find("warning : cannot open trace file " + f), std::string::npos)
            << f << "\n" << r.err.substr(0, 2000);
    }
    // an options file writes date and time
    EXPECT_NE(slurp(out).find("2020/06/25 00:00:30.000"), std::string::npos) << slurp(out);
}

// A status file that cannot be opened (here a directory of its name) fails
// the run with a message, as the solution file does.
TEST_F(Halvern, StatusFileThatCannotBeWrittenFails) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::string out = path("sol.pos");
    ASSERT_EQ(plat_mkdir((out + ".stat").c_str()), 0);
    Result r = run({"-p", "0", "-y", "2", "-ts", "2020/06/25", "00:00:00", "-te", "2020/06/25",
                    "00:04:59", "-o", out, obs, nav});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("error : cannot write status file " + out + ".stat\n"), std::string::npos)
        << r.err;
}

// A status file cut short by a full disk (a file-size limit of 128 KiB
// that the solutions fit and the status records do not) fails the run with
// a message, as a status file that cannot be opened does.
TEST_F(Halvern, StatusFileCutShortFails) {
    std::string obs = testutil::shared_data("rinex/2021-118_slac/slac1180.21o"),
                nav = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string out = path("sol.pos");
    ProgramTest::run("/bin/sh",
                     {"-c",
                      "(ulimit -f 256 && trap '' XFSZ && \"$0\" \"$@\" 2>&1; echo \"status $?\") | "
                      "tr '\\r' '\\n' | grep -v '^processing' >&2",
                      halvern, "-p", "0", "-y", "2", "-o", out, obs, nav});
    std::string err = slurp(dir + "/stderr.txt");
    // the 241 solutions (33 kB) are whole; the status file (243 kB) is not
    std::string sols = solution_lines(slurp(out));
    EXPECT_EQ(std::count(sols.begin(), sols.end(), '\n'), 241);
    EXPECT_NE(err.find("error : cannot write status file " + out + ".stat\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("\nstatus 1\n"), std::string::npos) << err;
}

// A line feed in an input's name (here of a link to the observations) does
// not end its header line: the rest of the name would stand in the
// solution file as a line that is no header.
TEST_F(Halvern, ControlCharacterOfAnInputNameStaysInItsHeaderLine) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    std::string in = path("a\nb.rnx"), out = path("sol.pos");
    ASSERT_EQ(symlink(obs.c_str(), in.c_str()), 0);
    Result r = run({"-p", "0", "-ts", "2020/06/25", "00:00:00", "-te", "2020/06/25", "00:04:59",
                    "-o", out, in, nav});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = slurp(out);
    EXPECT_NE(text.find("% inp file  : " + path("a b.rnx") + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nb.rnx\n"), std::string::npos) << text;
    // ten epochs, each a solution line
    std::string sols = solution_lines(text);
    EXPECT_EQ(std::count(sols.begin(), sols.end(), '\n'), 10) << sols;
}

// Inputs through a pipe give the solutions of the files. Observations on
// standard input: the clock reader's look at the input, whose name does
// not say what it holds, took their start ("error : no obs data"). A clock
// file on standard input is still read as clocks.
TEST_F(Halvern, InputsThroughAPipe) {
    std::string nav = testutil::shared_data(NAV), obs = testutil::shared_data(OBS);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(obs);
    const std::vector<std::string> prods = esbc_products();
    for (const std::string& p : prods) REQUIRE_SHARED(p);
    auto q = [](const std::string& s) { return "'" + s + "'"; };
    const std::string win = " -ts 2020/06/25 00:00:00 -te 2020/06/25 00:04:59 -o ";
    auto sh = [&](const std::string& cmd) {
        int status = ProgramTest::run("/bin/sh", {"-c", "cd " + q(dir) + " && " + cmd});
        EXPECT_EQ(status, 0) << cmd << "\n" << slurp(dir + "/stderr.txt");
    };
    sh(q(halvern) + " -p 0" + win + "file.pos " + q(obs) + " " + q(nav));
    sh("cat " + q(obs) + " | " + q(halvern) + " -p 0" + win + "pipe.pos /dev/stdin " + q(nav));
    std::string want = solution_lines(slurp(path("file.pos")));
    EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 10);
    EXPECT_EQ(solution_lines(slurp(path("pipe.pos"))), want);

    const std::string ppp = q(halvern) + " -p 7 -e" + win;
    const std::string inputs = " " + q(obs) + " " + q(nav) + " " + q(prods[0]) + " " + q(prods[1]);
    sh(ppp + "clkfile.pos" + inputs + " " + q(prods[2]));
    sh("gzip -dc " + q(prods[2]) + " | " + ppp + "clkpipe.pos" + inputs + " /dev/stdin");
    want = solution_lines(slurp(path("clkfile.pos")));
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(solution_lines(slurp(path("clkpipe.pos"))), want);
}

// PPP with the ionosphere estimated per satellite (est-stec) keeps its
// satellites when a third frequency is added: the L5 ambiguity starts from
// the same code ionosphere (L1/L2) as the ionosphere state and the other
// ambiguities. Started from the L1/L5 codes it lay 17-24 m from the filter
// (the code biases times about 4.5), failed the 5 m pre-fit test at every
// epoch and took each L5 satellite (G08, G09, G27, G30) out of the solution:
// 7 satellites with -f 3 against 9 with -f 2 at every one of the 120 epochs.
TEST_F(Halvern, PppEstimatedIonosphereKeepsTheL5Satellites) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::vector<std::string> prods = esbc_products();
    for (const std::string& p : prods) REQUIRE_SHARED(p);
    std::string conf = write("stec.conf",
                             "pos1-posmode =ppp-static\npos1-ionoopt =est-stec\n"
                             "pos1-tropopt =est-ztd\npos1-sateph =precise\npos1-elmask =10\n"
                             "pos1-dynamics =off\npos1-tidecorr =1\n");
    std::vector<int> ns[2];
    for (int k = 0; k < 2; k++) {
        std::string out = path("f" + std::to_string(k + 2) + ".pos");
        std::vector<std::string> args = {"-k", conf, "-sys", "G", "-f", k ? "3" : "2", "-e",
                                         "-o", out, obs, nav};
        args.insert(args.end(), prods.begin(), prods.end());
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const char* files[] = {out.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        for (int i = 0; i < buf.n; i++) ns[k].push_back(getsol(&buf, i)->ns);
        freesolbuf(&buf);
    }
    ASSERT_EQ(ns[0].size(), 120u);
    ASSERT_EQ(ns[1].size(), 120u);
    int fewer = 0;
    for (size_t i = 0; i < ns[0].size(); i++) fewer += ns[1][i] < ns[0][i];
    // a rising satellite at 10 degrees may miss a few epochs
    EXPECT_LE(fewer, 10);
    EXPECT_EQ(ns[1].back(), ns[0].back());
}

// Orbit and clock files matched by one wild card are used as when listed by
// name: the clock file beside the SP3 file (the clock reader stopped at the
// SP3 file, the first match), and with -p 8 and no options file the SP3
// files select precise orbits.
TEST_F(Halvern, WildCardProductsUsedAsListed) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    // the clock file sorts between the two SP3 files
    std::filesystem::create_directory(dir + "/prod");
    const std::vector<std::string> listed = esbc_products();
    for (size_t i = 0; i < listed.size(); i++) {
        REQUIRE_SHARED(listed[i]);
        ASSERT_EQ(symlink(listed[i].c_str(), (dir + "/prod/" + ESBC_PRODUCTS[i]).c_str()), 0);
    }
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string conf = write("prec.conf", "pos1-posmode=ppp-static\npos1-sateph=precise\n");
    const std::vector<std::vector<std::string>> modes = {{"-k", conf}, {"-p", "8"}};
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode[1]);
        std::string sol[2];
        for (int w = 0; w < 2; w++) {
            std::vector<std::string> a = mode;
            for (const char* o : {"-sys", "G", "-e", "-ts", "2020/06/25", "00:00:00", "-te",
                                  "2020/06/25", "00:19:30", "-o"}) {
                a.push_back(o);
            }
            std::string out = path(w ? "listed.pos" : "wild.pos");
            a.push_back(out);
            a.push_back(obs);
            a.push_back(nav);
            if (w) {
                a.insert(a.end(), listed.begin(), listed.end());
            } else {
                a.push_back(dir + "/prod/GRG*");
            }
            Result r = run(a);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("no clock file"), std::string::npos) << r.err;
            sol[w] = solution_lines(slurp(out));
        }
        EXPECT_GT(std::count(sol[1].begin(), sol[1].end(), '\n'), 0);
        EXPECT_EQ(sol[0], sol[1]);
    }
}

// SP3 files named by time keywords are read as when listed by name: in the
// first hour of a day the orbits of the day before too, whose samples the
// interpolation needs before 00:00. Only the unit's own day was read, so a
// static PPP run over 00:00-00:19:30 lay up to 8 cm from the one with both
// files listed.
TEST_F(Halvern, KeywordProductsReadTheDayBefore) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    const std::vector<std::string> listed = esbc_products();
    for (const std::string& p : listed) REQUIRE_SHARED(p);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::string pdir = listed[0].substr(0, listed[0].rfind('/') + 1);
    const std::vector<std::string> keyed = {pdir + "GRG0MGXFIN_%Y%n0000_01D_15M_ORB.SP3.gz",
                                            pdir + "GRG0MGXFIN_%Y%n0000_01D_30S_CLK.CLK.gz"};
    std::string conf = write("ppp.conf",
                             "pos1-posmode =ppp-static\npos1-ionoopt =dual-freq\n"
                             "pos1-tropopt =est-ztd\npos1-sateph =precise\npos1-elmask =10\n"
                             "pos1-dynamics =off\npos1-tidecorr =1\n");
    std::string sol[2];
    for (int w = 0; w < 2; w++) {
        std::string out = path(w ? "listed.pos" : "keyed.pos");
        std::vector<std::string> a = {"-k", conf, "-sys", "G", "-e", "-ts", "2020/06/25",
                                      "00:00:00", "-te", "2020/06/25", "00:19:30", "-o", out,
                                      obs, nav};
        const std::vector<std::string>& pr = w ? listed : keyed;
        a.insert(a.end(), pr.begin(), pr.end());
        sol[w] = solve(a, out);
    }
    EXPECT_EQ(std::count(sol[1].begin(), sol[1].end(), '\n'), 40);
    EXPECT_EQ(sol[0], sol[1]);
}

// A station's observation and navigation files of one hour matched by one
// wild card (long names: the navigation file sorts last) are read as when
// listed: the navigation file, read after the observations, had emptied the
// station record, so the run lost the antenna height of the header (0.216 m
// at ESBC) and put every static PPP solution about 0.2 m off.
TEST_F(Halvern, WildCardOfAStationsObservationAndNavigationFiles) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::vector<std::string> prods = esbc_products();
    for (const std::string& p : prods) REQUIRE_SHARED(p);
    std::filesystem::create_directory(dir + "/sta");
    const std::string stem = dir + "/sta/ESBC00DNK_R_20201770000_01H_";
    ASSERT_EQ(symlink(obs.c_str(), (stem + "30S_MO.rnx").c_str()), 0);
    ASSERT_EQ(symlink(nav.c_str(), (stem + "MN.rnx.gz").c_str()), 0);
    // the antenna's offsets come from the header (ant1-anttype=*)
    std::string conf = write("ppp.conf",
                             "pos1-posmode=ppp-static\npos1-frequency=l1+l2\n"
                             "pos1-ionoopt=dual-freq\npos1-tropopt=est-ztd\n"
                             "pos1-sateph=precise\nant1-anttype=*\n");
    std::string sol[2];
    for (int w = 0; w < 2; w++) {
        std::string out = path(w ? "listed.pos" : "wild.pos");
        std::vector<std::string> a = {"-k", conf, "-sys", "G", "-e", "-te", "2020/06/25",
                                      "00:19:30", "-o", out};
        if (w) {
            a.push_back(stem + "30S_MO.rnx");
            a.push_back(stem + "MN.rnx.gz");
        } else {
            a.push_back(stem + "*");
        }
        a.insert(a.end(), prods.begin(), prods.end());
        sol[w] = solve(a, out);
    }
    EXPECT_EQ(std::count(sol[1].begin(), sol[1].end(), '\n'), 40);
    EXPECT_EQ(sol[0], sol[1]);
}

// Tide corrections in PPP (ten minutes of the ESBC hour).
// Ocean loading: the marker name ESBC00DNK found no block named by the
// station's ID (ESBC), as BLQ files name them: no loading, a warning. A
// block cut short left its amplitude rows in the options: the warning said
// there was no loading, but loading with zero phases moved every solution
// (by about 2 mm).
// Pole tide: without earth rotation parameters it was computed for a pole
// at (0, 0), about 0.4" from the mean pole: up to 13 mm off at some sites
// (3 mm east here), without a word. It is now left out, with a warning;
// with an ERP file it still moves the solutions. Ocean loading asked for
// without a BLQ file was left out without a word: now said.
TEST_F(Halvern, TideCorrectionsOfPpp) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::vector<std::string> prods = esbc_products();
    for (const std::string& p : prods) REQUIRE_SHARED(p);
    // ONSA's GOT00 coefficients (cm-level loading)
    const std::string rows =
        "  .00364 .00125 .00089 .00032 .00222 .00115 .00070 .00008 .00082 .00044 .00037\n"
        "  .00148 .00035 .00040 .00009 .00046 .00043 .00015 .00009 .00012 .00006 .00006\n"
        "  .00069 .00027 .00020 .00004 .00029 .00014 .00009 .00004 .00004 .00002 .00001\n"
        "   -61.4  -51.2  -93.8  -39.8  -57.8 -111.7  -60.4 -168.6    8.4    5.2    2.1\n"
        "    87.2  114.2   57.5  126.3  102.2   35.0   96.8   -7.5 -167.4 -170.0 -177.7\n"
        "   110.2  152.3   86.7  149.0   50.6  -59.1   47.5  174.4  -14.5    2.3    5.1\n";
    std::string byid = write("id.blq", "$$ ocean loading\n  ESBC\n" + rows);
    std::string cut = write("cut.blq", "$$ ocean loading\n  ESBC00DNK\n" + rows.substr(0, 3 * 80));
    std::string erp = write("test.erp",
                            "version 2\n"
                            "  MJD   Xpole   Ypole  UT1-UTC    LOD  Xsig  Ysig   UTsig LODsig\n"
                            "          (10**-6\")       (0.1 usec)    (10**-6\")    (0.1 usec)\n"
                            "59025.50  200000  400000  -2500000  0  10 10 5 5\n"
                            "59026.50  200100  400200  -2500100  0  10 10 5 5\n");
    const std::string base = "pos1-posmode=ppp-static\npos1-frequency=l1+l2\n"
                             "pos1-ionoopt=dual-freq\npos1-tropopt=est-ztd\n"
                             "pos1-sateph=precise\nant1-anttype=*\n";
    auto runwith = [&](const std::string& name, const std::string& extra, Result* r) {
        std::string conf = write(name + ".conf", base + extra), out = path(name + ".pos");
        std::vector<std::string> a = {"-k", conf, "-sys", "G", "-e", "-te", "2020/06/25",
                                      "00:09:30", "-o", out, obs, nav};
        a.insert(a.end(), prods.begin(), prods.end());
        *r = run(a);
        EXPECT_EQ(r->status, 0) << r->err;
        return solution_lines(slurp(out));
    };
    Result r0, r1, r2, rs, r5, re;
    std::string none = runwith("none", "pos1-tidecorr=0\n", &r0);
    ASSERT_EQ(std::count(none.begin(), none.end(), '\n'), 20);

    std::string loaded = runwith("id", "pos1-tidecorr=2\nfile-blqfile=" + byid + "\n", &r1);
    std::string cutoff = runwith("cut", "pos1-tidecorr=2\nfile-blqfile=" + cut + "\n", &r2);
    EXPECT_NE(loaded, none);
    EXPECT_EQ(r1.err.find("ocean loading"), std::string::npos) << r1.err;
    EXPECT_EQ(cutoff, none);
    EXPECT_NE(r2.err.find("warning : no ocean loading of station ESBC00DNK in " + cut),
              std::string::npos) << r2.err;
    // no BLQ file at all: no loading either, which was not said
    Result rn;
    EXPECT_EQ(runwith("noblq", "pos1-tidecorr=2\n", &rn), none);
    EXPECT_NE(rn.err.find("warning : no ocean loading file (file-blqfile): no ocean loading\n"),
              std::string::npos) << rn.err;
    EXPECT_EQ(r0.err.find("ocean loading"), std::string::npos) << r0.err;

    std::string solid = runwith("solid", "pos1-tidecorr=1\n", &rs);
    std::string noerp = runwith("noerp", "pos1-tidecorr=5\n", &r5);
    std::string witherp = runwith("erp", "pos1-tidecorr=5\nfile-eopfile=" + erp + "\n", &re);
    EXPECT_EQ(noerp, solid);
    EXPECT_NE(r5.err.find("warning : no earth rotation parameters (file-eopfile): no pole tide\n"),
              std::string::npos) << r5.err;
    EXPECT_EQ(rs.err.find("earth rotation"), std::string::npos) << rs.err;
    EXPECT_NE(witherp, solid);
    EXPECT_EQ(re.err.find("earth rotation"), std::string::npos) << re.err;
    EXPECT_EQ(re.err.find("erp"), std::string::npos) << re.err;
}

// PPP on precise orbits with a satellite antenna file that lacks satellites
// of the orbits (here one cut down to the G01 antennas, as a file cut short
// would be): those satellites' ranges go without their antenna offsets,
// which is said, naming them; the whole file says nothing.
TEST_F(Halvern, SatelliteAntennasMissingFromTheFileAreSaid) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    std::string atx = testutil::shared_data("aux/igs14_sats_only.atx");
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(atx);
    const std::vector<std::string> prods = esbc_products();
    for (const std::string& p : prods) REQUIRE_SHARED(p);
    // the header and the antennas of G01 alone
    std::string text = slurp(atx), cut;
    const std::string start = "START OF ANTENNA", end = "END OF ANTENNA";
    size_t first = text.find(start);
    ASSERT_NE(first, std::string::npos);
    cut = text.substr(0, text.rfind('\n', first) + 1);
    for (size_t b = first; (b = text.find(start, b)) != std::string::npos;) {
        size_t lb = text.rfind('\n', b) + 1, e = text.find(end, b);
        ASSERT_NE(e, std::string::npos);
        size_t le = std::min(text.find('\n', e), text.size() - 1) + 1;
        std::string block = text.substr(lb, le - lb);
        size_t type = block.find("TYPE / SERIAL NO");
        ASSERT_NE(type, std::string::npos);
        if (block.compare(block.rfind('\n', type) + 1 + 20, 3, "G01") == 0) cut += block;
        b = le;
    }
    std::string g01 = write("g01.atx", cut);
    auto runwith = [&](const std::string& name, const std::string& file) {
        std::string conf = write(name + ".conf",
                                 "pos1-posmode=ppp-static\npos1-ionoopt=dual-freq\n"
                                 "pos1-tropopt=est-ztd\npos1-sateph=precise\n"
                                 "file-satantfile=" + file + "\n");
        std::vector<std::string> a = {"-k", conf, "-sys", "G", "-te", "2020/06/25", "00:04:30",
                                      "-o", path(name + ".pos"), obs, nav};
        a.insert(a.end(), prods.begin(), prods.end());
        Result r = run(a);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.err;
    };
    const std::string said = "warning : no antenna model of satellite";
    std::string whole = runwith("whole", atx);
    EXPECT_EQ(whole.find(said), std::string::npos) << whole;
    std::string part = runwith("part", g01);
    size_t at = part.find(said);
    ASSERT_NE(at, std::string::npos) << part;
    std::string line = part.substr(at, part.find('\n', at) - at);
    EXPECT_NE(line.find(" G02 "), std::string::npos) << line;
    EXPECT_EQ(line.find("G01"), std::string::npos) << line;
    EXPECT_EQ(line.find(" E"), std::string::npos) << line;  // Galileo not selected
    // exactly the GPS satellites that the observations of the run (to
    // 00:04:30) hold, from the file's records: not every satellite of the
    // orbits, most of which the rover never sees
    std::string want, rec = slurp(obs);
    std::set<std::string> seen;
    bool inrun = false;
    for (size_t b = rec.find("END OF HEADER"); (b = rec.find('\n', b)) != std::string::npos;) {
        std::string l = rec.substr(b + 1, rec.find('\n', b + 1) - b - 1);
        b++;
        int y, mo, d, h, mi;
        double sec;
        if (l[0] == '>' && sscanf(l.c_str() + 1, "%d %d %d %d %d %lf", &y, &mo, &d, &h, &mi,
                                  &sec) == 6) {
            inrun = h * 3600 + mi * 60 + sec <= 270.0;
        } else if (inrun && l[0] == 'G') seen.insert(l.substr(0, 3));
    }
    for (const std::string& sat : seen) want += " " + sat;
    ASSERT_GT(seen.size(), 4u);
    EXPECT_EQ(line.substr(0, line.find(" in ")), said + "s" + want) << line;
    EXPECT_NE(line.find(" in " + g01 + ": their precise orbits are used without the antenna "
                        "offsets"),
              std::string::npos) << line;
}

// Fixed mode with combined passes writes every epoch; the solution file has
// one line end, LF, throughout.
TEST_F(Halvern, FixedCombinedAndLineEnds) {
    std::string k = testutil::shared_data(SETE + "iono-Klob_tropo-Saast/");
    std::string rover = k + "Rover-static-2km-east_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz",
                gnav = testutil::shared_data(SETE + "RINEX_GN_Spirent.23N"),
                enav = testutil::shared_data(SETE + "RINEX_EN_Spirent.23L");
    for (const std::string& f : {rover, base, gnav, enav}) REQUIRE_SHARED(f);
    std::string conf = write("fixed.conf",
                             "ant1-postype=xyz\nant1-pos1=4156857.1195929\nant1-pos2=673209.028774142\n"
                             "ant1-pos3=4774767.03105544\nant2-postype=xyz\nant2-pos1=4157177.06580187\n"
                             "ant2-pos2=671230.476590636\nant2-pos3=4774767.03105544\n");
    std::string out = path("fixed.pos");
    ASSERT_EQ(run({"-k", conf, "-p", "6", "-c", "-sys", "G,E", "-o", out, rover, base, gnav, enav}).status, 0);
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    EXPECT_EQ(buf.n, 601);
    freesolbuf(&buf);
    std::string text = slurp(out);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 601);

    // (PPP without an options file using the SP3 inputs: the garbage-SP3
    // case above, whose SP3 failure is an error, not a warning.)
}

// Fixed mode with the rover's known position from -r (as the help says):
// the base keeps the position of the options file, or without one the mean
// of its single point solutions. Put at the rover's position as well, 2 km
// from where it observed, it left no epoch solved.
TEST_F(Halvern, FixedModeTakesTheRoverPositionFromDashR) {
    std::string k = testutil::shared_data(SETE + "iono-Klob_tropo-Saast/");
    std::string rover = k + "Rover-static-2km-east_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz",
                gnav = testutil::shared_data(SETE + "RINEX_GN_Spirent.23N");
    for (const std::string& f : {rover, base, gnav}) REQUIRE_SHARED(f);
    const double truebase[3] = {4157177.06580187, 671230.476590636, 4774767.03105544};
    std::string conf = write("base.conf",
                             "ant2-postype=xyz\nant2-pos1=4157177.06580187\n"
                             "ant2-pos2=671230.476590636\nant2-pos3=4774767.03105544\n");
    for (bool withconf : {true, false}) {
        SCOPED_TRACE(withconf ? "base from the options file" : "base from its single points");
        std::string out = path("fixed-r.pos");
        std::vector<std::string> args = {"-p", "6", "-sys", "G", "-e", "-r", "4156857.1195929",
                                         "673209.028774142", "4774767.03105544", "-o", out,
                                         rover, base, gnav};
        if (withconf) args.insert(args.begin(), {"-k", conf});
        ASSERT_EQ(run(args).status, 0);
        const char* files[] = {out.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        EXPECT_EQ(buf.n, 601);
        // the header's reference position is the base's: the truth, or its
        // single point mean within metres of it
        double d = 0.0;
        for (int i = 0; i < 3; i++) d += std::pow(buf.rb[i] - truebase[i], 2);
        EXPECT_LT(std::sqrt(d), withconf ? 1e-3 : 5.0);
        freesolbuf(&buf);
    }
}

namespace {

// Starts the program of argv[0] (argv ends in a null) with its standard
// error sent to errfile (made afresh; /dev/null unless given); its process
// id, or -1.
pid_t spawn_quiet(const char* const* argv, const char* errfile = "/dev/null") {
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errfile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int r = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    return r == 0 ? pid : -1;
}

}  // namespace

// A device that need never end (/dev/zero) given as an input, as a file of
// the options or as an options file is refused with its name and status 1:
// its reader read on for ever, and a termination signal did not stop it.
// The null device, which reads as an empty file, is still taken.
TEST_F(Halvern, EndlessDeviceInputIsRefused) {
    if (!plat_exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::string out = path("d.pos");
    struct Case {
        std::string conf;               // options file text; "" for none
        std::vector<std::string> args;  // after "-o out"
        std::string msg;
    } cases[] = {
        {"", {obs, nav, "/dev/zero"}, "error : input /dev/zero is a device\n"},
        {"file-satantfile=/dev/zero\n", {obs, nav}, "error : input /dev/zero is a device\n"},
        {"file-eopfile=/dev/zero\n", {obs, nav}, "error : input /dev/zero is a device\n"},
        {"", {"-k", "/dev/zero", obs, nav}, "error : cannot read options file /dev/zero\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf + c.args[c.args.size() - 1]);
        std::vector<std::string> a = {"-p", "0", "-o", out};
        if (!c.conf.empty()) {
            a.insert(a.end(), {"-k", write("dev.conf", "pos1-posmode=single\n" + c.conf)});
        }
        a.insert(a.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run_bounded(halvern, a, 10), 1);
        EXPECT_EQ(slurp(dir + "/stderr.txt"), c.msg);
        EXPECT_FALSE(plat_exists(out.c_str()));
    }
    // the null device: an input of no data, said and passed over
    Result r = run({"-p", "0", "-o", out, obs, nav, "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning : no rinex header in /dev/null: not read\n"), std::string::npos)
        << r.err;
}

// TMPDIR naming a directory that does not exist: every compressed input
// fails, and the warning says the temporary directory is the cause (the
// name of a sound file alone left the user guessing).
TEST_F(Halvern, DecompressionWithoutTemporaryDirectorySaysSo) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::string none = path("none");
    const char* old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    for (const std::string& tmpdir : {none, none + "/"}) {
        SCOPED_TRACE(tmpdir);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        Result r = run({"-p", "0", "-o", path("t.pos"), obs, nav});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("warning : cannot decompress " + nav +
                             ": no temporary directory can be made in " + none + "\n"),
                  std::string::npos)
            << r.err;
    }
    // so does the copy of an input read from a pipe
    setenv("TMPDIR", none.c_str(), 1);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    std::string err = path("piped.err"), out = path("t.pos");
    const char* argv[] = {halvern.c_str(), "-p", "0", "-o", out.c_str(), "/dev/stdin", nav.c_str(),
                          nullptr};
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int started = posix_spawn(&pid, halvern.c_str(), &fa, nullptr, const_cast<char* const*>(argv),
                              environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(in[1]);
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    ASSERT_EQ(started, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(slurp(err), "error : no temporary directory for input /dev/stdin (none can be made in " +
                              none + ")\n");
}

// SIGTERM or SIGINT while an input is being decompressed: the decompressor
// is ended, the private temporary directory removed, and the program ends
// by the signal.
TEST_F(Halvern, SignalDuringDecompressionCleansUp) {
    std::string gz = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz");
    std::string nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(gz);
    REQUIRE_SHARED(nav);
    std::string tmp = path("tmp");
    ASSERT_EQ(plat_mkdir(tmp.c_str()), 0);
    const char* old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::string out = path("sig.pos");
        const char* argv[] = {halvern.c_str(), "-p", "0", "-o", out.c_str(), gz.c_str(), nav.c_str(), nullptr};
        pid_t pid = spawn_quiet(argv);
        ASSERT_GT(pid, 0);
        // wait (at most 10 s) for the private directory, then signal
        std::vector<std::string> names;
        for (int i = 0; i < 10000 && names.empty(); i++) {
            plat_listdir(tmp.c_str(), names);
            if (names.empty()) usleep(1000);
        }
        EXPECT_FALSE(names.empty());
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        names.clear();
        plat_listdir(tmp.c_str(), names);
        EXPECT_TRUE(names.empty()) << names[0];
        plat_remove(out.c_str());
    }
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    plat_rmdir(tmp.c_str());
}

// The reader of the output pipe gone (halvern ... | head): the run stops by
// SIGPIPE and the private copy of an input read from a pipe is removed
// with its directory, not left in the temporary directory.
TEST_F(Halvern, BrokenOutputPipeCleansUp) {
    std::string obs = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    std::string nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string tmp = path("tmp"), fifo = path("obs.fifo");
    ASSERT_EQ(plat_mkdir(tmp.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const char* old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const char* argv[] = {halvern.c_str(), "-p", "0", fifo.c_str(), nav.c_str(), nullptr};
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid, halvern.c_str(), &fa, nullptr, const_cast<char* const*>(argv),
                          environ),
              0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(out[0]);  // nobody reads the solutions
    {
        std::ifstream in(obs, std::ios::binary);
        std::ofstream f(fifo, std::ios::binary);  // waits for halvern to open it
        f << in.rdbuf();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    std::vector<std::string> names;
    plat_listdir(tmp.c_str(), names);
    EXPECT_TRUE(names.empty()) << names[0];
    for (const std::string& n : names) std::filesystem::remove_all(tmp + "/" + n);
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    plat_rmdir(tmp.c_str());
    plat_remove(fifo.c_str());
}

// An input read from a pipe goes through a private copy, removed at the end
// of the run: the header's "inp file" line names the pipe the user gave,
// not that copy.
TEST_F(Halvern, PipedInputNamedAsGivenInTheHeader) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string fifo = path("obs.fifo"), out = path("piped.pos");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const char* argv[] = {halvern.c_str(), "-p", "0", "-o", out.c_str(), fifo.c_str(), nav.c_str(),
                          nullptr};
    pid_t pid = spawn_quiet(argv);
    ASSERT_GT(pid, 0);
    {
        std::ifstream in(obs, std::ios::binary);
        std::ofstream f(fifo, std::ios::binary);  // waits for halvern to open it
        f << in.rdbuf();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string text = slurp(out);
    EXPECT_NE(text.find("% inp file  : " + fifo + "\n% inp file  : " + nav + "\n"),
              std::string::npos)
        << text.substr(0, 300);
    plat_remove(fifo.c_str());
}

// The messages about a piped input name it as given too, not its private
// copy: a second observation input of a single point run (not used) and an
// input with no RINEX header (not read).
TEST_F(Halvern, PipedInputNamedAsGivenInMessages) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::ifstream in(obs, std::ios::binary);
    const std::string obstext{std::istreambuf_iterator<char>(in), {}};
    struct Case {
        const char* name;
        std::string text;  // sent through the pipe
        const char* says;  // the warning, up to the pipe's name, and after it
        const char* after;
    };
    const Case cases[] = {
        {"second observation input", obstext, "warning : observations of ",
         " are not used: this mode takes the first observation input only"},
        {"no rinex header", "neither header nor data\n", "warning : no rinex header in ",
         ": not read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fifo = path("in.fifo"), out = path("piped.pos"), err = path("piped.err");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const char* argv[] = {halvern.c_str(), "-p", "0", "-o", out.c_str(), obs.c_str(),
                              nav.c_str(), fifo.c_str(), nullptr};
        pid_t pid = spawn_quiet(argv, err.c_str());
        ASSERT_GT(pid, 0);
        {
            std::ofstream f(fifo, std::ios::binary);  // waits for halvern to open it
            f << c.text;
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::string text = slurp(err);
        EXPECT_NE(text.find(c.says + fifo + c.after), std::string::npos) << text;
        plat_remove(fifo.c_str());
    }
}

// A base whose header has no marker name takes the station name from its
// file's name (its first four characters), by which its position is looked
// up in file-staposfile: piped, it is the name given too, not one made of
// its private copy ("1_es", no position found). The position is not the
// station's: only its finding is checked.
TEST_F(Halvern, PipedInputStationNamedByItsName) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string fifo = path("esbc.fifo"), out = path("piped.pos"), err = path("piped.err");
    std::string conf = path("posfile.conf"), posfile = path("stations.pos");
    std::ofstream(posfile) << "55.6 12.2 50.0 esbc\n";
    std::ofstream(conf) << "ant2-postype=posfile\nfile-staposfile=" << posfile << "\n";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const char* argv[] = {halvern.c_str(), "-k", conf.c_str(), "-p", "2", "-o", out.c_str(),
                          obs.c_str(), fifo.c_str(), nav.c_str(), nullptr};
    pid_t pid = spawn_quiet(argv, err.c_str());
    ASSERT_GT(pid, 0);
    {
        std::ifstream in(obs);
        std::ofstream f(fifo, std::ios::binary);  // waits for halvern to open it
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("MARKER NAME") == std::string::npos) f << line << "\n";
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string text = slurp(err);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(text.find("error : no position"), std::string::npos)
        << text.substr(text.rfind('\r') + 1);
    plat_remove(fifo.c_str());
}

// RTK epochs with fewer than four satellites in common are code solutions
// (quality DGPS) with no ambiguity resolution tried: their ratio is 0, not
// that of the last fix before them. Set E without atmosphere, 30 degree
// mask: G14 missing at the base from 10:05:00 to 10:08:19 leaves three.
TEST_F(Halvern, RtkEpochsWithoutResolutionCarryNoRatio) {
    std::string k = testutil::shared_data(SETE + "iono-none_tropo-none/");
    std::string rover = k + "Rover-static-2km-east_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz",
                gnav = testutil::shared_data(SETE + "RINEX_GN_Spirent.23N");
    for (const std::string& f : {rover, base, gnav}) REQUIRE_SHARED(f);
    std::string out = path("mask30.pos");
    ASSERT_EQ(run({"-p", "2", "-sys", "G", "-m", "30", "-e", "-r", "4157177.06580187",
                   "671230.476590636", "4774767.03105544", "-o", out, rover, base, gnav})
                  .status,
              0);
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    int dgps = 0, fixed = 0, stale = 0;
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        fixed += s->stat == SOLQ_FIX;
        if (s->stat != SOLQ_DGPS) continue;
        dgps++;
        stale += s->ratio != 0.0f;
    }
    freesolbuf(&buf);
    EXPECT_GT(fixed, 100);
    EXPECT_GT(dgps, 100);
    EXPECT_EQ(stale, 0);
}

namespace {

// Set E's static rover, base and the two navigation files (Klobuchar and
// Saastamoinen atmosphere).
std::vector<std::string> sete_static_inputs() {
    std::vector<std::string> in;
    for (const char* f : {"iono-Klob_tropo-Saast/Rover-static-2km-east_MO_Spirent.obs.gz",
                          "iono-Klob_tropo-Saast/Base-static_MO_Spirent.obs.gz",
                          "RINEX_GN_Spirent.23N", "RINEX_EN_Spirent.23L"}) {
        in.push_back(testutil::shared_data(SETE + f));
    }
    return in;
}

}  // namespace

// A rover antenna whose calibration has L1 and L2 only (igs05 TRM59800.80
// NONE: up 90.02 mm on L1, 119.89 mm on L2, no L5 block) on set E's
// simulated static rover, whose ranges hold no antenna offset: the reported
// point lies that offset below the truth, between the two values, and the
// third frequency, corrected with the L2 values, moves it by millimetres.
// With L5 left without any offset the up component came out at -7.3 cm
// (l1+l2: -10.4 cm).
TEST_F(Halvern, RoverAntennaWithoutAnL5CalibrationCorrectsL5Too) {
    std::vector<std::string> in = sete_static_inputs();
    for (const std::string& f : in) REQUIRE_SHARED(f);
    std::string atx = testutil::shared_data("aux/igs05_1568.atx.gz");
    REQUIRE_SHARED(atx);
    const double truth[3] = {4156857.1195929, 673209.028774142, 4774767.03105544};
    double pos[3];
    ecef2pos(truth, pos);
    double up[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        std::string conf =
            write("ant" + std::to_string(k) + ".conf",
                  std::string("pos1-posmode =static\npos1-frequency =") +
                      (k ? "l1+l2+l5" : "l1+l2") +
                      "\npos1-navsys =9\npos2-armode =fix-and-hold\n"
                      "ant2-postype =xyz\nant2-pos1 =4157177.06580187\n"
                      "ant2-pos2 =671230.476590636\nant2-pos3 =4774767.03105544\n"
                      "ant1-anttype =TRM59800.80 NONE\nfile-rcvantfile =" +
                      atx + "\n");
        std::string out = path("ant" + std::to_string(k) + ".pos");
        std::vector<std::string> args = {"-k", conf, "-o", out};
        args.insert(args.end(), in.begin(), in.end());
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const char* files[] = {out.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        ASSERT_GT(buf.n, 0);
        const solrec* s = getsol(&buf, buf.n - 1);
        EXPECT_EQ(s->stat, SOLQ_FIX);
        double d[3], enu[3];
        for (int j = 0; j < 3; j++) d[j] = s->rr[j] - truth[j];
        ecef2enu(pos, d, enu);
        freesolbuf(&buf);
        EXPECT_NEAR(enu[0], 0.0, 0.01) << k;
        EXPECT_NEAR(enu[1], 0.0, 0.01) << k;
        up[k] = enu[2];
        EXPECT_LT(up[k], -0.085) << k;
        EXPECT_GT(up[k], -0.125) << k;
    }
    EXPECT_NEAR(up[1], up[0], 0.01);
}

// Static-start goes on kinematically after its first fix, and its
// combined fixes are checked against each other as kinematic ones are: a
// fix of one pass that the other contradicts is not kept as a fix. Set E's
// static rover with a slip that neither the loss-of-lock flag nor the
// geometry-free combination shows (G24 from 10:03:20 on: 9 cycles on L1,
// 7 on L2, 9 x 0.1903 m - 7 x 0.2442 m = 3 mm) gave combined fixes up to
// 0.36 m from the truth; every fix must lie within 5 cm of it.
TEST_F(Halvern, StaticStartCombinedFixesAreChecked) {
    // rover, base and the two navigation files
    std::vector<std::string> in = sete_static_inputs();
    for (const std::string& f : in) REQUIRE_SHARED(f);

    // the rover file with the slip; G's types are C1C L1C D1C S1C C2X L2X ...
    uncfile u;
    FILE* fp = open_unc(in[0].c_str(), &u);
    ASSERT_NE(fp, nullptr);
    std::string text, line;
    bool body = false, after = false;
    int slipped = 0;
    for (char b[512]; std::fgets(b, sizeof b, fp);) {
        line = b;
        if (body && line.rfind("> ", 0) == 0) after = line.compare(2, 19, "2023 01 08 10 03 20") >= 0;
        if (line.find("END OF HEADER") != std::string::npos) body = true;
        if (after && line.rfind("G24", 0) == 0) {
            for (auto [field, cycles] : {std::pair{1, 9.0}, std::pair{5, 7.0}}) {
                size_t at = 3 + 16 * static_cast<size_t>(field);
                char v[16];
                std::snprintf(v, sizeof v, "%14.3f", std::stod(line.substr(at, 14)) + cycles);
                line.replace(at, 14, v);
            }
            slipped++;
        }
        text += line;
    }
    close_unc(&u);
    ASSERT_EQ(slipped, 401);
    std::string slip = write("slip.obs", text);
    std::string conf = write("rtk.conf",
                             "pos1-frequency=l1+l2\npos1-elmask=10\npos1-navsys=9\n"
                             "pos2-armode=fix-and-hold\npos2-arthres=3\nout-solformat=xyz\n"
                             "ant2-postype=xyz\nant2-pos1=4157177.06580187\n"
                             "ant2-pos2=671230.476590636\nant2-pos3=4774767.03105544\n");
    const double truth[3] = {4156857.1195929, 673209.028774142, 4774767.03105544};
    std::string out = path("ss.pos");
    ASSERT_EQ(run({"-k", conf, "-p", "4", "-c", "-o", out, slip, in[1], in[2], in[3]}).status, 0);
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    int fixed = 0;
    double worst = 0.0;
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        if (s->stat != SOLQ_FIX) continue;
        fixed++;
        double d2 = 0.0;
        for (int j = 0; j < 3; j++) d2 += (s->rr[j] - truth[j]) * (s->rr[j] - truth[j]);
        worst = std::max(worst, std::sqrt(d2));
    }
    EXPECT_EQ(buf.n, 601);
    freesolbuf(&buf);
    EXPECT_GT(fixed, 500);
    EXPECT_LT(worst, 0.05);
}

// NMEA output of an RTK run: the mode indicator of each RMC sentence says
// what the GGA quality of the same epoch says, as NMEA 0183 defines both:
// "R" (RTK, integer ambiguities) with quality 4, "F" (float RTK) with 5.
TEST_F(Halvern, NmeaRmcModeAgreesWithGgaQuality) {
    std::string k = testutil::shared_data(SETE + "iono-none_tropo-none/");
    std::string rover = k + "Rover-static-2km-east_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz",
                gnav = testutil::shared_data(SETE + "RINEX_GN_Spirent.23N");
    for (const std::string& f : {rover, base, gnav}) REQUIRE_SHARED(f);
    std::string out = path("rtk.nmea");
    ASSERT_EQ(run({"-p", "2", "-sys", "G", "-n", "-r", "4157177.06580187", "671230.476590636",
                   "4774767.03105544", "-o", out, rover, base, gnav})
                  .status,
              0);
    auto field = [](const std::string& line, int n) {
        size_t p = 0;
        for (int i = 0; i < n && p != std::string::npos; i++) p = line.find(',', p + 1);
        if (p == std::string::npos) return std::string();
        size_t e = line.find_first_of(",*", p + 1);
        return line.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
    };
    std::istringstream in(slurp(out));
    std::string rmc, line;
    int fixed = 0, flt = 0;
    while (std::getline(in, line)) {
        if (line.rfind("$GPRMC,", 0) == 0) {
            rmc = line;
            continue;
        }
        if (line.rfind("$GPGGA,", 0) != 0) continue;
        ASSERT_EQ(field(rmc, 1), field(line, 1)) << "RMC and GGA of one epoch";
        std::string q = field(line, 6), mode = field(rmc, 12);
        if (q == "4") {
            fixed++;
            EXPECT_EQ(mode, "R") << rmc;
        } else if (q == "5") {
            flt++;
            EXPECT_EQ(mode, "F") << rmc;
        }
    }
    EXPECT_GT(fixed, 100);
    EXPECT_GT(flt, 10);
}

// A geoid file of another size than the grid of its out-geoid model (here a
// GTX grid of EGM96, 40 header bytes and 4-byte values, given as the bare
// 2-byte EGM96 grid or as EGM2008) would be read at wrong places: it is
// warned of and the built-in geoid answers, so the heights are those of a
// run without the file. A file of the grid's size (every value 10.00 m) is
// used: the heights are the ellipsoidal ones less 10 m.
TEST_F(Halvern, GeoidFileOfAnotherFormatIsNotUsed) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV),
                gtx = testutil::shared_data("tables/egm96_15.gtx");
    for (const std::string& f : {obs, nav, gtx}) REQUIRE_SHARED(f);
    // Heights (column 5) of a latitude/longitude/height run.
    auto heights = [&](const std::string& conf, std::string* err) {
        std::string out = path("h.pos");
        Result r = run({"-k", write("h.conf", conf), "-p", "0", "-sys", "G", "-o", out, obs, nav});
        EXPECT_EQ(r.status, 0) << r.err;
        *err = r.err;
        std::vector<double> h;
        std::istringstream in(slurp(out));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '%') continue;
            std::istringstream f(line);
            std::string d, t;
            double lat, lon, hgt;
            f >> d >> t >> lat >> lon >> hgt;
            h.push_back(hgt);
        }
        return h;
    };
    const std::string llh = "out-solformat=llh\nout-timeform=hms\n";
    std::string err;
    std::vector<double> ell = heights(llh + "out-height=ellipsoidal\n", &err);
    std::vector<double> builtin = heights(llh + "out-height=geodetic\n", &err);
    ASSERT_EQ(ell.size(), 120u);
    ASSERT_EQ(builtin.size(), ell.size());
    EXPECT_NEAR(ell[0] - builtin[0], 40.8, 0.4);  // EGM96 15' at ESBC: 41.0 m
    for (const char* model : {"egm96", "egm08_2.5"}) {
        SCOPED_TRACE(model);
        std::vector<double> h = heights(llh + "out-height=geodetic\nout-geoid=" + model +
                                            "\nfile-geoidfile=" + gtx + "\n",
                                        &err);
        EXPECT_NE(err.find("warning : geoid file " + gtx + " has 4153000 bytes"),
                  std::string::npos)
            << err;
        EXPECT_EQ(h, builtin);
    }
    std::string flat;
    for (int i = 0; i < 721 * 1440; i++) flat += std::string("\x03\xe8", 2);  // 1000 cm
    std::string file = write("flat.egm96", flat);
    std::vector<double> h = heights(
        llh + "out-height=geodetic\nout-geoid=egm96\nfile-geoidfile=" + file + "\n", &err);
    EXPECT_EQ(err.find("geoid"), std::string::npos) << err;
    ASSERT_EQ(h.size(), ell.size());
    for (size_t i = 0; i < h.size(); i++) EXPECT_NEAR(h[i], ell[i] - 10.0, 1.5e-4) << i;
}

// A geoid model chosen without its file is warned of only where the output
// takes a geoid: heights above it in latitude/longitude/height, and NMEA
// GGA (its geoid separation). Ellipsoidal heights and ECEF coordinates take
// none, and a warning that "the built-in geoid is used" would be wrong.
TEST_F(Halvern, GeoidWarningOnlyWhereTheOutputTakesOne) {
    std::string obs = testutil::shared_data(OBS), nav = testutil::shared_data(NAV);
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const struct {
        const char* conf;
        bool warned;
    } cases[] = {
        {"out-solformat=llh\nout-height=geodetic\n", true},
        {"out-solformat=nmea\nout-height=ellipsoidal\n", true},
        {"out-solformat=llh\nout-height=ellipsoidal\n", false},
        {"out-solformat=xyz\nout-height=geodetic\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        std::string conf = write("geoid.conf", std::string(c.conf) + "out-geoid=egm96\n");
        Result r = run({"-k", conf, "-p", "0", "-sys", "G", "-o", path("geoid.pos"), obs, nav});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("warning : no geoid file (file-geoidfile) for out-geoid") !=
                      std::string::npos,
                  c.warned)
            << r.err;
    }
}
