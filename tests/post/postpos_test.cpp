// Post-processing driver: whole runs on recorded and simulated data, the
// forward/backward combination on hand-made stores, time-mark lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/frames.h"
#include "core/gzip.h"
#include "post/postpos.h"
#include "post/postpos_state.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "orbit/sbascorr.h"
#include "post/sysopts.h"
#include "core/platform.h"
#include "testutil.h"
#include "core/timesys.h"
#include "rtcm_testutil.h"
#include "tmpdir_fixture.h"

// Hooks of the program: messages are collected for the tests.
static std::vector<std::string> g_msgs;
int showmsg(const char* format, ...) {
    char buff[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buff, sizeof(buff), format, ap);
    va_end(ap);
    if (buff[0]) g_msgs.push_back(buff);
    return 0;
}
void settspan(gnsstime, gnsstime) {}
void settime(gnsstime) {}

namespace {

struct solline {
    int week;
    double tow;
    double r[3];
    int q;
};

// Reads the solution lines of an ECEF file written with GPS week/tow times.
std::vector<solline> readsols(const std::string& path, int* nheader = nullptr) {
    std::vector<solline> out;
    std::ifstream in(path);
    std::string line;
    int nh = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '%') {
            nh++;
            continue;
        }
        std::istringstream ss(line);
        solline s{};
        if (ss >> s.week >> s.tow >> s.r[0] >> s.r[1] >> s.r[2] >> s.q) out.push_back(s);
    }
    if (nheader) *nheader = nh;
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

solopt ecefopt() {
    solopt s = solopt_default;
    s.solformat = 1;
    s.timeform = 0;
    s.timendec = 3;
    return s;
}

filopt nofiles() { return filopt{}; }

gnsstime cal(double y, double m, double d, double h, double mi, double sec) {
    const double ep[6] = {y, m, d, h, mi, sec};
    return epoch2time(ep);
}

double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

class PostposTest : public TmpDirTest {
protected:
    void SetUp() override {
        TmpDirTest::SetUp();
        g_msgs.clear();
    }
    // Two rovers of a list from set A's hour (obs): AAAA.rnx with every
    // epoch, BBBB.rnx with those from 00:30 on.
    void writerovers(const std::string& obs) {
        std::string text = slurp(obs);
        size_t h = text.find("END OF HEADER");
        ASSERT_NE(h, std::string::npos);
        h = text.find('\n', h) + 1;
        size_t half = text.find("> 2020 06 25 00 30 00");
        ASSERT_NE(half, std::string::npos);
        write("AAAA.rnx", text);
        write("BBBB.rnx", text.substr(0, h) + text.substr(half));
    }
    bool saw(const std::string& text) const {
        for (const auto& m : g_msgs) {
            if (m.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // A header block in the observations (event flag 4 at 00:29:45, before
    // ESBC's 00:30 epoch) holding the one header line given.
    static std::string flag4(const std::string& headerline) {
        return "> 2020 06 25 00 29 45.0000000  4  1\n" + headerline;
    }
    // An "ANTENNA: DELTA H/E/N" header line of height h (east, north 0).
    static std::string deltaline(const char* h) {
        std::string l = std::string(14 - strlen(h), ' ') + h + "        0.0000        0.0000";
        l.resize(60, ' ');
        return l + "ANTENNA: DELTA H/E/N\n";
    }
    // DGPS of GPS with no dynamics, the base at its header position and the
    // antenna of receiver ant (0 rover, 1 base) from its file ("*"), in one
    // direction of processing: each solution's time of week and its offset
    // east/north/up from ESBC's header position.
    struct enusol {
        double tow, enu[3];
    };
    std::vector<enusol> esbcdgps(const char* const* in, int soltype, int ant,
                                 const std::string& name, const std::string& rcvant = "") {
        prcopt popt = prcopt_default;
        popt.posmode = PMODE_DGPS;
        popt.soltype = soltype;
        popt.navsysbits = SYS_GPS;
        popt.dynamics = 0;
        popt.ant2postype = POSOPT_RINEX;
        copystr(popt.anttype[ant], "*");
        solopt sopt = ecefopt();
        filopt fopt = nofiles();
        copystr(fopt.rcvantfile, rcvant.c_str());
        std::string out = path(name + ".pos");
        path(name + "_events.pos");
        EXPECT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 3,
                          out.c_str(), "", ""),
                  0);
        const double apx[3] = {3582105.2910, 532589.7313, 5232754.8054};
        double pos[3];
        ecef2pos(apx, pos);
        std::vector<enusol> v;
        for (const solline& sl : readsols(out)) {
            enusol e{sl.tow, {}};
            double d[3];
            for (int i = 0; i < 3; i++) d[i] = sl.r[i] - apx[i];
            ecef2enu(pos, d, e.enu);
            v.push_back(e);
        }
        return v;
    }
};

// Set A: one hour of ESBC at 30 s and the station's navigation file.
std::string seta_obs() {
    return testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
}
std::string seta_nav() {
    return testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
}

// RINEX 3 observation text with a time-mark event record (flag 5) of
// 2020-06-25 at the time "hh mm ss" before each epoch whose line begins
// with the prefix; *n counts the records added.
std::string withmarks(const std::string& text,
                      std::initializer_list<std::pair<const char*, const char*>> marks, int* n) {
    std::string out;
    std::istringstream lines(text);
    *n = 0;
    for (std::string line; std::getline(lines, line);) {
        for (const auto& m : marks) {
            if (line.compare(0, strlen(m.first), m.first) != 0) continue;
            out += std::string("> 2020 06 25 ") + m.second + ".0000000  5  0\n";
            (*n)++;
        }
        out += line + "\n";
    }
    return out;
}

// Options of a single-mode run with ECEF output.
struct singlerun {
    prcopt popt = prcopt_default;
    solopt sopt = ecefopt();
    filopt fopt = nofiles();
    explicit singlerun(int sys) {
        popt.posmode = PMODE_SINGLE;
        popt.navsysbits = sys;
    }
};

// ---- whole runs -----------------------------------------------------------

// Set A: one hour of ESBC at 30 s in single mode: 120 epochs near the
// station's header position.
TEST_F(PostposTest, SingleModeOnRecordedHour) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    singlerun r(SYS_GPS | SYS_GAL);
    prcopt& popt = r.popt;
    solopt& sopt = r.sopt;
    filopt& fopt = r.fopt;
    std::string out = path("single.pos");
    path("single_events.pos");
    const char* in[] = {obs.c_str(), nav.c_str()};
    ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 2, out.c_str(),
                      "", ""),
              0);
    int nh = 0;
    auto sols = readsols(out, &nh);
    EXPECT_GT(nh, 0);
    ASSERT_EQ(sols.size(), 120u);
    const double ref[3] = {3582104.80, 532590.17, 5232755.20};
    for (size_t i = 0; i < sols.size(); i++) {
        EXPECT_EQ(sols[i].q, SOLQ_SINGLE);
        EXPECT_LT(dist(sols[i].r, ref), 10.0) << i;
        if (i > 0) {
            EXPECT_NEAR(sols[i].tow - sols[i - 1].tow, 30.0, 1e-6);
        }
    }
    double mean[3] = {0, 0, 0};
    for (const auto& s : sols) {
        for (int k = 0; k < 3; k++) mean[k] += s.r[k] / sols.size();
    }
    EXPECT_LT(dist(mean, ref), 5.0);
    // no time mark: no event file
    EXPECT_FALSE(testutil::exists(dir + "/single_events.pos"));

    // every satellite excluded or of an unselected system: no solution
    // line, and the run is no success
    popt.navsysbits = SYS_GPS;
    for (int prn = 1; prn <= NSATGPS; prn++) popt.satexcl[satno(SYS_GPS, prn) - 1] = 1;
    std::string none = path("excluded.pos");
    path("excluded_events.pos");
    ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 2, none.c_str(),
                      "", ""),
              -1);
    EXPECT_TRUE(readsols(none, &nh).empty());
    EXPECT_GT(nh, 0);
}

// An antenna height announced by a header block in the observations (event
// flag 4 before 00:30: ESBC's 0.216 m becomes 0.716 m) holds from the epoch
// after it. With the antenna delta taken from the file ("*") the last delta
// stood for every epoch: the first half hour came out 0.5 m low. DGPS of
// the edited file against the original (zero baseline, the base at its
// header position, no dynamics) puts each epoch's marker one antenna delta
// below the header position, in every direction of processing.
TEST_F(PostposTest, AntennaDeltaChangedWithinTheObservations) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string text = slurp(obs);
    size_t half = text.find("> 2020 06 25 00 30 00");
    ASSERT_NE(half, std::string::npos);
    std::string rov =
        write("ROVR.rnx", text.substr(0, half) + flag4(deltaline("0.7160")) + text.substr(half));
    const double tow30 = 4 * 86400.0 + 1800.0;  // Thursday 00:30
    const char* in[] = {rov.c_str(), obs.c_str(), nav.c_str()};
    int k = 0;
    for (int soltype : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD, SOLTYPE_COMBINED}) {
        SCOPED_TRACE(soltype);
        auto sols = esbcdgps(in, soltype, 0, "zb" + std::to_string(k++));
        ASSERT_EQ(sols.size(), 120u);
        for (const enusol& sl : sols) {
            EXPECT_NEAR(sl.enu[2], sl.tow < tow30 - 1.0 ? -0.216 : -0.716, 0.003) << sl.tow;
            EXPECT_NEAR(sl.enu[0], 0.0, 0.003) << sl.tow;
            EXPECT_NEAR(sl.enu[1], 0.0, 0.003) << sl.tow;
        }
    }
}

// The base's antenna delta goes with the base epoch paired with each rover
// epoch, not with the rover's time. The base is ESBC's hour thinned to one
// epoch a minute with a flag-4 block raising its antenna from 0.216 m to
// 5.216 m before 00:30:00; the rover is the full 30 s file with no delta,
// so each solution lies the base delta in force above the header position.
// A forward run pairs a rover epoch at hh:mm:30 with the next base epoch
// (the nearest, the later one at equal distance): 00:29:30 with 00:30:00,
// which took the delta before it (0.06 m in place of 5.2 m). A backward
// run pairs it with the earlier one.
TEST_F(PostposTest, BaseAntennaDeltaAtTheBaseEpoch) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string text = slurp(obs);
    size_t body = text.find("> 2020 06 25 00 00 00");
    ASSERT_NE(body, std::string::npos);
    std::string base = text.substr(0, body);
    for (size_t at = body; at < text.size();) {
        size_t next = text.find("\n> ", at);
        next = next == std::string::npos ? text.size() : next + 1;
        if (text.compare(at, 21, "> 2020 06 25 00 30 00") == 0) {
            base += flag4(deltaline("5.2160"));
        }
        if (text.compare(at + 19, 2, "00") == 0) base += text.substr(at, next - at);
        at = next;
    }
    std::string bas = write("BASE.rnx", base);
    const double tow30 = 4 * 86400.0 + 1800.0;  // Thursday 00:30
    const char* in[] = {obs.c_str(), bas.c_str(), nav.c_str()};
    int k = 0;
    for (int soltype : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD, SOLTYPE_COMBINED}) {
        SCOPED_TRACE(soltype);
        auto sols = esbcdgps(in, soltype, 1, "bd" + std::to_string(k++));
        ASSERT_EQ(sols.size(), 120u);
        // the first rover epoch whose base epoch comes after the change
        const double first = soltype == SOLTYPE_BACKWARD ? tow30 : tow30 - 30.0;
        for (const enusol& sl : sols) {
            // the combination of an epoch paired across the change in one
            // direction only lies between the two
            if (soltype == SOLTYPE_COMBINED && std::fabs(sl.tow - (tow30 - 30.0)) < 1.0) continue;
            EXPECT_NEAR(sl.enu[2], sl.tow > first - 1.0 ? 5.216 : 0.216, 1.0) << sl.tow;
        }
    }
}

// An antenna type announced by a header block in the observations (flag 4
// before 00:30: ESBC's ASH701945E_M SCIS becomes an AOAD/M_T NONE) holds
// from the epoch after it, its model with it: the last type's model stood
// for every epoch (1.6 mm in height here; types differ by centimetres).
// Each epoch of the edited rover equals that of a run under the type in
// force for the whole file: the unedited file before the block, a file
// whose header names the new type after it.
TEST_F(PostposTest, AntennaTypeChangedWithinTheObservations) {
    std::string obs = seta_obs(), nav = seta_nav();
    std::string atx = testutil::shared_data("aux/igs05_1568.atx.gz");
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    REQUIRE_SHARED(atx);
    std::string text = slurp(obs);
    size_t half = text.find("> 2020 06 25 00 30 00");
    size_t type = text.find("ASH701945E_M    SCIS");
    ASSERT_NE(half, std::string::npos);
    ASSERT_NE(type, std::string::npos);
    size_t line = text.rfind('\n', type) + 1;
    std::string ant = text.substr(line, text.find('\n', line) + 1 - line);
    ant.replace(type - line, 20, "AOAD/M_T        NONE");
    std::string rov = write("ROVR.rnx", text.substr(0, half) + flag4(ant) + text.substr(half));
    std::string all = write("AOAD.rnx", text.substr(0, line) + ant +
                                            text.substr(line + ant.size()));
    const double tow30 = 4 * 86400.0 + 1800.0;  // Thursday 00:30
    int k = 0;
    for (int soltype : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD}) {
        SCOPED_TRACE(soltype);
        const char* in[] = {rov.c_str(), obs.c_str(), nav.c_str()};
        const char* before[] = {obs.c_str(), obs.c_str(), nav.c_str()};
        const char* after[] = {all.c_str(), obs.c_str(), nav.c_str()};
        auto sols = esbcdgps(in, soltype, 0, "at" + std::to_string(k++), atx);
        auto sb = esbcdgps(before, soltype, 0, "at" + std::to_string(k++), atx);
        auto sa = esbcdgps(after, soltype, 0, "at" + std::to_string(k++), atx);
        ASSERT_EQ(sols.size(), 120u);
        ASSERT_EQ(sb.size(), 120u);
        ASSERT_EQ(sa.size(), 120u);
        // the two antennas' models do give other positions
        EXPECT_GT(std::fabs(sa[0].enu[2] - sb[0].enu[2]), 0.001);
        for (size_t j = 0; j < sols.size(); j++) {
            const enusol& ref = sols[j].tow < tow30 - 1.0 ? sb[j] : sa[j];
            ASSERT_EQ(sols[j].tow, ref.tow);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(sols[j].enu[i], ref.enu[i], 1e-4) << sols[j].tow;
        }
    }
}

