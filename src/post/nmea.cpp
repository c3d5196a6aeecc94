// NMEA 0183 RMC, GGA, GSA and GSV sentences.
#include "post/nmea.h"

#include <cmath>

#include "core/frames.h"
#include "post/geoid.h"
#include "core/matrix.h"
#include "orbit/models.h"
#include "core/textbuf.h"
#include "core/trace.h"

namespace {

constexpr int NMEA_CAP = 8191;        // characters a formatter may write
constexpr double KNOT2M = 0.514444444;  // m/s per knot
constexpr int MAXGSASAT = 12;         // satellites listed by one GSA sentence
constexpr int MAXGSVSAT = 36;         // satellites listed by the GSV sentences of a row

// Course over ground (deg) of the last solution moving at 1 m/s or more.
double lastcourse = 0.0;

// Appends the checksum of the sentence starting at buff[start] ('$'): the
// exclusive-or of the characters after '$', then the line end.
void addsum(textbuf* b, int start) {
    unsigned sum = 0;
    for (int i = start + 1; i < b->n; i++) sum ^= static_cast<unsigned char>(b->buff[i]);
    tbprintf(b, "*%02X\r\n", sum & 0xFFu);
}

// UTC calendar epoch of a solution time; a fraction of 0.995 s or more moves
// to the next whole second so that the seconds never print as 60.00. The
// move comes first, so that a time printed as the next second takes that
// second's leap seconds.
void utcepoch(gnsstime t, double* ep) {
    if (t.sec >= 0.995) {
        t.time++;
        t.sec = 0.0;
    }
    time2epoch(gpst2utc(t), ep);
}

// Whole degrees and decimal minutes of |deg|, the minutes good to 7
// decimals; minutes that would print as 60.0000000 carry into the degrees.
void degmin(double deg, double* d, double* m) {
    double dms[3];
    deg2dms(std::fabs(deg), dms, 7);
    *d = dms[0];
    *m = dms[1] + dms[2] / 60.0;
    if (*m >= 59.99999995) {
        *d += 1.0;
        *m = 0.0;
    }
}

// NMEA satellite id: the PRN, GLONASS slot + 64, QZSS PRN - 192, SBAS PRN - 87.
int nmeaid(int sat) {
    int prn = 0;
    switch (satsys(sat, &prn)) {
        case SYS_GLO: return prn + 64;
        case SYS_QZS: return prn - 192;
        case SYS_SBS: return prn - 87;
        default: return prn;
    }
}

}  // namespace

const int nmea_sys[] = {SYS_GPS | SYS_SBS, SYS_GLO, SYS_GAL, SYS_BDS, SYS_QZS, SYS_IRN, 0};
const char* const nmea_tid[] = {"GP", "GL", "GA", "GB", "GQ", "GI", ""};
const int nmea_sid[] = {1, 2, 3, 4, 5, 6, 0};
const int nmea_solq[10] = {SOLQ_NONE, SOLQ_SINGLE, SOLQ_DGPS, SOLQ_PPP, SOLQ_FIX,
                           SOLQ_FLOAT, 7, 0, 0, 0};

double nmeacourse() { return lastcourse; }
void setnmeacourse(double deg) { lastcourse = deg; }

int outnmea_rmc(char* buff, const solrec* sol) {
    TRACE(3, "outnmea_rmc:\n");
    textbuf b = textbuf_init(buff, NMEA_CAP);
    if (sol->stat <= SOLQ_NONE) {
        tbprintf(&b, "$%sRMC,,,,,,,,,,,,,", "GP");
        addsum(&b, 0);
        return b.n;
    }
    double ep[6], pos[3], enuv[3], dlat, mlat, dlon, mlon;
    utcepoch(sol->time, ep);
    ecef2pos(sol->rr, pos);
    ecef2enu(pos, sol->rr + 3, enuv);
    // speed and course over ground: of the horizontal velocity
    double vel = std::hypot(enuv[0], enuv[1]);
    double dir = lastcourse;
    if (vel >= 1.0) {
        // the course stays within 0-359.99
        dir = std::atan2(enuv[0], enuv[1]) * R2D;
        if (dir < 0.0) dir += 360.0;
        if (dir >= 359.995) dir = 0.0;
        lastcourse = dir;
    }
    // mode indicator of NMEA 0183: "R" is an RTK solution with its integer
    // ambiguities fixed, "F" one with float ambiguities
    const char* mode = "A";
    switch (sol->stat) {
        case SOLQ_FIX: mode = "R"; break;
        case SOLQ_FLOAT: mode = "F"; break;
        case SOLQ_SBAS:
        case SOLQ_DGPS: mode = "D"; break;
        case SOLQ_PPP: mode = "P"; break;
        default: break;
    }
    degmin(pos[0] * R2D, &dlat, &mlat);
    degmin(pos[1] * R2D, &dlon, &mlon);
    tbprintf(&b,
             "$%sRMC,%02.0f%02.0f%05.2f,A,%02.0f%010.7f,%s,%03.0f%010.7f,%s,%4.2f,%4.2f,"
             "%02.0f%02.0f%02d,%.1f,%s,%s,%s",
             "GP", ep[3], ep[4], ep[5], dlat, mlat, pos[0] >= 0.0 ? "N" : "S", dlon, mlon,
             pos[1] >= 0.0 ? "E" : "W", vel / KNOT2M, dir, ep[2], ep[1],
             static_cast<int>(ep[0]) % 100, 0.0, "E", mode, "V");
    addsum(&b, 0);
    return b.n;
}

