// The trace log: levels and prefixes, the copy of errors on standard error,
// the change of file at a GPS day boundary, and the dump formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "core/platform.h"
#include "core/records.h"
#include "core/timesys.h"
#include "core/trace.h"

namespace {

std::string slurp(const std::string& path) {
    std::string s;
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

// Sets the host clock so that timeget() reads this UTC now.
void set_utc(double y, double mo, double d, double h, double mi, double s) {
    const double ep[6] = {y, mo, d, h, mi, s};
    timeset(epoch2time(ep));
}

class Trace : public testing::Test {
protected:
    std::string dir;
    std::string file(const char* name) const { return dir + "/" + name; }

    void SetUp() override { ASSERT_EQ(plat_mkdtemp(dir, "tracetest"), 0); }
    void TearDown() override {
        traceclose();
        tracelevel(0);
        timereset();
        std::vector<std::string> names;
        plat_listdir(dir.c_str(), names);
        for (const auto& n : names) plat_remove(file(n.c_str()).c_str());
        plat_rmdir(dir.c_str());
    }
};

TEST_F(Trace, LevelsPrefixesAndStderrCopy) {
    const std::string path = file("t.trace");
    traceopen(path.c_str());
    tracelevel(2);
    testing::internal::CaptureStderr();
    TRACE(1, "error %d\n", 7);
    TRACE(2, "warning\n");
    TRACE(3, "detail\n");
    TRACE(0, "zero\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error 7\nzero\n");
    EXPECT_EQ(slurp(path), "1 error 7\n2 warning\n0 zero\n");

    // tracet: level, seconds since the open as %9.3f, a colon; file only.
    testing::internal::CaptureStderr();
    TRACET(1, "timed %s\n", "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string all = slurp(path);
    std::string last = all.substr(all.rfind("0 zero\n") + 7);
    // "1 " then the seconds as %9.3f (blanks, digits, a point, 3 decimals).
    ASSERT_EQ(last.size(), 2u + 9u + 2u + 8u) << last;
    EXPECT_EQ(last.substr(0, 2), "1 ");
    const std::string secs = last.substr(2, 9);
    EXPECT_EQ(secs[5], '.') << last;
    for (int i = 0; i < 9; i++) {
        if (i == 5) continue;
        EXPECT_TRUE(secs[i] == ' ' || (secs[i] >= '0' && secs[i] <= '9')) << last;
    }
    EXPECT_TRUE(secs[4] >= '0' && secs[4] <= '9' && secs[8] >= '0' && secs[8] <= '9') << last;
    EXPECT_EQ(last.substr(11), ": timed x\n");
}

TEST_F(Trace, NothingWrittenWhenOff) {
    const std::string path = file("off.trace");
    traceopen(path.c_str());
    tracelevel(0);
    int evaluated = 0;
    const unsigned char bytes[2] = {1, 2};
    const double A[1] = {1};
    testing::internal::CaptureStderr();
    TRACE(1, "error %d\n", ++evaluated);
    TRACET(1, "error %d\n", ++evaluated);
    TRACEB(1, bytes, 2);
    TRACEMAT(1, A, 1, 1, 5, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(evaluated, 0);  // arguments are not evaluated either
    EXPECT_EQ(slurp(path), "");

    // Level 0 messages always pass: on stderr, and in the file with "0 ".
    testing::internal::CaptureStderr();
    TRACE(0, "always\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "always\n");
    EXPECT_EQ(slurp(path), "0 always\n");

    // With the log closed, a high level only lets errors reach stderr.
    traceclose();
    tracelevel(5);
    testing::internal::CaptureStderr();
    TRACE(1, "error\n");
    TRACE(2, "warning\n");
    TRACET(1, "timed\n");
    TRACEB(1, bytes, 2);
    TRACEMAT(1, A, 1, 1, 5, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error\n");
    EXPECT_EQ(slurp(path), "0 always\n");
}

TEST_F(Trace, EmptyTemplateTracesToStderr) {
    traceopen("");
    tracelevel(2);
    testing::internal::CaptureStderr();
    TRACE(2, "warning\n");
    traceclose();  // leaves stderr open
    TRACE(1, "error\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "2 warning\nerror\n");
}

// Templates whose expansion stays the same keep their file across days; the
// log is never truncated. A second open without a close is also safe.
TEST_F(Trace, SameNameAcrossDaysIsNeverReopened) {
    const struct {
        const char* tmpl;
        const char* name;
    } cases[] = {{"plain.trace", "plain.trace"}, {"year_%Y.trace", "year_2023.trace"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        set_utc(2023, 6, 10, 12, 0, 0);
        traceopen(file(c.tmpl).c_str());
        traceopen(file(c.tmpl).c_str());
        tracelevel(3);
        TRACE(3, "day one\n");
        set_utc(2023, 6, 11, 12, 0, 0);
        TRACE(3, "day two\n");
        set_utc(2023, 6, 14, 1, 0, 0);
        TRACET(3, "day five\n");
        std::string s = slurp(file(c.name));
        EXPECT_EQ(s.find("3 day one\n3 day two\n3 "), 0u) << s;
        EXPECT_NE(s.find(": day five\n"), std::string::npos) << s;
        traceclose();
    }
}

// The day is the GPS day: at 23:59:50 UTC it is already 00:00:08 of the next
// day in GPS time (18 leap seconds in 2023), so the log moves on then.
TEST_F(Trace, DayKeywordMovesToNewFileAtGpsDay) {
    set_utc(2023, 6, 10, 12, 0, 0);
    traceopen(file("d%Y%m%d.trace").c_str());
    tracelevel(3);
    TRACE(3, "a\n");
    set_utc(2023, 6, 10, 23, 59, 30);  // GPS 23:59:48, same day
    TRACE(3, "b\n");
    set_utc(2023, 6, 10, 23, 59, 50);  // GPS 00:00:08 of June 11
    TRACE(3, "c\n");
    set_utc(2023, 6, 11, 10, 0, 0);
    TRACE(3, "d\n");
    EXPECT_EQ(slurp(file("d20230610.trace")), "3 a\n3 b\n");
    EXPECT_EQ(slurp(file("d20230611.trace")), "3 c\n3 d\n");
}

TEST_F(Trace, DumpFormats) {
    const std::string path = file("dump.trace");
    traceopen(path.c_str());
    tracelevel(5);

    const unsigned char b9[9] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};
    const unsigned char b16[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    TRACEB(5, b9, 9);
    TRACEB(5, b16, 16);
    std::string want = "0123456789ABCDEF FF\n0001020304050607 08090A0B0C0D0E0F \n";

    // A 1 x 3 row, width 13 and 4 decimals: three fields of 14 characters.
    const double row[3] = {1.5, -2.25, 1000};
    TRACEMAT(5, row, 1, 3, 13, 4);
    want += "        1.5000       -2.2500     1000.0000\n";
    // A 2 x 2 matrix, column-major: rows (1 3) and (2 4).
    const double m22[4] = {1, 2, 3, 4};
    TRACEMAT(5, m22, 2, 2, 4, 1);
    want += "  1.0  3.0\n  2.0  4.0\n";

    obsrec o{};
    const double ep[6] = {2023, 6, 10, 12, 0, 0};
    o.time = epoch2time(ep);
    o.sat = 1;
    o.rcv = 1;
    o.cp[0] = 1234.5678;
    o.pr[0] = 20000000.123;
    o.lli[0] = 1;
    o.code[0] = 1;
    o.code[1] = 14;
    o.cpstd[0] = 5;
    o.prstd[0] = 11;
    o.snr[0] = 45000;
    TRACEOBS(5, &o, 1);
    want += std::string(" ( 1) 2023/06/10 12:00:00.000 G01 rcv1") + "      1234.568" +
            "         0.000" + "  20000000.123" + "         0.000" + " 1 0 1 14 5 b 45.0 0.0\n";
    EXPECT_EQ(slurp(path), want);

    // Nothing past the trace level.
    tracelevel(4);
    TRACEB(5, b9, 9);
    TRACEMAT(5, row, 1, 3, 13, 4);
    TRACEOBS(5, &o, 1);
    EXPECT_EQ(slurp(path), want);
}

TEST_F(Trace, NavigationDumps) {
    const std::string path = file("nav.trace");
    traceopen(path.c_str());
    tracelevel(5);
    auto nav = std::make_unique<navset>();
    const double t0[6] = {2023, 6, 10, 12, 0, 0}, t1[6] = {2023, 6, 10, 11, 59, 30};
    ephrec e{};
    e.sat = 5;
    e.toe = epoch2time(t0);
    e.ttr = epoch2time(t1);
    e.iode = 45;
    e.iodc = 301;
    e.svh = 0x3f;
    nav->eph.push_back(e);
    const double alpha[4] = {1.1176e-08, 7.4506e-09, -5.9605e-08, -1.1921e-07};
    const double beta[4] = {90112, 0, -196610, -65536};
    for (int i = 0; i < 4; i++) {
        nav->ion_gps[i] = alpha[i];
        nav->ion_gps[4 + i] = beta[i];
    }
    gephrec g{};
    g.sat = 33 + 2;  // R03
    g.toe = epoch2time(t0);
    g.tof = epoch2time(t1);
    g.frq = -4;
    g.taun = 1.25e-5;
    nav->geph.push_back(g);

    tracenav_impl(5, nav.get());
    tracegnav_impl(5, nav.get());
    EXPECT_EQ(slurp(path),
              "(  1) G05 : 2023/06/10 12:00:00 2023/06/10 11:59:30  45 301 3f\n"
              "(ion) 1.1176e-08 7.4506e-09 -5.9605e-08 -1.1921e-07\n"
              "(ion) 9.0112e+04 0.0000e+00 -1.9661e+05 -6.5536e+04\n"
              "(ion) 0.0000e+00 0.0000e+00 0.0000e+00 0.0000e+00\n"
              "(  1) R03 : 2023/06/10 12:00:00 2023/06/10 11:59:30 -4  0   12.500\n");

    // Precise clocks: one line per satellite number 1-204 of each epoch.
    const std::string cpath = file("pclk.trace");
    traceopen(cpath.c_str());
    auto clk = std::make_unique<pclkrec>();
    clk->time = epoch2time(t0);
    clk->index = 2;
    clk->clk[0] = 1e-6;
    clk->cstd[0] = 2e-10f;
    nav->pclk.push_back(*clk);
    tracepclk_impl(5, nav.get());
    std::string s = slurp(cpath);
    EXPECT_EQ(s.substr(0, s.find('\n') + 1), "2023/06/10 12:00:00 2 G01      1000.000  0.200\n");
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 204);
}

}  // namespace
