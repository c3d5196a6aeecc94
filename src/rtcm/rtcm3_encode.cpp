// RTCM 3 encoder: the dispatcher encode_rtcm3, the legacy observation
// messages 1001-1004 (GPS/SBAS) and 1009-1012 (GLONASS) and the station
// messages 1005, 1006, 1007, 1008, 1033 and 1230. Every message is written
// from bit 24 of rtcm->buff and leaves rtcm->nbit at its end; gen_rtcm3
// frames it.
#include <cmath>
#include <cstring>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm3_encode.h"
#include "rtcm/rtcm3_encode_round.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {

constexpr double PRUNIT_GPS = 299792.458;  // GPS ambiguity unit: 1 light-ms (m)
constexpr double PRUNIT_GLO = 599584.916;  // GLONASS ambiguity unit: 2 light-ms (m)
constexpr double LAM1_GPS = 0.19029367279836487;  // GPS L1 wavelength (m)
constexpr double LAM2_GPS = 0.24421021342456825;  // GPS L2 wavelength (m)
constexpr int MAXSAT_LEG = 31;              // satellites of one legacy message

// Invalid values of the legacy observation fields.
constexpr int32_t PR_NONE = 0;
constexpr int32_t PHASE_NONE = -524288;   // 20-bit phase - pseudorange
constexpr int32_t PRDIFF_NONE = -8192;    // 14-bit L2 - L1 pseudorange

using bitw = rtcm_fieldw;

// 8-bit count of a text (at most 31 characters) followed by its characters.
void put_text(bitw* w, const char* str) {
    int n = static_cast<int>(strnlen(str, 31));
    w->u(8, static_cast<uint32_t>(n));
    for (int i = 0; i < n; i++) w->u(8, static_cast<uint8_t>(str[i]));
}

// Legacy lock-time indicator (7 bits) of a lock time in whole seconds.
int legacy_lock(int t) {
    if (t < 0) return 0;
    if (t < 24) return t;
    if (t < 72) return (t + 24) / 2;
    if (t < 168) return (t + 120) / 4;
    if (t < 360) return (t + 408) / 8;
    if (t < 744) return (t + 1176) / 16;
    if (t < 937) return (t + 3096) / 32;
    return 127;
}

// Lock-time indicator of one satellite and slot: restarts the lock at a slip
// or at the first observation; the lock time is truncated to whole seconds.
int lock_indicator(rtcmctr* rtcm, const obsrec* obs, int slot) {
    gnsstime& t0 = rtcm->lltime[obs->sat - 1][slot];
    if ((obs->lli[slot] & 1) || t0.time == 0) t0 = obs->time;
    double dt = timediff(obs->time, t0);
    int t = dt < 0.0 ? 0 : (dt > 1e6 ? 1000000 : static_cast<int>(dt));
    return legacy_lock(t);
}

// Phase - pseudorange field (0.0005 m) of a carrier phase L (cycles) against
// the reconstructed range r: the difference is taken modulo 1500 cycles
// around 0. A difference below -750 cycles keeps the sign that fmod leaves
// unless it would not fit the 20-bit field; then it moves up by 1500 cycles
// (the decoder's continuity rule takes either form).
int32_t phase_field(double L, double r, double lam) {
    double d = std::fmod(L - r / lam + 750.0, 1500.0) - 750.0;
    int64_t v = rtcm_round64(d * lam / 0.0005);
    if (v < -524287) v = rtcm_round64((d + 1500.0) * lam / 0.0005);
    return static_cast<int32_t>(v);
}

// Satellite fields of one legacy record (L1 = slot 0, L2 = slot 1). Null
// outputs are not computed (their lock state is left alone).
struct legacy_fields {
    int code1, code2;
    int32_t pr1, ppr1, pr21, ppr2;
    int lock1, lock2, amb, cnr1, cnr2;
};

