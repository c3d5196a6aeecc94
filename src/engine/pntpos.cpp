// Single point positioning.
//
// States: receiver position x, y, z (ECEF, m), the receiver clock of the GPS
// group (GPS, SBAS and anything else, m) and the offsets of GLONASS,
// Galileo, BeiDou, NavIC and QZSS from it (m). A clock group without
// measurements gets a constraint row that holds it at 0.
//
// All working arrays are fixed-size arrays on the stack, sized for
// MAXSATPOS observations; the per-epoch path does not allocate (the
// least-squares solver keeps its own per-thread work arrays).
#include "engine/pntpos.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orbit/codebias.h"
#include "orbit/ephsel.h"
#include "core/frames.h"
#include "orbit/ionex.h"
#include "core/matrix.h"
#include "core/navindex.h"
#include "orbit/models.h"
#include "core/options.h"
#include "core/records.h"
#include "engine/rtkstate.h"
#include "core/satellite.h"
#include "orbit/satpos.h"
#include "orbit/sbascorr.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

constexpr int NCLK = 6;         // clock groups: GPS group, GLONASS, Galileo, BeiDou, NavIC, QZSS
constexpr int NX = 3 + NCLK;    // estimated states
constexpr int MAXROWS = MAXSATPOS + NCLK;  // measurement rows with the constraints
constexpr int MAXITR = 10;      // position / velocity iterations
constexpr double LOCATED_STEP = 1e3;  // position step (m) that ends a cold start
constexpr double MIN_EL = 0.08726646259971647;  // lowest elevation of the weights (5 deg)
constexpr double ERR_ION = 5.0;     // ionosphere error without a model (m)
constexpr double ERR_TROP = 3.0;    // troposphere error without a model (m)
constexpr double ERR_SAAS = 0.3;    // Saastamoinen model error (m)
constexpr double ERR_BRDCI = 0.5;   // broadcast ionosphere model error (fraction)
constexpr double ERR_CBIAS = 0.3;   // code bias error (m)
constexpr double REL_HUMI = 0.7;    // relative humidity of the Saastamoinen model
constexpr double VAR_CLKCONS = 0.01;  // variance of a clock constraint row (m^2)
constexpr double MAXGDOP = 30.0;
constexpr double MAXRMS_RAIM = 100.0;  // initial bound of the residual RMS (m)
constexpr int MINOBS_RAIM = 6;
constexpr int MINSAT_RAIM = 5;

// Upper 0.1 % points of the chi-square distribution, 1..100 degrees of freedom.
constexpr double chisqr[100] = {
    10.8, 13.8, 16.3, 18.5, 20.5, 22.5, 24.3, 26.1, 27.9, 29.6, 31.3, 32.9, 34.5, 36.1, 37.7,
    39.3, 40.8, 42.3, 43.8, 45.3, 46.8, 48.3, 49.7, 51.2, 52.6, 54.1, 55.5, 56.9, 58.3, 59.7,
    61.1, 62.5, 63.9, 65.2, 66.6, 68.0, 69.3, 70.7, 72.1, 73.4, 74.7, 76.0, 77.3, 78.6, 80.0,
    81.3, 82.6, 84.0, 85.4, 86.7, 88.0, 89.3, 90.6, 91.9, 93.3, 94.7, 96.0, 97.4, 98.7, 100,
    101,  102,  103,  104,  105,  107,  108,  109,  110,  112,  113,  114,  115,  116,  118,
    119,  120,  122,  123,  125,  126,  127,  128,  129,  131,  132,  133,  134,  135,  137,
    138,  139,  140,  142,  143,  144,  145,  147,  148,  149};

inline double sq(double x) { return x * x; }

// Chi-square bound for dof degrees of freedom: the table up to 100, beyond
// it the Wilson-Hilferty approximation (z = 3.0902 for 0.1 %), which meets
// the table's last entry.
double chisqr_bound(int dof) {
    if (dof <= 100) return chisqr[dof - 1];
    double k = dof, s = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - s + 3.0902 * std::sqrt(s), 3.0);
}

// Clock group (0..5) of a system.
int clkgroup(int sys) {
    switch (sys) {
        case SYS_GLO: return 1;
        case SYS_GAL: return 2;
        case SYS_BDS: return 3;
        case SYS_IRN: return 4;
        case SYS_QZS: return 5;
        default: return 0;
    }
}

