// The worked examples of docs/USAGE.md: each options file of docs/examples
// runs through halvern on the shared data it names, from the repository
// root as the guide says, and lands where the guide says it does. Also:
// docs/examples/defaults.conf lists every key with its default as our
// options writer writes it (GNSS_UPDATE_DOCS=1 rewrites it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/frames.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/timesys.h"
#include "post/solread.h"
#include "post/sysopts.h"
#include "apps/baseline_testutil.h"
#include "testutil.h"

namespace {

using apptest::slurp;

// The repository root (tests/data/../..).
std::string root() {
    char buf[PATH_MAX];
    std::string p = std::string(GNSS_TEST_DATA) + "/../..";
    return realpath(p.c_str(), buf) ? buf : p;
}

// halvern run from the repository root, as the guide says.
class Usage : public apptest::ProgramTest {
protected:
    void SetUp() override {
        apptest::ProgramTest::SetUp();
        if (IsSkipped()) return;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        here = cwd;
        ASSERT_EQ(chdir(root().c_str()), 0);
    }
    void TearDown() override {
        if (!here.empty()) {
            EXPECT_EQ(chdir(here.c_str()), 0);
        }
        apptest::ProgramTest::TearDown();
    }
    // halvern with args (paths relative to the repository root): its status.
    int run(const std::vector<std::string>& args) { return ProgramTest::run(halvern, args); }
    // DGPS without dynamics of set E's moving rover (no atmosphere) with the
    // extra option flag (empty: none), ECEF solutions read into buf; false
    // when set E is absent.
    bool dgps_nodyn(const char* flag, solbuf* buf);
    std::string here;
};

// The last solution of a file and its distance from ref: horizontal and 3-D.
struct Last {
    int n = 0, q = 0;
    double dh = 1e9, d3 = 1e9;
    std::array<double, 3> rr{};  // the last position (ECEF, m)
};
Last last_of(const std::string& file, const double* ref) {
    Last l;
    const char* files[] = {file.c_str()};
    solbuf buf{};
    if (readsol(files, 1, &buf) != 1 || buf.n <= 0) return l;
    const solrec* s = getsol(&buf, buf.n - 1);
    double pos[3], dr[3], enu[3];
    ecef2pos(ref, pos);
    for (int k = 0; k < 3; k++) dr[k] = s->rr[k] - ref[k];
    ecef2enu(pos, dr, enu);
    l.n = buf.n;
    l.q = s->stat;
    l.rr = {s->rr[0], s->rr[1], s->rr[2]};
    l.dh = std::hypot(enu[0], enu[1]);
    l.d3 = std::sqrt(enu[0] * enu[0] + enu[1] * enu[1] + enu[2] * enu[2]);
    freesolbuf(&buf);
    return l;
}

// The simulator's trajectory of set E's moving rover: ECEF position by GPS
// time of week in tenths of a second (its 10 Hz steps).
using Trajectory = std::map<long, std::array<double, 3>>;
Trajectory trajectory(const std::string& pva) {
    Trajectory truth;
    std::ifstream in(pva);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        double v[7];
        if (sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", v, v + 1, v + 2, v + 3, v + 4,
                   v + 5, v + 6) == 7) {
            truth[std::lround(v[3] * 10.0)] = {v[4], v[5], v[6]};
        }
    }
    return truth;
}
// The trajectory's position at time t, or null where it has none.
const std::array<double, 3>* at(const Trajectory& truth, gnsstime t) {
    int week;
    auto it = truth.find(std::lround(time2gpst(t, &week) * 10.0));
    return it == truth.end() ? nullptr : &it->second;
}

// Position error of solution s against the trajectory, ECEF (dr) and east,
// north, up (enu), m; false where the trajectory has no position at its time.
bool error_of(const Trajectory& truth, const solrec* s, double* dr, double* enu) {
    const std::array<double, 3>* t = at(truth, s->time);
    if (!t) return false;
    double pos[3];
    ecef2pos(t->data(), pos);
    for (int c = 0; c < 3; c++) dr[c] = s->rr[c] - (*t)[c];
    ecef2enu(pos, dr, enu);
    return true;
}

// A copy of a RINEX 3 observation file (gzipped or not) with the epochs
// whose second of the day keep() accepts.
bool copy_epochs(const std::string& in, const std::string& out,
                 const std::function<bool(double)>& keep) {
    char unc[MAXPATH] = {};
    int u = rtk_uncompress(in.c_str(), unc);
    if (u < 0) return false;
    std::ifstream src(u == 1 ? unc : in.c_str());
    std::ofstream dst(out);
    std::string line;
    bool header = true, skip = false;
    int left = 0;
    while (std::getline(src, line)) {
        if (!header && left == 0 && line.rfind("> ", 0) == 0 && line.size() > 34) {
            int h = 0, m = 0, n = 0;
            double sec = 0.0;
            sscanf(line.c_str() + 13, "%d %d %lf", &h, &m, &sec);
            n = atoi(line.substr(32, 3).c_str());
            skip = !keep(h * 3600.0 + m * 60.0 + sec);
            left = n + 1;
        }
        if (header && line.find("END OF HEADER") != std::string::npos) header = false;
        if (left > 0) left--;
        if (!skip || header) dst << line << '\n';
    }
    if (u == 1) rtk_uncompress_remove(unc);
    return static_cast<bool>(dst);
}
// The copy without the epochs from second of day t0 up to t1: a gap.
bool without_epochs(const std::string& in, const std::string& out, double t0, double t1) {
    return copy_epochs(in, out, [=](double sod) { return sod < t0 || sod >= t1; });
}

const std::string SETE = "../shared/data/rinex/2023-008_sim_rtk/";
const std::string SETA = "../shared/data/";

// Set E's static rover 2 km east of the base (with Klobuchar and Saastamoinen
// delays), its base and navigation files, and the rover's true position.
struct SetEStatic {
    std::string rover, base, gnav, enav;
};
SetEStatic sete_static() {
    std::string k = SETE + "iono-Klob_tropo-Saast/";
    return {k + "Rover-static-2km-east_MO_Spirent.obs.gz", k + "Base-static_MO_Spirent.obs.gz",
            SETE + "RINEX_GN_Spirent.23N", SETE + "RINEX_EN_Spirent.23L"};
}
const double SETE_ROVER[3] = {4156857.1195929, 673209.028774142, 4774767.03105544};

