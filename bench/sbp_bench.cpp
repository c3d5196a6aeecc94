// Swift Navigation SBP decoder throughput on one core: the recorded Piksi
// GPS/GLONASS log (observations, ephemerides, SBAS and other messages) and
// the ephemeris log, each repeated to about 20 MB in a temporary file and
// read through the front door's file input; also the byte input on the
// Piksi log in memory. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include "rawbench.h"
#include "receivers/raw.h"

namespace {

void BM_SbpFilePiksi(benchmark::State& state)
{
    rawbench::file_input(state, STRFMT_SBP, "raw/sbp/piksi-gps-glo.sbp");
}
void BM_SbpFileEphemerides(benchmark::State& state)
{
    rawbench::file_input(state, STRFMT_SBP, "raw/sbp/igseph.sbp");
}
void BM_SbpBytePiksi(benchmark::State& state)
{
    rawbench::byte_input(state, STRFMT_SBP, "raw/sbp/piksi-gps-glo.sbp");
}

} // namespace

BENCHMARK(BM_SbpFilePiksi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SbpFileEphemerides)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SbpBytePiksi)->Unit(benchmark::kMillisecond);
