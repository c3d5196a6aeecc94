// Command texts of the receiver command generators: a text copied into a
// bounded buffer and split at blanks into words, and the byte value of a
// decimal argument.
#pragma once

#include <cstdint>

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

// Low byte of a decimal number: leading blanks and a sign allowed, digits
// up to the first other character; a text without leading digits gives 0.
inline uint8_t cmd_byte(const char* s)
{
    while (*s == ' ' || *s == '\t') s++;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    unsigned v = 0;
    for (; *s >= '0' && *s <= '9'; s++) v = (v * 10 + static_cast<unsigned>(*s - '0')) & 0xFF;
    return static_cast<uint8_t>(neg ? (256 - v) & 0xFF : v);
}
