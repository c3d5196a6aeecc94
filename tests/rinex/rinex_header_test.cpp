// RINEX headers and the fixed-column number reader.
#include "rinex/rinex_header.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "core/records.h"
#include "core/timesys.h"
#include "rinex_testutil.h"
#include "testutil.h"

using rnxtest::hl;
using rnxtest::textfile;

namespace {

// The field as the format reads it: blanks around one decimal number with an
// optional E or D exponent, read by strtod (D as E); anything else, and a
// value beyond the range of a double, reads as a blank field: 0.
double reference(const std::string& line, size_t i, size_t n) {
    if (i >= line.size()) return 0.0;
    std::string f = line.substr(i, n);
    if (!testutil::is_number_field(f)) return 0.0;
    for (char& c : f) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    double v = strtod(f.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof(a)) == 0; }

struct header {
    double ver;
    char type;
    int sys, tsys;
    obstypetab tobs;
    int stat;
};

header read_header(const std::string& text, navset* nav = nullptr, stainfo* sta = nullptr,
                   int clk = 0) {
    header h{};
    FILE* fp = textfile(text);
    h.stat = readrnxh(fp, &h.ver, &h.type, &h.sys, &h.tsys, &h.tobs, nav, sta, clk);
    fclose(fp);
    return h;
}

std::string obs_version(const char* ver, char sys = 'M') {
    char s[61];
    snprintf(s, sizeof(s), "%9s%11s%-20s%c", ver, "", "OBSERVATION DATA", sys);
    return hl(s, "RINEX VERSION / TYPE");
}

const std::string eoh = hl("", "END OF HEADER");

}  // namespace

TEST(RinexNum, EqualsStrtodOfTheNumberField) {
    const char* fields[] = {"  23332073.875", "-0.123456789012D-08", "   .5",  "1.5-3",
                            "",               "              ",      "abc",   " 1e400",
                            "0x1A",           "123456789012345678901.5",     "-0.000",
                            "+3.25E+02",      "  -1.5d+02",          "7.",    "-.25",
                            "1.0E",           "  12 34",             "\t9.75", "1e-320",
                            "9007199254740993", "0.1234567890123456789"};
    for (const char* f : fields) {
        std::string line = f;
        EXPECT_TRUE(same_bits(rnx_num(line, 0, line.size()), reference(line, 0, line.size())))
            << "field '" << f << "'";
    }
    // Random fields of digits, points, signs, exponents and blanks, whole
    // and as columns inside the text (the bytes after a field, digits or
    // bytes above 0xF9, take no part).
    std::mt19937 rng(12345);
    const char alphabet[] = "0123456789012345678901234567890123456789.. -+EeDd\xff\xfa";
    for (int k = 0; k < 200000; k++) {
        int n = 1 + (int)(rng() % 20);
        std::string f;
        for (int i = 0; i < n; i++) f += alphabet[rng() % (sizeof(alphabet) - 1)];
        double a = rnx_num(f, 0, f.size()), b = reference(f, 0, f.size());
        ASSERT_TRUE(same_bits(a, b) || (std::isnan(a) && std::isnan(b))) << "field '" << f << "'";
        size_t i = rng() % (size_t)n, w = 1 + rng() % 12;
        a = rnx_num(f, i, w);
        b = reference(f, i, w);
        ASSERT_TRUE(same_bits(a, b) || (std::isnan(a) && std::isnan(b)))
            << "'" << f << "' from " << i << " width " << w;
    }
}

