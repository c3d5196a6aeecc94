// Operations on whole observation buffers and navigation data sets: epoch
// sorting of observations, sorting and de-duplication of ephemerides, the
// time-window test, the navigation text file and releasing the arrays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/records.h"
#include "core/timesys.h"

// Makes room for one more element of v: a full vector grows by its
// capacity or by step elements, whichever is more, so that appending n
// elements one at a time copies fewer than 2n + step of them in all. Throws
// std::bad_alloc as reserve does; grown_capacity is the capacity asked for
// (the one a growth-failure message reports).
template <class T>
std::size_t grown_capacity(const std::vector<T>& v, std::size_t step) {
    return v.capacity() + std::max(v.capacity(), step);
}
template <class T>
void reserve_one(std::vector<T>& v, std::size_t step) {
    if (v.size() == v.capacity()) v.reserve(grown_capacity(v, step));
}

// Sorts the buffer into epochs (within an epoch: receiver, then satellite),
// removes records repeated with exactly the same time, satellite and
// receiver, and returns the number of epochs (0 for an empty buffer).
int sortobs(obsset* obs);

// Sorts the Keplerian, GLONASS and SBAS ephemerides of a list-form set by
// transmission (frame) time and removes adjacent repetitions; each array's
// capacity is trimmed to its count when memory allows.
void uniqnav(navset* nav);

// 1 when time is within [ts - 0.025, te + 0.025) (a bound with whole seconds
// 0 is unset) and, for tint > 0, its GPS time of week is within 0.025 s of a
// multiple of tint; else 0.
int screent(gnsstime time, gnsstime ts, gnsstime te, double tint);

// Loads the broadcast ephemerides of the comma-separated navigation text
// file into a table-form set (entries indexed by satellite; lines that do
// not fit the set's arrays are skipped). 1 read to the end, 0 not opened.
int readnav(const char* file, navset* nav);

// Saves the table-form set's Keplerian (first 204 entries) and GLONASS
// ephemerides with a transmission/frame time to the navigation text file.
// 1 written, 0 when the file cannot be created or written.
int savenav(const char* file, const navset* nav);

// Releases the record array of the buffer (flag and counters are kept).
void freeobs(obsset* obs);

// Releases the arrays of the set chosen by the bits of opt: 0x01 eph,
// 0x02 geph, 0x04 seph, 0x08 peph, 0x10 pclk, 0x20 alm, 0x40 tec.
void freenav(navset* nav, int opt);
