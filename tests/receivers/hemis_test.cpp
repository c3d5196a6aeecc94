// Hemisphere binary decoder: framing, and one fixture per message kind built
// from the published message layouts ("$BIN", id, length, data, sum, CR LF;
// channel words M, W1, W2, W3 of the raw measurement messages).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "receivers/hemis.h"
#include "receivers/lefield.h"
#include "recv_testutil.h"

using namespace rcvtest;

namespace {

RawPtr make_cres(const char* opt = "") { return make_raw(STRFMT_CRES, opt); }

Bytes frame(int id, const Bytes& data)
{
    size_t n = data.size();
    Bytes f(n + 12, 0);
    std::memcpy(f.data(), "$BIN", 4);
    le_set_u2(&f[4], static_cast<uint16_t>(id));
    le_set_u2(&f[6], static_cast<uint16_t>(n));
    uint16_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        f[8 + i] = data[i];
        sum = static_cast<uint16_t>(sum + data[i]);
    }
    le_set_u2(&f[8 + n], sum);
    f[10 + n] = 0x0D;
    f[11 + n] = 0x0A;
    return f;
}

int decode(rawctr* raw, const Bytes& f)
{
    Status st = feed(raw, f);
    if (st.empty()) return 0;
    EXPECT_EQ(st.size(), 1u);
    EXPECT_EQ(st.back().first, f.size() - 1);  // status at the frame's last byte
    return st.back().second;
}

// Message 96 body of the given week and time of week whose record 0 is PRN
// 7 with C/N0 count 200, lock counter 5, the flags word (bit 0: valid
// phase; bits 4-31: range rate) and range and phase (m).
Bytes bin96_data(int week, double tow, uint32_t flags, double pr, double phm)
{
    Bytes d(300, 0);
    le_set_u2(&d[2], static_cast<uint16_t>(week));
    le_set_r8(&d[4], tow);
    le_set_u4(&d[12], 7u | (200u << 8) | (5u << 24));
    le_set_u4(&d[16], flags);
    le_set_r8(&d[20], pr);
    le_set_r8(&d[28], phm);
    return d;
}

// Message 94 with distinct values: the frame the framing tests use.
Bytes ionutc_data()
{
    Bytes d(96, 0);
    for (int i = 0; i < 8; i++) le_set_r8(&d[8 * i], (i + 1) * 1.5e-8 * (i % 2 ? -1 : 1));
    le_set_r8(&d[64], -2.7939677238464355e-09);
    le_set_r8(&d[72], 8.881784197001252e-15);
    le_set_u4(&d[80], 503808);
    le_set_u2(&d[84], 2301);
    le_set_u2(&d[86], 0xFFFF);  // not read
    le_set_u2(&d[90], static_cast<uint16_t>(18));
    return d;
}

// ---- raw measurement channel words --------------------------------------------

constexpr double WRAP = 8192.0;
constexpr double P2_12 = 1.0 / 4096.0;  // range-rate unit of message 96 (m/s)

// Phase modulo 8192 cycles as the receiver sends it: 2^-10 cycle steps.
uint32_t phase_word(double l)
{
    double m = l - std::floor(l / WRAP) * WRAP;
    uint32_t k = static_cast<uint32_t>(std::llround(m * 1024.0)) & 0x7FFFFF;
    return k << 9;
}
// The phase the decoder can give back: l with its fraction cut to 2^-10.
double phase_sent(double l)
{
    double m = l - std::floor(l / WRAP) * WRAP;
    double q = static_cast<double>(std::llround(m * 1024.0)) / 1024.0;
    return l - m + q;
}

struct Sig {
    uint16_t prlo;      // pseudorange part (1/256 m)
    double phase;       // true carrier phase (cycles); 0 none
    double dop;         // Doppler as sent (Hz)
    unsigned n;         // signal-strength count
    unsigned status;    // status bits 12-14
    unsigned lock;      // lock counter
};

void put_block(uint8_t* p, const Sig& s)
{
    uint32_t pw = s.phase != 0.0 ? phase_word(s.phase) : 0;
    uint32_t mag = static_cast<uint32_t>(std::llround(std::fabs(s.dop) * 512.0));
    uint32_t w1 = s.n | (s.status << 12) | (s.lock << 24);
    uint32_t w2 = (mag << 1) | ((s.dop < 0 ? 1u : 0u) << 24) | (pw & 0xFE000000u);
    uint32_t w3 = s.prlo | (((pw >> 9) & 0xFFFF) << 16);
    le_set_u4(p, w1);
    le_set_u4(p + 4, w2);
    le_set_u4(p + 8, w3);
}

uint32_t mword(int prn, uint32_t hi) { return static_cast<uint32_t>(prn) | (hi << 13); }

// Data of message 76 (15 L1 C/A channels, 12 with L2 P) or 66 (12 channels).
struct RawMsg {
    bool glo;
    Bytes d;
    explicit RawMsg(bool g, int week, double tow) : glo(g), d(g ? 352 : 448, 0)
    {
        le_set_r8(&d[0], tow);
        le_set_u2(&d[8], static_cast<uint16_t>(week));
    }
    void chan(int ch, uint32_t m, const Sig& l1, const Sig* l2)
    {
        le_set_u4(&d[(glo ? 304 : 340) + 4 * ch], m);
        put_block(&d[(glo ? 16 : 160) + 12 * ch], l1);
        if (l2) put_block(&d[(glo ? 160 : 16) + 12 * ch], *l2);
    }
    Bytes frm() const { return frame(glo ? 66 : 76, d); }
};

