// RINEX observation records.
#include "rinex/rinex_obs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/records.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"

// ---- type-to-slot maps -----------------------------------------------------

// Letter of a system bit in option words ("-GL1C"), 0 for others.
static char syschar(int sys) {
    int i = sys2idx(sys);
    return i < 0 ? '\0' : SYSCODES[i];
}

void set_index(int sys, const char* opt, const char (*tobs)[4], typeslotmap* ind) {
    *ind = typeslotmap{};
    int n = 0;
    for (; n < MAXOBSTYPE && tobs[n][0]; n++) {
        const char* t = tobs[n];
        ind->code[n] = obs2code(t + 1);
        const char* k = strchr("CLDS", t[0]);
        ind->kind[n] = (uint8_t)(k && t[0] ? k - "CLDS" : 0);
        ind->frq[n] = code2idx(sys, ind->code[n]);
        ind->pri[n] = (uint8_t)getcodepri(sys, ind->code[n], opt);
        ind->slot[n] = -1;
    }
    ind->count = n;

    // Phase shifts "-<sys>L<code>=<cycles>"; later words override earlier.
    char sc = syschar(sys);
    for (const char* p = opt ? strchr(opt, '-') : nullptr; p && sc; p = strchr(p + 1, '-')) {
        char code[3];
        const char* q = codeword(p, sc, code);
        if (!q || *q != '=' || !code[1]) continue;
        char* e;
        double shift = strtod(q + 1, &e);
        if (e == q + 1 || !std::isfinite(shift)) continue;  // "=inf", "=nan": no shift
        for (int i = 0; i < n; i++) {
            if (ind->kind[i] != 1 || strcmp(tobs[i] + 1, code)) continue;
            ind->shift[i] = shift;
            TRACE(2, "phase shift: sys=%2d tobs=%s shift=%.3f\n", sys, tobs[i], shift);
        }
    }
    // Frequency slots: the signal of highest priority of each band.
    for (int f = 0; f < NFREQ; f++) {
        int best = -1;
        for (int i = 0; i < n; i++) {
            if (ind->frq[i] != f || !ind->pri[i]) continue;
            if (best < 0 || ind->pri[i] > ind->pri[best]) best = i;
        }
        if (best < 0) continue;
        for (int i = 0; i < n; i++) {
            if (ind->code[i] == ind->code[best]) ind->slot[i] = f;
        }
    }
    // Extra slots: further signals in the order of the list.
    for (int e = NFREQ; e < NSLOT; e++) {
        int i = 0;
        for (; i < n; i++) {
            if (ind->code[i] && ind->pri[i] && ind->slot[i] < 0) break;
        }
        if (i >= n) break;
        uint8_t c = ind->code[i];
        for (int j = 0; j < n; j++) {
            if (ind->code[j] == c) ind->slot[j] = e;
        }
    }
    for (int i = 0; i < n; i++) {
        if (ind->code[i] && ind->pri[i] && ind->slot[i] < 0) {
            TRACE(4, "reject obs type: sys=%2d, obs=%s\n", sys, tobs[i]);
        }
    }
}

// ---- epoch lines -----------------------------------------------------------

static int digit(const std::string& line, size_t i) {
    char c = rnx_chr(line, i);
    return c >= '0' && c <= '9' ? c - '0' : 0;
}


// Satellite number of a RINEX 2 id of 3 characters ("G01", " 1", "R 5").
static int satid2(const char* p) {
    char id[4] = {p[0], p[1], p[2], '\0'};
    if (id[0] == ' ') id[0] = 'G';
    if (id[1] == ' ') id[1] = '0';
    return satid2no(id);
}

struct epochline {
    gnsstime time;    // epoch (flags other than 3, 4, 5)
    gnsstime evtime;  // event time (flag 5)
    int flag;
    int count;        // satellites or special records
    int sats[MAXOBS]; // RINEX 2: satellite numbers of the first MAXOBS ids
};

