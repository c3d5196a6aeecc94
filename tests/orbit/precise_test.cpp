// Precise orbits and clocks: SP3 reading (own fixtures and real products),
// interpolation against an analytic orbit, clock interpolation, antenna
// offsets, and broadcast against precise orbits.
#include "orbit/precise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// GCC 12 takes the replaced operator delete of the allocation-failure
// helper for a mismatch where it is inlined in optimised builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include "allocfail.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include "orbit/antenna.h"
#include "orbit/ephemeris.h"
#include "orbit/ephsel.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/records.h"
#include "rinex/rinex_file.h"
#include "core/satellite.h"
#include "core/trace.h"
#include "testutil.h"

namespace {

std::unique_ptr<navset> newnav() { return std::make_unique<navset>(); }

double norm3(const double* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

const gnsstime T0 = {1619568000, 0.0};  // 2021-04-28 00:00:00

// ---- analytic orbit --------------------------------------------------------

// A circular inertial orbit seen in the earth-fixed frame, which turns at
// OMGE: ECEF position and velocity at t seconds from T0.
struct Orbit {
    double a = 26560e3, inc = 0.95, node = 0.7, arg0 = 0.2;
    void ecef(double t, double* r, double* v) const {
        double n = std::sqrt(3.986004418e14 / (a * a * a));
        double u = arg0 + n * t;
        // Inertial position and velocity in the orbit plane turned by
        // inclination and node.
        double xp = a * std::cos(u), yp = a * std::sin(u);
        double vxp = -a * n * std::sin(u), vyp = a * n * std::cos(u);
        double ci = std::cos(inc), si = std::sin(inc), cn = std::cos(node), sn = std::sin(node);
        double ri[3] = {xp * cn - yp * ci * sn, xp * sn + yp * ci * cn, yp * si};
        double vi[3] = {vxp * cn - vyp * ci * sn, vxp * sn + vyp * ci * cn, vyp * si};
        double th = OMGE * t, c = std::cos(th), s = std::sin(th);
        r[0] = c * ri[0] + s * ri[1];
        r[1] = -s * ri[0] + c * ri[1];
        r[2] = ri[2];
        if (v) {  // d/dt of the rotated inertial vector
            v[0] = c * vi[0] + s * vi[1] + OMGE * (-s * ri[0] + c * ri[1]);
            v[1] = -s * vi[0] + c * vi[1] - OMGE * (c * ri[0] + s * ri[1]);
            v[2] = vi[2];
        }
    }
};

// n epochs every 900 s from T0 of satellite sat on the orbit, clock
// 1e-4 + 1e-9 t, deviations 1 cm, 2 cm, 2 cm and 0.1 ns.
void fill_orbit(navset* nav, int sat, int n, const Orbit& orb) {
    for (int k = 0; k < n; k++) {
        pephrec p{};
        p.time = timeadd(T0, 900.0 * k);
        orb.ecef(900.0 * k, p.pos[sat - 1], nullptr);
        p.pos[sat - 1][3] = 1e-4 + 1e-9 * 900.0 * k;
        p.pstd[sat - 1][0] = 0.01f;
        p.pstd[sat - 1][1] = p.pstd[sat - 1][2] = 0.02f;
        p.pstd[sat - 1][3] = 1e-10f;
        nav->peph.push_back(p);
    }
}

TEST(Pephpos, ReproducesAnalyticOrbitMidInterval) {
    auto nav = newnav();
    Orbit orb;
    const int sat = 7;
    fill_orbit(nav.get(), sat, 24, orb);
    double worst = 0.0;
    for (double t = 450.0; t < 23 * 900.0; t += 900.0 * 2.3) {
        double rs[3], dts, ref[3];
        ASSERT_EQ(pephpos(timeadd(T0, t), sat, nav.get(), rs, &dts, nullptr, nullptr), 1);
        orb.ecef(t, ref, nullptr);
        for (int k = 0; k < 3; k++) worst = std::max(worst, std::fabs(rs[k] - ref[k]));
        EXPECT_NEAR(dts, 1e-4 + 1e-9 * t, 1e-16);
    }
    EXPECT_LT(worst, 1e-3);

    // peph2pos: velocity by differencing, against the analytic velocity.
    double rs[6], dts[2], var, ref[3], vref[3];
    double t = 5000.0;
    ASSERT_EQ(peph2pos(timeadd(T0, t), sat, nav.get(), 0, rs, dts, &var), 1);
    orb.ecef(t, ref, vref);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(rs[k], ref[k], 1e-3);
        EXPECT_NEAR(rs[3 + k], vref[k], 1e-3);
    }
    // Circular orbit: r.v = 0, so no relativity term; the drift is 1e-9.
    // (the differenced velocity leaves r.v below 1e4 m^2/s: < 3e-13 s)
    EXPECT_NEAR(dts[0], 1e-4 + 1e-9 * t, 5e-13);
    EXPECT_NEAR(dts[1], 1e-9, 1e-12);
}

TEST(Pephpos, ExtrapolationLimitAndVariance) {
    auto nav = newnav();
    Orbit orb;
    const int sat = 3;
    fill_orbit(nav.get(), sat, 12, orb);
    const double last = 11 * 900.0;
    double rs[3], dts, vare, varc;
    // 900 s (one interval) beyond the last epoch: extrapolated, deviation
    // norm(1,2,2 cm) + 1 m * (900 / 900)^2 = 1.03 m (the acceleration term
    // 5e-7 * 900^2 / 2 = 0.2025 m is the smaller); 300 s out 0.03 + 1/9 m.
    ASSERT_EQ(pephpos(timeadd(T0, last + 900.0), sat, nav.get(), rs, &dts, &vare, &varc), 1);
    EXPECT_NEAR(vare, 1.03 * 1.03, 1e-8);
    ASSERT_EQ(pephpos(timeadd(T0, last + 300.0), sat, nav.get(), rs, &dts, &vare, &varc), 1);
    EXPECT_NEAR(vare, std::pow(0.03 + 1.0 / 9.0, 2), 1e-8);
    EXPECT_EQ(pephpos(timeadd(T0, last + 901.0), sat, nav.get(), rs, &dts, &vare, &varc), 0);
    ASSERT_EQ(pephpos(timeadd(T0, -900.0), sat, nav.get(), rs, &dts, &vare, &varc), 1);
    EXPECT_NEAR(vare, 1.03 * 1.03, 1e-8);
    EXPECT_EQ(pephpos(timeadd(T0, -901.0), sat, nav.get(), rs, &dts, &vare, &varc), 0);
    // Inside: the deviation of the epoch before the time alone.
    ASSERT_EQ(pephpos(timeadd(T0, 4000.0), sat, nav.get(), rs, &dts, &vare, &varc), 1);
    EXPECT_NEAR(vare, 0.03 * 0.03, 1e-9);

    // Products every 300 s: extrapolated one interval, not 900 s (the
    // polynomial through 11 epochs 5 min apart is tens of metres off there).
    auto nav5 = newnav();
    for (int k = 0; k < 12; k++) {
        pephrec p{};
        p.time = timeadd(T0, 300.0 * k);
        orb.ecef(300.0 * k, p.pos[sat - 1], nullptr);
        nav5->peph.push_back(p);
    }
    EXPECT_EQ(pephpos(timeadd(T0, 11 * 300.0 + 300.0), sat, nav5.get(), rs, &dts, nullptr, nullptr), 1);
    EXPECT_EQ(pephpos(timeadd(T0, 11 * 300.0 + 301.0), sat, nav5.get(), rs, &dts, nullptr, nullptr), 0);
    EXPECT_EQ(pephpos(timeadd(T0, -300.0), sat, nav5.get(), rs, &dts, nullptr, nullptr), 1);
    EXPECT_EQ(pephpos(timeadd(T0, -301.0), sat, nav5.get(), rs, &dts, nullptr, nullptr), 0);

    // Ten epochs are too few.
    nav->peph.pop_back();
    nav->peph.pop_back();
    EXPECT_EQ(pephpos(timeadd(T0, 4000.0), sat, nav.get(), rs, &dts, &vare, &varc), 0);
}

TEST(Pephpos, OutageInsideTheElevenEpochs) {
    Orbit orb;
    const int sat = 9;
    // Between epochs 20 and 21 of 24 the last 11 (13-23) are used: an
    // outage at 14 stops it, one at 2 does not. A single coordinate the
    // file left out (read as 0) is an outage too: taken as 0 it put the
    // position thousands of km off.
    const gnsstime t = timeadd(T0, 40 * 900.0 / 2.0 + 100.0);  // between epochs 20 and 21
    struct {
        int epoch;
        std::vector<int> zeroed;  // coordinates set to 0
        int expect;
    } cases[] = {{14, {0, 1, 2}, 0}, {14, {0}, 0}, {14, {1}, 0}, {14, {2}, 0},
                 {2, {0, 1, 2}, 1}, {2, {0}, 1}, {14, {}, 1}};
    for (const auto& c : cases) {
        auto nav = newnav();
        fill_orbit(nav.get(), sat, 24, orb);
        for (int k : c.zeroed) nav->peph[c.epoch].pos[sat - 1][k] = 0.0;
        double rs[3], dts, ref[3];
        ASSERT_EQ(pephpos(t, sat, nav.get(), rs, &dts, nullptr, nullptr), c.expect)
            << "epoch " << c.epoch << " zeroed " << c.zeroed.size();
        if (c.expect) {
            orb.ecef(timediff(t, T0), ref, nullptr);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[k], ref[k], 1e-3);
        }
    }
}

