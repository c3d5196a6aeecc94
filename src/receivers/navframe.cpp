// Broadcast navigation-frame decoders (see navframe.h).
#include "receivers/navframe.h"

#include <cmath>
#include <cstring>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"

namespace {


constexpr double P2_4 = 0.0625;
constexpr double P2_5 = 0.03125;
constexpr double P2_6 = 0.015625;
constexpr double P2_8 = 1.0 / 256.0;
const double P2_11 = std::ldexp(1.0, -11);
const double P2_15 = std::ldexp(1.0, -15);
const double P2_19 = std::ldexp(1.0, -19);
const double P2_20 = std::ldexp(1.0, -20);
const double P2_21 = std::ldexp(1.0, -21);
const double P2_23 = std::ldexp(1.0, -23);
const double P2_24 = std::ldexp(1.0, -24);
const double P2_27 = std::ldexp(1.0, -27);
const double P2_28 = std::ldexp(1.0, -28);
const double P2_29 = std::ldexp(1.0, -29);
const double P2_30 = std::ldexp(1.0, -30);
const double P2_31 = std::ldexp(1.0, -31);
const double P2_32 = std::ldexp(1.0, -32);
const double P2_33 = std::ldexp(1.0, -33);
const double P2_34 = std::ldexp(1.0, -34);
const double P2_35 = std::ldexp(1.0, -35);
const double P2_38 = std::ldexp(1.0, -38);
const double P2_40 = std::ldexp(1.0, -40);
const double P2_41 = std::ldexp(1.0, -41);
const double P2_43 = std::ldexp(1.0, -43);
const double P2_46 = std::ldexp(1.0, -46);
const double P2_50 = std::ldexp(1.0, -50);
const double P2_51 = std::ldexp(1.0, -51);
const double P2_55 = std::ldexp(1.0, -55);
const double P2_59 = std::ldexp(1.0, -59);
const double P2_66 = std::ldexp(1.0, -66);
const double P2_68 = std::ldexp(1.0, -68);

// Field split over two places, high part first: signed (sign of the whole
// value taken from the high part) or unsigned. Assembled in double so no
// shift of a negative value is needed.
double merge_s(const uint8_t* b, int p1, int l1, int p2, int l2) {
    return getbits(b, p1, l1) * std::ldexp(1.0, l2) + getbitu(b, p2, l2);
}
double merge_u(const uint8_t* b, int p1, int l1, int p2, int l2) {
    return getbitu(b, p1, l1) * std::ldexp(1.0, l2) + getbitu(b, p2, l2);
}

// Clears the fields that no frame decoder here fills.
void clear_rates(ephrec* eph) {
    for (int i = 0; i < 6; i++) eph->tgd[i] = 0.0;
    eph->adot = eph->ndot = 0.0;
}

// Klobuchar row of eight 8-bit signed fields, one after another from pos.
void klobuchar8(const uint8_t* b, int pos, double* ion) {
    static const double sc[8] = {std::ldexp(1.0, -30), std::ldexp(1.0, -27),
                                 std::ldexp(1.0, -24), std::ldexp(1.0, -24),
                                 std::ldexp(1.0, 11),  std::ldexp(1.0, 14),
                                 std::ldexp(1.0, 16),  std::ldexp(1.0, 16)};
    for (int i = 0; i < 8; i++) ion[i] = getbits(b, pos + 8 * i, 8) * sc[i];
}

// ============================ GPS / QZSS LNAV ================================

int decode_frame_eph(const uint8_t* buff, int sys, ephrec* eph) {
    TRACE(4, "decode_frame_eph: sys=%d\n", sys);

    int id1 = (int)getbitu(buff, 43, 3);
    int id2 = (int)getbitu(buff, 283, 3);
    int id3 = (int)getbitu(buff, 523, 3);
    if (id1 != 1 || id2 != 2 || id3 != 3) {
        TRACE(3, "decode_frame_eph error: id=%d %d %d\n", id1, id2, id3);
        return 0;
    }
    int iodc = (int)(getbitu(buff, 70, 2) * 256 + getbitu(buff, 168, 8));
    int iode2 = (int)getbitu(buff, 288, 8);
    int iode3 = (int)getbitu(buff, 696, 8);
    if (iode2 != (iodc & 0xFF) || iode3 != (iodc & 0xFF)) {
        TRACE(3, "decode_frame_eph error: iode=%d %d iodc=%d\n", iode2, iode3,
              iodc);
        return 0;
    }
    ephrec e{};
    double tow = getbitu(buff, 24, 17) * 6.0;
    int week = adjgpsweek((int)getbitu(buff, 48, 10));
    double toes = getbitu(buff, 456, 16) * 16.0;
    double tocs = getbitu(buff, 176, 16) * 16.0;
    int weph = week;
    if (toes < tow - 302400.0) weph++;
    else if (toes > tow + 302400.0) weph--;

    e.fit = fit_hours(sys, (int)getbitu(buff, 472, 1));

    e.sat = 0;
    e.iode = iode2;
    e.iodc = iodc;
    e.sva = (int)getbitu(buff, 60, 4);
    e.svh = (int)getbitu(buff, 64, 6);
    e.week = weph;
    e.code = (int)getbitu(buff, 58, 2);
    e.flag = (int)getbitu(buff, 72, 1);
    e.ttr = gpst2time(week, tow);
    e.toe = gpst2time(weph, toes);
    e.toc = gpst2time(weph, tocs);
    double sqrta = getbitu(buff, 424, 32) * P2_19;
    e.a = sqrta * sqrta;
    e.e = getbitu(buff, 376, 32) * P2_33;
    e.i0 = getbits(buff, 592, 32) * P2_31 * SC2RAD;
    e.omg0 = getbits(buff, 544, 32) * P2_31 * SC2RAD;
    e.omg = getbits(buff, 640, 32) * P2_31 * SC2RAD;
    e.m0 = getbits(buff, 328, 32) * P2_31 * SC2RAD;
    e.deln = getbits(buff, 312, 16) * P2_43 * SC2RAD;
    e.omgd = getbits(buff, 672, 24) * P2_43 * SC2RAD;
    e.idot = getbits(buff, 704, 14) * P2_43 * SC2RAD;
    e.crc = getbits(buff, 624, 16) * P2_5;
    e.crs = getbits(buff, 296, 16) * P2_5;
    e.cuc = getbits(buff, 360, 16) * P2_29;
    e.cus = getbits(buff, 408, 16) * P2_29;
    e.cic = getbits(buff, 528, 16) * P2_29;
    e.cis = getbits(buff, 576, 16) * P2_29;
    e.toes = toes;
    e.f0 = getbits(buff, 216, 22) * P2_31;
    e.f1 = getbits(buff, 200, 16) * P2_43;
    e.f2 = getbits(buff, 192, 8) * P2_55;
    int tgd = getbits(buff, 160, 8);
    e.tgd[0] = tgd == -128 ? 0.0 : tgd * P2_31;
    *eph = e;
    return 1;
}

// Sets week and toa time of the almanacs [first, last] (satellite numbers)
// that belong to their slot and were sent for this toa.
//
// WNa is sent modulo 256: the week is the one nearest the host clock's GPS
// week whose low 8 bits are WNa (completing it as a 10-bit week would put
// it up to 768 weeks off).
int alm_week(int wna) {
    int wnow = 0;
    time2gpst(timeget(), &wnow);
    if (wnow < 1560) wnow = 1560;
    int week = wnow - ((wnow - wna) % 256 + 256) % 256;
    if (wnow - week > 128) week += 256;
    return week;
}

void alm_settoa(almrec* alm, int first, int last, double toas, int wna) {
    int week = alm_week(wna & 0xFF);
    for (int sat = first; sat <= last; sat++) {
        almrec* a = alm + sat - 1;
        if (a->sat != sat || a->toas != toas) continue;
        a->week = week;
        a->toa = gpst2time(week, toas);
    }
}

int decode_alm_gps(const uint8_t* slot, int frm, almrec* alm) {
    TRACE(4, "decode_alm_gps:\n");
    int svid = (int)getbitu(slot, 50, 6);

    if ((frm == 5 && svid >= 1 && svid <= 24) ||
        (frm == 4 && svid >= 25 && svid <= 32)) {
        int sat = satno(SYS_GPS, svid);
        if (!sat) return 0;
        alm[sat - 1].sat = sat;
        decode_alm_sat(slot, 0, alm + sat - 1);
        return 1;
    }
    if (frm == 5 && svid == 51) {
        double toas = getbitu(slot, 56, 8) * 4096.0;
        int wna = (int)getbitu(slot, 64, 8);
        for (int prn = 1; prn <= 24; prn++) {
            int sat = satno(SYS_GPS, prn);
            if (sat) alm[sat - 1].svh = (int)getbitu(slot, 72 + 6 * (prn - 1), 6);
        }
        alm_settoa(alm, satno(SYS_GPS, 1), satno(SYS_GPS, 32), toas, wna);
        return 1;
    }
    if (frm == 4 && svid == 63) {
        for (int prn = 25; prn <= 32; prn++) {
            int sat = satno(SYS_GPS, prn);
            if (sat) alm[sat - 1].svh = (int)getbitu(slot, 186 + 6 * (prn - 25), 6);
        }
        return 1;
    }
    return 0;
}

int decode_alm_qzs(const uint8_t* slot, almrec* alm) {
    TRACE(4, "decode_alm_qzs:\n");
    int svid = (int)getbitu(slot, 50, 6);

    if (svid >= 1 && svid <= 9) {
        int sat = satno(SYS_QZS, 192 + svid);
        if (!sat) return 0;
        alm[sat - 1].sat = sat;
        decode_alm_sat(slot, svid <= 6 ? 1 : 2, alm + sat - 1);
        return 1;
    }
    if (svid == 51) {
        double toas = getbitu(slot, 56, 8) * 4096.0;
        int wna = (int)getbitu(slot, 64, 8);
        for (int prn = 193; prn <= 202; prn++) {
            int sat = satno(SYS_QZS, prn);
            if (sat) alm[sat - 1].svh = (int)getbitu(slot, 72 + 6 * (prn - 193), 6);
        }
        int first = satno(SYS_QZS, 193), last = satno(SYS_QZS, 202);
        if (first && last) alm_settoa(alm, first, last, toas, wna);
        return 1;
    }
    return 0;
}

int decode_frame_alm(const uint8_t* buff, almrec* alm) {
    TRACE(4, "decode_frame_alm:\n");
    int ok = 0;
    for (int frm = 4; frm <= 5; frm++) {
        const uint8_t* slot = buff + 30 * (frm - 1);
        if ((int)getbitu(slot, 43, 3) != frm) continue;
        int dataid = (int)getbitu(slot, 48, 2);
        if (dataid == 1) ok |= decode_alm_gps(slot, frm, alm);
        else if (dataid == 3) ok |= decode_alm_qzs(slot, alm);
    }
    return ok;
}

// Slot holding the ionosphere/UTC page (SV ID 56), or null.
const uint8_t* ionutc_page(const uint8_t* buff) {
    const uint8_t* s4 = buff + 90;
    const uint8_t* s5 = buff + 120;
    if (getbitu(s4, 43, 3) == 4 && getbitu(s4, 50, 6) == 56) return s4;
    if (getbitu(s5, 48, 2) != 1 && getbitu(s5, 43, 3) == 5 &&
        getbitu(s5, 50, 6) == 56)
        return s5;
    return nullptr;
}

int decode_frame_ion(const uint8_t* buff, double* ion) {
    TRACE(4, "decode_frame_ion:\n");
    const uint8_t* p = ionutc_page(buff);
    if (!p) return 0;
    klobuchar8(p, 56, ion);
    return 1;
}

int decode_frame_utc(const uint8_t* buff, double* utc) {
    TRACE(4, "decode_frame_utc:\n");
    const uint8_t* p = ionutc_page(buff);
    if (!p) return 0;
    utc[0] = getbits(p, 144, 32) * P2_30;
    utc[1] = getbits(p, 120, 24) * P2_50;
    utc[2] = getbitu(p, 176, 8) * 4096.0;
    utc[3] = getbitu(p, 184, 8);
    utc[4] = getbits(p, 192, 8);
    utc[5] = getbitu(p, 200, 8);
    utc[6] = getbitu(p, 208, 8);
    utc[7] = getbits(p, 216, 8);
    return 1;
}

}  // namespace

