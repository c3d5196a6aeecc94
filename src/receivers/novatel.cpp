// NovAtel OEM4-OEM7 binary logs: framing, dispatch and the observation logs
// RANGE and RANGECMP.
#include "receivers/novatel.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/bits.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/novatel_nav.h"
#include "receivers/obsindex.h"
#include "receivers/rawqueue.h"

namespace {

constexpr uint8_t OEM4SYNC[3] = {0xAA, 0x44, 0x12};
constexpr int RANGE_OBSLEN = 44;       // bytes of one RANGE observation
constexpr int RANGECMP_OBSLEN = 24;    // bytes of one RANGECMP observation
constexpr double RANGECMP_MAXLOCK = 65535.968;  // RANGECMP lock time saturates here (s)

// Lock-time slip of one satellite and slot (stores time, lock time and the
// half-cycle state). A first observation of the slot is not a slip; with
// test 0 the lock time is stored without a test.
int oem4_slip(rawctr* raw, int sat, int idx, double lock, int halfc, bool test)
{
    bool prev = raw->tobs[sat - 1][idx].time != 0;
    int slip = raw_lockslip(raw, sat, idx, lock);
    raw->halfc[sat - 1][idx] = static_cast<uint8_t>(halfc);
    return prev && test ? slip : 0;
}

// One decoded observation of a RANGE or RANGECMP log.
struct oem4obs {
    int sat;
    int prn;        // PRN (GLONASS: slot)
    int idx;        // observation slot
    uint8_t code;
    int plock, clock, parity, halfc;
    double cp, pr, dop;
    uint16_t snr;   // SNR field of the C/N0
    int slip;
};

inline void oem4_store(rawctr* raw, obsindex* ix, const oem4obs& o)
{
    obsrec* r = ix->get(raw, raw->time, o.sat);
    if (!r) return;  // epoch full
    r->cp[o.idx] = o.plock ? o.cp : 0.0;
    r->pr[o.idx] = o.clock ? o.pr : 0.0;
    r->dop[o.idx] = o.plock ? static_cast<float>(o.dop) : 0.0f;
    r->snr[o.idx] = o.snr;
    // a slip another log of the epoch saw stays: this one, of the same
    // time, finds the lock time that log stored and sees none
    r->lli[o.idx] = static_cast<uint8_t>((r->lli[o.idx] & 0x01) | (o.slip ? 0x01 : 0) |
                                         (o.parity ? 0 : 0x02) | (o.halfc ? 0x40 : 0));
    r->code[o.idx] = o.code;
}

// Signals of one log by system and signal type of the tracking status:
// code, frequency index, slot and (but for GLONASS) carrier frequency are
// worked out once per log.
struct sigmemo {
    int8_t state[256];  // 0 not seen, 1 a signal, -1 none
    struct {
        int sys;
        uint8_t code;
        int slot;
        double freq;
    } e[256];
};

void memo_init(sigmemo* m) { std::memset(m->state, 0, sizeof(m->state)); }

// Common part of both observation logs: satellite from the tracking status
// and the PRN field, the QZSS L1S signals on SBAS PRNs, the slot and the
// carrier frequency (0 for GLONASS, whose channel the caller knows). 0 when
// the observation is skipped.
inline int oem4_signal(rawctr* raw, sigmemo* m, uint32_t stat, int prnfield, const char* log,
                oem4obs* o, int* sys, double* freq)
{
    o->plock = (stat >> 10) & 1;
    o->parity = (stat >> 11) & 1;
    o->clock = (stat >> 12) & 1;
    o->halfc = (stat >> 28) & 1;
    int key = static_cast<int>(((stat >> 16) & 7) << 5 | ((stat >> 21) & 0x1F));
    auto& e = m->e[key];
    if (m->state[key] == 0) {
        int track, plock, clock, parity, halfc;
        int idx = decode_track_stat(stat, &e.sys, &e.code, &track, &plock, &clock, &parity,
                                    &halfc);
        m->state[key] = idx < 0 ? -1 : 1;
        if (idx >= 0) {
            e.slot = checkpri(raw->opt, e.sys, e.code, idx);
            e.freq = e.sys == SYS_GLO ? 0.0 : code2freq(e.sys, e.code, 0);
        }
    }
    if (m->state[key] < 0) return 0;
    *sys = e.sys;
    o->code = e.code;
    o->idx = e.slot;
    *freq = e.freq;

    int prn = prnfield;
    if (*sys == SYS_GLO) prn -= 37;
    if (*sys == SYS_SBS && prn >= 183 && prn <= 191 && o->code == CODE_L1C) {
        *sys = SYS_QZS;
        o->code = CODE_L1Z;
        prn += 10;
        o->idx = checkpri(raw->opt, SYS_QZS, CODE_L1Z, code2idx(SYS_QZS, CODE_L1Z));
        *freq = code2freq(SYS_QZS, CODE_L1Z, 0);
    }
    o->sat = satno(*sys, prn);
    o->prn = prn;
    if (!o->sat) {
        TRACE(3, "oem4 %s satellite number error: sys=%d,prn=%d\n", log, *sys, prn);
        return 0;
    }
    if (*sys == SYS_GLO && !o->parity) return 0;
    return o->idx >= 0;
}

// Carrier frequency of a GLONASS signal (satellite slot prn) of one log
// (sat2freq's value): the channels of all slots are looked up once per log,
// at its first GLONASS signal (known set then).
struct glomemo {
    bool known = false;
    int fcn[NSATGLO];
};
double glo_freq(const rawctr* raw, int prn, uint8_t code, glomemo* m)
{
    if (!m->known) {
        glo_channels(&raw->nav, m->fcn);
        m->known = true;
    }
    return code2freq(SYS_GLO, code, m->fcn[prn - 1]);
}

double oem4_globias(const rawctr* raw)
{
    double b = 0.0;
    raw_optnum(raw, "-GLOBIAS=", &b);
    return b;
}

// Observation count of a RANGE or RANGECMP log (obslen bytes each): 1, or 0
// when the log is shorter than its count field or than count observations.
// The test count <= (length - header - count field) / size forms no product
// that could overflow.
int oem4_count(rawctr* raw, int obslen, const char* log, uint32_t* nobs)
{
    *nobs = 0;
    if (raw->len < OEM4HLEN + 4) {
        TRACE(2, "oem4 %s length error: len=%d nobs=%d\n", log, raw->len, 0);
        return 0;
    }
    *nobs = le_u4(raw->buff + OEM4HLEN);
    if (*nobs > static_cast<uint32_t>(raw->len - OEM4HLEN - 4) / static_cast<uint32_t>(obslen)) {
        TRACE(2, "oem4 %s length error: len=%d nobs=%u\n", log, raw->len, *nobs);
        return 0;
    }
    if (raw->outtype) oem4_msgtext(raw, " nobs=%u", *nobs);
    return 1;
}

// The loop shared by RANGE and RANGECMP (obslen bytes an observation): the
// log's observations go into the epoch of its time, held until a log of
// another time hands it over (raw_holdbegin), so that two logs of one time
// (RANGE and RANGECMP both logged) give one epoch, a signal in both taking
// the values of the later log. obs(p, memo, bias, o) decodes the
// observation at p (bias: the -GLOBIAS value) and is false when it is
// skipped.
template <class F>
int decode_obslog(rawctr* raw, int obslen, const char* log, F obs)
{
    uint32_t nobs;
    if (!oem4_count(raw, obslen, log, &nobs)) return -1;
    // a log of another time starts its epoch even when it holds nothing
    // (nothing tracked): the epoch before is handed over, never again
    const int handover = raw_holdbegin(raw);
    if (nobs == 0) return raw_holdend(raw, handover);

    const uint8_t* p = raw->buff + OEM4HLEN + 4;
    double bias = oem4_globias(raw);
    obsindex ix(raw);
    sigmemo memo;
    memo_init(&memo);
    for (uint32_t i = 0; i < nobs; i++, p += obslen) {
        oem4obs o{};
        if (obs(p, &memo, bias, &o)) oem4_store(raw, &ix, o);
    }
    return raw_holdend(raw, handover);
}

} // namespace

