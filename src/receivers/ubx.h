// u-blox UBX decoder (stream format 4): framing with its Fletcher checksum,
// the observation and time messages (ubx.cpp), the navigation-data
// messages RXM-SFRB, RXM-SFRBX and TRK-SFRBX (ubx_nav.cpp) and the
// configuration-message generator (ubx_gen.cpp).
//
// Frame: 0xB5 0x62, class, identifier, payload length n (u16 LE), n payload
// bytes, CK_A, CK_B. Frame length n + 8; n above UBX_MAXPAYLOAD is refused.
// Everything decoded goes into the caller's rawctr; the per-satellite frame
// store holds the navigation subframes, pages and strings. With init_raw
// for format 4 the decoder also keeps a small private record (the BeiDou D2
// UTC page of each satellite and the last time mark), released by
// free_raw.
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"
#include "receivers/rawqueue.h"

constexpr int UBX_HDRLEN = 6;                         // sync, class, id, length
constexpr int UBX_MAXPAYLOAD = MAXRAWLEN - 8;         // 16376
constexpr int UBX_BDSPAGELEN = 38;                    // one BeiDou 300-bit image
constexpr int UBX_READBLOCK = 4096;                   // file form: bytes read ahead while searching

// Private state of the u-blox decoder (rawctr::rcv_data for format 4).
//
// A frame that fails its checksum or length test is often a false start
// (0xB5 0x62 inside RTCM 3 or NMEA data interleaved with the frames): its
// bytes after the start bytes go back into a queue that is searched again
// before further input, so that no true frame inside the false one's
// announced length is lost. The file form also reads ahead through the
// queue while it searches for start bytes (UBX_READBLOCK at a time), so the
// file position runs ahead of the frames handed out by at most that much;
// it drops the queue when it is handed another file (or the same file at
// another position) than the one the bytes came from.
struct ubxctr {
    uint8_t bdsutc[MAXSAT][UBX_BDSPAGELEN]; // BeiDou D2 subframe 5 page 102 by satellite - 1
    gnsstime evtime;                        // event time of the last time mark
    int32_t evvalid;                        // its validity flag
    int32_t evset;                          // 1 once a time mark was seen
    rawqueue q;                             // bytes to search again, bytes read ahead
                                            // (q.rejected: set by decode_ubx on a checksum failure)
    long nread;                             // file form: bytes read from the file in this call
};

// Private state set-up and release (called by init_raw / free_raw).
int init_ubx(rawctr* raw);
void free_ubx(rawctr* raw);

// One byte of a stream: message status (0 while a frame is incomplete).
// After a rejected frame (-1) the search resumes at the byte after its
// start bytes, in both input forms.
int input_ubx(rawctr* raw, uint8_t data);
// The next frame of a file: message status, -2 at end of file. A frame cut
// short by the end of the file gives -1 while its bytes are searched again.
int input_ubxf(rawctr* raw, FILE* fp);
// Checks and decodes the complete frame in raw->buff (raw->len bytes).
int decode_ubx(rawctr* raw);

// Builds the configuration message of one command line (e.g. "CFG-RATE
// 1000 1 1") in buff (at least MAXRAWLEN bytes): its length, or 0 for an
// unknown or malformed command or a line longer than 1023 characters.
int gen_ubx(const char* msg, uint8_t* buff);

// ---- shared between the decoder's modules ----------------------------------
// (module internals: names such as decode_eph are shared with other
// protocols, so they live in namespace ubx)
namespace ubx {


// 8-bit Fletcher checksum over buff[0..len-1].
void ubx_checksum(const uint8_t* buff, int len, uint8_t* cka, uint8_t* ckb);
// System of a UBX gnssId (0 GPS, 1 SBAS, 2 Galileo, 3 BeiDou, 5 QZSS,
// 6 GLONASS, 7 NavIC); SYS_NONE for any other value.
int ubx_sys(int gnss);
// The decoder's private record, or null when raw was not set up for format 4.
ubxctr* ubx_priv(rawctr* raw);

// Navigation-data messages (status 2 ephemeris, 3 SBAS message, 9
// ionosphere/UTC, 0 nothing complete, -1 error).
int decode_rxmsfrb(rawctr* raw);
int decode_rxmsfrbx(rawctr* raw);
int decode_trksfrbx(rawctr* raw);

// Handlers of one system's navigation words, which begin at payload offset
// off (8 for RXM-SFRBX, 13 for TRK-SFRBX).
int decode_nav(rawctr* raw, int sat, int off);
int decode_eph(rawctr* raw, int sat);
int decode_enav(rawctr* raw, int sat, int off);
int decode_cnav(rawctr* raw, int sat, int off);
int decode_gnav(rawctr* raw, int sat, int off, int frq);
int decode_snav(rawctr* raw, int prn, int off);

} // namespace ubx
