// halvern: post-processing of RINEX recordings into position solutions.
//
// The command line builds the three option records of the run: from the
// default tables and the program's start-up values, then from the options
// files of "-k" (loaded first, wherever they stand), then from the other
// options; it opens the trace log when asked and calls postpos once.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/frames.h"
#include "../cmdline.h"
#include "help.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/platform.h"
#include "post/postout.h"
#include "post/postpos.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "post/sysopts.h"
#include "core/timesys.h"
#include "core/trace.h"

// Program name, edition and build label; a build may supply its own.
#ifndef HALVERN_PROGNAME
#define HALVERN_PROGNAME "halvern"
#endif
#ifndef HALVERN_EDITION
#define HALVERN_EDITION "ovelta"
#endif
#ifndef HALVERN_BUILD
#define HALVERN_BUILD "r27K"
#endif

namespace {

constexpr int MAXFILE = 16;  // input files held

[[noreturn]] void printhelp() {
    for (int i = 0; i < NHELP; i++) fprintf(stderr, "%s\n", help[i]);
    exit(0);
}

using cmdline::usage;

// The number an option's argument holds, whole and finite, within lo..hi;
// anything else is a usage error.
double argnum(const char* opt, const char* s, double lo, double hi) {
    double v;
    if (!cmdline::number(s, &v) || v < lo || v > hi) {
        usage("invalid value for %s: '%s' (expected a number from %g to %g)", opt, s, lo, hi);
    }
    return v;
}
int argint(const char* opt, const char* s, int lo, int hi) {
    double v;
    if (!cmdline::number(s, &v) || v != std::floor(v) || v < lo || v > hi) {
        usage("invalid value for %s: '%s' (expected a whole number from %d to %d)", opt, s, lo,
              hi);
    }
    return static_cast<int>(v);
}

// "-sys" list: the first character of each item selects a system; an empty
// last item ends the list.
int navsys_of(const char* list) {
    int sys = 0;
    for (const char* p = list; *p;) {
        switch (*p) {
            case 'G': sys |= SYS_GPS; break;
            case 'R': sys |= SYS_GLO; break;
            case 'E': sys |= SYS_GAL; break;
            case 'J': sys |= SYS_QZS; break;
            case 'C': sys |= SYS_BDS; break;
            case 'I': sys |= SYS_IRN; break;
            default: break;
        }
        const char* comma = strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return sys;
}

// The run's inputs as files: paths with wild cards expand to what exists now;
// paths with time or station keywords are left to the driver.
std::vector<std::string> expand_inputs(const char* const* infile, int n) {
    std::vector<std::string> files;
    for (int i = 0; i < n; i++) {
        if (strchr(infile[i], '%')) continue;
        if (!strchr(infile[i], '*')) {
            files.push_back(infile[i]);
            continue;
        }
        for (std::string& f : expaths(infile[i], MAXINFILE)) files.push_back(std::move(f));
    }
    return files;
}

// True when path names a device other than the null device. A terminal,
// /dev/zero or a serial line need never end: a reader of one read on for
// ever (a termination signal only asks for a stop, which no reader
// checks). The null device reads as an empty file.
bool device(const char* path) {
    struct stat st, null;
    if (::stat(path, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return false;
    return ::stat("/dev/null", &null) != 0 || st.st_rdev != null.st_rdev;
}

// An options file that is not a readable regular file ends the run.
void checkoptsfile(const char* file) {
    FILE* fp = plat_isdir(file) || device(file) ? nullptr : fopen(file, "r");
    if (!fp) {
        fprintf(stderr, "error : cannot read options file %s\n", file);
        exit(1);
    }
    fclose(fp);
}

// Inputs that give their data only once (a pipe, a process substitution)
// are read by more than one reader (the clock reader looks at
// every input whose name does not say what it holds, and took the start of
// observations sent that way): each is read once into a private file that
// every reader then reads. A copy keeps the input's last name component
// whole, in a directory of its own (the reader takes a station name from
// it when the header gives none).
struct spool {
    std::string dir;                 // private directory; empty when none made
    std::vector<std::string> subs;   // a directory in it for each copy
    std::vector<std::string> files;  // the copies
    ~spool() {
        for (const std::string& f : files) plat_remove(f.c_str());
        for (const std::string& d : subs) plat_rmdir(d.c_str());
        if (!dir.empty()) plat_rmdir(dir.c_str());
    }
};

// Copies the once-readable inputs of infile into sp and points infile at the
// copies. 1 ok; 0 with a message when a copy failed.
int spool_inputs(const char** infile, int n, spool* sp) {
    // infile points into the strings of files: room for every copy first, so
    // that no later push_back moves a short string held inside its object
    sp->files.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        struct stat st;
        // a device (a terminal, /dev/zero) is read where it is, as before
        if (strpbrk(infile[i], "*%") || ::stat(infile[i], &st) != 0 ||
            !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            continue;
        }
        if (sp->dir.empty() && plat_mkdtemp(sp->dir, "halvern.") != 0) {
            sp->dir.clear();
            fprintf(stderr, "error : no temporary directory for input %s (none can be made in %s)\n",
                    infile[i], plat_tmpdir().c_str());
            return 0;
        }
        const char* slash = strrchr(infile[i], '/');
        std::string sub = sp->dir + "/" + std::to_string(i);
        std::string to = sub + "/" + (slash ? slash + 1 : infile[i]);
        FILE* in = fopen(infile[i], "rb");
        FILE* out = nullptr;
        if (in && plat_mkdir(sub.c_str()) == 0) {
            sp->subs.push_back(sub);
            out = fopen(to.c_str(), "wb");
        }
        if (out) sp->files.push_back(to);
        bool ok = in && out && to.size() < (size_t)MAXPATH && copybytes(in, out, -1);
        if (in) fclose(in);
        if (out && fclose(out) != 0) ok = false;
        if (!ok) {
            fprintf(stderr, "error : cannot read input %s\n", infile[i]);
            return 0;
        }
        set_inputname(sp->files.back().c_str(), infile[i]);  // the header names what was given
        infile[i] = sp->files.back().c_str();
    }
    return 1;
}

}  // namespace

// Progress and error line on standard error: a progress line ends in a
// carriage return, so the next one overwrites it; an error or warning line
// ends in a line feed and stays. Asks for a stop only after SIGINT,
// SIGTERM or SIGPIPE.
int showmsg(const char* format, ...) {
    char msg[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    static bool progress = false;  // a progress line stands on the terminal
    bool keep = !strncmp(msg, "error", 5) || !strncmp(msg, "warning", 7);
    if (keep && progress) fprintf(stderr, "%40s\r", "");  // wipe it first
    fputs(msg, stderr);
    fputc(keep ? '\n' : '\r', stderr);
    progress = !keep && *msg;
    return plat_signalled() ? 1 : 0;  // a termination signal stops the run
}

void settspan(gnsstime, gnsstime) {}
void settime(gnsstime) {}

int main(int argc, char** argv) {
    plat_hold_stdfds();
    plat_catch_signals();
    cmdline::progname() = HALVERN_PROGNAME;
    cmdline::usageline() = help[1];
    prcopt popt = prcopt_default;
    solopt sopt = solopt_default;
    filopt fopt{};
    gnsstime ts{}, te{};
    double tint = 0.0, tunit = 0.0;
    double es[6] = {2000, 1, 1, 0, 0, 0}, ee[6] = {2000, 12, 31, 23, 59, 59};
    const char* infile[MAXFILE] = {};
    const char* outfile = "";
    int n = 0;

    popt.posmode = PMODE_KINEMA;
    popt.navsysbits = 0;
    popt.ant2postype = POSOPT_SINGLE;
    popt.gloarmode = GLO_ARMODE_ON;
    sopt.timeform = 0;
    snprintf(sopt.progname, sizeof(sopt.progname), "%s ver.%s %s", HALVERN_PROGNAME,
             HALVERN_EDITION, HALVERN_BUILD);

    // Options files first, each starting again from the table defaults.
    int noptsfile = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-k") || i + 1 >= argc) continue;
        noptsfile++;
        checkoptsfile(argv[i + 1]);
        resetsysopts();
        if (!loadopts(argv[++i], sysopts)) {
            fprintf(stderr, "error : cannot read options file %s\n", argv[i]);
            return 1;
        }
        getsysopts(&popt, &sopt, &fopt);
    }
    // The program that wrote the solutions is named in their header whatever
    // the options files hold.
    snprintf(sopt.progname, sizeof(sopt.progname), "%s ver.%s %s", HALVERN_PROGNAME,
             HALVERN_EDITION, HALVERN_BUILD);

    // The base position of the options files (or of the start-up values):
    // fixed mode keeps it when -r or -l gives the rover's position.
    const int basetype = popt.ant2postype;
    double basexyz[3] = {popt.basexyz[0], popt.basexyz[1], popt.basexyz[2]};
    bool rovpos = false;

    // The other options. An option lacking its arguments, an unknown option
    // and an argument out of its range are usage errors.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        auto need = [&](int k) { cmdline::needargs(a, argc - 1 - i, k); };
        if (!strcmp(a, "-?") || !strcmp(a, "--help")) {
            printhelp();
        } else if (!strcmp(a, "--version")) {
            fprintf(stderr, "%s PELLORIN %s %s\n", HALVERN_PROGNAME, HALVERN_EDITION,
                    HALVERN_BUILD);
            return 0;
        } else if (!strcmp(a, "-k")) {
            need(1);
            i++;
        } else if (!strcmp(a, "-o")) {
            need(1);
            outfile = argv[++i];
        } else if (!strcmp(a, "-ts")) {
            need(2);
            ts = cmdline::epoch(a, argv[i + 1], argv[i + 2], es);
            i += 2;
        } else if (!strcmp(a, "-te")) {
            need(2);
            te = cmdline::epoch(a, argv[i + 1], argv[i + 2], ee);
            i += 2;
        } else if (!strcmp(a, "-ti")) {
            need(1);
            tint = argnum(a, argv[++i], 0.0, 86400.0);
        } else if (!strcmp(a, "-p")) {
            need(1);
            popt.posmode = argint(a, argv[++i], PMODE_SINGLE, PMODE_PPP_FIXED);
        } else if (!strcmp(a, "-f")) {
            need(1);
            popt.nfreq = argint(a, argv[++i], 1, NFREQ);
        } else if (!strcmp(a, "-sys")) {
            need(1);
            popt.navsysbits = navsys_of(argv[++i]);
        } else if (!strcmp(a, "-m")) {
            need(1);
            popt.elmask = argnum(a, argv[++i], 0.0, 90.0) * D2R;
        } else if (!strcmp(a, "-v")) {
            need(1);
            popt.arthres[0] = argnum(a, argv[++i], 0.0, 1e9);
        } else if (!strcmp(a, "-s")) {
            need(1);
            copystr(sopt.fieldsep, argv[++i]);
        } else if (!strcmp(a, "-d")) {
            need(1);
            sopt.timendec = argint(a, argv[++i], 0, 12);
        } else if (!strcmp(a, "-b")) {
            popt.soltype = SOLTYPE_BACKWARD;
        } else if (!strcmp(a, "-c")) {
            popt.soltype = SOLTYPE_COMBINED;
        } else if (!strcmp(a, "-i")) {
            popt.armode = ARMODE_INST;
        } else if (!strcmp(a, "-h")) {
            popt.armode = ARMODE_FIXHOLD;
        } else if (!strcmp(a, "-t")) {
            sopt.timeform = 1;
        } else if (!strcmp(a, "-u")) {
            sopt.timesys = 1;
        } else if (!strcmp(a, "-e")) {
            sopt.solformat = 1;
        } else if (!strcmp(a, "-a")) {
            sopt.solformat = 2;
        } else if (!strcmp(a, "-n")) {
            sopt.solformat = 3;
        } else if (!strcmp(a, "-g")) {
            sopt.degform = 1;
        } else if (!strcmp(a, "-bl")) {
            need(2);
            popt.baselen = argnum(a, argv[i + 1], 0.0, 1e8);
            popt.basesig = argnum(a, argv[i + 2], 0.0, 1e8);
            i += 2;
        } else if (!strcmp(a, "-r")) {
            need(3);
            for (int j = 0; j < 3; j++) {
                popt.basexyz[j] = popt.rovxyz[j] = argnum(a, argv[i + 1 + j], -1e8, 1e8);
            }
            popt.ant1postype = popt.ant2postype = POSOPT_XYZ;
            rovpos = true;
            i += 3;
        } else if (!strcmp(a, "-l")) {
            need(3);
            double pos[3];
            pos[0] = argnum(a, argv[i + 1], -90.0, 90.0) * D2R;
            pos[1] = argnum(a, argv[i + 2], -360.0, 360.0) * D2R;
            pos[2] = argnum(a, argv[i + 3], -1e7, 1e8);
            pos2ecef(pos, popt.basexyz);
            for (int j = 0; j < 3; j++) popt.rovxyz[j] = popt.basexyz[j];
            popt.ant1postype = popt.ant2postype = POSOPT_POS;
            rovpos = true;
            i += 3;
        } else if (!strcmp(a, "-y")) {
            need(1);
            sopt.outstat = argint(a, argv[++i], 0, 2);
        } else if (!strcmp(a, "-x")) {
            need(1);
            sopt.tracelvl = argint(a, argv[++i], 0, 5);
        } else if (*a == '-' && a[1]) {
            usage("unknown option %s", a);
        } else if (n < MAXFILE) {
            if (strlen(a) >= MAXPATH) usage("input path too long (%zu characters)", strlen(a));
            infile[n++] = a;
        } else {
            usage("too many input files: at most %d", MAXFILE);
        }
    }
    if (popt.navsysbits == 0) popt.navsysbits = SYS_GPS | SYS_GLO;
    // In fixed mode -r and -l give the rover's known position; the base
    // station, observed elsewhere, cannot share it.
    if (rovpos && popt.posmode == PMODE_FIXED) {
        popt.ant2postype = basetype;
        for (int j = 0; j < 3; j++) popt.basexyz[j] = basexyz[j];
    }
    // SP3 files among the inputs: PPP uses them unless an options file
    // chose the orbits; otherwise SP3 or clock files that broadcast orbits
    // leave unused are said to be so. The files a wild card matches count by
    // their own names.
    bool sp3 = false, clk = false;
    std::vector<std::string> names = expand_inputs(infile, n);
    for (int i = 0; i < n; i++) {
        if (strchr(infile[i], '%')) names.push_back(infile[i]);
    }
    for (const std::string& in : names) {
        std::string name = unc_name(in.c_str());
        const char* ext = strrchr(name.c_str(), '.');
        if (!ext) continue;
        if (!strcmp(ext, ".sp3") || !strcmp(ext, ".SP3") || !strcmp(ext, ".eph") ||
            !strcmp(ext, ".EPH")) {
            sp3 = true;
        }
        if (!strcmp(ext, ".clk") || !strcmp(ext, ".CLK")) clk = true;
    }
    if ((sp3 || clk) && popt.sateph == EPHOPT_BRDC) {
        if (sp3 && popt.posmode >= PMODE_PPP_KINEMA && noptsfile == 0) {
            popt.sateph = EPHOPT_PREC;
        } else {
            showmsg("warning : %s among the inputs are not used: the options select broadcast "
                    "orbits (pos1-sateph=brdc)",
                    sp3 && clk ? "SP3 and clock files" : sp3 ? "SP3 files" : "clock files");
        }
    }
    if (n <= 0) {
        showmsg("error : no input file");
        return 1;
    }
    // The baseline form is the rover's position from the base station:
    // single point and PPP runs have none, and would write no line.
    if (sopt.solformat == 2 &&
        (popt.posmode == PMODE_SINGLE || popt.posmode >= PMODE_PPP_KINEMA)) {
        fprintf(stderr, "error : no base station for the e/n/u-baseline output (-a, "
                        "out-solformat=enu) in single point or PPP mode\n");
        return 1;
    }
    if (ts.time != 0 && te.time != 0 && timediff(te, ts) < 0.0) {
        usage("the end time (-te) is before the start time (-ts)");
    }
    if (strlen(outfile) >= MAXPATH) usage("output path too long (%zu characters)", strlen(outfile));
    if (*outfile && plat_isdir(outfile)) {
        fprintf(stderr, "error : output %s is a directory\n", outfile);
        return 1;
    }
    // The time keywords of the output path are expanded at the start time:
    // without one the solution file took the keywords for its name, while
    // its status and trace files were named for the computer's date.
    if (*outfile && ts.time == 0) {
        char expanded[MAXPATH];
        if (reppath(outfile, expanded, gnsstime{}, "", "") < 0) {
            fprintf(stderr, "error : output %s has time keywords but no start time (-ts)\n",
                    outfile);
            return 1;
        }
    }
    // A file the run writes (the output, its status, trace and events
    // files, the trace log opened below) that is one of the inputs would be
    // emptied before or overwritten after its reading: refused before
    // anything is written. The driver checks the names its time keywords
    // give the same way.
    {
        std::vector<runoutput> outs = runoutputs(outfile, &sopt, &fopt);
        if (sopt.tracelvl > 0) {
            if (*fopt.tracefile) {
                outs.push_back({fopt.tracefile, "trace file", " (file-tracefile)"});
            } else {
                outs.push_back({HALVERN_PROGNAME ".trace", "trace file", ""});
            }
        }
        std::vector<std::string> ins = expand_inputs(infile, n);
        for (const char* aux : auxinputs(&fopt)) {
            if (*aux && !strchr(aux, '%')) ins.push_back(aux);
        }
        for (int i = 1; i + 1 < argc; i++) {  // the options files are inputs too
            if (!strcmp(argv[i], "-k")) ins.push_back(argv[++i]);
        }
        if (!outputs_apart(outs, ins)) return 1;
    }
    for (const std::string& in : expand_inputs(infile, n)) {
        if (!plat_exists(in.c_str())) {
            fprintf(stderr, "error : no input file %s\n", in.c_str());
            return 1;
        }
        if (plat_isdir(in.c_str())) {
            fprintf(stderr, "error : input %s is a directory\n", in.c_str());
            return 1;
        }
        if (device(in.c_str())) {
            fprintf(stderr, "error : input %s is a device\n", in.c_str());
            return 1;
        }
        // one the run may not read (its permissions) was passed over by its
        // reader: the run went on without it and ended with success, or
        // said "no obs data" without naming it
        if (::access(in.c_str(), R_OK) != 0) {
            fprintf(stderr, "error : cannot read input %s\n", in.c_str());
            return 1;
        }
    }
    for (const char* aux : auxinputs(&fopt)) {  // the files of the options alike
        if (*aux && device(aux)) {
            fprintf(stderr, "error : input %s is a device\n", aux);
            return 1;
        }
    }
    if (sopt.tracelvl > 0) {
        char file[MAXPATH];
        if (*fopt.tracefile) {
            copystr(file, fopt.tracefile);
        } else {
            snprintf(file, sizeof(file), "%s.trace", HALVERN_PROGNAME);
        }
        opentracelog(file);
        tracelevel(sopt.tracelvl);
    }
    int ret = -1;
    {
        // the copies live until the run has ended (also when stopped by a
        // signal, which postpos returns from)
        spool sp;
        sp.files.reserve((size_t)n);  // infile points into it: no reallocation
        if (spool_inputs(infile, n, &sp)) {
            ret = postpos(ts, te, tint, tunit, &popt, &sopt, &fopt, infile, n, outfile, "", "");
        }
    }
    plat_exit_signalled();  // stopped by a signal: end by it, the private files gone
    if (ret == 0) fprintf(stderr, "%40s\r", "");
    return ret == 0 ? 0 : 1;
}
