// NovAtel navigation logs built from their published layouts: minimum
// lengths, ephemerides of every system with their time and duplicate rules,
// raw subframes, ionosphere/UTC rows and SBAS frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "novatel_testutil.h"
#include "receivers/novatel_nav.h"

using namespace novtest;

namespace {

// Message time of the logs: 2013-10-09 16:14:15 GPS time (week 1761).
const gnsstime T0 = gpst2time(1761, 317655.0);

int decode_one(rawctr* raw, int id, const Bytes& msg, const Head& h = Head{})
{
    std::vector<int> st = feed(raw, oem4_frame(id, msg, h));
    return st.empty() ? 0 : st.back();
}

Bytes gpsephem(int prn, int iode, int iodc, double toe, double toc)
{
    Bytes m(224, 0);
    uint8_t* p = m.data();
    le_set_u4(p, static_cast<uint32_t>(prn));
    le_set_r8(p + 4, 317610.0);  // subframe time
    le_set_u4(p + 12, 0);
    le_set_u4(p + 16, static_cast<uint32_t>(iode));
    le_set_u4(p + 20, static_cast<uint32_t>(iode));
    le_set_u4(p + 24, 1761);
    le_set_u4(p + 28, 1761);
    le_set_r8(p + 32, toe);
    le_set_r8(p + 40, 2.656042496e7);
    le_set_r8(p + 64, 0.0024);
    le_set_r8(p + 128, 0.96);
    le_set_u4(p + 160, static_cast<uint32_t>(iodc));
    le_set_r8(p + 164, toc);
    le_set_r8(p + 172, -1.1e-8);
    le_set_r8(p + 180, 8.3e-5);
    le_set_r8(p + 216, 16.0);  // URA variance: 4 m
    return m;
}

// Subframes 1-3 that pass the LNAV checks: IDs and one issue of data.
void lnav_subframes(uint8_t* sf, int iode)
{
    std::memset(sf, 0, 90);
    for (int k = 0; k < 3; k++) setbitu(sf + 30 * k, 43, 3, static_cast<uint32_t>(k + 1));
    setbitu(sf, 70, 2, 0);
    setbitu(sf, 168, 8, static_cast<uint32_t>(iode));  // IODC low bits
    setbitu(sf + 30, 48, 8, static_cast<uint32_t>(iode));
    setbitu(sf + 60, 216, 8, static_cast<uint32_t>(iode));
    setbitu(sf + 30, 216, 16, 20250);  // toe 324000 s
}

Bytes rawephem(int prn, int iode, size_t len = 102)
{
    Bytes m(len, 0);
    le_set_u4(&m[0], static_cast<uint32_t>(prn));
    lnav_subframes(&m[12], iode);
    return m;
}

Bytes qzsssubframe(int prn, int id, const uint8_t* sf)
{
    Bytes m(44, 0);
    le_set_u4(&m[0], static_cast<uint32_t>(prn));
    le_set_u4(&m[4], static_cast<uint32_t>(id));
    std::memcpy(&m[8], sf, 30);
    return m;
}

Bytes ionutc()
{
    Bytes m(108, 0);
    for (int i = 0; i < 8; i++) le_set_r8(&m[8 * i], (i + 1) * 1e-8);
    le_set_u4(&m[64], 1762);
    le_set_u4(&m[68], 405504);
    le_set_r8(&m[72], -9.3e-10);
    le_set_r8(&m[80], 1.2e-14);
    le_set_u4(&m[88], 1929);
    le_set_u4(&m[92], 7);
    le_set_u4(&m[96], 16);
    le_set_u4(&m[100], 17);
    return m;
}

Bytes gloephem(int slot, int frq, uint32_t tb_ms, uint32_t tk, uint32_t health = 0,
               uint32_t issue = 0x85)
{
    Bytes m(144, 0);
    uint8_t* p = m.data();
    le_set_u2(p, static_cast<uint16_t>(slot + 37));
    le_set_u2(p + 2, static_cast<uint16_t>(frq + 7));
    le_set_u2(p + 6, 1761);
    le_set_u4(p + 8, tb_ms);
    le_set_u4(p + 12, 16);  // GPS - GLONASS offset (s)
    le_set_u4(p + 20, issue);
    le_set_u4(p + 24, health);
    for (int i = 0; i < 3; i++) {
        le_set_r8(p + 28 + 8 * i, 1e7 * (i + 1));
        le_set_r8(p + 52 + 8 * i, 1e3 * (i + 1));
        le_set_r8(p + 76 + 8 * i, 1e-6 * (i + 1));
    }
    le_set_r8(p + 100, 1.5e-4);
    le_set_r8(p + 108, -2e-9);
    le_set_r8(p + 116, 1e-12);
    le_set_u4(p + 124, tk);
    le_set_u4(p + 136, 3);
    return m;
}

Bytes galephem(int prn, int fnav, int iod, uint32_t toe, uint32_t toc)
{
    Bytes m(220, 0);
    uint8_t* p = m.data();
    le_set_u4(p, static_cast<uint32_t>(prn));
    le_set_u4(p + 4, static_cast<uint32_t>(fnav));
    p[12] = 1;  // E1-B health
    p[13] = 2;  // E5a health
    p[14] = 3;  // E5b health
    p[15] = 1;  // E1-B DVS
    p[16] = 0;
    p[17] = 1;  // E5b DVS
    p[18] = 107;
    le_set_u4(p + 20, static_cast<uint32_t>(iod));
    le_set_u4(p + 24, toe);
    le_set_r8(p + 28, 5440.6);
    le_set_r8(p + 52, 0.0003);
    le_set_u4(p + 148, toc);
    le_set_r8(p + 152, 1e-5);
    le_set_u4(p + 176, toc);
    le_set_r8(p + 180, 2e-5);
    le_set_r8(p + 204, 3e-9);
    le_set_r8(p + 212, 4e-9);
    return m;
}

Bytes bdsephem(int prn, double ura, uint32_t toe, uint32_t toc)
{
    Bytes m(196, 0);
    uint8_t* p = m.data();
    le_set_u4(p, static_cast<uint32_t>(prn));
    le_set_u4(p + 4, 905);
    le_set_r8(p + 8, ura);
    le_set_u4(p + 16, 3);
    le_set_r8(p + 20, 1e-9);
    le_set_r8(p + 28, 2e-9);
    le_set_u4(p + 36, 11);
    le_set_u4(p + 40, toc);
    le_set_u4(p + 68, 12);
    le_set_u4(p + 72, toe);
    le_set_r8(p + 76, 6493.5);
    return m;
}

Bytes navicephem(int prn, int week, uint32_t toe, uint32_t toc)
{
    Bytes m(204, 0);
    uint8_t* p = m.data();
    le_set_u4(p, static_cast<uint32_t>(prn));
    le_set_u4(p + 4, static_cast<uint32_t>(week));
    le_set_r8(p + 8, 3e-4);
    le_set_u4(p + 32, 2);
    le_set_u4(p + 36, toc);
    le_set_r8(p + 40, -5e-9);
    le_set_u4(p + 56, 77);
    le_set_u4(p + 64, 1);
    le_set_u4(p + 68, 0);
    le_set_r8(p + 132, 0.5);
    le_set_u4(p + 140, toe);
    le_set_r8(p + 152, 6493.0);
    return m;
}

Bytes waasframe(int prn)
{
    Bytes m(48, 0);
    le_set_u4(&m[4], static_cast<uint32_t>(prn));
    for (int i = 0; i < 29; i++) m[12 + i] = static_cast<uint8_t>(0x50 + i);
    m[40] = 0xFF;
    return m;
}

Bytes galclock()
{
    Bytes m(64, 0);
    le_set_r8(&m[0], 1e-9);
    le_set_r8(&m[8], 2e-15);
    le_set_u4(&m[16], 18);
    le_set_u4(&m[20], 345600);
    le_set_u4(&m[24], 1762);
    le_set_u4(&m[28], 1929);
    le_set_u4(&m[32], 7);
    le_set_u4(&m[36], 19);
    return m;
}

Bytes galiono()
{
    Bytes m(29, 0);
    le_set_r8(&m[0], 60.5);
    le_set_r8(&m[8], 0.25);
    le_set_r8(&m[16], -0.0078125);
    return m;
}

} // namespace

