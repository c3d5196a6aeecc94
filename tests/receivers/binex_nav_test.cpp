// BINEX record 0x01: the ephemeris subrecords of every system on messages
// built here from the published layouts (offsets, scales, signs and week
// rules each checked by a value of its own), duplicates, Galileo sets and
// options, minimum lengths and satellite checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "be_payload.h"
#include "binex_testutil.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "receivers/binex.h"
#include "receivers/raw.h"
#include "recv_testutil.h"

namespace {

using betest::Body;
using bnxtest::epoch;
using bnxtest::record;
using rcvtest::Bytes;
using rcvtest::RawPtr;
using rcvtest::codes;
using rcvtest::feed;
using rcvtest::feedf;

constexpr double PI_ICD = 3.1415926535898;

RawPtr make_raw(const char* opt = "") { return rcvtest::make_raw(STRFMT_BINEX, opt); }

// Status of one 0x01 record through the file decoder (0 included).
int decode(rawctr* raw, const Bytes& msg)
{
    std::vector<int> st = feedf(raw, record(0x01, msg));
    EXPECT_EQ(st.size(), 2u);
    return st.front();
}

gnsstime gpst(int week, double tow) { return gpst2time(week, tow); }
double tdiff(gnsstime a, gnsstime b) { return timediff(a, b); }

// The Keplerian block written at the offsets of M0 (then e, sqrt A), the
// harmonic terms, Omega0 (then omega, i0) and Omega dot (then IDOT).
void kepler(Body& m, int om0, int oh, int oo, int od)
{
    m.r8(om0, -0.5);
    m.r8(om0 + 8, 0.0123);
    m.r8(om0 + 16, 5153.625);
    const float h[6] = {1.25e-7f, 250.5f, -2.5e-7f, -30.25f, 3.5e-6f, -4.5e-6f};  // Cic Crc Cis Crs Cuc Cus
    for (int i = 0; i < 6; i++) m.r4(oh + 4 * i, h[i]);
    m.r8(oo, 1.1);
    m.r8(oo + 8, -2.2);
    m.r8(oo + 16, 0.95);
    m.r4(od, -2.5e-9f);
    m.r4(od + 4, 1.5e-10f);
}
void expect_kepler(const ephrec& e)
{
    EXPECT_DOUBLE_EQ(e.m0, -0.5);
    EXPECT_DOUBLE_EQ(e.e, 0.0123);
    EXPECT_DOUBLE_EQ(e.a, 5153.625 * 5153.625);
    EXPECT_DOUBLE_EQ(e.cic, 1.25e-7f);
    EXPECT_DOUBLE_EQ(e.crc, 250.5f);
    EXPECT_DOUBLE_EQ(e.cis, -2.5e-7f);
    EXPECT_DOUBLE_EQ(e.crs, -30.25f);
    EXPECT_DOUBLE_EQ(e.cuc, 3.5e-6f);
    EXPECT_DOUBLE_EQ(e.cus, -4.5e-6f);
    EXPECT_DOUBLE_EQ(e.omg0, 1.1);
    EXPECT_DOUBLE_EQ(e.omg, -2.2);
    EXPECT_DOUBLE_EQ(e.i0, 0.95);
    EXPECT_DOUBLE_EQ(e.omgd, static_cast<double>(-2.5e-9f) * PI_ICD);
    EXPECT_DOUBLE_EQ(e.idot, static_cast<double>(1.5e-10f) * PI_ICD);
}

// GPS (0x01) or QZSS (0x06) message.
Body gps_msg(int sub, int satbyte, int iode = 85, int iodc = 341)
{
    Body m(128);
    m.u1(0, sub);
    m.u1(1, satbyte);
    m.u2(2, 2300);
    m.u4(4, 603800);  // 800 s before the end of the week
    m.i4(8, 1000);    // toc = toe
    m.r4(12, -1.1641532e-8f);
    m.i4(16, iodc);
    m.r4(20, 1.0e-18f);
    m.r4(24, -2.5e-12f);
    m.r4(28, 1.25e-4f);
    m.i4(32, iode);
    m.r4(36, 1.5e-9f);
    kepler(m, 40, 64, 88, 112);
    m.r4(120, 28.0f);  // x 0.1: 2.8 m, index 1
    m.u2(124, 0x013F);
    m.u1(126, 0x05);   // codes 2, L2 P flag 1
    m.u1(127, 4);
    return m;
}

TEST(BinexNav, GpsEphemeris)
{
    auto raw = make_raw();
    raw->outtype = 1;
    ASSERT_EQ(decode(raw.get(), gps_msg(0x01, 6).b), 2);
    const int sat = satno(SYS_GPS, 7);
    EXPECT_EQ(raw->ephsat, sat);
    EXPECT_EQ(raw->ephset, 0);
    EXPECT_NE(std::string(raw->msgtype).find(" subrec=01 prn=7"), std::string::npos) << raw->msgtype;
    const ephrec& e = raw->nav.eph[sat - 1];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.week, 2300);
    EXPECT_EQ(e.iode, 85);
    EXPECT_EQ(e.iodc, 341);
    EXPECT_EQ(e.sva, 1);
    EXPECT_EQ(e.svh, 0x013F);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(e.fit, 4.0);
    EXPECT_EQ(e.toes, 1000.0);
    EXPECT_EQ(tdiff(e.toe, gpst(2300, 1000)), 0.0);
    EXPECT_EQ(tdiff(e.toc, gpst(2300, 1000)), 0.0);
    EXPECT_EQ(tdiff(e.ttr, gpst(2299, 603800)), 0.0);  // the previous week
    EXPECT_DOUBLE_EQ(e.tgd[0], -1.1641532e-8f);
    EXPECT_DOUBLE_EQ(e.f2, 1.0e-18f);
    EXPECT_DOUBLE_EQ(e.f1, -2.5e-12f);
    EXPECT_DOUBLE_EQ(e.f0, 1.25e-4f);
    EXPECT_DOUBLE_EQ(e.deln, static_cast<double>(1.5e-9f) * PI_ICD);
    expect_kepler(e);
}

