// RINEX navigation writer: the number field, header line groups by version,
// record layouts of every system, write failures, column conformance, and
// round trips of real navigation files through our reader.
#include "rinex/rinex_nav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rinex/convopt.h"
#include "core/platform.h"
#include "core/records.h"
#include "rinex/rinex_file.h"
#include "rinex/rinex_obs_writer.h"
#include "rnxcolumns.h"
#include "core/satellite.h"
#include "testutil.h"
#include "core/timesys.h"

namespace {

using rnxcheck::hline;
using rnxcheck::lines_of;
using rnxcheck::with_label;
using rnxcheck::written;

std::vector<std::string> labels(const std::string& text) {
    std::vector<std::string> v;
    for (const auto& l : lines_of(text)) {
        if (l.size() > 60) v.push_back(rnxcheck::trimr(l.substr(60)));
    }
    return v;
}

gnsstime ep2t(double y, double m, double d, double h, double mi, double s) {
    const double ep[6] = {y, m, d, h, mi, s};
    return epoch2time(ep);
}

// Value k (0-based, in record order) of a written record.
std::string field(const std::string& rec, int k, bool v3 = true) {
    auto l = lines_of(rec);
    size_t first = v3 ? 23 : 22, cont = v3 ? 4 : 3;
    if (k < 3) return l[0].substr(first + 19 * static_cast<size_t>(k), 19);
    int line = 1 + (k - 3) / 4, col = (k - 3) % 4;
    return l[static_cast<size_t>(line)].substr(cont + 19 * static_cast<size_t>(col), 19);
}

convopt options(int ver) {
    convopt opt;
    init_convopt(&opt);
    opt.rnxver = ver;
    return opt;
}

ephrec keph(int sys, int prn, gnsstime toc) {
    ephrec e{};
    e.sat = satno(sys, prn);
    e.toc = e.toe = toc;
    e.ttr = timeadd(toc, -30.0);
    e.toes = time2gpst(toc, &e.week);
    e.a = 26560000.0;
    e.e = 0.01;
    e.f0 = 1e-4;
    return e;
}

}  // namespace

// ---- number field ------------------------------------------------------------

TEST(NavNumber, FieldsKeepTheirWidth) {
    struct {
        double v;
        int d;
        const char* want;
    } cases[] = {
        {0.5, 12, "  .500000000000D+00"},
        {-1.5e-9, 4, " -.1500D-08"},
        {0.0, 12, "  .000000000000D+00"},
        {0.0, 4, "  .0000D+00"},
        {-0.0, 4, "  .0000D+00"},
        {1e-100, 12, "  .000000000000D+00"},
        {-123456.7, 4, " -.1235D+06"},
        {604800.0, 12, "  .604800000000D+06"},
        {1.0, 9, "  .100000000D+01"},
        // Mantissas that round up to 10^d carry into the exponent.
        {0.99999999999996, 12, "  .100000000000D+01"},
        {9.99996e-9, 4, "  .1000D-07"},
        {-99999.99999999999, 10, " -.1000000000D+06"},
    };
    for (const auto& c : cases) {
        char s[40];
        outnavnum(s, c.v, c.d);
        EXPECT_STREQ(s, c.want) << c.v;
        EXPECT_EQ(strlen(s), static_cast<size_t>(c.d + 7));
    }
}

// Magnitudes of 1e99 and more have an exponent of three digits: the field
// keeps its width (one mantissa digit fewer), so that the next fields of
// the line stay in their columns and read back as written.
TEST(NavNumber, ThreeDigitExponentKeepsTheWidth) {
    const struct {
        double v;
        int d;
        const char* want;
    } cases[] = {
        {1.5e99, 12, "  .15000000000D+100"},
        {-1.5e99, 12, " -.15000000000D+100"},
        {9.99999999999e98, 12, "  .999999999999D+99"},      // still two digits
        {9.9999999999999e98, 12, "  .10000000000D+100"},    // rounds up to 1e99
        {-1.2345678901234e300, 12, " -.12345678901D+301"},
        {2.5e150, 4, "  .250D+151"},
        {1e-99, 12, "  .100000000000D-98"},  // small magnitudes: two digits
    };
    for (const auto& c : cases) {
        char s[40];
        outnavnum(s, c.v, c.d);
        EXPECT_STREQ(s, c.want) << c.v;
        ASSERT_EQ(strlen(s), static_cast<size_t>(c.d + 7)) << c.v;
        // a field of a line followed by another one reads back alone
        std::string line = std::string(s) + "  .100000000000D+01";
        EXPECT_NEAR(str2num(line.c_str(), 0, c.d + 7) / c.v, 1.0, 1e-9) << c.v;
        EXPECT_DOUBLE_EQ(str2num(line.c_str(), c.d + 7, 19), 1.0) << c.v;
    }
}

