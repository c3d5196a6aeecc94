// SkyTraq decoder: the recorded Venus log against an independent decode of
// it, framing, fixtures built from the published message layouts (payload
// offsets, big-endian fields), and the command generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "core/bits.h"
#include "receivers/befield.h"
#include "convert/convrnx.h"
#include "receivers/skytraq.h"
#include "rinex/convopt.h"
#include "rinex/rinex_file.h"
#include "recv_testutil.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

// Message hook of the converter (the end-to-end test runs it).
int showmsg(const char*, ...) { return 0; }

using namespace rcvtest;

namespace {

RawPtr make_stq(const char* opt = "") { return make_raw(STRFMT_STQ, opt); }

Bytes frame(const Bytes& pl)
{
    size_t n = pl.size();
    Bytes f(n + 7, 0);
    f[0] = 0xA0;
    f[1] = 0xA1;
    be_set_u2(&f[2], static_cast<uint16_t>(n));
    uint8_t cs = 0;
    for (size_t i = 0; i < n; i++) {
        f[4 + i] = pl[i];
        cs ^= pl[i];
    }
    f[4 + n] = cs;
    f[5 + n] = 0x0D;
    f[6 + n] = 0x0A;
    return f;
}

int decode(rawctr* raw, const Bytes& pl)
{
    Bytes f = frame(pl);
    Status st = feed(raw, f);
    if (st.empty()) return 0;
    EXPECT_EQ(st.size(), 1u);
    EXPECT_EQ(st.back().first, f.size() - 1);
    return st.back().second;
}

// GLONASS string message (0xE1) of string no of the strings str (glo_strings).
Bytes glo_msg(const uint8_t* str, int slot, int no)
{
    Bytes p(12, 0);
    p[0] = 0xE1;
    p[1] = static_cast<uint8_t>(64 + slot);
    p[2] = static_cast<uint8_t>(no);
    for (int i = 0; i < 9; i++) p[3 + i] = static_cast<uint8_t>(getbitu(str + 10 * (no - 1), 5 + 8 * i, 8));
    return p;
}

Bytes epoch_msg(int iod, int week, uint32_t ms)
{
    Bytes p(10, 0);
    p[0] = 0xDC;
    p[1] = static_cast<uint8_t>(iod);
    be_set_u2(&p[2], static_cast<uint16_t>(week));
    be_set_u4(&p[4], ms);
    return p;
}

struct Meas {
    int prn;
    int cn0;
    double pr, cp;
    float dop;
    int flags;
};

Bytes raw_msg(int iod, const std::vector<Meas>& m)
{
    Bytes p(3 + 23 * m.size(), 0);
    p[0] = 0xDD;
    p[1] = static_cast<uint8_t>(iod);
    p[2] = static_cast<uint8_t>(m.size());
    for (size_t i = 0; i < m.size(); i++) {
        uint8_t* q = &p[3 + 23 * i];
        q[0] = static_cast<uint8_t>(m[i].prn);
        q[1] = static_cast<uint8_t>(m[i].cn0);
        be_set_r8(q + 2, m[i].pr);
        be_set_r8(q + 10, m[i].cp);
        be_set_r4(q + 18, m[i].dop);
        q[22] = static_cast<uint8_t>(m[i].flags);
    }
    return p;
}

struct MeasX {
    int gnss, sig, prn, fcn;
    Meas m;
};

Bytes rawx_msg(int iod, int week, uint32_t ms, const std::vector<MeasX>& m)
{
    Bytes p(14 + 31 * m.size(), 0xEE);  // bytes not read hold 0xEE
    p[0] = 0xE5;
    p[2] = static_cast<uint8_t>(iod);
    be_set_u2(&p[3], static_cast<uint16_t>(week));
    be_set_u4(&p[5], ms);
    p[13] = static_cast<uint8_t>(m.size());
    for (size_t i = 0; i < m.size(); i++) {
        uint8_t* q = &p[14 + 31 * i];
        q[0] = static_cast<uint8_t>(m[i].gnss | (m[i].sig << 4));
        q[1] = static_cast<uint8_t>(m[i].prn);
        q[2] = static_cast<uint8_t>(m[i].fcn + 7);
        q[3] = static_cast<uint8_t>(m[i].m.cn0);
        be_set_r8(q + 4, m[i].m.pr);
        be_set_r8(q + 12, m[i].m.cp);
        be_set_r4(q + 20, m[i].m.dop);
        q[28] = static_cast<uint8_t>(m[i].m.flags);
    }
    return p;
}

const obsrec* find(const rawctr* raw, int sat)
{
    for (const obsrec& r : raw->obs.data) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- end to end ------------------------------------------------------------------------

class StqConvert : public TmpDirTest {};

// A log of L1 measurements (0xDD) and GLONASS strings carries no channel of
// its own: the ephemeris takes the one given on the command line, which
// stays in the observation header, rather than channel 0 for every slot.
TEST_F(StqConvert, GlonassEphemerisTakesTheGivenChannel)
{
    GloFields g;
    g.slot = 5;
    uint8_t str[50];
    glo_strings(str, g);
    // Monday 2024-02-05 07:20:18 GPS (07:20:00 UTC); tb 40 is 10:00 Moscow
    const uint32_t t0 = (86400u + 7u * 3600u + 20u * 60u + 18u) * 1000u;
    Bytes log;
    for (int k = 0; k < 3; k++) {
        log = cat({log, frame(epoch_msg(k + 1, 2300, t0 + 1000u * static_cast<uint32_t>(k)))});
        log = cat({log, frame(raw_msg(k + 1, {{3, 45, 21000000.5, 110000000.25, -100.0f, 7},
                                              {64 + 5, 44, 20000000.5, 107000000.25, 200.0f, 7}}))});
        for (int no = 1; no <= 4; no++) {
            if (k == 1) log = cat({log, frame(glo_msg(str, g.slot, no))});
        }
    }
    std::string in = write("glo.stq", std::string(log.begin(), log.end()));
    std::string obsf = path("glo.obs"), navf = path("glo.nav");
    convopt opt;
    init_convopt(&opt);
    opt.glofcn[g.slot - 1] = -4 + 8;
    const char* ofile[NOUTFILE] = {obsf.c_str(), navf.c_str(), "", "", "", "", "", "", ""};
    ASSERT_EQ(convrnx(STRFMT_STQ, &opt, in.c_str(), ofile), 1);
    obsset obs;
    navset nav{};
    stainfo sta{};
    ASSERT_EQ(readrnx(navf.c_str(), 1, "", &obs, &nav, &sta), 1);
    int n = 0;
    for (const gephrec& e : nav.geph) {
        if (e.sat != satno(SYS_GLO, g.slot)) continue;
        n++;
        EXPECT_EQ(e.frq, -4);
    }
    EXPECT_EQ(n, 1);
    std::string head = slurp(obsf);
    EXPECT_NE(head.find("R05 -4"), std::string::npos) << head.substr(0, 2000);
}

// Strings of slot 5 seen again a day later at the same tb (glo_day_frames).
TEST(StqGlonass, SameTbADayLater)
{
    RawPtr raw = make_stq();
    GloFields g;
    g.slot = 5;
    const uint32_t t0 = (86400u + 7u * 3600u + 20u * 60u + 18u) * 1000u;
    gnsstime toe1{};
    int iod = 0;
    for (const GloDayFrame& f : glo_day_frames) {
        g.x = f.x;
        uint8_t str[50];
        glo_strings(str, g);
        decode(raw.get(), epoch_msg(++iod, 2300, t0 + f.dt));
        for (int no = 1; no <= 4; no++) {
            EXPECT_EQ(decode(raw.get(), glo_msg(str, g.slot, no)), no == 4 && f.stored ? 2 : 0)
                << f.dt << " string " << no;
        }
        const gephrec& e = raw->nav.geph[g.slot - 1];
        EXPECT_EQ(e.iode, 40) << f.dt;
        EXPECT_DOUBLE_EQ(e.pos[0], f.x * std::ldexp(1.0, -11) * 1e3) << f.dt;
        if (f.dt == 0) toe1 = e.toe;
    }
    EXPECT_DOUBLE_EQ(timediff(raw->nav.geph[g.slot - 1].toe, toe1), 86400.0);
}

} // namespace

// ---- the recorded log ------------------------------------------------------------

TEST(StqRecorded, BothEpochsDecodeAndAgreeWithTheIndependentDecode)
{
    std::string log = testutil::shared_data("raw/skytraq/skytraq-bin.log");
    std::string chk = log + ".chk";
    REQUIRE_SHARED(log);
    REQUIRE_SHARED(chk);

    // the independent decode: per channel-status message a SKY line with
    // PRN and signal strength; per almanac page a SUBFRAME line (its TPV
    // times come from another message and another leap-second count)
    std::vector<std::vector<std::pair<int, double>>> sky;
    std::vector<std::string> alm;
    std::ifstream in(chk);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"class\":\"SKY\"") != std::string::npos) {
            std::vector<std::pair<int, double>> s;
            for (size_t at = line.find("{\"PRN\":"); at != std::string::npos;
                 at = line.find("{\"PRN\":", at + 1)) {
                size_t ss = line.find("\"ss\":", at);
                s.push_back({std::stoi(line.substr(at + 7)), std::stod(line.substr(ss + 5))});
            }
            sky.push_back(s);
        } else if (line.find("\"class\":\"SUBFRAME\"") != std::string::npos) {
            alm.push_back(line);
        }
    }
    ASSERT_EQ(sky.size(), 9u);
    ASSERT_EQ(alm.size(), 2u);

    auto field = [](const std::string& s, const char* key) {
        std::string k = std::string("\"") + key + "\":";
        size_t at = s.find(k);
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? 0.0 : std::stod(s.substr(at + k.size()));
    };
    RawPtr raw = make_stq();
    std::string bytes = slurp(log);
    TmpFile f(Bytes(bytes.begin(), bytes.end()));
    int nepoch = 0, nde = 0, nsub = 0;
    for (int i = 0; i < 1000; i++) {
        int st = input_rawf(raw.get(), STRFMT_STQ, f.fp);
        if (st == -2) break;
        EXPECT_GE(st, 0);
        int id = raw->buff[4];
        if (id == 0xDE) nde++;
        if (st == 1) {
            nepoch++;
            // signal strengths as the channel status of the same epoch (the
            // next 0xDE) gives them
            ASSERT_LT(static_cast<size_t>(nde), sky.size());
            ASSERT_EQ(raw->obs.data.size(), 5u);
            for (const obsrec& r : raw->obs.data) {
                int prn;
                ASSERT_EQ(satsys(r.sat, &prn), SYS_GPS);
                bool found = false;
                for (auto [p, ss] : sky[nde]) {
                    if (p != prn) continue;
                    found = true;
                    EXPECT_EQ(r.snr[0], static_cast<uint16_t>(ss * 1000)) << prn;
                }
                EXPECT_TRUE(found) << prn;
                EXPECT_EQ(r.code[0], CODE_L1C);
            }
            // the epoch time is that of the 0xDC before (week 1890, 444958.998 s
            // and 444964.998 s read from the bytes by hand)
            double tow = nepoch == 1 ? 444958.998 : 444964.998;
            EXPECT_EQ(timediff(raw->obs.data[0].time, gpst2time(1890, tow)), 0.0);
        }
        if (id == 0xE0) {
            // the almanac of the page (SV 7) as the independent decode scales it
            const std::string& a = alm[nsub++];
            const almrec& r = raw->nav.alm[satno(SYS_GPS, 7) - 1];
            EXPECT_EQ(r.sat, satno(SYS_GPS, 7));
            EXPECT_DOUBLE_EQ(r.e, field(a, "e") * std::ldexp(1.0, -21));
            EXPECT_DOUBLE_EQ(r.toas, field(a, "toa") * 4096.0);
            EXPECT_DOUBLE_EQ(std::sqrt(r.a), field(a, "sqrtA") * std::ldexp(1.0, -11));
            EXPECT_DOUBLE_EQ(r.i0, (0.3 + field(a, "deltai") * std::ldexp(1.0, -19)) * SC2RAD);
            EXPECT_DOUBLE_EQ(r.omg0, field(a, "Omega0") * std::ldexp(1.0, -23) * SC2RAD);
            EXPECT_DOUBLE_EQ(r.omg, field(a, "omega") * std::ldexp(1.0, -23) * SC2RAD);
            EXPECT_DOUBLE_EQ(r.m0, field(a, "M0") * std::ldexp(1.0, -23) * SC2RAD);
            EXPECT_DOUBLE_EQ(r.omgd, field(a, "Omegad") * std::ldexp(1.0, -38) * SC2RAD);
            EXPECT_DOUBLE_EQ(r.f0, field(a, "af0") * std::ldexp(1.0, -20));
            EXPECT_DOUBLE_EQ(r.f1, field(a, "af1") * std::ldexp(1.0, -38));
            EXPECT_EQ(r.svh, field(a, "Health"));
        }
    }
    EXPECT_EQ(nepoch, 2);
    EXPECT_EQ(nsub, 2);

    // values of the last epoch read from the message bytes by hand
    const obsrec* r = find(raw.get(), satno(SYS_GPS, 2));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(timediff(r->time, gpst2time(1890, 444964.998)), 0.0);
    EXPECT_DOUBLE_EQ(r->cp[0], -2412165.6953125);
    EXPECT_FLOAT_EQ(r->dop[0], 2494.209228515625f);
    EXPECT_EQ(r->lli[0], 0);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 24))->lli[0], 1);  // slip flag with a phase
}

