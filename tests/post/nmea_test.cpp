// NMEA sentences against the NMEA 0183 field layouts; checksums recomputed
// here from the sentence text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/frames.h"
#include "post/geoid.h"
#include "orbit/models.h"
#include "post/nmea.h"
#include "core/timesys.h"

namespace {

// Splits a text into sentences (each ending in "\r\n") and checks that each
// is "$...*hh" with hh the exclusive-or of the characters between $ and *.
std::vector<std::string> sentences(const std::string& text) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find("\r\n", p);
        EXPECT_NE(e, std::string::npos) << "no line end: " << text.substr(p);
        if (e == std::string::npos) break;
        std::string s = text.substr(p, e - p);
        EXPECT_EQ(s[0], '$') << s;
        size_t star = s.find('*');
        EXPECT_EQ(star, s.size() - 3) << s;
        if (star == s.size() - 3) {
            unsigned x = 0;
            for (size_t i = 1; i < star; i++) x ^= static_cast<unsigned char>(s[i]);
            char hex[3];
            snprintf(hex, sizeof(hex), "%02X", x);
            EXPECT_EQ(s.substr(star + 1), hex) << s;
            out.push_back(s.substr(0, star));  // without the checksum
        }
        p = e + 2;
    }
    return out;
}

std::string rmc(const solrec& s) {
    char buff[8192];
    int n = outnmea_rmc(buff, &s);
    EXPECT_EQ(n, static_cast<int>(strlen(buff)));
    auto v = sentences(std::string(buff, n));
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? "" : v[0];
}

std::string gga(const solrec& s) {
    char buff[8192];
    int n = outnmea_gga(buff, &s);
    auto v = sentences(std::string(buff, n));
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? "" : v[0];
}

// A solution at latitude/longitude (deg) and height, UTC date-time given, at
// rest unless a local (east, north, up) velocity is set.
solrec at(double lat, double lon, double h, const double* utc, int stat = SOLQ_FIX) {
    solrec s{};
    double pos[3] = {lat * D2R, lon * D2R, h};
    pos2ecef(pos, s.rr);
    s.time = utc2gpst(epoch2time(utc));
    s.stat = static_cast<uint8_t>(stat);
    s.ns = 8;
    s.age = 1.5f;
    s.refstationid = 12;
    return s;
}

void setvel(solrec* s, double e, double n, double u) {
    double pos[3], enu[3] = {e, n, u};
    ecef2pos(s->rr, pos);
    enu2ecef(pos, enu, s->rr + 3);
}

const double T0[6] = {2020, 4, 8, 23, 59, 42.5};

}  // namespace

TEST(NmeaRmcGga, Fields) {
    setnmeacourse(0.0);
    solrec s = at(35.5, 139.75, 50.0, T0);
    EXPECT_EQ(rmc(s),
              "$GPRMC,235942.50,A,3530.0000000,N,13945.0000000,E,0.00,0.00,080420,0.0,E,R,V");
    double pos[3] = {35.5 * D2R, 139.75 * D2R, 50.0};
    double N = geoidh(pos);
    char expect[256];
    snprintf(expect, sizeof(expect),
             "$GPGGA,235942.50,3530.0000000,N,13945.0000000,E,4,08,1.0,%.3f,M,%.3f,M,1.5,0012",
             50.0 - N, N);
    EXPECT_EQ(gga(s), expect);

    // Southern and western hemispheres, one-digit degrees padded.
    s = at(-3.25, -70.5, 0.0, T0, SOLQ_SINGLE);
    EXPECT_EQ(rmc(s),
              "$GPRMC,235942.50,A,0315.0000000,S,07030.0000000,W,0.00,0.00,080420,0.0,E,A,V");
    EXPECT_EQ(gga(s).substr(0, 52), "$GPGGA,235942.50,0315.0000000,S,07030.0000000,W,1,08");
}

TEST(NmeaRmcGga, QualityCodes) {
    struct {
        int stat;
        char mode;
        int ggaq;
    } cases[] = {{SOLQ_FIX, 'R', 4},    {SOLQ_FLOAT, 'F', 5}, {SOLQ_SBAS, 'D', 2},
                 {SOLQ_DGPS, 'D', 2},   {SOLQ_SINGLE, 'A', 1}, {SOLQ_PPP, 'P', 3},
                 {7, 'A', 6}};
    for (auto& c : cases) {
        solrec s = at(35.5, 139.75, 50.0, T0, c.stat);
        std::string r = rmc(s), g = gga(s);
        EXPECT_EQ(r.substr(r.size() - 4), std::string(",") + c.mode + ",V") << c.stat;
        EXPECT_EQ(g.substr(48, 2), std::to_string(c.ggaq) + ",") << c.stat;
    }
    // No solution: the talker and empty fields only.
    solrec s{};
    EXPECT_EQ(rmc(s), "$GPRMC,,,,,,,,,,,,,");
    EXPECT_EQ(gga(s), "$GPGGA,,,,,,,,,,,,,,");
}

