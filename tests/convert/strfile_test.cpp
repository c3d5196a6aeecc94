// Converter input streams: set-up by format, dating of the streams, the
// station id and first time after messages, open failures.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/strfile.h"
#include "core/strutil.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

static std::vector<std::string> g_msgs;
int showmsg(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    g_msgs.push_back(buf);
    return 0;
}

class StrFile : public TmpDirTest {};

// RTCM 2/3 and RT17 start from the RTCM time, other formats from the window
// start - 1 s; receiver options and GLONASS channels reach the decoder.
TEST_F(StrFile, SetUpByFormat) {
    convopt opt;
    init_convopt(&opt);
    opt.trtcm = gpst2time(2100, 1000.0);
    opt.ts = gpst2time(2100, 5000.0);
    copystr(opt.rcvopt, "-EPHALL");
    opt.glofcn[3] = 9;
    struct fcase {
        int format;
        double tow;
    };
    for (fcase c : {fcase{STRFMT_RTCM2, 1000}, fcase{STRFMT_RTCM3, 1000}, fcase{STRFMT_RT17, 1000},
                    fcase{STRFMT_UBX, 4999}, fcase{STRFMT_RINEX, 4999}}) {
        strfile* s = init_strfile(c.format, &opt);
        ASSERT_NE(s, nullptr) << c.format;
        EXPECT_EQ(s->staid, -1);
        EXPECT_NEAR(timediff(s->time, gpst2time(2100, c.tow)), 0.0, 1e-9) << c.format;
        EXPECT_EQ(s->nav->glo_fcn[3], 9);
        const char* dopt = c.format <= STRFMT_RTCM3 ? s->rtcm.opt
                           : c.format == STRFMT_RINEX ? s->rnx.opt
                                                      : s->raw.opt;
        EXPECT_STREQ(dopt, "-EPHALL");
        free_strfile(s);
    }
    EXPECT_EQ(init_strfile(STRFMT_SP3, &opt), nullptr);
    free_strfile(nullptr);
}

// A RINEX file: station id 0 after an epoch, the first time from the first
// message with a time, open failures with their messages.
TEST_F(StrFile, RinexMessages) {
    std::string in = testutil::shared_data("rinex/2021-118_slac/slac1180.21o");
    REQUIRE_SHARED(in);
    convopt opt;
    init_convopt(&opt);
    strfile* s = init_strfile(STRFMT_RINEX, &opt);
    ASSERT_NE(s, nullptr);
    g_msgs.clear();
    EXPECT_EQ(open_strfile(s, (dir + "/none.obs").c_str()), 0);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0].rfind("rinex open error: ", 0), 0u);
    std::string bad = write("bad.obs", "no header here\n");
    EXPECT_EQ(open_strfile(s, bad.c_str()), 0);
    EXPECT_EQ(g_msgs.back().rfind("no rinex file: ", 0), 0u);
    EXPECT_EQ(s->fp, nullptr);
    // A clock file is refused at once (its messages would never end).
    std::string clk = write("clk.rnx",
                            "     3.00           C                   G                   RINEX VERSION / TYPE\n"
                            "                                                            END OF HEADER\n"
                            "AS G01 2020 06 25 00 00  0.000000  1    1.000000000000E-04\n");
    EXPECT_EQ(open_strfile(s, clk.c_str()), 0);
    EXPECT_EQ(g_msgs.back(), "rinex clock file, nothing to convert: " + clk);
    EXPECT_EQ(s->fp, nullptr);
    // A byte order mark before the first line (some editors write one)
    // leaves the header readable, and a compact file still recognised.
    std::string bomclk = write("bomclk.rnx",
                               "\xEF\xBB\xBF     3.00           C                   G                   RINEX VERSION / TYPE\n"
                               "                                                            END OF HEADER\n");
    EXPECT_EQ(open_strfile(s, bomclk.c_str()), 0);
    EXPECT_EQ(g_msgs.back(), "rinex clock file, nothing to convert: " + bomclk);
    std::string bomcrx = write("bom.crx",
                               "\xEF\xBB\xBF" "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\n");
    EXPECT_EQ(open_strfile(s, bomcrx.c_str()), 0);
    EXPECT_EQ(g_msgs.back(), "compact rinex file, decompress it first: " + bomcrx);

    ASSERT_EQ(open_strfile(s, in.c_str()), 1);
    int type = 0;
    while ((type = input_strfile(s)) == 0) {
    }
    ASSERT_EQ(type, 1);
    EXPECT_EQ(s->staid, 0);
    EXPECT_EQ(s->tstart.time, s->obs->data[0].time.time);
    EXPECT_EQ(s->time.time, s->obs->data[0].time.time);
    close_strfile(s);
    EXPECT_EQ(s->fp, nullptr);
    EXPECT_EQ(input_strfile(s), -2);
    free_strfile(s);
}

// A compressed input (gzip or .Z), which the converter does not unpack, is
// refused with that reason: a gzipped RINEX file was "no rinex file", a
// gzipped raw log had its bytes searched for frames and ended in "nothing
// converted". Bytes that only begin like a gzip stream are a log.
TEST_F(StrFile, CompressedInputRefused) {
    convopt opt;
    init_convopt(&opt);
    const std::string gz("\x1f\x8b\x08\0\0\0\0\0\0\x03garbage", 17), z("\x1f\x9d\x90garbage", 10);
    for (int format : {STRFMT_RINEX, STRFMT_UBX, STRFMT_RTCM3}) {
        SCOPED_TRACE(format);
        strfile* s = init_strfile(format, &opt);
        ASSERT_NE(s, nullptr);
        for (const std::string& f : {write("a.rnx.gz", gz), write("a.ubx.Z", z)}) {
            g_msgs.clear();
            EXPECT_EQ(open_strfile(s, f.c_str()), 0);
            ASSERT_EQ(g_msgs.size(), 1u);
            EXPECT_EQ(g_msgs[0], "compressed file, decompress it first: " + f);
            EXPECT_EQ(s->fp, nullptr);
        }
        free_strfile(s);
    }
    strfile* s = init_strfile(STRFMT_UBX, &opt);
    ASSERT_NE(s, nullptr);
    std::string log = write("a.ubx", std::string("\x1f\x8b\x07\xb5\x62", 5));
    EXPECT_EQ(open_strfile(s, log.c_str()), 1);
    close_strfile(s);
    free_strfile(s);
}
