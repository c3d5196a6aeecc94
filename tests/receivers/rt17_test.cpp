// Trimble RT17 decoder: packet framing (ETX, checksum, start search, the
// message-buffer limit), GENOUT page collection and GSOF records, RAWDATA
// observation records in both block forms and over several pages, RETSVDATA
// GPS ephemerides and ionosphere/UTC parameters, and the GPS week rules, on
// packets built here from the published packet layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "be_payload.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "receivers/raw.h"
#include "receivers/rt17.h"
#include "rcvconvert_testutil.h"
#include "recv_testutil.h"
#include "tmpdir_fixture.h"

// Message hook of the converter (the end-to-end test runs it).
int showmsg(const char*, ...) { return 0; }

namespace {

using betest::Body;
using betest::Payload;
using rcvtest::Bytes;
using rcvtest::RawPtr;
using rcvtest::cat;
using rcvtest::codes;
using rcvtest::feed;
using rcvtest::feedf;

constexpr double PI_ICD = 3.1415926535898;

RawPtr make_raw(const char* opt = "") { return rcvtest::make_raw(STRFMT_RT17, opt); }

// A packet: STX, status, type, length, data, checksum (sum of status to the
// end of the data, modulo 256), ETX.
Bytes packet(uint8_t type, const Bytes& data, uint8_t status = 0x20)
{
    Bytes p;
    p.reserve(data.size() + 6);
    for (uint8_t c : {uint8_t{0x02}, status, type, static_cast<uint8_t>(data.size())}) p.push_back(c);
    for (uint8_t c : data) p.push_back(c);
    unsigned sum = 0;
    for (size_t i = 1; i < p.size(); i++) sum += p[i];
    p.push_back(static_cast<uint8_t>(sum & 0xFF));
    p.push_back(0x03);
    return p;
}

// GENOUT pages of gsof split into chunks of the given sizes.
Bytes genout(const Bytes& gsof, const std::vector<size_t>& chunks, uint8_t txn = 7)
{
    Bytes out;
    size_t at = 0;
    const size_t last = chunks.size() - 1;
    for (size_t k = 0; k < chunks.size(); k++) {
        Bytes d = {txn, static_cast<uint8_t>(k), static_cast<uint8_t>(last)};
        const size_t n = std::min(chunks[k], gsof.size() - at);
        d.insert(d.end(), gsof.begin() + static_cast<long>(at), gsof.begin() + static_cast<long>(at + n));
        at += n;
        out = cat({out, packet(0x40, d)});
    }
    return out;
}

// RAWDATA pages of a record split into chunks (pages numbered from 1).
Bytes rawdata(uint8_t rectype, uint8_t flags, const Bytes& rec, const std::vector<size_t>& chunks,
              uint8_t reply = 3)
{
    Bytes out;
    size_t at = 0;
    const unsigned total = static_cast<unsigned>(chunks.size());
    for (size_t k = 0; k < chunks.size(); k++) {
        Bytes d = {rectype, static_cast<uint8_t>(((k + 1) << 4) | total), reply, flags};
        const size_t n = std::min(chunks[k], rec.size() - at);
        d.insert(d.end(), rec.begin() + static_cast<long>(at), rec.begin() + static_cast<long>(at + n));
        at += n;
        out = cat({out, packet(0x57, d)});
    }
    return out;
}

// GSOF records.
Bytes gsof(uint8_t type, const Bytes& data)
{
    Bytes r = {type, static_cast<uint8_t>(data.size())};
    return cat({r, data});
}
Bytes gsof_time(uint32_t tow_ms, unsigned week, int len = 10)
{
    Payload p;
    p.u4(tow_ms).u2(week).fill(static_cast<size_t>(len - 6));
    return gsof(1, p.b);
}
Bytes gsof_ecef(double x, double y, double z, int len = 24)
{
    Payload p;
    p.r8(x).r8(y).r8(z);
    p.b.resize(static_cast<size_t>(len));
    return gsof(3, p.b);
}

// ---- framing -----------------------------------------------------------------------

// Ionosphere/UTC packet (RETSVDATA subtype 3) of n data bytes, values by
// packet offset.
Bytes ionutc(size_t n = 123)
{
    Body b(4 + n);
    b.u1(4, 3);
    const double v[8] = {1.1e-8, 2.2e-8, -6.0e-8, -1.2e-7, 9.0e4, 1.6e5, -6.5e4, -3.9e5};
    for (int i = 0; i < 8; i++) b.r8(6 + 8 * i, v[i]);
    b.r8(70, -9.3132257e-10);
    b.r8(78, 1.7763568e-15);
    b.r8(86, 319488.0);
    b.r8(94, 18.0);
    return packet(0x55, Bytes(b.b.begin() + 4, b.b.end()));
}

TEST(Rt17Framing, PacketChecksAndSearch)
{
    Bytes good = ionutc();
    {
        auto raw = make_raw("-WEEK=2300");
        EXPECT_EQ(codes(feed(raw.get(), good)), (std::vector<int>{9}));
        EXPECT_DOUBLE_EQ(raw->nav.ion_gps[0], 1.1e-8);
    }
    // a flipped byte in the data, the checksum or the ETX drops the packet
    // with 0; the next packet decodes
    for (size_t i = 4; i < good.size(); i++) {
        Bytes bad = good;
        bad[i] ^= 0x01;
        auto raw = make_raw("-WEEK=2300");
        EXPECT_EQ(codes(feed(raw.get(), cat({bad, good}))), (std::vector<int>{9})) << i;
    }
    // no start with a zero length, a non-packet type or without STX: the
    // search moves on byte by byte
    Bytes junk = {0x02, 0x00, 0x57, 0x00, 0x02, 0x11, 0x42, 0x05, 0x03, 0x02};
    auto raw = make_raw("-WEEK=2300");
    EXPECT_EQ(codes(feed(raw.get(), cat({junk, good}))), (std::vector<int>{9}));
    // the largest packet (255 data bytes) decodes
    auto raw2 = make_raw("-WEEK=2300");
    EXPECT_EQ(codes(feed(raw2.get(), ionutc(255))), (std::vector<int>{9}));
}

TEST(Rt17Framing, FileInput)
{
    Bytes good = ionutc();
    auto raw = make_raw("-WEEK=2300");
    EXPECT_EQ(feedf(raw.get(), cat({good, good})), (std::vector<int>{9, 9, -2}));
    // 4096 bytes without a message: 0, then the packet
    auto raw2 = make_raw("-WEEK=2300");
    EXPECT_EQ(feedf(raw2.get(), cat({Bytes(5000, 0x55), good})), (std::vector<int>{0, 9, -2}));
    // the 4096th byte inside a packet: the packet goes on in the next call
    auto raw3 = make_raw("-WEEK=2300");
    EXPECT_EQ(feedf(raw3.get(), cat({Bytes(4090, 0x55), good, good})), (std::vector<int>{0, 9, 9, -2}));
    // a file ending inside a packet
    auto raw4 = make_raw("-WEEK=2300");
    EXPECT_EQ(feedf(raw4.get(), cat({good, Bytes(good.begin(), good.end() - 3)})), (std::vector<int>{9, -2}));
}

// A packet start among stray bytes announces a packet that takes in the
// true packets behind it: refused by its ETX or checksum, or cut short by
// the end of the file, its bytes after the STX are searched again and the
// true packets decode (they were lost).
TEST(Rt17Framing, FalseStartSwallowsNoPackets)
{
    Bytes good = ionutc();                         // 129 bytes
    Bytes stray = {0x11, 0x02, 0x00, 0x57, 0xF0};  // announces 246 bytes
    Bytes log = cat({good, stray, good, good, good, good});
    for (int form = 0; form < 2; form++) {
        auto raw = make_raw("-WEEK=2300");
        std::vector<int> st = form ? feedf(raw.get(), log) : codes(feed(raw.get(), log));
        std::vector<int> want = {9, 9, 9, 9, 9};
        if (form) want.push_back(-2);
        EXPECT_EQ(st, want) << form;
    }
    // the file ends within the announced packet
    auto raw = make_raw("-WEEK=2300");
    EXPECT_EQ(feedf(raw.get(), cat({good, stray, good})), (std::vector<int>{9, 9, -2}));
}

TEST(Rt17Framing, PrivateState)
{
    auto raw = make_raw();
    ASSERT_NE(raw->rcv_data, nullptr);
    const rt17ctr* r = static_cast<const rt17ctr*>(raw->rcv_data);
    EXPECT_NE(r->mbuff, nullptr);
    EXPECT_NE(r->pbuff, nullptr);
    EXPECT_EQ(r->week, 0u);
    free_raw(raw.get());
    EXPECT_EQ(raw->rcv_data, nullptr);
    auto other = rcvtest::make_raw(STRFMT_RTCM3);
    EXPECT_EQ(other->rcv_data, nullptr);
}

// ---- GENOUT and GSOF -------------------------------------------------------------------

TEST(Rt17Gsof, ThreePagesReassemble)
{
    // record 1 (time) split over pages 0 and 1, record 3 over pages 1 and 2
    Bytes g = cat({gsof_time(345600250, 2300), gsof_ecef(-2364337.4414, 4870285.6211, -3360809.6724)});
    Bytes in = genout(g, {5, 15, g.size() - 20});
    auto raw = make_raw();
    rcvtest::Status st = feed(raw.get(), in);
    ASSERT_EQ(codes(st), (std::vector<int>{5}));
    EXPECT_EQ(st[0].first, in.size() - 1);  // at the last byte of the third page
    EXPECT_DOUBLE_EQ(raw->sta.pos[0], -2364337.4414);
    EXPECT_DOUBLE_EQ(raw->sta.pos[1], 4870285.6211);
    EXPECT_DOUBLE_EQ(raw->sta.pos[2], -3360809.6724);
    EXPECT_EQ(raw->sta.deltype, 0);
    EXPECT_EQ(timediff(raw->time, gpst2time(2300, 345600.25)), 0.0);
    EXPECT_EQ(static_cast<const rt17ctr*>(raw->rcv_data)->week, 2300u);
}

TEST(Rt17Gsof, PageSequenceRules)
{
    Bytes g = cat({gsof_time(1000, 2300), gsof_ecef(1.0, 2.0, 3.0)});
    Bytes three = genout(g, {5, 15, g.size() - 20});
    // pages split back into packets
    std::vector<Bytes> pages;
    for (size_t i = 0; i < three.size();) {
        size_t n = three[i + 3] + 6u;
        pages.emplace_back(three.begin() + static_cast<long>(i), three.begin() + static_cast<long>(i + n));
        i += n;
    }
    struct Case {
        const char* what;
        Bytes in;
    };
    Bytes other_txn = genout(g, {5, 15, g.size() - 20}, 8);
    Bytes p2_other(other_txn.begin() + static_cast<long>(pages[0].size() + pages[1].size()), other_txn.end());
    const Case dropped[] = {
        {"page gap", cat({pages[0], pages[2]})},
        {"first page not 0", cat({pages[1], pages[2]})},
        {"other transmission", cat({pages[0], pages[1], p2_other})},
        {"page repeated", cat({pages[0], pages[0], pages[1]})},
    };
    for (const Case& c : dropped) {
        auto raw = make_raw();
        EXPECT_EQ(codes(feed(raw.get(), c.in)), (std::vector<int>{})) << c.what;
        EXPECT_EQ(raw->sta.pos[0], 0.0) << c.what;
        // the next whole message decodes
        EXPECT_EQ(codes(feed(raw.get(), three)), (std::vector<int>{5})) << c.what;
        EXPECT_DOUBLE_EQ(raw->sta.pos[2], 3.0) << c.what;
    }
    // a GENOUT packet too short for its page head: -1, the message goes on
    auto raw = make_raw();
    Bytes shortpk = packet(0x40, {7, 1});
    EXPECT_EQ(codes(feed(raw.get(), cat({pages[0], shortpk, pages[1], pages[2]}))), (std::vector<int>{-1, 5}));
}

TEST(Rt17Gsof, RecordStatusesAndLengths)
{
    struct Case {
        const char* what;
        Bytes gsof;
        std::vector<int> st;
        double x;  // station x after
    };
    Payload serial;
    serial.u4(4294967295u).fill(11);
    Payload utc;
    utc.u4(5000).u2(2301).u2(18).u1(1);  // time valid
    const Case cases[] = {
        {"records 1 and 3", cat({gsof_time(1000, 2300), gsof_ecef(7.0, 8.0, 9.0)}), {5}, 7.0},
        {"records 3 then 16", cat({gsof_ecef(7.0, 8.0, 9.0), gsof(16, utc.b)}), {}, 7.0},
        {"ECEF of 20 bytes", gsof_ecef(7.0, 8.0, 9.0, 20), {}, 0.0},
        {"unknown record keeps the status", cat({gsof_ecef(7.0, 8.0, 9.0), gsof(9, Bytes(8, 1))}), {5}, 7.0},
        {"record past the end", cat({gsof_ecef(7.0, 8.0, 9.0), Bytes{3, 30, 1, 2, 3}}), {5}, 7.0},
        {"lone type byte", cat({gsof_ecef(7.0, 8.0, 9.0), Bytes{3}}), {5}, 7.0},
        {"serial number", gsof(15, serial.b), {}, 0.0},
    };
    for (const Case& c : cases) {
        auto raw = make_raw();
        EXPECT_EQ(codes(feed(raw.get(), genout(c.gsof, {c.gsof.size()}))), c.st) << c.what;
        EXPECT_EQ(raw->sta.pos[0], c.x) << c.what;
    }
    auto raw = make_raw();
    feed(raw.get(), genout(gsof(15, serial.b), {17}));
    EXPECT_STREQ(raw->sta.recsno, "4294967295");
    feed(raw.get(), genout(gsof(16, utc.b), {11}));
    EXPECT_EQ(timediff(raw->time, gpst2time(2301, 5.0)), 0.0);
    // record 16 without the time-valid bit sets nothing
    Payload inval;
    inval.u4(9000).u2(2302).u2(18).u1(0);
    feed(raw.get(), genout(gsof(16, inval.b), {11}));
    EXPECT_EQ(timediff(raw->time, gpst2time(2301, 5.0)), 0.0);
    EXPECT_EQ(static_cast<const rt17ctr*>(raw->rcv_data)->week, 2301u);
}

TEST(Rt17Gsof, MessageBufferLimit)
{
    // pages of 261 bytes (255 data bytes): 31 of them and one of 101 bytes
    // fill the 8192-byte buffer exactly; one byte more overflows
    auto pages = [](size_t lastlen) {
        std::vector<size_t> chunks(31, 252);
        chunks.push_back(lastlen - 9);  // 6 framing and 3 page-head bytes
        const size_t total = 31 * 252 + lastlen - 9;
        // GSOF records of type 9 (8 data bytes), a filler record, an ECEF
        // position last
        Bytes g;
        while (total - g.size() - 26 >= 12) g = cat({g, gsof(9, Bytes(8, 0))});
        g = cat({g, gsof(9, Bytes(total - g.size() - 26 - 2, 0)), gsof_ecef(4.0, 5.0, 6.0)});
        EXPECT_EQ(g.size(), total);
        return genout(g, chunks);
    };
    Bytes full = pages(101);
    ASSERT_EQ(full.size(), 8192u);
    auto raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), full)), (std::vector<int>{5}));
    EXPECT_DOUBLE_EQ(raw->sta.pos[0], 4.0);
    Bytes over = pages(102);
    ASSERT_EQ(over.size(), 8193u);
    auto raw2 = make_raw();
    EXPECT_EQ(codes(feed(raw2.get(), over)), (std::vector<int>{}));
    EXPECT_EQ(raw2->sta.pos[0], 0.0);
}

