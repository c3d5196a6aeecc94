// Receiver raw-data decoders: the control record every receiver protocol
// decodes into (rawctr), the stream format table, and the four entry points
// the converter uses (init_raw, free_raw, input_raw, input_rawf).
//
// Calling order: zero-initialise a rawctr ({}, or zero-filled heap storage:
// the record is about 750 kB), init_raw once, then input_rawf (or
// input_raw) until it returns -2, reading after each call what its status
// announces; free_raw once at the end.
//
// Message status codes: -2 end of file (file forms), -1 a frame failed its
// checksum or length test, 0 nothing complete (or a message not handled),
// 1 observation epoch complete in obs, 2 ephemeris stored (ephsat, ephset),
// 3 SBAS message in sbs, 5 station data in sta, 9 ionosphere/UTC
// parameters or almanac in nav.
//
// Rules shared by every protocol decoder:
// - Byte decoders shift bytes through the head of buff until the protocol's
//   start bytes stand there (nbyte then counts them), append the rest, and
//   end a frame whose announced length would not fit MAXRAWLEN with -1 and
//   nbyte back at 0. A complete frame sets nbyte to 0 and is decoded.
// - File decoders read single bytes while nbyte is 0; after RAW_SYNCSEARCH
//   bytes without a start they return 0; end of file returns -2, and so does
//   a short read of the rest of a frame.
// - An epoch is assembled in obs (count = obs.data.size(), at most MAXOBS):
//   a decoder without explicit epoch boundaries empties obs when its first
//   record's time differs from the message time by more than 1e-9 s.
// - Lock-time slips: a slip is flagged when the time since the previous
//   observation of that satellite and slot is at least the increase of the
//   lock time plus 0.05 s (raw_lockslip).
// - Unless the options hold "-EPHALL", an ephemeris equal to the stored
//   entry is dropped with status 0; otherwise it is stored (index
//   (sat - 1) + MAXSAT * set, set 1 Galileo F/NAV), ephsat/ephset are set
//   and the status is 2.
// - While outtype is set each decoded message writes its description into
//   msgtype.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/records.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "orbit/sbs.h"

constexpr int MAXRAWLEN = 16384;     // frame buffer (bytes)
constexpr int RAW_MAXOPT = 256;      // option string (bytes)
constexpr int RAW_SUBFRMLEN = 380;   // frame store per satellite (bytes)
constexpr int RAW_SYNCSEARCH = 4097; // file decoders: bytes searched for a start

// Stream format numbers (index into formatstrs).
constexpr int STRFMT_RTCM2 = 0;
constexpr int STRFMT_RTCM3 = 1;
constexpr int STRFMT_OEM4 = 2;
constexpr int STRFMT_UBX = 4;
constexpr int STRFMT_SBP = 5;
constexpr int STRFMT_CRES = 6;
constexpr int STRFMT_STQ = 7;
constexpr int STRFMT_JAVAD = 8;
constexpr int STRFMT_NVS = 9;
constexpr int STRFMT_BINEX = 10;
constexpr int STRFMT_RT17 = 11;
constexpr int STRFMT_SEPT = 12;
constexpr int STRFMT_UNICORE = 14;
constexpr int STRFMT_RINEX = 15;
constexpr int STRFMT_SP3 = 16;
constexpr int STRFMT_RNXCLK = 17;
constexpr int STRFMT_SBAS = 18;
constexpr int STRFMT_NMEA = 19;
constexpr int MAXRCVFMT = 14;        // last receiver format number

// Names of the stream formats by number; a null entry follows the last.
extern const char* const formatstrs[];

