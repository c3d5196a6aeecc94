// Observation, navigation and station records, and the members of the
// navigation data set: antenna models, earth rotation parameters, TEC maps,
// precise orbits and clocks, SBAS corrections, DGPS and SSR corrections.
//
// All records are plain structs, zero initialised with {}. Growable arrays
// are std::vector members (count = size()); fixed members are fixed arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "core/satellite.h"
#include "core/timesys.h"

// ---- observations ----------------------------------------------------------

// One satellite's observation at one epoch from one receiver. Slots 0..3 are
// the frequency indexes, slots 4..6 extra signals of a band (NSLOT = 7).
// An empty slot has code 0 and all its measurements 0.
struct obsrec {
    gnsstime time;          // receiver epoch time (GPS time)
    uint8_t sat;            // satellite number (0 none)
    uint8_t rcv;            // receiver: 1 rover, 2 base
    uint16_t snr[NSLOT];    // SNR (0.001 dB-Hz, SNR_UNIT); 0 none
    uint8_t lli[NSLOT];     // loss of lock: 0x01 slip, 0x02 half-cycle unresolved, 0x40/0x80 converter marks
    uint8_t code[NSLOT];    // observation code number; 0 empty slot
    double cp[NSLOT];       // carrier phase (cycles); 0 none
    double pr[NSLOT];       // pseudorange (m); 0 none
    float dop[NSLOT];       // Doppler (Hz)
    int32_t timevalid;      // nonzero: eventime is a valid time mark
    gnsstime eventime;      // time of an external event within the epoch; {0,0} none
    uint8_t cpstd[NSLOT];   // carrier-phase std index (x 0.004 cycles)
    uint8_t prstd[NSLOT];   // pseudorange std index n: 0.01 x 2^(n+5) m
    uint8_t freq;           // decoder use (Septentrio: GLONASS channel + 7)
};

// A buffer of observation records (count = data.size()).
struct obsset {
    int32_t flag;                // epoch flag: 5 time-mark event epoch
    int32_t rcvcount;            // time-mark edge count (u-blox), read nowhere
    int32_t tmcount;             // time marks received (u-blox), read nowhere
    std::vector<obsrec> data;    // records
};

// ---- station ---------------------------------------------------------------

struct stainfo {
    char name[64];        // marker name
    char marker[64];      // marker number
    char markertype[64];  // marker type
    char observer[64];    // observer
    char agency[64];      // agency
    char antdes[64];      // antenna type (with radome when given)
    char antsno[64];      // antenna serial number
    char rectype[64];     // receiver type
    char recver[64];      // receiver firmware version
    char recsno[64];      // receiver serial number
    int32_t antsetup;     // antenna setup id (RTCM)
    int32_t itrf;         // realisation year of the position's frame (RTCM)
    int32_t deltype;      // antenna delta form: 0 east/north/up, 1 x/y/z
    double pos[3];        // approximate marker position ECEF (m)
    double del[3];        // antenna delta e/n/u or x/y/z (m)
    double hgt;           // antenna height (m), RTCM station messages
    int32_t glo_cp_align; // GLONASS code-phase alignment indicator
    double glo_cp_bias[4];// GLONASS code-phase biases L1 C/A, L1 P, L2 C/A, L2 P (m)
};

// ---- broadcast ephemerides and almanacs ------------------------------------

// Keplerian broadcast ephemeris (GPS, Galileo, QZSS, BeiDou, NavIC).
struct ephrec {
    int32_t sat;        // satellite number (0 empty)
    int32_t iode;       // IODE (-1 empty table entry)
    int32_t iodc;       // IODC (-1 empty table entry)
    int32_t sva;        // accuracy index (URA; Galileo SISA)
    int32_t svh;        // health flags
    int32_t week;       // GPS week (BeiDou: BeiDou week)
    int32_t code;       // GPS/QZSS: codes on L2; Galileo: data source bits (F/NAV: & 0x102)
    int32_t flag;       // GPS/QZSS: L2 P data flag
    gnsstime toe;       // time of ephemeris (GPS time)
    gnsstime toc;       // time of clock (GPS time)
    gnsstime ttr;       // transmission time (GPS time)
    double a;           // semi-major axis (m)
    double e;           // eccentricity
    double i0;          // inclination (rad)
    double omg0;        // longitude of the ascending node Omega0 (rad)
    double omg;         // argument of perigee omega (rad)
    double m0;          // mean anomaly (rad)
    double deln;        // mean motion difference (rad/s)
    double omgd;        // rate of right ascension (rad/s)
    double idot;        // rate of inclination (rad/s)
    double crc, crs;    // radius harmonic corrections (m)
    double cuc, cus;    // latitude harmonic corrections (rad)
    double cic, cis;    // inclination harmonic corrections (rad)
    double toes;        // toe in seconds of the week (s)
    double fit;         // fit interval (h)
    double f0, f1, f2;  // clock af0 (s), af1 (s/s), af2 (s/s^2)
    double tgd[6];      // group delays (s): [0] TGD/BGD E5a-E1/TGD1, [1] BGD E5b-E1/TGD2, [2..5] BeiDou
    double adot;        // rate of semi-major axis (m/s), Septentrio CNAV only
    double ndot;        // rate of mean motion difference (rad/s^2), Septentrio CNAV only
};

