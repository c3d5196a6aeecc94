// RINEX navigation records.
#include "rinex/rinex_nav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/records.h"
#include "rinex_testutil.h"
#include "core/satellite.h"
#include "core/trace.h"

using rnxtest::textfile;

namespace {

// A value as the format writes it: D19.12.
std::string nv(double v) {
    char s[32];
    snprintf(s, sizeof(s), "%19.12E", v);
    std::string t = s;
    for (char& c : t) {
        if (c == 'E') c = 'D';
    }
    return t;
}

// A record of version 3 layout: id and epoch, then lines of 4 values.
std::string rec3(const char* id, const char* epoch, const std::vector<double>& v) {
    std::string s = std::string(id) + " " + epoch;
    size_t i = 0;
    for (; i < 3 && i < v.size(); i++) s += nv(v[i]);
    for (; i < v.size(); i++) {
        if ((i - 3) % 4 == 0) s += "\n    ";
        s += nv(v[i]);
    }
    return s + "\n";
}

// A RINEX 2 record: PRN, epoch and values.
std::string rec2(int prn, const char* epoch, const std::vector<double>& v) {
    char s[8];
    snprintf(s, sizeof(s), "%2d ", prn);
    std::string r = std::string(s) + epoch;
    size_t i = 0;
    for (; i < 3 && i < v.size(); i++) r += nv(v[i]);
    for (; i < v.size(); i++) {
        if ((i - 3) % 4 == 0) r += "\n   ";
        r += nv(v[i]);
    }
    return r + "\n";
}

// Keplerian values 0-28 with recognisable entries.
std::vector<double> kepler(double iode, double week, double toes, double code = 0) {
    std::vector<double> v(29, 0.0);
    v[0] = 1.5e-4;  // af0
    v[3] = iode;
    v[8] = 0.0123;        // e
    v[10] = 5153.65;      // sqrt(A)
    v[11] = toes;
    v[20] = code;
    v[21] = week;
    v[23] = 2.8;          // URA
    v[26] = iode;         // IODC (GPS)
    v[27] = toes - 3600;  // transmission time
    v[28] = 0;            // fit
    return v;
}

std::vector<double> glonass(double tof, double ch, int n = 15) {
    std::vector<double> v(n, 0.0);
    v[0] = 1.0e-5;  // -tau_n
    v[2] = tof;
    v[3] = 12000.5;  // x (km)
    v[6] = 0;        // health
    v[10] = ch;
    return v;
}

struct reader {
    FILE* fp;
    double ver;
    int sys;
    std::string opt;
    int type = -1;
    ephrec eph{};
    gephrec geph{};
    sephrec seph{};
    reader(const std::string& text, double v, int s, const char* o = "")
        : fp(textfile(text)), ver(v), sys(s), opt(o) {}
    ~reader() { fclose(fp); }
    int next() { return readrnxnavb(fp, opt.c_str(), ver, sys, &type, &eph, &geph, &seph); }
};

gnsstime ep(double y, double m, double d, double h, double mi, double s) {
    double e[] = {y, m, d, h, mi, s};
    return epoch2time(e);
}

}  // namespace

TEST(RinexNav, AccuracyIndexes) {
    EXPECT_EQ(uraindex(2.8), 1);
    EXPECT_EQ(uraindex(2.4), 0);
    EXPECT_EQ(uraindex(6144.0), 14);
    EXPECT_EQ(uraindex(6145.0), 15);
    EXPECT_EQ(sisaindex(3.0), 106);  // 100 + round(1.0 / 0.16)
    EXPECT_EQ(sisaindex(0.5), 50);
    EXPECT_EQ(sisaindex(0.3), 30);
    EXPECT_EQ(sisaindex(1.5), 88);  // 75 + round(0.5 / 0.04 = 12.5)
    EXPECT_EQ(sisaindex(7.0), 255);
    EXPECT_EQ(sisaindex(-1.0), 255);
}

TEST(RinexNav, Rinex2GpsRecords) {
    // PRN 95 is QZSS 195; an IODE far out of range is kept (traced), clamped.
    std::string text = rec2(95, "20  6 25  2  0  0.0", kepler(45, 2111, 353600)) +
                       rec2(7, "20  6 25  2  0  0.0", kepler(1e30, 2111, 353600));
    reader r(text, 2.11, SYS_GPS);
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.type, NAVREC_EPH);
    EXPECT_EQ(r.eph.sat, satno(SYS_QZS, 195));
    EXPECT_EQ(r.eph.iode, 45);
    EXPECT_EQ(std::sqrt(r.eph.a), 5153.65);
    EXPECT_EQ(r.eph.e, 0.0123);
    EXPECT_EQ(r.eph.f0, 1.5e-4);
    EXPECT_EQ(r.eph.toes, 353600.0);
    EXPECT_EQ(r.eph.toe.time, gpst2time(2111, 353600).time);
    EXPECT_EQ(r.eph.ttr.time, gpst2time(2111, 350000).time);
    EXPECT_EQ(r.eph.sva, 1);
    EXPECT_EQ(r.eph.fit, 2.0);  // QZSS with fit value 0
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.eph.sat, 7);
    EXPECT_GT(r.eph.iode, 1023);
    EXPECT_EQ(r.next(), -1);
}

