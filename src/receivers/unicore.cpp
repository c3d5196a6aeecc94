// Unicore binary log: framing, obsvmb observations and the ephemeris
// messages of GPS, GLONASS, BeiDou, Galileo, QZSS and NavIC.
#include "receivers/unicore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/rawqueue.h"
#include "rinex/rinex_nav.h"

namespace {

constexpr uint8_t UNICORE_SYNC[3] = {0xAA, 0x44, 0xB5};

constexpr int ID_OBSVMB = 12;
constexpr int ID_GPSEPHB = 106;
constexpr int ID_GLOEPHB = 107;
constexpr int ID_BDSEPHB = 108;
constexpr int ID_GALEPHB = 109;
constexpr int ID_QZSSEPHB = 110;
constexpr int ID_IRNSSEPHB = 112;

constexpr int OBS_RECLEN = 40;  // one obsvmb record

// Shortest frames (header + body) of the ephemeris messages.
constexpr int LEN_GPSEPH = 248;  // GPS, QZSS, NavIC
constexpr int LEN_BDSEPH = 256;
constexpr int LEN_GALEPH = 244;
constexpr int LEN_GLOEPH = 168;

const uint8_t* body(const rawctr* raw) { return raw->buff + UNICORE_HLEN; }

// Appends text to the description while the text flag is set.
void describe(rawctr* raw, const char* fmt, int v)
{
    if (!raw->outtype) return;
    size_t n = std::strlen(raw->msgtype);
    if (n + 1 >= sizeof(raw->msgtype)) return;
    std::snprintf(raw->msgtype + n, sizeof(raw->msgtype) - n, fmt, v);
}

// ---- observations ---------------------------------------------------------------

// Observation code of a system and signal type (l2: channel-status bit 26);
// 0 for a signal not listed.
uint8_t sig2code(int sys, int sigtype, bool l2)
{
    switch (sys) {
    case SYS_GPS:
        switch (sigtype) {
        case 0: return CODE_L1C;
        case 3: return CODE_L1L;
        case 6: return CODE_L5I;
        case 9: return l2 ? CODE_L2S : CODE_L2W;
        case 11: return CODE_L1S;
        case 14: return CODE_L5Q;
        case 17: return CODE_L2L;
        }
        break;
    case SYS_GLO:
        switch (sigtype) {
        case 0: return CODE_L1C;
        case 5: return CODE_L2C;
        case 6: return CODE_L3I;
        case 7: return CODE_L3Q;
        }
        break;
    case SYS_SBS:
        switch (sigtype) {
        case 0: return CODE_L1C;
        case 6: return CODE_L5I;
        }
        break;
    case SYS_GAL:
        switch (sigtype) {
        case 1: return CODE_L1B;
        case 2: return CODE_L1C;
        case 12: return CODE_L5Q;
        case 17: return CODE_L7Q;
        case 18: return CODE_L6B;
        case 22: return CODE_L6C;
        }
        break;
    case SYS_BDS:
        switch (sigtype) {
        case 0: return CODE_L2I;
        case 4: return CODE_L2Q;
        case 5: return CODE_L7Q;
        case 6: return CODE_L6Q;
        case 8: return CODE_L1P;
        case 12: return CODE_L5P;
        case 13: return CODE_L7D;  // B2b-I: the data component, as other makes code it
        case 17: return CODE_L7I;
        case 21: return CODE_L6I;
        case 23: return CODE_L1D;
        case 28: return CODE_L5D;
        }
        break;
    case SYS_QZS:
        switch (sigtype) {
        case 0: return CODE_L1C;
        case 1: return CODE_L1E;
        case 3: return CODE_L1L;
        case 4: return CODE_L1Z;
        case 6: return CODE_L5I;
        case 9: return l2 ? CODE_L2S : CODE_L2W;
        case 11: return CODE_L1S;
        case 14: return CODE_L5Q;
        case 17: return CODE_L2L;
        case 21: return CODE_L6Z;
        case 27: return CODE_L6E;
        }
        break;
    case SYS_IRN:
        switch (sigtype) {
        case 6: return CODE_L5A;
        case 14: return CODE_L5C;
        }
        break;
    }
    return CODE_NONE;
}

// Signal choices of the receiver options, read once per message.
struct sigopts {
    bool gl1l, gl2s, gl2p, rl2c, el6b, jl1l, jl1z, cl1p, cl7d;
};

sigopts read_sigopts(const rawctr* raw)
{
    auto opt = [raw](const char* w) { return raw_opt(raw, w) != nullptr; };
    return {opt("-GL1L"), opt("-GL2S"), opt("-GL2P"), opt("-RL2C"), opt("-EL6B"),
            opt("-JL1L"), opt("-JL1Z"), opt("-CL1P"), opt("-CL7D")};
}

// Signal slot of a code of frequency index idx under the receiver options;
// -1 drops the signal.
int sig_slot(const sigopts& o, int sys, uint8_t code, int idx)
{
    switch (sys) {
    case SYS_GPS:
        if (idx == 0 && o.gl1l) return code == CODE_L1L ? 0 : -1;
        if (idx == 1 && (o.gl2s || o.gl2p)) {
            // One L2 signal in slot 1: 2S (L2C) or 2W (P code), the rest dropped.
            uint8_t keep = o.gl2s ? CODE_L2S : CODE_L2W;
            return code == keep ? 1 : -1;
        }
        if (code == CODE_L1L) return 4;
        if (code == CODE_L2S) return 5;
        // L2C (L) beside L2 P(Y) (2W, slot 1), as receivers track both: the
        // slot kept for a second L2 code, which no other signal here takes
        if (code == CODE_L2P || code == CODE_L2L) return 6;
        break;
    case SYS_GLO:
        if (idx == 1 && o.rl2c) return code == CODE_L2C ? 1 : -1;
        if (code == CODE_L2C) return 4;
        break;
    case SYS_GAL:
        if (idx == 3 && o.el6b) return code == CODE_L6B ? 3 : -1;
        if (code == CODE_L6B) return 4;
        break;
    case SYS_QZS:
        if (idx == 0 && o.jl1l) return code == CODE_L1L ? 0 : -1;
        if (idx == 0 && o.jl1z) return code == CODE_L1Z ? 0 : -1;
        if (code == CODE_L1L) return 4;
        if (code == CODE_L1Z) return 5;
        break;
    case SYS_BDS:
        if (o.cl1p) {
            // 1P (band 1, frequency index 4 in our table) takes slot 0 in
            // place of the signals of frequency index 0.
            if (code == CODE_L1P) return 0;
            if (idx == 0) return -1;
        }
        if (idx == 0 && o.cl7d) return -1;
        if (code == CODE_L1P) return 4;
        if (code == CODE_L7D) return 5;
        break;
    }
    return idx < NFREQ ? idx : -1;
}

int decode_obsvmb(rawctr* raw)
{
    double globias = 0.0;
    raw_optnum(raw, "-GLOBIAS=", &globias);
    bool rcvstds = raw_opt(raw, "-RCVSTDS") != nullptr;

    if (raw->len < UNICORE_HLEN + 4) {
        TRACE(2, "unicore obsvmb length error: len=%d nobs=%d\n", raw->len, 0);
        return -1;
    }
    const uint8_t* p = body(raw);
    uint32_t nobs = le_u4(p);
    describe(raw, " nobs=%d", static_cast<int>(nobs));
    if (nobs == 0) return 0;
    // In 64 bits: a count near 2^32 must not wrap the product.
    if (static_cast<int64_t>(raw->len) < UNICORE_HLEN + 4 + int64_t{OBS_RECLEN} * nobs) {
        TRACE(2, "unicore obsvmb length error: len=%d nobs=%u\n", raw->len, nobs);
        return -1;
    }
    static const int systems[8] = {SYS_GPS, SYS_GLO, SYS_SBS, SYS_GAL,
                                   SYS_BDS, SYS_QZS, SYS_IRN, SYS_NONE};
    // Several messages of one time make one epoch, handed over whole.
    const int handover = raw_holdbegin(raw);
    sigopts so = read_sigopts(raw);
    // Position of each satellite's record in the epoch (-1 none).
    int16_t pos[MAXSAT + 1];
    std::fill(pos, pos + MAXSAT + 1, int16_t{-1});
    for (size_t i = 0; i < raw->obs.data.size(); i++) {
        pos[raw->obs.data[i].sat] = static_cast<int16_t>(i);
    }

    for (uint32_t i = 0; i < nobs; i++) {
        const uint8_t* r = p + 4 + OBS_RECLEN * i;
        uint32_t st = le_u4(r + 36);
        int sysid = (st >> 16) & 7;
        int sigtype = (st >> 21) & 0x1F;
        int sys = systems[sysid];
        if (sys == SYS_NONE) {
            TRACE(2, "unicore unknown system: sys=%d\n", sysid);
            continue;
        }
        uint8_t code = sig2code(sys, sigtype, (st >> 26) & 1);
        int idx = code == CODE_NONE ? -1 : code2idx(sys, code);
        if (idx < 0) {
            TRACE(2, "unicore signal type error: sys=%d sigtype=%d\n", sysid, sigtype);
            continue;
        }
        int prn = le_u2(r + 2);
        if (sys == SYS_GLO) {
            prn -= 37;
        } else if (sys == SYS_SBS && code == CODE_L1C && prn >= 183 && prn <= 191) {
            sys = SYS_QZS;  // QZSS L1 SAIF
            prn += 10;
            code = CODE_L1Z;
            idx = code2idx(sys, code);
        }
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(3, "unicore obsvm satellite number error: sys=%d,prn=%d\n", sysid, prn);
            continue;
        }
        int slot = sig_slot(so, sys, code, idx);
        if (slot < 0) continue;
        // Two signals of one band in one slot (L1 C/A and L1C data, L5 data
        // and pilot, E1B and E1C...): the first of the epoch keeps it. A later
        // one would overwrite it and, sharing its lock-time record, flag a
        // slip on one of the two at every epoch.
        if (pos[sat] >= 0) {
            const obsrec& held = raw->obs.data[static_cast<size_t>(pos[sat])];
            if (held.code[slot] != CODE_NONE && held.code[slot] != code) {
                TRACE(3, "unicore signal slot taken: sat=%d slot=%d code=%d\n", sat, slot, code);
                continue;
            }
        }

        bool phase = (st >> 10) & 1;
        double cp = -le_r8(r + 12);
        if (sys == SYS_GLO) {
            int fcn7 = le_u2(r);
            raw_glofcn(raw, prn, fcn7 - 7);  // channel + 7
            // -GLOBIAS=b takes f b / c off the phase (after its sign change):
            // this decoder's own convention, which its users' values rely on,
            // not the NovAtel decoder's (which takes it off the ADR)
            if (globias != 0.0) cp += sat2freq(sat, code, &raw->nav) * globias / -CLIGHT;
        }

        // Slip from the lock time, once the slot has been seen.
        const gnsstime& tp = raw->tobs[sat - 1][slot];
        const bool seen = timeisset(tp);
        const uint8_t lli = raw_lockslip(raw, sat, slot, le_r4(r + 32)) && seen;
        raw->halfc[sat - 1][slot] = 0;

        obsrec* rec;
        if (pos[sat] >= 0) {
            rec = &raw->obs.data[static_cast<size_t>(pos[sat])];
        } else {
            rec = raw_addobsrec(raw, raw->time, sat);
            if (!rec) continue;
            pos[sat] = static_cast<int16_t>(raw->obs.data.size() - 1);
        }
        rec->pr[slot] = ((st >> 12) & 1) ? le_r8(r + 4) : 0.0;
        rec->cp[slot] = phase ? cp : 0.0;
        rec->dop[slot] = phase ? le_r4(r + 24) : 0.0f;
        // C/N0 in 0.01 dB-Hz to SNR_UNIT (0.001 dB-Hz), kept to the field.
        uint32_t snr = le_u2(r + 28) * 10u;
        rec->snr[slot] = static_cast<uint16_t>(snr < 65535u ? snr : 65535u);
        rec->lli[slot] = lli;
        rec->code[slot] = code;
        if (rcvstds) {
            // A deviation of 0 counts as the smallest, 1 unit.
            int prstd = le_u2(r + 20), cpstd = le_u2(r + 22);
            double ip = std::round(std::log2(prstd > 0 ? prstd : 1) - 5.0);
            double ic = std::round(cpstd * 0.0001 / 0.004);
            rec->prstd[slot] = static_cast<uint8_t>(ip < 0 ? 0 : ip > 255 ? 255 : ip);
            rec->cpstd[slot] = static_cast<uint8_t>(ic < 0 ? 0 : ic > 255 ? 255 : ic);
        }
    }
    return raw_holdend(raw, handover);
}

