// Broadcast orbits and clocks against closed forms, hand values and a
// fine-step reference integration.
#include "orbit/ephemeris.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/records.h"
#include "core/satellite.h"

namespace {

// 3x3 matrix product m * v (row-major m).
void mulmv(const double m[9], const double v[3], double out[3]) {
    for (int i = 0; i < 3; i++) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}
// Frame rotations (passive: coordinates in a frame turned by a).
void rotx(double a, double m[9]) {
    double c = std::cos(a), s = std::sin(a);
    double r[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    for (int i = 0; i < 9; i++) m[i] = r[i];
}
void rotz(double a, double m[9]) {
    double c = std::cos(a), s = std::sin(a);
    double r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) m[i] = r[i];
}

const gnsstime TOE = gpst2time(2112, 345600.0);

// A circular orbit: e = 0, no harmonic terms.
ephrec circular(int sat) {
    ephrec eph{};
    eph.sat = sat;
    eph.a = 26560e3;
    eph.e = 0.0;
    eph.i0 = 0.96;
    eph.omg0 = 1.2;
    eph.omg = 0.5;
    eph.m0 = 0.3;
    eph.omgd = -8e-9;
    eph.idot = 1e-10;
    eph.toe = eph.toc = TOE;
    eph.toes = 345600.0;
    eph.f0 = 1e-4;
    eph.f1 = 1e-11;
    return eph;
}

// Closed form of the circular orbit: the orbital-plane position turned by
// the inclination about x and the node about z (inertial node for GEO, then
// the -5 degree tilt and the earth rotation).
void circular_closed(const ephrec& eph, double mu, double omge, bool geo, double tk,
                     double* rs) {
    double u = eph.m0 + std::sqrt(mu / std::pow(eph.a, 3)) * tk + eph.omg;
    double i = eph.i0 + eph.idot * tk;
    double p[3] = {eph.a * std::cos(u), eph.a * std::sin(u), 0.0}, q[3], w[3], m[9];
    double node = geo ? eph.omg0 + eph.omgd * tk - omge * eph.toes
                      : eph.omg0 + (eph.omgd - omge) * tk - omge * eph.toes;
    rotx(-i, m);
    mulmv(m, p, q);
    rotz(-node, m);
    mulmv(m, q, w);
    if (!geo) {
        for (int k = 0; k < 3; k++) rs[k] = w[k];
        return;
    }
    rotx(-5.0 * D2R, m);
    mulmv(m, w, q);
    rotz(omge * tk, m);
    mulmv(m, q, rs);
}

TEST(Eph2pos, CircularOrbitMatchesClosedForm) {
    struct Case {
        int sys, prn;
        double mu, omge;
        bool geo;
    } cases[] = {
        {SYS_GPS, 5, 3.986005e14, 7.2921151467e-5, false},
        {SYS_QZS, 193, 3.986005e14, 7.2921151467e-5, false},
        {SYS_IRN, 3, 3.986005e14, 7.2921151467e-5, false},
        {SYS_GAL, 11, 3.986004418e14, 7.2921151467e-5, false},
        {SYS_BDS, 6, 3.986004418e14, 7.292115e-5, false},
        {SYS_BDS, 46, 3.986004418e14, 7.292115e-5, false},
        {SYS_BDS, 5, 3.986004418e14, 7.292115e-5, true},
        {SYS_BDS, 1, 3.986004418e14, 7.292115e-5, true},
    };
    for (const Case& c : cases) {
        ephrec eph = circular(satno(c.sys, c.prn));
        ASSERT_GT(eph.sat, 0);
        for (double tk : {0.0, 1234.5, -5000.0, 7200.0}) {
            double rs[3], dts, var, ref[3];
            eph2pos(timeadd(TOE, tk), &eph, rs, &dts, &var);
            circular_closed(eph, c.mu, c.omge, c.geo, tk, ref);
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(rs[k], ref[k], 1e-3) << "sys=" << c.sys << " prn=" << c.prn << " tk=" << tk;
            }
            // e = 0: no relativity term, the clock is the polynomial.
            EXPECT_NEAR(dts, 1e-4 + 1e-11 * tk, 1e-18);
        }
    }
}

