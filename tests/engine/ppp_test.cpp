// Precise point positioning: closed loop on a synthetic constellation with
// precise orbits, wind-up and eclipse geometry by hand, the measurement
// corrections and the time update's special cases.
#include "engine/ppp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "orbit/antenna.h"
#include "orbit/codebias.h"
#include "orbit/ephemeris.h"
#include "orbit/ephsel.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "orbit/models.h"
#include "core/paths.h"
#include "engine/pntpos.h"
#include "orbit/precise.h"
#include "rinex/rinex_file.h"
#include "orbit/satpos.h"
#include "core/setutil.h"
#include "simnav.h"
#include "core/strutil.h"
#include "orbit/sunmoon.h"
#include "testutil.h"

namespace {

// Engine state on the heap (the record is large).
struct Engine {
    std::unique_ptr<rtkctr> rtk = std::make_unique<rtkctr>();
    explicit Engine(const prcopt& opt) { rtkinit(rtk.get(), &opt); }
    ~Engine() { rtkfree(rtk.get()); }
};

// Deterministic noise: sum of 12 uniforms minus 6 (unit variance).
struct Noise {
    uint64_t s = 12345;
    double uniform() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
    double gauss() {
        double g = -6.0;
        for (int i = 0; i < 12; i++) g += uniform();
        return g;
    }
};

// Precise orbit epochs (every 300 s) from the broadcast records, clocks
// without the relativity term (the precise model adds it). A clock of
// exactly 0 is one the product left out, so a satellite whose broadcast
// clock reads 0 gets 1 ps.
void fill_peph(navset* nav, gnsstime t0, double t1, double t2) {
    for (double dt = t1; dt <= t2; dt += 300.0) {
        pephrec p{};
        p.time = timeadd(t0, dt);
        for (const ephrec& e : nav->eph) {
            double rs[6], dts[2], var;
            eph2pos(p.time, &e, rs, dts, &var);
            for (int k = 0; k < 3; k++) p.pos[e.sat - 1][k] = rs[k];
            const double clk = eph2clk(p.time, &e);
            p.pos[e.sat - 1][3] = clk != 0.0 ? clk : 1e-12;
        }
        p.index = 0;
        nav->peph.push_back(p);
    }
}

struct Truth {
    double rr[3];
    double clk;      // GPS receiver clock (m)
    double isb_gal;  // Galileo offset (m)
    double ztd;      // zenith total delay (m)
};

// Dual-frequency code and phase of every satellite of nav above 5 deg, as
// the precise orbit model sees them: range, clocks, troposphere of the
// estimated-delay model, a slant ionosphere of opposite sign on code and
// phase (2.5 m at the zenith mapped, or with brdcion the broadcast model's
// delay), a receiver code bias bias2 on the second frequency's codes,
// constant ambiguities and white noise.
std::vector<obsrec> simulate(const navset* nav, gnsstime t, const Truth& tr, Noise* noise,
                             double sigc, double sigl, bool brdcion = false,
                             double bias2 = 0.0) {
    std::vector<obsrec> obs;
    double pos[3];
    ecef2pos(tr.rr, pos);
    for (int sat : simnav::satellites(nav)) {
        const int sys = satsys(sat, nullptr);
        obsrec o{};
        o.time = t;
        o.sat = static_cast<uint8_t>(sat);
        o.rcv = 1;
        o.code[0] = CODE_L1C;
        o.code[1] = simnav::code1(sys);
        double clk = tr.clk + (sys == SYS_GAL ? tr.isb_gal : 0.0);
        double pr = 2.2e7, rs[6], dts[2], var, e[3], azel[2] = {0, 0}, geo = 0.0;
        int svh;
        bool ok = true;
        for (int it = 0; it < 6 && ok; it++) {
            gnsstime tx = timeadd(t, -pr / CLIGHT);
            double dt;
            ok = ephclk(tx, t, sat, nav, &dt) &&
                 satpos(timeadd(tx, -dt), t, sat, EPHOPT_PREC, nav, rs, dts, &var, &svh);
            if (!ok) break;
            geo = geodist(rs, tr.rr, e);
            satazel(pos, e, azel);
            pr = geo + clk - CLIGHT * dts[0];
        }
        if (!ok || azel[1] < 5.0 * D2R) continue;
        const double zen[2] = {0.0, PI / 2.0};
        double zhd = tropmodel(t, pos, zen, 0.0), mw;
        double mh = tropmapf(t, pos, azel, &mw);
        double trp = mh * zhd + mw * (tr.ztd - zhd);
        // L1 slant delay (m)
        double ion1 = brdcion ? ionmodel(t, nav->ion_gps, pos, azel) : 2.5 * ionmapf(pos, azel);
        double f1 = sat2freq(sat, o.code[0], nav);
        for (int f = 0; f < 2; f++) {
            double fr = sat2freq(sat, o.code[f], nav), lam = CLIGHT / fr;
            double ion = ion1 * (f1 / fr) * (f1 / fr);
            double amb = (sat * 7 % 23 - 11 + 0.37 * f) * lam;  // not whole cycles
            o.pr[f] = pr + trp + ion + (f == 1 ? bias2 : 0.0) + sigc * noise->gauss();
            o.cp[f] = (pr + trp - ion + amb + sigl * noise->gauss()) / lam;
            o.snr[f] = 45000;
        }
        obs.push_back(o);
    }
    return obs;
}

prcopt ppp_options() {
    prcopt opt = prcopt_default;
    opt.posmode = PMODE_PPP_STATIC;
    opt.nfreq = 2;
    opt.navsysbits = SYS_GPS | SYS_GAL;
    opt.elmask = 10.0 * D2R;
    opt.sateph = EPHOPT_PREC;
    opt.ionoopt = IONOOPT_IFLC;
    opt.tropopt = TROPOPT_EST;
    opt.dynamics = 0;
    opt.armode = ARMODE_OFF;
    return opt;
}

// One epoch through the engine with a single point solution standing in
// for the one rtkpos computes (a few metres off the truth).
void run_epoch(rtkctr* rtk, const std::vector<obsrec>& obs, const navset* nav,
               const Truth& tr, double tt) {
    rtk->tt = tt;
    rtk->sol.time = obs[0].time;
    const double err[3] = {3.1, -2.4, 4.2};
    for (int k = 0; k < 3; k++) rtk->sol.rr[k] = tr.rr[k] + err[k];
    for (int k = 3; k < 6; k++) rtk->sol.rr[k] = 0.0;
    rtk->sol.dtr[0] = (tr.clk + 2.5) / CLIGHT;
    rtk->sol.dtr[2] = tr.isb_gal / CLIGHT;
    rtk->sol.stat = SOLQ_SINGLE;
    // satellite status as the single point solution leaves it: used, with
    // its azimuth and elevation
    const int n = static_cast<int>(obs.size());
    std::vector<double> rs(6 * n), dts(2 * n), var(n);
    std::vector<int> svh(n);
    satposs(obs[0].time, obs.data(), n, nav, EPHOPT_PREC, rs.data(), dts.data(), var.data(),
            svh.data());
    double pos[3], e[3];
    ecef2pos(rtk->sol.rr, pos);
    for (int i = 0; i < n; i++) {
        satstatrec* ss = &rtk->satstat[obs[i].sat - 1];
        ss->spvalid = 1;
        geodist(&rs[6 * i], rtk->sol.rr, e);
        satazel(pos, e, ss->azel);
    }
    pppos(rtk, obs.data(), static_cast<int>(obs.size()), nav);
}

struct Scenario {
    std::unique_ptr<navset> nav;
    gnsstime t0;
    Truth tr;
};

Scenario scenario() {
    Scenario s;
    s.t0 = simnav::epoch();
    s.nav = simnav::constellation(SYS_GPS | SYS_GAL, s.t0, simnav::RR, 0.0);
    fill_peph(s.nav.get(), s.t0, -3600.0, 7200.0);
    for (int k = 0; k < 3; k++) s.tr.rr[k] = simnav::RR[k];
    s.tr.clk = 12345.678;
    s.tr.isb_gal = 1.3;
    s.tr.ztd = 2.4517;
    return s;
}

}  // namespace