// Exponents below -22 (clock sigmas as 0.337986288247E-10): the digits of
// up to 18 places with exponents down to -40 read as strtod reads them.
TEST(RinexNum, LongNegativeExponentsEqualStrtod) {
    std::mt19937_64 rng(2020);
    for (int k = 0; k < 300000; k++) {
        int nd = 1 + (int)(rng() % 18), point = (int)(rng() % (nd + 1));
        std::string f = rng() & 1 ? "-" : " ";
        for (int i = 0; i < nd; i++) {
            if (i == point) f += '.';
            f += (char)('0' + rng() % 10);
        }
        char ex[16];
        snprintf(ex, sizeof(ex), "%c-%02d", rng() & 1 ? 'E' : 'D', (int)(rng() % 41));
        f += ex;
        double a = rnx_num(f, 0, f.size()), b = reference(f, 0, f.size());
        ASSERT_TRUE(same_bits(a, b)) << "field '" << f << "'";
    }
    // mantissas next to multiples of 5^e, where the quotient is nearly exact
    for (int e = 23; e <= 27; e++) {
        unsigned long long p5 = 1;
        for (int i = 0; i < e; i++) p5 *= 5;
        for (unsigned long long c = 1; c <= 1000000000000000000ULL / p5 && c < 2000; c++) {
            for (long long d = -2; d <= 2; d++) {
                std::string f = std::to_string(c * p5 + d) + "E-" + std::to_string(e);
                ASSERT_TRUE(same_bits(rnx_num(f, 0, f.size()), reference(f, 0, f.size())))
                    << "field '" << f << "'";
            }
        }
    }
}

// The forms of observation values (F14.3) and of navigation and clock values
// (D19.12, E19.12), which have their own quicker reading, whole and with one
// character changed (a blank, sign, point, letter or digit where it does not
// belong), inside a line of digits and at its end: each reads as strtod
// reads the field.
TEST(RinexNum, ObservationNavigationAndClockFormsEqualStrtod) {
    std::mt19937_64 rng(1777);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)('0' + rng() % 10);
        return s;
    };
    auto sign = [&]() { return std::string(rng() % 3 == 0 ? "-" : rng() % 2 ? "+" : ""); };
    const char noise[] = " 0123456789.-+EeDd\t\xff";
    for (int k = 0; k < 400000; k++) {
        std::string f;
        if (k % 2 == 0) {  // F14.3
            int nint = (int)(rng() % 11);
            f = sign() + digits(nint) + "." + digits(3);
            if (f.size() > 14) f.erase(0, f.size() - 14);  // a sign lost to width
            f = std::string(14 - f.size(), ' ') + f;
        } else {  // D19.12 / E19.12, exponents beyond the range read exactly too
            const char* letters = "DEde";
            f = (rng() % 2 ? "-" : " ") + digits(1) + "." + digits(12) + letters[rng() % 4] +
                (rng() % 2 ? "-" : "+") + digits(2);
        }
        if (rng() % 3 == 0) f[rng() % f.size()] = noise[rng() % (sizeof(noise) - 1)];
        if (rng() % 8 == 0) f[rng() % f.size()] = noise[rng() % (sizeof(noise) - 1)];
        const std::string before = digits(1 + (int)(rng() % 6)), after = digits((int)(rng() % 3));
        const std::string line = before + f + after;
        const size_t i = before.size(), w = f.size();
        ASSERT_TRUE(same_bits(rnx_num(line, i, w), reference(line, i, w)))
            << "field '" << f << "' in '" << line << "'";
        // the field cut by the line's end, and alone in a short text
        const std::string cut = line.substr(0, i + w - 1 - rng() % 3);
        ASSERT_TRUE(same_bits(rnx_num(cut, i, w), reference(cut, i, w))) << "'" << cut << "'";
        ASSERT_TRUE(same_bits(rnx_num(f, 0, w), reference(f, 0, w))) << "field '" << f << "'";
    }
    // blank fields, and blank fields with one other character at any place
    for (size_t w = 8; w <= 24; w++) {
        for (size_t at = 0; at <= w; at++) {
            for (char c : {'\t', '5', '.', '-', '\0'}) {
                std::string f(w, ' ');
                if (at < w) f[at] = c;
                const std::string line = "12" + f + "34";
                ASSERT_TRUE(same_bits(rnx_num(line, 2, w), reference(line, 2, w)))
                    << "width " << w << " '" << c << "' at " << at;
            }
        }
    }
    // every place of the sign and the point among ten places of digits
    for (int nint = 0; nint <= 10; nint++) {
        for (const char* s : {"", "-", "+"}) {
            std::string f = s + std::string(nint, '9') + ".999";
            if (f.size() > 14) continue;
            f = std::string(14 - f.size(), ' ') + f;
            std::string line = "12" + f + "34";
            EXPECT_TRUE(same_bits(rnx_num(line, 2, 14), reference(line, 2, 14))) << "'" << f << "'";
        }
    }
}

