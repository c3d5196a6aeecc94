// Swift Navigation SBP decoder: framing and sender filter, observation
// epochs and lock-indicator slips, ionosphere, SBAS, every ephemeris layout,
// the JSON-lines form, and the recorded Piksi and ephemeris logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "orbit/ephemeris.h"
#include "receivers/raw.h"
#include "receivers/sbp.h"
#include "recv_testutil.h"
#include "testutil.h"

namespace {

using rcvtest::Bytes;
using rcvtest::RawPtr;
using rcvtest::TmpFile;
using rcvtest::cat;

RawPtr make_raw(const char* opt = "") { return rcvtest::make_raw(STRFMT_SBP, opt); }

// Reads the log at path through the front door to its end, handing every
// status but the last (-2) to fn; false when the file does not open.
template <class F>
bool each_status(rawctr* raw, const std::string& path, F&& fn)
{
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    int stat;
    while ((stat = input_rawf(raw, STRFMT_SBP, fp)) != -2) fn(stat);
    std::fclose(fp);
    return true;
}

// The Keplerian ephemeris the decoder reported last (its satellite and set).
const ephrec& last_eph(const rawctr* raw)
{
    return raw->nav.eph[static_cast<size_t>(raw->ephsat - 1 + MAXSAT * raw->ephset)];
}

// Payload writer, little-endian, independent of the decoder's helpers.
struct Payload {
    Bytes b;
    Payload& u1(unsigned v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
    Payload& u2(unsigned v) { u1(v & 0xFF); return u1((v >> 8) & 0xFF); }
    Payload& u4(uint32_t v) { u2(v & 0xFFFF); return u2(v >> 16); }
    Payload& i4(int32_t v) { return u4(static_cast<uint32_t>(v)); }
    Payload& r4(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u4(u); }
    Payload& r8(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        u4(static_cast<uint32_t>(u));
        return u4(static_cast<uint32_t>(u >> 32));
    }
    Payload& fill(size_t n, uint8_t v = 0) { b.insert(b.end(), n, v); return *this; }
};

// CRC-16/XMODEM, bit by bit.
uint16_t crc_xmodem(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int j = 0; j < 8; j++) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

Bytes frame(uint16_t type, const Bytes& pl, uint16_t sender = 0x1234)
{
    Bytes f;
    f.reserve(pl.size() + 8);
    const unsigned t = type, s = sender;
    const unsigned head[6] = {0x55u, t & 0xFFu, t >> 8, s & 0xFFu, s >> 8,
                              static_cast<unsigned>(pl.size())};
    for (unsigned v : head) {
        f.push_back(static_cast<uint8_t>(v));
    }
    for (uint8_t c : pl) f.push_back(c);
    uint16_t crc = crc_xmodem(f.data() + 1, f.size() - 1);
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// Statuses of the byte decoder over bytes (every call).
std::vector<int> feed(rawctr* raw, const Bytes& bytes)
{
    std::vector<int> st;
    for (uint8_t c : bytes) st.push_back(input_sbp(raw, c));
    return st;
}
// The one status of a whole frame through the byte decoder.
int feed1(rawctr* raw, const Bytes& f)
{
    std::vector<int> st = feed(raw, f);
    for (size_t i = 0; i + 1 < st.size(); i++) EXPECT_EQ(st[i], 0) << "byte " << i;
    return st.back();
}

// ---- observation messages ----------------------------------------------------

struct ObsRec {
    uint32_t pr = 1000000000;  // 0.02 m
    int32_t cpi = 105000000;
    uint8_t cpf = 64;          // 1/256 cycle
    int16_t dopi = -1234;
    uint8_t dopf = 128;
    uint8_t cn0 = 180;         // 0.25 dB-Hz
    uint8_t lock = 5;
    uint8_t flags = 0x0F;
    uint8_t prn = 7;
    uint8_t code = 0;
};

Bytes obs_payload(int week, uint32_t tow_ms, int32_t ns, const std::vector<ObsRec>& recs)
{
    Payload p;
    p.u4(tow_ms).i4(ns).u2(static_cast<unsigned>(week)).u1(0x20);
    for (const ObsRec& r : recs) {
        p.u4(r.pr).i4(r.cpi).u1(r.cpf).u2(static_cast<uint16_t>(r.dopi)).u1(r.dopf).u1(r.cn0)
            .u1(r.lock).u1(r.flags).u1(r.prn).u1(r.code);
    }
    return p.b;
}

Bytes obs_frame(int week, uint32_t tow_ms, const std::vector<ObsRec>& recs)
{
    return frame(0x004A, obs_payload(week, tow_ms, 0, recs));
}

const obsrec* find_sat(const obsset& obs, int sat)
{
    for (const obsrec& r : obs.data) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

// ---- ephemeris payloads (values chosen so that a wrong offset shows) ------------

struct Kepler {
    double crs = 17.5, crc = 231.25, cuc = 1.1e-6, cus = 7.7e-6, cic = -5.5e-8, cis = 1.3e-7;
    double dn = 4.5e-9, m0 = 1.25, e = 0.0123, sqrta = 5153.7, omg0 = -2.1, omgd = -8.1e-9;
    double omg = 0.75, i0 = 0.96, idot = 3.3e-10;
    double af0 = 1.5e-4, af1 = -2.5e-12, af2 = 0.0;
};

// Orbit terms as f32 harmonics and f64 elements (current layouts).
void put_harmonics_f32(Payload& p, const Kepler& k)
{
    p.r4(static_cast<float>(k.crs)).r4(static_cast<float>(k.crc)).r4(static_cast<float>(k.cuc))
        .r4(static_cast<float>(k.cus)).r4(static_cast<float>(k.cic)).r4(static_cast<float>(k.cis));
    p.r8(k.dn).r8(k.m0).r8(k.e).r8(k.sqrta).r8(k.omg0).r8(k.omgd).r8(k.omg).r8(k.i0).r8(k.idot);
}

Bytes gps_payload(int prn, int code, uint32_t toe, int week, uint32_t toc, int iode, int iodc,
                  const Kepler& k = Kepler{}, float ura = 5.0f, uint8_t health = 0x21)
{
    Payload p;
    p.u1(prn).u1(code).u4(toe).u2(week).r4(ura).u4(14400).u1(1).u1(health).r4(-1.1e-8f);
    put_harmonics_f32(p, k);
    p.r4(static_cast<float>(k.af0)).r4(static_cast<float>(k.af1)).r4(static_cast<float>(k.af2));
    p.u4(toc).u2(week).u1(iode).u2(iodc);
    EXPECT_EQ(p.b.size(), 139u);
    return p.b;
}

void expect_kepler(const ephrec& e, const Kepler& k)
{
    EXPECT_FLOAT_EQ(e.crs, static_cast<float>(k.crs));
    EXPECT_FLOAT_EQ(e.crc, static_cast<float>(k.crc));
    EXPECT_FLOAT_EQ(e.cuc, static_cast<float>(k.cuc));
    EXPECT_FLOAT_EQ(e.cus, static_cast<float>(k.cus));
    EXPECT_FLOAT_EQ(e.cic, static_cast<float>(k.cic));
    EXPECT_FLOAT_EQ(e.cis, static_cast<float>(k.cis));
    EXPECT_DOUBLE_EQ(e.deln, k.dn);
    EXPECT_DOUBLE_EQ(e.m0, k.m0);
    EXPECT_DOUBLE_EQ(e.e, k.e);
    EXPECT_DOUBLE_EQ(e.a, k.sqrta * k.sqrta);
    EXPECT_DOUBLE_EQ(e.omg0, k.omg0);
    EXPECT_DOUBLE_EQ(e.omgd, k.omgd);
    EXPECT_DOUBLE_EQ(e.omg, k.omg);
    EXPECT_DOUBLE_EQ(e.i0, k.i0);
    EXPECT_DOUBLE_EQ(e.idot, k.idot);
}

// Galileo payload (153 bytes with the source byte, 152 without).
Bytes gal_payload(int prn, int code, uint32_t toe, int week, float sisa, int iod, bool source,
                  int src = 1, const Kepler& k = Kepler{}, int health = 0)
{
    Payload p;
    p.u1(prn).u1(code).u4(toe).u2(week).r4(sisa).u4(14400).u1(1).u1(health).r4(2.5e-9f).r4(-3.5e-9f);
    put_harmonics_f32(p, k);
    p.r8(k.af0).r8(k.af1).r4(static_cast<float>(k.af2)).u4(toe).u2(week).u2(iod).u2(iod);
    if (source) p.u1(src);
    return p.b;
}

// BeiDou payload (147 bytes) of C11 (code 12, B1), toe and toc 100014 s of
// GPS week 2300 (100000 s of BeiDou week 944).
Bytes bds_payload(int health, int iode, int iodc, const Kepler& k = Kepler{},
                  uint32_t toe = 100014)
{
    Payload p;
    p.u1(11).u1(12).u4(toe).u2(2300).r4(2.0f).u4(0).u1(1).u1(health).r4(1.5e-9f).r4(-2.5e-9f);
    put_harmonics_f32(p, k);
    p.r8(k.af0).r4(static_cast<float>(k.af1)).r4(0.0f).u4(toe).u2(2300).u1(iode).u2(iodc);
    return p.b;
}

Bytes glo_payload(int slot, int code, uint32_t toe, int week, int iod, int fcn8 = 5)
{
    Payload p;
    p.u1(slot).u1(code).u4(toe).u2(week).r4(3.9f).u4(1800).u1(1).u1(0).r4(1.8e-12f).r4(-9.5e-5f)
        .r4(2.8e-9f);
    p.r8(-14000123.5).r8(7000456.25).r8(19000789.0);
    p.r8(1234.5).r8(-2345.25).r8(-312.125);
    p.r4(9.3e-7f).r4(-1.86e-6f).r4(2.79e-6f);
    p.u1(fcn8).u1(iod);
    EXPECT_EQ(p.b.size(), 92u);
    return p.b;
}

// Base64 (RFC 4648, "=" padding).
std::string base64(const uint8_t* p, size_t n)
{
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        s += a[(v >> 18) & 63];
        s += a[(v >> 12) & 63];
        s += i + 1 < n ? a[(v >> 6) & 63] : '=';
        s += i + 2 < n ? a[v & 63] : '=';
    }
    return s;
}

// One JSON line of a binary frame f.
std::string json_line(const Bytes& f)
{
    unsigned type = f[1] | (f[2] << 8), sender = f[3] | (f[4] << 8), n = f[5];
    unsigned crc = f[6 + n] | (f[7 + n] << 8);
    char head[160];
    std::snprintf(head, sizeof(head), "{\"crc\":%u,\"length\":%u,\"msg_type\":%u,\"payload\":\"",
                  crc, n, type);
    std::string line = head + base64(f.data() + 6, n);
    char tail[64];
    std::snprintf(tail, sizeof(tail), "\",\"preamble\":85,\"sender\":%u}\n", sender);
    return line + tail;
}

} // namespace

// ---- framing ------------------------------------------------------------------

TEST(SbpFraming, CrcIsXmodem)
{
    // Published check value of CRC-16/XMODEM.
    const uint8_t check[] = "123456789";
    EXPECT_EQ(rtk_crc16(check, 9), 0x31C3);
}

// Nonzero statuses of the byte decoder, and of the file decoder until the
// end of the file.
std::vector<int> statuses(rawctr* raw, const Bytes& bytes)
{
    std::vector<int> out;
    for (int s : feed(raw, bytes)) {
        if (s) out.push_back(s);
    }
    return out;
}
std::vector<int> statusesf(rawctr* raw, const Bytes& bytes)
{
    TmpFile f(bytes);
    std::vector<int> out;
    for (int s, i = 0; (s = input_sbpf(raw, f.fp)) != -2 && i < 100000; i++) {
        if (s) out.push_back(s);
    }
    return out;
}

TEST(SbpFraming, FlippedByteRejectedAndNextFrameDecodes)
{
    Bytes ion = Payload{}.u4(0).u2(2020).r8(1e-8).r8(2e-8).r8(-6e-8).r8(-1.2e-7)
                    .r8(90112).r8(32768).r8(-196608).r8(-65536).b;
    Bytes good = frame(0x0090, ion);
    for (size_t pos : {1u, 4u, 5u, 6u, 40u, 76u, 77u}) {
        SCOPED_TRACE(pos);
        Bytes bad = good;
        if (pos != 4) bad[pos] ^= 0x10;
        else bad[pos] ^= 0x01;  // sender 0x1234 -> 0x1235: still not 0
        // The bad frame is refused (its bytes searched again may give
        // further refusals), the good one behind it decodes, in both forms;
        // with a length byte that grew, the good frame lies inside the bad
        // one's announced length.
        for (int form = 0; form < 2; form++) {
            RawPtr raw = make_raw();
            std::vector<int> st = form ? statusesf(raw.get(), cat({bad, good}))
                                       : statuses(raw.get(), cat({bad, good}));
            ASSERT_GE(st.size(), 2u) << form;
            EXPECT_EQ(st.front(), -1) << form;
            EXPECT_EQ(st.back(), 9) << form;
            for (size_t i = 0; i + 1 < st.size(); i++) EXPECT_EQ(st[i], -1) << form;
            EXPECT_DOUBLE_EQ(raw->nav.ion_gps[4], 90112.0);
        }
    }
}

TEST(SbpFraming, FalseStartDoesNotSwallowTheNextFrame)
{
    // 0x55 in other data, announcing 40 payload bytes: the true frame
    // behind it is found once the false one fails its CRC.
    Bytes ion = Payload{}.u4(0).u2(2020).r8(4e-8).fill(56, 0).b;
    Bytes good = frame(0x0090, ion);
    Bytes noise = {0x55, 0x90, 0x00, 0x34, 0x12, 40, 0x01, 0x02};
    for (int form = 0; form < 2; form++) {
        RawPtr raw = make_raw();
        Bytes all = cat({noise, good, good});
        std::vector<int> st = form ? statusesf(raw.get(), all) : statuses(raw.get(), all);
        EXPECT_EQ(st, (std::vector<int>{-1, 9, 9})) << form;
        EXPECT_EQ(raw->nav.ion_gps[0], 4e-8);
    }
    // A false start from sender 0 is ignored, and still searched again.
    Bytes noise0 = {0x55, 0x90, 0x00, 0x00, 0x00, 40, 0x01, 0x02};
    for (int form = 0; form < 2; form++) {
        RawPtr raw = make_raw();
        Bytes all = cat({noise0, good});
        std::vector<int> st = form ? statusesf(raw.get(), all) : statuses(raw.get(), all);
        EXPECT_EQ(st, (std::vector<int>{9})) << form;
    }
    // A false start cut short by the end of the file: its bytes are
    // searched, then the pending epoch comes, then the end.
    ObsRec r;
    Bytes tail = {0x55, 0x4A, 0x00, 0x34, 0x12, 200, 0x00};
    TmpFile f(cat({obs_frame(2020, 7000, {r}), tail}));
    RawPtr raw = make_raw();
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), 0);
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), 1);
    EXPECT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), -2);
}

