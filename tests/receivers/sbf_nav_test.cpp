// SBF navigation blocks: raw pages against the receiver's decoded
// ephemerides in the recorded log, week resolution, the replacement rule,
// GLONASS strings, Galileo page checks and block lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "orbit/ephemeris.h"
#include "sbf_testutil.h"
#include "testutil.h"

using namespace sbftest;

namespace {

constexpr uint16_t WEEK = 2360;

void near_rel(double a, double b, const char* what, int sat)
{
    EXPECT_NEAR(a, b, 1e-7 * std::fabs(b) + 1e-15) << what << " sat " << sat;
}

// A GPS decoded ephemeris (5891) with IODE/IODC and 10-bit weeks.
std::vector<uint8_t> gpsnav(int prn, int iode, uint16_t wtoe, uint32_t toes)
{
    Body b(140);
    b.u1(14, static_cast<uint8_t>(prn));
    b.u2(22, static_cast<uint16_t>(iode));
    b.u1(24, static_cast<uint8_t>(iode));
    b.u1(25, static_cast<uint8_t>(iode));
    b.u4(32, toes);
    b.r8(80, 5153.7);
    b.u4(88, toes);
    b.u2(136, wtoe);
    b.u2(138, wtoe);
    return block(5891, 0, 100000, WEEK, b);
}

// A GLONASS raw string (4026) of string number m; slot in string 4.
std::vector<uint8_t> glostring(int svid, int m, int slot, uint32_t tow, int freqnr = 8 + 2)
{
    uint8_t bits[12] = {};
    setbitu(bits, 1, 4, static_cast<uint32_t>(m));
    if (m == 4) setbitu(bits, 70, 5, static_cast<uint32_t>(slot));
    Body b(32);
    b.u1(14, static_cast<uint8_t>(svid));
    b.u1(15, 1);
    b.u1(18, static_cast<uint8_t>(freqnr));
    for (int i = 0; i < 3; i++) b.u4(20 + 4 * i, getbitu(bits, 32 * i, 32));
    return block(4026, 0, tow, WEEK, b);
}

// A Galileo decoded ephemeris (4002) of E01 from source src (2 I/NAV, 16
// F/NAV) with its health word and the SISA of each clock model.
std::vector<uint8_t> galnav(int src, int iod, int health = 0, int sisa_e5a = 0, int sisa_e5b = 0)
{
    Body b(149);
    b.u1(14, 71);  // E01
    b.u1(15, static_cast<uint8_t>(src));
    b.r8(16, 5440.6);
    b.u4(100, 3600);
    b.u4(104, 3600);
    b.u2(124, WEEK & 4095);
    b.u2(126, WEEK & 4095);
    b.u2(128, static_cast<uint16_t>(iod));
    b.u2(130, static_cast<uint16_t>(health));
    b.u1(133, static_cast<uint8_t>(sisa_e5a));
    b.u1(134, static_cast<uint8_t>(sisa_e5b));
    return block(4002, 0, 1000, WEEK, b);
}

// A GLONASS decoded ephemeris (4004) of slot 5 with its Bn byte, l flag,
// F_T (cm) and the status bytes P1 (min), P2, M, P and P4.
struct GloFlags {
    int p1min, p2, m, p, p4;
};
std::vector<uint8_t> glonav(int bn, int l, int ft_cm, GloFlags f = {0, 0, 0, 0, 0},
                            uint32_t toe = 3600, int freqnr = 8 + 2)
{
    Body b(96);
    b.u1(14, 38 + 4);  // slot 5
    b.u1(15, static_cast<uint8_t>(freqnr));
    b.r8(16, 19100.0);
    b.u4(76, toe);
    b.u2(80, WEEK & 1023);
    b.u1(85, static_cast<uint8_t>(bn));
    b.u2(86, 4);
    b.u1(90, static_cast<uint8_t>(l));
    b.u2(94, static_cast<uint16_t>(ft_cm));
    b.u1(82, static_cast<uint8_t>(f.p1min));
    b.u1(83, static_cast<uint8_t>(f.p2));
    b.u1(88, static_cast<uint8_t>(f.m));
    b.u1(89, static_cast<uint8_t>(f.p));
    b.u1(91, static_cast<uint8_t>(f.p4));
    return block(4004, 0, 1000, WEEK, b);
}

} // namespace

