// Unicore decoder: framing (CRC-32, length limit, start search), obsvmb
// observations and epochs, and the ephemeris messages of every system, on
// frames built here from the published message layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/satellite.h"
#include "core/timesys.h"
#include "receivers/raw.h"
#include "receivers/unicore.h"
#include "recv_testutil.h"

namespace {

using rcvtest::Bytes;
using rcvtest::RawPtr;
using rcvtest::TmpFile;
using rcvtest::cat;

RawPtr make_raw(const char* opt = "") { return rcvtest::make_raw(STRFMT_UNICORE, opt); }

// Little-endian body writer at fixed offsets (independent of the decoder).
struct Body {
    Bytes b;
    explicit Body(size_t n) : b(n, 0) {}
    void u1(size_t o, unsigned v) { b.at(o) = static_cast<uint8_t>(v); }
    void u2(size_t o, unsigned v) { u1(o, v & 0xFF); u1(o + 1, (v >> 8) & 0xFF); }
    void u4(size_t o, uint32_t v) { u2(o, v & 0xFFFF); u2(o + 2, v >> 16); }
    void r4(size_t o, float f) { uint32_t u; std::memcpy(&u, &f, 4); u4(o, u); }
    void r8(size_t o, double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        u4(o, static_cast<uint32_t>(u));
        u4(o + 4, static_cast<uint32_t>(u >> 32));
    }
};

// CRC-32 (reflected 0xEDB88320, register 0, no final XOR), bit by bit.
uint32_t crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int j = 0; j < 8; j++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

Bytes frame(int id, const Bytes& body, int week = 2300, uint32_t ms = 345600000, int tstat = 180)
{
    Body h(24);
    h.u1(0, 0xAA);
    h.u1(1, 0x44);
    h.u1(2, 0xB5);
    h.u2(4, static_cast<unsigned>(id));
    h.u2(6, static_cast<unsigned>(body.size()));
    h.u1(9, static_cast<unsigned>(tstat));
    h.u2(10, static_cast<unsigned>(week));
    h.u4(12, ms);
    Bytes f = h.b;
    f.reserve(f.size() + body.size() + 4);
    for (uint8_t c : body) f.push_back(c);
    uint32_t crc = crc32(f.data(), f.size());
    for (int i = 0; i < 4; i++) f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return f;
}

std::vector<int> feed(rawctr* raw, const Bytes& bytes)
{
    std::vector<int> st;
    for (uint8_t c : bytes) st.push_back(input_unicore(raw, c));
    return st;
}
int feed1(rawctr* raw, const Bytes& f)
{
    std::vector<int> st = feed(raw, f);
    for (size_t i = 0; i + 1 < st.size(); i++) EXPECT_EQ(st[i], 0) << "byte " << i;
    return st.back();
}

// ---- obsvmb ---------------------------------------------------------------------

struct Obs {
    int sys = 0;         // Unicore system id: 0 GPS 1 GLO 2 SBAS 3 GAL 4 BDS 5 QZSS 6 NavIC
    int sigtype = 0;
    int prn = 5;
    int fcn7 = 0;        // GLONASS channel + 7
    double pr = 21345678.125;
    double adr = 112233445.5;  // receiver sign
    unsigned prstd = 800, cpstd = 50;
    float dop = -1234.5f;
    unsigned cn0 = 4550;  // 0.01 dB-Hz
    float lock = 100.0f;
    bool phase = true, range = true, l2bit = false;
};

Bytes obsvmb(const std::vector<Obs>& obs)
{
    Body b(4 + 40 * obs.size());
    b.u4(0, static_cast<uint32_t>(obs.size()));
    for (size_t i = 0; i < obs.size(); i++) {
        const Obs& o = obs[i];
        size_t r = 4 + 40 * i;
        b.u2(r, static_cast<unsigned>(o.fcn7));
        b.u2(r + 2, static_cast<unsigned>(o.prn));
        b.r8(r + 4, o.pr);
        b.r8(r + 12, o.adr);
        b.u2(r + 20, o.prstd);
        b.u2(r + 22, o.cpstd);
        b.r4(r + 24, o.dop);
        b.u2(r + 28, o.cn0);
        b.r4(r + 32, o.lock);
        uint32_t st = (static_cast<uint32_t>(o.sys) << 16) | (static_cast<uint32_t>(o.sigtype) << 21);
        if (o.phase) st |= 1u << 10;
        if (o.range) st |= 1u << 12;
        if (o.l2bit) st |= 1u << 26;
        b.u4(r + 36, st);
    }
    return b.b;
}

const obsrec* find_sat(const obsset& obs, int sat)
{
    for (const obsrec& r : obs.data) {
        if (r.sat == sat) return &r;
    }
    return nullptr;
}

// ---- Keplerian ephemeris bodies --------------------------------------------------

struct Kep {
    double a = 26560123.5, dn = 4.6e-9, m0 = 1.1, e = 0.0087, omg = -1.7, cuc = 2.2e-6,
           cus = 8.8e-6, crc = 250.5, crs = 40.25, cic = 1.9e-8, cis = -9.1e-8, i0 = 0.97,
           idot = 2.1e-10, omg0 = 2.6, omgd = -7.9e-9;
};

void put_orbit(Body& b, const Kep& k)
{
    b.r8(40, k.a);
    b.r8(48, k.dn);
    b.r8(56, k.m0);
    b.r8(64, k.e);
    b.r8(72, k.omg);
    b.r8(80, k.cuc);
    b.r8(88, k.cus);
    b.r8(96, k.crc);
    b.r8(104, k.crs);
    b.r8(112, k.cic);
    b.r8(120, k.cis);
    b.r8(128, k.i0);
    b.r8(136, k.idot);
    b.r8(144, k.omg0);
    b.r8(152, k.omgd);
}

void expect_orbit(const ephrec& e, const Kep& k, double a)
{
    EXPECT_EQ(e.a, a);
    EXPECT_EQ(e.deln, k.dn);
    EXPECT_EQ(e.m0, k.m0);
    EXPECT_EQ(e.e, k.e);
    EXPECT_EQ(e.omg, k.omg);
    EXPECT_EQ(e.cuc, k.cuc);
    EXPECT_EQ(e.cus, k.cus);
    EXPECT_EQ(e.crc, k.crc);
    EXPECT_EQ(e.crs, k.crs);
    EXPECT_EQ(e.cic, k.cic);
    EXPECT_EQ(e.cis, k.cis);
    EXPECT_EQ(e.i0, k.i0);
    EXPECT_EQ(e.idot, k.idot);
    EXPECT_EQ(e.omg0, k.omg0);
    EXPECT_EQ(e.omgd, k.omgd);
}

// gpsephb/qzssephemrisb/irnssephb body (224 bytes); bds adds 8 after TGD.
Bytes kep_body(unsigned prn, unsigned health, unsigned iode, unsigned issue2, unsigned week,
               double toe, double toc, double uravar, bool bds = false, const Kep& k = Kep{})
{
    Body b(bds ? 232 : 224);
    b.u4(0, prn);
    b.u4(12, health);
    b.u4(16, iode);
    b.u4(20, issue2);
    b.u4(24, week);
    b.r8(32, toe);
    put_orbit(b, k);
    b.u4(160, iode + 500);
    b.r8(164, toc);
    b.r8(172, -7.5e-9);
    int o = bds ? 8 : 0;
    if (bds) b.r8(180, 3.25e-9);
    b.r8(180 + o, 2.5e-4);
    b.r8(188 + o, -3.5e-12);
    b.r8(196 + o, 1.0e-18);
    b.r8(216 + o, uravar);
    return b.b;
}

// A message of another time (one record of an unknown system, which stores
// nothing) that hands over the epoch held: its status.
int close_epoch(rawctr* raw)
{
    Obs none;
    none.sys = 7;
    return feed1(raw, frame(12, obsvmb({none}), 2399, 0));
}
// The epoch of one message: the frame, held (0), then handed over by a
// message of another time. A frame refused gives its status.
int feed_epoch(rawctr* raw, const Bytes& f)
{
    int st = feed1(raw, f);
    return st != 0 ? st : close_epoch(raw);
}

} // namespace