// ---- framing -----------------------------------------------------------------------

TEST(StqFraming, FlippedBytesRejectedLargestLengthAcceptedOneMoreRefused)
{
    Bytes good = frame({0x83, 0x09});
    RawPtr raw = make_stq();
    raw->outtype = 1;
    EXPECT_TRUE(feed(raw.get(), good).empty());
    EXPECT_STREQ(raw->msgtype, "SKYTRAQ ACK   (   9): msg=0x09");

    Bytes ack = frame(epoch_msg(3, 2300, 1000));
    for (size_t pos = 4; pos < ack.size(); pos++) {
        SCOPED_TRACE(pos);
        Bytes bad = ack;
        bad[pos] ^= 0x08;
        RawPtr r = make_stq();
        Bytes both = cat({bad, ack});
        Status st = feed(r.get(), both);
        ASSERT_EQ(st.size(), 1u);
        EXPECT_EQ(st[0], std::make_pair(ack.size() - 1, -1));
        EXPECT_EQ(r->iod, 3);  // the good frame after it was decoded
        RawPtr rf = make_stq();
        EXPECT_EQ(feedf(rf.get(), both), (std::vector<int>{-1, 0, -2}));
    }

    // 16377 payload bytes fill the buffer: read whole (a wrong checksum shows
    // it was checked at its last byte); 16378 are refused at the length and
    // the search resumes right behind it
    Bytes big = frame(Bytes(STQ_MAXPAYLOAD, 0x31));
    ASSERT_EQ(big.size(), static_cast<size_t>(MAXRAWLEN));
    big[10] ^= 1;
    Bytes over = {0xA0, 0xA1, 0, 0};
    be_set_u2(&over[2], STQ_MAXPAYLOAD + 1);
    Bytes ackf = frame({0x84, 0x01});
    RawPtr r = make_stq();
    Status st = feed(r.get(), cat({big, over, ackf}));
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0], std::make_pair(big.size() - 1, -1));
    EXPECT_EQ(st[1], std::make_pair(big.size() + 3, -1));
    RawPtr r2 = make_stq();
    r2->outtype = 1;
    // (the file form searches the rejected frame's bytes again: 0 for each
    // 4097 of them without a start)
    EXPECT_EQ(feedf(r2.get(), cat({big, over, ackf})), (std::vector<int>{-1, 0, 0, 0, -1, 0, -2}));
    EXPECT_STREQ(r2->msgtype, "SKYTRAQ NACK  (   9): msg=0x01");

    // 4097 bytes without a sync give 0, then the frame is found
    RawPtr r3 = make_stq();
    EXPECT_EQ(feedf(r3.get(), cat({Bytes(RAW_SYNCSEARCH, 0xA0), ackf})), (std::vector<int>{0, 0, -2}));
    // a frame cut short ends the file
    RawPtr r4 = make_stq();
    EXPECT_EQ(feedf(r4.get(), Bytes(ackf.begin(), ackf.end() - 1)), std::vector<int>{-2});
}

