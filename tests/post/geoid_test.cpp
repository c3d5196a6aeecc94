// Geoid heights: the built-in table against the published EGM96 1-degree
// grid; EGM96 15' lookups in a model file made from the published 15' grid;
// EGM2008 and GSI2000 lookups in files of known values laid out as those
// formats are defined.
#include "post/geoid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/satellite.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

namespace {

double lookup(double latdeg, double londeg) {
    double pos[2] = {latdeg * D2R, londeg * D2R};
    return geoidh(pos);
}

// The published 15' grid: big-endian header (4 doubles, 2 int32), then
// 721 x 1440 big-endian float32 rows from 90 S, columns from 180 W.
struct gtxgrid {
    std::vector<float> v;
    float at(int row, int col) const { return v[static_cast<size_t>(row) * 1440 + col]; }
};

bool readgtx(const std::string& path, gtxgrid& g) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() != 40 + 721u * 1440 * 4) return false;
    g.v.resize(721 * 1440);
    for (size_t n = 0; n < g.v.size(); n++) {
        const unsigned char* p = b.data() + 40 + n * 4;
        uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        memcpy(&g.v[n], &u, 4);
    }
    return true;
}

// Model-1 value (cm, as the model file stores it) at row r (from 90 N) and
// column k (from 0 E) of the 15' grid.
int egm96cm(const gtxgrid& g, int r, int k) {
    return static_cast<int>(std::lround(g.at(720 - r, (k + 720) % 1440) * 100.0));
}

void put32le(std::vector<unsigned char>& b, size_t word, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    for (int i = 0; i < 4; i++) b[word * 4 + i] = static_cast<unsigned char>(u >> (8 * i));
}

class Geoid : public TmpDirTest {
protected:
    void TearDown() override {
        closegeoid();
        TmpDirTest::TearDown();
    }
};

}  // namespace

TEST(GeoidTable, MatchesThePublishedGridAtEveryNode) {
    // Values named for the built-in table (m).
    EXPECT_FLOAT_EQ(geoid[0][0], -29.534f);
    EXPECT_FLOAT_EQ(geoid[0][90], 17.162f);
    EXPECT_FLOAT_EQ(geoid[0][180], 13.606f);
    EXPECT_FLOAT_EQ(geoid[180][90], 21.153f);
    EXPECT_FLOAT_EQ(geoid[90][135], -59.302f);
    EXPECT_FLOAT_EQ(geoid[79][95], -106.594f);
    EXPECT_FLOAT_EQ(geoid[147][82], 84.229f);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i <= 360; i++) {
        EXPECT_EQ(geoid[i][0], geoid[0][0]);      // one value at each pole
        EXPECT_EQ(geoid[i][180], geoid[0][180]);
        for (int j = 0; j <= 180; j++) lo = std::min(lo, geoid[i][j]), hi = std::max(hi, geoid[i][j]);
    }
    EXPECT_FLOAT_EQ(lo, -106.594f);
    EXPECT_FLOAT_EQ(hi, 84.229f);

    std::string csv = testutil::shared_data("tables/egm96_1deg.csv");
    REQUIRE_SHARED(csv);
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);  // lat,lon,N
    int n = 0;
    while (std::getline(in, line)) {
        int lat, lon;
        double h;
        ASSERT_EQ(sscanf(line.c_str(), "%d,%d,%lf", &lat, &lon, &h), 3) << line;
        int i = lon < 0 ? lon + 360 : lon;
        ASSERT_NEAR(geoid[i][lat + 90], h, 0.0005 + 1e-5) << line;
        if (lon == 0) {
            ASSERT_NEAR(geoid[360][lat + 90], h, 0.0005 + 1e-5) << line;  // 360 repeats 0
        }
        n++;
    }
    EXPECT_EQ(n, 181 * 361);
}

TEST_F(Geoid, BuiltinLookup) {
    ASSERT_EQ(opengeoid(GEOID_EMBEDDED, ""), 1);
    EXPECT_NEAR(lookup(0, 0), 17.162, 1e-5);
    for (double lon : {0.0, 33.3, 180.0, 359.5, -0.5}) EXPECT_NEAR(lookup(90, lon), 13.606, 1e-5);
    // Midpoint of the nodes 1.623, 0.094, 4.240, 3.354 (published grid, mm).
    EXPECT_NEAR(lookup(10.5, 20.5), (1.623 + 0.094 + 4.240 + 3.354) / 4, 1e-5);
    // A quarter of the way between longitude 359 and 360 (= 0) on the equator.
    EXPECT_NEAR(lookup(0, 359.25), 0.75 * geoid[359][90] + 0.25 * geoid[0][90], 1e-5);
    // West longitudes are looked up east.
    EXPECT_DOUBLE_EQ(lookup(45, -90), lookup(45, 270));
    EXPECT_NEAR(lookup(45, -90), geoid[270][135], 1e-5);
    // A point a hair west of Greenwich, where adding 360 degrees rounds past
    // the last longitude of the range: looked up at 0 degrees (17.162 m on
    // the equator), as a point a hair east of it is.
    for (double rad : {-1e-15, -1e-17, -5e-324}) {
        double p[2] = {0.0, rad};
        EXPECT_NEAR(geoidh(p), 17.162, 1e-5) << rad;
    }
    EXPECT_NEAR(lookup(0, -1e-13), 17.162, 1e-5);
    // Out of range: 360 deg itself, latitudes beyond the poles, NaN.
    double pos[2] = {0.0, 2 * PI};
    EXPECT_EQ(geoidh(pos), 0.0);
    EXPECT_EQ(lookup(90.001, 0), 0.0);
    EXPECT_EQ(lookup(NAN, 0), 0.0);
    EXPECT_EQ(lookup(0, NAN), 0.0);
}

