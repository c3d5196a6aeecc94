// Javad GREIS framing, dispatch and epoch control: checksum, header search
// in streams and files, [~~] [::] [RD] [SI] [NN], time tags, slot choice,
// and whole recordings (a clean log, a log with defective epochs, a log
// across a receiver reset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "greis_msg.h"
#include "receivers/javad.h"
#include "recv_testutil.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

using greis::msg;
using greis::u1;
using greis::u2;
using greis::u4;

namespace {

// One GREIS message found by the test's own scan of a recording.
struct gmsg {
    std::string id;
    std::string body;  // without the checksum
    size_t pos;
};

// Walks a recording message by message: a header (two characters '0'-'~',
// three upper-case hexadecimal characters) whose message passes the
// checksum is taken whole; anything else advances one byte.
std::vector<gmsg> scan(const std::string& d)
{
    std::vector<gmsg> out;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    size_t i = 0;
    while (i + 5 <= d.size()) {
        bool hdr = d[i] >= '0' && d[i] <= '~' && d[i + 1] >= '0' && d[i + 1] <= '~' &&
                   hex(d[i + 2]) && hex(d[i + 3]) && hex(d[i + 4]);
        if (hdr) {
            size_t len = std::stoul(d.substr(i + 2, 3), nullptr, 16);
            if (len > 0 && i + 5 + len <= d.size()) {
                std::string m = d.substr(i, 5 + len);
                if (greis::cs(m.substr(0, m.size() - 1)) == static_cast<uint8_t>(m.back())) {
                    out.push_back({m.substr(0, 2), m.substr(5, len - 1), i});
                    i += 5 + len;
                    continue;
                }
            }
        }
        i++;
    }
    return out;
}

// Decodes a whole file with input_rawf from a start time: the epochs and
// the count of each status.
struct decoded {
    std::vector<std::vector<obsrec>> epochs;
    std::map<int, int> stats;
};

decoded decode_file(const std::string& path, gnsstime start, const char* opt = "")
{
    decoded out;
    auto raw = greis::make_raw();
    if (!raw) return out;
    raw->time = start;
    copystr(raw->opt, opt);
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return out;
    int st;
    while ((st = input_rawf(raw.get(), STRFMT_JAVAD, fp)) != -2) {
        out.stats[st]++;
        if (st == 1) out.epochs.push_back(raw->obs.data);
    }
    std::fclose(fp);
    return out;
}

std::string rt(uint32_t tod) { return msg("~~", u4(tod)); }
std::string si(const std::vector<int>& idx)
{
    std::string b;
    for (int i : idx) b += u1(static_cast<unsigned>(i));
    return msg("SI", b);
}

}  // namespace

// ---------------------------------------------------------------- checksum

TEST(JavadFraming, ChecksumOfAHandWorkedMessage)
{
    // "AB001": c = 0x41; rot 0x05 ^ 0x42 = 0x47; rot 0x1D ^ 0x30 = 0x2D;
    // rot 0xB4 ^ 0x30 = 0x84; rot 0x12 ^ 0x31 = 0x23; rot = 0x8C.
    const uint8_t good[] = {'A', 'B', '0', '0', '1', 0x8C};
    const uint8_t bad[] = {'A', 'B', '0', '0', '1', 0x8D};
    EXPECT_TRUE(javad::checksum(good, 6));
    EXPECT_FALSE(javad::checksum(bad, 6));
    EXPECT_EQ(greis::cs("AB001"), 0x8C);
}

TEST(JavadFraming, ChecksumOfEveryLength)
{
    // Against the byte-by-byte definition, over lengths around the word steps.
    std::string m;
    for (int len = 1; len <= 70; len++) {
        m.clear();
        for (int i = 0; i < len - 1; i++) m += static_cast<char>((i * 37 + len * 11) & 0xFF);
        m += static_cast<char>(greis::cs(m));
        EXPECT_TRUE(javad::checksum(reinterpret_cast<const uint8_t*>(m.data()), len)) << len;
        m.back() = static_cast<char>(m.back() ^ 0x04);
        EXPECT_FALSE(javad::checksum(reinterpret_cast<const uint8_t*>(m.data()), len)) << len;
    }
}

TEST(JavadControl, SystemTableAgreesWithTheSatelliteNumbering)
{
    for (int sat = 0; sat <= 255; sat++) {
        int want = sat >= 1 && sat <= MAXSAT ? satsys(sat, nullptr) : SYS_NONE;
        EXPECT_EQ(javad::satsys2(sat), want) << sat;
    }
}

// ---------------------------------------------------------------- framing

TEST(JavadFraming, HeaderTakenAfterLineEndOrRightAfterAMessage)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    std::string uo = msg("UO", std::string(24, '\0'));  // GPS UTC: status 9

    // At the very start of a stream there is no separator: not a header.
    EXPECT_TRUE(greis::feed(raw.get(), uo).empty());
    // After a line feed, a carriage return, and back to back.
    EXPECT_EQ(greis::feed(raw.get(), "\n" + uo + uo + "\r" + uo + uo),
              (std::vector<int>{9, 9, 9, 9}));
}

TEST(JavadFraming, DefectiveMessageRejectedAndSearchResumes)
{
    std::string uo = msg("UO", std::string(24, '\0'));
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> want;
    };
    std::string flipped_body = uo;
    flipped_body[10] ^= 0x01;
    std::string flipped_cs = uo;
    flipped_cs.back() ^= 0x80;
    std::string lower_len = uo;
    lower_len[4] = static_cast<char>(std::tolower(lower_len[4] == '9' ? 'a' : lower_len[4]));
    std::string bad_id = uo;
    bad_id[0] = 0x7F;  // above '~'
    const std::vector<Case> cases = {
        {"flipped body byte", "\n" + flipped_body + uo, {-1, 9}},
        {"flipped checksum", "\n" + flipped_cs + uo + uo, {-1, 9, 9}},
        {"lower-case length", "\n" + lower_len + "\n" + uo, {9}},
        {"identifier out of range", "\n" + bad_id + "\n" + uo, {9}},
        {"length 000", "\nUO000\n" + uo, {-1, 9}},
    };
    for (const auto& c : cases) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        EXPECT_EQ(greis::feed(raw.get(), c.bytes), c.want) << c.what;
        EXPECT_EQ(raw->nbyte, 0) << c.what;
    }
}

