// ANTEX and NGS antenna files: offsets and variations of real calibrations,
// frequency slots, look-ups, and the growth failure.
#include "orbit/antenna.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "allocfail.h"
#include "core/platform.h"
#include "core/satellite.h"
#include "testutil.h"

namespace {

gnsstime ep2t(double y, double m, double d) {
    const double ep[6] = {y, m, d, 0, 0, 0};
    return epoch2time(ep);
}

// Decompresses a shared .gz file into the test's temporary directory.
std::string gunzip(const std::string& gz, const std::string& name) {
    std::string out = testing::TempDir() + "/" + name;
    const char* argv[] = {"gzip", "-dc", gz.c_str(), nullptr};
    return plat_run("gzip", argv, nullptr, out.c_str()) == 0 ? out : std::string();
}

std::string writefile(const std::string& name, const std::string& text) {
    std::string path = testing::TempDir() + "/" + name;
    FILE* fp = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), fp);  // NUL bytes included
    fclose(fp);
    return path;
}

// One ANTEX line: content in columns 1-60, label from column 61.
std::string atx(const std::string& content, const char* label) {
    std::string s = content;
    s.resize(60, ' ');
    return s + label + "\n";
}

}  // namespace

TEST(Decodef, NumbersScaledAndCounted) {
    double v[4] = {9, 9, 9, 9};
    char a[] = "  1.5   -2.5  ";
    EXPECT_EQ(decodef(a, 3, v), 2);
    EXPECT_DOUBLE_EQ(v[0], 0.0015);
    EXPECT_DOUBLE_EQ(v[1], -0.0025);
    EXPECT_EQ(v[2], 0.0);  // cleared
    EXPECT_EQ(v[3], 9.0);  // beyond n: untouched
    char b[] = "1 2 3 4 5";
    EXPECT_EQ(decodef(b, 3, v), 3);  // at most n
    EXPECT_DOUBLE_EQ(v[2], 0.003);
    char c[] = "1\t2";
    EXPECT_EQ(decodef(c, 3, v), 1);  // only the blank separates
    char d[] = "1 2";
    EXPECT_EQ(decodef(d, 0, v), 0);
}

TEST(Antex, ReceiverCalibrationInEastNorthUp) {
    std::string path = testutil::shared_data("aux/ROULAR25.24__LEIT_2020_09_24.atx");
    REQUIRE_SHARED(path);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    ASSERT_EQ(set.pcv.size(), 1u);
    const pcvrec& p = set.pcv[0];
    EXPECT_EQ(p.sat, 0);
    // Type and serial are the fixed columns 1-20 and 21-40.
    EXPECT_EQ(std::string(p.type).rfind("ROULAR25.R4", 0), 0u);
    // G01 "NORTH / EAST / UP" -0.88 0.04 154.98 mm.
    EXPECT_DOUBLE_EQ(p.off[0][0], 0.00004);
    EXPECT_DOUBLE_EQ(p.off[0][1], -0.00088);
    EXPECT_DOUBLE_EQ(p.off[0][2], 0.15498);
    // NOAZI row of 19 values taken as it is.
    EXPECT_DOUBLE_EQ(p.var[0][0], -0.00099);
    EXPECT_DOUBLE_EQ(p.var[0][9], 0.00075);
    EXPECT_DOUBLE_EQ(p.var[0][18], 0.00222);
    // The R01 block fills nothing for a receiver antenna.
    for (int f = 1; f < NFREQ; f++) {
        for (int i = 0; i < 3; i++) EXPECT_EQ(p.off[f][i], 0.0);
        EXPECT_EQ(p.var[f][0], 0.0);
    }
    // Only GPS frequencies (S01, J05, C07 here) reach a receiver's slots.
    path = testutil::shared_data("aux/TROSAR25.R4__LEIT_2020_09_23.atx");
    REQUIRE_SHARED(path);
    pcvset set2;
    ASSERT_EQ(readpcv(path.c_str(), &set2), 1);
    ASSERT_EQ(set2.pcv.size(), 1u);
    for (int f = 0; f < NFREQ; f++) EXPECT_EQ(set2.pcv[0].off[f][2], 0.0) << f;
}

