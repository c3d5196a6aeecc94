// Reading a full day of multi-GNSS RINEX 3 observations into an obsset:
// ESBC 2020-06-25, 30 s, 2880 epochs, 130,799 satellite records, 33 MB once
// unpacked. Two cases: the gzip file as it is stored (unpacking included)
// and the unpacked file (the reader alone). Throughput is given for the
// unpacked size; peak_rss_mb is the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "core/paths.h"
#include "core/records.h"
#include "rinex/rinex_file.h"

namespace {

const std::string gzfile =
    std::string(GNSS_SHARED_DATA) + "/rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz";

double peak_rss_mb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
#ifdef __APPLE__
    return ru.ru_maxrss / 1048576.0;  // bytes
#else
    return ru.ru_maxrss / 1024.0;  // kilobytes
#endif
}

long file_size(const char* path) {
    FILE* fp = fopen(path, "rb");
    if (!fp) return 0;
    fseek(fp, 0, SEEK_END);
    long n = ftell(fp);
    fclose(fp);
    return n;
}

void read_file(benchmark::State& state, const char* path, long bytes) {
    size_t nobs = 0;
    for (auto _ : state) {
        obsset obs{};
        int stat = readrnxt(path, 1, gnsstime{}, gnsstime{}, 0.0, "", &obs, nullptr, nullptr);
        if (stat != 1) {
            state.SkipWithError("read failed");
            return;
        }
        nobs = obs.data.size();
        benchmark::DoNotOptimize(obs.data.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    state.counters["records"] = (double)nobs;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_ReadUnpacked(benchmark::State& state) {
    char unc[MAXPATH];
    if (rtk_uncompress(gzfile.c_str(), unc) != 1) {
        state.SkipWithError("no data or gzip failed");
        return;
    }
    read_file(state, unc, file_size(unc));
    rtk_uncompress_remove(unc);
}

void BM_ReadGzip(benchmark::State& state) {
    char unc[MAXPATH];
    if (rtk_uncompress(gzfile.c_str(), unc) != 1) {
        state.SkipWithError("no data or gzip failed");
        return;
    }
    long bytes = file_size(unc);
    rtk_uncompress_remove(unc);
    read_file(state, gzfile.c_str(), bytes);
}

}  // namespace

BENCHMARK(BM_ReadUnpacked)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadGzip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