// The solutions of a file against a fixed position: their count and the
// largest 3-D distance of all and of the fixed ones (m).
struct Spread {
    int n = 0;
    double worst = 0.0, worstfix = 0.0;
};
Spread spread_of(const std::string& file, const double* truth) {
    Spread r;
    const char* files[] = {file.c_str()};
    solbuf buf{};
    if (readsol(files, 1, &buf) != 1) return r;
    r.n = buf.n;
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        double d = std::hypot(s->rr[0] - truth[0], s->rr[1] - truth[1], s->rr[2] - truth[2]);
        r.worst = std::max(r.worst, d);
        if (s->stat == SOLQ_FIX) r.worstfix = std::max(r.worstfix, d);
    }
    freesolbuf(&buf);
    return r;
}

}  // namespace

// Set E (simulated, exact truth): SPP, DGPS and RTK of the static rover 2 km
// east of the base.
TEST_F(Usage, SetEExamples) {
    std::string k = SETE + "iono-Klob_tropo-Saast/";
    std::string rover = k + "Rover-static-2km-east_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz", gnav = SETE + "RINEX_GN_Spirent.23N",
                enav = SETE + "RINEX_EN_Spirent.23L";
    for (const std::string& f : {rover, base, gnav, enav}) REQUIRE_SHARED(f);
    const double truth[3] = {4156857.1195929, 673209.028774142, 4774767.03105544};
    struct Case {
        const char* conf;
        bool relative;
        int q;         // quality of the last epoch
        double tol3d;  // m
    };
    const Case cases[] = {
        {"spp", false, 5, 5.0},
        {"dgps", true, 4, 1.0},
        {"rtk-kinematic", true, 1, 0.02},
        {"rtk-static", true, 1, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        std::string out = path(std::string(c.conf) + ".pos");
        std::vector<std::string> args = {"-k", "docs/examples/" + std::string(c.conf) + ".conf",
                                         "-o", out, rover};
        if (c.relative) args.push_back(base);
        args.push_back(gnav);
        args.push_back(enav);
        ASSERT_EQ(run(args), 0);
        Last l = last_of(out, truth);
        EXPECT_EQ(l.n, 601);
        EXPECT_EQ(l.q, c.q);
        EXPECT_LT(l.d3, c.tol3d);
    }
}

// Set A (ESBC, real): PPP static and kinematic with the GRG products and
// the ANTEX files as shipped (gzipped); static within 10 cm horizontal of
// the station after the hour. Also kinematic without GPS (GLONASS alone,
// Galileo with GLONASS): with precise products every receiver clock starts
// from the single point solution's GPS clock, which without a GPS satellite
// is only held at zero; every row then failed its pre-fit test and no epoch
// was solved. Each clock now starts from its own system's clock there.
// Static on Galileo alone: E24's E1 code lies about 10 m off its E5 codes
// (seen in the observation file), and the single point solution of the
// ionosphere-free code lands about 17 m from the station; a receiver clock
// started at that solution's clock missed the filter's position by metres,
// every phase row failed its pre-fit limit, and 57 of the 120 epochs had no
// solution. The start is now moved to the filter's position.
TEST_F(Usage, SetAPpp) {
    std::vector<std::string> in = {
        SETA + "rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx",
        SETA + "rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz",
        SETA + "precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz",
        SETA + "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
        SETA + "precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz"};
    for (const std::string& f : in) REQUIRE_SHARED(f);
    REQUIRE_SHARED(SETA + "aux/igs14_sats_only.atx");
    REQUIRE_SHARED(SETA + "aux/igs05_1568.atx.gz");
    const double ref[3] = {3582104.80, 532590.17, 5232755.20};
    struct Case {
        const char *conf, *sys;
        double tolh, tol3d;
    };
    for (const Case& c : {Case{"ppp-static", "", 0.10, 0.15}, Case{"ppp-kinematic", "", 0.3, 0.5},
                          Case{"ppp-kinematic", "R", 1.0, 1.0},
                          Case{"ppp-kinematic", "E,R", 1.0, 1.0},
                          Case{"ppp-static", "E", 0.10, 0.15}}) {
        SCOPED_TRACE(std::string(c.conf) + " " + c.sys);
        std::string out = path(std::string(c.conf) + ".pos");
        std::vector<std::string> args = {"-k", "docs/examples/" + std::string(c.conf) + ".conf",
                                         "-o", out};
        if (*c.sys) {
            args.push_back("-sys");
            args.push_back(c.sys);
        }
        args.insert(args.end(), in.begin(), in.end());
        ASSERT_EQ(run(args), 0);
        Last l = last_of(out, ref);
        EXPECT_EQ(l.n, 120);
        EXPECT_EQ(l.q, 6);
        EXPECT_LT(l.dh, c.tolh);
        EXPECT_LT(l.d3, c.tol3d);
    }
}

// Set B (SLAC, real, an afternoon in California): PPP static over the hour
// that both product sets cover, once with the CODE and once with the GRG
// orbits and clocks. By day the broadcast ionosphere misses by metres here;
// a receiver clock taken from such a solution put every phase row beyond
// its pre-fit limit, and neither run gave a single epoch. The clock of the
// ionosphere-free single point solution still missed the static filter's
// position by 5-11 m in a few epochs, which then failed the same way (113
// and 115 of 121); with the start moved to the filter's position each run
// solves every epoch, the two agree, and both lie within the few metres of
// the header's nominal coordinate (another frame).
// The same with the slant ionosphere estimated per satellite
// (pos1-ionoopt=est-stec): those states start from the code difference of
// the two frequencies, so their model matches a clock of the combination,
// but the clock was started from the broadcast model and neither product
// set gave an epoch; now most epochs are solved.
TEST_F(Usage, SetBPppWithEitherProductSet) {
    const std::string b = SETA + "rinex/2021-118_slac/", p = SETA + "precise/2021-118/";
    const std::string obs = b + "slac1180.21o", nav = b + "brdc1180.21n";
    const std::array<std::array<std::string, 2>, 2> products = {
        {{p + "COD0MGXFIN_20211180000_01D_05M_ORB.SP3", p + "COD0MGXFIN_20211180000_01D_30S_CLK.CLK"},
         {p + "grg21553.sp3", p + "grg21553.clk"}}};
    for (const std::string& f : {obs, nav}) REQUIRE_SHARED(f);
    for (const auto& pr : products) {
        for (const std::string& f : pr) REQUIRE_SHARED(f);
    }
    REQUIRE_SHARED(SETA + "aux/igs14_sats_only.atx");
    REQUIRE_SHARED(SETA + "aux/igs05_1568.atx.gz");
    const std::string stec = path("stec.conf");
    std::ofstream(stec) << slurp("docs/examples/ppp-static.conf") << "pos1-ionoopt =est-stec\n";
    struct Case {
        std::string conf;
        int min_epochs;  // of 121
    };
    const Case cases[] = {{"docs/examples/ppp-static.conf", 121}, {stec, 60}};
    const double header[3] = {-2703115.2660, -4291768.3440, 3854247.9550};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        std::vector<std::array<double, 3>> last;
        for (const auto& pr : products) {
            SCOPED_TRACE(pr[0]);
            std::string out = path("slac.pos");
            ASSERT_EQ(run({"-k", c.conf, "-ts", "2021/04/28", "19:30:00", "-te", "2021/04/28", "20:30:00",
                           "-o", out, obs, nav, pr[0], pr[1]}),
                      0);
            Last l = last_of(out, header);
            EXPECT_GE(l.n, c.min_epochs);
            EXPECT_EQ(l.q, 6);
            EXPECT_LT(l.d3, 3.0);
            last.push_back(l.rr);
        }
        ASSERT_EQ(last.size(), 2u);
        EXPECT_LT(std::hypot(last[0][0] - last[1][0], last[0][1] - last[1][1], last[0][2] - last[1][2]),
                  0.5);
    }
}

