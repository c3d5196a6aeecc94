// RINEX observation records: type-to-slot maps and epochs.
#include "rinex/rinex_obs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/records.h"
#include "rinex_testutil.h"
#include "core/satellite.h"
#include "core/timesys.h"

using rnxtest::hl;
using rnxtest::textfile;

namespace {

std::string version_line(const char* ver, char sys = 'M') {
    char s[61];
    snprintf(s, sizeof(s), "%9s%11s%-20s%c", ver, "", "OBSERVATION DATA", sys);
    return hl(s, "RINEX VERSION / TYPE");
}

const std::string eoh = hl("", "END OF HEADER");

// One observation field: F14.3, loss-of-lock and strength digits.
std::string fld(double v, int lli = -1, int ssi = -1) {
    char s[20];
    snprintf(s, sizeof(s), "%14.3f%c%c", v, lli < 0 ? ' ' : '0' + lli, ssi < 0 ? ' ' : '0' + ssi);
    return s;
}
const std::string blank(16, ' ');

// A stream that cannot be rewound, holding text (at most a pipe's buffer).
FILE* pipefile(const std::string& text) {
    int fd[2];
    if (pipe(fd)) return nullptr;
    bool ok = write(fd[1], text.data(), text.size()) == (ssize_t)text.size();
    close(fd[1]);
    if (!ok) {
        close(fd[0]);
        return nullptr;
    }
    return fdopen(fd[0], "r");
}

// An open body: header read, stream at the first body line.
struct body {
    FILE* fp = nullptr;
    double ver = 0;
    char type = 0;
    int sys = 0, tsys = 0, flag = -1;
    obstypetab tobs{};
    stainfo sta{};
    std::vector<obsrec> data = std::vector<obsrec>(MAXOBS);
    std::string opt;

    explicit body(const std::string& text, const char* o = "", bool piped = false) : opt(o) {
        fp = piped ? pipefile(text) : textfile(text);
        EXPECT_EQ(readrnxh(fp, &ver, &type, &sys, &tsys, &tobs, nullptr, &sta, 0), 1);
    }
    ~body() { fclose(fp); }
    int next() {
        return readrnxobsb(fp, opt.c_str(), ver, &tsys, &tobs, &flag, data.data(), &sta);
    }
};

typeslotmap map_of(const std::vector<const char*>& types, const char* opt = "") {
    char list[MAXOBSTYPE][4] = {};
    for (size_t i = 0; i < types.size(); i++) snprintf(list[i], 4, "%s", types[i]);
    typeslotmap m;
    set_index(SYS_GPS, opt, list, &m);
    return m;
}

}  // namespace

