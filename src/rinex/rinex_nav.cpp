// RINEX navigation records.
#include "rinex/rinex_nav.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "core/records.h"
#include "rinex/rinex_header.h"
#include "core/satellite.h"
#include "core/setutil.h"
#include "core/timesys.h"
#include "core/trace.h"

constexpr int MAXNAVVAL = 64;

int uraindex(double value) {
    static const double ura_eph[] = {2.4,   3.4,   4.85,  6.85,   9.65,   13.65,  24.0,  48.0,
                                     96.0,  192.0, 384.0, 768.0,  1536.0, 3072.0, 6144.0};
    int i = 0;
    for (; i < 15; i++) {
        if (ura_eph[i] >= value) break;
    }
    return i;
}

int uraindex_var(double var) { return uraindex(var > 0.0 ? std::sqrt(var) : var); }

int sisaindex(double value) {
    if (!(value >= 0.0 && value <= 6.0)) return 255;
    if (value <= 0.49) return (int)std::round(value / 0.01);
    if (value <= 0.98) return (int)std::round((value - 0.5) / 0.02) + 50;
    if (value <= 1.96) return (int)std::round((value - 1.0) / 0.04) + 75;
    return (int)std::round((value - 2.0) / 0.16) + 100;
}

// Integer fields of a record: truncated toward zero within a range that
// every later use of the value stays defined in.
static int ival(double v) { return rnx_int(v, -1000000000, 1000000000); }

// Moves t by a week toward t0 when more than half a week away.
static gnsstime adjweek(gnsstime t, gnsstime t0) {
    double tt = timediff(t, t0);
    if (tt < -302400.0) return timeadd(t, 604800.0);
    if (tt > 302400.0) return timeadd(t, -604800.0);
    return t;
}

// Moves t by a day toward t0 when more than half a day away.
static gnsstime adjday(gnsstime t, gnsstime t0) {
    double tt = timediff(t, t0);
    if (tt < -43200.0) return timeadd(t, 86400.0);
    if (tt > 43200.0) return timeadd(t, -86400.0);
    return t;
}

// ---- record decoders -------------------------------------------------------

// The transmission time field holds 0.9999E9 when the time is not known
// (simulators write it on every record): such a record is taken as sent at
// its clock epoch, not 1653 weeks after its week.
static bool ttr_unknown(double v) { return v >= NAV_TTR_UNKNOWN; }

