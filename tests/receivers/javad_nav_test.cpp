// Javad GREIS navigation messages: parsed ephemerides of every system, UTC
// and ionosphere parameters, raw GPS/QZSS, GLONASS and SBAS navigation
// data, minimum lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "greis_msg.h"
#include "receivers/javad.h"
#include "recv_testutil.h"

using greis::msg;
using greis::r4;
using greis::r8;
using greis::u1;
using greis::u2;
using greis::u4;

namespace {

std::string s2(int v) { return u2(static_cast<uint16_t>(v)); }
std::string s4(int v) { return u4(static_cast<uint32_t>(v)); }

// Status of one message fed after a line feed.
int one(rawctr* raw, const std::string& m)
{
    auto st = greis::feed(raw, "\n" + m);
    return st.empty() ? 0 : st.back();
}

// Keplerian ephemeris body ([GE] layout) up to offset 122, with the extra
// bytes of the other systems appended as given.
struct kep {
    int prn = 5;
    uint32_t tt = 1000;
    int flags = 0x0D;  // fit 1, L2 P 0, codes 3
    int iodc = 45, toc = 7200, ura = 2, svh = 0, week = 2300;
    float tgd = -1.1e-8f, af2 = 0.0f, af1 = 2e-12f, af0 = 1.5e-4f;
    int toe = 7200, iode = 45;
    double sqrta = 5153.6, e = 0.01, m0 = 0.1, omg0 = -0.2, i0 = 0.3, omg = 0.4;
    float deln = 1.5e-9f, omgd = -2.5e-9f, idot = 1e-10f;
    float crc = 200.0f, crs = -30.0f, cuc = 1e-6f, cus = 2e-6f, cic = -3e-8f, cis = 4e-8f;

    std::string body() const
    {
        std::string b = u1(prn) + u4(tt) + u1(flags) + s2(iodc) + s4(toc) + u1(ura) + u1(svh) +
                        s2(week) + r4(tgd) + r4(af2) + r4(af1) + r4(af0) + s4(toe) + s2(iode) +
                        r8(sqrta) + r8(e) + r8(m0) + r8(omg0) + r8(i0) + r8(omg) + r4(deln) +
                        r4(omgd) + r4(idot) + r4(crc) + r4(crs) + r4(cuc) + r4(cus) + r4(cic) +
                        r4(cis);
        return b;  // 122 bytes
    }
};

}  // namespace

TEST(JavadNav, GpsEphemeris)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2300, 3600.0);
    kep k;
    std::string b = k.body();
    ASSERT_EQ(b.size(), 122u);
    EXPECT_EQ(one(raw.get(), msg("GE", b)), 2);
    EXPECT_EQ(raw->ephsat, satno(SYS_GPS, 5));
    EXPECT_EQ(raw->ephset, 0);
    const ephrec& e = raw->nav.eph[satno(SYS_GPS, 5) - 1];
    EXPECT_EQ(e.sat, satno(SYS_GPS, 5));
    EXPECT_EQ(e.iode, 45);
    EXPECT_EQ(e.iodc, 45);
    EXPECT_EQ(e.sva, 2);
    EXPECT_EQ(e.week, 2300);
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.flag, 0);
    EXPECT_EQ(e.fit, 6.0);  // fit flag 1: more than 4 hours
    EXPECT_EQ(timediff(e.toe, gpst2time(2300, 7200.0)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(2300, 7200.0)), 0.0);
    EXPECT_EQ(timediff(e.ttr, gpst2time(2300, 1000.0)), 0.0);
    EXPECT_DOUBLE_EQ(e.a, 5153.6 * 5153.6);
    EXPECT_DOUBLE_EQ(e.m0, 0.1 * SC2RAD);
    EXPECT_DOUBLE_EQ(e.omg0, -0.2 * SC2RAD);
    EXPECT_DOUBLE_EQ(e.omgd, static_cast<double>(-2.5e-9f) * SC2RAD);
    EXPECT_DOUBLE_EQ(e.cis, static_cast<double>(4e-8f));
    EXPECT_DOUBLE_EQ(e.tgd[0], static_cast<double>(-1.1e-8f));
    EXPECT_DOUBLE_EQ(e.f0, static_cast<double>(1.5e-4f));

    // The same again: dropped; with -EPHALL stored.
    EXPECT_EQ(one(raw.get(), msg("GE", b)), 0);
    copystr(raw->opt, "-EPHALL");
    EXPECT_EQ(one(raw.get(), msg("GE", b)), 2);

    // Short by a byte: refused.
    EXPECT_EQ(one(raw.get(), msg("GE", b.substr(0, 121))), -1);
}

