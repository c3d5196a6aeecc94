// u-blox navigation messages: broadcast ephemerides of real logs against
// the navigation files of a nearby reference station, ephemerides that do
// not wait for UTC words, BeiDou D2 UTC pages kept in their own area, the
// Galileo page checks, the UTC week widening and SBAS messages.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <map>

#include "core/bits.h"
#include "rinex/rinex_file.h"
#include "receivers/navframe.h"
#include "receivers/raw.h"
#include "receivers/ubx.h"
#include "recv_testutil.h"
#include "ubx_testutil.h"

using namespace ubxtest;

namespace {

// Decodes a whole log; every ephemeris stored (status 2) in order.
struct ephs {
    std::vector<ephrec> eph;
    std::vector<gephrec> geph;
    int n9 = 0;
};

ephs decode_ephs(rawctr* raw, const bytes& d, bool (*keep)(const walked&) = nullptr)
{
    ephs out;
    for (const walked& w : walk(d)) {
        if (keep && !keep(w)) continue;
        for (uint8_t c : w.raw) {
            int s = input_ubx(raw, c);
            if (s == 9) out.n9++;
            if (s != 2) continue;
            int prn;
            if (satsys(raw->ephsat, &prn) == SYS_GLO) {
                out.geph.push_back(raw->nav.geph[prn - 1]);
            } else {
                out.eph.push_back(raw->nav.eph[raw->ephsat - 1 + MAXSAT * raw->ephset]);
            }
        }
    }
    return out;
}

// Agreement to the 12 significant digits of a RINEX 2 navigation record.
::testing::AssertionResult near12(const char* name, double a, double b)
{
    double tol = 2e-12 * std::fabs(b) + 1e-300;
    if (std::fabs(a - b) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << a << " vs " << b;
}

void compare_gps(const ephrec& u, const ephrec& r)
{
    char id[8];
    satno2id(u.sat, id);
    SCOPED_TRACE(std::string(id) + " iode " + std::to_string(u.iode));
    EXPECT_EQ(u.iode, r.iode);
    EXPECT_EQ(u.iodc, r.iodc);
    EXPECT_EQ(u.sva, r.sva);
    EXPECT_EQ(u.svh, r.svh);
    EXPECT_EQ(u.week, r.week);
    EXPECT_EQ(u.code, r.code);
    EXPECT_EQ(u.flag, r.flag);
    EXPECT_EQ(timediff(u.toe, r.toe), 0.0);
    EXPECT_EQ(timediff(u.toc, r.toc), 0.0);
    EXPECT_EQ(u.toes, r.toes);
    // the reference files write the fit interval flag (0: 4 hours)
    EXPECT_EQ(u.fit, r.fit == 0.0 ? 4.0 : r.fit);
    EXPECT_TRUE(near12("A", u.a, r.a));
    EXPECT_TRUE(near12("e", u.e, r.e));
    EXPECT_TRUE(near12("i0", u.i0, r.i0));
    EXPECT_TRUE(near12("OMG0", u.omg0, r.omg0));
    EXPECT_TRUE(near12("omg", u.omg, r.omg));
    EXPECT_TRUE(near12("M0", u.m0, r.m0));
    // the reference receiver keeps the three rates in single precision
    EXPECT_TRUE(near12("deln", static_cast<float>(u.deln), r.deln));
    EXPECT_TRUE(near12("OMGd", static_cast<float>(u.omgd), r.omgd));
    EXPECT_TRUE(near12("idot", static_cast<float>(u.idot), r.idot));
    EXPECT_TRUE(near12("crc", u.crc, r.crc));
    EXPECT_TRUE(near12("crs", u.crs, r.crs));
    EXPECT_TRUE(near12("cuc", u.cuc, r.cuc));
    EXPECT_TRUE(near12("cus", u.cus, r.cus));
    EXPECT_TRUE(near12("cic", u.cic, r.cic));
    EXPECT_TRUE(near12("cis", u.cis, r.cis));
    EXPECT_TRUE(near12("f0", u.f0, r.f0));
    EXPECT_TRUE(near12("f1", u.f1, r.f1));
    EXPECT_TRUE(near12("f2", u.f2, r.f2));
    EXPECT_TRUE(near12("tgd", u.tgd[0], r.tgd[0]));
}

void compare_glo(const gephrec& u, const gephrec& r)
{
    char id[8];
    satno2id(u.sat, id);
    SCOPED_TRACE(std::string(id) + " tb " + std::to_string(u.iode));
    EXPECT_EQ(timediff(u.toe, r.toe), 0.0);
    // (frame times differ: each receiver gives the first frame it received)
    EXPECT_EQ(u.frq, r.frq);
    EXPECT_EQ(u.svh & 1, r.svh & 1);
    EXPECT_EQ(u.age, r.age);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(near12("pos", u.pos[i], r.pos[i]));
        EXPECT_TRUE(near12("vel", u.vel[i], r.vel[i]));
        EXPECT_TRUE(near12("acc", u.acc[i], r.acc[i]));
    }
    EXPECT_TRUE(near12("taun", u.taun, r.taun));
    EXPECT_TRUE(near12("gamn", u.gamn, r.gamn));
}

TEST(UbxNav, GalwayEphemeridesEqualReferenceStationFiles)
{
    std::string nfile = testutil::shared_data("rinex/2018-277_glw1/glw1277*.18n");
    std::string gfile = testutil::shared_data("rinex/2018-277_glw1/glw1277*.18g");
    REQUIRE_SHARED(testutil::shared_data("rinex/2018-277_glw1/glw1277m.18n"));
    navset ref{};
    obsset obs{};
    ASSERT_EQ(readrnx(nfile.c_str(), 1, "", &obs, &ref, nullptr), 1);
    ASSERT_EQ(readrnx(gfile.c_str(), 1, "", &obs, &ref, nullptr), 1);

    const char* logs[] = {"base-20181004-1236.ubx.gz", "base-20181004-1452.ubx.gz",
                          "rover-20181004-1237.ubx.gz", "rover-20181004-1532.ubx.gz"};
    int ngps = 0, nglo = 0;
    for (const char* l : logs) {
        std::string f = testutil::shared_data(std::string("raw/ubx/2018-277_galway/") + l);
        REQUIRE_SHARED(f);
        SCOPED_TRACE(l);
        logfile log(f);
        ubxraw raw;
        ephs got = decode_ephs(raw.get(), read_all(log.path));
        EXPECT_FALSE(got.eph.empty());
        EXPECT_FALSE(got.geph.empty());
        for (const ephrec& u : got.eph) {
            if (satsys(u.sat, nullptr) != SYS_GPS) continue;
            const ephrec* r = nullptr;
            for (const ephrec& e : ref.eph) {
                if (e.sat == u.sat && e.iode == u.iode && timediff(e.toe, u.toe) == 0.0) r = &e;
            }
            ASSERT_NE(r, nullptr) << "sat " << u.sat << " iode " << u.iode;
            compare_gps(u, *r);
            ngps++;
        }
        for (const gephrec& u : got.geph) {
            const gephrec* r = nullptr;
            for (const gephrec& g : ref.geph) {
                if (g.sat == u.sat && timediff(g.toe, u.toe) == 0.0) r = &g;
            }
            ASSERT_NE(r, nullptr) << "sat " << u.sat << " tb " << u.iode;
            compare_glo(u, *r);
            nglo++;
        }
    }
    EXPECT_GE(ngps, 40);
    EXPECT_GE(nglo, 40);
}

// Word type of an RXM-SFRBX Galileo I/NAV page (bits 2-7 of the even half).
int gal_wordtype(const walked& w)
{
    return static_cast<int>((get_u4(&w.payload[8]) >> 24) & 0x3F);
}
bool is_sfrbx(const walked& w, int gnss)
{
    return w.cls == 0x02 && w.id == 0x13 && w.payload.size() >= 12 && w.payload[0] == gnss;
}
bool drop_gal_word6(const walked& w) { return !(is_sfrbx(w, 2) && gal_wordtype(w) == 6); }
// String number of an RXM-SFRBX GLONASS string (bits 1-4 of the first word).
bool drop_glo_string5(const walked& w)
{
    return !(is_sfrbx(w, 6) && ((get_u4(&w.payload[8]) >> 27) & 0xF) == 5);
}

TEST(UbxNav, GalileoEphemerisDoesNotWaitForUtcWord)
{
    std::string f = testutil::shared_data("raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx");
    REQUIRE_SHARED(f);
    bytes d = read_all(f);
    int nword6 = 0;
    for (const walked& w : walk(d)) nword6 += !drop_gal_word6(w);
    ASSERT_GT(nword6, 0);

    ubxraw all, part;
    ephs a = decode_ephs(all.get(), d);
    ephs b = decode_ephs(part.get(), d, drop_gal_word6);
    int na = 0, nb = 0;
    for (const ephrec& e : a.eph) na += satsys(e.sat, nullptr) == SYS_GAL;
    for (const ephrec& e : b.eph) nb += satsys(e.sat, nullptr) == SYS_GAL;
    EXPECT_GT(na, 0);
    EXPECT_EQ(nb, na);
    EXPECT_NE(all->nav.utc_gal[0] + all->nav.utc_gal[3], 0.0);
    for (double v : part->nav.utc_gal) EXPECT_EQ(v, 0.0);
    for (const ephrec& e : b.eph) {
        if (satsys(e.sat, nullptr) == SYS_GAL) {
            EXPECT_EQ(e.code & 1, 1);  // I/NAV E1-B
        }
    }
}

TEST(UbxNav, GlonassEphemerisDoesNotWaitForString5)
{
    std::string f = testutil::shared_data("raw/ubx/2018-277_galway/rover-20181004-1237.ubx.gz");
    REQUIRE_SHARED(f);
    logfile log(f);
    bytes d = read_all(log.path);
    ubxraw all, part;
    ephs a = decode_ephs(all.get(), d);
    ephs b = decode_ephs(part.get(), d, drop_glo_string5);
    EXPECT_GT(a.geph.size(), 0u);
    EXPECT_EQ(b.geph.size(), a.geph.size());
    EXPECT_NE(all->nav.utc_glo[0], 0.0);
    // GLONASS time minus UTC(SU) is a few nanoseconds, never near a second
    EXPECT_LT(std::fabs(all->nav.utc_glo[0]), 1e-6);
    EXPECT_LT(std::fabs(all->nav.utc_glo[1]), 1e-3);  // GLONASS minus GPS time
    EXPECT_EQ(part->nav.utc_glo[0], 0.0);
}

// RXM-SFRBX of GLONASS string no of slot 4 (its x and tb given): the 85
// bits in words 0-2 with Hamming bits that pass the check, word 3 the frame
// number the receiver gives (0 when it does not know it).
bytes glo_sfrbx(int no, int32_t x, int tb, uint32_t frameword)
{
    uint8_t str[16] = {};
    setbitu(str, 1, 4, static_cast<uint32_t>(no));
    if (no == 1) {
        setbitu(str, 50, 1, x < 0);
        setbitu(str, 51, 26, static_cast<uint32_t>(x < 0 ? -x : x));
    }
    if (no == 2) setbitu(str, 9, 7, static_cast<uint32_t>(tb));
    if (no == 4) setbitu(str, 70, 5, 4);
    for (uint32_t c = 0; c < 256; c++) {
        setbitu(str, 77, 8, c);
        if (test_glostr(str)) break;
    }
    bytes p(8 + 16, 0);
    p[0] = 6;
    p[1] = 4;
    p[3] = 7;
    p[4] = 4;
    for (int i = 0; i < 3; i++) put_u4(p, 8 + 4 * i, getbitu(str, 32 * i, 32));
    put_u4(p, 20, frameword);
    return frame(0x02, 0x13, p);
}

// A satellite seen again while the receiver does not know the frame number:
// strings 2-4 of the new frame must not be combined with string 1 of the
// frame received an hour before.
TEST(UbxNav, GlonassStringsOfOneFrameOnly)
{
    ubxraw raw;
    const int week = 2345;
    const uint32_t t0 = 300000000;
    for (int no = 1; no <= 4; no++) {
        feed(raw.get(), navtime(week, t0 + 2000 * no));
        EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, 5000000, 40, 0)), no == 4 ? std::vector<int>{2} : std::vector<int>{});
    }
    const gephrec& e = raw->nav.geph[3];
    EXPECT_EQ(e.iode, 40);
    for (int no = 2; no <= 4; no++) {
        feed(raw.get(), navtime(week, t0 + 3600000 + 2000 * no));
        EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, -3000000, 44, 0)), std::vector<int>{}) << "string " << no;
    }
    EXPECT_EQ(e.iode, 40);
    EXPECT_DOUBLE_EQ(e.pos[0], 5000000 * std::ldexp(1.0, -11) * 1e3);
    // the next whole frame decodes
    for (int no = 1; no <= 4; no++) {
        feed(raw.get(), navtime(week, t0 + 3630000 + 2000 * no));
        EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, -3000000, 44, 0)), no == 4 ? std::vector<int>{2} : std::vector<int>{});
    }
    EXPECT_EQ(e.iode, 44);
    EXPECT_DOUBLE_EQ(e.pos[0], -3000000 * std::ldexp(1.0, -11) * 1e3);
}

