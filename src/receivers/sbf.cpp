// Septentrio SBF: private state, block framing from a stream or a file, the
// CRC and time checks, the dispatch by block number, and the tables the
// block decoders share (signals, SVIDs, slots).
#include "receivers/sbf.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/lefield.h"

// Signal table by SBF signal number (32-39: the extended numbers).
const sbfsignal sig_tbl[40] = {
    {SYS_GPS, CODE_L1C}, {SYS_GPS, CODE_L1W}, {SYS_GPS, CODE_L2W}, {SYS_GPS, CODE_L2L},
    {SYS_GPS, CODE_L5Q}, {SYS_GPS, CODE_L1L}, {SYS_QZS, CODE_L1C}, {SYS_QZS, CODE_L2L},
    {SYS_GLO, CODE_L1C}, {SYS_GLO, CODE_L1P}, {SYS_GLO, CODE_L2P}, {SYS_GLO, CODE_L2C},
    {SYS_GLO, CODE_L3Q}, {SYS_BDS, CODE_L1P}, {SYS_BDS, CODE_L5P}, {SYS_IRN, CODE_L5A},
    {SYS_NONE, 0},       {SYS_GAL, CODE_L1C}, {SYS_NONE, 0},       {SYS_GAL, CODE_L6C},
    {SYS_GAL, CODE_L5Q}, {SYS_GAL, CODE_L7Q}, {SYS_GAL, CODE_L8Q}, {SYS_NONE, 0},
    {SYS_SBS, CODE_L1C}, {SYS_SBS, CODE_L5I}, {SYS_QZS, CODE_L5Q}, {SYS_QZS, CODE_L6L},
    {SYS_BDS, CODE_L2I}, {SYS_BDS, CODE_L7I}, {SYS_BDS, CODE_L6I}, {SYS_NONE, 0},
    {SYS_QZS, CODE_L1L}, {SYS_QZS, CODE_L1Z}, {SYS_BDS, CODE_L7D}, {SYS_NONE, 0},
    {SYS_IRN, CODE_L9A}, {SYS_IRN, 0},        {SYS_QZS, CODE_L1E}, {SYS_QZS, CODE_L5P}};

