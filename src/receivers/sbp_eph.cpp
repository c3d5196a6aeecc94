// Swift Navigation Binary Protocol: ephemeris messages of GPS (current and
// deprecated layouts E and F), QZSS, BeiDou, Galileo (current and
// deprecated layout A) and GLONASS (current and deprecated layout D).
// Keplerian ephemerides go to set 0 of the table (Galileo F/NAV to set 1),
// GLONASS ones by slot.
#include <cmath>

#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/sbp.h"
#include "rinex/rinex_header.h"
#include "rinex/rinex_nav.h"

namespace {

// Frame lengths (payload + 8) each layout needs.
constexpr int LEN_GPSNAV = 147;       // 139-byte payload (GPS, QZSS)
constexpr int LEN_GPSNAV_DEP_E = 193; // 185
constexpr int LEN_GPSNAV_DEP_F = 191; // 183
constexpr int LEN_BDSNAV = 155;       // 147
constexpr int LEN_GALNAV = 161;       // exactly 153
constexpr int LEN_GALNAV_DEP_A = 160; // exactly 152
constexpr int LEN_GLONAV = 100;       // 92
constexpr int LEN_GLONAV_DEP_D = 128; // 120

const uint8_t* payload(const rawctr* raw) { return raw->buff + SBP_HDRLEN; }

// The signal code belongs to the system.
bool code_of(int code, int sys)
{
    const sbpsignal* sig = sbp_signal(code);
    return sig && sig->sys == sys;
}

// Transmission time of a GPS/QZSS ephemeris: the message time, the host
// clock while no message has set it.
gnsstime gps_ttr(const rawctr* raw)
{
    if (raw->time.time == 0 && raw->time.sec == 0.0) return timeget();
    return raw->time;
}

// Stores a Keplerian ephemeris at set `set` unless it repeats the stored
// one: the same satellite's (an empty entry repeats nothing, whatever the
// issue numbers, 0 too) with the same issue numbers and reference times.
// The times count because the BeiDou message carries the ages of data
// (AODE, AODC) in its issue fields, which stay the same from one hourly
// ephemeris to the next.
int store_eph(rawctr* raw, const ephrec& eph, const char* name, char sysc, int prn, int set = 0)
{
    ephrec& cur = raw->nav.eph[static_cast<size_t>(eph.sat - 1 + MAXSAT * set)];
    if (!raw_opt(raw, "EPHALL") && cur.sat == eph.sat && cur.iode == eph.iode &&
        cur.iodc == eph.iodc && timediff(cur.toe, eph.toe) == 0.0 &&
        timediff(cur.toc, eph.toc) == 0.0) {
        return 0;
    }
    cur = eph;
    raw->ephsat = eph.sat;
    raw->ephset = set;
    TRACE(3, "%s: decoded eph for %c%02d\n", name, sysc, prn);
    return 2;
}

// Harmonic corrections (Crs, Crc, Cuc, Cus, Cic, Cis: floats of hw bytes)
// and orbit elements (dn, M0, e, sqrt A, Omega0, Omega dot, omega, i0,
// idot: doubles) as every Keplerian layout holds them from p on.
template <int hw>
void read_orbit(const uint8_t* p, ephrec* eph)
{
    auto h = [p](int i) { return hw == 4 ? le_r4(p + 4 * i) : le_r8(p + 8 * i); };
    eph->crs = h(0);
    eph->crc = h(1);
    eph->cuc = h(2);
    eph->cus = h(3);
    eph->cic = h(4);
    eph->cis = h(5);
    const uint8_t* q = p + 6 * hw;
    eph->deln = le_r8(q);
    eph->m0 = le_r8(q + 8);
    eph->e = le_r8(q + 16);
    double sqrta = le_r8(q + 24);
    eph->a = sqrta * sqrta;
    eph->omg0 = le_r8(q + 32);
    eph->omgd = le_r8(q + 40);
    eph->omg = le_r8(q + 48);
    eph->i0 = le_r8(q + 56);
    eph->idot = le_r8(q + 64);
}

// GPS body from the toe time of week on (q): floats of fw bytes (4 in the
// current layout, 8 in the deprecated ones), every later field moved on
// accordingly.
template <int fw>
void read_gps_body(const uint8_t* q, ephrec* eph)
{
    auto f = [q](int off) { return fw == 4 ? le_r4(q + off) : le_r8(q + off); };
    eph->toes = le_u4(q);
    eph->week = adjgpsweek(le_u2(q + 4));
    eph->sva = uraindex(f(6));
    eph->fit = le_u4(q + 6 + fw) / 3600;
    eph->svh = q[6 + fw + 5];
    const int tgd = 6 + fw + 6;
    eph->tgd[0] = f(tgd);
    read_orbit<fw>(q + tgd + fw, eph);
    const int af = tgd + fw + 6 * fw + 72;
    eph->f0 = f(af);
    eph->f1 = f(af + fw);
    eph->f2 = f(af + 2 * fw);
    const int toc = af + 3 * fw;
    eph->toe = gpst2time(eph->week, eph->toes);
    eph->toc = gpst2time(le_u2(q + toc + 4), le_u4(q + toc));
    eph->iode = q[toc + 6];
    eph->iodc = le_u2(q + toc + 7);
}

// Body of the current GPS/QZSS layout (138, 142).
void decode_gpsnav_common(const uint8_t* p, ephrec* eph)
{
    read_gps_body<4>(p + 2, eph);
    eph->code = 2;
    eph->flag = 1;
}

// Body of the deprecated GPS layouts E and F from the toe time of week on
// (q: its position).
void decode_gpsnav_common_dep1(const uint8_t* q, ephrec* eph)
{
    read_gps_body<8>(q, eph);
}

// What the BeiDou and Galileo layouts share: valid flag, health (0 healthy,
// any other value unhealthy), two group delays, orbit and af0.
void read_bds_gal(const uint8_t* p, ephrec* eph)
{
    eph->flag = p[16];
    eph->svh = p[17];
    eph->tgd[0] = le_r4(p + 18);
    eph->tgd[1] = le_r4(p + 22);
    read_orbit<4>(p + 26, eph);
    eph->f0 = le_r8(p + 122);
}

// Body of both Galileo layouts (141, 149).
void decode_galnav_common(const uint8_t* p, ephrec* eph)
{
    eph->toes = le_u4(p + 2);
    eph->week = adjgpsweek(le_u2(p + 6));
    eph->sva = raw_sisa(le_r4(p + 8));
    read_bds_gal(p, eph);
    eph->f1 = le_r8(p + 130);
    eph->f2 = le_r4(p + 138);
    eph->toe = gpst2time(eph->week, eph->toes);
    eph->toc = gpst2time(le_u2(p + 146), le_u4(p + 142));
    eph->iode = le_u2(p + 148);
    eph->iodc = le_u2(p + 150);
}

// The tests every Keplerian message passes before its body is read: frame
// length, PRN range, satellite number and signal code of the system. The
// satellite, 0 after a traced failure.
int kepler_sat(const rawctr* raw, const char* name, bool lenok, int sys, int minprn, int maxprn)
{
    static const struct { int sys; const char* name; char c; } sysnames[] = {
        {SYS_GPS, "GPS", 'G'}, {SYS_QZS, "QZSS", 'J'}, {SYS_BDS, "Beidou", 'C'},
        {SYS_GAL, "Galileo", 'E'}};
    const char* sysname = "";
    char c = ' ';
    for (const auto& n : sysnames) {
        if (n.sys == sys) {
            sysname = n.name;
            c = n.c;
        }
    }
    if (!lenok) {
        TRACE(2, "%s: frame length error: len=%d\n", name, raw->len);
        return 0;
    }
    const uint8_t* p = payload(raw);
    int prn = p[0];
    if (prn < minprn || prn > maxprn) {
        TRACE(2, "%s: prn error: sat=%d\n", name, prn);
        return 0;
    }
    int sat = satno(sys, prn);
    if (!sat) {
        TRACE(2, "%s: can't work out %s sat for PRN %02d\n", name, sysname, prn);
        return 0;
    }
    if (!code_of(p[1], sys)) {
        TRACE(2, "%s: unrecognised code %d for %c%02d\n", name, p[1], c, prn);
        return 0;
    }
    return sat;
}

// GPS or QZSS ephemeris, current layout.
int decode_gpsqzs(rawctr* raw, int sys, const char* name, char sysc, int minprn, int maxprn)
{
    TRACE(4, "%s: len=%d\n", name, raw->len);
    ephrec eph{};
    eph.sat = kepler_sat(raw, name, raw->len >= LEN_GPSNAV, sys, minprn, maxprn);
    if (!eph.sat) return -1;
    const uint8_t* p = payload(raw);
    decode_gpsnav_common(p, &eph);
    eph.ttr = gps_ttr(raw);
    return store_eph(raw, eph, name, sysc, p[0]);
}

// GLONASS ephemeris of either layout once its fields are read.
int store_geph(rawctr* raw, gephrec& geph, int slot, int week, uint32_t tow)
{
    geph.toe = gpst2time(week, tow);
    // Frame time: toe's own day, time of day rounded to 30 min, from UTC.
    double day = std::floor(tow / 86400.0) * 86400.0;
    double tod = tow - day;
    double rtod = std::floor((tod + 900.0) / 1800.0) * 1800.0;
    geph.tof = utc2gpst(gpst2time(week, day + rtod));

    gephrec& cur = raw->nav.geph[static_cast<size_t>(slot - 1)];
    // an empty entry repeats nothing (issue of data 0 too)
    if (!raw_opt(raw, "EPHALL") && cur.sat == geph.sat && same_geph(cur, geph)) return 0;
    cur = geph;
    raw->ephsat = geph.sat;
    raw->ephset = 0;
    return 2;
}

} // namespace

