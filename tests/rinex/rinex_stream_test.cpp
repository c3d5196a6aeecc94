// RINEX stream reader.
#include "rinex/rinex_stream.h"
#include "rinex/rinex_file.h"
#include "rinex/rinex_header.h"
#include "rinex/rinex_nav.h"
#include "core/records.h"
#include "core/satellite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rinex_testutil.h"
#include "testutil.h"

using rnxtest::hl;
using rnxtest::textfile;

namespace {

std::string nv(double v) {
    char s[32];
    snprintf(s, sizeof(s), "%19.12E", v);
    return s;
}

// A navigation record of version 3 layout with n values (value 20, the
// data-source bits of Galileo, given).
std::string rec3(const char* id, const char* epoch, int n, double v20 = 0, double v2 = 0) {
    std::string s = std::string(id) + " " + epoch;
    for (int i = 0; i < n; i++) {
        if (i >= 3 && (i - 3) % 4 == 0) s += "\n    ";
        s += nv(i == 20 ? v20 : i == 2 ? v2 : i == 10 ? 5000.0 : 0.0);
    }
    return s + "\n";
}

std::string version(const char* ver, const char* type, char sys) {
    char s[61];
    snprintf(s, sizeof(s), "%9s%11s%-20s%c", ver, "", type, sys);
    return hl(s, "RINEX VERSION / TYPE");
}

const std::string eoh = hl("", "END OF HEADER");

struct stream {
    std::unique_ptr<rnxctr> rnx = std::make_unique<rnxctr>();
    FILE* fp = nullptr;
    explicit stream(const std::string& text) {
        EXPECT_EQ(init_rnxctr(rnx.get()), 1);
        fp = textfile(text);
    }
    ~stream() {
        if (fp) fclose(fp);
        free_rnxctr(rnx.get());
    }
    int open() { return open_rnxctr(rnx.get(), fp); }
    int next() { return input_rnxctr(rnx.get(), fp); }
};

}  // namespace

TEST(RinexStream, InitialisedTables) {
    stream s("");
    EXPECT_EQ(s.rnx->nav.eph.size(), 408u);
    EXPECT_EQ(s.rnx->nav.geph.size(), 27u);
    EXPECT_EQ(s.rnx->nav.seph.size(), 78u);
    EXPECT_EQ(s.rnx->nav.eph[0].iode, -1);
    EXPECT_EQ(s.open(), 0);  // no header
    free_rnxctr(s.rnx.get());
    EXPECT_TRUE(s.rnx->nav.eph.empty());
    EXPECT_EQ(s.rnx->obs.data.capacity(), 0u);
}

TEST(RinexStream, Rinex2GpsNavigationFile) {
    std::string f = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    REQUIRE_SHARED(f);
    auto rnx = std::make_unique<rnxctr>();
    ASSERT_EQ(init_rnxctr(rnx.get()), 1);
    FILE* fp = fopen(f.c_str(), "r");
    ASSERT_TRUE(fp);
    ASSERT_EQ(open_rnxctr(rnx.get(), fp), 1);
    EXPECT_EQ(rnx->type, 'N');
    int n = 0, st;
    while ((st = input_rnxctr(rnx.get(), fp)) != -2) {
        ASSERT_EQ(st, 2);
        EXPECT_EQ(rnx->ephset, 0);
        const ephrec& e = rnx->nav.eph[rnx->ephsat - 1];
        EXPECT_EQ(e.sat, rnx->ephsat);
        EXPECT_EQ(timediff(rnx->time, e.ttr), 0.0);
        n++;
    }
    fclose(fp);
    free_rnxctr(rnx.get());
    EXPECT_EQ(n, 105);  // records of the file: 840 body lines of 8
}

