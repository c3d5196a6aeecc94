// SkyTraq binary decoder: framing, measurement epochs, navigation data of
// GPS/QZSS, GLONASS, BeiDou and Galileo, and the command generator.
#include "receivers/skytraq.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bits.h"
#include "core/trace.h"
#include "receivers/befield.h"
#include "receivers/cmdtext.h"
#include "receivers/navframe.h"
#include "receivers/obsindex.h"
#include "receivers/rawqueue.h"

namespace {

constexpr uint8_t STQSYNC[2] = {0xA0, 0xA1};

constexpr int ID_STQGLOE = 0x5C;
constexpr int ID_STQACK = 0x83;
constexpr int ID_STQNACK = 0x84;
constexpr int ID_STQTIME = 0xDC;
constexpr int ID_STQRAW = 0xDD;
constexpr int ID_STQGPS = 0xE0;
constexpr int ID_STQGLO = 0xE1;
constexpr int ID_STQBDSD1 = 0xE2;
constexpr int ID_STQBDSD2 = 0xE3;
constexpr int ID_STQRAWX = 0xE5;
constexpr int ID_STQGENE = 0xE6;

// Receiver numbers of 0xDD from 240 on are NavIC satellites (PRN - 240), not
// BeiDou; the message gives no signal of theirs, so they are skipped.
constexpr int STQ_MINPRNIRN = 240;

constexpr int GPSSFLEN = 30;   // GPS/QZSS subframe in the frame store
constexpr int GLOSTRLEN = 10;  // GLONASS string
constexpr int BDSSFLEN = 38;   // BeiDou 300-bit subframe or page
constexpr int GALWLEN = 16;    // Galileo I/NAV word

rawqueue* stq_queue(rawctr* raw)
{
    return raw->format == STRFMT_STQ ? static_cast<rawqueue*>(raw->rcv_data) : nullptr;
}

// Payload of the frame (from the identifier byte).
const uint8_t* stq_payload(const rawctr* raw) { return raw->buff + STQ_HDRLEN; }

bool opt_set(const rawctr* raw, const char* word) { return raw_opt(raw, word) != nullptr; }

void describe(rawctr* raw, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void describe(rawctr* raw, const char* fmt, ...)
{
    if (!raw->outtype) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(raw->msgtype, sizeof(raw->msgtype), fmt, ap);
    va_end(ap);
}

// Carrier phase folded into [-1e9, 1e9) cycles.
double wrap_phase(double x) { return x - std::floor((x + 1e9) / 2e9) * 2e9; }

// System of a GNSS type of 0xE5/0xE6; SYS_NONE for NavIC and undefined types.
int stq_sys(int gnss)
{
    static const int sys[] = {SYS_GPS, SYS_SBS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_BDS};
    return gnss >= 0 && gnss < 6 ? sys[gnss] : SYS_NONE;
}

// Observation code of a 0xE5 signal type.
uint8_t stq_code(int gnss, int sig)
{
    switch (gnss) {
    case 0:  // GPS
        return sig == 1 ? CODE_L1X : sig == 2 ? CODE_L2X : sig == 4 ? CODE_L5X : CODE_L1C;
    case 2:  // GLONASS
        return sig == 2 ? CODE_L2C : sig == 4 ? CODE_L3X : CODE_L1C;
    case 3:  // Galileo
        return sig == 4 ? CODE_L5X : sig == 5 ? CODE_L7X : sig == 6 ? CODE_L6X : CODE_L1C;
    case 4:  // QZSS
        return sig == 1 ? CODE_L1X : sig == 2 ? CODE_L2X : sig == 4 ? CODE_L5X
             : sig == 6 ? CODE_L6X : CODE_L1C;
    case 5:  // BeiDou
        return sig == 1 ? CODE_L1X : sig == 4 ? CODE_L5X : sig == 5 ? CODE_L7I
             : sig == 7 ? CODE_L6I : CODE_L2I;
    default:  // SBAS
        return CODE_L1C;
    }
}

// The record of sat in the epoch (receiver 0), or a new one with every
// slot cleared; null when the epoch is full.
obsrec* stq_obsrec(rawctr* raw, obsindex& idx, int sat)
{
    obsrec* rec = idx.get(raw, raw->time, sat);
    if (rec) rec->rcv = 0;
    return rec;
}

// One signal of a measurement record (0xDD q + 1, 0xE5 q + 3: C/N0, range,
// phase, Doppler; flags) into slot of rec.
void stq_signal(const rawctr* raw, obsrec* rec, int slot, uint8_t code, int cn0,
                const uint8_t* m, int flags)
{
    double cp = (flags & 4) ? wrap_phase(be_r8(m + 8)) : 0.0;
    if (opt_set(raw, "-INVCP")) cp = -cp;
    rec->pr[slot] = (flags & 1) ? be_r8(m) : 0.0;
    rec->cp[slot] = cp;
    rec->dop[slot] = (flags & 2) ? be_r4(m + 16) : 0.0f;
    rec->snr[slot] = raw_snr(cn0);
    rec->lli[slot] = static_cast<uint8_t>(cp != 0.0 ? (flags >> 3) & 1 : 0);
    rec->code[slot] = code;
}

// Stores a Keplerian ephemeris as set 0 of sat: 2.
int store_eph(rawctr* raw, int sat, ephrec& eph)
{
    eph.sat = sat;
    raw->nav.eph[sat - 1] = eph;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

// Length test of a message: false, after the trace "stq <what> length
// error", when it is shorter than minlen.
bool stq_len(const rawctr* raw, int minlen, const char* what)
{
    if (raw->len >= minlen) return true;
    TRACE(2, "stq %s length error: len=%d\n", what, raw->len);
    return false;
}

// Satellite of a navigation message; 0 after the trace "stq <what>
// satellite number error".
int stq_navsat(int sys, int prn, const char* what)
{
    int sat = satno(sys, prn);
    if (!sat) TRACE(2, "stq %s satellite number error: prn=%d\n", what, prn);
    return sat;
}

// ---- measurements ---------------------------------------------------------------

int decode_stqtime(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqtime: len=%d\n", raw->len);
    if (!stq_len(raw, 15, "time")) return -1;
    raw->iod = p[1];
    int week = adjgpsweek(be_u2(p + 2));
    double tow = be_u4(p + 4) * 0.001;
    raw->time = gpst2time(week, tow);
    describe(raw, "SKYTRAQ EPOCH (%4d): iod=%d week=%d tow=%.3f", raw->len, raw->iod, week, tow);
    return 0;
}

int decode_stqraw(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqraw: len=%d\n", raw->len);
    if (raw->len < 10) {
        TRACE(2, "stq raw length error: len=%d nsat=%d\n", raw->len, 0);
        return -1;
    }
    int nsat = p[2];
    describe(raw, "SKYTRAQ RAW   (%4d): nsat=%d", raw->len, nsat);
    if (p[1] != raw->iod || raw->time.time == 0) {  // no 0xDC yet: no epoch time
        TRACE(2, "stq raw iod error: iod=%d %d\n", p[1], raw->iod);
        return -1;
    }
    if (raw->len < 23 * nsat + 10) {
        TRACE(2, "stq raw length error: len=%d nsat=%d\n", raw->len, nsat);
        return -1;
    }
    raw->obs.data.clear();
    raw->obs.flag = 0;
    obsindex idx(raw);
    if (nsat > MAXOBS) obs_overflow(nsat - MAXOBS);
    for (int i = 0; i < nsat && i < MAXOBS; i++) {
        const uint8_t* q = p + 3 + 23 * i;
        int prn = q[0], sys;
        if (prn >= MINPRNGPS && prn <= MAXPRNGPS) {
            sys = SYS_GPS;
        } else if (prn >= 65 && prn <= 64 + MAXPRNGLO) {
            sys = SYS_GLO;
            prn -= 64;
        } else if (prn >= MINPRNQZS && prn <= MAXPRNQZS) {
            sys = SYS_QZS;
        } else if (prn >= 200 + MINPRNBDS && prn < STQ_MINPRNIRN) {
            sys = SYS_BDS;
            prn -= 200;
        } else {
            TRACE(2, "stq raw satellite number error: prn=%d\n", prn);
            continue;
        }
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(2, "stq raw satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        obsrec* rec = stq_obsrec(raw, idx, sat);
        if (!rec) break;
        stq_signal(raw, rec, 0, sys == SYS_BDS ? CODE_L2I : CODE_L1C, q[1], q + 2, q[22]);
        for (int k = 1; k < NSLOT; k++) obs_clearslot(rec, k);
    }
    return raw->obs.data.empty() ? 0 : 1;
}

int decode_stqrawx(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqraw: len=%d\n", raw->len);
    if (raw->len < 21) {
        TRACE(2, "stq raw length error: len=%d nsat=%d\n", raw->len, 0);
        return -1;
    }
    int nsat = p[13];
    describe(raw, "SKYTRAQ RAWX  (%4d): nsat=%2d", raw->len, nsat);
    raw->iod = p[2];
    raw->time = gpst2time(be_u2(p + 3), be_u4(p + 5) * 0.001);
    if (raw->len < 31 * nsat + 21) {
        TRACE(2, "stq raw length error: len=%d nsat=%d\n", raw->len, nsat);
        return -1;
    }
    raw->obs.data.clear();
    raw->obs.flag = 0;
    // every signal record is read: the epoch's MAXOBS records are of
    // satellites, each holding all its signals (one beyond them is counted
    // for the program's warning)
    obsindex idx(raw);
    for (int i = 0; i < nsat; i++) {
        const uint8_t* q = p + 14 + 31 * i;
        int gnss = q[0] & 0x0F, sig = q[0] >> 4, prn = q[1];
        int sys = stq_sys(gnss);
        if (!sys) {
            TRACE(2, "stq rawx gnss type error: type=%d\n", gnss == 6 ? 64 : 0);
            if (gnss == 6) continue;
            TRACE(2, "stq raw satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        uint8_t code = stq_code(gnss, sig);
        int slot = code2idx(sys, code);
        int sat = satno(sys, prn);
        if (!sat || slot < 0 || slot >= NSLOT) {
            TRACE(2, "stq raw satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        if (sys == SYS_GLO) {
            raw->nav.geph[prn - 1].frq = (q[2] & 0x0F) - 7;
            raw_glofcn(raw, prn, (q[2] & 0x0F) - 7);
        }
        obsrec* rec = stq_obsrec(raw, idx, sat);  // new records come with slots cleared
        if (!rec) continue;
        stq_signal(raw, rec, slot, code, q[3], q + 4, q[28]);
    }
    return raw->obs.data.empty() ? 0 : 1;
}

// ---- navigation data -----------------------------------------------------------

int decode_stqgps(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqgps: len=%d\n", raw->len);
    if (!stq_len(raw, 40, "gps/qzss subframe")) return -1;
    int prn = p[1], id = (p[8] >> 2) & 7;
    describe(raw, "SKYTRAQ GPSSF (%4d): prn=%2d id=%d", raw->len, prn, id);
    int sys = prn >= MINPRNQZS && prn <= MAXPRNQZS ? SYS_QZS : SYS_GPS;
    int sat = stq_navsat(sys, prn, "gps/qzss subframe");
    if (!sat) return -1;
    TRACE(4, "save_subfrm_gps: sat=%2d\n", sat);
    if (p[3] != 0x8B) {
        TRACE(2, "stq subframe preamble error: 0x%02X\n", p[3]);
        return 0;
    }
    if (id < 1 || id > 5) {
        TRACE(2, "stq subframe id error: id=%d\n", id);
        return 0;
    }
    uint8_t* store = raw->subfrm[sat - 1];
    std::memcpy(store + (id - 1) * GPSSFLEN, p + 3, GPSSFLEN);
    bool qzs = sys == SYS_QZS;
    if (id == 3) {
        TRACE(4, "decode_ephem: sat=%2d\n", sat);
        ephrec eph{};
        if (!decode_frame(store, sys, &eph, nullptr, nullptr, nullptr)) return 0;
        const ephrec& old = raw->nav.eph[sat - 1];
        if (!opt_set(raw, "-EPHALL") && eph.iode == old.iode && eph.iodc == old.iodc) return 0;
        return store_eph(raw, sat, eph);
    }
    if (id == 4) {
        TRACE(4, "decode_alm1 : sat=%2d\n", sat);
        raw_lnav_ionutc(raw, sat, raw->nav.alm.data());
        return 9;
    }
    if (id == 5) {
        TRACE(4, "decode_alm2 : sat=%2d\n", sat);
        if (qzs) {
            raw_lnav_ionutc(raw, sat, raw->nav.alm.data());
        } else {
            decode_frame(store, sys, nullptr, raw->nav.alm.data(), nullptr, nullptr);
        }
    }
    return 0;
}

int decode_stqglo(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqglo: len=%d\n", raw->len);
    if (!stq_len(raw, 19, "glo string")) return -1;
    int prn = p[1] - 64, no = p[2];
    describe(raw, "SKYTRAQ GLSTR (%4d): prn=%2d no=%d", raw->len, prn, no);
    int sat = stq_navsat(SYS_GLO, prn, "glo string");
    if (!sat) return -1;
    if (no < 1 || no > 4) return 0;
    uint8_t* store = raw->subfrm[sat - 1];
    uint8_t str[GLOSTRLEN] = {};
    setbitu(str, 1, 4, static_cast<uint32_t>(no));
    for (int i = 0; i < 9; i++) setbitu(str, 5 + 8 * i, 8, p[3 + i]);
    raw_glostr_put(raw, store, no, str);
    if (no < 4 || raw->time.time == 0) return 0;  // the frame time needs a receiver time

    gephrec geph{};
    geph.tof = raw->time;
    if (!decode_glostr(store, &geph, nullptr) || geph.sat != sat) return 0;
    gephrec& old = raw->nav.geph[prn - 1];
    if (!opt_set(raw, "-EPHALL") && same_geph(geph, old)) return 0;
    // The channel comes from 0x5C or 0xE5. A log of 0xDD and strings gives
    // none: the slot's entry of the channel table then (given by the user),
    // not channel 0, which the converter would carry into its nav records
    // and into the channel table itself.
    geph.frq = old.frq;
    if (geph.frq == 0 && raw->nav.glo_fcn[prn - 1] > 0) geph.frq = raw->nav.glo_fcn[prn - 1] - 8;
    old = geph;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_stqgloe(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqgloe: len=%d\n", raw->len);
    if (!stq_len(raw, 50, "glo string")) return -1;
    int prn = p[1];
    if (!stq_navsat(SYS_GLO, prn, "gloe string")) return -1;
    int fcn = static_cast<int8_t>(p[2]);
    if (glo_ephfcn(&raw->nav, prn, &fcn, "stq gloe")) raw->nav.geph[prn - 1].frq = fcn;
    raw_glofcn(raw, prn, static_cast<int8_t>(p[2]));
    return 0;
}

int decode_stqbds(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqbds: len=%d\n", raw->len);
    if (!stq_len(raw, 38, "bds subframe")) return -1;
    int prn = p[1] - 200, id = p[2];
    describe(raw, "SKYTRAQ BDSSF (%4d): prn=%2d id=%d", raw->len, prn, id);
    int sat = stq_navsat(SYS_BDS, prn, "bds subframe");
    if (!sat) return -1;
    if (id < 1 || id > 5) {
        TRACE(2, "stq bds subframe id error: prn=%2d\n", prn);
        return -1;
    }
    // words back to 30 bits: word 1 its 26 data bits, words 2-10 22 data
    // bits, each followed by zero parity bits
    const uint8_t* d = p + 3;
    uint8_t sf[BDSSFLEN] = {};
    setbitu(sf, 0, 26, getbitu(d, 0, 26));
    for (int k = 1; k < 10; k++) setbitu(sf, 30 * k, 22, getbitu(d, 26 + 22 * (k - 1), 22));

    uint8_t* store = raw->subfrm[sat - 1];
    ephrec eph{};
    if (prn >= 6) {  // D1
        std::memcpy(store + (id - 1) * BDSSFLEN, sf, BDSSFLEN);
        if (id != 3 || !decode_bds_d1(store, &eph, nullptr, nullptr)) return 0;
    } else {  // D2: the pages of subframe 1
        if (id != 1) return 0;
        int pgn = static_cast<int>(getbitu(d, 38, 4));
        if (pgn < 1 || pgn > 10) {
            TRACE(2, "stq bds subframe page number error: prn=%2d pgn=%d\n", prn, pgn);
            return -1;
        }
        std::memcpy(store + (pgn - 1) * BDSSFLEN, sf, BDSSFLEN);
        if (pgn != 10 || !decode_bds_d2(store, &eph, nullptr)) return 0;
    }
    const ephrec& old = raw->nav.eph[sat - 1];
    if (!opt_set(raw, "-EPHALL") && timediff(eph.toe, old.toe) == 0.0) return 0;
    return store_eph(raw, sat, eph);
}

int decode_stqgene(rawctr* raw)
{
    const uint8_t* p = stq_payload(raw);
    TRACE(4, "decode_stqgene: len=%d\n", raw->len);
    if (!stq_len(raw, 44, "gene string")) return -1;
    int sys = stq_sys(p[2] & 0x0F), prn = p[3];
    int sat = satno(sys, prn);
    if (sys != SYS_GAL || !sat) {
        if (sat) TRACE(2, "stq sys not supported: sys=%d\n", sys);
        else TRACE(2, "stq raw satellite number error: sys=%d prn=%d\n", sys, prn);
        return 0;
    }
    describe(raw, "SKYTRAQ GENE (%4d): prn=%2d", raw->len, prn);
    const uint8_t* b = p + 5;  // even page bits 0-119, odd page bits 128-247
    if (getbitu(b, 0, 1) != 0 || getbitu(b, 128, 1) != 1) {
        TRACE(3, "ubx rxmsfrbx enav page even/odd error: sat=%d\n", sat);
        return -1;
    }
    if (getbitu(b, 1, 1) || getbitu(b, 129, 1)) return 0;  // alert page

    uint8_t crc[25] = {};
    for (int i = 0, j = 4; i < 114; i += 8, j += 8) {
        int n = 114 - i < 8 ? 114 - i : 8;
        setbitu(crc, j, n, getbitu(b, i, n));
    }
    for (int i = 0, j = 118; i < 82; i += 8, j += 8) {
        int n = 82 - i < 8 ? 82 - i : 8;
        setbitu(crc, j, n, getbitu(b, 128 + i, n));
    }
    if (rtk_crc24q(crc, 25) != getbitu(b, 210, 24)) {
        TRACE(2, "ubx rxmsfrbx enav crc error: sat=%d\n", sat);
        return -1;
    }
    int type = static_cast<int>(getbitu(b, 2, 6));
    if (type > 6) return 0;
    uint8_t* w = raw->subfrm[sat - 1] + type * GALWLEN;
    for (int i = 0; i < 14; i++) w[i] = static_cast<uint8_t>(getbitu(b, 2 + 8 * i, 8));
    w[14] = static_cast<uint8_t>(getbitu(b, 130, 8));
    w[15] = static_cast<uint8_t>(getbitu(b, 138, 8));
    if (type != 5) return 0;

    ephrec eph{};
    double ion[NION_GAL] = {}, utc[NUTC] = {};
    if (!decode_gal_inav(raw->subfrm[sat - 1], &eph, ion, utc)) return 0;
    if (eph.sat != sat) {
        TRACE(2, "skytraq enav satellite error: sat=%d %d\n", sat, eph.sat);
        return -1;
    }
    eph.code |= 1;  // data source: E1-B I/NAV
    std::memcpy(raw->nav.ion_gal, ion, sizeof(ion));
    if (raw_utcrow(raw, eph.toe, utc)) std::memcpy(raw->nav.utc_gal, utc, sizeof(utc));
    const ephrec& old = raw->nav.eph[sat - 1];
    if (!opt_set(raw, "-EPHALL") && eph.iode == old.iode && timediff(eph.toe, old.toe) == 0.0 &&
        timediff(eph.toc, old.toc) == 0.0) {
        return 0;
    }
    return store_eph(raw, sat, eph);
}

int decode_stqack(rawctr* raw, bool ack)
{
    if (ack) TRACE(4, "decode_stqack: len=%d\n", raw->len);
    else TRACE(4, "decode_stqnack: len=%d\n", raw->len);
    if (!stq_len(raw, 9, ack ? "ack" : "nack")) return -1;
    int id = stq_payload(raw)[1];
    if (ack) describe(raw, "SKYTRAQ ACK   (%4d): msg=0x%02X", raw->len, id);
    else describe(raw, "SKYTRAQ NACK  (%4d): msg=0x%02X", raw->len, id);
    return 0;
}

} // namespace

int decode_stq(rawctr* raw)
{
    const uint8_t* b = raw->buff;
    int len = raw->len;
    int type = b[STQ_HDRLEN];
    TRACE(3, "decode_stq: type=%02x len=%d\n", type, len);
    uint8_t cs = 0;
    for (int i = STQ_HDRLEN; i < len - 3; i++) cs ^= b[i];
    if (cs != b[len - 3] || b[len - 2] != 0x0D || b[len - 1] != 0x0A) {
        TRACE(2, "stq checksum error: type=%02X cs=%02X tail=%02X%02X%02X\n", type, cs, b[len - 3],
              b[len - 2], b[len - 1]);
        if (rawqueue* q = stq_queue(raw)) q->rejected = 1;
        return -1;
    }
    describe(raw, "SKYTRAQ 0x%02X  (%4d):", type, len);
    switch (type) {
    case ID_STQTIME: return decode_stqtime(raw);
    case ID_STQRAW: return decode_stqraw(raw);
    case ID_STQRAWX: return decode_stqrawx(raw);
    case ID_STQGPS: return decode_stqgps(raw);
    case ID_STQGLO: return decode_stqglo(raw);
    case ID_STQGLOE: return decode_stqgloe(raw);
    case ID_STQBDSD1:
    case ID_STQBDSD2: return decode_stqbds(raw);
    case ID_STQGENE: return decode_stqgene(raw);
    case ID_STQACK: return decode_stqack(raw, true);
    case ID_STQNACK: return decode_stqack(raw, false);
    default: return 0;
    }
}

namespace {

// Frame length from the header; false when too long.
bool stq_framelen(rawctr* raw, bool)
{
    int n = be_u2(raw->buff + 2);
    raw->len = n + 7;
    if (n <= STQ_MAXPAYLOAD) return true;
    TRACE(2, "stq message length error: len=%d\n", raw->len);
    return false;
}

const rawq_framing STQFRAMING = {STQSYNC, 2, STQ_HDRLEN, stq_framelen, decode_stq};

} // namespace

int input_stq(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_stq: data=%02x\n", data);
    return rawq_input(raw, stq_queue(raw), data, STQFRAMING);
}

int input_stqf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_stqf:\n");
    return rawq_inputf(raw, stq_queue(raw), fp, STQFRAMING);
}

// ---- command generator ------------------------------------------------------------

namespace {

// A rate argument: "1Hz" ... "20Hz" as their codes, else a decimal byte.
bool rate_byte(const char* s, uint8_t* b)
{
    static const char* const rates[] = {"1Hz", "2Hz", "4Hz", "5Hz", "10Hz", "20Hz"};
    for (int i = 0; i < 6; i++) {
        if (!std::strcmp(s, rates[i])) {
            *b = static_cast<uint8_t>(i);
            return true;
        }
    }
    return cmd_byte(s, b);
}

} // namespace

int gen_stq(const char* msg, uint8_t* buff)
{
    TRACE(4, "gen_stq: msg=%s\n", msg ? msg : "");
    cmdwords cmd;
    int narg = split_cmd(msg, &cmd);
    const char* const* args = cmd.w;
    if (narg < 1) return 0;

    struct command {
        const char* name;
        uint8_t id;
        int nargs;    // arguments after the identifier
        bool rate;    // argument 1 is a rate word
        int zeros;    // zero bytes after the arguments
    };
    static const command cmds[] = {
        {"RESTART", 0x01, 1, false, 13}, {"CFG-SERI", 0x05, 3, false, 0},
        {"CFG-FMT", 0x09, 2, false, 0},  {"CFG-RATE", 0x12, 7, true, 0},
        {"CFG-BIN", 0x1E, 8, true, 0},   {"GET-GLOEPH", 0x5B, 1, false, 0},
    };
    buff[0] = STQSYNC[0];
    buff[1] = STQSYNC[1];
    const command* c = nullptr;
    for (const command& k : cmds) {
        if (!std::strcmp(args[0], k.name)) c = &k;
    }
    if (!c) return 0;
    int n = 1 + c->nargs + c->zeros;
    be_set_u2(buff + 2, static_cast<uint16_t>(n));
    uint8_t* q = buff + STQ_HDRLEN;
    q[0] = c->id;
    for (int k = 1; k <= c->nargs; k++) {
        q[k] = 0;
        if (k >= narg) continue;
        if (!(k == 1 && c->rate ? rate_byte(args[k], &q[k]) : cmd_byte(args[k], &q[k]))) {
            TRACE(2, "gen_stq: invalid argument: %s\n", args[k]);
            return 0;
        }
    }
    std::memset(q + 1 + c->nargs, 0, static_cast<size_t>(c->zeros));
    uint8_t cs = 0;
    for (int i = 0; i < n; i++) cs ^= q[i];
    q[n] = cs;
    q[n + 1] = 0x0D;
    q[n + 2] = 0x0A;
    int len = n + 7;
    TRACE(4, "gen_stq: buff=\n");
    TRACEB(4, buff, len);
    return len;
}
