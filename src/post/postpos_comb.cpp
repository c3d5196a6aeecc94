// Forward/backward combination of a session's stored solutions: pairing by
// epoch, choice by quality, smoothing of equal-quality pairs, validation of
// kinematic fixes.
#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "post/postpos.h"
#include "post/postpos_state.h"
#include "post/solution.h"
#include "core/trace.h"

namespace {

// Quality rank of the combination by quality 0-7 (lower better).
constexpr int combrank[8] = {7, 1, 2, 3, 4, 5, 1, 6};

int rank(int q) { return combrank[q >= 0 && q < 8 ? q : 0]; }

// Degrades a fixed merged solution to float when the two passes disagree
// by more than four standard deviations on an axis.
void valcomb(const storedsol& f, const storedsol& b, int posmode, solrec* out) {
    TRACE(4, "valcomb :\n");
    double dr[3], var[3];
    bool bad = false;
    for (int k = 0; k < 3; k++) {
        dr[k] = f.sol.rr[k] - b.sol.rr[k];
        if (posmode == PMODE_MOVEB) dr[k] -= f.rb[k] - b.rb[k];
        var[k] = static_cast<double>(f.sol.qr[k]) + static_cast<double>(b.sol.qr[k]);
        if (dr[k] * dr[k] > 16.0 * var[k]) bad = true;
    }
    if (!bad) return;
    out->stat = SOLQ_FLOAT;
    char tstr[40];
    time2str(f.sol.time, tstr, 2);
    TRACE(2, "degrade fix to float: %s dr=%.3f %.3f %.3f std=%.3f %.3f %.3f\n", tstr + 11, dr[0],
          dr[1], dr[2], var[0] > 0.0 ? std::sqrt(var[0]) : 0.0,
          var[1] > 0.0 ? std::sqrt(var[1]) : 0.0, var[2] > 0.0 ? std::sqrt(var[2]) : 0.0);
}

// Smoothing of two 3-vectors with their covariances; where neither has a
// covariance (states held fixed, or not estimated: fixed mode) the mean of
// the two. 0 ok, -1 when the smoother fails.
int smooth3(const double* xf, const double* Qf, const double* xb, const double* Qb, double* xs,
            double* Qs) {
    if (norm(Qf, 9) <= 0.0 && norm(Qb, 9) <= 0.0) {
        for (int k = 0; k < 3; k++) xs[k] = 0.5 * (xf[k] + xb[k]);
        for (int k = 0; k < 9; k++) Qs[k] = 0.0;
        return 0;
    }
    return smoother(xf, Qf, xb, Qb, 3, xs, Qs);
}

// Merge of two solutions of one epoch; 0 when the smoother fails.
int mergesol(const storedsol& f, const storedsol& b, double dt, const prcopt* popt,
             storedsol* out) {
    *out = f;
    out->sol.time = timeadd(f.sol.time, -dt / 2.0);
    // Without dynamics a DGPS position starts afresh each epoch: the two
    // passes solve the epoch from the same observations, and smoothing them
    // as independent would halve the variance for nothing. The forward
    // solution stands.
    if (popt->posmode == PMODE_DGPS && !popt->dynamics) return 1;
    // static-start goes on kinematically after its first fix: its fixes
    // are checked as the kinematic ones are
    if ((popt->posmode == PMODE_KINEMA || popt->posmode == PMODE_STATIC_START ||
         popt->posmode == PMODE_MOVEB) &&
        f.sol.stat == SOLQ_FIX) {
        valcomb(f, b, popt->posmode, &out->sol);
    }
    double xf[3], xb[3], Qf[9], Qb[9], xs[3], Qs[9];
    bool moveb = popt->posmode == PMODE_MOVEB;
    for (int k = 0; k < 3; k++) {
        xf[k] = f.sol.rr[k] - (moveb ? f.rb[k] : 0.0);
        xb[k] = b.sol.rr[k] - (moveb ? b.rb[k] : 0.0);
    }
    covmat(f.sol.qr, Qf);
    covmat(b.sol.qr, Qb);
    if (smooth3(xf, Qf, xb, Qb, xs, Qs)) return 0;
    for (int k = 0; k < 3; k++) out->sol.rr[k] = xs[k] + (moveb ? f.rb[k] : 0.0);
    covvec(Qs, out->sol.qr);
    if (popt->dynamics) {
        for (int k = 0; k < 3; k++) {
            xf[k] = f.sol.rr[k + 3];
            xb[k] = b.sol.rr[k + 3];
        }
        covmat(f.sol.qv, Qf);
        covmat(b.sol.qv, Qb);
        if (smooth3(xf, Qf, xb, Qb, xs, Qs)) return 0;
        for (int k = 0; k < 3; k++) out->sol.rr[k + 3] = xs[k];
        covvec(Qs, out->sol.qv);
    }
    return 1;
}

}  // namespace

