// Epoch processing on synthetic constellations: the single point solution
// and satellite status, the split of rover and base records, failures, the
// static-start restart after a gap, the moving base's position and age,
// and DGPS, kinematic and PPP epochs against the true positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/pntpos.h"
#include "engine/rtkpos.h"
#include "engine/rtkstate.h"
#include "simnav.h"
#include "engine/solstat.h"
#include "tmpdir_fixture.h"

namespace {

double dist3(const double* a, const double* b) {
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) +
                     std::pow(a[2] - b[2], 2));
}

// Rover at the simulated site with the given clock; base 600 m away.
simnav::receiver receiver_at(const double* rr, double clk) {
    simnav::receiver r{};
    for (int i = 0; i < 3; i++) r.rr[i] = rr[i];
    r.clk[0] = clk;
    return r;
}
// Base 500 m north and 300 m east of the rover at the same height.
const std::vector<double> RB = [] {
    double pos[3], r[3];
    ecef2pos(simnav::RR, pos);
    pos[0] += 500.0 / RE_WGS84;
    pos[1] += 300.0 / (RE_WGS84 * std::cos(pos[0]));
    pos2ecef(pos, r);
    return std::vector<double>(r, r + 3);
}();

struct Scene {
    std::unique_ptr<navset> nav;
    simnav::receiver rover = receiver_at(simnav::RR, 0.0);
    simnav::receiver base = receiver_at(RB.data(), 0.0);
    simnav::model model{true, true, false};  // as the relative modes' single point model
    bool phases = false;

    explicit Scene(int sys = SYS_GPS | SYS_GAL) {
        nav = simnav::constellation(sys, simnav::epoch(), simnav::RR, 15.0 * D2R);
    }
    // Records of one receiver at tobs; with phases, the code in cycles plus
    // an integer ambiguity of the satellite and receiver.
    std::vector<obsrec> records(const simnav::receiver& r, gnsstime tobs, int rcv) const {
        std::vector<obsrec> obs = simnav::observe_all(nav.get(), tobs, r, model);
        for (obsrec& o : obs) {
            o.rcv = static_cast<uint8_t>(rcv);
            if (!phases) continue;
            for (int f = 0; f < 2; f++) {
                if (!o.code[f]) continue;
                double lam = CLIGHT / sat2freq(o.sat, o.code[f], nav.get());
                o.cp[f] = o.pr[f] / lam + (rcv == 1 ? 7.0 : -3.0) * o.sat + 11.0 * f;
            }
        }
        return obs;
    }
    // Rover records at t, then base records at t + dtbase.
    std::vector<obsrec> epoch(double t, bool withbase, double dtbase = 0.0) const {
        gnsstime t0 = timeadd(simnav::epoch(), t);
        std::vector<obsrec> obs = records(rover, t0, 1);
        if (withbase) {
            std::vector<obsrec> b = records(base, timeadd(t0, dtbase), 2);
            obs.insert(obs.end(), b.begin(), b.end());
        }
        return obs;
    }
};

prcopt options(int posmode) {
    prcopt o = prcopt_default;
    o.posmode = posmode;
    o.navsysbits = SYS_GPS | SYS_GAL;
    o.elmask = 15.0 * D2R;
    o.ionoopt = IONOOPT_BRDC;
    o.tropopt = TROPOPT_SAAS;
    o.nfreq = 1;
    o.dynamics = 0;
    o.ant2postype = POSOPT_XYZ;
    for (int i = 0; i < 3; i++) o.basexyz[i] = RB[i];
    return o;
}

struct Engine {
    std::unique_ptr<rtkctr> rtk = std::make_unique<rtkctr>();
    explicit Engine(const prcopt& o) { rtkinit(rtk.get(), &o); }
    ~Engine() { rtkfree(rtk.get()); }
    int run(const std::vector<obsrec>& obs, const navset* nav) {
        return rtkpos(rtk.get(), obs.data(), static_cast<int>(obs.size()), nav);
    }
    std::string msg() const { return std::string(rtk->msgbuf, rtk->msglen); }
};

}  // namespace

