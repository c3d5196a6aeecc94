#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/records.h"
#include "core/satellite.h"

TEST(Records, TableFormHasEmptyEntriesIndexedBySatellite) {
    auto nav = std::make_unique<navset>();
    ASSERT_EQ(init_navtable(nav.get(), 1), 1);
    ASSERT_EQ(nav->eph.size(), 408u);
    ASSERT_EQ(nav->geph.size(), 27u);
    ASSERT_EQ(nav->seph.size(), 78u);
    ASSERT_EQ(nav->alm.size(), 204u);
    for (const ephrec& e : nav->eph) {
        EXPECT_EQ(e.sat, 0);
        EXPECT_EQ(e.iode, -1);
        EXPECT_EQ(e.iodc, -1);
        EXPECT_EQ(e.toe.time, 0);
        EXPECT_EQ(e.a, 0.0);
    }
    for (const gephrec& g : nav->geph) EXPECT_TRUE(g.sat == 0 && g.iode == -1 && g.frq == 0);
    for (const sephrec& s : nav->seph) EXPECT_TRUE(s.sat == 0 && s.svh == 0);
    for (const almrec& a : nav->alm) EXPECT_TRUE(a.sat == 0 && a.svh == -1);

    // Galileo I/NAV and F/NAV of one satellite side by side.
    const int sat = satno(SYS_GAL, 11);
    nav->eph[sat - 1].sat = sat;
    nav->eph[sat - 1].code = 0x201;
    nav->eph[sat - 1 + MAXSAT].sat = sat;
    nav->eph[sat - 1 + MAXSAT].code = 0x102;
    EXPECT_EQ(nav->eph[sat - 1].code & 0x102, 0);
    EXPECT_NE(nav->eph[sat - 1 + MAXSAT].code & 0x102, 0);

    // Again without almanacs: the almanac table is dropped.
    ASSERT_EQ(init_navtable(nav.get(), 0), 1);
    EXPECT_TRUE(nav->alm.empty());
    EXPECT_EQ(nav->eph[sat - 1].sat, 0);
    EXPECT_EQ(init_navtable(nullptr, 0), 0);
}

TEST(Records, TecGridIndex) {
    tecgrid t{};
    t.ndata[0] = 2;
    t.ndata[1] = 3;
    t.ndata[2] = 1;
    EXPECT_EQ(tecindex(&t, 1, 2, 0), 5);
    EXPECT_EQ(tecindex(&t, 0, 0, 0), 0);
}
