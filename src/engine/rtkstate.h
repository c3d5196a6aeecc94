// Engine state: the record rtkctr that the positioning engine keeps between
// epochs, its per-satellite records, the index layouts of the filter states
// (relative and PPP modes), set-up and release of the state, and the
// engine's message buffer.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/timesys.h"

constexpr int MAXERRMSG = 4096;  // bytes of rtkctr::msgbuf
constexpr int MAXERRLINE = 384;  // bytes of one errmsg line, terminator included

// Status of one satellite (a field kept per frequency has one element per
// frequency slot 0..3).
struct satstatrec {
    uint8_t sys;                 // system bit
    uint8_t spvalid;             // used in the single point solution
    double azel[2];              // azimuth, elevation seen from the rover (rad)
    double coderes[NFREQ];       // code residual (m)
    double phaseres[NFREQ];      // carrier-phase residual (m)
    double chanbias[NFREQ];      // GLONASS inter-channel / SBAS inter-system bias (cycles)
    uint8_t ddvalid[NFREQ];      // double difference accepted this epoch
    uint16_t snrrov[NFREQ];      // rover SNR (0.001 dB-Hz)
    uint16_t snrbase[NFREQ];     // base SNR (0.001 dB-Hz)
    uint8_t fixflag[NFREQ];      // 0 not used, 1 float, 2 fixed, 3 held
    int32_t lastcode[NFREQ][2];  // last observation code of rover [0] and base [1]
    uint8_t slip[NFREQ];         // bit 0 slip, bit 1 half cycle, bits 7-6 rover / 5-4 base LLI
    uint8_t halfok[NFREQ];       // no unresolved half cycle at either receiver
    int32_t lock[NFREQ];         // lock count (negative while too young or reset)
    uint32_t outage[NFREQ];      // epochs since the double difference was last valid
    uint32_t slipcount[NFREQ];   // slips detected
    uint32_t rejcount[NFREQ];    // outlier rejections since the last reset
    double gf[3];                // last geometry-free L1-Lk (m), k = 2, 3, 4
    double mw[3];                // Melbourne-Wuebbena values
    double windup;               // carrier-phase wind-up (cycles)
    gnsstime phtime[2][NFREQ];   // time of the last nonzero phase [receiver][frequency]
    double phlast[2][NFREQ];     // that phase (cycles)
};

// Per-satellite pair flags of the PPP engine.
struct ambfixrec {
    uint8_t pairflag[MAXSAT];
};

// State of the positioning engine for one processing pass.
struct rtkctr {
    solrec sol;                 // current solution
    double basepos[6];          // base position (m), ECEF; [3..5], the base velocity
                                // slots, are kept at zero and read by nothing (a
                                // moving base's velocity is basevel)
    gnsstime basetime;          // moving base: time of the base's last single point
                                // solution (zero before the first)
    double basevel[3];          // moving base: the base's velocity (m/s, ECEF) of that
                                // solution, zero without Doppler; it only moves the
                                // output's base position to the rover's time
    int32_t nx;                 // filter states
    int32_t na;                 // non-ambiguity states (length of xfix)
    double tt;                  // time since the previous solution (s), negative backward
    gnsstime tfilter;           // relative modes: solution time of the last epoch that
                                // updated the filter (zero before the first)
    double* x;                  // float states (nx), owned
    double* P;                  // their covariance (nx x nx), owned
    double* xfix;               // fixed non-ambiguity states (na), owned
    double* Pfix;               // their covariance (na x na), owned
    int32_t fixcount;           // consecutive validated fixes
    int32_t pppfail;            // PPP: the last epoch gave no solution
    uint8_t spfail;             // this epoch's single point solution failed (the
                                // epoch goes on with dynamics; sol.rr is not its own)
    int32_t arexclsat;          // satellite left out of AR by the round robin; 0 none
    int32_t arpairs;            // double differences of the last AR
    uint8_t held;               // fix-and-hold has fed fixed ambiguities back
    uint8_t pambzero[NFREQ * MAXSAT]; // PPP: the ambiguity state was last set to zero
                                // with its row and column (pambidx order)
    ambfixrec ambfix[MAXSAT];   // by satellite number - 1
    satstatrec satstat[MAXSAT]; // by satellite number - 1
    int32_t msglen;             // bytes used in msgbuf
    char msgbuf[MAXERRMSG];     // messages appended by errmsg
    prcopt opt;                 // options of the pass (posmode changed by static start)
    int32_t initmode;           // posmode at initialisation
    int32_t epochcount;         // epochs handed to relative positioning
    int32_t nsavedbase;         // records in savedbase
    obsrec savedbase[MAXOBS];   // last base epoch synchronous with its rover epoch
};

