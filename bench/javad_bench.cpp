// Javad GREIS decoder throughput on one core: the recorded 120 s log of
// measurement blocks (ranges, phases, Doppler, C/N0 of GPS, Galileo and
// SBAS), repeated to about 20 MB in a temporary file and read through the
// front door's file input; also the byte input on the same data in memory.
// Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/timesys.h"
#include "rawbench.h"
#include "receivers/raw.h"

namespace {

using rawbench::load;
using rawbench::RawFree;

// The log's date (GPS week 2027, from its [GT] messages).
const gnsstime START = gpst2time(2027, 0.0);

void BM_JavadFile(benchmark::State& state)
{
    std::vector<uint8_t> data = load("raw/javad/greis-raw-2m.jps", 20u << 20);
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    FILE* fp = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), fp);
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    long epochs = 0;
    for (auto _ : state) {
        state.PauseTiming();  // set-up and release of the tables are not decoding
        init_raw(raw.get(), STRFMT_JAVAD);
        raw->time = START;
        std::rewind(fp);
        state.ResumeTiming();
        int stat;
        while ((stat = input_rawf(raw.get(), STRFMT_JAVAD, fp)) != -2) epochs += stat == 1;
        state.PauseTiming();
        free_raw(raw.get());
        state.ResumeTiming();
    }
    std::fclose(fp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
}

void BM_JavadByte(benchmark::State& state)
{
    std::vector<uint8_t> data = load("raw/javad/greis-raw-2m.jps", 20u << 20);
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    long epochs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        init_raw(raw.get(), STRFMT_JAVAD);
        raw->time = START;
        state.ResumeTiming();
        for (uint8_t c : data) epochs += input_raw(raw.get(), STRFMT_JAVAD, c) == 1;
        state.PauseTiming();
        free_raw(raw.get());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_JavadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JavadByte)->Unit(benchmark::kMillisecond);