// Tries line as an epoch line. Returns 1 for an epoch line, 0 for none, -1
// at the end of the stream inside the satellite ids of a RINEX 2 epoch. The
// flag is set whenever it could be read (flag 5 ends the reading whatever
// the rest of the line holds).
static int decode_obsepoch(FILE* fp, std::string& line, double ver, epochline* ep) {
    TRACE(4, "decode_obsepoch: ver=%.2f\n", ver);
    ep->flag = -1;
    ep->time = gnsstime{};
    ep->evtime = gnsstime{};
    if (ver > 2.99) {
        // Every epoch line of RINEX 3 begins with '>': a data line tried
        // after a truncated epoch never passes for an event or header block.
        if (rnx_chr(line, 0) != '>') return 0;
        ep->flag = digit(line, 31);
        ep->count = rnx_int(rnx_num(line, 32, 3), -1, 999);
        if (ep->flag == 5) rnx_time(line, 1, 28, &ep->evtime);
        if (ep->count < 1) return 0;
        if (ep->flag >= 3 && ep->flag <= 5) return 1;
        if (rnx_time(line, 1, 28, &ep->time) || !timeisset(ep->time)) {
            TRACE(2, "rinex obs invalid epoch: epoch=%29.29s\n", line.c_str());
            return 0;
        }
        return 1;
    }
    // RINEX 2: columns 27-28 are blank in an epoch line and hold digits of
    // the second value in a data line.
    if (rnx_chr(line, 26) != ' ' || rnx_chr(line, 27) != ' ') return 0;
    ep->flag = digit(line, 28);
    ep->count = rnx_int(rnx_num(line, 29, 3), -1, 999);
    if (ep->flag == 5) rnx_time(line, 0, 26, &ep->evtime);
    if (ep->count < 1) return 0;
    if (ep->flag >= 3 && ep->flag <= 5) return 1;
    if (rnx_time(line, 0, 26, &ep->time) || !timeisset(ep->time)) {
        TRACE(2, "rinex obs invalid epoch: epoch=%26.26s\n", line.c_str());
        return 0;
    }
    // The count of a start of moving (flag 2) is that of its special
    // records: no satellite ids follow.
    if (ep->flag == 2) return 1;
    for (int j = 0, k = 32; j < ep->count; j++, k += 3) {
        if (k >= 68) {
            if (!rnx_readline(fp, line)) return -1;
            k = 32;
        }
        if (j < MAXOBS) {
            char id[3] = {rnx_chr(line, k), rnx_chr(line, k + 1), rnx_chr(line, k + 2)};
            ep->sats[j] = satid2(id);
        }
    }
    return 1;
}

// Whether a line met among the records an event line announced is plainly
// an epoch line, so that a count too large does not take the epochs after
// the event for its records. RINEX 3 epoch lines begin with '>'; RINEX 2
// ones have blanks in columns 27-28, the flag digit in column 29, a count
// and a valid time (blank for the flags 3 to 5). Neither holds a header
// label from column 61 on: satellite ids and a clock offset never have
// three letters in a row, every label has.
static bool plain_epochline(const std::string& line, double ver) {
    for (size_t i = 60, run = 0; i < line.size(); i++) {
        run = isalpha(static_cast<unsigned char>(line[i])) ? run + 1 : 0;
        if (run >= 3) return false;
    }
    const bool v3 = ver > 2.99;
    const size_t fc = v3 ? 31 : 28;  // the flag's column
    const char f = rnx_chr(line, fc);
    if ((v3 && rnx_chr(line, 0) != '>') || f < '0' || f > '9') return false;
    if (!v3 && (rnx_chr(line, 26) != ' ' || rnx_chr(line, 27) != ' ')) return false;
    const std::string count = line.substr(fc + 1, 3);
    if (count.find_first_not_of(' ') == std::string::npos ||
        rnx_int(rnx_num(line, fc + 1, 3), -1, 999) < 0) {
        return false;
    }
    const size_t t0 = v3 ? 1 : 0, tn = v3 ? 28 : 26;
    if (f >= '3' && f <= '5' && line.find_first_not_of(' ', t0) >= t0 + tn) return true;
    gnsstime t{};
    return !rnx_time(line, t0, tn, &t) && timeisset(t);
}

// ---- satellite lines -------------------------------------------------------

// Lines per satellite of a RINEX 2 file with n types (5 fields per line).
static int lines2(int n) { return n <= 5 ? 1 : (n + 4) / 5; }

