// Per-satellite indexes of the long navigation record lists: the records of
// one satellite near a time (for ephemeris selection) and a satellite's
// first record, found without passing over the whole list.
//
// Each thread keeps one index per record type (ephrec, gephrec, sephrec) for
// the list it last used, and notices a list that was reallocated, resized or
// changed at sampled entries. A caller that overwrites the satellite numbers
// or reference times of a list's records in place, or reorders them in
// place, (other than by filling the fixed-size table form) calls
// resetseleph() on the using thread before the next lookup. Lists up to 64
// records and the table-form sizes are scanned whole. Results are those of a
// scan of the whole list.
#pragma once

#include <cstddef>
#include <vector>

#include "core/timesys.h"

struct ephrec;
struct gephrec;
struct sephrec;

// The positions, in list order, of sat's records in recs whose reference
// time (toe, or t0 of SBAS records) lies within tmax of time (with a margin
// of 1 s; *n of them), or null when the list is to be scanned whole (*n its
// size). The positions stay valid until the next call on this thread.
const int* navwindow(const std::vector<ephrec>& recs, int sat, gnsstime time, double tmax,
                     size_t* n);
const int* navwindow(const std::vector<gephrec>& recs, int sat, gnsstime time, double tmax,
                     size_t* n);
const int* navwindow(const std::vector<sephrec>& recs, int sat, gnsstime time, double tmax,
                     size_t* n);

// The position of the first record of sat in recs (in list order), or -1.
int navfirst(const std::vector<ephrec>& recs, int sat);
int navfirst(const std::vector<gephrec>& recs, int sat);

// Forgets this thread's indexes.
void resetseleph();

// The number of records the first-record lookups of this thread have looked at.
long navfirst_examined();
