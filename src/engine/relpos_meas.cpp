// Relative positioning, measurement side: zero-difference residuals, base
// interpolation, common satellites, double differences with their design
// matrix and covariance, and the post-fit check.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/frames.h"
#include "core/matrix.h"
#include "orbit/models.h"
#include "engine/relpos.h"
#include "core/satellite.h"
#include "orbit/satpos.h"
#include "engine/tides.h"
#include "core/trace.h"

namespace {

constexpr double DTTOL = 0.025;  // same-epoch tolerance (s)

// Error variance (m^2) of one satellite's part of a double difference of row
// kind f (phase rows f < nf, code rows f >= nf); sinel the sine of its
// elevation.
double varerr(int sys, double sinel, double snr_rov, double snr_base, double bl, double dt,
              int f, const prcopt* opt, const obsrec* obs) {
    const bool iflc = opt->ionoopt == IONOOPT_IFLC;
    const int nfe = iflc ? 1 : rtk_nfreq(opt), q = f % nfe;
    const bool code = f >= nfe;
    double fact = code ? opt->eratio[q] : opt->eratio[q] / opt->eratio[0];
    if (sys == SYS_GLO || sys == SYS_IRN) fact *= 1.5;
    else if (sys == SYS_SBS) fact *= 3.0;

    double a = fact * opt->errcoef[1], b = fact * opt->errcoef[2];
    double cbl = bl * opt->errcoef[3] / 1e4, cclk = opt->clkstab * CLIGHT * dt;
    double var = 2.0 * (a * a + b * b / sqr(sinel) + cbl * cbl) + cclk * cclk;
    if (opt->errcoef[6] > 0.0) {
        double smax = opt->errcoef[5];
        var += sqr(fact * opt->errcoef[6]) * (std::pow(10.0, 0.1 * std::max(smax - snr_rov, 0.0)) +
                                              std::pow(10.0, 0.1 * std::max(smax - snr_base, 0.0)));
    }
    if (opt->errcoef[7] > 0.0) {
        if (code) var += sqr(opt->errcoef[7] * 0.01 * std::pow(2.0, obs->prstd[q] + 5));
        else var += sqr(opt->errcoef[7] * 0.004 * obs->cpstd[q] * 0.2);
    }
    return iflc ? var * 9.0 : var;
}

// Wet troposphere of receiver r at the state x: modelled delay (m) and its
// partial derivatives dtdx (zenith wet delay, north and east gradients).
double prectrop(gnsstime time, const double* pos, int r, const double* azel, const prcopt* opt,
                const double* x, double* dtdx) {
    int j = tropidx(opt, r);
    double mw = 0.0;
    tropmapf(time, pos, azel, &mw);
    dtdx[1] = dtdx[2] = 0.0;
    if (opt->tropopt >= TROPOPT_ESTG && azel[1] > 0.0) {
        double cotz = mw / std::tan(azel[1]);
        double gn = cotz * std::cos(azel[0]), ge = cotz * std::sin(azel[0]);
        mw += gn * x[j + 1] + ge * x[j + 2];
        dtdx[1] = gn * x[j];
        dtdx[2] = ge * x[j];
    }
    dtdx[0] = mw;
    return mw * x[j];
}

}  // namespace

