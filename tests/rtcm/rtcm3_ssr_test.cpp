// RTCM 3 SSR decoders: a recorded correction stream against its reference
// dump, hand-made messages of both forms, short or random frames, and
// corrections applied to recorded broadcast orbits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "orbit/satpos.h"
#include "rinex/rinex_file.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm3_ssr.h"
#include "rtcm3_testframes.h"
#include "testutil.h"
#include "core/satellite.h"
#include "core/timesys.h"

using namespace rtcm3test;

namespace {

// ---- the reference dump of the recorded stream ----

struct dumpsat {
    int prn = 0, iod = 0;
    double deph[3] = {}, ddeph[3] = {}, dclk[3] = {};
    std::vector<std::pair<int, double>> biases;  // mode, bias (m)
};

struct dumpmsg {
    int type = 0, tow = 0, udi = -1, nsat = 0;
    bool last = false;
    std::vector<dumpsat> sats;
};

std::vector<dumpmsg> read_dump(const std::string& path) {
    std::ifstream in(path);
    std::vector<dumpmsg> out;
    std::string line;
    while (std::getline(in, line)) {
        const char* p = line.c_str();
        int type, tow, udi, prn, iod, mode;
        double a, b, c;
        char mm[16];
        if (sscanf(p, "RTCM3 (%*[^)]) Type %d:", &type) == 1) {
            out.emplace_back();
            out.back().type = type;
        } else if (out.empty()) {
            continue;
        } else if (sscanf(p, " tow=%ds, interval=%*ds (%d), Multiple Messages=%15[a-z],", &tow, &udi,
                          mm) == 3) {
            out.back().tow = tow;
            out.back().udi = udi;
            out.back().last = std::string(mm) == "last";
            const char* s = strstr(p, "Satellites=");
            out.back().nsat = s ? atoi(s + 11) : -1;
        } else if (sscanf(p, " SV=%d, IOD=%d, Radial=%lfm, Along-Track=%lfm, Cross-Track=%lfm", &prn,
                          &iod, &a, &b, &c) == 5) {
            dumpsat s;
            s.prn = prn;
            s.iod = iod;
            s.deph[0] = a, s.deph[1] = b, s.deph[2] = c;
            out.back().sats.push_back(s);
        } else if (sscanf(p, " SV=%d, Code Biases=%*d", &prn) == 1) {
            dumpsat s;
            s.prn = prn;
            out.back().sats.push_back(s);
        } else if (out.back().sats.empty()) {
            continue;
        } else if (sscanf(p, " Dot Radial=%lfm/s, Dot Along-Track=%lfm/s, Dot Cross-Track=%lfm/s", &a,
                          &b, &c) == 3) {
            dumpsat& s = out.back().sats.back();
            s.ddeph[0] = a, s.ddeph[1] = b, s.ddeph[2] = c;
        } else if (sscanf(p, " Delta Clock C0=%lfm, C1=%lfm/s, C2=%lfm/s2", &a, &b, &c) == 3) {
            dumpsat& s = out.back().sats.back();
            s.dclk[0] = a, s.dclk[1] = b, s.dclk[2] = c;
        } else if (sscanf(p, " bias=%lfm, type=", &a) == 1 && strrchr(p, '(')) {
            mode = atoi(strrchr(p, '(') + 1);
            out.back().sats.back().biases.push_back({mode, a});
        }
    }
    return out;
}

// GPS signal modes of the dump and their observation codes (message
// definition): 0 L1 C/A, 2 L1 Z-tracking (W), 11 L2 Z-tracking (W).
uint8_t gps_mode_code(int mode) {
    switch (mode) {
        case 0: return obs2code("1C");
        case 2: return obs2code("1W");
        case 11: return obs2code("2W");
        default: return 0;
    }
}

// The recording predates the final SSR header: it has no provider and
// solution IDs (the satellite count follows the IOD at bit 66). Its frames
// are brought to the final header by inserting those 20 bits (as zeros;
// 19 for 1059, whose recorded header has one reserved bit after the IOD);
// the satellite blocks are left as recorded.
frame to_final_header(const frame& f) {
    int ins = f.type == 1059 ? 19 : 20;
    int nbits = 8 * static_cast<int>(f.bytes.size());
    frame g;
    g.type = f.type;
    g.bytes.assign((nbits + ins + 7) / 8, 0);
    for (int i = 0; i < nbits; i++) {
        if (getbitu(f.bytes.data(), i, 1)) setbitu(g.bytes.data(), i < 66 ? i : i + ins, 1, 1);
    }
    return g;
}

}  // namespace

