// NovAtel OEM4-OEM7 decoder: framing and CRC, the time and format tests of
// the header, RANGE and RANGECMP built from the published log layout (slot
// rules, the GLONASS channel table, 36-bit pseudoranges, ADR rollover, lock
// times, crafted counts), and the logs of set H decoded against their
// ASCII renderings record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "novatel_testutil.h"
#include "receivers/novatel_nav.h"
#include "recv_testutil.h"
#include "testutil.h"

using namespace novtest;

namespace {

// Channel tracking status word from its published fields.
uint32_t trkstat(int sys, int sig, int plock = 1, int clock = 1, int parity = 1,
                 int halfc = 0)
{
    return 4u | (static_cast<uint32_t>(plock) << 10) | (static_cast<uint32_t>(parity) << 11) |
           (static_cast<uint32_t>(clock) << 12) | (static_cast<uint32_t>(sys) << 16) |
           (static_cast<uint32_t>(sig) << 21) | (static_cast<uint32_t>(halfc) << 28);
}

struct RangeObs {
    int prn;
    int gfrq = 0;  // GLONASS channel + 7
    double pr = 0, adr = 0;
    float dop = 0, cn0 = 0, lock = 0;
    uint32_t stat = 0;
};

Bytes range_msg(const std::vector<RangeObs>& obs, int count = -1)
{
    Bytes m(4 + 44 * obs.size(), 0);
    le_set_u4(&m[0], count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(obs.size()));
    for (size_t i = 0; i < obs.size(); i++) {
        uint8_t* p = &m[4 + 44 * i];
        le_set_u2(p, static_cast<uint16_t>(obs[i].prn));
        le_set_u2(p + 2, static_cast<uint16_t>(obs[i].gfrq));
        le_set_r8(p + 4, obs[i].pr);
        le_set_r4(p + 12, 0.05f);
        le_set_r8(p + 16, obs[i].adr);
        le_set_r4(p + 24, 0.01f);
        le_set_r4(p + 28, obs[i].dop);
        le_set_r4(p + 32, obs[i].cn0);
        le_set_r4(p + 36, obs[i].lock);
        le_set_u4(p + 40, obs[i].stat);
    }
    return m;
}

// RANGECMP observation in its raw units.
struct CmpObs {
    uint32_t stat;
    int64_t dop256;   // Doppler x 256 (28 bits signed)
    uint64_t pr128;   // pseudorange x 128 (36 bits)
    int32_t adr256;   // ADR x 256
    int prn;
    uint32_t lock32;  // lock time x 32 (21 bits)
    int cn0;          // dB-Hz, 20-51
};

// The ADR field (x 256) of a RANGECMP observation whose true ADR (cycles, a
// multiple of 1/256) belongs to pseudorange pr at frequency freq with the
// offset ADR + range (cycles): the field keeps the ADR's low 2^23 cycles.
// *truth: the phase the decoder should give (-ADR).
int32_t cmp_adr256(double freq, double pr, double offset, double* truth)
{
    double adr = std::round((-(freq * pr / CLIGHT) + offset) * 256.0) / 256.0;
    double wrapped = adr - 8388608.0 * std::round(adr / 8388608.0);
    *truth = -adr;
    return static_cast<int32_t>(std::llround(wrapped * 256.0));
}

Bytes rangecmp_msg(const std::vector<CmpObs>& obs)
{
    Bytes m(4 + 24 * obs.size(), 0);
    le_set_u4(&m[0], static_cast<uint32_t>(obs.size()));
    for (size_t i = 0; i < obs.size(); i++) {
        uint8_t* p = &m[4 + 24 * i];
        const CmpObs& o = obs[i];
        le_set_u4(p, o.stat);
        le_set_u4(p + 4, (static_cast<uint32_t>(o.dop256) & 0x0FFFFFFFu) |
                             static_cast<uint32_t>((o.pr128 & 0xF) << 28));
        p[8] = static_cast<uint8_t>(o.pr128 >> 4);
        p[9] = static_cast<uint8_t>(o.pr128 >> 12);
        p[10] = static_cast<uint8_t>(o.pr128 >> 20);
        p[11] = static_cast<uint8_t>(o.pr128 >> 28);
        le_set_u4(p + 12, static_cast<uint32_t>(o.adr256));
        p[16] = 0x21;
        p[17] = static_cast<uint8_t>(o.prn);
        le_set_u4(p + 18, (o.lock32 & 0x1FFFFF) | (static_cast<uint32_t>(o.cn0 - 20) << 21));
    }
    return m;
}

// The status of one log; an observation log's epoch, held until a log of
// another time, is handed over by an empty RANGE log 1 ms later.
int decode_one(rawctr* raw, int id, const Bytes& msg, const Head& h = Head{})
{
    std::vector<int> st = feed(raw, oem4_frame(id, msg, h));
    int s = st.empty() ? 0 : st.back();
    if (s != 0 || (id != ID_OEM4_RANGE && id != ID_OEM4_RANGECMP) || raw->obuf.data.empty()) {
        return s;
    }
    Head next = h;
    next.ms += 1;
    st = feed(raw, oem4_frame(ID_OEM4_RANGE, Bytes(4, 0), next));
    return st.empty() ? 0 : st.back();
}

} // namespace

// ---- framing ---------------------------------------------------------------

TEST(Oem4Framing, ValidFrameByteAndFileInput)
{
    RangeObs o{5, 0, 21000000.125, -110000000.5, 1234.5f, 45.25f, 100.0f, trkstat(0, 0)};
    Bytes f = oem4_frame(ID_OEM4_RANGE, range_msg({o}));
    for (int file = 0; file < 2; file++) {
        auto raw = make_raw();
        std::vector<int> st = file ? feedf(raw.get(), f) : feed(raw.get(), f);
        if (file) {
            ASSERT_EQ(st, (std::vector<int>{0, 1, -2}));  // held, handed over at the end
        } else {
            ASSERT_TRUE(st.empty());  // held
            ASSERT_EQ(raw_holdflush(raw.get()), 1);
        }
        EXPECT_EQ(timediff(raw->time, gpst2time(1761, 317655.0)), 0.0);
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_EQ(raw->obs.data[0].pr[0], 21000000.125);
        EXPECT_EQ(raw->obs.data[0].cp[0], 110000000.5);
    }
}

