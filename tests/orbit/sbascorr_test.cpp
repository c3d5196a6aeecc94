// Tests of the SBAS correction state and its use, on hand-built messages.
#include "orbit/sbascorr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/bits.h"
#include "core/records.h"
#include "core/satellite.h"

namespace {

constexpr int WEEK = 2100;
constexpr int TOW = 345600;  // a whole day: time of day 0

// A message of the given type at WEEK, tow from PRN prn (preamble 0x53).
sbsmsg newmsg(int type, int tow = TOW, int prn = 129) {
    sbsmsg m{};
    m.week = WEEK;
    m.tow = tow;
    m.prn = static_cast<uint8_t>(prn);
    setbitu(m.msg, 0, 8, 0x53);
    setbitu(m.msg, 8, 6, static_cast<uint32_t>(type));
    return m;
}

// PRN mask of the given mask bit numbers.
sbsmsg maskmsg(std::initializer_list<int> bits, int iodp) {
    sbsmsg m = newmsg(1);
    for (int i : bits) setbitu(m.msg, 13 + i, 1, 1);
    setbitu(m.msg, 224, 2, static_cast<uint32_t>(iodp));
    return m;
}

// PRN mask of GPS PRNs 1..n.
sbsmsg gpsmask(int n, int iodp) {
    sbsmsg m = newmsg(1);
    for (int i = 1; i <= n; i++) setbitu(m.msg, 13 + i, 1, 1);
    setbitu(m.msg, 224, 2, static_cast<uint32_t>(iodp));
    return m;
}

// Fast corrections (type 2-5) with one prc (m) and UDRE indicator for all 13.
sbsmsg fastmsg(int type, int iodp, int iodf, double prc, int udrei, int tow = TOW) {
    sbsmsg m = newmsg(type, tow);
    setbitu(m.msg, 14, 2, static_cast<uint32_t>(iodf));
    setbitu(m.msg, 16, 2, static_cast<uint32_t>(iodp));
    for (int i = 0; i < 13; i++) {
        setbits(m.msg, 18 + 12 * i, 12, static_cast<int32_t>(std::lround(prc / 0.125)) + i);
        setbitu(m.msg, 174 + 4 * i, 4, static_cast<uint32_t>(udrei));
    }
    return m;
}

double udrevar(int udrei) {  // published UDRE variances by indicator
    static const double v[14] = {0.052,  0.0924, 0.1444, 0.283,  0.4678, 0.8315,  1.2992,
                                 1.8709, 2.5465, 3.326,  5.1968, 20.787, 230.9661, 2078.695};
    return v[udrei];
}

}  // namespace

TEST(SbsMask, MaskBitsNameSatellitesAndTakePositions) {
    navset nav{};
    nav.sbssat.satcorr[2].fcorr.prc = 7.0;  // correction fields survive a new mask
    sbsmsg m = maskmsg({1, 32, 40, 129, 185, 193, 205}, 3);
    ASSERT_EQ(sbsupdatecorr(&m, &nav), 1);
    const int want[7] = {satno(SYS_GPS, 1),   satno(SYS_GPS, 32), satno(SYS_GLO, 3),
                         satno(SYS_SBS, 129), 0,                  satno(SYS_QZS, 193), 0};
    ASSERT_EQ(nav.sbssat.n, 7);
    EXPECT_EQ(nav.sbssat.iodp, 3);
    for (int i = 0; i < 7; i++) EXPECT_EQ(nav.sbssat.satcorr[i].sat, want[i]) << i;
    EXPECT_EQ(nav.sbssat.satcorr[2].fcorr.prc, 7.0);

    sbsmsg w = m;
    w.week = 0;
    EXPECT_EQ(sbsupdatecorr(&w, &nav), -1);
    sbsmsg other = newmsg(63);
    EXPECT_EQ(sbsupdatecorr(&other, &nav), 63);
}

// A new mask (another IODP) that drops G02 moves G03-G05 one position
// down. The corrections held at a position belong to the satellite that
// was there: G03 now sits where G02's were and must not get them (a 2 m
// fast correction and a long-term one meant for another ephemeris); G01
// keeps its own. Until messages of the new issue arrive G03 has none.
TEST(SbsMask, NewMaskDropsCorrectionsHeldForAnotherSatellite) {
    navset nav{};
    sbsmsg m0 = gpsmask(5, 0);
    ASSERT_EQ(sbsupdatecorr(&m0, &nav), 1);
    sbsmsg f = fastmsg(2, 0, 1, 1.0, 4);  // prc 1.0, 1.125, 1.25, ... by position
    ASSERT_EQ(sbsupdatecorr(&f, &nav), 2);
    const gnsstime t0 = gpst2time(WEEK, TOW);
    for (int i = 0; i < 5; i++) {
        longcorrrec& l = nav.sbssat.satcorr[i].lcorr;
        l.t0 = t0;
        l.iode = 10 + i;
        l.dpos[0] = 0.5 * (i + 1);
    }
    sbsmsg m1 = maskmsg({1, 3, 4, 5}, 1);
    ASSERT_EQ(sbsupdatecorr(&m1, &nav), 1);
    ASSERT_EQ(nav.sbssat.n, 4);
    ASSERT_EQ(nav.sbssat.satcorr[1].sat, satno(SYS_GPS, 3));

    const gnsstime t = timeadd(t0, 2.0);
    double rs[3] = {1e7, 2e7, 3e7}, dts = 0.0, var = 0.0;
    EXPECT_EQ(sbssatcorr(t, satno(SYS_GPS, 3), &nav, rs, &dts, &var), 0);
    EXPECT_EQ(rs[0], 1e7);
    EXPECT_EQ(dts, 0.0);
    ASSERT_EQ(sbssatcorr(t, satno(SYS_GPS, 1), &nav, rs, &dts, &var), 1);
    EXPECT_DOUBLE_EQ(rs[0], 1e7 + 0.5);
    EXPECT_DOUBLE_EQ(dts, 1.0 / 299792458.0);

    // Fast corrections of the new issue give G03 the value sent for it.
    sbsmsg f1 = fastmsg(2, 1, 2, -3.0, 4, TOW + 1);  // G03 at position 1: -2.875
    ASSERT_EQ(sbsupdatecorr(&f1, &nav), 2);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[1].fcorr.prc, -2.875);
    EXPECT_EQ(nav.sbssat.satcorr[1].lcorr.t0.time, 0);
}

