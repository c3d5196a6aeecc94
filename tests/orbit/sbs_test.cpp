// Tests of SBAS frames, the message log writer and the log readers.
#include "orbit/sbs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/platform.h"
#include "tmpdir_fixture.h"
#include "core/timesys.h"

namespace {

// CRC-24Q by long division, one bit at a time, with the full 25-bit
// generator 0x1864CFB: register starts at 0, no reflection, no final XOR.
uint32_t crc24q_bitwise(const std::vector<int>& bits) {
    uint32_t r = 0;
    for (int b : bits) {
        r = (r << 1) | static_cast<uint32_t>(b);
        if (r & 0x1000000) r ^= 0x1864CFB;
    }
    for (int i = 0; i < 24; i++) {  // flush the message through with 24 zeros
        r <<= 1;
        if (r & 0x1000000) r ^= 0x1864CFB;
    }
    return r & 0xFFFFFF;
}

// A 250-bit frame: 226 message bits (preamble 0x53, type, pseudo-random
// data) and the CRC, packed into eight words as a receiver delivers them.
struct frame {
    std::vector<int> bits;  // 250 bits
    uint32_t words[8];
};

frame make_frame(int type, uint32_t seed) {
    frame f;
    const int pre = 0x53;
    for (int i = 0; i < 8; i++) f.bits.push_back((pre >> (7 - i)) & 1);
    for (int i = 0; i < 6; i++) f.bits.push_back((type >> (5 - i)) & 1);
    uint32_t x = seed;
    while (f.bits.size() < 226) {
        x = x * 1103515245u + 12345u;
        f.bits.push_back((x >> 16) & 1);
    }
    uint32_t crc = crc24q_bitwise(f.bits);
    for (int i = 0; i < 24; i++) f.bits.push_back((crc >> (23 - i)) & 1);
    memset(f.words, 0, sizeof(f.words));
    for (int i = 0; i < 224; i++) f.words[i / 32] |= static_cast<uint32_t>(f.bits[i]) << (31 - i % 32);
    for (int i = 224; i < 250; i++) f.words[7] |= static_cast<uint32_t>(f.bits[i]) << (249 - i);
    return f;
}

int bit_of(const uint8_t* msg, int i) {
    return (msg[i / 8] >> (7 - i % 8)) & 1;
}

using SbsLog = TmpDirTest;

std::string hex58(const char* head) {
    std::string s(head);
    while (s.size() < 58) s += "0";
    return s;
}

}  // namespace

TEST(SbsDecode, CrcAcceptsFrameAndRejectsEveryKindOfBitFlip) {
    frame f = make_frame(2, 7u);
    gnsstime t = gpst2time(2150, 345600.0);
    sbsmsg m{};
    ASSERT_EQ(sbsdecodemsg(t, 129, f.words, &m), 1);
    EXPECT_EQ(m.week, 2150);
    EXPECT_EQ(m.tow, 345600);
    EXPECT_EQ(m.prn, 129);
    EXPECT_EQ(m.msg[0], 0x53);
    EXPECT_EQ(m.msg[1] >> 2, 2);
    for (int i = 0; i < 226; i++) ASSERT_EQ(bit_of(m.msg, i), f.bits[i]) << "bit " << i;
    EXPECT_EQ(m.msg[28] & 0x3F, 0);

    // A flip in the message, in its last two bits (word 7) or in the CRC.
    for (int pos : {13, 100, 223, 224, 225, 226, 249}) {
        frame g = f;
        if (pos < 224) g.words[pos / 32] ^= 1u << (31 - pos % 32);
        else g.words[7] ^= 1u << (249 - pos);
        sbsmsg n{};
        EXPECT_EQ(sbsdecodemsg(t, 129, g.words, &n), 0) << "flipped bit " << pos;
    }

    // Several frames of other types and data are accepted as well.
    for (uint32_t seed = 1; seed < 20; seed++) {
        frame g = make_frame(static_cast<int>(seed % 28), seed * 31u);
        EXPECT_EQ(sbsdecodemsg(t, 120, g.words, &m), 1);
    }
}