// Fields that hold no decimal number of the format read as blank fields (0)
// instead of the NaN, infinity or leading part strtod takes from them.
TEST(RinexNum, FieldsOfOtherFormsReadAsBlank) {
    const char* blank[] = {"nan",     "  -NaN",   "+nan(0x1)", "inf",      "-INF",
                           "Infinity", "0x1p3",   " -0X1.8P+1", "1e400",   "-1D+400",
                           "1.5d999", "1.5x",     "2.5E+01m",  "  12 34",  "1.0D",
                           "1.0E+",   "1.5-3",    "D+05",      "1..5",     "--1",
                           "+",       "1.5E+2.5", "0.25 D-02", "1,5"};
    for (const char* f : blank) {
        std::string line = std::string("  ") + f + "  ";
        EXPECT_TRUE(same_bits(rnx_num(line, 0, line.size()), 0.0)) << "'" << f << "'";
    }
    // numbers of the format, with blanks around them (CR of CRLF lines too)
    struct {
        const char* f;
        double v;
    } ok[] = {{"  -1.5D+02  ", -150.0}, {".5", 0.5},       {"7.", 7.0},
              {"+3.25e-1\r", 0.325},   {"1e-310", 1e-310}, {"1.7976931348623157D+308", DBL_MAX},
              {"\t-0.000 ", -0.0}};
    for (const auto& c : ok) {
        std::string line = c.f;
        EXPECT_TRUE(same_bits(rnx_num(line, 0, line.size()), c.v)) << "'" << c.f << "'";
    }
}

// The antenna offset and the approximate position of a header with "nan" or
// an overflowing field: the field is blank (0), never a NaN or infinity that
// would carry into every position.
TEST(RinexHeader, StationFieldsThatAreNoNumbersAreBlank) {
    stainfo sta{};
    std::string text = obs_version("3.04") +
                       hl("           nan        0.0100          -inf", "ANTENNA: DELTA H/E/N") +
                       hl("  3582105.2910       1D+400  5232754.8054", "APPROX POSITION XYZ") + eoh;
    header h = read_header(text, nullptr, &sta);
    ASSERT_EQ(h.stat, 1);
    EXPECT_EQ(sta.del[2], 0.0);
    EXPECT_DOUBLE_EQ(sta.del[0], 0.01);
    EXPECT_EQ(sta.del[1], 0.0);
    EXPECT_DOUBLE_EQ(sta.pos[0], 3582105.291);
    EXPECT_EQ(sta.pos[1], 0.0);
    EXPECT_DOUBLE_EQ(sta.pos[2], 5232754.8054);
}

TEST(RinexNum, ColumnsStopAtTheLineEnd) {
    std::string line = "   12.5   -3.25";
    EXPECT_EQ(rnx_num(line, 0, 7), 12.5);
    EXPECT_EQ(rnx_num(line, 7, 20), -3.25);  // field longer than the line
    EXPECT_EQ(rnx_num(line, 15, 5), 0.0);    // at the end
    EXPECT_EQ(rnx_num(line, 100, 5), 0.0);   // beyond it
    EXPECT_EQ(rnx_num(line, 3, 3), 12.0);    // a field cut inside a number
}

