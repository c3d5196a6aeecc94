// Relative positioning, epoch flow: satellite positions, base residuals, age
// of the base data, time and measurement update, control of the integer
// ambiguity resolution and the solution.
#include "engine/relpos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/ambfix.h"
#include "core/matrix.h"
#include "core/satellite.h"
#include "orbit/satpos.h"
#include "core/trace.h"

namespace {

constexpr double VALPOS_THRES = 4.0;  // post-fit limit (sigma)

// Per-epoch work arrays; they grow and stay so that the epoch loop does not
// allocate once warmed up.
struct relwork {
    std::vector<double> rs, dts, var, y, e, azel, freq, xp, xk, Pk, P0, v, Hk, R, bias, xa;
    std::vector<double> G, Bt;  // unstart's B M^-1 and B'
    std::vector<int> svh, vflg, sat, iu, ir, ix, hcol;
};

relwork& work() {
    thread_local relwork w;
    return w;
}

// Takes the position's start out of the updated states. Kinematic modes
// without dynamics start the position every epoch at the single point
// solution c0 with variance var0 on each axis, uncorrelated with every other
// state; that start is no measurement, but it weighed on the float states
// (a share of the single point error, carried on by the ambiguities: float
// positions 9 cm horizontal and 35 cm vertical RMS off on set E's moving
// rover without atmosphere, 1.7 mm and 2.1 cm once it is taken out), and a
// larger start variance loses the update's covariance to rounding
// (negative variances from 1e4 m^2 on).
// Its information is removed in closed form, with B the position columns
// of the updated P and M = var0 I - B's 3 x 3 block:
// P += B M^-1 B', then x += P[:, 0-2] (x[0-2] - c0) / var0.
// Left as it is when the measurements hardly fix the position (an updated
// variance of half of var0 or more in sum). ix lists the k filtered states.
void unstart(double* x, double* P, int nx, const int* ix, int k, const double* c0,
             double var0, relwork& w) {
    const size_t N = static_cast<size_t>(nx);
    if (k < 3 || ix[0] != 0 || ix[1] != 1 || ix[2] != 2) return;
    if (P[0] + P[1 + N] + P[2 + 2 * N] >= 0.5 * var0) return;
    double M[9];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) M[i + j * 3] = (i == j ? var0 : 0.0) - P[i + j * N];
    }
    if (matinv(M, 3)) return;
    std::vector<double>& G = w.G;  // B M^-1, k x 3
    G.assign(static_cast<size_t>(k) * 3, 0.0);
    for (int a = 0; a < k; a++) {
        for (int j = 0; j < 3; j++) {
            double g = 0.0;
            for (int i = 0; i < 3; i++) g += P[ix[a] + i * N] * M[i + j * 3];
            G[a + j * static_cast<size_t>(k)] = g;
        }
    }
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = (x[i] - c0[i]) / var0;
    // B' rows before P changes: B'(j, b) = P[j, ix[b]] = P[ix[b], j]
    std::vector<double>& Bt = w.Bt;
    Bt.resize(static_cast<size_t>(k) * 3);
    for (int b = 0; b < k; b++) {
        for (int j = 0; j < 3; j++) Bt[j + b * 3] = P[ix[b] + j * N];
    }
    for (int b = 0; b < k; b++) {
        double* col = P + ix[b] * N;
        for (int a = 0; a < k; a++) {
            double s = 0.0;
            for (int j = 0; j < 3; j++) s += G[a + j * static_cast<size_t>(k)] * Bt[j + b * 3];
            col[ix[a]] += s;
        }
    }
    for (int a = 0; a < k; a++) {
        double s = 0.0;
        for (int j = 0; j < 3; j++) s += P[ix[a] + j * N] * d[j];
        x[ix[a]] += s;
    }
}

