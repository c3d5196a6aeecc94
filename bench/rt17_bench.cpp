// Trimble RT17 decoder throughput on one core. No recorded RT17 log is at
// hand, so the benchmark builds one: 1 Hz RAWDATA epochs of 12 GPS
// satellites with L1 and L2 in the concise form (three pages of up to 244
// record bytes each), a GENOUT message of GSOF position time and ECEF
// position every 10 epochs and a GPS ephemeris every 30, repeated to about
// 20 MB; read through the front door's file and byte inputs. Throughput is
// bytes of log per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "rawbench.h"
#include "receivers/rt17.h"

namespace {

using Bytes = std::vector<uint8_t>;

using rawbench::put_be;
using rawbench::put_be_r4;
using rawbench::put_be_r8;

void packet(Bytes& out, uint8_t type, const Bytes& data)
{
    size_t at = out.size();
    out.push_back(0x02);
    out.push_back(0x20);
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (size_t i = at + 1; i < out.size(); i++) sum += out[i];
    out.push_back(static_cast<uint8_t>(sum));
    out.push_back(0x03);
}

// A record split into pages of at most `chunk` record bytes; head gives the
// page-head bytes of page k of n.
template <class Head>
void pages(Bytes& out, uint8_t type, const Bytes& rec, size_t chunk, Head head)
{
    size_t n = (rec.size() + chunk - 1) / chunk;
    for (size_t k = 0; k < n; k++) {
        Bytes d = head(k, n);
        size_t len = std::min(chunk, rec.size() - k * chunk);
        d.insert(d.end(), rec.begin() + static_cast<long>(k * chunk),
                 rec.begin() + static_cast<long>(k * chunk + len));
        packet(out, type, d);
    }
}

void epoch(Bytes& out, uint32_t tow_ms, uint8_t reply)
{
    Bytes rec;
    put_be_r8(rec, tow_ms);
    put_be_r8(rec, 0.0);
    rec.push_back(12);
    for (int prn = 1; prn <= 12; prn++) {
        rec.push_back(static_cast<uint8_t>(prn));
        rec.push_back(0x40 | 0x10 | 0x01 | 0x20);
        rec.push_back(0x04);
        rec.push_back(30);
        put_be(rec, 180, 2);
        rec.push_back(180);
        put_be_r8(rec, 21000000.0 + 1000.0 * prn);
        put_be_r8(rec, 110356401.25 + prn);
        put_be_r4(rec, -1234.5f);
        rec.push_back(150);
        put_be_r8(rec, 85992006.5 + prn);
        put_be_r4(rec, 3.75f);
    }
    pages(out, 0x57, rec, 244, [&](size_t k, size_t n) {
        return Bytes{0, static_cast<uint8_t>(((k + 1) << 4) | n), reply, 0x01};
    });
}

void genout(Bytes& out, uint32_t tow_ms, uint8_t txn)
{
    Bytes g = {1, 10};
    put_be(g, tow_ms, 4);
    put_be(g, 2300, 2);
    put_be(g, 0, 4);
    g.push_back(3);
    g.push_back(24);
    put_be_r8(g, -2364337.4414);
    put_be_r8(g, 4870285.6211);
    put_be_r8(g, -3360809.6724);
    pages(out, 0x40, g, 20, [&](size_t k, size_t n) {
        return Bytes{txn, static_cast<uint8_t>(k), static_cast<uint8_t>(n - 1)};
    });
}

void ephemeris(Bytes& out, int prn, int iode)
{
    Bytes d(176, 0);
    d[0] = 1;
    d[1] = static_cast<uint8_t>(prn);
    d[2] = 2300 >> 8;
    d[3] = 2300 & 0xFF;
    d[7] = static_cast<uint8_t>(iode);
    packet(out, 0x55, d);
}

const Bytes& rt17_log()
{
    static Bytes log = [] {
        Bytes one;
        for (int s = 0; s < 3600; s++) {
            if (s % 10 == 0) genout(one, 345600000u + 1000u * s, static_cast<uint8_t>(s / 10));
            if (s % 30 == 0) ephemeris(one, s / 30 % 32 + 1, s / 30 % 256);
            epoch(one, 345600000u + 1000u * s, static_cast<uint8_t>(s));
        }
        return rawbench::repeat(one, 20u << 20);
    }();
    return log;
}

void BM_Rt17File(benchmark::State& state) { rawbench::file_input_data(state, STRFMT_RT17, rt17_log()); }
void BM_Rt17Byte(benchmark::State& state) { rawbench::byte_input_data(state, STRFMT_RT17, rt17_log()); }

} // namespace

BENCHMARK(BM_Rt17File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rt17Byte)->Unit(benchmark::kMillisecond);