// ---- RAWDATA -------------------------------------------------------------------------------

struct L1 {
    double cn0, pr, ph, dop;
};
struct L2 {
    double cn0, ph, dr;
};

// A concise (short-form) satellite block.
Bytes concise_block(int prn, unsigned fa, unsigned fb, const L1* l1, const L2* l2, bool extra)
{
    Payload p;
    p.u1(prn).u1(fa).u1(fb).u1(30).u2(123);  // elevation, azimuth
    if (l1) p.u1(static_cast<unsigned>(l1->cn0 * 4)).r8(l1->pr).r8(l1->ph).r4(static_cast<float>(l1->dop));
    if (l2) p.u1(static_cast<unsigned>(l2->cn0 * 4)).r8(l2->ph).r4(static_cast<float>(l2->dr));
    if (extra) p.fill(3, 0xEE);
    return p.b;
}
// An expanded (long-form) block; fc bit 0 must be set.
Bytes expanded_block(int prn, unsigned fa, unsigned fb, unsigned fc, const L1* l1, const L2* l2,
                     double l2dop, bool extra)
{
    Payload p;
    p.u1(prn).u1(fa).u1(fb).u1(fc).fill(4, 0xAA);
    if (l1) p.r8(l1->cn0).r8(l1->pr).r8(l1->ph).r8(l1->dop).fill(8, 0xBB);
    if (l2) p.r8(l2->cn0).r8(l2->ph).r8(l2->dr);
    if (extra) p.fill(4, 0xCC).r8(l2dop);
    return p.b;
}
Bytes obs_record(double tow_ms, int nsat, const Bytes& blocks)
{
    Payload p;
    p.r8(tow_ms).r8(0.0).u1(nsat).bytes(blocks);
    return p.b;
}