TEST(JavadNav, WeekNearestTheMessageTime)
{
    // toe 500 s before the end of the week, week field = current week,
    // received 1000 s into that week: the previous week.
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2300, 1000.0);
    kep k;
    k.toe = k.toc = 604300;
    k.tt = 604000;
    EXPECT_EQ(one(raw.get(), msg("GE", k.body())), 2);
    const ephrec& e = raw->nav.eph[satno(SYS_GPS, 5) - 1];
    EXPECT_EQ(e.week, 2299);
    EXPECT_EQ(timediff(e.toe, gpst2time(2299, 604300.0)), 0.0);
    EXPECT_EQ(timediff(e.ttr, gpst2time(2299, 604000.0)), 0.0);
    // A transmission time in the next week than toe's.
    k.prn = 6;
    k.toe = k.toc = 604000;
    k.tt = 100;
    raw->time = gpst2time(2300, 200.0);
    EXPECT_EQ(one(raw.get(), msg("GE", k.body())), 2);
    EXPECT_EQ(timediff(raw->nav.eph[satno(SYS_GPS, 6) - 1].ttr, gpst2time(2300, 100.0)), 0.0);
}

TEST(JavadNav, GalileoSetsByMessageType)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2300, 3600.0);
    kep k;
    k.prn = 11;
    k.week = 2300 - 1024;  // Galileo week
    auto body = [&](int navtype) {
        return k.body() + r4(2e-9f) + r4(3e-9f) + std::string(13, '\0') + u1(navtype) +
               std::string(0, '\0');
    };
    ASSERT_EQ(body(0).size(), 144u);
    int sat = satno(SYS_GAL, 11);
    EXPECT_EQ(one(raw.get(), msg("EN", body(1))), 2);  // F/NAV
    EXPECT_EQ(raw->ephset, 1);
    const ephrec& f = raw->nav.eph[sat - 1 + MAXSAT];
    EXPECT_EQ(f.sat, sat);
    EXPECT_EQ(f.code, 258);
    EXPECT_EQ(f.week, 2300);
    EXPECT_DOUBLE_EQ(f.tgd[0], static_cast<double>(2e-9f));
    EXPECT_DOUBLE_EQ(f.tgd[1], static_cast<double>(3e-9f));
    EXPECT_EQ(one(raw.get(), msg("EN", body(0))), 2);  // I/NAV
    EXPECT_EQ(raw->ephset, 0);
    EXPECT_EQ(raw->nav.eph[sat - 1].code, 517);

    copystr(raw->opt, "-GALFNAV -EPHALL");
    EXPECT_EQ(one(raw.get(), msg("EN", body(0))), 0);
    EXPECT_EQ(one(raw.get(), msg("EN", body(1))), 2);
    copystr(raw->opt, "-GALINAV -EPHALL");
    EXPECT_EQ(one(raw.get(), msg("EN", body(1))), 0);
    EXPECT_EQ(one(raw.get(), msg("EN", body(0).substr(0, 143))), -1);  // short
}

