// NovAtel OEM4-OEM7 navigation logs: ephemerides, ionosphere and UTC
// parameters, SBAS frames.
#include "receivers/novatel_nav.h"

#include <cmath>
#include <cstring>

#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/navframe.h"
#include "receivers/novatel.h"
#include "rinex/rinex_nav.h"

namespace {

// Message of the log (after the header) and the shortest frame it needs.
const uint8_t* msgof(const rawctr* raw) { return raw->buff + OEM4HLEN; }

bool short_frame(const rawctr* raw, int minlen, const char* log)
{
    if (raw->len >= minlen) return false;
    TRACE(2, "oem4 %s length error: len=%d\n", log, raw->len);
    return true;
}

bool ephall(const rawctr* raw) { return raw_opt(raw, "-EPHALL") != nullptr; }

void msg_prn(rawctr* raw, int prn)
{
    if (raw->outtype) oem4_msgtext(raw, " prn=%d", prn);
}

// Stores eph as satellite sat, set 0, unless its IODE and IODC equal the
// stored entry's (without "-EPHALL").
int store_unless_dup(rawctr* raw, ephrec& eph, int sat)
{
    const ephrec& old = raw->nav.eph[sat - 1];
    if (!ephall(raw) && eph.iode == old.iode && eph.iodc == old.iodc) return 0;
    eph.sat = sat;
    return oem_storeeph(raw, eph, 0);
}

// IONUTC and QZSSIONUTC: Klobuchar row and UTC row.
void ionutc(const uint8_t* p, double* ion, double* utc)
{
    for (int i = 0; i < 8; i++) ion[i] = le_r8(p + 8 * i);
    utc[0] = le_r8(p + 72);          // A0
    utc[1] = le_r8(p + 80);          // A1
    utc[2] = le_u4(p + 68);          // tot
    utc[3] = le_u4(p + 64);          // UTC week
    utc[4] = le_i4(p + 96);          // delta t_LS
    utc[5] = le_u4(p + 88);          // WN_LSF
    utc[6] = le_u4(p + 92);          // DN
    utc[7] = le_i4(p + 100);         // delta t_LSF
}

// RAWEPHEM and QZSSRAWEPHEM (minlen bytes at the least): PRN, then the
// three subframes at message offset 12. Subframes that do not decode are
// an error (-1) for GPS, a log to skip (0) for QZSS.
int raw_ephem(rawctr* raw, int sys, int minlen, const char* log)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, minlen, log)) return -1;

    int prn = static_cast<int>(le_u4(p));
    msg_prn(raw, prn);
    int sat = satno(sys, prn);
    if (!sat) {
        TRACE(2, "oem4 %s satellite number error: prn=%d\n", log, prn);
        return -1;
    }
    ephrec eph;
    if (!oem_subframe_eph(p + 12, sys, &eph)) {
        if (sys == SYS_QZS) {
            TRACE(3, "oem4 %s ephemeris error: prn=%d\n", log, prn);
            return 0;
        }
        TRACE(2, "oem4 %s subframe error: prn=%d\n", log, prn);
        return -1;
    }
    return store_unless_dup(raw, eph, sat);
}

} // namespace

int oem_storeeph(rawctr* raw, const ephrec& eph, int set)
{
    raw->nav.eph[eph.sat - 1 + MAXSAT * set] = eph;
    raw->ephsat = eph.sat;
    raw->ephset = set;
    return 2;
}

int oem_subframe_eph(const uint8_t* sf, int sys, ephrec* eph)
{
    uint8_t block[150] = {};
    std::memcpy(block, sf, 90);
    *eph = ephrec{};
    return decode_frame(block, sys, eph, nullptr, nullptr, nullptr);
}

