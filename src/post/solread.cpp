// Solution file reader: line assembly, decoding of the text forms, NMEA
// sentences and "$POS" records, the solution buffer and whole-file reading.
#include "post/solread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/frames.h"
#include "core/matrix.h"
#include "post/geoid.h"
#include "post/nmea.h"
#include "core/satellite.h"
#include "core/setutil.h"
#include "post/solution.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

// Degrees of degrees, minutes and seconds read from a line: as dms2deg, but a
// degree field of "-0" (how an angle between -1 and 0 degrees is written)
// keeps its sign.
double dmsdeg(const double* dms) {
    double deg = dms2deg(dms);
    return dms[0] == 0.0 && std::signbit(dms[0]) ? -deg : deg;
}

constexpr int MAXFIELD = 64;  // numbers or NMEA fields of one line

// Splits s at the separator into numbers, skipping empty pieces; at most
// MAXFIELD. A piece without a number ends the numbers: text is no value
// (the time-mark file's "Q=0, Time mark is not valid" read as a position of
// zeros, and so did the fields of a line split at another separator).
int tonum(const char* s, const char* sep, double* v) {
    size_t ns = strlen(sep);
    int n = 0;
    const char* p = s;
    while (n < MAXFIELD) {
        const char* q = ns ? strstr(p, sep) : nullptr;
        size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
        if (len > 0) {
            std::string piece(p, len);
            char* end = nullptr;
            double x = strtod(piece.c_str(), &end);
            if (end == piece.c_str()) break;
            v[n++] = x;
        }
        if (!q) break;
        p = q + ns;
    }
    return n;
}

// s x |s|: a signed standard deviation back to a (co)variance.
double sqvar(double s) { return s * std::fabs(s); }

// Quality and satellite count from numbers of a line (out of range: 0).
uint8_t toqual(double v) { return v >= 0.0 && v <= 7.0 ? static_cast<uint8_t>(v) : 0; }
uint8_t tocount(double v) { return v >= 0.0 && v <= 255.0 ? static_cast<uint8_t>(v) : 0; }

// Local east/north/up covariance from standard deviations of north, east,
// up and the roots of north-east, east-up, up-north, to ECEF xx..zx.
void enucov2ecef(const double* pos, double sdn, double sde, double sdu, double sdne,
                 double sdeu, double sdun, float* q) {
    double Q[9], P[9];
    Q[0] = sqvar(sde);
    Q[4] = sqvar(sdn);
    Q[8] = sqvar(sdu);
    Q[1] = Q[3] = sqvar(sdne);
    Q[2] = Q[6] = sqvar(sdeu);
    Q[5] = Q[7] = sqvar(sdun);
    covecef(pos, Q, P);
    covvec(P, q);
}

// ---- text solution lines ----------------------------------------------

// GPS time of a time of the file's time system: UTC, or JST (UTC + 9 h).
gnsstime gpstof(gnsstime t, const solopt* opt) {
    if (opt->timesys == 1) return utc2gpst(t);
    if (opt->timesys == 2) return utc2gpst(timeadd(t, -9 * 3600.0));
    return t;
}

// Time of a text line; returns where its fields start, or null.
const char* decode_soltime(const char* buff, const solopt* opt, const char* sep,
                           gnsstime* time, double* v, int* nv) {
    TRACE(4, "decode_soltime:\n");
    double ep[6] = {};
    bool cal = false;
    if (opt->solformat == 5) {
        if (sscanf(buff, "%lf %lf %lf %lf:%lf:%lf", ep, ep + 1, ep + 2, ep + 3, ep + 4,
                   ep + 5) < 6) {
            return nullptr;
        }
        *time = timeadd(epoch2time(ep), -43200.0);
        cal = true;
    } else if (sscanf(buff, "%lf/%lf/%lf %lf:%lf:%lf", ep, ep + 1, ep + 2, ep + 3, ep + 4,
                      ep + 5) >= 6) {
        if (ep[0] < 100.0) ep[0] += ep[0] < 80.0 ? 2000.0 : 1900.0;
        *time = gpstof(epoch2time(ep), opt);
        cal = true;
    }
    if (cal) {
        // Fields start after the seconds and the separator that follows.
        const char* p = strchr(buff, ':');
        p = p ? strchr(p + 1, ':') : nullptr;
        if (!p) return nullptr;
        for (p++; isdigit(static_cast<unsigned char>(*p)) || *p == '.'; p++) {
        }
        size_t ns = strlen(sep);
        if (ns && !strncmp(p, sep, ns)) p += ns;
        *nv = tonum(p, opt->solformat == 5 ? " " : sep, v);
        return p;
    }
    double w[MAXFIELD];
    int n = tonum(buff, sep, w);
    if (n < 2 || w[0] < 0.0 || w[0] > 3000.0 || w[1] < 0.0 || w[1] >= 604800.0) {
        return nullptr;
    }
    // the writer gives the week and time of week of the output time system
    *time = gpstof(gpst2time(static_cast<int>(w[0]), w[1]), opt);
    *nv = n - 2;
    std::copy(w + 2, w + n, v);
    return buff;
}

