// Relative positioning: closed loops of a base and a rover 5 km apart on a
// synthetic GPS + Galileo constellation with dual-frequency code and carrier
// phase holding integer ambiguities and noise; kinematic, static,
// static-start and DGPS modes; cycle slips by loss-of-lock indicator and by
// the geometry-free combination; the loss-of-lock test on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/frames.h"
#include "orbit/models.h"
#include "core/options.h"
#include "engine/pntpos.h"
#include "engine/relpos.h"
#include "engine/rtkstate.h"
#include "simnav.h"

namespace {

constexpr double ROVCLK = 150.0, BASECLK = -80.0;  // receiver clocks (m)
constexpr int GE = SYS_GPS | SYS_GAL;

// Deterministic standard normal numbers (Box-Muller over mt19937, whose
// sequence the language fixes).
struct gauss {
    std::mt19937 g{12345};
    double operator()() {
        double u1 = (g() + 1.0) / 4294967297.0, u2 = (g() + 1.0) / 4294967297.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * PI * u2);
    }
};

struct slipinj {
    int sat = 0;          // satellite of the rover that slips
    double dn[2] = {};    // cycles added from this epoch on
    uint8_t lli = 0;      // indicator of the slip epoch
};

// Base at the simulation site, rover 3 km east, 4 km north and 15 m up,
// optionally moving; ambiguities are per satellite, frequency and receiver.
struct scene {
    std::unique_ptr<navset> nav;
    double base[3];
    double rov0[3];
    double vel[3] = {};
    double sigcode = 0.3, sigphase = 0.0015;  // noise (m)
    gauss noise;
    double slipped[MAXSAT][2] = {};
    // Atmosphere of the rover beyond the base's: a zenith wet delay (m) on
    // the wet mapping, and an ionosphere of ionv * (1 + 0.2 (sat mod 5)) m
    // in the zenith on GPS L1, slant by the single-layer mapping and
    // scaled by (f1/f)^2 on each signal (it delays the code and advances
    // the carrier phase).
    double dzwd = 0.0, ionv = 0.0;

    explicit scene(int sys = SYS_GPS | SYS_GAL) {
        gnsstime t0 = simnav::epoch();
        for (int i = 0; i < 3; i++) base[i] = simnav::RR[i];
        double pos[3], enu[3] = {3000.0, 4000.0, 15.0}, d[3];
        ecef2pos(base, pos);
        enu2ecef(pos, enu, d);
        for (int i = 0; i < 3; i++) rov0[i] = base[i] + d[i];
        nav = simnav::constellation(sys, t0, base, 15.0 * D2R);
    }
    void rover(double t, double* rr) const {
        for (int i = 0; i < 3; i++) rr[i] = rov0[i] + vel[i] * t;
    }
    static int amb(int sat, int k, int rcv) { return 1000 + 37 * sat * rcv - 211 * k + 89 * rcv; }
    // the rover's slant ionosphere of sat on GPS L1 (m)
    double slantion(int sat, const double* pos, const double* azel) const {
        return ionv * (1.0 + 0.2 * (sat % 5)) * ionmapf(pos, azel);
    }

    // One receiver's record of sat: code and Doppler from simnav, the
    // modelled hydrostatic troposphere (and at the rover its extra
    // atmosphere) added, phase = range / wavelength + integer ambiguity,
    // then noise.
    obsrec observe(int sat, gnsstime t, const double* rr, const double* vr, double clk, int rcv) {
        simnav::receiver r{};
        for (int i = 0; i < 3; i++) r.rr[i] = rr[i], r.vr[i] = vr[i];
        r.clk[0] = clk;
        simnav::model m;
        m.dualfreq = true;
        obsrec o = simnav::observe(nav.get(), sat, t, r, m);
        o.rcv = static_cast<uint8_t>(rcv);

        double rs[6], dts[2], var, e[3], azel[2], pos[3];
        int svh;
        ephpos(timeadd(t, -o.pr[0] / CLIGHT), t, sat, nav.get(), -1, rs, dts, &var, &svh);
        ecef2pos(rr, pos);
        geodist(rs, rr, e);
        satazel(pos, e, azel);
        const double zen[2] = {0.0, PI / 2.0};
        double mw = 0.0;
        double trp = tropmapf(t, pos, azel, &mw) * tropmodel(t, pos, zen, 0.0);
        double ion = 0.0;
        if (rcv == 1) {
            trp += dzwd * mw;
            ion = slantion(sat, pos, azel);
        }
        double f0 = sat2freq(sat, o.code[0], nav.get());
        for (int k = 0; k < 2; k++) {
            double f = sat2freq(sat, o.code[k], nav.get());
            double ik = ion * std::pow(FREQ1 / f, 2);
            o.pr[k] += trp;
            o.cp[k] = (o.pr[k] - ik) * f / CLIGHT + amb(sat, k, rcv) +
                      sigphase * noise() * f / CLIGHT;
            o.pr[k] += ik;
            o.pr[k] += sigcode * noise();
            if (k == 1) o.dop[1] = static_cast<float>(o.dop[0] * f / f0);
        }
        return o;
    }

    // Rover records then base records at t0 + t seconds.
    std::vector<obsrec> epoch(double t, const slipinj* slip = nullptr) {
        gnsstime te = timeadd(simnav::epoch(), t);
        std::vector<obsrec> obs;
        double rr[3], zero[3] = {};
        rover(t, rr);
        for (int sat : simnav::satellites(nav.get())) {
            obsrec o = observe(sat, te, rr, vel, ROVCLK, 1);
            if (slip && slip->sat == sat) {
                for (int k = 0; k < 2; k++) slipped[sat - 1][k] += slip->dn[k];
                o.lli[0] = o.lli[1] = slip->lli;
            }
            for (int k = 0; k < 2; k++) o.cp[k] += slipped[sat - 1][k];
            obs.push_back(o);
        }
        for (int sat : simnav::satellites(nav.get())) {
            obs.push_back(observe(sat, te, base, zero, BASECLK, 2));
        }
        return obs;
    }
};

prcopt rel_opt(int posmode) {
    prcopt o = prcopt_default;
    o.posmode = posmode;
    o.nfreq = 2;
    o.navsysbits = SYS_GPS | SYS_GAL;
    o.elmask = 10.0 * D2R;
    o.ionoopt = IONOOPT_OFF;
    o.tropopt = TROPOPT_SAAS;
    o.dynamics = 0;
    o.armode = ARMODE_CONT;
    o.gloarmode = GLO_ARMODE_OFF;
    return o;
}

struct engine {
    std::unique_ptr<rtkctr> rtk = std::make_unique<rtkctr>();
    double sppbias[3] = {};  // added to the single point position (m)
    explicit engine(const prcopt& opt) { rtkinit(rtk.get(), &opt); }
    ~engine() { rtkfree(rtk.get()); }

    // What the epoch processing does around relpos: rover single point
    // solution, time since the last solution, base position.
    // nu rover records (-1: the first half) then the base records.
    bool step(const std::vector<obsrec>& obs, const navset* nav, const double* base,
              int nu = -1) {
        if (nu < 0) nu = static_cast<int>(obs.size()) / 2;
        char msg[MAXPNTMSG];
        gnsstime prev = rtk->sol.time;
        if (!pntpos(obs.data(), nu, nav, &rtk->opt, &rtk->sol, nullptr, rtk->satstat, msg)) {
            return false;
        }
        if (prev.time != 0) rtk->tt = timediff(rtk->sol.time, prev);
        for (int i = 0; i < 3; i++) rtk->sol.rr[i] += sppbias[i];
        for (int i = 0; i < 3; i++) rtk->basepos[i] = base[i];
        relpos(rtk.get(), obs.data(), nu, static_cast<int>(obs.size()) - nu, nav);
        return true;
    }
    std::string msgs() const { return std::string(rtk->msgbuf, rtk->msglen); }
};

// The last GPS satellite of the simulated constellation (0 when none).
int lastgps(const navset* nav) {
    int sat = 0;
    for (int s : simnav::satellites(nav)) {
        if (satsys(s, nullptr) == SYS_GPS) sat = s;
    }
    return sat;
}