TEST(SbfNav, RawPagesMatchDecodedEphemerides)
{
    const std::string path = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(path);
    Raw raw("-EPHALL");
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::map<std::pair<int, int>, ephrec> fromraw, decoded;  // (sat, IODE)
    for (int st; (st = input_rawf(raw.get(), STRFMT_SEPT, fp)) != -2;) {
        if (st != 2 || satsys(raw->ephsat, nullptr) == SYS_GLO) continue;
        const int type = block_number(std::vector<uint8_t>(raw->buff, raw->buff + 8));
        const ephrec& e = raw->nav.eph[raw->ephsat - 1 + MAXSAT * raw->ephset];
        if (type == 4023 || type == 4022 || type == 4017 || type == 4047) fromraw[{e.sat, e.iode}] = e;
        else decoded[{e.sat, e.iode}] = e;
    }
    std::fclose(fp);
    int n = 0;
    for (const auto& [key, a] : fromraw) {
        auto it = decoded.find(key);
        if (it == decoded.end()) continue;
        const ephrec& b = it->second;
        const int s = a.sat;
        n++;
        EXPECT_EQ(a.iode, b.iode);
        EXPECT_EQ(a.sva, b.sva) << s;
        EXPECT_EQ(a.svh, b.svh) << s;
        EXPECT_EQ(a.week, b.week) << s;
        EXPECT_EQ(timediff(a.toe, b.toe), 0.0) << s;
        EXPECT_EQ(timediff(a.toc, b.toc), 0.0) << s;
        EXPECT_EQ(a.toes, b.toes) << s;
        near_rel(a.a, b.a, "A", s);
        near_rel(a.e, b.e, "e", s);
        near_rel(a.i0, b.i0, "i0", s);
        near_rel(a.omg0, b.omg0, "Omega0", s);
        near_rel(a.omg, b.omg, "omega", s);
        near_rel(a.m0, b.m0, "M0", s);
        near_rel(a.deln, b.deln, "delta n", s);
        near_rel(a.omgd, b.omgd, "Omega dot", s);
        near_rel(a.idot, b.idot, "idot", s);
        near_rel(a.crc, b.crc, "Crc", s);
        near_rel(a.crs, b.crs, "Crs", s);
        near_rel(a.cuc, b.cuc, "Cuc", s);
        near_rel(a.cus, b.cus, "Cus", s);
        near_rel(a.cic, b.cic, "Cic", s);
        near_rel(a.cis, b.cis, "Cis", s);
        near_rel(a.f0, b.f0, "af0", s);
        near_rel(a.f1, b.f1, "af1", s);
        near_rel(a.f2, b.f2, "af2", s);
        near_rel(a.tgd[0], b.tgd[0], "BGD E5a", s);
        near_rel(a.tgd[1], b.tgd[1], "BGD E5b", s);
    }
    // nine Galileo satellites complete their I/NAV words in the 12 s of the
    // log (GPS, GLONASS and BeiDou frames need longer)
    EXPECT_EQ(n, 9);
}

TEST(SbfNav, DecodedGlonassIssueIsTheQuarterHourOfTb)
{
    // Block 4004 gives tb in minutes of the Moscow day; the record's IODE
    // is tb in its broadcast unit, the 15-minute index (as the GLONASS
    // strings, RTCM 1020 and the SSR GLONASS IOD carry it): toe 13:45:00
    // UTC is 16:45 Moscow time, index 67, not 1005.
    int n = 0;
    for (const char* f : {"raw/sbf/log_0000.sbf", "raw/sbf/all_blocks_0000.sbf"}) {
        const std::string path = testutil::shared_data(f);
        REQUIRE_SHARED(path);
        Raw raw("-EPHALL");
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        for (int st; (st = input_rawf(raw.get(), STRFMT_SEPT, fp)) != -2;) {
            int prn;
            if (st != 2 || satsys(raw->ephsat, &prn) != SYS_GLO) continue;
            const gephrec& g = raw->nav.geph[prn - 1];
            // GPS - UTC 18 s in both logs (2019-2020); Moscow time UTC + 3 h
            const double tod = std::fmod(time2gpst(g.toe, nullptr) - 18.0 + 10800.0, 86400.0);
            EXPECT_EQ(g.iode, static_cast<int>(tod / 900.0)) << f << " R" << prn;
            EXPECT_EQ(std::fmod(tod, 900.0), 0.0) << f << " R" << prn;
            n++;
        }
        std::fclose(fp);
    }
    EXPECT_GT(n, 10);
}

TEST(SbfNav, WeekResolution)
{
    const struct {
        int ref, w, n, week;
    } cases[] = {{2360, 2361 & 1023, 10, 2361}, {2360, 2359 & 1023, 10, 2359},
                 {2047, 0, 10, 2048},           {2048, 1023, 10, 2047},
                 {2360, 2360 & 255, 8, 2360},   {2360, (2360 + 100) & 255, 8, 2460},
                 {1004, 1004 & 8191, 13, 1004}, {2360, 2360 & 4095, 12, 2360}};
    for (const auto& c : cases) EXPECT_EQ(sbf::sbf_week(c.ref, c.w, c.n), c.week) << c.ref << " " << c.w;
    double w = 2360 & 255;
    sbf::adj_utcweek(gpst2time(2360, 0.0), &w);
    EXPECT_EQ(w, 2360);
    w = (2360 + 200) & 255;  // 200 weeks ahead is nearer 56 weeks behind
    sbf::adj_utcweek(gpst2time(2360, 0.0), &w);
    EXPECT_EQ(w, 2360 + 200 - 256);
}