TEST(Rtcm3Ssr, RecordedStreamEqualsReferenceDump) {
    std::string bin = testutil::shared_data("raw/rtcm3/gpsd/rtcm3-1.rtcm3");
    std::string dcd = testutil::shared_data("raw/rtcm3/gpsd/rtcm3-1.dcd");
    REQUIRE_SHARED(bin);
    REQUIRE_SHARED(dcd);
    std::vector<frame> frames = read_frames(bin);
    std::vector<dumpmsg> dump = read_dump(dcd);
    ASSERT_EQ(dump.size(), 67u);
    ASSERT_EQ(frames.size(), dump.size());
    auto r = new_rtcm();
    const double ep[6] = {2011, 3, 1, 6, 0, 0};  // the day of the recording
    r->time = utc2gpst(epoch2time(ep));
    int nsat_checked = 0;
    for (size_t k = 0; k < frames.size(); k++) {
        const dumpmsg& d = dump[k];
        ASSERT_EQ(frames[k].type, d.type) << k;
        ASSERT_TRUE(d.type == 1059 || d.type == 1060);
        load(r.get(), to_final_header(frames[k]));
        int st = d.type == 1059 ? decode_ssr3(r.get(), SYS_GPS, 0) : decode_ssr4(r.get(), SYS_GPS, 0);
        EXPECT_EQ(st, d.last ? 10 : 0) << k;
        EXPECT_EQ(time2gpst(r->time, nullptr), d.tow) << k;
        EXPECT_EQ(static_cast<int>(d.sats.size()), d.nsat) << k;
        for (const dumpsat& s : d.sats) {
            int sat = satno(SYS_GPS, s.prn);
            ASSERT_GT(sat, 0);
            const ssrrec& x = r->ssr[sat - 1];
            EXPECT_EQ(x.update, 1);
            std::string what = "msg " + std::to_string(k) + " G" + std::to_string(s.prn);
            if (d.type == 1059) {
                EXPECT_EQ(timediff(x.t0[4], r->time), 0.0) << what;
                EXPECT_EQ(x.udi[4], ssrudint[d.udi]);
                int nonzero = 0;
                for (auto [mode, bias] : s.biases) {
                    uint8_t code = gps_mode_code(mode);
                    ASSERT_GT(code, 0) << mode;
                    EXPECT_NEAR(x.cbias[code - 1], bias, 0.005 + 1e-6) << what << " mode " << mode;
                }
                for (float v : x.cbias) nonzero += v != 0.0f;
                EXPECT_LE(nonzero, static_cast<int>(s.biases.size())) << what;
            } else {
                EXPECT_EQ(timediff(x.t0[0], r->time), 0.0) << what;
                EXPECT_EQ(timediff(x.t0[1], r->time), 0.0) << what;
                EXPECT_EQ(x.iod[0], x.iod[1]);
                EXPECT_EQ(x.iode, s.iod) << what;
                EXPECT_EQ(x.refd, 0);  // ITRF
                for (int i = 0; i < 3; i++) {
                    EXPECT_NEAR(x.deph[i], s.deph[i], 0.5e-4 + 1e-9) << what << " orbit " << i;
                    EXPECT_NEAR(x.ddeph[i], s.ddeph[i], 0.5e-6 + 1e-12) << what;
                }
                EXPECT_NEAR(x.dclk[0], s.dclk[0], 0.5e-4 + 1e-9) << what;
                EXPECT_NEAR(x.dclk[1], s.dclk[1], 0.5e-6 + 1e-12) << what;
                EXPECT_NEAR(x.dclk[2], s.dclk[2], 0.5e-8 + 1e-14) << what;
            }
            nsat_checked++;
        }
    }
    EXPECT_GT(nsat_checked, 1000);
}