double dist3(const double* a, const double* b) {
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) +
                     std::pow(a[2] - b[2], 2));
}

}  // namespace

// A moving rover: the float filter converges, ambiguity resolution fixes
// with a ratio above its threshold and every fixed epoch is within 1 cm of
// the true rover position (the baseline of the truth); also with the
// velocity and acceleration states and estimated ionosphere, and with
// estimated troposphere (the data hold neither).
TEST(RelPos, KinematicFixesTrueBaseline) {
    struct Case {
        const char* name;
        int sys, dynamics, ionoopt, tropopt, gloarmode, maxfirst;
    };
    const Case cases[] = {
        {"position only", GE, 0, IONOOPT_OFF, TROPOPT_SAAS, GLO_ARMODE_OFF, 20},
        {"dynamics, estimated ionosphere", GE, 1, IONOOPT_EST, TROPOPT_SAAS, GLO_ARMODE_OFF, 30},
        {"estimated troposphere and gradients", GE, 0, IONOOPT_OFF, TROPOPT_ESTG, GLO_ARMODE_OFF,
         30},
        {"GPS and GLONASS, hardware bias", SYS_GPS | SYS_GLO, 0, IONOOPT_OFF, TROPOPT_SAAS,
         GLO_ARMODE_AUTOCAL, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene sc(c.sys);
        sc.vel[0] = 4.0, sc.vel[1] = -2.5, sc.vel[2] = 0.5;
        prcopt opt = rel_opt(PMODE_KINEMA);
        opt.dynamics = c.dynamics;
        opt.ionoopt = c.ionoopt;
        opt.tropopt = c.tropopt;
        opt.navsysbits = c.sys;
        opt.gloarmode = c.gloarmode;
        engine en(opt);
        const auto sats = simnav::satellites(sc.nav.get());
        const int nsat = static_cast<int>(sats.size());
        ASSERT_GE(nsat, 10);

        int firstfix = -1;
        for (int k = 0; k < 40; k++) {
            ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base)) << k;
            const solrec& s = en.rtk->sol;
            double rr[3];
            sc.rover(k, rr);
            if (s.stat == SOLQ_FIX && firstfix < 0) firstfix = k;
            if (firstfix >= 0) {
                EXPECT_EQ(s.stat, SOLQ_FIX) << k;
                EXPECT_LT(dist3(s.rr, rr), 0.01) << k;
                EXPECT_GE(s.ratio, s.thres) << k;
                if (c.dynamics) {
                    EXPECT_LT(dist3(s.rr + 3, sc.vel), 0.05) << k;
                }
            }
            EXPECT_EQ(s.ns, nsat) << k;
        }
        EXPECT_GE(firstfix, 0);
        EXPECT_LT(firstfix, c.maxfirst);
        EXPECT_EQ(en.msgs().find("slip"), std::string::npos) << en.msgs();
        // the float double-differenced ambiguities lie nearest to the
        // simulated integers (single differences carry one common offset per
        // frequency)
        const prcopt* o = &en.rtk->opt;
        int s0 = sats[0];
        for (int s : sats) {
            if (satsys(s, nullptr) != SYS_GPS) continue;
            for (int k = 0; k < 2; k++) {
                double dd = en.rtk->x[ambidx(o, s, k)] - en.rtk->x[ambidx(o, s0, k)];
                double truth = (scene::amb(s, k, 1) - scene::amb(s, k, 2)) -
                               (scene::amb(s0, k, 1) - scene::amb(s0, k, 2));
                EXPECT_NEAR(dd, truth, 0.5) << s << " " << k;
            }
        }
    }
}

// A baseline-length constraint on a 1.6 m baseline: the single point
// positions, metres off, leave the baseline's direction unknown at the
// start, where the constraint's linear form (along the single point
// baseline) would pin the float solution to a wrong point of the sphere
// (no fix, a metre off); it waits for a position known better than a tenth
// of the baseline. The constraint is the true length, with 1 cm and 1 mm.
TEST(RelPos, BaselineLengthConstraintOnAShortBaseline) {
    for (double sig : {0.01, 0.001}) {
        SCOPED_TRACE(sig);
        scene sc;
        double pos[3], enu[3] = {1.2, 0.9, -0.4}, d[3];
        ecef2pos(sc.base, pos);
        enu2ecef(pos, enu, d);
        for (int i = 0; i < 3; i++) sc.rov0[i] = sc.base[i] + d[i];
        prcopt opt = rel_opt(PMODE_KINEMA);
        opt.baselen = std::sqrt(1.2 * 1.2 + 0.9 * 0.9 + 0.4 * 0.4);  // 1.552 m
        opt.basesig = sig;
        engine en(opt);
        en.sppbias[0] = 3.0, en.sppbias[1] = -2.0, en.sppbias[2] = 4.0;
        int firstfix = -1;
        for (int k = 0; k < 40; k++) {
            ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base)) << k;
            const solrec& s = en.rtk->sol;
            if (s.stat == SOLQ_FIX && firstfix < 0) firstfix = k;
            if (firstfix >= 0) {
                EXPECT_EQ(s.stat, SOLQ_FIX) << k;
                EXPECT_LT(dist3(s.rr, sc.rov0), 0.01) << k;
            }
        }
        EXPECT_GE(firstfix, 0);
        EXPECT_LT(firstfix, 20);
    }
}

// Lock counts from any option value: the most negative int counts as 0 (its
// negation would overflow), a huge one is held to a million epochs.
TEST(RelPos, LockCountOfAnyOptionValue) {
    prcopt opt = rel_opt(PMODE_KINEMA);
    for (int n : {INT_MIN, -5, 0, 7, INT_MAX}) {
        opt.arlockcnt = n;
        int want = n < 0 ? 0 : n > 1000000 ? -1000000 : -n;
        EXPECT_EQ(arlockinit(&opt), want) << n;
    }
    scene sc(GE);
    opt.arlockcnt = INT_MIN;
    engine en(opt);
    for (int k = 0; k < 30; k++) ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base)) << k;
    EXPECT_EQ(en.rtk->sol.stat, SOLQ_FIX);
}

// Time update with dynamics: x + v dt + a dt^2 / 2 and v + a dt, for a
// forward and for a backward step (a -1 s step with 2 m/s^2 and no velocity
// moves the position by +1 m, as the +1 s step does).
TEST(RelPos, TimeUpdateForwardAndBackward) {
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.dynamics = 1;
    opt.arthres[1] = 1e9;  // the acceleration term always applies
    struct Case { double tt, v, a, dx, dv; };
    const Case cases[] = {{1.0, 0.0, 2.0, 1.0, 2.0},   {-1.0, 0.0, 2.0, 1.0, -2.0},
                          {-2.0, 3.0, 0.5, -5.0, -1.0}, {0.5, -1.0, -4.0, -1.0, -2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tt);
        engine en(opt);
        rtkctr* r = en.rtk.get();
        const double x0[3] = {4e6, 5e5, 4.8e6};
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < r->nx; j++) r->P[i + j * r->nx] = r->P[j + i * r->nx] = 0.0;
        }
        for (int i = 0; i < 3; i++) {
            r->x[i] = x0[i];
            r->x[i + 3] = c.v;
            r->x[i + 6] = c.a;
            for (int k = 0; k < 9; k += 3) r->P[(i + k) * (r->nx + 1)] = 1e-4;
        }
        udpos(r, c.tt);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r->x[i] - x0[i], c.dx, 1e-9) << i;
            EXPECT_NEAR(r->x[i + 3] - c.v, c.dv, 1e-9) << i;
        }
    }
}

