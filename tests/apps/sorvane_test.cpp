// The sorvane program run as a separate process: help text, version, usage
// errors and exit statuses; output names (defaults beside the input, "-c"
// templates, "-d"); the dating of RTCM logs (time-tag file, file time);
// screening by window, interval and tolerance on a RINEX fixture written with
// our writer; header options and signal selection; per-system navigation
// files of RINEX 2; a receiver slot option on a recorded SBF log; removal
// of empty outputs; inputs never overwritten; the
// trace log never written over an existing file; failures that end with
// status 1.
//
// The program is found beside the tests directory (CTest runs the tests in
// build/<dir>/tests; the program is build/<dir>/sorvane); the tests skip
// when it is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../apps/sorvane/help.h"
#include "apps/baseline_testutil.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "rinex/convopt.h"
#include "rinex/rinex_file.h"
#include "rinex/rinex_obs_writer.h"
#include "rnxcolumns.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

namespace fs = std::filesystem;

namespace {

// RTCM 3.2 MSM7 of GPS, GLONASS, Galileo and SBAS with ephemerides, station
// and antenna messages, recorded 2016-04-06 from about 20:38 GPS time.
const std::string RTCM3 = "raw/rtcm3/gpsd/rtcm3.2.rtcm3";
constexpr int64_t T20160406 = 1459900800;  // 2016-04-06 00:00:00 UTC (s since 1970)
constexpr int64_t T20200101 = 1577836800;  // 2020-01-01 00:00:00 UTC

struct Result {
    int status;
    std::string err;  // standard error
};

using apptest::slurp;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

std::string help_text() {
    std::string s;
    for (int i = 0; i < NHELP; i++) s += std::string(help[i]) + "\n";
    return s;
}

// The fixture epochs (s after 2024-01-01 00:00:00 GPS time, time of week
// 86400 + s): both sides of a 30 s step within the 0.005 s tolerance, and
// both sides of 01:00:00.
const std::vector<double> EPOCHS = {0.0, 29.990, 29.996, 60.0, 3599.0, 3600.0, 3601.0};
const double EP0[6] = {2024, 1, 1, 0, 0, 0};

// A RINEX 3.04 GPS observation file written with our writer: five
// satellites, C/L/D/S on 1C and 2W, at the given epochs; no position.
void write_fixture(const std::string& path, const std::vector<double>& epochs = EPOCHS) {
    convopt opt;
    init_convopt(&opt);
    opt.navsys = SYS_GPS;
    opt.obstype = OBSTYPE_ALL;
    const char* types[] = {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "D2W", "S2W"};
    for (int i = 0; i < 8; i++) copystr(opt.tobs[0][i], types[i]);
    opt.nobs[0] = 8;
    copystr(opt.marker, "FIXT");
    gnsstime t0 = epoch2time(EP0);
    opt.tstart = timeadd(t0, epochs.front());
    opt.tend = timeadd(t0, epochs.back());
    FILE* fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(outrnxobsh(fp, &opt, nullptr), 1);
    for (double s : epochs) {
        std::vector<obsrec> obs;
        for (int prn = 1; prn <= 5; prn++) {
            obsrec o{};
            o.time = timeadd(t0, s);
            o.sat = (uint8_t)satno(SYS_GPS, prn);
            o.rcv = 1;
            double pr = 2.0e7 + 1.0e5 * prn + 100.0 * s;
            o.code[0] = CODE_L1C;
            o.pr[0] = pr;
            o.cp[0] = pr / (CLIGHT / FREQ1);
            o.dop[0] = -1000.0f * prn;
            o.snr[0] = 45000;
            o.code[1] = CODE_L2W;
            o.pr[1] = pr + 3.0;
            o.cp[1] = pr / (CLIGHT / FREQ2);
            o.dop[1] = -800.0f * prn;
            o.snr[1] = 40000;
            obs.push_back(o);
        }
        ASSERT_EQ(outrnxobsb(fp, &opt, obs.data(), (int)obs.size(), 0), 1);
    }
    ASSERT_EQ(outrnxclose(fp), 1);
}

// The navigation records of a file read back with our reader.
navset nav_of(const std::string& path) {
    obsset obs{};
    navset nav{};
    readrnx(path.c_str(), 1, "", &obs, &nav, nullptr);
    return nav;
}

// The epochs of an observation file read back with our reader, as seconds
// after 2024-01-01 00:00:00.
std::vector<double> epochs_of(const std::string& path) {
    obsset obs{};
    navset nav{};
    readrnx(path.c_str(), 1, "", &obs, &nav, nullptr);
    gnsstime t0 = epoch2time(EP0);
    std::vector<double> v;
    for (const obsrec& o : obs.data) {
        double s = std::round(timediff(o.time, t0) * 1000.0) / 1000.0;
        if (v.empty() || v.back() != s) v.push_back(s);
    }
    return v;
}

// The header lines of a file with the label, their first 60 columns with
// the blanks at the end removed.
std::vector<std::string> hlines(const std::string& path, const std::string& label) {
    std::vector<std::string> v;
    for (const std::string& l : rnxcheck::with_label(slurp(path), label)) {
        v.push_back(rnxcheck::trimr(l.substr(0, 60)));
    }
    return v;
}

class Sorvane : public apptest::ProgramTest {
protected:
    // Runs the program with args in the directory cwd (the test's directory
    // when empty), its standard error captured.
    Result run(const std::vector<std::string>& args, const std::string& cwd = "") {
        fs::path here = fs::current_path();
        fs::current_path(cwd.empty() ? dir : cwd);
        int status = ProgramTest::run(sorvane, args);
        fs::current_path(here);
        return {status, slurp(dir + "/stderr.txt")};
    }
    // dir/rel with its directories made.
    std::string at(const std::string& rel) {
        std::string p = dir + "/" + rel;
        fs::create_directories(fs::path(p).parent_path());
        return p;
    }
    // A copy of the shared RTCM 3 log at dir/rel (empty when it is absent).
    std::string rtcm3_at(const std::string& rel) {
        std::string src = testutil::shared_data(RTCM3);
        if (!testutil::exists(src)) return "";
        std::string p = at(rel);
        fs::copy_file(src, p, fs::copy_options::overwrite_existing);
        return p;
    }
    bool exists(const std::string& rel) { return testutil::exists(dir + "/" + rel); }
};

// The calendar date and hour of the "TIME OF FIRST OBS" line ("2016 4 6 20").
std::string firstobs(const std::string& path) {
    std::vector<std::string> l = hlines(path, "TIME OF FIRST OBS");
    if (l.empty()) return "";
    int y = 0, m = 0, d = 0, h = 0;
    sscanf(l[0].c_str(), "%d %d %d %d", &y, &m, &d, &h);
    char s[32];
    snprintf(s, sizeof(s), "%d %d %d %d", y, m, d, h);
    return s;
}

}  // namespace

// "-?" and "--help" show the 115 help lines with status 0, "--version" its
// line; no input gives status 1; unknown options, options lacking their
// arguments and values that are not numbers are usage errors: the reason
// and the usage line on standard error, status 2, and nothing converted.
TEST_F(Sorvane, HelpVersionAndUsageErrors) {
    std::string h = help_text();
    EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 115);
    EXPECT_EQ(h.substr(0, 39), "\n Synopsis\n\n sorvane [option ...] file\n");
    for (const char* a : {"-?", "--help"}) {
        Result r = run({a});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, h);
    }
    Result v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "sorvane PELLORIN ovelta r27K\n");
    Result none = run({});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "no input file\n");

    std::string in = dir + "/in.obs";
    write_fixture(in);
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{in, "-zz"}, "unknown option -zz"},
        {{"-", in}, "unknown option -"},
        {{in, "-ti"}, "option -ti needs 1 argument"},
        {{in, "-ts", "2024/1/1"}, "option -ts needs 2 arguments"},
        {{"-tr", "2024/1/1"}, "option -tr needs 2 arguments"},
        {{in, "-o"}, "option -o needs 1 argument"},
        {{in, "-s"}, "option -s needs 1 argument"},
        {{in, "-mask"}, "option -mask needs 1 argument"},
        {{in, "-ti", "abc"}, "invalid value for -ti: 'abc'"},
        {{in, "-ti", "-30"}, "invalid value for -ti: '-30'"},
        {{in, "-tt", "nan"}, "invalid value for -tt: 'nan'"},
        {{in, "-v", "3.04x"}, "invalid value for -v: '3.04x'"},
        {{in, "-f", "2.5"}, "invalid value for -f: '2.5'"},
        {{in, "-trace", "x"}, "invalid value for -trace: 'x'"},
        // times the window would otherwise read as another day (or none)
        {{in, "-ts", "2024-01-01", "00:00:30"}, "invalid time for -ts: '2024-01-01 00:00:30'"},
        {{in, "-te", "00:01:00", "2024/1/1"}, "invalid time for -te: '00:01:00 2024/1/1'"},
        {{in, "-te", "2024/1/1", "x"}, "invalid time for -te: '2024/1/1 x'"},
        {{in, "-ts", "2024/13/1", "0:0:0"}, "invalid time for -ts: '2024/13/1 0:0:0'"},
        {{"-tr", "2016/4/6", "25:00", in}, "invalid time for -tr: '2016/4/6 25:00'"},
        // days beyond their month (read as the next month's) and trailing text
        {{in, "-ts", "2023/2/29", "0:0:0"}, "invalid time for -ts: '2023/2/29 0:0:0'"},
        {{in, "-te", "2023/4/31", "0:0:0"}, "invalid time for -te: '2023/4/31 0:0:0'"},
        {{"-tr", "2023/1/8x", "0:0:0", in}, "invalid time for -tr: '2023/1/8x 0:0:0'"},
        {{in, "-ts", "2023/1/8", "10:00x"}, "invalid time for -ts: '2023/1/8 10:00x'"},
        {{in, "-ts", "2023/1/8", "10:00:00:5"}, "invalid time for -ts: '2023/1/8 10:00:00:5'"},
        // hour 24 past the end of the day (read as the next day's hour 0)
        {{in, "-te", "2023/2/28", "24:30"}, "invalid time for -te: '2023/2/28 24:30'"},
        {{in, "-te", "2023/2/28", "24:00:00.5"}, "invalid time for -te: '2023/2/28 24:00:00.5'"},
        // versions no RINEX has: the header would claim them
        {{in, "-v", "304"}, "invalid value for -v: '304'"},
        {{in, "-v", "5"}, "invalid value for -v: '5'"},
        {{in, "-v", "3.06"}, "invalid value for -v: '3.06'"},
        {{in, "-v", "2.5"}, "invalid value for -v: '2.5'"},
        // header numbers that are not numbers (they were read as 0 or in part)
        {{in, "-hp", "3582105.29,532589.73,5232754.81"},
         "invalid value for -hp: '3582105.29,532589.73,5232754.81'"},
        {{in, "-hd", "1.5/x/0"}, "invalid value for -hd: '1.5/x/0'"},
        // an empty output directory: the outputs would go to the root
        {{in, "-d", ""}, "invalid value for -d: ''"},
        // one input path: the others would be left unread (the shell's
        // expansion of an unquoted wild card)
        {{in, in}, "more than one input file: "},
        {{"-o", dir + "/x.obs", in, dir + "/in2.obs"}, "more than one input file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("sorvane: ") + c.reason, 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, "\n sorvane [option ...] file\n")) << r.err;
        EXPECT_FALSE(exists("in.nav"));
    }
    // the last day of each February, of a leap year too, and the end of a
    // day as 24:00:00 are times (the window holds none of the fixture's epochs)
    const std::vector<std::vector<std::string>> times = {
        {in, "-ts", "2024/2/29", "0:0:0"}, {in, "-ts", "2023/2/28", "24:00:00"},
        {in, "-te", "2000/2/29", "12:00"}};
    for (const auto& args : times) {
        Result r = run(args);
        EXPECT_NE(r.status, 2) << args[2];
        EXPECT_FALSE(contains(r.err, "invalid time")) << r.err;
    }
}

