// u-blox decoder: framing and checksum, minimum message lengths, the
// observation messages (RXM-RAWX signal slots, slips, half cycles, counts),
// time marks, and the real logs of set C and the other u-blox recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "core/strutil.h"
#include "receivers/raw.h"
#include "receivers/ubx.h"
#include "recv_testutil.h"
#include "tmpdir_fixture.h"
#include "ubx_testutil.h"

using namespace ubxtest;

namespace {

class UbxTest : public TmpDirTest {
protected:
    // Writes d to a file and decodes it with input_ubxf.
    std::vector<int> decode_file(rawctr* raw, const bytes& d)
    {
        std::string p = path("log.ubx");
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()),
                                                 static_cast<std::streamsize>(d.size()));
        return feedf(raw, p);
    }
    // Both input forms on fresh records; form 0 bytes, 1 file.
    std::vector<int> decode(int form, rawctr* raw, const bytes& d)
    {
        return form == 0 ? feed(raw, d) : decode_file(raw, d);
    }
};

bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr int WEEK = 2021;

// RXM-RAWX of week WEEK at 100 s without measurements (an epoch, status 1).
bytes rawx_epoch()
{
    bytes p(16, 0);
    put_r8(p, 0, 100.0);
    put_u2(p, 8, WEEK);
    p[13] = 1;
    return frame(0x02, 0x15, p);
}

double tow_of(gnsstime t)
{
    int w;
    return time2gpst(t, &w);
}

// ---- framing ------------------------------------------------------------------

TEST_F(UbxTest, ValidFrameSetsTimeInBothForms)
{
    for (int form = 0; form < 2; form++) {
        ubxraw raw;
        std::vector<int> st = decode(form, raw.get(), navtime(WEEK, 123456789));
        EXPECT_TRUE(st.empty()) << form;
        EXPECT_EQ(timediff(raw->time, gpst2time(WEEK, 123456.789)), 0.0) << form;
    }
}

TEST_F(UbxTest, CorruptFrameRejectedAndNextFrameDecoded)
{
    bytes good = navtime(WEEK, 1000);
    bytes next = navtime(WEEK, 2000);
    // every payload byte, and each bit of both checksum bytes
    std::vector<std::pair<size_t, uint8_t>> flips;
    for (size_t k = 6; k < 6 + 16; k++) flips.push_back({k, 0x01});
    for (int b = 0; b < 8; b++) {
        flips.push_back({good.size() - 2, static_cast<uint8_t>(1 << b)});
        flips.push_back({good.size() - 1, static_cast<uint8_t>(1 << b)});
    }
    for (int form = 0; form < 2; form++) {
        for (auto [at, mask] : flips) {
            bytes bad = good;
            bad[at] ^= mask;
            ubxraw raw;
            std::vector<int> st = decode(form, raw.get(), cat({bad, next}));
            ASSERT_EQ(st.size(), 1u) << form << " " << at;
            EXPECT_EQ(st[0], -1);
            EXPECT_EQ(tow_of(raw->time), 2.0) << "next frame lost: form " << form << " byte " << at;
        }
    }
}

TEST_F(UbxTest, MaximalLengthAcceptedOneMoreRejected)
{
    for (int form = 0; form < 2; form++) {
        ubxraw raw;
        bytes big = frame(0x0A, 0x7F, bytes(UBX_MAXPAYLOAD, 0x55));  // 16384 bytes
        ASSERT_EQ(big.size(), static_cast<size_t>(MAXRAWLEN));
        std::vector<int> st = decode(form, raw.get(), cat({big, navtime(WEEK, 3000)}));
        EXPECT_TRUE(st.empty()) << form;  // unknown type: 0, not an error
        EXPECT_EQ(tow_of(raw->time), 3.0);

        ubxraw raw2;
        bytes over = frame(0x0A, 0x7F, bytes(UBX_MAXPAYLOAD + 1, 0x55));
        st = decode(form, raw2.get(), cat({over, navtime(WEEK, 4000)}));
        ASSERT_FALSE(st.empty());
        EXPECT_EQ(st[0], -1) << form;
        EXPECT_EQ(tow_of(raw2->time), 4.0) << form;
    }
}

TEST_F(UbxTest, FalseStartDoesNotSwallowFollowingFrames)
{
    // start bytes inside foreign data announcing 300 bytes, then real frames
    bytes junk = {'$', 'G', 'P', 0xB5, 0x62, 0x01, 0x20, 0x2C, 0x01, 'x', 'y'};
    bytes d = cat({junk, navtime(WEEK, 5000), bytes(40, 'n'), navtime(WEEK, 6000), bytes(300, 'z')});
    for (int form = 0; form < 2; form++) {
        ubxraw raw;
        std::vector<int> st = decode(form, raw.get(), d);
        EXPECT_EQ(tow_of(raw->time), 6.0) << form;
        for (int s : st) EXPECT_EQ(s, -1);
    }
    // a false start cut short by the end of the file still gives up the
    // frames inside it
    ubxraw raw;
    bytes tail = cat({bytes{0xB5, 0x62, 0x01, 0x20, 0x00, 0x10}, navtime(WEEK, 7000)});
    decode_file(raw.get(), tail);
    EXPECT_EQ(tow_of(raw->time), 7.0);
}

