// PPP measurement model: corrected measurements, phase wind-up, residuals,
// design matrix and variances.
#include <algorithm>
#include <cmath>

#include "orbit/codebias.h"
#include "core/frames.h"
#include "orbit/ionex.h"
#include "core/matrix.h"
#include "orbit/models.h"
#include "engine/ppp.h"
#include "orbit/precise.h"
#include "orbit/satpos.h"
#include "orbit/sbascorr.h"
#include "orbit/sunmoon.h"
#include "core/trace.h"

namespace {

constexpr double FREQ_REF = 1.57542e9;  // reference frequency of the ionosphere (Hz)
constexpr double VAR_SAAS = 0.3 * 0.3;  // Saastamoinen model variance (m^2)
constexpr double VAR_TROPEST = 0.01 * 0.01;  // estimated troposphere model (m^2)
constexpr double EFACT_SBS = 3.0, EFACT_GLO = 1.5, EFACT_F3 = 10.0;
constexpr double VAR_GLO_IFB = 0.6 * 0.6;  // GLONASS inter-frequency code bias (m^2)
constexpr double MAXPOSTSIG = 4.0;         // post-fit outlier limit (sigma)
constexpr int MAXROWLIST = MAXPPPOBS * NFREQ * 2;

// Frequency index of the satellite's code bias group (0 or 1) for slot f,
// -1 none.
int bias_group(int sys, int f) {
    if (f == 0) return 0;
    if (f == 1 && sys != SYS_GAL) return 1;
    if (f == 2 && sys == SYS_GAL) return 1;
    return -1;
}

// SSR reference code of a slot.
uint8_t ssr_refcode(int sys, int f) {
    if (f == 0) {
        return sys == SYS_GPS ? CODE_L1W : sys == SYS_GLO ? CODE_L1P
               : sys == SYS_GAL ? CODE_L1X : CODE_L1C;
    }
    return sys == SYS_GPS ? CODE_L2W : sys == SYS_GLO ? CODE_L2P
           : sys == SYS_GAL ? CODE_L7X : CODE_L1C;
}

// Variance (m^2) of one row before the model terms.
double varerr(int sys, double el, double snr_rov, int f, int code_row, const obsrec* obs,
              const prcopt* opt) {
    double fact = 1.0;
    if (code_row) fact = opt->eratio[f] > 0.0 ? opt->eratio[f] : opt->eratio[0];
    if (sys == SYS_SBS) fact *= EFACT_SBS;
    else if (sys == SYS_GLO || sys == SYS_IRN) fact *= EFACT_GLO;
    if ((sys == SYS_GPS || sys == SYS_QZS) && f == 2) fact *= EFACT_F3;

    double a = fact * opt->errcoef[1], b = fact * opt->errcoef[2];
    double sinel = std::sin(el);
    double ve = a * a + b * b / (sinel * sinel);
    if (opt->errcoef[6] > 0.0) {
        double snrmax = opt->errcoef[5];
        ve += sqr(fact * opt->errcoef[6]) * std::pow(10.0, 0.1 * std::max(snrmax - snr_rov, 0.0));
    }
    if (opt->errcoef[7] > 0.0) {
        if (code_row) ve += sqr(opt->errcoef[7] * 0.01 * std::pow(2.0, obs->prstd[f] + 5));
        else ve += sqr(opt->errcoef[7] * obs->cpstd[f] * 0.004 * 0.2);
    }
    if (opt->ionoopt == IONOOPT_IFLC) ve *= 9.0;
    return ve;
}

// Troposphere delay, partials (zenith, gradients) and variance by tropopt.
// 0 when the option gives no model.
int model_trop(gnsstime time, const double* pos, const double* azel, const prcopt* opt,
               const double* x, double* dtdx, double* trp, double* var) {
    dtdx[0] = dtdx[1] = dtdx[2] = 0.0;
    if (opt->tropopt == TROPOPT_SAAS) {
        *trp = tropmodel(time, pos, azel, 0.7);
        *var = VAR_SAAS;
        return 1;
    }
    if (opt->tropopt == TROPOPT_SBAS) {
        *trp = sbstropcorr(time, pos, azel, var);
        return 1;
    }
    if (opt->tropopt == TROPOPT_EST || opt->tropopt == TROPOPT_ESTG) {
        int it = ztdidx(opt);
        double t0 = x[it];
        double g1 = opt->tropopt == TROPOPT_ESTG ? x[it + 1] : 0.0;
        double g2 = opt->tropopt == TROPOPT_ESTG ? x[it + 2] : 0.0;
        // zenith delay (tropmodel keeps the atmosphere of the position)
        const double zazel[2] = {0.0, PI / 2.0};
        double zhd = tropmodel(time, pos, zazel, 0.0);
        double mw = 0.0;
        double mh = tropmapf(time, pos, azel, &mw);
        if (azel[1] > 0.0) {
            double cotz = 1.0 / std::tan(azel[1]);
            double gn = mw * cotz * std::cos(azel[0]);
            double ge = mw * cotz * std::sin(azel[0]);
            mw += gn * g1 + ge * g2;
            dtdx[1] = gn * (t0 - zhd);
            dtdx[2] = ge * (t0 - zhd);
        }
        dtdx[0] = mw;
        *trp = mh * zhd + mw * (t0 - zhd);
        *var = VAR_TROPEST;
        return 1;
    }
    return 0;
}

// Satellite antenna phase-centre variations by the nadir angle.
void satantpcv(const double* rs, const double* rr, const pcvrec* pcv, double* dant) {
    double ru[3], rz[3], eu[3], ez[3];
    for (int i = 0; i < 3; i++) {
        ru[i] = rr[i] - rs[i];
        rz[i] = -rs[i];
    }
    if (!normv3(ru, eu) || !normv3(rz, ez)) return;
    double cosa = std::clamp(dot3(eu, ez), -1.0, 1.0);
    antmodel_s(pcv, std::acos(cosa), dant);
}

// A pre-fit row: record, satellite, frequency slot, kind, clock group,
// residual and elevation.
struct prerow {
    int i, sat, f, code_row, ck;
    double res, el;
};

// Innovation tests of the n pre-fit rows (residuals v, design rows H of nx,
// variances vars): a row beyond its limit (pos2-rejionno for phases,
// pos2-rejcode for codes) is dropped and excludes its record from the next
// iterations. The receiver clock starts afresh every epoch (variance 3600
// m^2) from the code, so a phase innovation holds whatever the phases ask
// of that start; where the filter's phases, tied to ambiguities and
// ionosphere states that absorbed the codes' biases, put the clock metres
// from the code's (estimated slant ionosphere: the per-satellite states
// cannot follow a constant code bias through the changing mapping), every
// phase of the epoch failed its limit together and the epoch had no
// solution. The phases are tested about the median of their clock group's
// phase innovations (three rows or more), the part the fresh clock takes;
// of an even count, the value between the two middle ones nearest the
// code's start.
// Returns the number of rows kept, compacted in v, H and vars.
int prefit_test(const prerow* pre, int n, const char* tstr, const prcopt* opt, int nx,
                int* exc, rtkctr* rtk, double* v, double* H, double* vars) {
    double off[PPP_NC] = {};
    double res[MAXROWLIST];
    for (int k = 0; k < PPP_NC; k++) {
        int nres = 0;
        for (int r = 0; r < n; r++) {
            if (!pre[r].code_row && pre[r].ck == k) res[nres++] = pre[r].res;
        }
        if (nres < 3) continue;
        const int h = nres / 2;
        std::nth_element(res, res + h, res + nres);
        double med = res[h];
        if (nres % 2 == 0) {
            // Every value between the two middle ones is a median: the one
            // nearest the clock's start, zero when they lie either side of
            // it. The mean of the two lies between two even halves (two
            // satellites' L1 and L2 rows, one satellite metres off): both
            // halves were half the offset from it, and so all kept below
            // twice the limit and all dropped above it, the sound satellite
            // with the bad one. Halves either side of the start (one
            // satellite 3 m low, the other 3 m high) are both within the
            // limit of it: taking one of them as the reference dropped the
            // other.
            const double lo = *std::max_element(res, res + h);
            med = std::clamp(0.0, lo, med);
        }
        off[k] = med;
    }
    int m = 0;
    for (int r = 0; r < n; r++) {
        const prerow& p = pre[r];
        const double lim = p.code_row ? opt->rejcode : opt->rejionno;
        const double d = p.res - (p.code_row ? 0.0 : off[p.ck]);
        satstatrec* ss = &rtk->satstat[p.sat - 1];
        if (lim > 0.0 && std::fabs(d) > lim) {
            TRACE(2, "outlier (%d) rejected %s sat=%2d %s%d res=%9.4f el=%4.1f\n", 0, tstr,
                  p.sat, p.code_row ? "P" : "L", p.f + 1, p.res, p.el * R2D);
            exc[p.i] = 1;
            ss->rejcount[p.f]++;
            continue;
        }
        if (m != r) {
            if (v) v[m] = v[r];
            if (H) std::copy(H + static_cast<size_t>(r) * nx, H + static_cast<size_t>(r + 1) * nx,
                             H + static_cast<size_t>(m) * nx);
            vars[m] = vars[r];
        }
        if (!p.code_row) ss->ddvalid[p.f] = 1;
        m++;
    }
    return m;
}

}  // namespace

