// Bytes to search again after a rejected frame, for decoders whose frames
// carry a CRC: a frame that fails it is often a false start (a start byte
// inside other data), and a true frame may lie within its announced length.
// The decoder puts the rejected frame's bytes after its first one back in
// front of the queue, and reads from the queue before further input, so
// the search resumes at the byte after the false start.
//
// Byte input: each byte is appended and the queue is worked off until a
// frame completes. File input: rawq_getc/rawq_read take queued bytes
// before the file's; the queue is dropped when the decoder is handed
// another file, or the same file at another position, than the one the
// bytes came from.
#pragma once

#include <cstdint>
#include <cstdio>

#include "receivers/raw.h"

struct rawqueue {
    int32_t rejected;          // set by the decoder when a frame fails its check
    int32_t ip, np;            // next byte, end
    FILE* fp;                  // file form: the file the bytes came from
    long pos;                  // and its position when they were queued
    uint8_t b[2 * MAXRAWLEN];  // the bytes
};

// Private state of a decoder that keeps only the queue (rawctr::rcv_data):
// set up (1, or 0 when memory runs out) and released by init_raw/free_raw.
int init_rawqueue(rawctr* raw);
void free_rawqueue(rawctr* raw);

// Puts n bytes back in front of the queue (fp: the file they came from, or
// null for the byte input). Bytes beyond the queue's room are dropped.
void rawq_unget(rawqueue* q, const uint8_t* p, int n, FILE* fp);
// Appends one byte of the byte input (the oldest is dropped when full).
void rawq_push(rawqueue* q, uint8_t data);
// 1 while bytes are queued.
inline bool rawq_pending(const rawqueue* q) { return q && q->ip < q->np; }

// One byte of a stream through a decoder's byte step, behind the bytes
// still queued from a rejected frame: the byte goes straight in when
// nothing is queued, else behind the queue, which is then worked off until
// a step gives a status. byte(uint8_t) -> status.
template <class F>
int rawq_feed(rawqueue* q, uint8_t data, F byte) {
    if (!rawq_pending(q)) {
        int stat = byte(data);
        if (stat || !rawq_pending(q)) return stat;
    } else {
        rawq_push(q, data);
    }
    while (rawq_pending(q)) {
        int stat = byte(q->b[q->ip++]);
        if (stat) return stat;
    }
    return 0;
}
// Drops the queue when its bytes did not come from fp at its present
// position. Call once at the start of each file-input call. The position
// of fp when it was asked (bytes are queued), else -1.
long rawq_check(rawqueue* q, FILE* fp);
// The next byte: queued first, then the file; EOF at the end. q may be null.
int rawq_getc(rawqueue* q, FILE* fp);
// Reads up to n bytes the same way; the count read.
size_t rawq_read(rawqueue* q, FILE* fp, uint8_t* dst, size_t n);

// Read-ahead of the file form (SBP, NVS, BINEX, OEM4): the decoder takes
// the file's bytes from the queue, which is refilled a block at a time as
// it empties, so that a frame costs no call into stdio per byte or per
// field. Bytes read ahead stay queued between calls and are kept by
// rawq_check while the decoder is handed the same file at the position
// after them; a stream whose position cannot be told (a pipe) is read
// only as far as asked, so nothing is left queued from it between calls.
// The file's own position runs ahead of the decoder by the bytes queued
// (up to RAWQ_READBLOCK).
constexpr int RAWQ_READBLOCK = 16384;
// Fills the empty queue (want: the bytes the caller needs, for a stream
// without a position): the bytes queued, 0 at the end of the file. A
// queue that is not empty is left as it is.
int rawq_fill(rawqueue* q, FILE* fp, int want);
// The next byte (EOF at the end), refilling the queue first when empty;
// with a null q straight from the file.
inline int rawq_getc_ra(rawqueue* q, FILE* fp) {
    if (!q) return getc_unlocked(fp);  // single reader of this file
    if (q->ip >= q->np && rawq_fill(q, fp, 1) <= 0) return EOF;
    return q->b[q->ip++];
}
// Up to n bytes into dst the same way (q may be null); the count read
// (less only at the end of the file).
size_t rawq_read_ra(rawqueue* q, FILE* fp, uint8_t* dst, size_t n);

// Start-byte search of the file forms (raw_syncf's, through the queue):
// each byte goes through the start register raw->buff until its nsync
// bytes are sync, then raw->nbyte = nsync. 1 found, 0 after
// RAW_SYNCSEARCH bytes without, -2 end of the file. Ahead: the bytes
// through the read-ahead (rawq_getc_ra), else as rawq_getc. Inline, both
// the byte and the register: the search runs over every byte of what
// lies between frames.
template <bool Ahead>
inline int rawq_syncf(rawctr* raw, rawqueue* q, FILE* fp, const uint8_t* sync, int nsync)
{
    uint8_t* b = raw->buff;
    for (int i = 0; i < RAW_SYNCSEARCH; i++) {
        int c;
        if constexpr (Ahead) c = rawq_getc_ra(q, fp);
        else c = rawq_pending(q) ? q->b[q->ip++] : getc_unlocked(fp);  // single reader
        if (c == EOF) return -2;
        for (int k = 1; k < nsync; k++) b[k - 1] = b[k];
        b[nsync - 1] = static_cast<uint8_t>(c);
        if (b[nsync - 1] != sync[nsync - 1]) continue;
        int k = 0;
        while (k < nsync && b[k] == sync[k]) k++;
        if (k == nsync) {
            raw->nbyte = nsync;
            return 1;
        }
    }
    return 0;
}

// Framing of a decoder whose frames open with start bytes and a header that
// gives their length, read behind the queue in both input forms. framelen
// sets raw->len from the header (the first hdrlen bytes of raw->buff) and
// returns false, after its trace, when the frame would be too long (file:
// called from the file input); decode sets the queue's rejected for a frame
// that fails its check, whose bytes after the first are then searched again.
struct rawq_framing {
    const uint8_t* sync;
    int nsync, hdrlen;
    bool (*framelen)(rawctr* raw, bool file);
    int (*decode)(rawctr* raw);
};
// One byte of the byte input (as input_raw). q may be null.
int rawq_input(rawctr* raw, rawqueue* q, uint8_t data, const rawq_framing& f);
// One frame of the file input (as input_rawf). q may be null.
int rawq_inputf(rawctr* raw, rawqueue* q, FILE* fp, const rawq_framing& f);