TEST(RinexObs, SlotsFollowCodePriorities) {
    // GPS band 1 "CPYWMNSLX": C (14) before W (11); band 2 has only W here.
    typeslotmap m = map_of({"C1C", "L1C", "C1W", "L1W", "C2W", "L2W"});
    int expect[] = {0, 0, 4, 4, 1, 1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(m.slot[i], expect[i]) << i;
    EXPECT_EQ(m.kind[1], 1);
    EXPECT_EQ(m.code[4], CODE_L2W);

    // A selection word makes 1W the only wanted band-1 signal.
    typeslotmap w = map_of({"C1C", "L1C", "C1W", "L1W", "C2W", "L2W"}, "-GL1W");
    int expect_w[] = {-1, -1, 0, 0, 1, 1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(w.slot[i], expect_w[i]) << i;

    // A phase shift applies to the phase of that code only.
    typeslotmap s = map_of({"C1C", "L1C", "D1C", "S1C", "L2W"}, "-GL1C=0.25");
    EXPECT_EQ(s.shift[1], 0.25);
    EXPECT_EQ(s.shift[0], 0.0);
    EXPECT_EQ(s.shift[2], 0.0);
    EXPECT_EQ(s.shift[4], 0.0);

    // The code of a shift word is read as the code of a selection word is,
    // blanks after the L skipped: "-GL 1C=0.25" made 1C the only wanted
    // band-1 signal but left its phases unshifted. A blank before the
    // equals sign ends the word as a selection word only.
    struct {
        const char* opt;
        double shift;
    } words[] = {{"-GL 1C=0.25", 0.25}, {"-GL\t1C=0.5", 0.5}, {"-GL1C= 0.25", 0.25},
                 {"-GL1C =0.25", 0.0}};
    for (const auto& w : words) {
        typeslotmap n = map_of({"C1C", "L1C", "C1W", "L1W"}, w.opt);
        EXPECT_EQ(n.shift[1], w.shift) << w.opt;
        EXPECT_EQ(n.shift[3], 0.0) << w.opt;
        EXPECT_EQ(n.slot[1], 0) << w.opt;
        EXPECT_EQ(n.slot[3], -1) << w.opt;  // 1W not wanted
    }

    // A shift that is no finite number is no shift: "-GL1C=inf" or "=nan"
    // turned every L1C phase into "nan" in the converted file; a later
    // word still overrides an earlier one.
    for (const char* o : {"-GL1C=inf", "-GL1C=nan", "-GL1C=-INF", "-GL1C=0.5 -GL1C=nan"}) {
        typeslotmap n = map_of({"C1C", "L1C"}, o);
        EXPECT_EQ(n.shift[1], strstr(o, "0.5") ? 0.5 : 0.0) << o;
    }
}

TEST(RinexObs, Rinex3EpochValues) {
    std::string text = version_line("3.04") +
                       hl("G    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES") +
                       hl("E    2 C1C L1C", "SYS / # / OBS TYPES") + eoh +
                       "> 2020 06 25 12 30 15.5000000  0  4\n" +
                       "G05" + fld(23332073.875, -1, 7) + fld(122610995.213, 5, 8) +
                       fld(-1234.567) + fld(45.25) + "\n" +
                       "E11" + fld(25000000.125) + "\n" +
                       "J01" + fld(1.0) + "\n"  // no QZSS types: a record without data
                       "X01" + fld(1.0) + "\n";  // unknown satellite: skipped
    body b(text, "-GL1C=0.25");
    ASSERT_EQ(b.next(), 3);
    EXPECT_EQ(b.flag, 0);
    const obsrec& g = b.data[0];
    double ep[] = {2020, 6, 25, 12, 30, 15.5};
    gnsstime t = epoch2time(ep);
    EXPECT_EQ(g.time.time, t.time);
    EXPECT_EQ(g.time.sec, 0.5);
    EXPECT_EQ(g.sat, satno(SYS_GPS, 5));
    EXPECT_EQ(g.code[0], CODE_L1C);
    EXPECT_EQ(g.pr[0], 23332073.875);
    EXPECT_EQ(g.prstd[0], 7);
    EXPECT_EQ(g.cp[0], 122610995.213 + 0.25);
    EXPECT_EQ(g.lli[0], 5);  // slip and BOC tracking
    EXPECT_EQ(g.cpstd[0], 8);
    EXPECT_EQ(g.dop[0], (float)-1234.567);
    EXPECT_EQ(g.snr[0], 45250);
    for (int j = 1; j < NSLOT; j++) EXPECT_EQ(g.code[j], 0);
    EXPECT_EQ(b.data[1].sat, satno(SYS_GAL, 11));
    EXPECT_EQ(b.data[1].pr[0], 25000000.125);
    EXPECT_EQ(b.data[2].sat, satno(SYS_QZS, 193));
    for (int j = 0; j < NSLOT; j++) EXPECT_EQ(b.data[2].code[j], 0);
    EXPECT_EQ(b.next(), -1);
}

// A phase shift moved a blank phase field to the shift itself: a satellite
// without its L1C phase was read with a carrier phase of 0.25 cycles, which
// the converter wrote out and halvern took as a measurement. A missing
// phase stays missing; present ones, of any sign, get the shift.
TEST(RinexObs, PhaseShiftLeavesAMissingPhaseMissing) {
    for (const char* ver : {"3.04", "2.11"}) {
        const bool v3 = ver[0] == '3';
        std::string text =
            v3 ? version_line(ver) + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + eoh +
                     "> 2020 06 25 12 30 15.0000000  0  3\n" + "G05" + fld(2.2e7) + blank + "\n" +
                     "G06" + fld(2.3e7) + fld(-1.5e6) + "\n" + "G07" + fld(2.4e7) +
                     blank.substr(0, 14) + "1 \n"
               : version_line(ver, 'G') + hl("     2    C1    L1", "# / TYPES OF OBSERV") + eoh +
                     " 20  6 25 12 30 15.0000000  0  3G05G06G07\n" + fld(2.2e7) + blank + "\n" +
                     fld(2.3e7) + fld(-1.5e6) + "\n" + fld(2.4e7) + blank.substr(0, 14) + "1 \n";
        body b(text, "-GL1C=0.25");
        ASSERT_EQ(b.next(), 3) << ver;
        EXPECT_EQ(b.data[0].pr[0], 2.2e7) << ver;
        EXPECT_EQ(b.data[0].cp[0], 0.0) << ver;
        EXPECT_EQ(b.data[1].cp[0], -1.5e6 + 0.25) << ver;
        // a loss-of-lock digit alone: the slip is kept, the phase stays 0
        EXPECT_EQ(b.data[2].cp[0], 0.0) << ver;
        EXPECT_EQ(b.data[2].lli[0], 1) << ver;
    }
}

// An observation field of "nan", "inf" or an overflowing number was kept:
// the converter wrote "nan" into its RINEX output and one such pseudorange
// left halvern with no solution for the whole file. It reads as a blank
// field (no observation); the satellite's other values stay.
TEST(RinexObs, FieldsThatAreNoNumbersAreBlank) {
    for (const char* bad : {"nan", "-inf", "1.0D+400", "0x1p24", "23332073.875x"}) {
        char f[20];
        snprintf(f, sizeof(f), "%14s 7", bad);
        std::string text = version_line("3.04") + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") +
                           eoh + "> 2020 06 25 12 30 15.5000000  0  1\n" + "G05" + f +
                           fld(122610995.213, 0, 8) + "\n";
        body b(text);
        ASSERT_EQ(b.next(), 1) << bad;
        EXPECT_EQ(b.data[0].pr[0], 0.0) << bad;
        EXPECT_EQ(b.data[0].cp[0], 122610995.213) << bad;
    }
}

TEST(RinexObs, ScaleFactorsDivideTheStoredValues) {
    // "SYS / SCALE FACTOR": A1,1X,I4,2X,I2,12(1X,A3), continuation lines
    // 10X,12(1X,A3); a count of 0 gives every type of the system. The values
    // below are those of the first test times the factor.
    std::string text =
        version_line("3.04") +
        hl("G   16 C1C L1C D1C S1C C1W L1W C2W L2W C2L L2L C5Q L5Q D2W", "SYS / # / OBS TYPES") +
        hl("       S2W D5Q S5Q", "SYS / # / OBS TYPES") + hl("E    2 C1C L1C", "SYS / # / OBS TYPES") +
        hl("G   10  13 L1C L1W L2W L2L L5Q D1C D2W D5Q S1C S2W S5Q C1W", "SYS / SCALE FACTOR") +
        hl("           C2W", "SYS / SCALE FACTOR") +
        hl("E  100   0", "SYS / SCALE FACTOR") + eoh +
        "> 2020 06 25 12 30 15.5000000  0  2\n" + "G05" + fld(23332073.875) +
        fld(1226109952.13, 0, 8) + fld(-12345.67) + fld(452.5) + fld(233320738.75) + blank +
        fld(233320832.05) + "\n" + "E11" + fld(2500000012.5) + fld(1234567.8) + "\n";
    body b(text);
    ASSERT_EQ(b.next(), 2);
    const obsrec& g = b.data[0];
    EXPECT_EQ(g.pr[0], 23332073.875);  // C1C not listed: as stored
    EXPECT_NEAR(g.cp[0], 122610995.213, 1e-6);
    EXPECT_EQ(g.cpstd[0], 8);
    EXPECT_NEAR(g.dop[0], -1234.567, 1e-3);
    EXPECT_EQ(g.snr[0], 45250);
    auto slot = [](const obsrec& o, uint8_t code) {
        for (int j = 0; j < NSLOT; j++) {
            if (o.code[j] == code) return j;
        }
        return -1;
    };
    const int w1 = slot(g, CODE_L1W), w2 = slot(g, CODE_L2W);  // slots of C1W and C2W
    ASSERT_GE(w1, 0);
    ASSERT_GE(w2, 0);
    EXPECT_NEAR(g.pr[w1], 23332073.875, 1e-6);
    EXPECT_NEAR(g.pr[w2], 23332083.205, 1e-6);  // from the continuation line
    EXPECT_NEAR(b.data[1].pr[0], 25000000.125, 1e-6);
    EXPECT_NEAR(b.data[1].cp[0], 12345.678, 1e-9);

    // A factor of 1 leaves the values as they are.
    std::string again = version_line("3.04") + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") +
                        hl("G    1   0", "SYS / SCALE FACTOR") + eoh +
                        "> 2020 06 25 00 00 00.0000000  0  1\n" + "G01" + fld(2e7) +
                        fld(1.05e8) + "\n";
    body c(again);
    ASSERT_EQ(c.next(), 1);
    EXPECT_EQ(c.data[0].pr[0], 2e7);
    EXPECT_EQ(c.data[0].cp[0], 1.05e8);

    // 3.02 names BeiDou's B1 with band 1 (C1I, L1I) in both lines: the
    // factor of L1I is that of the phase read as L2I.
    std::string b302 = version_line("3.02") + hl("C    2 C1I L1I", "SYS / # / OBS TYPES") +
                       hl("C   10   1 L1I", "SYS / SCALE FACTOR") + eoh +
                       "> 2020 06 25 00 00 00.0000000  0  1\n" + "C11" + fld(2.2e7) +
                       fld(1.15e9) + "\n";
    body d(b302);
    ASSERT_EQ(d.next(), 1);
    const int b1 = slot(d.data[0], CODE_L2I);
    ASSERT_GE(b1, 0);
    EXPECT_EQ(d.data[0].pr[b1], 2.2e7);
    EXPECT_EQ(d.data[0].cp[b1], 1.15e8);
}

TEST(RinexObs, Rinex2ScaleFactorsDivideTheStoredValues) {
    // "OBS SCALE FACTOR" (RINEX 2): 2I6,8(4X,A2), continuation lines with
    // the label; a count of 0 or blank gives every type. 7 types: each
    // satellite has a continuation line, and the factor of L1 comes from the
    // record's continuation line. A factor given in the body (event flag 4)
    // after a new type list applies to the epochs after it; the new list
    // starts without the old factors.
    std::string text =
        version_line("2.11") +
        hl("     7    C1    P1    L1    L2    P2    D1    S1", "# / TYPES OF OBSERV") +
        hl("    10     9    L2    P2    D1    C2    L5    C5    S5    D2", "OBS SCALE FACTOR") +
        hl("                L1", "OBS SCALE FACTOR") +
        hl("   100     1    S1", "OBS SCALE FACTOR") + eoh +
        " 20  6 25  0  0  0.0000000  0  2G05R07\n" + fld(23332073.875) + fld(23332074.125) +
        fld(1226109952.13, 0, 8) + fld(955408456.25) + fld(233320832.05) + "\n" +
        fld(-12345.67) + fld(4525.0) + "\n" + fld(21000000.5) + blank + fld(1100000001.5) +
        "\n" + blank + fld(4100.0) + "\n" + "                            4  2\n" +
        hl("     3    C1    L1    S1", "# / TYPES OF OBSERV") +
        hl("     0     0", "OBS SCALE FACTOR") +  // a factor 0 divides nothing
        " 20  6 25  0  0 30.0000000  0  1G05\n" + fld(23332073.875) + fld(122610995.213) +
        fld(45.25) + "\n" + "                            4  1\n" + hl("    10", "OBS SCALE FACTOR") +
        " 20  6 25  0  1  0.0000000  0  1G05\n" + fld(233320738.75) + fld(1226109952.13) +
        fld(452.5) + "\n";
    body b(text);
    ASSERT_EQ(b.next(), 2);
    const obsrec& g = b.data[0];
    EXPECT_EQ(g.pr[0], 23332073.875);  // C1 not listed: as stored
    EXPECT_EQ(g.pr[4], 23332074.125);  // P1 beside it, neither
    EXPECT_NEAR(g.cp[0], 122610995.213, 1e-6);
    EXPECT_EQ(g.cpstd[0], 8);
    EXPECT_NEAR(g.cp[1], 95540845.625, 1e-6);
    EXPECT_NEAR(g.pr[1], 23332083.205, 1e-6);
    EXPECT_NEAR(g.dop[0], -1234.567, 1e-3);
    EXPECT_EQ(g.snr[0], 45250);
    const obsrec& r = b.data[1];
    EXPECT_EQ(r.pr[0], 21000000.5);
    EXPECT_NEAR(r.cp[0], 110000000.15, 1e-6);
    EXPECT_EQ(r.snr[0], 41000);
    ASSERT_EQ(b.next(), 0);  // the header records
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].pr[0], 23332073.875);
    EXPECT_EQ(b.data[0].cp[0], 122610995.213);
    EXPECT_EQ(b.data[0].snr[0], 45250);
    ASSERT_EQ(b.next(), 0);
    ASSERT_EQ(b.next(), 1);  // a count left blank: every type
    EXPECT_NEAR(b.data[0].pr[0], 23332073.875, 1e-6);
    EXPECT_NEAR(b.data[0].cp[0], 122610995.213, 1e-6);
    EXPECT_EQ(b.data[0].snr[0], 45250);
}

