// Relative positioning, time update: position, ionosphere, troposphere and
// hardware-bias states, and the carrier-phase ambiguities with the cycle-slip
// tests.
#include <cmath>
#include <vector>

#include "core/bits.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "orbit/models.h"
#include "engine/relpos.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {

// Variance (m^2) of a DGPS position restarted every epoch: it leaves the start no
// weight (1e-6 of the code's), and a larger one (1e8) loses the update's
// covariance to rounding (variances wrong by up to a factor of 2)
constexpr double VAR_POS_DGPS = 1e6;
constexpr double VAR_VEL = 100.0;     // initial velocity variance
constexpr double VAR_ACC = 100.0;     // initial acceleration variance
constexpr double VAR_POS_FIX = 1e-8;  // position variance of the fixed mode
constexpr double VAR_GRA = 1e-6;      // initial gradient variance
constexpr double INIT_ZWD = 0.15;     // initial zenith wet delay (m)
constexpr int MAXOUT_ION = 120;       // ionosphere outage limit (epochs)
constexpr double DTTOL = 0.025;       // same-epoch tolerance (s)
// Predicted position variance (m^2) beyond which even a fresh start's own
// velocity is not left to the update: against phases of a few mm its gain
// is too poorly conditioned to mean anything (sd of 90 m printed at 60 s)
constexpr double VAR_POS_PRED = 1e7;

// Position (and velocity, acceleration) from the single point solution.
void initpos(rtkctr* rtk) {
    for (int i = 0; i < 3; i++) rtk_initx(rtk, rtk->sol.rr[i], VAR_POS_SPP, i);
    if (rtk->opt.dynamics) {
        for (int i = 3; i < 6; i++) rtk_initx(rtk, rtk->sol.rr[i], VAR_VEL, i);
        for (int i = 6; i < 9; i++) rtk_initx(rtk, 1e-6, VAR_ACC, i);
    }
}

}  // namespace

double posrestartvar(const prcopt* opt) {
    if (opt->dynamics || opt->posmode == PMODE_FIXED || opt->posmode == PMODE_STATIC ||
        opt->posmode == PMODE_STATIC_START) {
        return 0.0;
    }
    // Without ambiguities nothing but the code constrains a DGPS position,
    // so its single point start must carry no weight: with 900 m^2 it kept
    // a few per cent of the start's error (metres).
    return opt->posmode == PMODE_DGPS ? VAR_POS_DGPS : VAR_POS_SPP;
}

void udpos(rtkctr* rtk, double tt) {
    TRACE(3, "udpos   : tt=%.3f\n", tt);
    const prcopt* opt = &rtk->opt;
    const int nx = rtk->nx;
    double* x = rtk->x;
    double* P = rtk->P;

    if (opt->posmode == PMODE_FIXED) {
        for (int i = 0; i < 3; i++) rtk_initx(rtk, opt->rovxyz[i], VAR_POS_FIX, i);
        return;
    }
    if (norm(x, 3) <= 0.0) {
        TRACE(3, "rr_init=");
        TRACEMAT(3, rtk->sol.rr, 1, 6, 15, 6);
        initpos(rtk);
    }
    if (opt->posmode == PMODE_STATIC || opt->posmode == PMODE_STATIC_START) return;
    if (const double var = posrestartvar(opt); var > 0.0) {
        for (int i = 0; i < 3; i++) rtk_initx(rtk, rtk->sol.rr[i], var, i);
        return;
    }
    double var;
    if (posreset(P, nx, VAR_POS_SPP, &var)) {
        initpos(rtk);
        TRACE(2, "reset rtk position due to large variance: var=%.3f\n", var);
        return;
    }

    const bool accel = var < opt->arthres[1];
    if (!accel) TRACE(3, "pos var too high for accel term: %.4f\n", var);
    // whether the velocity has been estimated (below its fresh start)
    const bool moving = (P[3 + 3 * nx] + P[4 + 4 * nx] + P[5 + 5 * nx]) / 3.0 < VAR_VEL;
    predictpos(rtk, tt, accel);

    // A prediction of estimated motion that leaves the position less
    // certain than a fresh start from the single point solution (a gap in
    // the observations, or a long interval: the acceleration's share grows
    // with tt^4) carries no information worth keeping, and it ties
    // position, velocity and acceleration so closely that the update with
    // the phases loses the covariance to rounding (asymmetric, then negative
    // variances, and a filter that runs away): start again from the single
    // point solution. A fresh start's own velocity is left to the update,
    // which estimates it, unless its prediction lies far from the epoch's
    // single point solution (carried over a long interval of a turning
    // vehicle it lands hundreds of metres off, and every satellite fails the
    // innovation test) or is beyond VAR_POS_PRED (a velocity left
    // unestimated carried over 20 s or more: tt^4 x 100 m^2); the
    // ambiguities stay.
    var = (P[0] + P[1 + nx] + P[2 + 2 * nx]) / 3.0;
    double d;
    if (var > VAR_POS_SPP && (moving || var > VAR_POS_PRED || predfar(rtk, &d))) {
        initpos(rtk);
        TRACE(2, "reset rtk position: predicted variance %.1f after %.1f s\n", var, tt);
    }
}

