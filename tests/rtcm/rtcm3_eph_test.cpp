// RTCM 3 ephemeris decoders: reference decodes of recorded messages, orbit
// radii of a recorded stream, the storing rules, and short or random frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orbit/ephemeris.h"
#include "rtcm/rtcm.h"
#include "rtcm3_testframes.h"
#include "testutil.h"
#include "core/timesys.h"

using namespace rtcm3test;

namespace {

// ---- reference dumps: "key:<tab>value" lines, one block per message ----

using refblock = std::map<std::string, std::string>;

std::vector<refblock> read_ref(const std::string& path) {
    std::ifstream in(path);
    std::vector<refblock> out;
    std::string line;
    while (std::getline(in, line)) {
        size_t c = line.find(':');
        if (c == std::string::npos) continue;
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        std::string key = trim(line.substr(0, c)), val = trim(line.substr(c + 1));
        if (key == "Message counter") out.emplace_back();
        if (!out.empty()) out.back()[key] = val;
    }
    return out;
}

// Half a unit of the last printed digit of a number text.
double printed_tol(const std::string& s) {
    size_t e = s.find_first_of("eE");
    std::string mant = s.substr(0, e);
    int exp10 = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
    size_t dot = mant.find('.');
    int dec = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
    return 0.5 * std::pow(10.0, exp10 - dec) * 1.000001;
}

// The printed tolerance, at least a few units of the double's precision.
double ref_tol(const std::string& s) {
    return std::max(printed_tol(s), 4e-16 * std::fabs(std::atof(s.c_str())));
}

struct refval {
    const char* key;
    double value;
};

void expect_ref(const refblock& ref, const std::vector<refval>& vals, const std::string& what,
                size_t nmin) {
    size_t n = 0;
    for (const refval& v : vals) {
        auto it = ref.find(v.key);
        if (it == ref.end()) continue;
        n++;
        double want = std::atof(it->second.c_str());
        EXPECT_NEAR(v.value, want, ref_tol(it->second)) << what << " " << v.key;
    }
    EXPECT_GE(n, nmin) << what << ": too few reference fields matched";
}

double tow_of(gnsstime t) { return time2gpst(t, nullptr); }

// Reference fields of a Keplerian entry (angles in semicircles).
std::vector<refval> kepler_vals(const ephrec& e) {
    return {{"idot", e.idot / SC2RAD},       {"delta_n", e.deln / SC2RAD},
            {"m0", e.m0 / SC2RAD},           {"omega_0", e.omg0 / SC2RAD},
            {"i0", e.i0 / SC2RAD},           {"omega", e.omg / SC2RAD},
            {"omega_dot", e.omgd / SC2RAD},  {"e", e.e},
            {"root_a", std::sqrt(e.a)},      {"cuc", e.cuc},
            {"cus", e.cus},                  {"cic", e.cic},
            {"cis", e.cis},                  {"crc", e.crc},
            {"crs", e.crs},                  {"toe", e.toes},
            {"toc", tow_of(e.toc)}};
}

// Message time of the reference recordings: GPS week 2245 (10-bit 197,
// Galileo 1221, BeiDou 889; the F/NAV file Galileo 1119, GPS 2143), near
// their toe 400000 s.
gnsstime ref_time(int week = 2245) { return gpst2time(week, 400000.0); }

struct ephcase {
    const char* file;
    int type;
    int sys;
    int set;
    int week;  // GPS week of the recording
    std::function<int(rtcmctr*)> decode;
    std::function<std::vector<refval>(const ephrec&)> extra;
};

}  // namespace

