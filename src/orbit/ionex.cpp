// IONEX maps: reading vertical TEC maps and the slant ionospheric delay.
#include "orbit/ionex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "orbit/models.h"
#include "core/paths.h"
#include "core/satellite.h"
#include "core/setutil.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

constexpr double VAR_NOTEC = 30.0 * 30.0;        // variance without a delay (m^2)
constexpr double TECU2M = 0.16237244751199473;   // L1 delay per TECU: 40.3e16 / f1^2 (m)
constexpr double MAXGRID = 2147483647.0;         // values a map can index

// Index of value on the axis (first, last, step): 0 for a step of 0, -1
// outside the axis. The axis may run either way: a value is tested against
// the interval between first and last whatever their order.
int getindex(double value, const double* range) {
    if (range[2] == 0.0) return 0;
    double lo = std::min(range[0], range[1]), hi = std::max(range[0], range[1]);
    if (!(value >= lo && value <= hi)) return -1;
    double d = std::floor((value - range[0]) / range[2] + 0.5);
    if (std::fabs(d) > MAXGRID) return -1;
    return static_cast<int>(d);
}

// Number of points on an axis.
int nitem(const double* range) {
    return getindex(range[1], range) + 1;
}

// True when the label field (from column 61) of a line begins with label.
bool haslabel(const std::string& line, const char* label) {
    return line.size() >= 60 && line.compare(60, strlen(label), label) == 0;
}

// The satellite list of the code-bias block (the biases are not used).
void readionexdcb(FILE* fp) {
    TRACE(3, "readionexdcb:\n");
    std::string line;
    while (readline(fp, line)) {
        if (line.size() < 60) continue;
        if (haslabel(line, "PRN / BIAS / RMS")) {
            char id[8];
            setstr(id, line.c_str() + 3, 3);
            if (!satid2no(id)) TRACE(2, "ionex invalid satellite: %s\n", id);
        } else if (haslabel(line, "END OF AUX DATA")) {
            break;
        }
    }
}

// Axes and constants of one file's header.
struct ionexhdr {
    double version = 0.0;
    double lats[3] = {0}, lons[3] = {0}, hgts[3] = {0};
    double rb = 0.0;
    double nexp = -1.0;
};

// Reads the header. Returns true when its end was found.
bool readionexh(FILE* fp, ionexhdr* h) {
    TRACE(3, "readionexh:\n");
    std::string line;
    while (readline(fp, line)) {
        if (line.size() < 60) continue;
        const char* s = line.c_str();
        if (haslabel(line, "IONEX VERSION / TYPE")) {
            if (s[20] == 'I') h->version = str2num(s, 0, 8);
        } else if (haslabel(line, "BASE RADIUS")) {
            h->rb = str2num(s, 0, 8);
        } else if (haslabel(line, "HGT1 / HGT2 / DHGT")) {
            h->hgts[0] = str2num(s, 2, 6);
            h->hgts[1] = str2num(s, 8, 6);
            h->hgts[2] = str2num(s, 14, 6);
        } else if (haslabel(line, "LAT1 / LAT2 / DLAT")) {
            h->lats[0] = str2num(s, 2, 6);
            h->lats[1] = str2num(s, 8, 6);
            h->lats[2] = str2num(s, 14, 6);
        } else if (haslabel(line, "LON1 / LON2 / DLON")) {
            h->lons[0] = str2num(s, 2, 6);
            h->lons[1] = str2num(s, 8, 6);
            h->lons[2] = str2num(s, 14, 6);
        } else if (haslabel(line, "EXPONENT")) {
            h->nexp = str2num(s, 0, 6);
        } else if (haslabel(line, "START OF AUX DATA") && strstr(s, "DIFFERENTIAL CODE BIASES")) {
            readionexdcb(fp);
        } else if (haslabel(line, "END OF HEADER")) {
            return true;
        }
    }
    return false;
}

