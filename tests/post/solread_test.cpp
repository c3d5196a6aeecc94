// Solution file reader: files written by our solution output read back in
// every text form and as NMEA, hand-written lines of the formats, the ring
// and growing buffers, filters and line assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "allocfail.h"
#include "core/frames.h"
#include "core/options.h"
#include "core/satellite.h"
#include "post/solread.h"
#include "post/solution.h"
#include "core/strutil.h"
#include "post/sysopts.h"
#include "core/timesys.h"
#include "tmpdir_fixture.h"

namespace {

const double ESBC[3] = {3582104.80, 532590.17, 5232755.20};

// Three solutions 30 s apart near ESBC, with covariances (a negative
// off-diagonal among them), age, ratio and velocity.
std::vector<solrec> sample_sols() {
    std::vector<solrec> sols;
    for (int k = 0; k < 3; k++) {
        solrec s{};
        s.time = gpst2time(2112, 345600.0 + 30.0 * k);
        for (int i = 0; i < 3; i++) s.rr[i] = ESBC[i] + 0.25 * k - 0.1 * i;
        s.rr[3] = 0.1, s.rr[4] = -0.2 * k, s.rr[5] = 0.05;
        const float qr[6] = {0.0004f, 0.0009f, 0.0016f, 0.0001f, -0.0002f, 0.00005f};
        const float qv[6] = {1e-4f, 4e-4f, 9e-4f, 1e-5f, -2e-5f, 3e-5f};
        for (int i = 0; i < 6; i++) s.qr[i] = qr[i], s.qv[i] = qv[i];
        s.stat = static_cast<uint8_t>(k == 1 ? SOLQ_FLOAT : SOLQ_FIX);
        s.ns = static_cast<uint8_t>(8 + k);
        s.age = 1.5f, s.ratio = 3.2f;
        sols.push_back(s);
    }
    return sols;
}

std::string write_sols(const std::vector<solrec>& sols, const double* rb, const solopt& opt) {
    std::vector<char> buf(MAXSOLMSG + 1);
    std::string text(buf.data(), outsolheads(buf.data(), &opt));
    for (const solrec& s : sols) text.append(buf.data(), outsols(buf.data(), &s, rb, &opt));
    return text;
}

// ENU covariance of ECEF xx..zx at pos, as the six values of the baseline form.
void enu6(const double* pos, const float* q, double* out) {
    double P[9] = {q[0], q[3], q[5], q[3], q[1], q[4], q[5], q[4], q[2]}, Q[9];
    covenu(pos, P, Q);
    const int k[6] = {0, 4, 8, 1, 5, 2};
    for (int i = 0; i < 6; i++) out[i] = Q[k[i]];
}

class SolRead : public TmpDirTest {};

}  // namespace

