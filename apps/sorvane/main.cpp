// sorvane: conversion of receiver logs, RTCM logs and RINEX files into RINEX
// observation and navigation files and an SBAS message log.
//
// The command line fills the converter's options, recognises the input
// format, dates RTCM logs, derives the output names, says on standard error
// what it will do and calls the conversion driver once. Exit status: 0 after
// a conversion, the help text or the version line; 1 when there is no input
// file, the format is unknown or the conversion failed; 2 for a usage error
// (an unknown option, an option without its arguments, a value that is not a
// number).
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "convert/convrnx.h"
#include "convert/outfile.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "../cmdline.h"
#include "help.h"
#include "receivers/raw.h"
#include "rinex/convopt.h"
#include "rinex/rinex_header.h"
#include "rinex/rinex_obs_writer.h"

// Program name, edition and build label; a build may supply its own.
#ifndef SORVANE_PROGNAME
#define SORVANE_PROGNAME "sorvane"
#endif
#ifndef SORVANE_EDITION
#define SORVANE_EDITION "ovelta"
#endif
#ifndef SORVANE_BUILD
#define SORVANE_BUILD "r27K"
#endif

namespace {

constexpr const char* TRACEFILE = SORVANE_PROGNAME ".trace";
constexpr int MAXTRACEALT = 99;  // numbered trace names tried when it exists
constexpr int MAXLIST = 1023;    // characters of a signal or channel list
constexpr int MAXSPLIT = 255;    // characters of a "/"-separated header text
constexpr int FMT_NONE = -1;     // no "-r" given: the format from the extension
constexpr int FMT_UNKNOWN = -2;  // "-r" named no known format

// Outputs in the driver's order: observation, navigation, GLONASS, SBAS
// navigation, QZSS, Galileo, BeiDou, NavIC navigation, SBAS log.
enum { OUT_OBS, OUT_NAV, OUT_GNAV, OUT_HNAV, OUT_QNAV, OUT_LNAV, OUT_CNAV, OUT_INAV, OUT_SBS };
constexpr const char* outopts[NOUTFILE] = {"-o", "-n", "-g", "-h", "-q", "-l", "-b", "-i", "-s"};
constexpr const char* outexts[NOUTFILE] = {".obs",  ".nav",  ".gnav", ".hnav", ".qnav",
                                           ".lnav", ".cnav", ".inav", ".sbs"};
constexpr const char* outtmpls[NOUTFILE] = {"%r%n0.%yO", "%r%n0.%y",  "%r%n0.%yG",
                                            "%r%n0.%yH", "%r%n0.%yQ", "%r%n0.%yL",
                                            "%r%n0.%yC", "%r%n0.%yI", "%r%n0_%y.sbs"};
constexpr const char* outlabels[NOUTFILE] = {
    "->rinex obs : %s\n", "->rinex nav : %s\n", "->rinex gnav: %s\n",
    "->rinex hnav: %s\n", "->rinex qnav: %s\n", "->rinex lnav: %s\n",
    "->rinex cnav: %s\n", "->rinex inav: %s\n", "->sbas log  : %s\n"};

// Input formats by "-r" name and by file extension (compared as written).
struct fmtname {
    const char* name;
    const char* ext[3];
    int format;
};
constexpr fmtname fmtnames[] = {
    {"rtcm2", {".rtcm2", nullptr}, STRFMT_RTCM2},  {"rtcm3", {".rtcm3", nullptr}, STRFMT_RTCM3},
    {"nov", {".gps", nullptr}, STRFMT_OEM4},       {"ubx", {".ubx", nullptr}, STRFMT_UBX},
    {"sbp", {".sbp", nullptr}, STRFMT_SBP},        {"hemis", {".bin", nullptr}, STRFMT_CRES},
    {"stq", {".stq", nullptr}, STRFMT_STQ},        {"javad", {".jps", nullptr}, STRFMT_JAVAD},
    {"nvs", {nullptr, nullptr}, STRFMT_NVS},       {"binex", {".bnx", ".binex"}, STRFMT_BINEX},
    {"rt17", {".rt17", nullptr}, STRFMT_RT17},     {"sbf", {".sbf", nullptr}, STRFMT_SEPT},
    {"unicore", {".unc", nullptr}, STRFMT_UNICORE},
    {"rinex", {".obs", ".rnx", ".nav"}, STRFMT_RINEX},
};

[[noreturn]] void printhelp() {
    for (int i = 0; i < NHELP; i++) fprintf(stderr, "%s\n", help[i]);
    exit(0);
}

using cmdline::usage;

// The number an option's argument holds, whole and finite, not below lo.
double argnum(const char* opt, const char* s, double lo) {
    double v;
    if (!cmdline::number(s, &v) || v < lo) {
        usage("invalid value for %s: '%s' (expected a number%s)", opt, s,
              lo == 0.0 ? " not below 0" : "");
    }
    return v;
}
int argint(const char* opt, const char* s) {
    double v = argnum(opt, s, -HUGE_VAL);
    if (v != std::floor(v) || v < -1e6 || v > 1e6) {
        usage("invalid value for %s: '%s' (expected a whole number)", opt, s);
    }
    return static_cast<int>(v);
}

// "-v": a RINEX version written here (2.10-2.12, 3.00-3.05, 4.00-4.02) as
// the version x 100; any other is a usage error.
int32_t rnxversion(const char* opt, const char* s) {
    long v = std::lround(argnum(opt, s, 0.0) * 100.0);
    if ((v < 210 || v > 212) && (v < 300 || v > 305) && (v < 400 || v > 402)) {
        usage("invalid value for %s: '%s' (RINEX versions 2.10-2.12, 3.00-3.05, 4.00-4.02)", opt,
              s);
    }
    return (int32_t)v;
}

// Splits text (at most MAXSPLIT characters) at "/" into at most n parts;
// empty parts are skipped. Returns the parts.
std::vector<std::string> splitslash(const char* text, int n) {
    std::string s(text, strnlen(text, MAXSPLIT));
    std::vector<std::string> parts;
    size_t p = 0;
    while (p < s.size() && (int)parts.size() < n) {
        size_t q = s.find('/', p);
        if (q == std::string::npos) q = s.size();
        if (q > p) parts.push_back(s.substr(p, q - p));
        p = q + 1;
    }
    return parts;
}

// Fields of a comma-separated list (at most MAXLIST characters), empty
// fields kept.
std::vector<std::string> splitcomma(const char* list) {
    std::string s(list, strnlen(list, MAXLIST));
    std::vector<std::string> fields;
    size_t p = 0;
    for (;;) {
        size_t q = s.find(',', p);
        fields.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) break;
        p = q + 1;
    }
    return fields;
}