void oem4_msgtext(rawctr* raw, const char* fmt, ...)
{
    size_t k = std::strlen(raw->msgtype);
    if (k + 1 >= sizeof(raw->msgtype)) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(raw->msgtype + k, sizeof(raw->msgtype) - k, fmt, ap);
    va_end(ap);
}

int decode_track_stat(uint32_t stat, int* sys, uint8_t* code, int* track,
                      int* plock, int* clock, int* parity, int* halfc)
{
    *track = static_cast<int>(stat & 0x1F);
    *plock = (stat >> 10) & 1;
    *parity = (stat >> 11) & 1;
    *clock = (stat >> 12) & 1;
    *halfc = (stat >> 28) & 1;
    int satsysno = (stat >> 16) & 7;
    int sigtype = (stat >> 21) & 0x1F;
    *code = CODE_NONE;

    // system field -> system bit; signal types of each system -> code
    static const int systems[7] = {SYS_GPS, SYS_GLO, SYS_SBS, SYS_GAL, SYS_BDS, SYS_QZS, SYS_IRN};
    struct signal {
        int satsysno, sigtype;
        uint8_t code;
    };
    static const signal signals[] = {
        {0, 0, CODE_L1C},  {0, 5, CODE_L2P},  {0, 9, CODE_L2W},  {0, 14, CODE_L5Q},
        {0, 16, CODE_L1L}, {0, 17, CODE_L2S}, {1, 0, CODE_L1C},  {1, 1, CODE_L2C},
        {1, 5, CODE_L2P},  {1, 6, CODE_L3Q},  {2, 0, CODE_L1C},  {2, 6, CODE_L5I},
        {3, 1, CODE_L1C},  {3, 2, CODE_L1C},  {3, 6, CODE_L6B},  {3, 7, CODE_L6C},
        {3, 12, CODE_L5Q}, {3, 17, CODE_L7Q}, {3, 20, CODE_L8Q}, {4, 0, CODE_L2I},
        {4, 1, CODE_L7I},  {4, 2, CODE_L6I},  {4, 4, CODE_L2I},  {4, 5, CODE_L7I},
        {4, 6, CODE_L6I},  {4, 7, CODE_L1P},  {4, 9, CODE_L5P},  {4, 11, CODE_L7D},
        {5, 0, CODE_L1C},  {5, 14, CODE_L5Q}, {5, 16, CODE_L1L}, {5, 17, CODE_L2S},
        {5, 27, CODE_L6L}, {6, 0, CODE_L5A},
    };
    if (satsysno == 7) {
        *sys = SYS_NONE;
        TRACE(2, "oem4 unknown system: sys=%d\n", satsysno);
        return -1;
    }
    *sys = systems[satsysno];
    for (const signal& g : signals) {
        if (g.satsysno == satsysno && g.sigtype == sigtype) {
            *code = g.code;
            break;
        }
    }
    int idx = *code ? code2idx(*sys, *code) : -1;
    if (idx < 0) {
        TRACE(2, "oem4 signal type error: sys=%d sigtype=%d\n", *sys, sigtype);
        return -1;
    }
    return idx;
}

