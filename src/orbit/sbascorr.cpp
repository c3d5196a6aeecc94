// SBAS corrections: message decoding into the navigation set and the use of
// the corrections (satellite orbit/clock, ionospheric grid, troposphere).
#include "orbit/sbascorr.h"

#include <cmath>
#include <cstdlib>

#include "core/bits.h"
#include "orbit/models.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {

// ---- ionospheric grid bands ------------------------------------------------

// Latitudes of the meridians of bands 0-8, south to north.
constexpr int16_t LAT_90[28] = {-75, -65, -55, -50, -45, -40, -35, -30, -25, -20,
                                -15, -10, -5,  0,   5,   10,  15,  20,  25,  30,
                                35,  40,  45,  50,  55,  65,  75,  85};  // multiples of 90
constexpr int16_t LAT_S85[28] = {-85, -75, -65, -55, -50, -45, -40, -35, -30, -25,
                                 -20, -15, -10, -5,  0,   5,   10,  15,  20,  25,
                                 30,  35,  40,  45,  50,  55,  65,  75};  // -140, -50, 40, 130
constexpr int16_t LAT_10[27] = {-75, -65, -55, -50, -45, -40, -35, -30, -25,
                                -20, -15, -10, -5,  0,   5,   10,  15,  20,
                                25,  30,  35,  40,  45,  50,  55,  65,  75};  // other multiples of 10
constexpr int16_t LAT_5[23] = {-55, -50, -45, -40, -35, -30, -25, -20, -15, -10, -5, 0,
                               5,   10,  15,  20,  25,  30,  35,  40,  45,  50,  55};  // odd multiples of 5

// Longitude lists of the latitude rows of bands 9 and 10.
constexpr int16_t LON_5[72] = {
    -180, -175, -170, -165, -160, -155, -150, -145, -140, -135, -130, -125, -120, -115, -110,
    -105, -100, -95,  -90,  -85,  -80,  -75,  -70,  -65,  -60,  -55,  -50,  -45,  -40,  -35,
    -30,  -25,  -20,  -15,  -10,  -5,   0,    5,    10,   15,   20,   25,   30,   35,   40,
    45,   50,   55,   60,   65,   70,   75,   80,   85,   90,   95,   100,  105,  110,  115,
    120,  125,  130,  135,  140,  145,  150,  155,  160,  165,  170,  175};
constexpr int16_t LON_10[36] = {-180, -170, -160, -150, -140, -130, -120, -110, -100,
                                -90,  -80,  -70,  -60,  -50,  -40,  -30,  -20,  -10,
                                0,    10,   20,   30,   40,   50,   60,   70,   80,
                                90,   100,  110,  120,  130,  140,  150,  160,  170};
constexpr int16_t LON_30N[12] = {-180, -150, -120, -90, -60, -30, 0, 30, 60, 90, 120, 150};
constexpr int16_t LON_30S[12] = {-170, -140, -110, -80, -50, -20, 10, 40, 70, 100, 130, 160};

constexpr int meridian_kind(int lon) {
    if (lon % 90 == 0) return 0;
    if (lon == -140 || lon == -50 || lon == 40 || lon == 130) return 1;
    return lon % 10 == 0 ? 2 : 3;
}
constexpr int KIND_LEN[4] = {28, 28, 27, 23};
constexpr const int16_t* KIND_LIST[4] = {LAT_90, LAT_S85, LAT_10, LAT_5};

// Segment k of meridian band b: meridian -180 + 40 b + 5 k; mask bits run on
// from meridian to meridian.
constexpr igpsegment meridian(int b, int k) {
    int first = 1;
    for (int i = 0; i < k; i++) first += KIND_LEN[meridian_kind(-180 + 40 * b + 5 * i)];
    int lon = -180 + 40 * b + 5 * k, kind = meridian_kind(lon);
    return {static_cast<int16_t>(lon), KIND_LIST[kind], static_cast<uint8_t>(first),
            static_cast<uint8_t>(first + KIND_LEN[kind] - 1)};
}

// ---- variance tables -------------------------------------------------------

// UDRE variance (m^2) by stored udre (indicator + 1).
double varfcorr(int udre) {
    static const double var[14] = {0.052,  0.0924, 0.1444, 0.283,  0.4678, 0.8315,  1.2992,
                                   1.8709, 2.5465, 3.326,  5.1968, 20.787, 230.9661, 2078.695};
    return (udre >= 1 && udre <= 14) ? var[udre - 1] : 0.0;
}

