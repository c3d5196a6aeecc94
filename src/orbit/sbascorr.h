// SBAS corrections: the correction state of a navigation set built from SBAS
// messages, and its use for satellite positions and clocks, the ionospheric
// grid delay and the SBAS tropospheric model.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "orbit/sbs.h"
#include "core/timesys.h"

// One segment of an ionospheric grid band: grid points along a fixed
// meridian (bands 0-8) or parallel (bands 9-10), with the mask bits (from 1
// within the band) that select them.
struct igpsegment {
    int16_t x;            // fixed coordinate (deg)
    const int16_t* y;     // the other coordinate of each point (deg)
    uint8_t bits;         // first mask bit
    uint8_t bite;         // last mask bit
};

extern const igpsegment igpband1[9][8];  // bands 0-8
extern const igpsegment igpband2[2][5];  // bands 9-10

// Gives grid point k of the band's grid the coordinates of mask bit `bit`
// (from 1 within the band); a point that moves to other coordinates drops
// the delay it held. False (nothing changed) when the bit is in no segment.
bool sbssetigp(igpgrid* g, int band, int k, int bit);

// Applies one message to the SBAS state of nav: PRN mask (1), fast
// corrections (0, 2-5), integrity (6), degradation (7), GEO navigation
// message (9, stored in the 78-entry table form of nav->seph), IGP mask
// (18), mixed fast/long-term (24), long-term (25), ionospheric delays (26).
// Returns the message type (also for types it does not decode), or -1 when
// the message was rejected.
int sbsupdatecorr(const sbsmsg* msg, navset* nav);

// Adds the long-term and fast corrections to the broadcast position rs (m)
// and clock bias dts (s) of sat and sets var (m^2) to the fast-correction
// variance. Returns 1, or 0 with rs and dts unchanged when no usable
// correction exists.
int sbssatcorr(gnsstime time, int sat, const navset* nav, double* rs, double* dts, double* var);

// Slant L1 ionospheric delay (m) and its variance (m^2) from the grid at the
// geodetic position pos {lat, lon (rad), h (m)} for the direction azel
// {az, el} (rad). Returns 1, or 0 when the grid points around the pierce
// point cannot be used.
int sbsioncorr(gnsstime time, const navset* nav, const double* pos, const double* azel,
               double* delay, double* var);

// Slant tropospheric delay (m) of the SBAS model; writes its variance (m^2).
// Zenith delays are cached per thread for the last position (within 1e-7
// rad and 1 m of it).
double sbstropcorr(gnsstime time, const double* pos, const double* azel, double* var);
// Forgets the cached zenith delays of this thread, so that what follows
// does not depend on what was computed before.
void sbstropreset();
