// SkyTraq decoder throughput on one core: the recorded Venus log (raw L1
// epochs, channel and receiver status, subframes; JSON text in front)
// repeated to about 20 MB, and a synthetic log of extended raw
// measurements (0xE5, 40 signals of four systems per second, with a 0xDC
// and an acknowledgement), each read through the front door's file input
// from a temporary file. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/bits.h"
#include "rawbench.h"
#include "receivers/befield.h"
#include "receivers/raw.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_frame(Bytes& out, const Bytes& pl)
{
    size_t n = pl.size(), at = out.size();
    out.resize(at + n + 7);
    uint8_t* f = out.data() + at;
    f[0] = 0xA0;
    f[1] = 0xA1;
    be_set_u2(f + 2, static_cast<uint16_t>(n));
    uint8_t cs = 0;
    for (size_t i = 0; i < n; i++) {
        f[4 + i] = pl[i];
        cs ^= pl[i];
    }
    f[4 + n] = cs;
    f[5 + n] = 0x0D;
    f[6 + n] = 0x0A;
}

Bytes make_rawx(size_t target)
{
    Bytes out;
    for (uint32_t s = 0; out.size() < target; s++) {
        Bytes dc(10, 0);
        dc[0] = 0xDC;
        dc[1] = static_cast<uint8_t>(s);
        be_set_u2(&dc[2], 2300);
        be_set_u4(&dc[4], 1000 * s);
        put_frame(out, dc);
        const int n = 40;
        Bytes p(14 + 31 * n, 0);
        p[0] = 0xE5;
        p[2] = static_cast<uint8_t>(s);
        be_set_u2(&p[3], 2300);
        be_set_u4(&p[5], 1000 * s);
        p[13] = n;
        for (int i = 0; i < n; i++) {
            uint8_t* q = &p[14 + 31 * i];
            static const int gnss[4] = {0, 2, 3, 5};
            int sys = gnss[i % 4];
            q[0] = static_cast<uint8_t>(sys | ((i / 20 ? (sys == 2 ? 2 : 4) : 0) << 4));
            q[1] = static_cast<uint8_t>(1 + (i / 4) % 10);
            q[2] = 7;
            q[3] = static_cast<uint8_t>(30 + i % 20);
            be_set_r8(q + 4, 2.0e7 + 1000.0 * i + s);
            be_set_r8(q + 12, 1.0e8 + 5000.0 * i + s);
            be_set_r4(q + 20, static_cast<float>(-1000.0 + i));
            q[28] = 7;
        }
        put_frame(out, p);
        put_frame(out, {0x83, 0x09});
    }
    return out;
}

void BM_StqFileVenus(benchmark::State& state)
{
    rawbench::file_input(state, STRFMT_STQ, "raw/skytraq/skytraq-bin.log");
}

void BM_StqFileRawx(benchmark::State& state)
{
    static const Bytes data = make_rawx(20u << 20);
    rawbench::file_input_data(state, STRFMT_STQ, data);
}

} // namespace

BENCHMARK(BM_StqFileVenus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StqFileRawx)->Unit(benchmark::kMillisecond);
