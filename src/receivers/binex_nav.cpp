// BINEX record 0x01: decoded broadcast ephemerides, one satellite per
// record, in subrecords by system (GPS 01, GLONASS 02, SBAS 03, Galileo 04
// and 14, BeiDou 05, QZSS 06, NavIC 07).
#include <cmath>
#include <cstring>

#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/befield.h"
#include "receivers/binex.h"
#include "rinex/rinex_nav.h"

namespace {

// Minimum message lengths by subrecord.
constexpr int LEN_GPS = 128, LEN_GLO = 120, LEN_SBS = 99, LEN_GAL = 128, LEN_BDS = 118,
              LEN_QZS = 128, LEN_IRN = 115, LEN_GALX = 136;

// Galileo SISA index of a SISA s (m); s < 0 carries an index - 1 negated
// (an index beyond 255 is 255).
int bnx_sisa(double s)
{
    if (s < 0.0) return s >= -256.0 ? static_cast<int>(-s) - 1 : 255;
    return raw_sisa(s);
}

bool ephall(const rawctr* raw) { return raw_opt(raw, "-EPHALL") != nullptr; }

// Stores eph at (sat - 1) + MAXSAT * set: 2.
int store_eph(rawctr* raw, const ephrec& eph, int set)
{
    raw->nav.eph[static_cast<size_t>(eph.sat - 1 + MAXSAT * set)] = eph;
    raw->ephsat = eph.sat;
    raw->ephset = set;
    return 2;
}

// The Keplerian block shared by the layouts, at offset o of M0: delta n
// (the 4 bytes before it), M0, e, sqrt A, the six harmonic terms (Cic Crc
// Cis Crs Cuc Cus) from o + 24, Omega0, omega, i0 from o + 48, Omega dot
// and IDOT from o + 72.
void kepler(ephrec* eph, const uint8_t* p, int o)
{
    p += o;
    eph->deln = be_r4(p - 4) * SC2RAD;
    eph->m0 = be_r8(p);
    eph->e = be_r8(p + 8);
    double sqrta = be_r8(p + 16);
    eph->a = sqrta * sqrta;
    eph->cic = be_r4(p + 24);
    eph->crc = be_r4(p + 28);
    eph->cis = be_r4(p + 32);
    eph->crs = be_r4(p + 36);
    eph->cuc = be_r4(p + 40);
    eph->cus = be_r4(p + 44);
    eph->omg0 = be_r8(p + 48);
    eph->omg = be_r8(p + 56);
    eph->i0 = be_r8(p + 64);
    eph->omgd = be_r4(p + 72) * SC2RAD;
    eph->idot = be_r4(p + 76) * SC2RAD;
}

// Length and satellite tests of a subrecord (id p[0]) with their traces:
// true when the message holds minlen bytes and sat is a satellite.
bool sub_ok(const uint8_t* p, int len, int minlen, int sat, int prn)
{
    const int sub = p[0];
    TRACE(4, "BINEX 0x01-%02X: len=%d\n", sub, len - 1);
    if (len < minlen) {
        if (sub == 0x03) TRACE(2, "BINEX 0x01-03 length error: len=%d\n", len - 1);
        else TRACE(2, "BINEX 0x01-%02X: length error len=%d\n", sub, len - 1);
        return false;
    }
    if (!sat) {
        if (sub == 0x03) TRACE(2, "BINEX 0x01-03 satellite error: prn=%d\n", prn);
        else TRACE(2, "BINEX 0x01-%02X: satellite error prn=%d\n", sub, prn);
        return false;
    }
    return true;
}

// GPS (0x01) and QZSS (0x06).
int decode_gps_qzs(rawctr* raw, const uint8_t* p, int len, int sys)
{
    const bool gps = sys == SYS_GPS;
    const int prn = gps ? p[1] + 1 : p[1];
    ephrec eph{};
    eph.sat = satno(sys, prn);
    if (!sub_ok(p, len, gps ? LEN_GPS : LEN_QZS, eph.sat, prn)) return -1;
    eph.week = be_u2(p + 2);
    double tow = be_u4(p + 4);
    double toc = be_i4(p + 8);
    eph.tgd[0] = be_r4(p + 12);
    eph.iodc = be_i4(p + 16);
    eph.f2 = be_r4(p + 20);
    eph.f1 = be_r4(p + 24);
    eph.f0 = be_r4(p + 28);
    eph.iode = be_i4(p + 32);
    kepler(&eph, p, 40);
    eph.sva = uraindex(be_r4(p + 120) * 0.1);
    eph.svh = be_u2(p + 124);
    if (gps) {
        eph.code = (p[126] >> 1) & 3;
        eph.flag = p[126] & 1;
        eph.fit = p[127];
    } else {
        eph.code = 2;
        eph.flag = 0;
        eph.fit = (p[127] & 1) ? 0.0 : 2.0;
    }
    eph.toes = toc;
    eph.toe = eph.toc = gpst2time(eph.week, toc);
    eph.ttr = raw_nearweek(eph.toe, tow);

    const ephrec& cur = raw->nav.eph[static_cast<size_t>(eph.sat - 1)];
    if (!ephall(raw) && cur.iode == eph.iode && cur.iodc == eph.iodc) return 0;
    return store_eph(raw, eph, 0);
}

// GLONASS (0x02): times of day in Moscow time on the date of the message
// time, within half a day of it, UTC to GPS time.
gnsstime glo_time(gnsstime msgtime, double tod_msk)
{
    double ep[6];
    time2epoch(msgtime, ep);
    double tod0 = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    ep[3] = ep[4] = ep[5] = 0.0;
    double tod = tod_msk - 10800.0;
    if (tod < tod0 - 43200.0) tod += 86400.0;
    else if (tod > tod0 + 43200.0) tod -= 86400.0;
    return utc2gpst(timeadd(epoch2time(ep), tod));
}

int decode_glo(rawctr* raw, const uint8_t* p, int len)
{
    const int slot = p[1] + 1;
    gephrec g{};
    g.sat = satno(SYS_GLO, slot);
    if (!sub_ok(p, len, LEN_GLO, g.sat, slot)) return -1;
    if (raw->time.time == 0) return 0;
    uint32_t tb = be_u4(p + 4);
    g.taun = -be_r8(p + 8);
    g.gamn = be_r8(p + 16);
    uint32_t tof = be_u4(p + 24);
    for (int i = 0; i < 3; i++) {
        g.pos[i] = be_r8(p + 28 + 24 * i) * 1e3;
        g.vel[i] = be_r8(p + 36 + 24 * i) * 1e3;
        g.acc[i] = be_r8(p + 44 + 24 * i) * 1e3;
    }
    g.svh = p[100] & 7;
    g.frq = be_i1(p + 101);
    if (!glo_ephfcn(&raw->nav, slot, &g.frq, "binex glonav")) return 0;
    g.age = p[102];
    g.dtaun = be_r8(p + 112);
    g.iode = static_cast<int>(std::lround((tb % 86400) / 900.0));
    g.flags = g.sva = 0;
    g.toe = glo_time(raw->time, tb);
    g.tof = glo_time(raw->time, tof);

    gephrec& cur = raw->nav.geph[static_cast<size_t>(slot - 1)];
    if (!ephall(raw) && std::fabs(timediff(g.toe, cur.toe)) < 1.0 && g.svh == cur.svh) return 0;
    cur = g;
    raw->ephsat = g.sat;
    raw->ephset = 0;
    return 2;
}

int decode_sbs(rawctr* raw, const uint8_t* p, int len)
{
    const int prn = p[1];
    sephrec s{};
    s.sat = satno(SYS_SBS, prn);
    if (!sub_ok(p, len, LEN_SBS, s.sat, prn)) return -1;
    s.t0 = gpst2time(be_u2(p + 2), be_u4(p + 4));
    s.af0 = be_r8(p + 8);
    s.af1 = 0.0;
    s.tof = raw_nearweek(s.t0, be_u4(p + 20));
    for (int i = 0; i < 3; i++) {
        s.pos[i] = be_r8(p + 24 + 24 * i) * 1e3;
        s.vel[i] = be_r8(p + 32 + 24 * i) * 1e3;
        s.acc[i] = be_r8(p + 40 + 24 * i) * 1e3;
    }
    s.svh = p[96];
    s.sva = p[97];

    sephrec& cur = raw->nav.seph[static_cast<size_t>(prn - 120)];
    if (!ephall(raw) && std::fabs(timediff(s.t0, cur.t0)) < 1.0 && s.sva == cur.sva) return 0;
    cur = s;
    raw->ephsat = s.sat;
    raw->ephset = 0;
    return 2;
}

// Galileo (0x04, and 0x14 with its own layout).
int decode_gal(rawctr* raw, const uint8_t* p, int len, bool ext)
{
    const int prn = p[1] + 1;
    ephrec eph{};
    eph.sat = satno(SYS_GAL, prn);
    if (!sub_ok(p, len, ext ? LEN_GALX : LEN_GAL, eph.sat, prn)) return -1;
    eph.week = be_u2(p + 2);
    double tow = be_i4(p + 4);
    double toc, toe;
    int o = 0;  // shift of the fields after toc in the extended layout
    if (ext) {
        toc = be_i4(p + 8);
        toe = be_i4(p + 12);
        o = 4;
    } else {
        toc = toe = be_i4(p + 8);
    }
    eph.tgd[0] = be_r4(p + 12 + o);
    eph.tgd[1] = be_r4(p + 16 + o);
    eph.iode = eph.iodc = be_i4(p + 20 + o);
    eph.f2 = be_r4(p + 24 + o);
    eph.f1 = be_r4(p + 28 + o);
    int o2 = o;  // af0 is a double in the extended layout
    if (ext) {
        eph.f0 = be_r8(p + 36);
        o2 = 8;
    } else {
        eph.f0 = be_r4(p + 32);
    }
    kepler(&eph, p, 40 + o2);
    eph.sva = bnx_sisa(be_r4(p + 120 + o2));
    eph.svh = be_u2(p + 124 + o2);
    int up = p[126 + o2], lo = p[127 + o2];
    eph.code = (up << 8) | lo;
    const int set = (up & 1) ? 1 : 0;

    eph.toes = toe;
    eph.toe = gpst2time(eph.week, toe);
    eph.toc = ext ? raw_nearweek(eph.toe, toc) : eph.toe;
    eph.ttr = raw_nearweek(eph.toe, tow);

    // -GALINAV keeps I/NAV (set 0) only, -GALFNAV F/NAV (set 1) only
    if (raw_opt(raw, "-GALINAV")) {
        if (set == 1) return 0;
    } else if (raw_opt(raw, "-GALFNAV") && set == 0) {
        return 0;
    }
    const ephrec& cur = raw->nav.eph[static_cast<size_t>(eph.sat - 1 + MAXSAT * set)];
    if (!ephall(raw) && cur.iode == eph.iode && std::fabs(timediff(eph.toe, cur.toe)) < 1.0 &&
        std::fabs(timediff(eph.toc, cur.toc)) < 1.0) {
        return 0;
    }
    return store_eph(raw, eph, set);
}

// BeiDou group delay of 10 bits: top bit sign, a negative value the other
// nine bits complemented (1e-10 s).
double bds_tgd(uint32_t v)
{
    if (v & 0x200) return -static_cast<double>((v & 0x1FF) ^ 0x1FF) * 1e-10;
    return static_cast<double>(v & 0x1FF) * 1e-10;
}

int decode_bds(rawctr* raw, const uint8_t* p, int len)
{
    const int prn = p[1];
    ephrec eph{};
    eph.sat = satno(SYS_BDS, prn);
    if (!sub_ok(p, len, LEN_BDS, eph.sat, prn)) return -1;
    eph.week = be_u2(p + 2);
    double tow = be_u4(p + 4);
    double toe = be_i4(p + 12);
    eph.f2 = be_r4(p + 16);
    eph.f1 = be_r4(p + 20);
    eph.f0 = be_r4(p + 24);
    kepler(&eph, p, 32);
    const uint8_t* q = p + 112;
    eph.iode = ((q[0] & 7) << 2) | (q[1] >> 6);
    eph.iodc = (q[1] >> 1) & 0x1F;
    eph.svh = q[1] & 1;
    eph.flag = (q[0] >> 3) & 7;
    eph.code = q[2] >> 1;
    eph.tgd[1] = bds_tgd((static_cast<uint32_t>(q[3]) << 2) | (q[4] >> 6));
    eph.tgd[0] = bds_tgd((static_cast<uint32_t>(q[4] & 0x3F) << 4) | (q[5] >> 4));
    eph.sva = q[5] & 0x0F;

    eph.toes = toe;
    eph.toe = eph.toc = gpst2time(eph.week + 1356, toe + 14.0);
    eph.ttr = raw_nearweek(eph.toe, tow + 14.0);

    const ephrec& cur = raw->nav.eph[static_cast<size_t>(eph.sat - 1)];
    if (!ephall(raw) && std::fabs(timediff(eph.toe, cur.toe)) < 1.0) return 0;
    return store_eph(raw, eph, 0);
}

int decode_irn(rawctr* raw, const uint8_t* p, int len)
{
    const int prn = p[1];
    ephrec eph{};
    eph.sat = satno(SYS_IRN, prn);
    if (!sub_ok(p, len, LEN_IRN, eph.sat, prn)) return -1;
    eph.week = be_u2(p + 2) + 1024;
    double tow = be_u4(p + 4);
    double toc = be_u4(p + 8);
    double toe = be_i4(p + 12);
    eph.f2 = be_r4(p + 16);
    eph.f1 = be_r4(p + 20);
    eph.f0 = be_r4(p + 24);
    kepler(&eph, p, 32);
    eph.sva = p[112] & 0x0F;
    eph.svh = ((p[112] >> 5) & 1) | (((p[112] >> 4) & 1) << 1);
    eph.tgd[0] = be_i1(p + 113) * std::ldexp(1.0, -31);
    eph.iode = eph.iodc = p[114];

    eph.toes = toe;
    eph.toe = gpst2time(eph.week, toe);
    eph.toc = raw_nearweek(eph.toe, toc);
    eph.ttr = raw_nearweek(eph.toe, tow);

    const ephrec& cur = raw->nav.eph[static_cast<size_t>(eph.sat - 1)];
    if (!ephall(raw) && cur.iode == eph.iode && std::fabs(timediff(eph.toe, cur.toe)) < 1.0 &&
        std::fabs(timediff(eph.toc, cur.toc)) < 1.0) {
        return 0;
    }
    return store_eph(raw, eph, 0);
}

} // namespace

