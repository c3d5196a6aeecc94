// RTCM 3 observation messages: MSM and legacy RTK messages, checked against
// hand-built frames (values from the message definitions), against the
// reference decodes that come with the shared recordings, and under random
// and truncated frames.
#include <array>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm_testutil.h"
#include "core/strutil.h"
#include "testutil.h"

namespace {

constexpr double RMS = CLIGHT * 0.001;  // metres of 1 ms
constexpr int STAID = 1;

using Ctr = rtcmtest::rtcm_holder;

// Writes a frame field by field from bit 24 (preamble, length and CRC are
// not needed by the message decoders).
struct Frame {
    uint8_t b[RTCM_MAXBUFF] = {};
    int pos = 24;
    void u(int n, uint32_t v) { setbitu(b, pos, n, v), pos += n; }
    void s(int n, int32_t v) { setbits(b, pos, n, v), pos += n; }
    int bytes() const { return (pos + 7) / 8; }
    void load(rtcmctr* r, int len = -1) const {
        memcpy(r->buff, b, sizeof(b));
        r->len = len >= 0 ? len : bytes();
    }
};

// Calls the decoder of the frame's message number; -99 for other numbers.
int decode(rtcmctr* r) {
    int type = static_cast<int>(getbitu(r->buff, 24, 12)), sync;
    switch (type) {
        case 1001: case 1003: return decode_head1001(r, &sync) < 0 ? -1 : !sync;
        case 1009: case 1011: return decode_head1009(r, &sync) < 0 ? -1 : !sync;
        case 1002: return decode_type1002(r);
        case 1004: return decode_type1004(r);
        case 1010: return decode_type1010(r);
        case 1012: return decode_type1012(r);
        default: break;
    }
    static const int base[7][2] = {{1070, SYS_GPS}, {1080, SYS_GLO}, {1090, SYS_GAL}, {1100, SYS_SBS},
                                   {1110, SYS_QZS}, {1120, SYS_BDS}, {1130, SYS_IRN}};
    for (const auto& bs : base) {
        int n = type - bs[0];
        if (n < 1 || n > 7) continue;
        switch (n) {
            case 4: return decode_msm4(r, bs[1]);
            case 5: return decode_msm5(r, bs[1]);
            case 6: return decode_msm6(r, bs[1]);
            case 7: return decode_msm7(r, bs[1]);
            default: return decode_msm0(r, bs[1]);
        }
    }
    return -99;
}

// Frames of a recording that pass their CRC, whole (preamble to CRC).
std::vector<std::vector<uint8_t>> read_frames(const std::string& path) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> d = rtcmtest::read_file(path);
    for (const auto& f : rtcmtest::scan_frames(d)) {
        out.emplace_back(d.begin() + static_cast<long>(f.off), d.begin() + static_cast<long>(f.off) + f.len + 3);
    }
    return out;
}

void load(rtcmctr* r, const std::vector<uint8_t>& f) {
    memcpy(r->buff, f.data(), f.size());
    r->len = static_cast<int>(f.size()) - 3;
}

int msgtype(const std::vector<uint8_t>& f) { return static_cast<int>(getbitu(f.data(), 24, 12)); }

const obsrec* find(rtcmctr* r, int sat) {
    for (const obsrec& o : r->obs.data) {
        if (o.sat == sat) return &o;
    }
    return nullptr;
}

int slotof(const obsrec* o, const char* code) {
    for (int s = 0; s < NSLOT; s++) {
        if (o->code[s] && o->code[s] == obs2code(code)) return s;
    }
    return -1;
}

double msm_tow(rtcmctr* r) { return time2gpst(r->time, nullptr); }

// ---- MSM writer --------------------------------------------------------------

struct MsmSat {
    int id;
    uint32_t rint = 70, ext = 15, rmod = 512;
    int32_t rate = 0;
};
struct MsmCell {
    int32_t pr = 0, cp = 0;
    uint32_t lock = 1, half = 0, cnr = 40;
    int32_t rate = 0;
};

// One MSM (type 10x4..10x7) of the satellites (ascending IDs) and signals,
// with the cells of mask (nsat x nsig, satellite-major, empty: all set).
Frame msm(int type, uint32_t epoch, int sync, const std::vector<MsmSat>& sats,
          const std::vector<int>& sigs, std::vector<MsmCell> cells, std::vector<int> mask = {},
          int staid = STAID) {
    int n = type % 10;
    bool rates = n == 5 || n == 7, fine = n == 6 || n == 7;
    if (mask.empty()) mask.assign(sats.size() * sigs.size(), 1);
    size_t ncell = 0;
    for (int m : mask) ncell += m;
    cells.resize(ncell);
    Frame f;
    f.u(12, type), f.u(12, staid), f.u(30, epoch), f.u(1, sync);
    f.u(3, 0), f.u(7, 0), f.u(2, 0), f.u(2, 0), f.u(1, 0), f.u(3, 0);
    for (int k = 1; k <= 64; k++) {
        bool on = false;
        for (const auto& s : sats) on |= s.id == k;
        f.u(1, on);
    }
    for (int k = 1; k <= 32; k++) {
        bool on = false;
        for (int g : sigs) on |= g == k;
        f.u(1, on);
    }
    for (int m : mask) f.u(1, m);
    for (const auto& s : sats) f.u(8, s.rint);
    if (rates) for (const auto& s : sats) f.u(4, s.ext);
    for (const auto& s : sats) f.u(10, s.rmod);
    if (rates) for (const auto& s : sats) f.s(14, s.rate);
    for (const auto& c : cells) f.s(fine ? 20 : 15, c.pr);
    for (const auto& c : cells) f.s(fine ? 24 : 22, c.cp);
    for (const auto& c : cells) f.u(fine ? 10 : 4, c.lock);
    for (const auto& c : cells) f.u(1, c.half);
    for (const auto& c : cells) f.u(fine ? 10 : 6, c.cnr);
    if (rates) for (const auto& c : cells) f.s(15, c.rate);
    return f;
}

int feed(rtcmctr* r, const Frame& f) {
    f.load(r);
    return decode(r);
}

// ---- MSM: slots, values, channels -------------------------------------------

TEST(Rtcm3Msm, SlotChoiceByPriority) {
    struct Case {
        std::vector<int> sigs;
        const char* opt;
        std::vector<std::pair<const char*, int>> want;  // code -> slot (-1 not stored)
        const char* list;
    } cases[] = {
        {{1, 2, 15}, "", {{"1C", 0}, {"2S", 1}}, "(1),L1C,L2S"},
        // default GPS band-1 order C, P, ..., W: 1C first, the others extra in signal order
        {{2, 3, 4}, "", {{"1C", 0}, {"1P", 4}, {"1W", 5}}, "L1C,L1P,L1W"},
        // the option word makes 1W the only code of priority above 0
        {{2, 3, 4}, "-GL1W", {{"1W", 0}, {"1C", 4}, {"1P", 5}}, nullptr},
        // a word naming none of them: all of priority 0, none takes the main slot
        {{2, 3, 4}, "-GL1Y", {{"1C", 4}, {"1P", 5}, {"1W", 6}}, nullptr},
        // five band-1 signals: three extra slots, the fifth is dropped
        {{2, 3, 4, 30, 31}, "", {{"1C", 0}, {"1P", 4}, {"1W", 5}, {"1S", 6}, {"1L", -1}}, nullptr},
    };
    for (const auto& c : cases) {
        Ctr r;
        copystr(r->opt, c.opt);
        r->time = gpst2time(2150, 1000.0);
        std::vector<MsmCell> cells(c.sigs.size());
        for (size_t k = 0; k < cells.size(); k++) cells[k].pr = static_cast<int32_t>(1000 * (k + 1));
        ASSERT_EQ(feed(r.get(), msm(1074, 1000000, 0, {{5}}, c.sigs, cells)), 1);
        const obsrec* o = find(r.get(), 5);
        ASSERT_NE(o, nullptr);
        for (const auto& [code, slot] : c.want) {
            EXPECT_EQ(slotof(o, code), slot) << c.opt << " " << code;
            if (slot < 0) continue;
            size_t k = 0;
            while (strcmp(msm_sig_gps[c.sigs[k] - 1], code) != 0) k++;
            EXPECT_NEAR(o->pr[slot], 70.5 * RMS + 1000.0 * (k + 1) / 16777216.0 * RMS, 1e-6);
        }
        if (c.list) {
            EXPECT_STREQ(r->msmtype[0], c.list);
        }
    }
}

// The slots follow the process-wide code priorities when they change
// between two messages of the same signal mask.
TEST(Rtcm3Msm, SlotChoiceFollowsChangedPriorities) {
    char saved[16];
    copystr(saved, codepris[0][0]);  // GPS, band 1
    const std::vector<int> sigs = {2, 3, 4};
    auto slots = [&](double tow) {
        Ctr r;
        r->time = gpst2time(2150, tow);
        std::vector<MsmCell> cells(sigs.size());
        EXPECT_EQ(feed(r.get(), msm(1074, static_cast<uint32_t>(tow * 1000), 0, {{5}}, sigs, cells)), 1);
        const obsrec* o = find(r.get(), 5);
        return o ? std::array<int, 3>{slotof(o, "1C"), slotof(o, "1P"), slotof(o, "1W")}
                 : std::array<int, 3>{-9, -9, -9};
    };
    EXPECT_EQ(slots(1000.0), (std::array<int, 3>{0, 4, 5}));
    setcodepri(SYS_GPS, 0, "WCP");  // 1W first: the main slot; the others extra in signal order
    EXPECT_EQ(slots(1001.0), (std::array<int, 3>{4, 5, 0}));
    setcodepri(SYS_GPS, 0, saved);
    EXPECT_EQ(slots(1002.0), (std::array<int, 3>{0, 4, 5}));
}