TEST(SbsFast, FastCorrectionsIodpAndRangeRate) {
    navset nav{};
    sbsmsg mask = gpsmask(20, 1);
    ASSERT_EQ(sbsupdatecorr(&mask, &nav), 1);

    // Wrong IODP: rejected, nothing written.
    sbsmsg bad = fastmsg(2, 2, 1, 3.0, 4);
    EXPECT_EQ(sbsupdatecorr(&bad, &nav), -1);
    EXPECT_EQ(nav.sbssat.satcorr[0].fcorr.t0.time, 0);

    // Type 2 covers positions 0-12, type 3 from 13 up to the mask's end.
    sbsmsg f2 = fastmsg(2, 1, 1, -5.5, 4);
    ASSERT_EQ(sbsupdatecorr(&f2, &nav), 2);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[0].fcorr.prc, -5.5);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[12].fcorr.prc, -5.5 + 12 * 0.125);
    EXPECT_EQ(nav.sbssat.satcorr[0].fcorr.udre, 5);
    EXPECT_EQ(nav.sbssat.satcorr[0].fcorr.iodf, 1);
    EXPECT_EQ(nav.sbssat.satcorr[13].fcorr.t0.time, 0);
    sbsmsg f3 = fastmsg(3, 1, 1, 2.0, 0);
    ASSERT_EQ(sbsupdatecorr(&f3, &nav), 3);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[13].fcorr.prc, 2.0);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[19].fcorr.prc, 2.0 + 6 * 0.125);
    EXPECT_EQ(nav.sbssat.satcorr[20].fcorr.t0.time, 0);  // beyond the mask

    // Degradation factors (type 7) make the range rate count.
    sbsmsg d7 = newmsg(7);
    setbitu(d7.msg, 14, 4, 2);  // latency 2 s
    setbitu(d7.msg, 18, 2, 1);
    for (int i = 0; i < 20; i++) setbitu(d7.msg, 22 + 4 * i, 4, 3);
    ASSERT_EQ(sbsupdatecorr(&d7, &nav), 7);
    EXPECT_EQ(nav.sbssat.tlat, 2);
    EXPECT_EQ(nav.sbssat.satcorr[5].fcorr.ai, 3);

    sbsmsg a = fastmsg(2, 1, 2, 1.0, 4, TOW + 100);
    sbsmsg b = fastmsg(2, 1, 2, 4.0, 4, TOW + 106);
    ASSERT_EQ(sbsupdatecorr(&a, &nav), 2);
    ASSERT_EQ(sbsupdatecorr(&b, &nav), 2);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[0].fcorr.rrc, 3.0 / 6.0);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[0].fcorr.dt, 6.0);
    sbsmsg c = fastmsg(2, 1, 2, 9.0, 4, TOW + 126);  // 20 s later: too far apart
    ASSERT_EQ(sbsupdatecorr(&c, &nav), 2);
    EXPECT_EQ(nav.sbssat.satcorr[0].fcorr.rrc, 0.0);
    EXPECT_EQ(nav.sbssat.satcorr[0].fcorr.dt, 0.0);
}

TEST(SbsFast, IntegrityAndDegradationStayWithinTheirFiftyOnePositions) {
    navset nav{};
    sbsmsg mask = maskmsg({}, 0);
    for (int i = 1; i <= 52; i++) setbitu(mask.msg, 13 + i, 1, 1);  // 37 GPS + 15 GLONASS
    ASSERT_EQ(sbsupdatecorr(&mask, &nav), 1);
    ASSERT_EQ(nav.sbssat.n, 52);
    for (int i = 0; i < 52; i++) {
        nav.sbssat.satcorr[i].fcorr.iodf = i < 13 ? 1 : 2;
        nav.sbssat.satcorr[i].fcorr.udre = 9;
        nav.sbssat.satcorr[i].fcorr.ai = 9;
    }
    nav.sbssat.satcorr[51].fcorr.iodf = 3;

    // IODFs: block 0 (positions 0-12) 1, block 1 3, blocks 2 and 3 3.
    sbsmsg m6 = newmsg(6);
    setbitu(m6.msg, 14, 2, 1);
    setbitu(m6.msg, 16, 2, 3);
    setbitu(m6.msg, 18, 2, 3);
    setbitu(m6.msg, 20, 2, 3);
    for (int i = 0; i < 51; i++) setbitu(m6.msg, 22 + 4 * i, 4, 4);
    ASSERT_EQ(sbsupdatecorr(&m6, &nav), 6);
    EXPECT_EQ(nav.sbssat.satcorr[0].fcorr.udre, 5);   // matching block
    EXPECT_EQ(nav.sbssat.satcorr[12].fcorr.udre, 5);
    EXPECT_EQ(nav.sbssat.satcorr[13].fcorr.udre, 9);  // stored IODF 2 != 3
    EXPECT_EQ(nav.sbssat.satcorr[51].fcorr.udre, 9);  // no such field in the message

    sbsmsg m7 = newmsg(7);
    setbitu(m7.msg, 18, 2, 0);
    for (int i = 0; i < 51; i++) setbitu(m7.msg, 22 + 4 * i, 4, 1);
    ASSERT_EQ(sbsupdatecorr(&m7, &nav), 7);
    EXPECT_EQ(nav.sbssat.satcorr[50].fcorr.ai, 1);
    EXPECT_EQ(nav.sbssat.satcorr[51].fcorr.ai, 9);

    sbsmsg bad7 = m7;
    setbitu(bad7.msg, 18, 2, 2);
    EXPECT_EQ(sbsupdatecorr(&bad7, &nav), -1);
}

