// The converter end to end (scan pass, conversion pass, final headers):
// - the full-day ESBC 2020-06-25 RINEX 3.05 file (30 s, 33 MB unpacked) to
//   a RINEX 3.04 observation file;
// - the RTCM 3 stream RTK134 (MSM5 of four systems at 1 Hz, 16 min, with
//   ephemerides) to RINEX 3.04 observation and navigation files.
// Throughput is given for the input size. Outputs go to a private
// temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "convert/convrnx.h"
#include "core/paths.h"
#include "core/platform.h"
#include "receivers/raw.h"
#include "rinex/convopt.h"

int showmsg(const char*, ...) { return 0; }

namespace {

const std::string esbc_gz =
    std::string(GNSS_SHARED_DATA) + "/rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz";
const std::string rtk134 =
    std::string(GNSS_SHARED_DATA) + "/raw/rtcm3/with_reference/RTK134_202102051543.rtcm3";

long file_size(const char* path) {
    FILE* fp = fopen(path, "rb");
    if (!fp) return 0;
    fseek(fp, 0, SEEK_END);
    long n = ftell(fp);
    fclose(fp);
    return n;
}

void convert(benchmark::State& state, int format, const char* in, convopt opt, bool nav) {
    std::string dir;
    if (plat_mkdtemp(dir, "convbench") != 0) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string obsf = dir + "/out.obs", navf = dir + "/out.nav";
    const char* of[NOUTFILE] = {obsf.c_str(), nav ? navf.c_str() : "", "", "", "", "", "", "", ""};
    long bytes = file_size(in);
    for (auto _ : state) {
        convopt o = opt;
        if (convrnx(format, &o, in, of) != 1) {
            state.SkipWithError("conversion failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    state.counters["output_mb"] = file_size(obsf.c_str()) / 1e6;
    plat_remove(obsf.c_str());
    plat_remove(navf.c_str());
    plat_rmdir(dir.c_str());
}

void BM_RinexToRinex304(benchmark::State& state) {
    char unc[MAXPATH];
    if (rtk_uncompress(esbc_gz.c_str(), unc) != 1) {
        state.SkipWithError("no data or gzip failed");
        return;
    }
    convopt opt;
    init_convopt(&opt);
    convert(state, STRFMT_RINEX, unc, opt, false);
    rtk_uncompress_remove(unc);
}

void BM_Rtcm3ToRinex304(benchmark::State& state) {
    convopt opt;
    init_convopt(&opt);
    const double ep[6] = {2021, 2, 5, 15, 43, 0};
    opt.trtcm = epoch2time(ep);
    convert(state, STRFMT_RTCM3, rtk134.c_str(), opt, true);
}

}  // namespace

BENCHMARK(BM_RinexToRinex304)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Rtcm3ToRinex304)->Unit(benchmark::kMillisecond)->MinTime(2.0);
