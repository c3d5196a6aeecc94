// Time values, time systems and leap seconds.
#pragma once

#include <cstdint>

// A time: whole seconds since 1970-01-01 00:00:00 plus a fraction of a
// second. {0, 0} means unset. The time system is the caller's convention.
struct gnsstime {
    int64_t time;  // whole seconds since 1970
    double sec;    // fraction of a second
};
