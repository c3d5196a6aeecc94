// Javad GREIS measurement blocks: absolute and relative pseudoranges,
// carrier phases, Doppler values, signal strengths, continuous-tracking
// times, and the epoch hand-out from the second buffer.
//
// Every block holds one value per record of the second buffer, in the order
// of the last [SI]; its frame length is n x width + 6 for the n satellites
// that [SI] announced. The relative blocks are based on the C/A references
// of the same epoch ([RC]/[rc] for ranges and phases, [DC] for Doppler).
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/trace.h"
#include "receivers/javad.h"
#include "receivers/lefield.h"

namespace {

using namespace javad;

enum class blk { R, r, xR, xr, P, p, xP, xp, D, xd, E, xE, F };

struct blkdef {
    int width;          // value width (bytes)
    const char* cserr;  // checksum error trace (signal letter, frame length)
    const char* lenerr; // length error trace (signal letter, n, frame length)
};

constexpr blkdef defs[] = {
    {8, "javad R%c checksum error: len=%d\n", "javad R%c length error: n=%d len=%d\n"},
    {4, "javad r%c checksum error: len=%d\n", "javad r%c length error: n=%d len=%d\n"},
    {4, "javad %cR checksum error: len=%d\n", "javad %cR length error: n=%d len=%d\n"},
    {2, "javad %cr checksum error: len=%d\n", "javad %cR length error: n=%d len=%d\n"},
    {8, "javad P%c checksum error: len=%d\n", "javad P%c length error: n=%d len=%d\n"},
    {4, "javad p%c checksum error: len=%d\n", "javad p%c length error: n=%d len=%d\n"},
    {4, "javad %cP checksum error: len=%d\n", "javad %cP length error: n=%d len=%d\n"},
    {4, "javad %cp checksum error: len=%d\n", "javad %cp length error: n=%d len=%d\n"},
    {4, "javad D%c checksum error: len=%d\n", "javad D%c length error: n=%d len=%d\n"},
    {2, "javad %cd checksum error: len=%d\n", "javad %cd length error: n=%d len=%d\n"},
    {1, "javad E%c checksum error: len=%d\n", "javad E%c length error: n=%d len=%d\n"},
    {1, "javad %cE checksum error: len=%d\n", "javad %cE length error: n=%d len=%d\n"},
    {2, "javad F%c checksum error: len=%d\n", "javad F%c length error: n=%d len=%d\n"},
};

constexpr uint64_t NAN8 = 0x7FF8000000000000ULL;  // missing f64
constexpr uint32_t NAN4 = 0x7FC00000U;            // missing f32
constexpr double SCALE_XP = 9.09494701772928e-13; // [?p] unit (s)

uint64_t le_u8(const uint8_t* p)
{
    return static_cast<uint64_t>(le_u4(p)) | (static_cast<uint64_t>(le_u4(p + 4)) << 32);
}

// Scale and offset (s) of [r?] by system.
void rx_scale(int sys, double* k, double* o)
{
    switch (sys) {
    case SYS_GPS:
    case SYS_GLO: *k = 1e-11; *o = 0.075; break;
    case SYS_SBS: *k = 1e-11; *o = 0.125; break;
    case SYS_GAL: *k = 2e-11; *o = 0.085; break;
    case SYS_QZS: *k = 2e-11; *o = 0.125; break;
    default: *k = 2e-11; *o = 0.1034375; break;  // BeiDou, NavIC
    }
}

// Code of the signal whose Doppler [DC] gives: that of the C/A column, or
// "1X" for a system without one.
uint8_t refcode(int sys)
{
    uint8_t c = sigcode(sys, 'C');
    return c ? c : CODE_L1X;
}

// Observation code of a signal letter and its code2idx slot.
struct sigcodeidx {
    uint8_t code;
    int idx;
};

// The code and slot of every signal letter by system, worked out once.
const sigcodeidx& sigcodeidx_of(int sys, char sig)
{
    static constexpr char letters[] = "1235Ccl";
    static const auto table = [] {
        std::array<std::array<sigcodeidx, 8>, NSYS> t{};
        for (int i = 0; i < NSYS; i++) {
            int sys = 1 << i;
            for (int j = 0; j < 7; j++) {
                uint8_t code = sigcode(sys, letters[j]);
                t[i][j] = {code, code ? code2idx(sys, code) : -1};
            }
            t[i][7] = {0, -1};
        }
        return t;
    }();
    const char* p = std::strchr(letters, sig);
    int j = sig && p ? static_cast<int>(p - letters) : 7;
    return table[std::countr_zero(static_cast<unsigned>(sys)) % NSYS][j];
}

// One measurement block of kind K with signal letter sig.
template <blk K>
int decode_block(rawctr* raw, char sig)
{
    constexpr blkdef d = defs[static_cast<int>(K)];
    constexpr int w = d.width;

    if (!issig(sig) || raw->tod < 0) return 0;
    int n = javad::nsat(raw);
    if (n <= 0) return 0;
    if (!frame_ok(raw)) {
        TRACE(2, d.cserr, sig, raw->len);
        return -1;
    }
    if (raw->len != n * w + 6) {
        TRACE(2, d.lenerr, sig, n, raw->len);
        return -1;
    }
    const uint8_t* p = raw->buff + 5;
    const int ns = static_cast<int>(raw->obuf.data.size());

    // Observation code and slot of the block's signal by system index,
    // worked out on first use: code 0 or slot -1 skips.
    struct sigslot {
        bool set;
        uint8_t code;
        int slot;
    } sigs[NSYS] = {};
    auto sigof = [raw, sig, &sigs](int sys) -> const sigslot& {
        sigslot& s = sigs[std::countr_zero(static_cast<unsigned>(sys)) % NSYS];
        if (!s.set) {
            const sigcodeidx& ci = sigcodeidx_of(sys, sig);
            s.set = true;
            s.code = ci.code;
            s.slot = -1;
            if (ci.code && ci.idx >= 0 && ci.idx <= 3) {
                s.slot = checkpri(sys, ci.code, raw->opt, ci.idx);
            }
            if (s.slot >= NSLOT) s.slot = -1;
        }
        return s;
    };

    for (int i = 0; i < ns && i < n; i++, p += w) {
        obsrec* rec = &raw->obuf.data[i];
        int sat = rec->sat;
        int sys = satsys2(sat);
        double val = 0.0;   // range (m), phase (cycles), Doppler (Hz), SNR (dB-Hz)
        double v = 0.0;     // the raw value

        // a, b: missing values and satellites without a system
        if constexpr (K == blk::R || K == blk::P) {
            uint64_t u = le_u8(p);
            if (u == NAN8) continue;
            v = le_r8(p);
            if (v == 0.0) continue;
        } else if constexpr (K == blk::xR || K == blk::xP) {
            if (le_u4(p) == NAN4) continue;
            v = le_r4(p);
            if (v == 0.0) continue;
        } else if constexpr (K == blk::r) {
            if (!sys) continue;
            int32_t x = le_i4(p);
            if (x == 0x7FFFFFFF) {
                TRACE(3, "javad r%c value missing: sat=%2d\n", sig, sat);
                continue;
            }
            v = x;
        } else if constexpr (K == blk::xp || K == blk::D) {
            int32_t x = le_i4(p);
            if (x == 0x7FFFFFFF) continue;
            v = x;
        } else if constexpr (K == blk::xr || K == blk::xd) {
            int16_t x = le_i2(p);
            if (x == 0x7FFF) continue;
            v = x;
        } else if constexpr (K == blk::p) {
            uint32_t x = le_u4(p);
            if (x == 0xFFFFFFFFU) continue;
            v = x;
        } else if constexpr (K == blk::E || K == blk::xE) {
            if (p[0] == 255) continue;
            v = p[0];
        } else {  // F
            if (le_u2(p) == 0xFFFF) continue;
        }
        if (!sys) continue;

        // c, d: the value; the C/A references of the epoch
        double ref = 0.0;
        if constexpr (K == blk::R) {
            val = v * CLIGHT;
            if (sig == 'C') raw->prCA[sat - 1] = val;
        } else if constexpr (K == blk::r) {
            double k, o;
            rx_scale(sys, &k, &o);
            val = (v * k + o) * CLIGHT;
            if (sig == 'c') raw->prCA[sat - 1] = val;
        } else if constexpr (K == blk::D) {
            val = -v * 1e-4;
            if (sig == 'C') raw->dpCA[sat - 1] = val;
        } else if constexpr (K == blk::xR || K == blk::xr || K == blk::xP || K == blk::xp) {
            ref = raw->prCA[sat - 1];
            if (ref == 0.0) continue;
        } else if constexpr (K == blk::xd) {
            ref = raw->dpCA[sat - 1];
            if (ref == 0.0) continue;
        } else if constexpr (K == blk::P) {
            val = v;
        } else if constexpr (K == blk::p) {
            val = v / 1024.0;
        } else if constexpr (K == blk::E) {
            val = v;
        } else if constexpr (K == blk::xE) {
            val = v * 0.25;
        }

        // e-g: observation code and slot
        const sigslot& ss = sigof(sys);
        if (!ss.code || ss.slot < 0) continue;
        const uint8_t code = ss.code;
        const int slot = ss.slot;

        // relative values that need the carrier frequency
        if constexpr (K == blk::xR) {
            val = v * CLIGHT + ref;
        } else if constexpr (K == blk::xr) {
            val = (v * 1e-11 + 2e-7) * CLIGHT + ref;
        } else if constexpr (K == blk::xP) {
            double f = code2freq(sys, code, raw->freqn[i]);
            val = f * (ref / CLIGHT + v);
        } else if constexpr (K == blk::xp) {
            double f = code2freq(sys, code, raw->freqn[i]);
            val = f * (v * SCALE_XP + ref / CLIGHT);
        } else if constexpr (K == blk::xd) {
            double f = code2freq(sys, code, raw->freqn[i]);
            // dref is the Doppler of the system's C/A signal ([DC]): BeiDou
            // B1I at 1561.098 MHz, not the 1575.42 MHz of its "1X"
            double f1 = code2freq(sys, refcode(sys), raw->freqn[i]);
            if (f1 == 0.0) continue;  // GLONASS channel unknown
            val = f / f1 * (ref - v * 1e-4);
        }

        // h: time tag
        if (!settag_fast(rec, raw->time)) continue;

        // i: store
        if constexpr (K == blk::R || K == blk::r || K == blk::xR || K == blk::xr) {
            rec->pr[slot] = val;
            rec->code[slot] = code;
        } else if constexpr (K == blk::P || K == blk::p || K == blk::xP || K == blk::xp) {
            rec->cp[slot] = val;
            rec->code[slot] = code;
        } else if constexpr (K == blk::D || K == blk::xd) {
            rec->dop[slot] = static_cast<float>(val);
        } else if constexpr (K == blk::E || K == blk::xE) {
            rec->snr[slot] = raw_snr(val);
        }
    }
    return 0;
}

// A record that carries at least one value.
bool hasvalue(const obsrec& r)
{
    for (int j = 0; j < NSLOT; j++) {
        if (r.pr[j] != 0.0 || r.cp[j] != 0.0 || r.dop[j] != 0.0f || r.snr[j] != 0) return true;
    }
    return false;
}

}  // namespace