// Time update with dynamics of a position whose covariance has broken down
// (a variance of 0, below 0 or not a number on one axis, from an update of
// nearly dependent rows): the state, however far it ran off, starts again
// from the single point solution with 900 m^2 and that solution's velocity.
// A sound small variance is predicted as before. (On a real backward
// kinematic run a variance of -58113 m^2 left the state 21,000 km away for
// the last 262 epochs, none of which had a solution.)
TEST(RelPos, TimeUpdateRestartsABrokenPositionCovariance) {
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.dynamics = 1;
    const double spp[6] = {3774089.0, -601663.7, 5089318.6, 0.1, -0.2, 0.3};
    const double away[3] = {-1.4e7, -6.0e5, 1.6e7};
    struct Case { double var; int axis; bool reset; };
    const Case cases[] = {{-58113.0, 2, true}, {0.0, 0, true}, {NAN, 1, true},
                          {-1e-3, 1, true},    {4.0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        engine en(opt);
        rtkctr* r = en.rtk.get();
        for (int i = 0; i < 6; i++) r->sol.rr[i] = spp[i];
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < r->nx; j++) r->P[i + j * r->nx] = r->P[j + i * r->nx] = 0.0;
        }
        for (int i = 0; i < 3; i++) {
            r->x[i] = away[i];
            r->x[i + 3] = -77.0;
            r->x[i + 6] = 1e-6;
            for (int k = 0; k < 9; k += 3) r->P[(i + k) * (r->nx + 1)] = 4.0;
        }
        r->P[c.axis * (r->nx + 1)] = c.var;
        udpos(r, -1.0);
        for (int i = 0; i < 3; i++) {
            if (c.reset) {
                EXPECT_EQ(r->x[i], spp[i]) << i;
                EXPECT_EQ(r->x[i + 3], spp[i + 3]) << i;
                EXPECT_EQ(r->P[i * (r->nx + 1)], 900.0) << i;
            } else {
                EXPECT_NEAR(r->x[i], away[i] + 77.0, 1e-3) << i;  // x + v tt, tt = -1 s
            }
        }
    }
}

// Time update with dynamics from a fresh start's velocity (variance 100)
// over 60 s, a prediction less certain than a fresh start: more than 30 m
// from the epoch's single point solution it starts again from that solution
// (900 m^2 and its velocity); within 30 m, or when the epoch's single point
// solution failed (sol.rr then holds the last epoch's position), it goes to
// the update as it is, unless it is beyond 1e7 m^2 (a velocity variance of
// 1e4 carried over 60 s). A certain prediction of estimated motion is kept
// however far the single point solution lies (that one may be the outlier).
TEST(RelPos, TimeUpdateRestartsAPredictionFarFromTheSinglePointSolution) {
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.dynamics = 1;
    const double x0[3] = {3774089.0, -601663.7, 5089318.6};
    const double vel = 5.0, tt = 60.0;  // predicted 300 m along each axis
    struct Case { double off; int spfail; double pvar, vvar; bool reset; };
    const Case cases[] = {{29.0, 0, 900.0, 100.0, false},
                          {31.0, 0, 900.0, 100.0, true},
                          {31.0, 1, 900.0, 100.0, false},
                          {-200.0, 0, 900.0, 100.0, true},
                          {29.0, 0, 900.0, 1e4, true},  // 3.6e7 m^2
                          {200.0, 0, 1e-4, 1e-6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        SCOPED_TRACE(c.spfail);
        SCOPED_TRACE(c.vvar);
        engine en(opt);
        rtkctr* r = en.rtk.get();
        for (int i = 0; i < 9; i++) {
            for (int j = 0; j < r->nx; j++) r->P[i + j * r->nx] = r->P[j + i * r->nx] = 0.0;
        }
        for (int i = 0; i < 3; i++) {
            r->x[i] = x0[i];
            r->x[i + 3] = vel;
            r->x[i + 6] = 0.0;
            r->P[i * (r->nx + 1)] = c.pvar;
            r->P[(i + 3) * (r->nx + 1)] = c.vvar;
            r->P[(i + 6) * (r->nx + 1)] = 1e-8;
        }
        // the single point solution off the prediction by c.off along x
        for (int i = 0; i < 3; i++) {
            r->sol.rr[i] = x0[i] + vel * tt + (i == 0 ? c.off : 0.0);
            r->sol.rr[i + 3] = -1.0;
        }
        r->spfail = static_cast<uint8_t>(c.spfail);
        udpos(r, tt);
        for (int i = 0; i < 3; i++) {
            if (c.reset) {
                EXPECT_EQ(r->x[i], r->sol.rr[i]) << i;
                EXPECT_EQ(r->x[i + 3], -1.0) << i;
                EXPECT_EQ(r->P[i * (r->nx + 1)], 900.0) << i;
            } else {
                EXPECT_NEAR(r->x[i], x0[i] + vel * tt, 1e-3) << i;
                EXPECT_NEAR(r->x[i + 3], vel, 1e-9) << i;
            }
        }
    }
}

// A rover at rest taken every 10, 30 and 60 s, kinematic with dynamics: the
// fresh acceleration's variance carried into the velocity left the velocity
// unestimated, the next prediction put the position at 1e6 m^2 (10 s) to
// 1e9 m^2 (60 s), and the update with the phases lost the covariance to
// rounding: negative variances on about every other epoch. The filter's
// position covariance, and that of every float solution, is a covariance
// again: positive variances and positive semidefinite.
TEST(RelPos, CovarianceSoundAtLongIntervalsWithDynamics) {
    // positive variances and positive semidefinite, to the rounding of a
    // single precision copy: the leading minors and the determinant
    auto sound = [](const double q[3][3]) {
        double vmax = 0.0;
        for (int i = 0; i < 3; i++) {
            if (!(q[i][i] > 0.0)) return false;
            vmax = std::max(vmax, q[i][i]);
        }
        const double m[3] = {q[1][1] * q[2][2] - q[1][2] * q[2][1],
                             q[0][0] * q[2][2] - q[0][2] * q[2][0],
                             q[0][0] * q[1][1] - q[0][1] * q[1][0]};
        const double det = q[0][0] * m[0] - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                           q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        for (double v : m) {
            if (v < -1e-5 * vmax * vmax) return false;
        }
        return det >= -1e-5 * vmax * vmax * vmax;
    };
    for (const double dt : {10.0, 30.0, 60.0}) {
        for (const int armode : {ARMODE_CONT, ARMODE_FIXHOLD}) {
            SCOPED_TRACE(dt);
            SCOPED_TRACE(armode);
            scene sc;
            prcopt opt = rel_opt(PMODE_KINEMA);
            opt.dynamics = 1;
            opt.armode = armode;
            engine en(opt);
            int fixes = 0;
            for (int k = 0; k < 20; k++) {
                ASSERT_TRUE(en.step(sc.epoch(k * dt), sc.nav.get(), sc.base)) << k;
                const solrec& s = en.rtk->sol;
                ASSERT_TRUE(s.stat == SOLQ_FIX || s.stat == SOLQ_FLOAT) << k;
                if (s.stat == SOLQ_FIX) fixes++;
                // the filter's position block, and a float solution's
                // covariance (xx, yy, zz, xy, yz, zx)
                const double* P = en.rtk->P;
                const int n = en.rtk->nx;
                const double p[3][3] = {{P[0], P[n], P[2 * n]},
                                        {P[1], P[1 + n], P[1 + 2 * n]},
                                        {P[2], P[2 + n], P[2 + 2 * n]}};
                EXPECT_TRUE(sound(p)) << k;
                if (s.stat == SOLQ_FLOAT) {
                    const double q[3][3] = {{s.qr[0], s.qr[3], s.qr[5]},
                                            {s.qr[3], s.qr[1], s.qr[4]},
                                            {s.qr[5], s.qr[4], s.qr[2]}};
                    EXPECT_TRUE(sound(q)) << k;
                }
            }
            EXPECT_GT(fixes, 0);
        }
    }
}

// Static and static-start with fix-and-hold: a fix within 1 cm; static-start
// turns kinematic at the arminfix-th consecutive fix and stays accurate.
TEST(RelPos, StaticAndStaticStart) {
    for (int mode : {PMODE_STATIC, PMODE_STATIC_START}) {
        SCOPED_TRACE(mode);
        scene sc;
        prcopt opt = rel_opt(mode);
        opt.armode = ARMODE_FIXHOLD;
        opt.arminfix = 5;
        engine en(opt);
        int fixes = 0, switched = -1;
        for (int k = 0; k < 30; k++) {
            auto obs = sc.epoch(k * 5.0);
            ASSERT_TRUE(en.step(obs, sc.nav.get(), sc.base));
            const solrec& s = en.rtk->sol;
            fixes = s.stat == SOLQ_FIX ? fixes + 1 : 0;
            if (en.rtk->opt.posmode == PMODE_KINEMA && switched < 0) switched = fixes;
            if (fixes) {
                EXPECT_LT(dist3(s.rr, sc.rov0), 0.01) << k;
            }
        }
        EXPECT_GT(fixes, 10);
        EXPECT_EQ(en.rtk->held, 1);
        EXPECT_EQ(switched, mode == PMODE_STATIC_START ? 5 : -1);
        EXPECT_EQ(en.rtk->opt.posmode, mode == PMODE_STATIC_START ? PMODE_KINEMA : mode);
    }
}

// DGPS: code double differences only, no ambiguity states, status DGPS and
// an error at the level of the 0.3 m code noise.
TEST(RelPos, DgpsGivesCodeLevelAccuracy) {
    scene sc;
    engine en(rel_opt(PMODE_DGPS));
    EXPECT_EQ(en.rtk->nx, en.rtk->na);
    double sum = 0.0;
    const int n = 10;
    for (int k = 0; k < n; k++) {
        ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base));
        EXPECT_EQ(en.rtk->sol.stat, SOLQ_DGPS);
        double err = dist3(en.rtk->sol.rr, sc.rov0);
        EXPECT_LT(err, 1.5) << k;
        sum += err * err;
    }
    EXPECT_LT(std::sqrt(sum / n), 0.8);
    EXPECT_GT(std::sqrt(sum / n), 0.02);  // not phase-level: no phase is used
}

