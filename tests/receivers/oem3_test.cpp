// NovAtel OEM3 decoder: checksum and frame lengths, the range logs RGEB and
// RGED, raw ephemerides, ionosphere/UTC parameters and SBAS frames, built
// from the published log layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "novatel_testutil.h"
#include "receivers/oem3.h"

using namespace novtest;

namespace {

// A frame: sync, checksum byte, identifier, length (the whole frame), data
// from offset 12; the checksum byte makes the exclusive-or of all bytes 0,
// so that the last byte equals the exclusive-or of all before it.
Bytes oem3_frame(int id, const Bytes& data)
{
    int len = static_cast<int>(data.size()) + 12;
    Bytes f(static_cast<size_t>(len), 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = 0x11;
    le_set_u4(&f[4], static_cast<uint32_t>(id));
    le_set_u4(&f[8], static_cast<uint32_t>(len));
    for (size_t i = 0; i < data.size(); i++) f[12 + i] = data[i];
    uint8_t x = 0;
    for (uint8_t c : f) x ^= c;
    f[3] = x;
    return f;
}

std::vector<int> feed3(rawctr* raw, const Bytes& b)
{
    std::vector<int> st;
    for (uint8_t c : b) {
        int s = input_oem3(raw, c);
        if (s != 0) st.push_back(s);
    }
    return st;
}

std::vector<int> feed3f(rawctr* raw, const Bytes& b)
{
    TmpFile f(b);
    std::vector<int> st;
    for (int i = 0; i < 1000; i++) {
        int s = input_oem3f(raw, f.fp);
        st.push_back(s);
        if (s == -2) break;
    }
    return st;
}

int decode3(rawctr* raw, int id, const Bytes& data)
{
    std::vector<int> st = feed3(raw, oem3_frame(id, data));
    return st.empty() ? 0 : st.back();
}

struct Rgeb {
    int prn;
    double pr, adr;
    float dop, cn0, lock;
    uint32_t stat;
};

// RGEB data after the header: week, seconds, count, the receiver
// self-test status (frame offset 28), then the observations from frame
// offset 32 (the frame is 32 + 44 n bytes; the checksum is in the header).
Bytes rgeb(double sec, const std::vector<Rgeb>& obs, int week = 737)
{
    Bytes d(20 + 44 * obs.size(), 0);
    le_set_u4(&d[0], static_cast<uint32_t>(week));
    le_set_r8(&d[4], sec);
    le_set_u4(&d[12], static_cast<uint32_t>(obs.size()));
    le_set_u4(&d[16], 0x0000A5C3u);  // receiver status: not an observation field
    for (size_t i = 0; i < obs.size(); i++) {
        uint8_t* p = &d[20 + 44 * i];
        le_set_u4(p, static_cast<uint32_t>(obs[i].prn));
        le_set_r8(p + 4, obs[i].pr);
        le_set_r8(p + 16, obs[i].adr);
        le_set_r4(p + 28, obs[i].dop);
        le_set_r4(p + 32, obs[i].cn0);
        le_set_r4(p + 36, obs[i].lock);
        le_set_u4(p + 40, obs[i].stat);
    }
    return d;
}

uint32_t rgebstat(int l2, int parity, int sys = 0)
{
    return (static_cast<uint32_t>(parity) << 10) | (static_cast<uint32_t>(sys) << 15) |
           (static_cast<uint32_t>(l2) << 20);
}

} // namespace

TEST(Oem3Framing, ChecksumAndLengths)
{
    Bytes good = oem3_frame(ID_OEM3_RGEB, rgeb(317655.0, {}));
    ASSERT_EQ(good.size(), 32u);
    auto raw = make_raw();
    EXPECT_EQ(feed3(raw.get(), good), std::vector<int>{1});
    EXPECT_EQ(timediff(raw->time, gpst2time(1761, 317655.0)), 0.0);
    for (size_t i = 3; i < good.size(); i++) {
        if (i >= 8 && i < 12) continue;  // the length field
        Bytes bad = good;
        bad[i] ^= 0x10;
        auto r = make_raw();
        EXPECT_EQ(feed3(r.get(), bad), std::vector<int>{-1}) << i;
    }
    // lengths that cannot hold a header and checksum, or overflow the
    // buffer: rejected at the header, the next byte starts a search
    for (uint32_t len : {0u, 5u, 12u, 16385u, 0xFFFFFFFFu}) {
        Bytes hdr = {0xAA, 0x44, 0x11, 0, 32, 0, 0, 0, 0, 0, 0, 0};
        le_set_u4(&hdr[8], len);
        Bytes s = cat({hdr, good});
        auto r = make_raw();
        EXPECT_EQ(feed3(r.get(), s), (std::vector<int>{-1, 1})) << len;
        EXPECT_EQ(r->nbyte, 0);
        auto rf = make_raw();
        EXPECT_EQ(feed3f(rf.get(), s), (std::vector<int>{-1, 1, -2})) << len;
    }
    Bytes minimal = oem3_frame(99, {0});  // 13 bytes
    EXPECT_EQ(feed3(make_raw().get(), oem3_frame(99, {})), std::vector<int>{-1});
    auto r = make_raw();
    EXPECT_TRUE(feed3(r.get(), cat({minimal, good})) == std::vector<int>{1});
    auto rf = make_raw();
    EXPECT_EQ(feed3f(rf.get(), Bytes(good.begin(), good.end() - 1)), std::vector<int>{-2});
}

TEST(Oem3Rgeb, ObservationsSlipsAndLengths)
{
    auto raw = make_raw();
    std::vector<Rgeb> obs = {
        {5, 21000000.5, -110000000.25, -1000.5f, 45.5f, 100.0f, rgebstat(0, 1)},
        {5, 21000002.5, -85700000.75, -779.5f, 38.0f, 100.0f, rgebstat(1, 0)},
        {3, 22000000.0, -115000000.0, 10.0f, 300.0f, 50.0f, rgebstat(0, 1, 1)},  // GLONASS
        {40, 1.0, 1.0, 1.0f, 1.0f, 1.0f, rgebstat(0, 1)},  // no such GPS PRN
    };
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_RGEB, rgeb(317655.0, obs)), 1);
    const obsrec* g = find(raw.get(), satno(SYS_GPS, 5));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->code[0], CODE_L1C);
    EXPECT_EQ(g->cp[0], 110000000.25);
    EXPECT_EQ(g->pr[0], 21000000.5);
    EXPECT_EQ(g->dop[0], -1000.5f);
    EXPECT_EQ(g->snr[0], 45500);
    EXPECT_EQ(g->lli[0], 0);
    EXPECT_EQ(g->code[1], CODE_L2P);
    EXPECT_EQ(g->lli[1], 0x02);  // parity not known
    const obsrec* r = find(raw.get(), satno(SYS_GLO, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->snr[0], 0);  // C/N0 of 255 dB-Hz or more
    EXPECT_EQ(raw->obs.data.size(), 2u);

    // 1 s later: lock grew by 1 s (no slip) on L1, parity known now on L2
    obs[0].lock = obs[1].lock = 101.0f;
    obs[1].stat = rgebstat(1, 1);
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_RGEB, rgeb(317656.0, obs)), 1);
    g = find(raw.get(), satno(SYS_GPS, 5));
    EXPECT_EQ(g->lli[0], 0);
    EXPECT_EQ(g->lli[1], 0x01);
    // 2 s later with lock 101.5: slip
    obs[0].lock = 101.5f;
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_RGEB, rgeb(317658.0, obs)), 1);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 5))->lli[0], 0x01);

    // the count must match the length exactly; a crafted count is rejected
    Bytes d = rgeb(317659.0, {obs[0], obs[1]});
    for (uint32_t n : {1u, 3u, 97612894u, 0xFFFFFFFFu}) {
        le_set_u4(&d[12], n);
        EXPECT_EQ(decode3(raw.get(), ID_OEM3_RGEB, d), -1) << n;
    }
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_RGEB, Bytes(10, 0)), -1);
}

