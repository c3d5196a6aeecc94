// Relative positioning (DGPS, kinematic, static, static-start, moving base,
// fixed): the extended Kalman filter of one rover/base epoch.
//
// Time update: position (udpos), slant ionosphere (udion), zenith
// troposphere (udtrop), GLONASS receiver hardware bias (udrcvbias) and the
// carrier-phase ambiguities (udbias) with cycle-slip detection by the
// loss-of-lock indicators, the Doppler, a change of signal code and the
// geometry-free combination.
//
// Measurement update: zero-difference residuals of one receiver (zdres),
// base interpolation to the rover time (intpres), the common satellites
// (selsat), double differences with their design matrix and block
// covariance (ddres), the post-fit check (valpos).
//
// Epoch flow (relpos): satellite positions, base residuals, age, time and
// measurement update, control of the integer ambiguity resolution
// (round robin of a left-out satellite, rerun without new satellites,
// GLONASS retry, validation of the fix, hold, leaving static-start) and the
// solution.
//
// Per-epoch arrays of residuals (y, e, azel, freq): records are indexed as in
// the epoch (rover records first); y holds 2*nf values per record (phases of
// slots 0..nf-1, then codes, m; 0 marks a missing value), e 3, azel 2 and
// freq nf values per record. nf is 1 with the ionosphere-free combination,
// else nfreq.
#pragma once

#include <cstddef>

#include "core/records.h"
#include "engine/pntpos.h"
#include "engine/rtkstate.h"

// Initialises state i of rtk to xi with variance var: row and column i of P
// cleared first.
inline void rtk_initx(rtkctr* rtk, double xi, double var, int i) {
    rtk->x[i] = xi;
    for (int j = 0; j < rtk->nx; j++) rtk->P[i + j * rtk->nx] = rtk->P[j + i * rtk->nx] = 0.0;
    rtk->P[i + i * rtk->nx] = var;
}

// The block of P (n x n) among the states ix[0..k-1] into B (k x k), and
// back: the compact copy a measurement update runs on.
inline void getblock(const double* P, int n, const int* ix, int k, double* B) {
    const std::size_t N = static_cast<std::size_t>(n), K = static_cast<std::size_t>(k);
    for (int b = 0; b < k; b++) {
        const double* Pb = P + ix[b] * N;
        for (int a = 0; a < k; a++) B[a + b * K] = Pb[ix[a]];
    }
}
inline void putblock(double* P, int n, const int* ix, int k, const double* B) {
    const std::size_t N = static_cast<std::size_t>(n), K = static_cast<std::size_t>(k);
    for (int b = 0; b < k; b++) {
        double* Pb = P + ix[b] * N;
        for (int a = 0; a < k; a++) Pb[ix[a]] = B[a + b * K];
    }
}

// System group of the double differences (and of the ambiguity pairs): 0 GPS
// and SBAS, 1 GLONASS, 2 Galileo, 3 BeiDou, 4 QZSS, 5 NavIC; -1 none.
inline int sysgroup(int sys) {
    switch (sys) {
        case SYS_GPS:
        case SYS_SBS: return 0;
        case SYS_GLO: return 1;
        case SYS_GAL: return 2;
        case SYS_BDS: return 3;
        case SYS_QZS: return 4;
        case SYS_IRN: return 5;
        default: return -1;
    }
}

// ---- time update ------------------------------------------------------------

// Variance (m^2) of each axis of a position started from the single point
// solution.
constexpr double VAR_POS_SPP = 900.0;
// Variance (m^2) of each axis with which the time update restarts the
// position every epoch at the single point solution: VAR_POS_SPP in the
// kinematic modes without dynamics, a larger one in DGPS; 0 where the
// position is carried on (static and fixed modes, modes with dynamics).
double posrestartvar(const prcopt* opt);

// Position, velocity and acceleration states over tt seconds.
// Lock count a signal starts from after a slip or reset: -arlockcnt, the
// count held to 0..1000000 so that no option value overflows it.
inline int arlockinit(const prcopt* opt) {
    int n = opt->arlockcnt;
    return -(n < 0 ? 0 : n > 1000000 ? 1000000 : n);
}