// Measurement update (niter iterations) and the post-fit check. Returns 0
// (status none) on a failure, 1 when the post-fit residuals were formed
// (x, P updated), 2 when they were not (x, P kept).
//
// The filter runs on a compact copy of the states it updates (nonzero,
// with a positive variance; a set that only shrinks over the iterations):
// xk and their block Pk of P, with the rows Hk of the design. The residuals
// read the whole state vector xp and diagonal entries of P: after each
// iteration the updated block goes into rtk->P at once (the block as it
// was, in P0, goes back on a failure), so that P is the work matrix.
int measupdate(rtkctr* rtk, const obsrec* obs, int nu, const navset* nav, double dt, int ns,
               relwork& w) {
    const prcopt* opt = &rtk->opt;
    // a position restarted at c0 with VAR_POS_SPP has that start taken out
    // (see unstart); DGPS's restart carries no weight already
    const bool started = posrestartvar(opt) == VAR_POS_SPP;
    const double c0[3] = {rtk->x[0], rtk->x[1], rtk->x[2]};
    const int nx = rtk->nx, nf = rtk_nf(opt);
    const int maxv = 2 * nf * ns + 2;

    w.xp.assign(rtk->x, rtk->x + nx);
    w.ix.resize(nx);
    const int* ix = w.ix.data();
    const int na = activestates(rtk->x, rtk->P, nx, w.ix.data());
    const size_t NX = static_cast<size_t>(nx), NA = static_cast<size_t>(na);
    w.xk.resize(NA);
    w.Pk.resize(NA * NA);
    w.P0.resize(NA * NA);
    for (int b = 0; b < na; b++) w.xk[b] = rtk->x[ix[b]];
    getblock(rtk->P, nx, ix, na, w.P0.data());
    w.Pk = w.P0;
    bool written = false;  // rtk->P holds the updated block
    auto fail = [&](int status) {
        if (written) putblock(rtk->P, nx, ix, na, w.P0.data());
        return status;
    };
    w.v.resize(maxv);
    w.vflg.resize(maxv);
    w.Hk.resize(NA * maxv);  // the design rows of the filtered states only
    w.hcol.assign(NX, -1);
    for (int a = 0; a < na; a++) w.hcol[ix[a]] = a;
    w.R.resize(static_cast<size_t>(maxv) * maxv);
    TRACE(3, "rover:  dt=%.3f\n", dt);

    for (int iter = 0; iter < opt->niter; iter++) {
        if (!zdres(0, obs, nu, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data(), nav,
                   w.xp.data(), opt, w.y.data(), w.e.data(), w.azel.data(), w.freq.data())) {
            errmsg(rtk, "rover initial position error\n");
            return fail(0);
        }
        int nv = ddres(rtk, obs, dt, w.xp.data(), rtk->P, w.sat.data(), w.y.data(), w.e.data(),
                       w.azel.data(), w.freq.data(), w.iu.data(), w.ir.data(), ns, w.v.data(),
                       w.Hk.data(), w.R.data(), w.vflg.data(), w.hcol.data(), na);
        if (nv < 4) {
            errmsg(rtk, "not enough double-differenced residual, n=%d\n", nv);
            return fail(0);
        }
        int n9 = nx < 9 ? nx : 9;
        TRACE(3, "before filter x=");
        TRACEMAT(3, w.xp.data(), 1, n9, 13, 4);
        // A position predicted less certain than a fresh start (a fresh
        // velocity carried over a long interval: 1e6 m^2 at 10 s, 8e7 at
        // 30 s) against phases of a few mm: the usual update lost the
        // covariance to rounding (negative variances, correlations beyond
        // one), so such an update takes the Joseph form.
        const bool loose = opt->dynamics && na >= 3 && ix[2] == 2 &&
                           (w.Pk[0] + w.Pk[1 + NA] + w.Pk[2 + 2 * NA]) / 3.0 > VAR_POS_SPP;
        int info = loose ? josephfilter(w.xk.data(), w.Pk.data(), w.Hk.data(), w.v.data(),
                                        w.R.data(), na, nv)
                         : filter(w.xk.data(), w.Pk.data(), w.Hk.data(), w.v.data(), w.R.data(),
                                  na, nv);
        if (info) {
            errmsg(rtk, "filter error (info=%d)\n", info);
            return fail(0);
        }
        for (int a = 0; a < na; a++) w.xp[ix[a]] = w.xk[a];
        putblock(rtk->P, nx, ix, na, w.Pk.data());
        written = true;
        TRACE(3, "after filter x=");
        TRACEMAT(3, w.xp.data(), 1, n9, 13, 4);
        TRACE(4, "x(%d)=", iter + 1);
        TRACEMAT(4, w.xp.data(), 1, rtk->na, 13, 4);
    }

    if (started) unstart(w.xp.data(), rtk->P, nx, ix, na, c0, VAR_POS_SPP, w);

    // post-fit residuals
    if (!zdres(0, obs, nu, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data(), nav,
               w.xp.data(), opt, w.y.data(), w.e.data(), w.azel.data(), w.freq.data())) {
        return fail(2);
    }
    int nv = ddres(rtk, obs, dt, w.xp.data(), rtk->P, w.sat.data(), w.y.data(), w.e.data(),
                   w.azel.data(), w.freq.data(), w.iu.data(), w.ir.data(), ns, w.v.data(),
                   nullptr, w.R.data(), w.vflg.data());
    valpos(rtk, w.v.data(), w.R.data(), w.vflg.data(), nv, VALPOS_THRES);

    std::memcpy(rtk->x, w.xp.data(), sizeof(double) * nx);
    int nsat = 0;
    for (int i = 0; i < ns; i++) {
        satstatrec* ss = &rtk->satstat[w.sat[i] - 1];
        if (ss->ddvalid[0]) nsat++;
        for (int q = 0; q < nf; q++) {
            if (ss->ddvalid[q]) ss->outage[q] = 0;
        }
    }
    rtk->sol.ns = static_cast<uint8_t>(nsat > 255 ? 255 : nsat);
    return 1;
}