// Recorded streams of the final format, GPS, GLONASS, Galileo and BeiDou:
// every message decodes, every announced satellite is a valid one whose
// corrections are of metre size, and orbit and clock of a set share the IOD.
TEST(Rtcm3Ssr, RecordedMultiSystemStreamsArePlausible) {
    struct {
        int base, sys;
    } blocks[] = {{1057, SYS_GPS}, {1063, SYS_GLO}, {1240, SYS_GAL}, {1246, SYS_QZS},
                  {1252, SYS_SBS}, {1258, SYS_BDS}};
    int (*fns[])(rtcmctr*, int, int) = {decode_ssr1, decode_ssr2, decode_ssr3,
                                        decode_ssr4, decode_ssr5, decode_ssr6};
    for (const char* name : {"separate_clk_orbit.rtcm", "clk.rtcm"}) {
        std::string path = testutil::shared_data(std::string("raw/rtcm3/swiftnav/") + name);
        REQUIRE_SHARED(path);
        auto r = new_rtcm();
        std::map<int, int> decoded;
        for (const frame& f : read_frames(path)) {
            for (const auto& b : blocks) {
                if (f.type < b.base || f.type >= b.base + 6) continue;
                load(r.get(), f);
                for (ssrrec& x : r->ssr) x.update = 0;
                int st = fns[f.type - b.base](r.get(), b.sys, 0);
                ASSERT_TRUE(st == 0 || st == 10) << name << " " << f.type;
                // Header length to the satellite count: the orbit messages
                // carry the reference-datum bit, GLONASS a 17-bit epoch.
                bool orbit = f.type - b.base == 0 || f.type - b.base == 3;
                int at = 85 + (orbit ? 1 : 0) - (b.sys == SYS_GLO ? 3 : 0);
                int nsat = static_cast<int>(getbitu(f.bytes.data(), at, 6));
                int updated = 0;
                for (int sat = 1; sat <= MAXSAT; sat++) {
                    const ssrrec& x = r->ssr[sat - 1];
                    if (!x.update) continue;
                    updated++;
                    EXPECT_EQ(satsys(sat, nullptr), b.sys) << f.type;
                    for (int i = 0; i < 3; i++) EXPECT_LT(std::fabs(x.deph[i]), 50.0) << f.type;
                    EXPECT_LT(std::fabs(x.dclk[0]), 300.0) << f.type;
                    for (float v : x.cbias) EXPECT_LT(std::fabs(v), 50.0f) << f.type;
                    if (x.t0[0].time && x.t0[1].time && timediff(x.t0[0], x.t0[1]) == 0.0) {
                        EXPECT_EQ(x.iod[0], x.iod[1]) << f.type;
                    }
                }
                EXPECT_EQ(updated, nsat) << name << " " << f.type;
                decoded[f.type]++;
            }
        }
        EXPECT_GE(decoded.size(), 6u) << name;
    }
}

// ---- hand-made messages ----

namespace {

// RTCM-form header: epoch, interval index, sync, [datum], IOD, provider,
// solution, [consistency bits], number of satellites.
bitw rtcm_head(int type, int sys, int kind, uint32_t epoch, int udi, int sync, int iod, int nsat) {
    bitw w(type);
    w.u(sys == SYS_GLO ? 17 : 20, epoch).u(4, udi).u(1, sync);
    if (kind == 1 || kind == 4) w.u(1, 0);
    w.u(4, iod).u(16, 1234).u(4, 5);
    if (kind == 7) w.u(2, 0);
    w.u(sys == SYS_QZS ? 4 : 6, nsat);
    return w;
}

// IGS-form header (message 4076).
bitw igs_head(int subtype, uint32_t tow, int udi, int sync, int iod, int nsat) {
    bitw w(4076);
    w.u(3, 1).u(8, subtype).u(20, tow).u(4, udi).u(1, sync).u(4, iod).u(16, 1234).u(4, 5);
    int n = subtype % 20;
    if (n == 1 || n == 3) w.u(1, 1);
    if (n == 6) w.u(2, 0);
    w.u(6, nsat);
    return w;
}

// Orbit block after the ID, with raw field values.
void orbit_block(bitw& w, int ni, int nj, uint32_t iode, uint32_t crc, int32_t radial,
                 int32_t along) {
    w.u(ni, iode);
    if (nj) w.u(nj, crc);
    w.s(22, radial).s(20, along).s(20, -7).s(21, 100).s(19, -4).s(19, 8);
}

struct ssrtest : ::testing::Test {
    rtcm_ptr r = new_rtcm();
    int week = 0;
    void SetUp() override {
        time2gpst(utc2gpst(timeget()), &week);
        week -= 5;
        r->time = gpst2time(week, 200000);
    }
};

}  // namespace

