// The converter's driver: sessions, the scan pass, the choice of the
// observation types and header data, the conversion pass writing the RINEX
// and SBAS outputs, and the end of the run (final headers, empty outputs
// removed, totals).
#include "convert/convrnx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "convert/outfile.h"
#include "convert/strfile.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/strutil.h"
#include "core/trace.h"
#include "core/setutil.h"
#include "engine/pntpos.h"
#include "orbit/sbascorr.h"
#include "orbit/sbs.h"
#include "rinex/rinex_nav_writer.h"
#include "rinex/rinex_obs_writer.h"

namespace {

// An empty progress message (the program ends the line).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
int showempty() { return showmsg(""); }
#pragma GCC diagnostic pop

constexpr int MAXINPATH = 1024;  // input paths of one run
constexpr int MAXSCANCODE = 32;  // codes per system collected by the scan
constexpr int OUT_OBS = 0, OUT_NAV = 1, OUT_GNAV = 2, OUT_HNAV = 3, OUT_QNAV = 4,
              OUT_LNAV = 5, OUT_CNAV = 6, OUT_INAV = 7, OUT_SBS = 8;

// Lowest minor version of RINEX 3 (vtab[0]) and RINEX 4 (vtab[1]) that may
// carry each observation code of each system: '.' not at all, else a digit.
struct vertables {
    char v[2][NSYS][MAXCODE];
};

const vertables& vertab() {
    static const vertables tab = [] {
        vertables t;
        memset(&t, '.', sizeof(t));
        struct row {
            int major, sys;
            const char* codes;
            char minor;
        };
        static const row rows[] = {
            {3, 0, "1C1P1W1Y1M1N1S1L1X2C2D2S2L2X2P2W2Y2M2N5I5Q5X", '0'},
            {3, 1, "1C1P2C2P", '0'},
            {3, 1, "3I3Q3X", '2'},
            {3, 1, "6A6B6X4A4B4X", '4'},
            {3, 2, "1C1A1B1X1Z5I5Q5X7I7Q7X6A6B6C6X8I8Q8X", '0'},
            {3, 3, "1C1S1L1X1Z2S2L2X5I5Q5X6X6S6L", '2'},
            {3, 3, "6Z5D5P5Z6E", '4'},
            {3, 4, "1C5I5Q5X", '0'},
            {3, 5, "2X7I7Q7X6X2I2Q6I6Q", '1'},
            {3, 5, "1P1N1A1X5X6A8X1D5D5P7D7P7Z8D8P", '4'},
            {3, 5, "1S1L1Z6Z6D6P", '5'},
            {3, 6, "5X5A5B5C9A9B9C9X", '3'},
            {4, 0, "1C1P1W1Y1M1N1S1L1X2C2D2S2L2X2P2W2Y2M2N5I5Q5X", '0'},
            {4, 1, "1C1P2C2P6A6B6X3I3Q3X4A4B4X", '0'},
            {4, 2, "1C1A1B1X1Z5I5Q5X7I7Q7X6A6B6C6X6Z8I8Q8X", '0'},
            {4, 3, "1C1S1L1E1B1X1Z2S2L2X5I5Q5X6X6Z6S6L5D5P5Z6E", '0'},
            {4, 4, "1C5I5Q5X", '0'},
            {4, 5, "1P1S1L1X1Z2X5X7I7Q7X6X6Z8X2I2Q6I6Q1D5D5P7D7P7Z8D8P6D6P", '0'},
            {4, 6, "5X5A5B5C9A9B9C9X", '0'},
            {4, 6, "1P1X1D", '1'},
        };
        for (const row& r : rows) {
            for (const char* p = r.codes; p[0] && p[1]; p += 2) {
                char c[3] = {p[0], p[1], '\0'};
                uint8_t code = obs2code(c);
                if (code >= 1 && code <= MAXCODE) t.v[r.major - 3][r.sys][code - 1] = r.minor;
            }
        }
        return t;
    }();
    return tab;
}

// Codes of one system seen by the scan, in the order first seen.
struct sigscan {
    int n = 0;
    uint8_t code[MAXSCANCODE] = {};
    uint8_t kinds[MAXSCANCODE] = {};  // OBSTYPE_* bits seen
    uint8_t at[256] = {};             // by code number: its index in code + 1, 0 not listed
};

// A resolved half-cycle period of one satellite and slot, with the latest
// end among it and the periods that start before it.
struct halfper {
    gnsstime ts, te, temax;
    uint8_t stat;  // 2, 3 or 4 (halfcycrec)
};

// A navigation record as written: its kind and set and every field, the
// numbers by their bits (two records are one only when all are equal).
using navkey = std::vector<int64_t>;

// Working data of one convrnx_s call.
struct runstate {
    int sess = 0;
    int format = 0;
    convopt* opt = nullptr;
    strfile* str = nullptr;
    char ipath[MAXPATH] = {};           // expanded input path
    std::vector<std::string> paths;     // input paths
    std::vector<uint8_t> hasdata;       // per path: data in the window
    // A RINEX reader's station when the scan opened each path: the
    // conversion pass reads the files again from there, so that it numbers
    // the stations as the scan did, also when it leaves out a file without
    // data in the window, and a header without some station record keeps
    // what the file before it gave, not what the scan ended with.
    struct rnxsta {
        stainfo sta, stalast;
        int staid;
        bool staheld;
    };
    std::vector<rnxsta> rnxat;
    sigscan sigs[NSYS];
    outfile out[NOUTFILE];
    convstats stat = {};
    gnsstime tprev = {};                // previous observation epoch
    double mingap = 0.0;                // smallest step between epochs written (s); 0 none
    gnsstime scanfirst[NSYS] = {};      // per system: first epoch of the scan kept by the screening
    gnsstime scanlast[NSYS] = {};       // and the last
    int nback = 0;                      // epochs left out as earlier than tprev
    int nsame = 0;                      // epochs left out as at tprev, set by a file before
    int nrep = 0;                       // epochs left out as repeats of the one at tprev
    std::vector<obsrec> prevep;         // the epoch at tprev as the decoder gave it
    std::set<navkey> navdone;           // navigation records written
    int navsame = 0;                    // navigation records left out as written before
    size_t file = 0;                    // input path being converted
    size_t tprevfile = 0;               // the input path whose epoch set tprev
    std::vector<halfper> halfidx[MAXSAT][NSLOT];  // resolved half-cycle periods by start
    gnsstime tsbs = {};                 // previous SBAS message
    std::vector<sbsmsg> sbsat;          // the messages taken at tsbs
    int sbssame = 0;                    // SBAS messages left out as taken before
    int laststaid = -1;                 // station id of the last epoch written
    bool named = false;                 // an epoch of a station id not 0 written
    int werr = 0;                       // a write failed
    int ncomment = 0;                   // comment slots in use before the run added its own
    bool comlost = false;               // a comment of the run's own found no free slot
    int navunheld[NSYS] = {};           // ephemerides the version has no records for
    int navnofile[NSYS] = {};           // ephemerides whose file was not asked for
    int npacked = 0;                    // inputs refused as compressed or compact files
    int nunopened = 0;                  // inputs that could not be opened
    int verdrop = 0;                    // selected systems the version's observations lack
    int verseen = 0;                    // those of them met in the input
};

// The systems whose observations a RINEX version (x 100) holds: below 2.11
// GPS, GLONASS and SBAS; Galileo from 2.11; BeiDou at 2.12 and from 3.01
// (3.00 has none); QZSS from 3.02; NavIC from 3.03.
int rnxobs_systems(int ver) {
    if (ver < 211) return 0x07;
    if (ver == 211) return 0x0f;
    if (ver == 212) return 0x2f;
    if (ver <= 300) return 0x0f;
    if (ver == 301) return 0x2f;
    if (ver == 302) return 0x3f;
    return 0x7f;
}

// ---- scan pass ------------------------------------------------------------

void update_halfc(strfile* str, int sat, int slot, const obsrec* o) {
    halfcycrec*& head = str->halfc[sat - 1][slot];
    gnsstime t = o->time;
    if (!head) {
        head = new (std::nothrow) halfcycrec{t, t, 0, nullptr};
        if (!head) return;
    }
    uint8_t b = o->lli[slot];
    if ((b & 1) && !(b & 0xC0)) {
        head->stat = 0;
        if (b & 2) {
            head->ts = head->te = t;
            head->stat = 1;
        }
    } else if (b & 2) {
        if (head->stat == 0) head->ts = t;
        head->te = t;
        head->stat = 1;
    } else if (head->stat == 1) {
        head->stat = (b & 0x40) ? 2 : (b & 0x80) ? 3 : 4;
        halfcycrec* p = new (std::nothrow) halfcycrec{t, t, 0, head};
        if (p) head = p;
    }
}

// The epoch tolerance of the window and the interval.
double epochtol(const convopt* opt) { return opt->ttol > 0.0 ? opt->ttol : 0.025; }

// Whether a time lies in the window (within the tolerance).
bool inwin(const convopt* opt, gnsstime t) {
    const double tol = epochtol(opt);
    return !(opt->ts.time && timediff(t, opt->ts) < -tol) &&
           !(opt->te.time && timediff(t, opt->te) >= tol);
}

// Whether an epoch at t falls on the interval (every epoch without one).
bool on_interval(const convopt* opt, gnsstime t) {
    if (opt->tint <= 0.0) return true;
    const double tol = epochtol(opt);
    int week;
    const double tow = time2gpst(t, &week);
    return fmod(tow + tol, opt->tint) <= 2.0 * tol;
}

void scan_obs(runstate* rs) {
    strfile* str = rs->str;
    const convopt* opt = rs->opt;
    const int navsys = opt->navsys;
    const bool halfcyc = opt->halfcyc != 0;
    for (obsrec& o : str->obs->data) {
        int sys = satsys(o.sat, nullptr);
        int i = sys2idx(sys);
        if (i < 0) continue;
        if (!(sys & navsys)) {
            rs->verseen |= sys & rs->verdrop;
            continue;
        }
        sigscan& sg = rs->sigs[i];
        for (int j = 0; j < NSLOT; j++) {
            const uint8_t c = o.code[j];
            if (!c) continue;
            int k = sg.at[c] - 1;
            if (k < 0) {
                if (sg.n >= MAXSCANCODE) continue;
                k = sg.n++;
                sg.code[k] = c;
                sg.at[c] = static_cast<uint8_t>(k + 1);
            }
            // nothing more to learn of a code with all kinds seen (without
            // the half-cycle records, which need every phase)
            if (sg.kinds[k] == OBSTYPE_ALL && !halfcyc) continue;
            // the kinds of the slot, or-ed in with one store
            const bool cp = o.cp[j] != 0.0;
            sg.kinds[k] |= static_cast<uint8_t>((o.pr[j] != 0.0 ? OBSTYPE_PR : 0) |
                                                (cp ? OBSTYPE_CP : 0) |
                                                (o.dop[j] != 0.0f ? OBSTYPE_DOP : 0) |
                                                (o.snr[j] != 0 ? OBSTYPE_SNR : 0));
            if (halfcyc && cp) update_halfc(str, o.sat, j, &o);
        }
    }
    // the first and last epoch of each system that the screening keeps,
    // for a first header that cannot be rewritten (a pipe)
    if (!str->obs->data.empty()) {
        const gnsstime t = str->obs->data[0].time;
        if (inwin(opt, t) && on_interval(opt, t)) {
            for (const obsrec& o : str->obs->data) {
                const int i = sys2idx(satsys(o.sat, nullptr));
                if (i < 0 || !(SYSBITS[i] & navsys) || opt->exsats[o.sat - 1]) continue;
                if (!rs->scanfirst[i].time) rs->scanfirst[i] = t;
                if (timediff(t, rs->scanlast[i]) > 0.0) rs->scanlast[i] = t;
            }
        }
    }
    stalistrec* head = str->stas;
    if (!head || head->staid != str->staid) {
        stalistrec* p = new (std::nothrow) stalistrec{};
        if (!p) return;
        p->staid = str->staid;
        p->ts = p->te = str->time;
        // A RINEX file sends no station messages: its station is the one of
        // its header (and header records) at the first epoch of the window.
        // The decoder's data at the end of the scan held the last joined
        // file's header or the last record inside the body (an antenna
        // height of 1.0 m changed to 2.5 m at 00:00:30 gave every epoch
        // 2.5 m, those before the change 1.5 m too high).
        if (str->format == STRFMT_RINEX) p->sta = *str->sta;
        p->next = head;
        str->stas = p;
    } else {
        head->te = str->time;
    }
}

// The time a message is held against the window: the stream time, but for
// an observation epoch the time of its records: some readers (SBP, Javad,
// NovAtel, Unicore; Septentrio without its epoch-end block) hand an epoch
// over when the next one begins, with that one's time, which would end the
// file before the last epoch of the window, and would let the epoch before
// the start count in the scan (its signals in the header, its file as one
// holding data of the window).
gnsstime msgtime(const strfile* str, int type) {
    if (type == 1 && !str->obs->data.empty()) return str->obs->data[0].time;
    return str->time;
}

// Times this close are one time: a receiver's time made from its time of
// week and the same time given as a calendar time differ by the rounding
// of the time of week (about 1e-11 s), which with no epoch tolerance
// (-tt 0) would move an epoch on a window bound out of the window.
constexpr double TIME_EPS = 1e-9;

// Whether the message read lies past the window end: 0 not, 1 the file ends
// here, 2 the message is left out and the file goes on. A RINEX navigation
// file lists its records satellite by satellite (each one's in time order),
// so a record after the end may be followed by others of the window. A
// RINEX message that is no epoch and no ephemeris (a record skipped, an
// event or header record) has no time of its own, only the last message's:
// it ends nothing either.
int past_end(const strfile* str, int type, const convopt* opt) {
    if (!opt->te.time || timediff(msgtime(str, type), opt->te) <= -opt->ttol + TIME_EPS) return 0;
    return type != 1 && str->format == STRFMT_RINEX ? 2 : 1;
}

// At a message past the window end that is no epoch: whether the reader
// still held an epoch, now in obs, that lies before the end (it came
// whole before that message and is kept as any epoch of the window).
bool held_before_end(strfile* str, int type, const convopt* opt) {
    return type != 1 && flush_strfile(str) && !past_end(str, 1, opt);
}

// How long before the window start an ephemeris of system sys is still
// written (it serves the first epochs of the window).
double nav_margin(int sys) {
    return sys == SYS_SBS   ? 360.0
           : sys == SYS_GLO ? 1800.0
           : sys == SYS_GAL ? 14400.0
           : sys == SYS_BDS ? 21600.0
                            : 7200.0;
}

// 0 done, -1 aborted.
int scan_file(runstate* rs, int* nopen) {
    strfile* str = rs->str;
    const convopt* opt = rs->opt;
    int n = static_cast<int>(rs->paths.size()), cnt = 0, abort = 0;
    TRACE(3, "scan_file: nf=%d\n", n);
    for (int i = 0; i < n && !abort; i++) {
        if (str->format == STRFMT_RINEX) {
            const rnxctr& r = str->rnx;
            rs->rnxat[i] = {r.sta, r.stalast, r.staid, r.staheld};
        }
        if (!open_strfile(str, rs->paths[i].c_str())) {
            rs->npacked += str->packed;
            rs->nunopened += str->unopened;
            continue;
        }
        ++*nopen;
        for (;;) {
            int type = input_strfile(str);
            if (type < -1) break;
            // an ephemeris within its margin before the start is written by
            // the conversion pass, so its file holds data of the window
            double before = opt->ttol;
            if (type == 2) before = std::max(before, nav_margin(satsys(str->ephsat, nullptr)));
            if (opt->ts.time && timediff(msgtime(str, type), opt->ts) < -before - TIME_EPS) {
                continue;
            }
            if (int past = past_end(str, type, opt)) {
                if (past == 2) continue;
                if (held_before_end(str, type, opt) &&
                    !(opt->ts.time &&
                      timediff(msgtime(str, 1), opt->ts) < -opt->ttol - TIME_EPS)) {
                    rs->hasdata[i] = 1;
                    scan_obs(rs);
                }
                break;
            }
            rs->hasdata[i] = 1;
            if (type == 5) {
                if (str->stas && str->stas->staid == str->staid) str->stas->sta = *str->sta;
            } else if (type == 1) {
                scan_obs(rs);
            }
            if (++cnt % 11 == 0) {
                char s[40];
                time2str(str->time, s, 0);
                const char* l[NSYS];
                static const char* const letters[NSYS] = {"G", "R", "E", "J", "S", "C", "I"};
                for (int k = 0; k < NSYS; k++) l[k] = rs->sigs[k].n > 0 ? letters[k] : "";
                if (showmsg("scanning: %s %s%s%s%s%s%s%s", s, l[0], l[1], l[2], l[3], l[4], l[5],
                            l[6])) {
                    abort = 1;
                    break;
                }
            }
        }
        close_strfile(str);
    }
    showempty();
    if (abort) {
        TRACE(2, "aborted in scan\n");
        return -1;
    }
    for (int i = 0; i < NSYS; i++) {
        for (int j = 0; j < rs->sigs[i].n; j++) {
            TRACE(2, "scan_file: sys=%d code=%s type=%d\n", i, code2obs(rs->sigs[i].code[j]),
                  rs->sigs[i].kinds[j]);
        }
    }
    return 0;
}

// ---- observation types ----------------------------------------------------

// The RINEX 2 form of a RINEX 3 type (kind letter and code) into t2.
void type_ver2(const char* t3, int sys, int ver, char* t2) {
    char kind = t3[0], band = t3[1];
    t2[2] = '\0';
    if (!strcmp(t3, "C1P") || !strcmp(t3, "C1W") || !strcmp(t3, "C1Y")) {
        t2[0] = 'P', t2[1] = '1';
        return;
    }
    if (!strcmp(t3, "C2P") || !strcmp(t3, "C2W") || !strcmp(t3, "C2Y") || !strcmp(t3, "C2D")) {
        t2[0] = 'P', t2[1] = '2';
        return;
    }
    t2[0] = kind;
    t2[1] = band;
    if (ver >= 212) {
        char l = ver2_letter(sys, t3 + 1);
        if (l) t2[1] = l;
    }
}

void setopt_obstype(runstate* rs) {
    convopt* opt = rs->opt;
    static const char kind_char[4] = {'C', 'L', 'D', 'S'};
    const int ver = opt->rnxver;
    for (int i = 0; i < NSYS; i++) opt->nobs[i] = 0;
    for (int i = 0; i < NSYS; i++) {
        const int sys = SYSBITS[i];
        TRACE(3, "setopt_obstype: sys=%d\n", i);
        sigscan& sg = rs->sigs[i];
        int ord[MAXSCANCODE];
        for (int j = 0; j < sg.n; j++) ord[j] = j;
        std::stable_sort(ord, ord + sg.n, [&](int a, int b) {
            int fa = code2idx(sys, sg.code[a]), fb = code2idx(sys, sg.code[b]);
            if (fa != fb) return fa < fb;
            return getcodepri(sys, sg.code[a], "") > getcodepri(sys, sg.code[b], "");
        });
        if (!(sys & opt->navsys)) continue;
        for (int jj = 0; jj < sg.n; jj++) {
            const int j = ord[jj];
            const uint8_t code = sg.code[j];
            const char* s = code2obs(code);
            if (!s || !*s) continue;
            int idx = code2idx(sys, code);
            if (idx < 0 || !(opt->freqtype & (1 << idx))) continue;
            if (opt->mask[i][code - 1] == '0') continue;
            if (ver < 300 && !ver2_band(sys, s[0])) {
                // GLONASS G3, BeiDou B1C and the like have no RINEX 2 type: a
                // band digit would name another signal or none at all
                TRACE(2, "unsupported obs type: rnxver=%.2f sys=%d code=%s\n", ver / 100.0, i, s);
                continue;
            }
            if (ver >= 300) {
                int major = ver >= 400 ? 1 : 0;
                char v = vertab().v[major][i][code - 1];
                if (v == '.' || v - '0' > ver % 100) {
                    TRACE(2, "unsupported obs type: rnxver=%.2f sys=%d code=%s\n", ver / 100.0, i,
                          s);
                    continue;
                }
            }
            for (int k = 0; k < 4; k++) {
                if (!(opt->obstype & (1 << k)) || !(sg.kinds[j] & (1 << k))) continue;
                if (k == 0 && s[1] == 'N') continue;  // codeless: no pseudorange
                char t[4] = {kind_char[k], s[0], s[1], '\0'};
                if (ver >= 300) {
                    if (opt->nobs[i] < MAXOBSTYPE) copystr(opt->tobs[i][opt->nobs[i]++], t);
                } else {
                    char t2[4];
                    type_ver2(t, sys, ver, t2);
                    bool dup = false;
                    for (int m = 0; m < opt->nobs[0]; m++) dup |= !strcmp(opt->tobs[0][m], t2);
                    if (!dup && opt->nobs[0] < MAXOBSTYPE) copystr(opt->tobs[0][opt->nobs[0]++], t2);
                }
            }
        }
        for (int jj = 0; jj < sg.n; jj++) {
            TRACE(3, "scan_file: sys=%d code=%s\n", i, code2obs(sg.code[ord[jj]]));
        }
    }
}

void setopt_phshift(convopt* opt) {
    struct shiftrow {
        int sys;
        const char* codes;
        double shift;
    };
    static const shiftrow rows[] = {
        {SYS_GPS, "1P1W1N1S1L1X", 0.25}, {SYS_GPS, "2C2S2L2X5Q", -0.25},
        {SYS_GLO, "1P2P3Q", 0.25},       {SYS_GAL, "1C", 0.5},
        {SYS_GAL, "5Q7Q8Q", -0.25},      {SYS_GAL, "6C", -0.5},
        {SYS_QZS, "1S1L1X", 0.25},       {SYS_QZS, "5Q5P", -0.25},
        {SYS_BDS, "2P7Q6Q", -0.25},      {SYS_BDS, "1P5P7P", 0.25},
    };
    for (int i = 0; i < NSYS; i++) {
        for (int j = 0; j < opt->nobs[i]; j++) {
            const char* t = opt->tobs[i][j];
            opt->shift[i][j] = 0.0;
            if (t[0] != 'L') continue;
            for (const shiftrow& r : rows) {
                if (r.sys != SYSBITS[i]) continue;
                for (const char* p = r.codes; p[0]; p += 2) {
                    if (p[0] == t[1] && p[1] == t[2]) opt->shift[i][j] = r.shift;
                }
            }
        }
    }
}

// The cycles by which the open RINEX input says its carrier phases of code
// of system index i are shifted ("SYS / PHASE SHIFT"); 0 when it says none.
double input_shift(const obstypetab& tobs, int i, uint8_t code) {
    const char* c = code2obs(code);
    if (!c || !c[0]) return 0.0;
    for (int j = 0; j < MAXOBSTYPE && tobs.type[i][j][0]; j++) {
        const char* t = tobs.type[i][j];
        if (t[0] == 'L' && t[1] == c[0] && t[2] == c[1]) return tobs.shift[i][j];
    }
    return 0.0;
}

// A RINEX input keeps its phases as they stand, shifted as its header says:
// from 3.01, where the output says its shifts, it says the input's, so that
// a file of aligned phases is not called unaligned (nor the reverse). Only
// a reference signal, whose line has no value, is written unshifted.
bool keeps_input_shift(const strfile* str, const convopt* opt) {
    return str->format == STRFMT_RINEX && opt->rnxver >= 301 && !opt->phshift;
}

void setopt_rnxshift(convopt* opt, const obstypetab& tobs) {
    for (int i = 0; i < NSYS; i++) {
        for (int j = 0; j < opt->nobs[i]; j++) {
            const char* t = opt->tobs[i][j];
            const uint8_t code = t[0] == 'L' ? obs2code(t + 1) : 0;
            opt->shift[i][j] = code && !phase_reference(i, code) ? input_shift(tobs, i, code) : 0.0;
        }
    }
}

// The phases of an epoch of the open input less its own shifts: the writer
// adds the shifts the output says, which for one input are the same, so the
// values are written as they were read (a reference signal: unshifted).
void unshift_input(const obstypetab& tobs, obsset* obs) {
    // most inputs shift nothing: one look at the table, not one per phase
    bool any = false;
    for (int i = 0; i < NSYS && !any; i++) {
        for (int j = 0; j < MAXOBSTYPE && tobs.type[i][j][0] && !any; j++) {
            any = tobs.shift[i][j] != 0.0;
        }
    }
    if (!any) return;
    for (obsrec& o : obs->data) {
        const int i = sys2idx(satsys(o.sat, nullptr));
        if (i < 0) continue;
        for (int j = 0; j < NSLOT; j++) {
            if (o.cp[j] != 0.0) o.cp[j] -= input_shift(tobs, i, o.code[j]);
        }
    }
}

// Loss-of-lock bit 2 says one thing in RINEX 2 (observed under
// anti-spoofing) and another from RINEX 3 on (BOC tracking of an MBOC
// signal): a RINEX input's bit 2 is kept only by an output of its own major
// version, else an L2 under anti-spoofing would be called BOC-tracked.
void clear_foreign_bit2(const strfile* str, const convopt* opt, obsset* obs) {
    if (str->format != STRFMT_RINEX || (str->rnx.ver < 3.0) == (opt->rnxver < 300)) return;
    for (obsrec& o : obs->data) {
        for (uint8_t& b : o.lli) b &= static_cast<uint8_t>(~4);
    }
}

// ---- station data ---------------------------------------------------------

// Antenna delta height/east/north of station data: the antenna height when
// no delta is given, the delta's up/east/north, or an ECEF delta rotated at
// the station position. 0 when an ECEF delta has no position (hen zero).
int stadelta(const stainfo* sta, double* hen) {
    hen[0] = hen[1] = hen[2] = 0.0;
    if (sta->del[0] == 0.0 && sta->del[1] == 0.0 && sta->del[2] == 0.0) {
        hen[0] = sta->hgt;
    } else if (sta->deltype == 0) {
        hen[0] = sta->del[2];
        hen[1] = sta->del[0];
        hen[2] = sta->del[1];
    } else {
        if (sta->pos[0] == 0.0 && sta->pos[1] == 0.0 && sta->pos[2] == 0.0) return 0;
        double blh[3], enu[3];
        ecef2pos(sta->pos, blh);
        ecef2enu(blh, sta->del, enu);
        hen[0] = enu[2];
        hen[1] = enu[0];
        hen[2] = enu[1];
    }
    return 1;
}

// Marker position of station data. RTCM 3 1006 gives the antenna reference
// point and the antenna height, the height of that point above the marker,
// which `stadelta` turns into the header's antenna delta; RINEX puts the
// marker in "APPROX POSITION XYZ" and the antenna at the marker plus the
// delta, so the point is lowered by the height here, or a reader adding the
// delta found the antenna that height too high (a base station 3.5 cm, a
// rover in turn 3.5 cm low). A position given with its own delta (ECEF or
// east/north/up) is taken as it stands.
void stamarker(const stainfo* sta, double* pos) {
    for (int i = 0; i < 3; i++) pos[i] = sta->pos[i];
    bool nodel = sta->del[0] == 0.0 && sta->del[1] == 0.0 && sta->del[2] == 0.0;
    if (!nodel || sta->hgt == 0.0 || norm(sta->pos, 3) <= 0.0) return;
    double blh[3], enu[3] = {0.0, 0.0, -sta->hgt}, d[3];
    ecef2pos(sta->pos, blh);
    enu2ecef(blh, enu, d);
    for (int i = 0; i < 3; i++) pos[i] += d[i];
}

void setopt_sta(runstate* rs) {
    TRACE(3, "setopt_sta:\n");
    strfile* str = rs->str;
    convopt* opt = rs->opt;
    stalistrec* p = str->stas;
    while (p && p->next && (!opt->ts.time || timediff(p->next->te, opt->ts) >= 0.0)) p = p->next;
    // An entry of a RINEX input always holds its station (taken at its first
    // epoch, the marker name may be blank); that of another stream only
    // once a station message named it.
    const bool own = p && (str->format == STRFMT_RINEX || p->sta.name[0]);
    const stainfo* sta = own ? &p->sta : str->sta;

    if (str->stas && str->stas->next) {
        rs->comlost |= !rnxcomment(opt, "%5s  %22s  %22s", "STAID", "TIME OF FIRST OBS",
                                   "TIME OF LAST OBS");
        for (stalistrec* q = str->stas; q; q = q->next) {
            char s1[40], s2[40];
            time2str(q->ts, s1, 2);
            time2str(q->te, s2, 2);
            rs->comlost |= !rnxcomment(opt, " %04d  %s  %s", q->staid, s1, s2);
        }
    }
    if (!opt->marker[0] && !opt->markerno[0] && !opt->markertype[0]) {
        copystr(opt->marker, sta->name);
        copystr(opt->markerno, sta->marker);
        copystr(opt->markertype, sta->markertype);
    }
    if (!opt->observer[0] && !opt->agency[0]) {
        copystr(opt->observer, sta->observer);
        copystr(opt->agency, sta->agency);
    }
    if (!opt->recno[0] && !opt->rectype[0] && !opt->recver[0]) {
        copystr(opt->recno, sta->recsno);
        copystr(opt->rectype, sta->rectype);
        copystr(opt->recver, sta->recver);
    }
    if (!opt->antno[0] && !opt->anttype[0] && !opt->antsetup[0]) {
        copystr(opt->antno, sta->antsno);
        copystr(opt->anttype, sta->antdes);
        if (sta->antsetup) {
            snprintf(opt->antsetup, sizeof(opt->antsetup), "%d", sta->antsetup);
        } else {
            opt->antsetup[0] = '\0';
        }
    }
    // the GLONASS code-phase biases of the stream (a RINEX input's header,
    // an RTCM 3 1230 message): the header's line of zeros said a receiver
    // of -71.94 m biases had none
    if (std::all_of(std::begin(opt->glo_cp_bias), std::end(opt->glo_cp_bias),
                    [](double b) { return b == 0.0; })) {
        for (int i = 0; i < 4; i++) opt->glo_cp_bias[i] = sta->glo_cp_bias[i];
    }
    // the stream's position fills the header position unless one was given
    // (-hp), as the antenna delta below
    bool given = opt->apppos[0] != 0.0 || opt->apppos[1] != 0.0 || opt->apppos[2] != 0.0;
    bool owndel = opt->antdel[0] == 0.0 && opt->antdel[1] == 0.0 && opt->antdel[2] == 0.0;
    if (!opt->keeppos && !given &&
        (sta->pos[0] != 0.0 || sta->pos[1] != 0.0 || sta->pos[2] != 0.0)) {
        // the marker below the antenna when the stream's height is the delta
        // written (a delta given with -hd leaves the position as it came)
        if (owndel) {
            stamarker(sta, opt->apppos);
        } else {
            for (int i = 0; i < 3; i++) opt->apppos[i] = sta->pos[i];
        }
    }
    if (owndel) {
        double hen[3];
        if (stadelta(sta, hen)) {
            for (int i = 0; i < 3; i++) opt->antdel[i] = hen[i];
        } else {
            TRACE(2, "failed to update RINEX option antenna delta from xyz due to no station "
                     "position\n");
        }
    }
}

// Empties the decoder's ephemeris tables between the passes, keeping the
// GLONASS channels in the channel table.
void clear_navtables(navset* nav) {
    for (ephrec& e : nav->eph) e = empty_eph();
    for (gephrec& g : nav->geph) {
        if (g.sat) {
            int prn;
            if (satsys(g.sat, &prn) == SYS_GLO && prn >= 1 && prn <= 32) nav->glo_fcn[prn - 1] = g.frq + 8;
        }
        g = empty_geph();
    }
    for (sephrec& s : nav->seph) s = empty_seph();
}

void trace_stalist(const strfile* str) {
    if (gettracelevel() < 2) return;
    TRACE(2, "# STATION LIST\n");
    TRACE(2, "# %17s %19s %5s %6s %16s %16s %12s %13s %9s %2s %6s %6s %6s\n", "START", "END",
          "STAID", "MARKER", "ANTENNA", "RECEIVER", "LATITUDE", "LONGITUDE", "HIGHT", "DT", "DEL1",
          "DEL2", "DEL3");
    for (const stalistrec* p = str->stas; p; p = p->next) {
        char s1[40], s2[40];
        double pos[3];
        time2str(p->ts, s1, 0);
        time2str(p->te, s2, 0);
        ecef2pos(p->sta.pos, pos);
        TRACE(2, "%s %s  %04d %-6.6s %-16.16s %-16.16s %12.8f %13.8f %9.3f %2d %6.3f %6.3f %6.3f\n",
              s1, s2, p->staid, p->sta.name, p->sta.antdes, p->sta.rectype, pos[0] * R2D,
              pos[1] * R2D, pos[2], p->sta.deltype, p->sta.del[0], p->sta.del[1], p->sta.del[2]);
    }
}

// ---- output files ---------------------------------------------------------

// Writes the header of output i (0-7) with the options and navigation set:
// 1 unless the stream's error indicator is set (the Galileo, QZSS, BeiDou
// and NavIC writers write nothing below their versions).
int write_header(FILE* fp, int i, const convopt* opt, const navset* nav) {
    switch (i) {
        case OUT_OBS: outrnxobsh(fp, opt, nav); break;
        case OUT_NAV: outrnxnavh(fp, opt, nav); break;
        case OUT_GNAV: outrnxgnavh(fp, opt, nav); break;
        case OUT_HNAV: outrnxhnavh(fp, opt, nav); break;
        case OUT_QNAV: outrnxqnavh(fp, opt, nav); break;
        case OUT_LNAV: outrnxlnavh(fp, opt, nav); break;
        case OUT_CNAV: outrnxcnavh(fp, opt, nav); break;
        case OUT_INAV: outrnxinavh(fp, opt, nav); break;
        default: break;
    }
    return !ferror(fp);
}

// After a failure while opening: every output opened so far is closed, and
// removed when this run created it.
void remove_outputs(runstate* rs) {
    for (outfile& o : rs->out) {
        if (o.fp) outfile_discard(&o);
    }
}

// 1 ok, 0 error (message shown, nothing left open).
int openfile(runstate* rs, const char* const* ofile) {
    TRACE(3, "openfile:\n");
    convopt* opt = rs->opt;
    strfile* str = rs->str;
    gnsstime t = opt->ts.time ? opt->ts : str->tstart;
    const char* staid = opt->staid[0] ? opt->staid : "0000";
    char path[NOUTFILE][MAXPATH] = {};
    for (int i = 0; i < NOUTFILE; i++) {
        if (!ofile || !ofile[i] || !ofile[i][0]) continue;
        if (reppath(ofile[i], path[i], t, staid, "") < 0) {
            showmsg("no time for output path: %s", ofile[i]);
            return 0;
        }
    }
    for (int i = 0; i < NOUTFILE; i++) {
        if (!path[i][0]) continue;
        // never write over an input: compared by spelling and by identity
        for (int k = 0; k < 2; k++) {
            bool same = !strcmp(path[i], rs->ipath);
            for (const std::string& p : rs->paths) same = same || plat_samefile(path[i], p.c_str());
            if (!same) break;
            size_t n = strlen(path[i]);
            if (k == 1 || n + 1 >= MAXPATH) {
                showmsg("output file is an input file: %s", path[i]);
                return 0;
            }
            path[i][n] = '_';
            path[i][n + 1] = '\0';
        }
    }
    // two outputs written into one file would be interleaved
    for (int i = 0; i < NOUTFILE; i++) {
        for (int j = i + 1; j < NOUTFILE && path[i][0]; j++) {
            if (!path[j][0] || !outfile_same(path[i], path[j])) continue;
            showmsg("two outputs name the same file: %s and %s", path[i], path[j]);
            return 0;
        }
    }
    // The first header's first and last observation times: those of the
    // epochs the scan saw pass the screening, of the systems with types. A
    // regular file gets the exact ones at the end; an output that is no
    // regular file (a pipe) keeps this header, which said 1970 before.
    convopt hopt = *opt;
    if (!hopt.tstart.time) {
        for (int s = 0; s < NSYS; s++) {
            if (opt->nobs[opt->rnxver >= 300 ? s : 0] <= 0 || !rs->scanfirst[s].time) continue;
            if (!hopt.tstart.time || timediff(rs->scanfirst[s], hopt.tstart) < 0.0) {
                hopt.tstart = rs->scanfirst[s];
            }
            if (!hopt.tend.time || timediff(rs->scanlast[s], hopt.tend) > 0.0) {
                hopt.tend = rs->scanlast[s];
            }
        }
    }
    for (int i = 0; i < NOUTFILE; i++) {
        if (!path[i][0]) continue;
        createdir(path[i]);
        if (!outfile_open(&rs->out[i], path[i])) {
            showmsg("file open error: %s", path[i]);
            remove_outputs(rs);
            return 0;
        }
        if (i == OUT_SBS) continue;
        const navset* nav = str->nav;
        if (!outfile_header(&rs->out[i],
                            [&](FILE* fp) { return write_header(fp, i, &hopt, nav); })) {
            showmsg("file write error: %s", path[i]);
            remove_outputs(rs);
            return 0;
        }
    }
    return 1;
}

// Slots in use: they are filled from the first one on.
int used_comments(const convopt* opt) {
    int n = 0;
    while (n < MAXCOMMENT && opt->comment[n][0]) n++;
    return n;
}

// Clears the comment lines the run added, those from slot `from` on: the
// station table and the "format: " and "log: " lines. Going back to a
// "format: " line kept the station table for the next session, and when
// the slots were full with the user's comments (no "format: " line stored)
// cleared those.
void clear_comments(convopt* opt, int from) {
    for (int i = from; i < MAXCOMMENT; i++) opt->comment[i][0] = '\0';
}

// The interval the final observation header says: the screening interval,
// or the multiple of it that the epochs written are apart when none came
// closer (a 30 s input screened at 10 s is a file of 30 s, not 10 s) and
// it fits the line's "%10.3f" (two epochs weeks apart would say 0.000).
double header_interval(const runstate* rs) {
    const double tint = rs->opt->tint;
    if (tint <= 0.0 || rs->mingap <= 0.0) return tint;
    const double k = std::floor(rs->mingap / tint + 0.5);
    return k > 1.0 && k * tint < 999999.9995 ? k * tint : tint;
}

// 1 ok, 0 a final header or a close failed.
int closefile(runstate* rs) {
    TRACE(3, "closefile:\n");
    int ok = 1;
    convopt hopt = *rs->opt;
    hopt.tint = header_interval(rs);
    const convopt* opt = &hopt;
    const navset* nav = rs->str->nav;
    for (int i = 0; i < NOUTFILE; i++) {
        outfile& o = rs->out[i];
        if (!o.fp) continue;
        // an output that received nothing is removed when this run created
        // it (a device, a link or a file that was there before is kept)
        int n = i == OUT_OBS ? rs->stat.nobs : i == OUT_SBS ? rs->stat.nsbs : rs->stat.nnav[i - 1];
        if (n == 0 && outfile_removable(&o)) {
            outfile_discard(&o);
            continue;
        }
        // records still in the stream buffer that cannot be written (a
        // full disk) are a write error, not one of the final header
        bool written = fflush(o.fp) == 0 && !ferror(o.fp);
        int r = !written || i == OUT_SBS ? outfile_close(&o)
                                         : outfile_final(&o, [&](FILE* fp) {
                                               return write_header(fp, i, opt, nav);
                                           });
        if (!written || !r) {
            showmsg(!written || i == OUT_SBS ? "file write error: %s" : "header rewrite error: %s",
                    o.path);
            ok = 0;
        }
    }
    return ok;
}

// ---- conversion pass ------------------------------------------------------

// Checks a stream after a writer call; 0 (and a message) on its first failure.
int checkwrite(runstate* rs, int i) {
    outfile& o = rs->out[i];
    if (!ferror(o.fp)) return 1;
    if (!rs->werr) showmsg("file write error: %s", o.path);
    rs->werr = 1;
    return 0;
}

// A time mark of the window written on its own (an event record) near the
// epoch at t, and counted as the writer writes it.
void writemark(runstate* rs, gnsstime mark, int valid, gnsstime t) {
    if (!inwin(rs->opt, mark)) return;
    obsrec r{};
    r.eventime = mark;
    r.timevalid = valid;
    const double dt = timediff(t, mark);
    outrinexevent(rs->out[OUT_OBS].fp, rs->opt, &r, dt);
    checkwrite(rs, OUT_OBS);
    if (std::fabs(dt) <= 60.0) rs->stat.nevt++;
}

// The time marks after the last epoch of an input file (no epoch came to
// carry them): written after it, the last epoch seen giving the 60 s
// limit. A RINEX input holds them in its stream reader, a u-blox log in
// the epoch flag of the last epoch (its TIM-TM2 came after the epoch), an
// SBF log in the epoch flag of an epoch past the window end that carried
// it, or in its reader when no epoch came after its external event.
void trailingmarks(runstate* rs) {
    strfile* str = rs->str;
    if (!rs->out[OUT_OBS].fp || !rs->tprev.time) return;
    if (str->format == STRFMT_RINEX) {
        rnxctr& rnx = str->rnx;
        for (const rnxmark& m : rnx.evwait) writemark(rs, m.time, m.valid, rs->tprev);
        if (timeisset(rnx.evtime)) {
            writemark(rs, rnx.evtime, rnx.evvalid, rs->tprev);
        }
        rnx.evwait.clear();
        rnx.evtime = gnsstime{};
    } else if (str->format == STRFMT_UBX || str->format == STRFMT_SEPT) {
        if (str->obs && str->obs->flag == 5 && !str->obs->data.empty()) {
            const obsrec& o = str->obs->data[0];
            writemark(rs, o.eventime, o.timevalid, rs->tprev);
            str->obs->flag = 0;
        }
        gnsstime m;
        if (heldmark_raw(&str->raw, &m)) writemark(rs, m, 1, rs->tprev);
    }
}

// Whether two stations of the list name the same receiver.
static bool samereceiver(const strfile* str, int a, int b) {
    const stainfo *sa = nullptr, *sb = nullptr;
    for (const stalistrec* p = str->stas; p; p = p->next) {
        if (p->staid == a) sa = &p->sta;
        if (p->staid == b) sb = &p->sta;
    }
    return sa && sb && strcmp(sa->rectype, sb->rectype) == 0 && strcmp(sa->recsno, sb->recsno) == 0;
}

// New-site event record before the first epoch of a new station.
void outrnxevent(runstate* rs, FILE* fp) {
    TRACE(3, "outrnxevent: event=%d\n", 3);
    strfile* str = rs->str;
    const convopt* opt = rs->opt;
    const stalistrec* sta = nullptr;
    for (const stalistrec* p = str->stas; p; p = p->next) {
        if (p->staid == str->staid && timediff(p->te, str->time) >= 0.0) sta = p;
    }
    // event flag in column 29 (RINEX 2) or, behind the record mark ">", 32
    if (opt->rnxver >= 300) {
        fprintf(fp, ">%*s%d%3d\n", 30, "", 3, sta ? 6 : 2);
    } else {
        fprintf(fp, "%*s%d%3d\n", 28, "", 3, sta ? 6 : 2);
    }
    rnxhline l;
    hl_init(&l);
    hl_text(&l, "EVENT: NEW SITE OCCUPATION", 60);
    hl_write(fp, &l, "COMMENT");
    if (!sta) {
        hl_init(&l);
        hl_fmt(&l, "%04d", str->staid);
        hl_write(fp, &l, "MARKER NAME");
        return;
    }
    const stainfo* s = &sta->sta;
    hl_init(&l);
    hl_text(&l, s->name, 60);
    hl_write(fp, &l, "MARKER NAME");
    hl_init(&l);
    hl_text(&l, s->recsno, 20);
    hl_text(&l, s->rectype, 20);
    hl_text(&l, s->recver, 20);
    hl_write(fp, &l, "REC # / TYPE / VERS");
    hl_init(&l);
    hl_text(&l, s->antsno, 20);
    hl_text(&l, s->antdes, 20);
    hl_write(fp, &l, "ANT # / TYPE");
    hl_init(&l);
    double mk[3];
    stamarker(s, mk);
    hl_fmt(&l, "%14.4f%14.4f%14.4f", mk[0], mk[1], mk[2]);
    hl_write(fp, &l, "APPROX POSITION XYZ");
    double hen[3];
    if (!stadelta(s, hen)) {
        TRACE(2, "failed to output RINEX option antenna delta from xyz due to no station "
                 "position\n");
    }
    hl_init(&l);
    hl_fmt(&l, "%14.4f%14.4f%14.4f", hen[0], hen[1], hen[2]);
    hl_write(fp, &l, "ANTENNA: DELTA H/E/N");
}

// Orders the resolved half-cycle periods the scan found by their start, so
// that those of an observation are found by a search: a walk of the whole
// list for every observation took a time that grew with the square of the
// log's length (a 12-hour 1 Hz log 8.8 s, 6 hours 2.6 s).
void index_halfc(runstate* rs) {
    for (int s = 0; s < MAXSAT; s++) {
        for (int j = 0; j < NSLOT; j++) {
            std::vector<halfper>& v = rs->halfidx[s][j];
            v.clear();
            for (const halfcycrec* p = rs->str->halfc[s][j]; p; p = p->next) {
                if (p->stat >= 2 && p->stat <= 4) v.push_back({p->ts, p->te, p->te, p->stat});
            }
            std::stable_sort(v.begin(), v.end(), [](const halfper& a, const halfper& b) {
                return timediff(a.ts, b.ts) < 0.0;
            });
            for (size_t i = 1; i < v.size(); i++) {
                if (timediff(v[i - 1].temax, v[i].temax) > 0.0) v[i].temax = v[i - 1].temax;
            }
        }
    }
}

// Applies the resolved half-cycle periods that hold the observation's time
// (within 0.025 s): each moves the phase by its half cycle and clears the
// unresolved flag; the converter marks are cleared.
void halfc_correct(const runstate* rs, obsrec* o) {
    if (o->sat < 1 || o->sat > MAXSAT) return;
    for (int j = 0; j < NSLOT; j++) {
        const std::vector<halfper>& v = rs->halfidx[o->sat - 1][j];
        // the periods that start before the time, then back while one of
        // them may still end after it
        size_t i = static_cast<size_t>(
            std::partition_point(v.begin(), v.end(),
                                 [o](const halfper& p) { return timediff(o->time, p.ts) >= -0.025; }) -
            v.begin());
        while (i > 0 && timediff(o->time, v[i - 1].temax) <= 0.025) {
            const halfper& p = v[--i];
            if (timediff(o->time, p.te) > 0.025) continue;
            if (o->cp[j] != 0.0) {
                if (p.stat == 2) o->cp[j] += 0.5;
                if (p.stat == 3) o->cp[j] -= 0.5;
            }
            o->lli[j] &= static_cast<uint8_t>(~2);
        }
        o->lli[j] &= static_cast<uint8_t>(~0xC0);
    }
}

// Whether two epochs hold the same observations: the same satellites in the
// same order with the same signals and values. The loss-of-lock flags are
// left out: a decoder that sees its stream go back may flag the same
// observations otherwise the second time; so are the SNRs, which a
// decoder may take from a block of the epoch before (Septentrio); and so
// is the slot a signal takes, which a decoder may give in the order the
// signals were first met. Ranges, phases and Dopplers equal to the last
// bit are the same measurement.
// A time mark is compared too: a mark met only the second time is kept
// with its epoch.
bool same_signals(const obsrec& x, const obsrec& y) {
    int nx = 0, ny = 0;
    for (int j = 0; j < NSLOT; j++) {
        if (y.code[j]) ny++;
        if (!x.code[j]) continue;
        nx++;
        int k = 0;
        while (k < NSLOT && y.code[k] != x.code[j]) k++;
        if (k == NSLOT || x.pr[j] != y.pr[k] || x.cp[j] != y.cp[k] || x.dop[j] != y.dop[k]) {
            return false;
        }
    }
    return nx == ny;
}

bool same_epoch(const std::vector<obsrec>& a, const std::vector<obsrec>& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        const obsrec &x = a[i], &y = b[i];
        if (x.sat != y.sat || x.rcv != y.rcv || timediff(x.time, y.time) != 0.0 ||
            x.timevalid != y.timevalid || timediff(x.eventime, y.eventime) != 0.0 ||
            !same_signals(x, y)) {
            return false;
        }
    }
    return true;
}

