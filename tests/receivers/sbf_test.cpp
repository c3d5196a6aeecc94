// SBF decoder: framing, dispatch, the shared tables, MeasEpoch/MeasExtra,
// the epoch assembly, and the recorded logs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "core/satellite.h"
#include "core/timesys.h"
#include "sbf_testutil.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

using namespace sbftest;

namespace {

constexpr uint16_t WEEK = 2360;

struct T2 {
    uint8_t type, lock, cn0, offmsb;
    int8_t carmsb;
    uint8_t obsinfo;
    uint16_t codelsb, carlsb, doplsb;
};
struct T1 {
    uint8_t ch, type, svid, misc;
    uint32_t codelsb;
    int32_t dop;
    uint16_t carlsb;
    int8_t carmsb;
    uint8_t cn0;
    uint16_t lock;
    uint8_t obsinfo;
    std::vector<T2> t2;
};

// A MeasEpoch (4027 revision 1) with SB1Length 20 and SB2Length 12.
std::vector<uint8_t> measepoch(uint32_t tow, const std::vector<T1>& subs, uint8_t flags = 0)
{
    int len = 20;
    for (const T1& s : subs) len += 20 + 12 * static_cast<int>(s.t2.size());
    Body b(len);
    b.u1(14, static_cast<uint8_t>(subs.size()));
    b.u1(15, 20);
    b.u1(16, 12);
    b.u1(17, flags);
    int off = 20;
    for (const T1& s : subs) {
        b.u1(off, s.ch);
        b.u1(off + 1, s.type);
        b.u1(off + 2, s.svid);
        b.u1(off + 3, s.misc);
        b.u4(off + 4, s.codelsb);
        b.u4(off + 8, static_cast<uint32_t>(s.dop));
        b.u2(off + 12, s.carlsb);
        b.u1(off + 14, static_cast<uint8_t>(s.carmsb));
        b.u1(off + 15, s.cn0);
        b.u2(off + 16, s.lock);
        b.u1(off + 18, s.obsinfo);
        b.u1(off + 19, static_cast<uint8_t>(s.t2.size()));
        off += 20;
        for (const T2& t : s.t2) {
            b.u1(off, t.type);
            b.u1(off + 1, t.lock);
            b.u1(off + 2, t.cn0);
            b.u1(off + 3, t.offmsb);
            b.u1(off + 4, static_cast<uint8_t>(t.carmsb));
            b.u1(off + 5, t.obsinfo);
            b.u2(off + 6, t.codelsb);
            b.u2(off + 8, t.carlsb);
            b.u2(off + 10, t.doplsb);
            off += 12;
        }
    }
    return block(4027, 1, tow, WEEK, b);
}

std::vector<uint8_t> endofmeas(uint32_t tow) { return block(5922, 0, tow, WEEK, Body(16)); }

const obsrec* find(const std::vector<obsrec>& v, int sat)
{
    for (const obsrec& r : v) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

// GPS PRN 5 L1 C/A with an L2 P(Y) type-2 sub-block.
T1 gps_l1l2()
{
    T1 s{1, 0, 5, 1, 2000000, -12345678, 500, 3, 160, 100, 0, {}};
    s.t2.push_back({2, 90, 120, 0x01, 2, 0, 1500, 700, 25});
    return s;
}

} // namespace

// ---- framing -------------------------------------------------------------------

TEST(SbfFraming, SetUpAndRelease)
{
    rawctr* raw = new rawctr{};
    ASSERT_EQ(init_raw(raw, STRFMT_SEPT), 1);
    EXPECT_NE(raw->rcv_data, nullptr);
    free_raw(raw);
    EXPECT_EQ(raw->rcv_data, nullptr);
    ASSERT_EQ(init_raw(raw, STRFMT_RTCM3), 1);  // no private state
    EXPECT_EQ(init_sbf(raw), 0);
    EXPECT_EQ(raw->rcv_data, nullptr);
    free_raw(raw);
    delete raw;
}

TEST(SbfFraming, ChecksLengthCrcAndTime)
{
    Raw raw;
    // an unknown block decodes to 0; a wrong CRC gives -1
    auto blk = block(4999, 0, 1000, WEEK, Body(20));
    EXPECT_EQ(feed(raw.get(), blk), 0);
    blk[20 - 1] ^= 1;
    EXPECT_EQ(feed(raw.get(), blk), -1);
    // a matching CRC with Length 13: too short for the header
    auto shortblk = block(4999, 0, 1000, WEEK, Body(14));
    shortblk.resize(13);
    shortblk[6] = 13;
    le_set_u2(&shortblk[2], rtk_crc16(&shortblk[4], 9));
    EXPECT_EQ(feed(raw.get(), shortblk), -1);
    // Length above the frame buffer ends the frame at its header
    std::vector<uint8_t> big = {0x24, 0x40, 0, 0, 0xBB, 0x0F, 0x01, 0x40};
    EXPECT_EQ(feed(raw.get(), big), -1);
    EXPECT_EQ(raw->nbyte, 0);
    // garbage before a block: the stream finds the next "$@"
    std::vector<uint8_t> g = {0x24, 0x00, 0x40, 0x24};
    auto ok = block(4999, 0, 1000, WEEK, Body(16));
    g.insert(g.end(), ok.begin(), ok.end());
    EXPECT_EQ(feed(raw.get(), g), 0);
    EXPECT_EQ(raw->nbyte, 0);
    // unavailable time: -1, except the receiver setup
    auto notime = block(4999, 0, 0xFFFFFFFFu, WEEK, Body(16));
    EXPECT_EQ(feed(raw.get(), notime), -1);
    auto nowk = block(4027, 1, 1000, 0xFFFF, Body(20));
    EXPECT_EQ(feed(raw.get(), nowk), -1);
    raw->time = gpst2time(WEEK, 5.0);
    Body setup(268);
    std::snprintf(reinterpret_cast<char*>(setup.at(16)), 60, "MARK");
    auto rx = block(5902, 0, 0xFFFFFFFFu, 0xFFFF, setup);
    EXPECT_EQ(feed(raw.get(), rx), 5);
    EXPECT_STREQ(raw->sta.name, "MARK");
    EXPECT_EQ(timediff(raw->time, gpst2time(WEEK, 5.0)), 0.0);
}

TEST(SbfFraming, DescriptionWithTextFlag)
{
    Raw raw;
    raw->outtype = 1;
    feed(raw.get(), block(4999, 0, 1000, WEEK, Body(16)));
    EXPECT_STREQ(raw->msgtype, "SBF 4999 (  16): 2025/03/30 00:00:01.00");
    feed(raw.get(), endofmeas(1000));
    EXPECT_STREQ(raw->msgtype, "SBF Measurement Epoch End");
}

class SbfFile : public TmpDirTest {};

TEST_F(SbfFile, FileReader)
{
    // 16385 bytes without "$@", then a block, then a cut block
    std::string data(16385, 'x');
    auto blk = block(4999, 0, 1000, WEEK, Body(24));
    data.append(blk.begin(), blk.end());
    data.append(blk.begin(), blk.begin() + 12);
    const std::string p = write("a.sbf", data);
    Raw raw;
    FILE* fp = std::fopen(p.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(input_sbff(raw.get(), fp), 0);   // search limit
    EXPECT_EQ(input_sbff(raw.get(), fp), 0);   // the block (unknown number)
    EXPECT_EQ(raw->len, 24);
    EXPECT_EQ(input_sbff(raw.get(), fp), -2);  // cut short
    std::fclose(fp);

    const uint8_t big[8] = {0x24, 0x40, 0, 0, 0xBB, 0x0F, 0x01, 0x40};
    const std::string q = path("b.sbf");
    fp = std::fopen(q.c_str(), "wb");
    std::fwrite(big, 1, sizeof(big), fp);
    std::fclose(fp);
    fp = std::fopen(q.c_str(), "rb");
    EXPECT_EQ(input_rawf(raw.get(), STRFMT_SEPT, fp), -1);
    EXPECT_EQ(input_rawf(raw.get(), STRFMT_SEPT, fp), -2);
    std::fclose(fp);
}

// ---- tables ----------------------------------------------------------------------

TEST(SbfTables, Svid2Sat)
{
    const struct {
        int svid, sys, prn;
    } cases[] = {{0, 0, 0},          {1, SYS_GPS, 1},    {32, SYS_GPS, 32},  {38, SYS_GLO, 1},
                 {61, SYS_GLO, 24},  {62, 0, 0},         {63, SYS_GLO, 25},  {71, SYS_GAL, 1},
                 {106, SYS_GAL, 36}, {120, SYS_SBS, 120}, {141, SYS_BDS, 1}, {181, SYS_QZS, 193},
                 {187, SYS_QZS, 199}, {191, SYS_IRN, 1}, {198, SYS_SBS, 141}, {216, SYS_IRN, 8},
                 {223, SYS_BDS, 41}, {246, 0, 0},        {69, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(sbf::svid2sat(c.svid), c.sys ? satno(c.sys, c.prn) : 0) << c.svid;
    }
}

TEST(SbfTables, SlotSelection)
{
    const struct {
        int sys;
        uint8_t code;
        const char* opt;
        int slot;
    } cases[] = {{SYS_GPS, CODE_L1C, "", 0},         {SYS_GPS, CODE_L1W, "", 4},
                 {SYS_GPS, CODE_L1W, "-GL1W", 0},    {SYS_GPS, CODE_L1C, "-GL1W", -1},
                 {SYS_GPS, CODE_L1L, "-GL1L", 0},    {SYS_GPS, CODE_L2L, "", 5},
                 {SYS_GPS, CODE_L2L, "-GL2L", 1},    {SYS_GPS, CODE_L2W, "-GL2L", -1},
                 {SYS_GPS, CODE_L1L, "", 6},         {SYS_GPS, CODE_L5Q, "", 2},
                 {SYS_GLO, CODE_L1P, "", 4},         {SYS_GLO, CODE_L1P, "-RL1P", 0},
                 {SYS_GLO, CODE_L2C, "-RL2C", 1},    {SYS_GLO, CODE_L2P, "-RL2C", -1},
                 {SYS_QZS, CODE_L1Z, "", 5},         {SYS_QZS, CODE_L1Z, "-JL1Z", 0},
                 {SYS_BDS, CODE_L1P, "", 4},         {SYS_GAL, CODE_L1C, "", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(sbf::sigPriority(c.sys, code2idx(c.sys, c.code), c.opt, &c.code), c.slot)
            << c.sys << " " << code2obs(c.code) << " " << c.opt;
    }
}

// ---- MeasEpoch ------------------------------------------------------------------

TEST(SbfMeasEpoch, FieldsOfHandBuiltSubBlocks)
{
    Raw raw;
    T1 glo{2, 8, 40, 0, 1000000, 100000, 0, 0, 100, 50, 0x58, {}};  // GLONASS slot 3
    glo.t2.push_back({11, 40, 80, 0x04, -128, 0x00, 0, 0, 0});       // code offset not available
    T1 gpsp{3, 1, 7, 1, 1000, 0, 0, 0, 100, 10, 0x04, {}};            // L1 P(Y), half cycle
    EXPECT_EQ(feed(raw.get(), measepoch(1000, {gps_l1l2(), glo, gpsp})), 0);
    EXPECT_EQ(feed(raw.get(), endofmeas(1000)), 1);
    ASSERT_EQ(raw->obs.data.size(), 3u);

    const obsrec* g = find(raw->obs.data, satno(SYS_GPS, 5));
    ASSERT_NE(g, nullptr);
    const double p1 = 1 * 4294967.296 + 2000000 * 0.001;  // 4296967.296 m
    EXPECT_DOUBLE_EQ(g->pr[0], p1);
    EXPECT_FLOAT_EQ(g->dop[0], static_cast<float>(-1234.5678));
    EXPECT_DOUBLE_EQ(g->cp[0], p1 * FREQ1 / CLIGHT + 3 * 65.536 + 0.5);
    EXPECT_EQ(g->snr[0], 50000);  // 160 x 0.25 + 10 dB-Hz
    EXPECT_EQ(g->code[0], CODE_L1C);
    // type 2: L2 P(Y) in slot 1, offsets MSB 1 (65.536 m) and LSB 1.5 m
    const double p2 = p1 + 65.536 + 1.5;
    EXPECT_DOUBLE_EQ(g->pr[1], p2);
    EXPECT_DOUBLE_EQ(g->cp[1], p2 * FREQ2 / CLIGHT + 2 * 65.536 + 0.7);
    EXPECT_EQ(g->snr[1], 30000);  // signal 2: 120 x 0.25, no offset
    EXPECT_FLOAT_EQ(g->dop[1], static_cast<float>(static_cast<float>(-1234.5678 * FREQ2 / FREQ1) + 0.0025));
    EXPECT_EQ(g->code[1], CODE_L2W);

    const obsrec* r = find(raw->obs.data, satno(SYS_GLO, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->freq, 10);  // frequency field 11 -> channel 3, byte channel + 7
    EXPECT_EQ(raw->nav.glo_fcn[3 - 1], 3 + 8);  // and the channel table (header slot line)
    const double f = FREQ1_GLO + 3 * DFRQ1_GLO;
    EXPECT_DOUBLE_EQ(r->cp[0], 1000.0 * f / CLIGHT);
    // code offset not available: no range or phase, but lock, SNR, Doppler, code
    // (L2 C/A goes to slot 5)
    EXPECT_EQ(r->pr[5], 0.0);
    EXPECT_EQ(r->cp[5], 0.0);
    EXPECT_EQ(r->snr[5], 30000);
    EXPECT_EQ(r->code[5], CODE_L2C);
    const double f2 = FREQ2_GLO + 3 * DFRQ2_GLO;
    EXPECT_FLOAT_EQ(r->dop[5], static_cast<float>(10.0 * f2 / f));

    const obsrec* pp = find(raw->obs.data, satno(SYS_GPS, 7));
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(pp->code[4], CODE_L1W);  // 1W to slot 4
    EXPECT_EQ(pp->snr[4], 25000);      // signal 1: no 10 dB-Hz offset
    EXPECT_EQ(pp->lli[4], 2);          // half-cycle ambiguity
}

TEST(SbfMeasEpoch, OptionsAntennaScrambledAndExtra)
{
    {
        Raw raw("-GL1W");
        T1 ca = gps_l1l2();
        T1 p = {4, 1, 6, 1, 1000, 0, 0, 0, 100, 10, 0, {}};
        T1 lone = {5, 0, 8, 1, 3000, 0, 0, 0, 100, 10, 0, {}};  // L1 C/A alone
        feed(raw.get(), measepoch(1000, {ca, p, lone}));
        EXPECT_EQ(feed(raw.get(), endofmeas(1000)), 1);
        // L1 C/A is dropped, but the L2 P(Y) of PRN 5 that the type-2
        // sub-block gives relative to it stays (same values as without
        // the option); PRN 8 had nothing else and goes; 1W in slot 0
        ASSERT_EQ(raw->obs.data.size(), 2u);
        const obsrec* g5 = find(raw->obs.data, satno(SYS_GPS, 5));
        ASSERT_NE(g5, nullptr);
        EXPECT_EQ(g5->code[0], 0);
        EXPECT_EQ(g5->pr[0], 0.0);
        EXPECT_EQ(g5->cp[0], 0.0);
        EXPECT_EQ(g5->snr[0], 0);
        const double p1 = 1 * 4294967.296 + 2000000 * 0.001;
        const double p2 = p1 + 65.536 + 1.5;
        EXPECT_EQ(g5->code[1], CODE_L2W);
        EXPECT_DOUBLE_EQ(g5->pr[1], p2);
        EXPECT_DOUBLE_EQ(g5->cp[1], p2 * FREQ2 / CLIGHT + 2 * 65.536 + 0.7);
        EXPECT_FLOAT_EQ(g5->dop[1], static_cast<float>(static_cast<float>(-1234.5678 * FREQ2 / FREQ1) + 0.0025));
        const obsrec* g6 = find(raw->obs.data, satno(SYS_GPS, 6));
        ASSERT_NE(g6, nullptr);
        EXPECT_EQ(g6->code[0], CODE_L1W);
        EXPECT_EQ(find(raw->obs.data, satno(SYS_GPS, 8)), nullptr);
    }
    {
        Raw raw("-AUX1");
        T1 main = gps_l1l2();
        T1 aux = gps_l1l2();
        aux.type |= 0x20;
        aux.svid = 9;
        aux.t2[0].type |= 0x20;
        feed(raw.get(), measepoch(1000, {main, aux}));
        EXPECT_EQ(feed(raw.get(), endofmeas(1000)), 1);
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 9));
        EXPECT_NE(raw->obs.data[0].pr[1], 0.0);
    }
    {
        Raw raw;
        EXPECT_EQ(feed(raw.get(), measepoch(1000, {gps_l1l2()}, 0x80)), -1);
    }
    {
        // MeasExtra: fine C/N0 from revision 3 on, standard deviations with -RCVSTDS
        for (int rev : {2, 3}) {
            Raw raw("-RCVSTDS");
            feed(raw.get(), measepoch(1000, {gps_l1l2()}));
            Body x(36);
            x.u1(14, 1);
            x.u1(15, 16);
            x.u1(20, 1);             // channel
            x.u1(21, 0);             // signal 0
            x.u2(26, 16384);         // code variance 1.6384 m^2: 1.28 m = 0.01 x 2^(2+5)
            x.u2(28, 144);           // carrier variance 1.44e-4: 0.012 cycles = 3 x 0.004
            x.u1(35, 4);             // 4/32 dB-Hz
            EXPECT_EQ(feed(raw.get(), block(4000, rev, 1000, WEEK, x)), 0);
            EXPECT_EQ(feed(raw.get(), endofmeas(1000)), 1);
            const obsrec& r = raw->obs.data[0];
            EXPECT_EQ(r.snr[0], rev == 3 ? 50125 : 50000);
            EXPECT_EQ(r.prstd[0], 2);
            EXPECT_EQ(r.cpstd[0], 3);
        }
    }
}

// An epoch keeps its first 96 satellites: a MeasEpoch of 100 (GPS svid 1-32
// L1 C/A, Galileo 71-106 E1, BeiDou 141-172 B1I) stores 96 (to BeiDou 28)
// and counts the 4 sub-blocks left for the program's warning, as Meas3 does.
TEST(SbfMeasEpoch, SatellitesBeyondTheBufferAreCounted)
{
    std::vector<T1> subs;
    auto add = [&](int first, int last, uint8_t sig) {
        for (int svid = first; svid <= last; svid++) {
            T1 s = gps_l1l2();
            s.svid = static_cast<uint8_t>(svid);
            s.ch = static_cast<uint8_t>(subs.size() + 1);
            s.type = sig;
            s.t2.clear();
            subs.push_back(s);
        }
    };
    add(1, 32, 0);
    add(71, 106, 17);
    add(141, 172, 28);
    ASSERT_EQ(subs.size(), 100u);
    Raw raw;
    const long dropped = obs_overflow_count();
    EXPECT_EQ(feed(raw.get(), measepoch(1000, subs)), 0);
    EXPECT_EQ(raw->obuf.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(raw->obuf.data.back().sat, satno(SYS_BDS, 28));
    EXPECT_EQ(obs_overflow_count() - dropped, 4);
}

TEST(SbfMeasEpoch, EpochAssembly)
{
    Raw raw;
    T1 a = gps_l1l2();
    T1 b = gps_l1l2();
    b.svid = 12;
    b.ch = 2;
    // the first block of a stream hands nothing over
    EXPECT_EQ(feed(raw.get(), measepoch(1000, {a, b})), 0);
    EXPECT_EQ(raw->obuf.data.size(), 2u);
    // the same time again refills the buffer from its first record
    EXPECT_EQ(feed(raw.get(), measepoch(1000, {b})), 0);
    ASSERT_EQ(raw->obuf.data.size(), 1u);
    EXPECT_EQ(raw->obuf.data[0].sat, satno(SYS_GPS, 12));
    // 1 ms later: the buffered epoch is handed over first
    EXPECT_EQ(feed(raw.get(), measepoch(1001, {a})), 1);
    ASSERT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 12));
    EXPECT_DOUBLE_EQ(timediff(raw->obs.data[0].time, gpst2time(WEEK, 1.0)), 0.0);
    // the end-of-epoch block hands the new one over at once
    EXPECT_EQ(feed(raw.get(), endofmeas(1001)), 1);
    ASSERT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 5));
    EXPECT_NEAR(timediff(raw->obs.data[0].time, gpst2time(WEEK, 1.001)), 0.0, 1e-9);
    // a second end-of-epoch has nothing left
    EXPECT_EQ(feed(raw.get(), endofmeas(1001)), 0);
}