TEST(SbfNav, DecodedGpsWeekAndReplacement)
{
    {
        Raw raw;
        // 10-bit week field one above WNc mod 1024: the next week
        EXPECT_EQ(feed(raw.get(), gpsnav(7, 33, (WEEK + 1) & 1023, 3600)), 2);
        const ephrec& e = raw->nav.eph[satno(SYS_GPS, 7) - 1];
        int wk = 0;
        EXPECT_EQ(time2gpst(e.toe, &wk), 3600.0);
        EXPECT_EQ(wk, WEEK + 1);
        EXPECT_EQ(e.iode, 33);
        EXPECT_DOUBLE_EQ(e.a, 5153.7 * 5153.7);
        // the same issue again is dropped, a new one stored
        EXPECT_EQ(feed(raw.get(), gpsnav(7, 33, (WEEK + 1) & 1023, 3600)), 0);
        EXPECT_EQ(feed(raw.get(), gpsnav(7, 34, (WEEK + 1) & 1023, 7200)), 2);
        EXPECT_EQ(raw->ephsat, satno(SYS_GPS, 7));
    }
    {
        Raw raw("-EPHALL");
        EXPECT_EQ(feed(raw.get(), gpsnav(7, 33, WEEK & 1023, 3600)), 2);
        EXPECT_EQ(feed(raw.get(), gpsnav(7, 33, WEEK & 1023, 3600)), 2);
    }
    {
        Raw raw;
        auto b = gpsnav(7, 33, WEEK & 1023, 3600);
        b.resize(136);  // below 140
        b[6] = 136;
        le_set_u2(&b[2], rtk_crc16(&b[4], 132));
        EXPECT_EQ(feed(raw.get(), b), -1);
        EXPECT_EQ(feed(raw.get(), gpsnav(40, 33, WEEK & 1023, 3600)), -1);  // no such PRN
    }
}

TEST(SbfNav, DecodedBeidouHourlyUploadsWithOneAode)
{
    // BeiDou decoded ephemeris (4081): SVID at 14, AODE at 21, toc at 32,
    // sqrt A at 80, toe at 88, the 13-bit BDT weeks of toc and toe at 136
    // and 138. The AODE stays 1 over the hourly uploads (as in broadcast
    // navigation files), so each new toe is a new ephemeris.
    auto cmpnav = [](uint32_t toes) {
        Body b(140);
        b.u1(14, 141 + 4);  // C05
        b.u1(21, 1);
        b.u4(32, toes);
        b.r8(80, 6493.4);
        b.u4(88, toes);
        b.u2(136, WEEK - 1356);
        b.u2(138, WEEK - 1356);
        return block(4081, 0, toes, WEEK, b);
    };
    Raw raw;
    const int c05 = satno(SYS_BDS, 5);
    EXPECT_EQ(feed(raw.get(), cmpnav(36000)), 2);
    EXPECT_EQ(feed(raw.get(), cmpnav(36000)), 0);  // the same upload again
    EXPECT_EQ(feed(raw.get(), cmpnav(39600)), 2);  // an hour later, AODE still 1
    const ephrec& e = raw->nav.eph[c05 - 1];
    EXPECT_EQ(e.sat, c05);
    EXPECT_EQ(e.toes, 39600.0);
    // BDT 39600 s of the week is GPS 39614 s of the same week
    int wk = 0;
    EXPECT_EQ(time2gpst(e.toe, &wk), 39614.0);
    EXPECT_EQ(wk, WEEK);
}

TEST(SbfNav, DecodedBeidouEphemeridesOfEverySatellite)
{
    // 4081 numbers BeiDou C01-C40 by SVID 141-180 and C41-C63 by SVID
    // 223-245; the CNAV blocks 4251-4253 carry the PRN itself. Every
    // satellite with a satellite number is stored (C46 the last); SVIDs of
    // other systems and PRNs without a number are not.
    const struct {
        int svid, prn;  // prn 0: rejected
    } d1d2[] = {{141, 1}, {172, 32}, {173, 33}, {177, 37}, {178, 38}, {180, 40},
                {223, 41}, {225, 43}, {228, 46}, {229, 0},  {181, 0},  {222, 0}};
    for (const auto& c : d1d2) {
        Body b(140);
        b.u1(14, static_cast<uint8_t>(c.svid));
        b.u1(21, 1);
        b.u4(32, 36000);
        b.r8(80, 5282.6);
        b.u4(88, 36000);
        b.u2(136, WEEK - 1356);
        b.u2(138, WEEK - 1356);
        Raw raw;
        EXPECT_EQ(feed(raw.get(), block(4081, 0, 36000, WEEK, b)), c.prn ? 2 : -1) << c.svid;
        if (c.prn) {
            EXPECT_EQ(raw->nav.eph[satno(SYS_BDS, c.prn) - 1].sat, satno(SYS_BDS, c.prn)) << c.svid;
        }
    }
    for (int number : {4251, 4252, 4253}) {
        for (int prn : {19, 38, 46, 47}) {
            Body b(number == 4253 ? 152 : 160);
            b.u1(14, static_cast<uint8_t>(prn));
            b.u4(16, 36000);
            Raw raw;
            EXPECT_EQ(feed(raw.get(), block(number, 0, 36000, WEEK, b)), prn <= 46 ? 2 : -1)
                << number << " C" << prn;
        }
    }

    // the recorded log holds decoded ephemerides of C37, C38 and C43,
    // satellites it also measures
    const std::string path = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(path);
    Raw raw;
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    while (input_rawf(raw.get(), STRFMT_SEPT, fp) != -2) {
    }
    std::fclose(fp);
    for (int prn : {37, 38, 43}) {
        const ephrec& e = raw->nav.eph[satno(SYS_BDS, prn) - 1];
        EXPECT_EQ(e.sat, satno(SYS_BDS, prn)) << "C" << prn;
        EXPECT_GT(e.a, 5282.0 * 5282.0) << "C" << prn;
    }
}

