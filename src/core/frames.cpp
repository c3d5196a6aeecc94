// Coordinate frames and the celestial-to-terrestrial rotation.
#include "core/frames.h"

#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {

constexpr double E2_ = FE_WGS84 * (2.0 - FE_WGS84);  // WGS84 squared eccentricity
constexpr double J2000_[6] = {2000, 1, 1, 12, 0, 0};

// Frame rotations about x, y and z by angle a (column-major 3 x 3).
void rot_x(double a, double* R) {
    double c = std::cos(a), s = std::sin(a);
    const double r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    std::memcpy(R, r, sizeof(r));
}
void rot_y(double a, double* R) {
    double c = std::cos(a), s = std::sin(a);
    const double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    std::memcpy(R, r, sizeof(r));
}
void rot_z(double a, double* R) {
    double c = std::cos(a), s = std::sin(a);
    const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::memcpy(R, r, sizeof(r));
}

// C = A B (3 x 3) and D = A B C.
void mul3(const double* A, const double* B, double* C) {
    matmul("NN", 3, 3, 3, A, B, C);
}
void mul33(const double* A, const double* B, const double* C, double* D) {
    double T[9];
    mul3(A, B, T);
    mul3(T, C, D);
}

}  // namespace

// Multipliers of l, l', F, D, Omega; period (days); dpsi A, B and deps C, D
// (0.0001 arcsec, B and D per Julian century).
constexpr double nut_iau1980_nut[NUT_IAU1980_TERMS][10] = {
    {0, 0, 0, 0, 1, -6798.4, -171996, -174.2, 92025, 8.9},
    {0, 0, 0, 0, 2, -3399.2, 2062, 0.2, -895, 0.5},
    {-2, 0, 2, 0, 1, 1305.5, 46, 0, -24, 0},
    {2, 0, -2, 0, 0, -1095.2, 11, 0, 0, 0},
    {-2, 0, 2, 0, 2, 1615.7, -3, 0, 1, 0},
    {1, -1, 0, -1, 0, -3232.9, -3, 0, 0, 0},
    {0, -2, 2, -2, 1, 6786.3, -2, 0, 1, 0},
    {2, 0, -2, 0, 1, -943.2, 1, 0, 0, 0},
    {0, 0, 2, -2, 2, 182.6, -13187, -1.6, 5736, -3.1},
    {0, 1, 0, 0, 0, 365.3, 1426, -3.4, 54, -0.1},
    {0, 1, 2, -2, 2, 121.7, -517, 1.2, 224, -0.6},
    {0, -1, 2, -2, 2, 365.2, 217, -0.5, -95, 0.3},
    {0, 0, 2, -2, 1, 177.8, 129, 0.1, -70, 0},
    {2, 0, 0, -2, 0, 205.9, 48, 0, 1, 0},
    {0, 0, 2, -2, 0, 173.3, -22, 0, 0, 0},
    {0, 2, 0, 0, 0, 182.6, 17, -0.1, 0, 0},
    {0, 1, 0, 0, 1, 386.0, -15, 0, 9, 0},
    {0, 2, 2, -2, 2, 91.3, -16, 0.1, 7, 0},
    {0, -1, 0, 0, 1, -346.6, -12, 0, 6, 0},
    {-2, 0, 0, 2, 1, -199.8, -6, 0, 3, 0},
    {0, -1, 2, -2, 1, 346.6, -5, 0, 3, 0},
    {2, 0, 0, -2, 1, 212.3, 4, 0, -2, 0},
    {0, 1, 2, -2, 1, 119.6, 4, 0, -2, 0},
    {1, 0, 0, -1, 0, 411.8, -4, 0, 0, 0},
    {2, 1, 0, -2, 0, 131.7, 1, 0, 0, 0},
    {0, 0, -2, 2, 1, -169.0, 1, 0, 0, 0},
    {0, 1, -2, 2, 0, -329.8, -1, 0, 0, 0},
    {0, 1, 0, 0, 2, 409.2, 1, 0, 0, 0},
    {-1, 0, 0, 1, 1, -388.3, 1, 0, 0, 0},
    {0, 1, 2, -2, 0, 117.5, -1, 0, 0, 0},
    {0, 0, 2, 0, 2, 13.7, -2274, -0.2, 977, -0.5},
    {1, 0, 0, 0, 0, 27.6, 712, 0.1, -7, 0},
    {0, 0, 2, 0, 1, 13.6, -386, -0.4, 200, 0},
    {1, 0, 2, 0, 2, 9.1, -301, 0, 129, -0.1},
    {1, 0, 0, -2, 0, -31.8, -158, 0, -1, 0},
    {-1, 0, 2, 0, 2, 27.1, 123, 0, -53, 0},
    {0, 0, 0, 2, 0, 14.8, 63, 0, -2, 0},
    {1, 0, 0, 0, 1, 27.7, 63, 0.1, -33, 0},
    {-1, 0, 0, 0, 1, -27.4, -58, -0.1, 32, 0},
    {-1, 0, 2, 2, 2, 9.6, -59, 0, 26, 0},
    {1, 0, 2, 0, 1, 9.1, -51, 0, 27, 0},
    {0, 0, 2, 2, 2, 7.1, -38, 0, 16, 0},
    {2, 0, 0, 0, 0, 13.8, 29, 0, -1, 0},
    {1, 0, 2, -2, 2, 23.9, 29, 0, -12, 0},
    {2, 0, 2, 0, 2, 6.9, -31, 0, 13, 0},
    {0, 0, 2, 0, 0, 13.6, 26, 0, -1, 0},
    {-1, 0, 2, 0, 1, 27.0, 21, 0, -10, 0},
    {-1, 0, 0, 2, 1, 32.0, 16, 0, -8, 0},
    {1, 0, 0, -2, 1, -31.7, -13, 0, 7, 0},
    {-1, 0, 2, 2, 1, 9.5, -10, 0, 5, 0},
    {1, 1, 0, -2, 0, -34.8, -7, 0, 0, 0},
    {0, 1, 2, 0, 2, 13.2, 7, 0, -3, 0},
    {0, -1, 2, 0, 2, 14.2, -7, 0, 3, 0},
    {1, 0, 2, 2, 2, 5.6, -8, 0, 3, 0},
    {1, 0, 0, 2, 0, 9.6, 6, 0, 0, 0},
    {2, 0, 2, -2, 2, 12.8, 6, 0, -3, 0},
    {0, 0, 0, 2, 1, 14.8, -6, 0, 3, 0},
    {0, 0, 2, 2, 1, 7.1, -7, 0, 3, 0},
    {1, 0, 2, -2, 1, 23.9, 6, 0, -3, 0},
    {0, 0, 0, -2, 1, -14.7, -5, 0, 3, 0},
    {1, -1, 0, 0, 0, 29.8, 5, 0, 0, 0},
    {2, 0, 2, 0, 1, 6.9, -5, 0, 3, 0},
    {0, 1, 0, -2, 0, -15.4, -4, 0, 0, 0},
    {1, 0, -2, 0, 0, -26.9, 4, 0, 0, 0},
    {0, 0, 0, 1, 0, 29.5, -4, 0, 0, 0},
    {1, 1, 0, 0, 0, 25.6, -3, 0, 0, 0},
    {1, 0, 2, 0, 0, 9.1, 3, 0, 0, 0},
    {1, -1, 2, 0, 2, 9.4, -3, 0, 1, 0},
    {-1, -1, 2, 2, 2, 9.8, -3, 0, 1, 0},
    {-2, 0, 0, 0, 1, -13.7, -2, 0, 1, 0},
    {3, 0, 2, 0, 2, 5.5, -3, 0, 1, 0},
    {0, -1, 2, 2, 2, 7.2, -3, 0, 1, 0},
    {1, 1, 2, 0, 2, 8.9, 2, 0, -1, 0},
    {-1, 0, 2, -2, 1, -32.6, -2, 0, 1, 0},
    {2, 0, 0, 0, 1, 13.8, 2, 0, -1, 0},
    {1, 0, 0, 0, 2, 27.8, -2, 0, 1, 0},
    {3, 0, 0, 0, 0, 9.2, 2, 0, 0, 0},
    {0, 0, 2, 1, 2, 9.3, 2, 0, -1, 0},
    {-1, 0, 0, 0, 2, -27.3, 1, 0, -1, 0},
    {1, 0, 0, -4, 0, -10.1, -1, 0, 0, 0},
    {-2, 0, 2, 2, 2, 14.6, 1, 0, -1, 0},
    {-1, 0, 2, 4, 2, 5.8, -2, 0, 1, 0},
    {2, 0, 0, -4, 0, -15.9, -1, 0, 0, 0},
    {1, 1, 2, -2, 2, 22.5, 1, 0, -1, 0},
    {1, 0, 2, 2, 1, 5.6, -1, 0, 1, 0},
    {-2, 0, 2, 4, 2, 7.3, -1, 0, 1, 0},
    {-1, 0, 4, 0, 2, 9.1, 1, 0, 0, 0},
    {1, -1, 0, -2, 0, -29.3, 1, 0, 0, 0},
    {2, 0, 2, -2, 1, 12.8, 1, 0, -1, 0},
    {2, 0, 2, 2, 2, 4.7, -1, 0, 0, 0},
    {1, 0, 0, 2, 1, 9.6, -1, 0, 0, 0},
    {0, 0, 4, -2, 2, 12.7, 1, 0, 0, 0},
    {3, 0, 2, -2, 2, 8.7, 1, 0, 0, 0},
    {1, 0, 2, -2, 0, 23.8, -1, 0, 0, 0},
    {0, 1, 2, 0, 1, 13.1, 1, 0, 0, 0},
    {-1, -1, 0, 2, 1, 35.0, 1, 0, 0, 0},
    {0, 0, -2, 0, 1, -13.6, -1, 0, 0, 0},
    {0, 0, 2, -1, 2, 25.4, -1, 0, 0, 0},
    {0, 1, 0, 2, 0, 14.2, -1, 0, 0, 0},
    {1, 0, -2, -2, 0, -9.5, -1, 0, 0, 0},
    {0, -1, 2, 0, 1, 14.2, -1, 0, 0, 0},
    {1, 1, 0, -2, 1, -34.7, -1, 0, 0, 0},
    {1, 0, -2, 2, 0, 32.8, -1, 0, 0, 0},
    {2, 0, 0, 2, 0, 7.1, 1, 0, 0, 0},
    {0, 0, 2, 4, 2, 4.8, -1, 0, 0, 0},
    {0, 1, 0, 1, 0, 27.3, 1, 0, 0, 0},
};