// Nonzero statuses of a whole file through the file input.
std::vector<int> file_statuses(const std::string& bytes)
{
    std::vector<int> st;
    greis::TmpFile f(bytes);
    auto raw = greis::make_raw();
    if (!raw) return st;
    for (int s; (s = input_rawf(raw.get(), STRFMT_JAVAD, f.fp)) != -2;) {
        if (s) st.push_back(s);
    }
    return st;
}

TEST(JavadFraming, SearchResumesInsideARejectedMessage)
{
    std::string uo = msg("UO", std::string(24, '\0'));  // "UO019"
    std::string uo2 = msg("UO", std::string(24, '\x05'));
    std::string longer = uo, shorter = uo, flipped = uo;
    longer[4] = 'A';   // 26 bytes: takes one byte of what follows
    shorter[4] = '8';  // 24 bytes: leaves its checksum behind
    flipped[12] ^= 0x10;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        // The line feed before the next message is inside the longer frame.
        {"longer, line feeds", "\n" + longer + "\n" + uo2 + "\n" + uo, {-1, 9, 9}},
        {"shorter, line feeds", "\n" + shorter + "\n" + uo2 + "\n" + uo, {-1, 9, 9}},
        // Without separators the next header is taken where it stands.
        {"flipped, back to back", "\n" + flipped + uo2 + uo, {-1, 9, 9}},
        {"shorter, back to back", "\n" + shorter + uo2 + uo, {-1, 9, 9}},
        // The byte the longer frame took is searched again with the rest.
        {"longer, back to back", "\n" + longer + uo2 + uo, {-1, 9, 9}},
    };
    for (const auto& c : cases) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        EXPECT_EQ(greis::feed(raw.get(), c.bytes), c.want) << c.what;
        EXPECT_EQ(file_statuses(c.bytes), c.want) << c.what;
    }
    // Once a good message is found, a header needs its separator again,
    // unless it follows that message directly or the bytes there, without
    // a line end, cannot begin a message (then the search resynchronises).
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(greis::feed(raw.get(), "\n" + flipped + uo2 + "\nxx" + uo), (std::vector<int>{-1, 9}));
    raw = greis::make_raw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(greis::feed(raw.get(), "\n" + flipped + uo2 + "xx" + uo), (std::vector<int>{-1, 9, 9}));
}

// A message whose header is damaged (an identifier byte outside '0'-'~', a
// length character that is not hexadecimal) is no message; the messages
// behind it, back to back without line ends as GREIS logs are written, are
// found again (before, only after a chance line-feed byte in the data: one
// damaged byte of a real log lost 27 s of epochs).
TEST(JavadFraming, DamagedHeaderMakesTheSearchResynchronise)
{
    std::string uo = msg("UO", std::string(24, '\0'));
    std::string uo2 = msg("UO", std::string(24, '\x05'));
    std::string badid = uo, badlen = uo;
    badid[1] = '\x80';
    badlen[3] = 'g';
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {"identifier", "\n" + uo + badid + uo2 + uo, {9, 9, 9}},
        {"length", "\n" + uo + badlen + uo2 + uo, {9, 9, 9}},
        {"junk", "\n" + uo + "xx" + uo2 + uo, {9, 9, 9}},
        // With line ends the next header was found before and still is.
        {"line ends", "\n" + uo + "\r\n" + badid + "\r\n" + uo2 + "\r\n" + uo, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        EXPECT_EQ(greis::feed(raw.get(), c.bytes), c.want) << c.what;
        EXPECT_EQ(file_statuses(c.bytes), c.want) << c.what;
    }
}

// NMEA sentences between the messages (a receiver port carrying both)
// end in line ends: the next message is found behind each. Searched
// instead for headers, their digits ("12351" of a time 123519) frame
// false messages, one of 256 of which passes the 8-bit checksum and takes
// in the messages behind it (300 messages: 34 lost).
TEST(JavadFraming, NmeaSentencesBetweenMessagesKeepEveryMessage)
{
    std::string log = "\n";
    const int n = 300;
    for (int i = 0; i < n; i++) {
        char nmea[96];
        std::snprintf(nmea, sizeof(nmea),
                      "$GPGGA,12%02d%02d.00,4807.%03d,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
                      i / 60, i % 60, i);
        log += msg("UO", std::string(24, static_cast<char>(i & 0x7F))) + nmea;
    }
    const std::vector<int> want(n, 9);
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(greis::feed(raw.get(), log), want);
    EXPECT_EQ(file_statuses(log), want);
}

TEST(JavadFraming, LargestLengthAccepted)
{
    // FFF is the largest length three characters can give: 4095 body bytes
    // (a [UO] of 4094 data bytes) is one frame of 4100 bytes.
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    std::string big = msg("UO", std::string(4094, '\x01'));
    ASSERT_EQ(big.substr(2, 3), "FFF");
    std::string uo = msg("UO", std::string(24, '\0'));
    EXPECT_EQ(greis::feed(raw.get(), "\n" + big + uo), (std::vector<int>{9, 9}));

    // The same through the file reader.
    greis::TmpFile f("\n" + big + uo);
    auto raw2 = greis::make_raw();
    ASSERT_TRUE(raw2);
    EXPECT_EQ(input_rawf(raw2.get(), STRFMT_JAVAD, f.fp), 9);
    EXPECT_EQ(raw2->len, 0);
    EXPECT_EQ(input_rawf(raw2.get(), STRFMT_JAVAD, f.fp), 9);
    EXPECT_EQ(input_rawf(raw2.get(), STRFMT_JAVAD, f.fp), -2);
}

