// Processing options (prcopt and its defaults), the SNR mask and the
// solution record.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "core/satellite.h"
#include "core/timesys.h"

// Positioning modes (prcopt::posmode).
constexpr int PMODE_SINGLE = 0, PMODE_DGPS = 1, PMODE_KINEMA = 2, PMODE_STATIC = 3,
              PMODE_STATIC_START = 4, PMODE_MOVEB = 5, PMODE_FIXED = 6, PMODE_PPP_KINEMA = 7,
              PMODE_PPP_STATIC = 8, PMODE_PPP_FIXED = 9;
// Solution directions (prcopt::soltype).
constexpr int SOLTYPE_FORWARD = 0, SOLTYPE_BACKWARD = 1, SOLTYPE_COMBINED = 2,
              SOLTYPE_COMBINED_NORESET = 3;
// Orbit and clock sources (prcopt::sateph).
constexpr int EPHOPT_BRDC = 0, EPHOPT_PREC = 1, EPHOPT_SBAS = 2, EPHOPT_SSRAPC = 3,
              EPHOPT_SSRCOM = 4;
// Ambiguity resolution (armode; gloarmode adds 2 auto-calibration, 3 fix-and-hold).
constexpr int ARMODE_OFF = 0, ARMODE_CONT = 1, ARMODE_INST = 2, ARMODE_FIXHOLD = 3;
constexpr int GLO_ARMODE_OFF = 0, GLO_ARMODE_ON = 1, GLO_ARMODE_AUTOCAL = 2,
              GLO_ARMODE_FIXHOLD = 3;
// Ionosphere models (ionoopt).
constexpr int IONOOPT_OFF = 0, IONOOPT_BRDC = 1, IONOOPT_SBAS = 2, IONOOPT_IFLC = 3,
              IONOOPT_EST = 4, IONOOPT_TEC = 5, IONOOPT_QZS = 6;
// Troposphere models (tropopt).
constexpr int TROPOPT_OFF = 0, TROPOPT_SAAS = 1, TROPOPT_SBAS = 2, TROPOPT_EST = 3,
              TROPOPT_ESTG = 4;
// Position sources (ant1postype, ant2postype).
constexpr int POSOPT_POS = 0, POSOPT_XYZ = 1, POSOPT_SINGLE = 2, POSOPT_FILE = 3,
              POSOPT_RINEX = 4, POSOPT_RTCM = 5, POSOPT_RAW = 6;
// Solution quality codes (solrec::stat).
constexpr int SOLQ_NONE = 0, SOLQ_FIX = 1, SOLQ_FLOAT = 2, SOLQ_SBAS = 3, SOLQ_DGPS = 4,
              SOLQ_SINGLE = 5, SOLQ_PPP = 6;

// SNR mask: bin k of a row is the threshold at 5 + 10k degrees.
struct snrmask {
    int32_t ena[2];        // enable: [0] rover, [1] base (0 off, 1 on)
    double mask[6][9];     // thresholds (dB-Hz) [frequency slot][elevation bin]; rows 4-5 stay 0
};

