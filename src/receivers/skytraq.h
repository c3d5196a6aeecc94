// SkyTraq binary messages (stream format 7): framing (0xA0 0xA1, payload
// length, payload, exclusive-OR checksum of the payload, CR LF; numbers
// big-endian), the measurement messages 0xDC (epoch), 0xDD (raw L1) and
// 0xE5 (raw, all systems and signals), the navigation data 0xE0 (GPS/QZSS
// subframes), 0xE1 (GLONASS strings), 0x5C (GLONASS channel), 0xE2/0xE3
// (BeiDou D1 subframes and D2 pages, their words rebuilt to 30 bits) and
// 0xE6 (Galileo I/NAV page pairs), acknowledgements 0x83/0x84; and the
// command generator gen_stq.
//
// Every 0xDD and 0xE5 replaces the epoch in raw->obs; 0xDD takes the time
// and issue of data of the last 0xDC.
//
// Options (anywhere in raw->opt): "-EPHALL" store every ephemeris, also an
// unchanged one; "-INVCP" negate carrier phases.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/timesys.h"
#include "receivers/raw.h"

constexpr int STQ_HDRLEN = 4;                     // sync, payload length
constexpr int STQ_MAXPAYLOAD = MAXRAWLEN - 7;     // 16377 payload bytes

// One byte of a stream: 0 while a frame is incomplete, -1 for a length
// error, else the status of decode_stq.
int input_stq(rawctr* raw, uint8_t data);
// The next frame of a file: -2 at the end of the file or on a short read, 0
// when no sync was found in RAW_SYNCSEARCH bytes, -1 for a length error,
// else the status of decode_stq.
int input_stqf(rawctr* raw, FILE* fp);
// Checks (checksum, closing CR LF) and decodes the frame of raw->len bytes
// in raw->buff: -1, 0, 1 epoch, 2 ephemeris, 9 ionosphere/UTC/almanac.
int decode_stq(rawctr* raw);

// Builds the command frame of a text command ("RESTART", "CFG-SERI",
// "CFG-FMT", "CFG-RATE", "CFG-BIN", "GET-GLOEPH" with decimal arguments;
// rate arguments also as "1Hz" ... "20Hz") in buff (at least 22 bytes):
// its length, or 0 for a text without words or an unknown command. An
// argument is read whenever the text holds it; missing ones give 0.
int gen_stq(const char* msg, uint8_t* buff);