// GPS week and time of week of the first record of the epoch decoded last.
std::pair<int, double> epoch_at(const RawPtr& raw)
{
    int week = 0;
    const double tow = time2gpst(raw->obs.data[0].time, &week);
    return {week, tow};
}

const L1 l1a = {45.0, 21000000.125, 110356401.25, -1234.5};
const L2 l2a = {38.25, 85992006.5, 3.75};

TEST(Rt17Rawdata, ConciseBlocks)
{
    // PRN 5: L1 and L2 valid, P code on L1, encrypted L2, slips on both;
    // PRN 12: L1 only, phase invalid; PRN 40 (not GPS) skipped
    Bytes b = cat({concise_block(5, 0x40 | 0x10 | 0x01 | 0x20 | 0x02 | 0x04, 0x01 | 0x04, &l1a, &l2a, false),
                   concise_block(40, 0x40, 0, &l1a, nullptr, false),
                   concise_block(12, 0x40, 0x00, &l1a, nullptr, false)});
    Bytes rec = obs_record(345600500.0, 3, b);
    auto raw = make_raw("-WEEK=2300");
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x01, rec, {rec.size()}))), (std::vector<int>{1}));
    ASSERT_EQ(raw->obs.data.size(), 2u);
    const gnsstime t = gpst2time(2300, 345600.5);
    EXPECT_EQ(timediff(raw->time, t), 0.0);
    const obsrec& a = raw->obs.data[0];
    EXPECT_EQ(a.sat, satno(SYS_GPS, 5));
    EXPECT_EQ(timediff(a.time, t), 0.0);
    EXPECT_EQ(a.snr[0], 45000);  // C/N0 byte 180 x 0.25
    EXPECT_DOUBLE_EQ(a.pr[0], 21000000.125);
    EXPECT_DOUBLE_EQ(a.cp[0], -110356401.25);  // sign inverted
    EXPECT_FLOAT_EQ(a.dop[0], -1234.5f);
    EXPECT_EQ(a.code[0], CODE_L1P);
    EXPECT_EQ(a.lli[0], 1);
    EXPECT_EQ(a.snr[1], 38250);
    EXPECT_DOUBLE_EQ(a.cp[1], -85992006.5);
    EXPECT_DOUBLE_EQ(a.pr[1], 21000000.125 + 3.75);
    EXPECT_EQ(a.code[1], CODE_L2W);
    EXPECT_EQ(a.lli[1], 1 | 4);
    const obsrec& c = raw->obs.data[1];
    EXPECT_EQ(c.sat, satno(SYS_GPS, 12));
    EXPECT_EQ(c.code[0], CODE_L1C);
    EXPECT_EQ(c.cp[0], 0.0);
    EXPECT_EQ(c.code[1], 0);
    EXPECT_EQ(c.pr[1], 0.0);
}

