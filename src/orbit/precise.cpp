// Precise ephemerides and clocks: SP3 reading, interpolation, RINEX-clock
// interpolation and satellite antenna offsets.
#include "orbit/precise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "orbit/antenna.h"
#include "core/matrix.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/setutil.h"
#include "core/strutil.h"
#include "orbit/sunmoon.h"
#include "core/trace.h"

namespace {

constexpr int NGROW_PEPH = 256;   // least growth of the SP3 epoch array
constexpr double TSTEP = 1e-3;    // finite-difference step (s)

constexpr double SQR(double x) { return x * x; }

// Header values of an SP3 file that carry over to the next file of a call.
struct sp3head {
    char type = ' ';           // epoch type: P positions only, else with velocities
    char tsys[4] = "GPS";      // time system
    double bfact[2] = {0, 0};  // bases of the position/velocity and clock deviations
};

// True when the name's part from its last point holds an SP3 extension.
bool is_sp3_name(const char* path) {
    const char* ext = strrchr(path, '.');
    if (!ext) return false;
    return strstr(ext, ".sp3") || strstr(ext, ".SP3") || strstr(ext, ".eph") || strstr(ext, ".EPH");
}

// Reads the header; returns the satellite count (0 when the first line is
// no SP3 header of version a, b, c or d, or its start time does not read).
// Versions a and b have the layout of c where this reader looks (a: GPS
// only, satellite ids without a system letter).
int readsp3h(FILE* fp, sp3head* h) {
    TRACE(3, "readsp3h:\n");
    std::string line;
    int ns = 0, nl = 5;  // satellite count, lines of the satellite list
    for (int i = 0; readline(fp, line); i++) {
        const char* s = line.c_str();
        if (i == 0 && (line.size() < 2 || s[0] != '#' || !strchr("abcd", s[1]) || !s[1])) {
            TRACE(2, "sp3 unknown version: %.2s\n", s);
            return 0;
        }
        if (i == 0) {
            gnsstime t;
            h->type = line.size() > 2 ? s[2] : ' ';
            if (str2time(s, 3, 28, &t)) return 0;
        } else if (i == 2 && line.compare(0, 2, "+ ") == 0) {
            ns = (int)str2num(s, 3, 3);
            if (ns > 85) nl = (ns + 16) / 17;
        } else if (i == 2 * nl + 2) {
            setstr(h->tsys, s + std::min<size_t>(9, line.size()), 3);
        } else if (i == 2 * nl + 4) {
            h->bfact[0] = str2num(s, 3, 10);
            h->bfact[1] = str2num(s, 14, 12);
        }
        if (i >= 2 * nl + 11) break;
    }
    return ns;
}

// System of an SP3 satellite letter (blank is GPS), 0 for others.
int sp3sys(char c) {
    switch (c) {
        case ' ':
        case 'G': return SYS_GPS;
        case 'R': return SYS_GLO;
        case 'E': return SYS_GAL;
        case 'J': return SYS_QZS;
        case 'C': return SYS_BDS;
        case 'I': return SYS_IRN;
        default: return 0;
    }
}

// Appends one epoch, growing a full array by its size, at least NGROW_PEPH
// epochs.
// On failure the whole array is released and 0 returned.
int addpeph(navset* nav, const pephrec& peph) {
    try {
        reserve_one(nav->peph, NGROW_PEPH);
        nav->peph.push_back(peph);
    } catch (const std::bad_alloc&) {
        TRACE(1, "readsp3b malloc error n=%d\n", (int)grown_capacity(nav->peph, NGROW_PEPH));
        std::vector<pephrec>().swap(nav->peph);
        return 0;
    }
    return 1;
}

// Reads the epochs of one file.
void readsp3b(FILE* fp, const sp3head& h, int ns, int index, int opt, navset* nav) {
    TRACE(3, "readsp3b: type=%c ns=%d index=%d opt=%d\n", h.type, ns, index, opt);
    std::string line;
    pephrec* peph = nullptr;
    try {
        peph = new pephrec();
    } catch (const std::bad_alloc&) {
        TRACE(1, "readsp3b malloc error n=%d\n", 1);
        return;
    }
    const int nlines = h.type == 'P' ? ns : 2 * ns;
    // Epochs are kept in GPS time (an unknown time system is taken for it).
    const int tsys = str2tsys(h.tsys);

    // An epoch line met among the satellite lines of the epoch before (a
    // file that lacks a satellite's line) starts the next epoch: taken as a
    // satellite line it lost that epoch, and with velocities the next
    // epoch's first lines went into the epoch before.
    bool pending = false;
    while (pending || readline(fp, line)) {
        pending = false;
        if (line.compare(0, 3, "EOF") == 0) break;
        gnsstime time;
        if (line.empty() || line[0] != '*' || str2time(line.c_str(), 3, 28, &time)) {
            TRACE(2, "sp3 invalid epoch %31.31s\n", line.c_str());
            continue;
        }
        time = tsys2gpst(time, tsys);
        *peph = pephrec{};
        peph->time = time;
        peph->index = index;

        bool stored = false, pred_o = false, pred_c = false;
        for (int j = 0; j < nlines && readline(fp, line); j++) {
            if (line.compare(0, 1, "*") == 0) {
                pending = true;
                break;
            }
            // EP and EV lines (correlations, optional after a P or V line)
            // and blank lines are no satellite lines: counted as ones, they
            // left the last satellites of the epoch unread.
            if (line.compare(0, 2, "EP") == 0 || line.compare(0, 2, "EV") == 0 ||
                line.find_first_not_of(" \t\r") == std::string::npos) {
                j--;
                continue;
            }
            if (line.size() < 4 || (line[0] != 'P' && line[0] != 'V')) continue;
            // NUL bytes (a block of zeros over the file) cut a field short:
            // "-9130.633642" read as -913 km, a satellite thousands of km
            // off in every interpolation around this epoch
            if (line.find('\0') != std::string::npos) {
                TRACE(2, "sp3 damaged line (NUL bytes): %3.3s\n", line.c_str());
                continue;
            }
            const char* s = line.c_str();
            int sys = sp3sys(s[1]);
            int prn = (int)str2num(s, 2, 2);
            if (sys == SYS_QZS) prn += 192;
            int sat = sys ? satno(sys, prn) : 0;
            if (!sat) continue;
            bool pline = s[0] == 'P';
            if (pline) {
                pred_o = line.size() >= 80 && s[79] == 'P';
                pred_c = line.size() >= 76 && s[75] == 'P';
            }
            for (int k = 0; k < 4; k++) {
                bool pred = k < 3 ? pred_o : pred_c;
                if (((opt & SP3_OBSERVED) && pred) || ((opt & SP3_PREDICTED) && !pred)) continue;
                double val = str2num(s, 4 + k * 14, 14);
                double ex = str2num(s, 61 + k * 3, k < 3 ? 2 : 3);
                double base = h.bfact[k < 3 ? 0 : 1];
                bool ok = val != 0.0 && std::fabs(val - 999999.999999) >= 1e-6;
                if (pline) {
                    if (ok) {
                        peph->pos[sat - 1][k] = val * (k < 3 ? 1000.0 : 1e-6);
                        stored = true;
                    }
                    if (base > 0.0 && ex > 0.0) {
                        peph->pstd[sat - 1][k] = (float)(std::pow(base, ex) * (k < 3 ? 1e-3 : 1e-12));
                    }
                } else if (stored) {
                    if (ok) peph->vel[sat - 1][k] = val * (k < 3 ? 0.1 : 1e-10);
                    if (base > 0.0 && ex > 0.0) {
                        peph->vstd[sat - 1][k] = (float)(std::pow(base, ex) * (k < 3 ? 1e-7 : 1e-16));
                    }
                }
            }
        }
        if (stored && !addpeph(nav, *peph)) break;
    }
    delete peph;
}

// Whether an SP3 header follows (blank lines passed over): the stream is
// then back at its first line.
bool joined_sp3(FILE* fp) {
    std::string line;
    for (;;) {
        const long pos = ftell(fp);
        if (pos < 0 || !readline(fp, line)) return false;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (line.size() < 2 || line[0] != '#' || !strchr("abcd", line[1]) || !line[1]) return false;
        return fseek(fp, pos, SEEK_SET) == 0;
    }
}

// True when a position has its three coordinates: the file gives a
// coordinate it leaves out as 0 (or 999999.999999, read as 0). NaN passes.
bool wholepos(const double* pos) { return pos[0] != 0.0 && pos[1] != 0.0 && pos[2] != 0.0; }

// Sorts the epochs and merges those of equal time into the first of them.
void combpeph(navset* nav, int opt) {
    TRACE(3, "combpeph: ne=%d\n", (int)nav->peph.size());
    std::vector<pephrec>& pe = nav->peph;
    try {
        std::vector<int> idx(pe.size());
        for (size_t i = 0; i < idx.size(); i++) idx[i] = (int)i;
        // Ties keep the reading order.
        std::sort(idx.begin(), idx.end(), [&](int a, int b) {
            int c = cmppeph(&pe[a], &pe[b]);
            return c < 0 || (c == 0 && a < b);
        });
        bool sorted = true;
        for (size_t i = 0; i < idx.size(); i++) sorted = sorted && idx[i] == (int)i;
        if (!sorted) {
            std::vector<pephrec> out;
            out.reserve(pe.capacity());
            for (int i : idx) out.push_back(pe[i]);
            pe.swap(out);
        }
    } catch (const std::bad_alloc&) {
        TRACE(1, "combpeph malloc error n=%d\n", (int)pe.size());
        std::vector<pephrec>().swap(pe);
        return;
    }
    if (opt & SP3_NOMERGE || pe.empty()) return;

    size_t i = 0;
    for (size_t j = 1; j < pe.size(); j++) {
        if (std::fabs(timediff(pe[i].time, pe[j].time)) < 1e-9) {
            for (int k = 0; k < MAXSAT; k++) {
                if (norm(pe[j].pos[k], 4) <= 0.0) continue;
                // A later position with a coordinate left out (0) does not
                // replace a whole one: the satellite became an outage over
                // the epochs around it. Its clock, when given, is taken;
                // a later clock left out (0) keeps the earlier one.
                int m0 = 0, m1 = 4;
                if (!wholepos(pe[j].pos[k]) && wholepos(pe[i].pos[k])) {
                    if (pe[j].pos[k][3] == 0.0) continue;
                    m0 = 3;
                }
                if (pe[j].pos[k][3] == 0.0 && pe[i].pos[k][3] != 0.0) m1 = 3;
                for (int m = m0; m < m1; m++) {
                    pe[i].pos[k][m] = pe[j].pos[k][m];
                    pe[i].pstd[k][m] = pe[j].pstd[k][m];
                    pe[i].vel[k][m] = pe[j].vel[k][m];
                    pe[i].vstd[k][m] = pe[j].vstd[k][m];
                }
            }
        } else if (++i < j) {
            pe[i] = pe[j];
        }
    }
    pe.resize(i + 1);
    TRACE(4, "combpeph: ne=%d\n", (int)pe.size());
}

// Neville's algorithm for the three coordinates at once: the polynomials
// through (x[i], y[k][i]), i < N, at 0 into r[k]. y is overwritten.
template <int N>
void interppol3(const double* x, double (*y)[N], double* r) {
    for (int j = 1; j < N; j++) {
        for (int i = 0; i < N - j; i++) {
            const double a = x[i + j], b = x[i], d = a - b;
            for (int k = 0; k < 3; k++) y[k][i] = (a * y[k][i] - b * y[k][i + 1]) / d;
        }
    }
    for (int k = 0; k < 3; k++) r[k] = y[k][0];
}

// Index i of the epoch before time: the record before the first one not
// earlier than time (the last one when there is none), or 0. The lists are
// in time order (combpeph, combpclk), so that this first record is the one
// boundary k where record k - 1 is earlier and record k not: the last k
// found is kept per thread and per record type, and tried first, since the
// satellites of an epoch ask for nearly the same time.
template <class Rec>
int epoch_before(const std::vector<Rec>& recs, gnsstime time) {
    thread_local const Rec* lastdata = nullptr;
    thread_local int lastk = 0;
    const int n = (int)recs.size();
    auto earlier = [&](int k) { return timediff(recs[k].time, time) < 0.0; };
    if (lastdata == recs.data() && lastk < n && (lastk == n - 1 || !earlier(lastk)) &&
        (lastk == 0 || earlier(lastk - 1))) {
        return lastk <= 0 ? 0 : lastk - 1;
    }
    int i = 0, j = n - 1;
    while (i < j) {
        int k = (i + j) / 2;
        if (earlier(k)) i = k + 1;
        else j = k;
    }
    lastdata = recs.data();
    lastk = i;
    return i <= 0 ? 0 : i - 1;
}

// Clock at t from the values c[2] at the epochs with t[k] = time - epoch k
// and their deviations s[2] (s): the linear interpolation between the
// epochs, the nearer value at most MAXDTE_CLK before the first and after
// the second epoch (the signal travel time before an end epoch); std
// receives the deviation (m) with the extrapolation error. A clock is not
// held further: a satellite clock drifts by metres in minutes. Returns 0
// when a value needed is missing or the time lies further out (clock 0),
// 1 otherwise.
int clkinterp(const double* t, const double* c, const double* s, double* clk, double* std) {
    *std = 0.0;
    if (t[0] <= 0.0) {
        *clk = -t[0] <= MAXDTE_CLK ? c[0] : 0.0;
        if (*clk == 0.0) return 0;
        *std = s[0] * CLIGHT - EXTERR_CLK * t[0];
    } else if (t[1] >= 0.0) {
        *clk = t[1] <= MAXDTE_CLK ? c[1] : 0.0;
        if (*clk == 0.0) return 0;
        *std = s[1] * CLIGHT + EXTERR_CLK * t[1];
    } else if (c[0] == 0.0 || c[1] == 0.0) {
        *clk = 0.0;
        return 0;
    } else {
        *clk = (c[1] * t[0] - c[0] * t[1]) / (t[0] - t[1]);
        int k = t[0] < -t[1] ? 0 : 1;
        *std = s[k] * CLIGHT + EXTERR_CLK * std::fabs(t[k]);
    }
    return 1;
}

// Largest extrapolation beyond the end epoch pe[k] (step 1 from the first,
// -1 from the last): one epoch interval of the products, at most
// MAXDTE_PEPH. The polynomial through 11 epochs is good for about one
// interval beyond them; 900 s beyond products every 5 min it is tens of
// metres off.
double maxextrap(const std::vector<pephrec>& pe, int k, int step) {
    for (int j = k + step; j >= 0 && j < (int)pe.size(); j += step) {
        double dt = std::fabs(timediff(pe[j].time, pe[k].time));
        if (dt > 1e-9) return std::min(dt, MAXDTE_PEPH);
    }
    return 0.0;
}

}  // namespace