TEST(SbfNav, DecodedBeidouCnavLayout)
{
    // A BDSCNav1 block (4251) as the receiver writes it: Omega dot is an
    // f4 at 76, so i0 follows at 80, IDOT at 88, the harmonic terms at
    // 92-112, t_oc 116, a2/a1/a0 120/124/128, t_op 136, SISAI_oe 142,
    // health/integrity 144 (health in bits 6-7), IODE 145 (u1), IODC 146
    // (u2), ISC_B1Cd, T_GDB1Cp, T_GDB2ap 148/152/156; Length 160. Values
    // of the C20 B-CNAV1 record of 2023-03-12 00:00 BDT (DLR merged RINEX 4
    // file; angles turned into semicircles as SBF holds them).
    const double pi = 3.141592653589793, sqrta = 5.282621957152e+03;
    auto cnav1 = [&](int len) {
        Body b(len);
        b.u1(14, 20);   // C20
        b.u1(15, 3);    // MEO
        b.u4(16, 0);    // t_oe
        b.r8(20, sqrta * sqrta);
        b.r8(28, 4.167556762695e-04);
        b.r4(36, static_cast<float>(3.974272687267e-09 / pi));
        b.r8(44, 1.218226602862e+00 / pi);
        b.r8(52, 8.091949857771e-04);
        b.r8(60, -7.432857843335e-01 / pi);
        b.r8(68, -1.162521173753e+00 / pi);
        b.r4(76, static_cast<float>(-6.942610616171e-09 / pi));
        b.r8(80, 9.721965637292e-01 / pi);
        b.r4(88, static_cast<float>(1.314340461842e-10 / pi));
        b.r4(92, -4.097819328308e-08f);   // Cis
        b.r4(96, 2.514570951462e-08f);    // Cic
        b.r4(100, -4.296875f);            // Crs
        b.r4(104, 2.603007812500e+02f);   // Crc
        b.r4(108, 5.169771611691e-06f);   // Cus
        b.r4(112, -1.778826117516e-07f);  // Cuc
        b.u4(116, 0);                     // t_oc
        b.r4(120, 0.0f);
        b.r4(124, -1.909405966671e-11f);
        b.r8(128, 6.842537550256e-04);
        b.u4(136, 0);     // t_op
        b.u1(142, 3);     // SISAI_oe
        b.u1(144, 0x40);  // health 1, integrity flags 0
        b.u1(145, 37);    // IODE
        b.u2(146, 293);   // IODC
        b.r4(148, -7.566995918751e-10f);
        b.r4(152, 1.961598172784e-08f);
        if (len >= 160) b.r4(156, -6.926711648703e-09f);  // the short block ends before it
        return block(4251, 0, 100000, 2253, b);  // GPS week 2253 = BDT week 897
    };
    Raw raw;
    ASSERT_EQ(feed(raw.get(), cnav1(160)), 2);
    const ephrec& e = raw->nav.eph[satno(SYS_BDS, 20) - 1];
    EXPECT_DOUBLE_EQ(e.a, sqrta * sqrta);
    EXPECT_NEAR(e.omgd, -6.942610616171e-09, 1e-16);
    EXPECT_NEAR(e.i0, 9.721965637292e-01, 1e-12);
    EXPECT_NEAR(e.idot, 1.314340461842e-10, 1e-17);
    EXPECT_FLOAT_EQ(static_cast<float>(e.cis), -4.097819328308e-08f);
    EXPECT_FLOAT_EQ(static_cast<float>(e.cic), 2.514570951462e-08f);
    EXPECT_FLOAT_EQ(static_cast<float>(e.crs), -4.296875f);
    EXPECT_FLOAT_EQ(static_cast<float>(e.crc), 2.603007812500e+02f);
    EXPECT_FLOAT_EQ(static_cast<float>(e.cus), 5.169771611691e-06f);
    EXPECT_FLOAT_EQ(static_cast<float>(e.cuc), -1.778826117516e-07f);
    EXPECT_FLOAT_EQ(static_cast<float>(e.f1), -1.909405966671e-11f);
    EXPECT_DOUBLE_EQ(e.f0, 6.842537550256e-04);
    EXPECT_EQ(e.sva, 3);
    EXPECT_EQ(e.svh, 1);
    EXPECT_EQ(e.iode, 37);
    EXPECT_EQ(e.iodc, 293);
    EXPECT_FLOAT_EQ(static_cast<float>(e.tgd[4]), -7.566995918751e-10f);  // ISC_B1Cd
    EXPECT_FLOAT_EQ(static_cast<float>(e.tgd[2]), 1.961598172784e-08f);   // TGD_B1Cp
    EXPECT_FLOAT_EQ(static_cast<float>(e.tgd[3]), -6.926711648703e-09f);  // TGD_B2ap
    // toe and toc: BDT week 897, 0 s = GPS week 2253, 14 s
    int wk = 0;
    EXPECT_EQ(time2gpst(e.toe, &wk), 14.0);
    EXPECT_EQ(wk, 2253);
    EXPECT_EQ(timediff(e.toc, e.toe), 0.0);
    // the same issue again is not stored; a block shorter than its fields
    // is refused
    EXPECT_EQ(feed(raw.get(), cnav1(160)), 0);
    Raw shortblk;
    EXPECT_EQ(feed(shortblk.get(), cnav1(156)), -1);
}

