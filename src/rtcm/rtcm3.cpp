// RTCM 3 message dispatch, message counting, the station-ID rule and the
// station, text and unsupported messages.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bits.h"
#include "core/frames.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm3_desc.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

int msgtype_of(const rtcmctr* rtcm) { return static_cast<int>(getbitu8(rtcm->buff, 24, 12)); }

// 38-bit ECEF coordinate: 32 signed high bits and 6 low bits, x 0.0001 m.
double getbits_38(const uint8_t* buff, int pos) {
    return (static_cast<double>(getbits(buff, pos, 32)) * 64.0 + getbitu(buff, pos + 32, 6)) *
           0.0001;
}

// Up to 31 characters of a counted text at bit pos (n characters there).
void get_text(const uint8_t* buff, int pos, int n, char* out) {
    int k = n < 31 ? n : 31;
    for (int i = 0; i < k; i++) out[i] = static_cast<char>(getbitu(buff, pos + 8 * i, 8));
    out[k] = '\0';
}

void set_markername(rtcmctr* rtcm, int staid) {
    char name[16];
    snprintf(name, sizeof(name), "%04d", staid);
    copystr(rtcm->sta.name, name);
}

// Station ARP of 1005/1006: station ID, ITRF year and position.
void read_arp(const rtcmctr* rtcm, int* staid, int* itr, double* rr) {
    *staid = static_cast<int>(getbitu(rtcm->buff, 36, 12));
    *itr = static_cast<int>(getbitu(rtcm->buff, 48, 6));
    rr[0] = getbits_38(rtcm->buff, 58);
    rr[1] = getbits_38(rtcm->buff, 98);
    rr[2] = getbits_38(rtcm->buff, 138);
}

// 1005 and 1006 (with the antenna height).
int decode_arp(rtcmctr* rtcm, int type, bool withhgt) {
    if (withhgt ? rtcm->len < 24 : rtcm->len != 22) {
        TRACE(2, "rtcm3 %d length error: len=%d\n", type, rtcm->len);
        return -1;
    }
    int staid, itr;
    double rr[3], pos[3];
    read_arp(rtcm, &staid, &itr, rr);
    double anth = withhgt ? getbitu(rtcm->buff, 176, 16) * 0.0001 : 0.0;
    if (rtcm->outtype) {
        ecef2pos(rr, pos);
        rtcm_adddesc(rtcm, " staid=%4d pos=%.8f %.8f %.3f", staid, pos[0] * R2D, pos[1] * R2D,
                    pos[2]);
        if (withhgt) rtcm_adddesc(rtcm, " anth=%.3f", anth);
    }
    if (!test_staid(rtcm, staid)) return -1;
    set_markername(rtcm, staid);
    for (int i = 0; i < 3; i++) {
        rtcm->sta.pos[i] = rr[i];
        rtcm->sta.del[i] = 0.0;
    }
    rtcm->sta.hgt = anth;
    rtcm->sta.deltype = withhgt ? 1 : 0;
    rtcm->sta.itrf = itr;
    const uint8_t* b = rtcm->buff;
    rtcm->arpind = static_cast<int32_t>(getbitu(b, 54, 4) << 4 | getbitu(b, 96, 2) << 2 |
                                        getbitu(b, 136, 2));
    return 5;
}

// Texts of 1007, 1008 and 1033 in message order.
struct stadesc {
    char des[32], sno[32], rec[32], ver[32], rsn[32];
    int setup;
};

