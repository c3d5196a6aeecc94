// Acceptance checks on real precise clock products: the RINEX clock files of
// sets A and B read whole against a plain token scan of their text, the
// satellite clocks of two analysis centres against each other, the SP3 and
// RINEX clocks of one centre against each other, and clock interpolation
// against epochs left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "orbit/precise.h"
#include "core/records.h"
#include "rinex/rinex_file.h"
#include "core/satellite.h"
#include "testutil.h"

namespace {

const char* const GRG_A = "precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz";
const char* const GRG_B = "precise/2021-118/grg21553.clk";
const char* const COD_B = "precise/2021-118/COD0MGXFIN_20211180000_01D_30S_CLK.CLK";
const char* const SP3_A = "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz";

// Epoch key: whole milliseconds of GPS time.
long long key_of(gnsstime t) { return (long long)t.time * 1000 + std::llround(t.sec * 1000.0); }

// Runs fn on the plain file of path: the path itself, or its unpacked copy
// (removed afterwards) when its name says it is compressed.
template <class Fn>
void on_plain_file(const std::string& path, Fn fn) {
    char unc[MAXPATH] = "";
    int st = rtk_uncompress(path.c_str(), unc);
    ASSERT_GE(st, 0) << path;
    fn(st ? std::string(unc) : path);
    if (st) rtk_uncompress_remove(unc);
}

// Satellite clock lines of a plain clock file's body, read as blank-separated
// tokens ("AS id y m d h min s n bias [sigma]"), whatever the version's
// columns: epoch key -> satellite -> (bias, sigma) in seconds.
using ClockScan = std::map<long long, std::map<int, std::pair<double, double>>>;

ClockScan scan_clock_file(const std::string& path) {
    ClockScan scan;
    std::ifstream is(path);
    std::string line;
    bool body = false;
    while (std::getline(is, line)) {
        if (!body) {
            body = line.find("END OF HEADER") != std::string::npos;
            continue;
        }
        if (line.compare(0, 3, "AS ") != 0) continue;
        std::istringstream ls(line.substr(3));
        std::string id;
        double ep[6], bias, sigma = 0.0;
        int n;
        if (!(ls >> id >> ep[0] >> ep[1] >> ep[2] >> ep[3] >> ep[4] >> ep[5] >> n >> bias)) continue;
        if (n >= 2) ls >> sigma;
        int sat = satid2no(id.c_str());
        if (sat <= 0) continue;
        scan[key_of(epoch2time(ep))][sat] = {bias, sigma};
    }
    return scan;
}

// Clock files read once per program: the product set read by readrnxc
// (null when the file is absent) with the status the reader returned.
struct Clocks {
    std::unique_ptr<navset> nav;
    int status = 0;
};
const Clocks& clocks(const char* rel) {
    static std::map<std::string, Clocks> cache;
    auto it = cache.find(rel);
    if (it != cache.end()) return it->second;
    Clocks& c = cache[rel];
    std::string path = testutil::shared_data(rel);
    if (testutil::exists(path)) {
        c.nav = std::make_unique<navset>();
        c.status = readrnxc(path.c_str(), c.nav.get());
    }
    return c;
}

// The record of nav->pclk at time key, or null.
const pclkrec* record_at(const navset& nav, long long key) {
    auto it = std::lower_bound(nav.pclk.begin(), nav.pclk.end(), key,
                               [](const pclkrec& r, long long k) { return key_of(r.time) < k; });
    return it != nav.pclk.end() && key_of(it->time) == key ? &*it : nullptr;
}

}  // namespace