// The decoded GLONASS block gives Bn (byte 85, its most significant bit the
// health flag) and the GLONASS-M l flag (byte 90); either one marks the
// satellite unhealthy, as the same ephemeris read from the raw strings does.
TEST(SbfNav, GlonassDecodedHealthOfBnAndL)
{
    struct Case {
        int bn, l, svh;
    } cases[] = {{0, 0, 0}, {4, 0, 1}, {3, 0, 0}, {0, 1, 8}, {4, 1, 9}};
    const int r05 = satno(SYS_GLO, 5);
    for (const Case& c : cases) {
        Raw r;
        ASSERT_EQ(feed(r.get(), glonav(c.bn, c.l, 0)), 2) << c.bn << " " << c.l;
        const gephrec& g = r->nav.geph[4];
        EXPECT_EQ(g.sat, r05);
        EXPECT_EQ(g.svh, c.svh) << c.bn << " " << c.l;
        EXPECT_EQ(satexclude(r05, 25.0, g.svh, nullptr), c.svh ? 1 : 0) << c.bn << " " << c.l;
    }
}

TEST(SbfNav, GlonassDecodedAccuracyAsTheFtIndex)
{
    // Block 4004 carries F_T in cm; the record keeps the 4-bit index of the
    // GLONASS accuracy table (1, 2, 2.5, 4, 5, 7, 10, 12, 14, 16, 32, 64,
    // 128, 256, 512 m), as string 4 broadcasts it: in log_0000.sbf R01 and
    // R02 send index 2 in string 4 and 250 in the block, R03 index 3 and
    // 400, R10 index 5 and 700.
    struct Case {
        int cm, index;
    } cases[] = {{250, 2}, {400, 3}, {700, 5}, {1200, 7}, {100, 0},
                 {51200, 14}, {0, 0}, {300, 3}, {65535, 15}};
    for (const Case& c : cases) {
        Raw r;
        ASSERT_EQ(feed(r.get(), glonav(0, 0, c.cm)), 2) << c.cm;
        EXPECT_EQ(r->nav.geph[4].sva, c.index) << c.cm;
    }
    // the recorded log: every decoded GLONASS ephemeris against the F_T of
    // the same satellite's string 4
    const std::string path = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(path);
    Raw raw("-EPHALL");
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::map<int, int> ft, sva;  // by slot
    for (int st; (st = input_rawf(raw.get(), STRFMT_SEPT, fp)) != -2;) {
        const int type = block_number(std::vector<uint8_t>(raw->buff, raw->buff + 8));
        if (type == 4026 && raw->len >= 32) {
            uint8_t bits[12];
            for (int i = 0; i < 3; i++) setbitu(bits, 32 * i, 32, le_u4(raw->buff + 20 + 4 * i));
            if (getbitu(bits, 1, 4) == 4) ft[raw->buff[14] - 37] = static_cast<int>(getbitu(bits, 52, 4));
        } else if (st == 2 && type == 4004) {
            int prn;
            satsys(raw->ephsat, &prn);
            sva[prn] = raw->nav.geph[prn - 1].sva;
        }
    }
    std::fclose(fp);
    int n = 0;
    for (const auto& [slot, index] : ft) {
        auto it = sva.find(slot);
        if (it == sva.end()) continue;
        EXPECT_EQ(it->second, index) << "R" << slot;
        n++;
    }
    EXPECT_GE(n, 8);
}

