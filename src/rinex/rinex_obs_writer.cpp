// RINEX observation writer.
//
// Header lines are built in a fixed 60-column buffer (rnxhline) and written
// whole, so no text can move a label off column 61. Epoch bodies are
// formatted by hand into a line buffer and written with one fwrite per
// satellite: the numbers of a satellite line never go through printf.
#include "rinex/rinex_obs_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "rinex/convopt.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"

namespace {

// Reference signals of each system: their phase types carry no shift value.
const uint8_t ref_code[NSYS][10] = {
    {CODE_L1C, CODE_L2P, CODE_L5I, 0},
    {CODE_L1C, CODE_L4A, CODE_L2C, CODE_L6A, CODE_L3I, 0},
    {CODE_L1B, CODE_L5I, CODE_L7I, CODE_L8I, CODE_L6B, 0},
    {CODE_L1C, CODE_L2S, CODE_L5I, CODE_L5D, CODE_L6S, 0},
    {CODE_L1C, CODE_L5I, 0},
    {CODE_L2I, CODE_L1D, CODE_L5D, CODE_L7I, CODE_L7D, CODE_L8D, CODE_L6I, 0},
    {CODE_L5A, CODE_L9A, 0},
};

// Code number of a two-character code text, by direct look-up.
struct codetable {
    uint8_t code[10][26];  // [band digit][attribute letter - 'A']
    codetable() : code{} {
        for (int i = 1; i <= MAXCODE; i++) {
            const char* s = obscodes[i];
            if (s[0] >= '0' && s[0] <= '9' && s[1] >= 'A' && s[1] <= 'Z') {
                code[s[0] - '0'][s[1] - 'A'] = static_cast<uint8_t>(i);
            }
        }
    }
};

uint8_t codeof(const char* s) {
    static const codetable tab;
    if (s[0] < '0' || s[0] > '9' || s[1] < 'A' || s[1] > 'Z') return CODE_NONE;
    return tab.code[s[0] - '0'][s[1] - 'A'];
}

inline bool masked(const convopt* opt, int isys, uint8_t code) {
    return code >= 1 && code <= MAXCODE && opt->mask[isys][code - 1] == '0';
}

// Whether the frequency of a code of system sys is among those selected.
inline bool freqselected(const convopt* opt, int sys, uint8_t code) {
    const int k = code2idx(sys, code);
    return k >= 0 && k < 31 && (opt->freqtype & (1 << k));
}

}  // namespace

const char* outrnx_systext(int sys) {
    switch (sys) {
        case SYS_GPS: return "G: GPS";
        case SYS_SBS: return "S: SBAS Payload";
        case SYS_GLO: return "R: GLONASS";
        case SYS_GAL: return "E: Galileo";
        case SYS_QZS: return "J: QZSS";
        case SYS_BDS: return "C: BeiDou";
        case SYS_IRN: return "I: IRNSS";
        default: return "M: Mixed";
    }
}

namespace {

// A header number that does not belong in its field is written as 0: no
// number, or one whose magnitude as written with dec decimals reaches limit
// (1e8 m for positions and deltas, 1e6 s for the interval, 1e3 m below
// zero and 1e4 m above for the GLONASS biases of "%8.3f"). The written
// value is tested, not v: -99999999.99996 m prints as "-100000000.0000",
// one character too wide for its field, which shifted the next fields.
double fieldval(double v, double limit = 1e8, int dec = 4) {
    if (!std::isfinite(v) || std::fabs(v) >= limit) return 0.0;
    char text[64];
    snprintf(text, sizeof(text), "%.*f", dec, v);
    return std::fabs(strtod(text, nullptr)) < limit ? v : 0.0;
}

// ---- header ----------------------------------------------------------------

// Antenna type field of 20 characters: name in columns 1-15, radome in 17-20.
void igsanttype(const char* text, char* field) {
    memset(field, ' ', 20);
    field[20] = '\0';
    const char* p = text;
    while (*p == ' ') p++;
    if (!*p) return;
    int n = 0;
    for (; *p && *p != ' '; p++, n++) {
        if (n < 15) field[n] = *p;
    }
    if (n > 15) TRACE(1, "igsanttype: antenna name truncated to 15 characters: '%s'\n", text);
    while (*p == ' ') p++;
    if (!*p) return;
    int m = 0;
    for (; *p && *p != ' ' && m < 5; p++, m++) {
        if (m < 4) field[16 + m] = *p;
    }
    if (m != 4) TRACE(1, "igsanttype: expected 4 character radome name: '%s'\n", text);
    for (int i = 0; i < 20; i++) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c > 0x7e) field[i] = ' ';
    }
}

void outobstype_ver2(FILE* fp, const convopt* opt) {
    TRACE(3, "outobstype_ver2:\n");
    const char* label = "# / TYPES OF OBSERV";
    int n = opt->nobs[0];
    if (n < 0) n = 0;
    if (n > MAXOBSTYPE) n = MAXOBSTYPE;
    rnxhline l;
    hl_init(&l);
    hl_fmt(&l, "%6d", n);
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (k == 9) {
            hl_write(fp, &l, label);
            hl_init(&l);
            hl_blank(&l, 6);
            k = 0;
        }
        hl_fmt(&l, "%6.2s", opt->tobs[0][i]);
        k++;
    }
    hl_write(fp, &l, label);
}

