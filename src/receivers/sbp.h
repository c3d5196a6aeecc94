// Swift Navigation Binary Protocol (SBP), stream format 5: framing
// (0x55, type, sender, length, payload, CRC-16/XMODEM), observation epochs,
// GPS ionosphere, raw SBAS messages (sbp.cpp) and the ephemeris messages of
// GPS, QZSS, BeiDou, Galileo and GLONASS (sbp_eph.cpp). Besides the binary
// forms it reads SBP messages logged as JSON lines with Base64 payloads.
//
// A frame that fails its CRC may be a false start: its bytes after the
// preamble are searched again before further input (rawqueue.h, the
// private state of format 5), in the byte and the file form.
//
// An epoch is collected in raw->obuf over the observation messages of one
// time (within 1e-6 s); the first message of another time, or the end of
// the file, hands it over to raw->obs with status 1.
//
// Options (anywhere in raw->opt): "CONVBASE" decode the messages of sender
// 0 instead of all others, "OBSALL" keep observations the receiver flagged
// as excluded, "ANT_AUX" keep only signal codes 59-63, "EPHALL" store every
// ephemeris.
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

constexpr uint8_t SBP_SYNC = 0x55;   // frame preamble
constexpr int SBP_HDRLEN = 6;        // preamble, type, sender, length
constexpr int SBP_MAXPAYLOAD = 255;  // largest payload the length byte gives
constexpr int SBP_SEARCH = 16385;    // file reader: bytes searched for a preamble

// Byte input: status of the frame the byte completes, else 0.
int input_sbp(rawctr* raw, uint8_t data);
// Next frame of a binary SBP file (status; -2 at the end, after the last
// epoch has been handed over with 1). The file is read ahead through the
// record's queue (rawqueue.h: the file's position runs ahead of the frames
// handed over).
int input_sbpf(rawctr* raw, FILE* fp);
// Next line of a JSON-lines SBP log (status as input_sbpf). Uses a buffer
// of its own per call; several records may read at once.
int input_sbpjsonf(rawctr* raw, FILE* fp);
// Checks (sender, CRC) and dispatches the frame of raw->len bytes in
// raw->buff.
int decode_sbp(rawctr* raw);

// Signal code -> observation code, system and slot. Codes 32-34 (QZSS L1C)
// and 41-63 have system 0; codes below 0 or above 63 give null.
struct sbpsignal {
    uint8_t code;  // observation code (obscodes index)
    int sys;       // SYS_*; 0 none
    int slot;      // observation slot
};
const sbpsignal* sbp_signal(int code);

// Ephemeris decoders (sbp_eph.cpp), called by decode_sbp for the frame in
// raw->buff: 2 stored (raw->ephsat set), 0 duplicate, -1 error.
int decode_gpsnav(rawctr* raw);        // 138
int decode_gpsnav_dep_e(rawctr* raw);  // 129
int decode_gpsnav_dep_f(rawctr* raw);  // 134
int decode_qzssnav(rawctr* raw);       // 142
int decode_bdsnav(rawctr* raw);        // 137
int decode_galnav(rawctr* raw);        // 141
int decode_galnav_dep_a(rawctr* raw);  // 149
int decode_glonav(rawctr* raw);        // 139
int decode_glonav_dep_d(rawctr* raw);  // 136