TEST(Rtcm3Eph, KeplerianMessagesEqualReferenceDecodes) {
    const std::vector<ephcase> cases = {
        {"msg1019", 1019, SYS_GPS, 0, 2245, decode_type1019,
         [](const ephrec& e) {
             return std::vector<refval>{{"af0", e.f0}, {"af1", e.f1}, {"af2", e.f2},
                                        {"iode", double(e.iode)}, {"iodc", double(e.iodc)},
                                        {"tgd", e.tgd[0]}, {"sv_health", double(e.svh)},
                                        {"SV accuracy", double(e.sva)},
                                        {"GPS L2 code", double(e.code)},
                                        {"l2p_data", double(e.flag)},
                                        {"Week number", double(e.week % 1024)}};
         }},
        {"msg1041", 1041, SYS_IRN, 0, 2245, decode_type1041,
         [](const ephrec& e) {
             return std::vector<refval>{{"af0", e.f0}, {"af1", e.f1}, {"af2", e.f2},
                                        {"iodec", double(e.iode)}, {"tgd", e.tgd[0]},
                                        {"Week number", double(e.week % 1024)}};
         }},
        {"msg1042", 1042, SYS_BDS, 0, 2245, decode_type1042,
         [](const ephrec& e) {
             return std::vector<refval>{
                 {"a0", e.f0},        {"a1", e.f1},          {"a2", e.f2},
                 {"aode", double(e.iode)}, {"aodc", double(e.iodc)}, {"tgd", e.tgd[0]},
                 {"tgd_2", e.tgd[1]}, {"sv_health", double(e.svh)}, {"Week number", double(e.week)}};
         }},
        {"msg1045", 1045, SYS_GAL, 1, 2143, decode_type1045,
         [](const ephrec& e) {
             return std::vector<refval>{{"af0", e.f0}, {"af1", e.f1}, {"af2", e.f2},
                                        {"iodnav", double(e.iode)}, {"SV SISa", double(e.sva)},
                                        {"bgd_e5a_e1", e.tgd[0]},
                                        {"Week number", double(e.week - 1024)}};
         }},
        {"msg1046", 1046, SYS_GAL, 0, 2245, decode_type1046,
         [](const ephrec& e) {
             return std::vector<refval>{{"af0", e.f0}, {"af1", e.f1}, {"af2", e.f2},
                                        {"iodnav", double(e.iode)}, {"SV SISa", double(e.sva)},
                                        {"bgd_e5a_e1", e.tgd[0]}, {"bgd_e5b_e1", e.tgd[1]},
                                        {"Week number", double(e.week - 1024)}};
         }},
    };
    for (const ephcase& c : cases) {
        std::string bin = testutil::shared_data(std::string("raw/rtcm3/with_reference/EPH/") + c.file + ".rtcm3");
        std::string txt = testutil::shared_data(std::string("raw/rtcm3/with_reference/EPH/REF/") + c.file + ".txt");
        REQUIRE_SHARED(bin);
        std::vector<frame> frames = read_frames(bin);
        std::vector<refblock> refs = read_ref(txt);
        ASSERT_EQ(frames.size(), 3u) << c.file;
        ASSERT_EQ(refs.size(), frames.size()) << c.file;
        auto r = new_rtcm();
        for (size_t k = 0; k < frames.size(); k++) {
            ASSERT_EQ(frames[k].type, c.type);
            r->time = ref_time(c.week);
            load(r.get(), frames[k]);
            ASSERT_EQ(c.decode(r.get()), 2) << c.file << " #" << k;
            int prn = std::atoi(refs[k]["SV ID"].c_str());
            int sat = satno(c.sys, prn);
            ASSERT_GT(sat, 0);
            EXPECT_EQ(r->ephsat, sat);
            EXPECT_EQ(r->ephset, c.set);
            const ephrec& e = r->nav.eph[(sat - 1) + MAXSAT * c.set];
            EXPECT_EQ(e.sat, sat);
            EXPECT_EQ(e.ttr.time, ref_time(c.week).time);
            std::string what = std::string(c.file) + " #" + std::to_string(k);
            expect_ref(refs[k], kepler_vals(e), what, 17);
            expect_ref(refs[k], c.extra(e), what + " (clock)", 6);
        }
    }
}

