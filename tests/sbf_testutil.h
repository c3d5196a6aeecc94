// Helpers of the SBF decoder tests: SBF blocks built by hand from the
// published block layout, a decoder record set up for format 12, and the
// blocks of a recorded file read with a framing of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/bits.h"
#include "receivers/lefield.h"
#include "receivers/raw.h"
#include "receivers/sbf.h"

namespace sbftest {

// A decoder record on the heap, set up for format 12 and released at the end.
struct Raw {
    std::unique_ptr<rawctr> r;
    explicit Raw(const char* opt = "")
    {
        r.reset(new rawctr{});
        init_raw(r.get(), STRFMT_SEPT);
        snprintf(r->opt, sizeof(r->opt), "%s", opt);
    }
    ~Raw() { free_raw(r.get()); }
    rawctr* operator->() { return r.get(); }
    rawctr* get() { return r.get(); }
};

// Body bytes (from offset 14) written at block offsets.
struct Body {
    std::vector<uint8_t> b;
    explicit Body(int len) : b(static_cast<size_t>(len), 0) {}
    uint8_t* at(int off) { return b.data() + off; }
    void u1(int off, uint8_t v) { b[off] = v; }
    void u2(int off, uint16_t v) { le_set_u2(at(off), v); }
    void u4(int off, uint32_t v) { le_set_u4(at(off), v); }
    void r4(int off, float v) { le_set_r4(at(off), v); }
    void r8(int off, double v) { le_set_r8(at(off), v); }
};

// A whole block: "$@", CRC over Length - 4 bytes from the ID, ID with the
// revision, Length, TOW (ms), WNc, then the body of the given Body (whose
// size is Length; its first 14 bytes are overwritten).
inline std::vector<uint8_t> block(int number, int rev, uint32_t tow, uint16_t week, Body body)
{
    std::vector<uint8_t>& b = body.b;
    b[0] = 0x24;
    b[1] = 0x40;
    le_set_u2(&b[4], static_cast<uint16_t>(number | (rev << 13)));
    le_set_u2(&b[6], static_cast<uint16_t>(b.size()));
    le_set_u4(&b[8], tow);
    le_set_u2(&b[12], week);
    le_set_u2(&b[2], rtk_crc16(&b[4], static_cast<int>(b.size()) - 4));
    return b;
}

// Every byte through the stream decoder: the status of the last byte.
inline int feed(rawctr* raw, const std::vector<uint8_t>& blk)
{
    int st = 0;
    for (uint8_t c : blk) st = input_sbf(raw, c);
    return st;
}

// The blocks of a file, found by "$@" and a matching CRC.
inline std::vector<std::vector<uint8_t>> file_blocks(const std::string& path)
{
    std::vector<std::vector<uint8_t>> out;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return out;
    std::vector<uint8_t> d;
    int c;
    while ((c = std::fgetc(fp)) != EOF) d.push_back(static_cast<uint8_t>(c));
    std::fclose(fp);
    for (size_t i = 0; i + 8 <= d.size();) {
        size_t len = d[i + 6] | (d[i + 7] << 8);
        if (d[i] == 0x24 && d[i + 1] == 0x40 && len >= 8 && i + len <= d.size() &&
            rtk_crc16(&d[i + 4], static_cast<int>(len) - 4) == (d[i + 2] | (d[i + 3] << 8))) {
            out.emplace_back(d.begin() + i, d.begin() + i + len);
            i += len;
        } else {
            i++;
        }
    }
    return out;
}

inline int block_number(const std::vector<uint8_t>& b) { return (b[4] | (b[5] << 8)) & 0x1FFF; }

} // namespace sbftest
