// Javad GREIS: message framing, dispatch and the epoch control messages
// [~~] (receiver time), [::] (epoch time), [RD] (receiver date), [SI]
// (satellite indices) and [NN] (GLONASS numbers); the time tag and slot
// choice the measurement blocks share.
#include "receivers/javad.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "core/trace.h"
#include "receivers/lefield.h"

namespace {

bool ishex(uint8_t c) { return ('0' <= c && c <= '9') || ('A' <= c && c <= 'F'); }
bool istxt(uint8_t c) { return '0' <= c && c <= '~'; }

// Shifts data into the header register buff[0..4]; true when the register
// then holds a header and the byte shifted out was a carriage return or
// a line feed (any byte while resynchronising).
bool sync_javad(uint8_t* buff, uint8_t data, bool resync = false)
{
    uint8_t p = buff[0];
    buff[0] = buff[1];
    buff[1] = buff[2];
    buff[2] = buff[3];
    buff[3] = buff[4];
    buff[4] = data;
    return (resync || p == '\r' || p == '\n') && istxt(buff[0]) && istxt(buff[1]) &&
           ishex(buff[2]) && ishex(buff[3]) && ishex(buff[4]);
}

// The same test on a register word: the byte shifted out in bits 47-40,
// the five register bytes in bits 39-0.
bool isheader(uint64_t r)
{
    auto b = [r](int k) { return static_cast<uint8_t>(r >> (8 * (5 - k))); };
    uint8_t p = b(0);
    return (p == '\r' || p == '\n') && istxt(b(1)) && istxt(b(2)) && ishex(b(3)) &&
           ishex(b(4)) && ishex(b(5));
}

// Body length of the three length characters at p (checked hexadecimal);
// -1 when one is not an upper-case hexadecimal character.
int hexlen(const uint8_t* p)
{
    int len = 0;
    for (int i = 0; i < 3; i++) {
        uint8_t c = p[i];
        if (!ishex(c)) return -1;
        len = len * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return len;
}

// Register, byte count and frame length cleared.
void clear_frame(rawctr* raw)
{
    std::memset(raw->buff, 0, JAVAD_HDRLEN);
    raw->nbyte = raw->len = 0;
}

// After a message: cleared, and the message end counts as a separator, so
// that a header right behind it is taken.
void end_frame(rawctr* raw)
{
    clear_frame(raw);
    raw->buff[JAVAD_HDRLEN - 1] = '\n';
}

// After a message whose checksum fails: its bytes from the second on go in
// front of the queue, and the search resynchronises.
void requeue(rawctr* raw, javadctr* st)
{
    int k = raw->len - 1;
    int pend = st->qn - st->qh;
    st->resync = 1;
    st->gap = -1;
    if (k <= 0 || pend + k > JAVAD_QUEUE) {
        clear_frame(raw);
        return;
    }
    if (st->qh < k) {  // room in front: move what waits to the back
        int shift = JAVAD_QUEUE - st->qn;
        std::memmove(st->q + st->qh + shift, st->q + st->qh, static_cast<size_t>(pend));
        st->qh += shift;
        st->qn += shift;
    }
    st->qh -= k;
    std::memcpy(st->q + st->qh, raw->buff + 1, static_cast<size_t>(k));
    clear_frame(raw);
}

// The next queued byte, or -1 when none waits (the queue then starts over).
int qpop(javadctr* st)
{
    if (st->qh < st->qn) return st->q[st->qh++];
    st->qh = st->qn = 0;
    return -1;
}

// A decoded message ends the frame: a good one as a separator, one whose
// checksum fails is searched again.
void finish_frame(rawctr* raw)
{
    javadctr* st = javad::priv(raw);
    if (st && !javad::frame_ok(raw)) {
        st->csok = -1;
        requeue(raw, st);
    } else {
        if (st) {
            st->resync = 0;
            st->csok = -1;
            st->gap = 0;
        }
        end_frame(raw);
    }
}

// One more byte c searched without a header: true when, a header's length
// after a good message, none has begun there and no line end came between
// (the search then resynchronises; a log with line ends keeps to them). A
// text sentence right behind the message ('$', NMEA output between the
// messages) ends in a line end: the next header is looked for behind it,
// as the digits of its text would give headers to a resynchronising search
// and the 8-bit checksum passes one of 256 of them, taking in the messages
// behind.
bool gap_step(javadctr* st, int c)
{
    if (!st || st->gap < 0) return false;
    if (c == '\r' || c == '\n' || (c == '$' && st->gap == 0)) {
        st->gap = -1;
        return false;
    }
    if (++st->gap < JAVAD_HDRLEN) return false;
    TRACE(2, "javad no message after the last one: search resynchronised\n");
    st->resync = 1;
    st->gap = -1;
    return true;
}

// Bytes wait in the queue, or the search resynchronises.
bool queued(const javadctr* st) { return st && (st->qh < st->qn || st->resync); }

// Empties the second buffer (count 0).
void empty_obuf(rawctr* raw)
{
    raw->obuf.data.clear();
    if (javadctr* st = javad::priv(raw)) st->nsat = st->siseen = 0;
}

// End of file or a short read: the pending epoch (1) or -2. The layout and
// the open epoch end with the file: what the caller reads next (the next
// file, or the same one again) starts without them.
int end_of_file(rawctr* raw)
{
    if (javadctr* st = javad::priv(raw)) {
        st->qh = st->qn = st->resync = 0;
        st->gap = -1;
    }
    int stat = javad::flushobuf(raw);
    empty_obuf(raw);
    raw->tod = -1;
    return stat ? 1 : -2;
}

// Receiver time scales of [RD]: 0 GPS time, 1 UTC(USNO), 2 GLONASS time
// (UTC(SU) + 3 h, the Moscow day), 3 UTC(SU); the reserved values are read
// as UTC. The decoder holds GPS time.
constexpr double GLOT_UTC = 10800.0;  // GLONASS time - UTC (s)
gnsstime rcv2gpst(gnsstime t, int base)
{
    if (base <= 0) return t;
    return utc2gpst(base == 2 ? timeadd(t, -GLOT_UTC) : t);
}
gnsstime gpst2rcv(gnsstime t, int base)
{
    if (base <= 0) return t;
    t = gpst2utc(t);
    return base == 2 ? timeadd(t, GLOT_UTC) : t;
}

// Receiver time [~~].
int decode_RT(rawctr* raw)
{
    if (!javad::frame_ok(raw)) {
        TRACE(2, "javad RT error: len=%d\n", raw->len);
        return -1;
    }
    if (raw->len < 10) {
        TRACE(2, "javad RT length error: len=%d\n", raw->len);
        return -1;
    }
    raw->tod = static_cast<int32_t>(le_u4(raw->buff + 5));
    if (javadctr* st = javad::priv(raw)) st->siseen = 0;

    // No date yet: the epoch that ends here cannot be timed. It is dropped
    // with its values, which the next epoch's [SI] would otherwise take over
    // for its satellites.
    if (raw->time.time == 0) return javad::flushobuf(raw);

    gnsstime time = gpst2rcv(raw->time, raw->tbase);
    gnsstime day;
    double tc = javad::sod(time, &day);
    double t = static_cast<uint32_t>(raw->tod) * 0.001;
    if (tc - 43200.0 > t) t += 86400.0;
    else if (tc + 43200.0 < t) t -= 86400.0;
    raw->time = rcv2gpst(timeadd(day, t), raw->tbase);

    if (gettracelevel() >= 3 || raw->outtype) {
        char s[40];
        time2str(raw->time, s, 3);
        TRACE(3, "decode_RT: time=%s\n", s);
        javad::desc(raw, " %s", s);
    }
    return javad::flushobuf(raw);
}

// GPS time [GT]: time of week (ms) and GPS week, the week counted modulo
// 1024 by some receivers. It dates a decoder that neither [RD] nor the
// caller dated: the receivers' default message set has no [RD], and without
// a date [~~] cannot time an epoch. A decoder dated from an approximate
// time (a window start) takes the date of its [~~] from that time, which
// may be a day or more off: when [GT] differs from the decoder time by a
// whole number of days, the decoder time and the open epoch move to it.
int decode_GT(rawctr* raw)
{
    if (!javad::check(raw, "GT", "GT", 12)) return -1;
    const uint8_t* p = raw->buff + 5;
    uint32_t tow = le_u4(p);
    int wn = le_u2(p + 4);
    if (tow >= 604800000u) {
        TRACE(2, "javad GT time error: tow=%u\n", tow);
        return -1;
    }
    if (raw->time.time == 0) {
        raw->time = gpst2time(adjgpsweek(wn), tow * 0.001);
        javad::dateobuf(raw);
    } else {
        // a week modulo 1024: the one nearest the decoder's week
        int w0 = 0;
        time2gpst(raw->time, &w0);
        int w = wn < 1024 ? wn + 1024 * static_cast<int>(std::floor((w0 - wn + 512) / 1024.0)) : wn;
        double dt = timediff(gpst2time(w, tow * 0.001), raw->time);
        double days = std::round(dt / 86400.0);
        if (days == 0.0 || std::fabs(dt - days * 86400.0) > 5e-4) return 0;
        TRACE(2, "javad GT date differs: days=%.0f\n", days);
        raw->time = timeadd(raw->time, days * 86400.0);
        for (obsrec& rec : raw->obuf.data) {
            if (rec.time.time != 0) rec.time = timeadd(rec.time, days * 86400.0);
        }
    }
    if (gettracelevel() >= 3 || raw->outtype) {
        char s[40];
        time2str(raw->time, s, 3);
        TRACE(3, "decode_GT: time=%s\n", s);
        javad::desc(raw, " %s", s);
    }
    return 0;
}

// Epoch time [::] (with "-NOET").
int decode_ET(rawctr* raw)
{
    if (!javad::check(raw, "ET", "ET", 10)) return -1;
    int32_t tod = static_cast<int32_t>(le_u4(raw->buff + 5));
    if (tod != raw->tod) {
        TRACE(2, "javad ET inconsistent tod: tod=%d %d\n", raw->tod, tod);
        return -1;
    }
    raw->tod = -1;
    return javad::flushobuf(raw);
}

// Receiver date [RD].
int decode_RD(rawctr* raw)
{
    if (!javad::check(raw, "RD", "RD", 11)) return -1;
    const uint8_t* p = raw->buff + 5;
    double ep[6] = {static_cast<double>(le_u2(p)), static_cast<double>(p[2]),
                    static_cast<double>(p[3]), 0.0, 0.0, 0.0};
    raw->tbase = p[4];
    javad::desc(raw, " %04.0f/%02.0f/%02.0f base=%d", ep[0], ep[1], ep[2], raw->tbase);

    if (raw->tod < 0) {
        TRACE(2, "javad RD lack of preceding RT\n");
        return 0;
    }
    const bool undated = raw->time.time == 0;
    raw->time = rcv2gpst(timeadd(epoch2time(ep), raw->tod * 0.001), raw->tbase);
    if (undated) javad::dateobuf(raw);
    if (gettracelevel() >= 3) {
        char s[40];
        time2str(raw->time, s, 3);
        TRACE(3, "decode_RD: time=%s\n", s);
    }
    return 0;
}

// Satellite of an [SI] index; GLONASS of unknown slot gives 255 and its
// frequency channel in fcn.
int idx2sat(int idx, int* fcn)
{
    if (idx >= 1 && idx <= 37) return satno(SYS_GPS, idx);
    if (idx >= 38 && idx <= 70) {
        *fcn = idx - 45;
        return 255;
    }
    if (idx >= 71 && idx <= 119) return satno(SYS_GAL, idx - 70);
    if (idx >= 120 && idx <= 142) return satno(SYS_SBS, idx);
    if (idx >= 193 && idx <= 197) return satno(SYS_QZS, idx);
    if (idx >= 211 && idx <= 240) return satno(SYS_BDS, idx - 210);
    if (idx >= 241 && idx <= 247) return satno(SYS_IRN, idx - 240);
    return 0;
}

// Satellite indices [SI].
int decode_SI(rawctr* raw)
{
    if (!javad::check(raw, "SI", "SI", 0)) return -1;
    int n = raw->len - 6;
    int stat = 0;
    javadctr* st = javad::priv(raw);

    // A second [SI] since the last [~~]: this cycle has no receiver time.
    // The pending epoch goes out now; the cycle's blocks are ignored.
    if (st && st->siseen) {
        TRACE(2, "javad SI without preceding RT: tod=%d\n", raw->tod);
        stat = javad::flushobuf(raw);
        raw->tod = -1;
    }
    int ns = n < MAXOBS ? n : MAXOBS;
    if (n > MAXOBS) obs_overflow(n - MAXOBS);
    try {
        raw->obuf.data.resize(static_cast<size_t>(ns));
    } catch (const std::bad_alloc&) {
        empty_obuf(raw);
        return -1;
    }
    if (st) {
        st->nsat = n;
        st->siseen = 1;
    }
    const uint8_t* p = raw->buff + 5;
    for (int i = 0; i < ns; i++) {
        obsrec& rec = raw->obuf.data[i];
        int fcn = 0;
        int sat = idx2sat(p[i], &fcn);
        rec.time = raw->time;
        rec.sat = static_cast<uint8_t>(sat);
        rec.rcv = 1;
        if (sat == 255) raw->freqn[i] = static_cast<int8_t>(fcn);
    }
    TRACE(4, "decode_SI: nsat=raw->obuf.n\n");
    javad::desc(raw, " nsat=%2d", n);
    return stat;
}

// GLONASS numbers [NN].
int decode_NN(rawctr* raw)
{
    if (!javad::check(raw, "NN", "NN", 0)) return -1;
    int m = raw->len - 6;
    const uint8_t* p = raw->buff + 5;
    int j = 0;
    for (size_t i = 0; i < raw->obuf.data.size(); i++) {
        obsrec& rec = raw->obuf.data[i];
        if (rec.sat != 255) continue;
        if (j >= m) break;
        int slot = p[j++];
        rec.sat = static_cast<uint8_t>(satno(SYS_GLO, slot));
        if (rec.sat) raw_glofcn(raw, slot, raw->freqn[i]);  // the channel of the [SI] index
    }
    javad::desc(raw, " nsat=%2d", m);
    return 0;
}

}  // namespace

namespace javad {

bool checksum(const uint8_t* buff, int len)
{
    // c = rotl2(c) ^ b over n bytes, then rotl2 once more: byte i ends up
    // rotated left by 2 (n - i) bits, and rotations of an 8-bit value repeat
    // every 4 steps. So the bytes are summed (XOR) in four lanes by i mod 4,
    // eight at a time, and each lane is rotated once.
    if (len < 1) return false;
    const int n = len - 1;
    uint64_t acc = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, buff + i, 8);
        acc ^= w;
    }
    uint8_t lane[4] = {0, 0, 0, 0};
    for (int j = 0; j < 8; j++) {
        // byte j of the word (in memory order) came from positions = j mod 4
        uint8_t b;
        std::memcpy(&b, reinterpret_cast<const uint8_t*>(&acc) + j, 1);
        lane[j & 3] ^= b;
    }
    for (; i < n; i++) lane[i & 3] ^= buff[i];
    unsigned c = 0;
    for (int j = 0; j < 4; j++) {
        unsigned r = static_cast<unsigned>(2 * ((n - j) & 3));
        unsigned v = lane[j];
        c ^= r ? ((v << r) | (v >> (8 - r))) & 0xFF : v;
    }
    return c == buff[len - 1];
}

