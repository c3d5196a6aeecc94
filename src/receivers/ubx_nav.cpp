// u-blox navigation-data messages: RXM-SFRB (GPS subframes and SBAS
// messages of older receivers), RXM-SFRBX and TRK-SFRBX (the navigation
// words of every system). Subframes, pages and strings are collected per
// satellite in the frame store of the rawctr and decoded with the
// navigation-frame decoders once a set is complete.
//
// Frame store per satellite (RAW_SUBFRMLEN bytes):
//   GPS/QZSS LNAV   subframes 1-5, 30 bytes each, at 30(k-1)
//   Galileo I/NAV   word types 0-6, 16 bytes each, at 16k
//   BeiDou D1       subframes 1-5, 38 bytes each, at 38(k-1)
//   BeiDou D2       subframe 1 pages 1-10, 38 bytes each, at 38(k-1)
//                   (subframe 5 page 102 in the decoder's private record)
//   GLONASS         strings 1-15, 10 bytes each, at 10(k-1); bytes 150-151
//                   the frame identifier of the strings held; from byte
//                   RAW_GLOFRAMETIME (152) the receipt times of strings 1-4
//                   while the frame number is not known (raw_glostr_put)
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bits.h"
#include "core/trace.h"
#include "orbit/sbs.h"
#include "receivers/lefield.h"
#include "receivers/navframe.h"
#include "receivers/ubx.h"

