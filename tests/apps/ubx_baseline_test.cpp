// Both programs on u-blox logs: sorvane converts the Galway static run
// (M8P rover and base of set C) to RINEX 3.04 and halvern solves the rover
// kinematically against the base (fix rate after the first fix, scatter of
// the fixed positions); the simulator-fed F9P log of set F is converted and
// solved single point against the simulator's truth; the Galway base is
// solved against the GLW1 reference station. Every RAWX epoch with
// measurements, counted from the published frame layout, reaches the RINEX
// file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/baseline_testutil.h"
#include "core/paths.h"
#include "receivers/ubx_testutil.h"
#include "testutil.h"

using apptest::read_ecef_solution;
using apptest::rinex3_epochs;
using apptest::slurp;

namespace {

// RXM-RAWX frames with a week and at least one measurement whose checksum
// holds, found at every position of the log.
int rawx_epochs(const std::string& path)
{
    int n = 0;
    for (const ubxtest::walked& w : ubxtest::walk(ubxtest::read_all(path))) {
        const ubxtest::bytes& p = w.payload;
        n += w.cls == 0x02 && w.id == 0x15 && p.size() >= 16 && ubxtest::get_u2(&p[8]) != 0 && p[11] > 0;
    }
    return n;
}

class UbxBaseline : public apptest::ProgramTest {
protected:
    // The log, gunzipped into the test directory when it is compressed.
    std::string local(const std::string& shared)
    {
        char unc[MAXPATH] = {};
        if (rtk_uncompress(shared.c_str(), unc) != 1) return shared;
        std::string name = shared.substr(shared.rfind('/') + 1);
        name = name.substr(0, name.size() - 3);
        std::string p = path(name);
        std::rename(unc, p.c_str());
        rtk_uncompress_remove(unc);
        return p;
    }
    // Converts a log to name.obs / name.nav; the observation path.
    std::string convert(const std::string& log, const std::string& name, bool ion = false)
    {
        std::string obs = path(name + ".obs"), nav = path(name + ".nav");
        std::vector<std::string> args = {"-r", "ubx", "-v", "3.04", "-o", obs, "-n", nav};
        if (ion) args.push_back("-oi");
        args.push_back(log);
        EXPECT_EQ(run(sorvane, args), 0) << log;
        EXPECT_EQ(rinex3_epochs(obs), rawx_epochs(log)) << log;
        return obs;
    }
    // The Galway base log b converted and solved against the GLW1 station
    // file g (its n and g navigation files beside it), GLW1 at its APPROX
    // POSITION; opts lead the command line.
    apptest::solution base_against_glw1(const std::string& b, const std::string& g,
                                        std::vector<std::string> opts)
    {
        convert(local(b), "base");
        const std::string glw = g.substr(0, g.size() - 1);
        std::string pos = path("base.pos");
        path("base_events.pos");
        opts.insert(opts.end(), {"-r", "3774050.9626", "-601852.6734", "5089350.3688", "-e", "-o", pos,
                                 dir + "/base.obs", g, glw + "n", glw + "g"});
        EXPECT_EQ(run(halvern, opts), 0);
        return read_ecef_solution(pos);
    }
};

} // namespace

TEST_F(UbxBaseline, GalwayStaticRunFixesRoverAgainstBase)
{
    std::string r = testutil::shared_data("raw/ubx/2018-277_galway/rover-20181004-1237.ubx.gz");
    std::string b = testutil::shared_data("raw/ubx/2018-277_galway/base-20181004-1236.ubx.gz");
    REQUIRE_SHARED(r);
    REQUIRE_SHARED(b);
    std::string rover = local(r), base = local(b);
    convert(rover, "rover");
    convert(base, "base");
    EXPECT_EQ(rinex3_epochs(dir + "/rover.obs"), 1205);
    EXPECT_EQ(rinex3_epochs(dir + "/base.obs"), 321);

    // single frequency (M8P L1), GPS and GLONASS, base at its surveyed
    // position (the source's processing scripts)
    std::string pos = path("rover.pos");
    EXPECT_EQ(run(halvern, {"-p", "2", "-f", "1", "-sys", "G,R", "-r", "3774090.138", "-601663.045",
                            "5089319.199", "-e", "-o", pos, dir + "/rover.obs", dir + "/base.obs",
                            dir + "/rover.nav", dir + "/base.nav"}),
              0);
    apptest::solution s = read_ecef_solution(pos);
    path("rover_events.pos");
    EXPECT_EQ(s.epochs, 1205);
    EXPECT_GE(s.fixed_after, 0.95 * s.after) << s.fixed_after << "/" << s.after;
    EXPECT_LE(s.sde, 0.02);
    EXPECT_LE(s.sdn, 0.02);
    EXPECT_LE(s.sdu, 0.02);
    std::printf("epochs %d, fixed %d (%d of %d after the first fix), scatter E %.1f N %.1f U %.1f cm\n",
                s.epochs, s.fixed, s.fixed_after, s.after, s.sde * 100, s.sdn * 100, s.sdu * 100);
}