TEST(SbpFraming, SearchSkipsNoiseAndResumesAfterAFrame)
{
    Bytes ion = Payload{}.u4(0).u2(2020).fill(64, 0).b;
    Bytes f = frame(0x0090, ion);
    Bytes noise = {0x00, 0x12, 0xAA, 0xFF};
    RawPtr raw = make_raw();
    std::vector<int> st = feed(raw.get(), cat({noise, f, noise, f}));
    std::vector<int> nonzero;
    for (int s : st) if (s) nonzero.push_back(s);
    EXPECT_EQ(nonzero, (std::vector<int>{9, 9}));

    // The file reader gives up a stretch of 16385 bytes without a preamble
    // with 0, then finds the frame.
    Bytes file(SBP_SEARCH + 10, 0x00);
    Bytes both = cat({file, f});
    TmpFile tf(both);
    RawPtr rawf = make_raw();
    EXPECT_EQ(input_sbpf(rawf.get(), tf.fp), 0);
    EXPECT_EQ(input_sbpf(rawf.get(), tf.fp), 9);
    EXPECT_EQ(input_sbpf(rawf.get(), tf.fp), -2);
}

TEST(SbpFraming, LargestPayloadAcceptedAndOneMoreRefusedInJson)
{
    // 255 bytes, the largest the length byte gives: an observation message
    // of 14 records and 6 spare bytes.
    std::vector<ObsRec> recs(14);
    for (int i = 0; i < 14; i++) recs[i].prn = static_cast<uint8_t>(i + 1);
    Bytes pl = obs_payload(2020, 100000, 0, recs);
    pl.resize(255, 0);
    Bytes f = frame(0x004A, pl);
    ASSERT_EQ(f.size(), 263u);
    RawPtr raw = make_raw();
    TmpFile tf(f);
    EXPECT_EQ(input_sbpf(raw.get(), tf.fp), 0);
    EXPECT_EQ(input_sbpf(raw.get(), tf.fp), 1);  // end of file hands the epoch over
    EXPECT_EQ(raw->obs.data.size(), 14u);

    // JSON lines: 255 payload bytes decode, 256 are refused.
    std::string line255 = json_line(f);
    Bytes pl256(256, 0);
    std::string line256 = "{\"crc\":0,\"msg_type\":74,\"sender\":4660,\"payload\":\"" +
                          base64(pl256.data(), 256) + "\"}\n";
    TmpFile jf(line255 + line256);
    RawPtr rawj = make_raw();
    EXPECT_EQ(input_sbpjsonf(rawj.get(), jf.fp), 0);
    EXPECT_EQ(input_sbpjsonf(rawj.get(), jf.fp), -1);
    EXPECT_EQ(input_sbpjsonf(rawj.get(), jf.fp), 1);
    EXPECT_EQ(rawj->obs.data.size(), 14u);
    EXPECT_EQ(input_sbpjsonf(rawj.get(), jf.fp), -2);
}

TEST(SbpFraming, SenderFilter)
{
    Bytes ion = Payload{}.u4(0).u2(2020).fill(64, 0).b;
    struct Case { uint16_t sender; const char* opt; int stat; } cases[] = {
        {0, "", 0}, {0, "-CONVBASE", 9}, {5, "-CONVBASE", 0}, {5, "", 9}};
    for (const Case& c : cases) {
        RawPtr raw = make_raw(c.opt);
        EXPECT_EQ(feed1(raw.get(), frame(0x0090, ion, c.sender)), c.stat)
            << c.sender << " " << c.opt;
    }
}