// "/"-separated texts into header members of the observer's size (all the
// members "-ho", "-hr" and "-ha" set have it); members without a part keep
// theirs.
void settexts(const char* text, std::initializer_list<char*> dst) {
    constexpr size_t size = sizeof(convopt::observer);
    static_assert(sizeof(convopt::recver) == size && sizeof(convopt::antsetup) == size);
    std::vector<std::string> parts = splitslash(text, (int)dst.size());
    for (size_t j = 0; j < parts.size(); j++) copystrn(dst.begin()[j], size, parts[j].c_str());
}

// "/"-separated numbers of option opt into v[0..2]; members without a part
// keep theirs; a part that is not a number is a usage error.
void setvec3(const char* opt, const char* text, double* v) {
    std::vector<std::string> parts = splitslash(text, 3);
    double x[3];
    for (size_t i = 0; i < parts.size(); i++) {
        if (!cmdline::number(parts[i].c_str(), x + i)) {
            usage("invalid value for %s: '%s' (expected numbers separated by /)", opt, text);
        }
    }
    for (size_t i = 0; i < parts.size(); i++) v[i] = x[i];
}

// The part of path after its last "/" (the whole path when it has none).
const char* lastcomp(const char* path) {
    const char* p = strrchr(path, '/');
    return p ? p + 1 : path;
}

// The extension of a file name: the text from the last "." of its last path
// component, or "" when that has none.
std::string extension(const char* path) {
    const char* p = strrchr(lastcomp(path), '.');
    return p ? p : "";
}

// Input format from the extension of path; -1 when it names none.
int format_of_ext(const char* path) {
    std::string ext = extension(path);
    if (ext.empty()) return -1;
    for (const fmtname& f : fmtnames) {
        for (const char* e : f.ext) {
            if (e && ext == e) return f.format;
        }
    }
    // Any three-character extension ending in o/O/n/N is a RINEX file.
    if (ext.size() == 4 && strchr("oOnN", ext[3])) return STRFMT_RINEX;
    return -1;
}