void convobs(runstate* rs) {
    TRACE(3, "convobs :\n");
    strfile* str = rs->str;
    convopt* opt = rs->opt;
    obsset* obs = str->obs;
    const int n = static_cast<int>(obs->data.size());
    FILE* fp = rs->out[OUT_OBS].fp;
    if (fp && n > 0) {
        gnsstime t = obs->data[0].time;
        bool write = true;
        auto onemark = [&](gnsstime mark, int valid) { writemark(rs, mark, valid, t); };
        // the marks of a RINEX input's event records before the epoch's own
        // (the stream reader of other inputs holds none)
        const std::vector<rnxmark>& moremarks = str->rnx.evmore;
        if (rs->tprev.time && timediff(t, rs->tprev) < -opt->ttol) {
            write = false;
            rs->nback++;
        } else if (rs->tprev.time && rs->file != rs->tprevfile &&
                   timediff(t, rs->tprev) <= opt->ttol) {
            // files that overlap (the same hour twice, or a day file and one
            // of its hours) hold the epoch where one ends and the next takes
            // over twice: the file before gave it, written again it would be
            // an epoch of the same time doubled in the output
            write = false;
            rs->nsame++;
        } else if (rs->tprev.time && timediff(t, rs->tprev) <= opt->ttol &&
                   same_epoch(rs->prevep, obs->data)) {
            // a log that replays what it sent (a receiver's buffer sent
            // again, a log joined with its own tail) gives the epoch where
            // the replay catches up with the log twice: the copy adds nothing
            write = false;
            rs->nrep++;
        }
        // whether any of a record's NSLOT flags has one of the bits: most
        // records have no slip, most satellites none pending
        auto anyof = [](const uint8_t* a, uint8_t bits) {
            uint8_t x = 0;
            for (int j = 0; j < NSLOT; j++) x |= a[j];
            return (x & bits) != 0;
        };
        if (write) {
            for (const obsrec& o : obs->data) {
                if (o.sat < 1 || o.sat > MAXSAT || !anyof(o.lli, 1)) continue;
                for (int j = 0; j < NSLOT; j++) {
                    if (o.lli[j] & 1) str->slips[o.sat - 1][j] = 1;
                }
            }
            rs->tprev = t;
            rs->tprevfile = rs->file;
            rs->prevep = obs->data;
            if (!on_interval(opt, t)) write = false;
            if (!inwin(opt, t)) write = false;
            // an epoch of which the writer keeps no record (systems,
            // satellites or all types deselected) is no epoch of the file:
            // counting it would leave a file of headers with a first and
            // last observation time but not one epoch
            if (write && outrnxobsn(opt, obs->data.data(), n, 1) <= 0) write = false;
            // A time mark is no observation: the epoch that carries it left
            // out (off the interval, outside the window, no record kept), it
            // is written on its own where the epoch would have been, when it
            // lies in the window itself (with the epoch it was lost). So are
            // the marks of the event records of a RINEX input before the
            // epoch's own (an epoch carries one): they were lost for it.
            if (!write && obs->flag == 5) {
                for (const rnxmark& m : moremarks) onemark(m.time, m.valid);
                onemark(obs->data[0].eventime, obs->data[0].timevalid);
            }
        }
        if (write) {
            for (obsrec& o : obs->data) {
                if (o.sat < 1 || o.sat > MAXSAT || !anyof(str->slips[o.sat - 1], 0xFF)) continue;
                for (int j = 0; j < NSLOT; j++) {
                    if (o.cp[j] != 0.0 && str->slips[o.sat - 1][j]) {
                        o.lli[j] |= 1;
                        str->slips[o.sat - 1][j] = 0;
                    }
                }
            }
            // The epochs of an RTCM 2 log before its first station message
            // (station 0, none yet) are the first station's: its message
            // starts no new site. (In other streams 0 is a station id.)
            const bool first = str->format == STRFMT_RTCM2 && rs->laststaid == 0 && !rs->named;
            if (str->staid != rs->laststaid && !first) {
                if (rs->laststaid >= 0) outrnxevent(rs, fp);
                // A new station of a stream is another receiver's phases; a
                // RINEX file's new site or antenna (stop and go) later on is
                // the same receiver's, whose own flags say where it lost lock,
                // unless the station names another receiver (files of two
                // receivers joined).
                const bool keeplock = str->format == STRFMT_RINEX && rs->laststaid >= 0 &&
                                      samereceiver(str, rs->laststaid, str->staid);
                for (obsrec& o : obs->data) {
                    if (keeplock) break;
                    for (int j = 0; j < NSLOT; j++) {
                        if (o.cp[j] != 0.0) o.lli[j] |= 1;
                    }
                }
            }
            rs->laststaid = str->staid;
            if (str->staid != 0) rs->named = true;
            if (opt->halfcyc) {
                for (obsrec& o : obs->data) halfc_correct(rs, &o);
            }
            if (opt->sortsats) {
                // the decoders put the time mark into the first record, where
                // the writer takes it: it stays there, whichever record the
                // sort puts first
                const gnsstime evt = obs->data[0].eventime;
                const int evvalid = obs->data[0].timevalid;
                qsort(obs->data.data(), obs->data.size(), sizeof(obsrec), cmpobs);
                obs->data[0].eventime = evt;
                obs->data[0].timevalid = evvalid;
            }
            if (keeps_input_shift(str, opt)) unshift_input(str->rnx.tobs, obs);
            clear_foreign_bit2(str, opt, obs);
            if (obs->flag == 5) {
                for (const rnxmark& m : moremarks) onemark(m.time, m.valid);
            }
            outrnxobsb(fp, opt, obs->data.data(), n, obs->flag);
            checkwrite(rs, OUT_OBS);
            if (obs->flag == 5) rs->stat.nevt++;
            if (opt->tstart.time) {
                const double gap = timediff(t, opt->tend);
                if (gap > 0.0 && (rs->mingap == 0.0 || gap < rs->mingap)) rs->mingap = gap;
            }
            if (!opt->tstart.time) opt->tstart = t;
            opt->tend = t;
            rs->stat.nobs++;
        }
        // the mark is written (or dropped) with its epoch: left set, the
        // next epoch written counted it again
        obs->flag = 0;
    }
    // approximate position by a single point solution while none is known
    if (!opt->keeppos && n > 0 && opt->apppos[0] == 0.0 && opt->apppos[1] == 0.0 &&
        opt->apppos[2] == 0.0) {
        prcopt popt = prcopt_default;
        popt.navsysbits = opt->navsys;
        solrec sol{};
        char msg[MAXPNTMSG] = "";
        if (pntpos(obs->data.data(), n, str->nav, &popt, &sol, nullptr, nullptr, msg)) {
            for (int i = 0; i < 3; i++) opt->apppos[i] = sol.rr[i];
        } else {
            TRACE(2, "point position error (%s)\n", msg);
        }
    }
}

