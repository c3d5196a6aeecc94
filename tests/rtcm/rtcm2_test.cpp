// RTCM 2 decoding: header rules (z-count, sequence, station), the message
// handlers on frames built from the message definitions, the real streams
// of the shared data against their reference dump, and random frames.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm2.h"
#include "testutil.h"
#include "tmpdir_fixture.h"
#include "core/trace.h"

namespace {

struct RtcmDel {
    void operator()(rtcmctr* r) const {
        free_rtcm(r);
        delete r;
    }
};
using RtcmPtr = std::unique_ptr<rtcmctr, RtcmDel>;

RtcmPtr make_rtcm() {
    RtcmPtr r(new rtcmctr{});
    EXPECT_EQ(init_rtcm(r.get()), 1);
    return r;
}

// Clears the frame and writes the two header words for nw data words;
// zc is the modified z-count in units of 0.6 s.
void header(rtcmctr* r, int type, int staid, int zc, int seq, int nw, int health = 0) {
    std::memset(r->buff, 0, sizeof(r->buff));
    uint8_t* b = r->buff;
    setbitu(b, 0, 8, 0x66);
    setbitu(b, 8, 6, type);
    setbitu(b, 14, 10, staid);
    setbitu(b, 24, 13, zc);
    setbitu(b, 37, 3, seq);
    setbitu(b, 40, 5, nw);
    setbitu(b, 45, 3, health);
    r->len = 3 * (nw + 2);
}

double tow_of(gnsstime t, int* week = nullptr) {
    int w = 0;
    double tow = time2gpst(t, &w);
    if (week) *week = w;
    return tow;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// ---- GPS word parity as defined for the navigation message ---------------
// Data bit indexes (1 = first transmitted) in each of the six parity sums
// D25..D30, and which previous parity bit (29 or 30) enters each.
const std::vector<int> kParity[6] = {
    {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23},
    {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24},
    {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22},
    {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23},
    {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24},
    {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24},
};
const int kPrevBit[6] = {29, 30, 29, 30, 30, 29};

// The byte stream (6 bits a byte, least significant first, top bits 01)
// of the frame's 24-bit data words with parity.
std::vector<uint8_t> rtcm2_stream(const uint8_t* frame, int nbytes) {
    std::vector<int> bits;
    int d29 = 0, d30 = 0;
    for (int w = 0; w + 3 <= nbytes; w += 3) {
        uint32_t data = getbitu(frame, 8 * w, 24);
        int d[25];
        for (int i = 1; i <= 24; i++) d[i] = (data >> (24 - i)) & 1;
        int par[6];
        for (int k = 0; k < 6; k++) {
            int p = kPrevBit[k] == 29 ? d29 : d30;
            for (int i : kParity[k]) p ^= d[i];
            par[k] = p;
        }
        for (int i = 1; i <= 24; i++) bits.push_back(d[i] ^ d30);
        for (int k = 0; k < 6; k++) bits.push_back(par[k]);
        d29 = par[4];
        d30 = par[5];
    }
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bits.size(); i += 6) {
        uint8_t byte = 0x40;
        for (int j = 0; j < 6 && i + j < bits.size(); j++) byte |= bits[i + j] << j;
        out.push_back(byte);
    }
    return out;
}

}  // namespace

// ---- header ---------------------------------------------------------------

TEST(Rtcm2Header, ZcountResolvesToTheNearestHour) {
    struct Case {
        int week;
        double ref;   // message time before the frame (s of week)
        int zc;       // z-count (0.6 s)
        int week_out;
        double tow;   // expected message time (s of week)
    } cases[] = {
        {2000, 10 * 3600 + 3590, 5, 2000, 11 * 3600 + 3.0},     // 10:59:50, 3 s -> 11:00:03
        {2000, 11 * 3600 + 5, 5992, 2000, 10 * 3600 + 3595.2},  // 11:00:05, 3595.2 s -> 10:59:55.2
        {2000, 10 * 3600 + 1200, 1000, 2000, 10 * 3600 + 600.0},
        {2000, 604795, 5, 2001, 3.0},  // hour rolls into the next week
        {2000, 0, 5999, 1999, 604800 - 0.6},  // and back into the previous one
    };
    for (const auto& c : cases) {
        auto r = make_rtcm();
        r->time = gpst2time(c.week, c.ref);
        header(r.get(), 6, 0, c.zc, 1, 0);
        EXPECT_EQ(decode_rtcm2(r.get()), 0);
        EXPECT_NEAR(timediff(r->time, gpst2time(c.week_out, c.tow)), 0.0, 1e-6) << c.ref;
        EXPECT_GE(r->time.sec, 0.0);
        EXPECT_LT(r->time.sec, 1.0);
        EXPECT_EQ(r->nmsg2[6], 1u);
    }
}

TEST(Rtcm2Header, ZcountBeyondTheHourFailsAndHostClockIsTheFirstReference) {
    auto r = make_rtcm();
    r->time = gpst2time(2000, 1000.0);
    header(r.get(), 6, 0, 6000, 1, 0);  // 3600.0 s
    EXPECT_EQ(decode_rtcm2(r.get()), -1);
    EXPECT_EQ(r->nmsg2[6], 0u);
    EXPECT_NEAR(tow_of(r->time), 1000.0, 1e-9);
    header(r.get(), 6, 0, 5999, 1, 0);  // 3599.4 s
    EXPECT_EQ(decode_rtcm2(r.get()), 0);

    // No message time yet: the hour comes from the host clock.
    auto h = make_rtcm();
    gnsstime now = utc2gpst(timeget());
    double s = std::fmod(tow_of(now), 3600.0);
    header(h.get(), 6, 0, (int)(s / 0.6), 1, 0);
    EXPECT_EQ(decode_rtcm2(h.get()), 0);
    EXPECT_LT(std::fabs(timediff(h->time, now)), 2.0);
}

class Rtcm2Trace : public TmpDirTest {};