// Slips on one GPS satellite of the rover: a loss-of-lock slip of 9 and 7
// cycles (nearly no geometry-free change) and later one cycle on L1 alone
// without indicator. Each is detected once by its test, the ambiguity is
// restarted (lock at -arlockcnt, counted up once at the epoch's end) and the
// solution is fixed and within 1 cm again soon after.
TEST(RelPos, CycleSlipsDetectedAndAmbiguityReset) {
    scene sc;
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.arlockcnt = 3;
    engine en(opt);
    const int sat = lastgps(sc.nav.get());
    ASSERT_GT(sat, 0);
    const satstatrec& ss = en.rtk->satstat[sat - 1];

    struct event {
        int epoch;
        slipinj slip;
        const char* msg;
        unsigned count0, count1;
    };
    const event ev[] = {
        {20, {sat, {9.0, 7.0}, 1}, "slip detected forward", 1, 1},
        {35, {sat, {1.0, 0.0}, 0}, "slip detected GF jump", 2, 2},
    };
    int next = 0;
    for (int k = 0; k < 50; k++) {
        const slipinj* sl = next < 2 && ev[next].epoch == k ? &ev[next].slip : nullptr;
        ASSERT_TRUE(en.step(sc.epoch(k, sl), sc.nav.get(), sc.base));
        if (sl) {
            SCOPED_TRACE(ev[next].msg);
            EXPECT_NE(en.msgs().find(ev[next].msg), std::string::npos) << en.msgs();
            EXPECT_EQ(ss.slipcount[0], ev[next].count0);
            EXPECT_EQ(ss.slipcount[1], ev[next].count1);
            EXPECT_EQ(ss.lock[0], -opt.arlockcnt + 1);
            next++;
        }
        if (k == 19 || k == 34 || k == 49) {
            EXPECT_EQ(en.rtk->sol.stat, SOLQ_FIX) << k;
            EXPECT_LT(dist3(en.rtk->sol.rr, sc.rov0), 0.01) << k;
        }
    }
    EXPECT_EQ(ss.slipcount[0], 2u);
    EXPECT_EQ(ss.slipcount[1], 2u);
}

// A slip marked in an epoch where the other receiver lacks the satellite:
// the satellite is not common then, but the slip still ends its ambiguity
// (9 and 7 cycles, which the geometry-free test does not see), so that once
// it is common again the filter does not run on across the slip: the fixes
// stay on the true baseline. The rover slips while the base lacks the
// satellite, and the base slips while the rover lacks it.
TEST(RelPos, SlipWhileTheOtherReceiverLacksTheSatellite) {
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.arlockcnt = 3;
    for (int rcv : {1, 2}) {
        SCOPED_TRACE(rcv == 1 ? "rover slips" : "base slips");
        scene sc;
        const int sat = lastgps(sc.nav.get());
        ASSERT_GT(sat, 0);
        engine en(opt);
        const satstatrec& ss = en.rtk->satstat[sat - 1];
        for (int k = 0; k < 50; k++) {
            std::vector<obsrec> obs = sc.epoch(k);
            int nu = static_cast<int>(obs.size()) / 2;
            for (size_t i = 0; i < obs.size(); i++) {
                if (obs[i].sat != sat || obs[i].rcv != rcv || k < 20) continue;
                obs[i].cp[0] += 9.0;
                obs[i].cp[1] += 7.0;
                if (k == 20) obs[i].lli[0] = obs[i].lli[1] = 1;
            }
            if (k == 20) {  // the other receiver has no record of sat
                int other = rcv == 1 ? 2 : 1;
                for (size_t i = 0; i < obs.size(); i++) {
                    if (obs[i].sat != sat || obs[i].rcv != other) continue;
                    obs.erase(obs.begin() + static_cast<long>(i));
                    if (other == 1) nu--;
                    break;
                }
            }
            ASSERT_TRUE(en.step(obs, sc.nav.get(), sc.base, nu)) << k;
            if (k == 20) {
                EXPECT_NE(en.msgs().find("slip detected forward"), std::string::npos)
                    << en.msgs();
                EXPECT_EQ(ss.slipcount[0], 1u);
                EXPECT_EQ(ss.lock[0], -3);
            }
            if (k == 19 || k >= 40) {
                EXPECT_EQ(en.rtk->sol.stat, SOLQ_FIX) << k;
                EXPECT_LT(dist3(en.rtk->sol.rr, sc.rov0), 0.01) << k;
            }
        }
    }
}

// A base that gives an epoch every 4 s to a rover at 1 Hz, one satellite's
// base phase carrying an unresolved half cycle (indicator bit 1, phase off
// by half a cycle) from 20 s to 39 s: that satellite stays out of the
// integer resolution in every epoch of the base epoch, not only in the first
// that sees it, and the other satellites keep the fix on the true baseline
// (with pos2-arfilter off, which otherwise happens to leave the satellite
// out as newly added). Backward too, where the first rover epoch of each
// base epoch took the half cycle of the later base epoch instead of its own
// (epoch 39: the satellite in the search, float 17 cm off).
TEST(RelPos, HalfCycleOfABaseEpochUsedAgain) {
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.arfilter = 0;
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        scene sc;
        const int sat = lastgps(sc.nav.get());
        ASSERT_GT(sat, 0);
        engine en(opt);
        const satstatrec& ss = en.rtk->satstat[sat - 1];
        std::vector<obsrec> base;
        int kbase = -1;
        for (int j = 0; j < 60; j++) {
            const int k = backward ? 59 - j : j;
            std::vector<obsrec> obs = sc.epoch(k);
            const size_t nu = obs.size() / 2;
            if (k / 4 * 4 != kbase) {  // the base epoch of this rover epoch
                kbase = k / 4 * 4;
                std::vector<obsrec> b = kbase == k ? obs : sc.epoch(kbase);
                base.assign(b.begin() + static_cast<long>(nu), b.end());
                for (obsrec& o : base) {
                    if (o.sat != sat || kbase < 20 || kbase >= 40) continue;
                    for (int f = 0; f < 2; f++) {
                        o.cp[f] += 0.5;
                        o.lli[f] = 2;
                    }
                }
            }
            std::copy(base.begin(), base.end(), obs.begin() + static_cast<long>(nu));
            ASSERT_TRUE(en.step(obs, sc.nav.get(), sc.base, static_cast<int>(nu))) << k;
            if (k >= 20 && k < 40) {
                EXPECT_NE(ss.slip[0] & 2, 0) << k;
                EXPECT_LT(ss.fixflag[0], 2) << k;
            }
            // backward the fixes start at epoch 48
            if (backward ? k <= 44 : k >= 16) {
                EXPECT_EQ(en.rtk->sol.stat, SOLQ_FIX) << k;
                EXPECT_LT(dist3(en.rtk->sol.rr, sc.rov0), 0.01) << k;
            }
        }
    }
}