// The epoch reader gives what str2time gives for the same columns, for
// plain fields, fields it hands on (exponents, signs run together, junk),
// short lines and NUL bytes.
TEST(RinexTime, EqualsStr2timeOfTheColumns) {
    auto same = [](const std::string& line, size_t i, size_t n) {
        gnsstime a{123, 0.25}, b{123, 0.25};
        int sa = rnx_time(line, i, n, &a);
        int sb = str2time(line.c_str(), (int)i, (int)n, &b);
        return sa == sb && a.time == b.time && same_bits(a.sec, b.sec);
    };
    // 2020-06-25 00:00:30 is 1593043230 s after 1970 (day 18438).
    gnsstime t{};
    ASSERT_EQ(rnx_time("AS G01  2020 06 25 00 00 30.000000  2", 8, 26, &t), 0);
    EXPECT_EQ(t.time, 1593043230);
    EXPECT_EQ(t.sec, 0.0);
    ASSERT_EQ(rnx_time("> 20  6 25  0  0 29.9999999  0 12", 1, 28, &t), 0);
    EXPECT_EQ(t.time, 1593043229);
    EXPECT_NEAR(t.sec, 0.9999999, 1e-12);
    EXPECT_EQ(rnx_time("2020 06 25 00 00", 0, 26, &t), -1);  // five numbers
    EXPECT_EQ(rnx_time("AS", 8, 26, &t), -1);                // line shorter than the column
    const char* lines[] = {"2020 06 25 00 00 30.000000", " 2020  6 25  0  0  0.0000000",
                           "20 6 25 0 0 0", "99 12 31 23 59 59.5", "2020 06 25 00 00 3.0e1",
                           "2020-06-25 00 00 30", "2020 06 25 00 00 0x1E", "2020 06 25 00 00 .5",
                           "2020 06 25 00 00 30.", "+2020 +6 25 -0 0 -0.0", "2020\t6\t25 0 0 1",
                           "2020 06 25 00 00 30.000000000000000000001", "2020 06 25 00 00 nan",
                           "2020 06 25 00 00 30,5", "2020 06 25 00 00 - 1", "1e3 6 25 0 0 0"};
    for (const char* l : lines) {
        for (size_t i : {0, 1, 5}) {
            for (size_t n : {26, 28, 19, 300}) EXPECT_TRUE(same(l, i, n)) << l << " " << i << " " << n;
        }
    }
    std::string nul = "2020 06 25 00 00 30.0";
    nul[12] = '\0';
    EXPECT_TRUE(same(nul, 0, 26));
    EXPECT_TRUE(same(nul, 14, 26));
    // Random columns of digits, points, signs, exponents and blanks.
    std::mt19937 rng(777);
    const char alphabet[] = "01234567890123456789          ..-+eEx";
    for (int k = 0; k < 200000; k++) {
        std::string l;
        int m = (int)(rng() % 40);
        for (int i = 0; i < m; i++) l += alphabet[rng() % (sizeof(alphabet) - 1)];
        size_t i = rng() % 4, n = rng() % 32;
        ASSERT_TRUE(same(l, i, n)) << "'" << l << "' " << i << " " << n;
    }
}

TEST(RinexNum, IntegerConversionsAreClamped) {
    EXPECT_EQ(rnx_int(1e300, 0, 1023), 1023);
    EXPECT_EQ(rnx_int(-1e300, -5, 5), -5);
    EXPECT_EQ(rnx_int(NAN, -5, 5), 0);
    EXPECT_EQ(rnx_int(-2.9, -5, 5), -2);  // toward zero
    EXPECT_EQ(rnx_float(1e300), FLT_MAX);
    EXPECT_EQ(rnx_sysmask("-SYS=GE -x"), SYS_GPS | SYS_GAL);
    EXPECT_EQ(rnx_sysmask("-x"), SYS_ALL);
}

TEST(RinexHeader, Rinex2TypesConvertPerSystemAndVersion) {
    // C1 P1 L1 L2 P2 in the type correspondence of RINEX 2.11 and 2.12.
    struct {
        const char* ver;
        int sys;
        const char* expect[5];
    } cases[] = {
        {"2.11", 0, {"C1C", "C1W", "L1C", "L2W", "C2W"}},
        {"2.11", 1, {"C1C", "C1P", "L1C", "L2P", "C2P"}},
        {"2.11", 2, {"C1X", "   ", "L1X", "   ", "   "}},
        {"2.12", 0, {"   ", "C1W", "L1W", "L2W", "C2W"}},
        {"2.12", 1, {"   ", "C1P", "L1P", "L2P", "C2P"}},
        {"2.12", 2, {"C1X", "   ", "L1X", "   ", "   "}},  // E1 code and phase
    };
    for (const auto& c : cases) {
        std::string text = obs_version(c.ver) +
                           hl("     5    C1    P1    L1    L2    P2", "# / TYPES OF OBSERV") + eoh;
        header h = read_header(text);
        ASSERT_EQ(h.stat, 1);
        for (int i = 0; i < 5; i++) {
            EXPECT_STREQ(h.tobs.type[c.sys][i], c.expect[i]) << c.ver << " sys " << c.sys;
        }
        EXPECT_EQ(h.tobs.type[c.sys][5][0], '\0');
        EXPECT_EQ(h.tobs.type[6][0][0], '\0');  // no NavIC in RINEX 2
    }
}

