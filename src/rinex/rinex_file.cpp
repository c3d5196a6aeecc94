// Whole RINEX observation, navigation and clock files.
#include "rinex/rinex_file.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/records.h"
#include "rinex/rinex_header.h"
#include "rinex/rinex_nav.h"
#include "rinex/rinex_obs.h"
#include "core/setutil.h"
#include "core/strutil.h"
#include "core/trace.h"

constexpr int OBS_INIT = 262144;  // first capacity of the observation buffer
constexpr int CLK_GROW = 1024;    // least growth of the clock array
constexpr double DTTOL = 0.025;   // epoch tolerance (s)

// ---- observation body ------------------------------------------------------

// Appends one epoch's records, growing the buffer from OBS_INIT by doubling.
static bool add_obs(obsset* obs, const obsrec* data, int n) {
    std::vector<obsrec>& v = obs->data;
    size_t cap = v.capacity();
    try {
        if (v.size() + (size_t)n > cap) {
            size_t ncap = cap ? cap * 2 : OBS_INIT;
            while (ncap < v.size() + (size_t)n) ncap *= 2;
            cap = ncap;
            v.reserve(ncap);
        }
        v.insert(v.end(), data, data + n);
        return true;
    } catch (const std::bad_alloc&) {
        TRACE(1, "addobsdata: malloc error n=%dx%d\n", (int)sizeof(obsrec), (int)cap);
        std::vector<obsrec>().swap(v);
        return false;
    }
}

// Per-file state of an observation body: slip flags of dropped epochs and
// the last completed epoch.
struct obsread {
    uint8_t slips[MAXSAT][NSLOT];
    gnsstime tlast;  // time of the last completed epoch
    bool have;       // an epoch was completed (tlast is set)
    bool lastevent;  // the last completed epoch was read right after an event
    double dtgrid;   // the epoch interval: the shortest between two completed
                     // epochs, neither read right after an event (s; 0 unknown)
    size_t nlast;    // records of the last completed epoch
    bool stored;     // whether the last completed epoch was stored
};

// An epoch read right after an event may be an extra one off the grid that
// was kept because the interval was not known yet: no spacing from or to it
// gives the interval.
static void complete(obsread* r, gnsstime t, size_t n, bool stored, bool afterevent) {
    const double dt = timediff(t, r->tlast);
    if (r->have && !afterevent && !r->lastevent && dt > DTTOL &&
        (r->dtgrid <= 0.0 || dt < r->dtgrid)) {
        r->dtgrid = dt;
    }
    r->tlast = t;
    r->have = true;
    r->lastevent = afterevent;
    r->nlast = n;
    r->stored = stored;
}

// Keeps the slip flags of an epoch's n records for the satellites' next
// epoch stored (they are cleared there).
static void keepslips(obsread* r, const obsrec* data, int n) {
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < NSLOT; j++) r->slips[data[i].sat - 1][j] |= data[i].lli[j] & 1;
    }
}

// Whether an epoch at t, read right after an event record, lies off the
// epoch grid: its spacing from the last completed epoch is no whole multiple
// of the epoch interval (an extra epoch a receiver writes at the event).
// Judged against the interval alone, not the last spacing: at the start of
// a file the spacing is unknown, and a missing epoch (or one dropped)
// doubles it, and each regular epoch after an event was then dropped in
// turn, with its time mark.
static bool offgrid(const obsread& r, gnsstime t) {
    if (!r.have || r.dtgrid <= 0.0) return false;
    const double dt = timediff(t, r.tlast), k = std::floor(dt / r.dtgrid + 0.5);
    return k < 1.0 || std::fabs(dt - k * r.dtgrid) >= DTTOL;
}

std::vector<rnxtailmark>& rnx_tailmarks() {
    static thread_local std::vector<rnxtailmark> marks;
    return marks;
}

std::vector<stachange>& rnx_stachanges() {
    static thread_local std::vector<stachange> changes;
    return changes;
}

// Whether two station records differ in what positions depend on.
static bool stadiffers(const stainfo& a, const stainfo& b) {
    return a.deltype != b.deltype || !std::equal(a.del, a.del + 3, b.del) ||
           !std::equal(a.pos, a.pos + 3, b.pos) || strcmp(a.antdes, b.antdes) != 0;
}

