// Writing a full day of multi-GNSS observations as RINEX 3.04: ESBC
// 2020-06-25, 30 s, 2880 epochs, read once before timing. The header and
// every epoch are written per iteration, to a file in the temporary
// directory and to /dev/null (formatting alone). Throughput is bytes of
// RINEX output per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rinex/convopt.h"
#include "core/platform.h"
#include "core/records.h"
#include "rinex/rinex_file.h"
#include "rinex/rinex_obs_writer.h"
#include "core/satellite.h"
#include "core/strutil.h"

namespace {

const std::string gzfile =
    std::string(GNSS_SHARED_DATA) + "/rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz";

struct dayset {
    obsset obs;
    std::vector<std::pair<int, int>> epochs;  // [first, last) records
    convopt opt;
    long bytes = 0;  // size of the written file
    bool ok = false;
};

// Observation types of every code present, per system row (G R E J S C I).
void types_from_data(const obsset& obs, convopt* opt) {
    static const int rowsys[NSYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_BDS, SYS_IRN};
    bool has[NSYS][MAXCODE + 1] = {};
    for (const obsrec& o : obs.data) {
        int s = sys2idx(satsys(o.sat, nullptr));
        for (int j = 0; s >= 0 && j < NSLOT; j++) has[s][o.code[j]] = o.code[j] != 0;
    }
    for (int r = 0; r < NSYS; r++) {
        int s = sys2idx(rowsys[r]), n = 0;
        for (char kind : {'C', 'L', 'D', 'S'}) {
            for (int c = 1; c <= MAXCODE && n < 64; c++) {
                if (!has[s][c]) continue;
                char t[4] = {kind, code2obs(static_cast<uint8_t>(c))[0],
                             code2obs(static_cast<uint8_t>(c))[1], 0};
                copystr(opt->tobs[r][n++], t);
            }
        }
        opt->nobs[r] = n;
    }
}

dayset& day() {
    static dayset d;
    static bool loaded = false;
    if (loaded) return d;
    loaded = true;
    if (readrnxt(gzfile.c_str(), 1, gnsstime{}, gnsstime{}, 0.0, "", &d.obs, nullptr, nullptr) != 1) {
        return d;
    }
    size_t i = 0;
    while (i < d.obs.data.size()) {
        size_t j = i + 1;
        while (j < d.obs.data.size() &&
               std::fabs(timediff(d.obs.data[j].time, d.obs.data[i].time)) < 1e-9) {
            j++;
        }
        d.epochs.push_back({static_cast<int>(i), static_cast<int>(j)});
        i = j;
    }
    init_convopt(&d.opt);
    d.opt.tstart = d.obs.data.front().time;
    d.opt.tend = d.obs.data.back().time;
    d.opt.tint = 30.0;
    types_from_data(d.obs, &d.opt);
    FILE* fp = std::tmpfile();
    if (!fp) return d;
    int ok = outrnxobsh(fp, &d.opt, nullptr);
    for (auto [a, b] : d.epochs) ok &= outrnxobsb(fp, &d.opt, &d.obs.data[a], b - a, 0);
    fflush(fp);
    d.bytes = ftell(fp);
    fclose(fp);
    d.ok = ok == 1;
    return d;
}

void write_day(benchmark::State& state, const std::string& path, size_t bufsize) {
    dayset& d = day();
    if (!d.ok) {
        state.SkipWithError("no data or read failed");
        return;
    }
    std::vector<char> buf(bufsize ? bufsize : 1);
    for (auto _ : state) {
        FILE* fp = fopen(path.c_str(), "w");
        if (!fp) {
            state.SkipWithError("cannot open output");
            return;
        }
        if (bufsize) setvbuf(fp, buf.data(), _IOFBF, bufsize);
        int ok = outrnxobsh(fp, &d.opt, nullptr);
        for (auto [i, j] : d.epochs) ok &= outrnxobsb(fp, &d.opt, &d.obs.data[i], j - i, 0);
        if (!outrnxclose(fp) || !ok) {
            state.SkipWithError("write failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.bytes);
    state.counters["epochs"] = static_cast<double>(d.epochs.size());
    state.counters["records"] = static_cast<double>(d.obs.data.size());
    state.counters["out_mb"] = d.bytes / 1e6;
}

std::string tmpfile_path() {
    static std::string dir;
    if (dir.empty() && plat_mkdtemp(dir, "rnxwbench") != 0) return "";
    return dir + "/ESBC_write.rnx";
}

void BM_WriteFile(benchmark::State& state) {
    std::string p = tmpfile_path();
    write_day(state, p, static_cast<size_t>(state.range(0)));
    plat_remove(p.c_str());
}

void BM_WriteDevNull(benchmark::State& state) {
    write_day(state, "/dev/null", static_cast<size_t>(state.range(0)));
}

}  // namespace

// Stream buffer: the C library's default (0) or 1 MiB.
BENCHMARK(BM_WriteFile)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteDevNull)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