void ecef2pos(const double* r, double* pos) {
    double r2 = r[0] * r[0] + r[1] * r[1];
    double z = r[2], zk = 0.0, v = RE_WGS84;
    while (std::fabs(z - zk) >= 1e-4) {
        zk = z;
        double sinp = z / std::sqrt(r2 + z * z);
        v = RE_WGS84 / std::sqrt(1.0 - E2_ * sinp * sinp);
        z = r[2] + v * E2_ * sinp;
    }
    if (r2 > 1e-12) {
        pos[0] = std::atan(z / std::sqrt(r2));
        pos[1] = std::atan2(r[1], r[0]);
    } else {
        pos[0] = r[2] > 0.0 ? PI / 2.0 : -PI / 2.0;
        pos[1] = 0.0;
    }
    pos[2] = std::sqrt(r2 + z * z) - v;
}

void pos2ecef(const double* pos, double* r) {
    double sinp = std::sin(pos[0]), cosp = std::cos(pos[0]);
    double sinl = std::sin(pos[1]), cosl = std::cos(pos[1]);
    double v = RE_WGS84 / std::sqrt(1.0 - E2_ * sinp * sinp);
    r[0] = (v + pos[2]) * cosp * cosl;
    r[1] = (v + pos[2]) * cosp * sinl;
    r[2] = (v * (1.0 - E2_) + pos[2]) * sinp;
}

