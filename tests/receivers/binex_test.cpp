// BINEX decoder: record framing (length integers, exclusive-or and CRC-16
// checksums by frame length, length limit, start search in the byte and
// file forms), record 0x00 metadata and record 0x7F-05 observations, on
// records built here from the published record layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "be_payload.h"
#include "binex_testutil.h"
#include "core/satellite.h"
#include "core/timesys.h"
#include "receivers/binex.h"
#include "receivers/raw.h"
#include "rcvconvert_testutil.h"
#include "recv_testutil.h"
#include "tmpdir_fixture.h"

// Message hook of the converter (the end-to-end test runs it).
int showmsg(const char*, ...) { return 0; }

namespace {

using betest::Payload;
using bnxtest::bnxi;
using bnxtest::epoch;
using bnxtest::record;
using rcvtest::Bytes;
using rcvtest::RawPtr;
using rcvtest::cat;
using rcvtest::codes;
using rcvtest::feed;
using rcvtest::feedf;

RawPtr make_raw(const char* opt = "") { return rcvtest::make_raw(STRFMT_BINEX, opt); }

// Whole minutes of a GPS time after 1980-01-06.
uint32_t minutes_of(gnsstime t)
{
    const double ep0[6] = {1980, 1, 6, 0, 0, 0};
    return static_cast<uint32_t>(std::floor(timediff(t, epoch2time(ep0)) / 60.0));
}

// Record 0x00 message: time head and fields.
Payload meta_head(gnsstime t, double sec_in_minute, unsigned src = 1)
{
    Payload p;
    p.u4(minutes_of(t)).u1(static_cast<unsigned>(sec_in_minute * 4)).u1(src);
    return p;
}
Payload& text_field(Payload& p, unsigned fid, const std::string& s)
{
    return p.bytes(bnxi(fid)).bytes(bnxi(static_cast<uint32_t>(s.size()))).str(s);
}

// A 0x00 message of exactly mlen bytes: a marker-name field padded.
Bytes meta_message(size_t mlen, char c = 'M')
{
    Payload p = meta_head(epoch(2024, 3, 10, 12, 0, 0), 0);
    size_t text = mlen - 6 - 1 - (mlen - 8 < 128 ? 1 : 2);
    text_field(p, 0x08, std::string(text, c));
    EXPECT_EQ(p.b.size(), mlen);
    return p.b;
}
// Its record.
Bytes meta_of_length(size_t mlen, char c = 'M') { return record(0x00, meta_message(mlen, c)); }

// ---- framing ------------------------------------------------------------------

TEST(BinexFraming, UnsignedIntegers)
{
    struct Case {
        Bytes b;
        int n;
        uint32_t v;
    };
    const Case cases[] = {
        {{0x00}, 1, 0},
        {{0x7F}, 1, 127},
        {{0x81, 0x00}, 2, 128},
        {{0x9F, 0x7D}, 2, 4093},
        {{0x81, 0x80, 0x01}, 3, 16385},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4, 0x1FFFFFFFu},
        {{0x81, 0x80, 0x80, 0x01}, 4, (1u << 22) | 1u},
    };
    for (const Case& c : cases) {
        uint32_t v = 12345;
        EXPECT_EQ(getbnxi(c.b.data(), static_cast<int>(c.b.size()), &v), c.n);
        EXPECT_EQ(v, c.v);
        EXPECT_EQ(bnxi(c.v), c.b);  // the fixture writer agrees
    }
    uint32_t v = 0;
    const uint8_t open[] = {0x81, 0x80};
    EXPECT_EQ(getbnxi(open, 2, &v), 0);  // continues past the bytes given
}

TEST(BinexFraming, ChecksumKindFollowsFrameLength)
{
    // 125 message bytes: frame of 128 bytes, exclusive-or; 126: 129, CRC-16
    Bytes r128 = meta_of_length(125);
    Bytes r129 = meta_of_length(126);
    ASSERT_EQ(r128.size(), 129u);  // 128 + one checksum byte
    ASSERT_EQ(r129.size(), 131u);  // 129 + two
    for (int form = 0; form < 2; form++) {
        auto raw = make_raw();
        auto run = [&](const Bytes& b) { return form ? feedf(raw.get(), b) : codes(feed(raw.get(), b)); };
        std::vector<int> ok = run(cat({r128, r129}));
        if (form) EXPECT_EQ(ok, (std::vector<int>{5, 5, -2}));
        else EXPECT_EQ(ok, (std::vector<int>{5, 5}));
        EXPECT_EQ(std::string(raw->sta.name), std::string(63, 'M'));
        // the other checksum kind on each length is rejected
        Bytes w128 = record(0x00, Bytes(r128.begin() + 3, r128.end() - 1), 2);
        Bytes w129 = record(0x00, Bytes(r129.begin() + 3, r129.end() - 2), 1);
        std::vector<int> bad = run(cat({w128, meta_of_length(20)}));
        EXPECT_EQ(bad.front(), -1);
        EXPECT_EQ(std::count(bad.begin(), bad.end(), 5), 1);
        bad = run(cat({w129, meta_of_length(20)}));
        EXPECT_EQ(bad.front(), -1);
    }
}