// The solutions of a file by time (GPS seconds): ECEF position and the
// square root of the trace of its covariance (m).
struct Epoch {
    std::array<double, 3> rr;
    double sd;
};
std::map<long, Epoch> epochs_by_time(const std::string& file) {
    std::map<long, Epoch> e;
    const char* files[] = {file.c_str()};
    solbuf buf{};
    if (readsol(files, 1, &buf) != 1) return e;
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        e[std::lround(s->time.time + s->time.sec)] = {
            {s->rr[0], s->rr[1], s->rr[2]}, std::sqrt((double)s->qr[0] + s->qr[1] + s->qr[2])};
    }
    freesolbuf(&buf);
    return e;
}

// Set B's SLAC observations and navigation with the CODE orbits and clocks.
std::array<std::string, 4> setb_code() {
    const std::string b = SETA + "rinex/2021-118_slac/", p = SETA + "precise/2021-118/";
    return {b + "slac1180.21o", b + "brdc1180.21n", p + "COD0MGXFIN_20211180000_01D_05M_ORB.SP3",
            p + "COD0MGXFIN_20211180000_01D_30S_CLK.CLK"};
}

// Set B, kinematic PPP over the two hours of SLAC with the CODE orbits and
// the CODE clock file, which covers only 19:30-20:30. Outside that span the
// satellites' last RINEX clock values were held for up to 15 minutes:
// satellite clocks drift by metres in that time, and the positions walked
// up to 5.4 m away (55 epochs more than 1 m) from those of the same orbits
// with their own SP3 clocks. Outside the clock file the SP3 clocks now
// apply, and the two runs agree at every epoch. That the SP3 clocks stand
// in for three quarters of the run is said (it was not).
TEST_F(Usage, ClockFileOfPartOfTheRunIsNotHeldBeyondIt) {
    const auto [obs, nav, sp3, clk] = setb_code();
    for (const std::string& f : {obs, nav, sp3, clk, SETA + "aux/igs14_sats_only.atx",
                                 SETA + "aux/igs05_1568.atx.gz"}) {
        REQUIRE_SHARED(f);
    }
    std::string with = path("with.pos"), without = path("without.pos");
    ASSERT_EQ(run({"-k", "docs/examples/ppp-kinematic.conf", "-o", with, obs, nav, sp3, clk}), 0);
    EXPECT_NE(slurp(dir + "/stderr.txt")
                  .find("warning : precise clocks (2021/04/28 19:30:00-2021/04/28 20:30:00) "
                        "cover only part of the observations (2021/04/28 19:00:00-2021/04/28 "
                        "21:00:00): the epochs outside them take the clocks of the SP3 files\n"),
              std::string::npos)
        << slurp(dir + "/stderr.txt");
    ASSERT_EQ(run({"-k", "docs/examples/ppp-kinematic.conf", "-o", without, obs, nav, sp3}), 0);
    auto a = epochs_by_time(with), c = epochs_by_time(without);
    EXPECT_EQ(a.size(), 241u);  // 19:00-21:00 every 30 s
    EXPECT_EQ(c.size(), 241u);
    double worst = 0.0;
    for (const auto& [t, e] : a) {
        auto it = c.find(t);
        if (it == c.end()) continue;
        const auto& r = it->second.rr;
        worst = std::max(worst, std::hypot(e.rr[0] - r[0], e.rr[1] - r[1], e.rr[2] - r[2]));
    }
    EXPECT_LT(worst, 0.5);
}

