// Navigation-frame decoders: frames are built here from known values by the
// interface documents' bit layouts and decoded back field by field.
#include "receivers/navframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/bits.h"
#include "core/satellite.h"
#include "testutil.h"
#include "core/timesys.h"

namespace {

constexpr double kSc = 3.1415926535898;  // semicircles -> rad (ICD pi)
double p2(int n) { return std::ldexp(1.0, n); }

// A field: its parts (bit position, length), high part first.
struct Part {
    int pos, len;
};
using Parts = std::vector<Part>;

// Writes the low bits of v (two's complement for negatives) over the parts.
void put(uint8_t* b, const Parts& ps, int64_t v) {
    int w = 0;
    for (const Part& p : ps) w += p.len;
    uint64_t u = (uint64_t)v & ((w >= 64) ? ~0ull : ((1ull << w) - 1));
    int rem = w;
    for (const Part& p : ps) {
        rem -= p.len;
        setbitu(b, p.pos, p.len, (uint32_t)((u >> rem) & ((1ull << p.len) - 1)));
    }
}

// GLONASS sign-and-magnitude field.
void putg(uint8_t* b, int pos, int len, int64_t v) {
    setbitu(b, pos, 1, v < 0);
    setbitu(b, pos + 1, len - 1, (uint32_t)(v < 0 ? -v : v));
}

// One ephemeris field: how to read it back, where it is, its scale.
struct Fld {
    const char* name;
    std::function<double(const ephrec&)> get;
    Parts parts;
    bool sgn;
    double scale;
    bool square = false;  // sqrt A fields
};
#define EF(m) #m, [](const ephrec& e) { return (double)e.m; }

std::mt19937_64& rng() {
    static std::mt19937_64 r(20261218);
    return r;
}

// Random raw value of a field's full width.
int64_t rnd(const Fld& f) {
    int w = 0;
    for (const Part& p : f.parts) w += p.len;
    uint64_t u = rng()() & ((1ull << w) - 1);
    if (f.sgn && (u >> (w - 1))) return (int64_t)u - (int64_t)(1ull << w);
    return (int64_t)u;
}

// Writes random values of all fields, returns them.
std::vector<int64_t> fill(uint8_t* b, const std::vector<Fld>& tab) {
    std::vector<int64_t> raw;
    for (const Fld& f : tab) {
        raw.push_back(rnd(f));
        put(b, f.parts, raw.back());
    }
    return raw;
}

void check(const ephrec& e, const std::vector<Fld>& tab,
           const std::vector<int64_t>& raw) {
    for (size_t i = 0; i < tab.size(); i++) {
        double x = raw[i] * tab[i].scale;
        if (tab[i].square) x *= x;
        EXPECT_DOUBLE_EQ(tab[i].get(e), x) << tab[i].name << " raw=" << raw[i];
    }
}

void randomize(uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)rng()();
}

double gpsweek_of(gnsstime t) {
    int w = 0;
    time2gpst(t, &w);
    return w;
}

// ============================== GPS LNAV =====================================

// IS-GPS-200 parity of one word: d = 24 source bits, prev = D29*, D30*.
uint32_t gps_word(uint32_t d, int d29, int d30) {
    static const int eq[6][15] = {
        {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23, 0},
        {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24, 0},
        {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22, 0},
        {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23, 0},
        {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24},
        {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24, 0, 0}};
    static const int star[6] = {29, 30, 29, 30, 30, 29};
    uint32_t w = (uint32_t)(d30 ? ~d : d) & 0xFFFFFF;
    uint32_t par = 0;
    for (int k = 0; k < 6; k++) {
        int p = star[k] == 29 ? d29 : d30;
        for (int j = 0; j < 15 && eq[k][j]; j++) p ^= (d >> (24 - eq[k][j])) & 1;
        par = (par << 1) | (uint32_t)p;
    }
    return ((uint32_t)d29 << 31) | ((uint32_t)d30 << 30) | (w << 6) | par;
}

// Sends the 150-byte data block through 30-bit words with parity and strips
// them again with decode_word, as a receiver decoder does.
void through_parity(const uint8_t* src, uint8_t* dst) {
    int d29 = 0, d30 = 0;
    for (int w = 0; w < 50; w++) {
        uint32_t d = getbitu(src, 24 * w, 24);
        uint32_t word = gps_word(d, d29, d30);
        ASSERT_EQ(decode_word(word, dst + 3 * w), 1) << "word " << w;
        d29 = (word >> 1) & 1;
        d30 = word & 1;
    }
}

std::vector<Fld> gps_fields() {
    return {{EF(a), {{424, 32}}, false, p2(-19), true},
            {EF(e), {{376, 32}}, false, p2(-33)},
            {EF(i0), {{592, 32}}, true, p2(-31) * kSc},
            {EF(omg0), {{544, 32}}, true, p2(-31) * kSc},
            {EF(omg), {{640, 32}}, true, p2(-31) * kSc},
            {EF(m0), {{328, 32}}, true, p2(-31) * kSc},
            {EF(deln), {{312, 16}}, true, p2(-43) * kSc},
            {EF(omgd), {{672, 24}}, true, p2(-43) * kSc},
            {EF(idot), {{704, 14}}, true, p2(-43) * kSc},
            {EF(crc), {{624, 16}}, true, p2(-5)},
            {EF(crs), {{296, 16}}, true, p2(-5)},
            {EF(cuc), {{360, 16}}, true, p2(-29)},
            {EF(cus), {{408, 16}}, true, p2(-29)},
            {EF(cic), {{528, 16}}, true, p2(-29)},
            {EF(cis), {{576, 16}}, true, p2(-29)},
            {EF(f0), {{216, 22}}, true, p2(-31)},
            {EF(f1), {{200, 16}}, true, p2(-43)},
            {EF(f2), {{192, 8}}, true, p2(-55)},
            {EF(tgd[1]), {{0, 0}}, false, 0},  // always 0 (reads TLM bits: 0)
            {EF(sva), {{60, 4}}, false, 1},
            {EF(svh), {{64, 6}}, false, 1},
            {EF(code), {{58, 2}}, false, 1},
            {EF(flag), {{72, 1}}, false, 1}};
}

// Subframes 1-3 on random background: ids, one issue, times.
void gps_eph_frame(uint8_t* b, int iodc, int wn, double tow, double toes,
                   double tocs) {
    for (int s = 0; s < 3; s++) {
        setbitu(b, 240 * s, 8, 0x8B);
        setbitu(b, 240 * s + 24, 17, (uint32_t)(tow / 6) + s);
        setbitu(b, 240 * s + 43, 3, s + 1);
    }
    setbitu(b, 48, 10, wn);
    setbitu(b, 70, 2, iodc >> 8);
    setbitu(b, 168, 8, iodc & 0xFF);
    setbitu(b, 288, 8, iodc & 0xFF);
    setbitu(b, 696, 8, iodc & 0xFF);
    setbitu(b, 456, 16, (uint32_t)(toes / 16));
    setbitu(b, 176, 16, (uint32_t)(tocs / 16));
}

TEST(GpsLnav, EphemerisRoundTripThroughParity) {
    std::vector<Fld> tab = gps_fields();
    tab.erase(tab.begin() + 18);  // the group-delay row above has no field
    for (int sys : {SYS_GPS, SYS_QZS}) {
        for (int trial = 0; trial < 20; trial++) {
            uint8_t src[150], blk[150];
            randomize(src, sizeof(src));
            std::vector<int64_t> raw = fill(src, tab);
            gps_eph_frame(src, 0x12A, 301, 345600, 352000, 352000);
            setbitu(src, 160, 8, 0x05);
            int fitf = trial & 1;
            setbitu(src, 472, 1, fitf);
            through_parity(src, blk);
            ASSERT_EQ(memcmp(src, blk, sizeof(blk)), 0);

            ephrec e = empty_eph();
            e.sat = 99;
            ASSERT_EQ(decode_frame(blk, sys, &e, nullptr, nullptr, nullptr), 1);
            check(e, tab, raw);
            EXPECT_EQ(e.sat, 0);
            EXPECT_EQ(e.iode, 0x2A);
            EXPECT_EQ(e.iodc, 0x12A);
            EXPECT_DOUBLE_EQ(e.tgd[0], 5 * p2(-31));
            for (int k = 1; k < 6; k++) EXPECT_EQ(e.tgd[k], 0.0);
            EXPECT_EQ(e.toes, 352000.0);
            int week = adjgpsweek(301);
            EXPECT_EQ(e.week, week);
            EXPECT_EQ(timediff(e.ttr, gpst2time(week, 345600)), 0.0);
            EXPECT_EQ(timediff(e.toe, gpst2time(week, 352000)), 0.0);
            double fit = sys == SYS_GPS ? (fitf ? 6 : 4) : (fitf ? 4 : 2);
            EXPECT_EQ(e.fit, fit);
        }
    }
}

TEST(GpsLnav, IssueMismatchAndMissingSubframes) {
    uint8_t b[150];
    randomize(b, sizeof(b));
    gps_eph_frame(b, 0x12A, 301, 345600, 352000, 352000);
    ephrec e = empty_eph();
    ASSERT_EQ(decode_frame(b, SYS_GPS, &e, nullptr, nullptr, nullptr), 1);

    struct Case {
        const char* what;
        std::function<void(uint8_t*)> spoil;
    } cases[] = {
        {"IODC low bits differ", [](uint8_t* x) { setbitu(x, 168, 8, 0x2B); }},
        {"IODE of subframe 3 differs", [](uint8_t* x) { setbitu(x, 696, 8, 0x2B); }},
        {"IODE of subframe 2 differs", [](uint8_t* x) { setbitu(x, 288, 8, 0x00); }},
        {"subframe 2 missing", [](uint8_t* x) { memset(x + 30, 0, 30); }},
        {"subframe 3 holds subframe 4", [](uint8_t* x) { setbitu(x, 523, 3, 4); }},
        {"subframe 1 missing", [](uint8_t* x) { memset(x, 0, 30); }},
    };
    for (const Case& c : cases) {
        uint8_t x[150];
        memcpy(x, b, sizeof(x));
        c.spoil(x);
        ephrec f = empty_eph();
        EXPECT_EQ(decode_frame(x, SYS_GPS, &f, nullptr, nullptr, nullptr), 0) << c.what;
        EXPECT_EQ(f.iode, -1) << c.what << ": ephemeris written";
    }
    // the IODC 0x02B case: high bits agree, low byte differs from IODE 0x2A
    uint8_t x[150];
    memcpy(x, b, sizeof(x));
    setbitu(x, 70, 2, 0);
    setbitu(x, 168, 8, 0x2B);
    EXPECT_EQ(decode_frame(x, SYS_GPS, &e, nullptr, nullptr, nullptr), 0);
}

