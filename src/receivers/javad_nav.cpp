// Javad GREIS navigation messages: parsed ephemerides of GPS [GE], QZSS
// [QE], Galileo [EN], BeiDou [CN], NavIC [IE], GLONASS [NE] and SBAS [WE];
// GPS UTC [UO] and ionosphere [IO]; raw navigation data of GPS/QZSS
// [gd]/[qd], GLONASS [lD] and SBAS [WD]; the raw-data blocks [GD]/[QD].
//
// Offsets count from the first body byte (frame byte 5). Each message has
// a minimum frame length that covers every field it reads.
#include <cmath>
#include <cstring>

#include "core/bits.h"
#include "core/trace.h"
#include "receivers/javad.h"
#include "receivers/lefield.h"
#include "receivers/navframe.h"

namespace {

using namespace javad;

// Floats and doubles with NaN read as 0.
double r4(const uint8_t* p)
{
    float v = le_r4(p);
    return std::isnan(v) ? 0.0 : static_cast<double>(v);
}
double r8(const uint8_t* p)
{
    double v = le_r8(p);
    return std::isnan(v) ? 0.0 : v;
}

// Minimum frame lengths.
constexpr int LEN_GE = 128, LEN_QE = 128, LEN_IE = 129, LEN_CN = 133, LEN_EN = 150;
constexpr int LEN_NE = 85, LEN_WE = 76, LEN_UO = 29, LEN_IO = 44, LEN_WD = 45;

// Time of day sec placed within half a day of the time of day s.
double nearsod(double sec, double s)
{
    if (sec < s - 43200.0) return sec + 86400.0;
    if (sec > s + 43200.0) return sec - 86400.0;
    return sec;
}

// Keeps a decoded Keplerian ephemeris unless it repeats the stored one.
int store_eph(rawctr* raw, const ephrec& eph, int set, bool repeat)
{
    size_t k = static_cast<size_t>(eph.sat - 1 + MAXSAT * set);
    if (k >= raw->nav.eph.size()) return -1;
    if (repeat && !raw_opt(raw, "-EPHALL")) return 0;
    raw->nav.eph[k] = eph;
    raw->ephsat = eph.sat;
    raw->ephset = set;
    return 2;
}

}  // namespace