TEST(Rtcm3Msm, FieldScalesOfMsm4To7) {
    // Satellite 3: rough range 70 + 512/1024 ms, rough rate -500 m/s; cell
    // raw values below. Satellite 7: rough range 255 (none). Satellite 9:
    // fine pseudorange "none", phase valid.
    struct Case {
        int type;
        const char* opt;
        double prs, cps, cnrs;  // scale of fine range (ms), fine phase (ms), CNR (dB-Hz)
        int32_t prnone;
        bool rates;
        double sign;  // of the phase-range rates
    } cases[] = {
        {1074, "", std::ldexp(1.0, -24), std::ldexp(1.0, -29), 1.0, -16384, false, 1},
        {1075, "", std::ldexp(1.0, -24), std::ldexp(1.0, -29), 1.0, -16384, true, 1},
        {1076, "", std::ldexp(1.0, -29), std::ldexp(1.0, -31), 0.0625, -524288, false, 1},
        {1077, "", std::ldexp(1.0, -29), std::ldexp(1.0, -31), 0.0625, -524288, true, 1},
        {1077, "-INVPRR", std::ldexp(1.0, -29), std::ldexp(1.0, -31), 0.0625, -524288, true, -1},
        {1075, "-INVPRR", std::ldexp(1.0, -24), std::ldexp(1.0, -29), 1.0, -16384, true, 1},
    };
    for (const auto& c : cases) {
        Ctr r;
        copystr(r->opt, c.opt);
        r->time = gpst2time(2150, 1000.0);
        // s11: rough rate "none" (-8192): no Doppler from the fine rate
        // alone; s13: a rough rate of 0 m/s is a value
        MsmSat s3{3}, s7{7}, s9{9}, s11{11}, s13{13};
        s3.rate = s7.rate = s9.rate = -500;
        s11.rate = -8192;
        s7.rint = 255;
        MsmCell cell;
        cell.pr = -1234, cell.cp = 56789, cell.cnr = 45, cell.rate = 2500;
        MsmCell c9 = cell;
        c9.pr = c.prnone;
        ASSERT_EQ(feed(r.get(), msm(c.type, 1000000, 0, {s3, s7, s9, s11, s13}, {2},
                                    {cell, cell, c9, cell, cell})),
                  1);
        EXPECT_NEAR(msm_tow(r.get()), 1000.0, 1e-9);
        ASSERT_EQ(r->obs.data.size(), 5u);
        const obsrec* o11 = find(r.get(), 11);
        const obsrec* o13 = find(r.get(), 13);
        ASSERT_TRUE(o11 && o13);
        EXPECT_EQ(o11->dop[0], 0.0f) << c.type;
        EXPECT_NEAR(o11->pr[0], 70.5 * RMS - 1234 * c.prs * RMS, 1e-6) << c.type;
        EXPECT_NEAR(o13->dop[0], c.rates ? -c.sign * 0.25 * FREQ1 / CLIGHT : 0.0, 1e-3) << c.type;
        const obsrec* o3 = find(r.get(), 3);
        const obsrec* o7 = find(r.get(), 7);
        const obsrec* o9 = find(r.get(), 9);
        ASSERT_TRUE(o3 && o7 && o9);
        double rough = 70.5 * RMS;
        EXPECT_NEAR(o3->pr[0], rough - 1234 * c.prs * RMS, 1e-6) << c.type;
        EXPECT_NEAR(o3->cp[0], (rough + 56789 * c.cps * RMS) * FREQ1 / CLIGHT, 1e-5) << c.type;
        EXPECT_EQ(o3->snr[0], static_cast<uint16_t>(45 * c.cnrs * 1000 + 0.5)) << c.type;
        EXPECT_EQ(o3->code[0], CODE_L1C);
        double dop = c.rates ? -c.sign * (-500 + 0.25) * FREQ1 / CLIGHT : 0.0;
        EXPECT_NEAR(o3->dop[0], dop, 1e-3) << c.type << c.opt;
        EXPECT_EQ(o7->pr[0], 0.0);
        EXPECT_EQ(o7->cp[0], 0.0);
        EXPECT_NEAR(o7->dop[0], dop, 1e-3);
        EXPECT_EQ(o9->pr[0], 0.0);
        EXPECT_NEAR(o9->cp[0], o3->cp[0], 1e-5);
    }
}

// Rough and fine range are each rounded before they are added, as two
// separate values: a fused multiply-add of the fine field into the sum
// gives other bits. The phase field below is one where it does (with the
// rough range 70.5 ms, MSM4 scale 2^-29 ms).
TEST(Rtcm3Msm, FineValuesRoundedBeforeTheSum) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    MsmSat s3{3};
    MsmCell cell;
    cell.pr = -1234, cell.cp = -2095500;
    ASSERT_EQ(feed(r.get(), msm(1074, 1000000, 0, {s3}, {2}, {cell})), 1);
    const obsrec* o = find(r.get(), 3);
    ASSERT_TRUE(o);
    // volatile: each product and sum rounded on its own
    volatile double rough = 70 * RMS;
    volatile double half = 0.5 * RMS;
    volatile double ri = rough + half;
    volatile double fpr = -1234 * std::ldexp(1.0, -24) * RMS;
    volatile double fcp = -2095500 * std::ldexp(1.0, -29) * RMS;
    volatile double pr = ri + fpr;
    volatile double sum = ri + fcp;
    volatile double cyc = sum * FREQ1;
    EXPECT_EQ(o->pr[0], pr);
    EXPECT_EQ(o->cp[0], cyc / CLIGHT);
}

TEST(Rtcm3Msm, GlonassChannels) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    int r3 = satno(SYS_GLO, 3);
    r->nav.geph[2].sat = r3;
    r->nav.geph[2].frq = -5;
    // slot 1 with extended information 9 (channel 2), slot 2 with 13
    // (channel 6); slot 3 with 14 (no channel information) but an ephemeris
    // of channel -5; ID 28 (no satellite) skipped.
    MsmSat a{1}, a2{2}, c{3}, bad{28};
    a.ext = bad.ext = 9, a2.ext = 13, c.ext = 14;
    MsmCell cell, other;
    cell.cp = 100000, other.cp = -77777, other.pr = 999;
    Frame f = msm(1087, 0, 0, {a, a2, c, bad}, {2}, {cell, cell, cell, other});
    // GLONASS epoch: day of week (3 bits) then time of day; keep the record's time
    setbitu(f.b, 48, 30, 0);
    setbitu(f.b, 51, 27, (10800 + 1000 - 18) * 1000u);  // 1000 s GPST of day 0 (leap 18 s)
    r->time = gpst2time(2150, 1000.0);
    ASSERT_EQ(feed(r.get(), f), 1);
    EXPECT_NEAR(msm_tow(r.get()), 1000.0, 1e-6);
    EXPECT_EQ(r->nav.glo_fcn[0], 10);
    EXPECT_EQ(r->nav.glo_fcn[1], 14);
    EXPECT_EQ(r->nav.glo_fcn[2], 0);
    ASSERT_EQ(r->obs.data.size(), 3u);
    const obsrec* o1 = find(r.get(), satno(SYS_GLO, 1));
    const obsrec* o3 = find(r.get(), r3);
    ASSERT_TRUE(o1 && o3);
    double rng = 70.5 * RMS + 100000 * std::ldexp(1.0, -31) * RMS;
    EXPECT_NEAR(o1->cp[0], rng * (1602e6 + 2 * 0.5625e6) / CLIGHT, 1e-5);
    EXPECT_NEAR(o3->cp[0], rng * (1602e6 - 5 * 0.5625e6) / CLIGHT, 1e-5);
    EXPECT_NEAR(o3->pr[0], 70.5 * RMS, 1e-6);

    // MSM4 of slot 4: no channel anywhere, so code but no phase; a channel
    // table entry then gives the phase.
    Frame g = msm(1084, 0, 0, {{4}}, {2, 8}, {cell, cell});
    setbitu(g.b, 51, 27, (10800 + 1001 - 18) * 1000u);
    ASSERT_EQ(feed(r.get(), g), 1);
    const obsrec* o4 = find(r.get(), satno(SYS_GLO, 4));
    ASSERT_NE(o4, nullptr);
    EXPECT_NEAR(o4->pr[0], 70.5 * RMS, 1e-6);
    EXPECT_EQ(o4->cp[0], 0.0);
    EXPECT_EQ(o4->code[1], CODE_L2C);
    r->nav.glo_fcn[3] = 8 + 6;
    setbitu(g.b, 51, 27, (10800 + 1002 - 18) * 1000u);
    ASSERT_EQ(feed(r.get(), g), 1);
    o4 = find(r.get(), satno(SYS_GLO, 4));
    double rng4 = 70.5 * RMS + 100000 * std::ldexp(1.0, -29) * RMS;
    EXPECT_NEAR(o4->cp[1], rng4 * (1246e6 + 6 * 0.4375e6) / CLIGHT, 1e-5);
}

// The CDMA signals (G1a 1600.995 MHz, G2a 1248.06 MHz, G3 1202.025 MHz) need
// no frequency channel: without one their phase and Doppler still come,
// while the FDMA signals of the same satellite get code only.
TEST(Rtcm3Msm, GlonassCdmaSignalsWithoutChannel) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    MsmSat s{5};
    s.ext = 15, s.rate = -700;  // no channel information
    MsmCell cell;
    cell.cp = 300000, cell.pr = 1000, cell.rate = 2500;
    // signals 2 (1C), 14 (3I), 18 (4A), 23 (6B)
    Frame f = msm(1087, 0, 0, {s}, {2, 14, 18, 23}, {cell, cell, cell, cell});
    setbitu(f.b, 51, 27, (10800 + 1000 - 18) * 1000u);
    ASSERT_EQ(feed(r.get(), f), 1);
    const obsrec* o = find(r.get(), satno(SYS_GLO, 5));
    ASSERT_NE(o, nullptr);
    const double rng = 70.5 * RMS + 300000 * std::ldexp(1.0, -31) * RMS;
    const double rate = -700 + 2500 * 0.0001;
    const struct {
        const char* code;
        double freq;  // 0: a channel is needed
    } sigs[] = {{"1C", 0.0}, {"3I", 1202.025e6}, {"4A", 1600.995e6}, {"6B", 1248.06e6}};
    for (const auto& g : sigs) {
        SCOPED_TRACE(g.code);
        int k = slotof(o, g.code);
        ASSERT_GE(k, 0);
        EXPECT_NEAR(o->pr[k], 70.5 * RMS + 1000 * std::ldexp(1.0, -29) * RMS, 1e-6);
        EXPECT_NEAR(o->cp[k], rng * g.freq / CLIGHT, 1e-5);
        EXPECT_NEAR(o->dop[k], -rate * g.freq / CLIGHT, 1e-3);
    }
}

