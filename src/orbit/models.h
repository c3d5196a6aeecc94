// Measurement models shared by the positioning code: geometric range with
// the Earth-rotation correction, azimuth/elevation, dilution of precision,
// the broadcast (Klobuchar) ionosphere model, the single-layer mapping
// function and pierce point, the Saastamoinen troposphere model, the Niell
// mapping functions and the antenna phase-centre models. All are pure
// functions.
//
// Geodetic positions are {latitude (rad), longitude (rad), height (m)};
// azel is {azimuth (rad, 0..2 pi clockwise from north), elevation (rad)}.
#pragma once

#include <cstring>

#include "core/records.h"
#include "core/timesys.h"

// The key of a per-thread memo of the models (the satellites of an epoch
// share position and time): n doubles compared bit for bit. same() tells
// whether the key is the one stored and otherwise stores it.
template <int N>
struct lastkey {
    double k[N];
    bool set = false;
    bool same(const double* key) {
        if (set && std::memcmp(key, k, sizeof(k)) == 0) return true;
        std::memcpy(k, key, sizeof(k));
        set = true;
        return false;
    }
};

// Range (m) from the receiver rr to the satellite rs (ECEF), with the Sagnac
// correction, and the receiver-to-satellite unit vector e. -1 (e untouched)
// when |rs| is below the Earth radius.
double geodist(const double* rs, const double* rr, double* e);

// Azimuth/elevation of the receiver-to-satellite unit vector e at the
// receiver's geodetic position; azel may be null. Returns the elevation.
double satazel(const double* pos, const double* e, double* azel);

// GDOP, PDOP, HDOP, VDOP (dop[4]) of the first min(ns, 204) azel pairs whose
// elevation is at least elmin and above 0; all 0 with fewer than 4 of them
// or a singular geometry.
void dops(int ns, const double* azel, double elmin, double* dop);

// Broadcast ionosphere model: L1 slant delay (m) at the GPS time t with the
// coefficients ion {alpha0..3, beta0..3} (the built-in set when all zero).
double ionmodel(gnsstime t, const double* ion, const double* pos, const double* azel);

// Single-layer (350 km) ionosphere mapping function.
double ionmapf(const double* pos, const double* azel);

// Ionospheric pierce point posp {lat, lon} (rad) for the earth radius re and
// shell height hion (km); returns the slant factor.
double ionppp(const double* pos, const double* azel, double re, double hion, double* posp);

// Frequency index (1 or 2) paired with index 0 in the ionosphere-free
// combination for nf frequencies of the system sys.
int seliflc(int nf, int sys);

// Heights (m, above the ellipsoid) outside which the troposphere models
// (tropmodel, tropmapf, the SBAS model) give no delay, nor the SBAS
// ionosphere below the lower one.
constexpr double MINHGT_TROP = -1000.0;
constexpr double MAXHGT_TROP = 20000.0;

// Saastamoinen troposphere delay (m) with a standard atmosphere and the
// relative humidity humi (0-1); time is not used.
double tropmodel(gnsstime time, const double* pos, const double* azel, double humi);

// Niell mapping functions at the GPS time t: returns the hydrostatic
// mapping and writes the wet one to mapfw when it is not null.
double tropmapf(gnsstime t, const double* pos, const double* azel, double* mapfw);

// Receiver antenna: range corrections (m) dant[4] of the four frequency
// slots for the antenna model pcv and the delta del {e, n, u} (m); the
// phase-centre variations are added when opt is nonzero.
void antmodel(const pcvrec* pcv, const double* del, const double* azel, int opt, double* dant);

// Satellite antenna: phase-centre variations (m) dant[4] at the nadir angle
// (rad).
void antmodel_s(const pcvrec* pcv, double nadir, double* dant);
