// RTCM 3 encoder: station messages, legacy observations and MSM. Frames are
// built with gen_rtcm3 and read back with input_rtcm3 (round trips), and
// fields are checked at the bit positions of the message definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm3_encode.h"
#include "rtcm_testutil.h"
#include "testutil.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"

using rtcmtest::rtcm_holder;

namespace {

constexpr double RANGE_MS = 299792.458;

gnsstime t_ref() {  // Tuesday 2026-12-15 09:00:00 GPS time
    const double ep[] = {2026, 12, 15, 9, 0, 0};
    return epoch2time(ep);
}

// One signal of a record: code, pseudorange (m), phase (cycles), Doppler
// (Hz), C/N0 (dB-Hz), loss-of-lock bits.
struct sigv {
    uint8_t code;
    double P, L;
    double D;
    double cnr;
    uint8_t lli;
};

obsrec mkobs(gnsstime t, int sat, const std::vector<sigv>& sigs) {
    obsrec o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(sat);
    o.rcv = 1;
    for (size_t j = 0; j < sigs.size() && j < NSLOT; j++) {
        o.code[j] = sigs[j].code;
        o.pr[j] = sigs[j].P;
        o.cp[j] = sigs[j].L;
        o.dop[j] = static_cast<float>(sigs[j].D);
        o.snr[j] = static_cast<uint16_t>(sigs[j].cnr / 0.001 + 0.5);
        o.lli[j] = sigs[j].lli;
    }
    return o;
}

// gen_rtcm3 into enc, then the frame through dec's assembler: the status of
// the frame's last byte (no earlier byte may give one).
int roundtrip(rtcmctr* enc, rtcmctr* dec, int type, int sync = 0) {
    if (gen_rtcm3(enc, type, 0, sync) != 1) {
        ADD_FAILURE() << "gen_rtcm3 failed for " << type;
        return -99;
    }
    std::vector<uint8_t> f(enc->buff, enc->buff + enc->nbyte);
    int before = 0;
    int st = rtcmtest::feed3(dec, f, &before);
    EXPECT_EQ(before, 0);
    return st;
}

const obsrec* find_rec(const rtcmctr* r, int sat) {
    for (const obsrec& o : r->obs.data) if (o.sat == sat) return &o;
    return nullptr;
}

int find_slot(const obsrec& o, uint8_t code) {
    for (int j = 0; j < NSLOT; j++) if (o.code[j] == code) return j;
    return -1;
}

// Fractional part of a cycle difference, in [-0.5, 0.5).
double cycfrac(double d) { return d - std::floor(d + 0.5); }

// ---- station messages ------------------------------------------------------

// The 1005 example of the RTCM 3 standard (station 2003), indicators as the
// example gives them: GPS 1, GLONASS 0, oscillator 0.
const uint8_t k1005_example[] = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98,
                                 0x0E, 0xDE, 0xEF, 0x34, 0xB4, 0xBD, 0x62, 0xAC, 0x09,
                                 0x41, 0x98, 0x6F, 0x33, 0x36, 0x0B, 0x98};

TEST(Rtcm3Encode, Station1005MatchesStandardExample) {
    rtcm_holder enc;
    enc->staid = 2003;
    enc->sta.pos[0] = 1114104.5999;
    enc->sta.pos[1] = -4850729.7108;
    enc->sta.pos[2] = 3975521.4643;
    ASSERT_EQ(gen_rtcm3(enc.get(), 1005, 0, 0), 1);
    ASSERT_EQ(enc->nbyte, 25);
    // Our encoder declares GLONASS (bit 55) and a single receiver oscillator
    // (bit 96); every other bit is the example's.
    std::vector<uint8_t> want(k1005_example, k1005_example + sizeof(k1005_example));
    setbitu(want.data(), 55, 1, 1);
    setbitu(want.data(), 96, 1, 1);
    rtcmtest::refresh_crc(want);
    EXPECT_EQ(std::vector<uint8_t>(enc->buff, enc->buff + 25), want);
}

TEST(Rtcm3Encode, Station1005And1006RoundTrip) {
    // Coordinates on the 0.1 mm grid come back exactly, of either sign, also
    // where x / 0.0001 falls just below the grid value in floating point.
    const double pos[][3] = {{1114104.5999, -4850729.7108, 3975521.4643},
                             {0.0003, -0.0003, 0.0007},
                             {-6378137.0001, 6378137.0001, -0.0001}};
    const struct { double hgt; uint32_t raw; double back; } hgts[] = {
        {1.0, 10000, 1.0}, {6.5535, 65535, 6.5535}, {7.0, 0, 0.0}, {-0.1, 0, 0.0}};
    for (const auto& p : pos) {
        for (const auto& h : hgts) {
            rtcm_holder enc, dec;
            enc->staid = 77;
            for (int k = 0; k < 3; k++) enc->sta.pos[k] = p[k];
            enc->sta.hgt = h.hgt;
            ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1006), 5);
            EXPECT_EQ(enc->nbyte, 24 + 3);
            EXPECT_EQ(getbitu(enc->buff, 176, 16), h.raw);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(dec->sta.pos[k], p[k], 1e-6) << k;
            EXPECT_NEAR(dec->sta.hgt, h.back, 1e-9);
            EXPECT_EQ(dec->staid, 77);
            ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1005), 5);
            EXPECT_EQ(enc->nbyte, 22 + 3);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(dec->sta.pos[k], p[k], 1e-6) << k;
        }
    }
}

TEST(Rtcm3Encode, Station1005And1006KeepIndicatorsRead) {
    // Frames built from the message layout with every indicator pattern
    // (GPS, GLONASS, Galileo, reference station at bits 54-57, oscillator
    // and reserved at 96-97, quarter cycle at 136-137) and an ITRF year: the
    // re-encoded message carries them as read.
    const struct { uint32_t ind4, osc2, qc2, itrf; } cases[] = {
        {0x8, 0, 0, 0}, {0xF, 3, 3, 63}, {0x5, 2, 1, 14}, {0x2, 1, 2, 20}};
    for (int type : {1005, 1006}) {
        for (const auto& c : cases) {
            int nbit = type == 1005 ? 176 : 192;
            std::vector<uint8_t> f(static_cast<size_t>(nbit / 8) + 3, 0);
            f[0] = 0xD3;
            setbitu(f.data(), 14, 10, static_cast<uint32_t>(nbit / 8 - 3));
            setbitu(f.data(), 24, 12, static_cast<uint32_t>(type));
            setbitu(f.data(), 36, 12, 55);
            setbitu(f.data(), 48, 6, c.itrf);
            setbitu(f.data(), 54, 4, c.ind4);
            setbits(f.data(), 58, 32, 17408);  // X = 17408 x 64 x 0.0001 m
            setbitu(f.data(), 96, 2, c.osc2);
            setbits(f.data(), 98, 32, -5000);
            setbitu(f.data(), 136, 2, c.qc2);
            setbits(f.data(), 138, 32, 62000);
            if (type == 1006) setbitu(f.data(), 176, 16, 15000);
            rtcmtest::refresh_crc(f);
            rtcm_holder dec;
            ASSERT_EQ(rtcmtest::feed3(dec.get(), f), 5);
            ASSERT_EQ(gen_rtcm3(dec.get(), type, 0, 0), 1);
            ASSERT_EQ(dec->nbyte, static_cast<int>(f.size()));
            EXPECT_EQ(std::vector<uint8_t>(dec->buff, dec->buff + dec->nbyte), f)
                << type << " " << c.ind4;
        }
    }
}

