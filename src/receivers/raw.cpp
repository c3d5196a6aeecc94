// Receiver raw-data front door: set-up and release of the control record,
// dispatch by stream format, and the helpers every protocol decoder shares.
#include "receivers/raw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/trace.h"
#include "receivers/binex.h"
#include "receivers/hemis.h"
#include "receivers/javad.h"
#include "receivers/navframe.h"
#include "receivers/skytraq.h"
#include "receivers/novatel.h"
#include "receivers/rt17.h"
#include "receivers/nvs.h"
#include "receivers/rawqueue.h"
#include "receivers/sbp.h"
#include "receivers/unicore.h"
#include "receivers/sbf.h"
#include "receivers/ubx.h"

// Protocol decoders: each adds its header here and its cases to the
// dispatch below.

const char* const formatstrs[] = {
    "RTCM 2",               //  0
    "RTCM 3",               //  1
    "NovAtel OEM7",         //  2
    "------",               //  3
    "u-blox UBX",           //  4
    "Swift Navigation SBP", //  5
    "Hemisphere",           //  6
    "SkyTraq",              //  7
    "Javad GREIS",          //  8
    "NVS BINR",             //  9
    "BINEX",                // 10
    "Trimble RT17",         // 11
    "Septentrio SBF",       // 12
    "------",               // 13
    "Unicore",              // 14
    "RINEX",                // 15
    "SP3",                  // 16
    "RINEX CLK",            // 17
    "SBAS",                 // 18
    "NMEA 0183",            // 19
    nullptr};

namespace {

// Private state of the formats that keep one: set up and released here.
int init_private(rawctr* raw, int format)
{
    switch (format) {
    case STRFMT_JAVAD: return init_javad(raw);
    case STRFMT_UBX: return init_ubx(raw);
    case STRFMT_SEPT: return init_sbf(raw);
    case STRFMT_RT17: return init_rt17(raw);
    case STRFMT_SBP: return init_rawqueue(raw);
    case STRFMT_UNICORE: return init_rawqueue(raw);
    case STRFMT_CRES: return init_rawqueue(raw);
    case STRFMT_STQ: return init_rawqueue(raw);
    case STRFMT_NVS: return init_rawqueue(raw);
    case STRFMT_BINEX: return init_rawqueue(raw);
    case STRFMT_OEM4: return init_rawqueue(raw);
    default: break;
    }
    (void)raw;
    return 1;
}

void free_private(rawctr* raw)
{
    switch (raw->format) {
    case STRFMT_JAVAD: free_javad(raw); break;
    case STRFMT_UBX: free_ubx(raw); break;
    case STRFMT_SEPT: free_sbf(raw); break;
    case STRFMT_RT17: free_rt17(raw); break;
    case STRFMT_SBP: free_rawqueue(raw); break;
    case STRFMT_UNICORE: free_rawqueue(raw); break;
    case STRFMT_CRES: free_rawqueue(raw); break;
    case STRFMT_STQ: free_rawqueue(raw); break;
    case STRFMT_NVS: free_rawqueue(raw); break;
    case STRFMT_BINEX: free_rawqueue(raw); break;
    case STRFMT_OEM4: free_rawqueue(raw); break;
    default: break;
    }
    raw->rcv_data = nullptr;
}

} // namespace

void free_raw(rawctr* raw)
{
    TRACE(3, "free_raw:\n");
    std::vector<obsrec>().swap(raw->obs.data);
    std::vector<obsrec>().swap(raw->obuf.data);
    std::vector<ephrec>().swap(raw->nav.eph);
    std::vector<gephrec>().swap(raw->nav.geph);
    std::vector<sephrec>().swap(raw->nav.seph);
    std::vector<almrec>().swap(raw->nav.alm);
    free_private(raw);
    raw_setfast(raw, 0, -1);
}

