// Single point positioning: closed loops on synthetic constellations (exact
// position, clocks per system and velocity back), fault exclusion, the
// observation capacity, edge cases of the estimation, and solutions of real
// and simulated recordings against their reference positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/navindex.h"
#include "core/options.h"
#include "engine/pntpos.h"
#include "engine/rtkstate.h"
#include "simnav.h"

namespace {

double dist3(const double* a, const double* b) {
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) +
                     std::pow(a[2] - b[2], 2));
}

simnav::receiver truth() {
    simnav::receiver r{};
    for (int i = 0; i < 3; i++) r.rr[i] = simnav::RR[i];
    r.vr[0] = 12.0, r.vr[1] = -7.5, r.vr[2] = 3.25;
    // GPS group clock, then GLONASS, Galileo, BeiDou, NavIC, QZSS offsets (m)
    const double clk[6] = {31234.5, 41.0, -17.0, 63.5, -9.25, 4.0};
    for (int i = 0; i < 6; i++) r.clk[i] = clk[i];
    r.drift = 0.37;
    return r;
}

prcopt single_opt(int sys) {
    prcopt o = prcopt_default;
    o.posmode = PMODE_SINGLE;
    o.navsysbits = sys;
    o.elmask = 10.0 * D2R;
    o.ionoopt = IONOOPT_OFF;
    o.tropopt = TROPOPT_OFF;
    return o;
}

struct Result {
    int stat;
    solrec sol;
    std::string msg;
    std::vector<double> azel;
};

Result solve(const std::vector<obsrec>& obs, const navset* nav, const prcopt& opt,
             satstatrec* ssat = nullptr) {
    Result r{};
    char msg[MAXPNTMSG];
    r.azel.assign(2 * obs.size(), -1.0);
    r.stat = pntpos(obs.data(), static_cast<int>(obs.size()), nav, &opt, &r.sol, r.azel.data(),
                    ssat, msg);
    r.msg = msg;
    return r;
}

}  // namespace

// Each system alone and all together, with and without atmosphere, single
// and dual frequency: position, receiver clocks per system and velocity come
// back exactly.
TEST(PntPos, ClosedLoopGivesTruthBack) {
    struct Case {
        const char* name;
        int sys;
        simnav::model m;
        int posmode, ionoopt, tropopt;
    };
    const Case cases[] = {
        {"GPS", SYS_GPS, {}, PMODE_SINGLE, IONOOPT_OFF, TROPOPT_OFF},
        {"GLONASS", SYS_GLO, {}, PMODE_SINGLE, IONOOPT_OFF, TROPOPT_OFF},
        {"Galileo", SYS_GAL, {}, PMODE_SINGLE, IONOOPT_OFF, TROPOPT_OFF},
        {"BeiDou", SYS_BDS, {}, PMODE_SINGLE, IONOOPT_OFF, TROPOPT_OFF},
        {"GPS+QZSS+NavIC", SYS_GPS | SYS_QZS | SYS_IRN, {}, PMODE_SINGLE, IONOOPT_OFF,
         TROPOPT_OFF},
        {"all", SYS_ALL, {}, PMODE_SINGLE, IONOOPT_OFF, TROPOPT_OFF},
        {"all, Klobuchar+Saastamoinen", SYS_ALL, {true, true, false}, PMODE_SINGLE,
         IONOOPT_BRDC, TROPOPT_SAAS},
        // relative modes use the broadcast ionosphere and Saastamoinen whatever is set
        {"kinematic forces the models", SYS_ALL, {true, true, false}, PMODE_KINEMA, IONOOPT_OFF,
         TROPOPT_OFF},
        {"ionosphere-free GPS+Galileo", SYS_GPS | SYS_GAL, {true, true, true}, PMODE_SINGLE,
         IONOOPT_IFLC, TROPOPT_SAAS},
    };
    const simnav::receiver rcv = truth();
    const gnsstime t = simnav::epoch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto nav = simnav::constellation(c.sys, t, rcv.rr, 12.0 * D2R);
        std::vector<obsrec> obs = simnav::observe_all(nav.get(), t, rcv, c.m);
        ASSERT_GE(obs.size(), 4u);
        prcopt opt = single_opt(c.sys);
        opt.posmode = c.posmode;
        opt.ionoopt = c.ionoopt;
        opt.tropopt = c.tropopt;
        auto ssat = std::make_unique<satstatrec[]>(MAXSAT);

        Result r = solve(obs, nav.get(), opt, ssat.get());
        ASSERT_EQ(r.stat, 1) << r.msg;
        EXPECT_EQ(r.msg, "");
        EXPECT_EQ(r.sol.stat, SOLQ_SINGLE);
        EXPECT_EQ(r.sol.ns, obs.size());
        EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
        // clocks (s): GPS group, then the offsets of the systems present; without
        // GPS the group clock is held at 0 and the offsets take the whole clock
        const double c0 = (c.sys & SYS_GPS) ? rcv.clk[0] : 0.0;
        EXPECT_NEAR(r.sol.dtr[0] * CLIGHT, c0, 1e-3);
        for (int g = 1; g < 6; g++) {
            const int sysg[] = {0, SYS_GLO, SYS_GAL, SYS_BDS, SYS_IRN, SYS_QZS};
            double expect = (c.sys & sysg[g]) ? rcv.clk[0] + rcv.clk[g] - c0 : 0.0;
            EXPECT_NEAR(r.sol.dtr[g] * CLIGHT, expect, 1e-3) << "group " << g;
        }
        EXPECT_NEAR(timediff(r.sol.time, t), -c0 / CLIGHT, 1e-12);
        // velocity from the Doppler shifts
        EXPECT_LT(dist3(r.sol.rr + 3, rcv.vr), 2e-3);
        EXPECT_GT(r.sol.qr[0], 0.0f);
        EXPECT_GT(r.sol.qv[0], 0.0f);
        // status records and azimuth/elevation of every observation
        for (size_t i = 0; i < obs.size(); i++) {
            const satstatrec& s = ssat[obs[i].sat - 1];
            EXPECT_EQ(s.spvalid, 1);
            EXPECT_LT(std::fabs(s.coderes[0]), 1e-3);
            EXPECT_EQ(s.snrrov[0], obs[i].snr[0]);
            EXPECT_GE(r.azel[2 * i + 1], 12.0 * D2R - 1e-6);
            EXPECT_EQ(s.azel[1], r.azel[2 * i + 1]);
        }
    }
}

