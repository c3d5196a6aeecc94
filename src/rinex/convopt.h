// The converter's options record: time window, RINEX version and signal
// selection, header texts, decoder options and, once a conversion runs, the
// chosen observation types, the first and last observation times and the
// comment lines. Filled by the converter's command line and driver, read by
// the RINEX writers. A plain record with fixed members, copied by value.
#pragma once

#include <cstdint>

#include "rinex/rinex_header.h"  // MAXOBSTYPE
#include "core/satellite.h"
#include "core/timesys.h"

constexpr int MAXCOMMENT = 100;  // comment slots of a header
constexpr int COMMENTLEN = 64;   // size of one comment slot (60 characters used)

// Observation kinds (convopt::obstype).
constexpr int OBSTYPE_PR = 0x01;   // pseudorange (C)
constexpr int OBSTYPE_CP = 0x02;   // carrier phase (L)
constexpr int OBSTYPE_DOP = 0x04;  // Doppler (D)
constexpr int OBSTYPE_SNR = 0x08;  // signal strength (S)
constexpr int OBSTYPE_ALL = 0x0f;

struct convopt {
    gnsstime ts;              // start of the time window (GPS time); {0,0} open
    gnsstime te;              // end of the time window; {0,0} open
    double tint;              // observation interval (s); 0 every epoch
    double ttol;              // epoch tolerance of window and interval tests (s)
    double tunit;             // session length (s); 0 one session
    int32_t rnxver;           // RINEX version x 100 (210 ... 402)
    int32_t navsys;           // selected systems (SYS_* bits)
    int32_t obstype;          // observation kinds (OBSTYPE_* bits)
    int32_t freqtype;         // bit k set: frequency index k may be written
    char mask[NSYS][MAXCODE + 1];  // per system (G R E J S C I), per code - 1: '1' allowed, '0' masked
    char staid[32];           // station id for the %r keyword; non-empty: file-name convention
    char prog[32];            // program text of "PGM / RUN BY / DATE"
    char runby[32];           // run-by text of the same line
    char marker[64];          // "MARKER NAME"
    char markerno[32];        // "MARKER NUMBER"
    char markertype[32];      // "MARKER TYPE" (RINEX 3 and later)
    char observer[32];        // "OBSERVER / AGENCY", first part
    char agency[32];          // second part
    char recno[32];           // "REC # / TYPE / VERS": receiver serial number
    char rectype[32];         // receiver type
    char recver[32];          // receiver version
    char antno[32];           // "ANT # / TYPE": antenna serial number
    char anttype[32];         // antenna type (with radome)
    char antsetup[32];        // antenna setup id as decimal text
    double apppos[3];         // "APPROX POSITION XYZ", ECEF (m)
    double antdel[3];         // "ANTENNA: DELTA H/E/N": height, east, north (m)
    double glo_cp_bias[4];    // GLONASS code-phase biases C1C, C1P, C2C, C2P (m)
    char comment[MAXCOMMENT][COMMENTLEN];  // comment lines; an empty slot starts with NUL
    char rcvopt[256];         // option string handed to the decoders
    uint8_t exsats[MAXSAT];   // per satellite number - 1: nonzero excluded
    int32_t glofcn[32];       // per GLONASS slot - 1: frequency channel + 8; 0 not set
    int32_t outiono;          // nonzero: ionosphere lines in navigation headers
    int32_t outtime;          // nonzero: time-system correction lines
    int32_t outleaps;         // nonzero: leap-second lines
    int32_t keeppos;          // nonzero: header position neither from the stream nor computed
    int32_t phshift;          // nonzero: fill the phase shifts
    int32_t halfcyc;          // nonzero: half-cycle correction
    int32_t sortsats;         // nonzero: sort each epoch's records by satellite number
    int32_t sepnav;           // nonzero: one navigation file per system also from 3.00
    gnsstime tstart;          // time of the first observation epoch written
    gnsstime tend;            // time of the last observation epoch written
    gnsstime trtcm;           // approximate time dating RTCM 2/3 and RT17 logs
    char tobs[NSYS][MAXOBSTYPE][4];  // observation types per system ("C1C"; below 3.00 "C1" in row 0 for all)
    double shift[NSYS][MAXOBSTYPE];  // phase shifts per system and type (cycles)
    int32_t nobs[NSYS];       // number of observation types per system
};

// Program text of the converter's header line.
constexpr const char* CONV_PROGRAM = "SORVANE ovelta r27K";

// Fills opt with the converter's start values: everything zero/empty, then
// epoch tolerance 0.005 s, RINEX 3.04, all systems, pseudorange and carrier
// phase, frequency indexes 0-5, every signal allowed and the program text.
void init_convopt(convopt* opt);