// |r|^2 / 2 changes at the rate r.v whatever the rotation about the origin,
// so the relativity term -2 sqrt(mu A) e sin E / c^2 must equal -2 r.v / c^2.
TEST(Eph2pos, RelativityTermEqualsRadialRate) {
    for (int sys : {SYS_GPS, SYS_GAL, SYS_BDS}) {
        ephrec eph = circular(satno(sys, 11));
        eph.e = 0.02;
        eph.idot = 0.0;
        eph.f0 = eph.f1 = 0.0;
        for (double tk : {-3000.0, 500.0, 4000.0}) {
            double r0[3], r1[3], d0, d1, var, rs[3], dts;
            double h = 0.5;
            eph2pos(timeadd(TOE, tk), &eph, rs, &dts, &var);
            eph2pos(timeadd(TOE, tk - h), &eph, r0, &d0, &var);
            eph2pos(timeadd(TOE, tk + h), &eph, r1, &d1, &var);
            double q0 = (r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]) / 2.0;
            double q1 = (r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]) / 2.0;
            double rv = (q1 - q0) / (2.0 * h);
            EXPECT_NEAR(dts, -2.0 * rv / (CLIGHT * CLIGHT), 1e-13) << "sys=" << sys << " tk=" << tk;
            EXPECT_GT(std::fabs(dts), 1e-9);  // the term is present at all
        }
    }
}

TEST(Eph2pos, ZeroSemiMajorAxisGivesZeros) {
    ephrec eph = circular(1);
    eph.a = 0.0;
    double rs[3] = {1, 1, 1}, dts = 1, var = 1;
    eph2pos(TOE, &eph, rs, &dts, &var);
    EXPECT_EQ(rs[0], 0.0);
    EXPECT_EQ(rs[1], 0.0);
    EXPECT_EQ(rs[2], 0.0);
    EXPECT_EQ(dts, 0.0);
    EXPECT_EQ(var, 0.0);
}

// A record whose orbit does not close (eccentricity 1 or more, negative, or
// not a number: a damaged navigation file) gives no position, as one
// without a semi-major axis does, instead of a NaN position; e just below 1
// is still evaluated.
TEST(Eph2pos, EccentricityOutsideTheEllipseGivesZeros) {
    const double bad[] = {1.0, 1.5, -0.01, std::nan("")};
    for (double e : bad) {
        ephrec eph = circular(1);
        eph.e = e;
        double rs[3] = {1, 1, 1}, dts = 1, var = 1;
        eph2pos(timeadd(TOE, 100.0), &eph, rs, &dts, &var);
        EXPECT_EQ(rs[0], 0.0) << e;
        EXPECT_EQ(rs[1], 0.0) << e;
        EXPECT_EQ(rs[2], 0.0) << e;
        EXPECT_EQ(dts, 0.0) << e;
        EXPECT_EQ(var, 0.0) << e;
    }
    ephrec eph = circular(1);
    eph.a = std::nan("");
    double rs[3] = {1, 1, 1}, dts = 1, var = 1;
    eph2pos(TOE, &eph, rs, &dts, &var);
    EXPECT_EQ(rs[0], 0.0);
    eph = circular(1);
    eph.e = 0.5;
    eph2pos(timeadd(TOE, 100.0), &eph, rs, &dts, &var);
    EXPECT_TRUE(std::isfinite(rs[0]) && std::isfinite(rs[1]) && std::isfinite(rs[2]));
    EXPECT_GT(std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]), 0.0);
}

TEST(Eph2pos, VarianceFromAccuracyIndex) {
    struct Case {
        int sys, ura;
        double var;
    } cases[] = {
        {SYS_GAL, 125, 36.0},       {SYS_GAL, 126, 250000.0},  {SYS_GAL, 50, 0.25},
        {SYS_GAL, 49, 0.2401},      {SYS_GAL, 75, 1.0},        {SYS_GAL, 100, 4.0},
        {SYS_GAL, -1, 1e-4},        {SYS_GPS, 0, 5.76},        {SYS_GPS, 14, 37748736.0},
        {SYS_GPS, 15, 37748736.0},  {SYS_GPS, -1, 37748736.0}, {SYS_BDS, 6, 576.0},
        {SYS_SBS, 2, 23.5225},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(var_uraeph(c.sys, c.ura), c.var, 1e-9 * c.var) << c.sys << " " << c.ura;
    }
    // eph2pos takes it from the record's accuracy index and system.
    ephrec eph = circular(satno(SYS_GAL, 3));
    eph.sva = 125;
    double rs[3], dts, var;
    eph2pos(TOE, &eph, rs, &dts, &var);
    EXPECT_NEAR(var, 36.0, 1e-9);
}