// Variance of the code error (m^2) at elevation el.
double varerr(const prcopt* opt, const satstatrec* ssat, const obsrec* obs, double el, int sys) {
    double fact = sys == SYS_SBS ? 3.0 : (sys == SYS_GLO || sys == SYS_IRN) ? 1.5 : 1.0;
    double sinel = std::sin(std::max(el, MIN_EL));
    double var = sq(opt->errcoef[1]) + sq(opt->errcoef[2]) / sinel;
    if (opt->errcoef[6] > 0.0) {
        double snrmax = opt->errcoef[5];
        double snr = ssat ? ssat[obs->sat - 1].snrrov[0] * SNR_UNIT : snrmax;
        var += sq(opt->errcoef[6]) * std::pow(10.0, 0.1 * std::max(snrmax - snr, 0.0));
    }
    var *= sq(opt->eratio[0]);
    if (opt->errcoef[7] > 0.0) {
        var += sq(opt->errcoef[7] * 0.01 * std::ldexp(1.0, obs->prstd[0] + 5));
    }
    if (opt->ionoopt == IONOOPT_IFLC) var *= 9.0;
    return sq(fact) * var;
}

// BeiDou B1I signal (codes 2I, 2Q, 2X): the D1/D2 clock refers to B3I and
// TGD1 is the B1I delay, whichever B1I code was tracked.
bool bds_b1i(uint8_t code) { return code == CODE_L2I || code == CODE_L2Q || code == CODE_L2X; }

// BeiDou group delay of the slot-0 code (m): B1I TGD1, B1C pilot TGD_B1Cp,
// other B1C ISC_B1Cd + TGD_B1Cp.
double bds_b1(int sat, const navset* nav, uint8_t code) {
    if (bds_b1i(code)) return gettgd(sat, nav, 0);
    if (code == CODE_L1P) return gettgd(sat, nav, 2);
    return gettgd(sat, nav, 2) + gettgd(sat, nav, 4);
}

// Galileo broadcast group delays (m) of the ephemeris selected for the
// epoch: bgda = BGD E1/E5a, bgdb = BGD E1/E5b; true when its clock refers
// to the E1/E5a combination (F/NAV: data-source bit 8 without bit 9), false
// when to E1/E5b (I/NAV). F/NAV does not broadcast BGD E1/E5b: with needb
// and that field 0 it comes from the I/NAV record of the same issue of
// data, else from the I/NAV record nearest in time, else it is taken equal
// to BGD E1/E5a.
static bool galbgd(const obsrec* obs, const navset* nav, bool needb, double* bgda,
                   double* bgdb) {
    const ephrec* e = seleph(obs->time, obs->sat, -1, nav);
    if (!e) {
        *bgda = *bgdb = 0.0;
        return false;
    }
    *bgda = CLIGHT * e->tgd[0];
    *bgdb = CLIGHT * e->tgd[1];
    bool e5aclk = (e->code & (1 << 8)) && !(e->code & (1 << 9));
    if (e5aclk && needb && e->tgd[1] == 0.0) {
        const ephrec* inav = seleph_sel(obs->time, obs->sat, e->iode, 1, nav);
        if (!inav) inav = seleph_sel(obs->time, obs->sat, -1, 1, nav);
        *bgdb = inav ? CLIGHT * inav->tgd[1] : *bgda;
    }
    return e5aclk;
}

