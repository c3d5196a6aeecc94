// Post-processing driver: the run (antenna models, geoid, time units), the
// unit (precise products, SBAS messages, RTCM 3 input, base names), the
// rover names and the session (RINEX files, auxiliary files, antennas,
// station positions, output headers, passes).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "orbit/antenna.h"
#include "orbit/auxfiles.h"
#include "orbit/codebias.h"
#include "orbit/ephemeris.h"
#include "orbit/ephsel.h"
#include "core/frames.h"
#include "post/geoid.h"
#include "post/nmea.h"
#include "orbit/ionex.h"
#include "core/matrix.h"
#include "core/paths.h"
#include "core/platform.h"
#include "post/postout.h"
#include "post/postpos.h"
#include "post/postpos_state.h"
#include "orbit/precise.h"
#include "orbit/sbascorr.h"
#include "rinex/rinex_file.h"
#include "rinex/rinex_header.h"
#include "rtcm/rtcm.h"
#include "engine/rtkpos.h"
#include "orbit/sbs.h"
#include "core/satellite.h"
#include "core/setutil.h"
#include "engine/solstat.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

std::unique_ptr<postsession> g_ses;

constexpr double MAXPRCDAYS = 100.0;  // longest time unit (days)

// A set of path buffers of MAXPATH characters.
struct pathbufs {
    std::vector<char> store;
    std::vector<char*> ptr;
    // 1, or 0 when memory runs out.
    int alloc(int n) {
        try {
            store.assign(static_cast<size_t>(n) * MAXPATH, '\0');
            ptr.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            store.clear();
            ptr.clear();
            return 0;
        }
        for (int i = 0; i < n; i++) ptr[i] = store.data() + static_cast<size_t>(i) * MAXPATH;
        return 1;
    }
};

// The extension is taken beneath a compression extension.
bool hasext(const char* path, const char* e1, const char* e2) {
    std::string name = unc_name(path);
    const char* ext = strrchr(name.c_str(), '.');
    return ext && (!strcmp(ext, e1) || !strcmp(ext, e2));
}

bool isrtcm3(const char* path) { return hasext(path, ".rtcm3", ".RTCM3"); }
bool issp3(const char* path) { return hasext(path, ".sp3", ".SP3") || hasext(path, ".eph", ".EPH"); }
bool isclk(const char* path) { return hasext(path, ".clk", ".CLK"); }

// Inputs whose names mark them as RINEX observation or navigation files or
// SP3 products (beneath a compression extension), which hold no clock
// records: the clock reader skips them, so that a compressed observation
// file is not unpacked once more only to find its header.
bool noclock(const char* path) {
    if (issp3(path)) return true;
    std::string name = unc_name(path);
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1), stem = name.substr(0, dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "obs" || ext == "nav") return true;
    // RINEX 3 long names: ..._<source><type>.rnx|crx with type O or N
    if ((ext == "rnx" || ext == "crx") && stem.size() >= 3 && stem[stem.size() - 3] == '_') {
        const char t = stem.back();
        return t == 'O' || t == 'N';
    }
    // RINEX 2 short names: .yyo .yyd (observations), .yyn .yyg .yyl .yyh
    // .yyq .yyp (navigation)
    if (ext.size() == 3 && std::isdigit(static_cast<unsigned char>(ext[0])) &&
        std::isdigit(static_cast<unsigned char>(ext[1]))) {
        return std::strchr("odnglhqp", ext[2]) != nullptr;
    }
    return false;
}

bool anyhas(const char* const* paths, int n, const char* key) {
    for (int i = 0; i < n; i++) {
        if (strstr(paths[i], key)) return true;
    }
    return false;
}

// Inputs that cannot be read as given are refused (message, run failed, 0):
// a wild card that matches more files than a reader takes from one path
// (MAXEXFILE; the files past that count, the last in name order, would be
// left out unsaid), or a file the run writes for an output of outs (the
// solution file, its status, trace and events files) that is one of the
// inputs or of the auxiliary files of fopt expanded at t (it would be
// emptied or overwritten before or after its reading). 1 when none is.
// Each wild card is listed once for all the outputs.
int checkinputs(const std::vector<std::string>& outs, const char* const* paths, int n,
                gnsstime t, const solopt* sopt, const filopt* fopt) {
    // the files each path names: itself, or a wild card's matches
    std::vector<std::string> ins;
    for (int i = 0; i < n; i++) {
        if (!strchr(paths[i], '*')) {
            ins.emplace_back(paths[i]);
            continue;
        }
        std::vector<std::string> m = expaths(paths[i], MAXEXFILE + 1);
        if (m.size() > static_cast<size_t>(MAXEXFILE)) {
            showmsg("error : more than %d files match %s", MAXEXFILE, inputname(paths[i]));
            pps().failed = 1;
            return 0;
        }
        ins.insert(ins.end(), m.begin(), m.end());
    }
    char path[MAXPATH];
    for (const char* aux : auxinputs(fopt)) {
        if (!*aux) continue;
        reppath(aux, path, t, "", "");
        ins.emplace_back(path);
    }
    for (const std::string& out : outs) {
        if (!outputs_apart(runoutputs(out.c_str(), sopt, fopt), ins)) {
            pps().failed = 1;
            return 0;
        }
    }
    return 1;
}

// Event (time-mark) file beside the solution file: outfile cut at the last
// '.' of its file name (not a directory's, not a leading one), with
// "_events.pos" appended; none for standard output.
std::string eventfile(const char* outfile) {
    std::string s(outfile);
    if (s.empty()) return s;
    size_t base = s.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    size_t p = s.rfind('.');
    if (p != std::string::npos && p > base) s.resize(p);
    return s + "_events.pos";
}

}  // namespace

std::vector<runoutput> runoutputs(const char* outfile, const solopt* sopt, const filopt* fopt) {
    std::vector<runoutput> outs;
    if (*outfile) outs.push_back({outfile, "output", ""});
    if (sopt->outstat > 0) outs.push_back({std::string(outfile) + ".stat", "status file", ""});
    if (sopt->tracelvl > 0) {
        if (*outfile) {
            outs.push_back({std::string(outfile) + ".trace", "trace file", ""});
        } else if (*fopt->tracefile) {
            outs.push_back({fopt->tracefile, "trace file", " (file-tracefile)"});
        }
    }
    std::string ev = eventfile(outfile);
    if (!ev.empty()) outs.push_back({ev, "events file", ""});
    return outs;
}

std::array<const char*, 8> auxinputs(const filopt* fopt) {
    return {fopt->satantfile, fopt->rcvantfile, fopt->staposfile, fopt->geoidfile,
            fopt->ionofile,   fopt->dcbfile,    fopt->eopfile,    fopt->blqfile};
}

int outputs_apart(const std::vector<runoutput>& outs, const std::vector<std::string>& ins) {
    for (const runoutput& out : outs) {
        for (const std::string& in : ins) {
            if (!plat_samefile(out.path.c_str(), in.c_str())) continue;
            showmsg("error : %s %s%s is the input %s", out.what, out.path.c_str(), out.key,
                    inputname(in.c_str()));
            return 0;
        }
    }
    return 1;
}

// Time-mark lines of a session are collected in a private temporary file;
// the events file is written, header first, only when there is a line. All
// len bytes written are copied: a write into the temporary file that failed
// (the error is looked at before rewind clears it), or a read of it that
// fails or ends short, fails the copy as a write of the events file does.
int flushevents(FILE* tmp, const std::string& evfile, const char* const* infile, int n,
                const prcopt* popt, const solopt* sopt, const obsset* obs) {
    if (!tmp) return 1;
    long len = ftell(tmp);
    int ok = 1;
    if (len > 0 && !evfile.empty()) {
        ok = 0;
        // an events file that an earlier session of the run wrote (an
        // earlier time unit's of the same output) takes the lines after its
        // own: its header again would truncate it
        std::set<std::string>& written = pps().evwritten;
        if (fflush(tmp) == 0 && !ferror(tmp) &&
            (written.count(evfile) || outhead(evfile.c_str(), infile, n, popt, sopt, obs))) {
            written.insert(evfile);
            FILE* fp = fopen(evfile.c_str(), "ab");
            if (fp) {
                rewind(tmp);
                ok = copybytes(tmp, fp, len);
                if (fclose(fp) != 0) ok = 0;
            }
        }
        if (!ok) showmsg("error : cannot write events file %s", evfile.c_str());
    }
    fclose(tmp);
    return ok;
}

void say_undecompressed(const char* file) {
    if (!pps().warned.insert(std::string("unc ") + file).second) return;
    // A file is decompressed into a directory of its own made in the
    // temporary directory (TMPDIR): one that does not exist or cannot be
    // written fails every compressed input, which the name alone leaves
    // unexplained.
    std::string probe;
    if (plat_mkdtemp(probe, "halvern.") != 0) {
        showmsg("warning : cannot decompress %s: no temporary directory can be made in %s",
                inputname(file), plat_tmpdir().c_str());
        return;
    }
    plat_rmdir(probe.c_str());
    showmsg("warning : cannot decompress %s", inputname(file));
}