bool frame_ok(rawctr* raw)
{
    javadctr* st = priv(raw);
    if (!st) return checksum(raw->buff, raw->len);
    if (st->csok < 0) st->csok = checksum(raw->buff, raw->len) ? 1 : 0;
    return st->csok == 1;
}

bool check(rawctr* raw, const char* id, const char* lenid, int minlen)
{
    if (!frame_ok(raw)) {
        TRACE(2, "javad %s checksum error: len=%d\n", id, raw->len);
        return false;
    }
    if (raw->len < minlen) {
        TRACE(2, "javad %s length error: len=%d\n", lenid, raw->len);
        return false;
    }
    return true;
}

double sod(gnsstime t, gnsstime* day)
{
    double ep[6];
    time2epoch(t, ep);
    double s = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    ep[3] = ep[4] = ep[5] = 0.0;
    if (day) *day = epoch2time(ep);
    return s;
}

javadctr* priv(rawctr* raw)
{
    return raw->format == STRFMT_JAVAD ? static_cast<javadctr*>(raw->rcv_data) : nullptr;
}

int nsat(const rawctr* raw)
{
    const javadctr* st = raw->format == STRFMT_JAVAD
                             ? static_cast<const javadctr*>(raw->rcv_data)
                             : nullptr;
    return st ? st->nsat : static_cast<int>(raw->obuf.data.size());
}