TEST(RinexNav, MixedRecordsOfEverySystem) {
    std::vector<double> gal = kepler(60, 2111, 360000, 0x102);
    gal[23] = 3.0;
    std::vector<double> bds = kepler(1, 755, 352800);
    std::string text =
        rec3("R05", "2020 06 25 00 07 29", glonass(0, -4)) +
        rec3("G12", "2020 06 25 02 00 00", kepler(33, 2111, 360000)) +
        rec3("R06", "2020 06 25 00 07 30", glonass(86390, 250)) +
        rec3("E19", "2020 06 25 04 00 00", gal) + rec3("C11", "2020 06 25 02 00 00", bds) +
        rec3("S20", "2020 06 25 00 01 04", std::vector<double>(15, 0.0));
    reader r(text, 3.04, SYS_NONE);
    ASSERT_EQ(r.next(), 1);
    ASSERT_EQ(r.type, NAVREC_GEPH);
    EXPECT_EQ(r.geph.sat, satno(SYS_GLO, 5));
    // toe: 00:07:29 UTC rounds to 00:00:00 UTC, 18 s later in GPS time
    EXPECT_EQ(r.geph.toe.time, ep(2020, 6, 25, 0, 0, 18).time);
    EXPECT_EQ(r.geph.frq, -4);
    EXPECT_EQ(r.geph.taun, -1.0e-5);
    EXPECT_EQ(r.geph.pos[0], 12000.5e3);
    ASSERT_EQ(r.next(), 1);
    ASSERT_EQ(r.type, NAVREC_EPH);
    EXPECT_EQ(r.eph.sat, 12);
    EXPECT_EQ(r.eph.iode, 33);
    ASSERT_EQ(r.next(), 1);
    ASSERT_EQ(r.type, NAVREC_GEPH);
    EXPECT_EQ(r.geph.toe.time, ep(2020, 6, 25, 0, 15, 18).time);
    // frame time 86390 s of the day: the day before, 23:59:50 UTC
    EXPECT_EQ(r.geph.tof.time, ep(2020, 6, 24, 23, 59, 50 + 18).time);
    EXPECT_EQ(r.geph.frq, -6);  // 250 as 8-bit two's complement
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.eph.sat, satno(SYS_GAL, 19));
    EXPECT_EQ(r.eph.code, 0x102);
    EXPECT_EQ(r.eph.sva, 106);
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.eph.sat, satno(SYS_BDS, 11));
    // BeiDou times are 14 s later in GPS time
    EXPECT_EQ(r.eph.toc.time, ep(2020, 6, 25, 2, 0, 14).time);
    EXPECT_EQ(r.eph.toe.time, bdt2time(755, 352800).time + 14);
    EXPECT_EQ(r.eph.ttr.time, bdt2time(755, 349200).time + 14);
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.type, NAVREC_SEPH);
    EXPECT_EQ(r.seph.sat, satno(SYS_SBS, 120));
    EXPECT_EQ(r.next(), -1);
}

// A transmission time written as 0.9999E9 means "not known": the record is
// taken as sent at its clock epoch (not 1653 weeks after its week, which put
// it in 2054), in both versions and for BeiDou in its own time scale.
TEST(RinexNav, UnknownTransmissionTimeIsTheClockEpoch) {
    std::vector<double> gps = kepler(33, 2244, 36000), bds = kepler(1, 888, 36000);
    std::vector<double> gal = kepler(60, 2244, 36000, 0x201);
    gps[27] = bds[27] = gal[27] = 0.9999e9;
    std::string text = rec3("G12", "2023 01 08 10 00 00", gps) +
                       rec3("C11", "2023 01 08 10 00 00", bds) +
                       rec3("E19", "2023 01 08 10 00 00", gal);
    reader r(text, 3.04, SYS_NONE);
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.eph.ttr.time, ep(2023, 1, 8, 10, 0, 0).time);
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.eph.ttr.time, ep(2023, 1, 8, 10, 0, 14).time);  // BDT + 14 s
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.eph.ttr.time, ep(2023, 1, 8, 10, 0, 0).time);

    reader r2(rec2(7, "23  1  8 10  0  0.0", gps), 2.11, SYS_GPS);
    ASSERT_EQ(r2.next(), 1);
    EXPECT_EQ(r2.eph.ttr.time, ep(2023, 1, 8, 10, 0, 0).time);
    EXPECT_EQ(r2.eph.toe.time, gpst2time(2244, 36000).time);
}

