// BLQ ocean loading, earth rotation parameters and station positions.
#include "orbit/auxfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "allocfail.h"
#include "testutil.h"

namespace {

std::string writefile(const std::string& name, const std::string& text) {
    std::string path = testing::TempDir() + "/" + name;
    FILE* fp = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), fp);  // NUL bytes included
    fclose(fp);
    return path;
}

gnsstime gpst_of_utc(double y, double m, double d, double h = 0) {
    const double ep[6] = {y, m, d, h, 0, 0};
    return utc2gpst(epoch2time(ep));
}

constexpr double ARCSEC = M_PI / 180.0 / 3600.0;

// One day of the IERS C04 series as published (arcsec, s).
struct c04day {
    int y, m, d;
    double mjd, x, y_, ut1, xrt, yrt, lod;
};

std::vector<c04day> readc04(const std::string& path) {
    std::vector<c04day> days;
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp) return days;
    char buf[512];
    while (fgets(buf, sizeof(buf), fp)) {
        if (buf[0] == '#') continue;
        c04day c;
        int hh;
        double dx, dy;
        if (sscanf(buf, "%d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &c.y, &c.m, &c.d, &hh,
                   &c.mjd, &c.x, &c.y_, &c.ut1, &dx, &dy, &c.xrt, &c.yrt, &c.lod) == 13) {
            days.push_back(c);
        }
    }
    fclose(fp);
    return days;
}

// The same days as an IGS "version 2" ERP file (1e-6 arcsec, 1e-7 s); with
// tai true the UT1 column is UT1-TAI, from the published TAI-UTC (36 s until
// 2016-12-31, 37 s from 2017-01-01).
std::string igserp(const std::vector<c04day>& days, bool tai) {
    std::string s = "version 2\nEOP from C04, test rendering\n";
    s += tai ? "  MJD   Xpole   Ypole  UT1-TAI   LOD  Xsig  Ysig  UTsig LODsig  Nr Nf Nt   Xrt   Yrt\n"
             : "  MJD   Xpole   Ypole  UT1-UTC   LOD  Xsig  Ysig  UTsig LODsig  Nr Nf Nt   Xrt   Yrt\n";
    s += "         (10**-6\")       (0.1 usec)    (10**-6\")   (0.1 usec)          (10**-6\"/d)\n";
    for (const c04day& c : days) {
        double ut1 = c.ut1 - (tai ? (c.mjd < 57754 ? 36.0 : 37.0) : 0.0);
        char line[256];
        snprintf(line, sizeof(line), "%8.2f %7.0f %7.0f %9.0f %6.0f 10 10 5 5 3 0 3 %6.0f %6.0f 20 20\n",
                 c.mjd, c.x * 1e6, c.y_ * 1e6, ut1 * 1e7, c.lod * 1e7, c.xrt * 1e6, c.yrt * 1e6);
        s += line;
    }
    return s;
}

}  // namespace

TEST(Blq, ReadsStationCaseInsensitiveWithPhaseSignChanged) {
    std::string path = testutil::shared_data("aux/OCEAN-GOT00.blq");
    REQUIRE_SHARED(path);
    double odisp[66] = {};
    ASSERT_EQ(readblq(path.c_str(), "onsa", odisp), 1);
    // Element (k, c) at c + 3k: M2 radial, M2 west, S2 south, Ssa radial.
    EXPECT_DOUBLE_EQ(odisp[0], 0.00364);
    EXPECT_DOUBLE_EQ(odisp[1], 0.00148);
    EXPECT_DOUBLE_EQ(odisp[2 + 3 * 1], 0.00027);
    EXPECT_DOUBLE_EQ(odisp[0 + 3 * 10], 0.00037);
    // Phases (file: M2 radial -61.4, M2 west 87.2, Ssa south 5.1).
    EXPECT_DOUBLE_EQ(odisp[33], 61.4);
    EXPECT_DOUBLE_EQ(odisp[33 + 1], -87.2);
    EXPECT_DOUBLE_EQ(odisp[33 + 2 + 3 * 10], -5.1);

    path = testutil::shared_data("aux/NTUA.BLQ");
    REQUIRE_SHARED(path);
    ASSERT_EQ(readblq(path.c_str(), "DELF marker words", odisp), 1);
    EXPECT_DOUBLE_EQ(odisp[0], 0.00724);
    EXPECT_DOUBLE_EQ(odisp[2 + 3 * 10], 0.00004);
    EXPECT_DOUBLE_EQ(odisp[33 + 3 * 1], 29.7);
    EXPECT_EQ(readblq(path.c_str(), "ESBC", odisp), 0);  // not in the file
    EXPECT_EQ(readblq(path.c_str(), "", odisp), 0);
    EXPECT_EQ(readblq(path.c_str(), "   ", odisp), 0);
    EXPECT_EQ(readblq((path + ".none").c_str(), "DELF", odisp), 0);
}

