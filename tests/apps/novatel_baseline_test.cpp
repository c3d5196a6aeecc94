// Both programs on the NovAtel receiver pair of set H (about 1.6 m apart):
// sorvane converts each RANGE log to RINEX 3.04, halvern computes receiver 2
// kinematically against receiver 1 (base position from its averaged single
// point solution). Checked: every RANGE epoch of a log reaches the RINEX file,
// the fix rate after the first fix, the scatter of the fixed positions and
// the baseline length. The same on the four-minute excerpt of the sample
// job (tests/data/sample/gavlab).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "apps/baseline_testutil.h"
#include "core/bits.h"
#include "receivers/lefield.h"
#include "testutil.h"

using apptest::slurp;

namespace {

// RANGE logs (identifier 43) of a binary log whose CRC-32 holds, counted
// from the published frame layout.
int range_logs(const std::string& path)
{
    std::string d = slurp(path);
    const auto* b = reinterpret_cast<const uint8_t*>(d.data());
    int n = 0;
    for (size_t i = 0; i + 28 <= d.size();) {
        if (b[i] != 0xAA || b[i + 1] != 0x44 || b[i + 2] != 0x12) {
            i++;
            continue;
        }
        size_t len = 28 + le_u2(b + i + 8);
        if (i + len + 4 > d.size()) break;
        n += le_u2(b + i + 4) == 43 && rtk_crc32(b + i, static_cast<int>(len)) == le_u4(b + i + len);
        i += len + 4;
    }
    return n;
}

// The base position halvern used ("% ref pos" line of the solution file).
bool ref_pos(const std::string& path, double* ref)
{
    std::istringstream in(slurp(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("% ref pos", 0) != 0) continue;
        std::istringstream r(line.substr(line.find(':') + 1));
        return static_cast<bool>(r >> ref[0] >> ref[1] >> ref[2]);
    }
    return false;
}

class NovatelBaseline : public apptest::ProgramTest {
protected:
    // Converts both logs, solves receiver 2 against receiver 1 and checks
    // the solution.
    void baseline(const std::string& log1, const std::string& log2, int min_epochs)
    {
        const std::string logs[2] = {log1, log2};
        for (int r = 0; r < 2; r++) {
            std::string obs = path("rcvr" + std::to_string(r + 1) + ".obs");
            std::string nav = path("rcvr" + std::to_string(r + 1) + ".nav");
            EXPECT_EQ(run(sorvane, {"-r", "nov", "-v", "3.04", "-o", obs, "-n", nav, logs[r]}), 0);
            EXPECT_EQ(apptest::rinex3_epochs(obs), range_logs(logs[r])) << logs[r];
        }
        std::string pos = path("rcvr2.pos");
        EXPECT_EQ(run(halvern, {"-p", "2", "-e", "-o", pos, dir + "/rcvr2.obs",
                                dir + "/rcvr1.obs", dir + "/rcvr1.nav"}),
                  0);
        apptest::solution s = apptest::read_ecef_solution(pos);
        double ref[3];
        ASSERT_TRUE(ref_pos(pos, ref));
        double bl = std::sqrt(std::pow(s.mean[0] - ref[0], 2) + std::pow(s.mean[1] - ref[1], 2) +
                              std::pow(s.mean[2] - ref[2], 2));
        EXPECT_GE(s.epochs, min_epochs);
        EXPECT_GT(s.fixed, 0);
        // goals of the short baselines: fixed at 95 % of the epochs after
        // the first fix, fixed positions within 2 cm
        EXPECT_GE(s.fixed_after, 0.95 * s.after) << s.fixed_after << "/" << s.after;
        EXPECT_LE(std::hypot(s.sde, s.sdn), 0.02);
        EXPECT_LE(s.sdu, 0.02);
        // 1.6 m apart by the receivers' own single point positions
        EXPECT_NEAR(bl, 1.6, 0.3);
        std::printf("epochs %d, fixed %d (%d of %d after the first fix), scatter %.1f cm "
                    "horizontal %.1f cm vertical, baseline %.3f m\n",
                    s.epochs, s.fixed, s.fixed_after, s.after, std::hypot(s.sde, s.sdn) * 100,
                    s.sdu * 100, bl);
    }
};

} // namespace

TEST_F(NovatelBaseline, SetHRangeLogs)
{
    std::string r1 = testutil::shared_data("raw/novatel/gavlab/test1_rcvr1.gps");
    std::string r2 = testutil::shared_data("raw/novatel/gavlab/test1_rcvr2.gps");
    REQUIRE_SHARED(r1);
    REQUIRE_SHARED(r2);
    baseline(r1, r2, 500);
}

TEST_F(NovatelBaseline, SampleExcerpt)
{
    baseline(testutil::test_data("sample/gavlab/rcvr1.gps"),
             testutil::test_data("sample/gavlab/rcvr2.gps"), 200);
}

