// Ephemeris selection rules and broadcast position, velocity and clock drift.
#include "orbit/ephsel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orbit/ephemeris.h"
#include "core/paths.h"
#include "orbit/precise.h"
#include "core/records.h"
#include "rinex/rinex_file.h"
#include "core/satellite.h"
#include "testutil.h"

namespace {

const gnsstime T0 = gpst2time(2112, 345600.0);

ephrec keplerian(int sat, double dtoe, int iode) {
    ephrec eph{};
    eph.sat = sat;
    eph.iode = iode;
    eph.a = 26560e3;
    eph.e = 0.01;
    eph.i0 = 0.96;
    eph.omg0 = 1.2;
    eph.omg = 0.5;
    eph.m0 = 0.3;
    eph.toe = eph.toc = timeadd(T0, dtoe);
    eph.toes = 345600.0 + dtoe;
    eph.f0 = 1e-4;
    eph.f1 = 2e-11;
    eph.svh = 0;
    return eph;
}

std::unique_ptr<navset> newnav() { return std::make_unique<navset>(); }

// Index of the chosen record in the list, -1 for none.
int chosen(const navset& nav, const ephrec* e) { return e ? int(e - nav.eph.data()) : -1; }

TEST(Seleph, WindowPerSystem) {
    struct Case {
        int sat;
        double dtoe;  // toe - time
        bool found;
    } cases[] = {
        {satno(SYS_GPS, 3), 7201.0, true},      {satno(SYS_GPS, 3), -7201.5, false},
        {satno(SYS_QZS, 193), -7201.0, true},   {satno(SYS_IRN, 2), 7202.0, false},
        {satno(SYS_BDS, 20), 21601.0, true},    {satno(SYS_BDS, 20), -21602.0, false},
        {satno(SYS_GAL, 4), -14400.0, true},    {satno(SYS_GAL, 4), -14401.0, false},
        {satno(SYS_GAL, 4), 0.0, false},        {satno(SYS_GAL, 4), -1.0, true},
        {satno(SYS_GAL, 4), 600.0, false},
    };
    for (const Case& c : cases) {
        auto nav = newnav();
        nav->eph.push_back(keplerian(c.sat, c.dtoe, 10));
        EXPECT_EQ(seleph(T0, c.sat, -1, nav.get()) != nullptr, c.found)
            << "sat=" << c.sat << " dtoe=" << c.dtoe;
    }
}

TEST(Seleph, NearestTiesAndIssue) {
    auto nav = newnav();
    int sat = satno(SYS_GPS, 8);
    nav->eph.push_back(keplerian(sat, -3600.0, 1));  // 0
    nav->eph.push_back(keplerian(sat, 600.0, 2));    // 1
    nav->eph.push_back(keplerian(sat + 1, 0.0, 3));  // 2: another satellite
    nav->eph.push_back(keplerian(sat, -600.0, 4));   // 3: as near as 1, later
    nav->eph.push_back(keplerian(sat, 1800.0, 5));   // 4
    nav->eph.push_back(keplerian(sat, 300.0, 1));    // 5: nearest, IODE 1 again
    nav->eph.push_back(keplerian(sat, 9000.0, 7));   // 6: outside the window

    EXPECT_EQ(chosen(*nav, seleph(T0, sat, -1, nav.get())), 5);
    // Without record 5, the tie of records 1 and 3 goes to the later one.
    nav->eph[5].sat = 0;
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, -1, nav.get())), 3);
    nav->eph[5].sat = sat;
    // With an issue given, the latest record of that issue not after the
    // time, although record 5 of the same issue is nearer.
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, 1, nav.get())), 0);
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, 7, nav.get())), -1);
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, 9, nav.get())), -1);
}

// BeiDou's AODE is the same for every hourly record: corrections given for
// that issue belong to the record being broadcast (the latest one not after
// the time), not to the first one in the list with it, hours old.
TEST(Seleph, IssueRepeatedByTheHour) {
    auto nav = newnav();
    int sat = satno(SYS_BDS, 7);
    for (double dtoe : {-7200.0, -3600.0, 0.0, 3600.0}) nav->eph.push_back(keplerian(sat, dtoe, 1));
    nav->eph.push_back(keplerian(sat, -1800.0, 2));  // another issue
    struct Case {
        double dt;  // time - T0
        int want;
    } cases[] = {
        {2400.0, 2}, {0.0, 2}, {-1.0, 1}, {3599.0, 2}, {3600.0, 3}, {-7300.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chosen(*nav, seleph(timeadd(T0, c.dt), sat, 1, nav.get())), c.want) << c.dt;
    }
    EXPECT_EQ(chosen(*nav, seleph(timeadd(T0, 2400.0), sat, 2, nav.get())), 4);
    // the same through a listing long enough for the per-satellite index
    for (int k = 0; k < 80; k++) nav->eph.push_back(keplerian(satno(SYS_GPS, 1 + k % 30), 0.0, k));
    EXPECT_EQ(chosen(*nav, seleph(timeadd(T0, 2400.0), sat, 1, nav.get())), 2);
}

