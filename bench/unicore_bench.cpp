// Unicore decoder throughput on one core. No recorded log is at hand, so the
// benchmark builds one from the message layouts: per second one obsvmb
// message of 60 observations (GPS, GLONASS, Galileo, BeiDou on two signals
// each) and, every 30 s, GPS, BeiDou and Galileo ephemerides; about 20 MB
// in a temporary file read through the front door's file input, and the
// byte input over the same bytes in memory. Throughput is bytes of log per
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bits.h"
#include "rawbench.h"
#include "receivers/lefield.h"
#include "receivers/raw.h"

namespace {

void put_frame(std::vector<uint8_t>& out, int id, const std::vector<uint8_t>& body, int week,
               uint32_t ms)
{
    uint8_t h[24] = {0xAA, 0x44, 0xB5};
    le_set_u2(h + 4, static_cast<uint16_t>(id));
    le_set_u2(h + 6, static_cast<uint16_t>(body.size()));
    h[9] = 180;
    le_set_u2(h + 10, static_cast<uint16_t>(week));
    le_set_u4(h + 12, ms);
    size_t at = out.size();
    out.insert(out.end(), h, h + 24);
    out.insert(out.end(), body.begin(), body.end());
    uint8_t crc[4];
    le_set_u4(crc, rtk_crc32(out.data() + at, static_cast<int>(out.size() - at)));
    out.insert(out.end(), crc, crc + 4);
}

std::vector<uint8_t> make_log(size_t target)
{
    std::vector<uint8_t> out;
    const int sys[4] = {0, 1, 3, 4};     // GPS, GLONASS, Galileo, BeiDou
    const int sig[4][2] = {{0, 9}, {0, 5}, {1, 12}, {0, 17}};
    for (uint32_t s = 0; out.size() < target; s++) {
        std::vector<uint8_t> b(4 + 40 * 60, 0);
        le_set_u4(b.data(), 60);
        for (int i = 0; i < 60; i++) {
            uint8_t* r = b.data() + 4 + 40 * i;
            int k = i / 15, prn = i % 15 / 2 + 1 + (i % 2) * 8;
            le_set_u2(r, 7);
            le_set_u2(r + 2, static_cast<uint16_t>(k == 1 ? prn + 37 : prn));
            le_set_r8(r + 4, 2.1e7 + 1000.0 * i + s);
            le_set_r8(r + 12, 1.1e8 + 5000.0 * i + 5.0 * s);
            le_set_u2(r + 20, 300);
            le_set_u2(r + 22, 20);
            le_set_r4(r + 24, -1000.0f + i);
            le_set_u2(r + 28, 4500);
            le_set_r4(r + 32, static_cast<float>(s));
            uint32_t st = (static_cast<uint32_t>(sys[k]) << 16) |
                          (static_cast<uint32_t>(sig[k][i % 2]) << 21) | (1u << 10) | (1u << 12);
            le_set_u4(r + 36, st);
        }
        put_frame(out, 12, b, 2300, (s % 604800) * 1000);
        if (s % 30 == 0) {
            std::vector<uint8_t> e(232, 0);
            le_set_u4(e.data(), 5);
            le_set_r8(e.data() + 32, s % 604800);
            le_set_r8(e.data() + 40, 2.656e7);
            le_set_r8(e.data() + 164, s % 604800);
            put_frame(out, 106, std::vector<uint8_t>(e.begin(), e.begin() + 224), 2300,
                      (s % 604800) * 1000);
            le_set_u4(e.data(), 20);
            put_frame(out, 108, e, 2300, (s % 604800) * 1000);
            std::vector<uint8_t> g(220, 0);
            le_set_u4(g.data(), 11);
            le_set_u4(g.data() + 24, s % 604800);
            le_set_r8(g.data() + 28, 5440.6);
            put_frame(out, 109, g, 2300, (s % 604800) * 1000);
        }
    }
    return out;
}

void BM_UnicoreFile(benchmark::State& state)
{
    std::vector<uint8_t> data = make_log(20u << 20);
    FILE* fp = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), fp);
    std::unique_ptr<rawctr, rawbench::RawFree> raw(new rawctr{});
    long epochs = 0, errors = 0;
    for (auto _ : state) {
        init_raw(raw.get(), STRFMT_UNICORE);
        std::rewind(fp);
        int stat;
        while ((stat = input_rawf(raw.get(), STRFMT_UNICORE, fp)) != -2) {
            epochs += stat == 1;
            errors += stat == -1;
        }
        free_raw(raw.get());
    }
    std::fclose(fp);
    if (errors) state.SkipWithError("frames refused");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["epochs"] = static_cast<double>(epochs) / static_cast<double>(state.iterations());
}

void BM_UnicoreByte(benchmark::State& state)
{
    rawbench::byte_input_data(state, STRFMT_UNICORE, make_log(20u << 20));
}

} // namespace

BENCHMARK(BM_UnicoreFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnicoreByte)->Unit(benchmark::kMillisecond);
