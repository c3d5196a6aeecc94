// RTCM 3 encoder: ephemeris and SSR messages. Field checks against the
// message layouts (expected values worked out by hand), and round trips
// through the frame generator, the frame assembler and the decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm_testutil.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "testutil.h"
#include "core/timesys.h"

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

// Fields {position, width, value} of the frame; a negative value is read as
// two's complement.
struct field {
    int pos, len;
    int64_t v;
};
void expect_fields(rtcmctr* r, std::initializer_list<field> fields) {
    for (const field& f : fields) {
        int64_t got = f.v < 0 ? bs(r, f.pos, f.len) : static_cast<int64_t>(bu(r, f.pos, f.len));
        EXPECT_EQ(got, f.v) << "bit " << f.pos;
    }
}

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
    expect_fields(r.get(), {
        {36, 6, 5},
        {42, 10, 297},  // 2345 modulo 1024
        {56, 2, 2},
        {72, 8, 77},
        {80, 16, 451},
        {104, 16, 3},
        {120, 22, -2},
        {142, 10, 333},
        {184, 32, 1 << 30},
        {232, 32, 85899346},    // 0.01 x 2^33 = 85899345.92
        {280, 32, 2701918208},  // 5153.5 x 2^19
        {312, 16, 450},         // 7200 / 16
        {496, 8, -21},
        {504, 6, 0x21},
        {510, 1, 1},
        {511, 1, 0},  // fit 4 h
    });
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
    expect_fields(r.get(), {
        {36, 6, 9},
        {42, 5, 3},
        {47, 1, 1},  // Cn
        {48, 1, 0},
        {49, 2, 1},  // P1
        {51, 5, 10},
        {56, 6, 15},
        {62, 1, 1},
        {63, 1, 1},  // Bn
        {64, 1, 1},  // P2
        {65, 7, 42},
        {96, 1, 1},  // negative
        {97, 26, 25283950},
        {128, 1, 0},
        {129, 23, 1294538},
        {240, 1, 0},  // P3
        {252, 2, 2},  // P
        {254, 1, 1},  // ln
        {282, 5, 3},
        {287, 1, 1},  // P4
        {288, 4, 5},
        // 2021-03-01 is day 366 + 31 + 28 + 1 of the interval from 2020-01-01.
        {292, 11, 426},
        {303, 2, 1},  // M
    });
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