TEST_F(ssrtest, OrbitThenClockCompleteASet) {
    bitw o = rtcm_head(1057, SYS_GPS, 1, 200010, 2, 1, 9, 2);
    o.u(6, 3);
    orbit_block(o, 8, 0, 77, 0, -12345, 2500);
    o.u(6, 40);  // PRN 40: no GPS satellite, skipped
    orbit_block(o, 8, 0, 78, 0, 1, 1);
    load(r.get(), o);
    EXPECT_EQ(decode_ssr1(r.get(), SYS_GPS, 0), 0);  // more messages follow
    const ssrrec& s = r->ssr[2];
    EXPECT_EQ(s.update, 1);
    EXPECT_EQ(s.iode, 77);
    EXPECT_EQ(s.iod[0], 9);
    EXPECT_EQ(s.udi[0], 5.0);
    EXPECT_EQ(time2gpst(s.t0[0], nullptr), 200010.0);
    EXPECT_NEAR(s.deph[0], -1.2345, 1e-12);
    EXPECT_NEAR(s.deph[1], 1.0, 1e-12);
    EXPECT_NEAR(s.deph[2], -0.0028, 1e-12);
    EXPECT_NEAR(s.ddeph[0], 1e-4, 1e-15);
    EXPECT_NEAR(s.ddeph[1], -1.6e-5, 1e-15);
    EXPECT_NEAR(s.ddeph[2], 3.2e-5, 1e-15);

    bitw c = rtcm_head(1058, SYS_GPS, 2, 200010, 2, 0, 9, 1);
    c.u(6, 3).s(22, 5000).s(21, -300).s(27, 1000);
    load(r.get(), c);
    EXPECT_EQ(decode_ssr2(r.get(), SYS_GPS, 0), 10);
    EXPECT_EQ(s.iod[1], s.iod[0]);
    EXPECT_NEAR(s.dclk[0], 0.5, 1e-12);
    EXPECT_NEAR(s.dclk[1], -3e-4, 1e-15);
    EXPECT_NEAR(s.dclk[2], 2e-5, 1e-15);
    EXPECT_NEAR(s.deph[0], -1.2345, 1e-12);  // the orbit stays
}

// Satellite-ID widths and IOD widths of the two forms: a second block is
// read right only when the first one had the right length.
TEST_F(ssrtest, BlockLayoutsOfBothForms) {
    struct layoutcase {
        int sys, type, subtype;
        int np, ni, nj;
        int id1, id2, prn1, prn2;
    } cases[] = {
        {SYS_GLO, 1063, 0, 5, 8, 0, 2, 24, 2, 24},
        {SYS_GLO, 4076, 41, 6, 8, 0, 2, 24, 2, 24},
        {SYS_BDS, 1258, 0, 6, 10, 24, 0, 12, 1, 13},
        {SYS_BDS, 4076, 101, 6, 8, 0, 1, 12, 1, 12},
        {SYS_GAL, 1240, 0, 6, 10, 0, 1, 36, 1, 36},
        {SYS_QZS, 1246, 0, 4, 8, 0, 1, 9, 193, 201},
        {SYS_QZS, 4076, 81, 6, 8, 0, 1, 9, 193, 201},
        {SYS_SBS, 1252, 0, 6, 9, 24, 0, 38, 120, 158},
        {SYS_SBS, 4076, 121, 6, 8, 0, 1, 39, 120, 158},
    };
    for (const layoutcase& c : cases) {
        bitw w = c.subtype ? igs_head(c.subtype, 200020, 3, 0, 4, 2)
                           : rtcm_head(c.type, c.sys, 1,
                                       c.sys == SYS_GLO ? 3600 : 200020, 3, 0, 4, 2);
        w.u(c.np, c.id1);
        orbit_block(w, c.ni, c.nj, 200, 0xabcdef, 1000, 2000);
        w.u(c.np, c.id2);
        orbit_block(w, c.ni, c.nj, 100, 0x123456, -1000, -2000);
        load(r.get(), w);
        int st = c.subtype ? decode_type4076(r.get()) : decode_ssr1(r.get(), c.sys, 0);
        EXPECT_EQ(st, 10) << c.type << "/" << c.subtype;
        int s1 = satno(c.sys, c.prn1), s2 = satno(c.sys, c.prn2);
        ASSERT_GT(s1, 0);
        ASSERT_GT(s2, 0);
        EXPECT_EQ(r->ssr[s1 - 1].iode, 200) << c.type;
        EXPECT_EQ(r->ssr[s2 - 1].iode, 100) << c.type;
        EXPECT_NEAR(r->ssr[s2 - 1].deph[1], -0.8, 1e-12) << c.type;
        EXPECT_EQ(r->ssr[s2 - 1].iodcrc, c.nj ? 0x123456 : 0) << c.type;
        EXPECT_EQ(r->ssr[s1 - 1].refd, c.subtype ? 1 : 0);
    }
    // 6 + 10 + 24 + 121 = 161 bits per BeiDou block in the RTCM form,
    // 6 + 8 + 121 = 135 in the IGS form.
    bitw a = rtcm_head(1258, SYS_BDS, 1, 200020, 3, 0, 4, 1);
    int p0 = a.pos;
    a.u(6, 0);
    orbit_block(a, 10, 24, 0, 0, 0, 0);
    EXPECT_EQ(a.pos - p0, 161);
}