TEST(Rtcm3Encode, LegacySbasIdsNeverWrap) {
    // SBAS PRN 120-143 take the IDs 40-63 of the 6-bit field; PRN 144-158
    // have none and are left out (never written as a wrapped ID, which would
    // read back as another satellite).
    rtcm_holder enc, dec;
    enc->time = dec->time = t_ref();
    for (int prn : {120, 143, 144, 151, 158}) {
        enc->obs.data.push_back(mkobs(enc->time, satno(SYS_SBS, prn),
                                      {{CODE_L1C, 3.7e7 + prn, 0, 0, 40, 0}}));
    }
    enc->obs.data.push_back(mkobs(enc->time, 5, {{CODE_L1C, 2.1e7, 0, 0, 40, 0}}));
    for (int type : {1002, 1004}) {  // (our decoder reads 1001/1003 headers only)
        ASSERT_EQ(roundtrip(enc.get(), dec.get(), type), 1) << type;
        EXPECT_EQ(getbitu(enc->buff, 79, 5), 3u) << type;
        ASSERT_EQ(dec->obs.data.size(), 3u) << type;
        EXPECT_TRUE(find_rec(dec.get(), satno(SYS_SBS, 120))) << type;
        EXPECT_TRUE(find_rec(dec.get(), satno(SYS_SBS, 143))) << type;
        EXPECT_TRUE(find_rec(dec.get(), 5)) << type;
    }
}

TEST(Rtcm3Encode, StationDescriptorsRoundTrip) {
    rtcm_holder enc, dec;
    enc->staid = 12;
    const std::string ant40 = "ANTENNA-TYPE-WITH-A-VERY-LONG-NAME-12345";  // 40 characters
    ASSERT_EQ(ant40.size(), 40u);
    copystr(enc->sta.antdes, ant40.c_str());
    copystr(enc->sta.antsno, "SN-0042");
    copystr(enc->sta.rectype, "RECEIVER X");
    copystr(enc->sta.recver, "5.1.2");
    copystr(enc->sta.recsno, "");
    enc->sta.antsetup = 3;

    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1007), 5);
    EXPECT_EQ(getbitu(enc->buff, 48, 8), 31u);
    EXPECT_EQ(enc->nbyte, (48 + 8 + 31 * 8 + 8) / 8 + 3);
    EXPECT_STREQ(dec->sta.antdes, ant40.substr(0, 31).c_str());
    EXPECT_EQ(dec->sta.antsetup, 3);

    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1008), 5);
    EXPECT_STREQ(dec->sta.antsno, "SN-0042");

    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1033), 5);
    EXPECT_STREQ(dec->sta.antdes, ant40.substr(0, 31).c_str());
    EXPECT_STREQ(dec->sta.antsno, "SN-0042");
    EXPECT_STREQ(dec->sta.rectype, "RECEIVER X");
    EXPECT_STREQ(dec->sta.recver, "5.1.2");
    EXPECT_STREQ(dec->sta.recsno, "");
}

TEST(Rtcm3Encode, GlonassBiases1230) {
    rtcm_holder enc, dec;
    enc->staid = 5;
    enc->sta.glo_cp_align = 1;
    const double bias[4] = {700.0, -0.02, 1.0, -655.34};
    const int32_t raw[4] = {-32768, -1, 50, -32767};
    const double back[4] = {0.0, -0.02, 1.0, -655.34};
    for (int k = 0; k < 4; k++) enc->sta.glo_cp_bias[k] = bias[k];
    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1230), 5);
    EXPECT_EQ(enc->nbyte, 120 / 8 + 3);
    EXPECT_EQ(getbitu(enc->buff, 49, 3), 0u);   // reserved
    EXPECT_EQ(getbitu(enc->buff, 52, 4), 15u);  // all four biases
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(getbits(enc->buff, 56 + 16 * k, 16), raw[k]) << k;
        EXPECT_NEAR(dec->sta.glo_cp_bias[k], back[k], 1e-9) << k;
    }
    EXPECT_EQ(dec->sta.glo_cp_align, 1);
}

// ---- dispatch --------------------------------------------------------------

TEST(Rtcm3Encode, DispatchAndCounters) {
    rtcm_holder enc;
    EXPECT_EQ(encode_rtcm3(enc.get(), 1013, 0, 0), 0);
    EXPECT_EQ(encode_rtcm3(enc.get(), 4073, 1, 0), 0);
    EXPECT_EQ(encode_rtcm3(enc.get(), 1078, 0, 0), 0);  // MSM8 does not exist
    EXPECT_EQ(encode_rtcm3(enc.get(), 2000, 0, 0), 0);
    EXPECT_EQ(encode_msm4(enc.get(), SYS_NONE, 0), 0);
    EXPECT_EQ(enc->nmsg3[13], 0u);
    EXPECT_EQ(enc->nmsg3[303], 0u);
    EXPECT_EQ(enc->nmsg3[0], 0u);
    // An empty observation buffer still gives messages with no satellite.
    const struct { int type, idx; } ok[] = {{1005, 5}, {1004, 4}, {1012, 12}, {1077, 77},
                                            {1137, 137}, {1230, 230}};
    for (const auto& c : ok) {
        EXPECT_EQ(encode_rtcm3(enc.get(), c.type, 0, 0), 1) << c.type;
        EXPECT_EQ(enc->nmsg3[c.idx], 1u) << c.type;
    }
    EXPECT_EQ(getbitu(enc->buff, 24, 12), 1230u);
}

// ---- legacy observations ---------------------------------------------------

// 3 GPS, 2 GLONASS and 1 SBAS (PRN 120) records with L1 and (GPS) L2.
void fill_legacy(rtcmctr* r, gnsstime t) {
    const double lam1 = CLIGHT / FREQ1, lam2 = CLIGHT / FREQ2;
    r->obs.data.clear();
    const int gps[] = {5, 12, 30};
    for (int i = 0; i < 3; i++) {
        double P1 = 2.1e7 + 12345.678 * i, P2 = P1 + 3.21;
        r->obs.data.push_back(mkobs(t, satno(SYS_GPS, gps[i]),
                                    {{CODE_L1C, P1, P1 / lam1 + 123.456 - 600.0 * i, 0, 44.25, 0},
                                     {CODE_L2W, P2, P2 / lam2 - 77.7 + 400.0 * i, 0, 38.0, 0}}));
    }
    r->obs.data.push_back(mkobs(t, satno(SYS_GLO, 3), {{CODE_L1C, 2.0e7, 0, 0, 40, 0}}));
    r->obs.data.push_back(mkobs(t, satno(SYS_GLO, 9), {{CODE_L1C, 2.0e7, 0, 0, 40, 0}}));
    double Ps = 3.7e7 + 0.37;
    r->obs.data.push_back(mkobs(t, satno(SYS_SBS, 120), {{CODE_L1C, Ps, Ps / lam1 - 700.5, 0, 41, 0}}));
}

TEST(Rtcm3Encode, LegacyGpsLayout) {
    rtcm_holder enc;
    enc->staid = 99;
    enc->time = t_ref();
    fill_legacy(enc.get(), enc->time);
    const struct { int type, bits; } kinds[] = {{1001, 58}, {1002, 74}, {1003, 101}, {1004, 125}};
    for (const auto& k : kinds) {
        ASSERT_EQ(encode_rtcm3(enc.get(), k.type, 0, 1), 1);
        EXPECT_EQ(enc->nbit, 88 + 4 * k.bits) << k.type;
        EXPECT_EQ(getbitu(enc->buff, 24, 12), static_cast<uint32_t>(k.type));
        EXPECT_EQ(getbitu(enc->buff, 36, 12), 99u);
        EXPECT_EQ(getbitu(enc->buff, 48, 30), static_cast<uint32_t>(2 * 86400 + 9 * 3600) * 1000u);
        EXPECT_EQ(getbitu(enc->buff, 78, 1), 1u);  // sync
        EXPECT_EQ(getbitu(enc->buff, 79, 5), 4u);  // 3 GPS + 1 SBAS
        EXPECT_EQ(getbitu(enc->buff, 84, 4), 0u);  // smoothing
        const uint32_t ids[] = {5, 12, 30, 40};
        for (int i = 0; i < 4; i++) EXPECT_EQ(getbitu(enc->buff, 88 + k.bits * i, 6), ids[i]);
    }
}