void xyz2enu(const double* pos, double* E) {
    double sinp = std::sin(pos[0]), cosp = std::cos(pos[0]);
    double sinl = std::sin(pos[1]), cosl = std::cos(pos[1]);
    E[0] = -sinl;         E[3] = cosl;          E[6] = 0.0;
    E[1] = -sinp * cosl;  E[4] = -sinp * sinl;  E[7] = cosp;
    E[2] = cosp * cosl;   E[5] = cosp * sinl;   E[8] = sinp;
}

// The two per-satellite rotations are written out: the general product
// costs more than the nine multiplications themselves.
void ecef2enu(const double* pos, const double* r, double* e) {
    double E[9];
    xyz2enu(pos, E);
    for (int i = 0; i < 3; i++) e[i] = E[i] * r[0] + E[i + 3] * r[1] + E[i + 6] * r[2];
}

void enu2ecef(const double* pos, const double* e, double* r) {
    double E[9];
    xyz2enu(pos, E);
    for (int i = 0; i < 3; i++) r[i] = E[3 * i] * e[0] + E[3 * i + 1] * e[1] + E[3 * i + 2] * e[2];
}

void covenu(const double* pos, const double* P, double* Q) {
    double E[9], EP[9];
    xyz2enu(pos, E);
    matmul("NN", 3, 3, 3, E, P, EP);
    matmul("NT", 3, 3, 3, EP, E, Q);
}