TEST(Rtcm3Eph, GlonassMessagesEqualReferenceDecodes) {
    std::string bin = testutil::shared_data("raw/rtcm3/with_reference/EPH/msg1020.rtcm3");
    std::string txt = testutil::shared_data("raw/rtcm3/with_reference/EPH/REF/msg1020.txt");
    REQUIRE_SHARED(bin);
    std::vector<frame> frames = read_frames(bin);
    std::vector<refblock> refs = read_ref(txt);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(refs.size(), 3u);
    auto r = new_rtcm();
    for (size_t k = 0; k < frames.size(); k++) {
        refblock& ref = refs[k];
        r->time = ref_time();
        load(r.get(), frames[k]);
        ASSERT_EQ(decode_type1020(r.get()), 2);
        int slot = std::atoi(ref["satellite_id"].c_str());
        const gephrec& g = r->nav.geph[slot - 1];
        EXPECT_EQ(g.sat, satno(SYS_GLO, slot));
        EXPECT_EQ(r->ephsat, g.sat);
        auto bit = [](int v, int b) { return double((v >> b) & 1); };
        std::vector<refval> vals = {
            {"frequency_channel_number", double(g.frq + 7)},
            {"bn_msb", bit(g.svh, 0)},
            {"almanac_health", bit(g.svh, 1)},
            {"almanac_health_availability", bit(g.svh, 2)},
            {"ln_third", bit(g.svh, 3)},
            {"p", double(g.flags & 3)},
            {"p_1", double((g.flags >> 2) & 3)},
            {"p_2", bit(g.flags, 4)},
            {"p_3", bit(g.flags, 5)},
            {"p_4", bit(g.flags, 6)},
            {"m", double((g.flags >> 7) & 3)},
            {"xn", g.pos[0] / 1e3}, {"yn", g.pos[1] / 1e3}, {"zn", g.pos[2] / 1e3},
            {"xn_dot", g.vel[0] / 1e3}, {"yn_dot", g.vel[1] / 1e3}, {"zn_dot", g.vel[2] / 1e3},
            {"xn_dot_dot", g.acc[0] / 1e3}, {"yn_dot_dot", g.acc[1] / 1e3},
            {"zn_dot_dot", g.acc[2] / 1e3},
            {"gamma_n", g.gamn}, {"tau_n", g.taun}, {"delta_tau_n", g.dtaun},
            {"e_n", double(g.age)}, {"f_t", double(g.sva)},
        };
        expect_ref(ref, vals, "msg1020 #" + std::to_string(k), vals.size());
        // tk and tb are Moscow times of day: UTC is 3 hours behind.
        double tk = std::atof(ref["tk_h"].c_str()) * 3600 + std::atof(ref["tk_m"].c_str()) * 60 +
                    std::atof(ref["tk_s"].c_str()) * 30;
        double tod_tof = std::fmod(time2gpst(gpst2utc(g.tof), nullptr), 86400.0);
        EXPECT_NEAR(tod_tof, std::fmod(tk - 10800 + 86400, 86400.0), 1e-6);
        double tod_toe = std::fmod(time2gpst(gpst2utc(g.toe), nullptr), 86400.0);
        EXPECT_NEAR(tod_toe, std::fmod(g.iode * 900.0 - 10800 + 86400, 86400.0), 1e-6);
        EXPECT_NEAR(std::fabs(timediff(g.tof, r->time)), 0.0, 43200.0);
    }
}

// The handler of an ephemeris message number, null for other messages.
static int (*eph_handler(int type))(rtcmctr*) {
    switch (type) {
        case 1019: return decode_type1019;
        case 1020: return decode_type1020;
        case 63: return decode_type1042;
        case 1042: return decode_type1042;
        case 1044: return decode_type1044;
        case 1045: return decode_type1045;
        case 1046: return decode_type1046;
        default: return nullptr;
    }
}

// Every ephemeris of a recorded RTCM 3.2 stream decodes, and each gives a
// satellite position at the orbit radius of its constellation.
TEST(Rtcm3Eph, RecordedStreamGivesOrbitRadii) {
    std::string path = testutil::shared_data("raw/rtcm3/gpsd/rtcm3.2.rtcm3");
    REQUIRE_SHARED(path);
    std::vector<frame> frames = read_frames(path);
    auto r = new_rtcm();
    const double ep[6] = {2016, 4, 6, 12, 0, 0};
    r->time = utc2gpst(epoch2time(ep));
    std::map<int, int> stored;
    for (const frame& f : frames) {
        int (*fn)(rtcmctr*) = eph_handler(f.type);
        if (!fn) continue;
        load(r.get(), f);
        int st = fn(r.get());
        ASSERT_TRUE(st == 2 || st == 0) << "type " << f.type << " status " << st;
        if (st != 2) continue;
        stored[f.type]++;
        double rs[6], dts[2], var;
        if (f.type == 1020) {
            const gephrec& g = r->nav.geph[r->ephsat - 33];
            geph2pos(g.toe, &g, rs, dts, &var);
            EXPECT_NEAR(std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]), 25.51e6, 0.1e6);
            continue;
        }
        const ephrec& e = r->nav.eph[(r->ephsat - 1) + MAXSAT * r->ephset];
        for (double dt : {0.0, 3600.0}) {
            eph2pos(timeadd(e.toe, dt), &e, rs, dts, &var);
            double rad = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
            int sys = satsys(e.sat, nullptr);
            // Radius within a (1 +- e) of the published semi-major axes.
            double a = sys == SYS_GPS ? 26.56e6 : sys == SYS_GAL ? 29.60e6 : 0.0;
            if (sys == SYS_GPS || sys == SYS_GAL) {
                EXPECT_NEAR(rad, a, a * 0.03) << "sat " << e.sat;
            } else {  // QZSS, BeiDou: IGSO/GEO at 42,164 km or BeiDou MEO at 27,906 km
                EXPECT_TRUE(std::fabs(rad - 42.164e6) < 3.5e6 || std::fabs(rad - 27.906e6) < 0.5e6)
                    << "sat " << e.sat << " r=" << rad;
            }
            EXPECT_LT(std::fabs(dts[0]), 1e-2);
        }
    }
    // The stream carries GPS, GLONASS, BeiDou and Galileo ephemerides.
    for (int t : {1019, 1020, 63, 1045, 1046}) EXPECT_GT(stored[t], 0) << t;
    // Played again, every ephemeris repeats a stored one.
    for (const frame& f : frames) {
        if (int (*fn)(rtcmctr*) = eph_handler(f.type)) {
            load(r.get(), f);
            EXPECT_EQ(fn(r.get()), 0) << f.type;
        }
    }
}

