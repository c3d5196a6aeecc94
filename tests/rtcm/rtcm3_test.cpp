// RTCM 3 dispatch, counters, station-ID rule and station/text messages, on
// frames built here from the message definitions and on recorded streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "rtcm/rtcm.h"
#include "rtcm_testutil.h"
#include "core/strutil.h"
#include "testutil.h"

using namespace rtcmtest;

namespace {

// Message 1005 (or 1006 with an antenna height) of a station; coordinates in
// units of 0.0001 m written as 38-bit two's-complement fields.
bitwriter arp(int type, int staid, int itrf, const int64_t xyz[3], int hgt = -1) {
    bitwriter w;
    w.u(type, 12).u(staid, 12).u(itrf, 6).u(0xF, 4);
    w.s(xyz[0], 38).u(0, 2).s(xyz[1], 38).u(0, 2).s(xyz[2], 38);
    if (type == 1006) w.u(hgt, 16);
    return w;
}

bitwriter text_msg(int type, int staid, const std::vector<std::string>& texts, int setup) {
    bitwriter w;
    w.u(type, 12).u(staid, 12);
    for (size_t k = 0; k < texts.size(); k++) {
        w.u(texts[k].size(), 8).text(texts[k]);
        if (k == 0) w.u(setup, 8);
    }
    return w;
}

// Decodes one frame given by its payload through the byte assembler.
int decode(rtcmctr* r, const bitwriter& w) { return feed3(r, frame3(w)); }

const int64_t XYZ[3] = {11121899000, -48429550001, 39853522000};  // 0.0001 m

TEST(Rtcm3Station, ArpMessages) {
    rtcm_holder r;
    EXPECT_EQ(decode(r.get(), arp(1006, 700, 5, XYZ, 0x2710)), 5);
    EXPECT_DOUBLE_EQ(r->sta.pos[0], 1112189.9000);
    EXPECT_DOUBLE_EQ(r->sta.pos[1], -4842955.0001);
    EXPECT_DOUBLE_EQ(r->sta.pos[2], 3985352.2000);
    EXPECT_DOUBLE_EQ(r->sta.hgt, 1.0);
    EXPECT_EQ(r->sta.deltype, 1);
    EXPECT_EQ(r->sta.itrf, 5);
    EXPECT_STREQ(r->sta.name, "0700");
    EXPECT_EQ(r->staid, 700);

    const int64_t neg[3] = {-1, -(int64_t(1) << 37), (int64_t(1) << 37) - 1};
    r->sta.del[0] = 3.0;
    EXPECT_EQ(decode(r.get(), arp(1005, 700, 0, neg)), 5);
    EXPECT_DOUBLE_EQ(r->sta.pos[0], -0.0001);
    EXPECT_DOUBLE_EQ(r->sta.pos[1], -(int64_t(1) << 37) * 0.0001);
    EXPECT_DOUBLE_EQ(r->sta.pos[2], ((int64_t(1) << 37) - 1) * 0.0001);
    EXPECT_EQ(r->sta.hgt, 0.0);
    EXPECT_EQ(r->sta.deltype, 0);
    EXPECT_EQ(r->sta.del[0], 0.0);
    EXPECT_EQ(r->nmsg3[5], 1u);
    EXPECT_EQ(r->nmsg3[6], 1u);

    // wrong lengths: 1005 must be 22 bytes, 1006 at least 24
    bitwriter pad = arp(1005, 700, 0, XYZ);
    pad.u(0, 8);
    bitwriter cut = arp(1006, 700, 0, XYZ, 7);
    cut.bytes.pop_back();
    r->sta.pos[0] = 0;
    EXPECT_EQ(decode(r.get(), pad), -1);
    EXPECT_EQ(decode(r.get(), cut), -1);
    EXPECT_EQ(r->sta.pos[0], 0.0);
    EXPECT_EQ(r->nmsg3[5], 1u);  // failures are not counted
    EXPECT_EQ(r->nmsg3[6], 1u);
}

TEST(Rtcm3Station, StationIdRule) {
    rtcm_holder r;
    copystr(r->opt, "-EPHALL -STA=1234");
    EXPECT_EQ(decode(r.get(), arp(1005, 1234, 0, XYZ)), 5);
    EXPECT_EQ(decode(r.get(), arp(1005, 99, 0, XYZ)), -1);
    EXPECT_EQ(r->staid, 1234);

    rtcm_holder q;
    q->staid = 10;
    EXPECT_EQ(decode(q.get(), arp(1005, 11, 0, XYZ)), -1);  // mid-epoch change
    EXPECT_EQ(q->staid, 0);
    EXPECT_EQ(decode(q.get(), arp(1005, 11, 0, XYZ)), 5);
    EXPECT_EQ(q->staid, 11);
    q->obsflag = 1;  // after a complete epoch a new station is adopted
    EXPECT_EQ(decode(q.get(), arp(1005, 12, 0, XYZ)), 5);
    EXPECT_EQ(q->staid, 12);
}

TEST(Rtcm3Station, Descriptors) {
    rtcm_holder r;
    const std::string ant = "ASH701945E_M    NONE";
    EXPECT_EQ(decode(r.get(), text_msg(1033, 7, {ant, "24222", "TRIMBLE NETR5", "4.17", "X9"}, 3)), 5);
    EXPECT_STREQ(r->sta.antdes, ant.c_str());
    EXPECT_EQ(r->sta.antsetup, 3);
    EXPECT_STREQ(r->sta.antsno, "24222");
    EXPECT_STREQ(r->sta.rectype, "TRIMBLE NETR5");
    EXPECT_STREQ(r->sta.recver, "4.17");
    EXPECT_STREQ(r->sta.recsno, "X9");
    EXPECT_STREQ(r->sta.name, "0007");

    // 1007 sets the antenna and empties the serial; 40 characters keep 31,
    // the setup ID follows all 40
    const std::string longant(40, 'A');
    EXPECT_EQ(decode(r.get(), text_msg(1007, 7, {longant}, 9)), 5);
    EXPECT_EQ(std::string(r->sta.antdes), std::string(31, 'A'));
    EXPECT_EQ(r->sta.antsetup, 9);
    EXPECT_STREQ(r->sta.antsno, "");

    EXPECT_EQ(decode(r.get(), text_msg(1008, 7, {longant, "SN-0123456789-0123456789-0123456789"}, 1)), 5);
    EXPECT_STREQ(r->sta.antsno, "SN-0123456789-0123456789-012345");

    // a frame one byte short of its counts
    for (int type : {1007, 1008, 1033}) {
        std::vector<std::string> t = {"ANT", "S1", "REC", "V", "R1"};
        t.resize(type == 1007 ? 1 : type == 1008 ? 2 : 5);
        bitwriter w = text_msg(type, 7, t, 0);
        w.bytes.pop_back();
        EXPECT_EQ(decode(r.get(), w), -1) << type;
    }
}

TEST(Rtcm3Station, GlonassBiases) {
    rtcm_holder r;
    bitwriter w;
    w.u(1230, 12).u(42, 12).u(1, 1).u(0, 3).u(0x9, 4).s(-32768, 16).s(50, 16);
    r->sta.glo_cp_bias[1] = 9.0;
    EXPECT_EQ(decode(r.get(), w), 5);
    EXPECT_EQ(r->sta.glo_cp_align, 1);
    EXPECT_EQ(r->sta.glo_cp_bias[0], 0.0);  // not available
    EXPECT_EQ(r->sta.glo_cp_bias[1], 0.0);
    EXPECT_EQ(r->sta.glo_cp_bias[2], 0.0);
    EXPECT_DOUBLE_EQ(r->sta.glo_cp_bias[3], 1.0);

    bitwriter hdr;  // ends right after the mask (8 bytes with the header)
    hdr.u(1230, 12).u(42, 12).u(0, 1).u(0, 3).u(0xF, 4).u(0, 8);
    EXPECT_EQ(decode(r.get(), hdr), 5);
    EXPECT_EQ(r->sta.glo_cp_align, 0);
    EXPECT_EQ(r->sta.glo_cp_bias[3], 0.0);

    bitwriter shortf;
    shortf.u(1230, 12).u(42, 12).u(0, 8);
    EXPECT_EQ(decode(r.get(), shortf), -1);
}

TEST(Rtcm3Text, Message1029) {
    rtcm_holder r;
    std::string t(127, 'x');
    t[0] = 'A';
    bitwriter w;
    w.u(1029, 12).u(23, 12).u(132, 16).u(59100, 17).u(127, 7).u(127, 8).text(t);
    EXPECT_EQ(decode(r.get(), w), 0);
    EXPECT_EQ(std::string(r->msg), t.substr(0, 126));
    EXPECT_EQ(r->nmsg3[29], 1u);

    bitwriter cut;  // 5 characters announced, 4 present
    cut.u(1029, 12).u(23, 12).u(132, 16).u(59100, 17).u(5, 7).u(5, 8).text("abcd");
    EXPECT_EQ(decode(r.get(), cut), -1);
    bitwriter tiny;
    tiny.u(1029, 12).u(23, 12);
    EXPECT_EQ(decode(r.get(), tiny), -1);
}

TEST(Rtcm3Dispatch, CountersAndUnsupported) {
    rtcm_holder r;
    struct {
        int type, index, status;
    } cases[] = {
        {1013, 13, 0}, {4072, 302, 0}, {2000, 0, 0}, {1021, 21, 0},
        {1039, 39, 0}, {4073, 303, 0}, {1299, 299, 0}, {4070, 300, 0},
        {1070, 70, 0}, {1300, 0, 0},   {4069, 0, 0},   {4095, 325, 0},
    };
    for (const auto& c : cases) {
        bitwriter w;
        w.u(c.type, 12).u(0, 28);
        uint32_t before = r->nmsg3[c.index];
        EXPECT_EQ(decode(r.get(), w), c.status) << c.type;
        EXPECT_EQ(r->nmsg3[c.index], before + 1) << c.type;
    }
    // description while the text flag is set
    r->outtype = 1;
    bitwriter w;
    w.u(4073, 12).u(5, 4).u(0, 8);
    decode(r.get(), w);
    EXPECT_STREQ(r->msgtype, "RTCM 4073 (   6): subtype=5");
}

// 1001/1003/1009/1011 carry the header alone: the dispatcher completes the
// epoch (flag and status 1) exactly when the multiple-message bit is 0.
TEST(Rtcm3Dispatch, HeaderOnlyLegacyMessagesFollowTheSyncBit) {
    for (int type : {1001, 1003, 1009, 1011}) {
        rtcm_holder r;
        bool glo = type >= 1009;
        for (int sync : {1, 0, 1}) {
            bitwriter w;
            w.u(type, 12).u(7, 12).u(3600000, glo ? 27 : 30).u(sync, 1).u(0, 5).u(0, 4);
            w.u(0, 16);  // room beyond the 10-byte minimum
            int want = sync ? 0 : 1;
            EXPECT_EQ(decode(r.get(), w), want) << type << " sync=" << sync;
            EXPECT_EQ(r->obsflag, want) << type << " sync=" << sync;
        }
        EXPECT_EQ(r->nmsg3[type - 1000], 3u) << type;
    }
}

TEST(Rtcm3Dispatch, HostClockOption) {
    rtcm_holder r;
    copystr(r->opt, "-RT_INP");
    bitwriter w;
    w.u(2000, 12).u(0, 4);
    decode(r.get(), w);
    int week;
    double tow = time2gpst(r->time, &week);
    double now = time2gpst(utc2gpst(timeget()), nullptr);
    EXPECT_EQ(tow, std::floor(tow));
    EXPECT_NEAR(std::fmod(now - tow + 604800.0, 604800.0), 0.0, 2.0);
}

// ---- recorded streams --------------------------------------------------------

// Decodes one file message by message; returns the record.
void decode_file(const std::string& path, rtcm_holder& r, std::map<int, int>& ok,
                 int* nfailed) {
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    int ret;
    *nfailed = 0;
    while ((ret = input_rtcm3f(r.get(), fp)) != -2) {
        if (ret < 0) ++*nfailed;
    }
    fclose(fp);
    for (int i = 0; i < 400; i++)
        if (r->nmsg3[i]) ok[i] = static_cast<int>(r->nmsg3[i]);
}

TEST(Rtcm3Streams, CountsMatchFrameScan) {
    const char* files[] = {"gpsd/rtcm3-1.rtcm3", "gpsd/rtcm3-2.rtcm3", "gpsd/rtcm3-3.rtcm3",
                           "gpsd/rtcm3.2.rtcm3", "gpsd/rtcm3.bndm.rtcm3",
                           "with_reference/reference-3msg-1brokenCRC.rtcm3",
                           "with_reference/reference-3msg-2brokenCRC.rtcm3",
                           "with_reference/reference-3msg-interleaved.rtcm3"};
    for (const char* f : files) {
        std::string path = testutil::shared_data(std::string("raw/rtcm3/") + f);
        REQUIRE_SHARED(path);
        std::map<int, int> expect;
        for (const auto& s : scan_frames(read_file(path))) {
            int t = s.type;
            int idx = (t >= 1001 && t <= 1299) ? t - 1000 : (t >= 4070 && t <= 4099) ? t - 3770 : 0;
            expect[idx]++;
        }
        rtcm_holder r;
        std::map<int, int> got;
        int nfailed;
        decode_file(path, r, got, &nfailed);
        EXPECT_EQ(nfailed, 0) << f;
        EXPECT_EQ(got, expect) << f;
    }
}

TEST(Rtcm3Streams, StationValuesOfReferenceDumps) {
    // rtcm3-2 (GRAS): 1006 and 1033 as in the gpsd dump
    std::string p2 = testutil::shared_data("raw/rtcm3/gpsd/rtcm3-2.rtcm3");
    REQUIRE_SHARED(p2);
    {
        rtcm_holder r;
        std::map<int, int> got;
        int nfailed;
        decode_file(p2, r, got, &nfailed);
        EXPECT_EQ(got[6], 8);
        EXPECT_EQ(got[33], 8);
        EXPECT_NEAR(r->sta.pos[0], 4581694.6288, 5e-5);
        EXPECT_NEAR(r->sta.pos[1], 556114.3725, 5e-5);
        EXPECT_NEAR(r->sta.pos[2], 4389358.4678, 5e-5);
        EXPECT_NEAR(r->sta.hgt, 0.0349, 5e-5);
        EXPECT_EQ(r->sta.deltype, 1);
        EXPECT_STREQ(r->sta.name, "0000");
        EXPECT_STREQ(r->sta.antdes, "ASH701945E_M    NONE");
        EXPECT_EQ(r->sta.antsetup, 0);
        EXPECT_STREQ(r->sta.antsno, "24222");
        EXPECT_STREQ(r->sta.rectype, "TRIMBLE NETR5");
        EXPECT_STREQ(r->sta.recver, "");
    }
    // rtcm3-3 (USNO): station 700, ITRF year 5
    std::string p3 = testutil::shared_data("raw/rtcm3/gpsd/rtcm3-3.rtcm3");
    REQUIRE_SHARED(p3);
    {
        rtcm_holder r;
        std::map<int, int> got;
        int nfailed;
        decode_file(p3, r, got, &nfailed);
        EXPECT_EQ(got[6], 17);
        EXPECT_EQ(r->staid, 700);
        EXPECT_EQ(r->sta.itrf, 5);
        EXPECT_NEAR(r->sta.pos[0], 1112189.9000, 5e-5);
        EXPECT_NEAR(r->sta.pos[1], -4842955.0001, 5e-5);
        EXPECT_NEAR(r->sta.pos[2], 3985352.2000, 5e-5);
        EXPECT_EQ(r->sta.hgt, 0.0);
    }
}

TEST(Rtcm3Streams, SingleStationMessagesOfJsonReferences) {
    auto one = [](const char* name, rtcm_holder& r) {
        std::string p = testutil::shared_data(std::string("raw/rtcm3/with_reference/BASE/") + name);
        if (!testutil::exists(p)) return -99;
        std::vector<uint8_t> d = read_file(p);
        return feed3(r.get(), d);
    };
    std::string base = testutil::shared_data("raw/rtcm3/with_reference/BASE/msg1005.rtcm3");
    REQUIRE_SHARED(base);
    {
        rtcm_holder r;
        EXPECT_EQ(one("msg1005.rtcm3", r), 5);
        EXPECT_EQ(r->staid, 42);
        EXPECT_EQ(r->sta.itrf, 0);
        EXPECT_NEAR(r->sta.pos[0], 3335931.1125, 5e-5);
        EXPECT_NEAR(r->sta.pos[1], 1743295.6681, 5e-5);
        EXPECT_NEAR(r->sta.pos[2], 5132130.4266, 5e-5);
    }
    {
        rtcm_holder r;
        EXPECT_EQ(one("msg1006.rtcm3", r), 5);
        EXPECT_NEAR(r->sta.pos[0], -1078805.6687, 5e-5);
        EXPECT_NEAR(r->sta.pos[1], -5874977.0231, 5e-5);
        EXPECT_NEAR(r->sta.pos[2], 2234281.5866, 5e-5);
        EXPECT_EQ(r->sta.hgt, 0.0);
    }
    {
        rtcm_holder r;
        EXPECT_EQ(one("msg1007.rtcm3", r), 5);
        EXPECT_EQ(r->staid, 42);
        EXPECT_STREQ(r->sta.antdes, "UNKNOWN");
        EXPECT_EQ(r->sta.antsetup, 0);
    }
    {
        rtcm_holder r;
        EXPECT_EQ(one("msg1033.rtcm3", r), 5);
        EXPECT_STREQ(r->sta.antdes, "ADVNULLANTENNA");
        EXPECT_EQ(r->sta.antsetup, 233);
        EXPECT_STREQ(r->sta.antsno, "a0001");
        EXPECT_STREQ(r->sta.rectype, "UNICORE");
        EXPECT_STREQ(r->sta.recver, "unknown");
        EXPECT_STREQ(r->sta.recsno, "unknown");
    }
    {
        rtcm_holder r;
        r->sta.glo_cp_bias[0] = 5.0;
        EXPECT_EQ(one("msg1230.rtcm3", r), 5);
        EXPECT_EQ(r->staid, 42);
        EXPECT_EQ(r->sta.glo_cp_align, 0);
        for (double b : r->sta.glo_cp_bias) EXPECT_EQ(b, 0.0);
    }
    {
        rtcm_holder r;
        EXPECT_EQ(one("msg1029.rtcm3", r), 0);
        EXPECT_EQ(r->nmsg3[29], 1u);
        EXPECT_STREQ(r->msg, "UTF-8 проверка wörter");  // 21 characters, 30 bytes
    }
}

// ---- robustness ---------------------------------------------------------------

// Every dispatched message number with random payloads of random length and
// a good CRC, then recorded frames with random bit flips (CRC refreshed) and
// cut short: the decoders must stay within the frame (run under ASan/UBSan).
TEST(Rtcm3Fuzz, RandomAndDamagedFrames) {
    std::mt19937 rng(20261218);
    std::vector<int> types = {11, 12, 13, 14, 63};
    for (int t = 1001; t <= 1299; t++) types.push_back(t);
    for (int t = 4070; t <= 4099; t++) types.push_back(t);
    rtcm_holder r;
    for (int iter = 0; iter < 20000; iter++) {
        bitwriter w;
        w.u(types[rng() % types.size()], 12);
        int n = static_cast<int>(rng() % (iter % 10 == 0 ? 1022 : 64));
        for (int i = 0; i < n; i++) w.u(rng() & 0xFF, 8);
        std::vector<uint8_t> f = frame3(w);
        if (iter % 3 == 0) copystr(r->opt, iter % 2 ? "-EPHALL -GALINAV -INVPRR" : "-STA=0");
        int ret = feed3(r.get(), f);
        EXPECT_GE(ret, -1);
        EXPECT_LE(ret, 20);
        if (r->obs.data.size() > static_cast<size_t>(MAXOBS)) FAIL() << "buffer overrun";
    }

    std::string path = testutil::shared_data("raw/rtcm3/gpsd/rtcm3.2.rtcm3");
    REQUIRE_SHARED(path);
    std::vector<uint8_t> d = read_file(path);
    for (const auto& s : scan_frames(d)) {
        for (int k = 0; k < 20; k++) {
            std::vector<uint8_t> f(d.begin() + s.off, d.begin() + s.off + s.len + 3);
            for (int j = 0; j < 1 + k % 4; j++) {
                size_t bit = 24 + rng() % ((f.size() - 6) * 8);
                f[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
            if (k % 5 == 4) {  // claim a shorter payload than the message needs
                int n = static_cast<int>(rng() % (s.len - 3));
                f.resize(3 + n + 3);
                f[1] = static_cast<uint8_t>(n >> 8);
                f[2] = static_cast<uint8_t>(n & 0xFF);
            }
            refresh_crc(f);
            int ret = feed3(r.get(), f);
            EXPECT_GE(ret, -1);
        }
    }
    // random bytes
    for (int i = 0; i < 200000; i++) input_rtcm3(r.get(), static_cast<uint8_t>(rng()));
}

}  // namespace
