// Swift Navigation SBP decoder throughput on one core: the recorded Piksi
// GPS/GLONASS log (observations, ephemerides, SBAS and other messages) and
// the ephemeris log, each repeated to about 20 MB in a temporary file and
// read through the front door's file input; also the byte input on the
// Piksi log in memory. Throughput is bytes of log per second.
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
        init_raw(raw.get(), STRFMT_SBP);
        std::rewind(fp);
        int stat;
        while ((stat = input_rawf(raw.get(), STRFMT_SBP, fp)) != -2) epochs += stat == 1;
        free_raw(raw.get());
    }
    std::fclose(fp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
}

void BM_SbpFilePiksi(benchmark::State& state) { file_input(state, "raw/sbp/piksi-gps-glo.sbp"); }
void BM_SbpFileEphemerides(benchmark::State& state) { file_input(state, "raw/sbp/igseph.sbp"); }

void BM_SbpBytePiksi(benchmark::State& state)
{
    std::vector<uint8_t> data = load("raw/sbp/piksi-gps-glo.sbp", 20u << 20);
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    for (auto _ : state) {
        init_raw(raw.get(), STRFMT_SBP);
        long n = 0;
        for (uint8_t c : data) n += input_raw(raw.get(), STRFMT_SBP, c) == 1;
        benchmark::DoNotOptimize(n);
        free_raw(raw.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(BM_SbpFilePiksi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SbpFileEphemerides)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SbpBytePiksi)->Unit(benchmark::kMillisecond);