TEST_F(Rtcm2Trace, SequenceOutagesAndStationRule) {
    std::string log = path("r2.trace");
    traceopen(log.c_str());
    tracelevel(2);
    auto r = make_rtcm();
    r->time = gpst2time(2000, 3600.0);
    r->seqno = 7;
    header(r.get(), 6, 5, 10, 0, 0);  // 7 -> 0: in order
    decode_rtcm2(r.get());
    header(r.get(), 6, 5, 10, 1, 0);  // 0 -> 1
    decode_rtcm2(r.get());
    header(r.get(), 6, 5, 10, 3, 0);  // 1 -> 3: outage
    decode_rtcm2(r.get());
    EXPECT_EQ(r->seqno, 3);

    // Station 5 stored: a type 1 of station 6 is refused, a type 3 moves
    // the stream to station 6.
    r->staid = 5;
    header(r.get(), 1, 6, 10, 4, 1);
    EXPECT_EQ(decode_rtcm2(r.get()), -1);
    EXPECT_EQ(r->nmsg2[1], 0u);
    EXPECT_EQ(r->staid, 5);
    header(r.get(), 3, 6, 10, 5, 4);
    EXPECT_EQ(decode_rtcm2(r.get()), 5);
    EXPECT_EQ(r->staid, 6);
    header(r.get(), 1, 6, 10, 6, 1);
    EXPECT_EQ(decode_rtcm2(r.get()), 7);
    EXPECT_EQ(r->nmsg2[1], 1u);
    EXPECT_EQ(r->nmsg2[3], 1u);
    tracelevel(0);
    traceclose();

    std::string t = slurp(log);
    EXPECT_EQ(t.find("seqno=7->0"), std::string::npos) << t;
    EXPECT_EQ(t.find("seqno=0->1"), std::string::npos) << t;
    EXPECT_NE(t.find("2 rtcm2 message outage: seqno=1->3\n"), std::string::npos) << t;
    EXPECT_NE(t.find("2 rtcm2 station id invalid: 6 5\n"), std::string::npos) << t;
    EXPECT_NE(t.find("2 rtcm2 station id changed: 5->6\n"), std::string::npos) << t;
}

TEST(Rtcm2Header, DescriptionWhileTextFlagSet) {
    auto r = make_rtcm();
    r->time = gpst2time(2000, 7200.0 + 100.0);
    r->outtype = 1;
    header(r.get(), 6, 688, 200, 3, 0);  // z-count 120.0 s
    decode_rtcm2(r.get());
    EXPECT_STREQ(r->msgtype, "RTCM  6 (   6) zcnt=  120.0 staid=688 seqno=3");
}

// ---- message handlers -------------------------------------------------------

TEST(Rtcm2Messages, DgpsCorrectionsWithBothScales) {
    auto r = make_rtcm();
    std::vector<dgpsrec> table(MAXSAT);
    r->dgps = table.data();
    r->time = gpst2time(2000, 3600.0);
    header(r.get(), 9, 0, 100, 1, 4);  // two 40-bit blocks, 16 bits of fill
    uint8_t* b = r->buff;
    // Block 1: scale 0, UDRE 2, satellite 0 (= 32), PRC -371, RRC 1, IOD 0x9A.
    setbitu(b, 48, 1, 0);
    setbitu(b, 49, 2, 2);
    setbitu(b, 51, 5, 0);
    setbits(b, 56, 16, -371);
    setbits(b, 72, 8, 1);
    setbitu(b, 80, 8, 0x9A);
    // Block 2: scale 1, UDRE 1, PRN 5, PRC 1000, RRC -3, IOD 15.
    setbitu(b, 88, 1, 1);
    setbitu(b, 89, 2, 1);
    setbitu(b, 91, 5, 5);
    setbits(b, 96, 16, 1000);
    setbits(b, 112, 8, -3);
    setbitu(b, 120, 8, 15);
    EXPECT_EQ(decode_rtcm2(r.get()), 7);
    const dgpsrec& a = table[31];
    EXPECT_NEAR(a.prc, -7.42, 1e-9);
    EXPECT_NEAR(a.rrc, 0.002, 1e-12);
    EXPECT_EQ(a.iod, -102);  // 0x9A read as a signed byte
    EXPECT_EQ(a.udre, 2.0);
    EXPECT_EQ(timediff(a.t0, r->time), 0.0);
    const dgpsrec& c = table[4];
    EXPECT_NEAR(c.prc, 320.0, 1e-9);
    EXPECT_NEAR(c.rrc, -0.096, 1e-12);
    EXPECT_EQ(c.iod, 15);
    EXPECT_EQ(c.udre, 1.0);
    EXPECT_EQ(table[0].t0.time, 0);  // the fill bits make no third block

    r->dgps = nullptr;  // no table: decoded, nothing stored
    EXPECT_EQ(decode_rtcm2(r.get()), 7);
}

TEST(Rtcm2Messages, StationPositionAndAntenna) {
    auto r = make_rtcm();
    r->time = gpst2time(2000, 3600.0);
    header(r.get(), 3, 0, 0, 1, 4);
    setbits(r->buff, 48, 32, -123456789);
    setbits(r->buff, 80, 32, 2147483647);
    setbits(r->buff, 112, 32, 1);
    EXPECT_EQ(decode_rtcm2(r.get()), 5);
    EXPECT_NEAR(r->sta.pos[0], -1234567.89, 1e-6);
    EXPECT_NEAR(r->sta.pos[1], 21474836.47, 1e-6);
    EXPECT_NEAR(r->sta.pos[2], 0.01, 1e-12);
    header(r.get(), 3, 0, 0, 2, 3);  // 15 bytes: Z missing
    EXPECT_EQ(decode_rtcm2(r.get()), -1);

    // Type 22: deltas (1/25600 m), the height only in a frame of 12 bytes
    // or more with the no-height flag clear.
    struct Case {
        int nw, nohgt;
        double hgt;
    } cases[] = {{1, 0, 0.0}, {2, 0, 2.0}, {2, 1, 0.0}};
    for (const auto& c : cases) {
        header(r.get(), 22, 0, 0, 3, c.nw);
        setbits(r->buff, 48, 8, -128);
        setbits(r->buff, 56, 8, 64);
        setbits(r->buff, 64, 8, 1);
        if (c.nw >= 2) {
            setbitu(r->buff, 77, 1, c.nohgt);
            setbitu(r->buff, 78, 18, 51200);
        }
        r->sta.hgt = -1.0;
        EXPECT_EQ(decode_rtcm2(r.get()), 5);
        EXPECT_EQ(r->sta.deltype, 1);
        EXPECT_DOUBLE_EQ(r->sta.del[0], -0.005);
        EXPECT_DOUBLE_EQ(r->sta.del[1], 0.0025);
        EXPECT_DOUBLE_EQ(r->sta.del[2], 1.0 / 25600.0);
        EXPECT_DOUBLE_EQ(r->sta.hgt, c.hgt) << c.nw << " " << c.nohgt;
    }
    header(r.get(), 22, 0, 0, 4, 0);
    EXPECT_EQ(decode_rtcm2(r.get()), -1);
}