TEST(RinexNav, SystemMaskAndBadEpochs) {
    std::string text = rec3("R05", "2020 06 25 00 07 29", glonass(0, 1)) +
                       rec3("E19", "2020 06 25 04 00 00", kepler(60, 2111, 360000)) +
                       rec3("G12", "20XX 06 25 02 00 00", kepler(33, 2111, 360000)) +
                       rec3("G13", "2020 06 25 02 00 00", kepler(34, 2111, 360000));
    reader r(text, 3.04, SYS_NONE, "-SYS=G");
    int st, n = 0, last = 0;
    while ((st = r.next()) >= 0) {
        if (st == 1) {
            n++;
            last = r.eph.sat;
            EXPECT_EQ(r.type, NAVREC_EPH);
        }
    }
    EXPECT_EQ(n, 1);  // masked systems and the bad epoch give nothing
    EXPECT_EQ(last, 13);
}

TEST(RinexNav, Glonass305AndVersion4Messages) {
    std::vector<double> g = glonass(0, 2, 19);
    g[6] = 1;     // health
    g[15] = 5;    // status flags
    g[16] = 2e-9; // delta tau_n
    g[17] = 3;    // accuracy index
    g[18] = 1;    // health flags
    std::string r305 = rec3("R07", "2020 06 25 00 15 00", g);
    std::string text = r305 + rec3("G01", "2020 06 25 02 00 00", kepler(9, 2111, 360000));
    reader a(text, 3.05, SYS_NONE);
    ASSERT_EQ(a.next(), 1);
    EXPECT_EQ(a.geph.flags, 5);
    EXPECT_EQ(a.geph.dtaun, 2e-9);
    EXPECT_EQ(a.geph.sva, 3);
    EXPECT_EQ(a.geph.svh, 3);  // 1 | (1 << 1)
    ASSERT_EQ(a.next(), 1);
    EXPECT_EQ(a.eph.sat, 1);

    // Version 4: the 3.x-layout messages decode, others are read past.
    std::string v4 = "> EPH G01 CNAV\n" + rec3("G01", "2020 06 25 02 00 00", std::vector<double>(35)) +
                     "> STO GP GPUT\n    2020 06 25 00 00 00 GPUT\n" + nv(1) + nv(2) + "\n" +
                     "> EPH G02 LNAV\n" + rec3("G02", "2020 06 25 02 00 00", kepler(7, 2111, 360000)) +
                     "> EPH R07 FDMA\n" + r305 + "> ION G01 LNAV\n    2020 06 25 00 00 00\n" +
                     "> EPH E03 INAV\n" + rec3("E03", "2020 06 25 02 00 00", kepler(8, 2111, 360000));
    reader b(v4, 4.00, SYS_NONE);
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.eph.sat, 2);
    EXPECT_EQ(b.eph.iode, 7);
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.geph.sat, satno(SYS_GLO, 7));
    ASSERT_EQ(b.next(), 1);
    EXPECT_EQ(b.eph.sat, satno(SYS_GAL, 3));
    EXPECT_EQ(b.next(), -1);
}

TEST(RinexNav, WholeBodyAppendsAndTruncatedRecordIsLost) {
    std::string text = rec3("G12", "2020 06 25 02 00 00", kepler(33, 2111, 360000)) +
                       rec3("G12", "2020 06 25 02 00 00", kepler(33, 2111, 360000)) +
                       rec3("R05", "2020 06 25 00 07 29", glonass(0, 1)) +
                       "G13 2020 06 25 02 00 00" + nv(0) + nv(0) + nv(0) + "\n    " + nv(1) + "\n";
    auto nav = std::make_unique<navset>();
    FILE* fp = textfile(text);
    EXPECT_EQ(readrnxnav(fp, "", 3.04, SYS_NONE, nav.get()), 1);
    fclose(fp);
    EXPECT_EQ(nav->eph.size(), 2u);  // duplicates are kept
    EXPECT_EQ(nav->geph.size(), 1u);
    EXPECT_EQ(nav->seph.size(), 0u);
}