TEST(RtcmEncodeSsr, CombinedTrackingModes) {
    // The combined-component modes in the RTCM form (GPS 1059, Galileo
    // 1242); the IGS form (4076: GPS subtype 25, Galileo 65) leaves those
    // numbers reserved and sends only the biases it has numbers for.
    struct bias {
        uint8_t code;
        float m;
        uint32_t mode;
        int units;  // 0.01 m
    };
    const struct {
        int sys, type, subtype;
        int countpos;  // bit of the bias count
        std::vector<bias> set, sent;
    } cases[] = {
        {SYS_GPS, 1059, 0, 97, {{CODE_L5X, 0.5f, 16, 50}, {CODE_L1X, -0.02f, 19, -2}},
         {{CODE_L5X, 0.5f, 16, 50}, {CODE_L1X, -0.02f, 19, -2}}},
        {SYS_GAL, 1242, 0, 97, {{CODE_L1X, 0.25f, 3, 25}}, {{CODE_L1X, 0.25f, 3, 25}}},
        {SYS_GPS, 4076, 25, 108,
         {{CODE_L1C, 1.0f, 0, 100}, {CODE_L5X, 0.5f, 16, 50}, {CODE_L1X, -0.02f, 19, -2}},
         {{CODE_L1C, 1.0f, 0, 100}}},
        {SYS_GAL, 4076, 65, 108, {{CODE_L1X, 0.25f, 3, 25}, {CODE_L5X, 0.5f, 7, 50}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type * 100 + c.subtype);
        rtcm_holder r;
        ssrrec* s = flag_ssr(r.get(), c.sys, 7);
        for (const bias& x : c.set) s->cbias[x.code - 1] = x.m;
        ASSERT_EQ(encode_rtcm3(r.get(), c.type, c.subtype, 0), 1);
        int n = static_cast<int>(c.sent.size());
        EXPECT_EQ(r->nbit, c.countpos + 5 + 19 * n);
        EXPECT_EQ(bu(r.get(), c.countpos, 5), static_cast<uint32_t>(n));
        for (int k = 0; k < n; k++) {
            EXPECT_EQ(bu(r.get(), c.countpos + 5 + 19 * k, 5), c.sent[k].mode) << k;
            EXPECT_EQ(bs(r.get(), c.countpos + 10 + 19 * k, 14), c.sent[k].units) << k;
        }
    }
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

// ---- round trips through the decoders -----------------------------------------

namespace {

// Frame of record a, decoded by a fresh record whose message time is t.
int roundtrip(rtcmctr* a, rtcmctr* b, int type, int subtype, gnsstime t) {
    if (gen(a, type, subtype) != 1) return -99;
    b->time = t;
    std::vector<uint8_t> f(a->buff, a->buff + a->nbyte);
    return rtcmtest::feed3(b, f);
}

// |x - y| within half the field's unit.
#define EXPECT_RES(x, y, unit) EXPECT_NEAR((x), (y), (unit) * 0.5000001 + 1e-300) << #x

constexpr double PI_SC = SC2RAD;

}  // namespace

TEST(RtcmEncodeRoundTrip, KeplerianEphemerides) {
    struct msg {
        int type, sys, prn, set;
        double uf0, uf1, uf2, ucrs, ucuc, urate, utgd;  // field units
    };
    const msg msgs[] = {
        {1019, SYS_GPS, 7, 0, 0x1p-31, 0x1p-43, 0x1p-55, 0x1p-5, 0x1p-29, 0x1p-43, 0x1p-31},
        {1044, SYS_QZS, 194, 0, 0x1p-31, 0x1p-43, 0x1p-55, 0x1p-5, 0x1p-29, 0x1p-43, 0x1p-31},
        {1041, SYS_IRN, 5, 0, 0x1p-31, 0x1p-43, 0x1p-55, 0x1p-4, 0x1p-28, 0x1p-41, 0x1p-31},
        {1042, SYS_BDS, 21, 0, 0x1p-33, 0x1p-50, 0x1p-66, 0x1p-6, 0x1p-31, 0x1p-43, 1e-10},
        {63, SYS_BDS, 3, 0, 0x1p-33, 0x1p-50, 0x1p-66, 0x1p-6, 0x1p-31, 0x1p-43, 1e-10},
        {1045, SYS_GAL, 11, 1, 0x1p-34, 0x1p-46, 0x1p-59, 0x1p-5, 0x1p-29, 0x1p-43, 0x1p-32},
        {1046, SYS_GAL, 11, 0, 0x1p-34, 0x1p-46, 0x1p-59, 0x1p-5, 0x1p-29, 0x1p-43, 0x1p-32},
    };
    for (const msg& m : msgs) {
        SCOPED_TRACE(m.type);
        rtcm_holder a, b;
        ephrec* e = put_eph(a.get(), m.sys, m.prn, m.set);
        bool bds = m.sys == SYS_BDS, gal = m.sys == SYS_GAL;
        e->week = bds ? 989 : 2345;
        e->toes = 302400.0;
        e->toe = bds ? bdt2gpst(bdt2time(989, 302400.0)) : gpst2time(2345, 302400.0);
        e->toc = e->toe;
        e->iode = bds ? 17 : 201;
        e->iodc = (bds || m.sys == SYS_GPS || m.sys == SYS_QZS) ? (bds ? 23 : 713) : e->iode;
        e->sva = gal ? 107 : 9;
        e->svh = gal ? (m.type == 1045 ? 0x38 : 323) : bds ? 1 : m.sys == SYS_IRN ? 2 : 0x21;
        e->code = m.sys == SYS_GPS || m.sys == SYS_QZS ? 1 : 0;
        e->flag = 1;
        e->fit = m.sys == SYS_GPS ? 6.0 : m.sys == SYS_QZS ? 4.0 : 0.0;
        e->a = 6493.25 * 6493.25;
        e->e = 0.0123;
        e->i0 = 0.97;
        e->omg0 = -2.71;
        e->omg = 1.234;
        e->m0 = -0.456;
        e->deln = 4.5e-9;
        e->omgd = -8.1e-9;
        e->idot = -2.1e-10;
        e->crs = -87.3;
        e->crc = 215.6;
        e->cuc = 4.2e-6;
        e->cus = -3.3e-6;
        e->cic = 1.1e-7;
        e->cis = -2.2e-7;
        e->f0 = 3.1e-4;
        e->f1 = -1.2e-9;
        e->f2 = 1e-17;
        e->tgd[0] = -1.1e-8;
        e->tgd[1] = (bds || m.type == 1046) ? 2.3e-9 : 0.0;
        ASSERT_EQ(roundtrip(a.get(), b.get(), m.type, 0, e->toe), 2);
        ASSERT_EQ(b->ephsat, e->sat);
        ASSERT_EQ(b->ephset, m.set);
        const ephrec& d = b->nav.eph[e->sat - 1 + MAXSAT * m.set];
        EXPECT_EQ(d.sat, e->sat);
        EXPECT_EQ(d.iode, e->iode);
        EXPECT_EQ(d.iodc, e->iodc);
        EXPECT_EQ(d.sva, e->sva);
        EXPECT_EQ(d.svh, e->svh);
        EXPECT_EQ(d.week, e->week);
        EXPECT_EQ(d.toes, e->toes);
        EXPECT_EQ(timediff(d.toe, e->toe), 0.0);
        EXPECT_EQ(timediff(d.toc, e->toc), 0.0);
        if (m.sys == SYS_GPS || m.sys == SYS_QZS) {
            EXPECT_EQ(d.code, e->code);
            EXPECT_EQ(d.flag, 1);
            EXPECT_EQ(d.fit, e->fit);
        }
        if (gal) {
            EXPECT_EQ(d.code, m.type == 1045 ? 258 : 517);
        }
        EXPECT_RES(std::sqrt(d.a), std::sqrt(e->a), 0x1p-19);
        EXPECT_RES(d.e, e->e, 0x1p-33);
        for (auto [x, y] : {std::pair{d.i0, e->i0}, {d.omg0, e->omg0}, {d.omg, e->omg}, {d.m0, e->m0}})
            EXPECT_RES(x, y, 0x1p-31 * PI_SC);
        EXPECT_RES(d.deln, e->deln, m.urate * PI_SC);
        EXPECT_RES(d.omgd, e->omgd, m.urate * PI_SC);
        EXPECT_RES(d.idot, e->idot, 0x1p-43 * PI_SC);
        EXPECT_RES(d.crs, e->crs, m.ucrs);
        EXPECT_RES(d.crc, e->crc, m.ucrs);
        EXPECT_RES(d.cuc, e->cuc, m.ucuc);
        EXPECT_RES(d.cus, e->cus, m.ucuc);
        EXPECT_RES(d.cic, e->cic, m.ucuc);
        EXPECT_RES(d.cis, e->cis, m.ucuc);
        EXPECT_RES(d.f0, e->f0, m.uf0);
        EXPECT_RES(d.f1, e->f1, m.uf1);
        EXPECT_RES(d.f2, e->f2, m.uf2);
        EXPECT_RES(d.tgd[0], e->tgd[0], m.utgd);
        EXPECT_RES(d.tgd[1], e->tgd[1], m.utgd);
    }
}

TEST(RtcmEncodeRoundTrip, GlonassEphemeris) {
    rtcm_holder a, b;
    int sat = satno(SYS_GLO, 14);
    gephrec* g = &a->nav.geph[13];
    *g = gephrec{};
    g->sat = sat;
    g->iode = 30;
    g->frq = 6;
    g->tof = utc(2021, 3, 1, 4, 44, 30);
    g->toe = utc(2021, 3, 1, 4, 30, 0);  // tb 30 (07:30 Moscow time)
    g->svh = 0xD;
    g->flags = 0x1A5;
    g->sva = 9;
    g->age = 17;
    const double pos[3] = {-12345678.9, 20123456.7, 8765432.1};
    const double vel[3] = {1234.5678, -2345.6789, 3012.3};
    const double acc[3] = {2.8e-9, -1.9e-9, 0.0};
    for (int k = 0; k < 3; k++) g->pos[k] = pos[k], g->vel[k] = vel[k], g->acc[k] = acc[k];
    g->taun = -1.234e-4;
    g->gamn = 1.8e-12;
    g->dtaun = -2.8e-9;
    a->ephsat = sat;
    ASSERT_EQ(roundtrip(a.get(), b.get(), 1020, 0, g->tof), 2);
    const gephrec& d = b->nav.geph[13];
    EXPECT_EQ(d.sat, sat);
    EXPECT_EQ(d.iode, 30);
    EXPECT_EQ(d.frq, 6);
    EXPECT_EQ(d.svh, 0xD);
    EXPECT_EQ(d.flags, 0x1A5);
    EXPECT_EQ(d.sva, 9);
    EXPECT_EQ(d.age, 17);
    EXPECT_EQ(timediff(d.tof, g->tof), 0.0);
    EXPECT_EQ(timediff(d.toe, g->toe), 0.0);
    for (int k = 0; k < 3; k++) {
        EXPECT_RES(d.pos[k], pos[k], 1000.0 * 0x1p-11);
        EXPECT_RES(d.vel[k], vel[k], 1000.0 * 0x1p-20);
        EXPECT_RES(d.acc[k], acc[k], 1000.0 * 0x1p-30);
    }
    EXPECT_RES(d.taun, g->taun, 0x1p-30);
    EXPECT_RES(d.gamn, g->gamn, 0x1p-40);
    EXPECT_RES(d.dtaun, g->dtaun, 0x1p-30);
}

TEST(RtcmEncodeRoundTrip, SsrAllKindsBothForms) {
    struct sysrow {
        int sys, prn, base, pbmsg, igsk;
        std::vector<const char*> codes;  // a few codes of the system's signal modes
    };
    const sysrow systems[] = {
        {SYS_GPS, 17, 1056, 11, 1, {"1C", "2W", "5Q"}},
        {SYS_GLO, 5, 1062, 0, 2, {"1C", "2P"}},
        {SYS_GAL, 11, 1239, 12, 3, {"1C", "5Q", "7Q"}},
        {SYS_QZS, 194, 1245, 13, 4, {"1C", "2L", "5Q"}},
        {SYS_BDS, 21, 1257, 14, 5, {"2I", "7I", "6I"}},
        {SYS_SBS, 129, 1251, 0, 6, {"1C", "5I"}},
    };
    // Record kind index and IGS kind digit of message kinds 1-7.
    const int kidx[8] = {0, 0, 1, 4, 0, 3, 2, 5};
    const int igsn[8] = {0, 1, 2, 5, 3, 7, 4, 6};
    const gnsstime t = gpst2time(2345, 345623.0);
    for (const sysrow& s : systems) {
        for (int kind = 1; kind <= 7; kind++) {
            for (int igs = 0; igs <= 1; igs++) {
                if (kind == 7 && !igs && !s.pbmsg) continue;
                int type = igs ? 4076 : kind == 7 ? s.pbmsg : s.base + kind;
                int subtype = igs ? 20 * s.igsk + igsn[kind] : 0;
                SCOPED_TRACE(testing::Message() << "sys=" << s.sys << " kind=" << kind << " igs=" << igs);
                rtcm_holder a, b;
                a->time = t;
                ssrrec* r = flag_ssr(a.get(), s.sys, s.prn);
                for (int k = 0; k < 6; k++) r->iod[k] = k + 3, r->udi[k] = 30.0;
                r->iode = 200;
                r->iodcrc = 0x123456;
                r->refd = 1;
                r->ura = 23;
                const double deph[3] = {0.5432, -1.2345, 0.8765}, ddeph[3] = {0.001234, -0.002345, 0.0005};
                const double dclk[3] = {-0.4321, 0.000321, 2.2e-6};
                for (int k = 0; k < 3; k++) r->deph[k] = deph[k], r->ddeph[k] = ddeph[k], r->dclk[k] = dclk[k];
                r->hrclk = 0.0567;
                r->yaw_ang = 123.4;
                r->yaw_rate = -0.0123;
                double v = 0.37;
                for (const char* c : s.codes) {
                    int i = obs2code(c) - 1;
                    r->cbias[i] = static_cast<float>(v);
                    r->pbias[i] = -v / 3.0;
                    r->stdpb[i] = static_cast<float>(std::fabs(v) / 100.0);
                    v = -2.0 * v;
                }
                bool header_only = kind == 7 && s.sys == SYS_SBS;  // decoder reads its header only
                int expect = kind == 7 && !header_only ? 20 : 10;
                ASSERT_EQ(roundtrip(a.get(), b.get(), type, subtype, t), expect);
                if (header_only) continue;
                const ssrrec& d = b->ssr[satno(s.sys, s.prn) - 1];
                int k = kidx[kind];
                EXPECT_EQ(timediff(d.t0[k], t), 0.0);
                EXPECT_EQ(d.udi[k], 30.0);
                EXPECT_EQ(d.iod[k], r->iod[k]);
                EXPECT_EQ(d.update, kind == 7 ? 0 : 1);
                if (kind == 1 || kind == 4) {
                    bool crc = !igs && (s.sys == SYS_BDS || s.sys == SYS_SBS);
                    EXPECT_EQ(d.iode, 200);
                    EXPECT_EQ(d.iodcrc, crc ? 0x123456 : 0);
                    EXPECT_EQ(d.refd, 1);
                    EXPECT_RES(d.deph[0], deph[0], 1e-4);
                    EXPECT_RES(d.deph[1], deph[1], 4e-4);
                    EXPECT_RES(d.deph[2], deph[2], 4e-4);
                    EXPECT_RES(d.ddeph[0], ddeph[0], 1e-6);
                    EXPECT_RES(d.ddeph[1], ddeph[1], 4e-6);
                    EXPECT_RES(d.ddeph[2], ddeph[2], 4e-6);
                }
                if (kind == 2 || kind == 4) {
                    if (kind == 4) {
                        EXPECT_EQ(d.iod[1], r->iod[0]);  // one header for both
                    }
                    EXPECT_RES(d.dclk[0], dclk[0], 1e-4);
                    EXPECT_RES(d.dclk[1], dclk[1], 1e-6);
                    EXPECT_RES(d.dclk[2], dclk[2], 2e-8);
                }
                if (kind == 5) {
                    EXPECT_EQ(d.ura, 23);
                }
                if (kind == 6) {
                    EXPECT_RES(d.hrclk, 0.0567, 1e-4);
                }
                for (int i = 0; i < MAXCODE; i++) {
                    if (kind == 3) {
                        EXPECT_RES(d.cbias[i], r->cbias[i], 0.01);
                    }
                    if (kind == 7) {
                        EXPECT_RES(d.pbias[i], r->pbias[i], 1e-4);
                        EXPECT_RES(d.stdpb[i], igs ? 0.0f : r->stdpb[i], 1e-4);
                    }
                }
                if (kind == 7) {
                    EXPECT_RES(d.yaw_ang, 123.4, 180.0 / 256.0);
                    EXPECT_RES(d.yaw_rate, -0.0123, 180.0 / 8192.0);
                }
            }
        }
    }
}

namespace {

// Reference time of a real ephemeris frame: its own week and toe (from the
// message layout), so that the decoder keeps the transmitted week. GLONASS:
// {0, 0}.
gnsstime frame_reftime(const uint8_t* f, int type) {
    auto u = [f](int pos, int len) { return static_cast<int>(getbitu(f, pos, len)); };
    switch (type) {
        case 1019: return gpst2time(adjgpsweek(u(42, 10)), u(312, 16) * 16.0);
        case 1041: return gpst2time(adjgpsweek(u(42, 10)), u(304, 16) * 16.0);
        case 1044: return gpst2time(adjgpsweek(u(470, 10)), u(270, 16) * 16.0);
        case 1045:
        case 1046: return gpst2time(u(42, 12) + 1024, u(318, 14) * 60.0);
        case 1042:
        case 63: return bdt2gpst(bdt2time(u(42, 13), u(323, 17) * 8.0));
        default: return gnsstime{};
    }
}

// Decodes one real ephemeris frame and encodes the stored entry again: the
// bytes are the original ones (GLONASS: up to N_T, after which the encoder
// writes the day number of its own date and no additional data). Returns 1
// when compared.
int reencode_frame(const uint8_t* f, int len, int type) {
    rtcm_holder b;
    gnsstime t = frame_reftime(f, type);
    if (t.time) timeset(t);  // BeiDou weeks are resolved from the host clock
    b->time = t;
    copystr(b->opt, "-EPHALL");
    std::vector<uint8_t> in(f, f + len + 3);
    int ret = rtcmtest::feed3(b.get(), in);
    timereset();
    EXPECT_EQ(ret, 2) << type;
    if (ret != 2) return 0;
    EXPECT_EQ(gen(b.get(), type), 1) << type;
    EXPECT_EQ(b->nbyte, len + 3) << type;
    int nbit = type == 1020 ? 292 : 8 * len;
    if (type == 1020) {
        // Sign-magnitude fields of zero magnitude carry no sign: the encoder
        // writes a rounded zero as +0, some senders as -0.
        const int sm[][2] = {{72, 24}, {96, 27}, {123, 5}, {128, 24}, {152, 27}, {179, 5},
                             {184, 24}, {208, 27}, {235, 5}, {241, 11}, {255, 22}, {277, 5}};
        for (const auto& fl : sm) {
            if (getbitu(&in[0], fl[0] + 1, fl[1] - 1) == 0) setbitu(&in[0], fl[0], 1, 0);
        }
    }
    for (int pos = 0; pos < nbit; pos += 8) {
        int w = std::min(8, nbit - pos);
        EXPECT_EQ(getbitu(b->buff, pos, w), getbitu(&in[0], pos, w)) << "type " << type << " bit " << pos;
    }
    return 1;
}

}  // namespace

TEST(RtcmEncodeRoundTrip, RealEphemerisFramesEncodeToTheSameBytes) {
    const char* singles[] = {"1019", "1020", "1042", "1044", "1046"};
    for (const char* name : singles) {
        std::string path = testutil::shared_data(std::string("raw/rtcm3/single_messages/") + name + ".rtcm");
        REQUIRE_SHARED(path);
        std::vector<uint8_t> d = rtcmtest::read_file(path);
        auto frames = rtcmtest::scan_frames(d);
        ASSERT_EQ(frames.size(), 1u) << name;
        EXPECT_EQ(reencode_frame(&d[frames[0].off], frames[0].len, frames[0].type), 1) << name;
    }

    // A 2016 stream with GPS, GLONASS, QZSS, Galileo and BeiDou ephemerides.
    std::string path = testutil::shared_data("raw/rtcm3/gpsd/rtcm3.2.rtcm3");
    REQUIRE_SHARED(path);
    std::vector<uint8_t> d = rtcmtest::read_file(path);
    std::map<int, int> done;
    for (const auto& s : rtcmtest::scan_frames(d)) {
        switch (s.type) {
            case 1019: case 1020: case 1041: case 1042: case 1044: case 1045: case 1046: case 63:
                done[s.type] += reencode_frame(&d[s.off], s.len, s.type);
                break;
            default: break;
        }
    }
    for (int type : {1019, 1020, 1044, 1045, 1046, 63}) EXPECT_GT(done[type], 0) << type;
}

TEST(RtcmEncodeEph, OutOfRangeInputsAreSafe) {
    rtcm_holder r;
    for (int sat : {-1, MAXSAT + 1, 9999}) {
        r->ephsat = sat;
        EXPECT_EQ(encode_type1019(r.get(), 0), 0);
        EXPECT_EQ(encode_type1020(r.get(), 0), 0);
    }
    // Values no field can hold (NaN, infinities, 1e300) are written without
    // undefined conversions (checked under UBSan) and keep the layout.
    const double bad[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300};
    const struct { int type, sys, prn, set; } msgs[] = {
        {1019, SYS_GPS, 1, 0}, {1041, SYS_IRN, 1, 0}, {1042, SYS_BDS, 1, 0}, {1044, SYS_QZS, 193, 0},
        {1045, SYS_GAL, 1, 1}, {1046, SYS_GAL, 1, 0}};
    for (double v : bad) {
        for (const auto& m : msgs) {
            ephrec* e = put_eph(r.get(), m.sys, m.prn, m.set);
            double* members[] = {&e->a, &e->e, &e->i0, &e->omg0, &e->omg, &e->m0, &e->deln, &e->omgd,
                                 &e->idot, &e->crc, &e->crs, &e->cuc, &e->cus, &e->cic, &e->cis,
                                 &e->toes, &e->f0, &e->f1, &e->f2, &e->tgd[0], &e->tgd[1]};
            for (double* p : members) *p = v;
            e->toc = gnsstime{};
            EXPECT_EQ(gen(r.get(), m.type), 1);
        }
        int sat = satno(SYS_GLO, 2);
        gephrec* g = &r->nav.geph[1];
        g->sat = sat;
        for (int k = 0; k < 3; k++) g->pos[k] = g->vel[k] = g->acc[k] = v;
        g->taun = g->gamn = g->dtaun = v;
        r->ephsat = sat;
        EXPECT_EQ(gen(r.get(), 1020), 1);

        ssrrec* s = flag_ssr(r.get(), SYS_GPS, 3);
        for (int k = 0; k < 3; k++) s->deph[k] = s->ddeph[k] = s->dclk[k] = v;
        s->hrclk = s->yaw_ang = s->yaw_rate = s->udi[0] = v;
        s->cbias[0] = static_cast<float>(v);
        s->pbias[0] = v;
        s->stdpb[0] = static_cast<float>(v);
        for (int type : {1057, 1058, 1059, 1060, 1062, 11}) EXPECT_EQ(gen(r.get(), type), 1) << type;
    }
}

TEST(RtcmEncodeRoundTrip, RealSsrFrames) {
    // Decoded and encoded again: frames of mapped, nonzero biases and known
    // satellites give the original bytes; the others (zero biases, signal
    // modes without a code, BeiDou IDs beyond the table) lose what the
    // decoder dropped, and their re-encoding decodes to the same records.
    const struct { const char* name; bool exact; } files[] = {
        {"1059", true}, {"1060", true}, {"1243", true}, {"1242", false}, {"1260", false}, {"1261", false}};
    for (const auto& fl : files) {
        SCOPED_TRACE(fl.name);
        std::string path = testutil::shared_data(std::string("raw/rtcm3/single_messages/") + fl.name + ".rtcm");
        REQUIRE_SHARED(path);
        std::vector<uint8_t> d = rtcmtest::read_file(path);
        auto frames = rtcmtest::scan_frames(d);
        ASSERT_EQ(frames.size(), 1u);
        std::vector<uint8_t> in(d.begin() + frames[0].off, d.begin() + frames[0].off + frames[0].len + 3);
        rtcm_holder b, c;
        ASSERT_EQ(rtcmtest::feed3(b.get(), in), 10);
        int sync = static_cast<int>(getbitu(&in[0], 60, 1));
        ASSERT_EQ(gen(b.get(), frames[0].type, 0, sync), 1);
        std::vector<uint8_t> out(b->buff, b->buff + b->nbyte);
        if (fl.exact) {
            EXPECT_EQ(out, in);
        }
        c->time = b->time;
        ASSERT_EQ(rtcmtest::feed3(c.get(), out), 10);
        int n = 0;
        for (int i = 0; i < MAXSAT; i++) {
            const ssrrec &x = b->ssr[i], &y = c->ssr[i];
            ASSERT_EQ(x.update, y.update) << i + 1;
            if (!x.update) continue;
            n++;
            for (int k = 0; k < 6; k++) {
                EXPECT_EQ(timediff(x.t0[k], y.t0[k]), 0.0);
                EXPECT_EQ(x.udi[k], y.udi[k]);
                EXPECT_EQ(x.iod[k], y.iod[k]);
            }
            EXPECT_EQ(x.iode, y.iode);
            EXPECT_EQ(x.iodcrc, y.iodcrc);
            EXPECT_EQ(x.refd, y.refd);
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(x.deph[k], y.deph[k]);
                EXPECT_EQ(x.ddeph[k], y.ddeph[k]);
                EXPECT_EQ(x.dclk[k], y.dclk[k]);
            }
            for (int k = 0; k < MAXCODE; k++) EXPECT_EQ(x.cbias[k], y.cbias[k]) << k;
        }
        EXPECT_GT(n, 0);
    }
}

// The frame time field holds hours, minutes and a 30-second bit: a frame
// time from 45 s on is written as the next minute (nearest 30 s), also
// across midnight, where the day number follows.
TEST(RtcmEncodeEph, Glonass1020FrameTimeToTheNearest30s) {
    struct tcase {
        double h, mi, s;       // UTC
        int th, tm, t30, nt;   // hours, minutes, 30-s bit, day (Moscow time)
    };
    const tcase cases[] = {
        {7, 15, 14, 10, 15, 0, 426},
        {7, 15, 44, 10, 15, 1, 426},
        {7, 15, 56, 10, 16, 0, 426},
        {7, 59, 50, 11, 0, 0, 426},
        {20, 59, 50, 0, 0, 0, 427},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.s);
        rtcm_holder r, b;
        int sat = satno(SYS_GLO, 9);
        gephrec* g = &r->nav.geph[8];
        *g = gephrec{};
        g->sat = sat;
        g->tof = utc(2021, 3, 1, c.h, c.mi, c.s);
        g->toe = utc(2021, 3, 1, 7, 30, 0);
        r->ephsat = sat;
        ASSERT_EQ(roundtrip(r.get(), b.get(), 1020, 0, g->tof), 2);
        expect_fields(r.get(), {{51, 5, c.th}, {56, 6, c.tm}, {62, 1, c.t30}, {292, 11, c.nt}});
        EXPECT_RES(timediff(b->nav.geph[8].tof, g->tof), 0.0, 30.0);
    }
}