// A receiver antenna whose serial number has three digits (001, 120) was
// taken for satellite G01 or SBAS 120: its north/east/up offsets were
// stored as x/y/z (east and north swapped) and its GLONASS block overwrote
// the GPS L1 values.
TEST(Antex, ThreeDigitSerialIsNoSatellite) {
    std::string text;
    for (const char* serial : {"001", "120"}) {
        text += atx("", "START OF ANTENNA");
        text += atx(std::string("TRM59800.00     NONE") + serial, "TYPE / SERIAL NO");
        text += atx("   G01", "START OF FREQUENCY");
        text += atx("      1.50     -0.50     87.00", "NORTH / EAST / UP");
        text += atx("", "END OF FREQUENCY");
        text += atx("   R01", "START OF FREQUENCY");
        text += atx("      9.00      9.00      9.00", "NORTH / EAST / UP");
        text += atx("", "END OF FREQUENCY");
        text += atx("", "END OF ANTENNA");
    }
    std::string path = writefile("serial.atx", text);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    ASSERT_EQ(set.pcv.size(), 2u);
    for (const pcvrec& p : set.pcv) {
        EXPECT_EQ(p.sat, 0) << p.code;
        EXPECT_DOUBLE_EQ(p.off[0][0], -0.0005) << p.code;  // east
        EXPECT_DOUBLE_EQ(p.off[0][1], 0.0015) << p.code;   // north
        EXPECT_DOUBLE_EQ(p.off[0][2], 0.087) << p.code;
    }
    EXPECT_EQ(searchpcv(1, "", ep2t(2024, 1, 1), &set), nullptr);
    remove(path.c_str());
}

TEST(Antex, SatelliteOffsetsAndSlotsAndValidity) {
    std::string path = testutil::shared_data("aux/igs14_sats_only.atx");
    REQUIRE_SHARED(path);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    EXPECT_EQ(set.pcv.size(), 327u);

    // GPS G01 has five entries over the years; the look-up takes the one
    // valid at the time, none in the gap 2008-10-17..22.
    int g01 = satid2no("G01");
    const pcvrec* p = searchpcv(g01, "", ep2t(2000, 1, 1), &set);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->code, "G01");
    EXPECT_EQ(p->ts.time, ep2t(1992, 11, 22).time);
    EXPECT_EQ(searchpcv(g01, "", ep2t(2008, 10, 20), &set), nullptr);
    p = searchpcv(g01, "", ep2t(2012, 1, 1), &set);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->type, "BLOCK IIF");
    EXPECT_EQ(p->te.time, 0);  // open end
    // x, y, z in the file's order: 394.00 0.00 1501.80 mm.
    EXPECT_DOUBLE_EQ(p->off[0][0], 0.394);
    EXPECT_DOUBLE_EQ(p->off[0][1], 0.0);
    EXPECT_DOUBLE_EQ(p->off[0][2], 1.5018);
    EXPECT_DOUBLE_EQ(p->var[0][0], 0.0061);  // nadir 0 deg

    // Galileo E11 lists E05, E07, E06, E01, E08: E01 -> slot 1, E07 -> 2,
    // E05 -> 3; E06 and E08 change nothing.
    p = searchpcv(satid2no("E11"), "", ep2t(2020, 1, 1), &set);
    ASSERT_TRUE(p);
    const double want[3][3] = {{-0.16937, 0.02963, 0.81177},
                               {-0.17011, 0.02701, 0.79795},
                               {-0.16980, 0.02585, 0.79185}};
    for (int f = 0; f < 3; f++) {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p->off[f][i], want[f][i], 1e-12) << f << i;
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(p->off[3][i], 0.0);

    // NavIC I01 lists I05 and I09 (x 11.40, y 1.10, z 1280.80 mm each):
    // L5 is the first slot and S the second, the pair the ionosphere-free
    // offset of a NavIC satellite is formed from.
    p = searchpcv(satid2no("I01"), "", ep2t(2020, 1, 1), &set);
    ASSERT_TRUE(p);
    for (int f = 0; f < 2; f++) {
        EXPECT_NEAR(p->off[f][0], 0.0114, 1e-12) << f;
        EXPECT_NEAR(p->off[f][1], 0.0011, 1e-12) << f;
        EXPECT_NEAR(p->off[f][2], 1.2808, 1e-12) << f;
    }
    // BeiDou C11 (BEIDOU-2M) lists C01, C02, C06, C07: B1I (C02) and B2I
    // (C07) 2120.00 mm up, B3 (C06) 1940.00 mm in the fourth slot.
    p = searchpcv(satid2no("C11"), "", ep2t(2020, 1, 1), &set);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->off[0][2], 2.12, 1e-12);
    EXPECT_NEAR(p->off[1][2], 2.12, 1e-12);
    EXPECT_NEAR(p->off[3][2], 1.94, 1e-12);
}