// Files joined end to end (cat of a GPS and a GLONASS file of RINEX 2, whose
// records have 8 and 4 lines): the records after each header are read by
// that header's version and system. They were read as the first file's:
// the GLONASS records as GPS ones, four at a time (a run on set A with such
// a file: median single point error 5.8 m instead of 1.6 m). A joined file
// that holds no navigation records ends them.
TEST(RinexNav, FilesJoinedEndToEnd) {
    auto header = [](const char* type) {
        char s[61];
        snprintf(s, sizeof(s), "%9s%11s%-40s", "2.11", "", type);
        return rnxtest::hl(s, "RINEX VERSION / TYPE") + rnxtest::hl("", "END OF HEADER");
    };
    std::string text = rec2(7, "20  6 25  2  0  0.0", kepler(33, 2111, 360000)) +
                       header("G: GLONASS NAV DATA") +
                       rec2(5, "20  6 25  0 15  0.0", glonass(0, -4)) +
                       rec2(6, "20  6 25  0 15  0.0", glonass(0, 3)) +
                       header("N: GPS NAV DATA") +
                       rec2(8, "20  6 25  2  0  0.0", kepler(34, 2111, 360000)) +
                       header("OBSERVATION DATA") +
                       rec2(9, "20  6 25  2  0  0.0", kepler(35, 2111, 360000));
    auto nav = std::make_unique<navset>();
    FILE* fp = textfile(text);
    EXPECT_EQ(readrnxnav(fp, "", 2.11, SYS_GPS, nav.get()), 1);
    fclose(fp);
    ASSERT_EQ(nav->eph.size(), 2u);
    EXPECT_EQ(nav->eph[0].sat, satno(SYS_GPS, 7));
    EXPECT_EQ(nav->eph[0].iode, 33);
    EXPECT_EQ(nav->eph[1].sat, satno(SYS_GPS, 8));
    EXPECT_EQ(nav->eph[1].iode, 34);
    ASSERT_EQ(nav->geph.size(), 2u);
    EXPECT_EQ(nav->geph[0].sat, satno(SYS_GLO, 5));
    EXPECT_EQ(nav->geph[0].frq, -4);
    EXPECT_EQ(nav->geph[0].pos[0], 12000.5e3);
    EXPECT_EQ(nav->geph[1].sat, satno(SYS_GLO, 6));
    EXPECT_EQ(nav->geph[1].frq, 3);

    // A first file whose last record is cut short (a truncated file joined
    // to the next), the joined header where the record's next line was due:
    // a 2.11 record cut in its orbit lines (the header was read as an orbit
    // line and the GLONASS records after it as GPS ones), a version 4 one
    // after its header line (the header was read as its epoch line and the
    // GLONASS records with the version 4 layout: none kept). The cut record
    // is dropped, the header read.
    std::string g7 = rec2(7, "20  6 25  2  0  0.0", kepler(33, 2111, 360000));
    size_t cut = 0;
    for (int k = 0; k < 3; k++) cut = g7.find('\n', cut) + 1;
    const struct {
        std::string first;
        double ver;
        int sys;
    } cuts[] = {{g7.substr(0, cut), 2.11, SYS_GPS}, {"> EPH G07 LNAV\n", 4.00, SYS_NONE}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.ver);
        text = c.first + header("G: GLONASS NAV DATA") + rec2(5, "20  6 25  0 15  0.0", glonass(0, -4)) +
               rec2(6, "20  6 25  0 15  0.0", glonass(0, 3));
        nav = std::make_unique<navset>();
        fp = textfile(text);
        EXPECT_EQ(readrnxnav(fp, "", c.ver, c.sys, nav.get()), 1);
        fclose(fp);
        EXPECT_EQ(nav->eph.size(), 0u);
        ASSERT_EQ(nav->geph.size(), 2u);
        EXPECT_EQ(nav->geph[0].sat, satno(SYS_GLO, 5));
        EXPECT_EQ(nav->geph[0].frq, -4);
        EXPECT_EQ(nav->geph[1].sat, satno(SYS_GLO, 6));
    }
}

// A whole version 4 file body read whose one ephemeris is the G02 record of
// IODE 96 between the records read past.
static std::unique_ptr<navset> read_v4_g02(const std::string& text) {
    auto nav = std::make_unique<navset>();
    FILE* fp = textfile(text);
    EXPECT_EQ(readrnxnav(fp, "", 4.00, SYS_NONE, nav.get()), 1);
    fclose(fp);
    if (nav->eph.size() == 1) {
        EXPECT_EQ(nav->eph[0].iode, 96);
    }
    return nav;
}