TEST(Oem4Nav, ShorterThanMinimumIsAnError)
{
    uint8_t sf3[30] = {};
    setbitu(sf3, 43, 3, 3);
    struct Case {
        int id;
        Bytes good;  // a message of exactly the minimum length
    };
    const Case cases[] = {
        {ID_OEM4_GPSEPHEM, gpsephem(3, 40, 40, 324000, 324000)},
        {ID_OEM4_RAWEPHEM, rawephem(3, 40)},
        {ID_OEM4_QZSSRAWEPHEM, rawephem(193, 40, 106)},
        {ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(193, 3, sf3)},
        {ID_OEM4_IONUTC, ionutc()},
        {ID_OEM4_QZSSIONUTC, ionutc()},
        {ID_OEM4_GALIONO, galiono()},
        {ID_OEM4_GALCLOCK, galclock()},
        {ID_OEM4_GLOEPHEMERIS, gloephem(5, -4, 317700000, 58500)},
        {ID_OEM4_GALEPHEMERIS, galephem(11, 0, 50, 318000, 318000)},
        {ID_OEM4_BDSEPHEMERIS, bdsephem(6, 2.0, 316800, 316800)},
        {ID_OEM4_NAVICEPHEMERIS, navicephem(3, 737, 316800, 316800)},
        {ID_OEM4_RAWWAASFRAME, waasframe(135)},
        {ID_OEM4_RAWSBASFRAME, waasframe(135)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto raw = make_raw();
        EXPECT_GE(decode_one(raw.get(), c.id, c.good), 0);
        // the same log one byte short, after the full one has filled the buffer
        Bytes shortmsg(c.good.begin(), c.good.end() - 1);
        EXPECT_EQ(decode_one(raw.get(), c.id, shortmsg), -1);
        EXPECT_EQ(decode_one(raw.get(), c.id, Bytes{}), -1);
    }
}

TEST(Oem4Nav, GpsEphemerisFieldsAndDuplicates)
{
    auto raw = make_raw();
    // toc 100 s after the week's end while toe is in this week
    Bytes m = gpsephem(3, 40, 296, 604000, 100);
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GPSEPHEM, m), 2);
    EXPECT_EQ(raw->ephsat, 3);
    const ephrec& e = raw->nav.eph[2];
    EXPECT_EQ(e.sat, 3);
    EXPECT_EQ(e.iode, 40);
    EXPECT_EQ(e.iodc, 296);
    EXPECT_EQ(e.week, 1761);
    EXPECT_EQ(timediff(e.toe, gpst2time(1761, 604000)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(1762, 100)), 0.0);
    EXPECT_EQ(timediff(e.ttr, gpst2time(1761, 317610)), 0.0);
    EXPECT_EQ(e.a, 2.656042496e7);
    EXPECT_EQ(e.e, 0.0024);
    EXPECT_EQ(e.i0, 0.96);
    EXPECT_EQ(e.tgd[0], -1.1e-8);
    EXPECT_EQ(e.f0, 8.3e-5);
    EXPECT_EQ(e.sva, 2);  // 4 m: above 3.4, not above 4.85
    {
        // a URA variance that is no number: no accuracy (index 15)
        Bytes nan = gpsephem(4, 40, 296, 604000, 100);
        le_set_r8(nan.data() + 216, std::nan(""));
        ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GPSEPHEM, nan), 2);
        EXPECT_EQ(raw->nav.eph[3].sva, 15);
    }

    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GPSEPHEM, m), 0);
    auto all = make_raw("-EPHALL");
    EXPECT_EQ(decode_one(all.get(), ID_OEM4_GPSEPHEM, m), 2);
    EXPECT_EQ(decode_one(all.get(), ID_OEM4_GPSEPHEM, m), 2);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GPSEPHEM, gpsephem(0, 1, 1, 0, 0)), -1);
}