// Length fields of 3 and 4 bytes (a 4th byte carrying 8 bits): the checksum
// kind follows the frame length, length bytes included, and the limit
// counts them too.
TEST(BinexFraming, WideLengthFieldsInChecksumKindAndLimit)
{
    struct Case {
        int width;     // length bytes
        size_t mlen;   // message bytes
        int cs;        // checksum bytes of the frame 2 + width + mlen
        int want;      // status
    };
    const Case cases[] = {
        {3, 123, 1, 5},   // frame 128: exclusive-or
        {3, 124, 2, 5},   // 129: CRC-16
        {4, 122, 1, 5},   // 128
        {4, 123, 2, 5},   // 129
        {4, 200, 2, 5},   // a 4th byte above 127
        {3, 4092, 2, 5},  // 3 + 4092 = 4095: the largest
        {4, 4091, 2, 5},  // 4 + 4091 = 4095
        {3, 4093, 2, -1}, // 4096: refused at the length
        {4, 4092, 2, -1},
    };
    const Bytes next = meta_of_length(30, 'B');
    for (const Case& c : cases) {
        const Bytes r = record(0x00, meta_message(c.mlen, 'W'), 0, c.width);
        ASSERT_EQ(r.size(), 2 + c.width + c.mlen + c.cs) << c.width << " " << c.mlen;
        for (int form = 0; form < 2; form++) {
            auto raw = make_raw();
            std::vector<int> st = form ? feedf(raw.get(), cat({r, next})) : codes(feed(raw.get(), cat({r, next})));
            ASSERT_GE(st.size(), 2u) << c.width << " " << c.mlen << " " << form;
            EXPECT_EQ(st[0], c.want) << c.width << " " << c.mlen << " " << form;
            EXPECT_EQ(st.back() == -2 ? st[st.size() - 2] : st.back(), 5) << c.width << " " << c.mlen;
        }
        if (c.want != 5) continue;
        // the other checksum kind on the same frame is refused
        const Bytes w = record(0x00, meta_message(c.mlen, 'W'), 3 - c.cs, c.width);
        auto raw = make_raw();
        EXPECT_EQ(codes(feed(raw.get(), cat({w, next}))).front(), -1) << c.width << " " << c.mlen;
    }
}

TEST(BinexFraming, FlippedByteRejectedAndNextRecordFound)
{
    Bytes good = meta_of_length(40, 'A');
    Bytes next = meta_of_length(30, 'B');
    // every byte after the length (message and checksum)
    for (size_t i = 3; i < good.size(); i++) {
        Bytes bad = good;
        bad[i] ^= 0x10;
        auto raw = make_raw();
        EXPECT_EQ(codes(feed(raw.get(), cat({bad, next}))), (std::vector<int>{-1, 5})) << i;
        EXPECT_EQ(std::string(raw->sta.name), std::string(22, 'B'));
        auto rawf = make_raw();
        EXPECT_EQ(feedf(rawf.get(), cat({bad, next})), (std::vector<int>{-1, 5, -2})) << i;
    }
}

TEST(BinexFraming, SearchResumesAtTheNextByte)
{
    Bytes next = meta_of_length(30, 'B');
    // a sync byte followed by another sync byte, an invalid record id, and a
    // record right behind a stray sync byte
    Bytes junk = {0x55, 0xE2, 0xE2, 0x04, 0xE2};
    for (int form = 0; form < 2; form++) {
        auto raw = make_raw();
        std::vector<int> st = form ? feedf(raw.get(), cat({junk, next})) : codes(feed(raw.get(), cat({junk, next})));
        EXPECT_EQ(st.front(), 5) << form;
    }
    // a stretch of more than 4097 bytes without a start: 0, then the record
    Bytes fill(5000, 0x11);
    auto raw = make_raw();
    EXPECT_EQ(feedf(raw.get(), cat({fill, next})), (std::vector<int>{0, 5, -2}));
}