int ppp_ionmodel(gnsstime time, const double* pos, const double* azel, const prcopt* opt,
                 int sat, const double* x, const navset* nav, double* dion, double* var) {
    switch (opt->ionoopt) {
        case IONOOPT_BRDC:
            *dion = ionmodel(time, nav->ion_gps, pos, azel);
            *var = sqr(*dion * 0.5);
            return 1;
        case IONOOPT_SBAS:
            return sbsioncorr(time, nav, pos, azel, dion, var) ? 1 : 0;
        case IONOOPT_IFLC:
            *dion = *var = 0.0;
            return 1;
        case IONOOPT_EST:
            *dion = x[pionidx(opt, sat)] * ionmapf(pos, azel);
            *var = 0.0;
            return 1;
        case IONOOPT_TEC:
            return iontec(time, nav, pos, azel, 1, dion, var) ? 1 : 0;
        default:
            return 0;
    }
}

int yaw_angle(int /*sat*/, const char* /*type*/, int /*opt*/, double beta, double mu,
              double* yaw) {
    if (std::fabs(beta) < 1e-12 && std::fabs(mu) < 1e-12) *yaw = PI;
    else *yaw = std::atan2(-std::tan(beta), std::sin(mu)) + PI;
    return 1;
}

namespace {

// The sun (ECEF) of a wind-up at time.
void phw_sun(gnsstime time, double* rsun) {
    double erpv[5] = {0};
    sunmoonpos(gpst2utc(time), erpv, rsun, nullptr, nullptr);
}

// model_phw with the sun position rsun of its time.
int windup(const double* rsun, int sat, const char* type, int opt, const double* rs,
           const double* rr, double* phw) {
    // orbit normal and sun angles in the inertial sense
    double vs[3] = {rs[3] - OMGE * rs[1], rs[4] + OMGE * rs[0], rs[5]};
    double n[3], p[3], es[3], esun[3], en[3], ep[3];
    cross3(rs, vs, n);
    cross3(rsun, n, p);
    if (!normv3(rs, es) || !normv3(rsun, esun) || !normv3(n, en) || !normv3(p, ep)) return 0;

    double beta = PI / 2.0 - std::acos(std::clamp(dot3(esun, en), -1.0, 1.0));
    double E = std::acos(std::clamp(dot3(es, ep), -1.0, 1.0));
    double mu = PI / 2.0 + (dot3(es, esun) <= 0.0 ? -E : E);
    if (mu < -PI / 2.0) mu += 2.0 * PI;
    else if (mu >= PI / 2.0) mu -= 2.0 * PI;

    double yaw;
    yaw_angle(sat, type, opt, beta, mu, &yaw);

    // satellite dipole axes
    double cp[3], exs[3], eys[3];
    cross3(en, es, cp);
    double cy = std::cos(yaw), sy = std::sin(yaw);
    for (int i = 0; i < 3; i++) {
        exs[i] = -sy * en[i] + cy * cp[i];
        eys[i] = -cy * en[i] - sy * cp[i];
    }
    // receiver dipole axes: north and west
    double r[3], ek[3];
    for (int i = 0; i < 3; i++) r[i] = rr[i] - rs[i];
    if (!normv3(r, ek)) return 0;
    // the local frame of the receiver position, kept per thread for the
    // satellites of an epoch
    thread_local lastkey<3> key;
    thread_local double E3[9];
    if (!key.same(rr)) {
        double pos[3];
        ecef2pos(rr, pos);
        xyz2enu(pos, E3);
    }
    double exr[3] = {E3[1], E3[4], E3[7]};
    double eyr[3] = {-E3[0], -E3[3], -E3[6]};

    double eks[3], ekr[3], ds[3], dr[3], c[3];
    cross3(ek, eys, eks);
    cross3(ek, eyr, ekr);
    double kxs = dot3(ek, exs), kxr = dot3(ek, exr);
    for (int i = 0; i < 3; i++) {
        ds[i] = exs[i] - ek[i] * kxs - eks[i];
        dr[i] = exr[i] - ek[i] * kxr + ekr[i];
    }
    double cosp = dot3(ds, dr) / (norm(ds, 3) * norm(dr, 3));
    double ph = std::acos(std::clamp(cosp, -1.0, 1.0)) / (2.0 * PI);
    cross3(ds, dr, c);
    if (dot3(ek, c) < 0.0) ph = -ph;
    if (!std::isfinite(ph)) return 0;

    *phw = ph + std::floor(*phw - ph + 0.5);
    return 1;
}

}  // namespace