// Fast-correction degradation factor (m/s^2) by ai.
double degfcorr(int ai) {
    static const double deg[15] = {0.00005, 0.00009, 0.00012, 0.00015, 0.0002,
                                   0.0003,  0.00045, 0.0006,  0.0009,  0.0015,
                                   0.0021,  0.0027,  0.0033,  0.0046,  0.0058};
    return (ai >= 1 && ai <= 15) ? deg[ai - 1] : 0.0058;
}

// GIVE variance (m^2) by stored give (indicator + 1).
double varicorr(int give) {
    static const double var[15] = {0.0084, 0.0333, 0.0749, 0.1331, 0.2079,
                                   0.2994, 0.4075, 0.5322, 0.6735, 0.8315,
                                   1.1974, 1.8709, 3.326,  20.787, 187.0826};
    return (give >= 1 && give <= 15) ? var[give - 1] : 0.0;
}

// ---- message decoding -------------------------------------------------------

constexpr double P2_11 = 4.882812500000000e-04;  // 2^-11
constexpr double P2_31 = 4.656612873077393e-10;  // 2^-31
constexpr double P2_39 = 1.818989403545856e-12;  // 2^-39

constexpr int NFCMASK = 51;  // mask positions of the integrity and degradation messages

gnsstime msgtime(const sbsmsg* msg) {
    return gpst2time(msg->week, msg->tow);
}

// The time given as a time of day (s) in a message, placed within half a
// day of the message's own time.
gnsstime todtime(const sbsmsg* msg, double tod) {
    double t = tod - static_cast<double>(msg->tow % 86400);
    if (t <= -43200.0) t += 86400.0;
    else if (t > 43200.0) t -= 86400.0;
    return gpst2time(msg->week, msg->tow + t);
}

int decode_sbstype1(const sbsmsg* msg, sbascorrset* sbssat) {
    TRACE(4, "decode_sbstype1:\n");
    int n = 0;
    for (int i = 1; i <= 210 && n < MAXSAT; i++) {
        if (!getbitu(msg->msg, 13 + i, 1)) continue;
        int sat = 0;
        if (i <= 37) sat = satno(SYS_GPS, i);
        else if (i <= 61) sat = satno(SYS_GLO, i - 37);
        else if (i <= 119) sat = 0;
        else if (i <= 138) sat = satno(SYS_SBS, i);
        else if (i <= 182) sat = 0;
        else if (i <= 192) sat = satno(SYS_SBS, i + 10);
        else if (i <= 202) sat = satno(SYS_QZS, i);
        // Corrections are kept by mask position: those of a position that
        // now names another satellite were that satellite's, not this one's.
        sbassatcorr& c = sbssat->satcorr[n++];
        if (c.sat != 0 && c.sat != sat) {
            c.fcorr = fastcorrrec{};
            c.lcorr = longcorrrec{};
        }
        c.sat = sat;
    }
    sbssat->iodp = static_cast<int32_t>(getbitu(msg->msg, 224, 2));
    sbssat->n = n;
    TRACE(5, "decode_sbstype1: nprn=%d iodp=%d\n", n, sbssat->iodp);
    return 1;
}

}  // namespace

const igpsegment igpband1[9][8] = {
#define IGP_BAND(b)                                                                          \
    {meridian(b, 0), meridian(b, 1), meridian(b, 2), meridian(b, 3), meridian(b, 4),         \
     meridian(b, 5), meridian(b, 6), meridian(b, 7)}
    IGP_BAND(0), IGP_BAND(1), IGP_BAND(2), IGP_BAND(3), IGP_BAND(4),
    IGP_BAND(5), IGP_BAND(6), IGP_BAND(7), IGP_BAND(8)
#undef IGP_BAND
};

const igpsegment igpband2[2][5] = {
    {{60, LON_5, 1, 72}, {65, LON_10, 73, 108}, {70, LON_10, 109, 144}, {75, LON_10, 145, 180},
     {85, LON_30N, 181, 192}},
    {{-60, LON_5, 1, 72}, {-65, LON_10, 73, 108}, {-70, LON_10, 109, 144}, {-75, LON_10, 145, 180},
     {-85, LON_30S, 181, 192}},
};