// Every clock file of sets A and B, read whole: one record per epoch of the
// text in time order, every bias and sigma of the text in its record, and
// nothing else.
TEST(ClockProducts, ReadWholeLikeTheirText) {
    int nfile = 0;
    for (const char* rel : {GRG_A, GRG_B, COD_B}) {
        SCOPED_TRACE(rel);
        const Clocks& c = clocks(rel);
        if (!c.nav) continue;
        nfile++;
        ClockScan scan;
        on_plain_file(testutil::shared_data(rel), [&](const std::string& p) { scan = scan_clock_file(p); });
        ASSERT_GT(scan.size(), 20u);
        EXPECT_EQ(c.status, (int)scan.size());
        ASSERT_EQ(c.nav->pclk.size(), scan.size());

        size_t values = 0, bad = 0, nonzero = 0;
        std::string first_bad;
        auto rec = c.nav->pclk.begin();
        for (const auto& [key, sats] : scan) {
            const pclkrec& r = *rec++;
            ASSERT_EQ(key_of(r.time), key);
            EXPECT_EQ(r.index, 0);
            for (const auto& [sat, v] : sats) {
                values++;
                double b = r.clk[sat - 1], s = r.cstd[sat - 1];
                if (std::fabs(b - v.first) > 1e-15 * std::fabs(v.first) ||
                    std::fabs(s - v.second) > 1e-6 * v.second) {
                    if (!bad++) {
                        char id[8], msg[128];
                        satno2id(sat, id);
                        snprintf(msg, sizeof(msg), "%s at %lld ms: %.12e %.6e, text %.12e %.6e",
                                 id, key, b, s, v.first, v.second);
                        first_bad = msg;
                    }
                }
            }
            for (int i = 0; i < MAXSAT; i++) nonzero += r.clk[i] != 0.0;
        }
        EXPECT_EQ(bad, 0u) << "first: " << first_bad;
        EXPECT_EQ(nonzero, values);  // no value that the text does not hold
    }
    if (!nfile) GTEST_SKIP() << "no shared clock files";
}

// Set B: GRG and CODE satellite clocks at their common epochs. Each centre
// refers its clocks to its own station clock (and may align each system on
// its own), so the mean difference of a system at each epoch is removed;
// what remains is the disagreement of the two solutions. Final clocks of
// two centres agree to well under 1 ns. GRG's excerpt holds GPS and
// GLONASS only, so there is no Galileo pair to compare; GLONASS clocks also
// absorb each centre's inter-frequency biases and are only reported.
TEST(ClockProducts, SetBCentresAgreeAfterCommonOffset) {
    const Clocks& grg = clocks(GRG_B);
    const Clocks& cod = clocks(COD_B);
    if (!grg.nav || !cod.nav) GTEST_SKIP() << "no set B clock files";
    struct Sys {
        int sys;
        const char* name;
        double limit;  // largest difference (s); 0: reported only
        int n = 0, epochs = 0;
        double sum = 0.0, worst = 0.0;
    } systems[] = {{SYS_GPS, "gps", 1e-9}, {SYS_GAL, "gal", 1e-9}, {SYS_GLO, "glo", 0.0}};

    int common = 0;
    for (const pclkrec& g : grg.nav->pclk) {
        const pclkrec* c = record_at(*cod.nav, key_of(g.time));
        if (!c) continue;
        common++;
        for (Sys& s : systems) {
            std::vector<double> d;
            for (int sat = 1; sat <= MAXSAT; sat++) {
                if (satsys(sat, nullptr) != s.sys) continue;
                if (g.clk[sat - 1] == 0.0 || c->clk[sat - 1] == 0.0) continue;
                d.push_back(g.clk[sat - 1] - c->clk[sat - 1]);
            }
            if (d.size() < 4) continue;
            double mean = 0.0;
            for (double x : d) mean += x / d.size();
            for (double x : d) {
                s.sum += (x - mean) * (x - mean);
                s.worst = std::max(s.worst, std::fabs(x - mean));
                s.n++;
            }
            s.epochs++;
        }
    }
    EXPECT_GE(common, 20);  // 19:55-20:06 every 30 s
    for (const Sys& s : systems) {
        if (!s.n) {
            RecordProperty(std::string(s.name) + "_pairs", "0");
            continue;
        }
        double rms = std::sqrt(s.sum / s.n);
        printf("set B GRG-CODE %s: %d epochs, %d clocks, rms %.3f ns, max %.3f ns\n", s.name,
               s.epochs, s.n, rms * 1e9, s.worst * 1e9);
        RecordProperty(std::string(s.name) + "_rms_ns", std::to_string(rms * 1e9));
        if (s.limit > 0.0) {
            EXPECT_LT(rms, 0.5 * s.limit) << s.name;
            EXPECT_LT(s.worst, s.limit) << s.name;  // every clock within 1 ns
        }
    }
    EXPECT_GT(systems[0].n, 20 * 25);  // GPS: about 30 satellites each epoch
}

