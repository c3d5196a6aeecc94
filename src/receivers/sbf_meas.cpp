// Septentrio SBF measurement blocks: MeasEpoch (4027) with its type-1 and
// type-2 sub-blocks, MeasExtra (4000) and the hand-over of the assembled
// epoch (flushobuf, also for 5922 and the Meas3 blocks).
#include <cmath>
#include <cstring>

#include "core/satellite.h"
#include "core/strutil.h"
#include "core/trace.h"
#include "receivers/lefield.h"
#include "receivers/obsindex.h"
#include "receivers/sbf.h"

namespace sbf {

namespace {

constexpr int SB1_USED = 20;  // bytes of a type-1 sub-block that are read
constexpr int SB2_USED = 12;  // bytes of a type-2 sub-block that are read

// Signal number of a sub-block: the type's low 5 bits, or 32 + the ObsInfo
// field when they are 31 (extended).
int signal_number(uint8_t type, uint8_t obsinfo)
{
    int s = type & 0x1F;
    return s == 31 ? 32 + (obsinfo >> 3) : s;
}

// Clears the measurement fields of every slot of a record.
void clear_slots(obsrec* r)
{
    std::memset(r->snr, 0, sizeof(r->snr));
    std::memset(r->lli, 0, sizeof(r->lli));
    std::memset(r->code, 0, sizeof(r->code));
    std::memset(r->cp, 0, sizeof(r->cp));
    std::memset(r->pr, 0, sizeof(r->pr));
    std::memset(r->dop, 0, sizeof(r->dop));
    std::memset(r->cpstd, 0, sizeof(r->cpstd));
    std::memset(r->prstd, 0, sizeof(r->prstd));
}

// Slip test by the reported lock time: 1 when it went down, then stored.
int lock_drop(rawctr* raw, int sat, int slot, double lock)
{
    int slip = lock < raw->lockt[sat - 1][slot] ? 1 : 0;
    raw->lockt[sat - 1][slot] = lock;
    return slip;
}

// SNR from a C/N0 field (0.25 dB-Hz); signals 1 and 2 (GPS P code) carry
// no 10 dB-Hz offset.
uint16_t cn0_snr(int cn0, int sig)
{
    return raw_snr(cn0 * 0.25 + (sig == 1 || sig == 2 ? 0.0 : 10.0));
}

// Frequency index and carrier frequency (0 for GLONASS FDMA bands) of each
// signal number, worked out once.
struct sigtab {
    int idx[40];
    double freq[40];
    sigtab()
    {
        for (int s = 0; s < 40; s++) {
            idx[s] = code2idx(sig_tbl[s].sys, sig_tbl[s].code);
            freq[s] = sig_tbl[s].sys == SYS_GLO ? 0.0 : code2freq(sig_tbl[s].sys, sig_tbl[s].code, 0);
        }
    }
};
const sigtab& sigs()
{
    static const sigtab t;
    return t;
}

// The signal of a sub-block: its slot and system code; -1 when the
// satellite's system does not have it or it gets no slot.
int signal_slot(uint32_t opts, int sys, int sig, uint8_t* code)
{
    if (sig < 0 || sig > 39 || sig_tbl[sig].sys != sys) return -1;
    *code = sig_tbl[sig].code;
    return sig_slot(sys, sigs().idx[sig], opts, *code);
}

// Carrier frequency of a signal number of the satellite's system.
double signal_freq(int sys, int sig, uint8_t code, int fcn)
{
    return sys == SYS_GLO ? code2freq(sys, code, fcn) : sigs().freq[sig];
}

// The record with its signals in the slots of the slot options (the Meas3
// blocks fill their records without them); false when no signal is left.
bool apply_slots(uint32_t opts, obsrec* r)
{
    const int sys = satsys(r->sat, nullptr);
    obsrec o = *r;
    clear_slots(&o);
    bool any = false;
    for (int j = 0; j < NSLOT; j++) {
        const uint8_t c = r->code[j];
        if (!c) continue;
        const int k = sig_slot(sys, code2idx(sys, c), opts, c);
        if (k < 0 || k >= NSLOT) continue;
        o.snr[k] = r->snr[j];
        o.lli[k] = r->lli[j];
        o.code[k] = c;
        o.cp[k] = r->cp[j];
        o.pr[k] = r->pr[j];
        o.dop[k] = r->dop[j];
        o.cpstd[k] = r->cpstd[j];
        o.prstd[k] = r->prstd[j];
        any = true;
    }
    *r = o;
    return any;
}

} // namespace

void begin_slots(const double* lock, slotuse* u)
{
    for (int j = 0; j < NSLOT; j++) {
        u->used[j] = false;
        u->lock[j] = lock[j];
    }
}

void take_slot(double* lock, obsrec* r, slotuse* u, int j)
{
    if (j < 0 || j >= NSLOT) return;
    if (!u->used[j]) {
        u->used[j] = true;
        return;
    }
    lock[j] = u->lock[j];
    obs_clearslot(r, j);
    r->cpstd[j] = r->prstd[j] = 0;
}

int flushobuf(rawctr* raw)
{
    int n = static_cast<int>(raw->obuf.data.size());
    TRACE(3, "flushobuf: n=%d\n", n);
    raw->obs.data.clear();
    const uint32_t opts = sbf_options(raw) & SBFOPT_SLOTS;
    for (int i = 0; i < n && i < MAXOBS; i++) {
        const obsrec& r = raw->obuf.data[i];
        if (satsys(r.sat, nullptr) == SYS_NONE || (r.time.time == 0 && r.time.sec == 0.0)) continue;
        raw->obs.data.push_back(r);
        if (opts && !apply_slots(opts, &raw->obs.data.back())) raw->obs.data.pop_back();
    }
    for (obsrec& r : raw->obuf.data) {
        r.time = gnsstime{};
        clear_slots(&r);
    }
    if (raw->obs.data.empty()) return 0;
    // an external event since the last epoch marks this one
    sbfctr* s = sbf_priv(raw);
    raw->obs.flag = s && s->evset ? 5 : 0;
    if (raw->obs.flag == 5) {
        raw->obs.data[0].eventime = s->evtime;
        raw->obs.data[0].timevalid = 1;
        s->evset = 0;
    }
    return 1;
}

int decode_measepoch(rawctr* raw)
{
    sbfctr* sbf = sbf_priv(raw);
    int ret = sbf_newepoch(raw);
    const uint32_t opts = sbf_options(raw);
    if (!sbf || (opts & SBFOPT_NO_MEAS2)) return ret;
    const int ant = sbf_antenna(raw);
    const uint8_t* p = raw->buff;
    const int len = raw->len;

    if (len < 20) {
        TRACE(2, "sbf measepoch length error: len=%d\n", len);
        return ret ? ret : -1;
    }
    if (p[17] & 0x80) {
        TRACE(2, "sbf measepoch scrambled\n");
        return ret ? ret : -1;
    }
    const int n1 = p[14], sb1len = p[15], sb2len = p[16];
    if (n1 > 0 && sb1len < SB1_USED) {
        TRACE(2, "sbf measepoch length error: len=%d\n", len);
        return ret ? ret : -1;
    }
    for (int& c : sbf->chmap) c = -1;
    if (raw->outtype) {
        size_t k = strlen(raw->msgtype);
        snprintf(raw->msgtype + k, sizeof(raw->msgtype) - k, " nsat=%d", n1);
    }

    std::vector<obsrec>& buf = raw->obuf.data;
    int i = 0;
    int off = 20;
    int m = 0;
    for (; m < n1 && i < MAXOBS && off + SB1_USED <= len; m++) {
        const uint8_t* q = p + off;
        const int n2 = q[19];
        off += sb1len + n2 * sb2len;

        const uint8_t type = q[1], obsinfo = q[18];
        int fcn = (type & 0x1C) == 8 ? (obsinfo >> 3) - 8 : 0;
        int sig = type & 0x1F;
        if (sig == 31) {
            sig = signal_number(type, obsinfo);
            fcn = 0;
        }
        if (static_cast<int>(buf.size()) <= i) buf.resize(i + 1);
        obsrec& r = buf[i];
        r.freq = static_cast<uint8_t>(fcn + 7);

        if ((type >> 5) != ant) {
            TRACE(3, "sbf measepoch ant error: svid=%d ant=%d\n", q[2], type >> 5);
            continue;
        }
        const int sat = svid2sat(q[2]);
        if (!sat) {
            TRACE(3, "sbf measepoch svid error: svid=%d\n", q[2]);
            continue;
        }
        int prn;
        const int sys = satsys(sat, &prn);
        if (sys == SYS_GLO && (type & 0x1C) == 8) raw_glofcn(raw, prn, fcn);
        uint8_t code = 0;
        const int j = signal_slot(opts, sys, sig, &code);
        if (j < 0 && code == 0) {  // not a signal of the satellite's system
            TRACE(2, "sbf measepoch sig error: sat=%d sig=%d\n", sat, sig);
            continue;
        }
        // A signal that the slot options reject (-GL1W and the like) is not
        // stored, but its range and Doppler still anchor the type-2 signals.
        if (j < 0) TRACE(2, "sbf measepoch sig error: sat=%d sig=%d\n", sat, sig);
        r.time = raw->time;
        r.sat = static_cast<uint8_t>(sat);
        r.rcv = 1;
        clear_slots(&r);
        sbf->chmap[q[0]] = i;
        const double f1 = signal_freq(sys, sig, code, fcn);
        bool stored = j >= 0;
        slotuse used;
        begin_slots(raw->lockt[sat - 1], &used);
        take_slot(raw->lockt[sat - 1], &r, &used, j);

        const uint32_t codemsb = q[3] & 0x0F, codelsb = le_u4(q + 4);
        double p1 = 0.0;
        if (codemsb || codelsb) p1 = codemsb * 4294967.296 + codelsb * 0.001;
        const int32_t dopp = le_i4(q + 8);
        double d1 = 0.0;
        if (dopp != INT32_MIN) d1 = dopp * 0.0001;
        if (j >= 0) {
            if (p1 != 0.0) r.pr[j] = p1;
            if (dopp != INT32_MIN) r.dop[j] = static_cast<float>(d1);
            const uint16_t carlsb = le_u2(q + 12);
            const int8_t carmsb = le_i1(q + 14);
            const uint16_t lock = le_u2(q + 16);
            if (p1 != 0.0 && f1 > 0.0 && lock != 65535 && !(carmsb == -128 && carlsb == 0)) {
                r.cp[j] = p1 * f1 / CLIGHT + carmsb * 65.536 + carlsb * 0.001;
                r.lli[j] = static_cast<uint8_t>(((obsinfo & 0x04) ? 2 : 0) | lock_drop(raw, sat, j, lock));
            }
            if (q[15] != 255) r.snr[j] = cn0_snr(q[15], sig);
            r.code[j] = code;
        }

        // type-2 sub-blocks: further signals of the same satellite
        const uint8_t* t2 = q + sb1len;
        for (int k = 0; k < n2 && sb2len >= SB2_USED; k++, t2 += sb2len) {
            if (t2 + SB2_USED > p + len) break;
            const uint8_t type2 = t2[0], obsinfo2 = t2[5];
            if ((type2 >> 5) != ant) {
                TRACE(3, "sbf measepoch ant error: sat=%d ant=%d\n", sat, type2 >> 5);
                continue;
            }
            const int sig2 = signal_number(type2, obsinfo2);
            uint8_t code2 = 0;
            const int j2 = signal_slot(opts, sys, sig2, &code2);
            if (j2 < 0) {
                TRACE(3, "sbf measepoch sig error: sat=%d sig=%d\n", sat, sig2);
                continue;
            }
            const double f2 = signal_freq(sys, sig2, code2, fcn);
            take_slot(raw->lockt[sat - 1], &r, &used, j2);
            if (t2[1] != 255) {
                r.lli[j2] = static_cast<uint8_t>(((obsinfo2 & 0x04) ? 2 : 0) |
                                                 lock_drop(raw, sat, j2, t2[1]));
            }
            if (t2[2] != 255) r.snr[j2] = cn0_snr(t2[2], sig2);

            // signed 3-bit and 5-bit most significant parts
            const int codeoffmsb = ((t2[3] & 0x07) ^ 0x04) - 0x04;
            const int dopoffmsb = ((t2[3] >> 3) ^ 0x10) - 0x10;
            const uint16_t codeofflsb = le_u2(t2 + 6);
            const int8_t carmsb2 = le_i1(t2 + 4);
            const uint16_t carlsb2 = le_u2(t2 + 8);
            const uint16_t dopofflsb = le_u2(t2 + 10);
            if (p1 != 0.0 && !(codeoffmsb == -4 && codeofflsb == 0)) {
                double p2 = p1 + codeoffmsb * 65.536 + codeofflsb * 0.001;
                r.pr[j2] = p2;
                if (p2 != 0.0 && f2 > 0.0 && !(carmsb2 == -128 && carlsb2 == 0)) {
                    r.cp[j2] = p2 * f2 / CLIGHT + carmsb2 * 65.536 + carlsb2 * 0.001;
                }
            }
            if (f1 > 0.0 && d1 != 0.0 && f2 > 0.0 && !(dopoffmsb == -16 && dopofflsb == 0)) {
                r.dop[j2] = static_cast<float>(static_cast<float>(d1 * f2 / f1) +
                                               dopoffmsb * 6.5536 + dopofflsb * 0.0001);
            }
            r.code[j2] = code2;
            stored = true;
        }
        if (!stored) {  // nothing of the satellite kept
            sbf->chmap[q[0]] = -1;
            r.time = gnsstime{};
            continue;
        }
        i++;
    }
    if (i >= MAXOBS && m < n1) obs_overflow(n1 - m);  // the sub-blocks left
    buf.resize(i);
    return ret;
}

int decode_measepochextra(rawctr* raw)
{
    sbfctr* sbf = sbf_priv(raw);
    int ret = sbf_newepoch(raw);
    if (raw->outtype) copystr(raw->msgtype, "SBF Measurement Data Extra");
    const uint32_t opts = sbf_options(raw);
    if (!sbf || (opts & SBFOPT_NO_MEAS2)) return ret;
    const int ant = sbf_antenna(raw);
    const uint8_t* p = raw->buff;
    const int len = raw->len;
    if (len < 20) return ret;
    const int n = p[14], sblen = p[15];
    if (n == 0 || sblen < 10) return ret;
    const int rev = le_u2(p + 4) >> 13;
    const bool stds = (opts & SBFOPT_RCVSTDS) != 0;

    for (int k = 0; k < n; k++) {
        const uint8_t* q = p + 20 + k * sblen;
        if (q + sblen > p + len) break;
        const uint8_t type = q[1], misc = sblen >= 16 ? q[15] : 0;
        if ((type >> 5) != ant) continue;
        const int idx = sbf->chmap[q[0]];
        if (idx < 0 || idx >= static_cast<int>(raw->obuf.data.size())) continue;
        obsrec& r = raw->obuf.data[idx];
        const int sig = signal_number(type, misc);
        const int sys = satsys(r.sat, nullptr);
        uint8_t code = 0;
        const int j = signal_slot(opts, sys, sig, &code);
        if (j < 0) {
            TRACE(2, "sbf measepochextra sig error: sat=%d sig=%d\n", r.sat, sig);
            continue;
        }
        if (r.code[j] != code) continue;  // the slot holds another signal of the band, or none
        if (stds) {
            const uint16_t codevar = le_u2(q + 6), carvar = le_u2(q + 8);
            if (codevar != 65535) {
                double v = std::log2(100.0 * std::sqrt(codevar * 0.0001)) - 5.0;
                v = std::floor(v + 0.5);
                r.prstd[j] = static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 254.0 ? 254.0 : v);
            }
            if (carvar != 65535) {
                double v = std::floor(std::sqrt(carvar * 1e-6) / 0.004 + 0.5);
                r.cpstd[j] = static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 254.0 ? 254.0 : v);
            }
        }
        if (rev >= 3 && sblen >= 16 && r.snr[j] > 0) {
            r.snr[j] = raw_snr(r.snr[j] * SNR_UNIT + (misc & 7) / 32.0);
        }
    }
    return ret;
}

} // namespace sbf