// ---- framing ------------------------------------------------------------------

TEST(UnicoreFraming, FlippedByteRejectedAndNextFrameDecodes)
{
    Obs o;
    Bytes good = frame(12, obsvmb({o}));
    for (size_t pos : {size_t{3}, size_t{5}, size_t{9}, size_t{13}, size_t{24}, size_t{30}, good.size() - 1}) {
        SCOPED_TRACE(pos);
        Bytes bad = good;
        bad[pos] ^= 0x04;
        RawPtr raw = make_raw();
        EXPECT_EQ(feed1(raw.get(), bad), -1);
        EXPECT_EQ(raw->nbyte, 0);
        EXPECT_TRUE(raw->obs.data.empty());
        EXPECT_EQ(feed_epoch(raw.get(), good), 1);
        EXPECT_EQ(raw->obs.data.size(), 1u);

        RawPtr rawf = make_raw();
        TmpFile f(cat({bad, good}));
        EXPECT_EQ(input_unicoref(rawf.get(), f.fp), -1);
        EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 0);  // held
        EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 1);  // at the end of the file
        EXPECT_EQ(rawf->obs.data.size(), 1u);
        EXPECT_EQ(input_unicoref(rawf.get(), f.fp), -2);
    }
}

TEST(UnicoreFraming, LargestBodyAcceptedOneMoreRejectedAtTheEighthByte)
{
    // 408 records (16324 bytes) and 32 spare bytes: a body of 16356.
    std::vector<Obs> obs(408);
    Bytes body = obsvmb(obs);
    body.resize(UNICORE_MAXBODY, 0);
    Bytes big = frame(12, body, 2300, 345601000);
    ASSERT_EQ(big.size(), static_cast<size_t>(MAXRAWLEN));
    RawPtr raw = make_raw();
    EXPECT_EQ(feed_epoch(raw.get(), big), 1);
    EXPECT_EQ(raw->obs.data.size(), 1u);

    // Length field 16357: -1 as the eighth byte comes in; the search goes on
    // with the next byte and finds the frame behind.
    Bytes head = {0xAA, 0x44, 0xB5, 0x00, 0x0C, 0x00, 0xE5, 0x3F};
    ASSERT_EQ(head[6] | (head[7] << 8), UNICORE_MAXBODY + 1);
    Bytes small = frame(12, obsvmb({Obs{}}));
    RawPtr raw2 = make_raw();
    std::vector<int> st = feed(raw2.get(), cat({head, small}));
    EXPECT_EQ(st[7], -1);
    for (size_t i = 0; i < 7; i++) EXPECT_EQ(st[i], 0);
    EXPECT_EQ(st.back(), 0);  // held
    EXPECT_EQ(close_epoch(raw2.get()), 1);
    EXPECT_EQ(raw2->obs.data.size(), 1u);

    RawPtr rawf = make_raw();
    TmpFile f(cat({head, small, big}));
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), -1);
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 0);  // small held
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 1);  // handed over by big
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 1);  // big at the end
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), -2);
}

TEST(UnicoreFraming, FalseStartDoesNotSwallowTheNextFrame)
{
    // Start bytes in other data announcing a 100-byte body: the frame behind
    // them is found once the false one fails its CRC, in both forms.
    Bytes noise = {0xAA, 0x44, 0xB5, 0x00, 0x0C, 0x00, 100, 0x00, 0x00, 180, 0xFC, 0x08};
    Obs a, b;
    a.prn = 3;
    b.prn = 4;
    Bytes all = cat({noise, frame(12, obsvmb({a})), frame(12, obsvmb({b}), 2300, 345601000)});
    RawPtr raw = make_raw();
    std::vector<int> st;
    for (int s : feed(raw.get(), all)) if (s) st.push_back(s);
    EXPECT_EQ(st, (std::vector<int>{-1, 1}));  // the second hands over the first
    EXPECT_EQ(raw->obs.data.size(), 1u);
    EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 3));

    RawPtr rawf = make_raw();
    TmpFile f(all);
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), -1);
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 0);
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 1);
    EXPECT_EQ(rawf->obs.data[0].sat, satno(SYS_GPS, 3));
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), 1);
    EXPECT_EQ(rawf->obs.data[0].sat, satno(SYS_GPS, 4));
    EXPECT_EQ(input_unicoref(rawf.get(), f.fp), -2);

    // Cut short by the end of the file: the frame inside is still found.
    Bytes cut = cat({Bytes(noise.begin(), noise.begin() + 8), frame(12, obsvmb({a}))});
    cut[6] = 0xF0;  // a body of 240 bytes: beyond the end
    TmpFile fc(cut);
    RawPtr rawc = make_raw();
    EXPECT_EQ(input_unicoref(rawc.get(), fc.fp), 0);
    EXPECT_EQ(input_unicoref(rawc.get(), fc.fp), 1);
    EXPECT_EQ(input_unicoref(rawc.get(), fc.fp), -2);
}

