// PPP epoch flow: time update of the states, slip detection, eclipse
// exclusion, tide displacement, iterated measurement update and solution.
#include "engine/ppp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/frames.h"
#include "core/matrix.h"
#include "orbit/models.h"
#include "orbit/sbascorr.h"
#include "orbit/satpos.h"
#include "orbit/sunmoon.h"
#include "engine/tides.h"
#include "core/trace.h"

namespace {

constexpr double VAR_POS = 60.0 * 60.0;   // initial position variance (m^2)
constexpr double VAR_VEL = 10.0 * 10.0;   // initial velocity variance
constexpr double VAR_ACC = 10.0 * 10.0;   // initial acceleration variance
constexpr double VAR_CLK = 60.0 * 60.0;   // receiver clock (m^2)
constexpr double VAR_IONO = 60.0 * 60.0;  // slant ionosphere (m^2)
constexpr double VAR_BIAS = 60.0 * 60.0;  // ambiguity (m^2)
constexpr double VAR_GRA = 0.01 * 0.01;   // troposphere gradients
constexpr double VAR_DCB = 30.0 * 30.0;   // third-frequency code bias (m^2)
constexpr double VAR_POS_FIX = 1e-8;      // position in fixed mode (m^2)
constexpr double EFACT_GRA = 0.1;         // gradient noise / troposphere noise
constexpr double MIN_EL_IONO = 0.08726646259971647;  // 5 deg
constexpr int GAP_RESION = 120;           // ionosphere outage limit (epochs)
constexpr double THRES_MW = 10.0;         // Melbourne-Wuebbena slip threshold (m)
constexpr double THRES_JUMP = 149896.229;  // phase-code jump (0.5 ms x c, m)
constexpr int MAX_ITER = 8;
constexpr int MIN_NSAT_SOL = 4;
constexpr double FREQ_REF = 1.57542e9;

int nrec(int n) { return n > MAXPPPOBS ? MAXPPPOBS : n; }

// Sets state i to xi with variance var, clearing its row and column.
void initx(rtkctr* rtk, double xi, double var, int i) {
    const size_t nx = static_cast<size_t>(rtk->nx);
    rtk->x[i] = xi;
    for (size_t j = 0; j < nx; j++) rtk->P[i + j * nx] = rtk->P[j + i * nx] = 0.0;
    rtk->P[i + i * nx] = var;
    const int a = i - pambidx(&rtk->opt, 1, 0);
    if (a >= 0 && a < NFREQ * MAXSAT) rtk->pambzero[a] = xi == 0.0 && var == 0.0;
}

// Clears ambiguity state i (value, variance, row and column). A state that
// was last cleared so and kept its zero value and variance is clear still:
// the filter and the motion model change only states of nonzero value, and
// the other states' set-up only zeroes entries of its row and column.
void clearamb(rtkctr* rtk, int i) {
    const size_t nx = static_cast<size_t>(rtk->nx);
    const int a = i - pambidx(&rtk->opt, 1, 0);
    if (rtk->pambzero[a] && rtk->x[i] == 0.0 && rtk->P[i + i * nx] == 0.0) return;
    initx(rtk, 0.0, 0.0, i);
}

// The records' SNR of the first nfreq slots as the rover's, none of a base.
void copy_snr(rtkctr* rtk, const obsrec* obs, int n) {
    const int nf = rtk_nfreq(&rtk->opt);
    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        for (int f = 0; f < nf; f++) {
            rtk->satstat[sat - 1].snrrov[f] = obs[i].snr[f];
            rtk->satstat[sat - 1].snrbase[f] = 0;
        }
    }
}

// ---- position ---------------------------------------------------------------

void init_pos(rtkctr* rtk) {
    for (int i = 0; i < 3; i++) initx(rtk, rtk->sol.rr[i], VAR_POS, i);
    if (rtk->opt.dynamics) {
        for (int i = 3; i < 6; i++) initx(rtk, rtk->sol.rr[i], VAR_VEL, i);
        for (int i = 6; i < 9; i++) initx(rtk, 1e-6, VAR_ACC, i);
    }
}