TEST_F(Geoid, OpeningModels) {
    long size = 1, whole = 1;
    geoidfilesize(&size, &whole);  // the built-in table has no file
    EXPECT_EQ(size, 0);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(opengeoid(GEOID_EGM2008_M25, (dir + "/missing.bin").c_str()), 0);
    EXPECT_NEAR(lookup(0, 0), 17.162, 1e-5);  // the built-in table answers
    EXPECT_EQ(opengeoid(5, path("x").c_str()), 0);
    EXPECT_EQ(opengeoid(-1, ""), 0);
    EXPECT_NEAR(lookup(0, 0), 17.162, 1e-5);
}

TEST_F(Geoid, Egm96FileFromThePublishedGrid) {
    std::string gtx = testutil::shared_data("tables/egm96_15.gtx");
    REQUIRE_SHARED(gtx);
    gtxgrid g;
    ASSERT_TRUE(readgtx(gtx, g));
    // The model file: big-endian int16 centimetres, rows from 90 N, columns
    // from 0 E, no header.
    std::vector<unsigned char> b(721 * 1440 * 2);
    for (int r = 0; r <= 720; r++)
        for (int k = 0; k < 1440; k++) {
            uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(egm96cm(g, r, k)));
            b[(r * 1440 + k) * 2] = static_cast<unsigned char>(v >> 8);
            b[(r * 1440 + k) * 2 + 1] = static_cast<unsigned char>(v & 0xFF);
        }
    std::string file = write("egm96.bin", std::string(b.begin(), b.end()));
    ASSERT_EQ(opengeoid(GEOID_EGM96_M150, file.c_str()), 1);
    long size, whole;
    geoidfilesize(&size, &whole);
    EXPECT_EQ(size, 721 * 1440 * 2);
    EXPECT_EQ(whole, size);
    // Published bilinear values on the 15' grid (file in cm: within 0.01 m).
    EXPECT_NEAR(lookup(53.280681, -9.060736), 57.543, 0.01);
    EXPECT_NEAR(lookup(37.416517, -122.204262), -32.237, 0.01);
    EXPECT_NEAR(lookup(0, 0), g.at(360, 720), 0.006);
    // Longitude 359.9 on the row of 45 N: 0.4 of column 1439, 0.6 of column 0.
    EXPECT_NEAR(lookup(45, 359.9), (0.4 * egm96cm(g, 180, 1439) + 0.6 * egm96cm(g, 180, 0)) / 100,
                1e-6);
    // The south pole row has no row below it.
    EXPECT_NEAR(lookup(-90, 10), egm96cm(g, 720, 40) / 100.0, 1e-6);

    // A file cut after row 9: values of row 10 and beyond count 0.
    closegeoid();
    std::string cut = write("cut.bin", std::string(b.begin(), b.begin() + 10 * 1440 * 2));
    ASSERT_EQ(opengeoid(GEOID_EGM96_M150, cut.c_str()), 1);
    geoidfilesize(&size, &whole);
    EXPECT_EQ(size, 10 * 1440 * 2);
    EXPECT_EQ(whole, 721 * 1440 * 2);
    EXPECT_NEAR(lookup(87.6, 10), 0.4 * egm96cm(g, 9, 40) / 100.0, 1e-6);
    EXPECT_EQ(lookup(-45, 10), 0.0);
}