TEST(UnicoreFraming, FileSearchAndShortFrame)
{
    Bytes noise(RAW_SYNCSEARCH + 5, 0x11);
    Bytes f = frame(12, obsvmb({Obs{}}));
    RawPtr raw = make_raw();
    TmpFile tf(cat({noise, f}));
    EXPECT_EQ(input_unicoref(raw.get(), tf.fp), 0);
    EXPECT_EQ(input_unicoref(raw.get(), tf.fp), 0);
    EXPECT_EQ(input_unicoref(raw.get(), tf.fp), 1);
    EXPECT_EQ(input_unicoref(raw.get(), tf.fp), -2);

    Bytes cut(f.begin(), f.end() - 3);
    TmpFile tc(cut);
    RawPtr raw2 = make_raw();
    EXPECT_EQ(input_unicoref(raw2.get(), tc.fp), -2);
}

TEST(UnicoreFraming, TimeStatusAndWeekZero)
{
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({Obs{}}), 2300, 1000, 201)), 0);
    EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({Obs{}}), 0, 1000, 180)), 0);
    EXPECT_TRUE(raw->obs.data.empty());
    EXPECT_EQ(raw->time.time, 0);
    // Another id: 0, the time taken.
    EXPECT_EQ(feed1(raw.get(), frame(999, Bytes(10, 1), 2300, 86400500)), 0);
    EXPECT_EQ(timediff(raw->time, gpst2time(2300, 86400.5)), 0.0);
}

TEST(UnicoreFraming, MinimumLengths)
{
    // id, shortest body; one byte less gives -1.
    struct Case { int id; size_t min; } cases[] = {
        {12, 4}, {106, 224}, {107, 144}, {108, 232}, {109, 220}, {110, 224}, {112, 224}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        RawPtr raw = make_raw();
        std::memset(raw->buff, 0x5A, sizeof(raw->buff));
        Body b(c.min - 1);
        if (c.min > 4) b.u4(0, c.id == 107 ? 40 : 3);
        EXPECT_EQ(feed1(raw.get(), frame(c.id, b.b)), -1);
        EXPECT_EQ(raw->ephsat, 0);
    }
}

// ---- observations ---------------------------------------------------------------

TEST(UnicoreObs, FieldsSlotsAndSignals)
{
    Obs l1;  // GPS 5 L1C/A
    Obs l2s = l1;  // signal type 9 with bit 26: 2S in slot 5
    l2s.sigtype = 9;
    l2s.l2bit = true;
    l2s.pr = 21345680.5;
    Obs l2w = l1;  // without bit 26: 2W in slot 1
    l2w.sigtype = 9;
    l2w.pr = 21345681.75;
    Obs nophase;  // GPS 6, phase bit clear: no carrier phase, no Doppler
    nophase.prn = 6;
    nophase.phase = false;
    Obs norange;  // GPS 7, range bit clear
    norange.prn = 7;
    norange.range = false;
    Obs glo;  // GLONASS slot 3 (PRN 40), channel -4, G2 2C in slot 4
    glo.sys = 1;
    glo.prn = 40;
    glo.fcn7 = 3;
    glo.sigtype = 5;
    Obs e6b;  // Galileo 11 E6B in slot 4
    e6b.sys = 3;
    e6b.prn = 11;
    e6b.sigtype = 18;
    Obs saif;  // SBAS 1C with PRN 183: QZSS 193 1Z in slot 5
    saif.sys = 2;
    saif.prn = 183;
    Obs b1i;  // BeiDou 21 B1I
    b1i.sys = 4;
    b1i.prn = 21;
    Obs unknown;  // system 7
    unknown.sys = 7;
    Obs badsig;  // GPS signal type 2: not listed
    badsig.sigtype = 2;
    badsig.prn = 9;

    RawPtr raw = make_raw();
    ASSERT_EQ(feed_epoch(raw.get(), frame(12, obsvmb({l1, l2s, l2w, nophase, norange, glo, e6b, saif,
                                                 b1i, unknown, badsig}))),
              1);
    const obsset& obs = raw->obs;
    EXPECT_EQ(obs.data.size(), 7u);  // G05 G06 G07 R03 E11 J01 C21
    const obsrec* g = find_sat(obs, satno(SYS_GPS, 5));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(timediff(g->time, gpst2time(2300, 345600.0)), 0.0);
    EXPECT_EQ(g->code[0], CODE_L1C);
    EXPECT_EQ(g->pr[0], 21345678.125);
    EXPECT_EQ(g->cp[0], -112233445.5);
    EXPECT_EQ(g->dop[0], -1234.5f);
    EXPECT_EQ(g->snr[0], 45500);
    EXPECT_EQ(g->code[5], CODE_L2S);
    EXPECT_EQ(g->pr[5], 21345680.5);
    EXPECT_EQ(g->code[1], CODE_L2W);
    EXPECT_EQ(g->pr[1], 21345681.75);
    EXPECT_EQ(g->lli[0], 0);  // first sight: no slip
    EXPECT_EQ(g->prstd[0], 0);  // without -RCVSTDS

    const obsrec* np = find_sat(obs, satno(SYS_GPS, 6));
    ASSERT_NE(np, nullptr);
    EXPECT_EQ(np->cp[0], 0.0);
    EXPECT_EQ(np->dop[0], 0.0f);
    EXPECT_EQ(np->pr[0], 21345678.125);
    const obsrec* nr = find_sat(obs, satno(SYS_GPS, 7));
    ASSERT_NE(nr, nullptr);
    EXPECT_EQ(nr->pr[0], 0.0);
    EXPECT_NE(nr->cp[0], 0.0);

    const obsrec* r = find_sat(obs, satno(SYS_GLO, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code[4], CODE_L2C);
    EXPECT_EQ(raw->nav.glo_fcn[2], 4);  // channel -4 + 8
    EXPECT_EQ(find_sat(obs, satno(SYS_GAL, 11))->code[4], CODE_L6B);
    const obsrec* j = find_sat(obs, satno(SYS_QZS, 193));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->code[5], CODE_L1Z);
    EXPECT_EQ(find_sat(obs, satno(SYS_BDS, 21))->code[0], CODE_L2I);
    EXPECT_EQ(find_sat(obs, satno(SYS_GPS, 9)), nullptr);
}