TEST_F(ssrtest, GlonassEpochIsTimeOfDay) {
    // GLONASS RTCM-form epochs are GLONASS times of day (Moscow time).
    const double ep[6] = {2024, 6, 1, 10, 0, 0};
    r->time = utc2gpst(epoch2time(ep));
    bitw w = rtcm_head(1064, SYS_GLO, 2, 13 * 3600 + 5, 0, 0, 1, 1);
    w.u(5, 7).s(22, 1).s(21, 0).s(27, 0);
    load(r.get(), w);
    EXPECT_EQ(decode_ssr2(r.get(), SYS_GLO, 0), 10);
    const double want[6] = {2024, 6, 1, 10, 0, 5};
    EXPECT_EQ(timediff(r->time, utc2gpst(epoch2time(want))), 0.0);
    EXPECT_NEAR(r->ssr[satno(SYS_GLO, 7) - 1].dclk[0], 1e-4, 1e-15);
}

TEST_F(ssrtest, CodeBiasesReplaceTheSatellitesList) {
    int sat = satno(SYS_GPS, 5);
    r->ssr[sat - 1].cbias[obs2code("5Q") - 1] = 9.0f;  // from an earlier message
    bitw w = rtcm_head(1059, SYS_GPS, 3, 200000, 15, 0, 2, 1);
    w.u(6, 5).u(5, 3);
    w.u(5, 0).s(14, -123);  // 1C
    w.u(5, 12).s(14, 50);   // mode 12: no code
    w.u(5, 11).s(14, 7);    // 2W
    load(r.get(), w);
    EXPECT_EQ(decode_ssr3(r.get(), SYS_GPS, 0), 10);
    const ssrrec& s = r->ssr[sat - 1];
    EXPECT_FLOAT_EQ(s.cbias[obs2code("1C") - 1], -1.23f);
    EXPECT_FLOAT_EQ(s.cbias[obs2code("2W") - 1], 0.07f);
    int nonzero = 0;
    for (float v : s.cbias) nonzero += v != 0.0f;
    EXPECT_EQ(nonzero, 2);
    EXPECT_EQ(s.udi[4], 10800.0);
    EXPECT_EQ(s.update, 1);
}

// A satellite's bias list that the frame ends inside (more biases, or more
// satellites, announced than sent) ends the message there: the bits of the
// cut bias are no block of another satellite. Here they read as satellite
// G03 with a bias count, which zeroed G03's stored biases.
TEST_F(ssrtest, BiasListCutByTheFrameEndsTheMessage) {
    const int g03 = satno(SYS_GPS, 3), g05 = satno(SYS_GPS, 5);
    const uint8_t c1c = obs2code("1C"), c2w = obs2code("2W"), c5q = obs2code("5Q");
    {  // code biases: G05 announces three, two and 12 bits of the third held
        r->ssr[g03 - 1].cbias[c5q - 1] = 9.0f;  // from an earlier message
        bitw w = rtcm_head(1059, SYS_GPS, 3, 200000, 2, 0, 2, 2);
        w.u(6, 5).u(5, 3);
        w.u(5, 0).s(14, -123);  // 1C
        w.u(5, 11).s(14, 7);    // 2W
        w.u(5, 1).s(14, -7680); // cut: its first bits read as ID 3, count 2
        ASSERT_EQ(w.pos, 159);
        load(r.get(), w, 19);
        EXPECT_EQ(decode_ssr3(r.get(), SYS_GPS, 0), 10);
        const ssrrec& s5 = r->ssr[g05 - 1];
        EXPECT_EQ(s5.update, 1);
        EXPECT_FLOAT_EQ(s5.cbias[c1c - 1], -1.23f);
        EXPECT_FLOAT_EQ(s5.cbias[c2w - 1], 0.07f);
        const ssrrec& s3 = r->ssr[g03 - 1];
        EXPECT_EQ(s3.update, 0);
        EXPECT_EQ(s3.t0[4].time, 0);
        EXPECT_FLOAT_EQ(s3.cbias[c5q - 1], 9.0f);
    }
    {  // phase biases: G05 announces two, one and 30 bits of the second held
        r->ssr[g03 - 1].pbias[c2w - 1] = 0.5;
        r->ssr[g03 - 1].yaw_ang = 10.0;
        bitw w = rtcm_head(11, SYS_GPS, 7, 200000, 2, 0, 2, 2);
        w.u(6, 5).u(5, 2).u(9, 64).s(8, 0);
        w.u(5, 0).u(1, 1).u(2, 0).u(4, 0).s(20, 1234).u(17, 10);        // 1C
        w.u(5, 1).u(1, 1).u(2, 0).u(4, 2).s(20, 5678).u(17, 10);        // cut: ID 3, count 1
        ASSERT_EQ(w.pos, 219);
        load(r.get(), w, 25);
        EXPECT_EQ(decode_ssr7(r.get(), SYS_GPS, 0), 20);
        const ssrrec& s5 = r->ssr[g05 - 1];
        EXPECT_DOUBLE_EQ(s5.yaw_ang, 45.0);
        EXPECT_NEAR(s5.pbias[c1c - 1], 0.1234, 1e-12);
        const ssrrec& s3 = r->ssr[g03 - 1];
        EXPECT_EQ(s3.t0[5].time, 0);
        EXPECT_DOUBLE_EQ(s3.pbias[c2w - 1], 0.5);
        EXPECT_DOUBLE_EQ(s3.yaw_ang, 10.0);
    }
}

