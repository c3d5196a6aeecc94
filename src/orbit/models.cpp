// Geometry, DOP, atmosphere and antenna models.
#include "orbit/models.h"

#include <algorithm>
#include <cmath>

#include "core/frames.h"
#include "core/matrix.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {

// Built-in broadcast ionosphere coefficients {alpha0..3, beta0..3}.
constexpr double ion_default[8] = {0.1118e-07, -0.7451e-08, -0.5961e-07, 0.1192e-06,
                                   0.1167e+06, -0.2294e+06, -0.1311e+06, 0.1049e+07};

// Niell coefficients at latitudes 15, 30, 45, 60, 75 degrees: hydrostatic
// a, b, c averages, their seasonal amplitudes, then wet a, b, c.
constexpr double nmf_coef[9][5] = {
    {1.2769934e-3, 1.2683230e-3, 1.2465397e-3, 1.2196049e-3, 1.2045996e-3},
    {2.9153695e-3, 2.9152299e-3, 2.9288445e-3, 2.9022565e-3, 2.9024912e-3},
    {62.610505e-3, 62.837393e-3, 63.721774e-3, 63.824265e-3, 64.258455e-3},
    {0.0000000e-0, 1.2709626e-5, 2.6523662e-5, 3.4000452e-5, 4.1202191e-5},
    {0.0000000e-0, 2.1414979e-5, 3.0160779e-5, 7.2562722e-5, 11.723375e-5},
    {0.0000000e-0, 9.0128400e-5, 4.3497037e-5, 84.795348e-5, 170.37206e-5},
    {5.8021897e-4, 5.6794847e-4, 5.8118019e-4, 5.9727542e-4, 6.1641693e-4},
    {1.4275268e-3, 1.5138625e-3, 1.4572752e-3, 1.5007428e-3, 1.7599082e-3},
    {4.3472961e-2, 4.6729510e-2, 4.3908931e-2, 4.4626982e-2, 5.4736038e-2}};
// Height correction coefficients of the hydrostatic mapping.
constexpr double nmf_aht[3] = {2.53e-5, 5.49e-3, 1.14e-3};

// Continued fraction of the mapping functions.
double mapf(double el, double a, double b, double c) {
    double sinel = std::sin(el);
    return (1.0 + a / (1.0 + b / (1.0 + c))) / (sinel + (a / (sinel + b / (sinel + c))));
}

// Niell coefficient row at |lat| in degrees: the end columns outside 15-75
// degrees, linear interpolation inside.
double interpc(const double* coef, double lat) {
    int i = static_cast<int>(lat / 15.0);
    if (i < 1) return coef[0];
    if (i > 4) return coef[4];
    return coef[i - 1] * (1.0 - lat / 15.0 + i) + coef[i] * (lat / 15.0 - i);
}

// Linear interpolation of 19 values on a grid of step deg at angle ang
// (degrees), held at the end values outside the grid.
double interpvar(double ang, double step, const double* var) {
    double a = ang / step;
    int i = static_cast<int>(a);
    if (i < 0) return var[0];
    if (i >= 18) return var[18];
    return var[i] * (1.0 - a + i) + var[i + 1] * (a - i);
}

}  // namespace

double geodist(const double* rs, const double* rr, double* e) {
    if (norm(rs, 3) < RE_WGS84) return -1.0;
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = rs[i] - rr[i];
    double r = norm(d, 3);
    for (int i = 0; i < 3; i++) e[i] = d[i] / r;
    return r + OMGE * (rs[0] * rr[1] - rs[1] * rr[0]) / CLIGHT;
}

double satazel(const double* pos, const double* e, double* azel) {
    double az = 0.0, el = PI / 2.0;
    if (pos[2] > -RE_WGS84) {
        // ecef2enu with the local frame of the position kept per thread:
        // the satellites of an epoch share the receiver position
        thread_local lastkey<2> key;  // latitude, longitude
        thread_local double E[9];
        if (!key.same(pos)) xyz2enu(pos, E);
        double enu[3];
        for (int i = 0; i < 3; i++) enu[i] = E[i] * e[0] + E[i + 3] * e[1] + E[i + 6] * e[2];
        az = enu[0] * enu[0] + enu[1] * enu[1] < 1e-12 ? 0.0 : std::atan2(enu[0], enu[1]);
        if (az < 0.0) az += 2.0 * PI;
        // a unit vector rounded a bit long straight overhead: 90 degrees
        el = std::asin(std::clamp(enu[2], -1.0, 1.0));
    }
    if (azel) {
        azel[0] = az;
        azel[1] = el;
    }
    return el;
}