TEST(SbsDecode, UnsetTimeFillsNothingAndTowIsRounded) {
    frame f = make_frame(9, 3u);
    sbsmsg m{};
    m.week = -5;
    EXPECT_EQ(sbsdecodemsg(gnsstime{}, 129, f.words, &m), 0);
    EXPECT_EQ(m.week, -5);
    EXPECT_EQ(m.prn, 0);

    // 86399.98 s + 0.025 s truncates to 86400.
    ASSERT_EQ(sbsdecodemsg(gpst2time(2000, 86399.98), 133, f.words, &m), 1);
    EXPECT_EQ(m.tow, 86400);
    EXPECT_EQ(m.week, 2000);

    // Within 25 ms of the end of the week the message is one of second 0 of
    // the next week, not of second 604800 of the week ending; just before
    // that it still belongs to the last second of the week.
    const struct {
        double tow;
        int week, sec;
    } ends[] = {{604799.98, 2001, 0}, {604799.975, 2001, 0}, {604799.97, 2000, 604799}};
    for (const auto& e : ends) {
        ASSERT_EQ(sbsdecodemsg(gpst2time(2000, e.tow), 133, f.words, &m), 1);
        EXPECT_EQ(m.week, e.week) << e.tow;
        EXPECT_EQ(m.tow, e.sec) << e.tow;
    }
}

TEST_F(SbsLog, WrittenLineHasTheLogLayout) {
    sbsmsg m{};
    m.week = 1234;
    m.tow = 345600;
    m.prn = 129;
    m.msg[0] = 0x53;
    m.msg[1] = 2 << 2;
    m.msg[28] = 0xC0;
    std::string p = path("a.sbs");
    FILE* fp = fopen(p.c_str(), "w");
    ASSERT_TRUE(fp);
    sbsoutmsg(fp, &m);
    fclose(fp);
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    std::string want = "1234 345600 129  2 : 5308" + std::string(26 * 2, '0') + "C0";
    EXPECT_EQ(line, want);
}

TEST_F(SbsLog, WriteThenReadRoundTripsEveryField) {
    std::vector<sbsmsg> ref;
    std::string p = path("rt.sbs");
    FILE* fp = fopen(p.c_str(), "w");
    ASSERT_TRUE(fp);
    uint32_t x = 99;
    for (int k = 0; k < 40; k++) {
        sbsmsg m{};
        m.week = 1900 + k % 3;
        m.tow = 604799 - 1000 * (k % 7);
        m.prn = static_cast<uint8_t>(120 + (k * 7) % 39);
        for (auto& b : m.msg) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        m.msg[28] &= 0xC0;
        sbsoutmsg(fp, &m);
        ref.push_back(m);
    }
    fclose(fp);

    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg(p.c_str(), 0, &buf), 40);
    for (size_t i = 1; i < buf.msgs.size(); i++) {
        EXPECT_LE(cmpmsgs(&buf.msgs[i - 1], &buf.msgs[i]), 0);
    }
    // Every written message comes back once, unchanged.
    for (const sbsmsg& m : ref) {
        int found = 0;
        for (const sbsmsg& r : buf.msgs) {
            if (r.week == m.week && r.tow == m.tow && r.prn == m.prn &&
                !memcmp(r.msg, m.msg, sizeof(m.msg))) {
                found++;
            }
        }
        EXPECT_EQ(found, 1) << m.week << " " << m.tow << " " << int(m.prn);
    }
}