// Reads the descriptors of 1007 (ntext 1), 1008 (2) or 1033 (5): the
// counted texts with the setup ID after the first. Each text is read from its
// own place, past all characters of the one before it. -1 on a short frame.
int read_desc(rtcmctr* rtcm, int type, int ntext, int* staid, stadesc* d) {
    const int nbits = 8 * rtcm->len;
    char* out[5] = {d->des, d->sno, d->rec, d->ver, d->rsn};
    int cnt[5] = {0}, sum = 0;
    int pos = 48;
    for (int k = 0; k < ntext; k++) {
        // count at pos (texts after the first also follow the setup ID or the
        // previous text); check that the count itself is in the frame
        if (pos + 8 > nbits) {
            TRACE(2, "rtcm3 %d length error: len=%d\n", type, rtcm->len);
            return -1;
        }
        cnt[k] = static_cast<int>(getbitu(rtcm->buff, pos, 8));
        sum += cnt[k];
        pos += 8 + 8 * cnt[k] + (k == 0 ? 8 : 0);
    }
    // 36 + 12 + 8 (setup ID) bits, plus 8 for each count
    if (8 * sum + 56 + 8 * ntext > nbits) {
        TRACE(2, "rtcm3 %d length error: len=%d\n", type, rtcm->len);
        return -1;
    }
    *staid = static_cast<int>(getbitu(rtcm->buff, 36, 12));
    pos = 48;
    for (int k = 0; k < ntext; k++) {
        get_text(rtcm->buff, pos + 8, cnt[k], out[k]);
        pos += 8 + 8 * cnt[k];
        if (k == 0) {
            d->setup = static_cast<int>(getbitu(rtcm->buff, pos, 8));
            pos += 8;
        }
    }
    return 0;
}

int decode_desc(rtcmctr* rtcm, int type, int ntext) {
    int staid;
    stadesc d{};
    if (read_desc(rtcm, type, ntext, &staid, &d) < 0) return -1;
    if (rtcm->outtype) rtcm_adddesc(rtcm, " staid=%4d", staid);
    if (!test_staid(rtcm, staid)) return -1;
    set_markername(rtcm, staid);
    copystr(rtcm->sta.antdes, d.des);
    rtcm->sta.antsetup = d.setup;
    copystr(rtcm->sta.antsno, d.sno);
    if (ntext == 5) {
        copystr(rtcm->sta.rectype, d.rec);
        copystr(rtcm->sta.recver, d.ver);
        copystr(rtcm->sta.recsno, d.rsn);
        TRACE(3, "rtcm3 1033: ant=%s:%s rec=%s:%s:%s\n", d.des, d.sno, d.rec, d.ver, d.rsn);
    }
    return 5;
}

int unsupported(int type) {
    TRACE(2, "rtcm3 %d: not supported message\n", type);
    return 0;
}

// Index of a message number's counter.
int counter_index(int type) {
    if (type >= 1001 && type <= 1299) return type - 1000;
    if (type >= 4070 && type <= 4099) return type - 3770;
    return 0;
}


int decode_msm(rtcmctr* rtcm, int type) {
    int sys = msm_sys(type);
    switch (type % 10) {
        case 1:
        case 2:
        case 3: return decode_msm0(rtcm, sys);
        case 4: return decode_msm4(rtcm, sys);
        case 5: return decode_msm5(rtcm, sys);
        case 6: return decode_msm6(rtcm, sys);
        case 7: return decode_msm7(rtcm, sys);
    }
    return 0;
}

// The six SSR kinds in message order: orbit, clock, code bias, orbit and
// clock, URA, high-rate clock (kind 1-6).
int decode_ssr(rtcmctr* rtcm, int sys, int kind) {
    switch (kind) {
        case 1: return decode_ssr1(rtcm, sys, 0);
        case 2: return decode_ssr2(rtcm, sys, 0);
        case 3: return decode_ssr3(rtcm, sys, 0);
        case 4: return decode_ssr4(rtcm, sys, 0);
        case 5: return decode_ssr5(rtcm, sys, 0);
        case 6: return decode_ssr6(rtcm, sys, 0);
    }
    return 0;
}

