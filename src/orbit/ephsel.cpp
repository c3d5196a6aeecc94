// Ephemeris selection and broadcast positions.
#include "orbit/ephsel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "orbit/ephemeris.h"
#include "core/navindex.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {

constexpr double TSTEP = 1e-3;  // time step of the velocity and drift differences (s)
constexpr double MAXCLK_BRDC = 1.0;  // largest broadcast clock bias (s)

// Records the selections of this thread looked at (selections_examined).
thread_local long nexamined = 0;

// Selection values by system index (GREJSCI); only Galileo is read.
int ephsel[NSYS] = {};

// Galileo code word bits of the clock parameters.
constexpr int GAL_CLK_E5B = 1 << 9;  // E5b/E1 (I/NAV)
constexpr int GAL_CLK_E5A = 1 << 8;  // E5a/E1 (F/NAV)

// Whether a record dt = tref - time from the time is the better one of an
// issue than the one chosen so far (bdt): the latest not after the time,
// else the nearest; the earlier in the list of equal ones.
bool betterissue(double dt, double bdt) {
    if (dt <= 0.0) return bdt > 0.0 || dt > bdt;
    return bdt > 0.0 && dt < bdt;
}

// The record of recs nearest to time within tmax whose reference time is
// member tref and that pass keep; among equally near ones the last in the
// list wins. With an issue asked for (issue set), the records that carry it
// are all of one issue, which need not be unique in the window (BeiDou's
// AODE is the same for every hourly record): the latest one not after the
// time is taken, else the nearest, the first in the list of equal ones.
// Only the records at the n positions idx (ascending) are looked at, or all
// of them when idx is null. dmin receives the distance of the record taken.
template <class Rec, class Keep>
const Rec* nearest(const std::vector<Rec>& recs, const int* idx, size_t n,
                   gnsstime Rec::*tref, gnsstime time, double tmax, bool issue, Keep keep,
                   double* dmin) {
    const Rec* best = nullptr;
    *dmin = tmax + 1.0;
    double bdt = 0.0;
    nexamined += static_cast<long>(n);
    for (size_t k = 0; k < n; k++) {
        const Rec& rec = recs[idx ? static_cast<size_t>(idx[k]) : k];
        if (!keep(rec)) continue;
        double dt = timediff(rec.*tref, time);
        double t = std::fabs(dt);
        if (t > tmax) continue;
        if (issue) {
            if (!best || betterissue(dt, bdt)) {
                best = &rec;
                bdt = dt;
                *dmin = t;
            }
            continue;
        }
        if (t <= *dmin) {
            best = &rec;
            *dmin = t;
        }
    }
    return best;
}

// The last selection of each record type and satellite while a hold is
// open (holdseleph): a selection asked again with the same arguments from
// the same list gets the same record without a second search. Entries of an
// earlier hold are told by their generation.
struct selmemo {
    uint64_t gen = 0;            // hold generation of the entry (0: none)
    const void* data = nullptr;
    size_t size = 0;
    gnsstime time{};
    int iode = 0, sel = 0;
    const void* rec = nullptr;
    double tmin = 0.0;
};

thread_local bool selhold = false;
thread_local uint64_t selgen = 1;
thread_local selmemo memos[3][MAXSAT];  // eph, geph, seph

// The remembered selection for these arguments, or null.
template <class Rec>
const selmemo* recall(int kind, const std::vector<Rec>& recs, gnsstime time, int sat, int iode,
                      int sel) {
    if (!selhold || sat < 1 || sat > MAXSAT) return nullptr;
    const selmemo& m = memos[kind][sat - 1];
    if (m.gen != selgen || !m.data || m.data != recs.data() || m.size != recs.size() ||
        m.time.time != time.time || m.time.sec != time.sec || m.iode != iode || m.sel != sel) {
        return nullptr;
    }
    return &m;
}

template <class Rec>
void remember(int kind, const std::vector<Rec>& recs, gnsstime time, int sat, int iode, int sel,
              const Rec* rec, double tmin) {
    if (!selhold || !recs.data() || sat < 1 || sat > MAXSAT) return;
    memos[kind][sat - 1] = {selgen, recs.data(), recs.size(), time, iode, sel, rec, tmin};
}