bool issig(char c)
{
    return c == '1' || c == '2' || c == '3' || c == '5' || c == 'C' || c == 'c' || c == 'l';
}

uint8_t sigcode(int sys, char c)
{
    // Columns: C/c, 1, 2, 3, 5, l.
    static constexpr uint8_t gps[6] = {CODE_L1C, CODE_L1W, CODE_L2W, CODE_L2X, CODE_L5X, CODE_L1X};
    static constexpr uint8_t qzs[6] = {CODE_L1C, CODE_L1Z, CODE_L6X, CODE_L2X, CODE_L5X, CODE_L1X};
    static constexpr uint8_t sbs[6] = {CODE_L1C, 0, 0, 0, CODE_L5X, 0};
    static constexpr uint8_t gal[6] = {CODE_L1X, CODE_L8X, CODE_L7X, CODE_L6X, CODE_L5X, 0};
    static constexpr uint8_t glo[6] = {CODE_L1C, CODE_L1P, CODE_L2P, CODE_L2C, CODE_L3X, 0};
    static constexpr uint8_t bds[6] = {CODE_L2I, 0, CODE_L7I, CODE_L6I, CODE_L5X, CODE_L1X};
    static constexpr uint8_t irn[6] = {0, 0, 0, 0, CODE_L5X, 0};
    int col;
    switch (c) {
    case 'C':
    case 'c': col = 0; break;
    case '1': col = 1; break;
    case '2': col = 2; break;
    case '3': col = 3; break;
    case '5': col = 4; break;
    case 'l': col = 5; break;
    default: return 0;
    }
    switch (sys) {
    case SYS_GPS: return gps[col];
    case SYS_QZS: return qzs[col];
    case SYS_SBS: return sbs[col];
    case SYS_GAL: return gal[col];
    case SYS_GLO: return glo[col];
    case SYS_BDS: return bds[col];
    case SYS_IRN: return irn[col];
    default: return 0;
    }
}

