// Javad GREIS messages built for tests from the published layout: two
// identifier characters, three upper-case hexadecimal characters giving the
// body length, the body, and its last byte the checksum (c = rotate-left-2
// of c XOR each byte of the message but the last, rotated once more).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "receivers/lefield.h"
#include "receivers/raw.h"

namespace greis {

struct RawFree {
    void operator()(rawctr* r) const
    {
        free_raw(r);
        delete r;
    }
};
using RawPtr = std::unique_ptr<rawctr, RawFree>;

// A decoder record set up for format 8 (null when set-up fails).
inline RawPtr make_raw()
{
    RawPtr raw(new rawctr{});
    if (!init_raw(raw.get(), STRFMT_JAVAD)) return nullptr;
    return raw;
}

// A temporary file holding bytes, rewound for reading.
struct TmpFile {
    FILE* fp = std::tmpfile();
    explicit TmpFile(const std::string& bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::rewind(fp);
    }
    ~TmpFile() { std::fclose(fp); }
    TmpFile(const TmpFile&) = delete;
    TmpFile& operator=(const TmpFile&) = delete;
};

// Reads a whole file into a string ("" when it cannot be read).
inline std::string slurp(const std::string& path)
{
    std::string s;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return s;
    char b[65536];
    size_t n;
    while ((n = std::fread(b, 1, sizeof(b), fp)) > 0) s.append(b, n);
    std::fclose(fp);
    return s;
}

// Checksum of a message without its last byte.
inline uint8_t cs(const std::string& m)
{
    unsigned c = 0;
    for (unsigned char b : m) c = (((c << 2) | (c >> 6)) & 0xFF) ^ b;
    return static_cast<uint8_t>(((c << 2) | (c >> 6)) & 0xFF);
}

// The message of identifier id and body (the checksum is appended).
inline std::string msg(const std::string& id, const std::string& body)
{
    char hdr[8];
    std::snprintf(hdr, sizeof(hdr), "%.2s%03X", id.c_str(), static_cast<unsigned>(body.size() + 1));
    std::string m = std::string(hdr) + body;
    m += static_cast<char>(cs(m));
    return m;
}

// Little-endian values as body bytes.
inline std::string u1(unsigned v) { return std::string(1, static_cast<char>(v & 0xFF)); }
inline std::string u2(unsigned v)
{
    uint8_t b[2];
    le_set_u2(b, static_cast<uint16_t>(v));
    return std::string(reinterpret_cast<char*>(b), 2);
}
inline std::string u4(uint32_t v)
{
    uint8_t b[4];
    le_set_u4(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}
inline std::string r4(float v)
{
    uint8_t b[4];
    le_set_r4(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}
inline std::string r8(double v)
{
    uint8_t b[8];
    le_set_r8(b, v);
    return std::string(reinterpret_cast<char*>(b), 8);
}

// Feeds bytes to the byte decoder; the nonzero statuses in order.
inline std::vector<int> feed(rawctr* raw, const std::string& bytes)
{
    std::vector<int> st;
    for (unsigned char c : bytes) {
        int s = input_raw(raw, STRFMT_JAVAD, c);
        if (s) st.push_back(s);
    }
    return st;
}

}  // namespace greis