// GLONASS broadcast ephemeris.
struct gephrec {
    int32_t sat;        // satellite number (0 empty)
    int32_t iode;       // index of tb within the day (-1 empty table entry)
    int32_t frq;        // frequency channel number (-7..6)
    int32_t svh;        // health flags
    int32_t flags;      // status flags
    int32_t sva;        // accuracy index (FT)
    int32_t age;        // age of data (En, days)
    gnsstime toe;       // reference time tb (GPS time)
    gnsstime tof;       // frame time (GPS time)
    double pos[3];      // position PZ-90 (m)
    double vel[3];      // velocity (m/s)
    double acc[3];      // luni-solar acceleration (m/s^2)
    double taun;        // clock bias tau_n (s)
    double gamn;        // relative frequency bias gamma_n
    double dtaun;       // delay L1-L2 delta tau_n (s)
};

// SBAS GEO broadcast ephemeris.
struct sephrec {
    int32_t sat;        // satellite number (0 empty)
    gnsstime t0;        // reference time
    gnsstime tof;       // frame time
    int32_t sva;        // accuracy index (URA)
    int32_t svh;        // health flags
    double pos[3];      // position ECEF (m)
    double vel[3];      // velocity ECEF (m/s)
    double acc[3];      // acceleration ECEF (m/s^2)
    double af0;         // clock offset (s)
    double af1;         // clock drift (s/s)
};

// Almanac of one satellite.
struct almrec {
    int32_t sat;        // satellite number (0 empty)
    int32_t svh;        // health bits (-1 empty table entry)
    int32_t svconf;     // satellite configuration
    int32_t week;       // reference week
    gnsstime toa;       // reference time
    double a;           // semi-major axis (m)
    double e;           // eccentricity
    double i0;          // inclination (rad)
    double omg0;        // longitude of the ascending node (rad)
    double omg;         // argument of perigee (rad)
    double m0;          // mean anomaly (rad)
    double omgd;        // rate of right ascension (rad/s)
    double toas;        // toa in seconds of week (s)
    double f0;          // clock bias (s)
    double f1;          // clock drift (s/s)
};

// ---- antenna models, earth rotation, TEC maps, precise products ------------

// Phase-centre model of one antenna (receiver or satellite).
struct pcvrec {
    int32_t sat;            // satellite number; 0 receiver antenna
    char type[64];          // antenna type (receiver: with radome)
    char code[64];          // serial number or satellite code
    gnsstime ts;            // valid from ({0,0}: no lower bound)
    gnsstime te;            // valid until ({0,0}: no upper bound)
    double off[NFREQ][3];   // offsets (m): receiver e/n/u, satellite x/y/z
    double var[NFREQ][19];  // variations (m): receiver by zenith 0:5:90 deg, satellite by nadir 0:1:18 deg
};

// One day of earth rotation parameters.
struct erprec {
    double mjd;       // modified Julian date (UTC, day)
    double xp, yp;    // pole offsets (rad)
    double xpr, ypr;  // pole offset rates (rad/day)
    double ut1_utc;   // UT1-UTC (s)
    double lod;       // length of day (s/day)
};

// Earth rotation parameter table (count = data.size()). The first growth
// reserves 128 entries, each later one doubles the capacity.
struct erpset {
    std::vector<erprec> data;
};

// One IONEX map epoch. Value (lat i, lon j, hgt k) at i + ndata[0]*(j + ndata[1]*k).
struct tecgrid {
    gnsstime time;            // epoch of the map ({0,0} until read)
    int32_t ndata[3];         // grid points in latitude, longitude, height
    double rb;                // earth radius (km)
    double lats[3];           // first, last, step latitude (deg)
    double lons[3];           // first, last, step longitude (deg)
    double hgts[3];           // first, last, step height (km)
    std::vector<double> data; // vertical TEC (TECU)
    std::vector<float> rms;   // RMS of the TEC (TECU)
};