// A cold start (from the Earth's centre) with exactly four satellites above
// the mask, the lowest a little above it, and more below: the first step
// lands hundreds of km up, from where the lowest of the four seems below the
// mask. The solution must be the one a start at the position itself gives.
TEST(PntPos, ColdStartKeepsSatellitesNearTheMask) {
    const simnav::receiver rcv = truth();
    const gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS, t, rcv.rr, 0.0);
    std::vector<obsrec> obs = simnav::observe_all(nav.get(), t, rcv, {});
    std::vector<double> sorted;
    for (const obsrec& o : obs) sorted.push_back(simnav::elevation(nav.get(), o.sat, t, rcv.rr));
    std::sort(sorted.rbegin(), sorted.rend());
    ASSERT_GE(sorted.size(), 7u);
    prcopt opt = single_opt(SYS_GPS);
    int runs = 0;
    for (double margin : {0.5, 1.0, 2.0}) {
        // masks just below the 4th and the 5th highest satellite
        for (int k : {3, 4}) {
            SCOPED_TRACE(::testing::Message() << "margin " << margin << " deg, "
                                              << (k + 1) << " above the mask");
            opt.elmask = sorted[k] - margin * D2R;
            if (opt.elmask <= sorted[k + 1]) continue;
            Result cold = solve(obs, nav.get(), opt);
            ASSERT_EQ(cold.stat, 1) << cold.msg;
            EXPECT_EQ(cold.sol.ns, k + 1);
            EXPECT_LT(dist3(cold.sol.rr, rcv.rr), 1e-3);
            // a start at the truth: the same satellites and solution
            Result warm{};
            char msg[MAXPNTMSG];
            for (int j = 0; j < 3; j++) warm.sol.rr[j] = rcv.rr[j] + 10.0;
            warm.azel.assign(2 * obs.size(), 0.0);
            warm.stat = pntpos(obs.data(), static_cast<int>(obs.size()), nav.get(), &opt,
                               &warm.sol, warm.azel.data(), nullptr, msg);
            ASSERT_EQ(warm.stat, 1) << msg;
            EXPECT_EQ(warm.sol.ns, cold.sol.ns);
            EXPECT_LT(dist3(warm.sol.rr, cold.sol.rr), 1e-4);
            runs++;
        }
    }
    EXPECT_GE(runs, 4);
}

// A receiver at sea level where the geoid lies 100 m below the ellipsoid,
// and an aircraft at 10 km: the iterations pass the height about which the
// troposphere model used to drop to 0, and still settle on the truth.
TEST(PntPos, TroposphereAtHeightEdges) {
    for (double hgt : {-100.0, 10000.0}) {
        SCOPED_TRACE(hgt);
        simnav::receiver rcv = truth();
        double pos[3];
        ecef2pos(rcv.rr, pos);
        pos[2] = hgt;
        pos2ecef(pos, rcv.rr);
        const gnsstime t = simnav::epoch();
        auto nav = simnav::constellation(SYS_GPS | SYS_GAL, t, rcv.rr, 12.0 * D2R);
        std::vector<obsrec> obs = simnav::observe_all(nav.get(), t, rcv, {false, true, false});
        ASSERT_GE(obs.size(), 8u);
        prcopt opt = single_opt(SYS_GPS | SYS_GAL);
        opt.tropopt = TROPOPT_SAAS;
        Result r = solve(obs, nav.get(), opt);
        ASSERT_EQ(r.stat, 1) << r.msg;
        EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    }
}

// One range 100 m off: the chi-square test flags the solution, and with
// fault exclusion on that satellite is found and left out.
TEST(PntPos, RaimExcludesOneFaultyRange) {
    const simnav::receiver rcv = truth();
    const gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS | SYS_GAL, t, rcv.rr, 12.0 * D2R);
    std::vector<obsrec> obs = simnav::observe_all(nav.get(), t, rcv, {});
    ASSERT_GE(obs.size(), 10u);
    const size_t bad = 3;
    obs[bad].pr[0] += 100.0;
    prcopt opt = single_opt(SYS_GPS | SYS_GAL);
    auto ssat = std::make_unique<satstatrec[]>(MAXSAT);

    Result r = solve(obs, nav.get(), opt, ssat.get());
    EXPECT_EQ(r.stat, 1);  // accepted, with the warning
    EXPECT_EQ(r.msg.rfind("Warning: large chi-square error nv=", 0), 0u) << r.msg;
    EXPECT_GT(dist3(r.sol.rr, rcv.rr), 1.0);

    opt.posopt[4] = 1;
    r = solve(obs, nav.get(), opt, ssat.get());
    ASSERT_EQ(r.stat, 1) << r.msg;
    EXPECT_EQ(r.msg, "");
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    EXPECT_LT(dist3(r.sol.rr + 3, rcv.vr), 2e-3);
    EXPECT_EQ(r.sol.ns, obs.size() - 1);
    for (size_t i = 0; i < obs.size(); i++) {
        EXPECT_EQ(ssat[obs[i].sat - 1].spvalid, i == bad ? 0 : 1) << "obs " << i;
    }
    // a clean epoch is left alone
    obs[bad].pr[0] -= 100.0;
    r = solve(obs, nav.get(), opt, ssat.get());
    EXPECT_EQ(r.sol.ns, obs.size());
}