TEST(Rtcm2Messages, GpsTimeTakesTheHourOfTheMessage) {
    auto r = make_rtcm();
    // Message time 49:59:50 of the week; the header's z-count 3 s resolves
    // to 50:00:03, and the message's own hour 50 says the same.
    r->time = gpst2time(2100, 50 * 3600.0 - 10.0);
    header(r.get(), 14, 0, 5, 1, 1);
    setbitu(r->buff, 48, 10, 2100 % 1024);
    setbitu(r->buff, 58, 8, 50);
    setbitu(r->buff, 66, 6, 18);
    EXPECT_EQ(decode_rtcm2(r.get()), 6);
    int w = 0;
    EXPECT_NEAR(tow_of(r->time, &w), 50 * 3600.0 + 3.0, 1e-6);
    EXPECT_EQ(w, adjgpsweek(2100 % 1024));
    EXPECT_EQ(r->nav.utc_gps[4], 18.0);
    header(r.get(), 14, 0, 5, 2, 0);
    EXPECT_EQ(decode_rtcm2(r.get()), -1);
}

TEST(Rtcm2Messages, TextUpToNinetyCharacters) {
    auto r = make_rtcm();
    r->time = gpst2time(2000, 3600.0);
    header(r.get(), 16, 0, 0, 1, 4);  // 12 bytes of text
    const char* text = "HELLO RTCM";
    for (int i = 0; text[i]; i++) setbitu(r->buff, 48 + 8 * i, 8, (uint8_t)text[i]);
    EXPECT_EQ(decode_rtcm2(r.get()), 9);
    EXPECT_STREQ(r->msg, "HELLO RTCM");
    header(r.get(), 16, 0, 0, 2, 31);  // 93 characters sent
    for (int i = 0; i < 93; i++) setbitu(r->buff, 48 + 8 * i, 8, 'A');
    EXPECT_EQ(decode_rtcm2(r.get()), 9);
    EXPECT_EQ(std::string(r->msg), std::string(90, 'A'));
}

TEST(Rtcm2Messages, GpsEphemerisFields) {
    auto r = make_rtcm();
    r->time = gpst2time(2100, 3000.0);
    header(r.get(), 17, 0, 5000, 1, 20);
    uint8_t* b = r->buff;
    setbitu(b, 48, 10, 2100 % 1024);
    setbits(b, 58, 14, -8192);          // idot -2^-30 sc/s
    setbitu(b, 72, 8, 77);              // IODE
    setbitu(b, 80, 16, 450);            // toc 7200 s
    setbits(b, 96, 16, -1);             // af1 -2^-43
    setbits(b, 112, 8, 1);              // af2 2^-55
    setbits(b, 120, 16, -32768);        // Crs -1024 m
    setbits(b, 136, 16, 4096);          // delta n 2^-31 sc/s
    setbits(b, 152, 16, 1);             // Cuc 2^-29
    setbitu(b, 168, 32, 1u << 26);      // e 2^-7
    setbits(b, 200, 16, 2);             // Cus 2^-28
    setbitu(b, 216, 32, 2701918208u);   // sqrt A 5153.5
    setbitu(b, 248, 16, 225);           // toe 3600 s
    setbits(b, 264, 32, -(1 << 30));    // Omega0 -0.5 sc
    setbits(b, 296, 16, -1);            // Cic -2^-29
    setbits(b, 312, 32, 1 << 29);       // i0 0.25 sc
    setbits(b, 344, 16, -1);            // Cis
    setbits(b, 360, 32, 1 << 30);       // omega 0.5 sc
    setbits(b, 392, 16, 16384);         // Crc 512 m
    setbits(b, 408, 24, -(1 << 23));    // Omega dot -2^-20 sc/s
    setbits(b, 432, 32, INT32_MIN);     // M0 -1 sc
    setbitu(b, 464, 10, 333);           // IODC
    setbits(b, 474, 22, -(1 << 21));    // af0 -2^-10 s
    setbitu(b, 496, 5, 0);              // PRN 32
    setbits(b, 504, 8, -2);             // TGD -2^-30 s
    setbitu(b, 512, 2, 2);
    setbitu(b, 514, 4, 3);
    setbitu(b, 518, 6, 0x2A);
    setbitu(b, 524, 1, 1);
    r->nav.eph[31].fit = 4.0;  // the whole entry is replaced
    EXPECT_EQ(decode_rtcm2(r.get()), 2);
    EXPECT_EQ(r->ephsat, 32);
    EXPECT_EQ(r->ephset, 0);
    const ephrec& e = r->nav.eph[31];
    const double sc = 3.1415926535898;
    EXPECT_EQ(e.sat, 32);
    EXPECT_EQ(e.week, adjgpsweek(2100 % 1024));
    EXPECT_EQ(e.iode, 77);
    EXPECT_EQ(e.iodc, 333);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.sva, 3);
    EXPECT_EQ(e.svh, 0x2A);
    EXPECT_EQ(e.flag, 1);
    int w = 0;
    EXPECT_DOUBLE_EQ(e.toes, 3600.0);
    EXPECT_DOUBLE_EQ(tow_of(e.toe, &w), 3600.0);
    EXPECT_EQ(w, e.week);
    EXPECT_DOUBLE_EQ(tow_of(e.toc), 7200.0);
    EXPECT_EQ(timediff(e.ttr, r->time), 0.0);
    EXPECT_DOUBLE_EQ(e.a, 5153.5 * 5153.5);
    EXPECT_DOUBLE_EQ(e.e, 0.0078125);
    EXPECT_DOUBLE_EQ(e.idot, -std::ldexp(sc, -30));
    EXPECT_DOUBLE_EQ(e.deln, std::ldexp(sc, -31));
    EXPECT_DOUBLE_EQ(e.omgd, -std::ldexp(sc, -20));
    EXPECT_DOUBLE_EQ(e.omg0, -0.5 * sc);
    EXPECT_DOUBLE_EQ(e.i0, 0.25 * sc);
    EXPECT_DOUBLE_EQ(e.omg, 0.5 * sc);
    EXPECT_DOUBLE_EQ(e.m0, -sc);
    EXPECT_DOUBLE_EQ(e.crs, -1024.0);
    EXPECT_DOUBLE_EQ(e.crc, 512.0);
    EXPECT_DOUBLE_EQ(e.cuc, std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.cus, std::ldexp(1.0, -28));
    EXPECT_DOUBLE_EQ(e.cic, -std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.cis, -std::ldexp(1.0, -29));
    EXPECT_DOUBLE_EQ(e.f0, -std::ldexp(1.0, -10));
    EXPECT_DOUBLE_EQ(e.f1, -std::ldexp(1.0, -43));
    EXPECT_DOUBLE_EQ(e.f2, std::ldexp(1.0, -55));
    EXPECT_DOUBLE_EQ(e.tgd[0], -std::ldexp(1.0, -30));
    EXPECT_EQ(e.fit, 0.0);

    header(r.get(), 17, 0, 5000, 2, 19);  // 63 bytes
    EXPECT_EQ(decode_rtcm2(r.get()), -1);
}