// The logs converted without -os carry no SNR: an SNR mask then takes every
// satellite as below its thresholds and the run has no solution. It ended in
// a bare "no solution" (with the base's mask alone, code solutions only);
// the warning names the receiver and its mask option.
// Converted with -os (SNR of 30-50 dB-Hz), the same mask leaves epochs and
// says nothing.
TEST_F(NovatelBaseline, SnrMaskWithoutSnrIsWarned)
{
    const std::string logs[2] = {testutil::test_data("sample/gavlab/rcvr1.gps"),
                                 testutil::test_data("sample/gavlab/rcvr2.gps")};
    const std::string mask = "pos1-snrmask_L1=20,20,20,20,20,20,20,20,20\n";
    const std::string single = "ant2-postype=single\n";  // base by its single point solution
    const std::string rover = "warning : no SNR in the rover observations: pos1-snrmask_r takes "
                              "them all as below its thresholds";
    const std::string base = "warning : no SNR in the base station observations: "
                             "pos1-snrmask_b takes them all as below its thresholds";
    struct Case {
        bool os;             // converted with SNR
        std::string conf;    // options
        int status;          // exit status of halvern
        bool rover, base;    // warnings expected
        std::string mode = "2";  // -p
    } cases[] = {
        {false, "pos1-snrmask_r=on\n" + mask, 1, true, false},
        {false, "pos1-snrmask_b=on\n" + mask, 0, false, true},  // code solutions only
        // fixed mode masks the base station's satellites as well
        {false, "pos1-snrmask_b=on\nant1-postype=single\n" + mask, 0, false, true, "6"},
        {false, "pos1-snrmask_r=on\npos1-snrmask_b=on\n" + mask, 1, true, true},
        {false, "pos1-snrmask_r=on\n", 0, false, false},  // no thresholds: no mask
        {true, "pos1-snrmask_r=on\npos1-snrmask_b=on\n" + mask, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("-p " + c.mode + "\n" + c.conf + (c.os ? " (-os)" : ""));
        for (int r = 0; r < 2; r++) {
            std::vector<std::string> args = {"-r", "nov", "-o",
                                             path("rcvr" + std::to_string(r + 1) + ".obs"), "-n",
                                             path("rcvr" + std::to_string(r + 1) + ".nav")};
            if (c.os) args.push_back("-os");
            args.push_back(logs[r]);
            ASSERT_EQ(run(sorvane, args), 0);
        }
        std::string conf = write("mask.conf", single + c.conf);
        EXPECT_EQ(run(halvern, {"-k", conf, "-p", c.mode, "-o", path("rcvr2.pos"), path("rcvr2.obs"),
                                path("rcvr1.obs"), path("rcvr1.nav")}),
                  c.status);
        std::string err = slurp(path("stderr.txt"));
        EXPECT_EQ(err.find(rover) != std::string::npos, c.rover) << err;
        EXPECT_EQ(err.find(base) != std::string::npos, c.base) << err;
    }
}

// The ionosphere-free combination on the rover's log converted with its first
// frequency only (-f 1): no satellite has the second code, so single point
// and RTK have no measurement. Both ended in a bare "no solution"; the
// warning says why. The dual-frequency conversion gives solutions and no
// warning.
TEST_F(NovatelBaseline, IonosphereFreeOnOneFrequencyIsWarned)
{
    const std::string log = testutil::test_data("sample/gavlab/rcvr2.gps");
    const std::string base = testutil::test_data("sample/gavlab/rcvr1.gps");
    const std::string says = "warning : no second-frequency code in the rover observations for "
                             "pos1-ionoopt=dual-freq: the combination has no measurement";
    ASSERT_EQ(run(sorvane, {"-r", "nov", "-o", path("base.obs"), "-n", path("base.nav"), base}), 0);
    std::string conf = write("iflc.conf", "ant2-postype=single\npos1-ionoopt=dual-freq\n"
                                          "pos1-frequency=l1+l2\n");
    struct Case {
        const char* freqs;  // sorvane -f
        const char* mode;   // halvern -p
        int status;
        bool warned;
    } cases[] = {{"1", "0", 1, true}, {"1", "2", 1, true}, {"2", "0", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("-f ") + c.freqs + " -p " + c.mode);
        ASSERT_EQ(run(sorvane, {"-r", "nov", "-f", c.freqs, "-o", path("rover.obs"), log}), 0);
        EXPECT_EQ(run(halvern, {"-k", conf, "-p", c.mode, "-o", path("rover.pos"), path("rover.obs"),
                                path("base.obs"), path("base.nav")}),
                  c.status);
        std::string err = slurp(path("stderr.txt"));
        EXPECT_EQ(err.find(says) != std::string::npos, c.warned) << err;
    }
}