TEST(StqFraming, TrueFrameInsideAFalseStartIsFound)
{
    // 0xA0 0xA1 in other data announcing 100 payload bytes: its checksum
    // fails, and the frames inside its announced length are found when its
    // bytes after the first are searched again
    Bytes ep = frame(epoch_msg(9, 2300, 1000));
    Bytes dd = frame(raw_msg(9, {{5, 40, 2e7, 1e5, 100.0f, 7}}));
    Bytes falsestart = {0xA0, 0xA1, 0x00, 100};
    Bytes all = cat({falsestart, ep, dd, Bytes(120, 0x55), dd});
    RawPtr raw = make_stq();
    EXPECT_EQ(codes(feed(raw.get(), all)), (std::vector<int>{-1, 1, 1}));
    RawPtr rawf = make_stq();
    EXPECT_EQ(feedf(rawf.get(), all), (std::vector<int>{-1, 0, 1, 1, -2}));
    // a false start cut short by the end of the file is searched too
    RawPtr rawc = make_stq();
    EXPECT_EQ(feedf(rawc.get(), cat({falsestart, ep, dd})), (std::vector<int>{0, 1, -2}));
}

TEST(StqFraming, EveryMessageHasItsMinimumLength)
{
    // payloads one byte short of what each message reads
    const std::pair<int, int> mins[] = {{0xDC, 8}, {0xE0, 33}, {0xE1, 12}, {0x5C, 43},
                                        {0xE2, 31}, {0xE3, 31}, {0xE6, 37}, {0x83, 2},
                                        {0x84, 2}, {0xDD, 3}, {0xE5, 14}};
    for (auto [id, n] : mins) {
        SCOPED_TRACE(id);
        Bytes p(n - 1, 0);
        p[0] = static_cast<uint8_t>(id);
        RawPtr raw = make_stq();
        EXPECT_EQ(decode(raw.get(), p), -1);
    }
    // 0xDD: 23 n + 10 frame bytes for n records; one fewer is refused
    RawPtr raw = make_stq();
    ASSERT_EQ(decode(raw.get(), epoch_msg(7, 2300, 5000)), 0);
    Bytes dd = raw_msg(7, {{5, 40, 2e7, 1e5, 100.0f, 7}, {6, 41, 2.1e7, 2e5, -50.0f, 7}});
    ASSERT_EQ(frame(dd).size(), 23u * 2 + 10);
    EXPECT_EQ(decode(raw.get(), dd), 1);
    dd.pop_back();
    EXPECT_EQ(decode(raw.get(), dd), -1);
    // 0xE5: 31 n + 21
    Bytes e5 = rawx_msg(1, 2300, 1000, {{0, 0, 5, 0, {0, 40, 2e7, 1e5, 1.0f, 7}}});
    ASSERT_EQ(frame(e5).size(), 31u + 21);
    EXPECT_EQ(decode(raw.get(), e5), 1);
    e5.pop_back();
    EXPECT_EQ(decode(raw.get(), e5), -1);
}