// A sync byte and record id among stray bytes announce a record that takes
// in the true records behind them: once its checksum fails, or the file
// ends within it, the bytes after that sync byte are searched again and
// none of the true records is lost.
TEST(BinexFraming, FalseStartSwallowsNoRecords)
{
    Bytes a = meta_of_length(30, 'A'), b = meta_of_length(31, 'B'), c = meta_of_length(32, 'C');
    Bytes junk = {0x33, 0xE2, 0x00, 0x50, 0x44};  // announces 80 message bytes
    Bytes log = cat({a, junk, b, c, b, c});      // 4 x 37 bytes behind the junk
    for (int form = 0; form < 2; form++) {
        auto raw = make_raw();
        std::vector<int> st = form ? feedf(raw.get(), log) : codes(feed(raw.get(), log));
        std::vector<int> want = {5, -1, 5, 5, 5, 5};
        if (form) want.push_back(-2);
        EXPECT_EQ(st, want) << form;
        EXPECT_EQ(std::string(raw->sta.name), std::string(24, 'C')) << form;
    }
    // the file ends within the announced record: the records in it are read
    auto raw = make_raw();
    EXPECT_EQ(feedf(raw.get(), cat({a, junk, b, c})), (std::vector<int>{5, 5, 5, -2}));
    EXPECT_EQ(std::string(raw->sta.name), std::string(24, 'C'));
}

TEST(BinexFraming, LengthLimit)
{
    // length bytes + message length below 4096: 2 + 4093 accepted, 2 + 4094 not
    Bytes largest = meta_of_length(4093, 'L');
    Bytes next = meta_of_length(30, 'B');
    Bytes over = {0xE2, 0x00, 0x9F, 0x7E};  // 4094: rejected at the length
    Bytes huge = {0xE2, 0x00, 0x81, 0x80, 0x01};  // 16385
    for (int form = 0; form < 2; form++) {
        auto raw = make_raw();
        auto run = [&](const Bytes& b) { return form ? feedf(raw.get(), b) : codes(feed(raw.get(), b)); };
        std::vector<int> st = run(cat({largest, over, huge, next}));
        std::vector<int> want = {5, -1, -1, 5};
        if (form) want.push_back(-2);
        EXPECT_EQ(st, want) << form;
        EXPECT_EQ(std::string(raw->sta.name), std::string(22, 'B'));
    }
}

TEST(BinexFraming, ShortAndUnsupportedRecords)
{
    Bytes next = meta_of_length(30, 'B');
    // an empty 0x7D message (4 bytes in all), 0x02/0x03/0x7E records, a
    // 0x7F subrecord 03: 0 each; the record behind them decodes
    Bytes t7f = Payload().u1(3).u4(1000).u2(0).b;
    Bytes in = cat({record(0x7D, {}), record(0x02, {1, 2, 3}), record(0x03, {9}),
                    record(0x7E, {0}), record(0x7F, t7f), next});
    auto raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), in)), (std::vector<int>{5}));
    auto rawf = make_raw();
    EXPECT_EQ(feedf(rawf.get(), in), (std::vector<int>{0, 0, 0, 0, 0, 5, -2}));
    // a file ending inside a record
    Bytes cut(next.begin(), next.end() - 5);
    auto rawc = make_raw();
    EXPECT_EQ(feedf(rawc.get(), cut), (std::vector<int>{-2}));
}

// ---- record 0x00 ----------------------------------------------------------------

