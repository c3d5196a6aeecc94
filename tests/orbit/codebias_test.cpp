// Code-bias slots and the CODE DCB / Bias-SINEX readers.
#include "orbit/codebias.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/satellite.h"
#include "testutil.h"

namespace {

const double NS = 1e-9 * CLIGHT;  // metres of one nanosecond

// A Bias-SINEX solution line in the columns of the format (value in
// columns 70-90).
std::string bia(const char* type, const char* prn, const char* sta, const char* o1,
                const char* o2, double ns) {
    char buf[160];
    snprintf(buf, sizeof(buf), "%-5s %-4s %-3s %-9s %-4s %-4s %-14s %-14s %-4s %21.4f %11.4f\n",
             type, "X000", prn, sta, o1, o2, "2016:296:00000", "2016:333:00000", "ns", ns, 0.01);
    return buf;
}

// A CODE DCB line: name field of 26 columns, value in columns 26-34.
std::string dcb(const char* name, double ns) {
    char buf[80];
    snprintf(buf, sizeof(buf), "%-26s%9.3f%11.3f\n", name, ns, 0.005);
    return buf;
}

class CodeBias : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(plat_mkdtemp(dir, "codebias"), 0);
        nav = std::make_unique<navset>();
    }
    void TearDown() override {
        for (auto& f : files) plat_remove(f.c_str());
        plat_rmdir(dir.c_str());
    }
    std::string write(const char* name, const std::string& text) {
        std::string path = dir + "/" + name;
        FILE* fp = fopen(path.c_str(), "w");
        EXPECT_TRUE(fp);
        if (fp) {
            fwrite(text.data(), 1, text.size(), fp);  // NUL bytes included
            fclose(fp);
        }
        files.push_back(path);
        return path;
    }
    double cb(int sat, int grp, int slot) const { return nav->cbias[sat - 1][grp][slot - 1]; }

    std::string dir;
    std::vector<std::string> files;
    std::unique_ptr<navset> nav;
};

}  // namespace

// Must run before any readdcb of this program.
TEST(CodeBiasIx, AllZeroBeforeFirstRead) {
    for (int sys : {SYS_GPS, SYS_GLO, SYS_GAL, SYS_BDS, SYS_SBS}) {
        for (int code = 1; code <= MAXCODE; code++) EXPECT_EQ(code2bias_ix(sys, code), 0);
    }
}

TEST_F(CodeBias, SlotTableAndCodeRange) {
    EXPECT_EQ(readdcb((dir + "/none.BIA").c_str(), nav.get(), nullptr), 0);  // resets the table
    struct { int sys; uint8_t code; int slot; } cases[] = {
        {SYS_GPS, CODE_L1C, 1}, {SYS_GPS, CODE_L1W, 0}, {SYS_GPS, CODE_L1L, 2},
        {SYS_GPS, CODE_L1X, 3}, {SYS_GPS, CODE_L2S, 2}, {SYS_GPS, CODE_L2L, 1},
        {SYS_GPS, CODE_L2X, 3}, {SYS_GPS, CODE_L2W, 0}, {SYS_GPS, CODE_L2C, -1},
        {SYS_GPS, CODE_L5Q, -1}, {SYS_SBS, CODE_L1C, 1}, {SYS_NONE, CODE_L2L, 1},
        {SYS_GLO, CODE_L1C, 1}, {SYS_GLO, CODE_L1P, 0}, {SYS_GLO, CODE_L2C, 1},
        {SYS_GLO, CODE_L2P, 0}, {SYS_GLO, CODE_L1W, -1},
        {SYS_GAL, CODE_L1C, 0}, {SYS_GAL, CODE_L1X, 1}, {SYS_GAL, CODE_L5I, 1},
        {SYS_GAL, CODE_L5Q, 0}, {SYS_GAL, CODE_L5X, 2}, {SYS_GAL, CODE_L7Q, -1},
        {SYS_BDS, CODE_L2I, 0}, {SYS_BDS, CODE_L6I, 0}, {SYS_BDS, CODE_L1C, -1},
        {SYS_BDS, CODE_L6P, -1},  // the last code of the last row
        {SYS_QZS, CODE_L1C, 0}, {SYS_IRN, CODE_L5A, 0},
    };
    for (auto& c : cases) EXPECT_EQ(code2bias_ix(c.sys, c.code), c.slot) << c.sys << " " << int(c.code);
    // Codes outside 1..70 have no slot and never index past the table.
    for (int code : {0, MAXCODE + 1, 255, -1}) {
        for (int sys : {SYS_GPS, SYS_GLO, SYS_GAL, SYS_BDS}) EXPECT_EQ(code2bias_ix(sys, code), -1);
    }
}

