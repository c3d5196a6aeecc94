// RINEX observation writer: comments, header lines, observation fields,
// epochs and time marks, write failures, column conformance, and round trips
// of real observation files through our reader.
#include "rinex/rinex_obs_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rinex/convopt.h"
#include "core/platform.h"
#include "core/records.h"
#include "rinex/rinex_file.h"
#include "rnxcolumns.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "testutil.h"
#include "core/timesys.h"

namespace {

using rnxcheck::hline;
using rnxcheck::lines_of;
using rnxcheck::with_label;
using rnxcheck::written;

void settypes(convopt* opt, int isys, const std::vector<std::string>& types) {
    opt->nobs[isys] = static_cast<int>(types.size());
    for (size_t i = 0; i < types.size(); i++) copystr(opt->tobs[isys][i], types[i].c_str());
}

gnsstime ep2t(double y, double m, double d, double h, double mi, double s) {
    const double ep[6] = {y, m, d, h, mi, s};
    return epoch2time(ep);
}

obsrec gpsobs(int prn, gnsstime t) {
    obsrec o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(satno(SYS_GPS, prn));
    o.code[0] = CODE_L1C;
    o.pr[0] = 20000000.1234;
    o.cp[0] = 105000000.5678;
    o.dop[0] = -1234.5f;
    o.snr[0] = 45250;
    return o;
}

}  // namespace

// ---- comments ----------------------------------------------------------------

TEST(RnxComment, SlotsFilledAndSplit) {
    convopt opt;
    init_convopt(&opt);
    std::string t61(60, 'a');
    t61 += 'b';
    EXPECT_EQ(rnxcomment(&opt, "%s", t61.c_str()), 1);
    EXPECT_EQ(std::string(opt.comment[0]), std::string(60, 'a'));
    EXPECT_EQ(std::string(opt.comment[1]), "  b");

    // An empty text stores nothing; user text with a percent sign is kept.
    EXPECT_EQ(rnxcomment(&opt, "%s", ""), 1);
    EXPECT_EQ(opt.comment[2][0], '\0');
    EXPECT_EQ(rnxcomment(&opt, "%s", "50%d done"), 1);
    EXPECT_STREQ(opt.comment[2], "50%d done");

    // 255 characters at most: 60 + 58 + 58 + 58 + 21.
    std::string big(300, 'x');
    EXPECT_EQ(rnxcomment(&opt, "%s", big.c_str()), 1);
    EXPECT_EQ(strlen(opt.comment[3]), 60u);
    EXPECT_EQ(strlen(opt.comment[7]), 2u + 21u);
    EXPECT_EQ(opt.comment[8][0], '\0');

    // Slots run out: the text does not fit after slot 98, and a full table
    // takes nothing.
    for (int i = 8; i < 99; i++) copystr(opt.comment[i], "x");
    EXPECT_EQ(rnxcomment(&opt, "%s", t61.c_str()), 0);
    EXPECT_EQ(std::string(opt.comment[99]), std::string(60, 'a'));
    EXPECT_EQ(rnxcomment(&opt, "%s", "more"), 0);
}

TEST(RnxHeader, UserTextNeverSplitsOrShiftsALine) {
    convopt opt;
    init_convopt(&opt);
    ASSERT_EQ(rnxcomment(&opt, "%s", "line one\nEND OF HEADER\ttab"), 1);
    copystr(opt.marker, "MARK\r\nX");
    copystr(opt.observer, std::string(31, 'o').c_str());
    settypes(&opt, 0, {"C1C"});
    std::string h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nullptr); });
    EXPECT_EQ(rnxcheck::check_text(h), "");
    auto c = with_label(h, "COMMENT");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], hline("line one END OF HEADER tab", "COMMENT"));
    EXPECT_EQ(with_label(h, "MARKER NAME")[0], hline("MARK  X", "MARKER NAME"));
    EXPECT_EQ(with_label(h, "OBSERVER / AGENCY")[0],
              hline(std::string(20, 'o'), "OBSERVER / AGENCY"));
    EXPECT_EQ(with_label(h, "END OF HEADER").size(), 1u);
}

// ---- header ------------------------------------------------------------------