TEST(Antex, SatelliteBlocksFillTheSlotsOfTheirBands) {
    // One BeiDou and one NavIC satellite with a distinct up offset per
    // block: each lands in the slot its band has in the observations
    // (BeiDou B1I, B2I, B2a, B3; NavIC L5, S, L1); C01 (B1C) has none.
    auto block = [](const char* f, const char* up) {
        return atx(std::string("   ") + f, "START OF FREQUENCY") +
               atx(std::string("      0.00      0.00 ") + up, "NORTH / EAST / UP") +
               atx(std::string("   ") + f, "END OF FREQUENCY");
    };
    std::string text = atx("", "START OF ANTENNA") +
                       atx("BEIDOU-3M           C20                 C202", "TYPE / SERIAL NO") +
                       block("C01", "  1100.00") + block("C02", "  1200.00") +
                       block("C05", "  1500.00") + block("C06", "  1600.00") +
                       block("C07", "  1700.00") + atx("", "END OF ANTENNA") +
                       atx("", "START OF ANTENNA") +
                       atx("IRNSS-1GEO          I03                 I003", "TYPE / SERIAL NO") +
                       block("I05", "  2500.00") + block("I09", "  2900.00") +
                       block("I01", "  2100.00") + atx("", "END OF ANTENNA");
    std::string path = writefile("bands.atx", text);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    ASSERT_EQ(set.pcv.size(), 2u);
    const double bds[NFREQ] = {1.2, 1.7, 1.5, 1.6};
    const double irn[NFREQ] = {2.5, 2.9, 2.1, 0.0};
    for (int f = 0; f < NFREQ; f++) {
        EXPECT_NEAR(set.pcv[0].off[f][2], bds[f], 1e-12) << f;
        EXPECT_NEAR(set.pcv[1].off[f][2], irn[f], 1e-12) << f;
    }
    remove(path.c_str());
}