TEST(NmeaRmcGga, TimeAndAngleCarries) {
    // 0.004 s before midnight UTC: the next second and the next day.
    const double t[6] = {2020, 4, 8, 23, 59, 59.996};
    solrec s = at(35.5, 139.75, 50.0, t);
    std::string r = rmc(s);
    EXPECT_EQ(r.substr(0, 17), "$GPRMC,000000.00,");
    EXPECT_NE(r.find(",090420,0.0,E,R,V"), std::string::npos) << r;
    EXPECT_EQ(gga(s).substr(0, 17), "$GPGGA,000000.00,");
    // GPST 2017-01-01 00:00:17.996 prints as 00:00:18, UTC 00:00:00 after
    // the leap second of 2016, not 00:00:01.
    s.time = timeadd(gpst2time(1930, 17.0), 0.996);
    EXPECT_EQ(rmc(s).substr(0, 17), "$GPRMC,000000.00,");
    EXPECT_NE(rmc(s).find(",010117,"), std::string::npos) << rmc(s);
    // 35 deg 59.99999999 min rounds to 36 deg 00.0000000 min, not 35 deg 60.
    s = at(35.0 + 59.99999999 / 60.0, 139.75, 50.0, T0);
    EXPECT_EQ(rmc(s).substr(19, 14), "3600.0000000,N");
}

TEST(NmeaRmcGga, SpeedAndCourse) {
    setnmeacourse(0.0);
    auto speedcourse = [](double e, double n, double u) {
        solrec s = at(35.5, 139.75, 50.0, T0);
        setvel(&s, e, n, u);
        std::string r = rmc(s);
        // Fields 7 and 8 (speed in knots and course) after the longitude hemisphere.
        size_t p = r.find(",E,") + 3;
        return r.substr(p, r.find(',', r.find(',', p) + 1) - p);
    };
    EXPECT_EQ(speedcourse(0.0, 0.8, 0.0), "1.56,0.00");    // slow: course of none yet
    EXPECT_EQ(speedcourse(2.0, 0.0, 0.0), "3.89,90.00");   // 2 m/s east
    EXPECT_EQ(speedcourse(0.0, 0.8, 0.0), "1.56,90.00");   // slow: the last course
    EXPECT_EQ(speedcourse(-1.0, -1.0, 0.0), "2.75,225.00");  // south-west
    // Over ground: a vertical motion has no speed and keeps the last course;
    // a climb does not add to the horizontal speed.
    EXPECT_EQ(speedcourse(0.0, 0.0, 1.2), "0.00,225.00");  // straight up
    EXPECT_EQ(speedcourse(3.0, 4.0, 12.0), "9.72,36.87");  // 5 m/s horizontal
}