TEST_F(UbxTest, BytesSearchedAgainStayWithTheirFile)
{
    // file A ends in a false start holding a frame; the caller moves on to
    // file B after the first status: A's bytes must not be read as B's
    bytes a = cat({bytes{0xB5, 0x62, 0x01, 0x20, 0x00, 0x10}, navtime(WEEK, 7000)});
    bytes b = navtime(WEEK, 5000);
    std::string pa = path("a.ubx"), pb = path("b.ubx");
    std::ofstream(pa, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
    std::ofstream(pb, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ubxraw raw;
    FILE* fa = std::fopen(pa.c_str(), "rb");
    ASSERT_NE(fa, nullptr);
    EXPECT_EQ(input_ubxf(raw.get(), fa), -1);  // cut short by the end of A
    std::fclose(fa);
    FILE* fb = std::fopen(pb.c_str(), "rb");
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(input_ubxf(raw.get(), fb), 0);
    EXPECT_EQ(tow_of(raw->time), 5.0);
    EXPECT_EQ(input_ubxf(raw.get(), fb), -2);
    std::fclose(fb);
}

TEST_F(UbxTest, FileSearchGivesUpAfter4097Bytes)
{
    // no start in the first 4097 bytes: 0; the frame after them: 1; then
    // the end of the file
    bytes d = cat({bytes(5000, 'x'), rawx_epoch()});
    ubxraw raw;
    std::string p = path("gap.ubx");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    FILE* fp = std::fopen(p.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(input_ubxf(raw.get(), fp), 0);
    EXPECT_EQ(input_ubxf(raw.get(), fp), 1);
    EXPECT_EQ(input_ubxf(raw.get(), fp), -2);
    std::fclose(fp);
}

// ---- minimum lengths --------------------------------------------------------------

TEST_F(UbxTest, ShortMessagesRejectedNotReadFromEarlierBytes)
{
    struct msg {
        int cls, id;
        size_t minpay;  // shortest payload the message needs
    };
    const msg msgs[] = {
        {0x01, 0x06, 12},  // NAV-SOL: flags at 11
        {0x01, 0x20, 12},  // NAV-TIME
        {0x0D, 0x03, 24},  // TIM-TM2: towSubMsF at 20
        {0x02, 0x15, 16},  // RXM-RAWX header
        {0x02, 0x10, 8},   // RXM-RAW header
        {0x03, 0x10, 104}, // TRK-MEAS header
        {0x03, 0x0A, 1},   // TRK-D5 message kind
        {0x02, 0x11, 42},  // RXM-SFRB ten words
        {0x02, 0x13, 8},   // RXM-SFRBX header
        {0x03, 0x0F, 13},  // TRK-SFRBX header
    };
    for (const msg& m : msgs) {
        ubxraw raw;
        feed(raw.get(), navtime(WEEK, 8000));
        // a long frame of the same type leaves valid-looking bytes behind
        bytes longp(600, 0xFF);
        feed(raw.get(), frame(m.cls, m.id, longp));
        raw->time = gpst2time(WEEK, 8.0);
        raw->obs.flag = 0;
        std::vector<int> st = feed(raw.get(), frame(m.cls, m.id, bytes(m.minpay - 1, 0)));
        ASSERT_EQ(st.size(), 1u) << std::hex << m.cls << " " << m.id;
        EXPECT_EQ(st[0], -1) << std::hex << m.cls << " " << m.id;
        EXPECT_EQ(tow_of(raw->time), 8.0);
        EXPECT_EQ(raw->obs.flag, 0);
    }
}

// ---- RXM-RAWX -----------------------------------------------------------------------

struct meas {
    double pr = 2.2e7, cp = 1.1e8;
    float dop = -1234.5f;
    int gnss = 0, sv = 1, sig = 0, freq = 0, lock = 10000, cno = 45, prstd = 6, cpstd = 2;
    int trk = 0x07;
};

bytes rawx(double tow, const std::vector<meas>& ms, int ver = 1, int week = WEEK, int nmeas = -1)
{
    bytes p(16 + 32 * ms.size(), 0);
    put_r8(p, 0, tow);
    put_u2(p, 8, static_cast<unsigned>(week));
    p[11] = static_cast<uint8_t>(nmeas >= 0 ? nmeas : static_cast<int>(ms.size()));
    p[13] = static_cast<uint8_t>(ver);
    for (size_t i = 0; i < ms.size(); i++) {
        size_t q = 16 + 32 * i;
        const meas& m = ms[i];
        put_r8(p, q, m.pr);
        put_r8(p, q + 8, m.cp);
        put_r4(p, q + 16, m.dop);
        p[q + 20] = static_cast<uint8_t>(m.gnss);
        p[q + 21] = static_cast<uint8_t>(m.sv);
        p[q + 22] = static_cast<uint8_t>(m.sig);
        p[q + 23] = static_cast<uint8_t>(m.freq);
        put_u2(p, q + 24, static_cast<unsigned>(m.lock));
        p[q + 26] = static_cast<uint8_t>(m.cno);
        p[q + 27] = static_cast<uint8_t>(m.prstd);
        p[q + 28] = static_cast<uint8_t>(m.cpstd);
        p[q + 30] = static_cast<uint8_t>(m.trk);
    }
    return frame(0x02, 0x15, p);
}

meas M(int gnss, int sv, int sig)
{
    meas m;
    m.gnss = gnss;
    m.sv = sv;
    m.sig = sig;
    return m;
}

const obsrec* find(rawctr* raw, int sat)
{
    for (const obsrec& r : raw->obs.data)
        if (r.sat == sat) return &r;
    return nullptr;
}

TEST(UbxRawx, CountsCheckedAgainstLength)
{
    ubxraw raw;
    std::vector<meas> two = {M(0, 1, 0), M(0, 2, 0)};
    // numMeas 3 with two blocks: refused before any block is read
    EXPECT_EQ(feed(raw.get(), rawx(100.0, two, 1, WEEK, 3)), std::vector<int>{-1});
    EXPECT_TRUE(raw->obs.data.empty());
    EXPECT_EQ(raw->time.time, 0);
    // RXM-RAW numSV 2 with one block, TRK-MEAS with two channels and one block
    bytes rawp(8 + 24, 0);
    put_u2(rawp, 4, WEEK);
    rawp[6] = 2;
    EXPECT_EQ(feed(raw.get(), frame(0x02, 0x10, rawp)), std::vector<int>{-1});
    raw->time = gpst2time(WEEK, 100.0);
    bytes trk(104 + 56, 0);
    trk[2] = 2;
    EXPECT_EQ(feed(raw.get(), frame(0x03, 0x10, trk)), std::vector<int>{-1});
}

TEST(UbxRawx, SignalCodesAndSlots)
{
    struct row {
        int gnss, sv, sig;
        const char* opt;
        int sat;
        int slot;
        const char* code;  // nullptr: not stored
    };
    const row rows[] = {
        {0, 5, 0, "", satno(SYS_GPS, 5), 0, "1C"},
        {0, 5, 3, "", satno(SYS_GPS, 5), 1, "2X"},
        {0, 5, 4, "", satno(SYS_GPS, 5), 1, "2X"},
        {0, 5, 4, "-MULTICODE", satno(SYS_GPS, 5), 4, "2S"},
        {0, 5, 3, "-MULTICODE", satno(SYS_GPS, 5), 1, "2L"},
        {0, 5, 7, "", satno(SYS_GPS, 5), 2, "5X"},
        {2, 11, 1, "", satno(SYS_GAL, 11), 0, "1X"},
        {2, 11, 1, "-MULTICODE", satno(SYS_GAL, 11), 4, "1B"},
        {2, 11, 5, "-MULTICODE", satno(SYS_GAL, 11), 5, "7I"},
        {2, 11, 6, "", satno(SYS_GAL, 11), 1, "7X"},
        {3, 20, 0, "", satno(SYS_BDS, 20), 0, "2I"},
        {3, 20, 2, "", satno(SYS_BDS, 20), 1, "7I"},
        {3, 20, 5, "", satno(SYS_BDS, 20), -1, nullptr},  // B1C: band 1 not stored
        {5, 1, 1, "-MULTICODE", satno(SYS_QZS, 193), 5, "1Z"},
        {5, 1, 5, "", satno(SYS_QZS, 193), 1, "2X"},
        {6, 3, 2, "", satno(SYS_GLO, 3), 1, "2C"},
        {7, 2, 0, "", satno(SYS_IRN, 2), 0, "5A"},
        {0, 5, 2, "", satno(SYS_GPS, 5), -1, nullptr},  // no code for sigId 2
    };
    for (const row& r : rows) {
        ubxraw raw;
        copystr(raw->opt, r.opt);
        std::vector<int> st = feed(raw.get(), rawx(100.0, {M(r.gnss, r.sv, r.sig)}));
        ASSERT_EQ(st, std::vector<int>{1});
        const obsrec* o = find(raw.get(), r.sat);
        if (!r.code) {
            EXPECT_EQ(o, nullptr) << r.gnss << " " << r.sig;
            continue;
        }
        ASSERT_NE(o, nullptr) << r.gnss << " " << r.sig;
        EXPECT_STREQ(code2obs(o->code[r.slot]), r.code) << r.gnss << " " << r.sig << " " << r.opt;
        for (int s = 0; s < NSLOT; s++) {
            if (s != r.slot) {
                EXPECT_EQ(o->code[s], 0);
            }
        }
    }
    // version 0 ignores sigId
    ubxraw raw;
    feed(raw.get(), rawx(100.0, {M(2, 7, 5), M(3, 9, 3)}, 0));
    EXPECT_STREQ(code2obs(find(raw.get(), satno(SYS_GAL, 7))->code[0]), "1X");
    EXPECT_STREQ(code2obs(find(raw.get(), satno(SYS_BDS, 9))->code[0]), "2I");
}

TEST(UbxRawx, ValuesOfOneMeasurement)
{
    ubxraw raw;
    meas m = M(6, 4, 0);
    m.freq = 9;  // channel +2
    m.pr = 21234567.125;
    m.cp = 113456789.25;
    m.dop = 2500.5f;
    m.cno = 41;
    feed(raw.get(), rawx(345600.5, {m}));
    ASSERT_EQ(raw->obs.data.size(), 1u);
    const obsrec& o = raw->obs.data[0];
    EXPECT_EQ(o.sat, satno(SYS_GLO, 4));
    EXPECT_EQ(timediff(o.time, gpst2time(WEEK, 345600.5)), 0.0);
    EXPECT_EQ(o.pr[0], 21234567.125);
    EXPECT_EQ(o.cp[0], 113456789.25);
    EXPECT_EQ(o.dop[0], 2500.5f);
    EXPECT_EQ(o.snr[0], 41000);
    EXPECT_EQ(o.lli[0], 0);
    EXPECT_EQ(o.cpstd[0], 0);  // only with -RCVSTDS
    EXPECT_EQ(raw->nav.glo_fcn[3], 2 + 8);
    EXPECT_EQ(timediff(raw->time, o.time), 0.0);
    // a frequency field beyond the channels -7 to +6 (0 to 13) leaves the
    // channel table alone: 30 was kept as channel +23 (a carrier 13 MHz off)
    ubxraw rawbad;
    m.freq = 30;
    feed(rawbad.get(), rawx(345600.5, {m}));
    EXPECT_EQ(rawbad->nav.glo_fcn[3], 0);

    // -RCVSTDS keeps the deviation indexes (pseudorange index less 5)
    ubxraw raw2;
    copystr(raw2->opt, "-RCVSTDS");
    feed(raw2.get(), rawx(345600.5, {m}));
    EXPECT_EQ(raw2->obs.data[0].cpstd[0], 2);
    EXPECT_EQ(raw2->obs.data[0].prstd[0], 1);
}

TEST(UbxRawx, ValidityBitsAndPhaseRules)
{
    ubxraw raw;
    meas nopr = M(0, 1, 0);
    nopr.trk = 0x06;  // pseudorange invalid
    meas half = M(0, 2, 0);
    half.trk = 0x03;  // half cycle not valid
    meas minus = M(0, 3, 0);
    minus.cp = -0.5;  // receiver's "no phase"
    meas noisy = M(0, 4, 0);
    noisy.cpstd = 6;  // above the single-frequency limit 5
    meas geo = M(3, 3, 0);
    geo.cp = 1000.0;
    meas meo = M(3, 6, 0);
    meo.cp = 1000.0;
    feed(raw.get(), rawx(200.0, {nopr, half, minus, noisy, geo, meo}));
    EXPECT_EQ(find(raw.get(), 1)->pr[0], 0.0);
    EXPECT_NE(find(raw.get(), 1)->cp[0], 0.0);
    EXPECT_EQ(find(raw.get(), 2)->lli[0], 0x02);
    EXPECT_EQ(find(raw.get(), 3)->cp[0], 0.0);
    EXPECT_EQ(find(raw.get(), 3)->lli[0], 0);
    EXPECT_EQ(find(raw.get(), 4)->cp[0], 0.0);
    EXPECT_EQ(find(raw.get(), satno(SYS_BDS, 3))->cp[0], 1000.5);
    EXPECT_EQ(find(raw.get(), satno(SYS_BDS, 6))->cp[0], 1000.0);
}

TEST(UbxRawx, TwoSignalsOfOneSatelliteShareARecord)
{
    ubxraw raw;
    feed(raw.get(), rawx(300.0, {M(0, 7, 0), M(2, 1, 0), M(0, 7, 3)}));
    ASSERT_EQ(raw->obs.data.size(), 2u);
    const obsrec* o = find(raw.get(), 7);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->code[0], obs2code("1C"));
    EXPECT_EQ(o->code[1], obs2code("2X"));
    EXPECT_EQ(raw->rcvtype, 1);  // sigId above 1 seen
}

TEST(UbxRawx, AtMostMaxobsRecordsFromAFullMessage)
{
    std::vector<meas> ms;
    for (int p = 1; p <= 32; p++) ms.push_back(M(0, p, 0));
    for (int p = 1; p <= 24; p++) ms.push_back(M(6, p, 0));
    for (int p = 1; p <= 36; p++) ms.push_back(M(2, p, 0));
    for (int p = 1; p <= 28; p++) ms.push_back(M(3, p, 0));
    ASSERT_EQ(ms.size(), 120u);
    ubxraw raw;
    const long dropped = obs_overflow_count();
    EXPECT_EQ(feed(raw.get(), rawx(400.0, ms)), std::vector<int>{1});
    EXPECT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(obs_overflow_count() - dropped, 24);  // the rest, counted for the warning
}

// A full epoch still takes the further signals of its satellites, and each
// satellite beyond it is counted once, not each of its signals.
TEST(UbxRawx, FullEpochKeepsItsSatellitesSignalsAndCountsEachSatelliteLeftOnce)
{
    std::vector<meas> ms;
    for (int p = 1; p <= 32; p++) ms.push_back(M(0, p, 0));
    for (int p = 1; p <= 24; p++) ms.push_back(M(6, p, 0));
    for (int p = 1; p <= 36; p++) ms.push_back(M(2, p, 0));
    for (int p = 1; p <= 4; p++) ms.push_back(M(3, p, 0));
    ASSERT_EQ(ms.size(), static_cast<size_t>(MAXOBS));
    // BeiDou 5-7 (two signals of 5 and 6) beyond the epoch, and the L2 of
    // GPS 1 among them
    for (const meas& m : {M(3, 5, 0), M(3, 5, 2), M(0, 1, 3), M(3, 6, 0), M(3, 6, 2), M(3, 7, 0)}) {
        ms.push_back(m);
    }
    ubxraw raw;
    const long dropped = obs_overflow_count();
    EXPECT_EQ(feed(raw.get(), rawx(500.0, ms)), std::vector<int>{1});
    ASSERT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(obs_overflow_count() - dropped, 3);
    const obsrec* g = find(raw.get(), 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->code[1], obs2code("2X"));
}

TEST(UbxRawx, LockTimeSlipsAndHalfCycleState)
{
    // lock time 5 s, 3 s (decrease: slip), 4 s, 0 (slip), then the half
    // cycle subtracted flag changes (slip, 0x40)
    struct ep {
        int lock, trk;
        int lli;
    };
    const ep eps[] = {{5000, 0x07, 0}, {3000, 0x07, 0x01}, {4000, 0x07, 0},
                      {0, 0x07, 0x01}, {1000, 0x07, 0},    {2000, 0x0F, 0x41},
                      {3000, 0x0F, 0x40}};
    ubxraw raw;
    for (size_t i = 0; i < std::size(eps); i++) {
        meas m = M(0, 9, 0);
        m.lock = eps[i].lock;
        m.trk = eps[i].trk;
        feed(raw.get(), rawx(500.0 + static_cast<double>(i), {m}));
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_EQ(raw->obs.data[0].lli[0], eps[i].lli) << i;
    }
    // a slip seen while the phase is missing waits for the next phase
    ubxraw raw2;
    meas m = M(0, 9, 0);
    feed(raw2.get(), rawx(10.0, {m}));
    m.lock = 0;
    m.trk = 0x01;  // no phase
    feed(raw2.get(), rawx(11.0, {m}));
    EXPECT_EQ(raw2->obs.data[0].lli[0], 0);
    m.lock = 2000;
    m.trk = 0x07;
    feed(raw2.get(), rawx(12.0, {m}));
    EXPECT_EQ(raw2->obs.data[0].lli[0], 0x01);
}

TEST(UbxRawx, LockShorterThanTheGapSinceThePreviousMeasurementIsASlip)
{
    // two measurements of one signal: times (s) and lock times (ms); a
    // lock time is how long the carrier has been tracked without a break,
    // so one shorter than the time since the previous measurement began
    // after it, even when longer than the lock time then
    struct pair {
        double t1;
        int lock1;
        double t2;
        int lock2, lli;
    };
    const pair cases[] = {
        {100.0, 2160, 115.0, 3300, 0x01},    // 15 s gap in a 4 s log, new lock 3.3 s (Galway base)
        {100.0, 660, 101.0, 900, 0x01},      // 1 Hz, lock grew 0.24 s in 1 s (F9P)
        {100.0, 2000, 104.0, 6000, 0},       // tracked through a 4 s interval
        {100.0, 0, 101.0, 1000, 0},          // lock began at the previous measurement
        {100.0, 64500, 200.0, 64500, 0},     // counter at its maximum: length unknown
        {100.0, 5000, 95.0, 6000, 0},        // time going back
    };
    for (const pair& c : cases) {
        ubxraw raw;
        meas m = M(0, 9, 0);
        m.lock = c.lock1;
        feed(raw.get(), rawx(c.t1, {m}));
        m.lock = c.lock2;
        feed(raw.get(), rawx(c.t2, {m}));
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_EQ(raw->obs.data[0].lli[0], c.lli) << c.t2 << " " << c.lock2;
    }
    // the first measurement of a signal is not a slip
    ubxraw raw;
    meas m = M(0, 9, 0);
    m.lock = 3000;
    feed(raw.get(), rawx(100.0, {m}));
    EXPECT_EQ(raw->obs.data[0].lli[0], 0);
}

TEST(UbxRawx, WeekZeroAndClockRounding)
{
    ubxraw raw;
    EXPECT_TRUE(feed(raw.get(), rawx(100.0, {M(0, 1, 0)}, 1, 0)).empty());
    EXPECT_EQ(raw->time.time, 0);

    // -TADJ=0.1: 100.0004 s moves to 100.0 s, the ranges by 0.4 ms
    copystr(raw->opt, "-TADJ=0.1");
    meas m = M(0, 1, 0);
    feed(raw.get(), rawx(100.0004, {m}));
    const obsrec& o = raw->obs.data[0];
    EXPECT_NEAR(tow_of(o.time), 100.0, 1e-9);
    EXPECT_NEAR(o.pr[0], m.pr - 0.0004 * CLIGHT, 1e-3);
    EXPECT_NEAR(o.cp[0], m.cp - 0.0004 * FREQ1, 1e-2);

    // no positive finite interval: no rounding (an infinite one made every
    // time, range and phase NaN)
    for (const char* opt : {"-TADJ=inf", "-TADJ=nan", "-TADJ=-0.1", "-TADJ="}) {
        ubxraw r2;
        copystr(r2->opt, opt);
        feed(r2.get(), rawx(100.0004, {m}));
        ASSERT_EQ(r2->obs.data.size(), 1u) << opt;
        const obsrec& q = r2->obs.data[0];
        EXPECT_NEAR(tow_of(q.time), 100.0004, 1e-9) << opt;
        EXPECT_DOUBLE_EQ(q.pr[0], m.pr) << opt;
        EXPECT_DOUBLE_EQ(q.cp[0], m.cp) << opt;
    }
}

// ---- time mark ------------------------------------------------------------------------

bytes timtm2(int flags, int count, int wn, uint32_t towms, uint32_t subms)
{
    bytes p(28, 0);
    p[1] = static_cast<uint8_t>(flags);
    put_u2(p, 2, static_cast<unsigned>(count));
    put_u2(p, 4, static_cast<unsigned>(wn));
    put_u2(p, 6, static_cast<unsigned>(wn));
    put_u4(p, 8, towms);
    put_u4(p, 12, subms);
    put_u4(p, 16, towms);
    put_u4(p, 20, subms);
    return frame(0x0D, 0x03, p);
}

TEST(UbxTimtm2, EventReachesTheNextEpoch)
{
    ubxraw raw;
    feed(raw.get(), rawx(1000.0, {M(0, 1, 0)}));
    // falling edge, GPS time base, time valid
    EXPECT_TRUE(feed(raw.get(), timtm2(0x04 | 0x08 | 0x40, 3, WEEK, 1000250, 125000)).empty());
    EXPECT_EQ(raw->obs.flag, 5);
    EXPECT_EQ(raw->obs.rcvcount, 3);
    EXPECT_EQ(raw->obs.tmcount, 1);
    feed(raw.get(), rawx(1001.0, {M(0, 1, 0), M(0, 2, 0)}));
    EXPECT_EQ(raw->obs.flag, 5);
    const obsrec& o = raw->obs.data[0];
    EXPECT_NEAR(timediff(o.eventime, gpst2time(WEEK, 1000.250125)), 0.0, 1e-9);
    EXPECT_EQ(o.timevalid, 1);
    // UTC time base: converted to GPS time
    feed(raw.get(), timtm2(0x04 | 0x10, 4, WEEK, 1000250, 0));
    EXPECT_NEAR(timediff(raw->obs.data[0].eventime, utc2gpst(gpst2time(WEEK, 1000.25))), 0.0,
                1e-9);
    // no new falling edge: flag back to 0
    feed(raw.get(), timtm2(0x40, 5, WEEK, 1000250, 0));
    EXPECT_EQ(raw->obs.flag, 0);
}

// ---- tracking messages ---------------------------------------------------------------

TEST(UbxTrk, NeedAMessageTime)
{
    ubxraw raw;
    bytes trk(104 + 56, 0);
    trk[2] = 1;
    trk[104 + 1] = 7;
    EXPECT_TRUE(feed(raw.get(), frame(0x03, 0x10, trk)).empty());
    EXPECT_TRUE(feed(raw.get(), frame(0x03, 0x0A, bytes(80 + 56, 0))).empty());
    EXPECT_TRUE(raw->obs.data.empty());
}

TEST(UbxTrk, TrkMeasEpochAndRange)
{
    ubxraw raw;
    feed(raw.get(), navtime(WEEK, 100000000));  // 100000 s
    bytes p(104 + 56, 0);
    p[2] = 1;
    size_t q = 104;
    p[q + 1] = 7;     // quality
    p[q + 4] = 0;     // GPS
    p[q + 5] = 12;    // PRN
    p[q + 8] = 0xA0;  // usable, half cycle resolved
    p[q + 17] = 50;   // lock indicator
    put_u2(p, q + 20, 40 * 256);
    // transmit time 99999.925 s = 99999925 ms, in units of 2^-32 ms
    uint64_t tt = static_cast<uint64_t>(99999925) << 32;
    put_u4(p, q + 24, static_cast<uint32_t>(tt));
    put_u4(p, q + 28, static_cast<uint32_t>(tt >> 32));
    EXPECT_EQ(feed(raw.get(), frame(0x03, 0x10, p)), std::vector<int>{1});
    ASSERT_EQ(raw->obs.data.size(), 1u);
    const obsrec& o = raw->obs.data[0];
    EXPECT_EQ(o.sat, 12);
    EXPECT_NEAR(tow_of(o.time), 100000.0, 1e-9);
    EXPECT_NEAR(o.pr[0], 0.075 * CLIGHT, 1e-2);  // double resolution of the times
    EXPECT_EQ(o.snr[0], 40000);
    EXPECT_EQ(o.cpstd[0], 1);
    EXPECT_EQ(o.lli[0], 0);  // lock indicator above the stored one, half cycle resolved
}

// TRK-MEAS of 99 usable channels: GPS 1-32, GLONASS 1-24, Galileo 1-36,
// BeiDou 1-6 (98 satellites) and BeiDou 6 again. The epoch keeps the first
// 96; BeiDou 5 and 6 are counted once each for the warning.
TEST(UbxTrk, TrkMeasFullEpochCountsEachSatelliteLeftOnce)
{
    ubxraw raw;
    feed(raw.get(), navtime(WEEK, 100000000));  // 100000 s
    std::vector<std::pair<int, int>> chans;     // gnssId, svId
    for (int s = 1; s <= 32; s++) chans.push_back({0, s});
    for (int s = 1; s <= 24; s++) chans.push_back({6, s});
    for (int s = 1; s <= 36; s++) chans.push_back({2, s});
    for (int s = 1; s <= 6; s++) chans.push_back({3, s});
    chans.push_back({3, 6});
    bytes p(104 + 56 * chans.size(), 0);
    p[2] = static_cast<uint8_t>(chans.size());
    const uint64_t tt = static_cast<uint64_t>(99999925) << 32;  // 99999.925 s in 2^-32 ms
    for (size_t i = 0; i < chans.size(); i++) {
        const size_t q = 104 + 56 * i;
        p[q + 1] = 7;
        p[q + 4] = static_cast<uint8_t>(chans[i].first);
        p[q + 5] = static_cast<uint8_t>(chans[i].second);
        p[q + 8] = 0xA0;
        p[q + 17] = 50;
        put_u4(p, q + 24, static_cast<uint32_t>(tt));
        put_u4(p, q + 28, static_cast<uint32_t>(tt >> 32));
    }
    const long dropped = obs_overflow_count();
    EXPECT_EQ(feed(raw.get(), frame(0x03, 0x10, p)), std::vector<int>{1});
    ASSERT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(raw->obs.data.back().sat, satno(SYS_BDS, 4));
    EXPECT_EQ(obs_overflow_count() - dropped, 2);
}

TEST(UbxTrk, TrkD5BlockToRecord)
{
    ubxraw raw;
    feed(raw.get(), navtime(WEEK, 200000000));  // 200000 s
    bytes p(72 + 56, 0);  // message kind 0: blocks of 56 bytes from 72
    size_t q = 72;
    uint64_t tt = static_cast<uint64_t>(199999930) << 32;  // 199999.930 s in 2^-32 ms
    put_u4(p, q, static_cast<uint32_t>(tt));
    put_u4(p, q + 4, static_cast<uint32_t>(tt >> 32));
    uint64_t ph = static_cast<uint64_t>(123456) << 32;  // 123456 cycles
    put_u4(p, q + 8, static_cast<uint32_t>(ph));
    put_u4(p, q + 12, static_cast<uint32_t>(ph >> 32));
    put_u4(p, q + 16, static_cast<uint32_t>(-4096 * 1000));  // -1000 Hz in 2^-12 Hz
    put_u2(p, q + 32, 45 * 256);
    p[q + 34] = 17;    // PRN
    p[q + 41] = 7;     // measurement and phase valid
    p[q + 54] = 0x09;  // usable, add half a cycle
    EXPECT_EQ(feed(raw.get(), frame(0x03, 0x0A, p)), std::vector<int>{1});
    ASSERT_EQ(raw->obs.data.size(), 1u);
    const obsrec& o = raw->obs.data[0];
    EXPECT_EQ(o.sat, 17);
    EXPECT_NEAR(tow_of(o.time), 200000.0, 1e-9);
    EXPECT_NEAR(o.pr[0], 0.070 * CLIGHT, 1e-2);
    EXPECT_EQ(o.cp[0], -123456.5);
    EXPECT_FLOAT_EQ(o.dop[0], -1000.0f);
    EXPECT_EQ(o.snr[0], 45000);
    EXPECT_EQ(o.code[0], obs2code("1C"));
}

TEST(UbxRaw, OldRawMessage)
{
    ubxraw raw;
    bytes p(8 + 2 * 24, 0);
    put_u4(p, 0, 302400000);  // ms
    put_u2(p, 4, WEEK);
    p[6] = 2;
    put_r8(p, 8, 1.0e8);
    put_r8(p, 16, 2.1e7);
    put_r4(p, 24, 500.0f);
    p[8 + 20] = 3;
    p[8 + 22] = 40;
    p[8 + 23] = 1;
    p[32 + 20] = 200;  // no such PRN: not kept
    copystr(raw->opt, "-INVCP");
    EXPECT_EQ(feed(raw.get(), frame(0x02, 0x10, p)), std::vector<int>{1});
    ASSERT_EQ(raw->obs.data.size(), 1u);
    const obsrec& o = raw->obs.data[0];
    EXPECT_EQ(o.sat, 3);
    EXPECT_EQ(o.cp[0], -1.0e8);
    EXPECT_EQ(o.pr[0], 2.1e7);
    EXPECT_EQ(o.snr[0], 40000);
    EXPECT_EQ(o.lli[0], 1);
    EXPECT_EQ(timediff(o.time, gpst2time(WEEK, 302400.0)), 0.0);
}

// ---- real logs -------------------------------------------------------------------------------

// Satellites of the RAWX measurements that the decoder can store, by the
// published gnssId/svId/sigId meanings (M8: one signal each).
int rawx_nsat(const bytes& p)
{
    std::set<std::pair<int, int>> sats;
    int n = p[11];
    for (int i = 0; i < n; i++) {
        const uint8_t* q = &p[16 + 32 * i];
        int gnss = q[20], sv = q[21];
        bool ok = (gnss == 0 && sv >= 1 && sv <= 32) || (gnss == 1 && sv >= 120 && sv <= 158) ||
                  (gnss == 2 && sv >= 1 && sv <= 36) || (gnss == 3 && sv >= 1 && sv <= 46) ||
                  (gnss == 5 && sv >= 1 && sv <= 10) || (gnss == 6 && sv >= 1 && sv <= 27);
        if (ok) sats.insert({gnss, sv});
    }
    return std::min(static_cast<int>(sats.size()), MAXOBS);
}

struct epochcount {
    double tow;
    int nsat;
};

void check_log(const std::string& file, int expect_epochs)
{
    logfile log(file);
    bytes d = read_all(log.path);
    ASSERT_FALSE(d.empty());
    std::vector<epochcount> want;
    for (const walked& w : walk(d)) {
        if (w.cls != 0x02 || w.id != 0x15 || w.payload.size() < 16) continue;
        if (get_u2(&w.payload[8]) == 0) continue;  // week 0: no epoch
        want.push_back({get_r8(&w.payload[0]), rawx_nsat(w.payload)});
    }
    if (expect_epochs >= 0) {
        EXPECT_EQ(static_cast<int>(want.size()), expect_epochs) << file;
    }
    ubxraw raw;
    FILE* fp = std::fopen(log.path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::vector<epochcount> got;
    for (int s; (s = input_ubxf(raw.get(), fp)) != -2;) {
        if (s != 1) continue;
        got.push_back({tow_of(raw->time), static_cast<int>(raw->obs.data.size())});
    }
    std::fclose(fp);
    ASSERT_EQ(got.size(), want.size()) << file;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].tow, want[i].tow, 1e-6) << file << " epoch " << i;
        EXPECT_EQ(got[i].nsat, want[i].nsat) << file << " epoch " << i;
    }
}