// Pseudorange with the satellite code biases and the broadcast group delay
// (ionosphere-free with ionoopt 3); 0 when the measurements are missing.
double prange(const obsrec* obs, const navset* nav, const prcopt* opt, double* var) {
    int sat = obs->sat, sys = satsys(sat, nullptr);
    int f2 = seliflc(opt->nfreq, sys);
    double P1 = obs->pr[0], P2 = obs->pr[f2];
    *var = 0.0;

    if (P1 == 0.0 || (opt->ionoopt == IONOOPT_IFLC && P2 == 0.0)) return 0.0;

    int ix = code2bias_ix(sys, obs->code[0]);
    if (ix >= 1 && ix <= 3) P1 += nav->cbias[sat - 1][0][ix - 1];
    ix = code2bias_ix(sys, obs->code[f2]);
    if (ix >= 1 && ix <= 3 && !(sys == SYS_GAL && f2 == 1)) P2 += nav->cbias[sat - 1][1][ix - 1];

    if (opt->ionoopt == IONOOPT_IFLC) {
        double g;
        switch (sys) {
            case SYS_GPS:
            case SYS_QZS:
                g = f2 == 1 ? 1.6469444444444448 : 1.7932703213610588;
                return (P2 - g * P1) / (1.0 - g);
            case SYS_GLO: {
                // The broadcast tau_n is the clock of the L1 signal and L2
                // leaves delta tau_n later (-gettgd / c): the L1/L2
                // combination falls short of the L1 range by
                // c delta tau_n / (gamma - 1). Precise and SSR clocks are
                // those of the combination itself.
                g = f2 == 1 ? 1.6530612244897962 : 1.776225181932238;
                double pif = (P2 - g * P1) / (1.0 - g);
                if (f2 == 1 && (opt->sateph == EPHOPT_BRDC || opt->sateph == EPHOPT_SBAS)) {
                    pif -= gettgd(sat, nav, 0) / (g - 1.0);
                }
                return pif;
            }
            case SYS_GAL: {
                // the broadcast clock refers to one combination (E1/E5a or
                // E1/E5b); the other combination differs from it by the
                // difference of the two group delays
                g = f2 == 1 ? 1.7032461936225225 : 1.7932703213610588;
                double bgda, bgdb;
                bool e5aclk = galbgd(obs, nav, f2 == 1, &bgda, &bgdb);
                double pif = (P2 - g * P1) / (1.0 - g);
                if (f2 == 1 && e5aclk) pif -= bgda - bgdb;   // E1/E5b, E1/E5a clock
                if (f2 != 1 && !e5aclk) pif -= bgdb - bgda;  // E1/E5a, E1/E5b clock
                return pif;
            }
            case SYS_BDS: {
                g = bds_b1i(obs->code[0]) ? 1.6724188451594368 : 1.7032461936225225;
                double b1 = bds_b1(sat, nav, obs->code[0]), b2 = gettgd(sat, nav, 1);
                return ((P2 - g * P1) - (b2 - g * b1)) / (1.0 - g);
            }
            case SYS_IRN:
                g = 0.22286461156004214;
                return (P2 - g * P1) / (1.0 - g);
            default:
                return P1;
        }
    }
    *var = sq(ERR_CBIAS);
    switch (sys) {
        case SYS_GPS:
        case SYS_QZS:
            return P1 - gettgd(sat, nav, 0);
        case SYS_GLO:
            // tau_n is the clock of the L1 signal; delta tau_n, the L2 minus
            // L1 equipment delay, is for L2 ranges and leaves L1 as it is
            return P1;
        case SYS_GAL: {
            // E1 with the group delay of the clock's own combination
            double bgda, bgdb;
            return P1 - (galbgd(obs, nav, false, &bgda, &bgdb) ? bgda : bgdb);
        }
        case SYS_BDS:
            return P1 - bds_b1(sat, nav, obs->code[0]);
        case SYS_IRN:
            return P1 - 4.487029111531191 * gettgd(sat, nav, 0);
        default:
            return P1;
    }
}

// Corrected pseudoranges of one estimation, computed when first needed.
struct prcache {
    double P[MAXSATPOS];
    double var[MAXSATPOS];
    bool done[MAXSATPOS];
};

// Code residuals v, transposed design H (NX x rows) and variances var of the
// state x; returns the number of rows and writes the valid count to *ns.
// mask: apply the elevation mask; corr: apply the SNR mask and the atmosphere.
int rescode(bool mask, bool corr, const obsrec* obs, int n, const double* rs, const double* dts,
            const double* vare, const int* svh, const navset* nav, const double* x,
            const prcopt* opt, const satstatrec* ssat, prcache* pc, double* v, double* H,
            double* var, double* azel, int* vsat, double* resp, int* ns) {
    TRACE(3, "rescode: rr=%.3f %.3f %.3f\n", x[0], x[1], x[2]);

    double pos[3], e[3];
    const double* rr = x;
    bool used[NCLK] = {};
    int nv = 0;
    ecef2pos(rr, pos);
    *ns = 0;

    auto clear = [&](int i) {
        vsat[i] = 0;
        resp[i] = 0.0;
        azel[i * 2] = azel[1 + i * 2] = 0.0;
    };
    for (int i = 0; i < n; i++) {
        clear(i);
        gnsstime time = obs[i].time;
        int sat = obs[i].sat, sys = satsys(sat, nullptr);
        if (!sys) continue;

        if (i < n - 1 && sat == obs[i + 1].sat) {
            char tstr[40];
            TRACE(2, "duplicated obs data %s sat=%d\n", time2str(time, tstr, 3), sat);
            clear(++i);
            continue;
        }
        if (satexclude(sat, vare[i], svh[i], opt)) continue;
        double r = geodist(rs + i * 6, rr, e);
        if (r <= 0.0) continue;
        double* az = azel + i * 2;
        if (satazel(pos, e, az) < opt->elmask && mask) continue;

        double dion = 0.0, vion = 0.0, dtrp = 0.0, vtrp = 0.0;
        if (corr) {
            if (testsnr(0, 0, az[1], obs[i].snr[0] * SNR_UNIT, &opt->snrmask)) continue;
            if (opt->ionoopt == IONOOPT_IFLC) {
                int f2 = seliflc(opt->nfreq, sys);
                if (testsnr(0, f2, az[1], obs[i].snr[f2] * SNR_UNIT, &opt->snrmask)) continue;
            }
            ionocorr(time, nav, sat, pos, az, opt->ionoopt, &dion, &vion);
            double freq = sat2freq(sat, obs[i].code[0], nav);
            if (freq == 0.0) continue;
            double k = sq(FREQ1 / freq);
            dion *= k;
            vion *= k * k;
            tropcorr(time, nav, pos, az, opt->tropopt, &dtrp, &vtrp);
        }
        if (!pc->done[i]) {
            pc->P[i] = prange(obs + i, nav, opt, &pc->var[i]);
            pc->done[i] = true;
        }
        double P = pc->P[i], vmeas = pc->var[i];
        if (P == 0.0) continue;

        // residual and design row
        double* h = H + nv * NX;
        v[nv] = P - (r + x[3] - CLIGHT * dts[i * 2] + dion + dtrp);
        for (int j = 0; j < 3; j++) h[j] = -e[j];
        for (int j = 3; j < NX; j++) h[j] = 0.0;
        h[3] = 1.0;
        int g = clkgroup(sys);
        if (g > 0) {
            v[nv] -= x[3 + g];
            h[3 + g] = 1.0;
        }
        used[g] = true;

        vsat[i] = 1;
        resp[i] = v[nv];
        (*ns)++;
        var[nv] = vmeas + vare[i] + vion + vtrp + varerr(opt, ssat, obs + i, az[1], sys);

        TRACE(4, "sat=%d: v=%.3f P=%.3f r=%.3f dtr=%.6f dts=%.6f dion=%.3f dtrp=%.3f\n", sat,
              v[nv], P, r, x[3], dts[i * 2], dion, dtrp);
        TRACE(4, "sat=%2d azel=%5.1f %4.1f res=%7.3f sig=%5.3f\n", sat, az[0] * R2D, az[1] * R2D,
              resp[i], std::sqrt(var[nv]));
        nv++;
    }
    // hold the clocks of unused groups at zero
    for (int g = 0; g < NCLK; g++) {
        if (used[g]) continue;
        double* h = H + nv * NX;
        for (int j = 0; j < NX; j++) h[j] = 0.0;
        h[3 + g] = 1.0;
        v[nv] = 0.0;
        var[nv++] = VAR_CLKCONS;
    }
    return nv;
}

