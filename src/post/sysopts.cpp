// The post-processor's option table and options files.
#include "post/sysopts.h"

#include <cctype>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/frames.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/trace.h"

const solopt solopt_default = {
    .solformat = 0,
    .timesys = 0,
    .timeform = 1,
    .timendec = 3,
    .degform = 0,
    .outheadopt = 1,
    .outopt = 0,
    .outvel = 0,
    .datum = 0,
    .height = 0,
    .geoidopt = 0,
    .solstatic = 0,
    .outstat = 0,
    .tracelvl = 0,
    .nmeaintv1 = 0.0,
    .nmeaintv2 = 0.0,
    .fieldsep = " ",
    .progname = "",
    .maxsolstd = 0.0,
};

prcopt prcopt_{};
solopt soloptstage{};
filopt filopt_{};
double elmaskdeg = 0.0, arelmaskdeg = 0.0, elmaskholddeg = 0.0;
double antposopt[2][3] = {};
char exsatstext[1024] = "";
char snrmask_[4][1024] = {};

namespace {

#define SWTOPT "0:off,1:on"
#define MODOPT "0:single,1:dgps,2:kinematic,3:static,4:static-start,5:movingbase,6:fixed,7:ppp-kine,8:ppp-static,9:ppp-fixed"
#define FRQOPT "1:l1,2:l1+l2,3:l1+l2+l5,4:l1+l2+l5+l6"
#define TYPOPT "0:forward,1:backward,2:combined,3:combined-nophasereset"
#define IONOPT "0:off,1:brdc,2:sbas,3:dual-freq,4:est-stec,5:ionex-tec,6:qzs-brdc"
#define TRPOPT "0:off,1:saas,2:sbas,3:est-ztd,4:est-ztdgrad"
#define EPHOPT "0:brdc,1:precise,2:brdc+sbas,3:brdc+ssrapc,4:brdc+ssrcom"
#define NAVOPT "1:gps+2:sbas+4:glo+8:gal+16:qzs+32:bds+64:navic"
#define GAROPT "0:off,1:on,2:autocal,3:fix-and-hold"
#define SOLOPT "0:llh,1:xyz,2:enu,3:nmea"
#define TSYOPT "0:gpst,1:utc,2:jst"
#define TFTOPT "0:tow,1:hms"
#define DFTOPT "0:deg,1:dms"
#define HGTOPT "0:ellipsoidal,1:geodetic"
#define GEOOPT "0:internal,1:egm96,2:egm08_2.5,3:egm08_1,4:gsi2000"
#define STAOPT "0:all,1:single"
#define STSOPT "0:off,1:state,2:residual"
#define ARMOPT "0:off,1:continuous,2:instantaneous,3:fix-and-hold"
#define POSOPT "0:llh,1:xyz,2:single,3:posfile,4:rinexhead,5:rtcm,6:raw"
#define TIDEOPT "1:solid+2:otl+4:spole"
#define PHWOPT "0:off,1:on,2:precise"

// Entry helpers: the capacity of a text variable comes from its type.
constexpr optentry I(const char* k, int32_t* v, const char* c = "") { return {k, OPT_INT, v, c, 0}; }
constexpr optentry E(const char* k, int32_t* v, const char* c) { return {k, OPT_ENUM, v, c, 0}; }
constexpr optentry D(const char* k, double* v, const char* c = "") { return {k, OPT_DBL, v, c, 0}; }
template <size_t N>
constexpr optentry S(const char* k, char (&v)[N], const char* c = "") {
    return {k, OPT_STR, v, c, static_cast<int32_t>(N)};
}

}  // namespace