// Variations calibrated on a grid other than the model's (every degree of
// nadir for satellites, every 5 degrees of zenith for receivers) are taken
// over to it: the Galileo FOC antennas are given every 0.5 degree over
// 0..20, whose 19th value is that of 9 degrees, not of 18.
TEST(Antex, VariationsOnOtherGridsAreResampled) {
    std::string path = testutil::shared_data("aux/igs14_sats_only.atx");
    REQUIRE_SHARED(path);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    const pcvrec* p = searchpcv(satid2no("E01"), "", ep2t(2020, 1, 1), &set);
    ASSERT_TRUE(p);
    // The E01 block's NOAZI row: -0.50 at 0 deg, -0.49 at 1, -0.04 at 5,
    // 0.34 at 9, -2.81 at 18 (values 0, 2, 10, 18 and 36 of 41), mm.
    EXPECT_NEAR(p->var[0][0], -0.50e-3, 1e-12);
    EXPECT_NEAR(p->var[0][1], -0.49e-3, 1e-12);
    EXPECT_NEAR(p->var[0][5], -0.04e-3, 1e-12);
    EXPECT_NEAR(p->var[0][9], 0.34e-3, 1e-12);
    EXPECT_NEAR(p->var[0][18], -2.81e-3, 1e-12);
    // E05 (slot 3): 0.00 at 5 deg, 1.32 at 19 deg is past the model's 18
    // (0.99 there).
    EXPECT_NEAR(p->var[2][5], 0.0, 1e-12);
    EXPECT_NEAR(p->var[2][18], 0.99e-3, 1e-12);

    // A receiver given every 10 degrees from 0 to 90 (0, 1, ... 9 mm) and
    // one given every 5 degrees from 10 on (1, 2, ... mm): interpolated
    // linearly, held before the first value and after the last.
    std::string row10 = "   NOAZI";
    for (int i = 0; i < 10; i++) row10 += "    " + std::to_string(i) + ".00";
    std::string row5 = "   NOAZI";
    for (int i = 1; i <= 17; i++) row5 += "   " + std::string(i < 10 ? " " : "") + std::to_string(i) + ".00";
    auto ant = [&](const char* type, const char* grid, const std::string& row) {
        return atx("", "START OF ANTENNA") + atx(type, "TYPE / SERIAL NO") +
               atx(grid, "ZEN1 / ZEN2 / DZEN") + atx("   G01", "START OF FREQUENCY") +
               atx("      0.00      0.00     50.00", "NORTH / EAST / UP") + row + "\n" +
               atx("   G01", "END OF FREQUENCY") + atx("", "END OF ANTENNA");
    };
    std::string text = ant("GRID10          NONE", "     0.0  90.0  10.0", row10) +
                       ant("GRID5FROM10     NONE", "    10.0  90.0   5.0", row5);
    std::string file = writefile("grids.atx", text);
    pcvset rs;
    ASSERT_EQ(readpcv(file.c_str(), &rs), 1);
    ASSERT_EQ(rs.pcv.size(), 2u);
    for (int i = 0; i < 19; i++) {
        EXPECT_NEAR(rs.pcv[0].var[0][i], i * 0.5e-3, 1e-12) << i;  // zenith 5 i deg
        const double want = i <= 2 ? 1.0 : i - 1.0;                // 1 mm at 10 deg
        EXPECT_NEAR(rs.pcv[1].var[0][i], std::min(want, 17.0) * 1e-3, 1e-12) << i;
    }
    remove(file.c_str());
}

