// NovAtel test helpers: control records, OEM4 frames built from the
// published log layout, and feeding bytes or files to the OEM4 decoders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/bits.h"
#include "receivers/lefield.h"
#include "receivers/novatel.h"
#include "receivers/raw.h"
#include "recv_testutil.h"

namespace novtest {

using rcvtest::Bytes;
using rcvtest::cat;
using rcvtest::feedf;
using rcvtest::RawPtr;
using rcvtest::TmpFile;

inline RawPtr make_raw(const char* opt = "") { return rcvtest::make_raw(STRFMT_OEM4, opt); }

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
inline std::vector<int> feed(rawctr* raw, const Bytes& b) { return rcvtest::codes(rcvtest::feed(raw, b)); }

// The record of satellite sat in the epoch buffer, or null.
inline const obsrec* find(const rawctr* raw, int sat)
{
    for (const auto& r : raw->obs.data) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

}  // namespace novtest
