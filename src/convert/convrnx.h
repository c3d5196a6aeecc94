// The converter's driver: the scan pass (signals seen, files holding data
// in the time window, station list, half-cycle periods), the choice of the
// RINEX observation types, the conversion pass writing the RINEX
// observation and navigation files and the SBAS message log, and the final
// headers.
//
// The program provides showmsg (progress and error lines; nonzero aborts
// the run).
#pragma once

#include <cstdint>

#include "core/records.h"
#include "rinex/convopt.h"

// Message hook of the program: shows the formatted line (an empty format
// text gives a line feed); nonzero asks the driver to stop.
int showmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Number of output paths of a conversion: observation, navigation, GLONASS,
// SBAS navigation, QZSS, Galileo, BeiDou, NavIC navigation, SBAS log.
constexpr int NOUTFILE = 9;

// Counters of one conversion run (letters of the progress line in order:
// O N G H Q L C I S E T).
struct convstats {
    int32_t nobs;      // observation epochs written (O)
    int32_t nnav[7];   // navigation records: navigation file (N), GLONASS (G),
                       // SBAS (H), QZSS (Q), Galileo (L), BeiDou (C), NavIC (I)
    int32_t nsbs;      // SBAS messages (S)
    int32_t nerr;      // decoder errors (E)
    int32_t nevt;      // time-mark event epochs (T)
};

// Converts the input file(s) of path file (time keywords and wild cards
// allowed) of stream format `format` into the outputs ofile[0..8] (path
// keywords allowed; an empty path or a null pointer is not written), with
// the options opt. The run works on a copy of opt; only the first and last
// observation times are handed back. With a session length and both window
// ends the window is cut into sessions.
// Returns 1 done, 0 error (no input, no input opened, an output not opened
// or a write or header rewrite failed: a message went through showmsg),
// -1 aborted.
int convrnx(int format, convopt* opt, const char* file, const char* const* ofile);

// One session of convrnx (sess 0 for a run without sessions): scan pass,
// type selection, conversion pass, final headers. Same results as convrnx.
int convrnx_s(int sess, int format, convopt* opt, const char* file,
              const char* const* ofile);

// Shows the totals line "(sess) first-last: O=.. N=.. ..." through showmsg
// and returns its result.
int showstat(int sess, gnsstime ts, gnsstime te, const convstats* stat);

// Orders two observation records by satellite number (qsort comparator).
int cmpobs(const void* a, const void* b);
