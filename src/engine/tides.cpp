// Tide displacements: solid Earth tide (conventional model with the
// frequency-dependent corrections), ocean tide loading interpolated from the
// BLQ constituents, and the pole tide.
#include "engine/tides.h"

#include <cmath>

#include "orbit/auxfiles.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/satellite.h"
#include "orbit/sunmoon.h"
#include "core/trace.h"

namespace {

constexpr double RE_TIDE = 6378136.6;                // earth radius (m)
constexpr double GM_SUN_RE = 2123575375849.7842;     // mass ratio Sun/Earth x RE (m)
constexpr double GM_MOON_RE = 78451.31680886785;     // mass ratio Moon/Earth x RE (m)
constexpr double EP_J2000[6] = {2000, 1, 1, 11, 59, 8.816};  // 12:00 TT in GPS time
constexpr int MAXSAMP = 20;                          // admittance samples at most

// Doodson multipliers of the BLQ constituents in BLQ order.
constexpr int hardisp_idt[11][6] = {
    {2, 0, 0, 0, 0, 0},  {2, 2, -2, 0, 0, 0}, {2, -1, 0, 1, 0, 0},  {2, 2, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0},  {1, -1, 0, 0, 0, 0}, {1, 1, -2, 0, 0, 0},  {1, -2, 0, 1, 0, 0},
    {0, 2, 0, 0, 0, 0},  {0, 1, 0, -1, 0, 0}, {0, 0, 2, 0, 0, 0}};

// Diurnal band of the frequency-dependent correction: multipliers of s, h,
// p, N', ps, then radial in phase, radial out of phase, transverse in phase,
// transverse out of phase (mm).
constexpr double step2diu_datdi[31][9] = {
    {-3, 0, 2, 0, 0, -0.01, 0, 0, 0},         {-3, 2, 0, 0, 0, -0.01, 0, 0, 0},
    {-2, 0, 1, -1, 0, -0.02, 0, 0, 0},        {-2, 0, 1, 0, 0, -0.08, 0, -0.01, 0.01},
    {-2, 2, -1, 0, 0, -0.02, 0, 0, 0},        {-1, 0, 0, -1, 0, -0.10, 0, 0, 0},
    {-1, 0, 0, 0, 0, -0.51, 0, -0.02, 0.03},  {-1, 2, 0, 0, 0, 0.01, 0, 0, 0},
    {0, -2, 1, 0, 0, 0.01, 0, 0, 0},          {0, 0, -1, 0, 0, 0.02, 0, 0, 0},
    {0, 0, 1, 0, 0, 0.06, 0, 0, 0},           {0, 0, 1, 1, 0, 0.01, 0, 0, 0},
    {0, 2, -1, 0, 0, 0.01, 0, 0, 0},          {1, -3, 0, 0, 1, -0.06, 0, 0, 0},
    {1, -2, 0, -1, 0, 0.01, 0, 0, 0},         {1, -2, 0, 0, 0, -1.23, -0.07, 0.06, 0.01},
    {1, -1, 0, 0, -1, 0.02, 0, 0, 0},         {1, -1, 0, 0, 1, 0.04, 0, 0, 0},
    {1, 0, 0, -1, 0, -0.22, 0.01, 0.01, 0},   {1, 0, 0, 0, 0, 12.00, -0.80, -0.67, -0.03},
    {1, 0, 0, 1, 0, 1.73, -0.12, -0.10, 0},   {1, 0, 0, 2, 0, -0.04, 0, 0, 0},
    {1, 1, 0, 0, -1, -0.50, -0.01, 0.03, 0},  {1, 1, 0, 0, 1, 0.01, 0, 0, 0},
    {0, 1, 0, 1, -1, -0.01, 0, 0, 0},         {1, 2, -2, 0, 0, -0.01, 0, 0, 0},
    {1, 2, 0, 0, 0, -0.11, 0.01, 0.01, 0},    {2, -2, 1, 0, 0, -0.01, 0, 0, 0},
    {2, 0, -1, 0, 0, -0.02, 0, 0, 0},         {3, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 0, 0, 1, 0, 0, 0, 0, 0}};

// Long-period band: multipliers of s, h, p, N', ps, then radial in phase,
// transverse in phase, radial out of phase, transverse out of phase (mm).
constexpr double step2lon_datdi[5][9] = {
    {0, 0, 0, 1, 0, 0.47, 0.23, 0.16, 0.07},
    {0, 2, 0, 0, 0, -0.20, -0.12, -0.11, -0.05},
    {1, 0, -1, 0, 0, -0.11, -0.08, -0.09, -0.04},
    {2, 0, 0, 0, 0, -0.13, -0.11, -0.15, -0.07},
    {2, 0, 0, 1, 0, -0.05, -0.05, -0.06, -0.03}};

// Julian centuries of terrestrial time since J2000.0 of the UTC (or UT1)
// time t.
double centuries_tt(gnsstime t) {
    return timediff(utc2gpst(t), epoch2time(EP_J2000)) / 86400.0 / 36525.0;
}

// Spline value at y over the n samples (x, u) with second derivatives s;
// the end values outside the samples, 0 without samples.
double spline_eval(double y, int n, const double* x, const double* u, const double* s) {
    if (n <= 0) return 0.0;
    if (y <= x[0]) return u[0];
    if (y >= x[n - 1]) return u[n - 1];
    int k1 = 0, k2 = 1;
    for (int k = 1; k < n; k++) {
        if (x[k - 1] < y && y <= x[k]) {
            k1 = k - 1;
            k2 = k;
        }
    }
    double dy = x[k2] - y, dy1 = y - x[k1], dk = x[k2] - x[k1];
    return (s[k1] * dy * dy * dy + s[k2] * dy1 * dy1 * dy1) / (6.0 * dk) +
           dy1 * (u[k2] / dk - s[k2] * dk / 6.0) + dy * (u[k1] / dk - s[k1] * dk / 6.0);
}

// Sorts x ascending by a diminishing-gap exchange sort, carrying the
// original positions in key (equal values keep their order).
void shell_sort(double* x, int* key, int n) {
    for (int i = 0; i < n; i++) key[i] = i;
    for (int gap = n; gap > 1;) {
        gap /= 2;
        for (int exch = 1; exch > 0;) {
            exch = 0;
            for (int i = 0; i + gap < n; i++) {
                int j = i + gap;
                if (x[i] <= x[j]) continue;
                double sv = x[i];
                x[i] = x[j];
                x[j] = sv;
                int ik = key[i];
                key[i] = key[j];
                key[j] = ik;
                exch++;
            }
        }
    }
}

// Geocentric latitude/longitude terms of a site.
struct sitegeo {
    double sinphi, cosphi, sinla, cosla, lam;
};

// Adds the radial, north and east parts (dR, dN, dE) times scale to the ECEF
// vector dr.
void add_rne(const sitegeo& g, double dR, double dN, double dE, double scale, double* dr) {
    dr[0] += (dR * g.cosla * g.cosphi - dE * g.sinla - dN * g.sinphi * g.cosla) * scale;
    dr[1] += (dR * g.sinla * g.cosphi + dE * g.cosla - dN * g.sinphi * g.sinla) * scale;
    dr[2] += (dR * g.sinphi + dN * g.cosphi) * scale;
}

// Frequency-dependent corrections (diurnal and long-period bands).
void tide_step2(const sitegeo& g, double t, double fhr, double* dr) {
    double s0 = 218.31664563 + (481267.88194 + (-0.0014663889 + 0.00000185139 * t) * t) * t;
    double arg[6];  // tau, s, h, p, N', ps (deg)
    arg[0] = 280.4606184 + (36000.7700536 + (0.00038793 - 0.0000000258 * t) * t) * t +
             15.0 * fhr - s0;
    arg[1] = s0 + (1.396971278 + (0.000308889 + (0.000000021 + 0.000000007 * t) * t) * t) * t;
    arg[2] = 280.46645 +
             (36000.7697489 + (0.00030322222 + (0.000000020 - 0.00000000654 * t) * t) * t) * t;
    arg[3] = 83.35324312 +
             (4069.01363525 + (-0.01032172222 + (-0.0000124991 + 0.00000005263 * t) * t) * t) * t;
    arg[4] = 234.95544499 +
             (1934.13626197 + (-0.00207561111 + (-0.00000213944 + 0.00000001650 * t) * t) * t) * t;
    arg[5] = 282.93734098 +
             (1.71945766667 + (0.00045688889 + (-0.00000001778 - 0.00000000334 * t) * t) * t) * t;
    for (double& a : arg) a = std::fmod(a, 360.0);

    double s2phi = 2.0 * g.sinphi * g.cosphi;
    double c2phi = g.cosphi * g.cosphi - g.sinphi * g.sinphi;
    for (const auto& d : step2diu_datdi) {
        double theta = (arg[0] + d[0] * arg[1] + d[1] * arg[2] + d[2] * arg[3] + d[3] * arg[4] +
                        d[4] * arg[5]) * D2R;
        double sa = std::sin(theta + g.lam), ca = std::cos(theta + g.lam);
        double dR = s2phi * (d[5] * sa + d[6] * ca);
        double dN = c2phi * (d[7] * sa + d[8] * ca);
        double dE = g.sinphi * (d[7] * ca - d[8] * sa);
        add_rne(g, dR, dN, dE, 1e-3, dr);
    }
    double p2 = (3.0 * g.sinphi * g.sinphi - 1.0) / 2.0;
    for (const auto& d : step2lon_datdi) {
        double theta = (d[0] * arg[1] + d[1] * arg[2] + d[2] * arg[3] + d[3] * arg[4] +
                        d[4] * arg[5]) * D2R;
        double ct = std::cos(theta), st = std::sin(theta);
        double dR = p2 * (d[5] * ct + d[7] * st);
        double dN = s2phi * (d[6] * ct + d[8] * st);
        add_rne(g, dR, dN, 0.0, 1e-3, dr);
    }
}

// Ocean-loading displacement {east, north, up} (m) at the UT1 time tut.
void tide_oload(gnsstime tut, const double* odisp, double* denu) {
    double amp[NTIDECONS], f[NTIDECONS], p[NTIDECONS], dp[3];
    for (int m = 0; m < 3; m++) {
        double ampin[11], phin[11];
        for (int k = 0; k < 11; k++) {
            ampin[k] = odisp[3 * k + m];
            phin[k] = odisp[33 + 3 * k + m];
        }
        int n = admint(tut, ampin, phin, amp, f, p);
        dp[m] = 0.0;
        for (int j = 0; j < n; j++) dp[m] += amp[j] * std::cos(p[j] * D2R);
    }
    denu[0] = -dp[1];
    denu[1] = -dp[2];
    denu[2] = dp[0];
}

// Pole tide {east, north, up} (m) at the geodetic position pos with the pole
// offsets xp, yp (rad), t years after J2000.0.
void tide_pole(double t, const double* pos, double xp, double yp, double* denu) {
    TRACE(3, "tide_pole: pos=%.3f %.3f\n", pos[0] * R2D, pos[1] * R2D);
    // wobble relative to the mean pole (arcsec)
    double m1 = xp / AS2R - 0.001 * (55.0 + 1.677 * t);
    double m2 = 0.001 * (320.5 + 3.46 * t) - yp / AS2R;
    double cl = std::cos(pos[1]), sl = std::sin(pos[1]);
    denu[0] = 0.009 * std::sin(pos[0]) * (m1 * sl - m2 * cl);
    denu[1] = -0.009 * std::cos(2.0 * pos[0]) * (m1 * cl + m2 * sl);
    denu[2] = -0.033 * std::sin(2.0 * pos[0]) * (m1 * cl + m2 * sl);
    TRACE(5, "tide_pole : denu=%.3f %.3f %.3f\n", denu[0], denu[1], denu[2]);
}

}  // namespace