TEST(Antex, GzippedIgs05ReceiverLookups) {
    std::string gz = testutil::shared_data("aux/igs05_1568.atx.gz");
    REQUIRE_SHARED(gz);
    std::string path = gunzip(gz, "igs05_1568.atx");
    if (path.empty()) GTEST_SKIP() << "gzip not available";
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    EXPECT_EQ(set.pcv.size(), 292u);
    pcvset direct;  // the gzipped file itself reads the same
    ASSERT_EQ(readpcv(gz.c_str(), &direct), 1);
    ASSERT_EQ(direct.pcv.size(), 292u);
    EXPECT_STREQ(direct.pcv[100].type, set.pcv[100].type);
    EXPECT_EQ(direct.pcv[100].off[0][2], set.pcv[100].off[0][2]);
    size_t nsat = 0;
    for (const pcvrec& p : set.pcv) nsat += p.sat != 0;
    EXPECT_EQ(nsat, 90u);

    const pcvrec* p = searchpcv(0, "ASH701945E_M    SCIS", gnsstime{}, &set);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->type, "ASH701945E_M    SCIS");
    // G01 0.50 0.04 89.04 and G02 -0.60 -0.02 118.96 (north, east, up mm).
    EXPECT_DOUBLE_EQ(p->off[0][0], 0.00004);
    EXPECT_DOUBLE_EQ(p->off[0][1], 0.0005);
    EXPECT_DOUBLE_EQ(p->off[0][2], 0.08904);
    EXPECT_DOUBLE_EQ(p->off[1][0], -0.00002);
    EXPECT_DOUBLE_EQ(p->off[1][1], -0.0006);
    EXPECT_DOUBLE_EQ(p->off[1][2], 0.11896);
    // Zenith 0-80 deg only (17 values): 85 and 90 deg repeat the last value.
    EXPECT_DOUBLE_EQ(p->var[0][16], 0.00369);
    EXPECT_DOUBLE_EQ(p->var[0][17], 0.00369);
    EXPECT_DOUBLE_EQ(p->var[0][18], 0.00369);

    // igs05 calibrates L1 and L2 only: L5 (third slot) and E6/B3 (fourth)
    // carry the L2 values, so a run with L5 gets the same antenna offset
    // (118.96 mm up) on it, not none.
    for (int f = 2; f < NFREQ; f++) {
        EXPECT_DOUBLE_EQ(p->off[f][2], 0.11896) << f;
        EXPECT_DOUBLE_EQ(p->var[f][10], p->var[1][10]) << f;
    }

    EXPECT_EQ(searchpcv(0, "ASH701945E_M SCIS", gnsstime{}, &set), p);  // any blanks
    // A radome without an entry falls back to the first of the antenna (NONE).
    p = searchpcv(0, "ASH701945E_M XXXX", gnsstime{}, &set);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->type, "ASH701945E_M    NONE");
    p = searchpcv(0, "TRM59800.80 NONE", gnsstime{}, &set);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->type, "TRM59800.80     NONE");
    EXPECT_EQ(searchpcv(0, "", gnsstime{}, &set), nullptr);
    EXPECT_EQ(searchpcv(0, "   ", gnsstime{}, &set), nullptr);
    EXPECT_EQ(searchpcv(0, "NOSUCHANT NONE", gnsstime{}, &set), nullptr);

    // The antenna name is a whole name, not the beginning of another's nor
    // part of one: igs05 has LEIAT504 with NONE, LEIS, OLGA and SCIS and
    // LEIAT504GG with SCIT; LEIAT504 SCIT is LEIAT504 without its radome.
    const struct {
        const char* type;
        const char* want;  // null: none
    } cases[] = {
        {"LEIAT504 SCIT", "LEIAT504        NONE"},
        {"LEIAT504 SCIS", "LEIAT504        SCIS"},
        {"LEIAT504GG SCIT", "LEIAT504GG      SCIT"},
        {"LEIAT504", "LEIAT504        NONE"},
        {"ASH700936E SNOW", "ASH700936E      SNOW"},
        {"AT504 SCIT", nullptr},  // part of a name
        {"LEIAT50 NONE", nullptr},  // beginning of a name
        {"TRM59800.80 SCI", "TRM59800.80     NONE"},  // a radome is a whole word too
    };
    for (const auto& c : cases) {
        p = searchpcv(0, c.type, gnsstime{}, &set);
        if (!c.want) {
            EXPECT_EQ(p, nullptr) << c.type;
            continue;
        }
        ASSERT_TRUE(p) << c.type;
        EXPECT_STREQ(p->type, c.want) << c.type;
    }
    remove(path.c_str());
}

