// Tests of the geometry, DOP, atmosphere and antenna models. Expected values
// are hand calculations (an independent evaluation of the published
// formulas) or closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "orbit/models.h"
#include "core/satellite.h"
#include "core/timesys.h"

TEST(Models, GeometricRangeWithSagnac) {
    const double rr[3] = {RE_WGS84, 0, 0};
    // Satellite on the y axis: Sagnac term w (xs yr - ys xr) / c = -40.3367 m.
    const double rs[3] = {0, 26e6, 0};
    double e[3];
    double r = geodist(rs, rr, e);
    double d = std::hypot(RE_WGS84, 26e6);
    EXPECT_NEAR(r, d - 40.336666676955566, 1e-6);
    EXPECT_NEAR(e[0], -RE_WGS84 / d, 1e-15);
    EXPECT_NEAR(e[1], 26e6 / d, 1e-15);
    EXPECT_EQ(e[2], 0.0);

    // Straight overhead: no Sagnac term.
    const double up[3] = {RE_WGS84 + 20e6, 0, 0};
    EXPECT_DOUBLE_EQ(geodist(up, rr, e), 20e6);

    // Inside the Earth: -1 and e untouched.
    const double low[3] = {6378136.0, 0, 0};
    double keep[3] = {7, 8, 9};
    EXPECT_EQ(geodist(low, rr, keep), -1.0);
    EXPECT_EQ(keep[0], 7.0);
    EXPECT_EQ(keep[2], 9.0);
}

TEST(Models, AzimuthElevation) {
    const double pos[3] = {0, 0, 0};  // lat 0, lon 0: e = +y, n = +z, u = +x
    const double s = std::sqrt(0.5);
    struct {
        double e[3], az, el;
    } cases[] = {
        {{1, 0, 0}, 0, PI / 2},             // straight up
        {{0, -1, 0}, 3 * PI / 2, 0},        // west: positive azimuth
        {{0, s, s}, PI / 4, 0},             // north-east on the horizon
        {{s, 0, -s}, PI, PI / 4},           // south, 45 degrees up
        {{0, 0, -1}, PI, 0},                // due south
    };
    for (const auto& c : cases) {
        double azel[2];
        double el = satazel(pos, c.e, azel);
        EXPECT_NEAR(azel[0], c.az, 1e-12);
        EXPECT_NEAR(azel[1], c.el, 1e-12);
        EXPECT_EQ(el, azel[1]);
    }
    const double deep[3] = {0, 0, -RE_WGS84};
    const double v[3] = {0, 1, 0};
    EXPECT_EQ(satazel(deep, v, nullptr), PI / 2);
}

// Satellites straight overhead (hand-built receiver and satellite on one
// radius): the unit vector from geodist is unit only to the last bit, and
// its up component may come out a rounding above 1. The elevation is then
// 90 degrees, not NaN.
TEST(Models, ElevationOfASatelliteOverhead) {
    struct {
        double lat, lon, rr[3], rs[3];
    } cases[] = {
        {-0.111, -0.76, {4588790.288, -4361422.431, -705618.926},
         {19161981.422, -18212533.23, -2946540.57}},
        {0.163, 0.7, {4807465.229, 4049272.102, 1033718.294},
         {20075129.529, 16909048.339, 4316625.845}},
        {-1.249, 0.239, {1957381.507, 476929.853, -6043020.4},
         {8173681.018, 1991575.212, -25234590.68}},
    };
    for (const auto& c : cases) {
        const double pos[3] = {c.lat, c.lon, 0.0};
        double e[3], azel[2];
        ASSERT_GT(geodist(c.rs, c.rr, e), 0.0);
        const double el = satazel(pos, e, azel);
        EXPECT_NEAR(el, PI / 2, 1e-6) << c.lat;
        EXPECT_EQ(azel[1], el);
        EXPECT_TRUE(std::isfinite(azel[0]));
    }
}