const obsrec* find(const rawctr* raw, int sat)
{
    for (const obsrec& r : raw->obs.data) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

uint16_t snr_of(unsigned n, double scale)
{
    return static_cast<uint16_t>((10.0 * std::log10(n * scale) + 30.0) / 0.001 + 0.5);
}

// A signal at the range pr (m) and frequency f whose phase lies off cycles
// from the range in cycles.
double phase_at(double pr, double f, double off) { return pr * f / CLIGHT + off; }

} // namespace

// ---- framing ------------------------------------------------------------------

TEST(CresFraming, FlippedBytesAndClosingBytesAreRejected)
{
    Bytes good = frame(94, ionutc_data());
    struct Case {
        const char* what;
        size_t pos;
        uint8_t mask;
    } cases[] = {
        {"data byte", 8 + 17, 0x04},
        {"last data byte", good.size() - 5, 0x80},
        {"checksum low", good.size() - 4, 0x01},
        {"checksum high", good.size() - 3, 0x01},
        {"carriage return", good.size() - 2, 0x20},
        {"line feed", good.size() - 1, 0x01},
        {"identifier", 4, 0x02},  // not summed: a good frame of id 92, not handled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[c.pos] ^= c.mask;
        RawPtr raw = make_cres();
        int expect = c.pos == 4 ? 0 : -1;
        EXPECT_EQ(codes(feed(raw.get(), bad)), expect ? std::vector<int>{-1} : std::vector<int>{});
        EXPECT_EQ(codes(feed(raw.get(), good)), std::vector<int>{9});

        RawPtr rawf = make_cres();
        EXPECT_EQ(feedf(rawf.get(), cat({bad, good})), (std::vector<int>{expect, 9, -2}));
    }
    // a matching sum with a wrong closing pair still fails
    Bytes nocr = good;
    nocr[nocr.size() - 2] = 0x0A;
    nocr[nocr.size() - 1] = 0x0D;
    RawPtr raw = make_cres();
    EXPECT_EQ(codes(feed(raw.get(), nocr)), std::vector<int>{-1});
}

TEST(CresFraming, LargestLengthAcceptedOneMoreRejectedAndSearchResumes)
{
    Bytes good = frame(94, ionutc_data());

    // 16372 data bytes fill the 16384-byte buffer: decoded (unknown id 0,
    // so a wrong sum shows that the whole frame was read and checked)
    Bytes big = frame(200, Bytes(CRES_MAXDATA, 0x11));
    ASSERT_EQ(big.size(), static_cast<size_t>(MAXRAWLEN));
    Bytes bigbad = big;
    bigbad[100] ^= 0x01;
    {
        RawPtr raw = make_cres();
        Status st = feed(raw.get(), cat({big, bigbad, good}));
        ASSERT_EQ(st.size(), 2u);
        EXPECT_EQ(st[0], std::make_pair(2 * big.size() - 1, -1));
        EXPECT_EQ(st[1].second, 9);
        // the file form searches the rejected frame's bytes again: 0 for each
        // 4097 of them without a start, then the good frame
        RawPtr rawf = make_cres();
        EXPECT_EQ(feedf(rawf.get(), cat({big, bigbad, good})),
                  (std::vector<int>{0, -1, 0, 0, 0, 9, -2}));
    }
    // one more is refused at its header; the search resumes at the next
    // byte, so a frame right behind the header is found
    Bytes hdr = {'$', 'B', 'I', 'N', 200, 0, 0, 0};
    le_set_u2(&hdr[6], CRES_MAXDATA + 1);
    {
        RawPtr raw = make_cres();
        Status st = feed(raw.get(), cat({hdr, good}));
        ASSERT_EQ(st.size(), 2u);
        EXPECT_EQ(st[0], std::make_pair(size_t{7}, -1));
        EXPECT_EQ(st[1], std::make_pair(hdr.size() + good.size() - 1, 9));
        RawPtr rawf = make_cres();
        EXPECT_EQ(feedf(rawf.get(), cat({hdr, good})), (std::vector<int>{-1, 9, -2}));
    }
}

TEST(CresFraming, TrueFrameInsideAFalseStartIsFound)
{
    // "$BIN" in other data announcing 200 data bytes: its sum fails, and the
    // frames inside its announced length are found when its bytes after the
    // first are searched again
    Bytes good = frame(94, ionutc_data());
    Bytes falsestart = {'$', 'B', 'I', 'N', 77, 0, 200, 0};
    Bytes pad(250, 0x20);
    Bytes all = cat({falsestart, good, good, pad, good});
    RawPtr raw = make_cres();
    EXPECT_EQ(codes(feed(raw.get(), all)), (std::vector<int>{-1, 9, 9, 9}));
    RawPtr rawf = make_cres();
    EXPECT_EQ(feedf(rawf.get(), all), (std::vector<int>{-1, 9, 9, 9, -2}));
    // a false start cut short by the end of the file: its bytes are
    // searched before the end is reported
    Bytes cut = cat({falsestart, good});
    RawPtr rawc = make_cres();
    EXPECT_EQ(feedf(rawc.get(), cut), (std::vector<int>{9, -2}));
}