// Lines of every satellite of a RINEX 2 file: every list has the types of
// the header's "# / TYPES OF OBSERV", so the GPS list gives them, unless the
// header listed more types than a list holds.
static int satlines2(const obstypetab* tobs, const typeslotmap* index) {
    return lines2(std::max(index[0].count, tobs->ntype2));
}

static uint16_t snr_units(double v) {
    double x = v / SNR_UNIT + 0.5;
    if (!(x > 0.0)) return 0;
    if (x >= 65535.0) return 65535;
    return (uint16_t)x;
}

// A damaged line (rnx_damagedline): RINEX 2 lines have 80 columns, RINEX 3
// satellite lines any length.
static bool damaged(const std::string& line, bool v2) {
    return rnx_damagedline(line, v2 ? 80 : std::string::npos);
}

// The next RINEX 2 continuation line into line (blank when the stream has
// ended); a damaged one sets *nul.
static void continuation2(FILE* fp, std::string& line, bool* nul) {
    if (!rnx_readline(fp, line)) line.clear();
    *nul = *nul || damaged(line, true);
}

// Decodes one satellite (its first line in line; RINEX 2 continuation lines
// are read from fp, blank when the stream has ended; one of them damaged
// sets *nul). tobs gives the half-cycle table (RINEX 2 GPS wavelength
// factors) and the lines of a RINEX 2 satellite. Returns 1 stored, 0 skipped.
static int decode_obsdata(FILE* fp, std::string& line, double ver, int mask,
                          const typeslotmap* index, const obstypetab* tobs, gnsstime time,
                          int sat, obsrec* obs, bool* nul) {
    TRACE(4, "decode_obsdata: ver=%.2f\n", ver);
    bool v3 = ver > 2.99;
    if (v3) {
        char id[4] = {rnx_chr(line, 0), rnx_chr(line, 1), rnx_chr(line, 2), '\0'};
        if (id[1] == ' ') id[1] = '0';
        sat = rnx_satid(id);
    }
    int sys = satsys(sat, nullptr);
    bool skip = false;
    if (!sat) {
        TRACE(4, "decode_obsdata: unsupported sat sat=%s\n", v3 ? line.substr(0, 3).c_str() : "");
        skip = true;
    } else if (!(sys & mask)) {
        skip = true;
    }
    const typeslotmap* ind = index + (sys ? sys2idx(sys) : 0);
    if (!v3) {
        int nl = satlines2(tobs, index);
        if (skip) {
            for (int i = 1; i < nl; i++) {
                continuation2(fp, line, nul);
            }
            return 0;
        }
    } else if (skip) {
        return 0;
    }

    double val[MAXOBSTYPE];
    uint8_t lli[MAXOBSTYPE], ssi[MAXOBSTYPE];
    int prn = 0;
    const uint8_t* halfwl =
        !v3 && satsys(sat, &prn) == SYS_GPS && prn <= MAXPRNGPS ? tobs->halfwl[prn - 1] : nullptr;
    const bool v211 = ver <= 2.11 + 1e-9;
    int n = ind->count;
    size_t col = v3 ? 3 : 0;
    for (int i = 0; i < n; i++, col += 16) {
        if (!v3 && col >= 80) {
            // Writers leave out the blank continuation lines of the file's
            // last satellite: a line missing at the end reads as blanks.
            continuation2(fp, line, nul);
            col = 0;
        }
        if (!v211 && (ind->slot[i] < 0 || ind->slot[i] >= NSLOT)) {
            // a type that fills no slot: its field is never used
            val[i] = 0.0;
            lli[i] = ssi[i] = 0;
            continue;
        }
        val[i] = rnx_num(line, col, 14);
        if (ind->scale[i] != 0.0) val[i] /= ind->scale[i];
        // a blank field is no phase: shifted, it would be one of the shift
        if (val[i] != 0.0) val[i] += ind->shift[i];
        // bits 0 (slip), 1 (half cycle) and 2 (RINEX 2: under anti-spoofing;
        // RINEX 3: BOC tracking of an MBOC signal), all the digit can hold
        lli[i] = (uint8_t)(digit(line, col + 14) & 7);
        ssi[i] = (uint8_t)digit(line, col + 15);
        // RINEX 2 GPS L1 and L2 phases of a satellite whose wavelength factor
        // is 2 have half-cycle ambiguities unless bit 1 says the opposite
        if (halfwl && ind->kind[i] == 1 && val[i] != 0.0 && (ind->frq[i] == 0 || ind->frq[i] == 1) &&
            halfwl[ind->frq[i]]) {
            lli[i] ^= 2;
        }
    }
    if (!v3) {  // the last continuation lines of types beyond the list
        for (int i = lines2(n); i < satlines2(tobs, index); i++) {
            continuation2(fp, line, nul);
        }
    }
    *obs = obsrec{};
    obs->time = time;
    obs->sat = (uint8_t)sat;

    int target[MAXOBSTYPE];
    for (int i = 0; i < n; i++) target[i] = v211 ? ind->frq[i] : ind->slot[i];
    if (v211) {
        // Two pseudoranges of one band (C1 and P1): the one of higher
        // priority keeps the frequency slot, the other goes to an extra slot.
        for (int f = 0; f < NFREQ - 1; f++) {
            int a = -1, b = -1;
            for (int i = 0; i < n; i++) {
                if (ind->kind[i] != 0 || target[i] != f) continue;
                if (a < 0) a = i;
                else if (b < 0) b = i;
            }
            if (a < 0 || b < 0) continue;
            if (val[a] == 0.0 && val[b] == 0.0) {
                target[a] = target[b] = -1;
            } else if (val[a] != 0.0 && val[b] == 0.0) {
                target[b] = -1;
            } else if (val[a] == 0.0 && val[b] != 0.0) {
                target[a] = -1;
            } else if (ind->pri[b] > ind->pri[a]) {
                target[a] = f + NFREQ;
            } else {
                target[b] = f + NFREQ;
            }
        }
    }
    for (int i = 0; i < n; i++) {
        int p = target[i];
        // bit 2 alone, on a blank field, marks no observation
        if (p < 0 || p >= NSLOT || (val[i] == 0.0 && !(lli[i] & 3))) continue;
        // The pseudorange gives the slot's signal; any other kind names it
        // when no pseudorange did, so that a slot with data has its code.
        switch (ind->kind[i]) {
            case 0:
                obs->pr[p] = val[i];
                obs->code[p] = ind->code[i];
                obs->prstd[p] = ssi[i];
                break;
            case 1:
                obs->cp[p] = val[i];
                obs->lli[p] = lli[i];
                obs->cpstd[p] = ssi[i];
                break;
            case 2: obs->dop[p] = rnx_float(val[i]); break;
            case 3: obs->snr[p] = snr_units(val[i]); break;
        }
        if (!obs->code[p]) obs->code[p] = ind->code[i];
        TRACE(4, "obs: i=%d f=%d P=%14.3f L=%14.3f LLI=%d code=%d\n", i, p, obs->pr[p],
              obs->cp[p], obs->lli[p], obs->code[p]);
    }
    if (gettracelevel() >= 4) {
        char ts[40];
        TRACE(4, "decode_obsdata: time=%s sat=%2d\n", time2str(time, ts, 0), sat);
    }
    return 1;
}

