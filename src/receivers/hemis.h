// Hemisphere binary messages (stream format 6): framing ("$BIN", id, data
// length, data, 16-bit sum of the data, CR LF) and the messages 1 (position,
// traced only), 65 (GLONASS ephemeris), 66 (GLONASS raw measurements), 76
// (GPS L1 C/A and L2 P raw measurements), 80 (SBAS message), 94 (GPS
// ionosphere and UTC), 95 (GPS ephemeris) and 96 (GPS L1 raw measurements).
//
// Carrier phases of messages 66 and 76 are sent modulo 8192 cycles; they are
// completed against the pseudorange expressed in cycles, choosing the
// nearer multiple of 8192.
//
// Options (anywhere in raw->opt): "-EPHALL" store every ephemeris, also an
// unchanged one; "-TTCORR" correct ranges and phases for the rounding of
// the receiver time tag to the millisecond; "-ENAGLO" decode the GLONASS
// messages 65 and 66; message 76 then returns 0 and the 66 of the same time
// completes the epoch with status 1.
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

constexpr int CRES_HDRLEN = 8;                       // "$BIN", id, length
constexpr int CRES_MAXDATA = MAXRAWLEN - 12;         // 16372 data bytes

// One byte of a stream: 0 while a frame is incomplete, -1 for a length
// error, else the status of decode_cres.
int input_cres(rawctr* raw, uint8_t data);
// The next frame of a file: -2 at the end of the file or on a short read, 0
// when no sync was found in RAW_SYNCSEARCH bytes, -1 for a length error,
// else the status of decode_cres.
int input_cresf(rawctr* raw, FILE* fp);
// Checks (sum, closing CR LF) and decodes the frame of raw->len bytes in
// raw->buff: -1, 0, 1 epoch, 2 ephemeris, 3 SBAS message, 9 ion/UTC.
int decode_cres(rawctr* raw);
