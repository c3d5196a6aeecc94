// The antenna delta in force at an epoch (antdelat) per call, with range(0)
// changes in the session: a run of that many short files whose headers give
// other antenna heights. More files should not cost more an epoch.
#include <memory>
#include <vector>

#include "engine/rtkstate.h"
#include "post/postpos_state.h"
#include "postposbench.h"

namespace {

void BM_antdelat(benchmark::State& state) {
    postsession& S = pps();
    const gnsstime t0 = gpst2time(2112, 345600.0);
    const int nfile = static_cast<int>(state.range(0));
    constexpr double FILE_S = 900.0;  // 15-minute files
    for (int rcv = 0; rcv < 2; rcv++) {
        S.antdels[rcv].clear();
        for (int j = 0; j < nfile; j++) {
            antdelta a{};
            a.time = timeadd(t0, FILE_S * j);
            a.enu[2] = 1.0 + 0.001 * (j % 2);
            S.antdels[rcv].push_back(a);
        }
    }
    auto rtk = std::make_unique<rtkctr>();
    obsrec obs[2] = {};
    obs[0].rcv = 1;
    obs[1].rcv = 2;
    double dt = 0.0;
    for (auto _ : state) {
        obs[0].time = obs[1].time = timeadd(t0, dt);
        antdelat(S, obs, 2, rtk.get());
        benchmark::DoNotOptimize(rtk->opt.antdel[0][2]);
        dt += 1.0;  // 1 Hz epochs through the session
        if (dt >= FILE_S * nfile) dt = 0.0;
    }
    S.antdels[0].clear();
    S.antdels[1].clear();
}
BENCHMARK(BM_antdelat)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