TEST(Oem3Rged, CompressedObservation)
{
    const double lam1 = 0.1902936727984;
    uint64_t pr128 = 4864000064ull;  // 38000000.5 m: needs 36 bits
    double pr = pr128 / 128.0;
    double phase = std::round((pr / lam1 + 1234.5) * 256.0) / 256.0;  // true phase (cycles)
    double a = phase - 8388608.0 * std::round(phase / 8388608.0);
    int32_t adr = static_cast<int32_t>(std::llround(-a * 256.0));
    int32_t dop = -3000 * 256 - 77;

    // count, week, time, the receiver status (frame offset 20), then the
    // observation records from frame offset 24 (24 + 20 n bytes)
    Bytes d(12 + 20, 0);
    le_set_u2(&d[0], 1);
    le_set_u2(&d[2], 737);
    le_set_u4(&d[4], 31765550);  // 317655.50 s
    le_set_u4(&d[8], 0x00C0FFEEu);  // receiver status: not an observation word
    uint8_t* p = &d[12];
    le_set_u4(p, 7u | (25u << 6) | (3200u << 11));  // PRN 7, C/N0 45, lock 100 s
    le_set_u4(p + 4, static_cast<uint32_t>(adr));
    le_set_u4(p + 8, static_cast<uint32_t>(pr128 >> 32) | (static_cast<uint32_t>(dop) << 4));
    le_set_u4(p + 12, static_cast<uint32_t>(pr128));
    le_set_u4(p + 16, 0);  // GPS L1, parity not known
    auto raw = make_raw();
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_RGED, d), 1);
    EXPECT_EQ(timediff(raw->time, gpst2time(1761, 317655.5)), 0.0);
    ASSERT_EQ(raw->obs.data.size(), 1u);
    const obsrec& o = raw->obs.data[0];
    EXPECT_EQ(o.sat, 7);
    EXPECT_EQ(o.pr[0], pr);
    EXPECT_EQ(o.cp[0], phase);
    EXPECT_EQ(o.dop[0], static_cast<float>(dop / 256.0));
    EXPECT_EQ(o.snr[0], 45000);
    EXPECT_EQ(o.lli[0], 0x02);
    EXPECT_EQ(o.code[0], CODE_L1C);
    EXPECT_EQ(raw->lockt[6][0], 100.0);

    Bytes empty(8 + 4, 0);
    le_set_u2(&empty[2], 737);
    le_set_u4(&empty[4], 31765550);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_RGED, empty), 1);  // same time: the epoch stays
    EXPECT_EQ(raw->obs.data.size(), 1u);
    le_set_u4(&empty[4], 31765650);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_RGED, empty), 1);  // nothing tracked 1 s later
    EXPECT_TRUE(raw->obs.data.empty());
    // an empty RGEB of another time is an empty epoch as well
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_RGED, d), 1);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_RGEB, rgeb(317657.0, {})), 1);
    EXPECT_TRUE(raw->obs.data.empty());
    le_set_u2(&empty[0], 1);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_RGED, empty), -1);
}