// The clock functions evaluate the polynomial at ts minus the bias by two
// fixed-point steps. With f(t) = 1 + 0.1 t and ts = 100: t1 = 100 - 11 = 89,
// t2 = 100 - 9.9 = 90.1, result f(90.1) = 10.01 (a third step would give
// 10.009).
TEST(Clocks, TwoFixedPointSteps) {
    gnsstime t = timeadd(TOE, 100.0);
    ephrec eph = circular(1);
    eph.f0 = 1.0;
    eph.f1 = 0.1;
    eph.f2 = 0.0;
    EXPECT_NEAR(eph2clk(t, &eph), 10.01, 1e-12);

    gephrec geph{};
    geph.sat = satno(SYS_GLO, 1);
    geph.toe = TOE;
    geph.taun = -1.0;
    geph.gamn = 0.1;
    EXPECT_NEAR(geph2clk(t, &geph), 10.01, 1e-12);

    sephrec seph{};
    seph.sat = satno(SYS_SBS, 120);
    seph.t0 = TOE;
    seph.af0 = 1.0;
    seph.af1 = 0.1;
    EXPECT_NEAR(seph2clk(t, &seph), 10.01, 1e-12);

    // A quadratic term: f(t) = 1e-3 + 1e-2 t^2 at ts = 10: t1 = 10 - 1.001 =
    // 8.999, t2 = 10 - (1e-3 + 0.80982001) = 9.18917999.
    eph.f0 = 1e-3;
    eph.f1 = 0.0;
    eph.f2 = 1e-2;
    double t2 = 9.18917999;
    EXPECT_NEAR(eph2clk(timeadd(TOE, 10.0), &eph), 1e-3 + 1e-2 * t2 * t2, 1e-12);
}

TEST(Seph2pos, QuadraticPolynomial) {
    sephrec seph{};
    seph.sat = satno(SYS_SBS, 129);
    seph.t0 = TOE;
    seph.sva = 2;
    seph.pos[0] = 4e7, seph.pos[1] = 1e6, seph.pos[2] = -2e6;
    seph.vel[0] = 1.0, seph.vel[1] = 2.0, seph.vel[2] = -3.0;
    seph.acc[0] = 0.01, seph.acc[1] = 0.0, seph.acc[2] = -0.002;
    seph.af0 = 1e-6;
    seph.af1 = 1e-10;
    double rs[3], dts, var;
    seph2pos(timeadd(TOE, -100.0), &seph, rs, &dts, &var);
    EXPECT_NEAR(rs[0], 4e7 - 100.0 + 50.0, 1e-6);
    EXPECT_NEAR(rs[1], 1e6 - 200.0, 1e-6);
    EXPECT_NEAR(rs[2], -2e6 + 300.0 - 10.0, 1e-6);
    EXPECT_NEAR(dts, 1e-6 - 1e-8, 1e-18);
    EXPECT_NEAR(var, 4.85 * 4.85, 1e-9);
}

// GLONASS force model written from the PZ-90 equations of motion, integrated
// with 1 s fourth-order steps as the reference.
void glo_force(const double* x, const double* acc, double* f) {
    const double mu = 3.9860044e14, j2 = 1.0826257e-3, re = 6378136.0, w = 7.292115e-5;
    double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    double zr2 = x[2] * x[2] / (r * r);
    double k = 1.5 * j2 * mu * re * re / std::pow(r, 5);
    f[0] = x[3];
    f[1] = x[4];
    f[2] = x[5];
    f[3] = -mu / std::pow(r, 3) * x[0] - k * x[0] * (1 - 5 * zr2) + w * w * x[0] + 2 * w * x[4] + acc[0];
    f[4] = -mu / std::pow(r, 3) * x[1] - k * x[1] * (1 - 5 * zr2) + w * w * x[1] - 2 * w * x[3] + acc[1];
    f[5] = -mu / std::pow(r, 3) * x[2] - k * x[2] * (3 - 5 * zr2) + acc[2];
}