// ---- hand-made frames ----

namespace {

// Current GPS week less 10: a week that adjgpsweek restores from 10 bits.
int recent_week() {
    int w = 0;
    time2gpst(utc2gpst(timeget()), &w);
    return w - 10;
}

bitw frame_1019(int id, int week, int iode, double toe) {
    bitw w(1019);
    w.at(36, 6, id).at(42, 10, week % 1024).at(72, 8, iode).at(142, 10, iode);
    w.at(80, 16, static_cast<uint32_t>(toe / 16)).at(312, 16, static_cast<uint32_t>(toe / 16));
    w.at(280, 32, static_cast<uint32_t>(5153.7 / 1.9073486328125e-6));
    w.pos = 512;
    return w;
}

}  // namespace

TEST(Rtcm3Eph, RepeatedEphemerisIsStoredOnceUnlessEphall) {
    int week = recent_week();
    for (bool all : {false, true}) {
        auto r = new_rtcm();
        if (all) snprintf(r->opt, sizeof(r->opt), "-EPHALL");
        r->time = gpst2time(week, 100000);
        load(r.get(), frame_1019(5, week, 33, 100800));
        EXPECT_EQ(decode_type1019(r.get()), 2);
        r->ephsat = 0;
        EXPECT_EQ(decode_type1019(r.get()), all ? 2 : 0);
        EXPECT_EQ(r->ephsat, all ? 5 : 0);  // an ignored message leaves it alone
        // A new issue of data is stored again.
        load(r.get(), frame_1019(5, week, 34, 100800));
        EXPECT_EQ(decode_type1019(r.get()), 2);
        EXPECT_EQ(r->nav.eph[4].iode, 34);
    }
}

TEST(Rtcm3Eph, IgnoredRepeatStillSetsTimeAndDescription) {
    // An ignored repeat does what the full decode does: without a message
    // time it dates the stream from the ephemeris, and it is described.
    int week = recent_week();
    auto r = new_rtcm();
    r->time = gpst2time(week, 100000);
    load(r.get(), frame_1019(5, week, 33, 100800));
    ASSERT_EQ(decode_type1019(r.get()), 2);
    r->time = gnsstime{};
    EXPECT_EQ(decode_type1019(r.get()), 0);
    EXPECT_EQ(timediff(r->time, gpst2time(week, 100800)), 0.0);
    EXPECT_EQ(r->timehost, 0);
    r->outtype = 1;
    r->msgtype[0] = '\0';
    EXPECT_EQ(decode_type1019(r.get()), 0);
    EXPECT_NE(strstr(r->msgtype, "prn= 5 iode= 33"), nullptr) << r->msgtype;
}

TEST(Rtcm3Eph, GpsMessageFields) {
    int week = recent_week();
    auto r = new_rtcm();
    r->time = gpst2time(week, 100000);
    // ID 41 is SBAS PRN 121; the fit bit 1 means 6 hours.
    bitw w = frame_1019(41, week, 7, 100800);
    w.at(511, 1, 1).at(504, 6, 0x21).at(510, 1, 1).ats(496, 8, -3);
    load(r.get(), w);
    ASSERT_EQ(decode_type1019(r.get()), 2);
    int sat = satno(SYS_SBS, 121);
    EXPECT_EQ(r->ephsat, sat);
    const ephrec& e = r->nav.eph[sat - 1];
    EXPECT_EQ(e.fit, 6.0);
    EXPECT_EQ(e.svh, 0x21);
    EXPECT_EQ(e.flag, 1);
    EXPECT_DOUBLE_EQ(e.tgd[0], -3 * std::ldexp(1.0, -31));
    EXPECT_NEAR(std::sqrt(e.a), 5153.7, 2e-6);
    EXPECT_EQ(e.week, week);
    EXPECT_EQ(timediff(e.toe, gpst2time(week, 100800)), 0.0);
    EXPECT_EQ(timediff(e.ttr, r->time), 0.0);

    // Fit bit 0 gives 4 hours; ID 0 is no satellite.
    load(r.get(), frame_1019(3, week, 7, 100800));
    ASSERT_EQ(decode_type1019(r.get()), 2);
    EXPECT_EQ(r->nav.eph[2].fit, 4.0);
    load(r.get(), frame_1019(0, week, 7, 100800));
    EXPECT_EQ(decode_type1019(r.get()), -1);
}