// Single mode: the solution is the truth and every satellite of the rover
// records is marked used with its azimuth/elevation. Of records from
// receivers 1..1, 2..2, 1 only the leading rover group counts.
TEST(RtkPos, SingleModeSolutionAndSatelliteStatus) {
    Scene sc;
    sc.rover.clk[0] = 31234.5;
    std::vector<obsrec> obs = sc.epoch(0.0, true);
    const int nsat = static_cast<int>(obs.size()) / 2;
    ASSERT_GE(nsat, 8);
    // the last rover record moves behind the base records
    obsrec last = obs[nsat - 1];
    obs.erase(obs.begin() + nsat - 1);
    obs.push_back(last);

    Engine e(options(PMODE_SINGLE));
    ASSERT_EQ(e.run(obs, sc.nav.get()), 1) << e.msg();
    const solrec& sol = e.rtk->sol;
    EXPECT_EQ(sol.stat, SOLQ_SINGLE);
    EXPECT_LT(dist3(sol.rr, simnav::RR), 1e-3);
    EXPECT_NEAR(sol.dtr[0] * CLIGHT, 31234.5, 1e-3);
    EXPECT_NEAR(timediff(sol.time, obs[0].time), -31234.5 / CLIGHT, 1e-9);
    EXPECT_EQ(sol.ns, nsat - 1);
    for (int i = 0; i < nsat; i++) {
        int sat = obs[i < nsat - 1 ? i : obs.size() - 1].sat;
        const satstatrec& ss = e.rtk->satstat[sat - 1];
        SCOPED_TRACE(sat);
        if (i == nsat - 1) {
            EXPECT_FALSE(ss.spvalid);  // the trailing rover record is not used
            continue;
        }
        EXPECT_TRUE(ss.spvalid);
        EXPECT_NEAR(ss.azel[1], simnav::elevation(sc.nav.get(), sat, obs[i].time, simnav::RR),
                    1e-4);
    }
    EXPECT_EQ(e.rtk->epochcount, 0);
}

// A rover epoch that cannot be solved: 0 with dynamics off, 1 with it in a
// relative mode (the epoch goes on) and in single mode never beyond the
// single point step. Missing base records leave status none unless the
// single solution is to be output.
TEST(RtkPos, FailuresAndMissingBase) {
    Scene sc;
    std::vector<obsrec> three = sc.epoch(0.0, false);
    three.resize(3);
    struct Case {
        int posmode, dynamics;
        int ret;
    };
    for (const Case& c : {Case{PMODE_SINGLE, 0, 0}, Case{PMODE_KINEMA, 0, 0},
                          Case{PMODE_DGPS, 1, 1}}) {
        prcopt o = options(c.posmode);
        o.dynamics = c.dynamics;
        Engine e(o);
        EXPECT_EQ(e.run(three, sc.nav.get()), c.ret) << c.posmode;
        EXPECT_NE(e.msg().find("point pos error ("), std::string::npos) << e.msg();
        EXPECT_EQ(e.rtk->sol.stat, SOLQ_NONE);
    }
    std::vector<obsrec> rover = sc.epoch(0.0, false);
    for (int outsingle : {0, 1}) {
        prcopt o = options(PMODE_KINEMA);
        o.outsingle = outsingle;
        Engine e(o);
        EXPECT_EQ(e.run(rover, sc.nav.get()), 1);
        EXPECT_NE(e.msg().find("no base station observation data for rtk"), std::string::npos);
        EXPECT_EQ(e.rtk->sol.stat, outsingle ? SOLQ_SINGLE : SOLQ_NONE);
        EXPECT_EQ(e.rtk->epochcount, 0);
    }
}

// An epoch whose rover records were all deselected (only base records
// reach the engine) fails whatever the dynamics: the solution keeps the
// previous epoch's time, and the time mark of that epoch must not come
// with it a second time.
TEST(RtkPos, EpochWithoutRoverRecordsFailsWithoutTheLastMark) {
    Scene sc;
    for (int dynamics : {0, 1}) {
        prcopt o = options(PMODE_DGPS);
        o.dynamics = dynamics;
        Engine e(o);
        std::vector<obsrec> first = sc.epoch(0.0, true);
        const gnsstime mark = timeadd(simnav::epoch(), -0.5);
        for (obsrec& r : first) {
            if (r.rcv == 1) r.eventime = mark;
        }
        ASSERT_EQ(e.run(first, sc.nav.get()), 1) << dynamics;
        ASSERT_EQ(e.rtk->sol.eventime.time, mark.time);
        const gnsstime t1 = e.rtk->sol.time;

        std::vector<obsrec> baseonly = sc.epoch(1.0, true);
        baseonly.erase(std::remove_if(baseonly.begin(), baseonly.end(),
                                      [](const obsrec& r) { return r.rcv == 1; }),
                       baseonly.end());
        ASSERT_FALSE(baseonly.empty());
        EXPECT_EQ(e.run(baseonly, sc.nav.get()), 0) << dynamics;
        EXPECT_EQ(e.rtk->sol.eventime.time, 0) << dynamics;
        EXPECT_EQ(e.rtk->sol.eventime.sec, 0.0) << dynamics;
        EXPECT_EQ(e.rtk->sol.stat, SOLQ_NONE);
        EXPECT_EQ(timediff(e.rtk->sol.time, t1), 0.0);  // no time of its own

        // the next full epoch is processed as usual
        EXPECT_EQ(e.run(sc.epoch(2.0, true), sc.nav.get()), 1) << dynamics;
        EXPECT_EQ(e.rtk->sol.stat, SOLQ_DGPS) << dynamics;
    }
}