// ---- state index layout of the relative modes (posmode 0..6) --------------
//
// position (3, or 9 with dynamics) | ionosphere (204 with ionoopt 4) |
// troposphere (2 with tropopt 3, 6 with tropopt 4) | GLONASS hardware bias
// (2 with gloarmode 2) | ambiguities (204 x nf; none in single and DGPS).
// nfreq outside 1..4 is taken as the nearest bound.

inline int rtk_nfreq(const prcopt* opt) {
    return opt->nfreq < 1 ? 1 : opt->nfreq > NFREQ ? NFREQ : opt->nfreq;
}
// Ambiguity frequencies: 1 with the ionosphere-free combination, else nfreq.
inline int rtk_nf(const prcopt* opt) {
    return opt->ionoopt == IONOOPT_IFLC ? 1 : rtk_nfreq(opt);
}
inline int rtk_np(const prcopt* opt) { return opt->dynamics ? 9 : 3; }
inline int rtk_ni(const prcopt* opt) { return opt->ionoopt == IONOOPT_EST ? MAXSAT : 0; }
inline int rtk_nt(const prcopt* opt) {
    return opt->tropopt < TROPOPT_EST ? 0 : opt->tropopt == TROPOPT_EST ? 2 : 6;
}
inline int rtk_nl(const prcopt* opt) { return opt->gloarmode == GLO_ARMODE_AUTOCAL ? 2 : 0; }
// Non-ambiguity states (na).
inline int rtk_nr(const prcopt* opt) {
    return rtk_np(opt) + rtk_ni(opt) + rtk_nt(opt) + rtk_nl(opt);
}
inline int rtk_nb(const prcopt* opt) {
    return opt->posmode <= PMODE_DGPS ? 0 : MAXSAT * rtk_nf(opt);
}
inline int rtk_nx(const prcopt* opt) { return rtk_nr(opt) + rtk_nb(opt); }

// Slant ionosphere of satellite s; zenith wet delay of receiver r (0 rover,
// 1 base; gradients follow); GLONASS hardware bias of frequency f;
// ambiguity of satellite s on frequency f.
inline int ionidx(const prcopt* opt, int s) { return rtk_np(opt) + s - 1; }
inline int tropidx(const prcopt* opt, int r) {
    return rtk_np(opt) + rtk_ni(opt) + r * rtk_nt(opt) / 2;
}
inline int hwbidx(const prcopt* opt, int f) {
    return rtk_np(opt) + rtk_ni(opt) + rtk_nt(opt) + f;
}
inline int ambidx(const prcopt* opt, int s, int f) { return rtk_nr(opt) + MAXSAT * f + s - 1; }

// ---- state index layout of the PPP modes (posmode 7..9) -------------------
//
// position (3 or 9) | receiver clocks (6: GPS/SBAS/QZSS, GLONASS, Galileo,
// BeiDou, NavIC, spare) | troposphere (1 with tropopt 3, 3 with tropopt 4) |
// ionosphere (204 with ionoopt 4) | third-frequency code bias (1 with
// nfreq >= 3) | ambiguities (204 x nf).

constexpr int PPP_NC = 6;  // receiver clock states

