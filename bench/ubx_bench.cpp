// u-blox UBX decoder throughput on one core: the simulator-fed F9P log
// (RAWX, SFRBX, NAV, MON, NMEA interleaved) through the front door's file
// and byte inputs (bench/rawbench.h), and the Galway rover (M8P RAWX and
// SFRBX with NMEA) and base (UBX mixed with RTCM 3 and NMEA, many frames
// broken by the mixing) through the file input, each repeated to about
// 20 MB. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/paths.h"
#include "rawbench.h"
#include "receivers/raw.h"

namespace {

constexpr const char* F9P = "raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx";

// A gzipped shared log unpacked, read through the front door's file input
// repeated to about 20 MB.
void gz_file_input(benchmark::State& state, const char* rel)
{
    std::string path = std::string(GNSS_SHARED_DATA) + "/" + rel;
    char unc[MAXPATH] = {};
    std::vector<uint8_t> one;
    if (rtk_uncompress(path.c_str(), unc) == 1) {
        one = rawbench::read_all(unc);
        rtk_uncompress_remove(unc);
    }
    rawbench::file_input_data(state, STRFMT_UBX, rawbench::repeat(one, 20u << 20));
}

void BM_UbxFileF9P(benchmark::State& state) { rawbench::file_input(state, STRFMT_UBX, F9P); }
void BM_UbxByteF9P(benchmark::State& state) { rawbench::byte_input(state, STRFMT_UBX, F9P); }
void BM_UbxFileGalwayRover(benchmark::State& state)
{
    gz_file_input(state, "raw/ubx/2018-277_galway/rover-20181004-1237.ubx.gz");
}
void BM_UbxFileGalwayBaseMixed(benchmark::State& state)
{
    gz_file_input(state, "raw/ubx/2018-277_galway/base-20181004-1452.ubx.gz");
}

} // namespace

BENCHMARK(BM_UbxFileF9P)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UbxFileGalwayRover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UbxFileGalwayBaseMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UbxByteF9P)->Unit(benchmark::kMillisecond);
