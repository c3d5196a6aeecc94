// Septentrio Binary Format (SBF), stream format 12: framing and dispatch
// (sbf.cpp), the measurement blocks MeasEpoch/MeasExtra/EndOfMeas
// (sbf_meas.cpp), the compressed Meas3 blocks (sbf_meas3.cpp), the raw and
// decoded navigation blocks (sbf_nav.cpp) and the SBAS, external-event and
// receiver-setup blocks (sbf_misc.cpp).
//
// A block is "$@", CRC-16 (polynomial 0x1021, start 0, over Length - 4 bytes
// from the ID on), ID (bits 0-12 block number, 13-15 revision), Length, TOW
// (ms) and WNc, all little-endian. Observations are collected in raw->obuf
// and handed to raw->obs with status 1 by the end-of-epoch block 5922 or by
// the first measurement block of another time (no tolerance).
//
// Options (anywhere in raw->opt): "-NO_MEAS2" ignore 4027/4000, "-NO_MEAS3"
// ignore the Meas3 blocks, "-AUX1"/"-AUX2" take antenna 1 or 2, "-RCVSTDS"
// standard deviations from 4000, "-GL1W" "-GL1L" "-GL2L" "-RL1P" "-RL2C"
// "-JL1L" "-JL1Z" "-CL1P" slot choices (sigPriority), "-EPHALL",
// "-GALINAV", "-GALFNAV".
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

constexpr int SBF_HDRLEN = 14;        // sync, CRC, ID, Length, TOW, WNc
constexpr int SBF_SEARCH = 16385;     // file reader: bytes searched for "$@"
constexpr int SBF_CHMAP = 256;        // channel map: one entry per u8 channel number
static_assert(SBF_CHMAP == UINT8_MAX + 1, "the channel map is indexed by a u8 channel number");
constexpr int M3_NSYS = 7;            // Meas3 systems
constexpr int M3_NSAT = 64;           // Meas3 satellites per system
constexpr int M3_NSIG = 16;           // Meas3 signals per satellite
constexpr int M3_HDRMAX = 48;         // saved system header (largest: GLONASS, 42)

// Private state of the SBF decoder (raw->rcv_data).
struct sbfctr {
    gnsstime current_time;                        // time of the epoch in raw->obuf
    int32_t chmap[SBF_CHMAP];                     // receiver channel -> obuf record; -1 none
    // Meas3 reference epoch
    uint32_t m3_reftow;                           // its TOW (ms)
    obsrec m3_refobs[M3_NSYS][M3_NSAT];           // its records
    uint8_t m3_refsig[M3_NSYS][M3_NSAT][M3_NSIG]; // [0] master signal index, [1..] slave order
    int32_t m3_slavemask[M3_NSYS][M3_NSAT];       // slave signal mask
    int16_t m3_prrate[M3_NSYS][M3_NSAT];          // pseudorange rate (64 mm/s)
    uint32_t m3_locktime[M3_NSYS][M3_NSAT][NSLOT];// lock time by slot (ms)
    uint8_t m3_hdr[M3_NSYS][M3_HDRMAX];           // saved system headers
    // current Meas3 epoch
    int8_t m3_sigslot[M3_NSYS][M3_NSAT][M3_NSIG]; // slot of master [0] and slaves [1..]; -1 none
    uint8_t m3_nsig[M3_NSYS][M3_NSAT];            // signals decoded (master + slaves)
    uint8_t m3_recsys[MAXOBS];                    // Meas3 system index of each obuf record
    uint8_t m3_recsat[MAXOBS];                    // Meas3 satellite index of each obuf record
    // Meas3 lock time of each satellite and slot (ms), apart from the
    // MeasEpoch lock times (s) in raw->lockt: a log of both block kinds
    // would compare the one with the other (Meas3 lock times stop at 60 s)
    double m3_lock[MAXSAT][NSLOT];
    // external event (time mark) waiting for the next epoch handed over
    gnsstime evtime;                              // its time
    int32_t evset;                                // nonzero: one waits
    // option words of raw->opt as bits, kept with the text they came from
    char optstr[RAW_MAXOPT];
    uint32_t opts;
    int32_t optset;
};

// Option words as bits (sbf_options).
constexpr uint32_t SBFOPT_NO_MEAS2 = 1u << 0, SBFOPT_NO_MEAS3 = 1u << 1, SBFOPT_AUX1 = 1u << 2,
                   SBFOPT_AUX2 = 1u << 3, SBFOPT_RCVSTDS = 1u << 4, SBFOPT_GL1W = 1u << 5,
                   SBFOPT_GL1L = 1u << 6, SBFOPT_GL2L = 1u << 7, SBFOPT_RL1P = 1u << 8,
                   SBFOPT_RL2C = 1u << 9, SBFOPT_JL1L = 1u << 10, SBFOPT_JL1Z = 1u << 11,
                   SBFOPT_CL1P = 1u << 12;
// The option words that choose a signal's slot (sig_slot).
constexpr uint32_t SBFOPT_SLOTS = SBFOPT_GL1W | SBFOPT_GL1L | SBFOPT_GL2L | SBFOPT_RL1P |
                                  SBFOPT_RL2C | SBFOPT_JL1L | SBFOPT_JL1Z | SBFOPT_CL1P;

// One row of the signal table: system and observation code of an SBF
// signal number (system 0: no signal).
struct sbfsignal {
    int sys;
    uint8_t code;
};
extern const sbfsignal sig_tbl[40];

// ---- entry points of the front door (sbf.cpp) -------------------------------

