// Swift Navigation Binary Protocol: framing, sender filter, observations,
// GPS ionosphere, raw SBAS messages and the JSON-lines form. Ephemerides
// are in sbp_eph.cpp.
#include "receivers/sbp.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/rawqueue.h"

namespace {

constexpr uint16_t ID_MSGOBS = 0x004A;
constexpr uint16_t ID_GPSNAV_DEP_E = 0x0081;
constexpr uint16_t ID_GPSNAV_DEP_F = 0x0086;
constexpr uint16_t ID_GLONAV_DEP_D = 0x0088;
constexpr uint16_t ID_BDSNAV = 0x0089;
constexpr uint16_t ID_GPSNAV = 0x008A;
constexpr uint16_t ID_GLONAV = 0x008B;
constexpr uint16_t ID_GALNAV = 0x008D;
constexpr uint16_t ID_QZSSNAV = 0x008E;
constexpr uint16_t ID_GPSION = 0x0090;
constexpr uint16_t ID_GALNAV_DEP_A = 0x0095;
constexpr uint16_t ID_SBASRAW = 0x7777;

constexpr int OBS_HDRLEN = 11;  // observation payload: time and sequence
constexpr int OBS_RECLEN = 17;  // one observation record

// Signal table by SBP signal code (the numbering of the SBP signal list:
// Galileo E5 AltBOC 23-25, E5a 26-28, GLONASS P 29-30, QZSS L1 C/A 31,
// L2C 35-37, L5 38-40). Rows left zero (no system) give no satellite:
// QZSS L1C 32-34 and codes 41-63.
constexpr std::array<sbpsignal, 64> make_bandcode_map()
{
    std::array<sbpsignal, 64> m{};
    const sbpsignal rows[41] = {
        {CODE_L1C, SYS_GPS, 0}, {CODE_L2S, SYS_GPS, 1}, {CODE_L1C, SYS_SBS, 0},
        {CODE_L1C, SYS_GLO, 0}, {CODE_L2C, SYS_GLO, 1}, {CODE_L1P, SYS_GPS, 0},
        {CODE_L2P, SYS_GPS, 1}, {CODE_L2L, SYS_GPS, 1}, {CODE_L2X, SYS_GPS, 1},
        {CODE_L5I, SYS_GPS, 3}, {CODE_L5Q, SYS_GPS, 3}, {CODE_L5X, SYS_GPS, 3},
        {CODE_L2I, SYS_BDS, 0}, {CODE_L7I, SYS_BDS, 1}, {CODE_L1B, SYS_GAL, 0},
        {CODE_L1C, SYS_GAL, 0}, {CODE_L1X, SYS_GAL, 0}, {CODE_L6B, SYS_GAL, 4},
        {CODE_L6C, SYS_GAL, 4}, {CODE_L6X, SYS_GAL, 4}, {CODE_L7I, SYS_GAL, 2},
        {CODE_L7Q, SYS_GAL, 2}, {CODE_L7X, SYS_GAL, 2}, {CODE_L8I, SYS_GAL, 3},
        {CODE_L8Q, SYS_GAL, 3}, {CODE_L8X, SYS_GAL, 3}, {CODE_L5I, SYS_GAL, 3},
        {CODE_L5Q, SYS_GAL, 3}, {CODE_L5X, SYS_GAL, 3}, {CODE_L1P, SYS_GLO, 0},
        {CODE_L2P, SYS_GLO, 1}, {CODE_L1C, SYS_QZS, 0}, {},
        {},                     {},                     {CODE_L2S, SYS_QZS, 1},
        {CODE_L2L, SYS_QZS, 1}, {CODE_L2X, SYS_QZS, 1}, {CODE_L5I, SYS_QZS, 3},
        {CODE_L5Q, SYS_QZS, 3}, {CODE_L5X, SYS_QZS, 3}};
    for (int i = 0; i < 41; i++) m[i] = rows[i];
    return m;
}
constexpr std::array<sbpsignal, 64> pellorin_bandcode_map = make_bandcode_map();

// Lock time (ms) of each 4-bit lock indicator.
constexpr uint32_t rtcm_phase_lock_table[16] = {0,     32,    64,    128,    256,    512,
                                                1024,  2048,  4096,  8192,   16384,  32768,
                                                65536, 131072, 262144, 524288};

constexpr uint8_t sbas_preamb[3] = {0x53, 0x9A, 0xC6};

// Standard Base64 alphabet -> 6-bit value (others, "=" included, 0).
constexpr std::array<uint8_t, 256> make_decoding_table()
{
    std::array<uint8_t, 256> t{};
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; i++) t[static_cast<uint8_t>(a[i])] = static_cast<uint8_t>(i);
    return t;
}
constexpr std::array<uint8_t, 256> decoding_table = make_decoding_table();