int decode_gpsnav(rawctr* raw)
{
    return decode_gpsqzs(raw, SYS_GPS, "decode_gpsnav", 'G', MINPRNGPS, MAXPRNGPS);
}

int decode_qzssnav(rawctr* raw)
{
    return decode_gpsqzs(raw, SYS_QZS, "decode_qzssnav", 'J', MINPRNQZS, MAXPRNQZS);
}

int decode_gpsnav_dep_e(rawctr* raw)
{
    TRACE(4, "decode_gpsnav_dep_e: len=%d\n", raw->len);
    if (raw->len < LEN_GPSNAV_DEP_E) {
        TRACE(2, "decode_gpsnav_dep_e: frame length error: len=%d\n", raw->len);
        return -1;
    }
    const uint8_t* p = payload(raw);
    int prn = (le_u2(p) + 1) & 0xFF;
    if (prn < MINPRNGPS || prn > MAXPRNGPS) {
        TRACE(2, "decode_gpsnav_dep_e: prn error: sat=%d\n", prn);
        return -1;
    }
    ephrec eph{};
    eph.sat = satno(SYS_GPS, prn);
    if (!eph.sat) return -1;
    decode_gpsnav_common_dep1(p + 4, &eph);
    eph.code = p[2];
    eph.ttr = gps_ttr(raw);
    return store_eph(raw, eph, "decode_gpsnav_dep_e", 'G', prn);
}

