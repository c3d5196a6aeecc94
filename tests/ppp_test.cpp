// Precise point positioning: closed loop on a synthetic constellation with
// precise orbits, wind-up and eclipse geometry by hand, the measurement
// corrections and the time update's special cases.
#include "ppp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ephemeris.h"
#include "ephsel.h"
#include "frames.h"
#include "matrix.h"
#include "models.h"
#include "satpos.h"
#include "simnav.h"
#include "sunmoon.h"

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
// without the relativity term (the precise model adds it).
void fill_peph(navset* nav, gnsstime t0, double t1, double t2) {
    for (double dt = t1; dt <= t2; dt += 300.0) {
        pephrec p{};
        p.time = timeadd(t0, dt);
        for (const ephrec& e : nav->eph) {
            double rs[6], dts[2], var;
            eph2pos(p.time, &e, rs, dts, &var);
            for (int k = 0; k < 3; k++) p.pos[e.sat - 1][k] = rs[k];
            p.pos[e.sat - 1][3] = eph2clk(p.time, &e);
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
// phase, constant ambiguities and white noise.
std::vector<obsrec> simulate(const navset* nav, gnsstime t, const Truth& tr, Noise* noise,
                             double sigc, double sigl) {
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
        double ion1 = 3.0 / std::sin(azel[1] + 0.2);  // L1 slant delay (m)
        double f1 = sat2freq(sat, o.code[0], nav);
        for (int f = 0; f < 2; f++) {
            double fr = sat2freq(sat, o.code[f], nav), lam = CLIGHT / fr;
            double ion = ion1 * (f1 / fr) * (f1 / fr);
            double amb = (sat * 7 % 23 - 11 + 0.37 * f) * lam;  // not whole cycles
            o.pr[f] = pr + trp + ion + sigc * noise->gauss();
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
    for (const obsrec& o : obs) rtk->satstat[o.sat - 1].spvalid = 1;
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

// Ionosphere-free float PPP, static, 90 minutes at 30 s: the position
// converges to the truth and the zenith delay state to the injected delay,
// exactly without noise and to the centimetre with 0.2 m code and 2 mm phase
// noise.
TEST(PppClosedLoop, StaticConvergesToTruthAndZenithDelay) {
    struct Case { double sigc, sigl, tolpos, tolztd, tolclk; };
    const Case cases[] = {{0.0, 0.0, 0.001, 0.001, 0.01}, {0.2, 0.002, 0.01, 0.01, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigc);
        Scenario s = scenario();
        prcopt opt = ppp_options();
        Engine eng(opt);
        rtkctr* rtk = eng.rtk.get();
        Noise noise;
        const double dt = 30.0;
        int epochs = 0, ppp = 0;
        for (double t = 0.0; t <= 5400.0; t += dt, epochs++) {
            auto obs = simulate(s.nav.get(), timeadd(s.t0, t), s.tr, &noise, c.sigc, c.sigl);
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
        EXPECT_GE(rtk->sol.ns, 6);
    }
}