// Validation: chi-square warning and GDOP bound. 1 accepted, 0 not.
int valsol(const double* azel, const int* vsat, int n, const prcopt* opt, const double* v,
           int nv, int nx, char* msg, bool* chifail) {
    TRACE(3, "valsol  : n=%d nv=%d\n", n, nv);

    double vv = dot(v, v, nv);
    if (nv > nx) {
        double cs = chisqr_bound(nv - nx);
        if (vv > cs) {
            *chifail = true;
            snprintf(msg, MAXPNTMSG, "Warning: large chi-square error nv=%d vv=%.1f cs=%.1f", nv,
                     vv, cs);
        }
    }
    double azels[2 * MAXSATPOS], dop[4];
    int ns = 0;
    for (int i = 0; i < n; i++) {
        if (!vsat[i]) continue;
        azels[ns * 2] = azel[i * 2];
        azels[1 + ns * 2] = azel[1 + i * 2];
        ns++;
    }
    dops(ns, azels, opt->elmask, dop);
    if (dop[0] <= 0.0 || dop[0] > MAXGDOP) {
        snprintf(msg, MAXPNTMSG, "gdop error nv=%d gdop=%.1f", nv, dop[0]);
        return 0;
    }
    return 1;
}

// estpos; *chifail tells that the accepted solution failed the chi-square test.
int estpos_chi(const obsrec* obs, int n, const double* rs, const double* dts,
               const double* vare, const int* svh, const navset* nav, const prcopt* opt,
               const satstatrec* ssat, solrec* sol, double* azel, int* vsat, double* resp,
               char* msg, bool* chifail) {
    TRACE(3, "estpos  : n=%d\n", n);

    double x[NX] = {}, dx[NX], Q[NX * NX];
    double v[MAXROWS], H[NX * MAXROWS], var[MAXROWS];
    prcache pc;
    *chifail = false;
    if (n > MAXSATPOS) n = MAXSATPOS;
    for (int i = 0; i < n; i++) pc.done[i] = false;
    for (int j = 0; j < 3; j++) x[j] = sol->rr[j];

    // From the Earth's centre the first steps land hundreds of km off (about
    // 900 km up is usual), where satellites a few degrees above the mask seem
    // below it. Until a step has brought the position within LOCATED_STEP, no
    // elevation or SNR mask and no atmosphere apply; the iterations that may
    // converge always apply them at the current position. Those get the
    // MAXITR iterations a start at the located position would get.
    bool located = norm(x, 3) > 0.0;
    for (int iter = 0, end = MAXITR; iter < end; iter++) {
        int ns;
        const bool masked = located;
        int nv = rescode(masked, located && iter > 0, obs, n, rs, dts, vare, svh, nav, x, opt,
                         ssat, &pc, v, H, var, azel, vsat, resp, &ns);
        if (nv < NX) {
            snprintf(msg, MAXPNTMSG, "lack of valid sats ns=%d", nv);
            return 0;
        }
        // weight by the standard deviations
        for (int j = 0; j < nv; j++) {
            double sig = std::sqrt(var[j]);
            v[j] /= sig;
            for (int k = 0; k < NX; k++) H[k + j * NX] /= sig;
        }
        int info = lsq(H, v, NX, nv, dx, Q);
        if (info) {
            snprintf(msg, MAXPNTMSG, "lsq error info=%d", info);
            return 0;
        }
        for (int j = 0; j < NX; j++) x[j] += dx[j];
        if (!located && norm(dx, 3) < LOCATED_STEP) {
            located = true;
            end = iter + 1 + MAXITR;
        }

        if (masked && norm(dx, NX) < 1e-4) {
            sol->type = 0;
            sol->time = timeadd(obs[0].time, -x[3] / CLIGHT);
            for (int j = 0; j < 6; j++) sol->dtr[j] = x[3 + j] / CLIGHT;
            // velocity 0 and no covariance for it until the Doppler
            // estimate gives one: the record may hold an earlier epoch's
            for (int j = 0; j < 3; j++) {
                sol->rr[j] = x[j];
                sol->rr[3 + j] = 0.0;
                sol->qr[j] = static_cast<float>(Q[j + j * NX]);
            }
            for (int j = 0; j < 6; j++) sol->qv[j] = 0.0f;
            sol->qr[3] = static_cast<float>(Q[1]);
            sol->qr[4] = static_cast<float>(Q[2 + NX]);
            sol->qr[5] = static_cast<float>(Q[2]);
            sol->ns = static_cast<uint8_t>(ns);
            sol->age = sol->ratio = 0.0f;

            if (!valsol(azel, vsat, n, opt, v, nv, NX, msg, chifail)) return 0;
            sol->stat = opt->sateph == EPHOPT_SBAS ? SOLQ_SBAS : SOLQ_SINGLE;
            return 1;
        }
    }
    snprintf(msg, MAXPNTMSG, "iteration divergent i=%d", MAXITR);
    return 0;
}