TEST(Models, DilutionOfPrecision) {
    // Zenith plus three at 30 degrees every 120 degrees of azimuth: H^T H is
    // diag(9/8, 9/8) horizontally and [[7/4, 5/2], [5/2, 4]] for up and
    // clock, so HDOP = 4/3, VDOP = 4/sqrt(3), PDOP = 8/3, GDOP = sqrt(85)/3.
    double el = 30 * D2R;
    std::vector<double> azel = {0, PI / 2, 0, el, 2 * PI / 3, el, 4 * PI / 3, el};
    double dop[4];
    dops(4, azel.data(), 0.0, dop);
    EXPECT_NEAR(dop[0], std::sqrt(85.0) / 3, 1e-12);
    EXPECT_NEAR(dop[1], 8.0 / 3, 1e-12);
    EXPECT_NEAR(dop[2], 4.0 / 3, 1e-12);
    EXPECT_NEAR(dop[3], 4 / std::sqrt(3.0), 1e-12);

    // A satellite exactly at the mask counts; one at elevation 0 never does.
    dops(4, azel.data(), el, dop);
    EXPECT_NEAR(dop[1], 8.0 / 3, 1e-12);
    azel[7] = 0.0;
    dops(4, azel.data(), -0.1, dop);
    for (double d : dop) EXPECT_EQ(d, 0.0);

    // Only the first 204 pairs are looked at.
    std::vector<double> many(2 * 210, 0.0);
    for (int i = 0; i < 3; i++) {
        many[2 * i] = azel[2 * i];
        many[2 * i + 1] = azel[2 * i + 1];
    }
    many[2 * 205] = 4 * PI / 3;
    many[2 * 205 + 1] = el;
    dops(210, many.data(), 0.0, dop);
    EXPECT_EQ(dop[0], 0.0);
    many[2 * 203] = 4 * PI / 3;
    many[2 * 203 + 1] = el;
    dops(210, many.data(), 0.0, dop);
    EXPECT_NEAR(dop[0], std::sqrt(85.0) / 3, 1e-12);

    // All four due north: nothing fixes the east axis, singular, zeros.
    std::vector<double> same = {0, 0.2, 0, 0.5, 0, 0.9, 0, 1.3};
    dops(4, same.data(), 0.0, dop);
    for (double d : dop) EXPECT_EQ(d, 0.0);
}

TEST(Models, KlobucharBroadcastIonosphere) {
    const double ion[8] = {0.1397e-07, 0.0, -0.5960e-07, 0.5960e-07,
                           0.1106e+06, -0.3277e+05, -0.2621e+06, 0.1966e+06};
    const double zero[8] = {};
    // 40 N, 100 W, azimuth 210, elevation 20, Tuesday 18:00 GPS time.
    const double pos[3] = {40 * D2R, -100 * D2R, 100};
    const double azel[2] = {210 * D2R, 20 * D2R};
    gnsstime t = gpst2time(2100, 2 * 86400 + 18 * 3600);
    EXPECT_NEAR(ionmodel(t, ion, pos, azel), 8.740554258504195, 1e-9);

    // Zenith at 0 N 0 E, 14:00 local time: the peak c f (5e-9 + amp) with
    // f = 1.000432 and amp = 1.0973959894921e-8 from the built-in set.
    const double p0[3] = {0, 0, 0}, zen[2] = {0, PI / 2};
    gnsstime t14 = gpst2time(2100, 50400);
    EXPECT_NEAR(ionmodel(t14, zero, p0, zen), 4.7909414938986234, 1e-9);
    const double dflt[8] = {1.118e-08, -7.451e-09, -5.961e-08, 1.192e-07,
                            116700, -229400, -131100, 1049000};
    EXPECT_EQ(ionmodel(t14, zero, p0, zen), ionmodel(t14, dflt, p0, zen));
    // At night only the constant 5 ns is left.
    EXPECT_NEAR(ionmodel(gpst2time(2100, 3600), zero, p0, zen), CLIGHT * 1.000432 * 5e-9, 1e-9);

    const double below[3] = {0, 0, -1001}, horizon[2] = {0, 0};
    EXPECT_EQ(ionmodel(t, ion, below, azel), 0.0);
    EXPECT_EQ(ionmodel(t, ion, pos, horizon), 0.0);
}

TEST(Models, IonosphereMappingAndPiercePoint) {
    const double p0[3] = {0, 0, 0}, high[3] = {0, 0, 350000};
    const double zen[2] = {0, PI / 2}, hor[2] = {0, 0}, e30[2] = {PI / 2, 30 * D2R};
    EXPECT_NEAR(ionmapf(p0, zen), 1.0, 1e-15);
    EXPECT_NEAR(ionmapf(p0, hor), 3.141385120864686, 1e-9);
    EXPECT_EQ(ionmapf(high, hor), 1.0);

    double pp[2];
    // Looking east at 30 degrees from the equator: the pierce point lies on
    // the equator at the earth-centred angle east of the receiver.
    EXPECT_NEAR(ionppp(p0, e30, 6378.137, 350, pp), 1.7514211158301283, 1e-12);
    EXPECT_NEAR(pp[0], 0.0, 1e-15);
    EXPECT_NEAR(pp[1], 0.08408192287081118, 1e-12);
    EXPECT_NEAR(ionppp(p0, zen, 6378.137, 350, pp), 1.0, 1e-12);
    EXPECT_NEAR(pp[0], 0.0, 1e-12);

    // From 80 N looking north low: the ray crosses the pole, so the pierce
    // point is at 89 N or so on the opposite meridian.
    const double p80[3] = {80 * D2R, 10 * D2R, 0}, north[2] = {0, 10 * D2R};
    ionppp(p80, north, 6378.137, 350, pp);
    double ap = PI / 2 - 10 * D2R - std::asin(6378.137 / 6728.137 * std::cos(10 * D2R));
    EXPECT_NEAR(pp[0], PI / 2 - (ap - 10 * D2R), 1e-12);
    EXPECT_NEAR(pp[1], 10 * D2R + PI, 1e-12);
    // Its mirror from 80 S looking south.
    const double p80s[3] = {-80 * D2R, 10 * D2R, 0}, south[2] = {PI, 10 * D2R};
    ionppp(p80s, south, 6378.137, 350, pp);
    EXPECT_NEAR(pp[0], -(PI / 2 - (ap - 10 * D2R)), 1e-12);
    EXPECT_NEAR(pp[1], 10 * D2R + PI, 1e-12);
}