void dops(int ns, const double* azel, double elmin, double* dop) {
    double H[4 * MAXSAT], Q[16];
    int n = 0;
    for (int i = 0; i < 4; i++) dop[i] = 0.0;
    for (int i = 0; i < ns && i < MAXSAT; i++) {
        double az = azel[2 * i], el = azel[2 * i + 1];
        if (el < elmin || el <= 0.0) continue;
        double cosel = std::cos(el), sinel = std::sin(el);
        H[4 * n] = cosel * std::sin(az);
        H[4 * n + 1] = cosel * std::cos(az);
        H[4 * n + 2] = sinel;
        H[4 * n++ + 3] = 1.0;
    }
    if (n < 4) return;
    matmul("NT", 4, 4, n, H, H, Q);
    if (matinv(Q, 4) != 0) return;
    double s[4] = {Q[0] + Q[5] + Q[10] + Q[15], Q[0] + Q[5] + Q[10], Q[0] + Q[5], Q[10]};
    for (int i = 0; i < 4; i++) dop[i] = s[i] >= 0.0 ? std::sqrt(s[i]) : 0.0;
}

double ionmodel(gnsstime t, const double* ion, const double* pos, const double* azel) {
    if (pos[2] < -1e3 || azel[1] <= 0.0) return 0.0;
    if (dot(ion, ion, 8) <= 0.0) ion = ion_default;

    // Earth-centred angle, then the pierce point's latitude, longitude and
    // geomagnetic latitude (semicircles).
    double el = azel[1] / PI;
    double psi = 0.0137 / (el + 0.11) - 0.022;
    double phi = pos[0] / PI + psi * std::cos(azel[0]);
    phi = std::clamp(phi, -0.416, 0.416);
    double lam = pos[1] / PI + psi * std::sin(azel[0]) / std::cos(phi * PI);
    phi += 0.064 * std::cos((lam - 1.617) * PI);

    // Local time (s), slant factor, amplitude and period.
    int week;
    double tt = 43200.0 * lam + time2gpst(t, &week);
    tt -= std::floor(tt / 86400.0) * 86400.0;
    double f = 1.0 + 16.0 * std::pow(0.53 - el, 3.0);
    double amp = ion[0] + phi * (ion[1] + phi * (ion[2] + phi * ion[3]));
    double per = ion[4] + phi * (ion[5] + phi * (ion[6] + phi * ion[7]));
    amp = amp < 0.0 ? 0.0 : amp;
    per = per < 72000.0 ? 72000.0 : per;
    double x = 2.0 * PI * (tt - 50400.0) / per;

    return CLIGHT * f *
           (std::fabs(x) < 1.57 ? 5e-9 + amp * (1.0 + x * x * (-0.5 + x * x / 24.0)) : 5e-9);
}

double ionmapf(const double* pos, const double* azel) {
    if (pos[2] >= HION) return 1.0;
    return 1.0 / std::cos(std::asin((RE_WGS84 + pos[2]) / (RE_WGS84 + HION) *
                                    std::sin(PI / 2.0 - azel[1])));
}

double ionppp(const double* pos, const double* azel, double re, double hion, double* posp) {
    double rp = (re + pos[2] / 1000.0) / (re + hion) * std::cos(azel[1]);
    double ap = PI / 2.0 - azel[1] - std::asin(rp);
    double sinap = std::sin(ap), tanap = std::tan(ap);
    double cosaz = std::cos(azel[0]);
    posp[0] = std::asin(std::sin(pos[0]) * std::cos(ap) + std::cos(pos[0]) * sinap * cosaz);

    // A ray that passes over the pole puts the pierce point on the far side.
    double dlon = std::asin(sinap * std::sin(azel[0]) / std::cos(posp[0]));
    if ((pos[0] > 70.0 * D2R && tanap * cosaz > std::tan(PI / 2.0 - pos[0])) ||
        (pos[0] < -70.0 * D2R && -tanap * cosaz > std::tan(PI / 2.0 + pos[0]))) {
        posp[1] = pos[1] + PI - dlon;
    } else {
        posp[1] = pos[1] + dlon;
    }
    return 1.0 / std::sqrt(1.0 - rp * rp);
}

int seliflc(int nf, int sys) {
    return (sys == SYS_GAL && nf != 2) ? 2 : 1;
}