// An external event (block 5924, input pin A) between two epochs: the next
// epoch handed over is a time-mark epoch (flag 5) carrying the event time
// TOW + offset - clock bias; the one after is a plain epoch again.
TEST(SbfMeasEpoch, ExternalEventMarksTheNextEpoch)
{
    Raw raw;
    auto event = [](uint32_t tow, float offset, double bias) {
        Body b(32);
        b.u1(14, 1);  // source: pin A
        b.u1(15, 0);
        b.r4(16, offset);
        b.r8(20, bias);
        return block(5924, 1, tow, WEEK, b);
    };
    EXPECT_EQ(feed(raw.get(), measepoch(1000, {gps_l1l2()})), 0);
    EXPECT_EQ(feed(raw.get(), endofmeas(1000)), 1);
    EXPECT_EQ(raw->obs.flag, 0);
    EXPECT_EQ(feed(raw.get(), event(1300, 0.000125f, 0.5e-3)), 0);
    EXPECT_EQ(raw->obs.tmcount, 1);
    EXPECT_EQ(feed(raw.get(), measepoch(2000, {gps_l1l2()})), 0);
    EXPECT_EQ(feed(raw.get(), endofmeas(2000)), 1);
    ASSERT_FALSE(raw->obs.data.empty());
    EXPECT_EQ(raw->obs.flag, 5);
    EXPECT_EQ(raw->obs.data[0].timevalid, 1);
    const double want = 1.3 + static_cast<double>(0.000125f) - 0.5e-3;
    EXPECT_NEAR(timediff(raw->obs.data[0].eventime, gpst2time(WEEK, want)), 0.0, 1e-9);
    EXPECT_NEAR(timediff(raw->obs.data[0].time, gpst2time(WEEK, 2.0)), 0.0, 1e-9);
    // the mark is used once
    EXPECT_EQ(feed(raw.get(), measepoch(3000, {gps_l1l2()})), 0);
    EXPECT_EQ(feed(raw.get(), endofmeas(3000)), 1);
    EXPECT_EQ(raw->obs.flag, 0);
    // a clock bias of -2e10 (not available) counts as 0
    EXPECT_EQ(feed(raw.get(), event(3500, 0.0f, -2e10)), 0);
    EXPECT_EQ(feed(raw.get(), measepoch(4000, {gps_l1l2()})), 0);
    EXPECT_EQ(feed(raw.get(), endofmeas(4000)), 1);
    EXPECT_EQ(raw->obs.flag, 5);
    EXPECT_NEAR(timediff(raw->obs.data[0].eventime, gpst2time(WEEK, 3.5)), 0.0, 1e-9);
    // a mark left waiting when the log is read again marks none of its epochs
    EXPECT_EQ(feed(raw.get(), event(4500, 0.0f, 0.0)), 0);
    rewind_raw(raw.get());
    EXPECT_EQ(feed(raw.get(), measepoch(5000, {gps_l1l2()})), 0);
    EXPECT_EQ(feed(raw.get(), endofmeas(5000)), 1);
    EXPECT_EQ(raw->obs.flag, 0);
}

