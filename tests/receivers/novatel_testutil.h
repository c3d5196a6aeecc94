// NovAtel test helpers: control records, OEM4 frames built from the
// published log layout, and feeding bytes or files to the decoders.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/bits.h"
#include "core/strutil.h"
#include "receivers/lefield.h"
#include "receivers/novatel.h"
#include "receivers/raw.h"

namespace novtest {

struct RawFree {
    void operator()(rawctr* r) const { free_raw(r); delete r; }
};
using RawPtr = std::unique_ptr<rawctr, RawFree>;

inline RawPtr make_raw(const char* opt = "")
{
    RawPtr raw(new rawctr{});
    EXPECT_EQ(init_raw(raw.get(), STRFMT_OEM4), 1);
    copystr(raw->opt, opt);
    return raw;
}

using Bytes = std::vector<uint8_t>;

// Header fields of a log.
struct Head {
    int week = 1761;
    uint32_t ms = 317655000;  // 2013-10-09 16:14:15 GPS time
    int tstat = 180;          // FINESTEERING
    int msgtype = 0;          // binary
};

// A complete OEM4 frame: sync, 28-byte header, message, CRC-32.
inline Bytes oem4_frame(int id, const Bytes& msg, const Head& h = Head{})
{
    Bytes f(OEM4HLEN + msg.size() + 4, 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = 0x12;
    f[3] = OEM4HLEN;
    le_set_u2(&f[4], static_cast<uint16_t>(id));
    f[6] = static_cast<uint8_t>(h.msgtype << 4);
    le_set_u2(&f[8], static_cast<uint16_t>(msg.size()));
    f[13] = static_cast<uint8_t>(h.tstat);
    le_set_u2(&f[14], static_cast<uint16_t>(h.week));
    le_set_u4(&f[16], h.ms);
    std::copy(msg.begin(), msg.end(), f.begin() + OEM4HLEN);
    int n = OEM4HLEN + static_cast<int>(msg.size());
    le_set_u4(&f[n], rtk_crc32(f.data(), n));
    return f;
}

// Statuses other than 0 returned while feeding bytes to input_oem4.
inline std::vector<int> feed(rawctr* raw, const Bytes& b)
{
    std::vector<int> st;
    for (uint8_t c : b) {
        int s = input_oem4(raw, c);
        if (s != 0) st.push_back(s);
    }
    return st;
}

// A temporary file holding bytes, rewound for reading.
struct TmpFile {
    FILE* fp = std::tmpfile();
    explicit TmpFile(const Bytes& b)
    {
        std::fwrite(b.data(), 1, b.size(), fp);
        std::rewind(fp);
    }
    ~TmpFile() { std::fclose(fp); }
};

// Every status input_oem4f returns until the end of the file (-2 last).
inline std::vector<int> feedf(rawctr* raw, const Bytes& b)
{
    TmpFile f(b);
    std::vector<int> st;
    for (int i = 0; i < 100000; i++) {
        int s = input_oem4f(raw, f.fp);
        st.push_back(s);
        if (s == -2) break;
    }
    return st;
}

// The record of satellite sat in the epoch buffer, or null.
inline const obsrec* find(const rawctr* raw, int sat)
{
    for (const auto& r : raw->obs.data) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace novtest