// Set A: the GRG SP3 clocks (microseconds to 1e-6) are the same solution as
// its 30 s RINEX clocks: at every 15 min epoch they agree to the SP3's
// resolution, which ties the units and time tags of both readers together.
TEST(ClockProducts, SetASp3ClocksMatchRinexClocks) {
    std::string sp3 = testutil::shared_data(SP3_A);
    REQUIRE_SHARED(sp3);
    const Clocks& clk = clocks(GRG_A);
    if (!clk.nav) GTEST_SKIP() << "no set A clock file";
    // The SP3 reader takes only SP3 extensions: unpack the product first.
    auto nav = std::make_unique<navset>();
    on_plain_file(sp3, [&](const std::string& p) { readsp3(p.c_str(), nav.get(), 0); });
    ASSERT_EQ(nav->peph.size(), 96u);
    int n = 0;
    double worst = 0.0;
    for (const pephrec& p : nav->peph) {
        const pclkrec* r = record_at(*clk.nav, key_of(p.time));
        ASSERT_NE(r, nullptr);
        for (int sat = 1; sat <= MAXSAT; sat++) {
            if (p.pos[sat - 1][3] == 0.0 || r->clk[sat - 1] == 0.0) continue;
            worst = std::max(worst, std::fabs(p.pos[sat - 1][3] - r->clk[sat - 1]));
            n++;
        }
    }
    printf("set A GRG SP3 vs RINEX clocks: %d clocks, max %.2f ps\n", n, worst * 1e12);
    EXPECT_GT(n, 96 * 70);  // about 75 satellites of three systems each epoch
    EXPECT_LT(worst, 0.6e-12);  // half a unit of the SP3 clock (1e-12 s)
}

// Set A: interpolating the GRG clocks from every second epoch (60 s apart)
// at the epochs left out reproduces them. Over 60 s a satellite clock is
// linear to a few tens of picoseconds (GLONASS clocks are noisier), and an
// interpolated value never leaves the interval of its neighbours.
TEST(ClockProducts, SetAInterpolationBetweenEpochs) {
    const Clocks& clk = clocks(GRG_A);
    if (!clk.nav) GTEST_SKIP() << "no set A clock file";
    const std::vector<pclkrec>& all = clk.nav->pclk;
    ASSERT_EQ(all.size(), 2880u);
    auto even = std::make_unique<navset>();
    for (size_t k = 0; k < all.size(); k += 2) even->pclk.push_back(all[k]);

    struct Sys {
        int sys;
        const char* name;
        double limit;  // RMS (s)
        int n = 0;
        double sum = 0.0, worst = 0.0;
    } systems[] = {{SYS_GPS, "gps", 0.1e-9}, {SYS_GAL, "gal", 0.02e-9}, {SYS_GLO, "glo", 0.15e-9}};
    int outside = 0, failed = 0;
    for (size_t k = 1; k + 1 < all.size(); k += 2) {
        for (int sat = 1; sat <= MAXSAT; sat++) {
            double c0 = all[k - 1].clk[sat - 1], c1 = all[k + 1].clk[sat - 1], truth = all[k].clk[sat - 1];
            if (c0 == 0.0 || c1 == 0.0 || truth == 0.0) continue;
            for (Sys& s : systems) {
                if (satsys(sat, nullptr) != s.sys) continue;
                double dts = 0.0, varc = 0.0;
                if (pephclk(all[k].time, sat, even.get(), &dts, &varc) != 1) {
                    failed++;
                    continue;
                }
                if (dts < std::min(c0, c1) || dts > std::max(c0, c1)) outside++;
                double e = dts - truth;
                s.sum += e * e;
                s.worst = std::max(s.worst, std::fabs(e));
                s.n++;
            }
        }
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(outside, 0);
    for (const Sys& s : systems) {
        ASSERT_GT(s.n, 1000) << s.name;
        double rms = std::sqrt(s.sum / s.n);
        printf("set A GRG interpolated at left-out 30 s epochs %s: %d clocks, rms %.4f ns, max %.3f ns\n",
               s.name, s.n, rms * 1e9, s.worst * 1e9);
        RecordProperty(std::string(s.name) + "_interp_rms_ns", std::to_string(rms * 1e9));
        EXPECT_LT(rms, s.limit) << s.name;
    }
}