// Processing options. Angles in rad, lengths in m unless stated.
struct prcopt {
    int32_t posmode;       // positioning mode (PMODE_...)
    int32_t soltype;       // solution direction (SOLTYPE_...)
    int32_t nfreq;         // frequencies used, 1-4
    int32_t navsysbits;    // systems used (bit set of SYS_...)
    double elmask;         // elevation mask (rad)
    ::snrmask snrmask;     // SNR mask
    int32_t sateph;        // orbit and clock source (EPHOPT_...)
    int32_t armode;        // ambiguity resolution (ARMODE_...)
    int32_t gloarmode;     // GLONASS ambiguity resolution (GLO_ARMODE_...)
    int32_t gpsarmode;     // GPS ambiguity resolution: 0 off, 1 on
    int32_t bdsarmode;     // BeiDou ambiguity resolution: 0 off, 1 on
    int32_t arfilter;      // rerun AR without newly added satellites: 0 off, 1 on
    int32_t aroutcnt;      // outage count to reset an ambiguity (epochs)
    int32_t arlockcnt;     // lock count before an ambiguity is used in AR (epochs)
    int32_t minfixsats;    // minimum satellites for a fix
    int32_t minholdsats;   // minimum satellites for holding a fix
    int32_t mindropsats;   // double differences from which one satellite is dropped after a failed ratio test
    int32_t arminfix;      // consecutive fixes before holding / static-start turning kinematic
    int32_t armaxiter;     // read nowhere
    int32_t ionoopt;       // ionosphere model (IONOOPT_...)
    int32_t tropopt;       // troposphere model (TROPOPT_...)
    int32_t dynamics;      // receiver dynamics: 0 off, 1 on
    int32_t tidecorr;      // tides bit set: 1 solid, 2 ocean loading, 4 pole
    int32_t niter;         // measurement-update iterations per epoch
    int32_t rsv1;          // reserved, read nowhere
    int32_t timeinterp;    // interpolate base observations to the rover epoch: 0 off, 1 on
    int32_t rsv2;          // reserved, read nowhere
    int32_t sbasatsel;     // SBAS satellite for corrections: 0 any, else PRN
    int32_t ant1postype;   // rover position source (POSOPT_...)
    int32_t ant2postype;   // base position source (POSOPT_...)
    double eratio[6];      // code/phase error ratio per frequency slot
    double errcoef[8];     // error model: [1] a (m), [2] b/sin(el) (m), [3] baseline (m/10km), [4] Doppler (Hz), [5] SNR max (dB-Hz), [6] SNR factor (m), [7] receiver std factor
    double stdinit[3];     // initial std: ambiguity, ionosphere, troposphere (m)
    double prnoise[6];     // process noise: ambiguity (m), iono (m), tropo (m), h-acc (m/s^2), v-acc (m/s^2), position (m)
    double clkstab;        // satellite clock stability (s/s)
    double arthres[8];     // [0] ratio threshold, [1] position variance limit (m^2), [2..4] GLONASS hw-bias init/var/noise, [5] min, [6] max adaptive ratio
    double arelmask;       // elevation mask for AR (rad)
    double elmaskhold;     // elevation mask for holding (rad)
    double slipthres;      // geometry-free slip threshold (m)
    double dopthres;       // Doppler slip threshold (m); 0 off
    double varholdamb;     // variance of held ambiguities (cycles^2)
    double gainholdamb;    // gain when holding ambiguities
    double maxage;         // maximum age of differential (s)
    double rejionno;       // innovation rejection threshold, phase (m)
    double rejcode;        // innovation rejection threshold, code (m)
    double baselen;        // baseline length constraint (m); 0 off
    double basesig;        // std of the baseline length constraint (m)
    double rovxyz[3];      // rover position ECEF (m)
    double basexyz[3];     // base position ECEF (m)
    char anttype[2][64];   // antenna types of rover, base; "*" from the RINEX header
    double antdel[2][3];   // antenna deltas e/n/u of rover, base (m)
    pcvrec antpcv[2];      // antenna models of rover, base
    uint8_t satexcl[MAXSAT];  // per satellite: 0 by system/health, 1 excluded, 2 included
    int32_t maxaveep;      // read nowhere
    int32_t initrst;       // read nowhere
    int32_t outsingle;     // output single solution when relative fails: 0 off, 1 on
    char rnxopt[2][256];   // RINEX reader options of rover, base files
    int32_t posopt[6];     // [0] sat PCV (PPP), [1] rcv PCV, [2] wind-up 0/1/2, [3] eclipse excl, [4] RAIM FDE, [5] PPP bias reset at day boundaries
    int32_t syncsol;       // read nowhere
    double otlcoef[2][66]; // ocean tide loading coefficients of rover, base (BLQ reader layout)
    int32_t rsv3;          // reserved, read nowhere
    char pppopt[256];      // PPP option text ("-ENA_FCB", "-GAP_RESION=%d", ...)
};

// Default processing options.
extern const prcopt prcopt_default;

// One position solution.
struct solrec {
    gnsstime time;       // solution time (GPS time)
    gnsstime eventime;   // time mark of the epoch; {0,0} none
    double rr[6];        // position (m) and velocity (m/s) ECEF; type 1: e/n/u baseline
    float qr[6];         // position covariance xx, yy, zz, xy, yz, zx (m^2)
    float qv[6];         // velocity covariance, same order (m^2/s^2)
    double dtr[6];       // receiver clock vs GPS (s) and GLONASS, Galileo, BeiDou, NavIC, QZSS offsets (s)
    uint8_t type;        // 0 ECEF position, 1 e/n/u baseline
    uint8_t stat;        // quality (SOLQ_...)
    uint8_t ns;          // number of satellites
    float age;           // age of differential (s)
    float ratio;         // ratio-test value of the last AR
    float prev_ratio1;   // first ratio of the previous epoch
    float prev_ratio2;   // final ratio of the previous epoch
    float thres;         // ratio threshold used
    int32_t refstationid;  // reference station number (NMEA); 0
};