// Allocates the private state (format 12 only): 1, else 0.
int init_sbf(rawctr* raw);
// Frees the private state.
void free_sbf(rawctr* raw);
// A file left before its end: the epoch still open is handed over (1), as
// at the end of the file, else -2.
int flush_sbf(rawctr* raw);
// The time mark still waiting for an epoch when none came (an external
// event after the last epoch of the log): 1 with its time, and it is let
// go; else 0.
int heldmark_sbf(rawctr* raw, gnsstime* t);
// Before the log is read again from its start: a time mark still waiting
// for an epoch is dropped and the Meas3 lock times are forgotten.
void rewind_sbf(rawctr* raw);
// One byte of a stream: the status of the block it completes, else 0.
int input_sbf(rawctr* raw, uint8_t data);
// The next block of a file: its status; -2 at the end of the file.
int input_sbff(rawctr* raw, FILE* fp);

// The block decoders share names with those of other protocols: they live
// in namespace sbf.
namespace sbf {

// ---- framing (sbf.cpp) -------------------------------------------------------

// Checks and dispatches the block in raw->buff.
int decode_sbf(rawctr* raw);
// 1 for a block number the decoder knows and does not decode.
int sbf_ignored(int type);
// SBF SVID -> satellite number, 0 none.
int svid2sat(int svid);
// Observation slot of a signal (0-6), -1 when it is not kept.
int sigPriority(int sys, int idx, const char* opt, const uint8_t* code);
// The same with the option words as bits.
int sig_slot(int sys, int idx, uint32_t opts, uint8_t code);
// The option words of raw->opt as bits (0 without private state).
uint32_t sbf_options(rawctr* raw);

// Private state of a record (null unless format 12 was set up).
sbfctr* sbf_priv(rawctr* raw);
// Antenna selected by the options: 1 "-AUX1", 2 "-AUX2", else 0.
int sbf_antenna(rawctr* raw);
// The epoch assembly rule: hands the buffered epoch over when the block's
// time differs from it (its result), else 0.
int sbf_newepoch(rawctr* raw);

// ---- measurement blocks (sbf_meas.cpp) ---------------------------------------

// The slots of one satellite's record while its signals are decoded. Two
// signals of one band (BeiDou B2I and B2b, QZSS L5Q and L5P, ...) take one
// slot and the later one is kept: take_slot clears what the earlier one
// left there and puts the slot's lock time back to what it was when the
// satellite's decoding began, so that the lock compared and stored is that
// of the signal kept (else the shorter lock of the two reads as a slip in
// every epoch).
struct slotuse {
    bool used[NSLOT];
    double lock[NSLOT];  // the satellite's lock times before its signals
};
// lock: the satellite's row of the lock-time table of the block kind.
void begin_slots(const double* lock, slotuse* u);
void take_slot(double* lock, obsrec* r, slotuse* u, int j);

int decode_measepoch(rawctr* raw);
int decode_measepochextra(rawctr* raw);
int flushobuf(rawctr* raw);

// ---- Meas3 (sbf_meas3.cpp) ---------------------------------------------------

int decode_meas3ranges(rawctr* raw);
int decode_meas3CN(rawctr* raw);
int decode_meas3Doppler(rawctr* raw);
// One variable-length value of the Meas3 Doppler data at *offset (from
// block offset 16); the offset advances by its length. Bytes beyond the
// block's Length read as 0.
int meas3_DopplerPrRate(const rawctr* raw, int* offset);

// ---- navigation blocks (sbf_nav.cpp) ----------------------------------------

int decode_gpsrawcanav(rawctr* raw, int sys);
int decode_gpsrawcnav(rawctr* raw, int sys);
int decode_glorawcanav(rawctr* raw);
int decode_galrawinav(rawctr* raw);
int decode_galrawfnav(rawctr* raw);
int decode_georaw(rawctr* raw);
int decode_cmpraw(rawctr* raw);
int decode_navicraw(rawctr* raw);
int decode_gpsnav(rawctr* raw);
int decode_gpsalm(rawctr* raw);
int decode_gpsion(rawctr* raw);
int decode_gpsutc(rawctr* raw);
int decode_gpscnav(rawctr* raw, int block);
int decode_glonav(rawctr* raw);
int decode_gloutc(rawctr* raw);
int decode_galnav(rawctr* raw);
int decode_galalm(rawctr* raw);
int decode_galion(rawctr* raw);
int decode_galutc(rawctr* raw);
int decode_cmpnav(rawctr* raw);
int decode_cmpcnav2(rawctr* raw, int block);
int decode_cmpalm(rawctr* raw);
int decode_cmpion(rawctr* raw);
int decode_cmputc(rawctr* raw);
int decode_qzssnav(rawctr* raw);
// GPS/QZSS ionosphere and UTC rows from subframes 4/5 in the frame store
// of sat: 9, or 0 when the page holds none.
int decode_gpsionutc(rawctr* raw, int sat);
// Widens an 8-bit week value near the GPS week of time (in place).
void adj_utcweek(gnsstime time, double* week);
// The full week whose low n bits are w, nearest the reference week ref.
int sbf_week(int ref, int w, int n);

// ---- SBAS, event and setup blocks (sbf_misc.cpp) -----------------------------

int decode_geonav(rawctr* raw);
int decode_sbsfast(rawctr* raw);
int decode_sbsprnmask(rawctr* raw);
int decode_sbsintegriy(rawctr* raw);
int decode_sbsfastcorrdegr(rawctr* raw);
int decode_sbsigpmask(rawctr* raw);
int decode_sbslongcorrh(rawctr* raw);
int decode_sbsionodelay(rawctr* raw);
int decode_extevent(rawctr* raw);
int decode_rxsetup(rawctr* raw);

} // namespace sbf