double fit_hours(int sys, int flag)
{
    if (sys == SYS_GPS) return flag ? 6.0 : 4.0;
    if (sys == SYS_QZS) return flag ? 4.0 : 2.0;
    return 0.0;
}

void decode_alm_sat(const uint8_t* page, int type, almrec* rec) {
    TRACE(4, "decode_alm_sat:\n");
    static const double i0ref[3] = {0.30, 0.25, 0.0};
    if (type < 0 || type > 2) type = 0;
    if (type == 0) rec->e = getbitu(page, 56, 16) * P2_21;
    else rec->e = getbits(page, 56, 16) * P2_21 + (type == 1 ? 0.06 : 0.0);
    rec->toas = getbitu(page, 72, 8) * 4096.0;
    rec->i0 = (i0ref[type] + getbits(page, 80, 16) * P2_19) * SC2RAD;
    rec->omgd = getbits(page, 96, 16) * P2_38 * SC2RAD;
    rec->svh = (int)getbitu(page, 112, 8);
    double sqrta = getbitu(page, 120, 24) * P2_11;
    rec->a = sqrta * sqrta;
    rec->omg0 = getbits(page, 144, 24) * P2_23 * SC2RAD;
    rec->omg = getbits(page, 168, 24) * P2_23 * SC2RAD;
    rec->m0 = getbits(page, 192, 24) * P2_23 * SC2RAD;
    rec->f0 = merge_s(page, 216, 8, 235, 3) * P2_20;
    rec->f1 = getbits(page, 224, 11) * P2_38;
    rec->week = 0;
    rec->toa = gnsstime{};
}