// The ionosphere-free combination with a base epoch every 10 s for a 1 Hz
// rover: a slip the base marks on its second frequency is reported and ends
// the ambiguity once, in the first rover epoch of that base epoch, not again
// in each further rover epoch that uses it.
TEST(RelPos, IonosphereFreeSlipOfABaseEpochUsedAgain) {
    prcopt opt = rel_opt(PMODE_STATIC);
    opt.navsysbits = SYS_GPS;
    opt.ionoopt = IONOOPT_IFLC;
    opt.arlockcnt = 3;
    scene sc(SYS_GPS);
    const int sat = lastgps(sc.nav.get());
    ASSERT_GT(sat, 0);
    engine en(opt);
    std::vector<obsrec> base;
    for (int k = 0; k < 60; k++) {
        std::vector<obsrec> obs = sc.epoch(k);
        const size_t nu = obs.size() / 2;
        if (k % 10 == 0) {
            base.assign(obs.begin() + static_cast<long>(nu), obs.end());
            for (obsrec& o : base) {
                if (o.sat != sat || k < 20) continue;
                o.cp[1] += 5.0;
                if (k == 20) o.lli[1] = 1;
            }
        }
        std::copy(base.begin(), base.end(), obs.begin() + static_cast<long>(nu));
        ASSERT_TRUE(en.step(obs, sc.nav.get(), sc.base, static_cast<int>(nu))) << k;
        // restarted at 20 s (-3), counted up in three epochs
        if (k == 25) {
            EXPECT_EQ(en.rtk->satstat[sat - 1].lock[0], 0);
        }
    }
    const std::string m = en.msgs();
    size_t n = 0;
    char key[64];
    std::snprintf(key, sizeof key, "slip detected forward (sat=%2d rcv=2 F=2", sat);
    for (size_t p = m.find(key); p != std::string::npos; p = m.find(key, p + 1)) n++;
    EXPECT_EQ(n, 1u) << m;
}