TEST(RinexObs, Rinex2ScaleFactorGoesByTheFilesOwnTypeName) {
    // In RINEX 2.12 both C2 and P2 are GPS C2W; a factor of 10 for P2 is no
    // factor of C2, stored as is. Whichever of the two fills the L2 slot,
    // its value is the true one (C2 23332073.875, P2 233320832.05 / 10).
    for (const char* types : {"     3    C2    P2    L1", "     3    P2    C2    L1"}) {
        const bool c2first = types[10] == 'C';
        const std::string c2 = fld(23332073.875), p2 = fld(233320832.05);
        std::string text = version_line("2.12") + hl(types, "# / TYPES OF OBSERV") +
                           hl("    10     1    P2", "OBS SCALE FACTOR") + eoh +
                           " 20  6 25  0  0  0.0000000  0  1G05\n" + (c2first ? c2 + p2 : p2 + c2) +
                           fld(122610995.213) + "\n";
        body b(text);
        ASSERT_EQ(b.next(), 1) << types;
        const double pr = b.data[0].pr[1];
        EXPECT_TRUE(std::fabs(pr - 23332073.875) < 1e-6 || std::fabs(pr - 23332083.205) < 1e-6)
            << types << ": " << std::fixed << pr;
        EXPECT_NEAR(b.data[0].cp[0], 122610995.213, 1e-6) << types;
    }
}

TEST(RinexObs, Rinex2ScaleFactorsBeforeTheTypeList) {
    // A header's records stand in any order: factors given before its type
    // list apply to it in their order (100 for every type, then 10 for L1).
    std::string text = version_line("2.11") + hl("   100     0", "OBS SCALE FACTOR") +
                       hl("    10     1    L1", "OBS SCALE FACTOR") +
                       hl("     3    C1    L1    S1", "# / TYPES OF OBSERV") + eoh +
                       " 20  6 25  0  0  0.0000000  0  1G05\n" + fld(2333207387.5) +
                       fld(1226109952.13) + fld(4525.0) + "\n";
    body b(text);
    ASSERT_EQ(b.next(), 1);
    EXPECT_NEAR(b.data[0].pr[0], 23332073.875, 1e-6);
    EXPECT_NEAR(b.data[0].cp[0], 122610995.213, 1e-6);
    EXPECT_EQ(b.data[0].snr[0], 45250);
}