// What the decoder derived from the messages read so far, as before the
// first: the frame store, the SkyTraq epoch's issue of data, and each
// signal's previous time, lock time, pending slip and half-cycle state.
static void forget_messages(rawctr* raw)
{
    std::memset(raw->subfrm, 0, sizeof(raw->subfrm));
    raw->iod = -1;
    for (int i = 0; i < MAXSAT; i++) {
        for (int j = 0; j < NSLOT; j++) {
            raw->tobs[i][j] = gnsstime{};
            raw->lockt[i][j] = 0.0;
            raw->lockflag[i][j] = 0;
            raw->halfc[i][j] = 0;
        }
    }
}

void rewind_raw(rawctr* raw)
{
    if (raw->format == STRFMT_RT17) rewind_rt17(raw);
    if (raw->format == STRFMT_SEPT) rewind_sbf(raw);
    forget_messages(raw);
}

int flush_raw(rawctr* raw)
{
    switch (raw->format) {
    case STRFMT_OEM4:
    case STRFMT_UNICORE: return raw_holdflush(raw);
    case STRFMT_SEPT: return flush_sbf(raw);
    default: return -2;
    }
}

gnsstime held_raw(const rawctr* raw)
{
    switch (raw->format) {
    case STRFMT_OEM4:
    case STRFMT_UNICORE: return raw->obuf.data.empty() ? gnsstime{} : raw->obuf.data[0].time;
    case STRFMT_SEPT:
        // the SBF reader keeps its records between epochs, unset in time
        for (const obsrec& r : raw->obuf.data) {
            if (r.time.time || r.time.sec != 0.0) return r.time;
        }
        return gnsstime{};
    default: return gnsstime{};
    }
}

int heldmark_raw(rawctr* raw, gnsstime* t)
{
    return raw->format == STRFMT_SEPT ? heldmark_sbf(raw, t) : 0;
}

int init_raw(rawctr* raw, int format)
{
    TRACE(3, "init_raw: format=%d\n", format);

    raw->time = gnsstime{};
    raw->ephsat = raw->ephset = 0;
    raw->sbs = sbsmsg{};
    raw->msgtype[0] = '\0';
    forget_messages(raw);
    for (int i = 0; i < MAXSAT; i++) raw->prCA[i] = raw->dpCA[i] = 0.0;
    std::memset(raw->freqn, 0, sizeof(raw->freqn));
    raw->droptime = gnsstime{};
    std::memset(raw->dropped, 0, sizeof(raw->dropped));
    raw->nbyte = raw->len = 0;
    raw_setfast(raw, 0, -1);
    raw->tod = -1;
    raw->tbase = raw->flag = raw->outtype = 0;
    std::memset(raw->buff, 0, sizeof(raw->buff));
    raw->opt[0] = '\0';
    raw->format = raw->lastfmt = -1;
    raw->rcvtype = 0;
    raw->rcv_data = nullptr;
    raw->obs.flag = raw->obuf.flag = 0;
    raw->obs.rcvcount = raw->obs.tmcount = 0;
    raw->obuf.rcvcount = raw->obuf.tmcount = 0;

    try {
        raw->obs.data.clear();
        raw->obs.data.reserve(MAXOBS);
        raw->obuf.data.clear();
        raw->obuf.data.reserve(MAXOBS);
        raw->nav = navset{};
    } catch (const std::bad_alloc&) {
        free_raw(raw);
        return 0;
    }
    if (!init_navtable(&raw->nav, 1)) {
        free_raw(raw);
        return 0;
    }
    raw->sta = stainfo{};

    raw->format = raw->lastfmt = format;
    if (!init_private(raw, format)) {
        free_raw(raw);
        return 0;
    }
    return 1;
}

