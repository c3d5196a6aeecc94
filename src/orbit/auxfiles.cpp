// Auxiliary files: station positions, BLQ ocean-loading coefficients and
// earth rotation parameters.
#include "orbit/auxfiles.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/satellite.h"
#include "core/setutil.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

// The first white-space separated word of s, at most 16 characters, upper
// cased. Returns its length.
size_t upperword(const char* s, char word[17]) {
    while (*s && isspace(static_cast<unsigned char>(*s))) s++;
    size_t n = 0;
    for (; n < 16 && s[n] && !isspace(static_cast<unsigned char>(s[n])); n++) {
        word[n] = static_cast<char>(toupper(static_cast<unsigned char>(s[n])));
    }
    word[n] = '\0';
    return n;
}

// Columns (0-based) where each number of text begins and ends (one past
// its last character), in order, up to the first text that is no number.
struct numspan {
    size_t begin, end;
};
std::vector<numspan> numberspans(const std::string& text) {
    std::vector<numspan> spans;
    const char* b = text.c_str();
    const char* p = b;
    for (;;) {
        char* end;
        strtod(p, &end);
        if (end == p) break;
        while (isspace(static_cast<unsigned char>(*p))) p++;
        spans.push_back({static_cast<size_t>(p - b), static_cast<size_t>(end - b)});
        p = end;
    }
    return spans;
}

// True when line, a file's last without its line end, was cut in its last
// number: its numbers end where those of the row before end (a file in
// fixed columns), but for the last, which ends before its column. Which row
// of a file written in free columns (single blanks, tabs, widths of each
// value) is cut cannot be told from its width: such a last row is whole. So
// is one with a blank, tab or CR after its last number, which shows where
// that number ended.
bool cutinlastnumber(const std::string& line, const std::string& prev) {
    const std::vector<numspan> a = numberspans(line), b = numberspans(prev);
    if (a.empty() || a.size() > b.size()) return false;
    const size_t k = a.size() - 1;
    if (a[k].end < line.size() && isspace(static_cast<unsigned char>(line[a[k].end]))) {
        return false;
    }
    for (size_t i = 0; i < k; i++) {
        if (a[i].end != b[i].end) return false;
    }
    return a[k].end < b[k].end;
}

// Reads the six rows of a station's block (after its name line). A line
// with NUL bytes (a block of zeros over the file, in place) fails the block:
// passed over as a line of too few numbers, it let the next station's rows
// in, and with the numbers it held cut short its values were wrong.
int readblqrecord(FILE* fp, double* odisp) {
    std::string line;
    int n = 0;
    std::string prev;  // the row before
    while (readline(fp, line)) {
        if (line.find('\0') != std::string::npos) {
            TRACE(2, "blq damaged line (NUL bytes)\n");
            return 0;
        }
        if (line.compare(0, 2, "$$") == 0) continue;
        double v[11];
        if (sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2,
                   v + 3, v + 4, v + 5, v + 6, v + 7, v + 8, v + 9, v + 10) < 11) {
            // The next station's name: a block of fewer than six rows ends
            // here, or that station's rows were taken as this one's last
            // (five rows of ONE, then TWO's first row as its south phases).
            // A name line holds the name alone, which may be all digits (a
            // marker numbered 1001); a row cut short to two numbers or more
            // is passed over.
            char word[17];
            const bool alone = sscanf(line.c_str(), "%*s %lf", v) != 1;
            if (upperword(line.c_str(), word) > 0 &&
                (alone || std::isalpha(static_cast<unsigned char>(word[0])))) {
                TRACE(2, "blq block of %d rows before %s\n", n, word);
                return 0;
            }
            continue;
        }
        // "nan" or "inf" (or a value beyond a double) is no loading value:
        // it would make every corrected position NaN
        for (double x : v) {
            if (!std::isfinite(x)) {
                TRACE(2, "blq row of no numbers: %s\n", line.c_str());
                return 0;
            }
        }
        // The file's last line without its line end, cut in its last
        // number (the Ssa south phase -174.9 read as -1).
        if (n == 5 && feof(fp) && cutinlastnumber(line, prev)) {
            TRACE(2, "blq file cut short in the last row\n");
            return 0;
        }
        prev = line;
        for (int k = 0; k < 11; k++) {
            if (n < 3) {
                odisp[n + 3 * k] = v[k];
            } else {
                odisp[33 + (n - 3) + 3 * k] = -v[k];
            }
        }
        if (++n == 6) return 1;
    }
    return 0;
}

// 51544.5 (MJD) is 2000-01-01 12:00:00 UTC.
constexpr double EP2000[6] = {2000, 1, 1, 12, 0, 0};
constexpr double MJD2000 = 51544.5;

// GPS time minus UTC (s) at the UTC date of an MJD.
double gpsutc_at(double mjd) {
    gnsstime utc = timeadd(epoch2time(EP2000), (mjd - MJD2000) * 86400.0);
    return std::round(timediff(utc2gpst(utc), utc));
}

