// Broadcast satellite position and clock per call.
#include <benchmark/benchmark.h>

#include <memory>

#include "orbit/ephemeris.h"
#include "orbit/ephsel.h"
#include "core/records.h"
#include "core/satellite.h"

namespace {

const gnsstime T0 = gpst2time(2112, 345600.0);

ephrec keplerian(int sat, double dtoe) {
    ephrec eph{};
    eph.sat = sat;
    eph.a = 26560e3;
    eph.e = 0.01;
    eph.i0 = 0.96;
    eph.omg0 = 1.2 + 0.1 * sat;
    eph.omg = 0.5;
    eph.m0 = 0.3 * sat;
    eph.deln = 4.5e-9;
    eph.omgd = -8e-9;
    eph.crs = 20.0, eph.crc = 200.0, eph.cus = 5e-6, eph.cuc = 1e-6, eph.cis = 1e-7;
    eph.toe = eph.toc = timeadd(T0, dtoe);
    eph.toes = 345600.0 + dtoe;
    eph.f0 = 1e-4;
    eph.f1 = 1e-11;
    return eph;
}

// Keplerian position and clock of one record.
void BM_eph2pos(benchmark::State& state) {
    ephrec eph = keplerian(5, 0.0);
    double rs[3], dts, var;
    double dt = 0.0;
    for (auto _ : state) {
        eph2pos(timeadd(T0, dt), &eph, rs, &dts, &var);
        benchmark::DoNotOptimize(rs);
        benchmark::DoNotOptimize(dts);
        dt += 0.5;
        if (dt > 3600.0) dt = 0.0;
    }
}
BENCHMARK(BM_eph2pos);

// GLONASS position 900 s from the reference time (15 integration steps).
void BM_geph2pos_900s(benchmark::State& state) {
    gephrec g{};
    g.sat = satno(SYS_GLO, 1);
    g.toe = T0;
    g.pos[0] = 10908942.38281, g.pos[1] = -2885726.074219, g.pos[2] = 22883539.55078;
    g.vel[0] = 1407.806396484, g.vel[1] = 2795.855522156, g.vel[2] = -316.9984817505;
    double rs[3], dts, var;
    for (auto _ : state) {
        geph2pos(timeadd(T0, 900.0), &g, rs, &dts, &var);
        benchmark::DoNotOptimize(rs);
    }
}
BENCHMARK(BM_geph2pos_900s);

// Selection among range(0) days of GPS records (32 satellites, every 2 h)
// plus position, velocity, clock and drift: what one satellite of an epoch
// costs. The lists of longer runs should not cost more a call.
void BM_ephpos_gps_day(benchmark::State& state) {
    auto nav = std::make_unique<navset>();
    const int nrec = 12 * static_cast<int>(state.range(0)) + 1;
    for (int k = 0; k < nrec; k++)
        for (int prn = 1; prn <= 32; prn++) nav->eph.push_back(keplerian(prn, 7200.0 * (k - nrec / 2)));
    double rs[6], dts[2], var;
    int svh, prn = 1;
    for (auto _ : state) {
        int ok = ephpos(timeadd(T0, 100.0), T0, prn, nav.get(), -1, rs, dts, &var, &svh);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(rs);
        prn = prn % 32 + 1;
    }
}
BENCHMARK(BM_ephpos_gps_day)->Arg(1)->Arg(7)->Arg(28);

// Broadcast clock alone (the transmission-time step).
void BM_ephclk_gps_day(benchmark::State& state) {
    auto nav = std::make_unique<navset>();
    for (int k = 0; k < 13; k++)
        for (int prn = 1; prn <= 32; prn++) nav->eph.push_back(keplerian(prn, 7200.0 * k - 43200.0));
    double dts;
    int prn = 1;
    for (auto _ : state) {
        int ok = ephclk(timeadd(T0, 100.0), T0, prn, nav.get(), &dts);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(dts);
        prn = prn % 32 + 1;
    }
}
BENCHMARK(BM_ephclk_gps_day);

}  // namespace