// Set B with two navigation files whose GPS ionosphere parameters differ (a
// copy of the next day's file with alpha0 doubled, as another day or agency
// would give): the set keeps one row, that of the file read last, so the
// single solutions hang on the order of the files; the run says so, naming
// the file whose parameters are used, also when one wild card names both.
// Files that agree (the real two days) give no such word.
TEST_F(PostposTest, NavigationFilesWithDifferentIonosphereAreSaid) {
    const std::string obs = testutil::shared_data("rinex/2021-118_slac/slac1180.21o");
    const std::string nav118 = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    const std::string nav119 = testutil::shared_data("rinex/2021-118_slac/brdc1190.21n");
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav118);
    REQUIRE_SHARED(nav119);
    ASSERT_EQ(mkdir((dir + "/wc").c_str(), 0700), 0);
    const std::string other = path("wc/brdc1190.21n");
    const std::string same = path("wc/brdc1180.21n");
    {
        std::istringstream in(slurp(nav119));
        std::ofstream out(other, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("ION ALPHA") != std::string::npos) line.replace(4, 10, "0.1863D-07");
            out << line << '\n';
        }
        std::ofstream(same, std::ios::binary) << slurp(nav118);
    }
    singlerun r(SYS_GPS);
    const gnsstime ts = cal(2021, 4, 28, 19, 0, 0), te = cal(2021, 4, 28, 19, 5, 0);
    const std::string out = path("iono.pos");
    path("iono_events.pos");
    const std::string pattern = dir + "/wc/brdc*.21n";
    struct {
        std::vector<std::string> nav;
        const std::string* used;  // nullptr: no warning
    } cases[] = {
        {{nav118, other}, &other},
        {{other, nav118}, &nav118},
        {{pattern}, &pattern},
        {{nav118, nav119}, nullptr},
    };
    const std::string word = "different GPS ionosphere parameters";
    std::vector<std::vector<solline>> sols;
    for (const auto& c : cases) {
        std::vector<const char*> in = {obs.c_str()};
        for (const std::string& n : c.nav) in.push_back(n.c_str());
        g_msgs.clear();
        ASSERT_EQ(postpos(ts, te, 0.0, 0.0, &r.popt, &r.sopt, &r.fopt, in.data(),
                          static_cast<int>(in.size()), out.c_str(), "", ""),
                  0);
        sols.push_back(readsols(out));
        ASSERT_FALSE(sols.back().empty());
        if (c.used) {
            EXPECT_TRUE(saw(word + ": those of the last one read (" + *c.used + ") are used"))
                << *c.used;
        } else {
            EXPECT_FALSE(saw(word));
        }
    }
    // the order changes the solution (this is what the word is for)
    EXPECT_GT(dist(sols[0][0].r, sols[1][0].r), 0.01);
    plat_remove(other.c_str());
    plat_remove(same.c_str());
    plat_rmdir((dir + "/wc").c_str());
}

// Set B with its navigation file stripped of the ION ALPHA/ION BETA lines (a
// header without them, a conversion that left them out): broadcast
// ionosphere then runs on the model's fixed set, which is said once. The
// same file carrying that set (1.118e-08 ... 1049000, the published default)
// gives the same solution without a word; the day's own parameters move it,
// and a run that does not use the model says nothing.
TEST_F(PostposTest, NavigationFilesWithoutIonosphereAreSaid) {
    const std::string obs = testutil::shared_data("rinex/2021-118_slac/slac1180.21o");
    const std::string nav = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::string none = path("noion.21n"), deflt = path("defion.21n");
    {
        std::istringstream in(slurp(nav));
        std::ofstream o1(none, std::ios::binary), o2(deflt, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const bool alpha = line.find("ION ALPHA") != std::string::npos;
            const bool beta = line.find("ION BETA") != std::string::npos;
            if (!alpha && !beta) o1 << line << '\n';
            if (alpha) line.replace(0, 50, "    0.1118D-07 -0.7451D-08 -0.5961D-07  0.1192D-06");
            if (beta) line.replace(0, 50, "    0.1167D+06 -0.2294D+06 -0.1311D+06  0.1049D+07");
            o2 << line << '\n';
        }
    }
    const gnsstime ts = cal(2021, 4, 28, 19, 0, 0), te = cal(2021, 4, 28, 19, 2, 0);
    const std::string out = path("noion.pos");
    path("noion_events.pos");
    struct {
        const std::string* nav;
        int ionoopt;
        bool said;
    } cases[] = {
        {&none, IONOOPT_BRDC, true},
        {&deflt, IONOOPT_BRDC, false},
        {&nav, IONOOPT_BRDC, false},
        {&none, IONOOPT_OFF, false},
    };
    const std::string word = "warning : no GPS ionosphere parameters in the navigation files: "
                             "the broadcast model uses its built-in default set";
    std::vector<std::vector<solline>> sols;
    for (const auto& c : cases) {
        singlerun r(SYS_GPS);
        r.popt.ionoopt = c.ionoopt;
        const char* in[] = {obs.c_str(), c.nav->c_str()};
        g_msgs.clear();
        ASSERT_EQ(postpos(ts, te, 0.0, 0.0, &r.popt, &r.sopt, &r.fopt, in, 2, out.c_str(), "", ""),
                  0);
        sols.push_back(readsols(out));
        ASSERT_FALSE(sols.back().empty());
        EXPECT_EQ(std::count_if(g_msgs.begin(), g_msgs.end(),
                                [&](const std::string& m) { return m.find(word) != std::string::npos; }),
                  c.said ? 1 : 0)
            << *c.nav << " ionoopt=" << c.ionoopt;
    }
    ASSERT_EQ(sols[0].size(), sols[1].size());
    for (size_t k = 0; k < sols[0].size(); k++) EXPECT_LT(dist(sols[0][k].r, sols[1][k].r), 1e-4);
    EXPECT_GT(dist(sols[0][0].r, sols[2][0].r), 0.1);
}

// A time-mark event between two epochs of set A: the event file gets one
// solution at the mark, interpolated between the epochs around it.
TEST_F(PostposTest, TimeMarkSolutionInEventFile) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    // the header and the epochs 00:00:00-00:01:30, an event at 00:01:15
    std::string text = testutil::esbc_with_mark(obs, 5);
    std::string tobs = write("ESBCEVT.rnx", text);
    singlerun r(SYS_GPS);
    prcopt& popt = r.popt;
    solopt& sopt = r.sopt;
    filopt& fopt = r.fopt;
    std::string out = path("ev.pos");
    std::string evf = path("ev_events.pos");
    const char* inp[] = {tobs.c_str(), nav.c_str()};
    ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, inp, 2, out.c_str(),
                      "", ""),
              0);
    auto sols = readsols(out);
    ASSERT_EQ(sols.size(), 4u);
    auto ev = readsols(evf);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_NEAR(ev[0].tow - sols[2].tow, 15.0, 1e-6);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(ev[0].r[k], (sols[2].r[k] + sols[3].r[k]) / 2, 1e-3);

    // The event file stands beside the output: a point in a directory name
    // is no extension ("run.d/ev" gives "run.d/ev_events.pos").
    ASSERT_EQ(mkdir(path("run.d").c_str(), 0700), 0);
    std::string out2 = path("run.d/ev");
    ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, inp, 2, out2.c_str(),
                      "", ""),
              0);
    EXPECT_EQ(readsols(path("run.d/ev_events.pos")).size(), 1u);
    EXPECT_FALSE(testutil::exists(path("run_events.pos")));
    plat_remove(path("run.d/ev_events.pos").c_str());
    plat_remove(out2.c_str());
    plat_rmdir(path("run.d").c_str());
}

// The same mark in a DGPS run written as east/north/up baselines: the event
// line is rotated at the epoch's base position like the solutions (it was
// given no base at all, and the baseline form dropped every event line).
// A moving base is at another place at every epoch, here the single point
// solution of set A's receiver, which is the rover too (baseline zero): the
// base is taken to the mark as the rover is, so the mark's baseline lies
// between those of the epochs around it (a line that took the base of one
// epoch was 0.22 m off, forward and backward in opposite directions).
TEST_F(PostposTest, TimeMarkSolutionInBaselineForm) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    std::string tobs = write("ESBCEVT.rnx", testutil::esbc_with_mark(obs, 5));
    std::string tbas = write("ESBCBAS.rnx", testutil::esbc_with_mark(obs, 5));
    const double hdr[3] = {3582105.2910, 532589.7313, 5232754.8054};
    for (int posmode : {PMODE_DGPS, PMODE_MOVEB})
    for (int soltype : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD, SOLTYPE_COMBINED}) {
        SCOPED_TRACE(std::to_string(posmode) + " " + std::to_string(soltype));
        prcopt popt = prcopt_default;
        popt.posmode = posmode;
        popt.soltype = soltype;
        popt.navsysbits = SYS_GPS;
        popt.ant2postype = POSOPT_XYZ;
        for (int k = 0; k < 3; k++) popt.basexyz[k] = hdr[k];
        solopt sopt = ecefopt();
        sopt.solformat = 2;
        filopt fopt = nofiles();
        std::string name = "enu" + std::to_string(posmode) + std::to_string(soltype);
        std::string out = path(name + ".pos"), evf = path(name + "_events.pos");
        const char* inp[] = {tobs.c_str(), tbas.c_str(), nav.c_str()};
        ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, inp, 3,
                          out.c_str(), "", ""),
                  0);
        auto sols = readsols(out);
        ASSERT_EQ(sols.size(), 4u);
        // a backward run writes the latest epoch first
        std::sort(sols.begin(), sols.end(),
                  [](const solline& a, const solline& b) { return a.tow < b.tow; });
        auto ev = readsols(evf);
        EXPECT_EQ(ev.size(), 1u);
        if (ev.size() != 1) continue;
        EXPECT_NEAR(ev[0].tow - sols[2].tow, 15.0, 1e-6);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(ev[0].r[k], (sols[2].r[k] + sols[3].r[k]) / 2, 1e-3) << k;
        }
    }
}

// The time-mark lines of a session are copied from its temporary file into
// the events file. A read of that file that failed (here a stream open for
// writing only) or ended short (the file cut under the stream) left an
// events file of the header alone or with lines missing, and the run ended
// with status 0; such a copy now fails as a failed write does.
TEST_F(PostposTest, EventsCopyFailsWhenTheLinesCannotBeRead) {
    std::string lines;
    for (int i = 0; i < 400; i++) {  // 24 kB: more than one buffer of the copy
        char l[80];
        snprintf(l, sizeof(l), "2100 %10.3f  3512345.000  778901.000 5248765.000  5\n", i * 0.5);
        lines += l;
    }
    prcopt popt = prcopt_default;
    solopt sopt = ecefopt();
    obsset obs{};
    const char* in[] = {"rover.obs"};
    struct Case {
        const char* name;
        const char* mode;
        long cut;  // file cut to this length after writing; -1 none
        int ok;
    };
    const Case cases[] = {
        {"read fails", "wb", -1, 0},
        {"cut short", "w+b", 20000, 0},
        {"intact", "w+b", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tp = path(std::string(c.name) + ".tmp");
        std::string ev = path(std::string(c.name) + "_events.pos");
        FILE* tmp = fopen(tp.c_str(), c.mode);
        ASSERT_NE(tmp, nullptr);
        ASSERT_EQ(fwrite(lines.data(), 1, lines.size(), tmp), lines.size());
        ASSERT_EQ(fflush(tmp), 0);
        if (c.cut >= 0) {
            ASSERT_EQ(ftruncate(fileno(tmp), c.cut), 0);
        }
        g_msgs.clear();
        EXPECT_EQ(flushevents(tmp, ev, in, 1, &popt, &sopt, &obs), c.ok);  // was 1 in all
        EXPECT_EQ(saw("error : cannot write events file " + ev), c.ok == 0);
        if (c.ok) {
            std::string got = slurp(ev);
            ASSERT_GT(got.size(), lines.size());
            EXPECT_EQ(got.substr(got.size() - lines.size()), lines);  // after the header
            EXPECT_EQ(got[0], '%');
        }
    }
    // A write into the temporary file that failed (a full disk; here a
    // stream open for reading only) lost the lines it held: the lines
    // written before it were copied and the run ended with status 0.
    std::string tp = path("write fails.tmp"), ev = path("write fails_events.pos");
    write("write fails.tmp", lines);
    FILE* tmp = fopen(tp.c_str(), "rb");
    ASSERT_NE(tmp, nullptr);
    ASSERT_EQ(fseek(tmp, 0, SEEK_END), 0);
    EXPECT_EQ(fwrite(lines.data(), 1, 80, tmp), 0u);
    g_msgs.clear();
    EXPECT_EQ(flushevents(tmp, ev, in, 1, &popt, &sopt, &obs), 0);
    EXPECT_TRUE(saw("error : cannot write events file " + ev));
}

// Half-hour time units over set A: the output header only once unless the
// output path holds time keywords (then one file per unit, each with its
// header).
TEST_F(PostposTest, TimeUnitsAndOutputKeywords) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    singlerun r(SYS_GPS);
    prcopt& popt = r.popt;
    solopt& sopt = r.sopt;
    filopt& fopt = r.fopt;
    const char* in[] = {obs.c_str(), nav.c_str()};
    gnsstime ts = cal(2020, 6, 25, 0, 0, 0), te = cal(2020, 6, 25, 0, 59, 30);

    std::string one = path("one.pos");
    path("one_events.pos");
    ASSERT_EQ(postpos(ts, te, 0.0, 1800.0, &popt, &sopt, &fopt, in, 2, one.c_str(), "", ""), 0);
    std::string text = slurp(one);
    EXPECT_EQ(readsols(one).size(), 120u);
    size_t first = text.find("% program");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("% program", first + 1), std::string::npos);  // one header

    std::string tmpl = dir + "/unit%M.pos";
    for (const char* name : {"unit00.pos", "unit30.pos", "unit00_events.pos", "unit30_events.pos"}) {
        path(name);
    }
    ASSERT_EQ(postpos(ts, te, 0.0, 1800.0, &popt, &sopt, &fopt, in, 2, tmpl.c_str(), "", ""), 0);
    for (const char* name : {"unit00.pos", "unit30.pos"}) {
        int nh = 0;
        EXPECT_EQ(readsols(dir + "/" + name, &nh).size(), 60u) << name;
        EXPECT_GT(nh, 0) << name;
    }
}