// Version 4 files carry the broadcast ionosphere in ION records instead of
// header lines; they were read past, so a single point run with such a file
// took the fixed default Klobuchar set (KMS3 2022-06-08, GPS+GLONASS+Galileo+
// BeiDou: 1.6 m in Z against the same records as a 3.05 file with the
// record's set in its header). The values are those of the KMS3 hourly file.
TEST(RinexNav, Version4IonosphereRecordsFillTheRows) {
    auto ion = [](const char* head, const char* epoch, const std::vector<double>& v) {
        std::string s = std::string(head) + "\n    " + epoch;
        for (size_t i = 0; i < v.size(); i++) {
            if (i >= 3 && (i - 3) % 4 == 0) s += "\n    ";
            s += nv(v[i]);
        }
        return s + "\n";
    };
    const std::vector<double> gps = {1.024454832077e-08, 2.235174179077e-08, -5.960464477539e-08,
                                     -1.192092895508e-07, 9.625600000000e+04, 1.310720000000e+05,
                                     -6.553600000000e+04, -5.898240000000e+05, 0.0};
    const std::vector<double> gal = {78.5, 0.5390625, 2.713012695312e-02, 0.0};
    const std::vector<double> bds = {2.142041921616e-08, 1.192092895508e-07, -1.013278961182e-06,
                                     1.549720764160e-06, 1.208320000000e+05, 1.474560000000e+05,
                                     -1.310720000000e+05, -6.553600000000e+04, 0.0};
    std::vector<double> bdgim(9, 0.0);
    bdgim[0] = 35.5;
    std::vector<double> later = gps;
    later[0] = 9.9e-9;
    std::vector<double> qzs = gps;
    qzs[1] = 3.3e-8;
    std::string text = ion("> ION C30 CNVX", "2022 06 08 09 59 00", bdgim) +
                       ion("> ION G29 LNAV", "2022 06 08 09 59 48", gps) +
                       "> EPH G02 LNAV\n" + rec3("G02", "2022 06 08 10 00 00", kepler(96, 2213, 295200)) +
                       ion("> ION E01 IFNV", "2022 06 08 09 59 57", gal) +
                       ion("> ION C08 D1D2", "2022 06 08 09 59 50", bds) +
                       ion("> ION G30 LNAV", "2022 06 08 11 59 48", later) +
                       ion("> ION J02 LNAV", "2022 06 08 10 00 00", qzs);  // last, at the end
    std::unique_ptr<navset> nav = read_v4_g02(text);
    ASSERT_EQ(nav->eph.size(), 1u);
    for (int i = 0; i < NION; i++) {
        EXPECT_EQ(nav->ion_gps[i], gps[i]) << i;  // the first set, not the later one
        EXPECT_EQ(nav->ion_bds[i], bds[i]) << i;  // D1/D2 Klobuchar, not BDGIM
        EXPECT_EQ(nav->ion_qzs[i], qzs[i]) << i;
        EXPECT_EQ(nav->ion_irn[i], 0.0) << i;
    }
    for (int i = 0; i < NION_GAL; i++) EXPECT_EQ(nav->ion_gal[i], gal[i]) << i;

    // A second file sets the rows again by its own first records, as its
    // header would: the sessions of a run read their files into the same
    // set, and each unit takes the ionosphere of its own files.
    std::vector<double> day2 = gps;
    day2[0] = 2.2e-8;
    FILE* fp = textfile(ion("> ION G05 LNAV", "2022 06 09 00 00 00", day2) +
                        ion("> ION G06 LNAV", "2022 06 09 02 00 00", later));
    EXPECT_EQ(readrnxnav(fp, "", 4.00, SYS_NONE, nav.get()), 1);
    fclose(fp);
    EXPECT_EQ(nav->ion_gps[0], 2.2e-8);
    EXPECT_EQ(nav->ion_gal[1], gal[1]);  // no record of its own: kept

    // The record reader fills them too (the converter's stream), with the
    // systems set so far in its own mask.
    auto nav2 = std::make_unique<navset>();
    nav2->ion_gps[0] = 1e-9;  // from a header
    int ionset = 0;
    reader r(text, 4.00, SYS_NONE);
    ASSERT_EQ(readrnxnavb(r.fp, "", 4.00, SYS_NONE, &r.type, &r.eph, &r.geph, &r.seph, nav2.get(),
                          &ionset), 1);
    EXPECT_EQ(r.eph.iode, 96);
    EXPECT_EQ(readrnxnavb(r.fp, "", 4.00, SYS_NONE, &r.type, &r.eph, &r.geph, &r.seph, nav2.get(),
                          &ionset), -1);
    EXPECT_EQ(ionset, SYS_GPS | SYS_GAL | SYS_BDS | SYS_QZS);
    for (int i = 0; i < NION; i++) EXPECT_EQ(nav2->ion_gps[i], gps[i]) << i;
    EXPECT_EQ(nav2->ion_gal[1], gal[1]);
    EXPECT_EQ(nav2->ion_qzs[1], qzs[1]);

    // A record with NUL bytes in its values (a block of zeros over the
    // file) set the row with values cut short (beta0 96256 read as 9); it
    // is passed over, and the next record of the system sets the row.
    std::string damaged = ion("> ION G29 LNAV", "2022 06 08 09 59 48", gps);
    const size_t at = damaged.find("9.6256");
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at + 1, 6, std::string(6, '\0'));
    fp = textfile(damaged + ion("> ION G30 LNAV", "2022 06 08 11 59 48", later));
    auto nav3 = std::make_unique<navset>();
    EXPECT_EQ(readrnxnav(fp, "", 4.00, SYS_NONE, nav3.get()), 0);  // no ephemeris
    fclose(fp);
    for (int i = 0; i < NION; i++) EXPECT_EQ(nav3->ion_gps[i], later[i]) << i;
}

