// Queue of bytes to search again after a rejected frame.
#include "receivers/rawqueue.h"

#include <algorithm>
#include <cstring>
#include <new>

int init_rawqueue(rawctr* raw)
{
    raw->rcv_data = new (std::nothrow) rawqueue{};
    return raw->rcv_data ? 1 : 0;
}

void free_rawqueue(rawctr* raw)
{
    delete static_cast<rawqueue*>(raw->rcv_data);
    raw->rcv_data = nullptr;
}

void rawq_unget(rawqueue* q, const uint8_t* p, int n, FILE* fp)
{
    if (!q || n <= 0) return;
    int rest = q->np - q->ip;
    int room = static_cast<int>(sizeof(q->b));
    n = std::min(n, room);
    rest = std::min(rest, room - n);
    std::memmove(q->b + n, q->b + q->ip, static_cast<size_t>(rest));
    std::memcpy(q->b, p, static_cast<size_t>(n));
    q->ip = 0;
    q->np = n + rest;
    q->fp = fp;
    q->pos = fp ? std::ftell(fp) : -1;
}

void rawq_push(rawqueue* q, uint8_t data)
{
    if (q->ip >= q->np) q->ip = q->np = 0;
    if (q->np >= static_cast<int>(sizeof(q->b))) {
        if (q->ip == 0) q->ip = 1;  // full: the oldest byte goes
        std::memmove(q->b, q->b + q->ip, static_cast<size_t>(q->np - q->ip));
        q->np -= q->ip;
        q->ip = 0;
    }
    q->b[q->np++] = data;
    q->fp = nullptr;
}

long rawq_check(rawqueue* q, FILE* fp)
{
    if (!rawq_pending(q)) return -1;
    long pos = std::ftell(fp);
    if (q->fp != fp || q->pos < 0 || pos != q->pos) q->ip = q->np = 0;
    return pos;
}

int rawq_getc(rawqueue* q, FILE* fp)
{
    if (rawq_pending(q)) return q->b[q->ip++];
    return getc_unlocked(fp);  // single reader of this file
}

size_t rawq_read(rawqueue* q, FILE* fp, uint8_t* dst, size_t n)
{
    size_t k = 0;
    if (rawq_pending(q)) {
        k = std::min(n, static_cast<size_t>(q->np - q->ip));
        std::memcpy(dst, q->b + q->ip, k);
        q->ip += static_cast<int32_t>(k);
    }
    if (k < n) k += std::fread(dst + k, 1, n - k, fp);
    return k;
}

int rawq_fill(rawqueue* q, FILE* fp, int want)
{
    if (q->ip < q->np) return q->np - q->ip;
    q->ip = q->np = 0;
    // a stream found without a position stays so (no lseek per byte)
    const long pos = q->fp == fp && q->pos < 0 ? -1 : std::ftell(fp);
    const size_t n = pos < 0 ? static_cast<size_t>(std::max(want, 1)) : RAWQ_READBLOCK;
    q->np = static_cast<int32_t>(std::fread(q->b, 1, std::min(n, sizeof(q->b)), fp));
    q->fp = fp;
    q->pos = pos < 0 ? -1 : pos + q->np;
    return q->np;
}

size_t rawq_read_ra(rawqueue* q, FILE* fp, uint8_t* dst, size_t n)
{
    // out of line: the copy is then the C library's, which is quicker for
    // the short and varied lengths of frames than an inlined string move
    if (!q) return std::fread(dst, 1, n, fp);
    size_t k = 0;
    while (k < n) {
        int m = rawq_fill(q, fp, static_cast<int>(n - k));
        if (m <= 0) break;
        size_t c = std::min(n - k, static_cast<size_t>(m));
        std::memcpy(dst + k, q->b + q->ip, c);
        q->ip += static_cast<int32_t>(c);
        k += c;
    }
    return k;
}

namespace {

// The bytes of a rejected frame after its first one (n of them in all) go
// back to be searched again: a true frame may start inside a false one.
void requeue(const rawctr* raw, rawqueue* q, int n, FILE* fp)
{
    if (!q) return;
    q->rejected = 0;
    rawq_unget(q, raw->buff + 1, n - 1, fp);
}

// Frame length from a complete header; false (count back to 0, the header
// searched again) when too long.
bool frame_len(rawctr* raw, rawqueue* q, const rawq_framing& f, FILE* fp)
{
    if (f.framelen(raw, fp != nullptr)) return true;
    raw->nbyte = 0;
    requeue(raw, q, f.hdrlen, fp);
    return false;
}

// One byte of the byte input, queued bytes aside.
int frame_byte(rawctr* raw, rawqueue* q, uint8_t data, const rawq_framing& f)
{
    if (raw->nbyte == 0) {
        raw_sync(raw, data, f.sync, f.nsync);
        return 0;
    }
    raw->buff[raw->nbyte++] = data;
    if (raw->nbyte == f.hdrlen && !frame_len(raw, q, f, nullptr)) return -1;
    if (raw->nbyte < f.hdrlen || raw->nbyte < raw->len) return 0;
    raw->nbyte = 0;
    int stat = f.decode(raw);
    if (q && q->rejected) requeue(raw, q, raw->len, nullptr);
    return stat;
}

} // namespace

int rawq_input(rawctr* raw, rawqueue* q, uint8_t data, const rawq_framing& f)
{
    return rawq_feed(q, data, [&](uint8_t d) { return frame_byte(raw, q, d, f); });
}

int rawq_inputf(rawctr* raw, rawqueue* q, FILE* fp, const rawq_framing& f)
{
    rawq_check(q, fp);
    const size_t hdrlen = static_cast<size_t>(f.hdrlen);
    for (;;) {
        if (raw->nbyte == 0) {
            int found = rawq_syncf<false>(raw, q, fp, f.sync, f.nsync);
            if (found <= 0) return found;
        }
        // header, then the rest of the frame; a frame cut short by the end
        // of the file has its bytes searched again before the end is reported
        size_t n = static_cast<size_t>(f.nsync);
        n += rawq_read(q, fp, raw->buff + n, hdrlen - n);
        raw->nbyte = 0;
        if (n == hdrlen) {
            if (!frame_len(raw, q, f, fp)) return -1;
            n += rawq_read(q, fp, raw->buff + hdrlen, static_cast<size_t>(raw->len) - hdrlen);
        }
        if (n < hdrlen || n < static_cast<size_t>(raw->len)) {
            if (!q) return -2;
            requeue(raw, q, static_cast<int>(n), fp);
            continue;
        }
        int stat = f.decode(raw);
        if (q && q->rejected) requeue(raw, q, raw->len, fp);
        return stat;
    }
}