// Units that share an output: its keywords name the same file for both
// half-hour units (a day's file), or it holds none. Each unit's solutions
// and time marks are added to those of the units before; the second unit's
// header truncated the file, and its events file, to its own half hour.
TEST_F(PostposTest, TimeUnitsSharingOneOutputKeepEveryUnit) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    // a time mark in each half hour (15 s before the epochs of 00:10:30
    // and 00:40:30)
    int nmarks = 0;
    std::string mobs = write("marked.rnx", withmarks(slurp(obs),
                                                     {{"> 2020 06 25 00 10 30.0", "00 10 15"},
                                                      {"> 2020 06 25 00 40 30.0", "00 40 15"}},
                                                     &nmarks));
    ASSERT_EQ(nmarks, 2);
    singlerun r(SYS_GPS);
    const char* in[] = {mobs.c_str(), nav.c_str()};
    gnsstime ts = cal(2020, 6, 25, 0, 0, 0), te = cal(2020, 6, 25, 0, 59, 30);
    for (const char* out : {"day%Y%m%d.pos", "fixed.pos"}) {
        std::string o = dir + "/" + out, sols, events;
        ASSERT_EQ(postpos(ts, te, 0.0, 1800.0, &r.popt, &r.sopt, &r.fopt, in, 2, o.c_str(), "",
                          ""),
                  0)
            << out;
        if (strchr(out, '%')) {
            sols = path("day20200625.pos");
            events = path("day20200625_events.pos");
        } else {
            sols = path("fixed.pos");
            events = path("fixed_events.pos");
        }
        std::string s = slurp(sols), ev = slurp(events);
        EXPECT_EQ(readsols(sols).size(), 120u) << out;
        size_t first = s.find("% program");
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_EQ(s.find("% program", first + 1), std::string::npos) << out;  // one header
        first = ev.find("% program");
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_EQ(ev.find("% program", first + 1), std::string::npos) << out;
        std::vector<solline> marks = readsols(events);  // both marks
        EXPECT_EQ(marks.size(), 2u) << out;
        if (marks.size() != 2) continue;
        EXPECT_EQ(marks[0].week, 2111);
        EXPECT_NEAR(marks[0].tow, 4 * 86400.0 + 615.0, 1e-6);  // Thursday 00:10:15
        EXPECT_NEAR(marks[1].tow, 4 * 86400.0 + 2415.0, 1e-6);
    }
}

// A time mark at 00:29:45, between the last epoch of the first half-hour
// unit (00:29:30) and the first of the second (00:30:00): it lies in the
// first unit, after its last epoch, and is reported there once, without a
// solution. The second unit's reader gave it to its first epoch as well, a
// second line; so did a run that starts at 00:30:00, though the mark lies
// before its span.
TEST_F(PostposTest, TimeMarkBetweenUnitsIsReportedOnce) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    int nmarks = 0;
    std::string mobs = write(
        "marked.rnx", withmarks(slurp(obs), {{"> 2020 06 25 00 30 00.0", "00 29 45"}}, &nmarks));
    ASSERT_EQ(nmarks, 1);
    singlerun r(SYS_GPS);
    const char* in[] = {mobs.c_str(), nav.c_str()};
    const struct {
        const char* name;
        int startmin;  // start of the span (minutes after midnight)
        double tu;
        int ninvalid;  // lines of the mark
        size_t nsol;
    } cases[] = {{"units", 0, 1800.0, 1, 120}, {"late", 30, 0.0, 0, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = path(std::string(c.name) + ".pos");
        std::string events = path(std::string(c.name) + "_events.pos");
        gnsstime ts = cal(2020, 6, 25, 0, c.startmin, 0), te = cal(2020, 6, 25, 0, 59, 30);
        ASSERT_EQ(postpos(ts, te, 0.0, c.tu, &r.popt, &r.sopt, &r.fopt, in, 2, out.c_str(), "",
                          ""),
                  0);
        EXPECT_EQ(readsols(out).size(), c.nsol);
        std::string ev = slurp(events);
        int n = 0;
        for (size_t p = 0; (p = ev.find("Time mark is not valid", p)) != std::string::npos; p++) {
            n++;
        }
        EXPECT_EQ(n, c.ninvalid);
        if (c.ninvalid) {  // Thursday 00:29:45
            EXPECT_NE(ev.find("2111   347385.000   Q=0, Time mark is not valid"), std::string::npos);
        }
        EXPECT_TRUE(readsols(events).empty());  // no interpolated line for it
    }
}

// Half-hour units over rover files of half an hour each, the first ending
// with an event record at (or just after) the second's first epoch,
// 00:30:00: the second unit reads the first file, which stores no epoch of
// it, and the mark goes to the next epoch read, 00:30:00, as with both files
// in one: the unit's first epoch, with no solution before it, so the mark is
// said as one without a solution. It went to 00:30:30 and was interpolated
// between the solutions of 00:30:00 and 00:30:30.
TEST_F(PostposTest, TimeMarkOfAFileWithoutEpochsInTheUnit) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::string text = slurp(obs);
    const size_t head = text.find("END OF HEADER\n") + 14, cut = text.find("> 2020 06 25 00 30 00.0");
    ASSERT_NE(cut, std::string::npos);
    singlerun r(SYS_GPS);
    gnsstime ts = cal(2020, 6, 25, 0, 0, 0), te = cal(2020, 6, 25, 0, 59, 30);
    for (const char* mark : {"00 30 00.0000000", "00 30 00.0100000"}) {
        SCOPED_TRACE(mark);
        const std::string ev = std::string("> 2020 06 25 ") + mark + "  5  0\n";
        std::string whole = write("whole.rnx", text.substr(0, cut) + ev + text.substr(cut));
        write("half1.rnx", text.substr(0, cut) + ev);
        write("half2.rnx", text.substr(0, head) + text.substr(cut));
        std::string halves = path("half*.rnx");
        std::vector<std::string> events;
        for (const std::string* input : {&whole, &halves}) {
            const char* in[] = {input->c_str(), nav.c_str()};
            std::string out = path(input == &whole ? "whole.pos" : "halves.pos");
            ASSERT_EQ(postpos(ts, te, 0.0, 1800.0, &r.popt, &r.sopt, &r.fopt, in, 2, out.c_str(),
                              "", ""),
                      0);
            EXPECT_EQ(readsols(out).size(), 120u);
            std::string e = slurp(out.substr(0, out.size() - 4) + "_events.pos");
            std::istringstream lines(e);
            std::string body;
            for (std::string l; std::getline(lines, l);) {
                if (l[0] != '%') body += l + "\n";
            }
            events.push_back(body);
        }
        EXPECT_NE(events[0].find("Time mark is not valid"), std::string::npos) << events[0];
        EXPECT_EQ(events[1], events[0]);
    }
}

// A rover list: "%r" of the input and output paths takes each name in turn;
// a name without data is reported with its name and the list goes on.
TEST_F(PostposTest, RoverNameList) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    write("ESBC.rnx", slurp(obs));
    for (const char* name : {"ESBC.pos", "ESBC_events.pos", "NONE.pos", "NONE_events.pos"}) {
        path(name);
    }
    singlerun r(SYS_GPS);
    prcopt& popt = r.popt;
    solopt& sopt = r.sopt;
    filopt& fopt = r.fopt;
    std::string tin = dir + "/%r.rnx", tout = dir + "/%r.pos";
    const char* in[] = {tin.c_str(), nav.c_str()};
    ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 2, tout.c_str(),
                      "NONE ESBC", ""),
              0);
    EXPECT_TRUE(saw("error : no obs data (NONE)"));
    EXPECT_EQ(readsols(dir + "/ESBC.pos").size(), 120u);
    EXPECT_TRUE(readsols(dir + "/NONE.pos").empty());
}

struct simcase {
    const char* name;
    int posmode;
    int soltype;
    int solstatic;
};

// Set E: static rover 2 km east of the base, GPS + Galileo, no atmosphere;
// the base position from its RINEX header.
TEST_F(PostposTest, RelativeOnSimulatedPair) {
    const std::string dirE = testutil::shared_data("rinex/2023-008_sim_rtk/");
    std::string rov = dirE + "iono-none_tropo-none/Rover-static-2km-east_MO_Spirent.obs.gz";
    std::string bas = dirE + "iono-none_tropo-none/Base-static_MO_Spirent.obs.gz";
    std::string gnav = dirE + "RINEX_GN_Spirent.23N";
    std::string enav = dirE + "RINEX_EN_Spirent.23L";
    REQUIRE_SHARED(rov);
    REQUIRE_SHARED(bas);
    const double truth[3] = {4156857.1195929, 673209.028774142, 4774767.03105544};
    const simcase cases[] = {
        {"kinematic forward", PMODE_KINEMA, SOLTYPE_FORWARD, 0},
        {"kinematic combined", PMODE_KINEMA, SOLTYPE_COMBINED, 0},
        {"static backward", PMODE_STATIC, SOLTYPE_BACKWARD, 0},
        {"static combined, single solution", PMODE_STATIC, SOLTYPE_COMBINED, 1},
    };
    const char* in[] = {rov.c_str(), bas.c_str(), gnav.c_str(), enav.c_str()};
    int k = 0;
    for (const simcase& c : cases) {
        SCOPED_TRACE(c.name);
        prcopt popt = prcopt_default;
        popt.posmode = c.posmode;
        popt.soltype = c.soltype;
        popt.nfreq = 2;
        popt.navsysbits = SYS_GPS | SYS_GAL;
        popt.ionoopt = IONOOPT_OFF;
        popt.tropopt = TROPOPT_OFF;
        popt.armode = ARMODE_CONT;
        popt.ant2postype = POSOPT_RINEX;
        solopt sopt = ecefopt();
        sopt.solstatic = c.solstatic;
        filopt fopt = nofiles();
        std::string name = "rel" + std::to_string(k++);
        std::string out = path(name + ".pos");
        path(name + "_events.pos");
        ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 4,
                          out.c_str(), "", ""),
                  0);
        auto sols = readsols(out);
        if (c.solstatic) {
            ASSERT_EQ(sols.size(), 1u);
            EXPECT_EQ(sols[0].q, SOLQ_FIX);
            EXPECT_LT(dist(sols[0].r, truth), 0.03);
            // the time of the first chosen solution: the first epoch 10:00:00
            int week = 0;
            double tow = time2gpst(cal(2023, 1, 8, 10, 0, 0), &week);
            EXPECT_EQ(sols[0].week, week);
            EXPECT_NEAR(sols[0].tow, tow, 1e-3);
            continue;
        }
        // one solution per epoch: 10 minutes at 1 s, 601 epochs (from 10:05
        // the rover file's epoch lines announce one satellite more than they
        // hold; the reader ends each such epoch at the next epoch line).
        ASSERT_EQ(sols.size(), 601u);
        int nfix = 0;
        for (size_t i = 0; i < sols.size(); i++) {
            if (i > 0) {
                double dt = sols[i].tow - sols[i - 1].tow;
                dt = c.soltype == SOLTYPE_BACKWARD ? -dt : dt;
                EXPECT_TRUE(std::fabs(dt - 1.0) < 1e-6 || std::fabs(dt - 2.0) < 1e-6) << i;
            }
            if (sols[i].q != SOLQ_FIX) continue;
            nfix++;
            EXPECT_LT(dist(sols[i].r, truth), 0.05) << i;
        }
        EXPECT_GT(nfix, static_cast<int>(sols.size() * 9 / 10));
    }
}