TEST(Oem4Nav, RawEphemerisSubframes)
{
    auto raw = make_raw();
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RAWEPHEM, rawephem(9, 77)), 2);
    EXPECT_EQ(raw->nav.eph[8].sat, 9);
    EXPECT_EQ(raw->nav.eph[8].iode, 77);
    EXPECT_EQ(raw->nav.eph[8].toes, 324000.0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RAWEPHEM, rawephem(9, 77)), 0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RAWEPHEM, rawephem(9, 78)), 2);
    Bytes bad = rawephem(9, 79);
    setbitu(&bad[12 + 60], 43, 3, 5);  // third subframe is not subframe 3
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RAWEPHEM, bad), -1);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RAWEPHEM, rawephem(40, 77)), -1);

    Bytes qbad = rawephem(194, 79, 106);
    setbitu(&qbad[12 + 60], 43, 3, 5);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWEPHEM, qbad), 0);
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWEPHEM, rawephem(194, 33, 106)), 2);
    EXPECT_EQ(raw->ephsat, satno(SYS_QZS, 194));
    EXPECT_EQ(raw->nav.eph[raw->ephsat - 1].fit, 2.0);  // QZSS fit flag 0
}

TEST(Oem4Nav, QzssSubframesCollectedThenDecoded)
{
    auto raw = make_raw();
    uint8_t sf[90];
    lnav_subframes(sf, 21);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(195, 3, sf + 60)), 0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(195, 1, sf)), 0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(195, 2, sf + 30)), 0);
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(195, 3, sf + 60)), 2);
    EXPECT_EQ(raw->nav.eph[satno(SYS_QZS, 195) - 1].iode, 21);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(195, 3, sf + 60)), 0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(195, 6, sf)), -1);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(5, 1, sf)), -1);

    // subframe 4 page 18: ionosphere and UTC with 8-bit weeks
    uint8_t s4[30] = {};
    setbitu(s4, 43, 3, 4);
    setbitu(s4, 50, 6, 56);
    setbitu(s4, 56, 8, 10);    // alpha0 = 10 x 2^-30
    setbitu(s4, 176, 8, 99);   // tot = 99 x 4096
    setbitu(s4, 184, 8, 0x12); // WNt
    setbitu(s4, 200, 8, 0x11); // WN_LSF
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_QZSSRAWSUBFRAME, qzsssubframe(195, 4, s4)), 9);
    EXPECT_EQ(raw->nav.ion_qzs[0], 10.0 * std::ldexp(1.0, -30));
    EXPECT_EQ(raw->nav.utc_qzs[2], 99.0 * 4096);
    EXPECT_EQ(raw->nav.utc_qzs[3], 1810.0);  // 18 mod 256 nearest week 1761
    EXPECT_EQ(raw->nav.utc_qzs[5], 1809.0);
    EXPECT_EQ(raw->nav.utc_gps[3], 0.0);
}

