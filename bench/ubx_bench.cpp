// u-blox UBX decoder throughput on one core: the simulator-fed F9P log
// (RAWX, SFRBX, NAV, MON, NMEA interleaved), the Galway rover (M8P RAWX and
// SFRBX) and the Galway base (UBX mixed with RTCM 3 and NMEA), each repeated
// to about 20 MB in a temporary file and read through the front door's file
// input; also the byte input on the F9P log in memory. Throughput is bytes
// of log per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "receivers/raw.h"

namespace {

std::vector<uint8_t> load(const std::string& rel, size_t target)
{
    std::vector<uint8_t> one, all;
    std::string path = std::string(GNSS_SHARED_DATA) + "/" + rel;
    char unc[MAXPATH] = {};
    if (rtk_uncompress(path.c_str(), unc) == 1) path = unc;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp) {
        std::vector<uint8_t> buf(1 << 16);
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), fp)) > 0) one.insert(one.end(), buf.begin(), buf.begin() + static_cast<long>(n));
        std::fclose(fp);
    }
    if (unc[0]) rtk_uncompress_remove(unc);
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
        init_raw(raw.get(), STRFMT_UBX);
        std::rewind(fp);
        int stat;
        while ((stat = input_rawf(raw.get(), STRFMT_UBX, fp)) != -2) epochs += stat == 1;
        free_raw(raw.get());
    }
    std::fclose(fp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
}

void BM_UbxFileF9P(benchmark::State& state)
{
    file_input(state, "raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx");
}
void BM_UbxFileGalwayRover(benchmark::State& state)
{
    file_input(state, "raw/ubx/2018-277_galway/rover-20181004-1237.ubx.gz");
}
void BM_UbxFileGalwayBaseMixed(benchmark::State& state)
{
    file_input(state, "raw/ubx/2018-277_galway/base-20181004-1452.ubx.gz");
}

void BM_UbxByteF9P(benchmark::State& state)
{
    std::vector<uint8_t> data = load("raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx", 20u << 20);
    if (data.empty()) {
        state.SkipWithError("no data");
        return;
    }
    std::unique_ptr<rawctr, RawFree> raw(new rawctr{});
    for (auto _ : state) {
        init_raw(raw.get(), STRFMT_UBX);
        long n = 0;
        for (uint8_t c : data) n += input_raw(raw.get(), STRFMT_UBX, c) == 1;
        benchmark::DoNotOptimize(n);
        free_raw(raw.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(BM_UbxFileF9P)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UbxFileGalwayRover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UbxFileGalwayBaseMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UbxByteF9P)->Unit(benchmark::kMillisecond);