// Range and phase fields shared by both systems. rng: the L1 range fields
// are computed; c1, c2: the slot's code is set; unit: ambiguity unit; lam1,
// lam2: wavelengths (0 unknown). The L1 range is reconstructed as the decoder
// will see it, and the other fields refer to it.
void gen_ranges(const obsrec* obs, bool rng, bool c1, bool c2, double unit, double lam1,
                double lam2, bool l2, legacy_fields* f) {
    f->amb = 0;
    f->pr1 = PR_NONE;
    f->ppr1 = PHASE_NONE;
    f->pr21 = PRDIFF_NONE;
    f->ppr2 = PHASE_NONE;
    double P1 = obs->pr[0], L1 = obs->cp[0];
    if (P1 == 0.0) return;
    double r = 0.0;
    if (rng) {
        double a = std::floor(P1 / unit);
        f->amb = static_cast<int>(rtcm_round64(a));
        f->pr1 = rtcm_round((P1 - a * unit) / 0.02);
        r = f->pr1 * 0.02 + a * unit;
    }
    if (L1 != 0.0 && c1 && lam1 > 0.0) f->ppr1 = phase_field(L1, r, lam1);
    if (!l2) return;
    double P2 = obs->pr[1], L2 = obs->cp[1];
    if (P2 != 0.0 && c1 && c2 && std::fabs(P2 - r) <= 163.82) {
        f->pr21 = rtcm_round((P2 - r) / 0.02);
    }
    if (L2 != 0.0 && c1 && c2 && lam2 > 0.0) f->ppr2 = phase_field(L2, r, lam2);
}

// What a legacy message carries beyond the L1 range and phase.
struct legacy_kind {
    bool amb_cnr1;  // L1 ambiguity and C/N0 (1002, 1004, 1010, 1012)
    bool l2;        // L2 fields (1003, 1004, 1011, 1012)
    bool cnr2;      // L2 C/N0 (1004, 1012)
};

legacy_kind kind_of(int type) {
    int k = (type - 1001) % 8;  // 1001-1004 -> 0-3, 1009-1012 -> 0-3
    return {k == 1 || k == 3, k >= 2, k == 3};
}

// Lock and C/N0 fields of both slots as the message asks for them.
void gen_lock_cnr(rtcmctr* rtcm, const obsrec* obs, const legacy_kind& k, legacy_fields* f) {
    f->lock1 = lock_indicator(rtcm, obs, 0);
    f->lock2 = k.l2 ? lock_indicator(rtcm, obs, 1) : 0;
    f->cnr1 = static_cast<int>(rtcm_roundu_sat(obs->snr[0] * 0.001 * 4.0, 255));
    f->cnr2 = static_cast<int>(rtcm_roundu_sat(obs->snr[1] * 0.001 * 4.0, 255));
}

// The record with slots 0 and 1 emptied where they hold a signal of another
// band than the messages carry (L1/G1 in slot 0, L2/G2 in slot 1): slot 1
// of an SBAS record holds L5, and GLONASS slots may hold the CDMA G1a/G2a
// signals. Written as L2 with the L2 wavelength, an SBAS L5 pseudorange and
// phase decoded as a false L2 signal whose phase was up to 750 cycles off.
obsrec legacy_bands(const obsrec* obs) {
    obsrec o = *obs;
    for (int s = 0; s < 2; s++) {
        const char* name = o.code[s] ? code2obs(o.code[s]) : nullptr;
        if (!name || name[0] == '1' + s) continue;
        o.code[s] = 0;
        o.pr[s] = o.cp[s] = 0.0;
        o.snr[s] = 0;
        o.lli[s] = 0;
    }
    return o;
}

void gen_obs_gps(rtcmctr* rtcm, const obsrec* rec, const legacy_kind& k, legacy_fields* f) {
    const obsrec band = legacy_bands(rec);
    const obsrec* obs = &band;
    uint8_t c1 = obs->code[0], c2 = obs->code[1];
    gen_ranges(obs, c1 != 0, c1 != 0, c2 != 0, PRUNIT_GPS, LAM1_GPS, LAM2_GPS, k.l2, f);
    gen_lock_cnr(rtcm, obs, k, f);
    f->code1 = (c1 == CODE_L1P || c1 == CODE_L1W || c1 == CODE_L1Y || c1 == CODE_L1N) ? 1 : 0;
    if (c2 == CODE_L2P || c2 == CODE_L2Y) f->code2 = 1;
    else if (c2 == CODE_L2D) f->code2 = 2;
    else if (c2 == CODE_L2W || c2 == CODE_L2N) f->code2 = 3;
    else f->code2 = 0;
}

