#include "core/navindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/records.h"
#include "core/satellite.h"

namespace {

const gnsstime T0 = gpst2time(2112, 345600.0);

// The first position of sat by a scan of the whole list.
template <class Rec>
int scanfirst(const std::vector<Rec>& recs, int sat) {
    for (size_t i = 0; i < recs.size(); i++) {
        if (recs[i].sat == sat) return static_cast<int>(i);
    }
    return -1;
}

// A year of GLONASS records: 24 slots every 30 minutes.
std::unique_ptr<navset> yearofglonass() {
    auto nav = std::make_unique<navset>();
    for (int k = 0; k < 48 * 365; k++) {
        for (int slot = 1; slot <= 24; slot++) {
            gephrec g{};
            g.sat = satno(SYS_GLO, slot);
            g.frq = slot % 14 - 7;
            g.toe = timeadd(T0, 1800.0 * k);
            nav->geph.push_back(g);
        }
    }
    return nav;
}

// The carrier of a slot observed without a record in a year of records, and
// of one whose first record is the last of the list: one record looked at a
// call (a scan passes over all 420,480 of them), with the channel of the
// slot's first record.
TEST(NavIndex, FirstRecordOfALongListLooksAtOneRecord) {
    auto nav = yearofglonass();
    const int r25 = satno(SYS_GLO, 25), r26 = satno(SYS_GLO, 26);
    nav->glo_fcn[25 - 1] = 8 + 5;
    gephrec g{};
    g.sat = r26;
    g.frq = -4;
    g.toe = T0;
    nav->geph.push_back(g);
    g.frq = 3;  // a later record of the slot is not used
    nav->geph.push_back(g);
    resetseleph();
    sat2freq(r25, CODE_L1C, nav.get());  // builds the index
    const long before = navfirst_examined();
    for (int k = 0; k < 100; k++) {
        ASSERT_NEAR(sat2freq(r25, CODE_L1C, nav.get()), 1602e6 + 5 * 562.5e3, 1e-3);
        ASSERT_NEAR(sat2freq(r26, CODE_L1C, nav.get()), 1602e6 - 4 * 562.5e3, 1e-3);
        ASSERT_NEAR(sat2freq(satno(SYS_GLO, 27), CODE_L1C, nav.get()), 0.0, 0.0);
    }
    EXPECT_LE(navfirst_examined() - before, 200);
}

// Random lists changed between lookups as the tree changes them: appended
// to (within the capacity and beyond), shortened, copied to a new block,
// table forms filled in place; records swapped, overwritten or shuffled in
// place followed by resetseleph(). Every satellite's first position is the
// scan's.
template <class Rec>
void randomlists(unsigned seed, size_t ntab) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // a few satellites with many records, some with few, some never
    auto randsat = [&]() {
        int r = pick(100);
        if (r < 2) return 0;
        if (r < 80) return 1 + pick(8);
        return 1 + pick(40);
    };
    auto rec = [&]() {
        Rec r{};
        r.sat = randsat();
        r.iode = pick(4);
        gnsstime& t = r.toe;
        t = timeadd(T0, 900.0 * pick(200));
        return r;
    };
    std::vector<Rec> v;
    for (int round = 0; round < 3000; round++) {
        switch (pick(9)) {
            case 0:
            case 1: {  // append
                int n = pick(3) ? 1 + pick(4) : pick(400);
                for (int i = 0; i < n; i++) v.push_back(rec());
                break;
            }
            case 2:  // shorten
                v.resize(v.size() - std::min(v.size(), static_cast<size_t>(pick(50))));
                break;
            case 3: {  // a new block
                std::vector<Rec> w(v);
                v.swap(w);
                break;
            }
            case 4:  // a table form filled in place
                if (v.size() != ntab) v.assign(ntab, Rec{});
                for (int i = 0; i < 3; i++) v[static_cast<size_t>(pick(static_cast<int>(ntab)))] = rec();
                break;
            case 5:  // two records swapped in place
                if (v.size() > 1) {
                    std::swap(v[static_cast<size_t>(pick(static_cast<int>(v.size())))],
                              v[static_cast<size_t>(pick(static_cast<int>(v.size())))]);
                }
                resetseleph();
                break;
            case 6:  // overwritten in place
                for (int i = 0; i < 3 && !v.empty(); i++) {
                    Rec& r = v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
                    if (pick(2)) r.sat = randsat();
                    else r = rec();
                }
                resetseleph();
                break;
            case 7:  // shuffled in place
                std::shuffle(v.begin(), v.end(), rng);
                resetseleph();
                break;
            default:
                break;
        }
        for (int sat = 0; sat <= 42; sat++) {
            ASSERT_EQ(navfirst(v, sat), scanfirst(v, sat))
                << "seed " << seed << " round " << round << " sat " << sat << " n " << v.size();
        }
    }
}

TEST(NavIndex, FirstRecordIsTheScansInChangingLists) {
    for (unsigned seed = 1; seed <= 6; seed++) {
        randomlists<gephrec>(seed, NGEPHTAB);
        randomlists<ephrec>(100 + seed, NEPHTAB);
    }
}

}  // namespace