int outnmea_gga(char* buff, const solrec* sol) {
    TRACE(3, "outnmea_gga:\n");
    textbuf b = textbuf_init(buff, NMEA_CAP);
    if (sol->stat <= SOLQ_NONE) {
        tbprintf(&b, "$%sGGA,,,,,,,,,,,,,,", "GP");
        addsum(&b, 0);
        return b.n;
    }
    int solq = 0;
    while (solq < 7 && nmea_solq[solq] != sol->stat) solq++;
    if (solq >= 7) solq = 0;
    if (sol->stat == SOLQ_SBAS) solq = 2;  // SBAS corrections: a differential fix
    double ep[6], pos[3], dlat, mlat, dlon, mlon;
    utcepoch(sol->time, ep);
    ecef2pos(sol->rr, pos);
    double h = geoidh(pos);
    degmin(pos[0] * R2D, &dlat, &mlat);
    degmin(pos[1] * R2D, &dlon, &mlon);
    tbprintf(&b,
             "$%sGGA,%02.0f%02.0f%05.2f,%02.0f%010.7f,%s,%03.0f%010.7f,%s,%d,%02d,%.1f,%.3f,M,"
             "%.3f,M,%.1f,%04d",
             "GP", ep[3], ep[4], ep[5], dlat, mlat, pos[0] >= 0.0 ? "N" : "S", dlon, mlon,
             pos[1] >= 0.0 ? "E" : "W", solq, sol->ns, 1.0, pos[2] - h, h,
             static_cast<double>(sol->age), sol->refstationid);
    addsum(&b, 0);
    return b.n;
}

int outnmea_gsa(char* buff, const solrec* sol, const satstatrec* ssat) {
    TRACE(3, "outnmea_gsa:\n");
    textbuf b = textbuf_init(buff, NMEA_CAP);
    if (!ssat) return 0;
    double azel[MAXSAT * 2], dop[4];
    int n = 0, sysbits = 0;
    for (int i = 0; i < MAXSAT; i++) {
        if (!ssat[i].spvalid) continue;
        azel[n * 2] = ssat[i].azel[0];
        azel[n * 2 + 1] = ssat[i].azel[1];
        sysbits |= satsys(i + 1, nullptr);
        n++;
    }
    int nsys = 0;
    for (int bits = sysbits; bits; bits &= bits - 1) nsys++;
    dops(n, azel, 0.0, dop);

    for (int row = 0; nmea_sys[row]; row++) {
        int sats[MAXGSASAT], ns = 0;
        for (int sat = 1; sat <= MAXSAT && ns < MAXGSASAT; sat++) {
            if (!(satsys(sat, nullptr) & nmea_sys[row]) || !ssat[sat - 1].spvalid) continue;
            sats[ns++] = sat;
        }
        if (ns == 0) continue;
        int start = b.n;
        tbprintf(&b, "$%sGSA,A,%d", nsys > 1 ? "GN" : nmea_tid[row], sol->stat ? 3 : 1);
        for (int k = 0; k < MAXGSASAT; k++) {
            if (k < ns) tbprintf(&b, ",%02d", nmeaid(sats[k]));
            else tbprintf(&b, ",");
        }
        tbprintf(&b, ",%3.1f,%3.1f,%3.1f,%d", dop[1], dop[2], dop[3], nmea_sid[row]);
        addsum(&b, start);
    }
    return b.n;
}

int outnmea_gsv(char* buff, const solrec* /*sol*/, const satstatrec* ssat) {
    TRACE(3, "outnmea_gsv:\n");
    textbuf b = textbuf_init(buff, NMEA_CAP);
    if (!ssat) return 0;
    for (int row = 0; nmea_sys[row]; row++) {
        int sats[MAXGSVSAT], n = 0;
        for (int sat = 1; sat <= MAXSAT && n < MAXGSVSAT; sat++) {
            if (!(satsys(sat, nullptr) & nmea_sys[row]) || ssat[sat - 1].azel[1] <= 0.0) continue;
            sats[n++] = sat;
        }
        if (n == 0) continue;
        int nmsg = (n + 3) / 4;
        for (int k = 0; k < nmsg; k++) {
            int start = b.n;
            tbprintf(&b, "$%sGSV,%d,%d,%02d", nmea_tid[row], nmsg, k + 1, n);
            for (int j = k * 4; j < k * 4 + 4; j++) {
                if (j >= n) {
                    tbprintf(&b, ",,,,");
                    continue;
                }
                const satstatrec* s = ssat + sats[j] - 1;
                // the azimuth field runs 000 to 359: what rounds to 360 is north
                double az = s->azel[0] * R2D;
                if (az < 0.0) az += 360.0;
                if (az >= 359.5) az = 0.0;
                tbprintf(&b, ",%02d,%02.0f,%03.0f,%02.0f", nmeaid(sats[j]), s->azel[1] * R2D, az,
                         s->snrrov[0] * 0.001);
            }
            tbprintf(&b, ",0");
            addsum(&b, start);
        }
    }
    return b.n;
}
