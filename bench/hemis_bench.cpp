// Hemisphere binary decoder throughput on one core. No recorded log is at
// hand, so synthetic ones are built as a receiver logs them: per second a
// raw measurement message (76 with 12 GPS channels on L1 C/A and L2 P, or
// 96 with 12 L1 records), a position (1) and an SBAS message (80); every
// 30 s the ionosphere/UTC message (94). About 20 MB each, read through the
// front door's file input from a temporary file; the 76 log also fed byte by
// byte from memory. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "rawbench.h"
#include "receivers/lefield.h"
#include "receivers/raw.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_frame(Bytes& out, int id, const Bytes& data)
{
    size_t n = data.size(), at = out.size();
    out.resize(at + n + 12);
    uint8_t* f = out.data() + at;
    std::memcpy(f, "$BIN", 4);
    le_set_u2(f + 4, static_cast<uint16_t>(id));
    le_set_u2(f + 6, static_cast<uint16_t>(n));
    uint16_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        f[8 + i] = data[i];
        sum = static_cast<uint16_t>(sum + data[i]);
    }
    le_set_u2(f + 8 + n, sum);
    f[10 + n] = 0x0D;
    f[11 + n] = 0x0A;
}

Bytes make_log(size_t target, int rawid)
{
    Bytes out;
    for (int s = 0; out.size() < target; s++) {
        double tow = 100000.0 + s;
        Bytes d76(448, 0);
        le_set_r8(&d76[0], tow);
        le_set_u2(&d76[8], 2300);
        for (int ch = 0; ch < 12; ch++) {
            le_set_u4(&d76[340 + 4 * ch], static_cast<uint32_t>(ch + 1) | ((80000u + 97u * ch + s) << 13));
            for (int blk : {16, 160}) {
                uint8_t* q = &d76[blk + 12 * ch];
                le_set_u4(q, (400u + ch) | (static_cast<uint32_t>(s / 50) << 24));
                le_set_u4(q + 4, (static_cast<uint32_t>(s * 7919 + ch) << 25) | (123456u << 1));
                le_set_u4(q + 8, (static_cast<uint32_t>(s * 104729 + ch * 31) << 16) | (1000u + ch));
            }
        }
        if (rawid == 76) put_frame(out, 76, d76);
        Bytes d96(300, 0);
        le_set_u2(&d96[2], 2300);
        le_set_r8(&d96[4], tow);
        for (int i = 0; i < 12; i++) {
            uint8_t* q = &d96[12 + 24 * i];
            le_set_u4(q, static_cast<uint32_t>(i + 1) | (180u << 8));
            le_set_u4(q + 4, static_cast<uint32_t>(1 + 16 * (1000 * i + s)));
            le_set_r8(q + 8, 2.1e7 + 1000.0 * i + s);
            le_set_r8(q + 16, 2.1e7 + 1000.0 * i + s + 0.25);
        }
        if (rawid == 96) put_frame(out, 96, d96);
        Bytes d1(52, 0);
        le_set_u2(&d1[2], 2300);
        le_set_r8(&d1[4], tow);
        put_frame(out, 1, d1);
        Bytes d80(40, 0x5A);
        le_set_u2(&d80[0], 129);
        le_set_u4(&d80[4], static_cast<uint32_t>(tow));
        put_frame(out, 80, d80);
        if (s % 30 == 0) put_frame(out, 94, Bytes(96, 1));
    }
    return out;
}

const Bytes& log_data(int rawid)
{
    static const Bytes d76 = make_log(20u << 20, 76), d96 = make_log(20u << 20, 96);
    return rawid == 76 ? d76 : d96;
}

void BM_CresFile76(benchmark::State& state) { rawbench::file_input_data(state, STRFMT_CRES, log_data(76)); }
void BM_CresFile96(benchmark::State& state) { rawbench::file_input_data(state, STRFMT_CRES, log_data(96)); }
void BM_CresByte76(benchmark::State& state) { rawbench::byte_input_data(state, STRFMT_CRES, log_data(76)); }

} // namespace

BENCHMARK(BM_CresFile76)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CresFile96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CresByte76)->Unit(benchmark::kMillisecond);
