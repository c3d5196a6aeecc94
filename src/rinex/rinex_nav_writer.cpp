// RINEX navigation writer.
//
// Records are formatted into one buffer and written with one fwrite; header
// lines go through the 60-column line helpers of the observation writer.
#include "rinex/rinex_nav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rinex/convopt.h"
#include "rinex/rinex_nav.h"
#include "core/records.h"
#include "rinex/rinex_obs_writer.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"

namespace {

// Nominal URA (m) by accuracy index.
constexpr double ura_nominal[16] = {2.0,   2.8,   4.0,   5.7,    8.0,    11.3,   16.0,   32.0,
                                    64.0,  128.0, 256.0, 512.0,  1024.0, 2048.0, 4096.0, 8192.0};

// Labels of the two RINEX 2 ionosphere lines.
const char* const ion_label[2] = {"ION ALPHA", "ION BETA"};

// Version the navigation files are written at: 4.0x files are written as
// 3.05, the last version of the record layout written here.
int navver(const convopt* opt) { return opt->rnxver >= 400 ? 305 : opt->rnxver; }

double uravalue(int sva) { return sva >= 0 && sva <= 14 ? ura_nominal[sva] : 8192.0; }

// Galileo SISA index to metres.
double sisavalue(int sisa) {
    if (sisa < 0 || sisa > 125) return -1.0;
    if (sisa <= 49) return sisa * 0.01;
    if (sisa <= 74) return 0.5 + (sisa - 50) * 0.02;
    if (sisa <= 99) return 1.0 + (sisa - 75) * 0.04;
    return 2.0 + (sisa - 100) * 0.16;
}

// One record being built: the epoch, then values 3 on the first line and 4 on
// each continuation line.
struct navrec {
    char s[1024];
    int n;
    int nval;
    const char* cont;  // blanks that begin a continuation line
};

// Appends a text: as much as fits before the buffer's terminator is copied,
// the length counts the whole text (snprintf's rule).
void nr_put(navrec* r, const char* text, size_t len) {
    size_t at = static_cast<size_t>(r->n);
    if (at < sizeof(r->s)) {
        size_t k = std::min(len, sizeof(r->s) - 1 - at);
        memcpy(r->s + at, text, k);
        r->s[at + k] = '\0';
    }
    r->n += static_cast<int>(len);
}

void nr_start(navrec* r, const char* epoch, const char* cont) {
    r->n = 0;
    nr_put(r, epoch, strlen(epoch));
    r->nval = 0;
    r->cont = cont;
}

void nr_val(navrec* r, double v) {
    if (r->nval >= 3 && (r->nval - 3) % 4 == 0) {
        nr_put(r, "\n", 1);
        nr_put(r, r->cont, strlen(r->cont));
    }
    char num[32];
    outnavnum(num, v, 12);
    nr_put(r, num, strlen(num));
    r->nval++;
}

int nr_write(FILE* fp, navrec* r) {
    r->s[r->n++] = '\n';
    size_t len = static_cast<size_t>(r->n);
    return fwrite(r->s, 1, len, fp) == len && !ferror(fp) ? 1 : 0;
}

// Epoch of a record: RINEX 3 id line with whole seconds, or RINEX 2 number
// line with seconds of one decimal.
void nav_epoch(char* s, size_t size, bool v3, int sat, int prn2, gnsstime t) {
    double ep[6];
    char dt[40];
    if (v3) {
        char id[4] = "";
        sat2code(sat, id);
        time2epoch_n(t, ep, 0);
        if (epoch2text(ep, 0, ' ', ' ', dt) == 19) {
            snprintf(s, size, "%-3s %.19s", id, dt);
        } else {
            snprintf(s, size, "%-3s %04.0f %02.0f %02.0f %02.0f %02.0f %02.0f", id, ep[0], ep[1],
                     ep[2], ep[3], ep[4], ep[5]);
        }
    } else {
        time2epoch_n(t, ep, 1);
        if (epoch2text(ep, 1, ' ', ' ', dt) == 21) {
            snprintf(s, size, "%2d %.19s", prn2, dt + 2);
        } else {
            snprintf(s, size, "%2d %02d %02.0f %02.0f %02.0f %02.0f %04.1f", prn2,
                     static_cast<int>(ep[0]) % 100, ep[1], ep[2], ep[3], ep[4], ep[5]);
        }
    }
}

void hl_num(rnxhline* l, double v, int d) {
    char num[32];
    outnavnum(num, v, d);
    hl_text(l, num, static_cast<int>(strlen(num)));
}

void out_glut(FILE* fp, const convopt* opt, const navset* nav) {
    int ver = navver(opt);
    if (!opt->outtime || !(opt->navsys & SYS_GLO) || ver < 212) return;
    double utc[4] = {ver >= 303 ? -nav->utc_glo[0] : nav->utc_glo[0], 0.0, 0.0, 0.0};
    out_time_sys(fp, "GLUT", utc);
}

// Header of a one-system RINEX 3 file (Galileo, QZSS, BeiDou, NavIC): none
// below the first version with the system's records.
int outsysnavh(FILE* fp, const convopt* opt, const navset* nav, int sys, const char* systext,
               const char* iontext, const double* ion, int nion, const char* timetext,
               const double* utc) {
    int ver = navver(opt);
    if (ver < rnxnav_minver(sys)) return 0;
    bool sel = (opt->navsys & sys) != 0;
    outrnx_headstart(fp, opt, ver, "N: GNSS NAV DATA", systext);
    if (opt->outiono && sel) out_iono_sys(fp, iontext, ion, nion);
    if (opt->outtime && sel) out_time_sys(fp, timetext, utc);
    if (ver >= 301 && sel) out_leaps(fp, sys, opt, nav);
    return outrnx_headend(fp);
}

}  // namespace

