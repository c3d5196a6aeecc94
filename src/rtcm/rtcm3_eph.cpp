// RTCM 3 broadcast ephemerides: GPS 1019, GLONASS 1020, NavIC 1041, BeiDou
// 1042 (and 63), QZSS 1044, Galileo F/NAV 1045 and I/NAV 1046, stored into
// the table-form navigation set of the control record.
//
// Keplerian messages are described by tables of their floating-point fields
// (bit position, width, signedness, scale, destination member); the integer
// members and the times are read by each handler. A stored entry is written
// whole: members that a message does not carry are 0.
#include "rtcm/rtcm.h"

#include <cmath>
#include <cstring>

#include "core/bits.h"
#include "rtcm/rtcm3_desc.h"
#include "core/trace.h"

namespace {

constexpr double P2_4 = 0.0625;
constexpr double P2_5 = 0.03125;
constexpr double P2_6 = 0.015625;
constexpr double P2_11 = 4.8828125e-4;
constexpr double P2_19 = 1.9073486328125e-6;
constexpr double P2_20 = 9.5367431640625e-7;
constexpr double P2_28 = 3.7252902984619141e-9;
constexpr double P2_29 = 1.862645149230957e-9;
constexpr double P2_30 = 9.3132257461547852e-10;
constexpr double P2_31 = 4.6566128730773926e-10;
constexpr double P2_32 = 2.3283064365386963e-10;
constexpr double P2_33 = 1.1641532182693481e-10;
constexpr double P2_34 = 5.8207660913467407e-11;
constexpr double P2_40 = 9.0949470177292824e-13;
constexpr double P2_41 = 4.5474735088646412e-13;
constexpr double P2_43 = 1.1368683772161603e-13;
constexpr double P2_46 = 1.4210854715202004e-14;
constexpr double P2_50 = 8.8817841970012523e-16;
constexpr double P2_55 = 2.7755575615628914e-17;
constexpr double P2_59 = 1.7347234759768071e-18;
constexpr double P2_66 = 1.3552527156068805e-20;

// Fields are read with 8-byte loads: every position below lies in the first
// 540 bits of the frame buffer, which has room for the load past them.
static_assert(RTCM_MAXBUFF >= 540 / 8 + 8, "room for 8-byte field reads");

// One floating-point field of a Keplerian message.
struct kfield {
    int pos, len;
    bool sgn;                 // two's complement, else unsigned
    double scale;             // unit of the field in the member's unit
    double ephrec::*dst;      // destination member
};

template <size_t N>
void read_fields(const uint8_t* buff, const kfield (&tbl)[N], ephrec* eph) {
    for (const kfield& f : tbl) {
        double v = f.sgn ? static_cast<double>(getbits8(buff, f.pos, f.len))
                         : static_cast<double>(getbitu8(buff, f.pos, f.len));
        eph->*(f.dst) = v * f.scale;
    }
}

// GPS 1019 (toc, toe and the integer members are read by the handler).
const kfield fields_1019[] = {
    {58, 14, true, P2_43 * SC2RAD, &ephrec::idot},
    {96, 8, true, P2_55, &ephrec::f2},
    {104, 16, true, P2_43, &ephrec::f1},
    {120, 22, true, P2_31, &ephrec::f0},
    {152, 16, true, P2_5, &ephrec::crs},
    {168, 16, true, P2_43 * SC2RAD, &ephrec::deln},
    {184, 32, true, P2_31 * SC2RAD, &ephrec::m0},
    {216, 16, true, P2_29, &ephrec::cuc},
    {232, 32, false, P2_33, &ephrec::e},
    {264, 16, true, P2_29, &ephrec::cus},
    {280, 32, false, P2_19, &ephrec::a},
    {312, 16, false, 16.0, &ephrec::toes},
    {328, 16, true, P2_29, &ephrec::cic},
    {344, 32, true, P2_31 * SC2RAD, &ephrec::omg0},
    {376, 16, true, P2_29, &ephrec::cis},
    {392, 32, true, P2_31 * SC2RAD, &ephrec::i0},
    {424, 16, true, P2_5, &ephrec::crc},
    {440, 32, true, P2_31 * SC2RAD, &ephrec::omg},
    {472, 24, true, P2_43 * SC2RAD, &ephrec::omgd},
};

// QZSS 1044.
const kfield fields_1044[] = {
    {56, 8, true, P2_55, &ephrec::f2},
    {64, 16, true, P2_43, &ephrec::f1},
    {80, 22, true, P2_31, &ephrec::f0},
    {110, 16, true, P2_5, &ephrec::crs},
    {126, 16, true, P2_43 * SC2RAD, &ephrec::deln},
    {142, 32, true, P2_31 * SC2RAD, &ephrec::m0},
    {174, 16, true, P2_29, &ephrec::cuc},
    {190, 32, false, P2_33, &ephrec::e},
    {222, 16, true, P2_29, &ephrec::cus},
    {238, 32, false, P2_19, &ephrec::a},
    {270, 16, false, 16.0, &ephrec::toes},
    {286, 16, true, P2_29, &ephrec::cic},
    {302, 32, true, P2_31 * SC2RAD, &ephrec::omg0},
    {334, 16, true, P2_29, &ephrec::cis},
    {350, 32, true, P2_31 * SC2RAD, &ephrec::i0},
    {382, 16, true, P2_5, &ephrec::crc},
    {398, 32, true, P2_31 * SC2RAD, &ephrec::omg},
    {430, 24, true, P2_43 * SC2RAD, &ephrec::omgd},
    {454, 14, true, P2_43 * SC2RAD, &ephrec::idot},
};

// NavIC 1041.
const kfield fields_1041[] = {
    {52, 22, true, P2_31, &ephrec::f0},
    {74, 16, true, P2_43, &ephrec::f1},
    {90, 8, true, P2_55, &ephrec::f2},
    {126, 22, true, P2_41 * SC2RAD, &ephrec::deln},
    {168, 15, true, P2_28, &ephrec::cuc},
    {183, 15, true, P2_28, &ephrec::cus},
    {198, 15, true, P2_28, &ephrec::cic},
    {213, 15, true, P2_28, &ephrec::cis},
    {228, 15, true, P2_4, &ephrec::crc},
    {243, 15, true, P2_4, &ephrec::crs},
    {258, 14, true, P2_43 * SC2RAD, &ephrec::idot},
    {272, 32, true, P2_31 * SC2RAD, &ephrec::m0},
    {304, 16, false, 16.0, &ephrec::toes},
    {320, 32, false, P2_33, &ephrec::e},
    {352, 32, false, P2_19, &ephrec::a},
    {384, 32, true, P2_31 * SC2RAD, &ephrec::omg0},
    {416, 32, true, P2_31 * SC2RAD, &ephrec::omg},
    {448, 22, true, P2_41 * SC2RAD, &ephrec::omgd},
    {470, 32, true, P2_31 * SC2RAD, &ephrec::i0},
};

// BeiDou 1042 / 63.
const kfield fields_1042[] = {
    {59, 14, true, P2_43 * SC2RAD, &ephrec::idot},
    {95, 11, true, P2_66, &ephrec::f2},
    {106, 22, true, P2_50, &ephrec::f1},
    {128, 24, true, P2_33, &ephrec::f0},
    {157, 18, true, P2_6, &ephrec::crs},
    {175, 16, true, P2_43 * SC2RAD, &ephrec::deln},
    {191, 32, true, P2_31 * SC2RAD, &ephrec::m0},
    {223, 18, true, P2_31, &ephrec::cuc},
    {241, 32, false, P2_33, &ephrec::e},
    {273, 18, true, P2_31, &ephrec::cus},
    {291, 32, false, P2_19, &ephrec::a},
    {323, 17, false, 8.0, &ephrec::toes},
    {340, 18, true, P2_31, &ephrec::cic},
    {358, 32, true, P2_31 * SC2RAD, &ephrec::omg0},
    {390, 18, true, P2_31, &ephrec::cis},
    {408, 32, true, P2_31 * SC2RAD, &ephrec::i0},
    {440, 18, true, P2_6, &ephrec::crc},
    {458, 32, true, P2_31 * SC2RAD, &ephrec::omg},
    {490, 24, true, P2_43 * SC2RAD, &ephrec::omgd},
};

// Galileo 1045 / 1046 (common part).
const kfield fields_gal[] = {
    {72, 14, true, P2_43 * SC2RAD, &ephrec::idot},
    {100, 6, true, P2_59, &ephrec::f2},
    {106, 21, true, P2_46, &ephrec::f1},
    {127, 31, true, P2_34, &ephrec::f0},
    {158, 16, true, P2_5, &ephrec::crs},
    {174, 16, true, P2_43 * SC2RAD, &ephrec::deln},
    {190, 32, true, P2_31 * SC2RAD, &ephrec::m0},
    {222, 16, true, P2_29, &ephrec::cuc},
    {238, 32, false, P2_33, &ephrec::e},
    {270, 16, true, P2_29, &ephrec::cus},
    {286, 32, false, P2_19, &ephrec::a},
    {318, 14, false, 60.0, &ephrec::toes},
    {332, 16, true, P2_29, &ephrec::cic},
    {348, 32, true, P2_31 * SC2RAD, &ephrec::omg0},
    {380, 16, true, P2_29, &ephrec::cis},
    {396, 32, true, P2_31 * SC2RAD, &ephrec::i0},
    {428, 16, true, P2_5, &ephrec::crc},
    {444, 32, true, P2_31 * SC2RAD, &ephrec::omg},
    {476, 24, true, P2_43 * SC2RAD, &ephrec::omgd},
};

gnsstime gpstime_of(int week, double sec) { return gpst2time(week, sec); }
gnsstime bdstime_of(int week, double sec) { return bdt2gpst(bdt2time(week, sec)); }

// Full GPS week of a 10-bit week field: the one nearest the message time
// when the caller gave one (or the stream set it), else from the host clock
// (adjgpsweek), the only reference left.
int full_week10(const rtcmctr* rtcm, int week) {
    if (rtcm->time.time == 0 || rtcm->timehost) return adjgpsweek(week);
    int wref = 0;
    time2gpst(rtcm->time, &wref);
    return week + 1024 * static_cast<int>(std::floor((wref - week + 512) / 1024.0));
}

// The step (-1, 0 or +1) from the week a message names to the week of its
// toe, dt seconds (toe in the named week minus the message time) from the
// message time: a field that names the week of transmission is a week
// behind a toe early on Sunday sent late on Saturday, and a week ahead of
// one late on Saturday sent early on Sunday. A message time weeks away from
// the toe (a start time or a file's date from elsewhere) leaves the named
// week as it is: a step would only put the toe a week further off.
int toeweekstep(double dt) {
    if (dt < -302400.0 && dt > -907200.0) return 1;
    if (dt >= 302400.0 && dt < 907200.0) return -1;
    return 0;
}

// Sets toe and toc (GPS time) from their seconds of the week. With a message
// time, the week moves by one when toe lies more than half a week from it
// and the move brings it within half a week (toeweekstep). Without one
// (unset or only the host clock's guess) the stream's week stands as it is,
// and toe becomes the message time, the reference of the messages that
// follow.
void set_times(rtcmctr* rtcm, ephrec* eph, int week, double toc,
               gnsstime (*totime)(int, double)) {
    if (rtcm->time.time == 0 || rtcm->timehost) {
        rtcm->time = totime(week, eph->toes);
        rtcm->timehost = 0;
    } else {
        week += toeweekstep(timediff(totime(week, eph->toes), rtcm->time));
    }
    eph->week = week;
    eph->toe = totime(week, eph->toes);
    eph->toc = totime(week, toc);
    eph->ttr = rtcm->time;
}

bool opt_has(const rtcmctr* rtcm, const char* word) {
    return rtcm->opt[0] && strstr(rtcm->opt, word) != nullptr;
}

// Table entry of a Keplerian ephemeris, or null when the table is too small.
ephrec* eph_slot(rtcmctr* rtcm, int sat, int set) {
    size_t idx = static_cast<size_t>(sat - 1 + MAXSAT * set);
    if (sat <= 0 || idx >= rtcm->nav.eph.size()) return nullptr;
    return &rtcm->nav.eph[idx];
}

// Length test of a Keplerian message.
bool len_ok(const rtcmctr* rtcm, int type, int minlen) {
    if (rtcm->len >= minlen) return true;
    TRACE(2, "rtcm3 %d length error: len=%d\n", type, rtcm->len);
    return false;
}

int sat_error(int type, int prn) {
    TRACE(2, "rtcm3 %d satellite number error: prn=%d\n", type, prn);
    return -1;
}

// Stores a decoded Keplerian ephemeris unless it repeats the stored one
// (same() decides) and "-EPHALL" is absent: 2 stored, 0 ignored, -1 no slot.
template <class Same>
int store_eph(rtcmctr* rtcm, const ephrec& eph, int set, Same same) {
    ephrec* dst = eph_slot(rtcm, eph.sat, set);
    if (!dst) return -1;
    if (!opt_has(rtcm, "-EPHALL") && same(*dst)) return 0;
    *dst = eph;
    rtcm->ephsat = eph.sat;
    rtcm->ephset = set;
    return 2;
}

// True when the message of satellite sat (0: none), decoded in full, would
// return 0 and leave everything as it was: same() holds for the stored entry
// of the set and "-EPHALL" is absent (store_eph ignores it), the message
// time is set (set_times keeps it) and nothing is traced or described.
template <class Same>
bool eph_repeats(rtcmctr* rtcm, int sat, int set, Same same) {
    if (!sat || rtcm->outtype || gettracelevel() >= 4 || rtcm->time.time == 0 ||
        rtcm->timehost) {
        return false;
    }
    const ephrec* dst = eph_slot(rtcm, sat, set);
    return dst && !opt_has(rtcm, "-EPHALL") && same(*dst);
}

// Sign-and-magnitude field: first bit set means negative.
double getbitg(const uint8_t* buff, int pos, int len) {
    double v = getbitu8(buff, pos + 1, len - 1);
    return getbitu8(buff, pos, 1) ? -v : v;
}

// Galileo F/NAV and I/NAV: the shared part from bit 36 to 509.
void decode_gal_common(const rtcmctr* rtcm, ephrec* eph, int* prn, int* week, double* toc) {
    const uint8_t* b = rtcm->buff;
    *prn = static_cast<int>(getbitu8(b, 36, 6));
    *week = static_cast<int>(getbitu8(b, 42, 12));
    eph->iode = eph->iodc = static_cast<int>(getbitu8(b, 54, 10));
    eph->sva = static_cast<int>(getbitu8(b, 64, 8));
    *toc = getbitu8(b, 86, 14) * 60.0;
    read_fields(b, fields_gal, eph);
    eph->a *= eph->a;
    eph->tgd[0] = getbits8(b, 500, 10) * P2_32;
}

// eph_repeats of a Galileo message: satellite and issue of the common part.
bool gal_repeats(rtcmctr* rtcm, int set) {
    const uint8_t* b = rtcm->buff;
    const int iode = static_cast<int>(getbitu8(b, 54, 10));
    return eph_repeats(rtcm, satno(SYS_GAL, static_cast<int>(getbitu8(b, 36, 6))), set,
                       [iode](const ephrec& s) { return s.iode == iode; });
}

}  // namespace

