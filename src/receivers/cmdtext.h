// Command texts of the receiver command generators: a text copied into a
// bounded buffer and split at blanks into words, and the integer value of
// an argument.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "core/strutil.h"

constexpr int CMD_MAXTEXT = 1024;  // characters of a command text kept
constexpr int CMD_MAXWORDS = 32;   // words of a command text kept

struct cmdwords {
    char text[CMD_MAXTEXT + 1];
    const char* w[CMD_MAXWORDS];
    int n;  // words found
};

// Copies msg (at most CMD_MAXTEXT characters; null as empty) and splits it
// at blanks into at most CMD_MAXWORDS words: their number.
inline int split_cmd(const char* msg, cmdwords* c)
{
    copystrn(c->text, sizeof(c->text), msg);
    c->n = 0;
    for (char* p = c->text; *p && c->n < CMD_MAXWORDS;) {
        while (*p == ' ') p++;
        if (!*p) break;
        c->w[c->n++] = p;
        while (*p && *p != ' ') p++;
        if (*p) *p++ = '\0';
    }
    return c->n;
}

// An integer argument of n bytes (1 to 8): decimal digits with an optional
// sign, or, where hex is set, "0x" and hexadecimal digits. False for any
// other text and for a value that fits n bytes neither as unsigned nor as
// two's complement (so 70000 is no 2-byte value, while -1 is all bits set),
// which the generators refuse rather than send as some other value.
inline bool cmd_int(const char* s, int n, bool hex, uint64_t* v)
{
    hex = hex && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    bool neg = !hex && s[0] == '-';
    const char* d = hex ? s + 2 : (s[0] == '-' || s[0] == '+') ? s + 1 : s;
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(*d))
              : std::isdigit(static_cast<unsigned char>(*d)))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long u = std::strtoull(d, &end, hex ? 16 : 10);
    if (*end || errno == ERANGE) return false;
    int bits = 8 * n;
    if (neg) {
        // down to -2^(bits-1)
        if (u > (1ULL << (bits - 1))) return false;
        *v = ~static_cast<uint64_t>(u) + 1;
        return true;
    }
    if (bits < 64 && (u >> bits) != 0) return false;
    *v = u;
    return true;
}

// A decimal argument as one byte: leading blanks, then cmd_int's decimal
// text from -128 (stored as two's complement) to 255.
inline bool cmd_byte(const char* s, uint8_t* b)
{
    while (*s == ' ' || *s == '\t') s++;
    uint64_t v = 0;
    if (!cmd_int(s, 1, false, &v)) return false;
    *b = static_cast<uint8_t>(v);
    return true;
}
