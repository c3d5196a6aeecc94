// Tests of the IONEX reader and the slant delay from TEC maps.
#include "orbit/ionex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/platform.h"
#include "tmpdir_fixture.h"
#include "core/satellite.h"
#include "testutil.h"
#include "core/timesys.h"

namespace {

constexpr double F_L1 = 40.3e16 / (1575.42e6 * 1575.42e6);  // m of L1 delay per TECU

gnsstime ep2t(double y, double m, double d, double h) {
    double ep[6] = {y, m, d, h, 0, 0};
    return epoch2time(ep);
}

// Thin-shell geometry for a ray to the north (azimuth 0) at elevation el
// from height 0: the slant factor 1 / cos z' and the receiver latitude that
// puts the pierce point at latitude platd (deg).
struct ray {
    double fs;
    double rcvlat;  // rad
};
ray north_ray(double re, double hion, double el, double platd) {
    double sinz = re / (re + hion) * std::cos(el);
    double z = std::asin(sinz);
    double psi = PI / 2 - el - z;  // earth-centred angle receiver - pierce point
    return {1.0 / std::cos(z), platd * D2R - psi};
}

// IONEX line: content in columns 1-60, label from column 61.
std::string L(const std::string& content, const std::string& label) {
    std::string s = content;
    s.resize(60, ' ');
    return s + label + "\n";
}

std::string fmt(const char* f, double a, double b, double c) {
    char buf[128];
    snprintf(buf, sizeof(buf), f, a, b, c);
    return buf;
}

// A small IONEX file: axes (first, last, step), maps at the given epochs
// with value(map, lat, lon) in 0.1 TECU, optional RMS maps.
struct ionexspec {
    double lat[3], lon[3];
    std::vector<gnsstime> epochs;
    std::function<int(int, double, double)> value;
    std::vector<gnsstime> rmsepochs;
    int rmsvalue = 0;
};

std::string epochline(gnsstime t, const char* label) {
    double ep[6];
    time2epoch(t, ep);
    char buf[80];
    snprintf(buf, sizeof(buf), "  %4.0f%6.0f%6.0f%6.0f%6.0f%6.0f", ep[0], ep[1], ep[2], ep[3], ep[4],
             ep[5]);
    return L(buf, label);
}

std::string make_ionex(const ionexspec& sp) {
    std::string s;
    s += L("     1.0            IONOSPHERE MAPS     GNSS", "IONEX VERSION / TYPE");
    s += L("  6371.0", "BASE RADIUS");
    s += L(fmt("  %6.1f%6.1f%6.1f", 350.0, 350.0, 0.0), "HGT1 / HGT2 / DHGT");
    s += L(fmt("  %6.1f%6.1f%6.1f", sp.lat[0], sp.lat[1], sp.lat[2]), "LAT1 / LAT2 / DLAT");
    s += L(fmt("  %6.1f%6.1f%6.1f", sp.lon[0], sp.lon[1], sp.lon[2]), "LON1 / LON2 / DLON");
    s += L("    -1", "EXPONENT");
    s += L("", "END OF HEADER");
    int nlat = static_cast<int>(std::lround((sp.lat[1] - sp.lat[0]) / sp.lat[2])) + 1;
    int nlon = static_cast<int>(std::lround((sp.lon[1] - sp.lon[0]) / sp.lon[2])) + 1;
    auto block = [&](int imap, bool rms) {
        for (int i = 0; i < nlat; i++) {
            double lat = sp.lat[0] + sp.lat[2] * i;
            char head[80];
            snprintf(head, sizeof(head), "  %6.1f%6.1f%6.1f%6.1f%6.1f", lat, sp.lon[0], sp.lon[1],
                     sp.lon[2], 350.0);
            s += L(head, "LAT/LON1/LON2/DLON/H");
            for (int j = 0; j < nlon; j++) {
                double lon = sp.lon[0] + sp.lon[2] * j;
                char v[8];
                snprintf(v, sizeof(v), "%5d", rms ? sp.rmsvalue : sp.value(imap, lat, lon));
                s += v;
                if (j % 16 == 15 || j == nlon - 1) s += "\n";
            }
        }
    };
    for (size_t m = 0; m < sp.epochs.size(); m++) {
        s += L(fmt("%6.0f", m + 1.0, 0, 0), "START OF TEC MAP");
        s += epochline(sp.epochs[m], "EPOCH OF CURRENT MAP");
        block(static_cast<int>(m), false);
        s += L(fmt("%6.0f", m + 1.0, 0, 0), "END OF TEC MAP");
    }
    for (size_t m = 0; m < sp.rmsepochs.size(); m++) {
        s += L(fmt("%6.0f", m + 1.0, 0, 0), "START OF RMS MAP");
        s += epochline(sp.rmsepochs[m], "EPOCH OF CURRENT MAP");
        block(0, true);
        s += L(fmt("%6.0f", m + 1.0, 0, 0), "END OF RMS MAP");
    }
    s += L("", "END OF FILE");
    return s;
}

using IonexFiles = TmpDirTest;

// Value of a TEC (or RMS) map read straight from the IONEX text: map number
// (from 1), latitude and longitude index along the file's own rows.
int textvalue(const std::string& path, const char* start, int map, double lat, int lonidx) {
    std::ifstream in(path);
    std::string line;
    int m = 0;
    while (std::getline(in, line)) {
        if (line.size() >= 60 && line.compare(60, strlen(start), start) == 0) m++;
        if (m != map || line.size() < 80 || line.compare(60, 20, "LAT/LON1/LON2/DLON/H") != 0)
            continue;
        if (std::fabs(std::stod(line.substr(2, 6)) - lat) > 1e-6) continue;
        std::vector<int> v;
        while (static_cast<int>(v.size()) <= lonidx && std::getline(in, line)) {
            std::istringstream is(line);
            int x;
            while (is >> x) v.push_back(x);
        }
        return v[lonidx];
    }
    return -1;
}

// iontec at time for the node (40 N, 10 E) of a 350 km shell, seen to the
// north at 30 degrees elevation, equals the thin-shell delay of tecu.
void expect_node_delay(const navset& nav, gnsstime time, double tecu) {
    const double el = 30.0 * D2R, azel[2] = {0.0, el};
    ray r = north_ray(6371.0, 350.0, el, 40.0);
    const double pos[3] = {r.rcvlat, 10.0 * D2R, 0.0};
    double delay, var;
    ASSERT_EQ(iontec(time, &nav, pos, azel, 0, &delay, &var), 1);
    EXPECT_NEAR(delay, F_L1 * r.fs * tecu, 1e-6);
}

}  // namespace