// Set E's static pair without atmosphere, every epoch time 1 ms later (the
// epoch lines end in .001 s) and the base thinned to the even seconds: each
// rover epoch at an odd second lies 1 s from two base epochs, and the later
// one in the direction of processing is taken: age -1 s forward, +1 s
// backward; at even seconds the base epoch of the same time (age 0). The
// times' fractional seconds carry rounding errors of about 1e-15 s, which
// decided between the two before: forward 40 of the 300 odd-second epochs
// and backward 20 went to the other base epoch.
TEST_F(PostposTest, BaseEpochTiesWithFractionalSeconds) {
    const std::string dirE = testutil::shared_data("rinex/2023-008_sim_rtk/");
    const std::string rovgz = dirE + "iono-none_tropo-none/Rover-static-2km-east_MO_Spirent.obs.gz";
    const std::string basgz = dirE + "iono-none_tropo-none/Base-static_MO_Spirent.obs.gz";
    const std::string gnav = dirE + "RINEX_GN_Spirent.23N";
    REQUIRE_SHARED(rovgz);
    REQUIRE_SHARED(basgz);
    // each epoch line's seconds "ss.0000000" become "ss.0010000"; with
    // evenonly the epochs of odd seconds are left out
    auto edit = [&](const std::string& gz, const std::string& name, bool evenonly) {
        const std::string plain = path(name + ".unpacked");
        EXPECT_EQ(gzip_decompress_file(gz.c_str(), plain.c_str()), GZ_OK);
        std::istringstream in(slurp(plain));
        std::string out, line;
        bool keep = true, body = false;
        while (std::getline(in, line)) {
            if (body && line.size() > 28 && line[0] == '>') {
                EXPECT_EQ(line.compare(22, 7, "0000000"), 0) << line;
                line.replace(22, 7, "0010000");
                keep = !evenonly || std::atoi(line.substr(18, 3).c_str()) % 2 == 0;
            }
            if (line.find("END OF HEADER") != std::string::npos) body = true;
            if (keep) out += line + "\n";
        }
        return write(name, out);
    };
    const std::string rov = edit(rovgz, "ROVR.obs", false);
    const std::string bas = edit(basgz, "BASE.obs", true);
    const char* in[] = {rov.c_str(), bas.c_str(), gnav.c_str()};
    int k = 0;
    for (int soltype : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD}) {
        SCOPED_TRACE(soltype);
        prcopt popt = prcopt_default;
        popt.posmode = PMODE_DGPS;
        popt.soltype = soltype;
        popt.navsysbits = SYS_GPS;
        popt.ant2postype = POSOPT_RINEX;
        solopt sopt = ecefopt();
        filopt fopt = nofiles();
        const std::string name = "tie" + std::to_string(k++);
        const std::string out = path(name + ".pos");
        path(name + "_events.pos");
        ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 3,
                          out.c_str(), "", ""),
                  0);
        // week, time of week, x, y, z, Q, ns, six standard deviations, age
        std::istringstream sols(slurp(out));
        std::string line;
        int n = 0, odd = 0, other = 0;
        while (std::getline(sols, line)) {
            if (line.empty() || line[0] == '%') continue;
            std::istringstream ls(line);
            double f[14];
            for (double& v : f) ls >> v;
            ASSERT_TRUE(ls) << line;
            ASSERT_EQ(f[5], SOLQ_DGPS) << line;
            n++;
            const bool isodd = static_cast<long>(std::floor(f[1])) % 2 != 0;
            const double age = isodd ? (soltype == SOLTYPE_FORWARD ? -1.0 : 1.0) : 0.0;
            odd += isodd;
            if (std::fabs(f[13] - age) > 1e-6) other++;
        }
        EXPECT_EQ(n, 601);
        EXPECT_EQ(odd, 300);
        EXPECT_EQ(other, 0);
    }
}

// Set E's static rover 2 km east of the base, kinematic RTK with
// fix-and-hold on L1+L2 (E1+E5b), 10 degree mask, once on the files without
// atmosphere and the troposphere model off, once on the files with
// Saastamoinen and Klobuchar delays and the Saastamoinen model. The
// simulator's double differences hold geometry and integer ambiguities to
// within 1 mm, so every fixed epoch lies within 2 mm of the truth in each of
// east, north and up. With the model off the ranges used to carry the
// hydrostatic delay all the same: its difference between the two stations
// (local verticals 0.02 degrees apart) reaches 14-26 mm on G24 at 9-12
// degrees, and the fixes stepped with the satellite set down to 17.9 mm
// below the truth (mean -8.6 mm up).
TEST_F(PostposTest, RelativeFixesOfSimulatedPairFollowTheTroposphereOption) {
    const std::string dirE = testutil::shared_data("rinex/2023-008_sim_rtk/");
    std::string gnav = dirE + "RINEX_GN_Spirent.23N";
    std::string enav = dirE + "RINEX_EN_Spirent.23L";
    REQUIRE_SHARED(gnav);
    REQUIRE_SHARED(enav);
    const double truth[3] = {4156857.1195929, 673209.028774142, 4774767.03105544};
    const double base[3] = {4157177.06580187, 671230.476590636, 4774767.03105544};
    struct Case {
        const char* dir;
        int tropopt;
    };
    const Case cases[] = {{"iono-none_tropo-none/", TROPOPT_OFF},
                          {"iono-Klob_tropo-Saast/", TROPOPT_SAAS}};
    double pos[3];
    ecef2pos(truth, pos);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        std::string rov = dirE + c.dir + "Rover-static-2km-east_MO_Spirent.obs.gz";
        std::string bas = dirE + c.dir + "Base-static_MO_Spirent.obs.gz";
        REQUIRE_SHARED(rov);
        REQUIRE_SHARED(bas);
        prcopt popt = prcopt_default;
        popt.posmode = PMODE_KINEMA;
        popt.nfreq = 2;
        popt.elmask = 10.0 * D2R;
        popt.navsysbits = SYS_GPS | SYS_GAL;
        popt.ionoopt = IONOOPT_OFF;
        popt.tropopt = c.tropopt;
        popt.armode = ARMODE_FIXHOLD;
        popt.ant2postype = POSOPT_XYZ;
        for (int i = 0; i < 3; i++) popt.basexyz[i] = base[i];
        solopt sopt = ecefopt();
        filopt fopt = nofiles();
        std::string out = path("trop" + std::to_string(k++) + ".pos");
        const char* in[] = {rov.c_str(), bas.c_str(), gnav.c_str(), enav.c_str()};
        ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 4,
                          out.c_str(), "", ""),
                  0);
        auto sols = readsols(out);
        ASSERT_EQ(sols.size(), 601u);
        int nfix = 0;
        double worst[3] = {};
        for (const solline& s : sols) {
            if (s.q != SOLQ_FIX) continue;
            nfix++;
            double d[3], enu[3];
            for (int i = 0; i < 3; i++) d[i] = s.r[i] - truth[i];
            ecef2enu(pos, d, enu);
            for (int i = 0; i < 3; i++) worst[i] = std::max(worst[i], std::fabs(enu[i]));
        }
        EXPECT_GT(nfix, 540);
        EXPECT_LT(worst[0], 0.002);
        EXPECT_LT(worst[1], 0.002);
        EXPECT_LT(worst[2], 0.002);
    }
}

TEST_F(PostposTest, MissingInputsFailCleanly) {
    prcopt popt = prcopt_default;
    solopt sopt = ecefopt();
    filopt fopt = nofiles();
    std::string out = path("none.pos");
    path("none_events.pos");
    std::string missing = dir + "/nothing.obs";
    const char* in[] = {missing.c_str()};
    EXPECT_NE(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 1, out.c_str(),
                      "", ""),
              0);
    EXPECT_TRUE(saw("error : no obs data"));

    // an antenna file that cannot be read
    copystr(fopt.satantfile, (dir + "/none.atx").c_str());
    g_msgs.clear();
    EXPECT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &popt, &sopt, &fopt, in, 1, out.c_str(),
                      "", ""),
              -1);
    EXPECT_TRUE(saw("error : no sat ant pcv in"));

    // end before start: nothing to do, a normal end
    fopt = nofiles();
    g_msgs.clear();
    gnsstime ts = cal(2021, 1, 2, 0, 0, 0);
    gnsstime te = cal(2021, 1, 1, 0, 0, 0);
    EXPECT_EQ(postpos(ts, te, 0.0, 0.0, &popt, &sopt, &fopt, in, 1, out.c_str(), "", ""), 0);
    EXPECT_TRUE(saw("error : no period"));
}

// ---- time marks -------------------------------------------------------------

TEST(PostposTimeMark, InvalidLineForms) {
    solopt s = solopt_default;
    char buff[100];
    struct row {
        int timeform, timendec;
        double tow;
        const char* expect;
    };
    // week 2100; widths: timendec 3 -> 10 columns, 0 -> 6
    const row rows[] = {
        {0, 3, 604799.9996, "2101        0.000   Q=0, Time mark is not valid\n"},
        {0, 3, 12.5, "2100       12.500   Q=0, Time mark is not valid\n"},
        {0, 0, 100.0, "2100      100   Q=0, Time mark is not valid\n"},
    };
    for (const row& r : rows) {
        s.timeform = r.timeform;
        s.timendec = r.timendec;
        s.timesys = 0;
        invalidtmline(buff, &s, gpst2time(2100, r.tow));
        EXPECT_STREQ(buff, r.expect);
    }
    // calendar form in GPS time: 2020/04/05 is the first day of week 2100
    s.timeform = 1;
    s.timendec = 1;
    invalidtmline(buff, &s, gpst2time(2100, 3661.25));
    EXPECT_STREQ(buff, "2020/04/05 01:01:01.2   Q=0, Time mark is not valid\n");
}

TEST(PostposTimeMark, Interpolation) {
    solrec a{}, b{}, out{};
    a.time = gpst2time(2100, 100.0);
    b.time = gpst2time(2100, 110.0);
    for (int i = 0; i < 6; i++) {
        a.rr[i] = 10.0 * i;
        b.rr[i] = 10.0 * i + 4.0;
    }
    a.stat = SOLQ_FIX;
    b.stat = SOLQ_FLOAT;
    a.ns = 9;
    b.ns = 7;
    a.ratio = 5.0f;
    b.ratio = 3.0f;
    a.qr[0] = 0.25f;
    fillsoltm(&out, &a, &b, gpst2time(2100, 102.5));
    for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(out.rr[i], 10.0 * i + 1.0);
    EXPECT_EQ(out.stat, SOLQ_FLOAT);
    EXPECT_EQ(out.ns, 7);
    EXPECT_FLOAT_EQ(out.ratio, 3.0f);
    EXPECT_FLOAT_EQ(out.qr[0], 0.25f);
    EXPECT_NEAR(timediff(out.time, a.time), 2.5, 1e-9);
    // from an empty previous solution the quality is none
    solrec empty{};
    fillsoltm(&out, &empty, &b, b.time);
    EXPECT_EQ(out.stat, SOLQ_NONE);
}

// A mark between a fixed and a float solution takes the float quality and
// the float covariances, whichever of the two comes first (it once kept the
// first one's: a mark of quality float or DGPS with the fix's 7 mm).
TEST(PostposTimeMark, CovariancesOfTheLessCertainSolution) {
    solrec fix{}, flt{}, out{};
    fix.time = gpst2time(2100, 100.0);
    flt.time = gpst2time(2100, 101.0);
    fix.stat = SOLQ_FIX;
    flt.stat = SOLQ_DGPS;
    const float qfix[6] = {5.6e-5f, 2.9e-5f, 8.5e-5f, -1.2e-5f, 2.0e-6f, 3.2e-5f};
    const float qflt[6] = {3.4e-3f, 4.7e-3f, 2.3e-3f, -8.6e-5f, 5.2e-4f, -1.9e-3f};
    for (int i = 0; i < 6; i++) {
        fix.qr[i] = qfix[i];
        flt.qr[i] = qflt[i];
        fix.qv[i] = qfix[i] / 4.0f;
        flt.qv[i] = qflt[i] / 4.0f;
    }
    for (int order = 0; order < 2; order++) {
        SCOPED_TRACE(order);
        const solrec* s1 = order ? &flt : &fix;
        const solrec* s2 = order ? &fix : &flt;
        fillsoltm(&out, s1, s2, gpst2time(2100, 100.5));
        EXPECT_EQ(out.stat, SOLQ_DGPS);
        for (int i = 0; i < 6; i++) {
            EXPECT_FLOAT_EQ(out.qr[i], qflt[i]) << i;
            EXPECT_FLOAT_EQ(out.qv[i], qflt[i] / 4.0f) << i;
        }
    }
}

// ---- combination ------------------------------------------------------------

class CombTest : public TmpDirTest {
protected:
    storedsol mk(double tow, int q, double x, float var) {
        storedsol s{};
        s.sol.time = gpst2time(2100, tow);
        s.sol.stat = static_cast<uint8_t>(q);
        s.sol.ns = 8;
        s.sol.rr[0] = x;
        s.sol.rr[1] = 1000.0;
        s.sol.rr[2] = 6370000.0;
        for (int k = 0; k < 3; k++) s.sol.qr[k] = var;
        return s;
    }
    // Runs the combination and reads back the solutions and event lines.
    std::vector<solline> run(const std::vector<storedsol>& f, const std::vector<storedsol>& b,
                             int posmode = PMODE_KINEMA, int solstatic = 0,
                             const std::vector<gnsstime>& bad = {}, std::string* events = nullptr) {
        prcopt popt = prcopt_default;
        popt.posmode = posmode;
        popt.dynamics = 0;
        solopt sopt = ecefopt();
        sopt.solstatic = solstatic;
        std::string out = path("c" + std::to_string(count) + ".pos");
        std::string ev = path("c" + std::to_string(count++) + "_ev.pos");
        FILE* fp = fopen(out.c_str(), "wb");
        FILE* fptm = fopen(ev.c_str(), "wb");
        int ibad = 0;
        combsols(f.data(), static_cast<int>(f.size()), b.data(), static_cast<int>(b.size()),
                 &popt, &sopt, fp, fptm, bad.data(), static_cast<int>(bad.size()), &ibad);
        fclose(fp);
        fclose(fptm);
        if (events) *events = slurp(ev);
        return readsols(out);
    }
    int count = 0;
};

