// RTCM 3 observation messages: the multiple-signal messages (MSM1-7) of
// every system and the legacy GPS/GLONASS RTK messages 1001-1004 and
// 1009-1012. Both write into the observation buffer of the rtcmctr, where
// consecutive messages of one epoch accumulate until a message whose
// multiple-message flag is 0 completes it.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm3_desc.h"
#include "rtcm/rtcm3_obs.h"
#include "core/trace.h"

// ---- signal tables ---------------------------------------------------------

// Code text of MSM signal ID s at entry s-1; "" where the ID carries no code.
const char* const msm_sig_gps[32] = {
    "", "1C", "1P", "1W", "", "", "", "2C", "2P", "2W", "", "", "", "", "2S", "2L",
    "2X", "", "", "", "", "5I", "5Q", "5X", "", "", "", "", "", "1S", "1L", "1X"};
const char* const msm_sig_glo[32] = {
    "", "1C", "1P", "", "", "", "", "2C", "2P", "", "", "", "", "3I", "3Q", "3X",
    "", "4A", "4B", "4X", "", "6A", "6B", "6X", "", "", "", "", "", "", "", ""};
const char* const msm_sig_gal[32] = {
    "", "1C", "1A", "1B", "1X", "1Z", "", "6C", "6A", "6B", "6X", "6Z", "", "7I", "7Q", "7X",
    "", "8I", "8Q", "8X", "", "5I", "5Q", "5X", "", "", "", "", "", "", "", ""};
const char* const msm_sig_qzs[32] = {
    "", "1C", "", "", "1E", "1Z", "1B", "", "6S", "6L", "6X", "6E", "6Z", "", "2S", "2L",
    "2X", "", "", "", "", "5I", "5Q", "5X", "5D", "5P", "5Z", "", "", "1S", "1L", "1X"};
const char* const msm_sig_sbs[32] = {
    "", "1C", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "5I", "5Q", "5X", "", "", "", "", "", "", "", ""};
const char* const msm_sig_cmp[32] = {
    "", "2I", "2Q", "2X", "1S", "1L", "1Z", "6I", "6Q", "6X", "6D", "6P", "6Z", "7I", "7Q", "7X",
    "", "8D", "8P", "8X", "", "5D", "5P", "5X", "7D", "7P", "7Z", "", "", "1D", "1P", "1X"};
const char* const msm_sig_irn[32] = {
    "", "1D", "1P", "1X", "", "", "", "9A", "9B", "9C", "9X", "", "", "", "", "",
    "", "", "", "", "", "5A", "5B", "5C", "5X", "", "", "", "", "", "", ""};

const char* const* msm_sigtable(int sys) {
    switch (sys) {
        case SYS_GPS: return msm_sig_gps;
        case SYS_GLO: return msm_sig_glo;
        case SYS_GAL: return msm_sig_gal;
        case SYS_QZS: return msm_sig_qzs;
        case SYS_SBS: return msm_sig_sbs;
        case SYS_BDS: return msm_sig_cmp;
        case SYS_IRN: return msm_sig_irn;
        default: return nullptr;
    }
}