TEST_F(IonexFiles, SharedGlobalMapsRead) {
    struct sample {
        const char* name;
        int nmaps;
        double hgt;
        bool rms;
        gnsstime first;
    } samples[] = {
        {"aux/CKMG0020.22I.gz", 25, 350.0, false, ep2t(2022, 1, 2, 0)},
        {"aux/CKMG0080.09I.gz", 13, 350.0, false, ep2t(2009, 1, 8, 0)},
        {"aux/CKMG0090.21I.gz", 25, 350.0, false, ep2t(2021, 1, 9, 0)},
        {"aux/jplg0010.17i.gz", 13, 450.0, true, ep2t(2017, 1, 1, 0)},
    };
    for (const sample& s : samples) {
        std::string gz = testutil::shared_data(s.name);
        REQUIRE_SHARED(gz);
        char unc[MAXPATH];
        ASSERT_EQ(rtk_uncompress(gz.c_str(), unc), 1) << gz;
        navset nav{};
        readtec(unc, &nav, 0);
        ASSERT_EQ(static_cast<int>(nav.tec.size()), s.nmaps) << s.name;
        navset direct{};  // the gzipped file itself reads the same maps
        readtec(gz.c_str(), &direct, 0);
        ASSERT_EQ(direct.tec.size(), nav.tec.size()) << s.name;
        EXPECT_EQ(direct.tec.back().data, nav.tec.back().data);
        const tecgrid& t0 = nav.tec[0];
        EXPECT_EQ(timediff(t0.time, s.first), 0.0);
        EXPECT_EQ(t0.ndata[0], 71);
        EXPECT_EQ(t0.ndata[1], 73);
        EXPECT_EQ(t0.ndata[2], 1);
        EXPECT_EQ(t0.rb, 6371.0);
        EXPECT_EQ(t0.hgts[0], s.hgt);
        for (size_t i = 1; i < nav.tec.size(); i++) {
            EXPECT_GT(timediff(nav.tec[i].time, nav.tec[i - 1].time), 0.0);
        }

        // Values against the file's own text (0.1 TECU): latitude 40 is
        // row 19 from 87.5 by -2.5; longitude 10 is column 38 from -180.
        int txt = textvalue(unc, "START OF TEC MAP", 3, 40.0, 38);
        ASSERT_GT(txt, 0);
        EXPECT_DOUBLE_EQ(nav.tec[2].data[tecindex(&nav.tec[2], 19, 38, 0)], txt * 0.1);
        if (s.rms) {
            int rtxt = textvalue(unc, "START OF RMS MAP", 3, 40.0, 38);
            ASSERT_GT(rtxt, 0);
            EXPECT_FLOAT_EQ(nav.tec[2].rms[tecindex(&nav.tec[2], 19, 38, 0)],
                            static_cast<float>(rtxt * 0.1));
        }

        // Hand check at the grid node (40 N, 10 E) of that map: the slant
        // delay is the map value times the thin-shell mapping function.
        const double el = 45.0 * D2R, azel[2] = {0.0, el};
        ray r = north_ray(6371.0, s.hgt, el, 40.0);
        const double pos[3] = {r.rcvlat, 10.0 * D2R, 0.0};
        double delay, var;
        ASSERT_EQ(iondelay(nav.tec[2].time, &nav.tec[2], pos, azel, 0, &delay, &var), 1);
        EXPECT_NEAR(delay, F_L1 * r.fs * txt * 0.1, 1e-6);
        // iontec at the map's own epoch uses that map alone.
        double d2, v2;
        ASSERT_EQ(iontec(nav.tec[2].time, &nav, pos, azel, 0, &d2, &v2), 1);
        EXPECT_NEAR(d2, delay, 1e-9);

        // Longitude 359.9 is -0.1 on the -180..180 grid.
        const double up[2] = {0.0, PI / 2};
        const double pa[3] = {40.0 * D2R, 359.9 * D2R, 0.0}, pb[3] = {40.0 * D2R, -0.1 * D2R, 0.0};
        double da, db;
        ASSERT_EQ(iondelay(nav.tec[2].time, &nav.tec[2], pa, up, 0, &da, &var), 1);
        ASSERT_EQ(iondelay(nav.tec[2].time, &nav.tec[2], pb, up, 0, &db, &var), 1);
        EXPECT_NEAR(da, db, 1e-9);

        // Rotation with the Earth: one hour after the map epoch the map is
        // read 15 degrees further east.
        gnsstime t1 = timeadd(nav.tec[2].time, 3600.0);
        ASSERT_EQ(iondelay(t1, &nav.tec[2], pb, up, IONEX_ROTATE, &da, &var), 1);
        const double pc[3] = {40.0 * D2R, 14.9 * D2R, 0.0};
        ASSERT_EQ(iondelay(t1, &nav.tec[2], pc, up, 0, &db, &var), 1);
        EXPECT_NEAR(da, db, 1e-9);
        rtk_uncompress_remove(unc);
    }
}