// Loss-of-lock test of one record: the indicator of this epoch forward, the
// stored one backward, a change of the half-cycle bit, other indicator bits
// kept out of the stored fields, the base's field, a record already seen.
TEST(RelPos, LossOfLockIndicators) {
    struct Case {
        const char* name;
        int rcv;
        double tt;
        unsigned prev, lli;  // stored and new indicator
        double age;          // time since the last phase (s)
        unsigned slip;       // expected slip byte
        int halfok;          // expected; 7: untouched
        const char* msg;
    };
    const Case cases[] = {
        {"forward slip", 1, 1.0, 0, 1, 1.0, 0x41, 1, "slip detected forward"},
        {"forward, old slip", 1, 1.0, 1, 0, 1.0, 0x00, 1, nullptr},
        {"backward, stored slip", 1, -1.0, 1, 0, 1.0, 0x01, 1, "slip detected backward"},
        {"backward, new slip", 1, -1.0, 0, 1, 1.0, 0x40, 1, nullptr},
        {"half cycle appears", 1, 1.0, 0, 2, 1.0, 0x83, 0, "slip detected half-cyc"},
        {"backward, half cycle appears", 1, -1.0, 0, 2, 1.0, 0x83, 0, "slip detected half-cyc"},
        {"backward, half cycle ends", 1, -1.0, 2, 0, 1.0, 0x01, 1, "slip detected half-cyc"},
        {"converter mark", 1, 1.0, 0, 0x40, 1.0, 0x00, 1, nullptr},
        {"base slip", 2, 1.0, 0, 1, 1.0, 0x11, 1, "slip detected forward"},
        {"same epoch", 1, 1.0, 0, 1, 0.01, 0x00, 7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prcopt opt = rel_opt(PMODE_KINEMA);
        opt.nfreq = 1;
        engine en(opt);
        en.rtk->tt = c.tt;
        satstatrec* ss = &en.rtk->satstat[4];
        ss->slip[0] = static_cast<uint8_t>(c.prev << (c.rcv == 1 ? 6 : 4));
        ss->halfok[0] = 7;
        obsrec o{};
        o.time = simnav::epoch();
        o.sat = 5;
        o.rcv = static_cast<uint8_t>(c.rcv);
        o.cp[0] = 1.2e8;
        o.lli[0] = static_cast<uint8_t>(c.lli);
        ss->phtime[c.rcv - 1][0] = timeadd(o.time, -c.age);
        detslp_ll(en.rtk.get(), &o, 0, c.rcv);
        EXPECT_EQ(ss->slip[0], c.slip);
        EXPECT_EQ(ss->halfok[0], c.halfok);
        if (c.msg) {
            EXPECT_NE(en.msgs().find(c.msg), std::string::npos) << en.msgs();
        } else {
            EXPECT_EQ(en.rtk->msglen, 0) << en.msgs();
        }
    }
}

// Code double differences of DGPS mode from hand-made residuals: the highest
// GPS satellite is the reference (a higher SBAS satellite never is), rows
// follow the satellite order, an innovation beyond the code limit is dropped
// and counted, H holds the line-of-sight differences and R the block form
// with the reference's variance shared by every row.
TEST(RelPos, DoubleDifferencesAndBlockCovariance) {
    prcopt opt = rel_opt(PMODE_DGPS);
    opt.nfreq = 1;
    engine en(opt);
    rtkctr* rtk = en.rtk.get();
    ASSERT_EQ(rtk->nx, 3);
    for (int i = 0; i < 3; i++) rtk->x[i] = simnav::RR[i] + 100.0, rtk->basepos[i] = simnav::RR[i];

    const int sbs = satno(SYS_SBS, 120);
    const int sats[5] = {3, 7, 12, 20, sbs};
    const double el[5] = {30, 60, 45, 50, 70};         // rover elevations (deg)
    const double yu[5] = {5.0, 2.0, -1.5, 47.0, 3.25};  // rover code residuals (m)
    const double yr[5] = {1.0, 0.5, 0.25, 1.0, 0.75};   // base code residuals (m)
    const int ns = 5;
    std::vector<obsrec> obs(2 * ns);
    std::vector<double> y(2 * 2 * ns, 0.0), e(3 * 2 * ns), azel(2 * 2 * ns), freq(2 * ns, FREQ1);
    int sat[ns], iu[ns], ir[ns];
    for (int j = 0; j < ns; j++) {
        sat[j] = sats[j], iu[j] = j, ir[j] = ns + j;
        obs[j].sat = obs[ns + j].sat = static_cast<uint8_t>(sats[j]);
        rtk->satstat[sats[j] - 1].sys = static_cast<uint8_t>(satsys(sats[j], nullptr));
        y[1 + j * 2] = yu[j];
        y[1 + (ns + j) * 2] = yr[j];
        for (int k = 0; k < 3; k++) e[k + j * 3] = 0.1 * (j + 1) + 0.01 * k;
        azel[1 + j * 2] = el[j] * D2R;
        azel[1 + (ns + j) * 2] = el[j] * D2R;
    }
    std::vector<double> v(2 * ns + 2), H(3 * (2 * ns + 2)), R((2 * ns + 2) * (2 * ns + 2));
    std::vector<int> vflg(2 * ns + 2);
    int nv = ddres(rtk, obs.data(), 0.0, rtk->x, nullptr, sat, y.data(), e.data(), azel.data(),
                   freq.data(), iu, ir, ns, v.data(), H.data(), R.data(), vflg.data());
    ASSERT_EQ(nv, 3);

    // variance of one satellite: 2 (a^2 + b^2 / sin^2 el), a = b = 300 x 0.003,
    // three times that for SBAS
    auto var = [](double eldeg, double fact) {
        double a = 0.9 * fact;
        return 2.0 * (a * a + a * a / std::pow(std::sin(eldeg * D2R), 2));
    };
    const double vref = 2.0 - 0.5;
    const int rows[3] = {0, 2, 4};  // sats 3, 12, SBAS; sat 20 (v = -44.5) dropped
    const double rj[3] = {var(30, 1), var(45, 1), var(70, 3)};
    for (int r = 0; r < 3; r++) {
        int j = rows[r];
        EXPECT_DOUBLE_EQ(v[r], vref - (yu[j] - yr[j])) << r;
        EXPECT_EQ(vflg[r], (7 << 16) | (sats[j] << 8) | 16) << r;
        for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(H[k + r * 3], e[k + j * 3] - e[k + 3]);
        for (int c = 0; c < 3; c++) {
            double want = var(60, 1) + (c == r ? rj[r] : 0.0);
            EXPECT_NEAR(R[r + c * nv], want, 1e-9) << r << " " << c;
        }
        EXPECT_DOUBLE_EQ(rtk->satstat[sats[j] - 1].coderes[0], v[r]);
        EXPECT_EQ(rtk->satstat[sats[j] - 1].ddvalid[0], 1);
    }
    EXPECT_EQ(rtk->satstat[6].ddvalid[0], 1);
    EXPECT_EQ(rtk->satstat[19].ddvalid[0], 0);
    EXPECT_EQ(rtk->satstat[19].rejcount[0], 1u);
    EXPECT_NE(en.msgs().find("outlier rejected (sat=  7- 20 P1 v=-44.500)"), std::string::npos)
        << en.msgs();

    // the design in rows of chosen states only: state 2 first, state 1 left out
    const int hcol[3] = {1, -1, 0};
    std::vector<double> v2(v.size()), H2(2 * (2 * ns + 2), -1.0), R2(R.size());
    std::vector<int> vflg2(vflg.size());
    ASSERT_EQ(ddres(rtk, obs.data(), 0.0, rtk->x, nullptr, sat, y.data(), e.data(), azel.data(),
                    freq.data(), iu, ir, ns, v2.data(), H2.data(), R2.data(), vflg2.data(), hcol,
                    2),
              nv);
    for (int r = 0; r < nv; r++) {
        EXPECT_EQ(v2[r], v[r]) << r;
        EXPECT_EQ(H2[0 + r * 2], H[2 + r * 3]) << r;
        EXPECT_EQ(H2[1 + r * 2], H[0 + r * 3]) << r;
    }
    EXPECT_EQ(R2, R);
}

// Estimated ionosphere on a 40 km baseline: the rover's carrier phases are
// advanced and its codes delayed by a slant delay I (GPS L1, scaled by
// (f1/f)^2 on L2); with each satellite's state at I over its mapping factor
// (the delay the state stands for), every double-differenced residual of both
// frequencies vanishes, and the design row of a phase residual carries the
// opposite sign of the code row's.
TEST(RelPos, EstimatedIonosphereStateIsTheDelay) {
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.navsysbits = SYS_GPS;
    opt.ionoopt = IONOOPT_EST;
    engine en(opt);
    rtkctr* rtk = en.rtk.get();
    double pos[3], enu[3] = {30000.0, 25000.0, 40.0}, d[3];
    ecef2pos(simnav::RR, pos);
    enu2ecef(pos, enu, d);
    for (int i = 0; i < 3; i++) rtk->x[i] = simnav::RR[i] + d[i], rtk->basepos[i] = simnav::RR[i];

    const int ns = 4, nf = 2;
    const int sats[ns] = {3, 7, 12, 20};
    const double el[ns] = {25, 60, 40, 75}, az[ns] = {10, 100, 200, 300};
    const double slant[ns] = {6.0, 3.5, 4.75, 3.0};  // rover slant delays on L1 (m)
    const double fr[nf] = {FREQ1, FREQ2};
    std::vector<obsrec> obs(2 * ns);
    std::vector<double> y(2 * nf * 2 * ns, 0.0), e(3 * 2 * ns), azel(2 * 2 * ns),
        freq(nf * 2 * ns);
    int sat[ns], iu[ns], ir[ns];
    double posu[3];
    ecef2pos(rtk->x, posu);
    for (int j = 0; j < ns; j++) {
        sat[j] = sats[j], iu[j] = j, ir[j] = ns + j;
        obs[j].sat = obs[ns + j].sat = static_cast<uint8_t>(sats[j]);
        rtk->satstat[sats[j] - 1].sys = SYS_GPS;
        for (int r = 0; r < 2; r++) {
            const int rec = j + r * ns;
            azel[rec * 2] = az[j] * D2R;
            azel[1 + rec * 2] = el[j] * D2R;
            for (int k = 0; k < 3; k++) e[k + rec * 3] = 0.1 * (j + 1) + 0.01 * k;
            for (int q = 0; q < nf; q++) {
                freq[q + rec * nf] = fr[q];
                const double iq = r == 0 ? slant[j] * std::pow(FREQ1 / fr[q], 2) : 0.0;
                y[q + rec * 2 * nf] = 0.25 - iq;       // phase
                y[nf + q + rec * 2 * nf] = 0.25 + iq;  // code
            }
        }
        const double im = (ionmapf(posu, &azel[j * 2]) + ionmapf(pos, &azel[(ns + j) * 2])) / 2.0;
        rtk->x[ionidx(&rtk->opt, sats[j])] = slant[j] / im;
        // ambiguities started, one metre on each frequency: they cancel
        for (int q = 0; q < nf; q++) rtk->x[ambidx(&rtk->opt, sats[j], q)] = fr[q] / CLIGHT;
    }
    const int nmax = 2 * nf * ns + 2;
    std::vector<double> v(nmax), H(static_cast<size_t>(rtk->nx) * nmax), R(nmax * nmax);
    std::vector<int> vflg(nmax);
    const int nv = ddres(rtk, obs.data(), 0.0, rtk->x, nullptr, sat, y.data(), e.data(),
                         azel.data(), freq.data(), iu, ir, ns, v.data(), H.data(), R.data(),
                         vflg.data());
    EXPECT_EQ(nv, 2 * nf * (ns - 1)) << en.msgs();
    for (int r = 0; r < nv; r++) {
        EXPECT_NEAR(v[r], 0.0, 1e-9) << "row " << r << " flag " << std::hex << vflg[r];
        const int j = (vflg[r] >> 8) & 0xFF;
        const bool code = vflg[r] & 16;
        const double hj = H[ionidx(&rtk->opt, j) + static_cast<size_t>(r) * rtk->nx];
        // v = ... - (d_ref x_ref - d_j x_j): a larger delay of j raises a
        // phase residual's model and lowers a code residual's
        EXPECT_EQ(hj > 0.0, !code) << "row " << r;
    }
}

// A rover whose data carry 4 cm more zenith wet delay than the base's and
// a slant ionosphere of 0.15-0.7 m on L1 (the atmosphere of a longer
// baseline): static, with both estimated, the fixed solution lies on the
// true baseline, the two zenith delays differ by the 4 cm added and the
// ionosphere states, mapped to the slant, give the added delays' double
// differences; the same data without the estimates lie decimetres off.
TEST(RelPos, EstimatedAtmosphereRecoversTheAddedDelays) {
    for (bool est : {true, false}) {
        SCOPED_TRACE(est ? "estimated" : "models only");
        scene sc;
        sc.dzwd = 0.04;
        sc.ionv = 0.15;
        prcopt opt = rel_opt(PMODE_STATIC);
        if (est) {
            opt.ionoopt = IONOOPT_EST;
            opt.tropopt = TROPOPT_EST;
        }
        opt.stdinit[1] = 1.0;  // 0.5 m on the 5 km: the size of the delays added
        opt.prnoise[1] = 0.0;  // which do not change in the zenith
        engine en(opt);
        double rr[3];
        sc.rover(0.0, rr);
        for (int k = 0; k < 300; k++) ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base)) << k;
        const rtkctr* rtk = en.rtk.get();
        if (!est) {
            EXPECT_GT(dist3(rtk->sol.rr, rr), 0.1);
            continue;
        }
        ASSERT_EQ(rtk->sol.stat, SOLQ_FIX) << en.msgs();
        EXPECT_LT(dist3(rtk->sol.rr, rr), 0.01);
        const prcopt* o = &rtk->opt;
        EXPECT_NEAR(rtk->xfix[tropidx(o, 0)] - rtk->xfix[tropidx(o, 1)], 0.04, 0.01);

        double posu[3], posr[3];
        ecef2pos(rr, posu);
        ecef2pos(sc.base, posr);
        // double differences within each system, against its first satellite
        int ref[2] = {};
        double dref[2] = {}, tref[2] = {};
        for (int s : simnav::satellites(sc.nav.get())) {
            const double* azel = rtk->satstat[s - 1].azel;
            if (azel[1] < opt.elmask) continue;
            const int g = satsys(s, nullptr) == SYS_GPS ? 0 : 1;
            // the state is the delay mapped to the zenith by the mean of
            // the two receivers' mappings
            const double im = (ionmapf(posu, azel) + ionmapf(posr, azel)) / 2.0;
            const double est_s = rtk->xfix[ionidx(o, s)] * im;
            const double truth = sc.slantion(s, posu, azel);
            if (!ref[g]) {
                ref[g] = s, dref[g] = est_s, tref[g] = truth;
                continue;
            }
            EXPECT_NEAR(est_s - dref[g], truth - tref[g], 0.005) << s << "-" << ref[g];
        }
        EXPECT_NE(ref[0], 0);
        EXPECT_NE(ref[1], 0);
    }
}