TEST(Rtcm3Eph, WeekFollowsTheMessageTime) {
    int week = recent_week();
    struct {
        double msg_tow, toe;
        int week_shift;
    } cases[] = {
        {6 * 86400 + 82800, 86400, 1},   // late Saturday, toe early next week
        {3600, 590400, -1},              // early Sunday, toe late last week
        {300000, 302400, 0},             // nearby
    };
    for (const auto& c : cases) {
        auto r = new_rtcm();
        r->time = gpst2time(week, c.msg_tow);
        load(r.get(), frame_1019(9, week, 1, c.toe));
        ASSERT_EQ(decode_type1019(r.get()), 2);
        const ephrec& e = r->nav.eph[8];
        EXPECT_EQ(e.week, week + c.week_shift) << c.msg_tow;
        EXPECT_EQ(timediff(e.toe, gpst2time(week + c.week_shift, c.toe)), 0.0);
        EXPECT_EQ(timediff(e.toc, e.toe), 0.0);
    }
}

TEST(Rtcm3Eph, MessageTimeWeeksAwayLeavesTheNamedWeek) {
    // A start time or a file's date weeks from the recording (a log copied
    // later, a rough -tr) is no time of transmission: the GPS, Galileo and
    // BeiDou weeks the messages name (toe Tuesday 12:00) stand. A Saturday
    // message with a Sunday toe still takes the next week.
    int week = recent_week();
    const double toe = 2 * 86400 + 43200;
    struct {
        int msg_week;
        double msg_tow, toe;
        int week_shift;
    } cases[] = {
        {week + 2, 0, toe, 0},                 // two weeks on
        {week + 5, 300000, toe, 0},            // five weeks on
        {week - 2, 100000, toe, 0},            // two weeks before
        {week + 1, 500000, toe, 1},            // within a week and a half: nearest
        {week, 6 * 86400 + 82800, 3600, 1},    // late Saturday, toe early next week
        {week, 3600, 6 * 86400 + 79200, -1},   // early Sunday, toe late last week
    };
    auto gal = [&](int gweek, double t) {
        bitw w(1045);
        const auto t60 = static_cast<uint32_t>(t / 60);
        w.at(36, 6, 11).at(42, 12, gweek - 1024).at(54, 10, 77).at(86, 14, t60).at(318, 14, t60);
        w.pos = 520;
        return w;
    };
    auto bds = [&](int bweek, double t) {  // toe and toc in BeiDou time
        bitw w(1042);
        const auto t8 = static_cast<uint32_t>(t / 8);
        w.at(36, 6, 12).at(42, 13, bweek).at(78, 17, t8).at(323, 17, t8);
        w.pos = 536;
        return w;
    };
    for (const auto& c : cases) {
        const gnsstime msg = gpst2time(c.msg_week, c.msg_tow);
        const int want = week + c.week_shift;
        auto r = new_rtcm();
        r->time = msg;
        load(r.get(), frame_1019(9, week, 1, c.toe));
        ASSERT_EQ(decode_type1019(r.get()), 2);
        EXPECT_EQ(r->nav.eph[8].week, want) << "GPS " << c.msg_week - week << " " << c.msg_tow;
        EXPECT_EQ(timediff(r->nav.eph[8].toe, gpst2time(want, c.toe)), 0.0);

        r->time = msg;
        load(r.get(), gal(week, c.toe));
        ASSERT_EQ(decode_type1045(r.get()), 2);
        const ephrec& e = r->nav.eph[satno(SYS_GAL, 11) - 1 + MAXSAT];
        EXPECT_EQ(e.week, want) << "Galileo " << c.msg_week - week << " " << c.msg_tow;
        EXPECT_EQ(timediff(e.toe, gpst2time(want, c.toe)), 0.0);

        // BeiDou week 0 began 1356 GPS weeks after GPS week 0, 14 s later.
        r->time = timeadd(msg, 14.0);
        load(r.get(), bds(week - 1356, c.toe));
        ASSERT_EQ(decode_type1042(r.get()), 2);
        const ephrec& b = r->nav.eph[satno(SYS_BDS, 12) - 1];
        EXPECT_EQ(b.week, want - 1356) << "BeiDou " << c.msg_week - week << " " << c.msg_tow;
        EXPECT_EQ(timediff(b.toe, timeadd(gpst2time(want, c.toe), 14.0)), 0.0);
    }
}

