// Per-satellite measurement models: range, azimuth/elevation, troposphere.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/frames.h"
#include "orbit/models.h"
#include "core/satellite.h"

namespace {

const double kPos[3] = {35.7 * D2R, 139.7 * D2R, 50.0};

// A ring of satellite positions at GPS altitude around the receiver.
struct sats {
    double rs[32][3];
    double rr[3];
    sats() {
        pos2ecef(kPos, rr);
        for (int i = 0; i < 32; i++) {
            double p[3] = {(-60.0 + 4.0 * i) * D2R, (100.0 + 2.5 * i) * D2R, 20200e3};
            pos2ecef(p, rs[i]);
        }
    }
};

void BM_geodist(benchmark::State& state) {
    sats s;
    double e[3];
    int i = 0;
    for (auto _ : state) {
        double r = geodist(s.rs[i], s.rr, e);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(e);
        i = (i + 1) & 31;
    }
}
BENCHMARK(BM_geodist);

void BM_satazel(benchmark::State& state) {
    sats s;
    double e[32][3], azel[2];
    for (int i = 0; i < 32; i++) geodist(s.rs[i], s.rr, e[i]);
    int i = 0;
    for (auto _ : state) {
        double el = satazel(kPos, e[i], azel);
        benchmark::DoNotOptimize(el);
        benchmark::DoNotOptimize(azel);
        i = (i + 1) & 31;
    }
}
BENCHMARK(BM_satazel);

void BM_tropmodel(benchmark::State& state) {
    double azel[2] = {1.0, 0.3};
    gnsstime t = {};
    for (auto _ : state) {
        double d = tropmodel(t, kPos, azel, 0.7);
        benchmark::DoNotOptimize(d);
        azel[1] = azel[1] < 1.5 ? azel[1] + 0.01 : 0.1;
    }
}
BENCHMARK(BM_tropmodel);

void BM_tropmapf(benchmark::State& state) {
    double azel[2] = {1.0, 0.3}, mw;
    gnsstime t = gpst2time(2112, 345600.0);
    for (auto _ : state) {
        double m = tropmapf(t, kPos, azel, &mw);
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(mw);
        azel[1] = azel[1] < 1.5 ? azel[1] + 0.01 : 0.1;
    }
}
BENCHMARK(BM_tropmapf);

}  // namespace