TEST(BinexNav, GpsDuplicatesAndChecks)
{
    auto raw = make_raw();
    EXPECT_EQ(decode(raw.get(), gps_msg(0x01, 6).b), 2);
    EXPECT_EQ(decode(raw.get(), gps_msg(0x01, 6).b), 0);            // same IODE and IODC
    EXPECT_EQ(decode(raw.get(), gps_msg(0x01, 6, 86, 342).b), 2);   // a new issue
    auto all = make_raw("-EPHALL");
    EXPECT_EQ(decode(all.get(), gps_msg(0x01, 6).b), 2);
    EXPECT_EQ(decode(all.get(), gps_msg(0x01, 6).b), 2);
    // one byte short, PRN 41
    Body m = gps_msg(0x01, 6);
    m.b.pop_back();
    EXPECT_EQ(decode(raw.get(), m.b), -1);
    EXPECT_EQ(decode(raw.get(), gps_msg(0x01, 40).b), -1);
    // subrecord 0x00, an unknown subrecord, a message of one byte
    EXPECT_EQ(decode(raw.get(), Bytes{0x00, 0x05}), 0);
    EXPECT_EQ(decode(raw.get(), Bytes{0x09, 0x05, 0, 0}), 0);
    EXPECT_EQ(decode(raw.get(), Bytes{0x01}), -1);
}

TEST(BinexNav, QzssEphemeris)
{
    for (int fitbit : {0, 1}) {
        Body m = gps_msg(0x06, 193);
        m.u1(126, 0x00);
        m.u1(127, fitbit);
        auto raw = make_raw();
        ASSERT_EQ(decode(raw.get(), m.b), 2);
        const int sat = satno(SYS_QZS, 193);
        const ephrec& e = raw->nav.eph[sat - 1];
        EXPECT_EQ(raw->ephsat, sat);
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.flag, 0);
        EXPECT_EQ(e.fit, fitbit ? 0.0 : 2.0);
        EXPECT_EQ(e.iode, 85);
        expect_kepler(e);
    }
}

Body glo_msg(int slotbyte, uint32_t tb)
{
    Body m(120);
    m.u1(0, 0x02);
    m.u1(1, slotbyte);
    m.u4(4, tb);
    m.r8(8, 1.5e-5);
    m.r8(16, 2.7e-12);
    m.u4(24, 3000);
    const double pos[3] = {12345.678, -9876.543, 20000.125};
    const double vel[3] = {1.5, -2.25, 0.125};
    const double acc[3] = {1e-9, -2e-9, 3e-9};
    for (int i = 0; i < 3; i++) {
        m.r8(28 + 24 * i, pos[i]);
        m.r8(36 + 24 * i, vel[i]);
        m.r8(44 + 24 * i, acc[i]);
    }
    m.u1(100, 0x0D);
    m.i1(101, -4);
    m.u1(102, 3);
    m.r8(112, -2.8e-9);
    return m;
}