TEST(SbsGeo, Type9StoresCurrentAndPreviousAndRespectsTheTable) {
    navset nav{};
    ASSERT_EQ(init_navtable(&nav, 0), 1);
    auto geo = [](int t0field, int tow) {
        sbsmsg m = newmsg(9, tow, 133);
        setbitu(m.msg, 22, 13, static_cast<uint32_t>(t0field));
        setbitu(m.msg, 35, 4, 15);                // URA 15: unhealthy
        setbits(m.msg, 39, 30, -500000000);       // x = -4e7 m
        setbits(m.msg, 69, 30, 300000000);
        setbits(m.msg, 99, 25, -100);
        setbits(m.msg, 124, 17, -1600);           // -1 m/s
        setbits(m.msg, 158, 18, 250);             // 1 m/s
        setbits(m.msg, 196, 10, -16);             // -0.001 m/s^2
        setbits(m.msg, 206, 12, -2048);           // -2^-20 s
        setbits(m.msg, 218, 8, 64);               // 64 x 2^-40 s/s
        return m;
    };
    const int i = 133 - 120;
    sbsmsg m = geo(100, TOW);
    ASSERT_EQ(sbsupdatecorr(&m, &nav), 9);
    const sephrec& s = nav.seph[i];
    EXPECT_EQ(s.sat, satno(SYS_SBS, 133));
    EXPECT_EQ(timediff(s.t0, gpst2time(WEEK, TOW + 1600)), 0.0);
    EXPECT_EQ(timediff(s.tof, gpst2time(WEEK, TOW)), 0.0);
    EXPECT_EQ(s.sva, 15);
    EXPECT_EQ(s.svh, 1);
    EXPECT_DOUBLE_EQ(s.pos[0], -4e7);
    EXPECT_DOUBLE_EQ(s.pos[1], 2.4e7);
    EXPECT_DOUBLE_EQ(s.pos[2], -40.0);
    EXPECT_DOUBLE_EQ(s.vel[0], -1.0);
    EXPECT_DOUBLE_EQ(s.vel[2], 1.0);
    EXPECT_DOUBLE_EQ(s.acc[2], -0.001);
    EXPECT_DOUBLE_EQ(s.af0, -std::ldexp(1.0, -20));
    EXPECT_DOUBLE_EQ(s.af1, std::ldexp(1.0, -34));

    EXPECT_EQ(sbsupdatecorr(&m, &nav), -1);  // same reference time

    // Late in the day, a reference time of day just after midnight belongs
    // to the next day.
    sbsmsg late = geo(10, TOW + 86000);
    ASSERT_EQ(sbsupdatecorr(&late, &nav), 9);
    EXPECT_EQ(timediff(nav.seph[i].t0, gpst2time(WEEK, TOW + 86400 + 160)), 0.0);
    EXPECT_EQ(timediff(nav.seph[i + 39].t0, gpst2time(WEEK, TOW + 1600)), 0.0);

    sbsmsg nogeo = geo(200, TOW);
    nogeo.prn = 100;
    EXPECT_EQ(sbsupdatecorr(&nogeo, &nav), -1);

    // Arrays that are not the full table are refused, never written past.
    for (size_t n : {size_t(0), size_t(39), size_t(52)}) {
        navset small{};
        small.seph.resize(n);
        EXPECT_EQ(sbsupdatecorr(&m, &small), -1) << n;
    }
}