// ---- number field ------------------------------------------------------------

namespace {

// The d significant digits (d <= 12) of a > 0 correctly rounded, into dig,
// and the decimal exponent of the first: the digits and exponent of printf's
// "%.*e" with d - 1 decimals. a is scaled by powers of ten (at most two
// roundings, well below 0.001 of the last digit); false, with nothing
// decided, when the scaled value lies too near a rounding tie or the scale is
// out of the table's reach: printf decides those.
bool navdigits(double a, int d, char* dig, int* exp10) {
    static const double p10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d < 1 || d > 12) return false;
    int e2 = 0;
    std::frexp(a, &e2);
    // 10^e10 <= a within one decade: the guess is corrected below
    int e10 = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
    const double lo = p10[d - 1], hi = p10[d];
    double m = 0.0;
    for (int pass = 0;; pass++) {
        int k = d - 1 - e10;
        if (k >= 0 && k <= 22) {
            m = a * p10[k];
        } else if (k > 22 && k <= 44) {
            m = a * p10[22] * p10[k - 22];
        } else if (k < 0 && k >= -22) {
            m = a / p10[-k];
        } else {
            return false;
        }
        if (m >= lo && m < hi) break;
        if (pass > 0) return false;
        e10 += m >= hi ? 1 : -1;
    }
    double fl = std::floor(m), fr = m - fl;
    if (std::fabs(fr - 0.5) <= 1e-3) return false;
    int64_t n = static_cast<int64_t>(fl) + (fr > 0.5 ? 1 : 0);
    if (n >= static_cast<int64_t>(hi)) {  // rounded up to the next decade
        n /= 10;
        e10++;
    }
    for (int i = d - 1; i >= 0; i--, n /= 10) dig[i] = static_cast<char>('0' + n % 10);
    *exp10 = e10;
    return true;
}

