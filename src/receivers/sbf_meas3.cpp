// Septentrio SBF Meas3 blocks: ranges (4109) in reference and delta form,
// fine C/N0 (4110) and Doppler (4111) of the signals 4109 decoded.
#include <bit>
#include <cstring>

#include "core/satellite.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/sbf.h"

namespace sbf {

namespace {

constexpr int Meas3_NavSys[M3_NSYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_BDS,
                                       SYS_SBS, SYS_QZS, SYS_IRN};
constexpr int Meas3_SVIDBase[M3_NSYS] = {1, 1, 1, 1, 120, 193, 1};
constexpr double PRBase[M3_NSYS] = {19e6, 19e6, 22e6, 20e6, 34e6, 34e6, 34e6};
constexpr double PRBASE_BDS_GEO = 34e6;
constexpr int M3_GLO = 1, M3_BDS = 3;

constexpr uint8_t Meas3SigIdx2SignalType_Default[M3_NSYS][M3_NSIG] = {
    {CODE_L1C, CODE_L2L, CODE_L5Q, CODE_L1W, CODE_L2W, CODE_L1L},
    {CODE_L1C, CODE_L2C, CODE_L1P, CODE_L2P, CODE_L3Q},
    {CODE_L1C, CODE_L5Q, CODE_L7Q, CODE_L6C, CODE_L8Q},
    {CODE_L2I, CODE_L7I, CODE_L6I, CODE_L1P, CODE_L5P, CODE_L7D},
    {CODE_L1C, CODE_L5I},
    {CODE_L1C, CODE_L2L, CODE_L5Q, CODE_L6L, CODE_L1L, CODE_L1Z, CODE_L5P, CODE_L1E},
    {CODE_L5A, CODE_NONE, CODE_L9A}};  // NavIC L1 left out, as in MeasEpoch

constexpr uint32_t Meas3_EpochIntervals[16] = {1,     500,   1000,  2000,   5000, 10000,
                                               15000, 30000, 60000, 120000, 1,    1,
                                               1,     1,     1,     1};
constexpr uint32_t Meas3_LTItoPLLTime[16] = {0,   60000, 30000, 15000, 10000, 5000, 2000, 1000,
                                             500, 200,   100,   50,    40,    20,   10,   0};

constexpr int DOPPLER_NA = -268435455;   // master value not available
constexpr int DOPPLER_NA_SLAVE = -1048575; // slave value not available
constexpr uint8_t NO_M3SYS = 0xFF;

// One system header of a Meas3 ranges block.
struct m3header {
    int len;                    // bytes it occupies
    uint64_t mask;              // satellite mask
    int nsat;                   // satellites in the mask
    int master;                 // default master signal index
    uint8_t fcode[M3_NSAT];     // GLONASS frequency code by counted satellite
    uint32_t bdsgeo;            // BeiDou long-range flags by counted satellite
    uint8_t sigtab[M3_NSIG];    // signal table of this epoch (codes)
};

// Parses a header of avail bytes; 0 when it does not fit.
int parse_header(const uint8_t* h, int avail, int sys, m3header* hd)
{
    if (avail < 1) return 0;
    const uint8_t H = h[0];
    int nb = H & 7;
    if (nb == 7) nb = 8;
    int k = 1;
    if (k + nb > avail) return 0;
    hd->mask = 0;
    for (int i = 0; i < nb; i++) hd->mask |= static_cast<uint64_t>(h[k + i]) << (8 * i);
    k += nb;
    hd->nsat = std::popcount(hd->mask);
    hd->master = (H >> 3) & 15;
    std::memset(hd->fcode, 8, sizeof(hd->fcode));
    if (sys == M3_GLO) {
        const int nf = (hd->nsat + 1) / 2;
        if (k + nf > avail) return 0;
        for (int i = 0; i < hd->nsat; i++) hd->fcode[i] = (h[k + i / 2] >> (4 * (i % 2))) & 15;
        k += nf;
    }
    hd->bdsgeo = 0;
    if (sys == M3_BDS) {
        if (k + 2 > avail) return 0;
        hd->bdsgeo = le_u2(h + k);
        k += 2;
    }
    std::memset(hd->sigtab, 0, sizeof(hd->sigtab));
    const uint8_t* def = Meas3SigIdx2SignalType_Default[sys];
    if (H & 0x80) {
        if (k + 1 > avail) return 0;
        const uint8_t excl = h[k++];
        int n = 0;
        for (int i = 0; i < 8; i++) {
            if (!(excl & (1 << i))) hd->sigtab[n++] = def[i];
        }
        for (int i = 8; i < M3_NSIG; i++) hd->sigtab[n++] = def[i];
    } else {
        std::memcpy(hd->sigtab, def, M3_NSIG);
    }
    hd->len = k;
    return 1;
}

// Bytes of the block from offset off, n at most 4, little-endian; bytes at
// or beyond the block's Length read as 0.
uint32_t getle(const rawctr* raw, int off, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n && off + i < raw->len; i++) {
        v |= static_cast<uint32_t>(raw->buff[off + i]) << (8 * i);
    }
    return v;
}

// What decoding one satellite needs besides the record.
struct m3sat {
    int sys;          // Meas3 system index
    int idx;          // satellite index
    int navsys;       // system
    int sat;          // satellite number, 0 invalid
    int fcn;          // GLONASS frequency number
    double prbase;    // base range of short master blocks (m)
    int master;       // default master index
    const uint8_t* sigtab;
    bool ref;         // reference epoch
    uint32_t tdelta;  // offset from the reference epoch (ms)
    bool rates;       // pseudorange rates present
};

// Slot of a signal in a Meas3 record. The records are built without the
// slot options: a master signal that an option rejects still anchors its
// slaves (and the delta epochs that follow). flushobuf applies the options
// when the epoch is handed over.
int slot_of(int navsys, uint8_t code)
{
    if (!code) return -1;
    int j = sig_slot(navsys, code2idx(navsys, code), 0, code);
    return j < NSLOT ? j : -1;
}

double lambda_of(int navsys, uint8_t code, int fcn)
{
    double f = code2freq(navsys, code, fcn);
    return f > 0.0 ? CLIGHT / f : 0.0;
}

// LLI and lock time of a signal from its lock-time indicator.
uint8_t lti_lli(sbfctr* s, int sat, int j, int lti)
{
    const double lock = Meas3_LTItoPLLTime[lti & 15];
    uint8_t lli = lti == 0 ? 2 : 0;
    if (lock < s->m3_lock[sat - 1][j]) lli |= 1;
    s->m3_lock[sat - 1][j] = lock;
    return lli;
}

// Loss-of-lock bits of a delta epoch from those of its reference epoch:
// the half-cycle flag carries on, a slip (lock time fallen) belongs to the
// reference epoch alone; the delta epochs continue its lock.
uint8_t ref_lli(uint8_t lli) { return static_cast<uint8_t>(lli & ~1u); }

bool is_gps_p(int navsys, uint8_t code)
{
    return navsys == SYS_GPS && (code == CODE_L1W || code == CODE_L2W);
}

void set_ref_slot(sbfctr* s, const m3sat& m, const obsrec& r, int j)
{
    if (j < 0 || j >= NSLOT) {
        TRACE(2, "sbf meas3ranges index out of bounds: %d\n", j);
        return;
    }
    obsrec& ref = s->m3_refobs[m.sys][m.idx];
    ref.pr[j] = r.pr[j];
    ref.cp[j] = r.cp[j];
    ref.snr[j] = r.snr[j];
    ref.lli[j] = r.lli[j];
    ref.code[j] = r.code[j];
    s->m3_locktime[m.sys][m.idx][j] = static_cast<uint32_t>(s->m3_lock[m.sat - 1][j]);
}

void max_reflock(sbfctr* s, const m3sat& m, int j)
{
    if (!m.sat || j < 0 || j >= NSLOT) return;
    uint32_t& lt = s->m3_locktime[m.sys][m.idx][j];
    uint32_t cur = static_cast<uint32_t>(s->m3_lock[m.sat - 1][j]);
    if (cur > lt) lt = cur;
}

// Master block at off: fills record slot j, returns the block length (0
// when it runs past the block). b, j, slave mask and rate are output.
int decode_master(rawctr* raw, sbfctr* s, const m3sat& m, int off, obsrec* r, int* b, int* j,
                  uint32_t* slaves, int16_t* rate)
{
    const uint8_t* p = raw->buff + off;
    const int avail = raw->len - off;
    if (avail < 1) return 0;
    int blen;
    *rate = 0;
    *j = -1;
    const obsrec& ref = s->m3_refobs[m.sys][m.idx];
    auto master_slot = [&](int bi) {
        *b = bi;
        if (bi >= M3_NSIG || !m.sat) return -1;
        return slot_of(m.navsys, m.sigtab[bi]);
    };
    if (p[0] & 1) {  // short
        blen = m.rates ? 10 : 8;
        if (blen > avail) return 0;
        const uint32_t w = le_u4(p), lsb = le_u4(p + 4);
        const uint32_t a = (w >> 1) & 0x3FFFF, msb = (w >> 19) & 1, lti = (w >> 20) & 7;
        const uint32_t cn0 = (w >> 23) & 0x1F, sl = (w >> 28) & 15;
        if (m.rates) *rate = le_i2(p + 8);
        *j = master_slot(m.master);
        *slaves = (sl << (m.master + 1)) & 0xFFFF;
        if (*j >= 0) {
            const uint8_t code = m.sigtab[*b];
            const double lam = lambda_of(m.navsys, code, m.fcn);
            const double P = m.prbase + (msb * 4294967296.0 + lsb) * 0.001;
            r->pr[*j] = P;
            if (a != 0 && lam > 0.0) r->cp[*j] = P / lam - 131.072 + a * 0.001;
            r->snr[*j] = raw_snr(cn0 + 24.0);
            r->lli[*j] = lti_lli(s, m.sat, *j, static_cast<int>(lti));
            r->code[*j] = code;
        }
    } else if ((p[0] & 3) == 0) {  // long
        if (avail < 10) return 0;
        const uint32_t w = le_u4(p), lsb = le_u4(p + 4);
        const uint16_t v = le_u2(p + 8);
        const int ext = (v >> 15) & 1;
        blen = 10 + (m.rates ? 2 : 0) + ext;
        if (blen > avail) return 0;
        uint32_t mask = (v >> 6) & 0x1FF;
        if (ext) mask |= static_cast<uint32_t>(p[10] & 0x7F) << 9;
        if (m.rates) *rate = le_i2(p + 10);
        const uint32_t msb = (w >> 2) & 15, a = (w >> 6) & 0x3FFFFF, lti = (w >> 28) & 15;
        const uint32_t cn0 = v & 0x3F;
        const int bi = mask ? std::countr_zero(mask) : 32;
        *j = master_slot(bi);
        *slaves = bi < 32 ? mask & ~(1u << bi) : 0;
        if (*j >= 0) {
            const uint8_t code = m.sigtab[bi];
            const double lam = lambda_of(m.navsys, code, m.fcn);
            const double P = (msb * 4294967296.0 + lsb) * 0.001;
            r->pr[*j] = P;
            if (a != 0 && lam > 0.0) r->cp[*j] = P / lam - 2097.152 + a * 0.001;
            r->snr[*j] = raw_snr(cn0 + (is_gps_p(m.navsys, code) ? 0.0 : 10.0));
            r->lli[*j] = lti_lli(s, m.sat, *j, static_cast<int>(lti));
            r->code[*j] = code;
        }
    } else {  // delta, short or long
        const bool lng = (p[0] & 0x0C) == 0x0C;
        blen = lng ? 5 : 4;
        if (blen > avail) return 0;
        uint32_t pr, cn0, ph;
        double prc, phc, cnc;
        if (lng) {
            const uint32_t w = le_u4(p + 1);
            pr = (static_cast<uint32_t>(p[0] >> 4) << 13) | (w & 0x1FFF);
            cn0 = (w >> 13) & 7;
            ph = w >> 16;
            prc = 65.536;
            phc = 32.768;
            cnc = 4.0;
        } else {
            const uint32_t w = le_u4(p);
            cn0 = (w >> 2) & 3;
            pr = (w >> 4) & 0x3FFF;
            ph = (w >> 18) & 0x3FFF;
            prc = 8.192;
            phc = 8.192;
            cnc = 1.0;
        }
        *slaves = static_cast<uint32_t>(s->m3_slavemask[m.sys][m.idx]);
        *j = master_slot(s->m3_refsig[m.sys][m.idx][0]);
        if (*j >= 0 && ref.pr[*j] != 0.0) {
            const uint8_t code = m.sigtab[*b];
            const double lam = lambda_of(m.navsys, code, m.fcn);
            const int64_t pdot =
                static_cast<int64_t>(s->m3_prrate[m.sys][m.idx]) * 64 * static_cast<int64_t>(m.tdelta) / 1000;
            const double P = ref.pr[*j] + pdot * 0.001 + pr * 0.001 - prc;
            r->pr[*j] = P;
            if (ph != 0 && lam > 0.0 && ref.cp[*j] != 0.0) {
                r->cp[*j] = ref.cp[*j] + (P - ref.pr[*j]) / lam - phc + ph * 0.001;
            }
            if (ref.snr[*j]) r->snr[*j] = raw_snr(ref.snr[*j] * SNR_UNIT - cnc + cn0);
            r->lli[*j] = ref_lli(ref.lli[*j]);
            r->code[*j] = code;
            s->m3_lock[m.sat - 1][*j] = s->m3_locktime[m.sys][m.idx][*j];
        } else {
            *j = -1;
        }
    }
    return blen;
}

// Slave block of signal index i (u-th slave) at off; returns its length or
// 0 when it runs past the block. The slot stored is written to *q. The
// master's values come from mr, the record as the master block left it (a
// slave of the master's band may take the master's slot in r).
int decode_slave(rawctr* raw, sbfctr* s, const m3sat& m, int off, obsrec* r, const obsrec& mr,
                 slotuse* su, int jm, int i, int u, int* q)
{
    const uint8_t* p = raw->buff + off;
    const int avail = raw->len - off;
    if (avail < 1) return 0;
    const int blen = (p[0] & 1) ? 5 : (p[0] & 3) == 0 ? 7 : 3;
    if (blen > avail) return 0;
    *q = -1;
    const uint8_t code = m.sigtab[i];
    const int qs = m.sat ? slot_of(m.navsys, code) : -1;
    if (qs < 0 || jm < 0) return blen;

    const uint8_t mcode = mr.code[jm];
    const double fm = code2freq(m.navsys, mcode, m.fcn), fs = code2freq(m.navsys, code, m.fcn);
    if (!(fm > 0.0) || !(fs > 0.0)) return blen;
    const double lm = CLIGHT / fm, ls = CLIGHT / fs;
    const double Pm = mr.pr[jm], Lm = mr.cp[jm], SNRm = mr.snr[jm] * SNR_UNIT;
    double P = 0.0, L = 0.0;
    uint16_t snr = 0;
    int lti = -1;  // lock-time indicator; -1: a delta block (lock of the reference)
    int t = -1;    // delta block: slot of the reference slave signal

    if (p[0] & 1) {  // short
        const uint32_t w = le_u4(p);
        const uint32_t a = (w >> 1) & 0xFFFF, d = w >> 17;
        const int cn0 = p[4] >> 3;
        lti = p[4] & 7;
        P = fm > fs ? Pm + d * 0.001 - 10.0 : Pm - d * 0.001 + 10.0;
        if (a != 0 && Lm != 0.0) L = P / ls + (fm / fs) * (Lm - Pm / lm) - 32.768 + a * 0.001;
        snr = is_gps_p(m.navsys, code) ? raw_snr(SNRm - 3.0 - cn0) : raw_snr(cn0 + 24.0);
    } else if ((p[0] & 3) == 0) {  // long
        const uint32_t w = le_u4(p);
        const uint32_t a = (w >> 2) & 0x3FFFFF, msb = (w >> 28) & 7;
        const uint32_t lsb = le_u2(p + 4), cn0 = p[6] & 0x3F;
        lti = static_cast<int>((w >> 24) & 15);
        P = Pm + (msb * 65536.0 + lsb) * 0.001 - 262.144;
        if (a != 0) L = P / ls - 2097.152 + a * 0.001;
        snr = raw_snr(cn0 + (is_gps_p(m.navsys, code) ? 0.0 : 10.0));
    } else {  // delta
        const obsrec& ref = s->m3_refobs[m.sys][m.idx];
        const uint8_t* order = s->m3_refsig[m.sys][m.idx];
        t = u + 1 < M3_NSIG && order[u + 1] < M3_NSIG ? slot_of(m.navsys, m.sigtab[order[u + 1]]) : -1;
        const int mm = order[0] < M3_NSIG ? slot_of(m.navsys, m.sigtab[order[0]]) : -1;
        if (t < 0 || mm < 0) return blen;
        const uint16_t w = le_u2(p);
        const uint32_t rd = (w >> 2) & 0xFFF, cn0 = w >> 14, pd = p[2];
        if (ref.pr[t] == 0.0 || ref.cp[t] == 0.0 || ref.cp[mm] == 0.0 || Lm == 0.0) return blen;
        L = ref.cp[t] + fs * (Lm - ref.cp[mm]) / fm - 0.128 + pd * 0.001;
        P = ref.pr[t] + ls * (L - ref.cp[t]) - 2.048 + rd * 0.001;
        if (ref.snr[t]) snr = raw_snr(ref.snr[t] * SNR_UNIT + cn0 - 2.0);
    }
    take_slot(s->m3_lock[m.sat - 1], r, su, qs);
    uint8_t lli;
    if (lti >= 0) {
        lli = lti_lli(s, m.sat, qs, lti);
    } else {
        lli = ref_lli(s->m3_refobs[m.sys][m.idx].lli[t]);
        s->m3_lock[m.sat - 1][qs] = s->m3_locktime[m.sys][m.idx][t];
    }
    r->pr[qs] = P;
    r->cp[qs] = L;
    r->snr[qs] = snr;
    r->lli[qs] = lli;
    r->code[qs] = code;
    *q = qs;
    return blen;
}

int meas3_antenna_ok(rawctr* raw)
{
    return raw->len > 14 && (raw->buff[14] & 7) == sbf_antenna(raw);
}

// Whether a slave of the master's band (QZSS L1C/B beside L1 C/A) took the
// master's slot: the master's C/N0 and Doppler values then go nowhere (the
// Doppler still anchors the slaves'), as those of a slave whose slot a
// later slave took.
bool master_slot_taken(const sbfctr* s, int sys, int idx)
{
    const int jm = s->m3_sigslot[sys][idx][0];
    for (int g = 1; jm >= 0 && g < s->m3_nsig[sys][idx]; g++) {
        if (s->m3_sigslot[sys][idx][g] == jm) return true;
    }
    return false;
}

} // namespace