TEST(JavadFraming, FileSearchLimitShortReadAndStartFlag)
{
    std::string uo = msg("UO", std::string(24, '\0'));
    {
        // 4097 bytes without a header give 0; the search then goes on.
        greis::TmpFile f(std::string(5000, 'x') + "\n" + uo);
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), 0);
        EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), 9);
        EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), -2);
    }
    {
        // A message cut short by the end of the file.
        greis::TmpFile f("\n" + uo.substr(0, 20));
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), -2);
        EXPECT_EQ(raw->nbyte, 0);
    }
    {
        // A message at the very start of a file: found only with the flag.
        greis::TmpFile f(uo);
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), -2);
        std::rewind(f.fp);
        raw->flag = 1;
        EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), 9);
        EXPECT_EQ(raw->flag, 0);
        EXPECT_EQ(raw->tod, -1);
    }
}

TEST(JavadFraming, EndOfFileHandsOutThePendingEpochOnce)
{
    gnsstime t0 = gpst2time(2027, 7200.0);
    std::string bytes = "\n" + rt(7200000) + si({3, 7}) + msg("EC", u1(45) + u1(40));
    greis::TmpFile f(bytes);
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = t0;
    EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), 0);  // ~~
    EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), 0);  // SI
    EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), 0);  // EC
    EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), 1);  // end of file
    ASSERT_EQ(raw->obs.data.size(), 2u);
    EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 3));
    EXPECT_EQ(raw->obs.data[0].snr[0], 45000);
    EXPECT_EQ(input_rawf(raw.get(), STRFMT_JAVAD, f.fp), -2);
}

TEST(JavadFraming, NothingOfAFileCarriesIntoTheNext)
{
    // File A ends inside an epoch laid out for 2 satellites; file B begins
    // with blocks of another epoch before its first [~~].
    std::string a = "\n" + rt(1000) + si({3, 7}) + msg("EC", u1(40) + u1(41));
    std::string b = "\n" + msg("EC", u1(10) + u1(11)) + msg("EC", u1(12)) + rt(2000) +
                    si({9}) + msg("EC", u1(42));
    greis::TmpFile fa(a), fb(b);
    for (bool dated : {false, true}) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        if (dated) raw->time = gpst2time(2027, 0.0);
        std::vector<int> st;
        std::rewind(fa.fp);
        std::rewind(fb.fp);
        for (FILE* fp : {fa.fp, fb.fp}) {
            int s;
            while ((s = input_rawf(raw.get(), STRFMT_JAVAD, fp)) != -2) {
                st.push_back(s);
                if (s == 1) {
                    ASSERT_EQ(raw->obs.data.size(), fp == fa.fp ? 2u : 1u);
                    EXPECT_EQ(raw->obs.data[0].snr[0], fp == fa.fp ? 40000 : 42000);
                }
            }
        }
        // No length error from B's leading blocks, nothing taken from them.
        EXPECT_EQ(std::count(st.begin(), st.end(), -1), 0) << dated;
        EXPECT_EQ(std::count(st.begin(), st.end(), 1), dated ? 2 : 0) << dated;
    }
}

// ---------------------------------------------------------------- dispatch

TEST(JavadDispatch, IdentifiersReachTheirHandlers)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2027, 0.0);
    // A layout of one GPS satellite, then blocks whose lengths are wrong for
    // it: each handler that takes the block reports -1.
    std::string bad8 = std::string(3, '\0');  // frame of 9 bytes: wrong for any width
    ASSERT_EQ(greis::feed(raw.get(), "\n" + rt(1000) + si({5})), (std::vector<int>{}));
    struct Case {
        const char* id;
        int want;
    };
    const Case cases[] = {
        {"R1", -1}, {"1R", -1}, {"r1", -1}, {"1r", -1}, {"P1", -1}, {"1P", -1}, {"p1", -1},
        {"1p", -1}, {"D1", -1}, {"1d", -1}, {"E1", -1}, {"1E", -1}, {"F1", -1}, {"TC", -1},
        {"PR", 0},   // ?R before P?: P is no signal letter
        {"RX", 0},   // X is no signal letter
        {"cd", 0},   // unsupported, before ?d
        {"GA", 0}, {"NU", 0}, {"ED", 0}, {"zz", 0},
        {"::", 0},   // only with -NOET
    };
    for (const auto& c : cases) {
        EXPECT_EQ(greis::feed(raw.get(), msg(c.id, bad8)), c.want == 0 ? std::vector<int>{}
                                                                       : std::vector<int>{c.want})
            << c.id;
    }
    copystr(raw->opt, "-NOET");
    EXPECT_EQ(greis::feed(raw.get(), msg("::", bad8)), (std::vector<int>{-1}));
}

// ---------------------------------------------------------------- epoch control

TEST(JavadControl, ReceiverTimeNeedsADateAndRollsOverMidnight)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    // No date yet: only the time of day is kept.
    EXPECT_TRUE(greis::feed(raw.get(), "\n" + rt(12345)).empty());
    EXPECT_EQ(raw->tod, 12345);
    EXPECT_EQ(raw->time.time, 0);

    // 0.1 s before midnight, a time of day of 100 ms is the next day.
    const double ep[6] = {2018, 11, 10, 23, 59, 59.9};
    raw->time = epoch2time(ep);
    greis::feed(raw.get(), rt(100));
    const double next[6] = {2018, 11, 11, 0, 0, 0.1};
    EXPECT_NEAR(timediff(raw->time, epoch2time(next)), 0.0, 1e-9);
    // And back: 23:59:59.9 seen from 00:00:00.1 is the day before.
    greis::feed(raw.get(), rt(86399900));
    EXPECT_NEAR(timediff(raw->time, epoch2time(ep)), 0.0, 1e-9);
}