void tide_solid(const double* rsun, const double* rmoon, const double* rr, double t, double fhr,
                double* dr) {
    dr[0] = dr[1] = dr[2] = 0.0;
    double r = norm(rr, 3);
    if (r <= 0.0) return;
    sitegeo g;
    g.sinphi = rr[2] / r;
    g.cosphi = std::sqrt(rr[0] * rr[0] + rr[1] * rr[1]) / r;
    if (g.cosphi > 0.0) {
        g.cosla = rr[0] / (r * g.cosphi);
        g.sinla = rr[1] / (r * g.cosphi);
    } else {  // at a pole the longitude is arbitrary
        g.cosla = 1.0;
        g.sinla = 0.0;
    }
    g.lam = std::atan2(rr[1], rr[0]);

    const double* body[2] = {rsun, rmoon};
    const double gm[2] = {GM_SUN_RE, GM_MOON_RE};
    double q = 1.0 - 1.5 * g.cosphi * g.cosphi;
    double h2 = 0.6078 - 0.0006 * q, l2 = 0.0847 + 0.0002 * q;
    double sin2la = 2.0 * g.sinla * g.cosla, cos2la = g.cosla * g.cosla - g.sinla * g.sinla;
    double dR = 0.0, dN = 0.0, dE = 0.0;
    for (int b = 0; b < 2; b++) {
        const double* x = body[b];
        double rb = norm(x, 3);
        if (rb <= 0.0) continue;
        double f2 = gm[b] * std::pow(RE_TIDE / rb, 3), f3 = f2 * RE_TIDE / rb;
        double c = dot3(rr, x) / (r * rb);
        double p2 = 3.0 * (h2 / 2.0 - l2) * c * c - h2 / 2.0, x2 = 3.0 * l2 * c;
        double p3 = 0.6174999999999999 * c * c * c - 0.4155 * c, x3 = 0.0225 * (5.0 * c * c - 1.0);
        for (int i = 0; i < 3; i++) {
            dr[i] += f2 * (x2 * x[i] / rb + p2 * rr[i] / r) + f3 * (x3 * x[i] / rb + p3 * rr[i] / r);
        }
        // out-of-phase and latitude-dependence corrections
        double rb2 = rb * rb;
        double w = x[2] * (x[0] * g.sinla - x[1] * g.cosla) / rb2;
        double v = x[2] * (x[0] * g.cosla + x[1] * g.sinla) / rb2;
        double a = ((x[0] * x[0] - x[1] * x[1]) * sin2la - 2.0 * x[0] * x[1] * cos2la) / rb2;
        double cc = ((x[0] * x[0] - x[1] * x[1]) * cos2la + 2.0 * x[0] * x[1] * sin2la) / rb2;
        double sp = g.sinphi, cp = g.cosphi, c2p = cp * cp - sp * sp;
        dR += 0.0075 * sp * cp * f2 * w + 0.00165 * cp * cp * f2 * a;
        dN += 0.0021 * c2p * f2 * w - 0.00105 * sp * cp * f2 * a;
        dE += 0.0021 * sp * f2 * v + 0.00105 * cp * f2 * cc;
        dN += 3.0 * (-0.0012 * sp * sp * f2 * v) + 3.0 * (-0.0012 * sp * cp * f2 * cc);
        dE += 3.0 * (0.0012 * sp * c2p * f2 * w) + 3.0 * (-0.0012 * sp * sp * cp * f2 * a);
    }
    add_rne(g, dR, dN, dE, 1.0, dr);
    tide_step2(g, t, fhr, dr);
}