// Up to 192 records take part wherever they stand (rover and base epochs);
// records beyond 192 are ignored. Fault exclusion runs over all of them.
TEST(PntPos, UsesUpTo192Observations) {
    const simnav::receiver rcv = truth();
    const gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS | SYS_GAL, t, rcv.rr, 12.0 * D2R);
    std::vector<obsrec> real = simnav::observe_all(nav.get(), t, rcv, {});
    ASSERT_GE(real.size(), 10u);

    // fillers first: SBAS satellites without ephemeris, then the real records
    std::vector<obsrec> obs;
    for (size_t k = 0; obs.size() + real.size() < MAXSATPOS; k++) {
        obsrec f = real[0];
        f.sat = static_cast<uint8_t>(satno(SYS_SBS, 120 + static_cast<int>(k % 39)));
        obs.push_back(f);
    }
    size_t first_real = obs.size();
    obs.insert(obs.end(), real.begin(), real.end());
    ASSERT_EQ(obs.size(), static_cast<size_t>(MAXSATPOS));
    // beyond the capacity: biased copies that must not take part
    for (int k = 0; k < 8; k++) {
        obsrec b = real[k];
        b.pr[0] += 300.0;
        obs.push_back(b);
    }
    prcopt opt = single_opt(SYS_ALL);
    obs[first_real + 2].pr[0] += 100.0;  // one fault among the used records
    opt.posopt[4] = 1;
    auto ssat = std::make_unique<satstatrec[]>(MAXSAT);

    Result r = solve(obs, nav.get(), opt, ssat.get());
    ASSERT_EQ(r.stat, 1) << r.msg;
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    EXPECT_EQ(r.sol.ns, real.size() - 1);
    EXPECT_EQ(ssat[real[2].sat - 1].spvalid, 0);
    EXPECT_GT(r.azel[2 * (MAXSATPOS - 1) + 1], 0.0);
    for (size_t i = MAXSATPOS; i < obs.size(); i++) EXPECT_EQ(r.azel[2 * i + 1], 0.0);
}

TEST(PntPos, EdgeCases) {
    const simnav::receiver rcv = truth();
    const gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS, t, rcv.rr, 12.0 * D2R);
    std::vector<obsrec> obs = simnav::observe_all(nav.get(), t, rcv, {});
    ASSERT_GE(obs.size(), 6u);
    prcopt opt = single_opt(SYS_GPS);

    // four satellites: 4 ranges + 5 clock constraints = 9 rows, solved exactly
    std::vector<obsrec> four(obs.begin(), obs.begin() + 4);
    Result r = solve(four, nav.get(), opt);
    EXPECT_EQ(r.stat, 1) << r.msg;
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    // three: 8 rows
    std::vector<obsrec> three(obs.begin(), obs.begin() + 3);
    r = solve(three, nav.get(), opt);
    EXPECT_EQ(r.stat, 0);
    EXPECT_EQ(r.msg, "lack of valid sats ns=8");
    EXPECT_EQ(r.sol.stat, SOLQ_NONE);

    // no observations
    r = solve({}, nav.get(), opt);
    EXPECT_EQ(r.stat, 0);
    EXPECT_EQ(r.msg, "no observation data");

    // two consecutive records of one satellite: neither is used (the copy is
    // 500 m off, so using either would show)
    std::vector<obsrec> dup = obs;
    obsrec copy = dup[2];
    copy.pr[0] += 500.0;
    dup.insert(dup.begin() + 3, copy);
    auto ssat = std::make_unique<satstatrec[]>(MAXSAT);
    r = solve(dup, nav.get(), opt, ssat.get());
    ASSERT_EQ(r.stat, 1) << r.msg;
    EXPECT_EQ(r.sol.ns, obs.size() - 1);
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    EXPECT_EQ(ssat[obs[2].sat - 1].spvalid, 0);
    EXPECT_EQ(r.azel[2 * 2 + 1], 0.0);
    EXPECT_EQ(r.azel[2 * 3 + 1], 0.0);

    // without Doppler shifts no velocity is estimated: velocity 0 with no
    // covariance, whatever the record held (the engine reuses one record
    // from epoch to epoch, and a relative solution of the previous epoch
    // leaves its velocity and covariance there)
    std::vector<obsrec> nodop = obs;
    for (obsrec& o : nodop) {
        for (float& d : o.dop) d = 0.0f;
    }
    solrec held{};
    for (int i = 0; i < 6; i++) {
        held.rr[i] = i < 3 ? rcv.rr[i] : 1.5;
        held.qv[i] = i < 3 ? 0.02f : -0.005f;
    }
    char msg[MAXPNTMSG];
    ASSERT_EQ(pntpos(nodop.data(), static_cast<int>(nodop.size()), nav.get(), &opt, &held,
                     nullptr, nullptr, msg),
              1)
        << msg;
    EXPECT_LT(dist3(held.rr, rcv.rr), 1e-3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(held.rr[3 + i], 0.0) << i;
    for (int i = 0; i < 6; i++) EXPECT_EQ(held.qv[i], 0.0f) << i;

    // SBAS ephemeris option without corrections falls back to broadcast: quality SBAS
    opt.sateph = EPHOPT_SBAS;
    r = solve(obs, nav.get(), opt);
    EXPECT_EQ(r.stat, 1);
    EXPECT_EQ(r.sol.stat, SOLQ_SBAS);
    opt.sateph = EPHOPT_BRDC;

    // an excluded system: its satellites are left out
    opt.navsysbits = SYS_GAL;
    r = solve(obs, nav.get(), opt);
    EXPECT_EQ(r.stat, 0);
    EXPECT_EQ(r.msg, "lack of valid sats ns=6");  // six clock constraints only
    opt.navsysbits = SYS_GPS;

    // one satellite's ephemeris with an orbit that does not close
    // (eccentricity 1.5, a damaged navigation file) leaves that satellite
    // out, instead of a NaN position failing the whole epoch
    const int badsat = obs[2].sat;
    const std::vector<ephrec> good = nav->eph;
    for (ephrec& e : nav->eph) {
        if (e.sat == badsat) e.e = 1.5;
    }
    r = solve(obs, nav.get(), opt, ssat.get());
    ASSERT_EQ(r.stat, 1) << r.msg;
    EXPECT_EQ(r.sol.ns, obs.size() - 1);
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    EXPECT_EQ(ssat[badsat - 1].spvalid, 0);
    // nor does a clock bias of 1.5e5 s (af0 with the exponent's sign lost),
    // which put the first iteration millions of kilometres out
    nav->eph = good;
    for (ephrec& e : nav->eph) {
        if (e.sat == badsat) e.f0 = -1.5e5;
    }
    r = solve(obs, nav.get(), opt, ssat.get());
    ASSERT_EQ(r.stat, 1) << r.msg;
    EXPECT_EQ(r.sol.ns, obs.size() - 1);
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    EXPECT_EQ(ssat[badsat - 1].spvalid, 0);
}