// ---- ephemerides ----------------------------------------------------------------

// Moves a time of week (s) by a week toward tow when more than half a week
// away: the week offset applied (-1, 0, 1).
int toward(double* sec, double tow)
{
    if (*sec - tow > 302400.0) {
        *sec -= 604800.0;
        return -1;
    }
    if (*sec - tow < -302400.0) {
        *sec += 604800.0;
        return 1;
    }
    return 0;
}

// A week number of an ephemeris message (a 32-bit field): -1 with a trace
// when it lies beyond any week the message can mean.
int msg_week(const uint8_t* p, const char* name)
{
    const uint32_t w = le_u4(p);
    if (w > 65535) {
        TRACE(2, "unicore %s week error: week=%u\n", name, static_cast<unsigned>(w));
        return -1;
    }
    return static_cast<int>(w);
}

// toe and toc (seconds of week) at the week of the message time; toe keeps
// its seconds and moves the week, toc moves its seconds.
void msg_week_times(const rawctr* raw, double toes, double tocs, ephrec* eph)
{
    int week;
    double tow = time2gpst(raw->time, &week);
    double t = toes;
    eph->week = week + toward(&t, tow);
    eph->toes = toes;
    eph->toe = gpst2time(eph->week, toes);
    toward(&tocs, tow);
    eph->toc = gpst2time(week, tocs);
}

