// Station positions of a session and output file headers.
#include "post/postout.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "core/frames.h"
#include "core/matrix.h"
#include "core/paths.h"
#include "engine/pntpos.h"
#include "core/setutil.h"
#include "post/solution.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

constexpr double EPTOL = 0.025;  // records within it belong to one epoch (s)
const char COMMENTH[] = "%";     // first characters of header lines

// Whether name begins with key (any case); key may not be longer.
bool prefix_nocase(const char* key, const char* name) {
    size_t n = strlen(key);
    if (n > strlen(name)) return false;
    for (size_t i = 0; i < n; i++) {
        if (std::tolower(static_cast<unsigned char>(key[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// The position of a RINEX header plus the antenna delta when the antenna
// type option is still "*".
int rinexpos(const prcopt* opt, int rcvno, const stainfo* sta, double* r) {
    // written so that a header number "nan" or "inf" gives no position too
    double len = norm(sta->pos, 3);
    if (!(len > 0.0 && std::isfinite(len))) {
        showmsg("error : no position in rinex header");
        TRACE(1, "no position in rinex header\n");
        return 0;
    }
    double del[3] = {0.0, 0.0, 0.0};
    if (strcmp(opt->anttype[rcvno - 1], "*") == 0) {
        if (sta->deltype == 0) {
            double pos[3], enu[3] = {sta->del[0], sta->del[1], sta->del[2] + sta->hgt};
            ecef2pos(sta->pos, pos);
            enu2ecef(pos, enu, del);
        } else {
            for (int i = 0; i < 3; i++) del[i] = sta->del[i];
        }
    }
    for (int i = 0; i < 3; i++) r[i] = sta->pos[i] + del[i];
    return 1;
}

// Reference position: geodetic (degrees or d m s) or ECEF by solformat.
void outrpos(FILE* fp, const double* r, const solopt* opt) {
    TRACE(3, "outrpos :\n");
    const char* sep = opt2sep(opt);
    if (opt->solformat == 0 || opt->solformat == 2) {
        double pos[3];
        ecef2pos(r, pos);
        if (opt->degform == 1) {
            double dms1[3], dms2[3];
            deg2dms(pos[0] * R2D, dms1, 5);
            deg2dms(pos[1] * R2D, dms2, 5);
            fprintf(fp, "%3.0f%s%02.0f%s%08.5f%s%4.0f%s%02.0f%s%08.5f%s%10.4f", dms1[0], sep,
                    dms1[1], sep, dms1[2], sep, dms2[0], sep, dms2[1], sep, dms2[2], sep, pos[2]);
        } else {
            fprintf(fp, "%13.9f%s%14.9f%s%10.4f", pos[0] * R2D, sep, pos[1] * R2D, sep, pos[2]);
        }
    } else if (opt->solformat == 1) {
        fprintf(fp, "%14.4f%s%14.4f%s%14.4f", r[0], sep, r[1], sep, r[2]);
    }
}

}  // namespace

int avepos(double* ra, int rcv, const obsset* obs, const navset* nav, const prcopt* opt) {
    int nobs = static_cast<int>(obs->data.size());
    TRACE(3, "avepos: rcv=%d obs.n=%d\n", rcv, nobs);
    const obsrec* o = obs->data.data();
    double sum[3] = {0.0, 0.0, 0.0};
    int nsol = 0;
    for (int i = 0; i < 3; i++) ra[i] = 0.0;

    obsrec data[MAXOBS];
    for (int i = 0, j; i < nobs; i = j) {
        if (o[i].rcv != rcv) {
            j = i + 1;
            continue;
        }
        int m = 0;
        for (j = i; j < nobs && o[j].rcv == rcv && std::fabs(timediff(o[j].time, o[i].time)) <= EPTOL;
             j++) {
            if (m >= MAXOBS) continue;
            if (!(satsys(o[j].sat, nullptr) & opt->navsysbits) || opt->satexcl[o[j].sat - 1] == 1)
                continue;
            data[m++] = o[j];
        }
        if (m <= 0 || !screent(data[0].time, gnsstime{}, gnsstime{}, 1.0)) continue;
        solrec sol{};
        char msg[MAXPNTMSG] = "";
        if (!pntpos(data, m, nav, opt, &sol, nullptr, nullptr, msg)) continue;
        for (int k = 0; k < 3; k++) sum[k] += sol.rr[k];
        nsol++;
    }
    if (nsol <= 0) {
        TRACE(1, "no average of base station position\n");
        return 0;
    }
    for (int i = 0; i < 3; i++) ra[i] = sum[i] / nsol;
    return 1;
}

int getstapos(const char* file, const char* name, double* r) {
    TRACE(3, "getstapos: file=%s name=%s\n", file, name);
    FILE* fp = fopen(file, "r");
    if (!fp) {
        TRACE(1, "station position file open error: %s\n", file);
        return 0;
    }
    std::string line;
    while (readline(fp, line)) {
        size_t c = line.find('%');
        if (c != std::string::npos) line.resize(c);
        double pos[3];
        char sname[256];
        if (sscanf(line.c_str(), "%lf %lf %lf %255s", pos, pos + 1, pos + 2, sname) < 4) continue;
        // "nan", "inf" or a latitude beyond the poles is no position: the
        // engine would work on (and could fail at) a position of NaNs
        if (!(std::fabs(pos[0]) <= 90.0) || !std::isfinite(pos[1]) || !std::isfinite(pos[2])) {
            TRACE(2, "invalid station position: %s\n", line.c_str());
            continue;
        }
        if (!prefix_nocase(sname, name)) continue;
        fclose(fp);
        pos[0] *= D2R;
        pos[1] *= D2R;
        pos2ecef(pos, r);
        return 1;
    }
    fclose(fp);
    TRACE(1, "no station position: %s %s\n", name, file);
    return 0;
}

int antpos(prcopt* opt, int rcvno, const char* posfile, const obsset* obs, const navset* nav,
           const stainfo* sta) {
    TRACE(3, "antpos  : rcvno=%d\n", rcvno);
    if (rcvno != 1 && rcvno != 2) return 0;
    int postype = rcvno == 1 ? opt->ant1postype : opt->ant2postype;
    double* rr = rcvno == 1 ? opt->rovxyz : opt->basexyz;
    double r[3];
    switch (postype) {
        case POSOPT_SINGLE: {
            if (!avepos(r, rcvno, obs, nav, opt)) {
                showmsg("error : station pos computation");
                return 0;
            }
            // The solutions are those of the antenna; the receiver's position
            // is its marker, to which the engine adds the antenna delta (of the
            // options or, with "*", of the header): the mean lowered by it, or
            // the delta counted twice put a base with a 1 m antenna height, and
            // the rover in turn, 1 m too high.
            double pos[3], d[3];
            ecef2pos(r, pos);
            enu2ecef(pos, opt->antdel[rcvno - 1], d);
            for (int i = 0; i < 3; i++) r[i] -= d[i];
            break;
        }
        case POSOPT_FILE: {
            const char* name = sta[rcvno - 1].name;
            if (!posfile || !getstapos(posfile, name, r)) {
                showmsg("error : no position of %s in %s", name, posfile ? posfile : "");
                return 0;
            }
            break;
        }
        case POSOPT_RINEX:
            if (!rinexpos(opt, rcvno, sta + rcvno - 1, r)) return 0;
            break;
        default: {
            // a position given as x/y/z or latitude/longitude/height; the
            // other kinds give none after the fact. Zero (or latitude,
            // longitude and height all zero) means nothing was set.
            double origin[3], llh0[3] = {0.0, 0.0, 0.0};
            pos2ecef(llh0, origin);
            bool unset = norm(rr, 3) <= 0.0 ||
                         (rr[0] == origin[0] && rr[1] == origin[1] && rr[2] == origin[2]);
            if (unset) {
                showmsg("error : no %s position: set ant%d-pos1..3 or another ant%d-postype",
                        rcvno == 1 ? "rover" : "base station", rcvno, rcvno);
                return 0;
            }
            return 1;
        }
    }
    for (int i = 0; i < 3; i++) rr[i] = r[i];
    return 1;
}

namespace {
std::map<std::string, std::string>& inputnames() {
    static std::map<std::string, std::string> names;
    return names;
}
}  // namespace

void set_inputname(const char* path, const char* given) {
    try {
        inputnames()[path] = given;
    } catch (const std::bad_alloc&) {
        // the header then names the path itself
    }
}

const char* inputname(const char* path) {
    auto given = inputnames().find(path);
    return given != inputnames().end() ? given->second.c_str() : path;
}

void outheader(FILE* fp, const char* const* infile, int n, const prcopt* popt,
               const solopt* sopt, const obsset* obs) {
    static const char* const s_timesys[] = {"GPST", "UTC", "JST"};
    const char* p = COMMENTH;
    TRACE(3, "outheader: n=%d\n", n);
    if (sopt->solformat == 3 || sopt->solformat == 4) return;

    if (sopt->outheadopt) {
        if (sopt->progname[0]) fprintf(fp, "%s program   : %s\n", p, sopt->progname);
        else fprintf(fp, "%s program   : PELLORIN ver.%s %s\n", p, "ovelta", "r27K");
        for (int i = 0; i < n; i++) {
            // a control character of a name (a line feed) would end the
            // header line and begin one that is no header
            std::string name = inputname(infile[i]);
            for (char& c : name) {
                if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
            }
            fprintf(fp, "%s inp file  : %s\n", p, name.c_str());
        }

        const obsrec* first = nullptr;
        const obsrec* last = nullptr;
        for (const obsrec& o : obs->data) {
            if (o.rcv != 1) continue;
            if (!first) first = &o;
            last = &o;
        }
        if (!first) {
            fprintf(fp, "\n%s no rover obs data\n", p);
            return;
        }
        const char* label =
            sopt->timesys >= 0 && sopt->timesys <= 2 ? s_timesys[sopt->timesys] : "";
        const obsrec* ends[2] = {first, last};
        const char* titles[2] = {"obs start", "obs end  "};
        for (int k = 0; k < 2; k++) {
            gnsstime t = ends[k]->time;
            if (sopt->timesys == 1 || sopt->timesys == 2) t = gpst2utc_n(t, 1);
            if (sopt->timesys == 2) t = timeadd(t, 9.0 * 3600.0);
            char s[64];
            time2str(t, s, 1);
            int week;
            double tow = time2gpst_n(ends[k]->time, &week, 1);
            fprintf(fp, "%s %s : %s %s (week%04d %8.1fs)\n", p, titles[k], s, label, week, tow);
        }
    }
    if (sopt->outopt) outprcopt(fp, popt);
    int mode = popt->posmode;
    if (mode == PMODE_DGPS || mode == PMODE_KINEMA || mode == PMODE_STATIC ||
        mode == PMODE_STATIC_START || mode == PMODE_FIXED) {
        fprintf(fp, "%s ref pos   :", p);
        outrpos(fp, popt->basexyz, sopt);
        fprintf(fp, "\n");
    }
    if (sopt->outheadopt || sopt->outopt) fprintf(fp, "%s\n", p);
    outsolhead(fp, sopt);
}

int outhead(const char* outfile, const char* const* infile, int n, const prcopt* popt,
            const solopt* sopt, const obsset* obs) {
    TRACE(3, "outhead: outfile=%s n=%d\n", outfile ? outfile : "", n);
    FILE* fp = stdout;
    if (outfile && *outfile) {
        createdir(outfile);
        if (!(fp = fopen(outfile, "wb"))) {
            showmsg("error : open output file %s", outfile);
            return 0;
        }
    }
    outheader(fp, infile, n, popt, sopt, obs);
    if (fp != stdout) fclose(fp);
    else fflush(fp);
    return 1;
}