namespace {

// Observation codes of the signal IDs of a system's MSM (entry s-1), from
// its signal table; all CODE_NONE for a system without one.
const uint8_t* msm_codes(int sys) {
    static const auto tab = [] {
        std::array<std::array<uint8_t, 32>, NSYS> t{};
        for (int i = 0; i < NSYS; i++) {
            const char* const* tbl = msm_sigtable(SYSBITS[i]);
            for (int s = 0; s < 32; s++) t[i][s] = tbl ? obs2code(tbl[s]) : CODE_NONE;
        }
        return t;
    }();
    static const std::array<uint8_t, 32> none{};
    int i = sys2idx(sys);
    return i >= 0 && i < NSYS ? tab[i].data() : none.data();
}

// The PRN of MSM satellite ID id (1-64) of a system.
int msm_prn(int sys, int id) { return sys == SYS_QZS ? id + 192 : sys == SYS_SBS ? id + 119 : id; }

// Satellite numbers (satno, 0 none) of the MSM satellite IDs 1-64 of a
// system (entry id-1).
const uint8_t* msm_sats(int sys) {
    static_assert(MAXSAT < 256, "satellite numbers in bytes");
    static const auto tab = [] {
        std::array<std::array<uint8_t, 64>, NSYS> t{};
        for (int i = 0; i < NSYS; i++) {
            for (int id = 1; id <= 64; id++) {
                t[i][id - 1] = static_cast<uint8_t>(satno(SYSBITS[i], msm_prn(SYSBITS[i], id)));
            }
        }
        return t;
    }();
    static const std::array<uint8_t, 64> none{};
    int i = sys2idx(sys);
    return i >= 0 && i < NSYS ? tab[i].data() : none.data();
}

constexpr double RANGE_MS = CLIGHT * 0.001;  // range of 1 ms (m)
constexpr double PRUNIT_GPS = 299792.458;    // legacy GPS ambiguity unit (m)
constexpr double PRUNIT_GLO = 599584.916;    // legacy GLONASS ambiguity unit (m)
constexpr double P2_10 = 1.0 / 1024.0;
constexpr double P2_24 = 1.0 / 16777216.0;
constexpr double P2_29 = 1.0 / 536870912.0;
constexpr double P2_31 = 1.0 / 2147483648.0;

// Header of one MSM, filled by decode_msm_head.
struct msmhdr {
    uint8_t iod;           // issue of data (not filled; handed back separately)
    uint8_t time_s;        // cumulative transmitting-time indicator
    uint8_t clk_str;       // clock steering indicator
    uint8_t clk_ext;       // external clock indicator
    uint8_t smooth;        // divergence-free smoothing indicator
    uint8_t tint_s;        // smoothing interval
    uint8_t nsat, nsig;    // satellites and signals of the masks
    uint8_t sats[64];      // satellite IDs 1-64 in mask order
    uint8_t sigs[32];      // signal IDs 1-32 in mask order
    uint64_t cells;        // the cell mask from the top bit: cell (i, k) in bit
                           // 63 - (i*nsig + k)
    uint32_t sigmask;      // the signal mask as sent (signal 1 in the top bit)
};

// Fields of the frame buffer are read with 8-byte loads: every field lies in
// the frame, and the buffer has room for the load past its end.
static_assert(RTCM_MAXBUFF >= 1029 + 8, "room for 8-byte field reads");

int msgnum(const rtcmctr* rtcm) { return static_cast<int>(getbitu8(rtcm->buff, 24, 12)); }

// Empties the observation buffer when the last message completed an epoch.
void startobs(rtcmctr* rtcm) {
    if (rtcm->obsflag) {
        rtcm->obsflag = 0;
        rtcm->obspend = 0;
        rtcm->obs.data.clear();
    }
}

// Empties the buffer when its records are of another time than the message.
void newepoch(rtcmctr* rtcm) {
    if (!rtcm->obs.data.empty() && fabs(timediff(rtcm->obs.data[0].time, rtcm->time)) > 1e-9) {
        rtcm->obsflag = 0;
        rtcm->obspend = 0;
        rtcm->obs.data.clear();
    }
}

// The pending-epoch mark after an observation message that stored records
// (added) or not: a message that completes the epoch clears it.
void markpend(rtcmctr* rtcm, int sync, bool added) {
    if (!sync) {
        rtcm->obspend = 0;
    } else if (added) {
        rtcm->obspend = 1;
    }
}

// Sets the message time t of an observation message resolved from the
// reference ref: a time of week (tod false) dates the stream, a GLONASS time
// of day only when ref was so dated (from a guess it may be a day off).
void set_obstime(rtcmctr* rtcm, gnsstime ref, gnsstime t, bool tod) {
    const bool dated =
        !tod || (rtcm->tdated.time && timediff(ref, rtcm->tdated) == 0.0);
    rtcm->time = t;
    rtcm->tdated = dated ? t : gnsstime{};
}

// The time of a time of week (s) nearest the reference time ref.
gnsstime weektime(gnsstime ref, double tow) {
    int week;
    double tow_p = time2gpst(ref, &week);
    if (tow < tow_p - 302400.0) {
        tow += 604800.0;
    } else if (tow > tow_p + 302400.0) {
        tow -= 604800.0;
    }
    return gpst2time(week, tow);
}

// The GPS time of a GLONASS time of day (s) nearest the reference time ref.
gnsstime glotime(gnsstime ref, double tod) {
    gnsstime t = timeadd(gpst2utc(ref), 10800.0);  // UTC -> Moscow time
    int week;
    double tow = time2gpst(t, &week);
    double tod_p = fmod(tow, 86400.0);
    tow -= tod_p;
    if (tod < tod_p - 43200.0) {
        tod += 86400.0;
    } else if (tod > tod_p + 43200.0) {
        tod -= 86400.0;
    }
    t = gpst2time(week, tow + tod);
    return utc2gpst(timeadd(t, -10800.0));
}

// The epoch time of an MSM header (b the message) nearest the reference time.
gnsstime msm_time(const uint8_t* b, int sys, gnsstime ref) {
    // GLONASS: bits 48-50 hold the day of week
    if (sys == SYS_GLO) return glotime(ref, getbitu8(b, 51, 27) * 0.001);
    double tow = getbitu8(b, 48, 30) * 0.001;
    return weektime(ref, sys == SYS_BDS ? tow + 14.0 : tow);  // BeiDou -> GPS time
}

// The fields that msm_time reads with the message number (bits 24-77: number,
// station, time): equal keys and references give equal times.
uint64_t msm_timekey(const uint8_t* b) {
    return static_cast<uint64_t>(getbitu8(b, 24, 24)) << 30 | getbitu8(b, 48, 30);
}

// The epoch time of a legacy GPS (1001-1004) or GLONASS (1009-1012) header
// nearest the reference time.
gnsstime legacy_time(const uint8_t* b, bool glo, gnsstime ref) {
    return glo ? glotime(ref, getbitu8(b, 48, 27) * 0.001)
               : weektime(ref, getbitu8(b, 48, 30) * 0.001);
}

// Loss-of-lock bit 0 from the new lock-time indicator and the one stored in
// table (legacy and MSM indicators have different scales and keep apart).
int lossoflock(uint16_t (&table)[MAXSAT][NSLOT], int sat, int idx, int lock) {
    uint16_t& stored = table[sat - 1][idx];
    int lli = ((lock == 0 && stored == 0) || lock < stored) ? 1 : 0;
    stored = static_cast<uint16_t>(lock);
    return lli;
}

// SNR in units of 0.001 dB-Hz; 0 outside (0, 100) dB-Hz, at most the
// field's 65.535 dB-Hz.
uint16_t snratio(double snr) {
    if (snr <= 0.0 || snr >= 100.0) return 0;
    return static_cast<uint16_t>(std::min(snr / SNR_UNIT + 0.5, 65535.0));
}

// snratio of every value of an MSM CNR field: the 6-bit field of MSM4/5
// (1 dB-Hz) at [v], the 10-bit field of MSM6/7 (1/16 dB-Hz) at [64 + v].
const uint16_t* msm_snrtable(bool fine) {
    static const auto tab = [] {
        std::array<uint16_t, 64 + 1024> t{};
        for (uint32_t v = 0; v < 64; v++) t[v] = snratio(v * 1.0);
        for (uint32_t v = 0; v < 1024; v++) t[64 + v] = snratio(v * 0.0625);
        return t;
    }();
    return fine ? tab.data() + 64 : tab.data();
}

// Phase correction (cycles) kept continuous with the stored one across
// roll-overs of the 1500-cycle field range.
double adjcp(rtcmctr* rtcm, int sat, int idx, double cp) {
    double& a = rtcm->cp[sat - 1][idx];
    if (a != 0.0) {
        if (cp < a - 750.0) {
            cp += 1500.0;
        } else if (cp > a + 750.0) {
            cp -= 1500.0;
        }
    }
    a = cp;
    return cp;
}

// ---- MSM -------------------------------------------------------------------

// Reads the MSM header: the number of set cells, or -1.
int decode_msm_head(rtcmctr* rtcm, int sys, int* sync, int* iod, msmhdr* h, int* hsize) {
    int type = msgnum(rtcm);
    h->nsat = h->nsig = 0;
    *sync = *iod = 0;
    *hsize = 0;

    if (rtcm->len < 25) {
        TRACE(2, "rtcm3 %d length error: len=%d\n", type, rtcm->len);
        return -1;
    }
    const uint8_t* b = rtcm->buff;
    int staid = static_cast<int>(getbitu8(b, 36, 12));
    // the time the next-epoch check resolved for this frame from the same
    // reference, else resolved here
    const gnsstime ref = rtcm_msgtime(rtcm);
    const bool kept = rtcm->ftimeok && rtcm->fref.time == ref.time &&
                      rtcm->fref.sec == ref.sec && rtcm->fkey == msm_timekey(b);
    set_obstime(rtcm, ref, kept ? rtcm->ftime : msm_time(b, sys, ref), sys == SYS_GLO);
    rtcm->ftimeok = 0;
    *sync = static_cast<int>(getbitu8(b, 78, 1));
    *iod = static_cast<int>(getbitu8(b, 79, 3));
    h->time_s = static_cast<uint8_t>(getbitu8(b, 82, 7));
    h->clk_str = static_cast<uint8_t>(getbitu8(b, 89, 2));
    h->clk_ext = static_cast<uint8_t>(getbitu8(b, 91, 2));
    h->smooth = static_cast<uint8_t>(getbitu8(b, 93, 1));
    h->tint_s = static_cast<uint8_t>(getbitu8(b, 94, 3));
    const uint64_t satmask =
        static_cast<uint64_t>(getbitu8(b, 97, 32)) << 32 | getbitu8(b, 129, 32);
    const uint32_t sigmask = getbitu8(b, 161, 32);
    for (uint64_t m = satmask; m; ) {  // set bits from the top: IDs ascending
        int k = std::countl_zero(m);
        h->sats[h->nsat++] = static_cast<uint8_t>(k + 1);
        m &= ~(0x8000000000000000ull >> k);
    }
    for (uint32_t m = sigmask; m; ) {
        int k = std::countl_zero(m);
        h->sigs[h->nsig++] = static_cast<uint8_t>(k + 1);
        m &= ~(0x80000000u >> k);
    }
    h->sigmask = sigmask;
    // the station test sees whether the last epoch was complete (a new
    // station is taken then) before the buffer is emptied for this one
    if (!test_staid(rtcm, staid)) return -1;
    startobs(rtcm);

    int ncells = h->nsat * h->nsig;
    if (ncells > 64) {
        TRACE(2, "rtcm3 %d number of sats and sigs error: nsat=%d nsig=%d\n", type, h->nsat,
              h->nsig);
        return -1;
    }
    if (193 + ncells > rtcm->len * 8) {
        TRACE(2, "rtcm3 %d length error: len=%d nsat=%d nsig=%d\n", type, rtcm->len, h->nsat,
              h->nsig);
        return -1;
    }
    uint64_t cells = 0;
    for (int j = 0; j < ncells; j += 32) {
        const int n = ncells - j < 32 ? ncells - j : 32;
        cells |= static_cast<uint64_t>(getbitu8(b, 193 + j, n)) << (64 - j - n);
    }
    h->cells = cells;
    const int ncell = std::popcount(cells);
    *hsize = 193 + ncells;

    if (rtcm->outtype || gettracelevel() >= 4) {
        char tstr[64];
        time2str(rtcm->time, tstr, 2);
        TRACE(4,
              "decode_head_msm: time=%s sys=%d staid=%d nsat=%d nsig=%d sync=%d iod=%d ncell=%d\n",
              tstr, sys, staid, h->nsat, h->nsig, *sync, *iod, ncell);
        rtcm_adddesc(rtcm, " staid=%4d %s nsat=%2d nsig=%2d iod=%2d ncell=%2d sync=%d", staid,
                     tstr, h->nsat, h->nsig, *iod, ncell, *sync);
    }
    return ncell;
}

// Signal slots of the header's signals: the best-priority signal of each
// of the four main bands takes its slot; the others, in signal order, take
// the extra slots NFREQ.. while they last (else -1).
void msm_slots(rtcmctr* rtcm, int sys, const msmhdr* h, const uint8_t* code, int* slot) {
    int pri[NFREQ] = {0}, best[NFREQ];
    bool extra[32] = {false};
    for (int f = 0; f < NFREQ; f++) best[f] = -1;

    for (int k = 0; k < h->nsig; k++) {
        int idx = code[k] ? code2idx(sys, code[k]) : -1;
        slot[k] = -1;
        if (idx < 0) continue;
        if (idx >= NFREQ) {
            extra[k] = true;
            continue;
        }
        int q = getcodepri(sys, code[k], rtcm->opt);
        if (q > pri[idx]) {
            if (best[idx] >= 0) extra[best[idx]] = true;
            pri[idx] = q;
            best[idx] = k;
        } else {
            extra[k] = true;
        }
    }
    for (int f = 0; f < NFREQ; f++) {
        if (best[f] >= 0) slot[best[f]] = f;
    }
    int next = NFREQ;
    for (int k = 0; k < h->nsig; k++) {
        if (!extra[k]) continue;
        if (next < NSLOT) {
            slot[k] = next++;
        } else {
            TRACE(2, "rtcm msm: no space in obs data sys=%d code=%d\n", sys, code[k]);
        }
    }
}

// Rewrites the signal list text ("L1C,L2W,(5)") of the system of index si
// (sys2idx); kept as it is while the signal mask stays the same (and nothing
// is traced).
void msm_siglist(rtcmctr* rtcm, int si, const msmhdr* h, const char* const* tbl) {
    int type = msgnum(rtcm);
    if (si < 0) return;
    char* s = rtcm->msmtype[si];
    if (h->nsig > 0 && s[0] && rtcm->msmmask[si] == h->sigmask && gettracelevel() < 2) return;
    rtcm->msmmask[si] = h->sigmask;
    const size_t size = sizeof(rtcm->msmtype[si]);
    size_t n = 0;
    s[0] = '\0';
    for (int k = 0; k < h->nsig; k++) {
        const char* txt = tbl[h->sigs[k] - 1];
        const char* sep = k < h->nsig - 1 ? "," : "";
        int m;
        if (txt[0]) {
            m = snprintf(s + n, size - n, "L%s%s", txt, sep);
        } else {
            m = snprintf(s + n, size - n, "(%d)%s", h->sigs[k], sep);
            TRACE(2, "rtcm3 %d: unknown signal id=%2d\n", type, h->sigs[k]);
        }
        if (m > 0) n = std::min(n + static_cast<size_t>(m), size - 1);
    }
    TRACE(3, "rtcm3 %d: signals=%s\n", type, s);
}

// GLONASS frequency channel of a slot for an MSM satellite; -8 unknown.
int msm_glofcn(rtcmctr* rtcm, int prn, int sat, const int* ex, int i) {
    int* tbl = &rtcm->nav.glo_fcn[prn - 1];
    if (ex && ex[i] <= 13) {
        int fcn = ex[i] - 7;
        if (*tbl == 0) *tbl = fcn + 8;
        return fcn;
    }
    if (prn - 1 < static_cast<int>(rtcm->nav.geph.size()) && rtcm->nav.geph[prn - 1].sat == sat) {
        return rtcm->nav.geph[prn - 1].frq;
    }
    return *tbl >= 1 ? *tbl - 8 : -8;
}

// A new record of a satellite at the end of the buffer (see obsindex).
inline int obsappend(obsset* obs, gnsstime time, int sat) {
    if (obs->data.size() >= static_cast<size_t>(MAXOBS)) {
        obs_overflow();
        return -1;
    }
    static const obsrec empty{};
    try {
        obsrec& rec = obs->data.emplace_back(empty);  // a copy of an empty record
        rec.time = time;
        rec.sat = static_cast<uint8_t>(sat);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(obs->data.size()) - 1;
}

// Codes, slots and (GLONASS aside) carrier frequencies of the signals of one
// MSM signal mask.
struct msmsigs {
    bool valid;
    uint32_t sigmask;
    char opt[RTCM_MAXOPT];  // the options the slots were chosen with
    unsigned pri;           // and the code priorities (codepri_generation)
    const uint8_t* sats;    // msm_sats of the system
    uint8_t code[32];
    int slot[32];
    double freq[32];
    double glofreq[32][14];  // GLONASS: carrier frequencies at the channels -7..6
};

// The signals of a message's mask (system sys of index si). They are kept
// per system (and thread) while the mask, the options and the code
// priorities stay the same; not while the trace is at level 2 or more, which
// the slot choice writes to.
const msmsigs& msm_signals(rtcmctr* rtcm, int sys, int si, const msmhdr* h) {
    static thread_local msmsigs cache[NSYS], scratch;
    const bool keep = si >= 0 && gettracelevel() < 2;
    msmsigs& c = keep ? cache[si] : scratch;
    const unsigned pri = codepri_generation();
    if (keep && c.valid && c.sigmask == h->sigmask && c.pri == pri &&
        strncmp(c.opt, rtcm->opt, RTCM_MAXOPT) == 0) {
        return c;
    }
    const uint8_t* codes = msm_codes(sys);
    c.sats = msm_sats(sys);
    for (int k = 0; k < h->nsig; k++) c.code[k] = codes[h->sigs[k] - 1];
    msm_slots(rtcm, sys, h, c.code, c.slot);
    for (int k = 0; k < h->nsig; k++) c.freq[k] = code2freq(sys, c.code[k], 0);
    if (sys == SYS_GLO) {
        for (int k = 0; k < h->nsig; k++) {
            for (int f = -7; f <= 6; f++) c.glofreq[k][f + 7] = code2freq(sys, c.code[k], f);
        }
    }
    c.valid = keep;
    c.sigmask = h->sigmask;
    c.pri = pri;
    memcpy(c.opt, rtcm->opt, RTCM_MAXOPT);
    return c;
}

// The cell fields of an MSM body: where each field's run begins (the field
// of cell n at its start + n times its width); the widths and the scales
// are those of msmwidths.
struct msmcells {
    int pr, cp, lock, half, cnr, rrf;  // first bits (rrf: MSM5/7 only)
    const uint16_t* snrof;             // snratio by CNR field value
    bool invprr;                       // phase-range rates of the wrong sign (MSM7 -INVPRR)
};

// Widths and scales of the cell fields of the high-resolution (MSM6/7) or
// the standard (MSM4/5) messages.
template <bool fine>
struct msmwidths {
    static constexpr int wpr = fine ? 20 : 15, wcp = fine ? 24 : 22;
    static constexpr int wlock = fine ? 10 : 4, wcnr = fine ? 10 : 6;
    static constexpr double spr = fine ? P2_29 : P2_24;  // scales of the fine range
    static constexpr double scp = fine ? P2_31 : P2_29;  // and phase (ms)
    static constexpr int32_t nonepr = -(1 << (wpr - 1));  // the values that mean none
    static constexpr int32_t nonecp = -(1 << (wcp - 1));
};

// a / CLIGHT and b / CLIGHT: two correctly rounded divisions, in one
// instruction where the compiler has vectors of two doubles.
inline void div_clight2(double a, double b, double* qa, double* qb) {
#if defined(__GNUC__) || defined(__clang__)
    using v2d = double __attribute__((vector_size(16)));
    const v2d q = v2d{a, b} / v2d{CLIGHT, CLIGHT};
    *qa = q[0];
    *qb = q[1];
#else
    *qa = a / CLIGHT;
    *qb = b / CLIGHT;
#endif
}

// The first bits of the cell fields after the range field's run at c->pr.
template <bool fine>
void cellstarts(msmcells* c, int ncell) {
    using W = msmwidths<fine>;
    c->cp = c->pr + ncell * W::wpr;
    c->lock = c->cp + ncell * W::wcp;
    c->half = c->lock + ncell * W::wlock;
    c->cnr = c->half + ncell;
    c->rrf = c->cnr + ncell * W::wcnr;
}

// Stores the ncell cells of one MSM (frame b, fields from c.pr on) in the
// observation buffer; true when a record was stored. r: rough ranges (m, 0
// none), rr: rough rates (m/s, NaN none, null without), ex: extended information (null
// without); fine: MSM6/7 fields, rates: MSM5/7 (rr and ex given).
template <bool fine, bool rates>
bool save_msm_obs(rtcmctr* rtcm, int sys, const msmhdr* h, const uint8_t* b, msmcells c,
                  int ncell, const double* r, const double* rr, const int* ex) {
    using W = msmwidths<fine>;
    cellstarts<fine>(&c, ncell);
    const char* const* tbl = msm_sigtable(sys);
    if (!tbl) return false;
    bool added = false;
    int type = msgnum(rtcm);
    const int si = sys2idx(sys);
    msm_siglist(rtcm, si, h, tbl);
    const msmsigs& sg = msm_signals(rtcm, sys, si, h);
    const uint8_t* code = sg.code;
    const int* slot = sg.slot;
    // carrier frequencies of the signals (GLONASS: per satellite below, set
    // before the satellite's cells)
    double glofreqs[32];
    const double* const sigfreq = sys == SYS_GLO ? glofreqs : sg.freq;
    // satellites in the buffer (bit sat of the set), found once the buffer
    // is set for the message
    static_assert(MAXSAT < 256, "satellite numbers of the set");
    uint64_t inbuf[4] = {0, 0, 0, 0};
    auto has = [&inbuf](int sat) { return (inbuf[sat >> 6] >> (sat & 63)) & 1u; };
    auto put = [&inbuf](int sat) { inbuf[sat >> 6] |= uint64_t{1} << (sat & 63); };
    bool ready = false;
    const uint8_t* sats = sg.sats;
    // the last lock-time indicators of this kind of MSM (MSM4/5 and MSM6/7
    // have their own scales)
    uint16_t(&locks)[MAXSAT][NSLOT] = fine ? rtcm->lockmsmhr : rtcm->lockmsm;

    for (int i = 0, j = 0; i < h->nsat; i++) {
        const int prn = msm_prn(sys, h->sats[i]);
        int sat = sats[h->sats[i] - 1], index = -1, fcn = 0;
        if (sat) {
            if (!ready) {
                startobs(rtcm);
                newepoch(rtcm);
                for (const obsrec& o : rtcm->obs.data) {
                    if (o.sat >= 1 && o.sat <= MAXSAT) put(o.sat);
                }
                ready = true;
            }
            // a satellite not in the buffer needs no search
            index = has(sat) ? obsindex(&rtcm->obs, rtcm->time, sat)
                             : obsappend(&rtcm->obs, rtcm->time, sat);
            if (index >= 0) put(sat);
            if (sys == SYS_GLO) {
                fcn = msm_glofcn(rtcm, prn, sat, ex, i);
                // an unknown channel (-8) leaves only the signals of the
                // bands whose carrier takes no channel (G1a, G2a, G3)
                for (int k = 0; k < h->nsig; k++) {
                    glofreqs[k] = fcn >= -7 && fcn <= 6 ? sg.glofreq[k][fcn + 7]
                                                        : code2freq(sys, code[k], fcn);
                }
            }
        } else {
            TRACE(2, "rtcm3 %d satellite error: prn=%d\n", type, prn);
        }
        // the satellite's cells from the top bit (i * nsig < 64: the masks
        // hold at most 64 cells)
        const uint64_t row = h->nsig ? (h->cells << (i * h->nsig)) & ~(~0ull >> h->nsig) : 0;
        if (!sat || index < 0) {  // the satellite's cells only advance the count
            j += std::popcount(row);
            continue;
        }
        obsrec& o = rtcm->obs.data[index];
        const double ri = r[i], rri = rates ? rr[i] : 0.0;
        for (uint64_t m = row; m;) {  // the set cells, signals in mask order
            const int k = std::countl_zero(m);
            m &= ~(0x8000000000000000ull >> k);
            const int n = j++, s = slot[k];
            if (s < 0) continue;
            const double freq = sigfreq[k];
            const int32_t vpr = getbits8(b, c.pr + n * W::wpr, W::wpr);
            const int32_t vcp = getbits8(b, c.cp + n * W::wcp, W::wcp);
            // the fine values rounded on their own before the sums, in
            // statements of their own: a compiler that contracts within an
            // expression would fuse them into the sums (other bits)
            const double fpr = vpr * W::spr * RANGE_MS;
            const double fcp = vcp * W::scp * RANGE_MS;
            if (ri != 0.0 && vpr != W::nonepr) o.pr[s] = ri + fpr;
            // phase (cycles) and Doppler (Hz): (range or rate) * freq / CLIGHT
            double ndop = 0.0;
            bool dop = false;
            if constexpr (rates) {
                const int32_t v = getbits8(b, c.rrf + n * 15, 15);
                if (v != -16384 && !std::isnan(rri)) {  // fine and rough rate given
                    const double rrf = fine && c.invprr ? -(v * 0.0001) : v * 0.0001;
                    ndop = -(rri + rrf) * freq;
                    dop = true;
                }
            }
            double qcp, qdop;
            div_clight2((ri + fcp) * freq, ndop, &qcp, &qdop);
            if (ri != 0.0 && vcp != W::nonecp) o.cp[s] = qcp;
            if (dop) o.dop[s] = static_cast<float>(qdop);
            const int lock = static_cast<int>(getbitu8(b, c.lock + n * W::wlock, W::wlock));
            const int half = static_cast<int>(getbitu8(b, c.half + n, 1));
            const int lli = lossoflock(locks, sat, s, lock) + (half ? 2 : 0);
            o.snr[s] = c.snrof[getbitu8(b, c.cnr + n * W::wcnr, W::wcnr)];
            o.lli[s] = static_cast<uint8_t>(lli);
            o.code[s] = code[k];
            added = true;
        }
    }
    return added;
}

// MSM4-7 (msm = 4..7): header, body, then the cells into the buffer.
int decode_msm(rtcmctr* rtcm, int sys, int msm) {
    msmhdr h;
    int sync, iod, i;
    int type = msgnum(rtcm);
    int ncell = decode_msm_head(rtcm, sys, &sync, &iod, &h, &i);
    if (ncell < 0) return -1;

    const bool rates = msm == 5 || msm == 7;  // extended info and phase-range rates
    const bool fine = msm == 6 || msm == 7;   // high-resolution cell fields
    const int satbits = rates ? 36 : 18;
    const int cellbits = (fine ? 65 : 48) + (rates ? 15 : 0);
    const uint8_t* b = rtcm->buff;
    bool added = false;

    if (i + h.nsat * satbits + ncell * cellbits > rtcm->len * 8) {
        // a body shorter than its masks demand: an error, and no message
        // that completes the epoch
        TRACE(2, "rtcm3 %d length error: nsat=%d ncell=%d len=%d\n", type, h.nsat, ncell,
              rtcm->len);
        return -1;
    } else {
        // every array entry used is set below: a value, or 0 (ranges) or NaN
        // (rates) for none
        double r[64], rr[64];
        int ex[64];

        for (int k = 0; k < h.nsat; k++, i += 8) {
            uint32_t v = getbitu8(b, i, 8);
            r[k] = v != 255 ? v * RANGE_MS : 0.0;
        }
        if (rates) {
            for (int k = 0; k < h.nsat; k++, i += 4) ex[k] = static_cast<int>(getbitu8(b, i, 4));
        }
        for (int k = 0; k < h.nsat; k++, i += 10) {
            uint32_t v = getbitu8(b, i, 10);
            if (r[k] != 0.0) r[k] += v * P2_10 * RANGE_MS;
        }
        const bool invprr = msm == 7 && strstr(rtcm->opt, "-INVPRR");
        if (rates) {
            for (int k = 0; k < h.nsat; k++, i += 14) {
                int32_t v = getbits8(b, i, 14);
                rr[k] = v != -8192 ? v * 1.0 : std::nan("");  // none: no Doppler
                if (invprr) rr[k] = -rr[k];
            }
        }
        // the cell fields, read per cell where they are stored
        msmcells c;
        c.snrof = msm_snrtable(fine);
        c.invprr = invprr;
        c.pr = i;
        const double* rrs = rates ? rr : nullptr;
        const int* exs = rates ? ex : nullptr;
        switch (msm) {
            case 4:
                added = save_msm_obs<false, false>(rtcm, sys, &h, b, c, ncell, r, rrs, exs);
                break;
            case 5:
                added = save_msm_obs<false, true>(rtcm, sys, &h, b, c, ncell, r, rrs, exs);
                break;
            case 6:
                added = save_msm_obs<true, false>(rtcm, sys, &h, b, c, ncell, r, rrs, exs);
                break;
            default:
                added = save_msm_obs<true, true>(rtcm, sys, &h, b, c, ncell, r, rrs, exs);
                break;
        }
    }
    rtcm->obsflag = !sync;
    markpend(rtcm, sync, added);
    return sync ? 0 : 1;
}

// ---- legacy observations ---------------------------------------------------

// Legacy header of GPS (glo false) or GLONASS messages: satellites or -1.
int decode_head_legacy(rtcmctr* rtcm, int* sync, bool glo) {
    int type = msgnum(rtcm);
    *sync = 0;
    if (rtcm->len <= 10) {
        TRACE(2, "rtcm3 %d length error: len=%d\n", type, rtcm->len);
        return -1;
    }
    const uint8_t* b = rtcm->buff;
    int staid = static_cast<int>(getbitu8(b, 36, 12));
    int ep = glo ? 27 : 30;  // bits of the epoch time
    *sync = static_cast<int>(getbitu8(b, 48 + ep, 1));
    int nsat = static_cast<int>(getbitu8(b, 49 + ep, 5));
    if (!test_staid(rtcm, staid)) return -1;  // before the buffer is emptied, as for MSM
    startobs(rtcm);
    const gnsstime ref = rtcm_msgtime(rtcm);
    set_obstime(rtcm, ref, legacy_time(b, glo, ref), glo);
    if (rtcm->outtype || gettracelevel() >= 4) {
        char tstr[64];
        time2str(rtcm->time, tstr, 2);
        TRACE(4, "decode_head%s: time=%s nsat=%d sync=%d\n", glo ? "1009" : "1001", tstr, nsat,
              *sync);
        rtcm_adddesc(rtcm, " staid=%4d %s nsat=%2d sync=%d", staid, tstr, nsat, *sync);
    }
    return nsat;
}

// Body of 1002/1004 (GPS) and 1010/1012 (GLONASS).
int decode_legacy(rtcmctr* rtcm, bool glo, bool l2) {
    int type = msgnum(rtcm), sync;
    int nsat = decode_head_legacy(rtcm, &sync, glo);
    if (nsat < 0) return -1;

    const int blen = (glo ? 79 : 74) + (l2 ? 51 : 0);
    const uint8_t* b = rtcm->buff;
    bool added = false;
    // records of another time go before any block is read: 1002 and 1010
    // leave the epoch-complete flag unset, and a message of the next second
    // without a satellite handed over the last epoch again
    newepoch(rtcm);
    int i = glo ? 85 : 88;
    for (int j = 0; j < nsat && i + blen <= rtcm->len * 8; j++, i += blen) {
        int p = i;
        int prn = static_cast<int>(getbitu8(b, p, 6));
        int code1 = static_cast<int>(getbitu8(b, p + 6, 1));
        p += 7;
        int fcn = 0;
        if (glo) {
            fcn = static_cast<int>(getbitu8(b, p, 5));
            p += 5;
        }
        int wpr = glo ? 25 : 24;
        double pr1 = getbitu8(b, p, wpr) * 0.02;
        p += wpr;
        int32_t ppr1 = getbits8(b, p, 20);
        int lock1 = static_cast<int>(getbitu8(b, p + 20, 7));
        p += 27;
        int wamb = glo ? 7 : 8;
        double amb = getbitu8(b, p, wamb) * (glo ? PRUNIT_GLO : PRUNIT_GPS);
        p += wamb;
        double cnr1 = getbitu8(b, p, 8) * 0.25;
        p += 8;
        int code2 = 0, lock2 = 0;
        int32_t pr21 = 0, ppr2 = 0;
        double cnr2 = 0.0;
        if (l2) {
            code2 = static_cast<int>(getbitu8(b, p, 2));
            pr21 = getbits8(b, p + 2, 14);
            ppr2 = getbits8(b, p + 16, 20);
            lock2 = static_cast<int>(getbitu8(b, p + 36, 7));
            cnr2 = getbitu8(b, p + 43, 8) * 0.25;
        }
        int sys = SYS_GLO;
        if (!glo) {
            sys = SYS_GPS;
            if (prn >= 40) {
                sys = SYS_SBS;
                prn += 80;
            }
        }
        int sat = satno(sys, prn);
        if (!sat) {
            if (!l2) {
                TRACE(2, "rtcm3 %d satellite number error: prn=%d\n", type, prn);
            } else {
                TRACE(2, "rtcm3 %d satellite number error: sys=%d prn=%d\n", type, sys, prn);
            }
            continue;
        }
        double f1 = FREQ1, f2 = FREQ2;
        if (glo) {
            if (rtcm->nav.glo_fcn[prn - 1] == 0) rtcm->nav.glo_fcn[prn - 1] = fcn + 1;
            f1 = code2freq(SYS_GLO, CODE_L1C, fcn - 7);
            f2 = code2freq(SYS_GLO, CODE_L2C, fcn - 7);
        }
        int index = obsindex(&rtcm->obs, rtcm->time, sat);
        if (index < 0) continue;
        obsrec& o = rtcm->obs.data[index];
        added = true;

        pr1 += amb;
        o.pr[0] = pr1;
        if (ppr1 != -524288) {
            double cp1 = adjcp(rtcm, sat, 0, ppr1 * 0.0005 * f1 / CLIGHT);
            o.cp[0] = pr1 * f1 / CLIGHT + cp1;
        }
        o.lli[0] = static_cast<uint8_t>(lossoflock(rtcm->lock, sat, 0, lock1));
        o.snr[0] = snratio(cnr1);
        o.code[0] = code1 ? CODE_L1P : CODE_L1C;
        if (!l2) continue;

        if (pr21 != -8192) o.pr[1] = pr1 + pr21 * 0.02;
        if (ppr2 != -524288) {
            double cp2 = adjcp(rtcm, sat, 1, ppr2 * 0.0005 * f2 / CLIGHT);
            o.cp[1] = pr1 * f2 / CLIGHT + cp2;
        }
        o.lli[1] = static_cast<uint8_t>(lossoflock(rtcm->lock, sat, 1, lock2));
        o.snr[1] = snratio(cnr2);
        if (glo) {
            o.code[1] = code2 ? CODE_L2P : CODE_L2C;
        } else {
            static const uint8_t codes2[4] = {CODE_L2X, CODE_L2P, CODE_L2D, CODE_L2W};
            o.code[1] = codes2[code2];
        }
    }
    if (l2) rtcm->obsflag = !sync;
    markpend(rtcm, sync, added);
    return sync ? 0 : 1;
}

}  // namespace

// ---- interface ---------------------------------------------------------------

int obsindex(obsset* obs, gnsstime time, int sat) {
    for (size_t i = 0; i < obs->data.size(); i++) {
        if (obs->data[i].sat == sat) return static_cast<int>(i);
    }
    return obsappend(obs, time, sat);
}

bool rtcm_timedated(const rtcmctr* rtcm) {
    return rtcm->tdated.time && timediff(rtcm->time, rtcm->tdated) == 0.0;
}

void adjday_glot(rtcmctr* rtcm, double tod) {
    const gnsstime ref = rtcm_msgtime(rtcm);
    set_obstime(rtcm, ref, glotime(ref, tod), true);
}
void adjweek_gpst(rtcmctr* rtcm, double tow) {
    const gnsstime ref = rtcm_msgtime(rtcm);
    set_obstime(rtcm, ref, weektime(ref, tow), false);
}

int decode_msm0(rtcmctr* rtcm, int sys) {
    msmhdr h;
    int sync, iod, hsize;
    if (decode_msm_head(rtcm, sys, &sync, &iod, &h, &hsize) < 0) return -1;
    rtcm->obsflag = !sync;
    markpend(rtcm, sync, false);
    return sync ? 0 : 1;
}

int decode_head_only(rtcmctr* rtcm, bool glo) {
    int sync = 0;
    int ret = glo ? decode_head1009(rtcm, &sync) : decode_head1001(rtcm, &sync);
    if (ret < 0) return -1;
    rtcm->obsflag = !sync;
    markpend(rtcm, sync, false);
    return sync ? 0 : 1;
}

int rtcm3_frametime(const uint8_t* b, int len, gnsstime ref, gnsstime* t, int* sysbits) {
    if (len * 8 < 36) return 0;
    const int type = static_cast<int>(getbitu8(b, 24, 12));
    const int sys =
        type >= 1071 && type <= 1137 && type % 10 >= 1 && type % 10 <= 7 ? msm_sys(type) : 0;
    if (sys) {
        if (len < 25) return 0;
        *t = msm_time(b, sys, ref);
        *sysbits = sys;
        return 2;
    } else if (type >= 1001 && type <= 1004) {
        if (len <= 10) return 0;
        *t = legacy_time(b, false, ref);
        *sysbits = SYS_GPS | SYS_SBS;
    } else if (type >= 1009 && type <= 1012) {
        if (len <= 10) return 0;
        *t = legacy_time(b, true, ref);
        *sysbits = SYS_GLO;
    } else {
        return 0;
    }
    return 1;
}

int rtcm3_obstime(rtcmctr* rtcm, gnsstime* t, int* sysbits) {
    const uint8_t* b = rtcm->buff;
    const gnsstime ref = rtcm_msgtime(rtcm);
    const int kind = rtcm3_frametime(b, rtcm->len, ref, t, sysbits);
    if (!kind) return 0;
    if (kind == 2) {
        rtcm->fkey = msm_timekey(b);
        rtcm->ftime = *t;
        rtcm->fref = ref;
        rtcm->ftimeok = 1;
    }
    // a message that the station option refuses joins no epoch
    return staid_refused(rtcm, static_cast<int>(getbitu8(b, 36, 12))) ? 0 : 1;
}

int decode_msm4(rtcmctr* rtcm, int sys) { return decode_msm(rtcm, sys, 4); }
int decode_msm5(rtcmctr* rtcm, int sys) { return decode_msm(rtcm, sys, 5); }
int decode_msm6(rtcmctr* rtcm, int sys) { return decode_msm(rtcm, sys, 6); }
int decode_msm7(rtcmctr* rtcm, int sys) { return decode_msm(rtcm, sys, 7); }

int decode_head1001(rtcmctr* rtcm, int* sync) { return decode_head_legacy(rtcm, sync, false); }
int decode_head1009(rtcmctr* rtcm, int* sync) { return decode_head_legacy(rtcm, sync, true); }
int decode_type1002(rtcmctr* rtcm) { return decode_legacy(rtcm, false, false); }
int decode_type1004(rtcmctr* rtcm) { return decode_legacy(rtcm, false, true); }
int decode_type1010(rtcmctr* rtcm) { return decode_legacy(rtcm, true, false); }
int decode_type1012(rtcmctr* rtcm) { return decode_legacy(rtcm, true, true); }