// Latitude/longitude/height line.
int decode_solllh(const double* v, int n, const solopt* opt, solrec* sol) {
    TRACE(4, "decode_solllh:\n");
    double pos[3];
    int i = 0;
    if (opt->degform == 0) {
        if (n < 3) return 0;
        pos[0] = v[0] * D2R;
        pos[1] = v[1] * D2R;
        pos[2] = v[2];
        i = 3;
    } else {
        if (n < 7) return 0;
        pos[0] = dmsdeg(v) * D2R;
        pos[1] = dmsdeg(v + 3) * D2R;
        pos[2] = v[6];
        i = 7;
    }
    // heights above the geoid (out-height geodetic) back to the ellipsoid,
    // by the geoid height the writer took off at the same latitude and
    // longitude
    if (opt->height == 1) pos[2] += geoidh(pos);
    pos2ecef(pos, sol->rr);
    if (i < n) sol->stat = toqual(v[i++]);
    if (i < n) sol->ns = tocount(v[i++]);
    if (i + 3 <= n) {
        double sdne = 0, sdeu = 0, sdun = 0;
        if (i + 6 <= n) sdne = v[i + 3], sdeu = v[i + 4], sdun = v[i + 5];
        enucov2ecef(pos, v[i], v[i + 1], v[i + 2], sdne, sdeu, sdun, sol->qr);
        i += i + 6 <= n ? 6 : 3;
    }
    if (i < n) sol->age = static_cast<float>(v[i++]);
    if (i < n) sol->ratio = static_cast<float>(v[i++]);
    if (i + 3 <= n) {
        double enu[3] = {v[i + 1], v[i], v[i + 2]};
        enu2ecef(pos, enu, sol->rr + 3);
        i += 3;
    }
    if (i + 3 <= n) {
        double sdne = 0, sdeu = 0, sdun = 0;
        if (i + 6 <= n) sdne = v[i + 3], sdeu = v[i + 4], sdun = v[i + 5];
        enucov2ecef(pos, v[i], v[i + 1], v[i + 2], sdne, sdeu, sdun, sol->qv);
    }
    sol->type = 0;
    return 1;
}

// ECEF (type 0) or baseline (type 1) line: values stored as read.
int decode_solxyz(const double* v, int n, int type, solrec* sol) {
    TRACE(4, type ? "decode_solenu:\n" : "decode_solxyz:\n");
    if (n < 3) return 0;
    int i = 0;
    for (int j = 0; j < 3; j++) sol->rr[j] = v[i++];
    if (i < n) sol->stat = toqual(v[i++]);
    if (i < n) sol->ns = tocount(v[i++]);
    if (i + 3 <= n) {
        for (int j = 0; j < 3; j++) sol->qr[j] = static_cast<float>(sqvar(v[i++]));
        if (i + 3 <= n) {
            for (int j = 3; j < 6; j++) sol->qr[j] = static_cast<float>(sqvar(v[i++]));
        }
    }
    if (i < n) sol->age = static_cast<float>(v[i++]);
    if (i < n) sol->ratio = static_cast<float>(v[i++]);
    if (i + 3 <= n) {
        for (int j = 3; j < 6; j++) sol->rr[j] = v[i++];
    }
    if (i + 3 <= n) {
        for (int j = 0; j < 3; j++, i++) {
            sol->qv[j] = static_cast<float>(type ? v[i] * v[i] : sqvar(v[i]));
        }
        if (i + 3 <= n) {
            for (int j = 3; j < 6; j++) sol->qv[j] = static_cast<float>(sqvar(v[i++]));
        }
    }
    sol->type = static_cast<uint8_t>(type);
    return 1;
}

