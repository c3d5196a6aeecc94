// Sorting and screening of observations, sorting and de-duplication of
// ephemerides, the navigation text file, releasing set arrays.
#include "core/setutil.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/navindex.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "core/trace.h"

namespace {

constexpr double DTTOL = 0.025;  // epoch tolerance (s)

// ---- observations ----------------------------------------------------------

// Exact sort key of an observation record and its place in the buffer.
struct obskey {
    int64_t time;
    double sec;
    uint32_t idx;
    uint8_t rcv, sat;
};

obskey make_key(const obsrec& o, uint32_t idx) {
    // A NaN fraction would break the ordering; it sorts as 0.
    return {o.time.time, std::isnan(o.time.sec) ? 0.0 : o.time.sec, idx, o.rcv, o.sat};
}

bool time_less(const obskey& a, const obskey& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.sec < b.sec;
}

// Order inside one epoch: receiver, satellite, then exact time.
bool epoch_less(const obskey& a, const obskey& b) {
    if (a.rcv != b.rcv) return a.rcv < b.rcv;
    if (a.sat != b.sat) return a.sat < b.sat;
    return time_less(a, b);
}

double key_diff(const obskey& a, const obskey& b) {
    return static_cast<double>(a.time - b.time) + (a.sec - b.sec);
}

// Sorts n elements into epochs: by exact time first (a strict ordering, so
// the sort is well defined), then each run of elements within DTTOL of the
// run's first element becomes one epoch and is ordered by receiver and
// satellite. Returns the number of epochs.
template <class T, class Key>
int sort_epochs(T* a, size_t n, Key key) {
    std::stable_sort(a, a + n, [&](const T& x, const T& y) { return time_less(key(x), key(y)); });
    int nep = 0;
    for (size_t i = 0; i < n;) {
        obskey first = key(a[i]);
        size_t j = i + 1;
        while (j < n && key_diff(key(a[j]), first) <= DTTOL) j++;
        std::stable_sort(a + i, a + j,
                         [&](const T& x, const T& y) { return epoch_less(key(x), key(y)); });
        nep++;
        i = j;
    }
    return nep;
}

// Sorts the records through a small key array and one in-place
// permutation, so that the large records are moved once. Falls back to
// sorting the records themselves when the key array cannot be allocated.
int sort_records(std::vector<obsrec>& d) {
    size_t n = d.size();
    try {
        std::vector<obskey> keys(n);
        for (size_t i = 0; i < n; i++) keys[i] = make_key(d[i], static_cast<uint32_t>(i));
        int nep = sort_epochs(keys.data(), n, [](const obskey& k) -> const obskey& { return k; });
        // Destination i takes the record at keys[i].idx; follow each cycle.
        for (size_t i = 0; i < n; i++) {
            if (keys[i].idx == i) continue;
            obsrec tmp = d[i];
            size_t j = i;
            for (;;) {
                size_t k = keys[j].idx;
                keys[j].idx = static_cast<uint32_t>(j);
                if (k == i) {
                    d[j] = tmp;
                    break;
                }
                d[j] = d[k];
                j = k;
            }
        }
        return nep;
    } catch (const std::bad_alloc&) {
        return sort_epochs(d.data(), n, [](const obsrec& o) { return make_key(o, 0); });
    }
}

// ---- ephemerides -----------------------------------------------------------

bool is_gal(int sat) { return satsys(sat, nullptr) == SYS_GAL; }

// Galileo F/NAV bits of the data-source word (0 for other systems).
int fnav(const ephrec& e) { return is_gal(e.sat) ? (e.code & 0x102) != 0 : 0; }

int cmp_i64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int cmpeph(const ephrec& a, const ephrec& b) {
    if (int c = cmp_i64(a.ttr.time, b.ttr.time)) return c;
    if (int c = cmp_i64(a.toe.time, b.toe.time)) return c;
    if (int c = cmp_i64(a.sat, b.sat)) return c;
    return fnav(a) - fnav(b);  // I/NAV before F/NAV of one Galileo satellite
}

// Whether a GLONASS record carries the fields that navigation files before
// RINEX 3.05 cannot hold (status flags, L1-L2 delay, accuracy index).
int glo_extras(const gephrec& g) { return g.flags != 0 || g.dtaun != 0.0 || g.sva != 0; }

// Of two copies of one record (say one read from a 3.04 and one from a 3.05
// file), the one with those fields sorts first and is the one kept, whatever
// the order of the input files.
int cmpgeph(const gephrec& a, const gephrec& b) {
    if (int c = cmp_i64(a.tof.time, b.tof.time)) return c;
    if (int c = cmp_i64(a.toe.time, b.toe.time)) return c;
    if (int c = cmp_i64(a.sat, b.sat)) return c;
    return glo_extras(b) - glo_extras(a);
}

int cmpseph(const sephrec& a, const sephrec& b) {
    if (int c = cmp_i64(a.tof.time, b.tof.time)) return c;
    if (int c = cmp_i64(a.t0.time, b.t0.time)) return c;
    return cmp_i64(a.sat, b.sat);
}

bool same_eph(const ephrec& a, const ephrec& b) {
    return a.sat == b.sat && a.toe.time == b.toe.time && a.iode == b.iode && fnav(a) == fnav(b);
}

bool same_geph(const gephrec& a, const gephrec& b) {
    return a.sat == b.sat && a.toe.time == b.toe.time && a.svh == b.svh;
}

bool same_seph(const sephrec& a, const sephrec& b) {
    return a.sat == b.sat && a.t0.time == b.t0.time;
}

// Sorts one ephemeris array, drops each record equal to the last one kept
// and trims the capacity to the count. When the trimmed copy cannot be
// allocated the array keeps its (already de-duplicated) records in the old
// block.
template <class T, class Cmp, class Same>
void uniq_array(std::vector<T>& v, const char* name, const char* cnt, Cmp cmp, Same same) {
    TRACE(3, "uniq%s: %s=%d\n", name, cnt, static_cast<int>(v.size()));
    if (v.empty()) return;
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return cmp(a, b) < 0; });
    size_t k = 0;
    for (size_t i = 1; i < v.size(); i++) {
        if (same(v[i], v[k])) continue;
        v[++k] = v[i];
    }
    v.resize(k + 1);
    try {
        std::vector<T>(v.begin(), v.end()).swap(v);
    } catch (const std::bad_alloc&) {
        TRACE(1, "uniq%s malloc error %s=%d\n", name, cnt, static_cast<int>(v.size()));
    }
    TRACE(4, "uniq%s: %s=%d\n", name, cnt, static_cast<int>(v.size()));
}