int decode_type1019(rtcmctr* rtcm) {
    if (!len_ok(rtcm, 1019, 64)) return -1;
    const uint8_t* b = rtcm->buff;
    const int prn = static_cast<int>(getbitu8(b, 36, 6));
    const int sys = prn >= 40 ? SYS_SBS : SYS_GPS, satprn = prn >= 40 ? prn + 80 : prn;
    const int sat = satno(sys, satprn);
    const int iode = static_cast<int>(getbitu8(b, 72, 8));
    auto same = [iode](const ephrec& s) { return s.iode == iode; };
    if (eph_repeats(rtcm, sat, 0, same)) return 0;
    ephrec eph{};
    eph.iode = iode;
    int week = static_cast<int>(getbitu8(b, 42, 10));
    eph.sva = static_cast<int>(getbitu8(b, 52, 4));
    eph.code = static_cast<int>(getbitu8(b, 56, 2));
    double toc = getbitu8(b, 80, 16) * 16.0;
    eph.iodc = static_cast<int>(getbitu8(b, 142, 10));
    read_fields(b, fields_1019, &eph);
    eph.a *= eph.a;
    eph.tgd[0] = getbits8(b, 496, 8) * P2_31;
    eph.svh = static_cast<int>(getbitu8(b, 504, 6));
    eph.flag = static_cast<int>(getbitu8(b, 510, 1));
    eph.fit = getbitu8(b, 511, 1) ? 6.0 : 4.0;

    TRACE(4, "decode_type1019: prn=%d iode=%d toe=%.0f\n", prn, eph.iode, eph.toes);
    rtcm_adddesc(rtcm, " prn=%2d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X", prn,
             eph.iode, eph.iodc, week, eph.toes, toc, eph.svh);

    if (!(eph.sat = sat)) return sat_error(1019, satprn);
    set_times(rtcm, &eph, full_week10(rtcm, week), toc, gpstime_of);
    return store_eph(rtcm, eph, 0, same);
}