void udpos_ppp(rtkctr* rtk) {
    TRACE(3, "udpos_ppp:\n");
    const prcopt* opt = &rtk->opt;
    const int nx = rtk->nx;
    const size_t N = static_cast<size_t>(nx);
    const double tt = rtk->tt;

    if (opt->posmode == PMODE_PPP_FIXED) {
        for (int i = 0; i < 3; i++) initx(rtk, opt->rovxyz[i], VAR_POS_FIX, i);
        return;
    }
    if (norm(rtk->x, 3) <= 0.0) init_pos(rtk);

    if (opt->posmode == PMODE_PPP_STATIC) {
        for (int i = 0; i < 3; i++) rtk->P[i + i * N] += sqr(opt->prnoise[5]) * std::fabs(tt);
        return;
    }
    if (!opt->dynamics) {
        for (int i = 0; i < 3; i++) initx(rtk, rtk->sol.rr[i], VAR_POS, i);
        return;
    }
    double var;
    if (posreset(rtk->P, nx, VAR_POS, &var)) {
        init_pos(rtk);
        TRACE(2, "reset rtk position due to large variance: var=%.3f\n", var);
        return;
    }
    // An epoch without a solution left the state where the motion model had
    // carried it, unchecked by any measurement: start again from the single
    // point solution rather than let the prediction run away.
    if (rtk->pppfail) {
        init_pos(rtk);
        TRACE(2, "reset rtk position after an epoch without solution\n");
        return;
    }
    const bool accel = var < opt->arthres[1];
    if (!accel) TRACE(3, "pos var too high for accel term: %.4f,%.4f\n", var, opt->arthres[1]);
    predictpos(rtk, tt, accel);
    // A prediction less certain than a fresh start from the single point
    // solution carries no information worth keeping, and the update of a
    // variance that many orders above what the phases give loses the
    // covariance's positiveness (negative variances in the solution): start
    // again from the single point solution.
    double pvar = (rtk->P[0] + rtk->P[1 + N] + rtk->P[2 + 2 * N]) / 3.0;
    if (pvar > VAR_POS) {
        TRACE(2, "reset rtk position: predicted variance %.1f\n", pvar);
        init_pos(rtk);
        return;
    }
    // A prediction far from the epoch's single point solution: start the
    // motion again from it (the ambiguities, tied to the phases, stay).
    if (double d; predfar(rtk, &d)) {
        TRACE(2, "reset rtk position: prediction %.1f m from the single point solution\n", d);
        init_pos(rtk);
    }
}

// ---- clocks, troposphere, ionosphere, code bias -----------------------------

// Whether this epoch's single point solution used a satellite of the GPS
// clock group (GPS, SBAS): otherwise its GPS clock was only held at zero.
bool gpsclock_used(const rtkctr* rtk) {
    for (int i = 0; i < MAXSAT; i++) {
        if (!rtk->satstat[i].spvalid) continue;
        const int sys = satsys(i + 1, nullptr);
        if (sys == SYS_GPS || sys == SYS_SBS) return true;
    }
    return false;
}

// What each receiver clock (m) of the single point solution misses at the
// filter's position: the single point clock fits that solution's own
// position, and where the filter holds another one (a position carried over
// from the last epoch) the code of the epoch's satellites asks for the
// clock plus the weighted mean of their single point residuals and of the
// line-of-sight projections of the position difference. A clock group
// without a satellite takes the shift of the GPS group.
void clock_shift(const rtkctr* rtk, double* shift) {
    double sum[PPP_NC] = {}, wsum[PPP_NC] = {};
    double d[3], pos[3];
    for (int i = 0; i < 3; i++) d[i] = rtk->x[i] - rtk->sol.rr[i];
    ecef2pos(rtk->sol.rr, pos);
    for (int i = 0; i < MAXSAT; i++) {
        const satstatrec* ss = rtk->satstat + i;
        if (!ss->spvalid) continue;
        const double az = ss->azel[0], el = ss->azel[1];
        const double e[3] = {std::sin(az) * std::cos(el), std::cos(az) * std::cos(el),
                             std::sin(el)};
        double u[3];
        enu2ecef(pos, e, u);
        const double sel2 = sqr(std::sin(el)), w = sel2 / (1.0 + sel2);
        const int k = clksys(satsys(i + 1, nullptr));
        sum[k] += w * (ss->coderes[0] + dot(u, d, 3));
        wsum[k] += w;
    }
    for (int k = 0; k < PPP_NC; k++) {
        shift[k] = wsum[k] > 0.0 ? sum[k] / wsum[k] : wsum[0] > 0.0 ? sum[0] / wsum[0] : 0.0;
    }
}