int decode_gpsephemb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, OEM4HLEN + 224, "gpsephemb")) return -1;

    int prn = static_cast<int>(le_u4(p));
    msg_prn(raw, prn);
    int sat = satno(SYS_GPS, prn);
    if (!sat) {
        TRACE(2, "oem4 gpsephemb satellite number error: prn=%d\n", prn);
        return -1;
    }
    ephrec eph{};
    double tow = le_r8(p + 4);
    eph.svh = static_cast<int>(le_u4(p + 12));
    eph.iode = static_cast<int>(le_u4(p + 16) & 0xFF);
    int week = adjgpsweek(static_cast<int>(le_u4(p + 24) & 0xFFFF));
    eph.week = week;
    eph.toes = le_r8(p + 32);
    eph.a = le_r8(p + 40);
    eph.deln = le_r8(p + 48);
    eph.m0 = le_r8(p + 56);
    eph.e = le_r8(p + 64);
    eph.omg = le_r8(p + 72);
    eph.cuc = le_r8(p + 80);
    eph.cus = le_r8(p + 88);
    eph.crc = le_r8(p + 96);
    eph.crs = le_r8(p + 104);
    eph.cic = le_r8(p + 112);
    eph.cis = le_r8(p + 120);
    eph.i0 = le_r8(p + 128);
    eph.idot = le_r8(p + 136);
    eph.omg0 = le_r8(p + 144);
    eph.omgd = le_r8(p + 152);
    eph.iodc = static_cast<int>(le_u4(p + 160) & 0x3FF);
    double toc = le_r8(p + 164);
    eph.tgd[0] = le_r8(p + 172);
    eph.f0 = le_r8(p + 180);
    eph.f1 = le_r8(p + 188);
    eph.f2 = le_r8(p + 196);
    eph.sva = uraindex_var(le_r8(p + 216));  // variance (m^2)

    eph.toe = gpst2time(week, eph.toes);
    eph.toc = raw_nearweek(eph.toe, toc);
    eph.ttr = raw_nearweek(eph.toe, tow);
    return store_unless_dup(raw, eph, sat);
}

int decode_rawephemb(rawctr* raw)
{
    return raw_ephem(raw, SYS_GPS, 130, "rawephemb");
}

int decode_qzssrawephemb(rawctr* raw)
{
    return raw_ephem(raw, SYS_QZS, 134, "qzssrawephemb");
}

int decode_qzssrawsubframeb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 72, "qzssrawsubframeb")) return -1;

    int prn = static_cast<int>(le_u4(p));
    uint32_t id = le_u4(p + 4);
    if (raw->outtype) oem4_msgtext(raw, " prn=%d id=%u", prn, id);
    int sat = satno(SYS_QZS, prn);
    if (!sat) {
        TRACE(2, "oem4 qzssrawsubframeb satellite error: prn=%d\n", prn);
        return -1;
    }
    if (id < 1 || id > 5) {
        TRACE(2, "oem4 qzssrawsubframeb subfrm id error: prn=%d id=%u\n", prn, id);
        return -1;
    }
    uint8_t* store = raw->subfrm[sat - 1];
    std::memcpy(store + (id - 1) * 30, p + 8, 30);

    if (id == 3) {
        ephrec eph{};
        if (!decode_frame(store, SYS_QZS, &eph, nullptr, nullptr, nullptr)) return 0;
        return store_unless_dup(raw, eph, sat);
    }
    if (id == 4 || id == 5) {
        double ion[8] = {}, utc[8] = {};
        if (!decode_frame(store, SYS_QZS, nullptr, nullptr, ion, utc)) return 0;
        raw_utcweeks(raw->time, utc);
        std::memcpy(raw->nav.ion_qzs, ion, sizeof(ion));
        std::memcpy(raw->nav.utc_qzs, utc, sizeof(utc));
        return 9;
    }
    return 0;
}

int decode_ionutcb(rawctr* raw)
{
    if (short_frame(raw, 136, "ionutcb")) return -1;
    ionutc(msgof(raw), raw->nav.ion_gps, raw->nav.utc_gps);
    return 9;
}