TEST(Rt17Rawdata, ExpandedBlocksAndL2Codes)
{
    struct Case {
        unsigned fb;
        uint8_t code2;
    };
    const Case cases[] = {{0x04, CODE_L2W}, {0x02, CODE_L2P}, {0x00, CODE_L2C}};
    for (const Case& c : cases) {
        Bytes b = expanded_block(7, 0x40 | 0x10 | 0x01 | 0x20, c.fb, 0x01, &l1a, &l2a, 2.5, true);
        Bytes rec = obs_record(1000.0, 1, b);
        auto raw = make_raw("-WEEK=2300");
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x02, rec, {rec.size()}))), (std::vector<int>{1}));
        ASSERT_EQ(raw->obs.data.size(), 1u);
        const obsrec& o = raw->obs.data[0];
        EXPECT_EQ(o.snr[0], 45000);
        EXPECT_DOUBLE_EQ(o.pr[0], 21000000.125);
        EXPECT_DOUBLE_EQ(o.cp[0], -110356401.25);
        EXPECT_FLOAT_EQ(o.dop[0], -1234.5f);
        EXPECT_EQ(o.code[0], CODE_L1C);
        EXPECT_EQ(o.code[1], c.code2);
        EXPECT_DOUBLE_EQ(o.pr[1], 21000000.125 + 3.75);
        EXPECT_DOUBLE_EQ(o.cp[1], -85992006.5);
        EXPECT_FLOAT_EQ(o.dop[1], 2.5f);
        EXPECT_EQ(o.lli[1], (c.fb & 0x04) ? 4 : 0);
    }
    // L2 without A bit 5: C/N0 only, no range, no code
    Bytes b = expanded_block(7, 0x40 | 0x01, 0, 0x01, &l1a, &l2a, 0.0, false);
    Bytes rec = obs_record(1000.0, 1, b);
    auto raw = make_raw("-WEEK=2300");
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x00, rec, {rec.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(raw->obs.data[0].snr[1], 38250);
    EXPECT_EQ(raw->obs.data[0].pr[1], 0.0);
    EXPECT_EQ(raw->obs.data[0].code[1], 0);
    // C/N0 values outside the 0.001 dB-Hz field: held at its top, none
    for (const auto& [cn0, want] : std::vector<std::pair<double, int>>{
             {80.0, 65535}, {65.5, 65500}, {-3.0, 0}, {std::nan(""), 0}}) {
        L1 l = l1a;
        l.cn0 = cn0;
        Bytes r = obs_record(1000.0, 1, expanded_block(7, 0x40, 0, 0x01, &l, nullptr, 0.0, false));
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x00, r, {r.size()}))), (std::vector<int>{1}));
        EXPECT_EQ(raw->obs.data[0].snr[0], want) << cn0;
    }
    // a long-form block without flags C bit 0 ends the message with 0
    Bytes bad = obs_record(1000.0, 1, expanded_block(7, 0x40, 0, 0x00, &l1a, nullptr, 0.0, false));
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x00, bad, {bad.size()}))), (std::vector<int>{}));
    EXPECT_TRUE(raw->obs.data.empty());
}

TEST(Rt17Rawdata, L2WithoutL1HasNoRange)
{
    // L2 data with valid phase and range difference but no L1 data: the
    // difference is no pseudorange (3.75 m); the phase stays with its code
    for (bool concise : {true, false}) {
        Bytes b = concise ? concise_block(9, 0x01 | 0x20, 0x04, nullptr, &l2a, false)
                          : expanded_block(9, 0x01 | 0x20, 0x04, 0x01, nullptr, &l2a, 0.0, false);
        Bytes rec = obs_record(1000.0, 1, b);
        auto raw = make_raw("-WEEK=2300");
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, concise ? 0x01 : 0x00, rec, {rec.size()}))),
                  (std::vector<int>{1}));
        ASSERT_EQ(raw->obs.data.size(), 1u);
        const obsrec& o = raw->obs.data[0];
        EXPECT_EQ(o.code[0], 0) << concise;
        EXPECT_EQ(o.pr[0], 0.0);
        EXPECT_EQ(o.pr[1], 0.0) << concise;
        EXPECT_DOUBLE_EQ(o.cp[1], -85992006.5);
        EXPECT_EQ(o.snr[1], 38250);
        EXPECT_EQ(o.code[1], CODE_L2W);
        EXPECT_EQ(o.lli[1], 4);
    }
}

TEST(Rt17Rawdata, PagesWalkAndLengths)
{
    // 10 concise blocks of 40 bytes over three pages, split inside blocks
    Bytes blocks;
    for (int prn = 1; prn <= 10; prn++) {
        blocks = cat({blocks, concise_block(prn, 0x40 | 0x10 | 0x01 | 0x20, 0, &l1a, &l2a, false)});
    }
    Bytes rec = obs_record(2000.0, 10, blocks);
    auto raw = make_raw("-WEEK=2300");
    Bytes in = rawdata(0, 0x01, rec, {150, 200, rec.size() - 350});
    EXPECT_EQ(codes(feed(raw.get(), in)), (std::vector<int>{1}));
    ASSERT_EQ(raw->obs.data.size(), 10u);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(raw->obs.data[i].sat, satno(SYS_GPS, i + 1));
        EXPECT_DOUBLE_EQ(raw->obs.data[i].pr[1], 21000000.125 + 3.75);
    }
    // the count says 12 but 10 blocks and half of one fit: 10 records
    Bytes more = obs_record(3000.0, 12, cat({blocks, Bytes(20, 0)}));
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x01, more, {200, more.size() - 200}))), (std::vector<int>{1}));
    EXPECT_EQ(raw->obs.data.size(), 10u);
    // no satellites: the time, no epoch
    Bytes none = obs_record(4000.0, 0, {});
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x01, none, {none.size()}))), (std::vector<int>{}));
    EXPECT_EQ(timediff(raw->time, gpst2time(2300, 4.0)), 0.0);
    // a record shorter than its 17-byte head: -1; a packet without its page
    // head: -1
    Bytes shortrec(16, 0);
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 0x01, shortrec, {16}))), (std::vector<int>{-1}));
    EXPECT_EQ(codes(feed(raw.get(), packet(0x57, {0, 0x11, 3}))), (std::vector<int>{-1}));
    // first page not 1, page gap
    Bytes two = rawdata(0, 0x01, rec, {200, rec.size() - 200});
    Bytes p1(two.begin(), two.begin() + 210), p2(two.begin() + 210, two.end());
    EXPECT_EQ(codes(feed(raw.get(), p2)), (std::vector<int>{}));
    Bytes three = rawdata(0, 0x01, rec, {100, 100, rec.size() - 200});
    Bytes q1(three.begin(), three.begin() + 110), q3(three.begin() + 220, three.end());
    EXPECT_EQ(codes(feed(raw.get(), cat({q1, q3}))), (std::vector<int>{}));
    EXPECT_EQ(codes(feed(raw.get(), cat({p1, p2}))), (std::vector<int>{1}));
}