TEST(SbpFraming, EveryMessageHasItsMinimumLength)
{
    // type, shortest payload decoded; one byte less gives -1.
    struct Case { uint16_t type; size_t min; } cases[] = {
        {0x004A, 11},  {0x0081, 185}, {0x0086, 183}, {0x0088, 120}, {0x0089, 147},
        {0x008A, 139}, {0x008B, 92},  {0x008E, 139}, {0x0090, 70},  {0x7777, 34}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RawPtr raw = make_raw();
        // Fill the bytes beyond the length with a pattern: a short frame must
        // not read them.
        std::memset(raw->buff, 0xA5, sizeof(raw->buff));
        Bytes shortpl(c.min - 1, 0);
        EXPECT_EQ(feed1(raw.get(), frame(c.type, shortpl)), -1);
        EXPECT_EQ(raw->nav.ion_gps[0], 0.0);
        EXPECT_EQ(raw->ephsat, 0);
    }
    // Galileo: exact lengths.
    for (auto [type, n, stat] : {std::tuple{0x008D, 152, -1}, std::tuple{0x008D, 154, -1},
                                  std::tuple{0x0095, 151, -1}, std::tuple{0x0095, 153, -1}}) {
        RawPtr raw = make_raw();
        Bytes pl = gal_payload(5, 14, 3600, 2064, 3.12f, 7, true);
        pl.resize(static_cast<size_t>(n), 0);
        EXPECT_EQ(feed1(raw.get(), frame(static_cast<uint16_t>(type), pl)), stat) << type << " " << n;
    }
}

// ---- observations ---------------------------------------------------------------

TEST(SbpObs, FieldsScalesAndSlots)
{
    ObsRec a;  // GPS L1C/A
    a.pr = 1100000123;
    a.cpi = -115000321;
    a.cpf = 192;
    a.dopi = -2345;
    a.dopf = 64;
    a.cn0 = 179;
    ObsRec b = a;  // GPS L2C of the same satellite
    b.code = 1;
    b.pr = 1100000456;
    b.flags = 0x09;  // no carrier phase
    ObsRec c;        // GLONASS slot 12, G2
    c.prn = 12;
    c.code = 4;
    c.flags = 0x03;  // pseudorange and phase; half-cycle not resolved; no Doppler
    ObsRec d;        // Galileo E5b
    d.prn = 19;
    d.code = 21;
    ObsRec e;  // code above 63: unknown signal, dropped
    e.prn = 8;
    e.code = 70;

    RawPtr raw = make_raw();
    Bytes msg = obs_frame(2020, 210794000, {a, b, c, d, e});
    EXPECT_EQ(feed1(raw.get(), msg), 0);
    EXPECT_EQ(feed1(raw.get(), obs_frame(2020, 210795000, {a})), 1);
    const obsset& obs = raw->obs;
    ASSERT_EQ(obs.data.size(), 3u);
    gnsstime t = gpst2time(2020, 210794.0);

    const obsrec* g = find_sat(obs, satno(SYS_GPS, 7));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(timediff(g->time, t), 0.0);
    EXPECT_DOUBLE_EQ(g->pr[0], 1100000123 * 0.02);
    EXPECT_DOUBLE_EQ(g->cp[0], -115000321 + 0.75);
    EXPECT_FLOAT_EQ(g->dop[0], -2345 + 0.25f);
    EXPECT_EQ(g->snr[0], 44750);  // 179 x 0.25 dB-Hz in 0.001 dB-Hz
    EXPECT_EQ(g->code[0], CODE_L1C);
    EXPECT_EQ(g->code[1], CODE_L2S);
    EXPECT_DOUBLE_EQ(g->pr[1], 1100000456 * 0.02);
    EXPECT_EQ(g->cp[1], 0.0);
    EXPECT_EQ(g->lli[1], 0);
    EXPECT_NE(g->dop[1], 0.0f);

    const obsrec* r = find_sat(obs, satno(SYS_GLO, 12));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code[1], CODE_L2C);
    EXPECT_EQ(r->dop[1], 0.0f);
    EXPECT_EQ(r->lli[1] & 2, 2);  // half-cycle unresolved
    EXPECT_EQ(r->code[0], 0);

    const obsrec* el = find_sat(obs, satno(SYS_GAL, 19));
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->code[2], CODE_L7Q);
    EXPECT_EQ(find_sat(obs, satno(SYS_GPS, 8)), nullptr);
}

// Signal codes past Galileo E7 as the SBP signal list numbers them
// (E5 AltBOC I/Q/X 23-25, E5a 26-28, GLONASS P 29-30, QZSS L1 C/A 31,
// QZSS L2C 35-37, QZSS L5 38-40; the QZSS ephemerides of igseph.sbp carry
// 31): each lands under its own system, code and slot, or not at all.
TEST(SbpObs, SignalCodesOfGalileoE5GlonassPAndQzss)
{
    struct Case { uint8_t code; int sys; int prn; int slot; uint8_t obs; } cases[] = {
        {23, SYS_GAL, 11, 3, CODE_L8I}, {24, SYS_GAL, 12, 3, CODE_L8Q},
        {25, SYS_GAL, 13, 3, CODE_L8X}, {26, SYS_GAL, 14, 3, CODE_L5I},
        {27, SYS_GAL, 15, 3, CODE_L5Q}, {28, SYS_GAL, 16, 3, CODE_L5X},
        {29, SYS_GLO, 5, 0, CODE_L1P},  {30, SYS_GLO, 6, 1, CODE_L2P},
        {31, SYS_QZS, 193, 0, CODE_L1C}, {35, SYS_QZS, 194, 1, CODE_L2S},
        {36, SYS_QZS, 195, 1, CODE_L2L}, {37, SYS_QZS, 196, 1, CODE_L2X},
        {38, SYS_QZS, 197, 3, CODE_L5I}, {39, SYS_QZS, 198, 3, CODE_L5Q},
        {40, SYS_QZS, 199, 3, CODE_L5X}};
    for (const Case& c : cases) {
        ObsRec r;
        r.prn = static_cast<uint8_t>(c.prn);
        r.code = c.code;
        RawPtr raw = make_raw();
        feed1(raw.get(), obs_frame(2020, 1000, {r}));
        feed1(raw.get(), obs_frame(2020, 2000, {}));
        ASSERT_EQ(raw->obs.data.size(), 1u) << int(c.code);
        const obsrec& o = raw->obs.data[0];
        EXPECT_EQ(o.sat, satno(c.sys, c.prn)) << int(c.code);
        EXPECT_EQ(o.code[c.slot], c.obs) << int(c.code);
        EXPECT_DOUBLE_EQ(o.pr[c.slot], 1000000000 * 0.02) << int(c.code);
    }
    // QZSS L1C (32-34) has no row: a QZSS satellite sending it gives nothing.
    for (uint8_t code : {uint8_t{32}, uint8_t{33}, uint8_t{34}}) {
        ObsRec r;
        r.prn = 193;
        r.code = code;
        RawPtr raw = make_raw();
        feed1(raw.get(), obs_frame(2020, 1000, {r}));
        feed1(raw.get(), obs_frame(2020, 2000, {}));
        EXPECT_TRUE(raw->obs.data.empty()) << int(code);
    }
}

TEST(SbpObs, EpochsGatherAcrossMessagesAndHandOver)
{
    ObsRec a, b, c;
    a.prn = 3;
    b.prn = 9;
    c.prn = 14;
    Bytes m1 = obs_frame(2020, 100000000, {a});
    Bytes m2 = obs_frame(2020, 100000000, {b});
    Bytes m3 = obs_frame(2020, 100000500, {c});
    TmpFile f(cat({m1, m2, m3}));
    RawPtr raw = make_raw();
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), 0);  // first message of the file
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), 0);  // same time: same epoch
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), 1);  // 0.5 s later: the first epoch
    ASSERT_EQ(raw->obs.data.size(), 2u);
    EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 3));
    EXPECT_EQ(raw->obs.data[1].sat, satno(SYS_GPS, 9));
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), 1);  // end of file: the last epoch
    ASSERT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 14));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2020, 100000.5)), 0.0);
    EXPECT_EQ(input_sbpf(raw.get(), f.fp), -2);
}

TEST(SbpObs, ExcludedAndAuxiliaryRecords)
{
    ObsRec ok, excl, aux;
    ok.prn = 1;
    excl.prn = 2;
    excl.flags = 0x8F;
    aux.prn = 3;
    aux.code = 60;
    std::vector<ObsRec> recs = {ok, excl, aux};
    struct Case { const char* opt; size_t n; } cases[] = {
        {"", 1}, {"-OBSALL", 2}, {"-ANT_AUX", 0}, {"-ANT_AUX -OBSALL", 0}};
    for (const Case& c : cases) {
        RawPtr raw = make_raw(c.opt);
        feed1(raw.get(), obs_frame(2020, 1000, recs));
        feed1(raw.get(), obs_frame(2020, 2000, {}));
        EXPECT_EQ(raw->obs.data.size(), c.n) << c.opt;
    }
}

namespace {

// GPS 1-32, GLONASS 1-27, Galileo 1-36 and BeiDou 1 to nbds, one signal
// each.
std::vector<ObsRec> many_sats(int nbds)
{
    std::vector<ObsRec> all;
    auto add = [&](int n, uint8_t code) {
        for (int prn = 1; prn <= n; prn++) {
            ObsRec r;
            r.prn = static_cast<uint8_t>(prn);
            r.code = code;
            all.push_back(r);
        }
    };
    add(32, 0);
    add(27, 3);
    add(36, 14);
    add(nbds, 12);
    return all;
}

}  // namespace