bool sbssetigp(igpgrid* g, int band, int k, int bit) {
    if (band < 0 || band > MAXBAND || k < 0 || k >= MAXNIGP) return false;
    const igpsegment* segs = band <= 8 ? igpband1[band] : igpband2[band - 9];
    const int nseg = band <= 8 ? 8 : 5;
    for (int s = 0; s < nseg; s++) {
        if (bit < segs[s].bits || bit > segs[s].bite) continue;
        int16_t v = segs[s].y[bit - segs[s].bits];
        int16_t lat = band <= 8 ? v : segs[s].x, lon = band <= 8 ? segs[s].x : v;
        igprec& p = g->igp[k];
        // Delays are kept by the point's place in the mask: those held at a
        // place that now names another grid point were measured there, not
        // here.
        if (p.lat != lat || p.lon != lon) {
            p.t0 = gnsstime{};
            p.delay = 0.0f;
            p.give = 0;
        }
        p.lat = lat;
        p.lon = lon;
        return true;
    }
    return false;
}

namespace {

// Fast corrections of types 0 and 2-5.
int decode_sbstype2(const sbsmsg* msg, sbascorrset* sbssat) {
    TRACE(4, "decode_sbstype2:\n");
    int type = getbitu(msg->msg, 8, 6);
    if (static_cast<int>(getbitu(msg->msg, 16, 2)) != sbssat->iodp) return -1;
    int iodf = getbitu(msg->msg, 14, 2);
    int j = type == 0 ? 0 : 13 * (type - 2);
    gnsstime t0 = msgtime(msg);
    for (int i = 0; i < 13 && j + i < sbssat->n; i++) {
        fastcorrrec& f = sbssat->satcorr[j + i].fcorr;
        gnsstime t0_past = f.t0;
        double prc_past = f.prc;
        f.t0 = t0;
        f.prc = getbits(msg->msg, 18 + i * 12, 12) * 0.125;
        f.udre = static_cast<int16_t>(getbitu(msg->msg, 174 + i * 4, 4) + 1);
        double dt = timediff(f.t0, t0_past);
        if (t0_past.time == 0 || dt <= 0.0 || dt > 18.0 || f.ai == 0) {
            f.rrc = 0.0;
            f.dt = 0.0;
        } else {
            f.rrc = (f.prc - prc_past) / dt;
            f.dt = dt;
        }
        f.iodf = iodf;
    }
    TRACE(5, "decode_sbstype2: type=%d iodf=%d\n", type, iodf);
    return type;
}

// Integrity information: UDRE where the stored IODF matches its block's.
int decode_sbstype6(const sbsmsg* msg, sbascorrset* sbssat) {
    TRACE(4, "decode_sbstype6:\n");
    int iodf[4];
    for (int k = 0; k < 4; k++) iodf[k] = getbitu(msg->msg, 14 + k * 2, 2);
    for (int i = 0; i < sbssat->n && i < NFCMASK; i++) {
        fastcorrrec& f = sbssat->satcorr[i].fcorr;
        if (f.iodf != iodf[i / 13]) continue;
        f.udre = static_cast<int16_t>(getbitu(msg->msg, 22 + i * 4, 4) + 1);
    }
    TRACE(5, "decode_sbstype6: iodf=%d %d %d %d\n", iodf[0], iodf[1], iodf[2], iodf[3]);
    return 6;
}

// Fast-correction degradation factors and the system latency.
int decode_sbstype7(const sbsmsg* msg, sbascorrset* sbssat) {
    TRACE(4, "decode_sbstype7:\n");
    if (static_cast<int>(getbitu(msg->msg, 18, 2)) != sbssat->iodp) return -1;
    sbssat->tlat = getbitu(msg->msg, 14, 4);
    for (int i = 0; i < sbssat->n && i < NFCMASK; i++) {
        sbssat->satcorr[i].fcorr.ai = static_cast<int16_t>(getbitu(msg->msg, 22 + i * 4, 4));
    }
    return 7;
}

// GEO navigation message: the current record at PRN - 120, the previous one
// at PRN - 120 + 39 of the 78-entry table.
int decode_sbstype9(const sbsmsg* msg, navset* nav) {
    TRACE(4, "decode_sbstype9:\n");
    int sat = satno(SYS_SBS, msg->prn);
    if (!sat) {
        TRACE(2, "invalid prn in sbas type 9: prn=%3d\n", msg->prn);
        return -1;
    }
    const uint8_t* m = msg->msg;
    sephrec seph{};
    seph.sat = sat;
    seph.t0 = todtime(msg, getbitu(m, 22, 13) * 16.0);
    seph.tof = msgtime(msg);
    seph.sva = getbitu(m, 35, 4);
    seph.svh = seph.sva == 15 ? 1 : 0;
    seph.pos[0] = getbits(m, 39, 30) * 0.08;
    seph.pos[1] = getbits(m, 69, 30) * 0.08;
    seph.pos[2] = getbits(m, 99, 25) * 0.4;
    seph.vel[0] = getbits(m, 124, 17) * 0.000625;
    seph.vel[1] = getbits(m, 141, 17) * 0.000625;
    seph.vel[2] = getbits(m, 158, 18) * 0.004;
    seph.acc[0] = getbits(m, 176, 10) * 0.0000125;
    seph.acc[1] = getbits(m, 186, 10) * 0.0000125;
    seph.acc[2] = getbits(m, 196, 10) * 0.0000625;
    seph.af0 = getbits(m, 206, 12) * P2_31;
    seph.af1 = getbits(m, 218, 8) * P2_39 / 2.0;

    // Both slots must lie inside the array: anything but the full table
    // form is refused rather than written past its end.
    int i = msg->prn - MINPRNSBS;
    if (static_cast<int>(nav->seph.size()) < i + NSATSBS + 1) {
        TRACE(2, "sbas type 9: no ephemeris table for prn=%d\n", msg->prn);
        return -1;
    }
    if (std::fabs(timediff(nav->seph[i].t0, seph.t0)) < 1e-3) return -1;
    nav->seph[i + NSATSBS] = nav->seph[i];
    nav->seph[i] = seph;
    TRACE(5, "decode_sbstype9: prn=%d\n", msg->prn);
    return 9;
}

// Ionospheric grid point mask of one band.
int decode_sbstype18(const sbsmsg* msg, igpgrid* sbsion) {
    TRACE(4, "decode_sbstype18:\n");
    int band = getbitu(msg->msg, 18, 4);
    if (band > MAXBAND) return -1;
    igpgrid& g = sbsion[band];
    g.iodi = getbitu(msg->msg, 22, 2);
    int n = 0;
    for (int i = 1; i <= MAXNIGP; i++) {
        if (getbitu(msg->msg, 23 + i, 1) && sbssetigp(&g, band, n, i)) n++;
    }
    g.nigp = n;
    TRACE(5, "decode_sbstype18: band=%d nigp=%d\n", band, n);
    return 18;
}

// One satellite's long-term correction at bit p, in the form with velocity
// (vel) or in the shorter one without. Mask number 0 marks a slot that
// carries no satellite: nothing is stored.
void decode_longcorr(const sbsmsg* msg, int p, bool vel, sbascorrset* sbssat) {
    TRACE(4, "%s:\n", vel ? "decode_longcorr1" : "decode_longcorr0");
    const uint8_t* b = msg->msg;
    int m = getbitu(b, p, 6);
    if (m == 0 || m > MAXSAT) return;
    sbassatcorr& c = sbssat->satcorr[m - 1];
    longcorrrec& l = c.lcorr;
    int w = vel ? 11 : 9;  // width of the position fields
    l.iode = getbitu(b, p + 6, 8);
    for (int k = 0; k < 3; k++) {
        l.dpos[k] = getbits(b, p + 14 + w * k, w) * 0.125;
        l.dvel[k] = vel ? getbits(b, p + 58 + 8 * k, 8) * P2_11 : 0.0;
    }
    l.daf0 = getbits(b, p + 14 + 3 * w, vel ? 11 : 10) * P2_31;
    l.daf1 = vel ? getbits(b, p + 82, 8) * P2_39 : 0.0;
    l.t0 = vel ? todtime(msg, getbitu(b, p + 90, 13) * 16.0) : msgtime(msg);
    if (vel) TRACE(5, "decode_longcorr1: sat=%2d\n", c.sat);
    else TRACE(5, "decode_longcorr0:sat=%2d\n", c.sat);
}

// Half a message of long-term corrections at bit p (velocity code first):
// 0 when its IODP is not the mask's. A half of two satellites may fill
// only one of its slots (a mask number of 0 in the other); that slot is
// passed over and the half, like the rest of the message, still counts.
int decode_longcorrh(const sbsmsg* msg, int p, sbascorrset* sbssat) {
    TRACE(4, "decode_longcorrh:\n");
    if (getbitu(msg->msg, p, 1) == 0) {  // two satellites without velocity
        if (static_cast<int>(getbitu(msg->msg, p + 103, 2)) != sbssat->iodp) return 0;
        decode_longcorr(msg, p + 1, false, sbssat);
        decode_longcorr(msg, p + 52, false, sbssat);
        return 1;
    }
    if (static_cast<int>(getbitu(msg->msg, p + 104, 2)) != sbssat->iodp) return 0;
    decode_longcorr(msg, p + 1, true, sbssat);
    return 1;
}

// Mixed fast and long-term corrections.
int decode_sbstype24(const sbsmsg* msg, sbascorrset* sbssat) {
    TRACE(4, "decode_sbstype24:\n");
    if (static_cast<int>(getbitu(msg->msg, 110, 2)) != sbssat->iodp) return -1;
    int blk = getbitu(msg->msg, 112, 2);
    int iodf = getbitu(msg->msg, 114, 2);
    for (int i = 0; i < 6; i++) {
        int j = 13 * blk + i;
        if (j >= sbssat->n) break;
        fastcorrrec& f = sbssat->satcorr[j].fcorr;
        f.t0 = msgtime(msg);
        f.prc = getbits(msg->msg, 14 + i * 12, 12) * 0.125;
        f.udre = static_cast<int16_t>(getbitu(msg->msg, 86 + 4 * i, 4) + 1);
        f.iodf = iodf;
    }
    return decode_longcorrh(msg, 120, sbssat) ? 24 : -1;
}

// Long-term corrections in two halves.
int decode_sbstype25(const sbsmsg* msg, sbascorrset* sbssat) {
    TRACE(4, "decode_sbstype25:\n");
    if (!decode_longcorrh(msg, 14, sbssat)) return -1;
    return decode_longcorrh(msg, 120, sbssat) ? 25 : -1;
}

// Ionospheric delays of one block of a band.
int decode_sbstype26(const sbsmsg* msg, igpgrid* sbsion) {
    TRACE(4, "decode_sbstype26:\n");
    int band = getbitu(msg->msg, 14, 4);
    if (band > MAXBAND) return -1;
    igpgrid& g = sbsion[band];
    if (static_cast<int>(getbitu(msg->msg, 217, 2)) != g.iodi) return -1;
    int blk = getbitu(msg->msg, 18, 4);
    for (int i = 0; i < 15; i++) {
        int j = blk * 15 + i;
        if (j >= g.nigp) break;
        int give = getbitu(msg->msg, 31 + i * 13, 4) + 1;
        int delay = getbitu(msg->msg, 22 + i * 13, 9);
        g.igp[j].t0 = msgtime(msg);
        g.igp[j].delay = delay == 0x1FF ? 0.0f : static_cast<float>(delay * 0.125);
        g.igp[j].give = static_cast<int16_t>(give == 16 ? 0 : give);
    }
    TRACE(5, "decode_sbstype26: band=%d block=%d\n", band, blk);
    return 26;
}

// ---- use of the corrections -------------------------------------------------

// Long-term correction of position (m) and clock (s) of sat.
int sbslongcorr(gnsstime time, int sat, const sbascorrset* sbssat, double* drs, double* ddts) {
    TRACE(3, "sbslongcorr: sat=%2d\n", sat);
    for (int i = 0; i < sbssat->n; i++) {
        const sbassatcorr& c = sbssat->satcorr[i];
        if (c.sat != sat || c.lcorr.t0.time == 0) continue;
        double t = timediff(time, c.lcorr.t0);
        if (std::fabs(t) > 1800.0) {
            char s[40];
            TRACE(2, "sbas long-term correction expired: %s sat=%2d t=%5.0f\n",
                  time2str(time, s, 0), sat, t);
            return 0;
        }
        for (int k = 0; k < 3; k++) drs[k] = c.lcorr.dpos[k] + c.lcorr.dvel[k] * t;
        *ddts = c.lcorr.daf0 + c.lcorr.daf1 * t;
        TRACE(5, "sbslongcorr: sat=%2d drs=%7.2f%7.2f%7.2f ddts=%7.2f\n", sat, drs[0], drs[1],
              drs[2], *ddts * CLIGHT);
        return 1;
    }
    // A GEO without a long-term correction is used with none.
    if (satsys(sat, nullptr) == SYS_SBS) {
        drs[0] = drs[1] = drs[2] = *ddts = 0.0;
        return 1;
    }
    char s[40];
    TRACE(2, "no sbas long-term correction: %s sat=%2d\n", time2str(time, s, 0), sat);
    return 0;
}

// Fast correction (m) of sat and its variance (m^2).
int sbsfastcorr(gnsstime time, int sat, const sbascorrset* sbssat, double* prc, double* var) {
    TRACE(3, "sbsfastcorr: sat=%2d\n", sat);
    for (int i = 0; i < sbssat->n; i++) {
        const sbassatcorr& c = sbssat->satcorr[i];
        if (c.sat != sat) continue;
        if (c.fcorr.t0.time == 0) break;
        double t = timediff(time, c.fcorr.t0) + sbssat->tlat;
        if (std::fabs(t) > 30.0 || c.fcorr.udre >= 15) continue;
        // The range-rate correction is not applied.
        *prc = c.fcorr.prc;
        *var = varfcorr(c.fcorr.udre) + degfcorr(c.fcorr.ai) * t * t / 2.0;
        TRACE(5, "sbsfastcorr: sat=%3d prc=%7.2f sig=%7.2f t=%5.0f\n", sat, *prc,
              std::sqrt(*var), t);
        return 1;
    }
    char s[40];
    TRACE(2, "no sbas fast correction: %s sat=%2d\n", time2str(time, s, 0), sat);
    return 0;
}

// The grid points around the pierce point posp {lat, lon} (rad): south-west,
// north-west, south-east, north-east (null where missing), and the position
// x, y of the point within the cell.
void searchigp(const double* posp, const igpgrid* sbsion, const igprec** igp, double* x,
               double* y) {
    double lat = posp[0] * R2D, lon = posp[1] * R2D;
    TRACE(4, "searchigp: pos=%.3f %.3f\n", lat, lon);
    if (lon >= 180.0) lon -= 360.0;
    int latp[2], lonp[4];
    if (-55.0 <= lat && lat < 55.0) {
        latp[0] = static_cast<int>(std::floor(lat / 5.0)) * 5;
        latp[1] = latp[0] + 5;
        lonp[0] = lonp[1] = static_cast<int>(std::floor(lon / 5.0)) * 5;
        lonp[2] = lonp[3] = lonp[0] + 5;
        *x = (lon - lonp[0]) / 5.0;
        *y = (lat - latp[0]) / 5.0;
    } else {
        latp[0] = static_cast<int>(std::floor((lat - 5.0) / 10.0)) * 10 + 5;
        latp[1] = latp[0] + 10;
        lonp[0] = lonp[1] = static_cast<int>(std::floor(lon / 10.0)) * 10;
        lonp[2] = lonp[3] = lonp[0] + 10;
        *x = (lon - lonp[0]) / 10.0;
        *y = (lat - latp[0]) / 10.0;
        if (75.0 <= lat && lat < 85.0) {
            lonp[1] = static_cast<int>(std::floor(lon / 90.0)) * 90;
            lonp[3] = lonp[1] + 90;
        } else if (-85.0 <= lat && lat < -75.0) {
            lonp[0] = static_cast<int>(std::floor((lon - 50.0) / 90.0)) * 90 + 40;
            lonp[2] = lonp[0] + 90;
        } else if (lat >= 85.0) {
            for (int i = 0; i < 4; i++) lonp[i] = static_cast<int>(std::floor(lon / 90.0)) * 90;
        } else if (lat < -85.0) {
            for (int i = 0; i < 4; i++) {
                lonp[i] = static_cast<int>(std::floor((lon - 50.0) / 90.0)) * 90 + 40;
            }
        }
    }
    for (int i = 0; i < 4; i++) {
        if (lonp[i] == 180) lonp[i] = -180;
    }
    igp[0] = igp[1] = igp[2] = igp[3] = nullptr;
    for (int b = 0; b <= MAXBAND; b++) {
        for (int i = 0; i < sbsion[b].nigp && i < MAXNIGP; i++) {
            const igprec* p = &sbsion[b].igp[i];
            if (p->t0.time == 0 || p->give <= 0) continue;
            if (p->lat == latp[0] && p->lon == lonp[0]) igp[0] = p;
            else if (p->lat == latp[1] && p->lon == lonp[1]) igp[1] = p;
            else if (p->lat == latp[0] && p->lon == lonp[2]) igp[2] = p;
            else if (p->lat == latp[1] && p->lon == lonp[3]) igp[3] = p;
            if (igp[0] && igp[1] && igp[2] && igp[3]) return;
        }
    }
}

// Monthly-mean meteorological parameters P, T, e, beta, lambda at the
// latitude lat (rad) for the season of time.
void getmet(gnsstime time, double lat, double* met) {
    static const double metprm[5][10] = {
        {1013.25, 299.65, 26.31, 6.30e-3, 2.77, 0.00, 0.00, 0.00, 0.00e-3, 0.00},
        {1017.25, 294.15, 21.79, 6.05e-3, 3.15, -3.75, 7.00, 8.85, 0.25e-3, 0.33},
        {1015.75, 283.15, 11.66, 5.58e-3, 2.57, -2.25, 11.00, 7.24, 0.32e-3, 0.46},
        {1011.75, 272.15, 6.78, 5.39e-3, 1.81, -1.75, 15.00, 5.36, 0.81e-3, 0.74},
        {1013.00, 263.65, 4.11, 4.53e-3, 1.55, -0.50, 14.50, 3.39, 0.62e-3, 0.30}};
    double prm[10];
    double alat = std::fabs(lat * R2D);
    if (alat <= 15.0) {
        for (int i = 0; i < 10; i++) prm[i] = metprm[0][i];
    } else if (alat >= 75.0) {
        for (int i = 0; i < 10; i++) prm[i] = metprm[4][i];
    } else {
        int j = static_cast<int>(alat / 15.0);
        double a = (alat - j * 15.0) / 15.0;
        for (int i = 0; i < 10; i++) prm[i] = (1.0 - a) * metprm[j - 1][i] + a * metprm[j][i];
    }
    double doy = time2doy(time);
    double c = std::cos(2.0 * PI * (doy - (lat >= 0.0 ? 28.0 : 211.0)) / 365.25);
    for (int i = 0; i < 5; i++) met[i] = prm[i] - prm[i + 5] * c;
}

}  // namespace