TEST(RinexObs, Rinex2WavelengthFactorsGiveTheHalfCycleFlag) {
    // "WAVELENGTH FACT L1/2" 2I6,I6,7(3X,A1,I2): factor 2 means half-cycle
    // ambiguities; in RINEX 2 loss-of-lock bit 1 marks an observation with
    // the opposite factor. The records carry bit 1 for half cycles. Here L2
    // of G05 and G06 (blank letter: GPS) has factor 2, every other band 1;
    // a default record in the body (event flag 4) then gives 2 to all.
    std::string text =
        version_line("2.11") + hl("     1     1", "WAVELENGTH FACT L1/2") +
        hl("     1     2     2   G05    6", "WAVELENGTH FACT L1/2") +
        hl("     3    C1    L1    L2", "# / TYPES OF OBSERV") + eoh +
        " 20  6 25  0  0  0.0000000  0  4G05  6G07R07\n" + fld(2.1e7) + fld(1.1e8, 0) +
        fld(8.6e7, 0) + "\n" + fld(2.2e7) + fld(1.2e8, 1) + fld(8.7e7, 2) + "\n" + fld(2.3e7) +
        fld(1.3e8, 2) + fld(8.8e7, 0) + "\n" + fld(2.4e7) + fld(1.4e8, 2) + fld(8.9e7, 0) +
        "\n" + "                            4  1\n" + hl("     2     2", "WAVELENGTH FACT L1/2") +
        " 20  6 25  0  0 30.0000000  0  2G05G07\n" + fld(2.1e7) + fld(1.1e8, 0) + blank + "\n" +
        fld(2.3e7) + fld(1.3e8, 2) + fld(8.8e7, 5) + "\n";
    body b(text);
    ASSERT_EQ(b.next(), 4);
    struct {
        int rec, slot, lli;
    } want[] = {{0, 0, 0}, {0, 1, 2}, {1, 0, 1}, {1, 1, 0}, {2, 0, 2}, {2, 1, 0}, {3, 0, 2}};
    for (const auto& w : want) {
        EXPECT_EQ(b.data[w.rec].lli[w.slot], w.lli) << "record " << w.rec << " slot " << w.slot;
    }
    ASSERT_EQ(b.next(), 0);
    ASSERT_EQ(b.next(), 2);
    EXPECT_EQ(b.data[0].lli[0], 2);
    EXPECT_EQ(b.data[0].cp[1], 0.0);  // a missing phase stays missing
    EXPECT_EQ(b.data[0].lli[1], 0);
    EXPECT_EQ(b.data[1].lli[0], 0);
    EXPECT_EQ(b.data[1].lli[1], 7);

    // RINEX 3 has no wavelength factors: bit 1 is the half-cycle flag.
    std::string v3 = version_line("3.04") + hl("     2     2", "WAVELENGTH FACT L1/2") +
                     hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + eoh +
                     "> 2020 06 25 00 00 00.0000000  0  1\n" + "G05" + fld(2.1e7) +
                     fld(1.1e8, 2) + "\n";
    body c(v3);
    ASSERT_EQ(c.next(), 1);
    EXPECT_EQ(c.data[0].lli[0], 2);
}

TEST(RinexObs, FlagsEventsAndHeaderRecords) {
    std::string text = version_line("3.04") + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + eoh +
                       "> 2020 06 25 00 00 00.0000000  0  1\n" + "G01" + fld(2e7) + "\n" +
                       // cycle-slip records are skipped, never observations
                       "> 2020 06 25 00 00 30.0000000  6  2\n" + "G01" + fld(2e7, 1) + "\n" +
                       "G02" + fld(2e7, 1) + "\n" +
                       "> 2020 06 25 00 00 31.2500000  5  0\n" +
                       "> 2020 06 25 00 00 31.2500000  4  3\n" + hl("NEWNAME", "MARKER NAME") +
                       hl("G   14 C2W L2W C1C L1C D1C S1C C5Q L5Q D5Q S5Q C1W L1W D1W",
                          "SYS / # / OBS TYPES") +
                       hl("       S1W", "SYS / # / OBS TYPES") +
                       "> 2020 06 25 00 01 00.0000000  0  1\n" + "G03" + fld(2.1e7) + fld(3e8) +
                       "\n";
    body b(text);
    EXPECT_EQ(b.next(), 1);
    EXPECT_EQ(b.next(), 0);
    EXPECT_EQ(b.flag, 6);
    EXPECT_EQ(b.next(), 0);
    EXPECT_EQ(b.flag, 5);
    double ev[] = {2020, 6, 25, 0, 0, 31.25};
    EXPECT_EQ(b.data[0].eventime.time, epoch2time(ev).time);
    EXPECT_EQ(b.data[0].eventime.sec, 0.25);
    EXPECT_EQ(b.next(), 0);
    EXPECT_EQ(b.flag, 4);
    EXPECT_STREQ(b.sta.name, "NEWNAME");
    EXPECT_STREQ(b.tobs.type[0][13], "S1W");
    ASSERT_EQ(b.next(), 1);  // the new types apply
    EXPECT_EQ(b.data[0].sat, 3);
    EXPECT_EQ(b.data[0].code[1], CODE_L2W);
    EXPECT_EQ(b.data[0].pr[1], 2.1e7);
    EXPECT_EQ(b.data[0].cp[1], 3e8);
    EXPECT_EQ(b.next(), -1);
}