// A satellite out of view for more than 120 epochs loses its ionosphere
// state (it returns with a fresh one), whether one frequency or two are
// processed; one out for a shorter time keeps it.
TEST(RelPos, IonosphereStateDroppedAfterLongOutage) {
    for (int nfreq : {1, 2}) {
        SCOPED_TRACE(nfreq);
        scene sc(SYS_GPS);
        prcopt opt = rel_opt(PMODE_KINEMA);
        opt.navsysbits = SYS_GPS;
        opt.nfreq = nfreq;
        opt.ionoopt = IONOOPT_EST;
        engine en(opt);
        const auto sats = simnav::satellites(sc.nav.get());
        ASSERT_GE(sats.size(), 6u);
        const int gone = sats[2];
        const int j = ionidx(&en.rtk->opt, gone);
        auto without = [&](double t) {
            std::vector<obsrec> all = sc.epoch(t), out;
            for (const obsrec& o : all) {
                if (o.sat != gone) out.push_back(o);
            }
            return out;
        };
        int k = 0;
        for (; k < 5; k++) ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base)) << k;
        ASSERT_NE(en.rtk->x[j], 0.0);
        for (; k < 5 + 60; k++) ASSERT_TRUE(en.step(without(k), sc.nav.get(), sc.base)) << k;
        EXPECT_NE(en.rtk->x[j], 0.0) << "60 epochs out";
        for (; k < 5 + 160; k++) ASSERT_TRUE(en.step(without(k), sc.nav.get(), sc.base)) << k;
        EXPECT_EQ(en.rtk->x[j], 0.0) << "160 epochs out";
    }
}

// Ionosphere-free combination: its double-differenced ambiguity (metres) is
// no whole number of anything, so no integer search may run on it (rounded
// to whole metres, a "fix" would carry up to half a metre per double
// difference): every epoch stays float with ratio 0, and the float solution
// converges on its own.
TEST(RelPos, IonosphereFreeCombinationIsNeverFixedToIntegers) {
    for (int armode : {ARMODE_CONT, ARMODE_FIXHOLD, ARMODE_INST}) {
        SCOPED_TRACE(armode);
        scene sc(SYS_GPS);
        sc.sigcode = 0.02;
        prcopt opt = rel_opt(PMODE_STATIC);
        opt.navsysbits = SYS_GPS;
        opt.ionoopt = IONOOPT_IFLC;
        opt.armode = armode;
        engine en(opt);
        double rr[3];
        sc.rover(0.0, rr);
        int fixed = 0, searched = 0;
        for (int k = 0; k < 60; k++) {
            ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base)) << k;
            const solrec& s = en.rtk->sol;
            EXPECT_EQ(s.stat, SOLQ_FLOAT) << k;
            if (s.stat == SOLQ_FIX) fixed++;
            if (s.ratio > 0.0f) searched++;
        }
        EXPECT_EQ(fixed, 0);
        EXPECT_EQ(searched, 0);
        EXPECT_EQ(en.msgs().find("ambiguity validation failed"), std::string::npos);
        if (armode != ARMODE_INST) {
            EXPECT_LT(dist3(en.rtk->sol.rr, rr), 0.2);
        }
    }
}

// Base residuals of a base epoch 0.5 s late, carried to the rover time along
// the line through the saved synchronous epoch 2 s earlier: with a base
// clock drifting linearly they equal the residuals of a base epoch at the
// rover time. The age stays 0.5 s; a saved epoch older than 2 maxage is not
// used.
TEST(RelPos, BaseResidualsInterpolatedToRoverTime) {
    for (double maxage : {30.0, 0.5}) {
        SCOPED_TRACE(maxage);
        scene sc;
        sc.sigcode = sc.sigphase = 0.0;
        prcopt opt = rel_opt(PMODE_KINEMA);
        opt.timeinterp = 1;
        opt.maxage = maxage;
        engine en(opt);
        rtkctr* rtk = en.rtk.get();
        for (int i = 0; i < 3; i++) rtk->basepos[i] = sc.base[i];
        const auto sats = simnav::satellites(sc.nav.get());
        const int n = static_cast<int>(sats.size()), nf = 2;

        auto base_epoch = [&](double t) {
            std::vector<obsrec> ob;
            double zero[3] = {};
            for (int s : sats) {
                ob.push_back(sc.observe(s, timeadd(simnav::epoch(), t), sc.base, zero,
                                        BASECLK + 0.8 * t, 2));
            }
            return ob;
        };
        auto resid = [&](const std::vector<obsrec>& ob) {
            std::vector<double> rs(6 * n), dts(2 * n), var(n), y(2 * nf * n), e(3 * n),
                azel(2 * n), freq(nf * n);
            std::vector<int> svh(n);
            satposs(ob[0].time, ob.data(), n, sc.nav.get(), EPHOPT_BRDC, rs.data(), dts.data(),
                    var.data(), svh.data());
            EXPECT_EQ(zdres(1, ob.data(), n, rs.data(), dts.data(), var.data(), svh.data(),
                            sc.nav.get(), sc.base, &rtk->opt, y.data(), e.data(), azel.data(),
                            freq.data()),
                      1);
            return y;
        };
        auto b0 = base_epoch(0.0);
        auto y0 = resid(b0);
        EXPECT_EQ(intpres(b0[0].time, b0.data(), n, sc.nav.get(), rtk, y0.data(), 0.0), 0.0);
        EXPECT_EQ(rtk->nsavedbase, n);
        rtk->epochcount = 1;

        auto b1 = base_epoch(1.5);
        auto y1 = resid(b1);
        const auto ylate = y1;
        const auto ynow = resid(base_epoch(2.0));
        gnsstime trov = timeadd(simnav::epoch(), 2.0);
        EXPECT_EQ(intpres(trov, b1.data(), n, sc.nav.get(), rtk, y1.data(), 0.5), 0.5);
        int nonzero = 0;
        for (size_t k = 0; k < y1.size(); k++) {
            if (ylate[k] == 0.0) continue;
            nonzero++;
            if (maxage > 1.0) {
                EXPECT_NEAR(y1[k], ynow[k], 1e-4) << k;
                EXPECT_GT(std::fabs(ylate[k] - ynow[k]), 0.3) << k;
            } else {
                EXPECT_EQ(y1[k], ylate[k]) << k;
            }
        }
        EXPECT_EQ(nonzero, 2 * nf * n);
    }
}