// ---- measurements --------------------------------------------------------------------

TEST(StqRaw, RawL1RecordsSatellitesFlagsAndPhaseFold)
{
    RawPtr raw = make_stq();
    // before any 0xDC there is no epoch time, whatever the issue of data
    EXPECT_EQ(decode(raw.get(), raw_msg(0, {{5, 40, 2e7, 1e5, 100.0f, 7}})), -1);
    ASSERT_EQ(decode(raw.get(), epoch_msg(0x21, 2300 - 2048, 345600123)), 0);
    gnsstime t = gpst2time(adjgpsweek(2300 - 2048), 345600.123);
    std::vector<Meas> m = {
        {12, 45, 21000000.125, 1.5e9, -1234.5f, 0x0F},   // GPS 12, phase folded, slip
        {70, 38, 19000000.5, 1000.25, 300.0f, 0x0B},     // GLONASS 6, no valid phase: no slip
        {201, 40, 37000000.0, -2000.5, 10.0f, 0x05},     // QZSS 201, no Doppler
        {203, 33, 38000000.0, 12345.75, -3.0f, 0x06},    // BeiDou 3, no range
        {40, 30, 1.0, 1.0, 1.0f, 7},                     // no such PRN: skipped
        {1, 255, 2e7, 1.0, 1.0f, 7},                     // C/N0 beyond the SNR field
        {239, 35, 2.2e7, 1.0, 1.0f, 7},                  // BeiDou 39, the last one
        {242, 36, 2.3e7, 1.0, 1.0f, 7},                  // NavIC 2 in this numbering: skipped
    };
    // an issue of data other than the epoch's is refused
    EXPECT_EQ(decode(raw.get(), raw_msg(0x22, m)), -1);
    ASSERT_EQ(decode(raw.get(), raw_msg(0x21, m)), 1);
    ASSERT_EQ(raw->obs.data.size(), 6u);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 1))->snr[0], 65535);
    EXPECT_NE(find(raw.get(), satno(SYS_BDS, 39)), nullptr);
    EXPECT_EQ(find(raw.get(), satno(SYS_BDS, 42)), nullptr);  // not BeiDou 42

    const obsrec* g = find(raw.get(), satno(SYS_GPS, 12));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(timediff(g->time, t), 0.0);
    EXPECT_DOUBLE_EQ(g->pr[0], 21000000.125);
    EXPECT_DOUBLE_EQ(g->cp[0], -0.5e9);
    EXPECT_FLOAT_EQ(g->dop[0], -1234.5f);
    EXPECT_EQ(g->snr[0], 45000);
    EXPECT_EQ(g->lli[0], 1);
    EXPECT_EQ(g->code[0], CODE_L1C);

    const obsrec* r = find(raw.get(), satno(SYS_GLO, 6));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cp[0], 0.0);
    EXPECT_EQ(r->lli[0], 0);
    EXPECT_FLOAT_EQ(r->dop[0], 300.0f);

    const obsrec* j = find(raw.get(), satno(SYS_QZS, 201));
    ASSERT_NE(j, nullptr);
    EXPECT_DOUBLE_EQ(j->cp[0], -2000.5);
    EXPECT_EQ(j->dop[0], 0.0f);

    const obsrec* c = find(raw.get(), satno(SYS_BDS, 3));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->code[0], CODE_L2I);
    EXPECT_EQ(c->pr[0], 0.0);
    EXPECT_DOUBLE_EQ(c->cp[0], 12345.75);

    // -INVCP negates the phases
    RawPtr inv = make_stq("-INVCP");
    ASSERT_EQ(decode(inv.get(), epoch_msg(0x21, 2300, 100)), 0);
    ASSERT_EQ(decode(inv.get(), raw_msg(0x21, m)), 1);
    EXPECT_DOUBLE_EQ(find(inv.get(), satno(SYS_GPS, 12))->cp[0], 0.5e9);
    EXPECT_DOUBLE_EQ(find(inv.get(), satno(SYS_QZS, 201))->cp[0], 2000.5);
}