// Strings 1-4 before the log gives any time: no ephemeris (it would be
// dated 1970, frame time -8490 s of the day); the strings stay stored and
// string 4 once the time is known gives the ephemeris of that day: tb 40 is
// 10:00 Moscow time, 07:00 UTC, 07:00:18 GPS time.
TEST(UbxNav, GlonassStringsBeforeAnyTime)
{
    ubxraw raw;
    const gephrec& e = raw->nav.geph[3];
    for (int no = 1; no <= 4; no++) {
        EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, 5000000, 40, 0x10001)), std::vector<int>{}) << no;
    }
    EXPECT_EQ(e.sat, 0);
    const int week = 2345;
    feed(raw.get(), navtime(week, 300000000));  // Wednesday 11:20 GPS time
    EXPECT_EQ(feed(raw.get(), glo_sfrbx(4, 5000000, 40, 0x10001)), std::vector<int>{2});
    EXPECT_EQ(e.iode, 40);
    EXPECT_DOUBLE_EQ(timediff(e.toe, gpst2time(week, 3 * 86400.0 + 7 * 3600.0 + 18.0)), 0.0);
    EXPECT_DOUBLE_EQ(e.pos[0], 5000000 * std::ldexp(1.0, -11) * 1e3);
}

// A satellite next seen a day later at the same tb (glo_day_frames).
TEST(UbxNav, GlonassSameTbADayLater)
{
    ubxraw raw;
    const int week = 2345;
    const uint32_t t0 = 300000000;
    const gephrec& e = raw->nav.geph[3];
    gnsstime toe1{};
    for (const rcvtest::GloDayFrame& f : rcvtest::glo_day_frames) {
        for (int no = 1; no <= 4; no++) {
            feed(raw.get(), navtime(week, t0 + f.dt + 2000 * no));
            EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, f.x, 40, 0)),
                      no == 4 && f.stored ? std::vector<int>{2} : std::vector<int>{})
                << f.dt << " string " << no;
        }
        EXPECT_EQ(e.iode, 40) << f.dt;
        EXPECT_DOUBLE_EQ(e.pos[0], f.x * std::ldexp(1.0, -11) * 1e3) << f.dt;
        if (f.dt == 0) toe1 = e.toe;
    }
    EXPECT_DOUBLE_EQ(timediff(e.toe, toe1), 86400.0);
}