int decode_frame(const uint8_t* block, int sys, ephrec* eph, almrec* alm,
                 double* ion, double* utc) {
    if (eph && !decode_frame_eph(block, sys, eph)) return 0;
    if (alm && !decode_frame_alm(block, alm)) return 0;
    if (ion && !decode_frame_ion(block, ion)) return 0;
    if (utc && !decode_frame_utc(block, utc)) return 0;
    return 1;
}

// ================================ GLONASS ====================================

namespace {

// Sign-and-magnitude field: sign bit at pos (1 negative), then len-1 bits.
double getbitg(const uint8_t* b, int pos, int len) {
    double v = getbitu(b, pos + 1, len - 1);
    return getbitu(b, pos, 1) ? -v : v;
}

const uint8_t glo_mask[8][11] = {
    {0x55, 0x55, 0x5A, 0xAA, 0xAA, 0xAA, 0xB5, 0x55, 0x6A, 0xD8, 0x08},
    {0x66, 0x66, 0x6C, 0xCC, 0xCC, 0xCC, 0xD9, 0x99, 0xB3, 0x68, 0x10},
    {0x87, 0x87, 0x8F, 0x0F, 0x0F, 0x0F, 0x1E, 0x1E, 0x3C, 0x70, 0x20},
    {0x07, 0xF8, 0x0F, 0xF0, 0x0F, 0xF0, 0x1F, 0xE0, 0x3F, 0x80, 0x40},
    {0xF8, 0x00, 0x0F, 0xFF, 0xF0, 0x00, 0x1F, 0xFF, 0xC0, 0x00, 0x80},
    {0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x01, 0x00},
    {0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8}};

int parity8(uint8_t b) {
    b ^= b >> 4;
    b ^= b >> 2;
    b ^= b >> 1;
    return b & 1;
}

// Brings t (s of day) within 12 h of tod.
double near_tod(double t, double tod) {
    if (t < tod - 43200.0) t += 86400.0;
    else if (t > tod + 43200.0) t -= 86400.0;
    return t;
}

int decode_glostr_eph(const uint8_t* buff, gephrec* geph) {
    TRACE(4, "decode_glostr_eph:\n");
    int frn1 = (int)getbitu(buff, 1, 4);
    int frn2 = (int)getbitu(buff, 81, 4);
    int frn3 = (int)getbitu(buff, 161, 4);
    int frn4 = (int)getbitu(buff, 241, 4);
    if (frn1 != 1 || frn2 != 2 || frn3 != 3 || frn4 != 4) {
        TRACE(3, "decode_glostr error: frn=%d %d %d %d\n", frn1, frn2, frn3,
              frn4);
        return 0;
    }
    const uint8_t* s1 = buff;
    const uint8_t* s2 = buff + 10;
    const uint8_t* s3 = buff + 20;
    const uint8_t* s4 = buff + 30;
    int slot = (int)getbitu(s4, 70, 5);
    int sat = satno(SYS_GLO, slot);
    if (!sat) {
        TRACE(2, "decode_glostr error: slot=%d\n", slot);
        return 0;
    }
    gephrec g{};
    int p1 = (int)getbitu(s1, 7, 2);
    double tk_h = getbitu(s1, 9, 5), tk_m = getbitu(s1, 14, 6);
    double tk_s = getbitu(s1, 20, 1) * 30.0;
    int bn = (int)getbitu(s2, 5, 1);
    int p2 = (int)getbitu(s2, 8, 1);
    int tb = (int)getbitu(s2, 9, 7);
    int p3 = (int)getbitu(s3, 5, 1);
    int p = (int)getbitu(s3, 18, 2);
    int ln = (int)getbitu(s3, 20, 1);
    int p4 = (int)getbitu(s4, 51, 1);
    int m = (int)getbitu(s4, 75, 2);
    for (int i = 0; i < 3; i++) {
        const uint8_t* s = buff + 10 * i;
        g.vel[i] = getbitg(s, 21, 24) * P2_20 * 1e3;
        g.acc[i] = getbitg(s, 45, 5) * P2_30 * 1e3;
        g.pos[i] = getbitg(s, 50, 27) * P2_11 * 1e3;
    }
    g.gamn = getbitg(s3, 6, 11) * P2_40;
    g.taun = getbitg(s4, 5, 22) * P2_30;
    g.dtaun = getbitg(s4, 27, 5) * P2_30;
    g.age = (int)getbitu(s4, 32, 5);
    g.sva = (int)getbitu(s4, 52, 4);

    // frame and reference times from Moscow time of day near the receipt day
    int week = 0;
    double tow = time2gpst(gpst2utc(geph->tof), &week);
    double tod = std::fmod(tow, 86400.0);
    tow -= tod;
    double tof = near_tod(tk_h * 3600.0 + tk_m * 60.0 + tk_s - 10800.0, tod);
    double toe = near_tod(tb * 900.0 - 10800.0, tod);

    g.sat = sat;
    g.iode = tb;
    g.frq = 0;
    g.svh = bn | (ln << 3);
    g.flags = p | (p1 << 2) | (p2 << 4) | (p3 << 5) | (p4 << 6) | (m << 7);
    g.tof = utc2gpst(gpst2time(week, tow + tof));
    g.toe = utc2gpst(gpst2time(week, tow + toe));
    *geph = g;
    return 1;
}

int decode_glostr_utc(const uint8_t* buff, double* utc) {
    TRACE(4, "decode_glostr_utc:\n");
    const uint8_t* s5 = buff + 40;
    if (getbitu(s5, 1, 4) != 5) return 0;
    // sign and magnitude, as every signed word of the strings: tau_c in
    // bits 16-47, tau_GPS in 54-75 (after the reserved bit 48 and N4 in
    // 49-53; l_n follows in 76)
    utc[0] = getbitg(s5, 16, 32) * P2_31;
    utc[1] = getbitg(s5, 54, 22) * P2_30;
    for (int i = 2; i < 8; i++) utc[i] = 0.0;
    return 1;
}

}  // namespace

