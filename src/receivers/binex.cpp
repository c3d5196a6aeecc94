// BINEX: record framing with its checksum, record 0x00 (site and receiver
// metadata) and record 0x7F subrecord 05 (receiver observations). Record
// 0x01 is decoded in binex_nav.cpp.
#include "receivers/binex.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/bits.h"
#include "core/frames.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/befield.h"
#include "receivers/rawqueue.h"

namespace {

constexpr int BNX_TEXTMAX = 63;  // characters kept of a metadata text

bool valid_id(uint8_t id)
{
    return id == 0x00 || id == 0x01 || id == 0x02 || id == 0x03 || id == 0x7D ||
           id == 0x7E || id == 0x7F;
}

// Checksum bytes of a frame of len bytes (sync to the end of the message).
int cslen(int len) { return len <= 128 ? 1 : 2; }

// 1980-01-06 00:00:00 GPS time plus minutes and seconds.
gnsstime bnx_time(uint32_t min, double sec)
{
    return timeadd(timeadd(gpst2time(0, 0.0), min * 60.0), sec);
}

// Appends to the description (only called while the text flag is set).
__attribute__((format(printf, 2, 3))) void desc_add(rawctr* raw, const char* fmt, ...)
{
    int cap = static_cast<int>(sizeof(raw->msgtype)) - 1;
    int n = static_cast<int>(strnlen(raw->msgtype, sizeof(raw->msgtype) - 1));
    if (n >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(raw->msgtype + n, static_cast<size_t>(cap - n + 1), fmt, ap);
    va_end(ap);
}

// Reads a message front to back and never past its end: a read beyond it
// gives zeros and marks the reader bad.
struct msgreader {
    const uint8_t* p;
    const uint8_t* end;
    bool bad = false;

    // n bytes at the cursor (advanced), or null when fewer remain.
    const uint8_t* take(int n)
    {
        if (bad || end - p < n) {
            bad = true;
            return nullptr;
        }
        const uint8_t* q = p;
        p += n;
        return q;
    }
    uint32_t u1()
    {
        const uint8_t* q = take(1);
        return q ? q[0] : 0;
    }
    int remain() const { return static_cast<int>(end - p); }
};

// ---- record 0x00: site and receiver metadata ---------------------------------

bool is_text_field(uint32_t id)
{
    return id <= 0x0C || (id >= 0x0F && id <= 0x1C) || (id >= 0x20 && id <= 0x22) || id == 0x7F;
}

char* sta_text(stainfo* sta, uint32_t id)
{
    switch (id) {
    case 0x08: return sta->name;
    case 0x09: return sta->marker;
    case 0x17: return sta->antdes;
    case 0x18: return sta->antsno;
    case 0x19: return sta->rectype;
    case 0x1A: return sta->recsno;
    case 0x1B: return sta->recver;
    default: return nullptr;
    }
}

// A text of a field: its length (unsigned BINEX integer) and characters,
// the first BNX_TEXTMAX kept in str. false when the length or the text runs
// past the message.
bool read_text(msgreader& r, char* str)
{
    uint32_t n = 0;
    int k = getbnxi(r.p, r.remain(), &n);
    if (k == 0 || n > static_cast<uint32_t>(r.remain() - k)) return false;
    r.p += k;
    const uint8_t* q = r.take(static_cast<int>(n));
    int m = n < BNX_TEXTMAX ? static_cast<int>(n) : BNX_TEXTMAX;
    std::memcpy(str, q, static_cast<size_t>(m));
    str[m] = '\0';
    return true;
}

bool read_xyz(msgreader& r, double* v)
{
    const uint8_t* q = r.take(24);
    if (!q) return false;
    for (int i = 0; i < 3; i++) v[i] = be_r8(q + 8 * i);
    return true;
}

int decode_bnx_00(rawctr* raw, const uint8_t* buff, int len)
{
    if (len < 6) {
        TRACE(2, "BINEX 0x00: length error len=%d\n", len);
        return -1;
    }
    raw->time = bnx_time(be_u4(buff), buff[4] * 0.25);
    if (raw->outtype) {
        char tstr[40];
        time2str(raw->time, tstr, 0);
        desc_add(raw, " time=%s src=%u", tstr, static_cast<unsigned>(buff[5]));
    }
    if (len <= 6) return 0;

    msgreader r{buff + 6, buff + len};
    int taken = 0;
    while (r.remain() > 0) {
        uint32_t fid = 0;
        int k = getbnxi(r.p, r.remain(), &fid);
        if (k == 0) {
            TRACE(2, "BINEX 0x00: field id past the end len=%d\n", len);
            break;
        }
        r.p += k;
        char str[BNX_TEXTMAX + 1];
        if (is_text_field(fid)) {
            if (!read_text(r, str)) {
                TRACE(2, "BINEX 0x00: field length error fid=0x%02x\n", fid);
                break;
            }
            if (raw->outtype) desc_add(raw, " [%02x]%s", fid, str);
            if (char* dst = sta_text(&raw->sta, fid)) copystrn(dst, 64, str);
            taken++;
        } else if (fid == 0x1D || fid == 0x1E || fid == 0x1F) {
            double v[3];
            if ((fid != 0x1F && !read_text(r, str)) || !read_xyz(r, v)) {
                TRACE(2, "BINEX 0x00: field length error fid=0x%02x\n", fid);
                break;
            }
            if (raw->outtype) desc_add(raw, " [%02x]%.3f/%.3f/%.3f", fid, v[0], v[1], v[2]);
            if (fid == 0x1D) {
                for (int i = 0; i < 3; i++) raw->sta.pos[i] = v[i];
            } else if (fid == 0x1E) {
                double pos[3] = {v[0] * D2R, v[1] * D2R, v[2]};
                pos2ecef(pos, raw->sta.pos);
            } else {
                raw->sta.deltype = 0;
                raw->sta.del[0] = v[1];  // east
                raw->sta.del[1] = v[2];  // north
                raw->sta.del[2] = v[0];  // up
            }
            taken++;
        } else {
            TRACE(2, "BINEX 0x00: unsupported field fid=0x%02x\n", fid);
            break;
        }
    }
    return taken > 0 ? 5 : 0;
}

// ---- record 0x7F-05: receiver observations ------------------------------------

// Signal code -> observation code by system (0 GPS, 1 GLONASS, 2 SBAS,
// 3 Galileo, 4 BeiDou, 5 QZSS, 6 NavIC).
struct codemap {
    uint8_t code[32];
};
constexpr codemap make_map(std::initializer_list<std::pair<int, uint8_t>> rows)
{
    codemap m{};
    for (const auto& r : rows) m.code[r.first] = r.second;
    return m;
}
constexpr codemap codes_gps = make_map(
    {{0, CODE_L1C}, {1, CODE_L1C}, {2, CODE_L1P}, {3, CODE_L1W}, {4, CODE_L1Y}, {5, CODE_L1M},
     {6, CODE_L1X}, {7, CODE_L1N}, {10, CODE_L2W}, {11, CODE_L2C}, {12, CODE_L2D},
     {13, CODE_L2S}, {14, CODE_L2L}, {15, CODE_L2X}, {16, CODE_L2P}, {17, CODE_L2W},
     {18, CODE_L2Y}, {19, CODE_L2M}, {20, CODE_L2N}, {23, CODE_L5X}, {24, CODE_L5I},
     {25, CODE_L5Q}, {26, CODE_L5X}});
constexpr codemap codes_glo = make_map(
    {{0, CODE_L1C}, {1, CODE_L1C}, {2, CODE_L1P}, {10, CODE_L2C}, {11, CODE_L2C},
     {12, CODE_L2P}, {13, CODE_L3X}, {14, CODE_L3I}, {15, CODE_L3Q}, {16, CODE_L3X}});
constexpr codemap codes_gal = make_map(
    {{0, CODE_L1C}, {1, CODE_L1A}, {2, CODE_L1B}, {3, CODE_L1C}, {4, CODE_L1X}, {5, CODE_L1Z},
     {6, CODE_L5X}, {7, CODE_L5I}, {8, CODE_L5Q}, {9, CODE_L5X}, {10, CODE_L7X},
     {11, CODE_L7I}, {12, CODE_L7Q}, {13, CODE_L7X}, {14, CODE_L8X}, {15, CODE_L8I},
     {16, CODE_L8Q}, {17, CODE_L8X}, {18, CODE_L6X}, {19, CODE_L6A}, {20, CODE_L6B},
     {21, CODE_L6C}, {22, CODE_L6X}, {23, CODE_L6Z}});
constexpr codemap codes_sbs = make_map(
    {{0, CODE_L1C}, {1, CODE_L1C}, {6, CODE_L5X}, {7, CODE_L5I}, {8, CODE_L5Q}, {9, CODE_L5X}});
constexpr codemap codes_bds = make_map(
    {{0, CODE_L2X}, {1, CODE_L2I}, {2, CODE_L2Q}, {3, CODE_L2X}, {4, CODE_L7X}, {5, CODE_L7I},
     {6, CODE_L7Q}, {7, CODE_L7X}, {8, CODE_L6X}, {9, CODE_L6I}, {10, CODE_L6Q},
     {11, CODE_L6X}, {12, CODE_L1X}, {13, CODE_L1D}, {14, CODE_L1P}, {15, CODE_L1X},
     {16, CODE_L5X}, {17, CODE_L5D}, {18, CODE_L5P}, {19, CODE_L5X}, {20, CODE_L7Z},
     {21, CODE_L7D}, {22, CODE_L7P}, {23, CODE_L7Z}});
constexpr codemap codes_qzs = make_map(
    {{0, CODE_L1C}, {1, CODE_L1C}, {2, CODE_L1S}, {3, CODE_L1L}, {4, CODE_L1X}, {7, CODE_L2X},
     {8, CODE_L2S}, {9, CODE_L2L}, {10, CODE_L2X}, {13, CODE_L5X}, {14, CODE_L5I},
     {15, CODE_L5Q}, {16, CODE_L5X}, {19, CODE_L6X}, {20, CODE_L6S}, {21, CODE_L6L},
     {22, CODE_L6X}, {30, CODE_L1Z}});
constexpr codemap codes_irn = make_map(
    {{0, CODE_L5X}, {1, CODE_L5A}, {2, CODE_L5B}, {3, CODE_L5C}, {4, CODE_L5X}, {5, CODE_L9X},
     {6, CODE_L9A}, {7, CODE_L9B}, {8, CODE_L9C}, {9, CODE_L9X}});

struct bnxsys {
    int sys;
    const codemap* map;
};
constexpr bnxsys bnx_systems[7] = {{SYS_GPS, &codes_gps}, {SYS_GLO, &codes_glo},
                                   {SYS_SBS, &codes_sbs}, {SYS_GAL, &codes_gal},
                                   {SYS_BDS, &codes_bds}, {SYS_QZS, &codes_qzs},
                                   {SYS_IRN, &codes_irn}};

// Observation code, frequency index, priority and carrier frequency of a
// signal code of a system, looked up once (signal_cache).
struct sigent {
    uint8_t code;  // observation code; 0 none
    int8_t idx;    // frequency index; -1 none
    int8_t pri;    // code priority
    double freq;   // carrier frequency (Hz) of channel 0
    double step;   // GLONASS: frequency step per channel (Hz), 0 for fixed bands
};
struct sigcache {
    uint32_t done[7];  // by system code, bit per signal code: entry filled
    sigent e[7][32];
};

// The signal lookups of this thread, kept from record to record while the
// receiver options and the code-priority table stay the same.
sigcache& signal_cache(const rawctr* raw)
{
    thread_local struct {
        bool valid;
        char opt[RAW_MAXOPT];
        char pris[sizeof(codepris)];
        sigcache sig;
    } c{};
    if (!c.valid || std::strcmp(c.opt, raw->opt) != 0 ||
        std::memcmp(c.pris, codepris, sizeof(codepris)) != 0) {
        copystr(c.opt, raw->opt);
        std::memcpy(c.pris, codepris, sizeof(codepris));
        std::memset(c.sig.done, 0, sizeof(c.sig.done));
        c.valid = true;
    }
    return c.sig;
}

const sigent& lookup(sigcache& sig, const rawctr* raw, int sc, int code)
{
    sigent& e = sig.e[sc][code];
    if (!(sig.done[sc] & (1u << code))) {
        const int sys = bnx_systems[sc].sys;
        e.code = bnx_systems[sc].map->code[code];
        e.idx = static_cast<int8_t>(e.code ? code2idx(sys, e.code) : -1);
        e.pri = static_cast<int8_t>(e.code ? getcodepri(sys, e.code, raw->opt) : 0);
        e.freq = e.code ? code2freq(sys, e.code, 0) : 0.0;
        e.step = e.code && sys == SYS_GLO ? code2freq(sys, e.code, 1) - e.freq : 0.0;
        sig.done[sc] |= 1u << code;
    }
    return e;
}

// One observation of a satellite as read from the record.
struct bnxobs {
    double range;      // m
    double phase;      // m
    double dop;        // Hz
    const sigent* sg;  // the signal
    int snr;           // 0.1 dB-Hz
    uint32_t slip;     // slip indicator S
};

// A 24-bit big-endian field, read with a 4-byte load: every field of a
// message is followed by at least one more byte of the frame buffer (the
// checksum).
inline uint32_t be24(const uint8_t* q)
{
    uint32_t v;
    std::memcpy(&v, q, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v >> 8;
}
// The low bits of v as a two's-complement number.
inline int32_t sext(uint32_t v, int bits)
{
    return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
}

// Bytes of an observation from its SNR byte on (SNR, range, phase, Doppler,
// slip count) by F0 bits 2-6 (Doppler, slip count, its 2-byte form, phase
// unit, 3-byte range) plus 32 for a satellite's first (5-byte range).
constexpr std::array<uint8_t, 64> make_obs_bytes()
{
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; k++) {
        const int f0 = (k & 31) << 2;
        const int nrange = k >= 32 ? 5 : (f0 & 0x40) ? 3 : 2;
        t[k] = static_cast<uint8_t>(1 + nrange + 3 + ((f0 & 0x04) ? 3 : 0) +
                                    ((f0 & 0x08) ? ((f0 & 0x10) ? 2 : 1) : 0));
    }
    return t;
}
constexpr std::array<uint8_t, 64> obs_bytes = make_obs_bytes();

// The signal entry of code of system code sc, filled on its first use (out
// of line: the observation loop keeps its registers).
__attribute__((noinline)) const sigent* fill_signal(sigcache& sig, const rawctr* raw, int sc,
                                                    int code)
{
    return &lookup(sig, raw, sc, code);
}

// The observations of one satellite (nobs of them, system code sc, GLONASS
// slot or PRN prn) read at r; a channel from an F2 flag goes to *fcn.
// false when the record ends before them.
bool read_sat_obs(rawctr* raw, msgreader& r, int sat, int sc, int prn, sigcache& sig, int nobs,
                  bnxobs* obs, int* fcn, bool tr)
{
    if (tr) TRACE(5, "decode_bnx_7f_05_obs: sat=%2d nobs=%2d\n", sat, nobs);
    const uint8_t* p = r.p;
    const uint8_t* const end = r.end;
    const sigent* const row = sig.e[sc];
    uint32_t done = sig.done[sc];  // signal entries filled
    int64_t range0 = 0;  // mm
    for (int i = 0; i < nobs; i++) {
        if (p >= end) return false;
        const uint32_t c = *p++;
        // flag bytes F0-F3 by their low two bits (a later one of the same
        // number replaces an earlier), kept in registers: a store through
        // a computed index and the load of F0 after it would stall
        uint32_t f0 = 0, f1 = 0, f2 = 0, f3 = 0;
        if (c & 0x80) {
            for (int j = 0; j < 4; j++) {
                if (p >= end) return false;
                const uint32_t f = *p++;
                const uint32_t v = f & 0x7F, n = f & 3;
                f0 = n == 0 ? v : f0;
                f1 = n == 1 ? v : f1;
                f2 = n == 2 ? v : f2;
                f3 = n == 3 ? v : f3;
                if (!(f & 0x80)) break;
            }
        }
        // SNR, range, phase, Doppler and slip count: all bytes present?
        const int nrange = i == 0 ? 5 : 2 + static_cast<int>((f0 >> 6) & 1);
        if (end - p < obs_bytes[(i == 0 ? 32 : 0) | ((f0 >> 2) & 31)]) return false;

        // written field by field into o as decoded (temporaries paired into
        // vector stores cost a failed store forwarding on some processors)
        bnxobs& o = obs[i];
        int snr = static_cast<int>(*p++) * 4;  // 0.1 dB-Hz
        int64_t rmm;  // range (mm): 32 bits x 0.064 m + 6 bits x 0.001 m, later differences
        if (i == 0) {
            const uint64_t v = (static_cast<uint64_t>(be_u4(p)) << 8) | p[4];
            snr += sext(static_cast<uint32_t>(v >> 38), 2);
            rmm = static_cast<int64_t>((v >> 6) & 0xFFFFFFFFu) * 64 + static_cast<int64_t>(v & 0x3F);
            range0 = rmm;
        } else if (f0 & 0x40) {
            const uint32_t v = be24(p);
            snr += sext(v >> 22, 2);
            rmm = range0 + sext(v, 20);
        } else {
            rmm = range0 + be_i2(p);
        }
        p += nrange;
        const double range = static_cast<double>(rmm) * 0.001;
        o.range = range;
        const double phunit = (f0 & 0x20) ? 1e-4 : 2e-5;
        const uint32_t v = be24(p);
        p += 3;
        if (f0 & 0x40) {
            o.phase = range + sext(v, 24) * phunit;
        } else {
            snr += sext(v >> 22, 2);
            o.phase = range + sext(v, 22) * phunit;
        }
        double dop = 0.0;
        if (f0 & 0x04) {
            dop = sext(be24(p), 24) * (1.0 / 256.0);
            p += 3;
        }
        o.dop = dop;
        int scnt = 0;
        if (f0 & 0x08) {
            scnt = (f0 & 0x10) ? be_u2(p) : p[0];
            p += (f0 & 0x10) ? 2 : 1;
        }
        if (f2) {
            *fcn = sext(f2 >> 2, 4);
            if (sc == 1) raw_glofcn(raw, prn, *fcn);
        }
        const int code = static_cast<int>(c & 0x1F);
        if (done & (1u << code)) {
            o.sg = row + code;
        } else {
            o.sg = fill_signal(sig, raw, sc, code);
            done = sig.done[sc];
        }
        o.slip = (c >> 5) & 1;
        o.snr = snr;
        if (tr) {
            TRACE(5, "(%d) CODE=%2d S=%d F=%02X %02X %02X %02X\n", i, code,
                  static_cast<int>(o.slip), f0, f1, f2, f3);
            TRACE(5, "(%d) P=%13.3f L=%13.3f D=%7.1f SNR=%4.1f SCNT=%2d\n", i, o.range, o.phase,
                  o.dop, snr * 0.1, scnt);
        }
    }
    r.p = p;
    return true;
}

// One observation into slot s of rec; freq its carrier frequency (0 when
// unknown).
inline void put_slot(obsrec* rec, int s, const bnxobs& o, double freq)
{
    constexpr double RCLIGHT = 1.0 / CLIGHT;
    rec->code[s] = o.sg->code;
    rec->cp[s] = o.phase * freq * RCLIGHT;
    rec->pr[s] = o.range;
    rec->dop[s] = static_cast<float>(o.dop);
    // 0.1 -> 0.001 dB-Hz, held to the field's range (the byte reaches 102 dB-Hz)
    const int snr = o.snr > 0 ? o.snr * 100 : 0;
    rec->snr[s] = static_cast<uint16_t>(snr < 65535 ? snr : 65535);
    rec->lli[s] |= static_cast<uint8_t>(o.slip);
}

// Places a satellite's observations into the slots of rec: per frequency
// index the one of highest priority (the first of equal ones), then the
// first three others with a code into the extra slots.
void fill_slots(obsrec* rec, int fcn, const bnxobs* obs, int nobs)
{
    // carrier frequencies: GLONASS channel bands unknown without a channel
    // in -7..6
    const bool chan = fcn >= -7 && fcn <= 6;
    auto freq = [&](const sigent* sg) {
        return sg->step == 0.0 ? sg->freq : chan ? sg->freq + sg->step * fcn : 0.0;
    };
    int best[NFREQ] = {-1, -1, -1, -1};
    for (int i = 0; i < nobs; i++) {
        const unsigned f = static_cast<unsigned>(obs[i].sg->idx);
        if (f >= static_cast<unsigned>(NFREQ)) continue;
        if (best[f] < 0 || obs[i].sg->pri > obs[best[f]].sg->pri) best[f] = i;
    }
    int ext = NFREQ;
    for (int i = 0; i < nobs; i++) {
        const sigent* sg = obs[i].sg;
        const unsigned f = static_cast<unsigned>(sg->idx);
        if (f < static_cast<unsigned>(NFREQ) && best[f] == i) {
            put_slot(rec, static_cast<int>(f), obs[i], freq(sg));
        } else if (sg->code && ext < NSLOT) {
            put_slot(rec, ext++, obs[i], freq(sg));
        }
    }
}

int decode_bnx_7f_05(rawctr* raw, const uint8_t* buff, int len)
{
    TRACE(4, "decode_bnx_7f_05\n");
    raw->obs.data.clear();
    raw->obs.flag = 0;

    const bool tr = gettracelevel() >= 5;
    msgreader r{buff + 7, buff + len};
    sigcache& sig = signal_cache(raw);
    uint32_t h = r.u1();
    int nsat = static_cast<int>(h & 0x3F) + 1;
    auto fail = [&](bool trace) {
        if (trace) TRACE(2, "BINEX 0x7F-05 length error: nsat=%2d len=%d\n", nsat, len - 7);
        raw->obs.data.clear();
        return -1;
    };
    if (h & 0x80) r.take(3);  // receiver clock: not used
    if (h & 0x40) {
        uint32_t n = r.u1() >> 4;
        r.take(4 * static_cast<int>(n));
    }
    if (r.bad) return fail(true);
    for (int k = 0; k < nsat; k++) {
        int prn = static_cast<int>(r.u1());
        uint32_t b = r.u1();
        int nobs = static_cast<int>(b >> 4) & 7;
        int sc = static_cast<int>(b & 0x0F);
        if (r.bad) return fail(true);
        if (tr) TRACE(5, "BINEX 0x7F-05 PRN=%3d SYS=%d NOBS=%d\n", prn, sc, nobs);
        if (sc > 6) return fail(false);
        int sys = bnx_systems[sc].sys;
        int sat = satno(sys, prn);
        if (!sat) return fail(false);

        bnxobs obs[8];
        int fcn = -10;  // GLONASS channel unknown
        if (!read_sat_obs(raw, r, sat, sc, prn, sig, nobs, obs, &fcn, tr)) return fail(true);
        if (obsrec* rec = raw_addobsrec(raw, raw->time, sat)) fill_slots(rec, fcn, obs, nobs);
    }
    if (raw->outtype) desc_add(raw, " nsat=%2d", nsat);
    return raw->obs.data.empty() ? 0 : 1;
}

int decode_bnx_7f(rawctr* raw, const uint8_t* buff, int len)
{
    if (len < 7) {
        TRACE(2, "BINEX 0x7F: length error len=%d\n", len);
        return -1;
    }
    int srec = buff[0];
    raw->time = bnx_time(be_u4(buff + 1), be_u2(buff + 5) * 0.001);
    if (raw->outtype) {
        char tstr[40];
        time2str(raw->time, tstr, 3);
        desc_add(raw, " subrec=%02X time%s", srec, tstr);
    }
    if (srec <= 4) {
        TRACE(2, "BINEX 0x7f-%02d: unsupported message\n", srec);
        return 0;
    }
    return srec == 5 ? decode_bnx_7f_05(raw, buff, len) : 0;
}

// Frame length (sync to the end of the message) from the length bytes of
// the nbyte bytes in buff: > 0 the length, 0 length bytes incomplete, -1 too
// long (traced).
int frame_length(const uint8_t* buff, int nbyte)
{
    uint32_t mlen = 0;
    int k = getbnxi(buff + 2, nbyte - 2, &mlen);
    if (k == 0) return 0;
    if (mlen >= static_cast<uint32_t>(BNX_MAXLEN - k)) {
        TRACE(2, "BINEX length error: len=%d\n", static_cast<int>(mlen) + k + 1);
        return -1;
    }
    return 2 + k + static_cast<int>(mlen);
}

// The resynchronisation queue and read-ahead (private state of format 10),
// or null.
rawqueue* bnx_queue(rawctr* raw)
{
    return raw->format == STRFMT_BINEX ? static_cast<rawqueue*>(raw->rcv_data) : nullptr;
}

// A record refused by its length or checksum, or cut short by the end of
// the file, may have been a false start (a sync byte and record id inside
// other bytes) whose announced length took in true records: its n bytes
// read after the sync byte are searched again.
void requeue(rawctr* raw, rawqueue* q, int n, FILE* fp)
{
    if (!q || n <= 1) return;
    rawq_unget(q, raw->buff + 1, n - 1, fp);
    raw->buff[1] = 0;  // the search starts afresh
}

// Decodes the whole record of total bytes in the frame buffer (raw->len its
// length without the checksum); a record refused by its checksum is
// searched again.
int decode_record(rawctr* raw, rawqueue* q, int total, FILE* fp)
{
    int stat = decode_bnx(raw);
    if (q && q->rejected) {
        q->rejected = 0;
        requeue(raw, q, total, fp);
    }
    raw->len = 0;
    return stat;
}

// One byte of the byte input: the status of the record it completes.
int bnx_byte(rawctr* raw, rawqueue* q, uint8_t data)
{
    if (raw->nbyte == 0) {
        raw->buff[0] = raw->buff[1];
        raw->buff[1] = data;
        if (raw->buff[0] == BNX_SYNC && valid_id(data)) {
            raw->nbyte = 2;
            raw->len = 0;
        }
        return 0;
    }
    raw->buff[raw->nbyte++] = data;
    if (raw->len == 0) {
        if (raw->nbyte < 4) return 0;
        int len = frame_length(raw->buff, raw->nbyte);
        if (len < 0) {
            const int n = raw->nbyte;
            raw->nbyte = 0;
            requeue(raw, q, n, nullptr);
            return -1;
        }
        if (len == 0) return 0;
        raw->len = len;
    }
    const int total = raw->len + cslen(raw->len);
    if (raw->nbyte < total) return 0;
    raw->nbyte = 0;
    return decode_record(raw, q, total, nullptr);
}

} // namespace

int getbnxi(const uint8_t* p, int n, uint32_t* val)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && i < n; i++) {
        if (i == 3) {
            *val = (v << 8) | p[i];
            return 4;
        }
        v = (v << 7) | (p[i] & 0x7Fu);
        if (!(p[i] & 0x80)) {
            *val = v;
            return i + 1;
        }
    }
    return 0;
}