int decode_bnx_01(rawctr* raw, const uint8_t* buff, int len)
{
    if (len < 2) {
        TRACE(2, "BINEX 0x01: length error len=%d\n", len - 1);
        return -1;
    }
    const int srec = buff[0];
    if (raw->outtype) {
        int prn = srec == 0x01 || srec == 0x02 || srec == 0x04 ? buff[1] + 1
                  : srec == 0x00                               ? 0
                                                               : buff[1];
        size_t n = strnlen(raw->msgtype, sizeof(raw->msgtype) - 1);
        std::snprintf(raw->msgtype + n, sizeof(raw->msgtype) - n, " subrec=%02X prn=%d", srec,
                      prn);
    }
    switch (srec) {
    case 0x00: TRACE(2, "BINEX 0x01-00: unsupported message\n"); return 0;
    case 0x01: return decode_gps_qzs(raw, buff, len, SYS_GPS);
    case 0x02: return decode_glo(raw, buff, len);
    case 0x03: return decode_sbs(raw, buff, len);
    case 0x04: return decode_gal(raw, buff, len, false);
    case 0x05: return decode_bds(raw, buff, len);
    case 0x06: return decode_gps_qzs(raw, buff, len, SYS_QZS);
    case 0x07: return decode_irn(raw, buff, len);
    case 0x14: return decode_gal(raw, buff, len, true);
    default: return 0;
    }
}