int cmppeph(const pephrec* p1, const pephrec* p2) {
    double tt = timediff(p1->time, p2->time);
    if (tt < -1e-9) return -1;
    if (tt > 1e-9) return 1;
    return p1->index - p2->index;
}

void readsp3(const char* file, navset* nav, int opt) {
    TRACE(3, "readpephs: file=%s\n", file);
    sp3head head;
    int index = 0;
    for (const std::string& f : expaths(file, MAXEXFILE)) {
        if (!is_sp3_name(unc_name(f.c_str()).c_str())) continue;
        uncfile uf;
        FILE* fp = open_unc(f.c_str(), &uf);
        if (!fp) {
            TRACE(2, "sp3 file open error %s\n", f.c_str());
            continue;
        }
        int ns = readsp3h(fp, &head);
        if (ns > 0) readsp3b(fp, head, ns, index++, opt, nav);
        // files joined end to end (cat of daily files): a header after the
        // EOF line begins the next file's epochs
        while (ns > 0 && joined_sp3(fp)) {
            ns = readsp3h(fp, &head);
            if (ns > 0) readsp3b(fp, head, ns, index++, opt, nav);
        }
        close_unc(&uf);
    }
    if (!nav->peph.empty()) combpeph(nav, opt);
}

int readsap(const char* file, gnsstime time, navset* nav) {
    char tstr[40];
    TRACE(3, "readsap : file=%s time=%s\n", file, time2str(time, tstr, 0));
    pcvset pcvs;
    if (!readpcv(file, &pcvs)) return 0;
    for (int i = 0; i < MAXSAT; i++) {
        const pcvrec* pcv = searchpcv(i + 1, "", time, &pcvs);
        nav->pcvs[i] = pcv ? *pcv : pcvrec{};
    }
    return 1;
}