TEST(Rtcm3Msm, EpochAssemblyAndTimes) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    // sync 1 then sync 0 of one epoch: one epoch of both satellites
    EXPECT_EQ(feed(r.get(), msm(1077, 1000000, 1, {{1}}, {2}, {{}})), 0);
    EXPECT_EQ(r->obsflag, 0);
    EXPECT_EQ(feed(r.get(), msm(1097, 1000000, 0, {{2}}, {2}, {{}})), 1);
    EXPECT_EQ(r->obsflag, 1);
    EXPECT_EQ(r->obs.data.size(), 2u);
    // the next message starts a new epoch
    EXPECT_EQ(feed(r.get(), msm(1077, 1000000, 1, {{3}}, {2}, {{}})), 0);
    EXPECT_EQ(r->obs.data.size(), 1u);
    // a change of time empties the buffer too
    EXPECT_EQ(feed(r.get(), msm(1077, 1001000, 1, {{4}}, {2}, {{}})), 0);
    ASSERT_EQ(r->obs.data.size(), 1u);
    EXPECT_EQ(r->obs.data[0].sat, 4);
    // MSM1-3: header only, status from the sync flag
    Frame h = msm(1074, 1001000, 0, {{5}}, {2}, {{}});
    setbitu(h.b, 24, 12, 1071);
    EXPECT_EQ(feed(r.get(), h), 1);
    EXPECT_EQ(r->obs.data.size(), 1u);

    // BeiDou time of week 0 near the start of a GPS week: 14 s after it
    r->time = gpst2time(2150, 10.0);
    EXPECT_EQ(feed(r.get(), msm(1127, 0, 0, {{6}}, {2}, {{}})), 1);
    int week;
    EXPECT_NEAR(time2gpst(r->time, &week), 14.0, 1e-9);
    EXPECT_EQ(week, 2150);
    // GPS time of week at the end of the week seen from its start: week before
    r->time = gpst2time(2150, 10.0);
    EXPECT_EQ(feed(r.get(), msm(1077, 604799000, 0, {{6}}, {2}, {{}})), 1);
    EXPECT_NEAR(time2gpst(r->time, &week), 604799.0, 1e-9);
    EXPECT_EQ(week, 2149);
    // GLONASS: 2021-06-01 21:00:00 GPST is 23:59:42 Moscow time; a time of
    // day of 60 s is 00:01:00 of the next Moscow day = 21:01:18 GPST
    const double ep[6] = {2021, 6, 1, 21, 0, 0}, want[6] = {2021, 6, 1, 21, 1, 18};
    r->time = epoch2time(ep);
    Frame g = msm(1087, 0, 0, {{1}}, {2}, {{}});
    setbitu(g.b, 51, 27, 60000);
    EXPECT_EQ(feed(r.get(), g), 1);
    EXPECT_NEAR(timediff(r->time, epoch2time(want)), 0.0, 1e-9);
}

// Satellites carried by two messages of one epoch share one record: a
// signal of the second message fills its own slot, and one the first message
// already gave is overwritten there (new satellites still get new records).
TEST(Rtcm3Msm, SatelliteInTwoMessagesOfAnEpoch) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    MsmCell a, b, c;
    a.pr = 1000, b.pr = 2000, c.pr = 3000;
    EXPECT_EQ(feed(r.get(), msm(1074, 1000000, 1, {{3}, {5}}, {2}, {a, a})), 0);
    EXPECT_EQ(feed(r.get(), msm(1077, 1000000, 1, {{5}, {7}}, {10}, {b, b})), 0);
    EXPECT_EQ(feed(r.get(), msm(1074, 1000000, 0, {{3}, {5}}, {2}, {c, c})), 1);
    ASSERT_EQ(r->obs.data.size(), 3u);
    EXPECT_EQ(r->obs.data[0].sat, 3);
    EXPECT_EQ(r->obs.data[1].sat, 5);
    EXPECT_EQ(r->obs.data[2].sat, 7);
    const obsrec* o5 = find(r.get(), 5);
    ASSERT_EQ(slotof(o5, "1C"), 0);
    ASSERT_EQ(slotof(o5, "2W"), 1);
    EXPECT_NEAR(o5->pr[0], 70.5 * RMS + 3000.0 / 16777216.0 * RMS, 1e-6);
    EXPECT_NEAR(o5->pr[1], 70.5 * RMS + 2000.0 / 536870912.0 * RMS, 1e-6);
    EXPECT_EQ(slotof(find(r.get(), 7), "1C"), -1);
}

TEST(Rtcm3Msm, LockTimeAndHalfCycle) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    struct Step {
        uint32_t lock, half;
        int lli;
    } steps[] = {{0, 0, 1}, {0, 0, 1}, {5, 0, 0}, {5, 1, 2}, {7, 0, 0}, {3, 0, 1}, {0, 0, 1}};
    uint32_t ms = 1000000;
    for (const auto& s : steps) {
        MsmCell c;
        c.lock = s.lock, c.half = s.half;
        ASSERT_EQ(feed(r.get(), msm(1074, ms, 0, {{1}}, {2}, {c})), 1);
        ms += 1000;
        EXPECT_EQ(r->obs.data[0].lli[0], s.lli) << s.lock;
    }
}

TEST(Rtcm3Msm, HeaderAndLengthLimits) {
    auto sats = [](int n) {
        std::vector<MsmSat> v;
        for (int i = 1; i <= n; i++) v.push_back({i});
        return v;
    };
    // 1C, 1P, 1W, 2C, 2P, 2W, 2S, 5I: the last signal is the only one of its band
    const std::vector<int> sig8 = {2, 3, 4, 8, 9, 10, 15, 22};
    {  // 8 x 8 = 64 cells: the largest mask; the last cell lands in its slot
        Ctr r;
        r->time = gpst2time(2150, 1000.0);
        std::vector<MsmCell> cells(64);
        cells[63].cnr = 33;
        ASSERT_EQ(feed(r.get(), msm(1074, 1000000, 0, sats(8), sig8, cells)), 1);
        ASSERT_EQ(r->obs.data.size(), 8u);
        const obsrec* o = find(r.get(), 8);
        ASSERT_EQ(slotof(o, "5I"), 2);
        EXPECT_EQ(o->snr[2], 33000);
    }
    {  // 9 x 8 = 72 cells: rejected
        Ctr r;
        r->time = gpst2time(2150, 1000.0);
        EXPECT_EQ(feed(r.get(), msm(1077, 1000000, 0, sats(9), sig8, {})), -1);
        EXPECT_TRUE(r->obs.data.empty());
    }
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    Frame f = msm(1077, 1000000, 0, sats(4), {2, 15}, {});
    const int hdrbytes = (193 + 8 + 7) / 8;
    struct Case {
        int len, status;
    } cases[] = {
        {0, -1}, {24, -1},        // below the fixed header
        {25, -1},                 // cell mask beyond the frame
        {hdrbytes, -1},           // header complete, body short of its masks
        {f.bytes() - 1, -1},      // one byte short of the body
    };
    for (const auto& c : cases) {
        r->obs.data.clear();
        r->obsflag = 0;
        f.load(r.get(), c.len);
        EXPECT_EQ(decode(r.get()), c.status) << c.len;
        EXPECT_TRUE(r->obs.data.empty()) << c.len;
        EXPECT_EQ(r->obsflag, 0) << c.len;  // the epoch is not completed
    }
    {  // a cut last message of an epoch leaves the epoch pending, not complete
        Ctr q;
        q->time = gpst2time(2150, 1000.0);
        ASSERT_EQ(feed(q.get(), msm(1077, 1000000, 1, sats(4), {2, 15}, {})), 0);
        Frame g = msm(1097, 1000000, 0, sats(3), {2}, {});
        g.load(q.get(), g.bytes() - 1);
        EXPECT_EQ(decode(q.get()), -1);
        EXPECT_EQ(q->obsflag, 0);
        EXPECT_EQ(q->obspend, 1);
        EXPECT_EQ(q->obs.data.size(), 4u);
    }
    f.load(r.get());
    EXPECT_EQ(decode(r.get()), 1);
    EXPECT_EQ(r->obs.data.size(), 4u);
    // a station change within an epoch is refused
    r->obsflag = 0;
    EXPECT_EQ(feed(r.get(), msm(1077, 1000000, 0, sats(1), {2}, {}, {}, STAID + 1)), -1);
}