TEST(Oem4Framing, FlippedByteOrCrcBitIsRejected)
{
    RangeObs o{5, 0, 21000000.125, -110000000.5, 1234.5f, 45.25f, 100.0f, trkstat(0, 0)};
    const Bytes good = oem4_frame(ID_OEM4_RANGE, range_msg({o}));
    const size_t n = good.size() - 4;
    // every byte after the header's length field, and every CRC bit
    std::vector<std::pair<size_t, uint8_t>> flips;
    for (size_t i = 3; i < n; i++) {
        if (i != 8 && i != 9) flips.push_back({i, 0x01});  // not the length field
    }
    for (int b = 0; b < 32; b++) flips.push_back({n + b / 8, static_cast<uint8_t>(1u << (b % 8))});
    for (auto [pos, mask] : flips) {
        Bytes bad = good;
        bad[pos] ^= mask;
        auto raw = make_raw();
        EXPECT_EQ(feed(raw.get(), bad), std::vector<int>{-1}) << pos;
        auto rawf = make_raw();
        EXPECT_EQ(feedf(rawf.get(), bad), (std::vector<int>{-1, -2})) << pos;
        EXPECT_TRUE(rawf->obs.data.empty());
    }
}

TEST(Oem4Framing, ByteAfterRejectedFrameStartsNewSearch)
{
    RangeObs o{5, 0, 21000000.125, -110000000.5, 1234.5f, 45.25f, 100.0f, trkstat(0, 0)};
    Bytes bad = oem4_frame(ID_OEM4_RANGE, range_msg({o}));
    bad[40] ^= 0xFF;
    Head h2;
    h2.ms += 1000;
    Bytes good = oem4_frame(ID_OEM4_RANGE, range_msg({o}), h2);
    // an oversized length is rejected at its 10th byte; the next byte searches
    Bytes huge = {0xAA, 0x44, 0x12, 28, 43, 0, 0, 0, 0xE1, 0x3F};  // n = 16353
    for (const Bytes& first : {bad, huge}) {
        Bytes s = cat({first, good});
        auto raw = make_raw();
        EXPECT_EQ(feed(raw.get(), s), (std::vector<int>{-1}));
        EXPECT_EQ(timediff(raw->time, gpst2time(1761, 317656.0)), 0.0);
        auto rawf = make_raw();
        EXPECT_EQ(feedf(rawf.get(), s), (std::vector<int>{-1, 0, 1, -2}));
        EXPECT_EQ(timediff(rawf->time, gpst2time(1761, 317656.0)), 0.0);
    }
}

TEST(Oem4Framing, MaximalLengthAcceptedOneMoreRejected)
{
    Bytes big(OEM4_MAXMSG, 0x5A);
    Bytes f = oem4_frame(9999, big);  // an identifier nobody decodes
    ASSERT_EQ(f.size(), static_cast<size_t>(MAXRAWLEN));
    auto raw = make_raw();
    EXPECT_TRUE(feed(raw.get(), f).empty());  // status 0: decoded, not handled
    EXPECT_EQ(timediff(raw->time, gpst2time(1761, 317655.0)), 0.0);
    auto rawf = make_raw();
    EXPECT_EQ(feedf(rawf.get(), f), (std::vector<int>{0, -2}));
    EXPECT_EQ(timediff(rawf->time, gpst2time(1761, 317655.0)), 0.0);

    Bytes over(OEM4_MAXMSG + 1, 0x5A);
    Bytes g = oem4_frame(9999, over);
    auto raw2 = make_raw();
    std::vector<int> st = feed(raw2.get(), g);
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.front(), -1);
    EXPECT_EQ(raw2->time.time, 0);
    auto raw2f = make_raw();
    EXPECT_EQ(feedf(raw2f.get(), g).front(), -1);
}

TEST(Oem4Framing, ShortFileAndSearchLimit)
{
    RangeObs o{5, 0, 21000000.125, -110000000.5, 1234.5f, 45.25f, 100.0f, trkstat(0, 0)};
    Bytes f = oem4_frame(ID_OEM4_RANGE, range_msg({o}));
    for (size_t cut : {size_t(5), size_t(20), f.size() - 1}) {
        auto raw = make_raw();
        EXPECT_EQ(feedf(raw.get(), Bytes(f.begin(), f.begin() + cut)), std::vector<int>{-2}) << cut;
    }
    Bytes junk(5000, 0x20);
    auto raw = make_raw();
    EXPECT_EQ(feedf(raw.get(), cat({junk, f})), (std::vector<int>{0, 0, 1, -2}));
}

TEST(Oem4Header, TimeStatusAndFormat)
{
    RangeObs o{5, 0, 21000000.125, -110000000.5, 1234.5f, 45.25f, 100.0f, trkstat(0, 0)};
    Bytes msg = range_msg({o});
    auto raw = make_raw();
    Head unknown;
    unknown.tstat = 20;
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, msg, unknown), 0);
    Head week0;
    week0.week = 0;
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, msg, week0), 0);
    EXPECT_EQ(raw->time.time, 0);
    EXPECT_TRUE(raw->obs.data.empty());

    Head ascii;
    ascii.msgtype = 1;
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, msg, ascii), 0);
    EXPECT_EQ(timediff(raw->time, gpst2time(1761, 317655.0)), 0.0);
    EXPECT_TRUE(raw->obs.data.empty());

    raw->outtype = 1;
    EXPECT_TRUE(feed(raw.get(), oem4_frame(ID_OEM4_RANGE, msg)).empty());  // held
    EXPECT_STREQ(raw->msgtype, "OEM4   43 (  76): 2013/10/09 16:14:15.00 nobs=1");
}

// The header week is the full GPS week: a log of 2005 (week 1335) keeps its
// date however many weeks later it is converted.
TEST(Oem4Header, OldLogKeepsItsFullWeek)
{
    RangeObs o{5, 0, 21000000.125, -110000000.5, 1234.5f, 45.25f, 100.0f, trkstat(0, 0)};
    auto raw = make_raw();
    Head old;
    old.week = 1335;
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, range_msg({o}), old), 1);
    EXPECT_EQ(timediff(raw->time, gpst2time(1335, 317655.0)), 0.0);
    ASSERT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(1335, 317655.0)), 0.0);
}

// ---- RANGE -----------------------------------------------------------------

