// Tests of the coordinate frames and the celestial-to-terrestrial rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/frames.h"
#include "core/satellite.h"
#include "testutil.h"
#include "core/timesys.h"

namespace {

constexpr double B_WGS84 = 6356752.314245;  // WGS84 semi-minor axis (m)

double dist3(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

TEST(Frames, GeodeticRoundTripFromBelowGroundToHighOrbit) {
    const double lats[] = {-90, -89.999, -60, -1e-9, 0, 35.7, 45, 89.999, 90};
    const double lons[] = {-179.9, 0, 139.7};
    const double hgts[] = {-1000, 0, 1000, 20000e3, 35786e3};
    for (double lat : lats)
        for (double lon : lons)
            for (double h : hgts) {
                double pos[3] = {lat * D2R, lon * D2R, h}, r[3], back[3], r2[3];
                pos2ecef(pos, r);
                ecef2pos(r, back);
                pos2ecef(back, r2);
                SCOPED_TRACE(testing::Message() << lat << " " << lon << " " << h);
                EXPECT_LT(dist3(r, r2), 1e-4);
                EXPECT_NEAR(back[0], pos[0], 1e-4 / RE_WGS84);
                EXPECT_NEAR(back[2], h, 1e-4);
                if (std::fabs(lat) < 90) {
                    EXPECT_NEAR(back[1], pos[1], 1e-12);
                }
            }
}

TEST(Frames, GeodeticOfAxisPointsAndEquator) {
    double pos[3];
    const double npole[3] = {0, 0, B_WGS84};
    ecef2pos(npole, pos);
    EXPECT_DOUBLE_EQ(pos[0], PI / 2);
    EXPECT_EQ(pos[1], 0.0);
    EXPECT_NEAR(pos[2], 0.0, 1e-3);

    const double spole[3] = {0, 0, -B_WGS84 - 500};
    ecef2pos(spole, pos);
    EXPECT_DOUBLE_EQ(pos[0], -PI / 2);
    EXPECT_NEAR(pos[2], 500.0, 1e-3);

    const double centre[3] = {0, 0, 0};
    ecef2pos(centre, pos);
    EXPECT_DOUBLE_EQ(pos[0], -PI / 2);
    EXPECT_EQ(pos[1], 0.0);
    EXPECT_DOUBLE_EQ(pos[2], -RE_WGS84);

    const double west[3] = {0, -RE_WGS84 - 10, 0};
    ecef2pos(west, pos);
    EXPECT_NEAR(pos[0], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(pos[1], -PI / 2);
    EXPECT_NEAR(pos[2], 10.0, 1e-9);

    // Hand calculation at 45 N, 90 E, 0 m: N = a / sqrt(1 - e2 / 2).
    const double e2 = FE_WGS84 * (2 - FE_WGS84);
    double n = RE_WGS84 / std::sqrt(1 - e2 / 2), r[3];
    const double p45[3] = {PI / 4, PI / 2, 0};
    pos2ecef(p45, r);
    EXPECT_NEAR(r[0], 0.0, 1e-9);
    EXPECT_NEAR(r[1], n * std::sqrt(0.5), 1e-8);
    EXPECT_NEAR(r[2], n * (1 - e2) * std::sqrt(0.5), 1e-8);
}

TEST(Frames, LocalFrameAxesVectorsAndCovariances) {
    // At latitude 0, longitude 0: east = +y, north = +z, up = +x.
    const double p0[3] = {0, 0, 0};
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    double e[3];
    ecef2enu(p0, y, e);
    EXPECT_NEAR(e[0], 1, 1e-15); EXPECT_NEAR(e[1], 0, 1e-15); EXPECT_NEAR(e[2], 0, 1e-15);
    ecef2enu(p0, z, e);
    EXPECT_NEAR(e[0], 0, 1e-15); EXPECT_NEAR(e[1], 1, 1e-15); EXPECT_NEAR(e[2], 0, 1e-15);
    ecef2enu(p0, x, e);
    EXPECT_NEAR(e[0], 0, 1e-15); EXPECT_NEAR(e[1], 0, 1e-15); EXPECT_NEAR(e[2], 1, 1e-15);

    // ECEF variances (x, y, z) = (1, 4, 9) become (e, n, u) = (4, 9, 1).
    const double P[9] = {1, 0, 0, 0, 4, 0, 0, 0, 9};
    double Q[9], P2[9];
    covenu(p0, P, Q);
    const double Qexp[9] = {4, 0, 0, 0, 9, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(Q[i], Qexp[i], 1e-14) << i;

    // At the north pole, longitude 90 E: east = -x, north = -y, up = +z.
    const double pn[3] = {PI / 2, PI / 2, 0};
    const double v[3] = {1, 2, 3};
    double r[3];
    enu2ecef(pn, v, r);
    EXPECT_NEAR(r[0], -1, 1e-15); EXPECT_NEAR(r[1], -2, 1e-15); EXPECT_NEAR(r[2], 3, 1e-15);

    // Round trips with a full covariance at a general position; E is a
    // rotation, so the trace is kept.
    const double pg[3] = {-33.9 * D2R, 18.4 * D2R, 50};
    const double Pg[9] = {4, 1, -0.5, 1, 3, 0.2, -0.5, 0.2, 2};
    covenu(pg, Pg, Q);
    covecef(pg, Q, P2);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(P2[i], Pg[i], 1e-13) << i;
    EXPECT_NEAR(Q[0] + Q[4] + Q[8], 9.0, 1e-13);
    double back[3];
    ecef2enu(pg, v, e);
    enu2ecef(pg, e, back);
    EXPECT_LT(dist3(back, v), 1e-14);
    EXPECT_NEAR(e[0] * e[0] + e[1] * e[1] + e[2] * e[2], 14.0, 1e-13);
}

TEST(Frames, DegreesMinutesSeconds) {
    struct {
        double deg;
        int ndec;
        double d, m, s;
    } cases[] = {
        {-0.5, 0, -0.0, 30, 0},
        {10.9999999, 2, 11, 0, 0},
        {12.3456789, 3, 12, 20, 44.444},  // 0.3456789 deg = 20' 44.44404"
        {-12.3456789, 3, -12, 20, 44.444},
        {59.9999999, 1, 60, 0, 0},
        {135.0, 2, 135, 0, 0},
    };
    for (const auto& c : cases) {
        double dms[3];
        deg2dms(c.deg, dms, c.ndec);
        SCOPED_TRACE(c.deg);
        EXPECT_EQ(dms[0], c.d);
        EXPECT_EQ(dms[1], c.m);
        EXPECT_NEAR(dms[2], c.s, 1e-9);
        EXPECT_EQ(std::signbit(dms[0]), c.deg < 0);
    }
    // The sign lives in the degrees: a negative zero degree loses it.
    const double neg_half[3] = {-0.0, 30, 0};
    EXPECT_EQ(dms2deg(neg_half), 0.5);
    const double dms[3] = {-12, 20, 44.444};
    EXPECT_NEAR(dms2deg(dms), -12.3456789, 1e-6);
}

TEST(Frames, SiderealTimeAtJ2000) {
    // GMST at 2000-01-01 12:00:00 UT1 is 18h 41m 50.54841s = 280.46061837504
    // degrees.
    const double ep[6] = {2000, 1, 1, 12, 0, 0};
    const double erp[4] = {0, 0, 0, 0};
    double U[9], gmst;
    eci2ecef(epoch2time(ep), erp, U, &gmst);
    EXPECT_NEAR(gmst * R2D, 280.46061837504, 1e-8);
    // UT1-UTC = -0.5 s: earlier UT1, smaller angle by 0.5 s of sidereal rate.
    const double ep2[6] = {2000, 1, 1, 13, 0, 0};
    const double erp2[4] = {0, 0, -0.5, 0};
    double gmst2;
    eci2ecef(epoch2time(ep2), erp2, U, &gmst2);
    double expect = 280.46061837504 + (3599.5 * 1.002737909350795) / 240.0;
    EXPECT_NEAR(gmst2 * R2D, expect, 1e-8);
}

namespace {

// The IAU 1980 fundamental arguments of the published nutation routine
// (arcsec plus whole revolutions per century), for its check values.
void nut80_args(double t, double* f) {
    const double c[5][5] = {{485866.733, 715922.633, 31.310, 0.064, 1325},
                            {1287099.804, 1292581.224, -0.577, -0.012, 99},
                            {335778.877, 295263.137, -13.257, 0.011, 1342},
                            {1072261.307, 1105601.328, -6.891, 0.019, 1236},
                            {450160.280, -482890.539, 7.455, 0.008, -5}};
    for (int i = 0; i < 5; i++) {
        double a = c[i][0] + (c[i][1] + (c[i][2] + c[i][3] * t) * t) * t;
        f[i] = std::fmod(a * AS2R + c[i][4] * t * 2 * PI, 2 * PI);
    }
}

constexpr double T_CHECK = (2400000.5 + 53736.0 - 2451545.0) / 36525.0;  // 2006-01-01 TT
constexpr double DPSI_CHECK = -0.9643658353226563966e-5;
constexpr double DEPS_CHECK = 0.4060051006879713322e-4;

}  // namespace

TEST(Frames, NutationTableMatchesPublishedSeries) {
    std::string path = testutil::shared_data("tables/iau1980_nutation.csv");
    REQUIRE_SHARED(path);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    int n = 0;
    while (std::getline(in, line)) {
        std::vector<double> v;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) v.push_back(std::stod(cell));
        ASSERT_EQ(v.size(), 10u);
        ASSERT_LT(n, NUT_IAU1980_TERMS);
        const double* row = nut_iau1980_nut[n];
        EXPECT_EQ(v[0], n + 1);
        for (int j = 0; j < 5; j++) EXPECT_EQ(row[j], v[1 + j]) << "row " << n + 1;
        for (int j = 0; j < 4; j++) EXPECT_EQ(row[6 + j], v[6 + j]) << "row " << n + 1;
        n++;
    }
    EXPECT_EQ(n, NUT_IAU1980_TERMS);
}

TEST(Frames, NutationAnglesAgainstPublishedCheckValues) {
    double f[5], dpsi, deps;
    nut80_args(T_CHECK, f);
    nut_iau1980(T_CHECK, f, &dpsi, &deps);
    EXPECT_NEAR(dpsi, DPSI_CHECK, 1e-13);
    EXPECT_NEAR(deps, DEPS_CHECK, 1e-13);

    // Our own fundamental arguments differ from those by arcseconds, which
    // moves the nutation by about 0.01 milliarcsecond.
    ast_args(T_CHECK, f);
    nut_iau1980(T_CHECK, f, &dpsi, &deps);
    EXPECT_NEAR(dpsi, DPSI_CHECK, 2e-10);
    EXPECT_NEAR(deps, DEPS_CHECK, 2e-10);

    // Period column: the 18.6-year term (Omega) and the half-month term.
    EXPECT_EQ(nut_iau1980_nut[0][5], -6798.4);
    EXPECT_EQ(nut_iau1980_nut[8][5], 182.6);
}

TEST(Frames, CelestialPoleAndPolarMotion) {
    // 2006-01-01 00:00:00 TT = 2005-12-31 23:58:55.816 UTC (TAI-UTC 32 s).
    // The published celestial position of the pole at that instant
    // (IAU 2006/2000A) is X = 5.791308486706e-4, Y = 4.020579816733e-5 rad;
    // the 1976/1980 models differ from it by the frame bias (~0.02").
    const double ep[6] = {2005, 12, 31, 23, 58, 55.816};
    const double erp0[4] = {0, 0, 0, 0};
    double U[9];
    eci2ecef(epoch2time(ep), erp0, U, nullptr);
    // Third row of U: the terrestrial z axis in the celestial frame.
    EXPECT_NEAR(U[2], 5.791308486706e-4, 2e-7);
    EXPECT_NEAR(U[5], 4.020579816733e-5, 2e-7);
    // U is a rotation: U U^T = I.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double s = 0;
            for (int k = 0; k < 3; k++) s += U[i + 3 * k] * U[j + 3 * k];
            EXPECT_NEAR(s, i == j ? 1 : 0, 1e-14);
        }
    // The pole (CIP) then lies at (xp, -yp) in the terrestrial frame.
    const double cip[3] = {U[2], U[5], U[8]};
    const double xp = 2e-6, yp = 1.5e-6, erp[4] = {xp, yp, 0, 0};
    eci2ecef(timeadd(epoch2time(ep), 1.0), erp, U, nullptr);
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = U[i] * cip[0] + U[i + 3] * cip[1] + U[i + 6] * cip[2];
    EXPECT_NEAR(p[0], xp, 1e-11);
    EXPECT_NEAR(p[1], -yp, 1e-11);
}

TEST(Frames, RotationCacheKeyedByTimeOnly) {
    const double ep[6] = {2021, 6, 1, 0, 0, 0};
    gnsstime t = epoch2time(ep);
    const double erpa[4] = {0, 0, 0, 0}, erpb[4] = {1e-3, 0, 0.3, 0};
    double U1[9], U2[9], U3[9], g1, g2, g3;
    eci2ecef(t, erpa, U1, &g1);
    eci2ecef(timeadd(t, 0.005), erpb, U2, &g2);
    for (int i = 0; i < 9; i++) EXPECT_EQ(U1[i], U2[i]);
    EXPECT_EQ(g1, g2);
    eci2ecef(timeadd(t, 0.025), erpb, U3, &g3);
    EXPECT_GT(std::fabs(U3[0] - U1[0]) + std::fabs(U3[2] - U1[2]), 1e-4);
    EXPECT_GT(g3 - g1, 1e-5);  // 0.3 s of UT1 offset

    // A first call at the unset time {0, 0} still computes a rotation.
    std::thread([] {
        double U[9];
        eci2ecef(gnsstime{0, 0}, nullptr, U, nullptr);
        EXPECT_NEAR(U[0] * U[0] + U[1] * U[1] + U[2] * U[2], 1.0, 1e-12);
    }).join();
}

// Precession and nutation kept from a call 0.6 s earlier give the rotation
// a fresh thread computes (no kept values) within 1e-11 rad (precession
// turns the frame 7.7e-12 rad a second); past 1 s the rotation is computed
// from scratch, bit for bit the fresh one.
TEST(Frames, KeptNutationServesOnlyWithinASecond) {
    const double ep[6] = {2020, 6, 25, 3, 0, 0};
    const gnsstime t = epoch2time(ep);
    const double erp[4] = {1e-6, 2e-6, -0.2, 0};
    auto fresh = [&](double dt, double* U, double* g) {
        std::thread([&] { eci2ecef(timeadd(t, dt), erp, U, g); }).join();
    };
    std::thread([&] {
        double U[9], F[9], g, gf;
        eci2ecef(t, erp, U, &g);
        eci2ecef(timeadd(t, 0.6), erp, U, &g);
        fresh(0.6, F, &gf);
        EXPECT_EQ(g, gf);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(U[i], F[i], 1e-11) << i;
        eci2ecef(timeadd(t, 1.7), erp, U, &g);
        fresh(1.7, F, &gf);
        for (int i = 0; i < 9; i++) EXPECT_EQ(U[i], F[i]) << i;
    }).join();
}

TEST(Frames, DateRotationLeavesOutOnlyThePrecession) {
    // The rotation from the equator and equinox of date times the IAU 1976
    // precession from J2000.0 to date (Lieske's angles, evaluated here) is
    // the full rotation from the celestial frame, at several epochs, whichever
    // of the two is asked first for a time (one result serves both).
    const double eps[][6] = {{2000, 1, 1, 12, 0, 0}, {2010, 3, 4, 5, 6, 7},
                             {2020, 6, 25, 0, 0, 0}, {2030, 12, 31, 18, 0, 0}};
    const double erp[4] = {1e-6, 2e-6, -0.2, 0};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(eps[k][0]);
        gnsstime t = epoch2time(eps[k]);
        double U[9], Ud[9], gmst, gmstd;
        if (k % 2) {
            eci2ecef(t, erp, U, &gmst);
            mod2ecef(t, erp, Ud, &gmstd);
        } else {
            mod2ecef(t, erp, Ud, &gmstd);
            eci2ecef(t, erp, U, &gmst);
        }
        EXPECT_EQ(gmst, gmstd);
        // TT in Julian centuries (TT - GPST = 51.184 s).
        const double j2000[6] = {2000, 1, 1, 12, 0, 0};
        double T = (timediff(utc2gpst(t), epoch2time(j2000)) + 51.184) / 86400.0 / 36525.0;
        double ze = (2306.2181 * T + 0.30188 * T * T + 0.017998 * T * T * T) * AS2R;
        double z = (2306.2181 * T + 1.09468 * T * T + 0.018203 * T * T * T) * AS2R;
        double th = (2004.3109 * T - 0.42665 * T * T - 0.041833 * T * T * T) * AS2R;
        // P = Rz(-z) Ry(th) Rz(-ze), element by element (column-major).
        double cz = std::cos(z), sz = std::sin(z), ct = std::cos(th), st = std::sin(th);
        double cx = std::cos(ze), sx = std::sin(ze);
        const double P[9] = {cz * ct * cx - sz * sx, sz * ct * cx + cz * sx, st * cx,
                             -cz * ct * sx - sz * cx, -sz * ct * sx + cz * cx, -st * sx,
                             -cz * st, -sz * st, ct};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double s = 0;
                for (int m = 0; m < 3; m++) s += Ud[i + 3 * m] * P[m + 3 * j];
                EXPECT_NEAR(s, U[i + 3 * j], 1e-14) << i << "," << j;
            }
        // From 2010 on the two differ by the precession (50" a year).
        if (k) {
            EXPECT_GT(std::fabs(U[0] - Ud[0]) + std::fabs(U[3] - Ud[3]), 1e-3);
        }
    }
}