// Releases a vector's block.
template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

}  // namespace

int sortobs(obsset* obs) {
    std::vector<obsrec>& d = obs->data;
    TRACE(3, "sortobs: nobs=%d\n", static_cast<int>(d.size()));
    if (d.empty()) return 0;
    int nep = sort_records(d);

    // Drop records repeated with the same satellite, receiver and exact time
    // (they are next to each other after the sort).
    size_t k = 0;
    for (size_t i = 1; i < d.size(); i++) {
        if (d[i].sat == d[k].sat && d[i].rcv == d[k].rcv && timediff(d[i].time, d[k].time) == 0.0) {
            continue;
        }
        if (++k != i) d[k] = d[i];
    }
    d.resize(k + 1);
    return nep;
}

void uniqnav(navset* nav) {
    TRACE(3, "uniqnav: neph=%d ngeph=%d nseph=%d\n", static_cast<int>(nav->eph.size()),
          static_cast<int>(nav->geph.size()), static_cast<int>(nav->seph.size()));
    uniq_array(nav->eph, "eph", "n", cmpeph, same_eph);
    uniq_array(nav->geph, "geph", "ng", cmpgeph, same_geph);
    uniq_array(nav->seph, "seph", "ns", cmpseph, same_seph);
    // The lists were sorted in place and most often copied to new blocks,
    // which may be ones an earlier session's lists had: the per-satellite
    // indexes of this thread are built again from these.
    resetseleph();
}

int screent(gnsstime time, gnsstime ts, gnsstime te, double tint) {
    if (tint > 0.0 && std::fmod(time2gpst(time, nullptr) + DTTOL, tint) > DTTOL * 2.0) return 0;
    if (ts.time != 0 && timediff(time, ts) < -DTTOL) return 0;
    if (te.time != 0 && timediff(time, te) >= DTTOL) return 0;
    return 1;
}