// Static-start: a gap of more than 300 s (by the solution times) sets the
// mode back to static-start and restarts the position block from the
// single point position; 300 s exactly, a run begun in another mode and a
// first epoch do not.
TEST(RtkPos, StaticStartRestartAfterGap) {
    Scene sc;
    std::vector<obsrec> rover = sc.epoch(0.0, false);
    struct Case {
        int initmode;
        double gap;  // 0: no previous solution
        bool restart;
    };
    const Case cases[] = {
        {PMODE_STATIC_START, 300.001, true}, {PMODE_STATIC_START, -300.5, true},
        {PMODE_STATIC_START, 300.0, false},  {PMODE_KINEMA, 400.0, false},
        {PMODE_STATIC_START, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        prcopt o = options(c.initmode);
        o.dynamics = 1;
        Engine e(o);
        rtkctr* rtk = e.rtk.get();
        // the solution time of this epoch, for a previous time exactly gap before it
        solrec ref = rtk->sol;
        char msg[MAXPNTMSG];
        ASSERT_EQ(pntpos(rover.data(), (int)rover.size(), sc.nav.get(), &rtk->opt, &ref, nullptr,
                         nullptr, msg), 1);
        if (c.gap != 0.0) {
            rtk->sol.time.time = ref.time.time - static_cast<int64_t>(std::floor(c.gap));
            rtk->sol.time.sec = ref.time.sec - (c.gap - std::floor(c.gap));
        }
        rtk->opt.posmode = PMODE_KINEMA;  // as after leaving static-start
        const int nx = rtk->nx;
        for (int i = 0; i < 9; i++) rtk->x[i] = 5.0, rtk->P[i + 1 * nx] = rtk->P[1 + i * nx] = 7.0;
        rtk->tt = 0.0;

        ASSERT_EQ(e.run(rover, sc.nav.get()), 1);
        EXPECT_NEAR(rtk->tt, c.gap, 1e-9);
        EXPECT_EQ(rtk->opt.posmode, c.restart ? PMODE_STATIC_START : PMODE_KINEMA);
        for (int i = 0; i < 9; i++) {
            double x = c.restart ? (i < 3 ? rtk->sol.rr[i] : 1e-6) : 5.0;
            double var = c.restart ? (i < 3 ? 900.0 : 100.0) : (i == 1 ? 7.0 : 0.0);
            EXPECT_DOUBLE_EQ(rtk->x[i], x) << i;
            EXPECT_DOUBLE_EQ(rtk->P[i + i * nx], var) << i;
            if (i != 1) {
                EXPECT_EQ(rtk->P[i + 1 * nx], c.restart ? 0.0 : 7.0) << i;
            }
        }
    }
}

// Moving base: the first base position is the base's single point
// solution, later ones move 5 % towards each new one; the base age is
// limited to min(maxage, 1.05 s); a base that cannot be positioned ends the
// epoch.
TEST(RtkPos, MovingBasePositionAndAge) {
    Scene sc;
    prcopt o = options(PMODE_MOVEB);
    {
        Engine e(o);
        ASSERT_EQ(e.run(sc.epoch(0.0, true), sc.nav.get()), 1) << e.msg();
        EXPECT_LT(dist3(e.rtk->basepos, RB.data()), 1e-3);
        EXPECT_EQ(e.rtk->epochcount, 1);
        double moved[3] = {RB[0] + 100.0, RB[1], RB[2]};
        for (int i = 0; i < 3; i++) e.rtk->basepos[i] = moved[i], e.rtk->basepos[i + 3] = 1.0;
        ASSERT_EQ(e.run(sc.epoch(1.0, true), sc.nav.get()), 1) << e.msg();
        double expect[3] = {RB[0] + 95.0, RB[1], RB[2]};
        EXPECT_LT(dist3(e.rtk->basepos, expect), 1e-3);
        for (int i = 3; i < 6; i++) EXPECT_EQ(e.rtk->basepos[i], 0.0);
    }
    struct Case {
        double maxage, dt;
        int ret;
    };
    for (const Case& c : {Case{30.0, -1.05, 1}, Case{30.0, -1.06, 0}, Case{30.0, 1.06, 0},
                          Case{0.5, -0.6, 0}, Case{0.5, -0.5, 1}}) {
        SCOPED_TRACE(c.dt);
        o.maxage = c.maxage;
        Engine e(o);
        EXPECT_EQ(e.run(sc.epoch(0.0, true, c.dt), sc.nav.get()), c.ret);
        EXPECT_NEAR(e.rtk->sol.age, -c.dt, 1e-6);
        EXPECT_EQ(e.msg().find("time sync error for moving-base") != std::string::npos,
                  c.ret == 0) << e.msg();
        EXPECT_EQ(e.rtk->epochcount, c.ret);
    }
    std::vector<obsrec> obs = sc.epoch(0.0, false);
    std::vector<obsrec> b = sc.records(sc.base, obs[0].time, 2);
    obs.insert(obs.end(), b.begin(), b.begin() + 3);
    Engine e(o);
    EXPECT_EQ(e.run(obs, sc.nav.get()), 0);
    EXPECT_NE(e.msg().find("base station position error ("), std::string::npos) << e.msg();
    EXPECT_EQ(e.rtk->epochcount, 0);
}

// Base solutions 5 s apart (a common logging interval) are smoothed like
// those 1 s apart: their times carry the base receiver's clock offset, so
// their difference is 5 s give or take a few ns, and the start-again after a
// gap in the base's solutions came and went with the sign of the clock's
// change (set E, 5 s epochs: 119 of 120 base positions taken as new, 3
// fixed baselines 5-13 cm off). A start-again puts the base where its single
// point solution is (0 m), smoothing moves it 5 % of the way.
TEST(RtkPos, MovingBaseSmoothsBaseEpochsFiveSecondsApart) {
    for (double clk : {30.0, -30.0}) {  // m: 0.1 us either way
        SCOPED_TRACE(clk);
        Scene sc;
        Engine e(options(PMODE_MOVEB));
        ASSERT_EQ(e.run(sc.epoch(0.0, true), sc.nav.get()), 1) << e.msg();
        for (int i = 0; i < 3; i++) e.rtk->basepos[i] = RB[i] + (i == 0 ? 100.0 : 0.0);
        sc.base.clk[0] = clk;
        ASSERT_EQ(e.run(sc.epoch(5.0, true), sc.nav.get()), 1) << e.msg();
        const double expect[3] = {RB[0] + 95.0, RB[1], RB[2]};
        EXPECT_LT(dist3(e.rtk->basepos, expect), 1e-2);
    }
}

// Moving base that moves: the smoothed base position is carried along by
// the base's Doppler velocity, so after 30 s at 10 m/s it is where the base
// is, not some 150 m behind it (blending the positions alone lags by
// v (1 - 0.05) / 0.05). A base without Doppler is blended as before.
TEST(RtkPos, MovingBaseFollowsAMovingBase) {
    double pos[3], east[3], v[3];
    ecef2pos(RB.data(), pos);
    const double enu[3] = {10.0, 0.0, 0.0};
    enu2ecef(pos, enu, v);
    for (int i = 0; i < 3; i++) east[i] = v[i];
    for (bool doppler : {true, false}) {
        SCOPED_TRACE(doppler);
        Scene sc;
        prcopt o = options(PMODE_MOVEB);
        Engine e(o);
        double rb[3] = {};
        for (int k = 0; k <= 30; k++) {
            for (int i = 0; i < 3; i++) {
                rb[i] = RB[i] + east[i] * k;
                sc.base.rr[i] = rb[i];
                sc.base.vr[i] = east[i];
            }
            std::vector<obsrec> obs = sc.epoch(k, true);
            if (!doppler) {
                for (obsrec& r : obs) {
                    if (r.rcv == 2) r.dop[0] = r.dop[1] = 0.0f;
                }
            }
            ASSERT_EQ(e.run(obs, sc.nav.get()), 1) << e.msg();
        }
        // without the velocity: 190 m x (1 - 0.95^30) behind
        const double lag = 190.0 * (1.0 - std::pow(0.95, 30));
        if (doppler) EXPECT_LT(dist3(e.rtk->basepos, rb), 0.01);
        else EXPECT_NEAR(dist3(e.rtk->basepos, rb), lag, 1.0);
    }
}

// Moving base with dynamics: the rover's velocity is its own, not the one
// relative to the base, both for a rover that stands while the base drives
// past at 10 m/s and for one that drives along with the base.
TEST(RtkPos, MovingBaseRoverVelocity) {
    double pos[3], v[3];
    ecef2pos(RB.data(), pos);
    const double enu[3] = {10.0, 0.0, 0.0};
    enu2ecef(pos, enu, v);
    for (bool along : {false, true}) {
        SCOPED_TRACE(along);
        Scene sc;
        prcopt o = options(PMODE_MOVEB);
        o.dynamics = 1;
        Engine e(o);
        for (int k = 0; k <= 30; k++) {
            for (int i = 0; i < 3; i++) {
                sc.base.rr[i] = RB[i] + v[i] * k;
                sc.base.vr[i] = v[i];
                sc.rover.rr[i] = simnav::RR[i] + (along ? v[i] * k : 0.0);
                sc.rover.vr[i] = along ? v[i] : 0.0;
            }
            ASSERT_EQ(e.run(sc.epoch(k, true), sc.nav.get()), 1) << e.msg();
            if (k == 0) continue;
            double dv[3];
            for (int i = 0; i < 3; i++) dv[i] = e.rtk->sol.rr[i + 3] - sc.rover.vr[i];
            EXPECT_LT(std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]), k < 5 ? 1.0 : 0.05)
                << k;
        }
    }
}