TEST(Oem4Nav, IonosphereAndUtcRows)
{
    auto raw = make_raw();
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_IONUTC, ionutc()), 9);
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_QZSSIONUTC, ionutc()), 9);
    const double utc[8] = {-9.3e-10, 1.2e-14, 405504, 1762, 16, 1929, 7, 17};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(raw->nav.ion_gps[i], (i + 1) * 1e-8);
        EXPECT_EQ(raw->nav.ion_qzs[i], (i + 1) * 1e-8);
        EXPECT_EQ(raw->nav.utc_gps[i], utc[i]) << i;
        EXPECT_EQ(raw->nav.utc_qzs[i], utc[i]) << i;
    }
    raw->nav.ion_gal[3] = 5.0;
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GALIONO, galiono()), 9);
    EXPECT_EQ(raw->nav.ion_gal[0], 60.5);
    EXPECT_EQ(raw->nav.ion_gal[1], 0.25);
    EXPECT_EQ(raw->nav.ion_gal[2], -0.0078125);
    EXPECT_EQ(raw->nav.ion_gal[3], 5.0);
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GALCLOCK, galclock()), 9);
    const double gal[8] = {1e-9, 2e-15, 345600, 1762, 18, 1929, 7, 19};
    for (int i = 0; i < 8; i++) EXPECT_EQ(raw->nav.utc_gal[i], gal[i]) << i;
}

TEST(Oem4Nav, GlonassChannelOutOfRange)
{
    // The channel word is the channel + 7: a word past 20 (channel 13) is no
    // channel; the slot's entry of the channel table (channel + 8) then
    // stands in, and without one the record is left out.
    const uint32_t day = 3 * 86400;
    struct {
        int frq, known, st, want;
    } cases[] = {{-7, 0, 2, -7}, {13, 0, 2, 13}, {14, 0, 0, 0}, {65528, 0, 0, 0}, {65528, 6, 2, -2}};
    for (const auto& c : cases) {
        auto raw = make_raw();
        raw->nav.glo_fcn[4] = c.known;
        EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GLOEPHEMERIS,
                             gloephem(5, c.frq, (day + 600) * 1000, 82800 + 16)),
                  c.st)
            << c.frq;
        EXPECT_EQ(raw->nav.geph[4].sat, c.st ? satno(SYS_GLO, 5) : 0) << c.frq;
        if (c.st) {
            EXPECT_EQ(raw->nav.geph[4].frq, c.want) << c.frq;
        }
    }
}