TEST(RinexStream, MixedNavigationSets) {
    std::string text = version("3.04", "N: GNSS NAV DATA", 'M') + eoh +
                       rec3("E11", "2020 06 25 04 00 00", 31, 0x201) +
                       rec3("E11", "2020 06 25 04 00 00", 31, 0x102) +
                       rec3("R05", "2020 06 25 00 15 00", 15, 0, 100) +
                       rec3("R05", "2020 06 25 00 45 00", 15, 0, 1900) +
                       rec3("S20", "2020 06 25 00 01 04", 15, 0, 388800);
    stream s(text);
    ASSERT_EQ(s.open(), 1);
    int gal = satno(SYS_GAL, 11);
    ASSERT_EQ(s.next(), 2);
    EXPECT_EQ(s.rnx->ephsat, gal);
    EXPECT_EQ(s.rnx->ephset, 0);
    EXPECT_EQ(s.rnx->nav.eph[gal - 1].code, 0x201);
    ASSERT_EQ(s.next(), 2);
    EXPECT_EQ(s.rnx->ephset, 1);
    EXPECT_EQ(s.rnx->nav.eph[gal - 1 + MAXSAT].code, 0x102);
    EXPECT_EQ(s.rnx->nav.eph[gal - 1].code, 0x201);  // I/NAV beside F/NAV
    ASSERT_EQ(s.next(), 2);
    ASSERT_EQ(s.next(), 2);  // same slot: overwrites entry 4
    EXPECT_EQ(s.rnx->nav.geph[4].sat, satno(SYS_GLO, 5));
    EXPECT_EQ(timediff(s.rnx->time, s.rnx->nav.geph[4].tof), 0.0);
    double ep[] = {2020, 6, 25, 0, 31, 40 + 18};  // frame time 1900 s of the UTC day
    EXPECT_EQ(s.rnx->nav.geph[4].tof.time, epoch2time(ep).time);
    ASSERT_EQ(s.next(), 2);
    EXPECT_EQ(s.rnx->nav.seph[0].sat, satno(SYS_SBS, 120));
    EXPECT_EQ(s.next(), -2);
}

TEST(RinexStream, ObservationEpochsEventsAndCutEnd) {
    auto f = [](double v) {
        char s[20];
        snprintf(s, sizeof(s), "%14.3f  ", v);
        return std::string(s);
    };
    std::string text = version("3.04", "OBSERVATION DATA", 'M') +
                       hl("G    1 C1C", "SYS / # / OBS TYPES") + hl("STRM", "MARKER NAME") + eoh +
                       "> 2020 06 25 00 00 00.0000000  0  2\nG01" + f(2e7) + "\nG02" + f(2.1e7) +
                       "\n> 2020 06 25 00 00 00.5000000  5  0\n" +
                       "> 2020 06 25 00 00 01.0000000  0  1\nG03" + f(2.2e7) + "\n" +
                       "> 2020 06 25 00 00 02.0000000  0  2\nG04" + f(2.3e7) + "\n";
    stream s(text);
    ASSERT_EQ(s.open(), 1);
    EXPECT_STREQ(s.rnx->sta.name, "STRM");
    ASSERT_EQ(s.next(), 1);
    ASSERT_EQ(s.rnx->obs.data.size(), 2u);
    EXPECT_EQ(s.rnx->obs.data[1].pr[0], 2.1e7);
    EXPECT_EQ(s.rnx->obs.data[1].rcv, 0);
    EXPECT_EQ(s.rnx->obs.flag, 0);
    EXPECT_EQ(s.next(), 0);  // the event record
    EXPECT_EQ(s.rnx->obs.data.size(), 0u);
    ASSERT_EQ(s.next(), 1);
    EXPECT_EQ(s.rnx->obs.data[0].sat, 3);
    double ep[] = {2020, 6, 25, 0, 0, 1};
    EXPECT_EQ(timediff(s.rnx->time, epoch2time(ep)), 0.0);
    // the event's time mark comes with the epoch after the record, a valid
    // mark (a converter writes it out again as an event record)
    double evep[] = {2020, 6, 25, 0, 0, 0.5};
    EXPECT_EQ(s.rnx->obs.flag, 5);
    EXPECT_EQ(timediff(s.rnx->obs.data[0].eventime, epoch2time(evep)), 0.0);
    EXPECT_EQ(s.rnx->obs.data[0].timevalid, 1);
    EXPECT_EQ(s.next(), -2);  // the last epoch is cut short
    EXPECT_EQ(s.rnx->obs.data.size(), 0u);
}

TEST(RinexStream, ClockFileGivesNothing) {
    char v[61];
    snprintf(v, sizeof(v), "%9s%11s%-20s%c", "3.00", "", "C", 'G');
    std::string text = hl(v, "RINEX VERSION / TYPE") + eoh +
                       "AS G01  2020 06 25 00 00  0.000000  2    0.1E-03 0.1E-10\n";
    stream s(text);
    ASSERT_EQ(s.open(), 1);
    EXPECT_EQ(s.rnx->type, 'C');
    for (int i = 0; i < 3; i++) EXPECT_EQ(s.next(), 0);
}