namespace ubx {

namespace {

constexpr int GPS_SUBFRM = 30;   // one LNAV subframe (ten 24-bit words)
constexpr int GAL_WORD = 16;     // one I/NAV word image
constexpr int GLO_STR = 10;      // one GLONASS string (80 bits)
constexpr int GLO_FRAMEID = 150; // place of the frame identifier

// n whole bytes from bit pos of src (any bit position) into dst.
void getbytes(const uint8_t* src, int pos, uint8_t* dst, int n)
{
    const uint8_t* p = src + pos / 8;
    int r = pos % 8;
    for (int k = 0; k < n; k++) {
        dst[k] = r ? static_cast<uint8_t>((p[k] << r) | (p[k + 1] >> (8 - r))) : p[k];
    }
}

// The navigation words of the frame as one bit image, most significant bit
// of each 32-bit word first.
void words_image(const uint8_t* p, int nword, uint8_t* img)
{
    for (int i = 0; i < nword; i++) {
        uint32_t w = le_u4(p + 4 * i);
        for (int j = 0; j < 4; j++) img[4 * i + j] = static_cast<uint8_t>(w >> (24 - 8 * j));
    }
}

// Ten words' 24 data bits (bits sh+23..sh of each word) as a 30-byte
// LNAV subframe.
void lnav_subframe(const uint8_t* p, int sh, uint8_t* sub)
{
    for (int i = 0; i < 10; i++) {
        uint32_t w = le_u4(p + 4 * i) >> sh;
        for (int j = 0; j < 3; j++) sub[3 * i + j] = static_cast<uint8_t>(w >> (16 - 8 * j));
    }
}

const uint8_t* nav_words(const rawctr* raw, int off)
{
    return raw->buff + UBX_HDRLEN + off;
}

bool ephall(const rawctr* raw) { return raw_opt(raw, "-EPHALL") != nullptr; }

// Stores a decoded Keplerian ephemeris at set 0 of sat: 2.
int store_eph(rawctr* raw, int sat, const ephrec& eph)
{
    ephrec& e = raw->nav.eph[sat - 1];
    e = eph;
    e.sat = sat;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

} // namespace

// ---- GPS / QZSS LNAV -----------------------------------------------------------

int decode_eph(rawctr* raw, int sat)
{
    TRACE(4, "decode_eph: sat=%2d\n", sat);
    int sys = satsys(sat, nullptr);
    ephrec eph{};
    if (!decode_frame(raw->subfrm[sat - 1], sys, &eph, nullptr, nullptr, nullptr)) return 0;
    const ephrec& old = raw->nav.eph[sat - 1];
    if (!ephall(raw) && eph.iode == old.iode && eph.iodc == old.iodc &&
        timediff(eph.toe, old.toe) == 0.0 && timediff(eph.toc, old.toc) == 0.0) {
        return 0;
    }
    return store_eph(raw, sat, eph);
}

int decode_nav(rawctr* raw, int sat, int off)
{
    if (raw->len < off + 48) {
        TRACE(2, "ubx rxmsfrbx nav length error: sat=%d len=%d\n", sat, raw->len);
        return -1;
    }
    const uint8_t* p = nav_words(raw, off);
    if ((le_u4(p) >> 24) == 0x8B) {
        TRACE(3, "ubx rxmsfrbx nav unsupported sat=%d len=%d\n", sat, raw->len);
        return 0;
    }
    uint8_t sub[GPS_SUBFRM];
    lnav_subframe(p, 6, sub);
    int id = static_cast<int>(getbitu(sub, 43, 3));
    if (id < 1 || id > 5) {
        TRACE(2, "ubx rxmsfrbx nav subframe id error: sat=%d id=%d\n", sat, id);
        return -1;
    }
    uint8_t* slot = raw->subfrm[sat - 1] + GPS_SUBFRM * (id - 1);
    std::memcpy(slot, sub, GPS_SUBFRM);
    if (id == 3) return decode_eph(raw, sat);
    if (id == 4 || id == 5) {
        int st = raw_lnav_ionutc(raw, sat, nullptr);
        std::memset(slot, 0, GPS_SUBFRM);
        return st;
    }
    return 0;
}

// ---- Galileo I/NAV ----------------------------------------------------------------

int decode_enav(rawctr* raw, int sat, int off)
{
    if (raw->len < off + 40) {
        TRACE(2, "ubx rxmsfrbx enav length error: sat=%d len=%d\n", sat, raw->len);
        return -1;
    }
    uint8_t page[32];
    words_image(nav_words(raw, off), 8, page);

    int part1 = static_cast<int>(getbitu(page, 0, 1));
    int page1 = static_cast<int>(getbitu(page, 1, 1));
    int part2 = static_cast<int>(getbitu(page, 128, 1));
    int page2 = static_cast<int>(getbitu(page, 129, 1));
    if (part1 != 0 || part2 != 1) {
        TRACE(3, "ubx rxmsfrbx enav page even/odd error: sat=%d\n", sat);
        return -1;
    }
    if (page1 == 1 || page2 == 1) return 0;  // alert page

    // CRC over 4 zero bits, bits 0-113 and bits 128-209 of the page
    uint8_t seq[26];
    std::memcpy(seq, page, 14);  // bits 0-111
    seq[14] = static_cast<uint8_t>((page[14] & 0xC0) | (page[16] >> 2));  // 112-113, 128-133
    getbytes(page, 134, seq + 15, 10);  // 134-213
    seq[25] = 0;
    uint8_t crcbuf[25];
    crcbuf[0] = static_cast<uint8_t>(seq[0] >> 4);
    for (int k = 1; k < 25; k++) crcbuf[k] = static_cast<uint8_t>((seq[k - 1] << 4) | (seq[k] >> 4));
    if (rtk_crc24q(crcbuf, 25) != getbitu(page, 210, 24)) {
        TRACE(2, "ubx rxmsfrbx enav crc error: sat=%d\n", sat);
        return -1;
    }
    int type = static_cast<int>(getbitu(page, 2, 6));
    if (type > 6) return 0;

    uint8_t* words = raw->subfrm[sat - 1];
    uint8_t* w = words + GAL_WORD * type;
    getbytes(page, 2, w, 14);     // bits 2-113
    getbytes(page, 130, w + 14, 2);  // bits 130-145
    if (type != 5) return 0;

    // The ephemeris, the ionosphere (word 5) and UTC (word 6) are decoded
    // in separate calls, so that a missing word 6 does not hold back the
    // ephemeris.
    double ion[NION_GAL] = {}, utc[NUTC] = {};
    if (decode_gal_inav(words, nullptr, ion, nullptr)) {
        std::memcpy(raw->nav.ion_gal, ion, sizeof(ion));
    }
    ephrec eph{};
    const bool haseph = decode_gal_inav(words, &eph, nullptr, nullptr);
    if (decode_gal_inav(words, nullptr, nullptr, utc)) {
        if (raw_utcrow(raw, haseph ? eph.toe : gnsstime{}, utc)) {
            std::memcpy(raw->nav.utc_gal, utc, sizeof(utc));
        }
    }
    if (!haseph) return 0;
    if (eph.sat != sat) {
        TRACE(2, "ubx rxmsfrbx enav satellite error: sat=%d %d\n", sat, eph.sat);
        return -1;
    }
    eph.code |= 1 << 0;  // data source: I/NAV E1-B
    const ephrec& old = raw->nav.eph[sat - 1];
    if (!ephall(raw) && eph.iode == old.iode && timediff(eph.toe, old.toe) == 0.0 &&
        timediff(eph.toc, old.toc) == 0.0) {
        return 0;
    }
    return store_eph(raw, sat, eph);
}

// ---- BeiDou D1 / D2 ------------------------------------------------------------------

int decode_cnav(rawctr* raw, int sat, int off)
{
    if (raw->len < off + 48) {
        TRACE(2, "ubx rxmsfrbx cnav length error: sat=%d len=%d\n", sat, raw->len);
        return -1;
    }
    const uint8_t* p = nav_words(raw, off);
    uint8_t sub[UBX_BDSPAGELEN] = {};
    for (int i = 0; i < 10; i++) setbitu(sub, 30 * i, 30, le_u4(p + 4 * i) & 0x3FFFFFFF);
    int id = static_cast<int>(getbitu(sub, 15, 3));
    if (id < 1 || id > 5) {
        TRACE(2, "ubx rxmsfrbx cnav subframe id error: sat=%2d\n", sat);
        return -1;
    }
    int prn;
    satsys(sat, &prn);
    uint8_t* store = raw->subfrm[sat - 1];
    ephrec eph{};

    if (prn <= 5 || prn >= 59) {  // D2 (GEO)
        if (id == 1) {
            int pgn = static_cast<int>(getbitu(sub, 42, 4));
            if (pgn < 1 || pgn > 10) return 0;
            std::memcpy(store + UBX_BDSPAGELEN * (pgn - 1), sub, UBX_BDSPAGELEN);
            if (pgn != 10) return 0;
            if (!decode_bds_d2(store, &eph, nullptr)) return 0;
        } else if (id == 5 && getbitu(sub, 43, 7) == 102) {
            // The UTC page goes to its own area; the decoder reads it as an
            // eleventh image after the ten pages of a contiguous copy.
            if (ubxctr* u = ubx_priv(raw)) {
                std::memcpy(u->bdsutc[sat - 1], sub, UBX_BDSPAGELEN);
            }
            uint8_t pages[RAW_SUBFRMLEN + UBX_BDSPAGELEN];
            std::memcpy(pages, store, RAW_SUBFRMLEN);
            std::memcpy(pages + RAW_SUBFRMLEN, sub, UBX_BDSPAGELEN);
            double utc[NUTC] = {};
            if (!decode_bds_d2(pages, nullptr, utc)) return 0;
            std::memcpy(raw->nav.utc_bds, utc, sizeof(utc));
            return 9;
        } else {
            return 0;
        }
    } else {  // D1 (MEO/IGSO)
        std::memcpy(store + UBX_BDSPAGELEN * (id - 1), sub, UBX_BDSPAGELEN);
        if (id == 5) return raw_bds_d1_ionutc(raw, store);
        if (id != 3) return 0;
        if (!decode_bds_d1(store, &eph, nullptr, nullptr)) return 0;
    }
    const ephrec& old = raw->nav.eph[sat - 1];
    if (!ephall(raw) && timediff(eph.toe, old.toe) == 0.0) return 0;
    return store_eph(raw, sat, eph);
}

// ---- GLONASS ------------------------------------------------------------------------------

int decode_gnav(rawctr* raw, int sat, int off, int frq)
{
    if (raw->len < off + 24) {
        TRACE(2, "ubx rxmsfrbx gnav length error: len=%d\n", raw->len);
        return -1;
    }
    const uint8_t* p = nav_words(raw, off);
    uint8_t str[16];
    for (int i = 0; i < 4; i++) {
        uint32_t w = le_u4(p + 4 * i);
        for (int j = 0; j < 4; j++) str[4 * i + j] = static_cast<uint8_t>(w >> (24 - 8 * j));
    }
    if (!test_glostr(str)) {
        TRACE(2, "ubx rxmsfrbx gnav hamming error: sat=%2d\n", sat);
        return -1;
    }
    int m = static_cast<int>(getbitu(str, 1, 4));
    if (m < 1) {
        TRACE(2, "ubx rxmsfrbx gnav string no error: sat=%2d\n", sat);
        return -1;
    }
    uint8_t* store = raw->subfrm[sat - 1];
    if (store[GLO_FRAMEID] != str[12] || store[GLO_FRAMEID + 1] != str[13]) {
        std::memset(store, 0, 4 * GLO_STR);
        store[GLO_FRAMEID] = str[12];
        store[GLO_FRAMEID + 1] = str[13];
    }
    // The identifier held is the superframe number (2.5 min); a new
    // ephemeris (tb in string 2) may begin at any of its five frames, so a
    // string 2 of another tb ends the strings held (a string 1 or 3 lost
    // in that frame must not leave one of the ephemeris before in place).
    if (m == 2 && getbitu(store + GLO_STR, 1, 4) == 2 &&
        getbitu(store + GLO_STR, 9, 7) != getbitu(str, 9, 7)) {
        std::memset(store, 0, 4 * GLO_STR);
    }
    // Without a frame number (0: not known to the receiver) the receipt
    // times keep strings 1-4 to one frame.
    if (str[12] == 0 && str[13] == 0) raw_glostr_put(raw, store, m, str);
    else std::memcpy(store + GLO_STR * (m - 1), str, GLO_STR);

    if (m == 5) {
        double utc[NUTC] = {};
        if (!decode_glostr(store, nullptr, utc)) return 0;
        std::memcpy(raw->nav.utc_glo, utc, sizeof(utc));
        return 9;
    }
    // The frame time is taken from the message time: before the log has
    // given one the strings stay stored, as an ephemeris of 1970 would be
    // written and would hide the true one of the same issue of data.
    if (m != 4 || raw->time.time == 0) return 0;

    gephrec geph{};
    geph.tof = raw->time;
    if (!decode_glostr(store, &geph, nullptr)) return 0;
    if (geph.sat != sat) {
        TRACE(2, "ubx rxmsfrbx gnav satellite error: sat=%2d %2d\n", sat, geph.sat);
        return 0;
    }
    int prn;
    satsys(sat, &prn);
    geph.frq = frq - 7;
    if (!glo_ephfcn(&raw->nav, prn, &geph.frq, "ubx rxmsfrbx gnav")) return 0;
    gephrec& old = raw->nav.geph[prn - 1];
    if (!ephall(raw) && same_geph(geph, old)) return 0;
    old = geph;
    raw->ephsat = sat;
    raw->ephset = 0;
    return 2;
}

// ---- SBAS and QZSS L1S -------------------------------------------------------------------------

int decode_snav(rawctr* raw, int prn, int off)
{
    if (raw->len < off + 40) {
        TRACE(2, "ubx rxmsfrbx snav length error: len=%d\n", raw->len);
        return -1;
    }
    // the message is dated by the receiver time: none before the first epoch
    if (raw->time.time == 0) return 0;
    uint8_t img[32];
    words_image(nav_words(raw, off), 8, img);
    int week;
    double tow = time2gpst(timeadd(raw->time, -1.0), &week);
    raw->sbs.week = week;
    raw->sbs.tow = static_cast<int32_t>(tow);
    raw->sbs.prn = static_cast<uint8_t>(prn);
    std::memcpy(raw->sbs.msg, img, sizeof(raw->sbs.msg));
    raw->sbs.msg[28] &= 0xC0;
    return 3;
}

// ---- message dispatch ----------------------------------------------------------------------------

namespace {

// Hands the words of one satellite's message (from payload offset off) to
// its system's handler.
int sfrbx_words(rawctr* raw, int sys, int sat, int prn, int off, int frq)
{
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS: return decode_nav(raw, sat, off);
    case SYS_SBS: return decode_snav(raw, prn, off);
    case SYS_GAL: return decode_enav(raw, sat, off);
    case SYS_BDS: return decode_cnav(raw, sat, off);
    case SYS_GLO: return decode_gnav(raw, sat, off, frq);
    default: return 0;  // NavIC
    }
}

} // namespace

int decode_rxmsfrb(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_rxmsfrb: len=%d\n", raw->len);
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX RXM-SFRB  (%4d): prn=%2d",
                      raw->len, raw->len > 8 ? p[1] : 0);
    }
    if (raw->len < 50) {
        TRACE(2, "ubx rxmsfrb length error: len=%d\n", raw->len);
        return -1;
    }
    int prn = p[1];
    int sys = prn >= MINPRNSBS ? SYS_SBS : SYS_GPS;
    int sat = satno(sys, prn);
    if (!sat) {
        TRACE(2, "ubx rxmsfrb satellite error: prn=%d\n", prn);
        return -1;
    }
    if (sys == SYS_SBS) {
        uint32_t words[10];
        for (int i = 0; i < 10; i++) words[i] = le_u4(p + 2 + 4 * i);
        return sbsdecodemsg(raw->time, prn, words, &raw->sbs) ? 3 : 0;
    }
    uint8_t sub[GPS_SUBFRM];
    lnav_subframe(p + 2, 0, sub);
    int id = static_cast<int>(getbitu(sub, 43, 3));
    if (id < 1 || id > 5) return 0;
    std::memcpy(raw->subfrm[sat - 1] + GPS_SUBFRM * (id - 1), sub, GPS_SUBFRM);
    if (id == 4) return raw_lnav_ionutc(raw, sat, nullptr);
    if (id == 3) return decode_eph(raw, sat);
    return 0;
}