int model_phw(gnsstime time, int sat, const char* type, int opt, const double* rs,
              const double* rr, double* phw) {
    double rsun[3];
    phw_sun(time, rsun);
    return windup(rsun, sat, type, opt, rs, rr, phw);
}

void corr_meas(const obsrec* obs, const navset* nav, const double* azel, const prcopt* opt,
               const double* dantr, const double* dants, double phw, double* L, double* P,
               double* Lc, double* Pc) {
    *Lc = *Pc = 0.0;
    const int nf = opt->nfreq > NFREQ ? NFREQ : opt->nfreq;
    if (nf <= 0) return;
    const int sat = obs->sat, sys = satsys(sat, nullptr);

    double freqs[NFREQ];
    for (int f = 0; f < nf; f++) {
        L[f] = P[f] = 0.0;
        double freq = freqs[f] = sat2freq(sat, obs->code[f], nav);
        if (freq == 0.0 || obs->cp[f] == 0.0 || obs->pr[f] == 0.0) continue;
        if (testsnr(0, 0, azel[1], obs->snr[f] * SNR_UNIT, &opt->snrmask)) continue;

        L[f] = obs->cp[f] * CLIGHT / freq - dants[f] - dantr[f] - phw * CLIGHT / freq;
        P[f] = obs->pr[f] - dants[f] - dantr[f];

        if (opt->sateph == EPHOPT_SSRAPC || opt->sateph == EPHOPT_SSRCOM) {
            const float* cb = nav->ssr[sat - 1].cbias;
            uint8_t ref = ssr_refcode(sys, f);
            if (obs->code[f] >= 1 && obs->code[f] <= MAXCODE) {
                float d = cb[obs->code[f] - 1] - cb[ref - 1];
                P[f] += d;
            }
        } else {
            int k = code2bias_ix(sys, obs->code[f]);
            int g = bias_group(sys, f);
            if (k >= 1 && k <= 3 && g >= 0) P[f] += nav->cbias[sat - 1][g][k - 1];
        }
    }
    // ionosphere-free combinations of slot 0 and slot 1 (slot 2 when slot 1
    // has no usable phase)
    int j = (nf < 2 || L[1] == 0.0) ? 2 : 1;
    double f1 = freqs[0];
    double fj = j < nf ? freqs[j] : 0.0;
    if (f1 == 0.0 || fj == 0.0) return;
    double c1 = f1 * f1 / (f1 * f1 - fj * fj), c2 = -fj * fj / (f1 * f1 - fj * fj);
    if (L[0] != 0.0 && L[j] != 0.0) *Lc = c1 * L[0] + c2 * L[j];
    if (P[0] != 0.0 && P[j] != 0.0) *Pc = c1 * P[0] + c2 * P[j];
}