// Round robin: leaves the next qualifying common satellite out of the
// ambiguity resolution (lock counts set to -arpairs, the old ones saved in
// lockc). Returns the satellite or 0.
int exclude_next(rtkctr* rtk, const int* sat, int ns, int* lockc) {
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nf(opt);
    int start = 0;
    for (int i = 0; i < ns; i++) {
        if (sat[i] == rtk->arexclsat) {
            start = i + 1;
            break;
        }
    }
    if (rtk->arexclsat == 0 || start >= ns) start = 0;
    for (int i = start; i < ns; i++) {
        satstatrec* ss = &rtk->satstat[sat[i] - 1];
        bool ok = false;
        for (int f = 0; f < nf && !ok; f++) {
            ok = ss->ddvalid[f] && ss->lock[f] >= 0 && ss->azel[1] >= opt->elmask;
        }
        if (!ok) continue;
        for (int f = 0; f < nf; f++) {
            lockc[f] = ss->lock[f];
            ss->lock[f] = -rtk->arpairs;
        }
        TRACE(3, "AR: exclude sat %d\n", sat[i]);
        rtk->arexclsat = sat[i];
        return sat[i];
    }
    rtk->arexclsat = 0;
    return 0;
}

// Ambiguity resolution and its control after the float update; returns the
// status (fix or float).
int resolve(rtkctr* rtk, const obsrec* obs, int nu, const navset* nav, double dt, int ns,
            relwork& w) {
    prcopt* opt = &rtk->opt;
    solrec* sol = &rtk->sol;
    const int nx = rtk->nx, nf = rtk_nf(opt);

    float posvar = 0.0f;
    for (int i = 0; i < 3; i++) posvar = static_cast<float>(posvar + rtk->P[i + i * nx]);
    posvar = static_cast<float>(posvar / 3.0);
    TRACE(3, "posvar=%.6f\n", posvar);
    TRACE(3, "prevRatios= %.3f %.3f\n", sol->prev_ratio1, sol->prev_ratio2);
    TRACE(3, "num ambiguities used last AR: %d\n", rtk->arpairs);

    // The position-variance gate keeps a drifting float solution from being
    // fixed. In instantaneous mode the ambiguities start again every epoch,
    // so the float position rests on the code alone and the gate would
    // refuse every epoch: there the ratio test alone decides.
    bool gated = opt->armode != ARMODE_INST && posvar > opt->arthres[1];
    // The ionosphere-free ambiguities (metres) are no integers: an integer
    // search on them would "fix" the solution up to half a metre off per
    // double difference and pass the ratio test all the same.
    const bool iflc = opt->ionoopt == IONOOPT_IFLC;
    if (opt->armode == ARMODE_OFF || opt->arthres[0] < 1.0 || gated || iflc) {
        TRACE(3, "Skip AR\n");
        sol->ratio = sol->prev_ratio1 = sol->prev_ratio2 = 0.0f;
        rtk->arpairs = 0;
        return SOLQ_FLOAT;
    }
    int exclsat = 0, lockc[NFREQ] = {};
    if (sol->prev_ratio2 < sol->thres && rtk->arpairs >= opt->mindropsats) {
        exclsat = exclude_next(rtk, w.sat.data(), ns, lockc);
    }

    // GLONASS ambiguities take part unless its resolution is off, and in
    // fix-and-hold only once the other systems' fix is held
    // (SBAS ambiguities follow the fix-and-hold wait alone, not "off")
    const bool useglo = (opt->navsysbits & SYS_GLO) != 0;
    const bool glowait = opt->gloarmode == GLO_ARMODE_FIXHOLD && !rtk->held;
    int glo = useglo && !glowait && opt->gloarmode != GLO_ARMODE_OFF ? 1 : 0;
    int sbs = useglo ? (glowait ? 0 : 1) : (opt->navsysbits & SYS_SBS) ? 1 : 0;
    w.bias.resize(nx);
    w.xa.resize(nx);
    int nb = resamb_LAMBDA(rtk, w.bias.data(), w.xa.data(), 1, glo, sbs);
    float ratio1 = sol->ratio;

    // rerun without the satellites added this epoch
    if (opt->arfilter && nb >= 0 && sol->prev_ratio2 >= sol->thres &&
        (ratio1 < sol->thres ||
         (ratio1 < opt->arthres[0] * 1.1 && ratio1 < sol->prev_ratio1 / 2.0))) {
        TRACE(3, "low ratio: check for new sat\n");
        int dly = 2, changed = 0;
        for (int i = 0; i < ns; i++) {
            satstatrec* ss = &rtk->satstat[w.sat[i] - 1];
            for (int f = 0; f < nf; f++) {
                if (ss->fixflag[f] != 2 || ss->lock[f] != 0) continue;
                TRACE(3, "remove sat %d:%d lock=%d\n", w.sat[i], f, ss->lock[f]);
                ss->lock[f] = arlockinit(opt) - dly;
                dly += 2;
                changed++;
            }
        }
        if (changed) {
            TRACE(3, "rerun AR with new sats removed\n");
            nb = resamb_LAMBDA(rtk, w.bias.data(), w.xa.data(), 1, glo, sbs);
        }
    }
    // GLONASS left out
    if (useglo && opt->gloarmode == GLO_ARMODE_FIXHOLD && sol->ratio < sol->thres && glo) {
        nb = resamb_LAMBDA(rtk, w.bias.data(), w.xa.data(), 1, 0, 0);
    }
    // the left-out satellite did not help
    if (exclsat && sol->ratio < sol->thres && sol->ratio < 1.5 * sol->prev_ratio2) {
        satstatrec* ss = &rtk->satstat[exclsat - 1];
        for (int f = 0; f < nf; f++) ss->lock[f] = lockc[f];
        TRACE(3, "AR: restore sat %d\n", exclsat);
    }
    sol->prev_ratio1 = ratio1 > 0.0f ? ratio1 : sol->ratio;
    sol->prev_ratio2 = sol->ratio;

    if (nb < 2) return SOLQ_FLOAT;

    // residuals at the fixed states (reported only)
    if (!zdres(0, obs, nu, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data(), nav,
               w.xa.data(), opt, w.y.data(), w.e.data(), w.azel.data(), w.freq.data())) {
        return SOLQ_FLOAT;
    }
    int nv = ddres(rtk, obs, dt, w.xa.data(), rtk->P, w.sat.data(), w.y.data(), w.e.data(),
                   w.azel.data(), w.freq.data(), w.iu.data(), w.ir.data(), ns, w.v.data(),
                   nullptr, w.R.data(), w.vflg.data());
    valpos(rtk, w.v.data(), w.R.data(), w.vflg.data(), nv, VALPOS_THRES);

    if (++rtk->fixcount >= opt->arminfix) {
        if (opt->armode == ARMODE_FIXHOLD || opt->gloarmode == GLO_ARMODE_FIXHOLD) {
            holdamb(rtk, w.xa.data());
        }
        if (opt->posmode == PMODE_STATIC_START) {
            opt->posmode = PMODE_KINEMA;
            TRACE(3, "Fix and hold complete: switch to kinematic mode\n");
        }
    }
    return SOLQ_FIX;
}