void udclk_ppp(rtkctr* rtk) {
    TRACE(3, "udclk_ppp:\n");
    // With precise products (all on GPS time) every clock starts from the
    // GPS clock, unless no satellite of that clock was seen (a Galileo- or
    // GLONASS-only run): then each starts from its own system's clock.
    // Each start is moved to the filter's position: the phases, tied by
    // their ambiguities to that position, would otherwise miss a single
    // point clock taken at a position metres away (ionosphere-free code by
    // day, one satellite's biased code) all at once, by more than their
    // pre-fit limit, and leave the epoch without a solution.
    const bool common = rtk->opt.sateph == EPHOPT_PREC && gpsclock_used(rtk);
    double shift[PPP_NC] = {};
    if (norm(rtk->sol.rr, 3) > 0.0) clock_shift(rtk, shift);
    for (int k = 0; k < PPP_NC; k++) {
        double dtr = common || k == 0 ? rtk->sol.dtr[0] : rtk->sol.dtr[0] + rtk->sol.dtr[k];
        initx(rtk, CLIGHT * dtr + shift[k], VAR_CLK, clkidx(&rtk->opt, k));
    }
}

void udtrop_ppp(rtkctr* rtk) {
    TRACE(3, "udtrop_ppp:\n");
    const prcopt* opt = &rtk->opt;
    const size_t N = static_cast<size_t>(rtk->nx);
    const int i = ztdidx(opt);
    if (rtk->x[i] != 0.0) {
        double q = sqr(opt->prnoise[2]) * std::fabs(rtk->tt);
        rtk->P[i + i * N] += q;
        if (opt->tropopt >= TROPOPT_ESTG) {
            for (int j = i + 1; j < i + 3; j++) {
                rtk->P[j + j * N] += sqr(EFACT_GRA * opt->prnoise[2]) * std::fabs(rtk->tt);
            }
        }
        return;
    }
    double pos[3], var = 0.0;
    const double azel[2] = {0.0, PI / 2.0};
    ecef2pos(rtk->sol.rr, pos);
    double ztd = sbstropcorr(rtk->sol.time, pos, azel, &var);
    initx(rtk, ztd, var, i);
    if (opt->tropopt >= TROPOPT_ESTG) {
        for (int j = i + 1; j < i + 3; j++) initx(rtk, 1e-6, VAR_GRA, j);
    }
}

int gap_resion(const prcopt* opt) {
    const char* p = std::strstr(opt->pppopt, "-GAP_RESION=");
    if (!p) return GAP_RESION;
    return std::atoi(p + 12);
}

void udiono_ppp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    TRACE(3, "udiono_ppp:\n");
    const prcopt* opt = &rtk->opt;
    const size_t N = static_cast<size_t>(rtk->nx);
    const int gap = gap_resion(opt);

    for (int s = 1; s <= MAXSAT; s++) {
        int j = pionidx(opt, s);
        if (rtk->x[j] != 0.0 && static_cast<int64_t>(rtk->satstat[s - 1].outage[0]) > gap) {
            rtk->x[j] = 0.0;
        }
    }
    double pos[3];
    ecef2pos(rtk->sol.rr, pos);
    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        const int j = pionidx(opt, sat);
        const double* azel = rtk->satstat[sat - 1].azel;
        if (rtk->x[j] != 0.0) {
            double el = std::max(azel[1], MIN_EL_IONO);
            rtk->P[j + j * N] += sqr(opt->prnoise[1] / std::sin(el)) * std::fabs(rtk->tt);
            continue;
        }
        int k = seliflc(rtk_nfreq(opt), satsys(sat, nullptr));
        double f1 = sat2freq(sat, obs[i].code[0], nav);
        double fk = sat2freq(sat, obs[i].code[k], nav);
        if (f1 == 0.0 || fk == 0.0 || obs[i].pr[0] == 0.0 || obs[i].pr[k] == 0.0) continue;
        double ion = (obs[i].pr[0] - obs[i].pr[k]) /
                     (sqr(FREQ_REF / f1) - sqr(FREQ_REF / fk)) / ionmapf(pos, azel);
        initx(rtk, ion, VAR_IONO, j);
        TRACE(4, "ion init: sat=%d ion=%.4f\n", sat, ion);
    }
}