TEST(Rtcm3Obs, ObsindexFillsUpTo96) {
    obsset obs{};
    gnsstime t = gpst2time(2150, 1.0);
    for (int s = 1; s <= MAXOBS; s++) ASSERT_EQ(obsindex(&obs, t, s), s - 1);
    EXPECT_EQ(obsindex(&obs, t, MAXOBS + 1), -1);
    EXPECT_EQ(obsindex(&obs, t, 5), 4);
    EXPECT_EQ(obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(obs.data[10].time.time, t.time);
    EXPECT_EQ(obs.data[10].pr[0], 0.0);
}

// ---- MSM against reference decodes -----------------------------------------

struct MsmRef {
    const char* file;
    int type;
    const char* sig;
    int prn;
    double rng, phs, dpl, cnr;  // m, m, m/s, dB-Hz
    double mhz;                 // carrier of the reference (GLONASS: channel 0)
};

// From the JSON references of the with_reference MSM5/MSM7 recordings (first message).
const MsmRef msmref[] = {
    {"MSM7/msg1077.rtcm3", 1077, "1C", 2, 24498886.700748, 24498889.632245, -691.7797, 39, 1575.42},
    {"MSM7/msg1077.rtcm3", 1077, "1C", 6, 22510978.119669, 22510979.879489, 368.7219, 43, 1575.42},
    {"MSM7/msg1077.rtcm3", 1077, "2S", 6, 22510981.911811, 22510980.950374, 368.7528, 43, 1227.6},
    {"MSM7/msg1077.rtcm3", 1077, "2S", 11, 21623862.104588, 21623861.295876, -153.8499, 47, 1227.6},
    {"MSM7/msg1087.rtcm3", 1087, "1C", 2, 23597503.898586, 23597505.026149, 560.9533, 44, 1602},
    {"MSM7/msg1087.rtcm3", 1087, "1C", 3, 22996171.991869, 22996169.274800, -4.7334, 40, 1602},
    {"MSM7/msg1087.rtcm3", 1087, "2C", 2, 23597508.822060, 23597523.692856, 560.9945, 43, 1246},
    {"MSM7/msg1087.rtcm3", 1087, "2C", 3, 22996169.574525, 22996197.571515, -4.7566, 43, 1246},
    {"MSM7/msg1097.rtcm3", 1097, "1X", 1, 27223410.638714, 27223425.976897, 506.9618, 38, 1575.42},
    {"MSM7/msg1097.rtcm3", 1097, "1X", 3, 27582439.346752, 27582437.489490, -73.1646, 39, 1575.42},
    {"MSM7/msg1097.rtcm3", 1097, "5X", 1, 27223419.686023, 27223419.840981, 506.9803, 44, 1176.45},
    {"MSM7/msg1097.rtcm3", 1097, "5X", 3, 27582445.196623, 27582445.043201, -73.0655, 41, 1176.45},
    {"MSM7/msg1127.rtcm3", 1127, "2I", 8, 38222137.074390, 38222138.185201, -314.3102, 40, 1561.098},
    {"MSM7/msg1127.rtcm3", 1127, "2I", 10, 39706241.412513, 39706242.123504, 159.1568, 37, 1561.098},
    {"MSM7/msg1127.rtcm3", 1127, "7I", 8, 38222134.330936, 38222133.029290, -314.2500, 46, 1207.14},
    {"MSM7/msg1127.rtcm3", 1127, "7I", 10, 39706239.728916, 39706245.658081, 159.2281, 38, 1207.14},
    {"MSM7/msg1137.rtcm3", 1137, "9A", 2, 37519476.561701, 37519480.521784, 109.2325, 39, 2492.028},
    {"MSM7/msg1137.rtcm3", 1137, "9A", 3, 40847446.559174, 40847446.673368, -18.0423, 38, 2492.028},
    {"MSM7/msg1137.rtcm3", 1137, "5A", 2, 37519478.881324, 37519478.529806, 109.2445, 44, 1176.45},
    {"MSM7/msg1137.rtcm3", 1137, "5A", 3, 40847451.588746, 40847450.788269, -18.0535, 42, 1176.45},
    {"MSM5/msg1075.rtcm3", 1075, "1C", 1, 22717838.116322, 22717837.306632, -259.1434, 43, 1575.42},
    {"MSM5/msg1075.rtcm3", 1075, "2W", 3, 22404539.571742, 22404538.212021, 542.2483, 42, 1227.6},
    {"MSM5/msg1075.rtcm3", 1075, "5Q", 1, 22717838.866821, 22717837.475270, -259.1362, 43, 1176.45},
    {"MSM5/msg1125.rtcm3", 1125, "2I", 19, 22420102.150568, 22420102.037769, -195.3581, 51, 1561.098},
    {"MSM5/msg1125.rtcm3", 1125, "6I", 20, 26784278.217191, 26784284.600899, -480.3770, 41, 1268.52},
    {"MSM5/msg1085.rtcm3", 1085, "1C", 1, 23597781.105206, 23597784.910750, 610.0800, 35, 1602},
    {"MSM5/msg1085.rtcm3", 1085, "2P", 7, 20466152.239890, 20466149.159159, -35.5050, 48, 1246},
};

int systemof(int type) {
    static const int sys[] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_SBS, SYS_QZS, SYS_BDS, SYS_IRN};
    return sys[(type - 1071) / 10];
}

TEST(Rtcm3Msm, ReferenceDecodes) {
    // GPS times of week of the first messages: GPS, Galileo, NavIC as sent;
    // BeiDou +14 s; GLONASS Moscow time of day - 3 h + 18 s (leap) on its day.
    const std::map<int, double> tow = {{1077, 399442}, {1087, 399442}, {1097, 399442},
                                       {1127, 399442}, {1137, 399442}, {1075, 488659},
                                       {1125, 488658}, {1085, 488658}};
    for (const MsmRef& m : msmref) {
        std::string path = testutil::shared_data(std::string("raw/rtcm3/with_reference/") + m.file);
        REQUIRE_SHARED(path);
        auto frames = read_frames(path);
        ASSERT_FALSE(frames.empty()) << path;
        Ctr r;
        r->time = gpst2time(2150, tow.at(m.type) - 3000.0);
        load(r.get(), frames[0]);
        ASSERT_GE(decode(r.get()), 0) << m.file;
        EXPECT_NEAR(msm_tow(r.get()), tow.at(m.type), 1e-6) << m.file;
        int sys = systemof(m.type);
        const obsrec* o = find(r.get(), satno(sys, m.prn));
        ASSERT_NE(o, nullptr) << m.file << " " << m.prn;
        int s = slotof(o, m.sig);
        ASSERT_GE(s, 0) << m.file << " " << m.sig;
        EXPECT_NEAR(o->pr[s], m.rng, 1e-4) << m.file << " " << m.prn << m.sig;
        EXPECT_NEAR(o->snr[s], m.cnr * 1000, 0.5);
        EXPECT_EQ(o->lli[s] & 2, 0);
        double f = m.mhz * 1e6;
        if (sys == SYS_GLO) {
            // the channel follows from the stored phase and the reference's range
            double k = (o->cp[s] * CLIGHT / m.phs - f) / (m.sig[0] == '1' ? 0.5625e6 : 0.4375e6);
            EXPECT_NEAR(k, std::round(k), 1e-3) << m.prn;
            EXPECT_GE(k, -7.5);
            EXPECT_LE(k, 6.5);
            f = o->cp[s] * CLIGHT / m.phs;
        }
        EXPECT_NEAR(o->cp[s], m.phs * f / CLIGHT, 1e-3) << m.file << " " << m.prn << m.sig;
        EXPECT_NEAR(o->dop[s], -m.dpl * f / CLIGHT, 2e-3) << m.file << " " << m.prn << m.sig;
    }
}

// Every MSM7 epoch of a real stream: statuses, codes of the tables, and
// phases and Doppler consistent with the ranges.
TEST(Rtcm3Msm, RealStreamMsm7) {
    std::string path = testutil::shared_data("raw/rtcm3/gpsd/rtcm3.2.rtcm3");
    REQUIRE_SHARED(path);
    Ctr r;
    const double ep[6] = {2016, 4, 6, 0, 0, 0};
    r->time = epoch2time(ep);
    int nmsm = 0, nepoch = 0, ncell = 0;
    for (const auto& f : read_frames(path)) {
        int t = msgtype(f);
        if (t < 1071 || t > 1137) continue;
        nmsm++;
        load(r.get(), f);
        int st = decode(r.get());
        ASSERT_GE(st, 0) << t;
        if (st != 1) continue;
        nepoch++;
        for (const obsrec& o : r->obs.data) {
            int sys = satsys(o.sat, nullptr);
            for (int s = 0; s < NSLOT; s++) {
                if (!o.code[s]) continue;
                ncell++;
                if (o.pr[s] != 0.0) {
                    EXPECT_GT(o.pr[s], 1.9e7);
                    EXPECT_LT(o.pr[s], 4.5e7);
                }
                double f1 = o.pr[s] != 0.0 && o.cp[s] != 0.0 ? o.cp[s] * CLIGHT / o.pr[s] : 0.0;
                if (sys != SYS_GLO) {
                    double fc = code2freq(sys, o.code[s], 0);
                    if (f1 != 0.0) {
                        EXPECT_NEAR(f1 / fc, 1.0, 2e-4);
                    }
                }
                EXPECT_LT(std::fabs(o.dop[s]), 6000.0);
                EXPECT_GT(o.snr[s], 10000);
            }
        }
    }
    EXPECT_GE(nmsm, 90);
    EXPECT_GE(nepoch, 20);
    EXPECT_GT(ncell, 400);
}

// ---- legacy messages -------------------------------------------------------

struct L1 {
    int prn;
    uint32_t code = 0, fcn = 7, pr = 1000000;
    int32_t ppr = 2000;
    uint32_t lock = 100, amb = 70, cnr = 160;
};
struct L2 {
    uint32_t code = 1;
    int32_t diff = 100, ppr = 3000;
    uint32_t lock = 100, cnr = 120;
};

Frame legacy(int type, uint32_t t, int sync, const std::vector<L1>& l1, const std::vector<L2>& l2 = {},
             int nsat = -1) {
    bool glo = type >= 1009;
    bool two = type == 1004 || type == 1012;
    Frame f;
    f.u(12, type), f.u(12, STAID), f.u(glo ? 27 : 30, t), f.u(1, sync);
    f.u(5, nsat >= 0 ? nsat : static_cast<int>(l1.size())), f.u(1, 0), f.u(3, 0);
    for (size_t i = 0; i < l1.size(); i++) {
        const L1& a = l1[i];
        f.u(6, a.prn), f.u(1, a.code);
        if (glo) f.u(5, a.fcn);
        f.u(glo ? 25 : 24, a.pr), f.s(20, a.ppr), f.u(7, a.lock), f.u(glo ? 7 : 8, a.amb), f.u(8, a.cnr);
        if (!two) continue;
        L2 b = i < l2.size() ? l2[i] : L2{};
        f.u(2, b.code), f.s(14, b.diff), f.s(20, b.ppr), f.u(7, b.lock), f.u(8, b.cnr);
    }
    return f;
}