// ---- one epoch -------------------------------------------------------------

// The seven maps of an observation-type table. They depend only on the
// table, the option text and the code priorities, so the last ones built
// are kept per thread and rebuilt when any of the three has changed.
static const typeslotmap* slotmaps(const char* opt, const obstypetab* tobs) {
    struct cache {
        bool valid;
        obstypetab tobs;
        char pris[NSYS][NFREQIDX][16];
        char opt[1024];
        typeslotmap index[NSYS];
    };
    thread_local cache c{};
    const char* o = opt ? opt : "";
    size_t len = strlen(o);
    if (!c.valid || len >= sizeof(c.opt) || strcmp(c.opt, o) ||
        memcmp(&c.tobs, tobs, sizeof(c.tobs)) || memcmp(c.pris, codepris, sizeof(c.pris))) {
        for (int i = 0; i < NSYS; i++) {
            set_index(SYSBITS[i], opt, tobs->type[i], &c.index[i]);
            for (int j = 0; j < c.index[i].count; j++) c.index[i].scale[j] = tobs->scale[i][j];
        }
        c.tobs = *tobs;
        memcpy(c.pris, codepris, sizeof(c.pris));
        copystr(c.opt, o);
        c.valid = len < sizeof(c.opt);  // longer option texts are not kept
    }
    return c.index;
}