int decode_type1044(rtcmctr* rtcm) {
    if (!len_ok(rtcm, 1044, 64)) return -1;
    const uint8_t* b = rtcm->buff;
    int prn = static_cast<int>(getbitu8(b, 36, 4)) + 192;
    const int sat = satno(SYS_QZS, prn);
    const int iode = static_cast<int>(getbitu8(b, 102, 8));
    const int iodc = static_cast<int>(getbitu8(b, 498, 10));
    auto same = [iode, iodc](const ephrec& s) { return s.iode == iode && s.iodc == iodc; };
    if (eph_repeats(rtcm, sat, 0, same)) return 0;
    ephrec eph{};
    eph.iode = iode;
    eph.iodc = iodc;
    double toc = getbitu8(b, 40, 16) * 16.0;
    read_fields(b, fields_1044, &eph);
    eph.a *= eph.a;
    eph.code = static_cast<int>(getbitu8(b, 468, 2));
    int week = static_cast<int>(getbitu8(b, 470, 10));
    eph.sva = static_cast<int>(getbitu8(b, 480, 4));
    eph.svh = static_cast<int>(getbitu8(b, 484, 6));
    eph.tgd[0] = getbits8(b, 490, 8) * P2_31;
    eph.fit = getbitu8(b, 508, 1) ? 4.0 : 2.0;
    eph.flag = 1;

    TRACE(4, "decode_type1044: prn=%d iode=%d toe=%.0f\n", prn, eph.iode, eph.toes);
    rtcm_adddesc(rtcm, " prn=%3d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X", prn,
             eph.iode, eph.iodc, week, eph.toes, toc, eph.svh);

    if (!(eph.sat = sat)) return sat_error(1044, prn);
    set_times(rtcm, &eph, full_week10(rtcm, week), toc, gpstime_of);
    return store_eph(rtcm, eph, 0, same);
}

