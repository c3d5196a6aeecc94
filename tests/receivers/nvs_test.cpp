// NVS BINR decoder: DLE/ETX framing with doubled DLE bytes, and one fixture
// per message kind built from the published message layouts (offsets from
// the start DLE of the frame with its DLE bytes undoubled).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "receivers/lefield.h"
#include "receivers/nvs.h"
#include "recv_testutil.h"

using namespace rcvtest;

namespace {

RawPtr make_nvs(const char* opt = "") { return make_raw(STRFMT_NVS, opt); }

// Message bytes at their frame offsets (0 the start DLE, 1 the id, data
// from 2); the frame sent doubles every DLE of the data.
struct Msg {
    Bytes m;
    Msg(int id, size_t stored) : m(stored, 0)
    {
        m[0] = NVS_DLE;
        m[1] = static_cast<uint8_t>(id);
        m[stored - 2] = NVS_DLE;
        m[stored - 1] = NVS_ETX;
    }
    uint8_t* at(size_t off) { return &m[off]; }
    Bytes frame() const
    {
        Bytes f = {NVS_DLE, m[1]};
        for (size_t i = 2; i + 2 < m.size(); i++) {
            f.push_back(m[i]);
            if (m[i] == NVS_DLE) f.push_back(NVS_DLE);
        }
        f.push_back(NVS_DLE);
        f.push_back(NVS_ETX);
        return f;
    }
};

int decode(rawctr* raw, const Msg& msg)
{
    Bytes f = msg.frame();
    Status st = feed(raw, f);
    if (st.empty()) {
        // a frame of status 0: decoded at its last byte all the same
        EXPECT_EQ(raw->len, static_cast<int>(msg.m.size()));
        return 0;
    }
    EXPECT_EQ(st.size(), 1u);
    EXPECT_EQ(st.back().first, f.size() - 1);
    EXPECT_EQ(raw->len, static_cast<int>(msg.m.size()));
    return st.back().second;
}

struct Blk {
    int kind, prn, chan, snr;
    double cp, pr, dop;
    int flags;
};

Msg raw_msg(int week, double tow, double tcorr, const std::vector<Blk>& b)
{
    Msg m(0xF5, 31 + 30 * b.size());
    le_set_r8(m.at(2), tow);
    le_set_u2(m.at(10), static_cast<uint16_t>(week));
    le_set_r8(m.at(12), tcorr);
    for (size_t i = 0; i < b.size(); i++) {
        uint8_t* q = m.at(29 + 30 * i);
        q[0] = static_cast<uint8_t>(b[i].kind);
        q[1] = static_cast<uint8_t>(b[i].prn);
        q[2] = static_cast<uint8_t>(b[i].chan);
        q[3] = static_cast<uint8_t>(b[i].snr);
        le_set_r8(q + 4, b[i].cp);
        le_set_r8(q + 12, b[i].pr);
        le_set_r8(q + 20, b[i].dop);
        q[28] = static_cast<uint8_t>(b[i].flags);
    }
    return m;
}

const obsrec* find(const rawctr* raw, int sat)
{
    for (const obsrec& r : raw->obs.data) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

Msg iono_msg()
{
    Msg m(0x4A, 36);
    for (int i = 0; i < 8; i++) le_set_r4(m.at(2 + 4 * i), static_cast<float>((i + 1) * 1e-8 * (i % 2 ? -1 : 1)));
    return m;
}

} // namespace

// ---- framing ------------------------------------------------------------------------

TEST(NvsFraming, DoubledDleStoredOnceAndOnlyASingleDleEndsTheFrame)
{
    // A1 bytes holding 0x10 and "DLE ETX" inside the data
    Msg m(0x4B, 27);
    le_set_r8(m.at(2), 0.0);
    m.at(2)[0] = 0x10;
    m.at(2)[1] = 0x03;
    m.at(10)[3] = 0x10;
    le_set_u4(m.at(18), 0x10101010u);
    le_set_u2(m.at(22), 2300);
    m.at(24)[0] = static_cast<uint8_t>(-18);
    Bytes f = m.frame();
    ASSERT_GT(f.size(), m.m.size() + 5);  // the DLE bytes are doubled on the line

    RawPtr raw = make_nvs();
    ASSERT_EQ(decode(raw.get(), m), 9);
    EXPECT_EQ(Bytes(raw->buff, raw->buff + raw->len), m.m);
    EXPECT_EQ(raw->nav.utc_gps[2], static_cast<double>(0x10101010));
    EXPECT_EQ(raw->nav.utc_gps[3], 2300.0);
    EXPECT_EQ(raw->nav.utc_gps[4], -18.0);
    EXPECT_STREQ(raw->msgtype, "NVS: type=75 len= 27");

    RawPtr rawf = make_nvs();
    EXPECT_EQ(feedf(rawf.get(), f), (std::vector<int>{9, -2}));
    EXPECT_EQ(Bytes(rawf->buff, rawf->buff + rawf->len), m.m);
}

TEST(NvsFraming, BrokenFramesRejectedAndTheSearchResumes)
{
    Msg a = raw_msg(2300, 1000.0, 0.0, {{2, 5, 0, 40, 1e6, 70.0, 100.0, 0}});
    Msg ion = iono_msg();
    Bytes good = a.frame();

    // the closing ETX lost: its single DLE and the byte after it (0x55)
    // start a frame, which the next frame's start breaks in turn: both
    // rejected, and the frames after them decode
    Bytes noetx = good;
    noetx.back() = 0x55;
    {
        RawPtr raw = make_nvs();
        EXPECT_EQ(codes(feed(raw.get(), cat({noetx, ion.frame(), good}))),
                  (std::vector<int>{-1, -1, 9, 1}));
        RawPtr rawf = make_nvs();
        EXPECT_EQ(feedf(rawf.get(), cat({noetx, ion.frame(), good})),
                  (std::vector<int>{-1, -1, 9, 1, -2}));
    }
    // stray bytes holding a DLE and an id, or a frame cut short: the next
    // frame's start ends the broken one, and no frame after it is lost
    // (they ran on together up to 4097 bytes)
    {
        Bytes stray = {0x10, 0x41, 0x7A, 0x7A};
        Bytes cut(good.begin(), good.begin() + 20);
        Bytes log = cat({good, stray, ion.frame(), good, cut, ion.frame()});
        RawPtr raw = make_nvs();
        // (the repeated raw frame gives 0, which the byte input leaves out)
        EXPECT_EQ(codes(feed(raw.get(), log)), (std::vector<int>{1, -1, 9, -1, 9}));
        RawPtr rawf = make_nvs();
        EXPECT_EQ(feedf(rawf.get(), log), (std::vector<int>{1, -1, 9, 0, -1, 9, -2}));
    }
    // noise and a DLE DLE or DLE ETX pair start no frame: the search goes on
    // with the next byte
    Bytes noise = {0x00, 0x10, 0x10, 0x10, 0x03, 0x77};
    {
        RawPtr raw = make_nvs();
        EXPECT_EQ(codes(feed(raw.get(), cat({noise, good}))), std::vector<int>{1});
        RawPtr rawf = make_nvs();
        EXPECT_EQ(feedf(rawf.get(), cat({noise, good})), (std::vector<int>{1, -2}));
    }
    // a raw frame one byte longer than 31 + 30 n
    Msg odd(0xF5, 62);
    RawPtr raw = make_nvs();
    EXPECT_EQ(decode(raw.get(), odd), -1);
    EXPECT_EQ(decode(raw.get(), Msg(0xF5, 61)), 1);  // one block (kind 0: skipped)
    EXPECT_EQ(decode(raw.get(), Msg(0xF5, 30)), -1);
}

TEST(NvsFraming, LargestFrameAcceptedOneMoreRejected)
{
    // stream: 16384 stored bytes end the frame; a 16385th byte is refused
    Msg big(0x77, NVS_MAXLEN);
    RawPtr raw = make_nvs();
    EXPECT_EQ(decode(raw.get(), big), 0);
    EXPECT_EQ(raw->len, NVS_MAXLEN);
    Msg over(0x77, NVS_MAXLEN + 1);
    Bytes f = over.frame();
    Status st = feed(raw.get(), cat({f, iono_msg().frame()}));
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0], std::make_pair(size_t{NVS_MAXLEN - 1}, -1));
    EXPECT_EQ(st[1].second, 9);  // the search resumes after the refused bytes

    // file: an end within 4097 bytes after the id is taken, one byte more is
    // not (0), and the reader goes on
    Msg fit(0x77, 2 + RAW_SYNCSEARCH);
    Msg longer(0x77, 3 + RAW_SYNCSEARCH);
    RawPtr rawf = make_nvs();
    EXPECT_EQ(feedf(rawf.get(), cat({fit.frame(), iono_msg().frame()})), (std::vector<int>{0, 9, -2}));
    RawPtr rawf2 = make_nvs();
    std::vector<int> s2 = feedf(rawf2.get(), cat({longer.frame(), iono_msg().frame()}));
    ASSERT_GE(s2.size(), 2u);
    EXPECT_EQ(s2[0], 0);
    EXPECT_EQ(s2[s2.size() - 2], 9);

    // 4097 bytes without a start give 0
    RawPtr rawf3 = make_nvs();
    EXPECT_EQ(feedf(rawf3.get(), cat({Bytes(RAW_SYNCSEARCH, 0x55), iono_msg().frame()})),
              (std::vector<int>{0, 9, -2}));
}