// Order matters: a key read from a file sets the first entry whose key
// contains it (so "pos2-arthres" precedes "pos2-arthres1").
const optentry sysopts[] = {
    E("pos1-posmode", &prcopt_.posmode, MODOPT),
    E("pos1-frequency", &prcopt_.nfreq, FRQOPT),
    E("pos1-soltype", &prcopt_.soltype, TYPOPT),
    D("pos1-elmask", &elmaskdeg, "deg"),
    E("pos1-snrmask_r", &prcopt_.snrmask.ena[0], SWTOPT),
    E("pos1-snrmask_b", &prcopt_.snrmask.ena[1], SWTOPT),
    S("pos1-snrmask_L1", snrmask_[0]),
    S("pos1-snrmask_L2", snrmask_[1]),
    S("pos1-snrmask_L5", snrmask_[2]),
    S("pos1-snrmask_L6", snrmask_[3]),
    E("pos1-dynamics", &prcopt_.dynamics, SWTOPT),
    I("pos1-tidecorr", &prcopt_.tidecorr, TIDEOPT),
    E("pos1-ionoopt", &prcopt_.ionoopt, IONOPT),
    E("pos1-tropopt", &prcopt_.tropopt, TRPOPT),
    E("pos1-sateph", &prcopt_.sateph, EPHOPT),
    E("pos1-posopt1", &prcopt_.posopt[0], SWTOPT),
    E("pos1-posopt2", &prcopt_.posopt[1], SWTOPT),
    E("pos1-posopt3", &prcopt_.posopt[2], PHWOPT),
    E("pos1-posopt4", &prcopt_.posopt[3], SWTOPT),
    E("pos1-posopt5", &prcopt_.posopt[4], SWTOPT),
    E("pos1-posopt6", &prcopt_.posopt[5], SWTOPT),
    S("pos1-exclsats", exsatstext, "prn ..."),
    I("pos1-navsys", &prcopt_.navsysbits, NAVOPT),

    E("pos2-armode", &prcopt_.armode, ARMOPT),
    E("pos2-gloarmode", &prcopt_.gloarmode, GAROPT),
    E("pos2-bdsarmode", &prcopt_.bdsarmode, SWTOPT),
    E("pos2-arfilter", &prcopt_.arfilter, SWTOPT),
    D("pos2-arthres", &prcopt_.arthres[0]),
    D("pos2-arthresmin", &prcopt_.arthres[5]),
    D("pos2-arthresmax", &prcopt_.arthres[6]),
    D("pos2-arthres1", &prcopt_.arthres[1]),
    D("pos2-arthres2", &prcopt_.arthres[2]),
    D("pos2-arthres3", &prcopt_.arthres[3]),
    D("pos2-arthres4", &prcopt_.arthres[4]),
    D("pos2-varholdamb", &prcopt_.varholdamb, "cyc^2"),
    D("pos2-gainholdamb", &prcopt_.gainholdamb),
    I("pos2-arlockcnt", &prcopt_.arlockcnt),
    I("pos2-minfixsats", &prcopt_.minfixsats),
    I("pos2-minholdsats", &prcopt_.minholdsats),
    I("pos2-mindropsats", &prcopt_.mindropsats),
    D("pos2-arelmask", &arelmaskdeg, "deg"),
    I("pos2-arminfix", &prcopt_.arminfix),
    I("pos2-armaxiter", &prcopt_.armaxiter),
    D("pos2-elmaskhold", &elmaskholddeg, "deg"),
    I("pos2-aroutcnt", &prcopt_.aroutcnt),
    D("pos2-maxage", &prcopt_.maxage, "s"),
    E("pos2-syncsol", &prcopt_.syncsol, SWTOPT),
    D("pos2-slipthres", &prcopt_.slipthres, "m"),
    D("pos2-dopthres", &prcopt_.dopthres, "m"),
    D("pos2-rejionno", &prcopt_.rejionno, "m"),
    D("pos2-rejcode", &prcopt_.rejcode, "m"),
    I("pos2-niter", &prcopt_.niter),
    D("pos2-baselen", &prcopt_.baselen, "m"),
    D("pos2-basesig", &prcopt_.basesig, "m"),

    E("out-solformat", &soloptstage.solformat, SOLOPT),
    E("out-outhead", &soloptstage.outheadopt, SWTOPT),
    E("out-outopt", &soloptstage.outopt, SWTOPT),
    E("out-outvel", &soloptstage.outvel, SWTOPT),
    E("out-timesys", &soloptstage.timesys, TSYOPT),
    E("out-timeform", &soloptstage.timeform, TFTOPT),
    I("out-timendec", &soloptstage.timendec),
    E("out-degform", &soloptstage.degform, DFTOPT),
    S("out-fieldsep", soloptstage.fieldsep),
    E("out-outsingle", &prcopt_.outsingle, SWTOPT),
    D("out-maxsolstd", &soloptstage.maxsolstd, "m"),
    E("out-height", &soloptstage.height, HGTOPT),
    E("out-geoid", &soloptstage.geoidopt, GEOOPT),
    E("out-solstatic", &soloptstage.solstatic, STAOPT),
    D("out-nmeaintv1", &soloptstage.nmeaintv1, "s"),
    D("out-nmeaintv2", &soloptstage.nmeaintv2, "s"),
    E("out-outstat", &soloptstage.outstat, STSOPT),

    // The error-model coefficients sit at errcoef[1..7], as the engine reads them.
    D("stats-eratio1", &prcopt_.eratio[0]),
    D("stats-eratio2", &prcopt_.eratio[1]),
    D("stats-eratio5", &prcopt_.eratio[2]),
    D("stats-eratio6", &prcopt_.eratio[3]),
    D("stats-errphase", &prcopt_.errcoef[1], "m"),
    D("stats-errphaseel", &prcopt_.errcoef[2], "m"),
    D("stats-errphasebl", &prcopt_.errcoef[3], "m/10km"),
    D("stats-errdoppler", &prcopt_.errcoef[4], "Hz"),
    D("stats-snrmax", &prcopt_.errcoef[5], "dB.Hz"),
    D("stats-errsnr", &prcopt_.errcoef[6], "m"),
    D("stats-errrcv", &prcopt_.errcoef[7]),
    D("stats-stdbias", &prcopt_.stdinit[0], "m"),
    D("stats-stdiono", &prcopt_.stdinit[1], "m"),
    D("stats-stdtrop", &prcopt_.stdinit[2], "m"),
    D("stats-prnaccelh", &prcopt_.prnoise[3], "m/s^2"),
    D("stats-prnaccelv", &prcopt_.prnoise[4], "m/s^2"),
    D("stats-prnbias", &prcopt_.prnoise[0], "m"),
    D("stats-prniono", &prcopt_.prnoise[1], "m"),
    D("stats-prntrop", &prcopt_.prnoise[2], "m"),
    D("stats-prnpos", &prcopt_.prnoise[5], "m"),
    D("stats-clkstab", &prcopt_.clkstab, "s/s"),

    E("ant1-postype", &prcopt_.ant1postype, POSOPT),
    D("ant1-pos1", &antposopt[0][0], "deg|m"),
    D("ant1-pos2", &antposopt[0][1], "deg|m"),
    D("ant1-pos3", &antposopt[0][2], "m|m"),
    S("ant1-anttype", prcopt_.anttype[0]),
    D("ant1-antdele", &prcopt_.antdel[0][0], "m"),
    D("ant1-antdeln", &prcopt_.antdel[0][1], "m"),
    D("ant1-antdelu", &prcopt_.antdel[0][2], "m"),
    E("ant2-postype", &prcopt_.ant2postype, POSOPT),
    D("ant2-pos1", &antposopt[1][0], "deg|m"),
    D("ant2-pos2", &antposopt[1][1], "deg|m"),
    D("ant2-pos3", &antposopt[1][2], "m|m"),
    S("ant2-anttype", prcopt_.anttype[1]),
    D("ant2-antdele", &prcopt_.antdel[1][0], "m"),
    D("ant2-antdeln", &prcopt_.antdel[1][1], "m"),
    D("ant2-antdelu", &prcopt_.antdel[1][2], "m"),
    I("ant2-maxaveep", &prcopt_.maxaveep),
    E("ant2-initrst", &prcopt_.initrst, SWTOPT),

    E("misc-timeinterp", &prcopt_.timeinterp, SWTOPT),
    I("misc-sbasatsel", &prcopt_.sbasatsel, "0:all"),
    S("misc-rnxopt1", prcopt_.rnxopt[0]),
    S("misc-rnxopt2", prcopt_.rnxopt[1]),
    S("misc-pppopt", prcopt_.pppopt),

    S("file-satantfile", filopt_.satantfile),
    S("file-rcvantfile", filopt_.rcvantfile),
    S("file-staposfile", filopt_.staposfile),
    S("file-geoidfile", filopt_.geoidfile),
    S("file-ionofile", filopt_.ionofile),
    S("file-dcbfile", filopt_.dcbfile),
    S("file-eopfile", filopt_.eopfile),
    S("file-blqfile", filopt_.blqfile),
    S("file-tempdir", filopt_.tempdir),
    S("file-geexefile", filopt_.geexefile),
    S("file-solstatfile", filopt_.solstatfile),
    S("file-tracefile", filopt_.tracefile),

    {"", 0, nullptr, "", 0},
};

