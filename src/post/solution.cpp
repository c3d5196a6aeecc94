// Solution output: option lines, header and solution lines in the text forms
// and as NMEA sentences.
#include "post/solution.h"

#include <cmath>
#include <cstdlib>

#include "core/frames.h"
#include "post/geoid.h"
#include "core/matrix.h"
#include "post/nmea.h"
#include "core/setutil.h"
#include "core/textbuf.h"
#include "core/trace.h"

namespace {

const char* const s_posmode[] = {"Single",      "DGPS",          "Kinematic",     "Static",
                                 "Static-Start", "Moving-Base",  "Fixed",         "PPP Kinematic",
                                 "PPP Static",   "PPP Fixed"};
const char* const s_freq[] = {"L1",          "L1+L2/E5b",  "L1+L2/E5b+L5", "L1+L2/E5b+L5+L6",
                              "L1+2+3+4+5", "L1+2+3+4+5+6"};
const char* const s_soltype[] = {"Forward", "Backward", "Combined-Phase Reset",
                                 "Combined-No Phase Reset"};
const char* const s_ionoopt[] = {"OFF",          "Broadcast", "SBAS",          "Iono-Free LC",
                                 "Estimate TEC", "IONEX TEC", "QZSS Broadcast"};
const char* const s_tropopt[] = {"OFF", "Saastamoinen", "SBAS", "Estimate ZTD",
                                 "Estimate ZTD+Grad"};
const char* const s_ephopt[] = {"Broadcast",         "Precise",           "Broadcast+SBAS",
                                "Broadcast+SSR APC", "Broadcast+SSR CoM", "Precise (CoM)"};
const char* const s_armode[] = {"OFF", "Continuous", "Instantaneous", "Fix and Hold"};
const char* const s_gloarmode[] = {"OFF", "ON", "AutoCal", "Fix and Hold"};
const char* const s_datum[] = {"WGS84", "Tokyo"};
const char* const s_height[] = {"ellipsoidal", "geodetic"};
const char* const s_timesys[] = {"GPST", "UTC ", "JST "};

// Systems of the "navi sys" line in their order of listing.
const int s_navsys[] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_BDS, SYS_IRN, SYS_SBS};
const char* const s_navsysname[] = {"GPS", "GLONASS", "Galileo", "QZSS", "BDS", "NavIC", "SBAS"};

const char COMMENTH[] = "%";  // first characters of header lines

// Label i of a table; an index outside it gives the empty text.
template <size_t N>
const char* label(const char* const (&table)[N], int i) {
    return i >= 0 && i < static_cast<int>(N) ? table[i] : "";
}

// Standard deviation of a variance (0 when negative) and the signed root of
// a covariance.
double sqvar(double c) { return c >= 0.0 ? std::sqrt(c) : 0.0; }
double sqcov(double c) { return c >= 0.0 ? std::sqrt(c) : -std::sqrt(-c); }

int timedec(const solopt* opt) {
    return opt->timendec < 0 ? 0 : opt->timendec > 20 ? 20 : opt->timendec;
}

// Time text of a solution (s holds 64 characters): calendar date and time
// or GPS week and time of week in the output time system. A time of week
// that would print as 604800 is the start of the next week.
void soltime(gnsstime t, const solopt* opt, const char* sep, char* s) {
    int n = timedec(opt);
    if (opt->timesys == 1 || opt->timesys == 2) t = gpst2utc_n(t, n);
    if (opt->timesys == 2) t = timeadd(t, 9.0 * 3600.0);
    if (opt->timeform) {
        time2str(t, s, n);
        return;
    }
    int week;
    double tow = time2gpst_n(t, &week, n);
    int width = opt->timendec < 1 ? 6 : n + 7;
    snprintf(s, 64, "%4d%.16s%*.*f", week, sep, width, n, tow);
}

// Velocity columns: three values and the six standard deviations.
void outvelcols(textbuf* b, const char* sep, const double* v, const double* sd) {
    tbprintf(b, "%s%10.5f%s%10.5f%s%10.5f%s%9.5f%s%8.5f%s%8.5f%s%8.5f%s%8.5f%s%8.5f", sep, v[0],
             sep, v[1], sep, v[2], sep, sd[0], sep, sd[1], sep, sd[2], sep, sd[3], sep, sd[4], sep,
             sd[5]);
}

