// Integer ambiguity resolution (double-difference pairs, LAMBDA fix, ratio
// test, fixed solution) and fix-and-hold of the relative filter.
#include "engine/ambfix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine/lambda.h"
#include "engine/relpos.h"
#include "core/matrix.h"
#include "core/trace.h"

namespace {

constexpr int NGROUP = 6;  // GPS+SBAS, GLONASS, Galileo, BeiDou, QZSS, NavIC

// Arrays from mat/zeros/imat, released on every way out of a function.
struct freer {
    void operator()(void* p) const { free(p); }
};
using dbuf = std::unique_ptr<double[], freer>;
using ibuf = std::unique_ptr<int[], freer>;

// Satellites of each group in ascending number, gathered in one pass over
// the satellites: n[m] of them in sats[m].
struct groupsats {
    int n[NGROUP];
    int sats[NGROUP][MAXSAT];
};

// Ambiguity state of satellite s (1..MAXSAT) on frequency f.
inline int amb(const rtkctr* rtk, int s, int f) { return rtk->na + MAXSAT * f + s - 1; }

inline const satstatrec& stat(const rtkctr* rtk, int s) { return rtk->satstat[s - 1]; }

// Locked, no unresolved half cycle, high enough for ambiguity resolution.
bool fixable(const rtkctr* rtk, int s, int f) {
    const satstatrec& ss = stat(rtk, s);
    return ss.lock[f] >= 0 && !(ss.slip[f] & 2) && ss.azel[1] >= rtk->opt.arelmask;
}

// The satellites s for which keep(s) holds, by group, in ascending number.
template <class Keep>
void groupby(const rtkctr* rtk, Keep keep, groupsats* g) {
    for (int m = 0; m < NGROUP; m++) g->n[m] = 0;
    for (int s = 1; s <= MAXSAT; s++) {
        if (!keep(s)) continue;
        int m = sysgroup(stat(rtk, s).sys);
        if (m >= 0) g->sats[m][g->n[m]++] = s;
    }
}

// Satellites of each group with fixflag 2 on f (and elevation at least
// elmin), in ascending number.
void fixedsats(const rtkctr* rtk, int f, double elmin, groupsats* g) {
    groupby(rtk, [&](int s) {
        const satstatrec& ss = stat(rtk, s);
        return ss.fixflag[f] == 2 && ss.azel[1] >= elmin;
    }, g);
}

// Ratio threshold adapted to the number of double differences.
double ratio_threshold(const prcopt* opt, int nb) {
    const double A = opt->arthres[0], tmin = opt->arthres[5], tmax = opt->arthres[6];
    if (tmin == tmax) return A;
    const int n = std::min(nb, 50) + 1;
    const double c0 =
        (((-0.194058448 * A - 7.79023476) * A + 124.23112) * A - 403.12605) * A + 350.413202;
    const double c1 =
        (((0.642237302 * A - 8.39813962) * A + 29.2107285) * A - 23.7577308) * A - 1.14307128;
    const double c2 =
        (((-0.022260039 * A + 0.323169103) * A - 1.39837429) * A + 2.19282996) * A -
        0.0534583971;
    // c2 + c1/n + c0/n^2, evaluated in single precision
    float t = static_cast<float>(c0);
    t = t / static_cast<float>(n);
    t = static_cast<float>(t + c1);
    t = t / static_cast<float>(n);
    t = static_cast<float>(t + c2);
    double thres = t;
    if (thres < tmin) thres = tmin;
    if (thres > tmax) thres = tmax;
    return thres;
}

// Moves the fractional part (times the gain) of the ambiguity of each later
// satellite of group m (and, with only set, of that system only) relative to
// the first one into its inter-channel bias.
void transfer_bias(rtkctr* rtk, int m, int only, int f) {
    int ref = 0;
    for (int s = 1; s <= MAXSAT; s++) {
        satstatrec& ss = rtk->satstat[s - 1];
        if (sysgroup(ss.sys) != m || !ss.ddvalid[f] || ss.lock[f] < 0) continue;
        if (!ref) {
            ref = s;
            continue;
        }
        if (only && ss.sys != only) continue;
        double d = rtk->x[amb(rtk, s, f)] - rtk->x[amb(rtk, ref, f)];
        d = rtk->opt.gainholdamb * (d - std::floor(d + 0.5));
        rtk->x[amb(rtk, s, f)] -= d;
        ss.chanbias[f] += d;
    }
}

}  // namespace