TEST(RinexHeader, BeidouB1Of302ReadsAsBand2) {
    std::string types = hl("C    4 C1I L1I D1I S1I", "SYS / # / OBS TYPES");
    header h302 = read_header(obs_version("3.02") + types + eoh);
    header h303 = read_header(obs_version("3.03") + types + eoh);
    const char* b2[] = {"C2I", "L2I", "D2I", "S2I"};
    const char* b1[] = {"C1I", "L1I", "D1I", "S1I"};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(h302.tobs.type[5][i], b2[i]);
        EXPECT_STREQ(h303.tobs.type[5][i], b1[i]);
    }
}

// "SYS / PHASE SHIFT" is kept by type (the values are read as they stand):
// a reference signal without a value has 0, a line naming satellites and
// its continuation are not kept, a BeiDou 3.02 type goes by its band-2 name.
TEST(RinexHeader, PhaseShiftsKeptByType) {
    std::string text = obs_version("3.02") +
                       hl("G    4 C1C L1C C2X L2X", "SYS / # / OBS TYPES") +
                       hl("R    2 L1C L2P", "SYS / # / OBS TYPES") +
                       hl("C    2 C1I L1I", "SYS / # / OBS TYPES") +
                       hl("G L1C", "SYS / PHASE SHIFT") +
                       hl("G L2X -0.25000", "SYS / PHASE SHIFT") +
                       hl("R L2P  0.25000  02 R01 R02", "SYS / PHASE SHIFT") +
                       hl("R L1C +0.50000  11 R01 R02 R03 R04 R05 R06 R07 R08 R09 R10",
                          "SYS / PHASE SHIFT") +
                       hl("                   R11", "SYS / PHASE SHIFT") +
                       hl("C L1I  0.12500", "SYS / PHASE SHIFT") + eoh;
    header h = read_header(text);
    ASSERT_EQ(h.stat, 1);
    EXPECT_EQ(h.tobs.shift[0][1], 0.0);
    EXPECT_EQ(h.tobs.shift[0][3], -0.25);
    EXPECT_EQ(h.tobs.shift[0][2], 0.0);  // C2X: no phase
    EXPECT_EQ(h.tobs.shift[1][0], 0.0);
    EXPECT_EQ(h.tobs.shift[1][1], 0.0);
    EXPECT_STREQ(h.tobs.type[5][1], "L2I");
    EXPECT_EQ(h.tobs.shift[5][1], 0.125);
}

TEST(RinexHeader, TypeListsContinueOnlyOnLabelledLines) {
    // 15 GPS types on two lines, then a list that announces 15 but whose next
    // line is a marker name: the list ends with 13 and the name is decoded.
    std::string text = obs_version("3.04") +
                       hl("G   15 C1C L1C D1C S1C C1W L1W D1W S1W C2W L2W D2W S2W C5Q",
                          "SYS / # / OBS TYPES") +
                       hl("       L5Q S5Q", "SYS / # / OBS TYPES") +
                       hl("E   15 C1C L1C D1C S1C C5Q L5Q D5Q S5Q C7Q L7Q D7Q S7Q C8Q",
                          "SYS / # / OBS TYPES") +
                       hl("MYMARK", "MARKER NAME") + eoh;
    stainfo sta{};
    header h = read_header(text, nullptr, &sta);
    ASSERT_EQ(h.stat, 1);
    EXPECT_STREQ(h.tobs.type[0][13], "L5Q");
    EXPECT_STREQ(h.tobs.type[0][14], "S5Q");
    EXPECT_EQ(h.tobs.type[0][15][0], '\0');
    EXPECT_STREQ(h.tobs.type[2][12], "C8Q");
    EXPECT_EQ(h.tobs.type[2][13][0], '\0');
    EXPECT_STREQ(sta.name, "MYMARK");

    // A list cut short by END OF HEADER still ends the header.
    header h2 = read_header(obs_version("3.04") +
                            hl("G   15 C1C L1C D1C S1C C1W L1W D1W S1W C2W L2W D2W S2W C5Q",
                               "SYS / # / OBS TYPES") +
                            eoh);
    EXPECT_EQ(h2.stat, 1);
    EXPECT_STREQ(h2.tobs.type[0][12], "C5Q");
}