// An epoch line met where a satellite line of a short RINEX 3 epoch was due,
// kept for the next call when the stream cannot be rewound to it (pipes).
struct heldline {
    FILE* fp;
    std::string line;
};
static thread_local heldline held_epoch{};

// Next line of fp: the held epoch line of fp first, if any.
static bool next_line(FILE* fp, std::string& line) {
    if (held_epoch.fp && held_epoch.fp == fp) {
        held_epoch.fp = nullptr;
        line.swap(held_epoch.line);
        return true;
    }
    return rnx_readline(fp, line);
}

// Gives back line, read from fp at position pos: rewinds the stream when it
// can, else holds the line for the next call on fp.
static void give_back(FILE* fp, long pos, std::string& line) {
    if (pos >= 0 && fseek(fp, pos, SEEK_SET) == 0) return;
    held_epoch.fp = fp;
    held_epoch.line.swap(line);
}

// Ends the records of an event line at an epoch line among them (line, the
// i-th, read from pos): it is given back to be read as the next epoch.
static bool event_ends(FILE* fp, long pos, std::string& line, double ver, const epochline& ep,
                       int i) {
    if (!plain_epochline(line, ver)) return false;
    char ts[40];
    TRACE(2, "rinex obs event record count too large: flag=%d time=%s %d of %d records\n",
          ep.flag, time2str(ep.time, ts, 3), i, ep.count);
    give_back(fp, pos, line);
    return true;
}

// Whether the special records of an event line begin with the comment
// that says its time mark is not valid (as the converter writes a mark the
// receiver flagged so). The line is only looked at: it is given back, to be
// read past as any special record of an event.
static bool invalid_mark(FILE* fp) {
    const long pos = ftell(fp);
    std::string line;
    if (!rnx_readline(fp, line)) return false;
    const size_t text = line.find_first_not_of(' ');
    const bool invalid = line.size() >= 67 && line.compare(60, 7, "COMMENT") == 0 &&
                         text < 60 && line.compare(text, 22, "Time mark is not valid") == 0;
    give_back(fp, pos, line);
    return invalid;
}

// The header of a file joined end to end, its first line in line: its lines
// up to END OF HEADER give the types of the records that follow (they may
// differ from the first file's) and the station lines. Returns 0 when the
// records cannot go on: the stream ended, or the file joined is no
// observation file of this version's form (RINEX 2 or 3).
static int joined_header(FILE* fp, std::string& line, double ver, int* tsys, obstypetab* tobs,
                         stainfo* sta) {
    const double jver = rnx_num(line, 0, 9);
    if (rnx_chr(line, 20) != 'O' || (jver > 2.99) != (ver > 2.99)) {
        TRACE(2, "rinex obs: a joined file of another kind ends the records: %.20s\n",
              line.c_str());
        return 0;
    }
    *tobs = obstypetab{};
    // The time system starts again from the joined file's own system, as for
    // a file read alone: a GLONASS file after a GPS one (or the other way
    // round) with no time system in "TIME OF FIRST OBS" kept the first
    // file's, its epochs taken 18 s off (2020).
    int jsys;
    if (!rnx_sysletter(rnx_chr(line, 40), &jsys, tsys)) *tsys = TSYS_GPS;
    bool have = false;  // line holds a line still to be decoded
    for (;;) {
        if (!have && !rnx_readline(fp, line)) return 0;
        have = false;
        if (line.size() > 60 && strstr(line.c_str() + 60, "END OF HEADER")) return 1;
        int held = 0;
        decode_obsh(fp, line, -1, jver, tsys, tobs, nullptr, sta, &held);
        have = held != 0;
    }
}