TEST(BinexNav, GlonassEphemerisOnTheMessageDay)
{
    auto raw = make_raw();
    // no message time yet: nothing stored
    EXPECT_EQ(decode(raw.get(), glo_msg(4, 3600).b), 0);
    raw->time = epoch(2024, 3, 10, 23, 30, 0);
    ASSERT_EQ(decode(raw.get(), glo_msg(4, 3600).b), 2);
    const int sat = satno(SYS_GLO, 5);
    EXPECT_EQ(raw->ephsat, sat);
    const gephrec& g = raw->nav.geph[4];
    EXPECT_EQ(g.sat, sat);
    // tb 01:00 Moscow = 22:00 UTC of the same day; frame time 3000 s = 21:50
    EXPECT_EQ(tdiff(g.toe, utc2gpst(epoch(2024, 3, 10, 22, 0, 0))), 0.0);
    EXPECT_EQ(tdiff(g.tof, utc2gpst(epoch(2024, 3, 10, 21, 50, 0))), 0.0);
    EXPECT_EQ(g.iode, 4);
    EXPECT_DOUBLE_EQ(g.taun, -1.5e-5);
    EXPECT_DOUBLE_EQ(g.gamn, 2.7e-12);
    EXPECT_DOUBLE_EQ(g.pos[0], 12345678.0);
    EXPECT_DOUBLE_EQ(g.pos[1], -9876543.0);
    EXPECT_DOUBLE_EQ(g.pos[2], 20000125.0);
    EXPECT_DOUBLE_EQ(g.vel[1], -2250.0);
    EXPECT_DOUBLE_EQ(g.vel[2], 125.0);
    EXPECT_DOUBLE_EQ(g.acc[0], 1e-6);
    EXPECT_DOUBLE_EQ(g.acc[2], 3e-6);
    EXPECT_EQ(g.svh, 5);
    EXPECT_EQ(g.frq, -4);
    EXPECT_EQ(g.age, 3);
    EXPECT_DOUBLE_EQ(g.dtaun, -2.8e-9);
    EXPECT_EQ(g.flags, 0);
    EXPECT_EQ(g.sva, 0);
    // the same reference time and health again: 0; a tb of the next day
    // relative to an early message time
    EXPECT_EQ(decode(raw.get(), glo_msg(4, 3600).b), 0);
    raw->time = epoch(2024, 3, 11, 0, 10, 0);
    ASSERT_EQ(decode(raw.get(), glo_msg(4, 81000).b), 2);  // 22:30 Moscow = 19:30 UTC on the 10th
    EXPECT_EQ(tdiff(raw->nav.geph[4].toe, utc2gpst(epoch(2024, 3, 10, 19, 30, 0))), 0.0);
    EXPECT_EQ(raw->nav.geph[4].iode, 90);
    // one byte short, slot 0
    Body m = glo_msg(4, 3600);
    m.b.pop_back();
    EXPECT_EQ(decode(raw.get(), m.b), -1);
    EXPECT_EQ(decode(raw.get(), glo_msg(255, 3600).b), -1);
}

TEST(BinexNav, SbasEphemeris)
{
    Body m(99);
    m.u1(0, 0x03);
    m.u1(1, 133);
    m.u2(2, 2300);
    m.u4(4, 1000);
    m.r8(8, 3.5e-8);
    m.u4(20, 604700);  // the previous week
    for (int i = 0; i < 3; i++) {
        m.r8(24 + 24 * i, 42164.0 - i);
        m.r8(32 + 24 * i, 0.001 * (i + 1));
        m.r8(40 + 24 * i, -1e-7 * (i + 1));
    }
    m.u1(96, 2);
    m.u1(97, 4);
    auto raw = make_raw();
    ASSERT_EQ(decode(raw.get(), m.b), 2);
    const int sat = satno(SYS_SBS, 133);
    EXPECT_EQ(raw->ephsat, sat);
    const sephrec& s = raw->nav.seph[13];
    EXPECT_EQ(s.sat, sat);
    EXPECT_EQ(tdiff(s.t0, gpst(2300, 1000)), 0.0);
    EXPECT_EQ(tdiff(s.tof, gpst(2299, 604700)), 0.0);
    EXPECT_DOUBLE_EQ(s.af0, 3.5e-8);
    EXPECT_EQ(s.af1, 0.0);
    EXPECT_DOUBLE_EQ(s.pos[0], 42164000.0);
    EXPECT_DOUBLE_EQ(s.pos[2], 42162000.0);
    EXPECT_DOUBLE_EQ(s.vel[1], 2.0);
    EXPECT_DOUBLE_EQ(s.acc[2], -3e-4);
    EXPECT_EQ(s.svh, 2);
    EXPECT_EQ(s.sva, 4);
    EXPECT_EQ(decode(raw.get(), m.b), 0);  // same t0 and URA
    m.u1(97, 5);
    EXPECT_EQ(decode(raw.get(), m.b), 2);
    m.b.pop_back();
    EXPECT_EQ(decode(raw.get(), m.b), -1);
}