TEST(Seleph, GalileoSelectionValue) {
    auto nav = newnav();
    int sat = satno(SYS_GAL, 12);
    ephrec inav = keplerian(sat, -1200.0, 50);
    inav.code = (1 << 0) | (1 << 2) | (1 << 9);  // I/NAV E1-B, E5b-I, clock E5b/E1
    ephrec fnav = keplerian(sat, -600.0, 50);
    fnav.code = (1 << 1) | (1 << 8);             // F/NAV E5a-I, clock E5a/E1
    nav->eph.push_back(inav);
    nav->eph.push_back(fnav);

    struct Case {
        int sel, expect;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 1}};
    for (const Case& c : cases) {
        setseleph(SYS_GAL, c.sel);
        EXPECT_EQ(getseleph(SYS_GAL), c.sel);
        EXPECT_EQ(chosen(*nav, seleph(T0, sat, -1, nav.get())), c.expect) << "sel=" << c.sel;
    }
    // Value 2 with only an I/NAV record: nothing.
    nav->eph.pop_back();
    setseleph(SYS_GAL, 2);
    EXPECT_EQ(seleph(T0, sat, -1, nav.get()), nullptr);
    // Other systems are not filtered.
    int gps = satno(SYS_GPS, 1);
    nav->eph.push_back(keplerian(gps, 0.0, 1));
    EXPECT_NE(seleph(T0, gps, -1, nav.get()), nullptr);
    setseleph(SYS_GAL, 0);
}

TEST(Seleph, SelectionValuesBySystemBit) {
    setseleph(SYS_BDS, 7);
    setseleph(0x80, 9);  // not a system: ignored
    setseleph(SYS_GPS | SYS_GAL, 5);
    EXPECT_EQ(getseleph(SYS_BDS), 7);
    EXPECT_EQ(getseleph(SYS_GAL), 0);
    EXPECT_EQ(getseleph(SYS_GPS), 0);
    EXPECT_EQ(getseleph(0x80), 0);
    EXPECT_EQ(getseleph(SYS_GPS | SYS_GAL), 0);
    setseleph(SYS_BDS, 0);
}

TEST(Selgeph, WindowNearestAndIssue) {
    auto nav = newnav();
    int sat = satno(SYS_GLO, 9);
    auto rec = [&](double dt, int iode) {
        gephrec g{};
        g.sat = sat;
        g.iode = iode;
        g.toe = timeadd(T0, dt);
        return g;
    };
    nav->geph.push_back(rec(1800.0, 1));
    EXPECT_NE(selgeph(T0, sat, -1, nav.get()), nullptr);
    nav->geph[0] = rec(-1801.0, 1);
    EXPECT_EQ(selgeph(T0, sat, -1, nav.get()), nullptr);
    nav->geph[0] = rec(-900.0, 1);
    nav->geph.push_back(rec(900.0, 2));
    nav->geph.push_back(rec(100.0, 1));
    EXPECT_EQ(selgeph(T0, sat, -1, nav.get()), &nav->geph[2]);
    EXPECT_EQ(selgeph(T0, sat, 1, nav.get()), &nav->geph[0]);
    EXPECT_EQ(selgeph(T0, sat, 2, nav.get()), &nav->geph[1]);
}

TEST(Selseph, Window) {
    auto nav = newnav();
    int sat = satno(SYS_SBS, 133);
    sephrec s{};
    s.sat = sat;
    s.t0 = timeadd(T0, -360.0);
    nav->seph.push_back(s);
    EXPECT_NE(selseph(T0, sat, nav.get()), nullptr);
    nav->seph[0].t0 = timeadd(T0, 361.0);
    EXPECT_EQ(selseph(T0, sat, nav.get()), nullptr);
}

