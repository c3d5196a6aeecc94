// Bounded text assembly into a caller's character buffer: every append is
// cut to the room left, and the text stays terminated.
#pragma once

#include <cstdarg>
#include <cstdio>

struct textbuf {
    char* buff;  // start of the text
    int n;       // characters written
    int cap;     // room for the characters (the terminator not counted)
};

// A buffer of cap characters plus terminator at buff, empty.
inline textbuf textbuf_init(char* buff, int cap) {
    textbuf b{buff, 0, cap > 0 ? cap : 0};
    if (buff) buff[0] = '\0';
    return b;
}

// Appends printf-formatted text (the format is always one of ours).
__attribute__((format(printf, 2, 3))) inline void tbprintf(textbuf* b, const char* fmt, ...) {
    if (!b->buff || b->n >= b->cap) return;
    va_list ap;
    va_start(ap, fmt);
    int k = vsnprintf(b->buff + b->n, static_cast<size_t>(b->cap - b->n + 1), fmt, ap);
    va_end(ap);
    if (k > 0) b->n += (k > b->cap - b->n) ? b->cap - b->n : k;
}
