// RTCM control record, the RTCM 2 and RTCM 3 frame assemblers, the file
// readers and the frame generators.
#include "rtcm/rtcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/bits.h"
#include "core/trace.h"
#include "rtcm/rtcm3_desc.h"

int init_rtcm(rtcmctr* rtcm) {
    TRACE(3, "init_rtcm:\n");

    rtcm->staid = rtcm->stah = rtcm->seqno = rtcm->outtype = 0;
    rtcm->time = rtcm->time_s = gnsstime{};
    rtcm->sta = stainfo{};
    rtcm->arpind = -1;
    rtcm->timehost = 0;
    rtcm->dgps = nullptr;
    for (auto& s : rtcm->ssr) s = ssrrec{};
    rtcm->opt[0] = rtcm->msg[0] = rtcm->msgtype[0] = '\0';
    for (auto& m : rtcm->msmtype) m[0] = '\0';
    memset(rtcm->msmmask, 0, sizeof(rtcm->msmmask));
    rtcm->obsflag = rtcm->obspend = rtcm->ephsat = rtcm->ephset = 0;
    rtcm->ftimeok = 0;
    rtcm->fkey = 0;
    rtcm->ftime = rtcm->fref = rtcm->tdated = gnsstime{};
    rtcm->glolook = 0;
    rewind_rtcm(rtcm);
    for (auto& row : rtcm->lltime)
        for (auto& t : row) t = gnsstime{};
    rtcm->nbyte = rtcm->nfail = rtcm->nbit = rtcm->len = 0;
    rtcm->word = 0;
    rtcm->held = rtcm->heldlen = 0;
    memset(rtcm->nmsg2, 0, sizeof(rtcm->nmsg2));
    memset(rtcm->nmsg3, 0, sizeof(rtcm->nmsg3));

    try {
        rtcm->obs.data.clear();
        rtcm->obs.data.reserve(MAXOBS);
        rtcm->nav.eph.assign(NEPHTAB, empty_eph());
        rtcm->nav.geph.assign(NGEPHTAB, empty_geph());
    } catch (const std::bad_alloc&) {
        free_rtcm(rtcm);
        return 0;
    }
    std::vector<sephrec>().swap(rtcm->nav.seph);
    std::vector<almrec>().swap(rtcm->nav.alm);
    return 1;
}

void rewind_rtcm(rtcmctr* rtcm) {
    memset(rtcm->cp, 0, sizeof(rtcm->cp));
    memset(rtcm->lock, 0, sizeof(rtcm->lock));
    memset(rtcm->lockmsm, 0, sizeof(rtcm->lockmsm));
    memset(rtcm->lockmsmhr, 0, sizeof(rtcm->lockmsmhr));
    memset(rtcm->loss, 0, sizeof(rtcm->loss));
}

void free_rtcm(rtcmctr* rtcm) {
    TRACE(3, "free_rtcm:\n");
    std::vector<obsrec>().swap(rtcm->obs.data);
    std::vector<ephrec>().swap(rtcm->nav.eph);
    std::vector<gephrec>().swap(rtcm->nav.geph);
}

// Hands over the epoch in the observation buffer whose messages announced
// more that never came (multiple-message flag 1 on its last message): it
// becomes complete (status 1) with the message time at its own time.
static int handover(rtcmctr* rtcm) {
    rtcm->obspend = 0;
    rtcm->obsflag = 1;
    rtcm->time = rtcm->obs.data[0].time;
    TRACE(3, "rtcm: epoch handed over without its last message, nobs=%d\n",
          static_cast<int>(rtcm->obs.data.size()));
    return 1;
}

static bool pending(const rtcmctr* rtcm) { return rtcm->obspend && !rtcm->obs.data.empty(); }

// RTCM 2: true when the complete frame in the buffer is an observation
// message of another time than the pending epoch.
static bool rtcm2_nextepoch(rtcmctr* rtcm) {
    gnsstime t;
    return pending(rtcm) && rtcm2_obstime(rtcm, &t) &&
           fabs(timediff(t, rtcm->obs.data[0].time)) > 1e-9;
}