TEST(Rtcm3Encode, LegacyGpsRoundTrip) {
    for (int type : {1002, 1004}) {
        rtcm_holder enc, dec;
        enc->staid = 99;
        enc->time = dec->time = t_ref();
        fill_legacy(enc.get(), enc->time);
        ASSERT_EQ(roundtrip(enc.get(), dec.get(), type), 1) << type;
        ASSERT_EQ(dec->obs.data.size(), 4u);
        const double lam[2] = {CLIGHT / FREQ1, CLIGHT / FREQ2};
        int nl = type == 1004 ? 2 : 1;
        for (const obsrec& in : enc->obs.data) {
            if (satsys(in.sat, nullptr) == SYS_GLO) continue;
            const obsrec* out = find_rec(dec.get(), in.sat);
            ASSERT_TRUE(out) << int(in.sat);
            EXPECT_NEAR(timediff(out->time, in.time), 0.0, 1e-9);
            for (int s = 0; s < nl; s++) {
                if (in.code[s] == 0) {
                    EXPECT_EQ(out->pr[s], 0.0);
                    EXPECT_EQ(out->cp[s], 0.0);
                    continue;
                }
                EXPECT_NEAR(out->pr[s], in.pr[s], 0.01 + 1e-7) << int(in.sat) << " " << s;
                EXPECT_NEAR(out->cp[s], in.cp[s], 0.00025 / lam[s] + 1e-6) << int(in.sat) << " " << s;
                EXPECT_NEAR(out->snr[s] * 0.001, in.snr[s] * 0.001, 0.125 + 1e-9);
                EXPECT_EQ(out->code[s], in.code[s]);
            }
        }
    }
}

TEST(Rtcm3Encode, LegacyGpsRangeFields) {
    // 1002 block at bit 88: ID 6, L1 code 1, pseudorange 24, phase 20, lock 7,
    // ambiguity 8, C/N0 8; 1004 adds L2 code 2 and the L2-L1 difference 14.
    const struct { uint8_t c1; double dp2; uint32_t ind; int32_t diff; } cases[] = {
        {CODE_L1C, 1.5, 0, 75}, {CODE_L1W, -1.5, 1, -75}, {CODE_L1C, 200.0, 0, -8192},
        {CODE_L1C, -163.8, 0, -8190}};
    for (const auto& c : cases) {
        rtcm_holder enc;
        enc->time = t_ref();
        double P1 = 66 * RANGE_MS + 1.0;
        enc->obs.data.push_back(mkobs(enc->time, 7, {{c.c1, P1, 0, 0, 0, 0},
                                                     {CODE_L2P, P1 + c.dp2, 0, 0, 0, 0}}));
        ASSERT_EQ(encode_rtcm3(enc.get(), 1004, 0, 0), 1);
        EXPECT_EQ(getbitu(enc->buff, 94, 1), c.ind);
        EXPECT_EQ(getbitu(enc->buff, 95, 24), 50u);            // 1 m / 0.02 m
        EXPECT_EQ(getbits(enc->buff, 119, 20), -524288);        // no phase
        EXPECT_EQ(getbitu(enc->buff, 146, 8), 66u);             // ambiguity
        EXPECT_EQ(getbitu(enc->buff, 162, 2), 1u);              // 2P
        EXPECT_EQ(getbits(enc->buff, 164, 14), c.diff) << c.dp2;
    }
    // L2 code indicators.
    const struct { uint8_t c2; uint32_t ind; } l2[] = {
        {CODE_L2P, 1}, {CODE_L2Y, 1}, {CODE_L2D, 2}, {CODE_L2W, 3}, {CODE_L2N, 3},
        {CODE_L2C, 0}, {CODE_L2X, 0}};
    for (const auto& c : l2) {
        rtcm_holder enc;
        enc->obs.data.push_back(mkobs(t_ref(), 7, {{CODE_L1C, 2e7, 0, 0, 0, 0},
                                                   {c.c2, 2e7, 0, 0, 0, 0}}));
        ASSERT_EQ(encode_rtcm3(enc.get(), 1004, 0, 0), 1);
        EXPECT_EQ(getbitu(enc->buff, 162, 2), c.ind) << int(c.c2);
    }
}

TEST(Rtcm3Encode, LegacyPhaseRange) {
    // Phase minus reconstructed code in cycles -> the decoded phase differs
    // from the input by this many times 1500 cycles (the field spans about
    // +-1377 L1 cycles; -750 and below stays as it is while it fits).
    const struct { double off; int wraps; } cases[] = {
        {0.3, 0}, {749.5, 0}, {760.0, 1}, {-1076.5, 0}, {-1370.0, 0}, {-1400.25, -1}, {-2000.0, -1}};
    const double lam = CLIGHT / FREQ1;
    for (const auto& c : cases) {
        rtcm_holder enc, dec;
        enc->time = dec->time = t_ref();
        double P = 2.3e7 + 0.01;
        enc->obs.data.push_back(mkobs(enc->time, 9, {{CODE_L1C, P, P / lam + c.off, 0, 40, 0}}));
        ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1002), 1);
        ASSERT_EQ(dec->obs.data.size(), 1u);
        EXPECT_NEAR(enc->obs.data[0].cp[0] - dec->obs.data[0].cp[0], 1500.0 * c.wraps,
                    0.00025 / lam + 0.0002) << c.off;
    }
}

TEST(Rtcm3Encode, LegacyLockTime) {
    // L1 lock indicator of 1004 at bit 139, L2 at 198; the decoder sees a slip
    // where the indicator falls (and at the first observation).
    const struct { double dt; uint8_t lli; uint32_t ind; bool slip; } steps[] = {
        {0, 0, 0, true}, {23, 0, 23, false}, {100, 0, 55, false}, {936, 0, 126, false},
        {1000, 0, 127, false}, {1001, 1, 0, true}, {1011, 0, 10, false}};
    rtcm_holder enc, dec;
    gnsstime t0 = t_ref();
    dec->time = t0;
    const double lam = CLIGHT / FREQ1;
    for (const auto& s : steps) {
        enc->time = timeadd(t0, s.dt);
        enc->obs.data.clear();
        enc->obs.data.push_back(mkobs(enc->time, 3, {{CODE_L1C, 2e7, 2e7 / lam, 0, 45, s.lli},
                                                     {CODE_L2W, 2e7, 2e7 / lam, 0, 45, s.lli}}));
        ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1004), 1);
        EXPECT_EQ(getbitu(enc->buff, 139, 7), s.ind) << s.dt;
        EXPECT_EQ(getbitu(enc->buff, 198, 7), s.ind) << s.dt;
        ASSERT_EQ(dec->obs.data.size(), 1u);
        EXPECT_EQ((dec->obs.data[0].lli[0] & 1) != 0, s.slip) << s.dt;
    }
}