// The first file that the input path names (wild cards expanded), or the
// path itself when none matches.
std::string firstfile(const char* path) {
    std::vector<std::string> found = expaths(path, 1);
    return found.empty() ? path : found[0];
}

// The RTCM time of the time-tag file "<file>.tag": its first 64 bytes begin
// with "TIMETAG", the next 4 bytes hold the start time in seconds since
// 1970, least significant byte first. {0, 0} when there is no such file.
gnsstime timetag(const char* file) {
    char tag[MAXPATH];
    snprintf(tag, sizeof(tag), "%.1019s.tag", file);
    // only a regular file is opened: a named pipe would wait for a writer
    FILE* fp = plat_isregular(tag) ? fopen(tag, "rb") : nullptr;
    if (!fp) return {};
    unsigned char buf[68];
    size_t n = fread(buf, 1, sizeof(buf), fp);
    fclose(fp);
    if (n < sizeof(buf) || memcmp(buf, "TIMETAG", 7) != 0) return {};
    uint32_t t = (uint32_t)buf[64] | (uint32_t)buf[65] << 8 | (uint32_t)buf[66] << 16 |
                 (uint32_t)buf[67] << 24;
    return gnsstime{(int64_t)t, 0.0};
}

// The modification time of file (UTC) in GPS time; {0, 0} when unknown.
gnsstime filetime(const char* file) {
    struct stat st;
    if (stat(file, &st) != 0) return {};
    return utc2gpst(gnsstime{(int64_t)st.st_mtime, 0.0});
}

// Opens the trace log without ever truncating an existing file: under
// "sorvane.trace" when no file of that name exists, else under the first
// free numbered name "sorvane_<n>.trace" (each created exclusively first).
void opentrace(int level) {
    std::string name;
    bool taken = true;  // the names tried so far exist
    for (int i = 0; i <= MAXTRACEALT && name.empty() && taken; i++) {
        std::string cand = i == 0 ? std::string(TRACEFILE)
                                  : SORVANE_PROGNAME "_" + std::to_string(i) + ".trace";
        errno = 0;
        FILE* fp = fopen(cand.c_str(), "wx");
        if (fp) {
            fclose(fp);
            name = cand;
        }
        taken = errno == EEXIST;
    }
    if (name.empty()) {
        if (taken) {
            fprintf(stderr, "trace file  : %s and its numbered names exist, tracing to standard "
                    "error\n", TRACEFILE);
        } else {
            fprintf(stderr, "trace file  : can not create %s (%s), tracing to standard error\n",
                    TRACEFILE, strerror(errno));
        }
    } else if (name != TRACEFILE) {
        fprintf(stderr, "trace file  : %s (%s exists)\n", name.c_str(), TRACEFILE);
    }
    traceopen(name.c_str());
    tracelevel(level);
}

// The last message that was not a progress line (the driver's progress
// lines are "scanning: ..." and the totals, shown with "%s"); a failed run
// repeats it, as the progress lines after it overwrite it on a terminal.
char lastmsg[1024];

}  // namespace

// Progress and error lines on standard error. Progress lines (the scan's
// "scanning: ..." and the totals, shown with "%s") end with a carriage
// return, so that the next one overwrites them; an empty text ends the line.
// Any other message (an error, a notice such as "no observation data in
// ...") stands on a line of its own below the progress line and is kept
// for the failure line. Never asks the driver to stop.
int showmsg(const char* format, ...) {
    static bool progress = false;  // a progress line is on the screen, not ended
    bool isprogress = strcmp(format, "%s") == 0 || strncmp(format, "scanning:", 9) == 0;
    if (*format && !isprogress && progress) fputc('\n', stderr);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc(*format && isprogress ? '\r' : '\n', stderr);
    progress = *format && isprogress;
    if (*format && !isprogress) {
        va_start(ap, format);
        vsnprintf(lastmsg, sizeof(lastmsg), format, ap);
        va_end(ap);
    }
    return 0;
}

// Applies a comma-separated signal list ("GL1C,RL2P,...") to the masks:
// each signal named becomes allowed ('1') or masked ('0').
void setmask(const char* list, convopt* opt, int allow) {
    for (const std::string& f : splitcomma(list)) {
        if (f.size() < 4 || f[1] != 'L') continue;
        const char* p = strchr(SYSCODES, f[0]);
        if (!p || !f[0]) continue;
        uint8_t code = obs2code(f.substr(2, 2).c_str());
        if (code < 1 || code > MAXCODE) continue;
        opt->mask[p - SYSCODES][code - 1] = allow ? '1' : '0';
    }
}