// Moves the collected epoch of obuf into obs (valid satellites with a time)
// and empties obuf: 1 when a record moved, else 0.
int flushobuf(rawctr* raw)
{
    TRACE(3, "flushobuf: n=%d\n", static_cast<int>(raw->obuf.data.size()));
    raw->obs.data.clear();
    for (const obsrec& r : raw->obuf.data) {
        if (raw->obs.data.size() >= static_cast<size_t>(MAXOBS)) break;
        if (r.sat < 1 || r.sat > MAXSAT) continue;
        if (r.time.time == 0 && r.time.sec == 0.0) continue;
        raw->obs.data.push_back(r);  // capacity reserved by init_raw
    }
    raw->obuf.data.clear();
    return raw->obs.data.empty() ? 0 : 1;
}

// End of the data: the pending epoch (1), else -2.
int end_of_data(rawctr* raw)
{
    return flushobuf(raw) ? 1 : -2;
}

// Carrier-phase slip from the stored and the new lock indicator, with g the
// time (ms) since the previous observation of the signal.
int lock_slip(int prev, int cur, double g)
{
    double p = rtcm_phase_lock_table[prev & 15];
    double n = rtcm_phase_lock_table[cur & 15];
    if (n < p) return 1;
    if (n == p) return g >= p ? 1 : 0;
    return g > n ? 1 : 0;
}

// Observations (type 74): one message of an epoch.
int decode_msgobs(rawctr* raw)
{
    TRACE(4, "decode)msgobs: len=%d\n", raw->len);
    if (raw->len < SBP_HDRLEN + OBS_HDRLEN + 2) {
        TRACE(2, "decode_msgobs: frame length error: len=%d\n", raw->len);
        return -1;
    }
    const uint8_t* p = raw->buff + SBP_HDRLEN;
    uint32_t tow = le_u4(p);
    int32_t ns = le_i4(p + 4);
    int week = le_i2(p + 8);
    gnsstime t = gpst2time(adjgpsweek(week), tow * 0.001 + ns * 1e-9);
    double dt = std::fabs(timediff(t, raw->time));

    int stat = 0;
    if (dt > 1e-6) stat = flushobuf(raw);  // a new epoch: hand over the last

    bool obsall = raw->opt[0] && raw_opt(raw, "OBSALL");  // most runs have no options
    bool antaux = raw->opt[0] && raw_opt(raw, "ANT_AUX");
    int nrec = (raw->len - SBP_HDRLEN - OBS_HDRLEN - 2) / OBS_RECLEN;
    std::vector<obsrec>& buf = raw->obuf.data;

    for (int k = 0; k < nrec; k++) {
        const uint8_t* r = p + OBS_HDRLEN + OBS_RECLEN * k;
        uint8_t flags = r[14];
        int prn = r[15];
        int code = r[16];
        if ((flags & 0x80) && !obsall) continue;
        bool aux = code >= 59 && code <= 63;
        if (antaux != aux) continue;
        const sbpsignal* sig = sbp_signal(code);
        if (!sig) continue;  // no row: unknown signal
        int sat = satno(sig->sys, prn);
        if (!sat) continue;

        obsrec* rec = nullptr;
        for (obsrec& o : buf) {
            if (o.sat == sat) {
                rec = &o;
                break;
            }
        }
        int s = sig->slot;
        // Two signals of one slot (GPS L2 P(Y) and L2C, L1 C/A and L1 P, E5a
        // and E5 AltBOC, as a log converted from another make's base data
        // holds them): the first of the epoch keeps it. A later one would
        // overwrite it and, with the other's lock indicator stored for the
        // slot, flag a slip on it at every epoch.
        if (rec && rec->code[s] != CODE_NONE && rec->code[s] != sig->code) {
            TRACE(3, "decode_msgobs: signal slot taken: sat=%d slot=%d code=%d\n", sat, s, code);
            continue;
        }
        if (!rec) {
            if (buf.size() >= static_cast<size_t>(MAXOBS)) {
                raw_dropsat(raw, t, sat);
                continue;
            }
            static const obsrec empty{};
            rec = &buf.emplace_back(empty);  // a copy of a zero record is quicker than
                                             // zeroing in place; capacity reserved by init_raw
            rec->rcv = 1;
        }
        rec->time = t;
        rec->sat = static_cast<uint8_t>(sat);

        rec->pr[s] = (flags & 0x01) ? le_u4(r) * 0.02 : 0.0;
        rec->cp[s] = (flags & 0x02) ? le_i4(r + 4) + r[8] / 256.0 : 0.0;
        rec->dop[s] = (flags & 0x08) ? static_cast<float>(le_i2(r + 9) + r[11] / 256.0) : 0.0f;
        rec->snr[s] = static_cast<uint16_t>(r[12] * 0.25 / SNR_UNIT + 0.5);
        rec->code[s] = sig->code;
        if (flags & 0x02) {
            // The interval is the signal's own: for the records of the
            // second and later messages of an epoch the time since the
            // previous message is 0.
            int lock = r[13] & 15;
            uint8_t& prev = raw->halfc[sat - 1][s];
            gnsstime& tprev = raw->tobs[sat - 1][s];
            int slip = lock_slip(prev, lock, std::fabs(timediff(t, tprev)) * 1000.0);
            tprev = t;
            rec->lli[s] |= static_cast<uint8_t>(slip | ((flags & 0x04) ? 0 : 2));
            prev = static_cast<uint8_t>(lock);
        }
    }
    raw->time = t;
    return stat;
}

