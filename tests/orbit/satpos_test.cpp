// Satellite positions by ephemeris option: transmission time of an epoch,
// missing measurements and records, the SBAS fall-back, the broadcast clock
// standing in for a precise source without clock, the epoch capacity; GPS
// and Galileo broadcast orbits and clocks, and GLONASS orbits over long
// arcs, against a simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "orbit/ephemeris.h"
#include "orbit/ephsel.h"
#include "orbit/models.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/strutil.h"
#include "orbit/satpos.h"
#include "rinex/rinex_file.h"
#include "simnav.h"
#include "testutil.h"

namespace {

obsrec make_obs(int sat, gnsstime t, int slot, double pr) {
    obsrec o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(sat);
    o.pr[slot] = pr;
    return o;
}

}  // namespace

TEST(SatPos, EpochAtTransmissionTimes) {
    gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS | SYS_GLO, t, simnav::RR, 10 * D2R);
    ASSERT_FALSE(nav->eph.empty());
    ASSERT_FALSE(nav->geph.empty());
    int gps = nav->eph[0].sat, glo = nav->geph[0].sat;

    // GPS pseudorange in slot 0, GLONASS only in slot 2: the first nonzero
    // of slots 0-3 sets the travel time
    std::vector<obsrec> obs = {make_obs(gps, t, 0, 21.5e6), make_obs(glo, t, 2, 20.1e6)};
    double rs[12], dts[4], var[2];
    int svh[2];
    satposs(t, obs.data(), 2, nav.get(), EPHOPT_BRDC, rs, dts, var, svh);

    for (int i = 0; i < 2; i++) {
        double pr = i == 0 ? 21.5e6 : 20.1e6, dt, ers[6], edts[2], evar;
        int esvh;
        // by hand: travel time, then the broadcast clock of the record
        gnsstime tx = timeadd(t, -pr / CLIGHT);
        if (i == 0) {
            dt = eph2clk(tx, &nav->eph[0]);
        } else {
            dt = geph2clk(tx, &nav->geph[0]);
        }
        tx = timeadd(tx, -dt);
        ASSERT_EQ(ephpos(tx, t, obs[i].sat, nav.get(), -1, ers, edts, &evar, &esvh), 1);
        for (int k = 0; k < 6; k++) EXPECT_DOUBLE_EQ(rs[k + 6 * i], ers[k]);
        EXPECT_DOUBLE_EQ(dts[2 * i], edts[0]);
        EXPECT_DOUBLE_EQ(dts[2 * i + 1], edts[1]);
        EXPECT_DOUBLE_EQ(var[i], evar);
        EXPECT_EQ(svh[i], 0);
    }
}

TEST(SatPos, MissingDataLeavesClearedOutputs) {
    gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS | SYS_GLO, t, simnav::RR, 10 * D2R);
    nav->geph[0].taun = 1.5;  // no usable GLONASS clock
    std::vector<obsrec> obs = {
        make_obs(nav->eph[0].sat, t, 4, 21e6),   // pseudorange only in an extra slot
        make_obs(nav->geph[0].sat, t, 0, 21e6),  // clock rejected
        make_obs(satno(SYS_GAL, 3), t, 0, 21e6), // no record at all
    };
    double rs[18], dts[6], var[3];
    int svh[3];
    for (double& x : rs) x = 9.0;
    for (double& x : dts) x = 9.0;
    satposs(t, obs.data(), 3, nav.get(), EPHOPT_BRDC, rs, dts, var, svh);
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 6; k++) EXPECT_EQ(rs[k + 6 * i], 0.0);
        EXPECT_EQ(dts[2 * i], 0.0);
        EXPECT_EQ(var[i], 0.0);
        EXPECT_EQ(svh[i], 0);
    }
    // unknown option: health -1
    double r[6], d[2], v;
    int h;
    EXPECT_EQ(satpos(t, t, nav->eph[0].sat, 7, nav.get(), r, d, &v, &h), 0);
    EXPECT_EQ(h, -1);
}

