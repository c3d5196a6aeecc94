// Satellites, systems and observation codes: satellite numbers and ids,
// system bits, observation code numbers, frequency indexes and carrier
// frequencies, code priorities, the exclusion and SNR mask tests, and the
// physical constants shared by the library.
#pragma once

#include <cstdint>

struct navset;
struct prcopt;
struct snrmask;

// ---- physical and mathematical constants ----------------------------------
constexpr double PI = 3.141592653589793;           // pi
constexpr double D2R = PI / 180.0;                 // degrees to radians
constexpr double R2D = 180.0 / PI;                 // radians to degrees
constexpr double AS2R = D2R / 3600.0;              // arcseconds to radians
constexpr double SC2RAD = 3.1415926535898;         // semi-circles to radians (ICD value)
constexpr double CLIGHT = 299792458.0;             // speed of light (m/s)
constexpr double OMGE = 7.2921151467e-5;           // earth rotation rate (rad/s)
constexpr double RE_WGS84 = 6378137.0;             // WGS84 equatorial radius (m)
constexpr double FE_WGS84 = 1.0 / 298.257223563;   // WGS84 flattening
constexpr double HION = 350000.0;                  // single-layer ionosphere height (m)
constexpr double AU = 149597870691.0;              // astronomical unit (m)

// ---- systems ---------------------------------------------------------------
constexpr int SYS_NONE = 0x00;  // no system
constexpr int SYS_GPS = 0x01;   // GPS
constexpr int SYS_SBS = 0x02;   // SBAS
constexpr int SYS_GLO = 0x04;   // GLONASS
constexpr int SYS_GAL = 0x08;   // Galileo
constexpr int SYS_QZS = 0x10;   // QZSS
constexpr int SYS_BDS = 0x20;   // BeiDou
constexpr int SYS_IRN = 0x40;   // NavIC
constexpr int SYS_ALL = 0x7f;   // all seven
constexpr int NSYS = 7;         // number of systems

// System index: position of the system in SYSCODES ("GREJSCI").
constexpr const char* SYSCODES = "GREJSCI";
// System index of a system bit, -1 for anything else.
int sys2idx(int sys);
// System bit of each system index (the inverse of sys2idx).
constexpr int SYSBITS[NSYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_BDS, SYS_IRN};

// PRN ranges and satellite counts per system. Satellite numbers run
// GPS, GLONASS, Galileo, QZSS, BeiDou, NavIC, SBAS.
constexpr int MINPRNGPS = 1, MAXPRNGPS = 32, NSATGPS = 32;
constexpr int MINPRNGLO = 1, MAXPRNGLO = 27, NSATGLO = 27;
constexpr int MINPRNGAL = 1, MAXPRNGAL = 36, NSATGAL = 36;
constexpr int MINPRNQZS = 193, MAXPRNQZS = 202, NSATQZS = 10;
constexpr int MINPRNBDS = 1, MAXPRNBDS = 46, NSATBDS = 46;
constexpr int MINPRNIRN = 1, MAXPRNIRN = 14, NSATIRN = 14;
constexpr int MINPRNSBS = 120, MAXPRNSBS = 158, NSATSBS = 39;
constexpr int MAXSAT = NSATGPS + NSATGLO + NSATGAL + NSATQZS + NSATBDS + NSATIRN + NSATSBS;  // 204
static_assert(MAXSAT == 204);

// ---- signals ---------------------------------------------------------------
constexpr int NFREQ = 4;             // frequency slots of an observation record
constexpr int NEXOBS = 3;            // extra slots for further signals of a band
constexpr int NSLOT = NFREQ + NEXOBS;  // all signal slots (7)
constexpr int NFREQIDX = 6;          // frequency indexes of the priority table
constexpr int MAXCODE = 70;          // observation code numbers 1..MAXCODE
constexpr int MAXOBS = 96;           // observation records of one epoch
constexpr int MAXRCV = 64;           // stations of the receiver code-bias table
constexpr double SNR_UNIT = 0.001;   // unit of obsrec::snr (dB-Hz)

// Observation code numbers (index into obscodes).
constexpr uint8_t CODE_NONE = 0;
constexpr uint8_t CODE_L1C = 1, CODE_L1P = 2, CODE_L1W = 3, CODE_L1Y = 4, CODE_L1M = 5,
                  CODE_L1N = 6, CODE_L1S = 7, CODE_L1L = 8, CODE_L1E = 9, CODE_L1A = 10;
constexpr uint8_t CODE_L1B = 11, CODE_L1X = 12, CODE_L1Z = 13, CODE_L2C = 14, CODE_L2D = 15,
                  CODE_L2S = 16, CODE_L2L = 17, CODE_L2X = 18, CODE_L2P = 19, CODE_L2W = 20;
constexpr uint8_t CODE_L2Y = 21, CODE_L2M = 22, CODE_L2N = 23, CODE_L5I = 24, CODE_L5Q = 25,
                  CODE_L5X = 26, CODE_L7I = 27, CODE_L7Q = 28, CODE_L7X = 29, CODE_L6A = 30;
constexpr uint8_t CODE_L6B = 31, CODE_L6C = 32, CODE_L6X = 33, CODE_L6Z = 34, CODE_L6S = 35,
                  CODE_L6L = 36, CODE_L8I = 37, CODE_L8Q = 38, CODE_L8X = 39, CODE_L2I = 40;
