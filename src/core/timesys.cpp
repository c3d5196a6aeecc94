// Time values, time systems and leap seconds.
#include "core/timesys.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <thread>

#include "core/platform.h"
#include "core/strutil.h"

double leaps[MAXLEAPS + 1][7] = {
    {2017, 1, 1, 0, 0, 0, -18}, {2015, 7, 1, 0, 0, 0, -17}, {2012, 7, 1, 0, 0, 0, -16},
    {2009, 1, 1, 0, 0, 0, -15}, {2006, 1, 1, 0, 0, 0, -14}, {1999, 1, 1, 0, 0, 0, -13},
    {1997, 7, 1, 0, 0, 0, -12}, {1996, 1, 1, 0, 0, 0, -11}, {1994, 7, 1, 0, 0, 0, -10},
    {1993, 7, 1, 0, 0, 0, -9},  {1992, 7, 1, 0, 0, 0, -8},  {1991, 1, 1, 0, 0, 0, -7},
    {1990, 1, 1, 0, 0, 0, -6},  {1988, 1, 1, 0, 0, 0, -5},  {1985, 7, 1, 0, 0, 0, -4},
    {1983, 7, 1, 0, 0, 0, -3},  {1982, 7, 1, 0, 0, 0, -2},  {1981, 7, 1, 0, 0, 0, -1},
    {0},
};

double timeoffset_ = 0.0;

namespace {

constexpr int64_t WEEK_SEC = 604800;

// True when x truncates to an integer well inside the range of int.
bool intrange(double x) {
    return std::isfinite(x) && std::fabs(x) < 1e9;
}

// Floor division and the matching non-negative remainder.
int64_t floordiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

gnsstime week2time(int64_t origin, int week, double sec) {
    if (!(std::fabs(sec) <= 1e9)) sec = 0.0;  // also NaN
    gnsstime t{};
    int64_t whole = static_cast<int64_t>(sec);  // toward zero
    t.time = origin + WEEK_SEC * week + whole;
    t.sec = sec - static_cast<double>(whole);
    return t;
}

double time2week(gnsstime t, int64_t origin, int* week) {
    int64_t sec = t.time - origin;
    int64_t w = sec / WEEK_SEC;  // toward zero
    if (week) *week = static_cast<int>(w);
    return static_cast<double>(sec - w * WEEK_SEC) + t.sec;
}

}  // namespace