TEST(Oem4Range, ValuesFlagsAndCodes)
{
    auto raw = make_raw();
    std::vector<RangeObs> obs = {
        // GPS 7 L1 C/A, half cycle added
        {7, 0, 22000000.25, -115000000.75, -1500.25f, 48.5f, 300.0f, trkstat(0, 0, 1, 1, 1, 1)},
        // GPS 7 L2 P(Y) semi-codeless, parity unknown
        {7, 0, 22000003.5, -89600000.5, -1169.0f, 40.0f, 290.0f, trkstat(0, 9, 1, 1, 0)},
        // GPS 9 L1 without phase lock, GPS 11 without code lock
        {9, 0, 23000000.0, -120000000.0, 10.0f, 30.0f, 5.0f, trkstat(0, 0, 0, 1, 1)},
        {11, 0, 24000000.0, -125000000.0, 20.0f, 31.0f, 6.0f, trkstat(0, 0, 1, 0, 1)},
        // GPS 12 L2C (2S) and L5
        {12, 0, 21000000.0, -85000000.0, 5.0f, 44.0f, 10.0f, trkstat(0, 17)},
        {12, 0, 21000001.0, -82000000.0, 5.0f, 50.0f, 10.0f, trkstat(0, 14)},
        // SBAS PRN 185 L1 C/A: QZSS L1S of PRN 195
        {185, 0, 37000000.0, -190000000.0, 1.0f, 42.0f, 50.0f, trkstat(2, 0)},
        // GLONASS slot 5, channel -4 (field 3); one without parity: skipped
        {5 + 37, 3, 20000000.0, -107000000.0, 100.0f, 47.0f, 80.0f, trkstat(1, 0)},
        {6 + 37, 10, 20000000.0, -107000000.0, 100.0f, 47.0f, 80.0f, trkstat(1, 0, 1, 1, 0)},
        // slot 7 with a channel field beyond -7 to +6 (0 to 13)
        {7 + 37, 40, 20000000.0, -107000000.0, 100.0f, 47.0f, 80.0f, trkstat(1, 0)},
        // unknown system 7, and a GPS signal type without code: skipped
        {13, 0, 1.0, 1.0, 1.0f, 1.0f, 1.0f, trkstat(7, 0)},
        {14, 0, 1.0, 1.0, 1.0f, 1.0f, 1.0f, trkstat(0, 3)},
    };
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, range_msg(obs)), 1);

    const obsrec* g7 = find(raw.get(), satno(SYS_GPS, 7));
    ASSERT_TRUE(g7);
    EXPECT_EQ(g7->code[0], CODE_L1C);
    EXPECT_EQ(g7->pr[0], 22000000.25);
    EXPECT_EQ(g7->cp[0], 115000000.75);
    EXPECT_EQ(g7->dop[0], -1500.25f);
    EXPECT_EQ(g7->snr[0], 48500);
    EXPECT_EQ(g7->lli[0], 0x40);
    EXPECT_EQ(g7->code[1], CODE_L2W);
    EXPECT_EQ(g7->lli[1], 0x02);
    EXPECT_EQ(g7->cp[1], 89600000.5);

    const obsrec* g9 = find(raw.get(), satno(SYS_GPS, 9));
    ASSERT_TRUE(g9);
    EXPECT_EQ(g9->cp[0], 0.0);
    EXPECT_EQ(g9->dop[0], 0.0f);
    EXPECT_EQ(g9->pr[0], 23000000.0);
    const obsrec* g11 = find(raw.get(), satno(SYS_GPS, 11));
    ASSERT_TRUE(g11);
    EXPECT_EQ(g11->pr[0], 0.0);
    EXPECT_EQ(g11->cp[0], 125000000.0);

    const obsrec* g12 = find(raw.get(), satno(SYS_GPS, 12));
    ASSERT_TRUE(g12);
    EXPECT_EQ(g12->code[5], CODE_L2S);  // extra slot without "-GL2S"
    EXPECT_EQ(g12->code[2], CODE_L5Q);

    const obsrec* j = find(raw.get(), satno(SYS_QZS, 195));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->code[5], CODE_L1Z);
    EXPECT_EQ(j->pr[5], 37000000.0);

    const obsrec* r5 = find(raw.get(), satno(SYS_GLO, 5));
    ASSERT_TRUE(r5);
    EXPECT_EQ(r5->code[0], CODE_L1C);
    EXPECT_EQ(raw->nav.glo_fcn[4], 4);  // channel -4 + 8
    EXPECT_EQ(find(raw.get(), satno(SYS_GLO, 6)), nullptr);
    EXPECT_EQ(raw->nav.glo_fcn[5], 0);
    EXPECT_EQ(raw->nav.glo_fcn[6], 0);  // kept as channel +33 before
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 13)), nullptr);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 14)), nullptr);
    EXPECT_EQ(raw->obs.data.size(), 7u);  // GPS 7, 9, 11, 12, QZSS 195, GLONASS 5 and 7
}

TEST(Oem4Range, GlonassBiasUsesChannelFrequency)
{
    auto raw = make_raw("-GLOBIAS=2.5");
    RangeObs o{5 + 37, 3, 20000000.0, -107000000.0, 100.0f, 47.0f, 80.0f, trkstat(1, 0)};
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, range_msg({o})), 1);
    double f = 1602.0e6 + 0.5625e6 * -4;
    EXPECT_NEAR(raw->obs.data[0].cp[0], 107000000.0 + f * 2.5 / CLIGHT, 1e-6);

    // a bias that is no finite number is no bias (it made the phases NaN)
    for (const char* opt : {"-GLOBIAS=inf", "-GLOBIAS=nan", "-GLOBIAS="}) {
        auto r2 = make_raw(opt);
        ASSERT_EQ(decode_one(r2.get(), ID_OEM4_RANGE, range_msg({o})), 1) << opt;
        EXPECT_DOUBLE_EQ(r2->obs.data[0].cp[0], 107000000.0) << opt;
    }
}

TEST(Oem4Range, SignalSelectionOptions)
{
    struct Case {
        const char* opt;
        int sys, sig;
        int slot;  // -1 dropped
    };
    const Case cases[] = {
        {"", 0, 17, 5},       {"-GL2S", 0, 17, 1},  {"-GL2S", 0, 9, -1},
        {"-GL2S", 0, 5, -1},  {"", 0, 5, 6},        {"-GL2P", 0, 5, 1},
        {"-GL2P", 0, 9, -1},  {"", 0, 16, 4},       {"-GL1L", 0, 16, 0},
        {"-GL1L", 0, 0, -1},  {"-GL1L", 0, 9, 1},   {"-GL2S -GL2P", 0, 5, -1},
        {"", 1, 1, 4},        {"-RL2C", 1, 1, 1},   {"-RL2C", 1, 5, -1},
        {"", 3, 6, 4},        {"-EL6B", 3, 6, 3},   {"-EL6B", 3, 7, -1},
        {"", 3, 20, -1},      {"", 3, 17, 1},       {"", 5, 16, 4},
        {"-JL1L", 5, 16, 0},  {"-JL1L", 5, 0, -1},  {"", 4, 7, 4},
        {"", 4, 11, 5},       {"", 4, 2, 6},        {"-CL6I", 4, 2, 6},
        {"", 4, 0, 0},        {"", 4, 9, 2},        {"", 6, 0, 0},
    };
    for (const Case& c : cases) {
        auto raw = make_raw(c.opt);
        int prn = c.sys == 1 ? 5 + 37 : c.sys == 5 ? 195 : 10;
        RangeObs o{prn, 7, 21000000.0, -1e8, 1.0f, 45.0f, 10.0f, trkstat(c.sys, c.sig)};
        // a dropped signal leaves nothing to hand over
        ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, range_msg({o})), c.slot < 0 ? 0 : 1);
        SCOPED_TRACE(std::string(c.opt) + " sys " + std::to_string(c.sys) + " sig " +
                     std::to_string(c.sig));
        if (c.slot < 0) {
            EXPECT_TRUE(raw->obs.data.empty());
            continue;
        }
        ASSERT_EQ(raw->obs.data.size(), 1u);
        for (int s = 0; s < NSLOT; s++) {
            EXPECT_EQ(raw->obs.data[0].pr[s] != 0.0, s == c.slot) << s;
        }
    }
}