void udion(rtkctr* rtk, double tt, double bl, const int* sat, int ns) {
    TRACE(3, "udion   : tt=%.3f bl=%.0f ns=%d\n", tt, bl, ns);
    const prcopt* opt = &rtk->opt;
    const int nx = rtk->nx;

    // out of view on the first two frequencies (on the first alone when only
    // one is processed: no outage is counted on a second)
    const bool dual = rtk_nf(opt) >= 2;
    for (int s = 1; s <= MAXSAT; s++) {
        int j = ionidx(opt, s);
        const satstatrec* ss = &rtk->satstat[s - 1];
        if (rtk->x[j] != 0.0 && ss->outage[0] > MAXOUT_ION &&
            (!dual || ss->outage[1] > MAXOUT_ION)) {
            rtk->x[j] = 0.0;
        }
    }
    for (int i = 0; i < ns; i++) {
        int j = ionidx(opt, sat[i]);
        if (rtk->x[j] == 0.0) {
            rtk_initx(rtk, 1e-6, sqr(opt->stdinit[1] * bl / 1e4), j);
        } else {
            double el = rtk->satstat[sat[i] - 1].azel[1];
            rtk->P[j + j * nx] += sqr(opt->prnoise[1] * bl / 1e4 * std::cos(el)) * std::fabs(tt);
        }
    }
}

void udtrop(rtkctr* rtk, double tt, double /*bl*/) {
    TRACE(3, "udtrop  : tt=%.3f\n", tt);
    const prcopt* opt = &rtk->opt;
    const int nx = rtk->nx;
    const bool grad = opt->tropopt >= TROPOPT_ESTG;

    for (int r = 0; r < 2; r++) {
        int j = tropidx(opt, r);
        if (rtk->x[j] == 0.0) {
            rtk_initx(rtk, INIT_ZWD, sqr(opt->stdinit[2]), j);
            if (grad) {
                for (int k = 1; k <= 2; k++) rtk_initx(rtk, 1e-6, VAR_GRA, j + k);
            }
        } else {
            rtk->P[j + j * nx] += sqr(opt->prnoise[2]) * std::fabs(tt);
            if (grad) {
                for (int k = 1; k <= 2; k++) {
                    rtk->P[j + k + (j + k) * nx] += sqr(0.3 * opt->prnoise[2]) * std::fabs(tt);
                }
            }
        }
    }
}

void udrcvbias(rtkctr* rtk, double tt) {
    TRACE(3, "udrcvbias: tt=%.3f\n", tt);
    const prcopt* opt = &rtk->opt;
    const int nx = rtk->nx, na = rtk->na;

    for (int f = 0; f < 2; f++) {
        int j = hwbidx(opt, f);
        if (rtk->x[j] == 0.0) {
            rtk_initx(rtk, opt->arthres[2] + 1e-6, opt->arthres[3], j);
        } else if (rtk->fixcount >= opt->arminfix) {
            rtk_initx(rtk, rtk->xfix[j], rtk->Pfix[j + j * na], j);
        } else {
            rtk->P[j + j * nx] += sqr(opt->arthres[4]) * std::fabs(tt);
        }
    }
}