// The number field with d mantissa digits (1-17) and an exponent of at
// least two digits.
void navfield(char* s, double value, int d) {
    double a = std::fabs(value);
    char* p = s;
    *p++ = ' ';
    *p++ = value < 0.0 && a >= 1e-99 && std::isfinite(value) ? '-' : ' ';
    *p++ = '.';
    int e = 0;
    if (!std::isfinite(value) || a < 1e-99) {
        memset(p, '0', static_cast<size_t>(d));
        p += d;
    } else if (int e10 = 0; navdigits(a, d, p, &e10)) {
        p += d;
        e = e10 + 1;
    } else {
        // d significant digits, correctly rounded; a mantissa rounding up to
        // 10^d shows as 1 followed by zeros with the exponent raised.
        char tmp[48];
        snprintf(tmp, sizeof(tmp), "%.*e", d - 1, a);
        *p++ = tmp[0];
        const char* q = tmp + 1;
        if (*q == '.') q++;
        for (int i = 1; i < d; i++) *p++ = *q++;
        const char* x = strchr(tmp, 'e');
        e = (x ? atoi(x + 1) : 0) + 1;
    }
    int ae = e < 0 ? -e : e;
    *p++ = 'D';
    *p++ = e < 0 ? '-' : '+';
    if (ae >= 100) *p++ = static_cast<char>('0' + ae / 100 % 10);
    *p++ = static_cast<char>('0' + ae / 10 % 10);
    *p++ = static_cast<char>('0' + ae % 10);
    *p = '\0';
}

}  // namespace

char* outnavnum(char* s, double value, int d) {
    if (d < 1) d = 1;
    if (d > 17) d = 17;
    navfield(s, value, d);
    // An exponent of three digits (magnitudes from 1e99 on) takes the place
    // of the last mantissa digit, so that the field keeps its width and the
    // fields after it stay in their columns.
    if (d > 1 && strlen(s) > static_cast<size_t>(d + 7)) navfield(s, value, d - 1);
    return s;
}

// ---- header line groups --------------------------------------------------------

void out_iono_sys(FILE* fp, const char* sys, const double* ion, int n) {
    if (n <= 0) return;
    bool any = false;
    for (int i = 0; i < n; i++) any = any || ion[i] != 0.0;
    if (!any) return;
    bool v3 = sys[0] != '\0';
    int lines = (n + 3) / 4 > 1 ? (n + 3) / 4 : 1;
    for (int i = 0; i < lines; i++) {
        char text[8];
        snprintf(text, sizeof(text), "%.3s%c", sys, v3 && n >= 4 ? 'A' + i : ' ');
        rnxhline l;
        hl_init(&l);
        hl_fmt(&l, "%-*s ", v3 ? 4 : 1, text);
        int k = 0;
        for (int j = 4 * i; j < n && j < 4 * i + 4; j++, k++) {
            hl_blank(&l, 1);
            hl_num(&l, ion[j], 4);
        }
        hl_blank(&l, v3 ? 55 - 12 * k : 10);
        hl_write(fp, &l, v3 ? "IONOSPHERIC CORR" : ion_label[i < 2 ? i : 1]);
    }
}

void out_time_sys(FILE* fp, const char* sys, const double* utc) {
    if (utc[0] == 0.0 && utc[1] == 0.0 && utc[2] == 0.0) return;
    rnxhline l;
    hl_init(&l);
    if (sys[0]) {
        hl_fmt(&l, "%-4.4s ", sys);
        hl_num(&l, utc[0], 10);
        hl_num(&l, utc[1], 9);
        hl_fmt(&l, "%7.0f%5.0f%10s", utc[2], utc[3], "");
        hl_write(fp, &l, "TIME SYSTEM CORR");
    } else {
        hl_blank(&l, 3);
        hl_num(&l, utc[0], 12);
        hl_num(&l, utc[1], 12);
        hl_fmt(&l, "%9.0f%9.0f ", utc[2], utc[3]);
        hl_write(fp, &l, "DELTA-UTC: A0,A1,T,W");
    }
}