// The field agrees with the C library's "%.*e" of the magnitude (d - 1
// decimals, mantissa digits and exponent rearranged to ".ddd" form) for
// every digit count, over magnitudes of 1e-40 to 1e40, decimal ties of the
// last digit, integers and mantissas that carry into the next decade.
TEST(NavNumber, AgreesWithPrintf) {
    testutil::xorshift next{0x2545F4914F6CDD1DULL};
    auto want_of = [](double v, int d) {
        double a = std::fabs(v);
        char tmp[64];
        snprintf(tmp, sizeof(tmp), "%.*e", d - 1, a);
        std::string digits(1, tmp[0]);
        const char* q = tmp + 1;
        if (*q == '.') q++;
        while (*q != 'e') digits += *q++;
        int e = atoi(q + 1) + 1;
        char out[64];
        snprintf(out, sizeof(out), " %c.%sD%c%02d", v < 0.0 ? '-' : ' ', digits.c_str(),
                 e < 0 ? '-' : '+', e < 0 ? -e : e);
        return std::string(out);
    };
    std::vector<double> vals = {1.0, 5e-13, 0.5, 604800.0, 9.999999999995e5, 9.9999999999949e5,
                                1.25, 125.0, 1e-99 * 10.0, 1e40, 1.5e-40};
    for (int i = 0; i < 100000; i++) {
        double mant = static_cast<double>(next() % 10000000000000ULL);
        int e10 = static_cast<int>(next() % 81) - 40 - 12;
        double v;
        switch (i % 3) {
            case 0: v = mant * std::pow(10.0, e10); break;
            case 1:  // a 5 in the thirteenth digit: near a tie of twelve digits
                v = (std::floor(mant / 10.0) * 10.0 + 5.0) * std::pow(10.0, e10);
                break;
            default:
                v = std::ldexp(static_cast<double>(next() >> 11),
                               static_cast<int>(next() % 200) - 150);
        }
        if (next() & 1) v = -v;
        vals.push_back(v);
    }
    for (double v : vals) {
        if (v == 0.0) continue;
        for (int d : {1, 4, 9, 12, 13, 15}) {
            char s[40];
            outnavnum(s, v, d);
            ASSERT_EQ(std::string(s), want_of(v, d)) << std::to_string(v) << " d=" << d;
        }
    }
}

// ---- headers -------------------------------------------------------------------

namespace {

std::unique_ptr<navset> header_nav() {
    auto nav = std::make_unique<navset>();
    const double ion[8] = {4.6566e-9, 1.4901e-8, -5.9604e-8, -1.1921e-7,
                           8.192e4,   9.8304e4,  -6.5536e4,  -5.2429e5};
    memcpy(nav->ion_gps, ion, sizeof(ion));
    nav->ion_gal[0] = 28.25;
    nav->ion_gal[1] = 7.8126e-3;
    nav->ion_gal[2] = 1.0071e-2;
    nav->utc_gps[0] = 9.3132257462e-10;
    nav->utc_gps[1] = 2.664535259e-15;
    nav->utc_gps[2] = 589824;
    nav->utc_gps[3] = 2111;
    nav->utc_gps[4] = 18;
    nav->utc_glo[0] = 1e-8;
    return nav;
}

}  // namespace