// Float PPP, static, 90 minutes at 30 s: the position converges to the truth
// and the zenith delay state to the injected delay, ionosphere-free exactly
// without noise and to the centimetre with 0.2 m code and 2 mm phase noise,
// and with estimated slant ionosphere (uncombined phases and codes) exactly
// without noise, and on one frequency with the broadcast ionosphere (the
// delay the data hold: code P = rho + I, phase L = rho - I + N) exactly too;
// every satellite above the mask keeps its phase (an ambiguity started off
// by twice the ionosphere, L - P instead of L - P + 2 I, would be rejected
// for good).
TEST(PppClosedLoop, StaticConvergesToTruthAndZenithDelay) {
    struct Case { int ionoopt, nfreq; double sigc, sigl, tolpos, tolztd, tolclk; };
    const Case cases[] = {
        {IONOOPT_IFLC, 2, 0.0, 0.0, 0.001, 0.001, 0.01},
        {IONOOPT_IFLC, 2, 0.2, 0.002, 0.01, 0.01, 0.05},
        {IONOOPT_EST, 2, 0.0, 0.0, 0.001, 0.001, 0.01},
        {IONOOPT_BRDC, 1, 0.0, 0.0, 0.01, 0.01, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ionoopt << " " << c.nfreq << " " << c.sigc);
        Scenario s = scenario();
        prcopt opt = ppp_options();
        opt.ionoopt = c.ionoopt;
        opt.nfreq = c.nfreq;
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        Noise noise;
        const double dt = 30.0;
        int epochs = 0, ppp = 0;
        for (double t = 0.0; t <= 5400.0; t += dt, epochs++) {
            auto obs = simulate(s.nav.get(), timeadd(s.t0, t), s.tr, &noise, c.sigc, c.sigl,
                                c.ionoopt == IONOOPT_BRDC);
            ASSERT_GE(obs.size(), 6u);
            run_epoch(rtk, obs, s.nav.get(), s.tr, t == 0.0 ? 0.0 : dt);
            if (rtk->sol.stat == SOLQ_PPP) ppp++;
        }
        EXPECT_EQ(ppp, epochs);
        double d[3];
        for (int k = 0; k < 3; k++) d[k] = rtk->x[k] - s.tr.rr[k];
        EXPECT_LT(norm(d, 3), c.tolpos) << d[0] << " " << d[1] << " " << d[2];
        EXPECT_NEAR(rtk->x[ztdidx(&opt)], s.tr.ztd, c.tolztd);
        for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(rtk->sol.rr[k], rtk->x[k]);
        EXPECT_NEAR(rtk->sol.dtr[0] * CLIGHT, s.tr.clk, c.tolclk);
        EXPECT_NEAR(rtk->sol.dtr[2] * CLIGHT, s.tr.isb_gal, c.tolclk);
        // every satellite above the mask has its phase in the last solution
        int above = 0;
        for (int sat = 1; sat <= MAXSAT; sat++) {
            const satstatrec& ss = rtk->satstat[sat - 1];
            if (ss.spvalid && ss.azel[1] >= opt.elmask && ss.phaseres[0] != 0.0) above++;
        }
        EXPECT_GE(static_cast<int>(rtk->sol.ns), 10);
        EXPECT_EQ(static_cast<int>(rtk->sol.ns), above);
    }
}

// Estimated slant ionosphere with a receiver code bias on the second
// frequency (the codes' biases no DCB file removes): the per-satellite
// states start from the biased code difference and, mapped to the changing
// elevations, cannot hold a constant bias, so the filter's clock, tied to
// the phases, drifts metres from the clock each epoch starts with from the
// ionosphere-free code. That start is no outlier of the phases: every epoch
// keeps its solution and every satellite above the mask its phase.
TEST(PppClosedLoop, CodeBiasKeepsEveryPhase) {
    for (double bias2 : {2.0, 4.0}) {
        SCOPED_TRACE(bias2);
        Scenario s = scenario();
        prcopt opt = ppp_options();
        opt.ionoopt = IONOOPT_EST;
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        Noise noise;
        const double dt = 30.0;
        int epochs = 0, ppp = 0, full = 0;
        for (double t = 0.0; t <= 5400.0; t += dt, epochs++) {
            auto obs = simulate(s.nav.get(), timeadd(s.t0, t), s.tr, &noise, 0.0, 0.0, false,
                                bias2);
            run_epoch(rtk, obs, s.nav.get(), s.tr, t == 0.0 ? 0.0 : dt);
            if (rtk->sol.stat == SOLQ_PPP) ppp++;
            int above = 0;
            for (int sat = 1; sat <= MAXSAT; sat++) {
                const satstatrec& ss = rtk->satstat[sat - 1];
                if (ss.spvalid && ss.azel[1] >= opt.elmask) above++;
            }
            if (t > 0.0 && rtk->sol.stat == SOLQ_PPP && static_cast<int>(rtk->sol.ns) == above) {
                full++;
            }
        }
        EXPECT_EQ(ppp, epochs);
        EXPECT_EQ(full, epochs - 1);  // the first epoch starts 3 to 4 m off the truth
    }
}

// Nominal yaw by hand: atan2(-tan(beta), sin(mu)) + pi, pi at the noon/
// midnight singularity.
TEST(PppWindup, YawAngle) {
    struct Case { double beta, mu, yaw; };
    const Case cases[] = {
        {0.0, 0.0, PI},
        {45.0 * D2R, 90.0 * D2R, 0.75 * PI},
        {0.0, -90.0 * D2R, 2.0 * PI},
        {-30.0 * D2R, 0.0, 1.5 * PI},
    };
    for (const Case& c : cases) {
        double yaw = 0.0;
        EXPECT_EQ(yaw_angle(1, "", 0, c.beta, c.mu, &yaw), 1);
        EXPECT_NEAR(std::cos(yaw), std::cos(c.yaw), 1e-12) << c.beta << " " << c.mu;
        EXPECT_NEAR(std::sin(yaw), std::sin(c.yaw), 1e-12) << c.beta << " " << c.mu;
    }
}

// Satellite at the zenith of a receiver at 0 N 0 E: both dipoles project
// without loss, so the wind-up is the angle from the receiver's north axis
// to the satellite's x axis, which in the nominal attitude points away from
// the sun across the line of sight. Whatever the orbit direction, with the
// previous value chosen a whole number of cycles off, the result continues
// it.
TEST(PppWindup, ZenithGeometryByHand) {
    const double rr[3] = {RE_WGS84, 0.0, 0.0};
    const double days[] = {0.0, 0.3, 40.55, 101.8, 170.1};
    for (double day : days) {
        gnsstime t = timeadd(simnav::epoch(), day * 86400.0);
        double rsun[3], erpv[5] = {0};
        sunmoonpos(gpst2utc(t), erpv, rsun, nullptr, nullptr);
        double sy = rsun[1], sz = rsun[2], h = std::sqrt(sy * sy + sz * sz);
        double expect = (sy < 0.0 ? -1.0 : 1.0) * std::acos(-sz / h) / (2.0 * PI);
        const double vel[2][3] = {{0.0, 0.0, 3874.0}, {0.0, -3874.0, 0.0}};
        for (const auto& v : vel) {
            double rs[6] = {26560e3, 0.0, 0.0, v[0], v[1], v[2]};
            for (int k : {0, 2, -3}) {
                double phw = k + expect - 0.3;
                ASSERT_EQ(model_phw(t, 1, "", 1, rs, rr, &phw), 1);
                EXPECT_NEAR(phw, k + expect, 1e-9) << day << " " << k;
            }
        }
    }
    // satellite at the geocentre: no direction, the model fails and keeps
    // the previous value
    const double rs[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 3874.0};
    double phw = 0.25;
    EXPECT_EQ(model_phw(simnav::epoch(), 1, "", 1, rs, rr, &phw), 0);
    EXPECT_EQ(phw, 0.25);
}

