// Trimble RT17, stream format 11: data-collector packets (STX 0x02, status,
// type, length n, n data bytes, checksum = sum of status..data mod 256,
// ETX 0x03), big-endian fields. Decoded are GPS observation epochs from
// RAWDATA (0x57, record type 0, status 1), GPS ephemerides and
// ionosphere/UTC parameters from RETSVDATA (0x55, subtypes 1 and 3, status
// 2 and 9), and the GPS week, time and station position from the GSOF
// records of GENOUT (0x40, status 5 for an ECEF position). RAWDATA and
// GENOUT messages span pages that are collected in the private state
// (rt17ctr) and reassembled when the last page has come.
//
// The packets carry no full time: the GPS week comes from GSOF or RAWDATA
// time records, from an ephemeris, from the option "-WEEK=n", or is assumed
// from the message time or the computer clock.
//
// Options (anywhere in raw->opt): "-WEEK=n" (initial GPS week, rolled over
// with the time of week), "-EPHALL".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "receivers/raw.h"
#include "receivers/rawqueue.h"

constexpr int RT17_MBUFLEN = 8192;  // message buffer: the packets of one message
constexpr int RT17_PBUFLEN = 261;   // packet buffer: the largest packet (255 + 6)

// Private state of the RT17 decoder (raw->rcv_data for format 11).
struct rt17ctr {
    std::unique_ptr<uint8_t[]> mbuff;  // packets of the multi-page message being collected
    std::unique_ptr<uint8_t[]> pbuff;  // packet being received
    // time of week of the last RAWDATA epoch or of the time record that set
    // the week (0: none, or midnight, from which no drop can follow)
    double tow;
    unsigned flag;                     // week source: 1 "-WEEK=", 2 ephemeris, 4 assumed, 8 option looked for
    unsigned mbytes;                   // bytes of the message buffer in use
    unsigned mlen;                     // sum of the collected packets' lengths; reassembled: payload length
    unsigned pbytes;                   // bytes of the packet received; 0 searching
    unsigned plen;                     // expected packet length (n + 6)
    unsigned page;                     // last page number received
    unsigned reply;                    // transmission or reply number of the message
    unsigned week;                     // GPS week; 0 none yet
    rawqueue q;                        // bytes of a refused packet, searched again
};

// Sets up the private state for format 11: 1, else 0 (traced; nothing kept).
int init_rt17(rawctr* raw);
// Releases the private state of format 11.
void free_rt17(rawctr* raw);
// Forgets the GPS week and the last epoch's time of week, for reading the
// log again from its start: the week rules start over ("-WEEK=", assumed
// or from an ephemeris).
void rewind_rt17(rawctr* raw);

// Byte input: 0, 1 (observation epoch), 2 (ephemeris), 5 (station
// position), 9 (ionosphere/UTC) or -1.
int input_rt17(rawctr* raw, uint8_t data);
// Up to 4096 bytes of a file through input_rt17: the first nonzero status,
// 0 after 4096 bytes without one, -2 at the end of the file.
int input_rt17f(rawctr* raw, FILE* fp);

// Completed messages in the message buffer.
int DecodeRawdata(rawctr* raw);
int DecodeGSOF(rawctr* raw);

// GPS week for a time of week tow (s) and the week rules; SetWeek stores a
// week reported by the receiver and sets the message time. A tow of 0 is
// Saturday/Sunday midnight; NO_TOW asks for the week without an epoch.
constexpr double NO_TOW = -1.0;
unsigned GetWeek(rawctr* raw, double tow);
void SetWeek(rawctr* raw, int week, double tow);