// Products of two days that do not follow each other (a day left out of
// the list) or with hours of epochs missing: the polynomial is not taken
// across the gap. Within one epoch interval of either side the position is
// extrapolated from that side's epochs alone; further into the gap there is
// none. Across a 25-hour gap the polynomial through both sides was up to
// 1.7e8 m off, with the 3 cm deviation of the products.
TEST(Pephpos, NotInterpolatedAcrossAGap) {
    Orbit orb;
    const int sat = 4;
    struct {
        double gap;        // s between the last epoch before and the first after
        bool inside_none;  // no position mid-gap
    } cases[] = {{90000.0 + 900.0, true}, {5 * 900.0, true}, {2 * 900.0, false}, {4 * 900.0, false}};
    for (const auto& c : cases) {
        auto nav = newnav();
        fill_orbit(nav.get(), sat, 24, orb);  // 0 .. 23 x 900 s
        const double t1 = 23 * 900.0, t2 = t1 + c.gap;
        for (int k = 0; k < 24; k++) {
            pephrec p{};
            const double t = t2 + 900.0 * k;
            p.time = timeadd(T0, t);
            orb.ecef(t, p.pos[sat - 1], nullptr);
            p.pos[sat - 1][3] = 1e-4 + 1e-9 * t;
            p.pstd[sat - 1][0] = 0.01f;
            nav->peph.push_back(p);
        }
        SCOPED_TRACE(c.gap);
        double rs[3], dts, ref[3];
        // within one interval of either side, and at the epochs themselves
        for (double t : {t1, t1 + 450.0, t1 + 900.0, t2 - 900.0, t2 - 450.0, t2}) {
            ASSERT_EQ(pephpos(timeadd(T0, t), sat, nav.get(), rs, &dts, nullptr, nullptr), 1) << t;
            orb.ecef(t, ref, nullptr);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[k], ref[k], 0.05) << t;
            // the clock is not interpolated across: held at most 1 s
            if (c.inside_none && std::fabs(t - t1) > 1.0 && std::fabs(t - t2) > 1.0) {
                EXPECT_EQ(dts, 0.0) << t;
            } else {
                EXPECT_NEAR(dts, 1e-4 + 1e-9 * t, 1e-12) << t;
            }
        }
        const gnsstime mid = timeadd(T0, (t1 + t2) / 2.0);
        EXPECT_EQ(pephpos(mid, sat, nav.get(), rs, &dts, nullptr, nullptr), c.inside_none ? 0 : 1);
        if (!c.inside_none) {
            orb.ecef((t1 + t2) / 2.0, ref, nullptr);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(rs[k], ref[k], 0.05);
        }
    }
}

TEST(Pephpos, ClockBetweenAndBeyondEpochs) {
    auto nav = newnav();
    Orbit orb;
    const int sat = 4;
    fill_orbit(nav.get(), sat, 12, orb);
    nav->peph[5].pstd[sat - 1][3] = 2e-10f;  // epoch 5: 0.2 ns, epoch 6: 0.1 ns
    const double c = CLIGHT;
    struct Case {
        double t, std;  // time from T0, expected clock deviation (m)
    } cases[] = {
        {5 * 900.0 + 300.0, 2e-10 * c + 0.3},  // nearer to epoch 5
        {5 * 900.0 + 600.0, 1e-10 * c + 0.3},  // nearer to epoch 6
        {5 * 900.0 + 450.0, 1e-10 * c + 0.45}, // equally near: epoch 6
        {11 * 900.0 + 0.5, 1e-10 * c + 5e-4},  // signal travel time after the last
        {-0.1, 1e-10 * c + 1e-4},              // and before the first
    };
    for (const Case& k : cases) {
        double rs[3], dts, varc;
        ASSERT_EQ(pephpos(timeadd(T0, k.t), sat, nav.get(), rs, &dts, nullptr, &varc), 1);
        double tc = std::min(std::max(k.t, 0.0), 11 * 900.0);
        EXPECT_NEAR(dts, 1e-4 + 1e-9 * tc, 1e-16) << k.t;
        EXPECT_NEAR(std::sqrt(varc), k.std, 1e-6 * (float)k.std) << k.t;
    }
    // Further beyond the end epochs the clock is not held (a clock 1e-9 s/s
    // off its last value moves 0.06 m in 200 s, a real one metres in
    // minutes): the position is extrapolated, the clock is 0.
    for (double t : {11 * 900.0 + 200.0, -100.0}) {
        double rs[3], dts = 1.0;
        ASSERT_EQ(pephpos(timeadd(T0, t), sat, nav.get(), rs, &dts, nullptr, nullptr), 1) << t;
        EXPECT_EQ(dts, 0.0) << t;
    }
    // A missing clock at either bracketing epoch: clock 0, and peph2pos
    // gives bias and drift 0.
    nav->peph[6].pos[sat - 1][3] = 0.0;
    double rs[6], dts[2] = {1, 1}, dt;
    ASSERT_EQ(pephpos(timeadd(T0, 5 * 900.0 + 300.0), sat, nav.get(), rs, &dt, nullptr, nullptr), 1);
    EXPECT_EQ(dt, 0.0);
    ASSERT_EQ(peph2pos(timeadd(T0, 5 * 900.0 + 300.0), sat, nav.get(), 0, rs, dts, nullptr), 1);
    EXPECT_EQ(dts[0], 0.0);
    EXPECT_EQ(dts[1], 0.0);
}

// The clock drift is the slope of one product's clock. Where the clock a
// millisecond on is missing or comes from the other product, the step is
// taken back; a held clock has no slope.
TEST(Peph2pos, DriftOnOneProductAtTheEdges) {
    Orbit orb;
    const int sat = 4;
    struct Case {
        bool rinex;      // 30 s RINEX clocks 2e-4 + 2e-9 t over 2900-3170 s
        int nosp3clk;    // SP3 epoch whose clock is left out (-1 none)
        double t, drift; // time from T0, expected drift (s/s)
    } cases[] = {
        {false, -1, 5000.0, 1e-9},             // inside: SP3 slope
        {false, -1, 11 * 900.0 + 0.9995, 0.0}, // held after the last epoch, 1 s
        {false, 6, 5 * 900.0, 1e-9},           // at epoch 5, clock of 6 missing
        {true, -1, 3000.3, 2e-9},              // inside the RINEX clocks
        {true, -1, 3170.0 + 0.9995, 0.0},      // RINEX clock held at its end
        {true, -1, 2900.0 - 1.0005, 1e-9},     // SP3 clock just before the RINEX span
    };
    for (const Case& c : cases) {
        auto nav = newnav();
        fill_orbit(nav.get(), sat, 12, orb);  // clock 1e-4 + 1e-9 t
        if (c.nosp3clk >= 0) nav->peph[c.nosp3clk].pos[sat - 1][3] = 0.0;
        for (int k = 0; c.rinex && k < 10; k++) {
            pclkrec p{};
            p.time = timeadd(T0, 2900.0 + 30.0 * k);
            p.clk[sat - 1] = 2e-4 + 2e-9 * (2900.0 + 30.0 * k);
            nav->pclk.push_back(p);
        }
        double rs[6], dts[2];
        ASSERT_EQ(peph2pos(timeadd(T0, c.t), sat, nav.get(), 0, rs, dts, nullptr), 1) << c.t;
        EXPECT_NEAR(dts[1], c.drift, 1e-12) << c.t;
    }
}