// Decodes the held RTCM 2 frame; the first bytes of the frame being
// assembled (at most its preamble word) are kept around it.
static int rtcm2_decodeheld(rtcmctr* rtcm) {
    uint8_t part[3];
    const int len = rtcm->len;
    memcpy(part, rtcm->buff, sizeof(part));
    memcpy(rtcm->buff, rtcm->heldbuf, static_cast<size_t>(rtcm->heldlen));
    rtcm->len = rtcm->heldlen;
    rtcm->held = 0;
    int ret = decode_rtcm2(rtcm);
    memcpy(rtcm->buff, part, sizeof(part));
    rtcm->len = len;
    return ret;
}

// RTCM 2: 30-bit words (24 data bits, 6 parity bits) sent six bits per byte,
// least significant bit first, in bytes whose top two bits are 01.
int input_rtcm2(rtcmctr* rtcm, uint8_t data) {
    TRACE(5, "input_rtcm2: data=%02x\n", data);

    // a frame held at the last hand-over (no frame can end within the next
    // ten bytes, so the two statuses never meet)
    const int heldret = rtcm->held ? rtcm2_decodeheld(rtcm) : 0;
    if ((data & 0xC0) != 0x40) return heldret;

    // A frame may end inside a byte: the bits after its last word already
    // belong to the next preamble, so they go on into the search.
    int ret = 0;
    for (int i = 0; i < 6; i++, data >>= 1) {
        rtcm->word = (rtcm->word << 1) | (data & 1u);

        if (rtcm->nbyte == 0) {  // searching for the preamble word
            uint8_t preamb = static_cast<uint8_t>(rtcm->word >> 22);
            if (rtcm->word & 0x40000000u) preamb ^= 0xFF;  // D30* of the previous word
            if (preamb != 0x66) continue;
            if (!decode_word(rtcm->word, rtcm->buff)) continue;
            rtcm->nbyte = 3;
            rtcm->nbit = 0;
            continue;
        }
        if (++rtcm->nbit < 30) continue;
        rtcm->nbit = 0;

        if (!decode_word(rtcm->word, rtcm->buff + rtcm->nbyte)) {
            TRACE(2, "rtcm2 partity error: i=%d word=%08x\n", i, rtcm->word);
            rtcm->nbyte = 0;
            rtcm->word &= 0x3;
            continue;
        }
        rtcm->nbyte += 3;
        if (rtcm->nbyte == 6) rtcm->len = (rtcm->buff[5] >> 3) * 3 + 6;
        if (rtcm->nbyte < rtcm->len) continue;
        rtcm->nbyte = 0;
        rtcm->word &= 0x3;
        if (rtcm2_nextepoch(rtcm) && rtcm->len <= RTCM2_MAXFRAME) {
            memcpy(rtcm->heldbuf, rtcm->buff, static_cast<size_t>(rtcm->len));
            rtcm->heldlen = rtcm->len;
            rtcm->held = 1;
            ret = handover(rtcm);
            continue;
        }
        ret = decode_rtcm2(rtcm);
    }
    return ret ? ret : heldret;
}

// RTCM 3: preamble 0xD3, 6 reserved bits, 10-bit payload length, payload,
// CRC-24Q over everything before it.

// The CRC-24Q of the frame at b whose first len bytes it covers equals the
// three bytes after them (8 bytes readable there).
static bool rtcm3_crcok(const uint8_t* b, int len) {
    return rtk_crc24q(b, len) == getbitu8(b, len * 8, 24);
}

// A frame of nbyte bytes is complete: the failed-frame bytes are set to its
// size and the search restarts; true when its CRC is good (the failed-frame
// bytes cleared again).

static bool rtcm3_framedone(rtcmctr* rtcm) {
    rtcm->nfail = rtcm->nbyte;
    rtcm->nbyte = 0;
    // the CRC's 8-byte read stays in the buffer: len <= 1026
    static_assert(RTCM_MAXBUFF >= 1026 + 8, "room for the CRC read");
    if (!rtcm3_crcok(rtcm->buff, rtcm->len)) {
        TRACE(2, "rtcm3 parity error: len=%d\n", rtcm->len);
        return false;
    }
    rtcm->nfail = 0;
    return true;
}

