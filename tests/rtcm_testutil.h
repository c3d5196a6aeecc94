// Helpers of the RTCM tests: a bit writer independent of the library's, a
// bitwise CRC-24Q, RTCM 3 frame building and an independent frame scanner.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

#include "rtcm/rtcm.h"

namespace rtcmtest {

// Writes fields most significant bit first into a growing byte vector.
struct bitwriter {
    std::vector<uint8_t> bytes;
    int nbit = 0;
    bitwriter& u(uint64_t v, int w) {
        for (int i = w - 1; i >= 0; i--) {
            if (nbit % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (nbit % 8));
            nbit++;
        }
        return *this;
    }
    bitwriter& s(int64_t v, int w) { return u(static_cast<uint64_t>(v), w); }
    bitwriter& text(const std::string& t) {
        for (unsigned char c : t) u(c, 8);
        return *this;
    }
};

// CRC-24Q computed bit by bit from the polynomial 0x1864CFB.
inline uint32_t crc24q(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= static_cast<uint32_t>(p[i]) << 16;
        for (int k = 0; k < 8; k++) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

// A whole RTCM 3 frame around a payload (padded to whole bytes).
inline std::vector<uint8_t> frame3(const bitwriter& payload) {
    const size_t n = payload.bytes.size();
    std::vector<uint8_t> f(n + 3);
    f[0] = 0xD3;
    f[1] = static_cast<uint8_t>((n >> 8) & 3);
    f[2] = static_cast<uint8_t>(n & 0xFF);
    std::copy(payload.bytes.begin(), payload.bytes.end(), f.begin() + 3);
    uint32_t crc = crc24q(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc >> 16));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc));
    return f;
}

// Recomputes the CRC of a frame whose content was changed.
inline void refresh_crc(std::vector<uint8_t>& f) {
    size_t n = f.size() - 3;
    uint32_t crc = crc24q(f.data(), n);
    f[n] = static_cast<uint8_t>(crc >> 16);
    f[n + 1] = static_cast<uint8_t>(crc >> 8);
    f[n + 2] = static_cast<uint8_t>(crc);
}

// Feeds bytes to input_rtcm3; returns the status of the last byte and, when
// given, counts the nonzero statuses of the bytes before it.
inline int feed3(rtcmctr* r, const std::vector<uint8_t>& f, int* nonzero_before = nullptr) {
    int ret = 0;
    for (size_t i = 0; i < f.size(); i++) {
        ret = input_rtcm3(r, f[i]);
        if (nonzero_before && ret && i + 1 < f.size()) ++*nonzero_before;
    }
    return ret;
}

// A record set up by init_rtcm, freed at the end of its scope.
struct rtcm_holder {
    std::unique_ptr<rtcmctr> p{new rtcmctr{}};
    rtcm_holder() { init_rtcm(p.get()); }
    ~rtcm_holder() { free_rtcm(p.get()); }
    rtcmctr* operator->() { return p.get(); }
    rtcmctr* get() { return p.get(); }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return v;
    int c;
    while ((c = fgetc(fp)) != EOF) v.push_back(static_cast<uint8_t>(c));
    fclose(fp);
    return v;
}

// Frames found by a plain scan: a preamble, a 10-bit length whose CRC
// matches; scanning resumes after a good frame, else at the next byte.
struct scanned {
    size_t off;
    int len;   // 3 + payload
    int type;  // 12-bit message number (-1 for a payload under 2 bytes)
};
inline std::vector<scanned> scan_frames(const std::vector<uint8_t>& d) {
    std::vector<scanned> out;
    size_t i = 0;
    while (i + 6 <= d.size()) {
        if (d[i] != 0xD3) {
            i++;
            continue;
        }
        int n = ((d[i + 1] & 3) << 8) | d[i + 2];
        if (i + n + 6 > d.size()) {
            i++;
            continue;
        }
        uint32_t crc = (static_cast<uint32_t>(d[i + n + 3]) << 16) | (d[i + n + 4] << 8) | d[i + n + 5];
        if (crc24q(&d[i], n + 3) != crc) {
            i++;
            continue;
        }
        int type = n >= 2 ? (d[i + 3] << 4) | (d[i + 4] >> 4) : -1;
        out.push_back({i, n + 3, type});
        i += n + 6;
    }
    return out;
}

}  // namespace rtcmtest
