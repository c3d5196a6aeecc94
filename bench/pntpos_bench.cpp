// Single point solutions per second on the ESBC hour (120 epochs of 30 s,
// mixed navigation file read whole). The files are read once, outside the
// timed loop; each iteration solves one epoch, cycling through the hour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/pntpos.h"
#include "core/records.h"
#include "rinex/rinex_file.h"
#include "engine/rtkstate.h"
#include "core/setutil.h"

namespace {

struct hourdata {
    obsset obs;
    std::unique_ptr<navset> nav = std::make_unique<navset>();
    std::vector<std::pair<int, int>> epochs;  // first record, count
};

const hourdata* load() {
    static std::unique_ptr<hourdata> d;
    if (d) return d->epochs.empty() ? nullptr : d.get();
    d = std::make_unique<hourdata>();
    std::string base = std::string(GNSS_SHARED_DATA) + "/rinex/";
    std::string o = base + "derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx";
    std::string n = base + "2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz";
    if (readrnx(o.c_str(), 1, "", &d->obs, d->nav.get(), nullptr) <= 0 ||
        readrnx(n.c_str(), 1, "", &d->obs, d->nav.get(), nullptr) <= 0) {
        fprintf(stderr, "no ESBC data under %s\n", base.c_str());
        return nullptr;
    }
    uniqnav(d->nav.get());
    sortobs(&d->obs);
    const auto& v = d->obs.data;
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j < v.size() && std::fabs(timediff(v[j].time, v[i].time)) < 0.025) j++;
        d->epochs.emplace_back(static_cast<int>(i), static_cast<int>(j - i));
        i = j;
    }
    return d.get();
}

void run(benchmark::State& state, int sys) {
    const hourdata* d = load();
    if (!d) {
        state.SkipWithError("no ESBC data");
        return;
    }
    prcopt opt = prcopt_default;
    opt.navsysbits = sys;
    solrec sol{};
    auto ssat = std::make_unique<satstatrec[]>(MAXSAT);
    double azel[2 * MAXSATPOS];
    char msg[MAXPNTMSG];
    size_t k = 0;
    int64_t solved = 0;
    for (auto _ : state) {
        const auto& e = d->epochs[k];
        solved += pntpos(d->obs.data.data() + e.first, e.second, d->nav.get(), &opt, &sol, azel,
                         ssat.get(), msg);
        benchmark::DoNotOptimize(sol);
        if (++k == d->epochs.size()) k = 0;
    }
    state.counters["epochs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["solved"] = static_cast<double>(solved) / state.iterations();
}

void BM_pntpos_gps(benchmark::State& state) { run(state, SYS_GPS); }
void BM_pntpos_default(benchmark::State& state) { run(state, prcopt_default.navsysbits); }
void BM_pntpos_all(benchmark::State& state) { run(state, SYS_ALL); }

}  // namespace

BENCHMARK(BM_pntpos_gps);
BENCHMARK(BM_pntpos_default);
BENCHMARK(BM_pntpos_all);