int decode_sol(const char* buff, const solopt* opt, solrec* sol) {
    TRACE(4, "decode_sol: buff=%s\n", buff);
    if (opt->solformat == 4) return 0;
    const char* sep = opt2sep(opt);
    double v[MAXFIELD];
    int n = 0;
    if (!decode_soltime(buff, opt, sep, &sol->time, v, &n)) return 0;
    switch (opt->solformat) {
        case 0: return decode_solllh(v, n, opt, sol);
        case 1: return decode_solxyz(v, n, 0, sol);
        case 2: return decode_solxyz(v, n, 1, sol);
        case 5:
            TRACE(4, "decode_solsss:\n");
            if (n < 3) return 0;
            for (int j = 0; j < 3; j++) sol->rr[j] = v[j];
            sol->stat = 1;
            sol->type = 0;
            return 1;
        default: return 0;
    }
}

// "ref pos" / "slave pos" header line: the reference position.
void decode_refpos(const char* buff, const solopt* opt, double* rb) {
    TRACE(3, "decode_refpos: buff=%s\n", buff);
    const char* p = strchr(buff, ':');
    if (!p) return;
    double v[MAXFIELD];
    int n = tonum(p + 1, opt2sep(opt), v);
    if (n < 3) return;
    if (opt->solformat == 1) {
        for (int i = 0; i < 3; i++) rb[i] = v[i];
        return;
    }
    double pos[3];
    if (opt->degform == 0) {
        pos[0] = v[0] * D2R, pos[1] = v[1] * D2R, pos[2] = v[2];
    } else {
        if (n < 7) return;
        pos[0] = dmsdeg(v) * D2R, pos[1] = dmsdeg(v + 3) * D2R, pos[2] = v[6];
    }
    pos2ecef(pos, rb);
}

// "$POS" record of a solution status file.
int decode_solpos(const char* buff, solrec* sol) {
    TRACE(4, "decode_solpos: buff=%s\n", buff);
    int week = 0, q = 0;
    double tow = 0, r[3] = {}, s[3] = {};
    int n = sscanf(buff, "$POS,%d,%lf,%d,%lf,%lf,%lf,%lf,%lf,%lf", &week, &tow, &q, r, r + 1,
                   r + 2, s, s + 1, s + 2);
    if (n < 6 || week < 1 || r[0] * r[0] + r[1] * r[1] + r[2] * r[2] <= 0.0 || q == 0) return 0;
    *sol = solrec{};
    sol->time = gpst2time(week, tow);
    // The relative modes write the fixed position (or zeros) where the PPP
    // modes write standard deviations: no deviation reaches 1000 km, so a
    // triple that large is a position, the solution's own when fixed, and
    // the record carries no deviations.
    const bool fixpos = n >= 9 && norm(s, 3) > 1e6;
    for (int i = 0; i < 3; i++) {
        sol->rr[i] = fixpos && q == SOLQ_FIX ? s[i] : r[i];
        sol->qr[i] = fixpos ? 0.0f : static_cast<float>(sqvar(s[i]));
    }
    sol->stat = q >= 0 && q <= 255 ? static_cast<uint8_t>(q) : 0;
    return 1;
}

// ---- NMEA sentences ---------------------------------------------------

std::string tstr(gnsstime t) {
    char s[64];
    time2str(t, s, 0);
    return s;
}

// ddmm.mmmm (or dddmm.mmmm) to degrees.
double dmm2deg(double x) {
    double d = std::floor(x / 100.0);
    return d + (x - d * 100.0) / 60.0;
}
// hhmmss.ss to hour, minute, second.
void tod2hms(double t, double* hms) {
    hms[0] = std::floor(t / 10000.0);
    hms[1] = std::floor((t - hms[0] * 10000.0) / 100.0);
    hms[2] = t - hms[0] * 10000.0 - hms[1] * 100.0;
}