TEST(SbfNav, GlonassDecodedStatusFlags)
{
    // the flags word of the strings (and RTCM 1020, RINEX 3.05): P in bits
    // 0-1, the P1 code in 2-3, P2 in 4, P3 in 5, P4 in 6, M in 7-8; block
    // 4004 gives P1 as the interval in minutes and carries no P3
    struct Case {
        GloFlags in;
        int flags;
    } cases[] = {{{0, 0, 0, 0, 0}, 0},
                 {{30, 1, 1, 3, 0}, 3 + 4 + 16 + 128},
                 {{45, 0, 1, 1, 1}, 1 + 8 + 64 + 128},
                 {{60, 1, 0, 2, 0}, 2 + 12 + 16}};
    for (const Case& c : cases) {
        Raw r;
        ASSERT_EQ(feed(r.get(), glonav(0, 0, 250, c.in)), 2) << c.in.p1min;
        EXPECT_EQ(r->nav.geph[4].flags, c.flags) << c.in.p1min << " " << c.in.p4;
    }
    // the recorded log: P2 (string 2), P (string 3), P4 and M (string 4) of
    // the broadcast strings against the decoded ephemeris of each satellite
    const std::string path = testutil::shared_data("raw/sbf/log_0000.sbf");
    REQUIRE_SHARED(path);
    Raw raw("-EPHALL");
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::map<int, int> fromstr, decoded;  // by slot: the flags but P1
    for (int st; (st = input_rawf(raw.get(), STRFMT_SEPT, fp)) != -2;) {
        const int type = block_number(std::vector<uint8_t>(raw->buff, raw->buff + 8));
        if (type == 4026 && raw->len >= 32) {
            uint8_t bits[12];
            for (int i = 0; i < 3; i++) setbitu(bits, 32 * i, 32, le_u4(raw->buff + 20 + 4 * i));
            int& f = fromstr[raw->buff[14] - 37];
            switch (getbitu(bits, 1, 4)) {
            case 2: f |= static_cast<int>(getbitu(bits, 8, 1)) << 4; break;
            case 3: f |= static_cast<int>(getbitu(bits, 18, 2)); break;
            case 4:
                f |= static_cast<int>(getbitu(bits, 51, 1)) << 6;
                f |= static_cast<int>(getbitu(bits, 75, 2)) << 7;
                break;
            default: break;
            }
        } else if (st == 2 && type == 4004) {
            int prn;
            satsys(raw->ephsat, &prn);
            decoded[prn] = raw->nav.geph[prn - 1].flags & ~0x2C;  // P1 and P3 aside
        }
    }
    std::fclose(fp);
    int n = 0;
    for (const auto& [slot, f] : decoded) {
        auto it = fromstr.find(slot);
        if (it == fromstr.end()) continue;
        EXPECT_EQ(f, it->second) << "R" << slot;
        n++;
    }
    EXPECT_GE(n, 8);
}

TEST(SbfNav, DecodedGlonassSameTbADayLater)
{
    // tb = 4 min (index 0) on one day and on the next: the second is a new
    // ephemeris, not the stored one sent again
    const GloFlags none = {0, 0, 0, 0, 0};
    Raw r;
    ASSERT_EQ(feed(r.get(), glonav(0, 0, 250, none, 3600)), 2);
    EXPECT_EQ(feed(r.get(), glonav(0, 0, 250, none, 3600)), 0);
    EXPECT_EQ(feed(r.get(), glonav(0, 0, 250, none, 3600 + 86400)), 2);
    EXPECT_EQ(time2gpst(r->nav.geph[4].toe, nullptr), 3600.0 + 86400.0);
    EXPECT_EQ(feed(r.get(), glonav(0, 0, 250, none, 3600 + 86400)), 0);
}

TEST(SbfNav, GlonassStringFourWithoutTimeString)
{
    Raw raw;
    const int svid = 38 + 4;  // slot 5
    for (int m = 1; m <= 3; m++) EXPECT_EQ(feed(raw.get(), glostring(svid, m, 5, 100000 + 2000 * m)), 0);
    // no string 5 has been seen: the ephemeris is still decoded
    EXPECT_EQ(feed(raw.get(), glostring(svid, 4, 5, 108000)), 2);
    const gephrec& g = raw->nav.geph[4];
    EXPECT_EQ(g.sat, satno(SYS_GLO, 5));
    EXPECT_EQ(g.frq, 2);
    EXPECT_EQ(raw->nav.utc_glo[0], 0.0);
    // a string 4 arriving 31 s after strings 1-3 finds them cleared
    Raw late;
    for (int m = 1; m <= 3; m++) feed(late.get(), glostring(svid, m, 5, 100000));
    EXPECT_EQ(feed(late.get(), glostring(svid, 4, 5, 131000)), 0);
    EXPECT_EQ(late->nav.geph[4].sat, 0);
    // SVID 62 is not an error
    EXPECT_EQ(feed(late.get(), glostring(62, 1, 0, 131000)), 0);
}

TEST(SbfNav, GlonassChannelOutOfRange)
{
    // FreqNr is the channel + 8 (1..21 for -7..13, 0 unknown): any other
    // byte is no channel. The record then takes the slot's channel known
    // from the observations, or is left out when there is none.
    const GloFlags none = {0, 0, 0, 0, 0};
    const int svid = 38 + 4;  // slot 5
    struct Case {
        int freqnr, known, st, frq;  // known: channel table entry (channel + 8)
    } cases[] = {
        {1, 0, 2, -7}, {21, 0, 2, 13}, {10, 14, 2, 2},  // channels as they are
        {0, 0, 0, 0},  {255, 0, 0, 0}, {22, 0, 0, 0},   // none known: left out
        {0, 14, 2, 6}, {255, 1, 2, -7},                 // the known channel
    };
    for (const Case& c : cases) {
        Raw a, b;
        a->nav.glo_fcn[4] = b->nav.glo_fcn[4] = c.known;
        EXPECT_EQ(feed(a.get(), glonav(0, 0, 250, none, 3600, c.freqnr)), c.st) << c.freqnr;
        for (int m = 1; m <= 3; m++) feed(b.get(), glostring(svid, m, 5, 100000, c.freqnr));
        EXPECT_EQ(feed(b.get(), glostring(svid, 4, 5, 106000, c.freqnr)), c.st) << c.freqnr;
        for (Raw* r : {&a, &b}) {
            const gephrec& g = (*r)->nav.geph[4];
            EXPECT_EQ(g.sat, c.st ? satno(SYS_GLO, 5) : 0) << c.freqnr;
            if (c.st) {
                EXPECT_EQ(g.frq, c.frq) << c.freqnr;
            }
        }
    }
}