TEST(Oem4Nav, GlonassEphemerisTimesAndDuplicates)
{
    auto raw = make_raw();
    // tb 00:10 of the day (GPS time), Tk - offset 23 h: the frame was sent
    // the day before
    uint32_t day = 3 * 86400;
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GLOEPHEMERIS,
                         gloephem(5, -4, (day + 600) * 1000, 82800 + 16)),
              2);
    const gephrec& g = raw->nav.geph[4];
    EXPECT_EQ(g.sat, satno(SYS_GLO, 5));
    EXPECT_EQ(g.frq, -4);
    EXPECT_EQ(g.iode, 0x05);
    EXPECT_EQ(g.svh, 0);
    EXPECT_EQ(g.age, 3);
    EXPECT_EQ(timediff(g.toe, gpst2time(1761, day + 600)), 0.0);
    EXPECT_EQ(timediff(g.tof, gpst2time(1761, day - 3600)), 0.0);
    EXPECT_EQ(g.pos[2], 3e7);
    EXPECT_EQ(g.vel[1], 2e3);
    EXPECT_EQ(g.acc[0], 1e-6);
    EXPECT_EQ(g.taun, 1.5e-4);
    EXPECT_EQ(g.dtaun, -2e-9);
    EXPECT_EQ(g.gamn, 1e-12);
    EXPECT_EQ(raw->ephsat, g.sat);

    Bytes again = gloephem(5, -4, (day + 600) * 1000 + 400, 82800 + 16);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GLOEPHEMERIS, again), 0);
    Bytes sick = gloephem(5, -4, (day + 600) * 1000, 82800 + 16, 4);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GLOEPHEMERIS, sick), 2);
    EXPECT_EQ(raw->nav.geph[4].svh, 1);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GLOEPHEMERIS, gloephem(28, 0, 1000, 0)), -1);
}

TEST(Oem4Nav, GalileoEphemerisSetsAndOptions)
{
    auto raw = make_raw();
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GALEPHEMERIS, galephem(11, 1, 50, 318000, 318000)), 2);
    int sat = satno(SYS_GAL, 11);
    EXPECT_EQ(raw->ephsat, sat);
    EXPECT_EQ(raw->ephset, 1);
    const ephrec& f = raw->nav.eph[sat - 1 + MAXSAT];
    EXPECT_EQ(f.code, 258);
    EXPECT_EQ(f.iode, 50);
    EXPECT_EQ(f.iodc, 50);
    EXPECT_EQ(f.sva, 107);
    EXPECT_EQ(f.svh, 1 | (1 << 1) | (0 << 3) | (2 << 4) | (1 << 6) | (3 << 7));
    EXPECT_EQ(f.a, 5440.6 * 5440.6);
    EXPECT_EQ(f.e, 0.0003);
    EXPECT_EQ(f.f0, 1e-5);
    EXPECT_EQ(f.tgd[0], 3e-9);
    EXPECT_EQ(f.tgd[1], 4e-9);
    EXPECT_EQ(f.week, 1761);
    EXPECT_EQ(timediff(f.ttr, T0), 0.0);

    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GALEPHEMERIS, galephem(11, 0, 50, 318000, 318000)), 2);
    EXPECT_EQ(raw->ephset, 0);
    EXPECT_EQ(raw->nav.eph[sat - 1].code, 517);
    EXPECT_EQ(raw->nav.eph[sat - 1].f0, 2e-5);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GALEPHEMERIS, galephem(11, 0, 50, 318000, 318000)), 0);

    // toe 500000 s is within half a week of 317655 s: this week
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GALEPHEMERIS, galephem(12, 0, 51, 500000, 500000)), 2);
    EXPECT_EQ(raw->nav.eph[satno(SYS_GAL, 12) - 1].week, 1761);
    // a message time late in the week moves toe and toc into the next week
    Head late;
    late.ms = 600000000;
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_GALEPHEMERIS, galephem(13, 0, 52, 600, 600), late), 2);
    const ephrec& l = raw->nav.eph[satno(SYS_GAL, 13) - 1];
    EXPECT_EQ(l.week, 1762);
    EXPECT_EQ(timediff(l.toe, gpst2time(1762, 600)), 0.0);
    EXPECT_EQ(timediff(l.toc, gpst2time(1762, 600)), 0.0);

    auto fonly = make_raw("-GALFNAV");
    EXPECT_EQ(decode_one(fonly.get(), ID_OEM4_GALEPHEMERIS, galephem(11, 0, 50, 318000, 318000)), 0);
    EXPECT_EQ(decode_one(fonly.get(), ID_OEM4_GALEPHEMERIS, galephem(11, 1, 50, 318000, 318000)), 2);
    auto ionly = make_raw("-GALINAV");
    EXPECT_EQ(decode_one(ionly.get(), ID_OEM4_GALEPHEMERIS, galephem(11, 1, 50, 318000, 318000)), 0);
    EXPECT_EQ(decode_one(ionly.get(), ID_OEM4_GALEPHEMERIS, galephem(11, 0, 50, 318000, 318000)), 2);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_GALEPHEMERIS, galephem(37, 0, 50, 318000, 318000)), -1);
}

