// RTCM 3 SSR corrections: orbit, clock, code bias, orbit and clock, URA,
// high-rate clock and phase bias, in the RTCM form (1057-1068, 1240-1263,
// 11-14) and the IGS form (4076 with a subtype), into the SSR records of the
// control record.
//
// Every handler reads the header, then the satellite blocks in message
// order while the frame holds the next block; a block of an invalid
// satellite is read and skipped.
#include "rtcm/rtcm3_ssr.h"

#include "core/bits.h"
#include "rtcm/rtcm3_desc.h"
#include "core/trace.h"

const double ssrudint[16] = {1,   2,   5,   10,  15,   30,   60,   120,
                             240, 300, 600, 900, 1800, 3600, 7200, 10800};

// GPS modes 16 (L5 I+Q) and 19 (L1C D+P) and the Galileo combined-component
// modes 3 (E1 B+C), 7 (E5a I+Q), 10 (E5b I+Q) and 13 (E5 I+Q) are those of the
// RTCM tables; SSR streams send their biases under these numbers. The IGS
// form (4076) leaves these numbers reserved (ssr_mode_code).
const uint8_t ssr_sig_gps[32] = {
    CODE_L1C, CODE_L1P, CODE_L1W, CODE_L1S, CODE_L1L, CODE_L2C, CODE_L2D, CODE_L2S,
    CODE_L2L, CODE_L2X, CODE_L2P, CODE_L2W, 0,        0,        CODE_L5I, CODE_L5Q,
    CODE_L5X, 0,        0,        CODE_L1X};
const uint8_t ssr_sig_glo[32] = {CODE_L1C, CODE_L1P, CODE_L2C, CODE_L2P, CODE_L4A,
                                 CODE_L4B, CODE_L6A, CODE_L6B, CODE_L3I, CODE_L3Q};
const uint8_t ssr_sig_gal[32] = {CODE_L1A, CODE_L1B, CODE_L1C, CODE_L1X, 0,        CODE_L5I,
                                 CODE_L5Q, CODE_L5X, CODE_L7I, CODE_L7Q, CODE_L7X, CODE_L8I,
                                 CODE_L8Q, CODE_L8X, CODE_L6A, CODE_L6B, CODE_L6C};
const uint8_t ssr_sig_qzs[32] = {CODE_L1C, CODE_L1S, CODE_L1L, CODE_L2S, CODE_L2L, 0,
                                 CODE_L5I, CODE_L5Q, 0,        CODE_L6S, CODE_L6L, 0,
                                 0,        0,        0,        0,        0,        CODE_L6E};
const uint8_t ssr_sig_cmp[32] = {CODE_L2I, CODE_L2Q, 0,        CODE_L6I, CODE_L6Q, 0,
                                 CODE_L7I, CODE_L7Q, 0,        CODE_L1D, CODE_L1P, 0,
                                 CODE_L5D, CODE_L5P, 0,        CODE_L1A, 0,        0,
                                 CODE_L6A};
const uint8_t ssr_sig_sbs[32] = {CODE_L1C, CODE_L5I, CODE_L5Q};

uint8_t ssr_mode_code(const uint8_t* sig, int sys, int mode, bool igs) {
    if (mode < 0 || mode >= 32) return 0;
    if (igs) {
        // the combined-component modes of the RTCM form only
        uint32_t rtcm_only = sys == SYS_GPS   ? (1u << 16 | 1u << 19)
                             : sys == SYS_GAL ? (1u << 3 | 1u << 7 | 1u << 10 | 1u << 13)
                                              : 0u;
        if (rtcm_only >> mode & 1u) return 0;
    }
    return sig[mode];
}