// Control record of the receiver raw-data decoders.
struct rawctr {
    gnsstime time;                       // time of the last message with a time (GPS time)
    gnsstime tobs[MAXSAT][NSLOT];        // previous observation time by satellite - 1, slot
    obsset obs;                          // epoch being assembled (MAXOBS reserved)
    obsset obuf;                         // second epoch buffer (Javad, SBF, SBP)
    navset nav;                          // table form: eph[408], geph[27], seph[78], alm[204]
    stainfo sta;                         // station data (status 5)
    int32_t ephsat;                      // satellite of the last stored ephemeris; 0 none
    int32_t ephset;                      // its set: 1 Galileo F/NAV, else 0
    sbsmsg sbs;                          // SBAS message of the last status 3
    char msgtype[256];                   // description of the last message (outtype set)
    uint8_t subfrm[MAXSAT][RAW_SUBFRMLEN]; // frame store by satellite - 1
    double lockt[MAXSAT][NSLOT];         // last lock time (s)
    uint8_t lockflag[MAXSAT][NSLOT];     // slip seen but not yet written (u-blox)
    double prCA[MAXSAT];                 // C/A pseudorange of the epoch (m), Javad
    double dpCA[MAXSAT];                 // C/A Doppler of the epoch (Hz), Javad
    uint8_t halfc[MAXSAT][NSLOT];        // half-cycle bookkeeping
    int8_t freqn[MAXOBS];                // GLONASS channel of each obuf record (Javad)
    gnsstime droptime;                   // epoch of the satellites in dropped
    uint8_t dropped[MAXSAT];             // 1: satellite - 1 left out of the full epoch
                                         // droptime, counted (raw_dropsat)
    int32_t nbyte;                       // bytes of the current frame; 0 searching
    int32_t nfast;                       // byte input: nbyte may run to this by plain stores
                                         // (input_raw's fast path); 0 none
    int32_t fastsync;                    // byte input while nbyte is 0: 256 + the second byte of
                                         // a two-byte start whose first is looked for in buff[1];
                                         // any other byte is only stored there; 0 none
    int32_t len;                         // length of the current frame (bytes)
    int32_t iod;                         // issue of data of the epoch (SkyTraq); -1 none yet
    int32_t tod;                         // time of day of the epoch (ms); -1 unknown
    int32_t tbase;                       // time system of the epoch (Javad)
    int32_t flag;                        // protocol state (restart request, DLE seen)
    int32_t outtype;                     // nonzero: write message descriptions
    uint8_t buff[MAXRAWLEN];             // current frame, start bytes included
    char opt[RAW_MAXOPT];                // receiver options
    int32_t format;                      // stream format number; -1 before init_raw
    int32_t lastfmt;                     // format of the last byte or message handed in
                                         // (init_raw: format)
    int32_t rcvtype;                     // 1: multi-frequency u-blox receiver seen
    void* rcv_data;                      // decoder-owned state of the formats that keep one, else null
};

// Sets raw up for a stream format. 1, or 0 when memory runs out (what was
// taken is released first).
int init_raw(rawctr* raw, int format);

// Releases what init_raw took; safe after a failed init_raw.
void free_raw(rawctr* raw);

// Readies the decoder to read the same log again from its start (the
// converter's second pass): what it derived from the messages read so far
// is forgotten, so that the first epochs are decoded as in the first
// reading: the frame store (the log's last subframes would complete its
// first records), the SkyTraq epoch's issue of data (raw measurements
// before the log's first epoch message would take the time the pass starts
// with), the RT17 week (a week given by "-WEEK=" would otherwise
// roll over at the first epoch, every epoch a week late) and each signal's
// previous time, lock time, half-cycle state and pending slip (a signal's
// first observation was tested against its last one at the log's end).
// What the log says of the receiver (rcvtype) is kept.
void rewind_raw(rawctr* raw);
// A file left before its end (a message past the window end): the epoch
// the reader holds, whole, until the next epoch or an epoch's end block
// (NovAtel, Unicore, SBF), handed over as at the end of the file: 1 with
// it in obs and the time its time, else -2. The SBP and Javad readers'
// held epoch has the time of the last message, so it is never before it.
int flush_raw(rawctr* raw);
// The time of the epoch the reader holds (NovAtel, Unicore, SBF: begun and
// not yet handed over), unset when it holds none.
gnsstime held_raw(const rawctr* raw);
// A time mark the reader holds for the next epoch when no epoch came to
// carry it (SBF: an external event after the last epoch of the file, or
// before the window end where the file was left): 1 with its time, and it
// is let go; else 0. (A u-blox time mark after the last epoch stays in the
// epoch flag of the observation buffer.)
int heldmark_raw(rawctr* raw, gnsstime* t);

