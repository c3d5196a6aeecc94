#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/options.h"
#include "core/records.h"
#include "core/satellite.h"

namespace {

std::string idof(int sat) {
    char id[8] = "junk";
    satno2id(sat, id);
    return id;
}

// The observation code table, two characters per code in code-number order.
const char* const CODES =
    "1C1P1W1Y1M1N1S1L1E1A1B1X1Z2C2D2S2L2X2P2W2Y2M2N5I5Q5X7I7Q7X6A"
    "6B6C6X6Z6S6L8I8Q8X2I2Q6I6Q3I3Q3X1I1Q5A5B5C9A9B9C9X1D5D5P5Z6E"
    "7D7P7Z8D8P4A4B4X6D6P";

std::string codetext(int code) { return std::string(CODES + 2 * (code - 1), 2); }

// Systems in the order G R E J S C I.
const int SYSTEMS[NSYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_BDS, SYS_IRN};

}  // namespace

// First and last satellite of every system, in numbering order.
TEST(Satellite, NumbersIdsAndSystemsAtRangeEnds) {
    struct Case {
        int sys, prn, sat;
        const char* id;
    } cases[] = {
        {SYS_GPS, 1, 1, "G01"},     {SYS_GPS, 32, 32, "G32"},   {SYS_GLO, 1, 33, "R01"},
        {SYS_GLO, 27, 59, "R27"},   {SYS_GAL, 1, 60, "E01"},    {SYS_GAL, 36, 95, "E36"},
        {SYS_QZS, 193, 96, "J01"},  {SYS_QZS, 202, 105, "J10"}, {SYS_BDS, 1, 106, "C01"},
        {SYS_BDS, 46, 151, "C46"},  {SYS_IRN, 1, 152, "I01"},   {SYS_IRN, 14, 165, "I14"},
        {SYS_SBS, 120, 166, "120"}, {SYS_SBS, 158, 204, "158"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(satno(c.sys, c.prn), c.sat);
        int prn = -1;
        EXPECT_EQ(satsys(c.sat, &prn), c.sys);
        EXPECT_EQ(prn, c.prn);
        EXPECT_EQ(idof(c.sat), c.id);
        EXPECT_EQ(satid2no(c.id), c.sat);
    }
}

// Every satellite number: its system and PRN by the numbering table, and
// back through satno and the id text.
TEST(Satellite, EverySatelliteNumberRoundTrips) {
    struct Range {
        int sys, minprn, maxprn, first;
        char letter;
    } ranges[] = {
        {SYS_GPS, 1, 32, 1, 'G'},     {SYS_GLO, 1, 27, 33, 'R'},  {SYS_GAL, 1, 36, 60, 'E'},
        {SYS_QZS, 193, 202, 96, 'J'}, {SYS_BDS, 1, 46, 106, 'C'}, {SYS_IRN, 1, 14, 152, 'I'},
        {SYS_SBS, 120, 158, 166, 'S'},
    };
    int sat = 1;
    for (const Range& r : ranges) {
        ASSERT_EQ(r.first, sat);
        for (int prn = r.minprn; prn <= r.maxprn; prn++, sat++) {
            int p = -1;
            EXPECT_EQ(satsys(sat, &p), r.sys) << sat;
            EXPECT_EQ(p, prn) << sat;
            EXPECT_EQ(satno(r.sys, prn), sat);
            char want[8];
            if (r.sys == SYS_SBS) {
                snprintf(want, sizeof(want), "%03d", prn);
            } else {
                snprintf(want, sizeof(want), "%c%02d", r.letter, r.sys == SYS_QZS ? prn - 192 : prn);
            }
            EXPECT_EQ(idof(sat), want);
            EXPECT_EQ(satid2no(want), sat) << want;
        }
    }
    EXPECT_EQ(sat, MAXSAT + 1);
}

TEST(Satellite, InvalidNumbersAndSystems) {
    EXPECT_EQ(satno(SYS_GPS, 0), 0);
    EXPECT_EQ(satno(SYS_GPS, -1), 0);
    EXPECT_EQ(satno(SYS_GPS, 33), 0);
    EXPECT_EQ(satno(SYS_GLO, 28), 0);
    EXPECT_EQ(satno(SYS_QZS, 192), 0);
    EXPECT_EQ(satno(SYS_QZS, 1), 0);
    EXPECT_EQ(satno(SYS_SBS, 159), 0);
    EXPECT_EQ(satno(SYS_GPS | SYS_GLO, 1), 0);  // not a single system bit
    EXPECT_EQ(satno(0x80, 1), 0);
    for (int sat : {0, -1, 205, 1000}) {
        int prn = 7;
        EXPECT_EQ(satsys(sat, &prn), SYS_NONE) << sat;
        EXPECT_EQ(prn, 0) << sat;
        EXPECT_EQ(idof(sat), "") << sat;
    }
    EXPECT_EQ(satsys(5, nullptr), SYS_GPS);
}

// The system index of each single system bit is its place in SYSBITS; any
// other value (none, several systems, out of range) has none.
TEST(Satellite, SystemIndexOfEveryValue) {
    for (int sys = -300; sys <= 300; sys++) {
        int want = -1;
        for (int i = 0; i < NSYS; i++) {
            if (SYSBITS[i] == sys) want = i;
        }
        EXPECT_EQ(sys2idx(sys), want) << sys;
    }
    EXPECT_EQ(sys2idx(1 << 30), -1);
    EXPECT_EQ(sys2idx(-2147483647 - 1), -1);
}

TEST(Satellite, IdTexts) {
    struct Case {
        const char* id;
        int sat;
    } cases[] = {
        {"120", 166}, {"193", 96}, {"40", 0},   {"5", 5},     {"S20", 166}, {"S58", 204},
        {"S19", 0},   {"R27", 59}, {"R28", 0},  {"X01", 0},   {"J01", 96},  {"J11", 0},
        {"C46", 151}, {"I14", 165}, {"G00", 0}, {"G-1", 0},   {"G", 0},     {"", 0},
        {"99999999999999999999", 0}, {"G99999999999999999999", 0}, {"E05", 64},
    };
    for (const Case& c : cases) EXPECT_EQ(satid2no(c.id), c.sat) << c.id;
    EXPECT_EQ(satid2no(nullptr), 0);
}

TEST(Satellite, CodeTextsRoundTrip) {
    for (int i = 1; i <= MAXCODE; i++) {
        std::string obs = codetext(i);
        EXPECT_EQ(code2obs(static_cast<uint8_t>(i)), obs) << i;
        EXPECT_EQ(obs2code(obs.c_str()), i) << obs;
    }
    EXPECT_STREQ(code2obs(0), "");
    EXPECT_STREQ(code2obs(71), "");
    EXPECT_STREQ(code2obs(255), "");
    EXPECT_EQ(obs2code(""), 0);
    EXPECT_EQ(obs2code("1"), 0);
    EXPECT_EQ(obs2code("ZZ"), 0);
    EXPECT_EQ(obs2code("1CX"), 0);  // the whole text must equal a code
    EXPECT_EQ(obs2code("2W "), 0);
    EXPECT_EQ(obs2code(nullptr), 0);
}

// Every code of every system against the frequency-index table by band digit.
TEST(Satellite, FrequencyIndexes) {
    const int idx[NSYS][9] = {
        // band 1   2   3   4   5   6   7   8   9
        {0, 1, -1, -1, 2, -1, -1, -1, -1},   // GPS
        {0, 1, 2, 0, -1, 1, -1, -1, -1},     // GLONASS
        {0, -1, -1, -1, 2, 3, 1, 4, -1},     // Galileo
        {0, 1, -1, -1, 2, 3, -1, -1, -1},    // QZSS
        {0, -1, -1, -1, 1, -1, -1, -1, -1},  // SBAS
        {4, 0, -1, -1, 2, 3, 1, 5, -1},      // BeiDou
        {2, -1, -1, -1, 0, -1, -1, -1, 1},   // NavIC
    };
    for (int s = 0; s < NSYS; s++) {
        for (int code = 1; code <= MAXCODE; code++) {
            int band = codetext(code)[0] - '0';
            EXPECT_EQ(code2idx(SYSTEMS[s], static_cast<uint8_t>(code)), idx[s][band - 1])
                << SYSCODES[s] << " " << codetext(code);
        }
    }
    EXPECT_EQ(code2idx(SYS_GPS, 0), -1);
    EXPECT_EQ(code2idx(SYS_GPS, 71), -1);
    EXPECT_EQ(code2idx(SYS_GPS | SYS_GAL, CODE_L1C), -1);
    EXPECT_EQ(code2idx(0, CODE_L1C), -1);
}

// Every code of every system against the carrier table (MHz by band digit);
// the two GLONASS channel bands follow 1602 + 0.5625 k and 1246 + 0.4375 k.
TEST(Satellite, CarrierFrequencies) {
    const double mhz[NSYS][9] = {
        {1575.42, 1227.60, 0, 0, 1176.45, 0, 0, 0, 0},                        // GPS
        {-1, -2, 1202.025, 1600.995, 0, 1248.06, 0, 0, 0},                    // GLONASS
        {1575.42, 0, 0, 0, 1176.45, 1278.75, 1207.14, 1191.795, 0},           // Galileo
        {1575.42, 1227.60, 0, 0, 1176.45, 1278.75, 0, 0, 0},                  // QZSS
        {1575.42, 0, 0, 0, 1176.45, 0, 0, 0, 0},                              // SBAS
        {1575.42, 1561.098, 0, 0, 1176.45, 1268.52, 1207.14, 1191.795, 0},    // BeiDou
        {1575.42, 0, 0, 0, 1176.45, 0, 0, 0, 2492.028},                       // NavIC
    };
    for (int s = 0; s < NSYS; s++) {
        for (int code = 1; code <= MAXCODE; code++) {
            int band = codetext(code)[0] - '0';
            for (int k = -8; k <= 7; k++) {
                double want = mhz[s][band - 1];
                if (want == -1) want = k >= -7 && k <= 6 ? 1602.0 + 0.5625 * k : 0.0;
                if (want == -2) want = k >= -7 && k <= 6 ? 1246.0 + 0.4375 * k : 0.0;
                ASSERT_NEAR(code2freq(SYSTEMS[s], static_cast<uint8_t>(code), k), want * 1e6, 1e-3)
                    << SYSCODES[s] << " " << codetext(code) << " k=" << k;
            }
        }
    }
    EXPECT_NEAR(code2freq(SYS_GLO, CODE_L1C, -7), 1598.0625e6, 1e-3);
    EXPECT_NEAR(code2freq(SYS_GLO, CODE_L1C, 6), 1605.375e6, 1e-3);
    EXPECT_EQ(code2freq(SYS_GPS, 0, 0), 0.0);
    EXPECT_EQ(code2freq(SYS_GPS, 71, 0), 0.0);
    EXPECT_EQ(code2freq(0, CODE_L1C, 0), 0.0);
}

TEST(Satellite, SatelliteFrequencyTakesGlonassChannel) {
    navset* nav = new navset{};
    const int r05 = satno(SYS_GLO, 5), r06 = satno(SYS_GLO, 6), r07 = satno(SYS_GLO, 7);
    gephrec g{};
    g.sat = r05;
    g.frq = -3;
    nav->geph.push_back(g);
    g.frq = 2;  // a later record of the same satellite is not used
    nav->geph.push_back(g);
    nav->glo_fcn[5 - 1] = 8 + 4;  // ephemeris comes first
    nav->glo_fcn[6 - 1] = 1;      // channel -7

    EXPECT_NEAR(sat2freq(r05, CODE_L1C, nav), 1602e6 - 3 * 562.5e3, 1e-3);
    EXPECT_NEAR(sat2freq(r05, CODE_L2P, nav), 1246e6 - 3 * 437.5e3, 1e-3);
    EXPECT_NEAR(sat2freq(r06, CODE_L1C, nav), 1598.0625e6, 1e-3);
    EXPECT_EQ(sat2freq(r07, CODE_L1C, nav), 0.0);  // channel unknown
    EXPECT_NEAR(sat2freq(r07, CODE_L3I, nav), 1202.025e6, 1e-3);
    EXPECT_EQ(sat2freq(r05, CODE_L1C, nullptr), 0.0);
    EXPECT_NEAR(sat2freq(r05, CODE_L4A, nullptr), 1600.995e6, 1e-3);
    EXPECT_NEAR(sat2freq(satno(SYS_GPS, 3), CODE_L2W, nullptr), 1227.6e6, 1e-3);
    EXPECT_NEAR(sat2freq(satno(SYS_BDS, 3), CODE_L2I, nav), 1561.098e6, 1e-3);
    EXPECT_EQ(sat2freq(0, CODE_L1C, nav), 0.0);
    EXPECT_EQ(sat2freq(205, CODE_L1C, nav), 0.0);
    delete nav;
}

// The channels of all slots at once give sat2freq's frequencies: first
// ephemeris record of a slot, else the channel table, else unknown (also a
// record of another system or an empty one in between).
TEST(Satellite, GloChannelsGiveSat2freqsFrequencies) {
    navset* nav = new navset{};
    gephrec g{};
    g.sat = satno(SYS_GLO, 5);
    g.frq = -3;
    nav->geph.push_back(g);
    g.sat = 0;
    g.frq = 4;
    nav->geph.push_back(g);
    g.sat = satno(SYS_GLO, 5);
    g.frq = 2;  // a later record of the same slot is not used
    nav->geph.push_back(g);
    g.sat = satno(SYS_GLO, 27);
    g.frq = 6;
    nav->geph.push_back(g);
    g.sat = satno(SYS_GPS, 9);  // not a GLONASS slot
    nav->geph.push_back(g);
    nav->glo_fcn[5 - 1] = 8 + 4;  // the ephemeris comes first
    nav->glo_fcn[6 - 1] = 1;      // channel -7
    nav->glo_fcn[9 - 1] = 8 + 6;  // channel 6

    int fcn[NSATGLO];
    glo_channels(nav, fcn);
    EXPECT_EQ(fcn[5 - 1], -3);
    EXPECT_EQ(fcn[6 - 1], -7);
    EXPECT_EQ(fcn[9 - 1], 6);
    EXPECT_EQ(fcn[27 - 1], 6);
    EXPECT_EQ(fcn[7 - 1], 99);
    for (int prn = 1; prn <= NSATGLO; prn++) {
        for (uint8_t code : {CODE_L1C, CODE_L2P, CODE_L3I}) {
            EXPECT_EQ(code2freq(SYS_GLO, code, fcn[prn - 1]), sat2freq(satno(SYS_GLO, prn), code, nav))
                << prn << " " << int(code);
        }
    }
    glo_channels(nullptr, fcn);
    for (int f : fcn) EXPECT_EQ(f, 99);
    delete nav;
}

// Every code of every system against the default priority cells: 14 for the
// first attribute of its frequency index's cell, one less for each next, 0
// when absent.
TEST(Satellite, DefaultCodePriorityTable) {
    const char* const cells[NSYS][6] = {
        {"CPYWMNSLX", "CPYWMNDLSX", "IQX", "", "", ""},          // GPS
        {"CPABX", "CPABX", "IQX", "", "", ""},                   // GLONASS
        {"CABXZ", "XIQ", "XIQ", "ABCXZ", "IQX", ""},             // Galileo
        {"CLSXZBE", "LSX", "IQXDPZ", "LSXEZ", "", ""},           // QZSS
        {"C", "IQX", "", "", "", ""},                            // SBAS
        {"IQX", "IQXDPZ", "DPX", "IQXDPZA", "DPXSLZAN", "DPX"},  // BeiDou
        {"ABCX", "ABCX", "DPX", "", "", ""},                     // NavIC
    };
    std::set<std::string> reached;  // system, index and letter of each cell letter met
    for (int s = 0; s < NSYS; s++) {
        for (int code = 1; code <= MAXCODE; code++) {
            int j = code2idx(SYSTEMS[s], static_cast<uint8_t>(code));
            int want = 0;
            if (j >= 0) {
                const char* at = std::strchr(cells[s][j], codetext(code)[1]);
                if (at) {
                    want = 14 - static_cast<int>(at - cells[s][j]);
                    reached.insert(std::string{SYSCODES[s], char('0' + j), *at});
                }
            }
            EXPECT_EQ(getcodepri(SYSTEMS[s], static_cast<uint8_t>(code), nullptr), want)
                << SYSCODES[s] << " " << codetext(code);
        }
    }
    // Every letter of every cell was checked through some code.
    size_t letters = 0;
    for (auto& row : cells)
        for (const char* c : row) letters += std::strlen(c);
    EXPECT_EQ(reached.size(), letters);
}

TEST(Satellite, CodePrioritiesAndSelectionWords) {
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1C, nullptr), 14);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1X, nullptr), 6);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1Q, nullptr), 0);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1C, ""), 14);
    EXPECT_EQ(getcodepri(SYS_BDS, CODE_L1D, nullptr), 14);  // BeiDou band 1 is index 4
    EXPECT_EQ(getcodepri(SYS_BDS, CODE_L8X, nullptr), 12);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L6C, nullptr), 0);   // no such band
    EXPECT_EQ(getcodepri(SYS_GPS, 0, nullptr), 0);
    EXPECT_EQ(getcodepri(SYS_GPS | SYS_GLO, CODE_L1C, nullptr), 0);

    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1W, "-GL1W"), 15);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1C, "-GL1W"), 0);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L2W, "-GL1W"), 11);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1P, "-GL1C -GL1P"), 0);  // first word of a band decides
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1P, "-RL1C -EL1C -GL2X"), 13);  // other systems/bands
    EXPECT_EQ(getcodepri(SYS_GLO, CODE_L1P, "-GL1C -RL1P=0.25"), 15);
    EXPECT_EQ(getcodepri(SYS_BDS, CODE_L2I, "-EPHALL -CL2I"), 15);
}

