// The default processing options, field by field against the documented
// defaults.
#include "core/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <typename T, size_t N>
std::vector<double> vec(const T (&a)[N]) {
    return std::vector<double>(a, a + N);
}

bool allzero(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

}  // namespace

TEST(Options, DefaultsMatchTheDocumentedTable) {
    const prcopt& o = prcopt_default;  // static storage: padding is zero too
    using V = std::vector<double>;
    // Kinematic, forward, L1+L2, GPS+GLONASS+Galileo, 15 degree mask.
    EXPECT_EQ(o.posmode, 2);
    EXPECT_EQ(o.soltype, 0);
    EXPECT_EQ(o.nfreq, 2);
    EXPECT_EQ(o.navsysbits, 0x01 | 0x04 | 0x08);
    EXPECT_DOUBLE_EQ(o.elmask, 0.2617993877991494);
    EXPECT_TRUE(allzero(&o.snrmask, sizeof(o.snrmask)));
    // Broadcast orbits; fix-and-hold for GPS and GLONASS, BeiDou off.
    EXPECT_EQ(o.sateph, 0);
    EXPECT_EQ(o.armode, 3);
    EXPECT_EQ(o.gloarmode, 3);
    EXPECT_EQ(o.gpsarmode, 1);
    EXPECT_EQ(o.bdsarmode, 0);
    EXPECT_EQ(o.arfilter, 1);
    EXPECT_EQ(o.aroutcnt, 20);
    EXPECT_EQ(o.arlockcnt, 0);
    EXPECT_EQ(o.minfixsats, 4);
    EXPECT_EQ(o.minholdsats, 5);
    EXPECT_EQ(o.mindropsats, 10);
    EXPECT_EQ(o.arminfix, 20);
    EXPECT_EQ(o.armaxiter, 1);
    // Klobuchar ionosphere, Saastamoinen troposphere, dynamics on, no tides.
    EXPECT_EQ(o.ionoopt, 1);
    EXPECT_EQ(o.tropopt, 1);
    EXPECT_EQ(o.dynamics, 1);
    EXPECT_EQ(o.tidecorr, 0);
    EXPECT_EQ(o.niter, 1);
    EXPECT_EQ(o.rsv1, 0);
    EXPECT_EQ(o.timeinterp, 0);
    EXPECT_EQ(o.rsv2, 0);
    EXPECT_EQ(o.sbasatsel, 0);
    EXPECT_EQ(o.ant1postype, 0);
    EXPECT_EQ(o.ant2postype, 0);
    // Error model, noises and ambiguity settings.
    EXPECT_EQ(vec(o.eratio), (V{300, 300, 300, 300, 0, 0}));
    EXPECT_EQ(vec(o.errcoef), (V{100, 0.003, 0.003, 0, 1, 52, 0, 0}));
    EXPECT_EQ(vec(o.stdinit), (V{30, 0.03, 0.3}));
    EXPECT_EQ(vec(o.prnoise), (V{1e-4, 1e-3, 1e-4, 1e-1, 1e-2, 0}));
    EXPECT_EQ(o.clkstab, 5e-12);
    EXPECT_EQ(vec(o.arthres), (V{3, 0.25, 0, 1e-9, 1e-5, 3, 3, 0}));
    EXPECT_EQ(o.arelmask, 0.0);
    EXPECT_EQ(o.elmaskhold, 0.0);
    EXPECT_EQ(o.slipthres, 0.05);
    EXPECT_EQ(o.dopthres, 0.0);
    EXPECT_EQ(o.varholdamb, 0.1);
    EXPECT_EQ(o.gainholdamb, 0.01);
    EXPECT_EQ(o.maxage, 30.0);
    EXPECT_EQ(o.rejionno, 5.0);
    EXPECT_EQ(o.rejcode, 30.0);
    EXPECT_EQ(o.baselen, 0.0);
    EXPECT_EQ(o.basesig, 0.0);
    // Stations, antennas, exclusions and option texts empty.
    EXPECT_TRUE(allzero(o.rovxyz, sizeof(o.rovxyz)));
    EXPECT_TRUE(allzero(o.basexyz, sizeof(o.basexyz)));
    EXPECT_TRUE(allzero(o.anttype, sizeof(o.anttype)));
    EXPECT_TRUE(allzero(o.antdel, sizeof(o.antdel)));
    EXPECT_TRUE(allzero(o.antpcv, sizeof(o.antpcv)));
    EXPECT_TRUE(allzero(o.satexcl, sizeof(o.satexcl)));
    EXPECT_EQ(o.maxaveep, 1);
    EXPECT_EQ(o.initrst, 1);
    EXPECT_EQ(o.outsingle, 0);
    EXPECT_TRUE(allzero(o.rnxopt, sizeof(o.rnxopt)));
    EXPECT_TRUE(allzero(o.posopt, sizeof(o.posopt)));
    EXPECT_EQ(o.syncsol, 0);
    EXPECT_TRUE(allzero(o.otlcoef, sizeof(o.otlcoef)));
    EXPECT_EQ(o.rsv3, 0);
    EXPECT_TRUE(allzero(o.pppopt, sizeof(o.pppopt)));
}