void uddcb_ppp(rtkctr* rtk) {
    TRACE(3, "uddcb_ppp:\n");
    const int i = dcbidx(&rtk->opt);
    if (rtk->x[i] == 0.0) initx(rtk, 1e-6, VAR_DCB, i);
}

// ---- cycle slips --------------------------------------------------------------

void detslp_ll_ppp(rtkctr* rtk, const obsrec* obs, int n) {
    TRACE(3, "detslp_ll: n=%d\n", n);
    const int nf = rtk_nfreq(&rtk->opt);
    for (int i = 0; i < n; i++) {
        if (obs[i].sat < 1 || obs[i].sat > MAXSAT) continue;
        for (int f = 0; f < nf; f++) {
            if (obs[i].cp[f] == 0.0 || !(obs[i].lli[f] & 3)) continue;
            TRACE(3, "detslp_ll: slip detected sat=%2d f=%d\n", obs[i].sat, f + 1);
            rtk->satstat[obs[i].sat - 1].slip[f] = 1;
        }
    }
}

void set_slip(rtkctr* rtk, int sat) {
    for (int f = 0; f < rtk_nfreq(&rtk->opt); f++) rtk->satstat[sat - 1].slip[f] |= 1;
}

// Frequencies of the slot 0 and slot 1 codes of a record; false when the
// satellite is unknown or either frequency is 0.
bool dual_freq(const obsrec* o, const navset* nav, double* f1, double* f2) {
    if (o->sat < 1 || o->sat > MAXSAT) return false;
    *f1 = sat2freq(o->sat, o->code[0], nav);
    *f2 = sat2freq(o->sat, o->code[1], nav);
    return *f1 != 0.0 && *f2 != 0.0;
}

// Stores the epoch's value of the combination name ("gf", "mw") in *stored
// and marks a slip of the satellite when it moved by more than thres from
// the previous value (0: none) plus shift, a move every satellite shares.
void comb_slip(rtkctr* rtk, int sat, const char* name, double* stored, double value,
               double thres, double shift = 0.0) {
    const double prev = *stored;
    *stored = value;
    TRACE(4, "detslip_%s: sat=%2d %s0=%8.3f %s1=%8.3f\n", name, sat, name, prev, name, value);
    if (prev != 0.0 && std::fabs(value - prev - shift) > thres) {
        set_slip(rtk, sat);
        TRACE(3, "detslip_%s: slip detected sat=%2d %s=%8.3f->%8.3f\n", name, sat, name, prev,
              value);
    }
}

void detslp_gf_ppp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    TRACE(4, "detslp_gf: n=%d\n", n);
    // a threshold of 0 switches the test off, as in the relative modes
    // (else every epoch's change would be a slip: ambiguities on the code)
    if (rtk->opt.slipthres <= 0.0) return;
    for (int i = 0; i < n; i++) {
        double f1, f2;
        if (!dual_freq(obs + i, nav, &f1, &f2) || obs[i].cp[0] == 0.0 || obs[i].cp[1] == 0.0) {
            continue;
        }
        const int sat = obs[i].sat;
        double gf1 = (obs[i].cp[0] / f1 - obs[i].cp[1] / f2) * CLIGHT;
        if (gf1 == 0.0) continue;
        comb_slip(rtk, sat, "gf", &rtk->satstat[sat - 1].gf[0], gf1, rtk->opt.slipthres);
    }
}

