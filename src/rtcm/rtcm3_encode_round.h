// Rounding of values to the integer fields of RTCM 3 messages written by the
// ephemeris and SSR encoders, floor(x + 0.5), and a field writer that appends
// fields at a running bit position. A field keeps the low bits of a value
// beyond its width; values no integer can hold (NaN, infinities, beyond
// +-2^62) are written as 0 rather than converted with undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/bits.h"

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

// Rounded value limited to 0..maxv: the C/N0 fields saturate instead of
// wrapping into small values.
inline uint32_t rtcm_roundu_sat(double x, uint32_t maxv) {
    int64_t v = rtcm_round64(x);
    if (v < 0) return 0;
    return v > static_cast<int64_t>(maxv) ? maxv : static_cast<uint32_t>(v);
}

struct rtcm_fieldw {
    uint8_t* buff;
    int pos;
    void u(int len, uint32_t v) {
        setbitu(buff, pos, len, v);
        pos += len;
    }
    void s(int len, int32_t v) {
        setbits(buff, pos, len, v);
        pos += len;
    }
    // Rounded value x / unit, two's complement (rs) or unsigned (ru).
    void rs(int len, double x, double unit) { s(len, rtcm_round(x / unit)); }
    void ru(int len, double x, double unit) { u(len, rtcm_roundu(x / unit)); }
    // Sign and magnitude: sign bit (1 negative), then len-1 bits of the
    // magnitude of the rounded value.
    void sm(int len, double x) {
        int64_t v = rtcm_round64(x);
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        u(1, v < 0 ? 1u : 0u);
        u(len - 1, static_cast<uint32_t>(mag));
    }
};