int input_rtcm3(rtcmctr* rtcm, uint8_t data) {
    TRACE(5, "input_rtcm3: data=%02x\n", data);

    if (rtcm->nbyte == 0) {
        if (data != 0xD3) return 0;
        rtcm->buff[rtcm->nbyte++] = data;
        return 0;
    }
    rtcm->buff[rtcm->nbyte++] = data;

    if (rtcm->nbyte == 3) {
        rtcm->len = static_cast<int>(getbitu(rtcm->buff, 14, 10)) + 3;
        TRACE(4, "msg len=%d\n", rtcm->len);
    }
    if (rtcm->nbyte < 3 || rtcm->nbyte < rtcm->len + 3) return 0;
    return rtcm3_framedone(rtcm) ? decode_rtcm3(rtcm) : 0;
}

void rtcm2_restart(rtcmctr* rtcm, bool held) {
    rtcm->nbyte = rtcm->nbit = 0;
    rtcm->word = 0;
    if (held) rtcm->held = 0;
}

int input_rtcm2f(rtcmctr* rtcm, FILE* fp) {
    TRACE(4, "input_rtcm2f: data=%02x\n", 0);
    for (int i = 0; i < 4096; i++) {
        int c = getc_unlocked(fp);
        if (c == EOF) {  // a held frame, then a pending epoch, are handed over
            // A frame cut short by the end of the file is dropped and the
            // word register emptied: the next file (or the next pass over
            // this one) is searched for a preamble as the first one was.
            rtcm2_restart(rtcm, false);
            int ret = rtcm->held ? rtcm2_decodeheld(rtcm) : 0;
            if (ret) return ret;
            return pending(rtcm) ? handover(rtcm) : -2;
        }
        int ret = input_rtcm2(rtcm, static_cast<uint8_t>(c));
        if (ret) return ret;
    }
    return 0;
}

// True when the epoch in the buffer holds GLONASS records only, at a time of
// day resolved from a guess of the date (the start time given for a log,
// the host clock) rather than near a time of week of the stream: it may be
// a day off.
static bool undated_glonass(const rtcmctr* rtcm) {
    return !rtcm->obs.data.empty() && !rtcm_timedated(rtcm) &&
           std::all_of(rtcm->obs.data.begin(), rtcm->obs.data.end(),
                       [](const obsrec& o) { return satsys(o.sat, nullptr) == SYS_GLO; });
}

// A pending epoch of GLONASS records only whose time of day was resolved
// from a guess (undated), met by an observation frame of a time of week (t,
// of the systems sys): its records move by the whole days between the two
// times, and the stream is dated by them.
static void date_glonass(rtcmctr* rtcm, gnsstime t, int sys) {
    if ((sys & SYS_GLO) || !undated_glonass(rtcm)) return;
    const double days = std::round(timediff(t, rtcm->obs.data[0].time) / 86400.0);
    for (obsrec& o : rtcm->obs.data) o.time = timeadd(o.time, days * 86400.0);
    rtcm->time = rtcm->tdated = rtcm->obs.data[0].time;
}