// The same with the CODE orbits (every 5 min) cut after 20:00, as a product
// file that ends within the run: positions were extrapolated up to 900 s
// beyond the last epoch, where the polynomial through the last 11 epochs
// (50 minutes) is tens of metres off, and the kinematic positions went up
// to 23 m off by 20:13 with deviations below 1 m. The orbits are now
// extrapolated one product interval at most (900 s stays for products
// every 15 min): every position lies within 0.5 m, or three times its
// deviation, of the run on the whole orbit file.
TEST_F(Usage, OrbitsNotExtrapolatedFarBeyondTheirFile) {
    const auto [obs, nav, sp3, clk] = setb_code();
    for (const std::string& f : {obs, nav, sp3, clk, SETA + "aux/igs14_sats_only.atx",
                                 SETA + "aux/igs05_1568.atx.gz"}) {
        REQUIRE_SHARED(f);
    }
    // The orbit file's epochs up to 20:00 (header and EOF kept).
    std::string cut = path("cut.sp3");
    {
        std::istringstream in(slurp(sp3));
        std::ofstream out(cut);
        std::string line;
        bool keep = true;
        while (std::getline(in, line)) {
            int y, m, d, h, mi;
            if (line.rfind("* ", 0) == 0 && sscanf(line.c_str() + 1, "%d %d %d %d %d", &y, &m, &d, &h, &mi) == 5) {
                keep = d == 28 && h * 60 + mi <= 20 * 60;
            }
            bool record = line.rfind("* ", 0) == 0 || line.rfind("P", 0) == 0 || line.rfind("V", 0) == 0;
            if (keep || !record) out << line << "\n";
        }
    }
    std::string whole = path("whole.pos"), part = path("part.pos");
    ASSERT_EQ(run({"-k", "docs/examples/ppp-kinematic.conf", "-o", whole, obs, nav, sp3, clk}), 0);
    ASSERT_EQ(run({"-k", "docs/examples/ppp-kinematic.conf", "-o", part, obs, nav, cut, clk}), 0);
    auto ref = epochs_by_time(whole), e = epochs_by_time(part);
    EXPECT_EQ(ref.size(), 241u);
    EXPECT_GE(e.size(), 121u);  // at least every epoch to 20:00
    int off = 0;
    for (const auto& [t, s] : e) {
        auto it = ref.find(t);
        ASSERT_NE(it, ref.end());
        const auto& r = it->second.rr;
        double d = std::hypot(s.rr[0] - r[0], s.rr[1] - r[1], s.rr[2] - r[2]);
        off += d > 0.5 && d > 3.0 * s.sd;
    }
    EXPECT_EQ(off, 0);
}

// defaults.conf is what the options writer gives for the table defaults.
TEST_F(Usage, DefaultsFileIsCurrent) {
    std::string want = path("defaults.conf");
    resetsysopts();
    ASSERT_EQ(saveopts(want.c_str(), "w",
                       "every option key with its default (written by the options writer)",
                       sysopts),
              1);
    std::string doc = "docs/examples/defaults.conf";
    if (getenv("GNSS_UPDATE_DOCS")) {
        std::ofstream(doc, std::ios::binary) << slurp(want);
    }
    EXPECT_EQ(slurp(doc), slurp(want))
        << "docs/examples/defaults.conf is out of date: run this test with GNSS_UPDATE_DOCS=1";
}