// The stream reader hands out the ESBC hour epoch by epoch with the same
// records as the whole-file reader (which keeps the file's order within an
// epoch when nothing is sorted afterwards).
TEST(RinexStream, EsbcHourSameAsWholeFile) {
    const std::string path =
        testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    REQUIRE_SHARED(path);

    auto obs = std::make_unique<obsset>();
    auto nav = std::make_unique<navset>();
    ASSERT_EQ(readrnx(path.c_str(), 1, "", obs.get(), nav.get(), nullptr), 1);

    FILE* fp = fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    auto rnx = std::make_unique<rnxctr>();
    ASSERT_EQ(init_rnxctr(rnx.get()), 1);
    ASSERT_EQ(open_rnxctr(rnx.get(), fp), 1);

    size_t k = 0;
    int epochs = 0, stat;
    while ((stat = input_rnxctr(rnx.get(), fp)) >= 0) {
        if (stat != 1) continue;
        epochs++;
        for (const obsrec& s : rnx->obs.data) {
            ASSERT_LT(k, obs->data.size());
            const obsrec& w = obs->data[k++];
            ASSERT_EQ(timediff(s.time, w.time), 0.0) << "record " << k;
            ASSERT_EQ(s.sat, w.sat) << "record " << k;
            for (int j = 0; j < NSLOT; j++) {
                EXPECT_EQ(s.code[j], w.code[j]);
                EXPECT_EQ(s.pr[j], w.pr[j]);
                EXPECT_EQ(s.cp[j], w.cp[j]);
                EXPECT_EQ(s.dop[j], w.dop[j]);
                EXPECT_EQ(s.snr[j], w.snr[j]);
                EXPECT_EQ(s.lli[j], w.lli[j]);
            }
        }
    }
    EXPECT_EQ(stat, -2);
    EXPECT_EQ(epochs, 120);
    EXPECT_EQ(k, obs->data.size());
    fclose(fp);
    free_rnxctr(rnx.get());
}

// Navigation files joined end to end (cat of a RINEX 2 GPS and a GLONASS
// file): the records after the second header are GLONASS records (4 lines)
// by that header. They were read as GPS records (8 lines): two GLONASS
// records gave one wrong GPS ephemeris, and the converter wrote it out.
TEST(RinexStream, NavigationFilesJoinedEndToEnd) {
    // a RINEX 2 record: PRN and epoch, values 0-2, then lines of 4 values
    auto rec2 = [](int prn, const char* epoch, int n) {
        char s[8];
        snprintf(s, sizeof(s), "%2d ", prn);
        std::string r = std::string(s) + epoch;
        for (int i = 0; i < n; i++) {
            if (i >= 3 && (i - 3) % 4 == 0) r += "\n   ";
            r += nv(i == 10 ? 5000.0 : i == 3 ? 12000.5 : 0.0);
        }
        return r + "\n";
    };
    std::string text = version("2.11", "N: GPS NAV DATA", ' ') + eoh +
                       rec2(7, "20  6 25  2  0  0.0", 29) +
                       version("2.11", "G: GLONASS NAV DATA", ' ') + eoh +
                       rec2(5, "20  6 25  0 15  0.0", 15) + rec2(6, "20  6 25  0 15  0.0", 15);
    stream s(text);
    ASSERT_EQ(s.open(), 1);
    std::vector<int> sats;
    for (int st; (st = s.next()) != -2;) {
        if (st == 2) sats.push_back(s.rnx->ephsat);
    }
    const std::vector<int> want = {satno(SYS_GPS, 7), satno(SYS_GLO, 5), satno(SYS_GLO, 6)};
    EXPECT_EQ(sats, want);
    EXPECT_EQ(s.rnx->type, 'G');
    EXPECT_EQ(s.rnx->nav.geph[4].pos[0], 12000.5e3);
}