TEST(SatPos, SbasOption) {
    gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS, t, simnav::RR, 10 * D2R);
    int sat = nav->eph[0].sat;
    double r0[6], d0[2], v0, r[6], d[2], v;
    int h0, h;
    ASSERT_EQ(satpos(t, t, sat, EPHOPT_BRDC, nav.get(), r0, d0, &v0, &h0), 1);
    // not in the SBAS mask: the broadcast values
    ASSERT_EQ(satpos(t, t, sat, EPHOPT_SBAS, nav.get(), r, d, &v, &h), 1);
    for (int k = 0; k < 6; k++) EXPECT_EQ(r[k], r0[k]);
    EXPECT_EQ(d[0], d0[0]);
    // in the mask without any correction received: no position
    nav->sbssat.n = 1;
    nav->sbssat.satcorr[0].sat = sat;
    nav->sbssat.satcorr[0].lcorr.iode = nav->eph[0].iode;
    EXPECT_EQ(satpos(t, t, sat, EPHOPT_SBAS, nav.get(), r, d, &v, &h), 0);
    EXPECT_EQ(h, -1);
}

// Precise orbits without clocks: the broadcast clock stands in, with drift 0
// and a variance of 30 m squared.
TEST(SatPos, PreciseOrbitWithoutClock) {
    gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS, t, simnav::RR, 10 * D2R);
    const ephrec& e = nav->eph[0];
    for (int k = -6; k <= 6; k++) {  // 13 epochs at 5 min from the broadcast orbit
        pephrec p{};
        p.time = timeadd(t, 300.0 * k);
        double rs[3], dts, var;
        eph2pos(p.time, &e, rs, &dts, &var);
        for (int j = 0; j < 3; j++) p.pos[e.sat - 1][j] = rs[j];
        nav->peph.push_back(p);
    }
    obsrec o = make_obs(e.sat, t, 0, 21e6);
    double rs[6], dts[2], var;
    int svh;
    satposs(t, &o, 1, nav.get(), EPHOPT_PREC, rs, dts, &var, &svh);
    gnsstime tx = timeadd(t, -21e6 / CLIGHT);
    tx = timeadd(tx, -eph2clk(tx, &e));
    double rb[3], db, vb;
    eph2pos(tx, &e, rb, &db, &vb);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(rs[j], rb[j], 0.01);
    EXPECT_DOUBLE_EQ(dts[0], eph2clk(tx, &e));
    EXPECT_EQ(dts[1], 0.0);
    EXPECT_EQ(var, 900.0);
    EXPECT_EQ(svh, 0);
}

TEST(SatPos, AtMost192Observations) {
    gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS, t, simnav::RR, 10 * D2R);
    std::vector<obsrec> obs(200, make_obs(nav->eph[0].sat, t, 0, 21e6));
    std::vector<double> rs(6 * 200, -1.0), dts(2 * 200, -1.0), var(200, -1.0);
    std::vector<int> svh(200, -7);
    satposs(t, obs.data(), 200, nav.get(), EPHOPT_BRDC, rs.data(), dts.data(), var.data(),
            svh.data());
    EXPECT_NE(rs[6 * 191], -1.0);
    EXPECT_EQ(svh[191], 0);
    for (int i = 192; i < 200; i++) {
        EXPECT_EQ(rs[6 * i], -1.0);
        EXPECT_EQ(var[i], -1.0);
        EXPECT_EQ(svh[i], -7);
    }
}