TEST(Oem4Range, LockTimeSlipsAndEpochs)
{
    auto raw = make_raw();
    auto log = [&](uint32_t ms, float lock) {
        Head h;
        h.ms = ms;
        RangeObs o{7, 0, 22000000.0, -1.15e8, 1.0f, 45.0f, lock, trkstat(0, 0)};
        EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, range_msg({o}), h), 1);
        EXPECT_EQ(raw->obs.data.size(), 1u);  // each log its own epoch
        return raw->obs.data[0].lli[0] & 1;
    };
    EXPECT_EQ(log(317655000, 10.0f), 0);  // first observation
    EXPECT_EQ(log(317656000, 11.0f), 0);
    EXPECT_EQ(log(317657000, 11.5f), 1);  // lock grew by 0.5 in 1 s
    EXPECT_EQ(log(317658000, 12.5f), 0);
    EXPECT_EQ(log(317660000, 0.2f), 1);   // restarted
}

// A log with no observations (nothing tracked) of another time hands over
// the epoch held and holds none itself, so the epoch before is never handed
// over again; one of the same time leaves the held epoch as it is.
TEST(Oem4Range, EmptyLogOfAnotherTimeHandsOverNoEpoch)
{
    RangeObs o{7, 0, 22000000.0, -1.15e8, 1.0f, 45.0f, 10.0f, trkstat(0, 0)};
    for (int id : {ID_OEM4_RANGE, ID_OEM4_RANGECMP}) {
        auto raw = make_raw();
        Bytes full = id == ID_OEM4_RANGE ? range_msg({o}) : Bytes(4 + 24, 0);
        if (id == ID_OEM4_RANGECMP) {
            le_set_u4(&full[0], 1);
            le_set_u4(&full[4], trkstat(0, 0));
            full[4 + 17] = 7;
        }
        Head h;
        EXPECT_TRUE(feed(raw.get(), oem4_frame(id, full, h)).empty()) << id;  // held
        EXPECT_TRUE(feed(raw.get(), oem4_frame(id, Bytes(4, 0), h)).empty()) << id;  // same time
        h.ms += 1000;
        EXPECT_EQ(feed(raw.get(), oem4_frame(id, Bytes(4, 0), h)), std::vector<int>{1}) << id;
        EXPECT_EQ(raw->obs.data.size(), 1u) << id;
        EXPECT_EQ(timediff(raw->time, gpst2time(1761, 317655.0)), 0.0) << id;
        h.ms += 1000;
        EXPECT_TRUE(feed(raw.get(), oem4_frame(id, Bytes(4, 0), h)).empty()) << id;
        EXPECT_EQ(raw_holdflush(raw.get()), -2) << id;
    }
}

// RANGE and RANGECMP logs of one time (both logged) make one epoch, handed
// over once a log of a later time comes or the file ends: a signal in both
// takes the later log's values, a signal in one keeps its own; the last
// epoch of the file is neither lost nor split. Before, each log was an
// epoch: two epochs of one time, the first without G09.
TEST(Oem4Range, LogsOfOneTimeMakeOneEpoch)
{
    RangeObs r7{7, 0, 22000000.25, -115000000.75, -1500.25f, 48.5f, 300.0f, trkstat(0, 0)};
    CmpObs c7{trkstat(0, 0), 0, 2816000032ull, 1000, 7, 9600, 45};  // 22000000.25 m
    CmpObs c9{trkstat(0, 0), 0, 2944000000ull, 1000, 9, 9600, 45};             // 23000000 m
    Head h1, h2;
    h2.ms += 1000;
    const Bytes log = cat({oem4_frame(ID_OEM4_RANGE, range_msg({r7}), h1),
                           oem4_frame(ID_OEM4_RANGECMP, rangecmp_msg({c7, c9}), h1),
                           oem4_frame(ID_OEM4_RANGECMP, rangecmp_msg({c9}), h2),
                           oem4_frame(ID_OEM4_RANGE, range_msg({r7}), h2)});
    auto raw = make_raw();
    std::vector<std::vector<int>> epochs;  // PRNs of each epoch handed over
    std::vector<double> times;
    TmpFile f(log);
    for (int st; (st = input_oem4f(raw.get(), f.fp)) != -2;) {
        ASSERT_GE(st, 0);
        if (st != 1) continue;
        epochs.push_back(rcvtest::epoch_prns(raw->obs));
        times.push_back(time2gpst(raw->time, nullptr));
        if (epochs.size() == 1) {
            const obsrec* g7 = find(raw.get(), satno(SYS_GPS, 7));
            ASSERT_NE(g7, nullptr);
            EXPECT_EQ(g7->pr[0], 22000000.25);                      // 2816000032 / 128
            EXPECT_EQ(g7->snr[0], raw_snr(45.0));                   // RANGECMP's C/N0
        } else {
            const obsrec* g7 = find(raw.get(), satno(SYS_GPS, 7));
            ASSERT_NE(g7, nullptr);
            EXPECT_EQ(g7->snr[0], raw_snr(48.5f));  // RANGE's
        }
    }
    EXPECT_EQ(epochs, (std::vector<std::vector<int>>{{7, 9}, {9, 7}}));
    EXPECT_EQ(times, (std::vector<double>{317655.0, 317656.0}));
}

// A slip seen by one log of an epoch is not undone by another log of the
// same time: the lock time restarted between 317655 and 317656 (10 s, then
// 0.5 s), RANGE and RANGECMP both logged. The second log of the time finds
// the lock time it stored itself (no time passed, no slip) and, taking the
// slot, wrote loss-of-lock 0 over the first one's slip.
TEST(Oem4Range, SlipInOneLogOfTheEpochKept)
{
    for (bool cmpfirst : {false, true}) {
        SCOPED_TRACE(cmpfirst);
        Head h0, h1, h2;
        h1.ms += 1000;
        h2.ms += 2000;
        auto range = [](float lock, const Head& h) {
            RangeObs r{7, 0, 22000000.25, -115000000.75, -1500.25f, 48.5f, lock, trkstat(0, 0)};
            return oem4_frame(ID_OEM4_RANGE, range_msg({r}), h);
        };
        auto cmp = [](uint32_t lock32, const Head& h) {
            CmpObs c{trkstat(0, 0), 0, 2816000032ull, 1000, 7, lock32, 45};
            return oem4_frame(ID_OEM4_RANGECMP, rangecmp_msg({c}), h);
        };
        const Bytes t1 = cmpfirst ? cat({cmp(16, h1), range(0.5f, h1)})
                                  : cat({range(0.5f, h1), cmp(16, h1)});
        const Bytes log = cat({range(10.0f, h0), cmp(320, h0), t1, range(1.5f, h2), cmp(48, h2)});
        auto raw = make_raw();
        std::vector<int> slips;  // loss-of-lock bit 0 of G07 L1 in each epoch
        TmpFile f(log);
        for (int st; (st = input_oem4f(raw.get(), f.fp)) != -2;) {
            ASSERT_GE(st, 0);
            if (st != 1) continue;
            const obsrec* g7 = find(raw.get(), satno(SYS_GPS, 7));
            ASSERT_NE(g7, nullptr);
            slips.push_back(g7->lli[0] & 1);
        }
        EXPECT_EQ(slips, (std::vector<int>{0, 1, 0}));
    }
}