// RMS of the residuals of the valid observations; their count in *nvsat.
double resrms(const int* vsat, const double* resp, int n, int* nvsat) {
    double s = 0.0;
    *nvsat = 0;
    for (int i = 0; i < n; i++) {
        if (!vsat[i]) continue;
        s += sq(resp[i]);
        (*nvsat)++;
    }
    return *nvsat > 0 ? std::sqrt(s / *nvsat) : 0.0;
}

// Exclusion of one faulty observation: the solution without observation i,
// for every i, with the smallest residual RMS (a later one wins a tie).
int raim_fde(const obsrec* obs, int n, const double* rs, const double* dts, const double* vare,
             const int* svh, const navset* nav, const prcopt* opt, const satstatrec* ssat,
             solrec* sol, double* azel, int* vsat, double* resp, char* msg) {
    char tstr[40], name[8];
    TRACE(3, "raim_fde: %s n=%2d\n", time2str(obs[0].time, tstr, 0), n);

    // The observations without observation i. Moving from i to i + 1 only
    // entry i changes (observation i + 1 is replaced by observation i).
    obsrec obs_e[MAXSATPOS - 1];
    double rs_e[6 * (MAXSATPOS - 1)], dts_e[2 * (MAXSATPOS - 1)], vare_e[MAXSATPOS - 1];
    double azel_e[2 * (MAXSATPOS - 1)], resp_e[MAXSATPOS - 1];
    int svh_e[MAXSATPOS - 1], vsat_e[MAXSATPOS - 1];
    auto put = [&](int k, int j) {
        obs_e[k] = obs[j];
        for (int m = 0; m < 6; m++) rs_e[m + k * 6] = rs[m + j * 6];
        dts_e[k * 2] = dts[j * 2];
        dts_e[1 + k * 2] = dts[1 + j * 2];
        vare_e[k] = vare[j];
        svh_e[k] = svh[j];
    };
    for (int j = 1; j < n; j++) put(j - 1, j);

    double rms_best = MAXRMS_RAIM;
    int exc = -1;
    for (int i = 0; i < n; i++) {
        if (i > 0) put(i - 1, i - 1);

        solrec sol_e{};
        sol_e.time = sol->time;
        sol_e.eventime = sol->eventime;
        char msg_e[MAXPNTMSG] = "";
        if (!estpos(obs_e, n - 1, rs_e, dts_e, vare_e, svh_e, nav, opt, ssat, &sol_e, azel_e,
                    vsat_e, resp_e, msg_e)) {
            TRACE(3, "raim_fde: exsat=%2d (%s)\n", obs[i].sat, msg);
            continue;
        }
        int nvsat;
        double rms = resrms(vsat_e, resp_e, n - 1, &nvsat);
        if (nvsat < MINSAT_RAIM) {
            TRACE(3, "raim_fde: exsat=%2d lack of satellites nvsat=%2d\n", obs[i].sat, nvsat);
            continue;
        }
        TRACE(3, "raim_fde: exsat=%2d rms=%8.3f\n", obs[i].sat, rms);
        if (rms > rms_best) continue;

        for (int j = 0, k = 0; j < n; j++) {
            if (j == i) continue;
            azel[j * 2] = azel_e[k * 2];
            azel[1 + j * 2] = azel_e[1 + k * 2];
            vsat[j] = vsat_e[k];
            resp[j] = resp_e[k++];
        }
        *sol = sol_e;
        vsat[i] = 0;
        rms_best = rms;
        exc = i;
        copystrn(msg, MAXPNTMSG, msg_e);
    }
    if (exc < 0) return 0;
    satno2id(obs[exc].sat, name);
    TRACE(2, "%s: %s excluded by raim\n", time2str(obs[0].time, tstr, 2) + 11, name);
    return 1;
}