// Looks ahead in the file, from its position after the frame in the
// buffer, for the first good observation frame of a time of week (an MSM of
// GPS, Galileo, QZSS, BeiDou or NavIC, or a legacy GPS message; SBAS epochs
// of some receivers carry a time of day) within LOOKAHEAD
// bytes, and gives its time resolved from the message time; the file
// position is restored. Several GLONASS epochs may come before such a frame
// (a stream that sends GPS at a lower rate, a log cut inside a GLONASS-only
// stretch): holding only the last would hand the earlier ones over a day off.
static bool lookahead_tow(rtcmctr* rtcm, FILE* fp, gnsstime* t, int* sys) {
    constexpr size_t LOOKAHEAD = 1 << 20;
    const long pos = ftell(fp);
    if (pos < 0) return false;
    std::vector<uint8_t> buf;
    try {
        buf.resize(LOOKAHEAD + 8);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t n = fread(buf.data(), 1, LOOKAHEAD, fp);
    const bool back = fseek(fp, pos, SEEK_SET) == 0;
    const gnsstime ref = rtcm_msgtime(rtcm);
    bool found = false;
    for (size_t i = 0; back && !found && i + 6 <= n;) {
        const uint8_t* b = buf.data() + i;
        const int len = b[0] == 0xD3 ? static_cast<int>(getbitu8(b, 14, 10)) + 3 : 0;
        if (len == 0 || i + static_cast<size_t>(len) + 3 > n || !rtcm3_crcok(b, len)) {
            i++;
            continue;
        }
        const int kind = rtcm3_frametime(b, len, ref, t, sys);
        found = kind && (*sys & ~(SYS_GLO | SYS_SBS)) &&
                !staid_refused(rtcm, static_cast<int>(getbitu8(b, 36, 12)));
        i += static_cast<size_t>(len) + 3;
    }
    return back && found;
}

// True when the good frame in the buffer, an observation message of time t
// and the systems sys, has another time than the pending epoch, which its
// decoder would empty: the next epoch of a system that the pending epoch
// holds has begun, or that of another system (the last message of the pending epoch was lost) within
// half a day. A message of another system further off is left to the
// decoder when the pending epoch holds GLONASS records only: a GLONASS time
// of day resolved from a distant reference (the first epoch of a file) may
// be a day off. An epoch that holds records of a system dated by its time
// of week is handed over: its time stands, and its records are not lost for
// a message a day or more off (a gap in the stream, or a receiver that sends
// another system's epoch as a time of day).
static bool rtcm3_nextepoch(const rtcmctr* rtcm, gnsstime t, int sys) {
    const double dt = fabs(timediff(t, rtcm->obs.data[0].time));
    if (dt <= 1e-9) return false;
    if (dt < 43200.0) return true;
    for (const obsrec& o : rtcm->obs.data) {
        const int s = satsys(o.sat, nullptr);
        if ((s & sys) || (s && s != SYS_GLO)) return true;
    }
    return false;
}

// The same framing as input_rtcm3 byte by byte, with the bytes of a frame
// taken in one read. A frame whose CRC failed is searched again from the
// byte after its preamble: the file position goes back over the bytes taken
// by the frame. A pending epoch is handed over at the end of the file, and
// before a good observation frame of another time: that frame is then read
// again by the next call.
int input_rtcm3f(rtcmctr* rtcm, FILE* fp) {
    TRACE(4, "input_rtcm3f: data=%02x\n", 0);
    constexpr int MAXBYTES = 4096;  // bytes per call, net of rewinds
    // A frame cut short by the end of the file is dropped: the next file (or
    // the next pass over this one) starts with the search for a preamble.
    auto atend = [rtcm]() {
        rtcm->nbyte = 0;
        return pending(rtcm) ? handover(rtcm) : -2;
    };
    for (int k = 0; k < MAXBYTES;) {
        if (rtcm->nbyte <= 0 || rtcm->nbyte > RTCM_MAXBUFF) {  // searching
            rtcm->nbyte = 0;
            int c = getc_unlocked(fp);
            if (c == EOF) return atend();
            k++;
            if (c == 0xD3) rtcm->buff[rtcm->nbyte++] = 0xD3;
            continue;
        }
        int want = (rtcm->nbyte < 3 ? 3 : rtcm->len + 3) - rtcm->nbyte;
        if (want > MAXBYTES - k) want = MAXBYTES - k;
        size_t n = 0;
        if (want > 0 && want <= 2) {  // the length bytes: cheaper one by one
            for (int c; static_cast<int>(n) < want && (c = getc_unlocked(fp)) != EOF; n++) {
                rtcm->buff[rtcm->nbyte + static_cast<int>(n)] = static_cast<uint8_t>(c);
            }
        } else if (want > 0) {
            n = fread(rtcm->buff + rtcm->nbyte, 1, static_cast<size_t>(want), fp);
        }
        rtcm->nbyte += static_cast<int>(n);
        k += static_cast<int>(n);
        if (rtcm->nbyte == 3 && n > 0) {
            rtcm->len = static_cast<int>(getbitu8(rtcm->buff, 14, 10)) + 3;
            TRACE(4, "msg len=%d\n", rtcm->len);
        }
        if (static_cast<int>(n) < want) return atend();  // end of the file inside a frame
        if (rtcm->nbyte < 3 || rtcm->nbyte < rtcm->len + 3) continue;

        const int size = rtcm->nbyte;
        if (!rtcm3_framedone(rtcm)) {
            int back = rtcm->nfail - 1;
            fseek(fp, -static_cast<long>(back), SEEK_CUR);
            k -= back;
            TRACE(4, "rewind buff %3d bytes, i=%d\n", back, k - 1);
            rtcm->nfail = 0;
            continue;
        }
        // the check may keep the MSM time of the frame for its decode (ftimeok),
        // valid up to the decode only
        gnsstime t;
        int sys = 0;
        if (pending(rtcm) && rtcm3_obstime(rtcm, &t, &sys)) {
            if (!(sys & SYS_GLO)) rtcm->glolook = 0;
            // the next GLONASS epoch of a held undated one: dated by a frame
            // of a time of week further on, if the file has one
            gnsstime ta;
            int sa = 0;
            if ((sys & SYS_GLO) && !rtcm->glolook && undated_glonass(rtcm) &&
                rtcm3_nextepoch(rtcm, t, sys)) {
                if (lookahead_tow(rtcm, fp, &ta, &sa)) date_glonass(rtcm, ta, sa);
                else rtcm->glolook = 1;
            }
            date_glonass(rtcm, t, sys);
            if (rtcm3_nextepoch(rtcm, t, sys) &&
                fseek(fp, -static_cast<long>(size), SEEK_CUR) == 0) {
                rtcm->ftimeok = 0;
                return handover(rtcm);
            }
        }
        int ret = decode_rtcm3(rtcm);
        rtcm->ftimeok = 0;
        // an undated GLONASS epoch is held, as one whose last message never
        // came, until the next observation frame dates it or the file ends
        if (ret == 1 && undated_glonass(rtcm)) {
            rtcm->obsflag = 0;
            rtcm->obspend = 1;
            continue;
        }
        if (ret) return ret;
    }
    return 0;
}

int gen_rtcm2(rtcmctr* rtcm, int type, int sync) {
    TRACE(4, "gen_rtcm2: type=%d sync=%d\n", type, sync);
    rtcm->nbyte = rtcm->nbit = rtcm->len = 0;
    return 0;
}

int gen_rtcm3(rtcmctr* rtcm, int type, int subtype, int sync) {
    TRACE(4, "gen_rtcm3: type=%d subtype=%d sync=%d\n", type, subtype, sync);

    rtcm->nbyte = rtcm->nbit = rtcm->len = 0;
    memset(rtcm->buff, 0, sizeof(rtcm->buff));
    setbitu(rtcm->buff, 0, 8, 0xD3);
    setbitu(rtcm->buff, 8, 6, 0);
    setbitu(rtcm->buff, 14, 10, 0);

    if (!encode_rtcm3(rtcm, type, subtype, sync)) return 0;

    // The payload is padded with zero bits to whole bytes (the buffer was
    // cleared); the length is checked before anything is written after it.
    int nbit = rtcm->nbit < 0 ? 0 : rtcm->nbit;
    int len = (nbit + 7) / 8;
    if (len >= 1027) {
        TRACE(2, "generate rtcm 3 message length error len=%d\n", len - 3);
        rtcm->nbit = rtcm->len = 0;
        return 0;
    }
    if (nbit % 8) setbitu(rtcm->buff, nbit, 8 - nbit % 8, 0);
    rtcm->nbit = len * 8;
    rtcm->len = len;
    setbitu(rtcm->buff, 14, 10, static_cast<uint32_t>(len - 3));
    setbitu(rtcm->buff, len * 8, 24, rtk_crc24q(rtcm->buff, len));
    rtcm->nbyte = len + 3;
    return 1;
}
