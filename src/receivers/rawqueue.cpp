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

void rawq_check(rawqueue* q, FILE* fp)
{
    if (!rawq_pending(q)) return;
    if (q->fp != fp || q->pos < 0 || std::ftell(fp) != q->pos) q->ip = q->np = 0;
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