TEST(NavHeader, LineGroupsByVersion) {
    auto nav = header_nav();
    struct {
        int ver;
        std::vector<std::string> want;
    } cases[] = {
        {211, {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "ION ALPHA", "ION BETA",
               "DELTA-UTC: A0,A1,T,W", "LEAP SECONDS", "END OF HEADER"}},
        {212, {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "IONOSPHERIC CORR",
               "IONOSPHERIC CORR", "IONOSPHERIC CORR", "TIME SYSTEM CORR", "TIME SYSTEM CORR",
               "LEAP SECONDS", "END OF HEADER"}},
    };
    for (const auto& c : cases) {
        convopt opt = options(c.ver);
        opt.navsys = c.ver < 212 ? SYS_GPS : SYS_GPS | SYS_GLO | SYS_GAL;
        opt.outiono = opt.outtime = opt.outleaps = 1;
        std::string h = written([&](FILE* fp) { return outrnxnavh(fp, &opt, nav.get()); });
        EXPECT_EQ(labels(h), c.want) << c.ver;
        EXPECT_EQ(rnxcheck::check_text(h), "") << c.ver;
    }

    convopt opt = options(211);
    opt.navsys = SYS_GPS;
    opt.outiono = opt.outtime = opt.outleaps = 1;
    std::string h = written([&](FILE* fp) { return outrnxnavh(fp, &opt, nav.get()); });
    auto l = lines_of(h);
    EXPECT_EQ(l[0], hline("     2.11           N: GPS NAV DATA", "RINEX VERSION / TYPE"));
    // 2X,4D12.4 and 3X,2D19.12,2I9 of RINEX 2.
    const std::string alpha = "   .4657D-08   .1490D-07  -.5960D-07  -.1192D-06";
    const std::string beta = "   .8192D+05   .9830D+05  -.6554D+05  -.5243D+06";
    EXPECT_EQ(l[2], hline("  " + alpha, "ION ALPHA"));
    EXPECT_EQ(l[3], hline("  " + beta, "ION BETA"));
    EXPECT_EQ(l[4], hline("     .931322574620D-09  .266453525900D-14   589824     2111",
                          "DELTA-UTC: A0,A1,T,W"));
    EXPECT_EQ(l[5], hline("    18", "LEAP SECONDS"));

    opt = options(212);
    opt.navsys = SYS_GPS | SYS_GAL | SYS_GLO;
    opt.outiono = opt.outtime = opt.outleaps = 1;
    h = written([&](FILE* fp) { return outrnxnavh(fp, &opt, nav.get()); });
    l = lines_of(h);
    // A4,1X,4D12.4 and A4,1X,D17.10,D16.9,1X,I6,1X,I4 of RINEX 3.
    EXPECT_EQ(l[2], hline("GPSA " + alpha, "IONOSPHERIC CORR"));
    EXPECT_EQ(l[3], hline("GPSB " + beta, "IONOSPHERIC CORR"));
    EXPECT_EQ(l[4], hline("GAL     .2825D+02   .7813D-02   .1007D-01" + std::string(19, ' '),
                          "IONOSPHERIC CORR"));
    EXPECT_EQ(l[5], hline("GPUT   .9313225746D-09  .266453526D-14 589824 2111",
                          "TIME SYSTEM CORR"));
    EXPECT_EQ(l[6], hline("GLUT   .1000000000D-07  .000000000D+00      0    0",
                          "TIME SYSTEM CORR"));
    EXPECT_EQ(l[7], hline("    18", "LEAP SECONDS"));

    // Leap seconds: short form up to 3.00, the 3.01 form with the event.
    nav->utc_gps[5] = 2185;
    nav->utc_gps[6] = 7;
    nav->utc_gps[7] = 19;
    opt = options(300);
    opt.outleaps = 1;
    EXPECT_EQ(with_label(written([&](FILE* fp) { return outrnxnavh(fp, &opt, nav.get()); }),
                         "LEAP SECONDS")[0],
              hline("    18", "LEAP SECONDS"));
    opt.rnxver = 301;
    EXPECT_EQ(with_label(written([&](FILE* fp) { return outrnxnavh(fp, &opt, nav.get()); }),
                         "LEAP SECONDS")[0],
              hline("    18    19  2185     7", "LEAP SECONDS"));
}

