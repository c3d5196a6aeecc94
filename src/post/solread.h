// Reading solution files back: text solutions and their headers in the
// latitude/longitude/height, ECEF and baseline forms, NMEA RMC/ZDA/GGA
// sentences, "$POS" records of solution status files and the
// site-information form. Lines are assembled byte by byte, decoded into
// solrec, screened by time window, interval and quality and collected in a
// solbuf: a growing array or a ring of fixed size.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "post/sysopts.h"
#include "core/timesys.h"

constexpr int MAXSOLLINE = 512;  // characters of one assembled line

// A buffer of solutions (owned by the caller; released with freesolbuf).
// data holds nmax records (its size is the capacity); the n solutions of a
// ring run from start to end (exclusive), wrapping at nmax.
struct solbuf {
    int32_t n;                  // solutions held
    int32_t nmax;               // capacity (records in data)
    int32_t cyclic;             // nonzero: ring of fixed size
    int32_t start, end;         // ring index of the oldest / of the next solution
    gnsstime time;              // time of the last decoded line (date of GGA sentences)
    std::vector<solrec> data;   // the solutions
    double rb[3];               // reference position ECEF (m) from a "ref pos" header line
    char buff[MAXSOLLINE + 1];  // line being assembled
    int32_t nb;                 // characters in buff
};

// Sets the buffer up: empty, with the ring flag; a ring gets nmax records
// (at least 2) allocated.
void initsolbuf(solbuf* solbuf, int cyclic, int nmax);
// Releases the array; count, capacity, ring indexes, reference position
// and line length become 0.
void freesolbuf(solbuf* solbuf);
// Stores a solution (a full ring drops its oldest one); 1, or 0 on failure.
int addsol(solbuf* solbuf, const solrec* sol);
// The index-th solution counted from the oldest, or null.
solrec* getsol(solbuf* solbuf, int index);
// Feeds one byte. At a line end the line is decoded; 1 when a solution was
// added, 0 otherwise, -1 for a disconnect line. ts/te unset ({0,0}) and
// tint 0 skip those tests; qflag nonzero keeps only that quality.
int inputsol(uint8_t data, gnsstime ts, gnsstime te, double tint, int qflag,
             const solopt* opt, solbuf* solbuf);
// Reads the solution files, each with the form taken from its header, into
// a growing buffer sorted by time; 1 when at least one solution was read.
int readsolt(const char* const* files, int nfile, gnsstime ts, gnsstime te, double tint,
             int qflag, solbuf* solbuf);
// readsolt without time window, interval or quality filter.
int readsol(const char* const* files, int nfile, solbuf* solbuf);
// Sort order of solutions by time: -1, 0 or 1.
int cmpsol(const solrec* a, const solrec* b);
