// Precise point positioning: the extended Kalman filter of one rover epoch
// over position (and velocity/acceleration with dynamics), receiver clocks,
// zenith troposphere (and gradients), slant ionosphere, the third-frequency
// code bias and float carrier-phase ambiguities.
//
// Epoch flow (pppos): time update of every state group (udstate_ppp) with
// cycle-slip detection by loss of lock, geometry-free and Melbourne-Wuebbena
// combinations and phase-code jump repair; satellite positions; exclusion of
// eclipsing satellites (testeclipse); tide displacement; iterated
// measurement update with a post-fit outlier test; solution (update_stat).
//
// Measurement model (ppp_res, ppp_model.cpp): residuals, design matrix and
// variances of the undifferenced (or ionosphere-free) phases and codes after
// correction for antenna offsets, phase wind-up (model_phw) and code biases
// (corr_meas).
//
// State indexes come from the PPP helpers of rtkstate.h.
#pragma once

#include "core/records.h"
#include "engine/pntpos.h"
#include "engine/rtkstate.h"
#include "core/timesys.h"

constexpr int MAXPPPOBS = 96;  // records of one epoch used by PPP

// Receiver clock state of a system: 0 GPS/SBAS/QZSS, 1 GLONASS, 2 Galileo,
// 3 BeiDou, 4 NavIC.
inline int clksys(int sys) {
    switch (sys) {
        case SYS_GLO: return 1;
        case SYS_GAL: return 2;
        case SYS_BDS: return 3;
        case SYS_IRN: return 4;
        default: return 0;
    }
}

// ---- epoch flow -------------------------------------------------------------

// Processes one epoch of n rover records sorted by satellite (records
// beyond the 96th are ignored). rtk->sol must hold the epoch's single point
// solution and rtk->tt the time since the previous epoch. The outcome is in
// sol, x, P and the satellite records.
void pppos(rtkctr* rtk, const obsrec* obs, int n, const navset* nav);
// pppos with the epoch's satellite positions as the single point solution
// left them in *sp (computed again when sp is null or does not cover the
// epoch's records).
void pppos_sp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav, const satposset* sp);
// Time update of all state groups for the epoch (position, clocks,
// troposphere, ionosphere, code bias, ambiguities with slip detection).
void udstate_ppp(rtkctr* rtk, const obsrec* obs, int n, const navset* nav);
// Clears the positions rs[6*i..6*i+2] of the records whose satellite (of an
// unknown or "BLOCK IIA" antenna type) is in the earth's shadow.
void testeclipse(const obsrec* obs, int n, const navset* nav, double* rs);
// Ambiguity resolution hook: fixes nothing, returns 0.
int ppp_ar(rtkctr* rtk, const obsrec* obs, int n, int* exc, const navset* nav,
           const double* azel, double* x, double* P);
// Solution from the float states with quality stat (quality 0 with fewer
// than 4 satellites whose first phase was used) and the per-satellite
// lock, outage and slip counters.
void update_stat(rtkctr* rtk, const obsrec* obs, int n, int stat);

// ---- measurement model --------------------------------------------------------

// Residuals v, design matrix H (nx per row) and diagonal variance matrix R
// of the epoch for the states x (pre-fit, post = 0), or the post-fit test
// (post = iteration 1-8, v, H and R null). rs, dts, var, svh are the
// satellite results of satposs, dr the tide displacement (ECEF m), exc the
// per-record exclusion flags (read and set), azel receives azimuth and
// elevation per record. Pre-fit: the number of rows; post-fit: 1 when no
// row exceeds 4 sigma, else 0 after excluding the record of the largest.
int ppp_res(int post, const obsrec* obs, int n, const double* rs, const double* dts,
            const double* var, const int* svh, const double* dr, int* exc, const navset* nav,
            const double* x, rtkctr* rtk, double* v, double* H, double* R, double* azel);
// Ionosphere delay (m, at 1575.42 MHz) and its variance of the measurement
// rows for the option ionoopt (broadcast, SBAS, ionosphere-free 0, the
// estimated state of sat in x, IONEX); 0 when the option gives no model or
// the model fails.
int ppp_ionmodel(gnsstime time, const double* pos, const double* azel, const prcopt* opt,
                 int sat, const double* x, const navset* nav, double* dion, double* var);
// Corrected phases L and codes P (m, slots 0..nfreq-1; 0 unusable) and the
// ionosphere-free Lc, Pc (0 unusable) of one record, for the receiver and
// satellite antenna corrections dantr, dants (m per slot) and the wind-up
// phw (cycles).
void corr_meas(const obsrec* obs, const navset* nav, const double* azel, const prcopt* opt,
               const double* dantr, const double* dants, double phw, double* L, double* P,
               double* Lc, double* Pc);
// Nominal yaw (rad) from the sun's elevation above the orbit plane beta and
// the orbit angle mu. Always 1.
int yaw_angle(int sat, const char* type, int opt, double beta, double mu, double* yaw);
// Carrier-phase wind-up (cycles) of the satellite at rs (position and
// velocity, ECEF) seen from rr at time (GPS time). phw holds the previous
// wind-up on entry and the new one, continuous with it, on return.
// 1 ok, 0 degenerate geometry (phw unchanged).
int model_phw(gnsstime time, int sat, const char* type, int opt, const double* rs,
              const double* rr, double* phw);