TEST(RnxHeader, Version3Lines) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 302;
    copystr(opt.anttype, "  ABCDEFGHIJKLMNOPQ  XYZ");
    copystr(opt.antno, "1234");
    opt.apppos[0] = 1e8;
    opt.apppos[1] = -2.5;
    opt.apppos[2] = NAN;
    opt.tstart = timeadd(ep2t(2020, 6, 25, 23, 59, 59), 0.99999999);
    opt.tend = ep2t(2020, 6, 26, 0, 0, 30.5);
    std::vector<std::string> g = {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "D2W",
                                  "S2W", "C5Q", "L5Q", "D5Q", "S5Q", "C1W"};
    settypes(&opt, 0, g);
    g.push_back("S1W");
    settypes(&opt, 1, {"C1C", "L1C"});
    settypes(&opt, 5, {"C2I", "L2I", "L5P"});
    settypes(&opt, 2, g);  // 14 Galileo-row types
    opt.shift[5][2] = -0.25;

    auto nav = std::make_unique<navset>();
    // Slots 1-9: ephemeris channel wins over the table for slot 3.
    for (int prn = 1; prn <= 9; prn++) nav->glo_fcn[prn - 1] = prn - 7 + 8;
    gephrec ge{};
    ge.sat = satno(SYS_GLO, 3);
    ge.frq = 5;
    nav->geph.push_back(ge);

    std::string h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nav.get()); });
    EXPECT_EQ(rnxcheck::check_text(h), "");

    EXPECT_EQ(lines_of(h)[0], hline("     3.02           OBSERVATION DATA    M: Mixed",
                                    "RINEX VERSION / TYPE"));
    EXPECT_EQ(with_label(h, "ANT # / TYPE")[0],
              hline(std::string("1234") + std::string(16, ' ') + "ABCDEFGHIJKLMNO XYZ ",
                    "ANT # / TYPE"));
    EXPECT_EQ(with_label(h, "APPROX POSITION XYZ")[0],
              hline("        0.0000       -2.5000        0.0000", "APPROX POSITION XYZ"));
    // No rounding up to 60 seconds: the next day begins.
    EXPECT_EQ(with_label(h, "TIME OF FIRST OBS")[0],
              hline("  2020    06    26    00    00   00.0000000     GPS", "TIME OF FIRST OBS"));
    EXPECT_EQ(with_label(h, "TIME OF LAST OBS")[0],
              hline("  2020    06    26    00    00   30.5000000     GPS", "TIME OF LAST OBS"));

    auto types = with_label(h, "SYS / # / OBS TYPES");
    ASSERT_EQ(types.size(), 5u);  // G one line, R one, E two, C one
    EXPECT_EQ(types[0], hline("G   13 C1C L1C D1C S1C C2W L2W D2W S2W C5Q L5Q D5Q S5Q C1W",
                              "SYS / # / OBS TYPES"));
    EXPECT_EQ(types[3], hline("       S1W", "SYS / # / OBS TYPES"));
    // BeiDou at 3.02: band digit 2 written as 1.
    EXPECT_EQ(types[4], hline("C    3 C1I L1I L5P", "SYS / # / OBS TYPES"));

    auto ps = with_label(h, "SYS / PHASE SHIFT");
    // Reference signals without a value (G L1C, R L1C, C L2I listed as L1I);
    // 1C is no Galileo reference.
    std::vector<std::string> want = {
        hline("G L1C", "SYS / PHASE SHIFT"),          hline("G L2W  0.00000", "SYS / PHASE SHIFT"),
        hline("G L5Q  0.00000", "SYS / PHASE SHIFT"), hline("R L1C", "SYS / PHASE SHIFT"),
        hline("E L1C  0.00000", "SYS / PHASE SHIFT"), hline("E L2W  0.00000", "SYS / PHASE SHIFT"),
        hline("E L5Q  0.00000", "SYS / PHASE SHIFT"), hline("C L1I", "SYS / PHASE SHIFT"),
        hline("C L5P -0.25000", "SYS / PHASE SHIFT")};
    EXPECT_EQ(ps, want);

    auto fcn = with_label(h, "GLONASS SLOT / FRQ #");
    ASSERT_EQ(fcn.size(), 2u);
    EXPECT_EQ(fcn[0], hline("  9 R01 -6 R02 -5 R03  5 R04 -3 R05 -2 R06 -1 R07  0 R08  1",
                            "GLONASS SLOT / FRQ #"));
    EXPECT_EQ(fcn[1], hline("    R09  2", "GLONASS SLOT / FRQ #"));
    EXPECT_EQ(with_label(h, "GLONASS COD/PHS/BIS")[0],
              hline(" C1C    0.000 C1P    0.000 C2C    0.000 C2P    0.000",
                    "GLONASS COD/PHS/BIS"));

    // At 3.03 BeiDou L2I keeps its name and is the reference signal.
    opt.rnxver = 303;
    h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nav.get()); });
    ps = with_label(h, "SYS / PHASE SHIFT");
    EXPECT_EQ(ps[7], hline("C L2I", "SYS / PHASE SHIFT"));
}

// A position or delta component below 1e8 m that rounds to 1e8 at four
// decimals would print as "-100000000.0000", 15 characters, and push the
// next fields one column to the right: it is written as 0 like 1e8 itself.
// The interval likewise at 1e6 s and three decimals.
TEST(RnxHeader, NumbersRoundingToTheirLimitWrittenAsZero) {
    convopt opt;
    init_convopt(&opt);
    opt.apppos[0] = -99999999.99996;
    opt.apppos[1] = 99999999.99996;
    opt.apppos[2] = -99999999.9999;
    opt.antdel[0] = 1.5;
    opt.antdel[1] = 2.0;
    opt.antdel[2] = -99999999.99999;
    opt.tint = 999999.9996;
    std::string h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nullptr); });
    EXPECT_EQ(rnxcheck::check_text(h), "");
    EXPECT_EQ(with_label(h, "APPROX POSITION XYZ")[0],
              hline("        0.0000        0.0000-99999999.9999", "APPROX POSITION XYZ"));
    EXPECT_EQ(with_label(h, "ANTENNA: DELTA H/E/N")[0],
              hline("        1.5000        2.0000        0.0000", "ANTENNA: DELTA H/E/N"));
    EXPECT_EQ(with_label(h, "INTERVAL")[0], hline("     0.000", "INTERVAL"));
    opt.tint = 999999.9994;
    h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nullptr); });
    EXPECT_EQ(with_label(h, "INTERVAL")[0], hline("999999.999", "INTERVAL"));
}

// The four GLONASS code-phase biases stand in fields of 8 columns at columns
// 6, 19, 32 and 45. A bias of -1000 m or less (or one rounding to 10000 m)
// took 9 and moved the fields after it, so a reader took "-9999.99" for C1C
// and garbage for the rest: such a bias is written as 0, the others as they
// are.
TEST(RnxHeader, GlonassBiasesKeepTheirColumns) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 304;
    opt.navsys = SYS_GPS | SYS_GLO;
    settypes(&opt, 1, {"C1C", "L1C"});
    struct {
        double b[4];
        const char* line;
    } cases[] = {
        {{-9999.99, 9999.999, -999.999, -71.94},
         " C1C    0.000 C1P 9999.999 C2C -999.999 C2P  -71.940"},
        {{-1000.0, 9999.9996, -999.9994, 0.0},
         " C1C    0.000 C1P    0.000 C2C -999.999 C2P    0.000"},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; i++) opt.glo_cp_bias[i] = c.b[i];
        std::string h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nullptr); });
        EXPECT_EQ(rnxcheck::check_text(h), "");
        std::string l = with_label(h, "GLONASS COD/PHS/BIS")[0];
        EXPECT_EQ(l, hline(c.line, "GLONASS COD/PHS/BIS"));
        // each value read back from its own columns
        for (int i = 0; i < 4; i++) {
            double want = std::fabs(c.b[i]) >= 1e4 || c.b[i] <= -999.9995 ||
                                  c.b[i] >= 9999.9995
                              ? 0.0
                              : c.b[i];
            EXPECT_NEAR(strtod(l.substr(5 + 13 * i, 8).c_str(), nullptr), want, 5e-4) << i;
        }
    }
}