int settag(obsrec* rec, gnsstime time)
{
    if (rec->time.time != 0 && std::fabs(timediff(rec->time, time)) > 5e-4) {
        if (gettracelevel() >= 2) {
            char s1[40], s2[40];
            time2str(rec->time, s1, 4);
            time2str(time, s2, 4);
            TRACE(2, "time inconsistent: time=%s %s sat=%2d\n", s1, s2, rec->sat);
        }
        return 0;
    }
    rec->time = time;
    return 1;
}

int checkpri(int sys, uint8_t code, const char* opt, int idx)
{
    auto has = [opt](const char* w) { return opt && *opt && std::strstr(opt, w) != nullptr; };
    if (sys == SYS_GPS) {
        if (idx == 0 && has("-GL1W")) return code == CODE_L1W ? 0 : -1;
        if (idx == 0 && has("-GL1X")) return code == CODE_L1X ? 0 : -1;
        if (idx == 1 && has("-GL2X")) return code == CODE_L2X ? 1 : -1;
        if (code == CODE_L1W) return 4;
        if (code == CODE_L2X) return 5;
        if (code == CODE_L1X) return 6;
        return idx;
    }
    if (sys == SYS_GLO) {
        if (idx == 0 && has("-RL1P")) return code == CODE_L1P ? 0 : -1;
        if (idx == 1 && has("-RL2C")) return code == CODE_L2C ? 1 : -1;
        if (code == CODE_L1P) return 4;
        if (code == CODE_L2C) return 5;
        return idx;
    }
    if (sys == SYS_QZS) {
        if (idx == 0 && has("-JL1Z")) return code == CODE_L1Z ? 0 : -1;
        if (idx == 0 && has("-JL1X")) return code == CODE_L1X ? 0 : -1;
        if (code == CODE_L1Z) return 4;
        if (code == CODE_L1X) return 5;
        return idx;
    }
    return idx;
}