void tdfrph(gnsstime t, const int* doodson, double* freq, double* phase) {
    struct argcache {
        bool set;        // the arguments below are those of ctime
        gnsstime ctime;  // time of the arguments
        double d[6];     // Doodson arguments (deg)
        double dd[6];    // their rates (cycles/day)
    };
    thread_local argcache c{};
    if (!c.set || std::fabs(timediff(t, c.ctime)) > 0.001) {
        double T = centuries_tt(t), ep[6];
        time2epoch(t, ep);
        double dayfr = ep[3] / 24.0 + ep[4] / 1440.0 + ep[5] / 86400.0;
        double f1 = 134.96340251 +
                    T * (477198.8675605 + T * (0.0088553333 + T * (0.0000143431 - 0.000000068 * T)));
        double f2 = 357.5291091806 +
                    T * (35999.0502911389 +
                         T * (-0.0001536667 + T * (0.0000000378 - 0.0000000032 * T)));
        double f3 = 93.27209062 +
                    T * (483202.0174577222 + T * (-0.003542 + T * (-0.0000002881 + 0.0000000012 * T)));
        double f4 = 297.8501954694 +
                    T * (445267.1114469445 +
                         T * (-0.0017696111 + T * (0.0000018314 - 0.0000000088 * T)));
        double f5 = 125.04455501 +
                    T * (-1934.1362619722 + T * (0.0020756111 + T * (0.0000021394 - 0.0000000165 * T)));
        c.d[0] = 360.0 * dayfr - f4;
        c.d[1] = f3 + f5;
        c.d[2] = c.d[1] - f4;
        c.d[3] = c.d[1] - f1;
        c.d[4] = -f5;
        c.d[5] = c.d[2] - f2;
        double fd1 = 0.0362916471 + 0.0000000013 * T, fd2 = 0.0027377786;
        double fd3 = 0.0367481951 - 0.0000000005 * T, fd4 = 0.033863192 - 0.0000000003 * T;
        double fd5 = -0.0001470938 + 0.0000000003 * T;
        c.dd[0] = 1.0 - fd4;
        c.dd[1] = fd3 + fd5;
        c.dd[2] = c.dd[1] - fd4;
        c.dd[3] = c.dd[1] - fd1;
        c.dd[4] = -fd5;
        c.dd[5] = c.dd[2] - fd2;
        c.ctime = t;
        c.set = true;
    }
    double f = 0.0, p = 0.0;
    for (int i = 0; i < 6; i++) {
        f += doodson[i] * c.dd[i];
        p += doodson[i] * c.d[i];
    }
    p = std::fmod(p, 360.0);
    if (p < 0.0) p += 360.0;
    *freq = f;
    *phase = p;
}

