// Satellites, systems and observation codes.
#include "core/satellite.h"

#include <array>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/navindex.h"
#include "core/options.h"
#include "core/records.h"
#include "core/strutil.h"
#include "core/trace.h"

const char* const obscodes[MAXCODE + 1] = {
    "",                                                            // 0
    "1C", "1P", "1W", "1Y", "1M", "1N", "1S", "1L", "1E", "1A",  // 1-10
    "1B", "1X", "1Z", "2C", "2D", "2S", "2L", "2X", "2P", "2W",  // 11-20
    "2Y", "2M", "2N", "5I", "5Q", "5X", "7I", "7Q", "7X", "6A",  // 21-30
    "6B", "6C", "6X", "6Z", "6S", "6L", "8I", "8Q", "8X", "2I",  // 31-40
    "2Q", "6I", "6Q", "3I", "3Q", "3X", "1I", "1Q", "5A", "5B",  // 41-50
    "5C", "9A", "9B", "9C", "9X", "1D", "5D", "5P", "5Z", "6E",  // 51-60
    "7D", "7P", "7Z", "8D", "8P", "4A", "4B", "4X", "6D", "6P",  // 61-70
};

char codepris[NSYS][NFREQIDX][16] = {
    {"CPYWMNSLX", "CPYWMNDLSX", "IQX", "", "", ""},          // GPS
    {"CPABX", "CPABX", "IQX", "", "", ""},                   // GLONASS
    {"CABXZ", "XIQ", "XIQ", "ABCXZ", "IQX", ""},             // Galileo
    {"CLSXZBE", "LSX", "IQXDPZ", "LSXEZ", "", ""},           // QZSS
    {"C", "IQX", "", "", "", ""},                            // SBAS
    {"IQX", "IQXDPZ", "DPX", "IQXDPZA", "DPXSLZAN", "DPX"},  // BeiDou
    {"ABCX", "ABCX", "DPX", "", "", ""},                     // NavIC
};