// The combined-component modes: GPS 16 (L5 I+Q) and 19 (L1C D+P), Galileo 3
// (E1 B+C), 7 (E5a I+Q), 10 (E5b I+Q) and 13 (E5 I+Q) of the RTCM tables.
TEST_F(ssrtest, CodeBiasesOfCombinedTrackingModes) {
    bitw g = rtcm_head(1059, SYS_GPS, 3, 200000, 2, 0, 1, 1);
    g.u(6, 9).u(5, 2);
    g.u(5, 16).s(14, -305);  // 5X
    g.u(5, 19).s(14, 44);    // 1X
    load(r.get(), g);
    EXPECT_EQ(decode_ssr3(r.get(), SYS_GPS, 0), 10);
    const ssrrec& sg = r->ssr[satno(SYS_GPS, 9) - 1];
    EXPECT_FLOAT_EQ(sg.cbias[CODE_L5X - 1], -3.05f);
    EXPECT_FLOAT_EQ(sg.cbias[CODE_L1X - 1], 0.44f);

    bitw e = rtcm_head(1242, SYS_GAL, 3, 200000, 2, 0, 1, 1);
    e.u(6, 30).u(5, 4);
    const int modes[] = {3, 7, 10, 13};
    for (int k = 0; k < 4; k++) e.u(5, static_cast<uint32_t>(modes[k])).s(14, 100 + k);
    load(r.get(), e);
    EXPECT_EQ(decode_ssr3(r.get(), SYS_GAL, 0), 10);
    const ssrrec& se = r->ssr[satno(SYS_GAL, 30) - 1];
    const uint8_t codes[] = {CODE_L1X, CODE_L5X, CODE_L7X, CODE_L8X};
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(se.cbias[codes[k] - 1], 1.0f + 0.01f * k) << k;

    // The IGS form (4076, GPS code biases subtype 25, Galileo 65) leaves
    // these numbers reserved: they name no signal there.
    auto ri = new_rtcm();
    bitw ig = igs_head(25, 200000, 2, 0, 1, 1);
    ig.u(6, 9).u(5, 3).u(5, 0).s(14, 12).u(5, 16).s(14, -305).u(5, 19).s(14, 44);
    load(ri.get(), ig);
    EXPECT_EQ(decode_type4076(ri.get()), 10);
    const ssrrec& gi = ri->ssr[satno(SYS_GPS, 9) - 1];
    EXPECT_FLOAT_EQ(gi.cbias[CODE_L1C - 1], 0.12f);
    EXPECT_EQ(gi.cbias[CODE_L5X - 1], 0.0f);
    EXPECT_EQ(gi.cbias[CODE_L1X - 1], 0.0f);
    bitw ie = igs_head(65, 200000, 2, 0, 1, 1);
    ie.u(6, 30).u(5, 4);
    for (int k = 0; k < 4; k++) ie.u(5, static_cast<uint32_t>(modes[k])).s(14, 100 + k);
    load(ri.get(), ie);
    EXPECT_EQ(decode_type4076(ri.get()), 10);
    const ssrrec& ei = ri->ssr[satno(SYS_GAL, 30) - 1];
    for (int k = 0; k < 4; k++) EXPECT_EQ(ei.cbias[codes[k] - 1], 0.0f) << k;
}

