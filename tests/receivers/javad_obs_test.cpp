// Javad GREIS measurement blocks: absolute and relative ranges, phases,
// Doppler values and signal strengths, missing values, satellites without
// a system, continuous-tracking times and the epoch hand-out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "greis_msg.h"
#include "receivers/javad.h"
#include "testutil.h"

using greis::msg;
using greis::r4;
using greis::r8;
using greis::u1;
using greis::u2;
using greis::u4;

namespace {

constexpr double C = 299792458.0;

std::string rt(uint32_t tod) { return msg("~~", u4(tod)); }
std::string si(const std::vector<int>& idx)
{
    std::string b;
    for (int i : idx) b += u1(static_cast<unsigned>(i));
    return msg("SI", b);
}
std::string s2(int16_t v) { return u2(static_cast<uint16_t>(v)); }
std::string s4(int32_t v) { return u4(static_cast<uint32_t>(v)); }

// A decoder dated on GPS week 2027 with an epoch opened by [~~].
greis::RawPtr opened(const std::vector<int>& idx, const char* opt = "")
{
    auto raw = greis::make_raw();
    if (!raw) return raw;
    raw->time = gpst2time(2027, 0.0);
    copystr(raw->opt, opt);
    greis::feed(raw.get(), "\n" + rt(1000) + si(idx));
    return raw;
}

// Hands the epoch out (next [~~]) and returns it.
std::vector<obsrec> flush(rawctr* raw)
{
    auto st = greis::feed(raw, rt(2000));
    return st == std::vector<int>{1} ? raw->obs.data : std::vector<obsrec>{};
}

}  // namespace

TEST(JavadBlocks, AbsoluteValues)
{
    // GPS 5, Galileo 11, SBAS 133, QZSS 193, BeiDou 14.
    auto raw = opened({5, 81, 133, 193, 224});
    ASSERT_TRUE(raw);
    std::string rc = r8(0.070) + r8(0.080) + r8(0.125) + r8(0.130) + r8(0.075);
    std::string p1 = r8(1.5e8) + r8(0.0) + r8(0.0) + r8(0.0) + r8(0.0);
    std::string rc_int = s4(1000) + s4(2000) + s4(3000) + s4(4000) + s4(5000);
    std::string pc = u4(1024 * 1000 + 512) + u4(0xFFFFFFFF) + u4(0) + u4(0) + u4(0);
    std::string dc = s4(-12345) + s4(0x7FFFFFFF) + s4(0) + s4(0) + s4(0);
    std::string ec = u1(45) + u1(255) + u1(0) + u1(0) + u1(0);
    std::string ce = u1(180) + u1(255) + u1(0) + u1(0) + u1(0);
    EXPECT_TRUE(greis::feed(raw.get(), msg("RC", rc) + msg("P1", p1) + msg("pC", pc) +
                                           msg("DC", dc) + msg("EC", ec) + msg("2E", ce) +
                                           msg("r5", rc_int))
                    .empty());
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 5u);
    // GPS: "1C" in slot 0, "1W" in slot 4 (no options), "5X" in slot 2.
    EXPECT_DOUBLE_EQ(e[0].pr[0], 0.070 * C);
    EXPECT_EQ(e[0].code[0], CODE_L1C);
    EXPECT_DOUBLE_EQ(e[0].cp[4], 1.5e8);
    EXPECT_EQ(e[0].code[4], CODE_L1W);
    EXPECT_DOUBLE_EQ(e[0].cp[0], 1000.5);
    EXPECT_FLOAT_EQ(e[0].dop[0], 1.2345f);
    EXPECT_EQ(e[0].snr[0], 45000);
    EXPECT_EQ(e[0].snr[1], 45000);  // [2E] 180 x 0.25 dB-Hz on "2W"
    EXPECT_DOUBLE_EQ(e[0].pr[2], (1000 * 1e-11 + 0.075) * C);
    EXPECT_EQ(e[0].code[2], CODE_L5X);
    // Offsets of [r5] by system.
    EXPECT_DOUBLE_EQ(e[1].pr[2], (2000 * 2e-11 + 0.085) * C);     // Galileo E5a
    EXPECT_DOUBLE_EQ(e[2].pr[1], (3000 * 1e-11 + 0.125) * C);     // SBAS L5
    EXPECT_DOUBLE_EQ(e[3].pr[2], (4000 * 2e-11 + 0.125) * C);     // QZSS L5
    EXPECT_DOUBLE_EQ(e[4].pr[2], (5000 * 2e-11 + 0.1034375) * C); // BeiDou B2a
    // Missing values leave the slots empty.
    EXPECT_EQ(e[1].cp[0], 0.0);
    EXPECT_EQ(e[1].dop[0], 0.0f);
    EXPECT_EQ(e[1].snr[0], 0);
    EXPECT_EQ(e[1].code[0], CODE_L1X);  // from [RC]
}