TEST(BinexMetadata, FieldsFillTheStationData)
{
    gnsstime t = epoch(2024, 3, 10, 12, 34, 0);
    Payload p = meta_head(t, 13.75, 7);
    text_field(p, 0x08, "ABCD");
    text_field(p, 0x09, "12345M001");
    text_field(p, 0x17, "TRM59800.00     SCIS");
    text_field(p, 0x18, "4928353386");
    text_field(p, 0x19, "TRIMBLE NETR9");
    text_field(p, 0x1A, "5023K67889");
    text_field(p, 0x1B, "5.45");
    text_field(p, 0x04, "a site description");  // a text field not kept
    text_field(p, 0x1D, "xyz").r8(-2364337.4414).r8(4870285.6211).r8(-3360809.6724);
    p.u1(0x1F).r8(1.5).r8(0.25).r8(-0.125);  // up, east, north
    auto raw = make_raw();
    raw->outtype = 1;
    EXPECT_EQ(codes(feed(raw.get(), record(0x00, p.b))), (std::vector<int>{5}));
    EXPECT_DOUBLE_EQ(timediff(raw->time, t), 13.75);
    EXPECT_STREQ(raw->sta.name, "ABCD");
    EXPECT_STREQ(raw->sta.marker, "12345M001");
    EXPECT_STREQ(raw->sta.antdes, "TRM59800.00     SCIS");
    EXPECT_STREQ(raw->sta.antsno, "4928353386");
    EXPECT_STREQ(raw->sta.rectype, "TRIMBLE NETR9");
    EXPECT_STREQ(raw->sta.recsno, "5023K67889");
    EXPECT_STREQ(raw->sta.recver, "5.45");
    EXPECT_DOUBLE_EQ(raw->sta.pos[0], -2364337.4414);
    EXPECT_DOUBLE_EQ(raw->sta.pos[1], 4870285.6211);
    EXPECT_DOUBLE_EQ(raw->sta.pos[2], -3360809.6724);
    EXPECT_EQ(raw->sta.deltype, 0);
    EXPECT_DOUBLE_EQ(raw->sta.del[0], 0.25);
    EXPECT_DOUBLE_EQ(raw->sta.del[1], -0.125);
    EXPECT_DOUBLE_EQ(raw->sta.del[2], 1.5);
    std::string d = raw->msgtype;
    EXPECT_EQ(d.rfind("BINEX 0x00 (", 0), 0u) << d;
    EXPECT_NE(d.find(" time=2024/03/10 12:34:14 src=7"), std::string::npos) << d;
    EXPECT_NE(d.find(" [08]ABCD"), std::string::npos) << d;
    EXPECT_NE(d.find(" [1f]1.500/0.250/-0.125"), std::string::npos) << d;
}

TEST(BinexMetadata, GeodeticPositionAndLongTexts)
{
    // latitude 0, longitude 90 deg, height 100 m: (0, a + 100, 0)
    Payload p = meta_head(epoch(2024, 3, 10, 0, 0, 0), 0);
    text_field(p, 0x1E, "llh").r8(0.0).r8(90.0).r8(100.0);
    text_field(p, 0x19, std::string(70, 'R'));
    auto raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), record(0x00, p.b))), (std::vector<int>{5}));
    EXPECT_NEAR(raw->sta.pos[0], 0.0, 1e-6);
    EXPECT_NEAR(raw->sta.pos[1], 6378137.0 + 100.0, 1e-6);
    EXPECT_NEAR(raw->sta.pos[2], 0.0, 1e-6);
    EXPECT_EQ(std::string(raw->sta.rectype), std::string(63, 'R'));
}

TEST(BinexMetadata, FieldsEndingTheRecord)
{
    gnsstime t = epoch(2024, 3, 10, 0, 0, 0);
    struct Case {
        const char* what;
        Bytes tail;   // after a marker-name field "ABCD"
        int stat;
    };
    Payload unsup, longtext, shortxyz, shortdel, idpast;
    unsup.u1(0x50).u1(3).str("xyz");
    text_field(unsup, 0x09, "NOTREAD");
    longtext.u1(0x19).u1(40).str("only ten c");
    text_field(longtext, 0x09, "NOTREAD");
    text_field(shortxyz, 0x1D, "p").r8(1.0).r8(2.0).fill(7);  // 23 of 24 bytes
    shortdel.u1(0x1F).r8(1.0).r8(2.0).fill(7);
    idpast.u1(0x81);  // a field id continuing past the message
    const Case cases[] = {{"unsupported field", unsup.b, 5},
                          {"text longer than the message", longtext.b, 5},
                          {"position short of 24 bytes", shortxyz.b, 5},
                          {"delta short of 24 bytes", shortdel.b, 5},
                          {"field id past the end", idpast.b, 5}};
    for (const Case& c : cases) {
        Payload p = meta_head(t, 0);
        text_field(p, 0x08, "ABCD");
        p.bytes(c.tail);  // last in the message
        auto raw = make_raw();
        EXPECT_EQ(codes(feed(raw.get(), record(0x00, p.b))), (std::vector<int>{c.stat})) << c.what;
        EXPECT_STREQ(raw->sta.name, "ABCD") << c.what;
        EXPECT_STREQ(raw->sta.marker, "") << c.what;
        EXPECT_STREQ(raw->sta.rectype, "") << c.what;
        EXPECT_EQ(raw->sta.pos[0], 0.0) << c.what;
        EXPECT_EQ(raw->sta.del[0], 0.0) << c.what;
    }
    // a first field too long: nothing taken
    Payload p = meta_head(t, 0);
    p.u1(0x08).u1(50).str("ABC");
    auto raw = make_raw();
    EXPECT_EQ(feedf(raw.get(), record(0x00, p.b)), (std::vector<int>{0, -2}));
    EXPECT_STREQ(raw->sta.name, "");
}