// fcn: channel code, frequency channel + 7.
void gen_obs_glo(rtcmctr* rtcm, const obsrec* rec, int fcn, const legacy_kind& k,
                 legacy_fields* f) {
    const obsrec band = legacy_bands(rec);
    const obsrec* obs = &band;
    uint8_t c1 = obs->code[0], c2 = obs->code[1];
    double ch = fcn - 7.0;
    double f1 = 1.602e9 + ch * 0.5625e6, f2 = 1.246e9 + ch * 0.4375e6;
    double lam1 = f1 > 0.0 ? CLIGHT / f1 : 0.0, lam2 = f2 > 0.0 ? CLIGHT / f2 : 0.0;
    gen_ranges(obs, true, c1 != 0, c2 != 0, PRUNIT_GLO, lam1, lam2, k.l2, f);
    gen_lock_cnr(rtcm, obs, k, f);
    f->code1 = c1 == CODE_L1P ? 1 : 0;
    f->code2 = c2 == CODE_L2P ? 1 : 0;
}

}  // namespace

// Legacy observation header; returns the bit position after it.
int encode_head(int type, rtcmctr* rtcm, int sys, int sync, int nsat) {
    TRACE(4, "encode_head: type=%d sync=%d sys=%d nsat=%d\n", type, sync, sys, nsat);
    bitw w{rtcm->buff, 24};
    w.u(12, static_cast<uint32_t>(type));
    w.u(12, static_cast<uint32_t>(rtcm->staid));
    if (sys == SYS_GLO) {
        double tow = time2gpst(timeadd(gpst2utc(rtcm->time), 10800.0), nullptr);
        w.u(27, rtcm_roundu(std::fmod(tow, 86400.0) / 0.001));
    } else {
        double tow = time2gpst(rtcm->time, nullptr);
        w.u(30, rtcm_roundu(tow / 0.001));
    }
    w.u(1, sync ? 1u : 0u);
    w.u(5, static_cast<uint32_t>(nsat));
    w.u(1, 0);  // divergence-free smoothing
    w.u(3, 0);  // smoothing interval
    return w.pos;
}

