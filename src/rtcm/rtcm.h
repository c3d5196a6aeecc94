// RTCM 2 and RTCM 3 streams: the control record of one stream, the frame
// assemblers and file readers, the frame generators, and the message
// decoders and encoders that the dispatchers call.
//
// Files: rtcm.cpp (record, framing, generation), rtcm3.cpp (RTCM 3 dispatch
// and station messages), rtcm3_obs.cpp (MSM and legacy observations),
// rtcm3_eph.cpp (ephemerides), rtcm3_ssr.cpp (SSR), rtcm2.cpp (RTCM 2),
// rtcm3_encode.cpp (encoder dispatch, station and legacy observations),
// rtcm3_encode_msm.cpp, rtcm3_encode_eph.cpp, rtcm3_encode_ssr.cpp.
//
// Bit positions of message fields count from bit 0 of the frame buffer (the
// top bit of the RTCM 3 preamble byte 0xD3; RTCM 2 frames hold the 24 data
// bits of each word, 3 bytes per word). A frame of len bytes holds 8*len
// bits: a decoder tests every field it reads against that count.
//
// Message status codes: -2 end of file (file readers), -1 a message failed
// its length, satellite, station or z-count test, 0 nothing complete or a
// message ignored (also a CRC/parity failure), 1 observation epoch complete,
// 2 ephemeris stored (ephsat, ephset), 5 station data, 6 RTCM 2 time,
// 7 DGPS corrections, 9 RTCM 2 text, 10 last SSR message of a set,
// 20 SSR phase biases.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/records.h"
#include "core/satellite.h"
#include "core/timesys.h"

constexpr int RTCM_MAXBUFF = 1200;  // frame buffer (bytes)
constexpr int RTCM2_MAXFRAME = 3 * (31 + 2);  // RTCM 2 frame: two header words, 31 data words
constexpr int RTCM_MAXOPT = 256;    // option string (bytes)

// Control record of one RTCM stream. Zero-initialise it with {} (or give it
// zero-filled storage), then init_rtcm; free_rtcm at the end. It is large
// (tens of kilobytes): keep it in static or heap storage.
struct rtcmctr {
    int32_t staid;                  // station ID of the stream; 0 none yet
    int32_t stah;                   // station health of the last RTCM 2 header
    int32_t seqno;                  // sequence number of the last RTCM 2 header (MSM encoder: IODS)
    int32_t outtype;                // nonzero: write a description of each message into msgtype
    gnsstime time;                  // GPS time of the last message's epoch; also the
                                    // reference for weeks, days and hours; {0,0} unset
    gnsstime time_s;                // start time (cleared, not used)
    int32_t timehost;               // 1: time is the host clock's guess (no start time
                                    // given, none from the stream yet)
    obsset obs;                     // epoch being assembled: room for MAXOBS (96)
                                    // records reserved, count = obs.data.size()
    navset nav;                     // table form: eph[408] ((sat-1) + 204*set, set 1
                                    // Galileo F/NAV), geph[27] (slot-1), no SBAS/almanac;
                                    // also glo_fcn and utc_gps[4] (leap seconds)
    stainfo sta;                    // station data
    int32_t arpind;                 // indicator bits of the last 1005/1006 read: GPS,
                                    // GLONASS, Galileo, reference station, oscillator,
                                    // reserved (bits 7..2), quarter cycle (bits 1-0);
                                    // -1 none (the encoder writes its own)
    dgpsrec* dgps;                  // DGPS corrections [MAXSAT] (caller's table) or null
    ssrrec ssr[MAXSAT];             // SSR corrections by satellite number - 1
    char msg[128];                  // text of the last RTCM 2 type 16 / RTCM 3 1029
    char msgtype[256];              // description of the last message (outtype set)
    char msmtype[NSYS][128];        // signal list of the last MSM per system (GREJSCI order)
    uint32_t msmmask[NSYS];         // signal mask that each msmtype text was made from
    int32_t obsflag;                // 1: the last observation message completed an epoch
    int32_t obspend;                // 1: the buffer holds records of an epoch that its
                                    // messages announced more for (multiple-message
                                    // flag 1) and that was not yet reported
    int32_t ftimeok;                // 1: ftime is the epoch time of an MSM frame, resolved
                                    // from the reference time fref by the next-epoch
                                    // check; kept for the frame's decode
    uint64_t fkey;                  // that frame's message number and time fields
    gnsstime ftime;                 // its epoch time
    gnsstime fref;                  // its reference time
    gnsstime tdated;                // the message time as an observation message last set
                                    // it from a time of week, or from a GLONASS time of
                                    // day resolved near such a time; a message time that
                                    // differs is a guess (preset by the caller, the host
                                    // clock), from which a time of day may be a day off
    int32_t glolook;                // 1: the file reader looked ahead for a frame of a time
                                    // of week to date such a time of day and found none
    int32_t ephsat;                 // satellite of the ephemeris stored by the last status 2
    int32_t ephset;                 // its set: 1 Galileo F/NAV, else 0
    double cp[MAXSAT][NSLOT];       // last carrier-phase correction (cycles); MSM encoder
                                    // phase offsets
    uint16_t lock[MAXSAT][NSLOT];   // last RTCM 3 legacy (1001-1004, 1009-1012) lock-time
                                    // indicator
    uint16_t lockmsm[MAXSAT][NSLOT]; // last MSM4/MSM5 lock-time indicator (its own scale,
                                    // so a stream carrying both kinds compares like with like)
    uint16_t lockmsmhr[MAXSAT][NSLOT]; // last MSM6/MSM7 (10-bit) lock-time indicator
    uint16_t loss[MAXSAT][NSLOT];   // last RTCM 2 cumulative loss-of-continuity indicator
    gnsstime lltime[MAXSAT][NSLOT]; // loss-of-lock times (encoder lock-time indicators)
    int32_t nbyte;                  // bytes of the current frame; 0 searching
    int32_t nfail;                  // RTCM 3: bytes of a frame whose CRC failed, until
                                    // input_rtcm3f has rewound; else 0
    int32_t nbit;                   // RTCM 2: bits since the last word; encoder: bits written
    int32_t len;                    // RTCM 3: 3 + payload length (no CRC); RTCM 2: 3*(words+2)
    uint8_t buff[RTCM_MAXBUFF];     // current frame
    uint32_t word;                  // RTCM 2 word register (most recent bit in bit 0)
    int32_t held;                   // RTCM 2: 1 when heldbuf holds an observation frame
                                    // of a new time that came while an epoch was
                                    // pending; that epoch was handed over and the frame
                                    // is decoded first by the next call
    int32_t heldlen;                // its length (bytes)
    uint8_t heldbuf[RTCM2_MAXFRAME]; // the held frame
    uint32_t nmsg2[100];            // RTCM 2 messages received by type
    uint32_t nmsg3[400];            // RTCM 3: [type-1000] 1001-1299, [type-3770] 4070-4099,
                                    // [0] any other
    char opt[RTCM_MAXOPT];          // decoder options ("-EPHALL", "-STA=", "-GALINAV", ...)
};

