// Satellite positions by ephemeris option: transmission time of an epoch,
// missing measurements and records, the SBAS fall-back, the broadcast clock
// standing in for a precise source without clock, the epoch capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "orbit/ephemeris.h"
#include "orbit/ephsel.h"
#include "core/options.h"
#include "core/records.h"
#include "orbit/satpos.h"
#include "simnav.h"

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