// Quality, satellites, six standard deviations, age and ratio.
void outqualcols(textbuf* b, const char* sep, const solrec* sol, const double* sd) {
    tbprintf(b, "%s%3d%s%3d%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s%6.2f%s%6.1f", sep,
             sol->stat, sep, sol->ns, sep, sd[0], sep, sd[1], sep, sd[2], sep, sd[3], sep, sd[4],
             sep, sd[5], sep, static_cast<double>(sol->age), sep, static_cast<double>(sol->ratio));
}

// Standard deviations of a local covariance Q in the order n, e, u, ne, eu,
// un (north first) or e, n, u, en, nu, ue (east first).
void enusd(const double* Q, bool northfirst, double* sd) {
    if (northfirst) {
        sd[0] = sqvar(Q[4]);
        sd[1] = sqvar(Q[0]);
    } else {
        sd[0] = sqvar(Q[0]);
        sd[1] = sqvar(Q[4]);
    }
    sd[2] = sqvar(Q[8]);
    sd[3] = sqcov(Q[1]);  // north-east
    sd[4] = northfirst ? sqcov(Q[2]) : sqcov(Q[5]);  // east-up / north-up
    sd[5] = northfirst ? sqcov(Q[5]) : sqcov(Q[2]);  // up-north / up-east
}

void outpos(textbuf* b, const char* tstr, const char* sep, const solrec* sol, const solopt* opt) {
    TRACE(4, "outpos  :\n");
    double pos[3], P[9], Q[9], sd[6];
    ecef2pos(sol->rr, pos);
    covmat(sol->qr, P);
    covenu(pos, P, Q);
    if (opt->height == 1) pos[2] -= geoidh(pos);
    if (opt->degform == 0) {
        tbprintf(b, "%s%s%14.9f%s%14.9f", tstr, sep, pos[0] * R2D, sep, pos[1] * R2D);
    } else {
        double dms1[3], dms2[3];
        deg2dms(pos[0] * R2D, dms1, 5);
        deg2dms(pos[1] * R2D, dms2, 5);
        tbprintf(b, "%s%s%4.0f%s%02.0f%s%08.5f%s%4.0f%s%02.0f%s%08.5f", tstr, sep, dms1[0], sep,
                 dms1[1], sep, dms1[2], sep, dms2[0], sep, dms2[1], sep, dms2[2]);
    }
    tbprintf(b, "%s%10.4f", sep, pos[2]);
    enusd(Q, true, sd);
    outqualcols(b, sep, sol, sd);
    if (opt->outvel) {
        double enu[3], v[3];
        ecef2enu(pos, sol->rr + 3, enu);
        covmat(sol->qv, P);
        covenu(pos, P, Q);
        v[0] = enu[1];
        v[1] = enu[0];
        v[2] = enu[2];
        enusd(Q, true, sd);
        outvelcols(b, sep, v, sd);
    }
    tbprintf(b, "\n");
}

void outecef(textbuf* b, const char* tstr, const char* sep, const solrec* sol,
             const solopt* opt) {
    TRACE(4, "outecef:\n");
    double sd[6];
    tbprintf(b, "%s%s%14.4f%s%14.4f%s%14.4f", tstr, sep, sol->rr[0], sep, sol->rr[1], sep,
             sol->rr[2]);
    for (int i = 0; i < 6; i++) sd[i] = i < 3 ? sqvar(sol->qr[i]) : sqcov(sol->qr[i]);
    outqualcols(b, sep, sol, sd);
    if (opt->outvel) {
        for (int i = 0; i < 6; i++) sd[i] = i < 3 ? sqvar(sol->qv[i]) : sqcov(sol->qv[i]);
        outvelcols(b, sep, sol->rr + 3, sd);
    }
    tbprintf(b, "\n");
}