// Solution of the epoch from the fixed or float states, and the per-
// satellite phase and lock records.
void solution(rtkctr* rtk, const obsrec* obs, int nu, int n, int stat) {
    const prcopt* opt = &rtk->opt;
    solrec* sol = &rtk->sol;
    const int nf = rtk_nf(opt);
    const double* xs = rtk->x;
    const double* Ps = rtk->P;
    int ld = rtk->nx;
    if (stat == SOLQ_FIX) {
        xs = rtk->xfix;
        Ps = rtk->Pfix;
        ld = rtk->na;
    } else {
        rtk->fixcount = 0;
    }
    auto cov = [&](int o, float* q) {
        q[0] = static_cast<float>(Ps[o + o * ld]);
        q[1] = static_cast<float>(Ps[o + 1 + (o + 1) * ld]);
        q[2] = static_cast<float>(Ps[o + 2 + (o + 2) * ld]);
        q[3] = static_cast<float>(Ps[o + (o + 1) * ld]);
        q[4] = static_cast<float>(Ps[o + 1 + (o + 2) * ld]);
        q[5] = static_cast<float>(Ps[o + 2 + o * ld]);
    };
    // An epoch the filter gave no solution while the single point solution
    // stands (out-outsingle) keeps that solution whole: the filter's states
    // are only predicted then, and in DGPS and in kinematic mode without
    // dynamics they are the single point position restarted with 1e6 or
    // 900 m^2, which came out as its standard deviation (1000 m, 30 m).
    const bool single = sol->stat == SOLQ_SINGLE || sol->stat == SOLQ_SBAS;
    if (stat != SOLQ_NONE || !single) {
        for (int i = 0; i < 3; i++) sol->rr[i] = xs[i];
        cov(0, sol->qr);
        if (opt->dynamics) {
            for (int i = 3; i < 6; i++) sol->rr[i] = xs[i];
            cov(3, sol->qv);
        }
    }
    TRACE(3, "sol_rr= ");
    TRACEMAT(3, sol->rr, 1, 6, 15, 3);

    // the phases of every frequency the slip tests read (with the
    // ionosphere-free combination both of them): a record's time tells
    // those tests that it has been seen, as a base epoch is used again
    const int nfreq = rtk_nfreq(opt);
    for (int i = 0; i < n; i++) {
        int r = i < nu ? 0 : 1;
        if (obs[i].sat < 1 || obs[i].sat > MAXSAT) continue;
        satstatrec* ss = &rtk->satstat[obs[i].sat - 1];
        for (int f = 0; f < nfreq; f++) {
            if (obs[i].cp[f] == 0.0) continue;
            ss->phtime[r][f] = obs[i].time;
            ss->phlast[r][f] = obs[i].cp[f];
        }
    }
    for (int s = 0; s < MAXSAT; s++) {
        satstatrec* ss = &rtk->satstat[s];
        for (int f = 0; f < nf; f++) {
            // a fixed set the ratio test turned down (or one of an earlier
            // epoch, fixed or held, when this one tried none) is float in
            // this solution
            if (ss->fixflag[f] >= 2 && stat != SOLQ_FIX) ss->fixflag[f] = 1;
            if (ss->slip[f] & 1) ss->slipcount[f]++;
            if (!ss->ddvalid[f]) continue;
            if (ss->lock[f] < 0 || (rtk->fixcount > 0 && ss->fixflag[f] >= 2)) ss->lock[f]++;
        }
    }
    if (stat != SOLQ_NONE) sol->stat = static_cast<uint8_t>(stat);
}

}  // namespace