void out_iono(FILE* fp, int mask, const convopt* opt, const navset* nav) {
    if (!opt->outiono) return;
    int ver = navver(opt), sel = mask & opt->navsys;
    if (sel & SYS_GPS) out_iono_sys(fp, ver < 212 ? "" : "GPS", nav->ion_gps, 8);
    if ((sel & SYS_GAL) && ver >= 212) out_iono_sys(fp, "GAL", nav->ion_gal, 3);
    if ((sel & SYS_QZS) && ver >= 302) out_iono_sys(fp, "QZS", nav->ion_qzs, 8);
    if ((sel & SYS_BDS) && ver >= 302) out_iono_sys(fp, "BDS", nav->ion_bds, 8);
    if ((sel & SYS_IRN) && ver >= 303) out_iono_sys(fp, "IRN", nav->ion_irn, 8);
}

void out_time(FILE* fp, int mask, const convopt* opt, const navset* nav) {
    if (!opt->outtime) return;
    int ver = navver(opt), sel = mask & opt->navsys;
    if (sel & SYS_GPS) out_time_sys(fp, ver < 212 ? "" : "GPUT", nav->utc_gps);
    if ((sel & SYS_GLO) && ver >= 212) out_glut(fp, opt, nav);
    if ((sel & SYS_SBS) && ver >= 212) out_time_sys(fp, "SBUT", nav->utc_sbs);
    if ((sel & SYS_GAL) && ver >= 212) out_time_sys(fp, "GAUT", nav->utc_gal);
    if ((sel & SYS_QZS) && ver >= 302) out_time_sys(fp, "QZUT", nav->utc_qzs);
    if ((sel & SYS_BDS) && ver >= 302) out_time_sys(fp, "BDUT", nav->utc_bds);
    if ((sel & SYS_IRN) && ver >= 303) out_time_sys(fp, "IRUT", nav->utc_irn);
}

void out_leaps(FILE* fp, int sys, const convopt* opt, const navset* nav) {
    if (!opt->outleaps) return;
    int ver = navver(opt);
    const double* row;
    switch (sys) {
        case SYS_GAL: row = nav->utc_gal; break;
        case SYS_QZS: row = nav->utc_qzs; break;
        case SYS_BDS: row = nav->utc_bds; break;
        case SYS_IRN: row = nav->utc_irn; break;
        default: row = nav->utc_gps; break;
    }
    if (row[4] == 0.0) return;
    rnxhline l;
    hl_init(&l);
    if (ver >= 301) {
        const char* text = sys == SYS_BDS ? "BDS" : "";
        if (row[5] != 0.0 || row[6] != 0.0 || row[7] != 0.0) {
            hl_fmt(&l, "%6.0f%6.0f%6.0f%6.0f%3s", row[4], row[7], row[5], row[6], text);
        } else {
            hl_fmt(&l, "%6.0f%18s%3s", row[4], "", text);
        }
    } else {
        if (sys != SYS_GPS) return;
        hl_fmt(&l, "%6.0f", row[4]);
    }
    hl_write(fp, &l, "LEAP SECONDS");
}

// ---- headers -------------------------------------------------------------------

int outrnxnavh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxnavh:\n");
    int ver = navver(opt);
    const char* systext = "";
    if (ver >= 300) {
        systext = outrnx_systext(opt->navsys);
        if (!strcmp(systext, "M: Mixed") && opt->sepnav) systext = "G: GPS";
    }
    outrnx_headstart(fp, opt, ver, ver < 300 ? "N: GPS NAV DATA" : "N: GNSS NAV DATA", systext);
    int mask = opt->sepnav ? SYS_GPS : 0xff;
    out_iono(fp, mask, opt, nav);
    out_time(fp, mask, opt, nav);
    out_leaps(fp, SYS_GPS, opt, nav);
    return outrnx_headend(fp);
}

int outrnxgnavh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxgnavh:\n");
    int ver = navver(opt);
    if (ver < 300) {
        outrnx_headstart(fp, opt, ver, "GLONASS NAV DATA", "");
    } else {
        outrnx_headstart(fp, opt, ver, "N: GNSS NAV DATA", "R: GLONASS");
    }
    out_glut(fp, opt, nav);
    out_leaps(fp, SYS_GPS, opt, nav);
    return outrnx_headend(fp);
}

