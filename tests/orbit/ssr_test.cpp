// SSR-corrected broadcast positions: the radial/along/cross frame, ages,
// limits, issues of data, clocks and the antenna offset option.
#include "orbit/ssr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "orbit/ephsel.h"
#include "core/records.h"
#include "core/satellite.h"

namespace {

const gnsstime T0 = gpst2time(2155, 259200.0);
const int SAT = 14;  // G14

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void unit(const double* a, double* u) {
    double n = std::sqrt(dot(a, a));
    for (int i = 0; i < 3; i++) u[i] = a[i] / n;
}

// A circular GPS orbit (IODE 20) and corrections 30 s old referring to it.
std::unique_ptr<navset> setup() {
    auto nav = std::make_unique<navset>();
    ephrec eph{};
    eph.sat = SAT;
    eph.iode = 20;
    eph.a = 26560e3;
    eph.i0 = 0.96;
    eph.omg0 = 1.2;
    eph.omg = 0.5;
    eph.m0 = 0.3;
    eph.toe = eph.toc = timeadd(T0, -600.0);
    eph.toes = 259200.0 - 600.0;
    eph.f0 = 1e-4;
    eph.f1 = 1e-11;
    eph.f2 = 1e-18;
    nav->eph.push_back(eph);
    ephrec other = eph;  // nearer record of another issue
    other.iode = 21;
    other.toe = other.toc = T0;
    other.f0 = 3e-4;
    nav->eph.push_back(other);

    ssrrec& s = nav->ssr[SAT - 1];
    s.t0[SSR_ORBIT] = s.t0[SSR_CLOCK] = timeadd(T0, -30.0);
    s.iod[SSR_ORBIT] = s.iod[SSR_CLOCK] = 3;
    s.iode = 20;
    s.ura = 9;
    s.deph[0] = 1.0, s.deph[1] = 2.0, s.deph[2] = 3.0;
    s.dclk[0] = 0.5;
    return nav;
}

struct Result {
    int stat;
    double rs[6], dts[2], var;
    int svh;
};
Result run(const navset* nav, int opt = 0) {
    Result r{};
    r.svh = 5;
    r.stat = satpos_ssr(T0, T0, SAT, nav, opt, r.rs, r.dts, &r.var, &r.svh);
    return r;
}

TEST(SatposSsr, CorrectionInOrbitFrame) {
    auto nav = setup();
    Result r = run(nav.get());
    ASSERT_EQ(r.stat, 1);
    double rb[6], db[2], vb;
    int svh;
    ASSERT_EQ(ephpos(T0, T0, SAT, nav.get(), 20, rb, db, &vb, &svh), 1);
    // On a circular orbit r and v are perpendicular: radial = r/|r|,
    // along = v/|v|, cross = r x v normalised.
    double er[3], ea[3], ec[3], c[3] = {rb[1] * rb[5] - rb[2] * rb[4], rb[2] * rb[3] - rb[0] * rb[5],
                                        rb[0] * rb[4] - rb[1] * rb[3]};
    unit(rb, er);
    unit(rb + 3, ea);
    unit(c, ec);
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = r.rs[i] - rb[i];
    EXPECT_NEAR(dot(d, er), -1.0, 1e-6);
    EXPECT_NEAR(dot(d, ea), -2.0, 1e-6);
    EXPECT_NEAR(dot(d, ec), -3.0, 1e-6);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r.rs[3 + i], rb[3 + i]);

    // Clock from the record of IODE 20 (toc 600 s back), r.v = 0, plus c0.
    double tk = 600.0;
    EXPECT_NEAR(r.dts[0], 1e-4 + 1e-11 * tk + 1e-18 * tk * tk + 0.5 / CLIGHT, 1e-12);
    EXPECT_NEAR(r.dts[1], 1e-11 + 2e-18 * tk, 1e-20);
    // URA indicator 9: (3^1 x 1.25 - 1) mm.
    EXPECT_NEAR(r.var, 2.75e-3 * 2.75e-3, 1e-15);
    EXPECT_EQ(r.svh, 0);
}