TEST(SbpObs, EpochHoldsAtMostMaxobsSatellites)
{
    RawPtr raw = make_raw();
    // 7 messages of 14 GLONASS and GPS satellites: 98 in all.
    std::vector<ObsRec> all = many_sats(3);
    ASSERT_EQ(all.size(), 98u);
    const long dropped = obs_overflow_count();
    for (size_t i = 0; i < all.size(); i += 14) {
        std::vector<ObsRec> part(all.begin() + static_cast<long>(i),
                                 all.begin() + static_cast<long>(std::min(i + 14, all.size())));
        feed1(raw.get(), obs_frame(2020, 5000, part));
    }
    EXPECT_EQ(feed1(raw.get(), obs_frame(2020, 6000, {})), 1);
    ASSERT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(raw->obs.data.back().sat, satno(SYS_BDS, 1));
    EXPECT_EQ(obs_overflow_count() - dropped, 2);  // counted for the warning
}

// A satellite beyond the full epoch is counted once whatever its signals.
TEST(SbpObs, SatelliteBeyondTheEpochCountedOnceForItsSignals)
{
    RawPtr raw = make_raw();
    std::vector<ObsRec> all = many_sats(1);
    ASSERT_EQ(all.size(), static_cast<size_t>(MAXOBS));
    // BeiDou 2 on B1 and B2, BeiDou 3 on B1: two satellites left
    ObsRec b2 = all.back(), b2b = all.back(), b3 = all.back();
    b2.prn = b2b.prn = 2;
    b2b.code = 13;
    b3.prn = 3;
    const long dropped = obs_overflow_count();
    for (size_t i = 0; i < all.size(); i += 14) {
        std::vector<ObsRec> part(all.begin() + static_cast<long>(i),
                                 all.begin() + static_cast<long>(std::min(i + 14, all.size())));
        feed1(raw.get(), obs_frame(2020, 5000, part));
    }
    feed1(raw.get(), obs_frame(2020, 5000, {b2, b2b, b3}));
    EXPECT_EQ(feed1(raw.get(), obs_frame(2020, 6000, {})), 1);
    ASSERT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(obs_overflow_count() - dropped, 2);
}

TEST(SbpObs, LockIndicatorSlips)
{
    // Lock indicator of two consecutive epochs, their distance (ms), slip.
    struct Case { int l1, l2; uint32_t dt; int slip; } cases[] = {
        {5, 5, 200, 0},   // 200 ms < 512 ms
        {5, 5, 600, 1},   // 600 ms >= 512 ms: the lock may have restarted
        {6, 5, 200, 1},   // lock time went down
        {5, 6, 1100, 1},  // 1100 ms > 1024 ms
        {5, 6, 1000, 0},  // 1000 ms <= 1024 ms
        {0, 0, 200, 1},   // no lock time at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l1 << "->" << c.l2 << " " << c.dt);
        RawPtr raw = make_raw();
        ObsRec r;
        r.lock = static_cast<uint8_t>(c.l1);
        feed1(raw.get(), obs_frame(2020, 10000, {r}));
        r.lock = static_cast<uint8_t>(c.l2);
        ASSERT_EQ(feed1(raw.get(), obs_frame(2020, 10000 + c.dt, {r})), 1);
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_EQ(raw->obs.data[0].lli[0] & 1, 1);  // first sight is a slip
        feed1(raw.get(), obs_frame(2020, 10000 + 2 * c.dt + 1000000, {}));
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_EQ(raw->obs.data[0].lli[0] & 1, c.slip);
        EXPECT_EQ(raw->obs.data[0].lli[0] & 2, 0);  // half-cycle resolved
    }
}

TEST(SbpObs, SlipsOfSignalsInLaterMessagesOfAnEpoch)
{
    // Each epoch in two messages: G01 in the first, G02 in the second.
    // The interval of G02 is the epoch interval too, not the 0 s since the
    // first message of its epoch.
    ObsRec a, b;
    a.prn = 1;
    b.prn = 2;
    a.lock = b.lock = 5;  // 512 ms
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2020, 50000, {a}));
    feed1(raw.get(), obs_frame(2020, 50000, {b}));
    ASSERT_EQ(feed1(raw.get(), obs_frame(2020, 50200, {a})), 1);
    ASSERT_EQ(raw->obs.data.size(), 2u);
    EXPECT_EQ(raw->obs.data[0].lli[0] & 1, 1);  // first sight
    EXPECT_EQ(raw->obs.data[1].lli[0] & 1, 1);  // first sight in a second message
    feed1(raw.get(), obs_frame(2020, 50200, {b}));
    ASSERT_EQ(feed1(raw.get(), obs_frame(2020, 50800, {a})), 1);
    EXPECT_EQ(raw->obs.data[0].lli[0] & 1, 0);  // 200 ms < 512 ms
    EXPECT_EQ(raw->obs.data[1].lli[0] & 1, 0);
    feed1(raw.get(), obs_frame(2020, 50800, {b}));
    ASSERT_EQ(feed1(raw.get(), obs_frame(2020, 60000, {a})), 1);
    EXPECT_EQ(raw->obs.data[0].lli[0] & 1, 1);  // 600 ms >= 512 ms
    EXPECT_EQ(raw->obs.data[1].lli[0] & 1, 1);
}

// ---- ionosphere and SBAS --------------------------------------------------------

// GPS L2 P(Y) (code 6) and L2C (code 8) of one satellite share slot 1: the
// first of the epoch keeps it, its lock indicator alone decides its slips
// (before, L2C overwrote it and the two indicators, 10 and 12, flagged a
// slip at every epoch).
TEST(SbpObs, TwoSignalsOfOneSlotKeepTheFirst)
{
    ObsRec l1, l2p, l2x;
    l1.lock = l2p.lock = 10;
    l2p.code = 6;
    l2p.pr = 1000000150;
    l2x.code = 8;
    l2x.lock = 12;
    l2x.pr = 1000000200;
    RawPtr raw = make_raw();
    const int sat = satno(SYS_GPS, 7);
    for (int k = 0; k < 4; k++) {
        int st = feed1(raw.get(), obs_frame(2020, 210794000 + 1000 * k, {l1, l2p, l2x}));
        EXPECT_EQ(st, k == 0 ? 0 : 1);
        if (k == 0) continue;
        const obsrec* g = find_sat(raw->obs, sat);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->code[1], CODE_L2P);
        EXPECT_DOUBLE_EQ(g->pr[1], 1000000150 * 0.02);
        // the first epoch is a first sight (slip); none after it
        EXPECT_EQ(g->lli[1] & 1, k == 1 ? 1 : 0) << "epoch " << k - 1;
        EXPECT_EQ(g->lli[0] & 1, k == 1 ? 1 : 0) << "epoch " << k - 1;
    }
    // the same code again in a later message of the epoch still fills it
    ObsRec again = l2p;
    again.pr = 1000000999;
    EXPECT_EQ(feed1(raw.get(), obs_frame(2020, 210798000, {l1, l2p})), 1);
    EXPECT_EQ(feed1(raw.get(), obs_frame(2020, 210798000, {again})), 0);
    EXPECT_EQ(feed1(raw.get(), obs_frame(2020, 210799000, {l1})), 1);
    const obsrec* g = find_sat(raw->obs, sat);
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->pr[1], 1000000999 * 0.02);
}

TEST(SbpIonSbas, IonosphereRow)
{
    const double v[8] = {1.1176e-8, 7.4506e-9, -5.9605e-8, -5.9605e-8,
                         90112.0,   0.0,       -196608.0, -65536.0};
    Payload p;
    p.u4(316800).u2(2064);
    for (double x : v) p.r8(x);
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(0x0090, p.b)), 9);
    for (int i = 0; i < 8; i++) EXPECT_EQ(raw->nav.ion_gps[i], v[i]) << i;
}

TEST(SbpIonSbas, RawSbasMessage)
{
    RawPtr raw = make_raw();
    Payload p;
    p.u1(133).u1(2).u4(3002).u1(0x3F);
    for (int i = 0; i < 27; i++) p.u1(static_cast<unsigned>(0x80 + i));
    ASSERT_EQ(p.b.size(), 34u);
    // Before any observation message there is no week: not handed out (it
    // was, dated GPS week -522 of 1970).
    EXPECT_EQ(feed1(raw.get(), frame(0x7777, p.b)), 0);
    // Message time from an observation message: week 2020, 100 s.
    feed1(raw.get(), obs_frame(2020, 100000, {}));
    EXPECT_EQ(feed1(raw.get(), frame(0x7777, p.b)), 3);
    EXPECT_EQ(raw->sbs.prn, 133);
    EXPECT_EQ(raw->sbs.week, 2020);
    EXPECT_EQ(raw->sbs.tow, 2);
    EXPECT_EQ(raw->sbs.msg[0], 0xC6);
    // Type 0x3F then data bytes 0x80.. shifted by 6 bits.
    EXPECT_EQ(raw->sbs.msg[1], static_cast<uint8_t>((0x3F << 2) | (0x80 >> 6)));
    EXPECT_EQ(raw->sbs.msg[2], static_cast<uint8_t>((0x80 << 2) | (0x81 >> 6)));
    EXPECT_EQ(raw->sbs.msg[28], static_cast<uint8_t>(0x9A << 2));
    EXPECT_EQ(raw->sbs.msg[1] >> 2, 0x3F);

    p.b[2] = 0x94;  // 4500 ms
    p.b[3] = 0x11;
    p.b[4] = p.b[5] = 0;
    EXPECT_EQ(feed1(raw.get(), frame(0x7777, p.b)), 3);
    EXPECT_EQ(raw->sbs.tow, 3);
    EXPECT_EQ(raw->sbs.msg[0], 0x53);

    Bytes badprn = p.b;
    badprn[0] = 119;
    EXPECT_EQ(feed1(raw.get(), frame(0x7777, badprn)), -1);
    Bytes badcode = p.b;
    badcode[1] = 0;  // a GPS signal
    EXPECT_EQ(feed1(raw.get(), frame(0x7777, badcode)), -1);
    EXPECT_EQ(raw->sbs.tow, 3);
}