void covecef(const double* pos, const double* Q, double* P) {
    double E[9], EQ[9];
    xyz2enu(pos, E);
    matmul("TN", 3, 3, 3, E, Q, EQ);
    matmul("NN", 3, 3, 3, EQ, E, P);
}

void deg2dms(double deg, double* dms, int ndec) {
    double unit = std::pow(0.1, ndec);
    double a = std::fabs(deg);
    dms[0] = std::floor(a);
    dms[1] = std::floor((a - dms[0]) * 60.0);
    dms[2] = std::floor(((a - dms[0]) * 60.0 - dms[1]) * 60.0 / unit + 0.5) * unit;
    if (dms[2] >= 60.0) {
        dms[2] = 0.0;
        dms[1] += 1.0;
        if (dms[1] >= 60.0) {
            dms[1] = 0.0;
            dms[0] += 1.0;
        }
    }
    if (deg < 0.0) dms[0] = -dms[0];
}

double dms2deg(const double* dms) {
    double sign = dms[0] < 0.0 ? -1.0 : 1.0;
    return sign * (std::fabs(dms[0]) + dms[1] / 60.0 + dms[2] / 3600.0);
}

void ast_args(double t, double* f) {
    // Polynomial coefficients (arcsec) of l, l', F, D and Omega.
    static constexpr double fc[5][5] = {
        {485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.0002447},
        {1287104.793048, 129596581.0481, -0.5532, 0.000136, -0.00001149},
        {335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417},
        {1072260.703692, 1602961601.209, -6.3706, 0.006593, -0.00003169},
        {450160.398036, -6962890.2665, 7.4722, 0.007702, -0.00005939}};
    double tt[4];
    tt[0] = t;
    for (int i = 1; i < 4; i++) tt[i] = tt[i - 1] * t;
    for (int i = 0; i < 5; i++) {
        double a = fc[i][0];
        for (int j = 0; j < 4; j++) a += fc[i][j + 1] * tt[j];
        f[i] = std::fmod(a * AS2R, 2.0 * PI);
    }
}

void nut_iau1980(double t, const double* f, double* dpsi, double* deps) {
    double sp = 0.0, se = 0.0;
    for (const auto& n : nut_iau1980_nut) {
        double a = 0.0;
        for (int j = 0; j < 5; j++) a += n[j] * f[j];
        sp += (n[6] + n[7] * t) * std::sin(a);
        se += (n[8] + n[9] * t) * std::cos(a);
    }
    *dpsi = sp * 1e-4 * AS2R;
    *deps = se * 1e-4 * AS2R;
}