void cubic_spline(int nn, const double* x, const double* u, double* s, double* a) {
    int n = nn < 0 ? -nn : nn;
    if (n <= 3) {
        for (int i = 0; i < n; i++) s[i] = 0.0;
        return;
    }
    auto Q = [](double u1, double x1, double u2, double x2) {
        return (u1 / (x1 * x1) - u2 / (x2 * x2)) / (1.0 / x1 - 1.0 / x2);
    };
    double q1, qn;
    if (nn > 0) {
        q1 = Q(u[1] - u[0], x[1] - x[0], u[2] - u[0], x[2] - x[0]);
        qn = Q(u[n - 2] - u[n - 1], x[n - 2] - x[n - 1], u[n - 3] - u[n - 1], x[n - 3] - x[n - 1]);
    } else {
        q1 = s[0];
        qn = s[1];
    }
    s[0] = 6.0 * ((u[1] - u[0]) / (x[1] - x[0]) - q1);
    for (int i = 1; i < n - 1; i++) {
        s[i] = 6.0 * (u[i - 1] / (x[i] - x[i - 1]) -
                      u[i] * (1.0 / (x[i] - x[i - 1]) + 1.0 / (x[i + 1] - x[i])) +
                      u[i + 1] / (x[i + 1] - x[i]));
    }
    s[n - 1] = 6.0 * (qn + (u[n - 2] - u[n - 1]) / (x[n - 1] - x[n - 2]));
    a[0] = 2.0 * (x[1] - x[0]);
    a[1] = 1.5 * (x[1] - x[0]) + 2.0 * (x[2] - x[1]);
    s[1] -= 0.5 * s[0];
    for (int i = 2; i < n - 1; i++) {
        double r = (x[i] - x[i - 1]) / a[i - 1];
        a[i] = 2.0 * (x[i + 1] - x[i - 1]) - r * (x[i] - x[i - 1]);
        s[i] -= r * s[i - 1];
    }
    double r = (x[n - 1] - x[n - 2]) / a[n - 2];
    a[n - 1] = (2.0 - r) * (x[n - 1] - x[n - 2]);
    s[n - 1] -= r * s[n - 2];
    s[n - 1] /= a[n - 1];
    for (int i = n - 2; i >= 0; i--) s[i] = (s[i] - (x[i + 1] - x[i]) * s[i + 1]) / a[i];
}