int decode_bnx(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    uint32_t mlen = 0;
    int k = getbnxi(p + 2, raw->len - 2, &mlen);
    int len = raw->len;  // frame length without the checksum
    TRACE(5, "decode_bnx: rec=%02x len=%d\n", p[1], static_cast<int>(mlen));

    unsigned cs, stored;
    if (len <= 128) {
        uint8_t x = 0;
        for (int i = 1; i < len; i++) x ^= p[i];
        cs = x;
        stored = p[len];
    } else {
        cs = rtk_crc16(p + 1, len - 1);
        stored = be_u2(p + len);
    }
    if (cs != stored) {
        TRACE(2, "BINEX 0x%02X parity error CS=%X %X\n", p[1], stored, cs);
        if (rawqueue* q = bnx_queue(raw)) q->rejected = 1;
        return -1;
    }
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "BINEX 0x%02X (%4d)", p[1], len);
    }
    const uint8_t* msg = p + 2 + k;
    int n = static_cast<int>(mlen);
    switch (p[1]) {
    case 0x00: return decode_bnx_00(raw, msg, n);
    case 0x01: return decode_bnx_01(raw, msg, n);
    case 0x02: TRACE(2, "BINEX 0x02: unsupported message\n"); return 0;
    case 0x03: TRACE(2, "BINEX 0x03: unsupported message\n"); return 0;
    case 0x7D: TRACE(2, "BINEX 0x7d: unsupported message\n"); return 0;
    case 0x7E: TRACE(2, "BINEX 0x7e: unsupported message\n"); return 0;
    case 0x7F: return decode_bnx_7f(raw, msg, n);
    default: return 0;
    }
}