TEST(UbxLogs, GalwayBaseAndRoverEpochsAndSatellites)
{
    const char* files[] = {"base-20181004-1236.ubx.gz", "base-20181004-1452.ubx.gz",
                           "rover-20181004-1237.ubx.gz", "rover-20181004-1532.ubx.gz"};
    const int epochs[] = {321, 882, 1205, -1};  // as the data set describes them
    for (int i = 0; i < 4; i++) {
        std::string f = testutil::shared_data(std::string("raw/ubx/2018-277_galway/") + files[i]);
        REQUIRE_SHARED(f);
        check_log(f, epochs[i]);
    }
}

TEST(UbxLogs, OtherRecordingsAndFixtures)
{
    struct lg {
        const char* file;
        int epochs;
    };
    const lg logs[] = {
        {"raw/ubx/ublox-neo-m8t.ubx", 39},
        {"raw/ubx/ublox-zed-f9p_hpg1.11.ubx", 654},
        {"raw/ubx/ublox-zed-f9t-rtcm3.ubx", 0},
        {"raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx", 1644 - 44},
        {"raw/ubx/fixtures/rxm_rawx.ubx", -1},
        {"raw/ubx/fixtures/rxm_sfrbx_glo.ubx", -1},
    };
    for (const lg& l : logs) {
        std::string f = testutil::shared_data(l.file);
        REQUIRE_SHARED(f);
        check_log(f, l.epochs);
    }
}