// GPS ionosphere parameters (type 144).
int decode_gpsion(rawctr* raw)
{
    if (raw->len <= 77) {
        TRACE(2, "decode_gpsion: frame length error: len=%d\n", raw->len);
        return -1;
    }
    const uint8_t* p = raw->buff + SBP_HDRLEN + 6;
    for (int i = 0; i < 8; i++) raw->nav.ion_gps[i] = le_r8(p + 8 * i);
    return 9;
}

// Raw SBAS message (type 0x7777).
int decode_snav(rawctr* raw)
{
    int week = 0;
    time2gpst(timeadd(raw->time, -1.0), &week);
    TRACE(4, "MSG_SBAS_RAW: len=%d\n", raw->len);
    if (raw->len <= 41) {
        TRACE(2, "MSG_SBAS_RAW frame length error: len=%d\n", raw->len);
        return -1;
    }
    const uint8_t* p = raw->buff + SBP_HDRLEN;
    int prn = p[0];
    if (prn < MINPRNSBS || prn > MAXPRNSBS) {
        TRACE(2, "MSG_SBAS_RAW PRN error: sat=%d\n", prn);
        return -1;
    }
    const sbpsignal* sig = sbp_signal(p[1]);
    if (!sig || sig->sys != SYS_SBS) {
        TRACE(2, "MSG_SBAS_RAW PRN error: code=%d\n", p[1]);
        return -1;
    }
    // the week comes from the observation time: none before the first epoch
    if (raw->time.time == 0) return 0;
    int tow = static_cast<int>(le_u4(p + 2) / 1000) - 1;
    raw->sbs.week = week;
    raw->sbs.tow = tow;
    raw->sbs.prn = static_cast<uint8_t>(prn);
    raw->sbs.msg[0] = sbas_preamb[((tow % 3) + 3) % 3];
    for (int k = 1; k <= 27; k++) {
        raw->sbs.msg[k] = static_cast<uint8_t>((p[5 + k] << 2) | (p[6 + k] >> 6));
    }
    raw->sbs.msg[28] = static_cast<uint8_t>(p[33] << 2);
    return 3;
}

// Reads the unsigned number after key in line (blanks before it allowed).
int json_uint(const char* line, const char* key, unsigned long* val)
{
    const char* p = std::strstr(line, key);
    if (!p) return 0;
    p += std::strlen(key);
    while (*p == ' ' || *p == '\t') p++;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    *val = std::strtoul(p, nullptr, 10);
    return 1;
}