TEST(Rtcm3Legacy, FieldsByFormat) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    // 1002: GPS 5 (P code), ID 0 (invalid, skipped), ID 41 = SBAS PRN 121 (CNR 0)
    L1 g5{5}, g0{0}, s41{41};
    g5.code = 1, s41.cnr = 0;
    ASSERT_EQ(feed(r.get(), legacy(1002, 1000000, 0, {g5, g0, s41})), 1);
    EXPECT_EQ(r->obsflag, 0);  // 1002 leaves the flag
    EXPECT_NEAR(msm_tow(r.get()), 1000.0, 1e-9);
    ASSERT_EQ(r->obs.data.size(), 2u);
    const obsrec* o = find(r.get(), 5);
    const obsrec* sb = find(r.get(), satno(SYS_SBS, 121));
    ASSERT_TRUE(o && sb);
    double p1 = 1000000 * 0.02 + 70 * 299792.458;
    EXPECT_NEAR(o->pr[0], p1, 1e-6);
    EXPECT_NEAR(o->cp[0], (p1 + 2000 * 0.0005) * FREQ1 / CLIGHT, 1e-6);
    EXPECT_EQ(o->snr[0], 40000);
    EXPECT_EQ(o->code[0], CODE_L1P);
    EXPECT_EQ(o->lli[0], 0);
    EXPECT_EQ(sb->snr[0], 0);
    EXPECT_EQ(sb->code[0], CODE_L1C);

    // 1004: the four L2 code indicators; the difference -8192 leaves P2 empty
    std::vector<L1> l1 = {{1}, {2}, {3}, {4}};
    std::vector<L2> l2(4);
    for (int i = 0; i < 4; i++) l2[i].code = static_cast<uint32_t>(i);
    l2[2].diff = -8192;
    l2[3].ppr = -524288;
    ASSERT_EQ(feed(r.get(), legacy(1004, 1001000, 0, l1, l2)), 1);
    EXPECT_EQ(r->obsflag, 1);
    ASSERT_EQ(r->obs.data.size(), 4u);
    const uint8_t want[4] = {CODE_L2X, CODE_L2P, CODE_L2D, CODE_L2W};
    for (int i = 0; i < 4; i++) {
        const obsrec* q = find(r.get(), i + 1);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->code[1], want[i]);
        EXPECT_NEAR(q->pr[1], i == 2 ? 0.0 : p1 + 100 * 0.02, 1e-6);
        EXPECT_NEAR(q->cp[1], i == 3 ? 0.0 : (p1 + 3000 * 0.0005) * FREQ2 / CLIGHT, 1e-6);
        EXPECT_EQ(q->snr[1], 30000);
    }

    // 1010 with channel field 9: channel 2, table entry 10; 1012 L2 codes
    Ctr g;
    g->time = gpst2time(2150, 1000.0);
    L1 r7{7};
    r7.fcn = 9;
    ASSERT_EQ(feed(g.get(), legacy(1010, 0, 0, {r7})), 1);
    EXPECT_EQ(g->nav.glo_fcn[6], 10);
    const obsrec* q = find(g.get(), satno(SYS_GLO, 7));
    ASSERT_NE(q, nullptr);
    double pg = 1000000 * 0.02 + 70 * 599584.916;
    EXPECT_NEAR(q->pr[0], pg, 1e-6);
    EXPECT_NEAR(q->cp[0], (pg + 1.0) * 1603.125e6 / CLIGHT, 1e-6);
    L2 c0, c1;
    c0.code = 0;
    L1 r8{8};
    r8.fcn = 0;  // channel -7
    ASSERT_EQ(feed(g.get(), legacy(1012, 1000, 0, {r7, r8}, {c0, c1})), 1);
    q = find(g.get(), satno(SYS_GLO, 7));
    EXPECT_EQ(q->code[1], CODE_L2C);
    EXPECT_NEAR(q->cp[1], (pg + 1.5) * (1246e6 + 2 * 0.4375e6) / CLIGHT, 1e-6);
    q = find(g.get(), satno(SYS_GLO, 8));
    EXPECT_EQ(q->code[1], CODE_L2P);
    EXPECT_NEAR(q->cp[0], (pg + 1.0) * (1602e6 - 7 * 0.5625e6) / CLIGHT, 1e-6);
}

TEST(Rtcm3Legacy, PhaseContinuityAndLock) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    // phase corrections of 800 and then -720 cycles: the second is taken as 780
    const double lam = CLIGHT / FREQ1;
    struct Step {
        double cyc, want;
        uint32_t lock;
        int lli;
    } steps[] = {{800, 800, 0, 1}, {-720, 780, 10, 0}, {-700, 800, 10, 0}, {700, 700, 4, 1}};
    uint32_t ms = 1000000;
    for (const auto& s : steps) {
        L1 a{9};
        a.ppr = static_cast<int32_t>(std::lround(s.cyc * lam / 0.0005));
        a.lock = s.lock;
        ASSERT_EQ(feed(r.get(), legacy(1002, ms, 0, {a})), 1);
        ms += 1000;
        const obsrec& o = r->obs.data[0];
        EXPECT_NEAR(o.cp[0] - o.pr[0] / lam, s.want, 0.01) << s.cyc;
        EXPECT_EQ(o.lli[0], s.lli) << s.cyc;
    }
}

// A receiver that sends legacy 1004 and MSM4 of the same satellite every
// second (MSM first, then legacy, same epoch): the 7-bit legacy indicator and
// the 4-bit MSM indicator are on different scales, so each kind is compared
// only with its own last value. Continuous tracking flags no slip; a real
// drop of either indicator still does.
TEST(Rtcm3Msm, LegacyAndMsmOfOneSatelliteKeepTheirOwnLockIndicators) {
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    struct Step {
        uint32_t msmlock, leglock;
        int msmlli, leglli;
    } steps[] = {{8, 100, 0, 0}, {8, 101, 0, 0}, {9, 102, 0, 0}, {9, 103, 0, 0},
                 {3, 104, 1, 0}, {4, 2, 0, 1}, {4, 3, 0, 0}};
    uint32_t ms = 1000000;
    for (const auto& s : steps) {
        MsmCell c;
        c.lock = s.msmlock;
        ASSERT_EQ(feed(r.get(), msm(1074, ms, 0, {{5}}, {2}, {c})), 1);
        const obsrec* o = find(r.get(), 5);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->lli[0] & 1, s.msmlli) << "MSM at " << ms;
        L1 a{5};
        a.lock = s.leglock;
        ASSERT_EQ(feed(r.get(), legacy(1004, ms, 0, {a})), 1);
        o = find(r.get(), 5);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->lli[0] & 1, s.leglli) << "legacy at " << ms;
        ms += 1000;
    }
}

// A stream that carries MSM4 and MSM7 of the same satellites (a caster
// serving both kinds): the 4-bit indicator of MSM4/5 and the 10-bit one of
// MSM6/7 are on different scales, so each is compared only with its own last
// value. Continuous tracking flags no slip, whether the two come in one epoch
// (MSM4 with the multiple-message flag 1, then MSM7) or each completes its
// own; a real drop of both indicators is flagged.
TEST(Rtcm3Msm, StandardAndHighResolutionMsmKeepTheirOwnLockIndicators) {
    struct Step {
        uint32_t lock4, lock7;
        int lli;
    } steps[] = {{8, 500, 0}, {8, 510, 0}, {9, 520, 0}, {9, 530, 0},
                 {3, 80, 1},  {4, 100, 0}, {4, 110, 0}};
    for (int together = 0; together < 2; together++) {
        SCOPED_TRACE(together ? "one epoch" : "an epoch each");
        Ctr r;
        r->time = gpst2time(2150, 1000.0);
        uint32_t ms = 1000000;
        for (const auto& s : steps) {
            MsmCell c4, c7;
            c4.lock = s.lock4;
            c7.lock = s.lock7;
            ASSERT_EQ(feed(r.get(), msm(1074, ms, together ? 1 : 0, {{5}}, {2}, {c4})),
                      together ? 0 : 1);
            const obsrec* o = find(r.get(), 5);
            ASSERT_NE(o, nullptr);
            if (!together) {
                EXPECT_EQ(o->lli[0] & 1, s.lli) << "MSM4 at " << ms;
            }
            ASSERT_EQ(feed(r.get(), msm(1077, ms, 0, {{5}}, {2}, {c7})), 1);
            o = find(r.get(), 5);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->lli[0] & 1, s.lli) << "MSM7 at " << ms;
            ms += 1000;
        }
    }
}

TEST(Rtcm3Legacy, EpochsAndLimits) {
    // 2020-01-01 00:00:18 GPST = 00:00:00 UTC = 03:00:00 Moscow time;
    // GPS time of week 3 days + 18 s
    const double ep[6] = {2020, 1, 1, 0, 0, 18};
    Ctr r;
    r->time = epoch2time(ep);
    EXPECT_EQ(feed(r.get(), legacy(1002, 259218000, 0, {{1}})), 1);
    EXPECT_EQ(feed(r.get(), legacy(1010, 10800000, 0, {{1}})), 1);
    EXPECT_NEAR(timediff(r->time, epoch2time(ep)), 0.0, 1e-9);
    EXPECT_EQ(r->obs.data.size(), 2u);
    r->obs.data.clear();
    EXPECT_EQ(feed(r.get(), legacy(1004, 259218000, 0, {{1}})), 1);
    EXPECT_EQ(feed(r.get(), legacy(1012, 10800000, 0, {{1}})), 1);
    ASSERT_EQ(r->obs.data.size(), 1u);
    EXPECT_EQ(r->obs.data[0].sat, satno(SYS_GLO, 1));

    // header-only messages: status from the sync flag, no records
    Frame h = legacy(1004, 259219000, 1, {{2}});
    setbitu(h.b, 24, 12, 1003);
    int sync;
    h.load(r.get());
    EXPECT_EQ(decode_head1001(r.get(), &sync), 1);
    EXPECT_EQ(sync, 1);
    EXPECT_TRUE(r->obs.data.empty());  // emptied after the completed epoch

    // a frame of 10 bytes fails; 11 bytes hold the header
    h.load(r.get(), 10);
    EXPECT_EQ(decode_head1001(r.get(), &sync), -1);
    h.load(r.get(), 11);
    EXPECT_EQ(decode_head1001(r.get(), &sync), 1);

    // three satellites announced, two blocks in the frame: two records
    r->obs.data.clear();
    Frame t = legacy(1004, 259220000, 0, {{3}, {4}, {5}});
    t.load(r.get(), (88 + 2 * 125) / 8 + 1);
    EXPECT_EQ(decode(r.get()), 1);
    EXPECT_EQ(r->obs.data.size(), 2u);
}