void detslp_mw_ppp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    TRACE(4, "detslp_mw: n=%d\n", n);
    thread_local std::vector<double> mw, moves;
    mw.assign(static_cast<size_t>(n), 0.0);
    moves.clear();
    for (int i = 0; i < n; i++) {
        double f1, f2;
        const double L1 = obs[i].cp[0], L2 = obs[i].cp[1], P1 = obs[i].pr[0], P2 = obs[i].pr[1];
        if (!dual_freq(obs + i, nav, &f1, &f2) || L1 == 0.0 || L2 == 0.0 || P1 == 0.0 ||
            P2 == 0.0) {
            continue;
        }
        TRACE(3, "mwmeas: %12.1f %12.1f %15.3f %15.3f %15.3f %15.3f %d %d\n", f1, f2, L1, L2, P1,
              P2, obs[i].code[0], obs[i].code[1]);
        mw[i] = (L1 - L2) * CLIGHT / (f1 - f2) - (f1 * P1 + f2 * P2) / (f1 + f2);
        const double prev = rtk->satstat[obs[i].sat - 1].mw[0];
        if (mw[i] != 0.0 && prev != 0.0) moves.push_back(mw[i] - prev);
    }
    // A receiver clock stepped in the codes alone (milliseconds, the phases
    // running on) moves every satellite's combination by the same c dt.
    // That is no slip: taken out here, the phase-code jump of udbias_ppp
    // shifts the ambiguities, where every one was started again. The move
    // must be that of most satellites: of two, one satellite's code step
    // alone is the median, and the other satellite took its slip.
    double shift = 0.0;
    if (moves.size() >= 2) {
        auto mid = moves.begin() + static_cast<long>(moves.size() / 2);
        std::nth_element(moves.begin(), mid, moves.end());
        const double m = *mid;
        const auto agree = std::count_if(moves.begin(), moves.end(),
                                         [m](double d) { return std::fabs(d - m) <= THRES_MW; });
        if (std::fabs(m) > THRES_JUMP && 2 * static_cast<size_t>(agree) > moves.size()) {
            shift = m;
            TRACE(3, "detslip_mw: receiver clock jump %.9f s\n", -shift / CLIGHT);
        }
    }
    for (int i = 0; i < n; i++) {
        if (mw[i] == 0.0) continue;
        const int sat = obs[i].sat;
        comb_slip(rtk, sat, "mw", &rtk->satstat[sat - 1].mw[0], mw[i], THRES_MW, shift);
    }
}

// ---- ambiguities --------------------------------------------------------------