namespace {

// Time order, for sorting and searching times.
bool earlier(const gnsstime& a, const gnsstime& b) { return timediff(a, b) < 0.0; }

// Closes a solution stream (standard output is flushed, not closed); a
// write that failed on the way (a full disk) fails the run with a message.
void closestream(FILE* fp, const char* outfile) {
    if (!fp) return;
    bool ok = !ferror(fp);
    if (fp != stdout) {
        ok = fclose(fp) == 0 && ok;
    } else {
        ok = fflush(fp) == 0 && ok;
    }
    if (!ok) {
        showmsg("error : cannot write output file %s", *outfile ? outfile : "(standard output)");
        pps().failed = 1;
    }
}

// rtk_uncompress(file, tmp), its failure said by name once in the run: an
// input is tried by more than one reader (an SBAS log, a code-bias or an
// RTCM 3 file by the observation and by the clock reader as well).
int uncompress_said(const char* file, char* tmp) {
    int stat = rtk_uncompress(file, tmp);
    if (stat < 0) say_undecompressed(file);
    return stat;
}

// file said when it cannot be decompressed: its reader passes such a file
// over, which among the files of a wild card leaves no other trace. A file
// is tried once in the run.
void warn_if_undecompressed(const std::string& file) {
    if (!pps().warned.insert("unc tried " + file).second) return;
    char tmp[MAXPATH];
    if (uncompress_said(file.c_str(), tmp) > 0) rtk_uncompress_remove(tmp);
}

// Each product file of path (those wanted takes, all when null) that
// cannot be decompressed is said.
void warn_undecompressed(const char* path, bool (*wanted)(const char*)) {
    for (const std::string& file : expaths(path, MAXEXFILE)) {
        if (!wanted || wanted(file.c_str())) warn_if_undecompressed(file);
    }
}

// An input that gave nothing is said by name when its decompression fails
// (gzip or crx2rnx missing, a damaged file), when it is a compact RINEX
// file under a name that does not ask for its decompression, or when it
// holds no RINEX header at all (an IONEX, ANTEX or BLQ file among the
// inputs, a file cut before its header's end): the run would otherwise end
// in "no obs data", or go on without it, without a word on why. SBAS logs,
// RTCM 3 files and code-bias files, which other readers take, are only
// said when their decompression fails (those readers give no word), and
// only tried again when uncfailed tells that a decompression of the
// reading of path failed.
void warn_unread(const char* path, bool uncfailed) {
    for (const std::string& file : expaths(path, MAXEXFILE)) {
        const char* f = file.c_str();
        const bool other = isrtcm3(f) || hasext(f, ".sbs", ".SBS") ||
                           hasext(f, ".ems", ".EMS") || codebiasfile(f);
        if (other) {
            if (uncfailed && unc_name(f) != file) warn_if_undecompressed(file);
            continue;
        }
        char tmp[MAXPATH];
        int stat = uncompress_said(f, tmp);
        if (stat < 0) continue;
        if (FILE* fp = fopen(stat > 0 ? tmp : f, "r")) {
            skip_bom(fp);
            const bool compact = rnx_compactfile(fp);
            double ver;
            char type;
            int sys, tsys;
            obstypetab tobs{};
            auto nav = std::make_unique<navset>();  // 0.6 MB: not on the stack
            stainfo sta{};
            if (compact) {
                showmsg("warning : compact rinex file not read (decompress it first): %s",
                        inputname(f));
            } else if (!readrnxh(fp, &ver, &type, &sys, &tsys, &tobs, nav.get(), &sta, 0) ||
                       type == ' ') {
                showmsg("warning : no rinex header in %s: not read", inputname(f));
            }
            fclose(fp);
        }
        if (stat > 0) rtk_uncompress_remove(tmp);
    }
}

// The interval (-ti) picks the rover's epochs; a base on another interval
// keeps, of the records from index first on, the epochs that bracket each
// multiple of it (the last before and the first after, one on it standing
// for both), which are those an epoch of the rover pairs with. Screened by
// the multiples themselves, a base at 30 s kept only every 210 s at -ti 7.
// A dropped epoch's slips go to the satellite's next epoch kept (and from
// there, in the epoch loop, on to its next record a rover epoch pairs with).
void keepbracketing(obsset* obs, size_t first, double ti) {
    std::vector<obsrec>& v = obs->data;
    if (ti <= 0.0 || v.size() <= first) return;
    // The files of one wild card come in the order of their names, which
    // need not be that of their epochs (base1, base10, base2 ...): the
    // neighbours are those in time.
    auto earlier = [](const obsrec& a, const obsrec& b) { return timediff(a.time, b.time) < 0.0; };
    if (!std::is_sorted(v.begin() + first, v.end(), earlier)) {
        std::stable_sort(v.begin() + first, v.end(), earlier);
    }
    std::vector<size_t> start;  // first record of each epoch, then the end
    for (size_t i = first; i < v.size(); i++) {
        if (i == first || timediff(v[i].time, v[i - 1].time) != 0.0) start.push_back(i);
    }
    const size_t ne = start.size();
    start.push_back(v.size());
    // The multiples are those of the time of week, as the rover's epochs
    // were picked (an interval need not divide the week).
    auto keep = [&](size_t k) {
        if (k == 0 || k + 1 >= ne) return true;
        const gnsstime t = v[start[k]].time;
        if (screent(t, gnsstime{}, gnsstime{}, ti)) return true;  // on a multiple
        const double tow = time2gpst(t, nullptr);
        const double a = tow + timediff(v[start[k - 1]].time, t) + DTTOL_POS,
                     b = tow + timediff(v[start[k + 1]].time, t) - DTTOL_POS;
        return std::ceil(a / ti) * ti < b;  // a multiple between its neighbours
    };
    std::vector<uint8_t> slips(static_cast<size_t>(MAXSAT) * NSLOT, 0);
    size_t out = first;
    for (size_t k = 0; k < ne; k++) {
        const bool kept = keep(k);
        for (size_t i = start[k]; i < start[k + 1]; i++) {
            obsrec& o = v[i];
            if (o.sat < 1 || o.sat > MAXSAT) continue;
            uint8_t* sl = &slips[static_cast<size_t>(o.sat - 1) * NSLOT];
            for (int j = 0; j < NSLOT; j++) {
                if (kept) {
                    if (sl[j]) o.lli[j] |= 1;
                    sl[j] = 0;
                } else {
                    sl[j] |= o.lli[j] & 1;
                }
            }
        }
        if (!kept) continue;
        for (size_t i = start[k]; i < start[k + 1]; i++) v[out++] = v[i];
    }
    v.resize(out);
}

// Epochs within the epoch tolerance of each other are taken as one: of a
// receiver logging at 50 Hz (0.02 s) each pair of epochs became one with
// every satellite twice, which the engine refuses, and the run ended in a
// bare "no solution". Said once per receiver (rover and base), with the
// first such pair, from the records as read (before the sort).
void warn_closeepochs() {
    postsession& S = pps();
    const char* const names[2] = {"rover", "base station"};
    for (int rcv = 1; rcv <= 2; rcv++) {
        const obsrec* last = nullptr;
        for (const obsrec& o : S.allobs.data) {
            if (o.rcv != rcv) continue;
            const double dt = last ? std::fabs(timediff(o.time, last->time)) : 0.0;
            if (dt > 1e-9 && dt <= DTTOL_POS) {
                char t1[40], t2[40];
                time2str(last->time, t1, 3);
                time2str(o.time, t2, 3);
                showmsg("warning : %s epochs %s and %s are %.3f s apart: epochs within %.3f s "
                        "are taken as one",
                        names[rcv - 1], t1, t2, dt, DTTOL_POS);
                break;
            }
            last = &o;
        }
    }
}

// The rover's time marks that no epoch of their file carries: one that a
// later file's epochs follow goes to the first of them, as a mark goes to the
// next epoch read (an epoch with a mark of its own keeps that one, the
// later); one after the last epoch of the run is kept apart, in time order.
void tailmarks(postsession& S) {
    std::vector<obsrec>& d = S.allobs.data;
    const obsrec* last = nullptr;
    for (const obsrec& o : d) {
        if (o.rcv == 1 && (!last || timediff(o.time, last->time) > 0.0)) last = &o;
    }
    if (!last) return;
    for (const rnxtailmark& m : rnx_tailmarks()) {
        if (m.rcv != 1) continue;
        // The next epoch read is the first after the last one its file
        // stored, whatever its time: a mark at the next file's first epoch
        // (or just after it) went to the epoch after that. Of a file that
        // stored none (its epochs all before the window) it is the first
        // from the mark's time on, with the tolerance (the window's start
        // takes it too). A mark before the file's last epoch (an event
        // record written late) goes to the first epoch after the mark. The
        // records are in time order.
        gnsstime after = m.time;
        double tol = 0.0;
        if (!timeisset(m.after)) {
            tol = -DTTOL_POS;
        } else if (timediff(m.time, m.after) > 0.0) {
            after = m.after;
            tol = DTTOL_POS;
        }
        auto it = std::partition_point(d.begin(), d.end(), [&](const obsrec& o) {
            return timediff(o.time, after) <= tol;
        });
        while (it != d.end() && it->rcv != 1) ++it;
        if (it == d.end()) {
            if (timediff(m.time, last->time) > 0.0) S.tailmarks.push_back(m.time);
            continue;
        }
        const gnsstime t = it->time;
        // Of several marks before one epoch the last is kept: its own, or
        // that of a later file (a file that holds only an event record) over
        // the one given to it before, which kept the earlier.
        auto end = it;
        const gnsstime* own = nullptr;
        for (; end != d.end() && timediff(end->time, t) <= DTTOL_POS; ++end) {
            if (end->rcv == 1 && timeisset(end->eventime)) own = &end->eventime;
        }
        if (own && timediff(*own, m.time) >= 0.0) {
            char s[40];
            TRACE(2, "tailmarks: time mark superseded by the next one: %s\n", time2str(m.time, s, 3));
            continue;
        }
        for (; it != end; ++it) {
            if (it->rcv == 1) it->eventime = m.time;
        }
    }
    std::sort(S.tailmarks.begin(), S.tailmarks.end(), earlier);
}

// Whether an input path names nothing to read: a wild card that matches no
// file, or files that are all empty.
bool namesnothing(const char* path) {
    for (const std::string& f : expaths(path, MAXEXFILE)) {
        FILE* fp = fopen(f.c_str(), "rb");
        if (!fp) continue;
        const bool empty = fgetc(fp) == EOF;
        fclose(fp);
        if (!empty) return false;
    }
    return true;
}

// Empties the observations and broadcast ephemerides, reads every RINEX
// file of the session. 1 ok, 0 the session ends.
int readobsnav(gnsstime ts, gnsstime te, double ti, const char* const* infile, const int* index,
               int n, const prcopt* prcopt_) {
    postsession& S = pps();
    char tstr[40];
    TRACE(3, "readobsnav: ts=%s n=%d\n", time2str(ts, tstr, 0), n);
    S.allobs.data.clear();
    S.navs.eph.clear();
    S.navs.geph.clear();
    S.navs.seph.clear();
    S.nepochs = 0;
    // station data of this session's files only (a rover list must not
    // inherit the previous rover's name, antenna or position)
    for (stainfo& sta : S.stas) sta = stainfo{};
    rnx_stachanges().clear();
    rnx_tailmarks().clear();
    S.tailmarks.clear();

    int rcv = 1, ind = 0;
    size_t nobs = 0;
    // The current input named an observation file. Such an input is a
    // receiver even when none of its epochs lies in the time window or on
    // the interval: otherwise the next observation input would take its
    // place, a base station's epochs being processed as the rover's.
    bool obsinput = false;
    // An input before the rover's that names nothing to read (a wild card
    // matching no file, an empty file): the next observation input became
    // the rover in its place.
    std::string nothing;
    // receivers the mode takes: the rover, and the base of relative modes;
    // the observations of any further input are read but never used
    const int nrcv =
        prcopt_->posmode >= PMODE_DGPS && prcopt_->posmode <= PMODE_FIXED ? 2 : 1;
    int warned = nrcv;
    // the set keeps one row of GPS ionosphere parameters: navigation files
    // that disagree leave those of the one read last, which is said
    const long ionreplaced = rnx_ion_replaced();
    std::string ionfrom;
    for (int i = 0; i < n; i++) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
        if (checkbrk("")) return 0;  // an empty progress message
#pragma GCC diagnostic pop
        if (index[i] != ind) {
            if (S.allobs.data.size() > nobs || obsinput) rcv++;
            nobs = S.allobs.data.size();
            ind = index[i];
            obsinput = false;
        }
        if (rcv > MAXRCV) break;
        // SP3 and clock products hold no observations or broadcast orbits
        // (their records were read with the unit)
        if (issp3(infile[i]) || isclk(infile[i])) continue;
        gnsstime tsr = ts, ter = te;
        if (rcv >= 2) {
            if (ts.time >= 60) tsr = timeadd(ts, -60.0);
            if (te.time != 0) ter = timeadd(te, 60.0);
        }
        const size_t before = S.allobs.data.size();
        // the reader names the station of every observation file it reads
        // (its marker name, else the file's name): a name that appears
        // tells an observation file from a navigation file
        stainfo further{};  // the station data of a receiver beyond the base
        stainfo* sta = rcv <= 2 ? &S.stas[rcv - 1] : &further;
        const bool named = sta->name[0] != '\0';
        const int uncfailed = rtk_uncompress_failures();
        const long overflowed = obs_overflow_count();
        double ion[NION];
        std::copy(S.navs.ion_gps, S.navs.ion_gps + NION, ion);
        int stat = readrnxt(infile[i], rcv, tsr, ter, rcv >= 2 ? 0.0 : ti,
                            prcopt_->rnxopt[rcv >= 2 ? 1 : 0], &S.allobs, &S.navs, sta);
        if (!std::equal(ion, ion + NION, S.navs.ion_gps)) ionfrom = inputname(infile[i]);
        // an epoch keeps its first MAXOBS records: the rest are said, once
        if (const long lost = obs_overflow_count() - overflowed;
            lost > 0 && S.warned.insert("maxobs").second) {
            showmsg("warning : %ld observations of %s not used: an epoch keeps at most "
                    "%d satellites", lost, inputname(infile[i]), MAXOBS);
        }
        if (!named && sta->name[0]) obsinput = true;
        if (rcv == 1 && before == 0) {
            if (S.allobs.data.empty() && nothing.empty() && namesnothing(infile[i])) {
                nothing = inputname(infile[i]);
            } else if (!S.allobs.data.empty() && !nothing.empty()) {
                showmsg("warning : no data in %s (no file matches, or it is empty): the rover "
                        "is %s", nothing.c_str(), inputname(infile[i]));
            }
        }
        if (stat < 0) {
            checkbrk("error : insufficient memory");
            TRACE(1, "insufficient memory\n");
            return 0;
        }
        // the files of a wild card give the status of the last one: one
        // before it that could not be decompressed is said as well
        const bool failed = rtk_uncompress_failures() != uncfailed;
        if (stat == 0 || failed) warn_unread(infile[i], failed);
        if (rcv >= 2) keepbracketing(&S.allobs, before, ti);
        // A second observation input is a second receiver: hourly files of
        // one receiver given one after the other would leave all but the
        // first unused without a word.
        if (rcv > warned && S.allobs.data.size() > before) {
            warned = rcv;
            showmsg("warning : observations of %s are not used: %s", inputname(infile[i]),
                    nrcv == 1 ? "this mode takes the first observation input only (the files "
                                "of one receiver: one path with wild cards)"
                              : "relative modes take the first two observation inputs, rover "
                                "and base");
        }
    }
    if (S.allobs.data.empty()) {
        checkbrk("error : no obs data");
        TRACE(1, "\n");
        return 0;
    }
    if (std::none_of(S.allobs.data.begin(), S.allobs.data.end(),
                     [](const obsrec& o) { return o.rcv == 1; })) {
        checkbrk("error : no rover observations (the first observation file)");
        return 0;
    }
    if (S.navs.eph.empty() && S.navs.geph.empty() && S.navs.seph.empty()) {
        checkbrk("error : no nav data");
        TRACE(1, "\n");
        return 0;
    }
    if (prcopt_->ionoopt == IONOOPT_BRDC && rnx_ion_replaced() != ionreplaced) {
        showmsg("warning : the navigation files give different GPS ionosphere parameters: "
                "those of the last one read (%s) are used", ionfrom.c_str());
    }
    // no row at all (a RINEX header without them, a conversion that left
    // them out): the broadcast model falls back on its fixed set, metres
    // away from the day's own
    if (prcopt_->ionoopt == IONOOPT_BRDC && dot(S.navs.ion_gps, S.navs.ion_gps, NION) <= 0.0 &&
        S.warned.insert("noion").second) {
        showmsg("warning : no GPS ionosphere parameters in the navigation files: the broadcast "
                "model uses its built-in default set");
    }
    warn_closeepochs();
    S.nepochs = sortobs(&S.allobs);
    uniqnav(&S.navs);
    tailmarks(S);