TEST_F(SbsLog, ReadsTheFourLineForms) {
    std::string ems =
        "129 99 08 12 00 00 10 2 " + hex58("53089ABC") + "\n" +  // 1999-08-12
        "129 07 05 01 00 00 01 12 " + hex58("5330FFEE") + "\n";  // 2007-05-01, type 12
    std::string own = "1234 345600 129  2 : " + hex58("5308AA") + "\n" +
                      // data cut short: no message (see LineWithoutAWholeMessageIsSkipped)
                      "1234 345601 129  2 : 5308" + "\n" +
                      // the last byte is masked
                      "1234 345602 129  2 : " + std::string(58, 'F') + "\n" +
                      "garbage line\n";
    std::string nov =
        "#RAWWAASFRAMEA,COM1,0,77.5,SATTIME,1337,415802.000,00000000,58e4,1984;62,122,9," +
        hex58("9A2400") + ",62*d9f4a3a1\n" +
        "#RAWWAASFRAMEA,COM1,0,77.5,SATTIME,1337\n";  // commas missing: skipped
    std::string frma = "$FRMA,300,12345.6,131,1,2," + hex58("C62C11") + "*7F\n" +
                       "$FRMA,1500,12\n";
    write("e.ems", ems);
    write("o.sbs", own);
    write("n.SBS", nov);
    write("f.EMS", frma);
    write("x.txt", own);      // not a log name
    write("y.sbsx", own);     // extension must end the name

    sbsmsgbuf buf;
    int n = sbsreadmsg((dir + "/*").c_str(), 0, &buf);
    ASSERT_EQ(n, 2 + 2 + 1 + 1);

    auto find = [&](int week, int tow, int prn) -> const sbsmsg* {
        for (auto& m : buf.msgs) {
            if (m.week == week && m.tow == tow && m.prn == prn) return &m;
        }
        return nullptr;
    };
    double ep99[6] = {1999, 8, 12, 0, 0, 10}, ep07[6] = {2007, 5, 1, 0, 0, 1};
    int w99, w07;
    double s99 = time2gpst(epoch2time(ep99), &w99), s07 = time2gpst(epoch2time(ep07), &w07);
    const sbsmsg* m = find(w99, static_cast<int>(s99), 129);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg[0], 0x53);
    EXPECT_EQ(m->msg[3], 0xBC);
    m = find(w07, static_cast<int>(s07), 129);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg[1], 0x30);  // data one column later for a two-digit type
    EXPECT_EQ(m->msg[3], 0xEE);

    m = find(1234, 345600, 129);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg[2], 0xAA);
    EXPECT_FALSE(find(1234, 345601, 129));
    m = find(1234, 345602, 129);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg[27], 0xFF);
    EXPECT_EQ(m->msg[28], 0xC0);

    m = find(1337, 415802, 122);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg[0], 0x9A);
    EXPECT_EQ(m->msg[1], 0x24);

    m = find(1324, 12346, 131);  // week 300 + 1024; 12345.6 s rounds to 12346
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg[0], 0xC6);
}

TEST_F(SbsLog, ShortEmsLineNeverReusesEarlierData) {
    // The second and third lines end before the data column: they give no
    // message, neither one of zero bytes nor one with the bytes of the line
    // before; the line after them is read whole.
    write("s.ems", "129 09 01 08 00 00 00 2 " + std::string(58, 'A') + "\n" +
                       "129 09 01 08 00 00 01 2\n" +
                       "129 09 01 08 00 00 02 2 \n" +
                       "129 09 01 08 00 00 03 2 " + std::string(64, 'B') + "\n");
    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg((dir + "/s.ems").c_str(), 0, &buf), 2);
    EXPECT_EQ(buf.msgs[0].msg[0], 0xAA);
    for (int i = 0; i < 28; i++) EXPECT_EQ(buf.msgs[1].msg[i], 0xBB) << i;
    EXPECT_EQ(buf.msgs[1].msg[28], 0x80);
}

