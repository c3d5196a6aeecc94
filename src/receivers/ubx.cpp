// u-blox UBX decoder: framing, message dispatch, the observation messages
// RXM-RAWX, RXM-RAW, TRK-MEAS and TRK-D5, the time messages NAV-SOL and
// NAV-TIME and the time-mark message TIM-TM2.
#include "receivers/ubx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/obsindex.h"

using namespace ubx;

namespace {

constexpr uint8_t UBXSYNC[2] = {0xB5, 0x62};

constexpr int ID_NAVSOL = 0x0106;
constexpr int ID_NAVTIME = 0x0120;
constexpr int ID_RXMRAW = 0x0210;
constexpr int ID_RXMSFRB = 0x0211;
constexpr int ID_RXMSFRBX = 0x0213;
constexpr int ID_RXMRAWX = 0x0215;
constexpr int ID_TRKD5 = 0x030A;
constexpr int ID_TRKSFRBX = 0x030F;
constexpr int ID_TRKMEAS = 0x0310;
constexpr int ID_TIMTM2 = 0x0D03;

constexpr double P2_10 = 0x1p-10;
constexpr double P2_12 = 0x1p-12;
constexpr double P2_32 = 0x1p-32;

constexpr int RAWX_MAXLOCK = 64500;  // RAWX lock time counter stops here (ms)

// Signal code and slot of a RAWX sigId.
struct sigcode {
    int sys;
    int sigid;
    uint8_t code;   // code without -MULTICODE
    uint8_t mcode;  // code with -MULTICODE
    int mslot;      // slot with -MULTICODE; -1: the code's frequency index
};

constexpr sigcode sigcodes[] = {
    {SYS_GPS, 0, CODE_L1C, CODE_L1C, -1},
    {SYS_GPS, 3, CODE_L2X, CODE_L2L, -1},
    {SYS_GPS, 4, CODE_L2X, CODE_L2S, 4},
    {SYS_GPS, 6, CODE_L5X, CODE_L5I, -1},
    {SYS_GPS, 7, CODE_L5X, CODE_L5Q, -1},
    {SYS_SBS, 0, CODE_L1C, CODE_L1C, -1},
    {SYS_GAL, 0, CODE_L1X, CODE_L1C, -1},
    {SYS_GAL, 1, CODE_L1X, CODE_L1B, 4},
    {SYS_GAL, 3, CODE_L5X, CODE_L5I, -1},
    {SYS_GAL, 4, CODE_L5X, CODE_L5Q, -1},
    {SYS_GAL, 5, CODE_L7X, CODE_L7I, 5},
    {SYS_GAL, 6, CODE_L7X, CODE_L7Q, -1},
    {SYS_GAL, 8, CODE_L6X, CODE_L6B, -1},
    {SYS_GAL, 9, CODE_L6X, CODE_L6C, -1},
    {SYS_GAL, 10, CODE_L6X, CODE_L6A, -1},
    {SYS_BDS, 0, CODE_L2I, CODE_L2I, -1},
    {SYS_BDS, 1, CODE_L2I, CODE_L2I, -1},
    {SYS_BDS, 2, CODE_L7I, CODE_L7I, -1},
    {SYS_BDS, 3, CODE_L7I, CODE_L7I, -1},
    {SYS_BDS, 4, CODE_L6I, CODE_L6I, -1},
    {SYS_BDS, 10, CODE_L6I, CODE_L6I, -1},
    {SYS_BDS, 5, CODE_L1X, CODE_L1P, -1},
    {SYS_BDS, 6, CODE_L1X, CODE_L1D, -1},
    {SYS_BDS, 7, CODE_L5X, CODE_L5P, -1},
    {SYS_BDS, 8, CODE_L5X, CODE_L5D, -1},
    {SYS_QZS, 0, CODE_L1C, CODE_L1C, -1},
    {SYS_QZS, 1, CODE_L1C, CODE_L1Z, 5},
    {SYS_QZS, 4, CODE_L2X, CODE_L2S, 4},
    {SYS_QZS, 5, CODE_L2X, CODE_L2L, -1},
    {SYS_QZS, 8, CODE_L5X, CODE_L5I, -1},
    {SYS_QZS, 9, CODE_L5X, CODE_L5Q, -1},
    {SYS_GLO, 0, CODE_L1C, CODE_L1C, -1},
    {SYS_GLO, 2, CODE_L2C, CODE_L2C, -1},
    {SYS_IRN, 0, CODE_L5A, CODE_L5A, -1},
};

constexpr int NSIGID = 16;  // sigId values with a table row are below this

// The rows of sigcodes by system index and sigId (null: no code).
struct sigindex {
    const sigcode* row[NSYS][NSIGID] = {};
    constexpr sigindex()
    {
        for (const sigcode& s : sigcodes) {
            int i = s.sys == SYS_GPS ? 0 : s.sys == SYS_GLO ? 1 : s.sys == SYS_GAL ? 2
                  : s.sys == SYS_QZS ? 3 : s.sys == SYS_SBS ? 4 : s.sys == SYS_BDS ? 5 : 6;
            row[i][s.sigid] = &s;
        }
    }
};
constexpr sigindex sigrows;

// Code and slot of a RAWX measurement; code 0 when it is not stored.
uint8_t rawx_code(int sys, int sigid, int ver, int multi, int* slot)
{
    uint8_t code = CODE_NONE;
    int given = -1;
    if (ver < 1) {
        code = sys == SYS_GAL ? CODE_L1X : sys == SYS_BDS ? CODE_L2I : CODE_L1C;
    } else {
        int i = sys2idx(sys);
        const sigcode* s = i >= 0 && sigid >= 0 && sigid < NSIGID ? sigrows.row[i][sigid] : nullptr;
        if (s) {
            code = multi ? s->mcode : s->code;
            if (multi) given = s->mslot;
        }
    }
    if (code == CODE_NONE) return CODE_NONE;
    *slot = given >= 0 ? given : code2idx(sys, code);
    if (*slot < 0 || (given < 0 && *slot >= NFREQ)) return CODE_NONE;
    return code;
}

// Whole-number option "-NAME=<value>" (format fmt, e.g. "-STD_SLIP=%d").
template <typename T>
bool opt_value(const rawctr* raw, const char* word, const char* fmt, T* val)
{
    const char* p = raw_opt(raw, word);
    return p && std::sscanf(p, fmt, val) == 1;
}

// Puts the last time mark into the first record of a new epoch (the event
// fields of the first record outlive the records, as the epoch written with
// the event flag is the next one built).
void carry_event(rawctr* raw)
{
    const ubxctr* u = ubx_priv(raw);
    if (!u || !u->evset || raw->obs.data.empty()) return;
    raw->obs.data[0].eventime = u->evtime;
    raw->obs.data[0].timevalid = u->evvalid;
}

// Epoch time from a tracking message's transmit time near the message time.
gnsstime trk_epoch(gnsstime msgtime, double tr, double* tow)
{
    *tow = 0.1 * std::floor((tr + 0.08) / 0.1 + 0.5);
    int week;
    double tow0 = time2gpst(msgtime, &week);
    if (*tow < tow0 - 302400.0) week++;
    else if (*tow > tow0 + 302400.0) week--;
    return gpst2time(week, *tow);
}

double wrap_week(double tau)
{
    if (tau < -302400.0) tau += 604800.0;
    else if (tau > 302400.0) tau -= 604800.0;
    return tau;
}

// Transmit time (s) of a tracking block: (high x 2^32 + low) x 2^-32 ms.
double trk_time(const uint8_t* q)
{
    return (le_i4(q + 4) * 4294967296.0 + le_u4(q)) * P2_32 * 0.001;
}

double trk_phase(const uint8_t* q)
{
    return (le_i4(q + 4) * 4294967296.0 + le_u4(q)) * P2_32;
}

// Empty record of satellite sat at time, appended to the epoch (u-blox
// records carry receiver number 0); null when the epoch is full.
obsrec* new_record(rawctr* raw, gnsstime time, int sat)
{
    obsrec* r = raw_addobsrec(raw, time, sat);
    if (r) r->rcv = 0;
    return r;
}

// ---- NAV-SOL, NAV-TIME -------------------------------------------------------

int decode_navtime_msg(rawctr* raw, int mask, const char* name)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX %-9s (%4d):", name, raw->len);
    }
    if (raw->len < UBX_HDRLEN + 12 + 2) {
        TRACE(2, "ubx %s length error: len=%d\n", name, raw->len);
        return -1;
    }
    int itow = le_i4(p);
    int ftow = le_i4(p + 4);
    int week = le_u2(p + 8);
    if ((p[11] & mask) == mask) {
        raw->time = gpst2time(week, itow * 1e-3 + ftow * 1e-9);
    }
    return 0;
}