static int readrnxobs(FILE* fp, gnsstime ts, gnsstime te, double tint, const char* opt,
                      int rcv, double ver, int* tsys, obstypetab* tobs, obsset* obs,
                      stainfo* sta) {
    TRACE(4, "readrnxobs: rcv=%d ver=%.2f tsys=%d\n", rcv, ver, *tsys);
    if (!obs || rcv > MAXRCV) return 0;
    std::vector<obsrec> buf;
    try {
        buf.resize(MAXOBS);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    obsrec* data = buf.data();
    obsread r{};
    int stat = 0, flag = 0, n;
    bool recorded = false;  // the station record is in rnx_stachanges
    gnsstime pending{};     // the time mark of an epoch left out
    gnsstime tstored{};     // the last epoch stored
    // a mark no epoch stored carries (no epoch came after it)
    auto tailmark = [&](gnsstime t) {
        if (!timeisset(t) || !screent(t, ts, te, 0.0)) return;
        try {
            rnx_tailmarks().push_back(rnxtailmark{rcv, t, tstored});
        } catch (const std::bad_alloc&) {
            TRACE(2, "readrnxobs: time mark after the last epoch not kept\n");
        }
    };
    auto read = [&]() {
        int m = readrnxobsb(fp, opt, ver, tsys, tobs, &flag, data, sta);
        data[0].timevalid = 0;  // the records keep a mark's time alone
        data[0].time = tsys2gpst(data[0].time, *tsys);
        for (int i = 1; i < m; i++) data[i].time = tsys2gpst(data[i].time, *tsys);
        return m;
    };
    while ((n = read()) >= 0) {
        gnsstime evtime{};
        bool event = false, afterevent = false;  // read right after an event record
        if (flag == 5) {
            event = afterevent = true;
            evtime = tsys2gpst(data[0].eventime, *tsys);
            // The mark goes to the next epoch: header blocks and further
            // event records before it are read past, and of several marks
            // before one epoch (which carries one) the last is kept. An
            // epoch off the grid right after an event record is dropped, and
            // the reading goes on in the same way after it.
            bool dropped = false;
            for (;;) {
                bool more = false;  // an event record after the dropped epoch
                while ((n = read()) == 0 && flag >= 2) {
                    if (flag != 5) continue;
                    char s[40];
                    TRACE(2, "readrnxobs: time mark superseded by the next one: %s\n",
                          time2str(evtime, s, 3));
                    evtime = tsys2gpst(data[0].eventime, *tsys);
                    more = true;
                }
                if (n < 0) break;
                if (dropped && !more) {  // a regular epoch after the dropped one
                    afterevent = false;
                    break;
                }
                if (n == 0 || !offgrid(r, data[0].time)) break;
                char s[40];
                TRACE(2, "readrnxobs: epoch after event dropped for its spacing: %s\n",
                      time2str(data[0].time, s, 3));
                keepslips(&r, data, n);
                dropped = true;
            }
            if (n < 0) {
                tailmark(evtime);
                break;
            }
        }
        if (event) {
            bool set = timeisset(evtime);
            // a mark before the last completed epoch (an event record
            // written late) is that epoch's, the first one too
            if (set && r.have && timediff(evtime, r.tlast) < 0.0) {
                if (r.stored) {
                    for (size_t i = obs->data.size() - r.nlast; i < obs->data.size(); i++) {
                        obs->data[i].eventime = evtime;
                    }
                } else if (screent(evtime, ts, te, 0.0)) {
                    pending = evtime;  // that epoch's satellites were all skipped
                }
            } else if (!set || screent(evtime, ts, te, 0.0)) {
                for (int i = 0; i < n; i++) data[i].eventime = evtime;
            } else {
                // A mark before the window is not the first epoch's: it
                // lies in the time unit before (which reports it) or
                // before the span asked for.
                char s[40];
                TRACE(2, "readrnxobs: time mark outside the time window: %s\n",
                      time2str(evtime, s, 3));
            }
        }
        if (n == 0) {
            // An epoch whose satellites were all skipped is completed as
            // empty; header blocks, events (flags 2 to 5) and skipped
            // records are no epochs. Its time mark, which no record
            // carries, goes to the next epoch kept as that of an epoch
            // left out does.
            if (event && timeisset(evtime) && !(r.have && timediff(evtime, r.tlast) < 0.0) &&
                screent(evtime, ts, te, 0.0)) {
                pending = evtime;
            }
            if (flag <= 1) complete(&r, data[0].time, 0, false, afterevent);
            continue;
        }
        keepslips(&r, data, n);
        if (!screent(data[0].time, ts, te, tint)) {
            // A time mark is no observation: the epoch that carries it left
            // out (off the interval), the mark goes to the next epoch kept,
            // when it lies in the window itself
            if (timeisset(data[0].eventime) && screent(data[0].eventime, ts, te, 0.0)) {
                pending = data[0].eventime;
            }
            continue;
        }
        if (timeisset(pending)) {
            if (!timeisset(data[0].eventime)) {
                for (int i = 0; i < n; i++) data[i].eventime = pending;
            } else {
                char s[40];
                TRACE(2, "readrnxobs: time mark superseded by the next one: %s\n",
                      time2str(pending, s, 3));
            }
            pending = gnsstime{};
        }
        for (int i = 0; i < n; i++) {
            uint8_t* sl = r.slips[data[i].sat - 1];
            for (int j = 0; j < NSLOT; j++) {
                if (sl[j]) data[i].lli[j] |= 1;
                sl[j] = 0;
            }
            data[i].rcv = (uint8_t)rcv;
        }
        if (!add_obs(obs, data, n)) {
            stat = -1;
            break;
        }
        complete(&r, data[0].time, (size_t)n, true, afterevent);
        tstored = data[0].time;
        stat = 1;
        std::vector<stachange>& changes = rnx_stachanges();
        if (sta && (!recorded || stadiffers(changes.back().sta, *sta))) {
            try {
                changes.push_back(stachange{rcv, data[0].time, *sta});
                recorded = true;
            } catch (const std::bad_alloc&) {
                TRACE(2, "readrnxobs: station record change not kept\n");
            }
        }
    }
    if (stat >= 0) tailmark(pending);
    TRACE(4, "readrnxobs: nobs=%d stat=%d\n", (int)obs->data.size(), stat);
    return stat;
}

// ---- clock body ------------------------------------------------------------

static int readrnxclk(FILE* fp, const char* opt, double ver, int tsys, int index, navset* nav) {
    TRACE(3, "readrnxclk: index=%d\n", index);
    if (!nav) return 0;
    int mask = rnx_sysmask(opt);
    bool v304 = ver >= 3.04 - 1e-9;
    std::vector<pclkrec>& pclk = nav->pclk;
    std::string line;
    // The satellites of an epoch repeat its time text: the time read from
    // the last text is kept (lines with NUL bytes are passed over before, so
    // a text is what rnx_time reads).
    const size_t tcol = v304 ? 13 : 8, tlen = 26;
    std::string ttext;
    gnsstime tlast{};
    while (rnx_readline(fp, line)) {
        if (line.compare(0, 2, "AS")) continue;
        // NUL bytes (a block of zeros over the file) cut the bias short:
        // a clock metres off
        if (rnx_damagedline(line, std::string::npos)) {
            TRACE(2, "rinex clk damaged line (NUL bytes): %8.8s\n", line.c_str());
            continue;
        }
        gnsstime t;
        const bool plain = line.size() > tcol;
        if (plain && !ttext.empty() && line.compare(tcol, tlen, ttext) == 0) {
            t = tlast;
        } else if (rnx_time(line, tcol, tlen, &t)) {
            TRACE(2, "rinex clk invalid epoch: %34.34s\n", line.c_str());
            ttext.clear();
            continue;
        } else {
            t = tsys2gpst(t, tsys);  // epochs kept in GPS time
            if (plain) {
                ttext.assign(line, tcol, tlen);
                tlast = t;
            } else {
                ttext.clear();
            }
        }
        // columns 4-7 without the blanks at their end (setstr)
        char id[5] = {rnx_chr(line, 3), rnx_chr(line, 4), rnx_chr(line, 5), rnx_chr(line, 6), '\0'};
        for (int k = 3; k >= 0; k--) {
            if (id[k] != ' ' && id[k] != '\t' && id[k] != '\r' && id[k] != '\n') break;
            id[k] = '\0';
        }
        int sat = rnx_satid(id);
        if (!sat || !(satsys(sat, nullptr) & mask)) continue;
        double bias = rnx_num(line, v304 ? 45 : 40, 19);
        double sigma = rnx_num(line, v304 ? 65 : 60, 19);
        if (pclk.empty() || fabs(timediff(t, pclk.back().time)) > 1e-9) {
            try {
                reserve_one(pclk, CLK_GROW);
                pclk.push_back(pclkrec{});
            } catch (const std::bad_alloc&) {
                TRACE(1, "readrnxclk malloc error: nmax=%d\n", (int)grown_capacity(pclk, CLK_GROW));
                std::vector<pclkrec>().swap(pclk);
                return -1;
            }
            pclk.back().time = t;
            pclk.back().index = index;
        }
        pclk.back().clk[sat - 1] = bias;
        pclk.back().cstd[sat - 1] = rnx_float(sigma);
    }
    return !pclk.empty();
}

int cmppclk(const pclkrec* a, const pclkrec* b) {
    double tt = timediff(a->time, b->time);
    if (tt < -1e-9) return -1;
    if (tt > 1e-9) return 1;
    return a->index - b->index;
}

// Sorts the clock epochs and merges those of equal time, later files
// overwriting earlier ones where they have a value.
static void combpclk(navset* nav) {
    std::vector<pclkrec>& pclk = nav->pclk;
    TRACE(3, "combpclk: nc=%d\n", (int)pclk.size());
    if (pclk.empty()) return;
    auto before = [](const pclkrec& a, const pclkrec& b) { return cmppclk(&a, &b) < 0; };
    // a file's epochs come in order: the sort (which moves every record) is
    // needed only when they do not
    if (!std::is_sorted(pclk.begin(), pclk.end(), before)) {
        std::stable_sort(pclk.begin(), pclk.end(), before);
    }
    size_t n = 0;
    for (size_t i = 1; i < pclk.size(); i++) {
        if (fabs(timediff(pclk[i].time, pclk[n].time)) < 1e-9) {
            for (int k = 0; k < MAXSAT; k++) {
                if (pclk[i].clk[k] == 0.0) continue;
                pclk[n].clk[k] = pclk[i].clk[k];
                pclk[n].cstd[k] = pclk[i].cstd[k];
            }
        } else if (++n < i) {
            pclk[n] = pclk[i];
        }
    }
    pclk.resize(n + 1);
    try {
        pclk.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        std::vector<pclkrec>().swap(pclk);
        TRACE(1, "combpclk malloc error nc=%d\n", (int)(n + 1));
        return;
    }
    TRACE(4, "combpclk: nc=%d\n", (int)pclk.size());
}

// ---- streams, files and paths ----------------------------------------------

int readrnxfp(FILE* fp, gnsstime ts, gnsstime te, double tint, const char* opt, int flag,
              int index, char* type, obsset* obs, navset* nav, stainfo* sta) {
    TRACE(3, "readrnxfp: flag=%d index=%d\n", flag, index);
    obstypetab tobs{};
    double ver;
    int sys, tsys;
    char t;
    int hs = readrnxh(fp, &ver, &t, &sys, &tsys, &tobs, nav, sta, flag);
    *type = t;
    if (!hs) return 0;
    if (flag) return t == 'C' ? readrnxclk(fp, opt, ver, tsys, index, nav) : 0;
    if (t == 'O') return readrnxobs(fp, ts, te, tint, opt, index, ver, &tsys, &tobs, obs, sta);
    if (t == 'C') return 0;
    const int nsys = rnx_navsys(t, sys);
    if (nsys >= 0) return readrnxnav(fp, opt, ver, nsys, nav);
    TRACE(2, "unsupported rinex type ver=%.2f type=%c\n", ver, t);
    return 0;
}

int readrnxfile(const char* file, gnsstime ts, gnsstime te, double tint, const char* opt,
                int flag, int index, char* type, obsset* obs, navset* nav, stainfo* sta) {
    TRACE(3, "readrnxfile: file=%s flag=%d index=%d\n", file, flag, index);
    // The record describes the header of the last observation file read: a
    // navigation file among the files of one wild card (a station's
    // observation and navigation files of a day) leaves it as it was, with
    // the antenna and position of the observations.
    stainfo hdr;
    if (sta) {
        hdr = *sta;
        for (char* s : {hdr.name, hdr.marker, hdr.markertype, hdr.observer, hdr.agency,
                        hdr.antdes, hdr.antsno, hdr.rectype, hdr.recver, hdr.recsno}) {
            s[0] = '\0';
        }
        hdr.antsetup = hdr.itrf = hdr.deltype = 0;
        for (int i = 0; i < 3; i++) hdr.pos[i] = hdr.del[i] = 0.0;
        hdr.hgt = 0.0;
    }
    char tmpfile[MAXPATH] = "";
    int cstat = rtk_uncompress(file, tmpfile);
    if (cstat < 0) {
        TRACE(2, "rinex file uncompact error: %s\n", file);
        return 0;
    }
    FILE* fp = fopen(cstat ? tmpfile : file, "r");
    if (!fp) {
        TRACE(2, "rinex file open error: %s\n", cstat ? tmpfile : file);
        if (cstat) rtk_uncompress_remove(tmpfile);
        return 0;
    }
    // a 64 KiB stream buffer of our own: given a null buffer, the C library
    // may keep its own size (4 KiB reads); the library's default if none
    constexpr size_t BUFSIZE = 1 << 16;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[BUFSIZE]);
    if (buf) setvbuf(fp, buf.get(), _IOFBF, BUFSIZE);
    skip_bom(fp);
    int stat = readrnxfp(fp, ts, te, tint, opt, flag, index, type, obs, nav, sta ? &hdr : nullptr);
    if (sta && *type == 'O') *sta = hdr;
    fclose(fp);
    if (cstat) rtk_uncompress_remove(tmpfile);
    return stat;
}