// "GLONASS SLOT / FRQ #" entries are 7 columns, " R%02d %2d". A channel
// byte of a corrupt ephemeris block (247, -8 + 255) took 3 and moved every
// later entry: a channel outside -7..13, of an ephemeris or of the channel
// table, is no channel; the table's then serves, or the slot is left out.
TEST(RnxHeader, GlonassSlotsTakeOnlyChannels) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 304;
    opt.navsys = SYS_GLO;
    settypes(&opt, 1, {"C1C", "L1C"});
    auto nav = std::make_unique<navset>();
    auto eph = [&](int prn, int frq) {
        gephrec g{};
        g.sat = satno(SYS_GLO, prn);
        g.frq = frq;
        nav->geph.push_back(g);
    };
    eph(1, 247);             // table: channel 1
    nav->glo_fcn[0] = 1 + 8;
    eph(2, -120);            // no table entry: left out
    eph(3, 13);              // the highest channel
    eph(4, -7);              // the lowest
    nav->glo_fcn[4] = 255 + 8;  // table only, no channel
    nav->glo_fcn[5] = -4 + 8;   // table only
    std::string h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nav.get()); });
    EXPECT_EQ(rnxcheck::check_text(h), "");
    auto fcn = with_label(h, "GLONASS SLOT / FRQ #");
    ASSERT_EQ(fcn.size(), 1u);
    EXPECT_EQ(fcn[0], hline("  4 R01  1 R03 13 R04 -7 R06 -4", "GLONASS SLOT / FRQ #"));
}

TEST(RnxHeader, Version2Lines) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 211;
    opt.navsys = SYS_GPS;
    opt.tint = 30;
    settypes(&opt, 0, {"C1", "P1", "L1", "D1", "S1", "C2", "P2", "L2", "D2", "S2"});
    std::string h = written([&](FILE* fp) { return outrnxobsh(fp, &opt, nullptr); });
    EXPECT_EQ(rnxcheck::check_text(h), "");
    EXPECT_EQ(lines_of(h)[0], hline("     2.11           OBSERVATION DATA    G: GPS",
                                    "RINEX VERSION / TYPE"));
    EXPECT_TRUE(with_label(h, "MARKER TYPE").empty());
    EXPECT_EQ(with_label(h, "WAVELENGTH FACT L1/2")[0],
              hline("     1     1", "WAVELENGTH FACT L1/2"));
    auto t = with_label(h, "# / TYPES OF OBSERV");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], hline("    10    C1    P1    L1    D1    S1    C2    P2    L2    D2",
                          "# / TYPES OF OBSERV"));
    EXPECT_EQ(t[1], hline("          S2", "# / TYPES OF OBSERV"));
    EXPECT_EQ(with_label(h, "INTERVAL")[0], hline("    30.000", "INTERVAL"));
    EXPECT_TRUE(with_label(h, "SYS / PHASE SHIFT").empty());
}

// ---- fields, epochs, time marks ------------------------------------------------

TEST(RnxObsField, ValueLossOfLockAndStdDigits) {
    struct {
        int lli, std;
        double v;
        const char* want;
    } cases[] = {
        {0x41, 12, 123.4567, "       123.45719"},  // high bits dropped, std capped at 9
        {0, 0, 0.0, "                "},
        {-1, 3, -0.0004, "        -0.000 3"},
        {2, 0, 1234567890.1234, " 234567890.1232 "},  // modulo 1e9
        {0, 0, 999999999.9996, "1000000000.000  "},
        {0, 0, -999999999.9996, "        -0.000  "},  // would not fit: modulo once more
        {0, 0, 0.0005, "         0.001  "},
        {0, 0, 2.0625, "         2.062  "},  // exact binary tie: rounds to even like printf
    };
    for (const auto& c : cases) {
        std::string f = written([&](FILE* fp) { return outrnxobsf(fp, c.lli, c.std, c.v); });
        EXPECT_EQ(f, c.want) << c.v;
    }
}