// A GLONASS observation of RGED: its phase counter keeps the low 2^23
// cycles of the satellite's own carrier (G1 1602 + 0.5625 k MHz, G2 1246 +
// 0.4375 k MHz of channel k), and the whole wraps come from the range in
// those cycles. Here the phase lies 3e6 cycles above the range; in GPS L1
// or L2 cycles the range is some 2.1e6 (L1) or 1.4e6 (L2) cycles longer
// still, past half a wrap, and the phase came out 2^23 cycles (1570 km)
// off. R05 of channel 6, 20000 km away; with the channel not known the
// channel-0 carrier, at most 2.2e5 cycles off, still finds the wrap.
TEST(Oem3Rged, GlonassPhaseWrapsInItsOwnCycles)
{
    struct Case {
        int slot;     // 0 L1, 1 L2
        bool known;   // channel in the channel table
    } cases[] = {{0, true}, {0, false}, {1, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot * 2 + c.known);
        const double freq = c.slot ? 1246.0e6 + 0.4375e6 * 6 : 1602.0e6 + 0.5625e6 * 6;
        uint64_t pr128 = 2560000000ull;  // 20000000 m
        double pr = pr128 / 128.0;
        double phase = std::round((pr * freq / 299792458.0 + 3.0e6) * 256.0) / 256.0;
        double a = phase - 8388608.0 * std::round(phase / 8388608.0);
        int32_t adr = static_cast<int32_t>(std::llround(-a * 256.0));

        Bytes d(12 + 20, 0);
        le_set_u2(&d[0], 1);
        le_set_u2(&d[2], 737);
        le_set_u4(&d[4], 31765550);
        uint8_t* p = &d[12];
        le_set_u4(p, 5u | (25u << 6) | (3200u << 11));  // slot 5, C/N0 45, lock 100 s
        le_set_u4(p + 4, static_cast<uint32_t>(adr));
        le_set_u4(p + 8, static_cast<uint32_t>(pr128 >> 32));
        le_set_u4(p + 12, static_cast<uint32_t>(pr128));
        le_set_u4(p + 16, (1u << 23) | (static_cast<uint32_t>(c.slot) << 28));  // GLONASS
        auto raw = make_raw();
        if (c.known) raw->nav.glo_fcn[4] = 6 + 8;
        ASSERT_EQ(decode3(raw.get(), ID_OEM3_RGED, d), 1);
        ASSERT_EQ(raw->obs.data.size(), 1u);
        const obsrec& o = raw->obs.data[0];
        EXPECT_EQ(o.sat, satno(SYS_GLO, 5));
        EXPECT_EQ(o.pr[c.slot], pr);
        EXPECT_EQ(o.cp[c.slot], phase);
    }
}