// ---- ephemerides ----------------------------------------------------------------

TEST(SbpEph, GpsCurrentLayoutFields)
{
    Kepler k;
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2064, 300000000, {}));
    Bytes pl = gps_payload(17, 0, 316800, 2064, 309600, 45, 301, k, 5.0f, 0x21);
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, pl)), 2);
    int sat = satno(SYS_GPS, 17);
    EXPECT_EQ(raw->ephsat, sat);
    EXPECT_EQ(raw->ephset, 0);
    const ephrec& e = raw->nav.eph[static_cast<size_t>(sat - 1)];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.iode, 45);
    EXPECT_EQ(e.iodc, 301);
    EXPECT_EQ(e.svh, 0x21);
    EXPECT_EQ(e.sva, 3);  // 4.85 < 5.0 <= 6.85
    EXPECT_EQ(e.week, 2064);
    EXPECT_EQ(e.toes, 316800.0);
    EXPECT_EQ(timediff(e.toe, gpst2time(2064, 316800.0)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(2064, 309600.0)), 0.0);
    EXPECT_EQ(timediff(e.ttr, gpst2time(2064, 300000.0)), 0.0);
    EXPECT_EQ(e.fit, 4.0);
    EXPECT_FLOAT_EQ(e.tgd[0], -1.1e-8f);
    EXPECT_FLOAT_EQ(e.f0, 1.5e-4f);
    EXPECT_FLOAT_EQ(e.f1, -2.5e-12f);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.flag, 1);
    expect_kepler(e, k);

    // The same issue again: dropped; with EPHALL stored again.
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, pl)), 0);
    std::snprintf(raw->opt, sizeof(raw->opt), "-EPHALL");
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, pl)), 2);

    // Wrong PRN, wrong signal: -1, table unchanged.
    Bytes badprn = gps_payload(33, 0, 316800, 2064, 309600, 46, 302);
    Bytes badcode = gps_payload(17, 3, 316800, 2064, 309600, 46, 302);
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, badprn)), -1);
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, badcode)), -1);
    EXPECT_EQ(e.iode, 45);
}

TEST(SbpEph, GpsEphemerisBeforeAnyMessageTimeTakesTheHostClock)
{
    RawPtr raw = make_raw();
    gnsstime before = timeget();
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, gps_payload(3, 0, 7200, 2064, 7200, 1, 1))), 2);
    const ephrec& e = raw->nav.eph[2];
    EXPECT_GE(timediff(e.ttr, before), 0.0);
    EXPECT_LT(timediff(e.ttr, before), 60.0);
}

TEST(SbpEph, QzssCurrentLayout)
{
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2064, 300000000, {}));
    EXPECT_EQ(feed1(raw.get(), frame(0x008E, gps_payload(193, 31, 316800, 2064, 316800, 9, 9))), 2);
    EXPECT_EQ(raw->ephsat, satno(SYS_QZS, 193));
    EXPECT_EQ(feed1(raw.get(), frame(0x008E, gps_payload(192, 31, 316800, 2064, 316800, 9, 9))), -1);
    EXPECT_EQ(feed1(raw.get(), frame(0x008E, gps_payload(194, 0, 316800, 2064, 316800, 9, 9))), -1);
}

TEST(SbpEph, GpsDeprecatedLayouts)
{
    Kepler k;
    // Layout F: PRN, code, then the E fields 2 bytes earlier, all f64.
    auto body = [&](Payload& p, uint32_t toe, int week, int iode, int iodc) {
        p.u4(toe).u2(week).r8(20.0).u4(7200).u1(1).u1(0x3F).r8(-4.5e-9);
        p.r8(k.crs).r8(k.crc).r8(k.cuc).r8(k.cus).r8(k.cic).r8(k.cis);
        p.r8(k.dn).r8(k.m0).r8(k.e).r8(k.sqrta).r8(k.omg0).r8(k.omgd).r8(k.omg).r8(k.i0).r8(k.idot);
        p.r8(k.af0).r8(k.af1).r8(1e-19).u4(toe - 3600).u2(week).u1(iode).u2(iodc);
    };
    Payload e;
    e.u2(4).u1(0).u1(0);  // stored PRN - 1 = 4 -> G05
    body(e, 100800, 2000, 12, 268);
    ASSERT_EQ(e.b.size(), 185u);
    Payload f;
    f.u1(6).u1(1);
    body(f, 104400, 2000, 13, 269);
    ASSERT_EQ(f.b.size(), 183u);

    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2000, 100000000, {}));
    raw->ephset = 1;
    EXPECT_EQ(feed1(raw.get(), frame(0x0081, e.b)), 2);
    EXPECT_EQ(raw->ephsat, satno(SYS_GPS, 5));
    EXPECT_EQ(raw->ephset, 0);
    const ephrec& ee = raw->nav.eph[4];
    EXPECT_EQ(ee.iode, 12);
    EXPECT_EQ(ee.iodc, 268);
    EXPECT_EQ(ee.sva, 6);  // 13.65 < 20 <= 24
    EXPECT_EQ(ee.svh, 0x3F);
    EXPECT_EQ(ee.fit, 2.0);
    EXPECT_EQ(ee.tgd[0], -4.5e-9);
    EXPECT_EQ(ee.f2, 1e-19);
    EXPECT_EQ(ee.flag, 0);
    EXPECT_EQ(ee.code, 0);
    EXPECT_EQ(ee.crs, k.crs);
    EXPECT_EQ(ee.cis, k.cis);
    expect_kepler(ee, k);
    EXPECT_EQ(timediff(ee.toc, gpst2time(2000, 97200.0)), 0.0);

    EXPECT_EQ(feed1(raw.get(), frame(0x0086, f.b)), 2);
    const ephrec& ef = raw->nav.eph[5];
    EXPECT_EQ(ef.sat, satno(SYS_GPS, 6));
    EXPECT_EQ(ef.iode, 13);
    EXPECT_EQ(ef.iodc, 269);
    EXPECT_EQ(ef.code, 1);
    EXPECT_EQ(ef.toes, 104400.0);
    EXPECT_EQ(timediff(ef.toc, gpst2time(2000, 100800.0)), 0.0);
    expect_kepler(ef, k);
    Bytes fbad = f.b;
    fbad[1] = 3;  // a GLONASS signal
    EXPECT_EQ(feed1(raw.get(), frame(0x0086, fbad)), -1);
}

TEST(SbpEph, BeidouWeekAndTime)
{
    Kepler k;
    Bytes pl = bds_payload(1, 3, 4, k);
    ASSERT_EQ(pl.size(), 147u);
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2300, 99000000, {}));
    EXPECT_EQ(feed1(raw.get(), frame(0x0089, pl)), 2);
    const ephrec& e = raw->nav.eph[static_cast<size_t>(satno(SYS_BDS, 11) - 1)];
    EXPECT_EQ(e.week, 944);
    EXPECT_EQ(e.toes, 100000.0);
    EXPECT_EQ(timediff(e.toe, gpst2time(2300, 100014.0)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(2300, 100014.0)), 0.0);
    EXPECT_EQ(e.sva, 0);
    EXPECT_EQ(e.svh, 1);  // health byte 1: unhealthy
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(e.code, 12);
    EXPECT_FLOAT_EQ(e.tgd[0], 1.5e-9f);
    EXPECT_FLOAT_EQ(e.tgd[1], -2.5e-9f);
    EXPECT_EQ(e.f0, k.af0);
    EXPECT_EQ(e.iode, 3);
    EXPECT_EQ(e.iodc, 4);
    expect_kepler(e, k);
}

// A repeat is the same satellite's ephemeris of the same issue and times.
// The BeiDou issue fields hold ages of data (the ephemeris log has AODE 1,
// AODC 1 for most satellites), the same for the next hour's ephemeris; and
// issue numbers 0 into an empty entry are no repeat.
TEST(SbpEph, RepeatsNeedTheSameSatelliteIssueAndTimes)
{
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2300, 99000000, {}));
    const ephrec& c11 = raw->nav.eph[static_cast<size_t>(satno(SYS_BDS, 11) - 1)];
    EXPECT_EQ(feed1(raw.get(), frame(0x0089, bds_payload(0, 1, 1))), 2);
    EXPECT_EQ(feed1(raw.get(), frame(0x0089, bds_payload(0, 1, 1))), 0);
    EXPECT_EQ(feed1(raw.get(), frame(0x0089, bds_payload(0, 1, 1, Kepler{}, 103614))), 2);
    EXPECT_EQ(timediff(c11.toe, gpst2time(2300, 103614.0)), 0.0);
    EXPECT_EQ(c11.toes, 103600.0);
    EXPECT_EQ(feed1(raw.get(), frame(0x0089, bds_payload(0, 1, 1, Kepler{}, 103614))), 0);

    // IODE 0 and IODC 0 as the first ephemeris of a satellite (GPS, QZSS),
    // issue of data 0 as the first of a GLONASS slot
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, gps_payload(7, 0, 100800, 2300, 100800, 0, 0))), 2);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_GPS, 7) - 1)].sat, satno(SYS_GPS, 7));
    EXPECT_EQ(feed1(raw.get(), frame(0x008A, gps_payload(7, 0, 100800, 2300, 100800, 0, 0))), 0);
    EXPECT_EQ(feed1(raw.get(), frame(0x008E, gps_payload(194, 31, 100800, 2300, 100800, 0, 0))),
              2);
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(4, 3, 99918, 2300, 0))), 2);
    EXPECT_EQ(raw->nav.geph[3].sat, satno(SYS_GLO, 4));
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(4, 3, 99918, 2300, 0))), 0);
    // the GLONASS issue of data is tb, which repeats each day: the same one
    // a day later is a new ephemeris, repeated within that day it is not
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(4, 3, 99918 + 86400, 2300, 0))), 2);
    EXPECT_EQ(timediff(raw->nav.geph[3].toe, gpst2time(2300, 99918.0 + 86400.0)), 0.0);
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(4, 3, 99918 + 86400, 2300, 0))), 0);
}