// The fourth word of a GLONASS RXM-SFRBX holds the superframe number in
// its high and the frame number (1-5) in its low 16 bits; strings are held
// for a superframe, but a new ephemeris may begin at any of its frames (in
// the Galway logs tb 71 -> 73 came at frames 1, 2 and 4): when string 1 of
// such a frame is lost, strings 2-4 of the new ephemeris must not be
// decoded with the string 1 (x) of the ephemeris before.
TEST(UbxNav, GlonassStringsNotMixedAcrossFramesOfOneSuperframe)
{
    ubxraw raw;
    const int week = 2345;
    const uint32_t t0 = 300000000;
    const uint32_t sf = 0x0A78u << 16;
    for (int no = 1; no <= 4; no++) {
        feed(raw.get(), navtime(week, t0 + 2000 * no));
        EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, 5000000, 40, sf | 1)), no == 4 ? std::vector<int>{2} : std::vector<int>{});
    }
    const gephrec& e = raw->nav.geph[3];
    EXPECT_EQ(e.iode, 40);
    // frame 2: string 1 lost, strings 2-4 of a new tb
    for (int no = 2; no <= 4; no++) {
        feed(raw.get(), navtime(week, t0 + 30000 + 2000 * no));
        EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, -3000000, 44, sf | 2)), std::vector<int>{}) << "string " << no;
    }
    EXPECT_EQ(e.iode, 40);
    EXPECT_DOUBLE_EQ(e.pos[0], 5000000 * std::ldexp(1.0, -11) * 1e3);
    // frame 3, whole: the new ephemeris with its own x
    for (int no = 1; no <= 4; no++) {
        feed(raw.get(), navtime(week, t0 + 60000 + 2000 * no));
        EXPECT_EQ(feed(raw.get(), glo_sfrbx(no, -3000000, 44, sf | 3)), no == 4 ? std::vector<int>{2} : std::vector<int>{});
    }
    EXPECT_EQ(e.iode, 44);
    EXPECT_DOUBLE_EQ(e.pos[0], -3000000 * std::ldexp(1.0, -11) * 1e3);
}