namespace {

// Rotations to ECEF at one time: from the celestial frame (U = W Rz(gast) N P)
// and from the mean equator and equinox of date (Ud = W Rz(gast) N), with GMST.
struct earth_rotation {
    double U[9], Ud[9], gmst;
};

// Precession (IAU 1976) and nutation (IAU 1980) at t (Julian centuries of
// terrestrial time since J2000.0), kept per thread for the last t: within
// 1 s of it they move by less than 1e-10 rad, so the kept ones serve while
// the earth's rotation, which turns 7e-5 rad in that second, is computed
// anew for each time.
struct precession_nutation {
    double t, P[9], N[9], f[5], dpsi, eps;
};

const precession_nutation& precession_nutation_at(double t) {
    thread_local precession_nutation pn_ = {};
    thread_local bool valid_ = false;
    if (valid_ && std::fabs(t - pn_.t) * 36525.0 * 86400.0 < 1.0) return pn_;
    pn_.t = t;
    const double t2 = t * t, t3 = t2 * t;
    ast_args(t, pn_.f);

    // Precession (IAU 1976).
    double ze = (2306.2181 * t + 0.30188 * t2 + 0.017998 * t3) * AS2R;
    double th = (2004.3109 * t - 0.42665 * t2 - 0.041833 * t3) * AS2R;
    double z = (2306.2181 * t + 1.09468 * t2 + 0.018203 * t3) * AS2R;
    pn_.eps = (84381.448 - 46.8150 * t - 0.00059 * t2 + 0.001813 * t3) * AS2R;
    double R1[9], R2[9], R3[9];
    rot_z(-z, R1);
    rot_y(th, R2);
    rot_z(-ze, R3);
    mul33(R1, R2, R3, pn_.P);

    // Nutation (IAU 1980).
    double deps;
    nut_iau1980(t, pn_.f, &pn_.dpsi, &deps);
    rot_x(-pn_.eps - deps, R1);
    rot_z(-pn_.dpsi, R2);
    rot_x(pn_.eps, R3);
    mul33(R1, R2, R3, pn_.N);
    valid_ = true;
    return pn_;
}

// The rotations at tutc, kept per thread for the last time: calls within
// 0.01 s of it get the kept result (whatever their erpv).
const earth_rotation& earth_rotation_at(gnsstime tutc, const double* erpv) {
    static constexpr double erp0[4] = {};
    // Per-thread cache of the last result; valid once a result is stored.
    thread_local gnsstime tutc_ = {0, 0};
    thread_local earth_rotation er_ = {};
    thread_local bool valid_ = false;

    if (valid_ && std::fabs(timediff(tutc, tutc_)) < 0.01) return er_;
    tutc_ = tutc;
    if (!erpv) erpv = erp0;

    // Terrestrial time in Julian centuries since J2000.0.
    double t = (timediff(utc2gpst(tutc), epoch2time(J2000_)) + 19.0 + 32.184) / 86400.0 / 36525.0;
    const precession_nutation& pn = precession_nutation_at(t);
    const double *P = pn.P, *N = pn.N, *f = pn.f;
    const double dpsi = pn.dpsi, eps = pn.eps;
    double R1[9], R2[9], R3[9], W[9], NP[9], WR[9];

    // Sidereal time: mean, then apparent with the equation of the equinoxes.
    er_.gmst = utc2gmst(tutc, erpv[2]);
    double gast = er_.gmst + dpsi * std::cos(eps) +
                  (0.00264 * std::sin(f[4]) + 0.000063 * std::sin(2.0 * f[4])) * AS2R;

    // Polar motion, then U = W Rz(gast) N P and Ud = W Rz(gast) N.
    rot_y(-erpv[0], R1);
    rot_x(-erpv[1], R2);
    mul3(R1, R2, W);
    mul3(N, P, NP);
    rot_z(gast, R3);
    mul3(W, R3, WR);
    mul3(WR, NP, er_.U);
    mul3(WR, N, er_.Ud);
    valid_ = true;

    TRACE(5, "gmst=%.12f gast=%.12f\n", er_.gmst, gast);
    TRACE(5, "P=\n");
    TRACEMAT(5, P, 3, 3, 15, 12);
    TRACE(5, "N=\n");
    TRACEMAT(5, N, 3, 3, 15, 12);
    TRACE(5, "W=\n");
    TRACEMAT(5, W, 3, 3, 15, 12);
    TRACE(5, "U=\n");
    TRACEMAT(5, er_.U, 3, 3, 15, 12);
    return er_;
}

// One of the two rotations (Ud when of_date) and GMST, after the trace line
// "<name>: tutc=..." at level 4.
void earth_rotation_out(const char* name, gnsstime tutc, const double* erpv, bool of_date,
                        double* U, double* gmst) {
    char tstr[40];
    TRACE(4, "%s: tutc=%s\n", name, time2str(tutc, tstr, 3));
    const earth_rotation& er = earth_rotation_at(tutc, erpv);
    std::memcpy(U, of_date ? er.Ud : er.U, sizeof(er.U));
    if (gmst) *gmst = er.gmst;
}

}  // namespace

void eci2ecef(gnsstime tutc, const double* erpv, double* U, double* gmst) {
    earth_rotation_out("eci2ecef", tutc, erpv, false, U, gmst);
}

void mod2ecef(gnsstime tutc, const double* erpv, double* U, double* gmst) {
    earth_rotation_out("mod2ecef", tutc, erpv, true, U, gmst);
}