TEST(BinexMetadata, MinimumLengthAndBoundedDescription)
{
    gnsstime t = epoch(2024, 3, 10, 6, 0, 0);
    auto raw = make_raw();
    raw->time = epoch(2000, 1, 1, 0, 0, 0);
    // 5 bytes: too short for the time head, the time stays
    EXPECT_EQ(codes(feed(raw.get(), record(0x00, {0, 0, 0, 1, 0}))), (std::vector<int>{-1}));
    EXPECT_EQ(timediff(raw->time, epoch(2000, 1, 1, 0, 0, 0)), 0.0);
    // 6 bytes: the time, no field
    EXPECT_EQ(feedf(raw.get(), record(0x00, meta_head(t, 2.5).b)), (std::vector<int>{0, -2}));
    EXPECT_DOUBLE_EQ(timediff(raw->time, t), 2.5);
    // many long texts with the text flag set: the description stays bounded
    Payload p = meta_head(t, 0);
    for (int i = 0; i < 12; i++) text_field(p, 0x04, std::string(60, static_cast<char>('a' + i)));
    raw->outtype = 1;
    EXPECT_EQ(codes(feed(raw.get(), record(0x00, p.b))), (std::vector<int>{5}));
    EXPECT_EQ(std::strlen(raw->msgtype), sizeof(raw->msgtype) - 1);
}

// ---- record 0x7F-05 ---------------------------------------------------------------

// 0x7F-05 message head: subrecord, minutes, milliseconds.
Payload obs_head(gnsstime t, unsigned ms)
{
    Payload p;
    p.u1(0x05).u4(minutes_of(t)).u2(ms);
    return p;
}

constexpr double R0 = 21000123.456 + 0.037;  // 328126929 x 0.064 + 37 x 0.001

// A GPS satellite with L1 C/A (signal 1), L1 W (3) and L2 W (10): the
// three range forms, both phase forms and units, Doppler and slip counts.
void gps_sat(Payload& p, int prn)
{
    p.u1(prn).u1((3 << 4) | 0);
    // L1 C/A: F0 = Doppler, slip count u16; SNR 112 x 0.4 - 0.1 + 0.1
    p.u1(0x80 | 0x01).u1(0x04 | 0x08 | 0x10).u1(112);
    p.bits({{-1, 2}, {328126929, 32}, {37, 6}});        // range, SNR -0.1
    p.bits({{1, 2}, {-123456, 22}});                    // phase x 2e-5, SNR +0.1
    p.bits({{-316032, 24}});                            // Doppler -1234.5 Hz
    p.u2(513);                                          // slip count
    // L1 W: F0 = 0x40 (20-bit range, 24-bit phase) + 0x20 (1e-4 m)
    p.u1(0x80 | 0x03).u1(0x40 | 0x20).u1(100);
    p.bits({{1, 2}, {0, 2}, {-250, 20}});               // range -0.250 m, SNR +0.1
    p.bits({{12345, 24}});                              // phase 1.2345 m
    // L2 W with the slip indicator, no flag bytes
    p.u1(0x20 | 10).u1(90);
    p.bits({{3500, 16}});                               // range +3.5 m
    p.bits({{-1, 2}, {-2000000, 22}});                  // phase -40 m, SNR -0.1
}

