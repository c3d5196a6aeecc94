// Broadcast orbits and clocks: satellite position, clock bias and
// ephemeris-error variance from one broadcast record (Keplerian, GLONASS,
// SBAS) or an almanac, at a signal transmission time in GPS time.
//
// The functions are pure: they read the record and write their outputs.
#pragma once

#include "core/timesys.h"

struct ephrec;
struct gephrec;
struct sephrec;
struct almrec;

// Gravitational constants (m^3/s^2) and earth rotation rates (rad/s) of the
// broadcast orbit models.
constexpr double MU_GPS = 3.986005e14;       // GPS, QZSS, NavIC; almanacs
constexpr double MU_GAL = 3.986004418e14;    // Galileo, BeiDou
constexpr double OMGE_GAL = 7.2921151467e-5; // all but BeiDou
constexpr double OMGE_BDS = 7.292115e-5;     // BeiDou

// GLONASS PZ-90 constants of the numerical integration.
constexpr double MU_GLO = 3.9860044e14;   // m^3/s^2
constexpr double J2_GLO = 1.0826257e-3;   // second zonal harmonic
constexpr double RE_GLO = 6378136.0;      // earth radius (m)
constexpr double OMGE_GLO = 7.292115e-5;  // rotation rate (rad/s)

constexpr double ERREPH_GLO = 5.0;  // GLONASS ephemeris error (m, 1 sigma)

// URA (m) by URA index 0..14.
extern const double eph_ura_metres[15];

// Variance (m^2) of the ephemeris error from the accuracy index of a system
// (system bit): the SISA index for Galileo, the URA index for all others.
double var_uraeph(int sys, int ura);

// Keplerian record (GPS, Galileo, QZSS, BeiDou, NavIC): position rs[3]
// (ECEF m), clock bias dts (s) with the relativity term, variance var (m^2).
void eph2pos(gnsstime time, const ephrec* eph, double* rs, double* dts, double* var);
// Clock bias (s) of a Keplerian record, without relativity and group delay.
double eph2clk(gnsstime time, const ephrec* eph);

// GLONASS record: state integrated from the reference time.
void geph2pos(gnsstime time, const gephrec* geph, double* rs, double* dts, double* var);
double geph2clk(gnsstime time, const gephrec* geph);

// SBAS record: quadratic polynomial of position, linear clock.
void seph2pos(gnsstime time, const sephrec* seph, double* rs, double* dts, double* var);
double seph2clk(gnsstime time, const sephrec* seph);

// Almanac: position and clock bias (no harmonic terms).
void alm2pos(gnsstime time, const almrec* alm, double* rs, double* dts);