// An event line whose count is larger than its records took the epochs
// after it for records: a header block of flag 4 counted 5 with two lines
// read the two epochs behind it as header lines, a start of moving (flag 2)
// or cycle-slip records (flag 6) skipped them, and both epochs were lost
// without a word. The records end at a line that is plainly an epoch line;
// a comment that reads like one is still a record.
TEST(RinexObs, EventCountTooLargeKeepsTheEpochsAfter) {
    const std::string v3 = version_line("3.04") + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + eoh;
    const std::string v2 =
        version_line("2.11") + hl("     2    C1    L1", "# / TYPES OF OBSERV") + eoh;
    const std::string look3 = hl("> 2020 06 25 00 00 10.0000000  0  1", "COMMENT");
    const std::string look2 = hl(" 20  6 25  0  0 10.0000000  0  1G05", "COMMENT");
    const std::string epochs3 = "> 2020 06 25 00 00 30.0000000  0  1\nG03" + fld(2.1e7) +
                                "\n> 2020 06 25 00 01 00.0000000  0  1\nG04" + fld(2.2e7) +
                                "\n";
    const std::string epochs2 = " 20  6 25  0  0 30.0000000  0  1G03\n" + fld(2.1e7) + "\n" +
                                " 20  6 25  0  1  0.0000000  0  1G04\n" + fld(2.2e7) + "\n";
    const struct {
        const char* what;
        std::string text;
        int flag;
    } cases[] = {
        {"3.04 flag 4", v3 + "> 2020 06 25 00 00 20.0000000  4  5\n" + look3 +
                            hl("NEWNAME", "MARKER NAME") + epochs3, 4},
        {"3.04 flag 4, no time", v3 + ">                              4  5\n" + look3 +
                                     hl("NEWNAME", "MARKER NAME") + epochs3, 4},
        {"3.04 flag 2", v3 + "> 2020 06 25 00 00 20.0000000  2  4\n" +
                            hl("NEWNAME", "MARKER NAME") + epochs3, 2},
        {"3.04 flag 6", v3 + "> 2020 06 25 00 00 20.0000000  6  3\nG01" + fld(2e7, 1) +
                            "\n" + epochs3, 6},
        {"2.11 flag 4", v2 + "                            4  5\n" + look2 +
                            hl("NEWNAME", "MARKER NAME") + epochs2, 4},
        {"2.11 flag 2", v2 + " 20  6 25  0  0 20.0000000  2  4\n" +
                            hl("NEWNAME", "MARKER NAME") + epochs2, 2},
        {"2.11 flag 6", v2 + " 20  6 25  0  0 20.0000000  6  3G01G02G05\n" + fld(1.0, 1) +
                            "\n" + epochs2, 6},
    };
    for (const auto& c : cases) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (piped ? " piped" : ""));
            body b(c.text, "", piped);
            EXPECT_EQ(b.next(), 0);
            EXPECT_EQ(b.flag, c.flag);
            if (c.flag == 4) {
                EXPECT_STREQ(b.sta.name, "NEWNAME");
            }
            ASSERT_EQ(b.next(), 1);
            EXPECT_EQ(b.data[0].sat, 3);
            EXPECT_EQ(b.data[0].pr[0], 2.1e7);
            ASSERT_EQ(b.next(), 1);
            EXPECT_EQ(b.data[0].sat, 4);
            EXPECT_EQ(b.data[0].pr[0], 2.2e7);
            EXPECT_EQ(b.next(), -1);
        }
    }
}

TEST(RinexObs, TruncatedAndOverfullEpochs) {
    // An epoch announcing 3 satellites with 1 line ends at the next epoch
    // line, which is read as the next epoch; a value there with the digits 4
    // and 5 where an epoch line has its flag and count changes nothing.
    std::string text = version_line("3.04") + hl("G    2 C1C C2W", "SYS / # / OBS TYPES") + eoh +
                       "> 2020 06 25 00 00 00.0000000  0  3\n" + "G01" + fld(2e7) + "\n" +
                       "> 2020 06 25 00 00 30.0000000  0  2\n" + "G02" + fld(2e7) + "\n" +
                       "G03" + fld(2e7) + fld(23332073.845, 5, 7) + "\n" +
                       "> 2020 06 25 00 01 00.0000000  0  1\n" + "G04" + fld(2e7) + "\n";
    // 100 satellites in one epoch: 96 are returned, the rest read past.
    text += "> 2020 06 25 00 01 30.0000000  0100\n";
    for (int i = 0; i < 100; i++) {
        char id[8];
        snprintf(id, sizeof(id), "%c%02d", i < 32 ? 'G' : i < 56 ? 'R' : i < 92 ? 'E' : 'C',
                 i < 32 ? i + 1 : i < 56 ? i - 31 : i < 92 ? i - 55 : i - 91);
        text += id + fld(2e7) + "\n";
    }
    text += "> 2020 06 25 00 02 00.0000000  0  1\n" + std::string("G09") + fld(2e7) + "\n" +
            "> 2020 06 25 00 02 30.0000000  0  2\n" + "G10" + fld(2e7) + "\n";  // cut short
    // A file rewinds to the epoch line; a pipe cannot, its reader holds it.
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "pipe" : "file");
        body b(text, "", piped);
        ASSERT_EQ(b.next(), 1);
        EXPECT_EQ(b.data[0].sat, 1);
        const double ep0[] = {2020, 6, 25, 0, 0, 0};
        EXPECT_EQ(timediff(b.data[0].time, epoch2time(ep0)), 0.0);
        ASSERT_EQ(b.next(), 2);
        EXPECT_EQ(b.data[0].sat, 2);
        EXPECT_EQ(b.data[1].sat, 3);
        EXPECT_EQ(timediff(b.data[1].time, epoch2time(ep0)), 30.0);
        EXPECT_EQ(b.data[1].pr[1], 23332073.845);
        ASSERT_EQ(b.next(), 1);
        EXPECT_EQ(b.data[0].sat, 4);
        EXPECT_EQ(b.flag, 0);
        // the 4 satellites beyond the buffer are counted for the warning
        const long dropped = obs_overflow_count();
        EXPECT_EQ(b.next(), MAXOBS);
        EXPECT_EQ(b.data[MAXOBS - 1].sat, satno(SYS_BDS, 4));
        EXPECT_EQ(obs_overflow_count() - dropped, 4);
        ASSERT_EQ(b.next(), 1);
        EXPECT_EQ(b.data[0].sat, 9);
        EXPECT_EQ(b.next(), -1);  // an unfinished epoch is lost
    }
}

