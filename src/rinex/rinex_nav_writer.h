// RINEX navigation writer: the headers of the mixed/GPS, GLONASS, SBAS,
// Galileo, QZSS, BeiDou and NavIC navigation files with their ionosphere,
// time-system and leap-second lines, and the broadcast ephemeris records.
//
// Versions are held as the version x 100: below 300 the RINEX 2 layout, from
// 300 the RINEX 3 layout. A navigation file asked for at 4.0x is written and
// labelled 3.05: RINEX 4 navigation files have a record layout of their own.
//
// Every floating-point value is a field of d + 7 characters: blank, sign (or
// blank), point, d mantissa digits, "D", signed two-digit exponent; a
// mantissa that rounds up to 10^d carries into the exponent.
#pragma once

#include <cstdio>

struct convopt;
struct navset;
struct ephrec;
struct gephrec;
struct sephrec;

// Headers: 1 ok, 0 write failure. The Galileo, QZSS, BeiDou and NavIC
// headers write nothing and return 0 below 2.12, 3.02, 3.02 and 3.03.
int outrnxnavh(FILE* fp, const convopt* opt, const navset* nav);
int outrnxgnavh(FILE* fp, const convopt* opt, const navset* nav);
int outrnxhnavh(FILE* fp, const convopt* opt, const navset* nav);
int outrnxlnavh(FILE* fp, const convopt* opt, const navset* nav);
int outrnxqnavh(FILE* fp, const convopt* opt, const navset* nav);
int outrnxcnavh(FILE* fp, const convopt* opt, const navset* nav);
int outrnxinavh(FILE* fp, const convopt* opt, const navset* nav);

// The lowest version (x 100) whose navigation files hold the ephemeris
// records (ephrec) of system sys: Galileo 2.12, QZSS and BeiDou 3.02, NavIC
// 3.03, GPS every version; 0 for a system those records do not serve.
int rnxnav_minver(int sys);

// Records: 1 written; 0 nothing written (system not selected or not handled
// by the writer, version below the system's minimum) or write failure.
int outrnxnavb(FILE* fp, const convopt* opt, const ephrec* eph);    // GPS, Galileo, QZSS, BeiDou, NavIC
int outrnxgnavb(FILE* fp, const convopt* opt, const gephrec* geph); // GLONASS
int outrnxhnavb(FILE* fp, const convopt* opt, const sephrec* seph); // SBAS

// Header-line groups of the systems in mask that are selected in opt: mask
// 0xff, or 1 (GPS only) when separate navigation files are written.
void out_iono(FILE* fp, int mask, const convopt* opt, const navset* nav);
void out_time(FILE* fp, int mask, const convopt* opt, const navset* nav);
// Leap-second line of one system (SYS_* bit).
void out_leaps(FILE* fp, int sys, const convopt* opt, const navset* nav);
// Lines of one system; an empty system text gives the RINEX 2 form.
void out_iono_sys(FILE* fp, const char* sys, const double* ion, int n);
void out_time_sys(FILE* fp, const char* sys, const double* utc);

// The number field of value with d mantissa digits (1-17) into s, which
// must hold d + 9 characters; returns s. The field is d + 7 characters wide
// also for magnitudes of 1e99 and more, whose exponent of three digits
// replaces the last mantissa digit.
char* outnavnum(char* s, double value, int d);
