// Safe copies into fixed text fields, whole-line reading and copies
// between streams.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Copies src into a buffer of size bytes, cutting it to size-1 characters and
// terminating it. A null src gives the empty text.
inline void copystrn(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

// Copies src into a fixed text field, whose size is taken from its type.
template <size_t N>
inline void copystr(char (&dst)[N], const char* src) {
    copystrn(dst, N, src);
}

// Passes over a UTF-8 byte order mark at the start of a text file (some
// editors write one before the first line); any other first bytes are left
// to be read. Only a file at its start that can be repositioned is looked at.
inline void skip_bom(FILE* fp) {
    if (!fp || ftell(fp) != 0) return;
    unsigned char b[3];
    if (fread(b, 1, 3, fp) == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return;
    fseek(fp, 0, SEEK_SET);
}

// Longest line kept by readline (bytes). No text format read here has lines
// anywhere near it; a file without line feeds (a zero-filled or erased log,
// a binary file) would otherwise be held whole in memory, twice its size
// while the text grows, and end the program when memory runs out.
constexpr size_t READLINE_MAX = size_t{1} << 20;

// Reads one line from fp into line, without its line feed (a carriage
// return before it is kept; NUL bytes are kept as read, so C string users
// see the line end there). Of a line longer than READLINE_MAX bytes the
// first READLINE_MAX are kept and the rest is read past. nread, when given,
// receives the bytes taken from the file, the line feed not counted.
// Returns false at the end of the file when nothing was read.
inline bool readline(FILE* fp, std::string& line, size_t* nread = nullptr) {
    line.clear();
    size_t total = 0;
    char buf[4096];
    while (fgets(buf, sizeof(buf), fp)) {
        size_t n = strlen(buf);
        if (n + 1 < sizeof(buf) && (n == 0 || buf[n - 1] != '\n') && !feof(fp)) {
            // A NUL byte inside the line: fgets read on to the line feed (the
            // only one it reads) or filled the buffer.
            const void* lf = memchr(buf + n, '\n', sizeof(buf) - 1 - n);
            n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - buf) + 1 : sizeof(buf) - 1;
        }
        const bool end = n > 0 && buf[n - 1] == '\n';
        const size_t k = end ? n - 1 : n;
        total += k;
        if (line.size() < READLINE_MAX) line.append(buf, std::min(k, READLINE_MAX - line.size()));
        if (end) {
            if (nread) *nread = total;
            return true;
        }
    }
    if (nread) *nread = total;
    return total > 0;
}

// Copies n bytes (n < 0: to the end) from in to out. 1 ok.
inline int copybytes(FILE* in, FILE* out, long n) {
    static thread_local std::vector<char> buf;  // one per thread, kept
    if (buf.empty()) {
        try {
            buf.resize(1 << 16);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    while (n != 0) {
        size_t want = buf.size();
        if (n > 0 && static_cast<size_t>(n) < want) want = static_cast<size_t>(n);
        size_t k = fread(buf.data(), 1, want, in);
        if (k > 0 && fwrite(buf.data(), 1, k, out) != k) return 0;
        if (n > 0) n -= static_cast<long>(k);
        if (k < want) return n <= 0 && !ferror(in);
    }
    return 1;
}