void detslp_ll(rtkctr* rtk, const obsrec* obs, int i, int rcv) {
    TRACE(4, "detslp_ll: i=%d rcv=%d\n", i, rcv);
    const obsrec* o = &obs[i];
    satstatrec* ss = &rtk->satstat[o->sat - 1];
    const int nfreq = rtk_nfreq(&rtk->opt), pos = rcv == 1 ? 0 : 2;

    for (int f = 0; f < nfreq; f++) {
        if (o->cp[f] == 0.0 && o->lli[f] == 0) continue;
        if (std::fabs(timediff(o->time, ss->phtime[rcv - 1][f])) < DTTOL) {
            // a record seen in an earlier epoch (a base epoch used again):
            // its slip is dealt with, but a half cycle it leaves unresolved
            // still keeps the ambiguity from being fixed in this epoch
            ss->slip[f] |= static_cast<uint8_t>(o->lli[f] & 2u);
            continue;
        }
        unsigned prev = getbitu(&ss->slip[f], pos, 2), s;
        if (rtk->tt >= 0.0) {
            s = o->lli[f];
            if (s & 1) {
                errmsg(rtk, "slip detected forward (sat=%2d rcv=%d F=%d LLI=%x)\n", o->sat, rcv,
                       f + 1, o->lli[f]);
            }
        } else {
            // backward the slip between this record and the later one is
            // the later record's indicator, but a half cycle left unresolved
            // is this record's own, as forward
            s = (prev & 1u) | (o->lli[f] & 2u);
            if (s & 1) {
                errmsg(rtk, "slip detected backward (sat=%2d rcv=%d F=%d LLI=%x)\n", o->sat, rcv,
                       f + 1, prev);
            }
        }
        if ((prev & 2) != (o->lli[f] & 2u)) {
            errmsg(rtk, "slip detected half-cyc (sat=%2d rcv=%d F=%d LLI=%x->%x)\n", o->sat, rcv,
                   f + 1, prev, o->lli[f]);
            s |= 1;
        }
        setbitu(&ss->slip[f], pos, 2, o->lli[f] & 3u);
        // only the slip and half-cycle bits of this epoch: other indicator
        // bits (converter marks) must not reach the stored indicators
        ss->slip[f] |= static_cast<uint8_t>(s & 3u);
        ss->halfok[f] = (o->lli[f] & 2) ? 0 : 1;
    }
}

void detslp_gf(rtkctr* rtk, const obsrec* obs, int i, int j, const navset* nav) {
    const prcopt* opt = &rtk->opt;
    const int nfreq = rtk_nfreq(opt), sat = obs[i].sat;
    satstatrec* ss = &rtk->satstat[sat - 1];

    if (opt->slipthres == 0.0 || nfreq < 2) return;
    for (int f = 0; f < nfreq; f++) {
        if (ss->slip[f] & 1) return;
    }
    const obsrec *u = &obs[i], *r = &obs[j];
    double f1 = sat2freq(sat, u->code[0], nav);
    double dl1 = (u->cp[0] != 0.0 && r->cp[0] != 0.0) ? u->cp[0] - r->cp[0] : 0.0;
    for (int k = 1; k < nfreq; k++) {
        double fk = sat2freq(sat, u->code[k], nav);
        double dlk = (u->cp[k] != 0.0 && r->cp[k] != 0.0) ? u->cp[k] - r->cp[k] : 0.0;
        if (f1 == 0.0 || fk == 0.0 || dl1 == 0.0 || dlk == 0.0) continue;
        double gf = dl1 * CLIGHT / f1 - dlk * CLIGHT / fk;
        if (gf == 0.0) continue;
        double g0 = ss->gf[k - 1];
        ss->gf[k - 1] = gf;
        if (g0 != 0.0 && std::fabs(gf - g0) > opt->slipthres) {
            ss->slip[0] |= 1;
            ss->slip[k] |= 1;
            errmsg(rtk, "slip detected GF jump (sat=%2d L1-L%d dGF=%.3f)\n", sat, k + 1, g0 - gf);
        }
    }
}