TEST_F(CodeBias, OsbEitherOrderAndBands) {
    const int e11 = satno(SYS_GAL, 11);
    std::string a = "+BIAS/SOLUTION\n" + bia("OSB", "G05", "", "C1W", "", 2.0) +
                    bia("OSB", "G05", "", "C1C", "", 1.5) + bia("OSB", "E11", "", "C5X", "", 0.7) +
                    bia("OSB", "E11", "", "C7Q", "", 0.9) + bia("OSB", "G05", "", "L1C", "", 3.0) +
                    "-BIAS/SOLUTION\n";
    std::string b = bia("OSB", "G05", "", "C1C", "", 1.5) + bia("OSB", "G05", "", "C1W", "", 2.0);
    const struct { const char* name; const std::string& text; } files_ab[] = {{"a.BIA", a}, {"b.bsx", b}};
    for (const auto& fab : files_ab) {
        std::string f = write(fab.name, fab.text);
        ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1);
        EXPECT_NEAR(cb(5, 0, 1), 0.5 * NS, 1e-9);
        // C1L and C1X have no OSB line: no difference to the reference
        EXPECT_EQ(cb(5, 0, 2), 0.0);
        EXPECT_EQ(cb(5, 0, 3), 0.0);
        EXPECT_EQ(cb(5, 1, 1), 0.0);
    }
    // E5a into group 1, band 7 skipped; C5X alone (no C5Q reference in the
    // file) gives nothing, with the reference it gives C5Q - C5X.
    std::string f = write("c.bia", bia("OSB", "E11", "", "C5X", "", 0.7) + bia("OSB", "E11", "", "C7Q", "", 0.9));
    ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1);
    for (int k = 1; k <= 3; k++) EXPECT_EQ(cb(e11, 1, k), 0.0);
    f = write("d.bia", bia("OSB", "E11", "", "C5X", "", 0.7) + bia("OSB", "E11", "", "C7Q", "", 0.9) +
                           bia("OSB", "E11", "", "C5Q", "", 0.2));
    ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1);
    EXPECT_NEAR(cb(e11, 1, 2), (0.2 - 0.7) * NS, 1e-9);
    EXPECT_EQ(cb(e11, 1, 1), 0.0);
    EXPECT_EQ(cb(e11, 1, 3), 0.0);
    // After the last read the values of the file before are gone.
    EXPECT_EQ(cb(5, 0, 1), 0.0);
}

// An OSB of 0 is a bias like any other (files that set the clock reference
// codes' OSBs to 0): it pairs with the other code of its slot. A line whose
// value columns are blank gives none.
TEST_F(CodeBias, OsbOfZeroPairsAndBlankValueDoesNot) {
    const int e11 = satno(SYS_GAL, 11);
    std::string cut = bia("OSB", "G06", "", "C1C", "", 1.0);
    cut = cut.substr(0, 70) + "\n";  // the value columns left out
    std::string f = write("z.bia", bia("OSB", "G05", "", "C1W", "", 0.0) +
                                       bia("OSB", "G05", "", "C1C", "", 1.5) +
                                       bia("OSB", "E11", "", "C5Q", "", 0.2) +
                                       bia("OSB", "E11", "", "C5X", "", 0.0) +
                                       bia("OSB", "G06", "", "C1W", "", 2.0) + cut);
    ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1);
    EXPECT_NEAR(cb(5, 0, 1), -1.5 * NS, 1e-9);   // C1W 0 - C1C 1.5
    EXPECT_NEAR(cb(e11, 1, 2), 0.2 * NS, 1e-9);  // C5Q 0.2 - C5X 0
    EXPECT_EQ(cb(6, 0, 1), 0.0);                 // no C1C value: no pair
}