TEST(Oem4Range, NinetySeventhSatelliteDropped)
{
    std::vector<RangeObs> obs;
    for (int p = 1; p <= 32; p++) obs.push_back({p, 0, 2e7, -1e8, 1.0f, 45.0f, 9.0f, trkstat(0, 0)});
    for (int s = 1; s <= 27; s++) obs.push_back({s + 37, 7, 2e7, -1e8, 1.0f, 45.0f, 9.0f, trkstat(1, 0)});
    for (int p = 1; p <= 36; p++) obs.push_back({p, 0, 2e7, -1e8, 1.0f, 45.0f, 9.0f, trkstat(3, 2)});
    for (int p = 1; p <= 2; p++) obs.push_back({p, 0, 2e7, -1e8, 1.0f, 45.0f, 9.0f, trkstat(4, 0)});
    ASSERT_EQ(obs.size(), 97u);
    auto raw = make_raw();
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, range_msg(obs)), 1);
    EXPECT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(find(raw.get(), satno(SYS_BDS, 2)), nullptr);
    EXPECT_NE(find(raw.get(), satno(SYS_BDS, 1)), nullptr);
}

TEST(Oem4Range, CountsAgainstLengthWithoutOverflow)
{
    RangeObs o{7, 0, 22000000.0, -1.15e8, 1.0f, 45.0f, 10.0f, trkstat(0, 0)};
    struct Case {
        int nbody;       // observations present
        uint32_t count;  // count field
        int status;
    };
    const Case cases[] = {
        {2, 2, 1},
        {2, 1, 1},           // a longer message is accepted
        {2, 3, -1},          // one more than fits
        {1, 97612894, -1},   // 44 x count wraps to 40 in 32 bits
        {1, 0x80000000u, -1},
        {1, 0xFFFFFFFFu, -1},
        {0, 0, 0},           // nothing to hand over
    };
    for (const Case& c : cases) {
        auto raw = make_raw();
        Bytes m = range_msg(std::vector<RangeObs>(c.nbody, o));
        le_set_u4(&m[0], c.count);
        EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RANGE, m), c.status) << c.count;
        auto rawc = make_raw();
        Bytes mc(4 + 24 * c.nbody, 0);
        le_set_u4(&mc[0], c.count);
        // (zero observations name no satellite: nothing to hand over)
        EXPECT_EQ(std::min(decode_one(rawc.get(), ID_OEM4_RANGECMP, mc), 0), std::min(c.status, 0))
            << c.count;
    }
    // shorter than the count field itself: never the bytes of an earlier log
    for (int id : {ID_OEM4_RANGE, ID_OEM4_RANGECMP}) {
        auto raw = make_raw();
        ASSERT_EQ(decode_one(raw.get(), id, range_msg({o, o})), 1);
        for (int n = 0; n < 4; n++) EXPECT_EQ(decode_one(raw.get(), id, Bytes(n, 0)), -1) << n;
    }
}

// ---- RANGECMP --------------------------------------------------------------

TEST(Oem4Rangecmp, FieldsRolloverAndLongRanges)
{
    const double f1 = FREQ1, f2 = FREQ2;
    // true ADR (cycles, multiple of 1/256) and the pseudorange it belongs to
    struct Case {
        int prn;
        int sig;
        double freq;
        uint64_t pr128;
        double offset;  // ADR + range in cycles (clock, ionosphere)
    };
    const Case cases[] = {
        {3, 0, f1, 2750877550ull, 1234.5},                   // 21491230.859 m
        {4, 9, f2, 2750877950ull, -6000.25},
        {5, 0, f1, 4864000064ull, 20.0},                     // 38000000.5 m: 36 bits
        {6, 0, f1, 68719476735ull, -3.75},                   // largest 36-bit range
        {8, 0, f1, 8388608ull * 25, 0.0},
    };
    auto raw = make_raw();
    std::vector<CmpObs> obs;
    std::vector<double> truth;
    for (const Case& c : cases) {
        double t;
        int32_t adr256 = cmp_adr256(c.freq, c.pr128 / 128.0, c.offset, &t);
        truth.push_back(t);
        obs.push_back({trkstat(0, c.sig), -12345, c.pr128, adr256, c.prn, 3200, 47});
    }
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RANGECMP, rangecmp_msg(obs)), 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const obsrec* r = find(raw.get(), satno(SYS_GPS, cases[i].prn));
        ASSERT_TRUE(r);
        int slot = cases[i].sig == 9 ? 1 : 0;
        EXPECT_EQ(r->pr[slot], cases[i].pr128 / 128.0);
        EXPECT_EQ(r->cp[slot], truth[i]);
        EXPECT_EQ(r->dop[slot], static_cast<float>(-12345 / 256.0));
        EXPECT_EQ(r->snr[slot], 47000);
        EXPECT_EQ(raw->lockt[cases[i].prn - 1][slot], 100.0);
    }
}

TEST(Oem4Rangecmp, SaturatedLockTimeNeverSlipsUnknownGlonassChannel)
{
    auto raw = make_raw();
    auto log = [&](uint32_t ms, uint32_t lock32) {
        Head h;
        h.ms = ms;
        CmpObs o{trkstat(0, 0), 0, 2750877550ull, 1000, 7, lock32, 45};
        CmpObs g{trkstat(1, 0), 0, 2750877550ull, 1000, 9 + 37, lock32, 45};
        EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RANGECMP, rangecmp_msg({o, g}), h), 1);
        return raw->obs.data[0].lli[0] & 1;
    };
    EXPECT_EQ(log(317655000, 0x1FFFFF), 0);  // 65535.96875 s
    EXPECT_EQ(log(317665000, 0x1FFFFF), 0);
    EXPECT_EQ(log(317675000, 0x1FFFF0), 1);  // below saturation: the rule applies
    // GLONASS without a known channel: no frequency, phase 1e-9
    const obsrec* r = find(raw.get(), satno(SYS_GLO, 9));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cp[0], 1e-9);
}