namespace {

// The dispatch of input_raw: the byte decoder of the format, null for a
// format without one.
using bytedecoder = int (*)(rawctr*, uint8_t);
inline bytedecoder byte_decoder(int format)
{
    switch (format) {
    case STRFMT_BINEX: return input_bnx;
    case STRFMT_RT17: return input_rt17;
    case STRFMT_CRES: return input_cres;
    case STRFMT_STQ: return input_stq;
    case STRFMT_NVS: return input_nvs;
    case STRFMT_JAVAD: return input_javad;
    case STRFMT_UBX: return input_ubx;
    case STRFMT_OEM4: return input_oem4;
    case STRFMT_SBP: return input_sbp;
    case STRFMT_UNICORE: return input_unicore;
    case STRFMT_SEPT: return input_sbf;
    default: return nullptr;
    }
}

// A byte or message of another decoder's format than the one before: the
// frame in hand (start bytes found, length read) belongs to the other
// decoder. A format without a decoder leaves the record alone. The
// format's byte decoder, or null.
bytedecoder switch_format(rawctr* raw, int format)
{
    const bytedecoder f = byte_decoder(format);
    if (f && format != raw->lastfmt) {
        TRACE(3, "input_raw: format %d after %d, frame of %d bytes dropped\n", format,
              raw->lastfmt, raw->nbyte);
        raw->lastfmt = format;
        raw->nbyte = raw->len = 0;
    }
    return f;
}

// input_raw with its trace line, apart: input_raw itself, with tracing
// off, is a compare and a jump to the decoder (it runs for every byte).
__attribute__((noinline)) int byte_input_traced(rawctr* raw, int format, bytedecoder f,
                                                uint8_t data)
{
    TRACE(5, "input_raw: format=%d data=0x%02x\n", format, data);
    return f ? f(raw, data) : 0;
}

} // namespace

int input_raw_step(rawctr* raw, int format, uint8_t data)
{
    raw_setfast(raw, 0, -1);  // set again by the record's own decoder
    const bytedecoder f = switch_format(raw, format);
    const int stat = gettracelevel() >= 5 ? byte_input_traced(raw, format, f, data)
                     : f                  ? f(raw, data)
                                          : 0;
    // the fast path takes bytes of the record's format only: one of them
    // must come here first to see a switch back to it
    if (format != raw->format) raw_setfast(raw, 0, -1);
    return stat;
}

int input_rawf(rawctr* raw, int format, FILE* fp)
{
    TRACE(4, "input_rawf: format=%d\n", format);
    raw_setfast(raw, 0, -1);
    switch_format(raw, format);
    switch (format) {
    case STRFMT_BINEX: return input_bnxf(raw, fp);
    case STRFMT_RT17: return input_rt17f(raw, fp);
    case STRFMT_CRES: return input_cresf(raw, fp);
    case STRFMT_STQ: return input_stqf(raw, fp);
    case STRFMT_NVS: return input_nvsf(raw, fp);
    case STRFMT_JAVAD: return input_javadf(raw, fp);
    case STRFMT_UBX: return input_ubxf(raw, fp);
    case STRFMT_OEM4: return input_oem4f(raw, fp);
    case STRFMT_SBP: return input_sbpf(raw, fp);
    case STRFMT_UNICORE: return input_unicoref(raw, fp);
    case STRFMT_SEPT: return input_sbff(raw, fp);
    default: break;
    }
    (void)raw;
    (void)fp;
    return -2;
}

const char* raw_opt(const rawctr* raw, const char* word)
{
    return std::strstr(raw->opt, word);
}

bool raw_optnum(const rawctr* raw, const char* word, double* val)
{
    const char* p = raw_opt(raw, word);
    double v;
    if (!p || std::sscanf(p + std::strlen(word), "%lf", &v) != 1 || !std::isfinite(v)) return false;
    *val = v;
    return true;
}

double raw_tadj(const rawctr* raw, gnsstime time)
{
    double tadj = 0.0;
    if (!raw_optnum(raw, "-TADJ=", &tadj) || !(tadj > 0.0)) return 0.0;
    double tow = time2gpst(time, nullptr);
    return tadj * (tow / tadj - std::floor(tow / tadj + 0.5));
}

