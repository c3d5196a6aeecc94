// NovAtel OEM3 binary logs.
#include "receivers/oem3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/novatel.h"
#include "receivers/novatel_nav.h"

namespace {

constexpr uint8_t OEM3SYNC[3] = {0xAA, 0x44, 0x11};
constexpr int OEM3_MINLEN = OEM3HLEN + 1;  // header and checksum byte
constexpr int RGEB_OBSLEN = 44;
constexpr int RGED_OBSLEN = 20;
constexpr double LAM_L1 = 0.1902936727984;  // L1 wavelength (m)
constexpr double LAM_L2 = 0.2442102134246;  // L2 wavelength (m)

// Satellite system of a range-log status field: 1 GLONASS, 2 SBAS, else GPS.
int oem3_sys(uint32_t field)
{
    return field == 1 ? SYS_GLO : field == 2 ? SYS_SBS : SYS_GPS;
}

// Slip of one satellite and slot: the lock time grew less than the time
// passed, or the parity-known state changed. Stores time, lock time and
// parity state.
int oem3_slip(rawctr* raw, int sat, int idx, double lock, int parity)
{
    int slip = 0;
    gnsstime& prev = raw->tobs[sat - 1][idx];
    if (prev.time != 0) {
        double tt = timediff(raw->time, prev);
        slip = (tt > lock - raw->lockt[sat - 1][idx] + 0.05 ||
                parity != raw->halfc[sat - 1][idx])
                   ? 1
                   : 0;
    }
    prev = raw->time;
    raw->lockt[sat - 1][idx] = lock;
    raw->halfc[sat - 1][idx] = static_cast<uint8_t>(parity);
    return slip;
}

void oem3_store(rawctr* raw, int sat, int idx, double cp, double pr, double dop,
                uint16_t snr, int parity, int slip)
{
    raw_newepoch(raw, raw->time);
    obsrec* r = raw_obsrec(raw, raw->time, sat);
    if (!r) return;  // epoch full
    r->cp[idx] = cp;
    r->pr[idx] = pr;
    r->dop[idx] = static_cast<float>(dop);
    r->snr[idx] = snr;
    r->lli[idx] = static_cast<uint8_t>(((parity << 1) | slip) ^ 2);
    r->code[idx] = idx ? CODE_L2P : CODE_L1C;
}

int decode_repb(rawctr* raw)
{
    const uint8_t* p = raw->buff + OEM3HLEN;
    if (raw->len != 108) {
        TRACE(2, "oem3 repb length error: len=%d\n", raw->len);
        return -1;
    }
    int prn = static_cast<int>(le_u4(p));
    int sat = satno(SYS_GPS, prn);
    if (!sat) {
        TRACE(2, "oem3 repb satellite number error: prn=%d\n", prn);
        return -1;
    }
    ephrec eph;
    if (!oem_subframe_eph(p + 4, SYS_GPS, &eph)) {
        TRACE(2, "oem3 repb subframe error: prn=%d\n", prn);
        return -1;
    }
    if (!raw_opt(raw, "-EPHALL") && eph.iode == raw->nav.eph[sat - 1].iode) return 0;
    eph.sat = sat;
    return oem_storeeph(raw, eph, 0);
}

int decode_ionb(rawctr* raw)
{
    if (raw->len != 76) {
        TRACE(2, "oem3 ionb length error: len=%d\n", raw->len);
        return -1;
    }
    for (int i = 0; i < 8; i++) raw->nav.ion_gps[i] = le_r8(raw->buff + OEM3HLEN + 8 * i);
    return 9;
}

int decode_utcb(rawctr* raw)
{
    const uint8_t* p = raw->buff + OEM3HLEN;
    if (raw->len != 52) {
        TRACE(2, "oem3 utcb length error: len=%d\n", raw->len);
        return -1;
    }
    raw->nav.utc_gps[0] = le_r8(p);
    raw->nav.utc_gps[1] = le_r8(p + 8);
    raw->nav.utc_gps[2] = le_u4(p + 16);
    raw->nav.utc_gps[3] = adjgpsweek(static_cast<int>(le_u4(p + 20) & 0xFFFF));
    raw->nav.utc_gps[4] = le_i4(p + 28);
    return 9;
}

int decode_rgeb(rawctr* raw)
{
    const uint8_t* p = raw->buff + OEM3HLEN;
    if (raw->len < 32) {
        TRACE(2, "oem3 regb length error: len=%d nobs=%d\n", raw->len, 0);
        return -1;
    }
    int week = adjgpsweek(static_cast<int>(le_u4(p) & 0xFFFF));
    raw->time = gpst2time(week, le_r8(p + 4));
    uint32_t nobs = le_u4(p + 12);
    // exactly 32 + 44 n bytes, tested without forming 44 n
    uint32_t room = static_cast<uint32_t>(raw->len - 32);
    if (room % RGEB_OBSLEN != 0 || nobs != room / RGEB_OBSLEN) {
        TRACE(2, "oem3 regb length error: len=%d nobs=%u\n", raw->len, nobs);
        return -1;
    }
    raw_newepoch(raw, raw->time);  // an empty log: an empty epoch, not the last one again
    p += 20;  // the receiver self-test status at 28, the observations from 32
    for (uint32_t i = 0; i < nobs; i++, p += RGEB_OBSLEN) {
        uint32_t stat = le_u4(p + 40);
        int sys = oem3_sys((stat >> 15) & 7);
        int prn = static_cast<int>(le_u4(p));
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(2, "oem3 regb satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        int idx = (stat >> 20) & 1;
        int parity = (stat >> 10) & 1;
        double cn0 = le_r4(p + 32);
        int slip = oem3_slip(raw, sat, idx, le_r4(p + 36), parity);
        uint16_t snr = cn0 >= 0.0 && cn0 < 255.0 ? raw_snr(cn0) : 0;
        oem3_store(raw, sat, idx, -le_r8(p + 16), le_r8(p + 4), le_r4(p + 28), snr, parity,
                   slip);
    }
    return 1;
}

int decode_rged(rawctr* raw)
{
    const uint8_t* p = raw->buff + OEM3HLEN;
    if (raw->len < 24) {
        TRACE(2, "oem3 regd length error: len=%d nobs=%d\n", raw->len, 0);
        return -1;
    }
    int nobs = le_u2(p);
    int week = adjgpsweek(le_u2(p + 2));
    raw->time = gpst2time(week, le_u4(p + 4) / 100.0);
    int room = raw->len - 24;
    if (room % RGED_OBSLEN != 0 || nobs != room / RGED_OBSLEN) {
        TRACE(2, "oem3 regd length error: len=%d nobs=%d\n", raw->len, nobs);
        return -1;
    }
    raw_newepoch(raw, raw->time);
    p += 12;  // the receiver status at 20, the observations from 24
    for (int i = 0; i < nobs; i++, p += RGED_OBSLEN) {
        uint32_t w0 = le_u4(p), w1 = le_u4(p + 4), w2 = le_u4(p + 8), w3 = le_u4(p + 12),
                 w4 = le_u4(p + 16);
        int sys = oem3_sys((w4 >> 23) & 7);
        int prn = static_cast<int>(w0 & 0x3F);
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(2, "oem3 regd satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        int idx = (w4 >> 28) & 1;
        int parity = (w4 >> 18) & 1;
        double lock = (w0 >> 11) / 32.0;
        int slip = oem3_slip(raw, sat, idx, lock, parity);

        double pr = (static_cast<double>(w2 & 0xF) * 4294967296.0 + w3) / 128.0;
        double a = -(static_cast<int32_t>(w1) / 256.0);
        // the phase counter keeps the low 2^23 cycles: whole wraps come from
        // the range in cycles of the satellite's own carrier (GLONASS: of its
        // channel; in GPS cycles about one GLONASS phase in five was put
        // 2^23 cycles off)
        double lam = sys != SYS_GLO ? (idx ? LAM_L2 : LAM_L1)
                                    : CLIGHT / rangefreq(sat, idx ? CODE_L2P : CODE_L1C, &raw->nav);
        double cp = a + 8388608.0 * std::floor((pr / lam - a) / 8388608.0 + 0.5);
        double dop = (static_cast<int32_t>(w2) >> 4) / 256.0;
        uint16_t snr = raw_snr(((w0 >> 6) & 0x1F) + 20.0);
        oem3_store(raw, sat, idx, cp, pr, dop, snr, parity, slip);
    }
    return 1;
}

int decode_frmb(rawctr* raw)
{
    const uint8_t* p = raw->buff + OEM3HLEN;
    TRACE(3, "decode_frmb: len=%d\n", raw->len);
    if (raw->len < OEM3HLEN + 24 + 29) {
        TRACE(2, "oem3 frmb length error: len=%d\n", raw->len);
        return -1;
    }
    int week = adjgpsweek(static_cast<int>(le_u4(p) & 0xFFFF));
    double tow = le_r8(p + 4);
    raw->time = gpst2time(week, tow);
    if (le_u4(p + 20) != 250) return 0;  // not an SBAS frame
    uint32_t prn = le_u4(p + 12);
    if (prn < MINPRNSBS || prn > MAXPRNSBS) {
        TRACE(2, "oem3 frmb satellite number error: prn=%u\n", prn);
        return -1;
    }
    raw->sbs.week = week;
    raw->sbs.tow = static_cast<int>(tow);
    raw->sbs.prn = static_cast<uint8_t>(prn);
    std::memcpy(raw->sbs.msg, p + 24, 29);
    return 3;
}

// Frame length from the header: -1 (byte count reset) when it cannot hold
// a header and checksum or does not fit the buffer.
int oem3_length(rawctr* raw)
{
    raw->len = static_cast<int>(std::min<uint32_t>(le_u4(raw->buff + 8), 0x7FFFFFFF));
    if (raw->len < OEM3_MINLEN || raw->len > MAXRAWLEN) {
        TRACE(2, "oem3 length error: len=%d\n", raw->len);
        raw->nbyte = 0;
        return -1;
    }
    return 0;
}

} // namespace

int decode_oem3(rawctr* raw)
{
    int type = static_cast<int>(le_u4(raw->buff + 4));
    TRACE(3, "decode_oem3: type=%3d len=%d\n", type, raw->len);

    uint8_t cs = 0;
    for (int i = 0; i < raw->len - 1; i++) cs ^= raw->buff[i];
    if (cs != raw->buff[raw->len - 1]) {
        TRACE(2, "oem3 checksum error: type=%3d len=%d\n", type, raw->len);
        return -1;
    }
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "OEM3 %4d (%4d):", type, raw->len);
    }
    switch (type) {
    case ID_OEM3_REPB: return decode_repb(raw);
    case ID_OEM3_IONB: return decode_ionb(raw);
    case ID_OEM3_UTCB: return decode_utcb(raw);
    case ID_OEM3_RGEB: return decode_rgeb(raw);
    case ID_OEM3_FRMB: return decode_frmb(raw);
    case ID_OEM3_RGED: return decode_rged(raw);
    default: return 0;
    }
}

int input_oem3(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_oem3: data=%02x\n", data);

    if (raw->nbyte == 0) {
        raw_sync(raw, data, OEM3SYNC, 3);
        return 0;
    }
    raw->buff[raw->nbyte++] = data;

    if (raw->nbyte == OEM3HLEN && oem3_length(raw) < 0) return -1;
    if (raw->nbyte < OEM3HLEN || raw->nbyte < raw->len) return 0;
    raw->nbyte = 0;
    return decode_oem3(raw);
}

int input_oem3f(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_oem3f:\n");

    if (raw->nbyte == 0) {
        int r = raw_syncf(raw, fp, OEM3SYNC, 3, 0);
        if (r <= 0) return r;
    }
    raw->nbyte = 0;
    if (std::fread(raw->buff + 3, 1, OEM3HLEN - 3, fp) < static_cast<size_t>(OEM3HLEN - 3)) {
        return -2;
    }
    if (oem3_length(raw) < 0) return -1;
    size_t rest = static_cast<size_t>(raw->len - OEM3HLEN);
    if (std::fread(raw->buff + OEM3HLEN, 1, rest, fp) < rest) return -2;
    return decode_oem3(raw);
}