TEST(JavadNav, BeiDouTimesHeldInGpsTime)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    kep k;
    k.prn = 14;
    k.week = 944;  // BeiDou week: GPS week 2300
    k.toe = k.toc = 7200;
    k.tt = 7000;
    raw->time = gpst2time(2300, 7000.0);
    std::string b = k.body() + r4(-4e-9f) + u1(1);
    ASSERT_EQ(b.size(), 127u);
    EXPECT_EQ(one(raw.get(), msg("CN", b)), 2);
    const ephrec& e = raw->nav.eph[satno(SYS_BDS, 14) - 1];
    // BeiDou time = GPS time - 14 s, BeiDou week 0 = GPS week 1356.
    EXPECT_EQ(timediff(e.toe, gpst2time(2300, 7214.0)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(2300, 7214.0)), 0.0);
    EXPECT_EQ(timediff(e.ttr, gpst2time(2300, 7014.0)), 0.0);
    EXPECT_EQ(e.week, 944);
    EXPECT_EQ(e.toes, 7200.0);
    EXPECT_EQ(e.code, 3);
    EXPECT_DOUBLE_EQ(e.tgd[0], static_cast<double>(-1.1e-8f));
    EXPECT_DOUBLE_EQ(e.tgd[1], static_cast<double>(-4e-9f));
    EXPECT_EQ(one(raw.get(), msg("CN", b.substr(0, 126))), -1);
}

TEST(JavadNav, QzssAndNavicEphemerides)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2300, 3600.0);
    kep k;
    k.prn = 193;
    EXPECT_EQ(one(raw.get(), msg("QE", k.body())), 2);
    EXPECT_EQ(raw->ephsat, satno(SYS_QZS, 193));
    k.prn = 3;
    EXPECT_EQ(one(raw.get(), msg("IE", k.body() + u1(0))), 2);
    EXPECT_EQ(raw->ephsat, satno(SYS_IRN, 3));
    // NavIC weeks start 1024 GPS weeks late: its full week 1276 and its
    // 10-bit week 252 are both GPS week 2300
    copystr(raw->opt, "-EPHALL");
    for (int w : {2300 - 1024, (2300 - 1024) % 1024}) {
        k.week = w;
        EXPECT_EQ(one(raw.get(), msg("IE", k.body() + u1(0))), 2);
        EXPECT_EQ(raw->nav.eph[satno(SYS_IRN, 3) - 1].week, 2300) << w;
    }
    copystr(raw->opt, "");
    k.prn = 40;  // no NavIC satellite
    EXPECT_EQ(one(raw.get(), msg("IE", k.body() + u1(0))), -1);
}

TEST(JavadNav, FitIntervalInHoursFromTheFitFlag)
{
    // The record holds the fit interval in hours, as the RINEX writer and
    // the RTCM 1019/1044 encoder read it: GPS flag 0 is 4 h and 1 more than
    // 4 h (6 h), QZSS flag 0 is 2 h and 1 more than 2 h (4 h); NavIC has no
    // fit flag.
    struct row {
        const char* id;
        int prn, sys, flag;
        double hours;
    } const rows[] = {
        {"GE", 5, SYS_GPS, 0, 4.0},   {"GE", 5, SYS_GPS, 1, 6.0},
        {"QE", 193, SYS_QZS, 0, 2.0}, {"QE", 193, SYS_QZS, 1, 4.0},
        {"IE", 3, SYS_IRN, 1, 0.0},
    };
    for (const row& r : rows) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        raw->time = gpst2time(2300, 3600.0);
        kep k;
        k.prn = r.prn;
        k.flags = 0x0C | r.flag;  // codes 3, L2 P 0
        std::string b = k.body();
        if (r.sys == SYS_IRN) b += u1(0);
        ASSERT_EQ(one(raw.get(), msg(r.id, b)), 2) << r.id;
        const ephrec& e = raw->nav.eph[satno(r.sys, r.prn) - 1];
        EXPECT_EQ(e.fit, r.hours) << r.id << " flag " << r.flag;
        EXPECT_EQ(e.code, 3) << r.id;
        EXPECT_EQ(e.flag, 0) << r.id;
    }
}

