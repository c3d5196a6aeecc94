// Javad GREIS decoder (stream format 8): message framing and dispatch, the
// epoch control messages [~~] [::] [RD] [SI] [NN] (javad.cpp), the
// measurement blocks and the epoch hand-out (javad_obs.cpp) and the
// navigation messages (javad_nav.cpp).
//
// Message: two identifier characters, three upper-case hexadecimal length
// characters (body length L, 1 to 4095), L body bytes whose last one is the
// checksum; frame length L + 5, numbers little-endian. A header is taken
// where it follows a carriage return or line feed, or directly follows the
// end of the previous message (GREIS logs often carry no separators). A
// message whose checksum fails is searched again from its second byte, and
// until a good message is found a header is taken anywhere (the checksum
// of what it frames decides); so is a file, which may begin inside a
// message, read until its first good message, and so are the bytes behind
// a good message that, without a line end, cannot begin one (a damaged
// header; not a text sentence, '$', which ends in a line end).
//
// An epoch is laid out by [SI] in raw->obuf (one record per satellite, in
// the order of the indices), filled by the blocks of the epoch and handed to
// raw->obs (status 1) at the next [~~], at [::] with "-NOET", or at the end
// of a file. A second [SI] without a [~~] between the two hands out the
// pending epoch and ignores the blocks that follow until the next [~~] (a
// cycle without a receiver time cannot be dated). Only records that hold a
// value are handed out.
//
// The decoder is dated by [RD], by the caller (raw->time set before the
// first message) or, when neither dated it, by the first [GT]; until then
// [~~] only stores the time of day. A [GT] a whole number of days away from
// the decoder time (an approximate date from the caller) moves it there.
//
// Options (anywhere in raw->opt): "-NOET" end epochs at [::]; "-GL1W",
// "-GL1X", "-GL2X", "-RL1P", "-RL2C", "-JL1Z", "-JL1X" signal selection
// (javad::checkpri); "-EPHALL" store every ephemeris; "-GALINAV",
// "-GALFNAV" Galileo message selection.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/satellite.h"
#include "receivers/raw.h"

constexpr int JAVAD_HDRLEN = 5;      // identifier and length characters
constexpr int JAVAD_MAXBODY = 4095;  // largest body length (FFF)

constexpr int JAVAD_QUEUE = 2 * MAXRAWLEN;  // bytes searched again

// Private state of the GREIS decoder (rawctr::rcv_data for format 8).
struct javadctr {
    int32_t nsat;    // count of the last [SI] (length tests of the blocks)
    int32_t siseen;  // 1 once an [SI] was taken since the last [~~]
    // A message whose checksum fails is searched again from its second byte:
    // its bytes wait in q[qh..qn) ahead of the input. Until the next good
    // message a header is taken without a separator before it (resync).
    uint8_t q[JAVAD_QUEUE];
    int32_t qh, qn;
    int32_t resync;
    // Bytes searched since the end of the last good message (-1: not since
    // one). The next message follows a good one directly or after a line
    // end; when the bytes there cannot begin one (a damaged header), the
    // search resynchronises, as after a failed checksum; a text sentence
    // there ('$') is followed by a line end.
    int32_t gap;
    int32_t csok;  // checksum of the frame being decoded: -1 not known, 0 bad, 1 good
};

// Private state set-up and release (called by init_raw / free_raw).
int init_javad(rawctr* raw);
void free_javad(rawctr* raw);

// One byte of a stream: 0 while no message is complete, -1 for a bad
// header length, else the status of decode_javad. After a message whose
// checksum fails the search resumes at its second byte, and until the next
// good message a header needs no separator.
int input_javad(rawctr* raw, uint8_t data);
// The next message of a file: the status of decode_javad; 0 when no header
// was found in RAW_SYNCSEARCH bytes; -1 for a bad header length; at end of
// file (or a short read) 1 when a pending epoch was handed out, else -2.
int input_javadf(rawctr* raw, FILE* fp);
// Dispatches the complete message in raw->buff (raw->len bytes).
int decode_javad(rawctr* raw);