TEST(StqRaw, ExtendedRawSignalsSlotsChannelsAndFullEpoch)
{
    RawPtr raw = make_stq("-INVCP");
    std::vector<MeasX> m = {
        {0, 0, 7, 0, {0, 44, 2.2e7, 1234.5, -10.5f, 0x07}},   // GPS 7 L1 C/A
        {0, 4, 7, 0, {0, 41, 2.2e7 + 3, 987.25, -7.5f, 0x0F}}, // GPS 7 L5: slot 2, slip
        {2, 2, 4, -3, {0, 39, 1.9e7, 555.5, 2.0f, 0x07}},     // GLONASS 4 G2, channel -3
        {6, 0, 3, 0, {0, 30, 2.5e7, 1.0, 1.0f, 7}},           // NavIC: skipped
        {5, 7, 20, 0, {0, 35, 2.3e7, 4.0, 1.0f, 0x01}},       // BeiDou 20 B3: 6I
        {9, 0, 3, 0, {0, 30, 2.5e7, 1.0, 1.0f, 7}},           // no system: skipped
    };
    ASSERT_EQ(decode(raw.get(), rawx_msg(9, 2301, 7200500, m)), 1);
    EXPECT_EQ(raw->iod, 9);
    EXPECT_EQ(timediff(raw->time, gpst2time(2301, 7200.5)), 0.0);
    ASSERT_EQ(raw->obs.data.size(), 3u);

    const obsrec* g = find(raw.get(), satno(SYS_GPS, 7));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->code[0], CODE_L1C);
    EXPECT_DOUBLE_EQ(g->cp[0], -1234.5);
    EXPECT_EQ(g->snr[0], 44000);
    EXPECT_EQ(g->code[2], CODE_L5X);
    EXPECT_DOUBLE_EQ(g->pr[2], 2.2e7 + 3);
    EXPECT_DOUBLE_EQ(g->cp[2], -987.25);
    EXPECT_FLOAT_EQ(g->dop[2], -7.5f);
    EXPECT_EQ(g->lli[2], 1);
    EXPECT_EQ(g->code[1], 0);

    const obsrec* r = find(raw.get(), satno(SYS_GLO, 4));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code[1], CODE_L2C);
    EXPECT_EQ(raw->nav.geph[3].frq, -3);
    EXPECT_EQ(raw->nav.glo_fcn[3], -3 + 8);  // the channel table: the header's slot line

    const obsrec* c = find(raw.get(), satno(SYS_BDS, 20));
    ASSERT_NE(c, nullptr);
    int slot = code2idx(SYS_BDS, CODE_L6I);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(c->code[slot], CODE_L6I);
    EXPECT_EQ(c->cp[slot], 0.0);  // phase not valid

    // 96 distinct satellites fill the epoch exactly
    std::vector<MeasX> all;
    for (int p = 1; p <= 32; p++) all.push_back({0, 0, p, 0, {0, 40, 2e7, 1.0, 1.0f, 7}});
    for (int p = 1; p <= 27; p++) all.push_back({2, 0, p, 0, {0, 40, 2e7, 1.0, 1.0f, 7}});
    for (int p = 1; p <= 36; p++) all.push_back({3, 0, p, 0, {0, 40, 2e7, 1.0, 1.0f, 7}});
    all.push_back({5, 0, 11, 0, {0, 40, 2e7, 1.0, 1.0f, 7}});
    ASSERT_EQ(all.size(), 96u);
    ASSERT_EQ(decode(raw.get(), rawx_msg(10, 2301, 7201500, all)), 1);
    EXPECT_EQ(raw->obs.data.size(), 96u);
}

// The records of 0xE5 are signals: 59 satellites of two signals each (118
// records) are all kept, each satellite with both; of 98 satellites the two
// beyond the 96th are counted once each, however many signals they send.
TEST(StqRaw, ExtendedRawKeepsEverySignalOfTheEpochsSatellites)
{
    const Meas v{0, 40, 2e7, 1.0, 1.0f, 7};
    std::vector<MeasX> two;
    for (int p = 1; p <= 32; p++) {
        two.push_back({0, 0, p, 0, v});  // L1 C/A
        two.push_back({0, 4, p, 0, v});  // L5
    }
    for (int p = 1; p <= 27; p++) {
        two.push_back({2, 0, p, 0, v});  // G1
        two.push_back({2, 2, p, 0, v});  // G2
    }
    ASSERT_EQ(two.size(), 118u);
    RawPtr raw = make_stq();
    long dropped = obs_overflow_count();
    ASSERT_EQ(decode(raw.get(), rawx_msg(11, 2301, 7202500, two)), 1);
    ASSERT_EQ(raw->obs.data.size(), 59u);
    for (int p = 1; p <= 27; p++) {
        const obsrec* r = find(raw.get(), satno(SYS_GLO, p));
        ASSERT_NE(r, nullptr) << p;
        EXPECT_EQ(r->code[0], CODE_L1C) << p;
        EXPECT_EQ(r->code[1], CODE_L2C) << p;
    }
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 32))->code[2], CODE_L5X);
    EXPECT_EQ(obs_overflow_count() - dropped, 0);

    std::vector<MeasX> all;
    for (int p = 1; p <= 32; p++) all.push_back({0, 0, p, 0, v});
    for (int p = 1; p <= 27; p++) all.push_back({2, 0, p, 0, v});
    for (int p = 1; p <= 36; p++) all.push_back({3, 0, p, 0, v});
    for (int p = 11; p <= 13; p++) all.push_back({5, 0, p, 0, v});
    all.push_back({5, 0, 12, 0, v});  // BeiDou 12 and 13 again
    all.push_back({5, 0, 13, 0, v});
    ASSERT_EQ(all.size(), 100u);
    dropped = obs_overflow_count();
    ASSERT_EQ(decode(raw.get(), rawx_msg(12, 2301, 7203500, all)), 1);
    ASSERT_EQ(raw->obs.data.size(), 96u);
    EXPECT_EQ(raw->obs.data.back().sat, satno(SYS_BDS, 11));
    EXPECT_EQ(obs_overflow_count() - dropped, 2);
}

// ---- navigation data -------------------------------------------------------------------