TEST(Antex, FrequencyBlocksOfAReceiverAndStrayLines) {
    std::string text = atx("", "START OF ANTENNA") +
                       atx("TESTANT         NONE", "TYPE / SERIAL NO") +
                       atx("this comment holds START OF ANTENNA", "COMMENT") +
                       atx("   G01", "START OF FREQUENCY") +
                       atx("      1.50     -0.50     87.00", "NORTH / EAST / UP") +
                       atx("   NOAZI    1.00    2.00    3.00", "") +
                       atx("   G01", "END OF FREQUENCY") +
                       atx("   G02", "START OF FREQUENCY") +
                       atx("      2.00      3.00    100.00", "NORTH / EAST / UP") +
                       atx("   G02", "END OF FREQUENCY") +
                       atx("   R01", "START OF FREQUENCY") +
                       atx("      9.00      9.00      9.00", "NORTH / EAST / UP") +
                       atx("   R01", "END OF FREQUENCY") +
                       atx("   E05", "START OF FREQUENCY") +
                       atx("      8.00      8.00      8.00", "NORTH / EAST / UP") +
                       atx("   E05", "END OF FREQUENCY") +
                       atx("", "END OF ANTENNA") +
                       atx("", "END OF ANTENNA");  // stray: appends nothing
    std::string path = writefile("small.ATX", text);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    ASSERT_EQ(set.pcv.size(), 1u);
    const pcvrec& p = set.pcv[0];
    EXPECT_STREQ(p.type, "TESTANT         NONE");
    EXPECT_DOUBLE_EQ(p.off[0][0], -0.0005);  // east
    EXPECT_DOUBLE_EQ(p.off[0][1], 0.0015);   // north
    EXPECT_DOUBLE_EQ(p.off[0][2], 0.087);    // up
    EXPECT_DOUBLE_EQ(p.off[1][0], 0.003);
    EXPECT_DOUBLE_EQ(p.off[1][1], 0.002);
    EXPECT_DOUBLE_EQ(p.off[1][2], 0.1);
    // No G05 block: the third and fourth slots (L5, E5a, E6, B3) take the
    // L2 offset and variations instead of none; the E05 block of the file
    // is no receiver frequency.
    for (int f = 2; f < NFREQ; f++) {
        EXPECT_DOUBLE_EQ(p.off[f][0], 0.003) << f;
        EXPECT_DOUBLE_EQ(p.off[f][1], 0.002) << f;
        EXPECT_DOUBLE_EQ(p.off[f][2], 0.1) << f;
        EXPECT_EQ(p.var[f][0], 0.0) << f;
    }
    EXPECT_DOUBLE_EQ(p.var[0][2], 0.003);
    EXPECT_DOUBLE_EQ(p.var[0][18], 0.003);
    // Appending: a second read doubles the set.
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    EXPECT_EQ(set.pcv.size(), 2u);
    remove(path.c_str());
    EXPECT_EQ(readpcv(path.c_str(), &set), 0);  // gone
    EXPECT_EQ(set.pcv.size(), 2u);
}

// A block of zeros over part of an ANTEX file, in place, cut a value short:
// the up offset "134.70" read as 13 mm, 12 cm short, without a word. An
// antenna with a line holding NUL bytes is dropped (a receiver's is then
// reported as not in the file); the antennas around it are read.
TEST(Antex, AntennaWithNulBytesIsDropped) {
    auto antenna = [](const char* type, const std::string& neu) {
        return atx("", "START OF ANTENNA") + atx(type, "TYPE / SERIAL NO") +
               atx("   G01", "START OF FREQUENCY") + atx(neu, "NORTH / EAST / UP") +
               atx("   G01", "END OF FREQUENCY") + atx("", "END OF ANTENNA");
    };
    std::string damaged = "      0.40     -0.70    134.70";
    damaged.replace(26, 4, std::string(4, '\0'));
    std::string path = writefile("nul.atx", antenna("FIRSTANT        NONE", "      1.00      2.00     90.00") +
                                                antenna("SECONDANT       NONE", damaged) +
                                                antenna("THIRDANT        NONE", "      3.00      4.00    110.00"));
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    ASSERT_EQ(set.pcv.size(), 2u);
    EXPECT_STREQ(set.pcv[0].type, "FIRSTANT        NONE");
    EXPECT_STREQ(set.pcv[1].type, "THIRDANT        NONE");
    EXPECT_DOUBLE_EQ(set.pcv[1].off[0][2], 0.11);
    remove(path.c_str());
}