int64_t bits(double x) {
    int64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Builds a navkey field by field.
struct keyb {
    navkey k;
    keyb& i(int64_t v) {
        k.push_back(v);
        return *this;
    }
    keyb& d(const double* v, int n = 1) {
        for (int j = 0; j < n; j++) k.push_back(bits(v[j]));
        return *this;
    }
    keyb& t(const gnsstime& v) {
        i(static_cast<int64_t>(v.time));
        return d(&v.sec);
    }
};

navkey eph_key(const ephrec& e, int set) {
    keyb b;
    b.i(0).i(set).i(e.sat).i(e.iode).i(e.iodc).i(e.sva).i(e.svh).i(e.week).i(e.code).i(e.flag);
    b.t(e.toe).t(e.toc).t(e.ttr).d(&e.a).d(&e.e).d(&e.i0).d(&e.omg0).d(&e.omg).d(&e.m0);
    b.d(&e.deln).d(&e.omgd).d(&e.idot).d(&e.crc).d(&e.crs).d(&e.cuc).d(&e.cus).d(&e.cic);
    b.d(&e.cis).d(&e.toes).d(&e.fit).d(&e.f0).d(&e.f1).d(&e.f2).d(e.tgd, 6).d(&e.adot);
    b.d(&e.ndot);
    return b.k;
}

navkey geph_key(const gephrec& g) {
    keyb b;
    b.i(1).i(g.sat).i(g.iode).i(g.frq).i(g.svh).i(g.flags).i(g.sva).i(g.age).t(g.toe).t(g.tof);
    b.d(g.pos, 3).d(g.vel, 3).d(g.acc, 3).d(&g.taun).d(&g.gamn).d(&g.dtaun);
    return b.k;
}

navkey sbs_key(const sephrec& h) {
    keyb b;
    b.i(2).i(h.sat).t(h.t0).t(h.tof).i(h.sva).i(h.svh).d(h.pos, 3).d(h.vel, 3).d(h.acc, 3);
    b.d(&h.af0).d(&h.af1);
    return b.k;
}

// Whether a navigation record is not yet written. A log that replays what
// it sent (a receiver's buffer sent again, a log joined with its own tail,
// files that overlap) hands the decoder the ephemerides again, older ones
// first, which it takes for new: the record written before is left out.
bool first_write(runstate* rs, const navkey& key) {
    if (rs->navdone.insert(key).second) return true;
    rs->navsame++;
    return false;
}

// Whether any navigation output is open (navigation is written).
bool navopen(const runstate* rs) {
    for (int j = OUT_NAV; j <= OUT_INAV; j++) {
        if (rs->out[j].fp) return true;
    }
    return false;
}

// An ephemeris of a system that no navigation file of the version holds
// (the version's records, or its observations, lack the system): counted
// for the word at the end, when navigation is written.
void navunheld(runstate* rs, int sys) {
    if (navopen(rs)) rs->navunheld[sys2idx(sys)]++;
}

// Whether navigation output i is open. An ephemeris whose file the user
// did not name while naming another is counted, once, for the word at the
// end: at RINEX 2 the GLONASS, SBAS and Galileo files of their own (-v 2.11
// -n only), with -sepnav those of every system but GPS, at 3.x without it
// the one navigation file (-g only).
bool navfile(runstate* rs, int i, int sys, const navkey& key) {
    if (rs->out[i].fp) return true;
    if (navopen(rs) && rs->navdone.insert(key).second) rs->navnofile[sys2idx(sys)]++;
    return false;
}

void convnav(runstate* rs) {
    TRACE(3, "convnav :\n");
    strfile* str = rs->str;
    const convopt* opt = rs->opt;
    const navset* nav = str->nav;
    int prn, sat = str->ephsat, set = str->ephset;
    int sys = satsys(sat, &prn);
    bool sep = opt->rnxver < 300 || opt->sepnav;
    if (!(sys & (opt->navsys | rs->verdrop)) || opt->exsats[sat - 1]) return;
    gnsstime ts = opt->ts.time ? timeadd(opt->ts, -nav_margin(sys)) : opt->ts;
    if (!screent(str->time, ts, opt->te, 0.0)) return;
    // a system selected but left out by the version's observation files
    if (!(sys & opt->navsys)) {
        navunheld(rs, sys);
        return;
    }
    int i = OUT_NAV, r = 0;
    if (sys == SYS_GLO) {
        if (sep) i = OUT_GNAV;
        if (prn < 1 || prn > static_cast<int>(nav->geph.size())) return;
        const gephrec& g = nav->geph[prn - 1];
        const navkey key = geph_key(g);
        if (!navfile(rs, i, sys, key) || !first_write(rs, key)) return;
        r = outrnxgnavb(rs->out[i].fp, opt, &g);
    } else if (sys == SYS_SBS) {
        if (sep) i = OUT_HNAV;
        if (prn - MINPRNSBS >= static_cast<int>(nav->seph.size())) return;
        const sephrec& h = nav->seph[prn - MINPRNSBS];
        const navkey key = sbs_key(h);
        if (!navfile(rs, i, sys, key) || !first_write(rs, key)) return;
        r = outrnxhnavb(rs->out[i].fp, opt, &h);
    } else {
        if (sep) {
            i = sys == SYS_GAL   ? OUT_LNAV
                : sys == SYS_QZS ? OUT_QNAV
                : sys == SYS_BDS ? OUT_CNAV
                : sys == SYS_IRN ? OUT_INAV
                                 : OUT_NAV;
        }
        size_t k = static_cast<size_t>(sat - 1 + MAXSAT * set);
        if (opt->rnxver < rnxnav_minver(sys)) {
            navunheld(rs, sys);
            return;
        }
        if (set < 0 || k >= nav->eph.size()) return;
        const ephrec& e = nav->eph[k];
        const navkey key = eph_key(e, set);
        if (!navfile(rs, i, sys, key) || !first_write(rs, key)) return;
        r = outrnxnavb(rs->out[i].fp, opt, &e);
    }
    if (r) rs->stat.nnav[i - 1]++;
    checkwrite(rs, i);
}

void convsbs(runstate* rs) {
    TRACE(3, "convsbs :\n");
    strfile* str = rs->str;
    const convopt* opt = rs->opt;
    const sbsmsg* msg = &str->raw.sbs;
    gnsstime t = gpst2time(msg->week, msg->tow);
    if (!screent(t, opt->ts, opt->te, 0.0)) return;
    if (rs->tsbs.time && timediff(t, rs->tsbs) < -opt->ttol) return;
    // a replay (a receiver's buffer sent again, a log joined with its own
    // tail) catches up with the log at the messages of the last second
    // taken: those are taken once
    if (rs->tsbs.time && timediff(t, rs->tsbs) <= opt->ttol) {
        for (const sbsmsg& m : rs->sbsat) {
            if (m.prn == msg->prn && m.week == msg->week && m.tow == msg->tow &&
                std::memcmp(m.msg, msg->msg, sizeof m.msg) == 0) {
                rs->sbssame++;
                return;
            }
        }
    } else {
        rs->sbsat.clear();
    }
    rs->tsbs = t;
    rs->sbsat.push_back(*msg);
    int prn = msg->prn, sat;
    if (prn >= MINPRNSBS && prn <= MAXPRNSBS) {
        sat = satno(SYS_SBS, prn);
    } else if (prn >= 183 && prn <= 191) {
        sat = satno(SYS_QZS, prn + 10);
    } else {
        TRACE(2, "sbas message satellite error: prn=%d\n", prn);
        return;
    }
    if (sat <= 0 || opt->exsats[sat - 1]) return;
    if (rs->out[OUT_SBS].fp) {
        sbsoutmsg(rs->out[OUT_SBS].fp, msg);
        rs->stat.nsbs++;
        checkwrite(rs, OUT_SBS);
    }
    if (!(opt->navsys & SYS_SBS)) return;
    if (sbsupdatecorr(msg, str->nav) != 9) return;
    int i = (opt->rnxver < 300 || opt->sepnav) ? OUT_HNAV : OUT_NAV;
    if (prn < MINPRNSBS || prn - MINPRNSBS >= static_cast<int>(str->nav->seph.size())) return;
    const sephrec& h = str->nav->seph[prn - MINPRNSBS];
    const navkey key = sbs_key(h);
    if (!navfile(rs, i, SYS_SBS, key) || !first_write(rs, key)) return;
    if (outrnxhnavb(rs->out[i].fp, opt, &h)) rs->stat.nnav[i - 1]++;
    checkwrite(rs, i);
}

// 0 done, -1 aborted.
int conv_pass(runstate* rs) {
    strfile* str = rs->str;
    const convopt* opt = rs->opt;
    // The decoders start again just before the first time of the scan, as
    // they start before a start time: a decoder that takes a message of its
    // current time for a repeat (NVS) or for more of the epoch it holds
    // (Hemisphere 76/66) would drop the first epoch or add it to the scan's
    // last one.
    str->time = str->tstart.time ? timeadd(str->tstart, -1.0) : str->tstart;
    // the scan pass read the same epochs: the mark flag of its last marked
    // epoch would be counted again with the first epoch written, and its
    // last epoch is no part of the first
    if (str->obs) {
        str->obs->flag = 0;
        str->obs->data.clear();
    }
    // An RTCM 2 decoder refuses the messages of any station but the one it
    // holds: holding a station of the scan, it would drop what a log sends
    // before its first station message, which the scan (starting with none)
    // took. It starts with none, as the scan did, and takes what the scan
    // took.
    if (str->format == STRFMT_RTCM2) str->rtcm.staid = 0;
    if (opt->halfcyc) index_halfc(rs);
    for (size_t i = 0; i < rs->paths.size() && !rs->werr; i++) {
        if (!rs->hasdata[i]) continue;
        if (str->format == STRFMT_RINEX) {
            const runstate::rnxsta& a = rs->rnxat[i];
            str->rnx.sta = a.sta;
            str->rnx.stalast = a.stalast;
            str->rnx.staid = a.staid;
            str->rnx.staheld = a.staheld;
        }
        if (!open_strfile(str, rs->paths[i].c_str())) continue;
        rs->file = i;
        const int nback = rs->nback, nsame = rs->nsame, nrep = rs->nrep, navsame = rs->navsame,
                  sbssame = rs->sbssame;
        const long overflowed = obs_overflow_count();
        for (int cnt = 0; !rs->werr; cnt++) {
            int type = input_strfile(str);
            if (type < -1) break;
            if (cnt % 11 == 0 && showstat(rs->sess, str->time, str->time, &rs->stat)) {
                close_strfile(str);
                return -1;
            }
            if (int past = past_end(str, type, opt)) {
                if (past == 2) continue;
                if (held_before_end(str, type, opt)) convobs(rs);
                break;
            }
            switch (type) {
                case -1: rs->stat.nerr++; break;
                case 1: convobs(rs); break;
                case 2: convnav(rs); break;
                case 3: convsbs(rs); break;
                default: break;
            }
        }
        if (!rs->werr) trailingmarks(rs);
        close_strfile(str);
        // The epochs of a file go out in time order: those before an epoch
        // already written (a file given after a later one, as a wild card
        // lists "rov10" before "rov9", or a receiver time set back) are left
        // out, and said so.
        auto left_out = [&](int now, int before, const char* what) {
            if (now > before) showmsg("%s: %d %s", rs->paths[i].c_str(), now - before, what);
        };
        left_out(rs->nback, nback,
                 "observation epochs not written: earlier than an epoch written before");
        left_out(rs->nsame, nsame,
                 "observation epochs not written: at the time of an epoch of a file before");
        left_out(rs->nrep, nrep,
                 "observation epochs not written: a repeat of the epoch written before");
        left_out(rs->navsame, navsame,
                 "navigation records not written: the same as one written before");
        left_out(rs->sbssame, sbssame, "SBAS messages not written: the same as one written before");
        // the decoders keep the first MAXOBS records of an epoch
        if (const long lost = obs_overflow_count() - overflowed; lost > 0) {
            showmsg("%s: %ld observations dropped: an epoch keeps at most %d satellites",
                    rs->paths[i].c_str(), lost, MAXOBS);
        }
    }
    // observations and ephemerides of systems that the version's files do
    // not hold (rnxobs_systems, rnxnav_minver) would be left out without a
    // word
    static const char* const names[NSYS] = {"GPS",  "GLONASS", "Galileo", "QZSS",
                                            "SBAS", "BeiDou",  "NavIC"};
    for (int k = 0; k < NSYS; k++) {
        if (!(rs->verseen & SYSBITS[k])) continue;
        int v = 0;  // the first later version whose observations hold the system
        for (int w : {211, 212, 300, 301, 302, 303}) {
            if (w > opt->rnxver && (rnxobs_systems(w) & SYSBITS[k])) {
                v = w;
                break;
            }
        }
        showmsg("%s: %s observations not written: RINEX %.2f has no %s observations (-v %.2f or "
                "later)", rs->ipath, names[k], opt->rnxver / 100.0, names[k], v / 100.0);
    }
    for (int k = 0; k < NSYS; k++) {
        if (!rs->navunheld[k]) continue;
        const int v = rnxnav_minver(SYSBITS[k]);
        showmsg("%s: %d %s ephemerides not written: RINEX %.2f has no %s navigation records "
                "(-v %.2f or later)", rs->ipath, rs->navunheld[k], names[k],
                opt->rnxver / 100.0, names[k], v / 100.0);
    }
    // the option that names the file the system's records go to: its file
    // of its own (RINEX 2, -sepnav), else the one navigation file (a -g
    // named at 3.04 takes nothing)
    static const char* const fileopt[NSYS] = {"-n", "-g", "-l", "-q", "-h", "-b", "-i"};
    const bool sep = opt->rnxver < 300 || opt->sepnav;
    for (int k = 0; k < NSYS; k++) {
        if (!rs->navnofile[k]) continue;
        showmsg("%s: %d %s ephemerides not written: no output file takes them (%s)", rs->ipath,
                rs->navnofile[k], names[k], sep ? fileopt[k] : "-n");
    }
    return 0;
}

}  // namespace

