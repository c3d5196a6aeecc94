// SBF SBAS, external-event and receiver-setup blocks built by hand from the
// published layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/frames.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "orbit/sbascorr.h"
#include "sbf_testutil.h"

using namespace sbftest;

namespace {

constexpr uint16_t WEEK = 2360;

std::vector<uint8_t> prnmask(int iodp, const std::vector<int>& prns)
{
    Body b(17 + static_cast<int>(prns.size()));
    b.u1(14, 124);
    b.u1(15, static_cast<uint8_t>(iodp));
    b.u1(16, static_cast<uint8_t>(prns.size()));
    for (size_t i = 0; i < prns.size(); i++) b.u1(17 + static_cast<int>(i), static_cast<uint8_t>(prns[i]));
    return block(5926, 0, 1000, WEEK, b);
}

std::vector<uint8_t> fastcorr(uint32_t tow, int iodp, int maskno, float prc)
{
    Body b(28);
    b.u1(14, 124);
    b.u1(15, 2);
    b.u1(16, static_cast<uint8_t>(iodp));
    b.u1(17, 1);  // IODF
    b.u1(18, 1);
    b.u1(19, 8);
    b.u1(20, static_cast<uint8_t>(maskno));
    b.u1(21, 3);
    b.r4(24, prc);
    return block(5927, 0, tow, WEEK, b);
}

} // namespace

TEST(SbfSbas, MaskFastCorrectionsAndDegradation)
{
    Raw raw;
    EXPECT_EQ(feed(raw.get(), prnmask(3, {1, 5, 40, 125, 195, 250})), 0);
    const sbascorrset& c = raw->nav.sbssat;
    EXPECT_EQ(c.iodp, 3);
    EXPECT_EQ(c.n, 6);
    EXPECT_EQ(c.satcorr[0].sat, satno(SYS_GPS, 1));
    EXPECT_EQ(c.satcorr[2].sat, satno(SYS_GLO, 3));
    EXPECT_EQ(c.satcorr[3].sat, satno(SYS_SBS, 125));
    EXPECT_EQ(c.satcorr[4].sat, satno(SYS_QZS, 195));
    EXPECT_EQ(c.satcorr[5].sat, 0);

    // another IODP: nothing stored
    EXPECT_EQ(feed(raw.get(), fastcorr(10000, 4, 1, 2.0f)), 0);
    EXPECT_EQ(c.satcorr[1].fcorr.t0.time, 0);
    // degradation factors (IODP 3): indicator 2 for every masked satellite
    Body d(68);
    d.u1(14, 124);
    d.u1(15, 3);
    d.u1(16, 5);
    for (int i = 0; i < 51; i++) d.u1(17 + i, 2);
    EXPECT_EQ(feed(raw.get(), block(5929, 0, 1000, WEEK, d)), 0);
    EXPECT_EQ(c.tlat, 5);
    EXPECT_EQ(c.satcorr[1].fcorr.ai, 2);
    // corrections at t and t + 6 s give a rate; t + 26 s (20 s gap) none
    EXPECT_EQ(feed(raw.get(), fastcorr(10000, 3, 1, 2.0f)), 0);
    EXPECT_EQ(feed(raw.get(), fastcorr(16000, 3, 1, 2.6f)), 0);
    EXPECT_NEAR(c.satcorr[1].fcorr.rrc, (2.6f - 2.0f) / 6.0, 1e-7);
    EXPECT_EQ(c.satcorr[1].fcorr.dt, 6.0);
    EXPECT_EQ(c.satcorr[1].fcorr.udre, 3);
    EXPECT_EQ(feed(raw.get(), fastcorr(36000, 3, 1, 3.0f)), 0);
    EXPECT_EQ(c.satcorr[1].fcorr.rrc, 0.0);
    EXPECT_EQ(c.satcorr[1].fcorr.dt, 0.0);
    // a type-1 message number is refused
    auto t1 = fastcorr(36000, 3, 1, 3.0f);
    t1[15] = 1;
    le_set_u2(&t1[2], rtk_crc16(&t1[4], static_cast<int>(t1.size()) - 4));
    EXPECT_EQ(feed(raw.get(), t1), -1);
}