// A version 4 record header cut before its message name ("> EPH", "> ION G0")
// ended the program: the name was taken from column 11 of a shorter line.
// Such a record is read past like any message that is not decoded.
TEST(RinexNav, Version4RecordHeaderCutBeforeItsName) {
    for (const char* head : {">", "> EPH", "> ION", "> ION G01", "> EPH G01 "}) {
        std::string text = std::string(head) + "\n    2022 06 08 09 59 48\n" + "> EPH G02 LNAV\n" +
                           rec3("G02", "2022 06 08 10 00 00", kepler(96, 2213, 295200));
        auto nav = std::make_unique<navset>();
        FILE* fp = textfile(text);
        EXPECT_EQ(readrnxnav(fp, "", 4.00, SYS_NONE, nav.get()), 1) << head;
        fclose(fp);
        ASSERT_EQ(nav->eph.size(), 1u) << head;
        EXPECT_EQ(nav->eph[0].iode, 96) << head;
    }
}

// A version 4 record header of no kind the format has (cut short, of an
// unknown record type, message or system letter) and the end of the file
// inside a record went without a word, the record's lines read past or lost.
// Each is said in the trace now, and the records after it are still read;
// the records the reader knows but does not decode are read past quietly.
TEST(RinexNav, Version4MalformedRecordsAreSaid) {
    const std::string g02 =
        "> EPH G02 LNAV\n" + rec3("G02", "2022 06 08 10 00 00", kepler(96, 2213, 295200));
    const std::string g05 = rec3("G05", "2022 06 08 10 00 00", kepler(7, 2213, 295200));
    const std::string cut = g05.substr(0, g05.find("\n", g05.find("\n") + 1) + 1);  // 2 lines
    const struct {
        std::string text;
        const char* said;  // nullptr: nothing at level 2
    } cases[] = {
        {">\n" + g05 + g02, "rinex nav record of unknown kind read past: >"},
        {"> EPH G05\n" + g05 + g02, "rinex nav record of unknown kind read past: > EPH G05"},
        {"> EPH G05 XNAV\n" + g05 + g02, "rinex nav record of unknown kind read past: > EPH G05 XNAV"},
        {"> ABC G05 LNAV\n" + g05 + g02, "rinex nav record of unknown kind read past: > ABC G05 LNAV"},
        {"> EPH X05 LNAV\nX" + g05.substr(1) + g02,
         "rinex nav record of unknown kind read past: > EPH X05 LNAV"},
        {g02 + "> EPH G05 LNAV\n" + cut, "rinex nav record cut by the end of the file: sat=5"},
        {g02 + "> EPH G05 LNAV\n",
         "rinex nav record without lines at the end of the file: > EPH G05 LNAV"},
        {"> EPH G05 CNAV\n" + g05 + "    " + nv(0) + "\n" + g02, nullptr},
        {"> EOP G05 CNVX\n    2022 06 08 10 00 00\n" + g02, nullptr},
    };
    const std::string path = testing::TempDir() + "/v4malformed_" + std::to_string(getpid()) + ".trace";
    for (const auto& c : cases) {
        auto nav = std::make_unique<navset>();
        FILE* fp = textfile(c.text);
        traceopen(path.c_str());
        tracelevel(2);
        EXPECT_EQ(readrnxnav(fp, "", 4.00, SYS_NONE, nav.get()), 1) << c.text;
        tracelevel(0);
        traceclose();
        fclose(fp);
        ASSERT_EQ(nav->eph.size(), 1u) << c.text;
        EXPECT_EQ(nav->eph[0].iode, 96) << c.text;
        std::ifstream in(path);
        std::stringstream log;
        log << in.rdbuf();
        if (c.said) {
            EXPECT_NE(log.str().find(std::string("2 ") + c.said + "\n"), std::string::npos)
                << log.str();
        } else {
            EXPECT_EQ(log.str().find("2 rinex nav"), std::string::npos) << log.str();
        }
    }
}