// The earth's shadow as a cylinder of the equatorial radius behind the
// earth; only satellites of unknown or BLOCK IIA antenna type are tested.
TEST(PppEclipse, ShadowCylinderAndAntennaType) {
    auto nav = std::make_unique<navset>();
    gnsstime t = simnav::epoch();
    double rsun[3], es[3] = {}, erpv[5] = {0};
    sunmoonpos(gpst2utc(t), erpv, rsun, nullptr, nullptr);
    ASSERT_EQ(normv3(rsun, es), 1);
    double z[3] = {0.0, 0.0, 1.0}, p[3], ep[3] = {};  // a direction across the sun line
    cross3(es, z, p);
    ASSERT_EQ(normv3(p, ep), 1);
    const double R = 26560e3;
    struct Case { double along, across; const char* type; bool shadow; };
    const Case cases[] = {
        {-R, 0.0, "", true},               // behind the earth
        {-R, 6.30e6, "BLOCK IIA", true},   // inside the cylinder
        {-R, 6.45e6, "BLOCK IIA", false},  // just outside it
        {R, 0.0, "", false},               // sunlit side
        {0.0, R, "", false},               // at right angles to the sun
        {-R, 0.0, "BLOCK IIR-M", false},   // other antenna types are kept
        {-R, 0.0, "BLOCK IIA    ", true},  // type text holding it
    };
    const int n = sizeof(cases) / sizeof(cases[0]);
    std::vector<obsrec> obs(n);
    std::vector<double> rs(6 * n, 0.0);
    for (int i = 0; i < n; i++) {
        obs[i].time = t;
        obs[i].sat = static_cast<uint8_t>(i + 1);
        copystr(nav->pcvs[i].type, cases[i].type);
        for (int k = 0; k < 3; k++) {
            rs[6 * i + k] = cases[i].along * es[k] + cases[i].across * ep[k];
            rs[6 * i + 3 + k] = 100.0 + k;
        }
    }
    testeclipse(obs.data(), n, nav.get(), rs.data());
    for (int i = 0; i < n; i++) {
        double r = norm(&rs[6 * i], 3);
        EXPECT_EQ(r == 0.0, cases[i].shadow) << i;
        EXPECT_EQ(rs[6 * i + 3], 100.0) << i;  // velocity kept
    }
}

// ---- measurement corrections ------------------------------------------------------

namespace {

const double F_L1 = 1.57542e9, F_L2 = 1.22760e9, F_L5 = 1.17645e9;

// GPS record with range rho (m) on L1/L2/L5, an L1 ionosphere delay ion1
// (code +, phase -) and phase ambiguities amb (m, per slot).
obsrec gps_record(int prn, gnsstime t, double rho, double ion1, const double* amb) {
    obsrec o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(satno(SYS_GPS, prn));
    const uint8_t codes[3] = {CODE_L1C, CODE_L2W, CODE_L5Q};
    const double fr[3] = {F_L1, F_L2, F_L5};
    for (int f = 0; f < 3; f++) {
        double ion = ion1 * (F_L1 / fr[f]) * (F_L1 / fr[f]);
        o.code[f] = codes[f];
        o.pr[f] = rho + ion;
        o.cp[f] = (rho - ion + amb[f]) * fr[f] / CLIGHT;
        o.snr[f] = 45000;
    }
    return o;
}

}  // namespace

// The ionosphere-free combinations remove the ionosphere: of slots 0 and 1,
// or of slots 0 and 2 when slot 1 has no phase (three frequencies), none
// with two frequencies; antenna offsets and wind-up come off the phase.
TEST(PppCorrMeas, CombinationsAntennaAndWindup) {
    auto nav = std::make_unique<navset>();
    const double azel[2] = {1.0, 0.7}, zero[NFREQ] = {0};
    const double amb[3] = {0.0, 0.0, 0.0};
    const double rho = 21234567.891, ion1 = 7.5;
    prcopt opt = prcopt_default;
    double L[NFREQ], P[NFREQ], Lc, Pc;

    opt.nfreq = 2;
    obsrec o = gps_record(5, simnav::epoch(), rho, ion1, amb);
    corr_meas(&o, nav.get(), azel, &opt, zero, zero, 0.0, L, P, &Lc, &Pc);
    EXPECT_NEAR(L[0], rho - ion1, 1e-6);
    EXPECT_NEAR(P[1], rho + ion1 * (F_L1 / F_L2) * (F_L1 / F_L2), 1e-6);
    EXPECT_NEAR(Lc, rho, 1e-6);
    EXPECT_NEAR(Pc, rho, 1e-6);

    struct Case { int nfreq; bool comb; };
    for (Case c : {Case{3, true}, Case{2, false}}) {
        opt.nfreq = c.nfreq;
        obsrec q = o;
        q.cp[1] = 0.0;
        corr_meas(&q, nav.get(), azel, &opt, zero, zero, 0.0, L, P, &Lc, &Pc);
        EXPECT_EQ(L[1], 0.0);
        EXPECT_EQ(P[1], 0.0);  // a slot without phase is unusable
        if (c.comb) {
            EXPECT_NEAR(Lc, rho, 1e-6);
            EXPECT_NEAR(Pc, rho, 1e-6);
        } else {
            EXPECT_EQ(Lc, 0.0);
            EXPECT_EQ(Pc, 0.0);
        }
    }

    // receiver and satellite antenna corrections on both, wind-up on phase
    opt.nfreq = 2;
    const double dantr[NFREQ] = {0.10, 0.12, 0, 0}, dants[NFREQ] = {0.02, 0.03, 0, 0};
    corr_meas(&o, nav.get(), azel, &opt, dantr, dants, 0.25, L, P, &Lc, &Pc);
    EXPECT_NEAR(L[0], rho - ion1 - 0.12 - 0.25 * CLIGHT / F_L1, 1e-6);
    EXPECT_NEAR(P[0], rho + ion1 - 0.12, 1e-6);
    EXPECT_NEAR(P[1], rho + ion1 * (F_L1 / F_L2) * (F_L1 / F_L2) - 0.15, 1e-6);

    // the SNR mask of the first frequency applies to every slot
    opt.snrmask.ena[0] = 1;
    for (int k = 0; k < 9; k++) opt.snrmask.mask[0][k] = 50.0;
    corr_meas(&o, nav.get(), azel, &opt, zero, zero, 0.0, L, P, &Lc, &Pc);
    EXPECT_EQ(L[0] + L[1] + P[0] + P[1] + Lc + Pc, 0.0);
}

// Code biases: the navigation set's satellite biases by bias slot and
// frequency group, or with SSR orbits the SSR bias of the code relative to
// the reference code.
TEST(PppCorrMeas, CodeBiases) {
    auto nav = std::make_unique<navset>();
    const double azel[2] = {1.0, 0.7}, zero[NFREQ] = {0}, amb[3] = {0, 0, 0};
    prcopt opt = prcopt_default;
    opt.nfreq = 2;
    obsrec o = gps_record(5, simnav::epoch(), 2e7, 0.0, amb);
    o.code[1] = CODE_L2L;
    const int s = o.sat - 1;
    nav->cbias[s][0][0] = 1.25;   // group 0 (L1), bias slot 1
    nav->cbias[s][1][0] = -0.75;  // group 1 (L2), bias slot 1
    nav->cbias[s][0][1] = 9.0;    // other slots unused
    int8_t saved[4][MAXCODE];
    std::memcpy(saved, code_bias_ix, sizeof(saved));
    code_bias_ix[0][CODE_L1C - 1] = 1;
    code_bias_ix[0][CODE_L2L - 1] = 1;
    double L[NFREQ], P[NFREQ], Lc, Pc;
    corr_meas(&o, nav.get(), azel, &opt, zero, zero, 0.0, L, P, &Lc, &Pc);
    std::memcpy(code_bias_ix, saved, sizeof(saved));
    EXPECT_DOUBLE_EQ(P[0], 2e7 + 1.25);
    EXPECT_DOUBLE_EQ(P[1], 2e7 - 0.75);

    opt.sateph = EPHOPT_SSRAPC;
    nav->ssr[s].cbias[CODE_L1C - 1] = 0.5f;
    nav->ssr[s].cbias[CODE_L1W - 1] = 0.25f;  // reference of slot 0
    nav->ssr[s].cbias[CODE_L2L - 1] = -1.5f;
    nav->ssr[s].cbias[CODE_L2W - 1] = 0.5f;   // reference of slot 1
    corr_meas(&o, nav.get(), azel, &opt, zero, zero, 0.0, L, P, &Lc, &Pc);
    EXPECT_DOUBLE_EQ(P[0], 2e7 + 0.25);
    EXPECT_DOUBLE_EQ(P[1], 2e7 - 2.0);
}