int sbsupdatecorr(const sbsmsg* msg, navset* nav) {
    int type = getbitu(msg->msg, 8, 6);
    TRACE(3, "sbsupdatecorr: type=%d\n", type);
    if (msg->week == 0) return -1;
    switch (type) {
    case 0: return decode_sbstype2(msg, &nav->sbssat);
    case 1: return decode_sbstype1(msg, &nav->sbssat);
    case 2:
    case 3:
    case 4:
    case 5: return decode_sbstype2(msg, &nav->sbssat);
    case 6: return decode_sbstype6(msg, &nav->sbssat);
    case 7: return decode_sbstype7(msg, &nav->sbssat);
    case 9: return decode_sbstype9(msg, nav);
    case 18: return decode_sbstype18(msg, nav->sbsion);
    case 24: return decode_sbstype24(msg, &nav->sbssat);
    case 25: return decode_sbstype25(msg, &nav->sbssat);
    case 26: return decode_sbstype26(msg, nav->sbsion);
    default: return type;
    }
}

int sbssatcorr(gnsstime time, int sat, const navset* nav, double* rs, double* dts, double* var) {
    TRACE(3, "sbssatcorr : sat=%2d\n", sat);
    double drs[3] = {0}, dclk = 0.0, prc = 0.0, v = 0.0;
    if (!sbslongcorr(time, sat, &nav->sbssat, drs, &dclk)) return 0;
    if (!sbsfastcorr(time, sat, &nav->sbssat, &prc, &v)) return 0;
    for (int i = 0; i < 3; i++) rs[i] += drs[i];
    dts[0] += dclk + prc / CLIGHT;
    *var = v;
    TRACE(4, "sbssatcorr: sat=%2d drs=%6.3f %6.3f %6.3f dclk=%.3f %.3f var=%.3f\n", sat, drs[0],
          drs[1], drs[2], dclk, prc / CLIGHT, v);
    return 1;
}