// Orbit elements as the Keplerian bodies hold them from q on: A (galephb:
// sqrt A), delta n, M0, e, omega, Cuc, Cus, Crc, Crs, Cic, Cis, i0, IDOT,
// Omega0, Omega dot.
void read_orbit(const uint8_t* q, ephrec* eph)
{
    double* const dst[15] = {&eph->a,   &eph->deln, &eph->m0,  &eph->e,    &eph->omg,
                             &eph->cuc, &eph->cus,  &eph->crc, &eph->crs,  &eph->cic,
                             &eph->cis, &eph->i0,   &eph->idot, &eph->omg0, &eph->omgd};
    for (int i = 0; i < 15; i++) *dst[i] = le_r8(q + 8 * i);
}

// Orbit, ngd group delays from 172 on, then af0, af1, af2 and the URA
// variance at 216 (both moved on by the extra group delays), and the transmission time.
void read_kepler(const rawctr* raw, const uint8_t* p, int ngd, ephrec* eph)
{
    read_orbit(p + 40, eph);
    for (int i = 0; i < ngd; i++) eph->tgd[i] = le_r8(p + 172 + 8 * i);
    const uint8_t* c = p + 180 + 8 * (ngd - 1);
    eph->f0 = le_r8(c);
    eph->f1 = le_r8(c + 8);
    eph->f2 = le_r8(c + 16);
    // the URA field is the variance (m^2) of the broadcast URA
    eph->sva = uraindex_var(le_r8(p + 216 + 8 * (ngd - 1)));
    eph->ttr = raw->time;
}

