// RINEX observation records: epoch lines, satellite lines and the header
// records inside an observation body, read one epoch at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "rinex/rinex_header.h"

struct obsrec;
struct stainfo;

// Map of one system's observation types (at most MAXOBSTYPE) to the signal
// slots of an observation record.
struct typeslotmap {
    int count;                  // types in the system's list
    int frq[MAXOBSTYPE];        // frequency index of the type's code, -1 none
    int slot[MAXOBSTYPE];       // slot it fills: 0-3 frequency, 4-6 extra, -1 none
    uint8_t pri[MAXOBSTYPE];    // code priority 0-15 (0 not wanted)
    uint8_t kind[MAXOBSTYPE];   // 0 pseudorange C, 1 phase L, 2 Doppler D, 3 strength S
    uint8_t code[MAXOBSTYPE];   // observation code number, 0 unknown
    double shift[MAXOBSTYPE];   // phase shift (cycles) added to phase values
    double scale[MAXOBSTYPE];   // factor the stored values are divided by, 0 none
};

// Builds the map of system sys (a system bit) from one list of the
// observation-type table, with the signal-selection and phase-shift words of
// the option text opt (may be null).
void set_index(int sys, const char* opt, const char (*tobs)[4], typeslotmap* ind);

// Reads the next epoch of an observation body into data (room for MAXOBS
// records). Returns the number of records stored (0 also for an event record,
// a block of header records or an epoch whose satellites were all skipped),
// -1 at the end of the stream (an unfinished epoch is lost). *flag is the
// epoch flag of the last epoch line read; for flag 5 the event time is left
// in data[0].eventime, and data[0].timevalid is 0 when the event's first
// special record is the comment " Time mark is not valid", else 1. When no record is stored for an epoch of flag 0-2,
// data[0].time still gets its time ({0, 0} for other flags). Header records
// (flags 3 and 4) update *tsys, tobs and sta (may be null); new observation
// types apply from the next call. In RINEX 3 and later an epoch with fewer
// satellite lines than announced ends at the next epoch line, which the next
// call reads.
int readrnxobsb(FILE* fp, const char* opt, double ver, int* tsys, obstypetab* tobs, int* flag,
                obsrec* data, stainfo* sta);
