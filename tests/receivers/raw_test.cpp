// Receiver front door: set-up, release, dispatch of formats without a
// decoder, and the shared framing, epoch and lock-time helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/timesys.h"
#include "core/trace.h"
#include "novatel_testutil.h"
#include "receivers/raw.h"
#include "recv_testutil.h"
#include "ubx_testutil.h"

using rcvtest::make_raw;
using rcvtest::RawPtr;
using rcvtest::TmpFile;

TEST(RawFrontDoor, FormatTableNamesEveryNumber)
{
    const char* expect[] = {"RTCM 2", "RTCM 3", "NovAtel OEM7", "------",
                            "u-blox UBX", "Swift Navigation SBP", "Hemisphere",
                            "SkyTraq", "Javad GREIS", "NVS BINR", "BINEX",
                            "Trimble RT17", "Septentrio SBF", "------", "Unicore",
                            "RINEX", "SP3", "RINEX CLK", "SBAS", "NMEA 0183"};
    int n = 0;
    while (formatstrs[n]) n++;
    ASSERT_EQ(n, 20);
    for (int i = 0; i < n; i++) EXPECT_STREQ(formatstrs[i], expect[i]) << i;
}

TEST(RawFrontDoor, InitSetsEmptyTablesAndFreeReleases)
{
    rawctr* raw = new rawctr{};
    ASSERT_EQ(init_raw(raw, 3), 1);
    EXPECT_EQ(raw->format, 3);
    EXPECT_EQ(raw->tod, -1);
    EXPECT_EQ(raw->nbyte, 0);
    EXPECT_EQ(raw->rcv_data, nullptr);
    ASSERT_EQ(raw->nav.eph.size(), 2u * MAXSAT);
    ASSERT_EQ(raw->nav.geph.size(), 27u);
    ASSERT_EQ(raw->nav.seph.size(), 78u);
    ASSERT_EQ(raw->nav.alm.size(), static_cast<size_t>(MAXSAT));
    for (const auto& e : raw->nav.eph) {
        EXPECT_EQ(e.sat, 0);
        EXPECT_EQ(e.iode, -1);
        EXPECT_EQ(e.iodc, -1);
    }
    for (const auto& g : raw->nav.geph) EXPECT_EQ(g.iode, -1);
    for (const auto& a : raw->nav.alm) {
        EXPECT_EQ(a.sat, 0);
        EXPECT_EQ(a.svh, -1);
    }
    EXPECT_TRUE(raw->obs.data.empty());
    EXPECT_GE(raw->obs.data.capacity(), static_cast<size_t>(MAXOBS));
    EXPECT_GE(raw->obuf.data.capacity(), static_cast<size_t>(MAXOBS));

    free_raw(raw);
    EXPECT_TRUE(raw->nav.eph.empty());
    EXPECT_EQ(raw->nav.eph.capacity(), 0u);
    EXPECT_EQ(raw->obs.data.capacity(), 0u);
    free_raw(raw);  // twice is harmless
    delete raw;
}

TEST(RawFrontDoor, FormatsWithoutDecoder)
{
    for (int fmt : {0, 1, 3, 13, 15, 16, 19, 42, -1}) {
        RawPtr raw = make_raw(fmt);
        EXPECT_EQ(input_raw(raw.get(), fmt, 0xB5), 0) << fmt;
        TmpFile f("\xB5\x62\x02\x15");
        EXPECT_EQ(input_rawf(raw.get(), fmt, f.fp), -2) << fmt;
    }
}

TEST(RawFrontDoor, SyncSearchInFileStretches)
{
    const uint8_t sync[2] = {0xB5, 0x62};
    RawPtr raw = make_raw(3);
    // Two stretches of RAW_SYNCSEARCH bytes without a start, three bytes, a
    // start, then the end of the file.
    std::string bytes(2 * RAW_SYNCSEARCH + 3, 'x');
    bytes += "\xB5\x62";
    TmpFile f(bytes);
    EXPECT_EQ(raw_syncf(raw.get(), f.fp, sync, 2, 0), 0);
    EXPECT_EQ(raw_syncf(raw.get(), f.fp, sync, 2, 0), 0);
    EXPECT_EQ(raw_syncf(raw.get(), f.fp, sync, 2, 0), 1);
    EXPECT_EQ(raw->nbyte, 2);
    EXPECT_EQ(raw->buff[0], 0xB5);
    EXPECT_EQ(raw->buff[1], 0x62);
    raw->nbyte = 0;
    EXPECT_EQ(raw_syncf(raw.get(), f.fp, sync, 2, 0), -2);
}