namespace {

// Fields of one satellite of a legacy message; fcn: GLONASS channel code
// (then the pseudorange takes 25 bits and the ambiguity 7), -1 for GPS/SBAS.
void put_legacy_sat(bitw* w, const legacy_kind& k, int id, int fcn, const legacy_fields& f) {
    const bool glo = fcn >= 0;
    w->u(6, static_cast<uint32_t>(id));
    w->u(1, static_cast<uint32_t>(f.code1));
    if (glo) w->u(5, static_cast<uint32_t>(fcn));
    w->u(glo ? 25 : 24, static_cast<uint32_t>(f.pr1));
    w->s(20, f.ppr1);
    w->u(7, static_cast<uint32_t>(f.lock1));
    if (k.amb_cnr1) {
        w->u(glo ? 7 : 8, static_cast<uint32_t>(f.amb));
        w->u(8, static_cast<uint32_t>(f.cnr1));
    }
    if (k.l2) {
        w->u(2, static_cast<uint32_t>(f.code2));
        w->s(14, f.pr21);
        w->s(20, f.ppr2);
        w->u(7, static_cast<uint32_t>(f.lock2));
    }
    if (k.cnr2) w->u(8, static_cast<uint32_t>(f.cnr2));
}

// 1001-1004: GPS and SBAS records of the buffer, at most 31.
int encode_legacy_gps(rtcmctr* rtcm, int type, int sync) {
    TRACE(3, "encode_type%d: sync=%d\n", type, sync);
    legacy_kind k = kind_of(type);
    const obsrec* recs[MAXSAT_LEG];
    int ids[MAXSAT_LEG], n = 0;
    for (const obsrec& o : rtcm->obs.data) {
        if (n >= MAXSAT_LEG) break;
        int prn = 0, sys = satsys(o.sat, &prn);
        if (sys == SYS_GPS) ids[n] = prn;
        else if (sys == SYS_SBS) ids[n] = prn - 80;
        else continue;
        // the 6-bit satellite ID holds SBAS PRNs up to 143 (ID 63); a
        // higher PRN has no ID in these messages and is left out
        if (ids[n] < 1 || ids[n] > 63) continue;
        recs[n++] = &o;
    }
    int i = encode_head(type, rtcm, SYS_GPS, sync, n);
    bitw w{rtcm->buff, i};
    for (int j = 0; j < n; j++) {
        legacy_fields f{};
        gen_obs_gps(rtcm, recs[j], k, &f);
        put_legacy_sat(&w, k, ids[j], -1, f);
    }
    rtcm->nbit = w.pos;
    return 1;
}

// Channel code (channel + 7) of a GLONASS record, -1 when unknown.
int glo_fcn_code(const rtcmctr* rtcm, const obsrec& o, int prn) {
    if (prn < 1 || prn > NSATGLO) return -1;
    size_t slot = static_cast<size_t>(prn - 1);
    // The stored ephemeris of the satellite decides; the channel table only
    // stands in when there is none.
    if (slot < rtcm->nav.geph.size() && rtcm->nav.geph[slot].sat == o.sat) {
        int frq = rtcm->nav.geph[slot].frq;
        return frq >= -7 ? frq + 7 : -1;
    }
    if (rtcm->nav.glo_fcn[slot] > 0) return rtcm->nav.glo_fcn[slot] - 1;
    return -1;
}

// 1009-1012: GLONASS records with a known channel, at most 31.
int encode_legacy_glo(rtcmctr* rtcm, int type, int sync) {
    if (type != 1009) TRACE(3, "encode_type%d: sync=%d\n", type, sync);  // 1009 writes none
    legacy_kind k = kind_of(type);
    const obsrec* recs[MAXSAT_LEG];
    int ids[MAXSAT_LEG], fcns[MAXSAT_LEG], n = 0;
    for (const obsrec& o : rtcm->obs.data) {
        if (n >= MAXSAT_LEG) break;
        int prn = 0;
        if (satsys(o.sat, &prn) != SYS_GLO) continue;
        int fcn = glo_fcn_code(rtcm, o, prn);
        if (fcn < 0) continue;
        ids[n] = prn;
        fcns[n] = fcn;
        recs[n++] = &o;
    }
    int i = encode_head(type, rtcm, SYS_GLO, sync, n);
    bitw w{rtcm->buff, i};
    for (int j = 0; j < n; j++) {
        legacy_fields f{};
        gen_obs_glo(rtcm, recs[j], fcns[j], k, &f);
        put_legacy_sat(&w, k, ids[j], fcns[j], f);
    }
    rtcm->nbit = w.pos;
    return 1;
}

// One ECEF coordinate of 1005/1006 in 0.0001 m: 32-bit signed high part
// (value / 64 rounded down) and the 6-bit remainder.
void put_coord(bitw* w, double x) {
    int64_t v = rtcm_round64(x / 0.0001);
    int64_t hi = v >= 0 ? v / 64 : -((-v + 63) / 64);
    w->s(32, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(hi))));
    w->u(6, static_cast<uint32_t>(v - hi * 64));
}

// 1005 body; returns the writer after the Z coordinate (bit 176).
bitw station_arp(rtcmctr* rtcm, int type) {
    bitw w{rtcm->buff, 24};
    w.u(12, static_cast<uint32_t>(type));
    w.u(12, static_cast<uint32_t>(rtcm->staid));
    // The indicators read from a 1005/1006 are written back as read; without
    // one: GPS, GLONASS, single receiver oscillator.
    uint32_t ind = rtcm->arpind >= 0 ? static_cast<uint32_t>(rtcm->arpind) & 0xFFu
                                     : (1u << 7 | 1u << 6 | 1u << 3);
    int itrf = rtcm->sta.itrf;
    w.u(6, itrf >= 0 && itrf <= 63 ? static_cast<uint32_t>(itrf) : 0u);  // reference-frame year
    w.u(4, ind >> 4);  // GPS, GLONASS, Galileo, reference-station indicator
    put_coord(&w, rtcm->sta.pos[0]);
    w.u(2, (ind >> 2) & 3u);  // single receiver oscillator, reserved
    put_coord(&w, rtcm->sta.pos[1]);
    w.u(2, ind & 3u);  // quarter-cycle indicator
    put_coord(&w, rtcm->sta.pos[2]);
    return w;
}