int decode_type1041(rtcmctr* rtcm) {
    if (!len_ok(rtcm, 1041, 64)) return -1;
    const uint8_t* b = rtcm->buff;
    int prn = static_cast<int>(getbitu8(b, 36, 6));
    const int sat = satno(SYS_IRN, prn);
    const int iode = static_cast<int>(getbitu8(b, 148, 8));
    auto same = [iode](const ephrec& s) { return s.iode == iode; };
    if (eph_repeats(rtcm, sat, 0, same)) return 0;
    ephrec eph{};
    eph.iode = eph.iodc = iode;
    int week = static_cast<int>(getbitu8(b, 42, 10));
    eph.sva = static_cast<int>(getbitu8(b, 98, 4));
    double toc = getbitu8(b, 102, 16) * 16.0;
    eph.tgd[0] = getbits8(b, 118, 8) * P2_31;
    eph.svh = static_cast<int>(getbitu8(b, 166, 2));
    read_fields(b, fields_1041, &eph);
    eph.a *= eph.a;

    TRACE(4, "decode_type1041: prn=%d iode=%d toe=%.0f\n", prn, eph.iode, eph.toes);
    rtcm_adddesc(rtcm, " prn=%2d iode=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X", prn, eph.iode,
             week, eph.toes, toc, eph.svh);

    if (!(eph.sat = sat)) return sat_error(1041, prn);
    set_times(rtcm, &eph, full_week10(rtcm, week), toc, gpstime_of);
    return store_eph(rtcm, eph, 0, same);
}