TEST(CresFraming, FileSearchGivesUpAfter4097BytesAndShortFramesEnd)
{
    Bytes good = frame(94, ionutc_data());
    Bytes noise(RAW_SYNCSEARCH, '$');
    RawPtr raw = make_cres();
    EXPECT_EQ(feedf(raw.get(), cat({noise, good})), (std::vector<int>{0, 9, -2}));

    // a frame cut short by the end of the file
    Bytes cut(good.begin(), good.end() - 3);
    RawPtr raw2 = make_cres();
    EXPECT_EQ(feedf(raw2.get(), cut), std::vector<int>{-2});
    Bytes hdronly(good.begin(), good.begin() + 6);
    RawPtr raw3 = make_cres();
    EXPECT_EQ(feedf(raw3.get(), hdronly), std::vector<int>{-2});
}

TEST(CresFraming, EveryMessageHasItsLength)
{
    // id, its data length; one byte less and one more are refused
    const std::pair<int, int> lens[] = {{1, 52}, {66, 352}, {76, 448}, {80, 40},
                                        {94, 96}, {95, 128}, {96, 300}};
    for (auto [id, n] : lens) {
        for (int dn : {-1, 1}) {
            SCOPED_TRACE(id * 10 + dn);
            RawPtr raw = make_cres("-ENAGLO");
            EXPECT_EQ(decode(raw.get(), frame(id, Bytes(n + dn, 0))), -1);
        }
    }
    // message 65 reads 68 data bytes: shorter is refused, not read past
    RawPtr raw = make_cres("-ENAGLO");
    Bytes d65(67, 0);
    d65[0] = 3;
    EXPECT_EQ(decode(raw.get(), frame(65, d65)), -1);
}

// ---- raw measurements -----------------------------------------------------------

TEST(CresRaw, Bin76RangesPhasesDopplerSnrAndSlots)
{
    const int week = 2300;
    const double tow = 345600.0;
    // PRN 5: range 21000188.5 m -> M part 82031 x 256 m + 252.5 m
    const uint32_t hi = 82031;
    const double p1 = hi * 256.0 + 252.5;
    const double l1 = phase_at(p1, FREQ1, 1234.5678);
    // L2: 5.25 m longer; its part wraps past 256 m and is unwrapped
    const double p2 = p1 + 5.25;
    const double l2 = phase_at(p2, FREQ2, -3000.25);
    Sig s1{static_cast<uint16_t>(252.5 * 256), l1, 2000.25, 500, 0, 7};
    Sig s2{static_cast<uint16_t>((p2 - hi * 256.0 - 256.0) * 256), l2, -1558.5, 300, 2, 9};

    RawMsg m(false, week, tow);
    m.chan(0, mword(5, hi), s1, &s2);
    m.chan(1, mword(0, hi), s1, &s2);     // empty channel
    m.chan(2, mword(40, hi), s1, &s2);    // no such satellite: skipped
    // PRN 130 on channel 12: L1 only (channels 12-14 carry no L2)
    Sig s3{static_cast<uint16_t>(10 * 256), 0.0, -10.0, 100, 0, 0};
    m.chan(12, mword(130, 150000), s3, nullptr);

    RawPtr raw = make_cres();
    ASSERT_EQ(decode(raw.get(), m.frm()), 1);
    ASSERT_EQ(raw->obs.data.size(), 2u);
    gnsstime t = gpst2time(week, tow);
    EXPECT_EQ(timediff(raw->time, t), 0.0);

    const obsrec* r = find(raw.get(), satno(SYS_GPS, 5));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(timediff(r->time, t), 0.0);
    EXPECT_DOUBLE_EQ(r->pr[0], 21000188.5);
    EXPECT_NEAR(r->cp[0], phase_sent(l1), 1e-6);
    EXPECT_FLOAT_EQ(r->dop[0], -2000.25f);
    EXPECT_EQ(r->snr[0], snr_of(500, 0.1024));
    EXPECT_EQ(r->lli[0], 0);
    EXPECT_EQ(r->code[0], CODE_L1C);
    EXPECT_DOUBLE_EQ(r->pr[1], p2);
    EXPECT_NEAR(r->cp[1], phase_sent(l2), 1e-6);
    EXPECT_FLOAT_EQ(r->dop[1], 1558.5f);
    EXPECT_EQ(r->snr[1], snr_of(300, 0.1164));
    EXPECT_EQ(r->lli[1], 2);  // status bits: half-cycle ambiguity
    EXPECT_EQ(r->code[1], CODE_L2P);
    EXPECT_EQ(r->code[2], 0);
    EXPECT_EQ(r->code[3], 0);

    const obsrec* s = find(raw.get(), satno(SYS_SBS, 130));
    ASSERT_NE(s, nullptr);
    const double ps = 150000 * 256.0 + 10.0;
    EXPECT_DOUBLE_EQ(s->pr[0], ps);
    // phase bits 0: the multiple of 8192 cycles nearest the range
    EXPECT_DOUBLE_EQ(s->cp[0], std::round(ps * FREQ1 / CLIGHT / WRAP) * WRAP);
    EXPECT_EQ(s->code[1], 0);
    EXPECT_EQ(s->pr[1], 0.0);
}