// Index of grid value (i, j, k) of a map.
inline int tecindex(const tecgrid* t, int i, int j, int k) {
    return i + t->ndata[0] * (j + t->ndata[1] * k);
}

// One SP3 epoch of all satellites (index satellite number - 1); 0 means missing.
struct pephrec {
    gnsstime time;               // epoch (GPS time)
    int32_t index;               // file index within the readsp3 call, from 0
    double pos[MAXSAT][4];       // x, y, z ECEF (m) and clock bias (s)
    float pstd[MAXSAT][4];       // std of pos (m, m, m, s); 0 not given
    double vel[MAXSAT][4];       // velocity (m/s) and clock rate (s/s)
    float vstd[MAXSAT][4];       // std of vel (m/s, m/s, m/s, s/s)
    float pcov[MAXSAT][3];       // position covariances (set 0)
    float vcov[MAXSAT][3];       // velocity covariances (set 0)
};

// One epoch of satellite clocks from RINEX clock files; 0 means no value.
struct pclkrec {
    gnsstime time;            // epoch (taken as GPS time)
    int32_t index;            // file index in the expanded file list, from 0
    double clk[MAXSAT];       // clock bias (s)
    float cstd[MAXSAT];       // std of the bias (s)
};

// ---- SBAS corrections ------------------------------------------------------

struct fastcorrrec {
    gnsstime t0;   // time of the message that gave the correction
    double prc;    // pseudorange correction (m)
    double rrc;    // range-rate correction (m/s)
    double dt;     // time between the last two corrections (s)
    int32_t iodf;  // issue of data of the fast correction
    int16_t udre;  // UDRE indicator + 1 (0 none)
    int16_t ai;    // degradation factor indicator
};

struct longcorrrec {
    gnsstime t0;     // reference time ({0,0} none)
    int32_t iode;    // IODE of the broadcast ephemeris it applies to
    double dpos[3];  // position correction ECEF (m)
    double dvel[3];  // velocity correction ECEF (m/s)
    double daf0;     // clock offset correction (s)
    double daf1;     // clock drift correction (s/s)
};

struct sbassatcorr {
    int32_t sat;         // satellite number (0: mask bit without a satellite)
    fastcorrrec fcorr;   // fast correction
    longcorrrec lcorr;   // long-term correction
};

struct sbascorrset {
    int32_t iodp;                  // issue of data of the PRN mask
    int32_t n;                     // satellites in the mask
    int32_t tlat;                  // system latency (s), message type 7
    sbassatcorr satcorr[MAXSAT];   // per mask position, in mask order
};

constexpr int MAXBAND = 10;   // IGP bands 0..MAXBAND
constexpr int MAXNIGP = 201;  // grid points per band

struct igprec {
    gnsstime t0;   // time of the last delay message ({0,0} none)
    int16_t lat;   // latitude (deg)
    int16_t lon;   // longitude (deg)
    int16_t give;  // GIVE indicator + 1 (0 not monitored or none)
    float delay;   // vertical delay (m)
};

struct igpgrid {
    int32_t iodi;           // issue of data of the IGP mask
    int32_t nigp;           // grid points in the mask
    igprec igp[MAXNIGP];    // grid points
};

// ---- DGPS and SSR corrections ----------------------------------------------

// DGPS correction of one satellite (RTCM 2).
struct dgpsrec {
    gnsstime t0;   // message time
    double prc;    // pseudorange correction (m)
    double rrc;    // range-rate correction (m/s)
    int32_t iod;   // issue of data (8-bit field read signed)
    double udre;   // UDRE index (2 bits)
};

// Kinds of SSR correction: indexes of ssrrec::t0, udi and iod.
constexpr int SSR_ORBIT = 0, SSR_CLOCK = 1, SSR_HRCLK = 2, SSR_URA = 3, SSR_CBIAS = 4,
              SSR_PBIAS = 5;