TEST(JavadControl, ReceiverDateSetsTheTimeInItsTimeBase)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    std::string rd0 = msg("RD", u2(2018) + u1(11) + u1(11) + u1(0));
    std::string rd1 = msg("RD", u2(2018) + u1(11) + u1(11) + u1(1));
    // Without a preceding [~~] the date is not applied.
    EXPECT_TRUE(greis::feed(raw.get(), "\n" + rd0).empty());
    EXPECT_EQ(raw->time.time, 0);

    const double ep[6] = {2018, 11, 11, 1, 0, 0};
    greis::feed(raw.get(), rt(3600000) + rd0);
    EXPECT_NEAR(timediff(raw->time, epoch2time(ep)), 0.0, 1e-9);
    EXPECT_EQ(raw->tbase, 0);
    // Time base UTC: GPS time is 18 s ahead in 2018.
    greis::feed(raw.get(), rd1);
    EXPECT_NEAR(timediff(raw->time, epoch2time(ep)), 18.0, 1e-9);
    EXPECT_EQ(raw->tbase, 1);
    // The next [~~] is read in UTC and held in GPS time.
    greis::feed(raw.get(), rt(3601000));
    EXPECT_NEAR(timediff(raw->time, epoch2time(ep)), 19.0, 1e-9);
}

// Time base 2 is GLONASS time, UTC + 3 h: the date and time of day of a
// receiver kept on it are those of the Moscow day (3 UTC(SU) is UTC).
TEST(JavadControl, GlonassTimeBaseIsThreeHoursAheadOfUtc)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    // 2018-11-11 01:00:00 GLONASS time = 2018-11-10 22:00:00 UTC = 22:00:18 GPS.
    const double ep[6] = {2018, 11, 10, 22, 0, 18};
    greis::feed(raw.get(), "\n" + rt(3600000) + msg("RD", u2(2018) + u1(11) + u1(11) + u1(2)));
    EXPECT_EQ(raw->tbase, 2);
    EXPECT_NEAR(timediff(raw->time, epoch2time(ep)), 0.0, 1e-9);
    // [~~] times of the same Moscow day, and past its midnight (21:00 UTC).
    greis::feed(raw.get(), rt(3601000));
    EXPECT_NEAR(timediff(raw->time, epoch2time(ep)), 1.0, 1e-9);
    // 00:00:01 of the next Moscow day is 21:00:01 UTC of 11-11.
    greis::feed(raw.get(), rt(40000000) + rt(80000000) + rt(1000));
    EXPECT_NEAR(timediff(raw->time, epoch2time(ep)), 23 * 3600.0 + 1.0, 1e-9);
    // UTC(SU) (base 3) is UTC.
    greis::feed(raw.get(), rt(3600000) + msg("RD", u2(2018) + u1(11) + u1(11) + u1(3)));
    const double utc[6] = {2018, 11, 11, 1, 0, 18};
    EXPECT_NEAR(timediff(raw->time, epoch2time(utc)), 0.0, 1e-9);
}

TEST(JavadControl, GpsTimeDatesTheDecoder)
{
    // [GT]: u4 time of week (ms), u2 week (here modulo 1024: 1003 is 2027,
    // 2018/11/11, a Sunday). Without [RD] or a preset time it dates the
    // decoder, and the epoch it opens comes out at the next [~~].
    std::string gt = msg("GT", u4(7211000) + u2(1003));
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    EXPECT_TRUE(greis::feed(raw.get(), "\n" + rt(7211000) + gt).empty());
    EXPECT_NEAR(timediff(raw->time, gpst2time(2027, 7211.0)), 0.0, 1e-9);
    auto st = greis::feed(raw.get(), si({3, 7}) + msg("EC", u1(40) + u1(41)) + rt(7212000));
    ASSERT_EQ(st, std::vector<int>{1});
    ASSERT_EQ(raw->obs.data.size(), 2u);
    EXPECT_NEAR(timediff(raw->obs.data[0].time, gpst2time(2027, 7211.0)), 0.0, 1e-9);
    EXPECT_NEAR(timediff(raw->time, gpst2time(2027, 7212.0)), 0.0, 1e-9);

    // A dated decoder keeps its own time when [GT] is not whole days away.
    auto dated = greis::make_raw();
    ASSERT_TRUE(dated);
    dated->time = gpst2time(2027, 100.0);
    greis::feed(dated.get(), "\n" + gt);
    EXPECT_NEAR(timediff(dated->time, gpst2time(2027, 100.0)), 0.0, 1e-9);

    // Dated a day early (a window start the day before): [GT] moves the
    // decoder and the epoch it has open by whole days; the [SI] laid out
    // before it is retagged, so the blocks after it are kept.
    for (double days : {-1.0, 2.0}) {
        auto early = greis::make_raw();
        ASSERT_TRUE(early);
        early->time = gpst2time(2027, 7000.0 + days * 86400.0);
        auto st2 = greis::feed(early.get(), "\n" + rt(7211000) + si({3, 7}) + gt +
                                              msg("EC", u1(40) + u1(41)) + rt(7212000));
        ASSERT_EQ(st2, std::vector<int>{1}) << days;
        ASSERT_EQ(early->obs.data.size(), 2u) << days;
        EXPECT_NEAR(timediff(early->obs.data[0].time, gpst2time(2027, 7211.0)), 0.0, 1e-9);
        EXPECT_EQ(early->obs.data[1].snr[0], 41000);
        EXPECT_NEAR(timediff(early->time, gpst2time(2027, 7212.0)), 0.0, 1e-9);
    }

    // A bad checksum, a short body or a time of week past the week: refused.
    auto bad = greis::make_raw();
    ASSERT_TRUE(bad);
    std::string badcs = gt;
    badcs.back() = static_cast<char>(badcs.back() ^ 1);
    EXPECT_EQ(greis::feed(bad.get(), "\n" + badcs), std::vector<int>{-1});
    EXPECT_EQ(greis::feed(bad.get(), msg("GT", u4(7211000))), std::vector<int>{-1});
    EXPECT_EQ(greis::feed(bad.get(), msg("GT", u4(604800000) + u2(1003))), std::vector<int>{-1});
    EXPECT_EQ(bad->time.time, 0);
}

