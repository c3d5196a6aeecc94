// RTCM 3 encoder: ephemeris and SSR messages. Field checks against the
// message layouts (expected values worked out by hand), and round trips
// through the frame generator, the frame assembler and the decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bits.h"
#include "rtcm.h"
#include "rtcm_testutil.h"
#include "satellite.h"
#include "testutil.h"
#include "timesys.h"

using rtcmtest::rtcm_holder;

namespace {

gnsstime utc(double y, double mo, double d, double h, double mi, double s) {
    double ep[6] = {y, mo, d, h, mi, s};
    return utc2gpst(epoch2time(ep));
}

// Builds a frame with gen_rtcm3 and checks its framing: length field,
// CRC and the byte count.
int gen(rtcmctr* r, int type, int subtype = 0, int sync = 0) {
    int ret = gen_rtcm3(r, type, subtype, sync);
    if (ret) {
        int n = static_cast<int>(getbitu(r->buff, 14, 10)) + 3;
        EXPECT_EQ(r->nbyte, n + 3);
        EXPECT_EQ(rtcmtest::crc24q(r->buff, n), getbitu(r->buff, 8 * n, 24));
        EXPECT_EQ(static_cast<int>(getbitu(r->buff, 24, 12)), type);
    }
    return ret;
}

uint32_t bu(rtcmctr* r, int pos, int len) { return getbitu(r->buff, pos, len); }
int32_t bs(rtcmctr* r, int pos, int len) { return getbits(r->buff, pos, len); }

// A Keplerian ephemeris of a satellite stored in its table entry.
ephrec* put_eph(rtcmctr* r, int sys, int prn, int set = 0) {
    int sat = satno(sys, prn);
    ephrec* e = &r->nav.eph[sat - 1 + MAXSAT * set];
    *e = ephrec{};
    e->sat = sat;
    e->iode = 77;
    e->iodc = 333;
    e->week = 2345;
    e->toes = 7200.0;
    e->toe = gpst2time(2345, 7200.0);
    e->toc = e->toe;
    e->a = 5153.5 * 5153.5;
    e->e = 0.01;
    e->fit = 4.0;
    r->ephsat = sat;
    r->ephset = set;
    return e;
}

}  // namespace

TEST(RtcmEncodeEph, SelectionOfTheStoredEphemeris) {
    rtcm_holder r;
    int (*const all[])(rtcmctr*, int) = {encode_type1019, encode_type1020, encode_type1041,
                                         encode_type1042, encode_type1044, encode_type1045,
                                         encode_type1046, encode_type63};
    for (auto fn : all) EXPECT_EQ(fn(r.get(), 0), 0);  // last-ephemeris satellite 0

    // GLONASS satellite: only 1020 encodes it.
    int rsat = satno(SYS_GLO, 3);
    r->nav.geph[2].sat = rsat;
    r->ephsat = rsat;
    EXPECT_EQ(encode_type1019(r.get(), 0), 0);
    EXPECT_EQ(encode_type1020(r.get(), 0), 1);
    r->nav.geph[2].sat = 0;  // empty slot
    EXPECT_EQ(encode_type1020(r.get(), 0), 0);

    // The table entry must hold the satellite itself.
    put_eph(r.get(), SYS_GPS, 5);
    EXPECT_EQ(encode_type1019(r.get(), 0), 1);
    EXPECT_EQ(encode_type1044(r.get(), 0), 0);
    r->nav.eph[4].sat = satno(SYS_GPS, 6);
    EXPECT_EQ(encode_type1019(r.get(), 0), 0);

    // 1045 reads the F/NAV set, 1046 the I/NAV set, whatever ephset says.
    put_eph(r.get(), SYS_GAL, 11, 1);
    EXPECT_EQ(encode_type1045(r.get(), 0), 1);
    EXPECT_EQ(encode_type1046(r.get(), 0), 0);
    put_eph(r.get(), SYS_GAL, 11, 0);
    EXPECT_EQ(encode_type1046(r.get(), 0), 1);
    EXPECT_EQ(encode_type1042(r.get(), 0), 0);
}

