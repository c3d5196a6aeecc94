// The read-ahead of the file decoders (NVS, SBP, BINEX, NovAtel): bytes taken a
// block at a time stay queued between calls only for the same file at the
// same position; another file, a file moved by its caller and a stream
// without a position (a pipe) all give the bytes the file holds there.
#include "receivers/rawqueue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binex_testutil.h"
#include "novatel_testutil.h"
#include "receivers/binex.h"
#include "receivers/lefield.h"
#include "receivers/nvs.h"
#include "receivers/sbp.h"
#include "recv_testutil.h"

namespace {

using rcvtest::Bytes;
using rcvtest::RawPtr;
using rcvtest::TmpFile;

// A stream that cannot be told its position, holding b (at most a pipe's
// buffer: written whole before it is read).
FILE* pipe_of(const Bytes& b)
{
    int fd[2];
    if (pipe(fd) != 0) return nullptr;
    size_t off = 0;
    while (off < b.size()) {
        ssize_t n = write(fd[1], b.data() + off, b.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    close(fd[1]);
    return fdopen(fd[0], "rb");
}

Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

TEST(RawQueueReadAhead, BytesKeptForTheSameFileAndPositionOnly)
{
    const Bytes b = counting(3 * RAWQ_READBLOCK + 100);
    TmpFile f(b);
    rawqueue q{};
    EXPECT_EQ(rawq_getc_ra(&q, f.fp), b[0]);
    EXPECT_EQ(q.np - q.ip, RAWQ_READBLOCK - 1);  // a block read ahead
    rawq_check(&q, f.fp);                         // same file, same position: kept
    EXPECT_EQ(rawq_getc_ra(&q, f.fp), b[1]);

    // reads across blocks give the file's bytes in order, short at its end
    Bytes got(2 * RAWQ_READBLOCK);
    ASSERT_EQ(rawq_read_ra(&q, f.fp, got.data(), got.size()), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), b.begin() + 2));

    // the caller moves the file: the queue goes, the bytes come from there
    std::fseek(f.fp, 1000, SEEK_SET);
    rawq_check(&q, f.fp);
    EXPECT_EQ(rawq_getc_ra(&q, f.fp), b[1000]);

    // another file: its own bytes
    TmpFile g(Bytes{1, 2, 3});
    rawq_check(&q, g.fp);
    Bytes three(5);
    EXPECT_EQ(rawq_read_ra(&q, g.fp, three.data(), 5), 3u);
    EXPECT_EQ(three[0], 1);
    EXPECT_EQ(three[2], 3);
    EXPECT_EQ(rawq_getc_ra(&q, g.fp), EOF);
}

TEST(RawQueueReadAhead, StreamWithoutPositionReadOnlyAsFarAsAsked)
{
    const Bytes b = counting(5000);
    FILE* fp = pipe_of(b);
    ASSERT_NE(fp, nullptr);
    rawqueue q{};
    Bytes got(10);
    ASSERT_EQ(rawq_read_ra(&q, fp, got.data(), 10), 10u);
    EXPECT_FALSE(rawq_pending(&q));
    EXPECT_EQ(rawq_getc_ra(&q, fp), b[10]);
    EXPECT_FALSE(rawq_pending(&q));
    EXPECT_EQ(std::fgetc(fp), b[11]);  // nothing of the stream held back
    std::fclose(fp);
}

// ---- the decoders over files ----------------------------------------------------------

// A frame of format carrying the number k, and k read back after its
// status: NVS, SBP and NovAtel ionosphere messages (alpha0 = k), BINEX
// site records (marker name "S<k>").
Bytes nvs_frame(int k)
{
    Bytes m(32, 0);
    le_set_r4(m.data(), static_cast<float>(k));
    Bytes f = {NVS_DLE, 0x4A};
    for (uint8_t c : m) {
        f.push_back(c);
        if (c == NVS_DLE) f.push_back(NVS_DLE);
    }
    f.push_back(NVS_DLE);
    f.push_back(NVS_ETX);
    return f;
}
Bytes sbp_frame(int k)
{
    Bytes f(SBP_HDRLEN + 70 + 2, 0);
    f[0] = SBP_SYNC;
    le_set_u2(&f[1], 0x0090);  // GPS ionosphere
    le_set_u2(&f[3], 0x1234);  // sender
    f[5] = 70;
    le_set_r8(&f[SBP_HDRLEN + 6], k);
    le_set_u2(&f[SBP_HDRLEN + 70], bnxtest::crc16(f.data() + 1, SBP_HDRLEN - 1 + 70));
    return f;
}
Bytes oem4_frame(int k)
{
    Bytes m(136, 0);  // IONUTC: alpha0..3, beta0..3, UTC parameters
    le_set_r8(m.data(), k);
    return novtest::oem4_frame(ID_OEM4_IONUTC, m);
}
Bytes bnx_frame(int k)
{
    std::string name = "S" + std::to_string(k);
    Bytes m = {0x01, 0x5E, 0x6A, 0x00, 0x00, 0x01, 0x08, static_cast<uint8_t>(name.size())};
    for (char c : name) m.push_back(static_cast<uint8_t>(c));
    return bnxtest::record(0x00, m);
}

struct Format {
    int format;
    Bytes (*frame)(int);
    int status;
    int (*value)(const rawctr*);
};
const Format formats[] = {
    {STRFMT_NVS, nvs_frame, 9, [](const rawctr* r) { return static_cast<int>(r->nav.ion_gps[0]); }},
    {STRFMT_SBP, sbp_frame, 9, [](const rawctr* r) { return static_cast<int>(r->nav.ion_gps[0]); }},
    {STRFMT_OEM4, oem4_frame, 9, [](const rawctr* r) { return static_cast<int>(r->nav.ion_gps[0]); }},
    {STRFMT_BINEX, bnx_frame, 5, [](const rawctr* r) { return std::atoi(r->sta.name + 1); }},
};

Bytes log_of(const Format& f, int first, int n)
{
    Bytes b;
    for (int k = first; k < first + n; k++) {
        Bytes fr = f.frame(k);
        b.insert(b.end(), fr.begin(), fr.end());
    }
    return b;
}

// The numbers of the next count frames of fp (all of them when count < 0);
// a status other than the frames' own or 0 ends the list.
std::vector<int> numbers(rawctr* raw, const Format& f, FILE* fp, int count = -1)
{
    std::vector<int> v;
    while (count < 0 || static_cast<int>(v.size()) < count) {
        int s = input_rawf(raw, f.format, fp);
        if (s == f.status) v.push_back(f.value(raw));
        else if (s != 0) break;
    }
    return v;
}
std::vector<int> range(int first, int n)
{
    std::vector<int> v;
    for (int k = first; k < first + n; k++) v.push_back(k);
    return v;
}

TEST(RawQueueReadAhead, DecodersGiveEachFileItsOwnFrames)
{
    for (const Format& f : formats) {
        SCOPED_TRACE(f.format);
        // several read blocks, within a pipe's buffer
        const int n = 40000 / static_cast<int>(f.frame(1).size());
        const Bytes a = log_of(f, 1, n), b = log_of(f, 5001, n);
        ASSERT_GT(a.size(), 2u * RAWQ_READBLOCK);
        RawPtr raw = rcvtest::make_raw(f.format);

        // a file left after a few frames, then another from its start
        // (with the first file's bytes read ahead still queued)
        FILE* fa = std::tmpfile();
        std::fwrite(a.data(), 1, a.size(), fa);
        std::rewind(fa);
        EXPECT_EQ(numbers(raw.get(), f, fa, 3), range(1, 3));
        std::fclose(fa);
        {
            TmpFile fb(b);
            EXPECT_EQ(numbers(raw.get(), f, fb.fp), range(5001, n));
        }

        // the same file rewound by its caller
        TmpFile fa2(a);
        EXPECT_EQ(numbers(raw.get(), f, fa2.fp, 5), range(1, 5));
        std::rewind(fa2.fp);
        EXPECT_EQ(numbers(raw.get(), f, fa2.fp), range(1, n));
        EXPECT_EQ(input_rawf(raw.get(), f.format, fa2.fp), -2);

        // a pipe: every frame, nothing lost between calls
        FILE* fp = pipe_of(b);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(numbers(raw.get(), f, fp), range(5001, n));
        std::fclose(fp);
    }
}

}  // namespace