TEST(JavadNav, GlonassEphemeris)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    const double ep[6] = {2024, 2, 10, 22, 30, 0};
    raw->time = epoch2time(ep);
    auto body = [](int prn, int frq, int tb, int svh, bool full) {
        std::string b = u1(prn) + u1(static_cast<unsigned>(frq)) + u2(0) + s4(tb - 900) + s4(tb) +
                        u1(svh) + u1(2) + u1(0) + r8(10000.5) + r8(-20000.25) + r8(5000.125) +
                        r4(1.5f) + r4(-2.5f) + r4(0.5f) + r4(1e-9f) + r4(-2e-9f) + r4(3e-9f) +
                        std::string(8, '\0') + r4(-1.2e-4f) + r4(3e-12f);
        if (full) b += r4(2e-9f) + u1(5) + std::string(4, '\0');
        return b;
    };
    // tb 01:00 Moscow = 22:00 UTC of the same date.
    EXPECT_EQ(one(raw.get(), msg("NE", body(7, -3, 3600, 0, true))), 2);
    const gephrec& g = raw->nav.geph[6];
    const double toe[6] = {2024, 2, 10, 22, 0, 0};
    EXPECT_EQ(timediff(g.toe, utc2gpst(epoch2time(toe))), 0.0);
    const double tof[6] = {2024, 2, 10, 21, 45, 0};
    EXPECT_EQ(timediff(g.tof, utc2gpst(epoch2time(tof))), 0.0);
    EXPECT_EQ(g.sat, satno(SYS_GLO, 7));
    EXPECT_EQ(g.frq, -3);
    EXPECT_EQ(g.iode, 4);
    EXPECT_EQ(g.age, 2);
    EXPECT_EQ(g.sva, 5);
    EXPECT_DOUBLE_EQ(g.pos[0], 10000.5e3);
    EXPECT_DOUBLE_EQ(g.vel[1], -2.5e3);
    EXPECT_DOUBLE_EQ(g.acc[2], static_cast<double>(3e-9f) * 1e3);
    EXPECT_DOUBLE_EQ(g.taun, static_cast<double>(-1.2e-4f));
    EXPECT_DOUBLE_EQ(g.dtaun, static_cast<double>(2e-9f));
    // Repeated: dropped; another channel: refused; over an hour away: dropped.
    EXPECT_EQ(one(raw.get(), msg("NE", body(7, -3, 3600, 0, true))), 0);
    EXPECT_EQ(one(raw.get(), msg("NE", body(7, 2, 4500, 0, true))), -1);
    EXPECT_EQ(one(raw.get(), msg("NE", body(8, 1, 3600 + 7200, 0, true))), 0);  // 1.5 h
    EXPECT_EQ(raw->nav.geph[7].sat, 0);
    // Without the optional fields; then too short.
    EXPECT_EQ(one(raw.get(), msg("NE", body(9, 1, 3600, 1, false))), 2);
    EXPECT_EQ(raw->nav.geph[8].dtaun, 0.0);
    EXPECT_EQ(raw->nav.geph[8].svh, 1);
    EXPECT_EQ(one(raw.get(), msg("NE", body(9, 1, 3600, 1, false).substr(0, 78))), -1);
}

TEST(JavadNav, GlonassEphemerisChannelOutOfRange)
{
    // The channel byte is signed: -7..13 are kept; any other value is no
    // channel, which the slot's channel table entry (channel + 8, from [SI])
    // stands in for, or without one the ephemeris is left out.
    const double ep[6] = {2024, 2, 10, 22, 30, 0};
    auto body = [](int frq) {
        return u1(7) + u1(static_cast<unsigned>(frq) & 0xFF) + u2(0) + s4(2700) + s4(3600) + u1(0) +
               u1(2) + u1(0) + r8(10000.5) + r8(-20000.25) + r8(5000.125) + std::string(40, '\0');
    };
    struct {
        int frq, known, st, want;
    } cases[] = {{-7, 0, 2, -7}, {13, 0, 2, 13}, {14, 0, 0, 0}, {-8, 0, 0, 0}, {-128, 0, 0, 0},
                 {-128, 11, 2, 3}};
    for (const auto& c : cases) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        raw->time = epoch2time(ep);
        raw->nav.glo_fcn[6] = c.known;
        EXPECT_EQ(one(raw.get(), msg("NE", body(c.frq))), c.st) << c.frq;
        EXPECT_EQ(raw->nav.geph[6].sat, c.st ? satno(SYS_GLO, 7) : 0) << c.frq;
        if (c.st) {
            EXPECT_EQ(raw->nav.geph[6].frq, c.want) << c.frq;
        }
    }
}