TEST(JavadBlocks, RelativeValuesOnTheEpochReferences)
{
    // GPS 5 and GLONASS (channel -7, slot 3 by [NN]).
    auto raw = opened({5, 38});
    ASSERT_TRUE(raw);
    greis::feed(raw.get(), msg("NN", u1(3)));
    const double ref_s[2] = {0.0712345678, 0.0698765432};
    const double fL1 = FREQ1, fG2 = FREQ2_GLO - 7 * DFRQ2_GLO, fG1 = FREQ1_GLO - 7 * DFRQ1_GLO;
    greis::feed(raw.get(), msg("RC", r8(ref_s[0]) + r8(ref_s[1])) +
                               msg("DC", s4(-20000000) + s4(15000000)));
    const float dR = 1.25e-9f;
    const int16_t dr = -1234;
    const float dP = 3.5e-7f;
    const int32_t dp = 777777;
    const int16_t dd = 4321;
    greis::feed(raw.get(), msg("1R", r4(dR) + r4(dR)) + msg("2r", s2(dr) + s2(dr)) +
                               msg("1P", r4(dP) + r4(dP)) + msg("2p", s4(dp) + s4(dp)) +
                               msg("2d", s2(dd) + s2(dd)));
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 2u);
    double ref0 = ref_s[0] * C, ref1 = ref_s[1] * C;
    // GPS: [1R] "1W" slot 4, [2r] "2W" slot 1.
    EXPECT_DOUBLE_EQ(e[0].pr[4], static_cast<double>(dR) * C + ref0);
    EXPECT_DOUBLE_EQ(e[0].pr[1], (dr * 1e-11 + 2e-7) * C + ref0);
    EXPECT_DOUBLE_EQ(e[0].cp[4], fL1 * (ref0 / C + static_cast<double>(dP)));
    EXPECT_DOUBLE_EQ(e[0].cp[1], FREQ2 * (dp * 9.09494701772928e-13 + ref0 / C));
    EXPECT_FLOAT_EQ(e[0].dop[1], static_cast<float>(FREQ2 / FREQ1 * (2000.0 - dd * 1e-4)));
    // GLONASS channel -7: "1P" slot 4, "2P" slot 1.
    EXPECT_DOUBLE_EQ(e[1].pr[4], static_cast<double>(dR) * C + ref1);
    EXPECT_DOUBLE_EQ(e[1].cp[4], fG1 * (ref1 / C + static_cast<double>(dP)));
    EXPECT_DOUBLE_EQ(e[1].cp[1], fG2 * (dp * 9.09494701772928e-13 + ref1 / C));
    EXPECT_FLOAT_EQ(e[1].dop[1], static_cast<float>(fG2 / fG1 * (-1500.0 - dd * 1e-4)));
}

// A relative Doppler is scaled from the signal whose Doppler [DC] carries:
// for BeiDou that is B1I (1561.098 MHz), for GPS L1 C/A.
TEST(JavadBlocks, RelativeDopplerScaledFromTheReferenceSignal)
{
    // GPS 5, BeiDou 14.
    auto raw = opened({5, 224});
    ASSERT_TRUE(raw);
    const int16_t dd = 4321;
    greis::feed(raw.get(), msg("DC", s4(-30000000) + s4(-30000000)) +
                               msg("2d", s2(dd) + s2(dd)) + msg("5d", s2(dd) + s2(dd)));
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 2u);
    const double dref = 3000.0;  // Hz, -(-3e7) x 1e-4
    struct {
        size_t rec;
        int sys;
        uint8_t code;
        double f, fref;
    } cases[] = {
        {0, SYS_GPS, CODE_L2W, FREQ2, FREQ1},
        {0, SYS_GPS, CODE_L5X, FREQ5, FREQ1},
        {1, SYS_BDS, CODE_L7I, FREQ7, FREQ1_BDS},
        {1, SYS_BDS, CODE_L5X, FREQ5, FREQ1_BDS},
    };
    for (const auto& c : cases) {
        int slot = code2idx(c.sys, c.code);
        ASSERT_GE(slot, 0);
        EXPECT_FLOAT_EQ(e[c.rec].dop[slot], static_cast<float>(c.f / c.fref * (dref - dd * 1e-4)))
            << "sys " << c.sys << " code " << static_cast<int>(c.code);
    }
}

