// BINEX decoder throughput on one core. No recorded BINEX log is at hand,
// so the benchmark builds one: 1 Hz epochs of record 0x7F-05 with 12 GPS
// satellites of three signals and 8 GLONASS and 4 Galileo satellites of
// two, a site record 0x00 and a GPS ephemeris record 0x01-01 every 30
// epochs, repeated to about 20 MB; read through the front door's file and
// byte inputs. Throughput is bytes of log per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/bits.h"
#include "rawbench.h"
#include "receivers/binex.h"

namespace {

using Bytes = std::vector<uint8_t>;

using rawbench::put_be;
using rawbench::put_be_r8;

// A forward record with the checksum its length calls for.
void record(Bytes& out, uint8_t id, const Bytes& msg)
{
    Bytes f = {0xE2, id};
    size_t n = msg.size();
    if (n < 0x80) {
        f.push_back(static_cast<uint8_t>(n));
    } else {
        f.push_back(static_cast<uint8_t>(0x80 | (n >> 7)));
        f.push_back(static_cast<uint8_t>(n & 0x7F));
    }
    f.insert(f.end(), msg.begin(), msg.end());
    if (f.size() <= 128) {
        uint8_t x = 0;
        for (size_t i = 1; i < f.size(); i++) x ^= f[i];
        f.push_back(x);
    } else {
        put_be(f, rtk_crc16(f.data() + 1, static_cast<int>(f.size() - 1)), 2);
    }
    out.insert(out.end(), f.begin(), f.end());
}

// One observation: signal code, flag byte F0 (with F2 for GLONASS), SNR,
// range form of the first or a later observation, phase, Doppler.
void observation(Bytes& m, int sig, bool first, int fcn, uint32_t r)
{
    bool glo = fcn > -10;
    m.push_back(static_cast<uint8_t>(0x80 | sig));
    m.push_back(static_cast<uint8_t>(glo ? 0x80 | 0x04 : 0x04));
    if (glo) m.push_back(static_cast<uint8_t>(((fcn & 0x0F) << 2) | 2));
    m.push_back(110);
    if (first) put_be(m, (static_cast<uint64_t>(r) << 6) | 17, 5);
    else put_be(m, 1234, 2);
    put_be(m, 0x012345, 3);
    put_be(m, 0xFF0000, 3);
}

Bytes epoch(uint32_t minutes, uint16_t ms)
{
    Bytes m = {0x05};
    put_be(m, minutes, 4);
    put_be(m, ms, 2);
    m.push_back(24 - 1);
    for (int k = 0; k < 24; k++) {
        int sc = k < 12 ? 0 : k < 20 ? 1 : 3;
        int prn = k < 12 ? k + 1 : k < 20 ? k - 11 : k - 19;
        int nobs = sc == 0 ? 3 : 2;
        m.push_back(static_cast<uint8_t>(prn));
        m.push_back(static_cast<uint8_t>((nobs << 4) | sc));
        int fcn = sc == 1 ? (k % 13) - 7 : -10;
        const int sig[3][3] = {{1, 3, 10}, {1, 11, 0}, {2, 7, 0}};
        const int* s = sig[sc == 0 ? 0 : sc == 1 ? 1 : 2];
        for (int i = 0; i < nobs; i++) observation(m, s[i], i == 0, fcn, 328126929u + 1000u * k);
    }
    return m;
}

Bytes site(uint32_t minutes)
{
    Bytes m;
    put_be(m, minutes, 4);
    m.push_back(0);
    m.push_back(1);
    const char* name = "BNCH";
    m.push_back(0x08);
    m.push_back(4);
    m.insert(m.end(), name, name + 4);
    m.push_back(0x1F);
    put_be_r8(m, 1.5);
    put_be_r8(m, 0.0);
    put_be_r8(m, 0.0);
    return m;
}

Bytes gps_eph(int prn, int iode)
{
    Bytes m(128, 0);
    m[0] = 0x01;
    m[1] = static_cast<uint8_t>(prn - 1);
    m[2] = 2300 >> 8;
    m[3] = 2300 & 0xFF;
    m[35] = static_cast<uint8_t>(iode);
    m[19] = static_cast<uint8_t>(iode);
    return m;
}

const Bytes& binex_log()
{
    static Bytes log = [] {
        Bytes one;
        const uint32_t min0 = 23000000;
        for (int s = 0; s < 3600; s++) {
            if (s % 30 == 0) {
                record(one, 0x00, site(min0 + s / 60));
                record(one, 0x01, gps_eph(s / 30 % 32 + 1, s / 30));
            }
            record(one, 0x7F, epoch(min0 + s / 60, static_cast<uint16_t>((s % 60) * 1000)));
        }
        return rawbench::repeat(one, 20u << 20);
    }();
    return log;
}

void BM_BinexFile(benchmark::State& state) { rawbench::file_input_data(state, STRFMT_BINEX, binex_log()); }
void BM_BinexByte(benchmark::State& state) { rawbench::byte_input_data(state, STRFMT_BINEX, binex_log()); }

} // namespace

BENCHMARK(BM_BinexFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinexByte)->Unit(benchmark::kMillisecond);