TEST(UnicoreObs, SignalOptions)
{
    Obs l2s, l2w, glo, e6b, qz1l, qz1z;
    l2s.sigtype = 9;
    l2s.l2bit = true;
    l2w.sigtype = 9;
    l2w.prn = 6;
    glo.sys = 1;
    glo.prn = 44;
    glo.sigtype = 5;
    e6b.sys = 3;
    e6b.prn = 2;
    e6b.sigtype = 18;
    qz1l.sys = 5;
    qz1l.prn = 194;
    qz1l.sigtype = 3;
    qz1z.sys = 5;
    qz1z.prn = 195;
    qz1z.sigtype = 4;
    Obs b1p, b1i;
    b1p.sys = b1i.sys = 4;
    b1p.prn = 25;
    b1p.sigtype = 8;
    b1i.prn = 26;
    std::vector<Obs> all = {l2s, l2w, glo, e6b, qz1l, qz1z, b1p, b1i};
    struct Case {
        const char* opt;
        int gps5, gps6, glo7, gal2, qzs194, qzs195, bds25, bds26;  // slot of each, -1 none
    } cases[] = {
        {"", 5, 1, 4, 4, 4, 5, 4, 0},
        {"-GL2S", 1, -1, 4, 4, 4, 5, 4, 0},
        {"-GL2P", -1, 1, 4, 4, 4, 5, 4, 0},
        {"-RL2C -EL6B", 5, 1, 1, 3, 4, 5, 4, 0},
        {"-JL1L", 5, 1, 4, 4, 0, -1, 4, 0},
        {"-JL1Z", 5, 1, 4, 4, -1, 0, 4, 0},
        {"-CL1P", 5, 1, 4, 4, 4, 5, 0, -1},
        {"-CL7D", 5, 1, 4, 4, 4, 5, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opt);
        RawPtr raw = make_raw(c.opt);
        ASSERT_EQ(feed_epoch(raw.get(), frame(12, obsvmb(all))), 1);
        auto slot_of = [&](int sys, int prn) {
            const obsrec* r = find_sat(raw->obs, satno(sys, prn));
            if (!r) return -1;
            for (int s = 0; s < NSLOT; s++) if (r->code[s]) return s;
            return -1;
        };
        EXPECT_EQ(slot_of(SYS_GPS, 5), c.gps5);
        EXPECT_EQ(slot_of(SYS_GPS, 6), c.gps6);
        EXPECT_EQ(slot_of(SYS_GLO, 7), c.glo7);
        EXPECT_EQ(slot_of(SYS_GAL, 2), c.gal2);
        EXPECT_EQ(slot_of(SYS_QZS, 194), c.qzs194);
        EXPECT_EQ(slot_of(SYS_QZS, 195), c.qzs195);
        EXPECT_EQ(slot_of(SYS_BDS, 25), c.bds25);
        EXPECT_EQ(slot_of(SYS_BDS, 26), c.bds26);
    }
}

// BeiDou signal types against the RINEX 3.04 codes: B1C and B2a as data or
// pilot components, and B2b, whose open component B2b-I is a data signal (7D,
// the code the other makes give it, so a mixed rover and base pair up).
TEST(UnicoreObs, BeiDou3SignalCodes)
{
    struct Case {
        int sigtype;
        uint8_t code;
        int slot;
    } cases[] = {
        {8, CODE_L1P, 4}, {28, CODE_L5D, 2}, {12, CODE_L5P, 2},
        {13, CODE_L7D, 5}, {21, CODE_L6I, 3}, {17, CODE_L7I, 1},
    };
    std::vector<Obs> all;
    int prn = 19;
    for (const Case& c : cases) {
        Obs o;
        o.sys = 4;
        o.prn = prn++;
        o.sigtype = c.sigtype;
        all.push_back(o);
    }
    RawPtr raw = make_raw();
    ASSERT_EQ(feed_epoch(raw.get(), frame(12, obsvmb(all))), 1);
    prn = 19;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigtype);
        const obsrec* r = find_sat(raw->obs, satno(SYS_BDS, prn++));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->code[c.slot], c.code);
        EXPECT_EQ(r->pr[c.slot], 21345678.125);
    }
}

TEST(UnicoreObs, GlonassBiasAndStandardDeviations)
{
    Obs glo;
    glo.sys = 1;
    glo.prn = 38;  // slot 1
    glo.fcn7 = 8;  // channel 1
    glo.prstd = 0;  // zero deviation: the smallest index, not a logarithm of 0
    glo.cpstd = 120;
    Obs gps;
    gps.prstd = 3200;  // log2(3200) - 5 = 6.64 -> 7
    gps.cpstd = 12000;  // 1.2 cycles / 0.004 = 300 -> 255
    RawPtr raw = make_raw("-GLOBIAS=1.5 -RCVSTDS");
    ASSERT_EQ(feed_epoch(raw.get(), frame(12, obsvmb({glo, gps}))), 1);
    const obsrec* r = find_sat(raw->obs, satno(SYS_GLO, 1));
    ASSERT_NE(r, nullptr);
    double f = FREQ1_GLO + DFRQ1_GLO * 1;
    // -GLOBIAS=b takes f b / c off the phase (the other way from the
    // NovAtel decoder's ADR correction): 8.018 cycles here
    EXPECT_NEAR(r->cp[0], -112233445.5 - f * 1.5 / CLIGHT, 1e-6);
    EXPECT_EQ(r->prstd[0], 0);
    EXPECT_EQ(r->cpstd[0], 3);
    const obsrec* g = find_sat(raw->obs, satno(SYS_GPS, 5));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->prstd[0], 7);
    EXPECT_EQ(g->cpstd[0], 255);

    // a bias that is no finite number is no bias (it made the phases NaN)
    for (const char* opt : {"-GLOBIAS=inf", "-GLOBIAS=nan"}) {
        RawPtr r2 = make_raw(opt);
        ASSERT_EQ(feed_epoch(r2.get(), frame(12, obsvmb({glo, gps}))), 1) << opt;
        const obsrec* q = find_sat(r2->obs, satno(SYS_GLO, 1));
        ASSERT_NE(q, nullptr);
        EXPECT_DOUBLE_EQ(q->cp[0], -112233445.5) << opt;
    }
}