// ---- record and framing (rtcm.cpp) ----------------------------------------

// Sets the record up: 1, or 0 when memory runs out (then nothing is held).
int init_rtcm(rtcmctr* rtcm);
// Releases the observation and ephemeris arrays; harmless twice.
void free_rtcm(rtcmctr* rtcm);
// Feed one byte of an RTCM 2 / RTCM 3 stream: the decoder's status when the
// byte completed a (valid) frame, else 0.
int input_rtcm2(rtcmctr* rtcm, uint8_t data);
int input_rtcm3(rtcmctr* rtcm, uint8_t data);
// Read a file through the assemblers: the first nonzero status, 0 after 4096
// bytes without one, -2 at the end of the file.
int input_rtcm2f(rtcmctr* rtcm, FILE* fp);
int input_rtcm3f(rtcmctr* rtcm, FILE* fp);
// RTCM 2: the frame being assembled is dropped and the next bytes are
// searched for a preamble; with held also the frame held for the next call.
void rtcm2_restart(rtcmctr* rtcm, bool held);
// Readies the decoder to read the same log again from its start (the
// converter's second pass): each signal's last lock-time and loss-of-
// continuity indicator and phase correction are forgotten, so that a
// signal's first observation is not tested against, nor its phase moved by
// a field roll-over relative to, its last one at the log's end.
void rewind_rtcm(rtcmctr* rtcm);
// RTCM 2 generation is not provided: clears the frame state, returns 0.
int gen_rtcm2(rtcmctr* rtcm, int type, int sync);
// Builds one RTCM 3 frame (preamble, length, payload, CRC) in rtcm->buff:
// 1 with the frame's size in bytes in rtcm->nbyte, or 0.
int gen_rtcm3(rtcmctr* rtcm, int type, int subtype, int sync);

// ---- RTCM 3 dispatch and station messages (rtcm3.cpp) ---------------------