// ---- legacy messages against the reference dumps ---------------------------

struct DcdSig {
    bool has = false, rok = false, pdok = false;
    double r = 0, pd = 0, amb = 0, snr = 0;
    int lock = 0;
    std::string code;
};
struct DcdSat {
    int sv = 0, freq = 0;
    DcdSig s[2];
};
struct DcdMsg {
    int type;
    double t;  // TOW or GLONASS Tk (s)
    std::vector<DcdSat> sats;
};

// Reads one "L1 (...)" / "L2 (...)" group of a dump line.
void dcd_sig(const std::string& line, const char* tag, DcdSig* g) {
    size_t at = line.find(tag);
    if (at == std::string::npos) return;
    size_t end = line.find(')', line.find("snr=", at));
    std::string grp = line.substr(at + 4, end - at - 4);
    auto field = [&](const char* key) -> std::string {
        size_t p = grp.find(key);
        if (p == std::string::npos) return "";
        p += strlen(key);
        size_t q = grp.find(',', p);
        std::string v = grp.substr(p, q == std::string::npos ? std::string::npos : q - p);
        while (!v.empty() && v[0] == ' ') v.erase(0, 1);
        return v;
    };
    g->has = true;
    g->code = grp.substr(0, grp.find(','));
    while (!g->code.empty() && g->code.back() == ' ') g->code.pop_back();
    std::string r = field("r="), pd = field("pd="), lock = field("lock="), amb = field("amb=");
    g->rok = !r.empty() && r.find("--") == std::string::npos;
    g->r = g->rok ? atof(r.c_str()) : 0;
    g->pdok = !pd.empty() && pd.find("--") == std::string::npos;
    g->pd = g->pdok ? atof(pd.c_str()) : 0;
    g->lock = lock[0] == '>' ? atoi(lock.c_str() + 1) + 1 : atoi(lock.c_str());
    g->amb = atof(amb.c_str());
    g->snr = atof(field("snr=").c_str());
}

std::vector<DcdMsg> read_dcd(const std::string& path) {
    std::vector<DcdMsg> out;
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp) return out;
    char buf[1024];
    DcdMsg* cur = nullptr;
    while (fgets(buf, sizeof(buf), fp)) {
        std::string line(buf);
        int type;
        const char* p = strstr(buf, ") Type ");
        if (p && sscanf(p, ") Type %d:", &type) == 1) {
            cur = nullptr;
            if (type == 1004 || type == 1012) {
                out.push_back({type, 0, {}});
                cur = &out.back();
            }
            continue;
        }
        if (!cur) continue;
        if ((p = strstr(buf, "TOW=")) || (p = strstr(buf, "Tk="))) {
            cur->t = atof(strchr(p, '=') + 1);
        } else if (strstr(buf, "  SV=")) {
            DcdSat s;
            s.sv = atoi(strstr(buf, "SV=") + 3);
            if ((p = strstr(buf, "Freq="))) s.freq = atoi(p + 5);
            dcd_sig(line, "L1 (", &s.s[0]);
            dcd_sig(line, "L2 (", &s.s[1]);
            cur->sats.push_back(s);
        }
    }
    fclose(fp);
    return out;
}

uint8_t l2code(const std::string& label, bool glo) {
    if (glo) return label == "C/A" ? CODE_L2C : CODE_L2P;
    if (label == "C/A") return CODE_L2X;
    if (label == "P(Y)") return CODE_L2P;
    if (label == "C-P/Y") return CODE_L2W;  // correlated P/Y (indicator 3)
    return CODE_L2D;
}

TEST(Rtcm3Legacy, ReferenceDumps) {
    for (const char* name : {"rtcm3-2", "rtcm3-3"}) {
        std::string base = testutil::shared_data(std::string("raw/rtcm3/gpsd/") + name);
        REQUIRE_SHARED(base + ".rtcm3");
        REQUIRE_SHARED(base + ".dcd");
        std::map<std::pair<int, long>, const DcdMsg*> ref;
        auto dcd = read_dcd(base + ".dcd");
        for (const DcdMsg& m : dcd) ref[{m.type, std::lround(m.t * 1000)}] = &m;
        ASSERT_FALSE(ref.empty());

        Ctr r;
        const double ep[6] = {2011, 3, 1, 0, 0, 0};
        r->time = epoch2time(ep);
        std::map<std::pair<int, int>, int> prevlock;
        int nmsg = 0, nsat = 0;
        for (const auto& f : read_frames(base + ".rtcm3")) {
            int type = msgtype(f);
            if (type != 1004 && type != 1012) continue;
            load(r.get(), f);
            ASSERT_GE(decode(r.get()), 0);
            bool glo = type == 1012;
            double t = time2gpst(r->time, nullptr);
            if (glo) t = fmod(time2gpst(timeadd(gpst2utc(r->time), 10800.0), nullptr), 86400.0);
            auto it = ref.find({type, std::lround(t * 1000)});
            ASSERT_NE(it, ref.end()) << name << " " << type << " " << t;
            nmsg++;
            for (const DcdSat& s : it->second->sats) {
                int sat = satno(glo ? SYS_GLO : SYS_GPS, s.sv);
                const obsrec* o = find(r.get(), sat);
                ASSERT_NE(o, nullptr) << s.sv;
                nsat++;
                double p1 = s.s[0].r + s.s[0].amb;
                double f1 = glo ? 1602e6 + s.freq * 0.5625e6 : FREQ1;
                double f2 = glo ? 1246e6 + s.freq * 0.4375e6 : FREQ2;
                EXPECT_NEAR(o->pr[0], p1, 2e-3) << name << " sv " << s.sv;
                EXPECT_NEAR(o->cp[0], (p1 + s.s[0].pd) * f1 / CLIGHT, 0.01) << name << " sv " << s.sv;
                EXPECT_EQ(o->snr[0], std::lround(s.s[0].snr * 1000));
                EXPECT_EQ(o->code[0], CODE_L1C);
                ASSERT_TRUE(s.s[1].has);
                EXPECT_NEAR(o->pr[1], s.s[1].rok ? p1 + s.s[1].r : 0.0, 2e-3) << name << " sv " << s.sv;
                EXPECT_NEAR(o->cp[1], s.s[1].pdok ? (p1 + s.s[1].pd) * f2 / CLIGHT : 0.0, 0.01)
                    << name << " sv " << s.sv;
                EXPECT_EQ(o->snr[1], std::lround(s.s[1].snr * 1000));
                EXPECT_EQ(o->code[1], l2code(s.s[1].code, glo)) << s.s[1].code;
                for (int k = 0; k < 2; k++) {
                    int& prev = prevlock[{sat, k}];
                    int lock = s.s[k].lock;
                    EXPECT_EQ(o->lli[k] & 1, (lock == 0 && prev == 0) || lock < prev ? 1 : 0)
                        << name << " sv " << s.sv << " " << k;
                    prev = lock;
                }
            }
        }
        EXPECT_GE(nmsg, 100) << name;
        EXPECT_GE(nsat, 800) << name;
    }
}

// Legacy streams without a dump: every announced satellite gets its record,
// and code and phase stay within what the fields can carry.
TEST(Rtcm3Legacy, RealStreams) {
    const char* files[] = {"gpsd/rtcm3.bndm.rtcm3", "swiftnav/RTCM3.bin", "single_messages/1002_single.rtcm",
                           "single_messages/1004_multiple.rtcm", "single_messages/1010_multiple.rtcm",
                           "single_messages/1012_multiple.rtcm"};
    int nmsg = 0;
    for (const char* fn : files) {
        std::string path = testutil::shared_data(std::string("raw/rtcm3/") + fn);
        REQUIRE_SHARED(path);
        Ctr r;
        // satellites of the epoch so far, by GPS/GLONASS: summed over messages
        // of one time until one with the sync flag 0
        int acc[2] = {0, 0}, lastsync[2] = {0, 0};
        uint32_t lastt[2] = {0, 0};
        for (const auto& f : read_frames(path)) {
            int type = msgtype(f);
            if (type != 1002 && type != 1004 && type != 1010 && type != 1012) continue;
            bool glo = type >= 1010;
            int nsat = static_cast<int>(getbitu(f.data(), glo ? 76 : 79, 5));
            uint32_t t = getbitu(f.data(), 48, glo ? 27 : 30);
            acc[glo] = (lastsync[glo] && t == lastt[glo] ? acc[glo] : 0) + nsat;
            lastt[glo] = t;
            lastsync[glo] = static_cast<int>(getbitu(f.data(), glo ? 75 : 78, 1));
            load(r.get(), f);
            ASSERT_GE(decode(r.get()), 0) << fn;
            nmsg++;
            int n = 0;
            for (const obsrec& o : r->obs.data) {
                if ((satsys(o.sat, nullptr) == SYS_GLO) != glo) continue;
                n++;
                EXPECT_GT(o.pr[0], 1.9e7) << fn;
                EXPECT_LT(o.pr[0], 2.7e7) << fn;
                double lam1 = CLIGHT / (glo ? sat2freq(o.sat, CODE_L1C, &r->nav) : FREQ1);
                if (o.cp[0] != 0.0) {
                    EXPECT_LT(std::fabs(o.cp[0] * lam1 - o.pr[0]), 600.0) << fn;
                }
                if (o.pr[1] != 0.0) {
                    EXPECT_LT(std::fabs(o.pr[1] - o.pr[0]), 164.0) << fn;
                }
            }
            EXPECT_EQ(n, acc[glo]) << fn << " " << type;
        }
    }
    EXPECT_GT(nmsg, 60);
}