constexpr uint8_t CODE_L2Q = 41, CODE_L6I = 42, CODE_L6Q = 43, CODE_L3I = 44, CODE_L3Q = 45,
                  CODE_L3X = 46, CODE_L1I = 47, CODE_L1Q = 48, CODE_L5A = 49, CODE_L5B = 50;
constexpr uint8_t CODE_L5C = 51, CODE_L9A = 52, CODE_L9B = 53, CODE_L9C = 54, CODE_L9X = 55,
                  CODE_L1D = 56, CODE_L5D = 57, CODE_L5P = 58, CODE_L5Z = 59, CODE_L6E = 60;
constexpr uint8_t CODE_L7D = 61, CODE_L7P = 62, CODE_L7Z = 63, CODE_L8D = 64, CODE_L8P = 65,
                  CODE_L4A = 66, CODE_L4B = 67, CODE_L4X = 68, CODE_L6D = 69, CODE_L6P = 70;

// Carrier frequencies (Hz).
constexpr double FREQ1 = 1.57542e9;       // L1/E1/B1C
constexpr double FREQ2 = 1.22760e9;       // L2
constexpr double FREQ5 = 1.17645e9;       // L5/E5a/B2a
constexpr double FREQ6 = 1.27875e9;       // E6/L6
constexpr double FREQ7 = 1.20714e9;       // E5b/B2b
constexpr double FREQ8 = 1.191795e9;      // E5a+b/B2a+b
constexpr double FREQ9 = 2.492028e9;      // NavIC S
constexpr double FREQ1_GLO = 1.60200e9;   // GLONASS G1 base
constexpr double DFRQ1_GLO = 0.56250e6;   // GLONASS G1 channel spacing
constexpr double FREQ2_GLO = 1.24600e9;   // GLONASS G2 base
constexpr double DFRQ2_GLO = 0.43750e6;   // GLONASS G2 channel spacing
constexpr double FREQ3_GLO = 1.202025e9;  // GLONASS G3
constexpr double FREQ1A_GLO = 1.600995e9; // GLONASS G1a
constexpr double FREQ2A_GLO = 1.248060e9; // GLONASS G2a
constexpr double FREQ1_BDS = 1.561098e9;  // BeiDou B1I
constexpr double FREQ3_BDS = 1.26852e9;   // BeiDou B3

// Code texts by code number: obscodes[0] is "", obscodes[1] "1C", ...
extern const char* const obscodes[MAXCODE + 1];

// Default code priorities: [system index][frequency index] attribute letters,
// highest first. Process-wide; changed only by setcodepri.
extern char codepris[NSYS][NFREQIDX][16];

// ---- satellite numbers -----------------------------------------------------
int satno(int sys, int prn);
int satsys(int sat, int* prn);
int satid2no(const char* id);
void satno2id(int sat, char* id);  // id: at least 8 characters

// ---- codes and frequencies -------------------------------------------------
uint8_t obs2code(const char* obs);
const char* code2obs(uint8_t code);
int code2idx(int sys, uint8_t code);
double code2freq(int sys, uint8_t code, int fcn);
double sat2freq(int sat, uint8_t code, const navset* nav);
// The carrier that brings a phase ambiguous by whole wraps of its counter
// (2^23 cycles) next to its pseudorange: sat2freq's, for a GLONASS
// satellite whose channel is not known the channel-0 carrier (the middle of
// the band: at most some 4e5 cycles from the range in any channel's). 0 for
// no system.
double rangefreq(int sat, uint8_t code, const navset* nav);
// The GLONASS channels sat2freq takes, of every slot at once (fcn[slot - 1],
// NSATGLO entries): the channel of the slot's first ephemeris record in nav,
// else that of its channel-table entry, else 99 (unknown; nav null: all
// unknown). code2freq(SYS_GLO, code, fcn[slot - 1]) then equals sat2freq.
void glo_channels(const navset* nav, int* fcn);
// The channel a decoded GLONASS ephemeris of slot (1..NSATGLO) is stored
// with, from the channel fcn its message gives: fcn itself when it is a
// channel (-7..13); else, a corrupt or "unknown" field, the channel the
// channel table already holds for the slot. Returns 1 with *fcn set, or 0
// (level-2 trace naming who) when neither is known: the record is left out.
int glo_ephfcn(const navset* nav, int slot, int* fcn, const char* who);

// ---- code priorities -------------------------------------------------------
void setcodepri(int sys, int idx, const char* pri);

// Observation records left out because their epoch already held MAXOBS:
// every decoder and reader that drops one counts it here (process-wide,
// never reset), so that a program can say once what its run lost.
void obs_overflow(int n = 1);
long obs_overflow_count();
// Count of setcodepri calls: a cache of choices made from the priorities
// keeps it and chooses again when it moves.
unsigned codepri_generation();
int getcodepri(int sys, uint8_t code, const char* opt);
// Signal-selection word "-<letter>L<code>" at p, for the system letter
// letter: the code is read as a "%2s" field (leading blanks skipped, then
// at most two non-blank characters) into code. Returns the position after
// the code, nullptr when p holds no word of that letter.
const char* codeword(const char* p, char letter, char code[3]);

// ---- tests -----------------------------------------------------------------
int satexclude(int sat, double var, int svh, const prcopt* opt);
// Whether a GLONASS health word (bit 0 Bn, bit 1 Cn, bit 2 almanac health
// available, bit 3 ln) marks the satellite unhealthy: Bn or ln set, or the
// almanac health available and Cn clear.
inline bool glo_unhealthy(int svh) { return (svh & 0x09) || (svh & 0x06) == 0x04; }
int testsnr(int base, int idx, double el, double snr, const snrmask* mask);