TEST(SbpEph, GalileoLayoutsAndSisa)
{
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2064, 310000000, {}));
    // SISA (m) -> index; source byte 1 F/NAV (data-source bits 1 and 8:
    // 258), else I/NAV (bits 0, 2 and 9: 517).
    // 3.12 m (2 + 7 * 0.16, the usual SISA), 5.52 m (2 + 22 * 0.16) and
    // 0.29 m lie a little below their step as floats: still their own index.
    struct Case { float sisa; int sva; } cases[] = {{2.5f, 103}, {0.25f, 25}, {1.5f, 87},
                                                    {3.12f, 107}, {5.52f, 122}, {0.29f, 29},
                                                    {7.0f, 255}};
    int iod = 10;
    for (const Case& c : cases) {
        EXPECT_EQ(feed1(raw.get(), frame(0x008D, gal_payload(5, 14, 316800, 2064, c.sisa, iod++, true))), 2);
        EXPECT_EQ(last_eph(raw.get()).sva, c.sva) << c.sisa;
    }
    Kepler k;
    const ephrec& e = raw->nav.eph[static_cast<size_t>(satno(SYS_GAL, 5) - 1 + MAXSAT)];
    EXPECT_EQ(e.code, 258);
    EXPECT_EQ(e.iode, 16);
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(e.f0, k.af0);
    EXPECT_EQ(e.f1, k.af1);
    EXPECT_FLOAT_EQ(e.tgd[0], 2.5e-9f);
    EXPECT_FLOAT_EQ(e.tgd[1], -3.5e-9f);
    expect_kepler(e, k);
    EXPECT_EQ(raw->ephset, 1);  // F/NAV: set 1

    EXPECT_EQ(feed1(raw.get(), frame(0x008D, gal_payload(6, 14, 316800, 2064, 3.0f, 1, true, 0))), 2);
    EXPECT_EQ(raw->ephset, 0);  // I/NAV: set 0
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_GAL, 6) - 1)].code, 517);
    // Layout A: 152 bytes, no source byte: F/NAV for an E5a signal (5I, 5Q,
    // 5X: SBP codes 26-28), I/NAV for any other.
    EXPECT_EQ(feed1(raw.get(), frame(0x0095, gal_payload(7, 20, 316800, 2064, 3.0f, 1, false))), 2);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_GAL, 7) - 1)].code, 517);
    EXPECT_EQ(feed1(raw.get(), frame(0x0095, gal_payload(9, 27, 316800, 2064, 3.0f, 1, false))), 2);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_GAL, 9) - 1 + MAXSAT)].code, 258);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_GAL, 7) + MAXSAT - 1)].sat, 0);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_GAL, 9) - 1)].sat, 0);
    // A GPS signal code in a Galileo message.
    EXPECT_EQ(feed1(raw.get(), frame(0x008D, gal_payload(8, 0, 316800, 2064, 3.0f, 1, true))), -1);
}

// The I/NAV and the F/NAV ephemeris of one issue of data hold clocks of
// their own (af0, af1 for E1/E5b and for E1/E5a) and group delays: neither
// repeats the other. Each is stored in its set (I/NAV 0, F/NAV 1), and a
// repeat is one of the same source; igseph.sbp sends both for most
// satellites, and 25 I/NAV ephemerides that came after an F/NAV one of the
// same issue were dropped as repeats.
TEST(SbpEph, GalileoInavAndFnavOfOneIssueAreBothKept)
{
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2064, 310000000, {}));
    Kepler kf, ki;
    kf.af0 = -6.587627576664e-4;  // E01 of igseph.sbp, F/NAV and I/NAV clocks
    ki.af0 = -6.587610114366e-4;
    const int e01 = satno(SYS_GAL, 1);
    Bytes fnav = gal_payload(1, 14, 315600, 2064, 3.12f, 77, true, 1, kf);
    Bytes inav = gal_payload(1, 14, 315600, 2064, 3.12f, 77, true, 0, ki);
    ASSERT_EQ(feed1(raw.get(), frame(0x008D, fnav)), 2);
    EXPECT_EQ(raw->ephsat, e01);
    EXPECT_EQ(raw->ephset, 1);
    ASSERT_EQ(feed1(raw.get(), frame(0x008D, inav)), 2);
    EXPECT_EQ(raw->ephsat, e01);
    EXPECT_EQ(raw->ephset, 0);
    const ephrec& i = raw->nav.eph[static_cast<size_t>(e01 - 1)];
    const ephrec& f = raw->nav.eph[static_cast<size_t>(e01 - 1 + MAXSAT)];
    EXPECT_EQ(i.code, 517);
    EXPECT_EQ(f.code, 258);
    EXPECT_EQ(i.f0, ki.af0);
    EXPECT_EQ(f.f0, kf.af0);
    // each sent again is a repeat of its own source
    EXPECT_EQ(feed1(raw.get(), frame(0x008D, fnav)), 0);
    EXPECT_EQ(feed1(raw.get(), frame(0x008D, inav)), 0);
}

// The converted log: every Galileo ephemeris of another issue or source is
// reported once, 24 F/NAV and 25 I/NAV ones (counted from the log's
// messages by source byte, issue of data and toe).
TEST(SbpLogs, IgsGalileoEphemeridesOfBothSources)
{
    std::string path = testutil::shared_data("raw/sbp/igseph.sbp");
    REQUIRE_SHARED(path);
    RawPtr raw = make_raw();
    int n[2] = {0, 0};
    ASSERT_TRUE(each_status(raw.get(), path, [&](int stat) {
        if (stat != 2 || satsys(raw->ephsat, nullptr) != SYS_GAL) return;
        EXPECT_EQ(last_eph(raw.get()).code, raw->ephset ? 258 : 517);
        n[raw->ephset]++;
    }));
    EXPECT_EQ(n[0], 25);
    EXPECT_EQ(n[1], 24);
}

// The BeiDou and Galileo messages carry the receiver's health bits as the
// other systems' do (0 healthy, anything else not): a satellite the receiver
// marks unhealthy stays so, and the accuracy test refuses it. 0xF6 and 0xFE
// are what E14 and E18 send in igseph.sbp; F/NAV and I/NAV read the same byte.
TEST(SbpEph, BeidouAndGalileoHealthBits)
{
    RawPtr raw = make_raw();
    feed1(raw.get(), obs_frame(2064, 310000000, {}));
    for (int h : {0, 1, 0xF6, 0xFE}) {
        Bytes gal = gal_payload(5, 14, 316800, 2064, 3.12f, 10 + h, true, h & 1, Kepler{}, h);
        ASSERT_EQ(feed1(raw.get(), frame(0x008D, gal)), 2) << h;
        const int e05 = satno(SYS_GAL, 5);
        const ephrec& e = last_eph(raw.get());
        EXPECT_EQ(e.svh, h);
        EXPECT_EQ(satexclude(e05, var_uraeph(SYS_GAL, e.sva), e.svh, nullptr), h ? 1 : 0) << h;
    }
    for (int h : {0, 1}) {
        ASSERT_EQ(feed1(raw.get(), frame(0x0089, bds_payload(h, 3 + h, 4 + h))), 2) << h;
        const int c11 = satno(SYS_BDS, 11);
        const ephrec& e = raw->nav.eph[static_cast<size_t>(c11 - 1)];
        EXPECT_EQ(e.svh, h);
        EXPECT_EQ(satexclude(c11, var_uraeph(SYS_BDS, e.sva), e.svh, nullptr), h) << h;
    }
}