// RMC: date and position (no solution, sets the last time).
int decode_nmearmc(char** val, int n, solrec* sol) {
    TRACE(4, "decode_nmearmc: n=%d\n", n);
    double tod = 0, lat = 0, lon = 0, vel = 0, dir = 0, date = 0, ang = 0, ep[6];
    char act = ' ', ns = 'N', ew = 'E', mew = 'E', mode = 'A';
    for (int i = 0; i < n; i++) {
        switch (i) {
            case 0: tod = atof(val[i]); break;
            case 1: act = *val[i]; break;
            case 2: lat = atof(val[i]); break;
            case 3: ns = *val[i]; break;
            case 4: lon = atof(val[i]); break;
            case 5: ew = *val[i]; break;
            case 6: vel = atof(val[i]); break;
            case 7: dir = atof(val[i]); break;
            case 8: date = atof(val[i]); break;
            case 9: ang = atof(val[i]); break;
            case 10: mew = *val[i]; break;
            case 11: mode = *val[i]; break;
        }
    }
    if ((act != 'A' && act != 'V') || (ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') ||
        n <= 0) {
        TRACE(3, "invalid nmea rmc format\n");
        return 0;
    }
    double pos[3] = {(ns == 'S' ? -1.0 : 1.0) * dmm2deg(lat) * D2R,
                     (ew == 'W' ? -1.0 : 1.0) * dmm2deg(lon) * D2R, 0.0};
    ep[2] = std::floor(date / 10000.0);
    ep[1] = std::floor((date - ep[2] * 10000.0) / 100.0);
    ep[0] = date - ep[2] * 10000.0 - ep[1] * 100.0;
    ep[0] += ep[0] < 80.0 ? 2000.0 : 1900.0;
    tod2hms(tod, ep + 3);
    sol->time = utc2gpst(epoch2time(ep));
    pos2ecef(pos, sol->rr);
    sol->stat = mode == 'D' ? SOLQ_DGPS : SOLQ_SINGLE;
    sol->ns = 0;
    sol->type = 0;
    TRACE(5,
          "decode_nmearmc: %s rr=%.3f %.3f %.3f stat=%d ns=%d vel=%.2f dir=%.0f ang=%.0f "
          "mew=%c mode=%c\n",
          tstr(sol->time).c_str(), sol->rr[0], sol->rr[1], sol->rr[2], sol->stat,
          sol->ns, vel, dir, ang, mew, mode);
    return 2;
}

// ZDA: date and time (sets the last time).
int decode_nmeazda(char** val, int n, solrec* sol) {
    TRACE(4, "decode_nmeazda: n=%d\n", n);
    double tod = 0, ep[6] = {};
    for (int i = 0; i < n; i++) {
        switch (i) {
            case 0: tod = atof(val[i]); break;
            case 1: ep[2] = atof(val[i]); break;
            case 2: ep[1] = atof(val[i]); break;
            case 3: ep[0] = atof(val[i]); break;
        }
    }
    tod2hms(tod, ep + 3);
    sol->time = utc2gpst(epoch2time(ep));
    TRACE(5, "decode_nmeazda: %s\n", tstr(sol->time).c_str());
    return 2;
}

// GGA: a solution dated by the last time.
int decode_nmeagga(char** val, int n, gnsstime last, solrec* sol) {
    TRACE(4, "decode_nmeagga: n=%d\n", n);
    double tod = 0, lat = 0, lon = 0, hdop = 0, alt = 0, msl = 0, age = 0;
    char ns = 'N', ew = 'E', ua = ' ', um = ' ';
    int solq = 0, nrcv = 0;
    for (int i = 0; i < n; i++) {
        switch (i) {
            case 0: tod = atof(val[i]); break;
            case 1: lat = atof(val[i]); break;
            case 2: ns = *val[i]; break;
            case 3: lon = atof(val[i]); break;
            case 4: ew = *val[i]; break;
            case 5: solq = atoi(val[i]); break;
            case 6: nrcv = atoi(val[i]); break;
            case 7: hdop = atof(val[i]); break;
            case 8: alt = atof(val[i]); break;
            case 9: ua = *val[i]; break;
            case 10: msl = atof(val[i]); break;
            case 11: um = *val[i]; break;
            case 12: age = atof(val[i]); break;
        }
    }
    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) {
        TRACE(3, "invalid nmea gga format\n");
        return 0;
    }
    if (last.time == 0) {
        TRACE(3, "no date info for nmea gga\n");
        return 0;
    }
    double pos[3] = {(ns == 'S' ? -1.0 : 1.0) * dmm2deg(lat) * D2R,
                     (ew == 'W' ? -1.0 : 1.0) * dmm2deg(lon) * D2R, alt + msl};
    double ep[6];
    time2epoch(gpst2utc(last), ep);
    tod2hms(tod, ep + 3);
    gnsstime t = utc2gpst(epoch2time(ep));
    double tt = timediff(t, last);
    if (tt < -43200.0) {
        t = timeadd(t, 86400.0);
    } else if (tt > 43200.0) {
        t = timeadd(t, -86400.0);
    }
    sol->time = t;
    pos2ecef(pos, sol->rr);
    sol->stat = static_cast<uint8_t>(solq >= 0 && solq <= 8 ? nmea_solq[solq] : 0);
    sol->ns = static_cast<uint8_t>(nrcv >= 0 && nrcv <= 255 ? nrcv : 0);
    sol->age = static_cast<float>(age);
    sol->type = 0;
    TRACE(5, "decode_nmeagga: %s rr=%.3f %.3f %.3f stat=%d ns=%d hdop=%.1f ua=%c um=%c\n",
          tstr(sol->time).c_str(), sol->rr[0], sol->rr[1], sol->rr[2], sol->stat,
          sol->ns, hdop, ua, um);
    return 1;
}