TEST(NmeaGsaGsv, SatelliteLists) {
    std::vector<satstatrec> ss(MAXSAT);
    auto set = [&](int sys, int prn, double azdeg, double eldeg, bool valid, double snr) {
        satstatrec& r = ss[satno(sys, prn) - 1];
        r.azel[0] = azdeg * D2R;
        r.azel[1] = eldeg * D2R;
        r.spvalid = valid;
        r.snrrov[0] = static_cast<uint16_t>(snr * 1000.0);
    };
    // Five GPS satellites, one GLONASS, one QZSS; none from another system.
    set(SYS_GPS, 3, 45.0, 30.0, true, 45.0);
    set(SYS_GPS, 7, -90.0, 60.0, true, 40.0);
    set(SYS_GPS, 12, 180.0, 10.0, true, 38.0);
    set(SYS_GPS, 20, 10.0, 80.0, true, 50.0);
    set(SYS_GPS, 31, 300.0, 5.0, false, 30.0);
    set(SYS_GLO, 5, 90.0, 45.0, false, 42.0);
    set(SYS_QZS, 193, 200.0, 70.0, true, 47.0);
    solrec s{};
    s.stat = SOLQ_FIX;
    char buff[8192];
    std::vector<std::string> v = sentences(std::string(buff, outnmea_gsv(buff, &s, ss.data())));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], "$GPGSV,2,1,05,03,30,045,45,07,60,270,40,12,10,180,38,20,80,010,50,0");
    EXPECT_EQ(v[1], "$GPGSV,2,2,05,31,05,300,30,,,,,,,,,,,,,0");
    EXPECT_EQ(v[2], "$GLGSV,1,1,01,69,45,090,42,,,,,,,,,,,,,0");
    EXPECT_EQ(v[3], "$GQGSV,1,1,01,01,70,200,47,,,,,,,,,,,,,0");

    // GSA: GPS and QZSS are two systems, so every row is "GN".
    v = sentences(std::string(buff, outnmea_gsa(buff, &s, ss.data())));
    ASSERT_EQ(v.size(), 2u);
    double azel[10], dop[4];
    int n = 0;
    for (int sat : {3, 7, 12, 20}) {
        azel[n * 2] = ss[sat - 1].azel[0];
        azel[n * 2 + 1] = ss[sat - 1].azel[1];
        n++;
    }
    azel[8] = 200.0 * D2R;
    azel[9] = 70.0 * D2R;
    dops(5, azel, 0.0, dop);
    char tail[64];
    snprintf(tail, sizeof(tail), ",%3.1f,%3.1f,%3.1f,", dop[1], dop[2], dop[3]);
    EXPECT_EQ(v[0], std::string("$GNGSA,A,3,03,07,12,20,,,,,,,,") + tail + "1");
    EXPECT_EQ(v[1], std::string("$GNGSA,A,3,01,,,,,,,,,,,") + tail + "5");
    EXPECT_GT(dop[1], 0.0);

    // Only one system: its own talker; no solution gives mode 1.
    ss[satno(SYS_QZS, 193) - 1].spvalid = 0;
    s.stat = SOLQ_NONE;
    v = sentences(std::string(buff, outnmea_gsa(buff, &s, ss.data())));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].substr(0, 30), "$GPGSA,A,1,03,07,12,20,,,,,,,,");
    EXPECT_EQ(v[0].substr(v[0].size() - 2), ",1");
    // GPS with one SBAS satellite (id PRN - 87) counts as two systems.
    set(SYS_SBS, 120, 100.0, 20.0, true, 35.0);
    v = sentences(std::string(buff, outnmea_gsa(buff, &s, ss.data())));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].substr(0, 26), "$GNGSA,A,1,03,07,12,20,33,");
}

TEST(NmeaGsaGsv, Limits) {
    std::vector<satstatrec> ss(MAXSAT);
    // 32 GPS and 7 SBAS satellites above the horizon and valid.
    std::vector<int> sats;
    for (int prn = 1; prn <= 32; prn++) sats.push_back(satno(SYS_GPS, prn));
    for (int prn = 120; prn < 127; prn++) sats.push_back(satno(SYS_SBS, prn));
    for (int sat : sats) {
        ss[sat - 1].azel[1] = 0.5;
        ss[sat - 1].spvalid = 1;
    }
    solrec s{};
    s.stat = SOLQ_SINGLE;
    char buff[8192];
    auto v = sentences(std::string(buff, outnmea_gsv(buff, &s, ss.data())));
    ASSERT_EQ(v.size(), 9u);  // 36 of 39 satellites, four per sentence
    // SBAS 120..123 -> ids 33..36; elevation 0.5 rad = 28.6 deg.
    EXPECT_EQ(v[8], "$GPGSV,9,9,36,33,29,000,00,34,29,000,00,35,29,000,00,36,29,000,00,0");
    v = sentences(std::string(buff, outnmea_gsa(buff, &s, ss.data())));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].substr(0, 47), "$GNGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,");
    // Azimuths run 000 to 359: one that rounds to 360 degrees is north.
    for (auto& r : ss) r = satstatrec{};
    const double azdeg[4] = {359.4, 359.5, 359.99, -0.3};
    for (int prn = 1; prn <= 4; prn++) {
        ss[prn - 1].azel[0] = azdeg[prn - 1] * D2R;
        ss[prn - 1].azel[1] = 0.5;
    }
    v = sentences(std::string(buff, outnmea_gsv(buff, &s, ss.data())));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], "$GPGSV,1,1,04,01,29,359,00,02,29,000,00,03,29,000,00,04,29,000,00,0");
    // Elevation 0 is not above the horizon; no satellites, no sentences.
    for (auto& r : ss) r = satstatrec{};
    EXPECT_EQ(outnmea_gsv(buff, &s, ss.data()), 0);
    EXPECT_EQ(outnmea_gsa(buff, &s, ss.data()), 0);
}
