// The trace log and its dumps.
//
// One log per process: a level, a stream (a file, standard error, or none),
// the path template the log was opened with, and the GPS time at which the
// file was opened or last checked for a change of day. When the day of the
// GPS week changes, the template is expanded again and the log moves to the
// new name; a template whose expansion stays the same keeps its file.
//
// One mutex, created once for the life of the process, guards the stream:
// the change of file and every write, so that a write never meets a stream
// that another caller is closing. It is recursive because expanding the
// template may itself trace.
#include "core/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "core/matrix.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"

namespace {

struct tracestate {
    FILE* fp = nullptr;      // open stream: a file, stderr, or none
    char tmpl[MAXPATH] = {};  // path template; empty when closed
    char name[MAXPATH] = {};  // name of the open file; empty for stderr/none
    gnsstime ftime = {};     // GPS time of the open or last day check
    uint32_t tick = 0;       // tick at traceopen
};

tracestate g;

std::recursive_mutex& tracelock() {
    static std::recursive_mutex mtx;
    return mtx;
}

gnsstime gpstnow() { return utc2gpst(timeget()); }

int gpsday(gnsstime t) { return (int)(time2gpst(t, nullptr) / 86400.0); }

// Opens name (truncating, or appending to it) as the trace file; standard
// error when the name is empty or cannot be opened. Called with the lock held.
void openfile(const char* name, bool append = false) {
    FILE* fp = *name ? fopen(name, append ? "a" : "w") : nullptr;
    if (fp) {
        g.fp = fp;
        copystr(g.name, name);
    } else {
        g.fp = stderr;
        g.name[0] = '\0';
    }
}

void closefile() {
    if (g.fp && g.fp != stderr) fclose(g.fp);
    g.fp = nullptr;
    g.name[0] = '\0';
}

// Moves the log to a new file at a change of the GPS day, when the
// template's expansion names another file. Called with the lock held.
void traceswap(gnsstime now) {
    if (gpsday(now) == gpsday(g.ftime)) return;
    g.ftime = now;
    char path[MAXPATH];
    if (reppath(g.tmpl, path, now, "", "") == 0) return;  // no keywords
    if (g.name[0] && strcmp(path, g.name) == 0) return;  // same file: keep it
    closefile();
    openfile(path);
}

// The stream for a write of this level after any day change, or null when
// nothing is to be written. Called with the lock held.
FILE* tracefp(int level, bool swap) {
    if (!g.fp || level > gettracelevel()) return nullptr;
    if (swap) traceswap(gpstnow());
    return g.fp;
}

}  // namespace

void traceopen(const char* file, bool append) {
    gnsstime now = gpstnow();
    std::lock_guard<std::recursive_mutex> lock(tracelock());
    closefile();
    char path[MAXPATH] = "";
    if (file && strlen(file) < (size_t)MAXPATH) {
        copystr(g.tmpl, file);
        reppath(g.tmpl, path, now, "", "");
    } else {
        g.tmpl[0] = '\0';  // a template too long for a path traces to stderr
    }
    openfile(path, append);
    g.ftime = now;
    g.tick = tickget();
}

void traceclose() {
    std::lock_guard<std::recursive_mutex> lock(tracelock());
    closefile();
    g.tmpl[0] = '\0';
}

bool traceonfile() {
    std::lock_guard<std::recursive_mutex> lock(tracelock());
    return g.fp && g.fp != stderr;
}

void tracelevel(int level) { trace_detail::level.store(level, std::memory_order_relaxed); }

void trace_impl(int level, const char* format, ...) {
    va_list ap;
    if (level <= 1) {
        va_start(ap, format);
        vfprintf(stderr, format, ap);
        va_end(ap);
    }
    std::lock_guard<std::recursive_mutex> lock(tracelock());
    FILE* fp = tracefp(level, true);
    if (!fp) return;
    fprintf(fp, "%d ", level);
    va_start(ap, format);
    vfprintf(fp, format, ap);
    va_end(ap);
    fflush(fp);
}

void tracet_impl(int level, const char* format, ...) {
    std::lock_guard<std::recursive_mutex> lock(tracelock());
    FILE* fp = tracefp(level, true);
    if (!fp) return;
    fprintf(fp, "%d %9.3f: ", level, (uint32_t)(tickget() - g.tick) / 1000.0);
    va_list ap;
    va_start(ap, format);
    vfprintf(fp, format, ap);
    va_end(ap);
    fflush(fp);
}

// ---- dumps (no level prefix; written to the open file only) ----------------

// Runs body(fp) under the lock when a dump of this level is written, then
// flushes.
template <typename F>
static void dump(int level, F body) {
    std::lock_guard<std::recursive_mutex> lock(tracelock());
    FILE* fp = tracefp(level, false);
    if (!fp) return;
    body(fp);
    fflush(fp);
}