int ppp_res(int post, const obsrec* obs, int n, const double* rs, const double* dts,
            const double* var, const int* svh, const double* dr, int* exc, const navset* nav,
            const double* x, rtkctr* rtk, double* v, double* H, double* R, double* azel) {
    const prcopt* opt = &rtk->opt;
    const int nf = rtk_nfreq(opt), nx = rtk->nx;
    const bool iflc = opt->ionoopt == IONOOPT_IFLC;
    const int nrow = iflc ? 2 : 2 * nf;
    char tstr[40];

    if (n > MAXPPPOBS) n = MAXPPPOBS;
    if (n < 1) return post ? 1 : 0;
    time2str(obs[0].time, tstr, 2);
    TRACE(3, "ppp_res : post=%d n=%d nx=%d\n", post, n, nx);

    for (int s = 0; s < MAXSAT; s++) {
        for (int f = 0; f < nf; f++) rtk->satstat[s].ddvalid[f] = 0;
    }
    const bool prec_clocks =
        opt->sateph == EPHOPT_PREC && (!nav->pclk.empty() || sp3_has_clocks(*nav));
    double rr[3], pos[3];
    for (int i = 0; i < 3; i++) rr[i] = x[i] + dr[i];
    ecef2pos(rr, pos);

    struct outlier { int i, j; double res; };
    outlier outs[MAXROWLIST];
    prerow pre[MAXROWLIST];
    double vars[MAXROWLIST];
    int nout = 0, nv = 0;
    double rsun[3];
    bool have_sun = false;

    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        const int sys = satsys(sat, nullptr);
        double e[3] = {0};
        double r = geodist(rs + i * 6, rr, e);
        double el = r > 0.0 ? satazel(pos, e, azel + i * 2) : 0.0;
        if (r <= 0.0 || el < opt->elmask || !sys || sat < 1 || sat > MAXSAT ||
            !rtk->satstat[sat - 1].spvalid || satexclude(sat, var[i], svh[i], opt) || exc[i]) {
            exc[i] = 1;
            continue;
        }
        // A broadcast clock standing in for a precise one missing at the
        // time (beyond the end of the precise clocks, a clock the product
        // left out) is metres off: its phase rows pulled the float solution
        // metres away, and past the end of the products every satellite
        // was so, with solutions of PPP quality 10 to 17 m off. Products
        // without any clock (SP3 orbits only, said by the driver) leave the
        // broadcast clocks to all satellites alike.
        if (prec_clocks && var[i] >= STD_BRDCCLK * STD_BRDCCLK) {
            if (!post) TRACE(3, "%s sat=%2d no precise clock\n", tstr, sat);
            exc[i] = 1;
            continue;
        }
        satstatrec* ss = &rtk->satstat[sat - 1];

        double dtdx[3], trp = 0.0, vart = 0.0, dion = 0.0, vari = 0.0;
        if (!model_trop(obs[i].time, pos, azel + i * 2, opt, x, dtdx, &trp, &vart)) continue;
        if (!ppp_ionmodel(obs[i].time, pos, azel + i * 2, opt, sat, x, nav, &dion, &vari)) {
            continue;
        }

        double dants[NFREQ] = {0}, dantr[NFREQ] = {0};
        if (opt->posopt[0]) satantpcv(rs + i * 6, rr, nav->pcvs + sat - 1, dants);
        antmodel(opt->antpcv, opt->antdel[0], azel + i * 2, opt->posopt[1], dantr);

        if (opt->posopt[2]) {
            // one epoch time: the sun of the first wind-up serves them all
            if (!have_sun) phw_sun(rtk->sol.time, rsun);
            have_sun = true;
            if (!windup(rsun, sat, nav->pcvs[sat - 1].type, opt->posopt[2], rs + i * 6, rr,
                        &ss->windup)) {
                continue;
            }
        }
        double L[NFREQ], P[NFREQ], Lc, Pc;
        corr_meas(obs + i, nav, azel + i * 2, opt, dantr, dants, ss->windup, L, P, &Lc, &Pc);

        const int ck = clksys(sys);
        for (int j = 0; j < nrow; j++) {
            const int f = iflc ? 0 : j / 2, code_row = j % 2;
            double y = iflc ? (code_row ? Pc : Lc) : (code_row ? P[f] : L[f]);
            if (y == 0.0) continue;
            double mu = 0.0;
            if (!iflc) {
                double freq = sat2freq(sat, obs[i].code[f], nav);
                if (freq == 0.0) continue;
                double C = FREQ_REF / freq;
                mu = code_row ? C * C : -C * C;
            }
            if (opt->ionoopt == IONOOPT_EST && x[pionidx(opt, sat)] == 0.0) continue;
            double amb = 0.0;
            if (!code_row) {
                amb = x[pambidx(opt, sat, f)];
                if (amb == 0.0) continue;
            }
            if (nv >= MAXROWLIST) break;

            double* Hi = H ? H + static_cast<size_t>(nv) * nx : nullptr;
            if (Hi) {
                for (int k = 0; k < nx; k++) Hi[k] = 0.0;
                for (int k = 0; k < 3; k++) Hi[k] = -e[k];
            }
            double dtr = x[clkidx(opt, ck)];
            if (Hi) Hi[clkidx(opt, ck)] = 1.0;
            if (opt->tropopt == TROPOPT_EST || opt->tropopt == TROPOPT_ESTG) {
                if (Hi) {
                    Hi[ztdidx(opt)] = dtdx[0];
                    if (opt->tropopt == TROPOPT_ESTG) {
                        Hi[ztdidx(opt) + 1] = dtdx[1];
                        Hi[ztdidx(opt) + 2] = dtdx[2];
                    }
                }
            }
            if (opt->ionoopt == IONOOPT_EST && Hi) {
                Hi[pionidx(opt, sat)] = mu * ionmapf(pos, azel + i * 2);
            }
            double dcb = 0.0;
            if (!iflc && code_row && f == 2) {
                dcb = x[dcbidx(opt)];
                if (Hi) Hi[dcbidx(opt)] = 1.0;
            }
            if (!code_row && Hi) Hi[pambidx(opt, sat, f)] = 1.0;

            double res = y - (r + dtr - CLIGHT * dts[i * 2] + trp + mu * dion + dcb + amb);
            if (v) v[nv] = res;
            if (code_row) ss->coderes[f] = res;
            else ss->phaseres[f] = res;

            double ve = varerr(sys, el, ss->snrrov[f] * SNR_UNIT, f, code_row, obs + i, opt);
            ve += mu * mu * vari + vart + var[i];
            if (code_row && sys == SYS_GLO) ve += VAR_GLO_IFB;
            vars[nv] = ve;

            TRACE(3, "%s sat=%2d %s%d res=%9.4f sig=%9.4f el=%4.1f\n", tstr, sat,
                  code_row ? "P" : "L", f + 1, res, std::sqrt(ve), el * R2D);

            if (post && std::fabs(res) > std::sqrt(ve) * MAXPOSTSIG) {
                outs[nout++] = {i, j, res};
            }
            if (!post) {
                // the innovation tests wait for all rows of the epoch
                pre[nv] = {i, sat, f, code_row, ck, res, el};
                nv++;
                continue;
            }
            if (!code_row) ss->ddvalid[f] = 1;
            nv++;
        }
    }
    if (!post) nv = prefit_test(pre, nv, tstr, opt, nx, exc, rtk, v, H, vars);
    int stat = 1;
    if (post && nout > 0) {
        int k = 0;
        for (int m = 1; m < nout; m++) {
            if (std::fabs(outs[m].res) > std::fabs(outs[k].res)) k = m;
        }
        const int i = outs[k].i, sat = obs[i].sat, code_row = outs[k].j % 2;
        const int f = iflc ? 0 : outs[k].j / 2;
        TRACE(2, "outlier (%d) rejected %s sat=%2d %s%d res=%9.4f el=%4.1f\n", post, tstr, sat,
              code_row ? "P" : "L", f + 1, outs[k].res, azel[1 + i * 2] * R2D);
        exc[i] = 1;
        rtk->satstat[sat - 1].rejcount[f]++;
        stat = 0;
    }
    if (R) {
        for (int a = 0; a < nv; a++) {
            for (int b = 0; b < nv; b++) R[a + b * nv] = a == b ? vars[a] : 0.0;
        }
    }
    return post ? stat : nv;
}