TEST(PntPos, Corrections) {
    // group delays: GLONASS from delta tau_n, others from the first record
    auto nav = std::make_unique<navset>();
    ephrec e1 = simnav::kepler(satno(SYS_GAL, 5), simnav::epoch(), 29600e3, 1.0, 0.0, 0.0);
    ephrec e2 = e1;
    e2.tgd[1] = 9e-9;
    nav->eph = {e1, e2};
    gephrec g = simnav::glonass(satno(SYS_GLO, 3), simnav::epoch(), 0.0, 0.0, 1);
    nav->geph = {g};
    EXPECT_DOUBLE_EQ(gettgd(e1.sat, nav.get(), 1), CLIGHT * e1.tgd[1]);
    EXPECT_DOUBLE_EQ(gettgd(g.sat, nav.get(), 0), -CLIGHT * g.dtaun);
    EXPECT_EQ(gettgd(satno(SYS_GPS, 1), nav.get(), 0), 0.0);

    // models off: no delay, variances of 5 m and 3 m
    double pos[3] = {30 * D2R, 95 * D2R, 0.0}, azel[2] = {1.0, 30 * D2R}, d, v;
    gnsstime t = simnav::epoch();
    ionocorr(t, nav.get(), 1, pos, azel, IONOOPT_OFF, &d, &v);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(v, 25.0);
    tropcorr(t, nav.get(), pos, azel, TROPOPT_OFF, &d, &v);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(v, 9.0);
    // Saastamoinen: error 0.3 m / (sin el + 0.1); broadcast: half the delay
    tropcorr(t, nav.get(), pos, azel, TROPOPT_SAAS, &d, &v);
    EXPECT_DOUBLE_EQ(d, tropmodel(t, pos, azel, 0.7));
    EXPECT_DOUBLE_EQ(v, std::pow(0.3 / 0.6, 2));
    ionocorr(t, nav.get(), 1, pos, azel, IONOOPT_BRDC, &d, &v);
    EXPECT_GT(d, 0.0);
    EXPECT_DOUBLE_EQ(v, std::pow(0.5 * d, 2));
    // QZSS broadcast without QZSS coefficients, estimated and IF options: nothing
    for (int opt : {IONOOPT_QZS, IONOOPT_IFLC, IONOOPT_EST}) {
        ionocorr(t, nav.get(), 1, pos, azel, opt, &d, &v);
        EXPECT_EQ(d, 0.0);
        EXPECT_EQ(v, 0.0);
    }
}

// Group delays from long lists (a year of GPS records every 2 h, of GLONASS
// every 30 min): those of the first record, one record looked at a call,
// also for satellites without a record (a scan passes over the whole list).
TEST(PntPos, GroupDelaysOfLongListsLookAtOneRecord) {
    auto nav = std::make_unique<navset>();
    for (int k = 0; k < 12 * 365; k++) {
        for (int prn = 1; prn <= 31; prn++) {
            ephrec e{};
            e.sat = satno(SYS_GPS, prn);
            e.toe = timeadd(simnav::epoch(), 7200.0 * k);
            e.tgd[0] = 1e-9 * (prn + k);
            nav->eph.push_back(e);
        }
    }
    for (int k = 0; k < 48 * 365; k++) {
        for (int slot = 1; slot <= 23; slot++) {
            gephrec g{};
            g.sat = satno(SYS_GLO, slot);
            g.toe = timeadd(simnav::epoch(), 1800.0 * k);
            g.dtaun = 1e-9 * (slot + k);
            nav->geph.push_back(g);
        }
    }
    gettgd(satno(SYS_GPS, 32), nav.get(), 0);  // builds the indexes
    gettgd(satno(SYS_GLO, 24), nav.get(), 0);
    const long before = navfirst_examined();
    for (int k = 0; k < 100; k++) {
        ASSERT_DOUBLE_EQ(gettgd(satno(SYS_GPS, 7), nav.get(), 0), CLIGHT * 7e-9);
        ASSERT_DOUBLE_EQ(gettgd(satno(SYS_GLO, 5), nav.get(), 0), -CLIGHT * 5e-9);
        ASSERT_EQ(gettgd(satno(SYS_GPS, 32), nav.get(), 0), 0.0);
        ASSERT_EQ(gettgd(satno(SYS_GLO, 24), nav.get(), 0), 0.0);
    }
    EXPECT_LE(navfirst_examined() - before, 200);
}

// GLONASS L1/L2 ionosphere-free ranges against the broadcast clock. tau_n
// is the clock of L1 and L2 leaves delta tau_n later (tf2 - tf1), so each L2
// range is c delta tau_n longer than its L1 range beyond the ionosphere; the
// combination then falls short by c delta tau_n / (gamma - 1) (R01, 8.38 ns:
// 3.847 m), which the solution must put back to give the truth.
TEST(PntPos, GlonassIonosphereFreeRangesTakeDeltaTauN) {
    const simnav::receiver rcv = truth();
    const gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS | SYS_GLO, t, rcv.rr, 12.0 * D2R);
    const double dtaun[] = {8.38e-9, -2.79e-9, 5.59e-9, -3.73e-9, 0.93e-9, 7.45e-9};
    int n = 0;
    for (gephrec& g : nav->geph) g.dtaun = dtaun[n++ % 6];
    std::vector<obsrec> obs = simnav::observe_all(nav.get(), t, rcv, {true, false, true});
    int nglo = 0;
    for (obsrec& o : obs) {
        if (satsys(o.sat, nullptr) != SYS_GLO) continue;
        for (const gephrec& g : nav->geph) {
            if (g.sat == o.sat) o.pr[1] += CLIGHT * g.dtaun;
        }
        nglo++;
    }
    ASSERT_GE(nglo, 4);
    prcopt opt = single_opt(SYS_GPS | SYS_GLO);
    opt.nfreq = 2;
    opt.ionoopt = IONOOPT_IFLC;
    auto ssat = std::make_unique<satstatrec[]>(MAXSAT);
    Result r = solve(obs, nav.get(), opt, ssat.get());
    ASSERT_EQ(r.stat, 1) << r.msg;
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    EXPECT_NEAR(r.sol.dtr[1] * CLIGHT, rcv.clk[1], 1e-3);
    for (const obsrec& o : obs) {
        EXPECT_EQ(ssat[o.sat - 1].spvalid, 1) << int(o.sat);
        EXPECT_LT(std::fabs(ssat[o.sat - 1].coderes[0]), 1e-3) << int(o.sat);
    }
}