namespace {

// Per system (in system-index order): bit, first PRN, last PRN, first
// satellite number.
struct sysrange {
    int sys, minprn, maxprn, sat0;
};
constexpr int SAT0_GPS = 1;
constexpr int SAT0_GLO = SAT0_GPS + NSATGPS;
constexpr int SAT0_GAL = SAT0_GLO + NSATGLO;
constexpr int SAT0_QZS = SAT0_GAL + NSATGAL;
constexpr int SAT0_BDS = SAT0_QZS + NSATQZS;
constexpr int SAT0_IRN = SAT0_BDS + NSATBDS;
constexpr int SAT0_SBS = SAT0_IRN + NSATIRN;
constexpr sysrange ranges[NSYS] = {
    {SYS_GPS, MINPRNGPS, MAXPRNGPS, SAT0_GPS}, {SYS_GLO, MINPRNGLO, MAXPRNGLO, SAT0_GLO},
    {SYS_GAL, MINPRNGAL, MAXPRNGAL, SAT0_GAL}, {SYS_QZS, MINPRNQZS, MAXPRNQZS, SAT0_QZS},
    {SYS_SBS, MINPRNSBS, MAXPRNSBS, SAT0_SBS}, {SYS_BDS, MINPRNBDS, MAXPRNBDS, SAT0_BDS},
    {SYS_IRN, MINPRNIRN, MAXPRNIRN, SAT0_IRN},
};
static_assert(SAT0_SBS + NSATSBS - 1 == MAXSAT);

// Index into ranges of the first range holding each satellite number; -1
// none (number 0).
constexpr auto SATRANGE = [] {
    std::array<int8_t, MAXSAT + 1> t{};
    for (int sat = 0; sat <= MAXSAT; sat++) {
        t[sat] = -1;
        for (int i = 0; i < NSYS; i++) {
            const sysrange& r = ranges[i];
            if (sat >= r.sat0 && sat < r.sat0 + r.maxprn - r.minprn + 1) {
                t[sat] = static_cast<int8_t>(i);
                break;
            }
        }
    }
    return t;
}();

// Index into ranges of the first range of each system value 0..SYS_ALL; -1
// none (no single system).
constexpr auto SYSRANGE = [] {
    std::array<int8_t, SYS_ALL + 1> t{};
    for (int sys = 0; sys <= SYS_ALL; sys++) {
        t[sys] = -1;
        for (int i = NSYS - 1; i >= 0; i--) {
            if (ranges[i].sys == sys) t[sys] = static_cast<int8_t>(i);
        }
    }
    return t;
}();

// Frequency index by system index and band digit 1-9; -1 none.
constexpr int freqidx[NSYS][9] = {
    {0, 1, -1, -1, 2, -1, -1, -1, -1},   // GPS
    {0, 1, 2, 0, -1, 1, -1, -1, -1},     // GLONASS
    {0, -1, -1, -1, 2, 3, 1, 4, -1},     // Galileo
    {0, 1, -1, -1, 2, 3, -1, -1, -1},    // QZSS
    {0, -1, -1, -1, 1, -1, -1, -1, -1},  // SBAS
    {4, 0, -1, -1, 2, 3, 1, 5, -1},      // BeiDou
    {2, -1, -1, -1, 0, -1, -1, -1, 1},   // NavIC
};

// Carrier frequency (Hz) by system index and band digit 1-9; 0 none. The
// GLONASS entries of bands 1 and 2 are the base of the channel formula.
constexpr double freqtab[NSYS][9] = {
    {FREQ1, FREQ2, 0, 0, FREQ5, 0, 0, 0, 0},
    {FREQ1_GLO, FREQ2_GLO, FREQ3_GLO, FREQ1A_GLO, 0, FREQ2A_GLO, 0, 0, 0},
    {FREQ1, 0, 0, 0, FREQ5, FREQ6, FREQ7, FREQ8, 0},
    {FREQ1, FREQ2, 0, 0, FREQ5, FREQ6, 0, 0, 0},
    {FREQ1, 0, 0, 0, FREQ5, 0, 0, 0, 0},
    {FREQ1, FREQ1_BDS, 0, 0, FREQ5, FREQ3_BDS, FREQ7, FREQ8, 0},
    {FREQ1, 0, 0, 0, FREQ5, 0, 0, 0, FREQ9},
};

// Band digit 1-9 of a code number, 0 when the code is invalid.
int bandof(uint8_t code) {
    if (code < 1 || code > MAXCODE) return 0;
    return obscodes[code][0] - '0';
}

// Leading decimal integer of s (strtol rules, clamped to int). 1 when one
// was read.
int readint(const char* s, int* val) {
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s) return 0;
    if (v > INT_MAX / 2) v = INT_MAX / 2;  // keep later offsets in range
    if (v < INT_MIN / 2) v = INT_MIN / 2;
    *val = static_cast<int>(v);
    return 1;
}

}  // namespace

int sys2idx(int sys) { return sys >= 0 && sys <= SYS_ALL ? SYSRANGE[sys] : -1; }

int satno(int sys, int prn) {
    if (prn <= 0) return 0;
    int i = sys2idx(sys);
    if (i < 0) return 0;
    const sysrange& r = ranges[i];
    if (prn < r.minprn || prn > r.maxprn) return 0;
    return r.sat0 + prn - r.minprn;
}

int satsys(int sat, int* prn) {
    int sys = SYS_NONE, p = 0;
    if (sat >= 1 && sat <= MAXSAT && SATRANGE[sat] >= 0) {
        const sysrange& r = ranges[SATRANGE[sat]];
        sys = r.sys;
        p = sat - r.sat0 + r.minprn;
    }
    if (prn) *prn = p;
    return sys;
}

int satid2no(const char* id) {
    if (!id) return 0;
    int prn = 0;
    if (id[0] >= '0' && id[0] <= '9') {
        if (!readint(id, &prn)) return 0;
        if (prn >= MINPRNGPS && prn <= MAXPRNGPS) return satno(SYS_GPS, prn);
        if (prn >= MINPRNSBS && prn <= MAXPRNSBS) return satno(SYS_SBS, prn);
        if (prn >= MINPRNQZS && prn <= MAXPRNQZS) return satno(SYS_QZS, prn);
        return 0;
    }
    int sys;
    switch (id[0]) {
        case 'G': sys = SYS_GPS; break;
        case 'R': sys = SYS_GLO; break;
        case 'E': sys = SYS_GAL; break;
        case 'J': sys = SYS_QZS; break;
        case 'C': sys = SYS_BDS; break;
        case 'I': sys = SYS_IRN; break;
        case 'S': sys = SYS_SBS; break;
        default: return 0;
    }
    if (!readint(id + 1, &prn) || prn <= 0) return 0;
    if (sys == SYS_QZS) prn += MINPRNQZS - 1;
    if (sys == SYS_SBS) prn += 100;
    return satno(sys, prn);
}