// ---- residuals -------------------------------------------------------------------

namespace {

// An epoch of GPS records computed with the measurement model's own terms
// (Saastamoinen troposphere, ionosphere-free) for the state vector of the
// truth, satellites from the synthetic broadcast constellation.
struct ResEpoch {
    std::unique_ptr<navset> nav;
    std::vector<obsrec> obs;
    std::vector<double> rs, dts, var, azel;
    std::vector<int> svh, exc;
    prcopt opt;
};

ResEpoch res_epoch(rtkctr* rtk, const prcopt& opt, int nsat) {
    ResEpoch e;
    e.opt = opt;
    gnsstime t = simnav::epoch();
    e.nav = simnav::constellation(SYS_GPS, t, simnav::RR, 20.0 * D2R);
    std::vector<int> sats = simnav::satellites(e.nav.get());
    sats.resize(std::min<size_t>(sats.size(), nsat));
    const double clk = 1000.0;
    double pos[3];
    ecef2pos(simnav::RR, pos);
    for (int k = 0; k < 3; k++) rtk->x[k] = simnav::RR[k];
    rtk->x[clkidx(&opt, 0)] = clk;
    for (int sat : sats) {
        double rs[6], dts[2], var, ev[3], azel[2];
        int svh;
        ephpos(t, t, sat, e.nav.get(), -1, rs, dts, &var, &svh);
        double r = geodist(rs, simnav::RR, ev);
        satazel(pos, ev, azel);
        double y = r + clk - CLIGHT * dts[0] + tropmodel(t, pos, azel, 0.7);
        int prn;
        satsys(sat, &prn);
        const double amb[3] = {3.0, 2.0, 0.0};
        obsrec o = gps_record(prn, t, y, 4.0, amb);
        o.cp[2] = o.pr[2] = 0.0;
        e.obs.push_back(o);
        for (int k = 0; k < 6; k++) e.rs.push_back(rs[k]);
        e.dts.push_back(dts[0]);
        e.dts.push_back(dts[1]);
        e.var.push_back(0.0);
        e.svh.push_back(0);
        double c1 = F_L1 * F_L1 / (F_L1 * F_L1 - F_L2 * F_L2);
        rtk->x[pambidx(&opt, sat, 0)] = c1 * 3.0 + (1.0 - c1) * 2.0;  // ionosphere-free ambiguity
        rtk->satstat[sat - 1].spvalid = 1;
        rtk->satstat[sat - 1].snrrov[0] = 45000;
    }
    e.azel.assign(2 * e.obs.size(), 0.0);
    e.exc.assign(e.obs.size(), 0);
    return e;
}

int call_res(int post, ResEpoch& e, rtkctr* rtk, double* v, double* H, double* R) {
    const double dr[3] = {0, 0, 0};
    return ppp_res(post, e.obs.data(), static_cast<int>(e.obs.size()), e.rs.data(),
                   e.dts.data(), e.var.data(), e.svh.data(), dr, e.exc.data(), e.nav.get(),
                   rtk->x, rtk, v, H, R, e.azel.data());
}

// The pre-fit rows of the epoch (room for a phase and a code row a record).
int prefit_rows(ResEpoch& e, rtkctr* rtk) {
    const int n = static_cast<int>(e.obs.size()), nx = rtk->nx;
    std::vector<double> v(2 * n), H(static_cast<size_t>(nx) * 2 * n), R(4 * n * n);
    return call_res(0, e, rtk, v.data(), H.data(), R.data());
}

prcopt res_options() {
    prcopt opt = ppp_options();
    opt.tropopt = TROPOPT_SAAS;
    opt.elmask = 5.0 * D2R;
    opt.rejionno = 5.0;
    return opt;
}

}  // namespace

// Rows, partials and variances of an exact epoch: residuals 0, phase and
// code row per record, variances of the error model (ionosphere-free x9,
// Saastamoinen 0.09 m^2, code ratio), geometry -e and clock 1 in H.
TEST(PppRes, RowsOfAnExactEpoch) {
    prcopt opt = res_options();
    Engine eng(opt);
    rtkctr* rtk = eng.rtk.get();
    ResEpoch e = res_epoch(rtk, opt, 5);
    const int n = static_cast<int>(e.obs.size()), nx = rtk->nx;
    ASSERT_EQ(n, 5);
    std::vector<double> v(2 * n), H(static_cast<size_t>(nx) * 2 * n), R(4 * n * n);
    ASSERT_EQ(call_res(0, e, rtk, v.data(), H.data(), R.data()), 2 * n);
    const double a = 0.003, er = opt.eratio[0];
    for (int i = 0; i < n; i++) {
        double el = e.azel[2 * i + 1], s2 = std::sin(el) * std::sin(el);
        EXPECT_NEAR(v[2 * i], 0.0, 1e-5);
        EXPECT_NEAR(v[2 * i + 1], 0.0, 1e-5);
        double vl = 9.0 * (a * a + a * a / s2) + 0.09;
        double vp = 9.0 * er * er * (a * a + a * a / s2) + 0.09;
        const int m = 2 * n;
        EXPECT_NEAR(R[2 * i + 2 * i * m], vl, 1e-12);
        EXPECT_NEAR(R[2 * i + 1 + (2 * i + 1) * m], vp, 1e-9);
        EXPECT_EQ(R[2 * i + (2 * i + 1) * m], 0.0);
        const double* h = &H[static_cast<size_t>(2 * i) * nx];
        EXPECT_EQ(h[clkidx(&opt, 0)], 1.0);
        EXPECT_EQ(h[pambidx(&opt, e.obs[i].sat, 0)], 1.0);
        EXPECT_EQ(H[static_cast<size_t>(2 * i + 1) * nx + pambidx(&opt, e.obs[i].sat, 0)], 0.0);
        double ev[3];
        geodist(&e.rs[6 * i], simnav::RR, ev);
        for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(h[k], -ev[k]);
        EXPECT_EQ(rtk->satstat[e.obs[i].sat - 1].ddvalid[0], 1);
    }
    EXPECT_EQ(call_res(1, e, rtk, nullptr, nullptr, nullptr), 1);
}

