// RTCM 3 encoder: multiple signal messages MSM1-MSM7 of GPS, GLONASS,
// Galileo, SBAS, QZSS, BeiDou and NavIC from the observation buffer of an
// rtcmctr. Per satellite and slot the record keeps the start of the current
// lock (lltime) and the whole-wavelength phase offset in metres (cp), so that
// fine phase ranges stay continuous from message to message.
#include <cmath>
#include <cstring>

#include "core/bits.h"
#include "rtcm/rtcm.h"
#include "rtcm/rtcm3_encode.h"
#include "rtcm/rtcm3_encode_round.h"
#include "rtcm/rtcm3_obs.h"
#include "core/trace.h"

namespace {

constexpr double RANGE_MS = 299792.458;  // one light-millisecond (m)
constexpr int MAXCELL = 64;               // cells of one message
constexpr double MAXPHRNG = 1171.0;       // fine phase range beyond which the offset re-centres
constexpr double MAXPSRNG = 292.7;        // fine pseudorange limit

// Field contents of one message, built by encode_msm_head.
struct msmcells {
    int nsat = 0, nsig = 0, ncell = 0;
    double rrng[64] = {}, rrate[64] = {};  // per satellite: rough range (m), rate (m/s)
    int info[64] = {};                     // per satellite: extended information
    double psrng[MAXCELL] = {}, phrng[MAXCELL] = {}, rate[MAXCELL] = {};  // per cell; NaN none
    double lock[MAXCELL] = {}, cnr[MAXCELL] = {};
    int half[MAXCELL] = {};
};

// Message-number base of a system, 0 for one without MSM.
int msm_base(int sys) {
    switch (sys) {
        case SYS_GPS: return 1070;
        case SYS_GLO: return 1080;
        case SYS_GAL: return 1090;
        case SYS_SBS: return 1100;
        case SYS_QZS: return 1110;
        case SYS_BDS: return 1120;
        case SYS_IRN: return 1130;
        default: return 0;
    }
}

// MSM satellite ID (1-64) of a satellite number in the system, 0 none.
int msm_satid(int sys, int sat) {
    int prn = 0;
    if (satsys(sat, &prn) != sys) return 0;
    if (sys == SYS_SBS) prn -= 119;
    else if (sys == SYS_QZS) prn -= 192;
    return (prn >= 1 && prn <= 64) ? prn : 0;
}

// GLONASS frequency channel (-7..6) of a record, or -8 when unknown.
int glo_channel(const rtcmctr* rtcm, const obsrec& o) {
    int prn = 0;
    if (satsys(o.sat, &prn) != SYS_GLO || prn < 1 || prn > NSATGLO) return -8;
    size_t slot = static_cast<size_t>(prn - 1);
    int ch = -8;
    if (slot < rtcm->nav.geph.size() && rtcm->nav.geph[slot].sat == o.sat) {
        ch = rtcm->nav.geph[slot].frq;
    } else if (rtcm->nav.glo_fcn[slot] > 0) {
        ch = rtcm->nav.glo_fcn[slot] - 8;
    }
    return (ch >= -7 && ch <= 6) ? ch : -8;
}

// Epoch field (30 bits) of the message time.
uint32_t msm_epoch(const rtcmctr* rtcm, int sys) {
    if (sys == SYS_GLO) {
        double tow = time2gpst(timeadd(gpst2utc(rtcm->time), 10800.0), nullptr);
        double dow = std::floor(tow / 86400.0);
        if (!(dow >= 0.0 && dow <= 6.0)) dow = 0.0;  // unset or invalid time
        return (static_cast<uint32_t>(dow) << 27) + rtcm_roundu((tow - dow * 86400.0) * 1000.0);
    }
    double tow = sys == SYS_BDS ? time2bdt(gpst2bdt(rtcm->time), nullptr)
                                : time2gpst(rtcm->time, nullptr);
    return rtcm_roundu(tow * 1000.0);
}

}  // namespace