// RXM-SFRBX of a BeiDou satellite from a 300-bit subframe image: each
// word's low 30 bits hold 30 bits of the image.
bytes bds_sfrbx(int sv, const uint8_t* img)
{
    bytes p(8 + 40, 0);
    p[0] = 3;
    p[1] = static_cast<uint8_t>(sv);
    p[4] = 10;
    for (int i = 0; i < 10; i++) put_u4(p, 8 + 4 * i, getbitu(img, 30 * i, 30));
    return frame(0x02, 0x13, p);
}

// D1: the Klobuchar row of subframe 1 is kept at any subframe 5, not only
// at the UTC page (page 10, once in 24 subframes 5, every 12 minutes).
TEST(UbxNav, BeidouD1IonosphereWithoutUtcPage)
{
    ubxraw raw;
    raw->time = gpst2time(2021, 100000.0);
    uint8_t s1[38] = {}, s5[38] = {};
    setbitu(s1, 0, 11, 0x712);
    setbitu(s1, 15, 3, 1);
    const int a[8] = {12, -3, -8, 5, 110, -2, -60, 4};  // alpha0-3, beta0-3 raw
    setbits(s1, 126, 8, a[0]);
    setbits(s1, 134, 8, a[1]);
    setbits(s1, 150, 8, a[2]);
    setbits(s1, 158, 8, a[3]);
    setbitu(s1, 166, 6, static_cast<uint32_t>(a[4]) >> 2 & 0x3F);  // beta0 over 166-171 and 180-181
    setbitu(s1, 180, 2, static_cast<uint32_t>(a[4]) & 3);
    setbits(s1, 182, 8, a[5]);
    setbits(s1, 190, 8, a[6]);
    setbitu(s1, 198, 4, static_cast<uint32_t>(a[7]) >> 4 & 0xF);  // beta3 over 198-201 and 210-213
    setbitu(s1, 210, 4, static_cast<uint32_t>(a[7]) & 0xF);
    setbitu(s5, 0, 11, 0x712);
    setbitu(s5, 15, 3, 5);
    setbitu(s5, 43, 7, 3);  // page 3: no UTC
    EXPECT_EQ(feed(raw.get(), bds_sfrbx(30, s1)), std::vector<int>{});
    EXPECT_EQ(feed(raw.get(), bds_sfrbx(30, s5)), std::vector<int>{9});
    const double sc[8] = {std::ldexp(1.0, -30), std::ldexp(1.0, -27), std::ldexp(1.0, -24), std::ldexp(1.0, -24),
                          std::ldexp(1.0, 11),  std::ldexp(1.0, 14),  std::ldexp(1.0, 16),  std::ldexp(1.0, 16)};
    for (int i = 0; i < 8; i++) EXPECT_EQ(raw->nav.ion_bds[i], a[i] * sc[i]) << i;
    for (int i = 0; i < 8; i++) EXPECT_EQ(raw->nav.utc_bds[i], 0.0) << i;
    // page 10 then gives the UTC row too
    setbitu(s5, 43, 7, 10);
    setbitu(s5, 74, 8, 150);  // WN_LSF
    EXPECT_EQ(feed(raw.get(), bds_sfrbx(30, s5)), std::vector<int>{9});
    EXPECT_EQ(raw->nav.utc_bds[5], 150.0);
}