TEST(Pephclk, RinexClocksPreferred) {
    auto nav = newnav();
    Orbit orb;
    const int sat = 12;
    fill_orbit(nav.get(), sat, 12, orb);
    // 30 s clock epochs around 3000 s: 2e-4 + 2e-9 t.
    for (int k = 0; k < 10; k++) {
        pclkrec p{};
        p.time = timeadd(T0, 2900.0 + 30.0 * k);
        p.clk[sat - 1] = 2e-4 + 2e-9 * (2900.0 + 30.0 * k);
        p.cstd[sat - 1] = 3e-11f;
        nav->pclk.push_back(p);
    }
    double rs[6], dts[2], var;
    ASSERT_EQ(peph2pos(timeadd(T0, 3010.0), sat, nav.get(), 0, rs, dts, &var), 1);
    EXPECT_NEAR(dts[0], 2e-4 + 2e-9 * 3010.0, 5e-13);
    EXPECT_NEAR(dts[1], 2e-9, 1e-12);

    // pephclk alone: 10 s after 3000 (epoch 3) nearer to it.
    double clk = 9.0, varc;
    ASSERT_EQ(pephclk(timeadd(T0, 3010.0), sat, nav.get(), &clk, &varc), 1);
    EXPECT_NEAR(std::sqrt(varc), 3e-11 * CLIGHT + 0.01, 1e-6);
    // Beyond the clock epochs (2900-3170 s): 1, clock left as given (the SP3
    // clock), whether 901 s or 60 s out; the last value is not held.
    for (double t : {3170.0 + 901.0, 3170.0 + 60.0, 2900.0 - 60.0}) {
        clk = 9.0;
        EXPECT_EQ(pephclk(timeadd(T0, t), sat, nav.get(), &clk, nullptr), 1) << t;
        EXPECT_EQ(clk, 9.0) << t;
    }
    ASSERT_EQ(peph2pos(timeadd(T0, 3170.0 + 60.0), sat, nav.get(), 0, rs, dts, &var), 1);
    EXPECT_NEAR(dts[0], 1e-4 + 1e-9 * (3170.0 + 60.0), 5e-13);
    // Within the signal travel time of the last epoch its value is held.
    ASSERT_EQ(pephclk(timeadd(T0, 3170.0 + 0.1), sat, nav.get(), &clk, nullptr), 1);
    EXPECT_NEAR(clk, 2e-4 + 2e-9 * 3170.0, 1e-16);
    // A satellite without RINEX clocks there: 0, and peph2pos fails.
    EXPECT_EQ(pephclk(timeadd(T0, 3010.0), sat + 1, nav.get(), &clk, nullptr), 0);
    nav->pclk[4].clk[sat - 1] = 0.0;  // 3020 s
    EXPECT_EQ(peph2pos(timeadd(T0, 3010.0), sat, nav.get(), 0, rs, dts, &var), 0);
    // Clock records with a two-hour gap (3170 s to 10370 s): inside it the
    // SP3 clock stays as outside the span, rather than a straight line
    // across the gap; within 1 s of either side the record's value.
    nav->pclk[4].clk[sat - 1] = 2e-4 + 2e-9 * 3020.0;
    for (int k = 0; k < 10; k++) {
        pclkrec p{};
        p.time = timeadd(T0, 10370.0 + 30.0 * k);
        p.clk[sat - 1] = 3e-4;
        nav->pclk.push_back(p);
    }
    for (double t : {3171.5, 6000.0, 10368.5}) {
        clk = 9.0;
        EXPECT_EQ(pephclk(timeadd(T0, t), sat, nav.get(), &clk, nullptr), 1) << t;
        EXPECT_EQ(clk, 9.0) << t;
    }
    ASSERT_EQ(pephclk(timeadd(T0, 3170.5), sat, nav.get(), &clk, nullptr), 1);
    EXPECT_NEAR(clk, 2e-4 + 2e-9 * 3170.0, 1e-11);
    ASSERT_EQ(pephclk(timeadd(T0, 10369.5), sat, nav.get(), &clk, nullptr), 1);
    EXPECT_NEAR(clk, 3e-4, 1e-11);
    // No clock records at all: the SP3 clock stays.
    nav->pclk.clear();
    ASSERT_EQ(peph2pos(timeadd(T0, 3010.0), sat, nav.get(), 0, rs, dts, &var), 1);
    EXPECT_NEAR(dts[0], 1e-4 + 1e-9 * 3010.0, 5e-13);
}

// A clock file cut into pieces (set B's GRG clocks hold 18:00-18:10 and
// 19:55-20:06): between the pieces the line between the two values was
// taken with a deviation of 1 mm/s from the nearer one, 3 m an hour in,
// and PPP on the SP3 with that file converged an hour later (4.2 m in
// height at 19:30 against 0.5 m on the SP3 alone). Across a gap longer than
// an orbit interval (900 s) the SP3 clock stays; without one (0) the line
// is still taken, and gaps of a few records are interpolated as before.
TEST(Pephclk, GapLongerThanAnOrbitIntervalKeepsTheSp3Clock) {
    auto nav = newnav();
    Orbit orb;
    const int sat = 12;
    fill_orbit(nav.get(), sat, 12, orb);  // SP3 clocks 1e-4 + 1e-9 t
    auto rinex = [](double t) { return 2e-4 + 2e-9 * t; };
    // 30 s records 2900-3170 and 6000-6270 s, one record missing at 3050 s
    for (double t0 : {2900.0, 6000.0}) {
        for (int k = 0; k < 10; k++) {
            double t = t0 + 30.0 * k;
            if (t == 3050.0) continue;
            pclkrec p{};
            p.time = timeadd(T0, t);
            p.clk[sat - 1] = rinex(t);
            p.cstd[sat - 1] = 3e-11f;
            nav->pclk.push_back(p);
        }
    }
    struct Case {
        double t, in, want;  // time (s), clock given in, clock out
    };
    const Case cases[] = {
        {4500.0, 9.0, 9.0},            // in the 2830 s gap: the SP3 clock stays
        {3171.5, 9.0, 9.0},            // just after the first piece
        {5998.5, 9.0, 9.0},            // just before the second piece
        // within 1 s of a piece's end epoch its record is held, as at the
        // ends of the span and across longer gaps: a signal sent 0.07 s
        // before the second piece's first epoch takes that epoch's record
        {3170.5, 9.0, rinex(3170.0)},
        {5999.93, 9.0, rinex(6000.0)},
        {4500.0, 0.0, rinex(4500.0)},  // no SP3 clock: the line
        {3050.0, 9.0, rinex(3050.0)},  // a 60 s gap: interpolated
        {6100.0, 9.0, rinex(6100.0)},  // inside a piece
    };
    for (const Case& c : cases) {
        double clk = c.in;
        ASSERT_EQ(pephclk(timeadd(T0, c.t), sat, nav.get(), &clk, nullptr), 1) << c.t;
        EXPECT_NEAR(clk, c.want, 1e-16) << c.t;
    }
    // peph2pos in the gap: the SP3 clock and its drift
    double rs[6], dts[2], var;
    ASSERT_EQ(peph2pos(timeadd(T0, 4500.0), sat, nav.get(), 0, rs, dts, &var), 1);
    EXPECT_NEAR(dts[0], 1e-4 + 1e-9 * 4500.0 - 2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) /
                                                  (CLIGHT * CLIGHT),
                5e-13);
    EXPECT_NEAR(dts[1], 1e-9, 1e-12);
    // At the first piece's last epoch the clock and the clock 1 ms later
    // both come from its record: a switch to the SP3 clock within the step
    // would make a drift of (1.0317e-4 - 2.0634e-4) / 1e-3 = -0.1 s/s.
    ASSERT_EQ(peph2pos(timeadd(T0, 3170.0), sat, nav.get(), 0, rs, dts, &var), 1);
    EXPECT_NEAR(dts[0], rinex(3170.0) - 2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) /
                                          (CLIGHT * CLIGHT),
                5e-13);
    EXPECT_LT(std::fabs(dts[1]), 1e-8);
}

// ---- antenna offset --------------------------------------------------------

TEST(Satantoff, OffsetInBodyFrame) {
    auto nav = newnav();
    const int sat = 5;  // G05
    // Equal offsets on both frequencies: the combination is that offset.
    for (int f = 0; f < 2; f++) {
        nav->pcvs[sat - 1].off[f][0] = 0.3;
        nav->pcvs[sat - 1].off[f][1] = 0.0;
        nav->pcvs[sat - 1].off[f][2] = 1.2;
    }
    const double rs[3] = {15e6, -10e6, 18e6};
    double dant[3];
    satantoff(T0, rs, sat, nav.get(), dant);
    double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
    double along_z = -(dant[0] * rs[0] + dant[1] * rs[1] + dant[2] * rs[2]) / r;
    EXPECT_NEAR(along_z, 1.2, 1e-9);  // z of the body frame points to the earth
    EXPECT_NEAR(std::sqrt(dant[0] * dant[0] + dant[1] * dant[1] + dant[2] * dant[2]),
                std::sqrt(0.3 * 0.3 + 1.2 * 1.2), 1e-9);

    // L2 offset different: (f1^2 d1 - f2^2 d2) / (f1^2 - f2^2) along z with
    // d1 = 1.2, d2 = 1.0: 1.2 + 0.2 * f2^2 / (f1^2 - f2^2).
    nav->pcvs[sat - 1].off[0][0] = nav->pcvs[sat - 1].off[1][0] = 0.0;
    nav->pcvs[sat - 1].off[1][2] = 1.0;
    satantoff(T0, rs, sat, nav.get(), dant);
    double f1 = 1575.42e6, f2 = 1227.60e6;
    along_z = -(dant[0] * rs[0] + dant[1] * rs[1] + dant[2] * rs[2]) / r;
    EXPECT_NEAR(along_z, 1.2 + 0.2 * f2 * f2 / (f1 * f1 - f2 * f2), 1e-9);
}

TEST(Satantoff, BeidouAndNavicFromTheIgs14File) {
    // The calibrations of the igs14 file as the PPP run takes them: equal
    // blocks per satellite, so the ionosphere-free offset is the block's
    // own, 1280.80 mm along z for NavIC I01 (I05/I09) and 2120.00 mm for
    // BeiDou C11 (C02/C07).
    std::string path = testutil::shared_data("aux/igs14_sats_only.atx");
    REQUIRE_SHARED(path);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    auto nav = newnav();
    const double rs[3] = {15e6, -10e6, 18e6};
    const double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
    for (auto [id, z] : {std::pair<const char*, double>{"I01", 1.2808}, {"C11", 2.12}}) {
        const int sat = satid2no(id);
        const pcvrec* pcv = searchpcv(sat, "", T0, &set);
        ASSERT_TRUE(pcv) << id;
        nav->pcvs[sat - 1] = *pcv;
        double dant[3];
        satantoff(T0, rs, sat, nav.get(), dant);
        EXPECT_NEAR(-(dant[0] * rs[0] + dant[1] * rs[1] + dant[2] * rs[2]) / r, z, 1e-6) << id;
    }
}