TEST(CresRaw, Bin76PhaseGoesToTheNearerMultipleOf8192)
{
    // (range in cycles modulo 8192, phase minus range): phases just across a
    // multiple of 8192 from the range keep to the range's side
    const struct {
        double pmod;
        double off;
    } cases[] = {{0.3, -0.6}, {8191.8, 0.5}, {4000.0, 4095.0}, {4000.0, -4095.0},
                 {100.0, 0.0}, {8191.99, -8191.0 / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pmod * 1000 + c.off);
        // a range whose cycles lie at pmod past a multiple of 8192
        double cyc = 13400.0 * WRAP + c.pmod;
        double pr = std::round(cyc * CLIGHT / FREQ1 * 256.0) / 256.0;
        double hi = std::floor(pr / 256.0);
        uint16_t lo = static_cast<uint16_t>((pr - hi * 256.0) * 256.0);
        double l = phase_at(pr, FREQ1, c.off);
        RawMsg m(false, 2300, 1000.0);
        m.chan(0, mword(9, static_cast<uint32_t>(hi)), Sig{lo, l, 0.0, 10, 0, 0}, nullptr);
        RawPtr raw = make_cres();
        ASSERT_EQ(decode(raw.get(), m.frm()), 1);
        ASSERT_EQ(raw->obs.data.size(), 1u);
        EXPECT_NEAR(raw->obs.data[0].cp[0], phase_sent(l), 1e-6);
    }
}

TEST(CresRaw, LockCounterSlipsAfterTheFirstEpochAndTimeTagCorrection)
{
    const uint32_t hi = 80000;
    const double p1 = hi * 256.0 + 100.0;
    Sig s1{100 * 256, phase_at(p1, FREQ1, 10.0), 0.0, 50, 0, 200};
    Sig s2{101 * 256, phase_at(p1 + 1.0, FREQ2, 10.0), 0.0, 50, 0, 3};
    RawPtr raw = make_cres();
    RawMsg a(false, 2300, 100.0);
    a.chan(0, mword(1, hi), s1, &s2);
    ASSERT_EQ(decode(raw.get(), a.frm()), 1);
    EXPECT_EQ(raw->obs.data[0].lli[0], 0);  // no message time before
    EXPECT_EQ(raw->obs.data[0].lli[1], 0);

    // next epoch: the L2 counter rises, L1 stays
    RawMsg b(false, 2300, 101.0);
    s2.lock = 4;
    b.chan(0, mword(1, hi), s1, &s2);
    ASSERT_EQ(decode(raw.get(), b.frm()), 1);
    ASSERT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(raw->obs.data[0].lli[0], 0);
    EXPECT_EQ(raw->obs.data[0].lli[1], 1);

    // the 8-bit L1 counter rises to 255 and steps on to 0: two slips; a
    // lower L2 count (the satellite found again) is one too; then none
    const struct { unsigned l1, l2; int lli1, lli2; } steps[] = {
        {255, 4, 1, 0}, {0, 4, 1, 0}, {0, 2, 0, 1}, {0, 2, 0, 0}};
    double tow = 102.0;
    for (const auto& st : steps) {
        s1.lock = st.l1;
        s2.lock = st.l2;
        RawMsg m(false, 2300, tow);
        m.chan(0, mword(1, hi), s1, &s2);
        ASSERT_EQ(decode(raw.get(), m.frm()), 1);
        EXPECT_EQ(raw->obs.data[0].lli[0], st.lli1) << tow;
        EXPECT_EQ(raw->obs.data[0].lli[1], st.lli2) << tow;
        tow += 1.0;
    }
    s1.lock = 200;
    s2.lock = 4;

    // -TTCORR: a time tag 0.4 ms late is rounded down, and the range and
    // phase (both c times the reception tag less the transmission time)
    // shorten by 0.4 ms x c with it
    RawPtr raw2 = make_cres("-TTCORR");
    RawMsg c(false, 2300, 102.0004);
    c.chan(0, mword(1, hi), s1, &s2);
    ASSERT_EQ(decode(raw2.get(), c.frm()), 1);
    const obsrec& r = raw2->obs.data[0];
    EXPECT_EQ(timediff(r.time, gpst2time(2300, 102.0)), 0.0);
    double d = 0.0004 * CLIGHT;
    EXPECT_NEAR(r.pr[0], p1 - d, 1e-4);
    EXPECT_NEAR(r.cp[0], phase_sent(s1.phase) - d * FREQ1 / CLIGHT, 1e-3);
    EXPECT_NEAR(r.pr[1], p1 + 1.0 - d, 1e-4);
}