// Instantaneous ambiguity resolution (-i) on set E: every epoch of the
// static and of the moving rover fixed, each fixed position within 5 cm of
// the truth (the moving rover's from the simulator's 10 Hz trajectory).
TEST_F(Usage, InstantaneousFixesEveryEpoch) {
    std::string k = SETE + "iono-Klob_tropo-Saast/";
    std::string base = k + "Base-static_MO_Spirent.obs.gz", gnav = SETE + "RINEX_GN_Spirent.23N",
                enav = SETE + "RINEX_EN_Spirent.23L", pva = SETE + "Rover-dynamic_PVA_Spirent.csv";
    for (const std::string& f : {base, gnav, enav, pva}) REQUIRE_SHARED(f);
    const Trajectory truth = trajectory(pva);
    ASSERT_GT(truth.size(), 6000u);
    const std::array<double, 3> fixed = {4156857.1195929, 673209.028774142, 4774767.03105544};
    for (const char* rover : {"Rover-static-2km-east", "Rover-dynamic"}) {
        SCOPED_TRACE(rover);
        bool moving = std::string(rover) == "Rover-dynamic";
        std::string out = path(std::string(rover) + ".pos");
        ASSERT_EQ(run({"-k", "docs/examples/rtk-kinematic.conf", "-i", "-o", out,
                       k + rover + "_MO_Spirent.obs.gz", base, gnav, enav}),
                  0);
        const char* files[] = {out.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        EXPECT_EQ(buf.n, 601);
        int nfix = 0;
        double worst = 0.0;
        for (int i = 0; i < buf.n; i++) {
            const solrec* s = getsol(&buf, i);
            if (s->stat != 1) continue;
            nfix++;
            std::array<double, 3> t = fixed;
            if (moving) {
                const std::array<double, 3>* p = at(truth, s->time);
                if (!p) continue;
                t = *p;
            }
            double d = std::sqrt(std::pow(s->rr[0] - t[0], 2) + std::pow(s->rr[1] - t[1], 2) +
                                 std::pow(s->rr[2] - t[2], 2));
            worst = std::max(worst, d);
        }
        freesolbuf(&buf);
        EXPECT_EQ(nfix, 601);
        EXPECT_LT(worst, 0.05);
    }
}

// DGPS of set E's moving rover (no atmosphere, exact code differences),
// against its 10 Hz trajectory: with dynamics and an acceleration noise
// that admits the vehicle's curves (about 0.3 m/s^2; the table defaults,
// 0.1 and 0.01 m/s^2, lag behind it), and without dynamics, where the
// single point start of each epoch must not weigh on the position.
TEST_F(Usage, DgpsFollowsAMovingRover) {
    std::string k = SETE + "iono-none_tropo-none/";
    std::string rover = k + "Rover-dynamic_MO_Spirent.obs.gz", base = k + "Base-static_MO_Spirent.obs.gz",
                gnav = SETE + "RINEX_GN_Spirent.23N", enav = SETE + "RINEX_EN_Spirent.23L",
                pva = SETE + "Rover-dynamic_PVA_Spirent.csv";
    for (const std::string& f : {rover, base, gnav, enav, pva}) REQUIRE_SHARED(f);
    const Trajectory truth = trajectory(pva);
    const char* variants[] = {"pos1-dynamics=on\nstats-prnaccelh=3\nstats-prnaccelv=3\n",
                              "pos1-dynamics=off\n"};
    for (const char* v : variants) {
        SCOPED_TRACE(v);
        std::string conf = path("dgps-vehicle.conf");
        {
            std::ofstream o(conf);
            o << slurp("docs/examples/dgps.conf") << v;
        }
        std::string out = path("dgps-vehicle.pos");
        ASSERT_EQ(run({"-k", conf, "-o", out, rover, base, gnav, enav}), 0);
        const char* files[] = {out.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        EXPECT_EQ(buf.n, 601);
        double ss = 0.0;
        int m = 0;
        for (int i = 0; i < buf.n; i++) {
            const solrec* s = getsol(&buf, i);
            double dr[3], enu[3];
            if (!error_of(truth, s, dr, enu)) continue;
            ss += enu[0] * enu[0] + enu[1] * enu[1];
            m++;
        }
        freesolbuf(&buf);
        EXPECT_EQ(m, 601);
        EXPECT_LT(std::sqrt(ss / m), 0.02);  // horizontal RMS
    }
}

bool Usage::dgps_nodyn(const char* flag, solbuf* buf) {
    std::string k = SETE + "iono-none_tropo-none/";
    std::string rover = k + "Rover-dynamic_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz", gnav = SETE + "RINEX_GN_Spirent.23N",
                enav = SETE + "RINEX_EN_Spirent.23L";
    for (const std::string& f : {rover, base, gnav, enav}) {
        if (!testutil::exists(f)) return false;
    }
    std::string conf = path("dgps-nodyn.conf");
    {
        std::ofstream o(conf);
        o << slurp("docs/examples/dgps.conf") << "pos1-dynamics=off\n";
    }
    std::string out = path(std::string("dgps") + flag + ".pos");
    std::vector<std::string> args = {"-k", conf, "-e", "-o", out, rover, base, gnav, enav};
    if (flag[0]) args.insert(args.begin(), flag);
    EXPECT_EQ(run(args), 0);
    const char* files[] = {out.c_str()};
    EXPECT_EQ(readsol(files, 1, buf), 1);
    return true;
}

// DGPS without dynamics starts each epoch afresh, so the forward and the
// backward pass give each epoch the same covariance from the same data.
// The fresh start's variance of 1e8 m^2 once lost the update's covariance
// to rounding: 597 of the 601 epochs of set E's moving rover had variances
// differing by more than 0.1 % between the passes, up to a factor of 2.
TEST_F(Usage, DgpsDeviationsAgreeInEitherDirection) {
    solbuf pass[2] = {};
    if (!dgps_nodyn("", &pass[0]) || !dgps_nodyn("-b", &pass[1])) GTEST_SKIP() << "no set E";
    ASSERT_EQ(pass[0].n, 601);
    ASSERT_EQ(pass[1].n, 601);
    int m = 0, off = 0;
    for (int i = 0; i < pass[0].n; i++) {
        const solrec* f = getsol(&pass[0], i);
        const solrec* b = getsol(&pass[1], i);
        if (timediff(f->time, b->time) != 0.0) continue;
        m++;
        bool bad = false;
        for (int j = 0; j < 3; j++) {
            ASSERT_GT(f->qr[j], 0.0f);
            bad = bad || std::fabs(b->qr[j] / f->qr[j] - 1.0) > 1e-3;
        }
        off += bad;
    }
    freesolbuf(&pass[0]);
    freesolbuf(&pass[1]);
    EXPECT_EQ(m, 601);
    EXPECT_EQ(off, 0);
}

// A combined DGPS run without dynamics gains nothing on either pass (both
// solve each epoch from the same observations): it gives the forward
// solutions with their covariances. It once smoothed the two as if they
// were independent, halving every variance (set E's moving rover: east
// deviations of 1.37-1.78 m stated as 0.97-1.26 m at all 601 epochs).
TEST_F(Usage, CombinedDgpsWithoutDynamicsIsTheForwardPass) {
    solbuf pass[2] = {};
    if (!dgps_nodyn("", &pass[0]) || !dgps_nodyn("-c", &pass[1])) GTEST_SKIP() << "no set E";
    ASSERT_EQ(pass[0].n, 601);
    ASSERT_EQ(pass[1].n, 601);
    int off = 0;
    for (int i = 0; i < pass[0].n; i++) {
        const solrec* f = getsol(&pass[0], i);
        const solrec* c = getsol(&pass[1], i);
        ASSERT_EQ(timediff(f->time, c->time), 0.0);
        bool bad = false;
        for (int j = 0; j < 3; j++) {
            bad = bad || std::fabs(c->qr[j] / f->qr[j] - 1.0) > 1e-3 ||
                  std::fabs(c->rr[j] - f->rr[j]) > 1e-4;
        }
        off += bad;
    }
    freesolbuf(&pass[0]);
    freesolbuf(&pass[1]);
    EXPECT_EQ(off, 0);
}

// Moving base, GPS only, on set E (no atmosphere): the base's position is
// its own single point solution, which jumps by metres when a satellite
// sets; every fixed baseline stays within 1 cm of the truth (the moving
// rover's trajectory less the base) and within three of its own standard
// deviations.
TEST_F(Usage, MovingBaseFixesFollowTheBaseline) {
    std::string k = SETE + "iono-none_tropo-none/";
    std::string rover = k + "Rover-dynamic_MO_Spirent.obs.gz", base = k + "Base-static_MO_Spirent.obs.gz",
                gnav = SETE + "RINEX_GN_Spirent.23N", pva = SETE + "Rover-dynamic_PVA_Spirent.csv";
    for (const std::string& f : {rover, base, gnav, pva}) REQUIRE_SHARED(f);
    const Trajectory truth = trajectory(pva);
    const double bpos[3] = {4157177.06580187, 671230.476590636, 4774767.03105544};
    std::string conf = path("moving-base.conf");
    {
        std::ofstream o(conf);
        o << slurp("docs/examples/rtk-kinematic.conf")
          << "pos1-posmode=movingbase\npos1-navsys=1\nout-solformat=enu\n";
    }
    std::string out = path("moving-base.pos");
    ASSERT_EQ(run({"-k", conf, "-o", out, rover, base, gnav}), 0);
    double pos[3];
    ecef2pos(bpos, pos);
    std::ifstream in(out);
    std::string line;
    int n = 0, nfix = 0, bad = 0;
    double worst = 0.0;
    while (std::getline(in, line)) {
        int y, mo, d, h, mi, q, ns;
        double sec, b[3], sd[3];
        if (line[0] == '%' || sscanf(line.c_str(), "%d/%d/%d %d:%d:%lf %lf %lf %lf %d %d %lf %lf %lf", &y,
                                     &mo, &d, &h, &mi, &sec, b, b + 1, b + 2, &q, &ns, sd, sd + 1,
                                     sd + 2) != 14) {
            continue;
        }
        n++;
        if (q != 1) continue;
        const double ep[6] = {double(y), double(mo), double(d), double(h), double(mi), sec};
        const std::array<double, 3>* t = at(truth, epoch2time(ep));
        if (!t) continue;
        double dr[3], enu[3];
        for (int c = 0; c < 3; c++) dr[c] = (*t)[c] - bpos[c];
        ecef2enu(pos, dr, enu);
        nfix++;
        for (int c = 0; c < 3; c++) {
            double err = std::fabs(b[c] - enu[c]);
            worst = std::max(worst, err);
            bad += err > 0.01 || err > 3.0 * sd[c];
        }
    }
    EXPECT_EQ(n, 601);
    EXPECT_GT(nfix, 550);
    EXPECT_EQ(bad, 0) << "worst " << worst << " m";
}

// Moving base on set E with the base the one that moves: the static rover
// 2 km east against the rover on its rose figure (5 m/s). Each fixed
// baseline lies within 1 cm of the truth (the static rover less the base's
// trajectory, east/north/up at the base), and the rover's position, the base
// position plus the baseline, stays within 5 m of the truth horizontally (a
// single point base's error); a base position that lagged behind the base
// put it 65 m off and turned the baselines by up to 2.5 cm. Again with a
// base file that lacks every odd second from 100 s to 199 s and the 30 s
// from 300 s: a baseline against a base epoch 1 s away is the one at the
// rover's time (within 0.3 m, not off by the base's travel), a base epoch
// used twice leaves the filter on track (it lost the fix, 94 fixed epochs
// and baselines up to 41 m off), and after the gap the base position
// starts again.
TEST_F(Usage, MovingBaseThatMoves) {
    // the moving one is the base, the static one the rover
    const std::string dir = SETE + "iono-none_tropo-none/";
    const std::string base = dir + "Rover-dynamic_MO_Spirent.obs.gz";
    const std::string rover = dir + "Rover-static-2km-east_MO_Spirent.obs.gz";
    const std::string gnav = SETE + "RINEX_GN_Spirent.23N";
    for (const std::string& f : {rover, base, gnav}) REQUIRE_SHARED(f);
    REQUIRE_SHARED(SETE + "Rover-dynamic_PVA_Spirent.csv");
    const Trajectory truth = trajectory(SETE + "Rover-dynamic_PVA_Spirent.csv");
    const double* rr = SETE_ROVER;
    double rpos[3];
    ecef2pos(rr, rpos);

    const std::string gapped = path("base-gaps.obs");
    {
        char unc[1024];
        ASSERT_EQ(rtk_uncompress(base.c_str(), unc), 1);
        std::ifstream in(unc);
        std::ofstream out(gapped);
        std::string line;
        bool header = true, keep = true;
        while (std::getline(in, line)) {
            if (!header && line[0] == '>') {
                int y, mo, d, h, mi;
                double sec;
                ASSERT_EQ(sscanf(line.c_str(), "> %d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &sec), 6);
                const long t = std::lround((h - 10) * 3600 + mi * 60 + sec);
                keep = !((t >= 100 && t < 200 && t % 2) || (t >= 300 && t < 330));
            }
            if (keep) out << line << "\n";
            if (line.find("END OF HEADER") != std::string::npos) header = false;
        }
        rtk_uncompress_remove(unc);
    }
    struct Case {
        std::string base;
        const char* opt;
        bool baseline;
        double tol;  // m
    };
    const Case cases[] = {{base, "-a", true, 0.01},
                          {base, "-e", false, 5.0},
                          {gapped, "-a", true, 0.3},
                          {gapped, "-e", false, 5.0}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " " + c.opt);
        std::string out = path("moving" + std::to_string(k++) + ".pos");
        ASSERT_EQ(run({"-p", "5", "-sys", "G", c.opt, "-o", out, rover, c.base, gnav}), 0);
        std::ifstream in(out);
        std::string line;
        int n = 0, nfix = 0, bad = 0;
        double worst = 0.0;
        while (std::getline(in, line)) {
            int week, q;
            double tow, v[3];
            if (line[0] == '%' ||
                sscanf(line.c_str(), "%d %lf %lf %lf %lf %d", &week, &tow, v, v + 1, v + 2, &q) != 6) {
                continue;
            }
            n++;
            if (q != 1) continue;
            auto it = truth.find(std::lround(tow * 10.0));
            if (it == truth.end()) continue;
            nfix++;
            double err;
            if (c.baseline) {
                double bpos[3], dr[3], enu[3];
                ecef2pos(it->second.data(), bpos);
                for (int i = 0; i < 3; i++) dr[i] = rr[i] - it->second[i];
                ecef2enu(bpos, dr, enu);
                err = 0.0;
                for (int i = 0; i < 3; i++) err = std::max(err, std::fabs(v[i] - enu[i]));
            } else {
                double dr[3], enu[3];
                for (int i = 0; i < 3; i++) dr[i] = v[i] - rr[i];
                ecef2enu(rpos, dr, enu);
                err = std::hypot(enu[0], enu[1]);
            }
            bad += err > c.tol;
            worst = std::max(worst, err);
        }
        // gapped base: the rover epochs 301-328 s have no base epoch within
        // the 1.05 s age limit (299 and 330 s are the nearest): 601 - 28
        EXPECT_EQ(n, c.base == base ? 601 : 573);
        EXPECT_GT(nfix, 500);
        EXPECT_EQ(bad, 0) << "worst " << worst << " m";
    }
}

// PPP kinematic over the ESBC day, GPS+GLONASS+Galileo, with dynamics and a
// vehicle's acceleration noise (10 m/s^2): a prediction that runs away is
// started again from the single point solution, so the epochs are solved
// and the error after two hours stays at the level of the run without
// dynamics; a prediction less certain than that start begins from it too,
// so that the update keeps the covariance positive.
TEST_F(Usage, PppKinematicWithDynamicsStaysOnTrack) {
    std::vector<std::string> in = {
        SETA + "rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz",
        SETA + "rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz",
        SETA + "precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz",
        SETA + "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
        SETA + "precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz"};
    for (const std::string& f : in) REQUIRE_SHARED(f);
    std::string conf = path("pppdyn.conf");
    {
        std::ofstream o(conf);
        o << slurp("docs/examples/ppp-kinematic.conf")
          << "pos1-dynamics=on\npos1-navsys=13\nstats-prnaccelh=10\n";
    }
    std::string out = path("pppdyn.pos");
    std::vector<std::string> args = {"-k", conf, "-o", out};
    args.insert(args.end(), in.begin(), in.end());
    ASSERT_EQ(run(args), 0);
    const double ref[3] = {3582104.80, 532590.17, 5232755.20};
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    EXPECT_GE(buf.n, 2870);  // of 2880
    double ss = 0.0, worst = 0.0;
    int m = 0, badvar = 0;
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        // every solution with a covariance that is one: positive position
        // variances, none beyond the single point start (60 m)^2
        for (int k = 0; k < 3; k++) badvar += !(s->qr[k] > 0.0f && s->qr[k] < 3600.0f);
        int week;
        if (time2gpst(s->time, &week) < 345600.0 + 7200.0) continue;  // the first two hours
        double d2 = 0.0;
        for (int k = 0; k < 3; k++) d2 += std::pow(s->rr[k] - ref[k], 2);
        ss += d2;
        worst = std::max(worst, std::sqrt(d2));
        m++;
    }
    freesolbuf(&buf);
    EXPECT_EQ(badvar, 0);
    ASSERT_GT(m, 2600);
    EXPECT_LT(std::sqrt(ss / m), 0.10);
    EXPECT_LT(worst, 1.0);
}

// Set E's static rover with two minutes cut out of its recording (10:03:00
// to 10:05:00), kinematic with the motion model (the rtk-kinematic example):
// the prediction over the gap was far less certain than a fresh start (the
// acceleration's variance times tt^4), and the update with the phases then
// lost the covariance to rounding: after the gap the filter ran away, fixed
// epochs hundreds of metres and float ones up to 1400 km off. Such a
// prediction now starts again from the single point solution.
TEST_F(Usage, RtkWithDynamicsAcrossAGap) {
    const SetEStatic e = sete_static();
    for (const std::string& f : {e.rover, e.base, e.gnav, e.enav}) REQUIRE_SHARED(f);
    std::string gapped = path("rover-gap.obs");
    ASSERT_TRUE(without_epochs(e.rover, gapped, 36180.0, 36300.0));
    for (const char* dir : {"", "-b", "-c"}) {
        SCOPED_TRACE(dir);
        std::string out = path("gap.pos");
        std::vector<std::string> args = {"-k", "docs/examples/rtk-kinematic.conf", "-o", out};
        if (*dir) args.push_back(dir);
        args.insert(args.end(), {gapped, e.base, e.gnav, e.enav});
        std::remove(out.c_str());
        ASSERT_EQ(run(args), 0);
        Spread r = spread_of(out, SETE_ROVER);
        EXPECT_EQ(r.n, 481);
        EXPECT_LT(r.worst, 0.05);
    }
}

// Set E's moving rover while the base's recording has a two-minute gap
// (10:03:00 to 10:05:00), kinematic with a vehicle's acceleration noise:
// the rover epochs more than 30 s from any base epoch (10:03:30 to
// 10:04:29) have no solution, and the filter's states stay where the last
// solved epoch left them. The next epoch carried them forward by one
// second instead of the minute that had passed; the prediction, a minute
// behind a rover doing 5 m/s, then rejected the sound phases and the
// solutions lay 15 to 40 m off (float, deviations of 0.4 m) for nearly
// three minutes. Each epoch within the base's 30 s now lies within 10 cm.
TEST_F(Usage, RtkWithDynamicsAfterABaseOutage) {
    std::string k = SETE + "iono-Klob_tropo-Saast/";
    std::string rover = k + "Rover-dynamic_MO_Spirent.obs.gz",
                base = k + "Base-static_MO_Spirent.obs.gz", gnav = SETE + "RINEX_GN_Spirent.23N",
                enav = SETE + "RINEX_EN_Spirent.23L", pva = SETE + "Rover-dynamic_PVA_Spirent.csv";
    for (const std::string& f : {rover, base, gnav, enav, pva}) REQUIRE_SHARED(f);
    const Trajectory truth = trajectory(pva);
    std::string gapped = path("base-gap.obs");
    ASSERT_TRUE(without_epochs(base, gapped, 36180.0, 36300.0));
    std::string conf = path("vehicle.conf");
    {
        std::ofstream o(conf);
        o << slurp("docs/examples/rtk-kinematic.conf") << "stats-prnaccelh=3\nstats-prnaccelv=3\n";
    }
    std::string out = path("outage.pos");
    ASSERT_EQ(run({"-k", conf, "-o", out, rover, gapped, gnav, enav}), 0);
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    EXPECT_EQ(buf.n, 601 - 60);
    double worst = 0.0;
    int m = 0;
    for (int i = 0; i < buf.n; i++) {
        double dr[3], enu[3];
        if (!error_of(truth, getsol(&buf, i), dr, enu)) continue;
        worst = std::max(worst, std::sqrt(dr[0] * dr[0] + dr[1] * dr[1] + dr[2] * dr[2]));
        m++;
    }
    EXPECT_EQ(m, buf.n);
    freesolbuf(&buf);
    EXPECT_LT(worst, 0.10);
}

// Set E's moving rover (a rose figure at about 5 m/s) taken every 30 s and
// every 60 s, kinematic with dynamics: a fresh start's velocity carried
// over such an interval put the prediction hundreds of metres off the
// turning rover, every satellite failed the innovation test and the epoch
// went unsolved; the next one restarted, so that every other epoch had no
// solution and none was fixed (-ti 60: 7 of 11 epochs, up to 338 m off;
// -ti 30: 19 of 21, up to 64 m). A prediction that far from the single
// point solution now starts the motion again from it: every epoch solved,
// within 5 cm of the truth, forward, backward and combined.
TEST_F(Usage, RtkWithDynamicsAtLongIntervals) {
    const SetEStatic e = sete_static();
    const std::string rover = SETE + "iono-Klob_tropo-Saast/Rover-dynamic_MO_Spirent.obs.gz",
                      pva = SETE + "Rover-dynamic_PVA_Spirent.csv";
    for (const std::string& f : {rover, e.base, e.gnav, e.enav, pva}) REQUIRE_SHARED(f);
    const Trajectory truth = trajectory(pva);
    struct Case {
        const char* ti;
        int epochs;
    };
    for (const Case c : {Case{"30", 21}, Case{"60", 11}}) {
        for (const char* dir : {"", "-b", "-c"}) {
            SCOPED_TRACE(std::string("-ti ") + c.ti + " " + dir);
            std::string out = path("long.pos");
            std::vector<std::string> args = {"-k", "docs/examples/rtk-kinematic.conf", "-ti",
                                             c.ti, "-o", out};
            if (*dir) args.push_back(dir);
            args.insert(args.end(), {rover, e.base, e.gnav, e.enav});
            std::remove(out.c_str());
            ASSERT_EQ(run(args), 0);
            const char* files[] = {out.c_str()};
            solbuf buf{};
            ASSERT_EQ(readsol(files, 1, &buf), 1);
            EXPECT_EQ(buf.n, c.epochs);
            double worst = 0.0;
            int m = 0, fixed = 0;
            for (int i = 0; i < buf.n; i++) {
                const solrec* s = getsol(&buf, i);
                double dr[3], enu[3];
                if (!error_of(truth, s, dr, enu)) continue;
                worst = std::max(worst, std::sqrt(dr[0] * dr[0] + dr[1] * dr[1] + dr[2] * dr[2]));
                m++;
                if (s->stat == SOLQ_FIX) fixed++;
            }
            EXPECT_EQ(m, buf.n);
            EXPECT_GT(fixed, 0);
            freesolbuf(&buf);
            EXPECT_LT(worst, 0.05);
        }
    }
}

// Set E with the base thinned to 30 s and the rover taken every 7 s (-ti 7),
// DGPS and RTK: the interval chose the base's epochs as well, by the same
// multiples of 7 s, so only every 210th second of the base was kept: 59 of
// the 86 rover epochs lay more than 30 s from any and had no solution, the
// others up to 30 s. The base keeps the epochs around each multiple now:
// every rover epoch is solved, DGPS within 5 cm of the truth and RTK within
// 20 cm (its float start) and 3 cm once fixed.
TEST_F(Usage, IntervalKeepsTheBaseEpochsTheRoverNeeds) {
    const SetEStatic e = sete_static();
    for (const std::string& f : {e.rover, e.base, e.gnav, e.enav}) REQUIRE_SHARED(f);
    std::string base30 = path("base-30s.obs");
    ASSERT_TRUE(
        copy_epochs(e.base, base30, [](double sod) { return std::fmod(sod, 30.0) < 0.5; }));
    struct Case {
        const char* conf;
        double tol;
    };
    for (const Case& c : {Case{"dgps", 0.05}, Case{"rtk-kinematic", 0.20}}) {
        SCOPED_TRACE(c.conf);
        std::string out = path(std::string(c.conf) + ".pos");
        ASSERT_EQ(run({"-k", "docs/examples/" + std::string(c.conf) + ".conf", "-ti", "7", "-o",
                       out, e.rover, base30, e.gnav, e.enav}),
                  0);
        Spread r = spread_of(out, SETE_ROVER);
        EXPECT_EQ(r.n, 86);  // 10:00:01 to 10:09:56, every 7 s of the week
        EXPECT_LT(r.worst, c.tol);
        EXPECT_LT(r.worstfix, 0.03);
    }
}

// The same with the base's epochs every 5 s in two files whose names sort
// against their times (the later five minutes first): the base epochs that
// bracket each rover epoch were picked among the records in the order read,
// so the first file's first epoch, next to the other file's last one, was
// dropped and the rover's first epoch (10:00:01) paired with the base 4 s
// after it. Every rover epoch now pairs with the base epoch nearest to it,
// at most 2 s away, as with one base file.
TEST_F(Usage, IntervalKeepsTheBaseEpochsOfFilesOutOfOrder) {
    const SetEStatic e = sete_static();
    for (const std::string& f : {e.rover, e.base, e.gnav, e.enav}) REQUIRE_SHARED(f);
    ASSERT_EQ(mkdir(path("split").c_str(), 0755), 0);
    auto at5 = [](double sod) { return std::fmod(sod, 5.0) < 0.5; };
    ASSERT_TRUE(copy_epochs(e.base, path("split/base-b.obs"),
                            [&](double sod) { return at5(sod) && sod < 36300.0; }));
    ASSERT_TRUE(copy_epochs(e.base, path("split/base-a.obs"),
                            [&](double sod) { return at5(sod) && sod >= 36300.0; }));
    std::string out = path("dgps.pos");
    ASSERT_EQ(run({"-k", "docs/examples/dgps.conf", "-ti", "7", "-o", out, e.rover,
                   path("split/base-*.obs"), e.gnav, e.enav}),
              0);
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    EXPECT_EQ(buf.n, 86);  // 10:00:01 to 10:09:56, every 7 s of the week
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        EXPECT_LE(std::fabs(s->age), 2.0f) << i;
    }
    freesolbuf(&buf);
}

// Set E (rover and base both every second), DGPS at -ti 13, an interval that
// does not divide the week (604800 s): the rover's epochs are the multiples
// of 13 s of the time of week, 10:00:10 to 10:09:55, and the base recorded
// each of those seconds too, so every epoch pairs with a base epoch of its
// own time (age 0). Multiples counted from the start of GPS time instead
// lie 5 s later in the week (2244 x 604800 s is 8 s past a multiple of 13),
// which left each rover epoch the base epoch 5 s after it.
TEST_F(Usage, IntervalNotDividingTheWeekPairsEqualEpochs) {
    const SetEStatic e = sete_static();
    for (const std::string& f : {e.rover, e.base, e.gnav, e.enav}) REQUIRE_SHARED(f);
    std::string out = path("ti13.pos");
    ASSERT_EQ(run({"-k", "docs/examples/dgps.conf", "-ti", "13", "-o", out, e.rover, e.base,
                   e.gnav, e.enav}),
              0);
    const char* files[] = {out.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    EXPECT_EQ(buf.n, 46);  // tow 36010 to 36595
    for (int i = 0; i < buf.n; i++) {
        const solrec* s = getsol(&buf, i);
        EXPECT_NEAR(std::fmod(time2gpst(s->time, nullptr), 13.0), 0.0, 1e-6);
        EXPECT_EQ(s->age, 0.0f);
    }
    freesolbuf(&buf);
}