TEST(GpsLnav, WeekOfToeAndGroupDelayMark) {
    struct Case {
        double tow, toes;
        int dweek;
    } cases[] = {
        {604800 - 600, 592, +1},  // toe just after the week turns
        {1200, 604800 - 800, -1},  // toe just before the week began
        {302400, 0, 0},            // exactly half a week: same week
        {302400, 604784, 0},
    };
    for (const Case& c : cases) {
        uint8_t b[150] = {};
        gps_eph_frame(b, 7, 500, c.tow, c.toes, c.toes);
        setbitu(b, 160, 8, 0x80);
        ephrec e{};
        ASSERT_EQ(decode_frame(b, SYS_GPS, &e, nullptr, nullptr, nullptr), 1);
        int week = adjgpsweek(500);
        EXPECT_EQ(e.week, week + c.dweek) << c.tow;
        EXPECT_EQ(timediff(e.toe, gpst2time(week + c.dweek, c.toes)), 0.0);
        EXPECT_EQ(timediff(e.toc, e.toe), 0.0);
        EXPECT_EQ(timediff(e.ttr, gpst2time(week, c.tow)), 0.0);
        EXPECT_EQ(e.tgd[0], 0.0);  // raw -128 marks "no value"
    }
}

// Almanac page (subframe 4 or 5 layout) into a 30-byte slot.
struct AlmRaw {
    int64_t e, toa, di, omgd, svh, sqrta, omg0, omg, m0, af0, af1;
};
AlmRaw put_alm(uint8_t* s, int frm, int dataid, int svid, int toa, bool sgne) {
    AlmRaw r;
    std::uniform_int_distribution<int64_t> u8(0, 255);
    r.e = sgne ? (int64_t)(rng()() % 65536) - 32768 : (int64_t)(rng()() % 65536);
    r.toa = toa;
    r.di = (int64_t)(rng()() % 65536) - 32768;
    r.omgd = (int64_t)(rng()() % 65536) - 32768;
    r.svh = u8(rng());
    r.sqrta = (int64_t)(rng()() % (1 << 24));
    r.omg0 = (int64_t)(rng()() % (1 << 24)) - (1 << 23);
    r.omg = (int64_t)(rng()() % (1 << 24)) - (1 << 23);
    r.m0 = (int64_t)(rng()() % (1 << 24)) - (1 << 23);
    r.af0 = (int64_t)(rng()() % 2048) - 1024;
    r.af1 = (int64_t)(rng()() % 2048) - 1024;
    setbitu(s, 43, 3, frm);
    setbitu(s, 48, 2, dataid);
    setbitu(s, 50, 6, svid);
    put(s, {{56, 16}}, r.e);
    put(s, {{72, 8}}, r.toa);
    put(s, {{80, 16}}, r.di);
    put(s, {{96, 16}}, r.omgd);
    put(s, {{112, 8}}, r.svh);
    put(s, {{120, 24}}, r.sqrta);
    put(s, {{144, 24}}, r.omg0);
    put(s, {{168, 24}}, r.omg);
    put(s, {{192, 24}}, r.m0);
    put(s, {{216, 8}, {235, 3}}, r.af0);
    put(s, {{224, 11}}, r.af1);
    return r;
}

void check_alm(const almrec& a, const AlmRaw& r, double eoff, double iref) {
    EXPECT_DOUBLE_EQ(a.e, r.e * p2(-21) + eoff);
    EXPECT_EQ(a.toas, r.toa * 4096.0);
    EXPECT_DOUBLE_EQ(a.i0, (iref + r.di * p2(-19)) * kSc);
    EXPECT_DOUBLE_EQ(a.omgd, r.omgd * p2(-38) * kSc);
    EXPECT_EQ(a.svh, r.svh);
    EXPECT_DOUBLE_EQ(a.a, std::pow(r.sqrta * p2(-11), 2));
    EXPECT_DOUBLE_EQ(a.omg0, r.omg0 * p2(-23) * kSc);
    EXPECT_DOUBLE_EQ(a.omg, r.omg * p2(-23) * kSc);
    EXPECT_DOUBLE_EQ(a.m0, r.m0 * p2(-23) * kSc);
    EXPECT_DOUBLE_EQ(a.f0, r.af0 * p2(-20));
    EXPECT_DOUBLE_EQ(a.f1, r.af1 * p2(-38));
}

TEST(GpsLnav, AlmanacPagesThenHealthAndTimePage) {
    std::vector<almrec> alm(MAXSAT, empty_alm());
    uint8_t b[150];
    randomize(b, sizeof(b));
    setbitu(b + 90, 43, 3, 1);  // subframe-4 slot holds something else
    AlmRaw r = put_alm(b + 120, 5, 1, 3, 144, false);
    ASSERT_EQ(decode_frame(b, SYS_GPS, nullptr, alm.data(), nullptr, nullptr), 1);
    const almrec& a = alm[2];
    EXPECT_EQ(a.sat, 3);
    EXPECT_EQ(a.week, 0);
    EXPECT_EQ(a.toa.time, 0);
    check_alm(a, r, 0.0, 0.30);

    // PRN 28 from subframe 4; QZSS PRN 195 (orbit type 1) and 200 (type 2)
    AlmRaw r28 = put_alm(b + 90, 4, 1, 28, 144, false);
    AlmRaw rq = put_alm(b + 120, 5, 3, 3, 144, true);
    ASSERT_EQ(decode_frame(b, SYS_GPS, nullptr, alm.data(), nullptr, nullptr), 1);
    check_alm(alm[27], r28, 0.0, 0.30);
    int q3 = satno(SYS_QZS, 195), q8 = satno(SYS_QZS, 200);
    EXPECT_EQ(alm[q3 - 1].sat, q3);
    check_alm(alm[q3 - 1], rq, 0.06, 0.25);
    setbitu(b + 90, 43, 3, 0);
    AlmRaw rg = put_alm(b + 120, 5, 3, 8, 144, true);
    ASSERT_EQ(decode_frame(b, SYS_QZS, nullptr, alm.data(), nullptr, nullptr), 1);
    check_alm(alm[q8 - 1], rg, 0.0, 0.0);

    // health and time page (SV ID 51) of the same toa: week and toa time set,
    // health of PRN 1-24 from its 6-bit fields
    uint8_t* s5 = b + 120;
    setbitu(s5, 48, 2, 1);
    setbitu(s5, 50, 6, 51);
    setbitu(s5, 56, 8, 144);
    int wna = 0xA7;
    setbitu(s5, 64, 8, wna);
    for (int prn = 1; prn <= 24; prn++) setbitu(s5, 72 + 6 * (prn - 1), 6, prn + 10);
    ASSERT_EQ(decode_frame(b, SYS_GPS, nullptr, alm.data(), nullptr, nullptr), 1);
    int wnow = (int)gpsweek_of(timeget());
    EXPECT_EQ(a.week % 256, wna);
    EXPECT_LE(std::abs(a.week - wnow), 128);  // nearest week of those low bits
    EXPECT_EQ(timediff(a.toa, gpst2time(a.week, 144 * 4096.0)), 0.0);
    EXPECT_EQ(a.svh, 13);
    EXPECT_EQ(alm[27].week, a.week);  // PRN 28 of the same toa
    EXPECT_EQ(alm[q3 - 1].week, 0);   // QZSS records untouched by a GPS page

    // subframe-4 page 25 (SV ID 63): health of PRN 25-32
    memset(b + 90, 0, 30);
    setbitu(b + 90, 43, 3, 4);
    setbitu(b + 90, 48, 2, 1);
    setbitu(b + 90, 50, 6, 63);
    for (int prn = 25; prn <= 32; prn++) setbitu(b + 90, 186 + 6 * (prn - 25), 6, prn);
    setbitu(s5, 43, 3, 0);
    ASSERT_EQ(decode_frame(b, SYS_GPS, nullptr, alm.data(), nullptr, nullptr), 1);
    EXPECT_EQ(alm[27].svh, 28);
    EXPECT_EQ(alm[31].svh, 32);

    // nothing usable: other page, wrong slot ids, unknown data id
    setbitu(b + 90, 50, 6, 57);
    EXPECT_EQ(decode_frame(b, SYS_GPS, nullptr, alm.data(), nullptr, nullptr), 0);
    put_alm(b + 120, 4, 1, 3, 1, false);  // subframe 4 in the subframe-5 slot
    EXPECT_EQ(decode_frame(b, SYS_GPS, nullptr, alm.data(), nullptr, nullptr), 0);
    put_alm(b + 120, 5, 2, 3, 1, false);
    EXPECT_EQ(decode_frame(b, SYS_GPS, nullptr, alm.data(), nullptr, nullptr), 0);
}

// Ionosphere and UTC page (SV ID 56) with known values; returns raw values.
std::vector<int64_t> put_ionutc(uint8_t* s, int frm, int dataid) {
    setbitu(s, 43, 3, frm);
    setbitu(s, 48, 2, dataid);
    setbitu(s, 50, 6, 56);
    std::vector<int64_t> v = {-3, 5, -128, 127, 17, -2, 1, -1,       // ion
                              -123456789, 4567890, 147, 201, 18, 215, 7, -19};
    for (int i = 0; i < 8; i++) put(s, {{56 + 8 * i, 8}}, v[i]);
    put(s, {{144, 32}}, v[8]);
    put(s, {{120, 24}}, v[9]);
    for (int i = 0; i < 6; i++) put(s, {{176 + 8 * i, 8}}, v[10 + i]);
    return v;
}