TEST(JavadBlocks, RelativeBlocksNeedTheirReferenceFirst)
{
    const double rel = static_cast<double>(1e-9f) * C + 0.07 * C;
    auto raw = opened({5});
    ASSERT_TRUE(raw);
    // Before [RC] / [DC]: skipped.
    greis::feed(raw.get(), msg("1R", r4(1e-9f)) + msg("1d", s2(5)) + msg("RC", r8(0.07)) +
                               msg("2R", r4(1e-9f)));
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_DOUBLE_EQ(e[0].pr[0], 0.07 * C);
    EXPECT_EQ(e[0].pr[4], 0.0);  // the [1R] before the reference
    EXPECT_EQ(e[0].dop[4], 0.0f);
    EXPECT_DOUBLE_EQ(e[0].pr[1], rel);
    // The references end with the epoch.
    greis::feed(raw.get(), si({5}) + msg("1R", r4(1e-9f)) + msg("EC", u1(40)));
    e = flush(raw.get());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].pr[4], 0.0);

    // [RC] sets the reference even when -GL1X drops "1C" itself.
    auto raw2 = opened({5}, "-GL1X");
    ASSERT_TRUE(raw2);
    greis::feed(raw2.get(), msg("RC", r8(0.07)) + msg("2R", r4(1e-9f)));
    e = flush(raw2.get());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].pr[0], 0.0);
    EXPECT_EQ(e[0].code[0], 0);
    EXPECT_DOUBLE_EQ(e[0].pr[1], rel);
}

TEST(JavadBlocks, GlonassChannelOutOfRange)
{
    // Index 60: channel 15, no carrier frequency.
    auto raw = opened({60});
    ASSERT_TRUE(raw);
    greis::feed(raw.get(), msg("NN", u1(4)) + msg("RC", r8(0.07)) + msg("DC", s4(1000)) +
                               msg("1P", r4(1e-7f)) + msg("2d", s2(10)) + msg("EC", u1(30)));
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].cp[4], 0.0);  // frequency 0: phase 0
    EXPECT_EQ(e[0].dop[1], 0.0f);
    EXPECT_FALSE(std::isnan(e[0].dop[1]));
}

TEST(JavadBlocks, RecordsWithoutSystemAreSkipped)
{
    // 0 (no satellite), GLONASS marks that no [NN] replaced, GPS 5.
    auto raw = opened({0, 40, 41, 5});
    ASSERT_TRUE(raw);
    std::vector<double> lock(MAXSAT);
    for (int s = 0; s < MAXSAT; s++) lock[s] = raw->lockt[s][0];
    greis::feed(raw.get(), msg("RC", r8(0.07) + r8(0.07) + r8(0.07) + r8(0.08)) +
                               msg("rc", s4(5) + s4(5) + s4(5) + s4(6)) +
                               msg("TC", u2(0) + u2(0) + u2(0) + u2(100)) +
                               msg("1R", r4(1e-9f) + r4(1e-9f) + r4(1e-9f) + r4(1e-9f)));
    for (int s = 0; s < MAXSAT; s++) {
        if (s != satno(SYS_GPS, 5) - 1) {
            EXPECT_EQ(raw->lockt[s][0], lock[s]) << s;
        }
    }
    EXPECT_EQ(raw->lockt[satno(SYS_GPS, 5) - 1][0], 100.0);
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 1u);  // the records without a system are not handed out
    EXPECT_EQ(e[0].sat, satno(SYS_GPS, 5));
    EXPECT_DOUBLE_EQ(e[0].pr[0], (6 * 1e-11 + 0.075) * C);
}