namespace sbf {

namespace {

constexpr uint8_t SBF_SYNC[2] = {0x24, 0x40};  // "$@"

// Block numbers that are known and not decoded, as ranges.
constexpr int ignored_blocks[][2] = {
    {4001, 4001}, {4005, 4009}, {4011, 4015}, {4028, 4028}, {4032, 4032}, {4034, 4034},
    {4039, 4040}, {4043, 4046}, {4049, 4065}, {4069, 4070}, {4072, 4072}, {4075, 4076},
    {4079, 4079}, {4082, 4082}, {4084, 4092}, {4094, 4094}, {4096, 4099}, {4101, 4103},
    {4105, 4105}, {4108, 4108}, {4112, 4113}, {4116, 4116}, {4122, 4122}, {4200, 4202},
    {4204, 4204}, {4211, 4211}, {4214, 4214}, {4216, 4219}, {4222, 4233}, {4236, 4238},
    {4240, 4250}, {4254, 4256}, {4261, 4261}, {4937, 4938}, {5897, 5897}, {5903, 5915},
    {5917, 5919}, {5921, 5921}, {5930, 5930}, {5934, 5936}, {5938, 5944}, {5948, 5950},
    {5958, 5959}, {6000, 6000}};

int dispatch(rawctr* raw, int type)
{
    switch (type) {
    case 4027: return decode_measepoch(raw);
    case 4000: return decode_measepochextra(raw);
    case 5922:
        if (raw->outtype) copystr(raw->msgtype, "SBF Measurement Epoch End");
        return flushobuf(raw);
    case 4109: return decode_meas3ranges(raw);
    case 4110: return decode_meas3CN(raw);
    case 4111: return decode_meas3Doppler(raw);
    case 4017: return decode_gpsrawcanav(raw, SYS_GPS);
    case 4066: return decode_gpsrawcanav(raw, SYS_QZS);
    case 4018:
    case 4019: return decode_gpsrawcnav(raw, SYS_GPS);
    case 4067:
    case 4068: return decode_gpsrawcnav(raw, SYS_QZS);
    case 4020:
    case 4021: return decode_georaw(raw);
    case 4022: return decode_galrawfnav(raw);
    case 4023: return decode_galrawinav(raw);
    case 4026: return decode_glorawcanav(raw);
    case 4047: return decode_cmpraw(raw);
    case 4093: return decode_navicraw(raw);
    case 5891: return decode_gpsnav(raw);
    case 5892: return decode_gpsalm(raw);
    case 5893: return decode_gpsion(raw);
    case 5894: return decode_gpsutc(raw);
    case 4042:
    case 4258: return decode_gpscnav(raw, type);
    case 4004: return decode_glonav(raw);
    case 4036: return decode_gloutc(raw);
    case 4002: return decode_galnav(raw);
    case 4003: return decode_galalm(raw);
    case 4030: return decode_galion(raw);
    case 4031: return decode_galutc(raw);
    case 4081: return decode_cmpnav(raw);
    case 4119: return decode_cmpalm(raw);
    case 4120: return decode_cmpion(raw);
    case 4121: return decode_cmputc(raw);
    case 4251:
    case 4252:
    case 4253: return decode_cmpcnav2(raw, type);
    case 4095: return decode_qzssnav(raw);
    case 5896: return decode_geonav(raw);
    case 5925:
    case 5927: return decode_sbsfast(raw);
    case 5926: return decode_sbsprnmask(raw);
    case 5928: return decode_sbsintegriy(raw);
    case 5929: return decode_sbsfastcorrdegr(raw);
    case 5931: return decode_sbsigpmask(raw);
    case 5932: return decode_sbslongcorrh(raw);
    case 5933: return decode_sbsionodelay(raw);
    case 5924: return decode_extevent(raw);
    case 5902: return decode_rxsetup(raw);
    default: break;
    }
    if (gettracelevel() >= 3 && !sbf_ignored(type)) {
        TRACE(3, "decode_sbf: unused frame type=%04x len=%d\n", type, raw->len);
    }
    return 0;
}

} // namespace

sbfctr* sbf_priv(rawctr* raw)
{
    return raw->format == STRFMT_SEPT ? static_cast<sbfctr*>(raw->rcv_data) : nullptr;
}

int sbf_ignored(int type)
{
    for (const auto& r : ignored_blocks) {
        if (type >= r[0] && type <= r[1]) return 1;
    }
    return 0;
}

int decode_sbf(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    int type = le_u2(p + 4) & 0x1FFF;
    int len = raw->len;
    TRACE(3, "decode_sbf: type=%04x len=%d\n", type, len);

    uint16_t crc = le_u2(p + 2);
    if (len > 4 ? rtk_crc16(p + 4, len - 4) != crc : crc != 0) {
        TRACE(2, "sbf checksum error: type=%04x len=%d\n", type, len);
        return -1;
    }
    if (len < SBF_HDRLEN) {
        TRACE(2, "sbf length error: type=%d len=%d\n", type, len);
        return -1;
    }
    uint32_t tow = le_u4(p + 8);
    uint16_t week = le_u2(p + 12);
    if (tow == 0xFFFFFFFFu || week == 0xFFFFu) {
        TRACE(2, "sbf tow/week error: type=%d len=%d\n", type, len);
        if (type != 5902) return -1;
    } else {
        raw->time = gpst2time(week, tow * 0.001);
    }
    if (raw->outtype) {
        char tstr[64];
        time2str(raw->time, tstr, 2);
        snprintf(raw->msgtype, sizeof(raw->msgtype), "SBF %4d (%4d): %s", type, len, tstr);
    }
    return dispatch(raw, type);
}

int svid2sat(int svid)
{
    if (svid >= 1 && svid <= 37) return satno(SYS_GPS, svid);
    if (svid >= 38 && svid <= 61) return satno(SYS_GLO, svid - 37);
    if (svid >= 63 && svid <= 68) return satno(SYS_GLO, svid - 38);
    if (svid >= 71 && svid <= 106) return satno(SYS_GAL, svid - 70);
    if (svid >= 120 && svid <= 140) return satno(SYS_SBS, svid);
    if (svid >= 141 && svid <= 180) return satno(SYS_BDS, svid - 140);
    if (svid >= 181 && svid <= 187) return satno(SYS_QZS, svid + 12);
    if (svid >= 191 && svid <= 197) return satno(SYS_IRN, svid - 190);
    if (svid >= 198 && svid <= 215) return satno(SYS_SBS, svid - 57);
    if (svid >= 216 && svid <= 222) return satno(SYS_IRN, svid - 208);
    if (svid >= 223 && svid <= 245) return satno(SYS_BDS, svid - 182);
    return 0;
}

namespace {

constexpr struct {
    const char* word;
    uint32_t bit;
} option_words[] = {{"-NO_MEAS2", SBFOPT_NO_MEAS2}, {"-NO_MEAS3", SBFOPT_NO_MEAS3},
                    {"-AUX1", SBFOPT_AUX1},         {"-AUX2", SBFOPT_AUX2},
                    {"-RCVSTDS", SBFOPT_RCVSTDS},   {"-GL1W", SBFOPT_GL1W},
                    {"-GL1L", SBFOPT_GL1L},         {"-GL2L", SBFOPT_GL2L},
                    {"-RL1P", SBFOPT_RL1P},         {"-RL2C", SBFOPT_RL2C},
                    {"-JL1L", SBFOPT_JL1L},         {"-JL1Z", SBFOPT_JL1Z},
                    {"-CL1P", SBFOPT_CL1P}};

uint32_t option_bits(const char* opt)
{
    uint32_t bits = 0;
    if (!opt) return 0;
    for (const auto& w : option_words) {
        if (std::strstr(opt, w.word)) bits |= w.bit;
    }
    return bits;
}

} // namespace

uint32_t sbf_options(rawctr* raw)
{
    sbfctr* s = sbf_priv(raw);
    if (!s) return option_bits(raw->opt);
    if (!s->optset || std::strcmp(s->optstr, raw->opt) != 0) {
        std::memcpy(s->optstr, raw->opt, sizeof(s->optstr));
        s->optstr[sizeof(s->optstr) - 1] = '\0';
        s->opts = option_bits(s->optstr);
        s->optset = 1;
    }
    return s->opts;
}

int sigPriority(int sys, int idx, const char* opt, const uint8_t* code)
{
    return sig_slot(sys, idx, option_bits(opt), *code);
}

int sig_slot(int sys, int idx, uint32_t opts, uint8_t c)
{
    auto has = [opts](uint32_t bit) { return (opts & bit) != 0; };
    switch (sys) {
    case SYS_GPS:
        if (idx == 0 && has(SBFOPT_GL1W)) return c == CODE_L1W ? 0 : -1;
        if (idx == 0 && has(SBFOPT_GL1L)) return c == CODE_L1L ? 0 : -1;
        if (idx == 1 && has(SBFOPT_GL2L)) return c == CODE_L2L ? 1 : -1;
        if (c == CODE_L1W) return 4;
        if (c == CODE_L2L) return 5;
        if (c == CODE_L1L) return 6;
        break;
    case SYS_GLO:
        if (idx == 0 && has(SBFOPT_RL1P)) return c == CODE_L1P ? 0 : -1;
        if (idx == 1 && has(SBFOPT_RL2C)) return c == CODE_L2C ? 1 : -1;
        if (c == CODE_L1P) return 4;
        if (c == CODE_L2C) return 5;
        break;
    case SYS_QZS:
        if (idx == 0 && has(SBFOPT_JL1L)) return c == CODE_L1L ? 0 : -1;
        if (idx == 0 && has(SBFOPT_JL1Z)) return c == CODE_L1Z ? 0 : -1;
        if (c == CODE_L1L) return 4;
        if (c == CODE_L1Z) return 5;
        break;
    case SYS_BDS:
        if (idx == 0 && has(SBFOPT_CL1P)) return c == CODE_L1P ? 0 : -1;
        if (c == CODE_L1P) return 4;
        break;
    default: break;
    }
    return idx <= 6 ? idx : -1;
}

int sbf_antenna(rawctr* raw)
{
    const uint32_t o = sbf_options(raw);
    if (o & SBFOPT_AUX1) return 1;
    if (o & SBFOPT_AUX2) return 2;
    return 0;
}

int sbf_newepoch(rawctr* raw)
{
    sbfctr* s = sbf_priv(raw);
    if (!s) return 0;
    if (s->current_time.time == raw->time.time && s->current_time.sec == raw->time.sec) return 0;
    s->current_time = raw->time;
    return flushobuf(raw);
}


// End of the file: the epoch still open (its blocks read, its end block cut
// off or never logged) is handed over (1), else -2. Left open it would come
// out with the first epoch of the next file or pass, ahead of that file's
// own epochs. A time mark after the last epoch is kept for the reader's
// caller (heldmark_sbf); the next file opened drops it (input_sbff), so it
// marks none of that file's epochs.
int end_of_file(rawctr* raw)
{
    sbfctr* s = sbf_priv(raw);
    if (s) s->current_time = gnsstime{};
    return flushobuf(raw) ? 1 : -2;
}

} // namespace sbf