// A recorded Galileo code-bias message (modes 2 E1 C, 3 E1 B+C, 9 E5b Q and
// 10 E5b I+Q for 7 satellites): every bias is kept. Values as an independent
// decoder reads them.
TEST(Rtcm3Ssr, RecordedGalileoCodeBiasesAllKept) {
    std::string path = testutil::shared_data("raw/rtcm3/single_messages/1242.rtcm");
    REQUIRE_SHARED(path);
    std::vector<frame> frames = read_frames(path);
    ASSERT_EQ(frames.size(), 1u);
    auto r = new_rtcm();
    load(r.get(), frames[0]);
    EXPECT_EQ(decode_ssr3(r.get(), SYS_GAL, 0), 10);
    const ssrrec& s = r->ssr[satno(SYS_GAL, 2) - 1];
    EXPECT_FLOAT_EQ(s.cbias[CODE_L1C - 1], 0.59f);
    EXPECT_FLOAT_EQ(s.cbias[CODE_L1X - 1], 0.56f);
    EXPECT_FLOAT_EQ(s.cbias[CODE_L7Q - 1], 1.01f);
    EXPECT_FLOAT_EQ(s.cbias[CODE_L7X - 1], 0.95f);
    int sats = 0, biases = 0;
    for (int sat = 1; sat <= MAXSAT; sat++) {
        const ssrrec& x = r->ssr[sat - 1];
        if (!x.update) continue;
        sats++;
        for (float v : x.cbias) biases += v != 0.0f;
    }
    EXPECT_EQ(sats, 7);
    EXPECT_EQ(biases, 28);
}

TEST_F(ssrtest, PhaseBiasesLeaveTheUpdateFlag) {
    for (int igs : {0, 1}) {
        auto r2 = new_rtcm();
        r2->time = r->time;
        bitw w = igs ? igs_head(66, 200000, 1, 0, 3, 1) : rtcm_head(12, SYS_GAL, 7, 200000, 1, 0, 3, 1);
        w.u(6, 8).u(5, 2).u(9, 128).s(8, -64);
        w.u(5, 1).u(1, 1).u(2, 2).u(4, 3).s(20, -2500);  // 1B
        if (!igs) w.u(17, 300);
        w.u(5, 9).u(1, 0).u(2, 0).u(4, 0).s(20, 4000);  // 7Q
        if (!igs) w.u(17, 20);
        load(r2.get(), w);
        EXPECT_EQ(igs ? decode_type4076(r2.get()) : decode_ssr7(r2.get(), SYS_GAL, 0), 20);
        const ssrrec& s = r2->ssr[satno(SYS_GAL, 8) - 1];
        EXPECT_EQ(s.update, 0);
        EXPECT_DOUBLE_EQ(s.yaw_ang, 90.0);
        EXPECT_DOUBLE_EQ(s.yaw_rate, -64 * 180.0 / 8192);
        EXPECT_NEAR(s.pbias[obs2code("1B") - 1], -0.25, 1e-12);
        EXPECT_NEAR(s.pbias[obs2code("7Q") - 1], 0.4, 1e-12);
        EXPECT_FLOAT_EQ(s.stdpb[obs2code("1B") - 1], igs ? 0.0f : 0.03f);
        EXPECT_EQ(time2gpst(s.t0[5], nullptr), 200000.0);
    }
}

TEST_F(ssrtest, UraAndHighRateClock) {
    bitw u = rtcm_head(1061, SYS_GPS, 5, 200000, 0, 1, 0, 2);
    u.u(6, 1).u(6, 0x2a).u(6, 2).u(6, 5);
    load(r.get(), u);
    EXPECT_EQ(decode_ssr5(r.get(), SYS_GPS, 0), 0);
    EXPECT_EQ(r->ssr[0].ura, 0x2a);
    EXPECT_EQ(r->ssr[1].ura, 5);
    bitw h = igs_head(24, 200000, 0, 0, 0, 1);
    h.u(6, 2).s(22, -20000);
    load(r.get(), h);
    EXPECT_EQ(decode_type4076(r.get()), 10);
    EXPECT_NEAR(r->ssr[1].hrclk, -2.0, 1e-12);
    EXPECT_EQ(r->ssr[1].update, 1);
}

TEST_F(ssrtest, ShortFramesAndUnknownSubtypes) {
    // Header only partly held: -1, nothing changes.
    bitw w = rtcm_head(1060, SYS_GPS, 4, 200000, 0, 0, 1, 1);
    load(r.get(), w, 91 / 8);
    gnsstime t = r->time;
    EXPECT_EQ(decode_ssr4(r.get(), SYS_GPS, 0), -1);
    EXPECT_EQ(timediff(r->time, t), 0.0);
    // Three satellites announced, two blocks held.
    bitw o = rtcm_head(1057, SYS_GPS, 1, 200000, 0, 0, 1, 3);
    for (int prn : {10, 11, 12}) {
        o.u(6, prn);
        orbit_block(o, 8, 0, prn, 0, 1, 1);
    }
    load(r.get(), o, o.len() - 16);
    EXPECT_EQ(decode_ssr1(r.get(), SYS_GPS, 0), 10);
    EXPECT_EQ(r->ssr[9].update + r->ssr[10].update + r->ssr[11].update, 2);
    EXPECT_EQ(r->ssr[11].update, 0);

    bitw g = igs_head(28, 200000, 0, 0, 0, 0);
    load(r.get(), g);
    EXPECT_EQ(decode_type4076(r.get()), 0);
    load(r.get(), g, 5);
    EXPECT_EQ(decode_type4076(r.get()), -1);
    g = igs_head(21, 200000, 0, 0, 0, 0);
    load(r.get(), g, 12);
    EXPECT_EQ(decode_type4076(r.get()), -1);
}