// One byte of a stream through the format's byte decoder: its status, 0
// for a format without one.
//
// Fast path (inline, in the caller's loop), for a byte of the record's own
// format with tracing below level 5 (level 5 traces each byte):
// - a byte inside a frame whose length its decoder has checked, and not the
//   frame's last, is stored at buff[nbyte] (while nbyte < nfast);
// - a byte of the start search of a decoder that looks for its first start
//   byte in buff[1] (nbyte 0), other than the second start byte, is stored
//   there (it cannot complete a start, and the search reads only buff[1]).
// Any other byte (header, last byte, a possible start, another format,
// tracing) goes through input_raw_step with no call saved. A decoder opts
// in by setting nfast and fastsync with raw_setfast at the end of each of
// its byte calls from its own state (u-blox: len - 1 past the header, the
// search's 0x62, both only while no rejected bytes wait in its queue;
// NovAtel OEM4: len + 3 past the header). input_raw_step clears both
// before each byte, and after a byte of a format other than the record's,
// and init_raw, free_raw, input_rawf and the decoders' file forms clear
// them, so a stale value never decides a byte.
// The decoders share the frame state (nbyte, len, buff): a byte (or a file
// message) of a format other than that of the one before starts from an
// empty frame, so that no decoder takes up another's partial frame.
int input_raw_step(rawctr* raw, int format, uint8_t data);
// What a decoder sets the fast path with: frame end end (held to
// 0..MAXRAWLEN - 1, whatever len holds) and the second start byte sync of
// the search (-1 none); raw_setfast(raw, 0, -1) clears it.
inline void raw_setfast(rawctr* raw, int end, int sync)
{
    raw->nfast = end <= 0 ? 0 : end < MAXRAWLEN ? end : MAXRAWLEN - 1;
    raw->fastsync = sync >= 0 && sync <= 255 ? 256 + sync : 0;
}
inline int input_raw(rawctr* raw, int format, uint8_t data)
{
    if (format == raw->format && gettracelevel() < 5) {
        const uint32_t n = static_cast<uint32_t>(raw->nbyte);
        if (n < static_cast<uint32_t>(raw->nfast)) [[likely]] {  // laid out with no taken branch
            raw->buff[n] = data;
            raw->nbyte = static_cast<int32_t>(n + 1);
            return 0;
        }
        if (n == 0 && raw->fastsync != 0 && data + 256 != raw->fastsync) {
            raw->buff[1] = data;
            return 0;
        }
    }
    return input_raw_step(raw, format, data);
}

// The next message of an open file through the format's file decoder: its
// status, -2 for a format without one.
int input_rawf(rawctr* raw, int format, FILE* fp);

// Shared helpers of the protocol decoders.

// Lock-time slip test of one satellite (sat 1..MAXSAT) and slot at
// raw->time with the reported lock time lock (s): 1 when the time since the
// previous observation is at least the lock time's increase plus 0.05 s
// (always so for a first observation, whose previous time is zero). Stores
// the time and the lock time.
inline int raw_lockslip(rawctr* raw, int sat, int slot, double lock)
{
    if (sat < 1 || sat > MAXSAT || slot < 0 || slot >= NSLOT) return 0;
    if (!std::isfinite(lock)) lock = 0.0;
    double tt = timediff(raw->time, raw->tobs[sat - 1][slot]);
    int slip = tt >= lock - raw->lockt[sat - 1][slot] + 0.05 ? 1 : 0;
    raw->tobs[sat - 1][slot] = raw->time;
    raw->lockt[sat - 1][slot] = lock;
    return slip;
}