TEST(SbfSbas, LongTermMaskNumbersOutOfRange)
{
    Raw raw;
    feed(raw.get(), prnmask(3, {1, 5}));
    Body b(20 + 3 * 40);
    b.u1(14, 124);
    b.u1(15, 3);
    b.u1(16, 40);
    const int nos[3] = {0, 3, 2};  // 0 and 3 (above the 2 masked) are skipped
    for (int k = 0; k < 3; k++) {
        const int o = 20 + 40 * k;
        b.u1(o, 0);
        b.u1(o + 1, static_cast<uint8_t>(nos[k]));
        b.u1(o + 3, static_cast<uint8_t>(10 + k));
        b.r4(o + 4, 1.0f + k);
    }
    EXPECT_EQ(feed(raw.get(), block(5932, 0, 5000, WEEK, b)), 0);
    const sbascorrset& c = raw->nav.sbssat;
    EXPECT_EQ(c.satcorr[0].lcorr.iode, 0);
    EXPECT_EQ(c.satcorr[1].lcorr.iode, 12);
    EXPECT_EQ(c.satcorr[1].lcorr.dpos[0], 3.0);
    EXPECT_EQ(timediff(c.satcorr[1].lcorr.t0, gpst2time(WEEK, 5.0)), 0.0);
    b.u1(15, 5);  // more than 4 sub-blocks
    EXPECT_EQ(feed(raw.get(), block(5932, 0, 5000, WEEK, b)), -1);
}

TEST(SbfSbas, IonosphericGridAndDelays)
{
    Raw raw;
    Body m(20 + 3);
    m.u1(14, 124);
    m.u1(16, 0);  // band 0
    m.u1(17, 2);  // IODI
    m.u1(18, 3);
    m.u1(19, 1);
    m.u1(20, 2);
    m.u1(21, 29);
    EXPECT_EQ(feed(raw.get(), block(5931, 0, 1000, WEEK, m)), 0);
    const igpgrid& g = raw->nav.sbsion[0];
    EXPECT_EQ(g.iodi, 2);
    EXPECT_EQ(g.nigp, 3);
    EXPECT_EQ(g.igp[0].lon, igpband1[0][0].x);
    EXPECT_EQ(g.igp[0].lat, igpband1[0][0].y[1 - igpband1[0][0].bits]);

    auto delays = [](int n, int firstidx) {
        Body b(20 + 8 * n);
        b.u1(14, 124);
        b.u1(15, 0);
        b.u1(16, 2);
        b.u1(17, static_cast<uint8_t>(n));
        b.u1(18, 8);
        for (int k = 0; k < n; k++) {
            b.u1(20 + 8 * k, static_cast<uint8_t>(k == 0 ? firstidx : k));
            b.u1(21 + 8 * k, k == 1 ? 20 : 5);
            b.r4(24 + 8 * k, 1.25f * k);
        }
        return block(5933, 0, 2000, WEEK, b);
    };
    EXPECT_EQ(feed(raw.get(), delays(14, 0)), -1);
    // index 230 (past the 201 points of a band) is skipped
    EXPECT_EQ(feed(raw.get(), delays(15, 230)), 0);
    EXPECT_EQ(g.igp[0].t0.time, 0);
    EXPECT_EQ(g.igp[2].delay, 2.5f);
    EXPECT_EQ(g.igp[1].give, 0);  // indicator 20: not below 16
    EXPECT_EQ(g.igp[2].give, 5);

    // A new mask (IODI 3) of bits 1, 29, 30: the third place now names
    // bit 30's grid point and drops the delay measured at bit 29's; the
    // first keeps its point and its delay.
    Body m2(20 + 3);
    m2.u1(14, 124);
    m2.u1(16, 0);
    m2.u1(17, 3);
    m2.u1(18, 3);
    m2.u1(19, 1);
    m2.u1(20, 29);
    m2.u1(21, 30);
    raw->nav.sbsion[0].igp[0].t0 = gpst2time(WEEK, 2.0);
    raw->nav.sbsion[0].igp[0].give = 5;
    EXPECT_EQ(feed(raw.get(), block(5931, 0, 3000, WEEK, m2)), 0);
    EXPECT_EQ(g.iodi, 3);
    EXPECT_EQ(g.igp[0].give, 5);
    EXPECT_NE(g.igp[0].t0.time, 0);
    EXPECT_EQ(g.igp[2].lat, igpband1[0][1].y[1]);
    EXPECT_EQ(g.igp[2].t0.time, 0);
    EXPECT_EQ(g.igp[2].delay, 0.0f);
    EXPECT_EQ(g.igp[2].give, 0);
}