namespace {

// Message kinds (the handler numbers) and the record kinds they set.
enum { K_ORBIT = 1, K_CLOCK, K_CBIAS, K_COMB, K_URA, K_HRCLK, K_PBIAS };
enum { R_ORBIT = 0, R_CLOCK, R_HRCLK, R_URA, R_CBIAS, R_PBIAS };

// Satellite blocks of one system: ID width, PRN offset, IODE and IODCRC
// widths, in the RTCM form and in the IGS form.
struct ssrsysdef {
    int sys;
    int np, offp, ni, nj;          // RTCM form
    int np_igs, offp_igs, ni_igs;  // IGS form (no IODCRC)
    const uint8_t* sig;
};

const ssrsysdef ssrsysdefs[] = {
    {SYS_GPS, 6, 0, 8, 0, 6, 0, 8, ssr_sig_gps},
    {SYS_GLO, 5, 0, 8, 0, 6, 0, 8, ssr_sig_glo},
    {SYS_GAL, 6, 0, 10, 0, 6, 0, 8, ssr_sig_gal},
    {SYS_QZS, 4, 192, 8, 0, 6, 192, 8, ssr_sig_qzs},
    {SYS_BDS, 6, 1, 10, 24, 6, 0, 8, ssr_sig_cmp},
    {SYS_SBS, 6, 120, 9, 24, 6, 119, 8, ssr_sig_sbs},
};

// The block layout of a system in the message's form.
struct layout {
    int np, offp, ni, nj;
    const uint8_t* sig;
    int sys;
    bool igs;
};

bool find_layout(int sys, int subtype, layout* lay) {
    for (const ssrsysdef& d : ssrsysdefs) {
        if (d.sys != sys) continue;
        if (subtype > 0) *lay = {d.np_igs, d.offp_igs, d.ni_igs, 0, d.sig, sys, true};
        else *lay = {d.np, d.offp, d.ni, d.nj, d.sig, sys, false};
        return true;
    }
    return false;
}

int msgno(const rtcmctr* rtcm) { return static_cast<int>(getbitu(rtcm->buff, 24, 12)); }

// Bits held by the frame (never more than the buffer).
int frame_bits(const rtcmctr* rtcm) {
    int len = rtcm->len < 0 ? 0 : (rtcm->len > RTCM_MAXBUFF ? RTCM_MAXBUFF : rtcm->len);
    return 8 * len;
}

// Header of any SSR message; kind selects the reference-datum bit (orbit,
// combined) or the two consistency bits (phase bias).
int decode_head(rtcmctr* rtcm, int sys, int subtype, int kind, int* sync, int* iod,
                double* udint, int* refd, int* hsize) {
    const uint8_t* b = rtcm->buff;
    bool igs = subtype > 0;
    bool orbit = kind == K_ORBIT || kind == K_COMB;
    int nsbits = (!igs && sys == SYS_QZS) ? 4 : 6;
    int need = igs ? 13 * 8
                   : 36 + (sys == SYS_GLO ? 17 : 20) + 29 + nsbits + (orbit ? 1 : 0) +
                         (kind == K_PBIAS ? 2 : 0);
    if (need > frame_bits(rtcm)) {
        TRACE(2, "rtcm3 %d length error: len=%d\n", msgno(rtcm), rtcm->len);
        return -1;
    }
    int i = decode_ssr_epoch(rtcm, sys, subtype);
    int udi = static_cast<int>(getbitu(b, i, 4));
    i += 4;
    *sync = static_cast<int>(getbitu(b, i, 1));
    i += 1;
    if (orbit && !igs) {
        *refd = static_cast<int>(getbitu(b, i, 1));
        i += 1;
    }
    *iod = static_cast<int>(getbitu(b, i, 4));
    i += 4;
    int provid = static_cast<int>(getbitu(b, i, 16));
    i += 16;
    int solid = static_cast<int>(getbitu(b, i, 4));
    i += 4;
    if (orbit && igs) {
        *refd = static_cast<int>(getbitu(b, i, 1));
        i += 1;
    }
    if (kind == K_PBIAS) i += 2;  // dispersive-bias and Melbourne-Wubbena consistency
    int nsat = static_cast<int>(getbitu(b, i, nsbits));
    i += nsbits;
    *udint = ssrudint[udi];
    *hsize = i;

    if (gettracelevel() >= 4 || rtcm->outtype) {
        char tstr[64];
        time2str(rtcm->time, tstr, 2);
        const char* name = orbit ? "decode_ssr1_head"
                                 : (kind == K_PBIAS ? "decode_ssr7_head" : "decode_ssr2_head");
        TRACE(4, "%s: time=%s sys=%d subtype=%d nsat=%d sync=%d iod=%d provid=%d solid=%d\n",
              name, tstr, sys, subtype, nsat, *sync, *iod, provid, solid);
        rtcm_adddesc(rtcm, " %s nsat=%2d iod=%2d udi=%2d sync=%d", tstr, nsat, *iod, udi, *sync);
    }
    return nsat;
}

// Signed field times its unit; the position advances.
double field_s(const uint8_t* b, int* i, int len, double unit) {
    double v = getbits(b, *i, len) * unit;
    *i += len;
    return v;
}
int field_u(const uint8_t* b, int* i, int len) {
    int v = static_cast<int>(getbitu(b, *i, len));
    *i += len;
    return v;
}

// Bits of the fixed part of a satellite block (biases excluded).
int block_bits(int kind, const layout& lay) {
    int orbit = lay.ni + lay.nj + 121;
    switch (kind) {
        case K_ORBIT: return lay.np + orbit;
        case K_CLOCK: return lay.np + 70;
        case K_COMB: return lay.np + orbit + 70;
        case K_URA: return lay.np + 6;
        case K_HRCLK: return lay.np + 22;
        case K_CBIAS: return lay.np + 5;
        default: return lay.np + 22;  // phase bias: count, yaw angle and rate
    }
}

// One satellite block as read from the frame.
struct ssrblock {
    int iode, iodcrc, ura;
    double deph[3], ddeph[3], dclk[3], hrclk;
    int nbias;
    int mode[32];
    double bias[32], std[32];
    double yaw_ang, yaw_rate;
};

// Code number of a bias mode, with the trace for a mode without code.
uint8_t mode_code(const rtcmctr* rtcm, const layout& lay, int mode) {
    uint8_t code = ssr_mode_code(lay.sig, lay.sys, mode, lay.igs);
    if (!code) TRACE(2, "rtcm3 %d not supported mode: mode=%d\n", msgno(rtcm), mode);
    return code;
}

void read_orbit(const uint8_t* b, int* i, const layout& lay, ssrblock* s) {
    s->iode = field_u(b, i, lay.ni);
    s->iodcrc = field_u(b, i, lay.nj);
    s->deph[0] = field_s(b, i, 22, 1e-4);
    s->deph[1] = field_s(b, i, 20, 4e-4);
    s->deph[2] = field_s(b, i, 20, 4e-4);
    s->ddeph[0] = field_s(b, i, 21, 1e-6);
    s->ddeph[1] = field_s(b, i, 19, 4e-6);
    s->ddeph[2] = field_s(b, i, 19, 4e-6);
}

void read_clock(const uint8_t* b, int* i, ssrblock* s) {
    s->dclk[0] = field_s(b, i, 22, 1e-4);
    s->dclk[1] = field_s(b, i, 21, 1e-6);
    s->dclk[2] = field_s(b, i, 27, 2e-8);
}

// Reads the rest of a block after the satellite ID; biases while the frame
// holds them. False when the frame ended inside the block's bias list.
bool read_block(const uint8_t* b, int* i, int nbits, int kind, const layout& lay, bool igs,
                ssrblock* s) {
    switch (kind) {
        case K_ORBIT: read_orbit(b, i, lay, s); break;
        case K_CLOCK: read_clock(b, i, s); break;
        case K_COMB:
            read_orbit(b, i, lay, s);
            read_clock(b, i, s);
            break;
        case K_URA: s->ura = field_u(b, i, 6); break;
        case K_HRCLK: s->hrclk = field_s(b, i, 22, 1e-4); break;
        case K_CBIAS: {
            int n = field_u(b, i, 5);
            for (int k = 0; k < n && *i + 19 <= nbits; k++) {
                s->mode[k] = field_u(b, i, 5);
                s->bias[k] = field_s(b, i, 14, 0.01);
                s->nbias = k + 1;
            }
            return s->nbias == n;
        }
        default: {  // phase bias
            int n = field_u(b, i, 5);
            s->yaw_ang = field_u(b, i, 9) * 180.0 / 256.0;
            s->yaw_rate = field_s(b, i, 8, 180.0 / 8192.0);
            int bits = igs ? 32 : 49;
            for (int k = 0; k < n && *i + bits <= nbits; k++) {
                s->mode[k] = field_u(b, i, 5);
                *i += 1 + 2 + 4;  // integer, wide-lane integer, discontinuity counter
                s->bias[k] = field_s(b, i, 20, 1e-4);
                s->std[k] = igs ? 0.0 : field_u(b, i, 17) * 1e-4;
                s->nbias = k + 1;
            }
            return s->nbias == n;
        }
    }
    return true;
}

void set_kind(ssrrec* ssr, int r, gnsstime t, double udint, int iod) {
    ssr->t0[r] = t;
    ssr->udi[r] = udint;
    ssr->iod[r] = iod;
}

void store_block(const rtcmctr* rtcm, ssrrec* ssr, int kind, const layout& lay,
                 const ssrblock& s, double udint, int iod, int refd) {
    gnsstime t = rtcm->time;
    if (kind == K_ORBIT || kind == K_COMB) {
        set_kind(ssr, R_ORBIT, t, udint, iod);
        ssr->iode = s.iode;
        ssr->iodcrc = s.iodcrc;
        ssr->refd = refd;
        for (int k = 0; k < 3; k++) {
            ssr->deph[k] = s.deph[k];
            ssr->ddeph[k] = s.ddeph[k];
        }
    }
    if (kind == K_CLOCK || kind == K_COMB) {
        set_kind(ssr, R_CLOCK, t, udint, iod);
        for (int k = 0; k < 3; k++) ssr->dclk[k] = s.dclk[k];
    }
    switch (kind) {
        case K_URA:
            set_kind(ssr, R_URA, t, udint, iod);
            ssr->ura = s.ura;
            break;
        case K_HRCLK:
            set_kind(ssr, R_HRCLK, t, udint, iod);
            ssr->hrclk = s.hrclk;
            break;
        case K_CBIAS:
            set_kind(ssr, R_CBIAS, t, udint, iod);
            for (float& v : ssr->cbias) v = 0.0f;
            for (int k = 0; k < s.nbias; k++) {
                if (uint8_t code = mode_code(rtcm, lay, s.mode[k])) {
                    ssr->cbias[code - 1] = static_cast<float>(s.bias[k]);
                }
            }
            break;
        case K_PBIAS:
            set_kind(ssr, R_PBIAS, t, udint, iod);
            ssr->yaw_ang = s.yaw_ang;
            ssr->yaw_rate = s.yaw_rate;
            for (int k = 0; k < MAXCODE; k++) {
                ssr->pbias[k] = 0.0;
                ssr->stdpb[k] = 0.0f;
            }
            for (int k = 0; k < s.nbias; k++) {
                if (uint8_t code = mode_code(rtcm, lay, s.mode[k])) {
                    ssr->pbias[code - 1] = s.bias[k];
                    ssr->stdpb[code - 1] = static_cast<float>(s.std[k]);
                }
            }
            return;  // phase biases travel with the next orbit or clock update
        default: break;
    }
    ssr->update = 1;
}

// The SSR handler of one message kind.
int decode_ssr(rtcmctr* rtcm, int sys, int subtype, int kind) {
    layout lay{};
    if (!find_layout(sys, subtype, &lay)) {
        TRACE(2, "rtcm3 %d unsupported system: sys=%d\n", msgno(rtcm), sys);
        return -1;
    }
    int sync = 0, iod = 0, refd = 0, i = 0;
    double udint = 0.0;
    int nsat = decode_head(rtcm, sys, subtype, kind, &sync, &iod, &udint, &refd, &i);
    if (nsat < 0) return -1;
    int status = (kind == K_PBIAS && sys != SYS_SBS) ? 20 : (sync ? 0 : 10);
    if (kind == K_PBIAS && sys == SYS_SBS) return status;

    bool igs = subtype > 0;
    const uint8_t* b = rtcm->buff;
    int nbits = frame_bits(rtcm);
    int need = block_bits(kind, lay);
    for (int j = 0; j < nsat && i + need <= nbits; j++) {
        int prn = field_u(b, &i, lay.np) + lay.offp;
        ssrblock s{};
        // A bias list that the frame cuts ends the message: the bits left
        // after it are the cut bias, no block of another satellite.
        const bool whole = read_block(b, &i, nbits, kind, lay, igs, &s);
        int sat = satno(sys, prn);
        if (!sat) {
            TRACE(2, "rtcm3 %d satellite number error: prn=%d\n", msgno(rtcm), prn);
        } else {
            store_block(rtcm, &rtcm->ssr[sat - 1], kind, lay, s, udint, iod, refd);
        }
        if (!whole) break;
    }
    return status;
}

}  // namespace