void glo_reference(const gephrec& g, double t, double* out) {
    double x[6] = {g.pos[0], g.pos[1], g.pos[2], g.vel[0], g.vel[1], g.vel[2]};
    int n = (int)std::ceil(std::fabs(t) / 1.0);
    double h = t / n;
    for (int s = 0; s < n; s++) {
        double k1[6], k2[6], k3[6], k4[6], y[6];
        glo_force(x, g.acc, k1);
        for (int i = 0; i < 6; i++) y[i] = x[i] + h / 2 * k1[i];
        glo_force(y, g.acc, k2);
        for (int i = 0; i < 6; i++) y[i] = x[i] + h / 2 * k2[i];
        glo_force(y, g.acc, k3);
        for (int i = 0; i < 6; i++) y[i] = x[i] + h * k3[i];
        glo_force(y, g.acc, k4);
        for (int i = 0; i < 6; i++) x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    for (int i = 0; i < 3; i++) out[i] = x[i];
}

// R01 broadcast 2020-06-24 23:15 UTC (set A navigation file), PZ-90.
gephrec glonass_record() {
    gephrec g{};
    g.sat = satno(SYS_GLO, 1);
    g.toe = TOE;
    g.pos[0] = 10908942.38281, g.pos[1] = -2885726.074219, g.pos[2] = 22883539.55078;
    g.vel[0] = 1407.806396484, g.vel[1] = 2795.855522156, g.vel[2] = -316.9984817505;
    g.acc[0] = -1.862645149231e-6, g.acc[1] = 0.0, g.acc[2] = -2.793967723846e-6;
    g.taun = -6.355904042721e-05;
    g.gamn = 9.1e-13;
    return g;
}

// Integrated over 30 min, the record reaches the position of the next
// broadcast record of R01 (23:45 UTC) to the level of the broadcast fit.
TEST(Geph2pos, ReachesNextBroadcastRecord) {
    gephrec g = glonass_record();
    const double next[3] = {13720081.05469, 1826717.285156, 21436568.84766};
    double rs[3], dts, var;
    geph2pos(timeadd(TOE, 1800.0), &g, rs, &dts, &var);
    double d = std::sqrt(std::pow(rs[0] - next[0], 2) + std::pow(rs[1] - next[1], 2) +
                         std::pow(rs[2] - next[2], 2));
    EXPECT_LT(d, 10.0);
}

TEST(Geph2pos, IntegrationMatchesFineStepReference) {
    gephrec g = glonass_record();
    for (double t : {0.0, -45.0, 150.0, 900.0, -1800.0}) {
        double rs[3], dts, var, ref[3];
        geph2pos(timeadd(TOE, t), &g, rs, &dts, &var);
        glo_reference(g, t, ref);
        // 60 s steps: the truncation error grows to about 1 mm over 30 min.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[k], ref[k], 2e-3) << "t=" << t;
        EXPECT_NEAR(dts, 6.355904042721e-05 + 9.1e-13 * t, 1e-19);
        EXPECT_EQ(var, 25.0);
    }
    // At its own reference time the stored position is returned unchanged.
    double rs[3], dts, var;
    geph2pos(TOE, &g, rs, &dts, &var);
    for (int k = 0; k < 3; k++) EXPECT_EQ(rs[k], g.pos[k]);
}

TEST(Geph2pos, ForwardAndBackReturns) {
    gephrec g = glonass_record();
    const double t = 930.0, h = 0.05;
    // The state at toe + t: position from the integration, velocity by a
    // central difference of two nearby integrations (t - h and t + h take
    // the same 60 s steps, so their truncation errors cancel).
    double p[3], pm[3], pp[3], dts, var;
    geph2pos(timeadd(TOE, t), &g, p, &dts, &var);
    geph2pos(timeadd(TOE, t - h), &g, pm, &dts, &var);
    geph2pos(timeadd(TOE, t + h), &g, pp, &dts, &var);
    gephrec back = g;
    back.toe = timeadd(TOE, t);
    for (int k = 0; k < 3; k++) {
        back.pos[k] = p[k];
        back.vel[k] = (pp[k] - pm[k]) / (2 * h);
    }
    double rs[3];
    geph2pos(TOE, &back, rs, &dts, &var);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[k], g.pos[k], 1e-3);
}

// An almanac with e = 0 is the circular orbit without rates.
TEST(Alm2pos, CircularOrbit) {
    almrec alm{};
    alm.sat = satno(SYS_GPS, 7);
    alm.a = 26560e3;
    alm.i0 = 0.96;
    alm.omg0 = 1.2;
    alm.omg = 0.5;
    alm.m0 = 0.3;
    alm.toa = TOE;
    alm.toas = 345600.0;
    alm.f0 = 2e-5;
    alm.f1 = 1e-12;
    ephrec eph = circular(alm.sat);
    eph.omgd = eph.idot = 0.0;
    double rs[3], dts, ref[3];
    alm2pos(timeadd(TOE, 3000.0), &alm, rs, &dts);
    circular_closed(eph, 3.986005e14, 7.2921151467e-5, false, 3000.0, ref);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[k], ref[k], 1e-3);
    EXPECT_NEAR(dts, 2e-5 + 3e-9, 1e-18);

    // an almanac whose orbit does not close (or without an axis) gives
    // zeros, as a broadcast record does, not a NaN position
    for (double e : {1.0, 1.5, -0.01, std::nan("")}) {
        almrec bad = alm;
        bad.e = e;
        rs[0] = rs[1] = rs[2] = dts = 1.0;
        alm2pos(timeadd(TOE, 3000.0), &bad, rs, &dts);
        EXPECT_TRUE(rs[0] == 0.0 && rs[1] == 0.0 && rs[2] == 0.0 && dts == 0.0) << e;
    }
    almrec noaxis = alm;
    noaxis.a = std::nan("");
    alm2pos(timeadd(TOE, 3000.0), &noaxis, rs, &dts);
    EXPECT_TRUE(rs[0] == 0.0 && rs[1] == 0.0 && rs[2] == 0.0 && dts == 0.0);
}

}  // namespace