int decode_navsol(rawctr* raw)
{
    TRACE(4, "decode_navsol: len=%d\n", raw->len);
    return decode_navtime_msg(raw, 0x0C, "NAV-SOL");
}

int decode_navtime(rawctr* raw)
{
    TRACE(4, "decode_navtime: len=%d\n", raw->len);
    return decode_navtime_msg(raw, 0x03, "NAV-TIME");
}

// ---- RXM-RAWX -----------------------------------------------------------------

int decode_rxmrawx(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_rxmrawx: len=%d\n", raw->len);

    if (raw->len <= 23) {
        TRACE(2, "ubx rxmrawx length error: len=%d\n", raw->len);
        return -1;
    }
    double tow = le_r8(p);
    int week = le_u2(p + 8);
    int nmeas = p[11];
    int ver = p[13];
    if (raw->len < 24 + 32 * nmeas) {
        TRACE(2, "ubx rxmrawx length error: len=%d nmeas=%d\n", raw->len, nmeas);
        return -1;
    }
    if (week == 0) {
        TRACE(3, "ubx rxmrawx week=0 error: len=%d nmeas=%d\n", raw->len, nmeas);
        return 0;
    }
    gnsstime time = gpst2time(week, tow);
    if (raw->outtype) {
        char tstr[64];
        std::snprintf(raw->msgtype, sizeof(raw->msgtype),
                      "UBX RXM-RAWX  (%4d): time=%s nmeas=%d ver=%d", raw->len,
                      time2str(time, tstr, 2), nmeas, ver);
    }
    double t = raw_tadj(raw, time);
    if (t != 0.0) time = timeadd(time, -t);

    int cpstd_valid = raw->rcvtype == 1 ? 14 : 5;
    int cpstd_slip = 15;
    opt_value(raw, "-MAX_STD_CP=", "-MAX_STD_CP=%d", &cpstd_valid);
    opt_value(raw, "-STD_SLIP=", "-STD_SLIP=%d", &cpstd_slip);
    int multi = raw_opt(raw, "-MULTICODE") != nullptr;
    int rcvstds = raw_opt(raw, "-RCVSTDS") != nullptr;

    raw->obs.data.clear();
    obsindex ix(raw);
    for (int i = 0; i < nmeas; i++) {
        const uint8_t* q = p + 16 + 32 * i;
        int trk = q[30];
        int cpstd = q[28] & 15;
        int prstd = q[27] & 15;
        int gnss = q[20], svid = q[21], sigid = q[22], frqid = q[23];
        int lockms = le_u2(q + 24);
        double pr = (trk & 1) ? le_r8(q) : 0.0;
        double cpm = le_r8(q + 8);
        double cp = ((trk & 2) && cpstd <= cpstd_valid && cpm != -0.5) ? cpm : 0.0;
        if (sigid > 1) raw->rcvtype = 1;

        int sys = ubx_sys(gnss);
        if (!sys) {
            TRACE(2, "ubx rxmrawx: system error gnss=%d\n", gnss);
            continue;
        }
        int sat = satno(sys, sys == SYS_QZS ? svid + 192 : svid);
        if (!sat) {
            if (sys != SYS_GLO || svid != 255) {
                TRACE(2, "ubx rxmrawx sat number error: sys=%2d prn=%2d\n", sys, svid);
            }
            continue;
        }
        if (sys == SYS_GLO) raw_glofcn(raw, svid, frqid - 7);  // channel + 7
        int slot = 0;
        uint8_t code = rawx_code(sys, sigid, ver, multi, &slot);
        if (code == CODE_NONE) {
            TRACE(2, "ubx rxmrawx signal error: sat=%2d sigid=%d\n", sat, sigid);
            continue;
        }
        if (t != 0.0) {
            if (pr != 0.0) pr -= t * CLIGHT;
            if (cp != 0.0) cp -= t * code2freq(sys, code, frqid - 7);
        }
        if (sys == SYS_BDS && (svid <= 5 || svid >= 59) && cp != 0.0) cp += 0.5;

        // lock time, slips and half-cycle state
        int s = sat - 1;
        int halfsub = (trk >> 3) & 1;
        gnsstime& prev = raw->tobs[s][slot];
        if (lockms == 0) {
            raw->lockflag[s][slot] = 1;
            raw->lockt[s][slot] = 0.0;
        } else {
            double lock = lockms * 0.001;
            // a lock (below the counter's maximum) shorter than the time
            // since the signal's previous measurement began after it: the
            // signal was lost and found again between two measurements
            // (a gap in the log or the messages), though the new lock may
            // already be longer than the one stored
            bool relocked = prev.time != 0 && lockms < RAWX_MAXLOCK &&
                            timediff(time, prev) > lock + 0.05;
            if (lock < raw->lockt[s][slot] || cpstd >= cpstd_slip ||
                halfsub != raw->halfc[s][slot] || relocked) {
                raw->lockflag[s][slot] = 1;
            }
            raw->lockt[s][slot] = lock;
        }
        prev = time;
        uint8_t lli = 0;
        if (halfsub) lli |= 0x40;
        int halfv = sys == SYS_SBS ? lockms > 8000 : (trk & 4) != 0;
        if (cp != 0.0 && !halfv) lli |= 0x02;
        if (halfsub != raw->halfc[s][slot]) lli |= 0x01;
        raw->halfc[s][slot] = static_cast<uint8_t>(halfsub);
        if (cp != 0.0 && raw->lockflag[s][slot]) lli |= 0x01;

        // a full epoch still takes the signals of its satellites; one
        // beyond it is counted for the program's warning
        obsrec* r = ix.get(raw, time, sat);
        if (!r) continue;
        r->rcv = 0;
        r->cp[slot] = cp;
        r->pr[slot] = pr;
        r->dop[slot] = le_r4(q + 16);
        r->snr[slot] = raw_snr(q[26]);
        r->lli[slot] = lli;
        r->code[slot] = code;
        r->cpstd[slot] = static_cast<uint8_t>(rcvstds ? cpstd : 0);
        r->prstd[slot] = static_cast<uint8_t>(rcvstds && prstd > 4 ? prstd - 5 : 0);
        if (cp != 0.0) raw->lockflag[s][slot] = 0;
    }
    carry_event(raw);
    raw->time = time;
    return 1;
}