int pephpos(gnsstime time, int sat, const navset* nav, double* rs, double* dts, double* vare,
            double* varc) {
    char tstr[40];
    TRACE(4, "pephpos : time=%s sat=%2d\n", time2str(time, tstr, 3), sat);

    rs[0] = rs[1] = rs[2] = *dts = 0.0;
    const std::vector<pephrec>& pe = nav->peph;
    const int n = (int)pe.size();
    if (n < NMAX_PEPH + 1 || timediff(time, pe[0].time) < -maxextrap(pe, 0, 1) ||
        timediff(time, pe[n - 1].time) > maxextrap(pe, n - 1, -1)) {
        TRACE(3, "no prec ephem %s sat=%2d\n", time2str(time, tstr, 0), sat);
        return 0;
    }
    int index = epoch_before(pe, time);
    // A gap in the products (epochs more than MAXGAP_PEPH apart: files of
    // days that do not follow each other, epochs left out) ends the run of
    // epochs on either side as the products' ends do: the polynomial is
    // never taken across it, where hours of gap put it hundreds of metres
    // to thousands of kilometres off.
    const bool gap = timediff(pe[index + 1].time, pe[index].time) > MAXGAP_PEPH;
    int k = index;  // an epoch of the run that serves the time
    if (gap) {
        if (timediff(time, pe[index].time) <= maxextrap(pe, index, -1)) k = index;
        else if (timediff(pe[index + 1].time, time) <= maxextrap(pe, index + 1, 1)) k = index + 1;
        else k = -1;
    }
    int lo = k, hi = k;
    if (k >= 0) {
        auto joined = [&](int j) { return timediff(pe[j + 1].time, pe[j].time) <= MAXGAP_PEPH; };
        while (lo > 0 && k - lo < 2 * NMAX_PEPH && joined(lo - 1)) lo--;
        while (hi < n - 1 && hi - k < 2 * NMAX_PEPH && joined(hi)) hi++;
    }
    if (k < 0 || hi - lo < NMAX_PEPH) {
        TRACE(3, "prec ephem gap %s sat=%2d\n", time2str(time, tstr, 0), sat);
        return 0;
    }
    int i0 = std::max(lo, std::min(index - (NMAX_PEPH + 1) / 2, hi - NMAX_PEPH));

    double t[NMAX_PEPH + 1], p[3][NMAX_PEPH + 1];
    for (int j = 0; j <= NMAX_PEPH; j++) {
        const double* pos = pe[i0 + j].pos[sat - 1];
        t[j] = timediff(pe[i0 + j].time, time);
        // A coordinate of 0 is one the file left out (0 or 999999.999999):
        // with the others kept, the position was interpolated through the
        // axis, thousands of km off around the epoch. NaN passes.
        if (!wholepos(pos)) {
            TRACE(3, "prec ephem outage %s sat=%2d\n", time2str(time, tstr, 0), sat);
            return 0;
        }
        // Earth rotation from the epoch to the time.
        double sinl = std::sin(OMGE * t[j]), cosl = std::cos(OMGE * t[j]);
        p[0][j] = cosl * pos[0] - sinl * pos[1];
        p[1][j] = sinl * pos[0] + cosl * pos[1];
        p[2][j] = pos[2];
    }
    interppol3<NMAX_PEPH + 1>(t, p, rs);

    if (vare) {
        double s2 = 0.0;
        for (int c = 0; c < 3; c++) s2 += SQR((double)pe[k].pstd[sat - 1][c]);
        double std = std::sqrt(s2);
        // Beyond the end epochs the polynomial through 11 epochs departs from
        // the orbit with the square of the time out in product intervals:
        // the products' own rounding, amplified, puts it some 0.4 m off
        // (the worst satellites 2 m) one interval out, whether the epochs
        // are 5 or 15 min apart, far more than the acceleration term says.
        auto extra = [](double dt, double step) {
            double e = EXTERR_EPH * SQR(dt) / 2.0;
            return step > 0.0 ? std::max(e, EXTERR_EPH_INT * SQR(dt / step)) : e;
        };
        if (t[0] > 0.0) std += extra(t[0], t[1] - t[0]);
        else if (t[NMAX_PEPH] < 0.0) std += extra(t[NMAX_PEPH], t[NMAX_PEPH] - t[NMAX_PEPH - 1]);
        *vare = SQR(std);
    }
    // across a gap the clock of the nearer side is held as at an end
    const int c0 = gap ? k : index, c1 = gap ? k : index + 1;
    double tc[2] = {timediff(time, pe[c0].time), timediff(time, pe[c1].time)};
    double c[2] = {pe[c0].pos[sat - 1][3], pe[c1].pos[sat - 1][3]};
    double s[2] = {pe[c0].pstd[sat - 1][3], pe[c1].pstd[sat - 1][3]};
    double std;
    clkinterp(tc, c, s, dts, &std);
    if (varc) *varc = SQR(std);
    return 1;
}