// 1007 body (count, antenna type, setup ID) after the message header.
bitw antenna_desc(rtcmctr* rtcm, int type) {
    bitw w{rtcm->buff, 24};
    w.u(12, static_cast<uint32_t>(type));
    w.u(12, static_cast<uint32_t>(rtcm->staid));
    put_text(&w, rtcm->sta.antdes);
    w.u(8, static_cast<uint32_t>(rtcm->sta.antsetup));
    return w;
}

}  // namespace

int encode_type1001(rtcmctr* rtcm, int sync) { return encode_legacy_gps(rtcm, 1001, sync); }
int encode_type1002(rtcmctr* rtcm, int sync) { return encode_legacy_gps(rtcm, 1002, sync); }
int encode_type1003(rtcmctr* rtcm, int sync) { return encode_legacy_gps(rtcm, 1003, sync); }
int encode_type1004(rtcmctr* rtcm, int sync) { return encode_legacy_gps(rtcm, 1004, sync); }
int encode_type1009(rtcmctr* rtcm, int sync) { return encode_legacy_glo(rtcm, 1009, sync); }
int encode_type1010(rtcmctr* rtcm, int sync) { return encode_legacy_glo(rtcm, 1010, sync); }
int encode_type1011(rtcmctr* rtcm, int sync) { return encode_legacy_glo(rtcm, 1011, sync); }
int encode_type1012(rtcmctr* rtcm, int sync) { return encode_legacy_glo(rtcm, 1012, sync); }

int encode_type1005(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1005: sync=%d\n", sync);
    rtcm->nbit = station_arp(rtcm, 1005).pos;
    return 1;
}

int encode_type1006(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1006: sync=%d\n", sync);
    bitw w = station_arp(rtcm, 1006);
    double h = rtcm->sta.hgt;
    uint32_t hgt = 0;
    if (h >= 0.0 && h <= 6.5535) {
        hgt = rtcm_roundu(h / 0.0001);
    } else {
        TRACE(2, "antenna height error: h=%.4f\n", h);
    }
    w.u(16, hgt);
    rtcm->nbit = w.pos;
    return 1;
}

int encode_type1007(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1007: sync=%d\n", sync);
    rtcm->nbit = antenna_desc(rtcm, 1007).pos;
    return 1;
}

int encode_type1008(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1008: sync=%d\n", sync);
    bitw w = antenna_desc(rtcm, 1008);
    put_text(&w, rtcm->sta.antsno);
    rtcm->nbit = w.pos;
    return 1;
}

int encode_type1033(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1033: sync=%d\n", sync);
    bitw w = antenna_desc(rtcm, 1033);
    put_text(&w, rtcm->sta.antsno);
    put_text(&w, rtcm->sta.rectype);
    put_text(&w, rtcm->sta.recver);
    put_text(&w, rtcm->sta.recsno);
    rtcm->nbit = w.pos;
    return 1;
}

int encode_type1230(rtcmctr* rtcm, int sync) {
    TRACE(3, "encode_type1230: sync=%d\n", sync);
    bitw w{rtcm->buff, 24};
    w.u(12, 1230);
    w.u(12, static_cast<uint32_t>(rtcm->staid));
    w.u(1, rtcm->sta.glo_cp_align ? 1u : 0u);
    w.u(3, 0);   // reserved
    w.u(4, 15);  // all four biases present
    for (double b : rtcm->sta.glo_cp_bias) {
        int64_t v = rtcm_round64(b / 0.02);
        w.s(16, (v < -32767 || v > 32767) ? -32768 : static_cast<int32_t>(v));
    }
    rtcm->nbit = w.pos;
    return 1;
}

int encode_type4073(int subtype) {
    TRACE(2, "rtcm3 4073: unsupported message subtype=%d\n", subtype);
    return 0;
}

namespace {

// System of the SSR message numbers 1057-1068 and 1240-1263 (six kinds
// each), 0 for others; *kind gets 1-6.
int ssr_sys(int type, int* kind) {
    static const struct { int base; int sys; } tbl[] = {
        {1057, SYS_GPS}, {1063, SYS_GLO}, {1240, SYS_GAL},
        {1246, SYS_QZS}, {1252, SYS_SBS}, {1258, SYS_BDS},
    };
    for (const auto& t : tbl) {
        if (type >= t.base && type < t.base + 6) {
            *kind = type - t.base + 1;
            return t.sys;
        }
    }
    return 0;
}

// System of the MSM message numbers 1071-1137 (MSM1-7), 0 for others.
int msm_sys(int type, int* msm) {
    static const int sys[] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_SBS, SYS_QZS, SYS_BDS, SYS_IRN};
    if (type < 1071 || type > 1137) return 0;
    int k = (type - 1070) / 10, m = (type - 1070) % 10;
    if (m < 1 || m > 7) return 0;
    *msm = m;
    return sys[k];
}