void relpos(rtkctr* rtk, const obsrec* obs, int nu, int nr, const navset* nav) {
    relpos_sp(rtk, obs, nu, nr, nav, nullptr);
}

void relpos_sp(rtkctr* rtk, const obsrec* obs, int nu, int nr, const navset* nav,
               const satposset* sp) {
    prcopt* opt = &rtk->opt;
    const int n = nu + nr, nf = rtk_nf(opt);
    TRACE(3, "relpos  : nu=%d nr=%d\n", nu, nr);

    for (int s = 0; s < MAXSAT; s++) {
        satstatrec* ss = &rtk->satstat[s];
        ss->sys = static_cast<uint8_t>(satsys(s + 1, nullptr));
        for (int f = 0; f < NFREQ; f++) {
            ss->ddvalid[f] = 0;
            ss->snrrov[f] = ss->snrbase[f] = 0;
        }
    }
    if (nu < 1 || nr < 1) {
        errmsg(rtk, "no common satellite\n");
        skipslips(rtk, obs, n);
        return;
    }
    relwork& w = work();
    w.rs.assign(static_cast<size_t>(n) * 6, 0.0);
    w.dts.assign(static_cast<size_t>(n) * 2, 0.0);
    w.var.assign(n, 0.0);
    w.svh.assign(n, 0);
    w.y.resize(static_cast<size_t>(n) * nf * 2);
    w.e.resize(static_cast<size_t>(n) * 3);
    w.azel.resize(static_cast<size_t>(n) * 2);
    w.freq.resize(static_cast<size_t>(n) * nf);
    int nmin = nu < nr ? nu : nr;
    w.sat.resize(nmin);
    w.iu.resize(nmin);
    w.ir.resize(nmin);

    gnsstime time = obs[0].time;
    // Positions of the first MAXSATPOS records of the epoch. The single
    // point solution has those of the rover records already (a satellite
    // excluded by system or list has cleared ones there, which zdres
    // passes over as it does the satellite itself).
    const int nsu = nu < MAXSATPOS ? nu : MAXSATPOS;
    if (sp && sp->n == nsu && timediff(sp->time, time) == 0.0) {
        std::copy(sp->rs, sp->rs + 6 * nsu, w.rs.begin());
        std::copy(sp->dts, sp->dts + 2 * nsu, w.dts.begin());
        std::copy(sp->var, sp->var + nsu, w.var.begin());
        std::copy(sp->svh, sp->svh + nsu, w.svh.begin());
        const int nsr = std::min(nr, MAXSATPOS - nsu);
        if (nsr > 0) {
            satposs(time, obs + nu, nsr, nav, opt->sateph, w.rs.data() + nu * 6,
                    w.dts.data() + nu * 2, w.var.data() + nu, w.svh.data() + nu);
        }
    } else {
        satposs(time, obs, n, nav, opt->sateph, w.rs.data(), w.dts.data(), w.var.data(),
                w.svh.data());
    }

    TRACE(3, "base station:\n");
    if (!zdres(1, obs + nu, nr, w.rs.data() + nu * 6, w.dts.data() + nu * 2, w.var.data() + nu,
               w.svh.data() + nu, nav, rtk->basepos, opt, w.y.data() + nu * nf * 2,
               w.e.data() + nu * 3, w.azel.data() + nu * 2, w.freq.data() + nu * nf)) {
        errmsg(rtk, "initial base station position error\n");
        skipslips(rtk, obs, n);
        return;
    }
    double dt = timediff(time, obs[nu].time);
    if (opt->timeinterp) {
        dt = intpres(time, obs + nu, nr, nav, rtk, w.y.data() + nu * nf * 2, dt);
    }
    TRACE(3, "relpos  : dt=%.3f\n", dt);

    if (opt->posmode != PMODE_MOVEB) {
        rtk->sol.age = static_cast<float>(dt);
        if (std::fabs(rtk->sol.age) > opt->maxage) {
            errmsg(rtk, "age of differential error (age=%.1f)\n", rtk->sol.age);
            skipslips(rtk, obs, n);
            return;
        }
    }
    int ns = selsat(obs, w.azel.data(), nu, nr, opt, w.sat.data(), w.iu.data(), w.ir.data());
    if (ns <= 0) {
        errmsg(rtk, "no common satellite\n");
        skipslips(rtk, obs, n);
        return;
    }

    // The time update spans the time since the filter was last updated:
    // epochs left out above (base too old or missing) do not shorten it.
    if (rtk->tfilter.time != 0) rtk->tt = timediff(rtk->sol.time, rtk->tfilter);
    rtk->tfilter = rtk->sol.time;
    // a slip marked while the satellite is missing at the other receiver
    // ends its ambiguity too: otherwise it runs on across the slip once the
    // satellite is common again within pos2-aroutcnt epochs
    skipslips(rtk, obs, n, w.sat.data(), ns);
    udstate(rtk, obs, w.sat.data(), w.iu.data(), w.ir.data(), ns, nav);

    int stat = SOLQ_NONE;
    int upd = measupdate(rtk, obs, nu, nav, dt, ns, w);
    if (upd == 1) {
        if (rtk->sol.ns < 4 || opt->posmode == PMODE_DGPS) stat = SOLQ_DGPS;
        else stat = resolve(rtk, obs, nu, nav, dt, ns, w);
    } else if (upd == 2) {
        if (opt->posmode == PMODE_DGPS) stat = SOLQ_DGPS;
        else stat = resolve(rtk, obs, nu, nav, dt, ns, w);
    }
    // no resolution tried: no ratio of an earlier epoch's
    if (stat == SOLQ_DGPS) rtk->sol.ratio = 0.0f;
    solution(rtk, obs, nu, n, stat);
}
