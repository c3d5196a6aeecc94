// NovAtel OEM3 binary logs (0xAA 0x44 0x11, 12-byte header, exclusive-or
// checksum in the last byte): raw GPS ephemerides (REPB), ionosphere and
// UTC parameters (IONB, UTCB), the range logs RGEB and RGED and raw SBAS
// frames (FRMB). No stream format number selects this decoder.
//
// Range logs are one epoch each (status 1); loss-of-lock bits 0x01 slip,
// 0x02 parity not known. A slip is also flagged when the parity-known bit
// of a signal changes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

constexpr int OEM3HLEN = 12;  // header length (bytes)

constexpr int ID_OEM3_REPB = 14;
constexpr int ID_OEM3_IONB = 16;
constexpr int ID_OEM3_UTCB = 17;
constexpr int ID_OEM3_RGEB = 32;
constexpr int ID_OEM3_FRMB = 54;
constexpr int ID_OEM3_RGED = 65;

// One byte of a stream: the status of the log it completes, else 0.
int input_oem3(rawctr* raw, uint8_t data);
// The next log of a file (status; -2 at the end or on a short frame).
int input_oem3f(rawctr* raw, FILE* fp);
// Checks and decodes the log of raw->len bytes in raw->buff.
int decode_oem3(rawctr* raw);