// ---- interface ------------------------------------------------------------

int showstat(int sess, gnsstime ts, gnsstime te, const convstats* stat) {
    char buf[1024], s[40];
    int n = 0;
    auto add = [&](const char* fmt, auto... args) {
        if (n >= static_cast<int>(sizeof(buf))) return;
        int k = snprintf(buf + n, sizeof(buf) - n, fmt, args...);
        if (k > 0) n += k;
    };
    if (sess > 0) add("(%d) ", sess);
    if (ts.time) {
        time2str(ts, s, 0);
        add("%s", s);
    }
    if (te.time && timediff(te, ts) > 0.9) {
        time2str(te, s, 0);
        add("-%s", s + 5);
    }
    add("%s", ": ");
    const int32_t cnt[11] = {stat->nobs,    stat->nnav[0], stat->nnav[1], stat->nnav[2],
                             stat->nnav[3], stat->nnav[4], stat->nnav[5], stat->nnav[6],
                             stat->nsbs,    stat->nerr,    stat->nevt};
    const char letters[] = "ONGHQLCISET";
    for (int i = 0; i < 11; i++) {
        if (cnt[i]) add("%c=%d%s", letters[i], cnt[i], i < 10 ? " " : "");
    }
    if (n >= static_cast<int>(sizeof(buf))) n = sizeof(buf) - 1;
    buf[n] = '\0';
    return showmsg("%s", buf);
}