TEST(Ephclk, BySystem) {
    auto nav = newnav();
    int gps = satno(SYS_GPS, 2), glo = satno(SYS_GLO, 3), sbs = satno(SYS_SBS, 127);
    nav->eph.push_back(keplerian(gps, 0.0, 1));
    gephrec g{};
    g.sat = glo;
    g.toe = T0;
    g.taun = 1.5;
    nav->geph.push_back(g);
    sephrec s{};
    s.sat = sbs;
    s.t0 = T0;
    s.af0 = 2e-7;
    s.af1 = 1e-12;
    nav->seph.push_back(s);

    double dts = 0.0;
    gnsstime t = timeadd(T0, 10.0);
    ASSERT_EQ(ephclk(t, T0, gps, nav.get(), &dts), 1);
    EXPECT_NEAR(dts, 1e-4 + 2e-11 * (10.0 - 1e-4), 1e-18);
    // GLONASS: |tau_n| above 1 s gives no clock.
    EXPECT_EQ(ephclk(t, T0, glo, nav.get(), &dts), 0);
    nav->geph[0].taun = -0.5;
    ASSERT_EQ(ephclk(t, T0, glo, nav.get(), &dts), 1);
    EXPECT_NEAR(dts, 0.5, 1e-9);
    ASSERT_EQ(ephclk(t, T0, sbs, nav.get(), &dts), 1);
    EXPECT_NEAR(dts, 2e-7 + 1e-11, 1e-16);
    // No record / invalid satellite.
    EXPECT_EQ(ephclk(t, T0, satno(SYS_GPS, 9), nav.get(), &dts), 0);
    EXPECT_EQ(ephclk(t, T0, 0, nav.get(), &dts), 0);

    // A bias more than a second off (a damaged record: the exponent of af0
    // or af1 with the wrong sign) is no clock, and the bias given in stays.
    struct Case {
        int sat;
        double f0, f1;  // af0 / tau_n (s), af1 / gamma_n
        int expect;
    } cases[] = {
        {gps, -1.531792804599e+05, 0.0, 0}, {gps, 1e-4, -7.958078640513e+13, 0},
        {gps, 0.999, 0.0, 1},               {gps, -0.999, 0.0, 1},
        {glo, -0.5, 1e+3, 0},               {sbs, 2.0, 0.0, 0},
        {sbs, 2e-7, 1e+2, 0},
    };
    for (const Case& c : cases) {
        nav->eph[0].f0 = c.f0, nav->eph[0].f1 = c.f1;
        nav->geph[0].taun = c.f0, nav->geph[0].gamn = c.f1;
        nav->seph[0].af0 = c.f0, nav->seph[0].af1 = c.f1;
        dts = 123.0;
        EXPECT_EQ(ephclk(t, T0, c.sat, nav.get(), &dts), c.expect) << c.sat << " " << c.f0;
        if (!c.expect) {
            EXPECT_EQ(dts, 123.0);
        }
    }
}

TEST(Ephpos, VelocityAndDrift) {
    auto nav = newnav();
    int sat = satno(SYS_GPS, 21);
    ephrec eph = keplerian(sat, -1000.0, 33);
    eph.svh = 0x20;
    eph.sva = 2;
    nav->eph.push_back(eph);

    double rs[6], dts[2], var;
    int svh = 0;
    gnsstime t = timeadd(T0, 0.07);
    ASSERT_EQ(ephpos(t, T0, sat, nav.get(), -1, rs, dts, &var, &svh), 1);
    EXPECT_EQ(svh, 0x20);
    EXPECT_NEAR(var, 4.85 * 4.85, 1e-9);

    // Position and clock are those of the record at the time.
    double p[3], d, v;
    eph2pos(t, &eph, p, &d, &v);
    for (int k = 0; k < 3; k++) EXPECT_EQ(rs[k], p[k]);
    EXPECT_EQ(dts[0], d);

    // Velocity against a central difference over +-1 s.
    double pm[3], pp[3];
    eph2pos(timeadd(t, -1.0), &eph, pm, &d, &v);
    eph2pos(timeadd(t, 1.0), &eph, pp, &d, &v);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[3 + k], (pp[k] - pm[k]) / 2.0, 2e-3);
    // An ECEF velocity of a GPS orbit is a few km/s.
    double speed = std::sqrt(rs[3] * rs[3] + rs[4] * rs[4] + rs[5] * rs[5]);
    EXPECT_GT(speed, 2000.0);
    EXPECT_LT(speed, 4500.0);
    // Drift: af1 plus the rate of the relativity term (below 1e-11 here).
    EXPECT_NEAR(dts[1], 2e-11, 1e-11);

    // No record: health -1.
    EXPECT_EQ(ephpos(t, T0, satno(SYS_GPS, 22), nav.get(), -1, rs, dts, &var, &svh), 0);
    EXPECT_EQ(svh, -1);
    // Issue given that no record carries.
    EXPECT_EQ(ephpos(t, T0, sat, nav.get(), 34, rs, dts, &var, &svh), 0);
}