// The date coming behind the blocks of the epoch ([~~] [SI] [EC], then [RD]
// or [GT]): the epoch open while the decoder had no date is handed out at
// the next [~~] with the date's time, not dropped as undated.
TEST(JavadControl, DateBehindTheBlocksDatesTheOpenEpoch)
{
    const double ep[6] = {2018, 11, 11, 2, 0, 11};
    const gnsstime t = epoch2time(ep);  // GPS week 2027, 7211 s
    const std::string rd = msg("RD", u2(2018) + u1(11) + u1(11) + u1(0));
    const std::string gt = msg("GT", u4(7211000) + u2(1003));
    for (const std::string& date : {rd, gt}) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        auto st = greis::feed(raw.get(), "\n" + rt(7211000) + si({3, 7}) +
                                             msg("EC", u1(40) + u1(41)) + date + rt(7212000));
        ASSERT_EQ(st, std::vector<int>{1}) << date.substr(0, 2);
        ASSERT_EQ(raw->obs.data.size(), 2u);
        for (const obsrec& r : raw->obs.data) EXPECT_NEAR(timediff(r.time, t), 0.0, 1e-9);
        EXPECT_EQ(raw->obs.data[1].snr[0], 41000);
        EXPECT_NEAR(timediff(raw->time, timeadd(t, 1.0)), 0.0, 1e-9);
        // the next epoch, laid out after the date, as before
        st = greis::feed(raw.get(), si({3}) + msg("EC", u1(42)) + rt(7213000));
        ASSERT_EQ(st, std::vector<int>{1});
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_NEAR(timediff(raw->obs.data[0].time, timeadd(t, 1.0)), 0.0, 1e-9);
    }
}

// An epoch that no date reached ([~~] [SI] and blocks before the log's
// first [RD] or [GT]) is dropped, its values with it: the next epoch, dated
// ahead of or behind its blocks, holds only its own blocks' values. Here the
// first epoch has C/A ranges and SNRs, the second SNRs only: the second must
// come out with no range.
TEST(JavadControl, UndatedEpochLeavesNoValuesInTheNext)
{
    const std::string rd = msg("RD", u2(2018) + u1(11) + u1(11) + u1(0));
    for (bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "date behind the blocks" : "date ahead of the blocks");
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        std::string log = "\n" + rt(7211000) + si({3, 7}) +
                          msg("RC", greis::r8(0.070) + greis::r8(0.075)) +
                          msg("EC", u1(40) + u1(41)) + rt(7212000);
        if (!behind) log += rd;
        log += si({3, 7}) + msg("EC", u1(42) + u1(43));
        if (behind) log += rd;
        ASSERT_EQ(greis::feed(raw.get(), log + rt(7213000)), std::vector<int>{1});
        ASSERT_EQ(raw->obs.data.size(), 2u);
        for (size_t i = 0; i < 2; i++) {
            const obsrec& r = raw->obs.data[i];
            EXPECT_EQ(r.snr[0], i ? 43000 : 42000);
            for (int j = 0; j < NSLOT; j++) {
                EXPECT_EQ(r.pr[j], 0.0) << "sat " << int(r.sat) << " slot " << j;
                EXPECT_EQ(r.cp[j], 0.0) << "sat " << int(r.sat) << " slot " << j;
            }
        }
    }
}

TEST(JavadControl, EpochEndWithNoet)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2027, 0.0);
    copystr(raw->opt, "-NOET");
    std::string ec = msg("EC", u1(45));
    EXPECT_EQ(greis::feed(raw.get(), "\n" + rt(2000) + si({9}) + ec + msg("::", u4(2000))),
              (std::vector<int>{1}));
    EXPECT_EQ(raw->tod, -1);
    ASSERT_EQ(raw->obs.data.size(), 1u);
    // After [::] the blocks are ignored until the next [~~].
    EXPECT_TRUE(greis::feed(raw.get(), ec + msg("EC", u1(1))).empty());
    // An [::] of another time of day is refused.
    EXPECT_EQ(greis::feed(raw.get(), rt(3000) + ec + msg("::", u4(2000))),
              (std::vector<int>{-1}));
    EXPECT_EQ(raw->tod, 3000);
}

TEST(JavadControl, SatelliteIndices)
{
    struct Case {
        int idx;
        int sat;
        int fcn;  // checked for GLONASS marks
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, satno(SYS_GPS, 1), 0},
        {32, satno(SYS_GPS, 32), 0},
        {33, 0, 0},  // GPS PRN 33 is no satellite
        {38, 255, -7},
        {45, 255, 0},
        {70, 255, 25},
        {71, satno(SYS_GAL, 1), 0},
        {106, satno(SYS_GAL, 36), 0},
        {107, 0, 0},
        {120, satno(SYS_SBS, 120), 0},
        {142, satno(SYS_SBS, 142), 0},
        {143, 0, 0},
        {192, 0, 0},
        {193, satno(SYS_QZS, 193), 0},
        {197, satno(SYS_QZS, 197), 0},
        {198, 0, 0},
        {210, 0, 0},
        {211, satno(SYS_BDS, 1), 0},
        {240, satno(SYS_BDS, 30), 0},
        {241, satno(SYS_IRN, 1), 0},
        {247, satno(SYS_IRN, 7), 0},
        {248, 0, 0},
        {255, 0, 0},
    };
    std::vector<int> idx;
    for (const auto& c : cases) idx.push_back(c.idx);
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2027, 10.0);
    greis::feed(raw.get(), "\n" + si(idx));
    ASSERT_EQ(raw->obuf.data.size(), idx.size());
    for (size_t i = 0; i < idx.size(); i++) {
        EXPECT_EQ(raw->obuf.data[i].sat, cases[i].sat) << "index " << cases[i].idx;
        EXPECT_EQ(raw->obuf.data[i].time.time, raw->time.time);
        if (cases[i].sat == 255) {
            EXPECT_EQ(raw->freqn[i], cases[i].fcn) << cases[i].idx;
        }
    }
}