// Baseline east/north/up in the local frame of the base; with velocities,
// the rover velocity in the same frame (the columns of the header's
// baseline velocity titles).
void outenu(textbuf* b, const char* tstr, const char* sep, const solrec* sol, const double* rb,
            const solopt* opt) {
    TRACE(4, "outenu  :\n");
    double bl[3], enu[3], pos[3], P[9], Q[9], sd[6];
    for (int i = 0; i < 3; i++) bl[i] = sol->rr[i] - rb[i];
    ecef2pos(rb, pos);
    covmat(sol->qr, P);
    covenu(pos, P, Q);
    ecef2enu(pos, bl, enu);
    tbprintf(b, "%s%s%14.4f%s%14.4f%s%14.4f", tstr, sep, enu[0], sep, enu[1], sep, enu[2]);
    enusd(Q, false, sd);
    outqualcols(b, sep, sol, sd);
    if (opt->outvel) {
        ecef2enu(pos, sol->rr + 3, enu);
        covmat(sol->qv, P);
        covenu(pos, P, Q);
        enusd(Q, false, sd);
        outvelcols(b, sep, enu, sd);
    }
    tbprintf(b, "\n");
}

// Largest position standard deviation (m) of a solution.
double solstd(const solrec* sol) {
    double v = std::fmax(sol->qr[0], std::fmax(sol->qr[1], sol->qr[2]));
    return v < 0.0 ? 0.0 : std::sqrt(v);
}

// Whether the solution passes the maxsolstd limit.
bool stdok(const solrec* sol, const solopt* opt) {
    return !(opt->maxsolstd > 0.0 && solstd(sol) > opt->maxsolstd);
}

// Whether an NMEA interval passes the solution time (a negative one none).
bool nmeaintv(const solrec* sol, double intv) {
    if (intv < 0.0) return false;
    return screent(sol->time, gnsstime{}, gnsstime{}, intv) != 0;
}

}  // namespace

const char* opt2sep(const solopt* opt) {
    if (!opt->fieldsep[0]) return " ";
    if (opt->fieldsep[0] == '\\' && opt->fieldsep[1] == 't' && !opt->fieldsep[2]) return "\t";
    return opt->fieldsep;
}

void covmat(const float* q, double* P) {
    P[0] = q[0];
    P[4] = q[1];
    P[8] = q[2];
    P[1] = P[3] = q[3];
    P[5] = P[7] = q[4];
    P[2] = P[6] = q[5];
}

void covvec(const double* P, float* q) {
    q[0] = static_cast<float>(P[0]);
    q[1] = static_cast<float>(P[4]);
    q[2] = static_cast<float>(P[8]);
    q[3] = static_cast<float>(P[1]);
    q[4] = static_cast<float>(P[5]);
    q[5] = static_cast<float>(P[2]);
}

int outprcopts(char* buff, const prcopt* opt) {
    TRACE(3, "outprcopts:\n");
    textbuf b = textbuf_init(buff, MAXSOLMSG);
    const char* p = COMMENTH;
    int mode = opt->posmode;
    bool single = mode == PMODE_SINGLE;
    tbprintf(&b, "%s pos mode  : %s\n", p, label(s_posmode, mode));
    if (!single) {
        tbprintf(&b, "%s freqs     : %s\n", p, label(s_freq, opt->nfreq - 1));
        tbprintf(&b, "%s solution  : %s\n", p, label(s_soltype, opt->soltype));
    }
    tbprintf(&b, "%s elev mask : %.1f deg\n", p, opt->elmask * R2D);
    if (!single) tbprintf(&b, "%s dynamics  : %s\n", p, opt->dynamics ? "on" : "off");
    tbprintf(&b, "%s tidecorr  :", p);
    if (opt->tidecorr & 1) tbprintf(&b, " solid");
    if (opt->tidecorr & 2) tbprintf(&b, " otl");
    if (opt->tidecorr & 4) tbprintf(&b, " spole");
    tbprintf(&b, "\n");
    tbprintf(&b, "%s ionos opt : %s\n", p, label(s_ionoopt, opt->ionoopt));
    tbprintf(&b, "%s tropo opt : %s\n", p, label(s_tropopt, opt->tropopt));
    tbprintf(&b, "%s ephemeris : %s\n", p, label(s_ephopt, opt->sateph));
    tbprintf(&b, "%s navi sys  :", p);
    for (int i = 0; i < 7; i++) {
        if (opt->navsysbits & s_navsys[i]) tbprintf(&b, " %s", s_navsysname[i]);
    }
    tbprintf(&b, "\n");
    if (mode >= PMODE_KINEMA && mode <= PMODE_FIXED) {
        tbprintf(&b, "%s amb res   : %s\n", p, label(s_armode, opt->armode));
        if (opt->navsysbits & SYS_GLO)
            tbprintf(&b, "%s amb glo   : %s\n", p, label(s_gloarmode, opt->gloarmode));
        if (opt->arthres[0] > 0.0) tbprintf(&b, "%s val thres : %.1f\n", p, opt->arthres[0]);
        if (mode == PMODE_MOVEB && opt->baselen > 0.0)
            tbprintf(&b, "%s baseline  : %.4f %.4f m\n", p, opt->baselen, opt->basesig);
    }
    if (!single) {
        int nant = mode >= PMODE_DGPS && mode <= PMODE_FIXED ? 2 : 1;
        for (int i = 0; i < nant; i++) {
            tbprintf(&b, "%s antenna%d  : %-21.63s (%7.4f %7.4f %7.4f)\n", p, i + 1,
                     opt->anttype[i], opt->antdel[i][0], opt->antdel[i][1], opt->antdel[i][2]);
        }
    }
    return b.n;
}