TEST_F(Geoid, Egm2008Files) {
    struct {
        int model, nlon;
        double lat, lon, lonwrap;
    } cases[] = {
        // Row coordinate 1.2 and column coordinate 0.48 (2.5') or 0.6 (1').
        {GEOID_EGM2008_M25, 8640, 89.95, 0.02, 359.99},
        {GEOID_EGM2008_M10, 21600, 90 - 1.2 / 60, 0.01, 360 - 0.4 / 60},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Rows 0-3, each a record of one word, nlon values, one word. Every
        // value is 150 m and the record words 1e6, but for the nodes used.
        size_t rec = c.nlon + 2;
        std::vector<unsigned char> b(4 * rec * 4);
        for (size_t r = 0; r < 4; r++) {
            put32le(b, r * rec, 1e6f);
            for (int k = 0; k < c.nlon; k++) put32le(b, r * rec + 1 + k, 150.0f);
            put32le(b, r * rec + rec - 1, 1e6f);
        }
        auto node = [&](int r, int k, float v) { put32le(b, r * rec + 1 + k, v); };
        node(1, 0, 1.0f);
        node(1, 1, 2.0f);
        node(2, 0, 3.0f);
        node(2, 1, 5.0f);
        node(1, c.nlon - 1, 10.0f);
        node(2, c.nlon - 1, 20.0f);
        node(0, 5, 300.0f);
        std::string file = write("egm08_" + std::to_string(c.model), std::string(b.begin(), b.end()));
        ASSERT_EQ(opengeoid(c.model, file.c_str()), 1);
        double a = c.model == GEOID_EGM2008_M25 ? 0.48 : 0.6, w = 0.2;  // column, row fractions
        EXPECT_NEAR(lookup(c.lat, c.lon),
                    (1 - a) * (1 - w) * 1 + a * (1 - w) * 2 + (1 - a) * w * 3 + a * w * 5, 1e-6);
        // The last column is followed by column 0 (fraction 0.76 or 0.6).
        double aw = c.model == GEOID_EGM2008_M25 ? 0.76 : 0.6;
        EXPECT_NEAR(lookup(c.lat, c.lonwrap),
                    (1 - aw) * (1 - w) * 10 + aw * (1 - w) * 1 + (1 - aw) * w * 20 + aw * w * 3, 1e-6);
        // Row 0 away from the nodes holds 150 m; 300 m is implausible.
        EXPECT_NEAR(lookup(90, 20), 150.0, 1e-9);
        EXPECT_EQ(lookup(90, 5 * (c.model == GEOID_EGM2008_M25 ? 2.5 : 1.0) / 60), 0.0);
        // Rows past the end of the file count 0.
        EXPECT_EQ(lookup(0, 20), 0.0);
        closegeoid();
        EXPECT_EQ(geoidh_egm08(c.model, c.lat, c.lon), 0.0);  // no file open
    }
}

TEST_F(Geoid, Gsi2000File) {
    // A header line, then per row j (20 N + j') 43 lines of 28 fields of 9
    // characters and a CR LF; the heights rise 1 mm per column and 2 mm per
    // row from 30 m, so that bilinear interpolation gives the plane exactly.
    std::string text(252, 'h');
    text += "\r\n";
    char f[16];
    for (int j = 0; j <= 1800; j++) {
        std::string block;
        for (int i = 0; i < 43 * 28; i++) {
            if (i > 1200) block += "         ";
            else if (i == 400 && j == 600) block += " 999.0000";
            else {
                snprintf(f, sizeof(f), "%9.4f", 30 + 0.001 * i + 0.002 * j);
                block += f;
            }
            if (i % 28 == 27) block += "\r\n";
        }
        text += block;
    }
    ASSERT_EQ(text.size(), 254u + 1801u * 10922u);
    std::string file = write("gsigeo.asc", text);
    ASSERT_EQ(opengeoid(GEOID_GSI2000_M15, file.c_str()), 1);
    long size, whole;
    geoidfilesize(&size, &whole);
    EXPECT_EQ(size, static_cast<long>(text.size()));
    // The last value (column 1200 of row 1800) is field 24 of the block's
    // last line: three fields and the line end follow it.
    EXPECT_EQ(whole, size - 3 * 9 - 2);
    auto plane = [](double lat, double lon) {
        return 30 + 0.001 * (lon - 120) / 0.025 + 0.002 * (lat - 20) * 60;
    };
    for (auto [lat, lon] : {std::pair{35.6581, 139.7414}, {20.001, 120.001}, {49.99, 149.99},
                            {20.5, 149.9}, {43.0, 141.35}}) {
        EXPECT_NEAR(lookup(lat, lon), plane(lat, lon), 1e-9) << lat << " " << lon;
    }
    // The last row and column are used twice.
    EXPECT_NEAR(lookup(50, 150), 30 + 1.2 + 3.6, 1e-9);
    // Outside 20-50 N, 120-150 E.
    EXPECT_EQ(lookup(35, 119.99), 0.0);
    EXPECT_EQ(lookup(50.01, 130), 0.0);
    EXPECT_EQ(lookup(19.99, 130), 0.0);
    // A missing value among the four around the point.
    EXPECT_EQ(lookup(30.005, 130.01), 0.0);
    EXPECT_NEAR(lookup(30.005, 129.97), plane(30.005, 129.97), 1e-9);

    FILE* fp = fopen(file.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_NEAR(fgetgsi(fp, 28, 1), 30.030, 1e-12);  // first field of a block's second line
    EXPECT_EQ(fgetgsi(fp, 400, 600), 999.0);
    EXPECT_EQ(fgetgsi(fp, 1201, 0), 0.0);  // blank field
    EXPECT_EQ(fgetgsi(fp, 0, 1801), 0.0);  // past the end
    fclose(fp);
}