TEST(NavHeader, GlonassTimeLineSignAndFileKinds) {
    auto nav = header_nav();
    convopt opt = options(302);
    opt.outtime = 1;
    auto glut = [&]() {
        return with_label(written([&](FILE* fp) { return outrnxgnavh(fp, &opt, nav.get()); }),
                          "TIME SYSTEM CORR");
    };
    EXPECT_EQ(glut()[0].substr(0, 22), "GLUT   .1000000000D-07");
    opt.rnxver = 303;
    EXPECT_EQ(glut()[0].substr(0, 22), "GLUT  -.1000000000D-07");
    nav->utc_glo[0] = 0.0;
    EXPECT_TRUE(glut().empty());

    // First lines of each file kind; 4.0x navigation files are 3.05 files.
    struct {
        int ver;
        int (*fn)(FILE*, const convopt*, const navset*);
        const char* first;
    } kinds[] = {
        {211, outrnxgnavh, "     2.11           GLONASS NAV DATA"},
        {211, outrnxhnavh, "     2.11           H: GEO NAV MSG DATA"},
        {304, outrnxhnavh, "     3.04           N: GNSS NAV DATA    S: SBAS Payload"},
        {304, outrnxlnavh, "     3.04           N: GNSS NAV DATA    E: Galileo"},
        {304, outrnxqnavh, "     3.04           N: GNSS NAV DATA    J: QZSS"},
        {304, outrnxcnavh, "     3.04           N: GNSS NAV DATA    C: BeiDou"},
        {304, outrnxinavh, "     3.04           N: GNSS NAV DATA    I: IRNSS"},
        {401, outrnxnavh, "     3.05           N: GNSS NAV DATA    M: Mixed"},
        {402, outrnxgnavh, "     3.05           N: GNSS NAV DATA    R: GLONASS"},
    };
    for (const auto& k : kinds) {
        opt = options(k.ver);
        int st = 0;
        std::string h = written([&](FILE* fp) { return k.fn(fp, &opt, nav.get()); }, &st);
        EXPECT_EQ(st, 1);
        EXPECT_EQ(lines_of(h)[0], hline(k.first, "RINEX VERSION / TYPE"));
        EXPECT_EQ(rnxcheck::check_text(h), "");
    }
    // Separate files: the main file says GPS and holds only GPS lines.
    opt = options(304);
    opt.sepnav = 1;
    opt.outiono = 1;
    std::string h = written([&](FILE* fp) { return outrnxnavh(fp, &opt, header_nav().get()); });
    EXPECT_EQ(lines_of(h)[0], hline("     3.04           N: GNSS NAV DATA    G: GPS",
                                    "RINEX VERSION / TYPE"));
    EXPECT_EQ(with_label(h, "IONOSPHERIC CORR").size(), 2u);

    // Minimum versions of the one-system files.
    opt = options(301);
    int st = 1;
    EXPECT_EQ(written([&](FILE* fp) { return outrnxcnavh(fp, &opt, nav.get()); }, &st), "");
    EXPECT_EQ(st, 0);
    opt.rnxver = 302;
    EXPECT_EQ(written([&](FILE* fp) { return outrnxinavh(fp, &opt, nav.get()); }, &st), "");
    EXPECT_EQ(st, 0);
    opt.rnxver = 211;
    EXPECT_EQ(written([&](FILE* fp) { return outrnxlnavh(fp, &opt, nav.get()); }, &st), "");
    EXPECT_EQ(st, 0);
}

// ---- records -------------------------------------------------------------------