TEST(JavadBlocks, TrackingTimesRevealLossOfLock)
{
    auto raw = opened({5, 7, 9});
    ASSERT_TRUE(raw);
    greis::feed(raw.get(), msg("TC", u2(100) + u2(200) + u2(0xFFFF)) +
                               msg("EC", u1(40) + u1(40) + u1(40)));
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].lli[0], 0);
    // Next epoch: 5 grows, 7 restarts below its previous time, 9 reads 0.
    greis::feed(raw.get(), si({5, 7, 9}) + msg("TC", u2(101) + u2(150) + u2(0)) +
                               msg("EC", u1(40) + u1(40) + u1(40)));
    e = flush(raw.get());
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].lli[0], 0);
    EXPECT_EQ(e[1].lli[0], 1);
    EXPECT_EQ(e[2].lli[0], 1);
    EXPECT_EQ(raw->lockt[satno(SYS_GPS, 9) - 1][0], 0.0);
}

TEST(JavadBlocks, MissingValuesAndIgnoredBlocks)
{
    auto raw = opened({5, 7});
    ASSERT_TRUE(raw);
    const uint64_t nan8 = 0x7FF8000000000000ULL;
    double dnan;
    std::memcpy(&dnan, &nan8, 8);
    greis::feed(raw.get(), msg("RC", r8(dnan) + r8(0.0)) + msg("rc", s4(0x7FFFFFFF) + s4(0)) +
                               msg("P2", r8(dnan) + r8(0.0)) + msg("p2", u4(0xFFFFFFFF) + u4(0)) +
                               msg("D2", s4(0x7FFFFFFF) + s4(0)) + msg("E2", u1(255) + u1(0)) +
                               msg("F2", u2(0xFFFF) + u2(0xFFFF)) +
                               msg("RZ", r8(0.07) + r8(0.07)));  // Z no signal
    // Only the [rc] value 0 of 7 is a value (its offset alone); 5 has none.
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].sat, 7);
    EXPECT_DOUBLE_EQ(e[0].pr[0], 0.075 * C);
    for (int j = 1; j < NSLOT; j++) EXPECT_EQ(e[0].pr[j], 0.0);
    EXPECT_EQ(e[0].cp[1], 0.0);
    EXPECT_EQ(e[0].snr[1], 0);
}

TEST(JavadBlocks, SignalStrengthBeyondTheRecordField)
{
    auto raw = opened({5});
    ASSERT_TRUE(raw);
    greis::feed(raw.get(), msg("EC", u1(90)));
    auto e = flush(raw.get());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].snr[0], 65535);  // 65.535 dB-Hz is the largest the field holds
}