TEST(UbxNav, BeidouD2UtcPageKeptInItsOwnArea)
{
    ubxraw raw;
    raw->time = gpst2time(2021, 100000.0);
    int sat = satno(SYS_BDS, 1);
    // the next satellite's frame store holds data that must stay
    for (int i = 0; i < RAW_SUBFRMLEN; i++) raw->subfrm[sat][i] = static_cast<uint8_t>(i * 7);
    uint8_t before[RAW_SUBFRMLEN];
    std::memcpy(before, raw->subfrm[sat], RAW_SUBFRMLEN);

    // subframe 1 page 1 with the week number (13 bits at 64), then
    // subframe 5 page 102 (B1I D2 layout: FraID at 15, Pnum at 43)
    uint8_t p1[38] = {};
    setbitu(p1, 0, 11, 0x712);
    setbitu(p1, 15, 3, 1);
    setbitu(p1, 42, 4, 1);
    setbitu(p1, 64, 13, 665);
    uint8_t s5[38] = {};
    setbitu(s5, 0, 11, 0x712);
    setbitu(s5, 15, 3, 5);
    setbitu(s5, 43, 7, 102);
    setbitu(s5, 50, 2, 0);   // dt_LS (high bits)
    setbitu(s5, 60, 6, 4);   // dt_LS (low bits): 4 s
    setbitu(s5, 66, 8, 4);   // dt_LSF
    setbitu(s5, 74, 8, 150); // WN_LSF
    EXPECT_EQ(feed(raw.get(), bds_sfrbx(1, p1)), std::vector<int>{});
    EXPECT_EQ(feed(raw.get(), bds_sfrbx(1, s5)), std::vector<int>{9});
    EXPECT_EQ(raw->nav.utc_bds[3], 665.0);
    EXPECT_EQ(raw->nav.utc_bds[4], 4.0);
    EXPECT_EQ(raw->nav.utc_bds[5], 150.0);
    EXPECT_EQ(std::memcmp(raw->subfrm[sat], before, RAW_SUBFRMLEN), 0);
    ubxctr* u = ubx::ubx_priv(raw.get());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::memcmp(u->bdsutc[sat - 1], s5, 38), 0);

}