int sbsioncorr(gnsstime time, const navset* nav, const double* pos, const double* azel,
               double* delay, double* var) {
    constexpr double re = 6378.1363, hion = 350.0;
    TRACE(4, "sbsioncorr: pos=%.3f %.3f azel=%.3f %.3f\n", pos[0] * R2D, pos[1] * R2D,
          azel[0] * R2D, azel[1] * R2D);
    *delay = *var = 0.0;
    // the height window of the troposphere models (a receiver where the
    // geoid lies 100 m below the ellipsoid still has its ionosphere)
    if (pos[2] < MINHGT_TROP || azel[1] <= 0.0) return 1;

    double posp[2];
    double fp = ionppp(pos, azel, re, hion, posp);
    // no pierce point (a receiver above the shell): no correction rather
    // than a grid cell from NaN
    if (!std::isfinite(fp) || !std::isfinite(posp[0]) || !std::isfinite(posp[1])) {
        TRACE(2, "no sbas iono correction: no pierce point at height %.0f m\n", pos[2]);
        return 0;
    }
    const igprec* igp[4];
    double x = 0.0, y = 0.0;
    searchigp(posp, nav->sbsion, igp, &x, &y);

    // Weights of south-west, north-west, south-east, north-east; with one
    // corner missing the point is interpolated in the triangle of the other
    // three, which must hold it.
    double w[4] = {0};
    int n = (igp[0] != nullptr) + (igp[1] != nullptr) + (igp[2] != nullptr) + (igp[3] != nullptr);
    if (n == 4) {
        w[0] = (1.0 - x) * (1.0 - y);
        w[1] = (1.0 - x) * y;
        w[2] = x * (1.0 - y);
        w[3] = x * y;
    } else if (n == 3 && !igp[3]) {
        w[0] = 1.0 - x - y;
        w[1] = y;
        w[2] = x;
    } else if (n == 3 && !igp[1]) {
        w[0] = 1.0 - x;
        w[2] = x - y;
        w[3] = y;
    } else if (n == 3 && !igp[2]) {
        w[0] = 1.0 - y;
        w[1] = y - x;
        w[3] = x;
    } else if (n == 3 && !igp[0]) {
        w[1] = 1.0 - x;
        w[2] = 1.0 - y;
        w[3] = x + y - 1.0;
    }
    bool ok = n >= 3 && w[0] >= 0.0 && w[1] >= 0.0 && w[2] >= 0.0 && w[3] >= 0.0;
    if (!ok) {
        TRACE(2, "no sbas iono correction: lat=%3.0f lon=%4.0f\n", posp[0] * R2D, posp[1] * R2D);
        return 0;
    }
    for (int i = 0; i < 4; i++) {
        if (!igp[i]) continue;
        double t = timediff(time, igp[i]->t0);
        *delay += w[i] * igp[i]->delay;
        *var += w[i] * varicorr(igp[i]->give) * 9e-8 * std::fabs(t);
    }
    *delay *= fp;
    *var *= fp * fp;
    TRACE(5, "sbsioncorr: dion=%7.2f sig=%7.2f\n", *delay, std::sqrt(*var));
    return 1;
}