void udbias_ppp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    TRACE(3, "udbias  : n=%d\n", n);
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nfreq(opt);
    const size_t N = static_cast<size_t>(rtk->nx);
    char tstr[40];

    bool dayreset = false;
    if (opt->posopt[5]) {
        double tow = time2gpst(obs[0].time, nullptr);
        long t10 = static_cast<long>(std::floor(tow * 10.0 + 0.5));
        dayreset = t10 % 864000 == 0;
    }
    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < nf; f++) rtk->satstat[s].slip[f] = 0;
    }
    detslp_ll_ppp(rtk, obs, n);
    detslp_gf_ppp(rtk, obs, n, nav);
    detslp_mw_ppp(rtk, obs, n, nav);

    const double zero[NFREQ] = {0};
    double pos[3];
    const bool haspos = norm(rtk->x, 3) > 0.0;
    if (haspos) ecef2pos(rtk->x, pos);
    const int nfb = opt->ionoopt == IONOOPT_IFLC ? 1 : nf;
    thread_local std::vector<double> bias;
    thread_local std::vector<int> slip;
    bias.resize(static_cast<size_t>(n));
    slip.resize(static_cast<size_t>(n));
    for (int f = 0; f < nfb; f++) {
        for (int s = 1; s <= MAXSAT; s++) {
            uint32_t& out = rtk->satstat[s - 1].outage[f];
            out++;
            if (out > static_cast<uint32_t>(opt->aroutcnt) || opt->armode == ARMODE_INST ||
                dayreset) {
                clearamb(rtk, pambidx(opt, s, f));
            }
        }
        double offset = 0.0;
        int k = 0;
        for (int i = 0; i < n; i++) {
            const int sat = obs[i].sat;
            bias[i] = 0.0;
            slip[i] = 0;
            if (sat < 1 || sat > MAXSAT) continue;
            const satstatrec* ss = &rtk->satstat[sat - 1];
            double L[NFREQ], P[NFREQ], Lc, Pc;
            corr_meas(obs + i, nav, ss->azel, opt, zero, zero, 0.0, L, P, &Lc, &Pc);
            if (opt->ionoopt == IONOOPT_IFLC) {
                bias[i] = Lc - Pc;
                slip[i] = ss->slip[0] || ss->slip[1];
            } else if (L[f] != 0.0 && P[f] != 0.0) {
                slip[i] = ss->slip[f];
                // L1 ionosphere from the codes of slot 0 and its
                // ionosphere-free partner slot, so that every frequency's
                // phase-minus-code loses its twice ionosphere, and the same
                // one for every slot, the pair the ionosphere state starts
                // from: another pair (slot 0 and a third frequency) differs
                // by the code biases times about 4.5 and starts that slot's
                // ambiguity metres away from the filter's ionosphere
                const int fi = seliflc(nf, satsys(sat, nullptr));
                double f1 = sat2freq(sat, obs[i].code[0], nav);
                double ff = sat2freq(sat, obs[i].code[f], nav);
                double fion = fi < nf ? sat2freq(sat, obs[i].code[fi], nav) : 0.0;
                double ion = 0.0;
                if (obs[i].pr[0] != 0.0 && obs[i].pr[fi] != 0.0 && f1 != 0.0 && fion != 0.0) {
                    ion = (obs[i].pr[0] - obs[i].pr[fi]) / (1.0 - sqr(f1 / fion));
                } else if (f1 != 0.0 && haspos) {
                    // no second code (one frequency): the ionosphere the
                    // rows are modelled with; without it the phase started
                    // twice the ionosphere (metres by day) off its own row
                    // and failed the pre-fit test at every epoch for good
                    double dion = 0.0, var = 0.0;
                    if (ppp_ionmodel(obs[i].time, pos, ss->azel, opt, sat, rtk->x, nav, &dion,
                                     &var)) {
                        ion = dion * sqr(FREQ_REF / f1);
                    }
                }
                bias[i] = L[f] - P[f] + 2.0 * ion * sqr(f1 / ff);
            }
            const double xa = rtk->x[pambidx(opt, sat, f)];
            if (xa == 0.0 || slip[i] || bias[i] == 0.0) continue;
            offset += bias[i] - xa;
            k++;
        }
        // receiver clock jump: shift all ambiguities of the frequency
        if (k >= 2 && std::fabs(offset / k) > THRES_JUMP) {
            for (int s = 1; s <= MAXSAT; s++) {
                const int j = pambidx(opt, s, f);
                if (rtk->x[j] != 0.0) rtk->x[j] += offset / k;
            }
            TRACE(2, "phase-code jump corrected: %s n=%2d dt=%12.9fs\n",
                  time2str(rtk->sol.time, tstr, 0), k, offset / k / CLIGHT);
        }
        for (int i = 0; i < n; i++) {
            const int sat = obs[i].sat;
            if (sat < 1 || sat > MAXSAT) continue;
            const int j = pambidx(opt, sat, f);
            rtk->P[j + j * N] += sqr(opt->prnoise[0]) * std::fabs(rtk->tt);
            if (bias[i] == 0.0 || (rtk->x[j] != 0.0 && !slip[i])) continue;
            initx(rtk, bias[i], VAR_BIAS, j);
            std::memset(rtk->ambfix[sat - 1].pairflag, 0, sizeof(rtk->ambfix[sat - 1].pairflag));
            TRACE(3, "udbias_ppp: sat=%2d bias=%.3f\n", sat, bias[i]);
        }
    }
}

}  // namespace

// ---- public -----------------------------------------------------------------

void udstate_ppp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    TRACE(3, "udstate_ppp: n=%d\n", n);
    n = nrec(n);
    udpos_ppp(rtk);
    udclk_ppp(rtk);
    if (rtk->opt.tropopt == TROPOPT_EST || rtk->opt.tropopt == TROPOPT_ESTG) udtrop_ppp(rtk);
    if (rtk->opt.ionoopt == IONOOPT_EST) udiono_ppp(rtk, obs, n, nav);
    if (rtk_nfreq(&rtk->opt) >= 3) uddcb_ppp(rtk);
    if (n > 0) udbias_ppp(rtk, obs, n, nav);
}