// Uncombined rows of a GPS record on three frequencies and a GLONASS record
// on two: the GPS slot-2 rows carry the factor 10 (and the code row the
// third-frequency bias state), GLONASS rows the factor 1.5 and its code row
// 0.36 m^2 more; the ionosphere partials are -+(f1/f)^2 times the mapping.
TEST(PppRes, UncombinedFactors) {
    prcopt opt = res_options();
    opt.ionoopt = IONOOPT_EST;
    opt.nfreq = 3;
    opt.rejionno = opt.rejcode = 0.0;
    opt.navsysbits = SYS_GPS | SYS_GLO;
    Engine eng(opt);
    rtkctr* rtk = eng.rtk.get();
    const int nx = rtk->nx;
    gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS | SYS_GLO, t, simnav::RR, 20.0 * D2R);
    int sats[2] = {0, 0};
    for (int sat : simnav::satellites(nav.get())) {
        int k = satsys(sat, nullptr) == SYS_GPS ? 0 : 1;
        if (!sats[k]) sats[k] = sat;
    }
    ASSERT_TRUE(sats[0] && sats[1]);
    std::vector<obsrec> obs(2);
    std::vector<double> rs(12), dts(4), var(2, 0.0), azel(4);
    std::vector<int> svh(2, 0), exc(2, 0);
    const uint8_t codes[2][3] = {{CODE_L1C, CODE_L2W, CODE_L5Q}, {CODE_L1C, CODE_L2C, 0}};
    for (int i = 0; i < 3; i++) rtk->x[i] = simnav::RR[i];
    rtk->x[clkidx(&opt, 0)] = rtk->x[clkidx(&opt, 1)] = 10.0;
    rtk->x[dcbidx(&opt)] = 0.5;
    for (int r = 0; r < 2; r++) {
        obs[r].time = t;
        obs[r].sat = static_cast<uint8_t>(sats[r]);
        for (int f = 0; f < 3 && codes[r][f]; f++) {
            obs[r].code[f] = codes[r][f];
            obs[r].pr[f] = 2.2e7 + f;
            obs[r].cp[f] = 1.1e8 + f;
            rtk->x[pambidx(&opt, sats[r], f)] = 1.0;
        }
        rtk->x[pionidx(&opt, sats[r])] = 2.0;
        rtk->satstat[sats[r] - 1].spvalid = 1;
        double v;
        int h;
        ephpos(t, t, sats[r], nav.get(), -1, &rs[6 * r], &dts[2 * r], &v, &h);
    }
    std::vector<double> v(12), H(static_cast<size_t>(nx) * 12), R(144);
    const double dr[3] = {0, 0, 0};
    int nv = ppp_res(0, obs.data(), 2, rs.data(), dts.data(), var.data(), svh.data(), dr,
                     exc.data(), nav.get(), rtk->x, rtk, v.data(), H.data(), R.data(),
                     azel.data());
    ASSERT_EQ(nv, 10);
    double pos[3];
    ecef2pos(simnav::RR, pos);
    const double a = 0.003;
    struct Row { int rec, f, code; double fact, extra; };
    const Row rows[10] = {
        {0, 0, 0, 1.0, 0.0},   {0, 0, 1, 300.0, 0.0},  {0, 1, 0, 1.0, 0.0},
        {0, 1, 1, 300.0, 0.0}, {0, 2, 0, 10.0, 0.0},   {0, 2, 1, 3000.0, 0.0},
        {1, 0, 0, 1.5, 0.0},   {1, 0, 1, 450.0, 0.36}, {1, 1, 0, 1.5, 0.0},
        {1, 1, 1, 450.0, 0.36},
    };
    for (int k = 0; k < 10; k++) {
        const Row& w = rows[k];
        double s2 = std::pow(std::sin(azel[2 * w.rec + 1]), 2);
        double expect = w.fact * w.fact * (a * a + a * a / s2) + 0.09 + w.extra;
        EXPECT_NEAR(R[k + k * 10], expect, 1e-9 * expect) << k;
        const double* h = &H[static_cast<size_t>(k) * nx];
        const int sat = sats[w.rec];
        double fr = sat2freq(sat, codes[w.rec][w.f], nav.get());
        double mu = (w.code ? 1.0 : -1.0) * std::pow(F_L1 / fr, 2);
        EXPECT_NEAR(h[pionidx(&opt, sat)], mu * ionmapf(pos, &azel[2 * w.rec]), 1e-12) << k;
        EXPECT_EQ(h[dcbidx(&opt)], w.rec == 0 && w.f == 2 && w.code ? 1.0 : 0.0) << k;
        EXPECT_EQ(h[clkidx(&opt, w.rec)], 1.0) << k;
        EXPECT_EQ(h[pambidx(&opt, sat, w.f)], w.code ? 0.0 : 1.0) << k;
    }
}

