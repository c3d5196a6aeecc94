// BINEX, stream format 10: big-endian records with the forward sync byte
// 0xE2 (sync, record id, message length as an unsigned BINEX integer,
// message, checksum). The checksum is the exclusive-or of the bytes from the
// record id to the end of the message for frames of up to 128 bytes, else
// their CRC-16 (big-endian). Length bytes plus message length stay below
// 4096.
//
// Decoded are record 0x00 (site and receiver metadata into raw->sta,
// status 5), record 0x7F subrecord 05 (receiver observations into
// raw->obs, status 1; binex.cpp) and record 0x01 (broadcast ephemerides of
// every system, status 2; binex_nav.cpp). Records 0x02, 0x03, 0x7D, 0x7E
// and the other 0x7F subrecords give 0.
//
// Options (anywhere in raw->opt): the code-priority words of getcodepri
// ("-GL1W" ...), "-EPHALL", "-GALINAV" (keep only I/NAV ephemerides, set
// 0), "-GALFNAV" (keep only F/NAV ephemerides, set 1).
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

constexpr uint8_t BNX_SYNC = 0xE2;   // forward record, big-endian, regular checksum
constexpr int BNX_MAXLEN = 4096;     // length bytes + message length stay below this

// Unsigned BINEX integer of up to four bytes at p (at most n bytes
// available): the number of bytes it takes, 0 when it does not end within
// n bytes. The value goes to *val.
int getbnxi(const uint8_t* p, int n, uint32_t* val);

// Byte input: status of the record the byte completes, else 0.
int input_bnx(rawctr* raw, uint8_t data);
// Next record of a file: status, 0 after RAW_SYNCSEARCH bytes without a
// start, -2 at the end of the file or on a short record. The file is read
// ahead through the record's queue (rawqueue.h: the file's position runs
// ahead of the records handed over).
int input_bnxf(rawctr* raw, FILE* fp);
// Checks and decodes the record in raw->buff (raw->len = frame length
// without the checksum).
int decode_bnx(rawctr* raw);
// Record 0x01 (broadcast navigation) of len bytes at buff: 2 ephemeris
// stored, 0 nothing stored, -1 error (binex_nav.cpp).
int decode_bnx_01(rawctr* raw, const uint8_t* buff, int len);