TEST(Models, IonosphereFreeSecondFrequency) {
    EXPECT_EQ(seliflc(2, SYS_GAL), 1);
    EXPECT_EQ(seliflc(3, SYS_GAL), 2);
    EXPECT_EQ(seliflc(1, SYS_GAL), 2);
    EXPECT_EQ(seliflc(3, SYS_GPS), 1);
    EXPECT_EQ(seliflc(3, SYS_BDS), 1);
}

TEST(Models, SaastamoinenTroposphere) {
    gnsstime t = {};
    const double zen[2] = {0, PI / 2};
    // Sea level at 45 degrees (cos 2 lat = 0), dry: 0.0022768 x 1013.25 hPa.
    const double p45[3] = {45 * D2R, 0, 0};
    EXPECT_NEAR(tropmodel(t, p45, zen, 0.0), 2.3069676, 1e-9);
    // Humidity 0.5 at 288.16 K adds 0.0860626 m of wet delay.
    EXPECT_NEAR(tropmodel(t, p45, zen, 0.5), 2.3069676 + 0.08606263039633569, 1e-9);
    // 1000 m at the equator, elevation 30 degrees.
    const double p1k[3] = {0, 0, 1000}, e30[2] = {0, 30 * D2R};
    EXPECT_NEAR(tropmodel(t, p1k, e30, 0.0), 4.104524788997149, 1e-9);
    // Slightly below sea level computes as at sea level.
    const double pm50[3] = {45 * D2R, 0, -50};
    EXPECT_EQ(tropmodel(t, pm50, zen, 0.7), tropmodel(t, p45, zen, 0.7));
    // Below sea level down to -1000 m the sea-level atmosphere holds, with
    // no step at -100 m (sea level where the geoid is 100 m down, a mine).
    const double pm150[3] = {45 * D2R, 0, -150}, pm999[3] = {45 * D2R, 0, -999};
    EXPECT_EQ(tropmodel(t, pm150, zen, 0.7), tropmodel(t, p45, zen, 0.7));
    EXPECT_EQ(tropmodel(t, pm999, zen, 0.7), tropmodel(t, p45, zen, 0.7));
    // Above 10 km the standard atmosphere goes on (hand values, humidity
    // 0.7, zenith, equator): 0.60563 m at 10 km, 0.26491 m at 15 km.
    const double p10k[3] = {0, 0, 10000}, p10k5[3] = {0, 0, 10000.5}, p15k[3] = {0, 0, 15000};
    EXPECT_NEAR(tropmodel(t, p10k, zen, 0.7), 0.6056251955174146, 1e-9);
    EXPECT_NEAR(tropmodel(t, p10k5, zen, 0.7), 0.6055787605134367, 1e-9);
    EXPECT_NEAR(tropmodel(t, p15k, zen, 0.7), 0.26491251160678403, 1e-9);
    const double bad[][3] = {{0, 0, -1001}, {0, 0, 20001}, {0, 0, 400e3}};
    for (const auto& p : bad) EXPECT_EQ(tropmodel(t, p, zen, 0.5), 0.0);
    const double hor[2] = {0, 0};
    EXPECT_EQ(tropmodel(t, p45, hor, 0.5), 0.0);
}