TEST(SatposSsr, AgesLimitsAndIssues) {
    struct Case {
        const char* what;
        std::function<void(navset*)> change;
        int stat, svh;  // svh 5: left as the caller set it
    } cases[] = {
        {"orbit 90 s old", [](navset* n) { n->ssr[SAT - 1].t0[SSR_ORBIT] = timeadd(T0, -90.0); }, 1, 0},
        {"orbit 91 s old", [](navset* n) { n->ssr[SAT - 1].t0[SSR_ORBIT] = timeadd(T0, -91.0); }, 0, -1},
        {"clock 91 s ahead", [](navset* n) { n->ssr[SAT - 1].t0[SSR_CLOCK] = timeadd(T0, 91.0); }, 0, -1},
        {"no orbit", [](navset* n) { n->ssr[SAT - 1].t0[SSR_ORBIT] = {}; }, 0, 5},
        {"no clock", [](navset* n) { n->ssr[SAT - 1].t0[SSR_CLOCK] = {}; }, 0, 5},
        {"issues differ", [](navset* n) { n->ssr[SAT - 1].iod[SSR_CLOCK] = 4; }, 0, -1},
        {"orbit 10 m", [](navset* n) { double d[3] = {6, 8, 0}; std::copy(d, d + 3, n->ssr[SAT - 1].deph); }, 1, 0},
        {"orbit 10.02 m", [](navset* n) { double d[3] = {6, 8, 0.6}; std::copy(d, d + 3, n->ssr[SAT - 1].deph); }, 0, -1},
        {"clock 299 m", [](navset* n) { n->ssr[SAT - 1].dclk[0] = 299.0; }, 1, 0},
        {"clock -300 m", [](navset* n) { n->ssr[SAT - 1].dclk[0] = -300.0; }, 0, -1},
        {"no record of the IODE", [](navset* n) { n->ssr[SAT - 1].iode = 22; }, 0, -1},
    };
    for (const Case& c : cases) {
        auto nav = setup();
        c.change(nav.get());
        Result r = run(nav.get());
        EXPECT_EQ(r.stat, c.stat) << c.what;
        EXPECT_EQ(r.svh, c.svh) << c.what;
    }
}

TEST(SatposSsr, UpdateIntervalAndHighRateClock) {
    auto base = setup();
    Result r0 = run(base.get());

    // Along-track rate 0.1 m/s, 10 s old, 5 s interval: 0.1 x 7.5 m more.
    auto nav = setup();
    nav->ssr[SAT - 1].t0[SSR_ORBIT] = timeadd(T0, -10.0);
    nav->ssr[SAT - 1].udi[SSR_ORBIT] = 5.0;
    nav->ssr[SAT - 1].ddeph[1] = 0.1;
    Result r = run(nav.get());
    ASSERT_EQ(r.stat, 1);
    double ea[3], d[3];
    unit(r.rs + 3, ea);
    for (int i = 0; i < 3; i++) d[i] = r.rs[i] - r0.rs[i];
    EXPECT_NEAR(dot(d, ea), -0.75, 1e-6);

    // Clock rate 0.01 m/s, 30 s old, 10 s interval: 0.01 x 25 m more.
    nav = setup();
    nav->ssr[SAT - 1].udi[SSR_CLOCK] = 10.0;
    nav->ssr[SAT - 1].dclk[1] = 0.01;
    r = run(nav.get());
    EXPECT_NEAR((r.dts[0] - r0.dts[0]) * CLIGHT, 0.25, 1e-6);

    struct Case {
        double age;
        int iod;
        bool added;
    } cases[] = {{9.9, 3, true}, {10.0, 3, false}, {-9.9, 3, true}, {5.0, 2, false}};
    for (const Case& c : cases) {
        nav = setup();
        nav->ssr[SAT - 1].t0[SSR_HRCLK] = timeadd(T0, -c.age);
        nav->ssr[SAT - 1].iod[SSR_HRCLK] = c.iod;
        nav->ssr[SAT - 1].hrclk = 1.5;
        r = run(nav.get());
        ASSERT_EQ(r.stat, 1);
        EXPECT_NEAR((r.dts[0] - r0.dts[0]) * CLIGHT, c.added ? 1.5 : 0.0, 1e-6) << c.age;
    }
}

TEST(SatposSsr, CentreOfMassCorrectionsGetTheAntennaOffset) {
    auto nav = setup();
    for (int f = 0; f < 2; f++) nav->pcvs[SAT - 1].off[f][2] = 1.0;  // 1 m toward the earth
    Result apc = run(nav.get(), 0), com = run(nav.get(), 1);
    ASSERT_EQ(apc.stat, 1);
    ASSERT_EQ(com.stat, 1);
    double er[3], d[3];
    unit(apc.rs, er);
    for (int i = 0; i < 3; i++) d[i] = com.rs[i] - apc.rs[i];
    EXPECT_NEAR(dot(d, er), -1.0, 1e-6);
    EXPECT_NEAR(std::sqrt(dot(d, d)), 1.0, 1e-6);
}

TEST(VarUrassr, Indicator) {
    struct Case {
        int ura;
        double var;
    } cases[] = {{0, 0.0225}, {-3, 0.0225}, {1, 0.25e-6 * 0.25}, {9, 2.75e-3 * 2.75e-3},
                 {62, 5.4665 * 5.4665}, {63, 29.88262225}, {70, 29.88262225}};
    for (const Case& c : cases) EXPECT_NEAR(var_urassr(c.ura), c.var, 1e-9 * c.var) << c.ura;
}

}  // namespace