int checkpri(const char* opt, int sys, uint8_t code, int idx)
{
    // Options of one system, tried in order: word, frequency index it
    // applies to, the code it keeps and that code's slot.
    struct rule {
        const char* word;
        int k;
        uint8_t code;
        int slot;
    };
    // Slots where no option applies: code -> slot, else the index.
    struct defslot {
        uint8_t code;
        int slot;
    };
    static const rule gps[] = {{"-GL1L", 0, CODE_L1L, 0}, {"-GL2S", 1, CODE_L2S, 1},
                               {"-GL2P", 1, CODE_L2P, 1}};
    static const defslot gpsdef[] = {{CODE_L1L, 4}, {CODE_L2S, 5}, {CODE_L2P, 6}};
    static const rule glo[] = {{"-RL2C", 1, CODE_L2C, 1}};
    static const defslot glodef[] = {{CODE_L2C, 4}};
    static const rule gal[] = {{"-EL6B", 3, CODE_L6B, 3}};
    static const defslot galdef[] = {{CODE_L6B, 4}};
    static const rule qzs[] = {{"-JL1L", 0, CODE_L1L, 0}, {"-JL1Z", 0, CODE_L1Z, 0}};
    static const defslot qzsdef[] = {{CODE_L1L, 4}, {CODE_L1Z, 5}};
    static const rule bds[] = {{"-CL1P", 0, CODE_L1P, 0}, {"-CL7D", 0, CODE_L7D, 0},
                               {"-CL6I", 1, CODE_L6I, 1}};
    static const defslot bdsdef[] = {{CODE_L1P, 4}, {CODE_L7D, 5}, {CODE_L6I, 6}};

    const rule* rules = nullptr;
    const defslot* defs = nullptr;
    int nrule = 0, ndef = 0;
    switch (sys) {
    case SYS_GPS: rules = gps; nrule = 3; defs = gpsdef; ndef = 3; break;
    case SYS_GLO: rules = glo; nrule = 1; defs = glodef; ndef = 1; break;
    case SYS_GAL: rules = gal; nrule = 1; defs = galdef; ndef = 1; break;
    case SYS_QZS: rules = qzs; nrule = 2; defs = qzsdef; ndef = 2; break;
    case SYS_BDS: rules = bds; nrule = 3; defs = bdsdef; ndef = 3; break;
    default: break;
    }
    if (opt && *opt) {
        for (int i = 0; i < nrule; i++) {
            if (rules[i].k != idx || !std::strstr(opt, rules[i].word)) continue;
            return code == rules[i].code ? rules[i].slot : -1;
        }
    }
    for (int i = 0; i < ndef; i++) {
        if (defs[i].code == code) return defs[i].slot;
    }
    return idx >= 0 && idx < NFREQ ? idx : -1;
}