TEST(SbsLong, LongTermHalvesAndMixedMessage) {
    navset nav{};
    sbsmsg mask = gpsmask(10, 2);
    ASSERT_EQ(sbsupdatecorr(&mask, &nav), 1);

    // First half: velocity code 1 for mask number 4; second half: code 0
    // for mask numbers 6 and 7.
    sbsmsg m = newmsg(25, TOW + 7200);
    int p = 14;
    setbitu(m.msg, p, 1, 1);
    setbitu(m.msg, p + 1, 6, 4);
    setbitu(m.msg, p + 7, 8, 77);
    setbits(m.msg, p + 15, 11, -8);       // -1 m
    setbits(m.msg, p + 26, 11, 16);       // 2 m
    setbits(m.msg, p + 37, 11, 1);
    setbits(m.msg, p + 48, 11, -3);       // -3 x 2^-31 s
    setbits(m.msg, p + 59, 8, 64);        // 64 x 2^-11 m/s
    setbits(m.msg, p + 83, 8, -2);        // -2 x 2^-39 s/s
    setbitu(m.msg, p + 91, 13, 7200 / 16 + 1);
    setbitu(m.msg, p + 104, 2, 2);
    p = 120;
    setbitu(m.msg, p, 1, 0);
    setbitu(m.msg, p + 1, 6, 6);
    setbitu(m.msg, p + 7, 8, 11);
    setbits(m.msg, p + 15, 9, -4);        // -0.5 m
    setbits(m.msg, p + 42, 10, 5);
    setbitu(m.msg, p + 52, 6, 7);
    setbitu(m.msg, p + 58, 8, 12);
    setbits(m.msg, p + 66 + 18, 9, 3);    // z 0.375 m
    setbitu(m.msg, p + 103, 2, 2);
    ASSERT_EQ(sbsupdatecorr(&m, &nav), 25);

    const longcorrrec& l4 = nav.sbssat.satcorr[3].lcorr;
    EXPECT_EQ(l4.iode, 77);
    EXPECT_DOUBLE_EQ(l4.dpos[0], -1.0);
    EXPECT_DOUBLE_EQ(l4.dpos[1], 2.0);
    EXPECT_DOUBLE_EQ(l4.dpos[2], 0.125);
    EXPECT_DOUBLE_EQ(l4.daf0, -3.0 * std::ldexp(1.0, -31));
    EXPECT_DOUBLE_EQ(l4.dvel[0], 64.0 * std::ldexp(1.0, -11));
    EXPECT_DOUBLE_EQ(l4.daf1, -2.0 * std::ldexp(1.0, -39));
    EXPECT_EQ(timediff(l4.t0, gpst2time(WEEK, TOW + 7216)), 0.0);
    const longcorrrec& l6 = nav.sbssat.satcorr[5].lcorr;
    EXPECT_EQ(l6.iode, 11);
    EXPECT_DOUBLE_EQ(l6.dpos[0], -0.5);
    EXPECT_DOUBLE_EQ(l6.daf0, 5.0 * std::ldexp(1.0, -31));
    EXPECT_EQ(timediff(l6.t0, gpst2time(WEEK, TOW + 7200)), 0.0);
    const longcorrrec& l7 = nav.sbssat.satcorr[6].lcorr;
    EXPECT_EQ(l7.iode, 12);
    EXPECT_DOUBLE_EQ(l7.dpos[2], 0.375);

    // Wrong IODP in the second half: the message does not count.
    sbsmsg bad = m;
    setbitu(bad.msg, 120 + 103, 2, 1);
    EXPECT_EQ(sbsupdatecorr(&bad, &nav), -1);

    // Type 24: fast corrections of block 0 and a long-term half.
    sbsmsg t24 = newmsg(24, TOW + 7300);
    for (int i = 0; i < 6; i++) {
        setbits(t24.msg, 14 + 12 * i, 12, -(i + 1));
        setbitu(t24.msg, 86 + 4 * i, 4, 2);
    }
    setbitu(t24.msg, 110, 2, 2);
    setbitu(t24.msg, 112, 2, 0);
    setbitu(t24.msg, 114, 2, 3);
    for (int b = 120; b < 226; b++) setbitu(t24.msg, b, 1, getbitu(m.msg, b, 1));
    ASSERT_EQ(sbsupdatecorr(&t24, &nav), 24);
    EXPECT_DOUBLE_EQ(nav.sbssat.satcorr[5].fcorr.prc, -0.75);
    EXPECT_EQ(nav.sbssat.satcorr[5].fcorr.udre, 3);
    EXPECT_EQ(nav.sbssat.satcorr[5].fcorr.iodf, 3);
    EXPECT_EQ(nav.sbssat.satcorr[6].fcorr.t0.time, 0);
    setbitu(t24.msg, 110, 2, 0);
    EXPECT_EQ(sbsupdatecorr(&t24, &nav), -1);
}

// A half of two satellites without velocity may carry only one: the other
// slot has mask number 0. Such a half is complete; the other half of the
// message is decoded as well, whichever slot is the empty one.
TEST(SbsLong, HalfWithAnEmptySlotKeepsTheRestOfTheMessage) {
    for (int empty = 0; empty < 2; empty++) {
        navset nav{};
        sbsmsg mask = gpsmask(10, 1);
        ASSERT_EQ(sbsupdatecorr(&mask, &nav), 1);
        sbsmsg m = newmsg(25, TOW + 60);
        const int q = 14 + 1 + 51 * (1 - empty);  // the filled slot
        setbitu(m.msg, 14, 1, 0);
        setbitu(m.msg, q, 6, 2);                  // mask number 2 (G02)
        setbitu(m.msg, q + 6, 8, 21);
        setbits(m.msg, q + 14, 9, 12);            // dx 1.5 m
        setbitu(m.msg, 14 + 103, 2, 1);
        int p = 120;                              // velocity code 1, mask number 5
        setbitu(m.msg, p, 1, 1);
        setbitu(m.msg, p + 1, 6, 5);
        setbitu(m.msg, p + 7, 8, 55);
        setbits(m.msg, p + 26, 11, -20);          // dy -2.5 m
        setbitu(m.msg, p + 91, 13, 4);            // t0 64 s of the day
        setbitu(m.msg, p + 104, 2, 1);
        EXPECT_EQ(sbsupdatecorr(&m, &nav), 25) << empty;
        const longcorrrec& l2 = nav.sbssat.satcorr[1].lcorr;
        EXPECT_EQ(l2.iode, 21) << empty;
        EXPECT_DOUBLE_EQ(l2.dpos[0], 1.5) << empty;
        const longcorrrec& l5 = nav.sbssat.satcorr[4].lcorr;
        EXPECT_EQ(l5.iode, 55) << empty;
        EXPECT_DOUBLE_EQ(l5.dpos[1], -2.5) << empty;
        EXPECT_EQ(timediff(l5.t0, gpst2time(WEEK, TOW + 64)), 0.0) << empty;
        // nothing is stored for mask number 0 (no position -1, no position 0)
        EXPECT_EQ(nav.sbssat.satcorr[0].lcorr.t0.time, 0) << empty;

        // Type 24 with such a half in its long-term part counts as well.
        sbsmsg t24 = newmsg(24, TOW + 70);
        setbitu(t24.msg, 110, 2, 1);
        for (int b = 0; b < 106; b++) setbitu(t24.msg, 120 + b, 1, getbitu(m.msg, 14 + b, 1));
        EXPECT_EQ(sbsupdatecorr(&t24, &nav), 24) << empty;
    }
}