    // span of the rover's records for the progress display
    if (ts.time == 0 || te.time == 0) {
        const obsrec* first = nullptr;
        const obsrec* last = nullptr;
        for (const obsrec& o : S.allobs.data) {
            if (o.rcv != 1) continue;
            if (!first) first = &o;
            last = &o;
        }
        if (first && last != first) {
            settspan(ts.time != 0 ? ts : first->time, te.time != 0 ? te : last->time);
        }
    }
    return 1;
}

// Velocities asked for (out-outvel) come from the rover's Doppler on its
// first frequency wherever no filter with dynamics estimates them (single
// point, static, fixed, or dynamics off). Observations without that Doppler
// (a conversion that left it out) would have every velocity written as 0
// with deviations 0, a receiver at rest: said once in the run.
void warn_nodoppler(const prcopt* popt, const solopt* sopt) {
    postsession& S = pps();
    if (!sopt->outvel) return;
    const int m = popt->posmode;
    if (popt->dynamics && (m == PMODE_DGPS || m == PMODE_KINEMA || m == PMODE_MOVEB ||
                           m == PMODE_PPP_KINEMA)) {
        return;
    }
    for (const obsrec& o : S.allobs.data) {
        if (o.rcv == 1 && o.dop[0] != 0.0f) return;
    }
    if (S.warned.insert("nodoppler").second) {
        showmsg("warning : no Doppler on the first frequency in the rover observations: the "
                "velocities of out-outvel are written as 0");
    }
}

// The ionosphere-free combination (pos1-ionoopt=dual-freq) on rover
// observations of one frequency (a single-frequency receiver) has no
// measurement in any mode: every epoch failed with a bare "no solution".
// Said once in the run.
void warn_nosecond(const prcopt* popt) {
    postsession& S = pps();
    if (popt->ionoopt != IONOOPT_IFLC) return;
    bool any = false;
    for (const obsrec& o : S.allobs.data) {
        if (o.rcv != 1) continue;
        any = true;
        for (int k = 1; k < NFREQ; k++) {
            if (o.pr[k] != 0.0) return;
        }
    }
    if (any && S.warned.insert("nosecond").second) {
        showmsg("warning : no second-frequency code in the rover observations for "
                "pos1-ionoopt=dual-freq: the combination has no measurement");
    }
}

// An SNR mask (pos1-snrmask_r/_b with thresholds) on observations that
// record no SNR at all (a conversion that left it out) takes each satellite
// as under the mask: the epochs fail for want of satellites. Said once for
// each receiver.
void warn_nosnr(const prcopt* popt) {
    postsession& S = pps();
    bool thres = false;
    for (const auto& row : popt->snrmask.mask) {
        for (double v : row) thres = thres || v > 0.0;
    }
    if (!thres) return;
    // fixed mode reads and masks the base station's observations too
    const bool relative = popt->posmode >= PMODE_DGPS && popt->posmode <= PMODE_FIXED;
    for (int rcv = 1; rcv <= (relative ? 2 : 1); rcv++) {
        if (!popt->snrmask.ena[rcv - 1]) continue;
        bool any = false, snr = false;
        for (const obsrec& o : S.allobs.data) {
            if (o.rcv != rcv) continue;
            any = true;
            for (uint16_t v : o.snr) snr = snr || v != 0;
            if (snr) break;
        }
        if (any && !snr && S.warned.insert(rcv == 1 ? "nosnr1" : "nosnr2").second) {
            showmsg("warning : no SNR in the %s observations: %s takes them all as below "
                    "its thresholds",
                    rcv == 1 ? "rover" : "base station",
                    rcv == 1 ? "pos1-snrmask_r" : "pos1-snrmask_b");
        }
    }
}

// What stands in for missing precise clocks: the SP3 clocks, or, with orbits
// only, the broadcast clocks (metres where the precise ones give centimetres).
const char* sp3_clocks_used(const navset& nav) {
    return sp3_has_clocks(nav) ? "the clocks of the SP3 files are used"
                               : "the SP3 files hold no clocks: the broadcast clocks are used";
}

// The same beside a clock file: PPP then takes no broadcast clock for a
// missing precise one (it leaves the satellite out), single point does.
const char* clocks_beyond(const navset& nav, bool part) {
    if (sp3_has_clocks(nav)) {
        return part ? "the epochs outside them take the clocks of the SP3 files"
                    : "the clocks of the SP3 files are used";
    }
    return part ? "the epochs outside them have no precise clocks (the SP3 files hold none): PPP "
                  "leaves their satellites out, single point takes the broadcast clocks"
                : "the SP3 files hold no clocks: PPP leaves the satellites out, single point "
                  "takes the broadcast clocks";
}

