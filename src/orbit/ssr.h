// Satellite positions and clocks from broadcast ephemerides corrected by
// State Space Representation (SSR) orbit and clock corrections.
#pragma once

#include "core/timesys.h"

struct navset;

constexpr double MAXAGESSR = 90.0;        // largest age of orbit and clock corrections (s)
constexpr double MAXAGESSR_HRCLK = 10.0;  // largest age of the high-rate clock correction (s)
constexpr double MAXECORSSR = 10.0;       // largest orbit correction (m)
constexpr double MAXCCORSSR = 1e-6 * 299792458.0;  // largest clock correction (m)

// Variance (m^2) of the SSR URA indicator (0..63).
double var_urassr(int ura);

// Position and velocity rs[6], clock bias and drift dts[2], variance var and
// health svh at transmission time time from the broadcast record of the
// corrections' IODE (selected for teph) and the SSR corrections of the
// satellite in nav. opt 0: corrections refer to the antenna phase centre;
// 1: to the centre of mass (the antenna offset is added). 1 ok, 0 not.
int satpos_ssr(gnsstime time, gnsstime teph, int sat, const navset* nav, int opt, double* rs,
               double* dts, double* var, int* svh);