namespace {

// Decimal integer at the start of s (0 when none), clamped to int32.
int32_t toint(const char* s) {
    errno = 0;
    long v = strtol(s, nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

// Enumeration value from a label (matched as a prefix of a choice's label)
// or from a choice number.
bool str2enum(const char* str, const char* choices, int32_t* val) {
    if (!*str) return false;  // an empty value names no choice
    for (const char* p = choices; (p = strstr(p, str)) != nullptr; p++) {
        if (p - choices < 2 || p[-1] != ':' || !isdigit(static_cast<unsigned char>(p[-2]))) {
            continue;
        }
        const char* q = p - 2;
        while (q > choices && isdigit(static_cast<unsigned char>(q[-1]))) q--;
        *val = toint(q);
        return true;
    }
    char num[40];
    snprintf(num, sizeof(num), "%.30s:", str);
    const char* p = strstr(choices, num);
    if (!p) return false;
    *val = toint(p);
    return true;
}

// Label of enumeration value val, or the number when no choice has it.
std::string enum2str(int32_t val, const char* choices) {
    char num[16];
    int n = snprintf(num, sizeof(num), "%d:", val);
    for (const char* p = choices; (p = strstr(p, num)) != nullptr; p++) {
        // The number of a choice starts the text or follows a ",".
        if (p != choices && p[-1] != ',') continue;
        p += n;
        return std::string(p, strcspn(p, ",)"));
    }
    return std::to_string(val);
}

// Removes trailing characters that are not graphic (blanks, controls).
// Bytes from 0x80 on belong to a multibyte character (a path ending in
// "é") and stay.
void chop(char* s) {
    size_t n = strlen(s);
    while (n > 0) {
        const unsigned char c = static_cast<unsigned char>(s[n - 1]);
        if (c >= 0x80 || isgraph(c)) break;
        s[--n] = '\0';
    }
}

std::string optvalue(const optentry* opt) {
    char buf[64];
    switch (opt->kind) {
        case OPT_INT:
            snprintf(buf, sizeof(buf), "%d", *static_cast<const int32_t*>(opt->variable));
            return buf;
        case OPT_DBL:
            snprintf(buf, sizeof(buf), "%.15g", *static_cast<const double*>(opt->variable));
            return buf;
        case OPT_STR: {
            const char* s = static_cast<const char*>(opt->variable);
            return std::string(s, opt->size > 0 ? strnlen(s, opt->size) : strlen(s));
        }
        case OPT_ENUM:
            return enum2str(*static_cast<const int32_t*>(opt->variable),
                            opt->choices ? opt->choices : "");
    }
    return {};
}

// Copies text into buff of size bytes; returns the length written.
int putbuf(const std::string& text, char* buff, int size) {
    if (!buff || size <= 0) return 0;
    copystrn(buff, static_cast<size_t>(size), text.c_str());
    return static_cast<int>(strlen(buff));
}

}  // namespace

const optentry* searchopt(const char* name, const optentry* opts) {
    TRACE(3, "searchopt: name=%s\n", name);
    for (int i = 0; opts[i].key && *opts[i].key; i++) {
        if (strstr(opts[i].key, name)) return opts + i;
    }
    return nullptr;
}

int str2opt(const optentry* opt, const char* str) {
    switch (opt->kind) {
        case OPT_INT: *static_cast<int32_t*>(opt->variable) = toint(str); break;
        case OPT_DBL: *static_cast<double*>(opt->variable) = strtod(str, nullptr); break;
        case OPT_STR:
            if (opt->size > 0) copystrn(static_cast<char*>(opt->variable), opt->size, str);
            break;
        case OPT_ENUM:
            return str2enum(str, opt->choices ? opt->choices : "",
                            static_cast<int32_t*>(opt->variable)) ? 1 : 0;
        default: return 0;
    }
    return 1;
}

int opt2str(const optentry* opt, char* buff, int size) {
    TRACE(3, "opt2str : name=%s\n", opt->key);
    return putbuf(optvalue(opt), buff, size);
}

int opt2buf(const optentry* opt, char* buff, int size) {
    TRACE(3, "opt2buf : name=%s\n", opt->key);
    char head[64];
    snprintf(head, sizeof(head), "%-18s =", opt->key);
    std::string line = head + optvalue(opt);
    if (opt->choices && *opt->choices) {
        if (line.size() < 30) line.resize(30, ' ');
        line += " # (";
        line += opt->choices;
        line += ")";
    }
    return putbuf(line, buff, size);
}

namespace {

// Numeric options with a range: values outside it (and values that are not
// finite) are refused, keeping the option's earlier value. Options not
// listed here take any finite value.
struct optrange {
    const char* key;
    double lo, hi;
    bool loopen;  // lo itself is outside the range
};
constexpr double BIG = 1e30;
constexpr optrange optranges[] = {
    {"pos1-elmask", 0.0, 90.0, false},
    // sums of the bits that the choices text lists (-1 would set them all)
    {"pos1-tidecorr", 0.0, 7.0, false},
    {"pos1-navsys", 0.0, SYS_ALL, false},
    {"pos2-arelmask", 0.0, 90.0, false},
    {"pos2-elmaskhold", 0.0, 90.0, false},
    {"pos2-arthres", 0.0, BIG, false},
    {"pos2-varholdamb", 0.0, BIG, true},
    {"pos2-gainholdamb", 0.0, BIG, false},
    {"pos2-arlockcnt", 0.0, 1e6, false},
    {"pos2-minfixsats", 0.0, 1e6, false},
    {"pos2-minholdsats", 0.0, 1e6, false},
    {"pos2-mindropsats", 0.0, 1e6, false},
    {"pos2-arminfix", 0.0, 1e6, false},
    {"pos2-armaxiter", 0.0, 1e6, false},
    {"pos2-aroutcnt", 0.0, 1e6, false},
    {"pos2-maxage", 0.0, BIG, false},
    {"pos2-slipthres", 0.0, BIG, false},
    {"pos2-dopthres", 0.0, BIG, false},
    {"pos2-rejionno", 0.0, BIG, false},
    {"pos2-rejcode", 0.0, BIG, false},
    {"pos2-niter", 1.0, 1e6, false},
    {"pos2-baselen", 0.0, BIG, false},
    {"pos2-basesig", 0.0, BIG, false},
    {"out-timendec", 0.0, 12.0, false},
    {"out-maxsolstd", 0.0, BIG, false},
    {"out-nmeaintv1", 0.0, BIG, false},
    {"out-nmeaintv2", 0.0, BIG, false},
    {"stats-eratio", 0.0, BIG, true},
    {"stats-err", 0.0, BIG, false},
    {"stats-snrmax", 0.0, BIG, false},
    {"stats-std", 0.0, BIG, false},
    {"stats-prn", 0.0, BIG, false},
    {"stats-clkstab", 0.0, BIG, false},
    {"ant2-maxaveep", 0.0, 1e9, false},
};

// True when the option's numeric value is acceptable.
bool inrange(const optentry* opt) {
    double v;
    if (opt->kind == OPT_DBL) {
        v = *static_cast<const double*>(opt->variable);
        if (!std::isfinite(v)) return false;
    } else if (opt->kind == OPT_INT) {
        v = *static_cast<const int32_t*>(opt->variable);
    } else {
        return true;
    }
    for (const optrange& r : optranges) {
        if (strncmp(opt->key, r.key, strlen(r.key)) != 0) continue;
        return (r.loopen ? v > r.lo : v >= r.lo) && v <= r.hi;
    }
    return true;
}

// The variable of an option, saved so a refused value can be undone.
struct optsave {
    const optentry* opt;
    double d = 0.0;
    int32_t i = 0;
    explicit optsave(const optentry* o) : opt(o) {
        if (o->kind == OPT_DBL) d = *static_cast<const double*>(o->variable);
        if (o->kind == OPT_INT || o->kind == OPT_ENUM) i = *static_cast<const int32_t*>(o->variable);
    }
    void restore() const {
        if (opt->kind == OPT_DBL) *static_cast<double*>(opt->variable) = d;
        if (opt->kind == OPT_INT || opt->kind == OPT_ENUM) *static_cast<int32_t*>(opt->variable) = i;
    }
};

// A number option's text must hold one number and nothing else (blanks
// may follow it); an integer beyond 32 bits (which was cut to the largest
// one, 99999999999 read as 2147483647) is no value of its option.
bool isnumtext(const optentry* opt, const char* str) {
    if (opt->kind != OPT_DBL && opt->kind != OPT_INT) return true;
    char* end = nullptr;
    if (opt->kind == OPT_DBL) {
        strtod(str, &end);
    } else {
        errno = 0;
        long v = strtol(str, &end, 10);
        if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
    }
    if (end == str) return false;
    while (*end == ' ' || *end == '\t') end++;
    return *end == '\0';
}

// An SNR mask text ("pos1-snrmask_L1" ...) must be empty or hold at most
// nine numbers separated by "," (blanks may stand around each): any other
// text, say blank-separated values, would set the first bin alone.
bool ismasktext(const optentry* opt, const char* str) {
    if (strncmp(opt->key, "pos1-snrmask_L", 14) != 0 || !*str) return true;
    int n = 0;
    for (const char* p = str;; p++) {
        char* end = nullptr;
        strtod(p, &end);
        if (end == p || ++n > 9) return false;
        while (*end == ' ' || *end == '\t') end++;
        if (*end == '\0') return true;
        if (*end != ',') return false;
        p = end;
    }
}

// Warns of each blank-separated part of an excluded-satellite text
// ("pos1-exclsats") that is not a satellite id ("G01", "+R02", "E5" ...):
// such a part ("g05", "X99", "G05,G13") excludes nothing, or less than it says.
void checkexsats(const optentry* opt, const char* str, const char* file, int line) {
    if (strcmp(opt->key, "pos1-exclsats") != 0) return;
    std::string s(str);
    for (char* p = strtok(s.data(), " "); p; p = strtok(nullptr, " ")) {
        const char* id = *p == '+' ? p + 1 : p;
        const char* digits = isdigit(static_cast<unsigned char>(*id)) ? id : id + 1;
        bool ok = *id && *digits && satid2no(id) > 0 &&
                  strspn(digits, "0123456789") == strlen(digits);
        if (!ok) {
            fprintf(stderr, "warning : no satellite %s in pos1-exclsats (%s:%d)\n", p, file, line);
        }
    }
}

}  // namespace

int loadopts(const char* file, const optentry* opts) {
    TRACE(3, "loadopts: file=%s\n", file);
    FILE* fp = fopen(file, "r");
    if (!fp) {
        TRACE(1, "loadopts: options file open error (%s)\n", file);
        return 0;
    }
    std::string line;
    for (int n = 1; readline(fp, line); n++) {
        // Whole lines are read (a long comment never turns into options).
        // a UTF-8 byte order mark (editors may write one) is no part of the key
        if (n == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        std::string work = line.substr(0, strcspn(line.c_str(), "#"));
        char* buff = work.data();
        chop(buff);
        if (!*buff) continue;
        char* p = strchr(buff, '=');
        if (!p) {
            fprintf(stderr, "invalid option %s (%s:%d)\n", buff, file, n);
            continue;
        }
        *p++ = '\0';
        chop(buff);
        const optentry* opt = searchopt(buff, opts);
        if (!opt) {
            fprintf(stderr, "warning : unknown option %s (%s:%d)\n", buff, file, n);
            continue;
        }
        optsave saved(opt);
        if (!isnumtext(opt, p) || !ismasktext(opt, p) || !str2opt(opt, p) || !inrange(opt)) {
            saved.restore();
            fprintf(stderr, "invalid option value %s (%s:%d)\n", buff, file, n);
        } else {
            checkexsats(opt, p, file, n);
        }
    }
    fclose(fp);
    return 1;
}

int saveopts(const char* file, const char* mode, const char* comment, const optentry* opts) {
    TRACE(3, "saveopts: file=%s mode=%s\n", file, mode ? mode : "");
    // Only writing and appending: any other mode would not write the file.
    const char* m = mode && !strcmp(mode, "a") ? "a" : mode && !strcmp(mode, "w") ? "w" : nullptr;
    FILE* fp = m ? fopen(file, m) : nullptr;
    if (!fp) {
        TRACE(1, "saveopts: options file open error (%s)\n", file);
        return 0;
    }
    if (comment) fprintf(fp, "# %s\n\n", comment);
    char buff[2048];
    for (int i = 0; opts[i].key && *opts[i].key; i++) {
        opt2buf(opts + i, buff, sizeof(buff));
        fprintf(fp, "%s\n", buff);
    }
    bool bad = ferror(fp) != 0;
    if (fclose(fp) != 0 || bad) {
        TRACE(1, "saveopts: options file write error (%s)\n", file);
        return 0;
    }
    return 1;
}

void resetsysopts() {
    TRACE(3, "resetsysopts:\n");
    prcopt_ = prcopt_default;
    soloptstage = solopt_default;
    filopt_.satantfile[0] = filopt_.rcvantfile[0] = filopt_.staposfile[0] = '\0';
    filopt_.geoidfile[0] = filopt_.dcbfile[0] = filopt_.blqfile[0] = '\0';
    filopt_.solstatfile[0] = filopt_.tracefile[0] = '\0';
    elmaskdeg = 15.0;
    arelmaskdeg = elmaskholddeg = 0.0;
    for (auto& row : antposopt) row[0] = row[1] = row[2] = 0.0;
    exsatstext[0] = '\0';
}

namespace {

// Station position from the option values by position type (llh or xyz).
// Values that are no latitude and longitude (x/y/z given without
// antN-postype=xyz, say) leave the position unset, with a warning: taken as
// angles they would put the station anywhere, and the run would end in
// "no solution" without a reason.
void antpos_in(int rcv, int type, const double* val, double* xyz) {
    if (type == POSOPT_POS) {
        if (!(std::fabs(val[0]) <= 90.0 && std::fabs(val[1]) <= 360.0)) {
            fprintf(stderr,
                    "warning : ant%d-pos1..3 (%.4f %.4f %.4f) are no latitude/longitude/height "
                    "(x/y/z values need ant%d-postype=xyz)\n",
                    rcv, val[0], val[1], val[2], rcv);
            for (int i = 0; i < 3; i++) xyz[i] = 0.0;
            return;
        }
        double pos[3] = {val[0] * D2R, val[1] * D2R, val[2]};
        pos2ecef(pos, xyz);
    } else if (type == POSOPT_XYZ) {
        for (int i = 0; i < 3; i++) xyz[i] = val[i];
    }
}

void antpos_out(int type, const double* xyz, double* val) {
    // No position (all zero) is written as latitude, longitude and height 0,
    // which reads back as the point the driver takes for "not set"; the
    // geodetic form of the geocentre would be a point 21 km from it.
    if (type == POSOPT_POS && xyz[0] == 0.0 && xyz[1] == 0.0 && xyz[2] == 0.0) {
        for (int i = 0; i < 3; i++) val[i] = 0.0;
    } else if (type == POSOPT_POS) {
        ecef2pos(xyz, val);
        val[0] *= R2D;
        val[1] *= R2D;
    } else if (type == POSOPT_XYZ) {
        for (int i = 0; i < 3; i++) val[i] = xyz[i];
    }
}

// Exclusion flags from "G01 +R02 ...": 1 exclude, 2 use (leading "+").
void exsats_in(const char* text, uint8_t* excl) {
    memset(excl, 0, MAXSAT);
    std::string s(text);
    for (char* p = strtok(s.data(), " "); p; p = strtok(nullptr, " ")) {
        bool plus = *p == '+';
        int sat = satid2no(plus ? p + 1 : p);
        if (sat >= 1 && sat <= MAXSAT) excl[sat - 1] = plus ? 2 : 1;
    }
}

// Nine thresholds from "35,35,..." (fewer values leave the rest 0).
void snrmask_in(const char* text, double* mask) {
    for (int i = 0; i < 9; i++) mask[i] = 0.0;
    const char* p = text;
    for (int i = 0; i < 9 && *p; i++) {
        mask[i] = strtod(p, nullptr);
        p += strcspn(p, ",");
        if (*p == ',') p++;
        else break;
    }
}

}  // namespace

void getsysopts(prcopt* popt, solopt* sopt, filopt* fopt) {
    TRACE(3, "getsysopts:\n");
    prcopt_.elmask = elmaskdeg * D2R;
    prcopt_.arelmask = arelmaskdeg * D2R;
    prcopt_.elmaskhold = elmaskholddeg * D2R;
    antpos_in(1, prcopt_.ant1postype, antposopt[0], prcopt_.rovxyz);
    antpos_in(2, prcopt_.ant2postype, antposopt[1], prcopt_.basexyz);
    exsats_in(exsatstext, prcopt_.satexcl);
    for (int i = 0; i < 4; i++) snrmask_in(snrmask_[i], prcopt_.snrmask.mask[i]);
    if (prcopt_.nfreq > NFREQ) {
        fprintf(stderr, "Number of frequencies %d limited to %d, rebuild with NFREQ=%d\n",
                prcopt_.nfreq, NFREQ, prcopt_.nfreq);
        prcopt_.nfreq = NFREQ;
    }
    if (popt) *popt = prcopt_;
    if (sopt) *sopt = soloptstage;
    if (fopt) *fopt = filopt_;
}

void setsysopts(const prcopt* popt, const solopt* sopt, const filopt* fopt) {
    TRACE(3, "setsysopts:\n");
    resetsysopts();
    if (popt) prcopt_ = *popt;
    if (sopt) soloptstage = *sopt;
    if (fopt) filopt_ = *fopt;
    elmaskdeg = prcopt_.elmask * R2D;
    arelmaskdeg = prcopt_.arelmask * R2D;
    elmaskholddeg = prcopt_.elmaskhold * R2D;
    antpos_out(prcopt_.ant1postype, prcopt_.rovxyz, antposopt[0]);
    antpos_out(prcopt_.ant2postype, prcopt_.basexyz, antposopt[1]);
    std::string ex;
    for (int sat = 1; sat <= MAXSAT && ex.size() < 992; sat++) {
        int flag = prcopt_.satexcl[sat - 1];
        if (!flag) continue;
        char id[16];
        satno2id(sat, id);
        if (!ex.empty()) ex += ' ';
        if (flag == 2) ex += '+';
        ex += id;
    }
    copystr(exsatstext, ex.c_str());
    for (int i = 0; i < 4; i++) {
        std::string s;
        for (int j = 0; j < 9; j++) {
            char v[64];
            // whole thresholds as integers, fractions kept (35.5 stays 35.5)
            snprintf(v, sizeof(v), "%s%.15g", j ? "," : "", prcopt_.snrmask.mask[i][j]);
            s += v;
        }
        copystr(snrmask_[i], s.c_str());
    }
}