// The hand-made value field agrees with the C library's "%14.3f" of the value
// modulo 1e9 over the whole range of magnitudes, ties included.
TEST(RnxObsField, AgreesWithPrintf) {
    testutil::xorshift next{88172645463325252ULL};
    std::vector<double> vals;
    std::string want;
    for (int i = 0; i < 200000; i++) {
        double mant = static_cast<double>(next() % 1000000000000ULL) / 1e3;
        double v = std::ldexp(mant, static_cast<int>(next() % 40) - 30);
        if (i % 4 == 0) v = std::floor(v * 2000.0) / 2000.0;  // many exact halves
        if (next() & 1) v = -v;
        if (v == 0.0) continue;
        char f[64];
        snprintf(f, sizeof(f), "%14.3f", std::fmod(v, 1e9));
        if (strlen(f) != 14) continue;  // -1e9 after rounding: checked above
        vals.push_back(v);
        want += std::string(f) + "  ";
    }
    std::string got = written([&](FILE* fp) {
        for (double v : vals) outrnxobsf(fp, 0, 0, v);
        return 1;
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < vals.size(); i++) {
        ASSERT_EQ(got.substr(16 * i, 16), want.substr(16 * i, 16)) << std::to_string(vals[i]);
    }
}

// The edges of the hand-made field agree with printf too: a few ulps either
// side of the powers of ten (where a digit or a group of three is added), of
// values half a thousandth away from them, of 1e9 and of the largest values
// below it; exact ties (odd multiples of 1/16) of every size; and values of
// random bit patterns (not-a-number, infinities and subnormals among them).
TEST(RnxObsField, EdgeValuesAgreeWithPrintf) {
    std::vector<double> vals;
    auto around = [&vals](double x) {
        for (int u = 0; u < 40; u++) x = std::nextafter(x, -INFINITY);
        for (int u = 0; u < 80; u++) {
            vals.push_back(x);
            vals.push_back(-x);
            x = std::nextafter(x, INFINITY);
        }
    };
    for (int k = -3; k <= 9; k++) {
        const double b = std::pow(10.0, k);
        for (double x : {b, b - 0.0005, b + 0.0005, b - 0.001}) around(x);
    }
    for (double x : {999999999.9995, 999999999.9994999, 999999999.999, 123456.7895}) around(x);
    testutil::xorshift next{0x9E3779B97F4A7C15ULL};
    for (int i = 0; i < 20000; i++) {
        const uint64_t odd = (next() % (1ULL << (4 + i % 31))) | 1;  // up to 2^34 / 16 = 1.07e9
        vals.push_back(static_cast<double>(odd) / 16.0);
        vals.push_back(-static_cast<double>(odd) / 16.0);
        const uint64_t b = next();
        double x;
        memcpy(&x, &b, sizeof(x));
        vals.push_back(x);
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {nan, -nan, inf, -inf, 5e-324, -5e-324, 1e300, -1e300}) vals.push_back(x);
    std::vector<double> used;
    std::string want;
    for (double v : vals) {
        char f[64] = "                ";
        if (v != 0.0) {
            snprintf(f, sizeof(f), "%14.3f  ", std::fabs(v) < 1e9 ? v : std::fmod(v, 1e9));
        }
        if (strlen(f) != 16) continue;  // -1e9 after rounding: checked above
        used.push_back(v);
        want += f;
    }
    std::string got = written([&](FILE* fp) {
        for (double v : used) outrnxobsf(fp, 0, 0, v);
        return 1;
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < used.size(); i++) {
        char num[40];
        snprintf(num, sizeof(num), "%.17g", used[i]);
        ASSERT_EQ(got.substr(16 * i, 16), want.substr(16 * i, 16)) << num;
    }
}

TEST(RnxObsEpoch, Version3RecordLayout) {
    convopt opt;
    init_convopt(&opt);
    settypes(&opt, 0, {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "X1C"});
    opt.shift[0][1] = 0.25;
    gnsstime t = timeadd(ep2t(2021, 4, 28, 19, 59, 59), 0.99999996);
    obsrec o[2] = {gpsobs(1, t), gpsobs(2, t)};
    o[0].lli[0] = 0x41;
    o[0].cpstd[0] = 12;
    o[0].prstd[0] = 3;
    o[1].pr[0] = 0.0;  // zero pseudorange with its std index
    o[1].prstd[0] = 3;
    o[1].code[1] = CODE_L2W;
    o[1].cp[1] = 81000000.25;
    o[1].code[4] = CODE_L2W;  // a second slot of the code is never used
    o[1].cp[4] = 1.0;
    int st = 0;
    std::string s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, o, 2, 0); }, &st);
    EXPECT_EQ(st, 1);
    auto l = lines_of(s);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "> 2021 04 28 20 00 00.0000000  0  2" + std::string(21, ' '));
    std::string blank16(16, ' ');
    EXPECT_EQ(l[1], std::string("G01") + "  20000000.123 3" + " 105000000.81819" +
                        "     -1234.500  " + "        45.250  " + blank16 + blank16 + blank16);
    EXPECT_EQ(l[2], std::string("G02") + "               3" + " 105000000.818  " +
                        "     -1234.500  " + "        45.250  " + blank16 +
                        "  81000000.250  " + blank16);

    // The same code masked: blanks.
    opt.mask[0][CODE_L1C - 1] = '0';
    s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, o, 1, 0); });
    EXPECT_EQ(lines_of(s)[1], "G01" + std::string(16 * 7, ' '));
}

// The epoch line agrees with the C library's formatting of the date and the
// seconds (7 decimals) at both versions: seconds just below, on and just
// above the rounding ties of the seventh decimal, whole seconds and the
// carry of 59.99999996 s into the next minute, year and day changes.
TEST(RnxObsEpoch, EpochLineAgreesWithPrintf) {
    convopt opt;
    init_convopt(&opt);
    settypes(&opt, 0, {"C1C"});
    testutil::xorshift next{0x9E3779B97F4A7C15ULL};
    std::vector<gnsstime> times;
    const gnsstime t0 = ep2t(1999, 12, 31, 23, 59, 0);
    for (double s : {0.0, 59.0, 59.99999996, 59.99999994, 59.99999995, 0.00000005, 0.00000015,
                     12.34567885, 12.34567895, 30.5, 59.5}) {
        times.push_back(timeadd(t0, s));
    }
    for (int i = 0; i < 20000; i++) {
        gnsstime t = t0;
        t.time += static_cast<int64_t>(next() % (86400ULL * 366 * 40));
        uint64_t k = next() % 10000000ULL;
        switch (i % 4) {
            case 0: t.sec = (static_cast<double>(k) + 0.5) / 1e7; break;  // near a tie
            case 1: t.sec = static_cast<double>(k) / 1e7; break;
            case 2: t.sec = std::ldexp(static_cast<double>(next() >> 11), -53); break;
            default: t.sec = 0.0; break;
        }
        times.push_back(t);
    }
    for (int ver : {304, 211}) {
        opt.rnxver = ver;
        for (const gnsstime& t : times) {
            obsrec o = gpsobs(1, t);
            std::string s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, &o, 1, 0); });
            double ep[6];
            time2epoch_n(t, ep, 7);
            char want[128];
            if (ver >= 300) {
                snprintf(want, sizeof(want),
                         "> %04.0f %02.0f %02.0f %02.0f %02.0f %010.7f  %d%3d%21s", ep[0], ep[1],
                         ep[2], ep[3], ep[4], ep[5], 0, 1, "");
            } else {
                snprintf(want, sizeof(want), " %02d %02.0f %02.0f %02.0f %02.0f %010.7f  %d%3dG01",
                         static_cast<int>(ep[0]) % 100, ep[1], ep[2], ep[3], ep[4], ep[5], 0, 1);
            }
            ASSERT_EQ(lines_of(s)[0], want) << ver << " " << t.time << " + " << t.sec;
        }
    }
}