// An epoch whose base shares too few satellites for the update (two GPS
// and one Galileo: fewer than four double differences) keeps the rover's
// single point solution as it stands (what out-outsingle prints): its
// position, covariance and satellite count, not the filter's restart
// variance (1e6 m^2 in DGPS, 900 m^2 in kinematic mode without dynamics).
TEST(RelPos, FailedUpdateKeepsTheSinglePointSolution) {
    struct tc { int mode, nfreq; };
    for (tc c : {tc{PMODE_DGPS, 2}, tc{PMODE_KINEMA, 1}}) {
        SCOPED_TRACE(c.mode);
        scene sc;
        prcopt opt = rel_opt(c.mode);
        opt.nfreq = c.nfreq;
        engine en(opt);
        for (int k = 0; k < 4; k++) ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base));
        EXPECT_NE(en.rtk->sol.stat, SOLQ_SINGLE);

        std::vector<obsrec> all = sc.epoch(4), obs;
        const int nu = static_cast<int>(all.size()) / 2;
        obs.assign(all.begin(), all.begin() + nu);
        int ng = 0, ne = 0;
        for (int i = nu; i < static_cast<int>(all.size()); i++) {
            int sys = satsys(all[i].sat, nullptr);
            if ((sys == SYS_GPS && ng++ < 2) || (sys == SYS_GAL && ne++ < 1)) obs.push_back(all[i]);
        }
        solrec spp{};
        char msg[MAXPNTMSG];
        ASSERT_EQ(pntpos(obs.data(), nu, sc.nav.get(), &opt, &spp, nullptr, nullptr, msg), 1);
        ASSERT_TRUE(en.step(obs, sc.nav.get(), sc.base, nu));
        EXPECT_NE(en.msgs().find("not enough double-differenced residual"), std::string::npos);
        EXPECT_EQ(en.rtk->sol.stat, SOLQ_SINGLE);
        EXPECT_EQ(en.rtk->sol.ns, spp.ns);
        EXPECT_LT(dist3(en.rtk->sol.rr, spp.rr), 1e-6);
        for (int j = 0; j < 6; j++) EXPECT_FLOAT_EQ(en.rtk->sol.qr[j], spp.qr[j]) << j;
    }
}

// A phase whose frequency has no code at one receiver gets no ambiguity
// (phase minus code starts it), so its double differences cannot be formed:
// the highest GPS satellite without an L2 code at the rover is neither
// the L2 reference nor a partner. As the reference it made every GPS L2
// double difference an outlier (off by the whole ambiguity) epoch after
// epoch, and the rejections restarted the partners' L2 ambiguities.
TEST(RelPos, PhaseWithoutAmbiguityIsNoReference) {
    int hsat = 0, pairs = 0;
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        scene sc;
        engine en(rel_opt(PMODE_KINEMA));
        for (int k = 0; k < 30; k++) {
            std::vector<obsrec> obs = sc.epoch(k);
            const int nu = static_cast<int>(obs.size()) / 2;
            for (int i = 0; i < nu && drop; i++) {
                if (obs[i].sat == hsat) obs[i].pr[1] = 0.0;
            }
            ASSERT_TRUE(en.step(obs, sc.nav.get(), sc.base));
            double top = -1.0;
            for (int i = 0; i < nu && !drop; i++) {
                const double el = en.rtk->satstat[obs[i].sat - 1].azel[1];
                if (satsys(obs[i].sat, nullptr) == SYS_GPS && el > top) {
                    top = el;
                    hsat = obs[i].sat;
                }
            }
        }
        EXPECT_EQ(en.rtk->sol.stat, SOLQ_FIX);
        EXPECT_EQ(en.msgs().find("outlier"), std::string::npos) << en.msgs().substr(0, 300);
        for (int s : simnav::satellites(sc.nav.get())) {
            if (satsys(s, nullptr) != SYS_GPS || s == hsat) continue;
            EXPECT_GT(en.rtk->satstat[s - 1].lock[1], 0) << s;  // never restarted
        }
        if (!drop) pairs = en.rtk->arpairs;
        else EXPECT_EQ(en.rtk->arpairs, pairs - 1);  // the one L2 ambiguity it lacks
    }
}

// Kinematic without dynamics: the position started every epoch from the
// single point solution carries nothing of it into the float solution. Two
// runs on the same data, one with single point positions 21 m off, give
// the same float positions (the pre-fit limit of the phases is widened so
// that the distant start rejects none); they differed by 2.9 cm.
TEST(RelPos, KinematicFloatIndependentOfTheSinglePointStart) {
    scene sa, sb;
    sa.vel[0] = sb.vel[0] = 4.0;
    sa.vel[1] = sb.vel[1] = -2.5;
    prcopt opt = rel_opt(PMODE_KINEMA);
    opt.armode = ARMODE_OFF;
    opt.rejionno = 1000.0;
    engine ea(opt), eb(opt);
    eb.sppbias[0] = 12.0, eb.sppbias[1] = -8.0, eb.sppbias[2] = 15.0;
    for (int k = 0; k < 20; k++) {
        ASSERT_TRUE(ea.step(sa.epoch(k), sa.nav.get(), sa.base));
        ASSERT_TRUE(eb.step(sb.epoch(k), sb.nav.get(), sb.base));
        ASSERT_EQ(eb.rtk->sol.stat, SOLQ_FLOAT);
        EXPECT_LT(dist3(ea.rtk->sol.rr, eb.rtk->sol.rr), 1e-3) << k;
        // (the covariance does not depend on the start position, so only
        // its sign is checked: rounding gave negative variances)
        for (int j = 0; j < 3; j++) EXPECT_GT(eb.rtk->sol.qr[j], 0.0f) << k;
    }
    EXPECT_EQ(eb.msgs().find("outlier"), std::string::npos);
}

// The ambiguity status of a satellite (the "fix" field of the status file's
// $SAT records) tells whether its ambiguity is fixed in this epoch's
// solution: an attempt the ratio test turns down, or one skipped, leaves
// the candidates float (1), not fixed (2); a fixed epoch shows its fixed
// set as 2 (held ones 3). A held set whose next epochs try no resolution
// (the position-variance gate closed from epoch 24) is float there too.
TEST(RelPos, AmbiguityStatusFollowsTheSolution) {
    struct tc {
        const char* name;
        double ratio;  // threshold
        int armode;
        int skipfrom;  // first epoch with the resolution skipped (none: 99)
    };
    for (tc c : {tc{"rejected", 1e6, ARMODE_CONT, 99}, tc{"fixed", 3.0, ARMODE_CONT, 99},
                 tc{"held", 3.0, ARMODE_FIXHOLD, 99},
                 tc{"held then skipped", 3.0, ARMODE_FIXHOLD, 24}}) {
        SCOPED_TRACE(c.name);
        scene sc;
        prcopt opt = rel_opt(PMODE_KINEMA);
        opt.arthres[0] = c.ratio;
        opt.armode = c.armode;
        opt.arminfix = 3;  // held after three fixed epochs
        engine en(opt);
        int tried = 0, fixed = 0;
        bool washeld = false;
        for (int k = 0; k < 30; k++) {
            if (k == c.skipfrom) {
                ASSERT_TRUE(washeld);
                en.rtk->opt.arthres[1] = 0.0;  // every position variance is over it
            }
            ASSERT_TRUE(en.step(sc.epoch(k), sc.nav.get(), sc.base)) << k;
            const bool fix = en.rtk->sol.stat == SOLQ_FIX;
            if (en.rtk->sol.ratio > 0.0f) tried++;
            if (fix) fixed++;
            int n2 = 0, n3 = 0;
            for (int s = 0; s < MAXSAT; s++) {
                for (int f = 0; f < 2; f++) {
                    n2 += en.rtk->satstat[s].fixflag[f] == 2;
                    n3 += en.rtk->satstat[s].fixflag[f] == 3;
                }
            }
            washeld = washeld || (fix && n3 > 0);
            if (k >= c.skipfrom) {
                EXPECT_FALSE(fix) << k;
            }
            if (!fix) EXPECT_EQ(n2 + n3, 0) << k;
            else if (c.armode == ARMODE_FIXHOLD && en.rtk->held) EXPECT_GT(n3, 0) << k;
            else EXPECT_GT(n2, 0) << k;
        }
        EXPECT_GT(tried, 10);
        if (c.ratio > 100.0) EXPECT_EQ(fixed, 0);
        else EXPECT_GT(fixed, 10);
    }
}
