// halvern: post-processing of RINEX recordings into position solutions.
//
// The command line builds the three option records of the run: from the
// default tables and the program's start-up values, then from the options
// files of "-k" (loaded first, wherever they stand), then from the other
// options; it opens the trace log when asked and calls postpos once.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frames.h"
#include "help.h"
#include "core/options.h"
#include "core/paths.h"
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

// Decimal numbers from the start of an argument (0 when it holds none);
// integers are kept within the range of int.
double argnum(const char* s) {
    char* end = nullptr;
    double v = strtod(s, &end);
    return end == s ? 0.0 : v;
}
int argint(const char* s) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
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

// "-ts"/"-te": the fields of y/m/d and h:m:s that parse overwrite the epoch.
gnsstime epoch_of(const char* date, const char* time, double* ep) {
    sscanf(date, "%lf/%lf/%lf", ep, ep + 1, ep + 2);
    sscanf(time, "%lf:%lf:%lf", ep + 3, ep + 4, ep + 5);
    return epoch2time(ep);
}

}  // namespace

// Progress and error line on standard error, ended by a carriage return;
// never asks for a stop.
int showmsg(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\r', stderr);
    return 0;
}

void settspan(gnsstime, gnsstime) {}
void settime(gnsstime) {}

int main(int argc, char** argv) {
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
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-k") || i + 1 >= argc) continue;
        resetsysopts();
        if (!loadopts(argv[++i], sysopts)) return 1;
        getsysopts(&popt, &sopt, &fopt);
    }
    // The other options; an option lacking its arguments shows the help.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        int left = argc - 1 - i;  // arguments after this one
        if (!strcmp(a, "-k") && left >= 1) {
            i++;
        } else if (!strcmp(a, "-o") && left >= 1) {
            outfile = argv[++i];
        } else if (!strcmp(a, "-ts") && left >= 2) {
            ts = epoch_of(argv[i + 1], argv[i + 2], es);
            i += 2;
        } else if (!strcmp(a, "-te") && left >= 2) {
            te = epoch_of(argv[i + 1], argv[i + 2], ee);
            i += 2;
        } else if (!strcmp(a, "-ti") && left >= 1) {
            tint = argnum(argv[++i]);
        } else if (!strcmp(a, "-p") && left >= 1) {
            popt.posmode = argint(argv[++i]);
            if (popt.posmode < PMODE_SINGLE || popt.posmode > PMODE_PPP_FIXED) printhelp();
        } else if (!strcmp(a, "-f") && left >= 1) {
            popt.nfreq = argint(argv[++i]);
            if (popt.nfreq < 1 || popt.nfreq > NFREQ) printhelp();
        } else if (!strcmp(a, "-sys") && left >= 1) {
            popt.navsysbits = navsys_of(argv[++i]);
        } else if (!strcmp(a, "-m") && left >= 1) {
            popt.elmask = argnum(argv[++i]) * D2R;
        } else if (!strcmp(a, "-v") && left >= 1) {
            popt.arthres[0] = argnum(argv[++i]);
        } else if (!strcmp(a, "-s") && left >= 1) {
            copystr(sopt.fieldsep, argv[++i]);
        } else if (!strcmp(a, "-d") && left >= 1) {
            sopt.timendec = argint(argv[++i]);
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
        } else if (!strcmp(a, "-bl") && left >= 2) {
            popt.baselen = argnum(argv[i + 1]);
            popt.basesig = argnum(argv[i + 2]);
            i += 2;
        } else if (!strcmp(a, "-r") && left >= 3) {
            for (int j = 0; j < 3; j++) popt.basexyz[j] = popt.rovxyz[j] = argnum(argv[i + 1 + j]);
            popt.ant1postype = popt.ant2postype = POSOPT_XYZ;
            i += 3;
        } else if (!strcmp(a, "-l") && left >= 3) {
            double pos[3];
            for (int j = 0; j < 3; j++) pos[j] = argnum(argv[i + 1 + j]);
            pos[0] *= D2R;
            pos[1] *= D2R;
            pos2ecef(pos, popt.basexyz);
            for (int j = 0; j < 3; j++) popt.rovxyz[j] = popt.basexyz[j];
            popt.ant1postype = popt.ant2postype = POSOPT_POS;
            i += 3;
        } else if (!strcmp(a, "-y") && left >= 1) {
            sopt.outstat = argint(argv[++i]);
        } else if (!strcmp(a, "-x") && left >= 1) {
            sopt.tracelvl = argint(argv[++i]);
        } else if (!strcmp(a, "--version")) {
            fprintf(stderr, "%s PELLORIN %s %s\n", HALVERN_PROGNAME, HALVERN_EDITION,
                    HALVERN_BUILD);
            return 0;
        } else if (*a == '-') {
            printhelp();
        } else if (n < MAXFILE) {
            infile[n++] = a;
        }
    }
    if (popt.navsysbits == 0) popt.navsysbits = SYS_GPS | SYS_GLO;
    if (n <= 0) {
        showmsg("error : no input file");
        return 1;
    }
    if (sopt.tracelvl > 0) {
        char file[MAXPATH];
        if (*fopt.tracefile) {
            copystr(file, fopt.tracefile);
        } else {
            snprintf(file, sizeof(file), "%s.trace", HALVERN_PROGNAME);
        }
        traceopen(file);
        tracelevel(sopt.tracelvl);
    }
    int ret = postpos(ts, te, tint, tunit, &popt, &sopt, &fopt, infile, n, outfile, "", "");
    if (ret == 0) fprintf(stderr, "%40s\r", "");
    return ret == 0 ? 0 : 1;
}