TEST(Ephpos, SbasAndGlonass) {
    auto nav = newnav();
    int sbs = satno(SYS_SBS, 138), glo = satno(SYS_GLO, 5);
    sephrec s{};
    s.sat = sbs;
    s.t0 = T0;
    s.svh = 0;
    s.pos[0] = 4.2e7;
    s.vel[1] = 2.0;
    s.acc[1] = 0.01;
    s.af1 = 1e-11;
    nav->seph.push_back(s);
    gephrec g{};
    g.sat = glo;
    g.toe = T0;
    g.iode = 44;
    g.svh = 1;
    g.pos[0] = 12345678.9, g.pos[1] = -8765432.1, g.pos[2] = 20234567.8;
    g.vel[0] = 1234.5678, g.vel[1] = 2789.1234, g.vel[2] = 456.789;
    g.gamn = 1e-12;
    nav->geph.push_back(g);

    double rs[6], dts[2], var;
    int svh;
    ASSERT_EQ(ephpos(timeadd(T0, 100.0), T0, sbs, nav.get(), 99, rs, dts, &var, &svh), 1);
    EXPECT_NEAR(rs[4], 2.0 + 0.01 * 100.0, 1e-4);
    EXPECT_NEAR(dts[1], 1e-11, 1e-15);
    EXPECT_EQ(svh, 0);

    // At the reference time the velocity is the record's (PZ-90 is earth fixed).
    ASSERT_EQ(ephpos(T0, T0, glo, nav.get(), 44, rs, dts, &var, &svh), 1);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[3 + k], g.vel[k], 5e-3);
    EXPECT_NEAR(dts[1], 1e-12, 1e-15);
    EXPECT_EQ(svh, 1);
    EXPECT_EQ(ephpos(T0, T0, glo, nav.get(), 45, rs, dts, &var, &svh), 0);
}

// A day of real navigation records with the precise orbits and clocks of
// that day, and the groups of satellites compared with a limit (m) each.
struct Product {
    std::string path;
    char unc[MAXPATH] = "";
    explicit Product(const std::string& file) {
        path = rtk_uncompress(file.c_str(), unc) == 1 ? std::string(unc) : file;
    }
    ~Product() {
        if (unc[0]) rtk_uncompress_remove(unc);
    }
};

struct SatGroup {
    const char* name;
    int sys, prn0, prn1;  // PRN range of the group
    double limit;         // RMS limit (m)
};

struct RealDay {
    const char *nav, *sp3;
    SatGroup groups[6];
};

// Broadcast and precise values of one satellite at one precise epoch.
struct BrdcPrec {
    const ephrec* eph;  // the Keplerian record used (null for GLONASS)
    double rb[6], db[2], rp[6], dp[2];
};

std::unique_ptr<navset> loadday(const std::string& fnav, const std::string& fsp3) {
    auto nav = newnav();
    readrnx(fnav.c_str(), 1, "", nullptr, nav.get(), nullptr);
    Product sp3(fsp3);
    readsp3(sp3.path.c_str(), nav.get(), 0);
    return nav;
}

// Every third precise epoch away from the ends: the healthy satellites of
// the group with a broadcast record within the hour it is meant for (the
// selection window reaches farther, where the fit degrades) and a precise
// position, handed to f as one epoch.
template <class F>
void overgroup(const navset* nav, const SatGroup& g, F f) {
    for (size_t e = 6; e + 6 < nav->peph.size(); e += 3) {
        gnsstime t = nav->peph[e].time;
        std::vector<BrdcPrec> epoch;
        for (int prn = g.prn0; prn <= g.prn1; prn++) {
            int sat = satno(g.sys, prn);
            if (!sat) continue;
            const double* p = nav->peph[e].pos[sat - 1];
            if (p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0) continue;
            BrdcPrec b{};
            double vb, vp;
            int svh;
            if (!ephpos(t, t, sat, nav, -1, b.rb, b.db, &vb, &svh) || svh != 0) continue;
            if (!peph2pos(t, sat, nav, 0, b.rp, b.dp, &vp)) continue;
            gnsstime toe;
            if (g.sys == SYS_GLO) {
                toe = selgeph(t, sat, -1, nav)->toe;
            } else {
                b.eph = seleph(t, sat, -1, nav);
                toe = b.eph->toe;
            }
            if (std::fabs(timediff(t, toe)) > 3600.0) continue;
            epoch.push_back(b);
        }
        f(epoch);
    }
}

// Runs check(nav, group) over the groups of each day; a day whose files are
// absent is skipped.
template <class F>
void overdays(const RealDay* days, size_t ndays, F check) {
    for (size_t i = 0; i < ndays; i++) {
        const RealDay& s = days[i];
        std::string fnav = testutil::shared_data(s.nav), fsp3 = testutil::shared_data(s.sp3);
        REQUIRE_SHARED(fnav);
        REQUIRE_SHARED(fsp3);
        auto nav = loadday(fnav, fsp3);
        ASSERT_FALSE(nav->eph.empty()) << s.nav;
        ASSERT_GT(nav->peph.size(), 90u) << s.sp3;
        for (const SatGroup& g : s.groups) {
            if (g.name) check(nav.get(), g, s.nav);
        }
    }
}