void desc(rawctr* raw, const char* fmt, ...)
{
    if (!raw->outtype) return;
    size_t n = strnlen(raw->msgtype, sizeof(raw->msgtype));
    if (n + 1 >= sizeof(raw->msgtype)) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(raw->msgtype + n, sizeof(raw->msgtype) - n, fmt, ap);
    va_end(ap);
}

}  // namespace javad

int init_javad(rawctr* raw)
{
    auto* st = new (std::nothrow) javadctr{};
    if (!st) return 0;
    st->csok = -1;
    st->gap = -1;
    raw->rcv_data = st;
    return 1;
}

void free_javad(rawctr* raw)
{
    delete static_cast<javadctr*>(raw->rcv_data);
    raw->rcv_data = nullptr;
}

namespace {

// The byte machine of the stream input.
int step(rawctr* raw, javadctr* st, uint8_t data)
{
    if (raw->nbyte == 0) {
        if (!sync_javad(raw->buff, data, st && st->resync)) {
            gap_step(st, data);
            return 0;
        }
        if (st) st->gap = -1;
        int len = hexlen(raw->buff + 2);
        if (len <= 0) {
            TRACE(2, "javad message length error: len=%d\n", len);
            clear_frame(raw);
            if (st) st->resync = 1;
            return -1;
        }
        raw->len = len + JAVAD_HDRLEN;
        raw->nbyte = JAVAD_HDRLEN;
        return 0;
    }
    raw->buff[raw->nbyte++] = data;
    if (raw->nbyte < raw->len) return 0;

    int stat = decode_javad(raw);
    finish_frame(raw);
    return stat;
}

}  // namespace