TEST(RawFrontDoor, SyncInStreamNeedsEveryStartByteInOrder)
{
    const uint8_t sync[3] = {0xAA, 0x44, 0x12};
    RawPtr raw = make_raw(3);
    const uint8_t in[] = {0xAA, 0x44, 0xAA, 0x44, 0x12};
    int found = -1;
    for (int i = 0; i < 5; i++) {
        if (raw_sync(raw.get(), in[i], sync, 3)) found = i;
    }
    EXPECT_EQ(found, 4);
    EXPECT_EQ(raw->nbyte, 3);
}

TEST(RawFrontDoor, EpochRecordsAndNewEpoch)
{
    RawPtr raw = make_raw(3);
    gnsstime t0 = gpst2time(2200, 100.0);
    obsrec* r = raw_obsrec(raw.get(), t0, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sat, 5);
    EXPECT_EQ(raw_obsrec(raw.get(), t0, 5), r);  // same satellite: same record
    for (int s = 6; s < 6 + MAXOBS - 1; s++) ASSERT_NE(raw_obsrec(raw.get(), t0, s), nullptr);
    EXPECT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    const long dropped = obs_overflow_count();
    EXPECT_EQ(raw_obsrec(raw.get(), t0, 150), nullptr);  // the 97th satellite
    EXPECT_EQ(obs_overflow_count() - dropped, 1);       // counted for the program's warning

    raw_newepoch(raw.get(), timeadd(t0, 1e-10));  // within 1e-9 s: same epoch
    EXPECT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    raw_newepoch(raw.get(), timeadd(t0, 1e-8));
    EXPECT_TRUE(raw->obs.data.empty());
}

TEST(RawFrontDoor, LockTimeSlips)
{
    RawPtr raw = make_raw(3);
    gnsstime t0 = gpst2time(2200, 100.0);
    // {seconds since the previous observation, lock time, slip expected}
    struct Case { double dt, lock; int slip; };
    const Case cases[] = {
        {0.0, 10.0, 1},   // first observation of the signal
        {1.0, 11.0, 0},   // lock grew by the elapsed second
        {1.0, 11.96, 0},  // grew by 0.96 s: within the 0.05 s margin
        {1.0, 12.0, 1},   // grew by 0.04 s in a second: lock was lost
        {1.0, 0.5, 1},    // lock time restarted
        {5.0, 5.6, 0},    // 5 s gap, lock grew by 5.1 s: kept
    };
    gnsstime t = t0;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        t = timeadd(t, cases[i].dt);
        raw->time = t;
        EXPECT_EQ(raw_lockslip(raw.get(), 12, 1, cases[i].lock), cases[i].slip) << i;
    }
    EXPECT_EQ(raw_lockslip(raw.get(), 0, 1, 1.0), 0);
    EXPECT_EQ(raw_lockslip(raw.get(), 12, NSLOT, 1.0), 0);
}

TEST(RawFrontDoor, OptionsBySubstring)
{
    RawPtr raw = make_raw(3);
    std::snprintf(raw->opt, sizeof(raw->opt), "-EPHALL -TADJ=0.1");
    EXPECT_NE(raw_opt(raw.get(), "-EPHALL"), nullptr);
    const char* p = raw_opt(raw.get(), "-TADJ=");
    ASSERT_NE(p, nullptr);
    double tadj = 0.0;
    EXPECT_EQ(std::sscanf(p, "-TADJ=%lf", &tadj), 1);
    EXPECT_DOUBLE_EQ(tadj, 0.1);
    EXPECT_EQ(raw_opt(raw.get(), "-GALINAV"), nullptr);
}

// ---- the byte input's fast path ---------------------------------------------