namespace javad {

int decode_eph(rawctr* raw, int sys)
{
    const uint8_t* p = raw->buff + 5;
    int prn = p[0];
    TRACE(3, "decode_eph: sys=%2d prn=%3d\n", sys, prn);

    int sat = satno(sys, prn);
    if (!sat) {
        TRACE(2, "javad ephemeris satellite error: sys=%d prn=%d\n", sys, prn);
        return -1;
    }
    if (sys != SYS_GPS && sys != SYS_QZS && sys != SYS_IRN && sys != SYS_GAL && sys != SYS_BDS) {
        return 0;
    }
    ephrec eph = empty_eph();
    eph.sat = sat;
    double tt = le_u4(p + 1);
    int flag = p[5];
    eph.iodc = le_i2(p + 6);
    double tocs = le_i4(p + 8);
    eph.sva = le_i1(p + 12);
    eph.svh = p[13];
    int week = le_i2(p + 14);
    double tgd = r4(p + 16);
    eph.f2 = r4(p + 20);
    eph.f1 = r4(p + 24);
    eph.f0 = r4(p + 28);
    eph.toes = le_i4(p + 32);
    eph.iode = le_i2(p + 36);
    double sqrta = r8(p + 38);
    eph.a = sqrta * sqrta;
    eph.e = r8(p + 46);
    eph.m0 = r8(p + 54) * SC2RAD;
    eph.omg0 = r8(p + 62) * SC2RAD;
    eph.i0 = r8(p + 70) * SC2RAD;
    eph.omg = r8(p + 78) * SC2RAD;
    eph.deln = r4(p + 86) * SC2RAD;
    eph.omgd = r4(p + 90) * SC2RAD;
    eph.idot = r4(p + 94) * SC2RAD;
    eph.crc = r4(p + 98);
    eph.crs = r4(p + 102);
    eph.cuc = r4(p + 106);
    eph.cus = r4(p + 110);
    eph.cic = r4(p + 114);
    eph.cis = r4(p + 118);
    desc(raw, " prn=%3d iode=%3d iodc=%3d toes=%6.0f", prn, eph.iode, eph.iodc, eph.toes);

    // The week nearest the message time (when there is one).
    auto nearweek = [raw](int w, double toes) {
        if (raw->time.time == 0) return w;
        double dt = timediff(gpst2time(w, toes), raw->time);
        if (dt < -302400.0) return w + 1;
        if (dt > 302400.0) return w - 1;
        return w;
    };
    int set = 0;
    bool bdt = false;
    if (sys == SYS_GPS || sys == SYS_QZS || sys == SYS_IRN) {
        // NavIC counts its weeks from 1999-08-22, 1024 GPS weeks on: only
        // the low 10 bits of its week are a GPS week modulo 1024.
        int w = nearweek(adjgpsweek(sys == SYS_IRN ? week & 1023 : week), eph.toes);
        eph.week = w;
        eph.toe = gpst2time(w, eph.toes);
        eph.toc = gpst2time(w, tocs);
        eph.code = (flag >> 2) & 3;
        eph.flag = (flag >> 1) & 1;
        eph.fit = fit_hours(sys, flag & 1);
        eph.tgd[0] = tgd;
    } else if (sys == SYS_GAL) {
        bool fnav = p[143] == 1;
        if (raw_opt(raw, "-GALFNAV")) {
            if (!fnav) return 0;
        } else if (raw_opt(raw, "-GALINAV")) {
            if (fnav) return 0;
        }
        int w = nearweek(week + 1024, eph.toes);
        eph.week = w;
        eph.toe = gpst2time(w, eph.toes);
        eph.toc = gpst2time(w, tocs);
        eph.code = fnav ? 258 : 517;
        eph.tgd[0] = r4(p + 122);
        eph.tgd[1] = r4(p + 126);
        set = fnav ? 1 : 0;
    } else {  // BeiDou: week and seconds in BeiDou time, held in GPS time
        bdt = true;
        eph.week = week;
        eph.toe = bdt2gpst(bdt2time(week, eph.toes));
        eph.toc = bdt2gpst(bdt2time(week, tocs));
        int type = p[126];
        eph.code = type == 0 ? 1 : type == 1 ? 3 : type == 2 ? 5 : 0;
        eph.tgd[0] = tgd;
        eph.tgd[1] = r4(p + 122);
    }
    // Transmission time in the week of toe.
    int wt;
    double s;
    if (bdt) {
        wt = week;
        s = eph.toes;
    } else {
        s = time2gpst(eph.toe, &wt);
    }
    if (tt < s - 302400.0) tt += 604800.0;
    else if (tt > s + 302400.0) tt -= 604800.0;
    eph.ttr = bdt ? bdt2gpst(bdt2time(wt, tt)) : gpst2time(wt, tt);

    size_t k = static_cast<size_t>(sat - 1 + MAXSAT * set);
    if (k >= raw->nav.eph.size()) return -1;
    const ephrec& old = raw->nav.eph[k];
    bool repeat = timediff(old.toe, eph.toe) == 0.0 && old.iode == eph.iode && old.iodc == eph.iodc;
    return store_eph(raw, eph, set, repeat);
}

int decode_GE(rawctr* raw)
{
    return check(raw, "GE", "GE", LEN_GE) ? decode_eph(raw, SYS_GPS) : -1;
}
int decode_QE(rawctr* raw)
{
    return check(raw, "QE", "QE", LEN_QE) ? decode_eph(raw, SYS_QZS) : -1;
}
int decode_EN(rawctr* raw)
{
    return check(raw, "EN", "EN", LEN_EN) ? decode_eph(raw, SYS_GAL) : -1;
}
int decode_CN(rawctr* raw)
{
    return check(raw, "CN", "QE", LEN_CN) ? decode_eph(raw, SYS_BDS) : -1;
}
int decode_IE(rawctr* raw)
{
    return check(raw, "IE", "IE", LEN_IE) ? decode_eph(raw, SYS_IRN) : -1;
}

int decode_NE(rawctr* raw)
{
    if (!check(raw, "NE", "NE", LEN_NE)) return -1;
    const uint8_t* p = raw->buff + 5;
    int prn = p[0];
    int frq = le_i1(p + 1);
    int tk = le_i4(p + 4);
    int tb = le_i4(p + 8);
    desc(raw, " prn=%2d frq=%2d tk=%6d tb=%4d", prn, frq, tk, tb);

    int sat = satno(SYS_GLO, prn);
    if (!sat) {
        TRACE(2, "javad NE satellite error: prn=%d\n", prn);
        return 0;
    }
    if (raw->time.time == 0) return 0;

    gephrec geph = empty_geph();
    gnsstime day;
    double s = sod(raw->time, &day);
    geph.toe = utc2gpst(timeadd(day, nearsod(tb - 10800.0, s)));
    geph.tof = utc2gpst(timeadd(day, nearsod(tk - 10800.0, s)));

    double tt = timediff(geph.toe, raw->time);
    if (std::fabs(tt) > 3600.0) {
        TRACE(3, "javad NE illegal toe: prn=%2d tt=%6.0f\n", prn, tt);
        return 0;
    }
    if (static_cast<size_t>(prn) > raw->nav.geph.size()) return -1;
    if (!glo_ephfcn(&raw->nav, prn, &frq, "javad NE")) return 0;
    gephrec& old = raw->nav.geph[static_cast<size_t>(prn - 1)];
    if (old.toe.time != 0 && old.frq != frq) {
        TRACE(2, "javad NE glonass fcn changed: prn=%2d fcn=%2d->%2d\n", prn, old.frq, frq);
        return -1;
    }
    int svh = p[12] & 1;
    if (!raw_opt(raw, "-EPHALL") && std::fabs(timediff(geph.toe, old.toe)) < 1.0 &&
        svh == old.svh) {
        return 0;
    }
    geph.sat = sat;
    geph.iode = (tb / 900) & 0x7F;
    geph.frq = frq;
    geph.svh = svh;
    geph.flags = 0;
    geph.age = p[13];
    for (int i = 0; i < 3; i++) {
        geph.pos[i] = r8(p + 15 + 8 * i) * 1e3;
        geph.vel[i] = r4(p + 39 + 4 * i) * 1e3;
        geph.acc[i] = r4(p + 51 + 4 * i) * 1e3;
    }
    geph.taun = r4(p + 71);
    geph.gamn = r4(p + 75);
    if (raw->len > 92) {
        geph.dtaun = r4(p + 79);
        geph.sva = p[83];
    }
    old = geph;
    raw->ephsat = sat;
    return 2;
}

int decode_WE(rawctr* raw)
{
    if (!check(raw, "WE", "WE", LEN_WE)) return -1;
    const uint8_t* p = raw->buff + 5;
    int prn = p[0];
    uint32_t tod = le_u4(p + 4);
    desc(raw, " prn=%3d tod=%6u", prn, tod);

    int sat = satno(SYS_SBS, prn);
    if (!sat) {
        TRACE(2, "javad WE satellite error: prn=%d\n", prn);
        return -1;
    }
    sephrec seph{};
    seph.sat = sat;
    seph.sva = p[3];
    seph.tof = gpst2time(adjgpsweek(le_u2(p + 68)), le_u4(p + 64));
    gnsstime day;
    double s = sod(seph.tof, &day);
    seph.t0 = timeadd(day, nearsod(static_cast<double>(tod), s));

    if (static_cast<size_t>(prn - MINPRNSBS) >= raw->nav.seph.size()) return -1;
    sephrec& old = raw->nav.seph[static_cast<size_t>(prn - MINPRNSBS)];
    if (!raw_opt(raw, "-EPHALL") && std::fabs(timediff(seph.t0, old.t0)) < 1.0 &&
        seph.sva == old.sva) {
        return 0;
    }
    seph.svh = 0;
    for (int i = 0; i < 3; i++) {
        seph.pos[i] = r8(p + 8 + 8 * i);
        seph.vel[i] = r4(p + 32 + 4 * i);
        seph.acc[i] = r4(p + 44 + 4 * i);
    }
    seph.af0 = r4(p + 56);
    seph.af1 = r4(p + 60);
    old = seph;
    raw->ephsat = sat;
    return 2;
}

int decode_UO(rawctr* raw)
{
    if (!check(raw, "UO", "UO", LEN_UO)) return -1;
    const uint8_t* p = raw->buff + 5;
    raw->nav.utc_gps[0] = r8(p);
    raw->nav.utc_gps[1] = r4(p + 8);
    raw->nav.utc_gps[2] = le_u4(p + 12);
    raw->nav.utc_gps[3] = adjgpsweek(le_u2(p + 16));
    raw->nav.utc_gps[4] = le_i1(p + 18);
    return 9;
}

int decode_IO(rawctr* raw)
{
    if (!check(raw, "IO", "IO", LEN_IO)) return -1;
    const uint8_t* p = raw->buff + 5;
    for (int i = 0; i < 8; i++) raw->nav.ion_gps[i] = r4(p + 6 + 4 * i);
    return 9;
}

int decode_nd(rawctr* raw, int sys)
{
    if (!frame_ok(raw)) {
        TRACE(2, "javad nd checksum error: sys=%d len=%d\n", sys, raw->len);
        return -1;
    }
    const uint8_t* p = raw->buff + 5;
    bool head = raw->len >= 13;  // the fields before the words are there
    int prn = head ? p[0] : 0;
    uint32_t time = head ? le_u4(p + 1) : 0;
    int type = head ? p[5] : 0;
    int n = head ? p[6] : 0;
    TRACE(3, "decode_*d: sys=%2d prn=%3d\n", sys, prn);
    if (!head || raw->len != 4 * n + 13) {
        TRACE(2, "javad nd length error: sys=%d len=%d\n", sys, raw->len);
        return -1;
    }
    desc(raw, " prn=%3d time=%7u type=%d", prn, time, type);

    int sat = satno(sys, prn);
    if (!sat) {
        TRACE(2, "javad nd satellite error: sys=%d prn=%d\n", sys, prn);
        return 0;
    }
    TRACE(4, "sat=%2d time=%7u type=%d len=%3d\n", sat, time, type, n);
    const uint8_t* words = p + 7;

    if (type == 0) {  // LNAV subframe
        int ssys = satsys(sat, nullptr);
        if (ssys != SYS_GPS && ssys != SYS_QZS) {
            TRACE(2, "navigation subframe system error: sat=%d\n", sat);
            return -1;
        }
        if (n < 10) {
            TRACE(2, "navigation subframe length error: len=%d\n", n);
            return -1;
        }
        uint8_t sub[30] = {};
        for (int i = 0; i < 10; i++) setbitu(sub, 24 * i, 24, le_u4(words + 4 * i) >> 6);
        int id = static_cast<int>(getbitu(sub, 43, 3));
        if (id < 1 || id > 5) {
            TRACE(2, "navigation subframe format error: sat=%d id=%d\n", sat, id);
            return -1;
        }
        uint8_t* store = raw->subfrm[sat - 1];
        std::memcpy(store + (id - 1) * 30, sub, 30);

        if (id == 3) {
            ephrec eph = empty_eph();
            if (!decode_frame(store, ssys, &eph, nullptr, nullptr, nullptr)) return 0;
            eph.sat = sat;
            if (static_cast<size_t>(sat) > raw->nav.eph.size()) return -1;
            const ephrec& old = raw->nav.eph[static_cast<size_t>(sat - 1)];
            return store_eph(raw, eph, 0, eph.iode == old.iode && eph.iodc == old.iodc);
        }
        if (id == 4 || id == 5) return raw_lnav_ionutc(raw, sat, nullptr);
        return 0;
    }
    if (type == 1 || type == 2) {  // L2 / L5 CNAV
        const char* name = type == 1 ? "L2" : "L5";
        TRACE(3, "decode_%snav len=%2d sat=%2d L5 CNAV\n", name, n, sat);
        if (n < 2) {
            TRACE(2, "javad nd length error: sys=%d len=%d\n", sys, raw->len);
            return -1;
        }
        uint8_t msg[8];
        for (int i = 0; i < 2; i++) {
            uint32_t wd = le_u4(words + 4 * i);
            for (int j = 0; j < 4; j++) msg[4 * i + j] = static_cast<uint8_t>(wd >> (24 - 8 * j));
        }
        uint32_t preamb = getbitu(msg, 0, 8);
        if (preamb != 0x8B) {
            TRACE(2, "javad *d sat=%2d %s CNAV preamble error preamb=%02X\n", sat, name, preamb);
            return -1;
        }
        TRACE(3, "%sCNAV: sat=%2d prn=%2d msgid=%2d tow=%6d alert=%d\n", name, sat,
              static_cast<int>(getbitu(msg, 8, 6)), static_cast<int>(getbitu(msg, 14, 6)),
              static_cast<int>(getbitu(msg, 20, 17)), static_cast<int>(getbitu(msg, 37, 1)));
        return 0;
    }
    if (type == 3) {
        TRACE(3, "javad *d len=%2d sat=%2d L1C CNAV2 unsupported\n", n, sat);
    }
    return 0;
}

int decode_lD(rawctr* raw)
{
    if (!check(raw, "lD", "lD", 0)) return -1;
    const uint8_t* p = raw->buff + 5;
    bool head = raw->len >= 14;  // the fields before the words are there
    int prn = head ? p[0] : 0;
    int frq = head ? le_i1(p + 1) : 0;
    uint32_t time = head ? le_u4(p + 2) : 0;
    int type = head ? p[6] : 0;
    int n = head ? p[7] : 0;
    TRACE(3, "decode_lD: prn=%3d\n", prn);
    // A string needs four words.
    if (!head || raw->len != 4 * n + 14 || n < 4) {
        TRACE(2, "javad lD length error: len=%d\n", raw->len);
        return -1;
    }
    desc(raw, " prn=%2d frq=%2d time=%7u type=%d", prn, frq, time, type);

    int sat = satno(SYS_GLO, prn);
    if (!sat) {
        TRACE(2, "javad lD satellite error: prn=%d\n", prn);
        return 0;
    }
    if (type != 0) {
        TRACE(3, "javad lD type unsupported: type=%d\n", type);
        return 0;
    }
    const uint8_t* words = p + 8;
    uint32_t w0 = le_u4(words), w1 = le_u4(words + 4), w2 = le_u4(words + 8);
    uint32_t w3 = le_u4(words + 12);
    int no = static_cast<int>((w0 >> 20) & 0xF);
    if (no == 0) return 0;

    uint8_t* store = raw->subfrm[sat - 1];
    uint8_t s[10] = {};
    setbitu(s, 0, 25, w0 & 0x1FFFFFF);
    setbitu(s, 25, 25, w1 & 0x1FFFFFF);
    setbitu(s, 50, 25, w2 & 0x1FFFFFF);
    setbitu(s, 75, 2, (w3 >> 23) & 3);
    raw_glostr_put(raw, store, no, s);
    // The frame time is taken near the receiver time: before the log has
    // given one the strings stay stored, as an ephemeris of 1970 would both
    // be written and hide the true one of the same issue of data.
    if (no != 4 || raw->time.time == 0) return 0;

    gephrec geph = empty_geph();
    geph.tof = raw->time;
    if (!decode_glostr(store, &geph, nullptr) || geph.sat != sat) return -1;
    geph.frq = frq;
    if (static_cast<size_t>(prn) > raw->nav.geph.size()) return -1;
    if (!glo_ephfcn(&raw->nav, prn, &geph.frq, "javad lD")) return 0;
    gephrec& old = raw->nav.geph[static_cast<size_t>(prn - 1)];
    if (!raw_opt(raw, "-EPHALL") && same_geph(geph, old)) return 0;
    old = geph;
    raw->ephsat = sat;
    return 2;
}

int decode_WD(rawctr* raw)
{
    if (!check(raw, "WD", "WD", LEN_WD)) return -1;
    const uint8_t* p = raw->buff + 5;
    int prn = p[0];
    uint32_t tow = le_u4(p + 1);
    TRACE(3, "decode_WD: prn=%3d\n", prn);
    desc(raw, " prn=%3d tow=%6u", prn, tow);

    if (prn >= MINPRNQZS && prn <= MAXPRNQZS) {
        prn -= 10;
    } else if (prn < MINPRNSBS || prn > MAXPRNSBS) {
        TRACE(2, "javad WD satellite error: prn=%d\n", prn);
        return 0;
    }
    // The week comes from the message time: before the log has given one
    // the message is left out, as week 0 would date it in 1980.
    if (raw->time.time == 0) return 0;
    raw->sbs.prn = static_cast<uint8_t>(prn);
    raw->sbs.tow = static_cast<int32_t>(tow);
    int w;
    double tnow = std::floor(time2gpst(raw->time, &w));
    if (tow < tnow - 302400.0) w++;
    else if (tow > tnow + 302400.0) w--;
    raw->sbs.week = w;
    std::memcpy(raw->sbs.msg, p + 7, 29);
    raw->sbs.msg[28] &= 0xC0;
    return 3;
}

int decode_nD(rawctr* raw, int sys)
{
    if (!frame_ok(raw)) {
        TRACE(2, "javad nD checksum error: sys=%d len=%d\n", sys, raw->len);
        return -1;
    }
    const uint8_t* p = raw->buff + 5;
    int m = p[0];
    int nrec = m ? (raw->len - 7) / m : 0;
    if (nrec <= 0) {
        TRACE(2, "javad nD length error: sys=%d len=%d\n", sys, raw->len);
        return -1;
    }
    int stat = 0;
    for (int i = 0; i < nrec; i++) {
        int prn = p[1 + i * m];
        TRACE(3, "decode_*D: sys=%2d prn=%3d\n", sys, prn);
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(2, "javad nD satellite error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        // The records' subframes are not decoded.
        if (sys == SYS_GPS || sys == SYS_QZS) {
            TRACE(2, "navigation subframe length error: len=%d\n", 0);
        } else {
            TRACE(2, "navigation subframe system error: sat=%d\n", sat);
        }
        stat = -1;
    }
    return stat;
}

}  // namespace javad