int outsolheads(char* buff, const solopt* opt) {
    TRACE(3, "outsolheads:\n");
    textbuf b = textbuf_init(buff, MAXSOLMSG);
    int form = opt->solformat;
    if (form == 3 || form == 4 || form == 5) return 0;
    const char* sep = opt2sep(opt);
    const char* p = COMMENTH;
    if (opt->outheadopt) {
        tbprintf(&b, "%s (", p);
        if (form == 2) tbprintf(&b, "e/n/u-baseline=WGS84");
        else if (form == 1) tbprintf(&b, "x/y/z-ecef=WGS84");
        else tbprintf(&b, "lat/lon/height=%s/%s", label(s_datum, opt->datum),
                      label(s_height, opt->height));
        tbprintf(&b, ",%s,%s)\n", "Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp",
                 "ns=# of satellites");
    }
    int n = timedec(opt);
    tbprintf(&b, "%s  %-*s%s", p, opt->timeform ? n + 17 : n + 9, label(s_timesys, opt->timesys),
             sep);
    const char* const* t = nullptr;
    static const char* const tllh[] = {"latitude(deg)", "longitude(deg)"};
    static const char* const tdms[] = {"latitude(d'\")", "longitude(d'\")"};
    static const char* const tqual[] = {"height(m)", "Q",       "ns",      "sdn(m)",
                                        "sde(m)",    "sdu(m)",  "sdne(m)", "sdeu(m)",
                                        "sdun(m)",   "age(s)",  "ratio"};
    static const char* const txyz[] = {"x-ecef(m)", "y-ecef(m)", "z-ecef(m)", "Q",      "ns",
                                       "sdx(m)",    "sdy(m)",    "sdz(m)",    "sdxy(m)", "sdyz(m)",
                                       "sdzx(m)",   "age(s)",    "ratio"};
    static const char* const tenu[] = {"e-baseline(m)", "n-baseline(m)", "u-baseline(m)", "Q",
                                       "ns",            "sde(m)",        "sdn(m)",        "sdu(m)",
                                       "sden(m)",       "sdnu(m)",       "sdue(m)",       "age(s)",
                                       "ratio"};
    static const char* const vllh[] = {"vn(m/s)", "ve(m/s)", "vu(m/s)", "sdvn", "sdve",
                                       "sdvu",    "sdvne",   "sdveu",   "sdvun"};
    static const char* const vxyz[] = {"vx(m/s)", "vy(m/s)", "vz(m/s)", "sdvx", "sdvy",
                                       "sdvz",    "sdvxy",   "sdvyz",   "sdvzx"};
    static const char* const venu[] = {"ve(m/s)", "vn(m/s)", "vu(m/s)", "sdve", "sdvn",
                                       "sdvu",    "sdven",   "sdvnu",   "sdvue"};
    if (form == 0) {
        const char* const* ll = opt->degform ? tdms : tllh;
        int w = opt->degform ? 16 : 14;
        tbprintf(&b, "%*s%s%*s%s%10s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s", w, ll[0],
                 sep, w, ll[1], sep, tqual[0], sep, tqual[1], sep, tqual[2], sep, tqual[3], sep,
                 tqual[4], sep, tqual[5], sep, tqual[6], sep, tqual[7], sep, tqual[8], sep,
                 tqual[9], sep, tqual[10]);
        t = vllh;
    } else if (form == 1 || form == 2) {
        const char* const* c = form == 1 ? txyz : tenu;
        tbprintf(&b, "%14s%s%14s%s%14s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s", c[0],
                 sep, c[1], sep, c[2], sep, c[3], sep, c[4], sep, c[5], sep, c[6], sep, c[7], sep,
                 c[8], sep, c[9], sep, c[10], sep, c[11], sep, c[12]);
        t = form == 1 ? vxyz : venu;
    }
    if (t && opt->outvel) {
        tbprintf(&b, "%s%10s%s%10s%s%10s%s%9s%s%8s%s%8s%s%8s%s%8s%s%8s", sep, t[0], sep, t[1], sep,
                 t[2], sep, t[3], sep, t[4], sep, t[5], sep, t[6], sep, t[7], sep, t[8]);
    }
    tbprintf(&b, "\n");
    return b.n;
}