// An NMEA sentence: 1 a solution, 2 a date only, 0 nothing.
int decode_nmea(char* buff, gnsstime last, solrec* sol) {
    TRACE(4, "decode_nmea: buff=%s\n", buff);
    char* val[MAXFIELD];
    int n = 0;
    for (char* p = buff; n < MAXFIELD;) {
        val[n++] = p;
        char* q = strchr(p, ',');
        if (!q) {
            if ((q = strchr(p, '*'))) *q = '\0';
            break;
        }
        *q = '\0';
        p = q + 1;
    }
    if (n < 1) return 0;
    const char* type = val[0] + 3;
    if (!strcmp(type, "RMC")) return decode_nmearmc(val + 1, n - 1, sol);
    if (!strcmp(type, "ZDA")) return decode_nmeazda(val + 1, n - 1, sol);
    if (!strcmp(type, "GGA")) return decode_nmeagga(val + 1, n - 1, last, sol);
    return 0;
}

bool is_nmea(const char* buff) {
    static const char* const talkers[] = {"BD", "QZ", "GA", "GB", "GI", "GL", "GN", "GP", "GQ"};
    if (strlen(buff) < 6 || buff[0] != '$') return false;
    for (const char* t : talkers) {
        if (!strncmp(buff + 1, t, 2)) return true;
    }
    return false;
}

bool is_statrec(const char* buff) {
    static const char* const recs[] = {"POS", "VELACC", "ION", "CLK", "TROP",
                                       "HWBIAS", "TRPG", "SAT", "AMB"};
    if (strlen(buff) <= 6 || buff[0] != '$') return false;
    for (const char* r : recs) {
        if (!strncmp(buff + 1, r, strlen(r))) return true;
    }
    return false;
}

// One assembled line: 1 a solution, 2 a date only, 0 nothing.
int decode_line(char* buff, const solopt* opt, gnsstime last, solrec* sol, double* rb) {
    // The line end is not part of any field.
    size_t len = strlen(buff);
    while (len > 0 && (buff[len - 1] == '\n' || buff[len - 1] == '\r')) buff[--len] = '\0';
    if (is_nmea(buff)) return decode_nmea(buff, last, sol);
    if (is_statrec(buff)) return !strncmp(buff, "$POS", 4) ? decode_solpos(buff, sol) : 0;
    if (buff[0] == '%') {
        TRACE(4, "decode_solhead: buff=%s\n", buff);
        if (strstr(buff, "ref pos") || strstr(buff, "slave pos")) decode_refpos(buff, opt, rb);
        return 0;
    }
    return decode_sol(buff, opt, sol);
}