// GLONASS phases with a known channel, from the slot's ephemeris record or
// from the channel table (both bands), go through the ADR rollover as GPS
// phases do (an unknown channel would give 1e-9).
TEST(Oem4Rangecmp, GlonassChannelFromEphemerisOrTable)
{
    struct Case {
        int slot, sig, chan;
        double freq;
    };
    const Case cases[] = {
        {9, 0, -2, FREQ1_GLO + DFRQ1_GLO * -2},  // channel table
        {9, 5, -2, FREQ2_GLO + DFRQ2_GLO * -2},
        {10, 0, 3, FREQ1_GLO + DFRQ1_GLO * 3},   // ephemeris record
        {10, 5, 3, FREQ2_GLO + DFRQ2_GLO * 3},
    };
    auto raw = make_raw();
    raw->nav.glo_fcn[9 - 1] = 8 - 2;
    raw->nav.geph[10 - 1].sat = satno(SYS_GLO, 10);
    raw->nav.geph[10 - 1].frq = 3;
    std::vector<CmpObs> obs;
    std::vector<double> truth;
    for (const Case& c : cases) {
        uint64_t pr128 = 2750877550ull + 1000ull * c.sig;
        double t;
        int32_t adr256 = cmp_adr256(c.freq, pr128 / 128.0, 77.25, &t);
        truth.push_back(t);
        obs.push_back({trkstat(1, c.sig), 0, pr128, adr256, c.slot + 37, 3200, 47});
    }
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RANGECMP, rangecmp_msg(obs)), 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const obsrec* r = find(raw.get(), satno(SYS_GLO, cases[i].slot));
        ASSERT_TRUE(r);
        int slot = cases[i].sig == 5 ? 1 : 0;
        EXPECT_NEAR(r->cp[slot], truth[i], 1e-6);
    }
}

// ---- set H: the GAVLab logs against their ASCII renderings -----------------

namespace {

// One observation line group of an ASCII RANGEA log.
struct AscObs {
    int prn, gfrq;
    std::string pr, adr, dop, cn0, lock;
    uint32_t stat;
};
struct AscEpoch {
    int week;
    double tow;
    std::vector<AscObs> obs;
};

std::vector<std::string> split(const std::string& s, char c)
{
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(s);
    while (std::getline(in, f, c)) out.push_back(f);
    return out;
}

// Half a unit of the last digit printed in a number such as "-12.3450" or
// "2.656042496e+07".
double printed_tol(const std::string& s)
{
    size_t e = s.find_first_of("eE");
    std::string mant = s.substr(0, e);
    size_t dot = mant.find('.');
    int dec = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
    int ex = e == std::string::npos ? 0 : std::stoi(s.substr(e + 1));
    return 0.5 * std::pow(10.0, ex - dec);
}

// Lines of a gzipped ASCII log whose name starts with head (e.g. "#RANGEA").
std::vector<std::string> ascii_lines(const std::string& gz, const std::string& head)
{
    char unc[MAXPATH];
    std::vector<std::string> lines;
    if (rtk_uncompress(gz.c_str(), unc) != 1) {
        ADD_FAILURE() << "cannot unpack " << gz;
        return lines;
    }
    std::ifstream in(unc);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, head.size(), head) == 0) lines.push_back(line);
    }
    rtk_uncompress_remove(unc);
    return lines;
}

// Header and body of a "#NAMEA,...;body*crc" line.
void ascii_parts(const std::string& line, std::vector<std::string>* hdr,
                 std::vector<std::string>* body)
{
    size_t semi = line.find(';'), star = line.rfind('*');
    *hdr = split(line.substr(1, semi - 1), ',');
    *body = split(line.substr(semi + 1, star - semi - 1), ',');
}

std::vector<AscEpoch> ascii_ranges(const std::string& gz)
{
    std::vector<AscEpoch> eps;
    for (const std::string& line : ascii_lines(gz, "#RANGEA")) {
        std::vector<std::string> h, b;
        ascii_parts(line, &h, &b);
        AscEpoch e{std::stoi(h[5]), std::stod(h[6]), {}};
        int n = std::stoi(b[0]);
        EXPECT_EQ(b.size(), 1u + 10u * n);
        for (int i = 0; i < n; i++) {
            const std::string* f = &b[1 + 10 * i];
            e.obs.push_back({std::stoi(f[0]), std::stoi(f[1]), f[2], f[4], f[6], f[7], f[8],
                             static_cast<uint32_t>(std::stoul(f[9], nullptr, 16))});
        }
        eps.push_back(e);
    }
    return eps;
}

// Expected code and slot of the signals of these GPS/GLONASS receivers
// (signal types of the published table, slots without options).
bool expected_signal(int sys, int sig, uint8_t* code, int* slot)
{
    struct Row {
        int sys, sig;
        uint8_t code;
        int slot;
    };
    static const Row rows[] = {{0, 0, CODE_L1C, 0}, {0, 9, CODE_L2W, 1}, {0, 5, CODE_L2P, 6},
                               {0, 17, CODE_L2S, 5}, {0, 14, CODE_L5Q, 2}, {1, 0, CODE_L1C, 0},
                               {1, 5, CODE_L2P, 1},  {1, 1, CODE_L2C, 4}};
    for (const Row& r : rows) {
        if (r.sys == sys && r.sig == sig) {
            *code = r.code;
            *slot = r.slot;
            return true;
        }
    }
    return false;
}

struct SlipState {
    gnsstime t;
    double lock;
};

// The decoder's lock times of every satellite and slot. An epoch is handed
// over by the next log, which has already updated them: a test takes those
// from before that call.
std::vector<double> lock_times(const rawctr* raw)
{
    return std::vector<double>(&raw->lockt[0][0], &raw->lockt[0][0] + MAXSAT * NSLOT);
}

