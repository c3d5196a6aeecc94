// Single point positioning: receiver position and clocks from the code
// pseudoranges of one epoch by iterated weighted least squares over all
// systems, exclusion of one faulty satellite, velocity from Doppler, and
// the ionosphere, troposphere and group-delay corrections it uses.
#pragma once

#include "orbit/satpos.h"
#include "core/timesys.h"

struct obsrec;
struct navset;
struct prcopt;
struct solrec;
struct satstatrec;

constexpr int MAXPNTMSG = 128;  // size of the message buffer of pntpos/estpos

// Position, receiver clocks and velocity from the observations of one
// receiver epoch (at most MAXSATPOS = 192 of them take part; further ones
// are ignored). sol is in and out: its position on entry starts the
// iteration. azel (2n values, may be null) gets azimuth/elevation of each
// observation (0 where skipped); ssat (MAXSAT records, may be null) gets
// the single point status of each satellite. msg (MAXPNTMSG bytes) gets ""
// or the reason of a failure or a warning. 1 solved, 0 not.
int pntpos(const obsrec* obs, int n, const navset* nav, const prcopt* opt, solrec* sol,
           double* azel, satstatrec* ssat, char* msg);

// Satellite positions, clocks, variances and health of an epoch's records
// as the single point solution computed them (records of satellites
// excluded by system or exclusion list cleared), for a later stage of the
// same epoch that needs the same values.
struct satposset {
    gnsstime time;  // epoch
    int n;          // records held (the first min(n, MAXSATPOS) of the epoch)
    double rs[6 * MAXSATPOS], dts[2 * MAXSATPOS], var[MAXSATPOS];
    int svh[MAXSATPOS];
};
// pntpos that also leaves the epoch's satellite positions in *sp.
int pntpos_sp(const obsrec* obs, int n, const navset* nav, const prcopt* opt, solrec* sol,
              double* azel, satstatrec* ssat, char* msg, satposset* sp);

// One position estimation from satellite positions rs[6n], clocks dts[2n],
// variances vare[n] and health svh[n] already computed; ssat (may be null)
// supplies the rover SNR of the weights. Writes sol, azel[2n], validity
// vsat[n], residuals resp[n] (m) and msg. 1 ok, 0 not.
int estpos(const obsrec* obs, int n, const double* rs, const double* dts, const double* vare,
           const int* svh, const navset* nav, const prcopt* opt, const satstatrec* ssat,
           solrec* sol, double* azel, int* vsat, double* resp, char* msg);

// L1 slant ionospheric delay ion (m) and its variance var (m^2) by option
// ionoopt (IONOOPT_...); pos geodetic {lat, lon, h}, azel {az, el} (rad).
// Always 1.
int ionocorr(gnsstime time, const navset* nav, int sat, const double* pos, const double* azel,
             int ionoopt, double* ion, double* var);

// Slant tropospheric delay trp (m) and its variance var (m^2) by option
// tropopt (TROPOPT_...). Always 1.
int tropcorr(gnsstime time, const navset* nav, const double* pos, const double* azel,
             int tropopt, double* trp, double* var);

// Broadcast group delay (m) of type 0..5 of the first record of sat in the
// navigation set (GLONASS: -c * delta tau_n); 0 when there is none.
double gettgd(int sat, const navset* nav, int type);