TEST(UbxNav, BeidouFixtureGivesAnEphemeris)
{
    std::string f = testutil::shared_data("raw/ubx/fixtures/rxm_sfrbx_bds.ubx");
    REQUIRE_SHARED(f);
    ubxraw raw;
    ephs e = decode_ephs(raw.get(), read_all(f));
    ASSERT_EQ(e.eph.size(), 1u);
    EXPECT_EQ(satsys(e.eph[0].sat, nullptr), SYS_BDS);
    double sqrta = std::sqrt(e.eph[0].a);
    EXPECT_GT(sqrta, 5200.0);  // MEO to IGSO orbit sizes
    EXPECT_LT(sqrta, 6600.0);
}

// One Galileo I/NAV nominal page in RXM-SFRBX words: even half (bit 0 =
// 0) and odd half (bit 128 = 1), word type 5, the CRC-24Q of the 196 bits
// (4 zero bits + 114 + 82) at bits 210-233.
bytes gal_page(bool swap, bool alert, bool badcrc)
{
    uint8_t pg[32] = {};
    setbitu(pg, 0, 1, swap ? 1 : 0);
    setbitu(pg, 1, 1, alert ? 1 : 0);
    setbitu(pg, 2, 6, 5);
    setbitu(pg, 128, 1, swap ? 0 : 1);
    uint8_t crcbuf[25] = {};
    for (int i = 0; i < 114; i++) setbitu(crcbuf, 4 + i, 1, getbitu(pg, i, 1));
    for (int i = 0; i < 82; i++) setbitu(crcbuf, 118 + i, 1, getbitu(pg, 128 + i, 1));
    uint32_t crc = rtk_crc24q(crcbuf, 25);
    setbitu(pg, 210, 24, badcrc ? crc ^ 1 : crc);
    bytes p(8 + 36, 0);
    p[0] = 2;
    p[1] = 11;
    p[4] = 9;
    for (int i = 0; i < 8; i++) put_u4(p, 8 + 4 * i, getbitu(pg, 32 * i, 32));
    return frame(0x02, 0x13, p);
}