int decode_qzssionutcb(rawctr* raw)
{
    if (short_frame(raw, 136, "qzssionutcb")) return -1;
    ionutc(msgof(raw), raw->nav.ion_qzs, raw->nav.utc_qzs);
    return 9;
}

int decode_galionob(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 57, "galionob")) return -1;
    for (int i = 0; i < 3; i++) raw->nav.ion_gal[i] = le_r8(p + 8 * i);
    return 9;
}

int decode_galclockb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 92, "galclockb")) return -1;
    double* utc = raw->nav.utc_gal;
    utc[0] = le_r8(p);        // A0
    utc[1] = le_r8(p + 8);    // A1
    utc[2] = le_u4(p + 20);   // tot
    utc[3] = le_u4(p + 24);   // WNt
    utc[4] = le_i4(p + 16);   // delta t_LS
    utc[5] = le_u4(p + 28);   // WN_LSF
    utc[6] = le_u4(p + 32);   // DN
    utc[7] = le_i4(p + 36);   // delta t_LSF
    return 9;
}

int decode_gloephemerisb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 172, "gloephemerisb")) return -1;

    int prn = le_u2(p) - 37;
    msg_prn(raw, prn);
    int sat = satno(SYS_GLO, prn);
    if (!sat) {
        TRACE(2, "oem4 gloephemerisb prn error: prn=%d\n", prn);
        return -1;
    }
    int frq = le_u2(p + 2);
    int week = le_u2(p + 6);
    double tow = std::floor(le_u4(p + 8) / 1000.0 + 0.5);  // ms -> s
    double toff = le_u4(p + 12);
    gephrec geph{};
    geph.iode = static_cast<int>(le_u4(p + 20) & 0x7F);
    geph.svh = le_u4(p + 24) > 3 ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        geph.pos[i] = le_r8(p + 28 + 8 * i);
        geph.vel[i] = le_r8(p + 52 + 8 * i);
        geph.acc[i] = le_r8(p + 76 + 8 * i);
    }
    geph.taun = le_r8(p + 100);
    geph.dtaun = le_r8(p + 108);
    geph.gamn = le_r8(p + 116);
    double tk = le_u4(p + 124);
    geph.age = static_cast<int>(le_u4(p + 136));

    geph.toe = gpst2time(week, tow);
    double tof = 86400.0 * std::floor(tow / 86400.0) + tk - toff;
    if (tof < tow - 43200.0) tof += 86400.0;
    else if (tof > tow + 43200.0) tof -= 86400.0;
    geph.tof = gpst2time(week, tof);

    const gephrec& old = raw->nav.geph[prn - 1];
    if (!ephall(raw) && std::fabs(timediff(geph.toe, old.toe)) < 1.0 &&
        geph.svh == old.svh) {
        return 0;
    }
    geph.sat = sat;
    geph.frq = frq - 7;
    if (!glo_ephfcn(&raw->nav, prn, &geph.frq, "oem4 gloephemerisb")) return 0;
    raw->nav.geph[prn - 1] = geph;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_galephemerisb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 248, "galephemrisb")) return -1;

    int prn = static_cast<int>(le_u4(p));
    msg_prn(raw, prn);
    int sat = satno(SYS_GAL, prn);
    if (!sat) {
        TRACE(2, "oemv galephemeris satellite error: prn=%d\n", prn);
        return -1;
    }
    int fnav = le_u4(p + 4) & 1;
    if (raw_opt(raw, "-GALFNAV")) {
        if (!fnav) return 0;
    } else if (raw_opt(raw, "-GALINAV") && fnav) {
        return 0;
    }
    ephrec eph{};
    int e1bh = p[12], e5ah = p[13], e5bh = p[14];
    int e1bdvs = p[15], e5advs = p[16], e5bdvs = p[17];
    eph.sva = p[18];
    eph.iode = eph.iodc = static_cast<int>(le_u4(p + 20));
    eph.toes = le_u4(p + 24);
    double sqrta = le_r8(p + 28);
    eph.a = sqrta * sqrta;
    eph.deln = le_r8(p + 36);
    eph.m0 = le_r8(p + 44);
    eph.e = le_r8(p + 52);
    eph.omg = le_r8(p + 60);
    eph.cuc = le_r8(p + 68);
    eph.cus = le_r8(p + 76);
    eph.crc = le_r8(p + 84);
    eph.crs = le_r8(p + 92);
    eph.cic = le_r8(p + 100);
    eph.cis = le_r8(p + 108);
    eph.i0 = le_r8(p + 116);
    eph.idot = le_r8(p + 124);
    eph.omg0 = le_r8(p + 132);
    eph.omgd = le_r8(p + 140);
    int off = fnav ? 148 : 176;  // F/NAV or I/NAV clock
    double tocs = le_u4(p + off);
    eph.f0 = le_r8(p + off + 4);
    eph.f1 = le_r8(p + off + 12);
    eph.f2 = le_r8(p + off + 20);
    eph.tgd[0] = le_r8(p + 204);
    eph.tgd[1] = le_r8(p + 212);

    int week;
    time2gpst(raw->time, &week);
    eph.toe = gpst2time(week, eph.toes);
    double tt = timediff(eph.toe, raw->time);
    if (tt < -302400.0) week++;
    else if (tt > 302400.0) week--;
    eph.toe = gpst2time(week, eph.toes);
    eph.toc = raw_nearweek(raw->time, tocs);
    eph.ttr = raw->time;
    eph.week = week;
    eph.svh = (e1bdvs & 1) | ((e1bh & 3) << 1) | ((e5advs & 1) << 3) | ((e5ah & 3) << 4) |
              ((e5bdvs & 1) << 6) | ((e5bh & 3) << 7);
    eph.code = fnav ? 258 : 517;

    const ephrec& old = raw->nav.eph[sat - 1 + MAXSAT * fnav];
    if (!ephall(raw) && eph.iode == old.iode &&
        std::fabs(timediff(eph.toe, old.toe)) < 1e-9 &&
        std::fabs(timediff(eph.toc, old.toc)) < 1e-9) {
        return 0;
    }
    eph.sat = sat;
    return oem_storeeph(raw, eph, fnav);
}