// ---- ionosphere, time, SBAS -------------------------------------------------------------

TEST(NvsNav, IonosphereAndTimeParameters)
{
    RawPtr raw = make_nvs();
    ASSERT_EQ(decode(raw.get(), iono_msg()), 9);
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(static_cast<float>(raw->nav.ion_gps[i]), static_cast<float>((i + 1) * 1e-8 * (i % 2 ? -1 : 1)));
    }
    Msg t(0x4B, 27);
    le_set_r8(t.at(2), 1.2e-14);   // A1
    le_set_r8(t.at(10), -3.5e-9);  // A0
    le_set_u4(t.at(18), static_cast<uint32_t>(405504));
    le_set_u2(t.at(22), 2299);
    t.at(24)[0] = 18;
    ASSERT_EQ(decode(raw.get(), t), 9);
    EXPECT_EQ(raw->nav.utc_gps[0], -3.5e-9);
    EXPECT_EQ(raw->nav.utc_gps[1], 1.2e-14);
    EXPECT_EQ(raw->nav.utc_gps[2], 405504.0);
    EXPECT_EQ(raw->nav.utc_gps[3], 2299.0);
    EXPECT_EQ(raw->nav.utc_gps[4], 18.0);

    // each one byte short of its last field
    EXPECT_EQ(decode(raw.get(), Msg(0x4A, 35)), -1);
    EXPECT_EQ(decode(raw.get(), Msg(0x4B, 26)), -1);
}