TEST(SbfMeasEpoch, LockTimeDropIsASlip)
{
    Raw raw;
    T1 a = gps_l1l2();
    feed(raw.get(), measepoch(1000, {a}));
    feed(raw.get(), endofmeas(1000));
    EXPECT_EQ(raw->obs.data[0].lli[0], 0);
    a.lock = 5;  // lower than 100: the carrier was lost
    feed(raw.get(), measepoch(2000, {a}));
    EXPECT_EQ(feed(raw.get(), endofmeas(2000)), 1);
    EXPECT_EQ(raw->obs.data[0].lli[0], 1);
}

// Two signals of one band (BeiDou B2I and B2b share slot 1; the later one
// is kept): the slot's lock time follows the signal kept, so the shorter
// lock of B2b is no slip in each epoch after the first.
TEST(SbfMeasEpoch, SignalsSharingASlotKeepTheirOwnLock)
{
    Raw raw;
    const int sat = satno(SYS_BDS, 30);
    // SVID 170 = C30: B1I (28) type 1, B2I (29) and B2b (extended 34) type 2
    T1 a{1, 28, 170, 1, 2000000, -12345678, 500, 3, 160, 300, 0, {}};
    a.t2.push_back({29, 200, 120, 0x01, 2, 0, 1500, 700, 25});
    a.t2.push_back({31, 100, 110, 0x01, 2, (34 - 32) << 3, 1600, 800, 26});
    for (uint32_t k = 0; k < 4; k++) {
        a.lock = static_cast<uint16_t>(300 + k);
        a.t2[0].lock = static_cast<uint8_t>(200 + k);
        a.t2[1].lock = static_cast<uint8_t>(100 + k);
        feed(raw.get(), measepoch(1000 * (k + 1), {a}));
        ASSERT_EQ(feed(raw.get(), endofmeas(1000 * (k + 1))), 1);
        const obsrec* r = find(raw->obs.data, sat);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->code[1], CODE_L7D);
        EXPECT_EQ(r->lli[1] & 1, 0) << "epoch " << k;
        EXPECT_EQ(r->lli[0] & 1, 0) << "epoch " << k;
    }
    // a real drop of the kept signal's lock is still a slip
    a.t2[1].lock = 3;
    feed(raw.get(), measepoch(9000, {a}));
    ASSERT_EQ(feed(raw.get(), endofmeas(9000)), 1);
    EXPECT_EQ(find(raw->obs.data, sat)->lli[1] & 1, 1);
}