TEST(CresRaw, TimeTagCorrectionGivesTheMeasurementOfTheRoundedTag)
{
    // One measurement sent twice: tagged at whole ms, and tagged 0.49 ms
    // later with range and phase 0.49 ms x c longer (the same transmission
    // time). With -TTCORR both give the same epoch, range and phase; without
    // it the late tag is rounded and its range left as it is.
    auto msg96 = [](double tow, double pr, double phm) {
        return frame(96, bin96_data(2301, tow, 1u, pr, phm));  // valid phase, no range rate
    };
    const double tow = 86400.5, pr = 22123456.789, phm = 22123400.5, dt = 0.00049;
    for (const char* opt : {"-TTCORR", ""}) {
        SCOPED_TRACE(opt);
        RawPtr a = make_cres(opt), b = make_cres(opt);
        ASSERT_EQ(decode(a.get(), msg96(tow, pr, phm)), 1);
        ASSERT_EQ(decode(b.get(), msg96(tow + dt, pr + dt * CLIGHT, phm + dt * CLIGHT)), 1);
        const obsrec &ra = a->obs.data[0], &rb = b->obs.data[0];
        EXPECT_NEAR(timediff(rb.time, ra.time), 0.0, 1e-9);
        // (the f64 time of week 86400.50049 is exact to some 1e-11 s, a few mm)
        const double off = *opt ? 0.0 : dt * CLIGHT;
        EXPECT_NEAR(rb.pr[0] - ra.pr[0], off, 0.01);
        EXPECT_NEAR(rb.cp[0] - ra.cp[0], off * FREQ1 / CLIGHT, 0.05);
    }
}

TEST(CresRaw, Bin76ZeroL2PartGivesNoL2RangeOrPhase)
{
    Sig s1{256 * 20, phase_at(90000 * 256.0 + 20, FREQ1, 1.0), 5.0, 40, 0, 0};
    Sig s2{0, 12345.0, -7.5, 40, 4, 0};
    RawMsg m(false, 2300, 10.0);
    m.chan(3, mword(12, 90000), s1, &s2);
    RawPtr raw = make_cres();
    ASSERT_EQ(decode(raw.get(), m.frm()), 1);
    const obsrec& r = raw->obs.data[0];
    EXPECT_EQ(r.pr[1], 0.0);
    EXPECT_EQ(r.cp[1], 0.0);
    EXPECT_FLOAT_EQ(r.dop[1], 7.5f);
    EXPECT_EQ(r.snr[1], snr_of(40, 0.1164));
    EXPECT_EQ(r.lli[1], 2);
    EXPECT_EQ(r.code[1], CODE_L2P);
}