TEST(GpsLnav, IonosphereAndUtcPage) {
    const double isc[8] = {p2(-30), p2(-27), p2(-24), p2(-24),
                           p2(11),  p2(14),  p2(16),  p2(16)};
    struct Case {
        const char* what;
        int slot, frm, dataid, sys;
        bool ok;
    } cases[] = {
        {"GPS page 18 in subframe 4", 90, 4, 1, SYS_GPS, true},
        {"QZSS page in subframe 5", 120, 5, 3, SYS_QZS, true},
        {"GPS data id in subframe 5", 120, 5, 1, SYS_GPS, false},
        {"subframe id does not match slot", 90, 5, 1, SYS_GPS, false},
    };
    for (const Case& c : cases) {
        uint8_t b[150];
        randomize(b, sizeof(b));  // subframes 1-3 garbage: never looked at
        setbitu(b + 90, 43, 3, 0);
        setbitu(b + 120, 43, 3, 0);
        std::vector<int64_t> v = put_ionutc(b + c.slot, c.frm, c.dataid);
        double ion[8] = {}, utc[8] = {};
        EXPECT_EQ(decode_frame(b, c.sys, nullptr, nullptr, nullptr, utc), c.ok) << c.what;
        EXPECT_EQ(decode_frame(b, c.sys, nullptr, nullptr, ion, nullptr), c.ok) << c.what;
        if (!c.ok) continue;
        for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(ion[i], v[i] * isc[i]) << i;
        EXPECT_DOUBLE_EQ(utc[0], v[8] * p2(-30));
        EXPECT_DOUBLE_EQ(utc[1], v[9] * p2(-50));
        EXPECT_EQ(utc[2], 147 * 4096.0);
        const double rest[5] = {201, 18, 215, 7, -19};
        for (int i = 0; i < 5; i++) EXPECT_EQ(utc[3 + i], rest[i]);
    }
    // with all outputs, a missing ion/UTC page fails after the ephemeris
    uint8_t b[150] = {};
    gps_eph_frame(b, 3, 10, 600, 7200, 7200);
    ephrec e{};
    std::vector<almrec> alm(MAXSAT, empty_alm());
    put_alm(b + 120, 5, 1, 5, 10, false);
    double ion[8], utc[8];
    EXPECT_EQ(decode_frame(b, SYS_GPS, &e, alm.data(), ion, utc), 0);
    EXPECT_EQ(e.iode, 3);
    EXPECT_EQ(alm[4].sat, 5);
    EXPECT_EQ(decode_frame(b, SYS_GPS, nullptr, nullptr, nullptr, nullptr), 1);
}

// =============================== GLONASS =====================================

// Hamming check bits of the ICD: check k (1-7) covers the bits of its mask
// (bit-wise, including its own check bit at 85 - k) with even parity; the
// overall parity (bit 77) makes the whole string even.
void glo_hamming(uint8_t* s) {
    static const uint8_t mask[7][11] = {
        {0x55, 0x55, 0x5A, 0xAA, 0xAA, 0xAA, 0xB5, 0x55, 0x6A, 0xD8, 0x08},
        {0x66, 0x66, 0x6C, 0xCC, 0xCC, 0xCC, 0xD9, 0x99, 0xB3, 0x68, 0x10},
        {0x87, 0x87, 0x8F, 0x0F, 0x0F, 0x0F, 0x1E, 0x1E, 0x3C, 0x70, 0x20},
        {0x07, 0xF8, 0x0F, 0xF0, 0x0F, 0xF0, 0x1F, 0xE0, 0x3F, 0x80, 0x40},
        {0xF8, 0x00, 0x0F, 0xFF, 0xF0, 0x00, 0x1F, 0xFF, 0xC0, 0x00, 0x80},
        {0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x01, 0x00},
        {0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}};
    setbitu(s, 77, 8, 0);
    s[10] &= 0xF8;
    for (int k = 0; k < 7; k++) {
        int par = 0;
        for (int bit = 0; bit < 85; bit++)
            if ((mask[k][bit / 8] >> (7 - bit % 8)) & 1) par ^= (int)getbitu(s, bit, 1);
        setbitu(s, 84 - k, 1, par);
    }
    int all = 0;
    for (int bit = 0; bit < 85; bit++) all ^= (int)getbitu(s, bit, 1);
    setbitu(s, 77, 1, all);
}

TEST(Glonass, HammingCheck) {
    uint8_t z[11] = {};
    EXPECT_EQ(test_glostr(z), 1);
    // single errors: only a flipped check bit 1-7 (bits 78-84) is tolerated
    for (int bit = 0; bit < 85; bit++) {
        uint8_t s[11] = {};
        setbitu(s, bit, 1, 1);
        EXPECT_EQ(test_glostr(s), bit >= 78 ? 1 : 0) << "bit " << bit;
    }
    // random data with its check bits passes; any single data-bit error fails
    for (int trial = 0; trial < 50; trial++) {
        uint8_t s[11];
        randomize(s, sizeof(s));
        setbitu(s, 0, 1, 0);
        glo_hamming(s);
        ASSERT_EQ(test_glostr(s), 1);
        int bit = 1 + (int)(rng()() % 76);
        s[bit / 8] ^= (uint8_t)(0x80 >> (bit % 8));
        EXPECT_EQ(test_glostr(s), 0) << "bit " << bit;
    }
}

struct GloRaw {
    int64_t xv[3], xa[3], xp[3], gam, tau, dtau;
};

// Strings 1-5 (80-bit images) with the given times and random vectors.
GloRaw glo_frame(uint8_t* b, int h, int m, int s30, int tb, int slot) {
    GloRaw r;
    memset(b, 0, 50);
    for (int k = 0; k < 5; k++) setbitu(b + 10 * k, 1, 4, k + 1);
    auto sm = [](int bits) {
        int64_t mag = (int64_t)(rng()() % (1ull << (bits - 1)));
        return (rng()() & 1) ? -mag : mag;
    };
    for (int i = 0; i < 3; i++) {
        uint8_t* s = b + 10 * i;
        r.xv[i] = sm(24);
        r.xa[i] = sm(5);
        r.xp[i] = sm(27);
        putg(s, 21, 24, r.xv[i]);
        putg(s, 45, 5, r.xa[i]);
        putg(s, 50, 27, r.xp[i]);
    }
    setbitu(b, 7, 2, 2);  // P1
    setbitu(b, 9, 5, h);
    setbitu(b, 14, 6, m);
    setbitu(b, 20, 1, s30);
    setbitu(b + 10, 5, 1, 1);  // Bn
    setbitu(b + 10, 8, 1, 1);  // P2
    setbitu(b + 10, 9, 7, tb);
    setbitu(b + 20, 5, 1, 1);  // P3
    r.gam = sm(11);
    putg(b + 20, 6, 11, r.gam);
    setbitu(b + 20, 18, 2, 3);  // P
    setbitu(b + 20, 20, 1, 1);  // ln
    r.tau = sm(22);
    r.dtau = sm(5);
    putg(b + 30, 5, 22, r.tau);
    putg(b + 30, 27, 5, r.dtau);
    setbitu(b + 30, 32, 5, 17);  // En
    setbitu(b + 30, 51, 1, 1);   // P4
    setbitu(b + 30, 52, 4, 9);   // FT
    setbitu(b + 30, 70, 5, slot);
    setbitu(b + 30, 75, 2, 1);   // M
    // string 5: N_A, tau_c, a reserved bit, N4, tau_GPS, l_n
    setbitu(b + 40, 5, 11, 1008);      // N_A
    putg(b + 40, 16, 32, -987654321);  // tau_c
    setbitu(b + 40, 49, 5, 6);         // N4
    putg(b + 40, 54, 22, -1234567);    // tau_GPS
    setbitu(b + 40, 76, 1, 1);         // l_n
    return r;
}

gnsstime utc_at(double y, double mo, double d, double h, double mi, double s) {
    double ep[6] = {y, mo, d, h, mi, s};
    return utc2gpst(epoch2time(ep));
}

TEST(Glonass, StringsRoundTrip) {
    uint8_t b[50];
    GloRaw r = glo_frame(b, 13, 45, 1, 60, 11);  // 13:45:30, tb 15:00 Moscow
    gephrec g{};
    g.tof = utc_at(2026, 3, 1, 10, 46, 0);
    double utc[8];
    ASSERT_EQ(decode_glostr(b, &g, utc), 1);
    EXPECT_EQ(g.sat, satno(SYS_GLO, 11));
    EXPECT_EQ(g.iode, 60);
    EXPECT_EQ(g.frq, 0);
    EXPECT_EQ(g.svh, 1 | 8);
    EXPECT_EQ(g.flags, 3 | 2 << 2 | 1 << 4 | 1 << 5 | 1 << 6 | 1 << 7);
    EXPECT_EQ(g.sva, 9);
    EXPECT_EQ(g.age, 17);
    EXPECT_EQ(timediff(g.tof, utc_at(2026, 3, 1, 10, 45, 30)), 0.0);
    EXPECT_EQ(timediff(g.toe, utc_at(2026, 3, 1, 12, 0, 0)), 0.0);
    for (int i = 0; i < 3; i++) {
        EXPECT_DOUBLE_EQ(g.vel[i], r.xv[i] * p2(-20) * 1e3);
        EXPECT_DOUBLE_EQ(g.acc[i], r.xa[i] * p2(-30) * 1e3);
        EXPECT_DOUBLE_EQ(g.pos[i], r.xp[i] * p2(-11) * 1e3);
    }
    EXPECT_DOUBLE_EQ(g.gamn, r.gam * p2(-40));
    EXPECT_DOUBLE_EQ(g.taun, r.tau * p2(-30));
    EXPECT_DOUBLE_EQ(g.dtaun, r.dtau * p2(-30));
    EXPECT_DOUBLE_EQ(utc[0], -987654321 * p2(-31));
    EXPECT_DOUBLE_EQ(utc[1], -1234567 * p2(-30));
    for (int i = 2; i < 8; i++) EXPECT_EQ(utc[i], 0.0);
}