TEST_F(IonexFiles, RegionalMapWithDescendingAxes) {
    // Latitudes 60 -> 30 and longitudes 30 -> 0, both descending.
    ionexspec sp{{60.0, 30.0, -10.0},
                 {30.0, 0.0, -10.0},
                 {ep2t(2021, 3, 1, 0), ep2t(2021, 3, 1, 2)},
                 [](int m, double lat, double lon) {
                     return static_cast<int>(100 + lat + lon / 10.0) + 100 * m;
                 },
                 {},
                 0};
    std::string p = write("regn0600.21i", make_ionex(sp));
    navset nav{};
    readtec(p.c_str(), &nav, 0);
    ASSERT_EQ(nav.tec.size(), 2u);
    const tecgrid& t = nav.tec[0];
    EXPECT_EQ(t.ndata[0], 4);
    EXPECT_EQ(t.ndata[1], 4);
    // (lat 40, lon 10): latitude index 2, longitude index 2: 100 + 40 + 1.
    EXPECT_DOUBLE_EQ(t.data[tecindex(&t, 2, 2, 0)], 14.1);
    EXPECT_DOUBLE_EQ(t.data[tecindex(&t, 0, 0, 0)], 16.3);  // (60, 30)
    EXPECT_DOUBLE_EQ(nav.tec[1].data[tecindex(&t, 3, 3, 0)], 23.0);  // (30, 0) of map 2

    // Hand check at the node (40, 10), plain and with the modified mapping.
    const double el = 30.0 * D2R, azel[2] = {0.0, el};
    ray r = north_ray(6371.0, 350.0, el, 40.0);
    const double pos[3] = {r.rcvlat, 10.0 * D2R, 0.0};
    double delay, var;
    ASSERT_EQ(iondelay(t.time, &t, pos, azel, 0, &delay, &var), 1);
    EXPECT_NEAR(delay, F_L1 * r.fs * 14.1, 1e-6);
    double x = 6371.0 / 6721.0 * std::sin(0.9782 * (PI / 2 - el));
    ASSERT_EQ(iondelay(t.time, &t, pos, azel, IONEX_MSLM, &delay, &var), 1);
    EXPECT_NEAR(delay, F_L1 / std::sqrt(1.0 - x * x) * 14.1, 1e-6);

    // Half way between the maps: the mean of the two (14.1 and 24.1 TECU).
    ASSERT_EQ(iontec(ep2t(2021, 3, 1, 1), &nav, pos, azel, 0, &delay, &var), 1);
    EXPECT_NEAR(delay, F_L1 * r.fs * 19.1, 1e-6);
    // Exactly at the last epoch, before the first, and outside the area.
    EXPECT_EQ(iontec(ep2t(2021, 3, 1, 2), &nav, pos, azel, 0, &delay, &var), 0);
    EXPECT_EQ(iontec(ep2t(2021, 2, 28, 23), &nav, pos, azel, 0, &delay, &var), 0);
    const double away[3] = {-20.0 * D2R, 100.0 * D2R, 0.0};
    EXPECT_EQ(iontec(ep2t(2021, 3, 1, 1), &nav, away, azel, 0, &delay, &var), 0);
    // Rays below the horizon: no delay, a large variance.
    const double below[2] = {0.0, -0.01};
    ASSERT_EQ(iontec(ep2t(2021, 3, 1, 1), &nav, pos, below, 0, &delay, &var), 1);
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(var, 900.0);

    // No pierce point: a receiver above the shell, a shell of no height and
    // no radius (a file without BASE RADIUS): no correction, no NaN cell.
    const double high[3] = {r.rcvlat, 10.0 * D2R, 3000e3};  // (6371 + 3000) / 6721 cos 30 > 1
    EXPECT_EQ(iondelay(t.time, &t, high, azel, 0, &delay, &var), 0);
    tecgrid flat = t;
    flat.rb = 0.0;
    flat.hgts[0] = 0.0;
    EXPECT_EQ(iondelay(t.time, &flat, pos, azel, 0, &delay, &var), 0);
    // A grid step so small that the cell index leaves the range of int.
    tecgrid fine = t;
    fine.lats[2] = -1e-30;
    EXPECT_EQ(iondelay(t.time, &fine, pos, azel, 0, &delay, &var), 0);
}