// A record cut short (orbit lines lost to a damaged file or left out by a
// writer) took the next record's lines as its own: a Keplerian record of
// the next satellite's values, used by the positioning (set A, G05 with two
// lines gone: single point solutions 3.6 m off). A line run into others (far
// longer than its fields) or holding NUL bytes gave values of 1e20 (set A,
// one such G05 line: no solution in the whole hour). Such a record is
// dropped; the record after it is read whole.
TEST(RinexNav, DamagedOrCutRecordIsDropped) {
    const std::string g13 = rec3("G13", "2020 06 25 02 00 00", kepler(34, 2111, 360000));
    std::string full = rec3("G12", "2020 06 25 02 00 00", kepler(33, 2111, 360000));
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = full.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(full.substr(p, q - p));
    auto join = [&](size_t from, size_t to) {
        std::string s;
        for (size_t i = from; i < to; i++) s += lines[i] + "\n";
        return s;
    };
    ASSERT_EQ(lines.size(), 8u);
    std::string longline = lines[2].substr(0, 20) + std::string(3000, '7') + lines[2].substr(20);
    std::string nulline = lines[2].substr(0, 30) + std::string(40, '\0') + lines[2].substr(30);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"two orbit lines left out", join(0, 6) + g13},
        {"epoch line only", lines[0] + "\n" + g13},
        {"a line run into others", join(0, 2) + longline + "\n" + join(3, 8) + g13},
        {"a line with NUL bytes", join(0, 2) + nulline + "\n" + join(3, 8) + g13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader r(c.text, 3.04, SYS_NONE);
        EXPECT_EQ(r.next(), 0);
        ASSERT_EQ(r.next(), 1);
        EXPECT_EQ(r.eph.sat, 13);
        EXPECT_EQ(r.eph.iode, 34);
        EXPECT_EQ(r.eph.toes, 360000.0);
        EXPECT_EQ(r.next(), -1);
    }
    // blanks are no text: an orbit line padded with them past 100 columns,
    // or a record's last line, is read as the observation reader reads such
    // lines
    for (size_t at : {2u, 7u}) {
        SCOPED_TRACE(at);
        std::string text = join(0, at) + lines[at] + std::string(300, ' ') + "\n" + join(at + 1, 8);
        reader r(text + g13, 3.04, SYS_NONE);
        ASSERT_EQ(r.next(), 1);
        EXPECT_EQ(r.eph.sat, 12);
        EXPECT_EQ(r.eph.iode, 33);
        ASSERT_EQ(r.next(), 1);
        EXPECT_EQ(r.eph.sat, 13);
    }
    // Version 4: a record of its header line alone (the next record's
    // header right behind it) took that header for its epoch line, and the
    // next record's lines were read as a record of their own: the CNAV
    // record of G02, 9 lines, decoded as an LNAV one.
    {
        std::vector<double> cnav = kepler(77, 2111, 360000);
        cnav.resize(34, 1.0);
        const std::string v4 = "> EPH G01 LNAV\n> EPH G02 CNAV\n" +
                               rec3("G02", "2020 06 25 02 00 00", cnav) + "> EPH G13 LNAV\n" + g13;
        reader r(v4, 4.00, SYS_NONE);
        int st, n = 0;
        std::vector<int> sats;
        while ((st = r.next()) >= 0 && n++ < 10) {
            if (st == 1) sats.push_back(r.eph.sat);
        }
        EXPECT_EQ(sats, std::vector<int>{13});
        EXPECT_EQ(r.eph.iode, 34);
    }
    // RINEX 2: an epoch line begins with the PRN, in its indent's columns
    std::string v2 = rec2(12, "20  6 25  2  0  0.0", kepler(33, 2111, 360000));
    v2 = v2.substr(0, v2.find('\n') + 1) + rec2(7, "20  6 25  2  0  0.0", kepler(35, 2111, 360000));
    reader r(v2, 2.11, SYS_GPS);
    EXPECT_EQ(r.next(), 0);
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.eph.sat, 7);
    EXPECT_EQ(r.eph.iode, 35);
    // the whole-body reader keeps the intact records only
    auto nav = std::make_unique<navset>();
    FILE* fp = textfile(join(0, 6) + g13 + full);
    EXPECT_EQ(readrnxnav(fp, "", 3.04, SYS_NONE, nav.get()), 1);
    fclose(fp);
    ASSERT_EQ(nav->eph.size(), 2u);
    EXPECT_EQ(nav->eph[0].sat, 13);
    EXPECT_EQ(nav->eph[1].sat, 12);
}