TEST(RtcmEncodeEph, Gps1019FieldsAndRounding) {
    rtcm_holder r;
    ephrec* e = put_eph(r.get(), SYS_GPS, 5);
    e->toc = gpst2time(2345, 7208.0);  // 450.5 units of 16 s
    e->f0 = -2.5 * std::ldexp(1.0, -31);  // halves round up: -2
    e->f1 = 2.5 * std::ldexp(1.0, -43);   // 3
    e->m0 = 0.5 * SC2RAD;                 // 2^30 units of 2^-31 semicircles
    e->tgd[0] = -1e-8;                    // -21.47 -> -21
    e->svh = 0x21;
    e->flag = 1;
    e->code = 2;
    ASSERT_EQ(gen(r.get(), 1019), 1);
    EXPECT_EQ(r->nbyte, 67);  // 512 bits and the CRC
    EXPECT_EQ(bu(r.get(), 36, 6), 5u);
    EXPECT_EQ(bu(r.get(), 42, 10), 297u);  // 2345 modulo 1024
    EXPECT_EQ(bu(r.get(), 56, 2), 2u);
    EXPECT_EQ(bu(r.get(), 72, 8), 77u);
    EXPECT_EQ(bu(r.get(), 80, 16), 451u);
    EXPECT_EQ(bs(r.get(), 104, 16), 3);
    EXPECT_EQ(bs(r.get(), 120, 22), -2);
    EXPECT_EQ(bu(r.get(), 142, 10), 333u);
    EXPECT_EQ(bs(r.get(), 184, 32), 1 << 30);
    EXPECT_EQ(bu(r.get(), 232, 32), 85899346u);    // 0.01 x 2^33 = 85899345.92
    EXPECT_EQ(bu(r.get(), 280, 32), 2701918208u);  // 5153.5 x 2^19
    EXPECT_EQ(bu(r.get(), 312, 16), 450u);         // 7200 / 16
    EXPECT_EQ(bs(r.get(), 496, 8), -21);
    EXPECT_EQ(bu(r.get(), 504, 6), 0x21u);
    EXPECT_EQ(bu(r.get(), 510, 1), 1u);
    EXPECT_EQ(bu(r.get(), 511, 1), 0u);  // fit 4 h
    e->fit = 6.0;
    ASSERT_EQ(gen(r.get(), 1019), 1);
    EXPECT_EQ(bu(r.get(), 511, 1), 1u);
}

TEST(RtcmEncodeEph, WeeksFitFlagsAndLengths) {
    struct row {
        int type, sys, prn, set, nbit;
        double week_or_fit;  // week, or the fit interval when fitpos > 0
        int pos, len;
        uint32_t expect;
    };
    const row rows[] = {
        {1045, SYS_GAL, 11, 1, 520, 2345, 42, 12, 1321},  // Galileo week: GPS week - 1024
        {1046, SYS_GAL, 11, 0, 526, 2345, 42, 12, 1321},
        {1042, SYS_BDS, 7, 0, 535, 1000, 42, 13, 1000},   // BeiDou week as is
        {63, SYS_BDS, 7, 0, 535, 1000, 42, 13, 1000},
        {1041, SYS_IRN, 3, 0, 506, 2345, 42, 10, 297},
        {1044, SYS_QZS, 193, 0, 509, 2345, 470, 10, 297},
        {1044, SYS_QZS, 193, 0, 509, -4.0, 508, 1, 1},    // QZSS: fit above 2 h
        {1044, SYS_QZS, 193, 0, 509, -2.0, 508, 1, 0},
        {1044, SYS_QZS, 193, 0, 509, -2.0, 36, 4, 1},     // PRN - 192
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.type);
        rtcm_holder r;
        ephrec* e = put_eph(r.get(), w.sys, w.prn, w.set);
        if (w.week_or_fit < 0) {
            e->fit = -w.week_or_fit;
        } else {
            e->week = static_cast<int>(w.week_or_fit);
        }
        ASSERT_EQ(encode_rtcm3(r.get(), w.type, 0, 0), 1);
        EXPECT_EQ(r->nbit, w.nbit);  // message end before the frame's padding
        ASSERT_EQ(gen(r.get(), w.type), 1);
        EXPECT_EQ(bu(r.get(), w.pos, w.len), w.expect);
    }
}

TEST(RtcmEncodeEph, ReservedBitsAreZero) {
    rtcm_holder r;
    put_eph(r.get(), SYS_IRN, 3);
    memset(r->buff, 0xFF, sizeof(r->buff));
    ASSERT_EQ(encode_type1041(r.get(), 0), 1);
    EXPECT_EQ(bu(r.get(), 156, 10), 0u);
    EXPECT_EQ(bu(r.get(), 502, 4), 0u);

    put_eph(r.get(), SYS_GAL, 2, 1);
    memset(r->buff, 0xFF, sizeof(r->buff));
    ASSERT_EQ(encode_type1045(r.get(), 0), 1);
    EXPECT_EQ(bu(r.get(), 513, 7), 0u);

    int sat = satno(SYS_GLO, 1);
    r->nav.geph[0] = gephrec{};
    r->nav.geph[0].sat = sat;
    r->nav.geph[0].tof = r->nav.geph[0].toe = utc(2021, 3, 1, 0, 0, 0);
    r->ephsat = sat;
    memset(r->buff, 0xFF, sizeof(r->buff));
    ASSERT_EQ(encode_type1020(r.get(), 0), 1);
    EXPECT_EQ(r->nbit, 384);
    for (int pos = 305; pos < 384; pos += 16) EXPECT_EQ(bu(r.get(), pos, std::min(16, 384 - pos)), 0u);
}

