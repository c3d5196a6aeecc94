// Test helpers for the RTCM 3 message handlers: frames cut from a recording
// (preamble 0xD3, 10-bit length, CRC-24Q checked), a bit writer for frames
// made by hand, and an initialised control record on the heap.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bits.h"
#include "rtcm.h"

namespace rtcm3test {

// One frame: header and payload (3 + payload bytes) without the CRC.
struct frame {
    int type;
    std::vector<uint8_t> bytes;
};

// Every frame of a file whose CRC is good, in file order.
inline std::vector<frame> read_frames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<frame> out;
    size_t i = 0;
    while (i + 6 <= d.size()) {
        if (d[i] != 0xD3) {
            i++;
            continue;
        }
        size_t len = 3 + (((d[i + 1] & 3u) << 8) | d[i + 2]);
        if (i + len + 3 > d.size()) break;
        uint32_t crc = (uint32_t(d[i + len]) << 16) | (uint32_t(d[i + len + 1]) << 8) | d[i + len + 2];
        if (rtk_crc24q(&d[i], static_cast<int>(len)) != crc) {
            i++;
            continue;
        }
        frame f;
        f.bytes.assign(d.begin() + i, d.begin() + i + len);
        f.type = static_cast<int>(getbitu(f.bytes.data(), 24, 12));
        out.push_back(std::move(f));
        i += len + 3;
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
struct rtcm_deleter {
    void operator()(rtcmctr* r) const {
        free_rtcm(r);
        delete r;
    }
};
using rtcm_ptr = std::unique_ptr<rtcmctr, rtcm_deleter>;

inline rtcm_ptr new_rtcm() {
    rtcm_ptr r(new rtcmctr{});
    init_rtcm(r.get());
    return r;
}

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