// Every SNR value is written as the C library writes "%14.3f" of it in
// dB-Hz (0: blanks).
TEST(RnxObsEpoch, SnrFieldsAgreeWithPrintf) {
    convopt opt;
    init_convopt(&opt);
    settypes(&opt, 0, {"S1C"});
    const gnsstime t = ep2t(2021, 4, 28, 19, 0, 0);
    std::vector<obsrec> o(MAXOBS, gpsobs(1, t));
    for (int v0 = 0; v0 <= 65535; v0 += MAXOBS) {
        int n = std::min(MAXOBS, 65536 - v0);
        for (int i = 0; i < n; i++) o[i].snr[0] = static_cast<uint16_t>(v0 + i);
        std::string s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, o.data(), n, 0); });
        auto l = lines_of(s);
        ASSERT_EQ(l.size(), static_cast<size_t>(n + 1));
        for (int i = 0; i < n; i++) {
            char want[32] = "              ";
            if (v0 + i) snprintf(want, sizeof(want), "%14.3f", (v0 + i) * SNR_UNIT);
            ASSERT_EQ(l[i + 1].substr(3, 14), want) << v0 + i;
        }
    }
}

TEST(RnxObsEpoch, Version2RecordLayout) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 211;
    settypes(&opt, 0, {"C1", "P1", "L1", "L2", "P2", "C2", "S1"});
    gnsstime t = ep2t(2018, 10, 4, 12, 0, 5);
    std::vector<obsrec> o;
    for (int prn = 1; prn <= 13; prn++) o.push_back(gpsobs(prn, t));
    o[0].code[1] = CODE_L1W;
    o[0].pr[1] = 20000001.5;
    o[0].code[2] = CODE_L2W;
    o[0].pr[2] = 20000002.5;
    o[0].cp[2] = 80000000.125;
    o[0].code[4] = CODE_L2X;
    o[0].pr[4] = 20000003.5;
    o[0].cp[4] = 80000001.125;
    std::string s = written([&](FILE* fp) {
        return outrnxobsb(fp, &opt, o.data(), static_cast<int>(o.size()), 0);
    });
    auto l = lines_of(s);
    ASSERT_EQ(l.size(), 2u + 13u * 2u);
    EXPECT_EQ(l[0], " 18 10 04 12 00 05.0000000  0 13G01G02G03G04G05G06G07G08G09G10G11G12");
    EXPECT_EQ(l[1], std::string(32, ' ') + "G13");
    EXPECT_EQ(l[2], std::string("  20000000.123  ") + "  20000001.500  " + " 105000000.568  " +
                        "  80000000.125  " + "  20000002.500  ");
    EXPECT_EQ(l[3], std::string("  20000003.500  ") + "        45.250  ");
    EXPECT_EQ(rnxcheck::check_text("     2.11           OBSERVATION DATA    G: GPS              "
                                   "RINEX VERSION / TYPE\n" +
                                       hline("     7    C1    P1    L1    L2    P2    C2    S1",
                                             "# / TYPES OF OBSERV") +
                                       "\n" + hline("", "END OF HEADER") + "\n" + s),
              "");
}

// From 2.12 the C/A, L1C and L2C signals have types of their own (CA, LA, CB,
// CC, LC, GLONASS CD, LD); L1, L2, C2 of GPS and GLONASS are the P-code
// signals and stay blank for a satellite that has none, instead of repeating
// the letter types' values.
TEST(RnxObsEpoch, Version212LetterCodesStayOutOfDigitTypes) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 212;
    settypes(&opt, 0, {"CA", "LA", "P1", "L1", "CC", "LC", "P2", "L2", "C2"});
    gnsstime t = ep2t(2018, 10, 4, 12, 0, 5);
    std::vector<obsrec> o = {gpsobs(1, t), gpsobs(2, t), gpsobs(3, t)};
    o[0].code[1] = CODE_L2X;  // C/A and L2C only
    o[0].pr[1] = 20000003.5;
    o[0].cp[1] = 80000001.125;
    o[1].code[1] = CODE_L1W;  // C/A and P code on both bands
    o[1].pr[1] = 20000001.5;
    o[1].cp[1] = 105000002.25;
    o[1].code[2] = CODE_L2W;
    o[1].pr[2] = 20000002.5;
    o[1].cp[2] = 80000000.375;
    o[2].sat = static_cast<uint8_t>(satno(SYS_GLO, 5));  // GLONASS C/A on both bands
    o[2].code[1] = CODE_L2C;
    o[2].pr[1] = 20000004.5;
    o[2].cp[1] = 80000002.625;
    std::string s = written([&](FILE* fp) {
        return outrnxobsb(fp, &opt, o.data(), static_cast<int>(o.size()), 0);
    });
    const std::string b16(16, ' ');
    auto l = lines_of(s);
    ASSERT_EQ(l.size(), 1u + 3u * 2u);
    EXPECT_EQ(l[0], " 18 10 04 12 00 05.0000000  0  3G01G02R05");
    EXPECT_EQ(l[1], "  20000000.123   105000000.568  " + b16 + b16 + "  20000003.500  ");
    EXPECT_EQ(l[2], "  80000001.125  " + b16 + b16 + b16);
    EXPECT_EQ(l[3], "  20000000.123   105000000.568    20000001.500   105000002.250  " + b16);
    EXPECT_EQ(l[4], b16 + "  20000002.500    80000000.375  " + b16);
    EXPECT_EQ(l[5], "  20000000.123   105000000.568  " + b16 + b16 + b16);
    EXPECT_EQ(l[6], b16 + b16 + b16 + b16);
}