TEST(Rtcm3Eph, QzssFitIntervalAndRepeatRule) {
    int week = recent_week();
    auto r = new_rtcm();
    r->time = gpst2time(week, 100000);
    auto qzs = [&](int fit, int iode, int iodc) {
        bitw w(1044);
        w.at(36, 4, 3).at(102, 8, iode).at(498, 10, iodc).at(470, 10, week % 1024);
        w.at(270, 16, 100800 / 16).at(508, 1, fit);
        w.pos = 512;
        return w;
    };
    int sat = satno(SYS_QZS, 195);
    load(r.get(), qzs(1, 10, 10));
    ASSERT_EQ(decode_type1044(r.get()), 2);
    EXPECT_EQ(r->nav.eph[sat - 1].fit, 4.0);
    EXPECT_EQ(r->nav.eph[sat - 1].flag, 1);
    load(r.get(), qzs(0, 10, 10));
    EXPECT_EQ(decode_type1044(r.get()), 0);  // same IODE and IODC
    load(r.get(), qzs(0, 10, 11));
    ASSERT_EQ(decode_type1044(r.get()), 2);
    EXPECT_EQ(r->nav.eph[sat - 1].fit, 2.0);
}

TEST(Rtcm3Eph, BeidouRepeatNeedsSameToe) {
    auto r = new_rtcm();
    int bw = 0;
    time2bdt(gpst2bdt(utc2gpst(timeget())), &bw);
    bw -= 3;
    r->time = bdt2gpst(bdt2time(bw, 200000));
    auto bds = [&](uint32_t toe8) {
        bitw w(1042);
        w.at(36, 6, 12).at(42, 13, bw % 8192).at(73, 5, 4).at(152, 5, 6).at(323, 17, toe8);
        w.at(78, 17, toe8).ats(514, 10, -25).ats(524, 10, 17).at(534, 1, 1);
        w.pos = 536;
        return w;
    };
    int sat = satno(SYS_BDS, 12);
    load(r.get(), bds(25000));  // toe 200000 s
    ASSERT_EQ(decode_type1042(r.get()), 2);
    const ephrec& e = r->nav.eph[sat - 1];
    EXPECT_EQ(e.week, bw);
    EXPECT_EQ(timediff(e.toe, bdt2gpst(bdt2time(bw, 200000))), 0.0);  // stored in GPS time
    EXPECT_NEAR(e.tgd[0], -2.5e-9, 1e-20);
    EXPECT_NEAR(e.tgd[1], 1.7e-9, 1e-20);
    EXPECT_EQ(e.svh, 1);
    load(r.get(), bds(25000));
    EXPECT_EQ(decode_type1042(r.get()), 0);
    // Two seconds later is not a repeat (the field counts 8 s, so step the
    // stored entry instead).
    r->nav.eph[sat - 1].toe = timeadd(r->nav.eph[sat - 1].toe, -2.0);
    EXPECT_EQ(decode_type1042(r.get()), 2);
}

TEST(Rtcm3Eph, GalileoSetsAndOptions) {
    int week = recent_week();
    auto gal = [&](int type) {
        bitw w(type);
        w.at(36, 6, 11).at(42, 12, (week - 1024) % 4096).at(54, 10, 77).at(318, 14, 100800 / 60);
        if (type == 1045) w.at(510, 2, 2).at(512, 1, 1);
        else w.at(520, 2, 1).at(522, 1, 1).at(523, 2, 3).at(525, 1, 1);
        w.pos = type == 1045 ? 520 : 528;
        return w;
    };
    int sat = satno(SYS_GAL, 11);
    auto r = new_rtcm();
    r->time = gpst2time(week, 100000);
    snprintf(r->opt, sizeof(r->opt), "-GALFNAV");
    load(r.get(), gal(1046));
    EXPECT_EQ(decode_type1046(r.get()), 0);
    EXPECT_EQ(r->nav.eph[sat - 1].sat, 0);
    load(r.get(), gal(1045));
    ASSERT_EQ(decode_type1045(r.get()), 2);
    EXPECT_EQ(r->ephset, 1);
    const ephrec& f = r->nav.eph[sat - 1 + MAXSAT];
    EXPECT_EQ(f.code, 258);
    EXPECT_EQ(f.svh, 2 * 16 + 8);
    EXPECT_EQ(f.week, week);

    snprintf(r->opt, sizeof(r->opt), "-GALINAV");
    load(r.get(), gal(1045));
    EXPECT_EQ(decode_type1045(r.get()), 0);
    load(r.get(), gal(1046));
    ASSERT_EQ(decode_type1046(r.get()), 2);
    EXPECT_EQ(r->ephset, 0);
    const ephrec& i = r->nav.eph[sat - 1];
    EXPECT_EQ(i.code, 517);
    EXPECT_EQ(i.svh, 128 + 64 + 3 * 2 + 1);
}