int decode_meas3ranges(rawctr* raw)
{
    sbfctr* s = sbf_priv(raw);
    int ret = sbf_newepoch(raw);
    if (!s || (sbf_options(raw) & SBFOPT_NO_MEAS3)) return ret;
    const uint8_t* p = raw->buff;
    const int len = raw->len;
    if (len < 20) return ret ? ret : -1;
    if (p[19] >= 32) {
        TRACE(2, "sbf meas3ranges invalid data version: len=%d\n", len);
        return ret ? ret : -1;
    }
    const uint8_t misc = p[18];
    if ((misc & 7) != sbf_antenna(raw)) return ret;
    const uint32_t tow = le_u4(p + 8);
    const uint32_t interval = Meas3_EpochIntervals[misc >> 4];
    const uint32_t t = tow % interval;

    if (t == 0) {
        s->m3_reftow = tow;
        std::memset(s->m3_refobs, 0, sizeof(s->m3_refobs));
        std::memset(s->m3_refsig, 0, sizeof(s->m3_refsig));
        std::memset(s->m3_slavemask, 0, sizeof(s->m3_slavemask));
        std::memset(s->m3_prrate, 0, sizeof(s->m3_prrate));
        std::memset(s->m3_locktime, 0, sizeof(s->m3_locktime));
        std::memset(s->m3_hdr, 0, sizeof(s->m3_hdr));
    }
    std::memset(s->m3_sigslot, -1, sizeof(s->m3_sigslot));
    std::memset(s->m3_nsig, 0, sizeof(s->m3_nsig));
    std::memset(s->m3_recsys, NO_M3SYS, sizeof(s->m3_recsys));
    std::vector<obsrec>& buf = raw->obuf.data;
    if (t != 0 && s->m3_reftow != tow - t) {
        buf.clear();
        return ret;
    }

    m3sat m{};
    m.ref = t == 0;
    m.tdelta = t;
    m.rates = (misc & 8) != 0;
    int n = 0, off = 20;
    bool stop = false;
    for (int sys = 0; sys < M3_NSYS && !stop; sys++) {
        if (!(p[16] & (1 << sys))) continue;
        m3header hd;
        if (off >= len) break;
        if (p[off] == 0) {
            if (!s->m3_hdr[sys][0] || !parse_header(s->m3_hdr[sys], M3_HDRMAX, sys, &hd)) break;
            off += 1;
        } else {
            if (!parse_header(p + off, len - off, sys, &hd)) break;
            if (hd.len > 23) TRACE(2, "sbf meas3ranges idx_navsys too large\n");
            if (m.ref) std::memcpy(s->m3_hdr[sys], p + off, static_cast<size_t>(hd.len));
            off += hd.len;
        }
        m.sys = sys;
        m.navsys = Meas3_NavSys[sys];
        m.master = hd.master;
        m.sigtab = hd.sigtab;
        int cnt = 0;
        for (int idx = 0; idx < M3_NSAT && cnt < hd.nsat && !stop; idx++) {
            if (!(hd.mask & (1ULL << idx))) continue;
            m.idx = idx;
            m.sat = satno(m.navsys, idx + Meas3_SVIDBase[sys]);
            m.prbase = sys == M3_BDS && ((hd.bdsgeo >> (cnt % 32)) & 1) ? PRBASE_BDS_GEO : PRBase[sys];
            m.fcn = sys == M3_GLO ? hd.fcode[cnt] - 8 : 0;
            if (sys == M3_GLO && m.sat) raw_glofcn(raw, idx + Meas3_SVIDBase[sys], m.fcn);
            cnt++;

            obsrec r{};
            r.time = raw->time;
            r.sat = static_cast<uint8_t>(m.sat);
            r.rcv = 1;
            r.freq = static_cast<uint8_t>(m.fcn + 7);
            int b = 0, j = -1;
            uint32_t slaves = 0;
            int16_t rate = 0;
            slotuse su{};
            if (m.sat) begin_slots(s->m3_lock[m.sat - 1], &su);
            int bl = decode_master(raw, s, m, off, &r, &b, &j, &slaves, &rate);
            if (!bl) {
                stop = true;
                break;
            }
            off += bl;
            if (m.sat) take_slot(s->m3_lock[m.sat - 1], &r, &su, j);
            const obsrec mr = r;
            if (m.ref && m.sat) {
                s->m3_refsig[sys][idx][0] = static_cast<uint8_t>(b < 255 ? b : 255);
                s->m3_slavemask[sys][idx] = static_cast<int32_t>(slaves);
                s->m3_prrate[sys][idx] = rate;
                set_ref_slot(s, m, r, j);
            }
            max_reflock(s, m, j);
            s->m3_sigslot[sys][idx][0] = static_cast<int8_t>(j);

            int u = 0;
            for (int i = 1; i < M3_NSIG; i++) {
                if (!(slaves & (1u << i))) continue;
                int q = -1;
                bl = decode_slave(raw, s, m, off, &r, mr, &su, j, i, u, &q);
                if (!bl) {
                    stop = true;
                    break;
                }
                off += bl;
                if (m.ref && m.sat) {
                    s->m3_refsig[sys][idx][u + 1] = static_cast<uint8_t>(i);
                    set_ref_slot(s, m, r, q);
                }
                max_reflock(s, m, q);
                // an earlier slave whose slot this one took keeps no slot
                // for its C/N0 and Doppler values
                for (int g = 1; q >= 0 && g <= u; g++) {
                    if (s->m3_sigslot[sys][idx][g] == q) s->m3_sigslot[sys][idx][g] = -1;
                }
                s->m3_sigslot[sys][idx][u + 1] = static_cast<int8_t>(q);
                u++;
            }
            s->m3_nsig[sys][idx] = static_cast<uint8_t>(u + 1);
            if (n < MAXOBS) {
                if (static_cast<int>(buf.size()) <= n) buf.resize(n + 1);
                buf[n] = r;
                s->m3_recsys[n] = static_cast<uint8_t>(sys);
                s->m3_recsat[n] = static_cast<uint8_t>(idx);
            }
            n++;  // satellites past the 96th are decoded, not stored
        }
    }
    if (n > MAXOBS) obs_overflow(n - MAXOBS);
    buf.resize(n < MAXOBS ? n : MAXOBS);
    return ret;
}

