// Helpers shared by the unit tests: where the shared recordings and our own
// fixtures live, a skip when the shared data folder is absent, and a
// sequence of pseudo-random test values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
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