TEST(JavadNav, SbasEphemerisNeedsEveryFieldItReads)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    std::string b = u1(133) + u2(0) + u1(3) + u4(86000) + r8(1e7) + r8(-2e7) + r8(3e6) +
                    r4(1.5f) + r4(-0.5f) + r4(0.25f) + r4(1e-3f) + r4(-2e-3f) + r4(3e-3f) +
                    r4(1e-7f) + r4(-1e-12f) + u4(100) + u2(2300);
    ASSERT_EQ(b.size(), 70u);  // frame length 76
    for (int cut = 39; cut < 70; cut += 10) {
        EXPECT_EQ(one(raw.get(), msg("WE", b.substr(0, static_cast<size_t>(cut)))), -1) << cut;
    }
    EXPECT_EQ(one(raw.get(), msg("WE", b.substr(0, 69))), -1);
    EXPECT_EQ(raw->nav.seph[13].sat, 0);
    EXPECT_EQ(one(raw.get(), msg("WE", b)), 2);
    const sephrec& s = raw->nav.seph[13];
    EXPECT_EQ(s.sat, satno(SYS_SBS, 133));
    EXPECT_EQ(timediff(s.tof, gpst2time(2300, 100.0)), 0.0);
    // t0 86000 s of day lies more than half a day after 00:01:40: day before.
    EXPECT_EQ(timediff(s.t0, gpst2time(2300, 86000.0 - 86400.0)), 0.0);
    EXPECT_EQ(s.sva, 3);
    EXPECT_DOUBLE_EQ(s.pos[1], -2e7);
    EXPECT_DOUBLE_EQ(s.acc[2], static_cast<double>(3e-3f));
    EXPECT_DOUBLE_EQ(s.af1, static_cast<double>(-1e-12f));
    EXPECT_EQ(one(raw.get(), msg("WE", b)), 0);  // repeated
    EXPECT_EQ(one(raw.get(), msg("WE", u1(100) + b.substr(1))), -1);  // no SBAS PRN
}

TEST(JavadNav, UtcAndIonosphere)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    std::string uo = r8(-9.3e-10) + r4(-8.9e-15f) + u4(405504) + u2(2300) + u1(18);
    EXPECT_EQ(one(raw.get(), msg("UO", uo + std::string(4, '\0'))), 9);
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[0], -9.3e-10);
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[1], static_cast<double>(-8.9e-15f));
    EXPECT_EQ(raw->nav.utc_gps[2], 405504.0);
    EXPECT_EQ(raw->nav.utc_gps[3], 2300.0);
    EXPECT_EQ(raw->nav.utc_gps[4], 18.0);
    EXPECT_EQ(one(raw.get(), msg("UO", uo.substr(0, 18))), -1);

    std::string io = std::string(6, '\0');
    for (int i = 0; i < 8; i++) io += r4(static_cast<float>((i + 1) * 1e-8));
    EXPECT_EQ(one(raw.get(), msg("IO", io)), 9);
    EXPECT_DOUBLE_EQ(raw->nav.ion_gps[7], static_cast<double>(8e-8f));
    EXPECT_EQ(one(raw.get(), msg("IO", io.substr(0, 37))), -1);
}