// ---- entry points of the front door ----------------------------------------------

using namespace sbf;

int init_sbf(rawctr* raw)
{
    if (raw->format != STRFMT_SEPT) return 0;
    sbfctr* s = new (std::nothrow) sbfctr{};
    if (!s) {
        TRACE(0, "SBF: memory allocation error for SBF data\n");
        return 0;
    }
    raw->rcv_data = s;
    return 1;
}

void free_sbf(rawctr* raw)
{
    if (raw->format != STRFMT_SEPT || !raw->rcv_data) return;
    delete static_cast<sbfctr*>(raw->rcv_data);
    raw->rcv_data = nullptr;
}

int flush_sbf(rawctr* raw) { return sbf::end_of_file(raw); }

int heldmark_sbf(rawctr* raw, gnsstime* t)
{
    sbfctr* s = sbf_priv(raw);
    if (!s || !s->evset) return 0;
    *t = s->evtime;
    s->evset = 0;
    return 1;
}

void rewind_sbf(rawctr* raw)
{
    if (sbfctr* s = sbf_priv(raw)) {
        s->evset = 0;
        std::memset(s->m3_lock, 0, sizeof(s->m3_lock));  // as raw->lockt
    }
}

int input_sbf(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_sbf: data=%02x\n", data);
    if (raw->nbyte == 0) {
        raw_sync(raw, data, SBF_SYNC, 2);
        return 0;
    }
    raw->buff[raw->nbyte++] = data;
    if (raw->nbyte < 8) return 0;
    if (raw->nbyte == 8) {
        raw->len = le_u2(raw->buff + 6);
        if (raw->len > MAXRAWLEN) {
            TRACE(2, "sbf length error: len=%d\n", raw->len);
            raw->nbyte = 0;
            return -1;
        }
    }
    if (raw->nbyte < raw->len) return 0;
    raw->nbyte = 0;
    return decode_sbf(raw);
}