// A data line of an ERP file: at least one digit and only digits, blanks,
// tabs, signs and points up to its end.
bool iserpdata(const std::string& line) {
    bool digit = false;
    for (char c : line) {
        if (c == '\r' || c == '\n') break;
        if (isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else if (c != ' ' && c != '\t' && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return digit;
}

// True for a long station name of RINEX 3 (nine characters: the four-letter
// ID, monument and receiver digits, three-letter country code).
bool longstaname(const char* s, size_t n) {
    if (n != 9) return false;
    for (size_t i = 4; i < 6; i++) {
        if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    for (size_t i = 6; i < 9; i++) {
        if (!isalpha(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

}  // namespace

int readblq(const char* file, const char* sta, double odisp[66]) {
    char staname[17];
    size_t len;
    if (!sta || (len = upperword(sta, staname)) == 0) return 0;
    uncfile uf;
    FILE* fp = open_unc(file, &uf);
    if (!fp) {
        TRACE(2, "blq file open error: file=%s\n", file);
        return 0;
    }
    std::string line;
    while (readline(fp, line)) {
        if (line.compare(0, 2, "$$") == 0 || line.size() <= 1) continue;
        // the name normally stands from column 3 on; some files that join
        // the blocks of several sources put it from column 2 on
        char name[17];
        if (upperword(line.c_str(), name) == 0) continue;
        if (strcmp(name, staname) != 0) continue;
        if (readblqrecord(fp, odisp)) {
            close_unc(&uf);
            return 1;
        }
        break;  // the file ended within the block
    }
    close_unc(&uf);
    // BLQ files name stations by their four-letter ID: the long name of a
    // RINEX 3 marker (ESBC00DNK) is looked for as its ID (ESBC) too
    if (longstaname(staname, len)) {
        staname[4] = '\0';
        TRACE(3, "readblq: %s looked for as %s\n", sta, staname);
        return readblq(file, staname, odisp);
    }
    TRACE(2, "no otl parameters: sta=%s file=%s\n", sta, file);
    return 0;
}

int readerp(const char* file, erpset* erp) {
    TRACE(3, "readerp: file=%s\n", file);
    uncfile uf;
    FILE* fp = open_unc(file, &uf);
    if (!fp) {
        TRACE(2, "erp file open error: file=%s\n", file);
        return 0;
    }
    enum { HEADER, HEADINGS, DATA } state = HEADER;
    bool ut1tai = false;
    int lastn = 0;     // numbers of the last entry taken
    std::string prev;  // its line
    // bit i: the i-th numbers of two following lines begin alike and end
    // apart (left), or end alike and begin apart (right)
    unsigned leftcols = 0, rightcols = 0;
    std::string line;
    while (readline(fp, line)) {
        const char* buff = line.c_str();
        if (strstr(buff, "version 2") || strstr(buff, "VERSION 2")) {
            state = HEADINGS;
            continue;
        }
        if (state == HEADER) continue;
        if (state == HEADINGS) {
            static const char* keys[] = {"MJD", "mjd", "Xpole", "xpole", "Ypole", "ypole", "UT1",
                                         "ut1", "UTC", "utc",   "TAI",   "tai",   "LOD", "lod"};
            for (const char* key : keys) {
                if (strstr(buff, key)) {
                    state = DATA;
                    break;
                }
            }
            if (state == DATA && (strstr(buff, "TAI") || strstr(buff, "tai"))) ut1tai = true;
            continue;
        }
        if (!iserpdata(line)) continue;
        // The first 14 numbers are used; the others (the rates' sigmas of
        // the 16 columns of the format) are counted only.
        double v[14] = {};
        int n = 0, nall = 0;
        const char* p = buff;
        bool finite = true;
        for (;;) {
            char* end;
            double x = strtod(p, &end);
            if (end == p) break;
            if (nall++ < 14) {
                finite = finite && std::isfinite(x);
                v[n++] = x;
            }
            p = end;
        }
        if (n < 5 || !finite) continue;
        // A last line without its line end that holds fewer numbers than
        // the entry before it is a file cut short: its last number may be
        // cut too (a length of day of "12" for "12345", a pole y rate of
        // "9" for "986"), and the columns missing would read as 0. Cut
        // after the 14th, it has every number used whole. Cut in its last
        // number, it holds as many numbers as the line before: in a file of
        // fixed columns that number ends before its column.
        // A column whose numbers begin in one column and end in different
        // ones is left-justified: a shorter number there is a value of its
        // own (a pole rate of 5 under one of 50), and a cut in it cannot be
        // told, as in free columns.
        const unsigned lastcol = nall <= 32 ? 1u << (nall - 1) : 0u;
        const bool leftjust = (leftcols & lastcol) && !(rightcols & lastcol);
        if (feof(fp) && ((nall < lastn && nall <= 14) ||
                         (nall == lastn && nall <= 14 && !leftjust &&
                          cutinlastnumber(line, prev)))) {
            TRACE(2, "erp file cut short: last line not used: file=%s\n", file);
            continue;
        }
        if (!prev.empty()) {
            const std::vector<numspan> a = numberspans(line), b = numberspans(prev);
            for (size_t i = 0; i < a.size() && i < b.size() && i < 32; i++) {
                if (a[i].begin == b[i].begin && a[i].end != b[i].end) leftcols |= 1u << i;
                if (a[i].end == b[i].end && a[i].begin != b[i].begin) rightcols |= 1u << i;
            }
        }
        lastn = nall;
        prev = line;
        erprec e{};
        e.mjd = v[0];
        e.xp = v[1] * 1e-6 * AS2R;
        e.yp = v[2] * 1e-6 * AS2R;
        e.ut1_utc = v[3] * 1e-7;
        e.lod = v[4] * 1e-7;
        e.xpr = v[12] * 1e-6 * AS2R;
        e.ypr = v[13] * 1e-6 * AS2R;
        if (ut1tai) {
            // UT1-UTC = UT1-TAI + (TAI-GPST = 19 s) + (GPST-UTC at that date).
            e.ut1_utc += gpsutc_at(e.mjd) + 19.0;
        }
        try {
            std::vector<erprec>& d = erp->data;
            reserve_one(d, 128);
            d.push_back(e);
        } catch (const std::bad_alloc&) {
            std::vector<erprec>().swap(erp->data);
            close_unc(&uf);
            return 0;
        }
    }
    close_unc(&uf);
    return 1;
}

int geterp(const erpset* erp, gnsstime time, double erpv[4]) {
    TRACE(4, "geterp:\n");
    if (!erp || erp->data.empty()) return 0;
    const std::vector<erprec>& d = erp->data;
    const gnsstime utc = gpst2utc(time);
    double mjd = timediff(utc, epoch2time(EP2000)) / 86400.0 + MJD2000;
    // UT1-UTC steps by a second with each leap second: an entry's value is
    // taken over to the UTC of the time by the leap seconds between them
    // (0 but across a leap second), so that no interpolation spreads the
    // step over the day before it.
    const double gpsutc = std::round(timediff(time, utc));
    auto ut1_utc = [&](const erprec& e) { return e.ut1_utc + (gpsutc - gpsutc_at(e.mjd)); };

    auto extrapolate = [&](const erprec& e) {
        double dt = mjd - e.mjd;
        erpv[0] = e.xp + e.xpr * dt;
        erpv[1] = e.yp + e.ypr * dt;
        erpv[2] = ut1_utc(e) - e.lod * dt;
        erpv[3] = e.lod;
        return 1;
    };
    if (mjd <= d.front().mjd) return extrapolate(d.front());
    if (mjd >= d.back().mjd) return extrapolate(d.back());

    size_t j = 0, k = d.size() - 1;
    while (j + 1 < k) {
        size_t i = (j + k) / 2;
        if (mjd < d[i].mjd) {
            k = i;
        } else {
            j = i;
        }
    }
    const erprec &e0 = d[j], &e1 = d[j + 1];
    double a = e0.mjd == e1.mjd ? 0.5 : (mjd - e0.mjd) / (e1.mjd - e0.mjd);
    erpv[0] = (1.0 - a) * e0.xp + a * e1.xp;
    erpv[1] = (1.0 - a) * e0.yp + a * e1.yp;
    erpv[2] = (1.0 - a) * ut1_utc(e0) + a * ut1_utc(e1);
    erpv[3] = (1.0 - a) * e0.lod + a * e1.lod;
    return 1;
}

void readpos(const char* file, const char* sta, double pos[3]) {
    static double poss[2048][3];
    static char stas[2048][16];
    TRACE(3, "readpos: file=%s\n", file);
    FILE* fp = fopen(file, "r");
    if (!fp) {
        fprintf(stderr, "reference position file open error : %s\n", file);
        return;
    }
    skip_bom(fp);
    int np = 0;
    std::string line;
    while (np < 2048 && readline(fp, line)) {
        if (line[0] == '#' || line[0] == '%') continue;
        double p[3];
        char name[256];
        if (sscanf(line.c_str(), "%lf %lf %lf %255s", p, p + 1, p + 2, name) < 4) continue;
        for (int i = 0; i < 3; i++) poss[np][i] = p[i];
        copystr(stas[np], name);
        np++;
    }
    fclose(fp);
    pos[0] = pos[1] = pos[2] = 0.0;
    size_t len = sta ? strlen(sta) : 0;
    for (int i = 0; i < np; i++) {
        if (strncmp(stas[i], sta ? sta : "", len) != 0) continue;
        pos[0] = poss[i][0] * D2R;
        pos[1] = poss[i][1] * D2R;
        pos[2] = poss[i][2];
        return;
    }
}