TEST(SbpEph, GlonassFieldsAndFrameTimeOnToesDay)
{
    // toe Tuesday 10:41:40 GPS time of week 2020: the frame time is 10:30
    // of that Tuesday, taken as UTC and turned into GPS time (+18 s).
    const uint32_t tow = 2 * 86400 + 10 * 3600 + 41 * 60 + 40;
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(20, 3, tow, 2020, 37))), 2);
    int sat = satno(SYS_GLO, 20);
    EXPECT_EQ(raw->ephsat, sat);
    const gephrec& g = raw->nav.geph[19];
    EXPECT_EQ(g.sat, sat);
    EXPECT_EQ(g.iode, 37);
    EXPECT_EQ(g.frq, -3);
    EXPECT_EQ(g.sva, 3);
    EXPECT_EQ(g.age, 0);  // the 1800 s fit interval is no age of data (days)
    EXPECT_EQ(timediff(g.toe, gpst2time(2020, tow)), 0.0);
    EXPECT_EQ(timediff(g.tof, gpst2time(2020, 2 * 86400 + 10 * 3600 + 30 * 60 + 18)), 0.0);
    EXPECT_EQ(g.pos[0], -14000123.5);
    EXPECT_EQ(g.pos[2], 19000789.0);
    EXPECT_EQ(g.vel[1], -2345.25);
    EXPECT_FLOAT_EQ(g.acc[2], 2.79e-6f);
    EXPECT_FLOAT_EQ(g.gamn, 1.8e-12f);
    EXPECT_FLOAT_EQ(g.taun, -9.5e-5f);
    EXPECT_FLOAT_EQ(g.dtaun, 2.8e-9f);

    // Late in the day: 23:50 rounds to midnight of the next day.
    const uint32_t late = 3 * 86400 + 23 * 3600 + 50 * 60;
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(21, 3, late, 2020, 95))), 2);
    EXPECT_EQ(timediff(raw->nav.geph[20].tof, gpst2time(2020, 4 * 86400 + 18)), 0.0);

    // Same issue: dropped; a wrong signal code is only traced; bad slot -1.
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(20, 3, tow, 2020, 37))), 0);
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(20, 0, tow + 1800, 2020, 38))), 2);
    EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(28, 3, tow, 2020, 39))), -1);
}

TEST(SbpEph, GlonassChannelOutOfRange)
{
    // The fcn byte is the channel + 8; 0 and 255 say it is not known. Such a
    // record takes the slot's channel known from the observations, or is
    // left out without one; channels -7..13 (bytes 1..21) are kept.
    const uint32_t tow = 2 * 86400 + 10 * 3600 + 41 * 60 + 40;
    struct Case {
        int fcn8, known, st, frq;  // known: channel table entry (channel + 8)
    } cases[] = {
        {1, 0, 2, -7}, {21, 0, 2, 13}, {5, 12, 2, -3},
        {0, 0, 0, 0},  {255, 0, 0, 0}, {22, 0, 0, 0},
        {0, 12, 2, 4}, {255, 3, 2, -5},
    };
    for (const Case& c : cases) {
        RawPtr raw = make_raw();
        raw->nav.glo_fcn[19] = c.known;
        EXPECT_EQ(feed1(raw.get(), frame(0x008B, glo_payload(20, 3, tow, 2020, 37, c.fcn8))), c.st)
            << c.fcn8;
        const gephrec& g = raw->nav.geph[19];
        EXPECT_EQ(g.sat, c.st ? satno(SYS_GLO, 20) : 0) << c.fcn8;
        if (c.st) {
            EXPECT_EQ(g.frq, c.frq) << c.fcn8;
        }
    }
}

TEST(SbpEph, GlonassDeprecatedLayoutD)
{
    Payload p;
    p.u1(4).u1(4).u4(86400 + 900).u2(2020).r8(7.5).u4(600).u1(1).u1(1).r8(-2e-12).r8(1.25e-4)
        .r8(-3e-9);
    p.r8(1.5e7).r8(-1.6e7).r8(1.7e7).r8(100.5).r8(-200.25).r8(300.125).r8(1e-6).r8(-2e-6).r8(3e-6);
    p.u1(8 + 6).u1(5);
    ASSERT_EQ(p.b.size(), 120u);
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(0x0088, p.b)), 2);
    const gephrec& g = raw->nav.geph[3];
    EXPECT_EQ(g.sat, satno(SYS_GLO, 4));
    EXPECT_EQ(g.sva, 7);
    EXPECT_EQ(g.age, 0);  // nor the 600 s of layout D
    EXPECT_EQ(g.svh, 1);
    EXPECT_EQ(g.gamn, -2e-12);
    EXPECT_EQ(g.taun, 1.25e-4);
    EXPECT_EQ(g.dtaun, -3e-9);
    EXPECT_EQ(g.pos[1], -1.6e7);
    EXPECT_EQ(g.vel[2], 300.125);
    EXPECT_EQ(g.acc[0], 1e-6);
    EXPECT_EQ(g.frq, 6);
    EXPECT_EQ(g.iode, 5);
    // 00:15 rounds to 00:30 of Monday.
    EXPECT_EQ(timediff(g.tof, gpst2time(2020, 86400 + 1800 + 18)), 0.0);
}

// ---- recorded logs ----------------------------------------------------------------

namespace {

Bytes read_all(const std::string& path)
{
    Bytes b;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return b;
    int c;
    while ((c = std::getc(fp)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(fp);
    return b;
}

// Every frame of a log with a good CRC, walked independently.
std::vector<Bytes> frames_of(const Bytes& d)
{
    std::vector<Bytes> out;
    size_t i = 0;
    while (i + 8 <= d.size()) {
        if (d[i] != 0x55) { i++; continue; }
        size_t n = d[i + 5];
        if (i + 8 + n > d.size()) break;
        uint16_t crc = static_cast<uint16_t>(d[i + 6 + n] | (d[i + 7 + n] << 8));
        if (crc_xmodem(&d[i + 1], 5 + n) != crc) { i++; continue; }
        out.emplace_back(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + 8 + n));
        i += 8 + n;
    }
    return out;
}

// System of the signal codes in the logs (the protocol's code list).
int sys_of_code(int code)
{
    if (code == 0 || code == 1 || (code >= 5 && code <= 11)) return SYS_GPS;
    if (code == 2) return SYS_SBS;
    if (code == 3 || code == 4) return SYS_GLO;
    if (code == 12 || code == 13) return SYS_BDS;
    if (code >= 14 && code <= 26) return SYS_GAL;
    if (code >= 27 && code <= 33) return SYS_QZS;
    return 0;
}

} // namespace

TEST(SbpLogs, PiksiGlonassAgeOfDataInDays)
{
    // The log's GLONASS ephemerides carry a 2400 s fit interval; the age
    // of data E_n (0-31 days) written to RINEX must not take it.
    std::string path = testutil::shared_data("raw/sbp/piksi-gps-glo.sbp");
    REQUIRE_SHARED(path);
    RawPtr raw = make_raw();
    int nglo = 0;
    ASSERT_TRUE(each_status(raw.get(), path, [&](int stat) {
        if (stat != 2 || satsys(raw->ephsat, nullptr) != SYS_GLO) return;
        int prn;
        satsys(raw->ephsat, &prn);
        const gephrec& g = raw->nav.geph[static_cast<size_t>(prn - 1)];
        EXPECT_GE(g.age, 0) << prn;
        EXPECT_LE(g.age, 31) << prn;
        nglo++;
    }));
    EXPECT_GT(nglo, 3);
}

TEST(SbpLogs, PiksiObservationEpochs)
{
    std::string path = testutil::shared_data("raw/sbp/piksi-gps-glo.sbp");
    REQUIRE_SHARED(path);

    // Independent count: satellites per observation time over the log's
    // type-74 messages (records not flagged as excluded).
    std::vector<Bytes> fr = frames_of(read_all(path));
    std::vector<std::pair<double, std::set<int>>> want;
    size_t nrec_total = 0;
    for (const Bytes& f : fr) {
        if ((f[1] | (f[2] << 8)) != 0x004A) continue;
        const uint8_t* p = &f[6];
        uint32_t tow = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        double t = tow * 0.001;
        if (want.empty() || std::fabs(want.back().first - t) > 1e-6) want.push_back({t, {}});
        size_t n = (f[5] - 11) / 17;
        for (size_t k = 0; k < n; k++) {
            const uint8_t* r = p + 11 + 17 * k;
            nrec_total++;
            if (r[14] & 0x80) continue;
            int sat = satno(sys_of_code(r[16]), r[15]);
            if (sat) want.back().second.insert(sat);
        }
    }
    // An epoch whose records all fail gives no epoch.
    std::erase_if(want, [](const auto& w) { return w.second.empty(); });
    ASSERT_GT(want.size(), 10u);
    ASSERT_GT(nrec_total, 500u);

    RawPtr raw = make_raw();
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::vector<std::pair<double, std::set<int>>> got;
    int neph = 0, nsbs = 0, stat, nerr = 0, nphase = 0, nslip = 0;
    std::vector<int> last;
    while ((stat = input_rawf(raw.get(), STRFMT_SBP, fp)) != -2) {
        last.push_back(stat);
        if (stat == -1) nerr++;
        if (stat == 2) neph++;
        if (stat == 3) nsbs++;
        if (stat != 1) continue;
        int week;
        double tow = time2gpst(raw->obs.data[0].time, &week);
        std::set<int> sats;
        for (const obsrec& r : raw->obs.data) {
            EXPECT_EQ(timediff(r.time, raw->obs.data[0].time), 0.0);
            sats.insert(r.sat);
            for (int s = 0; s < NSLOT; s++) {
                if (r.code[s] && r.pr[s] != 0.0) {
                    EXPECT_GT(r.pr[s], 1.8e7);
                    EXPECT_LT(r.pr[s], 3.0e7);
                }
                if (r.cp[s] == 0.0) continue;
                // The first sight of each signal is a slip; a steady
                // one-minute recording of a static receiver has few others.
                nphase++;
                if (got.empty()) EXPECT_EQ(r.lli[s] & 1, 1) << int(r.sat) << " " << s;
                else nslip += r.lli[s] & 1;
            }
        }
        EXPECT_EQ(sats.size(), raw->obs.data.size());
        got.push_back({tow, sats});
    }
    std::fclose(fp);
    EXPECT_EQ(nerr, 0);
    EXPECT_GT(neph, 0);
    EXPECT_GT(nsbs, 0);
    EXPECT_GT(nphase, 1000);
    EXPECT_LT(nslip * 50, nphase);
    // The last epoch comes with the end of the file.
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), 1);

    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-6) << i;
        EXPECT_EQ(got[i].second, want[i].second) << i;
    }
}