// Decodes every observation log of a binary file and compares each epoch
// with the ASCII epoch of the same time; returns the number compared.
int compare_ranges(const std::string& bin, const std::vector<AscEpoch>& asc, bool cmp,
                   int* binepochs)
{
    std::map<std::pair<int, long>, const AscEpoch*> bytime;
    for (const auto& e : asc) bytime[{e.week, std::lround(e.tow * 1000)}] = &e;
    std::map<std::pair<int, int>, SlipState> prev;

    auto raw = make_raw();
    // RANGECMP carries no GLONASS channel: take it from the rendering
    if (cmp) {
        for (const auto& e : asc) {
            for (const auto& o : e.obs) {
                if (((o.stat >> 16) & 7) == 1) raw->nav.glo_fcn[o.prn - 38] = o.gfrq + 1;
            }
        }
    }
    FILE* fp = std::fopen(bin.c_str(), "rb");
    EXPECT_TRUE(fp);
    if (!fp) return 0;
    int compared = 0;
    *binepochs = 0;
    std::vector<double> locks = lock_times(raw.get()), epochlocks;
    for (int st; (st = input_oem4f(raw.get(), fp)) != -2;) {
        epochlocks = lock_times(raw.get());
        std::swap(locks, epochlocks);  // epochlocks: before this call
        if (st != 1) continue;
        ++*binepochs;
        int week;
        double tow = time2gpst(raw->time, &week);
        auto it = bytime.find({week, std::lround(tow * 1000)});
        if (it == bytime.end()) {
            ADD_FAILURE() << "epoch without ASCII record: " << week << " " << tow;
            continue;
        }
        const AscEpoch& e = *it->second;
        compared++;
        std::set<std::pair<int, int>> seen;
        for (const AscObs& o : e.obs) {
            int sys = (o.stat >> 16) & 7, sig = (o.stat >> 21) & 0x1F;
            int parity = (o.stat >> 11) & 1;
            int sat = sys == 1 ? satno(SYS_GLO, o.prn - 37) : satno(SYS_GPS, o.prn);
            uint8_t code;
            int slot;
            SCOPED_TRACE(testing::Message() << tow << " prn " << o.prn << " sig " << sig);
            if (!expected_signal(sys, sig, &code, &slot)) {
                ADD_FAILURE() << "signal not expected";
                continue;
            }
            const obsrec* r = find(raw.get(), sat);
            if (sys == 1 && !parity) {
                EXPECT_TRUE(!r || r->code[slot] == 0);
                continue;
            }
            if (!r) {
                ADD_FAILURE() << "satellite missing";
                continue;
            }
            seen.insert({sat, slot});
            EXPECT_EQ(r->code[slot], code);
            double lock = std::stod(o.lock);
            bool clock = (o.stat >> 12) & 1, plock = (o.stat >> 10) & 1;
            if (clock) {
                EXPECT_NEAR(r->pr[slot], std::stod(o.pr), printed_tol(o.pr) + 1e-7);
            } else {
                EXPECT_EQ(r->pr[slot], 0.0);
            }
            if (plock) {
                EXPECT_NEAR(r->cp[slot], -std::stod(o.adr), printed_tol(o.adr) + 1e-7);
                EXPECT_NEAR(r->dop[slot], std::stod(o.dop), printed_tol(o.dop) + 1e-4);
            } else {
                EXPECT_EQ(r->cp[slot], 0.0);
            }
            EXPECT_NEAR(r->snr[slot] * 0.001, std::stod(o.cn0), printed_tol(o.cn0) + 5e-4);
            EXPECT_NEAR(epochlocks[(sat - 1) * NSLOT + slot], lock, printed_tol(o.lock) + 1e-4);
            // loss of lock: the lock time grew less than the time passed
            auto key = std::make_pair(sat, slot);
            int slip = 0;
            if (prev.count(key) && (!cmp || lock < 65535.968)) {
                slip = timediff(raw->time, prev[key].t) >= lock - prev[key].lock + 0.05;
            }
            prev[key] = {raw->time, lock};
            int lli = slip | (parity ? 0 : 2) | (((o.stat >> 28) & 1) ? 0x40 : 0);
            EXPECT_EQ(r->lli[slot], lli);
        }
        size_t filled = 0;
        for (const auto& r : raw->obs.data) {
            for (int s = 0; s < NSLOT; s++) filled += r.code[s] != 0;
        }
        EXPECT_EQ(filled, seen.size()) << tow;
    }
    std::fclose(fp);
    return compared;
}

} // namespace

TEST(Oem4SetH, RangeLogsEqualAsciiRanges)
{
    for (const char* rcv : {"test1_rcvr1", "test1_rcvr2"}) {
        SCOPED_TRACE(rcv);
        std::string bin = testutil::shared_data(std::string("raw/novatel/gavlab/") + rcv + ".gps");
        std::string asc = testutil::shared_data(std::string("raw/novatel/gavlab/") + rcv + ".ASC.gz");
        REQUIRE_SHARED(bin);
        REQUIRE_SHARED(asc);
        std::vector<AscEpoch> eps = ascii_ranges(asc);
        int nbin = 0;
        int n = compare_ranges(bin, eps, false, &nbin);
        EXPECT_EQ(n, static_cast<int>(eps.size()));  // every ASCII epoch met
        EXPECT_EQ(nbin, n);
        EXPECT_GT(n, 500);
    }
}

TEST(Oem4SetH, RangecmpLogEqualsDecompressedRanges)
{
    std::string bin = testutil::shared_data("raw/novatel/gavlab/test2_rcvr1.gps");
    std::string asc = testutil::shared_data("raw/novatel/gavlab/test2_rcvr1_decompressed.ASC.gz");
    REQUIRE_SHARED(bin);
    REQUIRE_SHARED(asc);
    std::vector<AscEpoch> eps = ascii_ranges(asc);
    int nbin = 0;
    int n = compare_ranges(bin, eps, true, &nbin);
    EXPECT_EQ(n, static_cast<int>(eps.size()));
    EXPECT_EQ(nbin, n);
    EXPECT_GT(n, 400);
}

