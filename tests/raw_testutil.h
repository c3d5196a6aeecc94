// Helpers of the receiver decoder tests: a decoder record that releases
// itself, a temporary file holding bytes, and byte concatenation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "receivers/raw.h"

namespace rawtest {

using Bytes = std::vector<uint8_t>;

struct RawFree {
    void operator()(rawctr* r) const { free_raw(r); delete r; }
};
using RawPtr = std::unique_ptr<rawctr, RawFree>;

// A record set up for format with the receiver options opt.
inline RawPtr make_raw(int format, const char* opt = "")
{
    RawPtr raw(new rawctr{});
    EXPECT_EQ(init_raw(raw.get(), format), 1);
    std::snprintf(raw->opt, sizeof(raw->opt), "%s", opt);
    return raw;
}

// A temporary file holding bytes, rewound for reading.
struct TmpFile {
    FILE* fp = std::tmpfile();
    explicit TmpFile(const Bytes& b) { std::fwrite(b.data(), 1, b.size(), fp); std::rewind(fp); }
    explicit TmpFile(const std::string& s) { std::fwrite(s.data(), 1, s.size(), fp); std::rewind(fp); }
    ~TmpFile() { std::fclose(fp); }
    TmpFile(const TmpFile&) = delete;
    TmpFile& operator=(const TmpFile&) = delete;
};

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace rawtest