TEST(NavRecord, KeplerianFieldsBySystem) {
    gnsstime toc = ep2t(2023, 3, 14, 2, 0, 0);
    convopt opt = options(304);

    ephrec gal = keph(SYS_GAL, 5, toc);
    struct {
        int sva;
        const char* want;
    } sisa[] = {{107, "  .312000000000D+01"}, {130, " -.100000000000D+01"},
                {49, "  .490000000000D+00"}, {75, "  .100000000000D+01"}};
    for (const auto& c : sisa) {
        gal.sva = c.sva;
        std::string r = written([&](FILE* fp) { return outrnxnavb(fp, &opt, &gal); });
        EXPECT_EQ(field(r, 23), c.want) << c.sva;
    }
    ephrec gps = keph(SYS_GPS, 7, toc);
    gps.sva = 15;
    gps.iodc = 77;
    gps.fit = 4;
    std::string r = written([&](FILE* fp) { return outrnxnavb(fp, &opt, &gps); });
    auto l = lines_of(r);
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[0].substr(0, 23), "G07 2023 03 14 02 00 00");
    EXPECT_EQ(field(r, 23), "  .819200000000D+04");
    EXPECT_EQ(field(r, 26), "  .770000000000D+02");
    EXPECT_EQ(field(r, 27), "  .179970000000D+06");  // Tuesday 02:00 less 30 s
    EXPECT_EQ(field(r, 28), "  .400000000000D+01");

    // A transmission time no message gave is written as not known
    // (0.9999e9), for BeiDou as for the others.
    for (int sys : {SYS_GPS, SYS_GAL, SYS_BDS}) {
        ephrec e = keph(sys, sys == SYS_BDS ? 21 : 7, toc);
        e.ttr = {};
        opt.rnxver = 304;
        r = written([&](FILE* fp) { return outrnxnavb(fp, &opt, &e); });
        EXPECT_EQ(field(r, 27), "  .999900000000D+09") << sys;
    }

    // QZSS fit interval flag.
    ephrec qzs = keph(SYS_QZS, 193, toc);
    for (double fit : {4.0, 2.0}) {
        qzs.fit = fit;
        r = written([&](FILE* fp) { return outrnxnavb(fp, &opt, &qzs); });
        EXPECT_EQ(lines_of(r)[0].substr(0, 3), "J01");
        EXPECT_EQ(field(r, 28), fit > 2 ? "  .100000000000D+01" : "  .000000000000D+00");
    }

    // BeiDou: refused at 3.01; at 3.02 its epoch is BeiDou time, 14 s behind.
    ephrec bds = keph(SYS_BDS, 21, toc);
    opt.rnxver = 301;
    int st = 1;
    EXPECT_EQ(written([&](FILE* fp) { return outrnxnavb(fp, &opt, &bds); }, &st), "");
    EXPECT_EQ(st, 0);
    opt.rnxver = 302;
    r = written([&](FILE* fp) { return outrnxnavb(fp, &opt, &bds); }, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(lines_of(r)[0].substr(0, 23), "C21 2023 03 14 01 59 46");

    // Not selected, and RINEX 2 layout of GPS.
    opt.navsys = SYS_GAL;
    EXPECT_EQ(written([&](FILE* fp) { return outrnxnavb(fp, &opt, &gps); }, &st), "");
    EXPECT_EQ(st, 0);
    opt = options(211);
    gps.toc = timeadd(toc, 59.97);
    r = written([&](FILE* fp) { return outrnxnavb(fp, &opt, &gps); });
    EXPECT_EQ(lines_of(r)[0].substr(0, 22), " 7 23 03 14 02 01 00.0");
    EXPECT_EQ(lines_of(r)[1].substr(0, 4), "    ");
    EXPECT_EQ(lines_of(r).size(), 8u);
}

TEST(NavRecord, GlonassAndSbasLines) {
    gephrec g{};
    g.sat = satno(SYS_GLO, 4);
    g.toe = ep2t(2023, 3, 14, 0, 15, 18);  // 00:15:00 UTC
    g.tof = ep2t(2023, 3, 14, 0, 0, 18);
    g.frq = -6;
    g.svh = 0x0b;  // health bit 0 and further bits 1, 3
    g.pos[0] = 12345678.0;
    g.taun = 1e-5;
    convopt opt = options(304);
    std::string r = written([&](FILE* fp) { return outrnxgnavb(fp, &opt, &g); });
    auto l = lines_of(r);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].substr(0, 23), "R04 2023 03 14 00 15 00");
    EXPECT_EQ(field(r, 0), " -.100000000000D-04");
    EXPECT_EQ(field(r, 2), "  .172800000000D+06");  // Tuesday 00:00 UTC in the week
    EXPECT_EQ(field(r, 3), "  .123456780000D+05");
    EXPECT_EQ(field(r, 6), "  .100000000000D+01");
    EXPECT_EQ(field(r, 10), " -.600000000000D+01");
    opt.rnxver = 305;
    r = written([&](FILE* fp) { return outrnxgnavb(fp, &opt, &g); });
    ASSERT_EQ(lines_of(r).size(), 5u);
    EXPECT_EQ(field(r, 18), "  .500000000000D+01");  // bits 1-3: 0b101
    opt.rnxver = 211;
    r = written([&](FILE* fp) { return outrnxgnavb(fp, &opt, &g); });
    EXPECT_EQ(lines_of(r)[0].substr(0, 22), " 4 23 03 14 00 15 00.0");
    EXPECT_EQ(field(r, 2, false), "  .000000000000D+00");  // seconds of the day

    sephrec s{};
    s.sat = satno(SYS_SBS, 123);
    s.t0 = ep2t(2023, 3, 14, 0, 1, 4);
    s.tof = s.t0;
    s.sva = 3;
    opt.rnxver = 304;
    r = written([&](FILE* fp) { return outrnxhnavb(fp, &opt, &s); });
    EXPECT_EQ(lines_of(r)[0].substr(0, 23), "S23 2023 03 14 00 01 04");
    EXPECT_EQ(field(r, 10), "  .570000000000D+01");
    opt.rnxver = 211;
    r = written([&](FILE* fp) { return outrnxhnavb(fp, &opt, &s); });
    EXPECT_EQ(lines_of(r)[0].substr(0, 22), "23 23 03 14 00 01 04.0");
    opt.navsys = SYS_GPS;
    int st = 1;
    EXPECT_EQ(written([&](FILE* fp) { return outrnxhnavb(fp, &opt, &s); }, &st), "");
    EXPECT_EQ(written([&](FILE* fp) { return outrnxgnavb(fp, &opt, &g); }, &st), "");
    EXPECT_EQ(st, 0);
}