namespace {

// A frame of a format whose byte decoder sets nfast, giving status st at
// its last byte and nothing before; direct: the decoder's own byte entry,
// name: its trace name.
struct FastFrame {
    int format;
    rcvtest::Bytes frame;
    int st;
    int (*direct)(rawctr*, uint8_t);
    const char* name;
};

// UBX RXM-RAWX without measurements (an epoch, status 1) and an OEM4 IONUTC
// log (ionosphere and UTC, status 9), from the frame layouts, each behind
// text and broken starts (the last start byte alone, the first one alone,
// the first one doubled before the true start).
FastFrame ubx_epoch()
{
    ubxtest::bytes p(16, 0);
    ubxtest::put_r8(p, 0, 100.0);
    ubxtest::put_u2(p, 8, 2021);
    p[13] = 1;
    const rcvtest::Bytes junk{'$', 'G', 'b', ',', '\r', '\n', 0x62, 0xB5, 0x00, 0x62, 0xB5};
    return {STRFMT_UBX, rcvtest::cat({junk, ubxtest::frame(0x02, 0x15, p)}), 1, input_ubx, "input_ubx"};
}
FastFrame oem4_epoch()
{
    const rcvtest::Bytes junk{'$', 'G', ',', 0x12, 0xAA, 0x44, 0x00, 0x12, 0xAA, 0xAA};
    // an IONUTC log (status 9): an observation log's epoch would be held
    // until a log of another time
    return {STRFMT_OEM4, rcvtest::cat({junk, novtest::oem4_frame(ID_OEM4_IONUTC, rcvtest::Bytes(108, 0))}),
            9, input_oem4, "input_oem4"};
}

enum class Via { front, direct, step };

// Bytes from..to-1 of b through input_raw (format fmt), the decoder's own
// entry or input_raw_step (the front door without its fast path): the
// nonzero statuses with their byte indices.
rcvtest::Status put(rawctr* raw, const FastFrame& f, int fmt, const rcvtest::Bytes& b, size_t from,
                    size_t to, Via via)
{
    rcvtest::Status st;
    for (size_t i = from; i < to; i++) {
        int s = via == Via::front    ? input_raw(raw, fmt, b[i])
                : via == Via::direct ? f.direct(raw, b[i])
                                     : input_raw_step(raw, fmt, b[i]);
        if (s) st.push_back({i, s});
    }
    return st;
}

size_t count_lines(const std::string& path, const std::string& head)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(head, 0) == 0;
    return n;
}

// Frame a with the bytes before it cut after each byte k and then:
// finished through the other entry (either way round), finished with
// tracing at level 5 (each later byte traced by both entries), abandoned
// by free_raw/init_raw (for a's format and for b's), taken over by the
// file input, or interrupted by bytes asked for another format.
void check_fast_path(const FastFrame& a, const FastFrame& b)
{
    const rcvtest::Bytes& f = a.frame;
    const size_t n = f.size();
    const rcvtest::Status last{{n - 1, a.st}};
    const std::string trace = testing::TempDir() + "/fastpath" + std::to_string(a.format) + "_" +
                              std::to_string(getpid()) + ".trace";
    for (size_t k = 1; k < n; k++) {
        SCOPED_TRACE("format " + std::to_string(a.format) + " cut after byte " + std::to_string(k));
        for (Via first : {Via::front, Via::direct}) {
            rcvtest::RawPtr raw = rcvtest::make_raw(a.format);
            EXPECT_TRUE(put(raw.get(), a, a.format, f, 0, k, first).empty());
            EXPECT_EQ(put(raw.get(), a, a.format, f, k, n, first == Via::front ? Via::direct : Via::front),
                      last);
            EXPECT_EQ(raw->nbyte, 0);
            EXPECT_EQ(put(raw.get(), a, a.format, f, 0, n, Via::front), last);
        }
        {
            rcvtest::RawPtr raw = rcvtest::make_raw(a.format);
            put(raw.get(), a, a.format, f, 0, k, Via::front);
            traceopen(trace.c_str());
            tracelevel(5);
            rcvtest::Status st = put(raw.get(), a, a.format, f, k, n, Via::front);
            tracelevel(0);
            traceclose();
            EXPECT_EQ(st, last);
            EXPECT_EQ(count_lines(trace, "5 input_raw: format=" + std::to_string(a.format) + " data=0x"),
                      n - k);
            EXPECT_EQ(count_lines(trace, "5 " + std::string(a.name) + ": data="), n - k);
            std::remove(trace.c_str());
        }
        {
            rcvtest::RawPtr raw = rcvtest::make_raw(a.format);
            put(raw.get(), a, a.format, f, 0, k, Via::front);
            free_raw(raw.get());
            ASSERT_EQ(init_raw(raw.get(), a.format), 1);
            EXPECT_EQ(put(raw.get(), a, a.format, f, 0, n, Via::front), last);
            put(raw.get(), a, a.format, f, 0, k, Via::front);
            free_raw(raw.get());
            ASSERT_EQ(init_raw(raw.get(), b.format), 1);
            EXPECT_EQ(put(raw.get(), b, b.format, b.frame, 0, b.frame.size(), Via::front),
                      (rcvtest::Status{{b.frame.size() - 1, b.st}}));
        }
        // the file input taking over at k (it reads on from the bytes its
        // header search already holds), then the byte input again: as
        // without the fast path
        {
            std::vector<int> got[2];
            for (int ref = 0; ref < 2; ref++) {
                Via via = ref ? Via::step : Via::front;
                rcvtest::RawPtr raw = rcvtest::make_raw(a.format);
                put(raw.get(), a, a.format, f, 0, k, via);
                rcvtest::TmpFile file(rcvtest::cat({f, f}));
                got[ref].push_back(input_rawf(raw.get(), a.format, file.fp));
                for (const auto& s : put(raw.get(), a, a.format, f, 0, n, via)) got[ref].push_back(s.second);
                got[ref].push_back(raw->nbyte);
            }
            EXPECT_EQ(got[0], got[1]);
            EXPECT_EQ(got[0].end()[-2], a.st);  // the byte input's frame
        }
        // a byte asked for another format (here one without a byte
        // decoder, which leaves the record alone) is not taken as a's: the
        // frame completes at its own last byte all the same
        {
            rcvtest::RawPtr raw = rcvtest::make_raw(a.format);
            put(raw.get(), a, a.format, f, 0, k, Via::front);
            const int nb = raw->nbyte;
            for (uint8_t c : b.frame) EXPECT_EQ(input_raw(raw.get(), STRFMT_RTCM3, c), 0);
            EXPECT_EQ(raw->nbyte, nb);
            EXPECT_EQ(put(raw.get(), a, a.format, f, k, n, Via::front), last);
        }
    }
}

} // namespace