void outobstype_ver3(FILE* fp, const convopt* opt) {
    TRACE(3, "outobstype_ver3:\n");
    const char* label = "SYS / # / OBS TYPES";
    for (int i = 0; i < NSYS; i++) {
        if (!(SYSBITS[i] & opt->navsys) || opt->nobs[i] <= 0) continue;
        int n = opt->nobs[i] > MAXOBSTYPE ? MAXOBSTYPE : opt->nobs[i];
        rnxhline l;
        hl_init(&l);
        hl_fmt(&l, "%c  %3d", SYSCODES[i], n);
        int k = 0;
        for (int j = 0; j < n; j++) {
            if (k == 13) {
                hl_write(fp, &l, label);
                hl_init(&l);
                hl_blank(&l, 6);
                k = 0;
            }
            char type[4];
            copystr(type, opt->tobs[i][j]);
            if (SYSBITS[i] == SYS_BDS && opt->rnxver == 302 && type[1] == '2') type[1] = '1';
            hl_fmt(&l, " %3.3s", type);
            k++;
        }
        hl_write(fp, &l, label);
    }
}

}  // namespace

bool phase_reference(int i, uint8_t code) {
    if (i < 0 || i >= NSYS || !code) return false;
    for (int k = 0; k < 10 && ref_code[i][k]; k++) {
        if (ref_code[i][k] == code) return true;
    }
    return false;
}