TEST(SbfNav, GalileoPageChecksAndOptions)
{
    auto inav = [](uint32_t w0, uint32_t w3) {
        Body b(52);
        b.u1(14, 71);  // E01
        b.u1(15, 1);
        b.u1(17, 17);  // E1-B
        b.u4(20, w0);
        b.u4(32, w3);
        return block(4023, 0, 1000, WEEK, b);
    };
    Raw raw;
    // even/odd bits (bits 0 and 114) must be 0 and 1
    EXPECT_EQ(feed(raw.get(), inav(0x80000000u, 0x00000000u)), -1);
    EXPECT_EQ(feed(raw.get(), inav(0x00000000u, 0x00002000u)), 0);  // bit 114 set, word type 0
    EXPECT_EQ(feed(raw.get(), inav(0x40000000u, 0x00002000u)), 0);  // alert page
    Raw fnavonly("-GALFNAV");
    EXPECT_EQ(feed(fnavonly.get(), inav(0x80000000u, 0)), 0);
    Body f(52);
    f.u1(14, 71);
    f.u1(15, 1);
    f.u1(17, 20);
    Raw inavonly("-GALINAV");
    EXPECT_EQ(feed(inavonly.get(), block(4022, 0, 1000, WEEK, f)), 0);

    // the decoded ephemeris block 4002 names its source (2 I/NAV, 16
    // F/NAV); each option keeps only its own kind
    const int e01 = satno(SYS_GAL, 1);
    for (const char* opt : {"", "-GALINAV", "-GALFNAV"}) {
        Raw r(opt);
        const bool in = std::strcmp(opt, "-GALFNAV") != 0, fn = std::strcmp(opt, "-GALINAV") != 0;
        EXPECT_EQ(feed(r.get(), galnav(2, 10)), in ? 2 : 0) << opt;
        EXPECT_EQ(feed(r.get(), galnav(16, 11)), fn ? 2 : 0) << opt;
        // I/NAV in set 0, F/NAV in set 1
        const ephrec& i = r->nav.eph[e01 - 1];
        const ephrec& f = r->nav.eph[e01 - 1 + MAXSAT];
        EXPECT_EQ(i.sat, in ? e01 : 0) << opt;
        EXPECT_EQ(f.sat, fn ? e01 : 0) << opt;
        if (i.sat) {
            EXPECT_EQ(i.code, 0x205) << opt;
        }
        if (f.sat) {
            EXPECT_EQ(f.code, 0x102) << opt;
        }
    }

    // one issue sent as I/NAV and as F/NAV (a receiver tracking E5a and
    // E5b): both ephemerides are kept, each once, whichever comes first
    for (int first : {2, 16}) {
        const int second = first == 2 ? 16 : 2;
        Raw r;
        EXPECT_EQ(feed(r.get(), galnav(first, 20)), 2) << first;
        EXPECT_EQ(r->ephset, first == 16 ? 1 : 0) << first;
        EXPECT_EQ(feed(r.get(), galnav(second, 20)), 2) << first;
        EXPECT_EQ(r->ephset, second == 16 ? 1 : 0) << first;
        EXPECT_EQ(feed(r.get(), galnav(first, 20)), 0) << first;
        EXPECT_EQ(feed(r.get(), galnav(second, 20)), 0) << first;
        EXPECT_EQ(r->nav.eph[e01 - 1].code, 0x205) << first;
        EXPECT_EQ(r->nav.eph[e01 - 1 + MAXSAT].code, 0x102) << first;
        EXPECT_EQ(r->nav.eph[e01 - 1 + MAXSAT].iode, 20) << first;
    }
}

TEST(SbfNav, PrnRangesAndLengths)
{
    Raw raw;
    Body c(140);
    c.u1(14, 229);  // BeiDou PRN 47: no satellite number
    EXPECT_EQ(feed(raw.get(), block(4081, 0, 1000, WEEK, c)), -1);
    // raw BeiDou and NavIC pages carry ten words: 60 bytes at least
    for (int number : {4047, 4093}) {
        Body r(52);
        r.u1(14, number == 4047 ? 141 + 10 : 191);
        r.u1(15, 1);
        EXPECT_EQ(feed(raw.get(), block(number, 0, 1000, WEEK, r)), -1) << number;
    }
    // ionosphere block below its length
    EXPECT_EQ(feed(raw.get(), block(5893, 0, 1000, WEEK, Body(44))), -1);
    Body ion(48);
    ion.r4(16, 1.5e-8f);
    ion.r4(44, 65536.0f);
    EXPECT_EQ(feed(raw.get(), block(5893, 0, 1000, WEEK, ion)), 9);
    EXPECT_FLOAT_EQ(static_cast<float>(raw->nav.ion_gps[0]), 1.5e-8f);
    EXPECT_EQ(raw->nav.ion_gps[7], 65536.0);
}

