// RINEX stream reader: a RINEX file read message by message (an observation
// epoch or one navigation record per call) with the calling pattern of the
// stream decoders: init_rnxctr once, open_rnxctr per file, input_rnxctr until
// it returns -2, free_rnxctr at the end. A clock file (type 'C') has no
// messages for this reader: input_rnxctr returns 0 at once on every call and
// never -2, so a caller checks the type after open_rnxctr and reads no
// further (it would loop for ever). Times are returned as written (no
// screening, no UTC conversion, no slip carrying, no events attached).
#pragma once

#include <cstdio>
#include <vector>

#include "core/records.h"
#include "rinex/rinex_header.h"

// A time mark of an event record and whether it is valid.
struct rnxmark {
    gnsstime time;
    int valid;
};

struct rnxctr {
    gnsstime time;    // time of the last message: epoch time, transmission time
                      // (Keplerian) or frame time (GLONASS, SBAS)
    double ver;       // RINEX version of the open file
    char type;        // file type: 'O', 'N', 'G', 'L', 'J', 'H' or 'C'
    int sys;          // system bits of the header (0 mixed)
    int tsys;         // time-system code of the header
    obstypetab tobs;  // observation types per system
    obsset obs;       // the last epoch (room for MAXOBS records; empty after a
                      // call that returns no epoch)
    navset nav;       // table form: eph (sat-1)+set*MAXSAT, geph slot-1,
                      // seph PRN-120; header parameters
    stainfo sta;      // station data of the header and of body header records
    int ephsat;       // satellite of the last ephemeris stored
    int ephset;       // its set: 1 Galileo F/NAV (data sources 0x102), else 0
    int ionset;       // systems whose ionosphere row a record of the open
                      // version 4 file set (readrnxnavb)
    char opt[256];    // reader options ("-SYS=", signal selection, phase shifts)
    gnsstime evtime;  // time mark of an event record, waiting for the epoch
                      // after it (time 0: none)
    int evvalid;      // whether that mark is valid (no "not valid" comment)
    std::vector<rnxmark> evwait;  // earlier marks waiting with it (an epoch
                                  // carries one)
    std::vector<rnxmark> evmore;  // the earlier marks of the epoch in obs
    // The station of the epochs: a header block in the body (event flags 3
    // and 4) or the header of the next file that changes the marker name,
    // position, antenna or its delta starts a new one (id + 1) at the next
    // epoch. A caller that reads the files again restores staid, staheld,
    // stalast and sta as they were when it first opened each file.
    int staid = 0;
    bool staheld = false;  // stalast holds the station of the last epoch
    stainfo stalast{};
};

// Obtains the buffers and clears the record (the other navigation-set
// members and the station record keep what the caller put there). 1, or 0
// when memory runs out (nothing is held then).
int init_rnxctr(rnxctr* rnx);

// Releases the epoch buffer and the ephemeris tables.
void free_rnxctr(rnxctr* rnx);

// Reads the header of the file on fp. 1, or 0 for a header error or a file
// type the reader does not support.
int open_rnxctr(rnxctr* rnx, FILE* fp);

// Reads the next message: 1 an observation epoch (in rnx->obs), 2 an
// ephemeris stored in its table entry (rnx->ephsat, rnx->ephset), 0 nothing
// (event record, header records, an epoch without records, a skipped
// navigation record, or any call on a clock file), -2 end of the stream.
int input_rnxctr(rnxctr* rnx, FILE* fp);