void satno2id(int sat, char* id) {
    if (!id) return;
    int prn;
    int sys = satsys(sat, &prn);
    int i = sys2idx(sys);
    if (i < 0) {
        id[0] = '\0';
    } else if (sys == SYS_SBS) {
        snprintf(id, 8, "%03d", prn % 1000);
    } else {
        if (sys == SYS_QZS) prn -= MINPRNQZS - 1;
        snprintf(id, 8, "%c%02d", SYSCODES[i], prn % 100);
    }
}

uint8_t obs2code(const char* obs) {
    if (!obs) return CODE_NONE;
    for (int i = 1; i <= MAXCODE; i++) {
        if (strcmp(obscodes[i], obs) == 0) return static_cast<uint8_t>(i);
    }
    return CODE_NONE;
}

const char* code2obs(uint8_t code) {
    if (code < 1 || code > MAXCODE) return "";
    return obscodes[code];
}

int code2idx(int sys, uint8_t code) {
    int i = sys2idx(sys), band = bandof(code);
    if (i < 0 || band < 1 || band > 9) return -1;
    return freqidx[i][band - 1];
}

double code2freq(int sys, uint8_t code, int fcn) {
    int i = sys2idx(sys), band = bandof(code);
    if (i < 0 || band < 1 || band > 9) return 0.0;
    if (sys == SYS_GLO && (band == 1 || band == 2)) {
        if (fcn < -7 || fcn > 6) return 0.0;
        return band == 1 ? FREQ1_GLO + DFRQ1_GLO * fcn : FREQ2_GLO + DFRQ2_GLO * fcn;
    }
    return freqtab[i][band - 1];
}

namespace {
constexpr int FCN_UNKNOWN = 99;  // outside -7..6: only the fixed GLONASS bands
}  // namespace

double sat2freq(int sat, uint8_t code, const navset* nav) {
    int prn;
    int sys = satsys(sat, &prn);
    if (sys == SYS_NONE) return 0.0;
    if (sys != SYS_GLO) return code2freq(sys, code, 0);

    int fcn = FCN_UNKNOWN;
    if (nav) {
        const int k = navfirst(nav->geph, sat);  // the slot's first record
        if (k >= 0) {
            fcn = nav->geph[static_cast<size_t>(k)].frq;
        } else if (prn >= 1 && prn <= 32 && nav->glo_fcn[prn - 1] > 0) {
            fcn = nav->glo_fcn[prn - 1] - 8;
        }
    }
    return code2freq(SYS_GLO, code, fcn);
}

double rangefreq(int sat, uint8_t code, const navset* nav) {
    double freq = sat2freq(sat, code, nav);
    if (freq <= 0.0 && satsys(sat, nullptr) == SYS_GLO) freq = code2freq(SYS_GLO, code, 0);
    return freq;
}

void glo_channels(const navset* nav, int* fcn) {
    bool found[NSATGLO] = {};
    for (int i = 0; i < NSATGLO; i++) fcn[i] = FCN_UNKNOWN;
    if (!nav) return;
    for (const gephrec& g : nav->geph) {  // the first record of each slot
        int prn;
        if (satsys(g.sat, &prn) != SYS_GLO || prn < 1 || prn > NSATGLO || found[prn - 1]) continue;
        fcn[prn - 1] = g.frq;
        found[prn - 1] = true;
    }
    for (int i = 0; i < NSATGLO; i++) {
        if (!found[i] && nav->glo_fcn[i] > 0) fcn[i] = nav->glo_fcn[i] - 8;
    }
}