TEST(Satantoff, NoFrequenciesGivesZeroNotNaN) {
    auto nav = newnav();
    const double rs[3] = {15e6, -10e6, 18e6};
    // GLONASS without a known channel: no L1/L2 frequency.
    int glo = satno(SYS_GLO, 4);
    nav->pcvs[glo - 1].off[0][2] = 2.0;
    nav->pcvs[glo - 1].off[1][2] = 2.0;
    double dant[3] = {7, 7, 7};
    satantoff(T0, rs, glo, nav.get(), dant);
    for (double d : dant) EXPECT_EQ(d, 0.0);
    // With its channel known the offset is formed.
    nav->glo_fcn[3] = 1 + 8;
    satantoff(T0, rs, glo, nav.get(), dant);
    double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
    EXPECT_NEAR(-(dant[0] * rs[0] + dant[1] * rs[1] + dant[2] * rs[2]) / r, 2.0, 1e-9);
    // SBAS: no offset; a position at the centre: no frame.
    int sbs = satno(SYS_SBS, 120);
    nav->pcvs[sbs - 1].off[0][2] = 1.0;
    satantoff(T0, rs, sbs, nav.get(), dant);
    for (double d : dant) EXPECT_EQ(d, 0.0);
    const double zero[3] = {0, 0, 0};
    satantoff(T0, zero, glo, nav.get(), dant);
    for (double d : dant) EXPECT_EQ(d, 0.0);
}

// ---- SP3 files we write ----------------------------------------------------

struct TempDir {
    std::string dir;
    std::vector<std::string> files;
    TempDir() { plat_mkdtemp(dir, "sp3test"); }
    ~TempDir() {
        for (const std::string& f : files) plat_remove(f.c_str());
        plat_rmdir(dir.c_str());
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        FILE* fp = fopen(path.c_str(), "w");
        if (fp) {
            fwrite(text.data(), 1, text.size(), fp);  // NUL bytes included
            fclose(fp);
        }
        files.push_back(path);
        return path;
    }
};

// SP3-c header of ns satellites (ids given), epoch type P or V, time system
// and deviation bases.
std::string sp3header(char type, const std::vector<std::string>& ids, const char* tsys,
                      double bpos, double bclk) {
    char buf[128];
    std::string s;
    snprintf(buf, sizeof(buf), "#c%c2021  4 28  0  0  0.00000000      96 ORBIT IGS14 HLM  TST\n", type);
    s += buf;
    s += "## 2155 259200.00000000   900.00000000 59332 0.0000000000000\n";
    int nl = std::max<int>(5, ((int)ids.size() + 16) / 17);
    for (int l = 0; l < nl; l++) {
        snprintf(buf, sizeof(buf), l == 0 ? "+  %3d   " : "+        ", (int)ids.size());
        s += buf;
        for (int k = 17 * l; k < 17 * (l + 1); k++) s += k < (int)ids.size() ? ids[k] : "  0";
        s += "\n";
    }
    for (int l = 0; l < nl; l++) s += "++         2  2  2  2  2  2  2  2  2  2  2  2  2  2  2  2  2\n";
    snprintf(buf, sizeof(buf), "%%c M  cc %-3s ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n", tsys);
    s += buf;
    s += "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n";
    snprintf(buf, sizeof(buf), "%%f %10.7f %12.9f  0.00000000000  0.000000000000000\n", bpos, bclk);
    s += buf;
    s += "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n";
    s += "%i    0    0    0    0      0      0      0      0         0\n";
    s += "%i    0    0    0    0      0      0      0      0         0\n";
    for (int l = 0; l < 4; l++) s += "/* test file\n";
    return s;
}

std::string epochline(int h, int m) {
    char buf[64];
    snprintf(buf, sizeof(buf), "*  2021  4 28 %2d %2d  0.00000000\n", h, m);
    return buf;
}

// P line: coordinates km, clock us, deviation exponents, prediction flags.
std::string pline(const char* id, double x, double y, double z, double c, int ex, int ec,
                  char cpred = ' ', char opred = ' ') {
    char buf[128];
    snprintf(buf, sizeof(buf), "P%s%14.6f%14.6f%14.6f%14.6f %2d %2d %2d %3d  %c   %c\n", id, x, y,
             z, c, ex, ex, ex, ec, cpred, opred);
    return buf;
}

std::string vline(const char* id, double vx, double vy, double vz, double cr) {
    char buf[128];
    snprintf(buf, sizeof(buf), "V%s%14.6f%14.6f%14.6f%14.6f\n", id, vx, vy, vz, cr);
    return buf;
}

TEST(Readsp3, FieldsUnitsAndMissingValues) {
    TempDir td;
    std::string s = sp3header('V', {"G01", "R02", "J01"}, "GPS", 1.25, 1.025);
    s += epochline(0, 0);
    s += pline("G01", 12345.678901, -23456.789012, 3456.789012, 123.456789, 10, 100);
    s += vline("G01", 12345.678901, -2345.678901, 345.678901, -1.234567);
    s += pline("R02", 999999.999999, 1000.0, 2000.0, 0.0, 0, 0);  // x missing, clock missing
    s += vline("R02", 1.0, 2.0, 3.0, 4.0);
    s += pline("J01", 0.0, 0.0, 0.0, 999999.999999, 5, 5);  // nothing stored
    s += vline("J01", 5.0, 6.0, 7.0, 8.0);
    s += epochline(0, 15);
    s += vline("G05", 1.0, 2.0, 3.0, 4.0);  // before any P value of the epoch: dropped
    s += pline("G01", 1.0, 2.0, 3.0, 4.0, 0, 0);
    s += "VG01      1.000000      2.000000      3.000000      4.000000\n";
    s += "PX01      1.000000      2.000000      3.000000      4.000000\n";  // unknown system
    s += "PG0\n";                                                          // too short
    s += "EOF\n";  // still one of the epoch's 6 lines
    s += "* bad epoch line\n";
    s += "PJ01      1.000000      2.000000      3.000000      4.000000\n";  // outside an epoch
    s += "EOF\n";
    s += epochline(0, 30);  // after the end: not read
    s += pline("G01", 1.0, 2.0, 3.0, 4.0, 0, 0);
    std::string path = td.write("test.sp3", s);

    auto nav = newnav();
    readsp3(path.c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 2u);
    const pephrec& p = nav->peph[0];
    EXPECT_EQ(timediff(p.time, T0), 0.0);
    EXPECT_EQ(p.index, 0);
    int g01 = satno(SYS_GPS, 1), r02 = satno(SYS_GLO, 2), j01 = satno(SYS_QZS, 193);
    EXPECT_NEAR(p.pos[g01 - 1][0], 12345678.901, 1e-6);
    EXPECT_NEAR(p.pos[g01 - 1][1], -23456789.012, 1e-6);
    EXPECT_NEAR(p.pos[g01 - 1][2], 3456789.012, 1e-6);
    EXPECT_NEAR(p.pos[g01 - 1][3], 123.456789e-6, 1e-15);
    EXPECT_NEAR(p.vel[g01 - 1][0], 1234.5678901, 1e-9);
    EXPECT_NEAR(p.vel[g01 - 1][3], -1.234567e-10, 1e-20);
    EXPECT_NEAR(p.pstd[g01 - 1][0], std::pow(1.25, 10) * 1e-3, 1e-9);
    EXPECT_NEAR(p.pstd[g01 - 1][3], std::pow(1.025, 100) * 1e-12, 1e-18);
    EXPECT_EQ(p.pos[r02 - 1][0], 0.0);
    EXPECT_EQ(p.pos[r02 - 1][1], 1e6);
    EXPECT_EQ(p.pos[r02 - 1][3], 0.0);
    EXPECT_EQ(p.pstd[r02 - 1][0], 0.0f);  // exponent 0: no deviation
    EXPECT_NEAR(p.vel[r02 - 1][2], 0.3, 1e-12);
    for (int k = 0; k < 4; k++) EXPECT_EQ(p.pos[j01 - 1][k], 0.0);
    // Velocities count once a P value of the epoch was stored (G01's).
    EXPECT_NEAR(p.vel[j01 - 1][2], 0.7, 1e-12);
    EXPECT_NEAR(nav->peph[1].vel[g01 - 1][1], 0.2, 1e-12);
    for (int k = 0; k < 4; k++) EXPECT_EQ(nav->peph[1].vel[satno(SYS_GPS, 5) - 1][k], 0.0);
    EXPECT_EQ(timediff(nav->peph[1].time, T0), 900.0);
}