TEST(UnicoreObs, CountTimesSizeDoesNotWrap)
{
    // 0x40000000 records of 40 bytes: 2^35 + 4 bytes needed; in 32 bits the
    // product wraps to 0 and the short body would pass.
    for (uint32_t n : {0x40000000u, 0xFFFFFFFFu, 2u}) {
        Body b(44);
        b.u4(0, n);
        RawPtr raw = make_raw();
        EXPECT_EQ(feed1(raw.get(), frame(12, b.b)), -1) << n;
    }
    Body zero(4);
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(12, zero.b)), 0);
}

// An epoch sent in two messages of one time is handed over once, whole,
// when a message of a later time comes or the file ends (the last epoch
// neither lost nor split); an ephemeris between its messages leaves it
// whole. A log's epochs, each in two messages: 2 epochs, not 4.
TEST(UnicoreObs, TwoMessagesOfOneTimeFillOneEpoch)
{
    Obs a, b, c, d;
    a.prn = 1;
    b.prn = 2;
    c.prn = 3;
    d.prn = 4;
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({a}), 2300, 100000)), 0);
    EXPECT_EQ(feed1(raw.get(), frame(999, Bytes(10, 1), 2300, 100000)), 0);
    EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({b}), 2300, 100000)), 0);
    EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({c}), 2300, 101000)), 1);
    ASSERT_EQ(raw->obs.data.size(), 2u);
    EXPECT_EQ(raw->obs.data[0].sat, satno(SYS_GPS, 1));
    EXPECT_EQ(raw->obs.data[1].sat, satno(SYS_GPS, 2));
    EXPECT_EQ(timediff(raw->time, gpst2time(2300, 100.0)), 0.0);  // the epoch's time

    const Bytes log = cat({frame(12, obsvmb({a}), 2300, 100000),
                           frame(12, obsvmb({b}), 2300, 100000),
                           frame(12, obsvmb({c}), 2300, 101000),
                           frame(12, obsvmb({d}), 2300, 101000)});
    TmpFile f(log);
    RawPtr rawf = make_raw();
    std::vector<std::vector<int>> epochs;  // PRNs of each epoch handed over
    for (int st; (st = input_unicoref(rawf.get(), f.fp)) != -2;) {
        ASSERT_GE(st, 0);
        if (st != 1) continue;
        epochs.push_back(rcvtest::epoch_prns(rawf->obs));
    }
    EXPECT_EQ(epochs, (std::vector<std::vector<int>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(timediff(rawf->time, gpst2time(2300, 101.0)), 0.0);

    // A restart request (a file opened again) drops the epoch held: a file
    // read only to the end of a time window left one there.
    RawPtr rawr = make_raw();
    TmpFile g(frame(12, obsvmb({d}), 2300, 50000));
    EXPECT_EQ(input_unicoref(rawr.get(), g.fp), 0);
    rawr->flag = 1;
    TmpFile g2(log);
    std::vector<int> st;
    for (int s; (s = input_unicoref(rawr.get(), g2.fp)) != -2;) st.push_back(s);
    EXPECT_EQ(st, (std::vector<int>{0, 0, 1, 0, 1}));
    EXPECT_EQ(rawr->obs.data.size(), 2u);
}

TEST(UnicoreObs, LockTimeSlips)
{
    // Lock time (s) of two epochs 1 s apart and the slip of the second.
    struct Case { float l1, l2; int slip; } cases[] = {
        {100.0f, 101.0f, 0}, {100.0f, 0.5f, 1}, {100.0f, 100.96f, 0}, {100.0f, 100.9f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.l2);
        Obs o;
        o.lock = c.l1;
        RawPtr raw = make_raw();
        EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({o}), 2300, 200000)), 0);
        o.lock = c.l2;
        ASSERT_EQ(feed1(raw.get(), frame(12, obsvmb({o}), 2300, 201000)), 1);
        EXPECT_EQ(raw->obs.data[0].lli[0], 0);
        ASSERT_EQ(close_epoch(raw.get()), 1);
        EXPECT_EQ(raw->obs.data[0].lli[0], c.slip);
    }
}

// ---- ephemerides ----------------------------------------------------------------

TEST(UnicoreEph, GpsWeekRuleHealthAndDuplicates)
{
    Kep k;
    // Message at week 2300, 1000 s; toe 603000 s lies 602000 s later: it
    // belongs to week 2299. toc 601200 moves to -3600 s of week 2300.
    Bytes body = kep_body(12, 0x21, 77, 0, 2300, 603000.0, 601200.0, 25.0);
    // The body's own 10-bit IODC (at 160): 3 x 256 + 77, its low 8 bits the
    // IODE; the RINEX record carries it, not the IODE again.
    Body iodc(body.size());
    iodc.b = body;
    iodc.u4(160, 3 * 256 + 77);
    body = iodc.b;
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(106, body, 2300, 1000000)), 2);
    int sat = satno(SYS_GPS, 12);
    EXPECT_EQ(raw->ephsat, sat);
    EXPECT_EQ(raw->ephset, 0);
    const ephrec& e = raw->nav.eph[static_cast<size_t>(sat - 1)];
    EXPECT_EQ(e.sat, sat);
    EXPECT_EQ(e.svh, 0x21);  // health as broadcast
    EXPECT_EQ(e.iode, 77);
    EXPECT_EQ(e.iodc, 845);
    EXPECT_EQ(e.week, 2299);
    EXPECT_EQ(e.toes, 603000.0);
    EXPECT_EQ(timediff(e.toe, gpst2time(2299, 603000.0)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(2299, 601200.0)), 0.0);
    EXPECT_EQ(timediff(e.ttr, gpst2time(2300, 1000.0)), 0.0);
    EXPECT_EQ(e.sva, 3);
    EXPECT_EQ(e.tgd[0], -7.5e-9);
    EXPECT_EQ(e.f0, 2.5e-4);
    EXPECT_EQ(e.f1, -3.5e-12);
    EXPECT_EQ(e.f2, 1.0e-18);
    EXPECT_EQ(e.code, 0);
    expect_orbit(e, k, k.a);

    // Message late in the week, toe early in the next.
    Bytes next = kep_body(13, 0, 5, 0, 2300, 1800.0, 1800.0, 2.0);
    EXPECT_EQ(feed1(raw.get(), frame(106, next, 2300, 604000000)), 2);
    EXPECT_EQ(raw->nav.eph[12].week, 2301);
    EXPECT_EQ(timediff(raw->nav.eph[12].toc, gpst2time(2301, 1800.0)), 0.0);

    // Same toe and toc: dropped, also with another IODE; -EPHALL keeps it.
    Bytes again = kep_body(12, 0, 78, 0, 2300, 603000.0, 601200.0, 5.0);
    EXPECT_EQ(feed1(raw.get(), frame(106, again, 2300, 1000000)), 0);
    std::snprintf(raw->opt, sizeof(raw->opt), "-EPHALL");
    EXPECT_EQ(feed1(raw.get(), frame(106, again, 2300, 1000000)), 2);
    EXPECT_EQ(e.iode, 78);

    Bytes bad = kep_body(33, 0, 5, 0, 2300, 1800.0, 1800.0, 2.0);
    EXPECT_EQ(feed1(raw.get(), frame(106, bad)), -1);
}