// Stores a Keplerian ephemeris unless the stored one is the same (same
// says whether two records are).
template <typename Same>
int store_eph(rawctr* raw, const ephrec& eph, int set, Same same)
{
    ephrec& cur = raw->nav.eph[static_cast<size_t>(eph.sat - 1 + MAXSAT * set)];
    if (!raw_opt(raw, "-EPHALL") && cur.sat == eph.sat && same(cur, eph)) return 0;
    cur = eph;
    raw->ephsat = eph.sat;
    raw->ephset = set;
    return 2;
}

bool same_time(gnsstime a, gnsstime b) { return std::fabs(timediff(a, b)) < 1e-9; }

// The satellite of a Keplerian message after its length test, 0 after a
// traced failure.
int eph_sat(rawctr* raw, const char* name, const char* satname, int minlen, int sys, int prnoff)
{
    if (raw->len < minlen) {
        TRACE(2, "unicore %s length error: len=%d\n", name, raw->len);
        return 0;
    }
    int prn = static_cast<int>(le_u4(body(raw)));
    int sat = prn >= 0 && prn <= 255 ? satno(sys, prn + prnoff) : 0;
    if (!sat) {
        TRACE(2, "unicore %s satellite error: prn=%d\n", satname, prn);
        return 0;
    }
    describe(raw, " prn=%d", prn);
    return sat;
}

