// Synthetic broadcast constellations and closed-loop observations for the
// satellite-position and single point tests: Walker-like orbits of every
// system as broadcast records, and pseudoranges/Dopplers computed from
// those records for a known receiver position, velocity and clocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "orbit/ephemeris.h"
#include "orbit/ephsel.h"
#include "core/frames.h"
#include "orbit/models.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/timesys.h"

namespace simnav {

// Receiver of the simulated static data set: 30 N, 95 E, 0 m.
constexpr double RR[3] = {-481819.31349724, 5507219.95375401, 3170373.73538364};

inline gnsstime epoch() {
    const double ep[] = {2023, 1, 8, 10, 0, 0};
    return epoch2time(ep);
}

// Keplerian record of a near-circular orbit; the group delays differ per
// field so that a wrong choice of field shows.
inline ephrec kepler(int sat, gnsstime toe, double a, double inc, double omg0, double m0) {
    ephrec e = empty_eph();
    int week;
    e.sat = sat;
    e.iode = e.iodc = 7;
    e.toes = time2gpst(toe, &week);
    e.week = week;
    e.toe = e.toc = toe;
    e.ttr = timeadd(toe, -60.0);
    e.a = a;
    e.e = 0.004;
    e.i0 = inc;
    e.omg0 = omg0;
    e.omg = 0.7;
    e.m0 = m0;
    e.omgd = -8e-9;
    e.fit = 4.0;
    e.f0 = 1e-5 * ((sat % 9) - 4);
    e.f1 = 1e-12 * ((sat % 5) - 2);
    for (int i = 0; i < 6; i++) e.tgd[i] = (-3.0 + 1.3 * i + 0.1 * (sat % 4)) * 1e-9;
    e.code = 0x205;  // Galileo: I/NAV, E5b clock (any selection accepts it)
    return e;
}

// GLONASS record: state of a circular orbit at toe in ECEF.
inline gephrec glonass(int sat, gnsstime toe, double omg, double u, int frq) {
    gephrec g = empty_geph();
    const double r = 25510e3, inc = 64.8 * D2R, mu = MU_GLO;
    double vc = std::sqrt(mu / r);
    double cu = std::cos(u), su = std::sin(u), co = std::cos(omg), so = std::sin(omg);
    double ci = std::cos(inc), si = std::sin(inc);
    double p[3] = {r * (cu * co - su * ci * so), r * (cu * so + su * ci * co), r * su * si};
    double v[3] = {vc * (-su * co - cu * ci * so), vc * (-su * so + cu * ci * co), vc * cu * si};
    g.sat = sat;
    g.iode = 40;
    g.frq = frq;
    g.toe = g.tof = toe;
    for (int i = 0; i < 3; i++) g.pos[i] = p[i];
    g.vel[0] = v[0] + OMGE_GLO * p[1];  // inertial to earth-fixed velocity
    g.vel[1] = v[1] - OMGE_GLO * p[0];
    g.vel[2] = v[2];
    g.taun = 2e-5 * ((sat % 5) - 2);
    g.gamn = 1e-12;
    g.dtaun = 2.5e-9 * ((sat % 7) - 3);  // L2 minus L1 delay, differing per satellite
    return g;
}

// Elevation (rad) of a satellite from rr at time t from its record in nav.
inline double elevation(const navset* nav, int sat, gnsstime t, const double* rr) {
    double rs[6], dts[2], var, pos[3], e[3], azel[2];
    int svh;
    if (!ephpos(t, t, sat, nav, -1, rs, dts, &var, &svh)) return -1.0;
    ecef2pos(rr, pos);
    if (geodist(rs, rr, e) <= 0.0) return -1.0;
    return satazel(pos, e, azel);
}

// A navigation set (list form) of every system (sys bits), keeping only
// satellites above elmin seen from rr at t. Walker-like planes per system.
inline std::unique_ptr<navset> constellation(int sys, gnsstime t, const double* rr,
                                             double elmin) {
    auto nav = std::make_unique<navset>();
    gnsstime toe = timeadd(t, -600.0);
    struct Meo { int sys, first, last; double a, inc; };
    const Meo meo[] = {
        {SYS_GPS, 1, 32, 26560e3, 55 * D2R},   {SYS_GAL, 1, 36, 29600e3, 56 * D2R},
        {SYS_BDS, 19, 46, 27906e3, 55 * D2R},  {SYS_QZS, 193, 202, 26560e3, 41 * D2R},
        {SYS_IRN, 1, 14, 26560e3, 29 * D2R},
    };
    for (const Meo& m : meo) {
        if (!(sys & m.sys)) continue;
        for (int prn = m.first; prn <= m.last; prn++) {
            int k = prn - m.first, plane = k % 6, slot = k / 6;
            ephrec e = kepler(satno(m.sys, prn), toe, m.a, m.inc, plane * PI / 3.0 + 0.1 * m.sys,
                              slot * 2.0 * PI / 6.0 + plane * 0.4);
            nav->eph.push_back(e);
            if (elevation(nav.get(), e.sat, t, rr) < elmin) nav->eph.pop_back();
        }
    }
    if (sys & SYS_GLO) {
        for (int prn = 1; prn <= 24; prn++) {
            int plane = (prn - 1) % 3, slot = (prn - 1) / 3;
            gephrec g = glonass(satno(SYS_GLO, prn), toe, plane * 2.0 * PI / 3.0,
                                slot * PI / 4.0 + plane * 0.3, (prn % 13) - 7);
            nav->geph.push_back(g);
            if (elevation(nav.get(), g.sat, t, rr) < elmin) nav->geph.pop_back();
        }
    }
    for (int i = 0; i < NION; i++) nav->ion_gps[i] = 0.0;  // built-in Klobuchar set
    return nav;
}

// Satellites of a navigation set in satellite-number order.
inline std::vector<int> satellites(const navset* nav) {
    std::vector<int> s;
    for (const auto& e : nav->eph) s.push_back(e.sat);
    for (const auto& g : nav->geph) s.push_back(g.sat);
    std::sort(s.begin(), s.end());
    return s;
}

// Receiver truth: position, velocity (m/s), clock of the GPS group and the
// offsets of GLONASS, Galileo, BeiDou, NavIC, QZSS (m), clock drift (m/s).
struct receiver {
    double rr[3];
    double vr[3];
    double clk[6];
    double drift;
};

inline int clock_group(int sys) {
    switch (sys) {
        case SYS_GLO: return 1;
        case SYS_GAL: return 2;
        case SYS_BDS: return 3;
        case SYS_IRN: return 4;
        case SYS_QZS: return 5;
        default: return 0;
    }
}

// What the observations hold besides geometry and clocks.
struct model {
    bool iono = false;      // Klobuchar delay (built-in coefficients)
    bool trop = false;      // Saastamoinen delay, humidity 0.7
    bool dualfreq = false;  // second code in slot 1 (GPS L2, Galileo E5b) and no group delay
};

// Slot-0 code of each system, slot-1 code of the dual-frequency case.
inline uint8_t code0(int sys) {
    return sys == SYS_BDS ? CODE_L2I : sys == SYS_IRN ? CODE_L5A : CODE_L1C;
}
inline uint8_t code1(int sys) { return sys == SYS_GAL ? CODE_L7Q : CODE_L2W; }

// Group delay (m) the single-frequency model removes from the slot-0 code,
// taken from the record fields as the signal definitions give them.
inline double group_delay(const navset* nav, int sat) {
    int sys = satsys(sat, nullptr);
    // GLONASS: tau_n is the L1 clock and delta tau_n the L2 delay beyond L1
    if (sys == SYS_GLO) return 0.0;
    for (const auto& e : nav->eph) {
        if (e.sat != sat) continue;
        switch (sys) {
            case SYS_GAL: return CLIGHT * e.tgd[1];  // E1 with BGD E5b/E1
            case SYS_IRN: return 4.487029111531191 * CLIGHT * e.tgd[0];
            default: return CLIGHT * e.tgd[0];       // GPS/QZSS TGD, BeiDou B1I TGD1
        }
    }
    return 0.0;
}

// Observation of sat at receiver time tobs: the pseudorange solves
// P = |rs(ttx) - rr| + Sagnac + clocks - c dts(ttx) + delays by iteration,
// ttx = tobs - P/c - (broadcast clock); the Doppler is the central
// difference of that range for the moving receiver.
inline obsrec observe(const navset* nav, int sat, gnsstime tobs, const receiver& rcv,
                      const model& m) {
    obsrec o{};
    int sys = satsys(sat, nullptr);
    o.time = tobs;
    o.sat = static_cast<uint8_t>(sat);
    o.rcv = 1;
    o.code[0] = code0(sys);
    o.snr[0] = 45000;
    double f1 = sat2freq(sat, o.code[0], nav);
    double pos[3];
    ecef2pos(rcv.rr, pos);
    double clk = rcv.clk[0] + (clock_group(sys) ? rcv.clk[clock_group(sys)] : 0.0);

    double pr = 2.2e7, rs[6], dts[2], var, e[3], azel[2], ion = 0.0, trp = 0.0, geo = 0.0;
    gnsstime ttx{};
    for (int it = 0; it < 8; it++) {
        gnsstime t = timeadd(tobs, -pr / CLIGHT);
        double dt;
        int svh;
        ephclk(t, tobs, sat, nav, &dt);
        ttx = timeadd(t, -dt);
        ephpos(ttx, tobs, sat, nav, -1, rs, dts, &var, &svh);
        geo = geodist(rs, rcv.rr, e);
        satazel(pos, e, azel);
        if (m.iono) ion = ionmodel(tobs, nav->ion_gps, pos, azel) * std::pow(FREQ1 / f1, 2);
        if (m.trop) trp = tropmodel(tobs, pos, azel, 0.7);
        pr = geo + clk - CLIGHT * dts[0] + ion + trp + (m.dualfreq ? 0.0 : group_delay(nav, sat));
    }
    o.pr[0] = pr;
    if (m.dualfreq) {
        o.code[1] = code1(sys);
        double f2 = sat2freq(sat, o.code[1], nav);
        o.pr[1] = pr - ion + ion * std::pow(f1 / f2, 2);
        o.snr[1] = 42000;
    }
    // range rate by central difference over +-h of the moving receiver
    const double h = 0.5;
    double r2[2];
    for (int k = 0; k < 2; k++) {
        double s = k ? h : -h, rsk[6], dtk[2], vk, rrk[3], ek[3];
        int svh;
        ephpos(timeadd(ttx, s), tobs, sat, nav, -1, rsk, dtk, &vk, &svh);
        for (int j = 0; j < 3; j++) rrk[j] = rcv.rr[j] + rcv.vr[j] * s;
        r2[k] = geodist(rsk, rrk, ek);
    }
    double rate = (r2[1] - r2[0]) / (2.0 * h);
    o.dop[0] = static_cast<float>(-(rate + rcv.drift - CLIGHT * dts[1]) * f1 / CLIGHT);
    return o;
}

inline std::vector<obsrec> observe_all(const navset* nav, gnsstime tobs, const receiver& rcv,
                                       const model& m) {
    std::vector<obsrec> obs;
    for (int sat : satellites(nav)) obs.push_back(observe(nav, sat, tobs, rcv, m));
    return obs;
}

}  // namespace simnav