TEST(StqNav, GpsSubframesEphemerisAndUtcWeek)
{
    GpsEphFields f;
    f.week10 = 2300 % 1024;
    uint8_t sf[150] = {};
    gps_eph_subframes(sf, f);
    auto sub = [&](int prn, const uint8_t* s) {
        Bytes p(33, 0);
        p[0] = 0xE0;
        p[1] = static_cast<uint8_t>(prn);
        std::memcpy(&p[3], s, 30);
        return p;
    };
    RawPtr raw = make_stq();
    EXPECT_EQ(decode(raw.get(), sub(9, sf)), 0);
    EXPECT_EQ(decode(raw.get(), sub(9, sf + 30)), 0);
    ASSERT_EQ(decode(raw.get(), sub(9, sf + 60)), 2);
    int sat = satno(SYS_GPS, 9);
    EXPECT_EQ(raw->ephsat, sat);
    const ephrec& e = raw->nav.eph[sat - 1];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.iodc, f.iodc);
    EXPECT_DOUBLE_EQ(e.toes, f.toe16 * 16.0);
    EXPECT_DOUBLE_EQ(std::sqrt(e.a), f.sqrta * std::ldexp(1.0, -19));
    EXPECT_EQ(decode(raw.get(), sub(9, sf + 60)), 0);  // unchanged
    copystr(raw->opt, "-EPHALL");
    EXPECT_EQ(decode(raw.get(), sub(9, sf + 60)), 2);

    // a QZSS PRN goes to the QZSS satellite
    copystr(raw->opt, "");
    for (int k = 0; k < 3; k++) decode(raw.get(), sub(193, sf + 30 * k));
    EXPECT_EQ(raw->nav.eph[satno(SYS_QZS, 193) - 1].sat, satno(SYS_QZS, 193));

    // subframe 5 (almanac of SV 3), then subframe 4 page 18 with WNt 100
    // received in week 2300: 2304 + 100
    uint8_t s5[30] = {}, s4[30] = {};
    setbitu(s5, 0, 8, 0x8B);
    setbitu(s5, 43, 3, 5);
    setbitu(s5, 48, 2, 1);
    setbitu(s5, 50, 6, 3);
    setbitu(s4, 0, 8, 0x8B);
    setbitu(s4, 43, 3, 4);
    setbitu(s4, 48, 2, 1);
    setbitu(s4, 50, 6, 56);
    setbitu(s4, 176, 8, 147);  // tot / 4096
    setbitu(s4, 184, 8, 100);  // WNt
    setbitu(s4, 192, 8, 18);   // delta t_LS
    setbitu(s4, 200, 8, 137);  // WN_LSF: 2304 + 137, within 127 weeks of WNt
    setbitu(s4, 208, 8, 7);    // DN
    setbitu(s4, 216, 8, 18);   // delta t_LSF
    raw->time = gpst2time(2300, 1000.0);
    EXPECT_EQ(decode(raw.get(), sub(9, s5)), 0);
    ASSERT_EQ(decode(raw.get(), sub(9, s4)), 9);
    EXPECT_EQ(raw->nav.utc_gps[3], 2404.0);
    EXPECT_EQ(raw->nav.utc_gps[4], 18.0);
    EXPECT_EQ(raw->nav.utc_gps[5], 2441.0);
    EXPECT_EQ(raw->nav.utc_gps[6], 7.0);
    EXPECT_EQ(raw->nav.utc_gps[2], 147 * 4096.0);
    EXPECT_EQ(raw->nav.alm[satno(SYS_GPS, 3) - 1].sat, satno(SYS_GPS, 3));

    // before any epoch time: the weeks are widened by the ephemeris of the
    // satellite (week 2300); with neither, the row is not kept, as its
    // 8-bit WNt 100 and WN_LSF 137 would be written as weeks 100 and 137
    RawPtr first = make_stq();
    setbitu(s4, 56, 8, 5);  // alpha0: 5 * 2^-30 s
    EXPECT_EQ(decode(first.get(), sub(10, s5)), 0);
    ASSERT_EQ(decode(first.get(), sub(10, s4)), 9);
    EXPECT_EQ(first->nav.utc_gps[3], 0.0);
    EXPECT_EQ(first->nav.utc_gps[5], 0.0);
    EXPECT_EQ(first->nav.ion_gps[0], 5 * std::ldexp(1.0, -30));  // the ionosphere is kept
    for (int k = 0; k < 3; k++) decode(first.get(), sub(9, sf + 30 * k));
    ASSERT_EQ(first->nav.eph[sat - 1].sat, sat);
    EXPECT_EQ(decode(first.get(), sub(9, s5)), 0);
    ASSERT_EQ(decode(first.get(), sub(9, s4)), 9);
    EXPECT_EQ(first->nav.utc_gps[3], 2404.0);
    EXPECT_EQ(first->nav.utc_gps[5], 2441.0);
    EXPECT_EQ(first->nav.utc_gps[2], 147 * 4096.0);

    // no preamble, bad id: 0; PRN 33: -1
    uint8_t bad[30];
    std::memcpy(bad, sf, 30);
    bad[0] = 0x8A;
    EXPECT_EQ(decode(raw.get(), sub(9, bad)), 0);
    bad[0] = 0x8B;
    setbitu(bad, 43, 3, 7);
    EXPECT_EQ(decode(raw.get(), sub(9, bad)), 0);
    EXPECT_EQ(decode(raw.get(), sub(33, sf)), -1);
}

TEST(StqNav, GlonassStringsAndChannel)
{
    GloFields g;
    g.slot = 5;
    uint8_t str[50];
    glo_strings(str, g);
    auto msg = [&](int no) {
        Bytes p(12, 0);
        p[0] = 0xE1;
        p[1] = static_cast<uint8_t>(g.slot + 64);
        p[2] = static_cast<uint8_t>(no);
        for (int i = 0; i < 9; i++) p[3 + i] = static_cast<uint8_t>(getbitu(str + 10 * (no - 1), 5 + 8 * i, 8));
        return p;
    };
    RawPtr raw = make_stq();
    // strings 1-4 before any epoch time: stored, but no frame time to decode
    for (int no = 1; no <= 4; no++) EXPECT_EQ(decode(raw.get(), msg(no)), 0);
    EXPECT_EQ(raw->nav.geph[4].sat, 0);
    std::memset(raw->subfrm[satno(SYS_GLO, 5) - 1], 0, 40);
    const double ep[] = {2024, 3, 10, 7, 20, 0};
    raw->time = utc2gpst(epoch2time(ep));
    // string 4 alone: nothing decodes
    EXPECT_EQ(decode(raw.get(), msg(4)), 0);
    // channel -3 of slot 5 from 0x5C
    Bytes ch(43, 0);
    ch[0] = 0x5C;
    ch[1] = 5;
    ch[2] = static_cast<uint8_t>(-3);
    EXPECT_EQ(decode(raw.get(), ch), 0);
    EXPECT_EQ(raw->nav.glo_fcn[4], -3 + 8);  // before any ephemeris of the slot
    for (int no = 1; no <= 3; no++) EXPECT_EQ(decode(raw.get(), msg(no)), 0);
    ASSERT_EQ(decode(raw.get(), msg(4)), 2);
    int sat = satno(SYS_GLO, 5);
    EXPECT_EQ(raw->ephsat, sat);
    const gephrec& e = raw->nav.geph[4];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.frq, -3);
    EXPECT_DOUBLE_EQ(e.pos[0], g.x * std::ldexp(1.0, -11) * 1e3);
    EXPECT_EQ(decode(raw.get(), msg(4)), 0);  // same tb
    // the stored string images are the strings' bits 1-76
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(getbitu(raw->subfrm[sat - 1] + 10 * k, 1, 4), static_cast<uint32_t>(k + 1));
        EXPECT_EQ(getbitu(raw->subfrm[sat - 1] + 10 * k, 50, 27), getbitu(str + 10 * k, 50, 27));
    }
    // string 5 is not used; slot 0 is no satellite
    EXPECT_EQ(decode(raw.get(), msg(5)), 0);
    Bytes bad = msg(1);
    bad[1] = 64;
    EXPECT_EQ(decode(raw.get(), bad), -1);
    ch[1] = 30;
    EXPECT_EQ(decode(raw.get(), ch), -1);
}