int input_bnx(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_bnx: data=%02x\n", data);
    rawqueue* q = bnx_queue(raw);
    if (!q) return bnx_byte(raw, nullptr, data);
    return rawq_feed(q, data, [raw, q](uint8_t d) { return bnx_byte(raw, q, d); });
}

int input_bnxf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_bnxf\n");
    // the file's bytes through the read-ahead queue (private state); a
    // record set up for another format reads the file directly
    rawqueue* q = bnx_queue(raw);
    rawq_check(q, fp);
    for (;;) {
        if (raw->nbyte == 0) {
            int found = 0;
            for (int i = 0; i < RAW_SYNCSEARCH; i++) {
                int c = rawq_getc_ra(q, fp);
                if (c == EOF) return -2;
                raw->buff[0] = raw->buff[1];
                raw->buff[1] = static_cast<uint8_t>(c);
                if (raw->buff[0] == BNX_SYNC && valid_id(raw->buff[1])) {
                    found = 1;
                    break;
                }
            }
            if (!found) return 0;
            raw->nbyte = 2;
        }
        // length bytes, one at a time until the last of them
        int len = 0;
        while (len == 0) {
            int c = rawq_getc_ra(q, fp);
            if (c == EOF) break;
            raw->buff[raw->nbyte++] = static_cast<uint8_t>(c);
            len = frame_length(raw->buff, raw->nbyte);
        }
        const int nread = raw->nbyte;
        raw->nbyte = 0;
        if (len < 0) {
            requeue(raw, q, nread, fp);
            return -1;
        }
        int total = len > 0 ? len + cslen(len) : 0;
        size_t got = len > 0 ? rawq_read_ra(q, fp, raw->buff + nread, static_cast<size_t>(total - nread)) : 0;
        if (len == 0 || got < static_cast<size_t>(total - nread)) {
            // cut short by the end of the file: without a queue the file is done
            if (!q) return -2;
            requeue(raw, q, nread + static_cast<int>(got), fp);
            continue;
        }
        raw->len = len;
        return decode_record(raw, q, total, fp);
    }
}
