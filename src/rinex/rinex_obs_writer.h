// RINEX observation writer: header, epochs with their satellite records,
// time-mark records, and the comment lines of the converter options. Also the
// header-line helpers that the navigation writer shares.
//
// Versions are held as the version x 100: below 300 the RINEX 2 layout, from
// 300 the RINEX 3 layout (4.0x observation files are written in it with
// their own number in the first line).
//
// Every function reports a failed write: the stream's error indicator is
// tested after the last write (headers are flushed first), so a failure of
// any earlier write of the same call is reported too. A write failure that
// happens only when the stream is finally flushed is seen by outrnxclose.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/timesys.h"

struct convopt;
struct navset;
struct obsrec;

// Formats a comment with a printf-style format (a format of the program, never
// user text: pass user text as the argument of "%s") into at most 255
// characters and stores it in the first free comment slots of opt: 60
// characters in the first slot, then two blanks and 58 characters in each
// following slot. 1 when all was stored (also for an empty text), 0 on a
// format error or when the slots ran out.
int rnxcomment(convopt* opt, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the complete observation header. nav (may be null) gives the GLONASS
// frequency numbers. 1 ok, 0 write failure.
int outrnxobsh(FILE* fp, const convopt* opt, const navset* nav);

// Writes one epoch of n records; flag 5 announces a time mark (the mark time
// is the first record's eventime). 1 ok (also when nothing is written), 0
// write failure.
int outrnxobsb(FILE* fp, const convopt* opt, const obsrec* obs, int n, int flag);

// The number of the n records of an epoch that outrnxobsb writes, counted
// up to nmax (0: it writes nothing for the epoch).
int outrnxobsn(const convopt* opt, const obsrec* obs, int n, int nmax);

// Writes the time-mark record of the epoch of obs (dt = epoch time - mark
// time, s); nothing when |dt| > 60 s. 1 ok, 0 write failure.
int outrinexevent(FILE* fp, const convopt* opt, const obsrec* obs, double dt);

// Writes one 16-character carrier-phase field: value, loss-of-lock digit
// (low three bits), standard-deviation digit. 1 ok, 0 write failure.
int outrnxobsf(FILE* fp, int lli, int std, double value);

// Three-character satellite id of sat into id (at least 4 bytes): G, R, E, J
// (PRN - 192), C, I with two digits, S with PRN - 100. 1 ok, 0 (id untouched)
// for a number of no system.
int sat2code(int sat, char* id);

// The band letter (A, B, C or D) under which RINEX 2.12 and later write a
// code (band digit and attribute, as "1C") of system sys, or 0 when the code
// keeps its band digit.
char ver2_letter(int sys, const char* code);

// Whether code is a reference signal of the system of index i (order of
// SYSCODES): its "SYS / PHASE SHIFT" line carries no shift value.
bool phase_reference(int i, uint8_t code);

// Whether RINEX 2 has observation types of band digit band for system sys:
// GPS 1 2 5, GLONASS 1 2, Galileo 1 5 6 7 8, SBAS 1 5 (2.11); QZSS 1 2 5 6
// and BeiDou 2 6 7 (2.12). A code of any other band has no RINEX 2 type.
bool ver2_band(int sys, char band);

// Flushes and closes a stream written by the writers. 1 when every write
// succeeded, 0 when a write, the flush or the close failed.
int outrnxclose(FILE* fp);

// ---- header-line helpers shared with the navigation writer -----------------

// One header line under construction: 60 characters of content, then the
// label from column 61.
struct rnxhline {
    char s[96];
    int n;  // characters of content so far
};

// Starts an empty line.
inline void hl_init(rnxhline* l) { l->n = 0; }
// Appends text left-justified in a field of width characters, cut to the
// width; characters that are not printable ASCII become blanks, so that no
// text can split or shift a header line.
void hl_text(rnxhline* l, const char* text, int width);
// Appends n blanks.
void hl_blank(rnxhline* l, int n);
// Appends formatted program text (the format is never user text).
void hl_fmt(rnxhline* l, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Pads or cuts the content to 60 characters, appends the label and a line
// feed and writes the line. Returns 1 when the write succeeded, else 0.
int hl_write(FILE* fp, rnxhline* l, const char* label);

// Writes the first header line ("%9.2f", 11 blanks, file type, system text),
// "PGM / RUN BY / DATE" with the current UTC time and one "COMMENT" line per
// non-empty comment slot. ver is the version x 100 to write.
void outrnx_headstart(FILE* fp, const convopt* opt, int ver, const char* type,
                      const char* systext);

// Ends a header: "END OF HEADER", flush, and the stream's error state. 1 ok.
int outrnx_headend(FILE* fp);

// System text of a header's first line for the selected systems: the text of
// the one system ("G: GPS", "R: GLONASS", ...) or "M: Mixed".
const char* outrnx_systext(int sys);