TEST(NvsNav, SbasBlocksAfterSkippedBlocks)
{
    // a 250-bit frame with its CRC: type 2 message bits of PRN 131
    uint8_t fr[32] = {};
    setbitu(fr, 0, 8, 0x53);
    setbitu(fr, 8, 6, 2);
    for (int i = 14; i < 226; i += 16) setbitu(fr, i, 16, static_cast<uint32_t>(0x1234 + 7 * i));
    uint8_t crcin[29] = {};
    for (int i = 0; i < 226; i++) setbitu(crcin, 6 + i, 1, getbitu(fr, i, 1));
    setbitu(fr, 226, 24, rtk_crc24q(crcin, 29));

    // block 1 (type 1, 19 bytes) then block 2 (type 4): words little-endian,
    // the last with its 26 bits at the top
    Msg m(0xE5, 3 + 19 + 39 + 2);
    m.at(2)[0] = 2;
    m.at(3)[1] = 1;
    uint8_t* b = m.at(3 + 19);
    b[1] = 4;
    b[2] = 11;
    for (int k = 0; k < 8; k++) {
        uint32_t w = k < 7 ? getbitu(fr, 32 * k, 32) : getbitu(fr, 224, 26) << 6;
        le_set_u4(b + 7 + 4 * k, w);
    }
    RawPtr raw = make_nvs();
    EXPECT_EQ(decode(raw.get(), m), 0);  // no receiver time yet
    raw->time = gpst2time(2300, 3600.4);
    ASSERT_EQ(decode(raw.get(), m), 3);
    EXPECT_EQ(raw->sbs.prn, 131);
    EXPECT_EQ(raw->sbs.week, 2300);
    EXPECT_EQ(raw->sbs.tow, 3600);
    for (int i = 0; i < 28; i++) EXPECT_EQ(raw->sbs.msg[i], fr[i]) << i;
    EXPECT_EQ(raw->sbs.msg[28], fr[28] & 0xC0);

    // a wrong CRC: 0; cut short inside the type-4 block: -1
    Msg bad = m;
    bad.at(3 + 19 + 10)[0] ^= 1;
    EXPECT_EQ(decode(raw.get(), bad), 0);
    Msg cut(0xE5, 3 + 19 + 38 + 2);
    std::memcpy(cut.at(2), m.at(2), 19 + 38 + 1);
    EXPECT_EQ(decode(raw.get(), cut), -1);
    // 16 blocks, an unknown block type, no blocks
    Msg many = m;
    many.at(2)[0] = 16;
    EXPECT_EQ(decode(raw.get(), many), -1);
    Msg unk = m;
    unk.at(3)[1] = 3;
    EXPECT_EQ(decode(raw.get(), unk), -1);
    Msg none = m;
    none.at(2)[0] = 0;
    EXPECT_EQ(decode(raw.get(), none), 0);
}