// Real navigation records against the precise orbits of the same day: the
// BeiDou GEO, IGSO and MEO models (own gravity constant and earth rotation
// rate, the tilted GEO frame), QZSS and the GLONASS integration. Broadcast
// orbits are good to a few metres (the GEO orbits of both sources to some
// tens of metres); a wrong model term, constant or frame costs far more.
TEST(Ephpos, RealRecordsAgainstPreciseOrbits) {
    const RealDay days[] = {
        {"precise/2023-008/BRDM00DLR_S_20230081000_01D_MN.rnx",
         "precise/2023-008/GFZ0MGXRAP_20230080000_01D_05M_ORB.SP3.gz",
         {{"BDS GEO", SYS_BDS, 1, 5, 30.0},
          {"BDS IGSO/MEO", SYS_BDS, 6, 46, 5.0},
          {"QZSS", SYS_QZS, 193, 202, 8.0},
          {"GLONASS", SYS_GLO, 1, 27, 10.0}}},
        {"rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz",
         "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
         {{"GLONASS", SYS_GLO, 1, 27, 10.0}}},
    };
    overdays(days, std::size(days), [](const navset* nav, const SatGroup& g, const char* name) {
        int n = 0;
        double sum = 0.0;
        overgroup(nav, g, [&](const std::vector<BrdcPrec>& epoch) {
            for (const BrdcPrec& b : epoch) {
                for (int k = 0; k < 3; k++) sum += (b.rb[k] - b.rp[k]) * (b.rb[k] - b.rp[k]);
                n++;
            }
        });
        ASSERT_GT(n, 30) << g.name << " " << name;
        EXPECT_LT(std::sqrt(sum / n), g.limit) << g.name << " " << name;
    });
}

// Broadcast clocks with their relativity term against the precise clocks of
// the same day (which take the periodic relativistic term -2 r.v / c^2 from
// the precise orbit) referred to the ionosphere-free combinations E1/E5a
// (Galileo) and B1I/B3I (BeiDou): an I/NAV clock (E1/E5b) moves by BGD
// E1/E5a - BGD E1/E5b, a B3I clock by -TGD1 f1^2 / (f1^2 - f3^2). Per epoch
// and group the median difference is taken out (time system offsets, the
// products' reference clock). Broadcast clocks are good to some decimetres
// (GLONASS to metres); without the relativity term the GPS, QZSS and BeiDou
// clocks are metres off (QZSS, of eccentricity 0.075, tens of metres).
TEST(Ephpos, RealClocksAgainstPreciseClocks) {
    const RealDay days[] = {
        {"precise/2023-008/BRDM00DLR_S_20230081000_01D_MN.rnx",
         "precise/2023-008/GFZ0MGXRAP_20230080000_01D_05M_ORB.SP3.gz",
         {{"GPS", SYS_GPS, 1, 32, 1.2},
          {"Galileo", SYS_GAL, 1, 36, 0.6},
          {"BDS GEO", SYS_BDS, 1, 5, 1.5},
          {"BDS IGSO/MEO", SYS_BDS, 6, 46, 1.5},
          {"QZSS", SYS_QZS, 193, 202, 0.8},
          {"GLONASS", SYS_GLO, 1, 27, 5.0}}},
        {"rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz",
         "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
         {{"GPS", SYS_GPS, 1, 32, 1.2},
          {"Galileo", SYS_GAL, 1, 36, 0.6},
          {"GLONASS", SYS_GLO, 1, 27, 5.0}}},
    };
    const double gb = std::pow(1561.098 / 1268.52, 2.0);  // B1I/B3I
    overdays(days, std::size(days), [&](const navset* nav, const SatGroup& g, const char* name) {
        int n = 0;
        double sum = 0.0;
        overgroup(nav, g, [&](const std::vector<BrdcPrec>& epoch) {
            std::vector<double> d;
            for (const BrdcPrec& b : epoch) {
                if (b.dp[0] == 0.0) continue;  // no precise clock
                double clk = b.db[0];
                if (g.sys == SYS_GAL && !(b.eph->code & (1 << 8))) {
                    clk += b.eph->tgd[0] - b.eph->tgd[1];
                }
                if (g.sys == SYS_BDS) clk -= b.eph->tgd[0] * gb / (gb - 1.0);
                d.push_back((clk - b.dp[0]) * CLIGHT);
            }
            if (d.size() < 3) return;
            std::vector<double> sorted = d;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            double med = sorted[sorted.size() / 2];
            for (double v : d) sum += (v - med) * (v - med);
            n += static_cast<int>(d.size());
        });
        ASSERT_GT(n, 30) << g.name << " " << name;
        EXPECT_LT(std::sqrt(sum / n), g.limit) << g.name << " " << name;
    });
}

