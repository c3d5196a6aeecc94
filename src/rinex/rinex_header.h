// RINEX headers: version, file type and system, station description,
// observation types per system, time system, and the ionosphere, time-offset,
// leap-second and GLONASS channel parameters of navigation headers.
//
// Also the small text helpers that every RINEX reader module shares: whole
// line reading, fixed-column number fields and the "-SYS=" option word.
#pragma once

#include <cstdio>
#include <string>

#include "core/satellite.h"
#include "core/timesys.h"

struct navset;
struct stainfo;

// Observation types of one file: per system (index order of SYSCODES) a list
// of at most MAXOBSTYPE-1 entries of a 3-character type ("C1C") and its
// terminator. A list ends at the first entry whose first character is NUL; an
// entry of three blanks is a type the file lists but this system cannot use
// (it keeps its place so that the fields of a satellite line stay aligned).
// scale holds, at the same places, the factor a file stored the values of a
// type multiplied by ("SYS / SCALE FACTOR", RINEX 2 "OBS SCALE FACTOR"); 0
// for none. shift holds the
// cycles the file says its carrier phases of a type were shifted by to
// align them ("SYS / PHASE SHIFT" of all satellites of the system); the
// values are read as they stand, the shift is only kept. halfwl (RINEX 2
// "WAVELENGTH FACT L1/2", GPS only) is nonzero for a GPS PRN and band (L1,
// L2) whose phases have half-cycle ambiguities (factor 2); loss-of-lock bit 1
// then marks the phases that have the opposite, full-cycle ones. ntype2 is
// the number of types a RINEX 2 "# / TYPES OF OBSERV" listed, those beyond
// the lists' MAXOBSTYPE-1 included: the fields of a satellite, and so its
// lines, are that many (0 when no such record was read). type2
// holds a RINEX 2 file's own 2-character types at the places of the lists
// they were converted into (two of them may convert to one type); pend2
// the RINEX 2 scale factors a header gave before its type list (a blank
// type: every type), in their order, for that list.
constexpr int MAXOBSTYPE = 64;
struct scale2rec {
    char type[3];
    double fac;
};
struct obstypetab {
    char type[NSYS][MAXOBSTYPE][4];
    char type2[MAXOBSTYPE][3];
    scale2rec pend2[MAXOBSTYPE];
    int npend2;
    double scale[NSYS][MAXOBSTYPE];
    double shift[NSYS][MAXOBSTYPE];
    uint8_t halfwl[MAXPRNGPS][2];
    int ntype2;
};

// Reads a header up to and including its "END OF HEADER" line. Version 2.10,
// file type blank, system GPS and time system GPS when the header does not
// say otherwise. nav and sta may be null. clk is set by the clock-file reader
// (version 3.04 clock files have their type and system one and two columns to
// the right). Returns 1 when "END OF HEADER" was read, 0 otherwise.
int readrnxh(FILE* fp, double* ver, char* type, int* sys, int* tsys, obstypetab* tobs,
             navset* nav, stainfo* sta, int clk);

// System and time system of a version line's system letter: the file's own
// system and its time (UTC for GLONASS), GPS time for SBAS and mixed files.
// false, nothing set, for a letter of no system.
bool rnx_sysletter(char c, int* sys, int* tsys);

// Decodes one observation-header line. For the observation-type labels the
// continuation lines are read from fp, at most maxcont of them (negative: no
// limit); a line counts as a continuation only when it carries the same
// label. Returns the number of lines read from fp. When the last of them was
// no continuation, *held is set to 1 and line holds it, still to be decoded
// by the caller; else *held is 0.
int decode_obsh(FILE* fp, std::string& line, int maxcont, double ver, int* tsys,
                obstypetab* tobs, navset* nav, stainfo* sta, int* held);

// Decodes one navigation-header line of a file of version ver into nav (does
// nothing when nav is null).
void decode_navh(const char* line, double ver, navset* nav);

// Converts a RINEX 2 observation type (one or two characters) of a file of
// version ver to the 3-character type of system sys; three blanks when the
// type has no meaning for that system. type must hold 4 characters.
void convcode(double ver, int sys, const char* str, char* type);

// ---- helpers shared by the RINEX readers -----------------------------------

// Reads one line of any length without its line end (a trailing carriage
// return is removed too). false at the end of the stream.
bool rnx_readline(FILE* fp, std::string& line);

// Whether line is the first line of a header ("RINEX VERSION / TYPE"); met
// where records were due, it begins a file joined end to end.
bool rnx_headerline(const std::string& line);

// Whether line is damaged text, whose values are not the record's: a NUL
// byte in it (a block of zeros over the file, line ends lost with it), or
// text (not blanks) 20 columns or more past column end, where its fields end
// (a line run into others, garbage where a line was). With end npos only
// the NUL bytes count (lines of any length).
bool rnx_damagedline(const std::string& line, size_t end);

// Whether line is the first line of a compact (Hatanaka) RINEX file
// ("CRINEX VERS   / TYPE"), whose records are differences no reader here
// decodes.
bool rnx_compactline(const char* line);
// Whether the line at the position of fp is that first line; fp is left
// where it was.
bool rnx_compactfile(FILE* fp);

// The number in the n columns of s from column i (0-based) of a line of len
// characters; columns past the line's end read as blanks. 'D'/'d' exponents
// are read as 'E'. Gives the value strtod gives for the field; an empty or
// unreadable field is 0.
double rnx_num(const char* s, size_t len, size_t i, size_t n);
inline double rnx_num(const std::string& s, size_t i, size_t n) {
    return rnx_num(s.data(), s.size(), i, n);
}

// The time of the six numbers (year, month, day, hour, minute, second) in
// the n columns of line from column i, as str2time (timesys.h) reads them:
// 0 and *t set, or -1 (line shorter than i, fewer than six numbers). Plain
// decimal fields are read here; any other form goes to str2time.
int rnx_time(const std::string& line, size_t i, size_t n, gnsstime* t);

// A value truncated toward zero to an integer, clamped to [lo, hi] first
// (NaN gives 0 when 0 is in the range, else lo).
int rnx_int(double v, int lo, int hi);

// A value as a float, clamped to the float range (NaN gives 0).
float rnx_float(double v);

// The character at column i of line, blank past its end.
inline char rnx_chr(const std::string& line, size_t i) {
    return i < line.size() ? line[i] : ' ';
}

// Pointer to column i of line, the empty text past its end.
inline const char* rnx_col(const std::string& line, size_t i) {
    return i < line.size() ? line.c_str() + i : "";
}

// satid2no of a satellite id of at most four characters, the ids met last
// kept per thread (the satellites of one epoch after the other).
int rnx_satid(const char* id);

// System mask of the option word "-SYS=" followed by system letters; all
// systems without it.
int rnx_sysmask(const char* opt);