TEST(UbxNav, GalileoPageChecks)
{
    ubxraw raw;
    raw->time = gpst2time(2021, 1000.0);
    int sat = satno(SYS_GAL, 11);
    EXPECT_EQ(feed(raw.get(), gal_page(true, false, false)), std::vector<int>{-1});
    EXPECT_EQ(feed(raw.get(), gal_page(false, true, false)), std::vector<int>{});
    EXPECT_EQ(feed(raw.get(), gal_page(false, false, true)), std::vector<int>{-1});
    for (int i = 0; i < 16; i++) EXPECT_EQ(raw->subfrm[sat - 1][5 * 16 + i], 0);
    // a sound page is stored at word type 5 (type in its first 6 bits)
    EXPECT_EQ(feed(raw.get(), gal_page(false, false, false)), std::vector<int>{});
    EXPECT_EQ(getbitu(raw->subfrm[sat - 1] + 5 * 16, 0, 6), 5u);
}

// RXM-SFRBX of GPS G05 from a 30-byte LNAV subframe (the data bits of each
// word at bits 29-6).
bytes gps_sfrbx(const uint8_t* sub)
{
    bytes p(8 + 40, 0);
    p[1] = 5;
    p[4] = 10;
    for (int i = 0; i < 10; i++) put_u4(p, 8 + 4 * i, getbitu(sub, 24 * i, 24) << 6);
    return frame(0x02, 0x13, p);
}

TEST(UbxNav, GpsSubframe5WithoutPage18IsClearedAgain)
{
    ubxraw raw;
    raw->time = gpst2time(2021, 1000.0);
    uint8_t sub[30] = {};
    setbitu(sub, 0, 8, 0x8B);     // preamble
    setbitu(sub, 43, 3, 5);       // subframe 5
    setbitu(sub, 48, 2, 1);       // data id
    setbitu(sub, 50, 6, 25);      // almanac page of SV 25, no ionosphere/UTC
    EXPECT_EQ(feed(raw.get(), gps_sfrbx(sub)), std::vector<int>{});
    for (int i = 0; i < 30; i++) EXPECT_EQ(raw->subfrm[4][120 + i], 0);
    // a subframe id of 0 or 6 is an error
    setbitu(sub, 43, 3, 6);
    EXPECT_EQ(feed(raw.get(), gps_sfrbx(sub)), std::vector<int>{-1});
}

