// Septentrio SBF navigation blocks: raw navigation pages of GPS, QZSS,
// GLONASS, Galileo, SBAS, BeiDou and NavIC (decoded by the frame decoders),
// and the receiver's decoded ephemerides, almanacs, ionosphere and UTC
// parameters.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bits.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/navframe.h"
#include "receivers/sbf.h"

namespace sbf {

namespace {

constexpr double SBF_PI = 3.141592653589793;  // semicircles of decoded blocks
constexpr int BDT_GPS_WEEK = 1356;             // GPS week of the BeiDou week 0
constexpr int GAL_FNAV_STORE = 128;            // frame store: Galileo F/NAV pages
constexpr int RAW10_MINLEN = 20 + 10 * 4;      // raw pages of ten navigation words

// The header's week (WNc) and time of week (ms) of the block.
int blk_week(const rawctr* raw) { return le_u2(raw->buff + 12); }

// A float that stands for "not available" (-2e10) becomes 0.
double r4_na(const uint8_t* p)
{
    float v = le_r4(p);
    return v == -2e10f ? 0.0 : v;
}

// Navigation words (little-endian u32 from offset 20) into a bit buffer,
// most significant bit first.
void words_to_bits(const uint8_t* p, int n, uint8_t* bits)
{
    for (int i = 0; i < n; i++) {
        const uint32_t w = le_u4(p + 20 + 4 * i);
        for (int k = 0; k < 4; k++) bits[4 * i + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
    }
}

int prn_of(int sat)
{
    int prn = 0;
    satsys(sat, &prn);
    return prn;
}

// Appends a text to the description while descriptions are asked for.
void desc_append(rawctr* raw, const char* fmt, int a, int b = 0)
{
    if (!raw->outtype) return;
    size_t k = std::strlen(raw->msgtype);
    snprintf(raw->msgtype + k, sizeof(raw->msgtype) - k, fmt, a, b);
}

// Stores a Keplerian ephemeris unless it equals the stored one (same
// issue as judged by same). 2 stored, 0 dropped.
template <class Same>
int store_eph(rawctr* raw, const ephrec& eph, int set, Same same)
{
    ephrec& old = raw->nav.eph[(eph.sat - 1) + MAXSAT * set];
    if (!raw_opt(raw, "-EPHALL") && old.sat == eph.sat && same(old)) return 0;
    old = eph;
    raw->ephsat = eph.sat;
    raw->ephset = set;
    return 2;
}

int same_iode(const ephrec& a, const ephrec& b) { return a.iode == b.iode; }
int same_time(gnsstime a, gnsstime b) { return a.time == b.time && a.sec == b.sec; }

void desc_eph(rawctr* raw, const char* fmt, const ephrec& e)
{
    if (raw->outtype) snprintf(raw->msgtype, sizeof(raw->msgtype), fmt, prn_of(e.sat), e.iode, e.iodc, e.toes);
}

// Checks common to raw pages: Length, system of the SVID and the receiver's
// CRC/parity check, each failure traced with its message: lenmsg of the
// length, svidmsg of the SVID and the signal source, crcmsg of the PRN and
// crcval (a message may leave its second number out). 1 go on, else *st
// holds the status.
int raw_common(rawctr* raw, int minlen, int sys, int* sat, int* st, const char* lenmsg,
               const char* svidmsg, const char* crcmsg, int crcval)
{
    const uint8_t* p = raw->buff;
    if (raw->len < minlen) {
        TRACE(2, lenmsg, raw->len);
        *st = -1;
        return 0;
    }
    *sat = svid2sat(p[14]);
    if (!*sat || satsys(*sat, nullptr) != sys) {
        TRACE(2, svidmsg, p[14], p[17] & 0x1F);
        *st = -1;
        return 0;
    }
    if (!p[15]) {
        TRACE(3, crcmsg, prn_of(*sat), crcval);
        *st = 0;
        return 0;
    }
    return 1;
}

// The orbit and clock part shared by the GPS, QZSS and BeiDou decoded
// ephemerides; toes and tocs (s) returned.
void read_orbit(const uint8_t* p, ephrec* e, double* tocs)
{
    *tocs = le_u4(p + 32);
    e->f2 = le_r4(p + 36);
    e->f1 = le_r4(p + 40);
    e->f0 = le_r4(p + 44);
    e->crs = le_r4(p + 48);
    e->deln = le_r4(p + 52) * SBF_PI;
    e->m0 = le_r8(p + 56) * SBF_PI;
    e->cuc = le_r4(p + 64);
    e->e = le_r8(p + 68);
    e->cus = le_r4(p + 76);
    const double sqrta = le_r8(p + 80);
    e->a = sqrta * sqrta;
    e->toes = le_u4(p + 88);
    e->cic = le_r4(p + 92);
    e->omg0 = le_r8(p + 96) * SBF_PI;
    e->cis = le_r4(p + 104);
    e->i0 = le_r8(p + 108) * SBF_PI;
    e->crc = le_r4(p + 116);
    e->omg = le_r8(p + 120) * SBF_PI;
    e->omgd = le_r4(p + 128) * SBF_PI;
    e->idot = le_r4(p + 132) * SBF_PI;
}

// Ephemeris length and satellite checks of the decoded blocks.
int dec_length(const rawctr* raw, int minlen, const char* name)
{
    TRACE(4, "SBF %s: len=%d\n", name, raw->len);
    if (raw->len < minlen) {
        TRACE(2, "SBF %s frame length error: len=%d\n", name, raw->len);
        return 0;
    }
    return 1;
}

// Length and number checks of a decoded ephemeris block: sat is the
// satellite of the PRN or SVID at byte 14, which must lie in lo..hi. 1 go on.
int dec_head(const rawctr* raw, int minlen, const char* name, int sat, int lo, int hi)
{
    if (!dec_length(raw, minlen, name) || !sat) return 0;
    const int num = raw->buff[14];
    if (num < lo || num > hi) {
        TRACE(2, "SBF %s prn error: sat=%d\n", name, num);
        return 0;
    }
    return 1;
}

// A decoded ephemeris complete: its time of reception, its description
// and its store in set (0 unless told; same judges the stored one equal).
template <class Same>
int put_dec_eph(rawctr* raw, ephrec& eph, const char* desc, Same same, int set = 0)
{
    eph.ttr = raw->time;
    desc_eph(raw, desc, eph);
    return store_eph(raw, eph, set, same);
}

int short_block(const rawctr* raw, int minlen, const char* name)
{
    TRACE(4, "SBF %s: len=%d\n", name, raw->len);
    if (raw->len < minlen) {
        TRACE(1, "SBF %s: Block too short\n", name);
        return 1;
    }
    return 0;
}

void store_utc_week8(gnsstime time, double* utc)
{
    adj_utcweek(time, &utc[3]);
    adj_utcweek(time, &utc[5]);
}

} // namespace

int sbf_week(int ref, int w, int n)
{
    const int m = 1 << n;
    int d = (ref & (m - 1)) - (w & (m - 1));
    if (d > m / 2) d -= m;
    else if (d <= -m / 2) d += m;
    return ref - d;
}

void adj_utcweek(gnsstime time, double* week)
{
    if (*week >= 256.0) return;
    int g = 0;
    time2gpst(time, &g);
    *week += 256.0 * std::floor(g / 256.0);
    if (*week < g - 128) *week += 256.0;
    else if (*week > g + 128) *week -= 256.0;
}

// ---- raw pages ----------------------------------------------------------------

int decode_gpsionutc(rawctr* raw, int sat)
{
    double ion[NION], utc[NUTC];
    if (!decode_frame(raw->subfrm[sat - 1], SYS_GPS, nullptr, nullptr, ion, utc)) return 0;
    store_utc_week8(raw->time, utc);
    const bool qzs = satsys(sat, nullptr) == SYS_QZS;
    std::memcpy(qzs ? raw->nav.ion_qzs : raw->nav.ion_gps, ion, sizeof(ion));
    std::memcpy(qzs ? raw->nav.utc_qzs : raw->nav.utc_gps, utc, sizeof(utc));
    return 9;
}

int decode_gpsrawcanav(rawctr* raw, int sys)
{
    TRACE(3, "SBF decode_gpsrawcanav: len=%d\n", raw->len);
    const uint8_t* p = raw->buff;
    if (raw->len < 60) {
        TRACE(2, "SBF decode_gpsrawcanav block length error: len=%d\n", raw->len);
        return -1;
    }
    const int sat = svid2sat(p[14]);
    if (!sat || satsys(sat, nullptr) != sys) {
        TRACE(2, "sbf rawca svid error: sys=%d svid=%d\n", sys, p[14]);
        return -1;
    }
    const int prn = prn_of(sat);
    if (!p[15]) {
        TRACE(3, "sbf rawca parity/crc error: sys=%d prn=%d\n", sys, prn);
        return 0;
    }
    if (raw->outtype) {
        snprintf(raw->msgtype, sizeof(raw->msgtype), "SBF %s Raw Navigation Data (PRN=%d)",
                 sys == SYS_QZS ? "QZSS" : "GPS", prn);
    }
    uint8_t buff[30] = {};
    for (int i = 0; i < 10; i++) {  // data bits 29-6 of each word, parity dropped
        const uint32_t w = le_u4(p + 20 + 4 * i) >> 6;
        for (int k = 0; k < 3; k++) buff[3 * i + k] = static_cast<uint8_t>(w >> (16 - 8 * k));
    }
    const int id = static_cast<int>(getbitu(buff, 43, 3));
    if (id < 1 || id > 5) {
        TRACE(2, "sbf rawca subframe id error: sys=%d prn=%d id=%d\n", sys, prn, id);
        return -1;
    }
    uint8_t* store = raw->subfrm[sat - 1];
    std::memcpy(store + (id - 1) * 30, buff, 30);
    if (id == 1 || id == 2) {
        TRACE(4, "SBF, decode_gpsrawcanav: sat=%2d\n", sat);
        return 0;
    }
    if (id >= 4) {
        int ret = decode_gpsionutc(raw, sat);
        std::memset(store + (id - 1) * 30, 0, 30);
        return ret;
    }
    ephrec eph{};
    if (!decode_frame(store, sys, &eph, nullptr, nullptr, nullptr)) return 0;
    eph.sat = sat;
    return store_eph(raw, eph, 0, [&](const ephrec& o) {
        return o.iode == eph.iode && o.iodc == eph.iodc && same_time(o.toe, eph.toe) &&
               same_time(o.toc, eph.toc);
    });
}

int decode_gpsrawcnav(rawctr* raw, int sys)
{
    TRACE(3, "SBF decode_gpsrawcnav: len=%d\n", raw->len);
    const uint8_t* p = raw->buff;
    if (raw->len < 60) {
        TRACE(2, "SBF decode_gpsrawcnav block length error: len=%d\n", raw->len);
        return -1;
    }
    const int sat = svid2sat(p[14]);
    if (!sat || satsys(sat, nullptr) != sys) {
        TRACE(2, "sbf rawcnav svid error: sys=%d svid=%d\n", sys, p[14]);
        return -1;
    }
    if (!p[15]) {
        TRACE(3, "sbf rawcnav parity/crc error: sys=%d svid=%d\n", sys, p[14]);
        return 0;
    }
    uint8_t buff[40] = {};
    words_to_bits(p, 10, buff);
    const unsigned preamble = getbitu(buff, 0, 8);
    if (preamble != 0x8B) {
        TRACE(2, "sbf rawcnav unexpected preamble %02x\n", preamble);
        return -1;
    }
    const int type = static_cast<int>(getbitu(buff, 14, 6));
    if ((type >= 10 && type <= 15) || (type >= 30 && type <= 37) || type == 40) {
        TRACE(3, "sbf rawcnav unsupported message type %d\n", type);
    } else {
        TRACE(3, "sbf rawcnav unexpected message type %d\n", type);
    }
    return 0;
}

int decode_glorawcanav(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    if (raw->len < 32) {
        TRACE(2, "sbf glorawca length error: len=%d\n", raw->len);
        return -1;
    }
    const int sat = svid2sat(p[14]);
    if (!sat || satsys(sat, nullptr) != SYS_GLO) {
        TRACE(3, "sbf glorawca svid error: svid=%d\n", p[14]);
        return p[14] == 62 ? 0 : -1;
    }
    const int prn = prn_of(sat);
    if (!p[15]) {
        TRACE(3, "sbf glorawca parity/crc error: prn=%d\n", prn);
        return 0;
    }
    uint8_t buff[12] = {};
    words_to_bits(p, 3, buff);
    const int m = static_cast<int>(getbitu(buff, 1, 4));
    if (m < 1 || m > 15) {
        TRACE(2, "sbf glorawca string number error: prn=%d m=%d\n", prn, m);
        return -1;
    }
    desc_append(raw, " prn=%d", prn);
    uint8_t* store = raw->subfrm[sat - 1];
    raw_glostr_put(raw, store, m, buff);
    if (m != 4) return 0;

    // The ephemeris (strings 1-4) and the time row (string 5) are decoded
    // apart: string 5 of this frame is still to come.
    gephrec geph = empty_geph();
    geph.tof = raw->time;
    if (!decode_glostr(store, &geph, nullptr)) return 0;
    double utc[NUTC];
    if (decode_glostr(store, nullptr, utc)) std::memcpy(raw->nav.utc_glo, utc, sizeof(utc));
    if (geph.sat != sat) {
        TRACE(2, "sbf glorawca satellite error: sat=%d %d\n", sat, geph.sat);
        return -1;
    }
    int fcn = p[18] - 8;  // FreqNr: channel + 8, 0 unknown
    if (!glo_ephfcn(&raw->nav, prn, &fcn, "sbf glorawca")) return 0;
    geph.frq = fcn;
    gephrec& old = raw->nav.geph[prn - 1];
    if (!raw_opt(raw, "-EPHALL") && old.sat == sat && same_geph(old, geph) && old.svh == geph.svh) return 0;
    old = geph;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

int decode_galrawinav(rawctr* raw)
{
    if (raw_opt(raw, "-GALFNAV")) return 0;
    const uint8_t* p = raw->buff;
    int sat = 0, st = 0;
    if (!raw_common(raw, 52, SYS_GAL, &sat, &st, "sbf galrawinav length error: len=%d\n",
                    "sbf galrawinav svid error: svid=%d src=%d\n",
                    "sbf galrawinav parity/crc error: prn=%d src=%d\n", p[17] & 0x1F)) {
        return st;
    }
    const int prn = prn_of(sat), src = p[17] & 0x1F;
    if (src != 17 && src != 21 && src != 22) {
        TRACE(2, "sbf galrawinav source error: prn=%d src=%d\n", prn, src);
        return -1;
    }
    desc_append(raw, " prn=%d src=%d", prn, src);
    uint8_t buff[32] = {};
    words_to_bits(p, 8, buff);
    const int even = static_cast<int>(getbitu(buff, 0, 1)), odd = static_cast<int>(getbitu(buff, 114, 1));
    if (even != 0 || odd != 1) {
        TRACE(3, "sbf galrawinav part error: prn=%d even/odd=%d %d\n", prn, even, odd);
        return -1;
    }
    if (getbitu(buff, 1, 1) || getbitu(buff, 115, 1)) return 0;  // alert page
    const int type = static_cast<int>(getbitu(buff, 2, 6));
    if (type > 6) return 0;
    uint8_t* store = raw->subfrm[sat - 1];
    uint8_t* w = store + type * 16;  // bits 2-113, then bits 116-131
    for (int i = 0; i < 14; i++) w[i] = static_cast<uint8_t>((buff[i] << 2) | (buff[i + 1] >> 6));
    w[14] = static_cast<uint8_t>((buff[14] << 4) | (buff[15] >> 4));
    w[15] = static_cast<uint8_t>((buff[15] << 4) | (buff[16] >> 4));
    if (type != 5) return 0;

    // Ephemeris with ionosphere (words 1-5), UTC (word 6) apart: word 6
    // may not have arrived yet.
    ephrec eph{};
    double ion[NION_GAL], utc[NUTC];
    if (!decode_gal_inav(store, &eph, ion, nullptr)) return 0;
    if (eph.sat != sat) {
        TRACE(2, "sbf galrawinav satellite error: sat=%d %d\n", sat, eph.sat);
        return -1;
    }
    eph.code |= src == 17 ? 1 : 0x204;
    if (p[17] & 0x20) eph.code |= 4;
    std::memcpy(raw->nav.ion_gal, ion, sizeof(ion));
    if (decode_gal_inav(store, nullptr, nullptr, utc)) {
        store_utc_week8(raw->time, utc);
        std::memcpy(raw->nav.utc_gal, utc, sizeof(utc));
    }
    return store_eph(raw, eph, 0, [&](const ephrec& o) {
        return same_iode(o, eph) && same_time(o.toe, eph.toe) && same_time(o.toc, eph.toc);
    });
}

int decode_galrawfnav(rawctr* raw)
{
    if (raw_opt(raw, "-GALINAV")) return 0;
    const uint8_t* p = raw->buff;
    int sat = 0, st = 0;
    if (!raw_common(raw, 52, SYS_GAL, &sat, &st, "sbf galrawfnav length error: len=%d\n",
                    "sbf galrawfnav svid error: svid=%d src=%d\n",
                    "sbf galrawfnav parity/crc error: prn=%d src=%d\n", p[17] & 0x1F)) {
        return st;
    }
    const int prn = prn_of(sat), src = p[17] & 0x1F;
    if (src != 20 && src != 22) {
        TRACE(2, "sbf galrawfnav source error: prn=%d src=%d\n", prn, src);
        return -1;
    }
    desc_append(raw, " prn=%d src=%d", prn, src);
    uint8_t buff[32] = {};
    words_to_bits(p, 8, buff);
    const int type = static_cast<int>(getbitu(buff, 0, 6));
    if (type == 63) return 0;
    if (type < 1 || type > 6) {
        TRACE(2, "sbf galrawfnav page type error: prn=%d type=%d\n", prn, type);
        return -1;
    }
    uint8_t* store = raw->subfrm[sat - 1] + GAL_FNAV_STORE;
    std::memcpy(store + (type - 1) * 31, buff, 31);
    if (type != 4) return 0;
    ephrec eph{};
    double ion[NION_GAL], utc[NUTC];
    if (!decode_gal_fnav(store, &eph, ion, utc)) return 0;
    if (eph.sat != sat) {
        TRACE(2, "sbf galrawfnav satellite error: sat=%d %d\n", sat, eph.sat);
        return -1;
    }
    eph.code |= 0x102;
    store_utc_week8(raw->time, utc);
    std::memcpy(raw->nav.ion_gal, ion, sizeof(ion));
    std::memcpy(raw->nav.utc_gal, utc, sizeof(utc));
    return store_eph(raw, eph, 1, [&](const ephrec& o) {
        return same_iode(o, eph) && same_time(o.toe, eph.toe) && same_time(o.toc, eph.toc);
    });
}

int decode_georaw(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    int sat = 0, st = 0;
    if (!raw_common(raw, 52, SYS_SBS, &sat, &st, "sbf georawl1 length error: len=%d\n",
                    "sbf georawl1 svid error: svid=%d\n",
                    "sbf georaw parity/crc error: prn=%d err=%d\n", p[16])) {
        return st;
    }
    const int prn = prn_of(sat);
    desc_append(raw, " prn=%d", prn);
    uint8_t buff[32] = {};
    words_to_bits(p, 8, buff);
    int week = 0;
    const double tow = time2gpst(raw->time, &week);
    raw->sbs.week = week;
    raw->sbs.tow = static_cast<int32_t>(tow);
    raw->sbs.prn = static_cast<uint8_t>(prn);
    std::memcpy(raw->sbs.msg, buff, 29);
    raw->sbs.msg[28] &= 0xC0;
    return 3;
}

int decode_cmpraw(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    int sat = 0, st = 0;
    if (!raw_common(raw, RAW10_MINLEN, SYS_BDS, &sat, &st, "sbf cmpraw length error: len=%d\n",
                    "sbf cmpraw svid error: svid=%d\n", "sbf cmpraw parity/crc error: prn=%d\n",
                    0)) {
        return st;
    }
    const int prn = prn_of(sat);
    desc_append(raw, " prn=%d", prn);
    uint8_t buff[40] = {};
    words_to_bits(p, 10, buff);
    const int id = static_cast<int>(getbitu(buff, 15, 3));
    if (id < 1 || id > 5) {
        TRACE(2, "sbf cmpraw id error: prn=%d id=%d\n", prn, id);
        return -1;
    }
    uint8_t* store = raw->subfrm[sat - 1];
    ephrec eph{};
    if (prn >= 6 && prn <= 58) {  // D1
        std::memcpy(store + (id - 1) * 38, buff, 38);
        if (id == 5) return raw_bds_d1_ionutc(raw, store);
        if (id != 3) return 0;
        if (!decode_bds_d1(store, &eph, nullptr, nullptr)) return 0;
    } else {  // D2: pages 1-10 of subframe 1
        if (id != 1) return 0;
        const int page = static_cast<int>(getbitu(buff, 42, 4));
        if (page < 1 || page > 10) return 0;
        std::memcpy(store + (page - 1) * 38, buff, 38);
        if (page != 10) return 0;
        if (!decode_bds_d2(store, &eph, nullptr)) return 0;
    }
    eph.sat = sat;
    return store_eph(raw, eph, 0, [&](const ephrec& o) { return same_time(o.toe, eph.toe); });
}

int decode_navicraw(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    int sat = 0, st = 0;
    if (!raw_common(raw, RAW10_MINLEN, SYS_IRN, &sat, &st, "sbf navicraw length error: len=%d\n",
                    "sbf navicraw svid error: svid=%d\n",
                    "sbf navicraw parity/crc error: prn=%d err=%d\n", p[16])) {
        return st;
    }
    const int prn = prn_of(sat);
    desc_append(raw, " prn=%d", prn);
    uint8_t buff[40] = {};
    words_to_bits(p, 10, buff);
    const int id = static_cast<int>(getbitu(buff, 27, 2));
    uint8_t* store = raw->subfrm[sat - 1];
    std::memcpy(store + id * 37, buff, 37);
    if (id == 1) {
        ephrec eph{};
        if (!decode_irn_nav(store, &eph, nullptr, nullptr)) return 0;
        eph.sat = sat;
        return store_eph(raw, eph, 0, [&](const ephrec& o) {
            return same_iode(o, eph) && same_time(o.toe, eph.toe);
        });
    }
    if (id == 0) return 0;
    int ret = 0;
    double ion[NION], utc[NUTC_IRN];
    if (decode_irn_nav(store, nullptr, ion, nullptr)) {
        std::memcpy(raw->nav.ion_irn, ion, sizeof(ion));
        ret = 9;
    }
    if (decode_irn_nav(store, nullptr, nullptr, utc)) {
        // WNt and WN_LSF are 10-bit weeks, which the NavIC week shares with
        // the GPS week modulo 1024 (it counts from GPS week 1024): WNt the
        // GPS week nearest the message, as the ephemeris week; WN_LSF that
        // of the last leap second (years back: GPS week 1929 for the one of
        // 2016) or of one announced, so at most 128 weeks after WNt
        int week = 0;
        time2gpst(raw->time, &week);
        const int wnt = sbf_week(week, static_cast<int>(utc[3]), 10);
        utc[3] = wnt;
        utc[5] = sbf_week(wnt - 384, static_cast<int>(utc[5]), 10);
        std::memcpy(raw->nav.utc_irn, utc, sizeof(utc));
        ret = 9;
    }
    std::memset(store + id * 37, 0, 37);
    return ret;
}

// ---- decoded ephemerides -------------------------------------------------------

int decode_gpsnav(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    const int sat = satno(SYS_GPS, p[14]);
    if (!dec_head(raw, 140, "decode_gpsnav", sat, 1, 37)) return -1;
    if (p[24] != p[25]) {
        TRACE(2, "SBF decode_gpsnav: mismatch of IODE in subframe 2 and 3: iode2=%d iode3=%d\n",
              p[24], p[25]);
    }
    ephrec eph{};
    double tocs;
    read_orbit(p, &eph, &tocs);
    eph.sat = sat;
    eph.code = p[18];
    eph.sva = p[19];
    eph.svh = p[20];
    eph.flag = p[21];
    eph.iodc = le_u2(p + 22);
    eph.iode = p[24];
    eph.fit = fit_hours(SYS_GPS, p[26]);
    eph.tgd[0] = le_r4(p + 28);
    const int wnc = blk_week(raw);
    const int wtoc = adjgpsweek(sbf_week(wnc, le_u2(p + 136), 10));
    const int wtoe = adjgpsweek(sbf_week(wnc, le_u2(p + 138), 10));
    eph.week = adjgpsweek(wnc);
    eph.toe = gpst2time(wtoe, eph.toes);
    eph.toc = gpst2time(wtoc, tocs);
    return put_dec_eph(raw, eph,
                       "SBF GPS Decoded Navigation Data (PRN=%d, IODE=%d, IODC=%d, TOES=%6.0f )",
                       [&](const ephrec& o) { return same_iode(o, eph) && o.iodc == eph.iodc; });
}

int decode_qzssnav(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    if (!dec_length(raw, 140, "decode_qzssnav")) return -1;
    const int sat = svid2sat(p[14]);
    if (!sat || satsys(sat, nullptr) != SYS_QZS) {
        TRACE(2, "SBF decode_qzssnav svid error: svid=%d prn=%d\n", p[14], sat ? prn_of(sat) : 0);
        return -1;
    }
    ephrec eph{};
    double tocs;
    read_orbit(p, &eph, &tocs);
    eph.sat = sat;
    eph.code = p[18];
    eph.sva = p[19];
    eph.svh = p[20];
    eph.iodc = le_u2(p + 22);
    eph.iode = p[24];
    eph.fit = fit_hours(SYS_QZS, p[26]);
    eph.tgd[0] = r4_na(p + 28);
    const int wnc = blk_week(raw);
    const int wtoc = adjgpsweek(sbf_week(wnc, le_u2(p + 136), 10));
    const int wtoe = adjgpsweek(sbf_week(wnc, le_u2(p + 138), 10));
    eph.week = wtoc;
    eph.toe = gpst2time(wtoe, eph.toes);
    eph.toc = gpst2time(wtoc, tocs);
    return put_dec_eph(raw, eph,
                       "SBF QZSS Decoded Navigation Data (PRN=%d, IODE=%d, IODC=%d, TOES=%6.0f )",
                       [&](const ephrec& o) { return same_iode(o, eph); });
}

int decode_cmpnav(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    // SVIDs 141-180 and 223-245 name the BeiDou satellites C01-C40 and
    // C41-C63; the SVIDs between them belong to other systems
    const int sat = svid2sat(p[14]);
    const int bds = satsys(sat, nullptr) == SYS_BDS ? sat : 0;
    if (!dec_head(raw, 140, "decode_cmpnav", bds, 141, 245)) return -1;
    ephrec eph{};
    double tocs;
    read_orbit(p, &eph, &tocs);
    eph.sat = sat;
    eph.sva = p[18];
    eph.svh = p[19];
    eph.iodc = p[20];
    eph.iode = p[21];
    eph.tgd[0] = le_r4(p + 24);
    eph.tgd[1] = r4_na(p + 28);
    const int ref = blk_week(raw) - BDT_GPS_WEEK;
    const int wtoc = sbf_week(ref, le_u2(p + 136), 13);
    const int wtoe = sbf_week(ref, le_u2(p + 138), 13);
    eph.week = wtoe;
    eph.toe = bdt2gpst(bdt2time(wtoe, eph.toes));
    eph.toc = bdt2gpst(bdt2time(wtoc, tocs));
    return put_dec_eph(raw, eph,
                       "SBF Compass Decoded Navigation Data (PRN=%d, IODE=%d, IODC=%d, TOES=%6.0f )",
                       // the IODE field holds the AODE, which keeps one value
                       // (mostly 1) over the hourly uploads: a new toe is a
                       // new ephemeris
                       [&](const ephrec& o) { return same_iode(o, eph) && same_time(o.toe, eph.toe); });
}

namespace {

// Field offsets of the CNAV ephemeris blocks (GPS 4042/4258, BeiDou
// 4251-4253). The GPS blocks carry Omega dot as f8, the BeiDou blocks as
// f4 (omgd4), so every BeiDou field from i0 on lies 4 bytes nearer; the
// BeiDou blocks end with t_op, SISAI, SISMAI, health/integrity, IODE (u1),
// IODC (u2) and their group delays from offset 148.
struct cnavlayout {
    int toe, a, adot, deln, ndot, m0, e, omg, omg0, omgd, i0, idot;
    int cis, cic, crs, crc, cus, cuc, toc, af2, af1, af0;
    bool omgd4;
};
constexpr cnavlayout gps_cnav = {24,  28,  36,  44,  48,  52,  60,  68,  76,  84,  92,
                                 100, 104, 108, 112, 116, 120, 124, 128, 136, 140, 144, false};
constexpr cnavlayout bds_cnav = {16, 20,  28,  36,  40,  44,  52,  60,  68,  76,  80,
                                 88, 92,  96,  100, 104, 108, 112, 116, 120, 124, 128, true};

void read_cnav(const uint8_t* p, const cnavlayout& l, ephrec* e, double* tocs)
{
    e->toes = le_u4(p + l.toe);
    e->a = le_r8(p + l.a);
    e->adot = le_r8(p + l.adot);
    e->deln = le_r4(p + l.deln) * SBF_PI;
    e->ndot = le_r4(p + l.ndot);
    e->m0 = le_r8(p + l.m0) * SBF_PI;
    e->e = le_r8(p + l.e);
    e->omg = le_r8(p + l.omg) * SBF_PI;
    e->omg0 = le_r8(p + l.omg0) * SBF_PI;
    e->omgd = (l.omgd4 ? le_r4(p + l.omgd) : le_r8(p + l.omgd)) * SBF_PI;
    e->i0 = le_r8(p + l.i0) * SBF_PI;
    e->idot = le_r4(p + l.idot) * SBF_PI;
    e->cis = le_r4(p + l.cis);
    e->cic = le_r4(p + l.cic);
    e->crs = le_r4(p + l.crs);
    e->crc = le_r4(p + l.crc);
    e->cus = le_r4(p + l.cus);
    e->cuc = le_r4(p + l.cuc);
    *tocs = le_u4(p + l.toc);
    e->f2 = le_r4(p + l.af2);
    e->f1 = le_r4(p + l.af1);
    e->f0 = le_r8(p + l.af0);
}

int same_cnav(const ephrec& o, const ephrec& e) { return o.iode == e.iode && o.iodc == e.iode; }

} // namespace

int decode_gpscnav(rawctr* raw, int block)
{
    const uint8_t* p = raw->buff;
    const int sat = satno(SYS_GPS, p[14]);
    if (!dec_head(raw, 172, "decode_gpscnav", sat, 1, 37)) return -1;
    ephrec eph{};
    double tocs;
    read_cnav(p, gps_cnav, &eph, &tocs);
    eph.sat = sat;
    eph.svh = p[18];
    eph.iode = eph.iodc = le_i4(p + 20);
    eph.flag = p[15];
    eph.sva = le_i1(p + 19);
    eph.week = adjgpsweek(le_u2(p + 16));
    eph.toe = gpst2time(eph.week, eph.toes);
    eph.toc = gpst2time(eph.week, tocs);
    if (block == 4042) eph.tgd[0] = r4_na(p + 152);
    return put_dec_eph(raw, eph,
                       "SBF GPS Decoded C-Navigation Data (PRN=%d, IODE=%d, IODC=%d, TOES=%6.0f )",
                       [&](const ephrec& o) { return same_cnav(o, eph); });
}

int decode_cmpcnav2(rawctr* raw, int block)
{
    const uint8_t* p = raw->buff;
    const int sat = satno(SYS_BDS, p[14]);
    // B-CNAV1/2 (4251, 4252) end with three group delays at 148-159,
    // B-CNAV3 (4253) with one at 148
    if (!dec_head(raw, block == 4253 ? 152 : 160, "decode_cmpcnav2", sat, 1, 63)) return -1;
    ephrec eph{};
    double tocs;
    read_cnav(p, bds_cnav, &eph, &tocs);
    eph.sat = sat;
    eph.flag = p[15];
    eph.sva = p[142];          // SISAI_oe
    eph.svh = p[144] >> 6;     // satellite health of the health/integrity byte
    eph.iode = p[145];
    eph.iodc = le_u2(p + 146);
    eph.week = blk_week(raw) - BDT_GPS_WEEK;
    eph.toe = bdt2gpst(bdt2time(eph.week, eph.toes));
    eph.toc = bdt2gpst(bdt2time(eph.week, tocs));
    static const int tgdidx[3][3] = {{4, 2, 3}, {5, 3, 2}, {1, -1, -1}};
    const int* ti = tgdidx[block == 4251 ? 0 : block == 4252 ? 1 : 2];
    for (int k = 0; k < 3; k++) {
        if (ti[k] >= 0) eph.tgd[ti[k]] = r4_na(p + 148 + 4 * k);
    }
    return put_dec_eph(raw, eph,
                       "SBF BDS Decoded C-Navigation 2 Data (PRN=%d, IODE=%d, IODC=%d, TOES=%6.0f )",
                       [&](const ephrec& o) { return o.iode == eph.iode && o.iodc == eph.iodc; });
}

int decode_galnav(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    const int sat = svid2sat(p[14]);
    if (!dec_head(raw, 149, "decode_galnav", sat, 71, 106)) return -1;
    const int src = le_i1(p + 15);
    if (src != 2 && src != 16) {
        TRACE(2, "SBF decode_galnav code error: sat=%d code=%d\n", sat, src);
        return -1;
    }
    // The block carries I/NAV and F/NAV ephemerides alike: the selection
    // options hold for it as for the raw pages.
    if ((src == 16 && raw_opt(raw, "-GALINAV")) || (src == 2 && raw_opt(raw, "-GALFNAV"))) return 0;
    ephrec eph{};
    eph.sat = sat;
    const double sqrta = le_r8(p + 16);
    eph.a = sqrta * sqrta;
    eph.m0 = le_r8(p + 24) * SBF_PI;
    eph.e = le_r8(p + 32);
    eph.i0 = le_r8(p + 40) * SBF_PI;
    eph.omg = le_r8(p + 48) * SBF_PI;
    eph.omg0 = le_r8(p + 56) * SBF_PI;
    eph.omgd = le_r4(p + 64) * SBF_PI;
    eph.idot = le_r4(p + 68) * SBF_PI;
    eph.deln = le_r4(p + 72) * SBF_PI;
    eph.cuc = le_r4(p + 76);
    eph.cus = le_r4(p + 80);
    eph.crc = le_r4(p + 84);
    eph.crs = le_r4(p + 88);
    eph.cic = le_r4(p + 92);
    eph.cis = le_r4(p + 96);
    eph.toes = le_u4(p + 100);
    const double tocs = le_u4(p + 104);
    eph.f2 = le_r4(p + 108);
    eph.f1 = le_r4(p + 112);
    eph.f0 = le_r8(p + 116);
    const int wnc = blk_week(raw);
    const int wtoe = sbf_week(wnc, le_u2(p + 124), 12);
    const int wtoc = sbf_week(wnc, le_u2(p + 126), 12);
    eph.iode = le_u2(p + 128);
    const int h = le_u2(p + 130);
    int svh = 0;
    if (h & 0x001) svh |= (h >> 1) & 7;
    if (h & 0x100) svh |= ((h >> 9) & 7) << 3;
    if (h & 0x010) svh |= ((h >> 5) & 7) << 6;
    eph.svh = svh;
    // The SISA of the block's own source: 255 there is the broadcast "no
    // accuracy prediction", kept as such (it is not an accuracy of 0 m).
    eph.sva = src == 16 ? p[133] : p[134];
    eph.tgd[0] = r4_na(p + 136);
    eph.tgd[1] = r4_na(p + 140);
    eph.code = src == 2 ? 0x205 : 0x102;
    eph.week = wtoe;
    eph.toe = gpst2time(wtoe, eph.toes);
    eph.toc = gpst2time(wtoc, tocs);
    // F/NAV in set 1, as from the raw pages and the other decoders: the
    // I/NAV and F/NAV ephemerides of one issue are both kept, where in one
    // set the second of them was dropped as already stored
    return put_dec_eph(raw, eph,
                       "SBF Galileo Decoded Navigation Data (PRN=%d, IODE=%d, IODC=%d, TOES=%6.0f )",
                       [&](const ephrec& o) { return same_iode(o, eph); }, src == 16 ? 1 : 0);
}

namespace {

// The block gives the predicted accuracy F_T as a length in cm (250 for
// the 2.5 m of index 2), where the strings, RTCM 1020 and RINEX carry the
// 4-bit index of the GLONASS accuracy table: the first index whose
// accuracy is not better than the value; 15 (not to be used) past 512 m.
int glo_ft_index(int cm)
{
    static constexpr int ft_cm[15] = {100,  200,  250,  400,   500,   700,   1000, 1200,
                                      1400, 1600, 3200, 6400,  12800, 25600, 51200};
    if (cm <= 0) return 0;
    for (int i = 0; i < 15; i++) {
        if (cm <= ft_cm[i]) return i;
    }
    return 15;
}

} // namespace

int decode_glonav(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    const int sat = svid2sat(p[14]);
    if (!dec_head(raw, 96, "decode_glonav", sat, 38, 61)) return -1;
    const int slot = p[14] - 37;
    gephrec g = empty_geph();
    g.sat = sat;
    g.frq = p[15] - 8;  // FreqNr: channel + 8, 0 unknown
    if (!glo_ephfcn(&raw->nav, slot, &g.frq, "sbf glonav")) return 0;
    for (int i = 0; i < 3; i++) {
        g.pos[i] = le_r8(p + 16 + 8 * i) * 1000.0;
        g.vel[i] = le_r4(p + 40 + 4 * i) * 1000.0;
        g.acc[i] = le_r4(p + 52 + 4 * i) * 1000.0;
    }
    g.gamn = le_r4(p + 64);
    g.taun = le_r4(p + 68);
    g.dtaun = le_r4(p + 72);
    const int wtoe = sbf_week(blk_week(raw), le_u2(p + 80), 10);
    g.toe = gpst2time(wtoe, le_u4(p + 76));
    g.tof = raw->time;
    g.age = p[84];
    // health: the most significant bit of Bn, and the l flag (GLONASS-M)
    // in bit 3 as the raw strings give it
    g.svh = (p[85] >> 2) | ((p[90] & 1) << 3);
    g.iode = (le_u2(p + 86) / 15) & 0x7F;  // tb (min) as its 15-minute index
    g.sva = glo_ft_index(le_u2(p + 94));
    // status flags as the strings give them: P, P1 (the block's interval
    // in minutes back to its 2-bit code: 0, 30, 45, 60 min), P2, P4, M;
    // the block has no P3
    const int p1 = p[82] == 30 ? 1 : p[82] == 45 ? 2 : p[82] == 60 ? 3 : 0;
    g.flags = (p[89] & 3) | (p1 << 2) | ((p[83] & 1) << 4) | ((p[91] & 1) << 6) | ((p[88] & 3) << 7);
    if (raw->outtype) {
        snprintf(raw->msgtype, sizeof(raw->msgtype),
                 "SBF GLONASS Decoded Navigation Data (PRN=%d, Frequency Number=%d IODE=%d, AGE=%d )",
                 slot, g.frq, g.iode, g.age);
    }
    gephrec& old = raw->nav.geph[slot - 1];
    if (!raw_opt(raw, "-EPHALL") && old.sat == sat && same_geph(old, g)) return 0;
    old = g;
    raw->nav.glo_fcn[slot - 1] = g.frq + 8;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

// ---- almanacs, ionosphere, UTC ---------------------------------------------------

int decode_gpsalm(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    if (short_block(raw, 60, "decode_gpsalm")) return -1;
    const int sat = satno(SYS_GPS, p[14]);
    if (!sat) return -1;
    almrec a{};
    a.sat = sat;
    a.e = le_r4(p + 16);
    a.toas = le_u4(p + 20);
    a.i0 = le_r4(p + 24);
    a.omgd = le_r4(p + 28);
    const double sqrta = le_r4(p + 32);
    a.a = sqrta * sqrta;
    a.omg0 = le_r4(p + 36);
    a.omg = le_r4(p + 40);
    a.m0 = le_r4(p + 44);
    a.f1 = le_r4(p + 48);
    a.f0 = le_r4(p + 52);
    a.week = sbf_week(blk_week(raw), p[56], 8);
    a.svconf = p[57];
    a.svh = p[58];
    a.toa = gpst2time(a.week, a.toas);
    raw->nav.alm[sat - 1] = a;
    if (raw->outtype) snprintf(raw->msgtype, sizeof(raw->msgtype), "SBF GPS Almanach (PRN=%d)", p[14]);
    return 9;
}

int decode_galalm(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    if (short_block(raw, 61, "decode_galalm")) return -1;
    const int sat = svid2sat(p[57]);
    if (!sat || satsys(sat, nullptr) != SYS_GAL) return -1;
    almrec a{};
    a.sat = sat;
    a.e = le_r4(p + 16);
    a.toas = le_u4(p + 20);
    a.i0 = le_r4(p + 24) + 0.3;
    a.omgd = le_r4(p + 28);
    const double sqrta = le_r4(p + 32);
    a.a = sqrta * sqrta;
    a.omg0 = le_r4(p + 36);
    a.omg = le_r4(p + 40);
    a.m0 = le_r4(p + 44);
    a.f1 = le_r4(p + 48);
    a.f0 = le_r4(p + 52);
    a.week = blk_week(raw) + p[56];
    int h = le_u2(p + 58);
    if (h & 0x001) h &= ~0x007;
    if (h & 0x008) h &= ~0x038;
    if (h & 0x040) h &= ~0x1B0;
    a.svh = h;
    a.svconf = 0;
    a.toa = gpst2time(a.week, a.toas);
    raw->nav.alm[sat - 1] = a;
    if (raw->outtype) {
        snprintf(raw->msgtype, sizeof(raw->msgtype), "SBF Galileo Almanach (PRN=%d)", prn_of(sat));
    }
    return 9;
}

int decode_cmpalm(rawctr* raw)
{
    const uint8_t* p = raw->buff;
    if (short_block(raw, 60, "decode_cmpalm")) return -1;
    const int sat = satno(SYS_BDS, p[14] - 140);
    if (!sat) return -1;
    almrec a{};
    a.sat = sat;
    // 8-bit BeiDou week, resolved near the BeiDou week of the block
    a.week = sbf_week(blk_week(raw) - BDT_GPS_WEEK, p[15], 8);
    a.toas = le_u4(p + 16);
    const double sqrta = le_r4(p + 20);
    a.a = sqrta * sqrta;
    a.e = le_r4(p + 24);
    a.omg = le_r4(p + 28);
    a.m0 = le_r4(p + 32);
    a.omg0 = le_r4(p + 36);
    a.omgd = le_r4(p + 40);
    a.i0 = le_r4(p + 44);
    a.f0 = le_r4(p + 48);
    a.f1 = le_r4(p + 52);
    a.svh = le_u2(p + 56);
    a.svconf = 0;
    a.toa = bdt2gpst(bdt2time(a.week, a.toas));
    raw->nav.alm[sat - 1] = a;
    if (raw->outtype) {
        snprintf(raw->msgtype, sizeof(raw->msgtype), "SBF Compass Almanach (PRN=%d)", prn_of(sat));
    }
    return 9;
}

namespace {

int klobuchar_block(rawctr* raw, const char* name, double* ion, const char* desc)
{
    if (short_block(raw, 48, name)) return -1;
    for (int i = 0; i < 8; i++) ion[i] = le_r4(raw->buff + 16 + 4 * i);
    if (raw->outtype) copystr(raw->msgtype, desc);
    return 9;
}

// UTC row of the GPS and Galileo blocks; 8-bit weeks resolved near WNc.
int utc_block(rawctr* raw, const char* name, double* utc, const char* desc)
{
    if (short_block(raw, 37, name)) return -1;
    const uint8_t* p = raw->buff;
    const int wnc = blk_week(raw);
    utc[1] = le_r4(p + 16);
    utc[0] = le_r8(p + 20);
    utc[2] = le_u4(p + 28);
    utc[3] = sbf_week(wnc, p[32], 8);
    utc[4] = le_i1(p + 33);
    utc[5] = sbf_week(wnc, p[34], 8);
    utc[6] = p[35];
    utc[7] = le_i1(p + 36);
    if (raw->outtype) copystr(raw->msgtype, desc);
    return 9;
}

} // namespace

int decode_gpsion(rawctr* raw)
{
    return klobuchar_block(raw, "decode_gpsion", raw->nav.ion_gps, "SBF GPS Ionospheric Data");
}

int decode_cmpion(rawctr* raw)
{
    return klobuchar_block(raw, "decode_cmpion", raw->nav.ion_bds, "SBF Compass Ionospheric Data");
}

int decode_galion(rawctr* raw)
{
    if (short_block(raw, 29, "decode_galion")) return -1;
    for (int i = 0; i < 3; i++) raw->nav.ion_gal[i] = le_r4(raw->buff + 16 + 4 * i);
    raw->nav.ion_gal[3] = 0.0;
    if (raw->outtype) copystr(raw->msgtype, "SBF Galileo Ionospheric Data");
    return 9;
}

int decode_gpsutc(rawctr* raw)
{
    return utc_block(raw, "decode_gpsutc", raw->nav.utc_gps, "SBF GPS UTC Offsets");
}

int decode_galutc(rawctr* raw)
{
    return utc_block(raw, "decode_galutc", raw->nav.utc_gal, "SBF Galileo UTC Offsets");
}

int decode_cmputc(rawctr* raw)
{
    if (short_block(raw, 32, "decode_cmputc")) return -1;
    const uint8_t* p = raw->buff;
    double* utc = raw->nav.utc_bds;
    utc[1] = le_r4(p + 16);
    utc[0] = le_r8(p + 20);
    utc[2] = utc[3] = 0.0;
    utc[4] = le_i1(p + 28);
    utc[5] = sbf_week(blk_week(raw) - BDT_GPS_WEEK, p[29], 8);  // BeiDou week
    utc[6] = p[30];
    utc[7] = le_i1(p + 31);
    if (raw->outtype) copystr(raw->msgtype, "SBF Compass UTC Offsets");
    return 9;
}

int decode_gloutc(rawctr* raw)
{
    if (short_block(raw, 40, "decode_gloutc")) return -1;
    const uint8_t* p = raw->buff;
    raw->nav.utc_glo[0] = le_r8(p + 24);
    raw->nav.utc_glo[1] = le_r4(p + 20);
    raw->nav.utc_glo[2] = le_u4(p + 32);
    raw->nav.utc_glo[3] = le_r4(p + 36);
    if (raw->outtype) copystr(raw->msgtype, "SBF GLONASS UTC Offsets");
    return 9;
}

} // namespace sbf