// The week field is that of the transmission (the message time): an
// ephemeris sent late on Saturday with toe early on Sunday belongs to the
// next week, one sent early on Sunday with toe late on Saturday to the last;
// a field already naming the week of toe stands, and so does any toe when
// the message time lies weeks away from the field's week.
TEST(Rtcm2Messages, GpsEphemerisTimesNearestTheMessageTime) {
    struct Case {
        int fieldweek;   // week written into the 10-bit field
        double msgtow;   // message time of week (in week 2100)
        int toefield;    // toe / 16 s
        int expweek;     // expected week of toe and toc
    };
    const int W = 2100;
    const Case cases[] = {
        {W, 604800.0 - 3600.0, 0, W + 1},          // Saturday 23:00, toe Sunday 00:00
        {W, 604800.0 - 3600.0, 37575, W},          // toe Saturday 23:00 same week
        {W + 1, 604800.0 - 3600.0, 0, W + 1},      // field already names the week of toe
        {W, 1800.0, 37350, W - 1},                 // Sunday 00:30, toe Saturday 22:00
        {W, 300000.0, 0, W},                       // mid-week, toe Sunday 00:00
    };
    for (const Case& c : cases) {
        auto r = make_rtcm();
        r->time = gpst2time(W, c.msgtow);
        int zc = (int)std::lround(std::fmod(c.msgtow, 3600.0) / 0.6);
        header(r.get(), 17, 0, zc, 1, 20);
        uint8_t* b = r->buff;
        setbitu(b, 48, 10, c.fieldweek % 1024);
        setbitu(b, 80, 16, c.toefield);   // toc = toe
        setbitu(b, 248, 16, c.toefield);
        setbitu(b, 496, 5, 5);
        ASSERT_EQ(adjgpsweek(c.fieldweek % 1024), c.fieldweek) << "host clock far from week";
        EXPECT_EQ(decode_rtcm2(r.get()), 2);
        const ephrec& e = r->nav.eph[4];
        int wt = 0, wc = 0;
        EXPECT_DOUBLE_EQ(tow_of(e.toe, &wt), c.toefield * 16.0);
        EXPECT_DOUBLE_EQ(tow_of(e.toc, &wc), c.toefield * 16.0);
        EXPECT_EQ(wt, c.expweek) << c.fieldweek << " " << c.msgtow << " " << c.toefield;
        EXPECT_EQ(wc, c.expweek);
        EXPECT_EQ(e.week, c.expweek);
    }
    // a message time years away from the field's week leaves the week alone
    auto r = make_rtcm();
    r->time = gpst2time(W - 300, 604800.0 - 3600.0);
    header(r.get(), 17, 0, 0, 1, 20);
    setbitu(r->buff, 48, 10, W % 1024);
    setbitu(r->buff, 496, 5, 5);
    EXPECT_EQ(decode_rtcm2(r.get()), 2);
    EXPECT_EQ(r->nav.eph[4].week, adjgpsweek(W % 1024));
    // no start time and no type 14: the message time is the host clock's
    // guess, so a field one week before it (a log read a week after it was
    // recorded) stands; toe at the host's time of week, one week back
    {
        auto h = make_rtcm();
        int hw = 0;
        double htow = time2gpst(utc2gpst(timeget()), &hw);
        double toes = std::floor(htow / 16.0) * 16.0;
        header(h.get(), 17, 0, 0, 1, 20);
        setbitu(h->buff, 48, 10, (hw - 1) % 1024);
        setbitu(h->buff, 80, 16, (uint32_t)(toes / 16.0));
        setbitu(h->buff, 248, 16, (uint32_t)(toes / 16.0));
        setbitu(h->buff, 496, 5, 5);
        ASSERT_EQ(adjgpsweek((hw - 1) % 1024), hw - 1);
        EXPECT_EQ(decode_rtcm2(h.get()), 2);
        EXPECT_EQ(h->nav.eph[4].week, hw - 1);
    }
}

namespace {

// One 48-bit observation block of types 18/19 at bit pos.
void obs_block(uint8_t* b, int pos, int mmb, int pcode, int glo, int prn, int loss,
               int64_t value) {
    setbitu(b, pos, 1, mmb);
    setbitu(b, pos + 1, 1, pcode);
    setbitu(b, pos + 2, 1, glo);
    setbitu(b, pos + 3, 5, prn);
    setbitu(b, pos + 11, 5, loss);  // type 18 only (type 19: multipath bits)
    setbitu(b, pos + 16, 32, (uint32_t)value);
}

// Header of types 18/19 with frequency indicator and time of measurement (us).
void obs_header(rtcmctr* r, int type, int nblk, int freq, int tmeas, int seq) {
    int nw = 1 + 2 * nblk;
    header(r, type, 0, 0, seq, nw);
    setbitu(r->buff, 48, 2, freq);
    setbitu(r->buff, 52, 20, tmeas);
}

}  // namespace

