// Solution output: processing-option lines, the solution header and one
// line per solution (latitude/longitude/height, ECEF x/y/z, baseline
// east/north/up, or NMEA 0183 sentences).
//
// Each formatter (name ending in "s") writes into buff, which must hold
// MAXSOLMSG characters plus the terminator, and returns the number of
// characters written (0: nothing to write). The file forms write the same
// text to an open stream. Lines of the text forms end in "\n", NMEA
// sentences in "\r\n".
#pragma once

#include <cstdio>

#include "core/options.h"
#include "engine/rtkstate.h"
#include "post/sysopts.h"

// Room of a formatter's buffer (characters, terminator not counted).
constexpr int MAXSOLMSG = 32768;

// Processing-option lines ("% pos mode  : ..." and so on).
int outprcopts(char* buff, const prcopt* opt);
void outprcopt(FILE* fp, const prcopt* opt);

// Solution header: the format line (when outheadopt) and the column titles;
// nothing for the NMEA form (solformat 3) and solformats 4 and 5.
int outsolheads(char* buff, const solopt* opt);
void outsolhead(FILE* fp, const solopt* opt);

// One solution; rb is the base position (ECEF, m) for the baseline form.
// Nothing for quality 0, a solution over the maxsolstd limit, an NMEA time
// off the nmeaintv1 interval or a baseline without base position.
int outsols(char* buff, const solrec* sol, const double* rb, const solopt* opt);
// The same written to fp (nothing when fp is null): the bytes written.
int outsol(FILE* fp, const solrec* sol, const double* rb, const solopt* opt);

// Extended output, NMEA form only: GSA and GSV sentences at the nmeaintv2
// interval. ssat: status of the 204 satellites (satellite number - 1).
int outsolexs(char* buff, const solrec* sol, const satstatrec* ssat, const solopt* opt);
void outsolex(FILE* fp, const solrec* sol, const satstatrec* ssat, const solopt* opt);

// Field separator of solution lines: fieldsep, "" giving a blank and the two
// characters backslash and t giving a tab.
const char* opt2sep(const solopt* opt);

// A solution's six covariance values xx, yy, zz, xy, yz, zx (qr, qv) as the
// symmetric 3 x 3 matrix P, and back.
void covmat(const float* q, double* P);
void covvec(const double* P, float* q);