TEST(Rtcm3Encode, LegacyGlonass) {
    rtcm_holder enc, dec;
    enc->staid = 3;
    enc->time = dec->time = t_ref();
    int r3 = satno(SYS_GLO, 3), r7 = satno(SYS_GLO, 7), r10 = satno(SYS_GLO, 10);
    enc->nav.glo_fcn[2] = 3;         // R03: channel -5 from the channel table
    enc->nav.geph[6].sat = r7;       // R07: channel 2 from the ephemeris
    enc->nav.geph[6].frq = 2;
    enc->nav.glo_fcn[6] = 1;         // (the ephemeris wins)
    auto lam = [](int ch, int band) {
        return CLIGHT / (band == 1 ? 1.602e9 + ch * 0.5625e6 : 1.246e9 + ch * 0.4375e6);
    };
    const struct { int sat, ch; } sats[] = {{r3, -5}, {r7, 2}};
    for (const auto& s : sats) {
        double P1 = 1.95e7 + 1000.0 * s.ch, P2 = P1 + 2.2;
        enc->obs.data.push_back(mkobs(enc->time, s.sat,
                                      {{CODE_L1C, P1, P1 / lam(s.ch, 1) + 10.25, 0, 42, 0},
                                       {CODE_L2P, P2, P2 / lam(s.ch, 2) - 5.5, 0, 36, 0}}));
    }
    enc->obs.data.push_back(mkobs(enc->time, r10, {{CODE_L1C, 2e7, 1e8, 0, 40, 0}}));  // no channel
    // R12: its own ephemeris has no valid channel, so the table value is not used
    int r12 = satno(SYS_GLO, 12);
    enc->nav.geph[11].sat = r12;
    enc->nav.geph[11].frq = -8;
    enc->nav.glo_fcn[11] = 5;
    enc->obs.data.push_back(mkobs(enc->time, r12, {{CODE_L1C, 2e7, 1e8, 0, 40, 0}}));
    enc->obs.data.push_back(mkobs(enc->time, 1, {{CODE_L1C, 2e7, 1e8, 0, 40, 0}}));    // GPS

    const struct { int type, bits; } kinds[] = {{1009, 64}, {1010, 79}, {1011, 107}, {1012, 130}};
    for (const auto& k : kinds) {
        ASSERT_EQ(encode_rtcm3(enc.get(), k.type, 0, 0), 1);
        EXPECT_EQ(enc->nbit, 85 + 2 * k.bits) << k.type;
        EXPECT_EQ(getbitu(enc->buff, 48, 27), 12u * 3600 * 1000 - 18000u);  // Moscow, UTC = GPS - 18 s
        EXPECT_EQ(getbitu(enc->buff, 76, 5), 2u);
        EXPECT_EQ(getbitu(enc->buff, 85, 6), 3u);
        EXPECT_EQ(getbitu(enc->buff, 92, 5), 2u);               // channel code -5 + 7
        EXPECT_EQ(getbitu(enc->buff, 85 + k.bits, 6), 7u);
        EXPECT_EQ(getbitu(enc->buff, 92 + k.bits, 5), 9u);      // 2 + 7
    }
    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1012), 1);
    ASSERT_EQ(dec->obs.data.size(), 2u);
    for (const auto& s : sats) {
        const obsrec* in = find_rec(enc.get(), s.sat);
        const obsrec* out = find_rec(dec.get(), s.sat);
        ASSERT_TRUE(out);
        EXPECT_NEAR(timediff(out->time, in->time), 0.0, 1e-9);
        for (int b = 0; b < 2; b++) {
            EXPECT_NEAR(out->pr[b], in->pr[b], 0.01 + 1e-7);
            EXPECT_NEAR(out->cp[b], in->cp[b], 0.00025 / lam(s.ch, b + 1) + 1e-6);
            EXPECT_NEAR(out->snr[b] * 0.001, in->snr[b] * 0.001, 0.125 + 1e-9);
            EXPECT_EQ(out->code[b], in->code[b]);
        }
    }
}

TEST(Rtcm3Encode, LegacyLeavesOutSignalsOfOtherBands) {
    // The legacy messages carry L1/G1 and L2/G2. A second slot holding SBAS
    // L5 or GLONASS G2a, or a first slot holding G1a, is left out (it would
    // decode as an L2 or G1 signal with the range of another signal and a
    // phase built with the wrong wavelength); the L1 and L2 of the others
    // are kept.
    rtcm_holder enc, dec;
    enc->time = dec->time = t_ref();
    enc->nav.glo_fcn[2] = 3;  // R03, R04: channel -5
    enc->nav.glo_fcn[3] = 3;
    const double lg1 = CLIGHT / (1.602e9 - 5 * 0.5625e6), lg2 = CLIGHT / (1.246e9 - 5 * 0.4375e6);
    const double P = 2.1e7;
    int g05 = satno(SYS_GPS, 5), s127 = satno(SYS_SBS, 127);
    int r03 = satno(SYS_GLO, 3), r04 = satno(SYS_GLO, 4);
    enc->obs.data = {
        mkobs(enc->time, g05, {{CODE_L1C, P, P / (CLIGHT / FREQ1), 0, 44, 0},
                               {CODE_L2W, P + 1.5, (P + 1.0) / (CLIGHT / FREQ2), 0, 38, 0}}),
        mkobs(enc->time, s127, {{CODE_L1C, P, P / (CLIGHT / FREQ1), 0, 43, 0},
                                {CODE_L5I, P + 1.5, (P + 1.0) / (CLIGHT / FREQ5), 0, 47, 0}}),
        mkobs(enc->time, r03, {{CODE_L1C, P, P / lg1, 0, 42, 0},
                               {CODE_L6B, P + 1.5, (P + 1.0) / (CLIGHT / 1.248060e9), 0, 45, 0}}),
        mkobs(enc->time, r04, {{CODE_L4B, P, P / (CLIGHT / 1.600995e9), 0, 42, 0},
                               {CODE_L2P, P + 1.5, (P + 1.0) / lg2, 0, 45, 0}}),
    };
    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1004, 1), 0);  // GLONASS follows
    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1012), 1);
    const obsrec* g = find_rec(dec.get(), g05);
    const obsrec* s = find_rec(dec.get(), s127);
    const obsrec* r3 = find_rec(dec.get(), r03);
    ASSERT_TRUE(g && s && r3);
    EXPECT_NEAR(g->pr[1], P + 1.5, 0.011);
    EXPECT_NEAR(g->cp[1] * (CLIGHT / FREQ2), P + 1.0, 0.001);
    EXPECT_NEAR(s->pr[0], P, 0.011);
    EXPECT_NEAR(s->cp[0] * (CLIGHT / FREQ1), P, 0.001);
    EXPECT_EQ(s->pr[1], 0.0);
    EXPECT_EQ(s->cp[1], 0.0);
    EXPECT_EQ(s->snr[1], 0);
    EXPECT_NEAR(r3->pr[0], P, 0.011);
    EXPECT_NEAR(r3->cp[0] * lg1, P, 0.001);
    EXPECT_EQ(r3->pr[1], 0.0);
    EXPECT_EQ(r3->cp[1], 0.0);
    EXPECT_EQ(r3->snr[1], 0);
    // R04 has no G1: nothing of it can be carried (the L2 fields refer to L1)
    const obsrec* r4 = find_rec(dec.get(), r04);
    if (r4) {
        EXPECT_EQ(r4->pr[0], 0.0);
        EXPECT_EQ(r4->cp[0], 0.0);
        EXPECT_EQ(r4->pr[1], 0.0);
        EXPECT_EQ(r4->cp[1], 0.0);
    }
}

// ---- MSM -------------------------------------------------------------------