int dispatch(rtcmctr* rtcm, int type) {
    if (type >= 1071 && type <= 1137 && msm_sys(type)) return decode_msm(rtcm, type);
    if (type >= 1057 && type <= 1062) return decode_ssr(rtcm, SYS_GPS, type - 1056);
    if (type >= 1063 && type <= 1068) return decode_ssr(rtcm, SYS_GLO, type - 1062);
    if (type >= 1240 && type <= 1263) {
        static const int sys[4] = {SYS_GAL, SYS_QZS, SYS_SBS, SYS_BDS};
        return decode_ssr(rtcm, sys[(type - 1240) / 6], (type - 1240) % 6 + 1);
    }
    switch (type) {
        case 11: return decode_ssr7(rtcm, SYS_GPS, 0);
        case 12: return decode_ssr7(rtcm, SYS_GAL, 0);
        case 13: return decode_ssr7(rtcm, SYS_QZS, 0);
        case 14: return decode_ssr7(rtcm, SYS_BDS, 0);
        case 63: return decode_type1042(rtcm);
        case 1001:
        case 1003: return decode_head_only(rtcm, false);
        case 1002: return decode_type1002(rtcm);
        case 1004: return decode_type1004(rtcm);
        case 1005: return decode_type1005(rtcm);
        case 1006: return decode_type1006(rtcm);
        case 1007: return decode_type1007(rtcm);
        case 1008: return decode_type1008(rtcm);
        case 1009:
        case 1011: return decode_head_only(rtcm, true);
        case 1010: return decode_type1010(rtcm);
        case 1012: return decode_type1012(rtcm);
        case 1019: return decode_type1019(rtcm);
        case 1020: return decode_type1020(rtcm);
        case 1021: return decode_type1021();
        case 1022: return decode_type1022();
        case 1023: return decode_type1023();
        case 1024: return decode_type1024();
        case 1025: return decode_type1025();
        case 1026: return decode_type1026();
        case 1027: return decode_type1027();
        case 1029: return decode_type1029(rtcm);
        case 1030: return decode_type1030();
        case 1031: return decode_type1031();
        case 1032: return decode_type1032();
        case 1033: return decode_type1033(rtcm);
        case 1034: return decode_type1034();
        case 1035: return decode_type1035();
        case 1037: return decode_type1037();
        case 1038: return decode_type1038();
        case 1039: return decode_type1039();
        case 1041: return decode_type1041(rtcm);
        case 1042: return decode_type1042(rtcm);
        case 1044: return decode_type1044(rtcm);
        case 1045: return decode_type1045(rtcm);
        case 1046: return decode_type1046(rtcm);
        case 1230: return decode_type1230(rtcm);
        case 4073: decode_type4073(rtcm); return 0;
        case 4076: return decode_type4076(rtcm);
    }
    return 0;
}

}  // namespace

// System bit of an MSM message number's group (107x GPS ... 113x NavIC).
int msm_sys(int type) {
    switch (type / 10) {
        case 107: return SYS_GPS;
        case 108: return SYS_GLO;
        case 109: return SYS_GAL;
        case 110: return SYS_SBS;
        case 111: return SYS_QZS;
        case 112: return SYS_BDS;
        case 113: return SYS_IRN;
    }
    return 0;
}

int decode_rtcm3(rtcmctr* rtcm) {
    // A frame too short to carry a message number (an empty keep-alive
    // frame, for one) holds nothing: ignored and not counted.
    if (rtcm->len * 8 < 36) {
        TRACE(3, "decode_rtcm3: len=%3d no message number\n", rtcm->len);
        return 0;
    }
    int type = msgtype_of(rtcm);
    TRACE(3, "decode_rtcm3: len=%3d type=%d\n", rtcm->len, type);

    if (rtcm->outtype) {
        snprintf(rtcm->msgtype, sizeof(rtcm->msgtype), "RTCM %4d (%4d):", type, rtcm->len);
    }
    if (rtcm->opt[0] && strstr(rtcm->opt, "-RT_INP")) {
        int week;
        double tow = time2gpst(utc2gpst(timeget()), &week);
        rtcm->time = gpst2time(week, floor(tow));
    }
    int ret = dispatch(rtcm, type);
    if (ret < 0) return -1;
    rtcm->nmsg3[counter_index(type)]++;
    return ret;
}

int staid_refused(const rtcmctr* rtcm, int staid) {
    const char* p = rtcm->opt[0] ? strstr(rtcm->opt, "-STA=") : nullptr;
    int id;
    return p && sscanf(p, "-STA=%d", &id) == 1 && id != staid;
}

int test_staid(rtcmctr* rtcm, int staid) {
    if (staid_refused(rtcm, staid)) return 0;

    if (rtcm->staid == 0 || rtcm->obsflag) {
        rtcm->staid = staid;
        return 1;
    }
    if (staid != rtcm->staid) {
        TRACE(2, "rtcm3 %d staid invalid id=%d %d\n", msgtype_of(rtcm), staid, rtcm->staid);
        rtcm->staid = 0;
        return 0;
    }
    return 1;
}

