// Reading the per-satellite records ("$SAT" lines) of solution status files
// into a buffer sorted by time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/timesys.h"

// One satellite record of one epoch.
struct solstatrec {
    gnsstime time;    // epoch (GPS time)
    uint8_t sat;      // satellite number
    uint8_t frq;      // frequency index as written
    float az, el;     // azimuth, elevation (rad)
    float resp;       // pseudorange residual (m)
    float resc;       // carrier-phase residual (m)
    uint8_t flag;     // fix state + slip flag x 8 + valid flag x 32
    uint16_t snr;     // SNR (0.001 dB-Hz)
    uint16_t lock;    // lock count
    uint16_t outc;    // outage count
    uint16_t slipc;   // slip count
    uint16_t rejc;    // reject count
};

// Records (owned by the caller): data holds nmax records, n of them used.
struct solstatbuf {
    int32_t n, nmax;
    std::vector<solstatrec> data;
};

// Reads the "$SAT" records of the files (".stat" appended unless the path
// ends in it) within ts..te (unset: {0,0}) at interval tint (0 all);
// 1 when at least one record was read.
int readsolstatt(const char* const* files, int nfile, gnsstime ts, gnsstime te, double tint,
                 solstatbuf* statbuf);
int readsolstat(const char* const* files, int nfile, solstatbuf* statbuf);
// Releases the records; count and capacity become 0.
void freesolstatbuf(solstatbuf* statbuf);
// Sort order by time: -1, 0 or 1.
int cmpsolstat(const solstatrec* a, const solstatrec* b);