int decode_gpsnav_dep_f(rawctr* raw)
{
    TRACE(4, "decode_gpsnav_dep_f: len=%d\n", raw->len);
    ephrec eph{};
    eph.sat = kepler_sat(raw, "decode_gpsnav_dep_f", raw->len >= LEN_GPSNAV_DEP_F, SYS_GPS,
                         MINPRNGPS, MAXPRNGPS);
    if (!eph.sat) return -1;
    const uint8_t* p = payload(raw);
    decode_gpsnav_common_dep1(p + 2, &eph);
    eph.code = p[1];
    eph.ttr = gps_ttr(raw);
    return store_eph(raw, eph, "decode_gpsnav_dep_f", 'G', p[0]);
}

int decode_bdsnav(rawctr* raw)
{
    TRACE(4, "decode_bdsnav: len=%d\n", raw->len);
    ephrec eph{};
    eph.sat = kepler_sat(raw, "decode_bdsnav", raw->len >= LEN_BDSNAV, SYS_BDS, MINPRNBDS,
                         MAXPRNBDS);
    if (!eph.sat) return -1;
    const uint8_t* p = payload(raw);
    int prn = p[0];
    eph.code = p[1];
    uint32_t tow = le_u4(p + 2);
    int week = adjgpsweek(le_u2(p + 6));
    eph.week = week - 1356;  // BeiDou week
    eph.toes = tow - 14.0;   // BeiDou time of week
    eph.toe = gpst2time(week, tow);
    eph.sva = uraindex(le_r4(p + 8));
    read_bds_gal(p, &eph);
    eph.f1 = le_r4(p + 130);
    eph.f2 = le_r4(p + 134);
    eph.toc = gpst2time(le_u2(p + 142), le_u4(p + 138));
    eph.iode = p[144];
    eph.iodc = le_u2(p + 145);
    eph.ttr = raw->time;
    return store_eph(raw, eph, "decode_bdsnav", 'C', prn);
}

