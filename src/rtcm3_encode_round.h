// Rounding of values to the integer fields of RTCM 3 messages written by the
// ephemeris and SSR encoders: floor(x + 0.5). A field keeps the low bits of a
// value beyond its width; values no integer can hold (NaN, infinities, beyond
// +-2^62) are written as 0 rather than converted with undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

inline int64_t rtcm_round64(double x) {
    double v = std::floor(x + 0.5);
    if (!(v > -4.6e18 && v < 4.6e18)) return 0;
    return static_cast<int64_t>(v);
}
// Low 32 bits of the rounded value, as two's complement / unsigned.
inline int32_t rtcm_round(double x) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(rtcm_round64(x))));
}
inline uint32_t rtcm_roundu(double x) {
    return static_cast<uint32_t>(static_cast<uint64_t>(rtcm_round64(x)));
}