// The format comes from "-r" or from the extension of the file's last path
// component; an unknown name or extension is status 1 with its message.
TEST_F(Sorvane, InputFormat) {
    write_fixture(at("run.d/site.24o"));
    write_fixture(at("run.d/site.dat"));
    write_fixture(at("r.d/o"));
    // each in a directory of its own: the default outputs of one are no
    // input of another
    for (const char* ext : {"obs", "rnx", "nav", "24N"}) {
        write_fixture(at(std::string(ext) + ".d/site." + ext));
    }
    struct Case {
        std::vector<std::string> args;
        const char* format;  // name in the report; null: not recognised
    };
    const Case cases[] = {
        {{"run.d/site.24o"}, "RINEX"},
        {{"obs.d/site.obs"}, "RINEX"},
        {{"rnx.d/site.rnx"}, "RINEX"},
        {{"nav.d/site.nav"}, "RINEX"},  // as the help text lists it
        {{"24N.d/site.24N"}, "RINEX"},
        {{"-r", "rinex", "run.d/site.dat"}, "RINEX"},
        {{"run.d/site.dat"}, nullptr},
        {{"r.d/o"}, nullptr},  // ".d/o" is no extension of "o"
        {{"-r", "rinex3", "run.d/site.24o"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Result r = run(c.args);
        if (c.format) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(contains(r.err, "input file  : " + c.args.back() + " (" + c.format +
                                            ")\n")) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "input format can not be recognized\n");
        }
    }
}

// A compressed or compact input named so that no format is taken from its
// name was only "input format can not be recognized": the user was not
// told the file must be unpacked first. Said now, still with status 1.
TEST_F(Sorvane, CompressedOrCompactInputSaysSo) {
    write_fixture(at("a.ubx.gz"));
    write_fixture(at("s.24o.Z"));
    std::ofstream(at("c.24d")) << std::string(20, ' ') << "COMPACT RINEX FORMAT" << std::string(20, ' ')
                               << "CRINEX VERS   / TYPE\n";
    const struct {
        const char* in;
        const char* hint;
    } cases[] = {
        {"a.ubx.gz", "compressed file, decompress it first: a.ubx.gz\n"},
        {"s.24o.Z", "compressed file, decompress it first: s.24o.Z\n"},
        {"c.24d", "compact rinex file, decompress it first: c.24d\n"},
    };
    for (const auto& c : cases) {
        Result r = run({c.in});
        EXPECT_EQ(r.status, 1) << c.in;
        EXPECT_EQ(r.err, std::string("input format can not be recognized\n") + c.hint);
    }
}

// One time mark in a RINEX input is one event record out and one mark in
// the progress count (the scan pass's mark was once counted again with the
// first epoch of the conversion: "T=2"). The mark (00:01:15) goes with the
// epoch after its event record (00:01:30). A mark is no observation: when
// -ti leaves that epoch out, the mark is still written, on its own, between
// the epochs written around it (it was dropped with the epoch, so that a
// 1 Hz log decimated to 2 s lost every mark); a mark before the window is
// not written. Both layouts. Two event records before one epoch are two
// event records out (the epoch carries one mark: the first was lost), and
// one after the last epoch is written after it.
TEST_F(Sorvane, RinexTimeMarkCountedOnce) {
    std::string obs = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    REQUIRE_SHARED(obs);
    const std::string text = testutil::esbc_with_mark(obs, 6);
    std::ofstream(at("mark.rnx")) << text;
    const std::string second = "> 2020 06 25 00 01 20.0000000  5  0\n";
    const size_t after = text.find("COMMENT\n", text.find(" 5  1\n")) + 8;
    std::ofstream(at("marks.rnx")) << text.substr(0, after) + second + text.substr(after);
    std::ofstream(at("tail.rnx")) << text + "> 2020 06 25 00 02 10.0000000  5  0\n";
    // the epoch after the mark cut to its first satellite (C05), which -x
    // leaves out: the writer keeps no record of that epoch
    const size_t e = text.find("> 2020 06 25 00 01 30.0000000  0 42\n");
    const size_t c05 = text.find('\n', e) + 1, next = text.find("> ", c05);
    ASSERT_NE(e, std::string::npos);
    std::ofstream(at("lone.rnx")) << text.substr(0, e) + "> 2020 06 25 00 01 30.0000000  0  1\n" +
                                         text.substr(c05, text.find('\n', c05) + 1 - c05) +
                                         text.substr(next);
    // epochs 00:00:00 to 00:02:00 every 30 s
    const std::vector<std::string> all = {"0 00 00 00", "0 00 00 30", "0 00 01 00", "5 00 01 15",
                                          "0 00 01 30", "0 00 02 00"};
    const std::vector<std::string> ti60 = {"0 00 00 00", "0 00 01 00", "5 00 01 15", "0 00 02 00"};
    std::vector<std::string> tail = all, tailti60 = ti60;
    tail.push_back("5 00 02 10");
    tailti60.push_back("5 00 02 10");
    struct {
        const char* input;
        std::vector<std::string> args;
        const char* count;              // the end of the last progress line
        std::vector<std::string> lines;  // flag and time of each epoch and event line
    } cases[] = {
        {"mark.rnx", {}, "O=5 T=1", all},
        {"mark.rnx", {"-ti", "60"}, "O=3 T=1", ti60},
        {"mark.rnx", {"-v", "2.11", "-ti", "60"}, "O=3 T=1", ti60},
        {"mark.rnx", {"-ts", "2020/06/25", "00:01:45"}, "O=1", {"0 00 02 00"}},  // no count of 0 shown
        {"marks.rnx",
         {},
         "O=5 T=2",
         {"0 00 00 00", "0 00 00 30", "0 00 01 00", "5 00 01 15", "5 00 01 20", "0 00 01 30",
          "0 00 02 00"}},
        {"marks.rnx",
         {"-v", "2.11", "-ti", "60"},
         "O=3 T=2",
         {"0 00 00 00", "0 00 01 00", "5 00 01 15", "5 00 01 20", "0 00 02 00"}},
        // a mark after the last epoch (no epoch carries it: it was lost)
        {"tail.rnx", {"-v", "2.11"}, "O=5 T=2", tail},
        {"tail.rnx", {"-ti", "60"}, "O=3 T=2", tailti60},
        // the mark of an epoch no record of which is written
        {"lone.rnx",
         {"-x", "C05"},
         "O=4 T=1",
         {"0 00 00 00", "0 00 00 30", "0 00 01 00", "5 00 01 15", "0 00 02 00"}},
        {"lone.rnx", {"-v", "2.11", "-x", "C05"}, "O=4 T=1",
         {"0 00 00 00", "0 00 00 30", "0 00 01 00", "5 00 01 15", "0 00 02 00"}}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-r", "rinex", "-o", "out.rnx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.input);
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        size_t last = r.err.rfind("O=");
        ASSERT_NE(last, std::string::npos) << r.err;
        const size_t end = r.err.find_last_not_of(" ", r.err.find('\r', last) - 1);
        EXPECT_EQ(r.err.substr(last, end + 1 - last), c.count) << r.err;
        std::ifstream in(dir + "/out.rnx");
        std::string line;
        std::vector<std::string> lines;
        bool body = false;
        while (std::getline(in, line)) {
            if (!body) {
                body = line.find("END OF HEADER") != std::string::npos;
                continue;
            }
            // "> yyyy mm dd hh mm ss.sssssss  f" or " yy mm dd hh mm ss.sssssss  f"
            if (line.rfind("> 2020 06 25 ", 0) == 0 && line.size() >= 32) {
                lines.push_back(line.substr(31, 1) + " " + line.substr(13, 8));
            } else if (line.rfind(" 20 06 25 ", 0) == 0 && line.size() >= 29) {
                lines.push_back(line.substr(28, 1) + " " + line.substr(10, 8));
            }
        }
        EXPECT_EQ(lines, c.lines) << c.input << " " << c.count;
    }
}

// A time mark said not valid in a RINEX input (an event record with the
// comment " Time mark is not valid", as the writer gives a mark the
// receiver flagged) stays not valid: written with one special record, that
// comment (it came out valid, with none). So does one after the last epoch;
// a mark with another comment stays valid. Both layouts.
TEST_F(Sorvane, RinexInvalidTimeMarkStaysInvalid) {
    std::string obs = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    REQUIRE_SHARED(obs);
    const std::string text = testutil::esbc_with_mark(obs, 6);
    const std::string other = std::string("EVENT") + std::string(55, ' ') + "COMMENT\n";
    char notvalid[100];
    snprintf(notvalid, sizeof(notvalid), "%-60s%-20s\n", " Time mark is not valid", "COMMENT");
    std::string bad = text;
    bad.replace(bad.find(other), other.size(), notvalid);
    std::ofstream(at("valid.rnx")) << text;
    std::ofstream(at("invalid.rnx")) << bad;
    std::ofstream(at("tail.rnx")) << text + "> 2020 06 25 00 02 10.0000000  5  1\n" + notvalid;
    struct {
        const char* input;
        const char* version;
        std::vector<std::string> marks;  // each event line, with "+" when a not-valid comment follows
    } cases[] = {
        {"invalid.rnx", "3.04", {"> 2020 06 25 00 01 15.0000000  5  1+"}},
        {"invalid.rnx", "2.11", {" 20 06 25 00 01 15.0000000  5  1+"}},
        {"valid.rnx", "3.04", {"> 2020 06 25 00 01 15.0000000  5  0"}},
        {"tail.rnx", "3.04",
         {"> 2020 06 25 00 01 15.0000000  5  0", "> 2020 06 25 00 02 10.0000000  5  1+"}},
        {"tail.rnx", "2.11",
         {" 20 06 25 00 01 15.0000000  5  0", " 20 06 25 00 02 10.0000000  5  1+"}}};
    for (const auto& c : cases) {
        Result r = run({"-r", "rinex", "-v", c.version, "-o", "out.rnx", c.input});
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream in(dir + "/out.rnx");
        std::string line;
        std::vector<std::string> marks;
        bool body = false;
        while (std::getline(in, line)) {
            if (!body) {
                body = line.find("END OF HEADER") != std::string::npos;
            } else if (line == std::string(notvalid, strlen(notvalid) - 1) && !marks.empty()) {
                marks.back() += "+";
            } else if ((line.rfind("> 2020", 0) == 0 && line.size() >= 32 && line[31] == '5') ||
                       (line.rfind(" 20 06", 0) == 0 && line.size() >= 29 && line[28] == '5')) {
                marks.push_back(line);
            }
        }
        EXPECT_EQ(marks, c.marks) << c.input << " " << c.version;
    }
}

