// Septentrio SBF decoder throughput on one core: the recorded mosaic log
// (MeasEpoch/MeasExtra, raw and decoded navigation of five systems, SBAS,
// status blocks) repeated to about 20 MB, read through the front door's file
// input (with the default stdio buffer, and with 64 kB as the RINEX reader
// sets), and its byte input. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "rawbench.h"
#include "receivers/raw.h"

namespace {

constexpr const char* LOG = "raw/sbf/log_0000.sbf";

void BM_SbfFile(benchmark::State& state) { rawbench::file_input(state, STRFMT_SEPT, LOG); }
BENCHMARK(BM_SbfFile)->Unit(benchmark::kMillisecond);

void BM_SbfFile64k(benchmark::State& state)
{
    std::vector<uint8_t> data = rawbench::load(LOG, 20u << 20);
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    FILE* fp = std::tmpfile();
    std::vector<char> buf(1 << 16);
    setvbuf(fp, buf.data(), _IOFBF, buf.size());
    std::fwrite(data.data(), 1, data.size(), fp);
    std::unique_ptr<rawctr, rawbench::RawFree> raw(new rawctr{});
    for (auto _ : state) {
        init_raw(raw.get(), STRFMT_SEPT);
        std::rewind(fp);
        long n = 0;
        for (int st; (st = input_rawf(raw.get(), STRFMT_SEPT, fp)) != -2;) n += st == 1;
        benchmark::DoNotOptimize(n);
        free_raw(raw.get());
    }
    std::fclose(fp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SbfFile64k)->Unit(benchmark::kMillisecond);

void BM_SbfBytes(benchmark::State& state) { rawbench::byte_input(state, STRFMT_SEPT, LOG); }
BENCHMARK(BM_SbfBytes)->Unit(benchmark::kMillisecond);

} // namespace