TEST(Glonass, FrameAndReferenceTimeAcrossMidnight) {
    struct Case {
        const char* what;
        int h, m, tb;
        gnsstime rcv, tof, toe;
    } cases[] = {
        {"tk 03:00 Moscow at 23:59:50 UTC", 3, 0, 4, utc_at(2026, 3, 1, 23, 59, 50),
         utc_at(2026, 3, 2, 0, 0, 0), utc_at(2026, 3, 1, 22, 0, 0)},
        {"tb 0 at 10:00 UTC", 13, 0, 0, utc_at(2026, 3, 1, 10, 0, 0),
         utc_at(2026, 3, 1, 10, 0, 0), utc_at(2026, 3, 1, 21, 0, 0)},
        {"tb 0 at 08:00 UTC", 11, 0, 0, utc_at(2026, 3, 1, 8, 0, 0),
         utc_at(2026, 3, 1, 8, 0, 0), utc_at(2026, 2, 28, 21, 0, 0)},
    };
    for (const Case& c : cases) {
        uint8_t b[50];
        glo_frame(b, c.h, c.m, 0, c.tb, 1);
        gephrec g{};
        g.tof = c.rcv;
        ASSERT_EQ(decode_glostr(b, &g, nullptr), 1) << c.what;
        EXPECT_EQ(timediff(g.tof, c.tof), 0.0) << c.what;
        EXPECT_EQ(timediff(g.toe, c.toe), 0.0) << c.what;
    }
}

TEST(Glonass, MissingStringsAndBadSlot) {
    uint8_t b[50];
    glo_frame(b, 1, 0, 0, 8, 5);
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> spoil;
    } cases[] = {
        {"string 3 missing", [](uint8_t* x) { memset(x + 20, 0, 10); }},
        {"strings out of order", [](uint8_t* x) { setbitu(x + 10, 1, 4, 4); }},
        {"slot 0", [](uint8_t* x) { setbitu(x + 30, 70, 5, 0); }},
        {"slot 28", [](uint8_t* x) { setbitu(x + 30, 70, 5, 28); }},
        {"slot 31", [](uint8_t* x) { setbitu(x + 30, 70, 5, 31); }},
    };
    for (const Case& c : cases) {
        uint8_t x[50];
        memcpy(x, b, sizeof(x));
        c.spoil(x);
        gephrec g = empty_geph();
        EXPECT_EQ(decode_glostr(x, &g, nullptr), 0) << c.what;
        EXPECT_EQ(g.iode, -1) << c.what;
        double utc[8];
        EXPECT_EQ(decode_glostr(x, nullptr, utc), 1) << c.what;  // string 5 alone
    }
    setbitu(b + 40, 1, 4, 6);
    double utc[8];
    EXPECT_EQ(decode_glostr(b, nullptr, utc), 0);
}

// =============================== Galileo =====================================

std::vector<Fld> inav_fields() {
    const int w1 = 128, w2 = 256, w3 = 384, w4 = 512, w5 = 640;
    return {{EF(m0), {{w1 + 30, 32}}, true, p2(-31) * kSc},
            {EF(e), {{w1 + 62, 32}}, false, p2(-33)},
            {EF(a), {{w1 + 94, 32}}, false, p2(-19), true},
            {EF(omg0), {{w2 + 16, 32}}, true, p2(-31) * kSc},
            {EF(i0), {{w2 + 48, 32}}, true, p2(-31) * kSc},
            {EF(omg), {{w2 + 80, 32}}, true, p2(-31) * kSc},
            {EF(idot), {{w2 + 112, 14}}, true, p2(-43) * kSc},
            {EF(omgd), {{w3 + 16, 24}}, true, p2(-43) * kSc},
            {EF(deln), {{w3 + 40, 16}}, true, p2(-43) * kSc},
            {EF(cuc), {{w3 + 56, 16}}, true, p2(-29)},
            {EF(cus), {{w3 + 72, 16}}, true, p2(-29)},
            {EF(crc), {{w3 + 88, 16}}, true, p2(-5)},
            {EF(crs), {{w3 + 104, 16}}, true, p2(-5)},
            {EF(sva), {{w3 + 120, 8}}, false, 1},
            {EF(cic), {{w4 + 22, 16}}, true, p2(-29)},
            {EF(cis), {{w4 + 38, 16}}, true, p2(-29)},
            {EF(f0), {{w4 + 68, 31}}, true, p2(-34)},
            {EF(f1), {{w4 + 99, 21}}, true, p2(-46)},
            {EF(f2), {{w4 + 120, 6}}, true, p2(-59)},
            {EF(tgd[0]), {{w5 + 47, 10}}, true, p2(-32)},
            {EF(tgd[1]), {{w5 + 57, 10}}, true, p2(-32)}};
}

void inav_frame(uint8_t* b, int iod, int svid, int wn, int tow, int toe, int toc) {
    for (int k = 1; k <= 6; k++) setbitu(b + 16 * k, 0, 6, k);
    for (int k = 1; k <= 4; k++) setbitu(b + 16 * k, 6, 10, iod);
    setbitu(b + 64, 16, 6, svid);
    setbitu(b + 16, 16, 14, toe / 60);
    setbitu(b + 64, 54, 14, toc / 60);
    setbitu(b + 80, 73, 12, wn);
    setbitu(b + 80, 85, 20, tow);
    // health: E5b HS 2, E1-B HS 1, E5b DVS 1, E1-B DVS 0
    setbitu(b + 80, 67, 2, 2);
    setbitu(b + 80, 69, 2, 1);
    setbitu(b + 80, 71, 1, 1);
    setbitu(b + 80, 72, 1, 0);
    // ionosphere ai0 1000, ai1 -300, ai2 5000, flags 0x15
    setbitu(b + 80, 6, 11, 1000);
    setbits(b + 80, 17, 11, -300);
    setbits(b + 80, 28, 14, 5000);
    setbitu(b + 80, 42, 5, 0x15);
    // UTC word 6
    setbits(b + 96, 6, 32, -55555555);
    setbits(b + 96, 38, 24, 654321);
    setbits(b + 96, 62, 8, 18);
    setbitu(b + 96, 70, 8, 100);
    setbitu(b + 96, 78, 8, 250);
    setbitu(b + 96, 86, 8, 137);
    setbitu(b + 96, 94, 3, 7);
    setbits(b + 96, 97, 8, -1);
}

