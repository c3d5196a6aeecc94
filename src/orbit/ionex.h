// IONEX maps of vertical total electron content: reading the maps into the
// navigation set and the slant ionospheric delay from them.
#pragma once

#include "core/records.h"
#include "core/timesys.h"

// Option bits of iontec and iondelay.
constexpr int IONEX_ROTATE = 1;   // rotate the pierce point with the Earth from the map epoch
constexpr int IONEX_MSLM = 2;     // modified single-layer mapping function

// Reads the maps of every IONEX file matching file (wild cards allowed) into
// nav->tec, sorted by time with one map per epoch. With opt 0 the maps held
// before are dropped first; otherwise the new maps are added to them.
void readtec(const char* file, navset* nav, int opt);

// Slant L1 ionospheric delay (m) and its variance (m^2) at time for the
// geodetic position pos {lat, lon (rad), h (m)} and the direction azel
// {az, el} (rad), interpolated in time between the two maps around it.
// Returns 1, or 0 when no value can be given (out of the maps' period or
// area). Rays below the horizon and heights below -1000 m give delay 0 with
// variance 900 m^2.
int iontec(gnsstime time, const navset* nav, const double pos[3], const double azel[2], int opt,
           double* delay, double* var);

// The same on one map. Returns 1, or 0 when the map does not cover the
// pierce point.
int iondelay(gnsstime time, const tecgrid* tec, const double pos[3], const double azel[2], int opt,
             double* delay, double* var);