// A packet lost inside a message leaves the message unfinished; the first
// page of the next message starts that message afresh instead of being
// dropped with the unfinished one (which cost the next epoch too).
TEST(Rt17Rawdata, FirstPageStartsOverAnUnfinishedMessage)
{
    Bytes blocks;
    for (int prn = 1; prn <= 6; prn++) {
        blocks = cat({blocks, concise_block(prn, 0x40 | 0x10 | 0x01 | 0x20, 0, &l1a, &l2a, false)});
    }
    Bytes a = obs_record(1000.0, 6, blocks), b = obs_record(2000.0, 6, blocks);
    Bytes pa = rawdata(0, 0x01, a, {150, a.size() - 150}, 3);
    Bytes pb = rawdata(0, 0x01, b, {150, b.size() - 150}, 4);
    const size_t first = 150 + 4 + 6;  // bytes of page 1
    Bytes pa1(pa.begin(), pa.begin() + static_cast<long>(first));
    auto raw = make_raw("-WEEK=2300");
    EXPECT_EQ(codes(feed(raw.get(), cat({pa1, pb}))), (std::vector<int>{1}));
    ASSERT_EQ(raw->obs.data.size(), 6u);
    EXPECT_EQ(epoch_at(raw), std::make_pair(2300, 2.0));
    // the same with the reply number of the unfinished message
    Bytes pb3 = rawdata(0, 0x01, b, {150, b.size() - 150}, 3);
    raw = make_raw("-WEEK=2300");
    EXPECT_EQ(codes(feed(raw.get(), cat({pa1, pb3}))), (std::vector<int>{1}));
    EXPECT_EQ(epoch_at(raw), std::make_pair(2300, 2.0));
    // GENOUT: page 0 of an unfinished message, then a whole message
    Bytes g = cat({gsof_time(1000, 2300), gsof_ecef(1.0, 2.0, 3.0)});
    Bytes two = genout(g, {10, g.size() - 10}, 7), one = genout(g, {g.size()}, 8);
    Bytes g0(two.begin(), two.begin() + 10 + 3 + 6);
    raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), cat({g0, one}))), (std::vector<int>{5}));
    EXPECT_DOUBLE_EQ(raw->sta.pos[2], 3.0);
    // a GENOUT last page after a RAWDATA first page of the same number is
    // no page of it: the RAWDATA bytes are not read as GSOF records (flags 3
    // and the record's first bytes would read as an ECEF position)
    Payload r;
    r.u1(24).r8(7.0).r8(8.0).r8(9.0);
    Bytes half = rawdata(0, 0x03, r.b, {r.b.size()}, 5);
    half[5] = 0x12;  // page 1 of 2
    unsigned sum = 0;
    for (size_t i = 1; i + 2 < half.size(); i++) sum += half[i];
    half[half.size() - 2] = static_cast<uint8_t>(sum & 0xFF);
    raw = make_raw();
    EXPECT_EQ(codes(feed(raw.get(), cat({half, packet(0x40, {5, 2, 2})}))), (std::vector<int>{}));
    EXPECT_EQ(raw->sta.pos[0], 0.0);
}

// ---- week rules ----------------------------------------------------------------------------

TEST(Rt17Week, UserWeekRollsOver)
{
    Bytes b = concise_block(5, 0x40, 0, &l1a, nullptr, false);
    Bytes late = obs_record(604700000.0, 1, b), early = obs_record(100000.0, 1, b);
    auto raw = make_raw("-WEEK=2300");
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, late, {late.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2300, 604700.0)), 0.0);
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2301, 100.0)), 0.0);
    // a receiver week does not override the user's
    feed(raw.get(), genout(gsof_time(200000, 1999), {12}));
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2301, 100.0)), 0.0);
}

// A week assumed from the message time (the converter's RTCM time) follows
// the epochs past Saturday/Sunday midnight; a receiver week set at the
// rollover is not counted twice.
TEST(Rt17Week, AssumedWeekRollsOver)
{
    Bytes b = concise_block(5, 0x40, 0, &l1a, nullptr, false);
    Bytes late = obs_record(604700000.0, 1, b), early = obs_record(100000.0, 1, b);
    Bytes later = obs_record(300000.0, 1, b);
    auto raw = make_raw();
    raw->time = gpst2time(2300, 600000.0);
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, late, {late.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2300, 604700.0)), 0.0);
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2301, 100.0)), 0.0);
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, later, {later.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2301, 300.0)), 0.0);

    auto gsof = make_raw();
    gsof->time = gpst2time(2300, 600000.0);
    feed(gsof.get(), rawdata(0, 1, late, {late.size()}));
    feed(gsof.get(), genout(gsof_time(50000, 2301), {12}));  // 2301, 50 s
    EXPECT_EQ(codes(feed(gsof.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(gsof->obs.data[0].time, gpst2time(2301, 100.0)), 0.0);
}

TEST(Rt17Week, ReceiverWeekSources)
{
    Bytes b = concise_block(5, 0x40, 0, &l1a, nullptr, false);
    Bytes ep = obs_record(7000.0, 1, b);
    // GSOF position time sets the week
    {
        auto raw = make_raw();
        feed(raw.get(), genout(gsof_time(5000, 2250), {12}));
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, ep, {ep.size()}))), (std::vector<int>{1}));
        EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2250, 7.0)), 0.0);
    }
    // an enhanced position record (type 7): block length, week, time of week
    {
        auto raw = make_raw();
        Payload r7;
        r7.u1(12).u2(2251).i4(6000).fill(6);
        EXPECT_EQ(codes(feed(raw.get(), rawdata(7, 1, r7.b, {r7.b.size()}))), (std::vector<int>{}));
        EXPECT_EQ(timediff(raw->time, gpst2time(2251, 6.0)), 0.0);
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, ep, {ep.size()}))), (std::vector<int>{1}));
        EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2251, 7.0)), 0.0);
        // a block length of 6: nothing
        Payload r6;
        r6.u1(6).u2(2252).i4(1000).fill(6);
        feed(raw.get(), rawdata(7, 1, r6.b, {r6.b.size()}));
        EXPECT_EQ(static_cast<const rt17ctr*>(raw->rcv_data)->week, 2251u);
    }
}