// MeasExtra of two signals of one band: the fine C/N0 and the standard
// deviations of the signal not kept do not go to the slot of the one kept.
TEST(SbfMeasEpoch, ExtraOfASignalNotKeptLeavesTheSlot)
{
    Raw raw("-RCVSTDS");
    const int sat = satno(SYS_BDS, 30);
    T1 a{1, 28, 170, 1, 2000000, -12345678, 500, 3, 160, 300, 0, {}};
    a.t2.push_back({29, 200, 120, 0x01, 2, 0, 1500, 700, 25});                // B2I
    a.t2.push_back({31, 100, 110, 0x01, 2, (34 - 32) << 3, 1600, 800, 26});  // B2b, kept
    feed(raw.get(), measepoch(1000, {a}));
    Body x(52);
    x.u1(14, 2);
    x.u1(15, 16);
    x.u1(20, 1);                        // channel 1, B2I: 7/32 dB-Hz, 1.28 m, 0.012 cycles
    x.u1(21, 29);
    x.u2(26, 16384);
    x.u2(28, 144);
    x.u1(35, 7);
    x.u1(36, 1);                        // channel 1, B2b (extended 34): 2/32 dB-Hz, 0.32 m, 0.004 cycles
    x.u1(37, 31);
    x.u2(42, 1024);
    x.u2(44, 16);
    x.u1(51, static_cast<uint8_t>(((34 - 32) << 3) | 2));
    feed(raw.get(), block(4000, 3, 1000, WEEK, x));
    ASSERT_EQ(feed(raw.get(), endofmeas(1000)), 1);
    const obsrec* r = find(raw->obs.data, sat);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->code[1], CODE_L7D);
    EXPECT_EQ(r->snr[1], 110 * 250 + 10000 + 63);  // 37.5 + 2/32 dB-Hz, in 0.001 dB-Hz
    EXPECT_EQ(r->prstd[1], 0);                      // 0.32 m = 0.01 x 2^5
    EXPECT_EQ(r->cpstd[1], 1);
}