// gpsephb and qzssephemrisb.
int decode_gpsqzs(rawctr* raw, int sys)
{
    bool qzs = sys == SYS_QZS;
    const char* name = qzs ? "qzssephemrisb" : "gpsephb";
    ephrec eph{};
    eph.sat = eph_sat(raw, name, qzs ? "qzsseph" : name, LEN_GPSEPH, sys, qzs ? 192 : 0);
    if (!eph.sat) return -1;
    const uint8_t* p = body(raw);
    eph.svh = static_cast<int>(le_u4(p + 12));
    eph.iode = static_cast<int>(le_u4(p + 16));
    eph.iodc = static_cast<int>(le_u4(p + 160));  // 10 bits: IODE is its low 8
    msg_week_times(raw, le_r8(p + 32), le_r8(p + 164), &eph);
    read_kepler(raw, p, 1, &eph);
    return store_eph(raw, eph, 0, [](const ephrec& a, const ephrec& b) {
        return same_time(a.toe, b.toe) && same_time(a.toc, b.toc);
    });
}

int decode_irnssephb(rawctr* raw)
{
    ephrec eph{};
    eph.sat = eph_sat(raw, "irnssephb", "irnssephb", LEN_GPSEPH, SYS_IRN, 0);
    if (!eph.sat) return -1;
    const uint8_t* p = body(raw);
    double toes = le_r8(p + 32), tocs = le_r8(p + 164);
    if (toes != tocs) {
        TRACE(2, "unicore irnssephb toe and toc unmatch prn=%d\n", static_cast<int>(le_u4(p)));
        return -1;
    }
    eph.svh = static_cast<int>((le_u4(p + 12) & 1) * 2 + le_u4(p + 20));
    eph.iode = eph.iodc = static_cast<int>(le_u4(p + 16));
    if ((eph.week = msg_week(p + 24, "irnssephb")) < 0) return -1;
    eph.toes = toes;
    eph.toe = eph.toc = gpst2time(eph.week, toes);
    read_kepler(raw, p, 1, &eph);
    return store_eph(raw, eph, 0, [](const ephrec& a, const ephrec& b) {
        return same_time(a.toe, b.toe) && a.iode == b.iode;
    });
}

int decode_bdsephb(rawctr* raw)
{
    ephrec eph{};
    eph.sat = eph_sat(raw, "bdsephb", "bdsephb", LEN_BDSEPH, SYS_BDS, 0);
    if (!eph.sat) return -1;
    const uint8_t* p = body(raw);
    eph.svh = static_cast<int>(le_u4(p + 12));
    eph.iode = static_cast<int>(le_u4(p + 16));
    eph.iodc = static_cast<int>(le_u4(p + 160));
    if ((eph.week = msg_week(p + 24, "bdsephb")) < 0) return -1;
    eph.week -= 1356;  // BeiDou week
    eph.toes = le_r8(p + 32);
    eph.toe = bdt2gpst(bdt2time(eph.week, eph.toes));
    eph.toc = bdt2gpst(bdt2time(eph.week, std::floor(le_r8(p + 164))));
    read_kepler(raw, p, 2, &eph);
    return store_eph(raw, eph, 0, [](const ephrec& a, const ephrec& b) {
        return same_time(a.toe, b.toe) && same_time(a.toc, b.toc);
    });
}