void detslp_dop(rtkctr* rtk, const obsrec* obs, const int* index, int ns, int rcv) {
    TRACE(4, "detslp_dop: rcv=%d\n", rcv);
    const prcopt* opt = &rtk->opt;
    const int nfreq = rtk_nfreq(opt);
    if (opt->dopthres <= 0.0 || ns < 1 || nfreq < 1) return;
    if (ns > MAXSAT) ns = MAXSAT;

    double rate[MAXSAT][NFREQ], dt[MAXSAT][NFREQ], sum = 0.0;
    int cnt = 0;
    for (int i = 0; i < ns; i++) {
        const obsrec* o = &obs[index[i]];
        const satstatrec* ss = &rtk->satstat[o->sat - 1];
        for (int f = 0; f < nfreq; f++) {
            rate[i][f] = dt[i][f] = 0.0;
            if (o->cp[f] == 0.0 || o->dop[f] == 0.0f || ss->phlast[rcv - 1][f] == 0.0) continue;
            dt[i][f] = timediff(o->time, ss->phtime[rcv - 1][f]);
            if (std::fabs(dt[i][f]) < DTTOL) continue;
            rate[i][f] = (o->cp[f] - ss->phlast[rcv - 1][f]) / dt[i][f] + o->dop[f];
            if (std::fabs(rate[i][f]) < 3.0 * opt->dopthres) {
                sum += rate[i][f];
                cnt++;
            }
        }
    }
    if (cnt <= 0) return;
    double mean = sum / cnt;
    for (int i = 0; i < ns; i++) {
        const obsrec* o = &obs[index[i]];
        for (int f = 0; f < nfreq; f++) {
            if (rate[i][f] == 0.0 || std::fabs(rate[i][f] - mean) <= opt->dopthres) continue;
            rtk->satstat[o->sat - 1].slip[f] |= 1;
            errmsg(rtk, "slip detected doppler (sat=%2d rcv=%d dL%d=%.3f off=%.3f tt=%.2f)\n",
                   o->sat, rcv, f + 1, rate[i][f] - mean, mean, dt[i][f]);
        }
    }
}

void detslp_code(rtkctr* rtk, const obsrec* obs, int i, int rcv) {
    const obsrec* o = &obs[i];
    satstatrec* ss = &rtk->satstat[o->sat - 1];
    const int nfreq = rtk_nfreq(&rtk->opt);

    for (int f = 0; f < nfreq; f++) {
        int c = o->code[f], old = ss->lastcode[f][rcv - 1];
        if (c == 0 || c == old) continue;
        ss->lastcode[f][rcv - 1] = c;
        if (old == 0) continue;
        ss->slip[f] |= 1;
        errmsg(rtk, "slip detected, code change (sat=%3d rcv=%d F=%d code=%2d %2s to %2d %2s)\n",
               o->sat, rcv, f, old, code2obs(static_cast<uint8_t>(old)), c,
               code2obs(static_cast<uint8_t>(c)));
    }
}

namespace {

// The ambiguity of satellite sat on frequency k ends at a slip: the state is
// emptied (the next epoch starts it again from phase minus code), the lock
// count starts again and, except for GLONASS, the inter-channel bias goes.
void resetamb(rtkctr* rtk, int sat, int k) {
    satstatrec* ss = &rtk->satstat[sat - 1];
    rtk->x[ambidx(&rtk->opt, sat, k)] = 0.0;
    ss->rejcount[k] = 0;
    ss->lock[k] = arlockinit(&rtk->opt);
    if (satsys(sat, nullptr) != SYS_GLO) ss->chanbias[k] = 0.0;
}

// Slip flag of the ambiguity of satellite sat on frequency k: with the
// ionosphere-free combination that of either of its two frequencies.
unsigned ambslip(const rtkctr* rtk, int sat, int k) {
    const satstatrec* ss = &rtk->satstat[sat - 1];
    if (rtk->opt.ionoopt != IONOOPT_IFLC) return ss->slip[k];
    return ss->slip[0] | ss->slip[seliflc(rtk_nfreq(&rtk->opt), satsys(sat, nullptr))];
}

// Single-differenced (rover - base) phase-minus-code estimate of the
// ambiguity of frequency k: cycles, or metres with the ionosphere-free
// combination; 0 when an input is missing.
double phase_code(const prcopt* opt, const obsrec* u, const obsrec* r, int k,
                  const navset* nav) {
    int sat = u->sat;
    auto sd = [](double a, double b) { return (a != 0.0 && b != 0.0) ? a - b : 0.0; };
    if (opt->ionoopt == IONOOPT_IFLC) {
        int j = seliflc(rtk_nfreq(opt), satsys(sat, nullptr));
        double f1 = sat2freq(sat, u->code[0], nav), f2 = sat2freq(sat, u->code[j], nav);
        double dl1 = sd(u->cp[0], r->cp[0]), dl2 = sd(u->cp[j], r->cp[j]);
        double dp1 = sd(u->pr[0], r->pr[0]), dp2 = sd(u->pr[j], r->pr[j]);
        if (f1 == 0.0 || f2 == 0.0 || dl1 == 0.0 || dl2 == 0.0 || dp1 == 0.0 || dp2 == 0.0) {
            return 0.0;
        }
        double c1 = f1 * f1 / (f1 * f1 - f2 * f2), c2 = -f2 * f2 / (f1 * f1 - f2 * f2);
        return (c1 * dl1 * CLIGHT / f1 + c2 * dl2 * CLIGHT / f2) - (c1 * dp1 + c2 * dp2);
    }
    double f = sat2freq(sat, u->code[k], nav);
    double dl = sd(u->cp[k], r->cp[k]), dp = sd(u->pr[k], r->pr[k]);
    if (f == 0.0 || dl == 0.0 || dp == 0.0) return 0.0;
    return dl - dp * f / CLIGHT;
}

}  // namespace