// A selection of recs (the index, the remembered choice or the scan).
template <class Rec, class Keep>
const Rec* select(int kind, const std::vector<Rec>& recs, gnsstime Rec::*tref, gnsstime time,
                  int sat, int iode, int sel, double tmax, bool issue, Keep keep, double* tmin) {
    if (const selmemo* m = recall(kind, recs, time, sat, iode, sel)) {
        *tmin = m->tmin;
        return static_cast<const Rec*>(m->rec);
    }
    size_t n;
    const int* idx = navwindow(recs, sat, time, tmax, &n);
    const Rec* best = nearest(recs, idx, n, tref, time, tmax, issue, keep, tmin);
    remember(kind, recs, time, sat, iode, sel, best, *tmin);
    return best;
}


}  // namespace

long selections_examined() { return nexamined; }

int holdseleph(int hold) {
    int prev = selhold ? 1 : 0;
    // an open hold asked to stay open keeps what it remembers (the caller
    // that opened it keeps the navigation data unchanged until it closes)
    if (prev && hold) return prev;
    selhold = hold != 0;
    selgen++;  // forget
    return prev;
}

void setseleph(int sys, int sel) {
    int i = sys2idx(sys);
    if (i >= 0) ephsel[i] = sel;
}

int getseleph(int sys) {
    int i = sys2idx(sys);
    return i >= 0 ? ephsel[i] : 0;
}

const ephrec* seleph(gnsstime time, int sat, int iode, const navset* nav) {
    return seleph_sel(time, sat, iode, getseleph(SYS_GAL), nav);
}

const ephrec* seleph_sel(gnsstime time, int sat, int iode, int sel, const navset* nav) {
    char tstr[40];
    TRACE(4, "seleph  : time=%s sat=%2d iode=%d\n", time2str(time, tstr, 3), sat, iode);

    int sys = satsys(sat, nullptr);
    double tmax = sys == SYS_GAL ? MAXDTOE_GAL : sys == SYS_BDS ? MAXDTOE_BDS : MAXDTOE;
    auto keep = [&](const ephrec& eph) {
        if (eph.sat != sat || (iode >= 0 && eph.iode != iode)) return false;
        if (sys != SYS_GAL) return true;
        if (sel == 1 && !(eph.code & GAL_CLK_E5B)) return false;
        if (sel == 2 && !(eph.code & GAL_CLK_E5A)) return false;
        return timediff(eph.toe, time) < 0.0;  // toe strictly before the time
    };
    double tmin;
    const ephrec* best = select(0, nav->eph, &ephrec::toe, time, sat, iode, sel, tmax, iode >= 0,
                                keep, &tmin);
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
    const gephrec* best = select(1, nav->geph, &gephrec::toe, time, sat, iode, 0, MAXDTOE_GLO,
                                 iode >= 0, keep, &tmin);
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
    const sephrec* best = select(2, nav->seph, &sephrec::t0, time, sat, -1, 0, MAXDTOE_SBS, false,
                                 keep, &tmin);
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
    double clk;
    if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS || sys == SYS_IRN) {
        const ephrec* eph = seleph(teph, sat, -1, nav);
        if (!eph) return 0;
        clk = eph2clk(time, eph);
    } else if (sys == SYS_GLO) {
        const gephrec* geph = selgeph(teph, sat, -1, nav);
        if (!geph || std::fabs(geph->taun) > MAXCLK_BRDC) return 0;
        clk = geph2clk(time, geph);
    } else if (sys == SYS_SBS) {
        const sephrec* seph = selseph(teph, sat, nav);
        if (!seph) return 0;
        clk = seph2clk(time, seph);
    } else {
        return 0;
    }
    // No broadcast clock is a second off (the fields hold milliseconds at
    // most): such a bias is a damaged record. Taken, it moved the
    // transmission time by as much and put the first position iteration
    // millions of kilometres out, so that no epoch the record served had a
    // solution.
    if (!(std::fabs(clk) <= MAXCLK_BRDC)) {
        TRACE(2, "invalid broadcast clock: %s sat=%2d dts=%.3e\n", time2str(time, tstr, 0), sat,
              clk);
        return 0;
    }
    *dts = clk;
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