void testeclipse(const obsrec* obs, int n, const navset* nav, double* rs) {
    TRACE(3, "testeclipse:\n");
    if (n < 1) return;
    n = nrec(n);
    double rsun[3], esun[3], erpv[5] = {0};
    char tstr[40];
    sunmoonpos(gpst2utc(obs[0].time), erpv, rsun, nullptr, nullptr);
    if (!normv3(rsun, esun)) return;

    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        const char* type = nav->pcvs[sat - 1].type;
        if (*type && !std::strstr(type, "BLOCK IIA")) continue;
        double* p = rs + i * 6;
        double r = norm(p, 3);
        if (r <= 0.0) continue;
        double ang = std::acos(std::clamp(dot3(p, esun) / r, -1.0, 1.0));
        if (ang < PI / 2.0 || r * std::sin(ang) > RE_WGS84) continue;
        TRACE(3, "eclipsing sat excluded %s sat=%2d\n", time2str(obs[0].time, tstr, 0), sat);
        p[0] = p[1] = p[2] = 0.0;
    }
}

int ppp_ar(rtkctr* /*rtk*/, const obsrec* /*obs*/, int /*n*/, int* /*exc*/,
           const navset* /*nav*/, const double* /*azel*/, double* /*x*/, double* /*P*/) {
    return 0;
}

void update_stat(rtkctr* rtk, const obsrec* obs, int n, int stat) {
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nfreq(opt);
    const size_t N = static_cast<size_t>(rtk->nx);
    n = nrec(n);

    int ns = 0;
    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        satstatrec* ss = &rtk->satstat[sat - 1];
        for (int f = 0; f < nf; f++) {
            if (!ss->ddvalid[f]) continue;
            ss->lock[f]++;
            ss->outage[f] = 0;
            if (f == 0) ns++;
        }
    }
    rtk->sol.stat = static_cast<uint8_t>(ns < MIN_NSAT_SOL ? SOLQ_NONE : stat);
    rtk->sol.ns = static_cast<uint8_t>(ns);

    static const int cov[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {0, 2}};
    for (int i = 0; i < 3; i++) rtk->sol.rr[i] = rtk->x[i];
    for (int k = 0; k < 6; k++) {
        rtk->sol.qr[k] = static_cast<float>(rtk->P[cov[k][0] + cov[k][1] * N]);
    }
    if (opt->dynamics) {
        for (int i = 3; i < 6; i++) rtk->sol.rr[i] = rtk->x[i];
        for (int k = 0; k < 6; k++) {
            rtk->sol.qv[k] = static_cast<float>(rtk->P[3 + cov[k][0] + (3 + cov[k][1]) * N]);
        }
    }
    const double c0 = rtk->x[clkidx(opt, 0)];
    rtk->sol.dtr[0] = c0 / CLIGHT;
    for (int k = 1; k <= 3; k++) rtk->sol.dtr[k] = (rtk->x[clkidx(opt, k)] - c0) / CLIGHT;

    copy_snr(rtk, obs, n);
    for (int s = 0; s < MAXSAT; s++) {
        satstatrec* ss = &rtk->satstat[s];
        for (int f = 0; f < nf; f++) {
            if (ss->slip[f] & 3) ss->slipcount[f]++;
            if (ss->fixflag[f] == 2) ss->fixflag[f] = 1;
        }
    }
}

void pppos(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    pppos_sp(rtk, obs, n, nav, nullptr);
}

namespace {

// Work arrays of pppos; they grow and stay, so that the epoch loop does not
// allocate once warmed up. ppp_res fills every row of H and R it uses.
struct pppwork {
    std::vector<double> rs, dts, var, azel, xp, Pp, v, H, R;
    std::vector<int> svh, exc, ix;
};

pppwork& work() {
    thread_local pppwork w;
    return w;
}

}  // namespace