TEST(BinexObs, GpsSignalsRangesPhasesAndSlots)
{
    gnsstime t = epoch(2024, 3, 10, 12, 34, 0);
    Payload p = obs_head(t, 56789);
    p.u1(0x80 | 0x40 | 1);  // 2 satellites, clock bytes, extra words
    p.u1(0x12).u1(0x34).u1(0x56);
    p.u1(2 << 4).u4(0xDEADBEEF).u4(0x01020304);
    gps_sat(p, 5);
    gps_sat(p, 32);
    for (const char* opt : {"", "-GL1W"}) {
        auto raw = make_raw(opt);
        EXPECT_EQ(codes(feed(raw.get(), record(0x7F, p.b))), (std::vector<int>{1})) << opt;
        ASSERT_EQ(raw->obs.data.size(), 2u);
        EXPECT_DOUBLE_EQ(timediff(raw->time, t), 56.789);
        const obsrec& o = raw->obs.data[0];
        EXPECT_EQ(o.sat, satno(SYS_GPS, 5));
        EXPECT_EQ(raw->obs.data[1].sat, satno(SYS_GPS, 32));
        EXPECT_DOUBLE_EQ(timediff(o.time, t), 56.789);
        // C/A has the higher default priority; -GL1W puts L1 W first
        bool w = opt[0] != '\0';
        int sca = w ? 4 : 0, sw = w ? 0 : 4;
        const double lam1 = CLIGHT / FREQ1, lam2 = CLIGHT / FREQ2;
        EXPECT_EQ(o.code[sca], CODE_L1C);
        EXPECT_NEAR(o.pr[sca], R0, 1e-6);
        EXPECT_NEAR(o.cp[sca], (R0 - 123456 * 2e-5) / lam1, 1e-5);
        EXPECT_FLOAT_EQ(o.dop[sca], -1234.5f);
        EXPECT_EQ(o.snr[sca], 44800);
        EXPECT_EQ(o.lli[sca], 0);
        EXPECT_EQ(o.code[sw], CODE_L1W);
        EXPECT_NEAR(o.pr[sw], R0 - 0.250, 1e-6);
        EXPECT_NEAR(o.cp[sw], (R0 - 0.250 + 1.2345) / lam1, 1e-5);
        EXPECT_EQ(o.dop[sw], 0.0f);
        EXPECT_EQ(o.snr[sw], 40100);
        EXPECT_EQ(o.code[1], CODE_L2W);
        EXPECT_NEAR(o.pr[1], R0 + 3.5, 1e-6);
        EXPECT_NEAR(o.cp[1], (R0 + 3.5 - 40.0) / lam2, 1e-5);
        EXPECT_EQ(o.snr[1], 35900);
        EXPECT_EQ(o.lli[1], 1);
        for (int s : {2, 3, 5, 6}) EXPECT_EQ(o.code[s], 0) << s;
    }
}

TEST(BinexObs, GlonassChannelFromTheF2Flag)
{
    gnsstime t = epoch(2024, 3, 10, 1, 0, 0);
    Payload p = obs_head(t, 0);
    p.u1(2);  // 3 satellites
    // slot 7 with F0 and F2 (channel -3: 4 bits 1101 at bits 2-5)
    p.u1(7).u1((1 << 4) | 1);
    p.u1(0x80 | 1).u1(0x80 | 0x00).u1(0x34 | 2).u1(120);
    p.bits({{0, 2}, {312500000, 32}, {0, 6}});  // 20000000 m
    p.bits({{0, 2}, {50000, 22}});              // +1 m
    // slot 8 without flags: channel unknown
    p.u1(8).u1((1 << 4) | 1);
    p.u1(1).u1(120);
    p.bits({{0, 2}, {312500000, 32}, {0, 6}});
    p.bits({{0, 2}, {50000, 22}});
    // a satellite without observations
    p.u1(9).u1((0 << 4) | 1);
    auto raw = make_raw();
    raw->nav.glo_fcn[8] = 3;  // slot 9 keeps what it had
    EXPECT_EQ(codes(feed(raw.get(), record(0x7F, p.b))), (std::vector<int>{1}));
    ASSERT_EQ(raw->obs.data.size(), 3u);
    const obsrec& a = raw->obs.data[0];
    EXPECT_EQ(a.sat, satno(SYS_GLO, 7));
    EXPECT_EQ(a.code[0], CODE_L1C);
    EXPECT_DOUBLE_EQ(a.pr[0], 20000000.0);
    EXPECT_NEAR(a.cp[0], 20000001.0 * (FREQ1_GLO - 3 * DFRQ1_GLO) / CLIGHT, 1e-5);
    EXPECT_EQ(raw->nav.glo_fcn[6], 5);
    const obsrec& b = raw->obs.data[1];
    EXPECT_EQ(b.code[0], CODE_L1C);
    EXPECT_DOUBLE_EQ(b.pr[0], 20000000.0);
    EXPECT_EQ(b.cp[0], 0.0);
    EXPECT_EQ(raw->nav.glo_fcn[7], 0);
    const obsrec& c = raw->obs.data[2];
    EXPECT_EQ(c.sat, satno(SYS_GLO, 9));
    for (int s = 0; s < NSLOT; s++) EXPECT_EQ(c.code[s], 0);
    EXPECT_EQ(raw->nav.glo_fcn[8], 3);
}