namespace {

// [gd]/[qd] body of n words built from a 30-byte subframe image.
// LNAV (type 0): 24 data bits per word at bits 29-6; CNAV: 32-bit words.
std::string nd_body(int prn, int type, const uint8_t* sub, int nwords)
{
    std::string b = u1(prn) + u4(123456) + u1(type) + u1(nwords);
    for (int i = 0; i < nwords; i++) {
        uint32_t w = 0;
        if (type == 0 && i < 10) w = getbitu(sub, 24 * i, 24) << 6;
        if (type != 0 && i < 7) w = getbitu(sub, 32 * i, 32);
        b += u4(w);
    }
    return b;
}

// Subframe 4 page 18 (SV ID 56) with WNt 100 and WN_LSF 137, leap seconds 18.
void utc_page(uint8_t* sub)
{
    std::memset(sub, 0, 30);
    setbitu(sub, 43, 3, 4);
    setbitu(sub, 50, 6, 56);
    setbitu(sub, 184, 8, 100);
    setbitu(sub, 192, 8, 18);
    setbitu(sub, 200, 8, 137);
    setbitu(sub, 216, 8, 18);
}

}  // namespace

TEST(JavadNav, RawGpsSubframes)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2300, 3600.0);
    uint8_t sub[30];
    utc_page(sub);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 0, sub, 10))), 9);
    EXPECT_EQ(raw->nav.utc_gps[3], 2404.0);
    EXPECT_EQ(raw->nav.utc_gps[5], 2441.0);
    EXPECT_EQ(raw->nav.utc_gps[4], 18.0);
    // The same into the QZSS rows.
    EXPECT_EQ(one(raw.get(), msg("qd", nd_body(193, 0, sub, 10))), 9);
    EXPECT_EQ(raw->nav.utc_qzs[3], 2404.0);

    std::string b = nd_body(5, 0, sub, 10);
    EXPECT_EQ(one(raw.get(), msg("gd", b + u1(0))), -1);           // length not 4n + 13
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 0, sub, 9))), -1);  // under 10 words
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(40, 0, sub, 10))), 0);  // no satellite
    uint8_t bad[30] = {};
    setbitu(bad, 43, 3, 6);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 0, bad, 10))), -1);  // subframe id 6
    setbitu(bad, 43, 3, 1);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 0, bad, 10))), 0);  // id 1 stored only
    EXPECT_EQ(getbitu(raw->subfrm[satno(SYS_GPS, 5) - 1], 43, 3), 1u);

    // CNAV: preamble 0x8B gives 0; another -1; fewer than 2 words -1.
    uint8_t cnav[30] = {};
    setbitu(cnav, 0, 8, 0x8B);
    EXPECT_EQ(one(raw.get(), msg("qd", nd_body(193, 1, cnav, 2))), 0);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 2, cnav, 3))), 0);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 2, bad, 2))), -1);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 1, cnav, 1))), -1);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 3, cnav, 4))), 0);
}