// The resynchronisation queue (private state of format 5), or null.
rawqueue* sbp_queue(rawctr* raw)
{
    return raw->format == STRFMT_SBP ? static_cast<rawqueue*>(raw->rcv_data) : nullptr;
}

// One byte through the frame: the status of the frame it completes.
int sbp_byte(rawctr* raw, uint8_t data)
{
    if (raw->nbyte == 0) {
        raw->buff[0] = data;
        if (data == SBP_SYNC) raw->nbyte = 1;
        return 0;
    }
    raw->buff[raw->nbyte++] = data;
    if (raw->nbyte < SBP_HDRLEN) return 0;
    if (raw->nbyte == SBP_HDRLEN) raw->len = raw->buff[5] + SBP_HDRLEN + 2;
    if (raw->nbyte < raw->len) return 0;
    raw->nbyte = 0;
    return decode_sbp(raw);
}

// After a frame that failed its CRC, its bytes after the preamble are
// searched again.
void requeue_rejected(rawctr* raw, rawqueue* q, FILE* fp)
{
    if (!q || !q->rejected) return;
    q->rejected = 0;
    rawq_unget(q, raw->buff + 1, raw->len - 1, fp);
}

} // namespace

const sbpsignal* sbp_signal(int code)
{
    if (code < 0 || code > 63) return nullptr;
    return &pellorin_bandcode_map[static_cast<size_t>(code)];
}

int decode_sbp(rawctr* raw)
{
    uint16_t type = le_u2(raw->buff + 1);
    uint16_t sender = le_u2(raw->buff + 3);
    bool convbase = raw->opt[0] && raw_opt(raw, "CONVBASE");  // most runs have no options
    rawqueue* q = sbp_queue(raw);
    if ((sender == 0) != convbase) {
        // Ignored; if its CRC fails it may have been a false start, whose
        // bytes are searched again all the same.
        if (q && (raw->len < SBP_HDRLEN + 2 ||
                  rtk_crc16(raw->buff + 1, raw->len - 3) != le_u2(raw->buff + raw->len - 2))) {
            q->rejected = 1;
        }
        return 0;
    }

    TRACE(3, "decode_sbp: type=%04x len=%d\n", type, raw->len);
    if (raw->len < SBP_HDRLEN + 2 || raw->len > SBP_HDRLEN + SBP_MAXPAYLOAD + 2) return -1;
    uint16_t crc = rtk_crc16(raw->buff + 1, raw->len - 3);
    if (crc != le_u2(raw->buff + raw->len - 2)) {
        TRACE(2, "SBP checksum error: type=%04x len=%d\n", type, raw->len);
        if (q) q->rejected = 1;
        return -1;
    }
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "SBP 0x%04X (%4d):", type, raw->len);
    }
    switch (type) {
    case ID_MSGOBS: return decode_msgobs(raw);
    case ID_GPSNAV_DEP_E: return decode_gpsnav_dep_e(raw);
    case ID_GPSNAV_DEP_F: return decode_gpsnav_dep_f(raw);
    case ID_GLONAV_DEP_D: return decode_glonav_dep_d(raw);
    case ID_BDSNAV: return decode_bdsnav(raw);
    case ID_GPSNAV: return decode_gpsnav(raw);
    case ID_GLONAV: return decode_glonav(raw);
    case ID_GALNAV: return decode_galnav(raw);
    case ID_QZSSNAV: return decode_qzssnav(raw);
    case ID_GPSION: return decode_gpsion(raw);
    case ID_GALNAV_DEP_A: return decode_galnav_dep_a(raw);
    case ID_SBASRAW: return decode_snav(raw);
    default:
        TRACE(3, "decode_sbp: unused frame type=%04x len=%d\n", type, raw->len);
        return 0;
    }
}

int input_sbp(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_sbp: data=%02x\n", data);
    rawqueue* q = sbp_queue(raw);
    if (!q) return sbp_byte(raw, data);
    return rawq_feed(q, data, [raw, q](uint8_t d) {
        int stat = sbp_byte(raw, d);
        requeue_rejected(raw, q, nullptr);
        return stat;
    });
}

