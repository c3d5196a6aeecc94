// NovAtel OEM4-OEM7 decoder throughput on one core: the set-H logs (RANGE
// with GPS ephemerides and positions; RANGECMP likewise), each repeated to
// about 20 MB in a temporary file and read through the front door's file
// input; also the byte input on the RANGE log in memory. Throughput is
// bytes of log per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "receivers/raw.h"

namespace {

std::vector<uint8_t> load(const std::string& rel, size_t target)
{
    std::vector<uint8_t> one, all;
    FILE* fp = std::fopen((std::string(GNSS_SHARED_DATA) + "/" + rel).c_str(), "rb");
    if (!fp) return all;
    int c;
    while ((c = std::getc(fp)) != EOF) one.push_back(static_cast<uint8_t>(c));
    std::fclose(fp);
    if (one.empty()) return all;
    while (all.size() < target) all.insert(all.end(), one.begin(), one.end());
    return all;
}

struct RawFree {
    void operator()(rawctr* r) const { free_raw(r); delete r; }
};

void file_input(benchmark::State& state, const char* rel)
{
    std::vector<uint8_t> data = load(rel, 20u << 20);
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    FILE* fp = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), fp);
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    long epochs = 0;
    for (auto _ : state) {
        init_raw(raw.get(), STRFMT_OEM4);
        std::rewind(fp);
        int stat;
        while ((stat = input_rawf(raw.get(), STRFMT_OEM4, fp)) != -2) epochs += stat == 1;
        free_raw(raw.get());
    }
    std::fclose(fp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
}

void BM_Oem4FileRange(benchmark::State& state)
{
    file_input(state, "raw/novatel/gavlab/test1_rcvr1.gps");
}
void BM_Oem4FileRangecmp(benchmark::State& state)
{
    file_input(state, "raw/novatel/gavlab/test2_rcvr1.gps");
}

void BM_Oem4ByteRange(benchmark::State& state)
{
    std::vector<uint8_t> data = load("raw/novatel/gavlab/test1_rcvr1.gps", 20u << 20);
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    for (auto _ : state) {
        init_raw(raw.get(), STRFMT_OEM4);
        long n = 0;
        for (uint8_t c : data) n += input_raw(raw.get(), STRFMT_OEM4, c) == 1;
        benchmark::DoNotOptimize(n);
        free_raw(raw.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(BM_Oem4FileRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oem4FileRangecmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oem4ByteRange)->Unit(benchmark::kMillisecond);