TEST(UbxLogs, RoverLogThroughByteInput)
{
    std::string f = testutil::shared_data("raw/ubx/2018-277_galway/rover-20181004-1532.ubx.gz");
    REQUIRE_SHARED(f);
    logfile log(f);
    bytes d = read_all(log.path);
    int nraw = 0;
    for (const walked& w : walk(d)) nraw += w.cls == 0x02 && w.id == 0x15;
    ubxraw raw;
    int n1 = 0, nerr = 0, ntm = 0;
    for (uint8_t c : d) {
        int s = input_ubx(raw.get(), c);
        n1 += s == 1;
        nerr += s == -1;
    }
    ntm = raw->obs.tmcount;
    EXPECT_EQ(n1, nraw);
    EXPECT_EQ(nerr, 0);
    EXPECT_GT(ntm, 0);  // the kinematic rover logs TIM-TM2 events
}

// The byte input hands out what the file input does, record for record:
// the simulator log (UBX with NMEA) and the Galway base log (UBX mixed
// with RTCM 3 and NMEA, many false starts searched again).
TEST(UbxLogs, ByteInputGivesTheFileInputsRecords)
{
    for (const char* rel : {"raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx",
                            "raw/ubx/2018-277_galway/base-20181004-1452.ubx.gz"}) {
        std::string f = testutil::shared_data(rel);
        REQUIRE_SHARED(f);
        logfile log(f);
        bytes d = read_all(log.path);
        std::vector<std::string> file = rcvtest::records(STRFMT_UBX, d, false);
        EXPECT_GT(file.size(), 1000u) << rel;
        EXPECT_EQ(rcvtest::records(STRFMT_UBX, d, true), file) << rel;
    }
}

} // namespace