namespace {

void outrnx_phase_shift(FILE* fp, const convopt* opt) {
    const char* label = "SYS / PHASE SHIFT";
    for (int i = 0; i < NSYS; i++) {
        if (!(SYSBITS[i] & opt->navsys) || opt->nobs[i] <= 0) continue;
        int n = opt->nobs[i] > MAXOBSTYPE ? MAXOBSTYPE : opt->nobs[i];
        for (int j = 0; j < n; j++) {
            const char* t = opt->tobs[i][j];
            if (t[0] != 'L') continue;
            const bool ref = phase_reference(i, t[1] ? codeof(t + 1) : CODE_NONE);
            char type[4];
            copystr(type, t);
            if (SYSBITS[i] == SYS_BDS && opt->rnxver == 302 && type[1] == '2') type[1] = '1';
            rnxhline l;
            hl_init(&l);
            hl_fmt(&l, "%c %3.3s", SYSCODES[i], type);
            if (!ref) hl_fmt(&l, " %8.5f", opt->shift[i][j]);
            hl_write(fp, &l, label);
        }
    }
}

void outrnx_glo_fcn(FILE* fp, const convopt* opt, const navset* nav) {
    const char* label = "GLONASS SLOT / FRQ #";
    int slot[NSATGLO], frq[NSATGLO], n = 0;
    if ((opt->navsys & SYS_GLO) && nav) {
        for (int prn = 1; prn <= NSATGLO; prn++) {
            int sat = satno(SYS_GLO, prn);
            const gephrec* g = nullptr;
            for (const gephrec& e : nav->geph) {
                if (e.sat == sat) {
                    g = &e;
                    break;
                }
            }
            // a decoder's channel outside -7..13 (a corrupt block's byte) is
            // no channel: in " R%02d %2d" it moved every later entry
            if (g && g->frq >= -7 && g->frq <= 13) {
                frq[n] = g->frq;
            } else if (nav->glo_fcn[prn - 1] >= 1 && nav->glo_fcn[prn - 1] <= 21) {
                frq[n] = nav->glo_fcn[prn - 1] - 8;
            } else {
                continue;
            }
            slot[n++] = prn;
        }
    }
    rnxhline l;
    hl_init(&l);
    hl_fmt(&l, "%3d", n);
    for (int i = 0, k = 0; i < n; i++, k++) {
        if (k == 8) {
            hl_write(fp, &l, label);
            hl_init(&l);
            hl_blank(&l, 3);
            k = 0;
        }
        hl_fmt(&l, " R%02d %2d", slot[i], frq[i]);
    }
    hl_write(fp, &l, label);
}

void outrnx_glo_bias(FILE* fp, const convopt* opt) {
    rnxhline l;
    hl_init(&l);
    if (opt->navsys & SYS_GLO) {
        const char* names[4] = {"C1C", "C1P", "C2C", "C2P"};
        for (int i = 0; i < 4; i++) {
            // a bias that does not fit the 8 columns of "%8.3f" (-1000 m or
            // less, 10000 m or more as written) is 0: one column more moved
            // every field after it
            const double b = opt->glo_cp_bias[i];
            hl_fmt(&l, " %s %8.3f", names[i], fieldval(b, b < 0.0 ? 1e3 : 1e4, 3));
        }
    }
    hl_write(fp, &l, "GLONASS COD/PHS/BIS");
}

void outrnx_time(FILE* fp, gnsstime t, const char* label) {
    double ep[6];
    time2epoch_n(t, ep, 7);
    rnxhline l;
    hl_init(&l);
    hl_fmt(&l, "  %04.0f    %02.0f    %02.0f    %02.0f    %02.0f   %010.7f     %-12s", ep[0],
           ep[1], ep[2], ep[3], ep[4], ep[5], "GPS");
    hl_write(fp, &l, label);
}

// ---- body ------------------------------------------------------------------

// The rounding by 2^52 below needs doubles evaluated as doubles.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic in double precision");

// Sixteen blanks (copied with a fixed length, which compiles to stores).
constexpr char blank16[17] = "                ";

// "%14.3f" of v into p[0..13], and blanks into p[14..15] (which the callers
// fill after), for any v: the general path of put_val. A negative value that
// rounds to -1e9 is taken modulo 1e9 once more, so the field never widens.
__attribute__((noinline)) void put_f3_any(char* p, double v) {
    memcpy(p, blank16, 16);
    double r = std::fabs(v) * 1000.0;
    // the nearest integer by adding and taking away 2^52 (exact for r < 1e15
    // < 2^52), and the distance to it: the integer part and its fraction in
    // one step fewer than truncating and converting back
    double rn = r < 1e15 ? (r + 0x1p52) - 0x1p52 : r;
    double d = r - rn;
    if (!(r < 1e15) || 0.5 - std::fabs(d) <= r * 4e-16 + 1e-9) {
        // Near a tie (or not a number): printf decides the rounding.
        char tmp[64];
        int k = snprintf(tmp, sizeof(tmp), "%14.3f", v);
        if (k == 14) memcpy(p, tmp, 14);
        return;
    }
    uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(rn));
    if (n >= 1000000000000ULL && std::signbit(v)) n -= 1000000000000ULL;
    static const char digits2[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint32_t ip = static_cast<uint32_t>(n / 1000);
    uint32_t f = static_cast<uint32_t>(n % 1000);
    char* q = p + 14;
    q -= 2;
    memcpy(q, digits2 + 2 * (f % 100), 2);
    *--q = static_cast<char>('0' + f / 100);
    *--q = '.';
    if (ip >= 10000) {  // the last four digits apart from the rest: shorter chains
        uint32_t lo = ip % 10000;
        ip /= 10000;
        memcpy(q - 2, digits2 + 2 * (lo % 100), 2);
        memcpy(q - 4, digits2 + 2 * (lo / 100), 2);
        q -= 4;
    }
    while (ip >= 100) {
        q -= 2;
        memcpy(q, digits2 + 2 * (ip % 100), 2);
        ip /= 100;
    }
    if (ip >= 10) {
        q -= 2;
        memcpy(q, digits2 + 2 * ip, 2);
    } else {
        *--q = static_cast<char>('0' + ip);
    }
    if (std::signbit(v)) q[-1] = '-';
}

// Groups of three digits, four bytes each (stored whole; the fourth byte is
// overwritten by the next group or the callers): zero[g] "ddd" and a blank;
// lead[g] g right-aligned with blanks in front ("  7", " 42", "123", "  0")
// and the number of those blanks.
struct grouptab {
    char zero[1000][4];
    char lead[1000][4];
    constexpr grouptab() : zero{}, lead{} {
        for (int g = 0; g < 1000; g++) {
            const char d[3] = {static_cast<char>('0' + g / 100), static_cast<char>('0' + g / 10 % 10),
                               static_cast<char>('0' + g % 10)};
            const int nb = g >= 100 ? 0 : g >= 10 ? 1 : 2;
            for (int i = 0; i < 3; i++) {
                zero[g][i] = d[i];
                lead[g][i] = i < nb ? ' ' : d[i];
            }
            zero[g][3] = ' ';
            lead[g][3] = static_cast<char>(nb);
        }
    }
};
constexpr grouptab gtab;

// Value field "%14.3f" of the value modulo 1e9, or 14 blanks for 0 (and
// blanks in p[14..15], which the callers fill after). Values below 1e9 that
// are not near a rounding tie (nearly all) are written here: the nearest
// integer n of |v| x 1000 by adding and taking away 2^52 (exact below 2^52;
// the low bits of the sum are n itself), and n in groups of three digits from
// tables, the leading group blank-padded with the sign in front of its first
// digit. Everything else goes to put_f3_any: values of 1e9 or more, values
// within 0.0005 thousandths of a tie (more than the rounding error of
// |v| x 1000, at most 1.2e-4 below 1e12), and those that are not a number.
static_assert(std::numeric_limits<double>::is_iec559, "IEEE double");
inline void put_val(char* p, double v) {
    memcpy(p, blank16, 16);
    if (v == 0.0) return;
    const double r = std::fabs(v) * 1000.0;
    const double t = r + 0x1p52;
    const double d = r - (t - 0x1p52);
    if (!(r < 999999999999.0) || !(std::fabs(d) < 0.4995)) {
        put_f3_any(p, std::fabs(v) < 1e9 ? v : std::fmod(v, 1e9));
        return;
    }
    uint64_t n;
    memcpy(&n, &t, 8);
    n -= 0x4330000000000000ULL;  // the bits of 2^52
    const uint32_t ip = static_cast<uint32_t>(n / 1000);
    const uint32_t f = static_cast<uint32_t>(n - uint64_t{ip} * 1000);
    const uint32_t k = ip / 1000, g1 = ip - k * 1000;
    const bool neg = std::signbit(v);
    if (ip >= 1000000) {
        const uint32_t g3 = ip / 1000000, g2 = k - g3 * 1000;
        memcpy(p + 1, gtab.lead[g3], 4);
        memcpy(p + 4, gtab.zero[g2], 4);
        memcpy(p + 7, gtab.zero[g1], 4);
        if (neg) p[static_cast<unsigned char>(gtab.lead[g3][3])] = '-';
    } else if (ip >= 1000) {
        memcpy(p + 4, gtab.lead[k], 4);
        memcpy(p + 7, gtab.zero[g1], 4);
        if (neg) p[3 + gtab.lead[k][3]] = '-';
    } else {
        memcpy(p + 7, gtab.lead[g1], 4);
        if (neg) p[6 + gtab.lead[g1][3]] = '-';
    }
    p[10] = '.';
    memcpy(p + 11, gtab.zero[f], 4);
}

// Value field of an SNR (units of 0.001 dB-Hz), or blanks for 0, and blanks
// in p[14..15]: "%14.3f" of snr * SNR_UNIT, whose three decimals are those
// of the integer (the product lies far nearer to snr / 1000 than to a
// rounding tie).
static_assert(SNR_UNIT == 0.001, "SNR in thousandths");
inline void put_snr(char* p, uint16_t snr) {
    memcpy(p, blank16, 16);
    if (snr == 0) return;
    const unsigned ip = snr / 1000u, f = snr % 1000u;  // ip < 66
    memcpy(p + 7, gtab.lead[ip], 4);
    p[10] = '.';
    memcpy(p + 11, gtab.zero[f], 4);
}

constexpr char stdchar(int std) {
    return std > 0 ? static_cast<char>('0' + (std > 9 ? 9 : std)) : ' ';
}

constexpr char llichar(int lli) {
    return (lli >= 0 && (lli & 7)) ? static_cast<char>('0' + (lli & 7)) : ' ';
}

// The two characters by the byte of a record.
struct flagtab {
    char lli[256], std[256];
    constexpr flagtab() : lli{}, std{} {
        for (int i = 0; i < 256; i++) {
            lli[i] = llichar(i);
            std[i] = stdchar(i);
        }
    }
};
constexpr flagtab ftab;

// Whether a RINEX 2 type accepts a code for a satellite of system sys. From
// 2.12 on a code written under a band letter goes to that letter's type
// only, never also to a type of its band digit (L1 there is the P-code
// phase, C2 the P-code range), and a letter's type takes only those codes.
bool v2accept(int ver, int sys, const char* type, uint8_t code) {
    const char* c = code2obs(code);
    if (!c[0] || !ver2_band(sys, c[0])) return false;
    if (ver >= 212) {
        char l = ver2_letter(sys, c);
        if (l) return type[1] == l && !type[2];
        // and a letter's type takes no other code: Galileo E1C is C1, not
        // also CA (the letters are the GPS, QZSS, SBAS and GLONASS signals)
        if (type[1] >= 'A' && type[1] <= 'D') return false;
    }
    auto is = [c](const char* list) {
        for (const char* p = list; *p; p += 2) {
            if (c[0] == p[0] && c[1] == p[1]) return true;
        }
        return false;
    };
    char t0 = type[0], b = type[1];
    bool two = b && !type[2];
    if (two && t0 == 'C' && b == '1' &&
        (sys & (SYS_GPS | SYS_SBS | SYS_GLO | SYS_QZS | SYS_BDS))) {
        return is("1C");
    }
    if (two && t0 == 'C' && b == '2' && (sys & (SYS_GPS | SYS_QZS))) return is("2S2L2X");
    if (two && t0 == 'C' && b == '2' && sys == SYS_GLO) return is("2C");
    if (two && t0 == 'P' && b == '1') return is("1P1W1Y1N");
    if (two && t0 == 'P' && b == '2') return is("2D2P2W2Y2N");
    if (sys == SYS_BDS && b == '2') return is("2I2Q2X");
    return c[0] == b;
}

}  // namespace