// The decoded Galileo block carries a SISA per clock model; the index of the
// block's own source is the record's accuracy. A broadcast "no accuracy
// prediction" (255) stays 255, which the accuracy test then refuses, and is
// not read as an accuracy of 0 m.
TEST(SbfNav, GalileoDecodedSisaOfItsSource)
{
    const int e01 = satno(SYS_GAL, 1);
    struct Case {
        int src, e5a, e5b, sva;
        bool excluded;
    } cases[] = {
        {2, 255, 107, 107, false},  // I/NAV: E1/E5b SISA, E1/E5a not given
        {16, 105, 255, 105, false}, // F/NAV: E1/E5a SISA
        {2, 255, 255, 255, true},   // I/NAV with no accuracy prediction
        {16, 255, 107, 255, true},  // F/NAV with no accuracy prediction
    };
    for (const Case& c : cases) {
        Raw r;
        // all three signals' flags valid, all healthy
        ASSERT_EQ(feed(r.get(), galnav(c.src, 10, 0x111, c.e5a, c.e5b)), 2) << c.src;
        const ephrec& e = r->nav.eph[e01 - 1 + (c.src == 16 ? MAXSAT : 0)];
        EXPECT_EQ(e.sva, c.sva) << c.src << " " << c.e5a << " " << c.e5b;
        EXPECT_EQ(e.svh, 0);
        EXPECT_EQ(satexclude(e01, var_uraeph(SYS_GAL, e.sva), e.svh, nullptr), c.excluded ? 1 : 0)
            << c.src << " " << c.e5a << " " << c.e5b;
    }
}

// The NavIC UTC message (9 or 26) carries its reference week WNt and the
// leap-second week WN_LSF as 10-bit weeks (the NavIC week counts from GPS
// week 1024, so modulo 1024 it is the GPS week). The row holds full GPS
// weeks, as the ephemeris week: a 10-bit value of 256 or more, as every
// week since 2024 has, is no full week either. The leap-second week may lie
// years back (the last leap second, GPS week 1929) but not far ahead.
TEST(SbfNav, NavicUtcTenBitWeeks)
{
    struct Case {
        uint16_t week;  // GPS week of the block
        int wnt, wnlsf; // broadcast 10-bit weeks
        double full_wnt, full_wnlsf;
    };
    const Case cases[] = {
        {2360, 2360 % 1024, 2361 % 1024, 2360, 2361},  // 312, 313
        {2440, 2439 % 1024, 2200 % 1024, 2439, 2200},  // 391, 152
        {2100, 2100 % 1024, 2050 % 1024, 2100, 2050},  // 52, 2
        {2047, 2047 % 1024, 2049 % 1024, 2047, 2049},  // 1023, 1 (across the rollover)
        {2450, 2450 % 1024, 1929 % 1024, 2450, 1929},  // the leap second of 2016, 521 weeks back
        {2450, 2450 % 1024, 2560 % 1024, 2450, 2560},  // one announced 110 weeks ahead
    };
    for (const Case& c : cases) {
        uint8_t bits[40] = {};
        setbitu(bits, 27, 2, 2);  // subframe 3
        setbitu(bits, 30, 6, 9);  // message 9: UTC parameters
        setbitu(bits, 36, 16, 100);                         // A0
        setbitu(bits, 72, 8, 18);                           // delta t_LS
        setbitu(bits, 80, 16, 3600 / 16);                   // tot
        setbitu(bits, 96, 10, static_cast<uint32_t>(c.wnt));
        setbitu(bits, 106, 10, static_cast<uint32_t>(c.wnlsf));
        setbitu(bits, 116, 4, 7);                           // DN
        setbitu(bits, 120, 8, 18);                          // delta t_LSF
        Body b(60);
        b.u1(14, 191);  // I01
        b.u1(15, 1);
        for (int i = 0; i < 10; i++) b.u4(20 + 4 * i, getbitu(bits, 32 * i, 32));
        Raw raw;
        ASSERT_EQ(feed(raw.get(), block(4093, 0, 345600000, c.week, b)), 9) << c.week;
        const double* u = raw->nav.utc_irn;
        EXPECT_EQ(u[2], 3600.0);
        EXPECT_EQ(u[3], c.full_wnt) << "WNt " << c.wnt << " week " << c.week;
        EXPECT_EQ(u[5], c.full_wnlsf) << "WN_LSF " << c.wnlsf << " week " << c.week;
        EXPECT_EQ(u[6], 7.0);
        EXPECT_NEAR(u[0], 100 * std::ldexp(1.0, -35), 1e-20);
    }
}
