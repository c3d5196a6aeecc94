// Command-line helpers shared by the two programs: usage errors (the
// reason and the usage line on standard error, exit status 2), numbers
// read from option arguments, whole and finite, and times given as
// y/m/d h:m:s.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/timesys.h"

namespace cmdline {

// The program's name and usage line for usage errors.
inline const char*& progname() {
    static const char* name = "";
    return name;
}
inline const char*& usageline() {
    static const char* line = "";
    return line;
}

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void usage(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::fprintf(stderr, "%s: ", progname());
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fprintf(stderr, "\n%s\n (-? for help)\n", usageline());
    std::exit(2);
}

// A usage error unless option opt has its k arguments among the left words
// that follow it.
inline void needargs(const char* opt, int left, int k) {
    if (left < k) usage("option %s needs %d argument%s", opt, k, k > 1 ? "s" : "");
}

// The number the whole of s holds; false for none, trailing text, or a
// value that is not finite.
inline bool number(const char* s, double* v) {
    char* end = nullptr;
    *v = std::strtod(s, &end);
    return end != s && *end == '\0' && std::isfinite(*v);
}

// The time of an option's two arguments "y/m/d" and "h:m:s" (GPS time): the
// fields that parse overwrite ep, the minutes and seconds may be left out
// (they keep ep's values). A date of fewer than three fields, a time
// without its hour, text after the last field or a field out of its range
// (a day beyond its month's last: 2023/2/30 would be taken as 2023/3/2; a
// second of 60) is a usage error.
inline gnsstime epoch(const char* opt, const char* date, const char* time, double* ep) {
    double e[6];
    for (int i = 0; i < 6; i++) e[i] = ep[i];
    int nd = -1, nt[3] = {-1, -1, -1};
    if (std::sscanf(date, "%lf/%lf/%lf%n", e, e + 1, e + 2, &nd) != 3 ||
        std::sscanf(time, "%lf%n:%lf%n:%lf%n", e + 3, nt, e + 4, nt + 1, e + 5, nt + 2) < 1) {
        usage("invalid time for %s: '%s %s' (expected y/m/d h:m:s)", opt, date, time);
    }
    const int ntime = std::max(nt[0], std::max(nt[1], nt[2]));
    if (date[nd] != '\0' || time[ntime] != '\0') {
        usage("invalid time for %s: '%s %s'", opt, date, time);
    }
    for (int i = 0; i < 6; i++) {
        if (!std::isfinite(e[i])) usage("invalid time for %s: '%s %s'", opt, date, time);
    }
    // hour 24 only as 24:00:00, the end of the day: 24:30 would be taken as
    // the next day's 00:30. A second of 60 is no time either: GPS time has
    // no leap second, and 23:59:60 would be taken as the next day's 00:00.
    if (e[0] < 1980 || e[0] > 2099 || e[1] < 1 || e[1] > 12 || e[2] < 1 || e[3] < 0 ||
        e[3] > 24 || (e[3] == 24 && (e[4] != 0 || e[5] != 0)) || e[4] < 0 || e[4] >= 60 ||
        e[5] < 0 || e[5] >= 60) {
        usage("invalid time for %s: '%s %s'", opt, date, time);
    }
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int month = static_cast<int>(e[1]);
    const bool leap = std::fmod(e[0], 4.0) == 0.0;  // every fourth year within 1980-2099
    if (e[2] >= mdays[month - 1] + (month == 2 && leap ? 1 : 0) + 1) {
        usage("invalid time for %s: '%s %s'", opt, date, time);
    }
    for (int i = 0; i < 6; i++) ep[i] = e[i];
    return epoch2time(ep);
}

}  // namespace cmdline