void pppos_sp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav, const satposset* sp) {
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nfreq(opt), nx = rtk->nx;
    char tstr[40];
    n = nrec(n);
    if (n < 1) return;
    time2str(obs[0].time, tstr, 2);
    TRACE(3, "pppos   : time=%s nx=%d n=%d\n", tstr, nx, n);

    const size_t nvmax = static_cast<size_t>(2 * n * nf + MAXSAT + 3);
    const size_t NX = static_cast<size_t>(nx);
    pppwork& w = work();
    try {
        w.rs.assign(6 * n, 0.0);
        w.dts.assign(2 * n, 0.0);
        w.var.assign(n, 0.0);
        w.azel.assign(2 * n, 0.0);
        w.svh.assign(n, 0);
        w.exc.assign(n, 0);
        w.ix.resize(NX);
        if (w.xp.size() < NX) w.xp.resize(NX);
        if (w.Pp.size() < NX * NX) w.Pp.resize(NX * NX);
        if (w.v.size() < nvmax) w.v.resize(nvmax);
        if (w.H.size() < NX * nvmax) w.H.resize(NX * nvmax);
        if (w.R.size() < nvmax * nvmax) w.R.resize(nvmax * nvmax);
    } catch (const std::bad_alloc&) {
        TRACE(1, "pppos   : out of memory n=%d nx=%d\n", n, nx);
        return;
    }
    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < nf; f++) rtk->satstat[s].fixflag[f] = 0;
    }
    copy_snr(rtk, obs, n);
    udstate_ppp(rtk, obs, n, nav);

    if (sp && sp->n >= n && timediff(sp->time, obs[0].time) == 0.0) {
        std::copy(sp->rs, sp->rs + 6 * n, w.rs.begin());
        std::copy(sp->dts, sp->dts + 2 * n, w.dts.begin());
        std::copy(sp->var, sp->var + n, w.var.begin());
        std::copy(sp->svh, sp->svh + n, w.svh.begin());
    } else {
        satposs(obs[0].time, obs, n, nav, opt->sateph, w.rs.data(), w.dts.data(), w.var.data(),
                w.svh.data());
    }

    if (opt->posopt[3]) testeclipse(obs, n, nav, w.rs.data());

    double dr[3] = {0};
    if (opt->tidecorr) {
        // no earth rotation table without entries: a pole at (0, 0) would
        // put the pole tide up to about 13 mm off, so it is left out
        const erpset* erp = nav->erp.data.empty() ? nullptr : &nav->erp;
        tidedisp(gpst2utc(obs[0].time), rtk->x, opt->tidecorr, erp, opt->otlcoef[0], dr);
    }

    // The states the measurement update can change (those of the filter:
    // nonzero, with a positive variance): each iteration starts from their
    // entries of P (and every diagonal entry, which the residuals read);
    // the other entries of the work copy are not read.
    const int na = activestates(rtk->x, rtk->P, nx, w.ix.data());

    // Measurement update with the post-fit test, which drops the worst
    // satellite and tries again; true when the epoch gave a solution.
    auto solve = [&]() {
        int i = 1;
        for (; i <= MAX_ITER; i++) {
            matcpy(w.xp.data(), rtk->x, nx, 1);
            copyactive(w.Pp.data(), rtk->P, nx, w.ix.data(), na);
            int nv = ppp_res(0, obs, n, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data(),
                             dr, w.exc.data(), nav, w.xp.data(), rtk, w.v.data(), w.H.data(),
                             w.R.data(), w.azel.data());
            if (nv == 0) {
                TRACE(2, "%s ppp (%d) no valid obs data\n", tstr, i);
                return false;
            }
            int info = filter(w.xp.data(), w.Pp.data(), w.H.data(), w.v.data(), w.R.data(), nx,
                              nv);
            if (info) {
                TRACE(2, "%s ppp (%d) filter error info=%d\n", tstr, i, info);
                return false;
            }
            if (!ppp_res(i, obs, n, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data(), dr,
                         w.exc.data(), nav, w.xp.data(), rtk, nullptr, nullptr, nullptr,
                         w.azel.data())) {
                continue;
            }
            matcpy(rtk->x, w.xp.data(), nx, 1);
            copyactive(rtk->P, w.Pp.data(), nx, w.ix.data(), na);
            ppp_ar(rtk, obs, n, w.exc.data(), nav, w.azel.data(), w.xp.data(), w.Pp.data());
            rtk->fixcount = 0;
            update_stat(rtk, obs, n, SOLQ_PPP);
            return true;
        }
        TRACE(2, "%s ppp (%d) iteration overflows\n", tstr, MAX_ITER);
        return false;
    };
    bool solved = solve();
    rtk->pppfail = solved ? 0 : 1;
}