int admint(gnsstime tut, const double* ampin, const double* phin, double* amp, double* f,
           double* p) {
    double rl[MAXSAMP], aim[MAXSAMP], rf[MAXSAMP], scr[MAXSAMP], zr[MAXSAMP], zi[MAXSAMP];
    int key[MAXSAMP], ns = 0;

    // admittance samples at the BLQ constituents found in the table
    for (int k = 0; k < 11; k++) {
        for (int i = 0; i < NTIDECONS; i++) {
            bool same = true;
            for (int l = 0; l < 6; l++) same = same && admint_idd[i][l] == hardisp_idt[k][l];
            if (!same) continue;
            if (ns < MAXSAMP) {
                double ta = std::fabs(admint_tamp[i]);
                rl[ns] = ampin[k] * std::cos(phin[k] * D2R) / ta;
                aim[ns] = ampin[k] * std::sin(phin[k] * D2R) / ta;
                double ph;
                tdfrph(tut, admint_idd[i], rf + ns, &ph);
                ns++;
            }
            break;
        }
    }
    shell_sort(rf, key, ns);
    for (int i = 0; i < ns; i++) {
        zr[i] = rl[key[i]];
        zi[i] = aim[key[i]];
    }
    for (int i = 0; i < ns; i++) {
        rl[i] = zr[i];
        aim[i] = zi[i];
    }
    int nlp = 0, ndi = 0, nsd = 0;
    for (int i = 0; i < ns; i++) {
        if (rf[i] < 0.5) nlp++;
        if (rf[i] > 0.5 && rf[i] < 1.5) ndi++;
        if (rf[i] > 1.5 && rf[i] < 2.5) nsd++;
    }
    // spline second derivatives per band: real and imaginary parts
    const int off[3] = {0, nlp, nlp + ndi}, cnt[3] = {nlp, ndi, nsd};
    double sr[3][MAXSAMP], si[3][MAXSAMP];
    for (int b = 0; b < 3; b++) {
        if (cnt[b] == 0) continue;
        cubic_spline(cnt[b], rf + off[b], rl + off[b], sr[b], scr);
        cubic_spline(cnt[b], rf + off[b], aim + off[b], si[b], scr);
    }
    // harmonics of every constituent of the table
    int j = 0;
    for (int i = 0; i < NTIDECONS; i++) {
        int c = admint_idd[i][0];
        if (c < 0 || c > 2) {
            TRACE(1, "admint: unexpected state c=%d\n", c);
            continue;
        }
        if (c == 0 && nlp == 0) continue;
        tdfrph(tut, admint_idd[i], f + j, p + j);
        int b = c;  // band of the species
        if (c == 0) p[j] += 180.0;
        if (c == 1) p[j] += 90.0;
        double re = spline_eval(f[j], cnt[b], rf + off[b], rl + off[b], sr[b]);
        double im = spline_eval(f[j], cnt[b], rf + off[b], aim + off[b], si[b]);
        amp[j] = admint_tamp[i] * std::sqrt(re * re + im * im);
        p[j] += std::atan2(im, re) * R2D;
        if (p[j] > 180.0) p[j] -= 360.0;
        j++;
    }
    return j;
}