int to_sigid(int sys, uint8_t code) {
    if (code == CODE_NONE) return 0;
    const char* const* tbl = msm_sigtable(sys);
    if (!tbl) return 0;
    if (sys == SYS_GPS) {
        if (code == CODE_L1Y || code == CODE_L1M || code == CODE_L1N) code = CODE_L1P;
        else if (code == CODE_L2D || code == CODE_L2Y || code == CODE_L2M || code == CODE_L2N) code = CODE_L2P;
    }
    const char* obs = code2obs(code);
    if (!obs || !*obs) return 0;
    for (int i = 0; i < 32; i++) {
        if (tbl[i] && std::strcmp(tbl[i], obs) == 0) return i + 1;
    }
    return 0;
}

int to_msm_lock(double lock) {
    if (lock < 0.032) return 0;
    if (lock >= 524.288) return 15;
    int k = 14;
    while (k > 1 && lock < 0.016 * std::ldexp(1.0, k)) k--;
    return k;
}

int to_msm_lock_ex(double lock) {
    if (!(lock > 0.0)) return 0;
    if (lock >= 67108.864) return 704;
    int64_t m = static_cast<int64_t>(lock * 1000.0);
    if (m < 64) return static_cast<int>(m);
    int k = 1;
    while (m >= (int64_t{64} << k)) k++;
    return static_cast<int>(m / (int64_t{1} << k) + 32 * k);
}

