// Unicore binary log, stream format 14: frames of three start bytes
// (0xAA 0x44 0xB5), a 24-byte header with message id, body length, time
// status, GPS week and time of week, the body and a CRC-32. Decoded are the
// multi-system observations (obsvmb, id 12) and the broadcast ephemerides of
// GPS (106), GLONASS (107), BeiDou (108), Galileo (109), QZSS (110) and
// NavIC (112); other ids give 0.
//
// A frame refused by its length or CRC may be a false start: its bytes
// after the first start byte are searched again before further input
// (rawqueue.h, the private state of format 14).
//
// Observations: the obsvmb messages of one time build one epoch, held
// (raw_holdbegin) until an obsvmb message of another time, which returns 1
// with the held epoch in raw->obs, or the end of the file, where the file
// input returns 1 with it before -2 (the byte input keeps the last epoch).
// Each signal takes one of the record's 7 slots; where two signals of a
// satellite fall in one slot, the first of the epoch keeps it.
//
// Options (anywhere in raw->opt): "-GLOBIAS=%lf" GLONASS phase bias (m),
// "-RCVSTDS" keep the receiver's standard deviations, the signal choices
// "-GL1L", "-GL2S", "-GL2P", "-RL2C", "-EL6B", "-JL1L", "-JL1Z", "-CL1P",
// "-CL7D", the Galileo source choices "-GALINAV", "-GALFNAV", and
// "-EPHALL".
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

constexpr int UNICORE_HLEN = 24;        // header bytes
constexpr int UNICORE_MAXBODY = 16356;  // largest body: the frame fills MAXRAWLEN

// Byte input: status of the frame the byte completes, else 0.
int input_unicore(rawctr* raw, uint8_t data);
// Next frame of a file: status, 0 after RAW_SYNCSEARCH bytes without a
// start, -2 at the end of the file.
int input_unicoref(rawctr* raw, FILE* fp);
// Checks and decodes the frame in raw->buff (raw->len = 24 + body length,
// the CRC after it).
int decode_unicore(rawctr* raw);