// Selection by scanning the whole list: records of the satellite (and issue)
// within tmax of t that pass extra; with an issue the latest not after t
// (the first of equal ones), else the nearest (the first of equally near
// ones); without an issue the nearest, the later of equally near ones.
// Index or -1.
template <class Rec, class Extra>
int scansel(const std::vector<Rec>& v, gnsstime Rec::*tref, gnsstime t, int sat, int iode,
            double tmax, Extra extra) {
    int best = -1, before = -1, after = -1;
    double dmin = 0.0, dbefore = 0.0, dafter = 0.0;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i].sat != sat || !extra(v[i])) continue;
        double dt = timediff(v[i].*tref, t), d = std::fabs(dt);
        if (d > tmax) continue;
        if (dt <= 0.0 && (before < 0 || dt > dbefore)) before = int(i), dbefore = dt;
        if (dt > 0.0 && (after < 0 || dt < dafter)) after = int(i), dafter = dt;
        if (best < 0 || d <= dmin) best = int(i), dmin = d;
    }
    if (iode >= 0) return before >= 0 ? before : after;
    return best;
}

int scaneph(const navset& nav, gnsstime t, int sat, int iode, int galsel) {
    int sys = satsys(sat, nullptr);
    double tmax = sys == SYS_GAL ? 14400.0 : sys == SYS_BDS ? 21601.0 : 7201.0;
    return scansel(nav.eph, &ephrec::toe, t, sat, iode, tmax, [&](const ephrec& e) {
        if (iode >= 0 && e.iode != iode) return false;
        if (sys != SYS_GAL) return true;
        if ((galsel == 1 && !(e.code & (1 << 9))) || (galsel == 2 && !(e.code & (1 << 8))))
            return false;
        return timediff(e.toe, t) < 0.0;
    });
}

int scangeph(const navset& nav, gnsstime t, int sat, int iode) {
    return scansel(nav.geph, &gephrec::toe, t, sat, iode, 1800.0,
                   [&](const gephrec& g) { return iode < 0 || g.iode == iode; });
}

int scanseph(const navset& nav, gnsstime t, int sat) {
    return scansel(nav.seph, &sephrec::t0, t, sat, -1, 360.0, [](const sephrec&) { return true; });
}

int chosen(const navset& nav, const gephrec* g) { return g ? int(g - nav.geph.data()) : -1; }
int chosen(const navset& nav, const sephrec* r) { return r ? int(r - nav.seph.data()) : -1; }

// Over a day of real records, every satellite every 10 minutes (and beyond
// both ends of the day), with and without an issue, and the Galileo
// selection values: the same record as the scan of the whole list.
TEST(Selection, SameAsScanOnARealDay) {
    std::string f =
        testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    REQUIRE_SHARED(f);
    auto nav = newnav();
    ASSERT_GT(readrnx(f.c_str(), 1, "", nullptr, nav.get(), nullptr), 0);
    ASSERT_GT(nav->eph.size(), 1000u);
    ASSERT_GT(nav->geph.size(), 64u);
    const gnsstime day = gpst2time(2111, 345600.0);  // 2020-06-25 0h
    int n = 0, found = 0;
    for (int galsel = 0; galsel <= 2; galsel++) {
        setseleph(SYS_GAL, galsel);
        for (double dt = -7800.0; dt <= 86400.0 + 7800.0; dt += galsel ? 3000.0 : 900.0) {
            gnsstime t = timeadd(day, dt + 0.25);
            for (int sat = 0; sat <= MAXSAT + 1; sat++) {
                if (galsel && satsys(sat, nullptr) != SYS_GAL) continue;
                int want = scaneph(*nav, t, sat, -1, galsel);
                ASSERT_EQ(chosen(*nav, seleph(t, sat, -1, nav.get())), want) << sat << " " << dt;
                // the issue of the record chosen, and one of another record of it
                int other = scaneph(*nav, timeadd(t, 7200.0), sat, -1, galsel);
                for (int k : {want, other}) {
                    if (k < 0) continue;
                    int iode = nav->eph[k].iode;
                    ASSERT_EQ(chosen(*nav, seleph(t, sat, iode, nav.get())),
                              scaneph(*nav, t, sat, iode, galsel))
                        << sat << " " << dt << " " << iode;
                }
                if (galsel) continue;
                int wantg = scangeph(*nav, t, sat, -1);
                ASSERT_EQ(chosen(*nav, selgeph(t, sat, -1, nav.get())), wantg);
                ASSERT_EQ(chosen(*nav, selseph(t, sat, nav.get())), scanseph(*nav, t, sat));
                n++;
                found += want >= 0 || wantg >= 0;
            }
        }
    }
    setseleph(SYS_GAL, 0);
    EXPECT_GT(found, n / 4);
}