// GLONASS L1 ranges with the broadcast delta tau_n of real records. tau_n
// corrects the satellite time as transmitted on L1, and delta tau_n = tf2 -
// tf1 is the equipment delay of L2 beyond L1, so an L1 range holds neither:
// the solution and every residual stay exact whatever delta tau_n says.
// Taking delta tau_n as a group delay of the ionosphere-free clock would move
// the range of R01 (8.38 ns) by c 8.38e-9 / 0.6530612 = 3.847 m and that of
// R03 (-2.79 ns) by -1.281 m, the R03 values of the piksi, Galway and KMS3
// files.
TEST(PntPos, GlonassL1RangesCarryNoDeltaTauN) {
    const simnav::receiver rcv = truth();
    const gnsstime t = simnav::epoch();
    auto nav = simnav::constellation(SYS_GPS | SYS_GLO, t, rcv.rr, 12.0 * D2R);
    std::vector<obsrec> obs = simnav::observe_all(nav.get(), t, rcv, {});
    const double dtaun[] = {8.38e-9, -2.79e-9, 5.59e-9, -3.73e-9, 0.93e-9, 7.45e-9};
    int n = 0;
    for (gephrec& g : nav->geph) g.dtaun = dtaun[n++ % 6];
    ASSERT_GE(n, 4);
    auto ssat = std::make_unique<satstatrec[]>(MAXSAT);
    Result r = solve(obs, nav.get(), single_opt(SYS_GPS | SYS_GLO), ssat.get());
    ASSERT_EQ(r.stat, 1) << r.msg;
    EXPECT_LT(dist3(r.sol.rr, rcv.rr), 1e-3);
    EXPECT_NEAR(r.sol.dtr[1] * CLIGHT, rcv.clk[1], 1e-3);
    for (const gephrec& g : nav->geph) {
        EXPECT_EQ(ssat[g.sat - 1].spvalid, 1);
        EXPECT_LT(std::fabs(ssat[g.sat - 1].coderes[0]), 1e-3) << g.sat;
    }
}

// ---- recordings ------------------------------------------------------------

#include "core/frames.h"
#include "core/matrix.h"
#include "rinex/rinex_file.h"
#include "core/setutil.h"
#include "testutil.h"

namespace {

// Observations and navigation data of one recording, read once per program.
struct recording {
    obsset obs;
    std::unique_ptr<navset> nav = std::make_unique<navset>();
    stainfo sta{};
    bool ok = false;
};

const recording& load(const std::string& obsfile, const std::string& navfile) {
    static std::vector<std::pair<std::string, std::unique_ptr<recording>>> cache;
    std::string key = obsfile + "|" + navfile;
    for (auto& c : cache) {
        if (c.first == key) return *c.second;
    }
    auto rec = std::make_unique<recording>();
    int o = readrnx(obsfile.c_str(), 1, "", &rec->obs, rec->nav.get(), &rec->sta);
    int n = readrnx(navfile.c_str(), 1, "", &rec->obs, rec->nav.get(), nullptr);
    uniqnav(rec->nav.get());
    rec->ok = o > 0 && n > 0 && sortobs(&rec->obs) > 0;
    cache.emplace_back(key, std::move(rec));
    return *cache.back().second;
}

struct sppstats {
    int epochs = 0, solved = 0, within = 0;
    double rmsh = 0.0, rmsv = 0.0, rms3 = 0.0;
    double rmsvel = 0.0;  // of the velocity, the reference being at rest (m/s)
};

// Single point solutions of every epoch against the reference position.
sppstats run_spp(const recording& rec, const prcopt& opt, const double* ref, double bound) {
    sppstats st;
    double pos[3], se = 0.0, su = 0.0, sv = 0.0;
    ecef2pos(ref, pos);
    solrec sol{};
    const std::vector<obsrec>& d = rec.obs.data;
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        while (j < d.size() && std::fabs(timediff(d[j].time, d[i].time)) < 0.025) j++;
        char msg[MAXPNTMSG];
        st.epochs++;
        if (pntpos(d.data() + i, static_cast<int>(j - i), rec.nav.get(), &opt, &sol, nullptr,
                   nullptr, msg)) {
            double dr[3], enu[3];
            for (int k = 0; k < 3; k++) dr[k] = sol.rr[k] - ref[k];
            ecef2enu(pos, dr, enu);
            st.solved++;
            se += enu[0] * enu[0] + enu[1] * enu[1];
            su += enu[2] * enu[2];
            sv += dot(sol.rr + 3, sol.rr + 3, 3);
            if (norm(dr, 3) < bound) st.within++;
        }
        i = j;
    }
    if (st.solved) {
        st.rmsh = std::sqrt(se / st.solved);
        st.rmsv = std::sqrt(su / st.solved);
        st.rms3 = std::sqrt((se + su) / st.solved);
        st.rmsvel = std::sqrt(sv / st.solved);
    }
    return st;
}

void report(const char* name, const sppstats& s) {
    printf("  %-34s epochs %4d solved %4d within %4d  rms h %6.3f v %6.3f 3d %6.3f m\n", name,
           s.epochs, s.solved, s.within, s.rmsh, s.rmsv, s.rms3);
}

const double ESBC_REF[3] = {3582104.80, 532590.17, 5232755.20};

}  // namespace

// ESBC (RINEX 3.05, mixed navigation file with SBAS records): default
// options, GPS L1 C/A and all systems of the defaults.
TEST(PntPosData, EsbcHour) {
    std::string o = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01H_30S_MO.rnx");
    std::string n = testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    REQUIRE_SHARED(o);
    REQUIRE_SHARED(n);
    const recording& rec = load(o, n);
    ASSERT_TRUE(rec.ok);
    ASSERT_FALSE(rec.nav->seph.empty());  // SBAS records read along

    prcopt opt = prcopt_default;
    opt.navsysbits = SYS_GPS;
    sppstats g = run_spp(rec, opt, ESBC_REF, 6.0);
    report("ESBC hour GPS", g);
    EXPECT_EQ(g.epochs, 120);
    EXPECT_EQ(g.solved, g.epochs);
    EXPECT_GE(g.within, 0.95 * g.epochs);
    // two independent programs: horizontal 2.0 / 2.6 m, vertical 2.9 / 1.4 m
    EXPECT_LE(g.rmsh, 1.2 * 2.6);
    EXPECT_LE(g.rmsv, 1.2 * 2.9);

    sppstats a = run_spp(rec, prcopt_default, ESBC_REF, 6.0);
    report("ESBC hour GPS+GLONASS+Galileo", a);
    EXPECT_EQ(a.solved, a.epochs);
    EXPECT_GE(a.within, 0.95 * a.epochs);
}