// Start of a navigation dump line: "(pos) id : time1 time2".
static void navhead(FILE* fp, int pos, int sat, gnsstime t1, gnsstime t2) {
    char s1[40], s2[40], id[8];
    time2str(t1, s1, 0);
    time2str(t2, s2, 0);
    satno2id(sat, id);
    fprintf(fp, "(%3d) %-3s : %s %s", pos, id, s1, s2);
}

void tracemat_impl(int level, const double* A, int n, int m, int p, int q) {
    dump(level, [&](FILE* fp) { matfprint(A, n, m, p, q, fp); });
}

void traceobs_impl(int level, const obsrec* obs, int n) {
    dump(level, [&](FILE* fp) {
        for (int i = 0; i < n; i++) {
            const obsrec& o = obs[i];
            char ts[40], id[8];
            time2str(o.time, ts, 3);
            satno2id(o.sat, id);
            fprintf(fp,
                    " (%2d) %s %-3s rcv%d %13.3f %13.3f %13.3f %13.3f %d %d %d %d %x %x %3.1f "
                    "%3.1f\n",
                    i + 1, ts, id, o.rcv, o.cp[0], o.cp[1], o.pr[0], o.pr[1], o.lli[0],
                    o.lli[1], o.code[0], o.code[1], o.cpstd[0], o.prstd[0], o.snr[0] * SNR_UNIT,
                    o.snr[1] * SNR_UNIT);
        }
    });
}

void traceb_impl(int level, const unsigned char* p, int n) {
    dump(level, [&](FILE* fp) {
        for (int i = 0; i < n; i++) fprintf(fp, "%02X%s", p[i], i % 8 == 7 ? " " : "");
        fputc('\n', fp);
    });
}

void tracenav_impl(int level, const navset* nav) {
    dump(level, [&](FILE* fp) {
        int i = 0;
        for (const ephrec& e : nav->eph) {
            navhead(fp, ++i, e.sat, e.toe, e.ttr);
            fprintf(fp, " %3d %3d %02x\n", e.iode, e.iodc, e.svh);
        }
        const double* rows[3] = {nav->ion_gps, nav->ion_gps + 4, nav->ion_gal};
        for (const double* r : rows)
            fprintf(fp, "(ion) %9.4e %9.4e %9.4e %9.4e\n", r[0], r[1], r[2], r[3]);
    });
}

void tracegnav_impl(int level, const navset* nav) {
    dump(level, [&](FILE* fp) {
        int i = 0;
        for (const gephrec& e : nav->geph) {
            navhead(fp, ++i, e.sat, e.toe, e.tof);
            fprintf(fp, " %2d %2d %8.3f\n", e.frq, e.svh, e.taun * 1e6);
        }
    });
}

void tracehnav_impl(int level, const navset* nav) {
    dump(level, [&](FILE* fp) {
        int i = 0;
        for (const sephrec& e : nav->seph) {
            navhead(fp, ++i, e.sat, e.t0, e.tof);
            fprintf(fp, " %2d %2d\n", e.svh, e.sva);
        }
    });
}

// Calls line(time text, satellite id, satellite index) for each satellite
// number 1-204 of a precise-product epoch.
template <typename F>
static void eachsat(gnsstime t, F line) {
    char ts[40];
    time2str(t, ts, 0);
    for (int j = 0; j < MAXSAT; j++) {
        char id[8];
        satno2id(j + 1, id);
        line(ts, id, j);
    }
}

void tracepeph_impl(int level, const navset* nav) {
    dump(level, [&](FILE* fp) {
        for (const pephrec& p : nav->peph) {
            eachsat(p.time, [&](const char* ts, const char* id, int j) {
                fprintf(fp,
                        "%-3s %d %-3s %13.3f %13.3f %13.3f %13.3f %6.3f %6.3f %6.3f %6.3f\n", ts,
                        p.index, id, p.pos[j][0], p.pos[j][1], p.pos[j][2], p.pos[j][3] * 1e9,
                        p.pstd[j][0], p.pstd[j][1], p.pstd[j][2], p.pstd[j][3] * 1e9);
            });
        }
    });
}

void tracepclk_impl(int level, const navset* nav) {
    dump(level, [&](FILE* fp) {
        for (const pclkrec& c : nav->pclk) {
            eachsat(c.time, [&](const char* ts, const char* id, int j) {
                fprintf(fp, "%-3s %d %-3s %13.3f %6.3f\n", ts, c.index, id, c.clk[j] * 1e9,
                        c.cstd[j] * 1e9);
            });
        }
    });
}