// A satellite seen again: strings 2-4 of a new frame must not be combined
// with string 1 of a frame received long before (its x and frame time).
TEST(StqNav, GlonassStringsOfOneFrameOnly)
{
    auto msg = [](const uint8_t* str, int slot, int no) {
        Bytes p(12, 0);
        p[0] = 0xE1;
        p[1] = static_cast<uint8_t>(slot + 64);
        p[2] = static_cast<uint8_t>(no);
        for (int i = 0; i < 9; i++) p[3 + i] = static_cast<uint8_t>(getbitu(str + 10 * (no - 1), 5 + 8 * i, 8));
        return p;
    };
    GloFields a, b;
    a.slot = b.slot = 7;
    a.tb = 40;
    a.x = 5000000;
    b.tb = 44;
    b.x = -3000000;
    uint8_t sa[50], sb[50];
    glo_strings(sa, a);
    glo_strings(sb, b);
    RawPtr raw = make_stq();
    const double ep[] = {2024, 3, 10, 10, 0, 0};
    raw->time = utc2gpst(epoch2time(ep));
    for (int no = 1; no <= 4; no++) {
        raw->time = timeadd(raw->time, 2.0);
        EXPECT_EQ(decode(raw.get(), msg(sa, 7, no)), no == 4 ? 2 : 0);
    }
    const gephrec& e = raw->nav.geph[6];
    EXPECT_EQ(e.iode, 40);
    // an hour on, strings 2-4 only: no ephemeris (the old string 1 is stale)
    raw->time = timeadd(raw->time, 3600.0);
    for (int no = 2; no <= 4; no++) {
        raw->time = timeadd(raw->time, 2.0);
        EXPECT_EQ(decode(raw.get(), msg(sb, 7, no)), 0) << "string " << no;
    }
    EXPECT_EQ(e.iode, 40);
    EXPECT_DOUBLE_EQ(e.pos[0], a.x * std::ldexp(1.0, -11) * 1e3);
    // the next whole frame decodes
    raw->time = timeadd(raw->time, 24.0);
    for (int no = 1; no <= 4; no++) {
        raw->time = timeadd(raw->time, 2.0);
        EXPECT_EQ(decode(raw.get(), msg(sb, 7, no)), no == 4 ? 2 : 0) << "string " << no;
    }
    EXPECT_EQ(e.iode, 44);
    EXPECT_DOUBLE_EQ(e.pos[0], b.x * std::ldexp(1.0, -11) * 1e3);
}