// A file cut short inside its last antenna (no END OF ANTENNA) lost that
// antenna and was reported as read like a whole one: the antennas before
// it are read and the set says the file was cut; a whole file read after
// it clears that.
TEST(Antex, FileEndingInsideAnAntennaIsMarkedCut) {
    const std::string first = atx("", "START OF ANTENNA") +
                              atx("FIRSTANT        NONE", "TYPE / SERIAL NO") +
                              atx("   G01", "START OF FREQUENCY") +
                              atx("      1.00      2.00     90.00", "NORTH / EAST / UP") +
                              atx("   G01", "END OF FREQUENCY") + atx("", "END OF ANTENNA");
    const std::string second = atx("", "START OF ANTENNA") +
                               atx("SECONDANT       NONE", "TYPE / SERIAL NO") +
                               atx("   G01", "START OF FREQUENCY") +
                               atx("      3.00      4.00    110.00", "NORTH / EAST / UP");
    std::string cut = writefile("cut.atx", first + second);
    std::string whole = writefile("whole.atx", first + second + atx("   G01", "END OF FREQUENCY") +
                                                   atx("", "END OF ANTENNA"));
    pcvset set;
    ASSERT_EQ(readpcv(cut.c_str(), &set), 1);
    ASSERT_EQ(set.pcv.size(), 1u);
    EXPECT_STREQ(set.pcv[0].type, "FIRSTANT        NONE");
    EXPECT_TRUE(set.cut);
    ASSERT_EQ(readpcv(whole.c_str(), &set), 1);
    EXPECT_EQ(set.pcv.size(), 3u);
    EXPECT_FALSE(set.cut);
    remove(cut.c_str());
    remove(whole.c_str());
}

TEST(Ngs, BlocksOfSevenLines) {
    // Two antennas; a '|' line in column 62 is skipped wherever it stands; a
    // short offset line is ignored; lines after the seventh are ignored.
    std::string bar(61, ' ');
    bar += "| note\n";
    std::string text =
        "ASH701945E_M    SCIS   choke ring\n"
        "      0.5       0.1      89.0\n" +
        bar +
        "   0.0  -0.4  -1.4  -2.8  -4.2  -6.0  -7.5  -8.8  -9.6  -9.9\n"
        "  -9.7  -8.9  -7.7  -5.8  -3.3  -0.2   3.7   7.0   9.0\n"
        "     -0.6      0.2     119.0\n"
        "   0.0  -0.4  -1.0  -1.8  -2.6  -3.4  -4.2  -5.0  -5.8  -6.2\n"
        "  -6.3  -6.0  -5.2  -4.0  -2.5  -0.6   1.5   3.0   4.0\n"
        "   an eighth line\n"
        "TRM59800.80     NONE\n"
        "      1.0       2.0\n"
        "   1.0\n"
        "   2.0\n"
        "      3.0       4.0      5.0\n"
        "   3.0\n"
        "   4.0\n";
    std::string path = writefile("ngs_ant.txt", text);
    pcvset set;
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    ASSERT_EQ(set.pcv.size(), 2u);
    const pcvrec& a = set.pcv[0];
    EXPECT_STREQ(a.type, "ASH701945E_M    SCIS   choke ring");
    EXPECT_EQ(a.sat, 0);
    EXPECT_DOUBLE_EQ(a.off[0][0], 0.0001);
    EXPECT_DOUBLE_EQ(a.off[0][1], 0.0005);
    EXPECT_DOUBLE_EQ(a.off[0][2], 0.089);
    EXPECT_DOUBLE_EQ(a.off[1][0], 0.0002);
    EXPECT_DOUBLE_EQ(a.off[1][1], -0.0006);
    EXPECT_DOUBLE_EQ(a.off[1][2], 0.119);
    EXPECT_DOUBLE_EQ(a.var[0][9], -0.0099);
    EXPECT_DOUBLE_EQ(a.var[0][10], -0.0097);
    EXPECT_DOUBLE_EQ(a.var[0][18], 0.009);
    EXPECT_DOUBLE_EQ(a.var[1][18], 0.004);
    EXPECT_DOUBLE_EQ(a.off[2][2], 0.119);  // L5 slot: the L2 values
    EXPECT_DOUBLE_EQ(a.var[2][18], 0.004);
    const pcvrec& b = set.pcv[1];
    EXPECT_EQ(b.off[0][2], 0.0);  // two numbers only: line ignored
    EXPECT_DOUBLE_EQ(b.off[1][0], 0.004);
    EXPECT_DOUBLE_EQ(b.var[0][0], 0.001);
    EXPECT_EQ(b.var[0][1], 0.0);
    EXPECT_DOUBLE_EQ(b.var[0][10], 0.002);
    EXPECT_DOUBLE_EQ(b.var[1][10], 0.004);
    EXPECT_EQ(searchpcv(0, "TRM59800.80", gnsstime{}, &set), &b);
    remove(path.c_str());
    EXPECT_EQ(readpcv(path.c_str(), &set), 0);
}