// A value of "nan", "inf" or an overflowing number read as an OSB of 0, and
// paired with the slot's other code into a bias of the whole other OSB
// (G05 C1W 2.0 with a C1C of "nan": 2 ns, 0.6 m). Such a line gives none.
TEST_F(CodeBias, OsbValueThatIsNoNumberGivesNone) {
    for (const char* bad : {"nan", "-inf", "1.0E+400", "0x1p3"}) {
        std::string line = bia("OSB", "G05", "", "C1C", "", 1.5);
        char value[22];
        snprintf(value, sizeof(value), "%21s", bad);
        line.replace(70, 21, value);
        std::string f = write("n.bia", "+BIAS/SOLUTION\n" + bia("OSB", "G05", "", "C1W", "", 2.0) +
                                            line + "-BIAS/SOLUTION\n");
        ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1) << bad;
        EXPECT_EQ(cb(5, 0, 1), 0.0) << bad;  // no C1C value: no pair
    }
}

TEST_F(CodeBias, DsbSignsAndStationLines) {
    nav->glo_fcn[0] = 9;
    std::string f1 = write("d1.BIA", bia("DSB", "G07", "", "C1C", "C1W", 0.5) +
                                         bia("DSB", "G", "ABPO", "C1W", "C2W", -6.9) +
                                         bia("DSB", "R", "ADIS", "C1P", "C1C", 2.0) +
                                         bia("DSB", "G08", "", "C1W", "C2W", 1.0) +    // bands differ
                                         bia("DSB", "G09", "", "C1C", "C1L", 1.0) +    // both non-reference
                                         bia("ISB", "G10", "", "C1W", "C1C", 1.0));    // other type
    ASSERT_EQ(readdcb(f1.c_str(), nav.get(), nullptr), 1);
    EXPECT_NEAR(cb(7, 0, 1), -0.5 * NS, 1e-9);
    for (int sat = 8; sat <= 10; sat++) {
        for (int k = 1; k <= 3; k++) EXPECT_EQ(cb(sat, 0, k), 0.0) << sat;
    }
    EXPECT_EQ(nav->glo_fcn[0], 9);
    int nset = 0;
    for (auto& s : nav->cbias) {
        for (auto& g : s) {
            for (double v : g) nset += v != 0.0;
        }
    }
    EXPECT_EQ(nset, 1);

    std::string f2 = write("d2.BIA", bia("DSB", "G07", "", "C1W", "C1C", 0.5));
    ASSERT_EQ(readdcb(f2.c_str(), nav.get(), nullptr), 1);
    EXPECT_NEAR(cb(7, 0, 1), 0.5 * NS, 1e-9);
}

TEST_F(CodeBias, CodeDcbSatellitesAndReceivers) {
    std::string text = "CODE'S 30-DAY P1-C1 DCB SOLUTION\n" + dcb("G02", 9.9) +  // before any section
                       "\nDIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES AND RECEIVERS:\n\n"
                       "PRN / STATION NAME        VALUE (NS)  RMS (NS)\n"
                       "***   ****************    *****.***   *****.***\n\n" +
                       dcb("G01", -0.653) + dcb("R05", 1.25) + dcb("G03", 0.0) +
                       dcb("G    ALGO 40104M002", 2.5) + dcb("R    ALGO 40104M002", -1.5) +
                       "\nDIFFERENTIAL (P2-C2) CODE BIASES FOR SATELLITES AND RECEIVERS:\n" +
                       dcb("G01", 0.75) + dcb("G    ALGO 40104M002", 3.5) + dcb("G    NOPE", 1.0);
    std::string f = write("P1C1.DCB", text);

    std::vector<stainfo> sta(MAXRCV);
    snprintf(sta[1].name, sizeof(sta[1].name), "ALGO");
    ASSERT_EQ(readdcb(f.c_str(), nav.get(), sta.data()), 1);
    const int r05 = satno(SYS_GLO, 5);
    EXPECT_NEAR(cb(1, 0, 1), -0.653 * NS, 1e-9);
    EXPECT_NEAR(cb(1, 1, 1), 0.75 * NS, 1e-9);
    EXPECT_NEAR(cb(r05, 0, 1), 1.25 * NS, 1e-9);
    EXPECT_EQ(cb(2, 0, 1), 0.0);
    EXPECT_EQ(cb(1, 0, 2), 0.0);
    EXPECT_NEAR(nav->rbias[1][0][0], 2.5 * NS, 1e-9);
    EXPECT_NEAR(nav->rbias[1][1][0], -1.5 * NS, 1e-9);
    EXPECT_NEAR(nav->rbias[1][0][1], 3.5 * NS, 1e-9);
    EXPECT_EQ(nav->rbias[0][0][0], 0.0);

    auto nav2 = std::make_unique<navset>();
    ASSERT_EQ(readdcb(f.c_str(), nav2.get(), nullptr), 1);  // no station table
    EXPECT_NEAR(nav2->cbias[0][0][0], -0.653 * NS, 1e-9);
    EXPECT_EQ(nav2->rbias[1][0][0], 0.0);

    // Names of no known kind are passed over.
    std::string other = write("P1C1.txt", text);
    EXPECT_EQ(readdcb(other.c_str(), nav2.get(), nullptr), 0);
}

