// RTCM 3 encoder: broadcast ephemerides 1019 (GPS), 1020 (GLONASS), 1041
// (NavIC), 1042 and 63 (BeiDou), 1044 (QZSS), 1045 (Galileo F/NAV) and 1046
// (Galileo I/NAV). Each writes the stored ephemeris of rtcm->ephsat from
// bit 24 of the frame buffer and leaves rtcm->nbit at the message's end.
#include <cmath>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm3_encode_round.h"
#include "core/trace.h"

namespace {

using fieldw = rtcm_fieldw;

constexpr double p2(int n) {
    double v = 1.0;
    for (; n > 0; n--) v *= 2.0;
    for (; n < 0; n++) v *= 0.5;
    return v;
}

// The Keplerian ephemeris of the record's last-ephemeris satellite when it
// belongs to sys and is stored in set `set`, else null.
const ephrec* select_eph(const rtcmctr* rtcm, int sys, int set, int* prn) {
    int sat = rtcm->ephsat;
    if (satsys(sat, prn) != sys) return nullptr;
    size_t idx = static_cast<size_t>(sat - 1 + MAXSAT * set);
    if (idx >= rtcm->nav.eph.size()) return nullptr;
    const ephrec* eph = &rtcm->nav.eph[idx];
    return eph->sat == sat ? eph : nullptr;
}

// Orbit angles in semicircles at 2^-31, rates at 2^-43 (GPS-style units).
constexpr double SC31 = p2(-31) * SC2RAD;
constexpr double SC43 = p2(-43) * SC2RAD;
constexpr double SC41 = p2(-41) * SC2RAD;

double toc_gps(const ephrec* eph) { return time2gpst(eph->toc, nullptr); }

// toc and the clock polynomial of 1019 and 1044.
void gps_clock(fieldw& w, const ephrec* eph) {
    w.ru(16, toc_gps(eph), 16.0);
    w.rs(8, eph->f2, p2(-55));
    w.rs(16, eph->f1, p2(-43));
    w.rs(22, eph->f0, p2(-31));
}

// Fields shared by 1019, 1044 and the Galileo messages, from Crs to Omega
// dot; the clock/time fields between them differ by message.
void orbit_block(fieldw& w, const ephrec* eph, double toe_unit, int toe_len,
                 double crs_unit, int crs_len, double cuc_unit, int cuc_len) {
    w.rs(crs_len, eph->crs, crs_unit);
    w.rs(16, eph->deln, SC43);
    w.rs(32, eph->m0, SC31);
    w.rs(cuc_len, eph->cuc, cuc_unit);
    w.ru(32, eph->e, p2(-33));
    w.rs(cuc_len, eph->cus, cuc_unit);
    w.ru(32, std::sqrt(eph->a), p2(-19));
    w.ru(toe_len, eph->toes, toe_unit);
    w.rs(cuc_len, eph->cic, cuc_unit);
    w.rs(32, eph->omg0, SC31);
    w.rs(cuc_len, eph->cis, cuc_unit);
    w.rs(32, eph->i0, SC31);
    w.rs(crs_len, eph->crc, crs_unit);
    w.rs(32, eph->omg, SC31);
    w.rs(24, eph->omgd, SC43);
}

int finish(rtcmctr* rtcm, const fieldw& w) {
    rtcm->nbit = w.pos;
    return 1;
}

int encode_gal(rtcmctr* rtcm, int type) {
    int prn = 0;
    const ephrec* eph = select_eph(rtcm, SYS_GAL, type == 1045 ? 1 : 0, &prn);
    if (!eph) return 0;
    fieldw w{rtcm->buff, 24};
    w.u(12, static_cast<uint32_t>(type));
    w.u(6, static_cast<uint32_t>(prn));
    w.u(12, static_cast<uint32_t>(eph->week - 1024));
    w.u(10, static_cast<uint32_t>(eph->iode));
    w.u(8, static_cast<uint32_t>(eph->sva));
    w.rs(14, eph->idot, SC43);
    w.ru(14, toc_gps(eph), 60.0);
    w.rs(6, eph->f2, p2(-59));
    w.rs(21, eph->f1, p2(-46));
    w.rs(31, eph->f0, p2(-34));
    orbit_block(w, eph, 60.0, 14, p2(-5), 16, p2(-29), 16);
    w.rs(10, eph->tgd[0], p2(-32));
    uint32_t svh = static_cast<uint32_t>(eph->svh);
    if (type == 1045) {
        w.u(2, (svh >> 4) & 3);  // E5a signal health
        w.u(1, (svh >> 3) & 1);  // E5a data validity
        w.u(7, 0);
    } else {
        w.rs(10, eph->tgd[1], p2(-32));
        w.u(2, (svh >> 7) & 3);  // E5b signal health
        w.u(1, (svh >> 6) & 1);  // E5b data validity
        w.u(2, (svh >> 1) & 3);  // E1-B signal health
        w.u(1, svh & 1);         // E1-B data validity
    }
    return finish(rtcm, w);
}

int encode_bds(rtcmctr* rtcm, int type) {
    int prn = 0;
    const ephrec* eph = select_eph(rtcm, SYS_BDS, 0, &prn);
    if (!eph) return 0;
    double toc = time2bdt(gpst2bdt(eph->toc), nullptr);
    fieldw w{rtcm->buff, 24};
    w.u(12, static_cast<uint32_t>(type));
    w.u(6, static_cast<uint32_t>(prn));
    w.u(13, static_cast<uint32_t>(eph->week));
    w.u(4, static_cast<uint32_t>(eph->sva));
    w.rs(14, eph->idot, SC43);
    w.u(5, static_cast<uint32_t>(eph->iode));
    w.ru(17, toc, 8.0);
    w.rs(11, eph->f2, p2(-66));
    w.rs(22, eph->f1, p2(-50));
    w.rs(24, eph->f0, p2(-33));
    w.u(5, static_cast<uint32_t>(eph->iodc));
    orbit_block(w, eph, 8.0, 17, p2(-6), 18, p2(-31), 18);
    w.rs(10, eph->tgd[0], 1e-10);
    w.rs(10, eph->tgd[1], 1e-10);
    w.u(1, static_cast<uint32_t>(eph->svh));
    return finish(rtcm, w);
}

}  // namespace