// ---- recorded logs ---------------------------------------------------------------

namespace {

struct FileRun {
    std::map<int, int> status;
    std::vector<std::vector<obsrec>> epochs;
    int sbas = 0;
};

FileRun run_file(rawctr* raw, const std::string& path)
{
    FileRun out;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return out;
    for (;;) {
        int st = input_rawf(raw, STRFMT_SEPT, fp);
        if (st == -2) break;
        out.status[st]++;
        if (st == 1) out.epochs.push_back(raw->obs.data);
        if (st == 3) out.sbas++;
    }
    std::fclose(fp);
    return out;
}

} // namespace

TEST(SbfLog, MeasEpochValuesByHand)
{
    const std::string path = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(path);
    Raw raw;
    FileRun run = run_file(raw.get(), path);
    ASSERT_EQ(run.epochs.size(), 12u);
    const std::vector<obsrec>& ep = run.epochs[0];
    EXPECT_DOUBLE_EQ(timediff(ep[0].time, gpst2time(2360, 212541.0)), 0.0);

    // G20, first sub-block: CodeMSB 5, CodeLSB 3248136496, Doppler -23902778,
    // CarrierMSB -1, CarrierLSB 63805, C/N0 69, lock 229; MeasExtra fine
    // C/N0 5/32. Type 2 (signal 2, L2 P(Y)): lock 202, C/N0 29, offsets MSB
    // 0, CodeOffsetLSB 8529, CarrierMSB -1, CarrierLSB 38659,
    // DopplerOffsetLSB 315; MeasExtra fine C/N0 4/32.
    const obsrec* g = find(ep, satno(SYS_GPS, 20));
    ASSERT_NE(g, nullptr);
    const double p1 = 5 * 4294967.296 + 3248136496 * 0.001;
    EXPECT_DOUBLE_EQ(g->pr[0], p1);
    EXPECT_NEAR(p1, 24722972.976, 1e-6);
    EXPECT_DOUBLE_EQ(g->cp[0], p1 * 1575.42e6 / 299792458.0 - 65.536 + 63.805);
    EXPECT_FLOAT_EQ(g->dop[0], static_cast<float>(-2390.2778));
    EXPECT_EQ(g->snr[0], 27406);  // 69 x 0.25 + 10 + 5/32 = 27.40625 dB-Hz
    const double p2 = p1 + 8.529;
    EXPECT_DOUBLE_EQ(g->pr[1], p2);
    EXPECT_DOUBLE_EQ(g->cp[1], p2 * 1227.6e6 / 299792458.0 - 65.536 + 38.659);
    EXPECT_EQ(g->snr[1], 7375);  // 29 x 0.25 (no offset for signal 2) + 4/32
    EXPECT_FLOAT_EQ(g->dop[1],
                    static_cast<float>(static_cast<float>(-2390.2778 * 1227.6 / 1575.42) + 0.0315));
    EXPECT_EQ(g->code[0], CODE_L1C);
    EXPECT_EQ(g->code[1], CODE_L2W);

    // E21 (SVID 91): CodeMSB 5, CodeLSB 2862244122, Doppler 9701345; type 2
    // signal 21 (E5b Q): offsets byte 0xF8 = code MSB 0, Doppler MSB -1,
    // CodeOffsetLSB 4867, DopplerOffsetLSB 65121; C/N0 136 and 153, fine 1/32
    // and 5/32.
    const obsrec* e = find(ep, satno(SYS_GAL, 21));
    ASSERT_NE(e, nullptr);
    const double e1 = 5 * 4294967.296 + 2862244122 * 0.001;
    EXPECT_DOUBLE_EQ(e->pr[0], e1);
    const int j7 = code2idx(SYS_GAL, CODE_L7Q);
    EXPECT_DOUBLE_EQ(e->pr[j7], e1 + 4.867);
    EXPECT_FLOAT_EQ(e->dop[j7], static_cast<float>(static_cast<float>(970.1345 * 1207.14 / 1575.42) -
                                                  6.5536 + 6.5121));
    EXPECT_EQ(e->snr[0], 44031);  // 44.03125
    EXPECT_EQ(e->snr[j7], 48406);  // 48.40625
    EXPECT_EQ(e->code[j7], CODE_L7Q);

    // R10 (SVID 47): signal 8, ObsInfo 8 -> frequency number 1 - 8 = -7,
    // CodeMSB 4, CodeLSB 2317694408, CarrierMSB 0, CarrierLSB 1302, C/N0 134,
    // fine 3/32.
    const obsrec* r = find(ep, satno(SYS_GLO, 10));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->freq, 0);
    const double rp = 4 * 4294967.296 + 2317694408 * 0.001;
    EXPECT_DOUBLE_EQ(r->pr[0], rp);
    EXPECT_DOUBLE_EQ(r->cp[0], rp * (1602e6 - 7 * 0.5625e6) / 299792458.0 + 1.302);
    EXPECT_EQ(r->snr[0], 43594);  // 43.59375
    // SVID 62 (GLONASS without a slot) is not stored
    for (const obsrec& o : ep) EXPECT_NE(o.sat, 0);
}