// The log keeps no CRC: a line whose data stop before the 58 hexadecimal
// digits of the 29 message bytes, or hold another character among them,
// was read as a message with zero bytes in their place. A fast-correction
// message cut after 30 digits, for one, gave the satellites of its later
// mask positions a correction of 0 m with the best UDRE. Such lines are
// passed over; what follows the 58 digits does not matter.
TEST_F(SbsLog, LineWithoutAWholeMessageIsSkipped) {
    const std::string full = "C609BFB3FABFE3FD80100080400380700680A0098000048D159E26AFC0";
    std::string bad = full;
    bad[40] = 'G';
    write("c.sbs", "2021 388802 123  2 : " + full + "\n" +
                       "2021 388808 123  2 : " + full.substr(0, 30) + "\n" +
                       "2021 388809 123  2 : " + bad + "\n" +
                       "2021 388810 123  2 : " + full.substr(0, 57) + "\n" +
                       "2021 388811 123  2 : " + full + " trailing text\n" +
                       "2021 388812 123  2 : " + full.substr(0, 40) + "\n" +
                       "2021 388813 123  2 : " + full);  // last line, no newline
    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg((dir + "/c.sbs").c_str(), 0, &buf), 3);
    const int tows[3] = {388802, 388811, 388813};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(buf.msgs[k].tow, tows[k]);
        EXPECT_EQ(buf.msgs[k].msg[1], 0x09) << k;
        EXPECT_EQ(buf.msgs[k].msg[27], 0xAF) << k;
        EXPECT_EQ(buf.msgs[k].msg[28], 0xC0) << k;
    }
}

// Lines of our own form whose time of week, week or PRN no message can have
// are skipped (a time of week of 1e10 would not fit the record's integer).
TEST_F(SbsLog, ImpossibleTimesAndPrnsAreSkipped) {
    std::string d = " : " + std::string(58, '0') + "\n";
    write("s.sbs", "2100 1e10 129  9" + d + "2100 nan 129  9" + d + "2100 -1 129  9" + d +
                       "-5 100 129  9" + d + "2100 100 300  9" + d + "2100 604799 129  9" + d);
    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg((dir + "/s.sbs").c_str(), 0, &buf), 1);
    EXPECT_EQ(buf.msgs[0].tow, 604799);
    EXPECT_EQ(buf.msgs[0].prn, 129);
}

// A line with NUL bytes (a block of zeros over the log, in place) had its
// hexadecimal digits read as zero bytes: a message of corrections other than
// those sent. It is passed over; the lines around it are read.
TEST_F(SbsLog, LineWithNulBytesIsPassedOver) {
    std::string d = " : " + std::string(58, 'A') + "\n";
    std::string bad = "2100 101 129  9 : " + std::string(20, 'A') + std::string(8, '\0') +
                      std::string(30, 'A') + "\n";
    write("n.sbs", "2100 100 129  9" + d + bad + "2100 102 129  9" + d);
    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg((dir + "/n.sbs").c_str(), 0, &buf), 2);
    EXPECT_EQ(buf.msgs[0].tow, 100);
    EXPECT_EQ(buf.msgs[1].tow, 102);
    EXPECT_EQ(buf.msgs[1].msg[10], 0xAA);
}

// A UTF-8 byte order mark before the first line is no part of it: the first
// message was lost.
TEST_F(SbsLog, ByteOrderMarkBeforeTheFirstLine) {
    std::string d = " : " + std::string(58, '0') + "\n";
    write("b.sbs", "\xEF\xBB\xBF" "2100 100 129  9" + d + "2100 101 129  9" + d);
    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg((dir + "/b.sbs").c_str(), 0, &buf), 2);
    EXPECT_EQ(buf.msgs[0].tow, 100);
    EXPECT_EQ(buf.msgs[1].tow, 101);
}

