// u-blox UBX decoder throughput on one core: the simulator-fed F9P log
// (RAWX, SFRBX, NAV, MON, NMEA interleaved) through the front door's file
// and byte inputs (bench/rawbench.h), and the Galway rover (M8P RAWX and
// SFRBX with NMEA) and base (UBX mixed with RTCM 3 and NMEA, many frames
// broken by the mixing) through the file input, each repeated to about
// 20 MB. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "rawbench.h"
#include "receivers/raw.h"

namespace {

constexpr const char* F9P = "raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx";

// A gzipped shared log, unpacked and repeated to about 20 MB in a
// temporary file (null when absent).
FILE* gz_log(const char* rel, size_t* size)
{
    std::string path = std::string(GNSS_SHARED_DATA) + "/" + rel;
    char unc[MAXPATH] = {};
    if (rtk_uncompress(path.c_str(), unc) != 1) return nullptr;
    std::vector<uint8_t> one;
    if (FILE* in = std::fopen(unc, "rb")) {
        for (int c; (c = std::getc(in)) != EOF;) one.push_back(static_cast<uint8_t>(c));
        std::fclose(in);
    }
    rtk_uncompress_remove(unc);
    if (one.empty()) return nullptr;
    FILE* fp = std::tmpfile();
    for (*size = 0; *size < (20u << 20); *size += one.size()) std::fwrite(one.data(), 1, one.size(), fp);
    return fp;
}

void gz_file_input(benchmark::State& state, const char* rel)
{
    size_t size = 0;
    FILE* fp = gz_log(rel, &size);
    if (!fp) {
        state.SkipWithError("no data");
        return;
    }
    std::unique_ptr<rawctr, rawbench::RawFree> raw(new rawctr{});
    long epochs = 0;
    for (auto _ : state) {
        init_raw(raw.get(), STRFMT_UBX);
        std::rewind(fp);
        for (int st; (st = input_rawf(raw.get(), STRFMT_UBX, fp)) != -2;) epochs += st == 1;
        free_raw(raw.get());
    }
    std::fclose(fp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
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