TEST(Models, NiellMappingFunctions) {
    const double jan28[6] = {2021, 1, 28, 0, 0, 0};  // doy 28: cosine term +1
    const double jul29[6] = {2021, 7, 29, 15, 0, 0};  // doy 210.625: -1
    gnsstime tj = epoch2time(jan28), tl = epoch2time(jul29);
    double mw;

    // 45 N at 5 degrees, sea level.
    const double p45[3] = {45 * D2R, 0, 0}, e5[2] = {0, 5 * D2R};
    EXPECT_NEAR(tropmapf(tj, p45, e5, &mw), 10.151761744987823, 1e-9);
    EXPECT_NEAR(mw, 10.750884210392691, 1e-9);

    // 52.5 S in January is 52.5 N in late July: interpolated between the 45
    // and 60 degree columns, seasonal term -1, 2000 m height correction.
    const double ps[3] = {-52.5 * D2R, 0, 2000}, pn[3] = {52.5 * D2R, 0, 2000};
    const double e10[2] = {0, 10 * D2R};
    EXPECT_NEAR(tropmapf(tj, ps, e10, &mw), 5.557005192165546, 1e-9);
    EXPECT_NEAR(mw, 5.655797159946819, 1e-9);
    EXPECT_NEAR(tropmapf(tl, pn, e10, nullptr), 5.557005192165546, 1e-9);

    // Below 15 degrees latitude there is no seasonal term; at the zenith
    // both mappings are 1.
    const double p10[3] = {10 * D2R, 0, 0};
    EXPECT_NEAR(tropmapf(tj, p10, e5, nullptr), tropmapf(tl, p10, e5, nullptr), 1e-15);
    const double zen[2] = {0, PI / 2};
    EXPECT_NEAR(tropmapf(tj, ps, zen, &mw), 1.0, 1e-12);
    EXPECT_NEAR(mw, 1.0, 1e-12);

    const double hi[3] = {0, 0, 20001}, hor[2] = {0, 0};
    mw = 9;
    EXPECT_EQ(tropmapf(tj, hi, e5, &mw), 0.0);
    EXPECT_EQ(mw, 0.0);
    mw = 9;
    EXPECT_EQ(tropmapf(tj, p45, hor, &mw), 0.0);
    EXPECT_EQ(mw, 0.0);
    // A position of NaNs (from a station position of "inf") has no mapping:
    // its latitude once indexed the coefficient table far out of bounds.
    const double nanlat[3] = {NAN, 0, 100}, nanhgt[3] = {45 * D2R, 0, NAN};
    for (const double* p : {nanlat, nanhgt}) {
        mw = 9;
        EXPECT_EQ(tropmapf(tj, p, e5, &mw), 0.0);
        EXPECT_EQ(mw, 0.0);
    }
}

TEST(Models, AntennaPhaseCentreModels) {
    pcvrec pcv{};
    for (int f = 0; f < NFREQ; f++) {
        pcv.off[f][0] = 0.001 * (f + 1);
        pcv.off[f][1] = -0.002;
        pcv.off[f][2] = 0.1 + 0.01 * f;
        for (int k = 0; k < 19; k++) pcv.var[f][k] = 0.001 * k + 0.01 * f;
    }
    const double del[3] = {0.0, 0.0, 1.5};
    double dant[4];

    // Zenith: only the up components project; variation of zenith angle 0.
    const double zen[2] = {0, PI / 2};
    antmodel(&pcv, del, zen, 0, dant);
    for (int f = 0; f < NFREQ; f++) EXPECT_NEAR(dant[f], -(1.6 + 0.01 * f), 1e-12);
    antmodel(&pcv, del, zen, 1, dant);
    for (int f = 0; f < NFREQ; f++) EXPECT_NEAR(dant[f], -(1.6 + 0.01 * f) + 0.01 * f, 1e-12);

    // Due east on the horizon: the east offset; variation of 90 degrees.
    const double east[2] = {PI / 2, 0};
    antmodel(&pcv, del, east, 1, dant);
    for (int f = 0; f < NFREQ; f++)
        EXPECT_NEAR(dant[f], -0.001 * (f + 1) + 0.018 + 0.01 * f, 1e-12);

    // North at 60 degrees (zenith 30: grid point 6) and at 47.5 degrees
    // (zenith 42.5: halfway between points 8 and 9).
    const double n60[2] = {0, 60 * D2R}, n475[2] = {0, 47.5 * D2R};
    antmodel(&pcv, del, n60, 1, dant);
    double up = 1.6 * std::sin(60 * D2R), no = -0.002 * std::cos(60 * D2R);
    EXPECT_NEAR(dant[0], -(up + no) + 0.006, 1e-12);
    antmodel(&pcv, del, n475, 1, dant);
    up = 1.6 * std::sin(47.5 * D2R);
    no = -0.002 * std::cos(47.5 * D2R);
    EXPECT_NEAR(dant[0], -(up + no) + 0.0085, 1e-12);

    // Satellite: 13.5 degrees is the mean of the 13 and 14 degree values;
    // beyond 18 degrees the 18 degree value.
    antmodel_s(&pcv, 13.5 * D2R, dant);
    for (int f = 0; f < NFREQ; f++) EXPECT_NEAR(dant[f], 0.0135 + 0.01 * f, 1e-12);
    antmodel_s(&pcv, 20 * D2R, dant);
    for (int f = 0; f < NFREQ; f++) EXPECT_NEAR(dant[f], 0.018 + 0.01 * f, 1e-12);
    antmodel_s(&pcv, 0.0, dant);
    EXPECT_NEAR(dant[1], 0.01, 1e-15);
}