int decode_rtcm3(rtcmctr* rtcm);
// System bit of an MSM message number's group (107x GPS ... 113x NavIC),
// 0 for other numbers.
int msm_sys(int type);
// 1 when the -STA= option names another station than staid, else 0.
int staid_refused(const rtcmctr* rtcm, int staid);
// 1 when a message of this station may be used, else 0.
int test_staid(rtcmctr* rtcm, int staid);
int decode_type1005(rtcmctr* rtcm);
int decode_type1006(rtcmctr* rtcm);
int decode_type1007(rtcmctr* rtcm);
int decode_type1008(rtcmctr* rtcm);
int decode_type1029(rtcmctr* rtcm);
int decode_type1033(rtcmctr* rtcm);
int decode_type1230(rtcmctr* rtcm);
int decode_type4073(rtcmctr* rtcm);
int decode_type1021();
int decode_type1022();
int decode_type1023();
int decode_type1024();
int decode_type1025();
int decode_type1026();
int decode_type1027();
int decode_type1030();
int decode_type1031();
int decode_type1032();
int decode_type1034();
int decode_type1035();
int decode_type1037();
int decode_type1038();
int decode_type1039();

// ---- RTCM 3 observations (rtcm3_obs.cpp) ----------------------------------

// MSM handlers; sys is the system bit. MSM1-3 read the header only.
int decode_msm0(rtcmctr* rtcm, int sys);
int decode_msm4(rtcmctr* rtcm, int sys);
int decode_msm5(rtcmctr* rtcm, int sys);
int decode_msm6(rtcmctr* rtcm, int sys);
int decode_msm7(rtcmctr* rtcm, int sys);
// Legacy observation headers (number of satellites or -1) and messages.
int decode_head1001(rtcmctr* rtcm, int* sync);
int decode_head1009(rtcmctr* rtcm, int* sync);
int decode_type1002(rtcmctr* rtcm);
int decode_type1004(rtcmctr* rtcm);
int decode_type1010(rtcmctr* rtcm);
int decode_type1012(rtcmctr* rtcm);
// Legacy observation header alone (1001, 1003, 1009, 1011): status 1 when
// its sync flag is 0, else 0; -1 when the header fails.
int decode_head_only(rtcmctr* rtcm, bool glo);
// The epoch time of the observation message in the frame buffer (MSM or
// 1001-1004, 1009-1012), computed as its decoder would but without
// decoding: 1 with the time in t and the systems of its records in sysbits,
// 0 for any other message, a frame too short for the header or a station
// that the "-STA=" option refuses.
int rtcm3_obstime(rtcmctr* rtcm, gnsstime* t, int* sysbits);
// The same for the frame at b whose first len bytes (preamble, length and
// message, as rtcmctr::len counts them) are followed by 8 readable bytes,
// resolved near ref and without the station test: 2 for an MSM frame, 1
// for a legacy one, else 0.
int rtcm3_frametime(const uint8_t* b, int len, gnsstime ref, gnsstime* t, int* sysbits);
// Index of the satellite's record of that time in the buffer, appending a
// new record when there is room; -1 when full (also used by RTCM 2).
int obsindex(obsset* obs, gnsstime time, int sat);
// True when the message time was set from a time of week, or from a GLONASS
// time of day resolved near such a time, and not since preset or guessed.
bool rtcm_timedated(const rtcmctr* rtcm);
// Sets rtcm->time from a GLONASS time of day (s).
void adjday_glot(rtcmctr* rtcm, double tod);
// Sets rtcm->time from a GPS time of week (s), in the week nearest the
// current message time.
void adjweek_gpst(rtcmctr* rtcm, double tow);
// MSM signal tables: code text ("1C", or "" for none) of signal ID s at
// entry s-1 (shared with the MSM encoder).
extern const char* const msm_sig_gps[32];
extern const char* const msm_sig_glo[32];
extern const char* const msm_sig_gal[32];
extern const char* const msm_sig_qzs[32];
extern const char* const msm_sig_sbs[32];
extern const char* const msm_sig_cmp[32];
extern const char* const msm_sig_irn[32];

// ---- RTCM 3 ephemerides (rtcm3_eph.cpp) -----------------------------------

int decode_type1019(rtcmctr* rtcm);  // GPS
int decode_type1020(rtcmctr* rtcm);  // GLONASS
int decode_type1041(rtcmctr* rtcm);  // NavIC
int decode_type1042(rtcmctr* rtcm);  // BeiDou (also message 63)
int decode_type1044(rtcmctr* rtcm);  // QZSS
int decode_type1045(rtcmctr* rtcm);  // Galileo F/NAV
int decode_type1046(rtcmctr* rtcm);  // Galileo I/NAV

// ---- RTCM 3 SSR (rtcm3_ssr.cpp) -------------------------------------------