// The same run with a differential age limit of 2 s: the base gives a RAWX
// epoch only every 1 to 15 s, so the rover epochs in its longer gaps are left
// out. A cycle slip the rover flags in such an epoch (G03 and G14 at
// 12:40:12.991) still ends the ambiguity: carried across the slip it pulled
// the solution tens of metres away, and 16 epochs "fixed" up to 75 m off.
TEST_F(UbxBaseline, GalwayStaticRunWithAgeLimitKeepsItsFixes)
{
    std::string r = testutil::shared_data("raw/ubx/2018-277_galway/rover-20181004-1237.ubx.gz");
    std::string b = testutil::shared_data("raw/ubx/2018-277_galway/base-20181004-1236.ubx.gz");
    REQUIRE_SHARED(r);
    REQUIRE_SHARED(b);
    convert(local(r), "rover");
    convert(local(b), "base");
    const std::string conf = "pos1-posmode =kinematic\npos1-frequency =l1\npos1-navsys =5\n";
    apptest::solution s[2];
    for (int i = 0; i < 2; i++) {
        std::string k = write("age.conf", conf + (i ? "pos2-maxage =2\n" : ""));
        std::string pos = path(i ? "age2.pos" : "age30.pos");
        path(i ? "age2_events.pos" : "age30_events.pos");
        EXPECT_EQ(run(halvern, {"-k", k, "-r", "3774090.138", "-601663.045", "5089319.199", "-e",
                                "-o", pos, dir + "/rover.obs", dir + "/base.obs", dir + "/rover.nav",
                                dir + "/base.nav"}),
                  0);
        s[i] = read_ecef_solution(pos);
    }
    EXPECT_EQ(s[0].epochs, 1205);
    EXPECT_GT(s[1].epochs, 800);  // rover epochs within 2 s of a base epoch
    EXPECT_LT(s[1].epochs, 900);
    EXPECT_GE(s[1].fixed, 0.8 * s[1].epochs) << s[1].fixed << "/" << s[1].epochs;
    EXPECT_LE(s[1].sde, 0.02);
    EXPECT_LE(s[1].sdn, 0.02);
    EXPECT_LE(s[1].sdu, 0.02);
    double d[3] = {s[1].mean[0] - s[0].mean[0], s[1].mean[1] - s[0].mean[1],
                   s[1].mean[2] - s[0].mean[2]};
    EXPECT_LE(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.02);
    std::printf("age limit 2 s: epochs %d, fixed %d, scatter E %.1f N %.1f U %.1f cm; 30 s: %d of %d\n",
                s[1].epochs, s[1].fixed, s[1].sde * 100, s[1].sdn * 100, s[1].sdu * 100, s[0].fixed,
                s[0].epochs);
}

