// Big-endian integer and float fields of binary receiver messages (BINEX,
// Trimble RT17): unsigned and signed integers of 1, 2 and 4 bytes and IEEE
// floats of 4 and 8 bytes read from any byte position (no alignment
// needed), and their writers for message builders and test fixtures.
#pragma once

#include <cstdint>
#include <cstring>

inline uint8_t be_u1(const uint8_t* p) { return p[0]; }
inline int8_t be_i1(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
inline uint16_t be_u2(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t be_u4(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline int16_t be_i2(const uint8_t* p) { return static_cast<int16_t>(be_u2(p)); }
inline int32_t be_i4(const uint8_t* p) { return static_cast<int32_t>(be_u4(p)); }
inline float be_r4(const uint8_t* p)
{
    uint32_t u = be_u4(p);
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}
inline double be_r8(const uint8_t* p)
{
    uint64_t u = (static_cast<uint64_t>(be_u4(p)) << 32) | static_cast<uint64_t>(be_u4(p + 4));
    double d;
    std::memcpy(&d, &u, sizeof(d));
    return d;
}

inline void be_set_u2(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void be_set_u4(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void be_set_r4(uint8_t* p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    be_set_u4(p, u);
}
inline void be_set_r8(uint8_t* p, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof(u));
    be_set_u4(p, static_cast<uint32_t>(u >> 32));
    be_set_u4(p + 4, static_cast<uint32_t>(u));
}
