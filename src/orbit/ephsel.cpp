// Ephemeris selection and broadcast positions.
#include "orbit/ephsel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "orbit/ephemeris.h"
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

// Per-satellite index of one list: the positions of each satellite's records
// in list order, so that a selection over them meets the records in the same
// order as the scan of the whole list. Each thread keeps one index per
// record type for the list it last selected from. It is rebuilt when the
// list's address or size changes, when sampled entries (satellite, reference
// time, issue) differ from what they were at build time, or when a position
// listed for the satellite no longer holds it. A reordering in place is thus
// caught: after a permutation, positions that all still hold the satellite
// are all of its positions. Lists up to MINIDX records and the table-form
// sizes are always scanned whole: decoders fill tables in place, and a slot
// turning from empty to a satellite would go unseen.
constexpr size_t MINIDX = 64;
constexpr int NSAMPLE = 16;

struct sample {
    int32_t sat, iode;
    int64_t tref;
    bool operator==(const sample&) const = default;
};

inline int32_t issue(const ephrec& r) { return r.iode; }
inline int32_t issue(const gephrec& r) { return r.iode; }
inline int32_t issue(const sephrec&) { return 0; }

template <class Rec>
struct selindex {
    const Rec* data = nullptr;
    size_t size = 0;
    sample fp[NSAMPLE] = {};
    int end[MAXSAT] = {};  // sat s: idx[end[s-2]] .. idx[end[s-1]-1] (from idx[0] for s 1)
    std::vector<int> idx;        // each satellite's positions by reference time, then position
    std::vector<gnsstime> tref;  // the reference time of each position at build time
};

// Margin (s) of the reference-time window searched in the index beyond the
// selection window; the selection tests each record's own time.
constexpr double WINMARGIN = 1.0;

template <class Rec>
void fingerprint(const std::vector<Rec>& recs, gnsstime Rec::*tref, sample* fp) {
    size_t n = recs.size();
    for (int k = 0; k < NSAMPLE; k++) {
        const Rec& r = recs[(n - 1) * k / (NSAMPLE - 1)];
        fp[k] = {r.sat, issue(r), (r.*tref).time};
    }
}

template <class Rec>
bool buildindex(selindex<Rec>& ix, const std::vector<Rec>& recs, gnsstime Rec::*tref) {
    ix.data = nullptr;
    try {
        int count[MAXSAT] = {};
        for (const Rec& r : recs) {
            if (1 <= r.sat && r.sat <= MAXSAT) count[r.sat - 1]++;
        }
        int pos[MAXSAT];
        int total = 0;
        for (int s = 0; s < MAXSAT; s++) {
            pos[s] = total;
            total += count[s];
            ix.end[s] = total;
        }
        ix.idx.resize(static_cast<size_t>(total));
        for (size_t i = 0; i < recs.size(); i++) {
            int s = recs[i].sat;
            if (1 <= s && s <= MAXSAT) {
                ix.idx[static_cast<size_t>(pos[s - 1]++)] = static_cast<int>(i);
            }
        }
        // each satellite's positions by reference time (a stable sort: in
        // list order among equal times)
        for (int s = 0; s < MAXSAT; s++) {
            std::stable_sort(ix.idx.begin() + (s > 0 ? ix.end[s - 1] : 0),
                             ix.idx.begin() + ix.end[s], [&](int a, int b) {
                                 return timediff(recs[a].*tref, recs[b].*tref) < 0.0;
                             });
        }
        ix.tref.resize(ix.idx.size());
        for (size_t k = 0; k < ix.idx.size(); k++) ix.tref[k] = recs[ix.idx[k]].*tref;
    } catch (const std::bad_alloc&) {
        ix.idx = {};
        ix.tref = {};
        return false;
    }
    fingerprint(recs, tref, ix.fp);
    ix.data = recs.data();
    ix.size = recs.size();
    return true;
}