// Rows of the Doppler measurements that take part, with what does not
// depend on the velocity estimate: line-of-sight unit vector, measured range
// rate, sigma and design row.
struct doprows {
    int n;   // observations looked at
    int nv;  // rows
    int obs[MAXSATPOS];
    double e[3 * MAXSATPOS], meas[MAXSATPOS], sig[MAXSATPOS];
    double H[4 * MAXSATPOS];
};

void dopgeom(const obsrec* obs, int n, const double* rs, const navset* nav, const double* rr,
             const double* azel, const int* vsat, double err, doprows* d) {
    double pos[3], E[9];
    ecef2pos(rr, pos);
    xyz2enu(pos, E);
    d->n = n;
    d->nv = 0;
    for (int i = 0; i < n; i++) {
        double dop = obs[i].dop[0];
        double freq = sat2freq(obs[i].sat, obs[i].code[0], nav);
        const double* s = rs + i * 6;
        if (dop == 0.0 || freq == 0.0 || !vsat[i] || norm(s + 3, 3) <= 0.0) continue;

        // line-of-sight unit vector in ECEF from azimuth and elevation
        double cosel = std::cos(azel[1 + i * 2]);
        double a[3] = {std::sin(azel[i * 2]) * cosel, std::cos(azel[i * 2]) * cosel,
                       std::sin(azel[1 + i * 2])};
        int k = d->nv++;
        double* e = d->e + k * 3;
        matmul("TN", 3, 1, 3, E, a, e);
        double sig = err <= 0.0 ? 1.0 : err * CLIGHT / freq;
        d->obs[k] = i;
        d->meas[k] = -dop * CLIGHT / freq;
        d->sig[k] = sig;
        double* h = d->H + k * 4;
        for (int j = 0; j < 3; j++) h[j] = -e[j] / sig;
        h[3] = 1.0 / sig;
    }
}

// Range-rate residuals v of the Doppler rows for the velocity and clock
// drift x; returns the number of rows.
int resdop(const doprows& d, const double* rs, const double* dts, const double* rr,
           const double* x, double* v) {
    TRACE(3, "resdop  : n=%d\n", d.n);

    for (int k = 0; k < d.nv; k++) {
        int i = d.obs[k];
        const double* s = rs + i * 6;
        const double* e = d.e + k * 3;
        double vs[3];
        for (int j = 0; j < 3; j++) vs[j] = s[j + 3] - x[j];

        // range rate with the rate of the Earth-rotation term of geodist,
        // d/dt [OMGE (xs yr - ys xr) / c]
        double rate = dot3(vs, e) +
                      OMGE / CLIGHT * (s[3] * rr[1] + s[0] * x[1] - s[4] * rr[0] - s[1] * x[0]);
        v[k] = (d.meas[k] - (rate + x[3] - CLIGHT * dts[1 + i * 2])) / d.sig[k];
    }
    return d.nv;
}

// Receiver velocity and clock drift from the Doppler measurements.
void estvel(const obsrec* obs, int n, const double* rs, const double* dts, const navset* nav,
            const prcopt* opt, solrec* sol, const double* azel, const int* vsat) {
    double x[4] = {}, dx[4], Q[16], v[MAXSATPOS];
    doprows d;
    dopgeom(obs, n, rs, nav, sol->rr, azel, vsat, opt->errcoef[4], &d);

    for (int i = 0; i < MAXITR; i++) {
        int nv = resdop(d, rs, dts, sol->rr, x, v);
        if (nv < 4) break;
        if (lsq(d.H, v, 4, nv, dx, Q)) break;
        for (int j = 0; j < 4; j++) x[j] += dx[j];
        if (norm(dx, 4) < 1e-6) {
            TRACE(3, "estvel : vx=%.3f vy=%.3f vz=%.3f, n=%d\n", x[0], x[1], x[2], n);
            for (int j = 0; j < 3; j++) sol->rr[3 + j] = x[j];
            sol->qv[0] = static_cast<float>(Q[0]);
            sol->qv[1] = static_cast<float>(Q[5]);
            sol->qv[2] = static_cast<float>(Q[10]);
            sol->qv[3] = static_cast<float>(Q[1]);
            sol->qv[4] = static_cast<float>(Q[6]);
            sol->qv[5] = static_cast<float>(Q[2]);
            break;
        }
    }
}

}  // namespace