int input_javad(rawctr* raw, uint8_t data)
{
    TRACE(5, "input_javad: data=%02x\n", data);

    javadctr* st = javad::priv(raw);
    if (!st || st->qh >= st->qn) return step(raw, st, data);

    // Bytes searched again go first; the new one waits behind them.
    if (st->qn >= JAVAD_QUEUE) {
        int pend = st->qn - st->qh;
        std::memmove(st->q, st->q + st->qh, static_cast<size_t>(pend));
        st->qh = 0;
        st->qn = pend;
    }
    st->q[st->qn++] = data;
    for (int c; (c = qpop(st)) >= 0;) {
        int stat = step(raw, st, static_cast<uint8_t>(c));
        if (stat) return stat;
    }
    return 0;
}

int input_javadf(rawctr* raw, FILE* fp)
{
    TRACE(4, "input_javadf:\n");

    javadctr* st = javad::priv(raw);
    if (raw->flag) {
        raw->flag = 0;
        raw->tod = -1;
        empty_obuf(raw);
        raw->buff[JAVAD_HDRLEN - 1] = '\n';
        // A file need not begin at a message (a log cut into pieces), and a
        // log without separators offers no carriage return or line feed to
        // find the next one by: until the first good message a header is
        // taken anywhere, as after a failed checksum.
        if (st) st->resync = 1;
    }
    if (raw->nbyte == 0 && queued(st)) {
        // Bytes searched again first, then the file.
        int found = 0;
        for (int i = 0; i < RAW_SYNCSEARCH; i++) {
            int c = qpop(st);
            if (c < 0) c = getc_unlocked(fp);
            if (c == EOF) {
                found = -1;
                break;
            }
            if (sync_javad(raw->buff, static_cast<uint8_t>(c), st->resync)) {
                st->gap = -1;
                found = 1;
                break;
            }
            gap_step(st, c);
        }
        if (found < 0) return end_of_file(raw);
        if (!found) return 0;
    } else if (raw->nbyte == 0) {
        // The register is held in a machine word while searching: bytes
        // 0-4 of the header in bits 39-0, the byte shifted out above them.
        uint64_t r = 0;
        for (int k = 0; k < JAVAD_HDRLEN; k++) r = (r << 8) | raw->buff[k];
        int found = 0;
        for (int i = 0; i < RAW_SYNCSEARCH; i++) {
            int c = getc_unlocked(fp);
            if (c == EOF) {
                found = -1;
                break;
            }
            r = ((r << 8) | static_cast<uint8_t>(c)) & 0xFFFFFFFFFFFFULL;
            if (isheader(r)) {
                if (st) st->gap = -1;
                found = 1;
                break;
            }
            if (gap_step(st, c)) break;  // on in the resynchronising search
        }
        for (int k = 0; k < JAVAD_HDRLEN; k++) {
            raw->buff[k] = static_cast<uint8_t>(r >> (8 * (JAVAD_HDRLEN - 1 - k)));
        }
        if (found < 0) return end_of_file(raw);
        if (!found) return 0;
    }
    int len = hexlen(raw->buff + 2);
    if (len <= 0) {
        TRACE(2, "javad message length error: len=%3.3s\n",
              reinterpret_cast<const char*>(raw->buff + 2));
        clear_frame(raw);
        if (st) st->resync = 1;
        return -1;
    }
    raw->len = len + JAVAD_HDRLEN;
    raw->nbyte = JAVAD_HDRLEN;
    int k = 0;
    if (st && st->qh < st->qn) {  // the body begins in the queue
        k = st->qn - st->qh < len ? st->qn - st->qh : len;
        std::memcpy(raw->buff + JAVAD_HDRLEN, st->q + st->qh, static_cast<size_t>(k));
        st->qh += k;
    }
    if (std::fread(raw->buff + JAVAD_HDRLEN + k, 1, static_cast<size_t>(len - k), fp) <
        static_cast<size_t>(len - k)) {
        clear_frame(raw);
        return end_of_file(raw);
    }
    int stat = decode_javad(raw);
    finish_frame(raw);
    return stat;
}

