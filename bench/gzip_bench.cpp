// gzip decompression of two large products of the shared data: the ESBC
// 2020-06-25 30 s observation day (8.7 MB packed, 33 MB unpacked) and the
// GRG 30 s clock file of that day (4.0 MB packed). Each into memory (the
// decoder alone) and into a file (as rtk_uncompress does it, writing
// included). Throughput is given for the unpacked size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/gzip.h"
#include "core/platform.h"
#include "rawbench.h"

namespace {

const std::string obsfile =
    std::string(GNSS_SHARED_DATA) + "/rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz";
const std::string clkfile =
    std::string(GNSS_SHARED_DATA) + "/precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz";

void to_memory(benchmark::State& state, const std::string& path) {
    const std::vector<uint8_t> in = rawbench::read_all(path);
    if (in.empty()) {
        state.SkipWithError("no shared data");
        return;
    }
    std::string out, msg;
    for (auto _ : state) {
        out.clear();
        if (gzip_decompress(in.data(), in.size(), out, msg) != GZ_OK) {
            state.SkipWithError("gzip failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
}

void to_file(benchmark::State& state, const std::string& path) {
    std::string dir;
    if (!plat_exists(path.c_str()) || plat_mkdtemp(dir, "gzbench") != 0) {
        state.SkipWithError("no shared data or no temporary directory");
        return;
    }
    const std::string res = dir + "/out";
    int64_t bytes = 0;
    for (auto _ : state) {
        if (gzip_decompress_file(path.c_str(), res.c_str()) != GZ_OK) {
            state.SkipWithError("gzip failed");
            break;
        }
    }
    if (FILE* fp = std::fopen(res.c_str(), "rb")) {
        std::fseek(fp, 0, SEEK_END);
        bytes = std::ftell(fp);
        std::fclose(fp);
    }
    plat_remove(res.c_str());
    plat_rmdir(dir.c_str());
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

void BM_GzipObsMemory(benchmark::State& state) { to_memory(state, obsfile); }
void BM_GzipObsFile(benchmark::State& state) { to_file(state, obsfile); }
void BM_GzipClkMemory(benchmark::State& state) { to_memory(state, clkfile); }
void BM_GzipClkFile(benchmark::State& state) { to_file(state, clkfile); }

}  // namespace

BENCHMARK(BM_GzipObsMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GzipObsFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GzipClkMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GzipClkFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