int decode_bdsephemerisb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 224, "bdsephemrisb")) return -1;

    int prn = static_cast<int>(le_u4(p));
    msg_prn(raw, prn);
    int sat = satno(SYS_BDS, prn);
    if (!sat) {
        TRACE(2, "oemv bdsephemeris satellite error: prn=%d\n", prn);
        return -1;
    }
    ephrec eph{};
    eph.week = static_cast<int>(le_u4(p + 4));
    eph.sva = uraindex(le_r8(p + 8));
    eph.svh = le_u4(p + 16) & 1;
    eph.tgd[0] = le_r8(p + 20);
    eph.tgd[1] = le_r8(p + 28);
    eph.iodc = static_cast<int>(le_u4(p + 36));
    double tocs = le_u4(p + 40);
    eph.f0 = le_r8(p + 44);
    eph.f1 = le_r8(p + 52);
    eph.f2 = le_r8(p + 60);
    eph.iode = static_cast<int>(le_u4(p + 68));
    eph.toes = le_u4(p + 72);
    double sqrta = le_r8(p + 76);
    eph.a = sqrta * sqrta;
    eph.e = le_r8(p + 84);
    eph.omg = le_r8(p + 92);
    eph.deln = le_r8(p + 100);
    eph.m0 = le_r8(p + 108);
    eph.omg0 = le_r8(p + 116);
    eph.omgd = le_r8(p + 124);
    eph.i0 = le_r8(p + 132);
    eph.idot = le_r8(p + 140);
    eph.cuc = le_r8(p + 148);
    eph.cus = le_r8(p + 156);
    eph.crc = le_r8(p + 164);
    eph.crs = le_r8(p + 172);
    eph.cic = le_r8(p + 180);
    eph.cis = le_r8(p + 188);
    eph.toe = bdt2gpst(bdt2time(eph.week, eph.toes));
    eph.toc = bdt2gpst(bdt2time(eph.week, tocs));
    eph.ttr = raw->time;

    const ephrec& old = raw->nav.eph[sat - 1];
    if (!ephall(raw) && std::fabs(timediff(eph.toe, old.toe)) < 1e-9 &&
        std::fabs(timediff(eph.toc, old.toc)) < 1e-9) {
        return 0;
    }
    eph.sat = sat;
    return oem_storeeph(raw, eph, 0);
}

