// Broadcast orbits and clocks.
#include "orbit/ephemeris.h"

#include <cmath>

#include "core/records.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {

constexpr double RTOL_KEPLER = 1e-13;  // Kepler's equation tolerance (rad)
constexpr int MAX_ITER_KEPLER = 30;    // Kepler's equation step limit
constexpr double TSTEP_GLO = 60.0;     // GLONASS integration step (s)

// BeiDou GEO orbit plane tilt: cos and sin of -5 degrees.
constexpr double COS_5 = 0.9961946980917455;
constexpr double SIN_5 = -0.0871557427476582;

constexpr double SQR(double x) { return x * x; }

// Solves Kepler's equation E - e sin E = M by Newton steps from E = M.
// Returns the eccentric anomaly; n and del receive the number of steps and
// the last change of E. No step is made for |M| <= tolerance.
double kepler(double M, double e, int* n, double* del) {
    double E = M, Ek = 0.0;
    int k = 0;
    *del = 0.0;
    while (std::fabs(E - Ek) > RTOL_KEPLER && k < MAX_ITER_KEPLER) {
        Ek = E;
        E -= (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        *del = E - Ek;
        k++;
    }
    *n = k;
    return E;
}

// Whether a Keplerian orbit of semi-major axis a and eccentricity e closes:
// without an axis (A not positive) or with e outside [0, 1) (a damaged
// record) there is no orbit, and e >= 1 makes sqrt(1 - e^2) NaN.
bool closedorbit(double a, double e) { return a > 0.0 && e >= 0.0 && e < 1.0; }

// Kepler's equation with the overflow trace of the calling function.
double kepler_traced(double M, double e, int sat, const char* func) {
    int n;
    double del;
    double E = kepler(M, e, &n, &del);
    if (n >= MAX_ITER_KEPLER) {
        TRACE(2, "%s: kepler iteration overflow sat=%2d\n", func, sat);
    }
    TRACE(4, "kepler: sat=%2d e=%8.5f n=%2d del=%10.3e\n", sat, e, n, del);
    return E;
}

// Rotation of orbital-plane coordinates (x, y) with inclination i and node
// longitude Omega into ECEF.
void plane2ecef(double x, double y, double i, double Omega, double* rs) {
    double sinO = std::sin(Omega), cosO = std::cos(Omega), cosi = std::cos(i);
    rs[0] = x * cosO - y * cosi * sinO;
    rs[1] = x * sinO + y * cosi * cosO;
    rs[2] = y * std::sin(i);
}

// GLONASS equations of motion in PZ-90: x = (position, velocity), acc the
// lunisolar acceleration; xdot = derivative.
void glorbit_deq(const double* x, double* xdot, const double* acc) {
    double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    if (r2 <= 0.0) {
        for (int i = 0; i < 6; i++) xdot[i] = 0.0;
        return;
    }
    double r3 = r2 * std::sqrt(r2);
    double omg2 = SQR(OMGE_GLO);
    double a = 1.5 * J2_GLO * MU_GLO * SQR(RE_GLO) / r2 / r3;  // 3/2 J2 mu Re^2 / r^5
    double b = 5.0 * x[2] * x[2] / r2;
    double c = -MU_GLO / r3 - a * (1.0 - b);
    xdot[0] = x[3];
    xdot[1] = x[4];
    xdot[2] = x[5];
    xdot[3] = (c + omg2) * x[0] + 2.0 * OMGE_GLO * x[4] + acc[0];
    xdot[4] = (c + omg2) * x[1] - 2.0 * OMGE_GLO * x[3] + acc[1];
    xdot[5] = (c - 2.0 * a) * x[2] + acc[2];
}

// One fourth-order Runge-Kutta step of length t.
void glorbit(double t, double* x, const double* acc) {
    double k1[6], k2[6], k3[6], k4[6], w[6];
    glorbit_deq(x, k1, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k1[i] * t / 2.0;
    glorbit_deq(w, k2, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k2[i] * t / 2.0;
    glorbit_deq(w, k3, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k3[i] * t;
    glorbit_deq(w, k4, acc);
    for (int i = 0; i < 6; i++) x[i] += (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]) * t / 6.0;
}

}  // namespace

const double eph_ura_metres[15] = {2.4,   3.4,   4.85,  6.85,   9.65,   13.65,  24.0,  48.0,
                                   96.0,  192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};

double var_uraeph(int sys, int ura) {
    if (sys == SYS_GAL) {  // SISA index
        if (ura <= 49) return SQR(ura * 0.01);
        if (ura <= 74) return SQR(0.5 + (ura - 50) * 0.02);
        if (ura <= 99) return SQR(1.0 + (ura - 75) * 0.04);
        if (ura <= 125) return SQR(2.0 + (ura - 100) * 0.16);
        return SQR(500.0);
    }
    return ura < 0 || ura > 14 ? SQR(6144.0) : SQR(eph_ura_metres[ura]);
}

double eph2clk(gnsstime time, const ephrec* eph) {
    char tstr[40];
    TRACE(4, "eph2clk : time=%s sat=%2d\n", time2str(time, tstr, 3), eph->sat);

    double ts = timediff(time, eph->toc), t = ts;
    for (int i = 0; i < 2; i++) t = ts - (eph->f0 + eph->f1 * t + eph->f2 * t * t);
    double dts = eph->f0 + eph->f1 * t + eph->f2 * t * t;
    TRACE(4, "ephclk: t=%.12f ts=%.12f dts=%.12f f0=%.12f f1=%.9f f2=%.9f\n", t, ts, dts,
          eph->f0, eph->f1, eph->f2);
    return dts;
}

void eph2pos(gnsstime time, const ephrec* eph, double* rs, double* dts, double* var) {
    char tstr[40];
    TRACE(4, "eph2pos : time=%s sat=%2d\n", time2str(time, tstr, 3), eph->sat);

    // No orbit that closes (a damaged navigation file): the position stays
    // zero, which leaves the satellite out; one NaN position fails the
    // estimation of every epoch it serves.
    if (!closedorbit(eph->a, eph->e)) {
        if (eph->a > 0.0) {
            TRACE(2, "eph2pos: invalid eccentricity sat=%2d e=%g\n", eph->sat, eph->e);
        }
        rs[0] = rs[1] = rs[2] = *dts = *var = 0.0;
        return;
    }
    double tk = timediff(time, eph->toe);
    int prn;
    int sys = satsys(eph->sat, &prn);
    double mu = MU_GPS, omge = OMGE_GAL;
    if (sys == SYS_GAL) {
        mu = MU_GAL;
    } else if (sys == SYS_BDS) {
        mu = MU_GAL;
        omge = OMGE_BDS;
    }
    double M = eph->m0 + (std::sqrt(mu / (eph->a * eph->a * eph->a)) + eph->deln) * tk;
    double E = kepler_traced(M, eph->e, eph->sat, "eph2pos");

    double sinE = std::sin(E), cosE = std::cos(E);
    double u = std::atan2(std::sqrt(1.0 - eph->e * eph->e) * sinE, cosE - eph->e) + eph->omg;
    double r = eph->a * (1.0 - eph->e * cosE);
    double i = eph->i0 + eph->idot * tk;
    double sin2u = std::sin(2.0 * u), cos2u = std::cos(2.0 * u);
    u += eph->cus * sin2u + eph->cuc * cos2u;
    r += eph->crs * sin2u + eph->crc * cos2u;
    i += eph->cis * sin2u + eph->cic * cos2u;
    double x = r * std::cos(u), y = r * std::sin(u);

    if (sys == SYS_BDS && (prn <= 5 || prn >= 59)) {  // BeiDou GEO
        double Omega = eph->omg0 + eph->omgd * tk - omge * eph->toes;
        double g[3];
        plane2ecef(x, y, i, Omega, g);
        double sino = std::sin(omge * tk), coso = std::cos(omge * tk);
        rs[0] = g[0] * coso + g[1] * sino * COS_5 + g[2] * sino * SIN_5;
        rs[1] = -g[0] * sino + g[1] * coso * COS_5 + g[2] * coso * SIN_5;
        rs[2] = -g[1] * SIN_5 + g[2] * COS_5;
    } else {
        double Omega = eph->omg0 + (eph->omgd - omge) * tk - omge * eph->toes;
        plane2ecef(x, y, i, Omega, rs);
    }
    double tc = timediff(time, eph->toc);
    *dts = eph->f0 + eph->f1 * tc + eph->f2 * tc * tc;
    *dts -= 2.0 * std::sqrt(mu * eph->a) * eph->e * sinE / SQR(CLIGHT);  // relativity

    *var = var_uraeph(sys, eph->sva);
    TRACE(4, "eph2pos: sat=%d, dts=%.10f rs=%.4f %.4f %.4f var=%.3f\n", eph->sat, *dts, rs[0],
          rs[1], rs[2], *var);
}

double geph2clk(gnsstime time, const gephrec* geph) {
    char tstr[40];
    TRACE(4, "geph2clk: time=%s sat=%2d\n", time2str(time, tstr, 3), geph->sat);

    double ts = timediff(time, geph->toe), t = ts;
    for (int i = 0; i < 2; i++) t = ts - (-geph->taun + geph->gamn * t);
    TRACE(4, "geph2clk: t=%.12f ts=%.12f taun=%.12f gamn=%.12f\n", t, ts, geph->taun, geph->gamn);
    return -geph->taun + geph->gamn * t;
}

void geph2pos(gnsstime time, const gephrec* geph, double* rs, double* dts, double* var) {
    char tstr[40];
    TRACE(4, "geph2pos: time=%s sat=%2d\n", time2str(time, tstr, 3), geph->sat);

    double t = timediff(time, geph->toe);
    *dts = -geph->taun + geph->gamn * t;

    double x[6];
    for (int i = 0; i < 3; i++) {
        x[i] = geph->pos[i];
        x[i + 3] = geph->vel[i];
    }
    for (double tt = t < 0.0 ? -TSTEP_GLO : TSTEP_GLO; std::fabs(t) > 1e-9; t -= tt) {
        if (std::fabs(t) < TSTEP_GLO) tt = t;
        glorbit(tt, x, geph->acc);
    }
    for (int i = 0; i < 3; i++) rs[i] = x[i];
    *var = SQR(ERREPH_GLO);
    TRACE(4, "geph2pos: sat=%d\n", geph->sat);
}

double seph2clk(gnsstime time, const sephrec* seph) {
    char tstr[40];
    TRACE(4, "seph2clk: time=%s sat=%2d\n", time2str(time, tstr, 3), seph->sat);

    double ts = timediff(time, seph->t0), t = ts;
    for (int i = 0; i < 2; i++) t = ts - (seph->af0 + seph->af1 * t);
    return seph->af0 + seph->af1 * t;
}

void seph2pos(gnsstime time, const sephrec* seph, double* rs, double* dts, double* var) {
    char tstr[40];
    TRACE(4, "seph2pos: time=%s sat=%2d\n", time2str(time, tstr, 3), seph->sat);

    double t = timediff(time, seph->t0);
    for (int i = 0; i < 3; i++) {
        rs[i] = seph->pos[i] + seph->vel[i] * t + seph->acc[i] * t * t / 2.0;
    }
    *dts = seph->af0 + seph->af1 * t;
    *var = var_uraeph(SYS_SBS, seph->sva);
}

void alm2pos(gnsstime time, const almrec* alm, double* rs, double* dts) {
    char tstr[40];
    TRACE(4, "alm2pos : time=%s sat=%2d\n", time2str(time, tstr, 3), alm->sat);

    double tk = timediff(time, alm->toa);
    if (!closedorbit(alm->a, alm->e)) {
        rs[0] = rs[1] = rs[2] = *dts = 0.0;
        return;
    }
    double mu = satsys(alm->sat, nullptr) == SYS_GAL ? MU_GAL : MU_GPS;
    double M = alm->m0 + std::sqrt(mu / (alm->a * alm->a * alm->a)) * tk;
    double E = kepler_traced(M, alm->e, alm->sat, "alm2pos");
    double sinE = std::sin(E), cosE = std::cos(E);
    double u = std::atan2(std::sqrt(1.0 - alm->e * alm->e) * sinE, cosE - alm->e) + alm->omg;
    double r = alm->a * (1.0 - alm->e * cosE);
    double Omega = alm->omg0 + (alm->omgd - OMGE_GAL) * tk - OMGE_GAL * alm->toas;
    plane2ecef(r * std::cos(u), r * std::sin(u), alm->i0, Omega, rs);
    *dts = alm->f0 + alm->f1 * tk;
}
