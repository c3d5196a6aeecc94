// The sample data set of the README (tests/data/sample): its generator and a
// test that the committed files are exactly what the generator writes, so
// that the sample can never drift from the code that made it.
//
// The sample: a static receiver at 55.6761 N, 12.5683 E, 40 m ellipsoidal
// height (ECEF X 3518326.7250, Y 784395.6094, Z 5244224.8871 m), observing
// a synthetic GPS + Galileo constellation (tests/simnav.h) for 20 minutes,
// 2023-01-08 10:00:00 to 10:19:30 GPS time, every 30 s. Each satellite
// above 10 degrees gives dual-frequency code and carrier phase (GPS C1C L1C
// C2W L2W, Galileo C1C L1C C7Q L7Q). The ranges hold the Klobuchar delay of
// the coefficients written in the navigation header and the Saastamoinen
// delay (relative humidity 0.7); the receiver clock runs 1 us ahead and
// drifts 0.1 m/s, Galileo has a 5 m system offset. Group delays are zero.
// Noise: 0.3 m on code, 2 mm on phase, from a fixed seed (mt19937 and a
// Box-Muller transform written out here, so no library distribution
// decides the numbers); each phase starts with a fixed integer ambiguity.
//
// The date of the "PGM / RUN BY / DATE" lines is set to the start of the
// data, so the files do not depend on the day they were made.
//
// To rewrite the committed files: GNSS_WRITE_SAMPLE=tests/data/sample
// build/<dir>/tests/sample_data_test
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rinex/convopt.h"
#include "rinex/rinex_nav_writer.h"
#include "rinex/rinex_obs_writer.h"
#include "simnav.h"
#include "core/strutil.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

namespace {

// True receiver position (ECEF, m).
constexpr double SAMPLE_RR[3] = {3518326.7250, 784395.6094, 5244224.8871};
constexpr int NEPOCH = 40;      // 20 minutes
constexpr double TINT = 30.0;   // s
constexpr double ELMIN = 10.0 * D2R;
constexpr double SIG_CODE = 0.3, SIG_PHASE = 0.002;  // m

// Broadcast ionosphere coefficients {alpha0..3, beta0..3} of the sample,
// written in the navigation header and used to delay the ranges.
constexpr double ION[8] = {0.1118e-07, -0.7451e-08, -0.5961e-07, 0.1192e-06,
                           0.1167e+06, -0.2294e+06, -0.1311e+06, 0.1049e+07};

// Deterministic normal deviates: mt19937's output sequence is fixed by the
// C++ standard; the transform is ours.
struct noise {
    std::mt19937 g{20230108u};
    double uniform() { return (static_cast<double>(g()) + 0.5) / 4294967296.0; }
    double normal() {
        double u1 = uniform(), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * PI * u2);
    }
};

void settypes(convopt* opt, int sys, const char* const* types, int n) {
    int isys = sys == SYS_GPS ? 0 : 2;  // rows G R E J S C I
    opt->nobs[isys] = n;
    for (int i = 0; i < n; i++) copystr(opt->tobs[isys][i], types[i]);
}

// Puts the data's start time in place of the writing time of the
// "PGM / RUN BY / DATE" line (columns 41-60).
std::string fixdate(const std::string& text, const char* date) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() >= 80 && line.compare(60, 19, "PGM / RUN BY / DATE") == 0) {
            line.replace(40, 20, std::string(date) + std::string(20 - strlen(date), ' '));
        }
        out += line + "\n";
    }
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool spit(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

}  // namespace