// Every GLONASS health word keeps its verdict through a file of each
// version: below 3.05 the one health field says unhealthy also for a
// satellite unhealthy by ln or by the almanac's Cn alone (words 8, 14 and 4
// read back as healthy 0 before); 3.05 carries every bit.
TEST(NavRecord, GlonassHealthVerdictSurvivesEveryVersion) {
    std::string dir;
    ASSERT_EQ(plat_mkdtemp(dir), 0);
    const std::string path = dir + "/h.nav";
    for (int ver : {211, 304, 305}) {
        for (int svh = 0; svh < 16; svh++) {
            gephrec g{};
            g.sat = satno(SYS_GLO, 5);
            g.toe = ep2t(2018, 8, 3, 15, 15, 18);
            g.tof = ep2t(2018, 8, 3, 15, 0, 18);
            g.svh = svh;
            g.pos[0] = -24917702.6;
            convopt opt = options(ver);
            navset nav{};
            FILE* fp = fopen(path.c_str(), "w");
            ASSERT_NE(fp, nullptr);
            ASSERT_EQ(outrnxgnavh(fp, &opt, &nav), 1);
            ASSERT_EQ(outrnxgnavb(fp, &opt, &g), 1);
            ASSERT_EQ(outrnxclose(fp), 1);
            auto back = std::make_unique<navset>();
            obsset obs;
            ASSERT_EQ(readrnx(path.c_str(), 1, "", &obs, back.get(), nullptr), 1);
            ASSERT_EQ(back->geph.size(), 1u);
            const int got = back->geph[0].svh;
            EXPECT_EQ(satexclude(g.sat, 0.0, got, nullptr), satexclude(g.sat, 0.0, svh, nullptr))
                << "version " << ver << " health " << svh << " read " << got;
            if (ver >= 305) {
                EXPECT_EQ(got, svh);
            }
        }
    }
    plat_remove(path.c_str());
    plat_rmdir(dir.c_str());
}

TEST(NavWriter, WriteFailureIsReported) {
    FILE* fp = fopen("/dev/null", "r");  // a stream that cannot be written
    ASSERT_NE(fp, nullptr);
    convopt opt = options(304);
    auto nav = std::make_unique<navset>();
    ephrec e = keph(SYS_GPS, 1, ep2t(2023, 1, 1, 0, 0, 0));
    EXPECT_EQ(outrnxnavh(fp, &opt, nav.get()), 0);
    EXPECT_EQ(outrnxnavb(fp, &opt, &e), 0);
    EXPECT_EQ(outrnxclose(fp), 0);
}

// ---- round trips of real files -------------------------------------------------