// Moving base after a gap of more than 5 s in the base's solutions: the
// base position starts again from the single point solution, and the
// rover's state moves with it as it does between base epochs, so that the
// baseline the filter holds stays. Here the smoothed base position (and
// with it the rover's state) is a few dm off the exact single point
// solution before each of ten 6 s gaps: the rover's state stayed where it
// was, and the filter, with dynamics, read the base's jumps as motion of
// the static rover (0.7 m/s after ten gaps, baselines 7 mm off and
// growing; on the Galway pair, base epochs 4-6 s apart, fixed baselines up
// to 22 cm off with 1 cm stated). Truth: a static rover 500 m south and
// 300 m west of the base.
TEST(RtkPos, MovingBaseBaselineHeldOverAGapInTheBaseSolutions) {
    Scene sc;
    sc.phases = true;
    prcopt o = options(PMODE_MOVEB);
    o.dynamics = 1;
    Engine e(o);
    for (int k = 0; k < 300; k++) ASSERT_EQ(e.run(sc.epoch(k, true), sc.nav.get()), 1) << e.msg();
    ASSERT_EQ(e.rtk->sol.stat, SOLQ_FIX) << e.msg();
    double pos[3], truth[3];
    ecef2pos(RB.data(), pos);
    for (int i = 0; i < 3; i++) truth[i] = simnav::RR[i] - RB[i];
    for (int g = 0; g < 10; g++) {
        SCOPED_TRACE(g);
        double enu[3] = {0.3 * (g % 3 - 1), g % 2 ? 0.2 : -0.2, 0.4 * (g % 4 - 1.5)}, d[3];
        enu2ecef(pos, enu, d);
        for (int i = 0; i < 3; i++) e.rtk->basepos[i] += d[i], e.rtk->x[i] += d[i];
        ASSERT_EQ(e.run(sc.epoch(306 + 6 * g, true), sc.nav.get()), 1) << e.msg();
        EXPECT_EQ(e.rtk->sol.stat, SOLQ_FIX);
        double bl[3];
        for (int i = 0; i < 3; i++) bl[i] = e.rtk->sol.rr[i] - e.rtk->basepos[i];
        EXPECT_LT(dist3(bl, truth), 0.003);
        const double zero[3] = {};
        EXPECT_LT(dist3(e.rtk->sol.rr + 3, zero), 0.01);  // m/s
    }
}