// A header without a positive BASE RADIUS (a required record) was read as
// a shell about the centre of the Earth: every delay came out finite and
// wrong (on a global 450 km map, 1.20 m for 2.89 m at 30 degrees elevation
// from 400 m height). Such a file is refused like one without END OF HEADER.
TEST_F(IonexFiles, HeaderWithoutBaseRadiusIsRefused) {
    ionexspec sp{{50.0, 30.0, -10.0}, {0.0, 20.0, 10.0}, {ep2t(2021, 3, 1, 0), ep2t(2021, 3, 1, 2)},
                 [](int, double, double) { return 123; }, {}, 0};
    const std::string good = make_ionex(sp);
    const std::string radius = L("  6371.0", "BASE RADIUS");
    const size_t at = good.find(radius);
    ASSERT_NE(at, std::string::npos);
    struct variant {
        const char* name;
        std::string text;
        size_t nmaps;
    } cases[] = {
        {"good0600.21i", good, 2},
        {"nrad0600.21i", std::string(good).erase(at, radius.size()), 0},
        {"zrad0600.21i",
         std::string(good).replace(at, radius.size(), L("     0.0", "BASE RADIUS")), 0},
        {"mrad0600.21i",
         std::string(good).replace(at, radius.size(), L(" -6371.0", "BASE RADIUS")), 0},
    };
    for (const variant& c : cases) {
        navset nav{};
        readtec(write(c.name, c.text).c_str(), &nav, 0);
        ASSERT_EQ(nav.tec.size(), c.nmaps) << c.name;
        if (!c.nmaps) continue;
        // the good file: the thin-shell value at the node (40 N, 10 E)
        expect_node_delay(nav, ep2t(2021, 3, 1, 1), 12.3);
    }
}