double tropmodel(gnsstime /*time*/, const double* pos, const double* azel, double humi) {
    // The same height window as the mapping functions: a receiver on the
    // ground where the geoid lies 100 m below the ellipsoid, in a mine or
    // in an aircraft above 10 km still sees the troposphere, and a delay
    // that jumps to 0 at a height the position iterates about stops the
    // solution from settling.
    if (pos[2] < MINHGT_TROP || pos[2] > MAXHGT_TROP || azel[1] <= 0.0) return 0.0;

    // Standard atmosphere, which depends on the height and the humidity
    // only, and the latitude term: kept per thread for the satellites of an
    // epoch.
    double hgt = pos[2] < 0.0 ? 0.0 : pos[2];
    thread_local lastkey<3> key;
    thread_local double pres, temp, e, clat;
    const double now[3] = {pos[0], pos[2], humi};
    if (!key.same(now)) {
        pres = 1013.25 * std::pow(1.0 - 2.2557e-5 * hgt, 5.2568);
        temp = 15.0 - 6.5e-3 * hgt + 273.16;
        e = 6.108 * humi * std::exp((17.15 * temp - 4684.0) / (temp - 38.45));
        clat = std::cos(2.0 * pos[0]);
    }

    // Saastamoinen hydrostatic and wet delays.
    double z = PI / 2.0 - azel[1], cosz = std::cos(z);
    double trph = 0.0022768 * pres / (1.0 - 0.00266 * clat - 0.00028 * hgt / 1e3) / cosz;
    double trpw = 0.002277 * (1255.0 / temp + 0.05) * e / cosz;
    return trph + trpw;
}

double tropmapf(gnsstime t, const double* pos, const double* azel, double* mapfw) {
    TRACE(4, "tropmapf: pos=%10.6f %11.6f %6.1f azel=%5.1f %4.1f\n", pos[0] * R2D, pos[1] * R2D,
          pos[2], azel[0] * R2D, azel[1] * R2D);

    // written so that a NaN latitude or height has no mapping either (it
    // would index the coefficient table anywhere)
    if (!(pos[2] >= MINHGT_TROP && pos[2] <= MAXHGT_TROP && std::fabs(pos[0]) <= PI / 2.0) ||
        azel[1] <= 0.0) {
        if (mapfw) *mapfw = 0.0;
        return 0.0;
    }
    double el = azel[1], lat = pos[0] * R2D, hgt = pos[2];

    // The seasonal phase and the coefficients at the latitude depend on the
    // time and the latitude only: kept per thread for the satellites of an
    // epoch (the whole seconds as a double, exact for any calendar time).
    thread_local lastkey<3> key;
    thread_local double cosy, c[9];
    const double now[3] = {lat, static_cast<double>(t.time), t.sec};
    if (!key.same(now)) {
        // Seasonal phase, shifted by half a year in the southern hemisphere.
        double doy = time2doy(t);
        double y = (doy - 28.0) / 365.25 + (lat < 0.0 ? 0.5 : 0.0);
        cosy = std::cos(2.0 * PI * y);
        for (int i = 0; i < 9; i++) c[i] = interpc(nmf_coef[i], std::fabs(lat));
    }
    double ah = c[0] - c[3] * cosy, bh = c[1] - c[4] * cosy, ch = c[2] - c[5] * cosy;

    double dm = (1.0 / std::sin(el) - mapf(el, nmf_aht[0], nmf_aht[1], nmf_aht[2])) * hgt / 1e3;
    if (mapfw) *mapfw = mapf(el, c[6], c[7], c[8]);
    return mapf(el, ah, bh, ch) + dm;
}

void antmodel(const pcvrec* pcv, const double* del, const double* azel, int opt, double* dant) {
    TRACE(4, "antmodel: azel=%6.1f %4.1f opt=%d\n", azel[0] * R2D, azel[1] * R2D, opt);

    double cosel = std::cos(azel[1]);
    double e[3] = {std::sin(azel[0]) * cosel, std::cos(azel[0]) * cosel, std::sin(azel[1])};
    for (int i = 0; i < NFREQ; i++) {
        double off[3];
        for (int j = 0; j < 3; j++) off[j] = pcv->off[i][j] + del[j];
        dant[i] = -dot3(off, e);
        if (opt) dant[i] += interpvar(90.0 - azel[1] * R2D, 5.0, pcv->var[i]);
    }
    TRACE(4, "antmodel: dant=%6.3f %6.3f\n", dant[0], dant[1]);
}

void antmodel_s(const pcvrec* pcv, double nadir, double* dant) {
    TRACE(4, "antmodel_s: nadir=%6.1f\n", nadir * R2D);

    for (int i = 0; i < NFREQ; i++) dant[i] = interpvar(nadir * R2D, 1.0, pcv->var[i]);
    TRACE(4, "antmodel_s: dant=%6.3f %6.3f\n", dant[0], dant[1]);
}