int test_glostr(const uint8_t* str) {
    int nerr = 0, err8 = 0;
    // The parity of the masked bits of bytes 0-9 against that of byte 10's
    // is the parity of all eleven masked bytes XORed together, folded here
    // eight bytes at a time (XOR does not care where each byte stands).
    uint64_t lo;
    std::memcpy(&lo, str, 8);
    uint32_t hi = str[8] | (str[9] << 8) | (str[10] << 16);
    for (int i = 0; i < 8; i++) {
        uint64_t mlo;
        std::memcpy(&mlo, glo_mask[i], 8);
        uint32_t mhi = glo_mask[i][8] | (glo_mask[i][9] << 8) | (glo_mask[i][10] << 16);
        uint64_t x = (lo & mlo) ^ (hi & mhi);
        x ^= x >> 32;
        x ^= x >> 16;
        x ^= x >> 8;
        if (parity8(static_cast<uint8_t>(x))) {
            nerr++;
            if (i == 7) err8 = 1;
        }
    }
    return nerr == 0 || (nerr == 2 && err8);
}

int decode_glostr(const uint8_t* strings, gephrec* geph, double* utc) {
    TRACE(4, "decode_glostr:\n");
    if (geph && !decode_glostr_eph(strings, geph)) return 0;
    if (utc && !decode_glostr_utc(strings, utc)) return 0;
    return 1;
}

// ================================ Galileo ====================================