void check_gal_ionutc(const double* ion, const double* utc, int totraw) {
    EXPECT_EQ(ion[0], 250.0);
    EXPECT_DOUBLE_EQ(ion[1], -300 * p2(-8));
    EXPECT_DOUBLE_EQ(ion[2], 5000 * p2(-15));
    EXPECT_EQ(ion[3], 0x15);
    EXPECT_DOUBLE_EQ(utc[0], -55555555 * p2(-30));
    EXPECT_DOUBLE_EQ(utc[1], 654321 * p2(-50));
    EXPECT_EQ(utc[2], totraw * 3600.0);
    const double rest[5] = {250, 18, 137, 7, -1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(utc[3 + i], rest[i]) << i;
}

TEST(Galileo, InavRoundTrip) {
    std::vector<Fld> tab = inav_fields();
    for (int trial = 0; trial < 30; trial++) {
        uint8_t b[112];
        randomize(b, sizeof(b));
        std::vector<int64_t> raw = fill(b, tab);
        inav_frame(b, 77, 36, 1200, 300000, 303000, 303000);
        ephrec e{};
        double ion[4], utc[8];
        ASSERT_EQ(decode_gal_inav(b, &e, ion, utc), 1);
        check(e, tab, raw);
        EXPECT_EQ(e.sat, satno(SYS_GAL, 36));
        EXPECT_EQ(e.iode, 77);
        EXPECT_EQ(e.iodc, 77);
        EXPECT_EQ(e.svh, 0 | 1 << 1 | 1 << 6 | 2 << 7);
        EXPECT_EQ(e.code, 512);
        EXPECT_EQ(e.week, 1200 + 1024);
        EXPECT_EQ(e.toes, 303000.0);
        EXPECT_EQ(timediff(e.ttr, gst2time(1200, 300000)), 0.0);
        EXPECT_EQ(timediff(e.toe, gst2time(1200, 303000)), 0.0);
        check_gal_ionutc(ion, utc, 100);
    }
}

TEST(Galileo, InavIssuesTypesAndWeek) {
    uint8_t b[112] = {};
    inav_frame(b, 5, 12, 1300, 604800 - 800, 600, 600);
    ephrec e{};
    ASSERT_EQ(decode_gal_inav(b, &e, nullptr, nullptr), 1);
    EXPECT_EQ(e.week, 1300 + 1025);
    EXPECT_EQ(timediff(e.toe, gst2time(1301, 600)), 0.0);
    EXPECT_EQ(timediff(e.toc, gst2time(1301, 600)), 0.0);

    struct Case {
        const char* what;
        std::function<void(uint8_t*)> spoil;
        int ret;
    } cases[] = {
        {"word 5 of another issue still combines",
         [](uint8_t* x) { setbitu(x + 80, 6, 10, 999); }, 1},
        {"word 3 of another issue", [](uint8_t* x) { setbitu(x + 48, 6, 10, 6); }, 0},
        {"word 2 missing", [](uint8_t* x) { memset(x + 32, 0, 16); }, 0},
        {"SVID 0", [](uint8_t* x) { setbitu(x + 64, 16, 6, 0); }, 0},
        {"SVID 37", [](uint8_t* x) { setbitu(x + 64, 16, 6, 37); }, 0},
    };
    for (const Case& c : cases) {
        uint8_t x[112];
        memcpy(x, b, sizeof(x));
        c.spoil(x);
        ephrec f = empty_eph();
        EXPECT_EQ(decode_gal_inav(x, &f, nullptr, nullptr), c.ret) << c.what;
        EXPECT_EQ(f.iode, c.ret ? 5 : -1) << c.what;
    }
    // word 6 never received: ephemeris and ionosphere written, result 0
    memset(b + 96, 0, 16);
    ephrec f = empty_eph();
    double ion[4] = {}, utc[8] = {};
    EXPECT_EQ(decode_gal_inav(b, &f, ion, utc), 0);
    EXPECT_EQ(f.iode, 5);
    EXPECT_EQ(ion[0], 250.0);
}

std::vector<Fld> fnav_fields() {
    const int p1 = 0, p2_ = 248, p3 = 496, p4 = 744;
    return {{EF(f0), {{p1 + 36, 31}}, true, p2(-34)},
            {EF(f1), {{p1 + 67, 21}}, true, p2(-46)},
            {EF(f2), {{p1 + 88, 6}}, true, p2(-59)},
            {EF(sva), {{p1 + 94, 8}}, false, 1},
            {EF(tgd[0]), {{p1 + 143, 10}}, true, p2(-32)},
            {EF(m0), {{p2_ + 16, 32}}, true, p2(-31) * kSc},
            {EF(omgd), {{p2_ + 48, 24}}, true, p2(-43) * kSc},
            {EF(e), {{p2_ + 72, 32}}, false, p2(-33)},
            {EF(a), {{p2_ + 104, 32}}, false, p2(-19), true},
            {EF(omg0), {{p2_ + 136, 32}}, true, p2(-31) * kSc},
            {EF(idot), {{p2_ + 168, 14}}, true, p2(-43) * kSc},
            {EF(i0), {{p3 + 16, 32}}, true, p2(-31) * kSc},
            {EF(omg), {{p3 + 48, 32}}, true, p2(-31) * kSc},
            {EF(deln), {{p3 + 80, 16}}, true, p2(-43) * kSc},
            {EF(cuc), {{p3 + 96, 16}}, true, p2(-29)},
            {EF(cus), {{p3 + 112, 16}}, true, p2(-29)},
            {EF(crc), {{p3 + 128, 16}}, true, p2(-5)},
            {EF(crs), {{p3 + 144, 16}}, true, p2(-5)},
            {EF(cic), {{p4 + 16, 16}}, true, p2(-29)},
            {EF(cis), {{p4 + 32, 16}}, true, p2(-29)}};
}

void fnav_frame(uint8_t* b, int iod, int svid, int wn, int tow, int toe) {
    for (int k = 0; k < 4; k++) setbitu(b + 31 * k, 0, 6, k + 1);
    setbitu(b, 6, 6, svid);
    setbitu(b, 12, 10, iod);
    for (int k = 1; k < 4; k++) setbitu(b + 31 * k, 6, 10, iod);
    setbitu(b, 22, 14, toe / 60);
    setbitu(b + 62, 160, 14, toe / 60);
    setbitu(b, 155, 12, wn);
    setbitu(b, 167, 20, tow);
    setbitu(b, 153, 2, 3);  // E5a HS
    setbitu(b, 187, 1, 1);  // E5a DVS
    setbitu(b, 102, 11, 1000);
    setbits(b, 113, 11, -300);
    setbits(b, 124, 14, 5000);
    setbitu(b, 138, 5, 0x15);
    uint8_t* p4 = b + 93;
    setbits(p4, 48, 32, -55555555);
    setbits(p4, 80, 24, 654321);
    setbits(p4, 104, 8, 18);
    setbitu(p4, 112, 8, 20);
    setbitu(p4, 120, 8, 250);
    setbitu(p4, 128, 8, 137);
    setbitu(p4, 136, 3, 7);
    setbits(p4, 139, 8, -1);
}

TEST(Galileo, FnavRoundTripAndFaults) {
    std::vector<Fld> tab = fnav_fields();
    for (int trial = 0; trial < 30; trial++) {
        uint8_t b[124];
        randomize(b, sizeof(b));
        std::vector<int64_t> raw = fill(b, tab);
        fnav_frame(b, 1000, 1, 1100, 1200, 604200);
        ephrec e{};
        double ion[4], utc[8];
        ASSERT_EQ(decode_gal_fnav(b, &e, ion, utc), 1);
        check(e, tab, raw);
        EXPECT_EQ(e.sat, satno(SYS_GAL, 1));
        EXPECT_EQ(e.iode, 1000);
        EXPECT_EQ(e.svh, 1 << 3 | 3 << 4);
        EXPECT_EQ(e.code, 256);
        EXPECT_EQ(e.tgd[1], 0.0);
        EXPECT_EQ(e.week, 1099 + 1024);  // toe belongs to the week before
        EXPECT_EQ(timediff(e.toe, gst2time(1099, 604200)), 0.0);
        EXPECT_EQ(timediff(e.ttr, gst2time(1100, 1200)), 0.0);
        check_gal_ionutc(ion, utc, 20);
    }
    uint8_t b[124] = {};
    fnav_frame(b, 9, 30, 1100, 1200, 3600);
    uint8_t x[124];
    memcpy(x, b, sizeof(x));
    setbitu(x + 31, 6, 10, 8);  // page 2 of an older issue
    ephrec e = empty_eph();
    EXPECT_EQ(decode_gal_fnav(x, &e, nullptr, nullptr), 0);
    memcpy(x, b, sizeof(x));
    memset(x + 62, 0, 31);  // page 3 missing
    EXPECT_EQ(decode_gal_fnav(x, &e, nullptr, nullptr), 0);
    memcpy(x, b, sizeof(x));
    setbitu(x, 6, 6, 0);
    EXPECT_EQ(decode_gal_fnav(x, &e, nullptr, nullptr), 0);
    EXPECT_EQ(e.iode, -1);
    double utc[8];
    EXPECT_EQ(decode_gal_fnav(x, nullptr, nullptr, utc), 1);  // page 4 alone
}

// =============================== BeiDou ======================================

// BeiDou image header: FraID and SOW (high 8 bits at 18, low 12 at 30).
void bds_head(uint8_t* s, int fraid, unsigned sow) {
    setbitu(s, 15, 3, fraid);
    setbitu(s, 18, 8, sow >> 12);
    setbitu(s, 30, 12, sow & 0xFFF);
}

std::vector<Fld> d1_fields() {
    const int s1 = 0, s2 = 304, s3 = 608;
    return {{EF(svh), {{s1 + 42, 1}}, false, 1},
            {EF(iodc), {{s1 + 43, 5}}, false, 1},
            {EF(sva), {{s1 + 48, 4}}, false, 1},
            {EF(tgd[0]), {{s1 + 98, 10}}, true, 1e-10},
            {EF(tgd[1]), {{s1 + 108, 4}, {s1 + 120, 6}}, true, 1e-10},
            {EF(f2), {{s1 + 214, 11}}, true, p2(-66)},
            {EF(f0), {{s1 + 225, 7}, {s1 + 240, 17}}, true, p2(-33)},
            {EF(f1), {{s1 + 257, 5}, {s1 + 270, 17}}, true, p2(-50)},
            {EF(iode), {{s1 + 287, 5}}, false, 1},
            {EF(deln), {{s2 + 42, 10}, {s2 + 60, 6}}, true, p2(-43) * kSc},
            {EF(cuc), {{s2 + 66, 16}, {s2 + 90, 2}}, true, p2(-31)},
            {EF(m0), {{s2 + 92, 20}, {s2 + 120, 12}}, true, p2(-31) * kSc},
            {EF(e), {{s2 + 132, 10}, {s2 + 150, 22}}, false, p2(-33)},
            {EF(cus), {{s2 + 180, 18}}, true, p2(-31)},
            {EF(crc), {{s2 + 198, 4}, {s2 + 210, 14}}, true, p2(-6)},
            {EF(crs), {{s2 + 224, 8}, {s2 + 240, 10}}, true, p2(-6)},
            {EF(a), {{s2 + 250, 12}, {s2 + 270, 20}}, false, p2(-19), true},
            {EF(i0), {{s3 + 65, 17}, {s3 + 90, 15}}, true, p2(-31) * kSc},
            {EF(cic), {{s3 + 105, 7}, {s3 + 120, 11}}, true, p2(-31)},
            {EF(omgd), {{s3 + 131, 11}, {s3 + 150, 13}}, true, p2(-43) * kSc},
            {EF(cis), {{s3 + 163, 9}, {s3 + 180, 9}}, true, p2(-31)},
            {EF(idot), {{s3 + 189, 13}, {s3 + 210, 1}}, true, p2(-43) * kSc},
            {EF(omg0), {{s3 + 211, 21}, {s3 + 240, 11}}, true, p2(-31) * kSc},
            {EF(omg), {{s3 + 251, 11}, {s3 + 270, 21}}, true, p2(-31) * kSc}};
}

// Subframes 1-3 headers, week and toe/toc; subframe 5 page 10 with UTC.
void d1_frame(uint8_t* b, unsigned sow1, int wn, unsigned toe) {
    bds_head(b, 1, sow1);
    bds_head(b + 38, 2, sow1 + 6);
    bds_head(b + 76, 3, sow1 + 12);
    setbitu(b, 60, 13, wn);
    put(b, {{73, 9}, {90, 8}}, toe / 8);
    put(b, {{304 + 290, 2}, {608 + 42, 10}, {608 + 60, 5}}, toe / 8);
    uint8_t* s5 = b + 152;
    bds_head(s5, 5, sow1 + 24);
    setbitu(s5, 43, 7, 10);
    put(s5, {{50, 2}, {60, 6}}, -18);
    put(s5, {{66, 8}}, 19);
    put(s5, {{74, 8}}, 201);
    put(s5, {{90, 22}, {120, 10}}, -2000000000);
    put(s5, {{130, 12}, {150, 12}}, 8000000);
    put(s5, {{162, 8}}, 3);
    // ionosphere: alpha0-3, beta0-3
    const int64_t iv[8] = {-1, 2, -3, 4, -100, 50, -128, 127};
    put(b, {{126, 8}}, iv[0]);
    put(b, {{134, 8}}, iv[1]);
    put(b, {{150, 8}}, iv[2]);
    put(b, {{158, 8}}, iv[3]);
    put(b, {{166, 6}, {180, 2}}, iv[4]);
    put(b, {{182, 8}}, iv[5]);
    put(b, {{190, 8}}, iv[6]);
    put(b, {{198, 4}, {210, 4}}, iv[7]);
}

void check_bds_utc(const double* utc, double tot, int wn) {
    EXPECT_DOUBLE_EQ(utc[0], -2000000000 * p2(-30));
    EXPECT_DOUBLE_EQ(utc[1], 8000000 * p2(-50));
    EXPECT_EQ(utc[2], tot);
    EXPECT_EQ(utc[3], wn);
    EXPECT_EQ(utc[4], -18);
    EXPECT_EQ(utc[5], 201);
    EXPECT_EQ(utc[6], 3);
    EXPECT_EQ(utc[7], 19);
}

TEST(Beidou, D1RoundTrip) {
    std::vector<Fld> tab = d1_fields();
    const double isc[8] = {p2(-30), p2(-27), p2(-24), p2(-24),
                           p2(11),  p2(14),  p2(16),  p2(16)};
    const int64_t iv[8] = {-1, 2, -3, 4, -100, 50, -128, 127};
    for (int trial = 0; trial < 30; trial++) {
        uint8_t b[190];
        randomize(b, sizeof(b));
        std::vector<int64_t> raw = fill(b, tab);
        d1_frame(b, 100, 950, 7200);
        ephrec e{};
        double ion[8], utc[8];
        ASSERT_EQ(decode_bds_d1(b, &e, ion, utc), 1);
        check(e, tab, raw);
        EXPECT_EQ(e.flag, 1);
        EXPECT_EQ(e.week, 950);
        EXPECT_EQ(e.toes, 7200.0);
        EXPECT_EQ(timediff(e.toe, bdt2gpst(bdt2time(950, 7200))), 0.0);
        EXPECT_EQ(timediff(e.ttr, bdt2gpst(bdt2time(950, 100))), 0.0);
        for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(ion[i], iv[i] * isc[i]);
        check_bds_utc(utc, 124, 950);
    }
}

TEST(Beidou, D1SequenceWeekAndUtcPage) {
    uint8_t b[190] = {};
    d1_frame(b, 604800 - 800, 900, 600);
    ephrec e{};
    ASSERT_EQ(decode_bds_d1(b, &e, nullptr, nullptr), 1);
    EXPECT_EQ(e.week, 901);
    EXPECT_EQ(timediff(e.toe, bdt2gpst(bdt2time(901, 600))), 0.0);

    struct Case {
        const char* what;
        std::function<void(uint8_t*)> spoil;
    } cases[] = {
        {"SOW 100, 106, 113", [](uint8_t* x) { bds_head(x + 76, 3, 604800 - 800 + 13); }},
        {"subframe 2 missing", [](uint8_t* x) { memset(x + 38, 0, 38); }},
        {"toc differs from toe", [](uint8_t* x) { put(x, {{73, 9}, {90, 8}}, 76); }},
    };
    for (const Case& c : cases) {
        uint8_t x[190];
        memcpy(x, b, sizeof(x));
        c.spoil(x);
        ephrec f = empty_eph();
        EXPECT_EQ(decode_bds_d1(x, &f, nullptr, nullptr), 0) << c.what;
        EXPECT_EQ(f.iode, -1) << c.what;
    }
    double utc[8];
    setbitu(b + 152, 43, 7, 9);  // subframe 5 page 9 held
    EXPECT_EQ(decode_bds_d1(b, nullptr, nullptr, utc), 0);
}

std::vector<Fld> d2_fields() {
    auto P = [](int k, int bit) { return 304 * (k - 1) + bit; };
    return {{EF(svh), {{P(1, 46), 1}}, false, 1},
            {EF(iodc), {{P(1, 47), 5}}, false, 1},
            {EF(sva), {{P(1, 60), 4}}, false, 1},
            {EF(tgd[0]), {{P(1, 102), 10}}, true, 1e-10},
            {EF(tgd[1]), {{P(1, 120), 10}}, true, 1e-10},
            {EF(f0), {{P(3, 100), 12}, {P(3, 120), 12}}, true, p2(-33)},
            {EF(f1), {{P(3, 132), 4}, {P(4, 46), 6}, {P(4, 60), 12}}, true, p2(-50)},
            {EF(f2), {{P(4, 72), 10}, {P(4, 90), 1}}, true, p2(-66)},
            {EF(iode), {{P(4, 91), 5}}, false, 1},
            {EF(deln), {{P(4, 96), 16}}, true, p2(-43) * kSc},
            {EF(cuc), {{P(4, 120), 14}, {P(5, 46), 4}}, true, p2(-31)},
            {EF(m0), {{P(5, 50), 2}, {P(5, 60), 22}, {P(5, 90), 8}}, true, p2(-31) * kSc},
            {EF(cus), {{P(5, 98), 14}, {P(5, 120), 4}}, true, p2(-31)},
            {EF(e), {{P(5, 124), 10}, {P(6, 46), 6}, {P(6, 60), 16}}, false, p2(-33)},
            {EF(a), {{P(6, 76), 6}, {P(6, 90), 22}, {P(6, 120), 4}}, false, p2(-19), true},
            {EF(cic), {{P(6, 124), 10}, {P(7, 46), 6}, {P(7, 60), 2}}, true, p2(-31)},
            {EF(cis), {{P(7, 62), 18}}, true, p2(-31)},
            {EF(i0), {{P(7, 105), 7}, {P(7, 120), 14}, {P(8, 46), 6}, {P(8, 60), 5}},
             true, p2(-31) * kSc},
            {EF(crc), {{P(8, 65), 17}, {P(8, 90), 1}}, true, p2(-6)},
            {EF(crs), {{P(8, 91), 18}}, true, p2(-6)},
            {EF(omgd), {{P(8, 109), 3}, {P(8, 120), 16}, {P(9, 46), 5}}, true,
             p2(-43) * kSc},
            {EF(omg0), {{P(9, 51), 1}, {P(9, 60), 22}, {P(9, 90), 9}}, true,
             p2(-31) * kSc},
            {EF(omg), {{P(9, 99), 13}, {P(9, 120), 14}, {P(10, 46), 5}}, true,
             p2(-31) * kSc},
            {EF(idot), {{P(10, 51), 1}, {P(10, 60), 13}}, true, p2(-43) * kSc}};
}

void d2_frame(uint8_t* b, unsigned sow1, int wn, unsigned toe, unsigned sow5) {
    for (int k = 1; k <= 10; k++) {
        uint8_t* p = b + 38 * (k - 1);
        bds_head(p, 1, sow1 + 3 * (k - 1));
        setbitu(p, 42, 4, k);
    }
    memset(b + 38, 0, 38);  // page 2 never needed
    setbitu(b, 64, 13, wn);
    put(b, {{77, 5}, {90, 12}}, toe / 8);
    put(b + 38 * 6, {{80, 2}, {90, 15}}, toe / 8);
    uint8_t* s5 = b + 380;
    bds_head(s5, 5, sow5);
    setbitu(s5, 43, 7, 102);
    put(s5, {{50, 2}, {60, 6}}, -18);
    put(s5, {{66, 8}}, 19);
    put(s5, {{74, 8}}, 201);
    put(s5, {{90, 22}, {120, 10}}, -2000000000);
    put(s5, {{130, 12}, {150, 12}}, 8000000);
    put(s5, {{162, 8}}, 3);
}

TEST(Beidou, D2RoundTripAndFaults) {
    std::vector<Fld> tab = d2_fields();
    for (int trial = 0; trial < 30; trial++) {
        uint8_t b[418];
        randomize(b, sizeof(b));
        std::vector<int64_t> raw = fill(b, tab);
        d2_frame(b, 600000, 1000, 8000, 600001);
        ephrec e{};
        double utc[8];
        ASSERT_EQ(decode_bds_d2(b, &e, utc), 1);
        check(e, tab, raw);
        EXPECT_EQ(e.flag, 2);
        EXPECT_EQ(e.week, 1001);  // toe 8000 s lies in the next week
        EXPECT_EQ(timediff(e.toc, bdt2gpst(bdt2time(1001, 8000))), 0.0);
        check_bds_utc(utc, 600001, 1000);  // a SOW above 2^19 stays positive
    }
    uint8_t b[418] = {};
    d2_frame(b, 3000, 1000, 8000, 3001);
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> spoil;
    } cases[] = {
        {"page 7 missing", [](uint8_t* x) { memset(x + 38 * 6, 0, 38); }},
        {"page 10 of the next round", [](uint8_t* x) { bds_head(x + 38 * 9, 1, 3000 + 27 + 30); }},
        {"page 4 holds page 5", [](uint8_t* x) { setbitu(x + 38 * 3, 42, 4, 5); }},
        {"toc differs", [](uint8_t* x) { put(x, {{77, 5}, {90, 12}}, 1); }},
    };
    for (const Case& c : cases) {
        uint8_t x[418];
        memcpy(x, b, sizeof(x));
        c.spoil(x);
        ephrec f = empty_eph();
        EXPECT_EQ(decode_bds_d2(x, &f, nullptr), 0) << c.what;
        EXPECT_EQ(f.iode, -1) << c.what;
    }
    double utc[8];
    setbitu(b + 380, 43, 7, 101);
    EXPECT_EQ(decode_bds_d2(b, nullptr, utc), 0);
}

