// RTCM control record and framing: set-up and release, RTCM 3 frame search,
// CRC and length handling, the file readers and frame generation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm_testutil.h"
#include "core/strutil.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

using namespace rtcmtest;

namespace {

// A 1005 frame of station staid (22 bytes + CRC).
std::vector<uint8_t> frame1005(int staid, int64_t x = 12345678) {
    bitwriter w;
    w.u(1005, 12).u(staid, 12).u(0, 6).u(0, 4).s(x, 38).u(0, 2).s(2, 38).u(0, 2).s(3, 38);
    return frame3(w);
}

TEST(RtcmRecord, InitAndFree) {
    std::unique_ptr<rtcmctr> r(new rtcmctr{});
    r->nmsg3[5] = 3;
    r->staid = 9;
    copystr(r->opt, "-EPHALL");
    ASSERT_EQ(init_rtcm(r.get()), 1);
    EXPECT_EQ(r->nav.eph.size(), 408u);
    EXPECT_EQ(r->nav.geph.size(), 27u);
    EXPECT_TRUE(r->nav.seph.empty());
    EXPECT_EQ(r->nav.eph[407].iode, -1);
    EXPECT_EQ(r->nav.eph[0].iodc, -1);
    EXPECT_EQ(r->nav.geph[26].iode, -1);
    EXPECT_EQ(r->nav.eph[100].sat, 0);
    EXPECT_TRUE(r->obs.data.empty());
    EXPECT_GE(r->obs.data.capacity(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(r->nmsg3[5], 0u);
    EXPECT_EQ(r->staid, 0);
    EXPECT_STREQ(r->opt, "");
    EXPECT_EQ(r->dgps, nullptr);
    free_rtcm(r.get());
    EXPECT_TRUE(r->nav.eph.empty());
    EXPECT_EQ(r->nav.eph.capacity(), 0u);
    EXPECT_EQ(r->obs.data.capacity(), 0u);
    free_rtcm(r.get());  // twice is harmless
}

TEST(RtcmFraming, GarbageThenFrame) {
    rtcm_holder r;
    std::vector<uint8_t> in = {0x00, 0xFF, 0x12, 0x47, 0xD2, 0x55, 0xAA};
    std::vector<uint8_t> f = frame1005(77);
    in.insert(in.end(), f.begin(), f.end());
    int before = 0;
    EXPECT_EQ(feed3(r.get(), in, &before), 5);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(r->staid, 77);
    EXPECT_EQ(r->nbyte, 0);  // searching again

    // reserved bits between preamble and length are ignored
    std::vector<uint8_t> g = frame1005(77, 5);
    g[1] |= 0xFC;
    refresh_crc(g);
    EXPECT_EQ(feed3(r.get(), g), 5);
    EXPECT_DOUBLE_EQ(r->sta.pos[0], 0.0005);
}

TEST(RtcmFraming, EverySingleBitFlipIsRejected) {
    const std::vector<uint8_t> f = frame1005(77);
    for (size_t bit = 8; bit < f.size() * 8; bit++) {
        rtcm_holder r;
        std::vector<uint8_t> g = f;
        g[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        int nonzero = 0;
        int last = feed3(r.get(), g, &nonzero);
        EXPECT_EQ(last, 0) << bit;
        EXPECT_EQ(nonzero, 0) << bit;
        EXPECT_EQ(r->staid, 0) << bit;
        EXPECT_EQ(r->nmsg3[5], 0u) << bit;
    }
}

TEST(RtcmFraming, LongestPayload) {
    rtcm_holder r;
    bitwriter w;
    w.u(2000, 12);
    while (w.bytes.size() < 1023) w.u(0xA5, 8);
    w.nbit = 1023 * 8;
    w.bytes.resize(1023);
    std::vector<uint8_t> f = frame3(w);
    ASSERT_EQ(f.size(), 1029u);
    EXPECT_EQ(feed3(r.get(), f), 0);
    EXPECT_EQ(r->len, 1026);
    EXPECT_EQ(r->nmsg3[0], 1u);  // decoded (and counted) after a good CRC

    // an empty frame carries no message number: ignored, not counted
    bitwriter none;
    EXPECT_EQ(feed3(r.get(), frame3(none)), 0);
    EXPECT_EQ(r->nmsg3[0], 1u);
    EXPECT_EQ(feed3(r.get(), frame1005(3)), 5);
}

class RtcmFile : public TmpDirTest {};

TEST_F(RtcmFile, CorruptFrameThenGoodFrameInOneCall) {
    std::vector<uint8_t> bad = frame1005(11);
    bad[10] ^= 0x04;
    std::vector<uint8_t> good = frame1005(12);
    std::string data = "\x01\x02";
    data.append(bad.begin(), bad.end());
    size_t good_end = data.size() + good.size();
    data.append(good.begin(), good.end());
    data.append("\xD3\x00", 2);  // a frame start cut by the end of the file
    std::string path = write("a.rtcm3", data);

    rtcm_holder r;
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(input_rtcm3f(r.get(), fp), 5);
    EXPECT_EQ(r->staid, 12);
    EXPECT_EQ(static_cast<size_t>(ftell(fp)), good_end);
    EXPECT_EQ(r->nfail, 0);
    EXPECT_EQ(input_rtcm3f(r.get(), fp), -2);
    fclose(fp);
}

TEST_F(RtcmFile, FramesInsideAFailedFrameAreFound) {
    // a false preamble whose length spans the real frame behind it
    std::vector<uint8_t> good = frame1005(21);
    std::string data("\xD3\x00\x20", 3);  // claims 32 payload bytes
    data.append(good.begin(), good.end());
    data.append(40, '\0');
    std::string path = write("b.rtcm3", data);
    rtcm_holder r;
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(input_rtcm3f(r.get(), fp), 5);
    EXPECT_EQ(r->staid, 21);
    fclose(fp);
}

TEST_F(RtcmFile, ByteLimitPerCall) {
    std::string path = write("c.rtcm3", std::string(5000, '\x55'));
    rtcm_holder r;
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(input_rtcm3f(r.get(), fp), 0);
    EXPECT_EQ(ftell(fp), 4096);
    EXPECT_EQ(input_rtcm3f(r.get(), fp), -2);
    fclose(fp);

    // the RTCM 2 reader has the same limit
    rtcm_holder q;
    fp = fopen(path.c_str(), "rb");
    EXPECT_EQ(input_rtcm2f(q.get(), fp), 0);
    EXPECT_EQ(ftell(fp), 4096);
    EXPECT_EQ(input_rtcm2f(q.get(), fp), -2);
    fclose(fp);
}

TEST_F(RtcmFile, MessageByMessage) {
    std::string data;
    for (int id : {1, 2, 3}) {
        std::vector<uint8_t> f = frame1005(id);
        data.append(f.begin(), f.end());
        data.append("\x00\x13", 2);
    }
    std::string path = write("d.rtcm3", data);
    rtcm_holder r;
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    for (int id : {1, 2, 3}) {
        r->obsflag = 1;  // let each message adopt its station
        EXPECT_EQ(input_rtcm3f(r.get(), fp), 5);
        EXPECT_EQ(r->staid, id);
    }
    EXPECT_EQ(input_rtcm3f(r.get(), fp), -2);
    fclose(fp);
}

// RTCM 2 bytes carry 6 data bits in bytes marked 01 in their top bits; other
// bytes are no part of the stream.
TEST(RtcmFraming, Rtcm2IgnoresUnmarkedBytes) {
    std::string path = testutil::shared_data("raw/rtcm2/naujoks-rtcm2.rtcm2");
    REQUIRE_SHARED(path);
    std::vector<uint8_t> d = read_file(path);
    auto run = [](const std::vector<uint8_t>& v, std::vector<int>& st) {
        rtcm_holder r;
        for (uint8_t b : v) {
            int ret = input_rtcm2(r.get(), b);
            if (ret) st.push_back(ret);
        }
    };
    std::vector<uint8_t> mixed;
    for (size_t i = 0; i < d.size(); i++) {
        mixed.push_back(d[i]);
        if (i % 7 == 0) mixed.push_back(0xC0 | (i & 0x3F));
        if (i % 11 == 0) mixed.push_back(0x80 | (i & 0x3F));
    }
    std::vector<int> a, b;
    run(d, a);
    run(mixed, b);
    EXPECT_GT(a.size(), 10u);
    EXPECT_EQ(a, b);
}

// Random bytes: marked RTCM 2 bytes (so that words pass the parity test now
// and then) and raw bytes with many preambles for RTCM 3.
TEST(RtcmFraming, RandomBytes) {
    std::mt19937 rng(7);
    rtcm_holder r2, r3;
    for (int i = 0; i < 300000; i++) {
        uint8_t b = static_cast<uint8_t>(rng());
        int ret2 = input_rtcm2(r2.get(), static_cast<uint8_t>(0x40 | (b & 0x3F)));
        int ret3 = input_rtcm3(r3.get(), i % 50 == 0 ? 0xD3 : b);
        ASSERT_GE(ret2, -1);
        ASSERT_GE(ret3, -1);
        ASSERT_LT(r2->nbyte, RTCM_MAXBUFF);
        ASSERT_LT(r3->nbyte, RTCM_MAXBUFF);
    }
}

TEST(RtcmGenerate, Rtcm2NotProvided) {
    rtcm_holder r;
    r->nbyte = r->nbit = r->len = 5;
    EXPECT_EQ(gen_rtcm2(r.get(), 1, 0), 0);
    EXPECT_EQ(r->nbyte + r->nbit + r->len, 0);
}

TEST(RtcmGenerate, StationFrameRoundTrip) {
    rtcm_holder r;
    r->staid = 1234;
    r->sta.pos[0] = 4581694.6288;
    r->sta.pos[1] = 556114.3725;
    r->sta.pos[2] = -4389358.4678;
    r->sta.hgt = 0.0349;
    r->sta.itrf = 5;
    ASSERT_EQ(gen_rtcm3(r.get(), 1006, 0, 0), 1);
    ASSERT_EQ(r->nbyte, 27);  // 21-byte payload
    std::vector<uint8_t> f(r->buff, r->buff + r->nbyte);
    EXPECT_EQ(f[0], 0xD3);
    EXPECT_EQ(((f[1] & 3) << 8) | f[2], 21);
    EXPECT_EQ(crc24q(f.data(), 24), (uint32_t(f[24]) << 16) | (f[25] << 8) | f[26]);

    rtcm_holder q;
    EXPECT_EQ(feed3(q.get(), f), 5);
    EXPECT_EQ(q->staid, 1234);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(q->sta.pos[i], r->sta.pos[i], 5e-5);
    EXPECT_NEAR(q->sta.hgt, 0.0349, 5e-5);

    EXPECT_EQ(gen_rtcm3(r.get(), 2000, 0, 0), 0);  // not encoded
}

}  // namespace

// The first frames of a GRAS log of 2011-03-01 (week 1625, GPS - UTC 15 s):
// 1012 of Moscow time of day 32188 s (05:56:28 UTC, tow 194203) and sync 0,
// then per second a 1004 (tow 194204, sync 1) and the 1012 of the same time
// (sync 0), and a last 1004 (tow 194205). A start time given for the day,
// anywhere in it or on the day before or after, dates every epoch on the
// recording's day: the time of day of the first 1012, ambiguous by days
// around a guess, takes its day from the 1004 that follows.
TEST_F(RtcmFile, GlonassTimeOfDayTakesItsDayFromTheNextTimeOfWeek) {
    const std::string src = testutil::shared_data("raw/rtcm3/gpsd/rtcm3-2.rtcm3");
    REQUIRE_SHARED(src);
    const std::string log = testutil::slurp(src);
    ASSERT_GE(log.size(), 794u);
    const std::string path = write("gras.rtcm3", log.substr(0, 794));

    struct want { double tow; int nglo, ngps; };
    const std::vector<want> epochs = {{194203, 8, 0}, {194204, 8, 12}, {194205, 0, 12}};
    const double presets[][2] = {  // day of week (Sunday 0) and time of day (h)
        {2, 5.9}, {2, 0.0}, {2, 12.0}, {2, 18.0}, {2, 23.99},
        {1, 0.0}, {1, 12.0}, {1, 20.0}, {3, 0.0}, {3, 12.0}, {3, 23.0}};
    for (const auto& p : presets) {
        SCOPED_TRACE(testing::Message() << "preset day " << p[0] << " hour " << p[1]);
        rtcm_holder r;
        r->time = gpst2time(1625, p[0] * 86400.0 + p[1] * 3600.0);
        FILE* fp = fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        size_t k = 0;
        for (int ret; (ret = input_rtcm3f(r.get(), fp)) != -2;) {
            if (ret != 1) continue;
            ASSERT_LT(k, epochs.size());
            int week = 0;
            const double tow = time2gpst(r->time, &week);
            EXPECT_EQ(week, 1625);
            EXPECT_NEAR(tow, epochs[k].tow, 1e-6);
            int nglo = 0, ngps = 0;
            for (const obsrec& o : r->obs.data) {
                EXPECT_EQ(timediff(o.time, r->time), 0.0);
                (satsys(o.sat, nullptr) == SYS_GLO ? nglo : ngps)++;
            }
            EXPECT_EQ(nglo, epochs[k].nglo);
            EXPECT_EQ(ngps, epochs[k].ngps);
            k++;
        }
        fclose(fp);
        EXPECT_EQ(k, epochs.size());
    }
}