int zdres(int base, const obsrec* obs, int n, const double* rs, const double* dts,
          const double* var, const int* svh, const navset* nav, const double* rr,
          const prcopt* opt, double* y, double* e, double* azel, double* freq) {
    const int nf = rtk_nf(opt), nfreq = rtk_nfreq(opt);
    const bool iflc = opt->ionoopt == IONOOPT_IFLC;
    TRACE(3, "zdres   : n=%d rr=%.2f %.2f %.2f\n", n, rr[0], rr[1], rr[2]);

    std::fill(y, y + n * nf * 2, 0.0);
    std::fill(e, e + n * 3, 0.0);
    std::fill(azel, azel + n * 2, 0.0);
    std::fill(freq, freq + n * nf, 0.0);
    if (norm(rr, 3) <= 0.0) return 0;
    if (n <= 0) return 1;

    double rr_[3] = {rr[0], rr[1], rr[2]}, pos[3];
    if (opt->tidecorr) {
        double disp[3];
        // no earth rotation table without entries (see ppp.cpp)
        const erpset* erp = nav->erp.data.empty() ? nullptr : &nav->erp;
        tidedisp(gpst2utc(obs[0].time), rr, opt->tidecorr, erp, opt->otlcoef[base ? 1 : 0], disp);
        for (int i = 0; i < 3; i++) rr_[i] += disp[i];
    }
    ecef2pos(rr_, pos);
    const double zazel[2] = {0.0, PI / 2.0};
    const bool trop = opt->tropopt != TROPOPT_OFF;
    const double zhd = trop ? tropmodel(obs[0].time, pos, zazel, 0.0) : 0.0;
    const pcvrec* pcv = &opt->antpcv[base ? 1 : 0];
    const double* del = opt->antdel[base ? 1 : 0];

    for (int i = 0; i < n; i++) {
        const obsrec* o = &obs[i];
        double* ei = e + i * 3;
        double* ai = azel + i * 2;
        double* yi = y + i * nf * 2;
        double r = geodist(rs + i * 6, rr_, ei);
        if (r <= 0.0) continue;
        if (satazel(pos, ei, ai) < opt->elmask) continue;
        if (satexclude(o->sat, var[i], svh[i], opt)) continue;

        r += -CLIGHT * dts[i * 2];
        // The a-priori hydrostatic delay, which the estimated troposphere
        // refines; with the troposphere model off the ranges are taken as
        // free of it (its difference between two stations does not vanish
        // with their heights equal: 2 km apart it reaches 1-6 cm below 12
        // degrees, the local verticals differing by 0.02 degrees).
        double mapfh = trop ? tropmapf(o->time, pos, ai, nullptr) : 0.0;
        r += mapfh * zhd;
        double dant[NFREQ] = {};
        antmodel(pcv, del, ai, opt->posopt[1], dant);
        TRACE(4, "sat=%d r=%.6f c*dts=%.6f zhd=%.6f map=%.6f\n", o->sat, r, CLIGHT * dts[i * 2],
              zhd, mapfh);

        if (iflc) {
            int k = seliflc(nfreq, satsys(o->sat, nullptr));
            double f1 = sat2freq(o->sat, o->code[0], nav), f2 = sat2freq(o->sat, o->code[k], nav);
            if (f1 == 0.0 || f2 == 0.0) continue;
            if (testsnr(base, 0, ai[1], o->snr[0] * SNR_UNIT, &opt->snrmask) ||
                testsnr(base, k, ai[1], o->snr[k] * SNR_UNIT, &opt->snrmask)) {
                continue;
            }
            double c1 = f1 * f1 / (f1 * f1 - f2 * f2), c2 = -f2 * f2 / (f1 * f1 - f2 * f2);
            double d = c1 * dant[0] + c2 * dant[k];
            if (o->cp[0] != 0.0 && o->cp[k] != 0.0) {
                yi[0] = c1 * o->cp[0] * CLIGHT / f1 + c2 * o->cp[k] * CLIGHT / f2 - r - d;
            }
            if (o->pr[0] != 0.0 && o->pr[k] != 0.0) yi[1] = c1 * o->pr[0] + c2 * o->pr[k] - r - d;
            freq[i] = 1.0;
        } else {
            for (int f = 0; f < nf; f++) {
                double fr = sat2freq(o->sat, o->code[f], nav);
                freq[f + i * nf] = fr;
                if (fr == 0.0) continue;
                if (testsnr(base, f, ai[1], o->snr[f] * SNR_UNIT, &opt->snrmask)) continue;
                if (o->cp[f] != 0.0) yi[f] = o->cp[f] * CLIGHT / fr - r - dant[f];
                if (o->pr[f] != 0.0) yi[f + nf] = o->pr[f] - r - dant[f];
                TRACE(4, "zdres_sat: %d: L=%.6f P=%.6f r=%.6f f=%.0f\n", o->sat, o->cp[f],
                      o->pr[f], r, fr);
            }
        }
    }
    TRACE(4, "rr_=%.3f %.3f %.3f\n", rr_[0], rr_[1], rr_[2]);
    TRACE(4, "pos=%.9f %.9f %.3f\n", pos[0] * R2D, pos[1] * R2D, pos[2]);
    if (base) {
        for (int i = 0; i < n; i++) {
            if (obs[i].cp[0] == 0.0 && obs[i].cp[1] == 0.0 && obs[i].cp[2] == 0.0) continue;
            TRACE(3, "sat=%2d rs=%13.3f %13.3f %13.3f dts=%13.10f az=%6.1f el=%5.1f\n",
                  obs[i].sat, rs[i * 6], rs[1 + i * 6], rs[2 + i * 6], dts[i * 2],
                  azel[i * 2] * R2D, azel[1 + i * 2] * R2D);
        }
    }
    TRACE(3, "y=\n");
    TRACEMAT(3, y, nf * 2, n, 13, 3);
    return 1;
}