TEST(SbfLog, WholeLogStatuses)
{
    const std::string path = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(path);
    Raw raw;
    FileRun run = run_file(raw.get(), path);
    EXPECT_EQ(run.status[1], 12);
    EXPECT_EQ(run.sbas, 24);          // GEORawL1 blocks
    EXPECT_EQ(run.status[5], 1);      // receiver setup
    for (const auto& ep : run.epochs) EXPECT_EQ(ep.size(), 44u);
    EXPECT_STREQ(raw->sta.name, "SEPT");
    EXPECT_STREQ(raw->sta.rectype, "GRB0051");
    EXPECT_STREQ(raw->sta.recver, "4.12.1");
    EXPECT_STREQ(raw->sta.recsno, "3679709");
    EXPECT_GT(std::sqrt(raw->sta.pos[0] * raw->sta.pos[0] + raw->sta.pos[1] * raw->sta.pos[1] +
                        raw->sta.pos[2] * raw->sta.pos[2]),
              6.3e6);
    // the -1 statuses: BDSNav and BDSRaw of satellites without a number
    // (PRN 49, 58); the BDSNav of C34, C37, C38 and C43 are stored
    EXPECT_EQ(run.status[-1], 6);
}

TEST(SbfLog, Pysbf2SamplesDispatch)
{
    // Block numbers that have a decoder.
    const std::set<int> decoded = {
        4027, 4000, 5922, 4109, 4110, 4111, 4017, 4066, 4018, 4019, 4067, 4068, 4020, 4021,
        4022, 4023, 4026, 4047, 4093, 5891, 5892, 5893, 5894, 4042, 4258, 4004, 4036, 4002,
        4003, 4030, 4031, 4081, 4119, 4120, 4121, 4251, 4252, 4253, 4095, 5896, 5925, 5927,
        5926, 5928, 5929, 5931, 5932, 5933, 5924, 5902};
    const struct {
        const char* file;
        int epochs, eph, sbas, ionutc, errors;
    } cases[] = {
        {"pygpsdata_x5_measurements.sbf", 1, 0, 0, 0, 0},
        {"pygpsdata_x5_rawnav.sbf", 0, 0, 1, 0, 0},
        {"pygpsdata_x5nav.sbf", 0, 2, 0, 9, 0},
        // 5925 of Length 16 (below its 20) and 5929 from PRN 205 are refused
        {"pygpsdata_x5_constellations.sbf", 0, 2, 0, 7, 2},
    };
    for (const auto& c : cases) {
        const std::string path = testutil::shared_data(std::string("raw/sbf/pysbf2/") + c.file);
        REQUIRE_SHARED(path);
        for (const auto& b : file_blocks(path)) {
            const int n = block_number(b);
            EXPECT_TRUE(decoded.count(n) || sbf::sbf_ignored(n)) << c.file << " block " << n;
        }
        Raw raw;
        FileRun run = run_file(raw.get(), path);
        EXPECT_EQ(run.status[1], c.epochs) << c.file;
        EXPECT_EQ(run.status[2], c.eph) << c.file;
        EXPECT_EQ(run.status[3], c.sbas) << c.file;
        EXPECT_EQ(run.status[9], c.ionutc) << c.file;
        EXPECT_EQ(run.status[-1], c.errors) << c.file;
    }
}
