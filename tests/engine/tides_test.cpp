// Tide displacements: the constituent table against its published CSV, the
// published ocean-loading test case of two stations, the spline, the
// argument cache, the solid Earth tide against the published routine's test
// case and a hand calculation, and the pole tide against its formula.
#include "engine/tides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orbit/auxfiles.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/satellite.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

namespace {

gnsstime utc(double y, double m, double d, double h, double mi, double s) {
    double ep[6] = {y, m, d, h, mi, s};
    return epoch2time(ep);
}

// 2000-01-01 12:00:00 TT in UTC (TT - UTC = 64.184 s then).
gnsstime j2000_utc() { return utc(2000, 1, 1, 11, 58, 55.816); }

std::vector<std::vector<std::string>> read_csv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// Our table carries every number of the published one; the frequencies that
// tdfrph gives at J2000.0 are the CSV's derived column.
TEST(Tides, ConstituentTableMatchesCsv) {
    std::string path = testutil::shared_data("tables/hardisp_342.csv");
    REQUIRE_SHARED(path);
    auto rows = read_csv(path);
    ASSERT_EQ(rows.size(), static_cast<size_t>(NTIDECONS));
    for (int i = 0; i < NTIDECONS; i++) {
        ASSERT_EQ(rows[i].size(), 9u);
        EXPECT_EQ(std::atoi(rows[i][0].c_str()), i + 1);
        for (int k = 0; k < 6; k++) {
            EXPECT_EQ(admint_idd[i][k], std::atoi(rows[i][1 + k].c_str())) << "row " << i;
        }
        EXPECT_EQ(admint_tamp[i], std::strtod(rows[i][7].c_str(), nullptr)) << "row " << i;
        double f, p;
        tdfrph(j2000_utc(), admint_idd[i], &f, &p);
        EXPECT_NEAR(f, std::strtod(rows[i][8].c_str(), nullptr), 6e-11) << "row " << i;
    }
}

// Published check of the frequency of M2 on 2009-06-25 0h; at J2000.0 its
// phase is twice 360 * day fraction - D (D = 297.8501954694 deg at T = 0).
TEST(Tides, TdfrphM2) {
    const int m2[6] = {2, 0, 0, 0, 0, 0};
    double f, p;
    tdfrph(utc(2009, 6, 25, 0, 0, 0), m2, &f, &p);
    EXPECT_NEAR(f, 1.93227361605688, 1e-12);
    tdfrph(j2000_utc(), m2, &f, &p);
    EXPECT_NEAR(f, 2.0 * (1.0 - 0.033863192), 1e-15);
    double dayfr = (11 * 3600 + 58 * 60 + 55.816) / 86400.0;
    double expect = std::fmod(2.0 * (360.0 * dayfr - 297.8501954694), 360.0);
    if (expect < 0) expect += 360.0;
    EXPECT_NEAR(p, expect, 1e-9);
    EXPECT_GE(p, 0.0);
    EXPECT_LT(p, 360.0);
}

// The arguments are kept per thread for calls within 0.001 s of the last
// computation. M2's phase moves 695.6 deg/day, so 0.5 ms changes it by
// 4e-6 deg, far above rounding.
TEST(Tides, TdfrphCachePerThread) {
    const int m2[6] = {2, 0, 0, 0, 0, 0};
    const double rate = 2.0 * (1.0 - 0.033863192) * 360.0 / 86400.0;  // deg/s
    gnsstime t0 = utc(2013, 3, 7, 5, 41, 17);
    double f, p0, p1, p2;
    tdfrph(t0, m2, &f, &p0);
    tdfrph(timeadd(t0, 0.0005), m2, &f, &p1);
    EXPECT_EQ(p1, p0);  // cached arguments
    tdfrph(timeadd(t0, 0.002), m2, &f, &p2);
    EXPECT_NEAR(p2 - p0, 0.002 * rate, 0.002 * rate * 1e-3);  // recomputed

    // Another thread starts with its own empty cache and leaves ours alone.
    double q = 0.0;
    std::thread([&] {
        double ff;
        tdfrph(timeadd(t0, 0.0025), m2, &ff, &q);
    }).join();
    EXPECT_NEAR(q - p2, 0.0005 * rate, 0.0005 * rate * 1e-2);
    double p3;
    tdfrph(timeadd(t0, 0.0025), m2, &f, &p3);
    EXPECT_EQ(p3, p2);  // still the arguments of t0 + 0.002 in this thread
}

// A quadratic is a spline of its own: with the end slopes of the parabolas
// through the end points it is reproduced exactly (second derivative 2),
// also with the end slopes given by the caller; a straight line has 0.
TEST(Tides, CubicSpline) {
    const double x[6] = {0.1, 0.4, 0.5, 1.1, 1.3, 2.0};
    double u[6], s[6], a[6];
    for (int i = 0; i < 6; i++) u[i] = x[i] * x[i] - 3.0 * x[i] + 1.0;
    cubic_spline(6, x, u, s, a);
    for (double v : s) EXPECT_NEAR(v, 2.0, 1e-9);
    s[0] = 2.0 * x[0] - 3.0;
    s[1] = 2.0 * x[5] - 3.0;
    cubic_spline(-6, x, u, s, a);
    for (double v : s) EXPECT_NEAR(v, 2.0, 1e-9);
    for (int i = 0; i < 6; i++) u[i] = 4.0 * x[i] - 2.0;
    cubic_spline(5, x, u, s, a);
    for (int i = 0; i < 5; i++) EXPECT_NEAR(s[i], 0.0, 1e-9);
    for (int i = 0; i < 3; i++) s[i] = 9.0;
    cubic_spline(3, x, u, s, a);  // three points: straight lines
    for (int i = 0; i < 3; i++) EXPECT_EQ(s[i], 0.0);
}

// The interpolated admittance passes through the BLQ constituents: each
// reproduces its own amplitude. In the long-period band (three samples) the
// admittance is linear between the samples and held outside them.
TEST(Tides, AdmintSamplesAndLongPeriodBand) {
    gnsstime t = utc(2015, 8, 1, 3, 0, 0);
    double ampin[11], phin[11];
    for (int k = 0; k < 11; k++) {
        ampin[k] = 0.001 * (k + 1);
        phin[k] = 0.0;  // admittance real and positive
    }
    double amp[NTIDECONS], f[NTIDECONS], p[NTIDECONS];
    ASSERT_EQ(admint(t, ampin, phin, amp, f, p), NTIDECONS);
    const int rows[11] = {0, 1, 2, 3, 109, 110, 111, 112, 263, 264, 265};
    for (int k = 0; k < 11; k++) {
        EXPECT_NEAR(std::fabs(amp[rows[k]]), ampin[k], 1e-12) << "constituent " << k;
    }
    // admittances (amplitude / |tamp|) of Ssa, Mm, Mf and their frequencies
    double fs = f[265], fm = f[264], ff = f[263];
    double ys = ampin[10] / 0.030988, ym = ampin[9] / 0.035184, yf = ampin[8] / 0.066607;
    ASSERT_LT(fs, fm);
    ASSERT_LT(fm, ff);
    int checked = 0;
    for (int i = 263; i < NTIDECONS; i++) {
        double y = f[i] <= fs   ? ys
                   : f[i] >= ff ? yf
                   : f[i] <= fm ? ys + (ym - ys) * (f[i] - fs) / (fm - fs)
                                : ym + (yf - ym) * (f[i] - fm) / (ff - fm);
        EXPECT_NEAR(std::fabs(amp[i]), std::fabs(admint_tamp[i]) * y, 1e-12) << "row " << i;
        checked++;
    }
    EXPECT_EQ(checked, 79);

    // all coefficients zero: every amplitude zero
    for (int k = 0; k < 11; k++) ampin[k] = 0.0;
    ASSERT_EQ(admint(t, ampin, phin, amp, f, p), NTIDECONS);
    for (double v : amp) EXPECT_EQ(v, 0.0);
}

// The published ocean-loading test case (Onsala and Reykjavik, 24 hourly
// epochs from 2009-06-25 01:10:45 UTC): the BLQ blocks go through our BLQ
// reader and tidedisp, and the local displacement is compared with the
// printed up, south and west values (printed to 1e-6 m).
class TidesOtl : public TmpDirTest {};

TEST_F(TidesOtl, PublishedTestCase) {
    std::string path = testutil::shared_data("tables/hardisp_testcase.txt");
    REQUIRE_SHARED(path);
    std::ifstream in(path);
    std::string line, blq, name;
    std::vector<std::string> names;
    std::vector<std::vector<double>> expect[2];
    int mode = 0;  // 1 BLQ block, 2 expected rows
    while (std::getline(in, line)) {
        if (line.rfind("BLQ ", 0) == 0) {
            names.push_back(line.substr(4));
            blq += "$$\n  " + names.back() + "\n";
            mode = 1;
        } else if (line.rfind("EXPECTED ", 0) == 0) {
            name = line.substr(9);
            mode = 2;
        } else if (mode == 1 && line.rfind("#", 0) != 0) {
            blq += line + "\n";
        } else if (mode == 2) {
            std::stringstream ss(line);
            double a, b, c;
            if (ss >> a >> b >> c) expect[name == names[0] ? 0 : 1].push_back({a, b, c});
        }
    }
    ASSERT_EQ(names.size(), 2u);
    std::string file = write("test.blq", blq);
    const double lat[2] = {57.3958, 64.1388}, lon[2] = {11.9264, -21.9555};
    double maxerr = 0.0;
    for (int s = 0; s < 2; s++) {
        ASSERT_EQ(expect[s].size(), 24u);
        double odisp[66];
        ASSERT_EQ(readblq(file.c_str(), names[s].c_str(), odisp), 1);
        double pos[3] = {lat[s] * D2R, lon[s] * D2R, 0.0}, rr[3];
        pos2ecef(pos, rr);
        for (int i = 0; i < 24; i++) {
            double dr[3], enu[3];
            tidedisp(utc(2009, 6, 25, 1, 10, 45 + 3600.0 * i), rr, 2, nullptr, odisp, dr);
            ecef2enu(pos, dr, enu);
            const auto& e = expect[s][i];  // up, south, west
            double err[3] = {enu[2] - e[0], -enu[1] - e[1], -enu[0] - e[2]};
            for (double v : err) {
                EXPECT_LE(std::fabs(v), 5.0001e-7) << names[s] << " epoch " << i;
                maxerr = std::fmax(maxerr, std::fabs(v));
            }
        }
    }
    std::printf("ocean loading: largest difference %.2e m\n", maxerr);
}

// The published test case of the conventional solid-tide routine (station,
// Sun and Moon positions given; 2009-04-13 0h UTC, TT - UTC = 66.184 s).
TEST(Tides, SolidTidePublishedCase) {
    const double rr[3] = {4075578.385, 931852.890, 4801570.154};
    const double rs[3] = {137859926952.015, 54228127881.4350, 23509422341.6960};
    const double rm[3] = {-179996231.920342, -312468450.131567, -169288918.592160};
    double t = ((2454934.5 - 2451545.0) + 66.184 / 86400.0) / 36525.0, dr[3];
    tide_solid(rs, rm, rr, t, 0.0, dr);
    EXPECT_NEAR(dr[0], 0.7700420357108125891e-01, 1e-12);
    EXPECT_NEAR(dr[1], 0.6304056321824967613e-01, 1e-12);
    EXPECT_NEAR(dr[2], 0.5516568152597246810e-01, 1e-12);
}

// Hand calculation: the Moon in the zenith of a site on the equator at
// longitude 0 and one earth radius from the centre. With the Moon's
// direction equal to the site's (cos = 1) the degree-2 and -3 terms are
// purely radial, F2 h2 + F3 h3 with h2 = 0.6078 + 0.0006/2 and h3 = 0.292;
// the semidiurnal out-of-phase term adds 0.00105 F2 to the east. The part
// that does not depend on the bodies is taken from the run without them.
TEST(Tides, SolidTideMoonOverhead) {
    const double re = 6378136.6, d = 384400e3;
    const double rr[3] = {re, 0, 0}, none[3] = {0, 0, 0}, moon[3] = {d, 0, 0};
    double base[3], dr[3];
    tide_solid(none, none, rr, 0.2, 5.0, base);
    tide_solid(none, moon, rr, 0.2, 5.0, dr);
    double f2 = 78451.31680886785 * std::pow(re / d, 3), f3 = f2 * re / d;
    EXPECT_NEAR(dr[0] - base[0], f2 * 0.6081 + f3 * 0.292, 1e-12);
    EXPECT_NEAR(dr[1] - base[1], 0.00105 * f2, 1e-12);
    EXPECT_NEAR(dr[2] - base[2], 0.0, 1e-12);
    EXPECT_GT(dr[0], 0.2);  // about 0.22 m
    // the body-independent part is the small frequency-dependent correction
    EXPECT_LT(norm(base, 3), 0.002);
}

// Over two days at a mid-latitude site the radial solid tide swings by a few
// decimetres (up to about 0.3-0.4 m) and the horizontal part stays below
// 0.1 m.
TEST(Tides, SolidTideMagnitude) {
    double pos[3] = {35.0 * D2R, 139.0 * D2R, 50.0}, rr[3];
    pos2ecef(pos, rr);
    double upmax = -1, upmin = 1, hmax = 0;
    for (int i = 0; i < 48 * 4; i++) {
        double dr[3], enu[3];
        tidedisp(utc(2021, 3, 28, 0, 0, 900.0 * i), rr, 1, nullptr, nullptr, dr);
        ecef2enu(pos, dr, enu);
        upmax = std::fmax(upmax, enu[2]);
        upmin = std::fmin(upmin, enu[2]);
        hmax = std::fmax(hmax, std::hypot(enu[0], enu[1]));
    }
    EXPECT_GT(upmax, 0.1);
    EXPECT_LT(upmax, 0.45);
    EXPECT_LT(upmin, -0.05);
    EXPECT_GT(upmin, -0.35);
    EXPECT_GT(hmax, 0.01);
    EXPECT_LT(hmax, 0.1);
}

namespace {

// Earth rotation table with constant values around 2020.
erpset const_erp(double xp_as, double yp_as, double ut1_utc) {
    erpset erp;
    for (double mjd : {58849.0, 58850.0, 58851.0}) {
        erprec e{};
        e.mjd = mjd;
        e.xp = xp_as * 4.84813681109536e-6;
        e.yp = yp_as * 4.84813681109536e-6;
        e.ut1_utc = ut1_utc;
        erp.data.push_back(e);
    }
    return erp;
}

}  // namespace

// Pole tide against the conventional formula in colatitude theta (mm per
// arcsec): radial -33 sin(2 theta) (m1 cos(lam) + m2 sin(lam)), south
// -9 cos(2 theta) (...), east 9 cos(theta) (m1 sin(lam) - m2 cos(lam)), with
// the wobble m1 = xp - xs, m2 = -(yp - ys) about the linear mean pole
// xs = 55.0 + 1.677 t, ys = 320.5 + 3.46 t (mas, t years after J2000.0).
TEST(Tides, PoleTide) {
    gnsstime t = utc(2020, 1, 1, 0, 0, 0);
    // years from 2000-01-01 12:00 TT to 2020-01-01 00:00 UTC (TT - UTC = 69.184 s)
    double years = (7304.5 * 86400.0 + 69.184) / 86400.0 / 365.25;
    struct {
        double lat, lon, xp, yp;  // deg, deg, arcsec, arcsec
    } cases[] = {{40.0, -105.0, 0.2, 0.35}, {-33.9, 18.4, 0.05, 0.42}, {0.0, 77.0, 0.1, 0.3},
                 {52.0, 4.4, 0.0, 0.0}};
    for (const auto& c : cases) {
        double pos[3] = {c.lat * D2R, c.lon * D2R, 100.0}, rr[3], dr[3], enu[3];
        pos2ecef(pos, rr);
        erpset erp = const_erp(c.xp, c.yp, 0.0);
        if (c.xp == 0 && c.yp == 0) erp.data.clear();  // given but empty: pole (0, 0)
        tidedisp(t, rr, 4, &erp, nullptr, dr);
        ecef2enu(pos, dr, enu);
        double m1 = c.xp - 0.001 * (55.0 + 1.677 * years);
        double m2 = -(c.yp - 0.001 * (320.5 + 3.46 * years));
        double th = (90.0 - c.lat) * D2R, lam = c.lon * D2R;
        double k = m1 * std::cos(lam) + m2 * std::sin(lam);
        EXPECT_NEAR(enu[2], -0.033 * std::sin(2 * th) * k, 1e-12) << c.lat;
        EXPECT_NEAR(enu[1], 0.009 * std::cos(2 * th) * k, 1e-12) << c.lat;
        EXPECT_NEAR(enu[0], 0.009 * std::cos(th) * (m1 * std::sin(lam) - m2 * std::cos(lam)),
                    1e-12) << c.lat;
    }
    // no table: no pole tide
    double pos[3] = {40.0 * D2R, -105.0 * D2R, 100.0}, rr[3], dr[3];
    pos2ecef(pos, rr);
    tidedisp(t, rr, 4, nullptr, nullptr, dr);
    EXPECT_EQ(norm(dr, 3), 0.0);
}

// The option bits add up; the ocean loading runs at UT1; nothing moves a
// site at the Earth's centre or with no bit set.
TEST(Tides, OptionsCombine) {
    gnsstime t = utc(2020, 1, 1, 6, 30, 0);
    double pos[3] = {57.3958 * D2R, 11.9264 * D2R, 20.0}, rr[3];
    pos2ecef(pos, rr);
    double odisp[66];
    for (int i = 0; i < 33; i++) odisp[i] = 0.001 * (1 + i % 7);
    for (int i = 33; i < 66; i++) odisp[i] = 17.0 * i - 700.0;
    erpset erp = const_erp(0.08, 0.31, 0.4);
    double d1[3], d2[3], d4[3], d7[3];
    tidedisp(t, rr, 1, &erp, odisp, d1);
    tidedisp(t, rr, 2, &erp, odisp, d2);
    tidedisp(t, rr, 4, &erp, odisp, d4);
    tidedisp(t, rr, 7, &erp, odisp, d7);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d7[i], d1[i] + d2[i] + d4[i], 1e-12);
    EXPECT_GT(norm(d2, 3), 0.001);

    double u[3];
    tidedisp(timeadd(t, 0.4), rr, 2, nullptr, odisp, u);  // same UT1, no table
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d2[i], u[i], 1e-15);
    tidedisp(t, rr, 2, nullptr, nullptr, u);  // no coefficients
    EXPECT_EQ(norm(u, 3), 0.0);
    double zeros[66] = {0};
    tidedisp(t, rr, 2, nullptr, zeros, u);
    EXPECT_EQ(norm(u, 3), 0.0);

    const double origin[3] = {0, 0, 0};
    tidedisp(t, origin, 7, &erp, odisp, u);
    EXPECT_EQ(norm(u, 3), 0.0);
    tidedisp(t, rr, 0, &erp, odisp, u);
    EXPECT_EQ(norm(u, 3), 0.0);
}