TEST(JavadNav, RawGlonassStrings)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2300, 3600.0);
    auto body = [](int prn, int type, int string, int nwords) {
        std::string b = u1(prn) + u1(static_cast<unsigned>(-2)) + u4(1000) + u1(type) + u1(nwords);
        // word 0: bit 24 idle, bits 23-20 string number, the rest a pattern
        uint32_t w0 = (static_cast<uint32_t>(string) << 20) | 0xABCDE;
        b += u4(w0);
        for (int i = 1; i < nwords; i++) b += u4(i == 3 ? 0x01800000u : 0x1555555u);
        return b;
    };
    int sat = satno(SYS_GLO, 4);
    EXPECT_EQ(one(raw.get(), msg("lD", body(4, 0, 2, 4))), 0);
    const uint8_t* s2p = raw->subfrm[sat - 1] + 10;
    EXPECT_EQ(getbitu(s2p, 1, 4), 2u);
    EXPECT_EQ(getbitu(s2p, 5, 20), 0xABCDEu);
    EXPECT_EQ(getbitu(s2p, 25, 25), 0x1555555u);
    EXPECT_EQ(getbitu(s2p, 75, 2), 3u);
    // String 4 without string 1: the frame decoder fails.
    EXPECT_EQ(one(raw.get(), msg("lD", body(4, 0, 4, 4))), -1);
    EXPECT_EQ(one(raw.get(), msg("lD", body(4, 0, 0, 4))), 0);   // string 0
    EXPECT_EQ(one(raw.get(), msg("lD", body(4, 1, 2, 4))), 0);   // type 1
    EXPECT_EQ(one(raw.get(), msg("lD", body(30, 0, 2, 4))), 0);  // no slot 30
    // Fewer than the four words a string needs, and a wrong length.
    EXPECT_EQ(one(raw.get(), msg("lD", body(4, 0, 2, 3))), -1);
    EXPECT_EQ(one(raw.get(), msg("lD", body(4, 0, 2, 4) + u1(0))), -1);
    // Frames too short for the fields before the words.
    for (size_t cut = 0; cut < 8; cut++) {
        EXPECT_EQ(one(raw.get(), msg("lD", body(4, 0, 2, 0).substr(0, cut))), -1) << cut;
        if (cut < 7) {  // 7 bytes: a [gd] of no words, a length that fits
            EXPECT_EQ(one(raw.get(), msg("gd", std::string(cut, '\0'))), -1) << cut;
        }
    }
}

TEST(JavadNav, RawSbasMessage)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    std::string data;
    for (int i = 0; i < 29; i++) data += u1(static_cast<unsigned>(0x10 + i));
    data[28] = static_cast<char>(0xFF);
    auto body = [&](int prn, uint32_t tow) { return u1(prn) + u4(tow) + u2(0) + data + u1(0) + u1(0) + u1(0); };
    ASSERT_EQ(body(133, 0).size(), 39u);
    // No time yet: no week to give, so no message (week 0 would be 1980).
    EXPECT_EQ(one(raw.get(), msg("WD", body(133, 5000))), 0);
    EXPECT_EQ(raw->sbs.prn, 0);
    raw->time = gpst2time(2300, 3000.0);  // the week of the time given
    EXPECT_EQ(one(raw.get(), msg("WD", body(133, 5000))), 3);
    EXPECT_EQ(raw->sbs.prn, 133);
    EXPECT_EQ(raw->sbs.tow, 5000);
    EXPECT_EQ(raw->sbs.week, 2300);
    raw->time = gpst2time(2300, 600000.0);
    EXPECT_EQ(one(raw.get(), msg("WD", body(193, 100))), 3);
    EXPECT_EQ(raw->sbs.prn, 183);
    EXPECT_EQ(raw->sbs.tow, 100);
    EXPECT_EQ(raw->sbs.week, 2301);
    EXPECT_EQ(raw->sbs.msg[0], 0x10);
    EXPECT_EQ(raw->sbs.msg[27], 0x10 + 27);
    EXPECT_EQ(raw->sbs.msg[28], 0xC0);
    EXPECT_EQ(one(raw.get(), msg("WD", body(159, 100))), 0);
    EXPECT_EQ(one(raw.get(), msg("WD", body(133, 100).substr(0, 38))), -1);
}

TEST(JavadNav, RawDataBlocks)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(one(raw.get(), msg("GD", u1(0) + std::string(10, '\0'))), -1);  // no records
    EXPECT_EQ(one(raw.get(), msg("GD", u1(5) + u1(40) + std::string(4, '\0') + u1(0) +
                                           std::string(4, '\0'))),
              0);  // only invalid satellites
    EXPECT_EQ(one(raw.get(), msg("QD", u1(5) + u1(193) + std::string(4, '\0'))), -1);
}