// Lists that change under the same address: reordered in place, a record
// moved between two positions no sample looks at, appended to within the
// capacity, and overwritten in place followed by resetseleph().
TEST(Selection, ListsChangedInPlace) {
    auto nav = newnav();
    const int sats[] = {satno(SYS_GPS, 1), satno(SYS_GPS, 2), satno(SYS_GAL, 3)};
    for (int k = 0; k < 40; k++) {
        for (int sat : sats) nav->eph.push_back(keplerian(sat, (k - 20) * 900.0 - 1.0, k));
    }
    nav->eph.reserve(nav->eph.size() + 10);
    // Two equally near records of the first satellite: the later one wins.
    nav->eph[3 * 18].toe = timeadd(T0, -0.5);
    nav->eph[3 * 22].toe = timeadd(T0, 0.5);
    auto same = [&](gnsstime t) {
        for (int sat : sats) {
            for (int iode : {-1, 21, 30}) {
                ASSERT_EQ(chosen(*nav, seleph(t, sat, iode, nav.get())),
                          scaneph(*nav, t, sat, iode, 0))
                    << sat << " " << iode;
            }
        }
    };
    const ephrec* data = nav->eph.data();
    same(T0);
    EXPECT_EQ(chosen(*nav, seleph(T0, sats[0], -1, nav.get())), 3 * 22);

    std::reverse(nav->eph.begin(), nav->eph.end());
    ASSERT_EQ(nav->eph.data(), data);
    same(T0);
    EXPECT_EQ(nav->eph[chosen(*nav, seleph(T0, sats[0], -1, nav.get()))].iode, 18);

    // 120 records, samples at multiples of 119/15: positions 1 and 2 are not
    // looked at; swap a record of another satellite with the nearest one.
    int near = chosen(*nav, seleph(T0, sats[1], -1, nav.get()));
    ASSERT_GE(near, 0);
    int pos = nav->eph[1].sat != sats[1] ? 1 : 2;
    std::swap(nav->eph[size_t(near)], nav->eph[size_t(pos)]);
    same(T0);
    EXPECT_EQ(chosen(*nav, seleph(T0, sats[1], -1, nav.get())), pos);

    nav->eph.push_back(keplerian(sats[2], -0.5, 99));
    ASSERT_EQ(nav->eph.data(), data);
    EXPECT_EQ(nav->eph[chosen(*nav, seleph(T0, sats[2], -1, nav.get()))].iode, 99);
    same(timeadd(T0, 5000.0));

    // The first entry overwritten with a nearer record of another satellite.
    nav->eph[0] = keplerian(nav->eph[0].sat == sats[1] ? sats[0] : sats[1], 0.0, 77);
    same(T0);
    EXPECT_EQ(chosen(*nav, seleph(T0, nav->eph[0].sat, -1, nav.get())), 0);

    nav->eph[2].sat = nav->eph[1].sat == sats[0] ? sats[1] : sats[0];
    resetseleph();
    same(T0);
}

// A long list (three weeks of records every 15 minutes, in no time order,
// with records repeating a time): a selection looks only at the records of
// its satellite near its time, whatever the list's length, and chooses as
// the scan of the whole list does.
TEST(Selection, LongListLooksOnlyNearTheTime) {
    auto nav = newnav();
    const int sats[] = {satno(SYS_GPS, 1), satno(SYS_GPS, 2), satno(SYS_GAL, 3)};
    constexpr int N = 2000;
    for (int j = 0; j < N; j++) {
        const int k = static_cast<int>((j * 7919L) % N);  // a permutation of 0..N-1
        for (int sat : sats) nav->eph.push_back(keplerian(sat, (k - N / 2) * 900.0 - 1.0, k % 250));
        // a second record of the first satellite at the same time every 10th
        if (k % 10 == 0) nav->eph.push_back(keplerian(sats[0], (k - N / 2) * 900.0 - 1.0, 251));
    }
    resetseleph();
    long selections = 0;
    const long before = selections_examined();
    for (double dt = -(N / 2 + 20) * 900.0; dt <= (N / 2 + 20) * 900.0; dt += 1234.5) {
        const gnsstime t = timeadd(T0, dt);
        for (int sat : sats) {
            for (int iode : {-1, 17, 251}) {
                ASSERT_EQ(chosen(*nav, seleph(t, sat, iode, nav.get())),
                          scaneph(*nav, t, sat, iode, 0))
                    << sat << " " << dt << " " << iode;
                selections++;
            }
        }
    }
    // the window of a Galileo selection, 2 x 14400 s, holds 33 records of
    // the satellite at the most, the first satellite's GPS window 18 + 2
    EXPECT_LE(selections_examined() - before, 33 * selections);
}

