// Whole RINEX files: observation and navigation files into an observation
// buffer and a navigation set, and RINEX clock files into the set's precise
// clocks. Paths may hold '*' wild cards; compressed files are uncompressed
// by their extension before reading.
#pragma once

#include <cstdio>
#include <vector>

#include "core/records.h"
#include "core/timesys.h"

struct obsset;
struct navset;
struct pclkrec;

// Reads the observation and navigation files of path (wild cards allowed;
// an empty path reads standard input, as receiver 1) in ascending name
// order. Observation epochs within ts..te and on the interval tint (unset
// bounds and tint 0 disable those tests) are appended to obs in GPS time
// with receiver number rcv (1-64); ephemerides are appended to nav; the
// header's station data go to sta (may be null), whose marker name becomes
// the first 4 characters of the file name when the header gives none.
// Returns the status of the last file read: 1 data read, 0 nothing, -1
// error (out of memory; reading stops).
int readrnxt(const char* file, int rcv, gnsstime ts, gnsstime te, double tint,
             const char* opt, obsset* obs, navset* nav, stainfo* sta);

// Count of navigation headers read by readrnxt whose GPS ionosphere
// parameters replaced different ones read before (the set keeps only the
// last file's): a caller compares it before and after its reads.
long rnx_ion_replaced();

// The station record of an observation file from an epoch on. Header
// records inside the body (event flags 3 and 4, the header of a joined
// file) change it while the file is read: the one passed to readrnxt ends
// with the last values.
struct stachange {
    int rcv;        // receiver number
    gnsstime time;  // the first epoch stored under it
    stainfo sta;
};
// The station records of the epochs readrnxt stored on this thread, in
// reading order: one at the first epoch of every observation file, one
// more wherever a header record in the body changed the antenna delta,
// antenna type or position. Only appended to: the caller clears it.
std::vector<stachange>& rnx_stachanges();

// A time mark of an observation file that no epoch stored carries, with
// the receiver number of the file.
struct rnxtailmark {
    int rcv;
    gnsstime time;
    gnsstime after;  // the last epoch its file stored ({0, 0}: none)
};
// The time marks of the files readrnxt read on this thread that no stored
// epoch came to carry, in reading order: an event record after a file's
// last epoch, or the mark of an epoch left out after which the file stored
// none (the window's end), each within the window. Only appended to: the
// caller clears it.
std::vector<rnxtailmark>& rnx_tailmarks();

// readrnxt without time window and interval.
int readrnx(const char* file, int rcv, const char* opt, obsset* obs, navset* nav,
            stainfo* sta);

// Reads the RINEX clock files of path (wild cards allowed) into nav->pclk,
// sorted by time with the epochs of equal time merged (later files win).
// Returns the number of clock epochs, or 0 when a file could not be read
// (what was read before it is still sorted and merged).
int readrnxc(const char* file, navset* nav);

// Reads one file (uncompressed first when its extension says so). flag 1
// reads only clock files; index is the receiver number of an observation
// file or the position of a clock file in its list. *type gets the file type
// of the header read. Returns the status of the body read: 1, 0 or -1.
int readrnxfile(const char* file, gnsstime ts, gnsstime te, double tint, const char* opt,
                int flag, int index, char* type, obsset* obs, navset* nav, stainfo* sta);

// As readrnxfile, on an open stream.
int readrnxfp(FILE* fp, gnsstime ts, gnsstime te, double tint, const char* opt, int flag,
              int index, char* type, obsset* obs, navset* nav, stainfo* sta);

// Order of clock epochs: by time (times within 1e-9 s are equal), then by
// file index. <0, 0, >0 like strcmp.
int cmppclk(const pclkrec* a, const pclkrec* b);
