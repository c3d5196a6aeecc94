// NVS BINR decoder throughput on one core. No recorded log is at hand, so a
// synthetic one is built as a receiver logs it: per second a raw
// measurement message (0xF5, 20 GPS/GLONASS/SBAS blocks, DLE bytes doubled
// where the values hold them), and every 30 s a GPS ephemeris (0xF7), the
// ionosphere (0x4A) and time parameters (0x4B); about 20 MB, read through the
// front door's file input from a temporary file and fed byte by byte from
// memory. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "rawbench.h"
#include "receivers/lefield.h"
#include "receivers/raw.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Frame of a message whose bytes from the id on are m (DLE doubled).
void put_frame(Bytes& out, const Bytes& m)
{
    out.push_back(0x10);
    for (size_t i = 0; i < m.size(); i++) {
        out.push_back(m[i]);
        if (i > 0 && m[i] == 0x10) out.push_back(0x10);
    }
    out.push_back(0x10);
    out.push_back(0x03);
}

Bytes make_log(size_t target)
{
    Bytes out;
    for (int s = 0; out.size() < target; s++) {
        const int n = 20;
        Bytes m(1 + 27 + 30 * n, 0);  // id, header, blocks (offsets - 1)
        m[0] = 0xF5;
        le_set_r8(&m[1], 100000.0 * 1000 + 1000.0 * s);
        le_set_u2(&m[9], 2300);
        for (int i = 0; i < n; i++) {
            uint8_t* q = &m[28 + 30 * i];
            q[0] = i < 12 ? 2 : i < 18 ? 1 : 4;
            q[1] = static_cast<uint8_t>(i < 12 ? i + 1 : i < 18 ? i - 11 : i - 17);
            q[2] = static_cast<uint8_t>(i % 14 - 7);
            q[3] = static_cast<uint8_t>(30 + i);
            le_set_r8(q + 4, 1.0e8 + 1234.5 * i + 5000.0 * s);
            le_set_r8(q + 12, 70.0 + 0.1 * i + 1e-6 * s);
            le_set_r8(q + 20, -1000.0 + 10.0 * i);
            q[28] = 0x08;
        }
        put_frame(out, m);
        if (s % 30 == 0) {
            Bytes e(140 - 1, 0x11);
            e[0] = 0xF7;
            e[1] = 1;
            e[2] = 5;
            le_set_u2(&e[129], static_cast<uint16_t>(s / 30));
            le_set_u2(&e[137], 2300);
            put_frame(out, e);
            Bytes ion(34 - 1, 0x22);
            ion[0] = 0x4A;
            put_frame(out, ion);
            Bytes t(25 - 1, 0);
            t[0] = 0x4B;
            put_frame(out, t);
        }
    }
    return out;
}

const Bytes& log_data()
{
    static const Bytes data = make_log(20u << 20);
    return data;
}

void BM_NvsFile(benchmark::State& state) { rawbench::file_input_data(state, STRFMT_NVS, log_data()); }
void BM_NvsByte(benchmark::State& state) { rawbench::byte_input_data(state, STRFMT_NVS, log_data()); }

} // namespace

BENCHMARK(BM_NvsFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NvsByte)->Unit(benchmark::kMillisecond);