TEST(BinexObs, SystemsAndSignalTables)
{
    // one observation of each system with a signal code of its table
    struct Case {
        int sc, prn, sig, sys;
        uint8_t code;
    };
    const Case cases[] = {{2, 131, 8, SYS_SBS, CODE_L5Q}, {3, 11, 12, SYS_GAL, CODE_L7Q},
                          {4, 19, 17, SYS_BDS, CODE_L5D}, {5, 194, 30, SYS_QZS, CODE_L1Z},
                          {6, 3, 7, SYS_IRN, CODE_L9B},   {0, 1, 24, SYS_GPS, CODE_L5I},
                          {1, 2, 14, SYS_GLO, CODE_L3I}};
    gnsstime t = epoch(2024, 3, 10, 1, 0, 0);
    Payload p = obs_head(t, 0);
    p.u1(static_cast<unsigned>(std::size(cases)) - 1);
    for (const Case& c : cases) {
        p.u1(c.prn).u1((1 << 4) | c.sc);
        p.u1(c.sig).u1(100);
        p.bits({{0, 2}, {312500000, 32}, {0, 6}});
        p.bits({{0, 2}, {0, 22}});
    }
    auto raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), record(0x7F, p.b))), (std::vector<int>{1}));
    ASSERT_EQ(raw->obs.data.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        const obsrec& o = raw->obs.data[i];
        // the slot of the code's frequency index, the first extra slot above
        int idx = code2idx(c.sys, c.code);
        ASSERT_GE(idx, 0) << i;
        int slot = idx < NFREQ ? idx : NFREQ;
        EXPECT_EQ(o.sat, satno(c.sys, c.prn)) << i;
        EXPECT_EQ(o.code[slot], c.code) << i;
        EXPECT_DOUBLE_EQ(o.pr[slot], 20000000.0) << i;
        EXPECT_NEAR(o.cp[slot], 20000000.0 * code2freq(c.sys, c.code, 0) / CLIGHT, 1e-5) << i;
    }
}

TEST(BinexObs, SnrHeldToItsField)
{
    // SNR bytes x 0.4 dB-Hz with their corrections: 65.5 fits the 0.001 dB-Hz
    // field, 100 is held at its top, a negative sum is none
    struct Case {
        unsigned snr;
        int corr1, corr2;
        uint16_t want;
    };
    const Case cases[] = {{164, -1, 0, 65500}, {250, 1, 1, 65535}, {0, -2, -1, 0}, {1, -2, -1, 100}};
    for (const Case& c : cases) {
        Payload p = obs_head(epoch(2024, 3, 10, 1, 0, 0), 0);
        p.u1(0).u1(5).u1((1 << 4) | 0);
        p.u1(1).u1(c.snr);
        p.bits({{c.corr1, 2}, {312500000, 32}, {0, 6}});
        p.bits({{c.corr2, 2}, {0, 22}});
        auto raw = make_raw();
        EXPECT_EQ(codes(feed(raw.get(), record(0x7F, p.b))), (std::vector<int>{1}));
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_EQ(raw->obs.data[0].snr[0], c.want) << c.snr;
    }
}

TEST(BinexObs, RejectedRecordsLeaveTheBufferEmpty)
{
    gnsstime t = epoch(2024, 3, 10, 1, 0, 0);
    Payload good = obs_head(t, 0);
    good.u1(1);
    gps_sat(good, 5);
    gps_sat(good, 6);
    struct Case {
        const char* what;
        Bytes msg;
    };
    Payload sys7 = obs_head(t, 0), prn0 = obs_head(t, 0), nohead = obs_head(t, 0);
    sys7.u1(1);
    gps_sat(sys7, 5);
    sys7.u1(3).u1((0 << 4) | 7);
    prn0.u1(1);
    gps_sat(prn0, 5);
    prn0.u1(0).u1(0);
    Bytes cut(good.b.begin(), good.b.end() - 1);  // last phase byte missing
    const Case cases[] = {{"system code 7", sys7.b},
                          {"PRN 0", prn0.b},
                          {"cut short", cut},
                          {"no header byte", nohead.b}};
    for (const Case& c : cases) {
        auto raw = make_raw();
        EXPECT_EQ(codes(feed(raw.get(), record(0x7F, good.b))), (std::vector<int>{1})) << c.what;
        EXPECT_EQ(codes(feed(raw.get(), record(0x7F, c.msg))), (std::vector<int>{-1})) << c.what;
        EXPECT_TRUE(raw->obs.data.empty()) << c.what;
    }
    // shorter than the time head
    auto raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), record(0x7F, Bytes(good.b.begin(), good.b.begin() + 6)))),
              (std::vector<int>{-1}));
}