namespace {

// Rough range of a record (m): the multiple of 1/1024 ms nearest the middle
// of its pseudoranges, or a neighbour of it (up to two steps) when that keeps
// every pseudorange within the fine field and more of the locked phases
// within reach of their offsets; 0 without a pseudorange.
double rough_range(const rtcmctr* rtcm, int sys, const obsrec& o, int ch) {
    constexpr double unit = RANGE_MS / 1024.0;
    double pmin = 0.0, pmax = 0.0;
    bool any = false;
    for (int j = 0; j < NSLOT; j++) {
        if (!to_sigid(sys, o.code[j]) || o.pr[j] == 0.0 || !std::isfinite(o.pr[j])) continue;
        if (!any || o.pr[j] < pmin) pmin = o.pr[j];
        if (!any || o.pr[j] > pmax) pmax = o.pr[j];
        any = true;
    }
    if (!any) return 0.0;
    const double rb = static_cast<double>(rtcm_round64((pmin + pmax) / 2.0 / unit)) * unit;
    if (rb == 0.0) return 0.0;
    // 0: every pseudorange and locked phase fits; 1: the pseudoranges fit; 2: not
    auto misfit = [&](double r) {
        int worst = 0;
        for (int j = 0; j < NSLOT; j++) {
            if (!to_sigid(sys, o.code[j])) continue;
            if (o.pr[j] != 0.0 && std::fabs(o.pr[j] - r) > MAXPSRNG) return 2;
            double f = code2freq(sys, o.code[j], ch), w = f > 0.0 ? CLIGHT / f : 0.0;
            if (w <= 0.0 || o.cp[j] == 0.0 || (o.lli[j] & 1)) continue;
            if (rtcm->lltime[o.sat - 1][j].time == 0) continue;  // no lock yet
            if (std::fabs(o.cp[j] * w - r - rtcm->cp[o.sat - 1][j]) > MAXPHRNG) worst = 1;
        }
        return worst;
    };
    static const int steps[] = {0, -1, 1, -2, 2};
    double best = rb;
    int bestfit = 3;
    for (int s : steps) {
        double r = rb + s * unit;
        int fit = misfit(r);
        if (fit < bestfit) best = r, bestfit = fit;
        if (fit == 0) break;
    }
    return best;
}

// Masks, numbering, rough values and cell values of one message, then the
// header; returns the bit position after the cell mask, 0 for a system
// without MSM.
int encode_msm_head(int msm, rtcmctr* rtcm, int sys, int sync, msmcells* m) {
    int base = msm_base(sys);
    if (!base) return 0;

    for (int k = 0; k < MAXCELL; k++) m->psrng[k] = m->phrng[k] = m->rate[k] = NAN;

    bool satmask[64] = {}, sigmask[32] = {};
    for (const obsrec& o : rtcm->obs.data) {
        int id = msm_satid(sys, o.sat);
        if (!id) continue;
        for (int j = 0; j < NSLOT; j++) {
            int sig = to_sigid(sys, o.code[j]);
            if (!sig) continue;
            satmask[id - 1] = true;
            sigmask[sig - 1] = true;
        }
    }
    int satnum[64] = {}, signum[32] = {};
    for (int i = 0; i < 64; i++) if (satmask[i]) satnum[i] = ++m->nsat;
    for (int i = 0; i < 32; i++) if (sigmask[i]) signum[i] = ++m->nsig;
    int nmask = m->nsat * m->nsig;
    if (nmask > MAXCELL) {
        // No decoder accepts a cell mask beyond 64 cells: the message is not
        // written. The caller splits such an epoch by satellites into
        // messages with the multiple-message bit set on all but the last.
        TRACE(2, "encode_msm: number of sats and sigs error: sys=%d nsat=%d nsig=%d\n", sys,
              m->nsat, m->nsig);
        return 0;
    }

    // Cell mask and cell numbers (1..ncell, satellite-major), first pass.
    bool cellmask[MAXCELL] = {};
    for (const obsrec& o : rtcm->obs.data) {
        int id = msm_satid(sys, o.sat);
        if (!id) continue;
        for (int j = 0; j < NSLOT; j++) {
            int sig = to_sigid(sys, o.code[j]);
            if (!sig) continue;
            int pos = (satnum[id - 1] - 1) * m->nsig + signum[sig - 1] - 1;
            if (pos < nmask) cellmask[pos] = true;
        }
    }
    int cellnum[MAXCELL] = {};
    for (int i = 0; i < nmask; i++) if (cellmask[i]) cellnum[i] = ++m->ncell;

    // Rough values per satellite: the rate from the first slot with a
    // Doppler; the rough range (a multiple of 1/1024 ms) such that every
    // pseudorange of the satellite fits its fine field (taking it from the
    // first slot alone lost a signal whose range lay more than 292.7 m from
    // that rounding) and, where one can, every locked phase stays within
    // reach of its offset (else a rough-range step re-centred the offset and
    // the phase jumped by whole cycles).
    for (const obsrec& o : rtcm->obs.data) {
        int id = msm_satid(sys, o.sat);
        if (!id || !satnum[id - 1]) continue;  // no signal of the system
        int i = satnum[id - 1] - 1, ch = sys == SYS_GLO ? glo_channel(rtcm, o) : 0;
        m->rrng[i] = rough_range(rtcm, sys, o, ch);
        for (int j = 0; j < NSLOT; j++) {
            if (!to_sigid(sys, o.code[j])) continue;
            double f = code2freq(sys, o.code[j], ch);
            if (m->rrate[i] == 0.0 && o.dop[j] != 0.0f && f > 0.0) {
                m->rrate[i] = static_cast<double>(rtcm_round64(-o.dop[j] * CLIGHT / f));
            }
            m->info[i] = sys == SYS_GLO ? (ch >= -7 ? ch + 7 : 15) : 0;
        }
    }

    // Cell values.
    for (const obsrec& o : rtcm->obs.data) {
        int id = msm_satid(sys, o.sat);
        if (!id || !satnum[id - 1]) continue;  // no signal of the system
        int i = satnum[id - 1] - 1, ch = sys == SYS_GLO ? glo_channel(rtcm, o) : 0;
        double r = m->rrng[i], v = m->rrate[i];
        for (int j = 0; j < NSLOT; j++) {
            int sig = to_sigid(sys, o.code[j]);
            if (!sig) continue;
            int pos = (satnum[id - 1] - 1) * m->nsig + signum[sig - 1] - 1;
            if (pos >= nmask || !cellnum[pos]) continue;
            int k = cellnum[pos] - 1;
            double f = code2freq(sys, o.code[j], ch), w = f > 0.0 ? CLIGHT / f : 0.0;
            // A difference of exactly 0 is a value like any other: missing
            // values are the NaN the cells start with.
            if (o.pr[j] != 0.0) m->psrng[k] = o.pr[j] - r;

            // Phase range against the whole-wavelength offset c kept for the
            // lock. A cell without a phase leaves the offset alone: resetting
            // it there made the next phase re-centre on another rough range
            // and jump by whole cycles.
            double& c = rtcm->cp[o.sat - 1][j];
            gnsstime& t0 = rtcm->lltime[o.sat - 1][j];
            if (w > 0.0 && o.cp[j] != 0.0) {
                double q = o.cp[j] * w - r;
                if ((o.lli[j] & 1) || std::fabs(q - c) > MAXPHRNG) {
                    c = w * static_cast<double>(rtcm_round64(q / w));
                    t0 = o.time;
                } else if (t0.time == 0) {
                    t0 = o.time;
                }
                m->phrng[k] = q - c;
            } else if ((o.lli[j] & 1) || t0.time == 0) {
                t0 = o.time;
            }
            if (w > 0.0 && o.dop[j] != 0.0f) m->rate[k] = -o.dop[j] * w - v;
            m->lock[k] = timediff(o.time, t0);
            m->half[k] = (o.lli[j] >> 1) & 1;
            m->cnr[k] = o.snr[j] * 0.001;
        }
    }

    // Header.
    rtcm_fieldw w{rtcm->buff, 24};
    w.u(12, static_cast<uint32_t>(base + msm));
    w.u(12, static_cast<uint32_t>(rtcm->staid));
    w.u(30, msm_epoch(rtcm, sys));
    w.u(1, sync ? 1u : 0u);
    w.u(3, static_cast<uint32_t>(rtcm->seqno));  // issue of data station
    w.u(7, 0);  // reserved
    w.u(2, 0);  // clock steering
    w.u(2, 0);  // external clock
    w.u(1, 0);  // divergence-free smoothing
    w.u(3, 0);  // smoothing interval
    for (bool b : satmask) w.u(1, b ? 1u : 0u);
    for (bool b : sigmask) w.u(1, b ? 1u : 0u);
    for (int i = 0; i < nmask; i++) w.u(1, cellmask[i] ? 1u : 0u);
    int p = w.pos;
    return p;
}

// Time of the message for the overflow trace lines.
const char* msgtime(const rtcmctr* rtcm, char* s) { return time2str(rtcm->time, s, 0); }

// Signed cell field of a range or rate: invalid when missing (NaN) or beyond
// the limit (then with the trace line fmt, a fixed text of ours), else
// round(a * scale).
int encode_cell_field(rtcmctr* rtcm, int p, const double* a, int n, int len, double limit,
                      double scale, const char* fmt) {
    int32_t none = -(int32_t{1} << (len - 1));
    for (int k = 0; k < n; k++) {
        int32_t v = none;
        if (std::isnan(a[k])) {
            // missing
        } else if (std::fabs(a[k]) > limit) {
            char ts[64];
            TRACE(2, fmt, msgtime(rtcm, ts), a[k]);
        } else {
            v = rtcm_round(a[k] * scale);
        }
        setbits(rtcm->buff, p, len, v);
        p += len;
    }
    return p;
}

int encode_msm_int_rrng(rtcmctr* rtcm, int p, const double* rrng, int nsat) {
    for (int i = 0; i < nsat; i++) {
        uint32_t v = 255;
        if (rrng[i] == 0.0) {
            // missing
        } else if (rrng[i] < 0.0 || rrng[i] > RANGE_MS * 255.0) {
            char ts[64];
            TRACE(2, "msm rough range overflow %s rrng=%.3f\n", msgtime(rtcm, ts), rrng[i]);
        } else {
            v = rtcm_roundu(rrng[i] / RANGE_MS * 1024.0) >> 10;
        }
        setbitu(rtcm->buff, p, 8, v);
        p += 8;
    }
    return p;
}

int encode_msm_mod_rrng(rtcmctr* rtcm, int p, const double* rrng, int nsat) {
    for (int i = 0; i < nsat; i++) {
        uint32_t v = 0;
        if (rrng[i] > 0.0 && rrng[i] <= RANGE_MS * 255.0) {
            v = rtcm_roundu(rrng[i] / RANGE_MS * 1024.0) & 1023u;
        }
        setbitu(rtcm->buff, p, 10, v);
        p += 10;
    }
    return p;
}

int encode_msm_info(rtcmctr* rtcm, int p, const int* info, int nsat) {
    for (int i = 0; i < nsat; i++) {
        setbitu(rtcm->buff, p, 4, static_cast<uint32_t>(info[i]));
        p += 4;
    }
    return p;
}

int encode_msm_rrate(rtcmctr* rtcm, int p, const double* rrate, int nsat) {
    for (int i = 0; i < nsat; i++) {
        int32_t v = -8192;
        if (std::fabs(rrate[i]) > 8191.0) {
            char ts[64];
            TRACE(2, "msm rough phase-range-rate overflow %s rrate=%.4f\n", msgtime(rtcm, ts),
                  rrate[i]);
        } else {
            v = rtcm_round(rrate[i]);
        }
        setbits(rtcm->buff, p, 14, v);
        p += 14;
    }
    return p;
}

int encode_msm_psrng(rtcmctr* rtcm, int p, const double* psrng, int ncell) {
    return encode_cell_field(rtcm, p, psrng, ncell, 15, 292.7, std::ldexp(1.0, 24) / RANGE_MS,
                             "msm fine pseudorange overflow %s psrng=%.3f\n");
}
int encode_msm_phrng(rtcmctr* rtcm, int p, const double* phrng, int ncell) {
    return encode_cell_field(rtcm, p, phrng, ncell, 22, 1171.0, std::ldexp(1.0, 29) / RANGE_MS,
                             "msm fine phase-range overflow %s phrng=%.3f\n");
}
int encode_msm_psrng_ex(rtcmctr* rtcm, int p, const double* psrng, int ncell) {
    return encode_cell_field(rtcm, p, psrng, ncell, 20, 292.7, std::ldexp(1.0, 29) / RANGE_MS,
                             "msm fine pseudorange ext overflow %s psrng=%.3f\n");
}
int encode_msm_phrng_ex(rtcmctr* rtcm, int p, const double* phrng, int ncell) {
    return encode_cell_field(rtcm, p, phrng, ncell, 24, 1171.0, std::ldexp(1.0, 31) / RANGE_MS,
                             "msm fine phase-range ext overflow %s phrng=%.3f\n");
}
int encode_msm_rate(rtcmctr* rtcm, int p, const double* rate, int ncell) {
    return encode_cell_field(rtcm, p, rate, ncell, 15, 1.6384, 1.0 / 0.0001,
                             "msm fine phase-range-rate overflow %s rate=%.3f\n");
}

int encode_msm_lock(rtcmctr* rtcm, int p, const double* lock, int ncell) {
    for (int k = 0; k < ncell; k++) {
        setbitu(rtcm->buff, p, 4, static_cast<uint32_t>(to_msm_lock(lock[k])));
        p += 4;
    }
    return p;
}

int encode_msm_lock_ex(rtcmctr* rtcm, int p, const double* lock, int ncell) {
    for (int k = 0; k < ncell; k++) {
        setbitu(rtcm->buff, p, 10, static_cast<uint32_t>(to_msm_lock_ex(lock[k])));
        p += 10;
    }
    return p;
}

int encode_msm_half(rtcmctr* rtcm, int p, const int* half, int ncell) {
    for (int k = 0; k < ncell; k++) {
        setbitu(rtcm->buff, p, 1, half[k] ? 1u : 0u);
        p += 1;
    }
    return p;
}

// C/N0 of len bits in units of 1/scale dB-Hz; saturates at the field's top.
int encode_msm_cnr(rtcmctr* rtcm, int p, const double* cnr, int ncell, int len, double scale) {
    const uint32_t top = (1u << len) - 1;
    for (int k = 0; k < ncell; k++) {
        setbitu(rtcm->buff, p, len, rtcm_roundu_sat(cnr[k] * scale, top));
        p += len;
    }
    return p;
}

// Body of MSM n after the header.
int encode_msm(rtcmctr* rtcm, int msm, int sys, int sync) {
    TRACE(3, "encode_msm%d: sys=%d sync=%d\n", msm, sys, sync);
    msmcells m;
    int p = encode_msm_head(msm, rtcm, sys, sync, &m);
    if (!p) return 0;
    bool rates = msm == 5 || msm == 7, ext = msm >= 6;

    // Satellite fields.
    if (msm >= 4) p = encode_msm_int_rrng(rtcm, p, m.rrng, m.nsat);
    if (rates) p = encode_msm_info(rtcm, p, m.info, m.nsat);
    p = encode_msm_mod_rrng(rtcm, p, m.rrng, m.nsat);
    if (rates) p = encode_msm_rrate(rtcm, p, m.rrate, m.nsat);

    // Cell fields.
    if (ext) {
        p = encode_msm_psrng_ex(rtcm, p, m.psrng, m.ncell);
        p = encode_msm_phrng_ex(rtcm, p, m.phrng, m.ncell);
        p = encode_msm_lock_ex(rtcm, p, m.lock, m.ncell);
        p = encode_msm_half(rtcm, p, m.half, m.ncell);
        p = encode_msm_cnr(rtcm, p, m.cnr, m.ncell, 10, 16.0);
    } else {
        if (msm != 2) p = encode_msm_psrng(rtcm, p, m.psrng, m.ncell);
        if (msm >= 2) {
            p = encode_msm_phrng(rtcm, p, m.phrng, m.ncell);
            p = encode_msm_lock(rtcm, p, m.lock, m.ncell);
            p = encode_msm_half(rtcm, p, m.half, m.ncell);
        }
        if (msm >= 4) p = encode_msm_cnr(rtcm, p, m.cnr, m.ncell, 6, 1.0);
    }
    if (rates) p = encode_msm_rate(rtcm, p, m.rate, m.ncell);
    rtcm->nbit = p;
    return 1;
}

}  // namespace

int encode_msm1(rtcmctr* rtcm, int sys, int sync) { return encode_msm(rtcm, 1, sys, sync); }
int encode_msm2(rtcmctr* rtcm, int sys, int sync) { return encode_msm(rtcm, 2, sys, sync); }
int encode_msm3(rtcmctr* rtcm, int sys, int sync) { return encode_msm(rtcm, 3, sys, sync); }
int encode_msm4(rtcmctr* rtcm, int sys, int sync) { return encode_msm(rtcm, 4, sys, sync); }
int encode_msm5(rtcmctr* rtcm, int sys, int sync) { return encode_msm(rtcm, 5, sys, sync); }
int encode_msm6(rtcmctr* rtcm, int sys, int sync) { return encode_msm(rtcm, 6, sys, sync); }
int encode_msm7(rtcmctr* rtcm, int sys, int sync) { return encode_msm(rtcm, 7, sys, sync); }