int meas3_DopplerPrRate(const rawctr* raw, int* offset)
{
    const int pos = 16 + *offset;
    const uint32_t w = getle(raw, pos, 4);
    int n;
    uint32_t mag;
    if (!(w & 2)) {
        n = 1;
        mag = (w & 0xFF) >> 2;
    } else if (!(w & 4)) {
        n = 2;
        mag = (w & 0xFFFF) >> 3;
    } else if (!(w & 8)) {
        n = 3;
        mag = (w & 0xFFFFFF) >> 4;
    } else {
        n = 4;
        mag = w >> 4;
    }
    *offset += n;
    const int v = static_cast<int>(mag);
    return (w & 1) ? -v : v;
}

int decode_meas3CN(rawctr* raw)
{
    sbfctr* s = sbf_priv(raw);
    int ret = sbf_newepoch(raw);
    if (!s || (sbf_options(raw) & SBFOPT_NO_MEAS3) || !meas3_antenna_ok(raw)) return ret;
    std::vector<obsrec>& buf = raw->obuf.data;
    int k = 0;  // index of the next 4-bit value
    for (size_t i = 0; i < buf.size() && i < static_cast<size_t>(MAXOBS); i++) {
        if (16 + k / 2 >= raw->len) break;
        const int sys = s->m3_recsys[i], idx = s->m3_recsat[i];
        if (sys == NO_M3SYS) continue;
        if (idx >= M3_NSAT) {
            TRACE(1, "SBF decode_meas3CN: svid=%d out of bounds %d\n", idx, M3_NSAT);
            break;
        }
        obsrec& r = buf[i];
        const bool taken = master_slot_taken(s, sys, idx);
        for (int g = 0; g < s->m3_nsig[sys][idx] && 16 + k / 2 < raw->len; g++, k++) {
            const int v = (raw->buff[16 + k / 2] >> (4 * (k % 2))) & 15;
            const int j = s->m3_sigslot[sys][idx][g];
            if (j < 0 || !r.snr[j] || (g == 0 && taken)) continue;
            r.snr[j] = raw_snr(r.snr[j] * SNR_UNIT + v * 0.0625 - 0.5);
        }
    }
    return ret;
}