int decode_galephb(rawctr* raw)
{
    ephrec eph{};
    eph.sat = eph_sat(raw, "galephb", "galephb", LEN_GALEPH, SYS_GAL, 0);
    if (!eph.sat) return -1;
    const uint8_t* p = body(raw);
    bool fnav = le_u4(p + 4) & 1;
    bool inavonly = raw_opt(raw, "-GALINAV") != nullptr;
    bool fnavonly = raw_opt(raw, "-GALFNAV") != nullptr;
    if (fnavonly ? !fnav : (inavonly && fnav)) return 0;

    int set = fnav ? 1 : 0;
    eph.code = fnav ? 0x102 : 0x205;
    eph.svh = (p[15] & 1) | ((p[12] & 3) << 1) | ((p[16] & 1) << 3) | ((p[13] & 3) << 4) |
              ((p[17] & 1) << 6) | ((p[14] & 3) << 7);
    eph.sva = p[18];
    eph.iode = eph.iodc = le_i4(p + 20);
    read_orbit(p + 28, &eph);
    eph.a *= eph.a;  // sqrt A in this body
    const uint8_t* clk = p + (fnav ? 148 : 176);
    eph.f0 = le_r8(clk + 4);
    eph.f1 = le_r8(clk + 12);
    eph.f2 = le_r8(clk + 20);
    msg_week_times(raw, le_u4(p + 24), le_i4(clk), &eph);
    eph.tgd[0] = le_r8(p + 204);
    eph.tgd[1] = le_r8(p + 212);
    eph.ttr = raw->time;
    return store_eph(raw, eph, set, [](const ephrec& a, const ephrec& b) {
        return a.iode == b.iode && same_time(a.toe, b.toe) && same_time(a.toc, b.toc);
    });
}

int decode_gloephb(rawctr* raw)
{
    if (raw->len < LEN_GLOEPH) {
        TRACE(2, "unicore gloephb length error: len=%d\n", raw->len);
        return -1;
    }
    const uint8_t* p = body(raw);
    int prn = le_u2(p);
    int slot = prn - 37;
    gephrec geph{};
    geph.sat = satno(SYS_GLO, slot);
    if (!geph.sat) {
        TRACE(2, "unicore gloephb prn error: prn=%d\n", prn);
        return -1;
    }
    describe(raw, " prn=%d", prn);
    int week = le_u2(p + 6);
    double tow = std::round(le_u4(p + 8) / 1000.0);
    geph.toe = gpst2time(week, tow);
    gnsstime day = timeadd(geph.toe, -std::fmod(tow, 86400.0));
    geph.tof = timeadd(day, static_cast<double>(le_u4(p + 124)) - le_u4(p + 12));
    double dt = timediff(geph.tof, geph.toe);
    if (dt > 43200.0) geph.tof = timeadd(geph.tof, -86400.0);
    else if (dt < -43200.0) geph.tof = timeadd(geph.tof, 86400.0);
    geph.iode = static_cast<int>(le_u4(p + 20) & 0x7F);
    geph.frq = le_u2(p + 2) - 7;
    if (!glo_ephfcn(&raw->nav, slot, &geph.frq, "unicore gloephb")) return 0;
    geph.svh = le_u4(p + 24) > 3 ? 1 : 0;
    geph.age = static_cast<int>(le_u4(p + 136));
    for (int i = 0; i < 3; i++) {
        geph.pos[i] = le_r8(p + 28 + 8 * i);
        geph.vel[i] = le_r8(p + 52 + 8 * i);
        geph.acc[i] = le_r8(p + 76 + 8 * i);
    }
    geph.taun = le_r8(p + 100);
    geph.dtaun = le_r8(p + 108);
    geph.gamn = le_r8(p + 116);

    gephrec& cur = raw->nav.geph[static_cast<size_t>(slot - 1)];
    if (!raw_opt(raw, "-EPHALL") && cur.sat == geph.sat &&
        std::fabs(timediff(cur.toe, geph.toe)) < 1.0 && cur.svh == geph.svh) {
        return 0;
    }
    cur = geph;
    raw->ephsat = geph.sat;
    raw->ephset = 0;
    return 2;
}

// The resynchronisation queue (private state of format 14), or null.
rawqueue* unicore_queue(rawctr* raw)
{
    return raw->format == STRFMT_UNICORE ? static_cast<rawqueue*>(raw->rcv_data) : nullptr;
}

// Length check once the 8 bytes up to the length field are in: the frame
// length (header + body), or -1 after the trace.
int unicore_length(const rawctr* raw)
{
    int blen = le_u2(raw->buff + 6);
    if (blen > UNICORE_MAXBODY) {
        TRACE(2, "unicore length error: len=%d\n", blen + UNICORE_HLEN);
        return -1;
    }
    return blen + UNICORE_HLEN;
}