// Header lines of a file: time system, form and separator.
void readsolopt(FILE* fp, solopt* opt) {
    TRACE(3, "readsolopt:\n");
    std::string line;
    for (int i = 0; i < 100 && readline(fp, line); i++) {
        if (line.size() > static_cast<size_t>(MAXSOLLINE)) line.resize(MAXSOLLINE);
        const char* buff = line.c_str();
        if (buff[0] != '+' && buff[0] != '%') continue;
        if (strstr(buff, "GPST")) {
            opt->timesys = 0;
        } else if (strstr(buff, "UTC")) {
            opt->timesys = 1;
        } else if (strstr(buff, "JST")) {
            opt->timesys = 2;
        }
        // the format line says whether heights are ellipsoidal or geodetic
        if (const char* h = strstr(buff, "lat/lon/height=")) {
            opt->height = strstr(h, "/geodetic") ? 1 : 0;
        }
        struct title {
            const char* text;
            int form, deg;
            const char* next;  // the title that follows it
        };
        static const title titles[] = {
            {"x-ecef(m)", 1, 0, "y-ecef(m)"},
            {"latitude(d'\")", 0, 1, "longitude(d'\")"},
            {"latitude(deg)", 0, 0, "longitude(deg)"},
            {"e-baseline(m)", 2, 0, "n-baseline(m)"},
            {"+SITE/INF", 5, 0, nullptr},
        };
        // the first title found in the line sets the form
        for (const title& t : titles) {
            const char* p = strstr(buff, t.text);
            if (!p) continue;
            opt->solformat = t.form;
            opt->degform = t.deg;
            if (t.form == 5) {
                opt->timesys = 0;
                copystr(opt->fieldsep, " ");
                break;
            }
            // The separator stands between the title and the next one, which
            // is right-aligned in its column: the text between them less its
            // trailing blanks (the pieces of a line may begin with blanks),
            // one blank when nothing else is left. Its first character alone
            // split the lines of a separator like " | " at the blanks.
            const char* a = p + strlen(t.text);
            const char* b = strstr(a, t.next);
            std::string sep;
            if (b) {
                sep.assign(a, b);
                while (sep.size() > 1 && sep.back() == ' ') sep.pop_back();
            } else if (*a && *a != '\r' && *a != '\n') {
                sep.assign(a, 1);
            }
            copystr(opt->fieldsep, sep.c_str());
            break;
        }
    }
}

// Every byte of the file through inputsol; a last line without a line
// feed is decoded too.
void readsoldata(FILE* fp, gnsstime ts, gnsstime te, double tint, int qflag,
                 const solopt* opt, solbuf* solbuf) {
    TRACE(3, "readsoldata:\n");
    unsigned char buf[4096];
    size_t n;
    int last = '\n';
    solbuf->nb = 0;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) {
        for (size_t i = 0; i < n; i++) inputsol(buf[i], ts, te, tint, qflag, opt, solbuf);
        last = buf[n - 1];
    }
    if (last != '\n' && solbuf->nb > 0) inputsol('\n', ts, te, tint, qflag, opt, solbuf);
}

bool earlier(const solrec& a, const solrec& b) { return timediff(a.time, b.time) < 0.0; }

int sort_solbuf(solbuf* solbuf) {
    TRACE(4, "sort_solbuf: n=%d\n", solbuf->n);
    if (solbuf->n <= 0) return 0;
    try {
        solbuf->data.resize(solbuf->n);
        solbuf->data.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        TRACE(1, "sort_solbuf: memory allocation error\n");
        freesolbuf(solbuf);
        return 0;
    }
    std::stable_sort(solbuf->data.begin(), solbuf->data.end(), earlier);
    solbuf->nmax = solbuf->n;
    solbuf->start = 0;
    solbuf->end = solbuf->n - 1;
    return 1;
}

}  // namespace

int cmpsol(const solrec* a, const solrec* b) {
    double tt = timediff(a->time, b->time);
    return tt < 0.0 ? -1 : (tt > 0.0 ? 1 : 0);
}

void initsolbuf(solbuf* solbuf, int cyclic, int nmax) {
    TRACE(3, "initsolbuf: cyclic=%d nmax=%d\n", cyclic, nmax);
    solbuf->n = solbuf->nmax = solbuf->start = solbuf->end = solbuf->nb = 0;
    solbuf->cyclic = cyclic;
    solbuf->time = gnsstime{};
    std::vector<solrec>().swap(solbuf->data);
    for (int i = 0; i < 3; i++) solbuf->rb[i] = 0.0;
    solbuf->buff[0] = '\0';
    if (cyclic) {
        if (nmax <= 2) nmax = 2;
        try {
            solbuf->data.resize(nmax);
            solbuf->nmax = nmax;
        } catch (const std::bad_alloc&) {
            TRACE(1, "initsolbuf: memory allocation error\n");
        }
    }
}