// SSR corrections of one satellite.
struct ssrrec {
    gnsstime t0[6];          // per kind: message time (GPS time) of the last message setting it
    double udi[6];           // per kind: update interval (s)
    int32_t iod[6];          // per kind: IOD SSR
    int32_t iode;            // IODE of the broadcast ephemeris the orbit refers to
    int32_t iodcrc;          // CRC issue of data (BeiDou/SBAS orbits, RTCM form), else 0
    int32_t ura;             // URA field as received (6 bits)
    int32_t refd;            // satellite reference datum bit
    double deph[3];          // orbit correction radial, along, cross (m)
    double ddeph[3];         // orbit correction rate radial, along, cross (m/s)
    double dclk[3];          // clock correction c0 (m), c1 (m/s), c2 (m/s^2)
    double hrclk;            // high-rate clock correction (m)
    float cbias[MAXCODE];    // code biases (m) by code number - 1; 0 none
    double pbias[MAXCODE];   // phase biases (m) by code number - 1
    float stdpb[MAXCODE];    // phase-bias sigmas (m) by code number - 1
    double yaw_ang;          // yaw angle (deg)
    double yaw_rate;         // yaw rate (deg/s)
    uint8_t update;          // 1: updated since the consumer last cleared it
};

// ---- navigation data set ---------------------------------------------------

// Table-form sizes (indexing: Keplerian (sat-1) + 204*set, GLONASS slot-1,
// SBAS PRN-120 current and PRN-120+39 previous, almanac sat-1).
constexpr int NEPHTAB = 2 * MAXSAT;   // 408
constexpr int NGEPHTAB = NSATGLO;     // 27
constexpr int NSEPHTAB = 2 * NSATSBS; // 78
constexpr int NALMTAB = MAXSAT;       // 204

// Sizes of the UTC and ionosphere parameter rows.
constexpr int NUTC = 8, NUTC_IRN = 9, NUTC_SBS = 4;  // A0,A1,tot,WNt,dt_LS,WN_LSF,DN,dt_LSF (+A2)
constexpr int NION = 8, NION_GAL = 4;                // alpha0-3, beta0-3 / ai0,ai1,ai2,flags

struct navset {
    std::vector<ephrec> eph;     // Keplerian ephemerides
    std::vector<gephrec> geph;   // GLONASS ephemerides
    std::vector<sephrec> seph;   // SBAS ephemerides
    std::vector<pephrec> peph;   // precise ephemerides (SP3 epochs)
    std::vector<pclkrec> pclk;   // precise clocks (RINEX clock epochs)
    std::vector<almrec> alm;     // almanacs
    std::vector<tecgrid> tec;    // TEC maps
    erpset erp;                  // earth rotation parameters
    double utc_gps[NUTC];        // GPS UTC row
    double utc_glo[NUTC];        // GLONASS: [0] GLONASS-UTC, [1] GLONASS-GPS (s)
    double utc_gal[NUTC];        // Galileo UTC row
    double utc_qzs[NUTC];        // QZSS UTC row
    double utc_bds[NUTC];        // BeiDou UTC row
    double utc_irn[NUTC_IRN];    // NavIC UTC row (+ A2)
    double utc_sbs[NUTC_SBS];    // SBAS: A0, A1, tot, WNt
    double ion_gps[NION];        // GPS Klobuchar alpha0-3, beta0-3
    double ion_gal[NION_GAL];    // Galileo NeQuick ai0, ai1, ai2, disturbance flags
    double ion_qzs[NION];        // QZSS Klobuchar
    double ion_bds[NION];        // BeiDou Klobuchar
    double ion_irn[NION];        // NavIC Klobuchar
    int32_t glo_fcn[32];         // GLONASS channel + 8 by slot - 1; 0 unknown
    double cbias[MAXSAT][2][3];  // satellite code biases (m)
    double rbias[MAXRCV][2][3];  // receiver code biases (m) [station][GPS,GLONASS][type]
    pcvrec pcvs[MAXSAT];         // satellite antenna models
    sbascorrset sbssat;          // SBAS satellite corrections
    igpgrid sbsion[MAXBAND + 1]; // SBAS ionospheric grids by band
    dgpsrec dgps[MAXSAT];        // DGPS corrections (unused)
    ssrrec ssr[MAXSAT];          // SSR corrections
};

// Empty table entries: satellite 0, the marks below, all else 0.
inline ephrec empty_eph() { ephrec e{}; e.iode = e.iodc = -1; return e; }
inline gephrec empty_geph() { gephrec g{}; g.iode = -1; return g; }
inline sephrec empty_seph() { return sephrec{}; }
inline almrec empty_alm() { almrec a{}; a.svh = -1; return a; }

// Puts a navigation set into table form: eph 408, geph 27, seph 78 empty
// entries, and with alm nonzero 204 empty almanacs (else no almanacs).
// Other members are left as they are. 1 ok, 0 out of memory (arrays emptied).
int init_navtable(navset* nav, int alm);