TEST(PntPosData, EsbcDay) {
    std::string o = testutil::shared_data("rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz");
    std::string n = testutil::shared_data("rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    REQUIRE_SHARED(o);
    REQUIRE_SHARED(n);
    const recording& rec = load(o, n);
    ASSERT_TRUE(rec.ok);
    for (int sys : {SYS_GPS, prcopt_default.navsysbits}) {
        prcopt opt = prcopt_default;
        opt.navsysbits = sys;
        sppstats s = run_spp(rec, opt, ESBC_REF, 6.0);
        report(sys == SYS_GPS ? "ESBC day GPS" : "ESBC day GPS+GLONASS+Galileo", s);
        EXPECT_EQ(s.epochs, 2880);
        EXPECT_EQ(s.solved, s.epochs);
        EXPECT_GE(s.within, 0.95 * s.epochs);
    }
}

// SLAC (RINEX 2.11, GPS navigation) against its header position.
TEST(PntPosData, Slac) {
    std::string o = testutil::shared_data("rinex/2021-118_slac/slac1180.21o");
    std::string n = testutil::shared_data("rinex/2021-118_slac/brdc1180.21n");
    REQUIRE_SHARED(o);
    REQUIRE_SHARED(n);
    const recording& rec = load(o, n);
    ASSERT_TRUE(rec.ok);
    sppstats s = run_spp(rec, prcopt_default, rec.sta.pos, 6.0);
    report("SLAC GPS", s);
    EXPECT_GT(s.epochs, 200);
    EXPECT_EQ(s.solved, s.epochs);
    // The broadcast ionosphere over-corrects here: the mean height error is
    // +2.8 m without it and -3.6 m with it, so about 91 % of the epochs fall
    // within 6 m.
    EXPECT_GE(s.within, 0.90 * s.epochs);
    EXPECT_LT(s.rms3, 6.0);
}

// Each epoch solved from the Earth's centre and from the previous solution:
// where both solve, the positions must agree; the epochs only one solves are
// counted.
struct coldwarm {
    int epochs = 0, cold_solved = 0, warm_solved = 0, four = 0;
    int cold_only = 0, warm_only = 0;
};

coldwarm cold_vs_warm(const recording& rec, const prcopt& opt) {
    coldwarm st;
    const std::vector<obsrec>& d = rec.obs.data;
    solrec warm{};
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        while (j < d.size() && std::fabs(timediff(d[j].time, d[i].time)) < 0.025) j++;
        const int n = static_cast<int>(j - i);
        char msg[MAXPNTMSG];
        solrec cold{};
        int sc = pntpos(d.data() + i, n, rec.nav.get(), &opt, &cold, nullptr, nullptr, msg);
        int sw = pntpos(d.data() + i, n, rec.nav.get(), &opt, &warm, nullptr, nullptr, msg);
        char ts[40];
        time2str(d[i].time, ts, 0);
        st.epochs++;
        st.cold_solved += sc;
        st.warm_solved += sw;
        if (sc != sw) {
            printf("  %s solved only from the %s\n", ts, sc ? "centre" : "previous solution");
            (sc ? st.cold_only : st.warm_only)++;
        }
        if (sc && sw) {
            EXPECT_LT(dist3(cold.rr, warm.rr), 1e-3) << ts;
            if (cold.ns == 4) st.four++;
        }
        i = j;
    }
    printf("  epochs %d solved cold %d warm %d (4 satellites: %d)\n", st.epochs, st.cold_solved,
           st.warm_solved, st.four);
    return st;
}

// Set E static rover 2 km east without simulated atmosphere, with the GPS
// navigation file; single point options for GPS with a mask in degrees.
std::string sete_static_rover() {
    return testutil::shared_data(
        "rinex/2023-008_sim_rtk/iono-none_tropo-none/Rover-static-2km-east_MO_Spirent.obs.gz");
}

const recording& load_sete(const std::string& obsfile) {
    return load(obsfile, testutil::shared_data("rinex/2023-008_sim_rtk/RINEX_GN_Spirent.23N"));
}

prcopt gps_single(double maskdeg) {
    prcopt opt = prcopt_default;
    opt.posmode = PMODE_SINGLE;
    opt.navsysbits = SYS_GPS;
    opt.elmask = maskdeg * D2R;
    return opt;
}

// Set E rover 2 km east, no atmosphere simulated, 15 degree mask: from
// 10:06:00 to 10:08:19 four GPS satellites stand above the mask, the lowest
// (G20) at 16.5 degrees, which seems at 14.2 degrees from the first step of
// a cold start (about 914 km up). Each epoch solved from the Earth's centre
// must give what a start at the previous solution gives.
TEST(PntPosData, SimulatedColdStartsMatchWarmStarts) {
    const std::string o = sete_static_rover();
    REQUIRE_SHARED(o);
    const recording& rec = load_sete(o);
    ASSERT_TRUE(rec.ok);
    const prcopt opt = gps_single(15.0);
    const coldwarm st = cold_vs_warm(rec, opt);
    EXPECT_GE(st.four, 140);
    EXPECT_EQ(st.cold_only, 0);
    EXPECT_EQ(st.warm_only, 0);
}

// Set E static rover 2 km east, no atmosphere simulated: the Doppler
// velocity of every epoch against the truth (at rest). The range rate takes
// the rate of the Earth-rotation term of the geometric range; with that term
// of the opposite sign the RMS is 3.9 mm/s instead of 1.5 mm/s (both
// figures from an independent calculation of these epochs).
TEST(PntPosData, SimulatedStaticRoverAtRest) {
    const std::string o = sete_static_rover();
    REQUIRE_SHARED(o);
    const recording& rec = load_sete(o);
    ASSERT_TRUE(rec.ok);
    prcopt opt = gps_single(10.0);
    opt.ionoopt = IONOOPT_OFF;
    opt.tropopt = TROPOPT_OFF;
    const double truth[3] = {4156857.1195929, 673209.028774142, 4774767.03105544};
    const sppstats s = run_spp(rec, opt, truth, 0.01);
    report("set E static rover at rest", s);
    EXPECT_EQ(s.epochs, 601);
    EXPECT_EQ(s.within, s.epochs);
    EXPECT_LT(s.rms3, 0.002);
    EXPECT_LT(s.rmsvel, 0.0025);
}