int readrnxobsb(FILE* fp, const char* opt, double ver, int* tsys, obstypetab* tobs, int* flag,
                obsrec* data, stainfo* sta) {
    const typeslotmap* index = slotmaps(opt, tobs);
    int mask = rnx_sysmask(opt);

    std::string line;
    epochline ep{};
    for (;;) {
        if (!next_line(fp, line)) return -1;
        int st = decode_obsepoch(fp, line, ver, &ep);
        if (st < 0) return -1;
        if (st == 0 && rnx_headerline(line)) {
            if (!joined_header(fp, line, ver, tsys, tobs, sta)) return -1;
            index = slotmaps(opt, tobs);
            continue;
        }
        if (ep.flag >= 0) *flag = ep.flag;
        if (ep.flag == 5) {
            data[0].eventime = ep.evtime;
            data[0].timevalid = st > 0 && invalid_mark(fp) ? 0 : 1;
            return 0;
        }
        // A damaged epoch line (its line end lost with the lines after it)
        // leaves its satellite lines unknown: the epoch is dropped and
        // those lines are left to the search for the next epoch line.
        if (st > 0 && damaged(line, ver <= 2.99)) {
            char ts[40];
            TRACE(2, "rinex obs damaged epoch line, epoch dropped: time=%s\n",
                  time2str(ep.time, ts, 3));
            data[0].time = ep.time;
            return 0;
        }
        if (st > 0) break;
    }
    data[0].time = ep.time;  // the epoch's time also when no record is stored
    if (gettracelevel() >= 4) {
        char ts[40];
        TRACE(4, "decode_obsepoch: time=%s flag=%d\n", time2str(ep.time, ts, 3), ep.flag);
    }
    bool v3 = ver > 2.99;
    int n = 0;
    if (ep.flag <= 1) {
        bool nul = false;  // a damaged line among the epoch's
        for (int i = 0; i < ep.count; i++) {
            size_t raw = 0;  // bytes read, without the line feed
            if (!readline(fp, line, &raw)) return -1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (v3 && rnx_chr(line, 0) == '>') {
                // No satellite id begins with '>': the epoch announced more
                // satellites than it has and this line starts the next one.
                // Its start is worked out only here, so that ordinary lines
                // cost no position query.
                long end = ftell(fp);
                long pos = end < 0 ? -1 : end - static_cast<long>(raw) - (feof(fp) ? 0 : 1);
                char ts[40];
                TRACE(2, "rinex obs short epoch: time=%s %d of %d satellite lines\n",
                      time2str(ep.time, ts, 3), i, ep.count);
                give_back(fp, pos, line);
                break;
            }
            if (n >= MAXOBS || (!v3 && i >= MAXOBS)) {
                // Beyond the buffer: read past (RINEX 2 with the
                // satellite's continuation lines), counted for the
                // program's warning.
                obs_overflow();
                for (int k = 1; !v3 && k < satlines2(tobs, index); k++) {
                    if (!rnx_readline(fp, line)) return -1;
                }
                continue;
            }
            nul = nul || damaged(line, !v3);
            int st = decode_obsdata(fp, line, ver, mask, index, tobs, ep.time,
                                    v3 ? 0 : ep.sats[i], data + n, &nul);
            if (st < 0) return -1;
            n += st;
        }
        // The line ends lost in a damaged line leave the lines that follow
        // to the wrong satellites and fields (RINEX 2, whose lines are
        // known only by their count: signal strengths taken as phases) or
        // to the wrong epoch (the next epoch's line lost with them): the
        // epoch is dropped.
        if (nul) {
            char ts[40];
            TRACE(2, "rinex obs damaged line, epoch dropped: time=%s\n",
                  time2str(ep.time, ts, 3));
            n = 0;
        }
    } else if (ep.flag == 3 || ep.flag == 4) {
        bool have = false;
        for (int i = 0; i < ep.count;) {
            long pos = -1;  // where line begins; unknown for a line held
            if (!have) {
                pos = ftell(fp);
                if (!rnx_readline(fp, line)) return -1;
            }
            have = false;
            if (event_ends(fp, pos, line, ver, ep, i)) break;
            i++;
            int held = 0;
            int m = decode_obsh(fp, line, ep.count - i, ver, tsys, tobs, nullptr, sta, &held);
            i += m - held;
            have = held != 0;
        }
    } else {
        // Special records of a start of moving (flag 2), cycle-slip records
        // (flag 6) and unknown flags: read and skipped. RINEX 2 cycle-slip
        // records are satellite lines of the epoch's ids.
        int nl = (!v3 && ep.flag == 6) ? ep.count * satlines2(tobs, index) : ep.count;
        for (int i = 0; i < nl; i++) {
            const long pos = ftell(fp);
            if (!rnx_readline(fp, line)) return -1;
            if (event_ends(fp, pos, line, ver, ep, i)) break;
        }
    }
    return n;
}