int decode_type1005(rtcmctr* rtcm) { return decode_arp(rtcm, 1005, false); }
int decode_type1006(rtcmctr* rtcm) { return decode_arp(rtcm, 1006, true); }
int decode_type1007(rtcmctr* rtcm) { return decode_desc(rtcm, 1007, 1); }
int decode_type1008(rtcmctr* rtcm) { return decode_desc(rtcm, 1008, 2); }
int decode_type1033(rtcmctr* rtcm) { return decode_desc(rtcm, 1033, 5); }

int decode_type1230(rtcmctr* rtcm) {
    if (rtcm->len < 8) {
        TRACE(2, "rtcm3 1230: length error len=%d\n", rtcm->len);
        return -1;
    }
    int staid = static_cast<int>(getbitu(rtcm->buff, 36, 12));
    int align = static_cast<int>(getbitu(rtcm->buff, 48, 1));
    int mask = static_cast<int>(getbitu(rtcm->buff, 52, 4));
    if (rtcm->outtype) rtcm_adddesc(rtcm, " staid=%4d align=%d mask=0x%X", staid, align, mask);
    if (!test_staid(rtcm, staid)) return -1;

    rtcm->sta.glo_cp_align = align;
    for (double& b : rtcm->sta.glo_cp_bias) b = 0.0;
    for (int j = 0, i = 56; j < 4; j++) {
        if (i + 16 > rtcm->len * 8) break;
        if (!(mask & (8 >> j))) continue;
        int bias = getbits(rtcm->buff, i, 16);
        i += 16;
        if (bias != -32768) rtcm->sta.glo_cp_bias[j] = bias * 0.02;
    }
    return 5;
}

int decode_type1029(rtcmctr* rtcm) {
    if (rtcm->len < 12) {
        TRACE(2, "rtcm3 1029 length error: len=%d\n", rtcm->len);
        return -1;
    }
    int staid = static_cast<int>(getbitu(rtcm->buff, 36, 12));
    int nchar = static_cast<int>(getbitu(rtcm->buff, 81, 7));
    if (8 * nchar + 96 > 8 * rtcm->len) {
        TRACE(2, "rtcm3 1029 length error: len=%d nchar=%d\n", rtcm->len, nchar);
        return -1;
    }
    // The text is nunit bytes of UTF-8 holding nchar characters; a message
    // whose unit count is below its character count is taken as nchar bytes.
    int nunit = static_cast<int>(getbitu(rtcm->buff, 88, 8));
    int nbyte = (nunit >= nchar && 8 * nunit + 96 <= 8 * rtcm->len) ? nunit : nchar;
    int k = nbyte < 126 ? nbyte : 126;
    for (int i = 0; i < k; i++) rtcm->msg[i] = static_cast<char>(rtcm->buff[12 + i]);
    rtcm->msg[k] = '\0';
    if (rtcm->outtype) rtcm_adddesc(rtcm, " staid=%4d text=%s", staid, rtcm->msg);
    return 0;
}

int decode_type4073(rtcmctr* rtcm) {
    int subtype = static_cast<int>(getbitu(rtcm->buff, 36, 4));
    if (rtcm->outtype) rtcm_adddesc(rtcm, " subtype=%d", subtype);
    TRACE(2, "rtcm3 4073: unsupported message subtype=%d\n", subtype);
    return 0;
}

int decode_type1021() { return unsupported(1021); }
int decode_type1022() { return unsupported(1022); }
int decode_type1023() { return unsupported(1023); }
int decode_type1024() { return unsupported(1024); }
int decode_type1025() { return unsupported(1025); }
int decode_type1026() { return unsupported(1026); }
int decode_type1027() { return unsupported(1027); }
int decode_type1030() { return unsupported(1030); }
int decode_type1031() { return unsupported(1031); }
int decode_type1032() { return unsupported(1032); }
int decode_type1034() { return unsupported(1034); }
int decode_type1035() { return unsupported(1035); }
int decode_type1037() { return unsupported(1037); }
int decode_type1038() { return unsupported(1038); }
int decode_type1039() { return unsupported(1039); }