// GPS ephemeris packet (RETSVDATA subtype 1), values by packet offset.
Bytes gps_eph(int prn, int week, int iode, unsigned f178 = 0x5D, unsigned f179 = 0xA5, int iodc = 0x1F8,
              size_t n = 176, int tow = 345000, int toc = 352800, unsigned toe = 352800)
{
    Body b(4 + 176);
    b.u1(4, 1);
    b.u1(5, prn);
    b.u2(6, week);
    b.u2(8, iodc);
    b.u1(11, iode);
    b.i4(12, tow);
    b.i4(16, toc);
    b.u4(20, toe);
    const double v[19] = {-1.1641532e-8, 1.0e-18, -2.5e-12, 1.25e-4, -30.25, 1.5e-9,  -0.15,
                          3.5e-7,        0.0123,  -4.5e-7,  5153.625, 1.25e-8, 0.35,   -2.5e-8,
                          0.3,           250.5,   -0.7,     -2.5e-9, 1.5e-10};
    for (int i = 0; i < 19; i++) b.r8(24 + 8 * i, v[i]);
    b.u1(178, f178);
    b.u1(179, f179);
    b.b.resize(4 + n);
    return packet(0x55, Bytes(b.b.begin() + 4, b.b.end()));
}

TEST(Rt17Eph, GpsEphemerisFields)
{
    auto raw = make_raw();
    // 0x5D: URA index 11 (bits 3-6), fit flag 1 (bit 2), health high bits 101;
    // 0xA5: health low bits 1010, codes 2 (bits 1-2), L2 P flag 1
    ASSERT_EQ(codes(feed(raw.get(), gps_eph(9, 2300, 0xF8))), (std::vector<int>{2}));
    const int sat = satno(SYS_GPS, 9);
    EXPECT_EQ(raw->ephsat, sat);
    const ephrec& e = raw->nav.eph[sat - 1];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.week, 2300);
    EXPECT_EQ(e.iodc, 0x1F8);
    EXPECT_EQ(e.iode, 0xF8);
    EXPECT_EQ(e.sva, 11);
    EXPECT_EQ(e.svh, 0x5A);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(e.fit, 50.0);  // IODC 504 with the fit flag
    EXPECT_EQ(e.toes, 352800.0);
    EXPECT_EQ(timediff(e.toe, gpst2time(2300, 352800.0)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(2300, 352800.0)), 0.0);
    EXPECT_EQ(timediff(e.ttr, gpst2time(2300, 345000.0)), 0.0);
    EXPECT_DOUBLE_EQ(e.tgd[0], -1.1641532e-8);
    EXPECT_DOUBLE_EQ(e.f2, 1.0e-18);
    EXPECT_DOUBLE_EQ(e.f1, -2.5e-12);
    EXPECT_DOUBLE_EQ(e.f0, 1.25e-4);
    EXPECT_DOUBLE_EQ(e.crs, -30.25);
    EXPECT_DOUBLE_EQ(e.deln, 1.5e-9 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.m0, -0.15 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.cuc, 3.5e-7 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.e, 0.0123);
    EXPECT_DOUBLE_EQ(e.cus, -4.5e-7 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.a, 5153.625 * 5153.625);
    EXPECT_DOUBLE_EQ(e.cic, 1.25e-8 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.omg0, 0.35 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.cis, -2.5e-8 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.i0, 0.3 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.crc, 250.5);
    EXPECT_DOUBLE_EQ(e.omg, -0.7 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.omgd, -2.5e-9 * PI_ICD);
    EXPECT_DOUBLE_EQ(e.idot, 1.5e-10 * PI_ICD);
    // the same IODE again: 0; with -EPHALL: 2
    EXPECT_EQ(codes(feed(raw.get(), gps_eph(9, 2300, 0xF8))), (std::vector<int>{}));
    auto all = make_raw("-EPHALL");
    EXPECT_EQ(codes(feed(all.get(), cat({gps_eph(9, 2300, 0xF8), gps_eph(9, 2300, 0xF8)}))),
              (std::vector<int>{2, 2}));
    // 181 bytes, PRN 0 and 33
    EXPECT_EQ(codes(feed(raw.get(), gps_eph(9, 2300, 1, 0x5D, 0xA5, 0x1F8, 175))), (std::vector<int>{-1}));
    EXPECT_EQ(codes(feed(raw.get(), gps_eph(0, 2300, 1))), (std::vector<int>{-1}));
    EXPECT_EQ(codes(feed(raw.get(), gps_eph(33, 2300, 1))), (std::vector<int>{-1}));
}

// The week field is the ICD's WN, the week of the transmission time: a
// data set sent on Saturday evening for Sunday 00:00 has its toe and toc in
// the next week, one sent just after the week's start may refer back.
TEST(Rt17Eph, ToeAcrossTheWeekBoundary)
{
    struct Case {
        int tow, toc;
        unsigned toe;
        int toe_week;  // week of toe and toc
    };
    const Case cases[] = {
        {597600, 0, 0, 2301},            // Sat 22:00, toe Sun 00:00 of the next week
        {604000, 7200, 7200, 2301},      // Sat 23:46, toe Sun 02:00
        {1800, 597600, 597600, 2299},    // Sun 00:30, toe Sat 22:00 of the previous week
        {345000, 352800, 352800, 2300},  // mid-week: the message week
    };
    int iode = 0;
    auto raw = make_raw();
    for (const Case& c : cases) {
        ASSERT_EQ(codes(feed(raw.get(), gps_eph(5, 2300, ++iode, 0x5D, 0xA5, 0x1F8, 176, c.tow, c.toc, c.toe))),
                  (std::vector<int>{2}));
        const ephrec& e = raw->nav.eph[satno(SYS_GPS, 5) - 1];
        EXPECT_EQ(timediff(e.ttr, gpst2time(2300, c.tow)), 0.0) << c.tow;
        EXPECT_EQ(timediff(e.toe, gpst2time(c.toe_week, c.toe)), 0.0) << c.tow;
        EXPECT_EQ(timediff(e.toc, gpst2time(c.toe_week, c.toc)), 0.0) << c.tow;
        EXPECT_EQ(e.week, c.toe_week) << c.tow;
        EXPECT_EQ(e.toes, static_cast<double>(c.toe)) << c.tow;
    }
}

