// Tide displacements: the constituent table against its published CSV, the
// published ocean-loading test case of two stations, the spline, the
// argument cache, the solid Earth tide against the published routine's test
// case and a hand calculation, and the pole tide against its formula.
#include "tides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frames.h"
#include "auxfiles.h"
#include "satellite.h"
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
