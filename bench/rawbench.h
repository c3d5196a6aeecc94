// Helpers of the receiver decoder benchmarks: a shared recording repeated to
// a target size (or a log a benchmark builds itself), and the front door's
// file and byte inputs run over it.
// Throughput is bytes of log per second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "receivers/raw.h"

namespace rawbench {

// Big-endian writers of the logs the benchmarks build: the n low bytes of
// v, most significant first, and IEEE floats.
inline void put_be(std::vector<uint8_t>& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; i--) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_be_r4(std::vector<uint8_t>& b, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put_be(b, u, 4);
}
inline void put_be_r8(std::vector<uint8_t>& b, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    put_be(b, u, 8);
}

// one repeated to at least target bytes (empty when one is).
inline std::vector<uint8_t> repeat(const std::vector<uint8_t>& one, size_t target)
{
    std::vector<uint8_t> all;
    if (one.empty()) return all;
    while (all.size() < target) all.insert(all.end(), one.begin(), one.end());
    return all;
}

// The bytes of the file at path; empty when it cannot be read.
inline std::vector<uint8_t> read_all(const std::string& path)
{
    std::vector<uint8_t> all;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return all;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), fp)) > 0;) all.insert(all.end(), buf, buf + n);
    std::fclose(fp);
    return all;
}

// The shared recording rel (under GNSS_SHARED_DATA) repeated to at least
// target bytes; empty when it is absent.
inline std::vector<uint8_t> load(const std::string& rel, size_t target)
{
    return repeat(read_all(std::string(GNSS_SHARED_DATA) + "/" + rel), target);
}

struct RawFree {
    void operator()(rawctr* r) const { free_raw(r); delete r; }
};

// input_rawf over data in a temporary file; counts epochs.
inline void file_input_data(benchmark::State& state, int format, const std::vector<uint8_t>& data)
{
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    FILE* fp = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), fp);
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    long epochs = 0;
    for (auto _ : state) {
        init_raw(raw.get(), format);
        std::rewind(fp);
        int stat;
        while ((stat = input_rawf(raw.get(), format, fp)) != -2) epochs += stat == 1;
        free_raw(raw.get());
    }
    std::fclose(fp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
}

// input_rawf over about 20 MB of rel in a temporary file; counts epochs.
inline void file_input(benchmark::State& state, int format, const char* rel)
{
    file_input_data(state, format, load(rel, 20u << 20));
}

// input_raw byte by byte over data in memory.
inline void byte_input_data(benchmark::State& state, int format, const std::vector<uint8_t>& data)
{
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    for (auto _ : state) {
        init_raw(raw.get(), format);
        long n = 0;
        for (uint8_t c : data) n += input_raw(raw.get(), format, c) == 1;
        benchmark::DoNotOptimize(n);
        free_raw(raw.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// input_raw byte by byte over about 20 MB of rel in memory.
inline void byte_input(benchmark::State& state, int format, const char* rel)
{
    byte_input_data(state, format, load(rel, 20u << 20));
}

}  // namespace rawbench