TEST(Rt17Eph, FitIntervals)
{
    struct Case {
        unsigned f178;
        int iodc;
        double fit;
    };
    const Case cases[] = {{0x00, 240, 4.0},  {0x04, 100, 6.0},  {0x04, 240, 8.0},  {0x04, 247, 8.0},
                          {0x04, 248, 14.0}, {0x04, 496, 14.0}, {0x04, 497, 26.0}, {0x04, 504, 50.0},
                          {0x04, 511, 74.0}, {0x04, 752, 74.0}, {0x04, 757, 98.0}, {0x04, 764, 122.0},
                          {0x04, 1008, 122.0}, {0x04, 1011, 146.0}, {0x04, 1020, 146.0}, {0x04, 1021, 6.0}};
    int iode = 0;
    auto raw = make_raw();
    for (const Case& c : cases) {
        ASSERT_EQ(codes(feed(raw.get(), gps_eph(3, 2300, ++iode, c.f178, 0, c.iodc))), (std::vector<int>{2}));
        EXPECT_EQ(raw->nav.eph[satno(SYS_GPS, 3) - 1].fit, c.fit) << c.iodc;
    }
}

TEST(Rt17Week, AssumedWeekReplacedByEphemeris)
{
    Bytes b = concise_block(5, 0x40, 0, &l1a, nullptr, false);
    Bytes ep = obs_record(7000.0, 1, b);
    auto raw = make_raw();
    raw->time = gpst2time(2200, 100.0);  // the week is assumed from the message time
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, ep, {ep.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2200, 7.0)), 0.0);
    const rt17ctr* r = static_cast<const rt17ctr*>(raw->rcv_data);
    EXPECT_EQ(r->week, 2200u);
    EXPECT_NE(r->flag & 4u, 0u);
    // a GPS ephemeris of a later week replaces the assumption
    EXPECT_EQ(codes(feed(raw.get(), gps_eph(9, 2301, 5))), (std::vector<int>{2}));
    EXPECT_EQ(r->week, 2301u);
    EXPECT_EQ(r->flag & 6u, 2u);
    EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, ep, {ep.size()}))), (std::vector<int>{1}));
    EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(2301, 7.0)), 0.0);
    // an earlier ephemeris week does not replace an ephemeris week
    EXPECT_EQ(codes(feed(raw.get(), gps_eph(10, 2299, 5))), (std::vector<int>{2}));
    EXPECT_EQ(r->week, 2301u);
    // without any source and message time: the computer clock's week
    auto clk = make_raw("-WEEK=abc");
    EXPECT_EQ(codes(feed(clk.get(), rawdata(0, 1, ep, {ep.size()}))), (std::vector<int>{1}));
    int wnow = 0;
    time2gpst(timeget(), &wnow);
    int wobs = 0;
    double tow = time2gpst(clk->obs.data[0].time, &wobs);
    EXPECT_NEAR(wobs, wnow, 1);
    EXPECT_DOUBLE_EQ(tow, 7.0);
}

// A week taken from an ephemeris follows the epochs past Saturday/Sunday
// midnight as an assumed one does (the next ephemeris of the new week may
// come two hours later); an ephemeris that brings the new week first is not
// counted again by the epochs after it.
TEST(Rt17Week, EphemerisWeekRollsOver)
{
    Bytes b = concise_block(5, 0x40, 0, &l1a, nullptr, false);
    Bytes late = obs_record(604700000.0, 1, b), early = obs_record(100000.0, 1, b);
    Bytes later = obs_record(300000.0, 1, b);
    {
        auto raw = make_raw();
        // Saturday 22:00 of week 2300: the data set of Sunday 00:00
        ASSERT_EQ(codes(feed(raw.get(), gps_eph(5, 2300, 1, 0x5D, 0xA5, 0x1F8, 176, 597600, 0, 0))),
                  (std::vector<int>{2}));
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, late, {late.size()}))), (std::vector<int>{1}));
        EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2300, 604700.0)));
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}));
        EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2301, 100.0)));
        // the first ephemeris of week 2301 agrees
        ASSERT_EQ(codes(feed(raw.get(), gps_eph(5, 2301, 2, 0x5D, 0xA5, 0x1F8, 176, 200, 7200, 7200))),
                  (std::vector<int>{2}));
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, later, {later.size()}))), (std::vector<int>{1}));
        EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2301, 300.0)));
    }
    {
        // the ephemeris of the new week before the first epoch after midnight
        auto raw = make_raw();
        ASSERT_EQ(codes(feed(raw.get(), gps_eph(5, 2300, 1, 0x5D, 0xA5, 0x1F8, 176, 597600, 0, 0))),
                  (std::vector<int>{2}));
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, late, {late.size()}))), (std::vector<int>{1}));
        ASSERT_EQ(codes(feed(raw.get(), gps_eph(5, 2301, 2, 0x5D, 0xA5, 0x1F8, 176, 50, 7200, 7200))),
                  (std::vector<int>{2}));
        EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}));
        EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2301, 100.0)));
    }
}

// Saturday/Sunday midnight itself, from each source of the week: the epoch
// at time of week 0 is the first of the new week, and a receiver time
// record at 0 s of the new week is not counted again by the epochs after it.
TEST(Rt17Week, EpochAndTimeRecordAtMidnight)
{
    Bytes b = concise_block(5, 0x40, 0, &l1a, nullptr, false);
    Bytes late = obs_record(604700000.0, 1, b), midnight = obs_record(0.0, 1, b);
    Bytes early = obs_record(100000.0, 1, b);
    Bytes eph = gps_eph(5, 2300, 1, 0x5D, 0xA5, 0x1F8, 176, 597600, 0, 0);
    Bytes time2300 = genout(gsof_time(604000000, 2300), {12});
    Bytes midnight2301 = genout(gsof_time(0, 2301), {12});
    struct Source {
        const char* name;
        const char* opt;
        Bytes first;  // what gives the week before the epoch of 604700 s
    };
    const Source sources[] = {
        {"user", "-WEEK=2300", {}},
        {"assumed", "", {}},
        {"ephemeris", "", eph},
        {"time record", "", time2300},
    };
    for (const Source& src : sources) {
        auto start = [&]() {
            auto raw = make_raw(src.opt);
            raw->time = gpst2time(2300, 600000.0);  // the converter's time (assumed week)
            feed(raw.get(), src.first);
            EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, late, {late.size()}))), (std::vector<int>{1}))
                << src.name;
            EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2300, 604700.0))) << src.name;
            return raw;
        };
        {
            auto raw = start();
            EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, midnight, {midnight.size()}))),
                      (std::vector<int>{1}))
                << src.name;
            EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2301, 0.0))) << src.name;
            EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}))
                << src.name;
            EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2301, 100.0))) << src.name;
        }
        {
            auto raw = start();
            feed(raw.get(), midnight2301);
            EXPECT_EQ(codes(feed(raw.get(), rawdata(0, 1, early, {early.size()}))), (std::vector<int>{1}))
                << src.name;
            EXPECT_EQ(epoch_at(raw), (std::pair<int, double>(2301, 100.0))) << src.name;
        }
    }
}