namespace {

// Headers that replaced GPS ionosphere parameters read before by different
// ones (the set holds one row: the file read last decides).
std::atomic<long> ion_replaced{0};

// The broadcast parameters are whole multiples of their scale, at most 128
// of it (8-bit fields), so two that differ differ by 1/128 (0.78 %) or more;
// files write them with four or five digits, which two writers round apart
// (7.4510e-09 and 7.4506e-09 for one alpha0, 8 of 2^-30 s, 0.005 %): values
// within 0.1 % are one parameter.
bool ion_differs(const double* before, const double* after) {
    auto same = [](double a, double b) {
        return std::fabs(a - b) <= 1e-3 * std::max(std::fabs(a), std::fabs(b));
    };
    return std::any_of(before, before + NION, [](double v) { return v != 0.0; }) &&
           !std::equal(before, before + NION, after, same);
}

}  // namespace

long rnx_ion_replaced() { return ion_replaced.load(std::memory_order_relaxed); }

int readrnxt(const char* file, int rcv, gnsstime ts, gnsstime te, double tint,
             const char* opt, obsset* obs, navset* nav, stainfo* sta) {
    TRACE(3, "readrnxt: file=%s rcv=%d\n", file, rcv);
    char type = ' ';
    if (!*file) return readrnxfp(stdin, ts, te, tint, opt, 0, 1, &type, obs, nav, sta);
    int stat = 0;
    bool anyobs = false;  // an observation file among them (not only the last one)
    for (const std::string& f : expaths(file, MAXEXFILE)) {
        double ion[NION] = {};
        if (nav) std::copy(nav->ion_gps, nav->ion_gps + NION, ion);
        stat = readrnxfile(f.c_str(), ts, te, tint, opt, 0, rcv, &type, obs, nav, sta);
        if (nav && ion_differs(ion, nav->ion_gps)) {
            ion_replaced.fetch_add(1, std::memory_order_relaxed);
            TRACE(2, "readrnxt: gps ionosphere parameters replaced by those of %s\n", f.c_str());
        }
        anyobs = anyobs || type == 'O';
        if (stat < 0) break;
    }
    if (sta && anyobs && !sta->name[0]) {
        const char* p = strrchr(file, '/');
        p = p ? p + 1 : file;
        char name[5];
        copystr(name, p);
        copystr(sta->name, name);
    }
    return stat;
}

int readrnx(const char* file, int rcv, const char* opt, obsset* obs, navset* nav,
            stainfo* sta) {
    TRACE(3, "readrnx : file=%s rcv=%d\n", file, rcv);
    return readrnxt(file, rcv, gnsstime{}, gnsstime{}, 0.0, opt, obs, nav, sta);
}

int readrnxc(const char* file, navset* nav) {
    TRACE(3, "readrnxc: file=%s\n", file);
    std::vector<std::string> names = expaths(file, MAXEXFILE);
    if (names.empty()) return 0;
    bool failed = false;
    char type;
    // A file that gives nothing (one of station clocks only, a header alone,
    // one that does not open) is reported by the status but does not end
    // the reading: the clock files after it in the list were left unread.
    for (size_t i = 0; i < names.size(); i++) {
        if (readrnxfile(names[i].c_str(), gnsstime{}, gnsstime{}, 0.0, "", 1, static_cast<int>(i), &type, nullptr, nav,
                        nullptr) == 0) {
            failed = true;
        }
    }
    // What was read is sorted and merged even when a file failed, so that
    // the array is in the order its users search it.
    if (nav) combpclk(nav);
    return failed || !nav ? 0 : (int)nav->pclk.size();
}