namespace javad {

int decode_Rx(rawctr* raw, char sig) { return decode_block<blk::R>(raw, sig); }
int decode_rx(rawctr* raw, char sig) { return decode_block<blk::r>(raw, sig); }
int decode_xR(rawctr* raw, char sig) { return decode_block<blk::xR>(raw, sig); }
int decode_xr(rawctr* raw, char sig) { return decode_block<blk::xr>(raw, sig); }
int decode_Px(rawctr* raw, char sig) { return decode_block<blk::P>(raw, sig); }
int decode_px(rawctr* raw, char sig) { return decode_block<blk::p>(raw, sig); }
int decode_xP(rawctr* raw, char sig) { return decode_block<blk::xP>(raw, sig); }
int decode_xp(rawctr* raw, char sig) { return decode_block<blk::xp>(raw, sig); }
int decode_Dx(rawctr* raw, char sig) { return decode_block<blk::D>(raw, sig); }
int decode_xd(rawctr* raw, char sig) { return decode_block<blk::xd>(raw, sig); }
int decode_Ex(rawctr* raw, char sig) { return decode_block<blk::E>(raw, sig); }
int decode_xE(rawctr* raw, char sig) { return decode_block<blk::xE>(raw, sig); }
int decode_Fx(rawctr* raw, char sig) { return decode_block<blk::F>(raw, sig); }

int decode_TC(rawctr* raw)
{
    int n = javad::nsat(raw);
    if (n <= 0) return 0;
    if (!frame_ok(raw)) {
        TRACE(2, "javad TC checksum error: len=%d\n", raw->len);
        return -1;
    }
    if (raw->len != 2 * n + 6) {
        TRACE(2, "javad TC length error: n=%d len=%d\n", n, raw->len);
        return -1;
    }
    const uint8_t* p = raw->buff + 5;
    const int ns = static_cast<int>(raw->obuf.data.size());
    for (int i = 0; i < ns && i < n; i++, p += 2) {
        obsrec* rec = &raw->obuf.data[i];
        uint16_t t = le_u2(p);
        if (t == 0xFFFF) continue;
        int sat = rec->sat;
        if (!satsys2(sat)) continue;
        if (!settag_fast(rec, raw->time)) continue;
        double prev = raw->lockt[sat - 1][0];
        if (gettracelevel() >= 3) {
            char s[40];
            time2str(raw->time, s, 3);
            TRACE(4, "%s: sat=%2d tt=%6d->%6d\n", s, sat, static_cast<int>(prev), t);
            if (t == 0 || t < prev) {
                TRACE(3, "decode_TC: loss-of-lock detected: t=%s sat=%2d tt=%6d->%6d\n", s, sat,
                      static_cast<int>(prev), t);
            }
        }
        if (t == 0 || t < prev) rec->lli[0] |= 1;
        raw->lockt[sat - 1][0] = t;
    }
    return 0;
}

void dateobuf(rawctr* raw)
{
    for (obsrec& r : raw->obuf.data) {
        if (r.time.time == 0 && satsys2(r.sat) && hasvalue(r)) r.time = raw->time;
    }
}

int flushobuf(rawctr* raw)
{
    TRACE(3, "flushobuf: n=%d\n", javad::nsat(raw));

    raw->obs.data.clear();
    int timed = 0;
    for (const obsrec& r : raw->obuf.data) {
        if (!satsys2(r.sat) || r.time.time == 0) continue;
        timed++;
        if (!hasvalue(r)) continue;
        if (raw->obs.data.size() >= static_cast<size_t>(MAXOBS)) break;
        raw->obs.data.push_back(r);  // capacity reserved by init_raw
    }
    if (timed > 0 && raw->obs.data.empty()) {
        TRACE(3, "flushobuf: no values in %d records, epoch dropped\n", timed);
    }
    for (obsrec& r : raw->obuf.data) {
        r.time = gnsstime{};
        for (int j = 0; j < NSLOT; j++) {
            r.pr[j] = r.cp[j] = 0.0;
            r.dop[j] = 0.0f;
            r.lli[j] = 0;
            r.snr[j] = 0;
            r.code[j] = 0;
        }
    }
    std::memset(raw->prCA, 0, sizeof(raw->prCA));
    std::memset(raw->dpCA, 0, sizeof(raw->dpCA));
    return raw->obs.data.empty() ? 0 : 1;
}

}  // namespace javad