TEST(Satellite, SetCodePriorityChangesChosenSystems) {
    setcodepri(SYS_GPS | SYS_GAL, 0, "XC");
    setcodepri(SYS_GPS, 6, "C");  // no such index: ignored
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1X, nullptr), 14);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1C, nullptr), 13);
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1P, nullptr), 0);
    EXPECT_EQ(getcodepri(SYS_GAL, CODE_L1X, nullptr), 14);
    EXPECT_EQ(getcodepri(SYS_GLO, CODE_L1C, nullptr), 14);  // untouched
    setcodepri(SYS_GPS, 0, "CPYWMNSLXABCDEFGHIJ");        // cut to 15 letters
    EXPECT_EQ(std::string(codepris[0][0]), "CPYWMNSLXABCDEF");
    setcodepri(SYS_GPS, 0, "CPYWMNSLX");
    setcodepri(SYS_GAL, 0, "CABXZ");
    EXPECT_EQ(getcodepri(SYS_GPS, CODE_L1X, nullptr), 6);
}

TEST(Satellite, ExclusionWithoutOptions) {
    const int gps = satno(SYS_GPS, 1), glo = satno(SYS_GLO, 1), qzs = satno(SYS_QZS, 193);
    struct Case {
        int sat, svh;
        double var;
        int excl;
    } cases[] = {
        {gps, 0, 1.0, 0},     {gps, -1, 1.0, 1},   {gps, 1, 1.0, 1},     {gps, 0x20, 1.0, 1},
        {qzs, 1, 1.0, 0},     {qzs, 2, 1.0, 1},    {glo, 1, 1.0, 1},     {glo, 8, 1.0, 1},
        {glo, 4, 1.0, 1},     {glo, 6, 1.0, 0},    {glo, 2, 1.0, 0},     {glo, 0x10, 1.0, 0},
        {gps, 0, 90000.0, 0}, {gps, 0, 90000.1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(satexclude(c.sat, c.var, c.svh, nullptr), c.excl)
            << c.sat << " svh=" << c.svh << " var=" << c.var;
    }
}

TEST(Satellite, ExclusionWithOptionsInOrder) {
    prcopt opt = prcopt_default;  // GPS, GLONASS, Galileo
    const int gps = satno(SYS_GPS, 1), bds = satno(SYS_BDS, 1), gal = satno(SYS_GAL, 2);
    EXPECT_EQ(satexclude(gps, 1.0, 0, &opt), 0);
    EXPECT_EQ(satexclude(bds, 1.0, 0, &opt), 1);  // system not selected
    EXPECT_EQ(satexclude(0, 1.0, 0, &opt), 1);
    EXPECT_EQ(satexclude(205, 1.0, 0, &opt), 1);
    opt.satexcl[gps - 1] = 1;
    EXPECT_EQ(satexclude(gps, 1.0, 0, &opt), 1);
    opt.satexcl[bds - 1] = 2;  // forced in: system, health and variance skipped
    EXPECT_EQ(satexclude(bds, 1e9, 1, &opt), 0);
    EXPECT_EQ(satexclude(bds, 1.0, -1, &opt), 1);  // no ephemeris still excludes
    EXPECT_EQ(satexclude(gal, 1e6, 0, &opt), 1);
}

TEST(Satellite, SnrMaskInterpolatesBetweenBins) {
    snrmask mask{};
    mask.ena[0] = 1;
    for (int k = 0; k < 9; k++) mask.mask[1][k] = 10.0 * (k + 1);  // 10 at 5 deg ... 90 at 85 deg
    struct Case {
        double eldeg, thres;
    } cases[] = {
        {-10.0, 10.0}, {0.0, 10.0}, {5.0, 10.0}, {10.0, 15.0}, {47.0, 52.0},
        {80.0, 85.0}, {85.0, 90.0}, {90.0, 90.0},
    };
    for (const Case& c : cases) {
        double el = c.eldeg * D2R;
        EXPECT_EQ(testsnr(0, 1, el, c.thres - 0.01, &mask), 1) << c.eldeg;
        EXPECT_EQ(testsnr(0, 1, el, c.thres + 0.01, &mask), 0) << c.eldeg;
    }
    EXPECT_EQ(testsnr(0, 1, 5.0 * D2R, 10.0, &mask), 0);  // strictly below only
    EXPECT_EQ(testsnr(1, 1, 5.0 * D2R, 0.0, &mask), 0);   // base mask off
    EXPECT_EQ(testsnr(0, 4, 5.0 * D2R, 0.0, &mask), 0);   // index outside 0-3
    EXPECT_EQ(testsnr(0, -1, 5.0 * D2R, 0.0, &mask), 0);
    EXPECT_EQ(testsnr(0, 1, NAN, 5.0, &mask), 1);         // held at bin 0
    EXPECT_EQ(testsnr(0, 1, 5.0 * D2R, 0.0, nullptr), 0);
}