// ---- raw measurements -----------------------------------------------------------------

TEST(NvsRaw, RawMeasurementsTimesRangesAndSlips)
{
    // time of week 1000.004 ms with a correction of 0.003 ms: epoch at 1 s,
    // ranges less 0.007 ms of light travel
    std::vector<Blk> b = {
        {2, 5, 0, 42, 1.2e8, 70.1, -1234.5, 0x00},          // GPS 5
        {1, 3, static_cast<uint8_t>(-5), 38, 9.9e7, 68.0, 300.25, 0x08},  // GLONASS 3, ch -5
        {4, 3, 0, 35, 1.3e8, 120.0, 5.0, 0x08},             // SBAS 123
        {3, 1, 0, 30, 1.0, 1.0, 1.0, 0},                    // unknown kind: skipped
        {2, 6, 0, 30, 2e10, 70.0, 1.0, 0},                  // phase out of range: skipped
        {2, 7, 0, -3, 1.0e8, 71.0, 1.0, 0},                 // negative SNR
        {2, 8, 0, 126, 1.0e8, 71.0, 1.0, 0},                // beyond the SNR field
    };
    RawPtr raw = make_nvs();
    ASSERT_EQ(decode(raw.get(), raw_msg(2300, 1000.004, 0.003, b)), 1);
    ASSERT_EQ(raw->obs.data.size(), 5u);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 8))->snr[0], 65535);
    gnsstime t = gpst2time(2300, 1.0);
    EXPECT_EQ(timediff(raw->time, t), 0.0);
    const double c = CLIGHT * 0.001;

    const obsrec* g = find(raw.get(), satno(SYS_GPS, 5));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(timediff(g->time, t), 0.0);
    EXPECT_NEAR(g->pr[0], (70.1 - 0.007) * c, 1e-6);
    EXPECT_DOUBLE_EQ(g->cp[0], 1.2e8);
    EXPECT_FLOAT_EQ(g->dop[0], -1234.5f);
    EXPECT_EQ(g->snr[0], 42000);
    EXPECT_EQ(g->code[0], CODE_L1C);
    EXPECT_EQ(g->lli[0], 0);
    const obsrec* r = find(raw.get(), satno(SYS_GLO, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->lli[0], 1);  // slip flag newly set
    // the channel of slot 3 goes into the channel table (the header's slot
    // line); only GLONASS blocks fill it
    EXPECT_EQ(raw->nav.glo_fcn[3 - 1], -5 + 8);
    for (int k = 0; k < 32; k++) {
        if (k != 3 - 1) {
            EXPECT_EQ(raw->nav.glo_fcn[k], 0) << k;
        }
    }
    EXPECT_NE(find(raw.get(), satno(SYS_SBS, 123)), nullptr);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 7))->snr[0], 0);

    // the same time again: 0; next epoch with the flags still set: no slip
    EXPECT_EQ(decode(raw.get(), raw_msg(2300, 1000.004, 0.003, b)), 0);
    ASSERT_EQ(decode(raw.get(), raw_msg(2300, 2000.0, 0.0, b)), 1);
    EXPECT_EQ(find(raw.get(), satno(SYS_GLO, 3))->lli[0], 0);

    // week 4096 is refused
    EXPECT_EQ(decode(raw.get(), raw_msg(4096, 3000.0, 0.0, b)), -1);
}