int decode_type1042(rtcmctr* rtcm) {
    if (!len_ok(rtcm, 1042, 67)) return -1;
    const uint8_t* b = rtcm->buff;
    ephrec eph{};
    int prn = static_cast<int>(getbitu8(b, 36, 6));
    int week = static_cast<int>(getbitu8(b, 42, 13));
    eph.sva = static_cast<int>(getbitu8(b, 55, 4));
    eph.iode = static_cast<int>(getbitu8(b, 73, 5));
    double toc = getbitu8(b, 78, 17) * 8.0;
    eph.iodc = static_cast<int>(getbitu8(b, 152, 5));
    read_fields(b, fields_1042, &eph);
    eph.a *= eph.a;
    eph.tgd[0] = getbits8(b, 514, 10) * 1e-10;
    eph.tgd[1] = getbits8(b, 524, 10) * 1e-10;
    eph.svh = static_cast<int>(getbitu8(b, 534, 1));

    TRACE(4, "decode_type1042: prn=%d iode=%d toe=%.0f\n", prn, eph.iode, eph.toes);
    rtcm_adddesc(rtcm, " prn=%2d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X", prn,
             eph.iode, eph.iodc, week, eph.toes, toc, eph.svh);

    if (!(eph.sat = satno(SYS_BDS, prn))) return sat_error(1042, prn);

    // The 13-bit field is the full BeiDou week (it wraps only after 8192
    // weeks); folding it by 1024 weeks towards the host clock would move the
    // ephemeris of a log more than ten years old by twenty years.
    set_times(rtcm, &eph, week, toc, bdstime_of);
    return store_eph(rtcm, eph, 0, [&](const ephrec& s) {
        return std::fabs(timediff(eph.toe, s.toe)) < 1.0 && s.iode == eph.iode &&
               s.iodc == eph.iodc;
    });
}