int decode_rangeb(rawctr* raw)
{
    auto obs = [raw](const uint8_t* p, sigmemo* memo, double bias, oem4obs* o) {
        int sys;
        double freq;
        if (!oem4_signal(raw, memo, le_u4(p + 40), le_u2(p), "rangeb", o, &sys, &freq)) {
            return false;
        }
        o->pr = le_r8(p + 4);
        double adr = le_r8(p + 16);
        o->dop = le_r4(p + 28);
        o->snr = raw_snr(le_r4(p + 32));
        double lock = le_r4(p + 36);

        if (sys == SYS_GLO) {
            int prn;
            satsys(o->sat, &prn);
            int gfrq = le_u2(p + 2);  // channel + 7
            raw_glofcn(raw, prn, gfrq - 7);
            if (bias != 0.0) adr -= sat2freq(o->sat, o->code, &raw->nav) * bias / CLIGHT;
        }
        o->cp = -adr;
        o->slip = oem4_slip(raw, o->sat, o->idx, lock, o->halfc, true);
        return true;
    };
    return decode_obslog(raw, RANGE_OBSLEN, "rangeb", obs);
}

int decode_rangecmpb(rawctr* raw)
{
    // SNR fields of the 32 C/N0 values of the 5-bit field (20 + n dB-Hz)
    static const std::array<uint16_t, 32> cmp_snr = [] {
        std::array<uint16_t, 32> t{};
        for (int n = 0; n < 32; n++) t[n] = raw_snr(n + 20.0);
        return t;
    }();
    glomemo glo;
    auto obs = [raw, &glo](const uint8_t* p, sigmemo* memo, double bias, oem4obs* o) {
        int sys;
        double freq;
        if (!oem4_signal(raw, memo, le_u4(p), p[17], "rangecmpb", o, &sys, &freq)) return false;

        int32_t dop28 = static_cast<int32_t>(le_u4(p + 4) << 4) >> 4;  // 28-bit two's complement
        o->dop = dop28 / 256.0;
        uint64_t pr36 = (le_u4(p + 7) >> 4) | (static_cast<uint64_t>(p[11]) << 28);
        o->pr = static_cast<double>(pr36) / 128.0;
        double adr = le_i4(p + 12) / 256.0;
        double lock = (le_u4(p + 18) & 0x1FFFFF) / 32.0;
        o->snr = cmp_snr[(le_u2(p + 20) >> 5) & 0x1F];

        if (sys == SYS_GLO) freq = glo_freq(raw, o->prn, o->code, &glo);
        if (freq == 0.0) {
            o->cp = 1e-9;
        } else {
            // the ADR field keeps the low 2^23 cycles: whole rollovers from
            // the range, rounded half away from zero (|u| < 1000 for any
            // 36-bit range, so the integer conversion is exact)
            double u = (freq * o->pr / CLIGHT + adr) / 8388608.0;
            double k = static_cast<double>(static_cast<int64_t>(u + (u >= 0.0 ? 0.5 : -0.5)));
            o->cp = 8388608.0 * k - adr;
            if (sys == SYS_GLO) o->cp += freq * bias / CLIGHT;
        }
        o->slip = oem4_slip(raw, o->sat, o->idx, lock, o->halfc, lock < RANGECMP_MAXLOCK);
        return true;
    };
    return decode_obslog(raw, RANGECMP_OBSLEN, "rangecmpb", obs);
}

