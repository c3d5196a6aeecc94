// Sun and Moon positions in ECEF from short analytic series, and the
// high-precision series of the Earth's heliocentric/barycentric position and
// velocity (epv00) and of the Moon's geocentric position and velocity
// (moon98).
#pragma once

#include "core/timesys.h"

// Sun and Moon ECEF positions (m) and Greenwich mean sidereal time (rad) at
// the UTC time tutc with the earth rotation parameters erpv {xp, yp,
// UT1-UTC, lod} (zeros when none are known). Each output is written only
// when its pointer is not null.
void sunmoonpos(gnsstime tutc, const double* erpv, double* rsun, double* rmoon, double* gmst);

// Earth position (au) and velocity (au/day), heliocentric (pvh) and
// barycentric (pvb), in the BCRS axes at the TDB date date1 + date2 (Julian
// date in two parts). Returns 1 when the date is more than 100 years from
// J2000.0 (results still given), else 0.
int epv00(double date1, double date2, double pvh[2][3], double pvb[2][3]);

// Geocentric Moon position (au) and velocity (au/day) in the GCRS axes at
// the TT date date1 + date2 (Julian date in two parts).
void moon98(double date1, double date2, double pv[2][3]);

// Coefficient tables of epv00, terms (amplitude, phase, frequency) of the
// Sun-to-Earth (e) and barycentre-to-Sun (s) series per power of time and
// coordinate.
extern const double epv00_e0x[501][3], epv00_e0y[501][3], epv00_e0z[137][3];
extern const double epv00_e1x[79][3], epv00_e1y[80][3], epv00_e1z[12][3];
extern const double epv00_e2x[5][3], epv00_e2y[5][3], epv00_e2z[3][3];
extern const double epv00_s0x[212][3], epv00_s0y[213][3], epv00_s0z[69][3];
extern const double epv00_s1x[50][3], epv00_s1y[50][3], epv00_s1z[14][3];
extern const double epv00_s2x[9][3], epv00_s2y[9][3], epv00_s2z[2][3];

// Terms of moon98: multipliers of the mean elongation D, the Sun's mean
// anomaly M, the Moon's mean anomaly M' and the argument of latitude F, then
// the coefficients of longitude (deg, sine) and distance (m, cosine), or of
// latitude (deg, sine).
struct moon98lr {
    int nd, nem, nemp, nf;
    double coefl, coefr;
};
struct moon98b {
    int nd, nem, nemp, nf;
    double coefb;
};
constexpr int MOON98_NLR = 60, MOON98_NB = 60;
extern const moon98lr moon98_tlr[MOON98_NLR];
extern const moon98b moon98_tb[MOON98_NB];