int decode_meas3Doppler(rawctr* raw)
{
    sbfctr* s = sbf_priv(raw);
    int ret = sbf_newepoch(raw);
    if (!s || (sbf_options(raw) & SBFOPT_NO_MEAS3) || !meas3_antenna_ok(raw)) return ret;
    std::vector<obsrec>& buf = raw->obuf.data;
    int off = 0;
    const int ndata = raw->len - 16;
    for (size_t i = 0; i < buf.size() && i < static_cast<size_t>(MAXOBS); i++) {
        if (off >= ndata) break;
        const int sys = s->m3_recsys[i], idx = s->m3_recsat[i];
        if (sys == NO_M3SYS) continue;
        if (idx >= M3_NSAT) {
            TRACE(1, "SBF decode_meas3Doppler: svid=%d out of bounds %d\n", idx, M3_NSAT);
            break;
        }
        obsrec& r = buf[i];
        const int navsys = Meas3_NavSys[sys];
        const int fcn = r.freq - 7;
        const int jm = s->m3_sigslot[sys][idx][0];
        int v = meas3_DopplerPrRate(raw, &off);
        if (off > ndata) break;
        // the master's slot holds a signal of its band: the same wavelength
        double lm = 0.0;
        float dm = 0.0f;
        bool mok = false;
        if (v != DOPPLER_NA && jm >= 0) {
            lm = lambda_of(navsys, r.code[jm], fcn);
            if (lm > 0.0) {
                dm = static_cast<float>(-(v + 64.0 * s->m3_prrate[sys][idx]) * 0.001 / lm);
                if (!master_slot_taken(s, sys, idx)) r.dop[jm] = dm;
                mok = true;
            }
        }
        for (int g = 1; g < s->m3_nsig[sys][idx]; g++) {
            const int w = meas3_DopplerPrRate(raw, &off);
            if (off > ndata) break;
            const int js = s->m3_sigslot[sys][idx][g];
            if (!mok || js < 0 || w == DOPPLER_NA_SLAVE) continue;
            const double ls = lambda_of(navsys, r.code[js], fcn);
            if (ls > 0.0) r.dop[js] = static_cast<float>((lm * dm * 1000.0 - w) * 0.001 / ls);
        }
    }
    return ret;
}

} // namespace sbf