// ---- RXM-RAW --------------------------------------------------------------------

int decode_rxmraw(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_rxmraw: len=%d\n", raw->len);

    int nsat = raw->len >= 16 ? p[6] : 0;
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX RXM-RAW   (%4d): nsat=%d",
                      raw->len, nsat);
    }
    if (raw->len < 16 + 24 * nsat) {
        TRACE(2, "ubx rxmraw length error: len=%d nsat=%d\n", raw->len, nsat);
        return -1;
    }
    int week = le_u2(p + 4);
    if (week == 0) {
        TRACE(3, "ubx rxmraw week=0 error: len=%d nsat=%d\n", raw->len, nsat);
        return 0;
    }
    gnsstime time = gpst2time(week, le_u4(p) * 0.001);
    double t = raw_tadj(raw, time);
    if (t != 0.0) time = timeadd(time, -t);
    double dt = timediff(time, raw->time);
    bool broken = dt < 1.0 || dt > 10.0;
    bool invcp = raw_opt(raw, "-INVCP") != nullptr;

    raw->obs.data.clear();
    if (nsat > MAXOBS) obs_overflow(nsat - MAXOBS);
    for (int i = 0; i < nsat && i < MAXOBS; i++) {
        const uint8_t* q = p + 8 + 24 * i;
        int prn = q[20];
        int sat = prn < MINPRNSBS ? satno(SYS_GPS, prn) : satno(SYS_SBS, prn);
        if (!sat) {
            TRACE(2, "ubx rxmraw sat number error: prn=%d\n", prn);
            continue;
        }
        obsrec* r = new_record(raw, time, sat);
        double cp = le_r8(q) - t * FREQ1;
        r->cp[0] = invcp ? -cp : cp;
        r->pr[0] = le_r8(q + 8) - t * CLIGHT;
        r->dop[0] = le_r4(q + 16);
        r->snr[0] = raw_snr(le_i1(q + 22));
        r->lli[0] = q[23];
        r->code[0] = CODE_L1C;
        double& lock = raw->lockt[sat - 1][0];
        lock = ((q[23] & 1) || broken) ? 0.0 : lock + dt;
    }
    carry_event(raw);
    raw->time = time;
    return 1;
}