TEST(Rtcm3Eph, GlonassTimesAndFlags) {
    const double ep[6] = {2024, 3, 5, 23, 30, 0};
    auto r = new_rtcm();
    r->time = utc2gpst(epoch2time(ep));
    bitw w(1020);
    // Slot 4, channel field 13 (+6), tk 02:00:00 and tb 9 (02:15) Moscow time,
    // M = 01, N_T all ones, x = -1 km (sign and magnitude).
    w.at(36, 6, 4).at(42, 5, 13).at(51, 5, 2).at(65, 7, 9).at(303, 2, 1).at(292, 11, 0x7ff);
    w.at(96, 1, 1).at(97, 26, 2048);
    w.pos = 48 * 8;
    load(r.get(), w);
    ASSERT_EQ(decode_type1020(r.get()), 2);
    const gephrec& g = r->nav.geph[3];
    const double ep_tof[6] = {2024, 3, 5, 23, 0, 0}, ep_toe[6] = {2024, 3, 5, 23, 15, 0};
    EXPECT_EQ(timediff(g.tof, utc2gpst(epoch2time(ep_tof))), 0.0);
    EXPECT_EQ(timediff(g.toe, utc2gpst(epoch2time(ep_toe))), 0.0);
    EXPECT_EQ(g.flags, 128);
    EXPECT_EQ(g.frq, 6);
    EXPECT_EQ(g.iode, 9);
    EXPECT_DOUBLE_EQ(g.pos[0], -1000.0);
    EXPECT_EQ(r->nav.glo_fcn[3], 0);  // the channel table is not written
    // Same toe and health: not stored again.
    EXPECT_EQ(decode_type1020(r.get()), 0);
    w.at(63, 1, 1);  // Bn: health changes
    load(r.get(), w);
    EXPECT_EQ(decode_type1020(r.get()), 2);
    EXPECT_EQ(r->nav.geph[3].svh, 1);
}

// The 5-bit channel field is the channel + 7: 0..20 give -7..13; 21..31 are
// no channel, which the slot's channel table entry (channel + 8) stands in
// for, or without one the ephemeris is left out.
TEST(Rtcm3Eph, GlonassChannelFieldOutOfRange) {
    const double ep[6] = {2024, 3, 5, 23, 30, 0};
    struct {
        int field, known, st, frq;
    } cases[] = {{0, 0, 2, -7}, {20, 0, 2, 13}, {21, 0, 0, 0}, {31, 0, 0, 0}, {31, 9, 2, 1}};
    for (const auto& c : cases) {
        auto r = new_rtcm();
        r->time = utc2gpst(epoch2time(ep));
        r->nav.glo_fcn[3] = c.known;
        bitw w(1020);
        w.at(36, 6, 4).at(42, 5, static_cast<uint32_t>(c.field)).at(51, 5, 2).at(65, 7, 9);
        w.pos = 48 * 8;
        load(r.get(), w);
        EXPECT_EQ(decode_type1020(r.get()), c.st) << c.field;
        EXPECT_EQ(r->nav.geph[3].sat, c.st ? satno(SYS_GLO, 4) : 0) << c.field;
        if (c.st) {
            EXPECT_EQ(r->nav.geph[3].frq, c.frq) << c.field;
        }
    }
}

// Frames shorter than each message's minimum are refused without storing.
TEST(Rtcm3Eph, ShortFramesAreRejected) {
    struct {
        int (*fn)(rtcmctr*);
        int minlen;
    } cases[] = {{decode_type1019, 64}, {decode_type1020, 48}, {decode_type1041, 64},
                 {decode_type1042, 67}, {decode_type1044, 64}, {decode_type1045, 65},
                 {decode_type1046, 66}};
    for (const auto& c : cases) {
        auto r = new_rtcm();
        r->time = gpst2time(recent_week(), 1000);
        bitw w(0);
        for (int i = 36; i < 8 * 70; i += 8) w.at(i, 8, 0x15);  // valid satellite IDs
        load(r.get(), w, c.minlen - 1);
        EXPECT_EQ(c.fn(r.get()), -1) << c.minlen;
        load(r.get(), w, 0);
        EXPECT_EQ(c.fn(r.get()), -1);
        EXPECT_EQ(r->ephsat, 0);
        load(r.get(), w, c.minlen);
        EXPECT_EQ(c.fn(r.get()), 2) << c.minlen;
    }
}