TEST(JavadControl, MoreThan96IndicesKeepTheBlockLengthApart)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2027, 0.0);
    std::vector<int> idx(100, 0);
    for (int i = 0; i < 100; i++) idx[i] = i % 2 ? 1 + i % 32 : 71 + i % 36;
    greis::feed(raw.get(), "\n" + rt(1000) + si(idx));
    EXPECT_EQ(raw->obuf.data.size(), 96u);
    EXPECT_EQ(javad::nsat(raw.get()), 100);

    // A block of 100 values fits the announced count; one of 96 does not.
    std::string ec100, ec96;
    for (int i = 0; i < 100; i++) ec100 += u1(static_cast<unsigned>(20 + i % 30));
    for (int i = 0; i < 96; i++) ec96 += u1(30);
    EXPECT_EQ(greis::feed(raw.get(), msg("EC", ec96)), (std::vector<int>{-1}));
    EXPECT_EQ(greis::feed(raw.get(), msg("EC", ec100)), (std::vector<int>{}));
    for (int i = 0; i < 96; i++) EXPECT_EQ(raw->obuf.data[i].snr[0], (20 + i % 30) * 1000);
    // The epoch holds 96 records.
    EXPECT_EQ(greis::feed(raw.get(), rt(2000)), (std::vector<int>{1}));
    EXPECT_EQ(raw->obs.data.size(), 96u);
}

TEST(JavadControl, GlonassNumbersReplaceTheMarksInOrder)
{
    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2027, 0.0);
    greis::feed(raw.get(), "\n" + si({40, 5, 44, 50}));
    // Five slot bytes for three GLONASS records: the extra ones are unused.
    greis::feed(raw.get(), msg("NN", u1(3) + u1(0) + u1(24) + u1(7) + u1(8)));
    EXPECT_EQ(raw->obuf.data[0].sat, satno(SYS_GLO, 3));
    EXPECT_EQ(raw->obuf.data[1].sat, satno(SYS_GPS, 5));
    EXPECT_EQ(raw->obuf.data[2].sat, 0);  // slot 0 is no satellite
    EXPECT_EQ(raw->obuf.data[3].sat, satno(SYS_GLO, 24));
    EXPECT_EQ(raw->freqn[3], 5);
    // their channels fill the channel table (-5 of index 40, +5 of 50)
    EXPECT_EQ(raw->nav.glo_fcn[3 - 1], -5 + 8);
    EXPECT_EQ(raw->nav.glo_fcn[24 - 1], 5 + 8);
    int set = 0;
    for (int v : raw->nav.glo_fcn) set += v != 0;
    EXPECT_EQ(set, 2);
}

TEST(JavadControl, TimeTag)
{
    obsrec r{};
    gnsstime t = gpst2time(2027, 100.0);
    EXPECT_EQ(javad::settag(&r, t), 1);  // unset
    EXPECT_EQ(r.time.time, t.time);
    EXPECT_EQ(javad::settag(&r, timeadd(t, 3e-4)), 1);
    EXPECT_NEAR(timediff(r.time, t), 3e-4, 1e-12);
    EXPECT_EQ(javad::settag(&r, timeadd(t, 3e-4 + 6e-4)), 0);
    EXPECT_NEAR(timediff(r.time, t), 3e-4, 1e-12);
}

TEST(JavadControl, SlotChoice)
{
    struct Case {
        int sys;
        uint8_t code;
        const char* opt;
        int want;
    };
    const Case cases[] = {
        {SYS_GPS, CODE_L1C, "", 0},
        {SYS_GPS, CODE_L1W, "", 4},
        {SYS_GPS, CODE_L2X, "", 5},
        {SYS_GPS, CODE_L1X, "", 6},
        {SYS_GPS, CODE_L2W, "", 1},
        {SYS_GPS, CODE_L5X, "", 2},
        {SYS_GPS, CODE_L1W, "-GL1W", 0},
        {SYS_GPS, CODE_L1C, "-GL1W", -1},
        {SYS_GPS, CODE_L1C, "-GL1X", -1},
        {SYS_GPS, CODE_L1X, "-GL1X", 0},
        {SYS_GPS, CODE_L2W, "-GL2X", -1},
        {SYS_GPS, CODE_L2X, "-GL2X", 1},
        {SYS_GPS, CODE_L1W, "-GL2X", 4},
        {SYS_GLO, CODE_L1P, "", 4},
        {SYS_GLO, CODE_L2C, "", 5},
        {SYS_GLO, CODE_L1C, "-RL1P", -1},
        {SYS_GLO, CODE_L1P, "-RL1P", 0},
        {SYS_GLO, CODE_L2P, "-RL2C", -1},
        {SYS_GLO, CODE_L2C, "-RL2C", 1},
        {SYS_QZS, CODE_L1Z, "", 4},
        {SYS_QZS, CODE_L1X, "", 5},
        {SYS_QZS, CODE_L1C, "-JL1Z", -1},
        {SYS_QZS, CODE_L1Z, "-JL1Z", 0},
        {SYS_QZS, CODE_L1X, "-JL1X", 0},
        {SYS_GAL, CODE_L5X, "-GL1W", 2},
    };
    for (const auto& c : cases) {
        int idx = code2idx(c.sys, c.code);
        EXPECT_EQ(javad::checkpri(c.sys, c.code, c.opt, idx), c.want)
            << c.sys << " " << code2obs(c.code) << " " << c.opt;
    }
}

