// Hemisphere binary decoder: framing, the raw-measurement messages 66, 76
// and 96 with the completion of the mod-8192 carrier phases, and the
// ephemeris, SBAS, ionosphere/UTC and position messages.
#include "receivers/hemis.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bits.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/navframe.h"
#include "receivers/obsindex.h"
#include "receivers/rawqueue.h"

namespace {

constexpr uint8_t CRESSYNC[4] = {0x24, 0x42, 0x49, 0x4E};  // "$BIN"

constexpr int ID_CRESPOS = 1;
constexpr int ID_CRESGLOEPH = 65;
constexpr int ID_CRESGLORAW = 66;
constexpr int ID_CRESRAW2 = 76;
constexpr int ID_CRESWAAS = 80;
constexpr int ID_CRESIONUTC = 94;
constexpr int ID_CRESEPH = 95;
constexpr int ID_CRESRAW = 96;

constexpr double P2_19 = 1.9073486328125e-6;  // 2^-19
constexpr double P2_12 = 0.000244140625;      // 2^-12
constexpr double PHASEWRAP = 8192.0;          // phase ambiguity (cycles)

rawqueue* cres_queue(rawctr* raw);

// Data bytes of a frame (after the 8-byte header).
const uint8_t* cres_data(const rawctr* raw) { return raw->buff + CRES_HDRLEN; }

bool opt_set(const rawctr* raw, const char* word) { return raw_opt(raw, word) != nullptr; }

// SNR field of a signal-strength count n with the message's scale:
// 10 log10(n scale) + 30 dB-Hz, 0 for a count of 0.
uint16_t cres_snr(unsigned n, double scale)
{
    return n ? raw_snr(10.0 * std::log10(n * scale) + 30.0) : 0;
}

// The same from a table per scale: the 12-bit counts of messages 66/76
// (L1 and L2 scales) and the 8-bit counts of message 96.
struct snrtable {
    uint16_t v[4096];
    explicit snrtable(double scale)
    {
        for (unsigned n = 0; n < 4096; n++) v[n] = cres_snr(n, scale);
    }
};
uint16_t cres_snr12(unsigned n, bool l2)
{
    static const snrtable l1tab(0.1024), l2tab(0.1164);
    return (l2 ? l2tab : l1tab).v[n & 0xFFF];
}
uint16_t cres_snr8(unsigned n)
{
    static const snrtable tab(0.8192);
    return tab.v[n & 0xFF];
}

// Epoch time of a raw message: the time of week rounded to the ms; *d the
// time-tag correction in metres (-TTCORR), else 0, to be subtracted from
// ranges (and, as d f / c cycles, from phases). A range is c times the
// reception time tag less the transmission time, so moving the tag by
// t - tow moves the range by (t - tow) c: a tag rounded down shortens it.
gnsstime cres_epoch(const rawctr* raw, int week, double tow, double* d)
{
    double t = std::floor(tow * 1000.0 + 0.5) / 1000.0;
    *d = opt_set(raw, "-TTCORR") ? (tow - t) * CLIGHT : 0.0;
    return gpst2time(week, t);
}

// Slip bit of a lock counter against the one kept for satellite and slot;
// no slip before the first message time. The counter is kept in any case.
// The 8-bit counter steps on at each slip, so any change is one: a rise,
// the step from 255 to 0, or another count after the channel lost the
// satellite and found it again.
int cres_slip(rawctr* raw, int sat, int slot, unsigned cnt)
{
    double& prev = raw->lockt[sat - 1][slot];
    int slip = raw->time.time != 0 && static_cast<int>(cnt) != static_cast<int>(prev) ? 1 : 0;
    prev = cnt;
    return slip;
}

// Carrier phase (cycles) from the phase bits of W2/W3 and the pseudorange
// pr (m) with fc the carrier frequency over c (cycles/m): the multiple of
// 8192 cycles nearest to the range. 0 without a known frequency.
double cres_phase(uint32_t w2, uint32_t w3, double pr, double fc)
{
    if (fc <= 0.0) return 0.0;
    uint32_t word = (w2 & 0xFE000000u) | ((w3 & 0xFFFF0000u) >> 7);
    double p = pr * fc;
    double l = word * P2_19 + std::floor(p * (1.0 / PHASEWRAP)) * PHASEWRAP;
    if (l - p < -PHASEWRAP / 2) l += PHASEWRAP;
    else if (l - p > PHASEWRAP / 2) l -= PHASEWRAP;
    return l;
}

// One signal of a channel of messages 66/76 into slot of rec. blk: the
// block W1 W2 W3; pr the signal's pseudorange (m, 0 none); fc its carrier
// frequency over c (0 unknown: no phase, no half-cycle mark); slot 1 takes
// the L2 SNR scale.
void cres_signal(rawctr* raw, obsrec* rec, int slot, const uint8_t* blk, double pr,
                 double fc, double d, uint8_t code)
{
    uint32_t w1 = le_u4(blk), w2 = le_u4(blk + 4), w3 = le_u4(blk + 8);
    double l = pr != 0.0 ? cres_phase(w2, w3, pr, fc) : 0.0;
    double dop = ((w2 >> 1) & 0x7FFFFF) / 512.0;
    if ((w2 >> 24) & 1) dop = -dop;
    int lli = cres_slip(raw, rec->sat, slot, (w1 >> 24) & 0xFF);
    if (((w1 >> 12) & 7) && fc > 0.0) lli |= 2;

    rec->pr[slot] = pr != 0.0 ? pr - d : 0.0;
    rec->cp[slot] = l != 0.0 ? l - d * fc : 0.0;
    rec->dop[slot] = static_cast<float>(-dop);
    rec->snr[slot] = cres_snr12(w1, slot == 1);
    rec->lli[slot] = static_cast<uint8_t>(lli);
    rec->code[slot] = code;
}

// One channel of messages 66/76: M word m, L1 block l1, L2 block l2 (null:
// none) of satellite sat with carrier frequencies f1, f2 (Hz).
void cres_channel(rawctr* raw, obsindex& idx, gnsstime time, int sat, uint32_t m,
                  const uint8_t* l1, const uint8_t* l2, double f1, double f2, double d)
{
    obsrec* rec = idx.get(raw, time, sat);
    if (!rec) return;
    rec->time = time;
    double base = (m >> 13) * 256.0;
    double p1 = base + (le_u4(l1 + 8) & 0xFFFF) / 256.0;
    cres_signal(raw, rec, 0, l1, p1, f1 / CLIGHT, d, CODE_L1C);
    if (l2) {
        double part = (le_u4(l2 + 8) & 0xFFFF) / 256.0;
        double p2 = 0.0;
        if (part != 0.0) {
            p2 = part + base;
            if (p2 - p1 < -128.0) p2 += 256.0;
            else if (p2 - p1 > 128.0) p2 -= 256.0;
        }
        cres_signal(raw, rec, 1, l2, p2, f2 / CLIGHT, d, CODE_L2P);
    } else {
        obs_clearslot(rec, 1);
    }
    obs_clearslot(rec, 2);
    obs_clearslot(rec, 3);
}

// GPS below PRN 33, SBAS otherwise.
int gps_or_sbas(int prn) { return satno(prn < 33 ? SYS_GPS : SYS_SBS, prn); }

// ---- messages ----------------------------------------------------------------

int decode_crespos(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_crespos: len=%d\n", raw->len);
    if (raw->len != 64) {
        TRACE(2, "crescent bin 1 message length error: len=%d\n", raw->len);
        return -1;
    }
    if (gettracelevel() >= 3) {
        int mode = le_u2(p + 48);
        int q = mode == 6 ? 1 : (mode == 5 || mode > 6) ? 2 : mode >= 2 ? 5 : 0;
        char tstr[64];
        time2str(gpst2time(le_u2(p + 2), le_r8(p + 4)), tstr, 3);
        TRACE(3, "$BIN1 %s %13.9f %14.9f %10.4f %4d %3d %.3f\n", tstr, le_r8(p + 12),
              le_r8(p + 20), le_r4(p + 28), q, p[1], le_r4(p + 44));
    }
    return 0;
}

int decode_cresraw(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_cresraw: len=%d\n", raw->len);
    if (raw->len != 312) {
        TRACE(2, "crescent bin 96 message length error: len=%d\n", raw->len);
        return -1;
    }
    double d;
    gnsstime time = cres_epoch(raw, le_u2(p + 2), le_r8(p + 4), &d);
    raw->obs.data.clear();
    raw->obs.flag = 0;
    obsindex idx(raw);
    for (int i = 0; i < 12; i++) {
        const uint8_t* q = p + 12 + 24 * i;
        uint32_t a = le_u4(q);
        int32_t b = le_i4(q + 4);
        int prn = a & 0xFF;
        if (prn == 0) continue;
        int sat = gps_or_sbas(prn);
        if (!sat) {
            TRACE(2, "creasent bin 96 satellite number error: prn=%d\n", prn);
            continue;
        }
        obsrec* rec = idx.get(raw, time, sat);
        if (!rec) break;
        rec->time = time;
        rec->pr[0] = le_r8(q + 8) - d;
        rec->cp[0] = (b & 1) ? (le_r8(q + 16) - d) * (FREQ1 / CLIGHT) : 0.0;
        // the range rate is the signed field of bits 4-31 (bit 0 the phase
        // flag): an arithmetic shift, as a division would move a negative
        // rate with the flag set one unit toward zero
        rec->dop[0] = static_cast<float>((b >> 4) * (-P2_12) * (FREQ1 / CLIGHT));
        rec->snr[0] = cres_snr8(a >> 8);
        rec->lli[0] = static_cast<uint8_t>(cres_slip(raw, sat, 0, (a >> 24) & 0xFF));
        rec->code[0] = CODE_L1C;
        for (int k = 1; k < NFREQ; k++) obs_clearslot(rec, k);
    }
    raw->time = time;
    return 1;
}

int decode_cresraw2(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_cresraw2: len=%d\n", raw->len);
    if (raw->len != 460) {
        TRACE(2, "crescent bin 76 message length error: len=%d\n", raw->len);
        return -1;
    }
    int stat = opt_set(raw, "-ENAGLO") ? 0 : 1;
    double d;
    gnsstime time = cres_epoch(raw, le_u2(p + 8), le_r8(p), &d);
    // a new time starts an empty epoch, the same time adds to the one held
    // (a satellite beyond the full epoch is left out by obsindex, counted)
    raw_newepoch(raw, time);
    obsindex idx(raw);
    for (int ch = 0; ch < 15; ch++) {
        uint32_t m = le_u4(p + 340 + 4 * ch);
        int prn = m & 0xFF;
        if (prn == 0) continue;
        int sat = gps_or_sbas(prn);
        if (!sat) {
            TRACE(2, "creasent bin 76 satellite number error: prn=%d\n", prn);
            continue;
        }
        cres_channel(raw, idx, time, sat, m, p + 160 + 12 * ch, ch < 12 ? p + 16 + 12 * ch : nullptr,
                     FREQ1, FREQ2, d);
    }
    raw->time = time;
    return stat;
}

int decode_cregloraw(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_cregloraw: len=%d\n", raw->len);
    if (!opt_set(raw, "-ENAGLO")) return 0;
    if (raw->len != 364) {
        TRACE(2, "crescent bin 66 message length error: len=%d\n", raw->len);
        return -1;
    }
    double d;
    gnsstime time = cres_epoch(raw, le_u2(p + 8), le_r8(p), &d);
    // a new time starts an empty epoch, the same time adds to the one held
    // (a satellite beyond the full epoch is left out by obsindex, counted)
    raw_newepoch(raw, time);
    obsindex idx(raw);
    for (int ch = 0; ch < 12; ch++) {
        uint32_t m = le_u4(p + 304 + 4 * ch);
        int slot = m & 0xFF;
        if (slot == 0) continue;
        int sat = satno(SYS_GLO, slot);
        if (!sat) {
            TRACE(2, "creasent bin 66 satellite number error: prn=%d\n", slot);
            continue;
        }
        double f1 = sat2freq(sat, CODE_L1C, &raw->nav);
        double f2 = sat2freq(sat, CODE_L2C, &raw->nav);
        cres_channel(raw, idx, time, sat, m, p + 16 + 12 * ch, p + 160 + 12 * ch, f1, f2, d);
    }
    raw->time = time;
    return 1;
}

int decode_cregloeph(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_cregloeph: len=%d\n", raw->len);
    if (!opt_set(raw, "-ENAGLO")) return 0;
    if (raw->len < CRES_HDRLEN + 68 + 4) {
        TRACE(2, "crescent bin 65 message length error: len=%d\n", raw->len);
        return -1;
    }
    int slot = p[0];
    int sat = satno(SYS_GLO, slot);
    if (!sat) {
        TRACE(2, "creasent bin 65 satellite number error: prn=%d\n", slot);
        return -1;
    }
    uint8_t* store = raw->subfrm[sat - 1];
    for (int k = 1; k <= 5; k++) {
        const uint8_t* q = p + 8 + 12 * (k - 1);
        uint8_t str[10];
        for (int w = 0; w < 2; w++) {
            uint32_t v = le_u4(q + 4 * w);
            for (int j = 0; j < 4; j++) str[4 * w + j] = static_cast<uint8_t>(v >> (24 - 8 * j));
        }
        uint32_t v3 = le_u4(q + 8);
        str[8] = static_cast<uint8_t>(v3 >> 24);
        str[9] = static_cast<uint8_t>(v3 >> 16);
        int no = static_cast<int>(getbitu(str, 1, 4));
        if (no != k) {
            TRACE(2, "creasent bin 65 string no error: sat=%2d no=%d %d\n", sat, k, no);
            return -1;
        }
        std::memcpy(store + 10 * (k - 1), str, 10);
    }
    // the frequency channel goes into the channel table at once: the phases
    // of bin 66 and the header's slot/channel line need it before the first
    // epoch gives the frame its time
    int fcn = static_cast<int>(p[1]) - 8;
    raw_glofcn(raw, slot, fcn);
    // the frame time is taken near the receiver time: none before the first
    // epoch (the strings stay stored)
    if (raw->time.time == 0) return 0;
    gephrec geph{};
    geph.tof = raw->time;
    if (!decode_glostr(store, &geph, nullptr) || geph.sat != sat) return -1;
    if (!glo_ephfcn(&raw->nav, slot, &fcn, "creasent bin 65")) return 0;
    geph.frq = fcn;
    gephrec& old = raw->nav.geph[slot - 1];
    if (!opt_set(raw, "-EPHALL") && same_geph(geph, old)) return 0;
    old = geph;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_creseph(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_creseph: len=%d\n", raw->len);
    if (raw->len != 140) {
        TRACE(2, "crescent bin 95 message length error: len=%d\n", raw->len);
        return -1;
    }
    int prn = le_u2(p);
    int sat = satno(SYS_GPS, prn);
    if (!sat) {
        TRACE(2, "crescent bin 95 satellite number error: prn=%d\n", prn);
        return -1;
    }
    uint8_t* store = raw->subfrm[sat - 1];
    for (int i = 0; i < 30; i++) {
        uint32_t w = le_u4(p + 8 + 4 * i);
        store[3 * i] = static_cast<uint8_t>(w >> 22);
        store[3 * i + 1] = static_cast<uint8_t>(w >> 14);
        store[3 * i + 2] = static_cast<uint8_t>(w >> 6);
    }
    ephrec eph{};
    if (!decode_frame(store, SYS_GPS, &eph, nullptr, nullptr, nullptr)) {
        TRACE(2, "crescent bin 95 navigation frame error: prn=%d\n", prn);
        return -1;
    }
    ephrec& old = raw->nav.eph[sat - 1];
    if (!opt_set(raw, "-EPHALL") && eph.iode == old.iode) return 0;
    eph.sat = sat;
    old = eph;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_creswaas(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_creswaas: len=%d\n", raw->len);
    if (raw->len != 52) {
        TRACE(2, "creasent bin 80 message length error: len=%d\n", raw->len);
        return -1;
    }
    int prn = le_u2(p);
    if (prn < MINPRNSBS || prn > MAXPRNSBS) {
        TRACE(2, "creasent bin 80 satellite number error: prn=%d\n", prn);
        return -1;
    }
    // the week comes from the receiver time: none before the first epoch
    if (raw->time.time == 0) return 0;
    int week;
    double tow0 = time2gpst(raw->time, &week);
    uint32_t tow = le_u4(p + 4);
    if (tow0 - 302400.0 > tow) week++;
    else if (tow > tow0 + 302400.0) week--;
    raw->sbs.prn = static_cast<uint8_t>(prn);
    raw->sbs.tow = static_cast<int32_t>(tow);
    raw->sbs.week = week;
    for (int i = 0; i < 7; i++) {
        uint32_t w = le_u4(p + 8 + 4 * i);
        for (int j = 0; j < 4; j++) raw->sbs.msg[4 * i + j] = static_cast<uint8_t>(w >> (24 - 8 * j));
    }
    raw->sbs.msg[28] = static_cast<uint8_t>((le_u4(p + 36) >> 24) & 0xC0);
    return 3;
}

int decode_cresionutc(rawctr* raw)
{
    const uint8_t* p = cres_data(raw);
    TRACE(4, "decode_cresionutc: len=%d\n", raw->len);
    if (raw->len != 108) {
        TRACE(2, "crescent bin 94 message length error: len=%d\n", raw->len);
        return -1;
    }
    for (int i = 0; i < 8; i++) raw->nav.ion_gps[i] = le_r8(p + 8 * i);
    raw->nav.utc_gps[0] = le_r8(p + 64);
    raw->nav.utc_gps[1] = le_r8(p + 72);
    raw->nav.utc_gps[2] = le_u4(p + 80);
    raw->nav.utc_gps[3] = le_u2(p + 84);
    raw->nav.utc_gps[4] = le_i2(p + 90);
    return 9;
}

} // namespace

int decode_cres(rawctr* raw)
{
    const uint8_t* b = raw->buff;
    int type = le_u2(b + 4);
    int len = raw->len;
    TRACE(3, "decode_cres: type=%2d len=%d\n", type, len);

    uint32_t acc = 0;  // the sum modulo 65536: summed wide, cut at the end
    for (int i = CRES_HDRLEN; i < len - 4; i++) acc += b[i];
    uint16_t sum = static_cast<uint16_t>(acc);
    TRACE(4, "checksum=%02X%02X %02X%02X:%02X%02X\n", sum >> 8, sum & 0xFF, b[len - 3],
          b[len - 4], b[len - 2], b[len - 1]);
    if (le_u2(b + len - 4) != sum || b[len - 2] != 0x0D || b[len - 1] != 0x0A) {
        TRACE(2, "crescent checksum error: type=%2d len=%d\n", type, len);
        if (rawqueue* q = cres_queue(raw)) q->rejected = 1;
        return -1;
    }
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "HEMIS %2d (%4d):", type, len);
    }
    switch (type) {
    case ID_CRESPOS: return decode_crespos(raw);
    case ID_CRESGLOEPH: return decode_cregloeph(raw);
    case ID_CRESGLORAW: return decode_cregloraw(raw);
    case ID_CRESRAW2: return decode_cresraw2(raw);
    case ID_CRESWAAS: return decode_creswaas(raw);
    case ID_CRESIONUTC: return decode_cresionutc(raw);
    case ID_CRESEPH: return decode_creseph(raw);
    case ID_CRESRAW: return decode_cresraw(raw);
    default: return 0;
    }
}

namespace {

rawqueue* cres_queue(rawctr* raw)
{
    return raw->format == STRFMT_CRES ? static_cast<rawqueue*>(raw->rcv_data) : nullptr;
}

// Frame length from the header; false when too long.
bool cres_framelen(rawctr* raw, bool file)
{
    int n = le_u2(raw->buff + 6);
    raw->len = n + 12;
    if (n <= CRES_MAXDATA) return true;
    if (file) TRACE(2, "crescent length error: len=%d\n", raw->len);
    else TRACE(2, "cresent length error: len=%d\n", raw->len);
    return false;
}

const rawq_framing CRESFRAMING = {CRESSYNC, 4, CRES_HDRLEN, cres_framelen, decode_cres};

} // namespace

int input_cres(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_cres: data=%02x\n", data);
    return rawq_input(raw, cres_queue(raw), data, CRESFRAMING);
}

int input_cresf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_cresf:\n");
    return rawq_inputf(raw, cres_queue(raw), fp, CRESFRAMING);
}
