// Test fixtures of big-endian receiver messages (BINEX, Trimble RT17): an
// appending payload writer (integers, IEEE floats, bit fields) and a
// fixed-size body written at offsets, byte by byte, independently of the
// decoders' readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace betest {

using Bytes = std::vector<uint8_t>;

struct Payload {
    Bytes b;
    Payload& u1(unsigned v) { b.push_back(static_cast<uint8_t>(v & 0xFF)); return *this; }
    Payload& u2(unsigned v) { u1(v >> 8); return u1(v); }
    Payload& u4(uint32_t v) { u2(v >> 16); return u2(v & 0xFFFF); }
    Payload& i1(int v) { return u1(static_cast<unsigned>(v) & 0xFF); }
    Payload& i4(int32_t v) { return u4(static_cast<uint32_t>(v)); }
    Payload& r4(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u4(u); }
    Payload& r8(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        u4(static_cast<uint32_t>(u >> 32));
        return u4(static_cast<uint32_t>(u));
    }
    Payload& fill(size_t n, uint8_t v = 0) { b.insert(b.end(), n, v); return *this; }
    Payload& str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
    Payload& bytes(const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); return *this; }
    // Bit fields, most significant bit first: {value, bits} pairs making
    // whole bytes; negative values in two's complement of their width.
    Payload& bits(std::initializer_list<std::pair<int64_t, int>> fields)
    {
        uint64_t acc = 0;
        int n = 0;
        for (const auto& f : fields) {
            uint64_t mask = f.second >= 64 ? ~0ull : ((1ull << f.second) - 1);
            acc = (acc << f.second) | (static_cast<uint64_t>(f.first) & mask);
            n += f.second;
        }
        for (int k = n - 8; k >= 0; k -= 8) u1(static_cast<unsigned>((acc >> k) & 0xFF));
        return *this;
    }
};

// A message of fixed size written at offsets, zero elsewhere.
struct Body {
    Bytes b;
    explicit Body(size_t n) : b(n, 0) {}
    void u1(size_t o, unsigned v) { b.at(o) = static_cast<uint8_t>(v & 0xFF); }
    void u2(size_t o, unsigned v) { u1(o, v >> 8); u1(o + 1, v); }
    void u4(size_t o, uint32_t v) { u2(o, v >> 16); u2(o + 2, v & 0xFFFF); }
    void i1(size_t o, int v) { u1(o, static_cast<unsigned>(v) & 0xFF); }
    void i4(size_t o, int32_t v) { u4(o, static_cast<uint32_t>(v)); }
    void r4(size_t o, float f) { uint32_t u; std::memcpy(&u, &f, 4); u4(o, u); }
    void r8(size_t o, double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        u4(o, static_cast<uint32_t>(u >> 32));
        u4(o + 4, static_cast<uint32_t>(u));
    }
};

} // namespace betest