// Galileo 0x04 (ext false) or 0x14 message.
Body gal_msg(bool ext, unsigned srcup, int iod = 77)
{
    Body m(ext ? 136 : 128);
    m.u1(0, ext ? 0x14 : 0x04);
    m.u1(1, 10);
    m.u2(2, 2300);
    m.i4(4, 345000);
    int o = 0;
    if (ext) {
        m.i4(8, 345000 + 600);  // toc
        m.i4(12, 345600);       // toe
        o = 4;
    } else {
        m.i4(8, 345600);
    }
    m.r4(12 + o, -2.25e-9f);
    m.r4(16 + o, -2.5e-9f);
    m.i4(20 + o, iod);
    m.r4(24 + o, 2.0e-18f);
    m.r4(28 + o, -3.5e-12f);
    int o2 = ext ? 8 : 0;
    if (ext) m.r8(36, -6.25e-4);
    else m.r4(32, -6.25e-4f);
    m.r4(36 + o2, 1.5e-9f);
    kepler(m, 40 + o2, 64 + o2, 88 + o2, 112 + o2);
    m.r4(120 + o2, 0.75f);  // SISA index 50 + 12
    m.u2(124 + o2, 0x0141);
    m.u1(126 + o2, srcup);
    m.u1(127 + o2, 0x02);
    return m;
}

TEST(BinexNav, GalileoLayoutsAndSets)
{
    const int sat = satno(SYS_GAL, 11);
    for (bool ext : {false, true}) {
        auto raw = make_raw();
        raw->outtype = 1;
        ASSERT_EQ(decode(raw.get(), gal_msg(ext, 0x01).b), 2) << ext;
        EXPECT_NE(std::string(raw->msgtype).find(ext ? " subrec=14 prn=10" : " subrec=04 prn=11"),
                  std::string::npos)
            << raw->msgtype;
        EXPECT_EQ(raw->ephsat, sat);
        EXPECT_EQ(raw->ephset, 1);  // F/NAV: set 1
        EXPECT_EQ(raw->nav.eph[sat - 1].sat, 0);
        const ephrec& e = raw->nav.eph[sat - 1 + MAXSAT];
        EXPECT_EQ(e.sat, sat);
        EXPECT_EQ(e.week, 2300);
        EXPECT_EQ(e.iode, 77);
        EXPECT_EQ(e.iodc, 77);
        EXPECT_EQ(e.code, 0x0102);
        EXPECT_EQ(e.svh, 0x0141);
        EXPECT_EQ(e.sva, 62);
        EXPECT_EQ(e.toes, 345600.0);
        EXPECT_EQ(tdiff(e.toe, gpst(2300, 345600)), 0.0);
        EXPECT_EQ(tdiff(e.toc, gpst(2300, 345600)), 0.0);
        EXPECT_EQ(tdiff(e.ttr, gpst(2300, 345000)), 0.0);
        EXPECT_DOUBLE_EQ(e.tgd[0], -2.25e-9f);
        EXPECT_DOUBLE_EQ(e.tgd[1], -2.5e-9f);
        EXPECT_DOUBLE_EQ(e.f2, 2.0e-18f);
        EXPECT_DOUBLE_EQ(e.f1, -3.5e-12f);
        EXPECT_DOUBLE_EQ(e.f0, ext ? -6.25e-4 : static_cast<double>(-6.25e-4f));
        EXPECT_DOUBLE_EQ(e.deln, static_cast<double>(1.5e-9f) * PI_ICD);
        expect_kepler(e);
        // I/NAV into set 0; duplicates by IODnav, toe and toc
        ASSERT_EQ(decode(raw.get(), gal_msg(ext, 0x02).b), 2);
        EXPECT_EQ(raw->ephset, 0);
        EXPECT_EQ(raw->nav.eph[sat - 1].code, 0x0202);
        EXPECT_EQ(decode(raw.get(), gal_msg(ext, 0x02).b), 0);
        EXPECT_EQ(decode(raw.get(), gal_msg(ext, 0x02, 78).b), 2);
        Body m = gal_msg(ext, 0x02);
        m.b.pop_back();
        EXPECT_EQ(decode(raw.get(), m.b), -1);
    }
}