int encode_type1019(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1019: sync=%d\n", sync);
    int prn = 0;
    const ephrec* eph = select_eph(rtcm, SYS_GPS, 0, &prn);
    if (!eph) return 0;
    fieldw w{rtcm->buff, 24};
    w.u(12, 1019);
    w.u(6, static_cast<uint32_t>(prn));
    w.u(10, static_cast<uint32_t>(eph->week));
    w.u(4, static_cast<uint32_t>(eph->sva));
    w.u(2, static_cast<uint32_t>(eph->code));
    w.rs(14, eph->idot, SC43);
    w.u(8, static_cast<uint32_t>(eph->iode));
    gps_clock(w, eph);
    w.u(10, static_cast<uint32_t>(eph->iodc));
    orbit_block(w, eph, 16.0, 16, p2(-5), 16, p2(-29), 16);
    w.rs(8, eph->tgd[0], p2(-31));
    w.u(6, static_cast<uint32_t>(eph->svh));
    w.u(1, static_cast<uint32_t>(eph->flag));
    w.u(1, eph->fit > 4.0 ? 1u : 0u);
    return finish(rtcm, w);
}

int encode_type1044(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1044: sync=%d\n", sync);
    int prn = 0;
    const ephrec* eph = select_eph(rtcm, SYS_QZS, 0, &prn);
    if (!eph) return 0;
    fieldw w{rtcm->buff, 24};
    w.u(12, 1044);
    w.u(4, static_cast<uint32_t>(prn - 192));
    gps_clock(w, eph);
    w.u(8, static_cast<uint32_t>(eph->iode));
    orbit_block(w, eph, 16.0, 16, p2(-5), 16, p2(-29), 16);
    w.rs(14, eph->idot, SC43);
    w.u(2, static_cast<uint32_t>(eph->code));
    w.u(10, static_cast<uint32_t>(eph->week));
    w.u(4, static_cast<uint32_t>(eph->sva));
    w.u(6, static_cast<uint32_t>(eph->svh));
    w.rs(8, eph->tgd[0], p2(-31));
    w.u(10, static_cast<uint32_t>(eph->iodc));
    w.u(1, eph->fit > 2.0 ? 1u : 0u);
    return finish(rtcm, w);
}

int encode_type1041(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1041: sync=%d\n", sync);
    int prn = 0;
    const ephrec* eph = select_eph(rtcm, SYS_IRN, 0, &prn);
    if (!eph) return 0;
    fieldw w{rtcm->buff, 24};
    w.u(12, 1041);
    w.u(6, static_cast<uint32_t>(prn));
    w.u(10, static_cast<uint32_t>(eph->week));
    w.rs(22, eph->f0, p2(-31));
    w.rs(16, eph->f1, p2(-43));
    w.rs(8, eph->f2, p2(-55));
    w.u(4, static_cast<uint32_t>(eph->sva));
    w.ru(16, toc_gps(eph), 16.0);
    w.rs(8, eph->tgd[0], p2(-31));
    w.rs(22, eph->deln, SC41);
    w.u(8, static_cast<uint32_t>(eph->iode));
    w.u(10, 0);
    w.u(2, static_cast<uint32_t>(eph->svh));
    w.rs(15, eph->cuc, p2(-28));
    w.rs(15, eph->cus, p2(-28));
    w.rs(15, eph->cic, p2(-28));
    w.rs(15, eph->cis, p2(-28));
    w.rs(15, eph->crc, p2(-4));
    w.rs(15, eph->crs, p2(-4));
    w.rs(14, eph->idot, SC43);
    w.rs(32, eph->m0, SC31);
    w.ru(16, eph->toes, 16.0);
    w.ru(32, eph->e, p2(-33));
    w.ru(32, std::sqrt(eph->a), p2(-19));
    w.rs(32, eph->omg0, SC31);
    w.rs(32, eph->omg, SC31);
    w.rs(22, eph->omgd, SC41);
    w.rs(32, eph->i0, SC31);
    w.u(4, 0);
    return finish(rtcm, w);
}