TEST(Oem4Nav, BeidouAccuracyIndexAndTimes)
{
    const std::pair<double, int> ura[] = {{2.4, 0}, {2.41, 1}, {6144.0, 14}, {10000.0, 15}};
    for (auto [value, index] : ura) {
        auto raw = make_raw();
        ASSERT_EQ(decode_one(raw.get(), ID_OEM4_BDSEPHEMERIS, bdsephem(6, value, 316800, 316800)), 2);
        EXPECT_EQ(raw->nav.eph[satno(SYS_BDS, 6) - 1].sva, index) << value;
    }
    auto raw = make_raw();
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_BDSEPHEMERIS, bdsephem(6, 2.0, 316800, 313200)), 2);
    const ephrec& e = raw->nav.eph[satno(SYS_BDS, 6) - 1];
    EXPECT_EQ(e.week, 905);
    EXPECT_EQ(e.iode, 12);
    EXPECT_EQ(e.iodc, 11);
    EXPECT_EQ(e.svh, 1);
    EXPECT_EQ(e.tgd[1], 2e-9);
    EXPECT_EQ(e.a, 6493.5 * 6493.5);
    // BeiDou time is 1356 weeks and 14 s behind GPS time
    EXPECT_EQ(timediff(e.toe, gpst2time(1356 + 905, 316800 + 14)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(1356 + 905, 313200 + 14)), 0.0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_BDSEPHEMERIS, bdsephem(6, 2.0, 316800, 313200)), 0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_BDSEPHEMERIS, bdsephem(6, 2.0, 320400, 313200)), 2);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_BDSEPHEMERIS, bdsephem(64, 2.0, 1, 1)), -1);
}

TEST(Oem4Nav, NavicEphemerisWeekAndChecks)
{
    auto raw = make_raw();
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_NAVICEPHEMERIS, navicephem(3, 150, 316800, 316800)), 2);
    const ephrec& e = raw->nav.eph[satno(SYS_IRN, 3) - 1];
    EXPECT_EQ(e.week, 1174);
    EXPECT_EQ(e.iode, 77);
    EXPECT_EQ(e.svh, 2);
    EXPECT_EQ(e.sva, 2);
    EXPECT_EQ(e.tgd[0], -5e-9);
    EXPECT_EQ(e.m0, 0.5);
    EXPECT_EQ(timediff(e.toe, gpst2time(1174, 316800)), 0.0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_NAVICEPHEMERIS, navicephem(3, 150, 316800, 316800)), 0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_NAVICEPHEMERIS, navicephem(3, 150, 316800, 316816)), -1);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_NAVICEPHEMERIS, navicephem(15, 150, 316800, 316800)), 0);
}

TEST(Oem4Nav, SbasFrames)
{
    auto raw = make_raw();
    ASSERT_EQ(decode_one(raw.get(), ID_OEM4_RAWWAASFRAME, waasframe(135)), 3);
    EXPECT_EQ(raw->sbs.prn, 135);
    EXPECT_EQ(raw->sbs.week, 1761);
    EXPECT_EQ(raw->sbs.tow, 317655);
    for (int i = 0; i < 28; i++) EXPECT_EQ(raw->sbs.msg[i], 0x50 + i);
    EXPECT_EQ(raw->sbs.msg[28], 0xC0);
    EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RAWSBASFRAME, waasframe(186)), 3);
    EXPECT_EQ(raw->sbs.prn, 186);
    for (int prn : {119, 159, 182, 192}) {
        EXPECT_EQ(decode_one(raw.get(), ID_OEM4_RAWWAASFRAME, waasframe(prn)), 0) << prn;
    }
}