TEST(SbsSatCorr, AppliesLongAndFastCorrectionsWithTheirAgeLimits) {
    navset nav{};
    sbascorrset& s = nav.sbssat;
    const int gps = satno(SYS_GPS, 5), geo = satno(SYS_SBS, 129), gps2 = satno(SYS_GPS, 6);
    gnsstime t0 = gpst2time(WEEK, TOW);
    s.n = 3;
    s.tlat = 2;
    s.satcorr[0].sat = gps;
    s.satcorr[1].sat = geo;
    s.satcorr[2].sat = gps2;
    for (int i = 0; i < 3; i++) {
        s.satcorr[i].fcorr.t0 = t0;
        s.satcorr[i].fcorr.prc = 3.0;
        s.satcorr[i].fcorr.udre = 6;  // indicator 5
        s.satcorr[i].fcorr.ai = 4;    // 0.00015 m/s^2
    }
    longcorrrec& l = s.satcorr[0].lcorr;
    l.t0 = t0;
    l.dpos[0] = 1.0;
    l.dvel[0] = 0.01;
    l.daf0 = 1e-9;
    l.daf1 = 1e-12;

    gnsstime t = timeadd(t0, 10.0);
    double rs[3] = {1e7, 2e7, 3e7}, dts = 1e-4, var = -1.0;
    ASSERT_EQ(sbssatcorr(t, gps, &nav, rs, &dts, &var), 1);
    EXPECT_DOUBLE_EQ(rs[0], 1e7 + 1.0 + 0.01 * 10.0);
    EXPECT_DOUBLE_EQ(rs[1], 2e7);
    EXPECT_NEAR(dts, 1e-4 + 1e-9 + 1e-11 + 3.0 / 299792458.0, 1e-20);
    EXPECT_NEAR(var, udrevar(5) + 0.00015 * 12.0 * 12.0 / 2.0, 1e-12);  // age 10 s + 2 s

    // A GEO without long-term correction gets the fast one only; a GPS
    // satellite without one gets nothing.
    double rg[3] = {1, 2, 3}, dg = 0.0;
    ASSERT_EQ(sbssatcorr(t, geo, &nav, rg, &dg, &var), 1);
    EXPECT_EQ(rg[0], 1.0);
    EXPECT_DOUBLE_EQ(dg, 3.0 / 299792458.0);
    double r2[3] = {1, 2, 3}, d2 = 5.0;
    EXPECT_EQ(sbssatcorr(t, gps2, &nav, r2, &d2, &var), 0);
    EXPECT_EQ(r2[0], 1.0);
    EXPECT_EQ(d2, 5.0);

    // 29 s + 2 s latency is too old for the fast correction; the long-term
    // correction expires after 1800 s.
    dts = 0.0;
    EXPECT_EQ(sbssatcorr(timeadd(t0, 29.0), gps, &nav, rs, &dts, &var), 0);
    EXPECT_EQ(dts, 0.0);
    EXPECT_EQ(sbssatcorr(timeadd(t0, 28.0), gps, &nav, rs, &dts, &var), 1);
    s.satcorr[0].fcorr.t0 = timeadd(t0, 1795.0);
    EXPECT_EQ(sbssatcorr(timeadd(t0, 1799.0), gps, &nav, rs, &dts, &var), 1);
    EXPECT_EQ(sbssatcorr(timeadd(t0, 1801.0), gps, &nav, rs, &dts, &var), 0);

    // "Not monitored" (stored 15) is never used.
    s.satcorr[1].fcorr.udre = 15;
    EXPECT_EQ(sbssatcorr(t, geo, &nav, rg, &dg, &var), 0);
}

TEST(SbsIono, GridMaskDelaysAndBandDefinitions) {
    navset nav{};
    // Band 0 bits 1 (-180,-75), 28 (-180,85), 29 (-175,-55), 201 (-145,55).
    sbsmsg m = newmsg(18);
    setbitu(m.msg, 18, 4, 0);
    setbitu(m.msg, 22, 2, 2);
    for (int i : {1, 28, 29, 201}) setbitu(m.msg, 23 + i, 1, 1);
    ASSERT_EQ(sbsupdatecorr(&m, &nav), 18);
    const igpgrid& g = nav.sbsion[0];
    ASSERT_EQ(g.nigp, 4);
    EXPECT_EQ(g.iodi, 2);
    const int want0[4][2] = {{-75, -180}, {85, -180}, {-55, -175}, {55, -145}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(g.igp[i].lat, want0[i][0]);
        EXPECT_EQ(g.igp[i].lon, want0[i][1]);
    }
    // Band 10 rows: bit 72 (-60,175), 73 (-65,-180), 192 (-85,160).
    sbsmsg m10 = newmsg(18);
    setbitu(m10.msg, 18, 4, 10);
    for (int i : {72, 73, 192}) setbitu(m10.msg, 23 + i, 1, 1);
    ASSERT_EQ(sbsupdatecorr(&m10, &nav), 18);
    const int want10[3][2] = {{-60, 175}, {-65, -180}, {-85, 160}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(nav.sbsion[10].igp[i].lat, want10[i][0]);
        EXPECT_EQ(nav.sbsion[10].igp[i].lon, want10[i][1]);
    }
    sbsmsg m11 = newmsg(18);
    setbitu(m11.msg, 18, 4, 11);
    EXPECT_EQ(sbsupdatecorr(&m11, &nav), -1);

    // The meridian bands run their mask bits on without gap: 201 points in
    // bands 0-7, each holding one long meridian; band 8 (140-175) has 200.
    for (int b = 0; b < 9; b++) {
        EXPECT_EQ(igpband1[b][0].bits, 1);
        EXPECT_EQ(igpband1[b][7].bite, b == 8 ? 200 : 201);
        for (int k = 1; k < 8; k++) EXPECT_EQ(igpband1[b][k].bits, igpband1[b][k - 1].bite + 1);
        EXPECT_EQ(igpband1[b][0].x, -180 + 40 * b);
    }

    // Delays of block 0: 511 means none, GIVE indicator 15 "not monitored".
    sbsmsg d = newmsg(26, TOW + 60);
    setbitu(d.msg, 14, 4, 0);
    setbitu(d.msg, 18, 4, 0);
    setbitu(d.msg, 22, 9, 40);       // 5 m
    setbitu(d.msg, 31, 4, 3);
    setbitu(d.msg, 22 + 13, 9, 511);
    setbitu(d.msg, 31 + 13, 4, 15);
    setbitu(d.msg, 217, 2, 2);
    ASSERT_EQ(sbsupdatecorr(&d, &nav), 26);
    EXPECT_FLOAT_EQ(g.igp[0].delay, 5.0f);
    EXPECT_EQ(g.igp[0].give, 4);
    EXPECT_EQ(g.igp[1].delay, 0.0f);
    EXPECT_EQ(g.igp[1].give, 0);
    EXPECT_EQ(g.igp[4].t0.time, 0);  // beyond the band's points
    setbitu(d.msg, 217, 2, 1);
    EXPECT_EQ(sbsupdatecorr(&d, &nav), -1);
}