TEST(Rtcm2Messages, CarrierPhaseThenPseudorangeOnL2) {
    auto r = make_rtcm();
    r->time = gpst2time(2000, 36000.0);
    // Type 18, L2, two GPS blocks; the pseudoranges follow in type 19.
    obs_header(r.get(), 18, 2, 2, 500000, 1);
    obs_block(r->buff, 72, 1, 0, 0, 5, 3, -256128);  // L = 1000.5 cycles
    obs_block(r->buff, 120, 1, 1, 0, 0, 0, 512);     // PRN 32, L = -2 cycles
    EXPECT_EQ(decode_rtcm2(r.get()), 0);
    EXPECT_EQ(r->obsflag, 0);
    ASSERT_EQ(r->obs.data.size(), 2u);
    const obsrec& g5 = r->obs.data[0];
    EXPECT_EQ(g5.sat, satno(SYS_GPS, 5));
    EXPECT_NEAR(tow_of(g5.time), 36000.5, 1e-9);
    EXPECT_DOUBLE_EQ(g5.cp[1], 1000.5);
    EXPECT_EQ(g5.code[1], CODE_L2C);
    EXPECT_EQ(g5.lli[1], 1);  // indicator 3 after 0
    EXPECT_EQ(g5.code[0], 0);
    EXPECT_EQ(r->obs.data[1].sat, satno(SYS_GPS, 32));
    EXPECT_DOUBLE_EQ(r->obs.data[1].cp[1], -2.0);
    EXPECT_EQ(r->obs.data[1].code[1], CODE_L2P);

    // Type 19 of the same epoch completes it: the pseudorange joins the
    // record and the phase moves next to it by whole 2^23 cycles.
    const double P = 20000000.0;
    obs_header(r.get(), 19, 1, 2, 500000, 2);
    obs_block(r->buff, 72, 0, 0, 0, 5, 0, (int64_t)(P / 0.02));
    EXPECT_EQ(decode_rtcm2(r.get()), 1);
    ASSERT_EQ(r->obs.data.size(), 2u);
    EXPECT_DOUBLE_EQ(g5.pr[1], P);
    EXPECT_EQ(g5.code[1], CODE_L2C);
    const double lam2 = 0.24421021342456825;
    double shift = (g5.cp[1] - 1000.5) / 8388608.0;
    EXPECT_EQ(shift, std::round(shift));
    EXPECT_NE(shift, 0.0);
    EXPECT_LE(std::fabs(g5.cp[1] - P / lam2), 4194304.0);

    // Next type 18 empties the completed epoch; an unchanged indicator
    // gives no slip, a changed one does.
    obs_header(r.get(), 18, 1, 2, 500000, 3);
    obs_block(r->buff, 72, 0, 0, 0, 5, 3, 0);
    EXPECT_EQ(decode_rtcm2(r.get()), 1);
    ASSERT_EQ(r->obs.data.size(), 1u);
    EXPECT_EQ(r->obs.data[0].lli[1], 0);
    EXPECT_EQ(r->obs.data[0].pr[1], 0.0);
    obs_header(r.get(), 18, 1, 2, 500000, 4);
    obs_block(r->buff, 72, 0, 0, 0, 5, 4, 0);
    decode_rtcm2(r.get());
    EXPECT_EQ(r->obs.data[0].lli[1], 1);
}

// The pseudorange first (type 19), then the carrier phase (type 18): the
// phase moves next to the pseudorange as in the other order, so a phase
// near the wrap of its counter gives the same RINEX phase before and after
// the wrap (a jump of 2^24 cycles without a slip it was).
TEST(Rtcm2Messages, PseudorangeThenCarrierPhaseAlignsThePhase) {
    const double lam1 = 0.19029367279836487;
    const double P[2] = {20000000.0, 20000000.38};  // about two cycles later
    // raw phases of the two epochs either side of +2^23 cycles, the second
    // wrapped to -2^23: 8388607.5 and 8388609.5 - 2^24 cycles (L is minus
    // the raw phase)
    const int64_t raw[2] = {2147483520LL, 2147484032LL - 4294967296LL};
    double L[2] = {0.0, 0.0};
    for (int order = 0; order < 2; order++) {
        SCOPED_TRACE(order);
        auto r = make_rtcm();
        r->time = gpst2time(2000, 36000.0);
        for (int e = 0; e < 2; e++) {
            for (int k = 0; k < 2; k++) {
                int type = (k == 0) == (order == 0) ? 18 : 19;  // order 1: 19 first
                obs_header(r.get(), type, 1, 0, 0, 2 * e + k);
                setbitu(r->buff, 24, 13, 100 + e);  // 0.6 s apart
                obs_block(r->buff, 72, k == 0, 0, 0, 5, 0,
                          type == 19 ? (int64_t)std::llround(P[e] / 0.02) : raw[e]);
                EXPECT_EQ(decode_rtcm2(r.get()), k == 1 ? 1 : 0);
            }
            ASSERT_EQ(r->obs.data.size(), 1u);
            const obsrec& o = r->obs.data[0];
            EXPECT_NEAR(o.pr[0], P[e], 1e-6);
            EXPECT_LE(std::fabs(o.cp[0] - P[e] / lam1), 4194304.0);
            if (order == 0) L[e] = o.cp[0];
            else EXPECT_DOUBLE_EQ(o.cp[0], L[e]) << e;  // as when the phase comes first
        }
        // through the wrap the phase goes on by the 2 cycles of its counter
        EXPECT_DOUBLE_EQ(L[1] - L[0], -2.0);
    }
}