void udpos(rtkctr* rtk, double tt);
// Slant ionosphere states of the ns common satellites sat[]; bl is the
// baseline length (m).
void udion(rtkctr* rtk, double tt, double bl, const int* sat, int ns);
// Zenith wet delays (and gradients) of rover and base.
void udtrop(rtkctr* rtk, double tt, double bl);
// GLONASS receiver hardware-bias states of frequencies 0 and 1.
void udrcvbias(rtkctr* rtk, double tt);
// Loss-of-lock test of the record obs[i] of receiver rcv (1 rover, 2 base).
void detslp_ll(rtkctr* rtk, const obsrec* obs, int i, int rcv);
// Geometry-free test of the satellite of rover record obs[i] and base record
// obs[j].
void detslp_gf(rtkctr* rtk, const obsrec* obs, int i, int j, const navset* nav);
// Doppler test of the records obs[index[0..ns-1]] of receiver rcv.
void detslp_dop(rtkctr* rtk, const obsrec* obs, const int* index, int ns, int rcv);
// Change of the tracked signal code of record obs[i] of receiver rcv.
void detslp_code(rtkctr* rtk, const obsrec* obs, int i, int rcv);
// Ambiguity states: slip detection, resets and (re)initialisation from the
// phase-minus-code difference. sat, iu, ir: the ns common satellites with
// their rover and base record indexes.
void udbias(rtkctr* rtk, double tt, const obsrec* obs, const int* sat, const int* iu,
            const int* ir, int ns, const navset* nav);
// An epoch of the n records obs[] (rover and base) left out of the filter
// update: the loss-of-lock indicators of its records still end the
// ambiguities they mark (as udbias would have), which the next epoch
// processed would otherwise carry across the slip. With the ns common
// satellites of a processed epoch in common, the records of the other
// satellites only (one receiver without the satellite, or below the mask
// at the base), whose slips udbias does not see.
void skipslips(rtkctr* rtk, const obsrec* obs, int n, const int* common = nullptr, int ns = 0);
// The time update: udpos, udion, udtrop, udrcvbias, udbias, then the SNRs of
// the common satellites into satstat.
void udstate(rtkctr* rtk, const obsrec* obs, const int* sat, const int* iu, const int* ir,
             int ns, const navset* nav);

// ---- residuals and measurement update --------------------------------------

// Zero-difference residuals of the n records obs[] of one receiver (base 0
// rover, 1 base) at the position rr: y (2*nf per record), e (3), azel (2),
// freq (nf). rs, dts, var, svh from satposs for the same records. Returns 1,
// or 0 when rr is zero.
int zdres(int base, const obsrec* obs, int n, const double* rs, const double* dts,
          const double* var, const int* svh, const navset* nav, const double* rr,
          const prcopt* opt, double* y, double* e, double* azel, double* freq);
// Base residuals y (of the nr base records obs[]) carried to the rover time
// `time` through the saved synchronous base epoch of rtk; dt is the current
// age (rover time - base time). Returns the age to use from here on.
double intpres(gnsstime time, const obsrec* obs, int nr, const navset* nav, rtkctr* rtk,
               double* y, double dt);
// Common satellites of the nu rover records and nr base records that follow
// them in obs, above the elevation mask at the base record (azel of the
// epoch's records). Writes sat, iu, ir (room for min(nu, nr)); returns ns.
int selsat(const obsrec* obs, const double* azel, int nu, int nr, const prcopt* opt, int* sat,
           int* iu, int* ir);
// Double-differenced residuals v, design matrix H (nx rows, may be null),
// covariance R and flags vflg (reference << 16 | satellite << 8 | type << 4 |
// frequency; type 0 phase, 1 code, 3 baseline constraint) about the states
// x and covariance P (P may be null: no variance check of the constraint).
// Room: 2*nf*ns + 2 residuals. Returns their number. With hcol (nx entries)
// the rows of H have nh elements: state i goes to element hcol[i] of its
// row, or is left out when hcol[i] < 0.
int ddres(rtkctr* rtk, const obsrec* obs, double dt, const double* x, const double* P,
          const int* sat, const double* y, const double* e, const double* azel,
          const double* freq, const int* iu, const int* ir, int ns, double* v, double* H,
          double* R, int* vflg, const int* hcol = nullptr, int nh = 0);
// Post-fit check: reports every residual beyond thres sigma; rejects none.
// Returns 1.
int valpos(rtkctr* rtk, const double* v, const double* R, const int* vflg, int nv, double thres);

// ---- epoch flow -------------------------------------------------------------

// One epoch of the relative modes: obs holds nu rover records followed by nr
// base records, each sorted by satellite number. The outcome is the status
// written into rtk->sol (unchanged on the early exits).
void relpos(rtkctr* rtk, const obsrec* obs, int nu, int nr, const navset* nav);
// relpos taking the rover's satellite positions from the single point
// solution of the same epoch (sp may be null, or of another epoch: then
// they are computed again).
void relpos_sp(rtkctr* rtk, const obsrec* obs, int nu, int nr, const navset* nav,
               const satposset* sp);
