// NVS BINR decoder: DLE/ETX framing, raw measurements, GPS and GLONASS
// ephemerides, GPS ionosphere and UTC parameters, SBAS messages, and the
// command generator.
#include "receivers/nvs.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/trace.h"
#include "orbit/sbs.h"
#include "receivers/cmdtext.h"
#include "receivers/lefield.h"
#include "receivers/obsindex.h"
#include "receivers/rawqueue.h"

namespace {

constexpr int ID_XF5RAW = 0xF5;
constexpr int ID_XF7EPH = 0xF7;
constexpr int ID_XE5BIT = 0xE5;
constexpr int ID_X4AIONO = 0x4A;
constexpr int ID_X4BTIME = 0x4B;

constexpr int NVS_TAIL = 2;  // closing DLE ETX

// Accuracy index of a URA in metres.
int uraindex(int ura)
{
    static const int lim[] = {5, 7, 10, 14, 25, 49, 97, 193, 385, 769, 1537, 3073};
    if (ura < 3) return 0;
    if (ura == 3) return 1;
    for (int i = 0; i < 12; i++) {
        if (ura < lim[i]) return i + 2;
    }
    return ura <= 6144 ? 14 : 15;
}

// ---- 0x4A, 0x4B: ionosphere and time parameters ------------------------------------

int decode_x4aiono(rawctr* raw)
{
    TRACE(4, "decode_x4aiono: len=%d\n", raw->len);
    if (raw->len < 34 + NVS_TAIL) {
        TRACE(2, "nvs x4aiono length error: len=%d\n", raw->len);
        return -1;
    }
    for (int i = 0; i < 8; i++) raw->nav.ion_gps[i] = le_r4(raw->buff + 2 + 4 * i);
    return 9;
}

int decode_x4btime(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    TRACE(4, "decode_x4btime: len=%d\n", raw->len);
    if (raw->len < 25 + NVS_TAIL) {
        TRACE(2, "nvs x4btime length error: len=%d\n", raw->len);
        return -1;
    }
    raw->nav.utc_gps[1] = le_r8(p + 2);
    raw->nav.utc_gps[0] = le_r8(p + 10);
    raw->nav.utc_gps[2] = le_i4(p + 18);
    raw->nav.utc_gps[3] = le_i2(p + 22);
    raw->nav.utc_gps[4] = le_i1(p + 24);
    return 9;
}

// ---- 0xE5: SBAS message bits ------------------------------------------------------------

int decode_xe5bit(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    TRACE(4, "decode_xe5bit: len=%d\n", raw->len);
    if (raw->len < 3 + NVS_TAIL) {
        TRACE(2, "nvs xf5bit message too short (expected at least %d)\n", 3 + NVS_TAIL);
        return -1;
    }
    unsigned nblk = p[2];
    if (nblk > 15) {
        TRACE(2, "nvs xf5bit message error: data blocks %u\n", nblk);
        return -1;
    }
    int j = 1;
    for (unsigned i = 0; i < nblk; i++) {
        if (raw->len < j + 10) {
            TRACE(2, "nvs xf5bit message too short (expected at least %d)\n", j + 10);
            return -1;
        }
        const uint8_t* b = p + j + 2;
        int type = b[1];
        if (type == 1) {
            j += 19;
        } else if (type == 2) {
            j += 47;
        } else if (type == 4) {
            // PRN at b + 2, eight words from b + 7, then DLE ETX
            if (raw->len < j + 2 + 7 + 32 + NVS_TAIL) {
                TRACE(2, "nvs xf5bit message too short (expected at least %d)\n",
                      j + 2 + 7 + 32 + NVS_TAIL);
                return -1;
            }
            uint32_t words[8];
            for (int k = 0; k < 8; k++) words[k] = le_u4(b + 7 + 4 * k);
            words[7] >>= 6;  // its 26 bits to the low end
            return sbsdecodemsg(raw->time, b[2] + 120, words, &raw->sbs) ? 3 : 0;
        } else {
            TRACE(2, "nvs xf5bit SNS type unknown (got %d)\n", type);
            return -1;
        }
    }
    return 0;
}

// ---- 0xF5: raw measurements -----------------------------------------------------------

int decode_xf5raw(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    TRACE(4, "decode_xf5raw: len=%d\n", raw->len);
    if (raw->len < 31 || (raw->len - 31) % 30) {
        TRACE(2, "nvs xf5raw len=%d seems not be correct\n", raw->len);
        return -1;
    }
    int week = le_u2(p + 10);
    if (week >= 4096) {
        TRACE(2, "nvs xf5raw obs week error: week=%d\n", week);
        return -1;
    }
    week = adjgpsweek(week);
    int n = (raw->len - 31) / 30;
    double tow = le_r8(p + 2), tcorr = le_r8(p + 12);
    double tms = 10.0 * std::floor((tow + tcorr) / 10.0 + 0.5);
    gnsstime time = gpst2time(week, tms * 0.001);
    double offset = raw_tadj(raw, time);
    if (offset != 0.0) time = timeadd(time, -offset);
    double dt = timediff(time, raw->time);
    if (raw->time.time != 0 && std::fabs(dt) > 86400.0) {
        char tstr[64];
        TRACE(2, "nvs xf5raw time tag jump warning: time=%s\n", time2str(time, tstr, 3));
    }
    if (std::fabs(dt) < 0.001) {
        char tstr[64];
        TRACE(2, "nvs xf5raw time tag duplicated: time=%s\n", time2str(time, tstr, 3));
        return 0;
    }
    double prcorr = (tow + tcorr - tms) * CLIGHT * 0.001;  // range of the time-tag rounding
    raw->obs.data.clear();
    raw->obs.flag = 0;
    obsindex idx(raw);
    for (int i = 0; i < n; i++) {
        const uint8_t* q = p + 29 + 30 * i;
        int kind = q[0], prn = q[1], sys;
        if (kind == 2) {
            sys = SYS_GPS;
        } else if (kind == 1) {
            sys = SYS_GLO;
        } else if (kind == 4) {
            sys = SYS_SBS;
            prn += 120;
        } else {
            sys = SYS_NONE;
        }
        int sat = sys ? satno(sys, prn) : 0;
        if (!sat) {
            TRACE(2, "nvs xf5raw satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        double cp = le_r8(q + 4), pr = le_r8(q + 12), dop = le_r8(q + 20);
        if (!(std::fabs(cp) <= 1e10) || !(std::fabs(pr) <= 1e10) || !(std::fabs(dop) <= 1e5)) {
            TRACE(2, "nvs xf5raw obs range error: sat=%2d L1=%12.5e P1=%12.5e D1=%12.5e\n", sat,
                  cp, pr, dop);
            continue;
        }
        obsrec* rec = idx.get(raw, time, sat);
        if (!rec) continue;  // the epoch is full: counted for the program's warning
        int fcn = le_i1(q + 2);  // GLONASS channel, signed
        if (sys == SYS_GLO) raw_glofcn(raw, prn, fcn);
        double f = sys == SYS_GLO ? 1602.0e6 + fcn * 562.5e3 : 1575.42e6;
        rec->code[0] = CODE_L1C;
        rec->snr[0] = raw_snr(le_i1(q + 3));
        rec->cp[0] = cp - offset * f;
        rec->pr[0] = pr * CLIGHT * 0.001 - prcorr - offset * CLIGHT;
        rec->dop[0] = static_cast<float>(dop);
        uint8_t& prev = raw->halfc[sat - 1][0];
        uint8_t flags = q[28];
        rec->lli[0] = static_cast<uint8_t>((flags & 8) && !(prev & 8) ? 1 : 0);
        prev = flags;
        for (int k = 1; k < NSLOT; k++) obs_clearslot(rec, k);
    }
    raw->time = time;
    return 1;
}

// ---- 0xF7: ephemerides ------------------------------------------------------------------

int decode_gpseph(rawctr* raw, int sat)
{
    const uint8_t* p = raw->buff;
    TRACE(4, "decode_ephem: sat=%2d\n", sat);
    if (raw->len < 140 + NVS_TAIL) {  // fields up to offset 139
        TRACE(2, "nvs xf7eph length error: len=%d\n", raw->len);
        return -1;
    }
    int week = le_u2(p + 138);
    if (week >= 4096) {
        TRACE(2, "nvs gps ephemeris week error: sat=%2d week=%d\n", sat, week);
        return -1;
    }
    ephrec& old = raw->nav.eph[sat - 1];
    int iode = le_i2(p + 130);
    if (!raw_opt(raw, "-EPHALL") && iode == old.iode) return 0;

    ephrec e{};
    e.sat = sat;
    e.crs = le_r4(p + 4);
    e.deln = le_r4(p + 8) * 1e3;
    e.m0 = le_r8(p + 12);
    e.cuc = le_r4(p + 20);
    e.e = le_r8(p + 24);
    e.cus = le_r4(p + 32);
    double sqrta = le_r8(p + 36);
    e.a = sqrta * sqrta;
    e.toes = le_r8(p + 44) * 1e-3;
    e.cic = le_r4(p + 52);
    e.omg0 = le_r8(p + 56);
    e.cis = le_r4(p + 64);
    e.i0 = le_r8(p + 68);
    e.crc = le_r4(p + 76);
    e.omg = le_r8(p + 80);
    e.omgd = le_r8(p + 88) * 1e3;
    e.idot = le_r8(p + 96) * 1e3;
    e.tgd[0] = le_r4(p + 104) * 1e-3;
    double tocs = le_r8(p + 108) * 1e-3;
    e.f2 = le_r4(p + 116) * 1e3;
    e.f1 = le_r4(p + 120);
    e.f0 = le_r4(p + 124) * 1e-3;
    e.sva = uraindex(le_i2(p + 128));
    e.iode = iode;
    e.iodc = le_i2(p + 132);
    e.code = le_i2(p + 134);
    e.flag = le_i2(p + 136);
    e.week = adjgpsweek(week);
    e.toe = gpst2time(e.week, e.toes);
    e.toc = gpst2time(e.week, tocs);
    e.ttr = raw->time;
    old = e;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_gloeph(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    if (raw->len < 95 + NVS_TAIL) {  // fields up to offset 94
        TRACE(2, "nvs NE length error: len=%d\n", raw->len);
        return -1;
    }
    int slot = le_i1(p + 3);
    int sat = satno(SYS_GLO, slot);
    if (!sat) {
        TRACE(2, "nvs NE satellite error: prn=%d\n", slot);
        return -1;
    }
    if (raw->time.time == 0) return 0;

    // tb (ms of the Moscow day) to a UTC time of day near the message's
    double tbs = std::floor(le_r8(p + 77) / 1000.0);
    if (!(tbs >= 0.0 && tbs < 86400.0)) {  // also NaN: no time of day
        TRACE(2, "nvs NE tb error: tb=%.0f\n", tbs);
        return -1;
    }
    gnsstime utc = gpst2utc(raw->time);
    double ep[6];
    time2epoch(utc, ep);
    double todmsg = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    double tod = tbs - 10800.0;
    if (tod < todmsg - 43200.0) tod += 86400.0;
    else if (tod > todmsg + 43200.0) tod -= 86400.0;
    ep[3] = ep[4] = ep[5] = 0.0;

    gephrec g{};
    g.sat = sat;
    g.frq = le_i1(p + 4);
    if (!glo_ephfcn(&raw->nav, slot, &g.frq, "nvs NE")) return 0;
    for (int i = 0; i < 3; i++) {
        g.pos[i] = le_r8(p + 5 + 8 * i);
        g.vel[i] = le_r8(p + 29 + 8 * i) * 1e3;
        g.acc[i] = le_r8(p + 53 + 8 * i) * 1e6;
    }
    g.gamn = le_r4(p + 85);
    g.taun = le_r4(p + 89) * 1e-3;
    g.age = le_i2(p + 93);
    g.iode = static_cast<int>(tbs) / 900 % 128;
    g.toe = utc2gpst(timeadd(epoch2time(ep), tod));
    g.tof = g.toe;
    raw->nav.geph[slot - 1] = g;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_xf7eph(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    TRACE(4, "decode_xf7eph: len=%d\n", raw->len);
    if (raw->len <= 92) {
        TRACE(2, "nvs xf7eph length error: len=%d\n", raw->len);
        return -1;
    }
    int sys = p[2] == 1 ? SYS_GPS : SYS_GLO;
    int prn = p[3];
    int sat = satno(sys, prn);
    if (!sat) {
        TRACE(2, "nvs xf7eph satellite number error: prn=%d\n", prn);
        return -1;
    }
    if (sys == SYS_GPS) return decode_gpseph(raw, sat);
    if (p[2] != 2) return 0;
    return decode_gloeph(raw);
}

// "NVS: type=%2d len=%3d" with the id and frame length, written for every
// frame; put together by hand, as printf would cost a tenth of the decoding.
void describe(char* dst, int type, int len)
{
    auto put = [](char* q, int v, int width) {
        char d[12];
        int n = 0;
        do {
            d[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 11);
        for (int k = n; k < width; k++) *q++ = ' ';
        while (n > 0) *q++ = d[--n];
        return q;
    };
    std::memcpy(dst, "NVS: type=", 10);
    char* q = put(dst + 10, type, 2);
    std::memcpy(q, " len=", 5);
    q = put(q + 5, len, 3);
    *q = '\0';
}

} // namespace

int decode_nvs(rawctr* raw)
{
    int type = raw->buff[1];
    TRACE(3, "decode_nvs: type=%02x len=%d\n", type, raw->len);
    describe(raw->msgtype, type, raw->len);
    switch (type) {
    case ID_XF5RAW: return decode_xf5raw(raw);
    case ID_XF7EPH: return decode_xf7eph(raw);
    case ID_XE5BIT: return decode_xe5bit(raw);
    case ID_X4AIONO: return decode_x4aiono(raw);
    case ID_X4BTIME: return decode_x4btime(raw);
    default: return 0;
    }
}

namespace {

// One byte after the id into buff at n: doubled DLE bytes stored once; dle
// the DLE state. true when the byte ends the frame (an ETX after a single
// DLE).
inline bool nvs_put(uint8_t* buff, int& n, bool& dle, uint8_t c)
{
    if (c == NVS_DLE) {
        dle = !dle;
        if (dle) buff[n++] = c;
        return false;
    }
    buff[n++] = c;
    return c == NVS_ETX && dle;
}

// A single DLE and then c: inside a frame, whose data DLE bytes are all
// doubled, only a frame start (an id) has this form.
inline bool nvs_starts(uint8_t c) { return c != NVS_DLE && c != NVS_ETX; }

} // namespace

int input_nvs(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_nvs: data=%02x\n", data);
    if (raw->nbyte == 0) {
        if (data == NVS_DLE) {
            raw->buff[0] = data;
            raw->nbyte = 1;
        }
        return 0;
    }
    if (raw->nbyte == 1) {
        if (data == NVS_DLE || data == NVS_ETX) {
            raw->nbyte = 0;
            return 0;
        }
        raw->buff[1] = data;
        raw->nbyte = 2;
        raw->flag = 0;
        return 0;
    }
    int n = raw->nbyte;
    bool dle = raw->flag != 0;
    if (dle && nvs_starts(data)) {
        // the frame so far is broken; a new one starts at its last DLE
        TRACE(2, "nvs frame broken by a new frame: len=%d\n", n - 1);
        raw->buff[0] = NVS_DLE;
        raw->buff[1] = data;
        raw->nbyte = 2;
        raw->flag = 0;
        return -1;
    }
    bool end = nvs_put(raw->buff, n, dle, data);
    raw->nbyte = n;
    raw->flag = dle;
    if (end) {
        raw->len = n;
        raw->nbyte = 0;
        return decode_nvs(raw);
    }
    if (raw->nbyte >= NVS_MAXLEN) {
        TRACE(2, "nvs message size error: len=%d\n", raw->nbyte);
        raw->nbyte = 0;
        return -1;
    }
    return 0;
}

int input_nvsf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_nvsf:\n");
    // the file's bytes through the read-ahead queue (private state); a
    // record set up for another format reads only the bytes it takes
    rawqueue* q = raw->format == STRFMT_NVS ? static_cast<rawqueue*>(raw->rcv_data) : nullptr;
    rawqueue once;
    if (!q) {
        once.ip = once.np = 0;
        once.fp = fp;
        once.pos = -1;  // as a stream without a position: no read-ahead
        q = &once;
    }
    rawq_check(q, fp);

    int prev = -1, c = 0, i = 0;
    for (; i < RAW_SYNCSEARCH; i++) {
        if ((c = rawq_getc_ra(q, fp)) == EOF) return -2;
        if (prev == NVS_DLE && c != NVS_ETX && c != NVS_DLE) break;
        prev = prev == NVS_DLE ? -1 : c;  // a DLE ETX or DLE DLE pair starts nothing
    }
    if (i >= RAW_SYNCSEARCH) return 0;
    // the frame body, up to RAW_SYNCSEARCH bytes: runs without a DLE are
    // copied whole while no single DLE is pending, the rest goes byte by
    // byte through nvs_put
    uint8_t buff[2 + RAW_SYNCSEARCH];
    buff[0] = NVS_DLE;
    buff[1] = static_cast<uint8_t>(c);
    int n = 2, left = RAW_SYNCSEARCH;
    bool dle = false, end = false;
    while (left > 0 && !end) {
        int avail = rawq_fill(q, fp, 1);
        if (avail <= 0) {
            raw->nbyte = 0;
            return -2;
        }
        const uint8_t* p = q->b + q->ip;
        if (dle && nvs_starts(*p)) {
            // the frame so far is broken; the next search finds the frame
            // that starts at its last DLE
            static const uint8_t dlebyte = NVS_DLE;
            rawq_unget(q, &dlebyte, 1, fp);
            TRACE(2, "nvs frame broken by a new frame: len=%d\n", n - 1);
            raw->nbyte = 0;
            return -1;
        }
        if (dle) {
            q->ip++;
            left--;
            end = nvs_put(buff, n, dle, *p);
            continue;
        }
        const int m = avail < left ? avail : left;
        const void* d = std::memchr(p, NVS_DLE, static_cast<size_t>(m));
        const int k = d ? static_cast<int>(static_cast<const uint8_t*>(d) - p) : m;
        std::memcpy(buff + n, p, static_cast<size_t>(k));
        n += k;
        q->ip += k;
        left -= k;
        if (d) {  // the DLE: stored, and the flag set
            buff[n++] = NVS_DLE;
            dle = true;
            q->ip++;
            left--;
        }
    }
    std::memcpy(raw->buff, buff, static_cast<size_t>(n));
    raw->flag = dle;
    raw->len = n;
    raw->nbyte = 0;
    if (!end) return 0;
    return decode_nvs(raw);
}

namespace {

// An argument that is no decimal byte: nothing is built.
int bad_arg(const char* s)
{
    TRACE(2, "gen_nvs: invalid argument: %s\n", s);
    return 0;
}

} // namespace

int gen_nvs(const char* msg, uint8_t* buff)
{
    TRACE(4, "gen_nvs: msg=%s\n", msg ? msg : "");
    cmdwords cmd;
    int narg = split_cmd(msg, &cmd);
    buff[0] = NVS_DLE;
    if (narg < 1) return 0;
    uint8_t body[CMD_MAXWORDS + 4];  // message id and data, before DLE doubling
    int m = 0;
    const char* name = cmd.w[0];
    if (!std::strcmp(name, "CFG-PVTRATE")) {
        body[m++] = 0xD7;
        body[m++] = 0x02;
        if (narg > 1 && !cmd_byte(cmd.w[1], &body[m++])) return bad_arg(cmd.w[1]);
    } else if (!std::strcmp(name, "CFG-RAWRATE")) {
        body[m++] = 0xF4;
        if (narg > 1) {
            uint8_t hz;
            if (!cmd_byte(cmd.w[1], &hz)) return bad_arg(cmd.w[1]);
            body[m++] = hz == 2 ? 5 : hz == 10 ? 1 : hz == 5 ? 2 : 10;
        }
    } else if (!std::strcmp(name, "CFG-SMOOTH")) {
        const uint8_t b[] = {0xD7, 0x03, 0x01, 0x00};
        for (uint8_t v : b) body[m++] = v;
    } else if (!std::strcmp(name, "CFG-BINR")) {
        for (int k = 1; k < narg; k++) {
            unsigned v;
            if (std::sscanf(cmd.w[k], "%2x", &v) == 1) body[m++] = static_cast<uint8_t>(v);
        }
        // a message id is neither DLE nor ETX: the receiver would read the
        // frame as a doubled DLE or as its end
        if (m == 0 || body[0] == NVS_DLE || body[0] == NVS_ETX) {
            TRACE(2, "gen_nvs: no valid message id: %s\n", msg);
            return 0;
        }
    } else {
        return 0;
    }
    // a DLE among the id and data bytes is sent doubled, as the receiver
    // reads a single DLE as the start or end of a frame
    int n = 1;
    for (int i = 0; i < m; i++) {
        int need = body[i] == NVS_DLE ? 2 : 1;
        if (n + need + 2 > NVS_MAXCMD) {
            TRACE(2, "gen_nvs: command too long: %s\n", msg);
            return 0;
        }
        buff[n++] = body[i];
        if (need == 2) buff[n++] = NVS_DLE;
    }
    buff[n++] = NVS_DLE;
    buff[n++] = NVS_ETX;
    return n;
}