// sys: system bit; subtype 0 the RTCM form, above 0 the IGS form.
int decode_ssr1(rtcmctr* rtcm, int sys, int subtype);  // orbit
int decode_ssr2(rtcmctr* rtcm, int sys, int subtype);  // clock
int decode_ssr3(rtcmctr* rtcm, int sys, int subtype);  // code bias
int decode_ssr4(rtcmctr* rtcm, int sys, int subtype);  // orbit and clock
int decode_ssr5(rtcmctr* rtcm, int sys, int subtype);  // URA
int decode_ssr6(rtcmctr* rtcm, int sys, int subtype);  // high-rate clock
int decode_ssr7(rtcmctr* rtcm, int sys, int subtype);  // phase bias
int decode_type4076(rtcmctr* rtcm);                    // IGS SSR dispatcher

// ---- RTCM 2 (rtcm2.cpp) ---------------------------------------------------

int decode_rtcm2(rtcmctr* rtcm);
// The epoch time of the type 18/19 frame in the buffer, as its decoder
// would take it from its first satellite block, without decoding: 1 with
// the time in t, 0 for any other message, a frame the decoder would refuse
// (length, frequency, z-count, station) or one without a usable block.
int rtcm2_obstime(const rtcmctr* rtcm, gnsstime* t);

// ---- RTCM 3 encoder (rtcm3_encode*.cpp) -----------------------------------

// Writes the payload of one message from bit 24 and sets rtcm->nbit:
// 1 written, 0 not encoded / nothing to encode.
int encode_rtcm3(rtcmctr* rtcm, int type, int subtype, int sync);
// Legacy observations and station messages (rtcm3_encode.cpp).
int encode_type1001(rtcmctr* rtcm, int sync);
int encode_type1002(rtcmctr* rtcm, int sync);
int encode_type1003(rtcmctr* rtcm, int sync);
int encode_type1004(rtcmctr* rtcm, int sync);
int encode_type1005(rtcmctr* rtcm, int sync);
int encode_type1006(rtcmctr* rtcm, int sync);
int encode_type1007(rtcmctr* rtcm, int sync);
int encode_type1008(rtcmctr* rtcm, int sync);
int encode_type1009(rtcmctr* rtcm, int sync);
int encode_type1010(rtcmctr* rtcm, int sync);
int encode_type1011(rtcmctr* rtcm, int sync);
int encode_type1012(rtcmctr* rtcm, int sync);
int encode_type1033(rtcmctr* rtcm, int sync);
int encode_type1230(rtcmctr* rtcm, int sync);
// Ephemerides (rtcm3_encode_eph.cpp): the ephemeris of rtcm->ephsat/ephset.
int encode_type1019(rtcmctr* rtcm, int sync);
int encode_type1020(rtcmctr* rtcm, int sync);
int encode_type1041(rtcmctr* rtcm, int sync);
int encode_type1042(rtcmctr* rtcm, int sync);
int encode_type1044(rtcmctr* rtcm, int sync);
int encode_type1045(rtcmctr* rtcm, int sync);
int encode_type1046(rtcmctr* rtcm, int sync);
int encode_type63(rtcmctr* rtcm, int sync);
// SSR (rtcm3_encode_ssr.cpp).
int encode_ssr1(rtcmctr* rtcm, int sys, int subtype, int sync);
int encode_ssr2(rtcmctr* rtcm, int sys, int subtype, int sync);
int encode_ssr3(rtcmctr* rtcm, int sys, int subtype, int sync);
int encode_ssr4(rtcmctr* rtcm, int sys, int subtype, int sync);
int encode_ssr5(rtcmctr* rtcm, int sys, int subtype, int sync);
int encode_ssr6(rtcmctr* rtcm, int sys, int subtype, int sync);
int encode_ssr7(rtcmctr* rtcm, int sys, int subtype, int sync);
int encode_type4076(rtcmctr* rtcm, int subtype, int sync);
// MSM (rtcm3_encode_msm.cpp): 0 for a system without MSM and for an epoch
// of the system above 64 cells (satellites x signals), which the caller
// splits by satellites, the multiple-message bit set on all but the last.
int encode_msm1(rtcmctr* rtcm, int sys, int sync);
int encode_msm2(rtcmctr* rtcm, int sys, int sync);
int encode_msm3(rtcmctr* rtcm, int sys, int sync);
int encode_msm4(rtcmctr* rtcm, int sys, int sync);
int encode_msm5(rtcmctr* rtcm, int sys, int sync);
int encode_msm6(rtcmctr* rtcm, int sys, int sync);
int encode_msm7(rtcmctr* rtcm, int sys, int sync);
// MSM signal ID of an observation code in a system, 0 none.
int to_sigid(int sys, uint8_t code);