int outrnxhnavh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxhnavh:\n");
    int ver = navver(opt);
    if (ver < 300) {
        outrnx_headstart(fp, opt, ver, "H: GEO NAV MSG DATA", "");
    } else {
        outrnx_headstart(fp, opt, ver, "N: GNSS NAV DATA", "S: SBAS Payload");
    }
    if (opt->outtime && (opt->navsys & SYS_SBS) && ver >= 212) {
        out_time_sys(fp, "SBUT", nav->utc_sbs);
    }
    out_leaps(fp, SYS_GPS, opt, nav);
    return outrnx_headend(fp);
}

int outrnxlnavh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxlnavh:\n");
    return outsysnavh(fp, opt, nav, SYS_GAL, "E: Galileo", "GAL", nav->ion_gal, 3, "GAUT",
                      nav->utc_gal);
}

int outrnxqnavh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxqnavh:\n");
    return outsysnavh(fp, opt, nav, SYS_QZS, "J: QZSS", "QZS", nav->ion_qzs, 8, "QZUT",
                      nav->utc_qzs);
}

int outrnxcnavh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxcnavh:\n");
    return outsysnavh(fp, opt, nav, SYS_BDS, "C: BeiDou", "BDS", nav->ion_bds, 8, "BDUT",
                      nav->utc_bds);
}

int outrnxinavh(FILE* fp, const convopt* opt, const navset* nav) {
    TRACE(3, "outrnxinavh:\n");
    return outsysnavh(fp, opt, nav, SYS_IRN, "I: IRNSS", "IRN", nav->ion_irn, 8, "IRUT",
                      nav->utc_irn);
}

// ---- records -------------------------------------------------------------------

int rnxnav_minver(int sys) {
    switch (sys) {
        case SYS_GPS: return 1;
        case SYS_GAL: return 212;
        case SYS_QZS:
        case SYS_BDS: return 302;
        case SYS_IRN: return 303;
        default: return 0;
    }
}

int outrnxnavb(FILE* fp, const convopt* opt, const ephrec* eph) {
    TRACE(3, "outrnxnavb: sat=%2d\n", eph->sat);
    int ver = navver(opt), prn = 0;
    int sys = satsys(eph->sat, &prn);
    if (!(sys & opt->navsys)) return 0;
    const int minver = rnxnav_minver(sys);
    if (!minver || ver < minver) return 0;
    const bool v3 = sys != SYS_GPS || ver >= 300;
    gnsstime toc = sys == SYS_BDS ? gpst2bdt(eph->toc) : eph->toc;
    char epoch[64];
    nav_epoch(epoch, sizeof(epoch), v3, eph->sat, prn, toc);

    navrec r;
    nr_start(&r, epoch, v3 ? "    " : "   ");
    nr_val(&r, eph->f0);
    nr_val(&r, eph->f1);
    nr_val(&r, eph->f2);

    nr_val(&r, eph->iode);
    nr_val(&r, eph->crs);
    nr_val(&r, eph->deln);
    nr_val(&r, eph->m0);

    nr_val(&r, eph->cuc);
    nr_val(&r, eph->e);
    nr_val(&r, eph->cus);
    nr_val(&r, std::sqrt(eph->a));

    nr_val(&r, eph->toes);
    nr_val(&r, eph->cic);
    nr_val(&r, eph->omg0);
    nr_val(&r, eph->cis);

    nr_val(&r, eph->i0);
    nr_val(&r, eph->crc);
    nr_val(&r, eph->omg);
    nr_val(&r, eph->omgd);

    bool gq = sys == SYS_GPS || sys == SYS_QZS;
    nr_val(&r, eph->idot);
    nr_val(&r, eph->code);
    nr_val(&r, eph->week);
    nr_val(&r, gq ? eph->flag : 0);

    nr_val(&r, sys == SYS_GAL ? sisavalue(eph->sva) : uravalue(eph->sva));
    nr_val(&r, eph->svh);
    nr_val(&r, eph->tgd[0]);
    if (gq) {
        nr_val(&r, eph->iodc);
    } else if (sys == SYS_GAL || sys == SYS_BDS) {
        nr_val(&r, eph->tgd[1]);
    } else {
        nr_val(&r, 0.0);
    }

    // A record whose transmission time no message gave (a decoder that had
    // no time yet) says "not known" (0.9999e9) rather than the 1970 time's
    // seconds, some -1.6e9 s from its week.
    if (timeisset(eph->ttr)) {
        int week = 0;
        double tow =
            sys == SYS_BDS ? time2bdt(gpst2bdt(eph->ttr), &week) : time2gpst(eph->ttr, &week);
        nr_val(&r, tow + (week - eph->week) * 604800.0);
    } else {
        nr_val(&r, NAV_TTR_UNKNOWN);
    }
    switch (sys) {
        case SYS_GPS: nr_val(&r, eph->fit); break;
        case SYS_QZS: nr_val(&r, eph->fit > 2.0 ? 1.0 : 0.0); break;
        case SYS_BDS: nr_val(&r, eph->iodc); break;
        default: nr_val(&r, 0.0); break;
    }
    return nr_write(fp, &r);
}