int encode_type1042(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1042: sync=%d\n", sync);
    return encode_bds(rtcm, 1042);
}

int encode_type63(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type63: sync=%d\n", sync);
    return encode_bds(rtcm, 63);
}

int encode_type1045(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1045: sync=%d\n", sync);
    return encode_gal(rtcm, 1045);
}

int encode_type1046(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1046: sync=%d\n", sync);
    return encode_gal(rtcm, 1046);
}

int encode_type1020(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1020: sync=%d\n", sync);
    int prn = 0;
    int sat = rtcm->ephsat;
    if (satsys(sat, &prn) != SYS_GLO) return 0;
    size_t idx = static_cast<size_t>(prn - 1);
    if (idx >= rtcm->nav.geph.size()) return 0;
    const gephrec* geph = &rtcm->nav.geph[idx];
    if (geph->sat != sat) return 0;

    // Frame time and tb in Moscow time (UTC + 3 h). The frame time is taken
    // to the nearest 30 s before it is split, so that seconds from 45 on
    // carry into the minute instead of falling back to its start.
    double ep[6];
    gnsstime tk = timeadd(gpst2utc(geph->tof), 10800.0);
    time2epoch(tk, ep);
    double sod = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    tk = timeadd(tk, static_cast<double>(rtcm_round64(sod / 30.0)) * 30.0 - sod);
    time2epoch(tk, ep);
    int tk_h = static_cast<int>(ep[3]);
    int tk_m = static_cast<int>(ep[4]);
    int64_t tk_s = rtcm_round64(ep[5] / 30.0);
    // Day number within the four-year interval starting with a leap year.
    double ep0[6] = {std::floor(ep[0] / 4.0) * 4.0, 1, 1, 0, 0, 0};
    int64_t nt = rtcm_round64(std::floor(timediff(tk, epoch2time(ep0)) / 86400.0 + 1.0));
    time2epoch(timeadd(gpst2utc(geph->toe), 10800.0), ep);
    int64_t tb = rtcm_round64((ep[3] * 3600.0 + ep[4] * 60.0 + ep[5]) / 900.0);

    uint32_t svh = static_cast<uint32_t>(geph->svh);
    uint32_t fl = static_cast<uint32_t>(geph->flags);
    fieldw w{rtcm->buff, 24};
    w.u(12, 1020);
    w.u(6, static_cast<uint32_t>(prn));
    w.u(5, static_cast<uint32_t>(geph->frq + 7));
    w.u(1, (svh >> 1) & 1);  // almanac health Cn
    w.u(1, (svh >> 2) & 1);  // almanac health availability
    w.u(2, (fl >> 2) & 3);   // P1
    w.u(5, static_cast<uint32_t>(tk_h));
    w.u(6, static_cast<uint32_t>(tk_m));
    w.u(1, static_cast<uint32_t>(tk_s) & 1);
    w.u(1, svh & 1);         // Bn
    w.u(1, (fl >> 4) & 1);   // P2
    w.u(7, static_cast<uint32_t>(tb));
    for (int k = 0; k < 3; k++) {
        w.sm(24, geph->vel[k] / 1000.0 * p2(20));
        w.sm(27, geph->pos[k] / 1000.0 * p2(11));
        w.sm(5, geph->acc[k] / 1000.0 * p2(30));
    }
    w.u(1, (fl >> 5) & 1);  // P3
    w.sm(11, geph->gamn * p2(40));
    w.u(2, fl & 3);           // P
    w.u(1, (svh >> 3) & 1);   // ln
    w.sm(22, geph->taun * p2(30));
    w.sm(5, geph->dtaun * p2(30));
    w.u(5, static_cast<uint32_t>(geph->age));
    w.u(1, (fl >> 6) & 1);  // P4
    w.u(4, static_cast<uint32_t>(geph->sva));
    w.u(11, static_cast<uint32_t>(nt));
    w.u(2, (fl >> 7) & 3);  // M
    // Additional data (N_A, tau_c, N_4, tau_GPS, ln of string 5): not sent.
    for (int n = 79; n > 0; n -= 32) w.u(n < 32 ? n : 32, 0);
    return finish(rtcm, w);
}