namespace {

// lD of GLONASS string no of the strings str (rcvtest::glo_strings), slot
// 5, channel -3.
std::string glo_ld(const uint8_t* str, int no)
{
    const uint8_t* s = str + 10 * (no - 1);
    std::string b = u1(5) + u1(static_cast<unsigned>(-3)) + u4(1000) + u1(0) + u1(4);
    b += u4(getbitu(s, 0, 25)) + u4(getbitu(s, 25, 25)) + u4(getbitu(s, 50, 25));
    b += u4(getbitu(s, 75, 2) << 23);
    return msg("lD", b);
}

}  // namespace

// Navigation data of a log that has given no receiver time yet (no [~~]
// with a date): a GLONASS string 4 cannot date its frame, and the 8-bit
// weeks of a UTC page have no week to be widened by. Nothing is kept that
// would be dated 1970; once the log has a time the same data decode.
TEST(JavadNav, RawNavigationDataBeforeAnyReceiverTime)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->time.time, 0);

    // GLONASS slot 5, tb 40 x 15 min = 10:00 Moscow = 07:00 UTC.
    uint8_t str[50];
    rcvtest::GloFields g;
    g.slot = 5;
    rcvtest::glo_strings(str, g);
    auto ld = [&str](int no) { return glo_ld(str, no); };
    for (int no = 1; no <= 4; no++) EXPECT_EQ(one(raw.get(), ld(no)), 0) << "string " << no;
    EXPECT_EQ(raw->nav.geph[4].sat, 0);
    EXPECT_EQ(raw->ephsat, 0);

    uint8_t sub[30];
    utc_page(sub);
    one(raw.get(), msg("gd", nd_body(5, 0, sub, 10)));
    EXPECT_EQ(raw->nav.utc_gps[3], 0.0);  // no row with weeks of 1970
    EXPECT_EQ(raw->nav.utc_gps[5], 0.0);

    // With a receiver time (2024-03-10 07:20 UTC, GPS week 2304).
    const double ep[] = {2024, 3, 10, 7, 20, 0};
    raw->time = utc2gpst(epoch2time(ep));
    for (int no = 1; no <= 4; no++) {
        EXPECT_EQ(one(raw.get(), ld(no)), no == 4 ? 2 : 0) << "string " << no;
    }
    const gephrec& e = raw->nav.geph[4];
    EXPECT_EQ(e.sat, satno(SYS_GLO, 5));
    const double toe[] = {2024, 3, 10, 7, 0, 0};
    EXPECT_EQ(timediff(e.toe, utc2gpst(epoch2time(toe))), 0.0);
    EXPECT_EQ(one(raw.get(), msg("gd", nd_body(5, 0, sub, 10))), 9);
    EXPECT_EQ(raw->nav.utc_gps[3], 2404.0);
    EXPECT_EQ(raw->nav.utc_gps[5], 2441.0);
}

// Strings of slot 5 seen again a day later at the same tb (glo_day_frames).
TEST(JavadNav, GlonassSameTbADayLater)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    rcvtest::GloFields g;
    g.slot = 5;
    const double ep[] = {2024, 3, 10, 7, 20, 0};
    const gnsstime t0 = utc2gpst(epoch2time(ep));
    gnsstime toe1{};
    for (const rcvtest::GloDayFrame& f : rcvtest::glo_day_frames) {
        g.x = f.x;
        uint8_t str[50];
        rcvtest::glo_strings(str, g);
        raw->time = timeadd(t0, f.dt * 0.001);
        for (int no = 1; no <= 4; no++) {
            EXPECT_EQ(one(raw.get(), glo_ld(str, no)), no == 4 && f.stored ? 2 : 0) << f.dt << " string " << no;
        }
        const gephrec& e = raw->nav.geph[4];
        EXPECT_EQ(e.iode, 40) << f.dt;
        EXPECT_DOUBLE_EQ(e.pos[0], f.x * std::ldexp(1.0, -11) * 1e3) << f.dt;
        if (f.dt == 0) toe1 = e.toe;
    }
    EXPECT_DOUBLE_EQ(timediff(raw->nav.geph[4].toe, toe1), 86400.0);
}