// ---- TRK-MEAS -----------------------------------------------------------------

// GLONASS pseudorange biases (m) of -TRKM_ADJ=2 and =3 by frequency index.
constexpr double trkm_bias[2][15] = {
    {0, 0, 0, 0, 1, 3, 2, 0, -4, -3, -9, -8, -7, -4, 0},
    {11, 13, 13, 14, 14, 13, 12, 10, 8, 6, 5, 5, 5, 7, 0}};

int decode_trkmeas(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_trkmeas: len=%d\n", raw->len);
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX TRK-MEAS  (%4d):", raw->len);
    }
    if (!raw->time.time) return 0;

    int adj = 0;
    opt_value(raw, "-TRKM_ADJ=", "-TRKM_ADJ=%d", &adj);
    int nch = raw->len >= 112 ? p[2] : 0;
    if (raw->len < 112 + 56 * nch) {
        TRACE(2, "decode_trkmeas: length error len=%d nch=%2d\n", raw->len, nch);
        return -1;
    }
    double tr = -1.0;
    for (int i = 0; i < nch; i++) {
        const uint8_t* q = p + 104 + 56 * i;
        if (q[1] < 4 || q[4] != 0) continue;
        tr = std::max(tr, trk_time(q + 24));
    }
    if (tr < 0.0) return 0;

    double tow;
    gnsstime time = trk_epoch(raw->time, tr, &tow);
    double G = timediff(gpst2utc(time), time) + 10800.0;

    raw->obs.data.clear();
    for (int i = 0; i < nch; i++) {
        const uint8_t* q = p + 104 + 56 * i;
        int qi = q[1];
        if (qi < 4 || qi > 7) continue;
        int sys = ubx_sys(q[4]);
        if (!sys) {
            TRACE(2, "ubx trkmeas: system error\n");
            continue;
        }
        int prn = q[5] + (sys == SYS_QZS ? 192 : 0);
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(2, "ubx trkmeas sat number error: sys=%2d prn=%2d\n", sys, prn);
            continue;
        }
        double ts = trk_time(q + 24);
        double tau = tow - (sys == SYS_BDS ? ts + 14.0 : sys == SYS_GLO ? ts - G : ts);
        tau = wrap_week(tau);

        int lock = q[17];
        if (lock == 0 || lock < raw->lockt[sat - 1][0]) raw->lockt[sat - 1][1] = 1.0;
        raw->lockt[sat - 1][0] = lock;

        int flags = q[8];
        if (!(flags & 0x20)) continue;
        obsrec* r = new_record(raw, time, sat);
        if (!r) continue;  // the epoch is full: counted by raw_addobsrec
        r->pr[0] = tau * CLIGHT;
        r->cp[0] = -(trk_phase(q + 32) + ((flags & 0x40) ? 0.5 : 0.0));
        r->dop[0] = static_cast<float>(le_i4(q + 40) * P2_10 * 10.0);
        r->snr[0] = raw_snr(le_u2(q + 20) / 256.0);
        r->code[0] = sys == SYS_BDS ? CODE_L2I : CODE_L1C;
        r->cpstd[0] = static_cast<uint8_t>(8 - qi);
        uint8_t lli = raw->lockt[sat - 1][1] > 0.0 ? 0x01 : 0;
        if (sys == SYS_SBS) {
            if (lock < 143) lli |= 0x02;
        } else if (!(flags & 0x80)) {
            lli |= 0x02;
        }
        r->lli[0] = lli;
        raw->lockt[sat - 1][1] = 0.0;
        if (sys == SYS_GLO && q[7] < 15 && (adj == 2 || adj == 3)) {
            r->pr[0] += trkm_bias[adj - 2][q[7]];
        }
    }
    if (raw->obs.data.empty()) return 0;
    carry_event(raw);
    raw->time = time;
    return 1;
}

