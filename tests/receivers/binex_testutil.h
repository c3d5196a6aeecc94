// Helpers of the BINEX tests: the unsigned BINEX integer and forward
// records (0xE2, id, length, message, checksum by frame length) built from
// the published record layout, independently of the decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "core/timesys.h"
#include "recv_testutil.h"

namespace bnxtest {

using rcvtest::Bytes;
using rcvtest::cat;

// The time of a calendar date and time of day.
inline gnsstime epoch(int y, int mo, int d, int h, int mi, double s)
{
    const double ep[6] = {static_cast<double>(y), static_cast<double>(mo), static_cast<double>(d),
                          static_cast<double>(h), static_cast<double>(mi), s};
    return epoch2time(ep);
}

// Unsigned BINEX integer: 7 bits in each of the first three bytes (bit 7
// says another byte follows), 8 in a fourth.
inline Bytes bnxi(uint32_t v)
{
    if (v < 0x80) return {static_cast<uint8_t>(v)};
    if (v < 0x4000) return {static_cast<uint8_t>(0x80 | (v >> 7)), static_cast<uint8_t>(v & 0x7F)};
    if (v < 0x200000) {
        return {static_cast<uint8_t>(0x80 | (v >> 14)), static_cast<uint8_t>(0x80 | ((v >> 7) & 0x7F)),
                static_cast<uint8_t>(v & 0x7F)};
    }
    return {static_cast<uint8_t>(0x80 | ((v >> 22) & 0x7F)),
            static_cast<uint8_t>(0x80 | ((v >> 15) & 0x7F)),
            static_cast<uint8_t>(0x80 | ((v >> 8) & 0x7F)), static_cast<uint8_t>(v & 0xFF)};
}

// CRC-16, polynomial 0x1021, register 0, bit by bit.
inline uint16_t crc16(const uint8_t* p, size_t n)
{
    uint16_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= static_cast<uint16_t>(p[i] << 8);
        for (int j = 0; j < 8; j++) {
            c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
        }
    }
    return c;
}

// The same in exactly width bytes (2 to 4; leading groups of zeros, as a
// writer may reserve room for the length before it is known).
inline Bytes bnxi_wide(uint32_t v, int width)
{
    if (width == 4) {
        return {static_cast<uint8_t>(0x80 | ((v >> 22) & 0x7F)),
                static_cast<uint8_t>(0x80 | ((v >> 15) & 0x7F)),
                static_cast<uint8_t>(0x80 | ((v >> 8) & 0x7F)), static_cast<uint8_t>(v & 0xFF)};
    }
    Bytes b;
    for (int i = width - 1; i >= 0; i--) {
        const uint8_t g = static_cast<uint8_t>((v >> (7 * i)) & 0x7F);
        b.push_back(i ? static_cast<uint8_t>(0x80 | g) : g);
    }
    return b;
}

// A forward record: 0xE2, id, length, message and the checksum its frame
// length calls for (force = 1 or 2 gives that checksum instead; width > 0
// writes the length in that many bytes).
inline Bytes record(uint8_t id, const Bytes& msg, int force = 0, int width = 0)
{
    const uint32_t n = static_cast<uint32_t>(msg.size());
    Bytes f = cat({{0xE2, id}, width ? bnxi_wide(n, width) : bnxi(n), msg});
    int cs = force ? force : (f.size() <= 128 ? 1 : 2);
    if (cs == 1) {
        uint8_t x = 0;
        for (size_t i = 1; i < f.size(); i++) x ^= f[i];
        f.push_back(x);
    } else {
        uint16_t c = crc16(f.data() + 1, f.size() - 1);
        f.push_back(static_cast<uint8_t>(c >> 8));
        f.push_back(static_cast<uint8_t>(c));
    }
    return f;
}

} // namespace bnxtest