// The M8P base against the GLW1 reference station, 196 m away (a Leica
// receiver, 5 s epochs). GPS only: between receivers of different makes the
// GLONASS inter-channel biases do not cancel, and with GLONASS only 4 of the
// 321 epochs fix. The base's own position in the source's scripts is a survey-in of
// unknown accuracy (SOURCES.md: E +193.4, N -25.7, U -19.7 m from GLW1), so
// the fixed baseline is held to that within 2 m only; the scatter is the test.
TEST_F(UbxBaseline, GalwayBaseFixesAgainstGlw1WithGps)
{
    std::string b = testutil::shared_data("raw/ubx/2018-277_galway/base-20181004-1236.ubx.gz");
    std::string g = testutil::shared_data("rinex/2018-277_glw1/glw1277m.18o");
    REQUIRE_SHARED(b);
    REQUIRE_SHARED(g);
    const double glw1[3] = {3774050.9626, -601852.6734, 5089350.3688};  // APPROX POSITION XYZ
    apptest::solution s = base_against_glw1(b, g, {"-p", "2", "-sys", "G"});
    EXPECT_EQ(s.epochs, 321);
    EXPECT_GE(s.fixed_after, 0.95 * s.after) << s.fixed_after << "/" << s.after;
    EXPECT_LE(s.sde, 0.02);
    EXPECT_LE(s.sdn, 0.02);
    EXPECT_LE(s.sdu, 0.02);
    double d[3] = {s.mean[0] - glw1[0], s.mean[1] - glw1[1], s.mean[2] - glw1[2]}, enu[3];
    apptest::enu_of(glw1, d, enu);
    EXPECT_NEAR(enu[0], 193.4, 2.0);
    EXPECT_NEAR(enu[1], -25.7, 2.0);
    EXPECT_NEAR(enu[2], -19.7, 2.0);
    std::printf("epochs %d, fixed %d (%d of %d after the first fix), scatter E %.1f N %.1f U %.1f cm, "
                "baseline E %.3f N %.3f U %.3f m\n",
                s.epochs, s.fixed, s.fixed_after, s.after, s.sde * 100, s.sdn * 100, s.sdu * 100, enu[0],
                enu[1], enu[2]);
}

// The same pair with GLONASS observations and its ambiguity resolution
// turned off (pos2-gloarmode=off): the GLONASS phases stay float and the
// GPS ambiguities fix as they do without GLONASS. With "on" the
// inter-channel biases of the two makes keep most epochs from fixing.
TEST_F(UbxBaseline, GalwayBaseAgainstGlw1WithGlonassResolutionOffFixesOnGps)
{
    std::string b = testutil::shared_data("raw/ubx/2018-277_galway/base-20181004-1236.ubx.gz");
    std::string g = testutil::shared_data("rinex/2018-277_glw1/glw1277m.18o");
    REQUIRE_SHARED(b);
    REQUIRE_SHARED(g);
    std::string conf = write("glooff.conf", "pos1-posmode =kinematic\npos1-navsys =5\n"
                                            "pos2-armode =continuous\npos2-gloarmode =off\n");
    apptest::solution s = base_against_glw1(b, g, {"-k", conf});
    EXPECT_EQ(s.epochs, 321);
    // GPS alone fixes 254 of the 321 epochs (the test above); with GLONASS
    // resolved too only 4 fix
    EXPECT_GE(s.fixed, 0.75 * s.epochs) << s.fixed << "/" << s.epochs;
    EXPECT_GE(s.fixed_after, 0.95 * s.after) << s.fixed_after << "/" << s.after;
    EXPECT_LE(s.sde, 0.02);
    EXPECT_LE(s.sdn, 0.02);
    EXPECT_LE(s.sdu, 0.02);
    std::printf("GPS and GLONASS, GLONASS resolution off: epochs %d, fixed %d (%d of %d after the "
                "first fix)\n",
                s.epochs, s.fixed, s.fixed_after, s.after);
}

TEST_F(UbxBaseline, SimulatedF9pSinglePointWithinTwoMetres)
{
    std::string log = testutil::shared_data("raw/ubx/sim_f9p/Spirent_ublox-F9P_static_15min_GPS-GAL.ubx");
    REQUIRE_SHARED(log);
    convert(log, "f9p", true);
    // simulator truth (set F README): 30 N 95 E 0 m
    const double truth[3] = {-481819.31349724, 5507219.95375401, 3170373.73538364};
    std::string conf = write("raim.conf", "pos1-posopt5 =on\n");  // RAIM fault exclusion
    std::string pos = path("f9p.pos");
    path("f9p_events.pos");
    EXPECT_EQ(run(halvern, {"-k", conf, "-p", "0", "-sys", "G", "-e", "-o", pos, dir + "/f9p.obs",
                            dir + "/f9p.nav"}),
              0);
    apptest::solution s = read_ecef_solution(pos, truth);
    EXPECT_GE(s.epochs, 925);  // 931 epochs; the first before any ephemeris
    EXPECT_LE(s.rms, 2.0);
    std::printf("GPS single point: %d epochs, 3D RMS %.2f m about the truth\n", s.epochs, s.rms);
}