// ---- TRK-D5 ---------------------------------------------------------------------

int decode_trkd5(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_trkd5: len=%d\n", raw->len);
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX TRK-D5    (%4d):", raw->len);
    }
    if (!raw->time.time) return 0;
    if (raw->len < UBX_HDRLEN + 1 + 2) {
        TRACE(2, "ubx trkd5 length error: len=%d\n", raw->len);
        return -1;
    }
    double G = timediff(gpst2utc(raw->time), raw->time) + 10800.0;
    int kind = p[0];
    int off = (kind == 3 || kind == 6) ? 80 : 72;
    int blen = kind == 6 ? 64 : 56;
    int plen = raw->len - 8;

    double tr = -1.0;
    bool found = false;
    for (int j = off; j + blen <= plen; j += blen) {
        const uint8_t* q = p + j;
        if ((q[41] & 7) < 4) continue;
        tr = trk_time(q);
        if (kind == 6 && q[56] == 6) tr -= G;
        if (tr > -1.0) {
            found = true;
            break;
        }
    }
    if (!found || tr < 0.0) return 0;

    double tow;
    gnsstime time = trk_epoch(raw->time, tr, &tow);
    char tstr[64];
    TRACE(4, "time=%s\n", time2str(time, tstr, 0));

    raw->obs.data.clear();
    for (int j = off; j + blen <= plen; j += blen) {
        const uint8_t* q = p + j;
        int stat = q[41] & 7;
        if (stat < 4) continue;
        int sys, prn;
        if (kind == 6) {
            sys = ubx_sys(q[56]);
            if (!sys) {
                TRACE(2, "ubx trkd5: system error\n");
                continue;
            }
            prn = q[57] + (sys == SYS_QZS ? 192 : 0);
        } else {
            prn = q[34];
            sys = prn < MINPRNSBS ? SYS_GPS : SYS_SBS;
        }
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(2, "ubx trkd5 sat number error: sys=%2d prn=%2d\n", sys, prn);
            continue;
        }
        double ts = trk_time(q);
        if (sys == SYS_GLO) ts -= G;
        double tau = wrap_week(tow - ts);
        int flags = q[54];
        double adr = stat >= 6 ? trk_phase(q + 8) + ((flags & 0x01) ? 0.5 : 0.0) : 0.0;
        double cn0 = le_u2(q + 32) / 256.0;
        if (cn0 <= 10.0) raw->lockt[sat - 1][1] = 1.0;
        if (!(flags & 0x08)) continue;
        obsrec* r = new_record(raw, time, sat);
        if (!r) continue;  // the epoch is full: counted by raw_addobsrec
        r->pr[0] = tau * CLIGHT;
        r->cp[0] = adr != 0.0 ? -adr : 0.0;
        r->dop[0] = static_cast<float>(le_i4(q + 16) * P2_12);
        r->snr[0] = raw_snr(cn0);
        r->code[0] = sys == SYS_BDS ? CODE_L2I : CODE_L1C;
        r->lli[0] = raw->lockt[sat - 1][1] > 0.0 ? 0x01 : 0;
        raw->lockt[sat - 1][1] = 0.0;
    }
    if (raw->obs.data.empty()) return 0;
    carry_event(raw);
    raw->time = time;
    return 1;
}