TEST(UnicoreEph, UraFieldIsAVariance)
{
    // The body's URA is the variance of the broadcast URA (m^2), as in the
    // receiver's own example (4.0 for a 2 m URA): its square root is what
    // the URA index bounds (2.4, 3.4, 4.85, ... 6144 m) apply to. A variance
    // that is no number is no accuracy: index 15, not the best one.
    struct row {
        double var;
        int sva;
    } const rows[] = {
        {0.0, 0}, {4.0, 0}, {3.0 * 3.0, 1}, {4.0 * 4.0, 2}, {128.0 * 128.0, 9},
        {6000.0 * 6000.0, 14}, {7000.0 * 7000.0, 15}, {std::nan(""), 15},
    };
    for (const row& c : rows) {
        RawPtr raw = make_raw();
        EXPECT_EQ(feed1(raw.get(), frame(106, kep_body(12, 0, 77, 0, 2300, 603000.0, 601200.0, c.var))), 2);
        EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_GPS, 12) - 1)].sva, c.sva) << c.var;
        // BeiDou: the same field after its second group delay
        EXPECT_EQ(feed1(raw.get(), frame(108, kep_body(30, 0, 3, 0, 2300, 345600.0, 345600.0, c.var, true))), 2);
        EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_BDS, 30) - 1)].sva, c.sva) << c.var;
    }
}

TEST(UnicoreEph, QzssAndNavic)
{
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(110, kep_body(3, 1, 9, 0, 2300, 345600.0, 345600.0, 9.0))), 2);
    int sat = satno(SYS_QZS, 195);
    EXPECT_EQ(raw->ephsat, sat);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(sat - 1)].svh, 1);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(sat - 1)].sva, 1);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(sat - 1)].iode, 9);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(sat - 1)].iodc, 509);  // the body's IODC word
    EXPECT_EQ(feed1(raw.get(), frame(110, kep_body(11, 1, 9, 0, 2300, 345600.0, 345600.0, 3.0))), -1);

    // NavIC: toe and toc equal, taken at the body's week; health = bit 0 of
    // the health word x 2 + the second issue word.
    Bytes irn = kep_body(4, 3, 21, 1, 2299, 86400.0, 86400.0, 49.0);
    EXPECT_EQ(feed1(raw.get(), frame(112, irn)), 2);
    const ephrec& n = raw->nav.eph[static_cast<size_t>(satno(SYS_IRN, 4) - 1)];
    EXPECT_EQ(n.svh, 3);
    EXPECT_EQ(n.iode, 21);
    EXPECT_EQ(n.iodc, 21);
    EXPECT_EQ(n.week, 2299);
    EXPECT_EQ(timediff(n.toe, gpst2time(2299, 86400.0)), 0.0);
    EXPECT_EQ(timediff(n.toc, n.toe), 0.0);
    EXPECT_EQ(n.sva, 4);
    EXPECT_EQ(feed1(raw.get(), frame(112, irn)), 0);  // same toe and IODE
    Bytes mismatch = kep_body(5, 0, 21, 0, 2299, 86400.0, 86416.0, 7.0);
    EXPECT_EQ(feed1(raw.get(), frame(112, mismatch)), -1);
}

TEST(UnicoreEph, BeidouTimes)
{
    Kep k;
    Bytes b = kep_body(30, 1, 3, 0, 2300, 345600.0, 345605.75, 4.0, true, k);
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(108, b)), 2);
    const ephrec& e = raw->nav.eph[static_cast<size_t>(satno(SYS_BDS, 30) - 1)];
    EXPECT_EQ(e.week, 944);
    EXPECT_EQ(e.toes, 345600.0);
    // BeiDou time of week 944 at 345600 s is GPS week 2300, 345614 s.
    EXPECT_EQ(timediff(e.toe, gpst2time(2300, 345614.0)), 0.0);
    EXPECT_EQ(timediff(e.toc, gpst2time(2300, 345619.0)), 0.0);  // toc to whole seconds
    EXPECT_EQ(e.iode, 3);
    EXPECT_EQ(e.iodc, 503);
    EXPECT_EQ(e.svh, 1);
    EXPECT_EQ(e.tgd[0], -7.5e-9);
    EXPECT_EQ(e.tgd[1], 3.25e-9);
    EXPECT_EQ(e.f0, 2.5e-4);
    EXPECT_EQ(e.f2, 1.0e-18);
    EXPECT_EQ(e.sva, 0);
    expect_orbit(e, k, k.a);
}