int ddidx(rtkctr* rtk, int* ix, int gps, int glo, int sbs) {
    const prcopt* opt = &rtk->opt;
    TRACE(3, "ddidx: gps=%d/%d glo=%d/%d sbs=%d\n", gps, opt->gpsarmode, glo, opt->gloarmode,
          sbs);
    const int nf = rtk_nf(opt);
    dbuf refs(mat(rtk->nx, 1)), parts(mat(rtk->nx, 1));  // satellite numbers for the trace

    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < NFREQ; f++) rtk->satstat[s].fixflag[f] = 0;
    }
    // the satellites carrying an active ambiguity, by frequency and group
    thread_local groupsats act[NFREQ];
    for (int f = 0; f < nf; f++) {
        groupby(rtk, [&](int s) {
            return rtk->x[amb(rtk, s, f)] != 0.0 && stat(rtk, s).ddvalid[f];
        }, &act[f]);
    }
    int nb = 0;
    for (int m = 0; m < NGROUP; m++) {
        const bool barred = (m == 0 && !gps) || (m == 1 && !glo) || (m == 3 && !opt->bdsarmode);
        for (int f = 0; f < nf; f++) {
            const int* sats = act[f].sats[m];
            const int n = act[f].n[m];
            int ref = 0;
            for (int i = 0; i < n; i++) {
                const int s = sats[i];
                if (fixable(rtk, s, f) && !barred) {
                    ref = s;
                    rtk->satstat[s - 1].fixflag[f] = 2;
                    break;
                }
                rtk->satstat[s - 1].fixflag[f] = 1;
            }
            if (!ref) continue;
            const int nb0 = nb;
            for (int i = 0; i < n; i++) {
                const int s = sats[i];
                if (s == ref) continue;
                if (!sbs && stat(rtk, s).sys == SYS_SBS) continue;
                if (!fixable(rtk, s, f)) {
                    rtk->satstat[s - 1].fixflag[f] = 1;
                    continue;
                }
                ix[2 * nb] = amb(rtk, ref, f);
                ix[2 * nb + 1] = amb(rtk, s, f);
                refs[nb] = ref;
                parts[nb] = s;
                nb++;
                rtk->satstat[s - 1].fixflag[f] = 2;
            }
            if (nb == nb0) rtk->satstat[ref - 1].fixflag[f] = 1;
        }
    }
    if (nb > 0) {
        TRACE(3, "refSats=");
        TRACEMAT(3, refs.get(), 1, nb, 7, 0);
        TRACE(3, "fixSats=");
        TRACEMAT(3, parts.get(), 1, nb, 7, 0);
    }
    return nb;
}

int restamb(rtkctr* rtk, const double* bias, double* xa) {
    TRACE(3, "restamb :\n");
    const int nf = rtk_nf(&rtk->opt);
    for (int i = 0; i < rtk->nx; i++) xa[i] = rtk->x[i];
    for (int i = 0; i < rtk->na; i++) xa[i] = rtk->xfix[i];

    thread_local groupsats fixed[NFREQ];
    for (int f = 0; f < nf; f++) fixedsats(rtk, f, -HUGE_VAL, &fixed[f]);
    int k = 0;
    for (int m = 0; m < NGROUP; m++) {
        for (int f = 0; f < nf; f++) {
            const int n = fixed[f].n[m];
            const int* sats = fixed[f].sats[m];
            if (n < 2) continue;
            const int r = amb(rtk, sats[0], f);
            xa[r] = rtk->x[r];
            for (int i = 1; i < n; i++) xa[amb(rtk, sats[i], f)] = xa[r] - bias[k++];
        }
    }
    return k;
}