// ================================= NavIC =====================================

std::vector<Fld> irn_fields() {
    const int s1 = 0, s2 = 296;
    return {{EF(f0), {{s1 + 40, 22}}, true, p2(-31)},
            {EF(f1), {{s1 + 62, 16}}, true, p2(-43)},
            {EF(f2), {{s1 + 78, 8}}, true, p2(-55)},
            {EF(sva), {{s1 + 86, 4}}, false, 1},
            {EF(tgd[0]), {{s1 + 106, 8}}, true, p2(-31)},
            {EF(deln), {{s1 + 114, 22}}, true, p2(-41) * kSc},
            {EF(iode), {{s1 + 136, 8}}, false, 1},
            {EF(svh), {{s1 + 154, 2}}, false, 1},
            {EF(cuc), {{s1 + 156, 15}}, true, p2(-28)},
            {EF(cus), {{s1 + 171, 15}}, true, p2(-28)},
            {EF(cic), {{s1 + 186, 15}}, true, p2(-28)},
            {EF(cis), {{s1 + 201, 15}}, true, p2(-28)},
            {EF(crc), {{s1 + 216, 15}}, true, p2(-4)},
            {EF(crs), {{s1 + 231, 15}}, true, p2(-4)},
            {EF(idot), {{s1 + 246, 14}}, true, p2(-43) * kSc},
            {EF(m0), {{s2 + 30, 32}}, true, p2(-31) * kSc},
            {EF(e), {{s2 + 78, 32}}, false, p2(-33)},
            {EF(a), {{s2 + 110, 32}}, false, p2(-19), true},
            {EF(omg0), {{s2 + 142, 32}}, true, p2(-31) * kSc},
            {EF(omg), {{s2 + 174, 32}}, true, p2(-31) * kSc},
            {EF(omgd), {{s2 + 206, 22}}, true, p2(-41) * kSc},
            {EF(i0), {{s2 + 228, 32}}, true, p2(-31) * kSc}};
}