// The 32-bit week fields of the BeiDou and NavIC ephemerides: a week no
// message can mean (a fuzzing find: 0x80000293 less the BeiDou offset
// overflowed) is refused, the largest 16-bit week still taken.
TEST(UnicoreEph, WeekBeyondAnyEphemerisRefused)
{
    RawPtr raw = make_raw();
    for (unsigned week : {0x80000293u, 0xFFFFFFFFu, 65536u}) {
        SCOPED_TRACE(week);
        EXPECT_EQ(feed1(raw.get(), frame(108, kep_body(31, 0, 3, 0, week, 345600.0, 345600.0, 2.0, true))), -1);
        EXPECT_EQ(feed1(raw.get(), frame(112, kep_body(6, 0, 21, 0, week, 86400.0, 86400.0, 7.0))), -1);
    }
    EXPECT_EQ(feed1(raw.get(), frame(108, kep_body(31, 0, 3, 0, 65535u, 345600.0, 345600.0, 2.0, true))), 2);
    EXPECT_EQ(raw->nav.eph[static_cast<size_t>(satno(SYS_BDS, 31) - 1)].week, 65535 - 1356);
}

namespace {

Bytes gal_body(unsigned prn, bool fnav, int iod, uint32_t toe, int32_t toc_f, int32_t toc_i)
{
    Kep k;
    Body b(220);
    b.u4(0, prn);
    b.u4(4, fnav ? 1 : 2);
    b.u1(12, 1);  // E1B health
    b.u1(13, 2);  // E5a health
    b.u1(14, 3);  // E5b health
    b.u1(15, 1);  // E1B data validity
    b.u1(16, 0);
    b.u1(17, 1);
    b.u1(18, 107);  // SISA index
    b.u4(20, static_cast<uint32_t>(iod));
    b.u4(24, toe);
    b.r8(28, 5440.6);
    b.r8(36, k.dn);
    b.r8(44, k.m0);
    b.r8(52, k.e);
    b.r8(60, k.omg);
    b.r8(68, k.cuc);
    b.r8(76, k.cus);
    b.r8(84, k.crc);
    b.r8(92, k.crs);
    b.r8(100, k.cic);
    b.r8(108, k.cis);
    b.r8(116, k.i0);
    b.r8(124, k.idot);
    b.r8(132, k.omg0);
    b.r8(140, k.omgd);
    b.u4(148, static_cast<uint32_t>(toc_f));
    b.r8(152, 1.25e-3);
    b.r8(160, 2.5e-11);
    b.r8(168, 0.0);
    b.u4(176, static_cast<uint32_t>(toc_i));
    b.r8(180, -4.75e-3);
    b.r8(188, -6.5e-11);
    b.r8(196, 1e-19);
    b.r8(204, 1.8e-9);
    b.r8(212, 2.1e-9);
    return b.b;
}

} // namespace

TEST(UnicoreEph, GalileoSourcesAndHealth)
{
    Kep k;
    RawPtr raw = make_raw();
    int sat = satno(SYS_GAL, 24);
    EXPECT_EQ(feed1(raw.get(), frame(109, gal_body(24, true, 55, 342000, 341400, 0))), 2);
    EXPECT_EQ(raw->ephset, 1);
    const ephrec& f = raw->nav.eph[static_cast<size_t>(sat - 1 + MAXSAT)];
    EXPECT_EQ(f.sat, sat);
    EXPECT_EQ(f.code, 0x102);
    EXPECT_EQ(f.f0, 1.25e-3);
    EXPECT_EQ(f.f1, 2.5e-11);
    EXPECT_EQ(timediff(f.toc, gpst2time(2300, 341400.0)), 0.0);
    EXPECT_EQ(timediff(f.toe, gpst2time(2300, 342000.0)), 0.0);
    EXPECT_EQ(f.iode, 55);
    EXPECT_EQ(f.iodc, 55);
    EXPECT_EQ(f.sva, 107);
    // E1B valid 1, health 1 -> bits 0, 1; E5a valid 0, health 2 -> bit 5;
    // E5b valid 1, health 3 -> bits 6, 7, 8.
    EXPECT_EQ(f.svh, 0x1 | (1 << 1) | (2 << 4) | (1 << 6) | (3 << 7));
    EXPECT_EQ(f.tgd[0], 1.8e-9);
    EXPECT_EQ(f.tgd[1], 2.1e-9);
    expect_orbit(f, k, 5440.6 * 5440.6);

    EXPECT_EQ(feed1(raw.get(), frame(109, gal_body(24, false, 55, 342000, 0, 342000))), 2);
    EXPECT_EQ(raw->ephset, 0);
    const ephrec& i = raw->nav.eph[static_cast<size_t>(sat - 1)];
    EXPECT_EQ(i.code, 0x205);
    EXPECT_EQ(i.f0, -4.75e-3);
    EXPECT_EQ(i.f2, 1e-19);
    EXPECT_EQ(timediff(i.toc, gpst2time(2300, 342000.0)), 0.0);
    EXPECT_EQ(feed1(raw.get(), frame(109, gal_body(24, false, 55, 342000, 0, 342000))), 0);

    RawPtr rawi = make_raw("-GALINAV");
    EXPECT_EQ(feed1(rawi.get(), frame(109, gal_body(24, true, 55, 342000, 341400, 0))), 0);
    EXPECT_EQ(feed1(rawi.get(), frame(109, gal_body(24, false, 55, 342000, 0, 342000))), 2);
    RawPtr rawb = make_raw("-GALINAV -GALFNAV");
    EXPECT_EQ(feed1(rawb.get(), frame(109, gal_body(24, false, 55, 342000, 0, 342000))), 0);
    EXPECT_EQ(feed1(rawb.get(), frame(109, gal_body(24, true, 55, 342000, 341400, 0))), 2);
}

namespace {

Bytes glo_body(unsigned slot, unsigned fcn7, unsigned week, uint32_t ms, uint32_t tk,
               unsigned issue, unsigned health)
{
    Body b(144);
    b.u2(0, slot + 37);
    b.u2(2, fcn7);
    b.u2(6, week);
    b.u4(8, ms);
    b.u4(12, 18);  // time offset (s)
    b.u4(20, issue);
    b.u4(24, health);
    const double pos[3] = {-1.2e7, 2.1e7, 9.5e6}, vel[3] = {-1500.25, -300.5, 2900.125},
                 acc[3] = {1.86e-6, -9.3e-7, 2.79e-6};
    for (int i = 0; i < 3; i++) {
        b.r8(28 + 8 * static_cast<size_t>(i), pos[i]);
        b.r8(52 + 8 * static_cast<size_t>(i), vel[i]);
        b.r8(76 + 8 * static_cast<size_t>(i), acc[i]);
    }
    b.r8(100, -1.5e-4);
    b.r8(108, 3.7e-9);
    b.r8(116, 9.1e-13);
    b.u4(124, tk);
    b.u4(136, 2);
    return b.b;
}

} // namespace