TEST(Oem4SetH, RangecmpLogEqualsAsciiRecords)
{
    // rcvr2 has no decompressed rendering: its RANGECMPA records give the
    // raw fields, the phase is the ADR field continued by whole 2^23 cycles
    std::string bin = testutil::shared_data("raw/novatel/gavlab/test2_rcvr2.gps");
    std::string asc = testutil::shared_data("raw/novatel/gavlab/test2_rcvr2.ASC.gz");
    std::string ch = testutil::shared_data("raw/novatel/gavlab/test2_rcvr1_decompressed.ASC.gz");
    REQUIRE_SHARED(bin);
    REQUIRE_SHARED(asc);
    REQUIRE_SHARED(ch);
    std::map<std::pair<int, long>, std::vector<Bytes>> recs;
    for (const std::string& line : ascii_lines(asc, "#RANGECMPA")) {
        std::vector<std::string> h, b;
        ascii_parts(line, &h, &b);
        std::vector<Bytes> v;
        for (size_t i = 1; i < b.size(); i++) {
            Bytes r;
            for (size_t k = 0; k + 1 < b[i].size(); k += 2) {
                r.push_back(static_cast<uint8_t>(std::stoul(b[i].substr(k, 2), nullptr, 16)));
            }
            v.push_back(r);
        }
        EXPECT_EQ(v.size(), std::stoul(b[0]));
        recs[{std::stoi(h[5]), std::lround(std::stod(h[6]) * 1000)}] = v;
    }
    auto raw = make_raw();
    for (const auto& e : ascii_ranges(ch)) {
        for (const auto& o : e.obs) {
            if (((o.stat >> 16) & 7) == 1) raw->nav.glo_fcn[o.prn - 38] = o.gfrq + 1;
        }
    }
    FILE* fp = std::fopen(bin.c_str(), "rb");
    ASSERT_TRUE(fp);
    int compared = 0, phases = 0;
    std::vector<double> locks = lock_times(raw.get()), epochlocks;
    for (int st; (st = input_oem4f(raw.get(), fp)) != -2;) {
        epochlocks = lock_times(raw.get());
        std::swap(locks, epochlocks);  // epochlocks: before this call
        if (st != 1) continue;
        int week;
        double tow = time2gpst(raw->time, &week);
        auto it = recs.find({week, std::lround(tow * 1000)});
        ASSERT_NE(it, recs.end()) << tow;
        compared++;
        for (const Bytes& r : it->second) {
            ASSERT_EQ(r.size(), 24u);
            uint32_t stat = le_u4(&r[0]);
            int sys = (stat >> 16) & 7, sig = (stat >> 21) & 0x1F;
            int prn = r[17];
            int sat = sys == 1 ? satno(SYS_GLO, prn - 37) : satno(SYS_GPS, prn);
            uint8_t code;
            int slot;
            ASSERT_TRUE(expected_signal(sys, sig, &code, &slot));
            const obsrec* o = find(raw.get(), sat);
            if (sys == 1 && !((stat >> 11) & 1)) continue;
            ASSERT_TRUE(o) << tow << " " << prn;
            EXPECT_EQ(o->code[slot], code);
            // published bit layout: Doppler 28 bits at byte 4, range 36 bits
            // from bit 60, ADR at byte 12, lock 21 bits at byte 18, C/N0
            int64_t dop = le_u4(&r[4]) & 0x0FFFFFFF;
            if (dop & 0x08000000) dop -= 0x10000000;
            uint64_t pr = (le_u4(&r[4]) >> 28) | (static_cast<uint64_t>(le_u4(&r[8])) << 4);
            double adr = le_i4(&r[12]) / 256.0;
            if ((stat >> 12) & 1) {
                EXPECT_EQ(o->pr[slot], pr / 128.0);
            }
            if ((stat >> 10) & 1) {
                EXPECT_EQ(o->dop[slot], static_cast<float>(dop / 256.0));
                double k = (o->cp[slot] + adr) / 8388608.0;
                if (o->cp[slot] != 1e-9) {
                    EXPECT_EQ(k, std::round(k)) << tow << " " << prn;
                    phases++;
                }
            }
            EXPECT_EQ(epochlocks[(sat - 1) * NSLOT + slot], (le_u4(&r[18]) & 0x1FFFFF) / 32.0);
            EXPECT_EQ(o->snr[slot], ((le_u2(&r[20]) >> 5) & 0x1F) * 1000 + 20000);
        }
    }
    std::fclose(fp);
    EXPECT_EQ(compared, static_cast<int>(recs.size()));
    EXPECT_GT(phases, 5000);
}

TEST(Oem4SetH, GpsEphemeridesEqualAsciiOnes)
{
    for (const char* rcv : {"test1_rcvr1", "test1_rcvr2", "test2_rcvr1", "test2_rcvr2"}) {
        SCOPED_TRACE(rcv);
        std::string bin = testutil::shared_data(std::string("raw/novatel/gavlab/") + rcv + ".gps");
        std::string asc = testutil::shared_data(std::string("raw/novatel/gavlab/") + rcv + ".ASC.gz");
        REQUIRE_SHARED(bin);
        REQUIRE_SHARED(asc);
        std::vector<std::vector<std::string>> recs;
        for (const std::string& line : ascii_lines(asc, "#GPSEPHEMA")) {
            std::vector<std::string> h, b;
            ascii_parts(line, &h, &b);
            ASSERT_EQ(b.size(), 32u);
            recs.push_back(b);
        }
        auto raw = make_raw();
        FILE* fp = std::fopen(bin.c_str(), "rb");
        ASSERT_TRUE(fp);
        size_t k = 0;
        for (int st; (st = input_oem4f(raw.get(), fp)) != -2;) {
            if (st != 2) continue;
            ASSERT_LT(k, recs.size());
            const auto& b = recs[k++];
            const ephrec& e = raw->nav.eph[raw->ephsat - 1];
            auto near = [&](double v, int i) {
                EXPECT_NEAR(v, std::stod(b[i]), printed_tol(b[i]) * 1.0000001) << "field " << i;
            };
            EXPECT_EQ(e.sat, satno(SYS_GPS, std::stoi(b[0])));
            EXPECT_EQ(raw->ephsat, e.sat);
            EXPECT_EQ(raw->ephset, 0);
            EXPECT_EQ(e.svh, std::stoi(b[2]));
            EXPECT_EQ(e.iode, std::stoi(b[3]));
            EXPECT_EQ(e.week, std::stoi(b[5]));
            near(e.toes, 7);
            near(e.a, 8);
            near(e.deln, 9);
            near(e.m0, 10);
            near(e.e, 11);
            near(e.omg, 12);
            near(e.cuc, 13);
            near(e.cus, 14);
            near(e.crc, 15);
            near(e.crs, 16);
            near(e.cic, 17);
            near(e.cis, 18);
            near(e.i0, 19);
            near(e.idot, 20);
            near(e.omg0, 21);
            near(e.omgd, 22);
            EXPECT_EQ(e.iodc, std::stoi(b[23]));
            near(time2gpst(e.toc, nullptr), 24);
            near(e.tgd[0], 25);
            near(e.f0, 26);
            near(e.f1, 27);
            near(e.f2, 28);
            near(time2gpst(e.ttr, nullptr), 1);
            EXPECT_EQ(timediff(e.toe, gpst2time(std::stoi(b[5]), std::stod(b[7]))), 0.0);
            // URA variance (m^2) as the index of its square root
            double ura = std::sqrt(std::stod(b[31]));
            const double bounds[] = {2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48};
            int idx = 0;
            while (idx < 8 && ura > bounds[idx]) idx++;
            EXPECT_EQ(e.sva, idx);
        }
        std::fclose(fp);
        EXPECT_EQ(k, recs.size());
    }
}

// The byte input hands out what the file input does, record for record, on
// the RANGE and RANGECMP logs of set H.
TEST(Oem4SetH, ByteInputGivesTheFileInputsRecords)
{
    for (const char* rcv : {"test1_rcvr1", "test2_rcvr1"}) {
        std::string f = testutil::shared_data(std::string("raw/novatel/gavlab/") + rcv + ".gps");
        REQUIRE_SHARED(f);
        std::ifstream in(f, std::ios::binary);
        rcvtest::Bytes d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> file = rcvtest::records(STRFMT_OEM4, d, false);
        EXPECT_GT(file.size(), 400u) << rcv;
        EXPECT_EQ(rcvtest::records(STRFMT_OEM4, d, true), file) << rcv;
    }
}