int decode_type1045(rtcmctr* rtcm) {
    if (opt_has(rtcm, "-GALINAV")) return 0;
    if (!len_ok(rtcm, 1045, 65)) return -1;
    if (gal_repeats(rtcm, 1)) return 0;
    const uint8_t* b = rtcm->buff;
    ephrec eph{};
    int prn = 0, week = 0;
    double toc = 0.0;
    decode_gal_common(rtcm, &eph, &prn, &week, &toc);
    int hs = static_cast<int>(getbitu8(b, 510, 2));
    int dvs = static_cast<int>(getbitu8(b, 512, 1));
    eph.svh = (hs << 4) + (dvs << 3);
    eph.code = (1 << 1) + (1 << 8);  // F/NAV E5a-I

    TRACE(4, "decode_type1045: prn=%d iode=%d toe=%.0f\n", prn, eph.iode, eph.toes);
    rtcm_adddesc(rtcm, " prn=%2d iode=%3d week=%d toe=%6.0f toc=%6.0f hs=%d dvs=%d", prn,
             eph.iode, week, eph.toes, toc, hs, dvs);

    if (!(eph.sat = satno(SYS_GAL, prn))) return sat_error(1045, prn);
    set_times(rtcm, &eph, week + 1024, toc, gpstime_of);
    return store_eph(rtcm, eph, 1, [&](const ephrec& s) { return s.iode == eph.iode; });
}

int decode_type1046(rtcmctr* rtcm) {
    if (opt_has(rtcm, "-GALFNAV")) return 0;
    if (!len_ok(rtcm, 1046, 66)) return -1;
    if (gal_repeats(rtcm, 0)) return 0;
    const uint8_t* b = rtcm->buff;
    ephrec eph{};
    int prn = 0, week = 0;
    double toc = 0.0;
    decode_gal_common(rtcm, &eph, &prn, &week, &toc);
    eph.tgd[1] = getbits8(b, 510, 10) * P2_32;
    int e5b_hs = static_cast<int>(getbitu8(b, 520, 2));
    int e5b_dvs = static_cast<int>(getbitu8(b, 522, 1));
    int e1_hs = static_cast<int>(getbitu8(b, 523, 2));
    int e1_dvs = static_cast<int>(getbitu8(b, 525, 1));
    eph.svh = (e5b_hs << 7) + (e5b_dvs << 6) + (e1_hs << 1) + e1_dvs;
    eph.code = (1 << 0) + (1 << 2) + (1 << 9);  // I/NAV E1-B and E5b-I

    TRACE(4, "decode_type1046: prn=%d iode=%d toe=%.0f\n", prn, eph.iode, eph.toes);
    rtcm_adddesc(rtcm, " prn=%2d iode=%3d week=%d toe=%6.0f toc=%6.0f hs=%d %d dvs=%d %d", prn,
             eph.iode, week, eph.toes, toc, e5b_hs, e1_hs, e5b_dvs, e1_dvs);

    if (!(eph.sat = satno(SYS_GAL, prn))) return sat_error(1046, prn);
    set_times(rtcm, &eph, week + 1024, toc, gpstime_of);
    return store_eph(rtcm, eph, 0, [&](const ephrec& s) { return s.iode == eph.iode; });
}

namespace {

// A GLONASS time of day t (UTC seconds, possibly outside 0..86400) placed
// in the day of the reference (UTC week, time of week, its time of day d)
// nearest to it, as GPS time.
gnsstime glo_time(int week, double tow, double d, double t) {
    if (t < d - 43200.0) t += 86400.0;
    else if (t > d + 43200.0) t -= 86400.0;
    return utc2gpst(gpst2time(week, tow - d + t));
}

}  // namespace

