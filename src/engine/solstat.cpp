// Solution status file and its records.
#include "engine/solstat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/frames.h"
#include "core/paths.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

// The one status file of the process.
struct statfile {
    int level;             // 0 closed
    FILE* fp;              // null: nothing is written
    gnsstime time;         // GPS time of the opening or the last day change
    char tmpl[MAXPATH];    // path template, keywords unexpanded
    char name[MAXPATH];    // expanded name of the open file
    bool werr;             // a write or close failed since rtkopenstat
};
statfile g{};

gnsstime gpstnow() { return utc2gpst(timeget()); }

int gpsday(gnsstime t) {
    int week;
    return static_cast<int>(time2gpst(t, &week) / 86400.0);
}

void app(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void app(std::string& s, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    if (n > 0) s.append(line, n < (int)sizeof(line) ? n : (int)sizeof(line) - 1);
}

// Element i of a state vector of length n (0 outside it or when absent).
double at(const double* v, int n, int i) { return v && i >= 0 && i < n ? v[i] : 0.0; }
// Standard deviation of state i of an n x n covariance (0 unless positive).
double sd(const double* P, int n, int i) {
    double var = at(P, n * n, i + i * n);
    return var > 0.0 && i < n ? std::sqrt(var) : 0.0;
}

// Frequencies of the per-satellite records.
int stat_nf(const prcopt* opt) {
    return opt->posmode == PMODE_SINGLE ? 1 : rtk_nf(opt);
}

// ENU at the geodetic position of the solution of the ECEF vector r.
void toenu(const rtkctr* rtk, const double* r, double* e) {
    double pos[3];
    ecef2pos(rtk->sol.rr, pos);
    ecef2enu(pos, r, e);
}

struct epochhead {
    int week;
    double tow;
    int q;
};

epochhead head(const rtkctr* rtk) {
    epochhead h{};
    h.tow = time2gpst_n(rtk->sol.time, &h.week, 3);  // the records print it with 3 decimals
    h.q = rtk->sol.stat;
    return h;
}

void pos_record(std::string& s, const epochhead& h, const double* a, const double* b) {
    app(s, "$POS,%d,%.3f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", h.week, h.tow, h.q, a[0], a[1],
        a[2], b[0], b[1], b[2]);
}

// vel, acc, fixed vel, fixed acc: twelve ENU values.
void velacc_record(std::string& s, const epochhead& h, const double* v) {
    app(s, "$VELACC,%d,%.3f,%d,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f\n",
        h.week, h.tow, h.q, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
        v[11]);
}

void trop_record(std::string& s, const epochhead& h, int rcv, double a, double b) {
    app(s, "$TROP,%d,%.3f,%d,%d,%.4f,%.4f\n", h.week, h.tow, h.q, rcv, a, b);
}

void ion_record(std::string& s, const epochhead& h, int sat, const double* azel, double a,
                double b) {
    char id[16];
    satno2id(sat, id);
    app(s, "$ION,%d,%.3f,%d,%s,%.1f,%.1f,%.4f,%.4f\n", h.week, h.tow, h.q, id,
        azel[0] * R2D, azel[1] * R2D, a, b);
}

// Records of the single and relative modes.
void rel_records(std::string& s, const rtkctr* rtk) {
    const prcopt* opt = &rtk->opt;
    epochhead h = head(rtk);
    const int nx = rtk->nx, na = rtk->na;
    const bool single = opt->posmode == PMODE_SINGLE;
    double a[3], b[3] = {0.0, 0.0, 0.0};

    if (single) {
        for (int i = 0; i < 3; i++) a[i] = rtk->sol.rr[i];
    } else {
        for (int i = 0; i < 3; i++) {
            a[i] = at(rtk->x, nx, i);
            b[i] = at(rtk->xfix, na, i);
        }
    }
    pos_record(s, h, a, b);

    double v[12] = {}, r[3];
    if (!single && opt->dynamics) {
        for (int k = 0; k < 4; k++) {  // vel, acc of x; vel, acc of xfix
            const double* st = k < 2 ? rtk->x : rtk->xfix;
            int n = k < 2 ? nx : na, i0 = (k % 2) ? 6 : 3;
            for (int i = 0; i < 3; i++) r[i] = at(st, n, i0 + i);
            if (k >= 2 && na < i0 + 3) r[0] = r[1] = r[2] = 0.0;
            toenu(rtk, r, v + 3 * k);
        }
    } else {
        toenu(rtk, rtk->sol.rr + 3, v);
    }
    velacc_record(s, h, v);

    const double* dtr = rtk->sol.dtr;
    app(s, "$CLK,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n", h.week, h.tow, h.q, 1,
        dtr[0] * 1e9, dtr[1] * 1e9, dtr[2] * 1e9, dtr[3] * 1e9, dtr[4] * 1e9, dtr[5] * 1e9);
    if (single) return;

    if (opt->ionoopt == IONOOPT_EST) {
        for (int sat = 1; sat <= MAXSAT; sat++) {
            const satstatrec* ss = rtk->satstat + sat - 1;
            if (!ss->spvalid) continue;
            int j = ionidx(opt, sat);
            ion_record(s, h, sat, ss->azel, at(rtk->x, nx, j), at(rtk->xfix, na, j));
        }
    }
    if (opt->tropopt >= TROPOPT_EST) {
        for (int r2 = 0; r2 < 2; r2++) {
            int j = tropidx(opt, r2);
            trop_record(s, h, r2 + 1, at(rtk->x, nx, j), at(rtk->xfix, na, j));
        }
    }
    if (opt->gloarmode == GLO_ARMODE_AUTOCAL) {
        // the layout holds two hardware-bias states: a third frequency has none
        int nf = rtk_nf(opt) < rtk_nl(opt) ? rtk_nf(opt) : rtk_nl(opt);
        for (int f = 0; f < nf; f++) {
            int j = hwbidx(opt, f);
            app(s, "$HWBIAS,%d,%.3f,%d,%d,%.4f,%.4f\n", h.week, h.tow, h.q, f + 1,
                at(rtk->x, nx, j), at(rtk->xfix, na, j));
        }
    }
}

// Records of the PPP modes.
void ppp_records(std::string& s, const rtkctr* rtk) {
    const prcopt* opt = &rtk->opt;
    epochhead h = head(rtk);
    const bool fixed = rtk->sol.stat == SOLQ_FIX;
    const double* x = fixed ? rtk->xfix : rtk->x;
    const double* P = fixed ? rtk->Pfix : rtk->P;
    const int n = fixed ? rtk->na : rtk->nx;
    double a[3], b[3];

    for (int i = 0; i < 3; i++) {
        a[i] = at(x, n, i);
        b[i] = sd(P, n, i);
    }
    pos_record(s, h, a, b);

    if (opt->dynamics) {
        double v[12] = {}, r[3];
        for (int k = 0; k < 2; k++) {
            for (int i = 0; i < 3; i++) r[i] = at(rtk->x, rtk->nx, 3 + 3 * k + i);
            toenu(rtk, r, v + 3 * k);
        }
        velacc_record(s, h, v);
    }

    double c[4], cs[4];
    for (int k = 0; k < 4; k++) {
        int j = clkidx(opt, k);
        c[k] = at(x, n, j) * 1e9 / CLIGHT;
        cs[k] = sd(P, n, j) * 1e9 / CLIGHT;
    }
    app(s, "$CLK,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n", h.week, h.tow, h.q, 1,
        c[0], c[1], c[2], c[3], cs[0], cs[1], cs[2], cs[3]);

    if (opt->tropopt == TROPOPT_EST || opt->tropopt == TROPOPT_ESTG) {
        int j = ztdidx(opt);
        trop_record(s, h, 1, at(x, n, j), sd(P, n, j));
    }
    if (opt->tropopt == TROPOPT_ESTG) {
        int j = ztdidx(opt) + 1;
        app(s, "$TRPG,%d,%.3f,%d,%d,%.5f,%.5f,%.5f,%.5f\n", h.week, h.tow, h.q, 1, at(x, n, j),
            at(x, n, j + 1), sd(P, n, j), sd(P, n, j + 1));
    }
    if (opt->ionoopt == IONOOPT_EST) {
        for (int sat = 1; sat <= MAXSAT; sat++) {
            const satstatrec* ss = rtk->satstat + sat - 1;
            int j = pionidx(opt, sat);
            if (!ss->spvalid || at(rtk->x, rtk->nx, j) == 0.0) continue;
            ion_record(s, h, sat, ss->azel, at(x, n, j), sd(P, n, j));
        }
    }
}

// Per-satellite records. The float ambiguity comes from the layout of the
// mode: the relative ambiguity index, or the PPP one in the PPP modes.
void sat_records(std::string& s, const rtkctr* rtk) {
    const prcopt* opt = &rtk->opt;
    epochhead h = head(rtk);
    const bool ppp = opt->posmode >= PMODE_PPP_KINEMA;
    const int nf = stat_nf(opt), nx = rtk->nx;
    for (int sat = 1; sat <= MAXSAT; sat++) {
        const satstatrec* ss = rtk->satstat + sat - 1;
        if (!ss->spvalid) continue;
        char id[16];
        satno2id(sat, id);
        for (int f = 0; f < nf; f++) {
            int j = ppp ? pambidx(opt, sat, f) : ambidx(opt, sat, f);
            app(s,
                "$SAT,%d,%.3f,%s,%d,%.1f,%.1f,%.4f,%.4f,%d,%.0f,%d,%d,%d,%u,%u,%u,%.2f,%.6f,"
                "%.5f\n",
                h.week, h.tow, id, f + 1, ss->azel[0] * R2D, ss->azel[1] * R2D,
                ss->coderes[f], ss->phaseres[f], ss->ddvalid[f], ss->snrrov[f] * 0.001,
                ss->fixflag[f], ss->slip[f] & 3, ss->lock[f], ss->outage[f], ss->slipcount[f],
                ss->rejcount[f], at(rtk->x, nx, j), at(rtk->P, nx * nx, j + j * nx),
                ss->chanbias[f]);
        }
    }
}

// All records of one epoch at level (empty when nothing is to be written).
void epoch_records(std::string& s, const rtkctr* rtk, int level) {
    if (level < 1 || rtk->sol.stat == SOLQ_NONE) return;
    if (rtk->opt.posmode >= PMODE_PPP_KINEMA) {
        TRACE(3, "pppoutstat:\n");
        ppp_records(s, rtk);
    } else {
        rel_records(s, rtk);
    }
    if (level >= 2) sat_records(s, rtk);
}

// Copies the whole records of s that fit MAXSOLSTAT characters into buff.
int copy_records(const std::string& s, char* buff) {
    size_t n = s.size();
    if (n > (size_t)MAXSOLSTAT) {
        size_t cut = s.rfind('\n', MAXSOLSTAT - 1);
        n = cut == std::string::npos ? 0 : cut + 1;
    }
    if (n) memcpy(buff, s.data(), n);
    return static_cast<int>(n);
}

void closefile() {
    if (g.fp) {
        bool bad = ferror(g.fp) != 0;
        if (fclose(g.fp) != 0 || bad) g.werr = true;
    }
    g.fp = nullptr;
    g.name[0] = '\0';
}

// Creates the file path (truncating, or appending to it); 1 when open.
int openfile(const char* path, bool append = false) {
    g.fp = fopen(path, append ? "a" : "w");
    if (!g.fp) return 0;
    copystr(g.name, path);
    return 1;
}

}  // namespace