namespace {

// pephclk, telling in rnx whether the RINEX clock replaced dts.
int rnxclk(gnsstime time, int sat, const navset* nav, double* dts, double* varc, bool* rnx) {
    char tstr[40];
    TRACE(4, "pephclk : time=%s sat=%2d\n", time2str(time, tstr, 3), sat);
    *rnx = false;

    // Outside the span of the clock records (by more than the hold allowed
    // at an end epoch) the SP3 clock stays.
    const std::vector<pclkrec>& pc = nav->pclk;
    const int n = (int)pc.size();
    if (n < 2 || timediff(time, pc[0].time) < -MAXDTE_CLK ||
        timediff(time, pc[n - 1].time) > MAXDTE_CLK) {
        TRACE(3, "no prec clock %s sat=%2d\n", time2str(time, tstr, 0), sat);
        return 1;
    }
    int index = epoch_before(pc, time);
    int c0 = index, c1 = index + 1;
    // A gap of the clock records is taken as the ends of their span: a
    // record's value is held within MAXDTE_CLK of it, and further into the
    // gap the clock file gives none (the SP3 clock stays). That is a gap of
    // more than MAXGAP_PEPH (a clock drawn straight across hours is metres
    // off) and, where the SP3 has a clock of the time, one longer than an
    // orbit interval (a file cut into pieces: the line between the two
    // values is weighted by the distance to the nearer one, metres within
    // the hour). Without an SP3 clock the line across the shorter gap stays.
    const double span = timediff(pc[c1].time, pc[c0].time);
    if (span > MAXGAP_PEPH || (span > MAXDTE_PEPH && *dts != 0.0)) {
        const double t0 = timediff(time, pc[c0].time), t1 = timediff(time, pc[c1].time);
        if (t0 > MAXDTE_CLK && -t1 > MAXDTE_CLK) {
            TRACE(3, "no prec clock %s sat=%2d (gap)\n", time2str(time, tstr, 0), sat);
            return 1;
        }
        c0 = c1 = t0 <= MAXDTE_CLK ? c0 : c1;  // held as at an end epoch
    }
    double t[2] = {timediff(time, pc[c0].time), timediff(time, pc[c1].time)};
    double c[2] = {pc[c0].clk[sat - 1], pc[c1].clk[sat - 1]};
    double s[2] = {pc[c0].cstd[sat - 1], pc[c1].cstd[sat - 1]};
    double clk, std;
    if (!clkinterp(t, c, s, &clk, &std)) {
        if (t[0] > 0.0 && t[1] < 0.0) {
            TRACE(3, "prec clock outage %s sat=%2d\n", time2str(time, tstr, 0), sat);
        }
        return 0;
    }
    *dts = clk;
    if (varc) *varc = SQR(std);
    *rnx = true;
    return 1;
}

}  // namespace