int glo_ephfcn(const navset* nav, int slot, int* fcn, const char* who) {
    if (*fcn >= -7 && *fcn <= 13) return 1;
    const int known = nav && slot >= 1 && slot <= NSATGLO ? nav->glo_fcn[slot - 1] : 0;
    if (known >= 1 && known <= 21) {
        *fcn = known - 8;
        return 1;
    }
    TRACE(2, "%s glonass channel error: prn=%d fcn=%d\n", who, slot, *fcn);
    return 0;
}

namespace {
std::atomic<unsigned> codepri_gen{0};
std::atomic<long> obs_dropped{0};
}  // namespace

void obs_overflow(int n) { obs_dropped.fetch_add(n, std::memory_order_relaxed); }

long obs_overflow_count() { return obs_dropped.load(std::memory_order_relaxed); }

unsigned codepri_generation() { return codepri_gen.load(std::memory_order_relaxed); }

void setcodepri(int sys, int idx, const char* pri) {
    TRACE(3, "setcodepri:sys=%d idx=%d pri=%s\n", sys, idx, pri ? pri : "");
    if (idx < 0 || idx >= NFREQIDX) return;
    codepri_gen.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < NSYS; i++) {
        if (sys & ranges[i].sys) copystr(codepris[i][idx], pri);
    }
}

const char* codeword(const char* p, char letter, char code[3]) {
    code[0] = code[1] = code[2] = '\0';
    if (p[0] != '-' || p[1] != letter || p[2] != 'L') return nullptr;
    const char* q = p + 3;
    while (isspace(static_cast<unsigned char>(*q))) q++;
    for (int k = 0; k < 2 && *q && !isspace(static_cast<unsigned char>(*q)); k++) code[k] = *q++;
    return q;
}

int getcodepri(int sys, uint8_t code, const char* opt) {
    int i = sys2idx(sys);
    if (i < 0) return 0;
    int j = code2idx(sys, code);
    if (j < 0) return 0;
    const char* obs = code2obs(code);

    // Signal-selection words "-<letter>L<band><attr>": the first one for the
    // code's band decides.
    if (opt) {
        for (const char* p = strchr(opt, '-'); p; p = strchr(p + 1, '-')) {
            char str[3];
            if (!codeword(p, SYSCODES[i], str) || str[0] != obs[0]) continue;
            return str[1] == obs[1] ? 15 : 0;
        }
    }
    const char* cell = codepris[i][j];
    const char* at = strchr(cell, obs[1]);
    return at ? 14 - static_cast<int>(at - cell) : 0;
}

int satexclude(int sat, double var, int svh, const prcopt* opt) {
    int sys = satsys(sat, nullptr);

    if (svh < 0) return 1;  // no ephemeris
    if (opt) {
        if (sat < 1 || sat > MAXSAT) return 1;
        if (opt->satexcl[sat - 1] == 1) return 1;
        if (opt->satexcl[sat - 1] == 2) return 0;
        if (!(sys & opt->navsysbits)) return 1;
    }
    if (sys == SYS_GLO) {
        if (glo_unhealthy(svh)) {
            TRACE(3, "unhealthy GLO satellite: sat=%3d svh=%02X\n", sat, svh);
            return 1;
        }
    } else {
        if (sys == SYS_QZS) svh &= 0xFE;
        if (svh) {
            TRACE(3, "unhealthy satellite: sat=%3d svh=%02X\n", sat, svh);
            return 1;
        }
    }
    if (var > 300.0 * 300.0) {
        TRACE(3, "invalid ura satellite: sat=%3d ura=%.2f\n", sat, sqrt(var));
        return 1;
    }
    return 0;
}

int testsnr(int base, int idx, double el, double snr, const snrmask* mask) {
    if (!mask || idx < 0 || idx >= NFREQ) return 0;
    if (!mask->ena[base ? 1 : 0]) return 0;

    const double* bins = mask->mask[idx];
    double x = (el * R2D + 5.0) / 10.0, thres;
    if (!(x >= 1.0)) {  // also a NaN elevation
        thres = bins[0];
    } else if (x >= 9.0) {
        thres = bins[8];
    } else {
        int i = static_cast<int>(x);
        double a = x - i;
        thres = (1.0 - a) * bins[i - 1] + a * bins[i];
    }
    return snr < thres ? 1 : 0;
}