// Applies a comma-separated list of GLONASS channels, field i for slot
// R(i+1); empty fields leave their slot alone, bad ones are reported.
void setglofcn(const char* list, convopt* opt) {
    std::vector<std::string> fields = splitcomma(list);
    for (size_t i = 0; i < fields.size() && i < 32; i++) {
        const char* f = fields[i].c_str();
        if (!*f) continue;
        int fcn;
        if (sscanf(f, "%d", &fcn) != 1) {
            fprintf(stderr, "GLONASS R%02d fcn invalid '%s'\n", (int)i + 1, f);
        } else if (fcn < -7 || fcn > 6) {
            fprintf(stderr, "GLONASS R%02d fcn %d out of range [-7 to 6]\n", (int)i + 1, fcn);
        } else {
            opt->glofcn[i] = fcn + 8;
        }
    }
}

int main(int argc, char** argv) {
    plat_hold_stdfds();
    cmdline::progname() = SORVANE_PROGNAME;
    cmdline::usageline() = help[3];
    convopt opt;
    init_convopt(&opt);
    double es[6] = {1980, 1, 1, 0, 0, 0}, ee[6] = {2037, 12, 31, 0, 0, 0};
    double er[6] = {2010, 1, 1, 0, 0, 0};
    double span = 0.0;
    int nfreq = 6, trlevel = 0, format = FMT_NONE;
    const char* infile = nullptr;
    const char* outdir = nullptr;
    const char* given[NOUTFILE] = {};  // output paths of the options

    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        auto need = [&](int k) { cmdline::needargs(a, argc - 1 - i, k); };
        int out = -1;
        for (int j = 0; j < NOUTFILE; j++) {
            if (!strcmp(a, outopts[j])) out = j;
        }
        if (!strcmp(a, "-?") || !strcmp(a, "--help")) {
            printhelp();
        } else if (!strcmp(a, "--version")) {
            fprintf(stderr, "%s PELLORIN %s %s\n", SORVANE_PROGNAME, SORVANE_EDITION,
                    SORVANE_BUILD);
            return 0;
        } else if (out >= 0) {
            need(1);
            given[out] = argv[++i];
        } else if (!strcmp(a, "-ts")) {
            need(2);
            opt.ts = cmdline::epoch(a, argv[i + 1], argv[i + 2], es);
            i += 2;
        } else if (!strcmp(a, "-te")) {
            need(2);
            opt.te = cmdline::epoch(a, argv[i + 1], argv[i + 2], ee);
            i += 2;
        } else if (!strcmp(a, "-tr")) {
            need(2);
            opt.trtcm = cmdline::epoch(a, argv[i + 1], argv[i + 2], er);
            i += 2;
        } else if (!strcmp(a, "-ti")) {
            need(1);
            opt.tint = argnum(a, argv[++i], 0.0);
        } else if (!strcmp(a, "-tt")) {
            need(1);
            opt.ttol = argnum(a, argv[++i], 0.0);
        } else if (!strcmp(a, "-span")) {
            need(1);
            span = argnum(a, argv[++i], -HUGE_VAL);
        } else if (!strcmp(a, "-r")) {
            need(1);
            const char* name = argv[++i];
            format = FMT_UNKNOWN;
            for (const fmtname& f : fmtnames) {
                if (!strcmp(name, f.name)) format = f.format;
            }
        } else if (!strcmp(a, "-ro")) {
            need(1);
            // cut to the option buffer, the last word would be lost or
            // read as another value ("-STA=123" as "-STA=1")
            const size_t n = strlen(argv[++i]);
            if (n >= sizeof(opt.rcvopt)) {
                fprintf(stderr, "receiver options too long (%zu characters, at most %zu)\n", n,
                        sizeof(opt.rcvopt) - 1);
                return 1;
            }
            copystr(opt.rcvopt, argv[i]);
        } else if (!strcmp(a, "-f")) {
            need(1);
            nfreq = argint(a, argv[++i]);
        } else if (!strcmp(a, "-hc")) {
            need(1);
            // the header holds MAXCOMMENT comment lines of 60 characters and a
            // comment of at most 255: what does not fit is said, not dropped
            // silently
            const char* c = argv[++i];
            if (!rnxcomment(&opt, "%s", c)) {
                fprintf(stderr, "-hc: the %d header comment lines are full, comment not stored whole: %s\n",
                        MAXCOMMENT, c);
            } else if (strlen(c) > 255) {
                fprintf(stderr, "-hc: comment cut to 255 characters: %s\n", c);
            }
        } else if (!strcmp(a, "-hm")) {
            need(1);
            copystr(opt.marker, argv[++i]);
        } else if (!strcmp(a, "-hn")) {
            need(1);
            copystr(opt.markerno, argv[++i]);
        } else if (!strcmp(a, "-ht")) {
            need(1);
            copystr(opt.markertype, argv[++i]);
        } else if (!strcmp(a, "-ho")) {
            need(1);
            settexts(argv[++i], {opt.observer, opt.agency});
        } else if (!strcmp(a, "-hr")) {
            need(1);
            settexts(argv[++i], {opt.recno, opt.rectype, opt.recver});
        } else if (!strcmp(a, "-ha")) {
            need(1);
            settexts(argv[++i], {opt.antno, opt.anttype, opt.antsetup});
        } else if (!strcmp(a, "-hp")) {
            need(1);
            setvec3(a, argv[++i], opt.apppos);
        } else if (!strcmp(a, "-hd")) {
            need(1);
            setvec3(a, argv[++i], opt.antdel);
        } else if (!strcmp(a, "-v")) {
            need(1);
            opt.rnxver = rnxversion(a, argv[++i]);
        } else if (!strcmp(a, "-od")) {
            opt.obstype |= OBSTYPE_DOP;
        } else if (!strcmp(a, "-os")) {
            opt.obstype |= OBSTYPE_SNR;
        } else if (!strcmp(a, "-oi")) {
            opt.outiono = 1;
        } else if (!strcmp(a, "-ot")) {
            opt.outtime = 1;
        } else if (!strcmp(a, "-ol")) {
            opt.outleaps = 1;
        } else if (!strcmp(a, "-scan")) {
            // accepted for old command lines; both passes always run
        } else if (!strcmp(a, "-halfc")) {
            opt.halfcyc = 1;
        } else if (!strcmp(a, "-sortsats")) {
            opt.sortsats = 1;
        } else if (!strcmp(a, "-mask")) {
            need(1);
            for (int s = 0; s < NSYS; s++) memset(opt.mask[s], '0', MAXCODE);
            setmask(argv[++i], &opt, 1);
        } else if (!strcmp(a, "-nomask")) {
            need(1);
            setmask(argv[++i], &opt, 0);
        } else if (!strcmp(a, "-x")) {
            need(1);
            int sat = satid2no(argv[++i]);
            if (sat > 0) opt.exsats[sat - 1] = 1;
        } else if (!strcmp(a, "-y")) {
            need(1);
            const char* s = argv[++i];
            const char* p = strlen(s) == 1 ? strchr(SYSCODES, s[0]) : nullptr;
            if (p) opt.navsys &= ~SYSBITS[p - SYSCODES];
        } else if (!strcmp(a, "--glofcn")) {
            need(1);
            setglofcn(argv[++i], &opt);
        } else if (!strcmp(a, "-d")) {
            need(1);
            outdir = argv[++i];
            // an empty name (an unset shell variable) would put every output
            // in the root directory
            if (!*outdir) usage("invalid value for -d: '' (expected a directory)");
        } else if (!strcmp(a, "-c")) {
            need(1);
            copystr(opt.staid, argv[++i]);
        } else if (!strcmp(a, "-trace")) {
            need(1);
            trlevel = argint(a, argv[++i]);
        } else if (*a == '-') {
            usage("unknown option %s", a);
        } else if (infile) {
            // one input path per run: a second one would be left unread
            // (an unquoted wild card expanded by the shell gives several)
            usage("more than one input file: %s and %s (one path; quote wild cards)", infile, a);
        } else {
            infile = a;
        }
    }

    if (span > 0.0 && opt.ts.time != 0) opt.te = timeadd(opt.ts, span * 3600.0 - 0.001);
    static constexpr int freqbits[] = {0x00, 0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f};
    opt.freqtype = nfreq < 1 ? 0 : nfreq > 6 ? 0xff : freqbits[nfreq];

    if (!infile) {
        fprintf(stderr, "no input file\n");
        return 1;
    }
    // a longer path would be cut to another name ("no input file" of a
    // file that is there)
    if (strlen(infile) >= (size_t)MAXPATH) {
        fprintf(stderr, "input path too long (%zu characters)\n", strlen(infile));
        return 1;
    }
    std::string first = firstfile(infile);

    // RTCM time: "-tr", else the window, else the time-tag file, else the
    // input's modification time.
    if (opt.trtcm.time == 0) {
        if (opt.ts.time != 0) {
            opt.trtcm = opt.ts;
        } else if (opt.te.time != 0) {
            opt.trtcm = opt.te;
        } else {
            opt.trtcm = timetag(first.c_str());
            if (opt.trtcm.time == 0) opt.trtcm = filetime(first.c_str());
        }
    }
    if (format == FMT_NONE) format = format_of_ext(first.c_str());
    if (format < 0) {
        fprintf(stderr, "input format can not be recognized\n");
        // Compressed and compact inputs are not unpacked here: what the
        // file is, and what to do, rather than an unknown format alone.
        if (unc_name(first.c_str()) != first) {
            fprintf(stderr, "compressed file, decompress it first: %s\n", first.c_str());
        } else if (FILE* fp = plat_isregular(first.c_str()) ? fopen(first.c_str(), "r") : nullptr) {
            skip_bom(fp);
            if (rnx_compactfile(fp))
                fprintf(stderr, "compact rinex file, decompress it first: %s\n", first.c_str());
            fclose(fp);
        }
        return 1;
    }

    if (trlevel > 0) opentrace(trlevel);

    // Output names: the option's path, else the template of the station id,
    // else (no output option at all) the input name with its extension
    // replaced. The per-system navigation files only below RINEX 3.
    std::string work = infile;
    for (char& c : work) {
        if (c == '*') c = '0';
    }
    bool anygiven = false;
    for (const char* g : given) anygiven |= g != nullptr;
    std::string base = work;
    if (const char* dot = strrchr(lastcomp(work.c_str()), '.')) {
        base.resize(dot - work.c_str());
    }
    std::string ofile[NOUTFILE];
    for (int j = 0; j < NOUTFILE; j++) {
        bool sysfile = j >= OUT_GNAV && j <= OUT_INAV;
        if (given[j]) {
            ofile[j] = given[j];
        } else if (sysfile && opt.rnxver >= 300) {
            continue;
        } else if (opt.staid[0]) {
            ofile[j] = outtmpls[j];
            if (j == OUT_NAV) ofile[j] += opt.rnxver < 300 || opt.navsys == SYS_GPS ? "N" : "P";
        } else if (!anygiven) {
            ofile[j] = base + outexts[j];
        }
    }
    for (std::string& f : ofile) {
        if (outdir && !f.empty()) f = std::string(outdir) + '/' + lastcomp(f.c_str());
        if (f.size() >= (size_t)MAXPATH) {
            fprintf(stderr, "output path too long: %.60s...\n", f.c_str());
            traceclose();
            return 1;
        }
    }

    // Two outputs in one file would be interleaved: refused before anything
    // is read or written (names with keywords are compared again by the
    // driver once expanded).
    for (int i = 0; i < NOUTFILE; i++) {
        for (int j = i + 1; j < NOUTFILE && !ofile[i].empty(); j++) {
            if (ofile[j].empty() || !outfile_same(ofile[i].c_str(), ofile[j].c_str())) continue;
            fprintf(stderr, "two outputs name the same file: %s (%s) and %s (%s)\n",
                    ofile[i].c_str(), given[i] ? outopts[i] : "default name", ofile[j].c_str(),
                    given[j] ? outopts[j] : "default name");
            traceclose();
            return 1;
        }
    }

    fprintf(stderr, "input file  : %s (%s)\n", infile, formatstrs[format]);
    for (int j = 0; j < NOUTFILE; j++) {
        if (!ofile[j].empty()) fprintf(stderr, outlabels[j], ofile[j].c_str());
    }
    const char* ofp[NOUTFILE];
    for (int j = 0; j < NOUTFILE; j++) ofp[j] = ofile[j].c_str();

    int ret = convrnx(format, &opt, infile, ofp);

    fprintf(stderr, "\n");
    if (ret == 0) fprintf(stderr, "conversion failed%s%s\n", *lastmsg ? ": " : "", lastmsg);
    traceclose();
    return ret == 0 ? 1 : 0;
}