int decode_ssr_epoch(rtcmctr* rtcm, int sys, int subtype) {
    const uint8_t* b = rtcm->buff;
    if (subtype == 0 && sys == SYS_GLO) {
        adjday_glot(rtcm, getbitu(b, 36, 17));
        return 53;
    }
    int i = subtype == 0 ? 36 : 47;
    adjweek_gpst(rtcm, getbitu(b, i, 20));
    return i + 20;
}

int decode_ssr1_head(rtcmctr* rtcm, int sys, int subtype, int* sync, int* iod, double* udint,
                     int* refd, int* hsize) {
    return decode_head(rtcm, sys, subtype, K_ORBIT, sync, iod, udint, refd, hsize);
}

int decode_ssr2_head(rtcmctr* rtcm, int sys, int subtype, int* sync, int* iod, double* udint,
                     int* hsize) {
    int refd = 0;
    return decode_head(rtcm, sys, subtype, K_CLOCK, sync, iod, udint, &refd, hsize);
}

int decode_ssr1(rtcmctr* rtcm, int sys, int subtype) { return decode_ssr(rtcm, sys, subtype, K_ORBIT); }
int decode_ssr2(rtcmctr* rtcm, int sys, int subtype) { return decode_ssr(rtcm, sys, subtype, K_CLOCK); }
int decode_ssr3(rtcmctr* rtcm, int sys, int subtype) { return decode_ssr(rtcm, sys, subtype, K_CBIAS); }
int decode_ssr4(rtcmctr* rtcm, int sys, int subtype) { return decode_ssr(rtcm, sys, subtype, K_COMB); }
int decode_ssr5(rtcmctr* rtcm, int sys, int subtype) { return decode_ssr(rtcm, sys, subtype, K_URA); }
int decode_ssr6(rtcmctr* rtcm, int sys, int subtype) { return decode_ssr(rtcm, sys, subtype, K_HRCLK); }
int decode_ssr7(rtcmctr* rtcm, int sys, int subtype) { return decode_ssr(rtcm, sys, subtype, K_PBIAS); }