int cmpobs(const void* a, const void* b) {
    const obsrec* p = static_cast<const obsrec*>(a);
    const obsrec* q = static_cast<const obsrec*>(b);
    return static_cast<int>(p->sat) - static_cast<int>(q->sat);
}

static const char* outname(const char* const* ofile, int i) {
    return ofile && ofile[i] ? ofile[i] : "";
}

namespace {

// One session as convrnx_s; *nout: records written to all outputs, name:
// the expanded input path.
int run_session(int sess, int format, convopt* opt, int verdrop, const char* file,
                const char* const* ofile, int* nout, char (&name)[MAXPATH]) {
    *nout = 0;
    name[0] = '\0';
    TRACE(3, "convrnx_s: sess=%d format=%d file=%s ofile=%s %s %s %s %s %s %s %s %s\n", sess,
          format, file ? file : "", outname(ofile, 0), outname(ofile, 1), outname(ofile, 2),
          outname(ofile, 3), outname(ofile, 4), outname(ofile, 5), outname(ofile, 6),
          outname(ofile, 7), outname(ofile, 8));
    auto rs = std::unique_ptr<runstate>(new (std::nothrow) runstate);
    if (!rs) return 0;
    rs->sess = sess;
    rs->format = format;
    rs->opt = opt;
    rs->verdrop = verdrop;
    const char* staid = opt->staid[0] ? opt->staid : "0000";
    if (!file || reppath(file, rs->ipath, opt->ts, staid, "") < 0) {
        showmsg("no time for input file: %s", file ? file : "");
        return 0;
    }
    copystr(name, rs->ipath);
    // one match past the count taken tells a wild card that matches too many
    // files, which would otherwise lose its last ones unsaid
    rs->paths = expaths(rs->ipath, MAXINPATH + 1);
    int n = static_cast<int>(rs->paths.size());
    if (n <= 0) {
        showmsg("no input file: %s", rs->ipath);
        return 0;
    }
    if (n > MAXINPATH) {
        showmsg("more than %d input files match %s", MAXINPATH, rs->ipath);
        return 0;
    }
    // every input is read twice (a scan pass, then the conversion): a pipe
    // or a device gives its data only once and would stall the second pass,
    // a directory holds none
    for (const std::string& p : rs->paths) {
        if (plat_exists(p.c_str()) && !plat_isregular(p.c_str())) {
            showmsg("input is not a regular file: %s", p.c_str());
            return 0;
        }
    }
    rs->hasdata.assign(n, 0);
    rs->rnxat.assign(n, {});

    if (!(rs->str = init_strfile(format, opt))) return 0;
    strfile* str = rs->str;

    int nopen = 0;
    if (scan_file(rs.get(), &nopen) < 0) {
        free_strfile(str);
        return 0;
    }
    if (nopen == 0) {
        // each file's own message said why (not found, no RINEX header,
        // compact RINEX...); for one file it stands as the reason, and a
        // summary of "could not be opened" named the wrong cause
        if (n > 1) showmsg("no input file could be read: %s", rs->ipath);
        free_strfile(str);
        return 0;
    }
    setopt_obstype(rs.get());
    rs->ncomment = used_comments(opt);
    setopt_sta(rs.get());
    if (opt->phshift) setopt_phshift(opt);
    if (keeps_input_shift(str, opt)) setopt_rnxshift(opt, str->rnx.tobs);
    clear_navtables(str->nav);
    rewind_strfile(str);
    trace_stalist(str);

    const char* fmtname = format >= 0 && format <= STRFMT_NMEA ? formatstrs[format] : "";
    rs->comlost |= !rnxcomment(opt, "format: %s", fmtname);
    if (opt->rcvopt[0]) rs->comlost |= !rnxcomment(opt, "options: %s", opt->rcvopt);
    for (int i = 0; i < n; i++) {
        if (rs->hasdata[i]) rs->comlost |= !rnxcomment(opt, "log: %s", rs->paths[i].c_str());
    }
    // the user's comments (-hc) may have taken every slot
    if (rs->comlost) {
        showmsg("the %d header comment lines are full: the converter's own comments "
                "(format:, log:) not written whole", MAXCOMMENT);
    }

    if (!openfile(rs.get(), ofile)) {
        clear_comments(opt, rs->ncomment);
        free_strfile(str);
        return 0;
    }
    int abort = conv_pass(rs.get());
    int ok = closefile(rs.get()) && !rs->werr;
    // Files of a wild card refused as compressed or compact were said one
    // by one, but the run went on to status 0 with their data missing: a
    // single such file fails the run, and so does one among several (the
    // others are converted).
    if (!abort && ok && rs->npacked > 0) {
        showmsg("%d of the %d files of %s not converted: compressed or compact, decompress "
                "them first", rs->npacked, n, rs->ipath);
        ok = 0;
    }
    // So does a file of them that could not be opened (unreadable, a link
    // to nothing, removed since the listing).
    if (!abort && ok && rs->nunopened > 0) {
        showmsg("%d of the %d files of %s not converted: they could not be opened",
                rs->nunopened, n, rs->ipath);
        ok = 0;
    }
    const convstats& st = rs->stat;
    *nout = st.nobs + st.nsbs;
    for (int32_t k : st.nnav) *nout += k;
    // a stream without observations (or none in the window) says so
    if (!abort && ok && rs->out[OUT_OBS].path[0] && st.nobs == 0) {
        showmsg("no observation data in %s", rs->ipath);
    }
    showstat(sess, opt->tstart, opt->tend, &rs->stat);
    clear_comments(opt, rs->ncomment);
    free_strfile(str);
    return abort ? -1 : ok ? 1 : 0;
}

// The end of a run that wrote nothing at all: a failure with its reason.
int nothing_written(const char* name) {
    showmsg("nothing converted from %s", name);
    return 0;
}

// One session that fails when it writes nothing at all.
int one_session(int sess, int format, convopt* opt, int verdrop, const char* file,
                const char* const* ofile) {
    int nout = 0;
    char name[MAXPATH];
    int stat = run_session(sess, format, opt, verdrop, file, ofile, &nout, name);
    return stat == 1 && nout == 0 ? nothing_written(name) : stat;
}

}  // namespace