int readnav(const char* file, navset* nav) {
    TRACE(3, "loadnav: file=%s\n", file);
    FILE* fp = fopen(file, "r");
    if (!fp) return 0;

    std::string line;
    while (readline(fp, line)) {
        const char* s = line.c_str();
        if (!strncmp(s, "IONUTC", 6)) {
            double* ion = nav->ion_gps;
            double* utc = nav->utc_gps;
            std::fill(ion, ion + NION, 0.0);
            std::fill(utc, utc + NUTC, 0.0);
            sscanf(s, "IONUTC,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", ion, ion + 1,
                   ion + 2, ion + 3, ion + 4, ion + 5, ion + 6, ion + 7, utc, utc + 1, utc + 2,
                   utc + 3, utc + 4);
            continue;
        }
        const char* comma = strchr(s, ',');
        if (!comma) continue;
        int sat = satid2no(std::string(s, comma).c_str());
        if (sat <= 0) continue;
        const char* rest = comma + 1;
        int prn = 0;
        long long toe = 0, tof = 0, toc = 0, ttr = 0;

        if (satsys(sat, &prn) == SYS_GLO) {
            // Table form only: an entry per slot must exist.
            if (prn < 1 || static_cast<size_t>(prn) > nav->geph.size()) continue;
            gephrec g{};
            g.sat = sat;
            sscanf(rest, "%d,%d,%d,%d,%d,%d,%lld,%lld,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf",
                   &g.iode, &g.frq, &g.svh, &g.flags, &g.sva, &g.age, &toe, &tof, g.pos, g.pos + 1,
                   g.pos + 2, g.vel, g.vel + 1, g.vel + 2, g.acc, g.acc + 1, g.acc + 2, &g.taun,
                   &g.gamn, &g.dtaun);
            g.toe.time = toe;
            g.tof.time = tof;
            nav->geph[prn - 1] = g;
        } else {
            if (static_cast<size_t>(sat) > nav->eph.size()) continue;
            ephrec e{};
            e.sat = sat;
            sscanf(rest,
                   "%d,%d,%d,%d,%lld,%lld,%lld,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,"
                   "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d,%d",
                   &e.iode, &e.iodc, &e.sva, &e.svh, &toe, &toc, &ttr, &e.a, &e.e, &e.i0, &e.omg0,
                   &e.omg, &e.m0, &e.deln, &e.omgd, &e.idot, &e.crc, &e.crs, &e.cuc, &e.cus,
                   &e.cic, &e.cis, &e.toes, &e.fit, &e.f0, &e.f1, &e.f2, e.tgd, &e.code, &e.flag);
            e.toe.time = toe;
            e.toc.time = toc;
            e.ttr.time = ttr;
            nav->eph[sat - 1] = e;
        }
    }
    fclose(fp);
    return 1;
}

int savenav(const char* file, const navset* nav) {
    TRACE(3, "savenav: file=%s\n", file);
    FILE* fp = fopen(file, "w");
    if (!fp) return 0;

    // Times are written as 64-bit whole seconds (valid beyond 2038).
    char id[8];
    size_t neph = std::min<size_t>(nav->eph.size(), MAXSAT);
    for (size_t i = 0; i < neph; i++) {
        const ephrec& e = nav->eph[i];
        if (e.ttr.time == 0) continue;
        satno2id(e.sat, id);
        fprintf(fp,
                "%s,%d,%d,%d,%d,%lld,%lld,%lld,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                "%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%d,"
                "%d\n",
                id, e.iode, e.iodc, e.sva, e.svh, static_cast<long long>(e.toe.time),
                static_cast<long long>(e.toc.time), static_cast<long long>(e.ttr.time), e.a, e.e,
                e.i0, e.omg0, e.omg, e.m0, e.deln, e.omgd, e.idot, e.crc, e.crs, e.cuc, e.cus,
                e.cic, e.cis, e.toes, e.fit, e.f0, e.f1, e.f2, e.tgd[0], e.code, e.flag);
    }
    size_t ngeph = std::min<size_t>(nav->geph.size(), NSATGLO);
    for (size_t i = 0; i < ngeph; i++) {
        const gephrec& g = nav->geph[i];
        if (g.tof.time == 0) continue;
        satno2id(g.sat, id);
        fprintf(fp,
                "%s,%d,%d,%d,%d,%d,%d,%lld,%lld,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                "%.14E,%.14E,%.14E,%.14E\n",
                id, g.iode, g.frq, g.svh, g.flags, g.sva, g.age, static_cast<long long>(g.toe.time),
                static_cast<long long>(g.tof.time), g.pos[0], g.pos[1], g.pos[2], g.vel[0],
                g.vel[1], g.vel[2], g.acc[0], g.acc[1], g.acc[2], g.taun, g.gamn, g.dtaun);
    }
    bool bad = ferror(fp) != 0;
    if (fclose(fp) != 0) bad = true;
    return bad ? 0 : 1;
}

void freeobs(obsset* obs) { release(obs->data); }

void freenav(navset* nav, int opt) {
    if (opt & 0x01) release(nav->eph);
    if (opt & 0x02) release(nav->geph);
    if (opt & 0x04) release(nav->seph);
    if (opt & 0x08) release(nav->peph);
    if (opt & 0x10) release(nav->pclk);
    if (opt & 0x20) release(nav->alm);
    if (opt & 0x40) release(nav->tec);  // the maps' value arrays go with them
}