int resamb_LAMBDA(rtkctr* rtk, double* bias, double* xa, int gps, int glo, int sbs) {
    const prcopt* opt = &rtk->opt;
    const int nx = rtk->nx, na = rtk->na;
    TRACE(3, "resamb_LAMBDA : nx=%d\n", nx);

    rtk->sol.ratio = 0.0f;
    rtk->arpairs = 0;
    ibuf ix(imat(nx, 2));

    const int nb = ddidx(rtk, ix.get(), gps, glo, sbs);
    if (nb < opt->minfixsats - 1) {
        errmsg(rtk, "not enough valid double-differences\n");
        return -1;
    }
    rtk->arpairs = nb;

    // float double differences, their covariance Qb and the cross-covariance
    // Qab (na x nb) with the non-ambiguity states
    const size_t NX = (size_t)nx, NB = (size_t)nb, NA = (size_t)na;
    const double* x = rtk->x;
    const double* P = rtk->P;
    dbuf y(mat(nb, 1)), Qb(mat(nb, nb)), Qab(mat(na, nb)), b(mat(nb, 2)), s(mat(2, 1));
    dbuf dq(mat(nb, 1));
    for (size_t k = 0; k < NB; k++) {
        const size_t r = ix[2 * k], p = ix[2 * k + 1];
        y[k] = x[r] - x[p];
        for (size_t j = 0; j < NB; j++) {
            const size_t rj = ix[2 * j], pj = ix[2 * j + 1];
            Qb[k + j * NB] = P[r + rj * NX] - P[r + pj * NX] - P[p + rj * NX] + P[p + pj * NX];
        }
        for (size_t i = 0; i < NA; i++) Qab[i + k * NA] = P[i + r * NX] - P[i + p * NX];
        dq[k] = Qb[k + k * NB] * 1000.0;
    }
    TRACE(3, "N(0)=     ");
    TRACEMAT(3, y.get(), 1, nb, 7, 2);
    TRACE(3, "Qb*1000=  ");
    TRACEMAT(3, dq.get(), 1, nb, 7, 4);

    const int info = lambda(nb, 2, y.get(), Qb.get(), b.get(), s.get());
    if (info) {
        errmsg(rtk, "lambda error (info=%d)\n", info);
        return 0;
    }
    TRACE(3, "N(1)=     ");
    TRACEMAT(3, b.get(), 1, nb, 7, 2);
    TRACE(3, "N(2)=     ");
    TRACEMAT(3, b.get() + nb, 1, nb, 7, 2);

    // ratio test
    const double s0 = s[0], s1 = s[1];
    const double ratio = s0 > 0.0 ? s1 / s0 : 0.0;
    float fratio = s0 > 0.0 ? static_cast<float>(ratio) : 0.0f;
    if (fratio > 999.9f) fratio = 999.9f;
    rtk->sol.ratio = fratio;
    const double thres = ratio_threshold(opt, nb);
    rtk->sol.thres = static_cast<float>(thres);
    if (!(s0 <= 0.0 || ratio >= thres)) {
        errmsg(rtk, "ambiguity validation failed (nb=%d ratio=%.2f thresh=%.2f s=%.2f/%.2f)\n",
               nb, ratio, thres, s0, s1);
        return 0;
    }

    // fixed non-ambiguity states: xfix = x - Qab Qb^-1 (y - b),
    // Pfix = P - Qab Qb^-1 Qab'
    for (size_t i = 0; i < NA; i++) {
        rtk->xfix[i] = x[i];
        for (size_t j = 0; j < NA; j++) rtk->Pfix[i + j * NA] = P[i + j * NX];
    }
    for (size_t k = 0; k < NB; k++) {
        bias[k] = b[k];
        y[k] -= b[k];
    }
    if (matinv(Qb.get(), nb)) return 0;
    dbuf db(mat(nb, 1)), QQ(mat(na, nb));
    matmul("NN", nb, 1, nb, Qb.get(), y.get(), db.get());
    matmulm("NN", na, 1, nb, Qab.get(), db.get(), rtk->xfix);
    matmul("NN", na, nb, nb, Qab.get(), Qb.get(), QQ.get());
    matmulm("NT", na, na, nb, QQ.get(), Qab.get(), rtk->Pfix);
    TRACE(3, "resamb : validation ok (nb=%d ratio=%.2f thresh=%.2f s=%.2f/%.2f)\n", nb, ratio,
          thres, s0, s1);

    restamb(rtk, bias, xa);
    return nb;
}

