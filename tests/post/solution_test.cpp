// Solution output: option lines, headers and solution lines of every form
// against texts worked out from the formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/frames.h"
#include "post/geoid.h"
#include "post/solution.h"
#include "core/strutil.h"
#include "core/timesys.h"

namespace {

// Right-aligned text of width w.
std::string rj(const std::string& s, size_t w) {
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

std::string heads(const solopt& o) {
    char buff[MAXSOLMSG + 1];
    int n = outsolheads(buff, &o);
    EXPECT_EQ(n, static_cast<int>(strlen(buff)));
    return std::string(buff, n);
}

std::string sols(const solrec& s, const double* rb, const solopt& o) {
    char buff[MAXSOLMSG + 1];
    int n = outsols(buff, &s, rb, &o);
    EXPECT_EQ(n, static_cast<int>(strlen(buff)));
    return std::string(buff, n);
}

solopt baseopt() {
    solopt o = solopt_default;
    o.solformat = 0;
    o.timesys = 0;
    o.timeform = 0;
    o.timendec = 3;
    o.degform = 0;
    o.outheadopt = 1;
    o.outvel = 0;
    o.datum = 0;
    o.height = 0;
    o.nmeaintv1 = o.nmeaintv2 = 0.0;
    o.maxsolstd = 0.0;
    o.fieldsep[0] = '\0';
    return o;
}

// GPS week 2100 begins 2020-04-05; its time of week 345600 s is 2020-04-09
// 00:00:00 GPST. On the equator at longitude 0 east is +y, north +z and up
// +x, so the local covariance is a permutation of the ECEF one.
solrec equatorsol() {
    solrec s{};
    s.time = gpst2time(2100, 345600.1234);
    s.rr[0] = RE_WGS84 + 10.0;
    s.qr[0] = 0.09f;     // xx: up
    s.qr[1] = 0.04f;     // yy: east
    s.qr[2] = 0.01f;     // zz: north
    s.qr[3] = -0.0004f;  // xy: east-up
    s.qr[4] = 0.0009f;   // yz: north-east
    s.qr[5] = 0.0016f;   // zx: up-north
    s.stat = SOLQ_FLOAT;
    s.ns = 10;
    s.age = 1.5f;
    s.ratio = 3.2f;
    return s;
}

}  // namespace

TEST(SolutionHeader, TitlesOfEachForm) {
    solopt o = baseopt();
    const std::string fmt = "% (lat/lon/height=WGS84/ellipsoidal,"
                            "Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,ns=# of satellites)\n";
    const std::string tail = " " + rj("Q", 3) + " " + rj("ns", 3) + " " + rj("sdn(m)", 8) + " " +
                             rj("sde(m)", 8) + " " + rj("sdu(m)", 8) + " " + rj("sdne(m)", 8) +
                             " " + rj("sdeu(m)", 8) + " " + rj("sdun(m)", 8) + " " +
                             rj("age(s)", 6) + " " + rj("ratio", 6);
    // Week form: time column n + 9 wide.
    EXPECT_EQ(heads(o), fmt + "%  GPST" + std::string(8, ' ') + " " + rj("latitude(deg)", 14) +
                            " " + rj("longitude(deg)", 14) + " " + rj("height(m)", 10) + tail +
                            "\n");
    // Calendar form, d'm's titles, UTC label, geodetic height, Tokyo datum.
    o.timeform = 1;
    o.degform = 1;
    o.timesys = 1;
    o.height = 1;
    o.datum = 1;
    o.outheadopt = 0;
    EXPECT_EQ(heads(o), "%  UTC " + std::string(16, ' ') + " " + rj("latitude(d'\")", 16) + " " +
                            rj("longitude(d'\")", 16) + " " + rj("height(m)", 10) + tail + "\n");
    o.outheadopt = 1;
    EXPECT_EQ(heads(o).substr(0, 39), "% (lat/lon/height=Tokyo/geodetic,Q=1:fi");

    // ECEF with velocities, tab separator, no decimals of time.
    o = baseopt();
    o.solformat = 1;
    o.outvel = 1;
    o.timendec = 0;
    copystr(o.fieldsep, "\\t");
    std::string t = "\t";
    EXPECT_EQ(heads(o), "% (x/y/z-ecef=WGS84,Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,"
                        "ns=# of satellites)\n"
                        "%  GPST     \t" +
                            rj("x-ecef(m)", 14) + t + rj("y-ecef(m)", 14) + t +
                            rj("z-ecef(m)", 14) + t + rj("Q", 3) + t + rj("ns", 3) + t +
                            rj("sdx(m)", 8) + t + rj("sdy(m)", 8) + t + rj("sdz(m)", 8) + t +
                            rj("sdxy(m)", 8) + t + rj("sdyz(m)", 8) + t + rj("sdzx(m)", 8) + t +
                            rj("age(s)", 6) + t + rj("ratio", 6) + t + rj("vx(m/s)", 10) + t +
                            rj("vy(m/s)", 10) + t + rj("vz(m/s)", 10) + t + rj("sdvx", 9) + t +
                            rj("sdvy", 8) + t + rj("sdvz", 8) + t + rj("sdvxy", 8) + t +
                            rj("sdvyz", 8) + t + rj("sdvzx", 8) + "\n");

    // Baseline titles; its velocity titles east first.
    o = baseopt();
    o.solformat = 2;
    o.outheadopt = 0;
    o.outvel = 1;
    std::string h = heads(o);
    EXPECT_EQ(h.find("%  GPST" + std::string(8, ' ') + " " + rj("e-baseline(m)", 14) + " " +
                     rj("n-baseline(m)", 14) + " " + rj("u-baseline(m)", 14) + " " + rj("Q", 3) +
                     " " + rj("ns", 3) + " " + rj("sde(m)", 8) + " " + rj("sdn(m)", 8) + " " +
                     rj("sdu(m)", 8) + " " + rj("sden(m)", 8) + " " + rj("sdnu(m)", 8) + " " +
                     rj("sdue(m)", 8)),
              0u);
    EXPECT_NE(h.find(rj("ve(m/s)", 10) + " " + rj("vn(m/s)", 10) + " " + rj("vu(m/s)", 10) + " " +
                     rj("sdve", 9) + " " + rj("sdvn", 8) + " " + rj("sdvu", 8) + " " +
                     rj("sdven", 8) + " " + rj("sdvnu", 8) + " " + rj("sdvue", 8) + "\n"),
              std::string::npos);

    // NMEA and forms 4, 5: nothing; an unknown form: the time column only.
    for (int f : {3, 4, 5}) {
        o.solformat = f;
        EXPECT_EQ(heads(o), "") << f;
    }
    o.solformat = 9;
    o.outheadopt = 0;
    EXPECT_EQ(heads(o), "%  GPST" + std::string(8, ' ') + " \n");
}

TEST(SolutionLine, EcefAndTimeForms) {
    solopt o = baseopt();
    o.solformat = 1;
    copystr(o.fieldsep, ",");
    solrec s = equatorsol();
    const std::string vals = ",  6378147.0000,        0.0000,        0.0000,  2, 10,  0.3000,"
                             "  0.2000,  0.1000, -0.0200,  0.0300,  0.0400,  1.50,   3.2\n";
    struct {
        int timesys, timeform, ndec;
        double tow;
        const char* text;
    } cases[] = {
        {0, 0, 3, 345600.1234, "2100,345600.123"},
        {0, 0, 0, 345600.4, "2100,345600"},
        {0, 0, 3, 604799.9996, "2101,     0.000"},  // rounds into the next week
        {0, 0, 1, 604799.96, "2101,     0.0"},
        {0, 1, 3, 345600.1234, "2020/04/09 00:00:00.123"},
        {0, 1, 3, 345599.9996, "2020/04/09 00:00:00.000"},  // never 59:60
        {0, 1, 0, 345599.6, "2020/04/09 00:00:00"},
        {1, 1, 3, 345600.1234, "2020/04/08 23:59:42.123"},  // UTC = GPST - 18 s
        {2, 1, 3, 345600.1234, "2020/04/09 08:59:42.123"},  // JST = UTC + 9 h
        {1, 1, 2, 345617.996, "2020/04/09 00:00:00.00"},
    };
    for (auto& c : cases) {
        o.timesys = c.timesys;
        o.timeform = c.timeform;
        o.timendec = c.ndec;
        s.time = gpst2time(2100, c.tow);
        EXPECT_EQ(sols(s, nullptr, o), std::string(c.text) + vals) << c.text;
    }
    // Negative variance: 0; velocities and their covariance as stored.
    o.timesys = 0;
    o.timeform = 0;
    o.timendec = 3;
    o.outvel = 1;
    s.time = gpst2time(2100, 345600.1234);
    s.qr[1] = -0.01f;
    s.rr[3] = 0.1;
    s.rr[4] = -0.25;
    s.rr[5] = 1.5;
    s.qv[0] = 0.0001f;
    s.qv[1] = 0.0004f;
    s.qv[2] = 0.0009f;
    s.qv[3] = -0.0001f;
    EXPECT_EQ(sols(s, nullptr, o),
              "2100,345600.123,  6378147.0000,        0.0000,        0.0000,  2, 10,  0.3000,"
              "  0.0000,  0.1000, -0.0200,  0.0300,  0.0400,  1.50,   3.2,   0.10000,  -0.25000,"
              "   1.50000,  0.01000, 0.02000, 0.03000,-0.01000, 0.00000, 0.00000\n");
}

TEST(SolutionLine, UtcAndJstAcrossTheLeapSecondOf2016) {
    // GPS week 1930 begins 2017-01-01 00:00:00 GPST; UTC 2017-01-01 00:00:00
    // is GPST 00:00:18 and the leap second 23:59:60 GPST 00:00:17, which
    // takes the UTC of the next second. A time that prints as a whole GPS
    // second is shown at the UTC of that second.
    solopt o = baseopt();
    o.solformat = 1;
    copystr(o.fieldsep, ",");
    solrec s = equatorsol();
    struct {
        int timesys, timeform;
        double tow;
        const char* text;
    } cases[] = {
        {1, 1, 15.9999996, "2016/12/31 23:59:59.000"},
        {1, 1, 16.9999996, "2017/01/01 00:00:00.000"},
        {1, 1, 17.0, "2017/01/01 00:00:00.000"},
        {1, 1, 17.5, "2017/01/01 00:00:00.500"},
        {1, 1, 17.9999996, "2017/01/01 00:00:00.000"},
        {1, 1, 18.0, "2017/01/01 00:00:00.000"},
        {1, 1, 18.9999996, "2017/01/01 00:00:01.000"},
        {2, 1, 17.9999996, "2017/01/01 09:00:00.000"},
        {1, 0, 17.9999996, "1930,     0.000"},
        {1, 0, 18.9999996, "1930,     1.000"},
    };
    for (auto& c : cases) {
        o.timesys = c.timesys;
        o.timeform = c.timeform;
        s.time = gpst2time(1930, c.tow);
        std::string line = sols(s, nullptr, o);
        EXPECT_EQ(line.substr(0, line.find(",  6378147")), c.text) << c.tow;
    }
}

TEST(SolutionLine, LatLonForms) {
    solopt o = baseopt();
    solrec s = equatorsol();
    // sdn = sqrt(zz), sde = sqrt(yy), sdu = sqrt(xx), ne = yz, eu = xy, un = zx.
    EXPECT_EQ(sols(s, nullptr, o), "2100 345600.123    0.000000000    0.000000000    10.0000"
                                   "   2  10   0.1000   0.2000   0.3000   0.0300  -0.0200"
                                   "   0.0400   1.50    3.2\n");
    // Velocity up 0.3, east 0.1, north 0.2 m/s: vn, ve, vu.
    o.outvel = 1;
    s.rr[3] = 0.3;
    s.rr[4] = 0.1;
    s.rr[5] = 0.2;
    s.qv[0] = 0.0009f;
    s.qv[1] = 0.0004f;
    s.qv[2] = 0.0001f;
    s.qv[3] = -0.0001f;  // xy: east-up
    EXPECT_EQ(sols(s, nullptr, o), "2100 345600.123    0.000000000    0.000000000    10.0000"
                                   "   2  10   0.1000   0.2000   0.3000   0.0300  -0.0200"
                                   "   0.0400   1.50    3.2    0.20000    0.10000    0.30000"
                                   "   0.01000  0.02000  0.03000  0.00000 -0.01000  0.00000\n");

    // Degrees-minutes-seconds: -0.5 deg keeps its sign on a zero degree.
    o.outvel = 0;
    o.degform = 1;
    double pos[3] = {-0.5 * D2R, 139.75 * D2R, 10.0};
    pos2ecef(pos, s.rr);
    s.qr[0] = s.qr[1] = s.qr[2] = s.qr[3] = s.qr[4] = s.qr[5] = 0.0f;
    EXPECT_EQ(sols(s, nullptr, o).substr(0, 60),
              "2100 345600.123   -0 30 00.00000  139 45 00.00000    10.0000");
    // Geodetic height: the geoid height is taken off.
    o.height = 1;
    char expect[32];
    snprintf(expect, sizeof(expect), " %10.4f ", 10.0 - geoidh(pos));
    EXPECT_EQ(sols(s, nullptr, o).substr(49, 12), expect);
}

TEST(SolutionLine, Baseline) {
    solopt o = baseopt();
    o.solformat = 2;
    solrec s = equatorsol();
    double rb[3] = {RE_WGS84, 0.0, 0.0};
    s.rr[0] = rb[0] + 3.0;  // up
    s.rr[1] = 1.0;          // east
    s.rr[2] = 2.0;          // north
    // sde = sqrt(yy), sdn = sqrt(zz), sdu = sqrt(xx), en = yz, nu = zx, ue = xy.
    const std::string line = "2100 345600.123         1.0000         2.0000         3.0000"
                             "   2  10   0.2000   0.1000   0.3000   0.0300   0.0400  -0.0200"
                             "   1.50    3.2";
    EXPECT_EQ(sols(s, rb, o), line + "\n");
    // Velocities in the base's frame, east first, as the header lists them.
    o.outvel = 1;
    s.rr[3] = 0.3;
    s.rr[4] = 0.1;
    s.rr[5] = 0.2;
    s.qv[0] = 0.0009f;
    s.qv[1] = 0.0004f;
    s.qv[2] = 0.0001f;
    EXPECT_EQ(sols(s, rb, o), line + "    0.10000    0.20000    0.30000   0.02000  0.01000  0.03000"
                                     "  0.00000  0.00000  0.00000\n");
    // No base position: nothing.
    double zero[3] = {0, 0, 0};
    EXPECT_EQ(sols(s, zero, o), "");
    EXPECT_EQ(sols(s, nullptr, o), "");
}

TEST(SolutionLine, Separators) {
    solopt o = baseopt();
    o.solformat = 1;
    solrec s = equatorsol();
    struct {
        const char* sep;
        const char* out;
    } cases[] = {{"", " "}, {"\\t", "\t"}, {"||", "||"}, {"%s%n%d", "%s%n%d"}, {"\\", "\\"}};
    for (auto& c : cases) {
        copystr(o.fieldsep, c.sep);
        std::string sep = c.out;
        EXPECT_EQ(sols(s, nullptr, o),
                  "2100" + sep + "345600.123" + sep + "  6378147.0000" + sep + "        0.0000" +
                      sep + "        0.0000" + sep + "  2" + sep + " 10" + sep + "  0.3000" + sep +
                      "  0.2000" + sep + "  0.1000" + sep + " -0.0200" + sep + "  0.0300" + sep +
                      "  0.0400" + sep + "  1.50" + sep + "   3.2\n")
            << c.sep;
        // The header titles take the same separator.
        EXPECT_NE(heads(o).find("GPST" + std::string(8, ' ') + sep + rj("x-ecef(m)", 14) + sep),
                  std::string::npos);
    }
    // Only the first 16 characters of a long separator go into the week form.
    copystr(o.fieldsep, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(sols(s, nullptr, o).substr(0, 30), "2100abcdefghijklmnop345600.123");
}

TEST(SolutionLine, Suppressed) {
    solrec s = equatorsol();
    double rb[3] = {RE_WGS84, 0.0, 0.0};
    s.rr[1] = 1.0;
    for (int form = 0; form <= 3; form++) {
        solopt o = baseopt();
        o.solformat = form;
        EXPECT_NE(sols(s, rb, o), "") << form;
        solrec q = s;
        q.stat = SOLQ_NONE;
        EXPECT_EQ(sols(q, rb, o), "") << form;
        // Largest variance 0.0121 m^2 = (0.11 m)^2 over a 0.1 m limit.
        o.maxsolstd = 0.1;
        q = s;
        q.qr[0] = 0.0f;
        q.qr[2] = 0.0121f;
        q.qr[1] = 0.0f;
        EXPECT_EQ(sols(q, rb, o), "") << form;
        q.qr[2] = 0.0099f;
        EXPECT_NE(sols(q, rb, o), "") << form;
    }
    solopt o = baseopt();
    o.solformat = 7;
    EXPECT_EQ(sols(s, rb, o), "");
}

TEST(SolutionLine, NmeaInterval) {
    solopt o = baseopt();
    o.solformat = 3;
    o.nmeaintv1 = 10.0;
    solrec s = equatorsol();
    struct {
        double tow;
        bool out;
    } cases[] = {{345600.0, true}, {345610.02, true}, {345609.98, true},
                 {345610.03, false}, {345605.0, false}};
    for (auto& c : cases) {
        s.time = gpst2time(2100, c.tow);
        std::string t = sols(s, nullptr, o);
        EXPECT_EQ(!t.empty(), c.out) << c.tow;
        if (c.out) {
            EXPECT_EQ(t.substr(0, 7), "$GPRMC,");
            EXPECT_NE(t.find("\r\n$GPGGA,"), std::string::npos);
        }
    }
    o.nmeaintv1 = -1.0;
    s.time = gpst2time(2100, 345600.0);
    EXPECT_EQ(sols(s, nullptr, o), "");
    o.nmeaintv1 = 0.0;
    s.time = gpst2time(2100, 345601.3);
    EXPECT_NE(sols(s, nullptr, o), "");
}

TEST(SolutionEx, NmeaOnly) {
    std::vector<satstatrec> ssat(MAXSAT);
    for (int i = 0; i < 5; i++) {
        ssat[i].spvalid = 1;
        ssat[i].azel[0] = i * 1.2;
        ssat[i].azel[1] = 0.3 + 0.2 * i;
    }
    solrec s = equatorsol();
    s.time = gpst2time(2100, 345600.0);
    solopt o = baseopt();
    char buff[MAXSOLMSG + 1];
    o.solformat = 1;
    EXPECT_EQ(outsolexs(buff, &s, ssat.data(), &o), 0);
    o.solformat = 3;
    int n = outsolexs(buff, &s, ssat.data(), &o);
    std::string t(buff, n);
    EXPECT_EQ(t.substr(0, 7), "$GPGSA,");
    EXPECT_NE(t.find("$GPGSV,2,1,05"), std::string::npos);
    EXPECT_NE(t.find("$GPGSV,2,2,05"), std::string::npos);
    o.nmeaintv2 = -1.0;
    EXPECT_EQ(outsolexs(buff, &s, ssat.data(), &o), 0);
    o.nmeaintv2 = 7.0;  // 345600 is not a multiple of 7
    EXPECT_EQ(outsolexs(buff, &s, ssat.data(), &o), 0);
    o.nmeaintv2 = 0.0;
    o.maxsolstd = 0.2;  // sqrt(0.09) = 0.3 m over the limit
    EXPECT_EQ(outsolexs(buff, &s, ssat.data(), &o), 0);
}

TEST(ProcessingOptions, Lines) {
    prcopt p = prcopt_default;
    p.posmode = PMODE_KINEMA;
    p.nfreq = 2;
    p.soltype = SOLTYPE_COMBINED;
    p.elmask = 15.0 * D2R;
    p.dynamics = 1;
    p.tidecorr = 5;
    p.ionoopt = IONOOPT_BRDC;
    p.tropopt = TROPOPT_SAAS;
    p.sateph = EPHOPT_PREC;
    p.navsysbits = SYS_GPS | SYS_GLO | SYS_SBS | SYS_IRN;
    p.armode = ARMODE_FIXHOLD;
    p.gloarmode = GLO_ARMODE_AUTOCAL;
    p.arthres[0] = 3.0;
    copystr(p.anttype[0], "AOAD/M_T        NONE");
    copystr(p.anttype[1], "%s%n");
    p.antdel[0][0] = 0.1;
    p.antdel[0][1] = -0.2;
    p.antdel[0][2] = 1.5;
    p.antdel[1][0] = p.antdel[1][1] = p.antdel[1][2] = 0.0;
    char buff[MAXSOLMSG + 1];
    int n = outprcopts(buff, &p);
    EXPECT_EQ(std::string(buff, n),
              "% pos mode  : Kinematic\n"
              "% freqs     : L1+L2/E5b\n"
              "% solution  : Combined-Phase Reset\n"
              "% elev mask : 15.0 deg\n"
              "% dynamics  : on\n"
              "% tidecorr  : solid spole\n"
              "% ionos opt : Broadcast\n"
              "% tropo opt : Saastamoinen\n"
              "% ephemeris : Precise\n"
              "% navi sys  : GPS GLONASS NavIC SBAS\n"
              "% amb res   : Fix and Hold\n"
              "% amb glo   : AutoCal\n"
              "% val thres : 3.0\n"
              "% antenna1  : AOAD/M_T        NONE  ( 0.1000 -0.2000  1.5000)\n"
              "% antenna2  : %s%n                  ( 0.0000  0.0000  0.0000)\n");

    // Single: no frequency, solution, dynamics, ambiguity or antenna lines.
    p.posmode = PMODE_SINGLE;
    p.tidecorr = 0;
    p.navsysbits = SYS_GAL | SYS_QZS | SYS_BDS;
    n = outprcopts(buff, &p);
    EXPECT_EQ(std::string(buff, n),
              "% pos mode  : Single\n"
              "% elev mask : 15.0 deg\n"
              "% tidecorr  :\n"
              "% ionos opt : Broadcast\n"
              "% tropo opt : Saastamoinen\n"
              "% ephemeris : Precise\n"
              "% navi sys  : Galileo QZSS BDS\n");

    // Moving base with a baseline constraint; PPP writes one antenna line.
    p.posmode = PMODE_MOVEB;
    p.baselen = 1.25;
    p.basesig = 0.005;
    p.arthres[0] = 0.0;
    std::string t(buff, outprcopts(buff, &p));
    EXPECT_NE(t.find("% amb res   : Fix and Hold\n% baseline  : 1.2500 0.0050 m\n% antenna1"),
              std::string::npos);
    EXPECT_EQ(t.find("amb glo"), std::string::npos);
    EXPECT_NE(t.find("% antenna2"), std::string::npos);
    p.posmode = PMODE_PPP_STATIC;
    t.assign(buff, outprcopts(buff, &p));
    EXPECT_NE(t.find("% pos mode  : PPP Static\n"), std::string::npos);
    EXPECT_EQ(t.find("amb res"), std::string::npos);
    EXPECT_NE(t.find("% antenna1"), std::string::npos);
    EXPECT_EQ(t.find("% antenna2"), std::string::npos);
    // Values outside the label tables give empty labels, not stray reads.
    p.nfreq = 0;
    p.soltype = 9;
    t.assign(buff, outprcopts(buff, &p));
    EXPECT_NE(t.find("% freqs     : \n% solution  : \n"), std::string::npos);
}

TEST(SolutionFile, WrappersWriteTheFormattedText) {
    solopt o = baseopt();
    solrec s = equatorsol();
    FILE* fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    outsolhead(fp, &o);
    outsol(fp, &s, nullptr, &o);
    s.stat = SOLQ_NONE;
    outsol(fp, &s, nullptr, &o);
    rewind(fp);
    std::string got;
    char c[4096];
    size_t k;
    while ((k = fread(c, 1, sizeof(c), fp)) > 0) got.append(c, k);
    fclose(fp);
    s.stat = SOLQ_FLOAT;
    EXPECT_EQ(got, heads(o) + sols(s, nullptr, o));
}