char ver2_letter(int sys, const char* code) {
    char band = code[0], attr = code[1];
    bool gq = sys == SYS_GPS || sys == SYS_QZS;
    bool lxs = attr == 'L' || attr == 'X' || attr == 'S';
    if (band == '1' && attr == 'C' && (gq || sys == SYS_SBS || sys == SYS_GLO)) return 'A';
    if (band == '1' && gq && lxs) return 'B';
    if (band == '2' && gq && lxs) return 'C';
    if (band == '2' && attr == 'C' && sys == SYS_GLO) return 'D';
    return 0;
}

bool ver2_band(int sys, char band) {
    const char* bands = sys == SYS_GPS   ? "125"
                        : sys == SYS_GLO ? "12"
                        : sys == SYS_GAL ? "15678"
                        : sys == SYS_SBS ? "15"
                        : sys == SYS_QZS ? "1256"
                        : sys == SYS_BDS ? "267"
                                         : "";
    return band && strchr(bands, band);
}

namespace {

// One observation field (16 characters) of type t from slot j of obs (put_val
// and put_snr leave blanks in p[14..15]).
inline void put_field(char* p, char kind, const obsrec* obs, int j, double shift) {
    if (j < 0) {
        memcpy(p, blank16, 16);
        return;
    }
    switch (kind) {
        case 'C':
        case 'P':
            put_val(p, obs->pr[j]);
            p[15] = ftab.std[obs->prstd[j]];
            return;
        case 'L': {
            double cp = obs->cp[j];
            if (cp != 0.0) cp += shift;
            put_val(p, cp);
            p[14] = ftab.lli[obs->lli[j]];
            p[15] = ftab.std[obs->cpstd[j]];
            return;
        }
        case 'D':
            put_val(p, obs->dop[j]);
            return;
        case 'S':
            put_snr(p, obs->snr[j]);
            return;
        default:
            memcpy(p, blank16, 16);
    }
}

// Types of one system prepared for an epoch: kind letter and (RINEX 3) the
// entry of the slot map (slotmap) that gives its slot: its code, or NOKEY
// for a type without one or whose code is masked for the system.
struct typeplan {
    bool ready;
    int n;
    char kind[MAXOBSTYPE];
    uint16_t key[MAXOBSTYPE];
};

// Slot of each code in the record being written (RINEX 3), by code number:
// every code of the record is entered, the last slot first so that the first
// one of a code stays, and taken out again after the record. Entry NOKEY is
// never entered: types of no code or of a masked code look there for "none".
constexpr uint16_t NOKEY = 256;
struct slotmap {
    int8_t slot[NOKEY + 1];
};

void trace_sat(const obsrec* first, const obsrec* o) {
    TRACE(1, ",%16.2f,%3d,%13.2f,%13.2f,%9.2f,%2.0f,%1d,%1d,%13.2f,%13.2f,%9.2f,%2.0f,%1d,%1d\n",
          static_cast<double>(first->time.time) + first->time.sec, o->sat, o->pr[0], o->cp[0],
          static_cast<double>(o->dop[0]), o->snr[0] * SNR_UNIT, o->lli[0], o->cpstd[0], o->pr[1],
          o->cp[1], static_cast<double>(o->dop[1]), o->snr[1] * SNR_UNIT, o->lli[1],
          o->cpstd[1]);
}

bool put_ok(FILE* fp, const char* s, size_t n) { return fwrite(s, 1, n, fp) == n; }

}  // namespace