gnsstime epoch2time(const double* ep) {
    static const int doy[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    gnsstime t{};
    // Reject what cannot be truncated safely as well as the documented range.
    if (!(ep[0] >= 1970.0 && ep[0] < 2100.0) || !(ep[1] >= 1.0 && ep[1] < 13.0)) return t;
    if (!intrange(ep[2]) || !intrange(ep[3]) || !intrange(ep[4]) || !std::isfinite(ep[5]) ||
        std::fabs(ep[5]) > 1e15) {
        return t;
    }
    int year = static_cast<int>(ep[0]), mon = static_cast<int>(ep[1]);
    int64_t day = static_cast<int64_t>(ep[2]);
    int64_t hour = static_cast<int64_t>(ep[3]), min = static_cast<int64_t>(ep[4]);
    int64_t days = static_cast<int64_t>(year - 1970) * 365 + (year - 1969) / 4 + doy[mon - 1] +
                   day - 1 + (year % 4 == 0 && mon >= 3 ? 1 : 0);
    double fsec = std::floor(ep[5]);
    t.time = days * 86400 + hour * 3600 + min * 60 + static_cast<int64_t>(fsec);
    t.sec = ep[5] - fsec;
    return t;
}

namespace {

// Calendar date of a day count from 1970-01-01 on the 4-year cycle that
// starts there (every fourth year from 1972 a leap year): year, month
// (1-12), day of month (1-31) and the day count of the year's 1 January.
struct civilday {
    int64_t year, mon, day, day0;
};

civilday days2civil(int64_t days) {
    // Days before each year of the cycle and before each month of a year.
    static const int ystart[5] = {0, 365, 730, 1096, 1461};
    static const int mstart[2][13] = {
        {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
        {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
    int64_t cycle = floordiv(days, 1461);
    int d = static_cast<int>(days - cycle * 1461);
    int y = d / 365;  // 0-4; 4 only for the cycle's last day (31 December of the leap year)
    if (d < ystart[y]) y--;
    d -= ystart[y];
    const int* ms = mstart[y == 2];
    int m = d / 32;  // never past the month of day d, at most two short of it
    while (d >= ms[m + 1]) m++;
    return {1970 + cycle * 4 + y, m + 1, d - ms[m] + 1, cycle * 1461 + ystart[y]};
}

}  // namespace

void time2epoch(gnsstime t, double* ep) {
    int64_t days = floordiv(t.time, 86400);
    int64_t sec = t.time - days * 86400;
    civilday c = days2civil(days);
    ep[0] = static_cast<double>(c.year);
    ep[1] = static_cast<double>(c.mon);
    ep[2] = static_cast<double>(c.day);
    ep[3] = static_cast<double>(sec / 3600);
    ep[4] = static_cast<double>(sec % 3600 / 60);
    ep[5] = static_cast<double>(sec % 60) + t.sec;
}

namespace {

// Powers of ten (exact doubles): of the decimals of a time text and of a
// plain decimal field.
constexpr double tens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Two digits of 0 <= v < 100 at p.
void put2(char* p, unsigned v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// t moved to the next whole second when its seconds with n decimals (0-12)
// would print as the next whole second.
gnsstime carry_n(gnsstime t, int n) {
    if (n < 0) n = 0;
    if (n > 12) n = 12;
    if (1.0 - t.sec < 0.5 / tens[n]) {
        t.time++;
        t.sec = 0.0;
    }
    return t;
}

}  // namespace

void time2epoch_n(gnsstime t, double* ep, int n) {
    if (n < 0) n = 0;
    if (n > 12) n = 12;
    t = carry_n(t, n);
    time2epoch(t, ep);
    // The seconds of a time just short of a whole second may still round up
    // to 60 in print (halves round to even): show the next minute instead.
    // Below 59.5 no number of decimals can print as 60.
    if (ep[5] < 59.5) return;
    char sec[40];
    snprintf(sec, sizeof(sec), "%.*f", n, ep[5]);
    if (strtod(sec, nullptr) >= 60.0) {
        t.time++;
        t.sec = 0.0;
        time2epoch(t, ep);
    }
}

gnsstime gpst2time(int week, double sec) { return week2time(GPST0_SEC, week, sec); }
double time2gpst(gnsstime t, int* week) { return time2week(t, GPST0_SEC, week); }
double time2gpst_n(gnsstime t, int* week, int n) {
    int w;
    double tow = time2gpst(t, &w);
    // Below 604799.5 s no number of decimals prints as 604800 (halves round
    // to even): only a time of week above it is printed to see.
    if (tow >= WEEK_SEC - 0.5) {
        n = n < 0 ? 0 : n > 20 ? 20 : n;
        char num[64];
        snprintf(num, sizeof(num), "%.*f", n, tow);
        if (strtod(num, nullptr) >= WEEK_SEC) {
            w++;
            tow = 0.0;
        }
    }
    if (week) *week = w;
    return tow;
}
gnsstime gst2time(int week, double sec) { return week2time(GST0_SEC, week, sec); }
double time2gst(gnsstime t, int* week) { return time2week(t, GST0_SEC, week); }
gnsstime bdt2time(int week, double sec) { return week2time(BDT0_SEC, week, sec); }
double time2bdt(gnsstime t, int* week) { return time2week(t, BDT0_SEC, week); }

gnsstime timeadd(gnsstime t, double sec) {
    double s = t.sec + sec;
    double whole = std::floor(s);
    // A shift that no time value can hold leaves the time as it was.
    if (!std::isfinite(whole) || std::fabs(whole) > 4e18) return t;
    t.time += static_cast<int64_t>(whole);
    t.sec = s - whole;
    return t;
}

namespace {

// epoch2time of row i of the leap-second table, kept (per thread) while the
// row's date stays the same bit for bit: the table may change (read_leaps).
gnsstime leap_time(int i) {
    struct kept {
        double ep[6];
        gnsstime t;
        bool valid;
    };
    static thread_local kept k[MAXLEAPS + 1];
    kept& e = k[i];
    if (!e.valid || memcmp(e.ep, leaps[i], sizeof(e.ep)) != 0) {
        memcpy(e.ep, leaps[i], sizeof(e.ep));
        e.t = epoch2time(leaps[i]);
        e.valid = true;
    }
    return e.t;
}

}  // namespace

gnsstime gpst2utc(gnsstime t) {
    for (int i = 0; i < MAXLEAPS + 1 && leaps[i][0] > 0; i++) {
        gnsstime u = timeadd(t, leaps[i][6]);
        if (timediff(u, leap_time(i)) >= 0.0) return u;
    }
    return t;
}

gnsstime gpst2utc_n(gnsstime t, int n) { return gpst2utc(carry_n(t, n)); }

gnsstime utc2gpst(gnsstime t) {
    for (int i = 0; i < MAXLEAPS + 1 && leaps[i][0] > 0; i++) {
        if (timediff(t, leap_time(i)) >= 0.0) return timeadd(t, -leaps[i][6]);
    }
    return t;
}

gnsstime gpst2bdt(gnsstime t) { return timeadd(t, -14.0); }
gnsstime bdt2gpst(gnsstime t) { return timeadd(t, 14.0); }

int str2tsys(const char* s) {
    static constexpr struct {
        const char* name;
        int tsys;
    } names[] = {{"GPS", TSYS_GPS}, {"GLO", TSYS_UTC}, {"UTC", TSYS_UTC}, {"GAL", TSYS_GAL},
                 {"QZS", TSYS_QZS}, {"BDT", TSYS_BDS}, {"BDS", TSYS_BDS}, {"IRN", TSYS_IRN},
                 {"TAI", TSYS_TAI}};
    for (const auto& n : names) {
        if (strncmp(s, n.name, 3) == 0) return n.tsys;
    }
    return -1;
}

gnsstime tsys2gpst(gnsstime t, int tsys) {
    if (t.time == 0 && t.sec == 0.0) return t;
    if (tsys == TSYS_UTC) return utc2gpst(t);
    if (tsys == TSYS_BDS) return bdt2gpst(t);
    if (tsys == TSYS_TAI) return timeadd(t, -19.0);
    return t;
}

gnsstime timeget() {
    gnsstime t{};
    struct timeval tv;
    struct tm tt;
    if (gettimeofday(&tv, nullptr) == 0 && gmtime_r(&tv.tv_sec, &tt)) {
        double ep[6] = {tt.tm_year + 1900.0, tt.tm_mon + 1.0, double(tt.tm_mday),
                        double(tt.tm_hour),  double(tt.tm_min),
                        tt.tm_sec + tv.tv_usec * 1e-6};
        t = epoch2time(ep);  // {0, 0} outside 1970-2099
    }
    return timeadd(t, timeoffset_);
}

void timeset(gnsstime t) { timeoffset_ += timediff(t, timeget()); }

void timereset() { timeoffset_ = 0.0; }

double time2doy(gnsstime t) {
    civilday c = days2civil(floordiv(t.time, 86400));
    // 1 January of the year; outside the years epoch2time accepts, time 0
    gnsstime t0{};
    if (c.year >= 1970 && c.year < 2100) t0.time = c.day0 * 86400;
    return timediff(t, t0) / 86400.0 + 1.0;
}

double utc2gmst(gnsstime t, double ut1_utc) {
    static const double ep2000[] = {2000, 1, 1, 12, 0, 0};
    double ep[6];
    gnsstime tut = timeadd(t, ut1_utc);
    time2epoch(tut, ep);
    double s = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    ep[3] = ep[4] = ep[5] = 0.0;
    gnsstime tut0 = epoch2time(ep);
    double T = timediff(tut0, epoch2time(ep2000)) / 86400.0 / 36525.0;
    double gmst = 24110.54841 + 8640184.812866 * T + 0.093104 * T * T - 6.2e-6 * T * T * T +
                  1.002737909350795 * s;
    double m = std::fmod(gmst, 86400.0);
    if (m < 0.0) m += 86400.0;
    return m * M_PI / 43200.0;
}

namespace {

unsigned leapgen_ = 0;  // count of read_leaps replacing the table

// GPS week of the host clock (timeget). The decoders ask for it with
// every message, so it is kept for the rest of the host clock's second
// (time(), a cheap read of the same clock that runs at most a tick behind
// the one timeget reads) while the offset and the leap table stay as they
// were, when the same week holds 2 s either side of the moment it was
// worked out: any reading of timeget within that second gives that week.
int host_gpsweek() {
    thread_local struct {
        bool valid;
        time_t sec;
        double off;
        unsigned gen;
        int week;
    } c{};
    const time_t now = time(nullptr);
    if (c.valid && now == c.sec && c.off == timeoffset_ && c.gen == leapgen_) return c.week;
    const gnsstime t = timeget();
    int w, w0, w1;
    time2gpst(utc2gpst(t), &w);
    time2gpst(utc2gpst(timeadd(t, -2.0)), &w0);
    time2gpst(utc2gpst(timeadd(t, 2.0)), &w1);
    c.valid = now != static_cast<time_t>(-1) && w0 == w && w1 == w;
    c.sec = now;
    c.off = timeoffset_;
    c.gen = leapgen_;
    c.week = w;
    return w;
}

}  // namespace

int adjgpsweek(int week) {
    // Only a value below 1024 can be a week modulo 1024. A full week (the
    // header week of many receiver logs) folded towards the host clock
    // would move a log more than 1024 weeks old by 1024 weeks.
    if (week >= 1024) return week;
    int w = host_gpsweek();
    if (w < 1560) w = 1560;
    int64_t k = floordiv(static_cast<int64_t>(w) - week + 1, 1024);
    return static_cast<int>(week + k * 1024);
}

uint32_t tickget() { return plat_tickms(); }

void sleepms(int ms) {
    if (ms <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

// Reads n integers separated by white space from p; text after them is
// ignored. False when fewer are found or one does not fit an int.
bool scanints(const char* p, int* v, int n) {
    for (int k = 0; k < n; k++) {
        char* end;
        errno = 0;
        long x = strtol(p, &end, 10);
        if (end == p || errno == ERANGE || x < -2147483647L || x > 2147483647L) return false;
        v[k] = static_cast<int>(x);
        p = end;
    }
    return true;
}

// The own form: "year month day hour minute second utc-gpst", "#" comments.
int read_leaps_text(FILE* fp, double rows[][7]) {
    std::string line;
    int n = 0;
    while (n < MAXLEAPS && readline(fp, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        int v[7];
        if (!scanints(line.c_str(), v, 7)) continue;
        for (int j = 0; j < 7; j++) rows[n][j] = v[j];
        n++;
    }
    return n;
}

// The TAI-UTC list: "1981 JUL  1 =JD 2444786.5  TAI-UTC=  20.0 ...", oldest first.
int read_leaps_usno(FILE* fp, double rows[][7]) {
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    double tmp[MAXLEAPS][7];
    int n = 0;
    std::string line;
    char name[32];
    while (n < MAXLEAPS && readline(fp, line)) {
        int y, d;
        double jd, tai_utc;
        if (sscanf(line.c_str(), "%9d %31s %9d =JD %lf TAI-UTC= %lf", &y, name, &d, &jd, &tai_utc) < 5) {
            continue;
        }
        if (y < 1980 || !std::isfinite(tai_utc) || std::fabs(tai_utc) > 1e6) continue;
        int m = 0;
        while (m < 12 && strcmp(name, months[m]) != 0) m++;
        if (m >= 12) continue;
        double row[7] = {double(y), m + 1.0, double(d), 0, 0, 0,
                         static_cast<double>(static_cast<int>(19.0 - tai_utc))};
        memcpy(tmp[n++], row, sizeof(row));
    }
    for (int i = 0; i < n; i++) memcpy(rows[i], tmp[n - 1 - i], sizeof(tmp[0]));
    return n;
}

}  // namespace

int read_leaps(const char* file) {
    FILE* fp = file ? fopen(file, "r") : nullptr;
    if (!fp) return 0;
    double rows[MAXLEAPS][7];
    int n = read_leaps_text(fp, rows);
    if (n <= 0) {
        rewind(fp);
        n = read_leaps_usno(fp, rows);
    }
    fclose(fp);
    if (n <= 0) return 0;
    for (int i = 0; i < n; i++) memcpy(leaps[i], rows[i], sizeof(rows[0]));
    for (int j = 0; j < 7; j++) leaps[n][j] = 0.0;
    leapgen_++;
    return 1;
}

int epoch2text(const double* ep, int n, char dsep, char tsep, char* s) {
    if (n < 0 || n > 12) return 0;
    unsigned f[5];
    for (int i = 0; i < 5; i++) {
        double lim = i == 0 ? 10000.0 : 100.0;
        if (!(ep[i] >= 0.0 && ep[i] < lim) || ep[i] != std::floor(ep[i])) return 0;
        f[i] = static_cast<unsigned>(ep[i]);
    }
    // the seconds in units of the last decimal: within half a unit of the
    // last place of r of the exact value, so away from a tie the rounding
    // is printf's
    const double r = ep[5] * tens[n];
    if (!(r >= 0.0 && r < 100.0 * tens[n])) return 0;
    uint64_t v = static_cast<uint64_t>(r);
    const double fr = r - static_cast<double>(v);
    if (std::fabs(fr - 0.5) <= r * 4e-16 + 1e-9) return 0;
    if (fr > 0.5) v++;
    const uint64_t unit = static_cast<uint64_t>(tens[n]);
    if (v >= 100 * unit) return 0;
    put2(s, f[0] / 100);
    put2(s + 2, f[0] % 100);
    const char seps[4] = {dsep, dsep, ' ', tsep};
    char* p = s + 4;
    for (int i = 1; i < 5; i++, p += 3) {
        p[0] = seps[i - 1];
        put2(p + 1, f[i]);
    }
    *p++ = tsep;
    put2(p, static_cast<unsigned>(v / unit));
    p += 2;
    if (n > 0) {
        *p = '.';
        uint64_t d = v % unit;
        for (int k = n; k >= 1; k--, d /= 10) p[k] = static_cast<char>('0' + d % 10);
        p += n + 1;
    }
    return static_cast<int>(p - s);
}

char* time2str(gnsstime t, char* s, int n) {
    if (n < 0) n = 0;
    if (n > 12) n = 12;
    double ep[6];
    time2epoch_n(t, ep, n);
    int k = epoch2text(ep, n, '/', ':', s);
    if (k > 0) {
        s[k] = '\0';
    } else {
        snprintf(s, 40, "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%0*.*f", ep[0], ep[1], ep[2], ep[3],
                 ep[4], n <= 0 ? 2 : n + 3, n <= 0 ? 0 : n, ep[5]);
    }
    return s;
}

void setstr(char* dst, const char* src, int n) {
    int k = 0;
    if (src) {
        for (; k < n && src[k]; k++) dst[k] = src[k];
    }
    dst[k] = '\0';
    while (k > 0 && strchr(" \t\r\n", dst[k - 1])) dst[--k] = '\0';
}

namespace {

// A field of blanks around one plain decimal of at most 15 digits ([sign]
// digits [. digits], the usual fixed-column number) is an exact integer
// over an exact power of ten: their one division rounds as sscanf's
// conversion does. false for any other form.
bool plain_decimal(const char* p, double* v) {
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    const bool neg = *p == '-';
    if (*p == '-' || *p == '+') p++;
    uint64_t m = 0;
    int nd = 0, nf = 0;
    bool point = false;
    for (;; p++) {
        if (static_cast<unsigned>(*p - '0') < 10) {
            if (++nd > 15) return false;
            m = m * 10 + static_cast<uint64_t>(*p - '0');
            nf += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    if (nd == 0 || *p) return false;
    const double x = static_cast<double>(m) / tens[nf];
    *v = neg ? -x : x;
    return true;
}

}  // namespace

double str2num(const char* s, int i, int n) {
    if (!s || i < 0 || n >= 256 || strnlen(s, static_cast<size_t>(i)) < static_cast<size_t>(i)) {
        return 0.0;
    }
    char str[256];
    int k = 0;
    for (const char* p = s + i; *p && k < n; p++) {
        str[k++] = (*p == 'd' || *p == 'D') ? 'E' : *p;
    }
    str[k] = '\0';
    double value;
    if (plain_decimal(str, &value)) return value;
    return numfield(str, str + k);
}

double numfield(const char* p, const char* end, bool* ok) {
    if (ok) *ok = false;
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    while (p < end && blank(*p)) p++;
    while (end > p && blank(end[-1])) end--;
    if (end - p >= 256) return 0.0;
    char buf[256];
    size_t n = 0;
    const char* q = p;
    if (q < end && (*q == '-' || *q == '+')) buf[n++] = *q++;
    int nd = 0;
    for (; q < end && digit(*q); q++, nd++) buf[n++] = *q;
    if (q < end && *q == '.') {
        buf[n++] = *q++;
        for (; q < end && digit(*q); q++, nd++) buf[n++] = *q;
    }
    if (nd == 0) return 0.0;
    if (q < end && (*q == 'E' || *q == 'e' || *q == 'D' || *q == 'd')) {
        buf[n++] = 'E';
        q++;
        if (q < end && (*q == '-' || *q == '+')) buf[n++] = *q++;
        if (q >= end || !digit(*q)) return 0.0;
        for (; q < end && digit(*q); q++) buf[n++] = *q;
    }
    if (q != end) return 0.0;
    buf[n] = '\0';
    const double v = strtod(buf, nullptr);
    if (!std::isfinite(v)) return 0.0;
    if (ok) *ok = true;
    return v;
}

int str2time(const char* s, int i, int n, gnsstime* t) {
    if (!s || i < 0 || i > 255 || strnlen(s, static_cast<size_t>(i)) < static_cast<size_t>(i)) {
        return -1;
    }
    char str[256];
    int k = 0;
    for (const char* p = s + i; *p && k < n && k < 255; p++) str[k++] = *p;
    str[k] = '\0';
    double ep[6];
    if (sscanf(str, "%lf %lf %lf %lf %lf %lf", ep, ep + 1, ep + 2, ep + 3, ep + 4, ep + 5) < 6) {
        return -1;
    }
    if (ep[0] < 100.0) ep[0] += ep[0] < 80.0 ? 2000.0 : 1900.0;
    *t = epoch2time(ep);
    return 0;
}