int input_sbff(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_sbff:\n");
    if (raw->flag) {
        // a file left at the window end: the epoch it began is not this one's
        if (sbfctr* s = sbf_priv(raw)) {
            s->current_time = gnsstime{};
            s->evset = 0;
        }
        raw_holdrestart(raw);
    }
    if (raw->nbyte == 0) {
        // the search of raw_syncf, with the two start bytes kept in a register
        unsigned w = (static_cast<unsigned>(raw->buff[0]) << 8) | raw->buff[1];
        int i = 0;
        for (; i < SBF_SEARCH; i++) {
            const int c = getc_unlocked(fp);  // one reader of the file
            if (c == EOF) return end_of_file(raw);
            w = ((w << 8) | static_cast<unsigned>(c)) & 0xFFFFu;
            if (w == ((SBF_SYNC[0] << 8) | SBF_SYNC[1])) break;
        }
        raw->buff[0] = static_cast<uint8_t>(w >> 8);
        raw->buff[1] = static_cast<uint8_t>(w);
        if (i == SBF_SEARCH) return 0;
    }
    // The byte count is back at 0 on every return: a block cut short by the
    // end of one file does not swallow the start of the next.
    raw->nbyte = 0;
    for (int i = 2; i < 8; i++) {
        const int c = getc_unlocked(fp);
        if (c == EOF) return end_of_file(raw);
        raw->buff[i] = static_cast<uint8_t>(c);
    }
    raw->len = le_u2(raw->buff + 6);
    if (raw->len > MAXRAWLEN) {
        TRACE(2, "sbf length error: len=%d\n", raw->len);
        return -1;
    }
    if (raw->len > 8) {
        size_t n = static_cast<size_t>(raw->len - 8);
        if (std::fread(raw->buff + 8, 1, n, fp) < n) return end_of_file(raw);
    }
    return decode_sbf(raw);
}
