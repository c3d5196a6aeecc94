// Geoid heights from the built-in table or a grid file.
#include "post/geoid.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/satellite.h"
#include "core/trace.h"

namespace {

int geoidmodel = GEOID_EMBEDDED;  // selected model
FILE* geoidfp = nullptr;          // open model file (models 1-4)

// Bilinear interpolation: a column fraction, b row fraction; y00 at the
// lower indices, y01 next column, y10 next row, y11 both.
double interpb(const double* y, double a, double b) {
    return y[0] * (1.0 - a) * (1.0 - b) + y[1] * a * (1.0 - b) + y[2] * (1.0 - a) * b +
           y[3] * a * b;
}

// Reads n bytes at offset off of the model file; false (traced) on failure.
bool readat(long off, unsigned char* buf, size_t n) {
    if (!geoidfp || fseek(geoidfp, off, SEEK_SET) != 0 || fread(buf, 1, n, geoidfp) != n) {
        TRACE(2, "geoid data file range error: off=%ld\n", off);
        return false;
    }
    return true;
}

// EGM96 15' value (m): big-endian 16-bit centimetres; 0 when unreadable.
double fget_egm96(long off) {
    unsigned char b[2];
    if (!readat(off, b, 2)) return 0.0;
    int16_t v = static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
    return v * 0.01;
}

// EGM2008 value (m): little-endian 32-bit float; 0 when unreadable.
double fget_egm08(long off) {
    unsigned char b[4];
    if (!readat(off, b, 4)) return 0.0;
    uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    float f;
    memcpy(&f, &u, 4);
    return f;
}

double geoidh_emb(double lat, double lon) {
    double x = lon, y = lat + 90.0;
    int i = static_cast<int>(x), j = static_cast<int>(y);
    if (i > 359) i = 359;
    int i2 = i + 1, j2 = j < 180 ? j + 1 : j;
    double v[4] = {geoid[i][j], geoid[i2][j], geoid[i][j2], geoid[i2][j2]};
    return interpb(v, x - i, y - j);
}

double geoidh_egm96(double lat, double lon) {
    if (!geoidfp) return 0.0;
    constexpr int nlon = 1440, nlat = 720;
    double x = lon * 4.0, y = (90.0 - lat) * 4.0;
    int k = static_cast<int>(x), r = static_cast<int>(y);
    if (r > nlat) r = nlat;
    int k2 = k >= nlon - 1 ? 0 : k + 1, r2 = r < nlat ? r + 1 : r;
    double v[4] = {fget_egm96((static_cast<long>(r) * nlon + k) * 2),
                   fget_egm96((static_cast<long>(r) * nlon + k2) * 2),
                   fget_egm96((static_cast<long>(r2) * nlon + k) * 2),
                   fget_egm96((static_cast<long>(r2) * nlon + k2) * 2)};
    return interpb(v, x - k, y - r);
}

double geoidh_gsi(double lat, double lon) {
    if (!geoidfp || lon < 120.0 || lon > 150.0 || lat < 20.0 || lat > 50.0) {
        TRACE(2, "out of range for gsi geoid: lat=%.3f lon=%.3f\n", lat, lon);
        return 0.0;
    }
    constexpr int ni = 1200, nj = 1800;
    double x = (lon - 120.0) / 0.025, y = (lat - 20.0) * 60.0;
    int i = static_cast<int>(x), j = static_cast<int>(y);
    if (i > ni) i = ni;
    if (j > nj) j = nj;
    int i2 = i < ni ? i + 1 : i, j2 = j < nj ? j + 1 : j;
    double v[4] = {fgetgsi(geoidfp, i, j), fgetgsi(geoidfp, i2, j), fgetgsi(geoidfp, i, j2),
                   fgetgsi(geoidfp, i2, j2)};
    for (double e : v) {
        if (e == 999.0) {
            TRACE(2, "geoidh_gsi: data outage (lat=%.3f lon=%.3f)\n", lat, lon);
            return 0.0;
        }
    }
    return interpb(v, x - i, y - j);
}

}  // namespace

int opengeoid(int model, const char* file) {
    TRACE(3, "opengeoid: model=%d file=%s\n", model, file ? file : "");
    closegeoid();
    if (model == GEOID_EMBEDDED) return 1;
    if (model < GEOID_EGM96_M150 || model > GEOID_GSI2000_M15) {
        TRACE(2, "invalid geoid model: model=%d file=%s\n", model, file ? file : "");
        return 0;
    }
    if (!file || !(geoidfp = fopen(file, "rb"))) {
        TRACE(2, "geoid model file open error: model=%d file=%s\n", model, file ? file : "");
        return 0;
    }
    geoidmodel = model;
    return 1;
}