TEST(RinexHeader, MoreThan63TypesAreCut) {
    // 70 types: 63 kept, the list ended, the line after the list decoded.
    std::string text = obs_version("3.04");
    std::string line = "G   70";
    for (int i = 0; i < 70; i++) {
        if (i > 0 && i % 13 == 0) {
            text += hl(line, "SYS / # / OBS TYPES");
            line = "      ";
        }
        char t[8];
        snprintf(t, sizeof(t), " C%c%c", "125"[i % 3], 'A' + i / 3);
        line += t;
    }
    text += hl(line, "SYS / # / OBS TYPES") + hl("AFTER", "MARKER NAME") + eoh;
    stainfo sta{};
    header h = read_header(text, nullptr, &sta);
    ASSERT_EQ(h.stat, 1);
    EXPECT_STREQ(h.tobs.type[0][62], "C5U");  // type 63: i = 62
    EXPECT_EQ(h.tobs.type[0][63][0], '\0');
    EXPECT_STREQ(sta.name, "AFTER");
}

TEST(RinexHeader, TimeSystemAndStation) {
    struct {
        char sys;
        const char* first;
        int tsys;
    } cases[] = {{'M', "GLO", 1}, {'M', "GAL", 3}, {'R', "   ", 1},
                 {'M', "BDT", 5}, {'C', "   ", 5}, {'M', "GPS", 0},
                 // the names the clock and SP3 readers know too (were left at
                 // the version line's system: a TAI file 19 s off)
                 {'M', "TAI", 7}, {'M', "UTC", 1}, {'G', "BDS", 5}, {'M', "QZS", 4},
                 {'M', "IRN", 6}, {'C', "XYZ", 5}};
    for (const auto& c : cases) {
        std::string first = "  2020     6    25     0     0    0.0000000     ";
        first += c.first;
        header h = read_header(obs_version("3.04", c.sys) + hl(first, "TIME OF FIRST OBS") + eoh);
        EXPECT_EQ(h.tsys, c.tsys) << c.sys << " " << c.first;
    }
    auto nav = std::make_unique<navset>();
    stainfo sta{};
    std::string text =
        obs_version("3.04") + hl("ESBC00DNK", "MARKER NAME") +
        hl("3047937             SEPT POLARX5        5.2.0", "REC # / TYPE / VERS") +
        hl("CR5200327016        ASH701945E_M    SCIS", "ANT # / TYPE") +
        hl("        0.2160        0.0100       -0.0200", "ANTENNA: DELTA H/E/N") +
        hl("  3582105.2910   532589.7313  5232754.8054", "APPROX POSITION XYZ") +
        hl("  4 R01  1 R02 -4 R28  2 R03  7", "GLONASS SLOT / FRQ #") +
        hl("    18    18  1929     7", "LEAP SECONDS") + eoh;
    header h = read_header(text, nav.get(), &sta);
    ASSERT_EQ(h.stat, 1);
    EXPECT_STREQ(sta.rectype, "SEPT POLARX5");
    EXPECT_STREQ(sta.recver, "5.2.0");
    EXPECT_STREQ(sta.antdes, "ASH701945E_M    SCIS");
    EXPECT_DOUBLE_EQ(sta.del[2], 0.216);  // height is up
    EXPECT_DOUBLE_EQ(sta.del[0], 0.01);
    EXPECT_DOUBLE_EQ(sta.del[1], -0.02);
    EXPECT_DOUBLE_EQ(sta.pos[2], 5232754.8054);
    EXPECT_EQ(nav->glo_fcn[0], 9);
    EXPECT_EQ(nav->glo_fcn[1], 4);
    EXPECT_EQ(nav->glo_fcn[2], 0);  // channel 7 is ignored
    EXPECT_EQ(nav->utc_gps[4], 18.0);
    EXPECT_EQ(nav->utc_gps[5], 1929.0);
    EXPECT_EQ(nav->utc_gps[6], 7.0);
}