TEST_F(CombTest, PairsChoosesAndMerges) {
    // epoch 0: fix/fix, equal variances -> mean; epoch 1: fix fwd, float bwd
    // -> forward; epoch 2: none fwd, single bwd -> backward; epoch 3 only
    // backward; epoch 4: fix/fix with variances 1:3 -> weighted mean.
    std::vector<storedsol> f = {mk(0, SOLQ_FIX, 100.00, 1e-4f), mk(1, SOLQ_FIX, 200.0, 1e-4f),
                                mk(2, SOLQ_NONE, 300.0, 1e-4f), mk(4, SOLQ_FIX, 500.0, 1e-4f)};
    std::vector<storedsol> b = {mk(4, SOLQ_FIX, 500.004, 3e-4f), mk(3, SOLQ_FLOAT, 400.0, 1e-4f),
                                mk(2, SOLQ_SINGLE, 301.0, 1e-4f), mk(1, SOLQ_FLOAT, 201.0, 1e-4f),
                                mk(0, SOLQ_FIX, 100.02, 1e-4f)};
    auto s = run(f, b);
    ASSERT_EQ(s.size(), 5u);
    const double x[5] = {100.01, 200.0, 301.0, 400.0, 500.001};
    const int q[5] = {SOLQ_FIX, SOLQ_FIX, SOLQ_SINGLE, SOLQ_FLOAT, SOLQ_FIX};
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(s[i].tow, i, 1e-6);
        EXPECT_NEAR(s[i].r[0], x[i], 1e-4) << i;
        EXPECT_EQ(s[i].q, q[i]) << i;
    }
    // no backward solution: nothing at all
    EXPECT_TRUE(run(f, {}).empty());
}

TEST_F(CombTest, MergeWeighsByFullCovariance) {
    // Two float solutions of one epoch with correlated covariances (xx, yy,
    // zz, xy, yz, zx in m^2) and the backward one 5, -3, 4 cm away; the same
    // pair for the velocities. The weighted mean
    //   xs = (Qf^-1 + Qb^-1)^-1 (Qf^-1 xf + Qb^-1 xb)
    // was worked out in exact rational arithmetic from the single-precision
    // values: xs - xf = (18.822, 7.794, 13.125) mm, its covariance as signed
    // roots 5.884, 7.643, 9.455, 2.519, 6.454, 3.660 mm. Axis by axis
    // weights would give (40.0, -6.0, 24.0) mm instead.
    const float qf[6] = {4e-4f, 1e-4f, 3e-4f, 1e-4f, 0.2e-4f, -2e-4f};
    const float qb[6] = {1e-4f, 4e-4f, 2e-4f, -1e-4f, 1e-4f, 0.5e-4f};
    const double p0[3] = {4157177.0, 671230.0, 4774767.0}, v0[3] = {1.0, 2.0, 3.0};
    const double d[3] = {0.05, -0.03, 0.04};
    const double xs[3] = {0.018822, 0.007794, 0.013125};
    const double sd[6] = {0.005884, 0.007643, 0.009455, 0.002519, 0.006454, 0.003660};
    storedsol f = mk(0, SOLQ_FLOAT, 0.0, 0.0f), b = mk(0, SOLQ_FLOAT, 0.0, 0.0f);
    for (int k = 0; k < 3; k++) {
        f.sol.rr[k] = p0[k];
        b.sol.rr[k] = p0[k] + d[k];
        f.sol.rr[k + 3] = v0[k];
        b.sol.rr[k + 3] = v0[k] + d[k];
    }
    for (int k = 0; k < 6; k++) {
        f.sol.qr[k] = f.sol.qv[k] = qf[k];
        b.sol.qr[k] = b.sol.qv[k] = qb[k];
    }
    prcopt popt = prcopt_default;
    popt.posmode = PMODE_KINEMA;
    popt.dynamics = 1;
    solopt sopt = ecefopt();
    sopt.outvel = 1;
    std::string out = path("full.pos");
    FILE* fp = fopen(out.c_str(), "wb");
    int ibad = 0;
    combsols(&f, 1, &b, 1, &popt, &sopt, fp, nullptr, nullptr, 0, &ibad);
    fclose(fp);
    std::istringstream ss(slurp(out));
    std::string line;
    ASSERT_TRUE(std::getline(ss, line));
    std::istringstream ls(line);
    int week = 0, q = 0, ns = 0;
    double tow = 0.0, r[3], sdr[6], age = 0.0, ratio = 0.0, v[3], sdv[6];
    ls >> week >> tow >> r[0] >> r[1] >> r[2] >> q >> ns;
    for (double& x : sdr) ls >> x;
    ls >> age >> ratio >> v[0] >> v[1] >> v[2];
    for (double& x : sdv) ls >> x;
    ASSERT_FALSE(ls.fail()) << line;
    EXPECT_EQ(q, SOLQ_FLOAT);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(r[k] - p0[k], xs[k], 1e-4) << k;
        EXPECT_NEAR(v[k] - v0[k], xs[k], 1e-5) << k;
    }
    for (int k = 0; k < 6; k++) {
        EXPECT_NEAR(sdr[k], sd[k], 0.6e-4) << k;
        EXPECT_NEAR(sdv[k], sd[k], 0.6e-5) << k;
    }
    EXPECT_FALSE(std::getline(ss, line)) << line;
}

TEST_F(CombTest, FixValidationAtFourSigma) {
    // var 0.5e-4 + 0.5e-4 = 1e-4 per axis: 4 sigma = 0.04 m
    struct row {
        double dx;
        int q;
    };
    const row rows[] = {{0.039, SOLQ_FIX}, {0.041, SOLQ_FLOAT}};
    for (const row& r : rows) {
        auto s = run({mk(0, SOLQ_FIX, 100.0, 0.5e-4f)}, {mk(0, SOLQ_FIX, 100.0 + r.dx, 0.5e-4f)});
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].q, r.q) << r.dx;
        EXPECT_NEAR(s[0].r[0], 100.0 + r.dx / 2, 1e-4);
    }
    // static mode does not validate
    auto s = run({mk(0, SOLQ_FIX, 100.0, 0.5e-4f)}, {mk(0, SOLQ_FIX, 101.0, 0.5e-4f)},
                 PMODE_STATIC);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].q, SOLQ_FIX);
}

TEST_F(CombTest, StaticSingleSolutionAndTimeMarks) {
    // single static solution: best rank, time of the first chosen solution
    std::vector<storedsol> f = {mk(0, SOLQ_FLOAT, 100.0, 1e-2f), mk(1, SOLQ_FIX, 101.0, 1e-4f),
                                mk(2, SOLQ_FLOAT, 102.0, 1e-2f)};
    std::vector<storedsol> b = {mk(2, SOLQ_FLOAT, 102.0, 1e-2f), mk(1, SOLQ_FLOAT, 101.5, 1e-2f),
                                mk(0, SOLQ_FLOAT, 100.0, 1e-2f)};
    auto s = run(f, b, PMODE_STATIC, 1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].q, SOLQ_FIX);
    EXPECT_NEAR(s[0].r[0], 101.0, 1e-4);
    EXPECT_NEAR(s[0].tow, 0.0, 1e-6);

    // time marks: at epoch 0 (no previous solution: the line of a mark
    // without a solution), at 1.5 in epoch 2; a failed mark at 0.5 is
    // written before the next solution's event line
    std::vector<storedsol> f2 = {mk(0, SOLQ_FIX, 100.0, 1e-4f), mk(1, SOLQ_SINGLE, 101.0, 1e-4f),
                                 mk(2, SOLQ_SINGLE, 103.0, 1e-4f)};
    f2[0].sol.eventime = gpst2time(2100, 0.0);
    f2[2].sol.eventime = gpst2time(2100, 1.5);
    std::vector<storedsol> b2 = {mk(2, SOLQ_FLOAT, 0, 1e-4f)};
    b2[0].sol.time = gpst2time(2100, 5.0);
    std::string events;
    std::vector<gnsstime> bad = {gpst2time(2100, 0.5)};
    s = run(f2, b2, PMODE_KINEMA, 0, bad, &events);
    ASSERT_EQ(s.size(), 3u);  // forward 0, 1, 2; backward 5 is left after f2 runs out
    // the mark of epoch 0, the failed mark, then one event line halfway
    // between the solutions of 1 s and 2 s
    const std::string bad1 = "2100        0.000   Q=0, Time mark is not valid\n"
                             "2100        0.500   Q=0, Time mark is not valid\n";
    ASSERT_EQ(events.compare(0, bad1.size(), bad1), 0) << events;
    std::istringstream ss(events.substr(bad1.size()));
    std::string rest;
    ASSERT_TRUE(std::getline(ss, rest));
    std::istringstream ls(rest);
    solline e{};
    ls >> e.week >> e.tow >> e.r[0];
    EXPECT_EQ(e.week, 2100);
    EXPECT_NEAR(e.tow, 1.5, 1e-6);
    EXPECT_NEAR(e.r[0], 102.0, 1e-4);
    EXPECT_FALSE(std::getline(ss, rest)) << events;
}

// Failed time marks (epochs where the engine found no solution) of a
// combined run come out as in a forward run: every one before the first
// solution later than it, in time order, and those after the last solution
// at the end. Two failed marks between two solutions gave the second one
// after the next solution's event line, and a failed mark after the last
// solution was never written.
TEST_F(CombTest, EveryFailedTimeMarkIsWrittenInOrder) {
    std::vector<storedsol> f = {mk(0, SOLQ_FIX, 100.0, 1e-4f), mk(3, SOLQ_FIX, 103.0, 1e-4f),
                                mk(4, SOLQ_FIX, 104.0, 1e-4f)};
    std::vector<storedsol> b = {mk(4, SOLQ_FLOAT, 104.0, 1e-4f), mk(3, SOLQ_FLOAT, 103.0, 1e-4f),
                                mk(0, SOLQ_FLOAT, 100.0, 1e-4f)};
    f[1].sol.eventime = gpst2time(2100, 2.5);  // a mark solved between 0 s and 3 s
    const std::vector<gnsstime> bad = {gpst2time(2100, 1.0), gpst2time(2100, 2.0),
                                       gpst2time(2100, 5.0)};
    std::string events;
    auto s = run(f, b, PMODE_KINEMA, 0, bad, &events);
    ASSERT_EQ(s.size(), 3u);
    std::istringstream ss(events);
    std::vector<std::string> lines;
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << events;
    EXPECT_EQ(lines[0], "2100        1.000   Q=0, Time mark is not valid");
    EXPECT_EQ(lines[1], "2100        2.000   Q=0, Time mark is not valid");
    std::istringstream ls(lines[2]);
    int week = 0;
    double tow = 0.0, x = 0.0;
    ls >> week >> tow >> x;
    EXPECT_EQ(week, 2100);
    EXPECT_NEAR(tow, 2.5, 1e-6);
    EXPECT_NEAR(x, 102.5, 1e-4);  // between 100 m at 0 s and 103 m at 3 s
    EXPECT_EQ(lines[3], "2100        5.000   Q=0, Time mark is not valid");

    // no solution in either direction (every epoch failed): the failed marks
    // are still written, as a forward run writes them
    run({}, {}, PMODE_KINEMA, 0, bad, &events);
    EXPECT_EQ(events, "2100        1.000   Q=0, Time mark is not valid\n"
                      "2100        2.000   Q=0, Time mark is not valid\n"
                      "2100        5.000   Q=0, Time mark is not valid\n");
}


// ---- SSR corrections of the RTCM 3 input ----------------------------------

// A recorded SSR stream (GPS, GLONASS, Galileo, BeiDou orbits, clocks and
// biases) read once into the store: walked forward and backward over the
// same epochs, every satellite's record is the same at every epoch, and it
// is the last set given not later than the epoch (the record held before
// the first set when none was given yet, not the stale last one).
TEST(PostposSsr, SameCorrectionsForwardAndBackward) {
    std::string path = testutil::shared_data("raw/rtcm3/swiftnav/clk.rtcm");
    REQUIRE_SHARED(path);
    std::unique_ptr<rtcmctr> rtcm(new rtcmctr{});
    ASSERT_EQ(init_rtcm(rtcm.get()), 1);
    std::unique_ptr<ssrstore> st(new ssrstore{});
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    int nset = readssrf(st.get(), rtcm.get(), fp, gpst2time(2100, 0.0));
    fclose(fp);
    free_rtcm(rtcm.get());
    ASSERT_GT(nset, 500);
    // span of the sets, epochs every 2 s with a margin on both sides
    gnsstime t0{}, t1{};
    int nsat = 0;
    for (const auto& v : st->ent) {
        if (v.empty()) continue;
        nsat++;
        for (const auto& e : v) {
            if (t0.time == 0 || timediff(e.time, t0) < 0.0) t0 = e.time;
            if (t1.time == 0 || timediff(e.time, t1) > 0.0) t1 = e.time;
        }
    }
    ASSERT_GT(nsat, 20);
    ASSERT_GT(timediff(t1, t0), 30.0);
    std::vector<gnsstime> epochs;
    for (double dt = -10.0; dt <= timediff(t1, t0) + 10.0; dt += 2.0) {
        epochs.push_back(timeadd(t0, dt));
    }
    const int ne = static_cast<int>(epochs.size());
    // what each pass leaves in the navigation data at each epoch
    auto pass = [&](bool backward) {
        std::unique_ptr<navset> nav(new navset{});
        nav->ssr[5].dclk[0] = 99.0;  // a record held before the pass
        sortssr(st.get(), nav.get());
        std::vector<std::vector<ssrrec>> seen(static_cast<size_t>(ne));
        for (int k = 0; k < ne; k++) {
            int i = backward ? ne - 1 - k : k;
            ssrat(st.get(), epochs[i], nav.get());
            seen[i].assign(nav->ssr, nav->ssr + MAXSAT);
        }
        return seen;
    };
    auto fwd = pass(false), bwd = pass(true);
    int nchanged = 0;
    for (int i = 0; i < ne; i++) {
        for (int sat = 0; sat < MAXSAT; sat++) {
            const ssrrec &a = fwd[i][sat], &b = bwd[i][sat];
            ASSERT_EQ(memcmp(&a, &b, sizeof(ssrrec)), 0)
                << "epoch " << i << " satellite " << sat + 1;
            if (i > 0 && memcmp(&a, &fwd[i - 1][sat], sizeof(ssrrec)) != 0) nchanged++;
            const auto& v = st->ent[sat];
            if (v.empty()) continue;
            // the set in effect: not later than the epoch, the next one later
            int k = -1;
            for (int j = 0; j < static_cast<int>(v.size()); j++) {
                if (timediff(v[j].time, epochs[i]) <= 1e-3) k = j;
            }
            if (k < 0) {
                // before the first set: what the navigation data held
                EXPECT_EQ(a.dclk[0], sat == 5 ? 99.0 : 0.0) << "epoch " << i;
                EXPECT_EQ(a.t0[SSR_CLOCK].time, 0) << "epoch " << i;
            } else {
                EXPECT_EQ(a.dclk[0], v[k].dclk[0]) << "epoch " << i;
                EXPECT_EQ(a.iod[SSR_ORBIT], a.iod[SSR_CLOCK]);
                EXPECT_LE(timediff(a.t0[SSR_CLOCK], epochs[i]), 1e-3);
            }
        }
    }
    EXPECT_GT(nchanged, 100);  // the corrections do change along the passes
    // the first epoch precedes every set: nothing from the stream is used
    for (int sat = 0; sat < MAXSAT; sat++) EXPECT_EQ(bwd[0][sat].t0[SSR_ORBIT].time, 0);
}