void combsols(const storedsol* fwd, int nf, const storedsol* bwd, int nb, const prcopt* popt,
              const solopt* sopt, FILE* fp, FILE* fptm, const gnsstime* badmarks,
              int nbadmarks, int* ibadmark) {
    // without solutions in both directions none is chosen (the loop does not
    // run), but the failed marks are still written at the end
    const bool every = allsols(popt, sopt) != 0;
    storedsol old{};  // the previous chosen solution
    storedsol kept{};
    bool havekept = false;
    gnsstime tkept{};

    for (int i = 0, j = nb - 1; i < nf && j >= 0;) {
        const storedsol& F = fwd[i];
        const storedsol& B = bwd[j];
        double dt = timediff(F.sol.time, B.sol.time);
        storedsol c{};
        if (dt < -DTTOL_POS) {
            c = F;
            i++;
        } else if (dt > DTTOL_POS) {
            c = B;
            j--;
        } else {
            i++;
            j--;
            if (rank(F.sol.stat) < rank(B.sol.stat)) {
                c = F;
            } else if (rank(F.sol.stat) > rank(B.sol.stat)) {
                c = B;
            } else if (!mergesol(F, B, dt, popt, &c)) {
                continue;
            }
        }
        if (every) {
            if (outsol(fp, &c.sol, c.rb, sopt) > 0) pps().nsolout++;
        } else if (!havekept) {
            kept = c;
            tkept = c.sol.time;
            havekept = true;
        } else if (rank(c.sol.stat) <= rank(kept.sol.stat)) {
            kept = c;
            if (timediff(c.sol.time, tkept) < 0.0) tkept = c.sol.time;
        }
        // every failed mark before this solution, as a forward run writes
        // them (one per solution put the second of two between solutions
        // after the next event line)
        while (*ibadmark < nbadmarks && timediff(badmarks[*ibadmark], c.sol.time) < 0.0) {
            outinvalidtm(fptm, sopt, badmarks[*ibadmark]);
            (*ibadmark)++;
        }
        if (c.sol.eventime.time != 0 && every) {
            // with the base positions of the two solutions, as their lines
            outsoltm(fptm, sopt, &old.sol, &c.sol, c.sol.eventime, old.rb, c.rb);
        }
        old = c;
    }
    if (!every && havekept) {
        kept.sol.time = tkept;
        if (outsol(fp, &kept.sol, kept.rb, sopt) > 0) pps().nsolout++;
    }
    // the failed marks after the last solution (they were never written)
    for (; *ibadmark < nbadmarks; (*ibadmark)++) outinvalidtm(fptm, sopt, badmarks[*ibadmark]);
}

void combres(FILE* fp, FILE* fptm, const prcopt* popt, const solopt* sopt) {
    postsession& S = pps();
    TRACE(3, "combres : isolf=%d isolb=%d\n", static_cast<int>(S.solfwd.size()),
          static_cast<int>(S.solbwd.size()));
    combsols(S.solfwd.data(), static_cast<int>(S.solfwd.size()), S.solbwd.data(),
             static_cast<int>(S.solbwd.size()), popt, sopt, fp, fptm, S.badmarks.data(),
             static_cast<int>(S.badmarks.size()), &S.ibadmark);
    // the rover's marks after its last epoch: no solution after them, as
    // in a forward run
    if (allsols(popt, sopt)) {
        for (const gnsstime& m : S.tailmarks) outinvalidtm(fptm, sopt, m);
    }
}