TEST(SbfSbas, GeoEphemerisDayRollover)
{
    Raw raw;
    Body b(104);
    b.u1(14, 126);
    b.u2(18, 15);
    b.u4(20, 86400 - 400);  // 400 s before midnight, received at 00:10:00
    b.r8(24, 4.2e7);
    const uint32_t tow = (86400 * 2 + 600) * 1000u;
    EXPECT_EQ(feed(raw.get(), block(5896, 0, tow, WEEK, b)), 2);
    const sephrec& e = raw->nav.seph[126 - 120];
    EXPECT_EQ(timediff(e.t0, gpst2time(WEEK, 86400.0 * 2 - 400)), 0.0);
    EXPECT_EQ(e.svh, 1);
    EXPECT_EQ(e.pos[0], 4.2e7);
    EXPECT_EQ(feed(raw.get(), block(5896, 0, tow, WEEK, b)), 0);
}

TEST(SbfEvent, EpochFlagAndMinimumLength)
{
    Raw raw;
    Body b(28);
    b.u1(14, 1);
    b.r4(16, 0.25f);
    b.r8(20, -2e10);
    EXPECT_EQ(feed(raw.get(), block(5924, 0, 7000, WEEK, b)), 0);
    // the mark waits for the next epoch handed over (SbfMeasEpoch tests)
    const sbfctr* s = static_cast<const sbfctr*>(raw->rcv_data);
    EXPECT_EQ(s->evset, 1);
    EXPECT_EQ(timediff(s->evtime, gpst2time(WEEK, 7.25)), 0.0);
    EXPECT_EQ(raw->obs.tmcount, 1);
    // the clock bias ends at offset 27: a 24-byte block is too short
    EXPECT_EQ(feed(raw.get(), block(5924, 0, 7000, WEEK, Body(24))), -1);
}

TEST(SbfSetup, LengthsAndPosition)
{
    auto setup = [](int len, double lat) {
        Body b(len);
        std::snprintf(reinterpret_cast<char*>(b.at(16)), 60, "SITE");
        std::memcpy(b.at(236), "ANTENNA TYPE 20 CHAR", 20);  // fills its field
        b.r4(256, 1.5f);
        b.r4(260, 0.25f);
        if (len >= 268) b.r4(264, -0.5f);
        if (len > 288) std::snprintf(reinterpret_cast<char*>(b.at(268)), 20, "GEODETIC");
        if (len > 402) {
            b.r8(368, lat);
            b.r8(376, 0.1);
            b.r4(384, 100.0f);
        }
        return block(5902, 4, 1000, WEEK, b);
    };
    Raw raw;
    EXPECT_EQ(feed(raw.get(), setup(264, 0.0)), -1);
    EXPECT_EQ(feed(raw.get(), setup(267, 0.0)), -1);
    EXPECT_EQ(feed(raw.get(), setup(288, 0.0)), 5);
    EXPECT_STREQ(raw->sta.name, "SITE");
    EXPECT_STREQ(raw->sta.antdes, "ANTENNA TYPE 20 CHAR");
    EXPECT_EQ(raw->sta.del[0], 0.25);
    EXPECT_EQ(raw->sta.del[1], -0.5);
    EXPECT_EQ(raw->sta.del[2], 1.5);
    EXPECT_STREQ(raw->sta.markertype, "");
    // a revision 1 block ends with the marker type: Length 288 holds it
    {
        Body b(288);
        std::snprintf(reinterpret_cast<char*>(b.at(16)), 60, "SITE1");
        std::snprintf(reinterpret_cast<char*>(b.at(268)), 20, "NON_GEODETIC");
        Raw r1;
        EXPECT_EQ(feed(r1.get(), block(5902, 1, 1000, WEEK, b)), 5);
        EXPECT_STREQ(r1->sta.name, "SITE1");
        EXPECT_STREQ(r1->sta.markertype, "NON_GEODETIC");
    }
    EXPECT_EQ(feed(raw.get(), setup(404, -2e10)), 5);
    EXPECT_STREQ(raw->sta.markertype, "GEODETIC");
    EXPECT_EQ(raw->sta.pos[0], 0.0);
    EXPECT_EQ(feed(raw.get(), setup(404, 0.8)), 5);
    double r[3];
    const double pos[3] = {0.8, 0.1, 100.0};
    pos2ecef(pos, r);
    EXPECT_DOUBLE_EQ(raw->sta.pos[0], r[0]);
    EXPECT_DOUBLE_EQ(raw->sta.pos[2], r[2]);
}