TEST(BinexNav, GalileoSisaIndexes)
{
    // metres to the SISA index (truncated): 0.49 -> 49, 0.75 -> 62, 1.5 ->
    // 87, 3.12 -> 107, above 6 m 255; a negative value carries the index + 1.
    // The metre values of indexes 29, 107 and 122 (0.29, 3.12 = 2 + 7 * 0.16,
    // 5.52 = 2 + 22 * 0.16) lie a little below their step as floats and
    // still give their own index.
    struct Case {
        float sisa;
        int want;
    };
    const Case cases[] = {{0.49f, 49},   {0.75f, 62},   {1.5f, 87},    {3.125f, 107},
                          {3.12f, 107},  {5.52f, 122},  {0.29f, 29},   {7.0f, 255},
                          {-3.0f, 2},    {-1e30f, 255}, {std::nanf(""), 255}};
    int iod = 0;
    auto raw = make_raw();
    for (const Case& c : cases) {
        Body m = gal_msg(false, 0x02, ++iod);
        m.r4(120, c.sisa);
        ASSERT_EQ(decode(raw.get(), m.b), 2);
        EXPECT_EQ(raw->nav.eph[satno(SYS_GAL, 11) - 1].sva, c.want) << c.sisa;
    }
}

TEST(BinexNav, GalileoExtendedTocApart)
{
    // the extended layout has its own toc: 600 s after the transmission
    Body m = gal_msg(true, 0x02);
    m.i4(8, 345000);  // toc 600 s before toe
    auto raw = make_raw();
    ASSERT_EQ(decode(raw.get(), m.b), 2);
    const ephrec& e = raw->nav.eph[satno(SYS_GAL, 11) - 1];
    EXPECT_EQ(tdiff(e.toc, gpst(2300, 345000)), 0.0);
    EXPECT_EQ(tdiff(e.toe, gpst(2300, 345600)), 0.0);
}

TEST(BinexNav, GalileoSourceOptions)
{
    struct Case {
        const char* opt;
        int fnav, inav;  // statuses of an F/NAV and an I/NAV record
    };
    const Case cases[] = {{"", 2, 2}, {"-GALINAV", 0, 2}, {"-GALFNAV", 2, 0}, {"-GALINAV -GALFNAV", 0, 2}};
    for (const Case& c : cases) {
        auto raw = make_raw(c.opt);
        EXPECT_EQ(decode(raw.get(), gal_msg(false, 0x01).b), c.fnav) << c.opt;
        EXPECT_EQ(decode(raw.get(), gal_msg(false, 0x02).b), c.inav) << c.opt;
    }
}

Body bds_msg(int toe = 345600)
{
    Body m(118);
    m.u1(0, 0x05);
    m.u1(1, 19);
    m.u2(2, 950);
    m.u4(4, 345000);
    m.i4(12, toe);
    m.r4(16, 3.0e-18f);
    m.r4(20, -4.5e-12f);
    m.r4(24, 2.5e-4f);
    m.r4(28, 1.25e-9f);
    kepler(m, 32, 56, 80, 104);
    // IODE 22 (101|10), IODC 13, health 1, flag 3, codes 5, TGD2 +100,
    // TGD1 sign bit with zero magnitude bits (-511), accuracy 7
    m.u1(112, 0x1D);
    m.u1(113, 0x9B);
    m.u1(114, 0x0A);
    m.u1(115, 0x19);
    m.u1(116, 0x20);
    m.u1(117, 0x07);
    return m;
}