int encode_ssr(rtcmctr* rtcm, int kind, int sys, int subtype, int sync) {
    switch (kind) {
        case 1: return encode_ssr1(rtcm, sys, subtype, sync);
        case 2: return encode_ssr2(rtcm, sys, subtype, sync);
        case 3: return encode_ssr3(rtcm, sys, subtype, sync);
        case 4: return encode_ssr4(rtcm, sys, subtype, sync);
        case 5: return encode_ssr5(rtcm, sys, subtype, sync);
        case 6: return encode_ssr6(rtcm, sys, subtype, sync);
        default: return encode_ssr7(rtcm, sys, subtype, sync);
    }
}

int encode_msm(rtcmctr* rtcm, int msm, int sys, int sync) {
    switch (msm) {
        case 1: return encode_msm1(rtcm, sys, sync);
        case 2: return encode_msm2(rtcm, sys, sync);
        case 3: return encode_msm3(rtcm, sys, sync);
        case 4: return encode_msm4(rtcm, sys, sync);
        case 5: return encode_msm5(rtcm, sys, sync);
        case 6: return encode_msm6(rtcm, sys, sync);
        default: return encode_msm7(rtcm, sys, sync);
    }
}

int encode_dispatch(rtcmctr* rtcm, int type, int subtype, int sync) {
    int kind = 0, msm = 0, sys;
    switch (type) {
        case 1001: return encode_type1001(rtcm, sync);
        case 1002: return encode_type1002(rtcm, sync);
        case 1003: return encode_type1003(rtcm, sync);
        case 1004: return encode_type1004(rtcm, sync);
        case 1005: return encode_type1005(rtcm, sync);
        case 1006: return encode_type1006(rtcm, sync);
        case 1007: return encode_type1007(rtcm, sync);
        case 1008: return encode_type1008(rtcm, sync);
        case 1009: return encode_type1009(rtcm, sync);
        case 1010: return encode_type1010(rtcm, sync);
        case 1011: return encode_type1011(rtcm, sync);
        case 1012: return encode_type1012(rtcm, sync);
        case 1019: return encode_type1019(rtcm, sync);
        case 1020: return encode_type1020(rtcm, sync);
        case 1033: return encode_type1033(rtcm, sync);
        case 1041: return encode_type1041(rtcm, sync);
        case 1042: return encode_type1042(rtcm, sync);
        case 1044: return encode_type1044(rtcm, sync);
        case 1045: return encode_type1045(rtcm, sync);
        case 1046: return encode_type1046(rtcm, sync);
        case 63: return encode_type63(rtcm, sync);
        case 1230: return encode_type1230(rtcm, sync);
        case 11: return encode_ssr7(rtcm, SYS_GPS, 0, sync);
        case 12: return encode_ssr7(rtcm, SYS_GAL, 0, sync);
        case 13: return encode_ssr7(rtcm, SYS_QZS, 0, sync);
        case 14: return encode_ssr7(rtcm, SYS_BDS, 0, sync);
        case 4073: return encode_type4073(subtype);
        case 4076: return encode_type4076(rtcm, subtype, sync);
        default: break;
    }
    if ((sys = ssr_sys(type, &kind)) != 0) return encode_ssr(rtcm, kind, sys, 0, sync);
    if ((sys = msm_sys(type, &msm)) != 0) return encode_msm(rtcm, msm, sys, sync);
    return 0;
}

}  // namespace

int encode_rtcm3(rtcmctr* rtcm, int type, int subtype, int sync) {
    TRACE(3, "encode_rtcm3: type=%d subtype=%d sync=%d\n", type, subtype, sync);
    if (!encode_dispatch(rtcm, type, subtype, sync)) return 0;
    if (type >= 1001 && type <= 1299) rtcm->nmsg3[type - 1000]++;
    else if (type >= 4070 && type <= 4099) rtcm->nmsg3[type - 3770]++;
    else rtcm->nmsg3[0]++;
    return 1;
}