TEST(JavadControl, IndicesWithoutReceiverTimeCloseThePendingEpoch)
{
    // A cycle whose [~~] is missing: its [SI] hands out the epoch before it
    // unchanged, and its blocks (undatable) are dropped.
    for (const char* opt : {"", "-NOET"}) {
        auto raw = greis::make_raw();
        ASSERT_TRUE(raw);
        raw->time = gpst2time(2027, 0.0);
        copystr(raw->opt, opt);
        std::string good = rt(1000) + si({3, 7}) + msg("EC", u1(40) + u1(41)) + msg("::", u4(1000));
        std::string bad = si({3, 7}) + msg("EC", u1(10) + u1(11)) + msg("::", u4(1000));
        std::string next = rt(2000) + si({3, 7}) + msg("EC", u1(42) + u1(43));
        auto st = greis::feed(raw.get(), "\n" + good);
        std::vector<std::vector<obsrec>> epochs;
        if (!st.empty()) epochs.push_back(raw->obs.data);
        for (int s : greis::feed(raw.get(), bad)) {
            if (s == 1) epochs.push_back(raw->obs.data);
        }
        for (int s : greis::feed(raw.get(), next + rt(3000))) {
            if (s == 1) epochs.push_back(raw->obs.data);
        }
        ASSERT_EQ(epochs.size(), 2u) << opt;
        EXPECT_EQ(epochs[0][0].snr[0], 40000) << opt;
        EXPECT_EQ(epochs[0][1].snr[0], 41000) << opt;
        EXPECT_NEAR(timediff(epochs[1][0].time, epochs[0][0].time), 1.0, 1e-9) << opt;
        EXPECT_EQ(epochs[1][0].snr[0], 42000) << opt;
    }
}

// ---------------------------------------------------------------- recordings

TEST(JavadRecording, CleanLogGivesEveryCompleteEpoch)
{
    std::string path = testutil::shared_data("raw/javad/greis-raw-2m.jps");
    REQUIRE_SHARED(path);
    std::string bytes = greis::slurp(path);
    auto msgs = scan(bytes);

    // The log's own [GT] dates it (week modulo 1024).
    std::vector<uint32_t> rts;
    int gtweek = -1, nepochend = 0;
    for (const auto& m : msgs) {
        if (m.id == "~~") rts.push_back(le_u4(reinterpret_cast<const uint8_t*>(m.body.data())));
        if (m.id == "GT" && gtweek < 0)
            gtweek = le_u2(reinterpret_cast<const uint8_t*>(m.body.data()) + 4);
        if (m.id == "::") nepochend++;
    }
    ASSERT_EQ(gtweek, 1003);
    ASSERT_EQ(nepochend, 120);  // 120 epochs, the first one cut (no [~~], no [SI])
    ASSERT_EQ(rts.size(), 119u);

    decoded d = decode_file(path, gpst2time(gtweek + 1024, 0.0));
    EXPECT_EQ(d.stats[-1], 0);
    ASSERT_EQ(d.epochs.size(), 119u);
    for (size_t k = 0; k < d.epochs.size(); k++) {
        ASSERT_FALSE(d.epochs[k].empty());
        gnsstime t = d.epochs[k][0].time;
        double tow = time2gpst(t, nullptr);
        EXPECT_NEAR(tow, rts[k] * 0.001, 1e-6) << k;  // Sunday: tow = time of day
        for (const auto& r : d.epochs[k]) EXPECT_EQ(r.time.time, t.time);
    }

    // Undated, the log dates itself by its [GT]: the same epochs, week 2027.
    decoded u = decode_file(path, gnsstime{});
    EXPECT_EQ(u.stats[-1], 0);
    ASSERT_EQ(u.epochs.size(), d.epochs.size());
    for (size_t k = 0; k < u.epochs.size(); k++) {
        ASSERT_EQ(u.epochs[k].size(), d.epochs[k].size()) << k;
        EXPECT_NEAR(timediff(u.epochs[k][0].time, gpst2time(2027, rts[k] * 0.001)), 0.0, 1e-6) << k;
    }
}

TEST(JavadRecording, LogCutMidMessageResumesAtTheNextMessage)
{
    // The clean log (no separators between its messages) cut in two in the
    // middle of a message, the pieces read one after the other as the
    // converter does (the state flag set for each file). The second piece
    // must be taken up at its first whole message, not at the first line
    // feed byte that happens to lie in the binary data.
    std::string path = testutil::shared_data("raw/javad/greis-raw-2m.jps");
    REQUIRE_SHARED(path);
    std::string bytes = greis::slurp(path);
    auto msgs = scan(bytes);
    size_t cut = bytes.size() / 2;
    bool inside = false;  // the cut falls inside a message
    for (const auto& m : msgs) inside |= m.pos < cut && cut < m.pos + 5 + m.body.size() + 1;
    ASSERT_TRUE(inside);
    // every cycle whose [~~] lies wholly after the cut gives its epoch
    std::vector<uint32_t> after;
    for (const auto& m : msgs) {
        if (m.id == "~~" && m.pos > cut)
            after.push_back(le_u4(reinterpret_cast<const uint8_t*>(m.body.data())));
    }
    ASSERT_GT(after.size(), 50u);

    auto raw = greis::make_raw();
    ASSERT_TRUE(raw);
    raw->time = gpst2time(2027, 0.0);
    std::vector<uint32_t> got;
    bool second = false;
    for (const std::string& piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
        rcvtest::TmpFile f(piece);
        raw->flag = 1;
        for (int st; (st = input_rawf(raw.get(), STRFMT_JAVAD, f.fp)) != -2;) {
            if (st == 1 && second) {
                double tow = time2gpst(raw->obs.data[0].time, nullptr);
                got.push_back(static_cast<uint32_t>(std::llround(tow * 1000.0)));
            }
        }
        second = true;
    }
    EXPECT_EQ(got, after);
}

