// NovAtel OEM4-OEM7 decoder throughput on one core: the set-H logs (RANGE,
// and RANGECMP, each with GPS ephemerides and positions) repeated to about
// 20 MB in a temporary file and read through the front door's file input;
// also the byte input on the RANGE log in memory.
#include "rawbench.h"

namespace {

const char* const RANGE_LOG = "raw/novatel/gavlab/test1_rcvr1.gps";
const char* const RANGECMP_LOG = "raw/novatel/gavlab/test2_rcvr1.gps";

void BM_Oem4FileRange(benchmark::State& state)
{
    rawbench::file_input(state, STRFMT_OEM4, RANGE_LOG);
}
void BM_Oem4FileRangecmp(benchmark::State& state)
{
    rawbench::file_input(state, STRFMT_OEM4, RANGECMP_LOG);
}
void BM_Oem4ByteRange(benchmark::State& state)
{
    rawbench::byte_input(state, STRFMT_OEM4, RANGE_LOG);
}

} // namespace

BENCHMARK(BM_Oem4FileRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oem4FileRangecmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oem4ByteRange)->Unit(benchmark::kMillisecond);