namespace {

// The ephemerides of a log in the order stored.
struct EphSet {
    std::vector<ephrec> eph;
    std::vector<gephrec> geph;
};

} // namespace

TEST(SbpLogs, IgsEphemeridesGiveConsistentOrbitsAndJsonMatches)
{
    std::string path = testutil::shared_data("raw/sbp/igseph.sbp");
    REQUIRE_SHARED(path);
    std::vector<Bytes> fr = frames_of(read_all(path));
    ASSERT_GT(fr.size(), 1000u);

    // Binary file through the front door, every ephemeris kept.
    EphSet bin;
    {
        RawPtr raw = make_raw("-EPHALL");
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        int stat, nerr = 0;
        while ((stat = input_rawf(raw.get(), STRFMT_SBP, fp)) != -2) {
            if (stat == -1) nerr++;
            if (stat != 2) continue;
            int sys = satsys(raw->ephsat, nullptr);
            if (sys == SYS_GLO) {
                int prn;
                satsys(raw->ephsat, &prn);
                bin.geph.push_back(raw->nav.geph[static_cast<size_t>(prn - 1)]);
            } else {
                bin.eph.push_back(last_eph(raw.get()));
            }
        }
        std::fclose(fp);
        EXPECT_EQ(nerr, 0);
    }
    // Every ephemeris frame of the log was stored.
    size_t nkep = 0, nglo = 0;
    for (const Bytes& f : fr) {
        int type = f[1] | (f[2] << 8);
        if (type == 0x008B) nglo++;
        else if (type == 0x008A || type == 0x008D || type == 0x0089 || type == 0x008E) nkep++;
    }
    EXPECT_EQ(bin.eph.size(), nkep);
    EXPECT_EQ(bin.geph.size(), nglo);

    // Orbit radius at toe by system (m): GPS 26560 km, Galileo 29600 km
    // (E14 and E18 on their eccentric orbits 25100-30800 km), GLONASS
    // 25510 km, QZSS 42164 km (quasi-zenith orbits e = 0.075), BeiDou MEO
    // 27906 km, GEO/IGSO 42164 km. Unhealthy records keep their orbit and
    // are checked too (E14 and E18 in test, G04); G24 (health 63) sends
    // none and is left out.
    std::map<int, int> nsys;
    for (const ephrec& e : bin.eph) {
        if (e.a == 0.0) continue;
        double rs[6], dts[2], var;
        eph2pos(e.toe, &e, rs, dts, &var);
        double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
        int prn, sys = satsys(e.sat, &prn);
        nsys[sys]++;
        double lo = 0, hi = 0;
        if (sys == SYS_GPS) { lo = 2.55e7; hi = 2.77e7; }
        else if (sys == SYS_GAL) { lo = 2.50e7; hi = 3.10e7; }
        else if (sys == SYS_QZS) { lo = 3.9e7; hi = 4.6e7; }
        else if (sys == SYS_BDS) { lo = 2.7e7; hi = 4.4e7; }
        EXPECT_GT(r, lo) << e.sat;
        EXPECT_LT(r, hi) << e.sat;
        EXPECT_LT(std::fabs(dts[0]), 1e-2) << e.sat;  // Galileo E11/E12: 6 ms
    }
    EXPECT_GT(nsys[SYS_GPS], 0);
    EXPECT_GT(nsys[SYS_GAL], 0);
    // The log's Galileo records carry health bits 0, except those of E14 and
    // E18 (0xF6 and 0xFE: the satellites were in test): those stay unhealthy.
    for (const ephrec& e : bin.eph) {
        int prn, sys = satsys(e.sat, &prn);
        if (sys != SYS_GAL) continue;
        if (prn == 14 || prn == 18) EXPECT_TRUE(e.svh == 0xF6 || e.svh == 0xFE) << prn << " " << e.svh;
        else EXPECT_EQ(e.svh, 0) << prn;
    }
    EXPECT_GT(nsys[SYS_BDS], 0);
    EXPECT_GT(nsys[SYS_QZS], 0);
    for (const gephrec& g : bin.geph) {
        double rs[6], dts[2], var;
        geph2pos(g.toe, &g, rs, dts, &var);
        double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
        EXPECT_GT(r, 2.50e7) << g.sat;
        EXPECT_LT(r, 2.60e7) << g.sat;
    }

    // Consecutive different issues of one satellite agree at the midpoint of
    // their reference times (broadcast orbits of one day: a few metres).
    std::map<int, const ephrec*> prev;
    int npairs = 0;
    for (const ephrec& e : bin.eph) {
        auto it = prev.find(e.sat);
        if (it != prev.end() && it->second->iode != e.iode) {
            double dt = timediff(e.toe, it->second->toe);
            if (dt > 0 && dt <= 7200) {
                gnsstime tm = timeadd(it->second->toe, dt / 2);
                double r1[6], r2[6], d1[2], d2[2], v;
                eph2pos(tm, it->second, r1, d1, &v);
                eph2pos(tm, &e, r2, d2, &v);
                double d = std::sqrt((r1[0] - r2[0]) * (r1[0] - r2[0]) +
                                     (r1[1] - r2[1]) * (r1[1] - r2[1]) +
                                     (r1[2] - r2[2]) * (r1[2] - r2[2]));
                EXPECT_LT(d, 10.0) << e.sat;
                npairs++;
            }
        }
        prev[e.sat] = &e;
    }
    EXPECT_GT(npairs, 0);  // the log mostly repeats the same issues

    // The JSON-lines form of the same messages decodes to the same records.
    std::string lines;
    for (const Bytes& f : fr) lines += json_line(f);
    TmpFile jf(lines);
    RawPtr rawj = make_raw("-EPHALL");
    size_t ie = 0, ig = 0;
    int stat;
    while ((stat = input_sbpjsonf(rawj.get(), jf.fp)) != -2) {
        ASSERT_NE(stat, -1);
        if (stat != 2) continue;
        if (satsys(rawj->ephsat, nullptr) == SYS_GLO) {
            int prn;
            satsys(rawj->ephsat, &prn);
            ASSERT_LT(ig, bin.geph.size());
            const gephrec& a = rawj->nav.geph[static_cast<size_t>(prn - 1)];
            const gephrec& b = bin.geph[ig++];
            EXPECT_EQ(a.sat, b.sat);
            EXPECT_EQ(a.iode, b.iode);
            EXPECT_EQ(a.frq, b.frq);
            EXPECT_EQ(timediff(a.toe, b.toe), 0.0);
            EXPECT_EQ(timediff(a.tof, b.tof), 0.0);
            for (int i = 0; i < 3; i++) EXPECT_EQ(a.pos[i], b.pos[i]);
            EXPECT_EQ(a.taun, b.taun);
        } else {
            ASSERT_LT(ie, bin.eph.size());
            const ephrec& a = last_eph(rawj.get());
            const ephrec& b = bin.eph[ie++];
            EXPECT_EQ(a.sat, b.sat);
            EXPECT_EQ(a.iode, b.iode);
            EXPECT_EQ(timediff(a.toe, b.toe), 0.0);
            EXPECT_EQ(a.a, b.a);
            EXPECT_EQ(a.m0, b.m0);
            EXPECT_EQ(a.f0, b.f0);
        }
    }
    EXPECT_EQ(ie, bin.eph.size());
    EXPECT_EQ(ig, bin.geph.size());
}

TEST(SbpJson, LinesWithoutKeysOrWithBadPayloadAreSkipped)
{
    Bytes ion = Payload{}.u4(0).u2(2020).r8(3e-8).fill(56, 0).b;
    Bytes f = frame(0x0090, ion);
    std::string good = json_line(f);
    std::string nokey = "{\"msg_type\":144,\"sender\":4660,\"payload\":\"AAAA\"}\n";
    std::string noquote = "{\"crc\":1,\"msg_type\":144,\"sender\":4660,\"payload\":AAAA}\n";
    std::string badlen = "{\"crc\":1,\"msg_type\":144,\"sender\":4660,\"payload\":\"AAAAA\"}\n";
    std::string badcrc = good;
    size_t pos = badcrc.find("\"crc\":") + 6;
    badcrc[pos] = badcrc[pos] == '9' ? '8' : '9';
    TmpFile jf(nokey + noquote + badlen + badcrc + good);
    RawPtr raw = make_raw();
    EXPECT_EQ(input_sbpjsonf(raw.get(), jf.fp), 0);
    EXPECT_EQ(input_sbpjsonf(raw.get(), jf.fp), 0);
    EXPECT_EQ(input_sbpjsonf(raw.get(), jf.fp), -1);
    EXPECT_EQ(input_sbpjsonf(raw.get(), jf.fp), -1);
    EXPECT_EQ(input_sbpjsonf(raw.get(), jf.fp), 9);
    EXPECT_EQ(raw->nav.ion_gps[0], 3e-8);
    EXPECT_EQ(input_sbpjsonf(raw.get(), jf.fp), -2);
}