void raw_newepoch(rawctr* raw, gnsstime time)
{
    if (!raw->obs.data.empty() &&
        std::fabs(timediff(raw->obs.data[0].time, time)) > 1e-9) {
        raw->obs.data.clear();
        raw->obs.flag = 0;
    }
}

obsrec* raw_obsrec(rawctr* raw, gnsstime time, int sat)
{
    for (auto& r : raw->obs.data) {
        if (r.sat == sat) return &r;
    }
    return raw_addobsrec(raw, time, sat);
}

int raw_holdbegin(rawctr* raw)
{
    const std::vector<obsrec>& held = raw->obuf.data;
    if (!held.empty() && std::fabs(timediff(held[0].time, raw->time)) > 1e-9) {
        raw->obs.data.clear();  // the epoch handed over last: built anew
        raw->obs.flag = 0;
        return 1;
    }
    std::swap(raw->obs, raw->obuf);
    return 0;
}

int raw_holdend(rawctr* raw, int handover)
{
    std::swap(raw->obs, raw->obuf);
    if (!handover) return 0;
    raw->time = raw->obs.data[0].time;
    return 1;
}

void raw_holdrestart(rawctr* raw)
{
    if (!raw->flag) return;
    raw->flag = 0;
    raw->obuf.data.clear();
    raw->obuf.flag = 0;
}

int raw_holdflush(rawctr* raw)
{
    if (raw->obuf.data.empty()) return -2;
    std::swap(raw->obs, raw->obuf);
    raw->obuf.data.clear();
    raw->obuf.flag = 0;
    raw->time = raw->obs.data[0].time;
    return 1;
}

obsrec* raw_addobsrec(rawctr* raw, gnsstime time, int sat)
{
    if (raw->obs.data.size() >= static_cast<size_t>(MAXOBS)) {
        raw_dropsat(raw, time, sat);
        return nullptr;
    }
    static const obsrec empty{};
    obsrec& r = raw->obs.data.emplace_back(empty);  // a copy of a zero record is quicker than
                                                    // zeroing in place; capacity reserved by init_raw
    r.time = time;
    r.sat = static_cast<uint8_t>(sat);
    r.rcv = 1;
    return &r;
}

void raw_dropsat(rawctr* raw, gnsstime time, int sat)
{
    if (std::fabs(timediff(time, raw->droptime)) > 1e-9) {
        raw->droptime = time;
        std::memset(raw->dropped, 0, sizeof(raw->dropped));
    }
    if (sat < 1 || sat > MAXSAT) {
        obs_overflow();
    } else if (!raw->dropped[sat - 1]) {
        raw->dropped[sat - 1] = 1;
        obs_overflow();
    }
}

gnsstime raw_nearweek(gnsstime t0, double tow)
{
    int week;
    double tow0 = time2gpst(t0, &week);
    if (tow < tow0 - 302400.0) tow += 604800.0;
    else if (tow > tow0 + 302400.0) tow -= 604800.0;
    return gpst2time(week, tow);
}

void raw_glofcn(rawctr* raw, int slot, int fcn)
{
    if (slot < 1 || slot > NSATGLO || fcn < -7 || fcn > 6) return;
    if (raw->nav.glo_fcn[slot - 1] == 0) raw->nav.glo_fcn[slot - 1] = fcn + 8;
}

void raw_glostr_put(const rawctr* raw, uint8_t* store, int no, const uint8_t* str)
{
    uint32_t stamp[4];
    std::memcpy(stamp, store + RAW_GLOFRAMETIME, sizeof(stamp));
    const long long now = static_cast<long long>(raw->time.time);
    for (int k = 0; k < 4; k++) {
        if (std::llabs(now - static_cast<long long>(stamp[k])) > 30) std::memset(store + 10 * k, 0, 10);
    }
    std::memcpy(store + 10 * (no - 1), str, 10);
    if (no <= 4) {
        stamp[no - 1] = static_cast<uint32_t>(now);
        std::memcpy(store + RAW_GLOFRAMETIME, stamp, sizeof(stamp));
    }
}