int decode_rxmsfrbx(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_rxmsfrbx: len=%d\n", raw->len);
    if (raw->len < UBX_HDRLEN + 8 + 2) {
        TRACE(2, "ubx rxmsfrbx length error: len=%d\n", raw->len);
        return -1;
    }
    int gnss = p[0], svid = p[1], frq = p[3];
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX RXM-SFRBX (%4d): sys=%d prn=%3d",
                      raw->len, gnss, svid);
    }
    int sys = ubx_sys(gnss);
    if (!sys) {
        TRACE(2, "ubx rxmsfrbx sys id error: sys=%d\n", gnss);
        return -1;
    }
    int prn = svid + (sys == SYS_QZS ? 192 : 0);
    int sat = satno(sys, prn);
    if (!sat) {
        if (sys == SYS_GLO && svid == 255) return 0;  // channel not yet identified
        TRACE(2, "ubx rxmsfrbx sat number error: sys=%d prn=%d\n", sys, prn);
        return -1;
    }
    constexpr int off = 8;
    if (sys == SYS_QZS && raw->len == 52) return decode_snav(raw, svid + 182, off);  // L1S
    // Message version 2 carries the signal in byte 2: Galileo E5a pages
    // (sigId 3) are F/NAV, not I/NAV, and are not decoded here.
    if (sys == SYS_GAL && p[6] >= 2 && p[2] == 3) return 0;
    return sfrbx_words(raw, sys, sat, prn, off, frq);
}

int decode_trksfrbx(rawctr* raw)
{
    const uint8_t* p = raw->buff + UBX_HDRLEN;
    TRACE(4, "decode_trksfrbx: len=%d\n", raw->len);
    constexpr int off = 13;
    if (raw->len < UBX_HDRLEN + off + 2) {
        TRACE(2, "ubx trksfrbx length error: len=%d\n", raw->len);
        return -1;
    }
    int idx = p[1], svid = p[2], frq = p[4];
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "UBX TRK-SFRBX (%4d): sys=%d prn=%3d",
                      raw->len, idx, svid);
    }
    int sys = ubx_sys(idx);
    if (!sys) {
        TRACE(2, "ubx trksfrbx sys id error: sys=%d\n", idx);
        return -1;
    }
    int prn = svid + (sys == SYS_QZS ? 192 : 0);
    int sat = satno(sys, prn);
    if (!sat) {
        TRACE(2, "ubx trksfrbx sat number error: sys=%d prn=%d\n", sys, prn);
        return -1;
    }
    return sfrbx_words(raw, sys, sat, prn, off, frq);
}

} // namespace ubx
