// Tide displacements of a site: solid Earth tide, ocean tide loading and pole
// tide, and the ocean-loading harmonics interpolated from the eleven BLQ
// constituents over the 342 constituents of the tide-generating potential.
#pragma once

#include "core/records.h"
#include "core/timesys.h"

// Displacement dr (ECEF, m) of the site rr (ECEF, m) at the UTC time tutc by
// the tides selected in opt: 1 solid Earth tide, 2 ocean loading (needs
// odisp, the site's 66 BLQ coefficients in the layout of readblq), 4 pole
// tide (needs erp). erp may be null (no earth rotation parameters: pole and
// UT1-UTC are 0 and the pole tide is skipped); odisp may be null.
void tidedisp(gnsstime tutc, const double* rr, int opt, const erpset* erp, const double* odisp,
              double* dr);

// Solid Earth tide alone (ECEF, m) of the site rr for the Sun and Moon ECEF
// positions rsun, rmoon (m), at t Julian centuries of terrestrial time since
// J2000.0 and the hour fhr (UTC) of the day; the conventional tide-free model
// with its frequency-dependent corrections; a body given as (0, 0, 0) is
// left out. tidedisp uses it for bit 1.
void tide_solid(const double* rsun, const double* rmoon, const double* rr, double t, double fhr,
                double* dr);

// Ocean-loading harmonics of one component at the time tut (UT1): ampin and
// phin are the component's 11 amplitudes (m) and phases (deg, lags negative)
// in BLQ order (M2 S2 N2 K2 K1 O1 P1 Q1 Mf Mm Ssa). Writes per output
// constituent j its amplitude amp[j] (m), frequency f[j] (cycles/day) and
// phase p[j] (deg); the component's displacement is the sum of
// amp[j] cos(p[j]). Returns the number of constituents (at most NTIDECONS);
// each array must hold NTIDECONS values.
int admint(gnsstime tut, const double* ampin, const double* phin, double* amp, double* f,
           double* p);

// Frequency (cycles/day) and phase (deg, 0 to 360) at the time t (UT1) of the
// constituent with the six Doodson multipliers doodson (of tau, s, h, p, N',
// ps). The arguments of the last time are kept per thread and reused for
// calls within 0.001 s of it.
void tdfrph(gnsstime t, const int* doodson, double* freq, double* phase);

// Second derivatives s of the cubic spline through the n = |nn| points
// (x[i], u[i]), x strictly increasing; a is work space of n values. The end
// slopes are those of the parabolas through the first and last three points,
// or, for nn < 0, the values s[0] and s[1] passed in. Three points or fewer
// give straight lines (s = 0).
void cubic_spline(int nn, const double* x, const double* u, double* s, double* a);

// The constituents of the tide-generating potential: Doodson multipliers and
// signed amplitudes; rows 0-108 semidiurnal, 109-262 diurnal, 263-341
// long-period (tides_tables.cpp).
constexpr int NTIDECONS = 342;
extern const int admint_idd[NTIDECONS][6];
extern const double admint_tamp[NTIDECONS];