// Precise orbits, clocks and ionosphere maps that were read for the run but
// lie wholly outside the rover's observations (files of another day) are
// said once in the run: the epochs would otherwise fail, or fall back to
// the SP3 clocks or the broadcast ionosphere, without a word.
void warn_products_apart(const prcopt* popt) {
    postsession& S = pps();
    const obsrec *first = nullptr, *last = nullptr;
    int seen = 0;  // the systems the rover observes
    std::vector<char> observed(MAXSAT + 1, 0);  // and its satellites
    for (const obsrec& o : S.allobs.data) {
        if (o.rcv != 1) continue;
        if (!first) first = &o;
        last = &o;
        seen |= satsys(o.sat, nullptr);
        if (1 <= o.sat && o.sat <= MAXSAT) observed[o.sat] = 1;
    }
    if (!first) return;
    // none of the systems selected is observed (-sys C on a GPS file): the
    // run ends in a bare "no solution"
    if (!(seen & popt->navsysbits) && S.warned.insert("nosys").second) {
        showmsg("warning : the rover observes none of the selected systems (-sys, pos1-navsys)");
    }
    // the QZSS broadcast ionosphere asked for in single point mode (the
    // other modes take none from it): without QZSS coefficients among the
    // navigation inputs the ranges go uncorrected, metres off
    if (popt->posmode == PMODE_SINGLE && popt->ionoopt == IONOOPT_QZS &&
        norm(S.navs.ion_qzs, NION) <= 0.0 && S.warned.insert("qzsion").second) {
        showmsg("warning : no QZSS ionosphere coefficients among the navigation inputs for "
                "pos1-ionoopt=qzs-brdc: no ionosphere correction");
    }
    // nor does the estimated ionosphere, which only the filters estimate
    if (popt->posmode == PMODE_SINGLE && popt->ionoopt == IONOOPT_EST &&
        S.warned.insert("estion").second) {
        showmsg("warning : pos1-ionoopt=est-stec estimates no ionosphere in single point mode: "
                "no ionosphere correction");
    }
    char o0[40], o1[40];
    time2str(first->time, o0, 0);
    time2str(last->time, o1, 0);
    auto apart = [&](const char* key, bool used, gnsstime a, gnsstime b, const char* what,
                     const char* tail) {
        if (!used || (timediff(last->time, a) >= 0.0 && timediff(first->time, b) <= 0.0)) return;
        if (!S.warned.insert(key).second) return;
        char a0[40], a1[40];
        time2str(a, a0, 0);
        time2str(b, a1, 0);
        showmsg("warning : %s (%s-%s) do not overlap the observations (%s-%s)%s", what, a0, a1, o0,
                o1, tail);
    };
    const navset& nav = S.navs;
    bool prec = popt->sateph == EPHOPT_PREC;
    // Broadcast orbits: a selected system that the rover observes but whose
    // ephemerides are missing from the inputs (a navigation file left out)
    // or lie wholly apart from the observations (a file of another day)
    // would drop out of the solutions without a word.
    if (!prec) {
        struct brdcsys {
            int sys;
            const char* name;
            double tmax;
        };
        static const brdcsys systems[] = {
            {SYS_GPS, "GPS", MAXDTOE},          {SYS_GLO, "GLONASS", MAXDTOE_GLO},
            {SYS_GAL, "Galileo", MAXDTOE_GAL},  {SYS_QZS, "QZSS", MAXDTOE},
            {SYS_BDS, "BeiDou", MAXDTOE_BDS},   {SYS_IRN, "NavIC", MAXDTOE},
        };
        for (const brdcsys& b : systems) {
            if (!(b.sys & popt->navsysbits & seen)) continue;
            gnsstime t0{}, t1{};
            bool any = false;
            // Of the records of satellites the rover observes and the user
            // did not exclude (open), fit: one the health and accuracy
            // tests would let through.
            bool fit = false, open = false;
            std::vector<gnsstime> toes;  // of the system's records
            auto span = [&](int sat, gnsstime toe, double var, int svh) {
                if (satsys(sat, nullptr) != b.sys) return;
                if (!any || timediff(toe, t0) < 0.0) t0 = toe;
                if (!any || timediff(toe, t1) > 0.0) t1 = toe;
                any = true;
                toes.push_back(toe);
                if (!observed[sat] || popt->satexcl[sat - 1] == 1) return;
                open = true;
                if (!satexclude(sat, var, svh, popt)) fit = true;
            };
            if (b.sys == SYS_GLO) {
                for (const gephrec& g : nav.geph) {
                    span(g.sat, g.toe, ERREPH_GLO * ERREPH_GLO, g.svh);
                }
            } else {
                for (const ephrec& e : nav.eph) {
                    span(e.sat, e.toe, var_uraeph(b.sys, e.sva), e.svh);
                }
            }
            std::string key = std::string("brdc:") + b.name;
            if (!any) {
                if (S.warned.insert(key).second) {
                    showmsg("warning : no broadcast ephemerides of %s among the inputs: its "
                            "satellites are not used", b.name);
                }
            } else if (timediff(first->time, t1) > b.tmax || timediff(t0, last->time) > b.tmax) {
                if (S.warned.insert(key).second) {
                    char a0[40], a1[40];
                    time2str(t0, a0, 0);
                    time2str(t1, a1, 0);
                    showmsg("warning : broadcast ephemerides of %s (%s-%s) do not overlap the "
                            "observations (%s-%s)", b.name, a0, a1, o0, o1);
                }
            } else if (open && !fit) {
                // Every record marks its satellite unhealthy or gives no
                // usable accuracy (a Galileo SISA of "no accuracy
                // prediction", a GPS URA index of 10 or more).
                if (S.warned.insert(key).second) {
                    showmsg("warning : every broadcast ephemeris of the %s satellites observed is "
                            "marked unhealthy or gives no usable accuracy: they are not used",
                            b.name);
                }
            } else {
                // Ephemerides that overlap the observations but leave some
                // of their epochs without a record near enough (a day of a
                // longer run without its navigation file): the system's
                // satellites drop out of those epochs, and the epochs out of
                // the solutions when no other system has one, without a word.
                std::sort(toes.begin(), toes.end(), earlier);
                // a record within tmax of t (Galileo: before t, as selected)
                auto covered = [&](gnsstime t) {
                    const gnsstime from = timeadd(t, -b.tmax);
                    auto it = std::lower_bound(toes.begin(), toes.end(), from, earlier);
                    if (it == toes.end()) return false;
                    const double d = timediff(*it, t);
                    return b.sys == SYS_GAL ? d < 0.0 : d <= b.tmax;
                };
                int nepoch = 0, nbare = 0;
                gnsstime e0{}, e1{}, prev{};
                for (const obsrec& o : S.allobs.data) {
                    if (o.rcv != 1 || (nepoch > 0 && timediff(o.time, prev) <= DTTOL_POS)) continue;
                    prev = o.time;
                    nepoch++;
                    if (covered(o.time)) continue;
                    if (nbare++ == 0) e0 = o.time;
                    e1 = o.time;
                }
                if (nbare > 0 && S.warned.insert(key).second) {
                    char a0[40], a1[40], b0[40], b1[40];
                    time2str(t0, a0, 0);
                    time2str(t1, a1, 0);
                    time2str(e0, b0, 0);
                    time2str(e1, b1, 0);
                    showmsg("warning : broadcast ephemerides of %s (%s-%s) leave %d of the %d "
                            "epochs (%s-%s) without an ephemeris: its satellites are not used "
                            "there", b.name, a0, a1, nbare, nepoch, b0, b1);
                }
            }
        }
    }
    // Products that overlap the observations but end (or begin) more than
    // head or tail inside them: said once, with what the epochs outside
    // them get (outside), which would otherwise be left without a word.
    auto partly = [&](const char* key, gnsstime a, gnsstime b, double head, double tail,
                      const char* what, const char* outside) {
        if (timediff(last->time, b) <= tail && timediff(a, first->time) <= head) return;
        if (!S.warned.insert(key).second) return;
        char a0[40], a1[40];
        time2str(a, a0, 0);
        time2str(b, a1, 0);
        showmsg("warning : %s (%s-%s) cover only part of the observations (%s-%s): %s", what,
                a0, a1, o0, o1, outside);
    };
    if (!nav.peph.empty()) {
        apart("peph", prec, nav.peph.front().time, nav.peph.back().time, "precise orbits", "");
        // orbits that end (or begin) more than the one product interval
        // that they are extrapolated by inside the observations (an SP3
        // file cut short): the epochs beyond have no precise orbits, and
        // the solution file ends early without a word
        const std::vector<pephrec>& pe = nav.peph;
        auto interval = [&](size_t a, size_t b) {
            return std::min(std::fabs(timediff(pe[a].time, pe[b].time)), MAXDTE_PEPH);
        };
        const size_t n = pe.size();
        const double head = n > 1 ? interval(0, 1) : 0.0, tail = n > 1 ? interval(n - 1, n - 2) : 0.0;
        if (prec && !S.warned.count("peph")) {
            partly("pephpart", pe[0].time, pe[n - 1].time, head, tail, "precise orbits",
                   "the epochs outside them have no precise orbits");
        }
    }
    if (!nav.pclk.empty()) {
        // without SP3 orbits (said on their own) nothing stands in
        std::string tail = nav.peph.empty() ? "" : std::string(": ") + clocks_beyond(nav, false);
        apart("pclk", prec, nav.pclk.front().time, nav.pclk.back().time, "precise clocks",
              tail.c_str());
        // clocks that end (or begin) inside the observations (a clock file
        // cut short, or of part of the day): a clock is held only
        // MAXDTE_CLK beyond its end epochs, and the epochs outside take the
        // SP3 clocks (another product, at another interval) or the
        // broadcast ones
        if (prec && !nav.peph.empty() && !S.warned.count("pclk")) {
            partly("pclkpart", nav.pclk.front().time, nav.pclk.back().time, MAXDTE_CLK,
                   MAXDTE_CLK, "precise clocks",
                   clocks_beyond(nav, true));
        }
    }
    if (!nav.tec.empty()) {
        const bool tec = popt->ionoopt == IONOOPT_TEC;
        apart("tecspan", tec, nav.tec.front().time, nav.tec.back().time, "ionosphere maps", "");
        // maps of part of the observations (one file of two days): the
        // epochs outside them have no map value
        if (tec && !S.warned.count("tecspan")) {
            partly("tecpart", nav.tec.front().time, nav.tec.back().time, 0.0, 0.0,
                   "ionosphere maps",
                   popt->posmode >= PMODE_PPP_KINEMA
                       ? "PPP has no ionosphere measurement at the epochs outside them"
                       : "the epochs outside them take the broadcast ionosphere model");
        }
    }
    // SBAS corrections asked for: without messages (none among the inputs,
    // or none of the selected PRN) the runs are broadcast-only solutions,
    // and messages of another time correct nothing either; both are said
    const bool sbaseph = popt->sateph == EPHOPT_SBAS, sbasion = popt->ionoopt == IONOOPT_SBAS;
    const std::vector<sbsmsg>& msgs = S.sbasmsgs.msgs;
    if (msgs.empty()) {
        char prn[32] = "";
        if (popt->sbasatsel != 0) snprintf(prn, sizeof(prn), " of PRN %d", popt->sbasatsel);
        if (sbaseph && S.warned.insert("sbaseph").second) {
            showmsg("warning : no SBAS messages%s among the inputs for pos1-sateph=brdc+sbas: "
                    "the broadcast orbits and clocks are used", prn);
        }
        // PPP takes no other model in place of the grid: no measurement
        if (sbasion && S.warned.insert("sbasion").second) {
            showmsg("warning : no SBAS messages%s among the inputs for pos1-ionoopt=sbas: %s", prn,
                    popt->posmode >= PMODE_PPP_KINEMA ? "PPP has no measurement"
                                                      : "the broadcast ionosphere model is used");
        }
    } else {
        apart("sbas", sbaseph || sbasion, gpst2time(msgs.front().week, msgs.front().tow),
              gpst2time(msgs.back().week, msgs.back().tow), "SBAS messages", "");
    }
}

// Relative modes need base observations over the rover's time span (within
// the age limit of the differential data). 1 ok, 0 said why.
int checkbase(const prcopt* popt) {
    if (popt->posmode < PMODE_DGPS || popt->posmode > PMODE_FIXED) return 1;
    postsession& S = pps();
    gnsstime t[2][2] = {};
    bool have[2] = {false, false};
    for (const obsrec& o : S.allobs.data) {
        int k = o.rcv == 1 ? 0 : o.rcv == 2 ? 1 : -1;
        if (k < 0) continue;
        if (!have[k]) t[k][0] = o.time;
        t[k][1] = o.time;
        have[k] = true;
    }
    if (!have[1]) {
        checkbrk("error : no base station observations (the second observation file)");
        return 0;
    }
    double age = popt->maxage > 0.0 ? popt->maxage : 0.0;
    if (have[0] && (timediff(t[1][1], t[0][0]) < -age || timediff(t[1][0], t[0][1]) > age)) {
        char r0[40], r1[40], b0[40], b1[40];
        time2str(t[0][0], r0, 0);
        time2str(t[0][1], r1, 0);
        time2str(t[1][0], b0, 0);
        time2str(t[1][1], b1, 0);
        checkbrk("error : base station observations (%s-%s) do not overlap the rover's (%s-%s)",
                 b0, b1, r0, r1);
        return 0;
    }
    return 1;
}