// ---- header-line helpers -----------------------------------------------------

void hl_text(rnxhline* l, const char* text, int width) {
    int room = static_cast<int>(sizeof(l->s)) - 1 - l->n;
    if (width > room) width = room;
    if (width <= 0) return;
    int i = 0;
    if (text) {
        for (; i < width && text[i]; i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            l->s[l->n + i] = (c < 0x20 || c > 0x7e) ? ' ' : static_cast<char>(c);
        }
    }
    for (; i < width; i++) l->s[l->n + i] = ' ';
    l->n += width;
}

void hl_blank(rnxhline* l, int n) { hl_text(l, "", n); }

void hl_fmt(rnxhline* l, const char* format, ...) {
    int room = static_cast<int>(sizeof(l->s)) - l->n;
    if (room <= 1) return;
    va_list ap;
    va_start(ap, format);
    int k = vsnprintf(l->s + l->n, static_cast<size_t>(room), format, ap);
    va_end(ap);
    if (k < 0) return;
    if (k >= room) k = room - 1;
    for (int i = 0; i < k; i++) {
        unsigned char c = static_cast<unsigned char>(l->s[l->n + i]);
        if (c < 0x20 || c > 0x7e) l->s[l->n + i] = ' ';
    }
    l->n += k;
}

int hl_write(FILE* fp, rnxhline* l, const char* label) {
    char line[82];
    int n = l->n > 60 ? 60 : l->n;
    memcpy(line, l->s, static_cast<size_t>(n));
    if (n < 60) memset(line + n, ' ', static_cast<size_t>(60 - n));
    rnxhline lab;
    hl_init(&lab);
    hl_text(&lab, label, 20);
    memcpy(line + 60, lab.s, 20);
    line[80] = '\n';
    return put_ok(fp, line, 81) ? 1 : 0;
}

