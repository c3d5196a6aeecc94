// Carrier frequency and broadcast group delay per call, with range(0) days of
// GLONASS records (24 slots every 30 min) and GPS records (31 satellites
// every 2 h) in the lists: what one observation of an epoch costs. Slot 25
// and G32 are observed but have no record (the case that passes over the
// whole list).
// Longer lists should not cost more a call.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/records.h"
#include "core/satellite.h"
#include "engine/pntpos.h"

namespace {

const gnsstime T0 = gpst2time(2112, 345600.0);

std::unique_ptr<navset> lists(int days) {
    auto nav = std::make_unique<navset>();
    for (int k = 0; k < 48 * days; k++) {
        for (int slot = 1; slot <= 24; slot++) {
            gephrec g{};
            g.sat = satno(SYS_GLO, slot);
            g.frq = slot % 14 - 7;
            g.toe = timeadd(T0, 1800.0 * k);
            g.dtaun = 1e-9 * slot;
            nav->geph.push_back(g);
        }
    }
    for (int k = 0; k < 12 * days; k++) {
        for (int prn = 1; prn <= 31; prn++) {
            ephrec e{};
            e.sat = prn;
            e.toe = timeadd(T0, 7200.0 * k);
            e.tgd[0] = 1e-9 * prn;
            nav->eph.push_back(e);
        }
    }
    return nav;
}

// sat2freq of the 25 observed GLONASS slots in turn.
void BM_sat2freq_glo(benchmark::State& state) {
    auto nav = lists(static_cast<int>(state.range(0)));
    int slot = 1;
    for (auto _ : state) {
        double f = sat2freq(satno(SYS_GLO, slot), CODE_L1C, nav.get());
        benchmark::DoNotOptimize(f);
        slot = slot % 25 + 1;
    }
}
BENCHMARK(BM_sat2freq_glo)->Arg(1)->Arg(28)->Arg(365);

// sat2freq of the observed slot without a record alone.
void BM_sat2freq_glo_norecord(benchmark::State& state) {
    auto nav = lists(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        double f = sat2freq(satno(SYS_GLO, 25), CODE_L1C, nav.get());
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_sat2freq_glo_norecord)->Arg(1)->Arg(28)->Arg(365);

// gettgd of the 25 GLONASS slots and 32 GPS satellites in turn.
void BM_gettgd(benchmark::State& state) {
    auto nav = lists(static_cast<int>(state.range(0)));
    int k = 0;
    for (auto _ : state) {
        int sat = k < 25 ? satno(SYS_GLO, k + 1) : satno(SYS_GPS, k - 24);
        double d = gettgd(sat, nav.get(), 0);
        benchmark::DoNotOptimize(d);
        k = (k + 1) % 57;
    }
}
BENCHMARK(BM_gettgd)->Arg(1)->Arg(28)->Arg(365);

}  // namespace