bool sp3_has_clocks(const navset& nav) {
    for (const pephrec& p : nav.peph) {
        for (int i = 0; i < MAXSAT; i++) {
            if (p.pos[i][3] != 0.0) return true;
        }
    }
    return false;
}

int pephclk(gnsstime time, int sat, const navset* nav, double* dts, double* varc) {
    bool rnx;
    return rnxclk(time, sat, nav, dts, varc, &rnx);
}

void satantoff(gnsstime time, const double* rs, int sat, const navset* nav, double* dant) {
    char tstr[40];
    TRACE(4, "satantoff: time=%s sat=%2d\n", time2str(time, tstr, 3), sat);

    dant[0] = dant[1] = dant[2] = 0.0;
    if (sat < 1 || sat > MAXSAT) return;

    double rsun[3], erpv[5] = {0}, gmst;
    sunmoonpos(gpst2utc(time), erpv, rsun, nullptr, &gmst);

    // Satellite body frame: z to the earth's centre, y across the sun.
    double r[3], ex[3], ey[3], ez[3], es[3], c[3];
    for (int i = 0; i < 3; i++) r[i] = -rs[i];
    if (!normv3(r, ez)) return;
    for (int i = 0; i < 3; i++) r[i] = rsun[i] - rs[i];
    if (!normv3(r, es)) return;
    cross3(ez, es, c);
    if (!normv3(c, ey)) return;
    cross3(ey, ez, ex);

    double f1, f2;
    switch (satsys(sat, nullptr)) {
        case SYS_GPS:
        case SYS_QZS: f1 = FREQ1, f2 = FREQ2; break;
        case SYS_GLO:
            f1 = sat2freq(sat, CODE_L1C, nav);
            f2 = sat2freq(sat, CODE_L2C, nav);
            break;
        case SYS_GAL: f1 = FREQ1, f2 = FREQ7; break;
        case SYS_BDS: f1 = FREQ1_BDS, f2 = FREQ7; break;
        case SYS_IRN: f1 = FREQ5, f2 = FREQ9; break;
        default: return;
    }
    // Without two distinct frequencies (a GLONASS channel not known) the
    // combination cannot be formed: the offset stays zero.
    if (f1 <= 0.0 || f2 <= 0.0 || f1 == f2) return;

    const pcvrec& pcv = nav->pcvs[sat - 1];
    double g1 = SQR(f1) / (SQR(f1) - SQR(f2)), g2 = -SQR(f2) / (SQR(f1) - SQR(f2));
    for (int i = 0; i < 3; i++) {
        double d1 = pcv.off[0][0] * ex[i] + pcv.off[0][1] * ey[i] + pcv.off[0][2] * ez[i];
        double d2 = pcv.off[1][0] * ex[i] + pcv.off[1][1] * ey[i] + pcv.off[1][2] * ez[i];
        dant[i] = g1 * d1 + g2 * d2;
    }
}