// True when a code-bias reader stored a bias (it clears the tables first).
bool anycodebias(const navset& navs) {
    auto nonzero = [](const auto& table) {
        for (const auto& a : table) {
            for (const auto& b : a) {
                for (double v : b) {
                    if (v != 0.0) return true;
                }
            }
        }
        return false;
    };
    return nonzero(navs.cbias) || nonzero(navs.rbias);
}

// Code biases: from the session's files, else from file-dcbfile.
void readcodebias(gnsstime ts, const char* const* infile, int n, const filopt* fopt) {
    postsession& S = pps();
    for (auto& s : S.navs.cbias) {
        for (auto& f : s) {
            for (double& b : f) b = -1.0;
        }
    }
    for (auto& s : S.navs.rbias) {
        for (auto& f : s) {
            for (double& b : f) b = 0.0;
        }
    }
    for (int i = 0; i < n; i++) {
        if (!readdcb(infile[i], &S.navs, S.stas)) continue;
        // each read starts the tables afresh, so the first code-bias input
        // read is the one used: a second one (the P2-C2 file beside the
        // P1-C1 one) and file-dcbfile would be passed over without a word
        for (int j = i + 1; j < n; j++) {
            if (codebiasfile(infile[j]) && S.warned.insert(std::string("dcbin ") + infile[j]).second) {
                showmsg("warning : code biases of %s not used: those of %s are (several files: "
                        "one path with wild cards)", inputname(infile[j]), inputname(infile[i]));
            }
        }
        if (fopt->dcbfile[0] && S.warned.insert("dcbopt").second) {
            showmsg("warning : file-dcbfile not used: the code biases of %s are",
                    inputname(infile[i]));
        }
        return;
    }
    if (fopt->dcbfile[0]) {
        char path[MAXPATH];
        reppath(fopt->dcbfile, path, ts, "", "");
        // a file missing (a mistyped name, a keyword of another day), or
        // one that holds no bias (empty, cut short before its values), is
        // said once, not left to run without biases unseen
        if ((!readdcb(path, &S.navs, S.stas) || !anycodebias(S.navs)) &&
            S.warned.insert("dcb").second) {
            showmsg("warning : no code biases read from %s (file-dcbfile)", path);
        }
    }
}

// The antenna delta of a station record as east/north/up (an x/y/z delta
// turned at the station's position; none without one).
void stadelta(const stainfo& sta, double* enu) {
    if (sta.deltype == 1) {
        if (norm(sta.pos, 3) > 0.0) {
            double pos[3];
            ecef2pos(sta.pos, pos);
            ecef2enu(pos, sta.del, enu);
        }
    } else {
        for (int j = 0; j < 3; j++) enu[j] = sta.del[j];
    }
}

// The antenna deltas and types of receiver rcv from each of its epochs on,
// from the station records the reader kept; left empty when one delta and
// one type hold for all.
void stadeltas(int rcv, std::vector<antdelta>* out) {
    out->clear();
    std::vector<antdelta> v;
    for (const stachange& c : rnx_stachanges()) {
        if (c.rcv != rcv) continue;
        antdelta a{};
        a.time = c.time;
        stadelta(c.sta, a.enu);
        copystr(a.type, c.sta.antdes);
        v.push_back(a);
    }
    // files of one receiver are read in the order of their names
    std::stable_sort(v.begin(), v.end(), [](const antdelta& a, const antdelta& b) {
        return timediff(a.time, b.time) < 0.0;
    });
    for (size_t i = 1; i < v.size(); i++) {
        if (!std::equal(v[i].enu, v[i].enu + 3, v[0].enu) || strcmp(v[i].type, v[0].type)) {
            *out = std::move(v);
            return;
        }
    }
}

// True when the precise orbits of the session hold satellite sat (1-based).
bool haspeph(const navset& navs, int sat) {
    return std::any_of(navs.peph.begin(), navs.peph.end(), [sat](const pephrec& p) {
        return p.pos[sat - 1][0] != 0.0;
    });
}

// Satellite and receiver antenna models for the session copy of the options.
void setpcv(gnsstime time, prcopt* popt, const char* satantfile) {
    postsession& S = pps();
    char id[8];
    // PPP on precise orbits (of the centres of mass) with an antenna file
    // that lacks some of their satellites (a file cut short, one of another
    // epoch): their ranges are off by the antenna offset (decimetres to
    // metres), said once in the run. Only the satellites that the rover
    // observes are named: an older file without the satellites of a system
    // the rover does not track changes nothing.
    const bool ppp = popt->sateph == EPHOPT_PREC && popt->posmode >= PMODE_PPP_KINEMA &&
                     satantfile[0] && !S.satpcvs.pcv.empty();
    std::vector<char> observed(MAXSAT + 1, 0);
    if (ppp) {
        for (const obsrec& o : S.allobs.data) {
            if (o.rcv == 1 && 1 <= o.sat && o.sat <= MAXSAT) observed[o.sat] = 1;
        }
    }
    std::string missing;
    for (int i = 0; i < MAXSAT; i++) {
        S.navs.pcvs[i] = pcvrec{};
        if (!(satsys(i + 1, nullptr) & popt->navsysbits)) continue;
        const pcvrec* pcv = searchpcv(i + 1, "", time, &S.satpcvs);
        if (!pcv) {
            satno2id(i + 1, id);
            TRACE(4, "no satellite antenna pcv: %s\n", id);
            if (ppp && observed[i + 1] && haspeph(S.navs, i + 1)) missing += std::string(" ") + id;
            continue;
        }
        S.navs.pcvs[i] = *pcv;
    }
    if (!missing.empty() && S.warned.insert("satant-missing").second) {
        showmsg("warning : no antenna model of satellite%s%s in %s: their precise orbits are "
                "used without the antenna offsets",
                missing.find(' ', 1) != std::string::npos ? "s" : "", missing.c_str(),
                satantfile);
    }
    int nr = popt->posmode >= PMODE_DGPS && popt->posmode <= PMODE_FIXED ? 2 : 1;
    for (int i = 0; i < nr; i++) {
        popt->antpcv[i] = pcvrec{};
        S.antdels[i].clear();
        if (!strcmp(popt->anttype[i], "*")) {
            const stainfo* sta = &S.stas[i];
            copystr(popt->anttype[i], sta->antdes);
            stadelta(*sta, popt->antdel[i]);
            // a delta or an antenna that changes within the observations (a
            // new antenna height or type announced by an event block) holds
            // from its epoch on (antdelat sets it per epoch); the options
            // keep those of the first epoch
            stadeltas(i + 1, &S.antdels[i]);
            for (antdelta& a : S.antdels[i]) {
                const pcvrec* model = searchpcv(0, a.type, time, &S.rcvpcvs);
                if (model) a.pcv = *model;
                else TRACE(2, "no receiver antenna pcv: %s\n", a.type);
            }
            if (!S.antdels[i].empty()) {
                std::copy(S.antdels[i][0].enu, S.antdels[i][0].enu + 3, popt->antdel[i]);
                copystr(popt->anttype[i], S.antdels[i][0].type);
            }
        }
        const pcvrec* pcv = searchpcv(0, popt->anttype[i], time, &S.rcvpcvs);
        if (!pcv) {
            TRACE(2, "no receiver antenna pcv: %s\n", popt->anttype[i]);
            // said once per receiver, antenna name and run, where a model was
            // asked for (a base of the rover's type lacks it too)
            if (popt->anttype[i][0] && !S.rcvpcvs.pcv.empty() &&
                S.warned.insert(std::string(i ? "ant2:" : "ant1:") + popt->anttype[i]).second) {
                showmsg("warning : antenna %s not in %s: no antenna model for the %s",
                        popt->anttype[i], S.rcvantfile, i == 0 ? "rover" : "base station");
            }
            // an antenna named (or taken from the header with "*") and no
            // model file to look it up in: its offsets, centimetres in
            // height, went unapplied without a word (single point mode
            // takes no antenna model at all)
            if (popt->anttype[i][0] && S.rcvpcvs.pcv.empty() && popt->posmode != PMODE_SINGLE &&
                S.warned.insert(std::string(i ? "ant2-nofile" : "ant1-nofile")).second) {
                showmsg("warning : no receiver antenna file (file-rcvantfile): no antenna model "
                        "for the %s (%s)", i == 0 ? "rover" : "base station", popt->anttype[i]);
            }
            popt->anttype[i][0] = '\0';
            continue;
        }
        copystr(popt->anttype[i], pcv->type);
        popt->antpcv[i] = *pcv;
    }
}

// Antennas, ocean loading and station positions (not single mode).
// 1 ok, 0 the session ends.
int setstations(prcopt* popt, const filopt* fopt) {
    postsession& S = pps();
    gnsstime time = S.allobs.data.empty() ? timeget() : S.allobs.data[0].time;
    setpcv(time, popt, fopt->satantfile);
    bool base = popt->posmode >= PMODE_DGPS && popt->posmode <= PMODE_FIXED;
    if (!fopt->blqfile[0] && (popt->tidecorr & 2) && S.warned.insert("blqfile").second) {
        showmsg("warning : no ocean loading file (file-blqfile): no ocean loading");
    }
    if (fopt->blqfile[0]) {
        for (int i = 0; i < (base ? 2 : 1); i++) {
            if (readblq(fopt->blqfile, S.stas[i].name, popt->otlcoef[i])) continue;
            // the rows of a block cut short (and those of another session's
            // station) are no coefficients of this one
            std::fill(popt->otlcoef[i], popt->otlcoef[i] + 66, 0.0);
            if ((popt->tidecorr & 2) &&
                S.warned.insert(std::string("blq:") + S.stas[i].name).second) {
                showmsg("warning : no ocean loading of station %s in %s", S.stas[i].name,
                        fopt->blqfile);
            }
        }
    }
    if (popt->posmode == PMODE_FIXED) {
        if (!antpos(popt, 1, fopt->staposfile, &S.allobs, &S.navs, S.stas)) return 0;
        if (!antpos(popt, 2, fopt->staposfile, &S.allobs, &S.navs, S.stas)) return 0;
    } else if (popt->posmode == PMODE_PPP_FIXED) {
        // the rover's position comes by its position type as in fixed mode
        if (!antpos(popt, 1, fopt->staposfile, &S.allobs, &S.navs, S.stas)) return 0;
    } else if (popt->posmode >= PMODE_DGPS && popt->posmode <= PMODE_STATIC_START) {
        if (!antpos(popt, 2, fopt->staposfile, &S.allobs, &S.navs, S.stas)) return 0;
    }
    return 1;
}