// An EXPONENT record within a map gives the unit of the values that follow
// it in that map (the format lets a map differ from the header's unit); it
// was ignored, so that such a map read 10 times too large. The next map
// starts from the header's exponent again.
TEST_F(IonexFiles, ExponentWithinAMap) {
    ionexspec sp{{50.0, 30.0, -10.0},
                 {0.0, 20.0, 10.0},
                 {ep2t(2021, 3, 1, 0), ep2t(2021, 3, 1, 2), ep2t(2021, 3, 1, 4)},
                 [](int m, double, double) { return m == 1 ? 1230 : 123; },  // 12.3 TECU each
                 {ep2t(2021, 3, 1, 0), ep2t(2021, 3, 1, 2)},
                 250};
    std::string text = make_ionex(sp);
    // EXPONENT -2 after the epoch of the second TEC map and of the first RMS map
    const std::string epoch = "EPOCH OF CURRENT MAP\n", exp2 = L("    -2", "EXPONENT");
    size_t at = 0;
    for (int n = 0; n < 4; n++) {
        at = text.find(epoch, at) + epoch.size();
        if (n == 1 || n == 3) text.insert(at, exp2);
    }
    navset nav{};
    readtec(write("expn0600.21i", text).c_str(), &nav, 0);
    ASSERT_EQ(nav.tec.size(), 3u);
    for (int m = 0; m < 3; m++) {
        const tecgrid& t = nav.tec[m];
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                EXPECT_DOUBLE_EQ(t.data[tecindex(&t, i, j, 0)], 12.3) << m << " " << i << " " << j;
            }
        }
    }
    EXPECT_FLOAT_EQ(nav.tec[0].rms[0], 2.5f);   // 250 x 10^-2
    EXPECT_FLOAT_EQ(nav.tec[1].rms[0], 25.0f);  // 250 x 10^-1, the header's unit
    // the slant delay between the first two maps: 12.3 TECU on the node
    expect_node_delay(nav, ep2t(2021, 3, 1, 1), 12.3);
}

// A TEC map whose epoch line was missing or did not parse was kept with
// time 0 (1970): sorted first, it made iontec give delays for any time
// between 1970 and the real maps (2.70 m for 2000-01-01 on the global JPL
// map of 2017-001 without its first epoch line). Such a map is dropped.
TEST_F(IonexFiles, MapWithoutEpochIsDropped) {
    ionexspec sp{{50.0, 30.0, -10.0},
                 {0.0, 20.0, 10.0},
                 {ep2t(2021, 3, 1, 0), ep2t(2021, 3, 1, 2), ep2t(2021, 3, 1, 4)},
                 [](int m, double, double) { return 100 + 10 * m; },
                 {},
                 0};
    const std::string text = make_ionex(sp);
    const std::string first = epochline(ep2t(2021, 3, 1, 0), "EPOCH OF CURRENT MAP");
    const size_t at = text.find(first);
    ASSERT_NE(at, std::string::npos);
    const std::string unreadable = L("  2021    xx", "EPOCH OF CURRENT MAP");
    const std::string cases[] = {
        std::string(text).erase(at, first.size()),
        std::string(text).replace(at, first.size(), unreadable),
    };
    for (const std::string& c : cases) {
        navset nav{};
        readtec(write("noep0600.21i", c).c_str(), &nav, 0);
        ASSERT_EQ(nav.tec.size(), 2u);
        EXPECT_EQ(timediff(nav.tec[0].time, ep2t(2021, 3, 1, 2)), 0.0);
        EXPECT_DOUBLE_EQ(nav.tec[0].data[0], 11.0);
        EXPECT_DOUBLE_EQ(nav.tec[1].data[0], 12.0);
        const double up[2] = {0.0, PI / 2}, pos[3] = {40.0 * D2R, 10.0 * D2R, 0.0};
        double delay, var;
        EXPECT_EQ(iontec(ep2t(2000, 1, 1, 0), &nav, pos, up, 0, &delay, &var), 0);
        EXPECT_EQ(iontec(ep2t(2021, 3, 1, 1), &nav, pos, up, 0, &delay, &var), 0);
        ASSERT_EQ(iontec(ep2t(2021, 3, 1, 3), &nav, pos, up, 0, &delay, &var), 1);
        EXPECT_NEAR(delay, F_L1 * 11.5, 1e-9);
    }
}