void freesolbuf(solbuf* solbuf) {
    TRACE(3, "freesolbuf: n=%d\n", solbuf->n);
    std::vector<solrec>().swap(solbuf->data);
    solbuf->n = solbuf->nmax = solbuf->start = solbuf->end = solbuf->nb = 0;
    for (int i = 0; i < 3; i++) solbuf->rb[i] = 0.0;
}

int addsol(solbuf* solbuf, const solrec* sol) {
    TRACE(4, "addsol:\n");
    if (solbuf->cyclic) {
        if (solbuf->nmax < 2 || static_cast<int>(solbuf->data.size()) < solbuf->nmax) return 0;
        solbuf->data[solbuf->end] = *sol;
        if (++solbuf->end >= solbuf->nmax) solbuf->end = 0;
        if (solbuf->end == solbuf->start) {
            if (++solbuf->start >= solbuf->nmax) solbuf->start = 0;
        } else {
            solbuf->n++;
        }
        return 1;
    }
    if (solbuf->n >= solbuf->nmax) {
        try {
            if (solbuf->nmax > (1 << 29)) throw std::bad_alloc();
            int nmax = solbuf->nmax <= 0 ? 8192 : solbuf->nmax * 2;
            solbuf->data.resize(nmax);
            solbuf->nmax = nmax;
        } catch (const std::bad_alloc&) {
            TRACE(1, "addsol: memory allocation error\n");
            std::vector<solrec>().swap(solbuf->data);
            solbuf->n = solbuf->nmax = 0;
            return 0;
        }
    }
    solbuf->data[solbuf->n++] = *sol;
    return 1;
}

solrec* getsol(solbuf* solbuf, int index) {
    TRACE(4, "getsol: index=%d\n", index);
    if (index < 0 || solbuf->n <= index) return nullptr;
    int i = solbuf->start + index;
    if (i >= solbuf->nmax) i -= solbuf->nmax;
    return &solbuf->data[i];
}

int inputsol(uint8_t data, gnsstime ts, gnsstime te, double tint, int qflag,
             const solopt* opt, solbuf* solbuf) {
    TRACE(4, "inputsol: data=0x%02x\n", data);
    // A tab is kept: it is the separator of files written with "\t".
    if (data == '$' || (!isprint(data) && data != '\r' && data != '\n' && data != '\t')) {
        solbuf->nb = 0;
    }
    if (data != '\r') solbuf->buff[solbuf->nb++] = static_cast<char>(data);
    if (data != '\n' && solbuf->nb < MAXSOLLINE) return 0;
    solbuf->buff[solbuf->nb] = '\0';
    solbuf->nb = 0;
    if (!strncmp(solbuf->buff, "$_DISCONNECT", 12)) {
        TRACE(3, "disconnect received\n");
        return -1;
    }
    solrec sol{};
    sol.time = solbuf->time;
    int stat = decode_line(solbuf->buff, opt, solbuf->time, &sol, solbuf->rb);
    if (stat <= 0) return 0;
    solbuf->time = sol.time;
    if (stat != 1) return 0;
    if (!screent(sol.time, ts, te, tint)) return 0;
    if (qflag && sol.stat != qflag) return 0;
    return addsol(solbuf, &sol);
}

int readsolt(const char* const* files, int nfile, gnsstime ts, gnsstime te, double tint,
             int qflag, solbuf* solbuf) {
    TRACE(3, "readsolt: nfile=%d\n", nfile);
    initsolbuf(solbuf, 0, 0);
    solopt opt = solopt_default;
    for (int i = 0; i < nfile; i++) {
        FILE* fp = fopen(files[i], "rb");
        if (!fp) {
            TRACE(2, "readsolt: file open error %s\n", files[i]);
            continue;
        }
        readsolopt(fp, &opt);
        rewind(fp);
        readsoldata(fp, ts, te, tint, qflag, &opt, solbuf);
        fclose(fp);
        if (solbuf->n <= 0) TRACE(2, "readsolt: no solution in %s\n", files[i]);
    }
    return sort_solbuf(solbuf);
}

int readsol(const char* const* files, int nfile, solbuf* solbuf) {
    TRACE(3, "readsol: nfile=%d\n", nfile);
    return readsolt(files, nfile, gnsstime{}, gnsstime{}, 0.0, 0, solbuf);
}