// A UTF-8 byte order mark before the first line (written by some editors)
// leaves the file as it is without one; it hid the whole file, so that a
// run used the other day's orbits alone and kept 1 epoch of 120.
TEST(Readsp3, ByteOrderMarkBeforeTheHeader) {
    TempDir td;
    std::string s = sp3header('P', {"G01"}, "GPS", 1.25, 1.025) + epochline(0, 0) +
                    pline("G01", 12345.678901, -23456.789012, 3456.789012, 123.456789, 10, 100) +
                    "EOF\n";
    auto nav = std::make_unique<navset>();
    readsp3(td.write("bom.sp3", "\xEF\xBB\xBF" + s).c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 1u);
    int sat = satno(SYS_GPS, 1);
    EXPECT_NEAR(nav->peph[0].pos[sat - 1][0], 12345678.901, 1e-6);
    EXPECT_NEAR(nav->peph[0].pos[sat - 1][3], 123.456789e-6, 1e-15);
}

// A file lacking a satellite's line in an epoch (the format lists every
// satellite of the header in each epoch): the next epoch line is not one of
// that epoch's lines. Positions only: the next epoch was lost for every
// satellite; with velocities its first satellite's position went into the
// epoch before (15 minutes of orbit off).
TEST(Readsp3, SatelliteLineMissingInAnEpoch) {
    TempDir td;
    int g01 = satno(SYS_GPS, 1), g02 = satno(SYS_GPS, 2);
    for (char type : {'P', 'V'}) {
        SCOPED_TRACE(type);
        std::string s = sp3header(type, {"G01", "G02"}, "GPS", 1.25, 1.025);
        s += epochline(0, 0);
        s += pline("G01", 1000.0, 2000.0, 3000.0, 1.0, 0, 0);  // G02 missing
        if (type == 'V') s += vline("G01", 1.0, 2.0, 3.0, 4.0);
        s += epochline(0, 15);
        s += pline("G01", 1100.0, 2100.0, 3100.0, 1.5, 0, 0);
        if (type == 'V') s += vline("G01", 5.0, 6.0, 7.0, 8.0);
        s += pline("G02", 4000.0, 5000.0, 6000.0, 2.0, 0, 0);
        if (type == 'V') s += vline("G02", 9.0, 10.0, 11.0, 12.0);
        s += "EOF\n";
        std::string path = td.write(std::string("miss") + type + ".sp3", s);
        auto nav = newnav();
        readsp3(path.c_str(), nav.get(), 0);
        ASSERT_EQ(nav->peph.size(), 2u);
        const pephrec &a = nav->peph[0], &b = nav->peph[1];
        EXPECT_EQ(timediff(a.time, T0), 0.0);
        EXPECT_EQ(timediff(b.time, T0), 900.0);
        EXPECT_NEAR(a.pos[g01 - 1][0], 1000e3, 1e-6);
        EXPECT_EQ(a.pos[g02 - 1][0], 0.0);
        EXPECT_NEAR(b.pos[g01 - 1][0], 1100e3, 1e-6);
        EXPECT_NEAR(b.pos[g02 - 1][2], 6000e3, 1e-6);
        if (type == 'V') {
            EXPECT_NEAR(a.vel[g01 - 1][0], 0.1, 1e-12);
            EXPECT_NEAR(b.vel[g02 - 1][0], 0.9, 1e-12);
        }
    }
}

// EP and EV lines (the optional correlation records after a P or V line)
// were counted among an epoch's satellite lines: with them after every
// line, a file of 3 satellites gave 2 per epoch (the last ones' P lines
// then read as bad epoch lines and passed over), with velocities 1.
// Blank lines likewise: the GRG excerpt of 2021-04-28, with two in its
// last epoch, lost G31 and G32 there, and their orbits after 22:05.
TEST(Readsp3, CorrelationRecordsAndBlankLinesAreNoSatelliteLines) {
    TempDir td;
    const char* ids[3] = {"G01", "G02", "G03"};
    const std::string ep = "EP  55   55   55     222 1234567 -1234567  5999999      -30      -21 -1230000\n";
    const std::string ev = "EV  22   22   22     111 1234567 -1234567  5999999      -30      -21 -1230000\n";
    const std::pair<std::string, std::string> extras[] = {{ep, ev}, {"\n", "\n"}, {"   \r\n", "\t\n"}};
    int n = 0;
    for (const auto& [xp, xv] : extras) {
        for (char type : {'P', 'V'}) {
            SCOPED_TRACE(testing::Message() << type << " " << n);
            std::string s = sp3header(type, {ids[0], ids[1], ids[2]}, "GPS", 0, 0);
            for (int e = 0; e < 2; e++) {
                s += epochline(0, 15 * e);
                for (int k = 0; k < 3; k++) {
                    s += pline(ids[k], 1000.0 * (k + 1) + e, 2000.0, 3000.0, k + 1.0, 0, 0) + xp;
                    if (type == 'V') s += vline(ids[k], k + 1.0, 2.0, 3.0, 4.0) + xv;
                }
            }
            s += "EOF\n";
            std::string path = td.write("corr" + std::to_string(n++) + ".sp3", s);
            auto nav = newnav();
            readsp3(path.c_str(), nav.get(), 0);
            ASSERT_EQ(nav->peph.size(), 2u);
            for (int e = 0; e < 2; e++) {
                for (int k = 0; k < 3; k++) {
                    int sat = satno(SYS_GPS, k + 1);
                    EXPECT_NEAR(nav->peph[e].pos[sat - 1][0], (1000.0 * (k + 1) + e) * 1e3, 1e-6) << e << k;
                    EXPECT_NEAR(nav->peph[e].pos[sat - 1][3], (k + 1.0) * 1e-6, 1e-18) << e << k;
                    if (type == 'V') {
                        EXPECT_NEAR(nav->peph[e].vel[sat - 1][0], 0.1 * (k + 1), 1e-12);
                    }
                }
            }
        }
    }
}

// A satellite line with NUL bytes (a block of zeros over the file, in place)
// had its fields cut short: a z of -9130.633642 km read as -913 km, and the
// satellite thousands of km off in every interpolation around the epoch
// (set A kinematic PPP, 8 zero bytes in the G05 line of 00:30: no solution
// in the hour; in G13's: 26 of 120, 4.5 m off). The line is passed over; the
// satellite has an outage at that epoch, the others keep theirs.
TEST(Readsp3, SatelliteLineWithNulBytesIsPassedOver) {
    TempDir td;
    int g01 = satno(SYS_GPS, 1), g02 = satno(SYS_GPS, 2);
    std::string g02line = pline("G02", 4000.0, 5000.0, -9130.633642, 2.0, 0, 0);
    g02line.replace(36, 8, std::string(8, '\0'));
    std::string s = sp3header('P', {"G01", "G02"}, "GPS", 1.25, 1.025) + epochline(0, 0) +
                    pline("G01", 1000.0, 2000.0, 3000.0, 1.0, 0, 0) + g02line + "EOF\n";
    auto nav = newnav();
    readsp3(td.write("nul.sp3", s).c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 1u);
    EXPECT_NEAR(nav->peph[0].pos[g01 - 1][2], 3000e3, 1e-6);
    for (int k = 0; k < 4; k++) EXPECT_EQ(nav->peph[0].pos[g02 - 1][k], 0.0) << k;
}

TEST(Readsp3, PredictedFlagsAndOptions) {
    TempDir td;
    std::string s = sp3header('P', {"G01", "G02", "G03"}, "GPS", 1.25, 1.025);
    s += epochline(0, 0);
    s += pline("G01", 1000.0, 2000.0, 3000.0, 1.0, 1, 1, ' ', 'P');  // orbit predicted
    s += pline("G02", 1000.0, 2000.0, 3000.0, 2.0, 1, 1, 'P', 'P');  // both predicted
    s += pline("G03", 1000.0, 2000.0, 3000.0, 3.0, 1, 1, 'P', ' ');  // clock predicted
    s += "EOF\n";
    std::string path = td.write("pred.SP3", s);
    struct Case {
        int opt;
        bool orbit[3], clock[3];
    } cases[] = {
        {0, {true, true, true}, {true, true, true}},
        {1, {false, false, true}, {true, false, false}},
        {2, {true, true, false}, {false, true, true}},
    };
    for (const Case& c : cases) {
        auto nav = newnav();
        readsp3(path.c_str(), nav.get(), c.opt);
        ASSERT_EQ(nav->peph.size(), 1u) << c.opt;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(nav->peph[0].pos[k][0] != 0.0, c.orbit[k]) << "opt=" << c.opt << " G0" << k + 1;
            EXPECT_EQ(nav->peph[0].pos[k][3] != 0.0, c.clock[k]) << "opt=" << c.opt << " G0" << k + 1;
        }
    }
}