TEST_F(IonexFiles, MissingValuesRmsMapsAndRepeatedEpochs) {
    // Day 1 with a missing value at (40, 10), and an RMS map that matches
    // its first epoch and one that matches nothing.
    ionexspec d1{{50.0, 30.0, -10.0},
                 {0.0, 20.0, 10.0},
                 {ep2t(2021, 3, 1, 0), ep2t(2021, 3, 2, 0)},
                 [](int m, double lat, double lon) {
                     if (lat == 40.0 && lon == 10.0) return 9999;
                     return 100 + 10 * m;
                 },
                 {ep2t(2021, 3, 1, 0), ep2t(2021, 3, 1, 5)},
                 25};
    // Day 2 repeats midnight with other values, and its RMS map fills the
    // first day's map of 00:00.
    ionexspec d2{{50.0, 30.0, -10.0},
                 {0.0, 20.0, 10.0},
                 {ep2t(2021, 3, 2, 0), ep2t(2021, 3, 3, 0)},
                 [](int m, double, double) { return 300 + 10 * m; },
                 {ep2t(2021, 3, 1, 0)},
                 40};
    std::string p1 = write("regn0600.21i", make_ionex(d1));
    std::string p2 = write("regn0610.21i", make_ionex(d2));
    write("junk.21i", "not an ionex file\n");

    navset nav{};
    readtec((dir + "/*.21i").c_str(), &nav, 0);
    ASSERT_EQ(nav.tec.size(), 3u);  // 1 Mar, 2 Mar (once), 3 Mar
    EXPECT_EQ(timediff(nav.tec[1].time, ep2t(2021, 3, 2, 0)), 0.0);
    EXPECT_DOUBLE_EQ(nav.tec[1].data[0], 30.0);  // the later file's map
    const tecgrid& t = nav.tec[0];
    EXPECT_EQ(t.data[tecindex(&t, 1, 1, 0)], 0.0);        // 9999 not stored
    EXPECT_FLOAT_EQ(t.rms[tecindex(&t, 0, 0, 0)], 4.0f);  // filled last, by day 2
    EXPECT_EQ(nav.tec[2].rms[0], 0.0f);

    // Appending the first day again keeps one map per epoch.
    readtec(p1.c_str(), &nav, 1);
    EXPECT_EQ(nav.tec.size(), 3u);
    readtec(p2.c_str(), &nav, 0);
    EXPECT_EQ(nav.tec.size(), 2u);

    // Interpolation around the missing node (40, 10) on day 1's first map.
    navset one{};
    readtec(p1.c_str(), &one, 0);
    const tecgrid& m = one.tec[0];
    const double up[2] = {0.0, PI / 2};
    double delay, var;
    // Nearest to the missing node: the mean of the other three corners.
    const double nearmiss[3] = {39.0 * D2R, 9.0 * D2R, 0.0};
    ASSERT_EQ(iondelay(m.time, &m, nearmiss, up, 0, &delay, &var), 1);
    EXPECT_NEAR(delay, F_L1 * 10.0, 1e-9);
    EXPECT_NEAR(var, std::pow(F_L1 * 2.5, 2), 1e-9);
    // Nearest to a present corner: its value.
    const double nearok[3] = {31.0 * D2R, 1.0 * D2R, 0.0};
    ASSERT_EQ(iondelay(m.time, &m, nearok, up, 0, &delay, &var), 1);
    EXPECT_NEAR(delay, F_L1 * 10.0, 1e-9);
}

// A values line with NUL bytes (a block of zeros over the file, in place)
// had its values cut short ("  123" read as 1, 0.1 TECU for 12.3). Its
// values are taken as missing, as the file's own 9999; the other rows stay.
TEST_F(IonexFiles, ValuesLineWithNulBytesIsMissing) {
    ionexspec sp{{50.0, 30.0, -10.0}, {0.0, 20.0, 10.0}, {ep2t(2021, 3, 1, 0)},
                 [](int, double, double) { return 123; }, {}, 0};
    std::string text = make_ionex(sp);
    size_t row = text.find("    40.0");
    ASSERT_NE(row, std::string::npos);
    size_t vals = text.find('\n', row) + 1;
    text.replace(vals + 3, 2, std::string(2, '\0'));
    std::string p = write("nulx0600.21i", text);
    navset nav{};
    readtec(p.c_str(), &nav, 0);
    ASSERT_EQ(nav.tec.size(), 1u);
    const tecgrid& t = nav.tec[0];
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(t.data[tecindex(&t, 1, j, 0)], 0.0) << j;          // 40 N: missing
        EXPECT_DOUBLE_EQ(t.data[tecindex(&t, 0, j, 0)], 12.3) << j;  // 50 N
        EXPECT_DOUBLE_EQ(t.data[tecindex(&t, 2, j, 0)], 12.3) << j;  // 30 N
    }
}