// Version 4 files carry the GPS, Galileo and QZSS UTC parameters in STO
// records instead of TIME SYSTEM CORR header lines; they were read past, so
// "sorvane -ot" wrote none from such a file. The record's epoch is the
// reference time t_ot (GPUT of KMS3 2022-06-10 19:56:48: 123 x 4096 s into
// GPS week 2213, as the LNAV t_ot must be); values of the KMS3 hourly file.
TEST(RinexNav, Version4TimeOffsetRecordsFillTheUtcRows) {
    auto sto = [](const char* head, const char* epoch, const char* id, const char* utc,
                  double ttm, double a0, double a1) {
        char l1[100];
        snprintf(l1, sizeof(l1), "    %s %-18s %-18s %-18s", epoch, id, "", utc);
        return std::string(head) + "\n" + l1 + "\n    " + nv(ttm) + nv(a0) + nv(a1) + nv(0.0) + "\n";
    };
    std::string text =
        sto("> STO C19 D1D2", "2022 06 05 00 00 14", "BDUT", "UTC(NTSC)", 240.0, 1.862645149231e-09, 0.0) +
        sto("> STO G26 LNAV", "2022 06 10 19 56 48", "GPUT", "UTC(USNO)", 295284.0, 9.313225746155e-10,
            2.664535259100e-15) +
        "> EPH G02 LNAV\n" + rec3("G02", "2022 06 08 10 00 00", kepler(96, 2213, 295200)) +
        sto("> STO E01 IFNV", "2022 06 08 00 00 00", "GAUT", "UTCGAL", 295207.0, -1.862645149231e-09,
            8.881784197001e-16) +
        sto("> STO E01 IFNV", "2022 06 08 00 00 00", "GAGP", "", 295240.0, 3.201421350241e-09,
            -4.440892098501e-15) +
        sto("> STO G30 LNAV", "2022 06 11 19 56 48", "GPUT", "UTC(USNO)", 300000.0, 5e-9, 1e-15) +
        sto("> STO J02 LNAV", "2022 06 09 12 00 00", "QZUT", "UTC(NICT)", 296000.0, 4.5e-9, -2e-15);
    std::unique_ptr<navset> nav = read_v4_g02(text);
    ASSERT_EQ(nav->eph.size(), 1u);
    // A0, A1, T (s of week), W as a 3.x TIME SYSTEM CORR line gives them;
    // the first record of a system, not the later one
    const double gps[] = {9.313225746155e-10, 2.664535259100e-15, 503808.0, 2213.0};
    const double gal[] = {-1.862645149231e-09, 8.881784197001e-16, 259200.0, 2213.0};
    const double qzs[] = {4.5e-9, -2e-15, 4 * 86400.0 + 43200.0, 2213.0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(nav->utc_gps[i], gps[i]) << i;
        EXPECT_EQ(nav->utc_gal[i], gal[i]) << i;
        EXPECT_EQ(nav->utc_qzs[i], qzs[i]) << i;
        EXPECT_EQ(nav->utc_bds[i], 0.0) << i;  // BeiDou offsets are left
    }

    // The record reader (the converter's stream) fills them too.
    auto nav2 = std::make_unique<navset>();
    reader r(text, 4.00, SYS_NONE);
    int set = 0;
    ASSERT_EQ(readrnxnavb(r.fp, "", 4.00, SYS_NONE, &r.type, &r.eph, &r.geph, &r.seph, nav2.get(), &set), 1);
    EXPECT_EQ(nav2->utc_gps[2], gps[2]);
    EXPECT_EQ(readrnxnavb(r.fp, "", 4.00, SYS_NONE, &r.type, &r.eph, &r.geph, &r.seph, nav2.get(), &set), -1);
    EXPECT_EQ(nav2->utc_gps[0], gps[0]);  // the first GPUT
    EXPECT_EQ(nav2->utc_gal[0], gal[0]);
    EXPECT_EQ(nav2->utc_qzs[1], qzs[1]);

    // A record with NUL bytes in its values (a block of zeros over the
    // file) set the row with values cut short (A0 9.313e-10 read as 9); it
    // is passed over, and the next record of the system sets the row.
    std::string damaged = sto("> STO G26 LNAV", "2022 06 10 19 56 48", "GPUT", "UTC(USNO)", 295284.0,
                              9.313225746155e-10, 2.664535259100e-15);
    const size_t at = damaged.find("9.313225746155");
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at + 1, 6, std::string(6, '\0'));
    FILE* fp = textfile(damaged + sto("> STO G30 LNAV", "2022 06 11 19 56 48", "GPUT", "UTC(USNO)",
                                      300000.0, 5e-9, 1e-15));
    auto nav3 = std::make_unique<navset>();
    EXPECT_EQ(readrnxnav(fp, "", 4.00, SYS_NONE, nav3.get()), 0);  // no ephemeris
    fclose(fp);
    const double later[] = {5e-9, 1e-15, 590208.0, 2213.0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(nav3->utc_gps[i], later[i]) << i;
}