int estpos(const obsrec* obs, int n, const double* rs, const double* dts, const double* vare,
           const int* svh, const navset* nav, const prcopt* opt, const satstatrec* ssat,
           solrec* sol, double* azel, int* vsat, double* resp, char* msg) {
    bool chifail;
    return estpos_chi(obs, n, rs, dts, vare, svh, nav, opt, ssat, sol, azel, vsat, resp, msg,
                      &chifail);
}

double gettgd(int sat, const navset* nav, int type) {
    int sys = satsys(sat, nullptr);
    if (sys == SYS_GLO) {
        // RINEX 3.05 writes 0.999999999999e9 for an unknown delta tau_n: a
        // delay of more than a second is no delay but that mark
        const int k = navfirst(nav->geph, sat);
        if (k < 0) return 0.0;
        const gephrec& g = nav->geph[static_cast<size_t>(k)];
        return std::fabs(g.dtaun) < 1.0 ? -CLIGHT * g.dtaun : 0.0;
    }
    if (type < 0 || type > 5) return 0.0;
    const int k = navfirst(nav->eph, sat);
    return k < 0 ? 0.0 : CLIGHT * nav->eph[static_cast<size_t>(k)].tgd[type];
}

int ionocorr(gnsstime time, const navset* nav, int sat, const double* pos, const double* azel,
             int ionoopt, double* ion, double* var) {
    char tstr[40];
    TRACE(4, "ionocorr: time=%s opt=%d sat=%2d pos=%.3f %.3f azel=%.3f %.3f\n",
          time2str(time, tstr, 3), ionoopt, sat, pos[0] * R2D, pos[1] * R2D, azel[0] * R2D,
          azel[1] * R2D);

    auto brdc = [&](const double* coef) {
        *ion = ionmodel(time, coef, pos, azel);
        *var = sq(*ion * ERR_BRDCI);
    };
    switch (ionoopt) {
        case IONOOPT_BRDC:
            brdc(nav->ion_gps);
            break;
        case IONOOPT_SBAS:
            if (!sbsioncorr(time, nav, pos, azel, ion, var)) brdc(nav->ion_gps);
            break;
        case IONOOPT_TEC:
            if (!iontec(time, nav, pos, azel, IONEX_ROTATE, ion, var)) brdc(nav->ion_gps);
            break;
        case IONOOPT_QZS:
            if (norm(nav->ion_qzs, NION) > 0.0) {
                brdc(nav->ion_qzs);
            } else {
                *ion = *var = 0.0;
            }
            break;
        case IONOOPT_OFF:
            *ion = 0.0;
            *var = sq(ERR_ION);
            break;
        default:
            *ion = *var = 0.0;
            break;
    }
    return 1;
}

int tropcorr(gnsstime time, const navset* /*nav*/, const double* pos, const double* azel,
             int tropopt, double* trp, double* var) {
    char tstr[40];
    TRACE(4, "tropcorr: time=%s opt=%d pos=%.3f %.3f azel=%.3f %.3f\n", time2str(time, tstr, 3),
          tropopt, pos[0] * R2D, pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);

    switch (tropopt) {
        case TROPOPT_SAAS:
        case TROPOPT_EST:
        case TROPOPT_ESTG:
            *trp = tropmodel(time, pos, azel, REL_HUMI);
            *var = sq(ERR_SAAS / (std::sin(azel[1]) + 0.1));
            break;
        case TROPOPT_SBAS:
            *trp = sbstropcorr(time, pos, azel, var);
            break;
        case TROPOPT_OFF:
            *trp = 0.0;
            *var = sq(ERR_TROP);
            break;
        default:
            *trp = *var = 0.0;
            break;
    }
    return 1;
}

int pntpos(const obsrec* obs, int n, const navset* nav, const prcopt* opt, solrec* sol,
           double* azel, satstatrec* ssat, char* msg) {
    return pntpos_sp(obs, n, nav, opt, sol, azel, ssat, msg, nullptr);
}