namespace {

// Times of a Galileo ephemeris from GST week/TOW and toe/toc (s of week).
void gal_settime(ephrec* e, int wn, double tow, double toes, double tocs) {
    e->ttr = gst2time(wn, tow);
    int w = wn;
    double dt = timediff(gst2time(wn, toes), e->ttr);
    if (dt > 302400.0) w--;
    else if (dt < -302400.0) w++;
    e->toe = gst2time(w, toes);
    e->toc = gst2time(w, tocs);
    e->week = w + 1024;
    e->toes = toes;
    e->fit = 0.0;
}

int decode_gal_inav_eph(const uint8_t* buff, ephrec* eph) {
    TRACE(4, "decode_gal_inav_eph:\n");
    const uint8_t* w1 = buff + 16;
    const uint8_t* w2 = buff + 32;
    const uint8_t* w3 = buff + 48;
    const uint8_t* w4 = buff + 64;
    const uint8_t* w5 = buff + 80;
    int type[5];
    for (int i = 0; i < 5; i++) type[i] = (int)getbitu(buff + 16 * (i + 1), 0, 6);
    if (type[0] != 1 || type[1] != 2 || type[2] != 3 || type[3] != 4 ||
        type[4] != 5) {
        TRACE(3, "decode_gal_inav error: type=%d %d %d %d %d\n", type[0],
              type[1], type[2], type[3], type[4]);
        return 0;
    }
    int iod[4];
    for (int i = 0; i < 4; i++) iod[i] = (int)getbitu(buff + 16 * (i + 1), 6, 10);
    if (iod[0] != iod[1] || iod[0] != iod[2] || iod[0] != iod[3]) {
        TRACE(3, "decode_gal_inav error: iod_nav=%d %d %d %d\n", iod[0],
              iod[1], iod[2], iod[3]);
        return 0;
    }
    int svid = (int)getbitu(w4, 16, 6);
    int sat = satno(SYS_GAL, svid);
    if (!sat) {
        TRACE(2, "decode_gal_inav svid error: svid=%d\n", svid);
        return 0;
    }
    ephrec e{};
    e.sat = sat;
    e.iode = e.iodc = iod[0];
    double sqrta = getbitu(w1, 94, 32) * P2_19;
    e.a = sqrta * sqrta;
    e.m0 = getbits(w1, 30, 32) * P2_31 * SC2RAD;
    e.e = getbitu(w1, 62, 32) * P2_33;
    e.omg0 = getbits(w2, 16, 32) * P2_31 * SC2RAD;
    e.i0 = getbits(w2, 48, 32) * P2_31 * SC2RAD;
    e.omg = getbits(w2, 80, 32) * P2_31 * SC2RAD;
    e.idot = getbits(w2, 112, 14) * P2_43 * SC2RAD;
    e.omgd = getbits(w3, 16, 24) * P2_43 * SC2RAD;
    e.deln = getbits(w3, 40, 16) * P2_43 * SC2RAD;
    e.cuc = getbits(w3, 56, 16) * P2_29;
    e.cus = getbits(w3, 72, 16) * P2_29;
    e.crc = getbits(w3, 88, 16) * P2_5;
    e.crs = getbits(w3, 104, 16) * P2_5;
    e.sva = (int)getbitu(w3, 120, 8);
    e.cic = getbits(w4, 22, 16) * P2_29;
    e.cis = getbits(w4, 38, 16) * P2_29;
    e.f0 = getbits(w4, 68, 31) * P2_34;
    e.f1 = getbits(w4, 99, 21) * P2_46;
    e.f2 = getbits(w4, 120, 6) * P2_59;
    clear_rates(&e);
    e.tgd[0] = getbits(w5, 47, 10) * P2_32;
    e.tgd[1] = getbits(w5, 57, 10) * P2_32;
    int e5b_hs = (int)getbitu(w5, 67, 2), e1b_hs = (int)getbitu(w5, 69, 2);
    int e5b_dvs = (int)getbitu(w5, 71, 1), e1b_dvs = (int)getbitu(w5, 72, 1);
    e.svh = e1b_dvs | (e1b_hs << 1) | (e5b_dvs << 6) | (e5b_hs << 7);
    e.code = 512;
    e.flag = 0;
    gal_settime(&e, (int)getbitu(w5, 73, 12), getbitu(w5, 85, 20),
                getbitu(w1, 16, 14) * 60.0, getbitu(w4, 54, 14) * 60.0);
    *eph = e;
    return 1;
}

// ai0, ai1, ai2 and region flags from 11 u, 11 s, 14 s, 5 u fields at pos.
void gal_ion(const uint8_t* b, int pos, double* ion) {
    ion[0] = getbitu(b, pos, 11) * 0.25;
    ion[1] = getbits(b, pos + 11, 11) * P2_8;
    ion[2] = getbits(b, pos + 22, 14) * P2_15;
    ion[3] = getbitu(b, pos + 36, 5);
}

// UTC row from A0 (32 s), A1 (24 s), dt_LS, tot, WNt, WN_LSF, DN, dt_LSF.
void gal_utc(const uint8_t* b, int pos, double* utc) {
    utc[0] = getbits(b, pos, 32) * P2_30;
    utc[1] = getbits(b, pos + 32, 24) * P2_50;
    utc[4] = getbits(b, pos + 56, 8);
    utc[2] = getbitu(b, pos + 64, 8) * 3600.0;
    utc[3] = getbitu(b, pos + 72, 8);
    utc[5] = getbitu(b, pos + 80, 8);
    utc[6] = getbitu(b, pos + 88, 3);
    utc[7] = getbits(b, pos + 91, 8);
}

int decode_gal_fnav_eph(const uint8_t* buff, ephrec* eph) {
    TRACE(4, "decode_gal_fnav_eph:\n");
    const uint8_t* p1 = buff;
    const uint8_t* p2 = buff + 31;
    const uint8_t* p3 = buff + 62;
    const uint8_t* p4 = buff + 93;
    int svid = (int)getbitu(p1, 6, 6);
    int type[4], iod[4];
    for (int i = 0; i < 4; i++) type[i] = (int)getbitu(buff + 31 * i, 0, 6);
    if (type[0] != 1 || type[1] != 2 || type[2] != 3 || type[3] != 4) {
        TRACE(3, "decode_gal_fnav error: svid=%d type=%d %d %d %d\n", svid,
              type[0], type[1], type[2], type[3]);
        return 0;
    }
    iod[0] = (int)getbitu(p1, 12, 10);
    for (int i = 1; i < 4; i++) iod[i] = (int)getbitu(buff + 31 * i, 6, 10);
    if (iod[0] != iod[1] || iod[0] != iod[2] || iod[0] != iod[3]) {
        TRACE(3, "decode_gal_fnav error: svid=%d iod_nav=%d %d %d %d\n", svid,
              iod[0], iod[1], iod[2], iod[3]);
        return 0;
    }
    int sat = satno(SYS_GAL, svid);
    if (!sat) {
        TRACE(2, "decode_gal_fnav svid error: svid=%d\n", svid);
        return 0;
    }
    ephrec e{};
    e.sat = sat;
    e.iode = e.iodc = iod[0];
    e.f0 = getbits(p1, 36, 31) * P2_34;
    e.f1 = getbits(p1, 67, 21) * P2_46;
    e.f2 = getbits(p1, 88, 6) * P2_59;
    e.sva = (int)getbitu(p1, 94, 8);
    clear_rates(&e);
    e.tgd[0] = getbits(p1, 143, 10) * P2_32;
    int e5a_hs = (int)getbitu(p1, 153, 2), e5a_dvs = (int)getbitu(p1, 187, 1);
    e.svh = (e5a_dvs << 3) | (e5a_hs << 4);
    e.m0 = getbits(p2, 16, 32) * P2_31 * SC2RAD;
    e.omgd = getbits(p2, 48, 24) * P2_43 * SC2RAD;
    e.e = getbitu(p2, 72, 32) * P2_33;
    double sqrta = getbitu(p2, 104, 32) * P2_19;
    e.a = sqrta * sqrta;
    e.omg0 = getbits(p2, 136, 32) * P2_31 * SC2RAD;
    e.idot = getbits(p2, 168, 14) * P2_43 * SC2RAD;
    e.i0 = getbits(p3, 16, 32) * P2_31 * SC2RAD;
    e.omg = getbits(p3, 48, 32) * P2_31 * SC2RAD;
    e.deln = getbits(p3, 80, 16) * P2_43 * SC2RAD;
    e.cuc = getbits(p3, 96, 16) * P2_29;
    e.cus = getbits(p3, 112, 16) * P2_29;
    e.crc = getbits(p3, 128, 16) * P2_5;
    e.crs = getbits(p3, 144, 16) * P2_5;
    e.cic = getbits(p4, 16, 16) * P2_29;
    e.cis = getbits(p4, 32, 16) * P2_29;
    e.code = 256;
    e.flag = 0;
    gal_settime(&e, (int)getbitu(p1, 155, 12), getbitu(p1, 167, 20),
                getbitu(p3, 160, 14) * 60.0, getbitu(p1, 22, 14) * 60.0);
    *eph = e;
    return 1;
}

}  // namespace

int decode_gal_inav(const uint8_t* words, ephrec* eph, double* ion,
                    double* utc) {
    TRACE(4, "decode_gal_inav:\n");
    if (eph && !decode_gal_inav_eph(words, eph)) return 0;
    if (ion) {
        TRACE(4, "decode_gal_inav_ion:\n");
        if (getbitu(words + 80, 0, 6) != 5) return 0;
        gal_ion(words + 80, 6, ion);
    }
    if (utc) {
        TRACE(4, "decode_gal_inav_utc:\n");
        if (getbitu(words + 96, 0, 6) != 6) return 0;
        gal_utc(words + 96, 6, utc);
    }
    return 1;
}