int decode_navicephemerisb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 232, "navicephemrisb")) return -1;

    int prn = static_cast<int>(le_u4(p));
    msg_prn(raw, prn);
    double tocs = le_u4(p + 36);
    double toes = le_u4(p + 140);
    if (tocs != toes) {
        TRACE(2, "oem4 navicephemrisb toe and toc unmatch prn=%d\n", prn);
        return -1;
    }
    int sat = satno(SYS_IRN, prn);
    if (!sat) {
        TRACE(2, "oemv navicephemeris satellite error: prn=%d\n", prn);
        return 0;
    }
    ephrec eph{};
    eph.week = static_cast<int>(le_u4(p + 4)) + 1024;
    eph.f0 = le_r8(p + 8);
    eph.f1 = le_r8(p + 16);
    eph.f2 = le_r8(p + 24);
    eph.sva = static_cast<int>(le_u4(p + 32));
    eph.tgd[0] = le_r8(p + 40);
    eph.deln = le_r8(p + 48);
    eph.iode = eph.iodc = static_cast<int>(le_u4(p + 56));
    eph.svh = static_cast<int>(((le_u4(p + 64) & 1) << 1) | (le_u4(p + 68) & 1));
    eph.cuc = le_r8(p + 72);
    eph.cus = le_r8(p + 80);
    eph.cic = le_r8(p + 88);
    eph.cis = le_r8(p + 96);
    eph.crc = le_r8(p + 104);
    eph.crs = le_r8(p + 112);
    eph.idot = le_r8(p + 120);
    eph.m0 = le_r8(p + 132);
    eph.toes = toes;
    eph.e = le_r8(p + 144);
    double sqrta = le_r8(p + 152);
    eph.a = sqrta * sqrta;
    eph.omg0 = le_r8(p + 160);
    eph.omg = le_r8(p + 168);
    eph.omgd = le_r8(p + 176);
    eph.i0 = le_r8(p + 184);
    eph.toe = gpst2time(eph.week, toes);
    eph.toc = gpst2time(eph.week, tocs);
    eph.ttr = raw->time;

    const ephrec& old = raw->nav.eph[sat - 1];
    if (!ephall(raw) && std::fabs(timediff(eph.toe, old.toe)) < 1e-9 &&
        eph.iode == old.iode) {
        return 0;
    }
    eph.sat = sat;
    return oem_storeeph(raw, eph, 0);
}

int decode_rawwaasframeb(rawctr* raw)
{
    const uint8_t* p = msgof(raw);
    if (short_frame(raw, 76, "rawwaasframeb")) return -1;

    uint32_t prn = le_u4(p + 4);
    msg_prn(raw, static_cast<int>(prn));
    if (!((prn >= MINPRNSBS && prn <= MAXPRNSBS) || (prn >= 183 && prn <= 191))) return 0;

    int week;
    double tow = time2gpst(raw->time, &week);
    raw->sbs.week = week;
    raw->sbs.tow = static_cast<int>(tow);
    raw->sbs.prn = static_cast<uint8_t>(prn);
    std::memcpy(raw->sbs.msg, p + 12, 29);
    raw->sbs.msg[28] &= 0xC0;
    return 3;
}