TEST_F(SbsLog, FilesMergeSortedAndSelectionAndWindowApply) {
    const std::string d = " : " + hex58("53") + "\n";
    write("b.sbs", "1000 200 130  0" + d + "1000 100 140  0" + d + "1001 0 120  0" + d);
    write("a.sbs", "1000 200 125  0" + d + "1000 100 121  0" + d);
    std::string all = dir + "/*.sbs";

    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg(all.c_str(), 0, &buf), 5);
    const int want[5][3] = {{1000, 100, 121}, {1000, 100, 140}, {1000, 200, 125},
                            {1000, 200, 130}, {1001, 0, 120}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(buf.msgs[i].week, want[i][0]);
        EXPECT_EQ(buf.msgs[i].tow, want[i][1]);
        EXPECT_EQ(buf.msgs[i].prn, want[i][2]);
    }
    // Reading again appends.
    EXPECT_EQ(sbsreadmsg(all.c_str(), 140, &buf), 6);

    sbsmsgbuf sel;
    EXPECT_EQ(sbsreadmsg(all.c_str(), 130, &sel), 1);

    sbsmsgbuf win;
    EXPECT_EQ(sbsreadmsgt(all.c_str(), 0, gpst2time(1000, 150), gpst2time(1000, 200), &win), 2);
    for (auto& m : win.msgs) EXPECT_EQ(m.tow, 200);

    sbsmsgbuf none;
    EXPECT_EQ(sbsreadmsg((dir + "/missing.sbs").c_str(), 0, &none), 0);
}

// A logged time of week that rounds to the week's end (604799.6 s of week
// 2000, as a receiver's log may give it) is second 0 of week 2001, as a
// decoded message's is, and sorts with the other messages of that second
// by PRN; 604799.4 s stays the week's last second.
TEST_F(SbsLog, LoggedTimeAtTheWeekEndIsTheNextWeeksStart) {
    const std::string d = " : " + hex58("53") + "\n";
    write("e.sbs", "2000 604799.6 129  9" + d + "2001 0 120  9" + d + "2000 604799.4 131  9" + d);
    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg((dir + "/e.sbs").c_str(), 0, &buf), 3);
    const int want[3][3] = {{2000, 604799, 131}, {2001, 0, 120}, {2001, 0, 129}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(buf.msgs[i].week, want[i][0]) << i;
        EXPECT_EQ(buf.msgs[i].tow, want[i][1]) << i;
        EXPECT_EQ(buf.msgs[i].prn, want[i][2]) << i;
    }
}

// A gzipped log (x.sbs.gz, as logs are kept) is read like the plain one; a
// damaged one gives nothing rather than its compressed bytes.
TEST_F(SbsLog, GzippedLogIsReadAsThePlainOne) {
    const char* gzip_argv[] = {"gzip", "-c", nullptr};
    const std::string text = "2100 100 129  9 : 53" + std::string(56, '0') + "\n" +
                             "2100 101 129  9 : 53" + std::string(56, '0') + "\n";
    std::string plain = write("g.txt", text);
    std::string gz = path("g.sbs.gz");
    if (plat_run("gzip", gzip_argv, plain.c_str(), gz.c_str()) != 0)
        GTEST_SKIP() << "gzip not available";
    sbsmsgbuf buf;
    ASSERT_EQ(sbsreadmsg(gz.c_str(), 0, &buf), 2);
    EXPECT_EQ(buf.msgs[0].week, 2100);
    EXPECT_EQ(buf.msgs[0].tow, 100);
    EXPECT_EQ(buf.msgs[1].tow, 101);
    EXPECT_EQ(buf.msgs[1].prn, 129);
    EXPECT_EQ(buf.msgs[1].msg[0], 0x53);

    sbsmsgbuf wild;  // through a wild card too
    EXPECT_EQ(sbsreadmsg((dir + "/*.sbs.gz").c_str(), 0, &wild), 2);

    std::ifstream in(gz, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write("cut.sbs.gz", bytes.substr(0, bytes.size() / 2));
    sbsmsgbuf cut;
    EXPECT_EQ(sbsreadmsg((dir + "/cut.sbs.gz").c_str(), 0, &cut), 0);
}