int decode_type1020(rtcmctr* rtcm) {
    if (rtcm->len < 48) {
        TRACE(2, "rtcm3 1020 length error: len=%d\n", rtcm->len);
        return -1;
    }
    const uint8_t* b = rtcm->buff;
    int prn = static_cast<int>(getbitu8(b, 36, 6));
    const int frq = static_cast<int>(getbitu8(b, 42, 5)) - 7;
    int cn = static_cast<int>(getbitu8(b, 47, 1));
    int avail = static_cast<int>(getbitu8(b, 48, 1));
    double tk_h = getbitu8(b, 51, 5);
    double tk_m = getbitu8(b, 56, 6);
    double tk_s = getbitu8(b, 62, 1) * 30.0;
    int bn = static_cast<int>(getbitu8(b, 63, 1));
    int tb = static_cast<int>(getbitu8(b, 65, 7));
    int ln = static_cast<int>(getbitu8(b, 254, 1));

    const int sat = satno(SYS_GLO, prn);
    if (!sat) {
        TRACE(2, "rtcm3 1020 satellite number error: prn=%d\n", prn);
        return -1;
    }
    TRACE(4, "decode_type1020: prn=%d tk=%02.0f:%02.0f:%02.0f\n", prn, tk_h, tk_m, tk_s);
    rtcm_adddesc(rtcm, " prn=%2d tk=%02.0f:%02.0f:%02.0f frq=%2d Bn=%d tb=%d", prn, tk_h, tk_m,
             tk_s, frq, bn, tb);

    // Moscow time of day to UTC, in the UTC day of the message time.
    int week = 0;
    double tow = time2gpst(gpst2utc(rtcm_msgtime(rtcm)), &week);
    double d = std::fmod(tow, 86400.0);
    if (static_cast<size_t>(prn - 1) >= rtcm->nav.geph.size()) return -1;
    const gnsstime toe = glo_time(week, tow, d, tb * 900.0 - 10800.0);
    const int svh = bn + (cn << 1) + (avail << 2) + (ln << 3);
    // the stored entry repeated: the rest of the message is not needed
    gephrec& dst = rtcm->nav.geph[prn - 1];
    if (!opt_has(rtcm, "-EPHALL") && std::fabs(timediff(toe, dst.toe)) < 1.0 && svh == dst.svh) {
        return 0;
    }
    gephrec geph{};
    geph.sat = sat;
    geph.frq = frq;
    if (!glo_ephfcn(&rtcm->nav, prn, &geph.frq, "rtcm3 1020")) return 0;
    geph.toe = toe;
    geph.svh = svh;
    int p1 = static_cast<int>(getbitu8(b, 49, 2));
    int p2 = static_cast<int>(getbitu8(b, 64, 1));
    for (int k = 0; k < 3; k++) {
        int i = 72 + 56 * k;
        geph.vel[k] = getbitg(b, i, 24) * P2_20 * 1e3;
        geph.pos[k] = getbitg(b, i + 24, 27) * P2_11 * 1e3;
        geph.acc[k] = getbitg(b, i + 51, 5) * P2_30 * 1e3;
    }
    int p3 = static_cast<int>(getbitu8(b, 240, 1));
    geph.gamn = getbitg(b, 241, 11) * P2_40;
    int p = static_cast<int>(getbitu8(b, 252, 2));
    geph.taun = getbitg(b, 255, 22) * P2_30;
    geph.dtaun = getbitg(b, 277, 5) * P2_30;
    geph.age = static_cast<int>(getbitu8(b, 282, 5));
    int p4 = static_cast<int>(getbitu8(b, 287, 1));
    geph.sva = static_cast<int>(getbitu8(b, 288, 4));
    int m = static_cast<int>(getbitu8(b, 303, 2));
    geph.tof = glo_time(week, tow, d, tk_h * 3600.0 + tk_m * 60.0 + tk_s - 10800.0);
    geph.iode = tb;
    geph.flags = p + (p1 << 2) + (p2 << 4) + (p3 << 5) + (p4 << 6) + (m << 7);

    dst = geph;
    rtcm->ephsat = geph.sat;
    rtcm->ephset = 0;
    return 2;
}