void tidedisp(gnsstime tutc, const double* rr, int opt, const erpset* erp, const double* odisp,
              double* dr) {
    char ts[40];
    TRACE(3, "tidedisp: tutc=%s\n", time2str(tutc, ts, 0));

    double erpv[4] = {0};
    if (erp) geterp(erp, utc2gpst(tutc), erpv);

    dr[0] = dr[1] = dr[2] = 0.0;
    if (norm(rr, 3) <= 0.0) return;

    double T = centuries_tt(tutc);
    if (opt & 1) {
        double rs[3], rm[3], ep[6], d[3];
        sunmoonpos(tutc, erpv, rs, rm, nullptr);
        time2epoch(tutc, ep);
        tide_solid(rs, rm, rr, T, ep[3] + ep[4] / 60.0 + ep[5] / 3600.0, d);
        for (int i = 0; i < 3; i++) dr[i] += d[i];
        TRACE(5, "tidedisp solid: dr=%.3f %.3f %.3f\n", d[0], d[1], d[2]);
    }
    double pos[3], E[9];
    bool have_e = false;
    if ((opt & 2) && odisp) {
        ecef2pos(rr, pos);
        xyz2enu(pos, E);
        have_e = true;
        double denu[3], d[3];
        tide_oload(timeadd(tutc, erpv[2]), odisp, denu);
        matmul("TN", 3, 1, 3, E, denu, d);
        for (int i = 0; i < 3; i++) dr[i] += d[i];
        TRACE(5, "tidedisp otide: dr=%.3f %.3f %.3f\n", d[0], d[1], d[2]);
    }
    if ((opt & 4) && erp) {
        if (!have_e) {
            ecef2pos(rr, pos);
            xyz2enu(pos, E);
        }
        double denu[3], d[3];
        tide_pole(T * 100.0, pos, erpv[0], erpv[1], denu);
        matmul("TN", 3, 1, 3, E, denu, d);
        for (int i = 0; i < 3; i++) dr[i] += d[i];
        TRACE(5, "tidedisp spole: dr=%.3f %.3f %.3f\n", d[0], d[1], d[2]);
    }
    TRACE(5, "tidedisp: dr=%.3f %.3f %.3f\n", dr[0], dr[1], dr[2]);
}