namespace {

// A grid point of band b at lat, lon with a delay (m), GIVE indicator + 1.
void addigp(navset* nav, int b, int lat, int lon, double delay, int give, gnsstime t0) {
    igpgrid& g = nav->sbsion[b];
    igprec& p = g.igp[g.nigp++];
    p.lat = static_cast<int16_t>(lat);
    p.lon = static_cast<int16_t>(lon);
    p.delay = static_cast<float>(delay);
    p.give = static_cast<int16_t>(give);
    p.t0 = t0;
}

}  // namespace

TEST(SbsIono, InterpolatesAtThePiercePoint) {
    gnsstime t0 = gpst2time(WEEK, TOW), t = timeadd(t0, 100.0);
    const double zenith[2] = {0.0, PI / 2};  // pierce point above the receiver, slant factor 1
    const double pos[3] = {31.0 * D2R, 12.0 * D2R, 100.0};
    double delay, var;

    // All four corners: bilinear with x = 0.4, y = 0.2.
    navset nav{};
    addigp(&nav, 4, 30, 10, 2.0, 2, t0);  // SW
    addigp(&nav, 4, 35, 10, 4.0, 2, t0);  // NW
    addigp(&nav, 5, 30, 15, 6.0, 2, t0);  // SE (another band)
    addigp(&nav, 5, 35, 15, 8.0, 2, t0);  // NE
    ASSERT_EQ(sbsioncorr(t, &nav, pos, zenith, &delay, &var), 1);
    double w[4] = {0.6 * 0.8, 0.6 * 0.2, 0.4 * 0.8, 0.4 * 0.2};
    EXPECT_NEAR(delay, w[0] * 2 + w[1] * 4 + w[2] * 6 + w[3] * 8, 1e-5);
    EXPECT_NEAR(var, 0.0333 * 9e-8 * 100.0, 1e-15);

    // Without the north-east corner: the triangle holds x + y = 0.6 < 1.
    navset tri = nav;
    tri.sbsion[5].nigp = 1;
    ASSERT_EQ(sbsioncorr(t, &tri, pos, zenith, &delay, &var), 1);
    EXPECT_NEAR(delay, 0.4 * 2 + 0.2 * 4 + 0.4 * 6, 1e-5);
    const double far[3] = {34.0 * D2R, 14.0 * D2R, 0.0};  // x + y = 1.4
    EXPECT_EQ(sbsioncorr(t, &tri, far, zenith, &delay, &var), 0);
    tri.sbsion[4].nigp = 1;
    EXPECT_EQ(sbsioncorr(t, &tri, pos, zenith, &delay, &var), 0);

    // Points without GIVE or without a delay message are not used.
    navset nogive = nav;
    nogive.sbsion[5].igp[1].give = 0;
    nogive.sbsion[4].igp[0].t0 = gnsstime{};
    EXPECT_EQ(sbsioncorr(t, &nogive, pos, zenith, &delay, &var), 0);

    // Low rays and deep receivers: nothing to correct.
    const double low[2] = {0.0, -0.1};
    ASSERT_EQ(sbsioncorr(t, &nav, pos, low, &delay, &var), 1);
    EXPECT_EQ(delay, 0.0);
    const double deep[3] = {pos[0], pos[1], -1001.0};
    ASSERT_EQ(sbsioncorr(t, &nav, deep, zenith, &delay, &var), 1);
    EXPECT_EQ(delay, 0.0);
    // Below the ellipsoid but above -1000 m (sea level where the geoid lies
    // 100 m down, the Dead Sea): the zenith ray has the same pierce point.
    const double dead[3] = {pos[0], pos[1], -410.0};
    ASSERT_EQ(sbsioncorr(t, &nav, dead, zenith, &delay, &var), 1);
    EXPECT_NEAR(delay, w[0] * 2 + w[1] * 4 + w[2] * 6 + w[3] * 8, 1e-5);

    // Latitude 80: the northern pair lies on meridians 90 apart; 180 is -180.
    navset polar{};
    addigp(&polar, 9, 75, 100, 1.0, 3, t0);   // SW
    addigp(&polar, 9, 85, 90, 3.0, 3, t0);    // NW
    addigp(&polar, 9, 75, 110, 5.0, 3, t0);   // SE
    addigp(&polar, 9, 85, -180, 7.0, 3, t0);  // NE
    addigp(&polar, 9, 85, 100, 99.0, 3, t0);  // not a corner of this cell
    const double p80[3] = {80.0 * D2R, 100.0 * D2R, 0.0};
    ASSERT_EQ(sbsioncorr(t, &polar, p80, zenith, &delay, &var), 1);
    EXPECT_NEAR(delay, 0.5 * 1.0 + 0.5 * 3.0, 1e-5);  // x = 0, y = 0.5

    // A slanted ray scales the vertical delay by the slant factor.
    const double slant[2] = {0.0, 30.0 * D2R};
    // Thin shell 350 km over a 6378.1363 km sphere: sin z' = r / (r + h) cos el.
    double rp = (6378.1363 + 0.1) / (6378.1363 + 350.0) * std::cos(30.0 * D2R);
    double fp = 1.0 / std::sqrt(1.0 - rp * rp);
    navset flat{};
    for (int lat = 25; lat <= 50; lat += 5)
        for (int lon = 5; lon <= 20; lon += 5) addigp(&flat, 4, lat, lon, 3.0, 2, t0);
    ASSERT_EQ(sbsioncorr(t, &flat, pos, slant, &delay, &var), 1);
    EXPECT_NEAR(delay, 3.0 * fp, 1e-5);
    EXPECT_GT(fp, 1.5);

    // A position far above the shell (a first guess of the point positioning
    // before it converges): (6378 + 10000) / (6378 + 350) cos 30 deg > 1, so
    // the ray meets no shell and nothing is corrected.
    const double high[3] = {31.0 * D2R, 12.0 * D2R, 1e7};
    delay = var = -1.0;
    EXPECT_EQ(sbsioncorr(t, &flat, high, slant, &delay, &var), 0);
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(var, 0.0);
}