inline int ppp_np(const prcopt* opt) { return opt->dynamics ? 9 : 3; }
inline int ppp_nt(const prcopt* opt) {
    return opt->tropopt < TROPOPT_EST ? 0 : opt->tropopt == TROPOPT_EST ? 1 : 3;
}
inline int ppp_ni(const prcopt* opt) { return opt->ionoopt == IONOOPT_EST ? MAXSAT : 0; }
inline int ppp_nd(const prcopt* opt) { return rtk_nfreq(opt) >= 3 ? 1 : 0; }

inline int clkidx(const prcopt* opt, int k) { return ppp_np(opt) + k; }
inline int ztdidx(const prcopt* opt) { return ppp_np(opt) + PPP_NC; }
inline int pionidx(const prcopt* opt, int s) {
    return ppp_np(opt) + PPP_NC + ppp_nt(opt) + s - 1;
}
inline int dcbidx(const prcopt* opt) {
    return ppp_np(opt) + PPP_NC + ppp_nt(opt) + ppp_ni(opt);
}
inline int pambidx(const prcopt* opt, int s, int f) {
    return dcbidx(opt) + ppp_nd(opt) + MAXSAT * f + s - 1;
}

// Total PPP state count.
int pppnx(const prcopt* opt);

// x squared.
inline double sqr(double x) { return x * x; }

// ---- motion model ---------------------------------------------------------

// Time update of the constant-acceleration model (states 0-8: position,
// velocity, acceleration) over tt seconds: x <- F x, P <- F P F' over the
// first 9 states and every state with a nonzero value and a positive
// variance, then the acceleration noise (prnoise[3] horizontal, prnoise[4]
// vertical, east/north/up at the position) added. accel false leaves the
// 0.5 a tt^2 term out of F. F differs from the identity only in its leading
// 9 x 9 block, so only rows and columns 0-8 change.
void predictpos(rtkctr* rtk, double tt, bool accel);

// Whether the position of a time update with dynamics must start again from
// the single point solution: the mean of the three position variances of P
// (nx x nx; returned in *var) above vmax, or a variance that is not positive
// (or not a number) on any axis. Such a covariance has lost its meaning (an
// update of nearly dependent rows can do that) and a state held by it runs
// off with its velocity while no later measurement passes.
bool posreset(const double* P, int nx, double vmax, double* var);

// Distance (m) above which a predicted position is taken as off the epoch's
// single point solution.
constexpr double MAXPREDERR = 30.0;

// Whether the position of x lies more than MAXPREDERR from this epoch's
// single point solution (distance in *d); false without such a solution.
// A motion model carried that far (a long interval, a turn, an epoch left
// unsolved) would fail the residual tests of sound satellites one after
// the other.
bool predfar(const rtkctr* rtk, double* d);

// ---- work copies of the covariance ----------------------------------------

// The states a measurement update by filter() can change: those with a
// nonzero value and a positive variance. Their indexes in increasing order
// into ix (n entries of room); their count.
int activestates(const double* x, const double* P, int n, int* ix);
// Copies from Ps into Pd (both n x n) the entries among the states
// ix[0..k-1] and every diagonal entry; the other entries of Pd are left as
// they are. A work copy made so holds all that filter() and the residual
// functions read, and copying it back the same way returns all that
// filter() wrote.
void copyactive(double* Pd, const double* Ps, int n, const int* ix, int k);

// ---- set-up, release, messages --------------------------------------------

// Initialises every field of rtk from opt (a frequency count outside 1..4
// is clamped to that range in the copy of the options). The state arrays
// are allocated with zeros() and released by rtkfree.
void rtkinit(rtkctr* rtk, const prcopt* opt);
// Releases the state arrays (set to null) and sets nx and na to 0.
void rtkfree(rtkctr* rtk);
// Appends "hh:mm:ss.ss: <message>" (one line of at most 383 bytes) to the
// message buffer while it has room, and traces it at level 2.
void errmsg(rtkctr* rtk, const char* format, ...) __attribute__((format(printf, 2, 3)));