double intpres(gnsstime time, const obsrec* obs, int nr, const navset* nav, rtkctr* rtk,
               double* y, double dt) {
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nf(opt);
    TRACE(3, "intpres : n=%d tt=%.1f, epoch=%d\n", nr, dt, rtk->epochcount);

    if (rtk->nsavedbase == 0 || rtk->epochcount == 0 || std::fabs(dt) < DTTOL) {
        int ns = std::min(nr, MAXOBS);
        for (int i = 0; i < ns; i++) rtk->savedbase[i] = obs[i];
        rtk->nsavedbase = ns;
        return dt;
    }
    const obsrec* ob = rtk->savedbase;
    const int nb = rtk->nsavedbase;
    double dtb = timediff(time, ob[0].time);
    if (std::fabs(dtb) > 2.0 * opt->maxage || dtb == dt) return dt;

    thread_local std::vector<double> rs, dts, var, yb, e, azel, freq;
    thread_local std::vector<int> svh;
    rs.assign(nb * 6, 0.0);
    dts.assign(nb * 2, 0.0);
    var.assign(nb, 0.0);
    svh.assign(nb, 0);
    yb.resize(nb * nf * 2);
    e.resize(nb * 3);
    azel.resize(nb * 2);
    freq.resize(nb * nf);
    satposs(time, ob, nb, nav, opt->sateph, rs.data(), dts.data(), var.data(), svh.data());
    if (!zdres(1, ob, nb, rs.data(), dts.data(), var.data(), svh.data(), nav, rtk->basepos, opt,
               yb.data(), e.data(), azel.data(), freq.data())) {
        return dt;
    }
    for (int i = 0; i < nr; i++) {
        int j = 0;
        while (j < nb && ob[j].sat != obs[i].sat) j++;
        if (j >= nb) continue;
        for (int k = 0; k < nf * 2; k++) {
            double* p = y + i * nf * 2 + k;
            double q = yb[j * nf * 2 + k];
            if (obs[i].lli[k % nf] & 1 || ob[j].lli[k % nf] & 1 || *p == 0.0 || q == 0.0) {
                *p = 0.0;
            } else {
                *p = (dtb * *p - dt * q) / (dtb - dt);
            }
        }
    }
    return std::fabs(dtb) < std::fabs(dt) ? dtb : dt;
}

int selsat(const obsrec* obs, const double* azel, int nu, int nr, const prcopt* opt, int* sat,
           int* iu, int* ir) {
    TRACE(3, "selsat  : nu=%d nr=%d\n", nu, nr);
    int k = 0;
    for (int i = 0, j = nu; i < nu && j < nu + nr; i++, j++) {
        if (obs[i].sat < obs[j].sat) {
            j--;
        } else if (obs[i].sat > obs[j].sat) {
            i--;
        } else if (obs[i].sat >= 1 && obs[i].sat <= MAXSAT && azel[1 + j * 2] >= opt->elmask) {
            sat[k] = obs[i].sat;
            iu[k] = i;
            ir[k] = j;
            TRACE(4, "(%2d) sat=%3d iu=%2d ir=%2d\n", k + 1, obs[i].sat, i, j);
            k++;
        }
    }
    return k;
}