// Pre-fit: a phase innovation beyond the limit drops that row and
// excludes its record (none with the limit 0); post-fit: of two records
// beyond 4 sigma the larger is excluded.
TEST(PppRes, OutlierTests) {
    for (double lim : {5.0, 0.0}) {
        prcopt opt = res_options();
        opt.rejionno = lim;
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        ResEpoch e = res_epoch(rtk, opt, 5);
        const int n = static_cast<int>(e.obs.size()), nx = rtk->nx;
        rtk->x[pambidx(&opt, e.obs[2].sat, 0)] -= 6.0;
        std::vector<double> v(2 * n), H(static_cast<size_t>(nx) * 2 * n), R(4 * n * n);
        int nv = call_res(0, e, rtk, v.data(), H.data(), R.data());
        EXPECT_EQ(nv, lim > 0.0 ? 2 * n - 1 : 2 * n) << lim;
        EXPECT_EQ(e.exc[2], lim > 0.0 ? 1 : 0);
        EXPECT_EQ(rtk->satstat[e.obs[2].sat - 1].rejcount[0], lim > 0.0 ? 1u : 0u);
        EXPECT_EQ(rtk->satstat[e.obs[2].sat - 1].ddvalid[0], lim > 0.0 ? 0 : 1);
    }
    prcopt opt = res_options();
    Engine eng(opt);
    rtkctr* rtk = eng.rtk.get();
    ResEpoch e = res_epoch(rtk, opt, 5);
    rtk->x[pambidx(&opt, e.obs[1].sat, 0)] += 2.0;
    rtk->x[pambidx(&opt, e.obs[3].sat, 0)] -= 2.5;
    EXPECT_EQ(call_res(1, e, rtk, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(e.exc[1], 0);
    EXPECT_EQ(e.exc[3], 1);
    EXPECT_EQ(rtk->satstat[e.obs[3].sat - 1].rejcount[0], 1u);
    EXPECT_EQ(call_res(2, e, rtk, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(e.exc[1], 1);
    EXPECT_EQ(call_res(3, e, rtk, nullptr, nullptr, nullptr), 1);
}

// The pre-fit phase test about the clock group's median (limit 5 m): an
// offset all phases share is the fresh clock's and drops none; one phase
// off among three or four is dropped alone; four phases split evenly (as
// two satellites' L1 and L2 rows are when one satellite is off) are judged
// from the code's clock: the two off by 6 m or by 11 m are dropped, the two
// sound ones kept (about the mean of the middle two, 3 m and 5.5 m from
// each, the first pair all passed and the second all four were dropped);
// halves either side of the code's clock, each within the limit of it, are
// all kept.
TEST(PppRes, PrefitPhaseTestAboutTheMedian) {
    struct Case { int nsat; std::vector<double> shift; std::vector<int> exc; };
    const Case cases[] = {
        {4, {-6.0, -6.0, -6.0, -6.0}, {0, 0, 0, 0}},
        {3, {0.0, -6.0, 0.0}, {0, 1, 0}},
        {4, {0.0, 7.0, 0.0, 0.0}, {0, 1, 0, 0}},
        {4, {0.0, -6.0, -6.0, 0.0}, {0, 1, 1, 0}},
        {4, {0.0, -11.0, -11.0, 0.0}, {0, 1, 1, 0}},
        // halves either side of the code's clock, each within the limit of
        // it: about either half the other is 5.9 m off
        {4, {-2.9, 3.0, 3.0, -2.9}, {0, 0, 0, 0}},
        {4, {3.0, -2.9, -2.9, 3.0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nsat << " " << c.shift[1] << " " << c.shift[2]);
        prcopt opt = res_options();
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        ResEpoch e = res_epoch(rtk, opt, c.nsat);
        ASSERT_EQ(static_cast<int>(e.obs.size()), c.nsat);
        for (int i = 0; i < c.nsat; i++) rtk->x[pambidx(&opt, e.obs[i].sat, 0)] += c.shift[i];
        int dropped = 0;
        for (int x : c.exc) dropped += x;
        EXPECT_EQ(prefit_rows(e, rtk), 2 * c.nsat - dropped);
        EXPECT_EQ(e.exc, c.exc);
    }
}

// A satellite whose precise clock is missing at the time has the broadcast
// clock standing in (30 m): its metres-off clock is no use for the phases,
// so with precise products that hold clocks it gives no rows; orbits
// without any clock (all satellites on broadcast clocks) and a
// broadcast-ephemeris run keep it.
TEST(PppRes, BroadcastClockStandInGivesNoRows) {
    struct Case { int sateph; bool clocks; };
    for (const Case& c : {Case{EPHOPT_PREC, true}, Case{EPHOPT_PREC, false},
                          Case{EPHOPT_BRDC, true}}) {
        SCOPED_TRACE(testing::Message() << c.sateph << " " << c.clocks);
        prcopt opt = res_options();
        opt.sateph = c.sateph;
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        ResEpoch e = res_epoch(rtk, opt, 5);
        const int n = static_cast<int>(e.obs.size());
        if (c.clocks) e.nav->pclk.push_back(pclkrec{});
        e.var[1] = STD_BRDCCLK * STD_BRDCCLK;
        const bool prec = c.sateph == EPHOPT_PREC && c.clocks;
        EXPECT_EQ(prefit_rows(e, rtk), prec ? 2 * n - 2 : 2 * n);
        EXPECT_EQ(e.exc[1], prec ? 1 : 0);
        EXPECT_EQ(rtk->satstat[e.obs[1].sat - 1].ddvalid[0], prec ? 0 : 1);
        EXPECT_EQ(rtk->satstat[e.obs[1].sat - 1].rejcount[0], 0u);
    }
}

// Without a troposphere model or with an unsupported ionosphere option no
// record gives rows.
TEST(PppRes, NoModelNoRows) {
    for (int k = 0; k < 2; k++) {
        prcopt opt = res_options();
        if (k == 0) opt.tropopt = TROPOPT_OFF;
        else opt.ionoopt = IONOOPT_QZS;
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        ResEpoch e = res_epoch(rtk, opt, 5);
        EXPECT_EQ(prefit_rows(e, rtk), 0) << k;
        for (int x : e.exc) EXPECT_EQ(x, 0);
    }
}

// ---- time update and solution --------------------------------------------------------

namespace {

// Engine with a single point solution at the synthetic receiver.
void set_sol(rtkctr* rtk, gnsstime t) {
    rtk->sol.time = t;
    for (int k = 0; k < 3; k++) rtk->sol.rr[k] = simnav::RR[k];
    rtk->sol.dtr[0] = 1e-4;
}

// A GPS L1 C/A + L2 P(Y) record at the synthetic epoch (phases and codes
// left to the caller), the engine's single point solution set for it.
obsrec l1l2_record(rtkctr* rtk) {
    gnsstime t = simnav::epoch();
    set_sol(rtk, t);
    obsrec o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(satno(SYS_GPS, 3));
    o.code[0] = CODE_L1C;
    o.code[1] = CODE_L2W;
    return o;
}

}  // namespace

// Fixed mode pins the position at the option's rover position; static mode
// with no position noise never widens the position variance.
TEST(PppUdstate, FixedAndStaticPosition) {
    prcopt opt = ppp_options();
    opt.posmode = PMODE_PPP_FIXED;
    opt.rovxyz[0] = 1.0e6;
    opt.rovxyz[1] = 2.0e6;
    opt.rovxyz[2] = 3.0e6;
    Engine eng(opt);
    rtkctr* rtk = eng.rtk.get();
    set_sol(rtk, simnav::epoch());
    for (int ep = 0; ep < 3; ep++) {
        rtk->tt = ep ? 30.0 : 0.0;
        udstate_ppp(rtk, nullptr, 0, nullptr);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(rtk->x[k], opt.rovxyz[k]);
            EXPECT_EQ(rtk->P[k + k * rtk->nx], 1e-8);
        }
        rtk->x[0] += 5.0;  // whatever the update made of it
    }
    opt = ppp_options();
    Engine st(opt);
    rtk = st.rtk.get();
    set_sol(rtk, simnav::epoch());
    rtk->tt = 0.0;
    udstate_ppp(rtk, nullptr, 0, nullptr);
    EXPECT_EQ(rtk->x[1], simnav::RR[1]);
    EXPECT_EQ(rtk->P[1 + rtk->nx], 3600.0);
    rtk->P[1 + rtk->nx] = 0.5;
    rtk->sol.rr[1] += 10.0;
    rtk->tt = 30.0;
    udstate_ppp(rtk, nullptr, 0, nullptr);
    EXPECT_EQ(rtk->x[1], simnav::RR[1]);
    EXPECT_EQ(rtk->P[1 + rtk->nx], 0.5);
    // receiver clocks follow the single point solution every epoch
    EXPECT_DOUBLE_EQ(rtk->x[clkidx(&opt, 2)], 1e-4 * CLIGHT);
    EXPECT_EQ(rtk->P[clkidx(&opt, 2) * (rtk->nx + 1)], 3600.0);
}

// Kinematic with dynamics: position, velocity and acceleration move by the
// constant-acceleration model (the acceleration term only while the
// position variance is below "pos2-arthres1"); a mean position variance
// beyond 3600 m^2 restarts them from the single point solution.
TEST(PppUdstate, KinematicDynamics) {
    prcopt opt = ppp_options();
    opt.posmode = PMODE_PPP_KINEMA;
    opt.dynamics = 1;
    const double v[3] = {1.0, -2.0, 0.5}, a[3] = {0.1, 0.2, -0.3}, tt = 2.0;
    for (double pvar : {0.1, 1.0, 4000.0}) {
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        const int nx = rtk->nx;
        set_sol(rtk, simnav::epoch());
        for (int k = 0; k < 3; k++) {
            rtk->x[k] = simnav::RR[k];
            rtk->x[3 + k] = v[k];
            rtk->x[6 + k] = a[k];
            rtk->P[k + k * nx] = pvar;
            rtk->P[3 + k + (3 + k) * nx] = 0.01;
            rtk->P[6 + k + (6 + k) * nx] = 0.001;
        }
        rtk->tt = tt;
        udstate_ppp(rtk, nullptr, 0, nullptr);
        for (int k = 0; k < 3; k++) {
            if (pvar > 3600.0) {
                EXPECT_EQ(rtk->x[k], simnav::RR[k]);
                EXPECT_EQ(rtk->P[k + k * nx], 3600.0);
                EXPECT_EQ(rtk->x[6 + k], 1e-6);
                continue;
            }
            double acc = pvar < 0.25 ? a[k] * tt * tt / 2.0 : 0.0;
            EXPECT_NEAR(rtk->x[k], simnav::RR[k] + v[k] * tt + acc, 1e-9) << pvar;
            EXPECT_NEAR(rtk->x[3 + k], v[k] + a[k] * tt, 1e-12);
            EXPECT_NEAR(rtk->P[k + (3 + k) * nx], 0.01 * tt + (pvar < 0.25 ? 0.001 * tt * tt * tt / 2.0 : 0.0), 1e-12);
        }
        if (pvar < 3600.0) {  // acceleration noise in the local frame: trace of the added block
            double tr = 0.0;
            for (int k = 6; k < 9; k++) tr += rtk->P[k + k * nx] - 0.001;
            EXPECT_NEAR(tr, (2.0 * 0.1 * 0.1 + 0.01 * 0.01) * tt, 1e-12);
        }
    }
}

// Melbourne-Wuebbena slip: a change of exactly 10 m is none, 10.001 m is.
// The combination is exact in binary for these values: equal phases and
// codes of 2^20 m give -2^20 m.
TEST(PppUdstate, MelbourneWuebbenaThreshold) {
    auto nav = std::make_unique<navset>();
    for (double d : {10.0, 10.001}) {
        prcopt opt = ppp_options();
        opt.slipthres = 1e9;  // geometry-free test out of the way
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        obsrec o = l1l2_record(rtk);
        o.cp[0] = o.cp[1] = 1000.0;
        o.pr[0] = o.pr[1] = 1048576.0;
        rtk->satstat[o.sat - 1].mw[0] = -1048576.0 + d;
        udstate_ppp(rtk, &o, 1, nav.get());
        EXPECT_EQ(rtk->satstat[o.sat - 1].mw[0], -1048576.0);
        EXPECT_EQ(rtk->satstat[o.sat - 1].slip[0], d > 10.0 ? 1 : 0) << d;
        EXPECT_EQ(rtk->satstat[o.sat - 1].slip[1], d > 10.0 ? 1 : 0) << d;
    }
}

// Geometry-free slip test: a change beyond "pos2-slipthres" is a slip on
// every frequency; a threshold of 0 switches the test off, as it does in
// the relative modes (it made every epoch a slip: PPP static on the ESBC
// hour ended 0.6 m off with 0.45-0.65 m standard deviations, code level).
TEST(PppUdstate, GeometryFreeThreshold) {
    auto nav = std::make_unique<navset>();
    struct tc { double thres, d; int slip; };
    for (tc c : {tc{0.05, 0.04, 0}, tc{0.05, 0.06, 1}, tc{0.0, 1.0, 0}}) {
        prcopt opt = ppp_options();
        opt.slipthres = c.thres;
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        obsrec o = l1l2_record(rtk);
        o.cp[0] = 5.0e7;
        o.cp[1] = 3.9e7;
        o.pr[0] = o.pr[1] = 2.0e7;
        satstatrec* ss = &rtk->satstat[o.sat - 1];
        const double gf = (o.cp[0] / FREQ1 - o.cp[1] / FREQ2) * CLIGHT;
        ss->gf[0] = gf + c.d;
        // the Melbourne-Wuebbena value of the epoch: no slip by that test
        ss->mw[0] = (o.cp[0] - o.cp[1]) * CLIGHT / (FREQ1 - FREQ2) -
                    (FREQ1 * o.pr[0] + FREQ2 * o.pr[1]) / (FREQ1 + FREQ2);
        udstate_ppp(rtk, &o, 1, nav.get());
        EXPECT_EQ(ss->slip[0], c.slip) << c.thres << " " << c.d;
        EXPECT_EQ(ss->slip[1], c.slip) << c.thres << " " << c.d;
    }
}

// Day boundary reset with "pos1-posopt6": 0.04 s after the start of a GPS
// day every ambiguity goes, 0.06 s after it none.
TEST(PppUdstate, DayBoundaryReset) {
    int week;
    time2gpst(simnav::epoch(), &week);
    auto nav = std::make_unique<navset>();
    for (double dt : {0.04, 0.06}) {
        prcopt opt = ppp_options();
        opt.posopt[5] = 1;
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        gnsstime t = gpst2time(week, 2 * 86400.0 + dt);
        set_sol(rtk, t);
        const int j = pambidx(&opt, 17, 0);
        rtk->x[j] = 5.0;
        rtk->P[j + j * rtk->nx] = 1.0;
        obsrec o{};  // a record without phases
        o.time = t;
        o.sat = 30;
        udstate_ppp(rtk, &o, 1, nav.get());
        EXPECT_EQ(rtk->x[j], dt < 0.05 ? 0.0 : 5.0) << dt;
    }
}

// Ionosphere states: reset after an outage beyond the gap limit (120, or
// "-GAP_RESION=30") and initialised again from the codes.
TEST(PppUdstate, IonosphereGap) {
    struct Case { const char* pppopt; uint32_t outage; bool reset; };
    const Case cases[] = {
        {"", 120, false}, {"", 121, true}, {"-GAP_RESION=30", 31, true}, {"-GAP_RESION=30", 30, false},
    };
    auto nav = std::make_unique<navset>();
    for (const Case& c : cases) {
        prcopt opt = ppp_options();
        opt.ionoopt = IONOOPT_EST;
        copystr(opt.pppopt, c.pppopt);
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        gnsstime t = simnav::epoch();
        set_sol(rtk, t);
        const double amb[3] = {0, 0, 0}, ion1 = 4.0;
        obsrec o = gps_record(9, t, 2.1e7, ion1, amb);
        satstatrec* ss = &rtk->satstat[o.sat - 1];
        ss->azel[1] = PI / 2.0;
        ss->outage[0] = c.outage;
        const int j = pionidx(&opt, o.sat);
        rtk->x[j] = 1.0;
        rtk->P[j + j * rtk->nx] = 0.01;
        rtk->tt = 30.0;
        udstate_ppp(rtk, &o, 1, nav.get());
        double pos[3];
        ecef2pos(simnav::RR, pos);
        if (c.reset) {  // L1 delay of the codes mapped to the zenith
            EXPECT_NEAR(rtk->x[j], ion1 / ionmapf(pos, ss->azel), 1e-6) << c.outage;
            EXPECT_EQ(rtk->P[j + j * rtk->nx], 3600.0);
        } else {
            EXPECT_EQ(rtk->x[j], 1.0) << c.outage;
            EXPECT_NEAR(rtk->P[j + j * rtk->nx], 0.01 + 1e-6 * 30.0, 1e-15);
        }
    }
}

namespace {

// An engine of the PPP options with its single point solution at the
// synthetic epoch, and GPS records of satellites 4, 5, ... at that epoch
// (ranges rho0 + k drho, every ambiguity A cycles).
struct PppEpoch {
    prcopt opt = ppp_options();
    Engine eng{opt};
    rtkctr* rtk = eng.rtk.get();
    gnsstime t = simnav::epoch();
    std::vector<obsrec> obs;
    PppEpoch(int nsat, double rho0, double drho, double ion1, double A) {
        set_sol(rtk, t);
        const double amb[3] = {A, A, A};
        for (int k = 0; k < nsat; k++) obs.push_back(gps_record(4 + k, t, rho0 + drho * k, ion1, amb));
    }
};

}  // namespace

// A receiver clock jump of 0.6 ms seen by two satellites shifts every
// ambiguity of the frequency by the mean offset; seen by one it does not.
TEST(PppUdstate, PhaseCodeJump) {
    const double jump = 0.6e-3 * CLIGHT, A = 100.0;
    auto nav = std::make_unique<navset>();
    for (int nsat : {2, 1}) {
        PppEpoch e(nsat, 2.1e7, 0.0, 0.0, A);
        const prcopt& opt = e.opt;
        rtkctr* rtk = e.rtk;
        std::vector<obsrec>& obs = e.obs;
        for (const obsrec& o : obs) rtk->x[pambidx(&opt, o.sat, 0)] = A - jump;
        const int other = pambidx(&opt, 20, 0);
        rtk->x[other] = 50.0;
        udstate_ppp(rtk, obs.data(), nsat, nav.get());
        for (const obsrec& o : obs) {
            EXPECT_NEAR(rtk->x[pambidx(&opt, o.sat, 0)], nsat > 1 ? A : A - jump, 1e-6);
        }
        EXPECT_NEAR(rtk->x[other], nsat > 1 ? 50.0 + jump : 50.0, 1e-6);
    }
}

// A receiver clock stepped by 1 ms in the codes alone (the phases running
// on) moves every satellite's Melbourne-Wubbena combination by c x 1 ms:
// no slip, the phase-code jump shifts the ambiguities and they keep their
// variances. Every satellite was flagged and started again from its code
// (variance 3600). A step of codes and phases together changes nothing; a
// step of one satellite's codes alone is still its slip, also when only one
// other satellite is there to tell (no majority: the step is not the
// receiver's, and the satellite that did not move keeps its ambiguity).
TEST(PppUdstate, CodeClockJumpIsNoSlip) {
    const double jump = 1e-3 * CLIGHT, A = 100.0, var = 0.01;
    struct Case { const char* what; int nsat, nstep; bool phase; double step, shift; };
    const Case cases[] = {
        {"codes of all", 4, 4, false, jump, -jump},
        {"codes and phases of all", 4, 4, true, jump, 0.0},
        {"codes of one", 4, 1, false, jump, 0.0},
        {"codes of one of two", 2, 1, false, jump, 0.0},
        {"codes of one of two, back", 2, 1, false, -jump, 0.0},
        {"codes of both of two, back", 2, 2, false, -jump, jump},
    };
    auto nav = std::make_unique<navset>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PppEpoch e(c.nsat, 2.1e7, 1e5, 3.0, A);
        const prcopt& opt = e.opt;
        rtkctr* rtk = e.rtk;
        gnsstime t = e.t;
        std::vector<obsrec>& obs = e.obs;
        udstate_ppp(rtk, obs.data(), c.nsat, nav.get());  // ambiguities from the codes
        std::vector<double> x0;
        for (const obsrec& o : obs) {
            const int j = pambidx(&opt, o.sat, 0);
            x0.push_back(rtk->x[j]);
            rtk->P[j + j * rtk->nx] = var;  // converged
        }
        t = timeadd(t, 30.0);
        set_sol(rtk, t);
        rtk->tt = 30.0;
        for (int k = 0; k < c.nsat; k++) {
            obs[k].time = t;
            if (k >= c.nstep) continue;
            for (int f = 0; f < 3; f++) {
                obs[k].pr[f] += c.step;
                if (c.phase) obs[k].cp[f] += c.step / CLIGHT * sat2freq(obs[k].sat, obs[k].code[f], nav.get());
            }
        }
        udstate_ppp(rtk, obs.data(), c.nsat, nav.get());
        for (int k = 0; k < c.nsat; k++) {
            SCOPED_TRACE(k);
            const int j = pambidx(&opt, obs[k].sat, 0);
            const bool slip = c.nstep == 1 && k == 0;
            EXPECT_EQ(rtk->satstat[obs[k].sat - 1].slip[0], slip ? 1 : 0);
            EXPECT_NEAR(rtk->x[j], x0[k] + (slip ? -c.step : c.shift), 1e-6);
            if (slip) {
                EXPECT_EQ(rtk->P[j + j * rtk->nx], 3600.0);
            } else {
                EXPECT_NEAR(rtk->P[j + j * rtk->nx], var + sqr(opt.prnoise[0]) * 30.0, 1e-12);
            }
        }
    }
}

// Quality 6 needs four satellites with used first phases; the states go to
// the solution whatever the quality.
TEST(PppUpdateStat, QualityAndCounters) {
    for (int nsat : {3, 4}) {
        prcopt opt = ppp_options();
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        for (int k = 0; k < 3; k++) rtk->x[k] = 100.0 * (k + 1);
        rtk->P[1 + rtk->nx] = 0.25;
        rtk->x[clkidx(&opt, 0)] = 0.3 * CLIGHT;
        rtk->x[clkidx(&opt, 2)] = 0.5 * CLIGHT;
        std::vector<obsrec> obs(6);
        for (int i = 0; i < 6; i++) {
            obs[i].sat = static_cast<uint8_t>(i + 1);
            obs[i].snr[0] = 40000;
            satstatrec* ss = &rtk->satstat[i];
            ss->ddvalid[0] = i < nsat;
            ss->outage[0] = 7;
            ss->fixflag[0] = 2;
        }
        rtk->satstat[10].slip[1] = 2;
        update_stat(rtk, obs.data(), 6, SOLQ_PPP);
        EXPECT_EQ(rtk->sol.stat, nsat >= 4 ? SOLQ_PPP : SOLQ_NONE);
        EXPECT_EQ(rtk->sol.ns, nsat);
        EXPECT_EQ(rtk->sol.rr[2], 300.0);
        EXPECT_EQ(rtk->sol.qr[1], 0.25f);
        EXPECT_DOUBLE_EQ(rtk->sol.dtr[0], 0.3);
        EXPECT_DOUBLE_EQ(rtk->sol.dtr[2], 0.2);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(rtk->satstat[i].outage[0], i < nsat ? 0u : 7u);
            EXPECT_EQ(rtk->satstat[i].lock[0], i < nsat ? 1 : 0);
            EXPECT_EQ(rtk->satstat[i].fixflag[0], 1);
            EXPECT_EQ(rtk->satstat[i].snrrov[0], 40000);
        }
        EXPECT_EQ(rtk->satstat[10].slipcount[1], 1u);
    }
}

// ---- recording -----------------------------------------------------------------

namespace {

std::string plain(const std::string& path, std::vector<std::string>* tmp) {
    char unc[MAXPATH] = "";
    int st = rtk_uncompress(path.c_str(), unc);
    if (st < 0) return std::string();
    if (st) tmp->push_back(unc);
    return st ? std::string(unc) : path;
}

}  // namespace

// ESBC, 2020-06-25 00:00-01:00, GPS+Galileo dual frequency with the GRG final
// orbits and 30 s clocks, satellite and receiver antenna models, wind-up,
// eclipse exclusion and solid earth tide: static PPP after one hour against
// the station coordinate.
TEST(PppData, EsbcStaticHour) {
    const std::string o = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    const std::string n = testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    const std::string sp3a = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz");
    const std::string sp3b = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz");
    const std::string clk = testutil::shared_data("precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz");
    const std::string sat = testutil::shared_data("aux/igs14_sats_only.atx");
    const std::string rcv = testutil::shared_data("aux/igs05_1568.atx.gz");
    for (const std::string* p : {&o, &n, &sp3a, &sp3b, &clk, &sat, &rcv}) REQUIRE_SHARED(*p);

    obsset obs;
    auto nav = std::make_unique<navset>();
    stainfo sta{};
    ASSERT_GT(readrnx(o.c_str(), 1, "", &obs, nav.get(), &sta), 0);
    ASSERT_GT(readrnx(n.c_str(), 1, "", &obs, nav.get(), nullptr), 0);
    uniqnav(nav.get());
    ASSERT_GT(sortobs(&obs), 0);
    std::vector<std::string> tmp;
    for (const std::string* p : {&sp3a, &sp3b}) {
        std::string f = plain(*p, &tmp);
        if (f.empty()) GTEST_SKIP() << "cannot unpack " << *p;
        readsp3(f.c_str(), nav.get(), 0);
    }
    ASSERT_GT(readrnxc(clk.c_str(), nav.get()), 0);
    ASSERT_EQ(readsap(sat.c_str(), obs.data[0].time, nav.get()), 1);
    pcvset rcvpcv;
    std::string rf = plain(rcv, &tmp);
    if (rf.empty()) GTEST_SKIP() << "cannot unpack " << rcv;
    ASSERT_EQ(readpcv(rf.c_str(), &rcvpcv), 1);
    for (const std::string& t : tmp) rtk_uncompress_remove(t.c_str());
    const pcvrec* ant = searchpcv(0, sta.antdes, obs.data[0].time, &rcvpcv);
    ASSERT_TRUE(ant) << sta.antdes;

    prcopt opt = ppp_options();
    opt.navsysbits = SYS_GPS | SYS_GAL;
    opt.posopt[0] = opt.posopt[1] = opt.posopt[2] = opt.posopt[3] = 1;
    opt.tidecorr = 1;
    opt.antpcv[0] = *ant;
    for (int k = 0; k < 3; k++) opt.antdel[0][k] = sta.del[k];
    Engine eng(opt);
    rtkctr* rtk = eng.rtk.get();

    const double ref[3] = {3582104.80, 532590.17, 5232755.20};
    double pos[3];
    ecef2pos(ref, pos);
    const std::vector<obsrec>& d = obs.data;
    gnsstime prev{};
    int epochs = 0, ppp = 0;
    double enu[3] = {0};
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        while (j < d.size() && std::fabs(timediff(d[j].time, d[i].time)) < 0.025) j++;
        char msg[MAXPNTMSG];
        epochs++;
        if (pntpos(d.data() + i, static_cast<int>(j - i), nav.get(), &opt, &rtk->sol, nullptr,
                   rtk->satstat, msg)) {
            rtk->tt = prev.time ? timediff(rtk->sol.time, prev) : 0.0;
            prev = rtk->sol.time;
            pppos(rtk, d.data() + i, static_cast<int>(j - i), nav.get());
            if (rtk->sol.stat == SOLQ_PPP) {
                ppp++;
                double dr[3];
                for (int k = 0; k < 3; k++) dr[k] = rtk->sol.rr[k] - ref[k];
                ecef2enu(pos, dr, enu);
            }
        }
        i = j;
    }
    printf("  ESBC static PPP after 1 h: e %.3f n %.3f u %.3f m (3d %.3f m), %d/%d epochs, ztd %.3f m\n",
           enu[0], enu[1], enu[2], norm(enu, 3), ppp, epochs, rtk->x[ztdidx(&opt)]);
    EXPECT_GE(ppp, epochs - 2);
    EXPECT_LT(norm(enu, 3), 0.3);
}
