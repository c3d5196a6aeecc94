// SBF Meas3 blocks: reference and delta epochs built by hand from the
// published Meas3 layout, compared with the same measurements in a
// MeasEpoch block; missing references, large headers, more than 96
// satellites; the recorded all-blocks file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/satellite.h"
#include "core/timesys.h"
#include "sbf_testutil.h"
#include "testutil.h"

using namespace sbftest;

namespace {

constexpr uint16_t WEEK = 2360;
constexpr double LAM1 = CLIGHT / FREQ1, LAM2 = CLIGHT / FREQ2;

// Little-endian bytes appended to a data area.
struct Bytes {
    std::vector<uint8_t> d;
    void put(uint64_t v, int n)
    {
        for (int i = 0; i < n; i++) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// A Meas3 ranges block: constellation mask, misc byte (antenna 0,
// pseudorange rates in bit 3, interval field in bits 4-7), version 1.
std::vector<uint8_t> ranges(uint32_t tow, uint8_t constel, uint8_t misc, const Bytes& data)
{
    Body b(20 + static_cast<int>(data.d.size()));
    b.u1(16, constel);
    b.u1(18, misc);
    b.u1(19, 1);
    for (size_t i = 0; i < data.d.size(); i++) b.u1(20 + static_cast<int>(i), data.d[i]);
    return block(4109, 0, tow, WEEK, b);
}

// The measurements of the test satellite (GPS PRN 5): L1 C/A master and
// L2C (L) slave; pseudorange in whole mm.
constexpr uint64_t P1_MM = 21000000123ULL;  // 21000000.123 m
constexpr double P2_OFF = 3.21;             // P2 - P1 (m)
constexpr uint32_t A1 = 1234567, A2 = 2345678;  // phase fields of the long blocks
constexpr int CN1 = 35, CN2 = 30;           // C/N0 fields: 45 and 40 dB-Hz
constexpr int16_t RATE = -300;              // pseudorange rate, 64 mm/s

double p1() { return P1_MM * 0.001; }
double p2() { return p1() + std::round((P2_OFF + 262.144) * 1000.0) * 0.001 - 262.144; }
double l1() { return p1() / LAM1 - 2097.152 + A1 * 0.001; }
double l2() { return p2() / LAM2 - 2097.152 + A2 * 0.001; }

// Reference epoch: header (1 mask byte, master index 0), long master with
// signal mask {0 (1C), 1 (2L)} and rate, long slave; lock-time indicators
// of master and slave (4: 10 s, 5: 5 s).
Bytes reference_data(uint64_t lti1 = 4, uint64_t lti2 = 5)
{
    Bytes b;
    b.put(0x01, 1);        // H: one mask byte
    b.put(1u << 4, 1);     // satellite index 4 -> PRN 5
    const uint64_t msb = P1_MM >> 32, lsb = P1_MM & 0xFFFFFFFFu;
    b.put((msb << 2) | (static_cast<uint64_t>(A1) << 6) | (lti1 << 28), 4);
    b.put(lsb, 4);
    b.put(CN1 | (0x3u << 6), 2);  // signals 0 and 1
    b.put(static_cast<uint16_t>(RATE), 2);
    const uint32_t d = static_cast<uint32_t>(std::round((P2_OFF + 262.144) * 1000.0));
    b.put((static_cast<uint64_t>(A2) << 2) | (lti2 << 24) | (static_cast<uint64_t>(d >> 16) << 28), 4);
    b.put(d & 0xFFFF, 2);
    b.put(CN2, 1);
    return b;
}

// MeasEpoch of the same measurements: L1 C/A type 1, L2C (L) type 2.
std::vector<uint8_t> measepoch_same(uint32_t tow, uint16_t lock = 10)
{
    Body b(20 + 20 + 12);
    b.u1(14, 1);
    b.u1(15, 20);
    b.u1(16, 12);
    b.u1(20, 1);
    b.u1(21, 0);
    b.u1(22, 5);
    b.u1(23, static_cast<uint8_t>(P1_MM / 4294967296ULL));
    b.u4(24, static_cast<uint32_t>(P1_MM % 4294967296ULL));
    b.u4(28, 0);
    // carrier = P1 f / c + MSB 65.536 + LSB 0.001: the carrier-minus-code part
    const long long c1 = std::llround((l1() - p1() / LAM1) * 1000.0);
    b.u1(34, static_cast<uint8_t>(static_cast<int8_t>(std::floor(c1 / 65536.0))));
    b.u2(32, static_cast<uint16_t>(c1 - 65536LL * static_cast<long long>(std::floor(c1 / 65536.0))));
    b.u1(35, static_cast<uint8_t>(CN1 * 4));  // 35 dB-Hz + 10
    b.u2(36, lock);
    b.u1(39, 1);
    b.u1(40, 3);                               // signal 3: L2C (L)
    b.u1(41, 10);
    b.u1(42, static_cast<uint8_t>(CN2 * 4));
    const long long co = std::llround((p2() - p1()) * 1000.0);
    b.u1(43, static_cast<uint8_t>(co / 65536));
    b.u2(46, static_cast<uint16_t>(co % 65536));
    const long long c2 = std::llround((l2() - p2() / LAM2) * 1000.0);
    b.u1(44, static_cast<uint8_t>(static_cast<int8_t>(std::floor(c2 / 65536.0))));
    b.u2(48, static_cast<uint16_t>(c2 - 65536LL * static_cast<long long>(std::floor(c2 / 65536.0))));
    return block(4027, 1, tow, WEEK, b);
}

// The extra blocks of the reference epoch 10000: C/N0 fine values (4110),
// 8 -> +0 and 12 -> +0.25 dB-Hz; Doppler (4111), master +50 mm/s (1-byte
// form: magnitude << 2), slave -20 mm/s (1-byte form, sign bit).
void feed_reference_extras(rawctr* raw)
{
    Body cn(17);
    cn.u1(16, 8 | (12 << 4));
    feed(raw, block(4110, 0, 10000, WEEK, cn));
    Body dp(18);
    dp.u1(16, 50 << 2);
    dp.u1(17, (20 << 2) | 1);
    feed(raw, block(4111, 0, 10000, WEEK, dp));
}

// Delta epoch 500 ms after the reference: header byte 0 (the reference's
// header), delta short master (C/N0 delta 1, range 9000, phase 5000), delta
// slave (range 2100, C/N0 delta 3, phase 130).
Bytes delta_data()
{
    Bytes d;
    d.put(0x00, 1);
    d.put((1u << 1) | (1u << 2) | (9000u << 4) | (5000u << 18), 4);
    d.put((1u << 1) | (2100u << 2) | (3u << 14), 2);
    d.put(130, 1);
    return d;
}

const obsrec* find(const std::vector<obsrec>& v, int sat)
{
    for (const obsrec& r : v) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

} // namespace

TEST(SbfMeas3, ReferenceEpochEqualsMeasEpoch)
{
    const int sat = satno(SYS_GPS, 5);
    const int s2 = 5;  // L2C (L) goes to slot 5
    Raw m3("-NO_MEAS2");
    feed(m3.get(), ranges(10000, 0x01, 0x28, reference_data()));  // rates, 1000 ms
    EXPECT_EQ(feed(m3.get(), block(5922, 0, 10000, WEEK, Body(16))), 1);
    Raw me("-NO_MEAS3");
    feed(me.get(), measepoch_same(10000));
    EXPECT_EQ(feed(me.get(), block(5922, 0, 10000, WEEK, Body(16))), 1);

    const obsrec* a = find(m3->obs.data, sat);
    const obsrec* b = find(me->obs.data, sat);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(a->pr[0], p1());
    EXPECT_NEAR(a->cp[0], l1(), 1e-6);
    EXPECT_EQ(a->snr[0], 45000);
    EXPECT_NEAR(a->pr[s2], p2(), 1e-6);
    EXPECT_NEAR(a->cp[s2], l2(), 1e-6);
    EXPECT_EQ(a->snr[s2], 40000);
    for (int j : {0, s2}) {
        EXPECT_EQ(a->code[j], b->code[j]) << j;
        EXPECT_NEAR(a->pr[j], b->pr[j], 0.0005) << j;   // 1 mm steps
        EXPECT_NEAR(a->cp[j], b->cp[j], 0.0015) << j;   // 0.001 cycle steps
        EXPECT_NEAR(a->snr[j], b->snr[j], 250) << j;    // 0.25 dB-Hz steps
    }
    EXPECT_EQ(a->code[0], CODE_L1C);
    EXPECT_EQ(a->code[s2], CODE_L2L);
}

TEST(SbfMeas3, DeltaEpochCnAndDoppler)
{
    const int sat = satno(SYS_GPS, 5);
    const int s2 = 5;
    Raw raw;
    feed(raw.get(), ranges(10000, 0x01, 0x28, reference_data()));
    const double refsnr1 = 45.0, refsnr2 = 40.0;
    feed_reference_extras(raw.get());
    EXPECT_EQ(feed(raw.get(), block(5922, 0, 10000, WEEK, Body(16))), 1);
    const obsrec* r = find(raw->obs.data, sat);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->snr[0], 45000);
    EXPECT_EQ(r->snr[s2], 40250);
    const float dm = static_cast<float>(-(50 + 64.0 * RATE) * 0.001 / LAM1);
    EXPECT_FLOAT_EQ(r->dop[0], dm);
    EXPECT_FLOAT_EQ(r->dop[s2], static_cast<float>((LAM1 * dm * 1000.0 + 20) * 0.001 / LAM2));

    const Bytes d = delta_data();
    EXPECT_EQ(feed(raw.get(), ranges(10500, 0x01, 0x28, d)), 0);
    EXPECT_EQ(feed(raw.get(), block(5922, 0, 10500, WEEK, Body(16))), 1);
    r = find(raw->obs.data, sat);
    ASSERT_NE(r, nullptr);
    const double pdot = static_cast<double>((static_cast<int64_t>(RATE) * 64 * 500) / 1000) * 0.001;
    const double P = p1() + pdot + 9.0 - 8.192;
    const double L = l1() + (P - p1()) / LAM1 - 8.192 + 5.0;
    EXPECT_NEAR(r->pr[0], P, 1e-6);
    EXPECT_NEAR(r->cp[0], L, 1e-6);
    EXPECT_EQ(r->snr[0], static_cast<uint16_t>((refsnr1 - 1 + 1) * 1000));
    const double Ls = l2() + FREQ2 * (L - l1()) / FREQ1 - 0.128 + 0.130;
    const double Ps = p2() + LAM2 * (Ls - l2()) - 2.048 + 2.1;
    EXPECT_NEAR(r->cp[s2], Ls, 1e-6);
    EXPECT_NEAR(r->pr[s2], Ps, 1e-6);
    EXPECT_EQ(r->snr[s2], static_cast<uint16_t>((refsnr2 + 3 - 2) * 1000));
    EXPECT_EQ(r->code[s2], CODE_L2L);
}

// One satellite (index 4) of one Meas3 system with a single long master
// on signal index sig: pseudorange 38000000.123 m, no phase, C/N0 field 30;
// BeiDou headers carry the (empty) GEO mask.
Bytes single_signal(int sig, bool bds)
{
    const uint64_t pr = 38000000123ULL;
    Bytes b;
    b.put(0x01, 1);
    b.put(1u << 4, 1);
    if (bds) b.put(0, 2);
    b.put(((pr >> 32) << 2) | (4ull << 28), 4);
    b.put(pr & 0xFFFFFFFFu, 4);
    b.put(30u | (1u << (6 + sig)), 2);
    return b;
}

TEST(SbfMeas3, SignalIndexOfEachSystemGivesItsCode)
{
    // Meas3 signal index -> signal of the SBF signal list: QZSS index 7 is
    // L1C/B (signal 38, "1E" as in MeasEpoch), NavIC index 1 is NavIC L1
    // (signal 37, which MeasEpoch leaves out too), NavIC index 2 the S band.
    struct Case {
        uint8_t constel;
        int sys, prn, sig;
        uint8_t code;  // CODE_NONE: no observation
    };
    const Case cases[] = {
        {0x01, SYS_GPS, 5, 5, CODE_L1L},   {0x04, SYS_GAL, 5, 4, CODE_L8Q},
        {0x08, SYS_BDS, 5, 5, CODE_L7D},   {0x20, SYS_QZS, 197, 5, CODE_L1Z},
        {0x20, SYS_QZS, 197, 6, CODE_L5P}, {0x20, SYS_QZS, 197, 7, CODE_L1E},
        {0x40, SYS_IRN, 5, 0, CODE_L5A},   {0x40, SYS_IRN, 5, 1, CODE_NONE},
        {0x40, SYS_IRN, 5, 2, CODE_L9A},
    };
    for (const Case& c : cases) {
        Raw raw("-NO_MEAS2");
        feed(raw.get(), ranges(10000, c.constel, 0x20, single_signal(c.sig, c.sys == SYS_BDS)));
        feed(raw.get(), block(5922, 0, 10000, WEEK, Body(16)));
        const obsrec* r = find(raw->obs.data, satno(c.sys, c.prn));
        std::vector<uint8_t> codes;
        if (r) {
            for (int j = 0; j < NSLOT; j++) {
                if (r->code[j] != CODE_NONE) codes.push_back(r->code[j]);
            }
        }
        if (c.code == CODE_NONE) {
            EXPECT_TRUE(codes.empty()) << "sys " << c.sys << " index " << c.sig << ": "
                                       << code2obs(codes[0]);
        } else {
            EXPECT_EQ(codes.size(), 1u) << "sys " << c.sys << " index " << c.sig;
            if (codes.size() != 1) continue;
            EXPECT_STREQ(code2obs(codes[0]), code2obs(c.code)) << "sys " << c.sys << " index "
                                                               << c.sig;
        }
    }
}

TEST(SbfMeas3, SlotOptionKeepsTheSlavesOfARejectedMaster)
{
    // The epochs of DeltaEpochCnAndDoppler once without options and once
    // with -GL1W, which rejects the L1 C/A master: the L2C (L) slave must
    // come out the same in the reference and in the delta epoch, C/N0 and
    // Doppler included, and L1 C/A not at all.
    const int sat = satno(SYS_GPS, 5);
    const int s2 = 5;
    auto run = [&](const char* opt, std::vector<obsrec>* out) {
        Raw raw(opt);
        feed(raw.get(), ranges(10000, 0x01, 0x28, reference_data()));
        feed_reference_extras(raw.get());
        EXPECT_EQ(feed(raw.get(), block(5922, 0, 10000, WEEK, Body(16))), 1) << opt;
        const obsrec* r = find(raw->obs.data, sat);
        ASSERT_NE(r, nullptr) << opt;
        out->push_back(*r);
        feed(raw.get(), ranges(10500, 0x01, 0x28, delta_data()));
        EXPECT_EQ(feed(raw.get(), block(5922, 0, 10500, WEEK, Body(16))), 1) << opt;
        r = find(raw->obs.data, sat);
        ASSERT_NE(r, nullptr) << opt;
        out->push_back(*r);
    };
    std::vector<obsrec> plain, gl1w;
    run("", &plain);
    run("-GL1W", &gl1w);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(gl1w.size(), 2u);
    for (int e = 0; e < 2; e++) {
        const obsrec &a = plain[e], &b = gl1w[e];
        EXPECT_EQ(a.code[0], CODE_L1C);
        EXPECT_EQ(b.code[0], 0) << e;
        EXPECT_EQ(b.pr[0], 0.0) << e;
        EXPECT_EQ(b.cp[0], 0.0) << e;
        EXPECT_EQ(b.code[s2], CODE_L2L) << e;
        EXPECT_EQ(b.pr[s2], a.pr[s2]) << e;
        EXPECT_EQ(b.cp[s2], a.cp[s2]) << e;
        EXPECT_EQ(b.snr[s2], a.snr[s2]) << e;
        EXPECT_EQ(b.lli[s2], a.lli[s2]) << e;
        EXPECT_NE(a.pr[s2], 0.0) << e;
    }
    EXPECT_FLOAT_EQ(gl1w[0].dop[s2], plain[0].dop[s2]);
    EXPECT_NE(plain[0].dop[s2], 0.0f);
}

TEST(SbfMeas3, SlipOfAReferenceEpochIsNotRepeatedInItsDeltaEpochs)
{
    // Reference epochs every 1000 ms with delta epochs between them. The
    // lock times of the reference epoch 11000 (LTI 7: 1 s, LTI 8: 0.5 s)
    // are below those of 10000 (10 s, 5 s): both signals slipped before
    // 11000. The delta epoch 11500 carries the lock of 11000 on; it must
    // not report that slip a second time.
    const int sat = satno(SYS_GPS, 5);
    const int s2 = 5;
    Raw raw;
    struct step {
        uint32_t tow;
        bool ref;
        uint8_t lli1, lli2;  // loss-of-lock bits expected
    } steps[] = {{10000, true, 0, 0}, {10500, false, 0, 0}, {11000, true, 1, 1},
                 {11500, false, 0, 0}, {12000, true, 0, 0}, {12500, false, 0, 0}};
    for (const step& e : steps) {
        const Bytes d = !e.ref ? delta_data() : e.tow == 10000 ? reference_data() : reference_data(7, 8);
        feed(raw.get(), ranges(e.tow, 0x01, 0x28, d));
        ASSERT_EQ(feed(raw.get(), block(5922, 0, e.tow, WEEK, Body(16))), 1) << e.tow;
        const obsrec* r = find(raw->obs.data, sat);
        ASSERT_NE(r, nullptr) << e.tow;
        EXPECT_NE(r->cp[0], 0.0) << e.tow;
        EXPECT_NE(r->cp[s2], 0.0) << e.tow;
        EXPECT_EQ(r->lli[0], e.lli1) << e.tow;
        EXPECT_EQ(r->lli[s2], e.lli2) << e.tow;
    }
}

// BeiDou C30 (system 3, satellite index 29) in reference epochs every
// 1000 ms: long master B1I (signal index 0) with long slaves B2I (1, LTI 1:
// 60 s) and B2b (5, LTI 2: 30 s). B2I and B2b share slot 1, where B2b, the
// later, is kept; its shorter lock is no slip at each reference epoch,
// while a fall of its own lock time still is.
Bytes bds_b2_pair(uint64_t lti_b2b)
{
    const uint64_t pr = 22000000123ULL;  // 22000000.123 m
    Bytes b;
    b.put(0x04, 1);                      // H: 4 mask bytes, master 0
    b.put(0, 3);
    b.put(1u << 5, 1);                   // index 29
    b.put(0, 2);                         // no long-range satellites
    b.put(((pr >> 32) << 2) | (1234567ull << 6) | (1ull << 28), 4);
    b.put(pr & 0xFFFFFFFFu, 4);
    b.put(35u | ((1u | 2u | 32u) << 6), 2);  // signals 0, 1, 5
    for (uint64_t lti : {uint64_t{1}, lti_b2b}) {
        const uint32_t d = 262144 + (lti == 1 ? 4000 : 5000);  // +4 m, +5 m
        b.put((2345678ull << 2) | (lti << 24) | (static_cast<uint64_t>(d >> 16) << 28), 4);
        b.put(d & 0xFFFF, 2);
        b.put(30, 1);
    }
    return b;
}

TEST(SbfMeas3, SlavesSharingASlotKeepTheirOwnLock)
{
    const int sat = satno(SYS_BDS, 30);
    Raw raw;
    const struct {
        uint32_t tow;
        uint64_t lti;
        int slip;
    } steps[] = {{1000, 2, 0}, {2000, 2, 0}, {3000, 2, 0}, {4000, 7, 1}, {5000, 7, 0}};
    for (const auto& e : steps) {
        feed(raw.get(), ranges(e.tow, 0x08, 0x20, bds_b2_pair(e.lti)));
        ASSERT_EQ(feed(raw.get(), block(5922, 0, e.tow, WEEK, Body(16))), 1) << e.tow;
        const obsrec* r = find(raw->obs.data, sat);
        ASSERT_NE(r, nullptr) << e.tow;
        EXPECT_EQ(r->code[1], CODE_L7D) << e.tow;
        EXPECT_NEAR(r->pr[1], 22000000.123 + 5.0, 1e-6) << e.tow;
        EXPECT_EQ(r->lli[1] & 1, e.slip) << e.tow;
        EXPECT_EQ(r->lli[0] & 1, 0) << e.tow;
    }
}

// The fine C/N0 (4110) of B2I, whose slot B2b took, goes nowhere: values
// 8 (master, +0), 15 (B2I, +0.4375) and 12 (B2b, +0.25 dB-Hz).
TEST(SbfMeas3, FineCnOfASlaveNotKeptLeavesTheSlot)
{
    const int sat = satno(SYS_BDS, 30);
    Raw raw;
    feed(raw.get(), ranges(1000, 0x08, 0x20, bds_b2_pair(2)));
    Body cn(18);
    cn.u1(16, 8 | (15 << 4));
    cn.u1(17, 12);
    feed(raw.get(), block(4110, 0, 1000, WEEK, cn));
    ASSERT_EQ(feed(raw.get(), block(5922, 0, 1000, WEEK, Body(16))), 1);
    const obsrec* r = find(raw->obs.data, sat);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->snr[0], 45000);
    ASSERT_EQ(r->code[1], CODE_L7D);
    EXPECT_EQ(r->snr[1], 40250);
}

// QZSS J01 (system 5, satellite index 0) in a reference epoch: long master
// L1 C/A (signal index 0, C/N0 field 35) and long slave L1C/B (index 7,
// field 30), which shares the master's slot and is kept there. The master's
// fine C/N0 (4110) and Doppler (4111) are L1 C/A's: they go nowhere, while
// the slave's Doppler is still formed from the master's. Values: fine C/N0
// 15 (master, +0.4375) and 12 (L1C/B, +0.25 dB-Hz); Doppler 50 mm/s
// (master) and the slave's offset 10 mm/s, or not available.
Bytes qzs_l1_pair()
{
    const uint64_t pr = 37000000123ULL;
    Bytes b;
    b.put(0x01, 1);  // H: 1 mask byte, master 0
    b.put(1, 1);     // index 0
    b.put(((pr >> 32) << 2) | (1234567ull << 6) | (2ull << 28), 4);
    b.put(pr & 0xFFFFFFFFu, 4);
    b.put(35u | ((1u | 128u) << 6), 2);  // signals 0 and 7
    const uint32_t d = 262144 + 3000;    // +3 m
    b.put((2345678ull << 2) | (2ull << 24) | (static_cast<uint64_t>(d >> 16) << 28), 4);
    b.put(d & 0xFFFF, 2);
    b.put(30, 1);
    return b;
}

TEST(SbfMeas3, ValuesOfAMasterWhoseSlotASlaveTookGoNowhere)
{
    const int sat = satno(SYS_QZS, 193);
    const double lam = CLIGHT / FREQ1;
    Raw raw;
    const struct {
        uint32_t tow;
        std::vector<uint8_t> dop;  // 4111 values: master, slave
        double slave;              // the slave's Doppler (Hz), 0: none
    } cases[] = {
        {1000, {50 << 2, 0xF7, 0xFF, 0xFF}, 0.0},
        {2000, {50 << 2, 10 << 2}, -0.060 / lam},
    };
    for (const auto& c : cases) {
        feed(raw.get(), ranges(c.tow, 0x20, 0x20, qzs_l1_pair()));
        Body cn(17);
        cn.u1(16, 15 | (12 << 4));
        feed(raw.get(), block(4110, 0, c.tow, WEEK, cn));
        Body dp(16 + static_cast<int>(c.dop.size()));
        for (size_t i = 0; i < c.dop.size(); i++) dp.u1(16 + static_cast<int>(i), c.dop[i]);
        feed(raw.get(), block(4111, 0, c.tow, WEEK, dp));
        ASSERT_EQ(feed(raw.get(), block(5922, 0, c.tow, WEEK, Body(16))), 1) << c.tow;
        const obsrec* r = find(raw->obs.data, sat);
        ASSERT_NE(r, nullptr) << c.tow;
        ASSERT_EQ(r->code[0], CODE_L1E) << c.tow;
        EXPECT_NEAR(r->pr[0], 37000000.123 + 3.0, 1e-6) << c.tow;
        EXPECT_EQ(r->snr[0], 40250) << c.tow;
        EXPECT_NEAR(r->dop[0], c.slave, 1e-5) << c.tow;
    }
}

// A log of both MeasEpoch and Meas3: the epoch handed over is that of the
// Meas3 block, the later one. MeasEpoch lock times are seconds (here 65000,
// a satellite tracked for 18 hours) and Meas3 ones stop at 60 s (LTI 1):
// neither is compared with the other, so no epoch reports a slip.
TEST(SbfMeas3, MeasEpochLockTimesAreNotComparedWithMeas3Ones)
{
    const int sat = satno(SYS_GPS, 5);
    Raw raw;
    for (uint32_t tow : {10000u, 11000u, 12000u}) {
        feed(raw.get(), measepoch_same(tow, static_cast<uint16_t>(65000 + tow / 1000)));
        feed(raw.get(), ranges(tow, 0x01, 0x28, reference_data(1, 1)));
        ASSERT_EQ(feed(raw.get(), block(5922, 0, tow, WEEK, Body(16))), 1) << tow;
        const obsrec* r = find(raw->obs.data, sat);
        ASSERT_NE(r, nullptr) << tow;
        EXPECT_DOUBLE_EQ(r->pr[0], p1()) << tow;
        EXPECT_EQ(r->lli[0] & 1, 0) << tow;
        EXPECT_EQ(r->lli[5] & 1, 0) << tow;
    }
    // read again from the start (the converter's second pass): the lock
    // times of the first pass are forgotten, a lock of 1 s is no slip
    rewind_raw(raw.get());
    feed(raw.get(), ranges(20000, 0x01, 0x28, reference_data(7, 7)));
    ASSERT_EQ(feed(raw.get(), block(5922, 0, 20000, WEEK, Body(16))), 1);
    ASSERT_NE(find(raw->obs.data, sat), nullptr);
    EXPECT_EQ(find(raw->obs.data, sat)->lli[0] & 1, 0);
}

TEST(SbfMeas3, DeltaWithoutReferenceGivesNothing)
{
    Raw raw;
    Bytes d;
    d.put(0x01, 1);
    d.put(1u << 4, 1);
    d.put((1u << 1) | (1u << 2) | (9000u << 4) | (5000u << 18), 4);
    // 10500 with a 1000 ms interval is a delta epoch; no reference seen
    EXPECT_EQ(feed(raw.get(), ranges(10500, 0x01, 0x28, d)), 0);
    EXPECT_EQ(raw->obuf.data.size(), 0u);
    EXPECT_EQ(feed(raw.get(), block(5922, 0, 10500, WEEK, Body(16))), 0);
    // reference lost: the next delta of another interval finds the wrong TOW
    feed(raw.get(), ranges(10000, 0x01, 0x28, reference_data()));
    feed(raw.get(), block(5922, 0, 10000, WEEK, Body(16)));
    EXPECT_EQ(feed(raw.get(), ranges(11500, 0x01, 0x28, d)), 0);
    EXPECT_EQ(raw->obuf.data.size(), 0u);
}

// GLONASS reference with 60 satellites (header of 1 + 8 + 30 bytes, above
// 32) and 40 GPS satellites: 100 satellites, 96 stored; the delta epoch
// reuses the saved header and still knows the channels of the last ones.
TEST(SbfMeas3, LargeHeaderAndMoreThan96Satellites)
{
    Bytes ref, del;
    // GPS: 40 satellites, short masters (8 bytes, no rates), default master 0
    ref.put(0x05, 1);  // 5 mask bytes
    ref.put(0xFFFFFFFFFFull, 5);
    del.put(0x00, 1);
    for (int i = 0; i < 40; i++) {
        ref.put(1u | (100u << 1) | (10u << 23) | (3u << 20), 4);
        ref.put(1000000u + i, 4);
        del.put((1u << 1) | (8192u << 4) | (0u << 18), 4);
    }
    // GLONASS: 60 satellites, frequency code (i % 14) + 1 -> number -7..6
    ref.put(0x07, 1);  // 8 mask bytes
    ref.put(0x0FFFFFFFFFFFFFFFull, 8);
    for (int i = 0; i < 60; i += 2) ref.put(((i % 14) + 1) | ((((i + 1) % 14) + 1) << 4), 1);
    del.put(0x00, 1);
    for (int i = 0; i < 60; i++) {
        ref.put(1u | (100u << 1) | (10u << 23) | (3u << 20), 4);
        ref.put(2000000u + i, 4);
        del.put((1u << 1) | (8192u << 4), 4);
    }
    Raw raw;
    feed(raw.get(), ranges(20000, 0x03, 0x20, ref));
    ASSERT_EQ(raw->obuf.data.size(), 96u);
    // record 40 + k is GLONASS satellite index k (slot k + 1)
    for (int k = 0; k < 56; k++) {
        const obsrec& r = raw->obuf.data[40 + k];
        if (k + 1 <= NSATGLO) {
            EXPECT_EQ(r.sat, satno(SYS_GLO, k + 1)) << k;
        }
        EXPECT_EQ(r.freq, ((k % 14) + 1) - 8 + 7) << k;
        // the channel table of the header's slot line
        if (k + 1 <= NSATGLO) {
            EXPECT_EQ(raw->nav.glo_fcn[k], ((k % 14) + 1) - 8 + 8) << k;
        }
    }
    EXPECT_EQ(feed(raw.get(), block(5922, 0, 20000, WEEK, Body(16))), 1);
    feed(raw.get(), ranges(20500, 0x03, 0x20, del));
    ASSERT_EQ(raw->obuf.data.size(), 96u);
    for (int k = 0; k < 56; k++) EXPECT_EQ(raw->obuf.data[40 + k].freq, ((k % 14) + 1) - 1) << k;
    // GPS delta: range field 8192 -> reference range exactly
    const obsrec& g = raw->obuf.data[0];
    EXPECT_NEAR(g.pr[0], 19e6 + 1000.0, 1e-6);
}

TEST(SbfMeas3, DopplerValueForms)
{
    // 1, 2, 3 and 4 byte forms, a value cut by the block's end
    Raw raw;
    Body b(16 + 1 + 2 + 3 + 4 + 2);
    b.u1(16, (33 << 2) | 1);                           // -33
    b.u2(17, static_cast<uint16_t>((1000 << 3) | 2));  // +1000
    const uint32_t v3 = (70000u << 4) | 6 | 1;         // -70000
    b.u1(19, v3 & 0xFF);
    b.u1(20, (v3 >> 8) & 0xFF);
    b.u1(21, (v3 >> 16) & 0xFF);
    b.u4(22, (5000000u << 4) | 14);                    // +5000000
    b.u2(26, static_cast<uint16_t>(14 | (1 << 4)));     // a 4-byte form with 2 bytes left
    auto blk = block(4111, 0, 1000, WEEK, b);
    std::copy(blk.begin(), blk.end(), raw->buff);
    raw->len = static_cast<int>(blk.size());
    int off = 0;
    EXPECT_EQ(sbf::meas3_DopplerPrRate(raw.get(), &off), -33);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(sbf::meas3_DopplerPrRate(raw.get(), &off), 1000);
    EXPECT_EQ(sbf::meas3_DopplerPrRate(raw.get(), &off), -70000);
    EXPECT_EQ(sbf::meas3_DopplerPrRate(raw.get(), &off), 5000000);
    EXPECT_EQ(off, 10);
    EXPECT_EQ(sbf::meas3_DopplerPrRate(raw.get(), &off), 1);  // only the 2 bytes inside
    EXPECT_EQ(off, 14);
}

TEST(SbfMeas3, AllBlocksFile)
{
    // The receiver's MeasEpoch and Meas3 blocks of this file hold no
    // satellites: both forms give the same (empty) epoch and nothing fails.
    const std::string path = testutil::shared_data("raw/sbf/all_blocks_0000.sbf");
    REQUIRE_SHARED(path);
    for (const char* opt : {"-NO_MEAS3", "-NO_MEAS2"}) {
        Raw raw(opt);
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        int n1 = 0, nerr = 0;
        for (int st; (st = input_rawf(raw.get(), STRFMT_SEPT, fp)) != -2;) {
            if (st == 1) n1++;
            if (st == -1) nerr++;
            const int type = (raw->buff[4] | (raw->buff[5] << 8)) & 0x1FFF;
            if (type == 4109 || type == 4027) {
                EXPECT_EQ(raw->obuf.data.size(), 0u) << opt;
            }
        }
        std::fclose(fp);
        EXPECT_EQ(n1, 0) << opt;
        // BDSNav (C49, C50) and BDS almanacs of PRNs without a number; the
        // BDSNav of C33, C41, C42 and C43 are stored
        EXPECT_EQ(nerr, 6) << opt;
    }
}
