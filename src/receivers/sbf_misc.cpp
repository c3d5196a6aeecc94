// Septentrio SBF decoded SBAS blocks (GEO ephemeris, PRN mask, fast
// corrections, integrity, degradation, long-term corrections, ionospheric
// grid mask and delays), the external-event block and the receiver setup.
#include <cmath>
#include <cstring>

#include "core/frames.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "orbit/sbascorr.h"
#include "receivers/lefield.h"
#include "receivers/sbf.h"

namespace sbf {

namespace {

constexpr int EXTEVENT_MINLEN = 28;  // the clock bias f8 ends at offset 27
constexpr int RXSETUP_MINLEN = 268;  // the antenna north offset f4 ends at 267

double tow_s(const rawctr* raw) { return le_u4(raw->buff + 8) * 0.001; }
int blk_week(const rawctr* raw) { return le_u2(raw->buff + 12); }

// Common checks of the SBAS correction blocks: entry trace, length, the
// PRN of the GEO (120 to maxprn). 1 go on.
int sbs_block(const rawctr* raw, const char* name, int minlen, int maxprn)
{
    TRACE(4, "%s:\n", name);
    if (raw->len < minlen) {
        TRACE(1, "%s: Block too short\n", name);
        return 0;
    }
    const int prn = raw->buff[14];
    return prn >= 120 && prn <= maxprn;
}

void sbs_desc(rawctr* raw, const char* fmt)
{
    if (raw->outtype) snprintf(raw->msgtype, sizeof(raw->msgtype), fmt, raw->buff[14]);
}

// Number of a satellite in an SBAS PRN mask.
int maskprn2sat(int prn)
{
    if (prn >= 1 && prn <= 37) return satno(SYS_GPS, prn);
    if (prn >= 38 && prn <= 61) return satno(SYS_GLO, prn - 37);
    if (prn >= 120 && prn <= 138) return satno(SYS_SBS, prn);
    if (prn >= 183 && prn <= 192) return satno(SYS_SBS, prn + 10);
    if (prn >= 193 && prn <= 202) return satno(SYS_QZS, prn);
    return 0;
}

// Copies a fixed-length text field of the block, terminated.
template <size_t N>
void field(char (&dst)[N], const uint8_t* p, int off, int n)
{
    char tmp[64];
    if (n > static_cast<int>(sizeof(tmp)) - 1) n = static_cast<int>(sizeof(tmp)) - 1;
    std::memcpy(tmp, p + off, static_cast<size_t>(n));
    tmp[n] = '\0';
    copystr(dst, tmp);
}

} // namespace

int decode_geonav(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    TRACE(4, "SBF decode_geonav: len=%d\n", raw->len);
    if (raw->len < 104) {
        TRACE(2, "SBF decode_geonav frame length error: len=%d\n", raw->len);
        return -1;
    }
    const int prn = p[14];
    if (prn < 120 || prn > 140) {
        TRACE(2, "SBF decode_geonav prn error: sat=%d\n", prn);
        return -1;
    }
    const int sat = satno(SYS_SBS, prn);
    if (!sat) return -1;

    int week = 0;
    const double tow = time2gpst(raw->time, &week);
    const double tod = std::fmod(tow, 86400.0);
    double t0 = le_u4(p + 20);
    if (t0 < tod - 43200.0) t0 += 86400.0;
    else if (t0 > tod + 43200.0) t0 -= 86400.0;
    const int ura = le_u2(p + 18);
    TRACE(2, "sat=%2d, week=%d, tow=%f\n", sat, week, tow);
    if (raw->outtype) {
        snprintf(raw->msgtype, sizeof(raw->msgtype),
                 "SBF SBAS Decoded Navigation Data (PRN=%d, TOW=%lf, SVA=%d )", prn, tow, ura);
    }
    sephrec e{};
    e.sat = sat;
    e.t0 = gpst2time(week, tow - tod + t0);
    e.tof = raw->time;
    e.sva = ura;
    e.svh = ura == 15 ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        e.pos[i] = le_r8(p + 24 + 8 * i);
        e.vel[i] = le_r8(p + 48 + 8 * i);
        e.acc[i] = le_r8(p + 72 + 8 * i);
    }
    e.af0 = le_r4(p + 96);
    e.af1 = le_r4(p + 100);
    sephrec& old = raw->nav.seph[prn - MINPRNSBS];
    if (!raw_opt(raw, "-EPHALL") && std::fabs(timediff(old.t0, e.t0)) < 1.0 && old.sva == e.sva) {
        return 0;
    }
    old = e;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_sbsprnmask(rawctr* raw)
{
    if (!sbs_block(raw, "SBF decode_sbsprnmask", 17, 139)) return -1;
    const uint8_t* p = raw->buff;
    sbs_desc(raw, "SBF SBAS PRN Mask from PRN=%d");
    sbascorrset& c = raw->nav.sbssat;
    int n = p[16];
    if (n > raw->len - 17) n = raw->len - 17;
    if (n > MAXSAT) n = MAXSAT;
    c.iodp = p[15];
    c.n = n;
    for (int i = 0; i < n; i++) c.satcorr[i].sat = maskprn2sat(p[17 + i]);
    TRACE(5, "SBF decode_sbsprnmask: nprn=%d iodp=%d\n", n, c.iodp);
    return 0;
}

int decode_sbsfast(rawctr* raw)
{
    TRACE(4, "SBF decode_sbsfast: len=%d\n", raw->len);
    if (raw->len < 20) {
        TRACE(1, "SBF decode_sbsfast: Block too short\n");
        return -1;
    }
    const uint8_t* p = raw->buff;
    if (p[14] < 120 || p[14] > 140 || !satno(SYS_SBS, p[14])) return -1;
    sbs_desc(raw, "SBF SBAS Ionosphere Fast Correction from PRN=%d");
    sbascorrset& c = raw->nav.sbssat;
    if (p[16] != c.iodp) return 0;
    const int type = p[15];
    if (type > 5 || type == 1) return -1;
    const int n = p[18], sblen = p[19];
    const gnsstime t = gpst2time(blk_week(raw), tow_s(raw));
    for (int k = 0; k < n && sblen >= 8; k++) {
        const uint8_t* q = p + 20 + k * sblen;
        if (q + 8 > p + raw->len) break;
        const int idx = q[0];
        if (idx >= c.n || idx >= MAXSAT) break;
        fastcorrrec& f = c.satcorr[idx].fcorr;
        const double prc = le_r4(q + 4);
        const double dt = timediff(t, f.t0);
        if (f.t0.time != 0 && dt > 0.0 && dt <= 18.0 && f.ai != 0) {
            f.rrc = (prc - f.prc) / dt;
            f.dt = dt;
        } else {
            f.rrc = 0.0;
            f.dt = 0.0;
        }
        f.t0 = t;
        f.prc = prc;
        f.udre = q[1];
        f.iodf = p[17];
    }
    TRACE(5, "SBF decode_sbsfast: type=%d iodf=%d\n", type, p[17]);
    return 0;
}

int decode_sbsintegriy(rawctr* raw)
{
    TRACE(4, "decode_sbsintegriy:\n");
    if (raw->len < 71) {
        TRACE(1, "decode_sbsintegriy: Block too short\n");
        return -1;
    }
    const uint8_t* p = raw->buff;
    if (p[14] < 120 || p[14] > 139) return -1;
    sbs_desc(raw, "SBF SABS Integrity Data from PRN=%d");
    sbascorrset& c = raw->nav.sbssat;
    const int n = c.n < 51 ? c.n : 51;
    for (int i = 0; i < n; i++) {
        fastcorrrec& f = c.satcorr[i].fcorr;
        if (f.iodf == p[16 + i / 13]) f.udre = p[20 + i];
    }
    TRACE(5, "SBF decode_sbsintegriy: iodf=%d %d %d %d\n", p[16], p[17], p[18], p[19]);
    return 0;
}

int decode_sbsfastcorrdegr(rawctr* raw)
{
    if (!sbs_block(raw, "SBF decode_sbsfastcorrdegr", 68, 139)) return -1;
    const uint8_t* p = raw->buff;
    sbs_desc(raw, "SBF SBAS Fast Correction Degradation Factor from PRN=%d");
    sbascorrset& c = raw->nav.sbssat;
    if (p[15] != c.iodp) return 0;
    c.tlat = p[16];
    for (int i = 0; i < c.n && i < MAXSAT && 17 + i < raw->len; i++) c.satcorr[i].fcorr.ai = p[17 + i];
    return 0;
}

int decode_sbsigpmask(rawctr* raw)
{
    if (!sbs_block(raw, "SBF decode_sbsigpmask", 20, 139)) return -1;
    const uint8_t* p = raw->buff;
    sbs_desc(raw, "SBF SBAS Ionospheric Grid Points from PRN=%d");
    const int band = p[16];
    if (band > MAXBAND) return 0;
    igpgrid& g = raw->nav.sbsion[band];
    int n = p[18];
    if (n > MAXNIGP) n = MAXNIGP;
    if (n > raw->len - 19) n = raw->len - 19;
    g.iodi = p[17];
    g.nigp = n;
    for (int k = 0; k < n; k++) sbssetigp(&g, band, k, p[19 + k]);
    TRACE(5, "decode_sbsigpmask: band=%d nigp=%d\n", band, n);
    return 0;
}

int decode_sbslongcorrh(rawctr* raw)
{
    if (!sbs_block(raw, "SBF decode_sbslongcorrh", 20, 139)) return -1;
    const uint8_t* p = raw->buff;
    sbs_desc(raw, "SBF SBAS Long Term Corrections from PRN=%d");
    const int n = p[15], sblen = p[16];
    if (n > 4) return -1;
    if (n == 0) return 0;
    sbascorrset& c = raw->nav.sbssat;
    const double tow = tow_s(raw);
    const int week = blk_week(raw);
    for (int k = 0; k < n && sblen >= 40; k++) {
        const uint8_t* q = p + 20 + k * sblen;
        if (q + 40 > p + raw->len) break;
        const int no = q[1];  // mask number, from 1
        if (no < 1 || no > c.n || no > MAXSAT) continue;
        longcorrrec& l = c.satcorr[no - 1].lcorr;
        l.iode = q[3];
        for (int i = 0; i < 3; i++) l.dpos[i] = le_r4(q + 4 + 4 * i);
        l.daf0 = le_r4(q + 28);
        if (q[0] == 1) {
            for (int i = 0; i < 3; i++) l.dvel[i] = le_r4(q + 16 + 4 * i);
            l.daf1 = le_r4(q + 32);
            double dt = le_u4(q + 36) - std::fmod(tow, 86400.0);
            if (dt > 43200.0) dt -= 86400.0;
            else if (dt < -43200.0) dt += 86400.0;
            l.t0 = gpst2time(week, tow + dt);
        } else {
            for (int i = 0; i < 3; i++) l.dvel[i] = 0.0;
            l.daf1 = 0.0;
            l.t0 = gpst2time(week, tow);
        }
    }
    return 0;
}

int decode_sbsionodelay(rawctr* raw)
{
    if (!sbs_block(raw, "SBF decode_sbsionodelay", 20, 139)) return -1;
    const uint8_t* p = raw->buff;
    sbs_desc(raw, "SBF SBAS Ionospheric Delay Correction from PRN=%d");
    const int band = p[15];
    if (band > MAXBAND || p[16] != raw->nav.sbsion[band].iodi) return 0;
    const int n = p[17], sblen = p[18];
    if (n != 15) {
        TRACE(1, "SBF decode_sbsionodelay: wrong number of IDC blocks: %d\n", n);
        return -1;
    }
    igpgrid& g = raw->nav.sbsion[band];
    const gnsstime t = gpst2time(blk_week(raw), tow_s(raw));
    for (int k = 0; k < n && sblen >= 8; k++) {
        const uint8_t* q = p + 20 + k * sblen;
        if (q + 8 > p + raw->len) break;
        const int idx = q[0];
        if (idx >= MAXNIGP) continue;
        g.igp[idx].t0 = t;
        g.igp[idx].give = q[1] < 16 ? q[1] : 0;
        g.igp[idx].delay = le_r4(q + 4);
    }
    TRACE(5, "decode_sbsionodelay: band=%d\n", band);
    return 0;
}

int decode_extevent(rawctr* raw)
{
    TRACE(4, "SBF decode_extevent:\n");
    if (raw->len < EXTEVENT_MINLEN) {
        TRACE(1, "SBF decode_extevent: Block too short\n");
        return -1;
    }
    const uint8_t* p = raw->buff;
    const double offset = le_r4(p + 16);
    double bias = le_r8(p + 20);
    if (bias == -2e10) bias = 0.0;
    const double tow = tow_s(raw);
    const gnsstime ev = gpst2time(blk_week(raw), tow + offset - bias);
    // The epoch in the observation buffer has been handed over already: the
    // mark goes with the next one (flushobuf), as a time-mark epoch (flag 5)
    // whichever input pin it came from.
    if (sbfctr* s = sbf_priv(raw)) {
        s->evtime = ev;
        s->evset = 1;
    }
    raw->obs.tmcount++;
    if (raw->outtype) {
        snprintf(raw->msgtype, sizeof(raw->msgtype),
                 "SBF external event WN=%d, tow=%f: source=%d, polarity=%d", blk_week(raw), tow, p[14],
                 p[15]);
    }
    return 0;
}

int decode_rxsetup(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    const int len = raw->len;
    if (len < RXSETUP_MINLEN) {
        TRACE(1, "SBF decode_rxsetup: Block too short len=%d\n", len);
        return -1;
    }
    if (raw->outtype) copystr(raw->msgtype, "SBF RX Setup");
    stainfo& s = raw->sta;
    field(s.name, p, 16, 60);
    field(s.marker, p, 76, 20);
    field(s.observer, p, 96, 20);
    field(s.agency, p, 116, 40);
    field(s.recsno, p, 156, 20);
    field(s.rectype, p, 176, 20);
    field(s.recver, p, 196, 20);
    field(s.antsno, p, 216, 20);
    field(s.antdes, p, 236, 20);
    const double dh = le_r4(p + 256), de = le_r4(p + 260), dn = le_r4(p + 264);
    s.del[0] = de;
    s.del[1] = dn;
    s.del[2] = dh;
    s.deltype = 0;
    TRACE(2, "decode_rxsetup: marker_name='%s' markerno='%s'\n", s.name, s.marker);
    TRACE(2, "decode_rxsetup: observer='%s' agency='%s'\n", s.observer, s.agency);
    TRACE(2, "decode_rxsetup: rx_serial_no='%s' rx_name='%s' rx_version='%s'\n", s.recsno,
          s.rectype, s.recver);
    TRACE(2, "decode_rxsetup: ant_serial_num='%s' ant_type='%s'\n", s.antsno, s.antdes);
    TRACE(2, "decode_rxsetup: delta h=%lf e=%lf n=%lf\n", dh, de, dn);
    // Each later block revision appends a part: a block holds a part when
    // its Length reaches the part's end (revision 1 ends with the marker
    // type at exactly 288 bytes, revisions 2 and 3 at 328 and 368).
    if (len >= 288) {
        field(s.markertype, p, 268, 20);
        TRACE(2, "decode_rxsetup: marker type '%s'\n", s.markertype);
    }
    char text[64];
    if (len >= 328) {
        field(text, p, 288, 40);
        TRACE(2, "decode_rxsetup: gnss_firmware_ver='%s'\n", text);
    }
    if (len >= 368) {
        field(text, p, 328, 40);
        TRACE(2, "decode_rxsetup: product='%s'\n", text);
    }
    if (len > 402) {
        const double lat = le_r8(p + 368), lon = le_r8(p + 376), hgt = le_r4(p + 384);
        if (lat != -2e10 && lon != -2e10 && hgt != -2e10) {
            const double pos[3] = {lat, lon, hgt};
            pos2ecef(pos, s.pos);
            TRACE(2, "decode_rxsetup: lat=%lf lon=%lf height=%lf\n", lat * R2D, lon * R2D, hgt);
        }
        field(text, p, 388, 10);
        TRACE(2, "decode_rxsetup: station_code='%s'\n", text);
        TRACE(2, "decode_rxsetup: monument_idx=%u receiver_idx=%u\n", p[398], p[399]);
        field(text, p, 400, 3);
        TRACE(2, "decode_rxsetup: country_code='%s'\n", text);
    }
    return 5;
}

} // namespace sbf