// A GLONASS phase moves next to its pseudorange in cycles of its own carrier
// (G1 1602 MHz + channel x 0.5625 MHz; channel 0 while it is not known), not
// of GPS L1, whose cycles put it up to 2^23 cycles (the counter's ambiguity)
// away from the range: the multiple of 2^23 chosen below is 13 for the
// GLONASS carrier and 12 for the GPS one.
TEST(Rtcm2Messages, GlonassPhaseAlignedInItsOwnCycles) {
    const double P = 20000000.0;
    const struct {
        int table;    // channel table entry of slot 5 (channel + 8, 0 none)
        double freq;  // carrier of the alignment (Hz)
        double back;  // cycles below 13 x 2^23 of (P / lambda - raw phase)
    } cases[] = {{8 + 6, 1602e6 + 6 * 0.5625e6, 4100000.0}, {0, 1602e6, 3900000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        auto r = make_rtcm();
        r->time = gpst2time(2000, 36000.0);
        r->nav.glo_fcn[4] = c.table;
        const double L = std::round(P * c.freq / CLIGHT - 13 * 8388608.0 + c.back);
        obs_header(r.get(), 18, 1, 0, 0, 1);
        obs_block(r->buff, 72, 1, 0, 1, 5, 0, (int64_t)std::llround(-L * 256.0));
        EXPECT_EQ(decode_rtcm2(r.get()), 0);
        obs_header(r.get(), 19, 1, 0, 0, 2);
        obs_block(r->buff, 72, 0, 0, 1, 5, 0, (int64_t)std::llround(P / 0.02));
        EXPECT_EQ(decode_rtcm2(r.get()), 1);
        ASSERT_EQ(r->obs.data.size(), 1u);
        const obsrec& o = r->obs.data[0];
        EXPECT_EQ(o.sat, satno(SYS_GLO, 5));
        EXPECT_DOUBLE_EQ(o.pr[0], P);
        EXPECT_DOUBLE_EQ(o.cp[0], L + 13 * 8388608.0);
    }
}

// Pseudoranges alone (type 19, the same message twice in one epoch, as a
// log that repeats a frame holds it): no phase comes of them. The repeat
// took the first one's code for a carrier phase and moved the empty phase
// next to the pseudorange: 13 * 2^23 cycles were written for G05 L1.
TEST(Rtcm2Messages, RepeatedPseudorangeMakesNoPhase) {
    auto r = make_rtcm();
    r->time = gpst2time(2000, 36000.0);
    for (int k = 0; k < 2; k++) {
        obs_header(r.get(), 19, 1, 0, 0, k);
        obs_block(r->buff, 72, 1, 0, 0, 5, 0, (int64_t)(20000000.0 / 0.02));
        EXPECT_EQ(decode_rtcm2(r.get()), 0);
    }
    ASSERT_EQ(r->obs.data.size(), 1u);
    EXPECT_EQ(r->obs.data[0].pr[0], 20000000.0);
    EXPECT_EQ(r->obs.data[0].cp[0], 0.0);
}

TEST(Rtcm2Messages, ObservationEpochsTimesAndRejects) {
    auto r = make_rtcm();
    r->time = gpst2time(2000, 36000.0);
    // L1, more to follow: status 0, then a second message of the same time
    // completes the epoch.
    obs_header(r.get(), 19, 1, 0, 0, 1);
    obs_block(r->buff, 72, 1, 1, 0, 7, 0, 1000000000);
    EXPECT_EQ(decode_rtcm2(r.get()), 0);
    EXPECT_EQ(r->obsflag, 0);
    obs_header(r.get(), 19, 2, 0, 0, 2);
    obs_block(r->buff, 72, 0, 0, 1, 30, 0, 1);          // GLONASS slot 30: skipped
    obs_block(r->buff, 120, 0, 0, 0, 8, 0, 1000000000);
    EXPECT_EQ(decode_rtcm2(r.get()), 1);
    ASSERT_EQ(r->obs.data.size(), 2u);
    EXPECT_EQ(r->obs.data[0].code[0], CODE_L1P);
    EXPECT_EQ(r->obs.data[1].code[0], CODE_L1C);
    EXPECT_DOUBLE_EQ(r->obs.data[1].pr[0], 20000000.0);

    // A GLONASS block is timed in UTC: GPS time is 18 s later (2018).
    obs_header(r.get(), 18, 1, 0, 250000, 3);
    obs_block(r->buff, 72, 0, 0, 1, 3, 0, 256);
    EXPECT_EQ(decode_rtcm2(r.get()), 1);
    ASSERT_EQ(r->obs.data.size(), 1u);
    EXPECT_EQ(r->obs.data[0].sat, satno(SYS_GLO, 3));
    EXPECT_NEAR(tow_of(r->obs.data[0].time), 36000.25 + 18.0, 1e-9);

    // No block (12 bytes): 0 and the flag cleared; frequencies 1 and 3 and
    // frames of 8 bytes or less fail.
    r->obsflag = 1;
    header(r.get(), 18, 0, 0, 4, 2);
    EXPECT_EQ(decode_rtcm2(r.get()), 0);
    EXPECT_EQ(r->obsflag, 0);
    for (int type : {18, 19}) {
        for (int freq : {1, 3}) {
            obs_header(r.get(), type, 1, freq, 0, 5);
            EXPECT_EQ(decode_rtcm2(r.get()), -1) << type << " " << freq;
        }
        header(r.get(), type, 0, 0, 6, 0);
        EXPECT_EQ(decode_rtcm2(r.get()), -1);
    }
}

// ---- streams ----------------------------------------------------------------

TEST(Rtcm2Stream, ParityProtectedFrameThroughTheAssembler) {
    auto src = make_rtcm();
    header(src.get(), 3, 688, 2750, 5, 4);  // 1650.0 s
    setbits(src->buff, 48, 32, 384229092);
    setbits(src->buff, 80, 32, 66378276);
    setbits(src->buff, 112, 32, 503069032);
    std::vector<uint8_t> s = rtcm2_stream(src->buff, src->len);
    // Garbage, then six zero bits: the frame's first word is sent after a
    // word whose parity bits D29, D30 are 0.
    std::vector<uint8_t> garbage = {0x59, 0x70, 0x67, 0x41, 0x5f, 0x5d, 0xC3, 0x13, 0x40};

    auto r = make_rtcm();
    r->time = gpst2time(2000, 1000.0);
    int status = 0;
    for (uint8_t c : garbage) status |= input_rtcm2(r.get(), c);
    for (uint8_t c : s) {
        int st = input_rtcm2(r.get(), c);
        if (st) status = st;
    }
    EXPECT_EQ(status, 5);
    EXPECT_NEAR(r->sta.pos[0], 3842290.92, 1e-6);
    EXPECT_EQ(r->staid, 688);

    // One data bit flipped in the third word: the frame is lost.
    auto q = make_rtcm();
    q->time = r->time;
    std::vector<uint8_t> bad = s;
    bad[12] ^= 0x04;
    for (uint8_t c : bad) EXPECT_EQ(input_rtcm2(q.get(), c), 0);
    EXPECT_EQ(q->nmsg2[3], 0u);
}

// Observation messages whose last block announces more (multiple-message
// flag 1) that never comes: each epoch is handed over by the file reader
// when the next epoch's message arrives and at the end of the file, and by
// the byte assembler when the next epoch's frame completes; the frame of
// the new epoch is decoded by the next call. A flag of 0 completes each
// epoch at its own message, with no further hand-over.
TEST(Rtcm2Stream, EpochsAnnouncingMoreAreHandedOver) {
    const double P[3] = {20000000.0, 20000100.0, 20000200.0};
    const int zc[3] = {100, 102, 104};  // 60.0, 61.2, 62.4 s into the hour
    for (int mmb : {1, 0}) {
        SCOPED_TRACE(mmb);
        // three epochs of one type 19 L1 message each, a type 3 between the
        // second and the third: one parity chain
        auto src = make_rtcm();
        std::vector<uint8_t> frames;
        for (int e = 0; e < 3; e++) {
            obs_header(src.get(), 19, 1, 0, 0, 2 * e);
            setbitu(src->buff, 24, 13, zc[e]);
            obs_block(src->buff, 72, mmb, 0, 0, 5, 0, (int64_t)(P[e] / 0.02));
            frames.insert(frames.end(), src->buff, src->buff + src->len);
            if (e == 1) {
                header(src.get(), 3, 0, zc[e], 2 * e + 1, 4);
                setbits(src->buff, 48, 32, 384229092);
                frames.insert(frames.end(), src->buff, src->buff + src->len);
            }
        }
        std::vector<uint8_t> stream = rtcm2_stream(frames.data(), (int)frames.size());

        // file reader: every epoch once, in order, then the end
        FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        std::fwrite(stream.data(), 1, stream.size(), fp);
        std::rewind(fp);
        auto r = make_rtcm();
        r->time = gpst2time(2000, 36000.0);
        std::vector<std::pair<double, double>> epochs;  // time of week, pseudorange
        int st, n = 0;
        while ((st = input_rtcm2f(r.get(), fp)) != -2 && n++ < 100) {
            if (st != 1) continue;
            ASSERT_EQ(r->obs.data.size(), 1u);
            epochs.emplace_back(tow_of(r->obs.data[0].time), r->obs.data[0].pr[0]);
        }
        std::fclose(fp);
        ASSERT_EQ(epochs.size(), 3u);
        for (int e = 0; e < 3; e++) {
            EXPECT_NEAR(epochs[e].first, 36000.0 + zc[e] * 0.6, 1e-9) << e;
            EXPECT_DOUBLE_EQ(epochs[e].second, P[e]) << e;
        }
        EXPECT_EQ(r->nmsg2[19], 3u);  // each frame decoded once
        EXPECT_EQ(r->nmsg2[3], 1u);

        // byte assembler: the first two epochs as the next ones arrive; the
        // third epoch's frame is decoded with the next byte and left pending
        auto q = make_rtcm();
        q->time = r->time;
        std::vector<double> got;
        for (uint8_t c : stream) {
            if (input_rtcm2(q.get(), c) == 1) got.push_back(q->obs.data[0].pr[0]);
        }
        EXPECT_EQ(input_rtcm2(q.get(), 0x00), 0);
        if (mmb) {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(q->obspend, 1);
        } else {
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(q->obspend, 0);
        }
        EXPECT_EQ(q->nmsg2[19], 3u);
        for (size_t e = 0; e < got.size(); e++) EXPECT_DOUBLE_EQ(got[e], P[e]) << e;
        ASSERT_EQ(q->obs.data.size(), 1u);
        EXPECT_DOUBLE_EQ(q->obs.data[0].pr[0], P[2]);
    }
}

// A file ending inside a frame, read twice by one record as the converter's
// scan and conversion passes read it: the cut frame is dropped at the end
// of the file, and the second pass finds the frame at the very start of the
// file as the first did (it was taken for the rest of the cut frame).
TEST(Rtcm2Stream, FileEndingInsideAFrameReadsTheSameTwice) {
    const double P[2] = {20000000.0, 20000100.0};
    auto src = make_rtcm();
    std::vector<uint8_t> frames;
    for (int e = 0; e < 3; e++) {
        obs_header(src.get(), 19, 1, 0, 0, e);
        setbitu(src->buff, 24, 13, 100 + 2 * e);
        obs_block(src->buff, 72, 0, 0, 0, 5, 0, (int64_t)((e < 2 ? P[e] : 2e7) / 0.02));
        frames.insert(frames.end(), src->buff, src->buff + src->len);
    }
    std::vector<uint8_t> stream = rtcm2_stream(frames.data(), (int)frames.size());
    stream.resize(stream.size() - 12);  // the third frame without its last 72 bits

    FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    std::fwrite(stream.data(), 1, stream.size(), fp);
    auto r = make_rtcm();
    r->time = gpst2time(2000, 36000.0);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        std::rewind(fp);
        std::vector<double> got;
        int st, n = 0;
        while ((st = input_rtcm2f(r.get(), fp)) != -2 && n++ < 100) {
            if (st == 1) got.push_back(r->obs.data[0].pr[0]);
        }
        ASSERT_EQ(got.size(), 2u);
        EXPECT_DOUBLE_EQ(got[0], P[0]);
        EXPECT_DOUBLE_EQ(got[1], P[1]);
        EXPECT_EQ(r->nbyte, 0);
    }
    std::fclose(fp);
    EXPECT_EQ(r->nmsg2[19], 4u);
}

