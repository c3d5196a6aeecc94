// Helpers of the u-blox decoder tests: UBX frames built from the published
// frame layout, an independent frame walker over a whole log, and feeding
// bytes through both input forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "receivers/lefield.h"
#include "receivers/raw.h"
#include "receivers/ubx.h"
#include "testutil.h"

namespace ubxtest {

using bytes = std::vector<uint8_t>;

// Frame of class cls, identifier id: 0xB5 0x62, class, id, length (LE),
// payload and the 8-bit Fletcher checksum over class..payload.
inline bytes frame(int cls, int id, const bytes& payload)
{
    bytes f;
    f.reserve(payload.size() + 8);
    for (int v : {0xB5, 0x62, cls, id}) f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    f.push_back(static_cast<uint8_t>((payload.size() >> 8) & 0xFF));
    for (uint8_t c : payload) f.push_back(c);
    uint8_t a = 0, b = 0;
    for (size_t i = 2; i < f.size(); i++) {
        a = static_cast<uint8_t>(a + f[i]);
        b = static_cast<uint8_t>(b + a);
    }
    f.push_back(a);
    f.push_back(b);
    return f;
}

// Little-endian fields of a payload being built or checked (lefield.h).
inline void put_u2(bytes& p, size_t at, unsigned v) { le_set_u2(&p[at], static_cast<uint16_t>(v)); }
inline void put_u4(bytes& p, size_t at, uint32_t v) { le_set_u4(&p[at], v); }
inline void put_r4(bytes& p, size_t at, float f) { le_set_r4(&p[at], f); }
inline void put_r8(bytes& p, size_t at, double d) { le_set_r8(&p[at], d); }
inline uint16_t get_u2(const uint8_t* p) { return le_u2(p); }
inline uint32_t get_u4(const uint8_t* p) { return le_u4(p); }
inline double get_r8(const uint8_t* p) { return le_r8(p); }

// NAV-TIME with week, iTOW (ms) and both validity bits set.
inline bytes navtime(int week, uint32_t itow_ms)
{
    bytes p(16, 0);
    put_u4(p, 0, itow_ms);
    put_u2(p, 8, static_cast<unsigned>(week));
    p[11] = 0x03;
    return frame(0x01, 0x20, p);
}

// One frame found by the walker: class, id, payload.
struct walked {
    int cls, id;
    bytes payload;
    bytes raw;  // the whole frame
};

// Every frame of data whose checksum holds, found by trying each position
// (independent of the decoder's search).
inline std::vector<walked> walk(const bytes& d)
{
    std::vector<walked> out;
    size_t i = 0;
    while (i + 8 <= d.size()) {
        if (d[i] == 0xB5 && d[i + 1] == 0x62) {
            size_t n = get_u2(&d[i + 4]);
            if (i + 8 + n <= d.size()) {
                uint8_t a = 0, b = 0;
                for (size_t k = i + 2; k < i + 6 + n; k++) {
                    a = static_cast<uint8_t>(a + d[k]);
                    b = static_cast<uint8_t>(b + a);
                }
                if (a == d[i + 6 + n] && b == d[i + 7 + n]) {
                    walked w{d[i + 2], d[i + 3], bytes(d.begin() + i + 6, d.begin() + i + 6 + n),
                             bytes(d.begin() + i, d.begin() + i + 8 + n)};
                    out.push_back(std::move(w));
                    i += 8 + n;
                    continue;
                }
            }
        }
        i++;
    }
    return out;
}

inline bytes read_all(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A shared log, gunzipped when it ends in .gz; the path to read (removed
// with the object).
struct logfile {
    std::string path;
    char unc[MAXPATH] = {};
    explicit logfile(const std::string& p) : path(p)
    {
        if (rtk_uncompress(p.c_str(), unc) == 1) path = unc;
    }
    ~logfile()
    {
        if (unc[0]) rtk_uncompress_remove(unc);
    }
};

// A rawctr set up for format 4, released at the end.
struct ubxraw {
    std::unique_ptr<rawctr> raw{new rawctr{}};
    ubxraw() { init_raw(raw.get(), STRFMT_UBX); }
    ~ubxraw() { free_raw(raw.get()); }
    rawctr* operator->() { return raw.get(); }
    rawctr* get() { return raw.get(); }
};

// Feeds bytes one by one; the nonzero statuses in order.
inline std::vector<int> feed(rawctr* raw, const bytes& d)
{
    std::vector<int> st;
    for (uint8_t c : d) {
        int s = input_ubx(raw, c);
        if (s) st.push_back(s);
    }
    return st;
}

// Decodes a file with input_ubxf until -2; the nonzero statuses in order.
inline std::vector<int> feedf(rawctr* raw, const std::string& path)
{
    std::vector<int> st;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return st;
    for (int i = 0; i < 10000000; i++) {
        int s = input_ubxf(raw, fp);
        if (s == -2) break;
        if (s) st.push_back(s);
    }
    std::fclose(fp);
    return st;
}

} // namespace ubxtest