// ---- TIM-TM2 ----------------------------------------------------------------------

int decode_timtm2(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_timtm2: len=%d\n", raw->len);
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX TIM-TM2 (%4d)", raw->len);
    }
    if (raw->len < UBX_HDRLEN + 24 + 2) {
        TRACE(2, "ubx timtm2 length error: len=%d\n", raw->len);
        return -1;
    }
    int flags = p[1];
    int count = le_u2(p + 2);
    int wnr = le_u2(p + 4), wnf = le_u2(p + 6);
    double towr = le_u4(p + 8) * 1e-3 + le_u4(p + 12) * 1e-9;
    double towf = le_u4(p + 16) * 1e-3 + le_u4(p + 20) * 1e-9;

    if (gettracelevel() >= 3) {
        double ep[6];
        time2epoch(gpst2time(wnr, towr), ep);
        TRACE(3, "time mark rise: %f:%f:%.3f\n", ep[3], ep[4], ep[5]);
        time2epoch(gpst2time(wnf, towf), ep);
        TRACE(3, "time mark fall: %f:%f:%.3f\n", ep[3], ep[4], ep[5]);
    }
    if (!(flags & 0x04)) {
        raw->obs.flag = 0;
        return 0;
    }
    gnsstime ev = gpst2time(wnf, towf);
    if (((flags >> 3) & 3) == 2) ev = utc2gpst(ev);
    int valid = (flags >> 6) & 1;
    raw->obs.flag = 5;
    if (!raw->obs.data.empty()) {
        raw->obs.data[0].eventime = ev;
        raw->obs.data[0].timevalid = valid;
    }
    if (ubxctr* u = ubx_priv(raw)) {
        u->evtime = ev;
        u->evvalid = valid;
        u->evset = 1;
    }
    raw->obs.rcvcount = count;
    raw->obs.tmcount++;
    return 0;
}

} // namespace

// ---- shared helpers -------------------------------------------------------------------

void ubx::ubx_checksum(const uint8_t* buff, int len, uint8_t* cka, uint8_t* ckb)
{
    // CK_A = sum of the bytes, CK_B = sum of the running sums = sum of
    // (len - i) x byte i, both modulo 256: the two plain sums below have no
    // dependence from byte to byte, which lets the loop run wide. Sums
    // modulo 2^16 keep the low 8 bits and take half the width of 32-bit
    // ones.
    uint16_t sum = 0, wsum = 0;
    for (int i = 0; i < len; i++) {
        sum = static_cast<uint16_t>(sum + buff[i]);
        wsum = static_cast<uint16_t>(wsum + static_cast<uint16_t>(static_cast<uint16_t>(i) * buff[i]));
    }
    *cka = static_cast<uint8_t>(sum);
    *ckb = static_cast<uint8_t>(static_cast<uint32_t>(len) * sum - wsum);
}

int ubx::ubx_sys(int gnss)
{
    switch (gnss) {
    case 0: return SYS_GPS;
    case 1: return SYS_SBS;
    case 2: return SYS_GAL;
    case 3: return SYS_BDS;
    case 5: return SYS_QZS;
    case 6: return SYS_GLO;
    case 7: return SYS_IRN;
    default: return SYS_NONE;
    }
}

ubxctr* ubx::ubx_priv(rawctr* raw)
{
    if (raw->format != STRFMT_UBX) return nullptr;
    return static_cast<ubxctr*>(raw->rcv_data);
}

int init_ubx(rawctr* raw)
{
    ubxctr* u = new (std::nothrow) ubxctr{};
    if (!u) return 0;
    raw->rcv_data = u;
    return 1;
}

void free_ubx(rawctr* raw)
{
    delete static_cast<ubxctr*>(raw->rcv_data);
    raw->rcv_data = nullptr;
}

// ---- framing and dispatch ---------------------------------------------------------------

int decode_ubx(rawctr* raw)
{
    int type = (raw->buff[2] << 8) | raw->buff[3];
    TRACE(3, "decode_ubx: type=%04x len=%d\n", type, raw->len);

    uint8_t cka, ckb;
    ubx_checksum(raw->buff + 2, raw->len - 4, &cka, &ckb);
    if (cka != raw->buff[raw->len - 2] || ckb != raw->buff[raw->len - 1]) {
        TRACE(2, "ubx checksum error: type=%04x len=%d\n", type, raw->len);
        if (ubxctr* u = ubx_priv(raw)) u->q.rejected = 1;
        return -1;
    }
    switch (type) {
    case ID_NAVSOL: return decode_navsol(raw);
    case ID_NAVTIME: return decode_navtime(raw);
    case ID_RXMRAW: return decode_rxmraw(raw);
    case ID_RXMSFRB: return decode_rxmsfrb(raw);
    case ID_RXMSFRBX: return decode_rxmsfrbx(raw);
    case ID_RXMRAWX: return decode_rxmrawx(raw);
    case ID_TRKD5: return decode_trkd5(raw);
    case ID_TRKSFRBX: return decode_trksfrbx(raw);
    case ID_TRKMEAS: return decode_trkmeas(raw);
    case ID_TIMTM2: return decode_timtm2(raw);
    default: break;
    }
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX 0x%02X 0x%02X (%4d)",
                      raw->buff[2], raw->buff[3], raw->len);
    }
    return 0;
}