// Adds an empty map of the header's grid. Returns its index, or -1 when it
// could not be added (a failed growth of the array empties the array).
int addtec(const ionexhdr& h, const int* ndata, navset* nav) {
    TRACE(3, "addtec  :\n");
    std::vector<tecgrid>& v = nav->tec;
    try {
        reserve_one(v, 256);
    } catch (const std::bad_alloc&) {
        TRACE(1, "readionex malloc error ntmax=%d\n", static_cast<int>(v.capacity()));
        std::vector<tecgrid>().swap(v);
        return -1;
    }
    double nd = static_cast<double>(ndata[0]) * ndata[1] * ndata[2];
    if (nd > MAXGRID) {
        TRACE(2, "ionex grid too large: %d x %d x %d\n", ndata[0], ndata[1], ndata[2]);
        return -1;
    }
    tecgrid t{};
    for (int i = 0; i < 3; i++) {
        t.ndata[i] = ndata[i];
        t.lats[i] = h.lats[i];
        t.lons[i] = h.lons[i];
        t.hgts[i] = h.hgts[i];
    }
    t.rb = h.rb;
    try {
        t.data.assign(static_cast<size_t>(nd), 0.0);
        t.rms.assign(static_cast<size_t>(nd), 0.0f);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    v.push_back(std::move(t));  // capacity is reserved: no reallocation
    return static_cast<int>(v.size()) - 1;
}

// Reads the maps of the body. kind: 1 TEC map, 2 RMS map, 0 outside a map.
// An EXPONENT record within a map sets the unit of the values that follow
// it in that map; each map starts from the header's exponent.
void readionexb(FILE* fp, const ionexhdr& h, navset* nav) {
    TRACE(3, "readionexb:\n");
    int ndata[3] = {nitem(h.lats), nitem(h.lons), nitem(h.hgts)};
    bool gridok = ndata[0] > 1 && ndata[1] > 1 && ndata[2] >= 1;
    const double hscale = std::pow(10.0, h.nexp);
    double scale = hscale;
    int cur = -1, kind = 0;
    std::string line, vals;

    while (readline(fp, line)) {
        if (line.size() < 60) continue;
        if (haslabel(line, "START OF TEC MAP")) {
            scale = hscale;
            if (!gridok) continue;
            int k = addtec(h, ndata, nav);
            if (k >= 0) {
                cur = k;
                kind = 1;
            } else if (nav->tec.empty()) {
                cur = -1;
            }
        } else if (haslabel(line, "END OF TEC MAP") || haslabel(line, "END OF RMS MAP")) {
            kind = 0;
            cur = -1;
        } else if (haslabel(line, "START OF RMS MAP")) {
            kind = 2;
            cur = -1;
            scale = hscale;
        } else if (haslabel(line, "EXPONENT")) {
            scale = std::pow(10.0, str2num(line.c_str(), 0, 6));
        } else if (haslabel(line, "EPOCH OF CURRENT MAP")) {
            gnsstime t;
            if (str2time(line.c_str(), 0, 36, &t)) {
                TRACE(2, "ionex epoch invalid: %-36.36s\n", line.c_str());
                continue;
            }
            if (kind == 2) {
                cur = -1;
                for (int i = static_cast<int>(nav->tec.size()) - 1; i >= 0; i--) {
                    if (std::fabs(timediff(nav->tec[i].time, t)) < 1.0) {
                        cur = i;
                        break;
                    }
                }
            } else if (cur >= 0) {
                nav->tec[cur].time = t;
            }
        } else if (haslabel(line, "LAT/LON1/LON2/DLON/H") && cur >= 0) {
            const char* s = line.c_str();
            double lat = str2num(s, 2, 6);
            double lon[3] = {str2num(s, 8, 6), str2num(s, 14, 6), str2num(s, 20, 6)};
            double hgt = str2num(s, 26, 6);
            tecgrid& map = nav->tec[cur];
            int i = getindex(lat, map.lats);
            int k = getindex(hgt, map.hgts);
            int n = nitem(lon);
            bool eof = false, damaged = false;
            for (int m = 0; m < n; m++) {
                if (m % 16 == 0 && !readline(fp, vals)) {
                    eof = true;
                    break;
                }
                // NUL bytes (a block of zeros over the file, in place) cut
                // the values of their line short ("  123" read as 1): the
                // line's values are taken as missing, as 9999 is
                if (m % 16 == 0) damaged = vals.find('\0') != std::string::npos;
                if (damaged) continue;
                int j = getindex(lon[0] + lon[2] * m, map.lons);
                if (i < 0 || i >= map.ndata[0] || j < 0 || j >= map.ndata[1] || k < 0 ||
                    k >= map.ndata[2]) {
                    continue;
                }
                double x = str2num(vals.c_str(), m % 16 * 5, 5);
                if (x == 9999.0) continue;
                int idx = tecindex(&map, i, j, k);
                if (kind == 1) map.data[idx] = x * scale;
                else map.rms[idx] = static_cast<float>(x * scale);
            }
            if (eof) break;
        }
    }
}

// Sorts the maps by time (an exchange sort, not stable) and keeps one map per
// epoch: of maps of one time, the one the sort puts last, which need not be
// the one read last.
void combtec(navset* nav) {
    std::vector<tecgrid>& v = nav->tec;
    TRACE(3, "combtec : nav->nt=%d\n", static_cast<int>(v.size()));
    // A map whose epoch was never read (its EPOCH OF CURRENT MAP line is
    // missing or does not parse) would stand at 1970 and be interpolated
    // with for any time before the real maps: it is dropped.
    const size_t nread = v.size();
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](const tecgrid& m) { return m.time.time == 0 && m.time.sec == 0.0; }),
            v.end());
    if (v.size() != nread) {
        TRACE(2, "ionex maps without epoch dropped: %d\n", static_cast<int>(nread - v.size()));
    }
    int n = static_cast<int>(v.size());
    for (int i = 0; i < n - 1; i++) {
        for (int j = i + 1; j < n; j++) {
            if (timediff(v[j].time, v[i].time) < 0.0) std::swap(v[i], v[j]);
        }
    }
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (k > 0 && timediff(v[i].time, v[k - 1].time) == 0.0) {
            v[k - 1] = std::move(v[i]);
        } else {
            if (k != i) v[k] = std::move(v[i]);
            k++;
        }
    }
    v.erase(v.begin() + k, v.end());
    TRACE(4, "combtec : nav->nt=%d\n", k);
}