void udbias(rtkctr* rtk, double tt, const obsrec* obs, const int* sat, const int* iu,
            const int* ir, int ns, const navset* nav) {
    TRACE(3, "udbias  : tt=%.3f ns=%d\n", tt, ns);
    const prcopt* opt = &rtk->opt;
    const int nx = rtk->nx, nfreq = rtk_nfreq(opt), nf = rtk_nf(opt);
    const bool inst = opt->armode == ARMODE_INST;

    for (int i = 0; i < ns; i++) {
        for (int k = 0; k < nfreq; k++) rtk->satstat[sat[i] - 1].slip[k] &= 0xFC;
    }
    detslp_dop(rtk, obs, iu, ns, 1);
    detslp_dop(rtk, obs, ir, ns, 2);

    for (int i = 0; i < ns; i++) {
        detslp_code(rtk, obs, iu[i], 1);
        detslp_code(rtk, obs, ir[i], 2);
        detslp_ll(rtk, obs, iu[i], 1);
        detslp_ll(rtk, obs, ir[i], 2);
        TRACE(4, "detslp_gf: i=%d j=%d\n", iu[i], ir[i]);
        detslp_gf(rtk, obs, iu[i], ir[i], nav);
        satstatrec* ss = &rtk->satstat[sat[i] - 1];
        for (int f = 0; f < nf; f++) {
            ss->halfok[f] = ((obs[iu[i]].lli[f] | obs[ir[i]].lli[f]) & 2) ? 0 : 1;
        }
    }

    thread_local std::vector<double> bias;
    bias.resize(ns > 0 ? ns : 1);
    for (int k = 0; k < nf; k++) {
        // outages
        for (int s = 1; s <= MAXSAT; s++) {
            satstatrec* ss = &rtk->satstat[s - 1];
            int j = ambidx(opt, s, k);
            ss->outage[k]++;
            if (inst) {
                if (rtk->x[j] != 0.0) rtk_initx(rtk, 0.0, 0.0, j);
                continue;
            }
            if (ss->outage[k] > static_cast<uint32_t>(opt->aroutcnt)) {
                if (rtk->x[j] != 0.0) {
                    rtk_initx(rtk, 0.0, 0.0, j);
                    TRACE(3, "udbias : obs outage counter overflow (sat=%3d L%d n=%d)\n", s, k + 1,
                          static_cast<int>(ss->outage[k]));
                    ss->outage[k] = 0;
                }
                ss->lock[k] = arlockinit(opt);
            }
        }
        // process noise; resets at slips and repeated rejections
        for (int i = 0; i < ns; i++) {
            satstatrec* ss = &rtk->satstat[sat[i] - 1];
            int j = ambidx(opt, sat[i], k);
            rtk->P[j + j * nx] += sqr(opt->prnoise[0]) * std::fabs(tt);
            if (!inst && ((ambslip(rtk, sat[i], k) & 1) || ss->rejcount[k] >= 2)) {
                resetamb(rtk, sat[i], k);
            }
        }
        // phase-minus-code estimates; common offset of the running ambiguities
        double offset = 0.0;
        int cnt = 0;
        for (int i = 0; i < ns; i++) {
            bias[i] = phase_code(opt, &obs[iu[i]], &obs[ir[i]], k, nav);
            double xj = rtk->x[ambidx(opt, sat[i], k)];
            if (bias[i] == 0.0 || xj == 0.0) continue;
            offset += bias[i] - xj;
            cnt++;
        }
        if (cnt > 0) {
            for (int s = 1; s <= MAXSAT; s++) {
                int j = ambidx(opt, s, k);
                if (rtk->x[j] != 0.0) rtk->x[j] += offset / cnt;
            }
        }
        // new ambiguities
        for (int i = 0; i < ns; i++) {
            int j = ambidx(opt, sat[i], k);
            if (bias[i] == 0.0 || rtk->x[j] != 0.0) continue;
            rtk_initx(rtk, bias[i], sqr(opt->stdinit[0]), j);
            TRACE(3, "     sat=%3d, F=%d: init phase=%.3f\n", sat[i], k + 1, bias[i]);
            if (!inst) rtk->satstat[sat[i] - 1].lock[k] = arlockinit(opt);
        }
    }
}