// Module internals (names shared with other protocols, hence the namespace).
namespace javad {

// The GREIS checksum of buff[0..len-2] compared with buff[len-1].
bool checksum(const uint8_t* buff, int len);
// The checksum of the frame in raw->buff (worked out once per frame by the
// inputs).
bool frame_ok(rawctr* raw);
// Checksum and minimum frame length of the message in raw->buff: true when
// both hold, else false with the trace "javad <id> checksum error: len=%d"
// or "javad <lenid> length error: len=%d" (level 2).
bool check(rawctr* raw, const char* id, const char* lenid, int minlen);
// Seconds of day of t as a calendar time; its day at 00:00:00 in day.
double sod(gnsstime t, gnsstime* day);

// The private state, or null when raw was not set up for format 8.
javadctr* priv(rawctr* raw);
// Count of satellites announced by the last [SI] (may exceed MAXOBS).
int nsat(const rawctr* raw);

// Systems by satellite number in the numbering order of satellite.h
// (GPS, GLONASS, Galileo, QZSS, BeiDou, NavIC, SBAS); 0 and 255 none.
constexpr std::array<uint8_t, 256> make_systab()
{
    std::array<uint8_t, 256> t{};
    int s = 1;
    const int ranges[][2] = {{SYS_GPS, NSATGPS}, {SYS_GLO, NSATGLO}, {SYS_GAL, NSATGAL},
                             {SYS_QZS, NSATQZS}, {SYS_BDS, NSATBDS}, {SYS_IRN, NSATIRN},
                             {SYS_SBS, NSATSBS}};
    for (const auto& r : ranges) {
        for (int i = 0; i < r[1]; i++) t[static_cast<size_t>(s++)] = static_cast<uint8_t>(r[0]);
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> SYSTAB = make_systab();

// System of a second-buffer satellite: SYS_NONE for 0 and for the GLONASS
// mark 255 (slot not yet known).
inline int satsys2(int sat)
{
    return sat >= 0 && sat <= 255 ? SYSTAB[static_cast<size_t>(sat)] : SYS_NONE;
}
// Observation code of the signal letter c for system sys; 0 not decoded or
// not a signal letter.
uint8_t sigcode(int sys, char c);
// 1 when c is one of the signal letters '1' '2' '3' '5' 'C' 'c' 'l'.
bool issig(char c);

// Time tag of a second-buffer record: 1 when its time was unset or within
// 5e-4 s of time (then set to time), else 0 with a trace.
int settag(obsrec* rec, gnsstime time);
// settag with the common case (the record already holds time) inline.
inline int settag_fast(obsrec* rec, gnsstime time)
{
    if (rec->time.time == time.time && rec->time.sec == time.sec) return 1;
    return settag(rec, time);
}
// Slot of a signal of observation code code that code2idx placed in slot
// idx under the options opt; -1 when the options exclude it.
int checkpri(int sys, uint8_t code, const char* opt, int idx);

// Epoch hand-out: copies the timed records that hold a value from the
// second buffer to raw->obs and clears the second buffer's values and the
// C/A references. 1 when a record was handed out, else 0.
int flushobuf(rawctr* raw);
// The date arriving after the blocks of the open epoch ([RD] or [GT] behind
// them): the second-buffer records that already hold values, laid out and
// filled while the decoder had no date, take the decoder's time, so that
// the epoch is handed out with the others rather than dropped as undated.
void dateobuf(rawctr* raw);

// Measurement blocks, by the identifier character that names the signal:
// 0 used or ignored, -1 checksum or length error.
int decode_Rx(rawctr* raw, char sig);
int decode_rx(rawctr* raw, char sig);
int decode_xR(rawctr* raw, char sig);
int decode_xr(rawctr* raw, char sig);
int decode_Px(rawctr* raw, char sig);
int decode_px(rawctr* raw, char sig);
int decode_xP(rawctr* raw, char sig);
int decode_xp(rawctr* raw, char sig);
int decode_Dx(rawctr* raw, char sig);
int decode_xd(rawctr* raw, char sig);
int decode_Ex(rawctr* raw, char sig);
int decode_xE(rawctr* raw, char sig);
int decode_Fx(rawctr* raw, char sig);
int decode_TC(rawctr* raw);

// Navigation messages: 2 ephemeris stored, 9 ionosphere/UTC, 3 SBAS
// message, 0 nothing new, -1 error.
int decode_eph(rawctr* raw, int sys);
int decode_GE(rawctr* raw);
int decode_QE(rawctr* raw);
int decode_EN(rawctr* raw);
int decode_CN(rawctr* raw);
int decode_IE(rawctr* raw);
int decode_NE(rawctr* raw);
int decode_WE(rawctr* raw);
int decode_UO(rawctr* raw);
int decode_IO(rawctr* raw);
int decode_nD(rawctr* raw, int sys);
int decode_nd(rawctr* raw, int sys);
int decode_lD(rawctr* raw);
int decode_WD(rawctr* raw);

// Appends printf-formatted text to raw->msgtype (cut to fit).
void desc(rawctr* raw, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace javad