int input_sbpf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_sbpf:\n");
    if (raw->flag) {
        raw->tod = -1;
        raw->obuf.data.clear();
        raw->buff[0] = 0;
        raw->flag = 0;
    }
    rawqueue* q = sbp_queue(raw);
    rawq_check(q, fp);  // the file's bytes through the queue's read-ahead
    for (;;) {
        if (raw->nbyte == 0) {
            int i = 0;
            for (; i < SBP_SEARCH; i++) {
                int c = rawq_getc_ra(q, fp);
                if (c == EOF) return end_of_data(raw);
                raw->buff[0] = static_cast<uint8_t>(c);
                if (c == SBP_SYNC) break;
            }
            if (i >= SBP_SEARCH) return 0;
        }
        // Header, then payload and CRC. A frame cut short by the end of the
        // file has its bytes after the preamble searched again; without any
        // the file is done.
        size_t n = 1 + rawq_read_ra(q, fp, raw->buff + 1, SBP_HDRLEN - 1);
        if (n == static_cast<size_t>(SBP_HDRLEN)) {
            raw->len = raw->buff[5] + SBP_HDRLEN + 2;
            n += rawq_read_ra(q, fp, raw->buff + SBP_HDRLEN,
                              static_cast<size_t>(raw->len - SBP_HDRLEN));
        }
        raw->nbyte = 0;
        if (n < static_cast<size_t>(SBP_HDRLEN) || n < static_cast<size_t>(raw->len)) {
            raw->len = 0;
            if (!q || n <= 1) return end_of_data(raw);
            rawq_unget(q, raw->buff + 1, static_cast<int>(n) - 1, fp);
            continue;
        }
        int stat = decode_sbp(raw);
        requeue_rejected(raw, q, fp);
        raw->buff[0] = 0;
        raw->len = 0;
        return stat;
    }
}

int input_sbpjsonf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_sbpjsonf:\n");
    if (raw->flag) {
        raw->tod = -1;
        raw->obuf.data.clear();
        raw->flag = 0;
    }
    std::memset(raw->buff, 0, sizeof(raw->buff));
    char* line = reinterpret_cast<char*>(raw->buff);
    if (!std::fgets(line, MAXRAWLEN, fp)) return end_of_data(raw);

    unsigned long type = 0, sender = 0, crc = 0;
    if (!json_uint(line, "\"msg_type\":", &type) || !json_uint(line, "\"sender\":", &sender) ||
        !json_uint(line, "\"crc\":", &crc)) {
        return 0;
    }
    const char* key = std::strstr(line, "\"payload\":");
    if (!key) return 0;
    const char* q1 = std::strchr(key + std::strlen("\"payload\":"), '"');
    const char* q2 = q1 ? std::strchr(q1 + 1, '"') : nullptr;
    if (!q2) return 0;

    // Base64 payload; a length no SBP frame can carry is refused.
    const char* b64 = q1 + 1;
    int m = static_cast<int>(q2 - b64);
    int n = m / 2 + m / 4;
    if (m >= 1 && b64[m - 1] == '=') n--;
    if (m >= 2 && b64[m - 2] == '=') n--;
    if (m % 4 != 0 || n > SBP_MAXPAYLOAD) {
        TRACE(2, "SBP JSON payload length error: chars=%d\n", m);
        return -1;
    }
    uint8_t puPayloadTmp[256] = {};
    int nw = 0;
    for (int i = 0; i < m; i += 4) {
        uint32_t v = 0;
        for (int j = 0; j < 4; j++) {
            v = (v << 6) | decoding_table[static_cast<uint8_t>(b64[i + j])];
        }
        for (int j = 2; j >= 0 && nw < n; j--) puPayloadTmp[nw++] = static_cast<uint8_t>(v >> (8 * j));
    }

    raw->buff[0] = SBP_SYNC;
    le_set_u2(raw->buff + 1, static_cast<uint16_t>(type));
    le_set_u2(raw->buff + 3, static_cast<uint16_t>(sender));
    raw->buff[5] = static_cast<uint8_t>(n);
    std::memcpy(raw->buff + SBP_HDRLEN, puPayloadTmp, static_cast<size_t>(n));
    le_set_u2(raw->buff + SBP_HDRLEN + n, static_cast<uint16_t>(crc));
    raw->len = n + SBP_HDRLEN + 2;
    int stat = decode_sbp(raw);
    if (rawqueue* q = sbp_queue(raw)) q->rejected = 0;  // a line is not searched again
    raw->buff[0] = 0;
    raw->nbyte = raw->len = 0;
    return stat;
}