TEST(Rtcm3Ssr, RandomFramesAreSafe) {
    const int systems[] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_BDS, SYS_SBS, SYS_IRN};
    int (*fns[])(rtcmctr*, int, int) = {decode_ssr1, decode_ssr2, decode_ssr3, decode_ssr4,
                                        decode_ssr5, decode_ssr6, decode_ssr7};
    lcg g(777);
    auto r = new_rtcm();
    r->outtype = 1;
    for (int it = 0; it < 30000; it++) {
        for (uint8_t& b : r->buff) b = static_cast<uint8_t>(g.next());
        r->len = g.range(-2, RTCM_MAXBUFF + 10);
        r->msgtype[0] = '\0';
        if (it % 5 == 0) r->time = {};
        int st;
        if (it % 8 == 7) {
            st = decode_type4076(r.get());
        } else {
            int sys = systems[g.range(0, 6)];
            st = fns[it % 7](r.get(), sys, g.range(0, 3) == 0 ? 20 * g.range(1, 6) + 1 + it % 7 : 0);
        }
        ASSERT_TRUE(st == -1 || st == 0 || st == 10 || st == 20) << st;
        for (const ssrrec& s : r->ssr) {
            ASSERT_TRUE(std::isfinite(s.deph[0]) && std::isfinite(s.dclk[0]));
        }
    }
}

// A BeiDou orbit-and-clock message (1261, 00:40:00 GPST, C07 and C10, IODE
// 1, radial 0.5, along -0.3, cross 0.2 m, c0 0.4 m) applied to the recorded
// navigation file of set A, whose BeiDou records all carry AODE 1: the
// corrections belong to the 00:00 record. Expected positions and clocks are
// from an independent evaluation of that record minus the corrections in
// its radial, along-track and cross-track frame.
TEST(Rtcm3Ssr, BeidouCorrectionsOnTheRecordBroadcast) {
    std::string f =
        testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    REQUIRE_SHARED(f);
    auto nav = std::make_unique<navset>();
    ASSERT_GT(readrnx(f.c_str(), 1, "", nullptr, nav.get(), nullptr), 0);
    static const uint8_t msg[] = {
        0xd3, 0x00, 0x43, 0x4e, 0xd5, 0x4f, 0x60, 0x20, 0x81, 0x34, 0x88, 0x21, 0x80, 0x10, 0x00,
        0x00, 0x00, 0x04, 0xe2, 0x3f, 0xf4, 0x48, 0x00, 0x7d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x01, 0xf4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x80, 0x20, 0x00, 0x00,
        0x00, 0x09, 0xc4, 0x7f, 0xe8, 0x90, 0x00, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x03, 0xe8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x92, 0x9c, 0xb7};
    auto r = new_rtcm();
    r->time = gpst2time(2111, 345600.0);
    int st = 0;
    for (uint8_t b : msg) st = input_rtcm3(r.get(), b);
    ASSERT_EQ(st, 10);
    std::copy(r->ssr, r->ssr + MAXSAT, nav->ssr);

    const gnsstime t = gpst2time(2111, 348010.0);  // 10 s after the epoch
    struct Case {
        int prn;
        double rs[3], dts;
    } cases[] = {
        {7, {-15097179.4487, 22635955.8654, 32334239.0494}, 1.916059837905567e-05},
        {10, {1837857.0749, 27064459.6041, 32526850.9018}, -2.535201671141796e-04},
    };
    for (const Case& c : cases) {
        int sat = satno(SYS_BDS, c.prn);
        double rs[6], dts[2], var = 0.0;
        int svh = 0;
        ASSERT_EQ(satpos(t, t, sat, EPHOPT_SSRAPC, nav.get(), rs, dts, &var, &svh), 1) << c.prn;
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rs[i], c.rs[i], 0.002) << c.prn << " " << i;
        EXPECT_NEAR(dts[0], c.dts, 1e-12) << c.prn;
    }
}