TEST(RawFastPath, UbxFrameCutAtEveryByte) { check_fast_path(ubx_epoch(), oem4_epoch()); }
TEST(RawFastPath, Oem4FrameCutAtEveryByte) { check_fast_path(oem4_epoch(), ubx_epoch()); }

// A caller switching formats in the middle of a frame: the record set up for
// a's format gets a's frame cut after byte k, then bytes of other decoders
// (the start of b's frame, of a BINEX frame, of an RT17 packet), then a's
// frame again whole, and once more. Each decoder must start from an empty
// frame: a's second frame decodes at its last byte and the third too (a
// decoder taking up another's frame state read past the start of buff, or
// swallowed the frame). Bytes of a format without a decoder are not a
// switch (checked above). Run under the sanitizers.
namespace {
void check_format_switch(const FastFrame& a, const FastFrame& b)
{
    const rcvtest::Bytes& f = a.frame;
    const size_t n = f.size();
    const rcvtest::Bytes others[] = {
        rcvtest::Bytes(b.frame.begin(), b.frame.begin() + static_cast<long>(b.frame.size() / 2)),
        {0xE2, 0x01, 0x20, 0x7F, 0x00, 0x00, 0x11},              // BINEX forward record start
        {0x02, 0x00, 0x57, 0x40, 0x00, 0x01, 0x02, 0x03, 0x04},  // RT17 packet start
    };
    const int fmts[] = {b.format, STRFMT_BINEX, STRFMT_RT17};
    for (size_t k = 1; k < n; k++) {
        for (int o = 0; o < 3; o++) {
            SCOPED_TRACE("format " + std::to_string(a.format) + " cut after byte " +
                         std::to_string(k) + ", then format " + std::to_string(fmts[o]));
            rcvtest::RawPtr raw = rcvtest::make_raw(a.format);
            EXPECT_TRUE(put(raw.get(), a, a.format, f, 0, k, Via::front).empty());
            for (uint8_t c : others[o]) EXPECT_LE(input_raw(raw.get(), fmts[o], c), 0);
            EXPECT_EQ(put(raw.get(), a, a.format, f, 0, n, Via::front),
                      (rcvtest::Status{{n - 1, a.st}}));
            EXPECT_EQ(put(raw.get(), a, a.format, f, 0, n, Via::front),
                      (rcvtest::Status{{n - 1, a.st}}));
        }
    }
}
} // namespace

TEST(RawFormatSwitch, UbxFrameInterrupted) { check_format_switch(ubx_epoch(), oem4_epoch()); }
TEST(RawFormatSwitch, Oem4FrameInterrupted) { check_format_switch(oem4_epoch(), ubx_epoch()); }
