// Test helpers for the RTCM 3 message handlers: frames cut from a recording
// (by the scanner of rtcm_testutil.h), a bit writer for frames made by hand
// with fields at absolute bit positions, a control record, a fixed-seed
// generator for the fuzz loops.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm_testutil.h"

namespace rtcm3test {

// One frame: header and payload (3 + payload bytes) without the CRC.
struct frame {
    int type;
    std::vector<uint8_t> bytes;
};

// Every frame of a file whose CRC is good, in file order.
inline std::vector<frame> read_frames(const std::string& path) {
    std::vector<uint8_t> d = rtcmtest::read_file(path);
    std::vector<frame> out;
    for (const rtcmtest::scanned& sc : rtcmtest::scan_frames(d)) {
        frame f;
        f.type = sc.type;
        f.bytes.assign(d.begin() + static_cast<long>(sc.off),
                       d.begin() + static_cast<long>(sc.off) + sc.len);
        out.push_back(std::move(f));
    }
    return out;
}

// Bit writer for hand-made frames; the message number goes to bits 24-35.
struct bitw {
    uint8_t b[RTCM_MAXBUFF] = {};
    int pos = 24;
    explicit bitw(int type) { u(12, static_cast<uint32_t>(type)); }
    bitw& u(int len, uint32_t v) {
        setbitu(b, pos, len, v);
        pos += len;
        return *this;
    }
    bitw& s(int len, int32_t v) {
        setbits(b, pos, len, v);
        pos += len;
        return *this;
    }
    // Absolute positions (message layouts given by bit position).
    bitw& at(int p, int len, uint32_t v) {
        setbitu(b, p, len, v);
        return *this;
    }
    bitw& ats(int p, int len, int32_t v) {
        setbits(b, p, len, v);
        return *this;
    }
    int len() const { return (pos + 7) / 8; }
};

// A control record after init_rtcm, released at the end of its scope.
using rtcm_ptr = rtcmtest::rtcm_holder;
inline rtcm_ptr new_rtcm() { return rtcm_ptr{}; }

inline void load(rtcmctr* r, const uint8_t* bytes, int len) {
    memset(r->buff, 0, sizeof(r->buff));
    memcpy(r->buff, bytes, static_cast<size_t>(len));
    r->len = len;
}
inline void load(rtcmctr* r, const frame& f) {
    load(r, f.bytes.data(), static_cast<int>(f.bytes.size()));
}
inline void load(rtcmctr* r, const bitw& w, int len = -1) {
    load(r, w.b, len < 0 ? w.len() : len);
}

// Deterministic generator for the fuzz loops.
struct lcg {
    uint64_t s;
    explicit lcg(uint64_t seed) : s(seed) {}
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
    int range(int lo, int hi) { return lo + static_cast<int>(next() % uint32_t(hi - lo + 1)); }
};

}  // namespace rtcm3test