// A log of navigation frames alone (no message gives a time): the UTC page
// takes its weeks from the satellite's ephemeris, and waits without one.
TEST(UbxNav, UtcPageWithoutMessageTimeUsesTheEphemerisWeek)
{
    uint8_t s4[30] = {};
    setbitu(s4, 0, 8, 0x8B);     // preamble
    setbitu(s4, 43, 3, 4);       // subframe 4
    setbitu(s4, 48, 2, 1);       // data id
    setbitu(s4, 50, 6, 56);      // page 18
    setbitu(s4, 176, 8, 147);    // tot / 4096
    setbitu(s4, 184, 8, 100);    // WNt
    setbitu(s4, 192, 8, 18);     // delta t_LS
    setbitu(s4, 200, 8, 137);    // WN_LSF
    setbitu(s4, 208, 8, 7);      // DN
    setbitu(s4, 216, 8, 18);     // delta t_LSF
    ubxraw raw;
    ASSERT_EQ(raw->time.time, 0);
    EXPECT_EQ(feed(raw.get(), gps_sfrbx(s4)), std::vector<int>{9});
    for (double v : raw->nav.utc_gps) EXPECT_EQ(v, 0.0);  // no week to widen from

    const int sat = satno(SYS_GPS, 5);
    raw->nav.eph[sat - 1].sat = sat;
    raw->nav.eph[sat - 1].toe = gpst2time(2300, 7200.0);
    EXPECT_EQ(feed(raw.get(), gps_sfrbx(s4)), std::vector<int>{9});
    EXPECT_EQ(raw->nav.utc_gps[3], 2404.0);  // 2304 + 100
    EXPECT_EQ(raw->nav.utc_gps[4], 18.0);
    EXPECT_EQ(raw->nav.utc_gps[5], 2441.0);  // 2304 + 137
    EXPECT_EQ(raw->nav.utc_gps[6], 7.0);
}

TEST(UbxNav, UtcWeekWidening)
{
    double utc[8] = {0, 0, 0, 0x12, 18, 0x11, 7, 18};
    raw_utcweeks(gpst2time(2300, 0.0), utc);
    EXPECT_EQ(utc[3], 2322.0);
    EXPECT_EQ(utc[5], 2321.0);
    double utc2[8] = {0, 0, 0, 250, 18, 5, 7, 18};  // WNt just before a 256 boundary
    raw_utcweeks(gpst2time(2050, 0.0), utc2);
    EXPECT_EQ(utc2[3], 2042.0);
    EXPECT_EQ(utc2[5], 2053.0);
}

TEST(UbxNav, GpsFixtureAndSbasMessages)
{
    std::string g = testutil::shared_data("raw/ubx/fixtures/rxm_sfrbx_gps.ubx");
    REQUIRE_SHARED(g);
    ubxraw raw;
    ephs e = decode_ephs(raw.get(), read_all(g));
    ASSERT_EQ(e.eph.size(), 1u);
    EXPECT_NEAR(std::sqrt(e.eph[0].a), 5153.6, 5.0);
    EXPECT_LT(e.eph[0].e, 0.03);
    EXPECT_EQ(e.eph[0].iode, e.eph[0].iodc & 0xFF);

    for (const char* s : {"raw/ubx/fixtures/rxm_sfrbx_sbas.ubx", "raw/ubx/fixtures/rxm_sfrbx_sbas_f9.ubx"}) {
        std::string f = testutil::shared_data(s);
        REQUIRE_SHARED(f);
        ubxraw r;
        r->time = gpst2time(2021, 1000.0);
        std::vector<int> st = feed(r.get(), read_all(f));
        ASSERT_EQ(std::count(st.begin(), st.end(), 3), 1) << s;
        EXPECT_GE(r->sbs.prn, 120);
        EXPECT_LE(r->sbs.prn, 158);
        uint8_t pre = r->sbs.msg[0];
        EXPECT_TRUE(pre == 0x53 || pre == 0x9A || pre == 0xC6) << s << " " << int(pre);
        EXPECT_EQ(r->sbs.msg[28] & 0x3F, 0);
        EXPECT_EQ(r->sbs.tow, 999);

        // before any epoch the message has no date: not handed out (it
        // was, as GPS week -522 of 1970)
        ubxraw u;
        std::vector<int> none = feed(u.get(), read_all(f));
        EXPECT_EQ(std::count(none.begin(), none.end(), 3), 0) << s;
    }
}

} // namespace
