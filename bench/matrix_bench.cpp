// Speed of the per-epoch estimation kernels: products, inversion, filter.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/matrix.h"

static std::vector<double> pseudo(int n, unsigned seed) {
    std::vector<double> v(n);
    for (double& a : v) {
        seed = seed * 1103515245u + 12345u;
        a = (double)((seed >> 16) % 2001) / 1000.0 - 1.0;
    }
    return v;
}

static void BM_matmul(benchmark::State& st, const char* tr) {
    int n = (int)st.range(0);
    auto A = pseudo(n * n, 1), B = pseudo(n * n, 2);
    std::vector<double> C(n * n);
    for (auto _ : st) {
        matmul(tr, n, n, n, A.data(), B.data(), C.data());
        benchmark::DoNotOptimize(C.data());
    }
}
BENCHMARK_CAPTURE(BM_matmul, NN, "NN")->Arg(6)->Arg(40);
BENCHMARK_CAPTURE(BM_matmul, TN, "TN")->Arg(6)->Arg(40);
BENCHMARK_CAPTURE(BM_matmul, NT, "NT")->Arg(6)->Arg(40);

static void BM_matinv(benchmark::State& st) {
    int n = (int)st.range(0);
    auto A = pseudo(n * n, 3);
    for (int i = 0; i < n; i++) A[i + i * n] += n;
    std::vector<double> B(n * n);
    for (auto _ : st) {
        B = A;
        benchmark::DoNotOptimize(matinv(B.data(), n));
    }
}
BENCHMARK(BM_matinv)->Arg(6)->Arg(40);

// A relative-positioning sized update: n states, all active, m measurements.
static void BM_filter(benchmark::State& st) {
    int n = (int)st.range(0), m = (int)st.range(1);
    std::vector<double> x(n, 1.0), P(n * n, 0.0), R(m * m, 0.0);
    for (int i = 0; i < n; i++) P[i + i * n] = 100.0;
    for (int i = 0; i < m; i++) R[i + i * m] = 0.01;
    auto H = pseudo(n * m, 4), v = pseudo(m, 5);
    std::vector<double> xw(n), Pw(n * n);
    for (auto _ : st) {
        xw = x;
        Pw = P;
        benchmark::DoNotOptimize(filter(xw.data(), Pw.data(), H.data(), v.data(), R.data(), n, m));
    }
}
BENCHMARK(BM_filter)->Args({9, 8})->Args({60, 40})->Args({120, 60});