TEST(Rtcm3Encode, SignalIds) {
    const struct { int sys; uint8_t code; int id; } cases[] = {
        {SYS_GPS, CODE_L1C, 2}, {SYS_GPS, CODE_L1Y, 3}, {SYS_GPS, CODE_L1N, 3},
        {SYS_GPS, CODE_L2W, 10}, {SYS_GPS, CODE_L2D, 9}, {SYS_GPS, CODE_L2N, 9},
        {SYS_GPS, CODE_L1X, 32}, {SYS_GLO, CODE_L3Q, 15}, {SYS_GLO, CODE_L1Y, 0},
        {SYS_GAL, CODE_L7Q, 15}, {SYS_QZS, CODE_L5Z, 27}, {SYS_SBS, CODE_L5I, 22},
        {SYS_SBS, CODE_L1P, 0}, {SYS_BDS, CODE_L2I, 2}, {SYS_BDS, CODE_L1P, 31},
        {SYS_IRN, CODE_L9A, 8}, {SYS_GPS, CODE_NONE, 0}, {SYS_NONE, CODE_L1C, 0}};
    for (const auto& c : cases) EXPECT_EQ(to_sigid(c.sys, c.code), c.id) << c.sys << " " << int(c.code);
}

TEST(Rtcm3Encode, MsmLockIndicators) {
    const struct { double t; int ind; } lock4[] = {
        {0.0, 0}, {0.031, 0}, {0.032, 1}, {0.0639, 1}, {0.064, 2}, {100.0, 12},
        {262.143, 13}, {262.144, 14}, {524.287, 14}, {524.288, 15}, {1e9, 15}, {-5.0, 0}};
    for (const auto& c : lock4) EXPECT_EQ(to_msm_lock(c.t), c.ind) << c.t;
    const struct { double t; int ind; } lockx[] = {
        {-1.0, 0}, {0.0, 0}, {0.063, 63}, {0.064, 64}, {0.127, 95}, {0.128, 96},
        {100.0, 400}, {67108.863, 703}, {67108.864, 704}, {1e9, 704}};
    for (const auto& c : lockx) EXPECT_EQ(to_msm_lock_ex(c.t), c.ind) << c.t;
}

struct msmsys {
    int sys;
    std::vector<int> prns;
    std::vector<uint8_t> codes;
};

const msmsys kSystems[] = {
    {SYS_GPS, {1, 7, 32}, {CODE_L1C, CODE_L2W, CODE_L5Q}},
    {SYS_GLO, {1, 14, 24}, {CODE_L1C, CODE_L2C, CODE_L3Q}},
    {SYS_GAL, {2, 11, 36}, {CODE_L1C, CODE_L5Q, CODE_L7Q, CODE_L6C}},
    {SYS_QZS, {193, 199}, {CODE_L1C, CODE_L2L, CODE_L5Q}},
    {SYS_SBS, {120, 158}, {CODE_L1C, CODE_L5I}},
    {SYS_BDS, {1, 46}, {CODE_L2I, CODE_L7I, CODE_L6I}},
    {SYS_IRN, {1, 14}, {CODE_L5A, CODE_L9A}},
};

int msm_base_of(int sys) {
    switch (sys) {
        case SYS_GPS: return 1070;
        case SYS_GLO: return 1080;
        case SYS_GAL: return 1090;
        case SYS_SBS: return 1100;
        case SYS_QZS: return 1110;
        case SYS_BDS: return 1120;
        default: return 1130;
    }
}

int glo_ch(int slot) { return (slot % 14) - 7; }  // channels -6..6 and -7

double freq_of(int sys, int sat, uint8_t code) {
    int prn = 0;
    satsys(sat, &prn);
    return code2freq(sys, code, sys == SYS_GLO ? glo_ch(prn) : 0);
}

// Records of one system at time t: range, phase with a large arbitrary
// offset, Doppler of a common range rate.
void fill_msm(rtcmctr* r, const msmsys& s, gnsstime t, double dt) {
    r->obs.data.clear();
    for (size_t i = 0; i < s.prns.size(); i++) {
        int sat = satno(s.sys, s.prns[i]);
        std::vector<sigv> sigs;
        double rate = -600.0 + 250.3 * static_cast<double>(i);
        for (size_t j = 0; j < s.codes.size(); j++) {
            double f = freq_of(s.sys, sat, s.codes[j]), lam = CLIGHT / f;
            double P = 2.2e7 + 1234567.891 * static_cast<double>(i) + 1.37 * static_cast<double>(j) + rate * dt;
            double L = (P - 2.0 * 1.37 * static_cast<double>(j)) / lam + 98765.4321 * static_cast<double>(i + j + 1);
            double D = -(rate + 0.0123 * static_cast<double>(j)) / lam;
            sigs.push_back({s.codes[j], P, L, D, 35.0 + 3.3 * static_cast<double>(j) + static_cast<double>(i), 0});
        }
        r->obs.data.push_back(mkobs(t, sat, sigs));
    }
}

TEST(Rtcm3Encode, MsmLayoutAllTypes) {
    // Bits after the cell mask per satellite and per cell, MSM1 to MSM7.
    const int satbits[] = {10, 10, 10, 18, 36, 18, 36};
    const int cellbits[] = {15, 27, 42, 48, 63, 65, 80};
    for (const msmsys& s : kSystems) {
        rtcm_holder enc;
        enc->staid = 1234;
        enc->seqno = 5;
        enc->time = t_ref();
        for (int p = 1; p <= 24; p++) enc->nav.glo_fcn[p - 1] = glo_ch(p) + 8;
        fill_msm(enc.get(), s, enc->time, 0.0);
        int nsat = static_cast<int>(s.prns.size()), nsig = static_cast<int>(s.codes.size());
        for (int msm = 1; msm <= 7; msm++) {
            int type = msm_base_of(s.sys) + msm;
            ASSERT_EQ(encode_rtcm3(enc.get(), type, 0, 1), 1) << type;
            EXPECT_EQ(enc->nbit, 193 + nsat * nsig + nsat * satbits[msm - 1] +
                                     nsat * nsig * cellbits[msm - 1]) << type;
            EXPECT_EQ(getbitu(enc->buff, 24, 12), static_cast<uint32_t>(type));
            EXPECT_EQ(getbitu(enc->buff, 36, 12), 1234u);
            EXPECT_EQ(getbitu(enc->buff, 78, 1), 1u);
            EXPECT_EQ(getbitu(enc->buff, 79, 3), 5u);
            EXPECT_EQ(getbitu(enc->buff, 82, 15), 0u);
            int nsatm = 0, nsigm = 0;
            for (int k = 0; k < 64; k++) nsatm += static_cast<int>(getbitu(enc->buff, 97 + k, 1));
            for (int k = 0; k < 32; k++) nsigm += static_cast<int>(getbitu(enc->buff, 161 + k, 1));
            EXPECT_EQ(nsatm, nsat);
            EXPECT_EQ(nsigm, nsig);
            for (int k = 0; k < nsat * nsig; k++) EXPECT_EQ(getbitu(enc->buff, 193 + k, 1), 1u);
        }
    }
}