void outrnx_headstart(FILE* fp, const convopt* opt, int ver, const char* type,
                      const char* systext) {
    rnxhline l;
    hl_init(&l);
    hl_fmt(&l, "%9.2f", ver / 100.0);
    hl_blank(&l, 11);
    hl_text(&l, type, 20);
    hl_text(&l, systext, 20);
    hl_write(fp, &l, "RINEX VERSION / TYPE");

    double ep[6];
    time2epoch_n(timeget(), ep, 0);
    char date[32];
    snprintf(date, sizeof(date), "%04.0f%02.0f%02.0f %02.0f%02.0f%02.0f UTC", ep[0], ep[1], ep[2],
             ep[3], ep[4], ep[5]);
    hl_init(&l);
    hl_text(&l, opt->prog, 20);
    hl_text(&l, opt->runby, 20);
    hl_text(&l, date, 20);
    hl_write(fp, &l, "PGM / RUN BY / DATE");

    for (int i = 0; i < MAXCOMMENT; i++) {
        if (!opt->comment[i][0]) continue;
        hl_init(&l);
        hl_text(&l, opt->comment[i], 60);
        hl_write(fp, &l, "COMMENT");
    }
}

int outrnx_headend(FILE* fp) {
    rnxhline l;
    hl_init(&l);
    int ok = hl_write(fp, &l, "END OF HEADER");
    if (fflush(fp) != 0) ok = 0;
    return ok && !ferror(fp) ? 1 : 0;
}


int outrnxclose(FILE* fp) {
    if (!fp) return 0;
    int ok = fflush(fp) == 0 && !ferror(fp);
    if (fclose(fp) != 0) ok = 0;
    return ok ? 1 : 0;
}

// ---- comments ----------------------------------------------------------------

int rnxcomment(convopt* opt, const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int k = vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    if (k < 0) {
        TRACE(2, "rnxcomment: format error in '%s'\n", format);
        return 0;
    }
    if (k >= static_cast<int>(sizeof(buf))) TRACE(3, "rnxcomment: buffer overflow\n");
    size_t len = strlen(buf);
    if (len == 0) return 1;

    int i = 0;
    while (i < MAXCOMMENT && opt->comment[i][0]) i++;
    if (i >= MAXCOMMENT) return 0;

    size_t pos = len < 60 ? len : 60;
    memcpy(opt->comment[i], buf, pos);
    opt->comment[i][pos] = '\0';
    while (pos < len) {
        if (++i >= MAXCOMMENT) return 0;
        size_t m = len - pos < 58 ? len - pos : 58;
        opt->comment[i][0] = ' ';
        opt->comment[i][1] = ' ';
        memcpy(opt->comment[i] + 2, buf + pos, m);
        opt->comment[i][2 + m] = '\0';
        pos += m;
    }
    return 1;
}

// ---- satellite id ----------------------------------------------------------

namespace {

// The id of a satellite of system sys and PRN prn (see sat2code).
int satcode(int sys, int prn, char* id) {
    char c;
    switch (sys) {
        case SYS_GPS: c = 'G'; break;
        case SYS_GLO: c = 'R'; break;
        case SYS_GAL: c = 'E'; break;
        case SYS_SBS: c = 'S'; prn -= 100; break;
        case SYS_QZS: c = 'J'; prn -= 192; break;
        case SYS_BDS: c = 'C'; break;
        case SYS_IRN: c = 'I'; break;
        default: return 0;
    }
    if (prn < 0 || prn > 99) return 0;
    id[0] = c;
    id[1] = static_cast<char>('0' + prn / 10);
    id[2] = static_cast<char>('0' + prn % 10);
    id[3] = '\0';
    return 1;
}

}  // namespace

int sat2code(int sat, char* id) {
    int prn = 0;
    int sys = satsys(sat, &prn);
    return satcode(sys, prn, id);
}

// ---- observation header ----------------------------------------------------

int outrnxobsh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxobsh:\n");
    int ver = opt->rnxver;
    outrnx_headstart(fp, opt, ver, "OBSERVATION DATA", outrnx_systext(opt->navsys));

    rnxhline l;
    hl_init(&l);
    hl_text(&l, opt->marker, 60);
    hl_write(fp, &l, "MARKER NAME");

    hl_init(&l);
    hl_text(&l, opt->markerno, 20);
    hl_write(fp, &l, "MARKER NUMBER");

    if (ver >= 300) {
        hl_init(&l);
        hl_text(&l, opt->markertype, 20);
        hl_write(fp, &l, "MARKER TYPE");
    }

    hl_init(&l);
    hl_text(&l, opt->observer, 20);
    hl_text(&l, opt->agency, 40);
    hl_write(fp, &l, "OBSERVER / AGENCY");

    hl_init(&l);
    hl_text(&l, opt->recno, 20);
    hl_text(&l, opt->rectype, 20);
    hl_text(&l, opt->recver, 20);
    hl_write(fp, &l, "REC # / TYPE / VERS");

    char ant[21];
    igsanttype(opt->anttype, ant);
    hl_init(&l);
    hl_text(&l, opt->antno, 20);
    hl_text(&l, ant, 20);
    hl_write(fp, &l, "ANT # / TYPE");

    hl_init(&l);
    hl_fmt(&l, "%14.4f%14.4f%14.4f", fieldval(opt->apppos[0]), fieldval(opt->apppos[1]),
           fieldval(opt->apppos[2]));
    hl_write(fp, &l, "APPROX POSITION XYZ");

    hl_init(&l);
    hl_fmt(&l, "%14.4f%14.4f%14.4f", fieldval(opt->antdel[0]), fieldval(opt->antdel[1]),
           fieldval(opt->antdel[2]));
    hl_write(fp, &l, "ANTENNA: DELTA H/E/N");

    if (ver < 300) {
        hl_init(&l);
        hl_fmt(&l, "%6d%6d", 1, 1);
        hl_write(fp, &l, "WAVELENGTH FACT L1/2");
        outobstype_ver2(fp, opt);
    } else {
        outobstype_ver3(fp, opt);
    }
    if (opt->tint > 0.0) {
        hl_init(&l);
        hl_fmt(&l, "%10.3f", fieldval(opt->tint, 1e6, 3));
        hl_write(fp, &l, "INTERVAL");
    }
    outrnx_time(fp, opt->tstart, "TIME OF FIRST OBS");
    outrnx_time(fp, opt->tend, "TIME OF LAST OBS");

    if (ver >= 301) outrnx_phase_shift(fp, opt);
    if (ver >= 302) {
        outrnx_glo_fcn(fp, opt, nav);
        outrnx_glo_bias(fp, opt);
    }
    return outrnx_headend(fp);
}