TEST(Readsp3, FilesMergedExtensionsAndTimeSystem) {
    TempDir td;
    std::string a = sp3header('P', {"G01", "G02"}, "GPS", 0, 0) + epochline(0, 0) +
                    pline("G01", 1000.0, 1.0, 1.0, 1.0, 0, 0) + pline("G02", 2000.0, 1.0, 1.0, 1.0, 0, 0) +
                    epochline(0, 15) + pline("G01", 1100.0, 1.0, 1.0, 1.0, 0, 0) +
                    pline("G02", 0.0, 0.0, 0.0, 0.0, 0, 0) + "EOF\n";
    std::string b = sp3header('P', {"G02", "G05"}, "GPS", 0, 0) + epochline(0, 15) +
                    pline("G02", 2200.0, 1.0, 1.0, 1.0, 0, 0) + pline("G05", 5500.0, 1.0, 1.0, 1.0, 0, 0) +
                    epochline(0, 0) + pline("G02", 2100.0, 1.0, 1.0, 1.0, 0, 0) +
                    pline("G05", 0.0, 0.0, 0.0, 0.0, 0, 0) + "EOF\n";
    td.write("m1.sp3", a);
    td.write("m2.eph", b);
    td.write("m3.sp4", a);  // not an SP3 extension: not read
    // A gzipped copy of m1 read first, like m1 (the same epochs again).
    std::string gz = td.dir + "/m0.sp3.gz", m1 = td.dir + "/m1.sp3";
    const char* gzip[] = {"gzip", "-c", "--", m1.c_str(), nullptr};
    ASSERT_EQ(plat_run("gzip", gzip, nullptr, gz.c_str()), 0);
    std::string pattern = td.dir + "/m*";

    auto nav = newnav();
    readsp3(pattern.c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 2u);
    // 00:00: G01 from m1, G02 replaced by m2 (the later file wins).
    EXPECT_EQ(nav->peph[0].pos[0][0], 1e6);
    EXPECT_EQ(nav->peph[0].pos[1][0], 2.1e6);
    EXPECT_EQ(nav->peph[1].pos[0][0], 1.1e6);
    EXPECT_EQ(nav->peph[1].pos[1][0], 2.2e6);
    EXPECT_EQ(nav->peph[1].pos[4][0], 5.5e6);

    // Unmerged: sorted by time, then file index (m0, m1, m2).
    nav = newnav();
    readsp3(pattern.c_str(), nav.get(), SP3_NOMERGE);
    ASSERT_EQ(nav->peph.size(), 6u);
    int idx[6] = {0, 1, 2, 0, 1, 2};
    double t[6] = {0, 0, 0, 900, 900, 900};
    EXPECT_EQ(nav->peph[0].pos[0][0], 1e6);  // from the gzipped copy
    EXPECT_EQ(nav->peph[3].pos[0][0], 1.1e6);
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(nav->peph[k].index, idx[k]);
        EXPECT_EQ(timediff(nav->peph[k].time, T0), t[k]);
    }

    // Epochs move to GPS time: UTC and GLO (the GLONASS UTC time system) by
    // the leap seconds (+18 s in 2021), BeiDou time by +14 s, TAI by -19 s;
    // Galileo, QZSS and NavIC time and GPS time stay. (A BDT or TAI epoch taken as GPS time put a MEO
    // satellite some 40 km from where it was.)
    const struct {
        const char* tsys;
        double shift;
    } systems[] = {{"UTC", 18.0}, {"GLO", 18.0}, {"BDT", 14.0}, {"TAI", -19.0},
                   {"GAL", 0.0},  {"QZS", 0.0},  {"IRN", 0.0}, {"GPS", 0.0},
                   {"BDS", 14.0}};  // BDS: as the clock reader takes it (was GPS time)
    for (const auto& c : systems) {
        std::string f = sp3header('P', {"C11"}, c.tsys, 0, 0) + epochline(0, 0) +
                        pline("C11", 1.0, 1.0, 1.0, 1.0, 0, 0) + "EOF\n";
        std::string pf = td.write(std::string("ts_") + c.tsys + ".sp3", f);
        nav = newnav();
        readsp3(pf.c_str(), nav.get(), 0);
        ASSERT_EQ(nav->peph.size(), 1u) << c.tsys;
        EXPECT_EQ(timediff(nav->peph[0].time, T0), c.shift) << c.tsys;
    }
}

// Two files of one epoch of G01, G02, G03 (P lines a, then b) merged: the
// merged positions and clocks (m, s) are want.
void expectmerged(const std::string& a, const std::string& b, const double (&want)[3][4]) {
    TempDir td;
    const std::string head = sp3header('P', {"G01", "G02", "G03"}, "GPS", 0, 0) + epochline(0, 0);
    td.write("m1.sp3", head + a + "EOF\n");
    td.write("m2.sp3", head + b + "EOF\n");
    std::string pattern = td.dir + "/m*";
    auto nav = newnav();
    readsp3(pattern.c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 1u);
    for (int k = 0; k < 3; k++) {
        for (int m = 0; m < 4; m++) {
            EXPECT_NEAR(nav->peph[0].pos[k][m], want[k][m], m < 3 ? 1e-6 : 1e-18) << k << " " << m;
        }
    }
}

// Epochs of equal time merged: a later record whose position has a
// coordinate left out (here x 0.000000, or no position but a clock) replaced
// the earlier whole position, and the satellite was an outage there. The
// whole position stays; the later clock, when given, is taken.
TEST(Readsp3, MergeKeepsAWholePositionOverOneLeftOut) {
    expectmerged(pline("G01", 1000.0, 2000.0, 3000.0, 1.0, 0, 0) +
                     pline("G02", 1000.0, 2000.0, 3000.0, 1.0, 0, 0) +
                     pline("G03", 1000.0, 2000.0, 3000.0, 1.0, 0, 0),
                 pline("G01", 0.0, 2100.0, 3100.0, 2.0, 0, 0) +
                     pline("G02", 0.0, 0.0, 0.0, 3.0, 0, 0) +
                     pline("G03", 1100.0, 2100.0, 3100.0, 4.0, 0, 0),
                 {{1e6, 2e6, 3e6, 2e-6},           // G01: clock of the later file
                  {1e6, 2e6, 3e6, 3e-6},           // G02: clock of the later file
                  {1.1e6, 2.1e6, 3.1e6, 4e-6}});   // G03: whole, the later wins
}

// Epochs of equal time merged: a later record with a whole position but its
// clock left out (999999.999999 or 0.000000, both no clock) replaced the
// earlier file's clock with none, and the satellite had no clock there. The
// later position is taken and the earlier clock stays.
TEST(Readsp3, MergeKeepsAGivenClockOverOneLeftOut) {
    expectmerged(pline("G01", 1000.0, 2000.0, 3000.0, 1.0, 0, 0) +
                     pline("G02", 1000.0, 2000.0, 3000.0, 2.0, 0, 0) +
                     pline("G03", 1000.0, 2000.0, 3000.0, 3.0, 0, 0),
                 pline("G01", 1100.0, 2100.0, 3100.0, 999999.999999, 0, 0) +
                     pline("G02", 1200.0, 2200.0, 3200.0, 0.0, 0, 0) +
                     pline("G03", 1300.0, 2300.0, 3300.0, 4.0, 0, 0),
                 {{1.1e6, 2.1e6, 3.1e6, 1e-6},     // G01: clock of the earlier file
                  {1.2e6, 2.2e6, 3.2e6, 2e-6},     // G02: clock of the earlier file
                  {1.3e6, 2.3e6, 3.3e6, 4e-6}});   // G03: both of the later file
}

// Files joined end to end (cat of two daily files): the reading stopped at
// the first EOF line, and the second file's epochs were lost (kinematic PPP
// on set A over 10-14 h with the day's SP3 cut at 12:00 and joined again:
// 241 of 480 epochs, none after 12:00, status 0). Each header after an EOF line now begins the next
// file's epochs, read with that header's values (here UTC and velocities)
// and the index of a later file.
TEST(Readsp3, FilesJoinedEndToEnd) {
    TempDir td;
    std::string a = sp3header('P', {"G01"}, "GPS", 0, 0) + epochline(0, 0) +
                    pline("G01", 1000.0, 1.0, 1.0, 1.0, 0, 0) + epochline(0, 15) +
                    pline("G01", 1100.0, 1.0, 1.0, 1.0, 0, 0) + "EOF\n";
    std::string b = sp3header('V', {"G01"}, "UTC", 0, 0) + epochline(0, 15) +
                    pline("G01", 1200.0, 1.0, 1.0, 1.0, 0, 0) +
                    vline("G01", 1.0, 2.0, 3.0, 4.0) + epochline(0, 30) +
                    pline("G01", 1300.0, 1.0, 1.0, 1.0, 0, 0) +
                    vline("G01", 5.0, 6.0, 7.0, 8.0) + "EOF\n";
    std::string path = td.write("joined.sp3", a + "\n" + b);
    auto nav = newnav();
    readsp3(path.c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 4u);
    const double t[4] = {0, 900, 918, 1818};  // the second file's epochs in UTC
    const double x[4] = {1000e3, 1100e3, 1200e3, 1300e3};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(timediff(nav->peph[k].time, T0), t[k]) << k;
        EXPECT_EQ(nav->peph[k].pos[0][0], x[k]) << k;
    }
    EXPECT_NEAR(nav->peph[3].vel[0][0], 0.5, 1e-12);  // with velocities (its header)
    EXPECT_EQ(nav->peph[0].index, 0);
    EXPECT_EQ(nav->peph[2].index, 1);
}