// Set A in single mode with a hand-made RTCM 3 file of SSR corrections: one
// GPS orbit-and-clock message (1060) at 00:00:00 GPST, update interval 1 s,
// zero orbit corrections and clock term c0 for every satellite, referring to
// the IODE each satellite broadcasts at 00:00 (read off the navigation file).
// The corrections serve the epochs up to 90 s after their time; a clock
// correction common to all satellites goes into the receiver clock and
// leaves the positions as they are; corrections referring to issues that no
// broadcast record carries leave no satellite and no solution.
TEST_F(PostposTest, SsrFileDrivesBroadcastCorrections) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const int iode[][2] = {{2, 74},   {4, 108}, {5, 12},  {7, 94},  {8, 183}, {9, 21},
                           {13, 71},  {15, 64}, {16, 126}, {18, 132}, {21, 48}, {26, 44},
                           {27, 80},  {28, 66}, {29, 88},  {30, 15}};
    const int nsat = static_cast<int>(sizeof(iode) / sizeof(iode[0]));
    auto ssrfile = [&](const std::string& name, double c0, int iodeshift) {
        rtcmtest::bitwriter w;
        w.u(1060, 12).u(345600, 20).u(0, 4).u(0, 1).u(0, 1).u(3, 4).u(77, 16).u(1, 4).u(nsat, 6);
        for (const auto& s : iode) {
            w.u(s[0], 6).u((s[1] + iodeshift) & 0xFF, 8);
            w.u(0, 22).u(0, 20).u(0, 20).u(0, 21).u(0, 19).u(0, 19);  // orbit and rates
            w.s(static_cast<int64_t>(std::lround(c0 / 1e-4)) & 0x3FFFFF, 22).u(0, 21).u(0, 27);
        }
        std::vector<uint8_t> f = rtcmtest::frame3(w);
        std::string p = path(name);
        FILE* fp = fopen(p.c_str(), "wb");
        fwrite(f.data(), 1, f.size(), fp);
        fclose(fp);
        return p;
    };
    const gnsstime te = cal(2020, 6, 25, 0, 3, 0);
    auto run = [&](const std::string& ssr, const std::string& out) {
        singlerun r(SYS_GPS);
        r.popt.sateph = EPHOPT_SSRAPC;
        path(out.substr(0, out.size() - 4) + "_events.pos");
        const char* in[] = {obs.c_str(), nav.c_str(), ssr.c_str()};
        int stat = postpos(gnsstime{}, te, 0.0, 0.0, &r.popt, &r.sopt, &r.fopt, in, 3,
                           path(out).c_str(), "", "");
        return std::make_pair(stat, readsols(path(out)));
    };
    auto [st0, s0] = run(ssrfile("c0.rtcm3", 0.0, 0), "c0.pos");
    auto [st5, s5] = run(ssrfile("c5.rtcm3", 5.0, 0), "c5.pos");
    ASSERT_EQ(st0, 0);
    ASSERT_EQ(st5, 0);
    // 00:00:00 to 00:01:30; at 00:02:00 the corrections are 120 s old
    ASSERT_EQ(s0.size(), 4u);
    ASSERT_EQ(s5.size(), 4u);
    const double ref[3] = {3582105.29, 532589.73, 5232754.81};
    for (size_t i = 0; i < s0.size(); i++) {
        EXPECT_NEAR(s0[i].tow, 345600.0 + 30.0 * i, 1e-6);
        EXPECT_EQ(s0[i].q, SOLQ_SINGLE);
        EXPECT_LT(dist(s0[i].r, ref), 10.0) << i;
        EXPECT_LT(dist(s0[i].r, s5[i].r), 1e-3) << i;
    }
    // gzipped (as such logs are kept), the file gives the same solutions;
    // its compressed bytes gave no corrections and so no solution
    const char* gzip_argv[] = {"gzip", "-c", nullptr};
    std::string gz = path("c0.rtcm3.gz");
    if (plat_run("gzip", gzip_argv, ssrfile("c0g.rtcm3", 0.0, 0).c_str(), gz.c_str()) == 0) {
        auto [stg, sg] = run(gz, "cg.pos");
        EXPECT_EQ(stg, 0);
        ASSERT_EQ(sg.size(), s0.size());
        for (size_t i = 0; i < sg.size(); i++) EXPECT_LT(dist(sg[i].r, s0[i].r), 1e-6) << i;
    }
    // IODE + 9: an issue no record of the day carries for any of them
    auto [stx, sx] = run(ssrfile("other.rtcm3", 0.0, 9), "other.pos");
    EXPECT_EQ(stx, -1);
    EXPECT_TRUE(sx.empty());
}

}  // namespace

// A rover list over time units: the input paths with "%r" are kept for each
// rover's session (they were taken for files that do not exist and left
// out, so that no unit had an observation file: status -1, no output).
// Rover BBBB has observations from 00:30 only, so the first half-hour unit
// writes nothing for it: its file, from an earlier run, is begun afresh
// in the second unit with its header, not added to without one.
TEST_F(PostposTest, RoverListOverTimeUnits) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    writerovers(obs);
    if (HasFatalFailure()) return;
    write("BBBB.pos", "stale line of an earlier run\n");
    singlerun r(SYS_GPS);
    std::string tin = dir + "/%r.rnx", tout = dir + "/%r.pos";
    const char* in[] = {tin.c_str(), nav.c_str()};
    gnsstime ts = cal(2020, 6, 25, 0, 0, 0), te = cal(2020, 6, 25, 0, 59, 30);
    ASSERT_EQ(postpos(ts, te, 0.0, 1800.0, &r.popt, &r.sopt, &r.fopt, in, 2, tout.c_str(),
                      "AAAA BBBB", ""),
              0);
    EXPECT_EQ(readsols(dir + "/AAAA.pos").size(), 120u);  // 00:00:00-00:59:30 every 30 s
    EXPECT_EQ(readsols(dir + "/BBBB.pos").size(), 60u);   // 00:30:00-00:59:30
    for (const char* f : {"/AAAA.pos", "/BBBB.pos"}) {
        std::string s = slurp(dir + f);
        EXPECT_EQ(s.find("stale"), std::string::npos) << f;
        size_t first = s.find("% program");
        ASSERT_NE(first, std::string::npos) << f;
        EXPECT_EQ(s.find("% program", first + 1), std::string::npos) << f;  // one header
    }
}

// The status files of a rover list over three time units: a later unit
// continues each rover's solution file, and each rover's status records
// follow it into its own status file. BBBB has no data in the first unit
// and opens its status file in the second: AAAA's records of the third
// unit went into that file, the one left open (AAAA.pos.stat held 80
// epochs, BBBB.pos.stat 100). So did AAAA's trace of the third unit.
TEST_F(PostposTest, RoverListStatusAndTraceFilesOverTimeUnits) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    writerovers(obs);
    if (HasFatalFailure()) return;
    singlerun r(SYS_GPS);
    r.sopt.outstat = 1;
    r.sopt.tracelvl = 3;
    std::string tin = dir + "/%r.rnx", tout = dir + "/%r.pos";
    const char* in[] = {tin.c_str(), nav.c_str()};
    gnsstime ts = cal(2020, 6, 25, 0, 0, 0), te = cal(2020, 6, 25, 0, 59, 30);
    ASSERT_EQ(postpos(ts, te, 0.0, 1200.0, &r.popt, &r.sopt, &r.fopt, in, 2, tout.c_str(),
                      "AAAA BBBB", ""),
              0);
    // the $POS records' times of one status file, in file order
    auto postimes = [&](const std::string& f) {
        std::vector<double> tows;
        std::istringstream in(slurp(f));
        std::string line;
        while (std::getline(in, line)) {
            int week = 0, q = 0;
            double tow = 0.0;
            if (sscanf(line.c_str(), "$POS,%d,%lf,%d", &week, &tow, &q) == 3) tows.push_back(tow);
        }
        return tows;
    };
    const struct {
        const char* name;
        size_t nsol;
        double first;
    } cases[] = {{"AAAA", 120, 345600.0}, {"BBBB", 60, 347400.0}};
    for (const auto& c : cases) {
        std::string pos = dir + "/" + c.name + ".pos";
        EXPECT_EQ(readsols(pos).size(), c.nsol) << c.name;
        std::vector<double> tows = postimes(pos + ".stat");
        ASSERT_EQ(tows.size(), c.nsol) << c.name;
        // 30 s apart from the rover's first epoch: none twice, none of the
        // other rover
        for (size_t i = 0; i < tows.size(); i++) {
            EXPECT_NEAR(tows[i], c.first + 30.0 * i, 1e-3) << c.name << " " << i;
        }
        // the observation files read in the rover's trace log: its own,
        // once in each unit with data
        std::istringstream trace(slurp(pos + ".trace"));
        std::string line;
        int own = 0, other = 0;
        while (std::getline(trace, line)) {
            if (line.find("readrnxt: file=") == std::string::npos) continue;
            for (const auto& d : cases) {
                if (line.find(std::string("/") + d.name + ".rnx") == std::string::npos) continue;
                (d.name == c.name ? own : other)++;
            }
        }
        EXPECT_EQ(own, c.nsol == 120 ? 3 : 2) << c.name;
        EXPECT_EQ(other, 0) << c.name;
    }
}

// Failed time marks of a combined run over a rover list: every one is
// written, as in a forward run, into its rover's events file. The run kept
// at most 100 in one store for all its sessions: the first rover's 120
// marks gave 100 lines, the second rover's 60 none.
TEST_F(PostposTest, FailedTimeMarksOfEachRoverOfACombinedRun) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    // a mark at each of the first nmark epochs
    auto marked = [&](int nmark) {
        std::istringstream in(slurp(obs));
        std::string line, text;
        int nep = 0;
        while (std::getline(in, line)) {
            if (line.rfind("> ", 0) == 0 && ++nep <= nmark) {
                text += line.substr(0, 29) + "  5  1\n";
                text += std::string("EVENT") + std::string(55, ' ') + "COMMENT\n";
            }
            text += line + "\n";
        }
        return text;
    };
    write("AAAA.rnx", marked(120));
    write("BBBB.rnx", marked(60));
    // DGPS against the recording itself (single point runs have no
    // combined passes)
    singlerun r(SYS_GPS);
    r.popt.posmode = PMODE_DGPS;
    r.popt.soltype = SOLTYPE_COMBINED;
    r.popt.ant2postype = POSOPT_XYZ;
    const double esbc[3] = {3582105.2910, 532589.7313, 5232754.8054};
    std::copy(esbc, esbc + 3, r.popt.basexyz);
    r.popt.dynamics = 0;         // a failed single point solution is no solution
    r.popt.elmask = 90.0 * D2R;  // no satellite: every epoch fails, every mark with it
    std::string tin = dir + "/%r.rnx", tout = dir + "/%r.pos";
    const char* inp[] = {tin.c_str(), obs.c_str(), nav.c_str()};
    postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &r.popt, &r.sopt, &r.fopt, inp, 3, tout.c_str(),
            "AAAA BBBB", "");
    const std::pair<const char*, int> cases[] = {{"AAAA", 120}, {"BBBB", 60}};
    for (const auto& [name, nmark] : cases) {
        std::istringstream ev(slurp(dir + "/" + name + "_events.pos"));
        std::string line;
        int n = 0;
        while (std::getline(ev, line)) n += line.find("Time mark is not valid") != std::string::npos;
        EXPECT_EQ(n, nmark) << name;
    }
}