void irn_frame(uint8_t* b, unsigned tow1, int wn, unsigned toe) {
    setbitu(b, 8, 17, tow1 / 12);
    setbitu(b + 37, 8, 17, tow1 / 12 + 1);
    setbitu(b, 27, 2, 0);
    setbitu(b + 37, 27, 2, 1);
    setbitu(b, 30, 10, wn);
    setbitu(b, 90, 16, toe / 16);
    setbitu(b + 37, 62, 16, toe / 16);
}

TEST(Navic, RoundTripIonUtcAndFaults) {
    std::vector<Fld> tab = irn_fields();
    for (int trial = 0; trial < 30; trial++) {
        uint8_t b[148];
        randomize(b, sizeof(b));
        std::vector<int64_t> raw = fill(b, tab);
        irn_frame(b, 604800 - 1200, 300, 1600);
        uint8_t* s3 = b + 74;
        uint8_t* s4 = b + 111;
        setbitu(s3, 30, 6, 26);  // UTC in subframe 3, ionosphere in 4
        setbitu(s4, 30, 6, 11);
        const int64_t iv[8] = {-1, 2, -3, 4, -100, 50, -128, 127};
        for (int i = 0; i < 8; i++) put(s4, {{174 + 8 * i, 8}}, iv[i]);
        put(s3, {{36, 16}}, -30000);
        put(s3, {{52, 13}}, 4000);
        put(s3, {{65, 7}}, -60);
        put(s3, {{72, 8}}, 18);
        put(s3, {{80, 16}}, 40000);
        put(s3, {{96, 10}}, 1000);
        put(s3, {{106, 10}}, 1001);
        put(s3, {{116, 4}}, 7);
        put(s3, {{120, 8}}, -19);
        ephrec e{};
        double ion[8], utc[9];
        ASSERT_EQ(decode_irn_nav(b, &e, ion, utc), 1);
        check(e, tab, raw);
        EXPECT_EQ(e.iodc, e.iode);
        // WN and TOWC date the transmission; toe 1600 s sent 1200 s
        // before the week's end lies in the next week
        int w = adjgpsweek(300);
        EXPECT_EQ(e.week, w + 1);
        EXPECT_EQ(timediff(e.toe, gpst2time(w + 1, 1600)), 0.0);
        EXPECT_EQ(timediff(e.ttr, gpst2time(w, 604800 - 1200)), 0.0);
        const double isc[8] = {p2(-30), p2(-27), p2(-24), p2(-24),
                               p2(11),  p2(14),  p2(16),  p2(16)};
        for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(ion[i], iv[i] * isc[i]);
        EXPECT_DOUBLE_EQ(utc[0], -30000 * p2(-35));
        EXPECT_DOUBLE_EQ(utc[1], 4000 * p2(-51));
        EXPECT_DOUBLE_EQ(utc[8], -60 * p2(-68));
        const double rest[6] = {40000 * 16.0, 1000, 18, 1001, 7, -19};
        EXPECT_EQ(utc[2], rest[0]);
        EXPECT_EQ(utc[3], rest[1]);
        EXPECT_EQ(utc[4], rest[2]);
        EXPECT_EQ(utc[5], rest[3]);
        EXPECT_EQ(utc[6], rest[4]);
        EXPECT_EQ(utc[7], rest[5]);
    }
    uint8_t b[148] = {};
    irn_frame(b, 120, 300, 1600);
    ephrec e{};
    ASSERT_EQ(decode_irn_nav(b, &e, nullptr, nullptr), 1);
    EXPECT_EQ(timediff(e.ttr, gpst2time(e.week, 120)), 0.0);
    // toe 304 s before the week's end, sent 120 s into the next week (WN):
    // toe in the week before WN, 424 s before the transmission
    irn_frame(b, 120, 300, 604800 - 304);
    ASSERT_EQ(decode_irn_nav(b, &e, nullptr, nullptr), 1);
    EXPECT_EQ(e.week, adjgpsweek(300) - 1);
    EXPECT_EQ(timediff(e.ttr, gpst2time(adjgpsweek(300), 120)), 0.0);
    EXPECT_EQ(timediff(e.toe, e.ttr), -424.0);
    double ion[8];
    EXPECT_EQ(decode_irn_nav(b, nullptr, ion, nullptr), 0);  // no message 11
    setbitu(b + 37, 8, 17, 12);  // subframe 2 not the next one
    EXPECT_EQ(decode_irn_nav(b, &e, nullptr, nullptr), 0);
    irn_frame(b, 120, 300, 1600);
    setbitu(b + 37, 27, 2, 2);
    EXPECT_EQ(decode_irn_nav(b, &e, nullptr, nullptr), 0);
}

// ============================ random bit images ==============================

// Every decoder on random images, with the ids and issues made consistent
// half of the time so the deeper paths run too (ASan/UBSan builds catch
// out-of-range indexes and undefined conversions).
TEST(Fuzz, RandomImagesAllDecoders) {
    std::mt19937_64 r(424242);
    // each decoder gets a heap copy of exactly its documented input size, so
    // a read past the end shows under AddressSanitizer
    std::vector<uint8_t> buf;
    auto exact = [&buf](const uint8_t* src, size_t n) {
        buf = std::vector<uint8_t>(src, src + n);  // a fresh block of n bytes
        return buf.data();
    };
    std::vector<almrec> alm(MAXSAT, empty_alm());
    uint8_t b[512];
    for (int it = 0; it < 4000; it++) {
        for (uint8_t& x : b) x = (uint8_t)r();
        bool fix = it & 1;
        ephrec e{};
        gephrec g{};
        double ion[8], utc[9];
        if (fix) {
            int iodc = (int)(r() % 1024);
            setbitu(b, 43, 3, 1);
            setbitu(b, 283, 3, 2);
            setbitu(b, 523, 3, 3);
            setbitu(b, 70, 2, iodc >> 8);
            setbitu(b, 168, 8, iodc);
            setbitu(b, 288, 8, iodc);
            setbitu(b, 696, 8, iodc);
            setbitu(b + 90, 43, 3, 4);
            setbitu(b + 120, 43, 3, 5);
        }
        decode_frame(exact(b, 150), (int)(r() % 128), &e, alm.data(), ion, utc);
        decode_frame(exact(b, 150), SYS_QZS, nullptr, alm.data(), nullptr, nullptr);
        decode_alm_sat(exact(b, 30), (int)(r() % 5) - 1, &alm[0]);

        test_glostr(exact(b, 11));
        if (fix) {
            for (int k = 0; k < 5; k++) setbitu(b + 10 * k, 1, 4, k + 1);
        }
        g.tof = gnsstime{(int64_t)(r() % 4000000000ull), 0.0};
        decode_glostr(exact(b, 50), &g, utc);

        if (fix) {
            for (int k = 1; k <= 6; k++) setbitu(b + 16 * k, 0, 6, k);
            for (int k = 2; k <= 4; k++) setbitu(b + 16 * k, 6, 10, getbitu(b + 16, 6, 10));
        }
        decode_gal_inav(exact(b, 112), &e, ion, utc);
        if (fix) {
            for (int k = 0; k < 4; k++) setbitu(b + 31 * k, 0, 6, k + 1);
            for (int k = 1; k < 4; k++) setbitu(b + 31 * k, 6, 10, getbitu(b, 12, 10));
        }
        decode_gal_fnav(exact(b, 124), &e, ion, utc);

        if (fix) {
            unsigned sow = getbitu(b, 18, 8) * 4096 + getbitu(b, 30, 12);
            for (int k = 0; k < 10; k++) {
                bds_head(b + 38 * k, k < 3 ? k + 1 : 1, sow + 6 * k);
            }
            put(b, {{73, 9}, {90, 8}}, getbitu(b + 38, 290, 2) << 15 |
                                           getbitu(b + 76, 42, 10) << 5 |
                                           getbitu(b + 76, 60, 5));
        }
        decode_bds_d1(exact(b, 190), &e, ion, utc);
        if (fix) {
            unsigned sow = getbitu(b, 18, 8) * 4096 + getbitu(b, 30, 12);
            for (int k = 1; k <= 10; k++) {
                bds_head(b + 38 * (k - 1), 1, sow + 3 * (k - 1));
                setbitu(b + 38 * (k - 1), 42, 4, k);
            }
            setbitu(b + 380, 15, 3, 5);
        }
        decode_bds_d2(exact(b, 418), &e, utc);
        if (fix) {
            setbitu(b, 27, 2, 0);
            setbitu(b + 37, 27, 2, 1);
            setbitu(b + 37, 8, 17, getbitu(b, 8, 17) + 1);
            setbitu(b + 37, 62, 16, getbitu(b, 90, 16));
        }
        decode_irn_nav(exact(b, 148), &e, ion, utc);
    }
    for (const almrec& a : alm) {
        EXPECT_GE(a.sat, 0);
        EXPECT_LE(a.sat, MAXSAT);
    }
}

}  // namespace