TEST(Rtcm3Encode, MsmRoundTripAllSystems) {
    for (const msmsys& s : kSystems) {
        for (int msm = 4; msm <= 7; msm++) {
            rtcm_holder enc, dec;
            enc->staid = 21;
            enc->time = dec->time = t_ref();
            for (int p = 1; p <= 24; p++) {
                enc->nav.glo_fcn[p - 1] = glo_ch(p) + 8;
                if (msm == 4 || msm == 6) dec->nav.glo_fcn[p - 1] = glo_ch(p) + 8;
            }
            int type = msm_base_of(s.sys) + msm;
            bool ext = msm >= 6, rates = msm == 5 || msm == 7;
            double tolP = (ext ? std::ldexp(RANGE_MS, -30) : std::ldexp(RANGE_MS, -25)) + 1e-6;
            double tolL = (ext ? std::ldexp(RANGE_MS, -32) : std::ldexp(RANGE_MS, -30)) + 1e-6;
            double tolC = ext ? 1.0 / 32 : 0.5;
            // Two epochs 1 s apart: the phase offset of the first carries over.
            std::vector<double> first;
            for (int e = 0; e < 2; e++) {
                enc->time = timeadd(t_ref(), e);
                fill_msm(enc.get(), s, enc->time, e);
                ASSERT_EQ(roundtrip(enc.get(), dec.get(), type), 1) << type;
                ASSERT_EQ(dec->obs.data.size(), s.prns.size()) << type;
                int n = 0;
                for (const obsrec& in : enc->obs.data) {
                    const obsrec* out = find_rec(dec.get(), in.sat);
                    ASSERT_TRUE(out) << type;
                    EXPECT_NEAR(timediff(out->time, in.time), 0.0, 1e-6) << type;
                    for (size_t j = 0; j < s.codes.size(); j++, n++) {
                        int k = find_slot(*out, in.code[j]);
                        ASSERT_GE(k, 0) << type << " code " << int(in.code[j]);
                        double lam = CLIGHT / freq_of(s.sys, in.sat, in.code[j]);
                        EXPECT_NEAR(out->pr[k], in.pr[j], tolP) << type;
                        // Phase: equal up to whole cycles, the same whole
                        // cycles in both epochs.
                        double d = out->cp[k] - in.cp[j];
                        EXPECT_NEAR(cycfrac(d), 0.0, tolL / lam) << type;
                        if (e == 0) first.push_back(std::floor(d + 0.5));
                        else EXPECT_EQ(std::floor(d + 0.5), first[static_cast<size_t>(n)]) << type;
                        if (rates) EXPECT_NEAR(out->dop[k], in.dop[j], 0.00005 / lam + 1e-3) << type;
                        else EXPECT_EQ(out->dop[k], 0.0f);
                        EXPECT_NEAR(out->snr[k] * 0.001, in.snr[j] * 0.001, tolC + 1e-6) << type;
                        EXPECT_EQ(out->lli[k] & 1, e == 0 ? 1 : 0) << type;
                    }
                }
            }
        }
    }
}

TEST(Rtcm3Encode, MsmSyncAndMultipleMessages) {
    // GPS with sync 1 then Galileo with sync 0: one epoch with both.
    rtcm_holder enc, dec;
    enc->time = dec->time = t_ref();
    fill_msm(enc.get(), kSystems[0], enc->time, 0);
    EXPECT_EQ(roundtrip(enc.get(), dec.get(), 1077, 1), 0);
    fill_msm(enc.get(), kSystems[2], enc->time, 0);
    EXPECT_EQ(roundtrip(enc.get(), dec.get(), 1097, 0), 1);
    EXPECT_EQ(dec->obs.data.size(), kSystems[0].prns.size() + kSystems[2].prns.size());
}

TEST(Rtcm3Encode, MsmFieldValues) {
    // One satellite, one signal: cell mask bit 193, satellite fields from 194.
    rtcm_holder enc;
    enc->time = t_ref();
    // GPS 1C and 2W: signal IDs 2 and 10.
    enc->obs.data.push_back(mkobs(enc->time, 1, {{CODE_L1C, 2e7, 0, 0, 40, 0},
                                                 {CODE_L2W, 2e7, 0, 0, 40, 0}}));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1074, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 161, 32), (1u << 30) | (1u << 22));
    EXPECT_EQ(getbitu(enc->buff, 97, 32), 1u << 31);
    EXPECT_EQ(getbitu(enc->buff, 193, 2), 3u);

    // A pseudorange of 70.5 ms: whole ms 70, modulo 512/1024.
    enc->obs.data.assign(1, mkobs(enc->time, 1, {{CODE_L1C, 70.5 * RANGE_MS, 0, 0, 40, 0}}));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1074, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 194, 8), 70u);
    EXPECT_EQ(getbitu(enc->buff, 202, 10), 512u);
    EXPECT_EQ(getbits(enc->buff, 227, 22), -2097152);   // no phase

    // Rough range overflow (above 255 ms) and none.
    enc->obs.data.assign(1, mkobs(enc->time, 1, {{CODE_L1C, 256.0 * RANGE_MS, 0, 0, 40, 0}}));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1074, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 194, 8), 255u);
    EXPECT_EQ(getbitu(enc->buff, 202, 10), 0u);
    enc->obs.data.assign(1, mkobs(enc->time, 1, {{CODE_L1C, 0, 0, 0, 40, 0}}));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1074, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 194, 8), 255u);

    // GLONASS without a known channel: extended information 15, phase and
    // rate invalid. MSM5: int 194, info 202, mod 206, rate 216, then cells
    // psrng 230, phrng 245, lock 267, half 271, cnr 272, rate 278.
    enc->obs.data.assign(1, mkobs(enc->time, satno(SYS_GLO, 5), {{CODE_L1C, 2e7, 1e8, -1000, 40, 0}}));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1085, 0, 0), 1);
    EXPECT_EQ(enc->nbit, 194 + 36 + 63);
    EXPECT_EQ(getbitu(enc->buff, 202, 4), 15u);
    EXPECT_EQ(getbits(enc->buff, 216, 14), 0);
    EXPECT_EQ(getbits(enc->buff, 245, 22), -2097152);
    EXPECT_EQ(getbitu(enc->buff, 272, 6), 40u);
    EXPECT_EQ(getbits(enc->buff, 278, 15), -16384);
    enc->nav.glo_fcn[4] = 8 + 3;  // channel 3
    ASSERT_EQ(encode_rtcm3(enc.get(), 1085, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 202, 4), 10u);
    double lam = CLIGHT / (1.602e9 + 3 * 0.5625e6);
    EXPECT_EQ(getbits(enc->buff, 216, 14), static_cast<int32_t>(std::floor(1000 * lam + 0.5)));
    EXPECT_NE(getbits(enc->buff, 245, 22), -2097152);

    // C/N0 saturates at the top of its field.
    enc->obs.data.assign(1, mkobs(enc->time, 1, {{CODE_L1C, 2e7, 0, 0, 65.5, 0}}));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1074, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 254, 6), 63u);
    ASSERT_EQ(encode_rtcm3(enc.get(), 1076, 0, 0), 1);  // cnr at 194+18+20+24+10+1
    EXPECT_EQ(getbitu(enc->buff, 267, 10), 1023u);
}

TEST(Rtcm3Encode, MsmEpochFields) {
    rtcm_holder enc;
    // Tuesday 12:00:00.000 Moscow time = 09:00:00 UTC = 09:00:18 GPS.
    const double ep[] = {2026, 12, 15, 9, 0, 18};
    enc->time = epoch2time(ep);
    enc->obs.data.push_back(mkobs(enc->time, satno(SYS_GLO, 1), {{CODE_L1C, 2e7, 0, 0, 40, 0}}));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1084, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 48, 30), (2u << 27) + 12u * 3600 * 1000);
    double tow = time2gpst(enc->time, nullptr);
    ASSERT_EQ(encode_rtcm3(enc.get(), 1124, 0, 0), 1);  // BeiDou time: GPS - 14 s
    EXPECT_EQ(getbitu(enc->buff, 48, 30), static_cast<uint32_t>((tow - 14) * 1000));
    ASSERT_EQ(encode_rtcm3(enc.get(), 1094, 0, 0), 1);
    EXPECT_EQ(getbitu(enc->buff, 48, 30), static_cast<uint32_t>(tow * 1000));
}