TEST(RtcmEncodeEph, Glonass1020Fields) {
    rtcm_holder r;
    int sat = satno(SYS_GLO, 9);
    gephrec* g = &r->nav.geph[8];
    *g = gephrec{};
    g->sat = sat;
    g->frq = -4;
    g->tof = utc(2021, 3, 1, 7, 15, 30);  // 10:15:30 Moscow time
    g->toe = utc(2021, 3, 1, 7, 30, 0);   // 10:30:00 Moscow time
    g->svh = 0xB;                         // Bn, Cn, ln
    g->flags = 2 + 4 * 1 + 16 + 64 + 128; // P 2, P1 1, P2 1, P3 0, P4 1, M 1
    g->pos[0] = -12345678.9;              // -25283950.3872 units of 2^-11 km
    g->vel[1] = 1234.5678;                // 1294538.17 units of 2^-20 km/s
    g->age = 3;
    g->sva = 5;
    r->ephsat = sat;
    ASSERT_EQ(gen(r.get(), 1020), 1);
    EXPECT_EQ(r->nbyte, 51);
    EXPECT_EQ(bu(r.get(), 36, 6), 9u);
    EXPECT_EQ(bu(r.get(), 42, 5), 3u);
    EXPECT_EQ(bu(r.get(), 47, 1), 1u);  // Cn
    EXPECT_EQ(bu(r.get(), 48, 1), 0u);
    EXPECT_EQ(bu(r.get(), 49, 2), 1u);  // P1
    EXPECT_EQ(bu(r.get(), 51, 5), 10u);
    EXPECT_EQ(bu(r.get(), 56, 6), 15u);
    EXPECT_EQ(bu(r.get(), 62, 1), 1u);
    EXPECT_EQ(bu(r.get(), 63, 1), 1u);  // Bn
    EXPECT_EQ(bu(r.get(), 64, 1), 1u);  // P2
    EXPECT_EQ(bu(r.get(), 65, 7), 42u);
    EXPECT_EQ(bu(r.get(), 96, 1), 1u);  // negative
    EXPECT_EQ(bu(r.get(), 97, 26), 25283950u);
    EXPECT_EQ(bu(r.get(), 128, 1), 0u);
    EXPECT_EQ(bu(r.get(), 129, 23), 1294538u);
    EXPECT_EQ(bu(r.get(), 240, 1), 0u);  // P3
    EXPECT_EQ(bu(r.get(), 252, 2), 2u);  // P
    EXPECT_EQ(bu(r.get(), 254, 1), 1u);  // ln
    EXPECT_EQ(bu(r.get(), 282, 5), 3u);
    EXPECT_EQ(bu(r.get(), 287, 1), 1u);  // P4
    EXPECT_EQ(bu(r.get(), 288, 4), 5u);
    // 2021-03-01 is day 366 + 31 + 28 + 1 of the interval from 2020-01-01.
    EXPECT_EQ(bu(r.get(), 292, 11), 426u);
    EXPECT_EQ(bu(r.get(), 303, 2), 1u);  // M
}

// ---- SSR ---------------------------------------------------------------------

namespace {

ssrrec* flag_ssr(rtcmctr* r, int sys, int prn) {
    ssrrec* s = &r->ssr[satno(sys, prn) - 1];
    s->update = 1;
    return s;
}

}  // namespace