// A joined file that holds no navigation records ends them, as the file
// reader does: a clock file joined after a navigation file (the clock has no
// record reader here) left the stream saying "no record yet" for ever, and
// the epochs of an observation file went out of a navigation input.
TEST(RinexStream, NavigationThenOtherFileJoinedEnds) {
    const std::string clk = version("3.04", "C", 'G') + eoh +
                            "AS G08  2020 06 25 02 00  0.000000  1    1.000000000000E-04\n";
    const std::string obs = version("3.04", "OBSERVATION DATA", 'G') +
                            hl("G    1 C1C", "SYS / # / OBS TYPES") + eoh +
                            "> 2020 06 25 02 00  0.0000000  0  1\nG08  21000000.000\n";
    for (const std::string& joined : {clk, obs}) {
        SCOPED_TRACE(joined.substr(0, 41));
        std::string text = version("3.04", "N: GNSS NAV DATA", 'G') + eoh +
                           rec3("G07", "2020 06 25 02 00 00", 31) + joined;
        stream s(text);
        ASSERT_EQ(s.open(), 1);
        std::vector<int> got;  // what came out: 2 an ephemeris, 1 an epoch
        int st = 0;
        for (int i = 0; i < 100 && (st = s.next()) != -2; i++) {
            if (st != 0) got.push_back(st);
        }
        EXPECT_EQ(st, -2);
        EXPECT_EQ(got, std::vector<int>{2});
        EXPECT_EQ(s.rnx->nav.eph[satno(SYS_GPS, 7) - 1].sat, satno(SYS_GPS, 7));
    }
}

// A version 4 file whose last record is one read past (ionosphere, CNAV ...)
// joined end to end with a 3.05 file: the second header and all records
// after it were taken for that record's body, and no ephemeris of the 3.05
// file came out (KMS3: none of its 30 GPS records). So too with a last
// record cut after its header line: the second header was taken for its
// epoch line, and its lines (here the ionosphere of its IONOSPHERIC CORR
// line) were lost.
TEST(RinexStream, Version4FileEndingInARecordReadPastThenJoinedFile) {
    const std::string ion = "> ION G29 LNAV\n    " + std::string("2022 06 08 09 59 48") + nv(1e-8) +
                            nv(2e-8) + nv(0) + "\n    " + nv(0) + nv(9e4) + nv(0) + nv(0) + "\n    " +
                            nv(0) + nv(0) + "\n";
    const std::string gpsb = hl("GPSB   9.0000D+04  0.0000D+00  0.0000D+00  0.0000D+00", "IONOSPHERIC CORR");
    const struct {
        std::string last, joined;  // the first file's last record, the second's header lines
    } cases[] = {{ion, ""}, {"> EPH G05 LNAV\n", gpsb}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last.substr(0, 14));
        std::string text = version("4.00", "N: GNSS NAV DATA", 'M') + eoh + "> EPH E03 INAV\n" +
                           rec3("E03", "2022 06 08 10 00 00", 31, 517) + c.last +
                           version("3.05", "N: GNSS NAV DATA", 'G') + c.joined + eoh +
                           rec3("G07", "2022 06 08 10 00 00", 31) + rec3("G08", "2022 06 08 10 00 00", 31);
        stream s(text);
        ASSERT_EQ(s.open(), 1);
        std::vector<int> sats;
        for (int i = 0, st; i < 100 && (st = s.next()) != -2; i++) {
            if (st == 2) sats.push_back(s.rnx->ephsat);
        }
        const std::vector<int> want = {satno(SYS_GAL, 3), satno(SYS_GPS, 7), satno(SYS_GPS, 8)};
        EXPECT_EQ(sats, want);
        EXPECT_EQ(s.rnx->nav.ion_gps[4], 9e4);

        // the whole-file reader of halvern the same
        FILE* fp = textfile(text);
        double ver;
        char type;
        int sys, tsys;
        obstypetab tobs{};
        auto nav = std::make_unique<navset>();
        ASSERT_EQ(readrnxh(fp, &ver, &type, &sys, &tsys, &tobs, nav.get(), nullptr, 0), 1);
        EXPECT_EQ(readrnxnav(fp, "", ver, SYS_NONE, nav.get()), 1);
        fclose(fp);
        std::vector<int> whole;
        for (const ephrec& e : nav->eph) whole.push_back(e.sat);
        EXPECT_EQ(whole, want);
        EXPECT_EQ(nav->ion_gps[4], 9e4);
    }
}