// An epoch of 98 distinct satellites (GPS 1-32, GLONASS 1-27, SBAS 120-158)
// keeps the first 96 and counts the two left for the program's warning.
TEST(NvsRaw, SatellitesBeyondTheBufferAreCounted)
{
    std::vector<Blk> b;
    for (int prn = 1; prn <= 32; prn++) b.push_back({2, prn, 0, 40, 1.0e8, 70.0, 1.0, 0});
    for (int slot = 1; slot <= 27; slot++) b.push_back({1, slot, 0, 40, 1.0e8, 70.0, 1.0, 0});
    for (int prn = 0; prn <= 38; prn++) b.push_back({4, prn, 0, 40, 1.0e8, 120.0, 1.0, 0});
    ASSERT_EQ(b.size(), 98u);
    RawPtr raw = make_nvs();
    const long dropped = obs_overflow_count();
    ASSERT_EQ(decode(raw.get(), raw_msg(2300, 1000.0, 0.0, b)), 1);
    ASSERT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(raw->obs.data.back().sat, satno(SYS_SBS, 156));
    EXPECT_EQ(obs_overflow_count() - dropped, 2);
}

TEST(NvsRaw, TimeAdjustmentMovesRangesAndPhasesWithTheSignedChannel)
{
    // epoch at 100.01 s with -TADJ=0.1: moved back 0.01 s to 100.00 s
    std::vector<Blk> b = {{1, 3, static_cast<uint8_t>(-5), 40, 1.0e8, 68.0, 1.0, 0},
                          {2, 9, 0, 40, 1.1e8, 72.0, 1.0, 0}};
    RawPtr raw = make_nvs("-TADJ=0.1");
    ASSERT_EQ(decode(raw.get(), raw_msg(2300, 100010.0, 0.0, b)), 1);
    EXPECT_NEAR(timediff(raw->time, gpst2time(2300, 100.0)), 0.0, 1e-9);
    const double off = 0.01;
    const obsrec* r = find(raw.get(), satno(SYS_GLO, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->cp[0], 1.0e8 - off * (1602e6 - 5 * 562.5e3), 1e-3);
    EXPECT_NEAR(r->pr[0], 68.0 * CLIGHT * 0.001 - off * CLIGHT, 1e-4);
    const obsrec* g = find(raw.get(), satno(SYS_GPS, 9));
    EXPECT_NEAR(g->cp[0], 1.1e8 - off * 1575.42e6, 1e-3);

    // an interval that is no positive finite number moves nothing (an
    // infinite one made the epoch time and every value NaN)
    for (const char* opt : {"-TADJ=inf", "-TADJ=nan", "-TADJ=0"}) {
        RawPtr r2 = make_nvs(opt);
        ASSERT_EQ(decode(r2.get(), raw_msg(2300, 100010.0, 0.0, b)), 1) << opt;
        EXPECT_NEAR(timediff(r2->time, gpst2time(2300, 100.01)), 0.0, 1e-9) << opt;
        const obsrec* q = find(r2.get(), satno(SYS_GPS, 9));
        ASSERT_NE(q, nullptr);
        EXPECT_DOUBLE_EQ(q->cp[0], 1.1e8) << opt;
        EXPECT_NEAR(q->pr[0], 72.0 * CLIGHT * 0.001, 1e-6) << opt;
    }
}

// ---- ephemerides ------------------------------------------------------------------------

TEST(NvsEph, GpsEphemerisFieldsScalesAndWeek)
{
    Msg m(0xF7, 142);
    m.at(2)[0] = 1;
    m.at(3)[0] = 14;
    le_set_r4(m.at(4), 35.5f);             // Crs
    le_set_r4(m.at(8), 4.5e-12f);          // delta n per ms
    le_set_r8(m.at(12), -1.25);            // M0
    le_set_r4(m.at(20), 1.5e-6f);          // Cuc
    le_set_r8(m.at(24), 0.0123);           // e
    le_set_r4(m.at(32), -2.5e-6f);         // Cus
    le_set_r8(m.at(36), 5153.75);          // sqrt(A)
    le_set_r8(m.at(44), 345600000.0);      // toe (ms)
    le_set_r4(m.at(52), 1.0e-7f);          // Cic
    le_set_r8(m.at(56), 2.5);              // Omega0
    le_set_r4(m.at(64), -1.0e-7f);         // Cis
    le_set_r8(m.at(68), 0.96);             // i0
    le_set_r4(m.at(76), 250.25f);          // Crc
    le_set_r8(m.at(80), -0.75);            // omega
    le_set_r8(m.at(88), -8.0e-12);         // Omega dot per ms
    le_set_r8(m.at(96), 3.0e-13);          // IDOT per ms
    le_set_r4(m.at(104), -1.0e-5f);        // TGD (ms)
    le_set_r8(m.at(108), 345600000.0 - 16.0);  // toc (ms)
    le_set_r4(m.at(116), 0.0f);            // af2
    le_set_r4(m.at(120), 2.0e-12f);        // af1
    le_set_r4(m.at(124), 0.125f);          // af0 (ms)
    le_set_u2(m.at(128), 6);               // URA 6 m
    le_set_u2(m.at(130), 77);              // IODE
    le_set_u2(m.at(132), 333);             // IODC
    le_set_u2(m.at(134), 1);
    le_set_u2(m.at(136), 0);
    le_set_u2(m.at(138), 2300);

    RawPtr raw = make_nvs();
    raw->time = gpst2time(2300, 345000.0);
    ASSERT_EQ(decode(raw.get(), m), 2);
    int sat = satno(SYS_GPS, 14);
    EXPECT_EQ(raw->ephsat, sat);
    const ephrec& e = raw->nav.eph[sat - 1];
    EXPECT_EQ(e.sat, sat);
    EXPECT_FLOAT_EQ(static_cast<float>(e.crs), 35.5f);
    EXPECT_DOUBLE_EQ(e.deln, static_cast<double>(4.5e-12f) * 1000.0);
    EXPECT_EQ(e.m0, -1.25);
    EXPECT_EQ(e.e, 0.0123);
    EXPECT_EQ(e.a, 5153.75 * 5153.75);
    EXPECT_EQ(e.toes, 345600.0);
    EXPECT_EQ(timediff(e.toe, gpst2time(2300, 345600.0)), 0.0);
    EXPECT_NEAR(timediff(e.toc, gpst2time(2300, 345599.984)), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(e.omgd, -8.0e-9);
    EXPECT_DOUBLE_EQ(e.idot, 3.0e-10);
    EXPECT_DOUBLE_EQ(e.tgd[0], static_cast<double>(-1.0e-5f) * 1e-3);
    EXPECT_DOUBLE_EQ(e.f0, 0.125e-3);
    EXPECT_DOUBLE_EQ(e.f1, static_cast<double>(2.0e-12f));
    EXPECT_EQ(e.sva, 3);  // 6 m: below 7
    EXPECT_EQ(e.iode, 77);
    EXPECT_EQ(e.iodc, 333);
    EXPECT_EQ(e.week, 2300);
    EXPECT_EQ(timediff(e.ttr, raw->time), 0.0);

    EXPECT_EQ(decode(raw.get(), m), 0);  // same IODE
    copystr(raw->opt, "-EPHALL");
    EXPECT_EQ(decode(raw.get(), m), 2);

    // URA to index
    const std::pair<int, int> ura[] = {{2, 0}, {3, 1}, {4, 2}, {24, 6}, {25, 7}, {3072, 13},
                                       {3073, 14}, {6144, 14}, {6145, 15}};
    for (auto [u, idx] : ura) {
        le_set_u2(m.at(128), static_cast<uint16_t>(u));
        ASSERT_EQ(decode(raw.get(), m), 2);
        EXPECT_EQ(raw->nav.eph[sat - 1].sva, idx) << u;
    }
    // the week fields run to offset 139: a frame without them is refused
    Msg shortm(0xF7, 141);
    std::memcpy(shortm.at(2), m.at(2), 137);
    EXPECT_EQ(decode(raw.get(), shortm), -1);
    le_set_u2(m.at(138), 4096);
    EXPECT_EQ(decode(raw.get(), m), -1);
    EXPECT_EQ(decode(raw.get(), Msg(0xF7, 92)), -1);
}

TEST(NvsEph, GlonassEphemerisReferenceTimeAndDay)
{
    auto glo = [](double tbms) {
        Msg m(0xF7, 97);
        m.at(2)[0] = 2;
        m.at(3)[0] = 7;
        m.at(4)[0] = static_cast<uint8_t>(-4);
        for (int i = 0; i < 3; i++) {
            le_set_r8(m.at(5 + 8 * i), 1.0e7 * (i + 1));
            le_set_r8(m.at(29 + 8 * i), -1.5 * (i + 1));      // km/ms? m per ms
            le_set_r8(m.at(53 + 8 * i), 2.0e-9 * (i + 1));
        }
        le_set_r8(m.at(77), tbms);
        le_set_r4(m.at(85), 1.8e-12f);
        le_set_r4(m.at(89), -0.0625f);
        le_set_u2(m.at(93), 3);
        return m;
    };
    RawPtr raw = make_nvs();
    EXPECT_EQ(decode(raw.get(), glo(900000.0)), 0);  // no message time
    const double ep[] = {2024, 4, 30, 21, 20, 0};
    raw->time = utc2gpst(epoch2time(ep));
    ASSERT_EQ(decode(raw.get(), glo(900000.5)), 2);
    int sat = satno(SYS_GLO, 7);
    EXPECT_EQ(raw->ephsat, sat);
    const gephrec& g = raw->nav.geph[6];
    EXPECT_EQ(g.sat, sat);
    EXPECT_EQ(g.frq, -4);
    EXPECT_EQ(g.iode, 1);
    EXPECT_EQ(g.pos[1], 2.0e7);
    EXPECT_EQ(g.vel[2], -4.5e3);
    EXPECT_DOUBLE_EQ(g.acc[0], 2.0e-3);
    EXPECT_FLOAT_EQ(static_cast<float>(g.gamn), 1.8e-12f);
    EXPECT_DOUBLE_EQ(g.taun, -0.0625e-3);
    EXPECT_EQ(g.age, 3);
    // tb 00:15 Moscow = 21:15 UTC of the day before Moscow's; the message at
    // 21:20 UTC puts it on the message's own day
    const double ept[] = {2024, 4, 30, 21, 15, 0};
    EXPECT_EQ(timediff(g.toe, utc2gpst(epoch2time(ept))), 0.0);
    EXPECT_EQ(timediff(g.tof, g.toe), 0.0);

    // 23:50 UTC (02:50 Moscow) with the message at 00:10 UTC of the next day
    const double ep2[] = {2024, 5, 2, 0, 10, 0};
    raw->time = utc2gpst(epoch2time(ep2));
    ASSERT_EQ(decode(raw.get(), glo((2 * 3600 + 50 * 60) * 1000.0)), 2);
    const double ept2[] = {2024, 5, 1, 23, 50, 0};
    EXPECT_EQ(timediff(raw->nav.geph[6].toe, utc2gpst(epoch2time(ept2))), 0.0);
    EXPECT_EQ(raw->nav.geph[6].iode, (2 * 3600 + 50 * 60) / 900);

    // the age field ends at offset 94; slot 0 is no satellite; system 3 is
    // not an ephemeris
    Msg cut(0xF7, 96);
    std::memcpy(cut.at(2), glo(1.0).at(2), 92);
    EXPECT_EQ(decode(raw.get(), cut), -1);
    Msg bad = glo(1.0);
    bad.at(3)[0] = 0;
    EXPECT_EQ(decode(raw.get(), bad), -1);
    Msg other = glo(1.0);
    other.at(2)[0] = 3;
    EXPECT_EQ(decode(raw.get(), other), 0);
    // a tb outside the day, or not a number, dates nothing
    for (double tb : {86400000.0, -1000.0, 1e300, std::nan("")}) {
        EXPECT_EQ(decode(raw.get(), glo(tb)), -1) << tb;
    }
}

// ---- command generator ----------------------------------------------------------------

TEST(NvsGen, Commands)
{
    uint8_t buff[64];
    const struct {
        const char* text;
        Bytes expect;
    } cases[] = {
        {"CFG-RAWRATE 2", {0x10, 0xF4, 5, 0x10, 0x03}},
        {"CFG-RAWRATE 10", {0x10, 0xF4, 1, 0x10, 0x03}},
        {"CFG-RAWRATE 5", {0x10, 0xF4, 2, 0x10, 0x03}},
        {"CFG-RAWRATE 1", {0x10, 0xF4, 10, 0x10, 0x03}},
        {"CFG-RAWRATE", {0x10, 0xF4, 0x10, 0x03}},
        {"CFG-PVTRATE 5", {0x10, 0xD7, 0x02, 5, 0x10, 0x03}},
        {"CFG-SMOOTH", {0x10, 0xD7, 0x03, 0x01, 0x00, 0x10, 0x03}},
        {"CFG-BINR f4 zz 0a 123", {0x10, 0xF4, 0x0A, 0x12, 0x10, 0x03}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int n = gen_nvs(c.text, buff);
        ASSERT_EQ(n, static_cast<int>(c.expect.size()));
        EXPECT_EQ(Bytes(buff, buff + n), c.expect);
    }
    std::memset(buff, 0x77, sizeof(buff));
    EXPECT_EQ(gen_nvs("CFG-XYZ 1", buff), 0);
    EXPECT_EQ(buff[0], 0x10);
    EXPECT_EQ(buff[1], 0x77);
}

TEST(NvsGen, BadArgumentsBuildNothing)
{
    // a rate that is no byte is refused, not sent as its low byte (300 Hz
    // as 44) or as 0
    uint8_t buff[NVS_MAXCMD];
    for (const char* b : {"CFG-PVTRATE 300", "CFG-PVTRATE 5Hz", "CFG-PVTRATE x", "CFG-RAWRATE 2.5",
                          "CFG-RAWRATE 0x0A"}) {
        EXPECT_EQ(gen_nvs(b, buff), 0) << b;
    }
    EXPECT_EQ(gen_nvs("CFG-PVTRATE 255", buff), 6);
    EXPECT_EQ(buff[3], 0xFF);
    // a raw command needs a message id other than DLE and ETX
    for (const char* b : {"CFG-BINR", "CFG-BINR zz", "CFG-BINR 10 01", "CFG-BINR 03 01"}) {
        EXPECT_EQ(gen_nvs(b, buff), 0) << b;
    }
}

TEST(NvsGen, DataDleIsDoubled)
{
    // a data byte 0x10 goes out as DLE DLE: a single one would end the
    // frame early (DLE ETX) or start a new one for the receiver
    uint8_t buff[NVS_MAXCMD];
    const struct {
        const char* text;
        Bytes expect;
        Bytes stored;  // frame as the decoder keeps it (doubled DLE once)
    } cases[] = {
        {"CFG-PVTRATE 16", {0x10, 0xD7, 0x02, 0x10, 0x10, 0x10, 0x03},
         {0x10, 0xD7, 0x02, 0x10, 0x10, 0x03}},
        {"CFG-BINR f4 10 03 10", {0x10, 0xF4, 0x10, 0x10, 0x03, 0x10, 0x10, 0x10, 0x03},
         {0x10, 0xF4, 0x10, 0x03, 0x10, 0x10, 0x03}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int n = gen_nvs(c.text, buff);
        ASSERT_EQ(n, static_cast<int>(c.expect.size()));
        EXPECT_EQ(Bytes(buff, buff + n), c.expect);
        // our own framing reads back the one frame with its data intact
        RawPtr raw = make_nvs();
        Bytes f(buff, buff + n);
        feed(raw.get(), f);
        EXPECT_EQ(Bytes(raw->buff, raw->buff + raw->len), c.stored);
    }
    // the most a command can hold: 31 data bytes, 0x10 doubled as long as
    // the frame fits in NVS_MAXCMD bytes; beyond that nothing is built
    std::string full = "CFG-BINR";
    for (int k = 0; k < 31; k++) full += " 7e";
    EXPECT_EQ(gen_nvs(full.c_str(), buff), 34);
    std::string dles = "CFG-BINR f4";
    for (int k = 0; k < 18; k++) dles += " 10";
    EXPECT_EQ(gen_nvs(dles.c_str(), buff), NVS_MAXCMD);
    dles += " 10";
    uint8_t big[2 * NVS_MAXCMD];
    std::memset(big, 0x77, sizeof(big));
    EXPECT_EQ(gen_nvs(dles.c_str(), big), 0);
    for (int i = NVS_MAXCMD; i < 2 * NVS_MAXCMD; i++) ASSERT_EQ(big[i], 0x77) << i;
}