// The passes of a session by mode and solution type.
void runpasses(const prcopt* popt, const solopt* sopt, const char* outfile, FILE* fptm,
               rtkctr* rtk) {
    postsession& S = pps();
    auto tostart = [&S]() {
        S.reverse = 0;
        S.isbasmsg = S.irover = S.ibase = 0;
    };
    auto toend = [&S]() {
        S.reverse = 1;
        S.isbasmsg = static_cast<int>(S.sbasmsgs.msgs.size()) - 1;
        S.irover = S.ibase = static_cast<int>(S.allobs.data.size()) - 1;
    };
    if (popt->posmode == PMODE_SINGLE || popt->soltype == SOLTYPE_FORWARD ||
        popt->soltype == SOLTYPE_BACKWARD) {
        FILE* fp = openfile(outfile);
        if (!fp) {
            showmsg("error : cannot open output file %s", outfile);
            return;
        }
        if (popt->posmode != PMODE_SINGLE && popt->soltype == SOLTYPE_BACKWARD) {
            toend();
        } else {
            tostart();
        }
        rtkinit(rtk, popt);
        procpos(fp, fptm, popt, sopt, rtk, 0);
        rtkfree(rtk);
        closestream(fp, outfile);
        return;
    }
    // combined: forward and backward passes into the stores
    try {
        S.solfwd.clear();
        S.solbwd.clear();
        S.solfwd.reserve(static_cast<size_t>(S.nepochs));
        S.solbwd.reserve(static_cast<size_t>(S.nepochs));
    } catch (const std::bad_alloc&) {
        S.solfwd = {};
        S.solbwd = {};
        showmsg("error : memory allocation");
        return;
    }
    tostart();
    rtkinit(rtk, popt);
    procpos(nullptr, nullptr, popt, sopt, rtk, 1);
    if (!S.aborted) {
        toend();
        if (popt->soltype == SOLTYPE_COMBINED) {
            rtkfree(rtk);
            rtkinit(rtk, popt);
        }
        procpos(nullptr, nullptr, popt, sopt, rtk, 1);
    }
    rtkfree(rtk);
    if (!S.aborted) {
        FILE* fp = openfile(outfile);
        if (fp) {
            combres(fp, fptm, popt, sopt);
        } else {
            showmsg("error : cannot open output file %s", outfile);
        }
        closestream(fp, outfile);
    }
    S.solfwd = {};
    S.solbwd = {};
}

}  // namespace

postsession& pps() {
    if (!g_ses) g_ses.reset(new postsession());
    return *g_ses;
}

int checkbrk(const char* format, ...) {
    postsession& S = pps();
    char buff[1024];
    if (!*format) return showmsg("%s", "");
    va_list ap;
    va_start(ap, format);
    vsnprintf(buff, sizeof(buff), format, ap);
    va_end(ap);
    std::string msg(buff);
    if (S.currover[0] && S.curbase[0]) {
        msg += std::string(" (") + S.currover + "-" + S.curbase + ")";
    } else if (S.currover[0]) {
        msg += std::string(" (") + S.currover + ")";
    } else if (S.curbase[0]) {
        msg += std::string(" (") + S.curbase + ")";
    }
    if (msg.size() > 1023) msg.resize(1023);
    return showmsg("%s", msg.c_str());
}

FILE* openfile(const char* outfile) {
    TRACE(3, "openfile: outfile=%s\n", outfile);
    if (!*outfile) return stdout;
    return fopen(outfile, "ab");
}

void freepreceph() {
    TRACE(3, "freepreceph:\n");
    postsession& S = pps();
    S.navs.peph = {};
    S.navs.pclk = {};
    S.sbasmsgs.msgs = {};
    S.navs.tec = {};
    freessr(&S.ssrs);
    free_rtcm(&S.rtcm);
}

void freeobsnav() {
    TRACE(3, "freeobsnav:\n");
    postsession& S = pps();
    S.allobs.data = {};
    S.navs.eph = {};
    S.navs.geph = {};
    S.navs.seph = {};
}

void closeses() {
    TRACE(3, "closeses:\n");
    postsession& S = pps();
    S.satpcvs.pcv = {};
    S.rcvpcvs.pcv = {};
    closegeoid();
    S.navs.erp.data = {};
    rtkclosestat();
    traceclose();
}

int execses(gnsstime ts, gnsstime te, double ti, const prcopt* popt, const solopt* sopt,
            const filopt* fopt, int flag, const char* const* infile, const int* index, int n,
            const char* outfile) {
    postsession& S = pps();
    std::unique_ptr<rtkctr> rtk;
    try {
        rtk.reset(new rtkctr());
    } catch (const std::bad_alloc&) {
        showmsg("error : memory allocation");
        return 0;
    }
    prcopt popt_ = *popt;
    char path[MAXPATH];
    TRACE(3, "execses : n=%d outfile=%s\n", n, outfile);
    S.nsession++;
    // a session's solutions are those of a run over it alone: the zenith
    // delays kept from an earlier session (another time unit or station,
    // within a metre of this position) started the PPP troposphere state
    // apart by up to a millimetre
    sbstropreset();
    // an output no session of the run has headed (a rover of a list without
    // data in the earlier units) is begun afresh, not added to
    if (!flag && !S.headed.count(outfile)) flag = 1;

    // the trace and status files beside the output need its directory
    // before the output itself is opened
    if (flag && *outfile) createdir(outfile);
    // The trace log beside the output: begun afresh with it, and reopened
    // for appending when a session continues an output whose log is no
    // longer the open one (a rover of a list in a later time unit).
    if (sopt->tracelvl > 0 && (flag || S.traceout != outfile)) {
        // output to standard output and no file-tracefile: the log the
        // program opened (its own name) goes on; reopening it under the
        // empty name sent the session's trace to standard error
        if (*outfile || fopt->tracefile[0]) {
            std::string tfile = *outfile ? std::string(outfile) + ".trace" : fopt->tracefile;
            traceclose();
            opentracelog(tfile.c_str(), !flag);
        }
        S.traceout = outfile;
        tracelevel(sopt->tracelvl);
    }
    if (fopt->ionofile[0]) {
        std::string iname = unc_name(fopt->ionofile);
        const char* ext = strrchr(iname.c_str(), '.');
        if (ext && ((strlen(ext) == 4 && (ext[3] == 'i' || ext[3] == 'I')) ||
                    !strcmp(ext, ".INX") || !strcmp(ext, ".inx"))) {
            reppath(fopt->ionofile, path, ts, "", "");
            const int uncfailed = rtk_uncompress_failures();
            readtec(path, &S.navs, 1);
            if (rtk_uncompress_failures() != uncfailed) warn_undecompressed(path, nullptr);
        }
    }
    // PPP on the ionosphere-free combination with one frequency has no
    // measurement at all (the combination needs a second): said once
    if (popt->posmode >= PMODE_PPP_KINEMA && popt->ionoopt == IONOOPT_IFLC && popt->nfreq < 2 &&
        S.warned.insert("iflc").second) {
        showmsg("warning : pos1-ionoopt=dual-freq needs two frequencies (pos1-frequency=l1+l2 or more): "
                "PPP has no measurement");
    }
    // PPP models every measurement: without a troposphere or ionosphere
    // model of its own (off, or the QZSS broadcast coefficients, which it
    // does not take) each satellite is left out of every epoch
    if (popt->posmode >= PMODE_PPP_KINEMA && popt->tropopt == TROPOPT_OFF &&
        S.warned.insert("ppptrop").second) {
        showmsg("warning : pos1-tropopt=off gives PPP no troposphere model: "
                "PPP has no measurement");
    }
    if (popt->posmode >= PMODE_PPP_KINEMA &&
        (popt->ionoopt == IONOOPT_OFF || popt->ionoopt == IONOOPT_QZS) &&
        S.warned.insert("pppiono").second) {
        showmsg("warning : pos1-ionoopt=%s gives PPP no ionosphere model: PPP has no measurement",
                popt->ionoopt == IONOOPT_OFF ? "off" : "qzs-brdc");
    }
    // the ionosphere maps asked for but none read: said once in the run
    if (popt->ionoopt == IONOOPT_TEC && S.navs.tec.empty() && S.warned.insert("tec").second) {
        if (fopt->ionofile[0]) {
            showmsg("warning : no ionosphere maps read from %s (file-ionofile)", fopt->ionofile);
        } else {
            showmsg("warning : no IONEX file (file-ionofile) for pos1-ionoopt=ionex-tec");
        }
    }
    if (fopt->eopfile[0]) {
        S.navs.erp.data = {};
        reppath(fopt->eopfile, path, ts, "", "");
        // a file without an entry (not of the IGS form) is no earth rotation data either
        if (!readerp(path, &S.navs.erp) || S.navs.erp.data.empty()) {
            showmsg("error : no erp data %s", path);
            TRACE(2, "no erp data %s\n", path);
        }
    }
    // the pole tide needs the pole's position: without it the engine leaves
    // the pole tide out
    if ((popt->tidecorr & 4) && popt->posmode != PMODE_SINGLE && S.navs.erp.data.empty() &&
        S.warned.insert("erp").second) {
        showmsg("warning : no earth rotation parameters (file-eopfile): no pole tide");
    }
    if (!readobsnav(ts, te, ti, infile, index, n, &popt_)) {
        freeobsnav();
        return 0;
    }
    if (!checkbase(&popt_)) {
        freeobsnav();
        return 0;
    }
    warn_products_apart(&popt_);
    warn_nodoppler(&popt_, sopt);
    warn_nosnr(&popt_);
    warn_nosecond(&popt_);
    readcodebias(ts, infile, n, fopt);

    if (popt_.posmode != PMODE_SINGLE && !setstations(&popt_, fopt)) {
        freeobsnav();
        return 0;
    }
    std::string evfile = eventfile(outfile);
    // The status file beside the output: created with its header, and
    // reopened for appending when a session continues an output whose
    // status file is no longer the open one (a rover of a list in a later
    // time unit, after the other rovers' sessions).
    if (sopt->outstat > 0 && (flag || S.statout != outfile)) {
        std::string sfile = std::string(outfile) + ".stat";
        rtkclosestat();
        S.statout.reset();
        // asked for and not writable (a directory of that name, a path
        // too long): the run fails as for its solution file
        if (!rtkopenstat(sfile.c_str(), sopt->outstat, !flag)) {
            showmsg("error : cannot write status file %s", sfile.c_str());
            freeobsnav();
            return 0;
        }
        S.statout = outfile;
    }
    if (flag) {
        if (!outhead(outfile, infile, n, &popt_, sopt, &S.allobs)) {
            freeobsnav();
            return 0;
        }
        S.headed.insert(outfile);
    }
    FILE* fptm = evfile.empty() ? nullptr : tmpfile();
    if (!evfile.empty() && !fptm) TRACE(2, "no temporary file for time marks\n");

    S.aborted = S.reverse = 0;
    S.isbasmsg = S.irover = S.ibase = 0;
    // the failed time marks of a combined run: each session has its own
    // (its combination writes every mark it holds)
    S.badmarks.clear();
    S.ibadmark = 0;
    // the SSR corrections are read again for the session's span
    freessr(&S.ssrs);
    S.rtcmopen[0] = '\0';
    S.nprocessed++;
    // the course of an NMEA file's slow epochs is that of its own last
    // epoch at 1 m/s or more, not another receiver's file's
    auto course = S.courses.find(outfile);
    setnmeacourse(flag || course == S.courses.end() ? 0.0 : course->second);
    runpasses(&popt_, sopt, outfile, fptm, rtk.get());
    try {
        S.courses[outfile] = nmeacourse();
    } catch (const std::bad_alloc&) {
        // the next session of the output starts from 0
    }
    // a status file cut short (a full disk) fails the run as its solution
    // file would
    if (sopt->outstat > 0 && !rtkflushstat() && S.warned.insert("statwrite").second) {
        showmsg("error : cannot write status file %s", (std::string(outfile) + ".stat").c_str());
        S.failed = 1;
    }
    if (!flushevents(fptm, evfile, infile, n, &popt_, sopt, &S.allobs)) S.failed = 1;

    freeobsnav();
    return S.aborted;
}