int pntpos_sp(const obsrec* obs, int n, const navset* nav, const prcopt* opt, solrec* sol,
              double* azel, satstatrec* ssat, char* msg, satposset* sp) {
    char tstr[40];

    // relative and PPP modes: broadcast ionosphere and Saastamoinen here,
    // except that PPP on the ionosphere-free combination, or with slant
    // ionosphere states on two or more frequencies, uses the combination:
    // the receiver clock of this solution starts PPP's clock every epoch,
    // and a clock biased by the broadcast model's error (metres by day)
    // would put every phase row beyond its pre-fit limit. The slant states
    // and the phase ambiguities start from the code difference of the same
    // two frequencies, so their model matches the combination's clock.
    prcopt opt_;
    const prcopt* o = opt;
    if (opt->posmode != PMODE_SINGLE) {
        opt_ = *opt;
        const bool pppif = opt->posmode >= PMODE_PPP_KINEMA &&
                           (opt->ionoopt == IONOOPT_IFLC ||
                            (opt->ionoopt == IONOOPT_EST && opt->nfreq >= 2));
        opt_.ionoopt = pppif ? IONOOPT_IFLC : IONOOPT_BRDC;
        opt_.tropopt = TROPOPT_SAAS;
        o = &opt_;
    }
    TRACE(3, "pntpos  : tobs=%s n=%d\n", n > 0 ? time2str(obs[0].time, tstr, 3) : "", n);

    sol->stat = SOLQ_NONE;
    if (n <= 0) {
        copystrn(msg, MAXPNTMSG, "no observation data");
        return 0;
    }
    sol->time = obs[0].time;
    sol->eventime = obs[0].eventime;
    msg[0] = '\0';

    int nn = n;
    if (nn > MAXSATPOS) {
        TRACE(2, "pntpos  : %d observations, the first %d used\n", n, MAXSATPOS);
        nn = MAXSATPOS;
    }
    if (ssat) {
        for (int i = 0; i < MAXSAT; i++) ssat[i].snrrov[0] = ssat[i].snrbase[0] = 0;
        for (int i = 0; i < nn; i++) {
            if (obs[i].sat >= 1 && obs[i].sat <= MAXSAT) ssat[obs[i].sat - 1].snrrov[0] = obs[i].snr[0];
        }
    }

    // The navigation data stay as they are for the epoch: the broadcast
    // selections of the satellite positions serve the group delays of the
    // estimation (held until the end).
    const int hold = holdseleph(1);
    satposset own;
    satposset* S = sp ? sp : &own;
    S->time = sol->time;
    S->n = nn;
    double* rs = S->rs;
    double* dts = S->dts;
    double* var = S->var;
    int* svh = S->svh;
    double azel_[2 * MAXSATPOS], resp[MAXSATPOS];
    int vsat[MAXSATPOS];

    // Satellite positions of the observations that can take part: a
    // satellite excluded whatever its health (by system or by the exclusion
    // list) keeps cleared outputs, which estpos rejects just the same.
    for (int i = 0; i < nn;) {
        if (satexclude(obs[i].sat, 0.0, 0, o)) {
            for (int k = 0; k < 6; k++) rs[k + i * 6] = 0.0;
            dts[i * 2] = dts[1 + i * 2] = var[i] = 0.0;
            svh[i++] = 0;
            continue;
        }
        int j = i + 1;
        while (j < nn && !satexclude(obs[j].sat, 0.0, 0, o)) j++;
        satposs(sol->time, obs + i, j - i, nav, o->sateph, rs + i * 6, dts + i * 2, var + i,
                svh + i);
        i = j;
    }

    bool chifail;
    int stat = estpos_chi(obs, nn, rs, dts, var, svh, nav, o, ssat, sol, azel_, vsat, resp, msg,
                          &chifail);
    // Fault exclusion when the estimation failed, and also when it passed
    // with residuals that fail the chi-square test: a single faulty range
    // shows there, and the solution with it would be kept otherwise. When
    // no exclusion works, the solution (or the failure) stands as it was.
    if ((!stat || chifail) && nn >= MINOBS_RAIM && o->posopt[4]) {
        if (raim_fde(obs, nn, rs, dts, var, svh, nav, o, ssat, sol, azel_, vsat, resp, msg)) {
            stat = 1;
        }
    }
    if (stat) estvel(obs, nn, rs, dts, nav, o, sol, azel_, vsat);

    if (azel) {
        for (int i = 0; i < n; i++) {
            azel[i * 2] = i < nn ? azel_[i * 2] : 0.0;
            azel[1 + i * 2] = i < nn ? azel_[1 + i * 2] : 0.0;
        }
    }
    if (ssat) {
        for (int i = 0; i < MAXSAT; i++) {
            ssat[i].spvalid = 0;
            ssat[i].azel[0] = ssat[i].azel[1] = 0.0;
            ssat[i].coderes[0] = ssat[i].phaseres[0] = 0.0;
        }
        for (int i = 0; i < nn; i++) {
            int sat = obs[i].sat;
            if (sat < 1 || sat > MAXSAT) continue;
            ssat[sat - 1].azel[0] = azel_[i * 2];
            ssat[sat - 1].azel[1] = azel_[1 + i * 2];
            if (!vsat[i]) continue;
            ssat[sat - 1].spvalid = 1;
            ssat[sat - 1].coderes[0] = resp[i];
        }
    }
    holdseleph(hold);
    return stat;
}