int outrnxgnavb(FILE* fp, const convopt* opt, const gephrec* geph) {
    TRACE(3, "outrnxgnavb: sat=%2d\n", geph->sat);
    int ver = navver(opt), prn = 0;
    if (!(opt->navsys & SYS_GLO) || satsys(geph->sat, &prn) != SYS_GLO) return 0;
    bool v3 = ver >= 300;
    char epoch[64];
    nav_epoch(epoch, sizeof(epoch), v3, geph->sat, prn, gpst2utc(geph->toe));

    double tof = time2gpst(gpst2utc(geph->tof), nullptr);
    if (!v3) tof = std::fmod(tof, 86400.0);

    navrec r;
    nr_start(&r, epoch, v3 ? "    " : "   ");
    nr_val(&r, -geph->taun);
    nr_val(&r, geph->gamn);
    nr_val(&r, tof);
    // The health field holds Bn; below 3.05, where the other health bits
    // have no field, it also says unhealthy for a satellite that is so by
    // them (ln set, or the almanac's Cn clear), which read back as healthy.
    const int health = ver >= 305 ? geph->svh & 1 : glo_unhealthy(geph->svh) ? 1 : 0;
    const double extra[3] = {static_cast<double>(health), static_cast<double>(geph->frq),
                             static_cast<double>(geph->age)};
    for (int i = 0; i < 3; i++) {
        nr_val(&r, geph->pos[i] / 1e3);
        nr_val(&r, geph->vel[i] / 1e3);
        nr_val(&r, geph->acc[i] / 1e3);
        nr_val(&r, extra[i]);
    }
    if (ver >= 305) {
        nr_val(&r, geph->flags);
        nr_val(&r, geph->dtaun);
        nr_val(&r, geph->sva);
        nr_val(&r, (geph->svh >> 1) & 7);
    }
    return nr_write(fp, &r);
}

int outrnxhnavb(FILE* fp, const convopt* opt, const sephrec* seph) {
    TRACE(3, "outrnxhnavb: sat=%2d\n", seph->sat);
    int ver = navver(opt), prn = 0;
    if (!(opt->navsys & SYS_SBS) || satsys(seph->sat, &prn) != SYS_SBS) return 0;
    bool v3 = ver >= 300;
    char epoch[64];
    nav_epoch(epoch, sizeof(epoch), v3, seph->sat, prn - 100, seph->t0);

    navrec r;
    nr_start(&r, epoch, v3 ? "    " : "   ");
    nr_val(&r, seph->af0);
    nr_val(&r, seph->af1);
    nr_val(&r, time2gpst(seph->tof, nullptr));
    const double extra[3] = {static_cast<double>(seph->svh), uravalue(seph->sva), 0.0};
    for (int i = 0; i < 3; i++) {
        nr_val(&r, seph->pos[i] / 1e3);
        nr_val(&r, seph->vel[i] / 1e3);
        nr_val(&r, seph->acc[i] / 1e3);
        nr_val(&r, extra[i]);
    }
    return nr_write(fp, &r);
}