// Each bias belongs to the signal named before it: a line that lists
// fewer signals, or another order, keeps every value with its signal.
TEST(RinexHeader, GlonassCodePhaseBiasesGoToTheirSignals) {
    struct {
        const char* line;
        double bias[4];  // C1C C1P C2C C2P
    } cases[] = {
        {" C1C  -71.940 C1P  -71.940 C2C  -71.940 C2P  -71.940", {-71.94, -71.94, -71.94, -71.94}},
        {" C1C    1.250 C2C   -2.500 C2P    3.750", {1.25, 0.0, -2.5, 3.75}},
        {" C2P    4.000 C1C   -1.000", {-1.0, 0.0, 0.0, 4.0}},
        {" C1C    0.500 C2C    0.250", {0.5, 0.0, 0.25, 0.0}},
        {"", {0.0, 0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        stainfo sta{};
        header h = read_header(obs_version("3.04") + hl(c.line, "GLONASS COD/PHS/BIS") + eoh,
                               nullptr, &sta);
        ASSERT_EQ(h.stat, 1) << c.line;
        for (int k = 0; k < 4; k++) {
            EXPECT_DOUBLE_EQ(sta.glo_cp_bias[k], c.bias[k]) << c.line << " " << k;
        }
    }
}

TEST(RinexHeader, GlonassTimeOffsetSignByVersion) {
    // Files before 3.03 carry tau_c in the GLUT line, later ones -tau_c.
    auto hdr = [](const char* ver) {
        char s[61];
        snprintf(s, sizeof(s), "%9s%11s%-20s%c", ver, "", "N: GNSS NAV DATA", 'M');
        return hl(s, "RINEX VERSION / TYPE") +
               hl("GLUT  0.1234567890D-08 0.000000000D+00      0    0", "TIME SYSTEM CORR") +
               hl("GPUT -0.9313225746D-09-1.065814104D-14 233472 2111", "TIME SYSTEM CORR") +
               hl("GPSA   0.1211D-07  0.2235D-07 -0.5960D-07 -0.1192D-06", "IONOSPHERIC CORR") +
               eoh;
    };
    auto nav = std::make_unique<navset>();
    ASSERT_EQ(read_header(hdr("3.02"), nav.get()).stat, 1);
    EXPECT_DOUBLE_EQ(nav->utc_glo[0], 1.23456789e-9);
    ASSERT_EQ(read_header(hdr("3.04"), nav.get()).stat, 1);
    EXPECT_DOUBLE_EQ(nav->utc_glo[0], -1.23456789e-9);
    EXPECT_DOUBLE_EQ(nav->utc_gps[0], -0.9313225746e-9);
    EXPECT_DOUBLE_EQ(nav->utc_gps[1], -1.065814104e-14);
    EXPECT_EQ(nav->utc_gps[2], 233472.0);
    EXPECT_EQ(nav->utc_gps[3], 2111.0);
    EXPECT_DOUBLE_EQ(nav->ion_gps[3], -0.1192e-6);
}

TEST(RinexHeader, BeidouLeapSecondsGoToTheBeidouRow) {
    // The time system at columns 25-27 names the scale the leap seconds count
    // in: BeiDou time is 14 s after GPS, so 2020's UTC offset is 4 s there.
    auto hdr = [](const char* type, const char* leap) {
        char s[61];
        snprintf(s, sizeof(s), "%9s%11s%-20s%s", "3.04", "", type, "C: BEIDOU");
        return hl(s, "RINEX VERSION / TYPE") + hl(leap, "LEAP SECONDS") + eoh;
    };
    for (const char* type : {"N: GNSS NAV DATA", "OBSERVATION DATA"}) {
        auto nav = std::make_unique<navset>();
        ASSERT_EQ(read_header(hdr(type, "     4     4  2185     7BDS"), nav.get()).stat, 1);
        EXPECT_EQ(nav->utc_bds[4], 4.0) << type;
        EXPECT_EQ(nav->utc_bds[7], 4.0) << type;
        EXPECT_EQ(nav->utc_bds[5], 2185.0) << type;
        EXPECT_EQ(nav->utc_bds[6], 7.0) << type;
        EXPECT_EQ(nav->utc_gps[4], 0.0) << type;  // GPS's are not known
        ASSERT_EQ(read_header(hdr(type, "    18    18  2185     7GPS"), nav.get()).stat, 1);
        EXPECT_EQ(nav->utc_gps[4], 18.0) << type;
        EXPECT_EQ(nav->utc_bds[4], 4.0) << type;
    }
}

TEST(RinexHeader, ShortLeapSecondLineKeepsTheChangeReadBefore) {
    // The navigation files of one day given together (a GPS file with the
    // full line, a Galileo file with the current value only) fill one row:
    // the short line gives no future value or date, so those of the other
    // file stay; a different current value starts the row anew.
    auto hdr = [](const char* sys, const char* leap) {
        char s[61];
        snprintf(s, sizeof(s), "%9s%11s%-20s%s", "3.04", "", "N: GNSS NAV DATA", sys);
        return hl(s, "RINEX VERSION / TYPE") + hl(leap, "LEAP SECONDS") + eoh;
    };
    struct step {
        const char* sys;
        const char* leap;
        double want[4];  // current, week, day, future
    };
    const step steps[] = {
        {"G: GPS", "    18    18  2185     7", {18, 2185, 7, 18}},
        {"E: Galileo", "    18", {18, 2185, 7, 18}},
        {"G: GPS", "    19", {19, 0, 0, 0}},
        {"G: GPS", "    19    20  2400     7", {19, 2400, 7, 20}},
        {"G: GPS", "    19     0     0     0", {19, 0, 0, 0}},
    };
    auto nav = std::make_unique<navset>();
    for (const step& st : steps) {
        ASSERT_EQ(read_header(hdr(st.sys, st.leap), nav.get()).stat, 1);
        for (int k = 0; k < 4; k++) EXPECT_EQ(nav->utc_gps[4 + k], st.want[k]) << st.leap;
    }
}

TEST(RinexHeader, ClockFilesOf304HaveShiftedColumns) {
    std::string s(60, ' ');
    s.replace(0, 9, "     3.04");
    s[21] = 'C';
    s[42] = 'E';
    header h = read_header(hl(s, "RINEX VERSION / TYPE") + eoh, nullptr, nullptr, 1);
    EXPECT_EQ(h.type, 'C');
    EXPECT_EQ(h.sys, SYS_GAL);
    header o = read_header(obs_version("3.04", 'E'), nullptr, nullptr, 0);
    EXPECT_EQ(o.type, 'O');
    EXPECT_EQ(o.sys, SYS_GAL);
}

TEST(RinexHeader, EndingAndLimits) {
    // A short line cannot end the header; a missing END OF HEADER gives 0.
    std::string shortend = "                   END OF HEADER\n";
    EXPECT_EQ(read_header(obs_version("3.04") + shortend).stat, 0);
    EXPECT_EQ(read_header(obs_version("3.04") + shortend + eoh).stat, 1);
    // 1024 labelled lines without any type: given up before the end.
    std::string junk;
    for (int i = 0; i < 1100; i++) junk += hl("x", "SOME LABEL");
    EXPECT_EQ(read_header(junk + eoh).stat, 0);
    // Lines of any length: a 3000-character comment and a long label line.
    std::string longline(3000, 'c');
    header h = read_header(obs_version("3.04") + longline + "COMMENT\n" +
                           hl("LONGMARK", "MARKER NAME" + std::string(2000, ' ')) + eoh);
    EXPECT_EQ(h.stat, 1);
}

// A compact (Hatanaka) file has a plain header after its own two lines: read
// on, its first epoch's values were taken as observations (pseudoranges of
// 600,000 km). Its header is refused; the same header without the compact
// lines is read.
TEST(RinexHeader, CompactFileRefused) {
    std::string plain = obs_version("3.04") + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + eoh;
    std::string compact = hl("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
                          hl("RNX2CRX ver.4.0.7                       28-Dec-21 01:01",
                             "CRINEX PROG / DATE");
    EXPECT_EQ(read_header(plain).stat, 1);
    EXPECT_EQ(read_header(compact + plain).stat, 0);
    EXPECT_TRUE(rnx_compactline(compact.c_str()));
    EXPECT_FALSE(rnx_compactline(plain.c_str()));
}