// NMEA files of a rover list (set E): the course over ground of a receiver
// below 1 m/s repeats the last course of its own run only. The static
// rover's file, after the moving one's, gave that rover's last course
// (about 194 degrees at 10:02:01) in every RMC sentence.
TEST_F(PostposTest, NmeaCourseOfEachRoverOfAList) {
    const std::string dirE = testutil::shared_data("rinex/2023-008_sim_rtk/");
    std::string gnav = dirE + "RINEX_GN_Spirent.23N";
    REQUIRE_SHARED(gnav);
    singlerun r(SYS_GPS);
    r.sopt.solformat = 3;
    std::string tin = dirE + "iono-Klob_tropo-Saast/%r_MO_Spirent.obs.gz";
    std::string tout = dir + "/%r.nmea";
    const char* in[] = {tin.c_str(), gnav.c_str()};
    gnsstime ts = cal(2023, 1, 8, 10, 1, 0), te = cal(2023, 1, 8, 10, 2, 1);
    // the speed (knots) and course fields of the RMC sentences of a file
    auto rmc = [&](const std::string& f) {
        std::vector<std::pair<double, double>> v;
        std::istringstream in(slurp(f));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("$GPRMC,", 0) != 0) continue;
            std::vector<std::string> fld;
            std::istringstream ss(line);
            for (std::string x; std::getline(ss, x, ',');) fld.push_back(x);
            if (fld.size() > 8) v.emplace_back(atof(fld[7].c_str()), atof(fld[8].c_str()));
        }
        return v;
    };
    // one run, then 15 s units (each unit continues the two files): the
    // moving rover's slow epochs at a unit's start keep its own course
    std::vector<std::pair<double, double>> first;
    for (double tu : {0.0, 15.0}) {
        SCOPED_TRACE(tu);
        ASSERT_EQ(postpos(ts, te, 0.0, tu, &r.popt, &r.sopt, &r.fopt, in, 2, tout.c_str(),
                          "Rover-dynamic Rover-static-2km-east", ""),
                  0);
        auto moving = rmc(dir + "/Rover-dynamic.nmea");
        auto still = rmc(dir + "/Rover-static-2km-east.nmea");
        ASSERT_EQ(moving.size(), 62u);
        ASSERT_EQ(still.size(), 62u);
        EXPECT_GT(moving.back().first, 1.0 / 0.514444444);  // moving at 1 m/s or more
        EXPECT_GT(moving.back().second, 90.0);
        for (const auto& [knots, course] : still) {
            EXPECT_LT(knots, 1.0 / 0.514444444);
            EXPECT_EQ(course, 0.0);
        }
        if (first.empty()) first = moving;
        EXPECT_EQ(moving, first);
    }
}

// Time units of many lengths over 6 minutes of set E at 1 Hz: each epoch is
// in one unit only. The end of a unit, 0.025 s before the next unit's
// start, let the epoch at that start into both units for some lengths (the
// rounding of the difference): 30, 60 and 300 s units wrote every unit's
// first epoch twice.
TEST_F(PostposTest, EpochAtAUnitBoundaryIsInOneUnit) {
    const std::string dirE = testutil::shared_data("rinex/2023-008_sim_rtk/");
    std::string obs = dirE + "iono-Klob_tropo-Saast/Rover-dynamic_MO_Spirent.obs.gz";
    std::string gnav = dirE + "RINEX_GN_Spirent.23N";
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(gnav);
    singlerun r(SYS_GPS);
    const char* in[] = {obs.c_str(), gnav.c_str()};
    gnsstime ts = cal(2023, 1, 8, 10, 0, 0), te = cal(2023, 1, 8, 10, 5, 59);
    for (double tu : {15.0, 30.0, 60.0, 120.0, 300.0}) {
        SCOPED_TRACE(tu);
        std::string out = path("u" + std::to_string(static_cast<int>(tu)) + ".pos");
        ASSERT_EQ(postpos(ts, te, 0.0, tu, &r.popt, &r.sopt, &r.fopt, in, 2, out.c_str(), "", ""),
                  0);
        auto sols = readsols(out);
        ASSERT_EQ(sols.size(), 360u);
        for (size_t i = 0; i < sols.size(); i++) {
            EXPECT_NEAR(sols[i].tow, sols[0].tow + static_cast<double>(i), 1e-6) << i;
        }
    }
}

// Time units shorter than twice the epoch tolerance (0.05 s) hold no epoch:
// refused at once with a word. 1e-9 s went through 5e8 empty units of the
// half-second span (a hang), 0.01 s through 50 of them, each said as "no
// obs data". The shortest unit taken still solves the epoch of the span
// (00:00:00), in the first of its ten units.
TEST_F(PostposTest, TimeUnitTooShortIsRefused) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    singlerun r(SYS_GPS);
    const char* in[] = {obs.c_str(), nav.c_str()};
    gnsstime ts = cal(2020, 6, 25, 0, 0, 0), te = timeadd(ts, 0.5);
    const struct {
        double tu;
        int ret;
        size_t nsol;
    } cases[] = {{0.01, -1, 0}, {1e-9, -1, 0}, {0.05, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tu);
        g_msgs.clear();
        std::string out = path("short.pos");
        path("short_events.pos");
        EXPECT_EQ(postpos(ts, te, 0.0, c.tu, &r.popt, &r.sopt, &r.fopt, in, 2, out.c_str(), "", ""),
                  c.ret);
        EXPECT_EQ(readsols(out).size(), c.nsol);
        EXPECT_EQ(saw("error : time unit"), c.ret != 0);
        EXPECT_EQ(saw("no obs data"), c.ret == 0);  // the units after the epoch
    }
}

// PPP of ESBC over two hourly units: the second unit's solutions are those
// of a run over that hour alone, the filter started afresh. The zenith
// delays that start the troposphere state were kept from the first unit's
// start (a position within a metre of the second's): its 120 solutions were
// up to 0.8 mm apart from those of the hour alone.
TEST_F(PostposTest, PppUnitSolvedAsIfAlone) {
    const std::string obs =
        testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz");
    const std::string pre = testutil::shared_data("precise/2020-177/GRG0MGXFIN_2020177");
    const std::string prev = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz");
    const std::string orb = pre + "0000_01D_15M_ORB.SP3.gz", clk = pre + "0000_01D_30S_CLK.CLK.gz";
    const std::string satant = testutil::shared_data("aux/igs14_sats_only.atx");
    const std::string rcvant = testutil::shared_data("aux/igs05_1568.atx.gz");
    const std::string nav = seta_nav();
    for (const std::string* f : {&obs, &prev, &orb, &clk, &satant, &rcvant, &nav}) {
        REQUIRE_SHARED(*f);
    }
    std::string conf = write("ppp.conf",
                             "pos1-posmode=ppp-kine\npos1-frequency=l1+l2\npos1-elmask=10\n"
                             "pos1-tidecorr=1\npos1-ionoopt=dual-freq\npos1-tropopt=est-ztd\n"
                             "pos1-sateph=precise\npos1-posopt1=on\npos1-posopt2=on\n"
                             "pos1-posopt3=on\npos1-posopt4=on\npos1-navsys=13\n"
                             "pos2-armode=off\nant1-anttype=*\n");
    prcopt popt = prcopt_default;
    solopt sopt = ecefopt();
    filopt fopt = nofiles();
    {
        solopt s0;
        filopt f0;
        resetsysopts();
        ASSERT_EQ(loadopts(conf.c_str(), sysopts), 1);
        getsysopts(&popt, &s0, &f0);
        resetsysopts();
    }
    copystr(fopt.satantfile, satant.c_str());
    copystr(fopt.rcvantfile, rcvant.c_str());
    const char* in[] = {obs.c_str(), nav.c_str(), prev.c_str(), orb.c_str(), clk.c_str()};
    std::string units = path("units.pos"), alone = path("alone.pos");
    path("units_events.pos");
    path("alone_events.pos");
    // each run as in a process of its own: nothing kept from the tests before
    sbstropreset();
    ASSERT_EQ(postpos(cal(2020, 6, 25, 1, 0, 0), cal(2020, 6, 25, 1, 59, 30), 0.0, 0.0, &popt,
                      &sopt, &fopt, in, 5, alone.c_str(), "", ""),
              0);
    sbstropreset();
    ASSERT_EQ(postpos(cal(2020, 6, 25, 0, 0, 0), cal(2020, 6, 25, 1, 59, 30), 0.0, 3600.0, &popt,
                      &sopt, &fopt, in, 5, units.c_str(), "", ""),
              0);
    std::vector<solline> u = readsols(units), a = readsols(alone);
    ASSERT_EQ(u.size(), 240u);
    ASSERT_EQ(a.size(), 120u);
    for (size_t i = 0; i < a.size(); i++) {
        const solline &x = u[120 + i], &y = a[i];
        EXPECT_EQ(x.tow, y.tow) << i;
        for (int k = 0; k < 3; k++) EXPECT_EQ(x.r[k], y.r[k]) << i << " " << k;
    }
}

// Inputs that name more than 1000 files over the span: those past the limit
// are said, with the first of them. An hourly input over 42 days (1009
// files) before the navigation file pushed the navigation file out, and the
// run ended in "error : no nav data" with no word of the files cut. A path
// that names the same files every day counts each once.
TEST_F(PostposTest, InputsBeyondTheFileLimitAreSaid) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    const std::string header =
        "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER       \n";
    gnsstime ts = cal(2020, 5, 14, 0, 0, 0), te = cal(2020, 6, 25, 0, 59, 30);
    int nhour = 0;
    for (gnsstime t = ts; timediff(t, te) <= 0.0; t = timeadd(t, 3600.0), nhour++) {
        char name[64];
        reppath("pad_%y%n%h.rnx", name, t, "", "");
        write(name, header);
    }
    ASSERT_EQ(nhour, 1009);
    singlerun r(SYS_GPS);
    std::string pad = dir + "/pad_%y%n%h.rnx", out = path("limit.pos");
    path("limit_events.pos");
    const char* in[] = {obs.c_str(), pad.c_str(), nav.c_str()};
    postpos(ts, te, 0.0, 0.0, &r.popt, &r.sopt, &r.fopt, in, 3, out.c_str(), "", "");
    // 1 + 1009 + 1 files: the last 10 hours of pad files and the navigation file
    EXPECT_TRUE(saw("warning : the inputs name more than 1000 files over the time span: 11 files "
                    "from " + dir + "/pad_2017615.rnx on are not used"));

    // A path with hour letters only names the same 24 files every day: they
    // are taken once, not once a day (1032 names, which pushed the
    // navigation file out as well).
    for (char h = 'a'; h <= 'x'; h++) write(std::string("hour") + h + ".rnx", header);
    std::string hours = dir + "/hour%H.rnx";
    const char* in2[] = {obs.c_str(), hours.c_str(), nav.c_str()};
    g_msgs.clear();
    EXPECT_EQ(postpos(ts, te, 0.0, 0.0, &r.popt, &r.sopt, &r.fopt, in2, 3, out.c_str(), "", ""),
              0);
    EXPECT_FALSE(saw("more than 1000 files"));
    EXPECT_EQ(readsols(out).size(), 120u);
}

// A time mark on an epoch whose rover records are all of a deselected
// system: the epoch has no solution and its mark is written as failed, in
// a forward single point run (no record left) and in a combined DGPS run
// (the base's records left). It went without a line in both.
TEST_F(PostposTest, MarkOfAnEpochWithoutSelectedRoverRecordsFails) {
    std::string obs = seta_obs(), nav = seta_nav();
    REQUIRE_SHARED(obs);
    REQUIRE_SHARED(nav);
    // marks before 00:10:00, whose GPS records are taken out, and 00:20:00
    std::istringstream in(slurp(obs));
    std::string line, text;
    bool nogps = false;
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0) {
            const bool t10 = line.rfind("> 2020 06 25 00 10 00", 0) == 0;
            const bool t20 = line.rfind("> 2020 06 25 00 20 00", 0) == 0;
            nogps = t10;
            if (t10 || t20) {
                text += line.substr(0, 29) + "  5  1\n";
                text += std::string("EVENT") + std::string(55, ' ') + "COMMENT\n";
            }
            if (t10) {
                // 42 records, 11 of them GPS
                ASSERT_EQ(line.substr(32, 3), " 42");
                line = line.substr(0, 32) + " 31";
            }
        } else if (nogps && line.rfind("G", 0) == 0) {
            continue;
        }
        text += line + "\n";
    }
    write("rov.rnx", text);
    std::string rov = dir + "/rov.rnx";
    const double esbc[3] = {3582105.2910, 532589.7313, 5232754.8054};
    for (int dgps : {0, 1}) {
        SCOPED_TRACE(dgps);
        singlerun r(SYS_GPS);
        if (dgps) {
            r.popt.posmode = PMODE_DGPS;
            r.popt.soltype = SOLTYPE_COMBINED;
            r.popt.ant2postype = POSOPT_XYZ;
            std::copy(esbc, esbc + 3, r.popt.basexyz);
        }
        std::string out = path(dgps ? "dgps.pos" : "single.pos");
        const char* inp[] = {rov.c_str(), obs.c_str(), nav.c_str()};
        const char* ins[] = {rov.c_str(), nav.c_str()};
        ASSERT_EQ(postpos(gnsstime{}, gnsstime{}, 0.0, 0.0, &r.popt, &r.sopt, &r.fopt,
                          dgps ? inp : ins, dgps ? 3 : 2, out.c_str(), "", ""),
                  0);
        std::istringstream ev(slurp(dir + (dgps ? "/dgps_events.pos" : "/single_events.pos")));
        std::vector<std::string> failed;
        int valid = 0;
        while (std::getline(ev, line)) {
            if (line.empty() || line[0] == '%') continue;
            if (line.find("Time mark is not valid") != std::string::npos) {
                failed.push_back(line);
            } else {
                valid++;
            }
        }
        // 00:10:00 of Thursday 25 June 2020: 4 days and 600 s into the week
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_NE(failed[0].find("346200.000"), std::string::npos) << failed[0];
        EXPECT_EQ(valid, 1);
    }
}