// Moving base that brakes during a gap in its solutions: driving east at
// 20 m/s up to 120 s, then no epoch for 20 s while it slows evenly to a
// stop, 200 m on (the mean of 20 and 0 m/s over 20 s). Over the gap the
// rover's state moves by the base's jump less its travel; reckoned with the
// velocity at the end of the gap alone (0 m/s) that travel was nothing, and
// the static rover's state was carried the whole 200 m (a 200 m error, then
// 19 m/s). Truth: the static rover of the scene, fixed.
TEST(RtkPos, MovingBaseBrakingOverAGapInTheBaseSolutions) {
    Scene sc;
    sc.phases = true;
    prcopt o = options(PMODE_MOVEB);
    o.dynamics = 1;
    Engine e(o);
    double pos[3], v[3];
    ecef2pos(RB.data(), pos);
    const double enu[3] = {20.0, 0.0, 0.0};
    enu2ecef(pos, enu, v);
    auto at = [&](int k, double along, double speed) {
        for (int i = 0; i < 3; i++) {
            sc.base.rr[i] = RB[i] + v[i] * along;
            sc.base.vr[i] = v[i] * speed;
        }
        return e.run(sc.epoch(k, true), sc.nav.get());
    };
    for (int k = 0; k <= 120; k++) ASSERT_EQ(at(k, k, 1.0), 1) << e.msg();
    ASSERT_EQ(e.rtk->sol.stat, SOLQ_FIX) << e.msg();
    for (int k = 140; k < 150; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(at(k, 130.0, 0.0), 1) << e.msg();
        EXPECT_LT(dist3(e.rtk->sol.rr, simnav::RR), 0.01);
        const double zero[3] = {};
        EXPECT_LT(dist3(e.rtk->sol.rr + 3, zero), 0.05);  // m/s
    }
}