// ========================= recorded subframes ================================

namespace {

// Payloads of the UBX RXM-SFRBX messages (class 0x02, id 0x13) of a file.
std::vector<std::vector<uint8_t>> sfrbx(const std::string& path) {
    std::vector<std::vector<uint8_t>> out;
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return out;
    std::vector<uint8_t> d;
    int c;
    while ((c = fgetc(fp)) != EOF) d.push_back((uint8_t)c);
    fclose(fp);
    for (size_t i = 0; i + 8 <= d.size();) {
        if (d[i] != 0xB5 || d[i + 1] != 0x62) {
            i++;
            continue;
        }
        size_t len = d[i + 4] | (size_t)d[i + 5] << 8;
        if (i + 8 + len > d.size()) break;
        if (d[i + 2] == 0x02 && d[i + 3] == 0x13)
            out.emplace_back(d.begin() + i + 6, d.begin() + i + 6 + len);
        i += 8 + len;
    }
    return out;
}

uint32_t dword(const std::vector<uint8_t>& p, int k) {
    const uint8_t* q = p.data() + 8 + 4 * k;
    return q[0] | q[1] << 8 | q[2] << 16 | (uint32_t)q[3] << 24;
}

}  // namespace

// Real GPS subframes: every word passes the parity check, and each complete
// set of subframes 1-3 of one issue decodes to a plausible GPS orbit.
TEST(Recorded, GpsSubframesDecodeToGpsOrbits) {
    std::string path = testutil::shared_data("raw/ubx/fixtures/rxm_sfrbx_gps.ubx");
    REQUIRE_SHARED(path);
    uint8_t blk[33][150] = {};
    int have[33] = {}, nsub = 0, neph = 0;
    for (const auto& p : sfrbx(path)) {
        if (p.size() < 48 || p[0] != 0 || p[4] != 10 || p[1] < 1 || p[1] > 32) continue;
        // the receiver hands out the words with parity but not always with
        // the previous word's D29*/D30* that the parity was formed with:
        // each word is taken with the one of the four that it checks with
        uint8_t sub[30];
        for (int k = 0; k < 10; k++) {
            uint32_t w = dword(p, k) & 0x3FFFFFFF;
            int ok = 0;
            for (uint32_t pp = 0; pp < 4 && !ok; pp++) {
                ok = decode_word(w | pp << 30, sub + 3 * k);
            }
            ASSERT_EQ(ok, 1) << "prn " << (int)p[1] << " word " << k;
        }
        nsub++;
        int id = (int)getbitu(sub, 43, 3), prn = p[1];
        if (id < 1 || id > 5) continue;
        memcpy(blk[prn] + 30 * (id - 1), sub, 30);
        have[prn] |= 1 << id;
        if (id != 3 || (have[prn] & 0xE) != 0xE) continue;
        ephrec e{};
        if (!decode_frame(blk[prn], SYS_GPS, &e, nullptr, nullptr, nullptr)) continue;
        neph++;
        EXPECT_NEAR(std::sqrt(e.a), std::sqrt(26560e3), 20.0) << prn;
        EXPECT_LT(e.e, 0.03) << prn;
        EXPECT_NEAR(e.i0 * 180 / kSc, 55.0, 5.0) << prn;
        EXPECT_LT(std::fabs(e.f0), 1e-3) << prn;
        EXPECT_LT(std::fabs(timediff(e.toe, e.ttr)), 4 * 3600.0) << prn;
        EXPECT_LT(std::fabs(e.omgd), 1e-8) << prn;
        have[prn] = 0;
    }
    EXPECT_GT(nsub, 100);
    EXPECT_GE(neph, 1);
}

// Real GLONASS strings: the Hamming test passes them, and each frame's
// strings 1-4 decode to a plausible GLONASS orbit with the frame time near
// the reference time.
TEST(Recorded, GlonassStringsDecodeToGlonassOrbits) {
    std::string path = testutil::shared_data("raw/ubx/fixtures/rxm_sfrbx_glo.ubx");
    REQUIRE_SHARED(path);
    uint8_t strs[64][50] = {};
    int have[64] = {}, nstr = 0, npass = 0, neph = 0;
    for (const auto& p : sfrbx(path)) {
        if (p.size() < 24 || p[0] != 6 || p[4] != 4) continue;
        uint8_t s[16];
        for (int k = 0; k < 4; k++) {
            uint32_t w = dword(p, k);
            for (int j = 0; j < 4; j++) s[4 * k + j] = (uint8_t)(w >> (24 - 8 * j));
        }
        nstr++;
        if (!test_glostr(s)) continue;
        npass++;
        int m = (int)getbitu(s, 1, 4), ch = p[1] & 63;
        if (m < 1 || m > 5) continue;
        memcpy(strs[ch] + 10 * (m - 1), s, 10);
        have[ch] |= 1 << m;
        if (m != 4 || (have[ch] & 0x1E) != 0x1E) continue;
        have[ch] = 0;
        gephrec g{};
        g.tof = utc_at(2020, 6, 1, 12, 0, 0);
        if (!decode_glostr(strs[ch], &g, nullptr)) continue;
        neph++;
        double r = std::sqrt(g.pos[0] * g.pos[0] + g.pos[1] * g.pos[1] + g.pos[2] * g.pos[2]);
        // inertial speed of a near-circular orbit: sqrt(GM / r)
        const double we = 7.292115e-5, gm = 3.986004418e14;
        double vi[3] = {g.vel[0] - we * g.pos[1], g.vel[1] + we * g.pos[0], g.vel[2]};
        double v = std::sqrt(vi[0] * vi[0] + vi[1] * vi[1] + vi[2] * vi[2]);
        EXPECT_NEAR(r, 25510e3, 150e3);
        EXPECT_NEAR(v, std::sqrt(gm / r), 30.0);
        EXPECT_LT(std::fabs(timediff(g.tof, g.toe)), 3600.0);
        EXPECT_LT(std::fabs(g.taun), 1e-3);
    }
    EXPECT_GT(nstr, 10);
    EXPECT_GE(npass, nstr * 9 / 10);
    EXPECT_GE(neph, 1);
}

// Real BeiDou D1 subframes of a MEO satellite (C25): 30-bit words placed one
// after another give the 300-bit image; subframes 1-3 decode to a MEO orbit.
TEST(Recorded, BeidouD1SubframesDecodeToMeoOrbit) {
    std::string path = testutil::shared_data("raw/ubx/fixtures/rxm_sfrbx_bds.ubx");
    REQUIRE_SHARED(path);
    uint8_t img[190] = {};
    int have = 0;
    for (const auto& p : sfrbx(path)) {
        if (p.size() < 48 || p[0] != 3 || p[1] != 25 || p[4] != 10) continue;
        uint8_t s[38] = {};
        for (int k = 0; k < 10; k++) setbitu(s, 30 * k, 30, dword(p, k) & 0x3FFFFFFF);
        int id = (int)getbitu(s, 15, 3);
        if (id < 1 || id > 5) continue;
        memcpy(img + 38 * (id - 1), s, 38);
        have |= 1 << id;
    }
    ASSERT_EQ(have & 0xE, 0xE);
    ephrec e{};
    double ion[8];
    ASSERT_EQ(decode_bds_d1(img, &e, ion, nullptr), 1);
    EXPECT_NEAR(std::sqrt(e.a), std::sqrt(27906e3), 20.0);
    EXPECT_LT(e.e, 0.01);
    EXPECT_NEAR(e.i0 * 180 / kSc, 55.0, 3.0);
    EXPECT_LT(std::fabs(e.f0), 1e-3);
    EXPECT_EQ(e.flag, 1);
    // toe within the validity of an hourly issue around the sending time
    EXPECT_LT(std::fabs(timediff(e.toe, e.ttr)), 2 * 3600.0);
    EXPECT_GT(ion[0], 0.0);  // alpha0 of a Klobuchar row is positive
}

// Real Galileo I/NAV words 1-5 of E08: each word is the 112 data bits of its
// even page and the first 16 data bits of its odd page (the receiver hands
// out the even page in dwords 0-3 and the odd page in dwords 4-7).
TEST(Recorded, GalileoInavWordsDecodeToGalileoOrbit) {
    std::string path = testutil::shared_data("raw/ubx/fixtures/rxm_sfrbx_gal.ubx");
    REQUIRE_SHARED(path);
    uint8_t words[112] = {};
    int have = 0;
    for (const auto& p : sfrbx(path)) {
        if (p.size() < 40 || p[0] != 2 || p[4] < 8) continue;
        uint8_t pg[32];
        for (int k = 0; k < 8; k++) setbitu(pg, 32 * k, 32, dword(p, k));
        if (getbitu(pg, 0, 1) != 0 || getbitu(pg, 128, 1) != 1) continue;
        uint8_t w[16] = {};
        for (int b = 0; b < 112; b += 16) setbitu(w, b, 16, getbitu(pg, 2 + b, 16));
        setbitu(w, 112, 16, getbitu(pg, 130, 16));
        int type = (int)getbitu(w, 0, 6);
        if (type < 1 || type > 6) continue;
        memcpy(words + 16 * type, w, 16);
        have |= 1 << type;
    }
    ASSERT_EQ(have & 0x3E, 0x3E);
    ephrec e{};
    double ion[4];
    ASSERT_EQ(decode_gal_inav(words, &e, ion, nullptr), 1);
    EXPECT_EQ(e.sat, satno(SYS_GAL, 8));
    EXPECT_NEAR(std::sqrt(e.a), std::sqrt(29600e3), 20.0);
    EXPECT_LT(e.e, 0.01);
    EXPECT_NEAR(e.i0 * 180 / kSc, 56.0, 3.0);
    EXPECT_LT(std::fabs(e.f0), 1e-2);
    EXPECT_LT(std::fabs(timediff(e.toe, e.ttr)), 4 * 3600.0);
    EXPECT_GE(ion[0], 0.0);
}