int decode_type4076(rtcmctr* rtcm) {
    if (rtcm->len <= 5) {
        TRACE(2, "rtcm3 4076: length error len=%d\n", rtcm->len);
        return -1;
    }
    int ver = static_cast<int>(getbitu(rtcm->buff, 36, 3));
    int subtype = static_cast<int>(getbitu(rtcm->buff, 39, 8));
    rtcm_adddesc(rtcm, " ver=%d subtype=%3d", ver, subtype);

    static const int systems[7] = {0, SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_BDS, SYS_SBS};
    int g = subtype / 20, n = subtype % 20;
    if (g >= 1 && g <= 6 && n >= 1 && n <= 7) {
        int sys = systems[g];
        switch (n) {
            case 1: return decode_ssr1(rtcm, sys, subtype);
            case 2: return decode_ssr2(rtcm, sys, subtype);
            case 3: return decode_ssr4(rtcm, sys, subtype);
            case 4: return decode_ssr6(rtcm, sys, subtype);
            case 5: return decode_ssr3(rtcm, sys, subtype);
            case 6: return decode_ssr7(rtcm, sys, subtype);
            default: return decode_ssr5(rtcm, sys, subtype);
        }
    }
    TRACE(2, "rtcm3 4076: unsupported message subtype=%d\n", subtype);
    return 0;
}