namespace {

// Galileo ephemeris of either layout (exact frame length len).
int decode_gal(rawctr* raw, const char* name, int len, bool dep)
{
    TRACE(4, "%s: len=%d\n", name, raw->len);
    ephrec eph{};
    eph.sat = kepler_sat(raw, name, raw->len == len, SYS_GAL, MINPRNGAL, MAXPRNGAL);
    if (!eph.sat) return -1;
    const uint8_t* p = payload(raw);
    decode_galnav_common(p, &eph);
    // Data-source bits: F/NAV 258 (E5a-I, clock of E1/E5a), I/NAV 517
    // (E1-B, E5b-I, clock of E1/E5b). The older layout names no source: an
    // ephemeris sent for an E5a signal (band 5 of the signal table; the code
    // passed kepler_sat) is taken as F/NAV, any other as I/NAV.
    // The two carry their own clock (af0, af1) and group delays for one
    // issue of data: F/NAV goes to set 1, so that neither is taken for a
    // repeat of the other and both reach the navigation file.
    bool fnav = dep ? code2obs(sbp_signal(p[1])->code)[0] == '5' : p[152] == 1;
    eph.code = fnav ? 258 : 517;
    eph.ttr = raw->time;
    return store_eph(raw, eph, name, 'E', p[0], fnav ? 1 : 0);
}

// GLONASS ephemeris of either layout: slot and signal-code tests.
int glo_slot(const rawctr* raw, const char* name)
{
    const uint8_t* p = payload(raw);
    int slot = p[0];
    if (slot < MINPRNGLO || slot > MAXPRNGLO) {
        TRACE(2, "%s: prn error: prn=%d\n", name, slot);
        return 0;
    }
    if (!code_of(p[1], SYS_GLO)) TRACE(2, "%s: code error: code=%d\n", name, p[1]);
    return slot;
}

} // namespace

int decode_galnav(rawctr* raw)
{
    return decode_gal(raw, "decode_galnav", LEN_GALNAV, false);
}

int decode_galnav_dep_a(rawctr* raw)
{
    return decode_gal(raw, "decode_galnav_dep_a", LEN_GALNAV_DEP_A, true);
}

namespace {

// GLONASS ephemeris of either layout: floats of fw bytes (4 in the current
// layout, 8 in layout D), every later field moved on accordingly.
template <int fw>
int decode_glo(rawctr* raw, const char* name, int minlen)
{
    TRACE(4, "%s: len=%d\n", name, raw->len);
    if (raw->len < minlen) {
        TRACE(2, "%s: frame length error: len=%d\n", name, raw->len);
        return -1;
    }
    int slot = glo_slot(raw, name);
    if (!slot) return -1;
    const uint8_t* p = payload(raw);
    auto f = [p](int off) { return fw == 4 ? le_r4(p + off) : le_r8(p + off); };
    gephrec geph{};
    geph.sat = satno(SYS_GLO, slot);
    if (!geph.sat) return -1;
    geph.sva = rnx_int(f(8), -1000000, 1000000);
    // The word after the URA is the fit interval (s): the message carries
    // no age of data (E_n, days), which stays 0.
    geph.svh = p[8 + fw + 5];
    const int g = 8 + fw + 6;          // gamma, tau, delta tau
    const int pos = g + 3 * fw;        // position, velocity (doubles)
    const int acc = pos + 48;          // acceleration
    geph.gamn = f(g);
    geph.taun = f(g + fw);
    geph.dtaun = f(g + 2 * fw);
    for (int i = 0; i < 3; i++) {
        geph.pos[i] = le_r8(p + pos + 8 * i);
        geph.vel[i] = le_r8(p + pos + 24 + 8 * i);
        geph.acc[i] = f(acc + fw * i);
    }
    geph.frq = p[acc + 3 * fw] - 8;  // channel + 8, 0 or 255 unknown
    if (!glo_ephfcn(&raw->nav, slot, &geph.frq, "sbp glonav")) return 0;
    geph.iode = p[acc + 3 * fw + 1];
    return store_geph(raw, geph, slot, le_u2(p + 6), le_u4(p + 2));
}

} // namespace

int decode_glonav(rawctr* raw)
{
    return decode_glo<4>(raw, "decode_glonav", LEN_GLONAV);
}

int decode_glonav_dep_d(rawctr* raw)
{
    return decode_glo<8>(raw, "decode_glonav_dep_d", LEN_GLONAV_DEP_D);
}