int raw_bds_d1_ionutc(rawctr* raw, const uint8_t* store)
{
    double ion[NION] = {}, utc[NUTC] = {};
    int st = 0;
    if (decode_bds_d1(store, nullptr, ion, nullptr)) {
        std::memcpy(raw->nav.ion_bds, ion, sizeof(ion));
        st = 9;
    }
    if (decode_bds_d1(store, nullptr, nullptr, utc)) {
        std::memcpy(raw->nav.utc_bds, utc, sizeof(utc));
        st = 9;
    }
    return st;
}

void raw_utcweeks(gnsstime time, double* utc)
{
    int week;
    time2gpst(time, &week);
    auto nearest = [](int value, int ref) {
        value += ref / 256 * 256;
        if (value < ref - 127) value += 256;
        else if (value > ref + 127) value -= 256;
        return value;
    };
    int wnt = nearest(static_cast<int>(utc[3]), week);
    utc[3] = wnt;
    utc[5] = nearest(static_cast<int>(utc[5]), wnt);
}

bool raw_utcrow(const rawctr* raw, gnsstime toe, double* utc)
{
    if (utc[3] >= 256.0) return true;
    const gnsstime ref = raw->time.time != 0 ? raw->time : toe;
    if (ref.time == 0) return false;
    raw_utcweeks(ref, utc);
    return true;
}

int raw_lnav_ionutc(rawctr* raw, int sat, almrec* alm)
{
    const int sys = satsys(sat, nullptr);
    double ion[NION] = {}, utc[NUTC] = {};
    if (!decode_frame(raw->subfrm[sat - 1], sys, nullptr, alm, ion, utc)) return 0;
    const bool qzs = sys == SYS_QZS;
    std::memcpy(qzs ? raw->nav.ion_qzs : raw->nav.ion_gps, ion, sizeof(ion));
    const ephrec& eph = raw->nav.eph[static_cast<size_t>(sat - 1)];
    if (raw_utcrow(raw, eph.sat == sat ? eph.toe : gnsstime{}, utc)) {
        std::memcpy(qzs ? raw->nav.utc_qzs : raw->nav.utc_gps, utc, sizeof(utc));
    }
    return 9;
}

int raw_sisa(double s)
{
    constexpr double margin = 1e-3;  // of a step
    if (!(s >= 0.0 && s <= 6.0)) return 255;
    if (s <= 0.5) return static_cast<int>(s / 0.01 + margin);
    if (s <= 1.0) return static_cast<int>((s - 0.5) / 0.02 + margin) + 50;
    if (s <= 2.0) return static_cast<int>((s - 1.0) / 0.04 + margin) + 75;
    return static_cast<int>((s - 2.0) / 0.16 + margin) + 100;
}

int raw_sync(rawctr* raw, uint8_t data, const uint8_t* sync, int nsync)
{
    for (int i = 0; i < nsync - 1; i++) raw->buff[i] = raw->buff[i + 1];
    raw->buff[nsync - 1] = data;
    for (int i = 0; i < nsync; i++) {  // a loop: a call to memcmp per byte costs more
        if (raw->buff[i] != sync[i]) return 0;
    }
    raw->nbyte = nsync;
    return 1;
}

int raw_syncf(rawctr* raw, FILE* fp, const uint8_t* sync, int nsync, int limit)
{
    if (limit <= 0) limit = RAW_SYNCSEARCH;
    for (int i = 0; i < limit; i++) {
        int c = getc_unlocked(fp);  // POSIX; the decoders run on one thread
        if (c == EOF) return -2;
        if (raw_sync(raw, static_cast<uint8_t>(c), sync, nsync)) return 1;
    }
    return 0;
}