// A file cut short in its last line, inside the value: the cut number was
// read as the bias (G01 C1C OSB 10.2472 ns cut to "1": a C1W - C1C bias of
// 3.2 m for 0.43 m; a DCB of -0.653 ns cut to "-0.6"). The value fields are
// right-justified to their last column: a line that ends before it gives
// no bias; one that reaches it (CRLF too) gives its value.
TEST_F(CodeBias, LineCutInItsValueGivesNone) {
    const std::string c1w = bia("OSB", "G01", "", "C1W", "", 11.6848);
    const std::string c1c = bia("OSB", "G01", "", "C1C", "", 10.2472);
    const std::string whole = c1c.substr(0, 91);  // the standard deviation left out
    struct Case {
        std::string last;
        double want;  // ns
    } cases[] = {
        {c1c.substr(0, 86), 0.0},                  // "1"
        {c1c.substr(0, 90), 0.0},                  // "10.247"
        {whole, 11.6848 - 10.2472},                // no line end
        {whole + "\r\n", 11.6848 - 10.2472},
        {c1c, 11.6848 - 10.2472},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        std::string f = write("cut.bia", "+BIAS/SOLUTION\n" + c1w + c.last);
        ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1);
        EXPECT_NEAR(cb(1, 0, 1), c.want * NS, 1e-9);
    }
    const std::string head = "DIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES AND RECEIVERS:\n";
    const std::string g01 = dcb("G01", -0.653);
    const struct {
        std::string last;
        double want;
    } dcbs[] = {{g01.substr(0, 31), 0.0}, {g01.substr(0, 34), 0.0}, {g01.substr(0, 35), -0.653}, {g01, -0.653}};
    for (const auto& c : dcbs) {
        SCOPED_TRACE(c.last);
        std::string f = write("cut.DCB", head + dcb("G02", 1.5) + c.last);
        ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1);
        EXPECT_NEAR(cb(2, 0, 1), 1.5 * NS, 1e-9);
        EXPECT_NEAR(cb(1, 0, 1), c.want * NS, 1e-9);
    }
}

// A line with NUL bytes (a block of zeros over the file, in place) had its
// bias cut short (-12.3456 ns read as -12, 10 cm of code). It is passed
// over; the satellite has no bias of that kind.
TEST_F(CodeBias, LineWithNulBytesIsPassedOver) {
    std::string osb = bia("OSB", "G07", "", "C1W", "", -12.3456);
    osb.replace(osb.find("-12.3456") + 3, 5, std::string(5, '\0'));
    std::string f = write("n.bia", bia("OSB", "G06", "", "C1W", "", 2.0) +
                                       bia("OSB", "G06", "", "C1C", "", 1.5) + osb +
                                       bia("OSB", "G07", "", "C1C", "", 1.0));
    ASSERT_EQ(readdcb(f.c_str(), nav.get(), nullptr), 1);
    EXPECT_NEAR(cb(6, 0, 1), 0.5 * NS, 1e-9);
    EXPECT_EQ(cb(7, 0, 1), 0.0);  // was (-12 - 1) ns
    std::string d = dcb("G01", 1.653);
    d.replace(d.find("1.653") + 2, 3, std::string(3, '\0'));
    std::string g = write("N1C1.DCB", "DIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES:\n" + d +
                                          dcb("G02", 1.25));
    auto nav2 = std::make_unique<navset>();
    ASSERT_EQ(readdcb(g.c_str(), nav2.get(), nullptr), 1);
    EXPECT_EQ(nav2->cbias[0][0][0], 0.0);  // was 1 ns for 1.653
    EXPECT_NEAR(nav2->cbias[1][0][0], 1.25 * NS, 1e-9);
}

