// NovAtel OEM4 to OEM7 binary logs, stream format 2 ("NovAtel OEM7"):
// framing (0xAA 0x44 0x12, 28-byte header, CRC-32 after the message), the
// dispatch by message identifier and the observation logs RANGE (43) and
// RANGECMP (140). The navigation logs are in novatel_nav.h.
//
// The RANGE and RANGECMP logs of one time make one epoch, held until such
// a log of another time, which returns 1 with the held epoch in raw->obs,
// or the end of the file, where the file input returns 1 with it before -2
// (the byte input keeps the last epoch). Slips come from the
// lock times (raw_lockslip); loss-of-lock bits: 0x01 slip, 0x02 parity not
// known, 0x40 half a cycle added by the receiver.
//
// Options (anywhere in raw->opt): "-GL1L", "-GL2S", "-GL2P", "-RL2C",
// "-EL6B", "-JL1L", "-JL1Z", "-CL1P", "-CL7D", "-CL6I" select the signal of
// a band (see checkpri), "-GLOBIAS=%lf" a GLONASS phase bias (m), "-EPHALL"
// keeps every ephemeris, "-GALINAV"/"-GALFNAV" keep only I/NAV or F/NAV
// Galileo ephemerides.
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

constexpr int OEM4HLEN = 28;         // header length (bytes)
constexpr int OEM4_MAXMSG = MAXRAWLEN - OEM4HLEN - 4;  // largest message (16352)

constexpr int ID_OEM4_IONUTC = 8;
constexpr int ID_OEM4_GPSEPHEM = 7;
constexpr int ID_OEM4_RAWEPHEM = 41;
constexpr int ID_OEM4_RANGE = 43;
constexpr int ID_OEM4_RANGECMP = 140;
constexpr int ID_OEM4_RAWWAASFRAME = 287;
constexpr int ID_OEM4_GLOEPHEMERIS = 723;
constexpr int ID_OEM4_RAWSBASFRAME = 973;
constexpr int ID_OEM4_GALCLOCK = 1121;
constexpr int ID_OEM4_GALEPHEMERIS = 1122;
constexpr int ID_OEM4_GALIONO = 1127;
constexpr int ID_OEM4_QZSSRAWSUBFRAME = 1330;
constexpr int ID_OEM4_QZSSRAWEPHEM = 1331;
constexpr int ID_OEM4_QZSSIONUTC = 1347;
constexpr int ID_OEM4_BDSEPHEMERIS = 1696;
constexpr int ID_OEM4_NAVICEPHEMERIS = 2123;

// One byte of a stream: the status of the log it completes, else 0.
int input_oem4(rawctr* raw, uint8_t data);
// The next log of a file (status; at the end or on a short frame 1 with
// the held epoch, then -2). The
// file is read ahead through the record's queue (rawqueue.h, the private
// state of format 2: the file's position runs ahead of the logs handed
// over); a log that fails its check is not searched again.
int input_oem4f(rawctr* raw, FILE* fp);
// Checks the CRC of the log of raw->len bytes in raw->buff (the CRC follows
// it), sets the message time from the header and dispatches.
int decode_oem4(rawctr* raw);

// Splits a channel tracking status word: system bit, observation code,
// tracking state, phase lock, code lock, parity known and half-cycle-added
// flags. Returns the frequency index of the code, -1 for an unknown system
// or a signal type without a code.
int decode_track_stat(uint32_t stat, int* sys, uint8_t* code, int* track,
                      int* plock, int* clock, int* parity, int* halfc);
// Observation slot of a signal of system sys, code and frequency index idx
// under the signal-selection options opt; -1 drops the signal.
int checkpri(const char* opt, int sys, uint8_t code, int idx);

// RANGE and RANGECMP logs in raw->buff: 1 (the epoch of an earlier time
// handed over), 0 (the log's observations held) or -1.
int decode_rangeb(rawctr* raw);
int decode_rangecmpb(rawctr* raw);

// Appends printf-formatted text to the description raw->msgtype (cut to
// its size).
void oem4_msgtext(rawctr* raw, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