// A block of zeros overwriting part of a file (a damaged disk or a copy cut
// off and resumed) leaves a line holding NUL bytes in place of the line ends
// it covered. In RINEX 2, whose satellite lines are known only by their
// count, the lines after it went to the wrong satellites and fields: the
// next epoch's signal strengths were stored as phases and pseudoranges of
// this one. In RINEX 3 the next epoch's satellites, their epoch line lost,
// were stored at this epoch's time. The damaged epoch is dropped; reading
// goes on at the next epoch line. So is a RINEX 2 epoch with a line run into
// others, far beyond its 80 columns.
TEST(RinexObs, EpochWithDamagedLineIsDropped) {
    // RINEX 2, six types: two lines per satellite
    std::string l1 = fld(2e7 + 1) + fld(1.1e8, 0, 7) + fld(8.5e7) + fld(2e7 + 2) + fld(45.0);
    std::string l2 = fld(40.0);
    std::string zeros(300, '\0');
    // the same with the lost lines run into one of 3000 characters
    for (const std::string& filler : {zeros, std::string(3000, '7')}) {
        SCOPED_TRACE(filler.size());
        std::string v2 = version_line("2.11") +
                         hl("     6    C1    L1    L2    P2    S1    S2", "# / TYPES OF OBSERV") +
                         eoh + " 20  6 25  0  0  0.0000000  0  2G01G02\n" + l1.substr(0, 20) +
                         filler +
                         // lost: the rest of G01 and G02, the epoch line of 00:00:30
                         "\n" + l1 + "\n" + l2 + "\n" +  // G03 of 00:00:30
                         l1 + "\n" + l2 + "\n" +           // G05 of 00:00:30
                         " 20  6 25  0  1  0.0000000  0  1G04\n" + l1 + "\n" + l2 + "\n";
        body b(v2);
        EXPECT_EQ(b.next(), 0);  // was 2: G01 from G03's lines, G02 with 40.0 as C1
        ASSERT_EQ(b.next(), 1);
        EXPECT_EQ(b.data[0].sat, 4);
        const double ep[] = {2020, 6, 25, 0, 1, 0};
        EXPECT_EQ(timediff(b.data[0].time, epoch2time(ep)), 0.0);
        EXPECT_EQ(b.data[0].pr[0], 2e7 + 1);
        EXPECT_EQ(b.next(), -1);
    }
    // RINEX 2, the epoch line itself damaged: its line end and G01's lines
    // lost, G02's lines were stored as G01's and the next epoch line and
    // G04's first line as G02's
    {
        std::string v2 = version_line("2.11") +
                         hl("     6    C1    L1    L2    P2    S1    S2", "# / TYPES OF OBSERV") +
                         eoh + " 20  6 25  0  0  0.0000000  0  2G01G02" + zeros + "\n" + l1 +
                         "\n" + l2 + "\n" +  // G02
                         " 20  6 25  0  1  0.0000000  0  1G04\n" + l1 + "\n" + l2 + "\n";
        body b(v2);
        EXPECT_EQ(b.next(), 0);  // was 2
        ASSERT_EQ(b.next(), 1);
        EXPECT_EQ(b.data[0].sat, 4);
        EXPECT_EQ(b.next(), -1);
    }
    // RINEX 3: the first epoch's second line and the next epoch line lost
    std::string v3 = version_line("3.04") + hl("G    2 C1C C2W", "SYS / # / OBS TYPES") + eoh +
                     "> 2020 06 25 00 00 00.0000000  0  3\n" + "G01" + fld(2e7) + "\n" + "G02" +
                     zeros + "\n" + "G03" + fld(2.1e7) + "\n" +  // of 00:00:30
                     "> 2020 06 25 00 01 00.0000000  0  1\n" + "G04" + fld(2e7) + "\n";
    body b(v3);
    EXPECT_EQ(b.next(), 0);  // was 2: G01, and G03 of 00:00:30 at 00:00:00
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].sat, 4);
    EXPECT_EQ(b.next(), -1);
}

// Blanks are no text: a line padded with them far past its columns is read,
// in the observation reader as in the navigation reader. The RINEX 2 check
// took a line of nothing but blanks beyond 100 columns for a damaged one
// and dropped the epoch.
TEST(RinexObs, BlankPaddedLinesAreRead) {
    std::string l1 = fld(2e7 + 1) + fld(1.1e8, 0, 7) + fld(8.5e7) + fld(2e7 + 2) + fld(45.0);
    const std::string pad(300, ' ');
    struct Case {
        const char* name;
        std::string g01a, g01b;  // G01's two lines
    };
    const Case cases[] = {
        {"padded first line", l1 + pad, fld(40.0)},
        {"continuation line of blanks only", l1, pad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string v2 = version_line("2.11") +
                         hl("     6    C1    L1    L2    P2    S1    S2", "# / TYPES OF OBSERV") +
                         eoh + " 20  6 25  0  0  0.0000000  0  2G01G02\n" + c.g01a + "\n" + c.g01b +
                         "\n" + l1 + "\n" + fld(41.0) + "\n";
        body b(v2);
        ASSERT_EQ(b.next(), 2);  // was 0 with the blank line of 300 columns
        EXPECT_EQ(b.data[0].sat, 1);
        EXPECT_EQ(b.data[0].pr[0], 2e7 + 1);
        EXPECT_EQ(b.data[1].sat, 2);
        EXPECT_EQ(b.data[1].pr[0], 2e7 + 1);
        EXPECT_EQ(b.next(), -1);
    }
    // text beyond column 100 is still a line run into others
    std::string v2 = version_line("2.11") +
                     hl("     6    C1    L1    L2    P2    S1    S2", "# / TYPES OF OBSERV") + eoh +
                     " 20  6 25  0  0  0.0000000  0  1G01\n" + l1 + pad + "7\n" + fld(40.0) + "\n";
    body b(v2);
    EXPECT_EQ(b.next(), 0);
    EXPECT_EQ(b.next(), -1);
}

TEST(RinexObs, OutOfRangeValuesAreClamped) {
    std::string text = version_line("3.04") + hl("G    3 S1C D1C S2W", "SYS / # / OBS TYPES") +
                       eoh + "> 2020 06 25 00 00 00.0000000  0  1\n" + "G01" +
                       fld(9999999999.999) + "       1.0D+99  " + fld(-45.0) + "\n";
    body b(text);
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].snr[0], 65535);
    EXPECT_EQ(b.data[0].dop[0], FLT_MAX);
    EXPECT_EQ(b.data[0].snr[1], 0);
}

TEST(RinexObs, Rinex211PseudorangePairs) {
    // C1 (C1C, priority 14) and P1 (C1W, 11); C2 (C2X, 5) and P2 (C2W, 11).
    std::string text = version_line("2.11") +
                       hl("     7    C1    P1    L1    L2    C2    P2    S1", "# / TYPES OF OBSERV") +
                       eoh + " 20  6 25  0  0  0.0000000  0  3G01R02G03\n" +
                       // G01: C1, P1, L1 | L2, C2 and P2 on the continuation line, S1
                       fld(2.0e7) + fld(2.0e7 + 1) + fld(1.1e8, 1) + fld(8.6e7) + fld(2.0e7 + 2) +
                       "\n" + fld(2.0e7 + 3) + fld(40.0) + "\n" +
                       // R02: excluded by -SYS=G, both lines consumed
                       fld(1.9e7) + "\n" + fld(1.9e7) + "\n" +
                       // G03: C1 blank, P1 alone
                       blank + fld(2.2e7) + fld(1.2e8) + "\n" + blank + "\n";
    body b(text, "-SYS=G");
    ASSERT_EQ(b.next(), 2);
    const obsrec& a = b.data[0];
    EXPECT_EQ(a.sat, 1);
    EXPECT_EQ(a.code[0], CODE_L1C);
    EXPECT_EQ(a.pr[0], 2.0e7);
    EXPECT_EQ(a.code[4], CODE_L1W);
    EXPECT_EQ(a.pr[4], 2.0e7 + 1);
    EXPECT_EQ(a.cp[0], 1.1e8);
    EXPECT_EQ(a.lli[0], 1);
    EXPECT_EQ(a.code[1], CODE_L2W);
    EXPECT_EQ(a.pr[1], 2.0e7 + 3);
    EXPECT_EQ(a.cp[1], 8.6e7);
    EXPECT_EQ(a.code[5], CODE_L2X);
    EXPECT_EQ(a.pr[5], 2.0e7 + 2);
    EXPECT_EQ(a.snr[0], 40000);
    const obsrec& c = b.data[1];
    EXPECT_EQ(c.sat, 3);
    EXPECT_EQ(c.code[0], CODE_L1W);
    EXPECT_EQ(c.pr[0], 2.2e7);
    EXPECT_EQ(c.cp[0], 1.2e8);
    EXPECT_EQ(c.code[4], 0);
    EXPECT_EQ(b.next(), -1);
}