namespace {

bool near(double a, double b) { return std::fabs(a - b) <= 1e-11 * std::fabs(a) + 1e-300; }
bool sametime(gnsstime a, gnsstime b) { return std::fabs(timediff(a, b)) < 1e-6; }

#define NAVCMP(cond, what)                                       \
    do {                                                         \
        if (!(cond)) return std::string(id) + " " + (what);      \
    } while (0)

std::string cmp_eph(const ephrec& a, const ephrec& b) {
    char id[8];
    satno2id(a.sat, id);
    int sys = satsys(a.sat, nullptr);
    bool gq = sys == SYS_GPS || sys == SYS_QZS;
    NAVCMP(a.sat == b.sat, "satellite");
    NAVCMP(a.iode == b.iode && a.sva == b.sva && a.svh == b.svh && a.week == b.week &&
               a.code == b.code, "integer fields");
    NAVCMP(!gq || (a.iodc == b.iodc && a.flag == b.flag && a.fit == b.fit), "iodc/flag/fit");
    NAVCMP(sys != SYS_BDS || a.iodc == b.iodc, "BeiDou iodc");
    NAVCMP(sametime(a.toe, b.toe) && sametime(a.toc, b.toc), "times");
    // A transmission time of "unknown" (0.9999D+09 s in the file) is moved
    // one week by each reading: compare only real transmission times.
    if (std::fabs(timediff(a.ttr, a.toc)) < 302400.0) NAVCMP(sametime(a.ttr, b.ttr), "ttr");
    const double va[] = {a.a, a.e, a.i0, a.omg0, a.omg, a.m0, a.deln, a.omgd, a.idot, a.crc,
                         a.crs, a.cuc, a.cus, a.cic, a.cis, a.toes, a.f0, a.f1, a.f2, a.tgd[0]};
    const double vb[] = {b.a, b.e, b.i0, b.omg0, b.omg, b.m0, b.deln, b.omgd, b.idot, b.crc,
                         b.crs, b.cuc, b.cus, b.cic, b.cis, b.toes, b.f0, b.f1, b.f2, b.tgd[0]};
    for (size_t i = 0; i < sizeof(va) / sizeof(va[0]); i++) {
        NAVCMP(near(va[i], vb[i]), "value " + std::to_string(i));
    }
    NAVCMP(!(sys == SYS_GAL || sys == SYS_BDS) || near(a.tgd[1], b.tgd[1]), "second group delay");
    return "";
}

std::string cmp_geph(const gephrec& a, const gephrec& b, int ver) {
    char id[8];
    satno2id(a.sat, id);
    NAVCMP(a.sat == b.sat && a.frq == b.frq && a.age == b.age, "integer fields");
    NAVCMP((a.svh & 1) == (b.svh & 1), "health");
    NAVCMP(sametime(a.toe, b.toe) && sametime(a.tof, b.tof), "times");
    NAVCMP(near(a.taun, b.taun) && near(a.gamn, b.gamn), "clock");
    for (int i = 0; i < 3; i++) {
        NAVCMP(near(a.pos[i], b.pos[i]) && near(a.vel[i], b.vel[i]) && near(a.acc[i], b.acc[i]),
               "state");
    }
    if (ver >= 305) {
        NAVCMP(a.svh == b.svh && a.flags == b.flags && a.sva == b.sva && near(a.dtaun, b.dtaun),
               "fifth line");
    }
    return "";
}

std::string cmp_seph(const sephrec& a, const sephrec& b) {
    char id[8];
    satno2id(a.sat, id);
    NAVCMP(a.sat == b.sat && a.sva == b.sva && a.svh == b.svh, "integer fields");
    NAVCMP(sametime(a.t0, b.t0) && sametime(a.tof, b.tof), "times");
    NAVCMP(near(a.af0, b.af0) && near(a.af1, b.af1), "clock");
    for (int i = 0; i < 3; i++) {
        NAVCMP(near(a.pos[i], b.pos[i]) && near(a.vel[i], b.vel[i]) && near(a.acc[i], b.acc[i]),
               "state");
    }
    return "";
}

// Writes nav at version ver (one mixed file from 3.00, GPS, GLONASS and SBAS
// files below), checks the columns, reads the files back and compares.
void nav_roundtrip(const navset& nav, int ver) {
    SCOPED_TRACE("version " + std::to_string(ver));
    convopt opt = options(ver);
    opt.outiono = opt.outtime = opt.outleaps = 1;
    std::string dir;
    ASSERT_EQ(plat_mkdtemp(dir), 0);
    std::vector<std::string> paths;
    auto open = [&](const char* name) {
        paths.push_back(dir + "/" + name);
        FILE* fp = fopen(paths.back().c_str(), "w");
        EXPECT_NE(fp, nullptr);
        return fp;
    };
    FILE* fn = open("rt.nav");
    FILE* fg = ver < 300 ? open("rt.gnav") : fn;
    FILE* fh = ver < 300 ? open("rt.hnav") : fn;
    ASSERT_EQ(outrnxnavh(fn, &opt, &nav), 1);
    if (ver < 300) {
        ASSERT_EQ(outrnxgnavh(fg, &opt, &nav), 1);
        ASSERT_EQ(outrnxhnavh(fh, &opt, &nav), 1);
    }
    std::vector<const ephrec*> eph;
    std::vector<const gephrec*> geph;
    std::vector<const sephrec*> seph;
    int sysseen = 0;
    for (const ephrec& e : nav.eph) {
        int sys = satsys(e.sat, nullptr);
        int st = outrnxnavb(fn, &opt, &e);
        // Below 2.12 only GPS has a RINEX 2 record; from 3.00 every system.
        EXPECT_EQ(st, ver >= 300 || sys == SYS_GPS ? 1 : 0);
        if (st) eph.push_back(&e), sysseen |= sys;
    }
    for (const gephrec& g : nav.geph) {
        ASSERT_EQ(outrnxgnavb(fg, &opt, &g), 1);
        geph.push_back(&g);
        sysseen |= SYS_GLO;
    }
    for (const sephrec& s : nav.seph) {
        ASSERT_EQ(outrnxhnavb(fh, &opt, &s), 1);
        seph.push_back(&s);
        sysseen |= SYS_SBS;
    }
    if (ver >= 300) {
        EXPECT_EQ(sysseen, SYS_ALL);
    }
    ASSERT_EQ(outrnxclose(fn), 1);
    if (ver < 300) {
        ASSERT_EQ(outrnxclose(fg), 1);
        ASSERT_EQ(outrnxclose(fh), 1);
    }

    auto back = std::make_unique<navset>();
    obsset obs;
    for (const auto& p : paths) {
        EXPECT_EQ(rnxcheck::check_file(p), "") << p;
        EXPECT_EQ(readrnx(p.c_str(), 1, "", &obs, back.get(), nullptr), 1) << p;
    }
    ASSERT_EQ(back->eph.size(), eph.size());
    ASSERT_EQ(back->geph.size(), geph.size());
    ASSERT_EQ(back->seph.size(), seph.size());
    int faults = 0;
    for (size_t i = 0; i < eph.size(); i++) {
        std::string d = cmp_eph(*eph[i], back->eph[i]);
        if (!d.empty() && faults++ < 5) ADD_FAILURE() << d;
    }
    for (size_t i = 0; i < geph.size(); i++) {
        std::string d = cmp_geph(*geph[i], back->geph[i], ver >= 400 ? 305 : ver);
        if (!d.empty() && faults++ < 5) ADD_FAILURE() << d;
    }
    for (size_t i = 0; i < seph.size(); i++) {
        std::string d = cmp_seph(*seph[i], back->seph[i]);
        if (!d.empty() && faults++ < 5) ADD_FAILURE() << d;
    }
    // Header parameters at their written precision.
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(back->ion_gps[i], nav.ion_gps[i], 5e-4 * std::fabs(nav.ion_gps[i]));
    }
    EXPECT_NEAR(back->utc_gps[0], nav.utc_gps[0], 1e-9 * std::fabs(nav.utc_gps[0]));
    EXPECT_EQ(back->utc_gps[4], nav.utc_gps[4]);
    if (ver >= 300) {
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(back->ion_gal[i], nav.ion_gal[i], 5e-4 * std::fabs(nav.ion_gal[i]));
        }
        EXPECT_NEAR(back->utc_gal[0], nav.utc_gal[0], 1e-9 * std::fabs(nav.utc_gal[0]));
    }
    for (const auto& p : paths) plat_remove(p.c_str());
    plat_rmdir(dir.c_str());
}

}  // namespace

TEST(NavRoundTrip, EverySystemAtThreeVersions) {
    const std::string files[] = {
        testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz"),
        testutil::shared_data("rinex/nav/BRDC00WRD_S_20230730000_01D_MN.rnx"),
        testutil::shared_data("rinex/2023-008_sim_static/skydel/SkydelRINEX_S_20238959_4800S_IN.rnx"),
    };
    auto nav = std::make_unique<navset>();
    obsset obs;
    for (const auto& f : files) {
        REQUIRE_SHARED(f);
        ASSERT_EQ(readrnx(f.c_str(), 1, "", &obs, nav.get(), nullptr), 1) << f;
    }
    for (int ver : {304, 211, 401}) nav_roundtrip(*nav, ver);
}