TEST(Rtcm3Encode, MsmPhaseOffsetAndLockTime) {
    // MSM4 with one cell: fine phase at 227, lock at 249. MSM7: lock at 274.
    rtcm_holder enc, dec;
    gnsstime t0 = t_ref();
    dec->time = t0;
    const double lam = CLIGHT / FREQ1, P = 2.1e7;
    const struct { double dt; double jump; uint8_t lli; int lock4, lockx; bool slip; } steps[] = {
        {0, 0, 0, 0, 0, true}, {100, 0, 0, 12, 400, false}, {101, 1200.0, 0, 0, 0, true},
        {201, 1200.0, 0, 12, 400, false}, {202, 1200.0, 1, 0, 0, true}};
    double Lprev = 0, Lout = 0;
    for (const auto& s : steps) {
        enc->time = timeadd(t0, s.dt);
        double L = P / lam + 5e4 + s.jump / lam + 0.123;
        enc->obs.data.assign(1, mkobs(enc->time, 1, {{CODE_L1C, P, L, 0, 40, s.lli}}));
        // The MSM4 and MSM7 of one epoch share the state: encode MSM7 first
        // (it restarts the lock), then MSM4 of the same epoch.
        ASSERT_EQ(encode_rtcm3(enc.get(), 1077, 0, 0), 1);
        EXPECT_EQ(getbitu(enc->buff, 274, 10), static_cast<uint32_t>(s.lockx)) << s.dt;
        enc->obs.data[0].lli[0] = 0;
        ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1074), 1);
        EXPECT_EQ(getbitu(enc->buff, 249, 4), static_cast<uint32_t>(s.lock4)) << s.dt;
        ASSERT_EQ(dec->obs.data.size(), 1u);
        const obsrec& o = dec->obs.data[0];
        EXPECT_EQ((o.lli[0] & 1) != 0, s.slip) << s.dt;
        // Without a slip the decoded phase moves exactly as the input did.
        if (!s.slip) {
            EXPECT_NEAR((o.cp[0] - Lout) - (L - Lprev), 0.0, 0.004) << s.dt;
        }
        Lprev = L;
        Lout = o.cp[0];
    }
}

TEST(Rtcm3Encode, MsmZeroFineValuesAndSpreadRanges) {
    // A pseudorange and a phase range on the rough-range grid (70.5 ms) have
    // fine values of exactly 0: valid values, not missing ones. A satellite
    // whose two pseudoranges lie 350 m apart around a grid point (+250 m and
    // -100 m) keeps both within the fine field.
    const double lam = CLIGHT / FREQ1, X = 70.5 * RANGE_MS, Y = 75.0 * RANGE_MS;
    for (int type : {1074, 1077}) {
        rtcm_holder enc, dec;
        enc->time = dec->time = t_ref();
        enc->obs.data.push_back(mkobs(enc->time, 3, {{CODE_L1C, X, X / lam, 0, 40, 0}}));
        enc->obs.data.push_back(mkobs(enc->time, 9, {{CODE_L1C, Y + 250.0, 0, 0, 40, 0},
                                                     {CODE_L2W, Y - 100.0, 0, 0, 40, 0}}));
        ASSERT_EQ(roundtrip(enc.get(), dec.get(), type), 1) << type;
        const obsrec* a = find_rec(dec.get(), 3);
        const obsrec* b = find_rec(dec.get(), 9);
        ASSERT_TRUE(a && b) << type;
        EXPECT_NEAR(a->pr[0], X, 1e-6) << type;
        EXPECT_NEAR(a->cp[0], X / lam, 1e-6) << type;
        int k1 = find_slot(*b, CODE_L1C), k2 = find_slot(*b, CODE_L2W);
        ASSERT_GE(k1, 0);
        ASSERT_GE(k2, 0);
        EXPECT_NEAR(b->pr[k1], Y + 250.0, 0.01) << type;
        EXPECT_NEAR(b->pr[k2], Y - 100.0, 0.01) << type;
    }
}

TEST(Rtcm3Encode, MsmPhaseContinuousAcrossMissingPhase) {
    // A locked phase far from the range (offset re-centred at the start),
    // missing for one epoch while the range moves over rough-range steps:
    // the decoded phase moves exactly as the input did, without a slip.
    rtcm_holder enc, dec;
    gnsstime t0 = t_ref();
    dec->time = t0;
    const double lam = CLIGHT / FREQ1, P = 2.1e7 + 100.0;
    const struct { double dt, dr; bool phase; } steps[] = {
        {0, 0, true}, {1, 200, true}, {2, 400, false}, {3, 600, true}, {4, 900, true}};
    double L0 = 0, out0 = 0;
    for (const auto& s : steps) {
        enc->time = timeadd(t0, s.dt);
        double L = (P + s.dr) / lam + 5e4 + 0.123;
        enc->obs.data.assign(1, mkobs(enc->time, 1, {{CODE_L1C, P + s.dr, s.phase ? L : 0.0, 0, 40, 0}}));
        ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1077), 1);
        const obsrec& o = dec->obs.data.at(0);
        EXPECT_EQ(o.lli[0] & 1, s.dt == 0 ? 1 : 0) << s.dt;
        if (!s.phase) continue;
        if (s.dt == 0) {
            L0 = L, out0 = o.cp[0];
        } else {
            EXPECT_NEAR((o.cp[0] - out0) - (L - L0), 0.0, 0.002) << s.dt;
        }
    }
}

TEST(Rtcm3Encode, MsmCellLimit) {
    // 16 satellites x 4 signals fill the 64 cells; all carry data.
    rtcm_holder enc, dec;
    enc->time = dec->time = t_ref();
    msmsys s{SYS_GPS, {}, {CODE_L1C, CODE_L2W, CODE_L2L, CODE_L5Q}};
    for (int p = 1; p <= 16; p++) s.prns.push_back(p);
    fill_msm(enc.get(), s, enc->time, 0);
    ASSERT_EQ(roundtrip(enc.get(), dec.get(), 1077), 1);
    ASSERT_EQ(dec->obs.data.size(), 16u);
    for (const obsrec& in : enc->obs.data) {
        const obsrec* out = find_rec(dec.get(), in.sat);
        ASSERT_TRUE(out);
        for (int j = 0; j < 4; j++) {
            int k = find_slot(*out, in.code[j]);
            ASSERT_GE(k, 0);
            EXPECT_NEAR(out->pr[k], in.pr[j], 0.001);
        }
    }
}

TEST(Rtcm3Encode, MsmAbove64CellsRefusedAndSplitBySatellites) {
    // 20 satellites x 4 signals (80 cells): no message can hold the epoch, so
    // none is written and nothing is counted.
    rtcm_holder enc, dec;
    enc->time = dec->time = t_ref();
    msmsys s{SYS_GPS, {}, {CODE_L1C, CODE_L2W, CODE_L2L, CODE_L5Q}};
    for (int p = 1; p <= 20; p++) s.prns.push_back(p);
    fill_msm(enc.get(), s, enc->time, 0);
    const std::vector<obsrec> epoch = enc->obs.data;
    for (int type : {1074, 1075, 1076, 1077}) {
        EXPECT_EQ(encode_rtcm3(enc.get(), type, 0, 0), 0) << type;
        EXPECT_EQ(gen_rtcm3(enc.get(), type, 0, 1), 0) << type;
        EXPECT_EQ(enc->nmsg3[type - 1000], 0u) << type;
    }
    // Split by satellites (16 and 4) with the multiple-message bit on the
    // first part: each frame decodes, the last completes the epoch, and the
    // epoch read back is the input.
    for (int type : {1074, 1077}) {
        rtcm_holder d;
        d->time = t_ref();
        enc->obs.data.assign(epoch.begin(), epoch.begin() + 16);
        EXPECT_EQ(roundtrip(enc.get(), d.get(), type, 1), 0) << type;
        enc->obs.data.assign(epoch.begin() + 16, epoch.end());
        EXPECT_EQ(roundtrip(enc.get(), d.get(), type, 0), 1) << type;
        ASSERT_EQ(d->obs.data.size(), epoch.size()) << type;
        double tol = type == 1077 ? 0.001 : 0.02;
        for (const obsrec& in : epoch) {
            const obsrec* out = find_rec(d.get(), in.sat);
            ASSERT_TRUE(out) << type;
            for (int j = 0; j < 4; j++) {
                int k = find_slot(*out, in.code[j]);
                ASSERT_GE(k, 0) << type;
                EXPECT_NEAR(out->pr[k], in.pr[j], tol) << type;
            }
        }
    }
}