TEST(CresRaw, GlonassBin66CompletesTheEpochOf76WithEnaglo)
{
    const int week = 2300;
    const double tow = 5000.0;
    // GPS PRN 2 in message 76
    Sig g1{256 * 3, phase_at(81000 * 256.0 + 3, FREQ1, 5.0), 1.0, 100, 0, 0};
    RawMsg m76(false, week, tow);
    m76.chan(0, mword(2, 81000), g1, &g1);
    // GLONASS slot 3 (channel -4 from the table) and slot 9 (no channel known)
    const int k = -4;
    const double f1 = FREQ1_GLO + k * DFRQ1_GLO, f2 = FREQ2_GLO + k * DFRQ2_GLO;
    const double p1 = 85000 * 256.0 + 44.0;
    Sig r1{256 * 44, phase_at(p1, f1, 777.0), -300.0, 200, 0, 0};
    Sig r2{256 * 46, phase_at(p1 + 2.0, f2, -50.0), -233.0, 150, 0, 0};
    Sig u1{256 * 44, 1000.0, -300.0, 200, 1, 0};  // status bits set
    RawMsg m66(true, week, tow);
    m66.chan(0, mword(3, 85000), r1, &r2);
    m66.chan(5, mword(9, 85000), u1, &u1);

    // without -ENAGLO: 76 is an epoch of its own and 66 is ignored
    {
        RawPtr raw = make_cres();
        EXPECT_EQ(decode(raw.get(), m76.frm()), 1);
        EXPECT_EQ(decode(raw.get(), m66.frm()), 0);
        EXPECT_EQ(raw->obs.data.size(), 1u);
    }
    RawPtr raw = make_cres("-ENAGLO");
    raw->nav.glo_fcn[3 - 1] = k + 8;
    EXPECT_EQ(decode(raw.get(), m76.frm()), 0);
    EXPECT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(decode(raw.get(), m66.frm()), 1);
    ASSERT_EQ(raw->obs.data.size(), 3u);
    EXPECT_NE(find(raw.get(), satno(SYS_GPS, 2)), nullptr);

    const obsrec* r = find(raw.get(), satno(SYS_GLO, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->pr[0], p1);
    EXPECT_NEAR(r->cp[0], phase_sent(r1.phase), 1e-6);
    EXPECT_NEAR(r->cp[1], phase_sent(r2.phase), 1e-6);
    EXPECT_DOUBLE_EQ(r->pr[1], p1 + 2.0);
    EXPECT_FLOAT_EQ(r->dop[0], 300.0f);
    EXPECT_EQ(r->snr[0], snr_of(200, 0.1024));

    // unknown channel: range and Doppler kept, no phase and no half-cycle mark
    const obsrec* u = find(raw.get(), satno(SYS_GLO, 9));
    ASSERT_NE(u, nullptr);
    EXPECT_DOUBLE_EQ(u->pr[0], p1);
    EXPECT_EQ(u->cp[0], 0.0);
    EXPECT_EQ(u->cp[1], 0.0);
    EXPECT_EQ(u->lli[0], 0);
    EXPECT_EQ(u->lli[1], 0);
    EXPECT_FLOAT_EQ(u->dop[0], 300.0f);

    // the same 66 again adds no second record of a satellite
    EXPECT_EQ(decode(raw.get(), m66.frm()), 1);
    EXPECT_EQ(raw->obs.data.size(), 3u);

    // a 66 of another time starts a new epoch
    RawMsg later(true, week, tow + 1.0);
    later.chan(0, mword(3, 85000), r1, &r2);
    EXPECT_EQ(decode(raw.get(), later.frm()), 1);
    EXPECT_EQ(raw->obs.data.size(), 1u);
}

// Messages 76 and 66 of one time with 98 distinct satellites (GPS 1-32 and
// SBAS 120-158 in five 76, GLONASS 1-27 in three 66): the epoch keeps 96 and
// counts the two left once, also when a message names them again.
TEST(CresRaw, SatellitesBeyondTheBufferAreCountedOnce)
{
    const int week = 2300;
    const double tow = 6000.0;
    Sig l1{256 * 3, 0.0, 1.0, 100, 0, 0};
    std::vector<int> prns;
    for (int prn = 1; prn <= 32; prn++) prns.push_back(prn);
    for (int prn = 120; prn <= 158; prn++) prns.push_back(prn);
    std::vector<Bytes> frames;
    for (size_t i = 0; i < prns.size(); i += 15) {
        RawMsg m(false, week, tow);
        for (size_t ch = 0; ch < 15 && i + ch < prns.size(); ch++) {
            m.chan(static_cast<int>(ch), mword(prns[i + ch], 81000), l1, nullptr);
        }
        frames.push_back(m.frm());
    }
    for (int first = 1; first <= 27; first += 12) {
        RawMsg m(true, week, tow);
        for (int ch = 0; ch < 12 && first + ch <= 27; ch++) {
            m.chan(ch, mword(first + ch, 85000), l1, nullptr);
        }
        frames.push_back(m.frm());
    }
    ASSERT_EQ(frames.size(), 8u);
    frames.push_back(frames.back());  // GLONASS 25-27 again
    RawPtr raw = make_cres("-ENAGLO");
    const long dropped = obs_overflow_count();
    for (const Bytes& f : frames) decode(raw.get(), f);
    ASSERT_EQ(raw->obs.data.size(), static_cast<size_t>(MAXOBS));
    EXPECT_EQ(raw->obs.data.back().sat, satno(SYS_GLO, 25));
    EXPECT_EQ(obs_overflow_count() - dropped, 2);
}

TEST(CresRaw, Bin96RangePhaseDopplerAndReplacesTheEpoch)
{
    const int week = 2301;
    const double tow = 86400.5;
    // record 0: PRN 7, count 200, lock 5, valid phase, range rate 500.25 m/s
    const uint32_t flags = 2049024u * 16 + 1;
    Bytes d = bin96_data(week, tow, flags, 22123456.789, 22123400.5);
    // record 1: PRN 131, no valid phase, negative rate; record 2: PRN 0
    le_set_u4(&d[36], 131u | (10u << 8));
    le_set_u4(&d[40], static_cast<uint32_t>(-4096 * 16));
    le_set_r8(&d[44], 38000000.25);
    le_set_r8(&d[52], 38000001.0);

    RawPtr raw = make_cres();
    // a 76 of the same time first: 96 replaces its epoch
    RawMsg m76(false, week, tow);
    m76.chan(0, mword(2, 81000), Sig{256, 1.0, 1.0, 100, 0, 0}, nullptr);
    ASSERT_EQ(decode(raw.get(), m76.frm()), 1);
    ASSERT_EQ(decode(raw.get(), frame(96, d)), 1);
    ASSERT_EQ(raw->obs.data.size(), 2u);

    const obsrec* r = find(raw.get(), satno(SYS_GPS, 7));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(timediff(r->time, gpst2time(week, tow)), 0.0);
    EXPECT_DOUBLE_EQ(r->pr[0], 22123456.789);
    EXPECT_NEAR(r->cp[0], 22123400.5 * FREQ1 / CLIGHT, 1e-6);
    EXPECT_NEAR(r->dop[0], -500.25 * FREQ1 / CLIGHT, 1e-3);
    EXPECT_EQ(r->snr[0], snr_of(200, 0.8192));
    EXPECT_EQ(r->lli[0], 1);  // counter 5 above none held, message time set by 76
    EXPECT_EQ(r->code[0], CODE_L1C);
    EXPECT_EQ(r->code[1], 0);

    const obsrec* s = find(raw.get(), satno(SYS_SBS, 131));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cp[0], 0.0);
    EXPECT_NEAR(s->dop[0], 1.0 * FREQ1 / CLIGHT, 1e-4);

    // the range rate is the signed field of bits 4-31 whatever bit 0 says:
    // -1 m/s (-4096 units) with the phase flag set, and a rate of -1 unit
    for (int32_t units : {-4096, -1}) {
        Bytes e = bin96_data(week, tow + 0.5, static_cast<uint32_t>(units * 16) | 1u, 2.2e7, 2.2e7);
        ASSERT_EQ(decode(raw.get(), frame(96, e)), 1);
        EXPECT_NEAR(find(raw.get(), satno(SYS_GPS, 7))->dop[0], -units * P2_12 * FREQ1 / CLIGHT,
                    1e-5)
            << units;
    }

    // the same counter next: no slip; a rise: slip
    le_set_r8(&d[4], tow + 1.0);
    ASSERT_EQ(decode(raw.get(), frame(96, d)), 1);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 7))->lli[0], 0);
    le_set_u4(&d[12], 7u | (200u << 8) | (6u << 24));
    le_set_r8(&d[4], tow + 2.0);
    ASSERT_EQ(decode(raw.get(), frame(96, d)), 1);
    EXPECT_EQ(find(raw.get(), satno(SYS_GPS, 7))->lli[0], 1);
}