TEST(UnicoreEph, GlonassFrameTimeAndDuplicates)
{
    // toe: week 2300, 345600.4 s (day 4, 00:00 GPS) rounds to 345600 s; Tk
    // 85500 s of day with time offset 18 s: 85482 s after the day start,
    // more than half a day after toe, so one day earlier.
    RawPtr raw = make_raw();
    EXPECT_EQ(feed1(raw.get(), frame(107, glo_body(9, 10, 2300, 345600400, 85500, 0x85, 0))), 2);
    int sat = satno(SYS_GLO, 9);
    EXPECT_EQ(raw->ephsat, sat);
    const gephrec& g = raw->nav.geph[8];
    EXPECT_EQ(g.sat, sat);
    EXPECT_EQ(timediff(g.toe, gpst2time(2300, 345600.0)), 0.0);
    EXPECT_EQ(timediff(g.tof, gpst2time(2300, 345600.0 + 85482.0 - 86400.0)), 0.0);
    EXPECT_EQ(g.iode, 5);
    EXPECT_EQ(g.frq, 3);
    EXPECT_EQ(g.svh, 0);
    EXPECT_EQ(g.age, 2);
    EXPECT_EQ(g.pos[1], 2.1e7);
    EXPECT_EQ(g.vel[2], 2900.125);
    EXPECT_EQ(g.acc[0], 1.86e-6);
    EXPECT_EQ(g.taun, -1.5e-4);
    EXPECT_EQ(g.dtaun, 3.7e-9);
    EXPECT_EQ(g.gamn, 9.1e-13);

    // Within the day: Tk 3600 - 18 s after the day start.
    EXPECT_EQ(feed1(raw.get(), frame(107, glo_body(10, 7, 2300, 349200000, 3600, 1, 4))), 2);
    EXPECT_EQ(timediff(raw->nav.geph[9].tof, gpst2time(2300, 345600.0 + 3582.0)), 0.0);
    EXPECT_EQ(raw->nav.geph[9].svh, 1);  // health word above 3

    // Same toe (within 1 s) and health: dropped; other health: stored.
    EXPECT_EQ(feed1(raw.get(), frame(107, glo_body(9, 10, 2300, 345600400, 85500, 0x86, 0))), 0);
    EXPECT_EQ(feed1(raw.get(), frame(107, glo_body(9, 10, 2300, 345600400, 85500, 0x86, 5))), 2);
    std::snprintf(raw->opt, sizeof(raw->opt), "-EPHALL");
    EXPECT_EQ(feed1(raw.get(), frame(107, glo_body(9, 10, 2300, 345600400, 85500, 0x86, 5))), 2);
    EXPECT_EQ(feed1(raw.get(), frame(107, glo_body(28, 10, 2300, 345600400, 85500, 0x86, 5))), -1);
}

// Two signals of one band of one satellite. GPS L2 P(Y) (type 9, 2W) and
// L2C (type 17, 2L), tracked together, both keep their values: 2W in slot
// 1, 2L in slot 6. Signals that share a slot (Galileo E1B and E1C, GPS L1
// C/A and L1C data) leave it to the first of the epoch, and its continuous
// lock (1 s more lock time in 1 s) is no slip at the second epoch.
TEST(UnicoreObs, TwoSignalsOfOneBand)
{
    struct Sig {
        int sys, sigtype;
        float lock;
        double pr;
    };
    struct Case {
        Sig a, b;
        int slota, slotb;  // slot of each, -1 left out
        uint8_t codea, codeb;
    } cases[] = {
        {{0, 9, 100.0f, 21345681.75}, {0, 17, 50.0f, 21345699.0}, 1, 6, CODE_L2W, CODE_L2L},
        {{0, 17, 50.0f, 21345699.0}, {0, 9, 100.0f, 21345681.75}, 6, 1, CODE_L2L, CODE_L2W},
        {{3, 1, 100.0f, 23456789.5}, {3, 2, 50.0f, 23456790.5}, 0, -1, CODE_L1B, CODE_L1C},
        {{3, 2, 50.0f, 23456790.5}, {3, 1, 100.0f, 23456789.5}, 0, -1, CODE_L1C, CODE_L1B},
        {{0, 0, 100.0f, 21345678.125}, {0, 11, 50.0f, 21345679.5}, 0, -1, CODE_L1C, CODE_L1S},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.sys) + "/" + std::to_string(c.a.sigtype) + "+" +
                     std::to_string(c.b.sigtype));
        Obs a, b;
        a.sys = c.a.sys, a.sigtype = c.a.sigtype, a.lock = c.a.lock, a.pr = c.a.pr;
        b.sys = c.b.sys, b.sigtype = c.b.sigtype, b.lock = c.b.lock, b.pr = c.b.pr;
        RawPtr raw = make_raw();
        EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({a, b}), 2300, 200000)), 0);
        a.lock += 1.0f;
        b.lock += 1.0f;
        EXPECT_EQ(feed1(raw.get(), frame(12, obsvmb({a, b}), 2300, 201000)), 1);
        EXPECT_EQ(close_epoch(raw.get()), 1);
        ASSERT_EQ(raw->obs.data.size(), 1u);
        const obsrec& r = raw->obs.data[0];
        EXPECT_EQ(r.code[c.slota], c.codea);
        EXPECT_EQ(r.pr[c.slota], c.a.pr);
        EXPECT_EQ(r.lli[c.slota], 0);
        if (c.slotb >= 0) {
            EXPECT_EQ(r.code[c.slotb], c.codeb);
            EXPECT_EQ(r.pr[c.slotb], c.b.pr);
            EXPECT_EQ(r.lli[c.slotb], 0);
        }
        for (int k = 0; k < NSLOT; k++) {
            if (k == c.slota || k == c.slotb) continue;
            EXPECT_EQ(r.code[k], CODE_NONE) << "slot " << k;
        }
    }
}