// TEC and RMS at grid (i, j, k) of a map; 0 outside the grid.
void gridvalue(const tecgrid* tec, int i, int j, int k, double* d, double* r) {
    *d = *r = 0.0;
    if (i < 0 || i >= tec->ndata[0] || j < 0 || j >= tec->ndata[1] || k < 0 ||
        k >= tec->ndata[2]) {
        return;
    }
    int idx = tecindex(tec, i, j, k);
    *d = tec->data[idx];
    *r = tec->rms[idx];
}

// Vertical TEC and RMS at the pierce point posp {lat, lon} (rad) on height
// level k. Returns false when no surrounding value is positive.
bool interptec(const tecgrid* tec, int k, const double* posp, double* value, double* rms) {
    TRACE(3, "interptec: k=%d posp=%.2f %.2f\n", k, posp[0] * R2D, posp[1] * R2D);
    *value = *rms = 0.0;
    if (tec->lats[2] == 0.0 || tec->lons[2] == 0.0) return false;

    double dlat = posp[0] * R2D - tec->lats[0];
    double dlon = posp[1] * R2D - tec->lons[0];
    if (tec->lons[2] > 0.0) dlon -= std::floor(dlon / 360.0) * 360.0;  // 0..360
    else dlon -= std::ceil(dlon / 360.0) * 360.0;                        // -360..0
    double a = dlat / tec->lats[2], b = dlon / tec->lons[2];
    // a cell index must be a number an int holds (the grid has far fewer)
    if (!(std::fabs(a) < 1e6) || !(std::fabs(b) < 1e6)) return false;
    int i = static_cast<int>(std::floor(a)), j = static_cast<int>(std::floor(b));
    a -= i;
    b -= j;

    // Corners (i, j), (i+1, j), (i, j+1), (i+1, j+1).
    double d[4], r[4];
    for (int n = 0; n < 4; n++) gridvalue(tec, i + (n & 1), j + (n >> 1), k, d + n, r + n);

    if (d[0] > 0.0 && d[1] > 0.0 && d[2] > 0.0 && d[3] > 0.0) {
        double w[4] = {(1.0 - a) * (1.0 - b), a * (1.0 - b), (1.0 - a) * b, a * b};
        for (int n = 0; n < 4; n++) {
            *value += w[n] * d[n];
            *rms += w[n] * r[n];
        }
        return true;
    }
    int near = (a > 0.5 ? 1 : 0) + (b > 0.5 ? 2 : 0);
    if (d[near] > 0.0) {
        *value = d[near];
        *rms = r[near];
        return true;
    }
    int nv = 0;
    for (int n = 0; n < 4; n++) {
        if (d[n] <= 0.0) continue;
        *value += d[n];
        *rms += r[n];
        nv++;
    }
    if (nv == 0) return false;
    *value /= nv;
    *rms /= nv;
    return true;
}

}  // namespace