int decode_javad(rawctr* raw)
{
    const uint8_t* id = raw->buff;
    const char* ids = reinterpret_cast<const char*>(id);

    TRACE(3, "decode_javad: type=%2.2s len=%3d\n", ids, raw->len);
    if (javadctr* st = javad::priv(raw)) st->csok = -1;  // a new frame
    if (raw->outtype) {
        std::snprintf(raw->msgtype, sizeof(raw->msgtype), "JAVAD %2.2s (%4d)", ids, raw->len);
    }
    using namespace javad;

    // Identifiers that name one message (tested before the patterns below).
    constexpr auto key = [](const char* k) { return (k[0] << 8) | k[1]; };
    switch ((id[0] << 8) | id[1]) {
    case key("~~"): return decode_RT(raw);
    case key("::"):
        if (raw_opt(raw, "-NOET")) return decode_ET(raw);
        break;
    case key("RD"): return decode_RD(raw);
    case key("GT"): return decode_GT(raw);
    case key("SI"): return decode_SI(raw);
    case key("NN"): return decode_NN(raw);
    case key("NA"): case key("GA"): case key("EA"): case key("WA"): case key("QA"):
    case key("CA"): case key("IA"): case key("NU"): case key("EU"): case key("WU"):
    case key("QU"): case key("ED"): case key("LD"): case key("cd"): case key("id"):
        TRACE(3, "javad %2.2s unsupported\n", ids);
        return 0;
    case key("GE"): return decode_GE(raw);
    case key("NE"): return decode_NE(raw);
    case key("EN"): return decode_EN(raw);
    case key("WE"): return decode_WE(raw);
    case key("QE"): return decode_QE(raw);
    case key("CN"): return decode_CN(raw);
    case key("IE"): return decode_IE(raw);
    case key("UO"): return decode_UO(raw);
    case key("IO"): return decode_IO(raw);
    case key("GD"): return decode_nD(raw, SYS_GPS);
    case key("QD"): return decode_nD(raw, SYS_QZS);
    case key("gd"): return decode_nd(raw, SYS_GPS);
    case key("qd"): return decode_nd(raw, SYS_QZS);
    case key("lD"): return decode_lD(raw);
    case key("WD"): return decode_WD(raw);
    case key("TC"): return decode_TC(raw);
    default: break;
    }

    char c0 = ids[0], c1 = ids[1];
    if (c0 == 'R') return decode_Rx(raw, c1);
    if (c0 == 'r') return decode_rx(raw, c1);
    if (c1 == 'r') return decode_xr(raw, c0);
    if (c1 == 'R') return decode_xR(raw, c0);
    if (c0 == 'p') return decode_px(raw, c1);
    if (c0 == 'P') return decode_Px(raw, c1);
    if (c1 == 'p') return decode_xp(raw, c0);
    if (c1 == 'P') return decode_xP(raw, c0);
    if (c0 == 'D') return decode_Dx(raw, c1);
    if (c1 == 'd') return decode_xd(raw, c0);
    if (c0 == 'E') return decode_Ex(raw, c1);
    if (c1 == 'E') return decode_xE(raw, c0);
    if (c0 == 'F') return decode_Fx(raw, c1);
    return 0;
}