// ---- time mark ---------------------------------------------------------------

int outrinexevent(FILE* fp, const convopt* opt, const obsrec* obs, double dt) {
    if (std::fabs(dt) > 60.0) return 1;
    double ep[6];
    time2epoch_n(obs->eventime, ep, 7);
    int n = obs->timevalid ? 0 : 1;
    char line[128];
    int k;
    if (opt->rnxver >= 300) {
        k = snprintf(line, sizeof(line), "> %04.0f %02.0f %02.0f %02.0f %02.0f%11.7f  %d%3d\n",
                     ep[0], ep[1], ep[2], ep[3], ep[4], ep[5], 5, n);
    } else {
        k = snprintf(line, sizeof(line), " %02d %02.0f %02.0f %02.0f %02.0f%11.7f  %d%3d\n",
                     static_cast<int>(ep[0]) % 100, ep[1], ep[2], ep[3], ep[4], ep[5], 5, n);
    }
    int ok = put_ok(fp, line, static_cast<size_t>(k));
    if (n) {
        rnxhline l;
        hl_init(&l);
        hl_text(&l, " Time mark is not valid", 60);
        ok = hl_write(fp, &l, "COMMENT") && ok;
    }
    return ok && !ferror(fp) ? 1 : 0;
}

// ---- observation fields ------------------------------------------------------

int outrnxobsf(FILE* fp, int lli, int std, double value) {
    char f[16];
    put_val(f, value);
    f[14] = llichar(lli);
    f[15] = stdchar(std);
    return put_ok(fp, f, 16) ? 1 : 0;
}

// ---- epoch -------------------------------------------------------------------

namespace {

// The records of an epoch that are written, in order (at most nmax, itself
// at most MAXOBS): their index in obs, system index and id. Returns their
// number.
int selectrec(const convopt* opt, const obsrec* obs, int n, int nmax, int* ind, int* isys,
              char (*ids)[4]) {
    const bool v3 = opt->rnxver >= 300;
    int ns = 0;
    nmax = std::min(nmax, MAXOBS);
    for (int i = 0; i < n && ns < nmax; i++) {
        int prn = 0;
        const int sys = satsys(obs[i].sat, &prn), s = sys2idx(sys);
        if (s < 0 || !(SYSBITS[s] & opt->navsys)) continue;
        if (obs[i].sat >= 1 && obs[i].sat <= MAXSAT && opt->exsats[obs[i].sat - 1]) continue;
        if (!satcode(sys, prn, ids[ns])) continue;
        if ((v3 ? opt->nobs[s] : opt->nobs[0]) <= 0) continue;
        ind[ns] = i;
        isys[ns++] = s;
    }
    return ns;
}

}  // namespace

int outrnxobsn(const convopt* opt, const obsrec* obs, int n, int nmax) {
    int ind[MAXOBS], isys[MAXOBS];
    char ids[MAXOBS][4];
    return selectrec(opt, obs, n, nmax, ind, isys, ids);
}

