// Precise ephemerides and clocks: SP3 files, interpolation of the SP3
// orbits and clocks and of the RINEX clocks of a navigation set, and the
// satellite antenna offsets of the ionosphere-free combination.
#pragma once

#include "core/timesys.h"

struct navset;
struct pephrec;

// readsp3 option bits.
constexpr int SP3_OBSERVED = 1;  // keep only values not flagged as predicted
constexpr int SP3_PREDICTED = 2; // keep only values flagged as predicted
constexpr int SP3_NOMERGE = 4;   // leave epochs of equal time unmerged

constexpr int NMAX_PEPH = 10;        // interpolation order (NMAX_PEPH + 1 epochs)
constexpr double MAXDTE_PEPH = 900.0;  // largest extrapolation (s)
constexpr double MAXGAP_PEPH = 3600.0; // epochs further apart are not interpolated across (s)
constexpr double MAXDTE_CLK = 1.0;     // largest hold of a clock beyond its end epochs (s)
constexpr double EXTERR_CLK = 1e-3;    // clock extrapolation error (m/s)
constexpr double EXTERR_EPH = 5e-7;    // orbit extrapolation error (m/s^2)
constexpr double EXTERR_EPH_INT = 1.0; // orbit extrapolation error one product interval out (m)

// Reads every SP3 file matching file (with '*' wild cards) into nav->peph,
// then sorts the epochs and merges those of equal time (opt: bits above).
void readsp3(const char* file, navset* nav, int opt);

// Sort order of SP3 epochs: time (within 1e-9 s equal), then file index.
// Negative, zero or positive like strcmp.
int cmppeph(const pephrec* p1, const pephrec* p2);

// Fills nav->pcvs with the satellite antennas of an antenna file valid at
// time. 1 read, 0 not.
int readsap(const char* file, gnsstime time, navset* nav);

// Satellite position and velocity rs[6] (ECEF m, m/s), clock bias and drift
// dts[2] (s, s/s) and variance var (m^2, may be null) at time (GPS time)
// from the precise products; opt nonzero moves the position to the antenna
// phase centre. 1 ok, 0 no precise position or clock.
int peph2pos(gnsstime time, int sat, const navset* nav, int opt, double* rs, double* dts,
             double* var);

// SP3 position rs[3] and clock dts by interpolation; vare and varc (m^2)
// may be null. 1 ok, 0 none.
int pephpos(gnsstime time, int sat, const navset* nav, double* rs, double* dts, double* vare,
            double* varc);

// Replaces dts by the RINEX clock interpolated at time (varc in m^2, may be
// null). 1 ok or no RINEX clocks cover the time (dts unchanged); 0 when the
// satellite's clock is missing at the epochs used.
int pephclk(gnsstime time, int sat, const navset* nav, double* dts, double* varc);

// Whether any SP3 epoch of nav holds a satellite clock (SP3 files may give
// orbits only, every clock 999999.999999, which the reader leaves 0).
bool sp3_has_clocks(const navset& nav);

// Offset dant[3] (ECEF m) from the centre of mass to the antenna phase
// centre of the ionosphere-free combination at the satellite position rs;
// zero when it cannot be formed.
void satantoff(gnsstime time, const double* rs, int sat, const navset* nav, double* dant);
