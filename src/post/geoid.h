// Geoid heights: a built-in 1-degree table and the EGM96, EGM2008 and
// GSI2000 grid files. One model per process; lookups from one thread.
#pragma once

#include <cstdio>

// Geoid models (solopt::geoidopt).
constexpr int GEOID_EMBEDDED = 0, GEOID_EGM96_M150 = 1, GEOID_EGM2008_M25 = 2,
              GEOID_EGM2008_M10 = 3, GEOID_GSI2000_M15 = 4;

// Built-in geoid heights (m): [longitude 0..360 deg east][latitude + 90, 0..180].
extern const float geoid[361][181];

// Selects a model: 0 the built-in table, 1-4 the grid file at path. 1 when
// the model is usable, 0 otherwise (the built-in table stays selected).
int opengeoid(int model, const char* file);
// Closes the model file and selects the built-in table.
void closegeoid();
// Size (bytes) of the open model file, and the size a whole grid file of
// its model has (the EGM grids exactly, GSI2000 at least up to its last
// value); both 0 for the built-in table.
void geoidfilesize(long* size, long* whole);
// Geoid height (m) above the ellipsoid at pos[0] latitude, pos[1] longitude
// (rad); 0 when none can be given.
double geoidh(const double* pos);
// EGM2008 lookup of models 2 (2.5') and 3 (1') at latitude/longitude (deg,
// longitude 0-360) in the open file.
double geoidh_egm08(int model, double lat, double lon);
// One value (m) of a GSI2000 file at column i, row j; 0 when unreadable.
double fgetgsi(FILE* fp, int i, int j);