TEST_F(CodeBias, SharedSinexSamples) {
    std::string osb = testutil::shared_data("aux/bias/CODE_30day_OSB_2016_excerpt.bia");
    std::string dsb = testutil::shared_data("aux/bias/CODE_1day_DSB_2016-323_excerpt.bia");
    REQUIRE_SHARED(osb);
    REQUIRE_SHARED(dsb);
    const int r01 = satno(SYS_GLO, 1);

    // G01: C1C 10.2472, C1W 11.6848, C2C 10.4707 (no slot), C2W 19.2442 ns;
    // R01: C1C 8.9156, C1P 9.0864, C2P 15.0203 ns.
    // The codes without a line (G01 C1L, C1X, C2L, C2S, C2X; R01 C2C) get
    // no correction, not the reference's whole OSB.
    ASSERT_EQ(readdcb(osb.c_str(), nav.get(), nullptr), 1);
    EXPECT_NEAR(cb(1, 0, 1), (11.6848 - 10.2472) * NS, 1e-6);
    EXPECT_EQ(cb(1, 0, 2), 0.0);
    EXPECT_EQ(cb(1, 0, 3), 0.0);
    for (int k = 1; k <= 3; k++) EXPECT_EQ(cb(1, 1, k), 0.0);
    EXPECT_NEAR(cb(r01, 0, 1), (9.0864 - 8.9156) * NS, 1e-6);
    for (int k = 1; k <= 3; k++) EXPECT_EQ(cb(r01, 1, k), 0.0);

    // DSB G01 C1W-C1C 1.4448 ns, R01 C1P-C1C 0.3956 ns; C2W-C2C has no slot.
    ASSERT_EQ(readdcb(dsb.c_str(), nav.get(), nullptr), 1);
    EXPECT_NEAR(cb(1, 0, 1), 1.4448 * NS, 1e-6);
    EXPECT_EQ(cb(1, 0, 2), 0.0);
    EXPECT_EQ(cb(1, 1, 1), 0.0);
    EXPECT_NEAR(cb(r01, 0, 1), 0.3956 * NS, 1e-6);
}

// The products are kept compressed (.BSX.gz, .DCB.Z): such a file was read
// as its compressed bytes and gave no biases, without a word. It reads as
// the plain file does.
TEST_F(CodeBias, CompressedFilesReadAsThePlainOnes) {
    const char* gzip_argv[] = {"gzip", "-c", nullptr};
    struct Case {
        const char* name;
        std::string text;
        int sat, grp, slot;
        double ns;
    };
    const Case cases[] = {
        {"s.BSX.gz", bia("DSB", "G07", "", "C1W", "C1C", 0.5), 7, 0, 1, 0.5},
        {"P1C1.DCB.Z",
         "DIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES AND RECEIVERS:\n" + dcb("G01", -0.653),
         1, 0, 1, -0.653},
    };
    for (const Case& c : cases) {
        std::string plain = write("plain.txt", c.text);
        std::string packed = dir + "/" + c.name;
        files.push_back(packed);
        if (plat_run("gzip", gzip_argv, plain.c_str(), packed.c_str()) != 0)
            GTEST_SKIP() << "gzip not available";
        auto got = std::make_unique<navset>();
        ASSERT_EQ(readdcb(packed.c_str(), got.get(), nullptr), 1) << c.name;
        EXPECT_NEAR(got->cbias[c.sat - 1][c.grp][c.slot - 1], c.ns * NS, 1e-9) << c.name;
    }
}