// ---- robustness ------------------------------------------------------------

TEST(Rtcm3Encode, RandomBuffersStayInBounds) {
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto value = [&](double scale) {
        double r = u(rng);
        if (r < 0.1) return 0.0;
        if (r < 0.15) return std::nan("");
        if (r < 0.2) return -1e300;
        if (r < 0.25) return 1e300;
        return (u(rng) - 0.3) * scale;
    };
    std::vector<int> types;
    for (int t = 1001; t <= 1012; t++) types.push_back(t);
    for (int t = 1033; t <= 1033; t++) types.push_back(t);
    types.push_back(1230);
    for (int b = 1070; b <= 1130; b += 10) for (int m = 1; m <= 7; m++) types.push_back(b + m);
    for (int iter = 0; iter < 30; iter++) {
        rtcm_holder enc, dec;
        enc->time = timeadd(t_ref(), u(rng) * 1e6);
        dec->time = enc->time;
        enc->staid = static_cast<int>(rng() % 5000);
        enc->seqno = static_cast<int>(rng() % 20);
        for (int k = 0; k < 4; k++) enc->sta.glo_cp_bias[k] = value(2000.0);
        for (int k = 0; k < 27; k++) {
            enc->nav.glo_fcn[k] = static_cast<int>(rng() % 40) - 5;
            enc->nav.geph[static_cast<size_t>(k)].sat = (rng() % 2) ? satno(SYS_GLO, k + 1) : 0;
            enc->nav.geph[static_cast<size_t>(k)].frq = static_cast<int>(rng() % 60) - 30;
        }
        int n = static_cast<int>(rng() % (MAXOBS + 1));
        for (int i = 0; i < n; i++) {
            obsrec o{};
            o.time = timeadd(enc->time, (u(rng) < 0.2) ? (u(rng) - 0.5) * 1e5 : 0.0);
            o.sat = static_cast<uint8_t>(rng() % 256);
            for (int j = 0; j < NSLOT; j++) {
                o.code[j] = static_cast<uint8_t>(rng() % 80);
                o.pr[j] = value(1e8);
                o.cp[j] = value(1e9);
                o.dop[j] = static_cast<float>(value(1e4));
                o.snr[j] = static_cast<uint16_t>(rng() % 65536);
                o.lli[j] = static_cast<uint8_t>(rng() % 256);
            }
            enc->obs.data.push_back(o);
        }
        for (int type : types) {
            int ret = gen_rtcm3(enc.get(), type, 0, static_cast<int>(rng() % 2));
            if (ret != 1) continue;
            ASSERT_LE(enc->nbyte, RTCM_MAXBUFF);
            std::vector<uint8_t> f(enc->buff, enc->buff + enc->nbyte);
            rtcmtest::feed3(dec.get(), f);
        }
    }
}

}  // namespace

// ---- recorded stream, decode - encode - decode -------------------------------

TEST(Rtcm3Encode, MsmRecordedStreamSurvivesReencoding) {
    // Every epoch of a recorded MSM7 stream (GPS, GLONASS, Galileo, BeiDou)
    // decoded, written again as MSM7 per system (the multiple-message bit on
    // all but the last) and decoded once more: each pseudorange, phase,
    // Doppler and C/N0 comes back to its field's resolution, with no whole
    // cycle added to a phase and no value lost.
    std::string path = testutil::shared_data("raw/rtcm3/gpsd/rtcm3.2.rtcm3");
    REQUIRE_SHARED(path);
    const double ep[] = {2016, 4, 6, 12, 0, 0};
    rtcm_holder a, enc, b;
    a->time = b->time = epoch2time(ep);
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_TRUE(fp);
    const double tolP = std::ldexp(RANGE_MS, -30) + 1e-6;  // half of 2^-29 ms
    const double tolL = std::ldexp(RANGE_MS, -32) + 1e-6;  // half of 2^-31 ms (m)
    int nepoch = 0, ncell = 0, st;
    while ((st = input_rtcm3f(a.get(), fp)) >= -1) {
        if (st != 1) continue;
        const std::vector<obsrec> in = a->obs.data;
        enc->nav.geph = a->nav.geph;
        std::copy(std::begin(a->nav.glo_fcn), std::end(a->nav.glo_fcn), std::begin(enc->nav.glo_fcn));
        enc->time = in.at(0).time;
        std::vector<int> systems;
        for (const obsrec& o : in) {
            int sys = satsys(o.sat, nullptr);
            if (std::find(systems.begin(), systems.end(), sys) == systems.end()) systems.push_back(sys);
        }
        int last = -99;
        for (size_t i = 0; i < systems.size(); i++) {
            enc->obs.data.clear();
            for (const obsrec& o : in) if (satsys(o.sat, nullptr) == systems[i]) enc->obs.data.push_back(o);
            int type = msm_base_of(systems[i]) + 7;
            last = roundtrip(enc.get(), b.get(), type, i + 1 < systems.size() ? 1 : 0);
        }
        ASSERT_EQ(last, 1);
        ASSERT_EQ(b->obs.data.size(), in.size());
        nepoch++;
        for (const obsrec& x : in) {
            const obsrec* y = find_rec(b.get(), x.sat);
            ASSERT_TRUE(y) << x.sat;
            int prn = 0, sys = satsys(x.sat, &prn);
            int ch = 0;
            if (sys == SYS_GLO) ch = a->nav.geph[prn - 1].sat == x.sat ? a->nav.geph[prn - 1].frq : a->nav.glo_fcn[prn - 1] - 8;
            for (int j = 0; j < NSLOT; j++) {
                if (!x.code[j]) continue;
                ncell++;
                int k = find_slot(*y, x.code[j]);
                ASSERT_GE(k, 0);
                double f = code2freq(sys, x.code[j], ch);
                EXPECT_NEAR(y->pr[k], x.pr[j], tolP) << x.sat << " " << j << " epoch " << nepoch;
                if (x.cp[j] != 0.0 && f > 0.0) {
                    EXPECT_NEAR((y->cp[k] - x.cp[j]) * CLIGHT / f, 0.0, tolL)
                        << x.sat << " " << j << " epoch " << nepoch;
                } else {
                    EXPECT_EQ(y->cp[k], x.cp[j]);
                }
                if (f > 0.0) {
                    EXPECT_NEAR(y->dop[k], x.dop[j], 0.00006 * f / CLIGHT + 1e-4);
                }
                EXPECT_NEAR(y->snr[k] * 0.001, x.snr[j] * 0.001, 1.0 / 32 + 1e-3);
                EXPECT_EQ(y->lli[k] & 2, x.lli[j] & 2);
            }
        }
    }
    fclose(fp);
    EXPECT_GT(nepoch, 5);
    EXPECT_GT(ncell, 500);
}
