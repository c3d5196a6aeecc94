// Per-satellite indexes of the long navigation record lists.
#include "core/navindex.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/records.h"
#include "core/satellite.h"

namespace {

// Per-satellite index of one list: the positions of each satellite's records
// in list order, so that a selection over them meets the records in the same
// order as the scan of the whole list, and each satellite's first position.
// Each thread keeps one index per record type for the list it last used. It
// is rebuilt when the list's address or size changes, when sampled entries
// (satellite, reference time, issue) differ from what they were at build
// time, or when a position listed for the satellite no longer holds it. A
// reordering in place is thus caught by a selection: after a permutation,
// positions that all still hold the satellite are all of its positions (a
// first-record lookup sees only a first position that no longer holds the
// satellite). Lists up to MINIDX records and the table-form sizes are always
// scanned whole: decoders fill tables in place, and a slot turning from
// empty to a satellite would go unseen.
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
    int first[MAXSAT] = {};       // sat s: its first position (-1 none)
    gnsstime firstt[MAXSAT] = {};  // and that record's reference time at build time
    std::vector<int> idx;        // each satellite's positions by reference time, then position
    std::vector<gnsstime> tref;  // the reference time of each position at build time
};

// Margin (s) of the reference-time window searched in the index beyond the
// selection window; the selection tests each record's own time.
constexpr double WINMARGIN = 1.0;

// Records the first-record lookups of this thread looked at.
thread_local long nfirst = 0;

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
            ix.first[s] = -1;
        }
        ix.idx.resize(static_cast<size_t>(total));
        for (size_t i = 0; i < recs.size(); i++) {
            int s = recs[i].sat;
            if (1 <= s && s <= MAXSAT) {
                if (ix.first[s - 1] < 0) {
                    ix.first[s - 1] = static_cast<int>(i);
                    ix.firstt[s - 1] = recs[i].*tref;
                }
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

// Whether the index was built from recs as they are at the sampled entries.
template <class Rec>
bool current(const selindex<Rec>& ix, const std::vector<Rec>& recs, gnsstime Rec::*tref) {
    if (ix.data != recs.data() || ix.size != recs.size()) return false;
    sample fp[NSAMPLE];
    fingerprint(recs, tref, fp);
    return std::equal(fp, fp + NSAMPLE, ix.fp);
}

inline bool sametime(const gnsstime& a, const gnsstime& b) {
    return a.time == b.time && a.sec == b.sec;
}

// Whether a list is scanned whole (short, a table form, or no satellite). A
// short or table-sized list in the block the index was built from drops the
// index: a table filled in place and then resized to the index's size would
// otherwise pass for the list it was built from.
template <class Rec>
bool scanned(selindex<Rec>& ix, const std::vector<Rec>& recs, size_t ntab, int sat) {
    if (recs.size() <= MINIDX || recs.size() == ntab) {
        if (ix.data == recs.data()) ix.data = nullptr;
        return true;
    }
    return sat < 1 || sat > MAXSAT;
}

// The window positions (see navwindow). The positions come from the index
// by their reference times at build time; each is checked to hold the
// satellite at that time still: a record moved in place leaves a listed
// position of the window holding another record (any record of the
// satellite within the window was at such a position), so the index is
// built again.
template <class Rec>
const int* candidates(selindex<Rec>& ix, const std::vector<Rec>& recs, gnsstime Rec::*tref,
                      size_t ntab, int sat, gnsstime time, double tmax, size_t* n) {
    thread_local std::vector<int> win;
    *n = recs.size();
    if (scanned(ix, recs, ntab, sat)) return nullptr;
    for (int pass = 0; pass < 2; pass++) {
        bool valid = current(ix, recs, tref);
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
                valid = r.sat == sat && sametime(r.*tref, ix.tref[k]);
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

// The first position of sat in recs, or -1: from the index, whose first
// position is checked to hold the satellite at the same reference time
// still, else by a scan.
template <class Rec>
int firstpos(selindex<Rec>& ix, const std::vector<Rec>& recs, gnsstime Rec::*tref, size_t ntab,
             int sat) {
    if (!scanned(ix, recs, ntab, sat)) {
        for (int pass = 0; pass < 2; pass++) {
            if (current(ix, recs, tref)) {
                const int p = ix.first[sat - 1];
                if (p < 0) return -1;
                nfirst++;
                const Rec& r = recs[static_cast<size_t>(p)];
                if (r.sat == sat && sametime(r.*tref, ix.firstt[sat - 1])) return p;
            }
            if (pass == 0 && !buildindex(ix, recs, tref)) break;
        }
    }
    for (size_t i = 0; i < recs.size(); i++) {
        nfirst++;
        if (recs[i].sat == sat) return static_cast<int>(i);
    }
    return -1;
}

thread_local selindex<ephrec> ephidx;
thread_local selindex<gephrec> gephidx;
thread_local selindex<sephrec> sephidx;

}  // namespace

const int* navwindow(const std::vector<ephrec>& recs, int sat, gnsstime time, double tmax,
                     size_t* n) {
    return candidates(ephidx, recs, &ephrec::toe, NEPHTAB, sat, time, tmax, n);
}

const int* navwindow(const std::vector<gephrec>& recs, int sat, gnsstime time, double tmax,
                     size_t* n) {
    return candidates(gephidx, recs, &gephrec::toe, NGEPHTAB, sat, time, tmax, n);
}

const int* navwindow(const std::vector<sephrec>& recs, int sat, gnsstime time, double tmax,
                     size_t* n) {
    return candidates(sephidx, recs, &sephrec::t0, NSEPHTAB, sat, time, tmax, n);
}

int navfirst(const std::vector<ephrec>& recs, int sat) {
    return firstpos(ephidx, recs, &ephrec::toe, NEPHTAB, sat);
}

int navfirst(const std::vector<gephrec>& recs, int sat) {
    return firstpos(gephidx, recs, &gephrec::toe, NGEPHTAB, sat);
}

void resetseleph() {
    ephidx = {};
    gephidx = {};
    sephidx = {};
}

long navfirst_examined() { return nfirst; }