// Writes dir/sample.obs and dir/sample.nav. 1 ok, 0 on a failure.
int make_sample(const std::string& dir) {
    gnsstime t0 = simnav::epoch();
    auto all = simnav::constellation(SYS_GPS | SYS_GAL, t0, SAMPLE_RR, -2.0);
    for (auto& e : all->eph)
        for (double& d : e.tgd) d = 0.0;
    for (int i = 0; i < 8; i++) all->ion_gps[i] = ION[i];

    simnav::receiver rcv{};
    for (int i = 0; i < 3; i++) rcv.rr[i] = SAMPLE_RR[i];
    rcv.clk[2] = 5.0;
    rcv.drift = 0.1;
    simnav::model with{true, true, true}, without{false, true, true};

    // satellites seen above the cut-off at some epoch
    navset nav{};
    for (int k = 0; k < NEPOCH; k++) {
        gnsstime t = timeadd(t0, k * TINT);
        for (const auto& e : all->eph) {
            if (simnav::elevation(all.get(), e.sat, t, SAMPLE_RR) < ELMIN) continue;
            bool have = false;
            for (const auto& n : nav.eph) have = have || n.sat == e.sat;
            if (!have) nav.eph.push_back(e);
        }
    }
    std::sort(nav.eph.begin(), nav.eph.end(),
              [](const ephrec& a, const ephrec& b) { return a.sat < b.sat; });
    for (int i = 0; i < 8; i++) nav.ion_gps[i] = ION[i];

    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 304;
    opt.navsys = SYS_GPS | SYS_GAL;
    opt.obstype = OBSTYPE_PR | OBSTYPE_CP;
    opt.outiono = 1;
    copystr(opt.runby, "sample_data_test");
    copystr(opt.marker, "SAMPLE");
    copystr(opt.markertype, "GEODETIC");
    copystr(opt.observer, "synthetic");
    copystr(opt.agency, "halvern sample");
    copystr(opt.rectype, "SIMULATED");
    copystr(opt.anttype, "SIMULATED");
    for (int i = 0; i < 3; i++) opt.apppos[i] = std::round(SAMPLE_RR[i]);
    rnxcomment(&opt, "%s", "synthetic data made by tests/sample_data_test.cpp");
    const char* gtypes[] = {"C1C", "L1C", "C2W", "L2W"};
    const char* etypes[] = {"C1C", "L1C", "C7Q", "L7Q"};
    settypes(&opt, SYS_GPS, gtypes, 4);
    settypes(&opt, SYS_GAL, etypes, 4);
    opt.tstart = t0;
    opt.tend = timeadd(t0, (NEPOCH - 1) * TINT);

    // observations: code and phase with the ionosphere, phase advanced by it
    noise rnd;
    std::vector<double> amb(2 * MAXSAT);
    for (double& a : amb) a = std::floor(rnd.uniform() * 2e6) - 1e6;
    std::vector<std::vector<obsrec>> epochs;
    for (int k = 0; k < NEPOCH; k++) {
        gnsstime t = timeadd(t0, k * TINT);
        rcv.clk[0] = CLIGHT * 1e-6 + rcv.drift * k * TINT;
        std::vector<obsrec> ep;
        for (const auto& e : nav.eph) {
            if (simnav::elevation(&nav, e.sat, t, SAMPLE_RR) < ELMIN) continue;
            obsrec o = simnav::observe(&nav, e.sat, t, rcv, with);
            obsrec n = simnav::observe(&nav, e.sat, t, rcv, without);
            for (int f = 0; f < 2; f++) {
                double ion = o.pr[f] - n.pr[f];
                double lam = CLIGHT / sat2freq(e.sat, o.code[f], &nav);
                double phase = n.pr[f] - ion + SIG_PHASE * rnd.normal();
                o.cp[f] = phase / lam + amb[2 * (e.sat - 1) + f];
                o.pr[f] += SIG_CODE * rnd.normal();
            }
            o.dop[0] = 0.0f;
            o.snr[0] = o.snr[1] = 0;
            ep.push_back(o);
        }
        epochs.push_back(ep);
    }

    char date[32];
    double e0[6];
    time2epoch(t0, e0);
    snprintf(date, sizeof(date), "%04.0f%02.0f%02.0f %02.0f%02.0f%02.0f UTC", e0[0], e0[1],
             e0[2], e0[3], e0[4], e0[5]);

    std::string tmp;
    if (plat_mkstemp(dir, "sample", tmp)) return 0;
    FILE* fp = fopen(tmp.c_str(), "w");
    int ok = fp && outrnxobsh(fp, &opt, &nav);
    for (auto& ep : epochs) ok = ok && outrnxobsb(fp, &opt, ep.data(), static_cast<int>(ep.size()), 0);
    ok = fp && outrnxclose(fp) && ok;
    std::string obstext = slurp(tmp);

    fp = fopen(tmp.c_str(), "w");
    ok = ok && fp && outrnxnavh(fp, &opt, &nav);
    for (const auto& e : nav.eph) ok = ok && outrnxnavb(fp, &opt, &e);
    ok = fp && outrnxclose(fp) && ok;
    std::string navtext = slurp(tmp);
    plat_remove(tmp.c_str());
    if (!ok) return 0;

    return spit(dir + "/sample.obs", fixdate(obstext, date)) &&
           spit(dir + "/sample.nav", fixdate(navtext, date));
}

class SampleData : public TmpDirTest {};

// The committed sample is byte for byte what the generator writes; with
// GNSS_WRITE_SAMPLE=<dir> the files are written there instead.
TEST_F(SampleData, CommittedFilesMatchGenerator) {
    if (const char* out = std::getenv("GNSS_WRITE_SAMPLE")) {
        ASSERT_EQ(make_sample(out), 1) << out;
        GTEST_SKIP() << "sample written to " << out;
    }
    ASSERT_EQ(make_sample(dir), 1);
    path("sample.obs");
    path("sample.nav");
    for (const char* name : {"sample.obs", "sample.nav"}) {
        std::string made = slurp(dir + "/" + name);
        std::string kept = slurp(testutil::test_data(std::string("sample/") + name));
        ASSERT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == kept) << name << " differs from the generator's output; rewrite it "
                                  << "with GNSS_WRITE_SAMPLE=tests/data/sample";
    }
}