TEST(RtcmEncodeSsr, OrbitHeaderCountAndBlocks) {
    rtcm_holder r;
    r->time = gpst2time(2345, 345600.4);
    ssrrec* a = flag_ssr(r.get(), SYS_GPS, 5);
    a->iod[0] = 3;
    a->udi[0] = 5;
    a->iode = 40;
    a->deph[0] = 0.12346;  // 1234.6 units of 0.1 mm
    a->deph[1] = -0.01;    // -25 units of 0.4 mm
    ssrrec* b = flag_ssr(r.get(), SYS_GPS, 12);
    b->iod[0] = 7;
    b->udi[0] = 10;
    b->refd = 1;
    r->ssr[satno(SYS_GPS, 20) - 1].iod[0] = 9;  // not flagged
    ASSERT_EQ(encode_rtcm3(r.get(), 1057, 0, 1), 1);
    EXPECT_EQ(r->nbit, 92 + 2 * 135);
    EXPECT_EQ(bu(r.get(), 24, 12), 1057u);
    EXPECT_EQ(bu(r.get(), 36, 20), 345600u);
    EXPECT_EQ(bu(r.get(), 56, 4), 3u);  // 10 s, of the last satellite
    EXPECT_EQ(bu(r.get(), 60, 1), 1u);  // sync
    EXPECT_EQ(bu(r.get(), 61, 1), 1u);  // reference datum
    EXPECT_EQ(bu(r.get(), 62, 4), 7u);  // IOD
    EXPECT_EQ(bu(r.get(), 66, 20), 0u); // provider and solution
    EXPECT_EQ(bu(r.get(), 86, 6), 2u);
    EXPECT_EQ(bu(r.get(), 92, 6), 5u);
    EXPECT_EQ(bu(r.get(), 98, 8), 40u);
    EXPECT_EQ(bs(r.get(), 106, 22), 1235);
    EXPECT_EQ(bs(r.get(), 128, 20), -25);
    EXPECT_EQ(bu(r.get(), 92 + 135, 6), 12u);

    // No flagged satellite of the system: header only, count 0.
    ASSERT_EQ(encode_rtcm3(r.get(), 1240, 0, 0), 1);
    EXPECT_EQ(r->nbit, 92);
    EXPECT_EQ(bu(r.get(), 86, 6), 0u);
    EXPECT_EQ(a->update, 1);  // the encoder does not clear the flags
}

TEST(RtcmEncodeSsr, SatelliteIdsEpochsAndIntervals) {
    struct row {
        int type, subtype, sys, prn;
        int idpos, idlen;
        uint32_t id;
    };
    const row ids[] = {
        {1246, 0, SYS_QZS, 193, 90, 4, 1},   // QZSS orbit: 4-bit count and ID
        {1259, 0, SYS_BDS, 1, 91, 6, 0},     // BeiDou clock, RTCM form
        {4076, 102, SYS_BDS, 1, 102, 6, 1},  // IGS form
        {1253, 0, SYS_SBS, 120, 91, 6, 0},
        {4076, 122, SYS_SBS, 120, 102, 6, 1},
        {1064, 0, SYS_GLO, 4, 88, 5, 4},     // GLONASS clock: 17-bit epoch, 5-bit ID
        {4076, 42, SYS_GLO, 4, 102, 6, 4},
    };
    for (const row& w : ids) {
        SCOPED_TRACE(w.subtype ? w.subtype : w.type);
        rtcm_holder r;
        r->time = gpst2time(2345, 1000.0);
        flag_ssr(r.get(), w.sys, w.prn);
        ASSERT_EQ(gen(r.get(), w.type, w.subtype), 1);
        EXPECT_EQ(bu(r.get(), w.idpos, w.idlen), w.id);
        if (w.subtype) {
            EXPECT_EQ(bu(r.get(), 36, 3), 1u);  // version
            EXPECT_EQ(bu(r.get(), 39, 8), static_cast<uint32_t>(w.subtype));
            EXPECT_EQ(bu(r.get(), 47, 20), 1000u);  // GPS time of week for every system
        }
    }

    // GLONASS epoch: 21:00:00 UTC is Moscow midnight.
    rtcm_holder g;
    g->time = utc(2021, 3, 1, 21, 0, 0);
    ASSERT_EQ(gen(g.get(), 1063), 1);
    EXPECT_EQ(bu(g.get(), 36, 17), 0u);
    g->time = utc(2021, 3, 1, 21, 0, 42.6);
    ASSERT_EQ(gen(g.get(), 1063), 1);
    EXPECT_EQ(bu(g.get(), 36, 17), 43u);

    // Update-interval index: the first bound not below the interval.
    const double udi[][2] = {{0, 0}, {1, 0}, {5, 2}, {7, 3}, {7200, 14}, {7201, 15}, {10000, 15}};
    for (const auto& u : udi) {
        rtcm_holder r;
        flag_ssr(r.get(), SYS_GPS, 1)->udi[1] = u[0];
        ASSERT_EQ(encode_rtcm3(r.get(), 1058, 0, 0), 1);
        EXPECT_EQ(bu(r.get(), 56, 4), static_cast<uint32_t>(u[1])) << u[0];
    }
}