int convrnx_s(int sess, int format, convopt* opt, const char* file, const char* const* ofile) {
    return one_session(sess, format, opt, 0, file, ofile);
}

int convrnx(int format, convopt* opt, const char* file, const char* const* ofile) {
    TRACE(3, "convrnx: format=%d file=%s ofile=%s %s %s %s %s %s %s %s %s\n", format,
          file ? file : "", outname(ofile, 0), outname(ofile, 1), outname(ofile, 2),
          outname(ofile, 3), outname(ofile, 4), outname(ofile, 5), outname(ofile, 6),
          outname(ofile, 7), outname(ofile, 8));
    auto copt = std::unique_ptr<convopt>(new (std::nothrow) convopt(*opt));
    if (!copt) return 0;
    convopt* o = copt.get();
    showempty();
    o->navsys &= rnxobs_systems(o->rnxver);
    if (o->rnxver < 211) o->freqtype &= 0x03;
    // selected systems that the version's observation files do not hold
    // are left out, and said so
    const int verdrop = opt->navsys & ~o->navsys;
    if (o->tunit <= 0.0 || !o->ts.time || !o->te.time) {
        o->tstart = o->tend = gnsstime{};
        int stat = one_session(0, format, o, verdrop, file, ofile);
        opt->tstart = o->tstart;
        opt->tend = o->tend;
        return stat;
    }
    if (timediff(o->ts, o->te) >= 0.0) {
        showmsg("no period");
        return 0;
    }
    double tu = std::min(o->tunit, 86400.0);
    int week;
    double t0 = time2gpst(o->ts, &week);
    int result = 1, nall = 0;
    char name[MAXPATH] = "";
    for (int i = 0;; i++) {
        gnsstime ts = gpst2time(week, tu * floor(t0 / tu) + i * tu);
        if (timediff(ts, opt->te) > -o->ttol) break;
        gnsstime te = timeadd(ts, tu);
        if (timediff(ts, opt->ts) < 0.0) ts = opt->ts;
        if (timediff(te, opt->te) > 0.0) te = opt->te;
        o->ts = ts;
        o->te = te;
        if (opt->trtcm.time) o->trtcm = timeadd(opt->trtcm, timediff(ts, opt->ts));
        o->tstart = o->tend = gnsstime{};
        int nout = 0;
        int stat = run_session(i + 1, format, o, verdrop, file, ofile, &nout, name);
        opt->tstart = o->tstart;
        opt->tend = o->tend;
        if (stat < 0) return -1;
        if (stat == 0) result = 0;
        nall += nout;
    }
    // a session without data is no failure; a run without any is
    return result == 1 && nall == 0 ? nothing_written(name[0] ? name : file) : result;
}