namespace {

// A base at 1 s (0 .. 40 s) with one satellite, a rover every 10 s at
// x0.4 s. In case of the satellite's absence from some base epochs and of a
// slip flagged at one of them, the intervals between the base records a
// pass hands the engine that it takes as slipped: forward the flag of the
// later record (the one received), backward the same, the later record's
// flag stored when it was received first.
struct pairrun {
    // (earlier, later) record times; (-1, t) for a flag on the earliest
    std::vector<std::pair<double, double>> slipped;
    int received = 0;                                // distinct base records
};

// The record of satellite 5 of receiver rcv dt s after t0.
obsrec pairrec(gnsstime t0, double dt, int rcv) {
    obsrec o{};
    o.time = timeadd(t0, dt);
    o.sat = 5;
    o.rcv = static_cast<uint8_t>(rcv);
    o.cp[0] = 1e7 + dt;
    o.pr[0] = 2e7;
    return o;
}

pairrun runpairing(int slipat, const std::vector<int>& absent, bool reverse, bool interp) {
    postsession& S = pps();
    const gnsstime t0 = epoch2time(std::array<double, 6>{2018, 10, 4, 12, 0, 0}.data());
    auto rec = [&](double dt, int rcv) { return pairrec(t0, dt, rcv); };
    S.allobs.data.clear();
    for (int j = 0; j <= 40; j++) {
        if (std::find(absent.begin(), absent.end(), j) == absent.end()) {
            S.allobs.data.push_back(rec(j, 2));
            if (j == slipat) S.allobs.data.back().lli[0] = 1;
        }
        if (j % 10 == 0 && j < 40) S.allobs.data.push_back(rec(j + 0.4, 1));
    }
    prcopt popt = prcopt_default;
    popt.timeinterp = interp ? 1 : 0;
    S.reverse = reverse ? 1 : 0;
    S.irover = S.ibase = reverse ? static_cast<int>(S.allobs.data.size()) - 1 : 0;
    carrybaseslips(S, &popt);
    std::vector<obsrec> buf(MAXOBSBUF);
    std::vector<obsrec> got;  // base records in the order received, each once
    for (int n; (n = inputobs(S, &popt, buf.data())) > 0;) {
        for (int i = 0; i < n; i++) {
            if (buf[i].rcv != 2) continue;
            if (!got.empty() && timediff(buf[i].time, got.back().time) == 0.0) continue;
            got.push_back(buf[i]);
        }
    }
    S.allobs.data.clear();
    S.baseslips.clear();
    pairrun r;
    r.received = static_cast<int>(got.size());
    if (got.empty()) return r;
    // a flag on the earliest record received marks no interval: (-1, its time)
    if (const obsrec& e = reverse ? got.back() : got.front(); e.lli[0] & 1) {
        r.slipped.emplace_back(-1.0, timediff(e.time, t0));
    }
    for (size_t i = 1; i < got.size(); i++) {
        const obsrec& later = reverse ? got[i - 1] : got[i];
        const obsrec& earlier = reverse ? got[i] : got[i - 1];
        if (later.lli[0] & 1) {
            r.slipped.emplace_back(timediff(earlier.time, t0), timediff(later.time, t0));
        }
    }
    return r;
}

}  // namespace

// A slip flagged on a base record that no rover epoch pairs with reaches
// the engine on the satellite's next record it receives, forward and
// backward, nearest epoch or the first not before (not after, backward)
// the rover's: the slip lies between the two records the engine uses,
// and no other interval is taken as slipped.
TEST(PostposPairing, SlipOfAnUnpairedBaseRecordReachesTheEngine) {
    struct row {
        const char* what;
        int slipat;
        std::vector<int> absent;
        bool interp;
        using spans = std::vector<std::pair<double, double>>;
        spans fwd, bwd;  // the slipped intervals expected
    };
    const row rows[] = {
        // nearest: base epochs 0, 10, 20, 30 are paired
        {"between paired epochs", 14, {}, false, {{10, 20}}, {{10, 20}}},
        // the satellite's next base record is in no paired epoch either
        {"next record unpaired too", 13, {14}, false, {{10, 20}}, {{10, 20}}},
        // rover 20.4 pairs with 17 across the gap
        {"flag after a gap", 27, {18, 19, 20, 21, 22, 23, 24, 25, 26}, false, {{17, 30}},
         {{17, 30}}},
        // interpolation: forward 1, 11, 21, 31; backward 0, 10, 20, 30
        {"interpolated", 14, {}, true, {{11, 21}}, {{10, 20}}},
        // with 21 absent forward pairs 22
        {"interpolated, on a paired epoch backward", 20, {21}, true, {{11, 22}}, {{10, 20}}},
        // forward the first paired record is 1: a slip before it lies
        // between no two records the engine uses, and is not carried
        // (backward record 0 is paired and keeps its own flag)
        {"before the first paired record", 0, {}, true, {}, {{-1, 0}}},
        // a flag on a paired record stays where it is
        {"on a paired epoch", 20, {}, false, {{10, 20}}, {{10, 20}}},
    };
    for (const row& c : rows) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reverse ? ", backward" : ", forward"));
            pairrun r = runpairing(c.slipat, c.absent, reverse, c.interp);
            EXPECT_GE(r.received, 4);
            EXPECT_EQ(r.slipped, reverse ? c.bwd : c.fwd);
        }
    }
}

// With interpolation the engine draws a line through the paired base epoch
// and the one it saved: the saved one is the base epoch just before the
// paired one in the direction of the pass, so that the two bracket the
// rover epoch even with the rover thinned below the base's rate, off its
// times, and base epochs missing. A base at 1 s (0 .. 40 s) without 11,
// 12, 20, 21; rover epochs every 10 s at x0.4 s, and one at 25 s,
// synchronous with a base epoch, which the engine saves itself.
TEST(PostposPairing, InterpolatedBaseEpochsBracketTheRoverEpoch) {
    const std::vector<int> absent = {11, 12, 20, 21};
    const gnsstime t0 = epoch2time(std::array<double, 6>{2018, 10, 4, 12, 0, 0}.data());
    auto rec = [&](double dt, int rcv) { return pairrec(t0, dt, rcv); };
    struct epoch {
        double tr, paired, saved;
    };
    // (rover, paired base, saved base) by the pairing rule and the gaps
    const std::vector<epoch> fwd = {
        {0.4, 1, 1}, {10.4, 13, 10}, {20.4, 22, 19}, {25, 25, 25}, {30.4, 31, 30}};
    const std::vector<epoch> bwd = {
        {30.4, 30, 30}, {25, 25, 25}, {20.4, 19, 22}, {10.4, 10, 13}, {0.4, 0, 1}};
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "backward" : "forward");
        postsession& S = pps();
        S.allobs.data.clear();
        for (int j = 0; j <= 40; j++) {
            if (std::find(absent.begin(), absent.end(), j) == absent.end()) {
                S.allobs.data.push_back(rec(j, 2));
            }
            if (j % 10 == 0 && j < 40) S.allobs.data.push_back(rec(j + 0.4, 1));
            if (j == 25) S.allobs.data.push_back(rec(j, 1));
        }
        prcopt popt = prcopt_default;
        popt.timeinterp = 1;
        S.reverse = reverse ? 1 : 0;
        S.irover = S.ibase = reverse ? static_cast<int>(S.allobs.data.size()) - 1 : 0;
        carrybaseslips(S, &popt);
        auto rtk = std::make_unique<rtkctr>();
        rtk->nsavedbase = 0;
        std::vector<obsrec> buf(MAXOBSBUF);
        std::vector<epoch> got;
        for (int n; (n = inputobs(S, &popt, buf.data())) > 0;) {
            savebase(S, &popt, buf.data(), n, rtk.get());
            ASSERT_EQ(n, 2);
            // the engine saves the base epoch itself at the first epoch and
            // at a synchronous one
            const double tr = timediff(buf[0].time, t0), tb = timediff(buf[1].time, t0);
            if (got.empty() || rtk->nsavedbase == 0 || std::fabs(tr - tb) < 0.025) {
                rtk->savedbase[0] = buf[1];
                rtk->nsavedbase = 1;
            }
            ASSERT_EQ(rtk->nsavedbase, 1);
            EXPECT_EQ(rtk->savedbase[0].sat, 5);
            EXPECT_EQ(rtk->savedbase[0].rcv, 2);
            got.push_back({tr, tb, timediff(rtk->savedbase[0].time, t0)});
        }
        S.allobs.data.clear();
        S.baseslips.clear();
        const std::vector<epoch>& want = reverse ? bwd : fwd;
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE(want[i].tr);
            EXPECT_NEAR(got[i].tr, want[i].tr, 1e-6);
            EXPECT_NEAR(got[i].paired, want[i].paired, 1e-6);
            EXPECT_NEAR(got[i].saved, want[i].saved, 1e-6);
        }
    }
}

// A base outage (or a base that ends before the rover) leaves every rover
// epoch of it searching for the next base record from the same place: the
// search passes over the outage's rover records once in a pass, not once
// per rover epoch, and the pairing is that of the rule (the nearest base
// epoch; with interpolation the first not before the rover epoch).
TEST(PostposPairing, BaseOutagePassedOverOncePerPass) {
    const gnsstime t0 = epoch2time(std::array<double, 6>{2018, 10, 4, 12, 0, 0}.data());
    constexpr int NEP = 3000;  // rover epochs, 1 s apart
    for (bool baseback : {true, false}) {       // base again for the last 10 s, or not
        for (bool interp : {false, true}) {
            for (bool reverse : {false, true}) {
                SCOPED_TRACE(std::string(baseback ? "outage" : "base ends") +
                             (interp ? ", interpolated" : ", nearest") +
                             (reverse ? ", backward" : ", forward"));
                postsession& S = pps();
                S.allobs.data.clear();
                std::vector<double> btimes;
                for (int j = 0; j < NEP; j++) {
                    if (j < 10 || (baseback && j >= NEP - 10)) {
                        S.allobs.data.push_back(pairrec(t0, j, 2));
                        btimes.push_back(j);
                    }
                    S.allobs.data.push_back(pairrec(t0, j + 0.4, 1));
                }
                const long nrec = static_cast<long>(S.allobs.data.size());
                prcopt popt = prcopt_default;
                popt.timeinterp = interp ? 1 : 0;
                S.reverse = reverse ? 1 : 0;
                S.irover = S.ibase = reverse ? static_cast<int>(nrec) - 1 : 0;
                carrybaseslips(S, &popt);
                auto rtk = std::make_unique<rtkctr>();
                std::vector<obsrec> buf(MAXOBSBUF);
                int nepoch = 0, wrong = 0;
                for (int n; (n = inputobs(S, &popt, buf.data())) > 0; nepoch++) {
                    if (interp) savebase(S, &popt, buf.data(), n, rtk.get());
                    if (interp || n != 2) continue;
                    const double tr = timediff(buf[0].time, t0), tb = timediff(buf[1].time, t0);
                    double best = btimes[0];
                    for (double b : btimes) {
                        if (std::fabs(b - tr) < std::fabs(best - tr)) best = b;
                    }
                    if (tb != best) wrong++;
                }
                EXPECT_EQ(nepoch, NEP);
                EXPECT_EQ(wrong, 0);
                EXPECT_LT(S.basepassed, 3 * nrec);
                S.allobs.data.clear();
                S.baseslips.clear();
            }
        }
    }
}

// The antenna delta in force at each epoch, of a session of many short
// files (a delta from every file's first epoch on, some at one time, some
// a tolerance apart): that of the last change not after the epoch (within
// the epoch tolerance), else the first, as a pass over the changes from the
// first gives; a few changes looked at an epoch, whatever their number.
TEST(PostPos, AntennaDeltaAtAnEpochLooksAtFewChanges) {
    postsession& S = pps();
    const gnsstime t0 = epoch2time(std::array<double, 6>{2018, 10, 4, 12, 0, 0}.data());
    uint32_t rng = 12345;
    auto next = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 8) % n;
    };
    for (int rcv = 0; rcv < 2; rcv++) {
        std::vector<antdelta>& v = S.antdels[rcv];
        v.clear();
        double t = 0.0;
        for (int j = 0; j < 3000; j++) {
            const uint32_t step = next(4);  // same time, a tolerance on, 0.5 s, 30 s on
            t += step == 0 ? 0.0 : step == 1 ? DTTOL_POS : step == 2 ? 0.5 : 30.0;
            antdelta a{};
            a.time = timeadd(t0, t);
            a.enu[2] = 0.001 * j + rcv;  // tells each apart
            v.push_back(a);
        }
    }
    auto rtk = std::make_unique<rtkctr>();
    long calls = 0;
    const long before = S.antlooked;
    const double end = timediff(S.antdels[0].back().time, t0) + 60.0;
    for (double dt = -40.0; dt < end; dt += 0.025 * static_cast<double>(1 + next(400))) {
        obsrec obs[2] = {pairrec(t0, dt, 1), pairrec(t0, dt + 0.5 * next(3), 2)};
        antdelat(S, obs, 2, rtk.get());
        for (int rcv = 0; rcv < 2; rcv++) {
            const std::vector<antdelta>& v = S.antdels[rcv];
            size_t k = 0;
            while (k + 1 < v.size() && timediff(v[k + 1].time, obs[rcv].time) <= DTTOL_POS) k++;
            ASSERT_EQ(rtk->opt.antdel[rcv][2], v[k].enu[2]) << rcv << " " << dt;
        }
        calls++;
    }
    EXPECT_GT(calls, 1000);
    EXPECT_LE(S.antlooked - before, 2 * 13 * calls);  // log2(3000) < 12
    S.antdels[0].clear();
    S.antdels[1].clear();
}