namespace {

// Puts bytes 2..n-1 of the frame buffer (a rejected frame after its start
// bytes) in front of the bytes still queued.
void ubx_rescan(rawctr* raw, int n)
{
    ubxctr* u = ubx_priv(raw);
    if (!u) return;
    u->q.rejected = 0;
    rawq_unget(&u->q, raw->buff + 2, n - 2, nullptr);
}

// Length of the frame from its header; -1 (and the bytes searched again)
// when it would not fit the frame buffer.
int ubx_framelen(rawctr* raw)
{
    raw->len = le_u2(raw->buff + 4) + 8;
    if (raw->len <= MAXRAWLEN) return raw->len;
    TRACE(2, "ubx length error: len=%d\n", raw->len);
    raw->nbyte = 0;
    ubx_rescan(raw, UBX_HDRLEN);
    return -1;
}

// Decodes the complete frame; a checksum failure sends its bytes back.
int ubx_frame(rawctr* raw)
{
    raw->nbyte = 0;
    int st = decode_ubx(raw);
    ubxctr* u = ubx_priv(raw);
    if (u && u->q.rejected) ubx_rescan(raw, raw->len);
    return st;
}

// Start-byte search of the byte form (raw_sync for the two UBX start bytes,
// inline: it sees every byte between frames): buff[1] holds the last byte
// seen (input_raw's fast path stores the bytes that cannot complete a start
// there alone, so buff[0] is the byte before only after a call here); 1
// when it and c are the start bytes, then in buff[0..1] (nbyte 2).
inline int ubx_sync(rawctr* raw, uint8_t c)
{
    int hit = raw->buff[1] == UBXSYNC[0] && c == UBXSYNC[1];
    raw->buff[0] = raw->buff[1];
    raw->buff[1] = c;
    if (hit) raw->nbyte = 2;
    return hit;
}

// The byte-input state machine.
int ubx_byte(rawctr* raw, uint8_t data)
{
    if (raw->nbyte == 0) {
        ubx_sync(raw, data);
        return 0;
    }
    raw->buff[raw->nbyte++] = data;
    if (raw->nbyte == UBX_HDRLEN && ubx_framelen(raw) < 0) return -1;
    if (raw->nbyte < UBX_HDRLEN || raw->nbyte < raw->len) return 0;
    return ubx_frame(raw);
}

// Start-byte search of the file form without a queue (the search of
// ubx_sync with the last byte kept in a register): 1 found, 0 after
// RAW_SYNCSEARCH bytes without, -2 end of file.
int ubx_searchf(rawctr* raw, FILE* fp)
{
    int prev = raw->buff[1], c = 0, i = 0;
    for (; i < RAW_SYNCSEARCH; i++) {
        c = getc_unlocked(fp);
        if (c == EOF || (prev == UBXSYNC[0] && c == UBXSYNC[1])) break;
        prev = c;
    }
    if (c == EOF) {
        raw->buff[1] = static_cast<uint8_t>(prev);
        return -2;
    }
    raw->buff[0] = static_cast<uint8_t>(prev);
    raw->buff[1] = static_cast<uint8_t>(c);
    if (i >= RAW_SYNCSEARCH) return 0;
    raw->nbyte = 2;
    return 1;
}

// The same through the queue, which is refilled from the file a block at a
// time while searching (the bytes after a start stay queued for the frame).
int ubx_searchq(rawctr* raw, ubxctr* u, FILE* fp)
{
    int prev = raw->buff[1];
    for (int i = 0; i < RAW_SYNCSEARCH;) {
        if (u->q.ip >= u->q.np) {
            u->q.ip = 0;
            u->q.np = static_cast<int>(std::fread(u->q.b, 1, UBX_READBLOCK, fp));
            u->nread += u->q.np;
            if (u->q.np <= 0) {
                u->q.np = 0;
                raw->buff[1] = static_cast<uint8_t>(prev);
                return -2;
            }
        }
        const uint8_t* q = u->q.b + u->q.ip;
        int n = std::min(u->q.np - u->q.ip, RAW_SYNCSEARCH - i);
        int k = -1;  // position of the second start byte in q, if any
        if (prev == UBXSYNC[0] && q[0] == UBXSYNC[1]) {
            k = 0;
        } else {
            for (const uint8_t* p = q; (p = static_cast<const uint8_t*>(
                                             std::memchr(p, UBXSYNC[0], static_cast<size_t>(q + n - p))));) {
                if (p + 1 >= q + n) break;
                if (p[1] == UBXSYNC[1]) {
                    k = static_cast<int>(p + 1 - q);
                    break;
                }
                p++;
            }
        }
        if (k >= 0) {
            u->q.ip += k + 1;
            raw->buff[0] = UBXSYNC[0];
            raw->buff[1] = UBXSYNC[1];
            raw->nbyte = 2;
            return 1;
        }
        prev = q[n - 1];
        u->q.ip += n;
        i += n;
    }
    raw->buff[1] = static_cast<uint8_t>(prev);
    return 0;
}

// Reads n bytes (queued bytes first); the count read.
int ubx_read(ubxctr* u, FILE* fp, uint8_t* dst, int n)
{
    if (!u) return static_cast<int>(rawq_read(nullptr, fp, dst, static_cast<size_t>(n)));
    int queued = rawq_pending(&u->q) ? u->q.np - u->q.ip : 0;
    int got = static_cast<int>(rawq_read(&u->q, fp, dst, static_cast<size_t>(n)));
    if (got > queued) u->nread += got - queued;
    return got;
}

// A frame cut short by the end of the file: with the queue its bytes are
// searched again (-1), else the end of the file (-2).
int ubx_short(rawctr* raw, int got)
{
    raw->nbyte = 0;
    if (!ubx_priv(raw) || got <= 2) return -2;
    TRACE(2, "ubx frame cut short: len=%d\n", got);
    ubx_rescan(raw, got);
    return -1;
}

// One call of the file form: search, header, frame.
int ubx_filestep(rawctr* raw, ubxctr* u, FILE* fp)
{
    if (raw->nbyte == 0) {
        int st = u ? ubx_searchq(raw, u, fp) : ubx_searchf(raw, fp);
        if (st != 1) return st;
    }
    int got = ubx_read(u, fp, raw->buff + 2, 4);
    if (got < 4) return ubx_short(raw, 2 + got);
    raw->nbyte = UBX_HDRLEN;
    if (ubx_framelen(raw) < 0) return -1;
    int rest = raw->len - UBX_HDRLEN;
    got = ubx_read(u, fp, raw->buff + UBX_HDRLEN, rest);
    return got < rest ? ubx_short(raw, UBX_HDRLEN + got) : ubx_frame(raw);
}

} // namespace