// Default names: the input name with the extension of its last path
// component replaced (or appended); with RINEX 2 also the per-system
// navigation files. Empty outputs are removed (no SBAS message in the log).
TEST_F(Sorvane, DefaultNames) {
    if (rtcm3_at("data/log.rtcm3").empty()) GTEST_SKIP() << "no data: " << RTCM3;
    rtcm3_at("raw/log");
    rtcm3_at("run.2024/log");
    fs::create_directories(dir + "/work");
    const std::vector<std::string> date = {"-tr", "2016/4/6", "0:0:0"};
    struct Case {
        std::vector<std::string> args;
        std::string cwd;                     // relative to dir
        std::vector<std::string> reported;   // output lines of the report
        std::vector<std::string> present;    // files left (relative to dir)
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {{"data/log.rtcm3"}, "",
         {"->rinex obs : data/log.obs", "->rinex nav : data/log.nav",
          "->sbas log  : data/log.sbs"},
         {"data/log.obs", "data/log.nav"}, {"data/log.sbs", "data/log.gnav"}},
        {{"-v", "2.11", "data/log.rtcm3"}, "",
         {"->rinex obs : data/log.obs", "->rinex nav : data/log.nav",
          "->rinex gnav: data/log.gnav", "->rinex hnav: data/log.hnav",
          "->rinex qnav: data/log.qnav", "->rinex lnav: data/log.lnav",
          "->rinex cnav: data/log.cnav", "->rinex inav: data/log.inav",
          "->sbas log  : data/log.sbs"},
         {"data/log.obs", "data/log.nav", "data/log.gnav"},
         {"data/log.hnav", "data/log.qnav", "data/log.lnav", "data/log.cnav", "data/log.inav",
          "data/log.sbs"}},
        {{"-r", "rtcm3", "../raw/log"}, "work",
         {"->rinex obs : ../raw/log.obs", "->rinex nav : ../raw/log.nav",
          "->sbas log  : ../raw/log.sbs"},
         {"raw/log.obs", "raw/log.nav"}, {"log.obs"}},
        {{"-r", "rtcm3", "run.2024/log"}, "",
         {"->rinex obs : run.2024/log.obs", "->rinex nav : run.2024/log.nav",
          "->sbas log  : run.2024/log.sbs"},
         {"run.2024/log.obs", "run.2024/log.nav"}, {"run.obs", "run.nav"}},
        {{"-d", "out", "data/log.rtcm3"}, "",
         {"->rinex obs : out/log.obs", "->rinex nav : out/log.nav", "->sbas log  : out/log.sbs"},
         {"out/log.obs", "out/log.nav"}, {"out/log.sbs"}},
        // an output option alone: the other outputs are not written
        {{"-o", "sub/x.obs", "-d", "out2", "data/log.rtcm3"}, "",
         {"->rinex obs : out2/x.obs"}, {"out2/x.obs"}, {"out2/log.nav", "data/log.nav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " in " + c.cwd);
        for (const char* f : {"data/log.obs", "data/log.nav", "data/log.gnav"}) {
            fs::remove(dir + "/" + f);
        }
        std::vector<std::string> args = date;
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args, dir + "/" + c.cwd);
        EXPECT_EQ(r.status, 0) << r.err;
        size_t nrep = 0;
        for (const std::string& l : rnxcheck::lines_of(r.err)) nrep += l.rfind("->", 0) == 0;
        EXPECT_EQ(nrep, c.reported.size()) << r.err;
        for (const std::string& l : c.reported) EXPECT_TRUE(contains(r.err, l + "\n")) << l;
        for (const std::string& f : c.present) {
            EXPECT_TRUE(exists(f)) << f;
            EXPECT_EQ(rnxcheck::check_file(dir + "/" + f), "") << f;
        }
        for (const std::string& f : c.absent) EXPECT_FALSE(exists(f)) << f;
    }
}

// RINEX 2.11 navigation files per system: GPS records only in the
// navigation file, GLONASS in the GLONASS file; RINEX 3.04 puts every
// system into one file.
TEST_F(Sorvane, NavigationFilesPerSystem) {
    std::string in = rtcm3_at("log.rtcm3");
    if (in.empty()) GTEST_SKIP() << "no data: " << RTCM3;
    Result r = run({"-tr", "2016/4/6", "0:0:0", "-v", "2.11", "log.rtcm3"});
    ASSERT_EQ(r.status, 0) << r.err;
    navset nav = nav_of(dir + "/log.nav");
    ASSERT_FALSE(nav.eph.empty());
    for (const ephrec& e : nav.eph) EXPECT_EQ(satsys(e.sat, nullptr), SYS_GPS) << (int)e.sat;
    EXPECT_TRUE(nav.geph.empty());
    navset gnav = nav_of(dir + "/log.gnav");
    EXPECT_FALSE(gnav.geph.empty());
    EXPECT_TRUE(gnav.eph.empty());
    EXPECT_EQ(hlines(dir + "/log.nav", "RINEX VERSION / TYPE")[0].substr(0, 9), "     2.11");

    Result r3 = run({"-tr", "2016/4/6", "0:0:0", "-d", "v3", "log.rtcm3"});
    ASSERT_EQ(r3.status, 0) << r3.err;
    navset mixed = nav_of(dir + "/v3/log.nav");
    std::set<int> systems;
    for (const ephrec& e : mixed.eph) systems.insert(satsys(e.sat, nullptr));
    EXPECT_GT(systems.size(), 1u);
    EXPECT_TRUE(systems.count(SYS_GPS));
    EXPECT_FALSE(mixed.geph.empty());
    EXPECT_FALSE(exists("v3/log.gnav"));
}

// The QZSS, BeiDou and NavIC files receive no record in any version: RINEX
// 2 has no such files' records, and from 3.00 every system goes to the
// navigation file, as do GLONASS and SBAS. The help said -q worked from
// RINEX 3.02; it now says what the program does.
TEST_F(Sorvane, PerSystemNavigationFilesAsTheHelpSays) {
    std::string in = testutil::shared_data("rinex/nav/BRDM00DLR_S_20230730000_01D_MN.rnx");
    if (!testutil::exists(in)) GTEST_SKIP() << "no data: " << in;
    Result r = run({"-r", "rinex", "-v", "3.04", "-n", "n.nav", "-g", "g.nav", "-h", "h.nav",
                    "-q", "q.nav", "-l", "l.nav", "-b", "b.nav", "-i", "i.nav", in});
    ASSERT_EQ(r.status, 0) << r.err;
    navset nav = nav_of(dir + "/n.nav");
    std::set<int> systems;
    for (const ephrec& e : nav.eph) systems.insert(satsys(e.sat, nullptr));
    EXPECT_TRUE(systems.count(SYS_QZS) && systems.count(SYS_BDS) && systems.count(SYS_IRN));
    EXPECT_FALSE(nav.geph.empty());
    for (const char* f : {"g.nav", "h.nav", "q.nav", "l.nav", "b.nav", "i.nav"}) {
        EXPECT_FALSE(exists(f)) << f;
    }
    std::string h = help_text();
    EXPECT_FALSE(contains(h, "3.02")) << h;
    for (const char* o : {"     -q qfile ", "     -b cfile ", "     -i ifile "}) {
        size_t p = h.find(o);
        ASSERT_NE(p, std::string::npos) << o;
        EXPECT_TRUE(contains(h.substr(p, h.find('\n', p) - p), "receives nothing: see -n")) << o;
    }
}

// Ephemerides of a system that the version's navigation files have no
// records for were left out without a word: at 2.11 every Galileo record
// (2.12 has a Galileo file), at 2.12 and 3.01 every BeiDou one (3.02 has
// them). Now their count is said; at 3.04 nothing is.
TEST_F(Sorvane, EphemeridesTheVersionCannotHoldAreSaid) {
    std::string in = testutil::shared_data("rinex/nav/BRDM00DLR_S_20230730000_01D_MN.rnx");
    if (!testutil::exists(in)) GTEST_SKIP() << "no data: " << in;
    int ngal = 0, nbds = 0;
    for (const ephrec& e : nav_of(in).eph) {
        ngal += satsys(e.sat, nullptr) == SYS_GAL;
        nbds += satsys(e.sat, nullptr) == SYS_BDS;
    }
    ASSERT_GT(ngal, 0);
    ASSERT_GT(nbds, 0);
    auto said = [&](int n, const char* sys, const char* ver, const char* need) {
        return in + ": " + std::to_string(n) + " " + sys + " ephemerides not written: RINEX " +
               ver + " has no " + sys + " navigation records (-v " + need + " or later)\n";
    };
    Result r = run({"-r", "rinex", "-v", "2.11", "-n", "n.nav", "-l", "l.nav", in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, said(ngal, "Galileo", "2.11", "2.12"))) << r.err;
    // BeiDou, which 2.11 observation files lack too, is said as well, but
    // not when the user took it out
    EXPECT_TRUE(contains(r.err, said(nbds, "BeiDou", "2.11", "3.02"))) << r.err;
    // RINEX 2 keeps GLONASS and SBAS records in files of their own: with
    // only -n named they went nowhere without a word
    const navset all = nav_of(in);
    const int nglo = static_cast<int>(all.geph.size()), nsbs = static_cast<int>(all.seph.size());
    ASSERT_GT(nglo, 0);
    ASSERT_GT(nsbs, 0);
    auto nofile = [&](int n, const char* sys, const char* opt) {
        return in + ": " + std::to_string(n) + " " + sys +
               " ephemerides not written: no output file takes them (" + opt + ")\n";
    };
    EXPECT_TRUE(contains(r.err, nofile(nglo, "GLONASS", "-g"))) << r.err;
    EXPECT_TRUE(contains(r.err, nofile(nsbs, "SBAS", "-h"))) << r.err;
    Result rg = run({"-r", "rinex", "-v", "2.11", "-n", "ng.nav", "-g", "g.nav", "-h", "h.nav", in});
    ASSERT_EQ(rg.status, 0) << rg.err;
    EXPECT_FALSE(contains(rg.err, "no output file takes them")) << rg.err;
    EXPECT_EQ(static_cast<int>(nav_of(dir + "/g.nav").geph.size()), nglo);
    EXPECT_EQ(static_cast<int>(nav_of(dir + "/h.nav").seph.size()), nsbs);
    Result ry = run({"-r", "rinex", "-v", "2.11", "-y", "C", "-n", "ny.nav", in});
    ASSERT_EQ(ry.status, 0) << ry.err;
    EXPECT_FALSE(contains(ry.err, "BeiDou ephemerides")) << ry.err;
    EXPECT_FALSE(exists("l.nav"));
    // the 2.12 Galileo file holds them all
    Result r12 = run({"-r", "rinex", "-v", "2.12", "-n", "n12.nav", "-l", "l12.nav", in});
    ASSERT_EQ(r12.status, 0) << r12.err;
    EXPECT_FALSE(contains(r12.err, "Galileo ephemerides")) << r12.err;
    EXPECT_TRUE(contains(r12.err, nofile(nglo, "GLONASS", "-g"))) << r12.err;
    EXPECT_TRUE(contains(r12.err, said(nbds, "BeiDou", "2.12", "3.02"))) << r12.err;
    EXPECT_EQ(static_cast<int>(nav_of(dir + "/l12.nav").eph.size()), ngal);
    Result r301 = run({"-r", "rinex", "-v", "3.01", "-n", "n301.nav", in});
    ASSERT_EQ(r301.status, 0) << r301.err;
    EXPECT_TRUE(contains(r301.err, said(nbds, "BeiDou", "3.01", "3.02"))) << r301.err;
    Result r304 = run({"-r", "rinex", "-v", "3.04", "-n", "n304.nav", in});
    ASSERT_EQ(r304.status, 0) << r304.err;
    EXPECT_FALSE(contains(r304.err, "not written")) << r304.err;
    // at 3.04 every system goes to the one navigation file: with only -g
    // named, the GLONASS records miss -n, not the -g that was given
    Result rg304 = run({"-r", "rinex", "-v", "3.04", "-g", "g304.nav", in});
    EXPECT_NE(rg304.status, 0) << rg304.err;  // nothing converted
    EXPECT_TRUE(contains(rg304.err, nofile(nglo, "GLONASS", "-n"))) << rg304.err;
    EXPECT_TRUE(contains(rg304.err, nofile(nsbs, "SBAS", "-n"))) << rg304.err;
    EXPECT_FALSE(contains(rg304.err, "(-g)")) << rg304.err;
}

// "-c": the outputs follow the naming templates, expanded by the driver
// with the station id and the date of the data (2016-04-06, day 097); the
// navigation file ends in "P" for several systems and in "N" for GPS alone
// or below RINEX 3.
TEST_F(Sorvane, StationTemplates) {
    if (rtcm3_at("log.rtcm3").empty()) GTEST_SKIP() << "no data: " << RTCM3;
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> reported;
        std::vector<std::string> present;
    };
    const Case cases[] = {
        {{},
         {"->rinex obs : a/%r%n0.%yO", "->rinex nav : a/%r%n0.%yP", "->sbas log  : a/%r%n0_%y.sbs"},
         {"a/STFU0970.16O", "a/STFU0970.16P"}},
        {{"-y", "R", "-y", "E", "-y", "J", "-y", "S", "-y", "C", "-y", "I", "-y", "GR"},
         {"->rinex obs : a/%r%n0.%yO", "->rinex nav : a/%r%n0.%yN", "->sbas log  : a/%r%n0_%y.sbs"},
         {"a/STFU0970.16O", "a/STFU0970.16N"}},
        {{"-v", "2.11"},
         {"->rinex obs : a/%r%n0.%yO", "->rinex nav : a/%r%n0.%yN", "->rinex gnav: a/%r%n0.%yG",
          "->rinex hnav: a/%r%n0.%yH", "->rinex qnav: a/%r%n0.%yQ", "->rinex lnav: a/%r%n0.%yL",
          "->rinex cnav: a/%r%n0.%yC", "->rinex inav: a/%r%n0.%yI",
          "->sbas log  : a/%r%n0_%y.sbs"},
         {"a/STFU0970.16O", "a/STFU0970.16N", "a/STFU0970.16G"}},
        // an own name wins over the template
        {{"-n", "mine.nav"},
         {"->rinex obs : a/%r%n0.%yO", "->rinex nav : a/mine.nav"},
         {"a/STFU0970.16O", "a/mine.nav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported[1]);
        fs::remove_all(dir + "/a");
        std::vector<std::string> args = {"-tr", "2016/4/6", "0:0:0", "-c", "STFU", "-d", "a"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("log.rtcm3");
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& l : c.reported) EXPECT_TRUE(contains(r.err, l + "\n")) << l;
        for (const std::string& f : c.present) EXPECT_TRUE(exists(f)) << f;
        size_t n = 0;
        for (auto& e : fs::directory_iterator(dir + "/a")) n += e.is_regular_file();
        EXPECT_EQ(n, c.present.size());  // the empty SBAS log and the rest removed
    }
}

// An RTCM log without "-tr" and window is dated by its time-tag file (64
// bytes beginning "TIMETAG", then the start time as 4 bytes, least
// significant first), else by the file's modification time.
TEST_F(Sorvane, RtcmDating) {
    std::string in = rtcm3_at("log.rtcm3");
    if (in.empty()) GTEST_SKIP() << "no data: " << RTCM3;
    auto tag = [&](const char* magic, int64_t t, size_t len) {
        std::string s(64, '\0');
        memcpy(&s[0], magic, strlen(magic));
        for (int i = 0; i < 4; i++) s.push_back((char)((t >> (8 * i)) & 0xff));
        s.resize(len);
        std::ofstream(in + ".tag", std::ios::binary) << s;
    };
    auto settime = [&](int64_t t) {
        struct utimbuf u = {(time_t)t, (time_t)t};
        ASSERT_EQ(utime(in.c_str(), &u), 0);
    };
    struct Case {
        const char* magic;
        size_t len;     // bytes of the tag file; 0 none
        int64_t mtime;  // modification time of the log
        bool in2016;    // dated to the recording's week
    };
    const Case cases[] = {
        {"TIMETAG", 68, T20200101, true},   // the tag wins over the file time
        {"TIMETAG", 67, T20200101, false},  // too short: the file time
        {"TIMETAX", 68, T20200101, false},  // not a tag file
        {"TIMETAX", 68, T20160406, true},   // the file time
        {"", 0, T20160406, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " " + std::to_string(c.len));
        fs::remove(in + ".tag");
        if (c.len) tag(c.magic, T20160406 + 3600, c.len);
        settime(c.mtime);
        Result r = run({"log.rtcm3"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string first = firstobs(dir + "/log.obs");
        if (c.in2016) {
            EXPECT_EQ(first, "2016 4 6 20");
        } else {
            EXPECT_EQ(first.substr(0, 4), "2020") << first;
        }
    }
}

// Named pipes are not opened to be looked into: a time-tag file beside an
// RTCM log that is a pipe leaves the log dated by its file time, and an
// input pipe of an unknown format is said to be one. Both waited for a
// writer for ever.
TEST_F(Sorvane, PipesAreNotWaitedFor) {
    std::string in = rtcm3_at("log.rtcm3");
    if (in.empty()) GTEST_SKIP() << "no data: " << RTCM3;
    ASSERT_EQ(mkfifo((in + ".tag").c_str(), 0600), 0);
    struct utimbuf u = {(time_t)T20160406, (time_t)T20160406};
    ASSERT_EQ(utime(in.c_str(), &u), 0);
    fs::path here = fs::current_path();
    fs::current_path(dir);
    int status = run_bounded(sorvane, {"log.rtcm3"}, 20);
    EXPECT_EQ(status, 0) << slurp(dir + "/stderr.txt");
    EXPECT_EQ(firstobs(dir + "/log.obs"), "2016 4 6 20");
    ASSERT_EQ(mkfifo((dir + "/pipe.xyz").c_str(), 0600), 0);
    status = run_bounded(sorvane, {"pipe.xyz"}, 20);
    fs::current_path(here);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(slurp(dir + "/stderr.txt"), "input format can not be recognized\n");
}

// Window, interval and tolerance on the fixture's epochs: with a 30 s
// interval and 0.005 s tolerance 29.996 s is written and 29.990 s is not; an
// end time of 01:00:00 excludes that epoch; the start time admits an epoch
// up to the tolerance before it; "-span" counts from the start.
TEST_F(Sorvane, WindowIntervalTolerance) {
    std::string in = dir + "/fix.obs";
    write_fixture(in);
    ASSERT_EQ(epochs_of(in), EPOCHS);
    struct Case {
        std::vector<std::string> args;
        std::vector<double> written;
    };
    const Case cases[] = {
        {{}, EPOCHS},
        {{"-ti", "30"}, {0.0, 29.996, 60.0, 3600.0}},
        {{"-ti", "30", "-tt", "0.02"}, {0.0, 29.990, 29.996, 60.0, 3600.0}},
        {{"-te", "2024/1/1", "01:00:00"}, {0.0, 29.990, 29.996, 60.0, 3599.0}},
        {{"-ts", "2024/1/1", "00:00:30"}, {29.996, 60.0, 3599.0, 3600.0, 3601.0}},
        {{"-ts", "2024/1/1", "00:00:30", "-span", "0.5"}, {29.996, 60.0}},
        {{"-ts", "2024/1/1", "00:00:00", "-span", "1"}, {0.0, 29.990, 29.996, 60.0, 3599.0}},
        {{"-span", "0.5"}, EPOCHS},  // no start: the end stays open
    };
    int k = 0;
    for (const Case& c : cases) {
        std::string out = "out" + std::to_string(k++) + ".obs";
        SCOPED_TRACE(out);
        std::vector<std::string> args = c.args;
        for (const std::string& a : {std::string("-o"), out, in}) args.push_back(a);
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(epochs_of(dir + "/" + out), c.written);
        EXPECT_EQ(rnxcheck::check_file(dir + "/" + out), "");
    }
}

// Epochs go out in time order; the files of a wild card come in the order
// of their names. Of hourly files named r9.obs and r10.obs, r10.obs (the
// later hour) is read first and r9.obs's epochs, all before the ones
// written, were left out without a word; a receiver time set back within
// one file the same. The epochs left out are said, per file.
TEST_F(Sorvane, EpochsBeforeThoseWrittenAreSaid) {
    write_fixture(dir + "/r9.obs", {0.0, 30.0, 60.0});
    write_fixture(dir + "/r10.obs", {3600.0, 3630.0});
    write_fixture(dir + "/back.obs", {0.0, 30.0, 20.0, 60.0});
    Result r = run({"-r", "rinex", "-o", "all.obs", "r*.obs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(epochs_of(dir + "/all.obs"), (std::vector<double>{3600.0, 3630.0}));
    EXPECT_NE(r.err.find("\nr9.obs: 3 observation epochs not written: earlier than an epoch "
                         "written before\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("r10.obs: "), std::string::npos) << r.err;
    Result b = run({"-r", "rinex", "-o", "b.obs", "back.obs"});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(epochs_of(dir + "/b.obs"), (std::vector<double>{0.0, 30.0, 60.0}));
    EXPECT_NE(b.err.find("back.obs: 1 observation epochs not written"), std::string::npos)
        << b.err;
    // in time order nothing is said
    Result t = run({"-r", "rinex", "-o", "t.obs", "r9.obs"});
    EXPECT_EQ(t.err.find("not written"), std::string::npos) << t.err;
}

// The GLONASS code-phase biases of a RINEX input's header go into the
// output's header; they were written as 0.000 (LARM0010.22O: -71.940 each).
TEST_F(Sorvane, GlonassCodePhaseBiasesCarried) {
    auto hl = [](const std::string& text, const char* label) {
        char s[96];
        snprintf(s, sizeof(s), "%-60.60s%-20s\n", text.c_str(), label);
        return std::string(s);
    };
    std::ofstream(dir + "/glo.rnx")
        << hl("     3.04           OBSERVATION DATA    R", "RINEX VERSION / TYPE")
        << hl("R    2 C1C L1C", "SYS / # / OBS TYPES")
        << hl(" C1C  -71.940 C1P    1.250 C2C  -71.940 C2P   -0.500", "GLONASS COD/PHS/BIS")
        << hl("  2024     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS")
        << hl("", "END OF HEADER")
        << "> 2024 01 01 00 00  0.0000000  0  1\n"
        << "R05  20000000.000 7 100000000.000 7\n";
    Result r = run({"-r", "rinex", "-o", "glo.out", "glo.rnx"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir + "/glo.out");
    std::string line, bias;
    while (std::getline(in, line)) {
        if (line.find("GLONASS COD/PHS/BIS") != std::string::npos) bias = line.substr(0, 60);
    }
    EXPECT_EQ(bias, " C1C  -71.940 C1P    1.250 C2C  -71.940 C2P   -0.500        ");
}

// Files that overlap give the epoch where one ends and the next begins
// once. Files of 0-60 s and 60-90 s (a receiver writing the boundary epoch
// into both) wrote the epoch of 60 s twice; the same file given twice, its
// last epoch. The epochs left out are said, per file.
TEST_F(Sorvane, OverlappingFilesWriteEachEpochOnce) {
    write_fixture(dir + "/a.obs", {0.0, 30.0, 60.0});
    write_fixture(dir + "/b.obs", {60.0, 90.0});
    Result r = run({"-r", "rinex", "-o", "ab.out", "*.obs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(epochs_of(dir + "/ab.out"), (std::vector<double>{0.0, 30.0, 60.0, 90.0}));
    EXPECT_NE(r.err.find("\nb.obs: 1 observation epochs not written: at the time of an epoch of "
                         "a file before\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(rnxcheck::check_file(dir + "/ab.out"), "");
    fs::copy_file(dir + "/a.obs", dir + "/a2.obs");
    Result t = run({"-r", "rinex", "-o", "ac.out", "a*.obs"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(epochs_of(dir + "/ac.out"), (std::vector<double>{0.0, 30.0, 60.0}));
    // the epochs of one file keep their times, whatever the others hold
    Result b = run({"-r", "rinex", "-o", "b.out", "b.obs"});
    EXPECT_EQ(epochs_of(dir + "/b.out"), (std::vector<double>{60.0, 90.0}));
    EXPECT_EQ(b.err.find("not written"), std::string::npos) << b.err;
}

namespace {

// A RINEX 3.04 GPS navigation file, one record per (PRN, hour of
// 2024-01-01, GPS week 2295), transmitted dt seconds after its toe, or with
// the transmission time not known (0.9999E9) when unknown is set.
std::string gps_nav_text(const std::vector<std::pair<int, int>>& recs, double dt,
                         bool unknown = false) {
    auto d19 = [](double v) {
        char s[32];
        snprintf(s, sizeof(s), "%19.12E", v);
        return std::string(s);
    };
    std::string text =
        "     3.04           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n";
    for (const auto& [prn, hour] : recs) {
        double v[29] = {};
        v[0] = 1e-4;
        v[3] = prn;  // IODE
        v[8] = 0.01;
        v[10] = 5153.7;
        v[11] = 86400.0 + 3600.0 * hour;  // toe: Monday
        v[21] = 2295.0;
        v[26] = prn;  // IODC
        v[27] = unknown ? 0.9999e9 : v[11] + dt;
        char id[32];
        snprintf(id, sizeof(id), "G%02d 2024 01 01 %02d 00 00", prn, hour);
        text += id;
        for (int i = 0; i < 29; i++) {
            if (i >= 3 && (i - 3) % 4 == 0) text += "\n    ";
            text += d19(v[i]);
        }
        text += "\n";
    }
    return text;
}

}  // namespace

// A navigation file of simulator records whose transmission time is
// written as 0.9999E9 ("not known"): a time window around their epochs
// keeps them. The records used to be timed 1653 weeks late, so the window
// ended the file at its first record and nothing was converted.
// A record given twice is written once; one that differs from it in any
// field (here its TGD, as a merged broadcast file holds two copies of a
// Galileo record with other group delays) is a record of its own. The
// replay check compared a few fields only and dropped such records (8 of
// a RINEX 4 day's Galileo records).
TEST_F(Sorvane, NavigationRecordsWrittenOnceUnlessAFieldDiffers) {
    const std::string text = gps_nav_text({{3, 2}}, 0.0);
    const std::string head = "END OF HEADER\n";
    const size_t b = text.find(head) + head.size();
    const std::string body = text.substr(b);
    // the sixth orbit line (accuracy, health, TGD, IODC): TGD is its third field
    std::string other = body;
    size_t line = 0;
    for (int k = 0; k < 6; k++) line = other.find('\n', line) + 1;
    other.replace(line + 4 + 2 * 19, 19, "-1.000000000000E-08");
    ASSERT_NE(other, body);
    std::ofstream(dir + "/twice.nav") << text << body << other;
    Result r = run({"-r", "rinex", "-n", "out.nav", "twice.nav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir + "/out.nav");
    std::string l;
    int n = 0;
    while (std::getline(in, l)) n += l.rfind("G03 ", 0) == 0;
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(contains(r.err, "1 navigation records not written: the same as one written before"))
        << r.err;
}

TEST_F(Sorvane, WindowKeepsRecordsOfUnknownTransmissionTime) {
    std::ofstream(dir + "/sim.nav") << gps_nav_text({{3, 2}, {5, 2}}, 0.0, true);
    Result r = run({"-r", "rinex", "-ts", "2024/1/1", "01:00:00", "-te", "2024/1/1", "03:00:00",
                    "-n", "out.nav", "sim.nav"});
    ASSERT_EQ(r.status, 0) << r.err;
    navset nav = nav_of(dir + "/out.nav");
    ASSERT_EQ(nav.eph.size(), 2u);
    for (const ephrec& e : nav.eph) {
        EXPECT_EQ(e.toe.time, gpst2time(2295, 93600.0).time);
        EXPECT_EQ(e.ttr.time, e.toc.time);  // written back as sent at the clock epoch
    }
}

// A navigation file with two GPS records around a one-hour window (the
// second sent after its end): the record of 10:00, within the two hours before
// the start that an ephemeris is kept, is written. The scan pass used to
// skip it as before the window, found no data in the file and the run
// ended "nothing converted". A record more than two hours before the start
// still gives nothing.
TEST_F(Sorvane, WindowKeepsTheEphemerisBeforeItsStart) {
    struct Case {
        int first_hour;
        int status;
    };
    for (const Case& c : {Case{10, 0}, Case{8, 1}}) {
        SCOPED_TRACE(c.first_hour);
        std::string in = "h" + std::to_string(c.first_hour) + ".nav";
        std::string out = "out" + std::to_string(c.first_hour) + ".nav";
        // each transmitted 2 minutes before its hour
        std::ofstream(dir + "/" + in) << gps_nav_text({{3, c.first_hour}, {3, 13}}, -120.0);
        Result r = run({"-r", "rinex", "-ts", "2024/1/1", "11:00:00", "-te", "2024/1/1",
                        "12:00:00", "-n", out, in});
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) continue;
        navset nav = nav_of(dir + "/" + out);
        ASSERT_EQ(nav.eph.size(), 1u);
        EXPECT_EQ(nav.eph[0].toe.time, gpst2time(2295, 86400.0 + 36000.0).time);
    }
}

// A navigation file lists its records satellite by satellite, each one's in
// time order: G03's record of 13:00, after the window end, is followed by
// G05's of 11:00, inside it. The window used to end the file at G03's and
// G05's record was lost (a broadcast file of a day kept its first satellite
// alone).
TEST_F(Sorvane, WindowReadsANavigationFileToItsEnd) {
    std::ofstream(dir + "/bysat.nav") << gps_nav_text({{3, 10}, {3, 13}, {5, 11}}, -120.0);
    Result r = run({"-r", "rinex", "-ts", "2024/1/1", "11:00:00", "-te", "2024/1/1", "12:00:00",
                    "-n", "out.nav", "bysat.nav"});
    ASSERT_EQ(r.status, 0) << r.err;
    navset nav = nav_of(dir + "/out.nav");
    std::vector<std::pair<int, double>> got;
    for (const ephrec& e : nav.eph) got.emplace_back(e.sat, timediff(e.toe, gpst2time(2295, 86400.0)));
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<int, double>> want = {{satno(SYS_GPS, 3), 36000.0},
                                                      {satno(SYS_GPS, 5), 39600.0}};
    EXPECT_EQ(got, want);
}

// A record the reader skips (here of a satellite number no system has, as
// a broadcast file's BeiDou PRNs above the table) after one past the window
// end carries no time of its own: it used to end the file with that past
// record's time, so that G05's record of 11:00 behind it was lost (a day's
// mixed RINEX 4 file with -te kept no QZSS and no NavIC record).
TEST_F(Sorvane, WindowGoesOnPastARecordTheReaderSkips) {
    std::string text = gps_nav_text({{3, 13}, {99, 13}, {5, 11}}, 0.0);
    std::ofstream(dir + "/skip.nav") << text;
    Result r = run({"-r", "rinex", "-ts", "2024/1/1", "10:00:00", "-te", "2024/1/1", "12:00:00",
                    "-n", "out.nav", "skip.nav"});
    ASSERT_EQ(r.status, 0) << r.err;
    navset nav = nav_of(dir + "/out.nav");
    ASSERT_EQ(nav.eph.size(), 1u);
    EXPECT_EQ(nav.eph[0].sat, satno(SYS_GPS, 5));
    EXPECT_EQ(timediff(nav.eph[0].toe, gpst2time(2295, 86400.0)), 39600.0);
}

// The SBP reader hands an epoch over when the next one begins, with that
// one's time. So the scan pass, stopped at the window end, leaves one begun:
// the conversion pass must not start with it (it used to be written first,
// and every epoch of the window after it dropped as going back in time).
// And the last epoch before the end must not be lost because the time it is
// handed over with lies at the end.
TEST_F(Sorvane, WindowedSbpLogKeepsItsEpochs) {
    std::string src = testutil::shared_data("raw/sbp/piksi-gps-glo.sbp");
    REQUIRE_SHARED(src);
    fs::copy_file(src, dir + "/p.sbp");
    Result all = run({"-o", "all.obs", "p.sbp"});
    ASSERT_EQ(all.status, 0) << all.err;
    const double ts[6] = {2018, 9, 25, 10, 33, 29}, te[6] = {2018, 9, 25, 10, 33, 59};
    Result win = run({"-ts", "2018/9/25", "10:33:29", "-te", "2018/9/25", "10:33:59", "-o",
                      "win.obs", "p.sbp"});
    ASSERT_EQ(win.status, 0) << win.err;
    EXPECT_EQ(rnxcheck::check_file(dir + "/win.obs"), "");
    // epochs as seconds after EP0 (epochs_of)
    const double from = timediff(epoch2time(ts), epoch2time(EP0)),
                 to = timediff(epoch2time(te), epoch2time(EP0));
    std::vector<double> want;
    for (double t : epochs_of(dir + "/all.obs")) {
        if (t >= from && t < to) want.push_back(t);
    }
    ASSERT_GE(want.size(), 20u);
    // each epoch of the window once, in order, the last one before the end
    // included (it is handed over with the next epoch's time)
    EXPECT_EQ(epochs_of(dir + "/win.obs"), want);
}

// A Javad log in the receiver's default time messages ([~~] and [GT], no
// [RD]) is dated by its own [GT] (GPS time): with no start time, or one a
// day early, every epoch of the log is converted at its time; the two logs
// of only C/N0 values give nothing.
TEST_F(Sorvane, JavadLogDatedByItsGpsTime) {
    std::string src = testutil::shared_data("raw/javad/greis-raw-2m.jps");
    REQUIRE_SHARED(src);
    fs::copy_file(src, dir + "/j.jps");
    Result r = run({"-r", "javad", "-o", "j.obs", "j.jps"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rnxcheck::check_file(dir + "/j.obs"), "");
    // [~~] 7211000 ms to 7329000 ms of GPS week 1003 + 1024 (2018/11/11),
    // one epoch per second; the log's first cycle has no [~~] and is cut
    const double first[6] = {2018, 11, 11, 2, 0, 11};
    const double t0 = timediff(epoch2time(first), epoch2time(EP0));
    std::vector<double> want;
    for (int k = 0; k < 119; k++) want.push_back(t0 + k);
    EXPECT_EQ(epochs_of(dir + "/j.obs"), want);
    // G03 of the first epoch: [RC] 0.074250288 s (x c) and [PC] cycles as
    // decoded by hand from the message bodies
    std::string obs = slurp(dir + "/j.obs");
    EXPECT_NE(obs.find("G03  22259676.348   116975396.6661"), std::string::npos);

    // a window start the day before (the log's local date) dates the log
    // no more: its [GT] does
    Result w = run({"-r", "javad", "-ts", "2018/11/10", "0:0:0", "-o", "w.obs", "j.jps"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(epochs_of(dir + "/w.obs"), want);

    for (const char* f : {"greis-reset.jps", "greis-test-defects.jps"}) {
        std::string in = testutil::shared_data(std::string("raw/javad/") + f);
        REQUIRE_SHARED(in);
        fs::copy_file(in, dir + "/" + f);
        Result n = run({"-r", "javad", "-o", "n.obs", f});
        EXPECT_EQ(n.status, 1) << f;
        EXPECT_NE(n.err.find("nothing converted"), std::string::npos) << f;
    }
}

// Header texts and position from the options, the observation kinds and
// frequencies, signal masks, excluded satellites, and the version.
TEST_F(Sorvane, HeaderAndSignals) {
    std::string in = dir + "/fix.obs";
    write_fixture(in);
    Result r = run({"-hm", "MK01", "-hn", "12345M001", "-ht", "GEODETIC", "-ho", "Ann//Agency",
                    "-hr", "R42/RECTYPE/5.1", "-ha", "A7/ANTTYPE/2", "-hp", "1//2/3",
                    "-hd", "1.5/0.25/-0.5", "-hc", "first comment", "-hc", "second comment",
                    "-o", "h.obs", in});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string h = dir + "/h.obs";
    EXPECT_EQ(hlines(h, "MARKER NAME"), std::vector<std::string>{"MK01"});
    EXPECT_EQ(hlines(h, "MARKER NUMBER"), std::vector<std::string>{"12345M001"});
    EXPECT_EQ(hlines(h, "MARKER TYPE"), std::vector<std::string>{"GEODETIC"});
    EXPECT_EQ(hlines(h, "OBSERVER / AGENCY"),
              std::vector<std::string>{"Ann                 Agency"});
    EXPECT_EQ(hlines(h, "REC # / TYPE / VERS"),
              std::vector<std::string>{"R42                 RECTYPE             5.1"});
    EXPECT_EQ(hlines(h, "ANT # / TYPE")[0].substr(0, 27), "A7                  ANTTYPE");
    EXPECT_EQ(hlines(h, "APPROX POSITION XYZ"),
              std::vector<std::string>{"        1.0000        2.0000        3.0000"});
    EXPECT_EQ(hlines(h, "ANTENNA: DELTA H/E/N"),
              std::vector<std::string>{"        1.5000        0.2500       -0.5000"});
    std::vector<std::string> com = hlines(h, "COMMENT");
    ASSERT_GE(com.size(), 2u);
    EXPECT_EQ(com[0], "first comment");
    EXPECT_EQ(com[1], "second comment");

    struct Case {
        std::vector<std::string> args;
        std::string types;  // the GPS types line
        int nsat;           // satellites in the first epoch
    };
    const Case cases[] = {
        {{}, "G    4 C1C L1C C2W L2W", 5},
        {{"-od", "-os"}, "G    8 C1C L1C D1C S1C C2W L2W D2W S2W", 5},
        {{"-f", "1"}, "G    2 C1C L1C", 5},
        {{"-mask", "GL1C"}, "G    2 C1C L1C", 5},
        {{"-mask", "GL2W,RL1C"}, "G    2 C2W L2W", 5},
        {{"-nomask", "GL2W,XL1C,GL"}, "G    2 C1C L1C", 5},
        {{"-x", "G03", "-x", "G99"}, "G    4 C1C L1C C2W L2W", 4},
        {{"-v", "4.02"}, "G    4 C1C L1C C2W L2W", 5},
    };
    int k = 0;
    for (const Case& c : cases) {
        std::string out = dir + "/t" + std::to_string(k++) + ".obs";
        SCOPED_TRACE(out);
        std::vector<std::string> args = c.args;
        for (const std::string& a : {std::string("-o"), out, in}) args.push_back(a);
        Result rc = run(args);
        ASSERT_EQ(rc.status, 0) << rc.err;
        EXPECT_EQ(hlines(out, "SYS / # / OBS TYPES"), std::vector<std::string>{c.types});
        obsset obs{};
        navset nav{};
        readrnx(out.c_str(), 1, "", &obs, &nav, nullptr);
        int n = 0;
        for (const obsrec& o : obs.data) n += timediff(o.time, obs.data[0].time) == 0.0;
        EXPECT_EQ(n, c.nsat);
    }
    EXPECT_EQ(hlines(dir + "/t7.obs", "RINEX VERSION / TYPE")[0].substr(0, 9), "     4.02");

    Result v2 = run({"-v", "2.11", "-o", "v2.obs", in});
    ASSERT_EQ(v2.status, 0) << v2.err;
    EXPECT_EQ(hlines(dir + "/v2.obs", "# / TYPES OF OBSERV"),
              std::vector<std::string>{"     4    C1    L1    P2    L2"});
    EXPECT_EQ(rnxcheck::check_file(dir + "/v2.obs"), "");

    Result g = run({"--glofcn", "1,,-8,x", "-o", "g.obs", in});
    EXPECT_EQ(g.status, 0);
    EXPECT_TRUE(contains(g.err, "GLONASS R03 fcn -8 out of range [-7 to 6]\n")) << g.err;
    EXPECT_TRUE(contains(g.err, "GLONASS R04 fcn invalid 'x'\n")) << g.err;
    EXPECT_FALSE(contains(g.err, "R01")) << g.err;
    EXPECT_FALSE(contains(g.err, "R02")) << g.err;
}

// Header comments beyond the header's 100 comment lines, or beyond 255
// characters, were dropped without a word: now they are said on standard
// error, and the comments that fit stay in the header.
TEST_F(Sorvane, HeaderCommentsThatDoNotFitAreSaid) {
    std::string in = dir + "/fix.obs";
    write_fixture(in);
    std::vector<std::string> args;
    for (int i = 0; i < 101; i++) {
        args.push_back("-hc");
        args.push_back("comment " + std::to_string(i));
    }
    for (const std::string& a : {std::string("-o"), std::string("c.obs"), in}) args.push_back(a);
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "comment not stored whole: comment 100\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "comment 99\n")) << r.err;
    std::vector<std::string> com = hlines(dir + "/c.obs", "COMMENT");
    ASSERT_EQ(com.size(), 100u);
    EXPECT_EQ(com[0], "comment 0");
    EXPECT_EQ(com[99], "comment 99");

    std::string longc(300, 'x');
    Result l = run({"-hc", longc, "-hc", std::string(255, 'y'), "-o", "l.obs", in});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_TRUE(contains(l.err, "comment cut to 255 characters: " + longc + "\n")) << l.err;
    EXPECT_FALSE(contains(l.err, "yyy")) << l.err;
}

// The header position of a log that carries its own: that position, unless
// -hp gives one, which then stands as given (like -hd and the -h texts).
TEST_F(Sorvane, GivenPositionWinsOverTheLogs) {
    std::string fix = dir + "/fix.obs";
    write_fixture(fix);
    std::string text = slurp(fix);
    const std::string zero = "        0.0000        0.0000        0.0000                  APPROX";
    const std::string own = "  3582105.2910   532589.7313  5232754.8054                  APPROX";
    size_t at = text.find(zero);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, zero.size(), own);
    std::string in = dir + "/own.obs";
    {
        FILE* fp = fopen(in.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(text.c_str(), fp);
        fclose(fp);
    }
    Result r = run({"-o", "a.obs", in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hlines(dir + "/a.obs", "APPROX POSITION XYZ"),
              std::vector<std::string>{"  3582105.2910   532589.7313  5232754.8054"});
    for (const char* v : {"3.04", "2.11"}) {
        SCOPED_TRACE(v);
        Result g = run({"-v", v, "-hp", "3582106.5/532590.25/5232755.75", "-hd", "1.5/0/0", "-o",
                        "b.obs", in});
        ASSERT_EQ(g.status, 0) << g.err;
        EXPECT_EQ(hlines(dir + "/b.obs", "APPROX POSITION XYZ"),
                  std::vector<std::string>{"  3582106.5000   532590.2500  5232755.7500"});
        EXPECT_EQ(hlines(dir + "/b.obs", "ANTENNA: DELTA H/E/N"),
                  std::vector<std::string>{"        1.5000        0.0000        0.0000"});
    }
}

// No output is ever written over an input, however it is named: the own
// name, another spelling, a hard link or a wild-card match of the input gets
// "_" appended; when that name is an input too, the run stops with status 1
// and touches nothing.
TEST_F(Sorvane, NeverOverwritesAnInput) {
    write_fixture(at("site.obs"));
    write_fixture(at("w/in1.obs"), {0.0, 30.0});
    write_fixture(at("w/in2.obs"), {60.0, 90.0});
    ASSERT_EQ(link((dir + "/site.obs").c_str(), (dir + "/alias.obs").c_str()), 0);
    const std::string site = slurp(dir + "/site.obs"), in2 = slurp(dir + "/w/in2.obs");
    struct Case {
        std::vector<std::string> args;
        std::string written;  // the file that received the output
    };
    const Case cases[] = {
        {{"site.obs"}, "site.obs_"},  // default name = the input's own name
        {{"-o", dir + "/./site.obs", "site.obs"}, "site.obs_"},
        {{"-o", "alias.obs", "site.obs"}, "alias.obs_"},
        {{"-o", "w/in2.obs", "w/in*.obs"}, "w/in2.obs_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(dir + "/site.obs"), site);
        EXPECT_EQ(slurp(dir + "/w/in2.obs"), in2);
        EXPECT_FALSE(epochs_of(dir + "/" + c.written).empty());
        fs::remove(dir + "/" + c.written);
    }
    // "site.obs_" is an input as well: nothing may be written.
    write_fixture(at("site.obs_"), {0.0});
    const std::string site_ = slurp(dir + "/site.obs_");
    Result r = run({"-o", "site.obs", "site.ob*"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "site.obs")) << r.err;
    EXPECT_EQ(slurp(dir + "/site.obs"), site);
    EXPECT_EQ(slurp(dir + "/site.obs_"), site_);
}

// The trace log "sorvane.trace" is created only when no such file exists;
// otherwise the trace goes to a new numbered file and the existing one is
// left as it was.
TEST_F(Sorvane, TraceFileNeverClobbered) {
    write_fixture(dir + "/fix.obs");
    Result r1 = run({"-trace", "3", "-o", "a.obs", "fix.obs"});
    EXPECT_EQ(r1.status, 0) << r1.err;
    std::string t1 = slurp(dir + "/sorvane.trace");
    EXPECT_TRUE(contains(t1, "convrnx")) << t1.substr(0, 200);
    EXPECT_FALSE(contains(r1.err, "trace file"));

    std::ofstream(dir + "/sorvane.trace") << "not the program's\n";
    for (int n = 1; n <= 2; n++) {
        Result r = run({"-trace", "2", "-o", "a.obs", "fix.obs"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string name = "sorvane_" + std::to_string(n) + ".trace";
        EXPECT_TRUE(contains(r.err, "trace file  : " + name + " (sorvane.trace exists)\n")) << r.err;
        EXPECT_TRUE(exists(name));
    }
    EXPECT_EQ(slurp(dir + "/sorvane.trace"), "not the program's\n");
}

// Started with standard error closed, the program still writes its RINEX
// file alone: none of its progress lines ("2024/01/01 ...: O=...") lands in
// the output or the trace file that took the closed descriptor's place.
TEST_F(Sorvane, ClosedStandardErrorLeavesTheOutputsClean) {
    write_fixture(dir + "/fix.obs");
    Result r = run({"-o", "a.obs", "fix.obs"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(contains(r.err, "O=")) << r.err;  // progress lines were written
    fs::path here = fs::current_path();
    fs::current_path(dir);
    int sb = run_stderr_closed(sorvane, {"-o", "b.obs", "fix.obs"});
    int sc = run_stderr_closed(sorvane, {"-trace", "2", "-o", "c.obs", "fix.obs"});
    fs::current_path(here);
    ASSERT_EQ(sb, 0);
    ASSERT_EQ(sc, 0);
    const std::string a = slurp(dir + "/a.obs"), b = slurp(dir + "/b.obs");
    EXPECT_FALSE(contains(b, "O=")) << b.substr(0, 400);
    EXPECT_EQ(epochs_of(dir + "/b.obs"), EPOCHS);
    // the same file but for the time of the run on the program line
    EXPECT_EQ(hlines(dir + "/b.obs", "END OF HEADER").size(), 1u);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_FALSE(contains(slurp(dir + "/sorvane.trace"), "O="));
    EXPECT_FALSE(contains(slurp(dir + "/c.obs"), "O="));
}

// Runs that fail say so and end with status 1: no input, an input that is
// not a RINEX file, an input that is no regular file (a directory, a pipe),
// an output that cannot be created, an output whose
// records cannot be written (file size limit).
TEST_F(Sorvane, FailuresEndWithStatus1) {
    write_fixture(dir + "/fix.obs");
    std::ofstream(dir + "/junk.obs") << "this is no RINEX file\n";
    std::ofstream(dir + "/plain") << "x";
    // Inputs that cannot be read twice (scan, then conversion): a directory,
    // and a pipe with no writer (whose second reading would wait forever).
    ASSERT_EQ(mkdir((dir + "/adir.obs").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.obs").c_str(), 0600), 0);
    // The last line repeats the reason (progress lines overwrite it on a
    // terminal).
    auto lastline = [](const std::string& err) {
        std::vector<std::string> l = rnxcheck::lines_of(err);
        return l.empty() ? std::string() : l.back();
    };
    struct Case {
        std::vector<std::string> args;
        const char* file;  // named in the reason
    };
    const Case cases[] = {
        {{"missing.obs"}, "missing.obs"},
        {{"-o", "j.obs", "junk.obs"}, "junk.obs"},
        {{"-o", "plain/x.obs", "fix.obs"}, "plain/x.obs"},
        {{"-o", "d.obs", "adir.obs"}, "adir.obs"},
        {{"-o", "p.obs", "pipe.obs"}, "pipe.obs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        std::string last = lastline(r.err);
        EXPECT_EQ(last.rfind("conversion failed: ", 0), 0u) << r.err;
        EXPECT_TRUE(contains(last, c.file)) << r.err;
    }
    // the reason is the file's own, not a summary that says it could not
    // be opened (it was, and held no RINEX header); of a wild card that
    // matches only such files, every one is named and the summary follows
    EXPECT_EQ(lastline(run({"-o", "j.obs", "junk.obs"}).err),
              "conversion failed: no rinex file: junk.obs");
    std::ofstream(dir + "/junk2.obs") << "nor is this\n";
    Result w = run({"-r", "rinex", "-o", "j.obs", "junk*.obs"});
    EXPECT_EQ(w.status, 1);
    EXPECT_TRUE(contains(w.err, "no rinex file: junk.obs\n")) << w.err;
    EXPECT_TRUE(contains(w.err, "no rinex file: junk2.obs\n")) << w.err;
    EXPECT_EQ(lastline(w.err), "conversion failed: no input file could be read: junk*.obs");
    EXPECT_FALSE(exists("j.obs"));
    EXPECT_FALSE(exists("d.obs"));
    EXPECT_FALSE(exists("p.obs"));

    // Writes beyond 2000 bytes fail (EFBIG): the header fits, the records not.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit lim = old;
    lim.rlim_cur = 2000;
    void (*oldsig)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    Result r = run({"-o", "big.obs", "fix.obs"});
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lastline(r.err).rfind("conversion failed: ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(lastline(r.err), "big.obs")) << r.err;
    // the records were lost, not the final header
    EXPECT_TRUE(contains(r.err, "file write error: big.obs")) << r.err;
    EXPECT_FALSE(contains(r.err, "header rewrite error")) << r.err;
}

// A wild card is taken with up to 1024 matches; one matching more is refused
// with its path, not cut to the first 1024 names: here the one file with
// observations sorts last and would be left out.
TEST_F(Sorvane, WildCardMatchingTooManyFilesIsRefused) {
    at("pieces/z.obs");
    write_fixture(dir + "/pieces/z.obs");
    auto piece = [&](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pieces/a%04d.obs", i);
        std::ofstream(dir + name).flush();
    };
    for (int i = 0; i < 1023; i++) piece(i);
    Result r = run({"-o", "all.obs", "pieces/*.obs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rnxcheck::with_label(slurp(dir + "/all.obs"), "TIME OF FIRST OBS").size(), 1u);
    piece(1023);
    r = run({"-o", "more.obs", "pieces/*.obs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "more than 1024 input files match pieces/*.obs")) << r.err;
    EXPECT_FALSE(exists("more.obs"));
}

// An input path of MAXPATH characters or more is refused by its length: cut
// to the path buffer it named another file, and the run said "no input
// file" of a file that is there.
TEST_F(Sorvane, InputPathTooLongSaysSo) {
    write_fixture(dir + "/fix.obs");
    std::string d = dir;
    while (d.size() < (size_t)MAXPATH) {
        d += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    }
    std::string in = d + "/fix.obs";
    ASSERT_EQ(symlink((dir + "/fix.obs").c_str(), in.c_str()), 0);
    Result r = run({"-o", dir + "/out.obs", in});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "input path too long (" + std::to_string(in.size()) + " characters)"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "no input file")) << r.err;
    EXPECT_FALSE(exists("out.obs"));
}

// Receiver options longer than their 255-character buffer are refused: cut
// to it, the last word was lost or read as another value ("-STA=123" as
// "-STA=1") without a word. 255 characters are taken.
TEST_F(Sorvane, ReceiverOptionsBeyondTheirBufferAreRefused) {
    write_fixture(dir + "/fix.obs");
    const std::string word = "-STA=123";
    Result ok = run({"-ro", std::string(255 - word.size(), ' ') + word, "-o", dir + "/a.obs",
                     dir + "/fix.obs"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(exists("a.obs"));
    Result r = run({"-ro", std::string(256 - word.size(), ' ') + word, "-o", dir + "/b.obs",
                    dir + "/fix.obs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "receiver options too long (256 characters, at most 255)")) << r.err;
    EXPECT_FALSE(exists("b.obs"));
}

// An output that received nothing is removed only when this run created it:
// a navigation file that was there before is kept (its old content
// replaced by a header), a symbolic link and its target stay, a new file
// goes. A pipe as output keeps the stream as written and is no failure.
TEST_F(Sorvane, EmptyOutputsRemovedOnlyWhenCreated) {
    write_fixture(dir + "/fix.obs");
    std::ofstream(dir + "/old.nav") << "an older file\n";
    std::ofstream(dir + "/tgt.nav") << "a linked file\n";
    ASSERT_EQ(symlink((dir + "/tgt.nav").c_str(), (dir + "/lnk.nav").c_str()), 0);
    struct Case {
        const char* nav;
        bool kept;
    };
    const Case cases[] = {{"old.nav", true}, {"lnk.nav", true}, {"fresh.nav", false}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nav);
        std::string out = "o" + std::to_string(k++) + ".obs";
        Result r = run({"-o", out, "-n", c.nav, "fix.obs"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(epochs_of(dir + "/" + out), EPOCHS);
        EXPECT_EQ(exists(c.nav), c.kept);
        if (c.kept) {
            EXPECT_EQ(rnxcheck::check_file(dir + "/" + c.nav), "");
        }
    }
    struct stat st;
    ASSERT_EQ(lstat((dir + "/lnk.nav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // a pipe: the header and the records once, the pipe left in place
    std::string fifo = dir + "/obs.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    Result r = run({"-o", fifo, "fix.obs"});
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(rd, buf, sizeof(buf))) > 0;) got.append(buf, (size_t)n);
    close(rd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "header rewrite error")) << r.err;
    EXPECT_EQ(std::count(got.begin(), got.end(), '>'), (long)EPOCHS.size());
    EXPECT_EQ(rnxcheck::with_label(got, "END OF HEADER").size(), 1u);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // a writable file in a directory that takes no new files (holds back
    // only a process without privileges)
    if (geteuid() != 0) {
        std::string ro = dir + "/ro";
        fs::create_directories(ro);
        std::ofstream(ro + "/f.obs") << "";
        chmod(ro.c_str(), 0555);
        Result rr = run({"-o", "ro/f.obs", "fix.obs"});
        chmod(ro.c_str(), 0755);
        EXPECT_EQ(rr.status, 0) << rr.err;
        EXPECT_EQ(epochs_of(ro + "/f.obs"), EPOCHS);
    }
}

// Two outputs that name one file (the same name, another spelling, a hard
// link) are refused before anything is read or written: status 1 and a
// message naming both.
TEST_F(Sorvane, TwoOutputsInOneFileRefused) {
    write_fixture(dir + "/fix.obs");
    std::ofstream(dir + "/a.obs") << "keep me\n";
    ASSERT_EQ(link((dir + "/a.obs").c_str(), (dir + "/b.obs").c_str()), 0);
    fs::create_directories(dir + "/sub");
    struct Case {
        std::vector<std::string> args;
        const char* msg;
    };
    const Case cases[] = {
        {{"-o", "x.obs", "-n", "x.obs"}, "x.obs (-o) and x.obs (-n)"},
        {{"-o", "x.obs", "-n", "./x.obs"}, "x.obs (-o) and ./x.obs (-n)"},
        {{"-o", "x.obs", "-s", "sub/../x.obs"}, "x.obs (-o) and sub/../x.obs (-s)"},
        {{"-n", "a.obs", "-g", "b.obs"}, "a.obs (-n) and b.obs (-g)"},
        {{"-d", "sub", "-o", "x.obs", "-n", "sub/x.obs"}, "sub/x.obs (-o) and sub/x.obs (-n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        std::vector<std::string> args = c.args;
        args.push_back("fix.obs");
        Result r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("two outputs name the same file: ") + c.msg + "\n");
        EXPECT_FALSE(exists("x.obs"));
        EXPECT_FALSE(exists("sub/x.obs"));
        EXPECT_EQ(slurp(dir + "/a.obs"), "keep me\n");
    }
}

// RTCM 2 streams without observation messages say so; with nothing at all
// written the run fails with that reason and leaves no file. A stream of
// ephemerides alone writes its navigation file, says that it had no
// observation data (on a line of its own) and succeeds.
TEST_F(Sorvane, NoObservationData) {
    std::string r2 = testutil::shared_data("raw/rtcm2/naujoks-rtcm2.rtcm2");
    std::string eph = testutil::shared_data("raw/rtcm3/with_reference/EPH/msg1019.rtcm3");
    REQUIRE_SHARED(r2);
    REQUIRE_SHARED(eph);
    fs::copy_file(r2, dir + "/n.rtcm2");
    fs::copy_file(eph, dir + "/e.rtcm3");
    Result r = run({"-tr", "2011/3/10", "17:00:00", "n.rtcm2"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> l = rnxcheck::lines_of(r.err);
    EXPECT_TRUE(std::count(l.begin(), l.end(), "no observation data in n.rtcm2")) << r.err;
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "conversion failed: nothing converted from n.rtcm2") << r.err;
    for (const char* f : {"n.obs", "n.nav", "n.sbs"}) EXPECT_FALSE(exists(f)) << f;

    Result e = run({"-tr", "2021/2/3", "0:0:0", "e.rtcm3"});
    EXPECT_EQ(e.status, 0) << e.err;
    l = rnxcheck::lines_of(e.err);
    EXPECT_TRUE(std::count(l.begin(), l.end(), "no observation data in e.rtcm3")) << e.err;
    EXPECT_FALSE(exists("e.obs"));
    EXPECT_TRUE(exists("e.nav"));
}

// "-y" removes the records of the system its letter names, and only those:
// the letters were taken as bit numbers in the order of the system letters
// (G R E J S C I), so -y R removed SBAS, -y E GLONASS, -y J Galileo and
// -y S QZSS. The ESBC hour holds GPS, GLONASS, Galileo, BeiDou and SBAS.
TEST_F(Sorvane, SystemRemovedByItsLetter) {
    std::string in = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    REQUIRE_SHARED(in);
    const struct {
        const char* letter;
        int sys;
    } cases[] = {{"G", SYS_GPS}, {"R", SYS_GLO}, {"E", SYS_GAL}, {"S", SYS_SBS}, {"C", SYS_BDS}};
    const int all = SYS_GPS | SYS_GLO | SYS_GAL | SYS_SBS | SYS_BDS;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        std::string out = dir + "/y" + c.letter + ".obs";
        Result r = run({"-y", c.letter, "-o", out, in});
        ASSERT_EQ(r.status, 0) << r.err;
        obsset obs{};
        navset nav{};
        readrnx(out.c_str(), 1, "", &obs, &nav, nullptr);
        int systems = 0;
        for (const obsrec& o : obs.data) systems |= satsys(o.sat, nullptr);
        EXPECT_EQ(systems, all & ~c.sys);
    }
}

// Observations of a selected system that the output version has none of
// (Galileo below 2.11, BeiDou below 2.12 and at 3.00, QZSS below 3.02) were
// left out without a word. Now each such system met in the input is said,
// with the first version on that holds it; one the user removed with -y is
// not.
TEST_F(Sorvane, ObservationsTheVersionCannotHoldAreSaid) {
    std::string in = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    REQUIRE_SHARED(in);
    auto said = [&](const char* sys, const char* ver, const char* need) {
        return in + ": " + sys + " observations not written: RINEX " + ver + " has no " + sys +
               " observations (-v " + need + " or later)\n";
    };
    auto systems = [&](const std::string& path) {
        obsset obs{};
        navset nav{};
        readrnx(path.c_str(), 1, "", &obs, &nav, nullptr);
        int sys = 0;
        for (const obsrec& o : obs.data) sys |= satsys(o.sat, nullptr);
        return sys;
    };
    Result r211 = run({"-v", "2.11", "-o", "o211.obs", in});
    ASSERT_EQ(r211.status, 0) << r211.err;
    EXPECT_TRUE(contains(r211.err, said("BeiDou", "2.11", "2.12"))) << r211.err;
    EXPECT_FALSE(contains(r211.err, "Galileo observations")) << r211.err;
    EXPECT_EQ(systems(dir + "/o211.obs") & SYS_BDS, 0);
    Result r210 = run({"-v", "2.10", "-o", "o210.obs", in});
    ASSERT_EQ(r210.status, 0) << r210.err;
    EXPECT_TRUE(contains(r210.err, said("Galileo", "2.10", "2.11"))) << r210.err;
    EXPECT_TRUE(contains(r210.err, said("BeiDou", "2.10", "2.12"))) << r210.err;
    // 3.00 has no BeiDou though 2.12 has
    Result r300 = run({"-v", "3.00", "-o", "o300.obs", in});
    ASSERT_EQ(r300.status, 0) << r300.err;
    EXPECT_TRUE(contains(r300.err, said("BeiDou", "3.00", "3.01"))) << r300.err;
    // removed by the user: nothing to say
    Result ry = run({"-v", "2.11", "-y", "C", "-o", "oy.obs", in});
    ASSERT_EQ(ry.status, 0) << ry.err;
    EXPECT_FALSE(contains(ry.err, "observations not written")) << ry.err;
    Result r304 = run({"-v", "3.04", "-o", "o304.obs", in});
    ASSERT_EQ(r304.status, 0) << r304.err;
    EXPECT_FALSE(contains(r304.err, "observations not written")) << r304.err;
    EXPECT_NE(systems(dir + "/o304.obs") & SYS_BDS, 0);
}

// A Hemisphere receiver's RTCM 3 log carries every GPS satellite twice per
// second: as MSM4 and as legacy 1004. The two kinds' lock-time indicators are
// on different scales (4 and 7 bits); tracking is continuous through the log
// (each kind alone shows no drop), so no phase after the first epoch may
// carry a slip. Mixing the scales flagged every satellite of every MSM
// epoch.
TEST_F(Sorvane, RtcmLegacyAndMsmOfOneSatelliteFlagNoFalseSlips) {
    std::string in = testutil::shared_data("raw/rtcm3/swiftnav/hemi.rtcm");
    REQUIRE_SHARED(in);
    std::string out = dir + "/hemi.obs";
    Result r = run({"-r", "rtcm3", "-tr", "2019/01/01", "00:00:00", "-o", out, in});
    ASSERT_EQ(r.status, 0) << r.err;
    obsset obs{};
    navset nav{};
    readrnx(out.c_str(), 1, "", &obs, &nav, nullptr);
    ASSERT_FALSE(obs.data.empty());
    const gnsstime first = obs.data.front().time;
    int phases = 0, slips = 0;
    for (const obsrec& o : obs.data) {
        if (satsys(o.sat, nullptr) != SYS_GPS || timediff(o.time, first) < 0.5) continue;
        for (int k = 0; k < NSLOT; k++) {
            if (o.cp[k] == 0.0) continue;
            phases++;
            slips += o.lli[k] & 1;
        }
    }
    EXPECT_GT(phases, 200);  // 6 s of 10 satellites, two signals, two kinds
    EXPECT_EQ(slips, 0);
}

// A slot option of the SBF decoder that rejects the signal a receiver
// sends as its main one (L1 C/A) drops that signal only: the L2 P(Y) and
// L2C given relative to it keep every satellite and value of the run
// without the option (they used to vanish with it, all GPS with them).
TEST_F(Sorvane, SbfSlotOptionDropsOnlyTheSignalItRejects) {
    std::string in = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(in);
    fs::copy_file(in, dir + "/log.sbf");
    Result a = run({"-o", "all.obs", "log.sbf"});
    ASSERT_EQ(a.status, 0) << a.err;
    Result b = run({"-ro", "-GL1W", "-o", "gl1w.obs", "log.sbf"});
    ASSERT_EQ(b.status, 0) << b.err;
    obsset all{}, gl1w{};
    navset nav{};
    readrnx((dir + "/all.obs").c_str(), 1, "", &all, &nav, nullptr);
    readrnx((dir + "/gl1w.obs").c_str(), 1, "", &gl1w, &nav, nullptr);
    auto slot_of = [](const obsrec& o, uint8_t code) {
        for (int j = 0; j < NSLOT; j++) {
            if (o.code[j] == code) return j;
        }
        return -1;
    };
    int l2 = 0;
    for (const obsrec& o : all.data) {
        if (satsys(o.sat, nullptr) != SYS_GPS) continue;
        if (slot_of(o, CODE_L2W) < 0 && slot_of(o, CODE_L2L) < 0) continue;  // L1 C/A alone
        const obsrec* q = nullptr;
        for (const obsrec& p : gl1w.data) {
            if (p.sat == o.sat && std::fabs(timediff(p.time, o.time)) < 1e-6) q = &p;
        }
        ASSERT_NE(q, nullptr) << "sat " << int(o.sat);
        EXPECT_LT(slot_of(*q, CODE_L1C), 0);
        for (uint8_t c : {CODE_L2W, CODE_L2L}) {
            const int i = slot_of(o, c), k = slot_of(*q, c);
            if (i < 0) continue;
            ASSERT_GE(k, 0);
            EXPECT_EQ(q->pr[k], o.pr[i]);
            EXPECT_EQ(q->cp[k], o.cp[i]);
            l2++;
        }
    }
    EXPECT_GE(l2, 100);  // 12 satellites, 12 epochs
}

// An SBF log cut inside an epoch (its MeasEpoch read, its MeasExtra cut
// short, no EndOfMeas) keeps every epoch before the cut and the cut one;
// the epoch left open at the end of the scan pass used to come out first in
// the conversion pass, and the earlier epochs were then dropped as going
// back in time (1 epoch of 6). The cut log followed by the rest of the log,
// as two inputs, gives every epoch of the whole log once, and so does the
// log without its EndOfMeas blocks.
TEST_F(Sorvane, SbfLogCutInsideAnEpoch) {
    std::string in = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(in);
    const std::string bytes = slurp(in);
    // blocks by their header: "$@", CRC, ID (13-bit number), Length, TOW (ms)
    auto u2 = [&](size_t i) { return (unsigned)(uint8_t)bytes[i] | (unsigned)(uint8_t)bytes[i + 1] << 8; };
    auto u4 = [&](size_t i) { return u2(i) | u2(i + 2) << 16; };
    std::vector<unsigned> tows;  // of the MeasEpoch blocks (4027)
    std::string noend;           // the log without its EndOfMeas blocks (5922)
    size_t cut = 0, from = 0;
    int nextra = 0;
    for (size_t i = 0; i + 12 <= bytes.size(); i++) {
        if (bytes[i] != '$' || bytes[i + 1] != '@') continue;
        const unsigned id = u2(i + 4) & 0x1FFF, len = u2(i + 6);
        if (len < 8 || len % 4 || i + len > bytes.size()) continue;
        if (id == 4027) tows.push_back(u4(i + 8));
        if (id == 4000 && ++nextra == 6) cut = i + 10;  // inside the 6th MeasExtra
        if (id == 5922) {
            noend += bytes.substr(from, i - from);
            from = i + len;
        }
        i += len - 1;
    }
    noend += bytes.substr(from);
    ASSERT_EQ(tows.size(), 12u);
    ASSERT_GT(cut, 0u);
    const size_t start = bytes.rfind("$@", cut - 1);  // the cut block
    {
        std::ofstream(dir + "/part1.sbf", std::ios::binary) << bytes.substr(0, cut);
        std::ofstream(dir + "/part2.sbf", std::ios::binary) << bytes.substr(start);
        std::ofstream(dir + "/noend.sbf", std::ios::binary) << noend;
    }
    auto tows_of = [&](const std::string& obsfile) {
        obsset obs{};
        navset nav{};
        readrnx((dir + "/" + obsfile).c_str(), 1, "", &obs, &nav, nullptr);
        std::vector<unsigned> v;
        for (const obsrec& o : obs.data) {
            unsigned ms = (unsigned)std::lround(time2gpst(o.time, nullptr) * 1000.0);
            if (v.empty() || v.back() != ms) v.push_back(ms);
        }
        return v;
    };
    Result a = run({"-o", "cut.obs", "part1.sbf"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(tows_of("cut.obs"), std::vector<unsigned>(tows.begin(), tows.begin() + 6));
    Result b = run({"-o", "both.obs", "part*.sbf"});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(tows_of("both.obs"), tows);
    // a log that never holds the epoch-end block leaves its last epoch open
    Result c = run({"-o", "noend.obs", "noend.sbf"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(tows_of("noend.obs"), tows);
}

// Epochs of which the selection keeps no record write nothing: no system
// left, every satellite excluded, no frequency. Such a run converts nothing
// (it used to keep an observation file of headers, first and last times
// set, without one epoch, and to end with status 0).
TEST_F(Sorvane, NothingSelectedNothingWritten) {
    write_fixture(dir + "/fix.obs");
    const std::vector<std::vector<std::string>> cases = {
        {"-y", "G"},
        {"-x", "G01", "-x", "G02", "-x", "G03", "-x", "G04", "-x", "G05"},
        {"-f", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        std::vector<std::string> args = c;
        for (const char* a : {"-o", "out.obs", "fix.obs"}) args.push_back(a);
        Result r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<std::string> l = rnxcheck::lines_of(r.err);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), "conversion failed: nothing converted from fix.obs") << r.err;
        EXPECT_FALSE(exists("out.obs"));
    }
    // one satellite left: its epochs are written
    Result r = run({"-x", "G01", "-x", "G02", "-x", "G03", "-x", "G04", "-o", "g5.obs", "fix.obs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(epochs_of(dir + "/g5.obs"), EPOCHS);
}

// A compact (Hatanaka) RINEX file given as RINEX is refused with its reason:
// its header reads like a RINEX one, but its records are differences, and
// reading them as observations wrote garbage (all "G03", values of the
// difference text) with status 0.
TEST_F(Sorvane, CompactRinexRefused) {
    std::string crx = testutil::shared_data("rinex/crinex_pairs/ACOR00ESP_R_20213550000_01D_30S_MO.crx");
    std::string rnx = testutil::shared_data("rinex/crinex_pairs/ACOR00ESP_R_20213550000_01D_30S_MO.rnx");
    REQUIRE_SHARED(crx);
    REQUIRE_SHARED(rnx);
    fs::copy_file(crx, dir + "/a.crx");
    fs::copy_file(rnx, dir + "/a.rnx");
    Result r = run({"-r", "rinex", "-o", "c.obs", "a.crx"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> l = rnxcheck::lines_of(r.err);
    EXPECT_TRUE(std::count(l.begin(), l.end(), "compact rinex file, decompress it first: a.crx"))
        << r.err;
    EXPECT_EQ(l.back(), "conversion failed: compact rinex file, decompress it first: a.crx") << r.err;
    EXPECT_FALSE(exists("c.obs"));
    // the plain file of the pair converts
    Result p = run({"-o", "p.obs", "a.rnx"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(rnxcheck::check_file(dir + "/p.obs"), "");
}

// A compressed or compact file among the files of a wild card was refused
// with its message, but the run ended with status 0 and the output lacked
// its data; given alone, such a file fails the run. Now the other files are
// still converted, and the run fails with the count of files refused.
TEST_F(Sorvane, CompressedFilesOfAWildCardFailTheRun) {
    fs::create_directory(dir + "/w");
    write_fixture(dir + "/w/a.obs");
    // a gzip stream's magic and method, and a compact RINEX version line
    std::string gz = std::string("\x1f\x8b\x08", 3) + std::string(61, '\0');
    std::string crx = std::string("1.0                 COBSERVATION DATA") + std::string(23, ' ') +
                      "CRINEX VERS   / TYPE\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"b.obs.gz", gz},
                                     std::pair<std::string, std::string>{"c.obs", crx}}) {
        std::ofstream(dir + "/w/" + name, std::ios::binary) << text;
    }
    Result r = run({"-r", "rinex", "-o", "w.obs", "w/*"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> l = rnxcheck::lines_of(r.err);
    for (const char* m : {"compressed file, decompress it first: w/b.obs.gz",
                          "compact rinex file, decompress it first: w/c.obs"}) {
        EXPECT_TRUE(std::count(l.begin(), l.end(), m)) << m << "\n" << r.err;
    }
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "conversion failed: 2 of the 3 files of w/* not converted: compressed "
                        "or compact, decompress them first") << r.err;
    EXPECT_EQ(epochs_of(dir + "/w.obs"), EPOCHS);  // the plain file's, all of them
    // the plain file alone converts as before
    Result p = run({"-r", "rinex", "-o", "a.obs", "w/a*"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(epochs_of(dir + "/a.obs"), EPOCHS);
    // so does a file among them that cannot be opened (a link to nothing)
    fs::create_directory(dir + "/u");
    write_fixture(dir + "/u/a.obs");
    fs::create_symlink(dir + "/none.obs", dir + "/u/b.obs");
    Result u = run({"-r", "rinex", "-o", "u.obs", "u/*"});
    EXPECT_EQ(u.status, 1) << u.err;
    l = rnxcheck::lines_of(u.err);
    EXPECT_TRUE(std::count(l.begin(), l.end(), "rinex open error: u/b.obs")) << u.err;
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "conversion failed: 1 of the 2 files of u/* not converted: they could "
                        "not be opened") << u.err;
    EXPECT_EQ(epochs_of(dir + "/u.obs"), EPOCHS);
}

// A RINEX input whose epochs are in UTC ("GLO") or BeiDou time ("BDT") is
// written in GPS time, the time its output header states: the epochs move
// by the 18 leap seconds of 2024 or by the 14 s of BeiDou time; Galileo
// time is GPS time.
TEST_F(Sorvane, RinexInputTimeSystemWrittenInGpsTime) {
    const std::vector<double> epochs = {0.0, 30.0, 60.0};
    const struct {
        const char* tsys;
        double shift;
    } cases[] = {{"GLO", 18.0}, {"BDT", 14.0}, {"GAL", 0.0}, {"GPS", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tsys);
        std::string in = dir + "/in_" + c.tsys + ".rnx";
        write_fixture(in, epochs);
        std::string text = slurp(in);
        size_t p = text.find("TIME OF FIRST OBS");
        ASSERT_NE(p, std::string::npos);
        p = text.rfind('\n', p) + 1;  // start of the line: system at columns 49-51
        text.replace(p + 48, 3, c.tsys);
        FILE* fp = fopen(in.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(text.c_str(), fp);
        fclose(fp);
        std::string out = std::string("out_") + c.tsys + ".obs";
        Result r = run({"-r", "rinex", "-o", out, in});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<double> want;
        for (double s : epochs) want.push_back(s + c.shift);
        EXPECT_EQ(epochs_of(dir + "/" + out), want);
        std::vector<std::string> l = hlines(dir + "/" + out, "TIME OF FIRST OBS");
        ASSERT_EQ(l.size(), 1u);
        EXPECT_NE(l[0].find("GPS"), std::string::npos) << l[0];
    }
}