TEST(Rtcm3Eph, RandomFramesAreSafe) {
    int (*fns[])(rtcmctr*) = {decode_type1019, decode_type1020, decode_type1041,
                              decode_type1042, decode_type1044, decode_type1045,
                              decode_type1046};
    lcg g(12345);
    auto r = new_rtcm();
    r->outtype = 1;
    for (int it = 0; it < 20000; it++) {
        for (uint8_t& b : r->buff) b = static_cast<uint8_t>(g.next());
        r->len = g.range(-2, RTCM_MAXBUFF);
        r->msgtype[0] = '\0';
        if (it % 7 == 0) r->time = {};
        if (it % 11 == 0) snprintf(r->opt, sizeof(r->opt), "-EPHALL");
        else r->opt[0] = '\0';
        int st = fns[it % 7](r.get());
        ASSERT_TRUE(st == 2 || st == 0 || st == -1) << st;
        if (st == 2) {
            ASSERT_GE(r->ephsat, 1);
            ASSERT_LE(r->ephsat, MAXSAT);
        }
    }
}

// Through the file reader and the dispatcher: each status 2 names the entry
// just stored (its transmission time is the message time).
TEST(Rtcm3Eph, FileReaderAnnouncesStoredEntries) {
    std::string path = testutil::shared_data("raw/rtcm3/gpsd/rtcm3.2.rtcm3");
    REQUIRE_SHARED(path);
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_TRUE(fp);
    auto r = new_rtcm();
    const double ep[6] = {2016, 4, 6, 12, 0, 0};
    r->time = utc2gpst(epoch2time(ep));
    int n2 = 0, st;
    while ((st = input_rtcm3f(r.get(), fp)) != -2) {
        if (st != 2) continue;
        n2++;
        int prn = 0, sys = satsys(r->ephsat, &prn);
        if (sys == SYS_GLO) {
            EXPECT_EQ(r->nav.geph[prn - 1].sat, r->ephsat);
        } else {
            const ephrec& e = r->nav.eph[r->ephsat - 1 + MAXSAT * r->ephset];
            EXPECT_EQ(e.sat, r->ephsat);
            EXPECT_EQ(timediff(e.ttr, r->time), 0.0);
        }
        if (r->ephset != 0) {
            EXPECT_EQ(r->ephset, 1);
            EXPECT_EQ(sys, SYS_GAL);
        }
    }
    fclose(fp);
    EXPECT_GT(n2, 40);
}

// ---- weeks of streams without a start time ----

TEST(Rtcm3Eph, WeekFromStreamOrCallerNeverHostClock) {
    // The recorded 2016-04-06 stream (GPS week 1891) read without a start
    // time: every GPS ephemeris falls in the stream's days, not a week later,
    // and so do the epochs after it; with the caller's time the same.
    std::string path = testutil::shared_data("raw/rtcm3/gpsd/rtcm3.2.rtcm3");
    REQUIRE_SHARED(path);
    const double ep[] = {2016, 4, 6, 12, 0, 0};
    const gnsstime day = epoch2time(ep);
    for (bool given : {false, true}) {
        auto r = new_rtcm();
        if (given) r->time = day;
        FILE* fp = fopen(path.c_str(), "rb");
        ASSERT_TRUE(fp);
        int neph = 0, nobs = 0, st;
        while ((st = input_rtcm3f(r.get(), fp)) >= -1) {
            if (st == 1 && (given || neph > 0)) {  // before any ephemeris: no week known
                nobs++;
                EXPECT_LT(std::fabs(timediff(r->obs.data.at(0).time, day)), 86400.0) << given;
            }
            if (st != 2) continue;
            neph++;
            const ephrec* e = nullptr;
            for (const ephrec& x : r->nav.eph) if (x.sat == r->ephsat) { e = &x; break; }
            if (r->ephset == 0 && e && satsys(e->sat, nullptr) == SYS_GPS) {
                EXPECT_LT(std::fabs(timediff(e->toe, day)), 2 * 86400.0) << given << " sat " << e->sat;
                EXPECT_EQ(e->week, 1891) << given << " sat " << e->sat << " sys " << satsys(e->sat, nullptr)
                    << " week " << e->week;
            }
        }
        fclose(fp);
        EXPECT_GT(neph, 5) << given;
        EXPECT_GT(nobs, 0) << given;
    }
    // A 10-bit week resolved from the caller's time, however far from the
    // host clock: GPS week 700 (1993) and a message time in it.
    auto r = new_rtcm();
    r->time = gpst2time(700, 100000);
    load(r.get(), frame_1019(5, 700, 33, 100800));
    ASSERT_EQ(decode_type1019(r.get()), 2);
    EXPECT_EQ(r->nav.eph[4].week, 700);
    EXPECT_EQ(timediff(r->nav.eph[4].ttr, r->time), 0.0);
}
