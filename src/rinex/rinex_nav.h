// RINEX navigation records: broadcast ephemerides of every system, read one
// record at a time or a whole body into a navigation set.
#pragma once

#include <cstdio>

struct ephrec;
struct gephrec;
struct sephrec;
struct navset;

// Record types reported by readrnxnavb.
constexpr int NAVREC_EPH = 0;   // ephrec
constexpr int NAVREC_GEPH = 1;  // gephrec
constexpr int NAVREC_SEPH = 2;  // sephrec

// The transmission time field's "not known" value (simulators write it on
// every record); the reader takes any value from it on as not known.
constexpr double NAV_TTR_UNKNOWN = 0.9999e9;

// Reads one record of a navigation body of version ver and system bits sys
// (the file's system for 2.x files; 0 mixed, only for version 3 and later).
// Returns 1 with a decoded record (*type says which of eph, geph, seph holds
// it), 0 for a record skipped (masked system by "-SYS=" of opt, invalid
// satellite, unreadable epoch: then only the epoch line is consumed), -1 at
// the end of the stream (a record cut short by it is lost). Version 4 files:
// only the ephemeris messages of the 3.x layout (LNAV, INAV, FNAV, D1, D2,
// FDMA, SBAS) are decoded; other messages are read past, and with nav and
// ionset given the first ionosphere record (ION) of each system sets its
// ionosphere row of nav, as a header would, and the first GPS, Galileo and
// QZSS time offset record (STO GPUT, GAUT, QZUT) its UTC row: ionset holds
// the bits of the rows set so far, 0 at the start of each file.
int readrnxnavb(FILE* fp, const char* opt, double ver, int sys, int* type, ephrec* eph,
                gephrec* geph, sephrec* seph, navset* nav = nullptr, int* ionset = nullptr);

// The system bits of the records of a navigation file whose header gives
// type t and system sys (sys itself for 'N', the system of its letter for
// the RINEX 2 files of one system); -1 when t is no navigation file's type.
int rnx_navsys(char t, int sys);

// Reads a whole navigation body and appends its records to the ephemeris
// arrays of nav (duplicates are kept). Returns 1 when any of the three arrays
// holds a record at the end, else 0 (also after a growth failure, which
// empties the array concerned).
int readrnxnav(FILE* fp, const char* opt, double ver, int sys, navset* nav);

// Accuracy indexes: URA index of a URA in metres (IS-GPS-200 ranges), of a
// URA variance in m^2 (a variance that is no number gives 15, as a URA that
// is none does), and the Galileo SISA index of a SISA in metres.
int uraindex(double value);
int uraindex_var(double var);
int sisaindex(double value);
