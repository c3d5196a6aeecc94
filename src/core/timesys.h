// Time values, time systems and leap seconds.
#pragma once

#include <cstdint>

// A time: whole seconds since 1970-01-01 00:00:00 plus a fraction of a
// second. {0, 0} means unset. The time system is the caller's convention.
struct gnsstime {
    int64_t time;  // whole seconds since 1970
    double sec;    // fraction of a second
};

// Week origins (whole seconds since 1970 of week 0, time of week 0).
constexpr int64_t GPST0_SEC = 315964800;   // 1980-01-06 00:00:00
constexpr int64_t GST0_SEC = 935280000;    // 1999-08-22 00:00:00
constexpr int64_t BDT0_SEC = 1136073600;   // 2006-01-01 00:00:00
constexpr double GPST0[6] = {1980, 1, 6, 0, 0, 0};
constexpr double GST0[6] = {1999, 8, 22, 0, 0, 0};
constexpr double BDT0[6] = {2006, 1, 1, 0, 0, 0};

// Leap-second table: rows of year, month, day, hour, minute, second of the
// start of an interval (UTC) and UTC-GPST (s), newest first; the first row
// with year <= 0 ends the table (at most MAXLEAPS rows are used).
constexpr int MAXLEAPS = 64;
extern double leaps[MAXLEAPS + 1][7];

// Offset (s) that timeget adds to the host clock.
extern double timeoffset_;

// Calendar epoch {year, month, day, hour, minute, second} <-> time. Years
// 1970-2099; out of range gives {0, 0}.
gnsstime epoch2time(const double* ep);
void time2epoch(gnsstime t, double* ep);
// As time2epoch, but moves the time to the next whole second when printing
// the seconds with n decimals (n clamped to 0-12) would round up to 60.
void time2epoch_n(gnsstime t, double* ep, int n);

// Week-based systems: week and time of week (s). week may be null.
gnsstime gpst2time(int week, double sec);
double time2gpst(gnsstime t, int* week);
// As time2gpst, for printing with n decimals (0-20): a time of week that
// would print as 604800 is given as 0 of the next week.
double time2gpst_n(gnsstime t, int* week, int n);
gnsstime gst2time(int week, double sec);
double time2gst(gnsstime t, int* week);
gnsstime bdt2time(int week, double sec);
double time2bdt(gnsstime t, int* week);

// Arithmetic: t + sec (normalised), t1 - t2 (s). timediff is defined here,
// inline: the searches of the record lists call it for every record they
// look at.
gnsstime timeadd(gnsstime t, double sec);
inline double timediff(gnsstime t1, gnsstime t2) {
    return static_cast<double>(t1.time - t2.time) + (t1.sec - t2.sec);
}
// Whether a time is set ({0, 0} means none: an event time, a mark).
inline bool timeisset(gnsstime t) { return t.time != 0 || t.sec != 0.0; }

// Time systems: GPS time <-> UTC (leap-second table), GPS time <-> BeiDou.
gnsstime gpst2utc(gnsstime t);
// As gpst2utc, for printing the result with n decimals (0-12): a GPS time
// that prints as the next whole second is taken at that second first, so
// that it takes that second's leap seconds (GPS 2017-01-01 00:00:17.9999999
// printed to 3 decimals is UTC 00:00:00.000 as 00:00:18 is, not 00:00:01).
gnsstime gpst2utc_n(gnsstime t, int n);
gnsstime utc2gpst(gnsstime t);
gnsstime gpst2bdt(gnsstime t);
gnsstime bdt2gpst(gnsstime t);

// Time systems that files name for their epochs (RINEX, SP3, clock files).
constexpr int TSYS_GPS = 0;
constexpr int TSYS_UTC = 1;  // also GLONASS time (UTC(SU) kept as UTC)
constexpr int TSYS_GAL = 3;
constexpr int TSYS_QZS = 4;
constexpr int TSYS_BDS = 5;
constexpr int TSYS_IRN = 6;
constexpr int TSYS_TAI = 7;

// The time system that the three letters at s name: "GPS", "GLO" (GLONASS
// time, UTC), "UTC", "GAL", "QZS", "BDT" or "BDS", "IRN", "TAI"; -1 for any
// other text.
int str2tsys(const char* s);

// A time of time system tsys in GPS time: UTC (GLONASS) through the leap
// seconds, BeiDou time by its 14 s, TAI by its 19 s; Galileo, QZSS and NavIC
// time run with GPS time, and so does an unknown system (-1). An unset time
// stays unset.
gnsstime tsys2gpst(gnsstime t, int tsys);

// Host clock: current UTC plus the offset; set/clear the offset.
gnsstime timeget();
void timeset(gnsstime t);
void timereset();

// Day of the year with fraction (1.0 at January 1 00:00:00).
double time2doy(gnsstime t);

// Greenwich mean sidereal time (rad, 0 to 2 pi) of UTC t with UT1-UTC (s).
double utc2gmst(gnsstime t, double ut1_utc);

// Extends a week number modulo 1024 to the full GPS week near the host's.
// A week of 1024 or more is a full week already and comes back unchanged.
int adjgpsweek(int week);

// Millisecond tick (wraps) and sleep.
uint32_t tickget();
void sleepms(int ms);

// Replaces the leap-second table from a file. 1 replaced, 0 not.
int read_leaps(const char* file);

// "yyyy/mm/dd hh:mm:ss.sss" with n decimals (0-12); s must hold 40 chars.
char* time2str(gnsstime t, char* s, int n);
// The calendar fields ep of time2epoch_n (n decimals, 0-12) as printf writes
// "%04.0f<d>%02.0f<d>%02.0f %02.0f<t>%02.0f<t>%0*.*f" (date separator d,
// time separator t, seconds of width 2, or n + 3 with n decimals) into s, no
// terminator: the number of characters (at most 32), or 0 with s untouched
// when the fields do not take that form (a year outside 0-9999, a field
// outside 0-99 or not whole, seconds of 100 or more) or the seconds lie too
// near a rounding tie to decide without printf.
int epoch2text(const double* ep, int n, char dsep, char tsep, char* s);

// Fixed-column helpers of text lines; they stop at the line's end.
// setstr: copies at most n characters and removes trailing white space.
void setstr(char* dst, const char* src, int n);
// str2num: the number in columns i..i+n-1 (Fortran 'D' exponents allowed),
// read as numfield reads it.
double str2num(const char* s, int i, int n);
// numfield: the number in the text p..end of a fixed-column field. The
// field holds blanks around one decimal number: [sign] digits [. digits]
// (a digit on at least one side of the point) with an optional exponent of
// 'E', 'e', 'D' or 'd', [sign] and digits. Anything else (a letter or a
// blank inside, an exponent without digits, hexadecimal, "nan", "inf",
// values beyond the range of a double) is no number of these formats and
// reads as a blank field: 0. Numbers read as strtod reads them. ok (when
// given) tells whether the field held a number (a blank field holds none).
double numfield(const char* p, const char* end, bool* ok = nullptr);
// str2time: six numbers y m d h m s in columns i..i+n-1. 0 ok, -1 error.
int str2time(const char* s, int i, int n, gnsstime* t);