int outsols(char* buff, const solrec* sol, const double* rb, const solopt* opt) {
    TRACE(4, "outsols :\n");
    textbuf b = textbuf_init(buff, MAXSOLMSG);
    int form = opt->solformat;
    if (!stdok(sol, opt)) return 0;
    if (form == 3 && !nmeaintv(sol, opt->nmeaintv1)) return 0;
    if (sol->stat <= SOLQ_NONE) return 0;
    if (form == 2 && (!rb || norm(rb, 3) <= 0.0)) return 0;

    const char* sep = opt2sep(opt);
    char tstr[64];
    switch (form) {
        case 0:
            soltime(sol->time, opt, sep, tstr);
            outpos(&b, tstr, sep, sol, opt);
            break;
        case 1:
            soltime(sol->time, opt, sep, tstr);
            outecef(&b, tstr, sep, sol, opt);
            break;
        case 2:
            soltime(sol->time, opt, sep, tstr);
            outenu(&b, tstr, sep, sol, rb, opt);
            break;
        case 3:
            b.n = outnmea_rmc(buff, sol);
            b.n += outnmea_gga(buff + b.n, sol);
            break;
        default: break;
    }
    return b.n;
}

int outsolexs(char* buff, const solrec* sol, const satstatrec* ssat, const solopt* opt) {
    TRACE(3, "outsolexs:\n");
    if (buff) buff[0] = '\0';
    if (!stdok(sol, opt)) return 0;
    if (opt->solformat != 3 || !nmeaintv(sol, opt->nmeaintv2)) return 0;
    int n = outnmea_gsa(buff, sol, ssat);
    n += outnmea_gsv(buff + n, sol, ssat);
    return n;
}

namespace {

int writebuf(FILE* fp, const char* buff, int n) {
    if (!fp || n <= 0) return 0;
    return fwrite(buff, static_cast<size_t>(n), 1, fp) == 1 ? n : 0;
}

}  // namespace

void outprcopt(FILE* fp, const prcopt* opt) {
    TRACE(3, "outprcopt:\n");
    char buff[MAXSOLMSG + 1];
    writebuf(fp, buff, outprcopts(buff, opt));
}

void outsolhead(FILE* fp, const solopt* opt) {
    TRACE(3, "outsolhead:\n");
    char buff[MAXSOLMSG + 1];
    writebuf(fp, buff, outsolheads(buff, opt));
}

int outsol(FILE* fp, const solrec* sol, const double* rb, const solopt* opt) {
    TRACE(4, "outsol  :\n");
    char buff[MAXSOLMSG + 1];
    return writebuf(fp, buff, outsols(buff, sol, rb, opt));
}

void outsolex(FILE* fp, const solrec* sol, const satstatrec* ssat, const solopt* opt) {
    TRACE(3, "outsolex:\n");
    char buff[MAXSOLMSG + 1];
    writebuf(fp, buff, outsolexs(buff, sol, ssat, opt));
}