namespace {

// Zenith delay of the SBAS model from the published parameters at height 0:
// the height factor is 1 there.
double zenith0(double P, double T, double e, double beta, double lambda) {
    double zh = 0.022276538615999996 * P / 9.784;
    double zw = 109.65462799999999 / (9.784 * (lambda + 1.0) - beta * 287.054) * e / T;
    return zh + zw;
}

}  // namespace

TEST(SbsTrop, TableRowsSeasonAndMapping) {
    const double zen[2] = {0.0, PI / 2};
    double var;
    gnsstime t = gpst2time(WEEK, TOW);

    // Latitude 15 uses the first row, which has no seasonal variation; at
    // the zenith the mapping factor is 1.001 / sqrt(1.002001) = 1.
    const double p15[3] = {15.0 * D2R, 0.5, 0.0};
    EXPECT_NEAR(sbstropcorr(t, p15, zen, &var), zenith0(1013.25, 299.65, 26.31, 0.0063, 2.77),
                1e-9);
    EXPECT_NEAR(var, 0.0144, 1e-12);

    // Latitude 22.5 north on 28 January (c = 1): the mean of the first two
    // rows minus their variations.
    double ep[6] = {2021, 1, 28, 0, 0, 0};
    gnsstime jan28 = epoch2time(ep);
    const double p22[3] = {22.5 * D2R, 0.5, 0.0};
    double c = std::cos(2.0 * PI * (time2doy(jan28) - 28.0) / 365.25);
    ASSERT_NEAR(c, 1.0, 1e-3);
    double P = (1013.25 + 1017.25) / 2 + 3.75 / 2 * c;
    double T = (299.65 + 294.15) / 2 - 7.0 / 2 * c;
    double e = (26.31 + 21.79) / 2 - 8.85 / 2 * c;
    double beta = (0.0063 + 0.00605) / 2 - 0.00025 / 2 * c;
    double lambda = (2.77 + 3.15) / 2 - 0.33 / 2 * c;
    EXPECT_NEAR(sbstropcorr(jan28, p22, zen, &var), zenith0(P, T, e, beta, lambda), 1e-9);

    // At 10 deg elevation the mapping factor applies to delay and sigma.
    const double el10[2] = {0.0, 10.0 * D2R};
    double m = 1.001 / std::sqrt(0.002001 + std::pow(std::sin(10.0 * D2R), 2));
    EXPECT_NEAR(sbstropcorr(jan28, p22, el10, &var), zenith0(P, T, e, beta, lambda) * m, 1e-9);
    EXPECT_NEAR(var, 0.0144 * m * m, 1e-12);

    // Below sea level and above 10 km the model's height factors go on:
    // zh scales by (1 - beta H / T)^(g / (Rd beta)), zw by that base to the
    // power (lambda + 1) g / (Rd beta) - 1 (first row, latitude 15).
    for (double h : {-410.0, -101.0, 10500.0, 15000.0}) {
        SCOPED_TRACE(h);
        const double base = 1.0 - 0.0063 * h / 299.65, c = 9.80665 / (287.054 * 0.0063);
        const double zh = 0.022276538615999996 * 1013.25 / 9.784 * std::pow(base, c);
        const double zw = 109.65462799999999 / (9.784 * 3.77 - 0.0063 * 287.054) * 26.31 /
                          299.65 * std::pow(base, 3.77 * c - 1.0);
        const double ph[3] = {15.0 * D2R, 0.5, h};
        EXPECT_NEAR(sbstropcorr(t, ph, zen, &var), zh + zw, 1e-9);
        EXPECT_NEAR(var, 0.0144, 1e-12);
    }

    // Out of range: no delay.
    const double out[][3] = {{0.5, 0.5, -1001.0}, {0.5, 0.5, 20001.0}};
    for (const auto& p : out) {
        EXPECT_EQ(sbstropcorr(t, p, zen, &var), 0.0);
        EXPECT_EQ(var, 0.0);
    }
}