TEST(StqNav, BeidouWordsRebuiltToThirtyBits)
{
    // a payload of 224 data bits: word 1 26 bits, words 2-10 22 bits each
    Bytes d(28);
    for (int i = 0; i < 28; i++) d[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
    setbitu(d.data(), 15, 3, 2);  // FraID 2 (not read by the decoder here)
    auto msg = [&](int id, int prn) {
        Bytes p(31, 0);
        p[0] = 0xE2;
        p[1] = static_cast<uint8_t>(prn + 200);
        p[2] = static_cast<uint8_t>(id);
        std::copy(d.begin(), d.end(), p.begin() + 3);
        return p;
    };
    RawPtr raw = make_stq();
    EXPECT_EQ(decode(raw.get(), msg(2, 30)), 0);
    const uint8_t* img = raw->subfrm[satno(SYS_BDS, 30) - 1] + 38;
    int pos = 0;
    for (int w = 0; w < 10; w++) {
        int n = w == 0 ? 26 : 22;
        EXPECT_EQ(getbitu(img, 30 * w, n), getbitu(d.data(), pos, n)) << w;
        EXPECT_EQ(getbitu(img, 30 * w + n, 30 - n), 0u) << w;
        pos += n;
    }
    // D2 (PRN 1-5): subframe 1 pages by the page number at data bit 38
    setbitu(d.data(), 38, 4, 3);
    EXPECT_EQ(decode(raw.get(), msg(1, 2)), 0);
    const uint8_t* pg = raw->subfrm[satno(SYS_BDS, 2) - 1] + 2 * 38;
    EXPECT_EQ(getbitu(pg, 42, 4), 3u);  // page number in word 2 of the image
    EXPECT_EQ(decode(raw.get(), msg(2, 2)), 0);  // other subframes unused
    setbitu(d.data(), 38, 4, 11);
    EXPECT_EQ(decode(raw.get(), msg(1, 2)), -1);
    EXPECT_EQ(decode(raw.get(), msg(6, 30)), -1);
    EXPECT_EQ(decode(raw.get(), msg(1, 0)), -1);
}

TEST(StqNav, GalileoPagePairChecks)
{
    // word type 2 in an even/odd page pair with its CRC
    uint8_t b[32] = {};
    setbitu(b, 0, 1, 0);
    setbitu(b, 128, 1, 1);
    setbitu(b, 2, 6, 2);
    for (int i = 8; i < 114; i += 8) setbitu(b, i, 8 < 114 - i ? 8 : 114 - i, static_cast<uint32_t>(i * 7));
    setbitu(b, 130, 16, 0xBEEF);
    auto with_crc = [](uint8_t* pg) {
        uint8_t c[25] = {};
        for (int i = 0; i < 114; i++) setbitu(c, 4 + i, 1, getbitu(pg, i, 1));
        for (int i = 0; i < 82; i++) setbitu(c, 118 + i, 1, getbitu(pg, 128 + i, 1));
        setbitu(pg, 210, 24, rtk_crc24q(c, 25));
    };
    with_crc(b);
    auto msg = [&](const uint8_t* pg, int gnss, int prn) {
        Bytes p(37, 0);
        p[0] = 0xE6;
        p[2] = static_cast<uint8_t>(gnss);
        p[3] = static_cast<uint8_t>(prn);
        std::memcpy(&p[5], pg, 32);
        return p;
    };
    RawPtr raw = make_stq();
    EXPECT_EQ(decode(raw.get(), msg(b, 3, 11)), 0);
    const uint8_t* w = raw->subfrm[satno(SYS_GAL, 11) - 1] + 2 * 16;
    EXPECT_EQ(getbitu(w, 0, 6), 2u);
    for (int i = 0; i < 112; i++) ASSERT_EQ(getbitu(w, i, 1), getbitu(b, 2 + i, 1)) << i;
    EXPECT_EQ(getbitu(w, 112, 16), 0xBEEFu);

    uint8_t bad[32];
    std::memcpy(bad, b, 32);
    bad[20] ^= 1;  // CRC no longer matches
    EXPECT_EQ(decode(raw.get(), msg(bad, 3, 11)), -1);
    std::memcpy(bad, b, 32);
    setbitu(bad, 128, 1, 0);  // two even pages
    EXPECT_EQ(decode(raw.get(), msg(bad, 3, 11)), -1);
    std::memcpy(bad, b, 32);
    setbitu(bad, 1, 1, 1);  // alert page
    with_crc(bad);
    EXPECT_EQ(decode(raw.get(), msg(bad, 3, 11)), 0);
    // other systems are not decoded
    EXPECT_EQ(decode(raw.get(), msg(b, 0, 5)), 0);
    EXPECT_EQ(decode(raw.get(), msg(b, 3, 40)), 0);
}

// ---- command generator --------------------------------------------------------------------

TEST(StqGen, CommandFrames)
{
    uint8_t buff[64];
    struct Case {
        const char* text;
        Bytes expect;
    } cases[] = {
        {"GET-GLOEPH 5", {0xA0, 0xA1, 0x00, 0x02, 0x5B, 0x05, 0x5E, 0x0D, 0x0A}},
        {"CFG-FMT 1 2", {0xA0, 0xA1, 0x00, 0x03, 0x09, 0x01, 0x02, 0x0A, 0x0D, 0x0A}},
        {"CFG-SERI 0 5 1", {0xA0, 0xA1, 0x00, 0x04, 0x05, 0x00, 0x05, 0x01, 0x01, 0x0D, 0x0A}},
        {"CFG-RATE 10Hz 1", {0xA0, 0xA1, 0x00, 0x08, 0x12, 0x04, 0x01, 0, 0, 0, 0, 0, 0x17,
                             0x0D, 0x0A}},
        {"CFG-BIN 7 0 0 1", {0xA0, 0xA1, 0x00, 0x09, 0x1E, 0x07, 0, 0, 1, 0, 0, 0, 0, 0x18,
                             0x0D, 0x0A}},
        {"  GET-GLOEPH   -1", {0xA0, 0xA1, 0x00, 0x02, 0x5B, 0xFF, 0xA4, 0x0D, 0x0A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int n = gen_stq(c.text, buff);
        ASSERT_EQ(n, static_cast<int>(c.expect.size()));
        EXPECT_EQ(Bytes(buff, buff + n), c.expect);
    }
    int n = gen_stq("RESTART", buff);
    ASSERT_EQ(n, 22);
    EXPECT_EQ(buff[3], 15);
    EXPECT_EQ(buff[4], 0x01);
    EXPECT_EQ(buff[5], 0x00);
    EXPECT_EQ(buff[19], 0x01);  // checksum

    std::memset(buff, 0x77, sizeof(buff));
    EXPECT_EQ(gen_stq("", buff), 0);
    EXPECT_EQ(buff[0], 0x77);
    EXPECT_EQ(gen_stq("CFG-XYZ 1", buff), 0);
    EXPECT_EQ(buff[0], 0xA0);
    EXPECT_EQ(buff[2], 0x77);

    // a text longer than 1024 characters is cut, not overrun
    std::string longtext = "GET-GLOEPH 3 " + std::string(5000, 'x');
    EXPECT_EQ(gen_stq(longtext.c_str(), buff), 9);
    EXPECT_EQ(buff[5], 3);
}

TEST(StqGen, BadArgumentsBuildNothing)
{
    // an argument that is no byte would go out as another one: 115200 as
    // baud-rate index 0 (4800 Bd, the link lost), "0x05" or "5Hz," as 0
    uint8_t buff[64];
    const char* bad[] = {
        "CFG-SERI 0 115200 0", "CFG-SERI 0 0x05 0", "CFG-FMT 1 2x", "CFG-RATE 5Hz, 1",
        "CFG-BIN 30Hz", "GET-GLOEPH 256", "GET-GLOEPH -129", "GET-GLOEPH five", "RESTART -",
    };
    for (const char* b : bad) EXPECT_EQ(gen_stq(b, buff), 0) << b;
    // the ends of the range still build
    ASSERT_EQ(gen_stq("GET-GLOEPH 255", buff), 9);
    EXPECT_EQ(buff[5], 0xFF);
    ASSERT_EQ(gen_stq("GET-GLOEPH -128", buff), 9);
    EXPECT_EQ(buff[5], 0x80);
    ASSERT_EQ(gen_stq("CFG-RATE +20 1", buff), 15);
    EXPECT_EQ(buff[5], 20);
}