// Searches the option string for word (plain substring); the position
// found, or null.
const char* raw_opt(const rawctr* raw, const char* word);

// Reads the number written after the option word (word "-GLOBIAS=", text
// "-GLOBIAS=1.5"): false, val unchanged, when the word is absent or no
// finite number follows it ("-TADJ=inf" or "-TADJ=nan" are no values).
bool raw_optnum(const rawctr* raw, const char* word, double* val);

// Receiver clock rounding of "-TADJ=T" (T > 0 s): the offset t (s) of the
// epoch time from the nearest multiple of T, to be removed from the time
// and, scaled, from ranges and phases; 0 without a usable option.
double raw_tadj(const rawctr* raw, gnsstime time);

// Whether a GLONASS ephemeris is the one stored sent again: the same issue
// (the tb index) and the same toe. tb counts the quarter hours of a day,
// so the same index a day later is a new ephemeris.
inline bool same_geph(const gephrec& a, const gephrec& b)
{
    return a.iode == b.iode && timediff(a.toe, b.toe) == 0.0;
}

// Starts a new epoch in obs when its first record's time differs from time
// by more than 1e-9 s (count 0).
void raw_newepoch(rawctr* raw, gnsstime time);

// The record of satellite sat at time in obs, added empty (slots cleared)
// when absent; null when obs already holds MAXOBS records.
obsrec* raw_obsrec(rawctr* raw, gnsstime time, int sat);
// A new empty record of satellite sat at time appended to obs (for a caller
// that knows the satellite is absent); null when obs holds MAXOBS records,
// the satellite then counted by raw_dropsat.
obsrec* raw_addobsrec(rawctr* raw, gnsstime time, int sat);

// An epoch sent in several messages of one time with no mark of its end
// (Unicore obsvmb, NovAtel RANGE and RANGECMP) is held in obuf until a
// message of another time or the end of the file, so that it is handed
// over once, whole. raw_holdbegin, called once a message's observations
// have passed their checks, leaves in obs the epoch to add them to (the
// held one, or an empty one when the held epoch has another time, which
// is then handed over): 1 for a hand-over, else 0. raw_holdend takes the
// building epoch back to obuf and gives the message status: 1 with the
// handed-over epoch in obs and the message time set to its time, else 0.
int raw_holdbegin(rawctr* raw);
int raw_holdend(rawctr* raw, int handover);
// The end of a file: 1 with the held epoch handed over in obs, else -2.
int raw_holdflush(rawctr* raw);
// At a file decoder's call: a restart request (raw->flag, set by the
// converter when it opens a file) drops the held epoch, which a file read
// only up to the end of a time window may have left.
void raw_holdrestart(rawctr* raw);
// Counts satellite sat (1..MAXSAT) as left out of the full epoch at time
// (obs_overflow), once in the epoch however many of its signals arrive.
void raw_dropsat(rawctr* raw, gnsstime time, int sat);

// A GPS time of week tow (s) placed in the week of t0, moved by a week when
// more than half a week from t0's time of week.
gnsstime raw_nearweek(gnsstime t0, double tow);

// A GLONASS slot's frequency channel (-7 to +6) into the channel table
// (nav.glo_fcn, channel + 8) unless the slot has one already: it gives the
// carrier frequencies without an ephemeris and the header's slot/channel
// line. Other slots and channels are left.
void raw_glofcn(rawctr* raw, int slot, int fcn);

// Stores GLONASS string no (its first 80 bits, 10 bytes) into a satellite's
// frame store at byte 10(no - 1), keeping strings 1-4 to those of one
// frame: each of them is stamped with the receiver time (whole seconds,
// kept in the store from RAW_GLOFRAMETIME) and a string 1-4 stamped more
// than 30 s from the receiver time is cleared first. Strings 1-4 decoded
// together at the receipt of string 4 (sent 6 s after string 1) are then
// of one frame, never a stale string of a frame long past beside the
// strings of a new one.
constexpr int RAW_GLOFRAMETIME = 152;
void raw_glostr_put(const rawctr* raw, uint8_t* store, int no, const uint8_t* str);

