#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "options.h"
#include "records.h"
#include "satellite.h"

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

TEST(Options, DefaultsAreKinematicDualFrequencyFixAndHold) {
    const prcopt opt = prcopt_default;
    EXPECT_EQ(opt.posmode, PMODE_KINEMA);
    EXPECT_EQ(opt.nfreq, 2);
    EXPECT_EQ(opt.navsysbits, 13);
    EXPECT_NEAR(opt.elmask, 0.2617993877991494, 1e-16);
    EXPECT_EQ(opt.sateph, 0);
    EXPECT_EQ(opt.ionoopt, 1);
    EXPECT_EQ(opt.tropopt, 1);
    EXPECT_EQ(opt.armode, 3);
    EXPECT_EQ(opt.gloarmode, 3);
    EXPECT_EQ(opt.snrmask.ena[0], 0);
    EXPECT_EQ(opt.errcoef[5], 52.0);
    EXPECT_EQ(opt.arthres[3], 1e-9);
    EXPECT_EQ(opt.maxaveep, 1);
    EXPECT_EQ(opt.anttype[0][0], '\0');
}