// A RINEX 2 type of a band digit takes only the signals of systems that
// have that band in RINEX 2: GLONASS G3 and G2a (3I, 6A) stay out of the
// L5 and L6 that GPS L5 and Galileo E6 bring in.
TEST(RnxObsEpoch, Version2BandsOnlyOfTheirSystems) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 211;
    opt.freqtype = 0xff;
    settypes(&opt, 0, {"L1", "L3", "L5", "L6"});
    gnsstime t = ep2t(2020, 6, 25, 0, 0, 0);
    std::vector<obsrec> o = {gpsobs(1, t), gpsobs(2, t), gpsobs(3, t)};
    o[0].code[1] = CODE_L5Q;  // GPS L5
    o[0].cp[1] = 80000000.125;
    o[1].sat = static_cast<uint8_t>(satno(SYS_GLO, 5));
    o[1].code[1] = CODE_L3I;
    o[1].cp[1] = 80000001.125;
    o[1].code[2] = CODE_L6A;
    o[1].cp[2] = 80000002.125;
    o[2].sat = static_cast<uint8_t>(satno(SYS_GAL, 11));
    o[2].code[0] = CODE_L1X;
    o[2].code[1] = CODE_L6C;
    o[2].cp[1] = 80000003.125;
    std::string s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, o.data(), 3, 0); });
    const std::string b16(16, ' ');
    auto l = lines_of(s);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[1].substr(16), b16 + "  80000000.125  " + b16);
    EXPECT_EQ(l[2].substr(16), b16 + b16 + b16);
    EXPECT_EQ(l[3].substr(16), b16 + b16 + "  80000003.125  ");
}

// The letter types of 2.12 are those of the GPS, QZSS, SBAS and GLONASS
// signals: Galileo E1C (its type C1) and E1X were written again under CA
// and CB, BeiDou B1I (2X, type C2) again under CC.
TEST(RnxObsEpoch, Version212LetterTypesTakeOnlyTheirSignals) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = 212;
    settypes(&opt, 0, {"CA", "CB", "CC", "C1", "C2"});
    gnsstime t = ep2t(2020, 6, 25, 0, 0, 0);
    std::vector<obsrec> o = {gpsobs(1, t), gpsobs(2, t), gpsobs(3, t)};
    o[0].code[1] = CODE_L1X;  // GPS C/A and L1C
    o[0].pr[1] = 20000001.5;
    o[1].sat = static_cast<uint8_t>(satno(SYS_GAL, 11));  // E1C and E1X
    o[1].code[4] = CODE_L1X;
    o[1].pr[4] = 20000002.5;
    o[2].sat = static_cast<uint8_t>(satno(SYS_BDS, 7));  // B1I as 2X
    o[2].code[0] = CODE_L2X;
    std::string s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, o.data(), 3, 0); });
    const std::string b16(16, ' ');
    auto l = lines_of(s);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[1], "  20000000.123    20000001.500  " + b16 + b16 + b16);
    EXPECT_EQ(l[2], b16 + b16 + b16 + "  20000000.123  " + b16);
    EXPECT_EQ(l[3], b16 + b16 + b16 + b16 + "  20000000.123  ");
}

// RINEX 2 types are shared by all systems, so a type that one system's
// signal brought in must not take another system's signal of a frequency
// that is not selected: at 2.12 with one frequency, BeiDou B1I (band 2,
// frequency index 0) makes C2/L2, and GPS L2 (index 1) stays out of them;
// at 2.10 the SBAS L5 type (index 1) takes no GPS L5 (index 2).
TEST(RnxObsEpoch, Version2SharedTypesKeepTheFrequencySelection) {
    const std::string b16(16, ' ');
    struct tcase {
        int ver, freqtype;
        std::vector<std::string> types;
        int sys, prn;
        uint8_t code;  // the second signal of the satellite
        bool written;  // whether it lands in the second type
    };
    const tcase cases[] = {
        {212, 0x01, {"C1", "L2"}, SYS_GPS, 3, CODE_L2W, false},
        {212, 0x01, {"C1", "L2"}, SYS_BDS, 7, CODE_L2I, true},
        {212, 0x03, {"C1", "L2"}, SYS_GPS, 3, CODE_L2W, true},
        {210, 0x03, {"C1", "L5"}, SYS_GPS, 3, CODE_L5Q, false},
        {210, 0x03, {"C1", "L5"}, SYS_SBS, 120, CODE_L5I, true},
        {211, 0x07, {"C1", "L5"}, SYS_GPS, 3, CODE_L5Q, true},
    };
    for (const tcase& c : cases) {
        convopt opt;
        init_convopt(&opt);
        opt.rnxver = c.ver;
        opt.freqtype = c.freqtype;
        settypes(&opt, 0, c.types);
        obsrec o = gpsobs(1, ep2t(2020, 6, 25, 0, 0, 0));
        o.sat = static_cast<uint8_t>(satno(c.sys, c.prn));
        o.code[0] = c.sys == SYS_BDS ? CODE_L1P : CODE_L1C;
        o.code[1] = c.code;
        o.cp[1] = 80000000.125;
        std::string s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, &o, 1, 0); });
        auto l = lines_of(s);
        ASSERT_EQ(l.size(), 2u) << c.ver << " " << c.sys;
        EXPECT_EQ(l[1].substr(16), c.written ? "  80000000.125  " : b16)
            << c.ver << " sys " << c.sys << " freqtype " << c.freqtype;
    }
}

TEST(RnxObsEpoch, SelectionLimits) {
    convopt opt;
    init_convopt(&opt);
    settypes(&opt, 0, {"C1C"});
    gnsstime t = ep2t(2020, 1, 1, 0, 0, 0);
    std::vector<obsrec> o;
    for (int i = 0; i < 100; i++) o.push_back(gpsobs(i % 32 + 1, t));
    std::string s = written([&](FILE* fp) { return outrnxobsb(fp, &opt, o.data(), 100, 0); });
    auto l = lines_of(s);
    EXPECT_EQ(l.size(), 97u);
    EXPECT_EQ(l[0].substr(32, 3), " 96");
    EXPECT_EQ(outrnxobsn(&opt, o.data(), 100, MAXOBS), 96);
    EXPECT_EQ(outrnxobsn(&opt, o.data(), 100, 1), 1);

    // Nothing selected (excluded, system without types, not selected):
    // nothing written, not even the time mark.
    opt.exsats[satno(SYS_GPS, 1) - 1] = 1;
    obsrec x[3] = {gpsobs(1, t), gpsobs(2, t), gpsobs(3, t)};
    x[1].sat = static_cast<uint8_t>(satno(SYS_GAL, 2));
    x[2].sat = static_cast<uint8_t>(satno(SYS_GLO, 3));
    settypes(&opt, 1, {"C1C"});
    opt.navsys = SYS_GPS | SYS_GAL;
    x[0].eventime = t;
    int st = 0;
    EXPECT_EQ(written([&](FILE* fp) { return outrnxobsb(fp, &opt, x, 3, 5); }, &st), "");
    EXPECT_EQ(st, 1);
    EXPECT_EQ(outrnxobsn(&opt, x, 3, MAXOBS), 0);
    // with Galileo types the Galileo record is the one written
    settypes(&opt, 2, {"C1C"});
    EXPECT_EQ(outrnxobsn(&opt, x, 3, MAXOBS), 1);
    auto e = lines_of(written([&](FILE* fp) { return outrnxobsb(fp, &opt, x, 3, 0); }));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].substr(0, 3), "E02");
}