int rtkopenstat(const char* file, int level, bool append) {
    gnsstime now = gpstnow();
    TRACE(3, "rtkopenstat: file=%s level=%d\n", file ? file : "", level);
    if (level <= 0) return 0;
    closefile();
    g.werr = false;
    if (!file || strlen(file) >= (size_t)MAXPATH) {
        TRACE(1, "rtkopenstat: file open error path=%s\n", file ? file : "");
        return 0;
    }
    char path[MAXPATH];
    reppath(file, path, now, "", "");
    if (!openfile(path, append)) {
        TRACE(1, "rtkopenstat: file open error path=%s\n", path);
        return 0;
    }
    copystr(g.tmpl, file);
    g.time = now;
    g.level = level;
    return 1;
}

void rtkclosestat() {
    TRACE(3, "rtkclosestat:\n");
    closefile();
    g.tmpl[0] = '\0';
    g.level = 0;
}

// A template whose expansion does not change with the day keeps its file:
// reopening it would truncate what was written so far.
void swapsolstat(gnsstime now) {
    if (gpsday(now) == gpsday(g.time)) return;
    g.time = now;
    char path[MAXPATH];
    if (reppath(g.tmpl, path, now, "", "") == 0) return;  // no keywords
    if (g.fp && strcmp(path, g.name) == 0) return;      // same file
    closefile();
    if (openfile(path)) {
        TRACE(3, "swapsolstat: path=%s\n", path);
    } else {
        TRACE(2, "swapsolstat: file open error path=%s\n", path);
    }
}

void outsolstat(rtkctr* rtk) {
    if (g.level <= 0 || !g.fp || rtk->sol.stat == SOLQ_NONE) return;
    TRACE(3, "outsolstat:\n");
    swapsolstat(gpstnow());
    if (!g.fp) return;
    try {
        // one text buffer serves every epoch (no 32 kB allocation per epoch)
        thread_local std::string s;
        s.clear();
        epoch_records(s, rtk, g.level);
        if (!s.empty() && fwrite(s.data(), 1, s.size(), g.fp) != s.size()) g.werr = true;
    } catch (const std::bad_alloc&) {
        TRACE(2, "outsolstat: out of memory\n");
    }
}

int rtkflushstat() {
    if (g.fp && fflush(g.fp) != 0) g.werr = true;
    return g.werr ? 0 : 1;
}

int rtkoutstat(rtkctr* rtk, int level, char* buff) {
    try {
        std::string s;
        epoch_records(s, rtk, level);
        return copy_records(s, buff);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int pppoutstat(rtkctr* rtk, char* buff) {
    if (rtk->sol.stat == SOLQ_NONE) return 0;
    TRACE(3, "pppoutstat:\n");
    try {
        std::string s;
        ppp_records(s, rtk);
        return copy_records(s, buff);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