// A path with a station keyword (%r rover, %b base) names each session's own file.
static bool stationnamed(const char* path) { return strstr(path, "%r") || strstr(path, "%b"); }

// For each blank-separated name of list: cur (currover or curbase) takes
// the name, the paths and the output path are expanded with it as rover
// (isrov) or base name, and fn(paths, outfile) runs. Ends with 1 on a stop,
// after the first nonzero result of fn, or with 0 when the path buffers
// cannot be allocated.
template <class Fn>
static int eachname(const char* list, bool isrov, char (&cur)[64], gnsstime ts,
                    const char* const* infile, int n, const char* outfile, Fn fn) {
    pathbufs bufs;
    if (!bufs.alloc(n)) return 0;
    std::string names(list);
    char ofile[MAXPATH], tstr[40];
    int stat = 0;
    size_t p = 0;
    while (p <= names.size()) {
        size_t q = names.find(' ', p);
        if (q == std::string::npos) q = names.size();
        std::string name = names.substr(p, q - p);
        p = q + 1;
        if (name.empty()) {
            stat = 0;
            continue;
        }
        copystr(cur, name.c_str());
        if (checkbrk("reading    : %s", ts.time ? time2str(ts, tstr, 0) : "")) return 1;
        const char* rov = isrov ? name.c_str() : "";
        const char* base = isrov ? "" : name.c_str();
        for (int i = 0; i < n; i++) reppath(infile[i], bufs.ptr[i], gnsstime{}, rov, base);
        reppath(outfile, ofile, gnsstime{}, rov, base);
        stat = fn(bufs.ptr.data(), ofile);
        if (stat) break;
    }
    // no name for the keyword: no session runs, a failed run that says why
    if (names.find_first_not_of(' ') == std::string::npos) {
        pps().failed = 1;
        if (pps().warned.insert(isrov ? "%r" : "%b").second) {
            showmsg("error : no %s station name for %s in the input paths",
                    isrov ? "rover" : "base", isrov ? "%r" : "%b");
        }
    }
    return stat;
}

int execses_r(gnsstime ts, gnsstime te, double ti, const prcopt* popt, const solopt* sopt,
              const filopt* fopt, int flag, const char* const* infile, const int* index,
              int n, const char* outfile, const char* rov) {
    TRACE(3, "execses_r: n=%d outfile=%s\n", n, outfile);
    if (!anyhas(infile, n, "%r")) {
        return execses(ts, te, ti, popt, sopt, fopt, flag, infile, index, n, outfile);
    }
    return eachname(rov, true, pps().currover, ts, infile, n, outfile,
                    [&](const char* const* paths, const char* ofile) {
                        return execses(ts, te, ti, popt, sopt, fopt, flag, paths, index, n,
                                       ofile);
                    });
}

int execses_b(gnsstime ts, gnsstime te, double ti, const prcopt* popt, const solopt* sopt,
              const filopt* fopt, int flag, const char* const* infile, const int* index,
              int n, const char* outfile, const char* rov, const char* base) {
    postsession& S = pps();
    TRACE(3, "execses_b: n=%d outfile=%s\n", n, outfile);
    TRACE(2, "readpreceph: n=%d\n", n);

    // precise orbits and clocks, SBAS messages of the unit (paths without
    // station names)
    S.navs.peph.clear();
    S.navs.pclk.clear();
    S.sbasmsgs.msgs = {};
    int nsp3 = 0, nclk = 0;  // inputs named as SP3 / clock files
    const int uncfailed = rtk_uncompress_failures();
    for (int i = 0; i < n; i++) {
        if (stationnamed(infile[i])) continue;
        nsp3 += issp3(infile[i]);
        readsp3(infile[i], &S.navs, 0);
    }
    for (int i = 0; i < n; i++) {
        if (stationnamed(infile[i])) continue;
        if (!strchr(infile[i], '*')) {
            nclk += isclk(infile[i]);
            if (!noclock(infile[i])) readrnxc(infile[i], &S.navs);
            continue;
        }
        // A wild card may match orbit (or observation) files beside the
        // clock files: the clock reader would unpack and open each of them
        // only to find no clock in it, so each clock file is then read by
        // its own name, as if listed.
        std::vector<std::string> files = expaths(infile[i], MAXEXFILE), clks;
        for (const std::string& f : files) {
            nclk += isclk(f.c_str());
            if (!noclock(f.c_str())) clks.push_back(f);
        }
        if (clks.size() == files.size()) {
            readrnxc(infile[i], &S.navs);
        } else {
            for (const std::string& f : clks) readrnxc(f.c_str(), &S.navs);
        }
    }
    if (rtk_uncompress_failures() != uncfailed) {
        for (int i = 0; i < n; i++) {
            if (stationnamed(infile[i])) continue;
            warn_undecompressed(infile[i], [](const char* f) { return issp3(f) || !noclock(f); });
        }
    }
    if (nsp3 > 0 && S.navs.peph.empty()) {
        showmsg("%s : no precise orbits read from the SP3 inputs",
                popt->sateph == EPHOPT_PREC ? "error" : "warning");
    }
    // precise orbits selected but none given: every satellite lacks its
    // position, said once in the run
    if (popt->sateph == EPHOPT_PREC && nsp3 == 0 && S.navs.peph.empty() &&
        S.warned.insert("sp3").second) {
        showmsg("warning : no SP3 orbits among the inputs for pos1-sateph=precise");
    }
    if (popt->sateph == EPHOPT_PREC && !S.navs.peph.empty() && S.navs.pclk.empty() &&
        S.warned.insert("clk").second) {
        showmsg(nclk > 0 ? "warning : no precise clocks read from the clock inputs: %s"
                         : "warning : no clock file among the inputs: %s",
                sp3_clocks_used(S.navs));
    }
    // precise orbits are of the satellites' centres of mass: PPP without the
    // satellite antenna file lacks the offsets to the antennas (metres along
    // the nadir), said once in the run
    if (popt->sateph == EPHOPT_PREC && popt->posmode >= PMODE_PPP_KINEMA &&
        !fopt->satantfile[0] && !S.navs.peph.empty() && S.warned.insert("satant").second) {
        showmsg("warning : no satellite antenna file (file-satantfile): the precise orbits are "
                "used without the satellite antenna offsets");
    }
    for (int i = 0; i < n; i++) {
        if (!stationnamed(infile[i])) sbsreadmsg(infile[i], popt->sbasatsel, &S.sbasmsgs);
    }
    // RTCM 3 corrections
    S.rtcmopen[0] = S.rtcmfile[0] = '\0';
    freessr(&S.ssrs);
    for (int i = 0; i < n; i++) {
        if (!isrtcm3(infile[i])) continue;
        copystr(S.rtcmfile, infile[i]);
        init_rtcm(&S.rtcm);
        break;
    }

    int stat = 0;
    if (anyhas(infile, n, "%b")) {
        stat = eachname(base, false, S.curbase, ts, infile, n, outfile,
                        [&](const char* const* paths, const char* ofile) {
                            return execses_r(ts, te, ti, popt, sopt, fopt, flag, paths, index,
                                             n, ofile, rov);
                        });
    } else {
        stat = execses_r(ts, te, ti, popt, sopt, fopt, flag, infile, index, n, outfile, rov);
    }
    freepreceph();
    return stat;
}