// Relative and PPP modes on closed-loop data reach the true rover
// position: DGPS from the codes, kinematic (with dynamics) from codes and
// carrier phases with integer ambiguities (fixed), PPP on dual-frequency
// codes and phases.
TEST(RtkPos, RelativeAndPppModesReachTruth) {
    struct Case {
        const char* name;
        int posmode, nfreq, ionoopt, dynamics;
        bool phases, dual;
        int epochs, stat;
        double tol;  // m
    };
    const Case cases[] = {
        {"DGPS", PMODE_DGPS, 1, IONOOPT_OFF, 0, false, false, 1, SOLQ_DGPS, 0.01},
        {"kinematic", PMODE_KINEMA, 1, IONOOPT_OFF, 1, true, false, 20, SOLQ_FIX, 0.01},
        {"PPP", PMODE_PPP_KINEMA, 2, IONOOPT_IFLC, 0, true, true, 30, SOLQ_PPP, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene sc;
        sc.phases = c.phases;
        sc.model.dualfreq = c.dual;
        prcopt o = options(c.posmode);
        o.nfreq = c.nfreq;
        o.ionoopt = c.ionoopt;
        o.dynamics = c.dynamics;
        Engine e(o);
        for (int k = 0; k < c.epochs; k++) {
            ASSERT_EQ(e.run(sc.epoch(k, c.posmode < PMODE_PPP_KINEMA), sc.nav.get()), 1);
        }
        EXPECT_EQ(e.rtk->sol.stat, c.stat) << e.msg();
        EXPECT_LT(dist3(e.rtk->sol.rr, simnav::RR), c.tol);
        EXPECT_EQ(e.rtk->epochcount, c.posmode < PMODE_PPP_KINEMA ? c.epochs : 0);
    }
}

class RtkPosStat : public TmpDirTest {
protected:
    void TearDown() override {
        rtkclosestat();
        TmpDirTest::TearDown();
    }
};

// Status records: none for a refused moving-base epoch (even with the
// single solution kept), one block for an epoch without base records.
TEST_F(RtkPosStat, StatusRecordsOfAnEpoch) {
    Scene sc;
    std::string p = path("run.stat");
    ASSERT_EQ(rtkopenstat(p.c_str(), 1), 1);
    prcopt o = options(PMODE_MOVEB);
    o.outsingle = 1;
    {
        Engine e(o);
        EXPECT_EQ(e.run(sc.epoch(0.0, true, -1.5), sc.nav.get()), 0);
        EXPECT_EQ(e.rtk->sol.stat, SOLQ_SINGLE);
    }
    o.posmode = PMODE_KINEMA;
    Engine e(o);
    EXPECT_EQ(e.run(sc.epoch(0.0, false), sc.nav.get()), 1);
    rtkclosestat();
    int week;
    double tow = time2gpst(e.rtk->sol.time, &week);
    char head[64];
    snprintf(head, sizeof(head), "$POS,%d,%.3f,5,", week, tow);
    std::ifstream f(p);
    std::stringstream text;
    text << f.rdbuf();
    std::string s = text.str();
    EXPECT_EQ(s.rfind(head, 0), 0u) << s;
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3) << s;
}
