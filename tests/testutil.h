// Helpers shared by the unit tests: where the shared recordings and our own
// fixtures live, and a skip when the shared data folder is absent.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace testutil

// Skip the current test when a shared data file is missing.
#define REQUIRE_SHARED(path)                                              \
    do {                                                                  \
        if (!testutil::exists(path)) GTEST_SKIP() << "no data: " << path; \
    } while (0)