// An NGS file cut short inside a block (fewer than its seven lines) lost
// that antenna without a word: the set says the file was cut. A blank line
// after the last whole block is no antenna, nor is a '|' note line.
TEST(Ngs, FileEndingInsideABlockIsMarkedCut) {
    const std::string whole =
        "TRM59800.80     NONE\n"
        "      1.0       2.0      3.0\n"
        "   1.0\n"
        "   2.0\n"
        "      3.0       4.0      5.0\n"
        "   3.0\n"
        "   4.0\n";
    std::string bar(61, ' ');
    bar += "| note\n";
    struct {
        std::string tail;
        size_t count;
        bool cut;
    } cases[] = {
        {"", 1, false},
        {"\n", 1, false},
        {bar, 1, false},
        {"LEIAR25.R4      LEIT\n", 1, true},
        {"LEIAR25.R4      LEIT\n      1.0       2.0      3.0\n   1.0\n", 1, true},
        {whole.substr(0, whole.rfind("   4.0")), 1, true},
    };
    for (const auto& c : cases) {
        // the cut block follows a whole one; the whole file after it clears
        std::string path = writefile("ngs_cut.txt", whole + c.tail);
        pcvset set;
        ASSERT_EQ(readpcv(path.c_str(), &set), 1);
        EXPECT_EQ(set.pcv.size(), c.count) << c.tail;
        EXPECT_EQ(set.cut, c.cut) << c.tail;
        std::string full = writefile("ngs_whole.txt", whole);
        ASSERT_EQ(readpcv(full.c_str(), &set), 1);
        EXPECT_FALSE(set.cut);
        remove(path.c_str());
        remove(full.c_str());
    }
}

TEST(Antex, FailedGrowthEmptiesTheSetAndReportsFailure) {
    std::string path = testutil::shared_data("aux/igs14_sats_only.atx");
    REQUIRE_SHARED(path);
    pcvset set;
    // The first 256 records fit; growing to 512 fails (327 in the file).
    EXPECT_EQ(allocfail::failing(300 * sizeof(pcvrec),
                                 [&] { return readpcv(path.c_str(), &set); }),
              0);
    EXPECT_TRUE(set.pcv.empty());
    EXPECT_EQ(set.pcv.capacity(), 0u);
    // Without the failure the same file reads whole.
    ASSERT_EQ(readpcv(path.c_str(), &set), 1);
    EXPECT_EQ(set.pcv.size(), 327u);
}