static int decode_eph(double ver, int sat, gnsstime toc, const double* d, ephrec* eph) {
    TRACE(4, "decode_eph: ver=%.2f sat=%2d\n", ver, sat);
    int sys = satsys(sat, nullptr);
    if (!(sys & (SYS_GPS | SYS_GAL | SYS_QZS | SYS_BDS | SYS_IRN))) {
        TRACE(4, "ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    *eph = ephrec{};
    eph->sat = sat;
    eph->toc = toc;
    eph->f0 = d[0];
    eph->f1 = d[1];
    eph->f2 = d[2];
    eph->a = d[10] * d[10];
    eph->e = d[8];
    eph->i0 = d[15];
    eph->omg0 = d[13];
    eph->omg = d[17];
    eph->m0 = d[6];
    eph->deln = d[5];
    eph->omgd = d[18];
    eph->idot = d[19];
    eph->crc = d[16];
    eph->crs = d[4];
    eph->cuc = d[7];
    eph->cus = d[9];
    eph->cic = d[12];
    eph->cis = d[14];
    eph->iode = ival(d[3]);
    eph->toes = d[11];
    eph->week = ival(d[21]);
    eph->svh = ival(d[24]);
    eph->tgd[0] = d[25];

    if (sys == SYS_BDS) {
        eph->toc = bdt2gpst(toc);
        eph->iodc = ival(d[28]);
        eph->tgd[1] = d[26];
        eph->sva = uraindex(d[23]);
        eph->toe = adjweek(bdt2gpst(bdt2time(eph->week, d[11])), eph->toc);
        eph->ttr = ttr_unknown(d[27]) ? eph->toc
                                      : adjweek(bdt2gpst(bdt2time(eph->week, d[27])), eph->toc);
    } else {
        if (sys == SYS_GPS || sys == SYS_QZS) {
            eph->iodc = ival(d[26]);
            eph->code = ival(d[20]);
            eph->flag = ival(d[22]);
            eph->sva = uraindex(d[23]);
            eph->fit = sys == SYS_GPS ? d[28] : (d[28] == 0.0 ? 2.0 : 4.0);
        } else if (sys == SYS_GAL) {
            eph->code = ival(d[20]);
            eph->sva = sisaindex(d[23]);
            eph->tgd[1] = d[26];
        } else {  // NavIC
            eph->sva = uraindex(d[23]);
        }
        eph->toe = adjweek(gpst2time(eph->week, d[11]), toc);
        eph->ttr = ttr_unknown(d[27]) ? toc : adjweek(gpst2time(eph->week, d[27]), toc);
    }
    if (eph->iode < 0 || eph->iode > 1023) {
        TRACE(2, "rinex nav invalid: sat=%2d iode=%d\n", sat, eph->iode);
    }
    if (eph->iodc < 0 || eph->iodc > 1023) {
        TRACE(2, "rinex nav invalid: sat=%2d iodc=%d\n", sat, eph->iodc);
    }
    return 1;
}

static int decode_geph(double ver, int sat, gnsstime toc, const double* d, gephrec* geph) {
    TRACE(4, "decode_geph: ver=%.2f sat=%2d\n", ver, sat);
    if (satsys(sat, nullptr) != SYS_GLO) {
        TRACE(4, "glonass ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    *geph = gephrec{};
    geph->sat = sat;
    int week;
    double tow = time2gpst(toc, &week);  // UTC as written, counted in GPS weeks
    gnsstime toe = gpst2time(week, std::floor((tow + 450.0) / 900.0) * 900.0);
    double dow = std::floor(tow / 86400.0);
    double tod = ver >= 3.0 - 1e-9 ? std::fmod(d[2], 86400.0) : d[2];
    gnsstime tof = adjday(gpst2time(week, tod + dow * 86400.0), toe);
    geph->toe = utc2gpst(toe);
    geph->tof = utc2gpst(tof);
    geph->iode = (int)(std::fmod(tow + 10800.0, 86400.0) / 900.0 + 0.5);
    geph->taun = -d[0];
    geph->gamn = d[1];
    for (int i = 0; i < 3; i++) {
        geph->pos[i] = d[3 + 4 * i] * 1e3;
        geph->vel[i] = d[4 + 4 * i] * 1e3;
        geph->acc[i] = d[5 + 4 * i] * 1e3;
    }
    geph->svh = ival(d[6]);
    geph->frq = ival(d[10]);
    geph->age = ival(d[14]);
    if (ver >= 3.05 - 1e-9) {
        geph->flags = ival(d[15]);
        geph->dtaun = d[16];
        geph->sva = ival(d[17]);
        geph->svh = rnx_int(d[6], 0, 0xffff) | (rnx_int(d[18], 0, 0xffff) << 1);
    }
    if (geph->frq >= 129) geph->frq -= 256;  // 8-bit two's complement
    if (geph->frq < -7 || geph->frq > 13) {
        TRACE(2, "rinex gnav invalid freq: sat=%2d fn=%d\n", sat, geph->frq);
    }
    return 1;
}

static int decode_seph(double ver, int sat, gnsstime toc, const double* d, sephrec* seph) {
    TRACE(4, "decode_seph: ver=%.2f sat=%2d\n", ver, sat);
    if (satsys(sat, nullptr) != SYS_SBS) {
        TRACE(4, "geo ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    *seph = sephrec{};
    seph->sat = sat;
    seph->t0 = toc;
    int week;
    time2gpst(toc, &week);
    seph->tof = adjweek(gpst2time(week, d[2]), toc);
    seph->af0 = d[0];
    seph->af1 = d[1];
    for (int i = 0; i < 3; i++) {
        seph->pos[i] = d[3 + 4 * i] * 1e3;
        seph->vel[i] = d[4 + 4 * i] * 1e3;
        seph->acc[i] = d[5 + 4 * i] * 1e3;
    }
    seph->svh = ival(d[6]);
    seph->sva = uraindex(d[10]);
    return 1;
}

// ---- one record ------------------------------------------------------------

// The message name of a version 4 record header line ("> EPH G01 LNAV"),
// from column 11 on.
static std::string v4_message(const std::string& line) {
    if (line.size() <= 10) return {};  // a header line cut before the name
    size_t p = 10;
    while (p < line.size() && line[p] == ' ') p++;
    size_t q = p;
    while (q < line.size() && line[q] != ' ') q++;
    return line.substr(p, q - p);
}

static bool v4_oneof(const std::string& m, std::initializer_list<const char*> names) {
    for (const char* s : names) {
        if (m == s) return true;
    }
    return false;
}

// The ephemeris messages of the 3.x layout, which are decoded.
static bool v4_decoded(const std::string& m) {
    return v4_oneof(m, {"LNAV", "INAV", "FNAV", "D1", "D2", "FDMA", "SBAS"});
}

// A record header of a known system letter (column 7).
static bool v4_knownsys(const std::string& line) {
    const char c = rnx_chr(line, 6);
    return c != ' ' && c != '\0' && strchr("GRECJIS", c) != nullptr;
}

// The messages of the 3.x layout are decoded; every other message (CNAV,
// CNV1-3, STO, EOP ...) is read past, as is an ephemeris of a system letter
// no system has.
static bool v4_supported(const std::string& line) {
    return !line.compare(0, 5, "> EPH") && v4_knownsys(line) && v4_decoded(v4_message(line));
}

// Records read past that the format has: the later ephemeris messages and
// the time offset, earth orientation and ionosphere records. Any other
// header line (a damaged one, one cut short, a kind of record the reader
// does not know) is said in the trace; the lines up to the next record are
// read past with it.
static bool v4_known(const std::string& line) {
    const std::string m = v4_message(line);
    if (m.empty() || !v4_knownsys(line)) return false;
    if (!line.compare(0, 5, "> EPH")) {
        return v4_decoded(m) || v4_oneof(m, {"CNAV", "CNV1", "CNV2", "CNV3", "L1NV", "L1OC", "L3OC"});
    }
    return !line.compare(0, 5, "> STO") || !line.compare(0, 5, "> EOP") ||
           !line.compare(0, 5, "> ION");
}

// A record read past whose body has a damaged line (its lines 80 columns
// wide): its values are not taken.
static bool damaged_body(const std::vector<std::string>& body) {
    for (const std::string& l : body) {
        if (rnx_damagedline(l, 4 + 4 * 19)) return true;
    }
    return false;
}

// Version 4 ionosphere records take the place of the IONOSPHERIC CORR header
// lines of 3.x files: Klobuchar alpha0-3, beta0-3 of GPS and QZSS (LNAV or
// CNAV), BeiDou (D1/D2) and NavIC (LNAV), NeQuick ai0-ai2 and flags of
// Galileo (IFNV). The BeiDou BDGIM (CNVX) has no row. The first record of a
// system in a file sets its row, as a header would (the first set of a
// merged file is what its 3.x header gives); *filled holds the systems of
// the file set so far.
static void v4_ion(const std::string& head, const std::vector<std::string>& body, navset* nav,
                   int* filled) {
    if (!nav || !filled || head.compare(0, 5, "> ION") || body.empty()) return;
    const char sys = rnx_chr(head, 6);
    const std::string m = v4_message(head);
    double* row = nullptr;
    int n = NION, bit = 0;
    if (sys == 'G' && (m == "LNAV" || m == "CNVX")) row = nav->ion_gps, bit = SYS_GPS;
    else if (sys == 'J' && (m == "LNAV" || m == "CNVX")) row = nav->ion_qzs, bit = SYS_QZS;
    else if (sys == 'C' && m == "D1D2") row = nav->ion_bds, bit = SYS_BDS;
    else if (sys == 'I' && m == "LNAV") row = nav->ion_irn, bit = SYS_IRN;
    else if (sys == 'E' && m == "IFNV") row = nav->ion_gal, bit = SYS_GAL, n = NION_GAL;
    if (!row) return;
    // a damaged record (NUL bytes, a line run into others) sets nothing:
    // the system's next record does
    if (damaged_body(body)) {
        TRACE(2, "rinex nav: damaged ionosphere record of %c passed over\n", sys);
        return;
    }
    if (*filled & bit) return;
    *filled |= bit;
    double d[NION] = {};
    int k = 0;
    for (int j = 0; j < 3 && k < n; j++) d[k++] = rnx_num(body[0], 23 + 19 * (size_t)j, 19);
    for (size_t l = 1; l < body.size() && k < n; l++) {
        for (int j = 0; j < 4 && k < n; j++) d[k++] = rnx_num(body[l], 4 + 19 * (size_t)j, 19);
    }
    for (int i = 0; i < n; i++) row[i] = d[i];
    TRACE(3, "rinex nav: ionosphere of %c %s from a record\n", sys, m.c_str());
}

// Version 4 system time offset records take the place of the TIME SYSTEM
// CORR header lines of 3.x files for the systems whose weeks are those of
// GPS time: GPUT, GAUT and QZUT give A0 and A1 of the body's second line and
// the reference time of the record's epoch (the t_ot of the message, written
// in the system's own time) as time of week and week. The first record of a
// system in a file sets its row, as the ionosphere records do; their bits
// are kept in *filled shifted by STO_SHIFT. Other offsets (BeiDou, GLONASS,
// NavIC, SBAS, GNSS-GNSS) are left: their records give no reference time
// of the 3.x conventions.
constexpr int STO_SHIFT = 8;

static void v4_sto(const std::string& head, const std::vector<std::string>& body, navset* nav,
                   int* filled) {
    if (!nav || !filled || head.compare(0, 5, "> STO") || body.size() < 2) return;
    const std::string id = body[0].size() >= 28 ? body[0].substr(24, 4) : std::string();
    double* row = nullptr;
    int bit = 0;
    if (id == "GPUT") row = nav->utc_gps, bit = SYS_GPS;
    else if (id == "GAUT") row = nav->utc_gal, bit = SYS_GAL;
    else if (id == "QZUT") row = nav->utc_qzs, bit = SYS_QZS;
    if (!row || (*filled & (bit << STO_SHIFT))) return;
    // a damaged record (NUL bytes, a line run into others) sets nothing:
    // the system's next record does
    if (damaged_body(body)) {
        TRACE(2, "rinex nav: damaged time offset record %s passed over\n", id.c_str());
        return;
    }
    gnsstime t;
    if (rnx_time(body[0], 4, 19, &t)) return;
    *filled |= bit << STO_SHIFT;
    int week;
    row[2] = time2gpst(t, &week);
    row[3] = week;
    row[0] = rnx_num(body[1], 23, 19);
    row[1] = rnx_num(body[1], 42, 19);
    TRACE(3, "rinex nav: time offset %s from a record\n", id.c_str());
}

// The rows of the version 4 records read past: ionosphere and time offsets.
static void v4_rows(const std::string& head, const std::vector<std::string>& body, navset* nav,
                    int* filled) {
    v4_ion(head, body, nav, filled);
    v4_sto(head, body, nav, filled);
}

// One record as readrnxnavb; with joined set, a header line where a record
// begins (files joined end to end) gives 2 and sets *joined. Version 4
// ionosphere records read past go to nav when it is given (v4_ion).
static int readnavb(FILE* fp, const char* opt, double ver, int sys, int* type, ephrec* eph,
                    gephrec* geph, sephrec* seph, bool* joined, navset* nav, int* ionset) {
    TRACE(4, "readrnxnavb: ver=%.2f sys=%d\n", ver, sys);
    int mask = rnx_sysmask(opt);
    std::string line;
    if (!rnx_readline(fp, line)) return -1;
    if (joined && rnx_headerline(line)) {
        *joined = true;
        return 2;
    }
    if (ver >= 4.0 - 1e-9) {
        while (rnx_chr(line, 0) == '>') {
            bool ok = v4_supported(line);
            const std::string head = line;
            if (!ok && !v4_known(head)) {
                TRACE(2, "rinex nav record of unknown kind read past: %.20s\n", head.c_str());
            }
            long at = ftell(fp);  // start of the line read next
            if (!rnx_readline(fp, line)) {
                TRACE(2, "rinex nav record without lines at the end of the file: %.20s\n",
                      head.c_str());
                return -1;
            }
            // a record of its header line alone: the line after it is the
            // next record's header, not this one's epoch line
            if (ok && rnx_chr(line, 0) == '>') {
                TRACE(2, "rinex nav record without lines: %.20s\n", head.c_str());
                continue;
            }
            // and at the end of a file joined to the next, the line after it
            // is that file's header: given back to be read as one
            if (ok && rnx_headerline(line) && at >= 0 && fseek(fp, at, SEEK_SET) == 0) {
                TRACE(2, "rinex nav record without lines: %.20s\n", head.c_str());
                return 0;
            }
            if (ok) break;
            std::vector<std::string> body;
            bool more = true;
            while (more && rnx_chr(line, 0) != '>') {
                // a file joined end to end after a record read past: its
                // header is left to be read as the next record's first line
                // (it was taken for the record's body, and all records of
                // a joined 3.x file with it)
                if (rnx_headerline(line) && at >= 0 && fseek(fp, at, SEEK_SET) == 0) {
                    v4_rows(head, body, nav, ionset);
                    return 0;
                }
                body.push_back(line);
                at = ftell(fp);
                more = rnx_readline(fp, line);
            }
            v4_rows(head, body, nav, ionset);
            if (!more) return -1;
        }
    }
    // Epoch line: satellite, toc and values 0-2.
    int sat = 0;
    size_t col;
    if (ver >= 3.0 - 1e-9 || sys == SYS_GAL || sys == SYS_QZS) {
        char id[4] = {rnx_chr(line, 0), rnx_chr(line, 1), rnx_chr(line, 2), '\0'};
        if (id[1] == ' ') id[1] = '0';
        sat = satid2no(id);
        col = 4;
        if (ver >= 3.0 - 1e-9) {
            sys = satsys(sat, nullptr);
            if (!sys) sys = id[0] == 'R' ? SYS_GLO : id[0] == 'S' ? SYS_SBS : SYS_GPS;
        }
    } else {
        int prn = rnx_int(rnx_num(line, 0, 2), 0, 99);
        col = 3;
        if (sys == SYS_GLO) sat = satno(SYS_GLO, prn);
        else if (sys == SYS_SBS) sat = satno(SYS_SBS, prn + 100);
        else if (93 <= prn && prn <= 97) sat = satno(SYS_QZS, prn + 100);
        else sat = satno(SYS_GPS, prn);
    }
    if (!sys) sys = SYS_GPS;
    gnsstime toc{};
    if (rnx_time(line, col, 19, &toc) || (toc.time == 0 && toc.sec == 0.0)) {
        TRACE(2, "rinex nav toc error: %23.23s\n", line.c_str());
        return 0;
    }
    double d[MAXNAVVAL] = {};
    int nval = 0;
    bool bad = rnx_damagedline(line, col + 4 * 19);
    for (int j = 0; j < 3; j++) d[nval++] = rnx_num(line, col + 19 * (j + 1), 19);
    int last = (sys == SYS_GLO) ? (ver >= 3.05 - 1e-9 ? 18 : 14) : sys == SYS_SBS ? 14 : 30;
    while (nval <= last) {
        const long pos = ftell(fp);
        if (!rnx_readline(fp, line)) {
            TRACE(2, "rinex nav record cut by the end of the file: sat=%d\n", sat);
            return -1;
        }
        // A line with text where an orbit line has its indent begins the
        // next record, and a header line the next file joined to this one:
        // this record was cut short (a damaged or truncated file, a writer
        // that left lines out). The line is given back, and this record,
        // whose values would be the next one's, is dropped.
        if (line.find_first_not_of(' ') < col || rnx_headerline(line)) {
            TRACE(2, "rinex nav record cut short: sat=%d %.23s\n", sat, line.c_str());
            if (pos >= 0) fseek(fp, pos, SEEK_SET);
            return 0;
        }
        bad = bad || rnx_damagedline(line, col + 4 * 19);
        for (int j = 0; j < 4 && nval < MAXNAVVAL; j++) d[nval++] = rnx_num(line, col + 19 * j, 19);
    }
    if (bad) {
        TRACE(2, "rinex nav record with a damaged line dropped: sat=%d\n", sat);
        return 0;
    }
    if (!(sys & mask)) return 0;
    if (sys == SYS_GLO) {
        *type = NAVREC_GEPH;
        return decode_geph(ver, sat, toc, d, geph);
    }
    if (sys == SYS_SBS) {
        *type = NAVREC_SEPH;
        return decode_seph(ver, sat, toc, d, seph);
    }
    *type = NAVREC_EPH;
    return decode_eph(ver, sat, toc, d, eph);
}

int readrnxnavb(FILE* fp, const char* opt, double ver, int sys, int* type, ephrec* eph,
                gephrec* geph, sephrec* seph, navset* nav, int* ionset) {
    return readnavb(fp, opt, ver, sys, type, eph, geph, seph, nullptr, nav, ionset);
}

int rnx_navsys(char t, int sys) {
    switch (t) {
        case 'N': return sys;
        case 'G': return SYS_GLO;
        case 'H': return SYS_SBS;
        case 'L': return SYS_GAL;
        case 'J': return SYS_QZS;
        default: return -1;
    }
}

// ---- whole body ------------------------------------------------------------

// Appends rec to v, growing a full array by its size, at least 1024
// records. On failure the array is released and false returned.
template <class T>
static bool append(std::vector<T>& v, const T& rec, const char* msg) {
    constexpr std::size_t step = 1024;
    try {
        reserve_one(v, step);
        v.push_back(rec);
        return true;
    } catch (const std::bad_alloc&) {
        TRACE(1, "%s malloc error: n=%d\n", msg, (int)grown_capacity(v, step));
        std::vector<T>().swap(v);
        return false;
    }
}

// The header of a navigation file joined end to end, its first line at
// position pos: read again from there, it gives the version and system of
// the records after it. False when they cannot go on: the stream cannot be
// rewound (a pipe), or the file joined is no navigation file.
static bool joined_navh(FILE* fp, long pos, double* ver, int* sys, navset* nav) {
    if (pos < 0 || fseek(fp, pos, SEEK_SET) != 0) return false;
    obstypetab tobs{};
    char t = ' ';
    int tsys;
    if (!readrnxh(fp, ver, &t, sys, &tsys, &tobs, nav, nullptr, 0)) return false;
    const int s = rnx_navsys(t, *sys);
    if (s < 0) {
        TRACE(2, "rinex nav: a joined file of type %c ends the records\n", t);
        return false;
    }
    *sys = s;
    return true;
}

int readrnxnav(FILE* fp, const char* opt, double ver, int sys, navset* nav) {
    TRACE(3, "readrnxnav: ver=%.2f sys=%d\n", ver, sys);
    if (!nav) return 0;
    ephrec eph;
    gephrec geph;
    sephrec seph;
    int type = 0, st, ionset = 0;
    for (;;) {
        const long pos = ftell(fp);
        bool joined = false;
        st = readnavb(fp, opt, ver, sys, &type, &eph, &geph, &seph, &joined, nav, &ionset);
        if (st < 0) break;
        if (joined) {
            // files joined end to end (cat of a GPS and a GLONASS file): the
            // records after a header are those of its version and system,
            // not of the first file's (GLONASS records of 4 lines read as
            // GPS ones of 8)
            if (!joined_navh(fp, pos, &ver, &sys, nav)) break;
            ionset = 0;
            continue;
        }
        if (st == 0) continue;
        bool ok = type == NAVREC_EPH    ? append(nav->eph, eph, "decode_eph")
                  : type == NAVREC_GEPH ? append(nav->geph, geph, "decode_geph")
                                        : append(nav->seph, seph, "decode_seph");
        if (!ok) return 0;
    }
    return !nav->eph.empty() || !nav->geph.empty() || !nav->seph.empty();
}