TEST(SbsTrop, CacheFollowsPositionAndIsPerThread) {
    const double zen[2] = {0.0, PI / 2};
    double ej[6] = {2021, 1, 28, 0, 0, 0}, eu[6] = {2021, 7, 28, 0, 0, 0};
    gnsstime jan = epoch2time(ej), jul = epoch2time(eu);
    const double p0[3] = {15.0 * D2R, 0.5, 0.0};
    const double p1[3] = {15.0 * D2R, 0.5, 2000.0};
    const double p45[3] = {45.0 * D2R, 0.5, 0.0};
    double var;
    double d0 = sbstropcorr(jan, p0, zen, &var);
    EXPECT_LT(sbstropcorr(jan, p1, zen, &var), d0 - 0.3);  // 2 km up: recomputed
    EXPECT_EQ(sbstropcorr(jan, p0, zen, &var), d0);

    // The zenith delays are kept for the position only, so a thread that
    // last saw p45 in January answers with January's value. Another
    // thread's calls must not leak into this thread's cache.
    double julfresh = 0.0, janval = 0.0;
    std::thread a([&] { double v; julfresh = sbstropcorr(jul, p45, zen, &v); });
    a.join();
    std::thread b([&] { double v; janval = sbstropcorr(jan, p45, zen, &v); });
    b.join();
    EXPECT_GT(std::fabs(janval - julfresh), 0.005);
    EXPECT_EQ(sbstropcorr(jul, p45, zen, &var), julfresh);
}

namespace {

// IGP mask of band b with issue iodi and the given mask bits.
sbsmsg igpmask(int b, int iodi, std::initializer_list<int> bits) {
    sbsmsg m = newmsg(18);
    setbitu(m.msg, 18, 4, static_cast<uint32_t>(b));
    setbitu(m.msg, 22, 2, static_cast<uint32_t>(iodi));
    for (int i : bits) setbitu(m.msg, 23 + i, 1, 1);
    return m;
}

}  // namespace

// Delays are held by the point's place in the band's mask. A new mask that
// puts other grid points at those places must not hand them the delays
// measured at the old ones; a point that keeps its coordinates keeps its
// delay.
TEST(SbsIono, NewGridMaskDropsDelaysHeldForAnotherPoint) {
    gnsstime t0 = gpst2time(WEEK, TOW), t = timeadd(t0, 100.0);
    const double zenith[2] = {0.0, PI / 2};
    const double pos[3] = {31.0 * D2R, 12.0 * D2R, 100.0};  // cell 30-35 N, 10-15 E
    // Band 4: meridian 10 E holds bits 152-178 (latitudes -75, -65, -55 to
    // 55 by 5, 65, 75: 30 N is bit 171), meridian 15 E bits 179-201 (-55 to
    // 55 by 5: 30 N is bit 196).
    navset nav{};
    sbsmsg m1 = igpmask(4, 1, {171, 172, 196, 197});
    ASSERT_EQ(sbsupdatecorr(&m1, &nav), 18);
    sbsmsg d = newmsg(26, TOW);
    setbitu(d.msg, 14, 4, 4);
    setbitu(d.msg, 217, 2, 1);
    for (int i = 0; i < 4; i++) {
        setbitu(d.msg, 22 + 13 * i, 9, static_cast<uint32_t>(16 * (i + 1)));  // 2, 4, 6, 8 m
        setbitu(d.msg, 31 + 13 * i, 4, 1);
    }
    ASSERT_EQ(sbsupdatecorr(&d, &nav), 26);
    double delay, var;
    const double bilinear = 0.48 * 2 + 0.12 * 4 + 0.32 * 6 + 0.08 * 8;  // x 0.4, y 0.2
    ASSERT_EQ(sbsioncorr(t, &nav, pos, zenith, &delay, &var), 1);
    EXPECT_NEAR(delay, bilinear, 1e-5);

    // A mask that adds a point after the four keeps their delays.
    navset grown = nav;
    sbsmsg m2 = igpmask(4, 2, {171, 172, 196, 197, 200});
    ASSERT_EQ(sbsupdatecorr(&m2, &grown), 18);
    ASSERT_EQ(sbsioncorr(t, &grown, pos, zenith, &delay, &var), 1);
    EXPECT_NEAR(delay, bilinear, 1e-5);
    EXPECT_EQ(grown.sbsion[4].igp[4].t0.time, 0);

    // One that adds 25 N, 10 E (bit 170) in front moves each of the four one
    // place on: before its delays come, the cell has no delays (no
    // correction), not those of its neighbours (6.0 m from 30 N 10 E's 2 m
    // read as 25 N's, 35 N's 4 m as 30 N's...).
    navset shifted = nav;
    sbsmsg m3 = igpmask(4, 2, {170, 171, 172, 196, 197});
    ASSERT_EQ(sbsupdatecorr(&m3, &shifted), 18);
    EXPECT_EQ(shifted.sbsion[4].igp[1].lat, 30);
    EXPECT_EQ(shifted.sbsion[4].igp[1].t0.time, 0);
    EXPECT_EQ(sbsioncorr(t, &shifted, pos, zenith, &delay, &var), 0);
    // the delays of the new mask's issue are used again
    sbsmsg d2 = newmsg(26, TOW + 30);
    setbitu(d2.msg, 14, 4, 4);
    setbitu(d2.msg, 217, 2, 2);
    for (int i = 0; i < 5; i++) {
        setbitu(d2.msg, 22 + 13 * i, 9, static_cast<uint32_t>(16 * i));  // 0 (25 N), 2, 4, 6, 8 m
        setbitu(d2.msg, 31 + 13 * i, 4, 1);
    }
    ASSERT_EQ(sbsupdatecorr(&d2, &shifted), 26);
    ASSERT_EQ(sbsioncorr(t, &shifted, pos, zenith, &delay, &var), 1);
    EXPECT_NEAR(delay, bilinear, 1e-5);
}
