// Writes the generated part of the fuzz seed corpora: small valid inputs
// made with our own writers and encoders (RINEX observation and navigation
// files, RTCM 3 frames, solution files, options files, SBAS message logs)
// and receiver frames built from the published frame layouts with the
// checksums of fixcrc.h. Not part of the build (target fuzz_seedgen); run
// as `fuzz_seedgen tests/fuzz/corpus` after a layout change.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bits.h"
#include "core/platform.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/timesys.h"
#include "fixcrc.h"
#include "orbit/sbs.h"
#include "post/solution.h"
#include "post/sysopts.h"
#include "rinex/convopt.h"
#include "rinex/rinex_nav_writer.h"
#include "rinex/rinex_obs_writer.h"
#include "rtcm/rtcm.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string root;

void put(const std::string& harness, const std::string& name, const Bytes& b) {
    const std::string dir = root + "/" + harness;
    plat_mkdir(dir.c_str());
    const std::string path = dir + "/" + name;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        std::fprintf(stderr, "seedgen: cannot write %s\n", path.c_str());
        return;
    }
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), fp);
    std::fclose(fp);
}

// What a writer wrote to a temporary stream.
template <class F>
Bytes written(F write) {
    FILE* fp = std::tmpfile();
    if (!fp) return {};
    write(fp);
    std::fflush(fp);
    Bytes b;
    std::rewind(fp);
    int c;
    while ((c = std::fgetc(fp)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(fp);
    return b;
}

// A reproducible body: bytes of a small linear congruential sequence.
Bytes body(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

gnsstime t_ref() {  // 2024-03-10 12:00:00 GPS time
    const double ep[] = {2024, 3, 10, 12, 0, 0};
    return epoch2time(ep);
}

// ---- observation and navigation records ---------------------------------------

obsrec mkobs(gnsstime t, int sys, int prn, const std::vector<uint8_t>& codes, double range) {
    obsrec o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(satno(sys, prn));
    o.rcv = 1;
    for (size_t j = 0; j < codes.size() && j < NSLOT; j++) {
        o.code[j] = codes[j];
        o.pr[j] = range + 1.5 * j;
        o.cp[j] = range / 0.19 + 1000.25 * (j + 1);
        o.dop[j] = static_cast<float>(-1234.5 + 10 * j);
        o.snr[j] = static_cast<uint16_t>((42.0 + j) / 0.001);
        o.lli[j] = j == 1 ? 1 : 0;
    }
    return o;
}

std::vector<obsrec> epoch(gnsstime t) {
    return {mkobs(t, SYS_GPS, 5, {CODE_L1C, CODE_L2W, CODE_L5Q}, 21000000.0),
            mkobs(t, SYS_GPS, 12, {CODE_L1C, CODE_L2L}, 23000000.0),
            mkobs(t, SYS_GLO, 3, {CODE_L1C, CODE_L2P}, 20000000.0),
            mkobs(t, SYS_GAL, 11, {CODE_L1C, CODE_L5Q, CODE_L7Q}, 24000000.0),
            mkobs(t, SYS_BDS, 19, {CODE_L2I, CODE_L7I}, 22000000.0),
            mkobs(t, SYS_QZS, 194, {CODE_L1C, CODE_L2L}, 36000000.0),
            mkobs(t, SYS_SBS, 127, {CODE_L1C}, 38000000.0),
            mkobs(t, SYS_IRN, 4, {CODE_L5A}, 37000000.0)};
}

ephrec mkeph(int sys, int prn, gnsstime toc) {
    ephrec e{};
    e.sat = satno(sys, prn);
    e.iode = e.iodc = 45;
    e.toc = e.toe = toc;
    e.ttr = timeadd(toc, -30.0);
    e.toes = time2gpst(toc, &e.week);
    e.a = sys == SYS_BDS || sys == SYS_QZS || sys == SYS_IRN ? 42164000.0 : 26560000.0;
    e.e = 0.01;
    e.i0 = 0.96;
    e.omg0 = 1.2;
    e.omg = -2.1;
    e.m0 = 0.4;
    e.deln = 4.5e-9;
    e.omgd = -8e-9;
    e.idot = 1e-10;
    e.crs = 12.5;
    e.crc = 230.0;
    e.cuc = 1e-6;
    e.cus = 8e-6;
    e.cic = -1e-7;
    e.cis = 2e-7;
    e.f0 = 1e-4;
    e.f1 = -1e-12;
    e.fit = 4.0;
    e.tgd[0] = -1e-8;
    e.code = sys == SYS_GAL ? 517 : 1;
    return e;
}

gephrec mkgeph(int prn, gnsstime t) {
    gephrec g{};
    g.sat = satno(SYS_GLO, prn);
    g.iode = 48;
    g.frq = -3;
    g.toe = t;
    g.tof = timeadd(t, -600.0);
    g.pos[0] = 1.2e7;
    g.pos[1] = -1.5e7;
    g.pos[2] = 1.6e7;
    g.vel[0] = 1200.0;
    g.vel[1] = 2100.0;
    g.vel[2] = -900.0;
    g.acc[0] = 1e-6;
    g.taun = -5e-5;
    g.gamn = 1e-12;
    return g;
}

sephrec mkseph(int prn, gnsstime t) {
    sephrec s{};
    s.sat = satno(SYS_SBS, prn);
    s.t0 = t;
    s.tof = timeadd(t, -60.0);
    s.sva = 2;
    s.pos[0] = 4e7;
    s.pos[1] = 1e7;
    s.pos[2] = 1e5;
    s.vel[0] = 1.0;
    s.af0 = 1e-7;
    return s;
}

// ---- RINEX -----------------------------------------------------------------------

void rinex_seeds() {
    const gnsstime t0 = t_ref();
    auto nav = std::make_unique<navset>();
    for (int ver : {211, 304, 401}) {
        convopt opt;
        init_convopt(&opt);
        opt.rnxver = ver;
        copystr(opt.marker, "FUZZ");
        if (ver < 300) {
            opt.navsys = SYS_GPS | SYS_GLO | SYS_GAL | SYS_SBS;
            const char* t2[] = {"C1", "P2", "L1", "L2", "D1", "S1", "C5", "L5"};
            opt.nobs[0] = 8;
            for (int i = 0; i < 8; i++) copystr(opt.tobs[0][i], t2[i]);
        } else {
            const char* types[NSYS][6] = {{"C1C", "L1C", "D1C", "S1C", "C2W", "L2W"},
                                          {"C1C", "L1C", "C2P", "L2P", "", ""},
                                          {"C1C", "L1C", "C5Q", "L5Q", "C7Q", "L7Q"},
                                          {"C1C", "L1C", "C2L", "L2L", "", ""},
                                          {"C1C", "L1C", "", "", "", ""},
                                          {"C2I", "L2I", "C7I", "L7I", "", ""},
                                          {"C5A", "L5A", "", "", "", ""}};
            for (int s = 0; s < NSYS && s < 7; s++) {
                int n = 0;
                for (int i = 0; i < 6; i++) {
                    if (*types[s][i]) copystr(opt.tobs[s][n++], types[s][i]);
                }
                opt.nobs[s] = n;
            }
        }
        opt.tstart = t0;
        opt.tend = timeadd(t0, 60.0);
        Bytes obs = written([&](FILE* fp) {
            outrnxobsh(fp, &opt, nav.get());
            for (int k = 0; k < 3; k++) {
                std::vector<obsrec> e = epoch(timeadd(t0, 30.0 * k));
                outrnxobsb(fp, &opt, e.data(), static_cast<int>(e.size()), 0);
            }
            std::vector<obsrec> ev = epoch(timeadd(t0, 75.0));
            outrinexevent(fp, &opt, ev.data(), 0.0);
        });
        const std::string ext = ver < 300 ? ".24o" : ".rnx";
        put("rinex", "gen_obs_" + std::to_string(ver) + ext, obs);
        put("rnxstream", "gen_obs_" + std::to_string(ver) + ext, obs);

        // Navigation: one file of every system from 3.00, per system below.
        nav->ion_gps[0] = 1.1e-8;
        nav->utc_gps[0] = 1e-9;
        opt.outiono = opt.outtime = opt.outleaps = 1;
        const ephrec ge = mkeph(SYS_GPS, 5, t0), ee = mkeph(SYS_GAL, 11, t0),
                     ce = mkeph(SYS_BDS, 19, t0), je = mkeph(SYS_QZS, 194, t0),
                     ie = mkeph(SYS_IRN, 4, t0);
        const gephrec gl = mkgeph(3, t0);
        const sephrec se = mkseph(127, t0);
        if (ver >= 300) {
            opt.navsys = SYS_ALL;
            Bytes n = written([&](FILE* fp) {
                outrnxnavh(fp, &opt, nav.get());
                for (const ephrec* e : {&ge, &ee, &ce, &je, &ie}) outrnxnavb(fp, &opt, e);
                outrnxgnavb(fp, &opt, &gl);
                outrnxhnavb(fp, &opt, &se);
            });
            put("rinex", "gen_nav_" + std::to_string(ver) + ".rnx", n);
            put("rnxstream", "gen_nav_" + std::to_string(ver) + ".rnx", n);
        } else {
            opt.navsys = SYS_GPS;
            Bytes n = written([&](FILE* fp) {
                outrnxnavh(fp, &opt, nav.get());
                outrnxnavb(fp, &opt, &ge);
            });
            Bytes g = written([&](FILE* fp) {
                outrnxgnavh(fp, &opt, nav.get());
                outrnxgnavb(fp, &opt, &gl);
            });
            Bytes h = written([&](FILE* fp) {
                outrnxhnavh(fp, &opt, nav.get());
                outrnxhnavb(fp, &opt, &se);
            });
            for (const char* harness : {"rinex", "rnxstream"}) {
                put(harness, "gen_nav_211.24n", n);
                put(harness, "gen_nav_211.24g", g);
                put(harness, "gen_nav_211.24h", h);
            }
        }
    }
}

// ---- RTCM 3 and RTCM 2 ---------------------------------------------------------

void rtcm_seeds() {
    auto enc = std::make_unique<rtcmctr>();
    init_rtcm(enc.get());
    const gnsstime t0 = t_ref();
    enc->staid = 1234;
    enc->time = t0;
    enc->sta.pos[0] = 3512345.6789;
    enc->sta.pos[1] = 778901.2345;
    enc->sta.pos[2] = 5248765.4321;
    enc->sta.hgt = 1.25;
    copystr(enc->sta.antdes, "FUZANT1        NONE");
    copystr(enc->sta.antsno, "1234");
    copystr(enc->sta.rectype, "FUZZREC");
    copystr(enc->sta.recver, "1.0");
    copystr(enc->sta.recsno, "42");
    enc->obs.data = epoch(t0);
    for (const obsrec& o : enc->obs.data) {
        for (int j = 0; j < NSLOT; j++) enc->lltime[o.sat - 1][j] = timeadd(t0, -100.0);
    }
    enc->nav.glo_fcn[2] = -3 + 8;
    init_navtable(&enc->nav, 0);
    Bytes all;
    auto frame = [&](int type, int subtype, int sync) -> bool {
        if (gen_rtcm3(enc.get(), type, subtype, sync) != 1) return false;
        Bytes f(enc->buff, enc->buff + enc->nbyte);
        std::string name = "gen_" + std::to_string(type) + (subtype ? "_" + std::to_string(subtype) : "");
        put("rtcm3", name + ".rtcm3", f);
        all.insert(all.end(), f.begin(), f.end());
        return true;
    };
    for (int type = 1001; type <= 1012; type++) frame(type, 0, type != 1004 && type != 1012);
    frame(1033, 0, 0);
    frame(1230, 0, 0);
    // ephemerides: the stored record of ephsat
    struct { int type, sys, prn; } ephs[] = {{1019, SYS_GPS, 5}, {1044, SYS_QZS, 194}, {1045, SYS_GAL, 11},
                                             {1046, SYS_GAL, 11}, {1042, SYS_BDS, 19}, {1041, SYS_IRN, 4}};
    for (const auto& e : ephs) {
        const int sat = satno(e.sys, e.prn);
        enc->nav.eph[sat - 1] = mkeph(e.sys, e.prn, t0);
        enc->nav.eph[sat - 1 + MAXSAT] = mkeph(e.sys, e.prn, t0);
        enc->ephsat = sat;
        enc->ephset = e.type == 1045;
        frame(e.type, 0, 0);
    }
    enc->nav.geph[2] = mkgeph(3, t0);
    enc->ephsat = satno(SYS_GLO, 3);
    enc->ephset = 0;
    frame(1020, 0, 0);
    // MSM 1-7 of each system
    for (int base : {1070, 1080, 1090, 1100, 1110, 1120, 1130}) {
        for (int k = 1; k <= 7; k++) frame(base + k, 0, k != 7);
    }
    // SSR of the observed satellites
    for (const obsrec& o : enc->obs.data) {
        ssrrec& s = enc->ssr[o.sat - 1];
        for (int k = 0; k < 6; k++) {
            s.t0[k] = t0;
            s.udi[k] = 5.0;
            s.iod[k] = 3;
        }
        s.iode = 45;
        s.deph[0] = 0.1;
        s.deph[1] = -0.2;
        s.dclk[0] = 0.05;
        s.hrclk = 0.01;
        s.ura = 5;
        s.cbias[CODE_L1C - 1] = 1.5f;
        s.pbias[CODE_L1C - 1] = -0.25;
        s.update = 1;
    }
    for (int type = 1057; type <= 1068; type++) frame(type, 0, 1);
    for (int type = 1240; type <= 1270; type++) frame(type, 0, 1);
    for (int sub = 1; sub <= 30; sub++) frame(4076, sub, 1);
    put("rtcm3", "gen_stream.rtcm3", all);

    // RTCM 2: frames as data words (the harness sends them with their
    // parity) and the same frames as sent.
    auto words = [](int type, int staid, int zcount, const Bytes& data) {
        Bytes w(6);
        const int n = static_cast<int>(data.size() / 3);
        setbitu(w.data(), 0, 8, 0x66);
        setbitu(w.data(), 8, 6, static_cast<uint32_t>(type));
        setbitu(w.data(), 14, 10, static_cast<uint32_t>(staid));
        setbitu(w.data(), 24, 13, static_cast<uint32_t>(zcount));
        setbitu(w.data(), 37, 3, 1);
        setbitu(w.data(), 40, 5, static_cast<uint32_t>(n));
        setbitu(w.data(), 45, 3, 0);
        w.insert(w.end(), data.begin(), data.begin() + 3 * n);
        return w;
    };
    Bytes all2;
    struct { int type, nword; } t2[] = {{1, 5}, {3, 4}, {9, 5}, {14, 1}, {16, 6},
                                       {17, 20}, {18, 10}, {19, 10}, {22, 3}};
    for (const auto& m : t2) {
        Bytes w = words(m.type, 123, 1800, body(3 * m.nword, static_cast<uint32_t>(m.type)));
        put("rtcm2", "gen_words_" + std::to_string(m.type) + ".rtcm2", w);
        Bytes s = fuzz::rtcm2_words(w.data(), w.size());
        put("rtcm2", "gen_sent_" + std::to_string(m.type) + ".rtcm2", s);
        all2.insert(all2.end(), w.begin(), w.end());
    }
    put("rtcm2", "gen_words_stream.rtcm2", all2);
    put("rtcm2", "gen_sent_stream.rtcm2", fuzz::rtcm2_words(all2.data(), all2.size()));
    free_rtcm(enc.get());
}

// ---- receiver frames ---------------------------------------------------------------

// A frame of format around a body, the checksum made right by fixcrc.
Bytes fixed(int format, const Bytes& f) { return fuzz::fixcrc(format, f.data(), f.size()); }

void le(Bytes& b, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One seed file per message (zero body and a patterned body), and a stream
// of all of them.
struct FrameSet {
    const char* harness;
    int format;
    Bytes all;
    void add(const std::string& name, const Bytes& frame) {
        Bytes f = fixed(format, frame);
        put(harness, name, f);
        all.insert(all.end(), f.begin(), f.end());
    }
    void done() { put(harness, "gen_stream", all); }
};

void ubx_seeds() {
    FrameSet s{"ubx", STRFMT_UBX, {}};
    struct { int cls, id, len; } m[] = {{0x01, 0x06, 52},  {0x01, 0x20, 16},  {0x02, 0x10, 8 + 24 * 2},
                                        {0x02, 0x11, 42},  {0x02, 0x13, 8 + 4 * 10}, {0x02, 0x15, 16 + 32 * 3},
                                        {0x03, 0x0A, 80 + 56 * 2}, {0x03, 0x0F, 8 + 4 * 10},
                                        {0x03, 0x10, 104 + 56 * 2}, {0x0D, 0x03, 28}};
    for (const auto& x : m) {
        for (int v = 0; v < 2; v++) {
            Bytes p = v ? body(x.len, x.cls * 256 + x.id) : Bytes(x.len, 0);
            if (x.cls == 0x02 && x.id == 0x15) p[11] = 3;   // RAWX: measurements
            if (x.cls == 0x02 && x.id == 0x13) p[4] = 10;   // SFRBX: words
            if (x.cls == 0x02 && x.id == 0x10) p[6] = 2;    // RAW: satellites
            Bytes f = {0xB5, 0x62, static_cast<uint8_t>(x.cls), static_cast<uint8_t>(x.id)};
            le(f, p.size(), 2);
            f.insert(f.end(), p.begin(), p.end());
            f.push_back(0);
            f.push_back(0);
            char name[40];
            std::snprintf(name, sizeof(name), "gen_%02x%02x_%d.ubx", x.cls, x.id, v);
            s.add(name, f);
        }
    }
    s.done();
}

// NovAtel OEM4 (28-byte header) and Unicore (24-byte header) frames.
void oem4_seeds(const char* harness, int format, uint8_t sync3, int hlen,
                const std::vector<std::pair<int, int>>& msgs) {
    FrameSet s{harness, format, {}};
    const gnsstime t0 = t_ref();
    int week;
    const double tow = time2gpst(t0, &week);
    for (const auto& [id, len] : msgs) {
        for (int v = 0; v < 2; v++) {
            Bytes p = v ? body(static_cast<size_t>(len), static_cast<uint32_t>(id)) : Bytes(len, 0);
            if (len >= 4 && v) p[0] = 2, p[1] = p[2] = p[3] = 0;  // a count of 2 first
            Bytes f = {0xAA, 0x44, sync3};
            if (hlen == 28) {
                f.push_back(28);
                le(f, id, 2);
                f.push_back(0);      // message type: binary
                f.push_back(0x20);   // port
                le(f, p.size(), 2);
                le(f, 0, 2);         // sequence
                f.push_back(0);      // idle
                f.push_back(180);    // time status: fine
                le(f, week, 2);
                le(f, static_cast<uint32_t>(tow * 1000.0), 4);
                le(f, 0, 4);         // receiver status
                le(f, 0, 2);
                le(f, 0x1234, 2);    // software build
            } else {
                f.push_back(0);      // CPU idle
                le(f, id, 2);
                le(f, p.size(), 2);
                f.push_back(0);      // time reference
                f.push_back(160);    // time status
                le(f, week, 2);
                le(f, static_cast<uint32_t>(tow * 1000.0), 4);
                le(f, 0, 4);
                f.push_back(0);
                f.push_back(0);
                le(f, 0, 2);
            }
            f.insert(f.end(), p.begin(), p.end());
            le(f, 0, 4);
            s.add("gen_" + std::to_string(id) + "_" + std::to_string(v) + ".bin", f);
        }
    }
    s.done();
}

// Base64 of b.
std::string base64(const uint8_t* b, size_t n) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(b[i]) << 16;
        if (i + 1 < n) v |= static_cast<uint32_t>(b[i + 1]) << 8;
        if (i + 2 < n) v |= b[i + 2];
        s += abc[(v >> 18) & 63];
        s += abc[(v >> 12) & 63];
        s += i + 1 < n ? abc[(v >> 6) & 63] : '=';
        s += i + 2 < n ? abc[v & 63] : '=';
    }
    return s;
}

// An SBP frame as a line of a JSON-lines log.
std::string sbp_json(const Bytes& f) {
    const unsigned type = f[1] | (f[2] << 8), sender = f[3] | (f[4] << 8), n = f[5];
    const unsigned crc = f[6 + n] | (f[7 + n] << 8);
    char head[160];
    std::snprintf(head, sizeof(head),
                  "{\"crc\":%u,\"length\":%u,\"msg_type\":%u,\"payload\":\"", crc, n, type);
    return head + base64(f.data() + 6, n) + "\",\"preamble\":85,\"sender\":" +
           std::to_string(sender) + "}\n";
}

void sbp_seeds() {
    FrameSet s{"sbp", STRFMT_SBP, {}};
    std::string json;
    struct { int id, len; } m[] = {{0x004A, 11 + 17 * 4}, {0x0081, 185}, {0x0086, 183}, {0x0088, 119},
                                   {0x0089, 147}, {0x008A, 183}, {0x008B, 120}, {0x008D, 153},
                                   {0x008E, 183}, {0x0090, 70}, {0x0095, 152}, {0x7777, 34},
                                   {0x0102, 11}, {0x0103, 16}};
    for (const auto& x : m) {
        for (int v = 0; v < 2; v++) {
            Bytes p = v ? body(x.len, x.id) : Bytes(x.len, 0);
            Bytes f = {0x55};
            le(f, x.id, 2);
            le(f, 0x1234, 2);
            f.push_back(static_cast<uint8_t>(p.size()));
            f.insert(f.end(), p.begin(), p.end());
            le(f, 0, 2);
            char name[40];
            std::snprintf(name, sizeof(name), "gen_%04x_%d.sbp", x.id, v);
            s.add(name, f);
            json += sbp_json(fixed(STRFMT_SBP, f));
        }
    }
    s.done();
    put("sbpjson", "gen_log.json", Bytes(json.begin(), json.end()));
}

void sbf_seeds() {
    FrameSet s{"sbf", STRFMT_SEPT, {}};
    const gnsstime t0 = t_ref();
    int week;
    const double tow = time2gpst(t0, &week);
    const int ids[] = {4027, 4000, 4109, 4110, 4111, 4017, 4066, 4019, 4068, 4021, 4022, 4023,
                       4026, 4047, 4093, 5891, 5892, 5893, 5894, 4258, 4004, 4036, 4002, 4003,
                       4030, 4031, 4081, 4119, 4120, 4121, 4253, 4095, 5896, 5927, 5926, 5928,
                       5929, 5931, 5932, 5933, 5914, 5902, 4006, 4007, 5924, 4037, 5922};
    for (int id : ids) {
        for (int v = 0; v < 2; v++) {
            const size_t n = v ? 120 : 56;  // body after the time stamp, a multiple of 4
            Bytes p = v ? body(n, static_cast<uint32_t>(id)) : Bytes(n, 0);
            if (id == 4027 && v) {
                p[0] = 2;    // N1 sub-blocks
                p[1] = 20;   // SB1 length
                p[2] = 12;   // SB2 length
            }
            Bytes f = {'$', '@', 0, 0};
            le(f, static_cast<unsigned>(id) & 0x1FFF, 2);
            le(f, 8 + 6 + n, 2);
            le(f, static_cast<uint32_t>(tow * 1000.0), 4);
            le(f, week, 2);
            f.insert(f.end(), p.begin(), p.end());
            s.add("gen_" + std::to_string(id) + "_" + std::to_string(v) + ".sbf", f);
        }
    }
    s.done();
}

void skytraq_seeds() {
    FrameSet s{"skytraq", STRFMT_STQ, {}};
    struct { int id, len; } m[] = {{0xDC, 10}, {0xDD, 3 + 23 * 2}, {0xE5, 14 + 31 * 2}, {0xE0, 33},
                                   {0xE1, 19}, {0x5C, 43}, {0xE2, 31}, {0xE3, 31}, {0xE6, 31},
                                   {0x83, 2}, {0x84, 2}};
    for (const auto& x : m) {
        for (int v = 0; v < 2; v++) {
            Bytes p = v ? body(x.len, x.id) : Bytes(x.len, 0);
            p[0] = static_cast<uint8_t>(x.id);
            if ((x.id == 0xDD || x.id == 0xE5) && v) p[2] = 2;
            Bytes f = {0xA0, 0xA1, static_cast<uint8_t>(p.size() >> 8), static_cast<uint8_t>(p.size())};
            f.insert(f.end(), p.begin(), p.end());
            f.insert(f.end(), {0, 0x0D, 0x0A});
            char name[40];
            std::snprintf(name, sizeof(name), "gen_%02x_%d.stq", x.id, v);
            s.add(name, f);
        }
    }
    s.done();
}

void hemis_seeds() {
    FrameSet s{"hemis", STRFMT_CRES, {}};
    struct { int id, len; } m[] = {{1, 52}, {65, 52}, {66, 12 + 12 * 3}, {76, 448}, {80, 40},
                                   {94, 96}, {95, 128}, {96, 300}};
    for (const auto& x : m) {
        for (int v = 0; v < 2; v++) {
            Bytes p = v ? body(x.len, x.id) : Bytes(x.len, 0);
            Bytes f = {'$', 'B', 'I', 'N'};
            le(f, x.id, 2);
            le(f, p.size(), 2);
            f.insert(f.end(), p.begin(), p.end());
            f.insert(f.end(), {0, 0, 0x0D, 0x0A});
            s.add("gen_" + std::to_string(x.id) + "_" + std::to_string(v) + ".bin", f);
        }
    }
    s.done();
}

void javad_seeds() {
    FrameSet s{"javad", STRFMT_JAVAD, {}};
    // Epoch: receiver time, then the other messages, then the epoch end.
    struct { const char* id; int len; } m[] = {
        {"~~", 6},  {"RD", 6},  {"::", 6},  {"SI", 6},  {"NN", 4},  {"GE", 123}, {"NE", 131},
        {"EN", 150}, {"WE", 72}, {"QE", 124}, {"CN", 134}, {"IE", 128}, {"UO", 24}, {"IO", 40},
        {"GD", 44}, {"gd", 44}, {"lD", 40}, {"WD", 40}, {"TC", 11}, {"RC", 49}, {"rc", 25},
        {"1R", 49}, {"cr", 25}, {"PC", 49}, {"pc", 25}, {"1P", 49}, {"cp", 25}, {"DC", 25},
        {"cd", 13}, {"EC", 7}, {"CE", 7}, {"FC", 13}, {"ET", 6}, {"R1", 25}, {"r2", 13}};
    for (const auto& x : m) {
        for (int v = 0; v < 2; v++) {
            Bytes p = v ? body(x.len, static_cast<uint32_t>(x.id[0] * 256 + x.id[1])) : Bytes(x.len, 0);
            char head[16];
            std::snprintf(head, sizeof(head), "%c%c%03X", x.id[0], x.id[1], x.len);
            Bytes f = {'\r', '\n'};
            f.insert(f.end(), head, head + 5);
            f.insert(f.end(), p.begin(), p.end());
            char name[40];
            std::snprintf(name, sizeof(name), "gen_%02x%02x_%d.jps", x.id[0], x.id[1], v);
            s.add(name, f);
        }
    }
    s.done();
}

void binex_seeds() {
    FrameSet s{"binex", STRFMT_BINEX, {}};
    struct { int id, sub, len; } m[] = {{0x00, -1, 40}, {0x01, 0x01, 127}, {0x01, 0x02, 99},
                                        {0x01, 0x03, 98}, {0x01, 0x04, 127}, {0x01, 0x05, 117},
                                        {0x01, 0x06, 127}, {0x01, 0x07, 114}, {0x01, 0x14, 127},
                                        {0x7F, 0x05, 60}, {0x7F, 0x05, 300}, {0x02, -1, 10}};
    for (const auto& x : m) {
        for (int v = 0; v < 2; v++) {
            Bytes p = v ? body(x.len, static_cast<uint32_t>(x.id * 256 + x.sub + x.len)) : Bytes(x.len, 0);
            if (x.sub >= 0) p[0] = static_cast<uint8_t>(x.sub);
            Bytes f = {0xE2, static_cast<uint8_t>(x.id)};
            const size_t n = p.size();
            if (n < 128) {
                f.push_back(static_cast<uint8_t>(n));
            } else {
                f.push_back(static_cast<uint8_t>(0x80 | (n >> 7)));
                f.push_back(static_cast<uint8_t>(n & 0x7F));
            }
            f.insert(f.end(), p.begin(), p.end());
            f.insert(f.end(), {0, 0});
            char name[48];
            std::snprintf(name, sizeof(name), "gen_%02x_%02x_%d_%d.bnx", x.id, x.sub & 0xFF, x.len, v);
            // the checksum is one byte for frames of up to 128 bytes
            Bytes g = fixed(STRFMT_BINEX, f);
            const size_t len = 2 + (n < 128 ? 1 : 2) + n;
            g.resize(len + (len <= 128 ? 1 : 2));
            put("binex", name, g);
            s.all.insert(s.all.end(), g.begin(), g.end());
        }
    }
    s.done();
}

// NVS BINR (DLE id data DLE ETX, DLE doubled in the data) and Trimble RT17
// (STX status type length data checksum ETX): the formats have no decoder
// yet; these keep their corpora from starting empty.
void nvs_rt17_seeds() {
    Bytes nvs;
    for (int id : {0xF5, 0xF7, 0x4A, 0x4B, 0xE5}) {
        nvs.push_back(0x10);
        nvs.push_back(static_cast<uint8_t>(id));
        for (uint8_t b : body(40, static_cast<uint32_t>(id))) {
            nvs.push_back(b);
            if (b == 0x10) nvs.push_back(0x10);
        }
        nvs.push_back(0x10);
        nvs.push_back(0x03);
    }
    put("nvs", "gen_stream.nvs", nvs);
    Bytes rt;
    for (int type : {0x57, 0x55}) {
        Bytes d = body(60, static_cast<uint32_t>(type));
        Bytes f = {0x02, 0x00, static_cast<uint8_t>(type), static_cast<uint8_t>(d.size())};
        f.insert(f.end(), d.begin(), d.end());
        unsigned cs = 0;
        for (size_t i = 1; i < f.size(); i++) cs += f[i];
        f.push_back(static_cast<uint8_t>(cs));
        f.push_back(0x03);
        rt.insert(rt.end(), f.begin(), f.end());
    }
    put("rt17", "gen_stream.rt17", rt);
}

// ---- navigation frames ------------------------------------------------------------

// GPS LNAV subframes 1-5 without parity (24 data bits a word, 3 bytes),
// preamble and subframe id set, the rest patterned.
Bytes gps_subframes(uint32_t seed) {
    Bytes b = body(150, seed);
    for (int sf = 1; sf <= 5; sf++) {
        uint8_t* p = b.data() + 30 * (sf - 1);
        setbitu(p, 0, 8, 0x8B);
        setbitu(p, 24 + 19, 3, static_cast<uint32_t>(sf));
    }
    return b;
}

void navframe_seeds() {
    auto seed = [](int kind, int sys, const Bytes& data) {
        Bytes b = {static_cast<uint8_t>(kind + 10 * sys)};
        b.insert(b.end(), data.begin(), data.end());
        char name[32];
        std::snprintf(name, sizeof(name), "gen_%d_%d", kind, sys);
        put("navframe", name, b);
    };
    static const size_t need[10] = {150, 150, 30, 11, 50, 112, 124, 190, 418, 148};
    seed(0, 1, gps_subframes(1));
    seed(0, 16, gps_subframes(2));
    seed(1, 0, gps_subframes(3));
    Bytes alm = gps_subframes(4);
    alm.resize(30);
    seed(2, 1, alm);
    seed(2, 3, alm);
    for (int kind = 3; kind < 10; kind++) seed(kind, 0, body(need[kind], static_cast<uint32_t>(kind)));
    // GLONASS strings 1-5 (string number in bits 1-4 of each 10-byte string + hash)
    Bytes glo = body(50, 7);
    for (int k = 0; k < 5; k++) setbitu(glo.data() + 10 * k, 1, 4, static_cast<uint32_t>(k + 1));
    seed(4, 0, glo);
}

// ---- SBAS message logs, solutions, options ------------------------------------

void sbas_seeds() {
    const gnsstime t0 = t_ref();
    int week;
    const double tow = time2gpst(t0, &week);
    Bytes all;
    const uint8_t pre[3] = {0x53, 0x9A, 0xC6};
    const int types[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 17, 18, 24, 25, 26, 27, 28, 0, 63};
    int k = 0;
    for (int type : types) {
        sbsmsg m{};
        m.week = week;
        m.tow = static_cast<int>(tow) + k;
        m.prn = static_cast<uint8_t>(k % 2 ? 127 : 133);
        Bytes r = body(29, static_cast<uint32_t>(type));
        std::memcpy(m.msg, r.data(), 29);
        setbitu(m.msg, 0, 8, pre[k % 3]);
        setbitu(m.msg, 8, 6, static_cast<uint32_t>(type));
        if (type == 18) setbitu(m.msg, 14, 4, 2), setbitu(m.msg, 18, 4, 0);  // bands, band 0
        if (type == 26) setbitu(m.msg, 14, 4, 0);                          // band 0
        setbitu(m.msg, 226, 6, 0);  // the log holds the 226 message bits, no CRC
        Bytes line = written([&](FILE* fp) { sbsoutmsg(fp, &m); });
        all.insert(all.end(), line.begin(), line.end());
        k++;
    }
    put("sbaslog", "gen_msgs.sbs", all);
}

void sol_seeds() {
    const gnsstime t0 = t_ref();
    for (int form = 0; form < 4; form++) {
        for (int tf = 0; tf < 2; tf++) {
            solopt opt = solopt_default;
            opt.solformat = form;
            opt.timeform = tf;
            opt.timendec = 3;
            opt.degform = tf;
            opt.outvel = tf;
            opt.outheadopt = 1;
            opt.height = form == 0 && tf;
            const double rb[3] = {3512345.0, 778901.0, 5248765.0};
            Bytes b = {1};  // the harness's reader choice: solutions
            Bytes text = written([&](FILE* fp) {
                outsolhead(fp, &opt);
                for (int i = 0; i < 3; i++) {
                    solrec s{};
                    s.time = timeadd(t0, 1.0 * i);
                    s.rr[0] = 3512346.5 + i;
                    s.rr[1] = 778900.25;
                    s.rr[2] = 5248766.75;
                    s.rr[3] = 0.01;
                    s.qr[0] = s.qr[1] = s.qr[2] = 0.0004f;
                    s.qr[3] = 0.0001f;
                    s.type = form == 2;
                    s.stat = static_cast<uint8_t>(i == 0 ? SOLQ_FIX : SOLQ_FLOAT + i - 1);
                    s.ns = 9;
                    s.age = 1.5f;
                    s.ratio = 4.5f;
                    outsol(fp, &s, rb, &opt);
                }
            });
            b.insert(b.end(), text.begin(), text.end());
            put("solread", "gen_sol_" + std::to_string(form) + std::to_string(tf) + ".pos", b);
        }
    }
}

void options_seeds() {
    resetsysopts();
    std::string dir;
    if (plat_mkdtemp(dir, "seedgen.") != 0) return;
    const std::string path = dir + "/o.conf";
    saveopts(path.c_str(), "w", "fuzz seed: defaults", sysopts);
    Bytes b;
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(fp)) != EOF) b.push_back(static_cast<uint8_t>(c));
        std::fclose(fp);
    }
    plat_remove(path.c_str());
    plat_rmdir(dir.c_str());
    put("options", "gen_defaults.conf", b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seedgen <corpus directory>\n");
        return 2;
    }
    root = argv[1];
    rinex_seeds();
    rtcm_seeds();
    ubx_seeds();
    oem4_seeds("novatel", STRFMT_OEM4, 0x12, 28,
               {{43, 4 + 44 * 3}, {140, 4 + 24 * 3}, {7, 224}, {41, 102}, {8, 108}, {287, 48},
                {723, 144}, {973, 48}, {1121, 92}, {1122, 220}, {1127, 52}, {1330, 44}, {1331, 106},
                {1347, 108}, {1696, 196}, {2123, 204}});
    oem4_seeds("unicore", STRFMT_UNICORE, 0xB5, 24,
               {{12, 4 + 40 * 3}, {106, 229}, {107, 144}, {108, 229}, {109, 229}, {110, 229},
                {112, 229}});
    sbp_seeds();
    sbf_seeds();
    skytraq_seeds();
    hemis_seeds();
    javad_seeds();
    binex_seeds();
    nvs_rt17_seeds();
    navframe_seeds();
    sbas_seeds();
    sol_seeds();
    options_seeds();
    return 0;
}