// GLW1 GPS+GLONASS with no elevation mask: some epochs need most of the 10
// iterations a start at the previous solution has (14:46:55, 16:32:10,
// 16:40:15, 17:56:20). The iterations that locate a cold start must not be
// taken from them: every epoch solved from the previous solution is solved
// from the centre too.
TEST(PntPosData, ColdStartsKeepTheirIterations) {
    const std::string dir = testutil::shared_data("rinex/2018-277_glw1/");
    for (const char* h : {"o", "q", "r"}) {
        SCOPED_TRACE(h);
        const std::string b = dir + "glw1277" + h + ".18";
        REQUIRE_SHARED(b + "o");
        const recording& rec = load(b + "o", b + "n");
        ASSERT_TRUE(rec.ok);
        obsset none;
        ASSERT_GT(readrnx((b + "g").c_str(), 1, "", &none, rec.nav.get(), nullptr), 0);
        uniqnav(rec.nav.get());
        prcopt opt = prcopt_default;
        opt.posmode = PMODE_SINGLE;
        opt.navsysbits = SYS_GPS | SYS_GLO;
        opt.elmask = 0.0;
        EXPECT_EQ(cold_vs_warm(rec, opt).warm_only, 0);
    }
}

// Simulated static receiver with exact truth: each constellation alone, on
// the files without atmosphere (models off) and with Klobuchar and
// Saastamoinen (models on). Where the recordings themselves disagree with
// their navigation files the figures are printed but not bounded:
// - Spirent GLONASS: only the first record of each satellite fits the
//   simulated orbit; the later records drift from it by about 0.3 km each
//   half hour (7 km at the end) and keep the first clock bias although
//   gamma_n is not zero (12-52 m on the six satellites with gamma_n set),
//   all seen against its truth file;
// - Spirent Galileo with atmosphere: the simulator applies NeQuick (its
//   navigation file carries NeQuick coefficients), not Klobuchar;
// - Skydel GLONASS: broadcast states rounded to 0.5 m and 1 mm/s, integrated
//   over up to 15 min, give about 1 m with 5-6 satellites;
// - Spirent BeiDou with atmosphere: about 3.4 m in height, as from a
//   BeiDou ionosphere of its own (BDSA/BDSB coefficients), while the single
//   point model applies the GPS Klobuchar coefficients to every system;
// - NavIC: 4 satellites in one part of the sky, GDOP above 30: no solution;
// - Skydel BeiDou with atmosphere: that run's BeiDou ranges differ from the
//   run without atmosphere by up to 275 km, while its navigation files fit
//   the other run.
// Spirent's BeiDou GEO records (C01-C05) put the satellites 5000 km from the
// simulator's truth; they are excluded there.
TEST(PntPosData, SimulatedStaticPerConstellation) {
    const std::string base = testutil::shared_data("rinex/2023-008_sim_static/");
    struct Sim {
        const char* name;
        std::string obs, nav;
        bool atmosphere, spirent;
    };
    const Sim sims[] = {
        {"Spirent, no atmosphere", base + "spirent/Iono-none_tropo-none/Spirent_RINEX_MO.obs.gz",
         base + "spirent/Spirent_RINEX_*", false, true},
        {"Spirent, Klobuchar+Saastamoinen",
         base + "spirent/Iono-Klob_tropo-Saast/Spirent_RINEX_MO.obs.gz",
         base + "spirent/Spirent_RINEX_*", true, true},
        {"Skydel, no atmosphere",
         base + "skydel/Iono-none_tropo-none/SkydelRINEX_S_20230080000_04H_MO.rnx",
         base + "skydel/SkydelRINEX_S_20238959_*", false, false},
        {"Skydel, Klobuchar+Saastamoinen",
         base + "skydel/Iono-Klob_tropo-Saast/SkydelRINEX_S_20230080959_04H_02Z_MO.rnx",
         base + "skydel/SkydelRINEX_S_20238959_*", true, false},
    };
    struct Con {
        const char* name;
        int sys;
    };
    const Con cons[] = {{"GPS", SYS_GPS},     {"Galileo", SYS_GAL},
                        {"GLONASS", SYS_GLO}, {"BeiDou", SYS_BDS},
                        {"QZSS+GPS", SYS_QZS | SYS_GPS}, {"NavIC", SYS_IRN}};
    auto data_limited = [](const Sim& sim, int sys) {
        if (sys == SYS_GLO) return true;
        if (sim.spirent && sim.atmosphere && sys == SYS_GAL) return true;
        return sim.atmosphere && sys == SYS_BDS;
    };
    int runs = 0;
    for (const Sim& sim : sims) {
        if (!testutil::exists(sim.obs)) continue;
        const recording& rec = load(sim.obs, sim.nav);
        ASSERT_TRUE(rec.ok) << sim.obs;
        printf(" %s\n", sim.name);
        for (const Con& c : cons) {
            prcopt opt = prcopt_default;
            opt.posmode = PMODE_SINGLE;
            opt.navsysbits = c.sys;
            if (c.sys == SYS_IRN) opt.elmask = 5.0 * D2R;  // 4 satellites, one of them low
            opt.ionoopt = sim.atmosphere ? IONOOPT_BRDC : IONOOPT_OFF;
            opt.tropopt = sim.atmosphere ? TROPOPT_SAAS : TROPOPT_OFF;
            if (sim.spirent) {
                for (int prn = 1; prn <= 5; prn++) opt.satexcl[satno(SYS_BDS, prn) - 1] = 1;
            }
            sppstats s = run_spp(rec, opt, simnav::RR, 1.0);
            report(c.name, s);
            if (s.solved == 0 || data_limited(sim, c.sys)) continue;
            EXPECT_GE(s.solved, 0.9 * s.epochs) << sim.name << " " << c.name;
            EXPECT_LT(s.rms3, 1.0) << sim.name << " " << c.name;
            // Galileo without atmosphere: exact ranges, so only the group
            // delay of the clock's own signal pair (these records carry the
            // E1/E5a clock) keeps the error at centimetres
            if (sim.spirent && !sim.atmosphere && c.sys == SYS_GAL) {
                EXPECT_LT(s.rms3, 0.05) << sim.name << " " << c.name;
            }
            runs++;
        }
    }
    if (runs == 0) GTEST_SKIP() << "no simulated data";
}