TEST(Readsp3, ManySatellitesShiftTheHeaderLines) {
    // 90 satellites: 6 list and 6 accuracy lines, so the time system is on
    // line 15 and the bases on line 17.
    std::vector<std::string> ids;
    for (int k = 1; k <= 90; k++) {
        char id[16];
        snprintf(id, sizeof(id), "%c%02d", k <= 32 ? 'G' : k <= 59 ? 'R' : 'E', k <= 32 ? k : k <= 59 ? k - 32 : k - 59);
        ids.push_back(id);
    }
    std::string s = sp3header('P', ids, "UTC", 2.0, 1.5) + epochline(0, 0);
    for (const std::string& id : ids) s += pline(id.c_str(), 1.0, 2.0, 3.0, 4.0, 3, 2);
    s += "EOF\n";
    TempDir td;
    std::string path = td.write("many.sp3", s);
    auto nav = newnav();
    readsp3(path.c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 1u);
    EXPECT_EQ(timediff(nav->peph[0].time, T0), 18.0);
    int e31 = satno(SYS_GAL, 31);
    EXPECT_EQ(nav->peph[0].pos[e31 - 1][2], 3000.0);
    EXPECT_NEAR(nav->peph[0].pstd[e31 - 1][0], 8e-3, 1e-9);
    EXPECT_NEAR(nav->peph[0].pstd[e31 - 1][3], 2.25e-12, 1e-18);
}

TEST(Readsp3, GrowthFailureEmptiesTheArray) {
    TempDir td;
    std::string s = sp3header('P', {"G01"}, "GPS", 0, 0) + epochline(0, 0) +
                    pline("G01", 1.0, 2.0, 3.0, 4.0, 0, 0) + "EOF\n";
    std::string path = td.write("grow.sp3", s);
    auto nav = newnav();
    Orbit orb;
    fill_orbit(nav.get(), 1, 3, orb);
    nav->peph.shrink_to_fit();
    ASSERT_EQ(nav->peph.capacity(), 3u);
    // Growth by 256 epochs (over 6 MB) fails; smaller requests pass. The
    // message gives the capacity asked for: 3 + 256.
    std::string log = td.write("grow.trace", "");
    traceopen(log.c_str());
    tracelevel(1);
    allocfail::failing(4u << 20, [&] {
        readsp3(path.c_str(), nav.get(), 0);
        return 0;
    });
    tracelevel(0);
    traceclose();
    EXPECT_EQ(nav->peph.size(), 0u);
    EXPECT_EQ(nav->peph.capacity(), 0u);
    std::string t;
    if (FILE* fp = fopen(log.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, fp)) t += buf;
        fclose(fp);
    }
    EXPECT_NE(t.find("readsp3b malloc error n=259\n"), std::string::npos) << t;
}

// ---- real products ---------------------------------------------------------

// Uncompresses a .gz product into a private directory; removes it after.
struct Product {
    std::string path;
    char unc[MAXPATH] = "";
    explicit Product(const std::string& file) {
        if (rtk_uncompress(file.c_str(), unc) == 1) path = unc;
        else path = file;
    }
    ~Product() {
        if (unc[0]) rtk_uncompress_remove(unc);
    }
};

// Epoch lines and the first epoch's P lines of an SP3 file, read directly.
struct Sp3Facts {
    std::set<std::string> epochs;
    std::vector<std::pair<int, std::vector<double>>> first;  // sat, x y z (m)
};
Sp3Facts sp3facts(const std::string& path) {
    Sp3Facts f;
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp) return f;
    char line[256];
    while (fgets(line, sizeof(line), fp)) {
        if (line[0] == '*') f.epochs.insert(std::string(line).substr(0, 31));
        if (line[0] == 'P' && f.epochs.size() == 1 && (line[1] == 'G' || line[1] == 'E')) {
            int prn;
            double x, y, z;
            if (sscanf(line + 2, "%2d%lf%lf%lf", &prn, &x, &y, &z) == 4 && x != 0.0 &&
                std::fabs(x - 999999.999999) > 1e-6)
                f.first.push_back({satno(line[1] == 'G' ? SYS_GPS : SYS_GAL, prn), {x * 1e3, y * 1e3, z * 1e3}});
        }
    }
    fclose(fp);
    return f;
}

TEST(Readsp3Real, SetsAandBReadWhole) {
    const char* files[] = {
        "precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz",
        "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
        "precise/2021-118/COD0MGXFIN_20211180000_01D_05M_ORB.SP3",
        "precise/2021-118/grg21553.sp3",
        "precise/2021-118/grg21553_fullday.sp3.gz",
        "precise/2021-118/GBM0MGXRAP_20211180000_01D_05M_ORB.SP3.gz",
    };
    for (const char* rel : files) {
        std::string file = testutil::shared_data(rel);
        REQUIRE_SHARED(file);
        Product prod(file);
        Sp3Facts facts = sp3facts(prod.path);
        ASSERT_GT(facts.epochs.size(), 10u) << rel;
        auto nav = newnav();
        readsp3(prod.path.c_str(), nav.get(), 0);
        EXPECT_EQ(nav->peph.size(), facts.epochs.size()) << rel;
        ASSERT_FALSE(nav->peph.empty());
        for (const auto& [sat, xyz] : facts.first) {
            for (int k = 0; k < 3; k++) EXPECT_NEAR(nav->peph[0].pos[sat - 1][k], xyz[k], 1e-6) << rel;
        }
        for (size_t k = 1; k < nav->peph.size(); k++) {
            EXPECT_GT(timediff(nav->peph[k].time, nav->peph[k - 1].time), 0.0) << rel;
        }
    }
}

// SP3-a (set G): GPS ids without a system letter, positions and clocks in
// the layout of SP3-c; values as printed in the file (km, us). A file whose
// first line is no SP3 header of a known version reads as nothing.
TEST(Readsp3Real, VersionAReadAndUnknownVersionRefused) {
    std::string file = testutil::shared_data("precise/2005-224/igs13354.sp3");
    REQUIRE_SHARED(file);
    auto nav = newnav();
    readsp3(file.c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 96u);
    int g30 = satno(SYS_GPS, 30) - 1, g31 = satno(SYS_GPS, 31) - 1;
    EXPECT_EQ(timediff(nav->peph[0].time, epoch2time(std::array<double, 6>{2005, 8, 11, 0, 0, 0}.data())), 0.0);
    EXPECT_NEAR(nav->peph[0].pos[g30][0], 6774.560390e3, 1e-6);
    EXPECT_NEAR(nav->peph[0].pos[g30][2], -20004.908431e3, 1e-6);
    EXPECT_NEAR(nav->peph[0].pos[g30][3], 336.304280e-6, 1e-15);
    EXPECT_NEAR(nav->peph[95].pos[g31][1], -19978.507473e3, 1e-6);
    EXPECT_EQ(nav->peph[0].pstd[g30][0], 0.0f);  // base 0 in SP3-a: no deviations

    std::string old = testutil::shared_data("precise/misc/sio06492.sp3");  // "#  1992 ..."
    REQUIRE_SHARED(old);
    auto none = newnav();
    readsp3(old.c_str(), none.get(), 0);
    EXPECT_TRUE(none->peph.empty());
}

// Set A: the two days read together make one series; interpolating across
// midnight from both files agrees with leaving an epoch out.
TEST(Readsp3Real, SetADaysJoinAtMidnight) {
    std::string f1 = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz");
    std::string f2 = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz");
    REQUIRE_SHARED(f1);
    REQUIRE_SHARED(f2);
    Product p1(f1), p2(f2);
    auto nav = newnav();
    readsp3(p1.path.c_str(), nav.get(), 0);
    readsp3(p2.path.c_str(), nav.get(), 0);
    ASSERT_EQ(nav->peph.size(), 192u);
    // Epoch 96 is 2020-06-25 00:00; drop it and interpolate there.
    pephrec mid = nav->peph[96];
    nav->peph.erase(nav->peph.begin() + 96);
    int n = 0;
    double sum = 0.0;
    for (int sat = 1; sat <= MAXSAT; sat++) {
        int sys = satsys(sat, nullptr);
        if ((sys != SYS_GPS && sys != SYS_GAL) || norm3(mid.pos[sat - 1]) <= 0.0) continue;
        double rs[3], dts;
        if (!pephpos(mid.time, sat, nav.get(), rs, &dts, nullptr, nullptr)) continue;
        for (int k = 0; k < 3; k++) sum += std::pow(rs[k] - mid.pos[sat - 1][k], 2);
        n++;
    }
    ASSERT_GT(n, 40);
    EXPECT_LT(std::sqrt(sum / (3 * n)), 0.05);  // 30 min gap interpolated to cm level
}