TEST(BinexNav, BeidouEphemeris)
{
    auto raw = make_raw();
    ASSERT_EQ(decode(raw.get(), bds_msg().b), 2);
    const int sat = satno(SYS_BDS, 19);
    EXPECT_EQ(raw->ephsat, sat);
    const ephrec& e = raw->nav.eph[sat - 1];
    EXPECT_EQ(e.week, 950);
    EXPECT_EQ(e.toes, 345600.0);
    EXPECT_EQ(tdiff(e.toe, gpst(950 + 1356, 345614)), 0.0);
    EXPECT_EQ(tdiff(e.toc, e.toe), 0.0);
    EXPECT_EQ(tdiff(e.ttr, gpst(950 + 1356, 345014)), 0.0);
    EXPECT_EQ(e.iode, 22);
    EXPECT_EQ(e.iodc, 13);
    EXPECT_EQ(e.svh, 1);
    EXPECT_EQ(e.flag, 3);
    EXPECT_EQ(e.code, 5);
    EXPECT_DOUBLE_EQ(e.tgd[0], -511e-10);
    EXPECT_DOUBLE_EQ(e.tgd[1], 100e-10);
    EXPECT_EQ(e.sva, 7);
    EXPECT_DOUBLE_EQ(e.f2, 3.0e-18f);
    EXPECT_DOUBLE_EQ(e.f1, -4.5e-12f);
    EXPECT_DOUBLE_EQ(e.f0, 2.5e-4f);
    EXPECT_DOUBLE_EQ(e.deln, static_cast<double>(1.25e-9f) * PI_ICD);
    expect_kepler(e);
    EXPECT_EQ(decode(raw.get(), bds_msg().b), 0);  // toe within 1 s
    EXPECT_EQ(decode(raw.get(), bds_msg(345600 + 3600).b), 2);
    // a negative TGD2 with magnitude: 1111111110 -> -(0x1FE ^ 0x1FF) = -1
    Body m = bds_msg(0);
    m.u1(115, 0xFF);
    m.u1(116, 0x80);
    ASSERT_EQ(decode(raw.get(), m.b), 2);
    EXPECT_DOUBLE_EQ(raw->nav.eph[sat - 1].tgd[1], -1e-10);
    m.b.pop_back();
    EXPECT_EQ(decode(raw.get(), m.b), -1);
}

TEST(BinexNav, NavicEphemeris)
{
    Body m(115);
    m.u1(0, 0x07);
    m.u1(1, 3);
    m.u2(2, 1200);
    m.u4(4, 604000);  // the previous week
    m.u4(8, 603600);  // toc: the previous week
    m.i4(12, 1000);
    m.r4(16, 0.0f);
    m.r4(20, 1.5e-12f);
    m.r4(24, -3.25e-4f);
    m.r4(28, 2.5e-9f);
    kepler(m, 32, 56, 80, 104);
    m.u1(112, 0x26);  // accuracy 6, health bit 5 -> bit 0
    m.i1(113, -5);
    m.u1(114, 200);
    auto raw = make_raw();
    ASSERT_EQ(decode(raw.get(), m.b), 2);
    const int sat = satno(SYS_IRN, 3);
    const ephrec& e = raw->nav.eph[sat - 1];
    EXPECT_EQ(raw->ephsat, sat);
    EXPECT_EQ(e.week, 2224);
    EXPECT_EQ(tdiff(e.toe, gpst(2224, 1000)), 0.0);
    EXPECT_EQ(tdiff(e.toc, gpst(2223, 603600)), 0.0);
    EXPECT_EQ(tdiff(e.ttr, gpst(2223, 604000)), 0.0);
    EXPECT_EQ(e.sva, 6);
    EXPECT_EQ(e.svh, 1);
    EXPECT_DOUBLE_EQ(e.tgd[0], -5.0 * std::ldexp(1.0, -31));
    EXPECT_EQ(e.iode, 200);
    EXPECT_EQ(e.iodc, 200);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.flag, 0);
    EXPECT_DOUBLE_EQ(e.f1, 1.5e-12f);
    EXPECT_DOUBLE_EQ(e.f0, -3.25e-4f);
    expect_kepler(e);
    EXPECT_EQ(decode(raw.get(), m.b), 0);
    m.u1(112, 0x16);  // health bit 4 -> bit 1
    m.u1(114, 201);
    ASSERT_EQ(decode(raw.get(), m.b), 2);
    EXPECT_EQ(raw->nav.eph[sat - 1].svh, 2);
    m.b.pop_back();
    EXPECT_EQ(decode(raw.get(), m.b), -1);
}

TEST(BinexNav, ByteInputGivesTheSameStatus)
{
    auto raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), record(0x01, gps_msg(0x01, 6).b))), (std::vector<int>{2}));
    EXPECT_EQ(raw->ephsat, satno(SYS_GPS, 7));
}

} // namespace