int decode_gal_fnav(const uint8_t* pages, ephrec* eph, double* ion,
                    double* utc) {
    TRACE(4, "decode_gal_fnav:\n");
    if (eph && !decode_gal_fnav_eph(pages, eph)) return 0;
    if (ion) {
        TRACE(4, "decode_gal_fnav_ion:\n");
        if (getbitu(pages, 0, 6) != 1) return 0;
        gal_ion(pages, 102, ion);
    }
    if (utc) {
        TRACE(4, "decode_gal_fnav_utc:\n");
        if (getbitu(pages + 93, 0, 6) != 4) return 0;
        gal_utc(pages + 93, 48, utc);
    }
    return 1;
}

// ============================= BeiDou / NavIC ================================

namespace {

unsigned bds_fraid(const uint8_t* b) { return getbitu(b, 15, 3); }
unsigned bds_sow(const uint8_t* b) {
    return getbitu(b, 18, 8) * 4096u + getbitu(b, 30, 12);
}

// Times, week and the fields common to D1 and D2 ephemerides.
void bds_settime(ephrec* e, int wn, double sow, double toes, double tocs) {
    int w = wn;
    if (toes > sow + 302400.0) w--;
    else if (toes < sow - 302400.0) w++;
    e->ttr = bdt2gpst(bdt2time(wn, sow));
    e->toe = bdt2gpst(bdt2time(w, toes));
    e->toc = bdt2gpst(bdt2time(w, tocs));
    e->week = w;
    e->toes = toes;
    e->fit = 0.0;
    e->code = 0;
}

// UTC row of a BeiDou UTC page (D1 subframe 5 page 10, D2 page 102).
void bds_utc(const uint8_t* p, double tot, double wnt, double* utc) {
    utc[0] = merge_s(p, 90, 22, 120, 10) * P2_30;
    utc[1] = merge_s(p, 130, 12, 150, 12) * P2_50;
    utc[2] = tot;
    utc[3] = wnt;
    utc[4] = merge_s(p, 50, 2, 60, 6);
    utc[5] = getbitu(p, 74, 8);
    utc[6] = getbitu(p, 162, 8);
    utc[7] = getbits(p, 66, 8);
}

int decode_bds_d1_eph(const uint8_t* buff, ephrec* eph) {
    const uint8_t* s1 = buff;
    const uint8_t* s2 = buff + 38;
    const uint8_t* s3 = buff + 76;
    int frn1 = (int)bds_fraid(s1), frn2 = (int)bds_fraid(s2);
    int frn3 = (int)bds_fraid(s3);
    if (frn1 != 1 || frn2 != 2 || frn3 != 3) {
        TRACE(3, "decode_bds_d1_eph error: frn=%d %d %d\n", frn1, frn2, frn3);
        return 0;
    }
    unsigned sow1 = bds_sow(s1), sow2 = bds_sow(s2), sow3 = bds_sow(s3);
    if (sow2 != sow1 + 6 || sow3 != sow1 + 12) {
        TRACE(3, "decode_bds_d1_eph error: sow=%d %d %d\n", (int)sow1,
              (int)sow2, (int)sow3);
        return 0;
    }
    double tocs = merge_u(s1, 73, 9, 90, 8) * 8.0;
    double toes = (getbitu(s2, 290, 2) * 32768.0 + getbitu(s3, 42, 10) * 32.0 +
                   getbitu(s3, 60, 5)) * 8.0;
    if (toes != tocs) {
        TRACE(3, "decode_bds_d1_eph error: toe=%.0f toc=%.0f\n", toes, tocs);
        return 0;
    }
    ephrec e{};
    e.svh = (int)getbitu(s1, 42, 1);
    e.iodc = (int)getbitu(s1, 43, 5);
    e.sva = (int)getbitu(s1, 48, 4);
    int wn = (int)getbitu(s1, 60, 13);
    clear_rates(&e);
    e.tgd[0] = getbits(s1, 98, 10) * 1e-10;
    e.tgd[1] = merge_s(s1, 108, 4, 120, 6) * 1e-10;
    e.f2 = getbits(s1, 214, 11) * P2_66;
    e.f0 = merge_s(s1, 225, 7, 240, 17) * P2_33;
    e.f1 = merge_s(s1, 257, 5, 270, 17) * P2_50;
    e.iode = (int)getbitu(s1, 287, 5);

    e.deln = merge_s(s2, 42, 10, 60, 6) * P2_43 * SC2RAD;
    e.cuc = merge_s(s2, 66, 16, 90, 2) * P2_31;
    e.m0 = merge_s(s2, 92, 20, 120, 12) * P2_31 * SC2RAD;
    e.e = merge_u(s2, 132, 10, 150, 22) * P2_33;
    e.cus = getbits(s2, 180, 18) * P2_31;
    e.crc = merge_s(s2, 198, 4, 210, 14) * P2_6;
    e.crs = merge_s(s2, 224, 8, 240, 10) * P2_6;
    double sqrta = merge_u(s2, 250, 12, 270, 20) * P2_19;
    e.a = sqrta * sqrta;

    e.i0 = merge_s(s3, 65, 17, 90, 15) * P2_31 * SC2RAD;
    e.cic = merge_s(s3, 105, 7, 120, 11) * P2_31;
    e.omgd = merge_s(s3, 131, 11, 150, 13) * P2_43 * SC2RAD;
    e.cis = merge_s(s3, 163, 9, 180, 9) * P2_31;
    e.idot = merge_s(s3, 189, 13, 210, 1) * P2_43 * SC2RAD;
    e.omg0 = merge_s(s3, 211, 21, 240, 11) * P2_31 * SC2RAD;
    e.omg = merge_s(s3, 251, 11, 270, 21) * P2_31 * SC2RAD;

    e.sat = 0;
    e.flag = 1;
    bds_settime(&e, wn, sow1, toes, tocs);
    *eph = e;
    return 1;
}

int decode_bds_d1_ion(const uint8_t* s1, double* ion) {
    TRACE(4, "decode_bds_d1_ion:\n");
    if (bds_fraid(s1) != 1) return 0;
    ion[0] = getbits(s1, 126, 8) * P2_30;
    ion[1] = getbits(s1, 134, 8) * P2_27;
    ion[2] = getbits(s1, 150, 8) * P2_24;
    ion[3] = getbits(s1, 158, 8) * P2_24;
    ion[4] = merge_s(s1, 166, 6, 180, 2) * 2048.0;
    ion[5] = getbits(s1, 182, 8) * 16384.0;
    ion[6] = getbits(s1, 190, 8) * 65536.0;
    ion[7] = merge_s(s1, 198, 4, 210, 4) * 65536.0;
    return 1;
}

int decode_bds_d1_utc(const uint8_t* buff, double* utc) {
    TRACE(4, "decode_bds_d1_utc:\n");
    const uint8_t* s1 = buff;
    const uint8_t* s5 = buff + 152;
    if (bds_fraid(s1) != 1 || bds_fraid(s5) != 5 || getbitu(s5, 43, 7) != 10)
        return 0;
    bds_utc(s5, bds_sow(s5), getbitu(s1, 60, 13), utc);
    return 1;
}

int decode_bds_d2_eph(const uint8_t* buff, ephrec* eph) {
    const uint8_t* p[11];
    for (int i = 0; i < 11; i++) p[i] = buff + 38 * i;
    static const int pg[9] = {1, 3, 4, 5, 6, 7, 8, 9, 10};
    int pgn[9];
    unsigned sow[9];
    for (int i = 0; i < 9; i++) {
        pgn[i] = (int)getbitu(p[pg[i] - 1], 42, 4);
        sow[i] = bds_sow(p[pg[i] - 1]);
    }
    int okp = 1, oks = 1;
    for (int i = 0; i < 9; i++) {
        if (pgn[i] != pg[i]) okp = 0;
        if (sow[i] != sow[0] + 3u * (unsigned)(pg[i] - 1)) oks = 0;
    }
    if (!okp) {
        TRACE(3, "decode_bds_d2 error: pgn=%d %d %d %d %d %d %d %d %d\n",
              pgn[0], pgn[1], pgn[2], pgn[3], pgn[4], pgn[5], pgn[6], pgn[7],
              pgn[8]);
        return 0;
    }
    if (!oks) {
        TRACE(3, "decode_bds_d2 error: sow=%d %d %d %d %d %d %d %d %d\n",
              (int)sow[0], (int)sow[1], (int)sow[2], (int)sow[3], (int)sow[4],
              (int)sow[5], (int)sow[6], (int)sow[7], (int)sow[8]);
        return 0;
    }
    const uint8_t *p1 = p[0], *p3 = p[2], *p4 = p[3], *p5 = p[4], *p6 = p[5];
    const uint8_t *p7 = p[6], *p8 = p[7], *p9 = p[8], *p10 = p[9];
    double tocs = merge_u(p1, 77, 5, 90, 12) * 8.0;
    double toes = merge_u(p7, 80, 2, 90, 15) * 8.0;
    if (toes != tocs) {
        TRACE(3, "decode_bds_d2 error: toe=%.0f toc=%.0f\n", toes, tocs);
        return 0;
    }
    ephrec e{};
    e.svh = (int)getbitu(p1, 46, 1);
    e.iodc = (int)getbitu(p1, 47, 5);
    e.sva = (int)getbitu(p1, 60, 4);
    int wn = (int)getbitu(p1, 64, 13);
    clear_rates(&e);
    e.tgd[0] = getbits(p1, 102, 10) * 1e-10;
    e.tgd[1] = getbits(p1, 120, 10) * 1e-10;

    e.f0 = merge_s(p3, 100, 12, 120, 12) * P2_33;
    double a1 = getbits(p3, 132, 4) * 262144.0 + merge_u(p4, 46, 6, 60, 12);
    e.f1 = a1 * P2_50;
    e.f2 = merge_s(p4, 72, 10, 90, 1) * P2_66;
    e.iode = (int)getbitu(p4, 91, 5);
    e.deln = getbits(p4, 96, 16) * P2_43 * SC2RAD;
    e.cuc = (getbits(p4, 120, 14) * 16.0 + getbitu(p5, 46, 4)) * P2_31;
    e.m0 = (merge_s(p5, 50, 2, 60, 22) * 256.0 + getbitu(p5, 90, 8)) * P2_31 *
           SC2RAD;
    e.cus = merge_s(p5, 98, 14, 120, 4) * P2_31;
    double ecc = getbitu(p5, 124, 10) * 4194304.0 + merge_u(p6, 46, 6, 60, 16);
    e.e = ecc * P2_33;
    double sqrta = (merge_u(p6, 76, 6, 90, 22) * 16.0 + getbitu(p6, 120, 4)) *
                   P2_19;
    e.a = sqrta * sqrta;
    double cic = getbits(p6, 124, 10) * 256.0 + merge_u(p7, 46, 6, 60, 2);
    e.cic = cic * P2_31;
    e.cis = getbits(p7, 62, 18) * P2_31;
    double i0 = merge_s(p7, 105, 7, 120, 14) * 2048.0 +
                merge_u(p8, 46, 6, 60, 5);
    e.i0 = i0 * P2_31 * SC2RAD;
    e.crc = merge_s(p8, 65, 17, 90, 1) * P2_6;
    e.crs = getbits(p8, 91, 18) * P2_6;
    double omgd = merge_s(p8, 109, 3, 120, 16) * 32.0 + getbitu(p9, 46, 5);
    e.omgd = omgd * P2_43 * SC2RAD;
    e.omg0 = (merge_s(p9, 51, 1, 60, 22) * 512.0 + getbitu(p9, 90, 9)) *
             P2_31 * SC2RAD;
    double omg = merge_s(p9, 99, 13, 120, 14) * 32.0 + getbitu(p10, 46, 5);
    e.omg = omg * P2_31 * SC2RAD;
    e.idot = merge_s(p10, 51, 1, 60, 13) * P2_43 * SC2RAD;

    e.sat = 0;
    e.flag = 2;
    bds_settime(&e, wn, sow[0], toes, tocs);
    *eph = e;
    return 1;
}

int decode_bds_d2_utc(const uint8_t* buff, double* utc) {
    TRACE(4, "decode_bds_d2_utc:\n");
    const uint8_t* p1 = buff;
    const uint8_t* s5 = buff + 380;
    if (bds_fraid(p1) != 1 || getbitu(p1, 42, 4) != 1 || bds_fraid(s5) != 5 ||
        getbitu(s5, 43, 7) != 102)
        return 0;
    bds_utc(s5, bds_sow(s5), getbitu(p1, 64, 13), utc);
    return 1;
}

int decode_irn_eph(const uint8_t* buff, ephrec* eph) {
    TRACE(4, "decode_irn_eph:\n");
    const uint8_t* s1 = buff;
    const uint8_t* s2 = buff + 37;
    double tow1 = getbitu(s1, 8, 17) * 12.0;
    double tow2 = getbitu(s2, 8, 17) * 12.0;
    if (getbitu(s1, 27, 2) != 0 || getbitu(s2, 27, 2) != 1) return 0;
    if (tow2 != tow1 + 12.0) return 0;
    double tocs = getbitu(s1, 90, 16) * 16.0;
    double toes = getbitu(s2, 62, 16) * 16.0;
    if (toes != tocs) return 0;

    ephrec e{};
    // WN with TOWC is the time of transmission (as the GPS week of the
    // LNAV subframes): toe and toc take the week nearest to it
    int w = adjgpsweek((int)getbitu(s1, 30, 10));
    int we = w;
    if (toes < tow1 - 302400.0) we++;
    else if (toes > tow1 + 302400.0) we--;
    e.f0 = getbits(s1, 40, 22) * P2_31;
    e.f1 = getbits(s1, 62, 16) * P2_43;
    e.f2 = getbits(s1, 78, 8) * P2_55;
    e.sva = (int)getbitu(s1, 86, 4);
    clear_rates(&e);
    e.tgd[0] = getbits(s1, 106, 8) * P2_31;
    e.deln = getbits(s1, 114, 22) * P2_41 * SC2RAD;
    e.iode = e.iodc = (int)getbitu(s1, 136, 8);
    e.svh = (int)getbitu(s1, 154, 2);
    e.cuc = getbits(s1, 156, 15) * P2_28;
    e.cus = getbits(s1, 171, 15) * P2_28;
    e.cic = getbits(s1, 186, 15) * P2_28;
    e.cis = getbits(s1, 201, 15) * P2_28;
    e.crc = getbits(s1, 216, 15) * P2_4;
    e.crs = getbits(s1, 231, 15) * P2_4;
    e.idot = getbits(s1, 246, 14) * P2_43 * SC2RAD;
    e.m0 = getbits(s2, 30, 32) * P2_31 * SC2RAD;
    e.e = getbitu(s2, 78, 32) * P2_33;
    double sqrta = getbitu(s2, 110, 32) * P2_19;
    e.a = sqrta * sqrta;
    e.omg0 = getbits(s2, 142, 32) * P2_31 * SC2RAD;
    e.omg = getbits(s2, 174, 32) * P2_31 * SC2RAD;
    e.omgd = getbits(s2, 206, 22) * P2_41 * SC2RAD;
    e.i0 = getbits(s2, 228, 32) * P2_31 * SC2RAD;

    e.sat = 0;
    e.week = we;
    e.code = 0;
    e.flag = 0;
    e.toe = gpst2time(we, toes);
    e.toc = gpst2time(we, tocs);
    e.ttr = gpst2time(w, tow1);
    e.toes = toes;
    e.fit = 0.0;
    *eph = e;
    return 1;
}

// Subframe 3 or 4 carrying one of the message IDs a, b; null when neither.
const uint8_t* irn_msg(const uint8_t* buff, unsigned a, unsigned b) {
    for (int k = 2; k < 4; k++) {
        const uint8_t* s = buff + 37 * k;
        unsigned id = getbitu(s, 30, 6);
        if (id == a || id == b) return s;
    }
    return nullptr;
}

int decode_irn_ion(const uint8_t* buff, double* ion) {
    TRACE(4, "decode_irn_ion:\n");
    const uint8_t* s = irn_msg(buff, 11, 11);
    if (!s) return 0;
    klobuchar8(s, 174, ion);
    return 1;
}

int decode_irn_utc(const uint8_t* buff, double* utc) {
    TRACE(4, "decode_irn_utc:\n");
    const uint8_t* s = irn_msg(buff, 9, 26);
    if (!s) return 0;
    utc[0] = getbits(s, 36, 16) * P2_35;
    utc[1] = getbits(s, 52, 13) * P2_51;
    utc[8] = getbits(s, 65, 7) * P2_68;
    utc[4] = getbits(s, 72, 8);
    utc[2] = getbitu(s, 80, 16) * 16.0;
    utc[3] = getbitu(s, 96, 10);
    utc[5] = getbitu(s, 106, 10);
    utc[6] = getbitu(s, 116, 4);
    utc[7] = getbits(s, 120, 8);
    return 1;
}

}  // namespace

int decode_bds_d1(const uint8_t* subframes, ephrec* eph, double* ion,
                  double* utc) {
    TRACE(4, "decode_bds_d1:\n");
    if (eph && !decode_bds_d1_eph(subframes, eph)) return 0;
    if (ion && !decode_bds_d1_ion(subframes, ion)) return 0;
    if (utc && !decode_bds_d1_utc(subframes, utc)) return 0;
    return 1;
}

int decode_bds_d2(const uint8_t* pages, ephrec* eph, double* utc) {
    TRACE(4, "decode_bds_d2:\n");
    if (eph && !decode_bds_d2_eph(pages, eph)) return 0;
    if (utc && !decode_bds_d2_utc(pages, utc)) return 0;
    return 1;
}

int decode_irn_nav(const uint8_t* subframes, ephrec* eph, double* ion,
                   double* utc) {
    TRACE(4, "decode_irn_nav:\n");
    if (eph && !decode_irn_eph(subframes, eph)) return 0;
    if (ion && !decode_irn_ion(subframes, ion)) return 0;
    if (utc && !decode_irn_utc(subframes, utc)) return 0;
    return 1;
}