class JavadDefects : public TmpDirTest {};

TEST_F(JavadDefects, DefectiveEpochsDroppedGoodOnesKept)
{
    std::string file = testutil::shared_data("raw/javad/greis-test-defects.jps");
    REQUIRE_SHARED(file);
    std::string bytes = greis::slurp(file);

    // The test's own reading: cycles between comment lines, each with its
    // label, its valid [~~] time of day and its [EC] values.
    struct cycle {
        std::string label;
        int64_t tod = -1;
        std::string ec;
        bool has_si = false;
    };
    std::vector<cycle> cycles;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t eol = bytes.find('\n', pos);
        if (eol == std::string::npos) eol = bytes.size();
        if (bytes[pos] == '#') {
            cycle c;
            c.label = bytes.substr(pos, eol - pos);
            cycles.push_back(c);
            pos = eol + 1;
            continue;
        }
        size_t next = bytes.find("\n#", pos);
        if (next == std::string::npos) next = bytes.size();
        std::string block = "\n" + bytes.substr(pos, next - pos);
        for (const auto& m : scan(block)) {
            if (cycles.empty()) break;
            if (m.id == "~~" && m.body.size() == 4 && block[m.pos - 1] == '\n')
                cycles.back().tod = le_u4(reinterpret_cast<const uint8_t*>(m.body.data()));
            if (m.id == "EC" && block[m.pos - 1] == '\n') cycles.back().ec = m.body;
            if (m.id == "SI" && block[m.pos - 1] == '\n') cycles.back().has_si = true;
        }
        pos = next + 1;
    }
    // A cycle gives an epoch when it has a receiver time and C/N0 values.
    std::map<int64_t, std::string> want;  // tod -> EC values
    int ngood = 0;
    for (const auto& c : cycles) {
        bool good = c.label == "# good cycle";
        if (good) {
            ngood++;
            EXPECT_GE(c.tod, 0) << c.label;
            EXPECT_FALSE(c.ec.empty()) << c.label;
        }
        if (c.tod >= 0 && !c.ec.empty()) want[c.tod] = c.ec;
    }
    ASSERT_EQ(ngood, 27);

    std::string trace = path("defects.trace");
    traceopen(trace.c_str());
    tracelevel(3);
    decoded d = decode_file(file, gpst2time(1995, 1.5 * 86400.0));
    tracelevel(0);
    traceclose();
    std::string log = greis::slurp(trace);

    ASSERT_EQ(d.epochs.size(), want.size());
    std::map<int64_t, int> seen;
    for (const auto& e : d.epochs) {
        ASSERT_FALSE(e.empty());
        int64_t tod = std::llround(std::fmod(time2gpst(e[0].time, nullptr), 86400.0) * 1000.0);
        seen[tod]++;
        ASSERT_TRUE(want.count(tod)) << tod;
        const std::string& ec = want[tod];
        ASSERT_EQ(e.size(), ec.size()) << tod;  // every satellite has a C/N0
        for (size_t i = 0; i < e.size(); i++) {
            EXPECT_EQ(e[i].snr[0], static_cast<uint8_t>(ec[i]) * 1000) << tod << " " << i;
        }
    }
    for (const auto& [tod, n] : seen) EXPECT_EQ(n, 1) << tod;
    // The cycles that cannot give an epoch are each traced.
    EXPECT_NE(log.find("javad RT error"), std::string::npos);
    size_t nsi = 0;
    for (size_t p = log.find("javad SI without preceding RT"); p != std::string::npos;
         p = log.find("javad SI without preceding RT", p + 1)) {
        nsi++;
    }
    size_t untimed = 0;  // cycles with [SI] but no valid [~~]
    for (const auto& c : cycles) untimed += c.has_si && c.tod < 0;
    EXPECT_EQ(untimed, 3u);
    EXPECT_EQ(nsi, untimed);
    EXPECT_NE(log.find("epoch dropped"), std::string::npos);  // [EC] missing
}

TEST(JavadRecording, DecodesAcrossAReceiverReset)
{
    std::string path = testutil::shared_data("raw/javad/greis-reset.jps");
    REQUIRE_SHARED(path);
    std::string bytes = greis::slurp(path);
    size_t reset = bytes.find("%reset%");
    ASSERT_NE(reset, std::string::npos);

    // Cycles with C/N0 values, by their receiver time.
    auto msgs = scan(bytes);
    std::vector<std::pair<uint32_t, size_t>> want;  // tod, position
    uint32_t tod = 0;
    size_t tpos = 0;
    bool ec = false;
    for (const auto& m : msgs) {
        if (m.id == "~~") {
            if (ec) want.push_back({tod, tpos});
            tod = le_u4(reinterpret_cast<const uint8_t*>(m.body.data()));
            tpos = m.pos;
            ec = false;
        }
        if (m.id == "EC") ec = true;
    }
    if (ec) want.push_back({tod, tpos});
    ASSERT_GT(want.size(), 10u);

    decoded d = decode_file(path, gpst2time(1994, 4.5 * 86400.0));
    EXPECT_EQ(d.stats[9], 1);  // the [UO]
    ASSERT_EQ(d.epochs.size(), want.size());
    int after = 0;
    for (size_t k = 0; k < want.size(); k++) {
        double t = std::fmod(time2gpst(d.epochs[k][0].time, nullptr), 86400.0);
        EXPECT_NEAR(t, want[k].first * 0.001, 1e-6) << k;
        if (want[k].second > reset) after++;
        if (k > 0) {
            EXPECT_GT(timediff(d.epochs[k][0].time, d.epochs[k - 1][0].time), 0.0);
        }
    }
    EXPECT_GT(after, 0);
}