// While a hold is open a repeated selection is answered from memory; other
// arguments are not. A hold opened again while open (nested) keeps what it
// remembers; closing forgets, and so does a hold opened after it.
TEST(Selection, Hold) {
    auto nav = newnav();
    int sat = satno(SYS_GPS, 9);
    const gnsstime T1 = timeadd(T0, 1e-9);
    for (int k = 0; k < 4; k++) nav->eph.push_back(keplerian(sat, k * 1800.0, k));
    EXPECT_EQ(holdseleph(1), 0);
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, -1, nav.get())), 0);
    nav->eph[3].toe = T0;  // the caller broke the promise: still record 0
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, -1, nav.get())), 0);
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, 2, nav.get())), 2);
    EXPECT_EQ(chosen(*nav, seleph(T1, sat, -1, nav.get())), 3);
    EXPECT_EQ(holdseleph(1), 1);  // nested
    nav->eph[3].toe = timeadd(T0, 5400.0);
    EXPECT_EQ(chosen(*nav, seleph(T1, sat, -1, nav.get())), 3);
    EXPECT_EQ(holdseleph(1), 1);
    EXPECT_EQ(holdseleph(0), 1);
    EXPECT_EQ(chosen(*nav, seleph(T1, sat, -1, nav.get())), 0);
    nav->eph[3].toe = T0;
    EXPECT_EQ(chosen(*nav, seleph(T1, sat, -1, nav.get())), 3);

    // a new hold remembers nothing of the last one
    EXPECT_EQ(holdseleph(1), 0);
    EXPECT_EQ(chosen(*nav, seleph(T1, sat, -1, nav.get())), 3);
    EXPECT_EQ(holdseleph(0), 1);
    nav->eph[3].toe = timeadd(T0, 5400.0);
    EXPECT_EQ(holdseleph(1), 0);
    EXPECT_EQ(chosen(*nav, seleph(T1, sat, -1, nav.get())), 0);
    EXPECT_EQ(holdseleph(0), 1);
}

// Each satellite keeps its own last selection while the hold is open: the
// selections of other satellites in between do not make it search again.
TEST(Selection, HoldRemembersEachSatellite) {
    auto nav = newnav();
    int a = satno(SYS_GPS, 9), b = satno(SYS_GAL, 3);
    for (int k = 0; k < 4; k++) {
        nav->eph.push_back(keplerian(a, k * 1800.0, k));
        nav->eph.push_back(keplerian(b, k * 1800.0 - 600.0, 10 + k));
    }
    EXPECT_EQ(holdseleph(1), 0);
    EXPECT_EQ(chosen(*nav, seleph(T0, a, -1, nav.get())), 0);
    int chb = chosen(*nav, seleph(timeadd(T0, 3600.0), b, -1, nav.get()));
    EXPECT_GE(chb, 0);
    nav->eph[6].toe = T0;  // a's record 3 made nearest: the promise broken
    EXPECT_EQ(chosen(*nav, seleph(T0, a, -1, nav.get())), 0);
    EXPECT_EQ(chosen(*nav, seleph(timeadd(T0, 3600.0), b, -1, nav.get())), chb);
    EXPECT_EQ(holdseleph(0), 1);
    EXPECT_EQ(chosen(*nav, seleph(T0, a, -1, nav.get())), 6);
}

// Decoders fill the table form in place: a slot taken after a selection
// found it empty is seen by the next one.
TEST(Selection, TableFilledInPlace) {
    auto nav = newnav();
    ASSERT_EQ(init_navtable(nav.get(), 0), 1);
    int sat = satno(SYS_GPS, 5), glo = 7, sbs = satno(SYS_SBS, 126);
    EXPECT_EQ(seleph(T0, sat, -1, nav.get()), nullptr);
    EXPECT_EQ(selseph(T0, sbs, nav.get()), nullptr);
    nav->eph[size_t(sat - 1 + MAXSAT)] = keplerian(sat, 60.0, 3);
    nav->eph[size_t(sat - 1)] = keplerian(sat, -30.0, 4);
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, -1, nav.get())), sat - 1);
    EXPECT_EQ(chosen(*nav, seleph(T0, sat, 3, nav.get())), sat - 1 + MAXSAT);
    sephrec r{};
    r.sat = sbs;
    r.t0 = T0;
    nav->seph[6] = r;
    EXPECT_EQ(chosen(*nav, selseph(T0, sbs, nav.get())), 6);
    gephrec g{};
    g.sat = satno(SYS_GLO, glo);
    g.toe = T0;
    nav->geph[size_t(glo - 1)] = g;
    EXPECT_EQ(chosen(*nav, selgeph(T0, g.sat, -1, nav.get())), glo - 1);
}

}  // namespace
