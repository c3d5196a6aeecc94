// Helpers of the receiver decoder tests: a decoder record that releases
// itself, a temporary file holding bytes, byte concatenation, feeding bytes
// to the byte or file decoder of a record's format, and bit images of
// broadcast navigation data built from field positions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bits.h"
#include "core/satellite.h"
#include "receivers/raw.h"

namespace rcvtest {

using Bytes = std::vector<uint8_t>;

struct RawFree {
    void operator()(rawctr* r) const { free_raw(r); delete r; }
};
using RawPtr = std::unique_ptr<rawctr, RawFree>;

// A record set up for format with the receiver options opt.
inline RawPtr make_raw(int format, const char* opt = "")
{
    RawPtr raw(new rawctr{});
    EXPECT_EQ(init_raw(raw.get(), format), 1);
    std::snprintf(raw->opt, sizeof(raw->opt), "%s", opt);
    return raw;
}

// A temporary file holding bytes, rewound for reading.
struct TmpFile {
    FILE* fp = std::tmpfile();
    explicit TmpFile(const Bytes& b) { std::fwrite(b.data(), 1, b.size(), fp); std::rewind(fp); }
    explicit TmpFile(const std::string& s) { std::fwrite(s.data(), 1, s.size(), fp); std::rewind(fp); }
    ~TmpFile() { std::fclose(fp); }
    TmpFile(const TmpFile&) = delete;
    TmpFile& operator=(const TmpFile&) = delete;
};

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Nonzero statuses of the byte decoder over bytes, each with the index of
// the byte that gave it.
using Status = std::vector<std::pair<size_t, int>>;
inline Status feed(rawctr* raw, const Bytes& b)
{
    Status st;
    for (size_t i = 0; i < b.size(); i++) {
        int s = input_raw(raw, raw->format, b[i]);
        if (s != 0) st.push_back({i, s});
    }
    return st;
}
// The statuses alone.
inline std::vector<int> codes(const Status& st)
{
    std::vector<int> v;
    for (const auto& s : st) v.push_back(s.second);
    return v;
}

// Every status of the file decoder until the end of the file (-2 last).
inline std::vector<int> feedf(rawctr* raw, const Bytes& b)
{
    TmpFile f(b);
    std::vector<int> st;
    for (int i = 0; i < 100000; i++) {
        int s = input_rawf(raw, raw->format, f.fp);
        st.push_back(s);
        if (s == -2) break;
    }
    return st;
}

// The PRNs of the records of an epoch, in their order.
inline std::vector<int> epoch_prns(const obsset& obs)
{
    std::vector<int> prns;
    for (const obsrec& r : obs.data) {
        int prn;
        satsys(r.sat, &prn);
        prns.push_back(prn);
    }
    return prns;
}

// What a decoder hands out over b, through the byte input (bytes true) or
// the file input, as text: one line per status 1 (each record's values
// printed exactly), 2 (satellite and set), 3 (SBAS message) and 9, in order
// (other statuses leave no line).
inline std::vector<std::string> records(int format, const Bytes& b, bool bytes)
{
    RawPtr raw = make_raw(format);
    std::vector<std::string> out;
    auto take = [&](int st) {
        char t[96];
        std::string line = std::to_string(st);
        if (st == 1) {
            for (const obsrec& r : raw->obs.data) {
                std::snprintf(t, sizeof(t), " %lld %a %d", static_cast<long long>(r.time.time),
                              r.time.sec, r.sat);
                line += t;
                for (int j = 0; j < NSLOT; j++) {
                    std::snprintf(t, sizeof(t), " %d:%d:%d:%a:%a:%a", r.code[j], r.snr[j], r.lli[j],
                                  r.cp[j], r.pr[j], static_cast<double>(r.dop[j]));
                    line += t;
                }
            }
        } else if (st == 2) {
            line += " " + std::to_string(raw->ephsat) + " " + std::to_string(raw->ephset);
        } else if (st == 3) {
            for (uint8_t m : raw->sbs.msg) line += " " + std::to_string(m);
        } else if (st != 9) {
            return;
        }
        out.push_back(line);
    };
    if (bytes) {
        for (uint8_t c : b) take(input_raw(raw.get(), format, c));
        // The end of the bytes, as the file input's end: the epoch held by
        // the decoders that hold one (raw_holdbegin) handed over.
        if (format == STRFMT_OEM4 || format == STRFMT_UNICORE) {
            if (raw_holdflush(raw.get()) == 1) take(1);
        }
    } else {
        TmpFile f(b);
        for (int st; (st = input_rawf(raw.get(), format, f.fp)) != -2;) take(st);
    }
    return out;
}

// ---- navigation data bit images ----------------------------------------------

// GPS LNAV subframes 1-3 (parity removed, 24 data bits per word, 30 bytes
// per subframe) with the fields a test checks; positions from the ICD.
struct GpsEphFields {
    int week10 = 100;          // week mod 1024
    unsigned tow6 = 57600;     // HOW time of week / 6
    int iodc = 0x155;          // IODE = IODC & 0xFF
    unsigned toe16 = 22500;    // toe / 16
    unsigned toc16 = 22500;    // toc / 16
    uint32_t sqrta = 2702310000u;  // sqrt(A) / 2^-19
    uint32_t ecc = 85899346;       // e / 2^-33
    int32_t m0 = -123456789;       // M0 / 2^-31 semicircles
};
inline void gps_eph_subframes(uint8_t* b, const GpsEphFields& f)
{
    for (int i = 0; i < 90; i++) b[i] = 0;
    for (int k = 0; k < 3; k++) {
        setbitu(b, 240 * k, 8, 0x8B);
        setbitu(b, 240 * k + 24, 17, f.tow6 + k);
        setbitu(b, 240 * k + 43, 3, k + 1);
    }
    setbitu(b, 48, 10, f.week10);
    setbitu(b, 70, 2, f.iodc >> 8);
    setbitu(b, 168, 8, f.iodc & 0xFF);
    setbitu(b, 176, 16, f.toc16);
    setbitu(b, 288, 8, f.iodc & 0xFF);
    setbits(b, 328, 32, f.m0);
    setbitu(b, 376, 32, f.ecc);
    setbitu(b, 424, 32, f.sqrta);
    setbitu(b, 456, 16, f.toe16);
    setbitu(b, 696, 8, f.iodc & 0xFF);
}

// GLONASS strings 1-5 (80 bits each, 10 bytes, string k at 10(k-1)) with
// the fields a test checks: string numbers, tb, x position, slot.
struct GloFields {
    int tb = 40;            // tb / 15 min
    int32_t x = 5000000;    // x / 2^-11 km (sign-magnitude, 27 bits)
    int slot = 3;
};
inline void glo_strings(uint8_t* b, const GloFields& f)
{
    for (int i = 0; i < 50; i++) b[i] = 0;
    for (int k = 1; k <= 5; k++) setbitu(b + 10 * (k - 1), 1, 4, k);
    setbitu(b + 10, 9, 7, f.tb);
    setbitu(b, 50, 1, f.x < 0);
    setbitu(b, 51, 26, f.x < 0 ? -f.x : f.x);
    setbitu(b + 30, 70, 5, f.slot);
}

// Whole frames of one slot with tb 40, by their time after the first: tb
// counts the quarter hours of a day, so the frame a day later (another x)
// is a new ephemeris, while each frame repeated within its day is not.
struct GloDayFrame {
    uint32_t dt;  // ms after the first frame
    int32_t x;
    bool stored;
};
inline constexpr GloDayFrame glo_day_frames[] = {
    {0, 5000000, true}, {30000, 5000000, false}, {86400000, -3000000, true}, {86430000, -3000000, false}};

} // namespace rcvtest