namespace {

// Zenith delays of the last position, per thread (zh 0: none).
struct tropcache {
    double pos[3] = {0};
    double zh = 0.0, zw = 0.0;
};
thread_local tropcache trop;

}  // namespace

void sbstropreset() { trop = tropcache{}; }

double sbstropcorr(gnsstime time, const double* pos, const double* azel, double* var) {
    constexpr double k1 = 77.604, k2 = 382000.0, rd = 287.054, gm = 9.784, g = 9.80665;
    double* pos_ = trop.pos;
    double &zh = trop.zh, &zw = trop.zw;
    TRACE(4, "sbstropcorr: pos=%.3f %.3f azel=%.3f %.3f\n", pos[0] * R2D, pos[1] * R2D,
          azel[0] * R2D, azel[1] * R2D);

    // the height window of tropmodel and the mapping functions: no step to
    // 0 at -100 m or 10 km, heights a position may iterate about
    if (pos[2] < MINHGT_TROP || pos[2] > MAXHGT_TROP || azel[1] <= 0.0) {
        *var = 0.0;
        return 0.0;
    }
    if (zh == 0.0 || std::fabs(pos[0] - pos_[0]) > 1e-7 || std::fabs(pos[1] - pos_[1]) > 1e-7 ||
        std::fabs(pos[2] - pos_[2]) > 1.0) {
        double met[5];
        getmet(time, pos[0], met);
        double base = 1.0 - met[3] * pos[2] / met[1];
        double c = g / (rd * met[3]);
        zh = 1e-6 * k1 * rd * met[0] / gm * std::pow(base, c);
        zw = 1e-6 * k2 * rd / (gm * (met[4] + 1.0) - met[3] * rd) * met[2] / met[1] *
             std::pow(base, (met[4] + 1.0) * c - 1.0);
        for (int i = 0; i < 3; i++) pos_[i] = pos[i];
    }
    double sinel = std::sin(azel[1]);
    double m = 1.001 / std::sqrt(0.002001 + sinel * sinel);
    *var = 0.12 * 0.12 * m * m;
    return (zh + zw) * m;
}