void udstate(rtkctr* rtk, const obsrec* obs, const int* sat, const int* iu, const int* ir,
             int ns, const navset* nav) {
    const prcopt* opt = &rtk->opt;
    const double tt = rtk->tt;
    TRACE(4, "before udstate: x=");
    TRACEMAT(4, rtk->x, 1, rtk->na, 13, 4);
    TRACE(3, "udstate : ns=%d\n", ns);

    udpos(rtk, tt);
    double bl = 0.0;
    if (opt->ionoopt == IONOOPT_EST || opt->tropopt >= TROPOPT_EST) {
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = rtk->x[i] - rtk->basepos[i];
        bl = norm(d, 3);
    }
    if (opt->ionoopt == IONOOPT_EST) udion(rtk, tt, bl, sat, ns);
    if (opt->tropopt >= TROPOPT_EST) udtrop(rtk, tt, bl);
    if (opt->gloarmode == GLO_ARMODE_AUTOCAL && (opt->navsysbits & SYS_GLO)) udrcvbias(rtk, tt);
    if (opt->posmode > PMODE_DGPS) udbias(rtk, tt, obs, sat, iu, ir, ns, nav);

    TRACE(4, "after udstate x=");
    TRACEMAT(4, rtk->x, 1, rtk->na, 13, 4);
    const int nf = rtk_nf(opt);
    for (int i = 0; i < ns; i++) {
        satstatrec* ss = &rtk->satstat[sat[i] - 1];
        for (int f = 0; f < nf; f++) {
            ss->snrrov[f] = obs[iu[i]].snr[f];
            ss->snrbase[f] = obs[ir[i]].snr[f];
        }
    }
}

void skipslips(rtkctr* rtk, const obsrec* obs, int n, const int* common, int ns) {
    const prcopt* opt = &rtk->opt;
    if (opt->posmode <= PMODE_DGPS || opt->posmode >= PMODE_PPP_KINEMA ||
        opt->armode == ARMODE_INST || !obs) {
        return;
    }
    const int nfreq = rtk_nfreq(opt), nf = rtk_nf(opt);
    bool taken[MAXSAT] = {};  // satellites udbias has seen to
    for (int i = 0; i < ns; i++) {
        if (common[i] >= 1 && common[i] <= MAXSAT) taken[common[i] - 1] = true;
    }
    auto valid = [&](int i) {
        return obs[i].sat >= 1 && obs[i].sat <= MAXSAT && (obs[i].rcv == 1 || obs[i].rcv == 2) &&
               !taken[obs[i].sat - 1];
    };
    for (int i = 0; i < n; i++) {
        if (!valid(i)) continue;
        for (int k = 0; k < nfreq; k++) rtk->satstat[obs[i].sat - 1].slip[k] &= 0xFC;
    }
    for (int i = 0; i < n; i++) {
        if (valid(i)) detslp_ll(rtk, obs, i, obs[i].rcv);
    }
    for (int i = 0; i < n; i++) {
        if (!valid(i)) continue;
        for (int k = 0; k < nf; k++) {
            if (ambslip(rtk, obs[i].sat, k) & 1) resetamb(rtk, obs[i].sat, k);
        }
    }
}