TEST(BinexObs, DescriptionWithTheTextFlag)
{
    gnsstime t = epoch(2024, 3, 10, 1, 2, 0);
    Payload p = obs_head(t, 3250);
    p.u1(0);
    gps_sat(p, 5);
    auto raw = make_raw();
    raw->outtype = 1;
    Bytes r = record(0x7F, p.b);
    EXPECT_EQ(codes(feed(raw.get(), r)), (std::vector<int>{1}));
    char want[128];
    std::snprintf(want, sizeof(want), "BINEX 0x7F (%4d) subrec=05 time2024/03/10 01:02:03.250 nsat= 1",
                  static_cast<int>(r.size()) - 1);
    EXPECT_STREQ(raw->msgtype, want);
}

// ---- end to end: a log converted to RINEX and read back --------------------------

class BinexConvert : public TmpDirTest {};

TEST_F(BinexConvert, LogConvertsAndReadsBack)
{
    // a site record, then three 1 Hz epochs of two GPS satellites
    const gnsstime t0 = epoch(2024, 3, 10, 12, 34, 0);
    Payload site = meta_head(t0, 0);
    text_field(site, 0x08, "BNXT");
    text_field(site, 0x19, "TEST RECEIVER");
    text_field(site, 0x1D, "").r8(-2364337.4414).r8(4870285.6211).r8(-3360809.6724);
    Bytes log = record(0x00, site.b);
    for (int k = 0; k < 3; k++) {
        Payload p = obs_head(t0, static_cast<unsigned>(1000 * k));
        p.u1(1);
        gps_sat(p, 5);
        gps_sat(p, 32);
        log = cat({log, record(0x7F, p.b)});
    }
    std::string in = write("log.bnx", std::string(log.begin(), log.end()));
    obsset obs;
    stainfo sta{};
    rcvtest::convert_readback(STRFMT_BINEX, in, path("log.obs"), &obs, &sta);
    if (HasFatalFailure()) return;
    EXPECT_STREQ(sta.name, "BNXT");
    EXPECT_STREQ(sta.rectype, "TEST RECEIVER");
    EXPECT_NEAR(sta.pos[0], -2364337.4414, 1e-3);
    ASSERT_EQ(obs.data.size(), 6u);
    const double lam1 = CLIGHT / FREQ1, lam2 = CLIGHT / FREQ2;
    for (const obsrec& o : obs.data) {
        EXPECT_TRUE(o.sat == satno(SYS_GPS, 5) || o.sat == satno(SYS_GPS, 32));
        double dt = timediff(o.time, t0);
        EXPECT_TRUE(dt == 0.0 || dt == 1.0 || dt == 2.0) << dt;
        int n = 0;
        for (int j = 0; j < NSLOT; j++) {
            if (o.code[j] == CODE_NONE) continue;
            n++;
            if (o.code[j] == CODE_L1C) {
                EXPECT_NEAR(o.pr[j], R0, 1e-3);
                EXPECT_NEAR(o.cp[j], (R0 - 123456 * 2e-5) / lam1, 1e-3);
                EXPECT_NEAR(o.dop[j], -1234.5, 1e-3);
                EXPECT_NEAR(o.snr[j] * SNR_UNIT, 44.8, 1e-3);
            } else if (o.code[j] == CODE_L1W) {
                EXPECT_NEAR(o.pr[j], R0 - 0.25, 1e-3);
                EXPECT_NEAR(o.cp[j], (R0 - 0.25 + 1.2345) / lam1, 1e-3);
            } else {
                EXPECT_EQ(o.code[j], CODE_L2W);
                EXPECT_NEAR(o.pr[j], R0 + 3.5, 1e-3);
                EXPECT_NEAR(o.cp[j], (R0 + 3.5 - 40.0) / lam2, 1e-3);
            }
        }
        EXPECT_EQ(n, 3);
    }
}

} // namespace
