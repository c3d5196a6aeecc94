// Helpers shared by the unit tests: where the shared recordings and our own
// fixtures live, a skip when the shared data folder is absent, and a
// sequence of pseudo-random test values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace testutil {

// Path of a file under ../shared/data (relative to the project root).
inline std::string shared_data(const std::string& rel) {
    return std::string(GNSS_SHARED_DATA) + "/" + rel;
}

// Path of one of our own fixtures under tests/data.
inline std::string test_data(const std::string& rel) {
    return std::string(GNSS_TEST_DATA) + "/" + rel;
}

// The whole content of a file ("" when it cannot be read).
inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The text of the set A ESBC hour (RINEX 3 file obs) cut before its epoch
// number last (1-based), with a time-mark event at 00:01:15 before its
// fourth epoch (00:01:30).
inline std::string esbc_with_mark(const std::string& obs, int last) {
    std::ifstream in(obs);
    std::string line, text;
    int nep = 0;
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0 && ++nep == 4) {
            text += "> 2020 06 25 00 01 15.0000000  5  1\n";
            text += std::string("EVENT") + std::string(55, ' ') + "COMMENT\n";
        }
        if (nep == last) break;
        text += line + "\n";
    }
    return text;
}

// Whether f is a number field of the text formats, written out from their
// definition: blanks (any white space) around an optional sign, digits with
// an optional point (or a point and digits), and an optional E or D exponent
// with an optional sign and digits.
inline bool is_number_field(const std::string& f) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, n = f.size();
    while (i < n && space(f[i])) i++;
    if (i < n && (f[i] == '+' || f[i] == '-')) i++;
    size_t d = 0;
    while (i < n && digit(f[i])) i++, d++;
    if (i < n && f[i] == '.') {
        i++;
        while (i < n && digit(f[i])) i++, d++;
    }
    if (d == 0) return false;
    if (i < n && (f[i] == 'E' || f[i] == 'e' || f[i] == 'D' || f[i] == 'd')) {
        i++;
        if (i < n && (f[i] == '+' || f[i] == '-')) i++;
        size_t e = 0;
        while (i < n && digit(f[i])) i++, e++;
        if (e == 0) return false;
    }
    while (i < n && space(f[i])) i++;
    return i == n;
}

// A 64-bit xorshift sequence of test values (seed: any nonzero value).
struct xorshift {
    uint64_t x;
    uint64_t operator()() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

}  // namespace testutil

// Skip the current test when a shared data file is missing.
#define REQUIRE_SHARED(path)                                              \
    do {                                                                  \
        if (!testutil::exists(path)) GTEST_SKIP() << "no data: " << path; \
    } while (0)