TEST(Oem3Nav, EphemerisIonUtcAndSbas)
{
    auto raw = make_raw();
    Bytes repb(4 + 90 + 2, 0);
    le_set_u4(&repb[0], 9);
    uint8_t* sf = &repb[4];
    for (int k = 0; k < 3; k++) setbitu(sf + 30 * k, 43, 3, static_cast<uint32_t>(k + 1));
    setbitu(sf, 168, 8, 61);
    setbitu(sf + 30, 48, 8, 61);
    setbitu(sf + 60, 216, 8, 61);
    ASSERT_EQ(oem3_frame(ID_OEM3_REPB, repb).size(), 108u);
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_REPB, repb), 2);
    EXPECT_EQ(raw->ephsat, 9);
    EXPECT_EQ(raw->nav.eph[8].iode, 61);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_REPB, repb), 0);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_REPB, Bytes(repb.begin(), repb.end() - 1)), -1);

    Bytes ion(64, 0);
    for (int i = 0; i < 8; i++) le_set_r8(&ion[8 * i], i + 0.5);
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_IONB, ion), 9);
    for (int i = 0; i < 8; i++) EXPECT_EQ(raw->nav.ion_gps[i], i + 0.5);

    raw->nav.utc_gps[5] = 1.0;
    Bytes utc(40, 0);
    le_set_r8(&utc[0], -1e-9);
    le_set_r8(&utc[8], 3e-15);
    le_set_u4(&utc[16], 61440);
    le_set_u4(&utc[20], 737);  // 10-bit week of 1761
    le_set_u4(&utc[28], static_cast<uint32_t>(-16));
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_UTCB, utc), 9);
    const double row[6] = {-1e-9, 3e-15, 61440, 1761, -16, 1.0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(raw->nav.utc_gps[i], row[i]) << i;

    Bytes frmb(24 + 29 + 1, 0);
    le_set_u4(&frmb[0], 737);
    le_set_r8(&frmb[4], 317655.9);
    le_set_u4(&frmb[12], 159);
    le_set_u4(&frmb[20], 250);
    for (int i = 0; i < 29; i++) frmb[24 + i] = static_cast<uint8_t>(i);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_FRMB, frmb), -1);
    le_set_u4(&frmb[20], 1);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_FRMB, frmb), 0);
    le_set_u4(&frmb[20], 250);
    le_set_u4(&frmb[12], 135);
    ASSERT_EQ(decode3(raw.get(), ID_OEM3_FRMB, frmb), 3);
    EXPECT_EQ(raw->sbs.prn, 135);
    EXPECT_EQ(raw->sbs.week, 1761);
    EXPECT_EQ(raw->sbs.tow, 317655);
    EXPECT_EQ(raw->sbs.msg[28], 28);
    EXPECT_EQ(decode3(raw.get(), ID_OEM3_FRMB, Bytes(frmb.begin(), frmb.end() - 2)), -1);
}