void holdamb(rtkctr* rtk, const double* xa) {
    TRACE(3, "holdamb :\n");
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nf(opt), nx = rtk->nx;
    const size_t NX = (size_t)nx;

    // the held pairs (reference and other satellite of each fixed set);
    // the design matrix has one column per pair
    thread_local groupsats fixed[NFREQ];
    for (int f = 0; f < nf; f++) fixedsats(rtk, f, opt->elmaskhold, &fixed[f]);
    int nv = 0;
    std::vector<std::pair<int, int>> pairs;
    for (int m = 0; m < NGROUP; m++) {
        for (int f = 0; f < nf; f++) {
            const int n = fixed[f].n[m];
            const int* sats = fixed[f].sats[m];
            for (int i = 0; i < n; i++) rtk->satstat[sats[i] - 1].fixflag[f] = 3;
            if (n < 2) continue;
            const int r = amb(rtk, sats[0], f);
            for (int i = 1; i < n; i++) pairs.emplace_back(r, amb(rtk, sats[i], f));
        }
    }
    nv = static_cast<int>(pairs.size());
    // The filter runs on a compact copy of the states it updates (as
    // activestates finds them): their values, their block of P and the
    // design rows of those states only.
    thread_local std::vector<int> ix, col;
    thread_local std::vector<double> xk, Pk, Hk, v, R;
    ix.resize(NX);
    const int k = activestates(rtk->x, rtk->P, nx, ix.data());
    const size_t K = (size_t)k, NV = (size_t)nv;
    col.assign(NX, -1);
    for (int a = 0; a < k; a++) col[ix[a]] = a;
    v.resize(NV);
    Hk.assign(K * NV, 0.0);
    for (int c = 0; c < nv; c++) {
        const int r = pairs[c].first, j = pairs[c].second;
        v[c] = (xa[r] - xa[j]) - (rtk->x[r] - rtk->x[j]);
        if (col[r] >= 0) Hk[col[r] + c * K] = 1.0;
        if (col[j] >= 0) Hk[col[j] + c * K] = -1.0;
    }
    if (opt->armode == ARMODE_FIXHOLD && nv < opt->minholdsats) {
        TRACE(3, "holdamb: not enough sats to hold ambiguity\n");
        return;
    }
    rtk->held = 1;
    if (nv > 0) {
        R.assign(NV * NV, 0.0);
        for (size_t i = 0; i < NV; i++) R[i + i * NV] = opt->varholdamb;
        xk.resize(K);
        Pk.resize(K * K);
        for (int b = 0; b < k; b++) xk[b] = rtk->x[ix[b]];
        getblock(rtk->P, nx, ix.data(), k, Pk.data());
        const int info = filter(xk.data(), Pk.data(), Hk.data(), v.data(), R.data(), k, nv);
        if (info) {
            errmsg(rtk, "filter error (info=%d)\n", info);
        } else {
            for (int b = 0; b < k; b++) rtk->x[ix[b]] = xk[b];
            putblock(rtk->P, nx, ix.data(), k, Pk.data());
        }
    }

    if (opt->gloarmode != GLO_ARMODE_FIXHOLD) return;
    for (int f = 0; f < nf; f++) transfer_bias(rtk, 1, 0, f);        // GLONASS channels
    for (int f = 0; f < nf; f++) transfer_bias(rtk, 0, SYS_SBS, f);  // SBAS against GPS
}
