// RINEX headers and the text helpers shared by the RINEX readers.
#include "rinex/rinex_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/records.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"

// ---- shared helpers --------------------------------------------------------

bool rnx_readline(FILE* fp, std::string& line) {
    if (!readline(fp, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool rnx_headerline(const std::string& line) {
    return line.size() > 60 && strstr(line.c_str() + 60, "RINEX VERSION / TYPE") != nullptr;
}

bool rnx_damagedline(const std::string& line, size_t end) {
    if (line.find('\0') != std::string::npos) return true;
    if (end == std::string::npos) return false;
    const size_t last = line.find_last_not_of(' ');
    return last != std::string::npos && last >= end + 20;
}

bool rnx_compactline(const char* line) {
    return strlen(line) > 60 && strncmp(line + 60, "CRINEX VERS", 11) == 0;
}

bool rnx_compactfile(FILE* fp) {
    const long start = ftell(fp);
    char first[128];
    const bool compact = fgets(first, sizeof(first), fp) && rnx_compactline(first);
    if (start < 0 || fseek(fp, start, SEEK_SET) != 0) rewind(fp);
    return compact;
}

// Exact powers of ten: every one up to 1e22 is a double without rounding.
static const double pow10tab[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

static inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Word-at-a-time scanning (little-endian machines; others read byte by
// byte): byte 0 of a word is the first character of the text.
constexpr bool word_scan = std::endian::native == std::endian::little;

// The bytes of p..end (at least one), at most eight, as a word; the bytes
// of the word past end are 0. The text from lo on may be read: when fewer
// than eight bytes remain, the word is loaded so that it ends at end.
static inline uint64_t load8(const char* p, const char* end, const char* lo) {
    const ptrdiff_t k = end - p;
    uint64_t w = 0;
    if (k >= 8) {
        memcpy(&w, p, 8);
    } else if (end - lo >= 8) {
        memcpy(&w, end - 8, 8);
        w >>= 8 * (8 - k);
    } else {
        memcpy(&w, p, (size_t)k);
    }
    return w;
}

// The high bit of each byte of the word that is no decimal digit.
static inline uint64_t nondigits(uint64_t w) {
    const uint64_t x = w ^ 0x3030303030303030ULL;  // a digit byte becomes 0-9
    // above 9, without carries between the bytes
    return (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
}

// The digit values (0-9 a byte) of the eight digits at p; false when they
// are not all digits.
static inline bool digit_word(const char* p, uint64_t* x) {
    uint64_t w;
    memcpy(&w, p, 8);
    if (nondigits(w)) return false;
    *x = w ^ 0x3030303030303030ULL;
    return true;
}

// The number of a word of digit values, byte 0 the leading digit (bytes of
// value 0 in front are leading zeros).
static inline uint64_t word_value(uint64_t x) {
    x = x * 10 + (x >> 8);  // pairs of digits
    return ((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32)) +
            ((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32))) >> 32;
}

// Appends the digits at p to mant (wrapping harmlessly past 19 digits).
static inline void digits(const char*& p, const char* end, uint64_t& mant) {
    uint64_t x;
    while (word_scan && end - p >= 8 && digit_word(p, &x)) {
        mant = mant * 100000000ULL + word_value(x);
        p += 8;
    }
    for (; p < end && (unsigned)(*p - '0') < 10; p++) mant = mant * 10 + (uint64_t)(*p - '0');
}

static inline unsigned digitval(char c) { return (unsigned)(c - '0'); }  // above 9: no digit

// An observation value (F14.3) in the 14 columns at p: blanks, a sign,
// digits, the point in the 11th column and three decimals. Its digits as
// one integer (the value times 1000); false for any other form.
static inline bool fixed14_3(const char* p, uint64_t* mant, bool* neg) {
    const unsigned f0 = digitval(p[11]), f1 = digitval(p[12]), f2 = digitval(p[13]);
    if (p[10] != '.' || f0 > 9 || f1 > 9 || f2 > 9) return false;
    uint64_t w;  // columns 3-10: the integer part's last eight
    memcpy(&w, p + 2, 8);
    const uint64_t nd = nondigits(w);
    uint64_t ip;
    *neg = false;
    if (!nd) {  // up to two digits more in front, or a sign
        ip = word_value(w ^ 0x3030303030303030ULL);
        const unsigned d1 = digitval(p[1]), d0 = digitval(p[0]);
        char sign = ' ';
        if (d1 <= 9) {
            ip += d1 * 100000000ULL;
            if (d0 <= 9) ip += d0 * 1000000000ULL;
            else sign = p[0];
        } else if (p[0] == ' ') {
            sign = p[1];
        } else {
            return false;
        }
        if (sign == '-' || sign == '+') *neg = sign == '-';
        else if (sign != ' ') return false;
    } else {
        // the digits after the last byte that is none; before them a sign
        // or a blank, and only blanks before that
        const int j = (63 - std::countl_zero(nd)) >> 3;
        ip = j == 7 ? 0 : word_value((w ^ 0x3030303030303030ULL) & (~0ULL << (8 * (j + 1))));
        const char c = p[2 + j];
        if (c == '-' || c == '+') *neg = c == '-';
        else if (c != ' ') return false;
        const uint64_t before = (1ULL << (8 * j)) - 1;
        if (((w ^ 0x2020202020202020ULL) & before) || p[0] != ' ' || p[1] != ' ') return false;
    }
    *mant = ip * 1000 + f0 * 100 + f1 * 10 + f2;
    return true;
}

// A value of navigation and clock records (D19.12, E19.12) in the 19
// columns at p: a blank or a sign, a digit, the point, twelve decimals, the
// exponent letter (D, d, E or e), its sign and two digits. Its digits as
// one integer and the decimal exponent of that; false for any other form.
static inline bool exp19_12(const char* p, uint64_t* mant, int* dexp, bool* neg) {
    const unsigned d = digitval(p[1]), e0 = digitval(p[17]), e1 = digitval(p[18]);
    const char x = p[15], es = p[16];
    if (d > 9 || p[2] != '.' || e0 > 9 || e1 > 9 || (es != '-' && es != '+') ||
        (x != 'D' && x != 'E' && x != 'd' && x != 'e')) {
        return false;
    }
    if (p[0] == '-' || p[0] == '+') *neg = p[0] == '-';
    else if (p[0] == ' ') *neg = false;
    else return false;
    uint64_t a, b;  // decimals 1-8 and 5-12
    if (!digit_word(p + 3, &a) || !digit_word(p + 7, &b)) return false;
    *mant = d * 1000000000000ULL + word_value(a) * 10000 + word_value(b & 0xFFFFFFFF00000000ULL);
    const int e = (int)(e0 * 10 + e1);
    *dexp = es == '-' ? -12 - e : -12 + e;
    return true;
}

// Whether the n (at least 8) columns at p are all blanks.
static inline bool blanks(const char* p, size_t n) {
    if (p[n - 1] != ' ') return false;  // numbers are right-aligned
    uint64_t w, any = 0;
    for (size_t k = 0; k + 8 < n; k += 8) {
        memcpy(&w, p + k, 8);
        any |= w ^ 0x2020202020202020ULL;
    }
    memcpy(&w, p + n - 8, 8);
    return (any | (w ^ 0x2020202020202020ULL)) == 0;
}

#ifdef __SIZEOF_INT128__
// 5^e for e <= 27 (5^27 < 2^63).
static constexpr auto pow5 = [] {
    std::array<uint64_t, 28> t{};
    t[0] = 1;
    for (size_t i = 1; i < t.size(); i++) t[i] = t[i - 1] * 5;
    return t;
}();
#endif

// mant / 10^e (1 <= mant < 2^63, e <= 27) rounded to the nearest double
// (ties to even), which is what strtod gives: 10^e = 2^e 5^e with 5^e in 64
// bits, the quotient by 5^e in exact 128-bit integer arithmetic (at least
// 63 bits of it, the remainder deciding ties), scaled by 2^-e exactly (the
// values stay far from the subnormal range). False without 128-bit
// integers.
static bool div_pow10(uint64_t mant, int e, double* v) {
#ifdef __SIZEOF_INT128__
    const uint64_t d = pow5[e];
    const int s = 127 - std::bit_width(mant);  // numerator's top bit at 126
    const unsigned __int128 num = (unsigned __int128)mant << s;
    const unsigned __int128 q = num / d;
    const bool rest = num % d != 0;
    const uint64_t hi = (uint64_t)(q >> 64);
    const int nb = hi ? 64 + std::bit_width(hi) : std::bit_width((uint64_t)q);
    const int shift = nb - 53;  // bits below the 53 kept (nb >= 63)
    uint64_t m = (uint64_t)(q >> shift);
    const unsigned __int128 low = q & (((unsigned __int128)1 << shift) - 1);
    const unsigned __int128 half = (unsigned __int128)1 << (shift - 1);
    if (low > half || (low == half && (rest || (m & 1)))) m++;
    *v = std::ldexp((double)m, shift - s - e);  // m <= 2^53: exact
    return true;
#else
    (void)mant, (void)e, (void)v;
    return false;
#endif
}

// mant x 10^dexp with the sign as strtod rounds it (mant below 2^64):
// false where this cannot tell it. Decimal numbers of at most 18 digits
// whose mantissa fits 53 bits and whose decimal exponent is within +-22 are
// one exact integer and one exact power of ten: a single IEEE
// multiplication or division rounds them correctly, which is the value
// strtod gives.
static inline bool scaled(uint64_t mant, int dexp, bool neg, double* v) {
    if (mant == 0) {
        *v = neg ? -0.0 : 0.0;
        return true;
    }
    if (dexp < -22 && dexp >= -27 && div_pow10(mant, -dexp, v)) {
        if (neg) *v = -*v;
        return true;
    }
    if (mant > (1ULL << 53) || dexp < -22 || dexp > 22) return false;
    double x = (double)mant;
    x = dexp < 0 ? x / pow10tab[-dexp] : x * pow10tab[dexp];
    *v = neg ? -x : x;
    return true;
}

// The fields of observation, navigation and clock records whole in the text
// are tried in their own forms first (fixed14_3, exp19_12), whose digits and
// exponent are those the general reading below finds. Anything the general
// reading cannot take exactly goes to strtod.
double rnx_num(const char* s, size_t len, size_t i, size_t n) {
    if (i >= len || n == 0) return 0.0;
    const char* p = s + i;
    const char* end = s + (n < len - i ? i + n : len);
    uint64_t mant = 0;
    bool neg = false;
    double v;
    if (word_scan && n <= len - i) {
        int dexp;
        if (n == 14 && fixed14_3(p, &mant, &neg) && scaled(mant, -3, neg, &v)) return v;
        if (n == 19 && exp19_12(p, &mant, &dexp, &neg) && scaled(mant, dexp, neg, &v)) return v;
        if (n >= 8 && blanks(p, n)) return 0.0;
        mant = 0;
        neg = false;
    }
    // Leading blanks eight at a time: the first non-blank byte of a word is
    // its lowest differing byte (the 0 bytes past end differ too).
    while (word_scan && p < end) {
        const uint64_t x = load8(p, end, s) ^ 0x2020202020202020ULL;
        if (x) {
            p += std::countr_zero(x) >> 3;
            break;
        }
        p += 8;
    }
    while (p < end && is_space(*p)) p++;
    if (p >= end) return 0.0;
    const char* start = p;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        p++;
    }
    // Unsigned arithmetic wraps without harm: more than 18 digits go to
    // strtod below.
    const char* q = p;
    digits(p, end, mant);
    int nint = (int)(p - q), nfrac = 0;
    if (p < end && *p == '.') {
        q = ++p;
        digits(p, end, mant);
        nfrac = (int)(p - q);
    }
    if (nint + nfrac == 0 || nint + nfrac > 18) return numfield(start, end);  // also junk
    int dexp = -nfrac;  // decimal exponent of mant
    if (p < end && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')) {
        const char* r = p + 1;
        bool eneg = false;
        if (r < end && (*r == '-' || *r == '+')) {
            eneg = *r == '-';
            r++;
        }
        if (r >= end || (unsigned)(*r - '0') >= 10) return 0.0;  // no exponent digits
        int e = 0;
        for (; r < end && (unsigned)(*r - '0') < 10; r++) {
            if (e < 100000) e = e * 10 + (*r - '0');
        }
        dexp += eneg ? -e : e;
        p = r;
    }
    // only blanks after the number: a letter, a sign or a second number in
    // the field makes it no number
    while (p < end && is_space(*p)) p++;
    if (p < end) return 0.0;
    return scaled(mant, dexp, neg, &v) ? v : numfield(start, end);
}

int rnx_time(const std::string& line, size_t i, size_t n, gnsstime* t) {
    const char* s = line.c_str();
    const size_t len = line.size();
    // The columns str2time reads: at most 255 from i, up to a NUL byte.
    if (i > 255 || i > len || memchr(s, '\0', i)) return str2time(s, (int)i, (int)n, t);
    size_t e = i + (n < 255 ? n : 255);
    if (e > len) e = len;
    if (const void* nul = memchr(s + i, '\0', e - i)) e = (size_t)((const char*)nul - s);
    double ep[6];
    size_t p = i;
    for (int k = 0; k < 6; k++) {
        while (p < e && is_space(s[p])) p++;
        const size_t a = p;
        bool neg = false;
        if (p < e && (s[p] == '-' || s[p] == '+')) neg = s[p++] == '-';
        size_t nd = 0;
        uint64_t m = 0;  // the integer part (wrapping past 19 digits)
        for (; p < e && (unsigned)(s[p] - '0') < 10; p++, nd++) m = m * 10 + (uint64_t)(s[p] - '0');
        const bool point = p < e && s[p] == '.';
        if (point) {
            for (p++; p < e && (unsigned)(s[p] - '0') < 10; p++) nd++;
        }
        // a plain decimal ended by a blank or the field's end, else the
        // general reader
        if (nd == 0 || (p < e && !is_space(s[p]))) return str2time(s, (int)i, (int)n, t);
        // an integer of at most 15 digits is a double as it stands
        if (!point && nd <= 15) ep[k] = neg ? -(double)m : (double)m;
        else ep[k] = rnx_num(s, e, a, p - a);
    }
    if (ep[0] < 100.0) ep[0] += ep[0] < 80.0 ? 2000.0 : 1900.0;
    *t = epoch2time(ep);
    return 0;
}

int rnx_int(double v, int lo, int hi) {
    if (std::isnan(v)) return lo <= 0 && 0 <= hi ? 0 : lo;
    if (v <= (double)lo) return lo;
    if (v >= (double)hi) return hi;
    return (int)v;
}

float rnx_float(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return (float)v;
}

int rnx_satid(const char* id) {
    uint32_t key = 0;  // distinct texts of up to four bytes, distinct keys
    size_t n = 0;
    for (; n < 4 && id[n]; n++) key |= (uint32_t)(unsigned char)id[n] << (8 * n);
    if (n == 4 && id[4]) return satid2no(id);
    struct entry {
        uint32_t key;
        int sat;
        bool set;
    };
    thread_local entry memo[256];
    entry& e = memo[(key * 2654435761u) >> 24];
    if (!e.set || e.key != key) e = {key, satid2no(id), true};
    return e.sat;
}

int rnx_sysmask(const char* opt) {
    const char* p = opt ? strstr(opt, "-SYS=") : nullptr;
    if (!p) return SYS_ALL;
    int mask = 0;
    for (p += 5; *p && *p != ' '; p++) {
        switch (*p) {
            case 'G': mask |= SYS_GPS; break;
            case 'R': mask |= SYS_GLO; break;
            case 'E': mask |= SYS_GAL; break;
            case 'J': mask |= SYS_QZS; break;
            case 'S': mask |= SYS_SBS; break;
            case 'C': mask |= SYS_BDS; break;
            case 'I': mask |= SYS_IRN; break;
            default: break;
        }
    }
    return mask;
}

// ---- RINEX 2 observation types ---------------------------------------------

void convcode(double ver, int sys, const char* str, char* type) {
    memcpy(type, "   ", 4);
    char x = str[0];
    char nc = x ? str[1] : '\0';
    auto set = [&](char band, char attr) {
        type[0] = x;
        type[1] = band;
        type[2] = attr;
        type[3] = '\0';
    };
    bool v212 = ver >= 2.12 - 1e-9;
    if (!strcmp(str, "P1")) {
        if (sys == SYS_GPS) memcpy(type, "C1W", 4);
        else if (sys == SYS_GLO) memcpy(type, "C1P", 4);
    } else if (!strcmp(str, "P2")) {
        if (sys == SYS_GPS) memcpy(type, "C2W", 4);
        else if (sys == SYS_GLO) memcpy(type, "C2P", 4);
    } else if (!strcmp(str, "C1")) {
        // from 2.12 the C/A code is CA, but Galileo's E1 code stays C1 (its
        // phase L1 reads as L1X in every version)
        if (!v212 && (sys == SYS_GPS || sys == SYS_GLO || sys == SYS_QZS || sys == SYS_SBS))
            memcpy(type, "C1C", 4);
        else if (sys == SYS_GAL) memcpy(type, "C1X", 4);
    } else if (!strcmp(str, "C2")) {
        if (sys == SYS_GPS) memcpy(type, v212 ? "C2W" : "C2X", 4);
        else if (sys == SYS_GLO) memcpy(type, "C2C", 4);
        else if (sys == SYS_QZS || sys == SYS_BDS) memcpy(type, "C2X", 4);
    } else if (v212 && nc == 'A') {
        if (sys == SYS_GPS || sys == SYS_GLO || sys == SYS_QZS || sys == SYS_SBS) set('1', 'C');
    } else if (v212 && nc == 'B') {
        if (sys == SYS_GPS || sys == SYS_QZS) set('1', 'X');
    } else if (v212 && nc == 'C') {
        if (sys == SYS_GPS || sys == SYS_QZS) set('2', 'X');
    } else if (v212 && nc == 'D') {
        if (sys == SYS_GLO) set('2', 'C');
    } else if (v212 && nc == '1') {
        if (sys == SYS_GPS) set('1', 'W');
        else if (sys == SYS_GLO) set('1', 'P');
        else if (sys == SYS_GAL) set('1', 'X');
        else if (sys == SYS_BDS) set('2', 'X');
    } else if (nc == '1') {
        if (sys == SYS_GPS || sys == SYS_GLO || sys == SYS_QZS || sys == SYS_SBS) set('1', 'C');
        else if (sys == SYS_GAL) set('1', 'X');
    } else if (nc == '2') {
        if (sys == SYS_GPS) set('2', 'W');
        else if (sys == SYS_GLO) set('2', 'P');
        else if (sys == SYS_QZS || sys == SYS_BDS) set('2', 'X');
    } else if (nc == '5') {
        if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_SBS) set('5', 'X');
    } else if (nc == '6') {
        if (sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS) set('6', 'X');
    } else if (nc == '7') {
        if (sys == SYS_GAL || sys == SYS_BDS) set('7', 'X');
    } else if (nc == '8') {
        if (sys == SYS_GAL) set('8', 'X');
    }
    TRACE(3, "convcode: ver=%.2f sys=%2d type= %s -> %s\n", ver, sys, str, type);
}

// ---- observation header ----------------------------------------------------

static bool has_label(const std::string& line, const char* label) {
    return line.size() > 60 && strstr(line.c_str() + 60, label) != nullptr;
}

// Reads the next continuation line of an observation-type label. Returns 1
// with a continuation in line, 0 when none may or could be read, -1 when a
// line was read that is no continuation (then held in line).
static int read_cont(FILE* fp, std::string& line, const char* label, int maxcont, int* nread) {
    if (maxcont >= 0 && *nread >= maxcont) return 0;
    if (!rnx_readline(fp, line)) return 0;
    (*nread)++;
    return has_label(line, label) ? 1 : -1;
}

// System index of the letter that begins a per-system header line, -1 (and
// a trace) for any other character.
static int line_sys(const std::string& line) {
    const char* p = line[0] ? strchr(SYSCODES, line[0]) : nullptr;
    if (!p) {
        TRACE(2, "invalid system code: sys=%c\n", line[0]);
        return -1;
    }
    return (int)(p - SYSCODES);
}

// A type of system index si as a file of version ver names it, in the names
// of the later versions: BeiDou's B1 of 3.02 is band 2 there.
static void later_band(double ver, int si, char* type) {
    if (fabs(ver - 3.02) < 0.001 && SYSBITS[si] == SYS_BDS && type[1] == '1') type[1] = '2';
}

// "SYS / # / OBS TYPES" of RINEX 3 and later.
static int decode_systypes(FILE* fp, std::string& line, int maxcont, double ver,
                           obstypetab* tobs, int* held) {
    static const char* label = "SYS / # / OBS TYPES";
    int nread = 0;
    int si = line_sys(line);
    if (si < 0) return 0;
    int n = rnx_int(rnx_num(line, 3, 3), 0, 999);
    char(*list)[4] = tobs->type[si];
    for (double& f : tobs->scale[si]) f = 0.0;  // a new list has no factors yet
    for (double& f : tobs->shift[si]) f = 0.0;  // nor shifts
    int nt = 0;
    for (int j = 0, k = 7; j < n; j++, k += 4) {
        if (k > 58) {
            int st = read_cont(fp, line, label, maxcont, &nread);
            if (st <= 0) {
                *held = st < 0;
                break;
            }
            k = 7;
        }
        if (nt < MAXOBSTYPE - 1) setstr(list[nt++], rnx_col(line, k), 3);
    }
    list[nt][0] = '\0';
    for (int j = 0; j < nt; j++) later_band(ver, si, list[j]);
    return nread;
}

// A RINEX 2 scale factor into the places of the lists whose own type is
// type (a blank type: every place of the lists).
static void apply_scale2(obstypetab* tobs, const char* type, double fac) {
    constexpr int nsys = 6;  // the systems G R E J S C of a RINEX 2 list
    for (int i = 0; i < MAXOBSTYPE && tobs->type[0][i][0]; i++) {
        if (type[0] && strcmp(tobs->type2[i], type)) continue;
        for (int si = 0; si < nsys; si++) tobs->scale[si][i] = fac;
    }
}

// "# / TYPES OF OBSERV" of RINEX 2.
static int decode_types2(FILE* fp, std::string& line, int maxcont, double ver,
                         obstypetab* tobs, int* held) {
    static const char* label = "# / TYPES OF OBSERV";
    constexpr int nsys = 6;  // the systems G R E J S C of the index (not NavIC)
    int nread = 0;
    if (ver > 2.99) return 0;
    int n = rnx_int(rnx_num(line, 0, 6), 0, 999);
    for (int s = 0; s < nsys; s++) {
        for (double& f : tobs->scale[s]) f = 0.0;  // a new list has no factors yet
    }
    int nt = 0, j = 0;
    for (int k = 10; j < n; j++, k += 6) {
        if (k > 58) {
            int st = read_cont(fp, line, label, maxcont, &nread);
            if (st <= 0) {
                *held = st < 0;
                break;
            }
            k = 10;
        }
        if (nt >= MAXOBSTYPE - 1) continue;  // beyond the lists: only counted
        char str[4];
        setstr(str, rnx_col(line, k), 2);
        for (int s = 0; s < nsys; s++) convcode(ver, SYSBITS[s], str, tobs->type[s][nt]);
        memcpy(tobs->type2[nt], str, sizeof(tobs->type2[nt]));
        nt++;
    }
    for (int s = 0; s < nsys; s++) tobs->type[s][nt][0] = '\0';
    tobs->ntype2 = j;
    tobs->type2[nt][0] = '\0';
    // the factors the header gave before its list
    for (int i = 0; i < tobs->npend2; i++) apply_scale2(tobs, tobs->pend2[i].type, tobs->pend2[i].fac);
    tobs->npend2 = 0;
    return nread;
}

// A scale factor line: the factor applies to the types it lists (RINEX 3
// and later "SYS / SCALE FACTOR": factor at columns 3-6, count at 9-10,
// types of 3 characters from column 12, 12 per line; RINEX 2 "OBS SCALE
// FACTOR": factor at columns 1-6, count at 7-12, types of 2 characters from
// column 17, 8 per line), continuation lines as the type lists, or to every
// type when the count is 0 or blank. Types go by name into the lists read so
// far: the one system's list named in column 1, or for RINEX 2, by the
// file's own type names, every list the header's types were converted into
// (a factor given before the header's type list is kept for it).
static int decode_scale(FILE* fp, std::string& line, int maxcont, double ver, obstypetab* tobs,
                        int* held) {
    const bool v2 = ver <= 2.99;
    const char* label = v2 ? "OBS SCALE FACTOR" : "SYS / SCALE FACTOR";
    const size_t k0 = v2 ? 16 : 11, step = v2 ? 6 : 4, width = v2 ? 2 : 3;
    int nread = 0;
    const int s0 = v2 ? 0 : line_sys(line);  // the system of a RINEX 3 line
    if (s0 < 0) return 0;
    double fac = v2 ? rnx_num(line, 0, 6) : rnx_num(line, 2, 4);
    int n = v2 ? rnx_int(rnx_num(line, 6, 6), 0, 999) : rnx_int(rnx_num(line, 8, 2), 0, 99);
    if (!(fac > 0.0)) fac = 1.0;
    if (fac == 1.0) fac = 0.0;  // nothing to divide by
    // RINEX 2, by the file's own type names: two of its types may convert
    // to one (C2 and P2 of 2.12 both to C2W), and only the one named is
    // stored scaled. Before the header's type list the factor waits for it.
    auto scale2 = [&](const char* type) {
        if (tobs->type[0][0][0]) {
            apply_scale2(tobs, type, fac);
        } else if (tobs->npend2 < MAXOBSTYPE) {
            scale2rec& r = tobs->pend2[tobs->npend2++];
            copystr(r.type, type);
            r.fac = fac;
        }
    };
    if (n == 0) {
        if (v2) {
            scale2("");
        } else {
            for (int j = 0; j < MAXOBSTYPE && tobs->type[s0][j][0]; j++) tobs->scale[s0][j] = fac;
        }
        return 0;
    }
    for (size_t j = 0, k = k0; j < (size_t)n; j++, k += step) {
        if (k > 58) {
            int st = read_cont(fp, line, label, maxcont, &nread);
            if (st <= 0) {
                *held = st < 0;
                break;
            }
            k = k0;
        }
        char name[4];
        setstr(name, rnx_col(line, k), width);
        if (v2) {
            if (name[0]) scale2(name);
            continue;
        }
        later_band(ver, s0, name);  // named as in the type list
        for (int i = 0; i < MAXOBSTYPE && tobs->type[s0][i][0]; i++) {
            if (!strcmp(tobs->type[s0][i], name)) tobs->scale[s0][i] = fac;
        }
    }
    return nread;
}

// "SYS / PHASE SHIFT": the shift (cycles, columns 7-14) of the carrier-phase
// type at columns 3-5 into the system's list read so far. A line naming
// satellites (count at columns 17-18) shifts only those: it is not kept,
// and neither are its continuation lines (blank system column).
static void decode_phaseshift(const std::string& line, double ver, obstypetab* tobs) {
    int si = line_sys(line);
    if (si < 0 || rnx_int(rnx_num(line, 16, 2), 0, 99) != 0) return;
    char type[4];
    setstr(type, rnx_col(line, 2), 3);
    later_band(ver, si, type);  // named as in the type list
    const double shift = rnx_num(line, 6, 8);
    if (type[0] != 'L' || !std::isfinite(shift)) return;
    for (int i = 0; i < MAXOBSTYPE && tobs->type[si][i][0]; i++) {
        if (!strcmp(tobs->type[si][i], type)) tobs->shift[si][i] = shift;
    }
}

// "WAVELENGTH FACT L1/2" (RINEX 2, GPS only): the factors of L1 and L2 at
// columns 1-6 and 7-12 (1 full cycles, 2 half cycles, 0 or blank in L2 for
// a single-frequency receiver), for every satellite when the count at
// columns 13-18 is 0 or blank, else for the satellites listed in 7(3X,A1,I2)
// from column 19 (a blank system letter is GPS). A line of the satellites
// that follow overrides the line for all that comes before it.
static void decode_wlfact(const std::string& line, obstypetab* tobs) {
    uint8_t half[2];
    for (int b = 0; b < 2; b++) half[b] = rnx_int(rnx_num(line, 6 * (size_t)b, 6), 0, 9) == 2;
    int n = rnx_int(rnx_num(line, 12, 6), 0, 7);
    if (n == 0) {
        for (auto& h : tobs->halfwl) memcpy(h, half, sizeof(h));
        return;
    }
    for (int j = 0; j < n; j++) {
        size_t p = 21 + 6 * (size_t)j;
        char sys = rnx_chr(line, p);
        int prn = rnx_int(rnx_num(line, p + 1, 2), 0, 99);
        if ((sys == ' ' || sys == 'G') && MINPRNGPS <= prn && prn <= MAXPRNGPS) {
            memcpy(tobs->halfwl[prn - 1], half, sizeof(half));
        }
    }
}

// "LEAP SECONDS": current and future leap seconds, week and day of the
// change (columns 1-24) into the UTC row of the time system named at columns
// 25-27: BeiDou's for "BDS" (its leap seconds count from 2006), else GPS's.
// The short form (columns 7-24 blank, as in version 2 and in many 3.x files)
// gives no future value and no date of the change: where the row already
// holds them for the same current value (from another file of the set read
// together, or an earlier line), they stay.
static void decode_leaps(const std::string& line, navset* nav) {
    double* row = !strncmp(rnx_col(line, 24), "BDS", 3) ? nav->utc_bds : nav->utc_gps;
    const double current = rnx_num(line, 0, 6);
    const bool shortform =
        line.size() <= 6 || line.find_first_not_of(' ', 6) >= std::min<size_t>(line.size(), 24);
    if (shortform && row[4] == current) return;
    row[4] = current;
    row[7] = rnx_num(line, 6, 6);
    row[5] = rnx_num(line, 12, 6);
    row[6] = rnx_num(line, 18, 6);
}

int decode_obsh(FILE* fp, std::string& line, int maxcont, double ver, int* tsys,
                obstypetab* tobs, navset* nav, stainfo* sta, int* held) {
    TRACE(4, "decode_obsh: ver=%.2f\n", ver);
    *held = 0;
    if (line.size() <= 60) return 0;
    const char* label = line.c_str() + 60;
    auto str = [&](char* dst, size_t i, int n) { setstr(dst, rnx_col(line, i), n); };

    if (strstr(label, "MARKER NAME")) {
        if (sta) str(sta->name, 0, 60);
    } else if (strstr(label, "MARKER NUMBER")) {
        if (sta) str(sta->marker, 0, 20);
    } else if (strstr(label, "MARKER TYPE")) {
        if (sta) str(sta->markertype, 0, 20);
    } else if (strstr(label, "OBSERVER / AGENCY")) {
        if (sta) {
            str(sta->observer, 0, 20);
            str(sta->agency, 20, 40);
        }
    } else if (strstr(label, "REC # / TYPE / VERS")) {
        if (sta) {
            str(sta->recsno, 0, 20);
            str(sta->rectype, 20, 20);
            str(sta->recver, 40, 20);
        }
    } else if (strstr(label, "ANT # / TYPE")) {
        if (sta) {
            str(sta->antsno, 0, 20);
            str(sta->antdes, 20, 20);
        }
    } else if (strstr(label, "APPROX POSITION XYZ")) {
        if (sta) {
            for (int i = 0; i < 3; i++) sta->pos[i] = rnx_num(line, 14 * i, 14);
        }
    } else if (strstr(label, "ANTENNA: DELTA H/E/N")) {
        if (sta) {
            sta->del[2] = rnx_num(line, 0, 14);
            sta->del[0] = rnx_num(line, 14, 14);
            sta->del[1] = rnx_num(line, 28, 14);
        }
    } else if (strstr(label, "SYS / # / OBS TYPES")) {
        return decode_systypes(fp, line, maxcont, ver, tobs, held);
    } else if (strstr(label, "# / TYPES OF OBSERV")) {
        return decode_types2(fp, line, maxcont, ver, tobs, held);
    } else if (strstr(label, ver > 2.99 ? "SYS / SCALE FACTOR" : "OBS SCALE FACTOR")) {
        return decode_scale(fp, line, maxcont, ver, tobs, held);
    } else if (strstr(label, "WAVELENGTH FACT L1/2")) {
        if (ver <= 2.99) decode_wlfact(line, tobs);
    } else if (strstr(label, "SYS / PHASE SHIFT")) {
        decode_phaseshift(line, ver, tobs);
    } else if (strstr(label, "TIME OF FIRST OBS")) {
        const int t = str2tsys(rnx_col(line, 48));
        if (t >= 0) *tsys = t;
    } else if (strstr(label, "GLONASS SLOT / FRQ #")) {
        for (int j = 0; j < 8; j++) {
            size_t p = 4 + 7 * (size_t)j;
            if (rnx_chr(line, p) != 'R') continue;
            int prn = rnx_int(rnx_num(line, p + 1, 2), -99, 99);
            int fcn = rnx_int(rnx_num(line, p + 4, 2), -99, 99);
            if (nav && 1 <= prn && prn <= MAXPRNGLO && -7 <= fcn && fcn <= 6) {
                nav->glo_fcn[prn - 1] = fcn + 8;
            }
        }
    } else if (strstr(label, "GLONASS COD/PHS/BIS")) {
        // up to four signal/bias pairs, in any order and any subset: each
        // value goes to its signal's slot (C1C, C1P, C2C, C2P), not by place
        if (sta) {
            static constexpr const char* sig[4] = {"C1C", "C1P", "C2C", "C2P"};
            for (int i = 0; i < 4; i++) {
                size_t p = 1 + 13 * (size_t)i;
                if (line.size() < p + 3) break;
                for (int k = 0; k < 4; k++) {
                    if (line.compare(p, 3, sig[k]) == 0) {
                        sta->glo_cp_bias[k] = rnx_num(line, p + 4, 8);
                    }
                }
            }
        }
    } else if (strstr(label, "LEAP SECONDS")) {
        if (nav) decode_leaps(line, nav);
    }
    return 0;
}

// ---- navigation header -----------------------------------------------------

void decode_navh(const char* s, double ver, navset* nav) {
    TRACE(4, "decode_navh:\n");
    if (!nav) return;
    std::string line(s);
    if (line.size() <= 60) return;
    const char* label = line.c_str() + 60;
    auto num = [&](size_t i, size_t n) { return rnx_num(line, i, n); };
    auto four = [&](double* dst, size_t i0) {
        for (int i = 0; i < 4; i++) dst[i] = num(i0 + 12 * i, 12);
    };
    auto utc = [&](double* dst) {
        dst[0] = num(5, 17);
        dst[1] = num(22, 16);
        dst[2] = num(38, 7);
        dst[3] = num(45, 5);
    };
    if (strstr(label, "ION ALPHA")) {
        four(nav->ion_gps, 2);
    } else if (strstr(label, "ION BETA")) {
        four(nav->ion_gps + 4, 2);
    } else if (strstr(label, "DELTA-UTC: A0,A1,T,W")) {
        nav->utc_gps[0] = num(3, 19);
        nav->utc_gps[1] = num(22, 19);
        nav->utc_gps[2] = num(41, 9);
        nav->utc_gps[3] = num(50, 9);
    } else if (strstr(label, "IONOSPHERIC CORR")) {
        if (!line.compare(0, 4, "GPSA")) four(nav->ion_gps, 5);
        else if (!line.compare(0, 4, "GPSB")) four(nav->ion_gps + 4, 5);
        else if (!line.compare(0, 3, "GAL")) four(nav->ion_gal, 5);
        else if (!line.compare(0, 4, "QZSA")) four(nav->ion_qzs, 5);
        else if (!line.compare(0, 4, "QZSB")) four(nav->ion_qzs + 4, 5);
        else if (!line.compare(0, 4, "BDSA")) four(nav->ion_bds, 5);
        else if (!line.compare(0, 4, "BDSB")) four(nav->ion_bds + 4, 5);
        else if (!line.compare(0, 4, "IRNA")) four(nav->ion_irn, 5);
        else if (!line.compare(0, 4, "IRNB")) four(nav->ion_irn + 4, 5);
    } else if (strstr(label, "TIME SYSTEM CORR")) {
        if (!line.compare(0, 4, "GPUT")) {
            utc(nav->utc_gps);
        } else if (!line.compare(0, 4, "GLUT")) {
            // The sign of the GLONASS time offset was inverted in version
            // 3.03; older files (and our own writer below 3.03) give tau_c.
            double v = num(5, 17);
            nav->utc_glo[0] = ver >= 3.03 - 1e-9 ? -v : v;
        } else if (!line.compare(0, 4, "GLGP")) {
            nav->utc_glo[1] = num(5, 17);
        } else if (!line.compare(0, 4, "GAUT")) {
            utc(nav->utc_gal);
        } else if (!line.compare(0, 4, "QZUT")) {
            utc(nav->utc_qzs);
        } else if (!line.compare(0, 4, "BDUT")) {
            utc(nav->utc_bds);
        } else if (!line.compare(0, 4, "SBUT")) {
            utc(nav->utc_sbs);
        } else if (!line.compare(0, 4, "IRUT")) {
            utc(nav->utc_irn);
            nav->utc_irn[8] = 0.0;
        }
    } else if (strstr(label, "LEAP SECONDS")) {
        decode_leaps(line, nav);
    }
}

// ---- header loop -----------------------------------------------------------

bool rnx_sysletter(char c, int* sys, int* tsys) {
    switch (c) {
        case ' ':
        case 'G': *sys = SYS_GPS; *tsys = TSYS_GPS; return true;
        case 'R': *sys = SYS_GLO; *tsys = TSYS_UTC; return true;
        case 'E': *sys = SYS_GAL; *tsys = TSYS_GAL; return true;
        case 'J': *sys = SYS_QZS; *tsys = TSYS_QZS; return true;
        case 'C': *sys = SYS_BDS; *tsys = TSYS_BDS; return true;
        case 'I': *sys = SYS_IRN; *tsys = TSYS_IRN; return true;
        case 'S': *sys = SYS_SBS; *tsys = TSYS_GPS; return true;
        case 'M': *sys = SYS_NONE; *tsys = TSYS_GPS; return true;
        default: return false;
    }
}

// A clock file's "TIME SYSTEM ID" line (3X,A3): the time system of its epochs.
static void decode_clkh(const std::string& line, int* tsys) {
    if (!strstr(line.c_str() + 60, "TIME SYSTEM ID")) return;
    char s[4];
    setstr(s, rnx_col(line, 3), 3);
    const int t = str2tsys(s);
    if (t >= 0) *tsys = t;
    else TRACE(2, "rinex clk unknown time system: %s\n", s);
}

int readrnxh(FILE* fp, double* ver, char* type, int* sys, int* tsys, obstypetab* tobs,
             navset* nav, stainfo* sta, int clk) {
    TRACE(3, "readrnxh:\n");
    *ver = 2.10;
    *type = ' ';
    *sys = SYS_GPS;
    *tsys = TSYS_GPS;
    std::string line;
    bool have = false;  // line holds a line still to be decoded
    int nline = 0;
    for (;;) {
        if (!have && !rnx_readline(fp, line)) break;
        have = false;
        if (line.size() + 1 <= 60) continue;  // too short to hold a label
        // a compact file holds a plain header after its own first lines,
        // but its records would be read as garbage (the first epoch's
        // values as pseudoranges of thousands of km)
        if (nline == 0 && *type == ' ' && rnx_compactline(line.c_str())) {
            TRACE(2, "readrnxh: compact rinex file, not read\n");
            return 0;
        }
        const char* label = line.c_str() + 60;
        if (strstr(label, "RINEX VERSION / TYPE")) {
            *ver = rnx_num(line, 0, 9);
            bool shift = clk && *ver >= 3.04 - 1e-9;
            *type = rnx_chr(line, shift ? 21 : 20);
            char c = rnx_chr(line, shift ? 42 : 40);
            if (!rnx_sysletter(c, sys, tsys)) TRACE(2, "not supported satellite system: %c\n", c);
            // the epochs of a clock file are in GPS time unless its "TIME
            // SYSTEM ID" line names another system
            if (*type == 'C') *tsys = TSYS_GPS;
            continue;
        }
        if (strstr(label, "PGM / RUN BY / DATE") || strstr(label, "COMMENT")) continue;
        bool end = strstr(label, "END OF HEADER") != nullptr;
        switch (*type) {
            case 'O': {
                int held = 0;
                decode_obsh(fp, line, -1, *ver, tsys, tobs, nav, sta, &held);
                have = held != 0;
                break;
            }
            case 'N':
            case 'L':
            case 'J': decode_navh(line.c_str(), *ver, nav); break;
            case 'C': decode_clkh(line, tsys); break;
            case 'G': TRACE(4, "decode_gnavh:\n"); break;
            case 'H': TRACE(4, "decode_hnavh:\n"); break;
            default: break;
        }
        if (end) return 1;
        if (++nline >= 1024 && *type == ' ') return 0;
    }
    return 0;
}