int decode_oem4(rawctr* raw)
{
    int type = le_u2(raw->buff + 4);
    TRACE(3, "decode_oem4: type=%3d len=%d\n", type, raw->len);

    if (rtk_crc32(raw->buff, raw->len) != le_u4(raw->buff + raw->len)) {
        TRACE(2, "oem4 crc error: type=%3d len=%d\n", type, raw->len);
        return -1;
    }
    int msg = (raw->buff[6] >> 4) & 0x3;
    int stat = raw->buff[13];
    int week = le_u2(raw->buff + 14);
    if (stat == 20 || week == 0) {
        TRACE(3, "oem4 time error: type=%3d msg=%d stat=%d week=%d\n", type, msg, stat, week);
        return 0;
    }
    // a log of the week of the last message needs no completion again
    int lastweek = -1;
    if (raw->time.time != 0) time2gpst(raw->time, &lastweek);
    if (week != lastweek) week = adjgpsweek(week);
    raw->time = gpst2time(week, le_u4(raw->buff + 16) * 0.001);

    if (msg != 0) return 0;  // not binary

    if (raw->outtype) {
        char tstr[40];
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "OEM4 %4d (%4d): %s", type,
                      raw->len, time2str(raw->time, tstr, 2));
    }
    switch (type) {
    case ID_OEM4_RANGE: return decode_rangeb(raw);
    case ID_OEM4_RANGECMP: return decode_rangecmpb(raw);
    case ID_OEM4_GPSEPHEM: return decode_gpsephemb(raw);
    case ID_OEM4_RAWEPHEM: return decode_rawephemb(raw);
    case ID_OEM4_IONUTC: return decode_ionutcb(raw);
    case ID_OEM4_RAWWAASFRAME:
    case ID_OEM4_RAWSBASFRAME: return decode_rawwaasframeb(raw);
    case ID_OEM4_GLOEPHEMERIS: return decode_gloephemerisb(raw);
    case ID_OEM4_GALCLOCK: return decode_galclockb(raw);
    case ID_OEM4_GALEPHEMERIS: return decode_galephemerisb(raw);
    case ID_OEM4_GALIONO: return decode_galionob(raw);
    case ID_OEM4_QZSSRAWSUBFRAME: return decode_qzssrawsubframeb(raw);
    case ID_OEM4_QZSSRAWEPHEM: return decode_qzssrawephemb(raw);
    case ID_OEM4_QZSSIONUTC: return decode_qzssionutcb(raw);
    case ID_OEM4_BDSEPHEMERIS: return decode_bdsephemerisb(raw);
    case ID_OEM4_NAVICEPHEMERIS: return decode_navicephemerisb(raw);
    default: return 0;
    }
}

namespace {

// The byte input's state machine.
inline int oem4_byte(rawctr* raw, uint8_t data)
{
    int n = raw->nbyte;
    if (n == 0) {
        raw_sync(raw, data, OEM4SYNC, 3);
        return 0;
    }
    raw->buff[n++] = data;
    if (n > 10) {  // the length is known: a store and a compare
        if (n < raw->len + 4) {
            raw->nbyte = n;
            return 0;
        }
        raw->nbyte = 0;
        return decode_oem4(raw);
    }
    raw->nbyte = n;
    if (n == 10) {
        int m = le_u2(raw->buff + 8);
        raw->len = m + OEM4HLEN;
        if (m > OEM4_MAXMSG) {
            TRACE(2, "oem4 length error: len=%d\n", raw->len);
            raw->nbyte = 0;
            return -1;
        }
    }
    return 0;
}

} // namespace

int input_oem4(rawctr* raw, uint8_t data)
{
    int st = raw_byteinput<oem4_byte>(raw, data, "input_oem4");
    // input_raw's fast path: the bytes of a frame past its header up to the
    // last of its CRC
    raw_setfast(raw, raw->format == STRFMT_OEM4 && raw->nbyte >= 10 ? raw->len + 3 : 0, -1);
    return st;
}

int input_oem4f(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_oem4f:\n");
    raw_setfast(raw, 0, -1);
    // the file's bytes through the read-ahead queue (private state); a
    // record set up for another format reads only the bytes it takes
    rawqueue* q = raw->format == STRFMT_OEM4 ? static_cast<rawqueue*>(raw->rcv_data) : nullptr;
    rawq_check(q, fp);
    raw_holdrestart(raw);

    if (raw->nbyte == 0) {
        int found = rawq_syncf<true>(raw, q, fp, OEM4SYNC, 3);
        if (found == -2) return raw_holdflush(raw);  // the last epoch first
        if (found <= 0) return found;
    }
    if (rawq_read_ra(q, fp, raw->buff + 3, 7) < 7) {
        raw->nbyte = 0;
        return raw_holdflush(raw);
    }
    int n = le_u2(raw->buff + 8);
    raw->len = n + OEM4HLEN;
    raw->nbyte = 0;
    if (n > OEM4_MAXMSG) {
        TRACE(2, "oem4 length error: len=%d\n", raw->len);
        return -1;
    }
    const size_t rest = static_cast<size_t>(n) + 22;
    if (rawq_read_ra(q, fp, raw->buff + 10, rest) < rest) return raw_holdflush(raw);
    return decode_oem4(raw);
}