// ---- navigation messages --------------------------------------------------------

TEST(CresNav, Bin95GpsEphemerisFromWords)
{
    GpsEphFields f;
    f.week10 = 401;
    uint8_t sf[90];
    gps_eph_subframes(sf, f);
    Bytes d(128, 0);
    le_set_u2(&d[0], 17);
    for (int i = 0; i < 30; i++) {
        uint32_t data24 = (sf[3 * i] << 16) | (sf[3 * i + 1] << 8) | sf[3 * i + 2];
        le_set_u4(&d[8 + 4 * i], (data24 << 6) | 0x2Au | (2u << 30));  // parity bits set
    }
    RawPtr raw = make_cres();
    ASSERT_EQ(decode(raw.get(), frame(95, d)), 2);
    int sat = satno(SYS_GPS, 17);
    EXPECT_EQ(raw->ephsat, sat);
    EXPECT_EQ(raw->ephset, 0);
    const ephrec& e = raw->nav.eph[sat - 1];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.iode, 0x55);
    EXPECT_EQ(e.iodc, 0x155);
    EXPECT_EQ(e.week, adjgpsweek(401));
    EXPECT_DOUBLE_EQ(e.toes, 360000.0);
    EXPECT_DOUBLE_EQ(std::sqrt(e.a), 2702310000.0 * std::ldexp(1.0, -19));
    EXPECT_DOUBLE_EQ(e.e, 85899346 * std::ldexp(1.0, -33));
    EXPECT_DOUBLE_EQ(e.m0, -123456789 * std::ldexp(1.0, -31) * SC2RAD);

    // unchanged: 0, with -EPHALL stored again
    EXPECT_EQ(decode(raw.get(), frame(95, d)), 0);
    copystr(raw->opt, "-EPHALL");
    EXPECT_EQ(decode(raw.get(), frame(95, d)), 2);

    // PRN 33 and a broken subframe id
    Bytes bad = d;
    le_set_u2(&bad[0], 33);
    EXPECT_EQ(decode(raw.get(), frame(95, bad)), -1);
    bad = d;
    bad[8 + 4 * 11 + 1] ^= 0x04;  // subframe 2 HOW: id 2 -> 6
    EXPECT_EQ(decode(raw.get(), frame(95, bad)), -1);
}

TEST(CresNav, Bin65GlonassEphemerisFromStrings)
{
    uint8_t str[50];
    auto be = [](const uint8_t* s) {
        return (static_cast<uint32_t>(s[0]) << 24) | (static_cast<uint32_t>(s[1]) << 16) |
               (static_cast<uint32_t>(s[2]) << 8) | s[3];
    };
    // the message of the strings of g (slot 3, channel -2)
    auto msg65 = [&](const GloFields& g) {
        glo_strings(str, g);
        Bytes m(68, 0);
        m[0] = 3;
        m[1] = static_cast<uint8_t>(-2 + 8);
        for (int k = 0; k < 5; k++) {
            const uint8_t* s = str + 10 * k;
            uint8_t* q = &m[8 + 12 * k];
            le_set_u4(q, be(s));
            le_set_u4(q + 4, be(s + 4));
            le_set_u4(q + 8, (static_cast<uint32_t>(s[8]) << 24) | (s[9] << 16) | 0xBEEFu);  // low half not read
        }
        return m;
    };
    const Bytes d = msg65(GloFields{});
    // without -ENAGLO the message is ignored
    RawPtr raw0 = make_cres();
    EXPECT_EQ(decode(raw0.get(), frame(65, d)), 0);

    RawPtr raw = make_cres("-ENAGLO");
    // before any receiver time there is no day for the frame: nothing stored
    EXPECT_EQ(decode(raw.get(), frame(65, d)), 0);
    EXPECT_EQ(raw->nav.geph[2].sat, 0);
    // but its channel is kept: bin 66 phases and the header's slot line
    EXPECT_EQ(raw->nav.glo_fcn[2], -2 + 8);
    EXPECT_DOUBLE_EQ(sat2freq(satno(SYS_GLO, 3), CODE_L1C, &raw->nav), 1602e6 - 2 * 562.5e3);
    const double ep[] = {2024, 3, 10, 7, 10, 0};
    raw->time = utc2gpst(epoch2time(ep));
    ASSERT_EQ(decode(raw.get(), frame(65, d)), 2);
    int sat = satno(SYS_GLO, 3);
    EXPECT_EQ(raw->ephsat, sat);
    const gephrec& e = raw->nav.geph[2];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.frq, -2);
    EXPECT_DOUBLE_EQ(e.pos[0], 5000000 * std::ldexp(1.0, -11) * 1e3);
    // tb 40 x 15 min = 10:00 Moscow time = 07:00 UTC of that day
    const double ept[] = {2024, 3, 10, 7, 0, 0};
    EXPECT_EQ(timediff(e.toe, utc2gpst(epoch2time(ept))), 0.0);

    EXPECT_EQ(decode(raw.get(), frame(65, d)), 0);  // same tb

    // tb counts the quarter hours of a day: the same tb a day later (another
    // x) is a new ephemeris, repeated within that day it is not
    const Bytes later = msg65(GloFields{40, -3000000, 3});
    raw->time = timeadd(raw->time, 86400.0);
    ASSERT_EQ(decode(raw.get(), frame(65, later)), 2);
    EXPECT_DOUBLE_EQ(e.pos[0], -3000000 * std::ldexp(1.0, -11) * 1e3);
    EXPECT_EQ(timediff(e.toe, utc2gpst(epoch2time(ept))), 86400.0);
    EXPECT_EQ(decode(raw.get(), frame(65, later)), 0);
    glo_strings(str, GloFields{});

    // third string numbered 4: refused, strings 1 and 2 stay stored
    std::memset(raw->subfrm[sat - 1], 0, 50);
    Bytes bad = d;
    le_set_u4(&bad[8 + 24], (le_u4(&bad[8 + 24]) & ~0x78000000u) | (4u << 27));
    EXPECT_EQ(decode(raw.get(), frame(65, bad)), -1);
    EXPECT_EQ(std::memcmp(raw->subfrm[sat - 1], str, 20), 0);
    EXPECT_EQ(raw->subfrm[sat - 1][20], 0);

    // slot 0 is no satellite
    bad = d;
    bad[0] = 0;
    EXPECT_EQ(decode(raw.get(), frame(65, bad)), -1);
}