// Extrapolation beyond the last epoch against the product itself: set B's
// GRG excerpt (5 min, to 22:30) against the full day it was cut from, and
// set G's IGS day 224 (15 min, to 23:45) against days 223-225 read
// together. The positions extrapolated stray by decimetres (the worst
// GPS satellites 0.7 m 300 s past 22:30 and 2.3 m 870 s past 23:45); the
// deviation given was 2 cm and 19 cm there (30 and 12 times less); now no
// satellite is more than 5 deviations off.
TEST(Readsp3Real, ExtrapolationDeviationCoversTheError) {
    struct Case {
        std::vector<std::string> part, whole;
        double ep[6];  // the last epoch of part
        std::vector<double> out;  // seconds beyond it
    };
    const std::string b = "precise/2021-118/", g = "precise/2005-224/";
    const std::vector<Case> cases = {
        {{b + "grg21553.sp3"}, {b + "grg21553_fullday.sp3.gz"}, {2021, 4, 28, 22, 30, 0},
         {30.0, 60.0, 150.0, 300.0}},
        {{g + "igs13355.sp3"}, {g + "igs13354.sp3", g + "igs13355.sp3", g + "igs13356.sp3"},
         {2005, 8, 12, 23, 45, 0}, {60.0, 300.0, 600.0, 870.0}},
    };
    for (const Case& c : cases) {
        auto part = newnav(), whole = newnav();
        for (auto [files, nav] : {std::pair{&c.part, part.get()}, std::pair{&c.whole, whole.get()}}) {
            for (const std::string& rel : *files) {
                std::string f = testutil::shared_data(rel);
                REQUIRE_SHARED(f);
                Product p(f);
                readsp3(p.path.c_str(), nav, 0);
            }
        }
        gnsstime last = epoch2time(c.ep);
        ASSERT_LT(std::fabs(timediff(part->peph.back().time, last)), 1e-9);
        for (double dt : c.out) {
            gnsstime t = timeadd(last, dt);
            int n = 0, over = 0;
            double worst = 0.0;
            for (int sat = 1; sat <= MAXSAT; sat++) {
                if (satsys(sat, nullptr) != SYS_GPS) continue;
                double rp[3], rw[3], dts, vare;
                if (!pephpos(t, sat, part.get(), rp, &dts, &vare, nullptr) ||
                    !pephpos(t, sat, whole.get(), rw, &dts, nullptr, nullptr)) {
                    continue;
                }
                double err = std::sqrt(std::pow(rp[0] - rw[0], 2) + std::pow(rp[1] - rw[1], 2) +
                                       std::pow(rp[2] - rw[2], 2));
                worst = std::max(worst, err);
                n++;
                if (err > 5.0 * std::sqrt(vare)) over++;
            }
            ASSERT_GT(n, 25) << dt;
            EXPECT_EQ(over, 0) << c.part[0] << " " << dt << " s out, worst " << worst << " m";
        }
    }
}

// Set B: GRG and CODE final orbits at their common epochs (GPS and
// GLONASS, the systems of the GRG file): a few cm apart.
TEST(Readsp3Real, SetBAnalysisCentresAgree) {
    std::string fg = testutil::shared_data("precise/2021-118/grg21553.sp3");
    std::string fc = testutil::shared_data("precise/2021-118/COD0MGXFIN_20211180000_01D_05M_ORB.SP3");
    REQUIRE_SHARED(fg);
    REQUIRE_SHARED(fc);
    auto grg = newnav(), cod = newnav();
    readsp3(fg.c_str(), grg.get(), 0);
    readsp3(fc.c_str(), cod.get(), 0);
    struct Sys {
        int sys;
        double limit;  // 3D RMS (m)
        int n = 0;
        double sum = 0.0;
    } systems[] = {{SYS_GPS, 0.05}, {SYS_GLO, 0.10}};
    int epochs = 0;
    double worst = 0.0;
    for (const pephrec& g : grg->peph) {
        for (const pephrec& c : cod->peph) {
            if (std::fabs(timediff(g.time, c.time)) > 1e-9) continue;
            epochs++;
            for (int sat = 1; sat <= MAXSAT; sat++) {
                if (norm3(g.pos[sat - 1]) <= 0.0 || norm3(c.pos[sat - 1]) <= 0.0) continue;
                double d2 = 0.0;
                for (int k = 0; k < 3; k++) d2 += std::pow(g.pos[sat - 1][k] - c.pos[sat - 1][k], 2);
                worst = std::max(worst, std::sqrt(d2));
                for (Sys& s : systems) {
                    if (satsys(sat, nullptr) != s.sys) continue;
                    s.sum += d2;
                    s.n++;
                }
            }
        }
    }
    EXPECT_GT(epochs, 40);
    for (const Sys& s : systems) {
        ASSERT_GT(s.n, 500) << s.sys;
        double rms = std::sqrt(s.sum / s.n);
        RecordProperty(s.sys == SYS_GPS ? "gps_rms_m" : "glo_rms_m", std::to_string(rms));
        EXPECT_LT(rms, s.limit) << s.sys;
    }
    EXPECT_LT(worst, 0.3);
}

// The set A navigation file and GRG orbits of the day, read into nav.
class BroadcastVsPrecise : public ::testing::Test {
protected:
    void SetUp() override {
        std::string fnav = testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
        std::string fsp3 = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz");
        REQUIRE_SHARED(fnav);
        REQUIRE_SHARED(fsp3);
        ASSERT_GE(readrnx(fnav.c_str(), 1, "", nullptr, nav.get(), nullptr), 0);
        Product sp3(fsp3);
        readsp3(sp3.path.c_str(), nav.get(), 0);
        ASSERT_EQ(nav->peph.size(), 96u);
    }
    std::unique_ptr<navset> nav = newnav();
};

// Set A: broadcast orbits (navigation file) against the GRG orbits of the
// day, GPS and Galileo, every 15 min.
TEST_F(BroadcastVsPrecise, SetAFewMetresRms) {
    ASSERT_GT(nav->eph.size(), 100u);

    for (int sys : {SYS_GPS, SYS_GAL}) {
        int n = 0;
        double sum = 0.0;
        for (size_t e = 6; e + 6 < nav->peph.size(); e++) {
            gnsstime t = nav->peph[e].time;
            for (int sat = 1; sat <= MAXSAT; sat++) {
                if (satsys(sat, nullptr) != sys || norm3(nav->peph[e].pos[sat - 1]) <= 0.0) continue;
                double rb[6], db[2], vb, rp[6], dp[2], vp;
                int svh;
                if (!ephpos(t, t, sat, nav.get(), -1, rb, db, &vb, &svh) || svh != 0) continue;
                if (!peph2pos(t, sat, nav.get(), 0, rp, dp, &vp)) continue;
                double d2 = 0.0;
                for (int k = 0; k < 3; k++) d2 += std::pow(rb[k] - rp[k], 2);
                sum += d2;
                n++;
            }
        }
        ASSERT_GT(n, 500) << sys;
        double rms = std::sqrt(sum / n);
        RecordProperty(sys == SYS_GPS ? "gps_rms_m" : "gal_rms_m", std::to_string(rms));
        EXPECT_LT(rms, 5.0) << sys;
        EXPECT_GT(rms, 0.05) << sys;  // broadcast is not the precise orbit itself
    }
}

// Set A: every GLONASS record of the navigation file integrated over its
// whole selection window (toe +-30 min, every 5 min) against the GRG orbits
// and clocks of the day. Orbit: the records fit to 3.6 m RMS (8.5 m at
// worst, at the window's ends); a slip of the 18 leap seconds puts them 60 km
// off, a missing J2 term 64 m RMS, a halved Coriolis term 100 km.
// Clock: the broadcast minus precise clock keeps the offset of the two time
// scales, so its change across the window must not follow gamma_n; a flipped
// or missing gamma_n would make it follow -2 or -1 times gamma_n.
TEST_F(BroadcastVsPrecise, SetAGlonassOverSelectionWindow) {
    ASSERT_GT(nav->geph.size(), 400u);

    int n = 0;
    double sum = 0.0, worst = 0.0, sgs = 0.0, sgg = 0.0;
    for (const gephrec& g : nav->geph) {
        if (satsys(g.sat, nullptr) != SYS_GLO) continue;
        double clk[2] = {}, have[2] = {};  // broadcast - precise at -30 and +30 min
        for (int k = -6; k <= 6; k++) {
            gnsstime t = timeadd(g.toe, 300.0 * k);
            double rb[3], db, vb, rp[6], dp[2], vp;
            if (!peph2pos(t, g.sat, nav.get(), 0, rp, dp, &vp)) continue;
            geph2pos(t, &g, rb, &db, &vb);
            double d = std::sqrt(std::pow(rb[0] - rp[0], 2) + std::pow(rb[1] - rp[1], 2) +
                                 std::pow(rb[2] - rp[2], 2));
            sum += d * d;
            worst = std::max(worst, d);
            n++;
            if ((k == -6 || k == 6) && dp[0] != 0.0) {  // 0: no clock (extrapolated)
                clk[k > 0] = db - dp[0];
                have[k > 0] = 1.0;
            }
        }
        if (have[0] > 0.0 && have[1] > 0.0) {
            double slope = (clk[1] - clk[0]) / 3600.0;
            sgs += g.gamn * slope;
            sgg += g.gamn * g.gamn;
        }
    }
    ASSERT_GT(n, 5000);
    double rms = std::sqrt(sum / n);
    RecordProperty("glo_rms_m", std::to_string(rms));
    EXPECT_LT(rms, 5.0);
    EXPECT_LT(worst, 12.0);
    ASSERT_GT(sgg, 0.0);
    EXPECT_LT(std::fabs(sgs / sgg), 0.3);  // regression of the clock drift on gamma_n
}

}  // namespace