void closegeoid() {
    TRACE(3, "closegoid:\n");
    if (geoidfp) fclose(geoidfp);
    geoidfp = nullptr;
    geoidmodel = GEOID_EMBEDDED;
}

void geoidfilesize(long* size, long* whole) {
    *size = *whole = 0;
    if (!geoidfp) return;
    switch (geoidmodel) {
        case GEOID_EGM96_M150: *whole = 721L * 1440 * 2; break;
        case GEOID_EGM2008_M25: *whole = 4321L * (8640 + 2) * 4; break;
        case GEOID_EGM2008_M10: *whole = 10801L * (21600 + 2) * 4; break;
        case GEOID_GSI2000_M15: *whole = 254L + 1800L * 10922 + 42L * 254 + 24L * 9 + 9; break;
        default: break;
    }
    // lookups seek to their values: the file position need not be kept
    if (fseek(geoidfp, 0, SEEK_END) == 0) *size = ftell(geoidfp);
}

double geoidh(const double* pos) {
    double lat = pos[0] * R2D, lon = pos[1] * R2D;
    constexpr double lonmax = 359.999999999999;
    if (lon < 0.0) {
        lon += 360.0;
        // a point less than 1e-12 degrees west of Greenwich rounds past the
        // last longitude of the range: it is the point at 0 degrees
        if (lon > lonmax) lon = 0.0;
    }
    // Written so that a NaN coordinate is out of range too.
    if (!(lon >= 0.0 && lon <= lonmax && lat >= -90.0 && lat <= 90.0)) {
        TRACE(2, "out of range for geoid model: lat=%.3f lon=%.3f\n", lat, lon);
        return 0.0;
    }
    double h;
    switch (geoidmodel) {
        case GEOID_EMBEDDED: h = geoidh_emb(lat, lon); break;
        case GEOID_EGM96_M150: h = geoidh_egm96(lat, lon); break;
        case GEOID_EGM2008_M25:
        case GEOID_EGM2008_M10: h = geoidh_egm08(geoidmodel, lat, lon); break;
        case GEOID_GSI2000_M15: h = geoidh_gsi(lat, lon); break;
        default: return 0.0;
    }
    if (std::fabs(h) > 200.0) {
        TRACE(2, "invalid geoid model: lat=%.3f lon=%.3f h=%.3f\n", lat, lon, h);
        return 0.0;
    }
    return h;
}

double geoidh_egm08(int model, double lat, double lon) {
    if (!geoidfp) return 0.0;
    double s = model == GEOID_EGM2008_M25 ? 2.5 / 60.0 : 1.0 / 60.0;
    int nlon = model == GEOID_EGM2008_M25 ? 8640 : 21600;
    int nlat = model == GEOID_EGM2008_M25 ? 4320 : 10800;
    if (!(lon >= 0.0 && lon < 360.0 && lat >= -90.0 && lat <= 90.0)) return 0.0;
    double x = lon / s, y = (90.0 - lat) / s;
    int k = static_cast<int>(x), r = static_cast<int>(y);
    if (k > nlon - 1) k = nlon - 1;
    if (r > nlat) r = nlat;
    int k2 = k >= nlon - 1 ? 0 : k + 1, r2 = r < nlat ? r + 1 : r;
    // Each row is a record of one word, the row's nlon values and one word.
    auto off = [nlon](int row, int col) {
        return (static_cast<long>(row) * (nlon + 2) + col) * 4 + 4;
    };
    double v[4] = {fget_egm08(off(r, k)), fget_egm08(off(r, k2)), fget_egm08(off(r2, k)),
                   fget_egm08(off(r2, k2))};
    return interpb(v, x - k, y - r);
}

double fgetgsi(FILE* fp, int i, int j) {
    long off = 254L + static_cast<long>(j) * 10922 + (i / 28) * 254L + (i % 28) * 9L;
    char buff[16] = {};
    if (!fp || i < 0 || j < 0 || fseek(fp, off, SEEK_SET) != 0 || fread(buff, 1, 9, fp) != 9) {
        TRACE(2, "out of range for gsi geoid: i=%d j=%d\n", i, j);
        return 0.0;
    }
    buff[9] = '\0';
    double v;
    if (sscanf(buff, "%lf", &v) != 1) {
        TRACE(2, "gsi geoid data format error: i=%d j=%d buff=%s\n", i, j, buff);
        return 0.0;
    }
    return v;
}
