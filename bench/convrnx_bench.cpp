// The converter end to end (scan pass, conversion pass, final headers):
// - the full-day ESBC 2020-06-25 RINEX 3.05 file (30 s, 33 MB unpacked) to
//   a RINEX 3.04 observation file;
// - a written RINEX 3.04 file of 3, 6 or 12 hours at 1 Hz, 20 satellites
//   each with a half-cycle period every 20 s, converted with the half-cycle
//   correction (the time should grow in proportion to the length);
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

// n hours at 1 Hz of G01-G20 (C1C, L1C), each satellite's phase flagged
// half-cycle unresolved for 2 of every 20 epochs.
bool write_halfcycle_log(const std::string& path, int hours) {
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) return false;
    auto line = [fp](const char* content, const char* label) {
        fprintf(fp, "%-60.60s%-20s\n", content, label);
    };
    line("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    line("G    2 C1C L1C", "SYS / # / OBS TYPES");
    line("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
    line("", "END OF HEADER");
    for (int k = 0; k < hours * 3600; k++) {
        fprintf(fp, "> 2020 06 25 %02d %02d%11.7f  0 20\n", k / 3600, k % 3600 / 60,
                static_cast<double>(k % 60));
        for (int sv = 1; sv <= 20; sv++) {
            const double pr = 2.0e7 + sv * 1000.0 + k;
            fprintf(fp, "G%02d%14.3f  %14.3f%1d \n", sv, pr, pr / 0.19, (k + sv) % 20 < 2 ? 2 : 0);
        }
    }
    return fclose(fp) == 0;
}

void BM_HalfCycleCorrection(benchmark::State& state) {
    std::string dir;
    if (plat_mkdtemp(dir, "halfbench") != 0) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string in = dir + "/in.rnx";
    if (!write_halfcycle_log(in, static_cast<int>(state.range(0)))) {
        state.SkipWithError("input not written");
    } else {
        convopt opt;
        init_convopt(&opt);
        opt.halfcyc = 1;
        convert(state, STRFMT_RINEX, in.c_str(), opt, false);
    }
    plat_remove(in.c_str());
    plat_rmdir(dir.c_str());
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
BENCHMARK(BM_HalfCycleCorrection)->Arg(3)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rtcm3ToRinex304)->Unit(benchmark::kMillisecond)->MinTime(2.0);