int ddres(rtkctr* rtk, const obsrec* obs, double dt, const double* x, const double* P,
          const int* sat, const double* y, const double* e, const double* azel,
          const double* freq, const int* iu, const int* ir, int ns, double* v, double* H,
          double* R, int* vflg, const int* hcol, int nh) {
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nf(opt), nx = rtk->nx;
    if (!hcol) nh = nx;
    // element of state st in the design row Hi
    auto put = [hcol](double* Hi, int st, double val) {
        int c = hcol ? hcol[st] : st;
        if (c >= 0) Hi[c] = val;
    };
    const bool amb = opt->posmode > PMODE_DGPS, iflc = opt->ionoopt == IONOOPT_IFLC;
    const bool estion = opt->ionoopt == IONOOPT_EST, esttrp = opt->tropopt >= TROPOPT_EST;
    const int ntrp = opt->tropopt >= TROPOPT_ESTG ? 3 : 1;
    TRACE(3, "ddres   : dt=%.4f ns=%d\n", dt, ns);

    double d[3], posu[3], posr[3];
    for (int i = 0; i < 3; i++) d[i] = x[i] - rtk->basepos[i];
    const double bl = norm(d, 3);
    ecef2pos(x, posu);
    ecef2pos(rtk->basepos, posr);

    const int maxv = 2 * nf * ns + 2;
    thread_local std::vector<double> Ri, Rj, im, tropu, tropr, dtdxu, dtdxr, sinel;
    thread_local std::vector<int> nb, grp;
    Ri.assign(maxv, 0.0);
    Rj.assign(maxv, 0.0);
    im.assign(ns, 0.0);
    tropu.assign(ns, 0.0);
    tropr.assign(ns, 0.0);
    dtdxu.assign(ns * 3, 0.0);
    dtdxr.assign(ns * 3, 0.0);
    nb.assign(6 * 2 * nf + 1, 0);
    grp.resize(ns > 0 ? ns : 1);
    sinel.resize(ns > 0 ? ns : 1);
    for (int j = 0; j < ns; j++) {
        grp[j] = sysgroup(rtk->satstat[sat[j] - 1].sys);
        sinel[j] = std::sin(azel[1 + iu[j] * 2]);
    }

    for (int s = 0; s < MAXSAT; s++) {
        for (int q = 0; q < NFREQ; q++) {
            rtk->satstat[s].coderes[q] = rtk->satstat[s].phaseres[q] = 0.0;
        }
    }
    for (int i = 0; i < ns; i++) {
        if (estion) {
            im[i] = (ionmapf(posu, azel + iu[i] * 2) + ionmapf(posr, azel + ir[i] * 2)) / 2.0;
        }
        if (esttrp) {
            tropu[i] = prectrop(rtk->sol.time, posu, 0, azel + iu[i] * 2, opt, x, &dtdxu[i * 3]);
            tropr[i] = prectrop(rtk->sol.time, posr, 1, azel + ir[i] * 2, opt, x, &dtdxr[i * 3]);
        }
    }

    auto yv = [&](int rec, int f) { return y[f + rec * nf * 2]; };
    int nv = 0, nblk = 0;
    for (int m = 0; m < 6; m++) {
        for (int f = amb ? 0 : nf; f < nf * 2; f++) {
            const int q = f % nf;
            const bool code = f >= nf;

            // Satellites with values of this row kind at both receivers; on a
            // phase row also an ambiguity that has been started (without a
            // code on that frequency it is not): a row on an ambiguity state
            // of 0 is off by the whole ambiguity, so that as the reference
            // it took every double difference of its block with it as
            // outliers, epoch after epoch.
            auto usable = [&](int j) {
                if (yv(iu[j], f) == 0.0 || yv(ir[j], f) == 0.0) return false;
                return code || !amb || x[ambidx(opt, sat[j], q)] != 0.0;
            };
            // reference: the last slip-free candidate at the highest elevation
            int i = -1;
            for (int j = 0; j < ns; j++) {
                if (grp[j] != m || rtk->satstat[sat[j] - 1].sys == SYS_SBS) continue;
                if (!usable(j)) continue;
                if (i < 0 || (!(rtk->satstat[sat[j] - 1].slip[q] & 1) &&
                              azel[1 + iu[j] * 2] >= azel[1 + iu[i] * 2])) {
                    i = j;
                }
            }
            if (i < 0) continue;

            satstatrec* si = &rtk->satstat[sat[i] - 1];
            const int sysi = si->sys;
            double vari = 0.0;  // the reference's variance, the same for the block
            bool havevari = false;
            for (int j = 0; j < ns; j++) {
                if (j == i) continue;
                satstatrec* sj = &rtk->satstat[sat[j] - 1];
                const int sysj = sj->sys;
                if (grp[j] != m || !usable(j)) continue;
                double fi = freq[q + iu[i] * nf], fj = freq[q + iu[j] * nf];
                if (fi <= 0.0 || fj <= 0.0) continue;

                double* Hi = H ? H + static_cast<size_t>(nv) * nh : nullptr;
                if (Hi) {
                    std::fill(Hi, Hi + nh, 0.0);
                    for (int k = 0; k < 3; k++) put(Hi, k, -e[k + iu[i] * 3] + e[k + iu[j] * 3]);
                }
                v[nv] = (yv(iu[i], f) - yv(ir[i], f)) - (yv(iu[j], f) - yv(ir[j], f));

                if (estion) {
                    // the state is the delay: it lengthens the code and
                    // shortens the carrier-phase range
                    double s = code ? 1.0 : -1.0;
                    double di = s * im[i] * sqr(FREQ1 / fi), dj = s * im[j] * sqr(FREQ1 / fj);
                    int ii = ionidx(opt, sat[i]), ij = ionidx(opt, sat[j]);
                    v[nv] -= di * x[ii] - dj * x[ij];
                    if (Hi) {
                        put(Hi, ii, di);
                        put(Hi, ij, -dj);
                    }
                }
                if (esttrp) {
                    v[nv] -= (tropu[i] - tropu[j]) - (tropr[i] - tropr[j]);
                    if (Hi) {
                        int ju = tropidx(opt, 0), jr = tropidx(opt, 1);
                        for (int k = 0; k < ntrp; k++) {
                            put(Hi, ju + k, dtdxu[k + i * 3] - dtdxu[k + j * 3]);
                            put(Hi, jr + k, -(dtdxr[k + i * 3] - dtdxr[k + j * 3]));
                        }
                    }
                }
                if (!code && amb) {
                    int a = ambidx(opt, sat[i], q), b = ambidx(opt, sat[j], q);
                    double li = iflc ? 1.0 : CLIGHT / fi, lj = iflc ? 1.0 : CLIGHT / fj;
                    v[nv] -= li * x[a] - lj * x[b];
                    if (Hi) {
                        put(Hi, a, li);
                        put(Hi, b, -lj);
                    }
                }
                double icb = 0.0;
                if (sysi == SYS_GLO && sysj == SYS_GLO && q <= 1) {
                    if (opt->gloarmode == GLO_ARMODE_AUTOCAL) {
                        int jb = hwbidx(opt, q);
                        double df = (fi - fj) / (q == 0 ? DFRQ1_GLO : DFRQ2_GLO);
                        v[nv] -= df * x[jb];
                        if (Hi) put(Hi, jb, df);
                        icb = x[jb];
                    } else if (opt->gloarmode == GLO_ARMODE_FIXHOLD) {
                        icb = si->chanbias[q] * CLIGHT / fi - sj->chanbias[q] * CLIGHT / fj;
                        v[nv] -= icb;
                    }
                } else if (sysi == SYS_GPS && sysj == SYS_SBS &&
                           opt->gloarmode == GLO_ARMODE_FIXHOLD) {
                    icb = si->chanbias[q] * CLIGHT / fi - sj->chanbias[q] * CLIGHT / fj;
                    v[nv] -= icb;
                }
                if (code) sj->coderes[q] = v[nv];
                else sj->phaseres[q] = v[nv];

                // outliers; a just-started ambiguity widens the limit
                double thres = code ? opt->rejcode : opt->rejionno;
                if (amb && P) {
                    int a = ambidx(opt, sat[i], q), b = ambidx(opt, sat[j], q);
                    double v0 = sqr(opt->stdinit[0]);
                    if (P[a + a * nx] == v0 || P[b + b * nx] == v0) thres *= 10.0;
                }
                if (std::fabs(v[nv]) > thres) {
                    sj->ddvalid[q] = 0;
                    sj->rejcount[q]++;
                    errmsg(rtk, "outlier rejected (sat=%3d-%3d %s%d v=%.3f)\n", sat[i], sat[j],
                           code ? "P" : "L", q + 1, v[nv]);
                    continue;
                }

                if (!havevari) {
                    vari = varerr(sysi, sinel[i], 0.001 * si->snrrov[q], 0.001 * si->snrbase[q],
                                  bl, dt, f, opt, &obs[iu[i]]);
                    havevari = true;
                }
                Ri[nv] = vari;
                Rj[nv] = varerr(sysj, sinel[j], 0.001 * sj->snrrov[q], 0.001 * sj->snrbase[q], bl,
                                dt, f, opt, &obs[iu[j]]);
                if (!code) {
                    if (obs[iu[i]].lli[q] & 2) Ri[nv] += 0.01;
                    if (obs[iu[j]].lli[q] & 2) Rj[nv] += 0.01;
                }
                if (!code || !amb) si->ddvalid[q] = sj->ddvalid[q] = 1;
                int ja = ambidx(opt, sat[j], q);
                TRACE(3,
                      "sat=%3d-%3d %s%d v=%13.3f R=%9.6f %9.6f icb=%9.3f lock=%5d x=%9.3f "
                      "P=%.3f\n",
                      sat[i], sat[j], code ? "P" : "L", q + 1, v[nv], Ri[nv], Rj[nv], icb,
                      sj->lock[q], amb ? x[ja] : 0.0, amb && P ? P[ja + ja * nx] : 0.0);
                vflg[nv] = (sat[i] << 16) | (sat[j] << 8) | (code ? 16 : 0) | q;
                nv++;
                nb[nblk]++;
            }
            nblk++;
        }
    }

    // baseline length constraint. Its row is the length's linear form along
    // the present baseline, which holds only while the position is known to
    // better than a tenth of the baseline: a single point start on a short
    // baseline points that row almost anywhere, and a tight sigma then pins
    // the float solution to a wrong point of the sphere (no fix at all).
    bool constbl = opt->baselen > 0.0;
    if (constbl) {
        TRACE(4, "constbl : \n");
        if (P) {
            double var = (P[0] + P[1 + nx] + P[2 + 2 * nx]) / 3.0;
            if (var > sqr(0.1 * bl)) {
                TRACE(3, "constbl : pos variance large (bb=%.3f var=%.3f)\n", bl, var);
                constbl = false;
            }
        }
    }
    if (constbl) {
        double bb = bl;
        v[nv] = opt->baselen - bb;
        if (H) {
            double* Hi = H + static_cast<size_t>(nv) * nh;
            std::fill(Hi, Hi + nh, 0.0);
            for (int k = 0; k < 3; k++) put(Hi, k, bb > 0.0 ? d[k] / bb : 0.0);
        }
        Ri[nv] = 0.0;
        Rj[nv] = sqr(opt->basesig);
        TRACE(3, "constbl : baseline len   v=%13.3f R=%8.6f\n", v[nv], Rj[nv]);
        vflg[nv] = 0x30;
        nv++;
        nb[nblk++] = 1;
    }
    if (H) {
        TRACE(5, "H=\n");
        TRACEMAT(5, H, nh, nv, 7, 4);
    }
    TRACE(4, "ddcov   : n=%d\n", nblk);

    // block covariance: the reference's variance is common to a block
    std::fill(R, R + static_cast<size_t>(nv) * nv, 0.0);
    for (int b = 0, k = 0; b < nblk; k += nb[b++]) {
        for (int i = 0; i < nb[b]; i++) {
            for (int j = 0; j < nb[b]; j++) {
                R[k + i + (k + j) * nv] = Ri[k + i] + (i == j ? Rj[k + i] : 0.0);
            }
        }
    }
    TRACE(5, "R=\n");
    TRACEMAT(5, R, nv, nv, 8, 6);
    return nv;
}

int valpos(rtkctr* rtk, const double* v, const double* R, const int* vflg, int nv,
           double thres) {
    TRACE(3, "valpos  : nv=%d thres=%.1f\n", nv, thres);
    for (int i = 0; i < nv; i++) {
        double r = R[i + i * nv];
        if (v[i] * v[i] <= thres * thres * r) continue;
        int type = (vflg[i] >> 4) & 0xF;
        errmsg(rtk, "large residual (sat=%2d-%2d %s%d v=%6.3f sig=%.3f)\n", (vflg[i] >> 16) & 0xFF,
               (vflg[i] >> 8) & 0xFF, type == 0 ? "L" : type == 1 ? "P" : "C", (vflg[i] & 0xF) + 1,
               v[i], r <= 0.0 ? 0.0 : std::sqrt(r));
    }
    return 1;
}