int outrnxobsb(FILE* fp, const convopt* opt, const obsrec* obs, int n, int flag) {
    TRACE(3, "outrnxobsb: n=%d\n", n);
    if (n <= 0) return 1;
    const int ver = opt->rnxver;
    const bool v3 = ver >= 300;

    // Selection of the records to write.
    int ind[MAXOBS], isys[MAXOBS];
    char ids[MAXOBS][4];
    const int ns = selectrec(opt, obs, n, MAXOBS, ind, isys, ids);
    if (ns <= 0) return 1;

    double ep[6];
    time2epoch_n(obs[0].time, ep, 7);

    double dt = 0.0;
    if (flag == 5) {
        dt = timediff(obs[0].time, obs[0].eventime);
        if (dt >= 0.0) outrinexevent(fp, opt, obs, dt);
    }

    // The whole epoch is formatted into one buffer and written at once.
    constexpr size_t SATLINE = 3 + MAXOBSTYPE * 16 + MAXOBSTYPE / 5 + 2;
    constexpr size_t EPOCHBUF = 256 + MAXOBS * (SATLINE + 36);
    static thread_local char buf[EPOCHBUF];
    char* q = buf;
    // flag 0 and the record count "  %d%3d" (at most MAXOBS records)
    auto put_count = [ns](char* p) {
        p[0] = p[1] = ' ';
        p[2] = '0';
        p[3] = ns >= 100 ? static_cast<char>('0' + ns / 100) : ' ';
        p[4] = ns >= 10 ? static_cast<char>('0' + ns / 10 % 10) : ' ';
        p[5] = static_cast<char>('0' + ns % 10);
    };
    static_assert(MAXOBS < 1000, "record count of three digits");
    // the date and time: "YYYY MM DD HH MM SS.sssssss" (RINEX 2 without the
    // century), or printf's when epoch2text leaves it to printf
    char date[40];
    const bool fast = epoch2text(ep, 7, ' ', ' ', date) == 27;
    if (v3 && fast) {
        memcpy(q + 2, date, 27);
        q[0] = '>';
        q[1] = ' ';
        put_count(q + 29);
        memset(q + 35, ' ', 21);
        q[56] = '\n';
        q += 57;
    } else if (v3) {
        q += snprintf(q, 128, "> %04.0f %02.0f %02.0f %02.0f %02.0f %010.7f  %d%3d%21s\n", ep[0],
                      ep[1], ep[2], ep[3], ep[4], ep[5], 0, ns, "");
    } else {
        if (fast) {
            q[0] = ' ';
            memcpy(q + 1, date + 2, 25);
            put_count(q + 26);
            q += 32;
        } else {
            q += snprintf(q, 128, " %02d %02.0f %02.0f %02.0f %02.0f %010.7f  %d%3d",
                          static_cast<int>(ep[0]) % 100, ep[1], ep[2], ep[3], ep[4], ep[5], 0, ns);
        }
        for (int i = 0; i < ns; i++) {
            if (i > 0 && i % 12 == 0) {
                *q++ = '\n';
                memset(q, ' ', 32);
                q += 32;
            }
            memcpy(q, ids[i], 3);
            q += 3;
        }
    }

    typeplan plan[NSYS];
    for (int s = 0; s < NSYS; s++) plan[s].ready = false;
    const bool tr1 = gettracelevel() == 1;
    slotmap sm;
    memset(sm.slot, -1, sizeof(sm.slot));

    for (int i = 0; i < ns; i++) {
        const obsrec* o = obs + ind[i];
        const int s = isys[i];
        const int row = v3 ? s : 0;
        typeplan& p = plan[row];
        if (!p.ready) {
            p.ready = true;
            p.n = opt->nobs[row] > MAXOBSTYPE ? MAXOBSTYPE : opt->nobs[row];
            for (int j = 0; j < p.n; j++) {
                const char* t = opt->tobs[row][j];
                p.kind[j] = t[0];
                const uint8_t code = (v3 && t[0] && t[1]) ? codeof(t + 1) : CODE_NONE;
                p.key[j] = code == CODE_NONE || (v3 && masked(opt, s, code)) ? NOKEY : code;
            }
        }
        if (v3) {
            for (int m = NSLOT - 1; m >= 0; m--) sm.slot[o->code[m]] = static_cast<int8_t>(m);
            memcpy(q, ids[i], 3);
            q += 3;
            for (int j = 0; j < p.n; j++) {
                put_field(q, p.kind[j], o, sm.slot[p.key[j]], opt->shift[row][j]);
                q += 16;
            }
            *q++ = '\n';
            for (int m = 0; m < NSLOT; m++) sm.slot[o->code[m]] = -1;
            if (tr1) trace_sat(obs, o);
            continue;
        }
        // RINEX 2: the first slot whose code the type accepts. The types
        // serve every system, so a type that one system's signal brought in
        // takes another system's signal only on a selected frequency.
        for (int j = 0; j < p.n; j++) {
            if (j % 5 == 0) *q++ = '\n';
            int slot = -1;
            for (int m = 0; m < NSLOT; m++) {
                uint8_t c = o->code[m];
                if (c && !masked(opt, s, c) && freqselected(opt, SYSBITS[s], c) &&
                    v2accept(ver, SYSBITS[s], opt->tobs[0][j], c)) {
                    slot = m;
                    break;
                }
            }
            put_field(q, p.kind[j], o, slot, opt->shift[row][j]);
            q += 16;
        }
        if (tr1) trace_sat(obs, o);
    }
    if (!v3) *q++ = '\n';
    if (!put_ok(fp, buf, static_cast<size_t>(q - buf)) || ferror(fp)) return 0;
    if (flag == 5 && dt < 0.0) return outrinexevent(fp, opt, obs, dt);
    return ferror(fp) ? 0 : 1;
}