namespace {

// The Skydel run without atmosphere (exact ranges) with its navigation
// files; null when the shared data is absent.
const recording* skydel_exact() {
    const std::string base = testutil::shared_data("rinex/2023-008_sim_static/skydel/");
    const std::string obsf = base + "Iono-none_tropo-none/SkydelRINEX_S_20230080000_04H_MO.rnx";
    if (!testutil::exists(obsf)) return nullptr;
    return &load(obsf, base + "SkydelRINEX_S_20238959_*");
}

}  // namespace

// NavIC L5 single-frequency group delay against the Skydel run without
// atmosphere, whose ranges are exact: there each NavIC L5 pseudorange
// exceeds the broadcast range by (fS / fL5)^2 c TGD (I02: -2.505 m for
// c TGD -0.558 m; I03: -1.879 m for -0.419 m), while GPS L1 carries c TGD
// itself. Alone NavIC has no solution (four satellites, GDOP above 30), so
// GPS holds the geometry and NavIC its own clock offset: any other factor
// on TGD leaves residuals that its clock cannot take up (with c TGD alone
// I03 stands about 0.37 m from the other three).
TEST(PntPosData, SimulatedNavicGroupDelay) {
    const recording* exact = skydel_exact();
    if (!exact) GTEST_SKIP() << "no simulated data";
    const recording& rec = *exact;
    ASSERT_TRUE(rec.ok);

    prcopt opt = prcopt_default;
    opt.posmode = PMODE_SINGLE;
    opt.navsysbits = SYS_GPS | SYS_IRN;
    opt.elmask = 5.0 * D2R;
    opt.ionoopt = IONOOPT_OFF;
    opt.tropopt = TROPOPT_OFF;
    auto ssat = std::make_unique<satstatrec[]>(MAXSAT);
    const std::vector<obsrec>& d = rec.obs.data;
    int epochs = 0, navic = 0;
    double worst = 0.0;
    // one epoch every 10 min over the 4 hours
    for (size_t i = 0; i < d.size();) {
        size_t j = i;
        while (j < d.size() && std::fabs(timediff(d[j].time, d[i].time)) < 0.025) j++;
        double sec = timediff(d[i].time, d[0].time);
        if (std::fmod(sec, 600.0) == 0.0) {
            solrec sol{};
            char msg[MAXPNTMSG];
            ASSERT_TRUE(pntpos(d.data() + i, static_cast<int>(j - i), rec.nav.get(), &opt, &sol,
                               nullptr, ssat.get(), msg))
                << sec << " " << msg;
            epochs++;
            for (size_t k = i; k < j; k++) {
                const satstatrec& s = ssat[d[k].sat - 1];
                if (satsys(d[k].sat, nullptr) != SYS_IRN || !s.spvalid) continue;
                navic++;
                worst = std::max(worst, std::fabs(s.coderes[0]));
            }
        }
        i = j;
    }
    printf("  %d epochs, %d NavIC residuals, largest %.3f m\n", epochs, navic, worst);
    EXPECT_GE(epochs, 20);
    EXPECT_GE(navic, 3 * epochs);
    EXPECT_LT(worst, 0.05);
}

// Broadcast group delays of every signal pair against the Skydel run without
// atmosphere, whose ranges are exact: there the slot-0 ranges exceed the
// broadcast range by c TGD (GPS, QZSS L1: 1.396 m on G01, -3.350 m on G07),
// by c TGD1 (BeiDou B1I, the clock being that of B3I) or by nothing (Galileo
// E1 of these records, whose BGD E5b/E1 is 0), and the second ones by
// (f1/f2)^2 c TGD (GPS L2) or c TGD2 (BeiDou B2I). Single frequency and
// ionosphere-free, each system must then come back to the simulator's
// position within the rounding of its ranges; a term missing or scaled
// wrongly moves the solution by decimetres to metres. The BeiDou GEO
// satellites C01-C05 are left out: their simulated orbits leave 0.04-0.10 m
// against the broadcast GEO records whatever the group delays (C59 and C60
// lie beyond the BeiDou satellite numbers and are not read).
TEST(PntPosData, SimulatedGroupDelaysPerSignalPair) {
    const recording* exact = skydel_exact();
    if (!exact) GTEST_SKIP() << "no simulated data";
    const recording& rec = *exact;
    ASSERT_TRUE(rec.ok);
    struct Case {
        const char* name;
        int sys, ionoopt;
    };
    const Case cases[] = {
        {"GPS L1", SYS_GPS, IONOOPT_OFF},
        {"GPS L1/L2", SYS_GPS, IONOOPT_IFLC},
        {"QZSS+GPS L1", SYS_QZS | SYS_GPS, IONOOPT_OFF},
        {"Galileo E1", SYS_GAL, IONOOPT_OFF},
        {"Galileo E1/E5b", SYS_GAL, IONOOPT_IFLC},
        {"BeiDou B1I", SYS_BDS, IONOOPT_OFF},
        {"BeiDou B1I/B2I", SYS_BDS, IONOOPT_IFLC},
    };
    for (const Case& c : cases) {
        prcopt opt = prcopt_default;
        opt.posmode = PMODE_SINGLE;
        opt.nfreq = 2;
        opt.navsysbits = c.sys;
        opt.ionoopt = c.ionoopt;
        opt.tropopt = TROPOPT_OFF;
        for (int prn = 1; prn <= 5; prn++) opt.satexcl[satno(SYS_BDS, prn) - 1] = 1;
        sppstats s = run_spp(rec, opt, simnav::RR, 0.02);
        report(c.name, s);
        EXPECT_EQ(s.solved, s.epochs) << c.name;
        EXPECT_EQ(s.within, s.solved) << c.name;
    }
}