// Degrees-minutes-seconds between -1 and 0 degrees: our writer prints the
// sign on a zero degree ("  -0 30 00.00000"); reading it back keeps it, in
// solution lines and in the "ref pos" line (they came back mirrored, 0.5
// degrees south became 0.5 degrees north, about 111 km away).
TEST_F(SolRead, DmsSignOfZeroDegrees) {
    solopt opt = solopt_default;
    opt.solformat = 0, opt.degform = 1, opt.outheadopt = 1, opt.timeform = 0, opt.timendec = 3;
    const double cases[][3] = {{-0.5, -0.25, 10.0}, {-0.75, 0.5, 0.0}, {0.25, -0.999, 5.0},
                               {-1.5, -0.0001, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        solrec s{};
        s.time = gpst2time(2100, 345600.0);
        s.stat = SOLQ_FIX, s.ns = 8;
        const double pos[3] = {c[0] * D2R, c[1] * D2R, c[2]};
        pos2ecef(pos, s.rr);
        std::string text = "% ref pos   :" + std::string(" -0 15 00.00000 -0 45 00.00000  7.0\n") +
                           write_sols({s}, s.rr, opt);
        std::string file = write("dms.pos", text);
        const char* files[] = {file.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        ASSERT_EQ(buf.n, 1);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(getsol(&buf, 0)->rr[i], s.rr[i], 1e-3) << i;
        double rbpos[3];
        ecef2pos(buf.rb, rbpos);
        EXPECT_NEAR(rbpos[0] * R2D, -0.25, 1e-9);
        EXPECT_NEAR(rbpos[1] * R2D, -0.75, 1e-9);
        freesolbuf(&buf);
    }
}

// Every text form written by the solution output reads back to the written
// precision: time, position, covariances, quality, satellites, age, ratio,
// velocity; the form, time system and separator come from the header.
TEST_F(SolRead, RoundTripTextForms) {
    struct Case {
        const char* name;
        int solformat, degform, timeform, timesys, outvel;
        const char* sep;
    };
    const Case cases[] = {
        {"llh-deg-week", 0, 0, 0, 0, 1, ""},
        {"llh-dms-utc-cal", 0, 1, 1, 1, 1, ""},
        {"llh-comma-jst", 0, 0, 1, 2, 0, ","},
        {"xyz-week-vel", 1, 0, 0, 0, 1, ""},
        {"xyz-tab-cal", 1, 0, 1, 0, 0, "\\t"},
        {"enu-week", 2, 0, 0, 0, 0, ""},
        // week and time of week of UTC and of JST (UTC + 9 h) read back as
        // GPS time (they came back 18 s and 9 h 18 s late)
        {"llh-week-utc", 0, 0, 0, 1, 0, ""},
        {"xyz-week-jst", 1, 0, 0, 2, 1, ""},
        // separators of several characters: the header gives the whole text
        // (its first character alone gave nothing or wrong values)
        {"llh-bar-cal", 0, 0, 1, 0, 1, " | "},
        {"llh-dms-semicolon-week", 0, 1, 0, 0, 0, " ; "},
        {"xyz-bar-week", 1, 0, 0, 0, 1, " | "},
        {"enu-colon-cal", 2, 0, 1, 0, 0, " :: "},
        {"llh-comma-blank", 0, 0, 0, 0, 0, ", "},
    };
    const std::vector<solrec> sols = sample_sols();
    const double rb[3] = {ESBC[0] - 1200.0, ESBC[1] + 300.0, ESBC[2] - 50.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        solopt opt = solopt_default;
        opt.solformat = c.solformat, opt.degform = c.degform, opt.timeform = c.timeform;
        opt.timesys = c.timesys, opt.outvel = c.outvel, opt.outheadopt = 1, opt.timendec = 3;
        copystr(opt.fieldsep, c.sep);
        std::string file = write(std::string(c.name) + ".pos", write_sols(sols, rb, opt));
        const char* files[] = {file.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        ASSERT_EQ(buf.n, 3);
        for (int k = 0; k < 3; k++) {
            const solrec& w = sols[k];
            const solrec* r = getsol(&buf, k);
            ASSERT_NE(r, nullptr);
            EXPECT_NEAR(timediff(r->time, w.time), 0.0, 1e-6);
            EXPECT_EQ(r->stat, w.stat);
            EXPECT_EQ(r->ns, w.ns);
            EXPECT_FLOAT_EQ(r->age, 1.5f);
            EXPECT_FLOAT_EQ(r->ratio, 3.2f);
            if (c.solformat == 2) {
                // East/north/up of the baseline at the base, stored as read.
                double pos[3], d[3], e[3], q[6];
                ecef2pos(rb, pos);
                for (int i = 0; i < 3; i++) d[i] = w.rr[i] - rb[i];
                ecef2enu(pos, d, e);
                enu6(pos, w.qr, q);
                EXPECT_EQ(r->type, 1);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(r->rr[i], e[i], 1e-4);
                for (int i = 0; i < 6; i++) EXPECT_NEAR(r->qr[i], q[i], 1e-5) << i;
                continue;
            }
            EXPECT_EQ(r->type, 0);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(r->rr[i], w.rr[i], 1e-3) << i;
            for (int i = 0; i < 6; i++) EXPECT_NEAR(r->qr[i], w.qr[i], 2e-5) << i;
            for (int i = 3; i < 6; i++) {
                EXPECT_NEAR(r->rr[i], c.outvel ? w.rr[i] : 0.0, 2e-5) << i;
            }
            for (int i = 0; i < 6; i++) {
                EXPECT_NEAR(r->qv[i], c.outvel ? w.qv[i] : 0.0f, 1e-6) << i;
            }
        }
        freesolbuf(&buf);
        EXPECT_EQ(buf.n, 0);
        EXPECT_EQ(buf.nmax, 0);
    }
}

// NMEA output (RMC dates the GGA that follows) reads back to the sentences'
// precision; quality fix travels as GGA indicator 4.
TEST_F(SolRead, RoundTripNmea) {
    solopt opt = solopt_default;
    opt.solformat = 3;
    std::vector<solrec> sols = sample_sols();
    std::string file = write("nmea.pos", write_sols(sols, nullptr, opt));
    const char* files[] = {file.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 1, &buf), 1);
    ASSERT_EQ(buf.n, 3);
    for (int k = 0; k < 3; k++) {
        const solrec* r = getsol(&buf, k);
        EXPECT_NEAR(timediff(r->time, sols[k].time), 0.0, 0.006);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(r->rr[i], sols[k].rr[i], 0.01);
        EXPECT_EQ(r->stat, sols[k].stat);
        EXPECT_EQ(r->ns, sols[k].ns);
    }
    freesolbuf(&buf);
}

// Heights above the geoid (out-height geodetic, said by the format line)
// read back as the ellipsoidal positions written: they came back the geoid
// height (about 37 m at ESBC) low. The "ref pos" line, written ellipsoidal
// in either case, is read as it stands.
TEST_F(SolRead, GeodeticHeightsReadBack) {
    const std::vector<solrec> sols = sample_sols();
    double rbpos[3];
    ecef2pos(ESBC, rbpos);
    for (int degform = 0; degform <= 1; degform++) {
        SCOPED_TRACE(degform);
        char refline[128];
        if (degform == 0) {
            snprintf(refline, sizeof(refline), "%% ref pos   :%13.9f %14.9f %10.4f\n",
                     rbpos[0] * R2D, rbpos[1] * R2D, rbpos[2]);
        } else {
            // north and east: whole degrees, minutes, seconds
            double lat = rbpos[0] * R2D, lon = rbpos[1] * R2D;
            double mlat = (lat - std::floor(lat)) * 60.0, mlon = (lon - std::floor(lon)) * 60.0;
            snprintf(refline, sizeof(refline),
                     "%% ref pos   :%3.0f %02.0f %08.5f %4.0f %02.0f %08.5f %10.4f\n",
                     std::floor(lat), std::floor(mlat), (mlat - std::floor(mlat)) * 60.0,
                     std::floor(lon), std::floor(mlon), (mlon - std::floor(mlon)) * 60.0,
                     rbpos[2]);
        }
        solopt opt = solopt_default;
        opt.solformat = 0, opt.degform = degform, opt.height = 1, opt.outheadopt = 1;
        opt.timeform = 1, opt.timendec = 3;
        const std::string text = refline + write_sols(sols, nullptr, opt);
        ASSERT_NE(text.find("/geodetic"), std::string::npos);
        std::string file = write("geodetic.pos", text);
        const char* files[] = {file.c_str()};
        solbuf buf{};
        ASSERT_EQ(readsol(files, 1, &buf), 1);
        ASSERT_EQ(buf.n, 3);
        for (int k = 0; k < 3; k++) {
            for (int i = 0; i < 3; i++) EXPECT_NEAR(getsol(&buf, k)->rr[i], sols[k].rr[i], 1e-3);
        }
        for (int i = 0; i < 3; i++) EXPECT_NEAR(buf.rb[i], ESBC[i], 1e-3) << i;
        freesolbuf(&buf);
    }
}

namespace {

// Feeds a text byte by byte; the number of solutions added.
int feed(const std::string& text, const solopt& opt, solbuf* buf, int qflag = 0,
         double tint = 0.0) {
    int n = 0;
    for (unsigned char c : text) n += inputsol(c, {}, {}, tint, qflag, &opt, buf) == 1;
    return n;
}

}  // namespace

// A GGA sentence needs a date: before any RMC it gives nothing; after an
// RMC of 23:59:59 a GGA of 00:00:01 falls on the next day (UTC -> GPST).
TEST(SolReadNmea, GgaDate) {
    solopt opt = solopt_default;
    solbuf buf{};
    initsolbuf(&buf, 0, 0);
    const std::string gga =
        "$GPGGA,000001.00,5527.4000000,N,00829.0000000,E,4,10,0.8,40.000,M,10.000,M,1.0,"
        "0000*00\r\n";
    EXPECT_EQ(feed(gga, opt, &buf), 0);
    const std::string rmc =
        "$GPRMC,235959.00,A,5527.4000000,N,00829.0000000,E,0.00,0.00,240620,0.0,E,D*00\r\n";
    EXPECT_EQ(feed(rmc, opt, &buf), 0);
    double ep[6] = {2020, 6, 24, 23, 59, 59};
    EXPECT_EQ(timediff(buf.time, utc2gpst(epoch2time(ep))), 0.0);
    EXPECT_EQ(feed(gga, opt, &buf), 1);
    ASSERT_EQ(buf.n, 1);
    double ep2[6] = {2020, 6, 25, 0, 0, 1};
    EXPECT_EQ(timediff(buf.data[0].time, utc2gpst(epoch2time(ep2))), 0.0);
    // 55 deg 27.4' N, 8 deg 29' E, height 40 + 10 m.
    double pos[3] = {(55 + 27.4 / 60) * D2R, (8 + 29.0 / 60) * D2R, 50.0}, r[3];
    pos2ecef(pos, r);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(buf.data[0].rr[i], r[i], 1e-6);
    EXPECT_EQ(buf.data[0].stat, SOLQ_FIX);
    EXPECT_EQ(buf.data[0].ns, 10);
    EXPECT_FLOAT_EQ(buf.data[0].age, 1.0f);
    freesolbuf(&buf);
}

// A ring of capacity N holds N - 1 solutions, dropping the oldest; a
// growing buffer keeps all; getsol refuses indexes outside the count.
TEST(SolBuf, RingAndGrowing) {
    std::vector<solrec> sols = sample_sols();
    solbuf ring{};
    initsolbuf(&ring, 1, 2);
    for (const solrec& s : sols) EXPECT_EQ(addsol(&ring, &s), 1);
    ASSERT_EQ(ring.n, 1);
    EXPECT_EQ(timediff(getsol(&ring, 0)->time, sols[2].time), 0.0);
    EXPECT_EQ(getsol(&ring, 1), nullptr);
    freesolbuf(&ring);

    initsolbuf(&ring, 1, 3);
    for (const solrec& s : sols) addsol(&ring, &s);
    ASSERT_EQ(ring.n, 2);
    EXPECT_EQ(timediff(getsol(&ring, 0)->time, sols[1].time), 0.0);
    EXPECT_EQ(timediff(getsol(&ring, 1)->time, sols[2].time), 0.0);
    EXPECT_EQ(getsol(&ring, -1), nullptr);
    freesolbuf(&ring);

    solbuf grow{};
    initsolbuf(&grow, 0, 0);
    solrec s = sols[0];
    for (int i = 0; i < 10000; i++) {
        s.ns = static_cast<uint8_t>(i & 0xFF);
        ASSERT_EQ(addsol(&grow, &s), 1);
    }
    EXPECT_EQ(grow.n, 10000);
    EXPECT_EQ(getsol(&grow, 9999)->ns, 9999 & 0xFF);
    freesolbuf(&grow);
}

// Hand-written lines of the formats: the quality filter, interval, a line
// cut at 512 characters, "$POS" records, reference position, disconnect,
// a line ending after the covariance roots, and baseline versus ECEF type.
TEST(SolReadLines, FormatsAndFilters) {
    solopt xyz = solopt_default;
    xyz.solformat = 1;
    solbuf buf{};
    initsolbuf(&buf, 0, 0);
    const std::string lines =
        "2112 345600.000 3582104.8000 532590.1700 5232755.2000 1 9 0.0100 0.0200 0.0300 "
        "-0.0100 0.0000 0.0200\n"
        "2112 345615.000 3582104.8000 532590.1700 5232755.2000 2 9\n"
        "2112 345630.000 3582104.8000 532590.1700 5232755.2000 1 9 0.0100\n";
    EXPECT_EQ(feed(lines, xyz, &buf, 1), 2);  // the float one is dropped
    ASSERT_EQ(buf.n, 2);
    const float want[6] = {1e-4f, 4e-4f, 9e-4f, -1e-4f, 0.0f, 4e-4f};
    for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(buf.data[0].qr[i], want[i]) << i;
    for (int i = 0; i < 6; i++) EXPECT_EQ(buf.data[1].qr[i], 0.0f) << i;  // lone value: no group

    // Interval 30 s keeps 345600 and 345630 of the three.
    freesolbuf(&buf);
    EXPECT_EQ(feed(lines, xyz, &buf, 0, 30.0), 2);

    // A 600-character line without a line feed is decoded at 512 characters.
    freesolbuf(&buf);
    std::string longline = "2112 345600.000 1.0 2.0 3.0 5 7";
    longline.resize(600, ' ');
    EXPECT_EQ(feed(longline, xyz, &buf), 1);
    EXPECT_EQ(buf.data[0].ns, 7);
    EXPECT_EQ(feed("\n", xyz, &buf), 0);

    // A status record: time, position, variances s x |s|; quality 0 refused.
    freesolbuf(&buf);
    EXPECT_EQ(feed("$POS,2112,345600.000,5,3582104.8000,532590.1700,5232755.2000,0.0100,"
                   "0.0200,-0.0300\n$POS,2112,345630.000,0,1.0,2.0,3.0,0,0,0\n",
                   xyz, &buf), 1);
    EXPECT_EQ(timediff(buf.data[0].time, gpst2time(2112, 345600.0)), 0.0);
    EXPECT_DOUBLE_EQ(buf.data[0].rr[2], 5232755.2);
    EXPECT_FLOAT_EQ(buf.data[0].qr[2], -9e-4f);
    EXPECT_EQ(buf.data[0].stat, SOLQ_SINGLE);

    // Reference position in ECEF, disconnect line.
    EXPECT_EQ(feed("% ref pos   : 3582105.2910 532589.7313 5232754.8054\n", xyz, &buf), 0);
    EXPECT_DOUBLE_EQ(buf.rb[0], 3582105.2910);
    EXPECT_DOUBLE_EQ(buf.rb[2], 5232754.8054);
    int r = 0;
    for (char c : std::string("$_DISCONNECT\n")) r = inputsol(c, {}, {}, 0, 0, &xyz, &buf);
    EXPECT_EQ(r, -1);

    // The same numbers in the baseline form: type 1, values as read, the
    // velocity standard deviations squared.
    freesolbuf(&buf);
    solopt enu = xyz;
    enu.solformat = 2;
    const std::string bl =
        "2112 345600.000 10.0 -20.0 3.0 1 9 0.01 0.02 0.03 0.0 0.0 0.0 1.0 2.0 0.5 0.6 0.7 "
        "-0.1 0.2 0.3\n";
    EXPECT_EQ(feed(bl, enu, &buf), 1);
    EXPECT_EQ(feed(bl, xyz, &buf), 1);
    ASSERT_EQ(buf.n, 2);
    EXPECT_EQ(buf.data[0].type, 1);
    EXPECT_EQ(buf.data[1].type, 0);
    EXPECT_DOUBLE_EQ(buf.data[0].rr[1], -20.0);
    EXPECT_DOUBLE_EQ(buf.data[0].rr[4], 0.6);
    EXPECT_FLOAT_EQ(buf.data[0].qv[0], 0.01f);   // (-0.1)^2
    EXPECT_FLOAT_EQ(buf.data[1].qv[0], -0.01f);  // -0.1 x |-0.1|
    freesolbuf(&buf);
}

// The time-mark file's line of a mark without solution ("Q=0, Time mark is
// not valid", our own writer's) holds no position: it gives nothing, in
// every form and time form (it read as a solution at latitude 0, longitude
// 0, height 0, or at the ECEF origin). Likewise a line whose fields are
// split at another separator than the file's: "53.28 | -9.05 | 66.8" with
// a blank separator read as latitude 53.28, longitude 0 ("|"), height -9.05.
TEST(SolReadLines, LinesWithoutNumbersGiveNothing) {
    // the line of the week form and of the calendar form
    const char* const marks[] = {"2244    36005.500   Q=0, Time mark is not valid\n",
                                 "2023/01/08 10:00:05.500   Q=0, Time mark is not valid\n"};
    for (int form = 0; form <= 2; form++) {
        for (const char* line : marks) {
            solopt opt = solopt_default;
            opt.solformat = form;
            solbuf buf{};
            initsolbuf(&buf, 0, 0);
            EXPECT_EQ(feed(line, opt, &buf), 0) << form << ": " << line;
            EXPECT_EQ(buf.n, 0);
            freesolbuf(&buf);
        }
    }
    solopt llh = solopt_default;
    solbuf buf{};
    initsolbuf(&buf, 0, 0);
    EXPECT_EQ(feed("2244 36005.500 53.280449957 | -9.057836328 | 66.8000 | 1 | 8\n", llh, &buf), 0);
    // numbers after the position still count up to the first piece without one
    EXPECT_EQ(feed("2244 36006.000 53.280449957 -9.057836328 66.8000 1 x 0.01\n", llh, &buf), 1);
    ASSERT_EQ(buf.n, 1);
    EXPECT_EQ(buf.data[0].stat, SOLQ_FIX);
    EXPECT_EQ(buf.data[0].ns, 0);
    EXPECT_EQ(buf.data[0].qr[0], 0.0f);
    freesolbuf(&buf);
}

// The relative modes' "$POS" records hold the float position and then the
// fixed one (zeros when there is none), not standard deviations: a fixed
// epoch reads as the fixed position, and no epoch takes a position for its
// deviations (a fixed record once gave deviations of 3,774 km, the float
// position of a fixed epoch). The PPP form keeps its deviations.
TEST(SolReadLines, RelativeStatusRecordsCarryNoDeviations) {
    solopt xyz = solopt_default;
    xyz.solformat = 1;
    solbuf buf{};
    initsolbuf(&buf, 0, 0);
    EXPECT_EQ(feed("$POS,2021,391188.000,1,3774089.7278,-601663.0462,5089318.6949,"
                   "3774089.9197,-601663.2531,5089319.3251\n"
                   "$POS,2021,391189.000,2,3774089.7278,-601663.0462,5089318.6949,0.0000,"
                   "0.0000,0.0000\n"
                   "$POS,2021,391190.000,6,3774089.7278,-601663.0462,5089318.6949,0.0211,"
                   "0.0106,0.0261\n",
                   xyz, &buf),
              3);
    ASSERT_EQ(buf.n, 3);
    const double fixed[3] = {3774089.9197, -601663.2531, 5089319.3251};
    for (int i = 0; i < 3; i++) {
        EXPECT_DOUBLE_EQ(buf.data[0].rr[i], fixed[i]) << i;
        EXPECT_EQ(buf.data[0].qr[i], 0.0f) << i;
        EXPECT_EQ(buf.data[1].qr[i], 0.0f) << i;
    }
    EXPECT_EQ(buf.data[0].stat, SOLQ_FIX);
    EXPECT_DOUBLE_EQ(buf.data[1].rr[0], 3774089.7278);
    EXPECT_DOUBLE_EQ(buf.data[2].rr[0], 3774089.7278);
    EXPECT_FLOAT_EQ(buf.data[2].qr[0], 0.0211f * 0.0211f);
    EXPECT_FLOAT_EQ(buf.data[2].qr[2], 0.0261f * 0.0261f);
    freesolbuf(&buf);
}

// A header whose title "latitude(deg)" is followed by a comma makes the
// comma the separator; files are sorted by time; a missing file is skipped.
TEST_F(SolRead, HeaderSeparatorAndSort) {
    std::string f1 = write("b.pos",
                           "%  GPST          ,latitude(deg),longitude(deg),height(m)\n"
                           "2112,345630.000,55.0,8.0,10.0,1,5\n"
                           "2112,345600.000,56.0,9.0,20.0,2,6\n");
    std::string missing = dir + "/missing.pos";
    const char* files[] = {missing.c_str(), f1.c_str()};
    solbuf buf{};
    ASSERT_EQ(readsol(files, 2, &buf), 1);
    ASSERT_EQ(buf.n, 2);
    double pos[3] = {56.0 * D2R, 9.0 * D2R, 20.0}, r[3];
    pos2ecef(pos, r);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(buf.data[0].rr[i], r[i], 1e-6);
    EXPECT_EQ(buf.data[0].stat, 2);
    EXPECT_EQ(buf.data[1].ns, 5);
    freesolbuf(&buf);
    const char* none[] = {missing.c_str()};
    EXPECT_EQ(readsol(none, 1, &buf), 0);
}

// A growing buffer whose second growth fails is emptied and refuses the
// solution; it grows again afterwards.
TEST(SolBuf, GrowthFailure) {
    solbuf buf{};
    initsolbuf(&buf, 0, 0);
    solrec s = sample_sols()[0];
    for (int i = 0; i < 8192; i++) ASSERT_EQ(addsol(&buf, &s), 1);
    const size_t first = 8192 * sizeof(solrec);
    EXPECT_EQ(allocfail::failing(first + 1, [&] { return addsol(&buf, &s); }), 0);
    EXPECT_EQ(buf.n, 0);
    EXPECT_EQ(buf.nmax, 0);
    EXPECT_EQ(addsol(&buf, &s), 1);
    EXPECT_EQ(buf.n, 1);
    freesolbuf(&buf);
}

// The first form title found in a header line counts: a line holding both
// "latitude(deg)" and "+SITE/INF" keeps the degrees form. A "+SITE/INF"
// header alone reads "y m d h:m:s x y z" lines, 12 h before the given time,
// quality 1.
TEST_F(SolRead, SiteInfoForm) {
    std::string f1 = write("both.pos",
                           "% GPST latitude(deg) longitude(deg) height(m) +SITE/INF\n"
                           "2112 345600.000 56.0 9.0 20.0 2 6\n");
    std::string f2 = write("site.txt",
                           "+SITE/INF\n"
                           "2021 03 04 12:00:00 3582104.8 532590.2 5232755.2\n");
    solbuf buf{};
    const char* files1[] = {f1.c_str()};
    ASSERT_EQ(readsol(files1, 1, &buf), 1);
    ASSERT_EQ(buf.n, 1);
    double pos[3] = {56.0 * D2R, 9.0 * D2R, 20.0}, r[3];
    pos2ecef(pos, r);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(buf.data[0].rr[i], r[i], 1e-6);
    EXPECT_EQ(buf.data[0].stat, 2);
    freesolbuf(&buf);

    const char* files2[] = {f2.c_str()};
    ASSERT_EQ(readsol(files2, 1, &buf), 1);
    ASSERT_EQ(buf.n, 1);
    double ep[6] = {2021, 3, 4, 0, 0, 0};
    EXPECT_NEAR(timediff(buf.data[0].time, epoch2time(ep)), 0.0, 1e-9);
    EXPECT_NEAR(buf.data[0].rr[0], 3582104.8, 1e-6);
    EXPECT_NEAR(buf.data[0].rr[2], 5232755.2, 1e-6);
    EXPECT_EQ(buf.data[0].stat, 1);
    freesolbuf(&buf);
}