TEST(Rt17Eph, IonosphereAndUtc)
{
    auto raw = make_raw("-WEEK=2345");
    EXPECT_EQ(codes(feed(raw.get(), ionutc())), (std::vector<int>{9}));
    const double v[8] = {1.1e-8, 2.2e-8, -6.0e-8, -1.2e-7, 9.0e4, 1.6e5, -6.5e4, -3.9e5};
    for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(raw->nav.ion_gps[i], v[i]) << i;
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[0], -9.3132257e-10);
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[1], 1.7763568e-15);
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[2], 319488.0);
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[3], 2345.0);
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[4], 18.0);
    // 128 bytes: -1
    EXPECT_EQ(codes(feed(raw.get(), ionutc(122))), (std::vector<int>{-1}));
    // other subtypes: 0
    EXPECT_EQ(codes(feed(raw.get(), packet(0x55, {9, 0, 0}))), (std::vector<int>{}));
}

// ---- end to end: a log converted to RINEX and read back --------------------------

class Rt17Convert : public TmpDirTest {
protected:
    // log converted with "-WEEK=2300" under the name name, its observation
    // file read back into obs
    void convert_week(const Bytes& log, const std::string& name, obsset* obs)
    {
        std::string in = write(name + ".rt17", std::string(log.begin(), log.end()));
        std::string out = path(name + ".obs");
        convopt opt;
        init_convopt(&opt);
        copystrn(opt.rcvopt, sizeof(opt.rcvopt), "-WEEK=2300");
        const char* ofile[NOUTFILE] = {out.c_str(), "", "", "", "", "", "", "", ""};
        ASSERT_EQ(convrnx(STRFMT_RT17, &opt, in.c_str(), ofile), 1);
        navset nav{};
        stainfo sta{};
        ASSERT_EQ(readrnx(out.c_str(), 1, "", obs, &nav, &sta), 1);
    }
};

TEST_F(Rt17Convert, LogConvertsAndReadsBack)
{
    // GSOF time and position, then three epochs of PRN 5 and 12 (L1 and L2)
    Bytes g = cat({gsof_time(345600000, 2300), gsof_ecef(-2364337.4414, 4870285.6211, -3360809.6724)});
    Bytes log = genout(g, {g.size()});
    for (int k = 0; k < 3; k++) {
        Bytes b = cat({concise_block(5, 0x40 | 0x10 | 0x01 | 0x20, 0x04, &l1a, &l2a, false),
                       concise_block(12, 0x40 | 0x10 | 0x01 | 0x20, 0x04, &l1a, &l2a, false)});
        Bytes rec = obs_record(345600000.0 + 1000.0 * k, 2, b);
        log = cat({log, rawdata(0, 0x01, rec, {rec.size()}, static_cast<uint8_t>(k))});
    }
    std::string in = write("log.rt17", std::string(log.begin(), log.end()));
    obsset obs;
    stainfo sta{};
    rcvtest::convert_readback(STRFMT_RT17, in, path("log.obs"), &obs, &sta);
    if (HasFatalFailure()) return;
    EXPECT_NEAR(sta.pos[1], 4870285.6211, 1e-3);
    ASSERT_EQ(obs.data.size(), 6u);
    for (const obsrec& o : obs.data) {
        EXPECT_TRUE(o.sat == satno(SYS_GPS, 5) || o.sat == satno(SYS_GPS, 12));
        double dt = timediff(o.time, gpst2time(2300, 345600.0));
        EXPECT_TRUE(dt == 0.0 || dt == 1.0 || dt == 2.0) << dt;
        int n = 0;
        for (int j = 0; j < NSLOT; j++) {
            if (o.code[j] == CODE_L1C) {
                n++;
                EXPECT_NEAR(o.pr[j], 21000000.125, 1e-3);
                EXPECT_NEAR(o.cp[j], -110356401.25, 1e-3);
                EXPECT_NEAR(o.dop[j], -1234.5, 1e-3);
                EXPECT_NEAR(o.snr[j] * SNR_UNIT, 45.0, 1e-3);
            } else if (o.code[j] == CODE_L2W) {
                n++;
                EXPECT_NEAR(o.pr[j], 21000000.125 + 3.75, 1e-3);
                EXPECT_NEAR(o.cp[j], -85992006.5, 1e-3);
                EXPECT_NEAR(o.snr[j] * SNR_UNIT, 38.25, 1e-3);
            }
        }
        EXPECT_EQ(n, 2);
    }
}

// A week given by "-WEEK=" dates every epoch of both passes of the
// converter alike: the scan's last epoch is no rollover for the first epoch
// of the conversion, which must not come out a week late.
TEST_F(Rt17Convert, UserWeekSameInBothPasses)
{
    Bytes log;
    for (int k = 0; k < 3; k++) {
        Bytes b = concise_block(5, 0x40 | 0x10 | 0x01 | 0x20, 0x04, &l1a, &l2a, false);
        Bytes rec = obs_record(345600000.0 + 1000.0 * k, 1, b);
        log = cat({log, rawdata(0, 0x01, rec, {rec.size()}, static_cast<uint8_t>(k))});
    }
    obsset obs;
    convert_week(log, "week", &obs);
    if (HasFatalFailure()) return;
    ASSERT_EQ(obs.data.size(), 3u);
    for (size_t i = 0; i < obs.data.size(); i++) {
        EXPECT_EQ(timediff(obs.data[i].time, gpst2time(2300, 345600.0 + static_cast<double>(i))), 0.0)
            << i;
    }
}

// A log cut inside a multi-page message leaves the scan pass with an
// unfinished message: the conversion pass still writes the log's first
// epoch.
TEST_F(Rt17Convert, LogCutInsideAMessageKeepsTheFirstEpoch)
{
    Bytes blocks;
    for (int prn = 1; prn <= 6; prn++) {
        blocks = cat({blocks, concise_block(prn, 0x40 | 0x10 | 0x01 | 0x20, 0x04, &l1a, &l2a, false)});
    }
    Bytes log;
    for (int k = 0; k < 4; k++) {
        Bytes rec = obs_record(345600000.0 + 1000.0 * k, 6, blocks);
        Bytes pk = rawdata(0, 0x01, rec, {150, rec.size() - 150}, static_cast<uint8_t>(k));
        if (k == 3) pk.resize(150 + 4 + 6);  // the last message's first page only
        log = cat({log, pk});
    }
    obsset obs;
    convert_week(log, "cut", &obs);
    if (HasFatalFailure()) return;
    ASSERT_EQ(obs.data.size(), 18u);
    EXPECT_EQ(timediff(obs.data[0].time, gpst2time(2300, 345600.0)), 0.0);
}

} // namespace