TEST(Blq, TruncatedBlockFails) {
    std::string text =
        "$$ header\n"
        "  TEST\n"
        "$$ comment inside the block\n"
        "  .1 .2 .3 .4 .5 .6 .7 .8 .9 .10 .11\n"
        "  .1 .2 .3 .4 .5 .6 .7 .8 .9 .10\n"  // ten numbers: skipped
        "  .2 .2 .3 .4 .5 .6 .7 .8 .9 .10 .11\n"
        "  .3 .2 .3 .4 .5 .6 .7 .8 .9 .10 .11\n"
        "  1 2 3 4 5 6 7 8 9 10 11\n"
        "  4 2 3 4 5 6 7 8 9 10 11\n";
    std::string path = writefile("short.blq", text);
    double odisp[66] = {};
    EXPECT_EQ(readblq(path.c_str(), "test", odisp), 0);
    EXPECT_DOUBLE_EQ(odisp[2], 0.3);    // rows read stay
    EXPECT_DOUBLE_EQ(odisp[34], -4.0);  // phase row of the west component
    remove(path.c_str());
}

// A file cut in its last number, without its line end: the Ssa south
// phase 5.1 cut to "5." still gave 11 numbers, and "-177.7" cut to "-1"
// read as a phase of -1 deg, the station reported as read. A last row
// narrower than the phase row before it fails the block; a whole last row
// without its line end is read.
TEST(Blq, LastRowCutInItsLastNumberFails) {
    const std::string block =
        "  ONSA\n"
        "  .00364 .00125 .00089 .00032 .00222 .00115 .00070 .00008 .00082 .00044 .00037\n"
        "  .00148 .00035 .00040 .00009 .00046 .00043 .00015 .00009 .00012 .00006 .00006\n"
        "  .00069 .00027 .00020 .00004 .00029 .00014 .00009 .00004 .00004 .00002 .00001\n"
        "   -61.4  -51.2  -93.8  -39.8  -57.8 -111.7  -60.4 -168.6    8.4    5.2    2.1\n"
        "    87.2  114.2   57.5  126.3  102.2   35.0   96.8   -7.5 -167.4 -170.0 -177.7\n";
    const std::string last =
        "   110.2  152.3   86.7  149.0   50.6  -59.1   47.5  174.4  -14.5    2.3    5.1";
    const struct {
        std::string text;
        int ret;
    } cases[] = {
        {block + last, 1},                                   // whole, no line end
        {block + last + "\r\n", 1},                          // CRLF
        {block + last.substr(0, last.size() - 1), 0},        // "5." of 5.1
        {block + last.substr(0, last.size() - 2), 0},        // "5"
        {block + last + "\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(c.text.size() - 10));
        std::string path = writefile("cut.blq", c.text);
        double odisp[66] = {};
        EXPECT_EQ(readblq(path.c_str(), "ONSA", odisp), c.ret);
        if (c.ret) {
            EXPECT_DOUBLE_EQ(odisp[33 + 2 + 3 * 10], -5.1);
        }
        EXPECT_DOUBLE_EQ(odisp[33 + 1 + 3 * 10], 177.7);  // row before: read
        remove(path.c_str());
    }
}

// A file written in free columns (one blank or a tab between numbers, each
// as wide as its value) whose whole last row, without its line end, is
// narrower than the row before: nothing is cut, the station is read.
TEST(Blq, LastRowInFreeColumnsIsRead) {
    const std::string amp = "  .00364 .00125 .00089 .00032 .00222 .00115 .00070 .00008 .00082 .00044 .00037\n";
    const std::string rows[] = {
        "  -61.4 -51.2 -93.8 -39.8 -57.8 -111.7 -60.4 -168.6 8.4 5.2 2.1\n"
        "  87.2 114.2 57.5 126.3 102.2 35.0 96.8 -7.5 -167.4 -170.0 -177.7\n"
        "  110.2 152.3 86.7 149.0 50.6 -59.1 47.5 174.4 -14.5 2.3 5.1",
        "  -61.4\t-51.2\t-93.8\t-39.8\t-57.8\t-111.7\t-60.4\t-168.6\t8.4\t5.2\t2.1\n"
        "  87.2\t114.2\t57.5\t126.3\t102.2\t35.0\t96.8\t-7.5\t-167.4\t-170.0\t-177.7\n"
        "  110.2\t152.3\t86.7\t149.0\t50.6\t-59.1\t47.5\t174.4\t-14.5\t2.3\t5.1",
    };
    for (const std::string& phases : rows) {
        SCOPED_TRACE(phases);
        std::string path = writefile("free.blq", "  ONSA\n" + amp + amp + amp + phases);
        double odisp[66] = {};
        EXPECT_EQ(readblq(path.c_str(), "ONSA", odisp), 1);
        EXPECT_DOUBLE_EQ(odisp[33 + 2 + 3 * 0], -110.2);   // M2 south phase, sign changed
        EXPECT_DOUBLE_EQ(odisp[33 + 2 + 3 * 10], -5.1);    // Ssa south phase
        remove(path.c_str());
    }
}

// A row with NUL bytes (a block of zeros over the file, in place) was
// passed over as a row of too few numbers, and the next station's first row
// became this one's last (ONE's third row damaged: ONE read with its rows
// shifted and TWO's first row as its south phases). The block fails.
TEST(Blq, RowWithNulBytesFailsTheBlock) {
    std::string row = "  .1 .2 .3 .4 .5 .6 .7 .8 .9 .10 .11\n";
    std::string bad = "  .1 .2 .3 .4 .5" + std::string(6, '\0') + ".8 .9 .10 .11\n";
    std::string text = "  ONE\n" + row + row + bad + row + row + row + "  TWO\n" +
                       "  9 9 9 9 9 9 9 9 9 9 9\n" + row + row + row + row + row;
    std::string path = writefile("nul.blq", text);
    double odisp[66] = {};
    EXPECT_EQ(readblq(path.c_str(), "one", odisp), 0);
    ASSERT_EQ(readblq(path.c_str(), "two", odisp), 1);
    EXPECT_DOUBLE_EQ(odisp[0], 9.0);
    remove(path.c_str());
}

// A block of five rows followed by the next station: that station's first
// row was taken as the sixth (ONE read with TWO's M2 radial amplitude 9 as
// its south phase, -9 degrees). The short block fails; TWO reads as before.
// So with a station named by digits alone (a marker numbered 1001), whose
// name line was passed over as a row of too few numbers. A row cut short
// within a block is still passed over.
TEST(Blq, BlockCutShortByTheNextStationFails) {
    std::string row = "  .1 .2 .3 .4 .5 .6 .7 .8 .9 .10 .11\n";
    for (const char* two : {"TWO", "1001"}) {
        std::string text = "$$ header\n  ONE\n$$ ONE,  RADI TANG  lon/lat: 1.0 2.0 3.0\n" + row +
                           row + row + row + row + "  " + two + "\n$$ comment\n" +
                           "  9 9 9 9 9 9 9 9 9 9 9\n" + row + row + row + "  1 2 3\n" + row +
                           row;
        std::string path = writefile("five.blq", text);
        double odisp[66] = {};
        EXPECT_EQ(readblq(path.c_str(), "one", odisp), 0) << two;
        double next[66] = {};
        ASSERT_EQ(readblq(path.c_str(), two, next), 1) << two;
        EXPECT_DOUBLE_EQ(next[0], 9.0) << two;
        EXPECT_DOUBLE_EQ(next[65], -0.11) << two;
        remove(path.c_str());
    }
}

// Station names: 18 blocks of the shared GOT00 file put the name from
// column 2 on (" AVEL") and were never found; a RINEX 3 marker's long name
// (ESBC00DNK) never matched the four-letter IDs that BLQ files use. The
// exact name is taken first; only the long form falls back to its ID.
TEST(Blq, StationNamesFromColumnTwoAndLongMarkerNames) {
    std::string path = testutil::shared_data("aux/OCEAN-GOT00.blq");
    REQUIRE_SHARED(path);
    double odisp[66] = {};
    ASSERT_EQ(readblq(path.c_str(), "AVEL", odisp), 1);
    EXPECT_DOUBLE_EQ(odisp[0], 0.01097);                // M2 radial amplitude
    EXPECT_DOUBLE_EQ(odisp[33 + 3 * 10], -0.8);         // Ssa radial phase 0.8
    EXPECT_DOUBLE_EQ(odisp[33 + 2 + 3 * 10], 173.6);    // Ssa south phase -173.6
    ASSERT_EQ(readblq(path.c_str(), "ONSA00SWE", odisp), 1);
    EXPECT_DOUBLE_EQ(odisp[0], 0.00364);

    auto block = [](const std::string& name, double v) {
        std::string b = "  " + name + "\n";
        for (int r = 0; r < 6; r++) {
            for (int k = 0; k < 11; k++) b += " " + std::to_string(v + r);
            b += "\n";
        }
        return b;
    };
    std::string text = "$$ header\n" + block("ESBC", 1.0) + block("MOJN00DNK", 2.0) +
                       block("MOJN", 3.0);
    std::string file = writefile("names.blq", text);
    struct {
        const char* sta;
        int status;
        double first;  // M2 radial amplitude
    } cases[] = {{"ESBC00DNK", 1, 1.0},  {"esbc00dnk marker", 1, 1.0}, {"MOJN00DNK", 1, 2.0},
                 {"MOJN", 1, 3.0},       {"ESBC00", 0, 0.0},           {"ESBCX0DNK", 0, 0.0},
                 {"ESBC00DNKX", 0, 0.0}, {"ESB", 0, 0.0}};
    for (const auto& c : cases) {
        double o[66] = {};
        EXPECT_EQ(readblq(file.c_str(), c.sta, o), c.status) << c.sta;
        EXPECT_DOUBLE_EQ(o[0], c.first) << c.sta;
    }
    remove(file.c_str());
}

TEST(Erp, C04FilesHoldNoVersion2Table) {
    // The shared series are IERS C04 tables, not the "version 2" form: they
    // read without entries.
    std::string path = testutil::shared_data("aux/eop/eopc04_20_excerpt_2016-12-28.txt");
    REQUIRE_SHARED(path);
    erpset erp;
    EXPECT_EQ(readerp(path.c_str(), &erp), 1);
    EXPECT_TRUE(erp.data.empty());
    EXPECT_EQ(readerp((path + ".none").c_str(), &erp), 0);
}

TEST(Erp, ReadsAndInterpolatesTheC04Values) {
    std::string c04 = testutil::shared_data("aux/eop/eopc04_20_excerpt_2016-12-28.txt");
    REQUIRE_SHARED(c04);
    std::vector<c04day> days = readc04(c04);
    ASSERT_EQ(days.size(), 35u);  // 2016-12-28 to 2017-01-31

    for (bool tai : {false, true}) {
        SCOPED_TRACE(tai ? "UT1-TAI" : "UT1-UTC");
        std::string path = writefile("test.erp", igserp(days, tai));
        erpset erp;
        ASSERT_EQ(readerp(path.c_str(), &erp), 1);
        ASSERT_EQ(erp.data.size(), days.size());
        EXPECT_EQ(erp.data.capacity(), 128u);
        for (size_t i = 0; i < days.size(); i++) {
            const erprec& e = erp.data[i];
            EXPECT_DOUBLE_EQ(e.mjd, days[i].mjd);
            EXPECT_NEAR(e.ut1_utc, days[i].ut1, 1e-9) << i;
            EXPECT_NEAR(e.xpr, days[i].xrt * ARCSEC, 1e-16);
        }
        // At 0h UTC of a day: that day's values.
        double erpv[4];
        const c04day& d = days[8];  // 2017-01-05
        ASSERT_EQ(geterp(&erp, gpst_of_utc(d.y, d.m, d.d), erpv), 1);
        EXPECT_NEAR(erpv[0], d.x * ARCSEC, 1e-15);
        EXPECT_NEAR(erpv[1], d.y_ * ARCSEC, 1e-15);
        EXPECT_NEAR(erpv[2], d.ut1, 1e-9);
        EXPECT_NEAR(erpv[3], d.lod, 1e-9);
        // At noon: the mean of the day and the next.
        const c04day& n = days[9];
        ASSERT_EQ(geterp(&erp, gpst_of_utc(d.y, d.m, d.d, 12), erpv), 1);
        EXPECT_NEAR(erpv[0], 0.5 * (d.x + n.x) * ARCSEC, 1e-15);
        EXPECT_NEAR(erpv[2], 0.5 * (d.ut1 + n.ut1), 1e-9);
        // Beyond the ends: extrapolated with the rates of the end entries.
        const c04day& f = days.front();
        ASSERT_EQ(geterp(&erp, gpst_of_utc(2016, 12, 27), erpv), 1);
        EXPECT_NEAR(erpv[0], (f.x - f.xrt) * ARCSEC, 1e-15);
        EXPECT_NEAR(erpv[1], (f.y_ - f.yrt) * ARCSEC, 1e-15);
        EXPECT_NEAR(erpv[2], f.ut1 + f.lod, 1e-9);
        const c04day& l = days.back();
        ASSERT_EQ(geterp(&erp, gpst_of_utc(2017, 2, 2), erpv), 1);
        EXPECT_NEAR(erpv[0], (l.x + 2 * l.xrt) * ARCSEC, 1e-15);
        EXPECT_NEAR(erpv[2], l.ut1 - 2 * l.lod, 1e-9);
        remove(path.c_str());
    }
}

TEST(Erp, UT1MinusUtcAcrossTheLeapSecondOf2016) {
    // UTC was set back by the leap second at the end of 2016-12-31, so the
    // C04 UT1-UTC steps from -0.408 s to +0.591 s between the two days: in
    // the day before it UT1-UTC runs on from -0.408 s (the next day's value
    // less the second), not halfway to +0.591 s.
    std::string c04 = testutil::shared_data("aux/eop/eopc04_20_excerpt_2016-12-28.txt");
    REQUIRE_SHARED(c04);
    std::vector<c04day> days = readc04(c04);
    ASSERT_GE(days.size(), 6u);
    const c04day &d31 = days[3], &d01 = days[4], &d02 = days[5];
    ASSERT_EQ(d31.d, 31);
    ASSERT_EQ(d01.d, 1);
    for (bool tai : {false, true}) {
        SCOPED_TRACE(tai ? "UT1-TAI" : "UT1-UTC");
        std::string path = writefile("leap.erp", igserp(days, tai));
        erpset erp;
        ASSERT_EQ(readerp(path.c_str(), &erp), 1);
        double erpv[4];
        for (double h : {0.0, 6.0, 12.0, 23.0}) {
            ASSERT_EQ(geterp(&erp, gpst_of_utc(2016, 12, 31, h), erpv), 1);
            const double a = h / 24.0;
            EXPECT_NEAR(erpv[2], (1.0 - a) * d31.ut1 + a * (d01.ut1 - 1.0), 1e-9) << h;
            EXPECT_NEAR(erpv[3], (1.0 - a) * d31.lod + a * d01.lod, 1e-9) << h;
        }
        ASSERT_EQ(geterp(&erp, gpst_of_utc(2017, 1, 1), erpv), 1);
        EXPECT_NEAR(erpv[2], d01.ut1, 1e-9);
        ASSERT_EQ(geterp(&erp, gpst_of_utc(2017, 1, 1, 12), erpv), 1);
        EXPECT_NEAR(erpv[2], 0.5 * (d01.ut1 + d02.ut1), 1e-9);
        remove(path.c_str());
    }
    // Extrapolated back over the leap second from a set that starts after
    // it, and forward over it from one that ends before it.
    erpset erp;
    erp.data.push_back(erprec{d01.mjd, 0, 0, 0, 0, d01.ut1, d01.lod});
    double erpv[4];
    ASSERT_EQ(geterp(&erp, gpst_of_utc(2016, 12, 31, 12), erpv), 1);
    EXPECT_NEAR(erpv[2], d01.ut1 - 1.0 + 0.5 * d01.lod, 1e-12);
    erp.data.assign(1, erprec{d31.mjd, 0, 0, 0, 0, d31.ut1, d31.lod});
    ASSERT_EQ(geterp(&erp, gpst_of_utc(2017, 1, 1, 12), erpv), 1);
    EXPECT_NEAR(erpv[2], d31.ut1 + 1.0 - 1.5 * d31.lod, 1e-12);
}

TEST(Erp, SingleEntryAndEmptySet) {
    erpset erp;
    double erpv[4] = {7, 7, 7, 7};
    EXPECT_EQ(geterp(&erp, gpst_of_utc(2017, 1, 1), erpv), 0);
    EXPECT_EQ(erpv[0], 7.0);
    erp.data.push_back(erprec{57754.0, 1e-6, 2e-6, 1e-7, -1e-7, 0.5, 0.001});
    ASSERT_EQ(geterp(&erp, gpst_of_utc(2017, 1, 3), erpv), 1);  // MJD 57756
    EXPECT_NEAR(erpv[0], 1.2e-6, 1e-18);
    EXPECT_NEAR(erpv[1], 1.8e-6, 1e-18);
    EXPECT_NEAR(erpv[2], 0.498, 1e-12);
    EXPECT_DOUBLE_EQ(erpv[3], 0.001);
    // A day back, over the leap second at the end of 2016: UT1-UTC a second
    // less.
    ASSERT_EQ(geterp(&erp, gpst_of_utc(2016, 12, 31), erpv), 1);  // MJD 57753
    EXPECT_NEAR(erpv[0], 0.9e-6, 1e-18);
    EXPECT_NEAR(erpv[2], 0.501 - 1.0, 1e-12);
}

TEST(Erp, MalformedLinesAndFailedGrowth) {
    std::string text = "version 2\n  MJD  Xpole Ypole UT1-UTC LOD\n"
                       "57754.00 1 2 3\n"          // four numbers only
                       "57754.00 1 2 3 4 x\n"      // a letter
                       "57754.00 10 20 30 40\n";
    std::string path = writefile("bad.erp", text);
    erpset erp;
    ASSERT_EQ(readerp(path.c_str(), &erp), 1);
    ASSERT_EQ(erp.data.size(), 1u);
    EXPECT_DOUBLE_EQ(erp.data[0].ut1_utc, 3e-6);
    EXPECT_EQ(erp.data[0].xpr, 0.0);  // no rate columns

    // 200 entries: 128 fit, doubling to 256 fails and empties the table.
    text = "VERSION 2\n  MJD  Xpole Ypole UT1-UTC LOD\n";
    for (int i = 0; i < 200; i++) text += std::to_string(50000 + i) + ".00 1 2 3 4\n";
    path = writefile("long.erp", text);
    erpset big;
    EXPECT_EQ(allocfail::failing(200 * sizeof(erprec),
                                 [&] { return readerp(path.c_str(), &big); }),
              0);
    EXPECT_TRUE(big.data.empty());
    EXPECT_EQ(big.data.capacity(), 0u);
    ASSERT_EQ(readerp(path.c_str(), &big), 1);
    EXPECT_EQ(big.data.size(), 200u);
    EXPECT_EQ(big.data.capacity(), 256u);
    remove(path.c_str());
}

// A file cut short in its last line: five numbers of a line of fourteen,
// the fifth (length of day 12345e-7 s) cut to "12", were taken as an entry
// with a length of day of 1.2e-6 s and no pole rates. A last line without
// its line end is left out when it holds fewer numbers than the entry
// before it; one that is whole (as many numbers) or ended by its line end
// stays, as do files of five-number lines.
TEST(Erp, LastLineCutShortIsNotAnEntry) {
    const std::string head = "version 2\n  MJD  Xpole Ypole UT1-UTC LOD Xsig Ysig UTsig LODsig "
                             "Nr Nf Nt Xrt Yrt\n";
    const std::string row1 = "57754.50 10 20 30 12345 1 1 1 1 3 0 3 40 50";
    const std::string row2 = "57755.50 11 21 31 12346 1 1 1 1 3 0 3 41 51";
    struct Case {
        std::string text;
        size_t entries;
        double lastmjd, lastlod;  // of the last entry (s/day)
        double lastypr = -1.0;    // its pole y rate (1e-6 arcsec/day); < 0: not looked at
    } cases[] = {
        {head + row1 + "\n57755.50 11 21 31 12", 1, 57754.5, 12345e-7},  // cut in the LOD
        {head + row1 + "\n57755.50 11 21 31 12346 1", 1, 57754.5, 12345e-7},  // after it
        {head + row1 + "\n" + row2, 2, 57755.5, 12346e-7},                // whole, no line end
        {head + row1 + "\n57755.50 11 21 31 12\n", 2, 57755.5, 12e-7},   // ended: five numbers
        {head + "57754.50 10 20 30 12345\n57755.50 11 21 31 12346", 2, 57755.5, 12346e-7},
        {head + "57755.50 11 21 31 12", 1, 57755.5, 12e-7},  // no entry before it to compare
        // Lines of the format's 16 numbers: cut in the pole y rate (the
        // 14th, "51" cut to "5"), the line is left out; cut in a rate
        // sigma, its used values are whole.
        {head + row1 + " 7 8\n" + row2.substr(0, row2.size() - 1), 1, 57754.5, 12345e-7, 50},
        {head + row1 + " 7 8\n" + row2 + " 7", 2, 57755.5, 12346e-7, 51},
        // Lines of 14 numbers in fixed columns cut in the pole y rate ("51"
        // to "5"): as many numbers as the line before, the last short of
        // its column; the line is left out.
        {head + row1 + "\n" + row2.substr(0, row2.size() - 1), 1, 57754.5, 12345e-7, 50},
        // The same last line followed by a blank or a CR: its last number
        // ended there, a whole pole y rate of 5.
        {head + row1 + "\n" + row2.substr(0, row2.size() - 1) + " ", 2, 57755.5, 12346e-7, 5},
        {head + row1 + "\r\n" + row2.substr(0, row2.size() - 1) + "\r", 2, 57755.5, 12346e-7, 5},
        // Left-justified columns (the rates begin in one column, 100 and 50
        // end in different ones): a shorter last rate is a value of its
        // own. Right-justified ones (100 and 50 end in one column) still
        // show "51" cut to "5".
        {head + "57753.50 10 20 30 12345 1 1 1 1 3 0 3 40 100\n" +
             "57754.50 10 20 30 12345 1 1 1 1 3 0 3 40 50\n" +
             "57755.50 11 21 31 12346 1 1 1 1 3 0 3 41 5",
         3, 57755.5, 12346e-7, 5},
        {head + "57753.50 10 20 30 12345 1 1 1 1 3 0 3 40 100\n" +
             "57754.50 10 20 30 12345 1 1 1 1 3 0 3 40  50\n" +
             "57755.50 11 21 31 12346 1 1 1 1 3 0 3 41  5",
         2, 57754.5, 12345e-7, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = writefile("cut.erp", c.text);
        erpset erp;
        ASSERT_EQ(readerp(path.c_str(), &erp), 1);
        ASSERT_EQ(erp.data.size(), c.entries);
        EXPECT_DOUBLE_EQ(erp.data.back().mjd, c.lastmjd);
        EXPECT_NEAR(erp.data.back().lod, c.lastlod, 1e-15);
        // the pole y rate of the last entry is the whole one of its line
        if (c.lastypr >= 0) {
            EXPECT_NEAR(erp.data.back().ypr, c.lastypr * 1e-6 * AS2R, 1e-20);
        }
        remove(path.c_str());
    }
}

// A row holding "nan", "inf" or a value beyond a double (1e400) was taken
// as it stood: the NaN or infinity went into the tide displacement of every
// position. The block fails; other stations stay readable.
TEST(Blq, RowWithNonFiniteValuesFailsTheBlock) {
    std::string row = "  .1 .2 .3 .4 .5 .6 .7 .8 .9 .10 .11\n";
    for (const char* bad : {"nan", "-inf", "Infinity", "1e400"}) {
        std::string badrow = "  .1 .2 .3 .4 " + std::string(bad) + " .6 .7 .8 .9 .10 .11\n";
        std::string text = "  ONE\n" + row + row + row + badrow + row + row + "  TWO\n" +
                           "  9 9 9 9 9 9 9 9 9 9 9\n" + row + row + row + row + row;
        std::string path = writefile("nan.blq", text);
        double odisp[66] = {};
        EXPECT_EQ(readblq(path.c_str(), "one", odisp), 0) << bad;
        ASSERT_EQ(readblq(path.c_str(), "two", odisp), 1) << bad;
        EXPECT_DOUBLE_EQ(odisp[0], 9.0);
        remove(path.c_str());
    }
}

TEST(Readpos, TableOfStationsAndPrefixMatch) {
    std::string text = "# lat lon height name\n% another comment\n"
                       "1 2 3 WXYZ9\n"
                       "not a position\n"
                       "45.5 -120.25 100.5 ABCDE\n"
                       "50 60 70 ABCD\n";
    for (int i = 0; i < 2100; i++) {
        char line[64];
        snprintf(line, sizeof(line), "%d.5 %d.25 %d S%04d\n", i % 90, i % 180, i, i);
        text += line;
    }
    std::string path = writefile("stations.pos", text);
    double pos[3];
    readpos(path.c_str(), "ABCD", pos);  // ABCDE comes first
    EXPECT_DOUBLE_EQ(pos[0], 45.5 * M_PI / 180.0);
    EXPECT_DOUBLE_EQ(pos[1], -120.25 * M_PI / 180.0);
    EXPECT_DOUBLE_EQ(pos[2], 100.5);
    readpos(path.c_str(), "S0100", pos);
    EXPECT_DOUBLE_EQ(pos[0], 10.5 * M_PI / 180.0);
    EXPECT_DOUBLE_EQ(pos[2], 100.0);
    // 3 entries before the S-stations: the table ends with S2044.
    readpos(path.c_str(), "S2044", pos);
    EXPECT_DOUBLE_EQ(pos[2], 2044.0);
    readpos(path.c_str(), "S2045", pos);
    EXPECT_EQ(pos[0], 0.0);
    EXPECT_EQ(pos[2], 0.0);
    pos[0] = pos[1] = pos[2] = 9.0;
    readpos((path + ".none").c_str(), "S0100", pos);
    EXPECT_EQ(pos[0], 9.0);  // unchanged
    remove(path.c_str());
}
