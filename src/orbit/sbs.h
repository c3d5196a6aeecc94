// SBAS messages: one message built from a received frame, the message log
// written by the converter and the logs read back by the post-processor
// (our own log, EMS files and two receiver ASCII log forms).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/timesys.h"

// One SBAS message: the first 226 bits of the 250-bit frame (preamble, type,
// data; the CRC is left out), most significant bit first. Byte 28 holds the
// last 2 bits in its two high bits; its six low bits are always 0. The
// message type is msg[1] >> 2.
struct sbsmsg {
    int32_t week;     // GPS week of the reception time
    int32_t tow;      // GPS time of week (whole seconds)
    uint8_t prn;      // PRN of the broadcasting SBAS satellite (120-158)
    uint8_t msg[29];  // message bits
};

// A growable collection of messages (count = msgs.size()). The reader grows
// it to 1024 messages first, then doubles the capacity; after reading it is
// sorted by week, time of week and PRN.
struct sbsmsgbuf {
    std::vector<sbsmsg> msgs;
};

// Fills msg from the frame received at time from the SBAS satellite prn.
// words: eight 32-bit words holding the 250-bit frame most significant bit
// first (word 7 holds frame bits 224-249 in its low 26 bits). Returns 1 when
// the CRC-24Q of the frame matches its last 24 bits, else 0 (the message is
// filled either way). An unset time returns 0 and fills nothing.
int sbsdecodemsg(gnsstime time, int prn, const uint32_t* words, sbsmsg* msg);

// Writes one line of the message log: "%4d %6d %3d %2d : " with week, time of
// week, PRN and type, then the 29 bytes as 58 upper-case hex digits.
void sbsoutmsg(FILE* fp, const sbsmsg* msg);

// Reads the message logs matching path (wild cards allowed; only names
// ending in .sbs, .SBS, .ems or .EMS), keeps messages of PRN sel (0: all)
// whose time lies in [ts, te] (unset bounds do not limit), appends them to
// buf and sorts it. Returns the number of messages in buf.
int sbsreadmsgt(const char* path, int sel, gnsstime ts, gnsstime te, sbsmsgbuf* buf);

// sbsreadmsgt without time limits.
int sbsreadmsg(const char* path, int sel, sbsmsgbuf* buf);

// Order of two messages: week, then time of week, then PRN (<0, 0, >0).
int cmpmsgs(const sbsmsg* a, const sbsmsg* b);