TEST(RnxObsEpoch, TimeMarkBeforeOrAfterTheEpoch) {
    gnsstime t = ep2t(2020, 6, 25, 10, 0, 0);
    struct {
        int ver;
        double dt;  // epoch - mark
        int valid;
        std::vector<std::string> want;  // '*' stands for the epoch line, 'G' for the record
    } cases[] = {
        {304, 60.0, 1, {"> 2020 06 25 09 59  0.0000000  5  0", "*", "G"}},
        {304, 60.5, 1, {"*", "G"}},
        {304, -1.0, 0, {"*", "G", "> 2020 06 25 10 00  1.0000000  5  1",
                        hline(" Time mark is not valid", "COMMENT")}},
        {304, 1e-8, 1, {"> 2020 06 25 10 00  0.0000000  5  0", "*", "G"}},
        {211, -1.0, 1, {"*", "G", " 20 06 25 10 00  1.0000000  5  0"}},
        {211, 2.5, 0, {" 20 06 25 09 59 57.5000000  5  1",
                       hline(" Time mark is not valid", "COMMENT"), "*", "G"}},
    };
    for (const auto& c : cases) {
        convopt opt;
        init_convopt(&opt);
        opt.rnxver = c.ver;
        settypes(&opt, 0, {c.ver >= 300 ? "C1C" : "C1"});
        obsrec o = gpsobs(1, t);
        o.eventime = timeadd(t, -c.dt);
        o.timevalid = c.valid;
        auto l = lines_of(written([&](FILE* fp) { return outrnxobsb(fp, &opt, &o, 1, 5); }));
        ASSERT_EQ(l.size(), c.want.size()) << c.dt;
        for (size_t i = 0; i < l.size(); i++) {
            if (c.want[i] == "*") {
                EXPECT_EQ(l[i][0], c.ver >= 300 ? '>' : ' ');
                EXPECT_EQ(l[i].substr(0, 9), c.ver >= 300 ? "> 2020 06" : " 20 06 25");
            } else if (c.want[i] == "G") {
                EXPECT_EQ(l[i].substr(0, c.ver >= 300 ? 17 : 14),
                          c.ver >= 300 ? "G01  20000000.123" : "  20000000.123");
            } else {
                EXPECT_EQ(l[i], c.want[i]) << c.dt;
            }
        }
    }
}

TEST(RnxObsWriter, WriteFailureIsReported) {
    FILE* fp = fopen("/dev/null", "r");  // a stream that cannot be written
    ASSERT_NE(fp, nullptr);
    convopt opt;
    init_convopt(&opt);
    settypes(&opt, 0, {"C1C"});
    obsrec o = gpsobs(1, ep2t(2020, 1, 1, 0, 0, 0));
    EXPECT_EQ(outrnxobsh(fp, &opt, nullptr), 0);
    EXPECT_EQ(outrnxobsb(fp, &opt, &o, 1, 0), 0);
    opt.rnxver = 211;
    EXPECT_EQ(outrnxobsb(fp, &opt, &o, 1, 0), 0);
    EXPECT_EQ(outrnxclose(fp), 0);
}

// ---- round trips of real files -------------------------------------------------