// The loss-of-lock digit keeps all three bits: bit 2 (RINEX 2 "under
// anti-spoofing", RINEX 3 BOC tracking) was cut off, so a conversion lost
// it on every flagged phase. Bit 2 on a blank field is no observation.
TEST(RinexObs, LossOfLockKeepsBit2) {
    std::string text = version_line("2.10") +
                       hl("     3    C1    L1    L2", "# / TYPES OF OBSERV") + eoh +
                       " 05  8 12  0  0  0.0000000  0  2G03G08\n" +
                       fld(2.0e7) + fld(1.1e8, 5) + fld(8.4e7, 4) + "\n" +
                       fld(2.1e7) + fld(1.2e8, 7) + blank.substr(0, 14) + "4 \n";
    body b(text);
    ASSERT_EQ(b.next(), 2);
    EXPECT_EQ(b.data[0].lli[0], 5);
    EXPECT_EQ(b.data[0].lli[1], 4);
    EXPECT_EQ(b.data[0].cp[1], 8.4e7);
    EXPECT_EQ(b.data[1].lli[0], 7);
    EXPECT_EQ(b.data[1].lli[1], 0);
    EXPECT_EQ(b.data[1].cp[1], 0.0);
    EXPECT_EQ(b.next(), -1);
}

TEST(RinexObs, Rinex2SatelliteListsAndSkippedFlags) {
    // 13 satellites: the ids continue on a second line. Then cycle-slip
    // records (flag 6) with their satellite lines, skipped.
    std::string ids;
    for (int i = 1; i <= 13; i++) {
        char s[4];
        snprintf(s, sizeof(s), "G%2d", i);
        ids += s;
        if (i == 12) ids += "\n" + std::string(32, ' ');
    }
    std::string text = version_line("2.11") + hl("     2    C1    L1", "# / TYPES OF OBSERV") +
                       eoh + " 20  6 25  0  0  0.0000000  0 13" + ids + "\n";
    for (int i = 1; i <= 13; i++) text += fld(2e7 + i) + "\n";
    text += " 20  6 25  0  0 30.0000000  6  2G01G02\n" + fld(1.0, 1) + "\n" + fld(1.0, 1) + "\n" +
            "                            4  1\n" + hl("RENAMED", "MARKER NAME") +
            " 20  6 25  0  1  0.0000000  0  1G07\n" + fld(2.5e7) + "\n";
    body b(text);
    ASSERT_EQ(b.next(), 13);
    EXPECT_EQ(b.data[12].sat, 13);
    EXPECT_EQ(b.data[12].pr[0], 2e7 + 13);
    EXPECT_EQ(b.next(), 0);
    EXPECT_EQ(b.flag, 6);
    EXPECT_EQ(b.next(), 0);
    EXPECT_EQ(b.flag, 4);
    EXPECT_STREQ(b.sta.name, "RENAMED");
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].sat, 7);
    EXPECT_EQ(b.data[0].pr[0], 2.5e7);
}

// Files joined end to end (cat of hourly files): the header of each joined
// file gives the types of its own records, which may differ from the first
// file's. Read with the first file's types, the records of the second were
// taken from the wrong columns (RINEX 3: phases as pseudoranges, solutions
// hundreds of km off) or, in RINEX 2, lost. A joined file of the other
// RINEX form ends the records.
TEST(RinexObs, FilesJoinedEndToEnd) {
    const std::string v3b = hl("G    2 L1C C1C", "SYS / # / OBS TYPES") +
                            hl("E    1 C1C", "SYS / # / OBS TYPES") + eoh;
    std::string text = version_line("3.04") + hl("G    2 C1C L1C", "SYS / # / OBS TYPES") + eoh +
                       "> 2020 06 25 00 59 30.0000000  0  1\n" + "G01" + fld(2.1e7) +
                       fld(1.1e8) + "\n" + version_line("3.05") + hl("ESBC", "MARKER NAME") +
                       v3b + "> 2020 06 25 01 00 00.0000000  0  2\n" + "G01" + fld(1.2e8) +
                       fld(2.2e7) + "\n" + "E02" + fld(2.3e7) + "\n" + version_line("2.11") +
                       hl("     2    C1    L1", "# / TYPES OF OBSERV") + eoh +
                       " 20  6 25  2  0  0.0000000  0  1G01\n" + fld(2.4e7) + fld(1.3e8) + "\n";
    body b(text);
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].pr[0], 2.1e7);
    EXPECT_EQ(b.data[0].cp[0], 1.1e8);
    ASSERT_EQ(b.next(), 2);
    EXPECT_STREQ(b.sta.name, "ESBC");
    EXPECT_EQ(b.data[0].sat, satno(SYS_GPS, 1));
    EXPECT_EQ(b.data[0].pr[0], 2.2e7);
    EXPECT_EQ(b.data[0].cp[0], 1.2e8);
    EXPECT_EQ(b.data[1].sat, satno(SYS_GAL, 2));
    EXPECT_EQ(b.data[1].pr[0], 2.3e7);
    EXPECT_EQ(b.next(), -1);  // the RINEX 2 file joined after them

    const std::string v2b = hl("     3    L1    S1    C1", "# / TYPES OF OBSERV") + eoh;
    std::string text2 = version_line("2.11") + hl("     2    C1    L1", "# / TYPES OF OBSERV") +
                        eoh + " 20  6 25  0 59 30.0000000  0  1G01\n" + fld(2.1e7) + fld(1.1e8) +
                        "\n" + version_line("2.11") + v2b +
                        " 20  6 25  1  0  0.0000000  0  1G01\n" + fld(1.2e8) + fld(45.0) +
                        fld(2.2e7) + "\n";
    body c(text2);
    ASSERT_EQ(c.next(), 1);
    EXPECT_EQ(c.data[0].pr[0], 2.1e7);
    ASSERT_EQ(c.next(), 1);
    EXPECT_EQ(c.data[0].pr[0], 2.2e7);
    EXPECT_EQ(c.data[0].cp[0], 1.2e8);
    EXPECT_EQ(c.data[0].snr[0], 45000);
    EXPECT_EQ(c.next(), -1);
}