// ---- random and truncated frames -----------------------------------------------

TEST(Rtcm3Obs, FuzzRandomAndTruncatedFrames) {
    const int types[] = {1001, 1002, 1003, 1004, 1009, 1010, 1011, 1012, 1071, 1074, 1075,
                         1076, 1077, 1084, 1087, 1095, 1106, 1117, 1124, 1137};
    std::mt19937 rng(20240611u);
    Ctr r;
    r->time = gpst2time(2150, 1000.0);
    auto check = [&]() {
        ASSERT_LE(r->obs.data.size(), static_cast<size_t>(MAXOBS));
        for (const obsrec& o : r->obs.data) ASSERT_TRUE(o.sat >= 1 && o.sat <= MAXSAT);
        for (int v : r->nav.glo_fcn) ASSERT_TRUE(v >= 0 && v <= 32);
    };
    for (int it = 0; it < 20000; it++) {
        int len = static_cast<int>(rng() % 300);
        for (int i = 0; i < RTCM_MAXBUFF; i++) r->buff[i] = static_cast<uint8_t>(rng());
        setbitu(r->buff, 24, 12, static_cast<uint32_t>(types[rng() % std::size(types)]));
        if (rng() % 2) setbitu(r->buff, 97, 32, 0), setbitu(r->buff, 129, 32, rng() & 0x0F0F0F0F);
        if (rng() % 2) setbitu(r->buff, 161, 32, rng() & 0x00410401);
        r->staid = 0;
        copystr(r->opt, rng() % 2 ? "-INVPRR -GL1W" : "");
        r->len = len;
        decode(r.get());
        check();
    }
    std::vector<std::string> files = {"gpsd/rtcm3.2.rtcm3", "gpsd/rtcm3-2.rtcm3", "single_messages/msm4.rtcm",
                                      "single_messages/msm5.rtcm", "single_messages/1002_multiple.rtcm",
                                      "single_messages/1010_multiple.rtcm", "single_messages/1012_multiple.rtcm"};
    // the truncated frames need the shared recordings; the random ones above
    // have run either way
    REQUIRE_SHARED(testutil::shared_data("raw/rtcm3/" + files[0]));
    int n = 0;
    for (const auto& fn : files) {
        for (const auto& f : read_frames(testutil::shared_data("raw/rtcm3/" + fn))) {
            for (int len = static_cast<int>(f.size()) - 3; len >= 0; len -= 1 + static_cast<int>(rng() % 7)) {
                load(r.get(), f);
                r->len = len;
                r->staid = 0;
                decode(r.get());
                check();
                n++;
            }
        }
    }
    EXPECT_GT(n, 0);
}

}  // namespace

namespace {

// A Frame as a whole RTCM 3 frame (preamble, length, payload, CRC).
std::string wire(const Frame& f) {
    const int n = f.bytes() - 3;
    std::vector<uint8_t> b(f.b, f.b + n + 3);
    b[0] = 0xD3;
    b[1] = static_cast<uint8_t>((n >> 8) & 3);
    b[2] = static_cast<uint8_t>(n & 0xFF);
    uint32_t crc = rtcmtest::crc24q(b.data(), b.size());
    for (int sh : {16, 8, 0}) b.push_back(static_cast<uint8_t>(crc >> sh));
    return std::string(b.begin(), b.end());
}

// The statuses of input_rtcm3f over a file of frames, with the satellites
// and time of week of each epoch (status 1) and the file position then.
struct Handed {
    std::vector<int> st;
    std::vector<std::vector<int>> sats;
    std::vector<double> tow;
    std::vector<long> at;
};
// Reads the file through one record, passes times over (as the converter
// reads each input once to scan and once to convert).
Handed read_all(const std::string& data, gnsstime t0, int passes = 1) {
    Handed h;
    Ctr r;
    r->time = t0;
    FILE* fp = tmpfile();
    if (!fp) return h;
    fwrite(data.data(), 1, data.size(), fp);
    for (int pass = 0; pass < passes; pass++) {
        rewind(fp);
        for (int k = 0; k < 20; k++) {
            int st = input_rtcm3f(r.get(), fp);
            h.st.push_back(st);
            if (st == -2) break;
            if (st != 1) continue;
            std::vector<int> sats;
            for (const obsrec& o : r->obs.data) sats.push_back(o.sat);
            h.sats.push_back(sats);
            h.tow.push_back(time2gpst(r->time, nullptr));
            h.at.push_back(ftell(fp));
        }
    }
    fclose(fp);
    return h;
}

}  // namespace

// An epoch whose last message announces more (multiple-message flag 1) is
// handed over by the file reader when the next message of one of its systems
// has another time (that frame is then read again) and at the end of the
// file; epochs completed by their flag are delivered once, as before.
TEST(Rtcm3Msm, FileReaderHandsOverPendingEpochs) {
    const gnsstime t0 = gpst2time(2150, 1000.0);
    const uint32_t e1 = 1000000, e2 = 1001000;
    const std::string g1 = wire(msm(1077, e1, 1, {{1}, {2}}, {2}, {{}, {}}));
    const std::string g2 = wire(msm(1077, e2, 1, {{3}}, {2}, {{}}));
    const std::string gal1 = wire(msm(1097, e1, 1, {{4}}, {2}, {{}}));
    const std::string gal2 = wire(msm(1097, e2, 1, {{5}}, {2}, {{}}));
    const std::string g2end = wire(msm(1077, e2, 0, {{3}}, {2}, {{}}));
    const std::string g1end = wire(msm(1077, e1, 0, {{1}}, {2}, {{}}));
    const int G1 = satno(SYS_GPS, 1), G2 = satno(SYS_GPS, 2), G3 = satno(SYS_GPS, 3);
    const int E4 = satno(SYS_GAL, 4), E5 = satno(SYS_GAL, 5);

    // a single-system stream whose every message announces more
    Handed a = read_all(g1 + g2, t0);
    EXPECT_EQ(a.st, (std::vector<int>{1, 1, -2}));
    ASSERT_EQ(a.sats.size(), 2u);
    EXPECT_EQ(a.sats[0], (std::vector<int>{G1, G2}));
    EXPECT_EQ(a.tow[0], 1000.0);
    EXPECT_EQ(a.at[0], static_cast<long>(g1.size()));  // the next frame read again
    EXPECT_EQ(a.sats[1], (std::vector<int>{G3}));
    EXPECT_EQ(a.tow[1], 1001.0);

    // two systems of one epoch, then the next epoch completed by its flag
    Handed b = read_all(g1 + gal1 + g2end, t0);
    EXPECT_EQ(b.st, (std::vector<int>{1, 1, -2}));
    ASSERT_EQ(b.sats.size(), 2u);
    EXPECT_EQ(b.sats[0], (std::vector<int>{G1, G2, E4}));
    EXPECT_EQ(b.sats[1], (std::vector<int>{G3}));

    // epochs completed by their flag: no epoch twice
    Handed c = read_all(g1end + g2end, t0);
    EXPECT_EQ(c.st, (std::vector<int>{1, 1, -2}));
    // a pending epoch followed by its own completion of the same time
    Handed d = read_all(g1 + g1end, t0);
    EXPECT_EQ(d.st, (std::vector<int>{1, -2}));
    ASSERT_EQ(d.sats.size(), 1u);
    EXPECT_EQ(d.sats[0], (std::vector<int>{G1, G2}));

    // the last message of an epoch lost: the next epoch begins with a
    // message of another system, and the epoch is handed over
    Handed e = read_all(g1 + gal2 + gal2, t0);
    EXPECT_EQ(e.st, (std::vector<int>{1, 1, -2}));
    ASSERT_EQ(e.sats.size(), 2u);
    EXPECT_EQ(e.sats[0], (std::vector<int>{G1, G2}));
    EXPECT_EQ(e.tow[0], 1000.0);
    EXPECT_EQ(e.sats[1], (std::vector<int>{E5}));
    EXPECT_EQ(e.tow[1], 1001.0);
    // a message of another system a day off: the epoch of a system dated by
    // its time of week is handed over all the same (a gap in the stream)
    const std::string galday = wire(msm(1097, e1 + 86400000, 0, {{5}}, {2}, {{}}));
    Handed eday = read_all(g1 + galday, t0);
    EXPECT_EQ(eday.st, (std::vector<int>{1, 1, -2}));
    ASSERT_EQ(eday.sats.size(), 2u);
    EXPECT_EQ(eday.sats[0], (std::vector<int>{G1, G2}));
    EXPECT_EQ(eday.tow[0], 1000.0);
    EXPECT_EQ(eday.sats[1], (std::vector<int>{E5}));
    EXPECT_EQ(eday.tow[1], 1000.0 + 86400.0);
    // a receiver that sends its SBAS epoch as a time of day (a real log of
    // GPS, GLONASS, Galileo and SBAS MSM4 on a Wednesday, SBAS last with the
    // flag 0): the epochs of the other systems are handed over, every one,
    // instead of being emptied for the SBAS message three days off
    const uint32_t wed = 3 * 86400000;
    const std::string g3 = wire(msm(1074, wed + e1, 1, {{1}}, {2}, {{}}));
    const std::string e3 = wire(msm(1094, wed + e1, 1, {{4}}, {2}, {{}}));
    const std::string s3 = wire(msm(1104, e1, 0, {{1}}, {2}, {{}}));
    const std::string g4 = wire(msm(1074, wed + e2, 1, {{3}}, {2}, {{}}));
    const std::string e4 = wire(msm(1094, wed + e2, 1, {{5}}, {2}, {{}}));
    const std::string s4 = wire(msm(1104, e2, 0, {{1}}, {2}, {{}}));
    Handed sbs = read_all(g3 + e3 + s3 + g4 + e4 + s4, gpst2time(2150, 3 * 86400.0 + 1000.0));
    EXPECT_EQ(sbs.st, (std::vector<int>{1, 1, 1, 1, -2}));
    ASSERT_EQ(sbs.sats.size(), 4u);
    EXPECT_EQ(sbs.sats[0], (std::vector<int>{G1, E4}));
    EXPECT_EQ(sbs.tow[0], 3 * 86400.0 + 1000.0);
    EXPECT_EQ(sbs.sats[2], (std::vector<int>{G3, E5}));
    EXPECT_EQ(sbs.tow[2], 3 * 86400.0 + 1001.0);
    // an epoch of GLONASS records only whose time of day was resolved from
    // the reference given (a guess of the date) takes its day from the next
    // message of a time of week: a GPS message of the same time a day after
    // the reference joins it (GPS week 2150 second 1000 is 03:16:22 Moscow
    // time, 18 leap seconds)
    const uint32_t tod1 = (3 * 3600 + 16 * 60 + 22) * 1000;
    const std::string r1 = wire(msm(1087, tod1, 1, {{7}}, {2}, {{}}));
    const std::string gday = wire(msm(1077, e1 + 86400000, 0, {{3}}, {2}, {{}}));
    Handed rday = read_all(r1 + gday, t0);
    EXPECT_EQ(rday.st, (std::vector<int>{1, -2}));
    ASSERT_EQ(rday.sats.size(), 1u);
    EXPECT_EQ(rday.sats[0], (std::vector<int>{satno(SYS_GLO, 7), G3}));
    EXPECT_EQ(rday.tow[0], 1000.0 + 86400.0);
    // dated by a time of week first, the stream keeps its GLONASS days: an
    // epoch of GLONASS records only after a GPS one is left to the decoder
    // for a message a day off (emptied)
    const std::string g0 = wire(msm(1077, e1, 0, {{1}}, {2}, {{}}));
    Handed rkeep = read_all(g0 + r1 + gday, t0);
    EXPECT_EQ(rkeep.st, (std::vector<int>{1, 1, -2}));
    ASSERT_EQ(rkeep.sats.size(), 2u);
    EXPECT_EQ(rkeep.sats[1], (std::vector<int>{G3}));
    EXPECT_EQ(rkeep.tow[1], 1000.0 + 86400.0);

    // legacy 1004 announcing more, then the next epoch
    Handed f = read_all(wire(legacy(1004, e1, 1, {{1}})) + wire(legacy(1004, e2, 0, {{3}})), t0);
    EXPECT_EQ(f.st, (std::vector<int>{1, 1, -2}));
    // 1002 completes its epochs without setting the epoch-complete flag: no
    // epoch twice
    Handed g = read_all(wire(legacy(1002, e1, 0, {{1}})) + wire(legacy(1002, e2, 0, {{3}})), t0);
    EXPECT_EQ(g.st, (std::vector<int>{1, 1, -2}));
}