namespace {

bool hasdata(const obsrec& o, int j) {
    return o.code[j] && (o.pr[j] != 0.0 || o.cp[j] != 0.0 || o.dop[j] != 0.0f || o.snr[j] != 0);
}

// Observation types of every code that carries data, per system.
void types_from_data(const obsset& obs, convopt* opt) {
    bool has[NSYS][MAXCODE + 1] = {};
    for (const obsrec& o : obs.data) {
        int s = sys2idx(satsys(o.sat, nullptr));
        if (s < 0) continue;
        for (int j = 0; j < NSLOT; j++) {
            if (hasdata(o, j)) has[s][o.code[j]] = true;
        }
    }
    // The option rows are in the order G R E J S C I.
    const int rowsys[NSYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_BDS, SYS_IRN};
    for (int r = 0; r < NSYS; r++) {
        int s = sys2idx(rowsys[r]);
        std::vector<std::string> t;
        for (char kind : {'C', 'L', 'D', 'S'}) {
            for (int c = 1; c <= MAXCODE; c++) {
                if (has[s][c]) t.push_back(std::string(1, kind) + code2obs(static_cast<uint8_t>(c)));
            }
        }
        settypes(opt, r, t);
    }
}

struct epochs {
    std::vector<std::pair<int, int>> span;  // [first, last) record of each epoch
};

epochs split(const obsset& obs) {
    epochs e;
    size_t i = 0;
    while (i < obs.data.size()) {
        size_t j = i + 1;
        while (j < obs.data.size() && std::fabs(timediff(obs.data[j].time, obs.data[i].time)) < 1e-9) {
            j++;
        }
        e.span.push_back({static_cast<int>(i), static_cast<int>(j)});
        i = j;
    }
    return e;
}

// Compares a record read back with the original. exact: the same codes;
// else each value read back must be one of the original's of the same band.
std::string compare(const obsrec& a, const obsrec& b, bool exact) {
    char id[8];
    satno2id(a.sat, id);
    auto close = [](double x, double y) { return std::fabs(x - y) <= 0.0005 + 1e-12 * std::fabs(x); };
    if (exact) {
        for (int j = 0; j < NSLOT; j++) {
            if (!hasdata(a, j)) continue;
            int k = -1;
            for (int m = 0; m < NSLOT; m++) {
                if (b.code[m] == a.code[j]) k = m;
            }
            std::string sig = std::string(id) + " " + code2obs(a.code[j]);
            if (k < 0) return sig + " missing";
            if (!close(a.pr[j], b.pr[k])) return sig + " pseudorange";
            if (!close(a.cp[j], b.cp[k])) return sig + " phase";
            if (std::fabs(a.dop[j] - b.dop[k]) > 0.001) return sig + " doppler";
            if (a.snr[j] != b.snr[k]) return sig + " snr";
            if ((a.lli[j] & 3) != (b.lli[k] & 3)) return sig + " lli";
        }
        for (int m = 0; m < NSLOT; m++) {
            if (!hasdata(b, m)) continue;
            bool found = false;
            for (int j = 0; j < NSLOT; j++) found = found || (a.code[j] == b.code[m] && hasdata(a, j));
            if (!found) return std::string(id) + " extra signal " + code2obs(b.code[m]);
        }
        return "";
    }
    for (int m = 0; m < NSLOT; m++) {
        if (!hasdata(b, m)) continue;
        char band = code2obs(b.code[m])[0];
        bool pr = b.pr[m] == 0, cp = b.cp[m] == 0, dop = b.dop[m] == 0, snr = b.snr[m] == 0;
        for (int j = 0; j < NSLOT; j++) {
            if (!a.code[j] || code2obs(a.code[j])[0] != band) continue;
            pr = pr || close(a.pr[j], b.pr[m]);
            cp = cp || (close(a.cp[j], b.cp[m]) && (a.lli[j] & 3) == (b.lli[m] & 3));
            dop = dop || std::fabs(a.dop[j] - b.dop[m]) <= 0.001;
            snr = snr || a.snr[j] == b.snr[m];
        }
        if (!pr || !cp || !dop || !snr) {
            return std::string(id) + " band " + band + " value not in the original";
        }
    }
    return "";
}

void check_roundtrip(const std::string& src, int srcver, int ver) {
    SCOPED_TRACE(src + " as " + std::to_string(ver));
    obsset obs;
    auto nav = std::make_unique<navset>();
    stainfo sta{};
    ASSERT_EQ(readrnx(src.c_str(), 1, "", &obs, nav.get(), &sta), 1);
    ASSERT_FALSE(obs.data.empty());

    convopt opt;
    init_convopt(&opt);
    opt.rnxver = ver;
    if (ver < 300) {
        opt.navsys = SYS_GPS | SYS_GLO | SYS_GAL | SYS_SBS;
        settypes(&opt, 0, {"C1", "P1", "L1", "D1", "S1", "C2", "P2", "L2", "D2", "S2", "C5",
                           "L5", "D5", "S5", "C7", "L7", "D7", "S7", "C8", "L8", "D8", "S8"});
    } else {
        types_from_data(obs, &opt);
    }
    copystr(opt.marker, sta.name);
    opt.tstart = obs.data.front().time;
    opt.tend = obs.data.back().time;

    std::string dir;
    ASSERT_EQ(plat_mkdtemp(dir), 0);
    std::string out = dir + (ver < 300 ? "/rt.obs" : "/rt.rnx");
    FILE* fp = fopen(out.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(outrnxobsh(fp, &opt, nav.get()), 1);
    epochs e = split(obs);
    for (auto [i, j] : e.span) ASSERT_EQ(outrnxobsb(fp, &opt, &obs.data[i], j - i, 0), 1);
    ASSERT_EQ(outrnxclose(fp), 1);

    EXPECT_EQ(rnxcheck::check_file(out), "");

    obsset back;
    auto nav2 = std::make_unique<navset>();
    ASSERT_EQ(readrnx(out.c_str(), 1, "", &back, nav2.get(), nullptr), 1);

    // Original records of the written systems, by epoch and satellite.
    std::map<std::pair<int64_t, int>, const obsrec*> orig;
    std::map<int64_t, int> origepochs;
    for (const obsrec& o : obs.data) {
        if (!(satsys(o.sat, nullptr) & opt.navsys)) continue;
        bool any = false;
        for (int j = 0; j < NSLOT; j++) any = any || hasdata(o, j);
        if (!any) continue;
        int64_t key = static_cast<int64_t>(std::llround((o.time.time + o.time.sec) * 10.0));
        orig[{key, o.sat}] = &o;
        origepochs[key]++;
    }
    bool exact = ver >= 300 || srcver < 300;
    size_t matched = 0;
    int faults = 0;
    for (const obsrec& b : back.data) {
        int64_t key = static_cast<int64_t>(std::llround((b.time.time + b.time.sec) * 10.0));
        auto it = orig.find({key, b.sat});
        bool any = false;
        for (int j = 0; j < NSLOT; j++) any = any || hasdata(b, j);
        if (it == orig.end()) {
            if (any && faults++ < 5) ADD_FAILURE() << "record not in the original, sat " << int(b.sat);
            continue;
        }
        matched++;
        std::string d = compare(*it->second, b, exact);
        if (!d.empty() && faults++ < 5) ADD_FAILURE() << d;
    }
    EXPECT_EQ(matched, orig.size());
    EXPECT_EQ(faults, 0);

    plat_remove(out.c_str());
    plat_rmdir(dir.c_str());
}

}  // namespace

TEST(RnxObsRoundTrip, RealFilesAtThreeVersions) {
    const std::pair<std::string, int> files[] = {
        {testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx"), 305},
        {testutil::shared_data("rinex/2021-118_slac/slac1180.21o"), 211},
        {testutil::shared_data("rinex/2018-277_glw1/glw1277m.18o"), 211},
    };
    for (const auto& [f, srcver] : files) {
        REQUIRE_SHARED(f);
        for (int ver : {304, 211, 401}) check_roundtrip(f, srcver, ver);
    }
}