// The positions, in list order, of sat's records in recs whose reference
// time lies within tmax of time (with a margin; *n of them), or null when
// the list is to be scanned whole. The positions come from the index by
// their reference times at build time; each is checked to hold the
// satellite at that time still: a record moved in place leaves a listed
// position of the window holding another record (any record of the
// satellite within the window was at such a position), so the index is
// built again.
template <class Rec>
const int* candidates(selindex<Rec>& ix, const std::vector<Rec>& recs, gnsstime Rec::*tref,
                      size_t ntab, int sat, gnsstime time, double tmax, size_t* n) {
    thread_local std::vector<int> win;
    *n = recs.size();
    if (recs.size() <= MINIDX || recs.size() == ntab || sat < 1 || sat > MAXSAT) return nullptr;
    for (int pass = 0; pass < 2; pass++) {
        bool valid = ix.data == recs.data() && ix.size == recs.size();
        if (valid) {
            sample fp[NSAMPLE];
            fingerprint(recs, tref, fp);
            valid = std::equal(fp, fp + NSAMPLE, ix.fp);
        }
        if (valid) {
            const int b = sat > 1 ? ix.end[sat - 2] : 0, e = ix.end[sat - 1];
            const double w = tmax + WINMARGIN;
            const auto t0 = ix.tref.begin();
            const int lo = static_cast<int>(
                std::partition_point(t0 + b, t0 + e,
                                     [&](const gnsstime& t) { return timediff(t, time) < -w; }) -
                t0);
            const int hi = static_cast<int>(
                std::partition_point(t0 + lo, t0 + e,
                                     [&](const gnsstime& t) { return timediff(t, time) <= w; }) -
                t0);
            for (int k = lo; k < hi && valid; k++) {
                const Rec& r = recs[static_cast<size_t>(ix.idx[k])];
                const gnsstime& t = r.*tref;
                valid = r.sat == sat && t.time == ix.tref[k].time && t.sec == ix.tref[k].sec;
            }
            if (valid) {
                try {
                    win.assign(ix.idx.begin() + lo, ix.idx.begin() + hi);
                } catch (const std::bad_alloc&) {
                    break;
                }
                std::sort(win.begin(), win.end());
                *n = win.size();
                return win.data();
            }
        }
        if (pass == 0 && !buildindex(ix, recs, tref)) break;
    }
    return nullptr;
}

thread_local selindex<ephrec> ephidx;
thread_local selindex<gephrec> gephidx;
thread_local selindex<sephrec> sephidx;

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
const Rec* select(int kind, selindex<Rec>& ix, const std::vector<Rec>& recs, gnsstime Rec::*tref,
                  size_t ntab, gnsstime time, int sat, int iode, int sel, double tmax, bool issue,
                  Keep keep, double* tmin) {
    if (const selmemo* m = recall(kind, recs, time, sat, iode, sel)) {
        *tmin = m->tmin;
        return static_cast<const Rec*>(m->rec);
    }
    size_t n;
    const int* idx = candidates(ix, recs, tref, ntab, sat, time, tmax, &n);
    const Rec* best = nearest(recs, idx, n, tref, time, tmax, issue, keep, tmin);
    remember(kind, recs, time, sat, iode, sel, best, *tmin);
    return best;
}


}  // namespace

long selections_examined() { return nexamined; }

void resetseleph() {
    ephidx = {};
    gephidx = {};
    sephidx = {};
}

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
    const ephrec* best = select(0, ephidx, nav->eph, &ephrec::toe, NEPHTAB, time, sat, iode, sel,
                                tmax, iode >= 0, keep, &tmin);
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
    const gephrec* best = select(1, gephidx, nav->geph, &gephrec::toe, NGEPHTAB, time, sat, iode,
                                 0, MAXDTOE_GLO, iode >= 0, keep, &tmin);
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
    const sephrec* best = select(2, sephidx, nav->seph, &sephrec::t0, NSEPHTAB, time, sat, -1, 0,
                                 MAXDTOE_SBS, false, keep, &tmin);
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