namespace {

// The byte input behind the queue (apart from its common case below,
// which then needs no stack frame).
__attribute__((noinline)) int ubx_feed(rawctr* raw, rawqueue* q, uint8_t data)
{
    return rawq_feed(q, data, [raw](uint8_t c) { return ubx_byte(raw, c); });
}

// The byte input.
inline int ubx_input(rawctr* raw, uint8_t data)
{
    ubxctr* u = ubx_priv(raw);
    rawqueue* q = u ? &u->q : nullptr;
    // the common case first: a byte inside a frame whose length is known
    // (not its last), nothing queued before it
    int n = raw->nbyte;
    if (n >= UBX_HDRLEN && n + 1 < raw->len && !rawq_pending(q)) {
        raw->buff[n] = data;
        raw->nbyte = n + 1;
        return 0;
    }
    return ubx_feed(raw, q, data);
}

} // namespace

int input_ubx(rawctr* raw, uint8_t data)
{
    int st = raw_byteinput<ubx_input>(raw, data, "input_ubx");
    // input_raw's fast path: the bytes of a frame past its header up to the
    // last, and the search's bytes that cannot complete a start (ubx_sync),
    // while no rejected bytes wait in the queue before them
    ubxctr* u = ubx_priv(raw);
    bool own = raw->format == STRFMT_UBX && !rawq_pending(u ? &u->q : nullptr);
    raw_setfast(raw, own && raw->nbyte >= UBX_HDRLEN ? raw->len - 1 : 0,
                own && raw->nbyte == 0 ? UBXSYNC[1] : -1);
    return st;
}

int input_ubxf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_ubxf:\n");
    raw_setfast(raw, 0, -1);
    ubxctr* u = ubx_priv(raw);
    if (!u) return ubx_filestep(raw, nullptr, fp);
    // bytes of another file are dropped; where the bytes left queued end
    // follows from the position asked here and the bytes read in this call
    long pos = rawq_check(&u->q, fp);
    u->nread = 0;
    int st = ubx_filestep(raw, u, fp);
    if (rawq_pending(&u->q)) {
        u->q.fp = fp;
        u->q.pos = pos >= 0 ? pos + u->nread : std::ftell(fp);
    }
    return st;
}
