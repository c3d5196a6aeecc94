// Ephemeris selection and broadcast positions.
#include "ephsel.h"

#include <cmath>
#include <vector>

#include "ephemeris.h"
#include "records.h"
#include "satellite.h"
#include "trace.h"

namespace {

constexpr double TSTEP = 1e-3;  // time step of the velocity and drift differences (s)

// Selection values by system index (GREJSCI); only Galileo is read.
int ephsel[NSYS] = {};

// Galileo code word bits of the clock parameters.
constexpr int GAL_CLK_E5B = 1 << 9;  // E5b/E1 (I/NAV)
constexpr int GAL_CLK_E5A = 1 << 8;  // E5a/E1 (F/NAV)

// The record of recs nearest to time within tmax whose reference time is
// member tref and that pass keep: with first set the first one in the window
// is taken at once; among equally near ones the last in the list wins.
// dmin receives the distance of the record taken.
template <class Rec, class Keep>
const Rec* nearest(const std::vector<Rec>& recs, gnsstime Rec::*tref, gnsstime time,
                   double tmax, bool first, Keep keep, double* dmin) {
    const Rec* best = nullptr;
    *dmin = tmax + 1.0;
    for (const Rec& rec : recs) {
        if (!keep(rec)) continue;
        double t = std::fabs(timediff(rec.*tref, time));
        if (t > tmax) continue;
        if (first) {
            *dmin = t;
            return &rec;
        }
        if (t <= *dmin) {
            best = &rec;
            *dmin = t;
        }
    }
    return best;
}

}  // namespace

void setseleph(int sys, int sel) {
    int i = sys2idx(sys);
    if (i >= 0) ephsel[i] = sel;
}

int getseleph(int sys) {
    int i = sys2idx(sys);
    return i >= 0 ? ephsel[i] : 0;
}

const ephrec* seleph(gnsstime time, int sat, int iode, const navset* nav) {
    char tstr[40];
    TRACE(4, "seleph  : time=%s sat=%2d iode=%d\n", time2str(time, tstr, 3), sat, iode);

    int sys = satsys(sat, nullptr);
    double tmax = sys == SYS_GAL ? MAXDTOE_GAL : sys == SYS_BDS ? MAXDTOE_BDS : MAXDTOE;
    int sel = getseleph(SYS_GAL);
    auto keep = [&](const ephrec& eph) {
        if (eph.sat != sat || (iode >= 0 && eph.iode != iode)) return false;
        if (sys != SYS_GAL) return true;
        if (sel == 1 && !(eph.code & GAL_CLK_E5B)) return false;
        if (sel == 2 && !(eph.code & GAL_CLK_E5A)) return false;
        return timediff(eph.toe, time) < 0.0;  // toe strictly before the time
    };
    double tmin;
    const ephrec* best = nearest(nav->eph, &ephrec::toe, time, tmax, iode >= 0, keep, &tmin);
    if (!best) {
        TRACE(2, "no broadcast ephemeris: %s sat=%2d iode=%3d\n", time2str(time, tstr, 0), sat,
              iode);
        return nullptr;
    }
    if (iode < 0) TRACE(4, "seleph: sat=%d dt=%.0f\n", sat, tmin);
    return best;
}

const gephrec* selgeph(gnsstime time, int sat, int iode, const navset* nav) {
    char tstr[40];
    TRACE(4, "selgeph : time=%s sat=%2d iode=%2d\n", time2str(time, tstr, 3), sat, iode);

    auto keep = [&](const gephrec& g) { return g.sat == sat && (iode < 0 || g.iode == iode); };
    double tmin;
    const gephrec* best =
        nearest(nav->geph, &gephrec::toe, time, MAXDTOE_GLO, iode >= 0, keep, &tmin);
    if (!best) {
        TRACE(3, "no glonass ephemeris  : %s sat=%2d iode=%2d\n", time2str(time, tstr, 0), sat,
              iode);
        return nullptr;
    }
    if (iode < 0) TRACE(4, "selgeph: sat=%d dt=%.0f\n", sat, tmin);
    return best;
}

const sephrec* selseph(gnsstime time, int sat, const navset* nav) {
    char tstr[40];
    TRACE(4, "selseph : time=%s sat=%2d\n", time2str(time, tstr, 3), sat);

    auto keep = [&](const sephrec& r) { return r.sat == sat; };
    double tmin;
    const sephrec* best = nearest(nav->seph, &sephrec::t0, time, MAXDTOE_SBS, false, keep, &tmin);
    if (!best) {
        TRACE(3, "no sbas ephemeris     : %s sat=%2d\n", time2str(time, tstr, 0), sat);
        return nullptr;
    }
    return best;
}

int ephclk(gnsstime time, gnsstime teph, int sat, const navset* nav, double* dts) {
    char tstr[40];
    TRACE(4, "ephclk  : time=%s sat=%2d\n", time2str(time, tstr, 3), sat);

    int sys = satsys(sat, nullptr);
    if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS || sys == SYS_IRN) {
        const ephrec* eph = seleph(teph, sat, -1, nav);
        if (!eph) return 0;
        *dts = eph2clk(time, eph);
    } else if (sys == SYS_GLO) {
        const gephrec* geph = selgeph(teph, sat, -1, nav);
        if (!geph || std::fabs(geph->taun) > 1.0) return 0;
        *dts = geph2clk(time, geph);
    } else if (sys == SYS_SBS) {
        const sephrec* seph = selseph(teph, sat, nav);
        if (!seph) return 0;
        *dts = seph2clk(time, seph);
    } else {
        return 0;
    }
    return 1;
}

int ephpos(gnsstime time, gnsstime teph, int sat, const navset* nav, int iode, double* rs,
           double* dts, double* var, int* svh) {
    char tstr[40];
    TRACE(4, "ephpos  : time=%s sat=%2d iode=%d\n", time2str(time, tstr, 3), sat, iode);

    *svh = -1;
    int sys = satsys(sat, nullptr);
    gnsstime time2 = timeadd(time, TSTEP);
    double rst[3], dtst, var2;

    if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS || sys == SYS_IRN) {
        const ephrec* eph = seleph(teph, sat, iode, nav);
        if (!eph) return 0;
        eph2pos(time, eph, rs, dts, var);
        eph2pos(time2, eph, rst, &dtst, &var2);
        *svh = eph->svh;
    } else if (sys == SYS_GLO) {
        const gephrec* geph = selgeph(teph, sat, iode, nav);
        if (!geph) return 0;
        geph2pos(time, geph, rs, dts, var);
        geph2pos(time2, geph, rst, &dtst, &var2);
        *svh = geph->svh;
    } else if (sys == SYS_SBS) {
        const sephrec* seph = selseph(teph, sat, nav);
        if (!seph) return 0;
        seph2pos(time, seph, rs, dts, var);
        seph2pos(time2, seph, rst, &dtst, &var2);
        *svh = seph->svh;
    } else {
        return 0;
    }
    for (int i = 0; i < 3; i++) rs[i + 3] = (rst[i] - rs[i]) / TSTEP;
    dts[1] = (dtst - dts[0]) / TSTEP;
    return 1;
}
