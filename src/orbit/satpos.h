// Satellite positions and clocks by ephemeris option: broadcast, precise,
// broadcast with SBAS corrections, broadcast with SSR corrections; for one
// satellite and for all observations of an epoch at their transmission
// times.
#pragma once

#include "core/timesys.h"

struct navset;
struct obsrec;

// Observations of one epoch that get satellite positions (rover and base).
constexpr int MAXSATPOS = 192;
// Error (m) of a broadcast clock that stands in for a precise clock missing
// at the time: satposs gives such a satellite this standard deviation.
constexpr double STD_BRDCCLK = 30.0;

// Position and velocity rs[6] (ECEF m, m/s), clock bias and drift dts[2]
// (s, s/s), ephemeris-error variance var (m^2) and health svh (-1 when no
// record was found) of sat at the transmission time `time`, from the source
// ephopt (EPHOPT_...); records are selected for teph. 1 ok, 0 not.
int satpos(gnsstime time, gnsstime teph, int sat, int ephopt, const navset* nav, double* rs,
           double* dts, double* var, int* svh);

// satpos for the first min(n, MAXSATPOS) observations of one epoch at their
// transmission times (observation time minus the first nonzero pseudorange
// of slots 0-3 over c, minus the broadcast clock bias). Outputs are indexed
// like obs: rs[6*i], dts[2*i], var[i], svh[i]; an observation without
// pseudorange or broadcast clock keeps all-zero outputs.
void satposs(gnsstime teph, const obsrec* obs, int n, const navset* nav, int ephopt, double* rs,
             double* dts, double* var, int* svh);