// The time system of a joined file is its own: the default of its system
// letter unless its "TIME OF FIRST OBS" names one (RINEX 2.11 and 3: GPS
// time for GPS and mixed files, UTC for GLONASS files, BeiDou time for
// BeiDou files). A GLONASS file with a blank time system joined after a GPS
// file kept GPS time, its epochs 18 s early (2020), and a GPS file after a
// GLONASS one 18 s late.
TEST(RinexObs, JoinedFileTimeSystemIsItsOwn) {
    const std::string tfirst = "  2020     6    25     1     0    0.0000000";
    struct row {
        char first, second;
        const char* system2;  // time system text of the second file
        int tsys1, tsys2;
    } rows[] = {
        {'G', 'R', "", TSYS_GPS, TSYS_UTC},    {'R', 'G', "", TSYS_UTC, TSYS_GPS},
        {'M', 'C', "", TSYS_GPS, TSYS_BDS},    {'R', 'M', "", TSYS_UTC, TSYS_GPS},
        {'G', 'R', "GPS", TSYS_GPS, TSYS_GPS}, {'E', 'R', "GLO", TSYS_GAL, TSYS_UTC},
    };
    for (const row& r : rows) {
        for (const char* ver : {"2.11", "3.04"}) {
            bool v3 = ver[0] == '3';
            const char* types = v3 ? "%c    1 C1C" : "     1    C1";
            const char* label = v3 ? "SYS / # / OBS TYPES" : "# / TYPES OF OBSERV";
            char t1[61], t2[61];
            snprintf(t1, sizeof(t1), types, r.first == 'M' ? 'G' : r.first);
            snprintf(t2, sizeof(t2), types, r.second == 'M' ? 'R' : r.second);
            char s1 = r.first == 'M' ? 'G' : r.first, s2 = r.second == 'M' ? 'R' : r.second;
            auto epoch = [&](int hour, char sys) {
                char e[80];
                if (v3) {
                    snprintf(e, sizeof(e), "> 2020 06 25 %02d 00 00.0000000  0  1\n%c01", hour, sys);
                } else {
                    snprintf(e, sizeof(e), " 20  6 25 %2d  0  0.0000000  0  1%c01\n", hour, sys);
                }
                return std::string(e) + fld(2.1e7) + "\n";
            };
            std::string text = version_line(ver, r.first) + hl(t1, label) + eoh + epoch(0, s1) +
                               version_line(ver, r.second) + hl(t2, label) +
                               hl(tfirst + "     " + r.system2, "TIME OF FIRST OBS") + eoh +
                               epoch(1, s2);
            body b(text);
            SCOPED_TRACE(std::string(ver) + " " + r.first + " then " + r.second + " '" +
                         r.system2 + "'");
            ASSERT_EQ(b.next(), 1);
            EXPECT_EQ(b.tsys, r.tsys1);
            ASSERT_EQ(b.next(), 1);
            EXPECT_EQ(b.tsys, r.tsys2);
        }
    }
}

// A start of moving (flag 2) counts its special records, not satellites:
// with seven types (two lines a satellite) its two comment lines are read
// past and the epoch after it is whole.
TEST(RinexObs, StartOfMovingCountsItsSpecialRecords) {
    std::string sat = fld(2.1e7) + fld(1.1e8) + fld(8.6e7) + fld(2.1e7 + 1) + fld(2.1e7 + 2) +
                      "\n" + fld(45.0) + fld(40.0) + "\n";
    std::string text = version_line("2.11") +
                       hl("     7    C1    L1    L2    P1    P2    S1    S2", "# / TYPES OF OBSERV") +
                       eoh + " 20  6 25  0  0  0.0000000  0  1G05\n" + sat +
                       " 20  6 25  0  0 30.0000000  2  2\n" + hl("START MOVING", "COMMENT") +
                       hl("KINEMATIC FROM NOW ON", "COMMENT") +
                       " 20  6 25  0  0 30.0000000  0  1G07\n" + sat;
    body b(text);
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].sat, 5);
    EXPECT_EQ(b.next(), 0);
    EXPECT_EQ(b.flag, 2);
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].sat, 7);
    EXPECT_EQ(b.data[0].pr[0], 2.1e7);
    EXPECT_EQ(b.data[0].snr[0], 45000);
    EXPECT_EQ(b.next(), -1);
}

// A RINEX 2 header that lists more types than a list holds (70 here): the
// types past the list are not kept, but every satellite still has the lines
// of all 70 fields (14 lines). Counted by the kept types (13 lines), the
// 14th line of each satellite was read as the next satellite's first, so
// the satellites after the first got the fields of the one before and the
// epoch lines were lost among the satellite lines.
TEST(RinexObs, Rinex2TypesBeyondTheListKeepTheLines) {
    constexpr int ntype = 70;
    std::string types;
    for (int i = 0, line = 0; i < ntype; line++) {
        char s[61];
        int n = snprintf(s, sizeof(s), "%6s", line == 0 ? std::to_string(ntype).c_str() : "");
        for (int k = 0; k < 9 && i < ntype; k++, i++) {
            n += snprintf(s + n, sizeof(s) - n, "%6s", i == 0 ? "C1" : i == 1 ? "L1" : "D1");
        }
        types += hl(s, "# / TYPES OF OBSERV");
    }
    // a satellite's 70 fields: C1 = c, L1 = c + 1, the rest c + 2 ...
    auto sat = [&](double c) {
        std::string s;
        for (int i = 0; i < ntype; i++) {
            s += fld(c + i);
            if (i % 5 == 4 || i == ntype - 1) s += "\n";
        }
        return s;
    };
    std::string text = version_line("2.11") + types + eoh +
                       " 20  6 25  0  0  0.0000000  0  3G01R01G02\n" + sat(2.1e7) + sat(2.2e7) +
                       sat(2.3e7) + " 20  6 25  0  0 30.0000000  0  1G03\n" + sat(2.4e7);
    body b(text, "-SYS=G");  // R01 skipped: its lines are read past as well
    ASSERT_EQ(b.tobs.ntype2, ntype);
    ASSERT_EQ(b.next(), 2);
    EXPECT_EQ(b.data[0].sat, 1);
    EXPECT_EQ(b.data[0].pr[0], 2.1e7);
    EXPECT_EQ(b.data[0].cp[0], 2.1e7 + 1);
    EXPECT_EQ(b.data[1].sat, 2);
    EXPECT_EQ(b.data[1].pr[0], 2.3e7);
    EXPECT_EQ(b.data[1].cp[0], 2.3e7 + 1);
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.data[0].sat, 3);
    EXPECT_EQ(b.data[0].pr[0], 2.4e7);
    EXPECT_EQ(b.next(), -1);
}