namespace {

// One line of the simulator's per-satellite truth: time (ms after the start
// in the header), satellite, geometric range and L1/E1 pseudorange (m), and
// the satellite position at the transmission time in the ECEF frame of the
// reception time (m).
struct truthrow {
    long ms;
    int sat;
    double range, pr;
    double pos[3];
};

// Reads the truth CSV of the simulated static set: 5 header lines, the
// second one giving the start as GPS seconds; GPS and Galileo rows, or with
// glonass the GLONASS rows only (slot number in the Sat_ID column; its
// Sat_PRN column holds the frequency channel).
bool readtruth(const std::string& file, gnsstime* t0, std::vector<truthrow>* rows,
               bool glonass = false) {
    uncfile f;
    FILE* fp = open_unc(file.c_str(), &f);
    if (!fp) return false;
    std::string line;
    int n = 0;
    while (readline(fp, line)) {
        std::vector<std::string> col;
        for (size_t p = 0;;) {
            size_t q = line.find(',', p);
            col.push_back(line.substr(p, q == std::string::npos ? q : q - p));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        if (++n == 2 && col.size() > 1) {
            double s = std::atof(col[1].c_str());
            int week = static_cast<int>(std::floor(s / 604800.0));
            *t0 = gpst2time(week, s - week * 604800.0);
        }
        if (n <= 5 || col.size() < 16) continue;
        int sys = col[2] == "GPS" ? SYS_GPS : col[2] == "GALILEO" ? SYS_GAL : 0;
        if (glonass) sys = col[2] == "GLONASS" ? SYS_GLO : 0;
        if (!sys) continue;
        int prn = std::atoi(col[glonass ? 3 : 4].c_str());
        rows->push_back({std::atol(col[0].c_str()), satno(sys, prn), std::atof(col[14].c_str()),
                         std::atof(col[15].c_str()),
                         {std::atof(col[6].c_str()), std::atof(col[7].c_str()),
                          std::atof(col[8].c_str())}});
    }
    close_unc(&f);
    return n > 5;
}

}  // namespace

// Broadcast orbits and clocks of GPS and Galileo against the Spirent truth of
// the simulated static receiver (no atmosphere): the range from the position
// at the transmission time (with the Earth-rotation term) is the truth range,
// and the pseudorange is that range minus c times the broadcast clock (with
// the relativistic term) plus c times the group delay that goes with the
// record's clock: GPS TGD; Galileo BGD E1/E5a for the E1/E5a (F/NAV) clock
// these records declare (data-source bit 8), BGD E1/E5b for an E1/E5b clock.
TEST(SatPosData, BroadcastAgainstSimulatorTruth) {
    const std::string dir = testutil::shared_data("rinex/2023-008_sim_static/spirent/");
    const std::string obsf = dir + "Iono-none_tropo-none/Spirent_RINEX_MO.obs.gz",
                      csv = dir + "Iono-none_tropo-none/sat_data_V1A1.csv.gz",
                      gnav = dir + "Spirent_RINEX_GN.23N", enav = dir + "Spirent_RINEX_EN.23L";
    for (const std::string& f : {obsf, csv, gnav, enav}) REQUIRE_SHARED(f);

    auto obs = std::make_unique<obsset>();
    auto nav = std::make_unique<navset>();
    ASSERT_EQ(readrnx(obsf.c_str(), 1, "", obs.get(), nav.get(), nullptr), 1);
    ASSERT_EQ(readrnx(gnav.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    ASSERT_EQ(readrnx(enav.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    gnsstime t0{};
    std::vector<truthrow> truth;
    ASSERT_TRUE(readtruth(csv, &t0, &truth));

    int count[2] = {}, galclk[2] = {};
    double worst[2][2] = {};  // [GPS, Galileo][range, pseudorange]
    const std::vector<obsrec>& d = obs->data;
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        while (j < d.size() && timediff(d[j].time, d[i].time) == 0.0) j++;
        int n = static_cast<int>(j - i);
        std::vector<double> rs(6 * n), dts(2 * n), var(n);
        std::vector<int> svh(n);
        satposs(d[i].time, &d[i], n, nav.get(), EPHOPT_BRDC, rs.data(), dts.data(), var.data(),
                svh.data());
        long ms = std::lround(timediff(d[i].time, t0) * 1000.0);
        for (int k = 0; k < n; k++) {
            const obsrec& o = d[i + k];
            auto it = std::find_if(truth.begin(), truth.end(), [&](const truthrow& r) {
                return r.ms == ms && r.sat == o.sat;
            });
            if (it == truth.end() || rs[6 * k] == 0.0 || o.pr[0] == 0.0) continue;
            const ephrec* eph = seleph(o.time, o.sat, -1, nav.get());
            ASSERT_NE(eph, nullptr);
            int g = satsys(o.sat, nullptr) == SYS_GAL;
            double bgd = eph->tgd[0];
            if (g) {
                bool e5a = (eph->code & (1 << 8)) && !(eph->code & (1 << 9));
                galclk[e5a]++;
                bgd = e5a ? eph->tgd[0] : eph->tgd[1];
            }
            double e[3], r = geodist(&rs[6 * k], simnav::RR, e);
            double model = r - CLIGHT * dts[2 * k] + CLIGHT * bgd;
            EXPECT_NEAR(it->pr, o.pr[0], 0.002);  // the file's code is the truth's
            worst[g][0] = std::max(worst[g][0], std::fabs(r - it->range));
            worst[g][1] = std::max(worst[g][1], std::fabs(o.pr[0] - model));
            count[g]++;
        }
        i = j;
    }
    // 9-11 GPS and Galileo satellites over 49 epochs
    EXPECT_GT(count[0], 400);
    EXPECT_GT(count[1], 400);
    EXPECT_EQ(galclk[0], 0);  // every Galileo record here has the E1/E5a clock
    EXPECT_LT(worst[0][0], 0.005);
    EXPECT_LT(worst[1][0], 0.005);
    EXPECT_LT(worst[0][1], 0.005);
    // E11 alone is 2-5 cm off the broadcast clock in the simulator's own ranges
    EXPECT_LT(worst[1][1], 0.06);
}

// GLONASS orbit integration over long arcs against the Spirent truth: the
// simulator flies each satellite on the first record of its navigation file
// (09:45 UTC) for the whole 4 h, so integrating that one record to every
// truth epoch (up to 4 h 15 min ahead) must land on the truth positions. The
// later records of that file are not fit to the simulated orbits (they drift
// from them by about 0.3 km each half hour, 7 km at the end, and keep the
// first clock bias although gamma_n is not zero), so they are not used here.
TEST(SatPosData, GlonassLongArcAgainstSimulatorTruth) {
    const std::string dir = testutil::shared_data("rinex/2023-008_sim_static/spirent/");
    const std::string csv = dir + "Iono-none_tropo-none/sat_data_V1A1.csv.gz",
                      rnav = dir + "Spirent_RINEX_RN.23G";
    for (const std::string& f : {csv, rnav}) REQUIRE_SHARED(f);

    auto nav = std::make_unique<navset>();
    ASSERT_EQ(readrnx(rnav.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    gnsstime t0{};
    std::vector<truthrow> truth;
    ASSERT_TRUE(readtruth(csv, &t0, &truth, true));

    int count = 0;
    double worst = 0.0, longest = 0.0;
    for (const truthrow& r : truth) {
        const gephrec* first = nullptr;
        for (const gephrec& g : nav->geph) {
            if (g.sat == r.sat && (!first || timediff(g.toe, first->toe) < 0.0)) first = &g;
        }
        ASSERT_NE(first, nullptr) << r.sat;
        double tau = r.range / CLIGHT;
        gnsstime tx = timeadd(timeadd(t0, r.ms * 1e-3), -tau);
        double rs[3], dts, var;
        geph2pos(tx, first, rs, &dts, &var);
        // into the frame of the reception time
        double a = OMGE * tau;
        double p[3] = {rs[0] * std::cos(a) + rs[1] * std::sin(a),
                       -rs[0] * std::sin(a) + rs[1] * std::cos(a), rs[2]};
        double d = std::sqrt(std::pow(p[0] - r.pos[0], 2) + std::pow(p[1] - r.pos[1], 2) +
                             std::pow(p[2] - r.pos[2], 2));
        worst = std::max(worst, d);
        longest = std::max(longest, timediff(tx, first->toe));
        count++;
    }
    EXPECT_GT(count, 300);           // 340 rows of 16 satellites
    EXPECT_GT(longest, 4.0 * 3600);  // arcs beyond 4 h
    EXPECT_LT(worst, 6.0);           // 4.4 m at the end of the longest arc
}