// The run over the time units of ts..te.
static int rununits(gnsstime ts, gnsstime te, double ti, double tu, const prcopt* popt,
                    const solopt* sopt, const filopt* fopt, const char* const* infile, int n,
                    const char* outfile, const char* rov, const char* base) {
    postsession& S = pps();
    if (timediff(te, ts) < 0.0) {
        showmsg("error : no period");
        return 0;
    }
    pathbufs bufs;
    std::vector<int> index;
    try {
        index.assign(MAXINFILE, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // one day's expansion of a path before its files are kept
    pathbufs day;
    if (!bufs.alloc(MAXINFILE) || !day.alloc(MAXINFILE)) return -1;
    if (tu == 0.0 || tu > 86400.0 * MAXPRCDAYS) tu = 86400.0 * MAXPRCDAYS;
    // A unit ends twice the epoch tolerance before the next one starts: a
    // shorter unit holds no epoch, and the run went through one empty unit
    // after the other (billions of them for a nanosecond) without a word.
    if (tu < 2.0 * DTTOL_POS) {
        showmsg("error : time unit %g s too short: at least %g s", tu, 2.0 * DTTOL_POS);
        return -1;
    }
    settspan(ts, te);
    double tunit = tu < 86400.0 ? tu : 86400.0;
    int week = 0;
    double tss = tunit * std::floor(time2gpst(ts, &week) / tunit);
    int flag = 1, stat = 0;
    char ofile[MAXPATH], tstr[40];
    // The span of unit k (false past te) and its input paths in bufs, their
    // number in nf. Files beyond the limit of MAXINFILE are counted in
    // *pdropped, the first of them named in dropped1.
    std::string dropped1;
    auto unit = [&](int k, gnsstime* pts, gnsstime* pte, int* pnf, int* pdropped) {
        gnsstime tts = gpst2time(week, tss + k * tu);
        // The readers take times up to the tolerance (0.025 s) after a
        // unit's end and from the tolerance before its start: an end of
        // tu - 0.05 s makes two units meet 0.025 s before the next unit's
        // start, away from the epochs. With tu - 0.025 s they met at the
        // epoch of that start, which the rounding of the difference let
        // into both units (30, 60, 300 s or a day: written twice).
        gnsstime tte = timeadd(tts, tu - 2.0 * DTTOL_POS);
        if (timediff(tts, te) > 0.0) return false;
        if (timediff(tts, ts) < 0.0) tts = ts;
        if (timediff(tte, te) > 0.0) tte = te;
        int nf = 0, dropped = 0;
        dropped1.clear();
        // Keeps path p of input i while there is room; past the limit it is
        // counted: the inputs after it (the base station, the navigation
        // files) were cut without a word, and the run ended in "no nav
        // data" or without the base's later files.
        auto keep = [&](const char* p, int i) {
            if (nf < MAXINFILE) {
                copystrn(bufs.ptr[nf], MAXPATH, p);
                index[nf++] = i;
            } else if (dropped++ == 0) {
                try {
                    dropped1 = p;
                } catch (const std::bad_alloc&) {
                    dropped1.clear();
                }
            }
        };
        // The expansions of path i over t0..t1 that name a file (or hold a
        // wild card), one day at a time: hours or days without a file use
        // up no place of the input limit and push out no later file.
        auto expand = [&](int i, gnsstime t0, gnsstime t1) {
            std::set<std::string> seen;  // the names of this input taken
            for (gnsstime c = t0; timediff(c, t1) <= 0.0; c = timeadd(c, 86400.0)) {
                gnsstime ce = timeadd(c, 86400.0);
                if (timediff(ce, t1) > 0.0) ce = t1;
                int m = reppaths(infile[i], day.ptr.data(), MAXINFILE, c, ce, "", "");
                for (int k = 0; k < m; k++) {
                    const char* p = day.ptr[k];
                    // a station keyword is expanded by each session's name
                    if (!stationnamed(p) && !strchr(p, '*') && !plat_exists(p)) continue;
                    // the name at a day's end begins the next day's too,
                    // and a path without a day keyword (hour letters only)
                    // names the same files every day: each is read once
                    bool fresh = true;
                    try {
                        fresh = seen.insert(p).second;
                    } catch (const std::bad_alloc&) {
                        // taken again: the readers' records of it are removed as repeats
                    }
                    if (fresh) keep(p, i);
                }
            }
        };
        for (int i = 0; i < n; i++) {
            if (isrtcm3(infile[i])) {
                keep(infile[i], i);
            } else if (issp3(infile[i])) {
                // orbits are interpolated over samples on both sides of an
                // epoch: the files of the hour before the unit are read as
                // those of the hour after it
                expand(i, timeadd(tts, -3600.0), timeadd(tte, 3600.0));
            } else if (strstr(infile[i], "brdc")) {
                expand(i, tts, timeadd(tte, 7200.0));
            } else {
                expand(i, tts, tte);
            }
        }
        if (dropped > 0) TRACE(2, "too many input files. trancated\n");
        *pts = tts;
        *pte = tte;
        *pnf = nf;
        *pdropped = dropped;
        return true;
    };
    // An output path with time keywords may name an input of its own unit
    // or of another one once expanded: refused before anything is written,
    // since the input would be overwritten before or after its reading.
    std::vector<std::string> outs;
    gnsstime tts, tte;
    int nf = 0, dropped = 0;
    for (int k = 0; unit(k, &tts, &tte, &nf, &dropped); k++) {
        reppath(outfile, ofile, tts, "", "");
        if (outs.empty() || outs.back() != ofile) outs.emplace_back(ofile);
    }
    for (int k = 0; unit(k, &tts, &tte, &nf, &dropped); k++) {
        if (!checkinputs(outs, bufs.ptr.data(), nf, tts, sopt, fopt)) return 0;
    }
    // the output of the last earlier unit that wrote solutions (none yet:
    // empty, as standard output is a name of its own, "")
    std::optional<std::string> solved;
    for (int k = 0; unit(k, &tts, &tte, &nf, &dropped); k++) {
        S.currover[0] = S.curbase[0] = '\0';
        if (checkbrk("reading    : %s", time2str(tts, tstr, 0))) {
            stat = 1;
            break;
        }
        if (dropped > 0 && S.warned.insert("maxinfile").second) {
            showmsg("warning : the inputs name more than %d files over the time span: %d files "
                    "from %s on are not used", MAXINFILE, dropped, inputname(dropped1.c_str()));
        }
        // A unit writes the header of its output (which truncates it)
        // unless a session of an earlier unit has written that file: one
        // output for every unit, or time keywords that name one file for
        // several units (a day's file of hourly units), takes each unit's
        // solutions after the earlier ones. Its header comes with the first
        // unit that writes solutions, not with the first unit, which may
        // have no observations.
        reppath(outfile, ofile, tts, "", "");
        flag = solved && *solved == ofile ? 0 : 1;
        const int processed = S.nprocessed;
        if (execses_b(tts, tte, ti, popt, sopt, fopt, flag, bufs.ptr.data(), index.data(), nf,
                      ofile, rov, base)) {
            stat = 1;
            break;
        }
        if (S.nprocessed > processed) solved = ofile;
    }
    return stat;
}

// One expansion of every path at ts (ts set), or the paths as given.
static int runonce(gnsstime ts, gnsstime te, double ti, const prcopt* popt, const solopt* sopt,
                   const filopt* fopt, const char* const* infile, int n, const char* outfile,
                   const char* rov, const char* base) {
    std::vector<int> index;
    pathbufs bufs;
    std::vector<const char*> paths;
    try {
        index.resize(static_cast<size_t>(n));
        paths.assign(infile, infile + n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < n; i++) index[i] = i;
    char ofile[MAXPATH];
    copystr(ofile, outfile);
    if (ts.time != 0) {
        if (!bufs.alloc(n)) return -1;
        for (int i = 0; i < n; i++) {
            reppath(infile[i], bufs.ptr[i], ts, "", "");
            paths[i] = bufs.ptr[i];
        }
        reppath(outfile, ofile, ts, "", "");
    }
    std::vector<std::string> outs(1, ofile);
    if (!checkinputs(outs, paths.data(), n, ts, sopt, fopt)) return 0;
    return execses_b(ts, te, ti, popt, sopt, fopt, 1, paths.data(), index.data(), n, ofile, rov,
                     base);
}

void opentracelog(const char* file, bool append) {
    traceopen(file, append);
    // a level-5 log on standard error, unasked for, floods the terminal
    if (*file && !traceonfile()) {
        showmsg("warning : cannot open trace file %s: tracing to standard error", file);
    }
}

int postpos(gnsstime ts, gnsstime te, double ti, double tu, const prcopt* popt,
            const solopt* sopt, const filopt* fopt, const char* const* infile, int n,
            const char* outfile, const char* rov, const char* base) {
    // fresh data for the run
    try {
        g_ses.reset();
        g_ses.reset(new postsession());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    postsession& S = pps();
    if (n > MAXINFILE) n = MAXINFILE;
    if (n < 0) n = 0;
    if (!outfile) outfile = "";
    if (!rov) rov = "";
    if (!base) base = "";
    TRACE(3, "postpos : ti=%.0f tu=%.0f n=%d outfile=%s\n", ti, tu, n, outfile);
    TRACE(3, "openses :\n");

    int stat = 0;
    copystr(S.rcvantfile, fopt->rcvantfile);
    // an antenna file that holds no antenna (a file of another kind) is
    // refused like one that cannot be read, not ignored without a word; a
    // satellite antenna file must hold a satellite: any text that is not
    // ANTEX reads as receiver antennas of the NGS form (a navigation or
    // IONEX file gave dozens), and every satellite went uncorrected
    auto hassat = [](const pcvset& s) {
        return std::any_of(s.pcv.begin(), s.pcv.end(), [](const pcvrec& p) { return p.sat > 0; });
    };
    if (fopt->satantfile[0] &&
        (!readpcv(fopt->satantfile, &S.satpcvs) || !hassat(S.satpcvs))) {
        showmsg("error : no sat ant pcv in %s", fopt->satantfile);
        TRACE(1, "sat antenna pcv read error: %s\n", fopt->satantfile);
        stat = -1;
    } else if (fopt->rcvantfile[0] &&
               (!readpcv(fopt->rcvantfile, &S.rcvpcvs) || S.rcvpcvs.pcv.empty())) {
        showmsg("error : no rec ant pcv in %s", fopt->rcvantfile);
        TRACE(1, "rec antenna pcv read error: %s\n", fopt->rcvantfile);
        stat = -1;
    }
    // an antenna file cut short is read up to its last whole antenna; the
    // one it ends inside is not read, which is said once per file
    for (const auto& [set, path] : {std::pair{&S.satpcvs, fopt->satantfile},
                                    std::pair{&S.rcvpcvs, fopt->rcvantfile}}) {
        if (stat == 0 && path[0] && set->cut &&
            S.warned.insert(std::string("antcut:") + path).second) {
            showmsg("warning : %s ends inside an antenna (cut short): that antenna is not read",
                    path);
        }
    }
    if (stat == 0) {
        if (sopt->geoidopt > 0 && fopt->geoidfile[0] &&
            !opengeoid(sopt->geoidopt, fopt->geoidfile)) {
            showmsg("error : no geoid data %s", fopt->geoidfile);
            TRACE(2, "no geoid data %s\n", fopt->geoidfile);
        }
        // a geoid model asked for without its file, for an output that uses
        // a geoid (heights above it in latitude/longitude/height, NMEA GGA):
        // the built-in table answers
        const bool geoidout = sopt->solformat == 3 || (sopt->solformat == 0 && sopt->height == 1);
        // so it does for a file of another size than the model's grid:
        // another format or a cut copy, whose values would be read from
        // wrong places
        long size, whole;
        geoidfilesize(&size, &whole);
        if (sopt->geoidopt == GEOID_GSI2000_M15 ? size < whole : size != whole) {
            if (geoidout) {
                showmsg("warning : geoid file %s has %ld bytes, not the %ld of the out-geoid "
                        "grid: the built-in geoid is used",
                        fopt->geoidfile, size, whole);
            }
            closegeoid();
        }
        if (sopt->geoidopt > 0 && !fopt->geoidfile[0] && geoidout) {
            showmsg("warning : no geoid file (file-geoidfile) for out-geoid: the built-in geoid "
                    "is used");
        }
        if (ts.time != 0 && te.time != 0 && tu >= 0.0) {
            stat = rununits(ts, te, ti, tu, popt, sopt, fopt, infile, n, outfile, rov, base);
        } else {
            stat = runonce(ts, te, ti, popt, sopt, fopt, infile, n, outfile, rov, base);
        }
    }
    // a run whose every session failed (no observations, no navigation
    // data, no station position, no output file) is not a normal end
    if (stat == 0 && S.nsession > 0 && S.nprocessed == 0) stat = -1;
    // nor is a run that wrote no solution, or failed to write one of its files
    if (stat == 0 && S.nprocessed > 0 && S.nsolout == 0) {
        showmsg("error : no solution");
        stat = -1;
    }
    if (stat == 0 && S.failed) stat = -1;
    closeses();
    g_ses.reset();
    return stat;
}