void readtec(const char* file, navset* nav, int opt) {
    TRACE(3, "readtec : file=%s\n", file);
    if (opt == 0) std::vector<tecgrid>().swap(nav->tec);

    for (const std::string& f : expaths(file, MAXEXFILE)) {
        uncfile uf;
        FILE* fp = open_unc(f.c_str(), &uf);
        if (!fp) {
            TRACE(2, "ionex file open error %s\n", f.c_str());
            continue;
        }
        ionexhdr h;
        // the shell radius is a required header value: without it every
        // pierce point and slant factor would be computed about the centre
        // of the Earth (finite, and wrong by tens of per cent)
        if (!readionexh(fp, &h) || h.version <= 0.0 || !(h.rb > 0.0)) {
            TRACE(2, "ionex file format error %s\n", f.c_str());
            close_unc(&uf);
            continue;
        }
        readionexb(fp, h, nav);
        close_unc(&uf);
    }
    if (nav->tec.empty()) return;
    combtec(nav);
}

int iondelay(gnsstime time, const tecgrid* tec, const double pos[3], const double azel[2], int opt,
             double* delay, double* var) {
    char s[40];
    TRACE(3, "iondelay: time=%s pos=%.1f %.1f azel=%.1f %.1f\n", time2str(time, s, 0),
          pos[0] * R2D, pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);
    *delay = *var = 0.0;

    for (int k = 0; k < tec->ndata[2]; k++) {
        double hion = tec->hgts[0] + tec->hgts[2] * k;
        double posp[2];
        double fs = ionppp(pos, azel, tec->rb, hion, posp);
        if (opt & IONEX_MSLM) {
            double x = tec->rb / (tec->rb + hion) * std::sin(0.9782 * (PI / 2.0 - azel[1]));
            fs = 1.0 / std::sqrt(1.0 - x * x);
        }
        if (opt & IONEX_ROTATE) posp[1] += 2.0 * PI * timediff(time, tec->time) / 86400.0;
        // no pierce point (a receiver above the shell, a shell of no height
        // or no radius): no correction rather than a grid cell from NaN
        if (!std::isfinite(fs) || !std::isfinite(posp[0]) || !std::isfinite(posp[1])) {
            TRACE(2, "iondelay: no pierce point at shell height %.1f km\n", hion);
            return 0;
        }

        double vtec, rms;
        if (!interptec(tec, k, posp, &vtec, &rms)) return 0;
        *delay += TECU2M * fs * vtec;
        *var += (TECU2M * fs * rms) * (TECU2M * fs * rms);
    }
    TRACE(4, "iondelay: delay=%7.2f std=%6.2f\n", *delay, std::sqrt(*var));
    return 1;
}

int iontec(gnsstime time, const navset* nav, const double pos[3], const double azel[2], int opt,
           double* delay, double* var) {
    char s[40];
    TRACE(3, "iontec  : time=%s pos=%.1f %.1f azel=%.1f %.1f\n", time2str(time, s, 0),
          pos[0] * R2D, pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);

    if (azel[1] < 0.0 || pos[2] < -1000.0) {
        *delay = 0.0;
        *var = VAR_NOTEC;
        return 1;
    }
    // the first map later than time (the maps are in time order)
    const std::vector<tecgrid>& v = nav->tec;
    const size_t i = static_cast<size_t>(
        std::partition_point(v.begin(), v.end(),
                             [&](const tecgrid& m) { return timediff(m.time, time) <= 0.0; }) -
        v.begin());
    if (i == 0 || i >= v.size()) {
        TRACE(2, "%s: tec grid out of period\n", time2str(time, s, 0));
        return 0;
    }
    double dt = timediff(v[i].time, v[i - 1].time);
    if (dt == 0.0) {
        TRACE(2, "tec grid time interval error\n");
        return 0;
    }
    double d[2], vr[2];
    int ok0 = iondelay(time, &v[i - 1], pos, azel, opt, d, vr);
    int ok1 = iondelay(time, &v[i], pos, azel, opt, d + 1, vr + 1);
    if (ok0 && ok1) {
        double a = timediff(time, v[i - 1].time) / dt;
        *delay = d[0] * (1.0 - a) + d[1] * a;
        *var = vr[0] * (1.0 - a) + vr[1] * a;
    } else if (ok0) {
        *delay = d[0];
        *var = vr[0];
    } else if (ok1) {
        *delay = d[1];
        *var = vr[1];
    } else {
        TRACE(2, "%s: tec grid out of area pos=%6.2f %7.2f azel=%6.1f %5.1f\n",
              time2str(time, s, 0), pos[0] * R2D, pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);
        return 0;
    }
    TRACE(3, "iontec  : delay=%5.2f std=%5.2f\n", *delay, std::sqrt(*var));
    return 1;
}