TEST(CresNav, Bin80SbasMessageAndItsWeek)
{
    Bytes d(40, 0);
    le_set_u2(&d[0], 129);
    le_set_u4(&d[4], 10);
    for (int i = 0; i < 8; i++) le_set_u4(&d[8 + 4 * i], 0x01234567u * (i + 1) + 0x89u);

    RawPtr raw = make_cres();
    // no receiver time yet: no week to give the message
    EXPECT_EQ(decode(raw.get(), frame(80, d)), 0);

    // receiver 10 s before the end of week 2300: a message at 10 s is in 2301
    raw->time = gpst2time(2300, 604790.0);
    ASSERT_EQ(decode(raw.get(), frame(80, d)), 3);
    EXPECT_EQ(raw->sbs.prn, 129);
    EXPECT_EQ(raw->sbs.week, 2301);
    EXPECT_EQ(raw->sbs.tow, 10);
    for (int i = 0; i < 7; i++) {
        uint32_t w = 0x01234567u * (i + 1) + 0x89u;
        for (int j = 0; j < 4; j++) EXPECT_EQ(raw->sbs.msg[4 * i + j], (w >> (24 - 8 * j)) & 0xFF);
    }
    EXPECT_EQ(raw->sbs.msg[28], ((0x01234567u * 8 + 0x89u) >> 24) & 0xC0);

    // and the other way: a receiver early in week 2301, a message late in 2300
    le_set_u4(&d[4], 604000);
    raw->time = gpst2time(2301, 100.0);
    ASSERT_EQ(decode(raw.get(), frame(80, d)), 3);
    EXPECT_EQ(raw->sbs.week, 2300);

    for (int prn : {119, 159}) {
        le_set_u2(&d[0], static_cast<uint16_t>(prn));
        EXPECT_EQ(decode(raw.get(), frame(80, d)), -1);
    }
}

TEST(CresNav, Bin94IonosphereAndUtc)
{
    RawPtr raw = make_cres();
    ASSERT_EQ(decode(raw.get(), frame(94, ionutc_data())), 9);
    for (int i = 0; i < 8; i++) {
        EXPECT_DOUBLE_EQ(raw->nav.ion_gps[i], (i + 1) * 1.5e-8 * (i % 2 ? -1 : 1));
    }
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[0], -2.7939677238464355e-09);
    EXPECT_DOUBLE_EQ(raw->nav.utc_gps[1], 8.881784197001252e-15);
    EXPECT_EQ(raw->nav.utc_gps[2], 503808.0);
    EXPECT_EQ(raw->nav.utc_gps[3], 2301.0);
    EXPECT_EQ(raw->nav.utc_gps[4], 18.0);

    Bytes neg = ionutc_data();
    le_set_u2(&neg[90], static_cast<uint16_t>(-3));
    ASSERT_EQ(decode(raw.get(), frame(94, neg)), 9);
    EXPECT_EQ(raw->nav.utc_gps[4], -3.0);
}

TEST(CresNav, Bin1PositionIsTracedOnlyAndTextDescribes)
{
    Bytes d(52, 0);
    le_set_u2(&d[2], 2300);
    le_set_r8(&d[4], 1000.0);
    RawPtr raw = make_cres();
    raw->outtype = 1;
    EXPECT_EQ(decode(raw.get(), frame(1, d)), 0);
    EXPECT_STREQ(raw->msgtype, "HEMIS  1 (  64):");
    EXPECT_EQ(raw->time.time, 0);
}