int peph2pos(gnsstime time, int sat, const navset* nav, int opt, double* rs, double* dts,
             double* var) {
    char tstr[40];
    TRACE(4, "peph2pos: time=%s sat=%2d opt=%d\n", time2str(time, tstr, 3), sat, opt);

    if (sat <= 0 || sat > MAXSAT) return 0;
    double rss[3], rst[3], dtss, dtst, dant[3] = {0}, vare = 0.0, varc = 0.0;
    bool rnxs, rnxt;
    gnsstime tt = timeadd(time, TSTEP);
    if (!pephpos(time, sat, nav, rss, &dtss, &vare, &varc) ||
        !rnxclk(time, sat, nav, &dtss, &varc, &rnxs))
        return 0;
    if (!pephpos(tt, sat, nav, rst, &dtst, nullptr, nullptr) ||
        !rnxclk(tt, sat, nav, &dtst, nullptr, &rnxt))
        return 0;
    // The drift is the clock's slope on one product. Where the clock a step
    // on is missing (the end of the hold beyond an end epoch, a value left
    // out at the next epoch) or comes from the other product (the end of
    // the RINEX clocks' span), the difference was no slope: the clock's
    // whole value, or the offset between the products, over 1 ms (up to
    // 1e9 m/s). The step back is taken there, and where it fails as well
    // the drift is 0, as a held clock's.
    double dtsb = 0.0;
    bool back = dtss != 0.0 && (dtst == 0.0 || rnxt != rnxs);
    if (back) {
        double rsb[3];
        bool rnxb;
        gnsstime tb = timeadd(time, -TSTEP);
        if (!pephpos(tb, sat, nav, rsb, &dtsb, nullptr, nullptr) ||
            !rnxclk(tb, sat, nav, &dtsb, nullptr, &rnxb) || rnxb != rnxs) {
            dtsb = 0.0;
        }
    }

    if (opt) satantoff(time, rss, sat, nav, dant);
    for (int i = 0; i < 3; i++) {
        rs[i] = rss[i] + dant[i];
        rs[i + 3] = (rst[i] - rss[i]) / TSTEP;
    }
    if (dtss != 0.0) {
        dts[0] = dtss - 2.0 * dot3(rs, rs + 3) / SQR(CLIGHT);  // relativity
        if (!back) dts[1] = (dtst - dtss) / TSTEP;
        else dts[1] = dtsb != 0.0 ? (dtss - dtsb) / TSTEP : 0.0;
    } else {
        dts[0] = dts[1] = 0.0;
    }
    if (var) *var = vare + varc;
    return 1;
}