TEST(JavadBlocks, HandOut)
{
    // 12 records, 2 of them refused for another time tag.
    auto raw = opened({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(raw);
    raw->obuf.data[3].time = timeadd(raw->time, -1.0);
    raw->obuf.data[8].time = timeadd(raw->time, -1.0);
    std::string ec(12, '\x28');
    greis::feed(raw.get(), msg("EC", ec));
    raw->obuf.data[3].time = gnsstime{};
    raw->obuf.data[8].time = gnsstime{};
    EXPECT_EQ(javad::flushobuf(raw.get()), 1);
    EXPECT_EQ(raw->obs.data.size(), 10u);
    // The second buffer keeps its layout, without times or values.
    EXPECT_EQ(raw->obuf.data.size(), 12u);
    EXPECT_EQ(raw->obuf.data[0].sat, 1);
    EXPECT_EQ(raw->obuf.data[0].time.time, 0);
    EXPECT_EQ(raw->obuf.data[0].snr[0], 0);
    EXPECT_EQ(javad::flushobuf(raw.get()), 0);
}

// The relative blocks rebuilt from the absolute ones of a real log decode
// to the absolute values.
TEST(JavadBlocks, RelativeBlocksRebuiltFromARecording)
{
    std::string path = testutil::shared_data("raw/javad/greis-raw-2m.jps");
    REQUIRE_SHARED(path);
    std::string d = greis::slurp(path);

    // One epoch's messages by identifier, from the log's own layout (the
    // messages follow one another; the first epoch is cut).
    size_t at = d.find("~~005");
    ASSERT_NE(at, std::string::npos);
    std::map<std::string, std::string> body;
    for (size_t i = at; i + 5 <= d.size();) {
        std::string id = d.substr(i, 2);
        size_t len = std::stoul(d.substr(i + 2, 3), nullptr, 16);
        if (id == "~~" && !body.empty()) break;
        body[id] = d.substr(i + 5, len - 1);
        i += 5 + len;
    }
    for (const char* id : {"SI", "RC", "R1", "R2", "PC", "P1", "DC", "D1", "EC"})
        ASSERT_TRUE(body.count(id)) << id;
    size_t n = body["SI"].size();
    auto f8 = [&](const char* id, size_t i) {
        return le_r8(reinterpret_cast<const uint8_t*>(body[id].data()) + 8 * i);
    };
    auto i4 = [&](const char* id, size_t i) {
        return le_i4(reinterpret_cast<const uint8_t*>(body[id].data()) + 4 * i);
    };

    // Relative blocks: [1R] = R1 - RC (s), [1P] = P1 / f - RC (s),
    // [1d] = (DC - D1 f1 / f) x 1e4 (f1 = f here, both L1), [CE] = 4 x EC.
    std::string xr, xp, xd, xe;
    std::vector<int> use(n, 0);
    for (size_t i = 0; i < n; i++) {
        double rc = f8("RC", i), r1 = f8("R1", i), p1 = f8("P1", i);
        int dc = i4("DC", i), d1 = i4("D1", i);
        bool ok = !std::isnan(rc) && !std::isnan(r1) && !std::isnan(p1) && rc != 0 && r1 != 0 &&
                  p1 != 0 && dc != 0x7FFFFFFF && d1 != 0x7FFFFFFF;
        int idx = static_cast<uint8_t>(body["SI"][i]);
        ok = ok && idx >= 1 && idx <= 32 && std::abs(d1 - dc) < 32767;  // GPS: "1W" slot 4
        use[i] = ok;
        xr += r4(ok ? static_cast<float>(r1 - rc) : 0.0f);
        xp += r4(ok ? static_cast<float>(p1 / FREQ1 - rc) : 0.0f);
        xd += s2(ok ? static_cast<int16_t>(d1 - dc) : 0x7FFF);  // 1e-4 Hz units
        xe += u1(static_cast<uint8_t>(body["EC"][i]) * 4u % 255u);
    }
    std::string head = "\n" + msg("~~", u4(1000)) + msg("SI", body["SI"]) +
                       msg("RC", body["RC"]) + msg("DC", body["DC"]);
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2027, 0.0);
    greis::feed(raw.get(), head + msg("1R", xr) + msg("1P", xp) + msg("1d", xd) + msg("1E", xe));
    auto e = flush(raw.get());
    ASSERT_FALSE(e.empty());
    int checked = 0;
    for (size_t i = 0; i < n; i++) {
        if (!use[i]) continue;
        int sat = satno(SYS_GPS, static_cast<uint8_t>(body["SI"][i]));
        size_t k = 0;
        while (k < e.size() && e[k].sat != sat) k++;
        ASSERT_LT(k, e.size()) << i;
        const obsrec& r = e[k];
        double rc = f8("RC", i);
        float dR = static_cast<float>(f8("R1", i) - rc);
        float dP = static_cast<float>(f8("P1", i) / FREQ1 - rc);
        EXPECT_DOUBLE_EQ(r.pr[4], static_cast<double>(dR) * C + rc * C) << i;
        // within the f32 step of the delta
        EXPECT_NEAR(r.pr[4], f8("R1", i) * C, C * std::fabs(dR) * 1.2e-7 + 1e-6) << i;
        EXPECT_DOUBLE_EQ(r.cp[4], FREQ1 * (rc * C / C + static_cast<double>(dP))) << i;
        EXPECT_NEAR(r.cp[4], f8("P1", i), FREQ1 * std::fabs(dP) * 1.2e-7 + 1e-6) << i;
        double dref = -i4("DC", i) * 1e-4;
        EXPECT_FLOAT_EQ(r.dop[4], static_cast<float>(dref - (i4("D1", i) - i4("DC", i)) * 1e-4));
        EXPECT_NEAR(r.dop[4], -i4("D1", i) * 1e-4, 1e-3) << i;
        EXPECT_EQ(r.snr[4], static_cast<uint16_t>(
                                (static_cast<uint8_t>(body["EC"][i]) * 4u % 255u) * 250));
        checked++;
    }
    EXPECT_GE(checked, 5);
}