namespace {

struct DumpFrame {
    int type, staid, health, seq, nw;
    double zcnt;
    std::vector<std::vector<double>> sv;  // type 1: prn, prc, rrc, iod, udre
    double xyz[3];
};

// Reads the frame headers, type 1 corrections and type 3 positions of the
// reference dump.
std::vector<DumpFrame> read_dump(const std::string& path) {
    std::vector<DumpFrame> out;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        DumpFrame d{};
        int mt;
        if (std::sscanf(line.c_str(), "MT%d Stat %d Status %d Sec %lf Seq %d Frame %d", &mt,
                        &d.staid, &d.health, &d.zcnt, &d.seq, &d.nw) == 6) {
            d.type = mt;
            out.push_back(d);
            continue;
        }
        if (out.empty()) continue;
        int sv, iod, udre;
        double z, fp, fr, prc, rrc;
        if (std::sscanf(line.c_str(),
                        "MT01 SV %d ZCount %lf FktPRC %lf FktRRC %lf PRC %lf RRC %lf IOD %d UDRE %d",
                        &sv, &z, &fp, &fr, &prc, &rrc, &iod, &udre) == 8) {
            out.back().sv.push_back({(double)sv, prc, rrc, (double)iod, (double)udre});
        }
        double x, y, zz;
        if (std::sscanf(line.c_str(), "MT03 Stat %*d ZCount %lf X %lf Y %lf Z %lf", &z, &x, &y,
                        &zz) == 4) {
            out.back().xyz[0] = x;
            out.back().xyz[1] = y;
            out.back().xyz[2] = zz;
        }
    }
    return out;
}

struct Decoded {
    int status, type, staid, health, seq, nw;
    double zcnt;
};

// Decodes a whole RTCM 2 file byte by byte; one entry per decoded frame.
std::vector<Decoded> decode_file(rtcmctr* r, const std::string& path,
                                 std::vector<std::vector<dgpsrec>>* dgps = nullptr,
                                 std::vector<std::array<double, 3>>* pos = nullptr) {
    std::vector<Decoded> out;
    std::vector<dgpsrec> table(MAXSAT);
    r->dgps = table.data();
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return out;
    int c;
    while ((c = std::fgetc(fp)) != EOF) {
        uint32_t before = 0, after = 0;
        for (auto n : r->nmsg2) before += n;
        int st = input_rtcm2(r, (uint8_t)c);
        for (auto n : r->nmsg2) after += n;
        if (after == before && st == 0) continue;
        const uint8_t* b = r->buff;
        Decoded d{st, (int)getbitu(b, 8, 6), (int)getbitu(b, 14, 10), (int)getbitu(b, 45, 3),
                  (int)getbitu(b, 37, 3), (int)getbitu(b, 40, 5),
                  std::fmod(tow_of(r->time), 3600.0)};
        out.push_back(d);
        if (dgps) dgps->push_back(table);
        if (pos) pos->push_back({r->sta.pos[0], r->sta.pos[1], r->sta.pos[2]});
        for (auto& e : table) e = dgpsrec{};
    }
    std::fclose(fp);
    r->dgps = nullptr;
    return out;
}

}  // namespace