// Several epochs of GLONASS records only before the first message of a time
// of week, their times of day resolved from a guess a day off (GPS week 2150
// second 1000 is 03:16:22 Moscow time, 18 leap seconds): each takes its day
// from that message further on in the file, not only the last one held. A
// stream without such a message keeps the guess's days.
TEST(Rtcm3Msm, GlonassEpochsTakeTheirDayFromATimeOfWeekFurtherOn) {
    const gnsstime t0 = gpst2time(2150, 1000.0);
    const uint32_t tod1 = (3 * 3600 + 16 * 60 + 22) * 1000;
    std::string glo;
    for (uint32_t k = 0; k < 3; k++) glo += wire(msm(1087, tod1 + 1000 * k, 0, {{7}}, {2}, {{}}));
    const std::string gday = wire(msm(1077, 1003000 + 86400000, 0, {{3}}, {2}, {{}}));
    const int R7 = satno(SYS_GLO, 7), G3 = satno(SYS_GPS, 3);

    Handed h = read_all(glo + gday, t0);
    EXPECT_EQ(h.st, (std::vector<int>{1, 1, 1, 1, -2}));
    ASSERT_EQ(h.sats.size(), 4u);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(h.sats[k], (std::vector<int>{k < 3 ? R7 : G3})) << k;
        EXPECT_EQ(h.tow[k], 86400.0 + 1000.0 + k) << k;
    }
    // read twice (the converter's scan and conversion passes): the same days
    Handed twice = read_all(glo + gday, t0, 2);
    ASSERT_EQ(twice.tow.size(), 8u);
    for (int k = 0; k < 8; k++) EXPECT_EQ(twice.tow[k], 86400.0 + 1000.0 + k % 4) << k;

    Handed alone = read_all(glo, t0);
    ASSERT_EQ(alone.tow.size(), 3u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(alone.tow[k], 1000.0 + k) << k;
}

// L1-only messages (1002, 1010) complete their epochs without the
// epoch-complete flag, so that a 1002 and a 1010 of one time make one epoch.
// A message of the next second that brings no satellite (none tracked, or
// only invalid IDs) hands over an empty epoch of its own time, not the last
// one again: the converter wrote that epoch twice.
TEST(Rtcm3Legacy, L1OnlyMessageWithoutSatellitesRepeatsNoEpoch) {
    const gnsstime t0 = gpst2time(2150, 1000.0);
    const int G1 = satno(SYS_GPS, 1), R1 = satno(SYS_GLO, 1);
    // GPS week 2150 second 1000 is 03:16:22 Moscow time (18 leap seconds)
    const uint32_t tod = (3 * 3600 + 16 * 60 + 22) * 1000;
    struct Case {
        std::string first, next;  // the next second: no satellite; an invalid ID
    } cases[] = {
        {wire(legacy(1002, 1000000, 0, {{1}})), wire(legacy(1002, 1001000, 0, {}))},
        {wire(legacy(1002, 1000000, 0, {{1}})), wire(legacy(1002, 1001000, 0, {{0}}))},
        {wire(legacy(1010, tod, 0, {{1}})), wire(legacy(1010, tod + 1000, 0, {}))},
    };
    for (const auto& c : cases) {
        Handed h = read_all(c.first + c.next, t0);
        EXPECT_EQ(h.st, (std::vector<int>{1, 1, -2}));
        ASSERT_EQ(h.sats.size(), 2u);
        ASSERT_EQ(h.sats[0].size(), 1u);
        EXPECT_TRUE(h.sats[0][0] == G1 || h.sats[0][0] == R1);
        EXPECT_TRUE(h.sats[1].empty()) << "the last epoch again";
        EXPECT_EQ(h.tow[1], 1001.0);
    }
}

// A file that ends inside a frame (a log cut off while a message was being
// written): the next pass over it, or the next file, starts with its first
// frame, which is not taken for the rest of the cut one.
TEST(Rtcm3Msm, FileEndingInsideAFrame) {
    const gnsstime t0 = gpst2time(2150, 1000.0);
    const std::string g1 = wire(msm(1077, 1000000, 0, {{1}, {2}}, {2}, {{}, {}}));
    const std::string g2 = wire(msm(1077, 1001000, 0, {{3}}, {2}, {{}}));
    const int G1 = satno(SYS_GPS, 1), G2 = satno(SYS_GPS, 2), G3 = satno(SYS_GPS, 3);
    Handed h = read_all(g1 + g2 + g1.substr(0, 20), t0, 2);
    EXPECT_EQ(h.st, (std::vector<int>{1, 1, -2, 1, 1, -2}));
    ASSERT_EQ(h.sats.size(), 4u);
    for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(h.sats[2 * pass], (std::vector<int>{G1, G2})) << "pass " << pass;
        EXPECT_EQ(h.sats[2 * pass + 1], (std::vector<int>{G3})) << "pass " << pass;
    }
}

// A stream whose station changes between two complete epochs: the new
// station is taken with its first message (MSM and legacy alike); within an
// epoch a change still costs that message.
TEST(Rtcm3Msm, StationChangeBetweenEpochs) {
    const gnsstime t0 = gpst2time(2150, 1000.0);
    const uint32_t e1 = 1000000, e2 = 1001000;
    const int G1 = satno(SYS_GPS, 1), G3 = satno(SYS_GPS, 3), E4 = satno(SYS_GAL, 4);
    const std::string a1 = wire(msm(1077, e1, 0, {{1}}, {2}, {{}}));
    const std::string b2 = wire(msm(1077, e2, 0, {{3}}, {2}, {{}}, {}, STAID + 1));
    Handed h = read_all(a1 + b2, t0);
    EXPECT_EQ(h.st, (std::vector<int>{1, 1, -2}));
    ASSERT_EQ(h.sats.size(), 2u);
    EXPECT_EQ(h.sats[0], (std::vector<int>{G1}));
    EXPECT_EQ(h.sats[1], (std::vector<int>{G3}));

    Handed l = read_all(wire(legacy(1004, e1, 0, {{1}})) + b2, t0);
    EXPECT_EQ(l.st, (std::vector<int>{1, 1, -2}));

    // mid-epoch: the other station's message is refused, the next one taken
    const std::string a1more = wire(msm(1077, e1, 1, {{1}}, {2}, {{}}));
    const std::string b1 = wire(msm(1097, e1, 0, {{4}}, {2}, {{}}, {}, STAID + 1));
    Handed m = read_all(a1more + b1 + b1, t0);
    EXPECT_EQ(m.st, (std::vector<int>{-1, 1, -2}));
    ASSERT_EQ(m.sats.size(), 1u);
    EXPECT_EQ(m.sats[0], (std::vector<int>{G1, E4}));
}