TEST(RtcmEncodeSsr, CodeAndPhaseBiasModes) {
    rtcm_holder r;
    ssrrec* s = flag_ssr(r.get(), SYS_GPS, 7);
    s->cbias[CODE_L2W - 1] = -0.5f;
    s->cbias[CODE_L1C - 1] = 1.23f;
    ASSERT_EQ(encode_rtcm3(r.get(), 1059, 0, 0), 1);
    EXPECT_EQ(r->nbit, 91 + 6 + 5 + 2 * 19);
    EXPECT_EQ(bu(r.get(), 91, 6), 7u);
    EXPECT_EQ(bu(r.get(), 97, 5), 2u);
    EXPECT_EQ(bu(r.get(), 102, 5), 0u);  // 1C
    EXPECT_EQ(bs(r.get(), 107, 14), 123);
    EXPECT_EQ(bu(r.get(), 121, 5), 11u);  // 2W
    EXPECT_EQ(bs(r.get(), 126, 14), -50);

    // GLONASS code biases in the IGS form (4076 subtype 45).
    rtcm_holder g;
    flag_ssr(g.get(), SYS_GLO, 3)->cbias[CODE_L2P - 1] = 0.25f;
    ASSERT_EQ(gen(g.get(), 4076, 45), 1);
    EXPECT_EQ(bu(g.get(), 96, 6), 1u);     // satellite count
    EXPECT_EQ(bu(g.get(), 102, 6), 3u);
    EXPECT_EQ(bu(g.get(), 108, 5), 1u);    // one bias
    EXPECT_EQ(bu(g.get(), 113, 5), 3u);    // mode 3: 2P
    EXPECT_EQ(bs(g.get(), 118, 14), 25);

    // Phase biases: yaw, rate and a bias with its deviation (RTCM form only).
    s->pbias[CODE_L1C - 1] = 0.1234;
    s->stdpb[CODE_L1C - 1] = 0.0021f;
    s->yaw_ang = 90.0;    // 128 units of 1/256 semicircle
    s->yaw_rate = -0.5;   // -22.76 units of 1/8192 semicircle/s
    ASSERT_EQ(encode_rtcm3(r.get(), 11, 0, 0), 1);
    EXPECT_EQ(r->nbit, 93 + 6 + 22 + 49);
    EXPECT_EQ(bu(r.get(), 99, 5), 1u);
    EXPECT_EQ(bu(r.get(), 104, 9), 128u);
    EXPECT_EQ(bs(r.get(), 113, 8), -23);
    EXPECT_EQ(bu(r.get(), 121, 5), 0u);
    EXPECT_EQ(bu(r.get(), 126, 7), 0u);  // integer indicators, discontinuity counter
    EXPECT_EQ(bs(r.get(), 133, 20), 1234);
    EXPECT_EQ(bu(r.get(), 153, 17), 21u);
    ASSERT_EQ(encode_rtcm3(r.get(), 4076, 26, 0), 1);
    EXPECT_EQ(r->nbit, 104 + 6 + 22 + 32);
}

TEST(RtcmEncodeSsr, UnsupportedAndOversized) {
    rtcm_holder r;
    for (int sub : {0, 20, 28, 40, 128, -21}) EXPECT_EQ(encode_type4076(r.get(), sub, 0), 0) << sub;
    EXPECT_EQ(encode_ssr1(r.get(), SYS_IRN, 0, 0), 0);
    EXPECT_EQ(encode_ssr7(r.get(), SYS_GLO, 0, 0), 0);  // no RTCM-form GLONASS phase bias
    EXPECT_EQ(encode_ssr7(r.get(), SYS_GLO, 46, 0), 1);

    // 46 BeiDou orbit and clock blocks (231 bits each) exceed the frame
    // buffer: nothing is written.
    for (int prn = 1; prn <= 46; prn++) flag_ssr(r.get(), SYS_BDS, prn);
    memset(r->buff, 0, sizeof(r->buff));
    EXPECT_EQ(encode_ssr4(r.get(), SYS_BDS, 0, 0), 0);
    EXPECT_EQ(gen_rtcm3(r.get(), 1261, 0, 0), 0);
    // 41 fit the buffer but not the 1023-byte payload: refused by the framer.
    for (int prn = 42; prn <= 46; prn++) r->ssr[satno(SYS_BDS, prn) - 1].update = 0;
    EXPECT_EQ(encode_ssr4(r.get(), SYS_BDS, 0, 0), 1);
    EXPECT_EQ(gen_rtcm3(r.get(), 1261, 0, 0), 0);
}