TEST(Rtcm2Stream, NaujoksAgainstReferenceDump) {
    std::string log = testutil::shared_data("raw/rtcm2/naujoks-rtcm2.rtcm2");
    std::string dcd = testutil::shared_data("raw/rtcm2/naujoks-rtcm2.dcd");
    REQUIRE_SHARED(log);
    REQUIRE_SHARED(dcd);
    std::vector<DumpFrame> ref = read_dump(dcd);
    ASSERT_EQ(ref.size(), 22u);

    auto r = make_rtcm();
    double ep[6] = {2011, 3, 10, 17, 5, 19};
    r->time = epoch2time(ep);
    std::vector<std::vector<dgpsrec>> dgps;
    std::vector<std::array<double, 3>> pos;
    std::vector<Decoded> got = decode_file(r.get(), log, &dgps, &pos);
    // The dump starts a few frames into the log: find its first frame.
    size_t first = 0;
    while (first < got.size() && first < 5 &&
           !(got[first].type == ref[0].type && got[first].seq == ref[0].seq &&
             std::fabs(got[first].zcnt - ref[0].zcnt) < 1e-6))
        first++;
    ASSERT_LT(first, 5u);
    ASSERT_GE(got.size(), first + ref.size());
    int ndgps = 0;
    for (size_t i = 0; i < ref.size(); i++) {
        const DumpFrame& e = ref[i];
        const Decoded& g = got[first + i];
        EXPECT_EQ(g.type, e.type) << i;
        EXPECT_EQ(g.staid, e.staid) << i;
        EXPECT_EQ(g.health, e.health) << i;
        EXPECT_EQ(g.seq, e.seq) << i;
        EXPECT_EQ(g.nw, e.nw) << i;
        EXPECT_NEAR(g.zcnt, e.zcnt, 1e-6) << i;
        int want = e.type == 1 ? 7 : e.type == 3 ? 5 : 0;  // type 31 is not decoded
        EXPECT_EQ(g.status, want) << i;
        for (const auto& sv : e.sv) {
            const dgpsrec& d = dgps[first + i][(int)sv[0] - 1];
            EXPECT_NEAR(d.prc, sv[1], 1e-9) << i << " G" << sv[0];
            EXPECT_NEAR(d.rrc, sv[2], 1e-12) << i << " G" << sv[0];
            EXPECT_EQ(d.iod, (int8_t)(int)sv[3]) << i << " G" << sv[0];
            EXPECT_EQ(d.udre, sv[4]) << i << " G" << sv[0];
            ndgps++;
        }
        if (e.type == 3) {
            for (int k = 0; k < 3; k++) EXPECT_NEAR(pos[first + i][k], e.xyz[k], 1e-6) << k;
        }
    }
    EXPECT_EQ(ndgps, 90);  // ten type 1 frames of nine satellites

    // Later the log changes to station 652: its frames are refused until
    // its first type 3, then taken.
    size_t k = 0;
    while (k < got.size() && got[k].staid == 688) k++;
    ASSERT_LT(k, got.size());
    bool moved = false;
    for (; k < got.size(); k++) {
        EXPECT_EQ(got[k].staid, 652);
        if (got[k].type == 3) moved = true;
        if (moved) EXPECT_GE(got[k].status, 0) << k;
        else EXPECT_EQ(got[k].status, -1) << k;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(r->staid, 652);
}

TEST(Rtcm2Stream, StreamsWithLeadingGarbageLock) {
    // Each stream is one station's: once locked, every frame carries the
    // same station ID, z-counts do not go back and (where no frame is
    // missed) the sequence numbers run on modulo 8. In sample.rtcm2 each
    // frame ends one bit before a byte's end: the bit left over is the next
    // preamble's first, so the assembler must carry it on into its search,
    // or it would find only every other frame.
    struct Case {
        const char* name;
        int type;       // the one message type of the stream, or 0
        bool inorder;   // every sequence number follows the one before
    } cases[] = {{"raw/rtcm2/sample.rtcm2", 9, true},
                 {"raw/rtcm2/rtcm2.bend.rtcm2", 0, true}};
    for (const auto& c : cases) {
        std::string p = testutil::shared_data(c.name);
        REQUIRE_SHARED(p);
        auto r = make_rtcm();
        double ep[6] = {2011, 3, 10, 17, 0, 0};
        r->time = epoch2time(ep);
        std::vector<Decoded> got = decode_file(r.get(), p);
        ASSERT_GE(got.size(), 50u) << c.name;
        for (size_t i = 0; i < got.size(); i++) {
            const Decoded& g = got[i];
            EXPECT_EQ(g.staid, got[0].staid) << c.name << " " << i;
            EXPECT_GE(g.status, 0) << c.name << " " << i;
            if (c.type) {
                EXPECT_EQ(g.type, c.type);
                EXPECT_EQ(g.status, 7);
            }
            if (i == 0) continue;
            EXPECT_GE(g.zcnt, got[i - 1].zcnt) << c.name << " " << i;
            if (c.inorder) {
                EXPECT_EQ(g.seq, (got[i - 1].seq + 1) % 8) << c.name << " " << i;
            }
        }
    }
}

// ---- robustness -------------------------------------------------------------

TEST(Rtcm2Fuzz, RandomAndTruncatedFrames) {
    auto r = make_rtcm();
    std::vector<dgpsrec> table(MAXSAT);
    std::mt19937 rng(20261218);
    const int types[] = {1, 3, 9, 14, 16, 17, 18, 19, 22, 23, 31, 0};
    for (int it = 0; it < 20000; it++) {
        r->dgps = (it & 1) ? table.data() : nullptr;
        if (it % 7 == 0) r->time = gnsstime{(int64_t)(rng() % 2000000000u), 0.0};
        for (auto& c : r->buff) c = (uint8_t)rng();
        setbitu(r->buff, 8, 6, types[rng() % 12]);
        if (rng() % 2) setbitu(r->buff, 14, 10, r->staid);
        if (rng() % 2) setbitu(r->buff, 24, 13, rng() % 6000);
        int choice = rng() % 10;
        r->len = choice == 0 ? (int)(rng() % 2000) - 100 : 3 * (int)(rng() % 34);
        int st = decode_rtcm2(r.get());
        EXPECT_GE(st, -1);
        EXPECT_LE(st, 9);
        EXPECT_LE(r->obs.data.size(), (size_t)MAXOBS);
    }
    // Random bytes and half-valid streams through the assembler.
    for (int it = 0; it < 200000; it++) input_rtcm2(r.get(), (uint8_t)(0x40 | (rng() & 0x3F)));
    EXPECT_LE(r->obs.data.size(), (size_t)MAXOBS);
}