// One byte through the frame: the status of the frame it completes.
int unicore_byte(rawctr* raw, uint8_t data)
{
    if (raw->nbyte == 0) {
        raw_sync(raw, data, UNICORE_SYNC, 3);
        return 0;
    }
    raw->buff[raw->nbyte++] = data;
    if (raw->nbyte == 8) {
        raw->len = unicore_length(raw);
        if (raw->len < 0) {
            raw->len = 8;  // the bytes to search again
            raw->nbyte = 0;
            if (rawqueue* q = unicore_queue(raw)) q->rejected = 1;
            return -1;
        }
    }
    if (raw->nbyte < 8 || raw->nbyte < raw->len + 4) return 0;
    raw->nbyte = 0;
    return decode_unicore(raw);
}

// After a frame refused by its length or CRC, its bytes after the first
// start byte (n: the bytes of it read) are searched again.
void requeue_rejected(rawctr* raw, rawqueue* q, int n, FILE* fp)
{
    if (!q || !q->rejected) return;
    q->rejected = 0;
    rawq_unget(q, raw->buff + 1, n - 1, fp);
}

} // namespace

int decode_unicore(rawctr* raw)
{
    int type = le_u2(raw->buff + 4);
    TRACE(3, "decode_unicore: type=%3d len=%d\n", type, raw->len);
    if (rtk_crc32(raw->buff, raw->len) != le_u4(raw->buff + raw->len)) {
        TRACE(2, "unicore crc error: type=%3d len=%d\n", type, raw->len);
        if (rawqueue* q = unicore_queue(raw)) q->rejected = 1;
        return -1;
    }
    int tstat = raw->buff[9];
    int week = le_u2(raw->buff + 10);
    if (tstat == 201 || week == 0) {
        TRACE(3, "unicore time error: type=%3d stat=%d week=%d\n", type, tstat, week);
        return 0;
    }
    raw->time = gpst2time(adjgpsweek(week), le_u4(raw->buff + 12) * 0.001);
    if (raw->outtype) {
        char tstr[40];
        time2str(raw->time, tstr, 2);
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UNICORE %4d (%4d): %s", type,
                      raw->len, tstr);
    }
    switch (type) {
    case ID_OBSVMB: return decode_obsvmb(raw);
    case ID_GPSEPHB: return decode_gpsqzs(raw, SYS_GPS);
    case ID_GLOEPHB: return decode_gloephb(raw);
    case ID_BDSEPHB: return decode_bdsephb(raw);
    case ID_GALEPHB: return decode_galephb(raw);
    case ID_QZSSEPHB: return decode_gpsqzs(raw, SYS_QZS);
    case ID_IRNSSEPHB: return decode_irnssephb(raw);
    default: return 0;
    }
}

int input_unicore(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_unicore: data=%02x\n", data);
    rawqueue* q = unicore_queue(raw);
    if (!q) return unicore_byte(raw, data);
    return rawq_feed(q, data, [raw, q](uint8_t d) {
        int stat = unicore_byte(raw, d);
        requeue_rejected(raw, q, raw->len == 8 ? 8 : raw->len + 4, nullptr);
        return stat;
    });
}

int input_unicoref(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_unicoref:\n");
    rawqueue* q = unicore_queue(raw);
    rawq_check(q, fp);
    raw_holdrestart(raw);
    for (;;) {
        if (raw->nbyte == 0) {
            int found = rawq_syncf<false>(raw, q, fp, UNICORE_SYNC, 3);
            if (found == -2) return raw_holdflush(raw);  // the last epoch first
            if (found <= 0) return found;
        }
        raw->nbyte = 0;
        // The length is checked as soon as it is in (as in the byte input).
        size_t n = 3 + rawq_read(q, fp, raw->buff + 3, 5);
        if (n == 8) {
            raw->len = unicore_length(raw);
            if (raw->len < 0) {
                raw->len = 0;
                if (q) rawq_unget(q, raw->buff + 1, 7, fp);
                return -1;
            }
            n += rawq_read(q, fp, raw->buff + 8, static_cast<size_t>(raw->len + 4 - 8));
        }
        if (n < 8 || n < static_cast<size_t>(raw->len + 4)) {
            // Cut short by the end of the file: its bytes after the first
            // start byte are searched again; the file is done without them.
            raw->len = 0;
            if (!q) return raw_holdflush(raw);
            rawq_unget(q, raw->buff + 1, static_cast<int>(n) - 1, fp);
            continue;
        }
        int stat = decode_unicore(raw);
        if (stat == -1) requeue_rejected(raw, q, raw->len + 4, fp);
        return stat;
    }
}