// At a BeiDou D1 subframe 5 of a satellite's frame store (subframes at
// 38-byte steps): the ionosphere row of subframe 1 and, when subframe 5 is
// the UTC page, the UTC row, each decoded on its own into the navigation
// set (the ionosphere does not wait for the UTC page, sent once in 24
// subframes 5). 9 when either was written, else 0.
int raw_bds_d1_ionutc(rawctr* raw, const uint8_t* store);

// Widens the 8-bit WNt and WN_LSF of a UTC row (utc[3], utc[5]): WNt to
// the week nearest the GPS week of time, WN_LSF to the week nearest that
// WNt.
void raw_utcweeks(gnsstime time, double* utc);

// Widens the 8-bit weeks of a UTC row just decoded (raw_utcweeks) by the
// receiver time or, before any message has given a time (a log of
// navigation frames alone), by toe, the time of the satellite's ephemeris
// (unset when there is none): false, the row not to be kept, when neither
// is known, as its weeks would be written 2048 or more weeks early. A full
// reference week (256 or more) is left as it is.
bool raw_utcrow(const rawctr* raw, gnsstime toe, double* utc);

// The ionosphere and UTC rows of the GPS or QZSS LNAV subframes in sat's
// frame store (raw->subfrm[sat - 1]) into that system's rows of the
// navigation set, the UTC row only as raw_utcrow keeps it, its weeks
// widened by the receiver time or the satellite's ephemeris; almanac pages
// into alm when not null. 9 when the frame decoded, else 0.
int raw_lnav_ionutc(rawctr* raw, int sat, almrec* alm);

// SNR field (SNR_UNIT) of a C/N0 in dB-Hz, rounded: 0 when not positive,
// held to the field's range.
inline uint16_t raw_snr(double dbhz)
{
    if (!(dbhz > 0.0)) return 0;
    double v = dbhz / SNR_UNIT + 0.5;
    return static_cast<uint16_t>(v < 65535.0 ? v : 65535.0);
}

// Entry of a byte decoder whose every byte gives the level-5 trace line
// "<name>: data=%02x\n": the trace is taken apart (out of line), so that
// with tracing off the entry runs step (the decoder's byte step) without a
// stack frame of its own on step's common path.
template <int (*step)(rawctr*, uint8_t)>
__attribute__((noinline)) int raw_bytetraced(rawctr* raw, uint8_t data, const char* name)
{
    TRACE(5, "%s: data=%02x\n", name, data);
    return step(raw, data);
}
template <int (*step)(rawctr*, uint8_t)>
inline int raw_byteinput(rawctr* raw, uint8_t data, const char* name)
{
    if (gettracelevel() >= 5) return raw_bytetraced<step>(raw, data, name);
    return step(raw, data);
}

// Byte decoder framing helper: shifts data through the first nsync bytes of
// buff until they equal sync; 1 once they do (nbyte set to nsync), else 0.
int raw_sync(rawctr* raw, uint8_t data, const uint8_t* sync, int nsync);

// Galileo SISA index of a SISA in metres as a message carries it (a float,
// a little off its exact step: 3.12 m is 3.1199999): the step count is
// truncated with a margin of 1e-3 of a step, so such a value gives its own
// index, not the one below; outside 0-6 m (or not a number) 255.
int raw_sisa(double s);

// File decoder helper: reads bytes from fp through raw_sync until a start is
// found (1), RAW_SYNCSEARCH bytes (or limit, if positive) pass without one
// (0), or the file ends (-2).
int raw_syncf(rawctr* raw, FILE* fp, const uint8_t* sync, int nsync, int limit);
