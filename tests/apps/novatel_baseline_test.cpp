// Both programs on the NovAtel receiver pair of set H (about 1.6 m apart):
// sorvane converts each RANGE log to RINEX 3.04, halvern computes receiver 2
// kinematically against receiver 1 (base position from its averaged single
// point solution). Checked: every RANGE epoch of a log reaches the RINEX file,
// the fix rate after the first fix, the scatter of the fixed positions and
// the baseline length. The same on the four-minute excerpt of the sample
// job (tests/data/sample/gavlab).
//
// The programs are found beside the tests directory (build/<dir>/sorvane and
// build/<dir>/halvern); the tests skip when they are not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bits.h"
#include "core/paths.h"
#include "core/platform.h"
#include "receivers/lefield.h"
#include "testutil.h"
#include "tmpdir_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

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

struct Solution {
    int epochs = 0, fixed = 0, after = 0, fixed_after = 0;
    double sdh = 0, sdu = 0;  // fixed positions about their mean (m)
    double baseline = 0;      // mean fixed position - base position (m)
};

// Reads an ECEF solution file of halvern (-e) with its "ref pos" header.
Solution read_solution(const std::string& path)
{
    Solution s;
    std::istringstream in(slurp(path));
    std::string line;
    double ref[3] = {0, 0, 0};
    std::vector<std::array<double, 3>> fix;
    bool first = false;
    while (std::getline(in, line)) {
        if (line.rfind("% ref pos", 0) == 0) {
            std::istringstream r(line.substr(line.find(':') + 1));
            r >> ref[0] >> ref[1] >> ref[2];
            continue;
        }
        if (line.empty() || line[0] == '%') continue;
        std::istringstream r(line);
        int week, q;
        double tow, x, y, z;
        if (!(r >> week >> tow >> x >> y >> z >> q)) continue;
        s.epochs++;
        if (q == 1) {
            s.fixed++;
            fix.push_back({x, y, z});
            first = true;
        }
        if (first) {
            s.after++;
            s.fixed_after += q == 1;
        }
    }
    if (fix.empty()) return s;
    double m[3] = {0, 0, 0};
    for (const auto& p : fix) {
        for (int k = 0; k < 3; k++) m[k] += p[k] / fix.size();
    }
    double lat = std::atan2(m[2], std::hypot(m[0], m[1])), lon = std::atan2(m[1], m[0]);
    double sh = 0, su = 0;
    for (const auto& p : fix) {
        double d[3] = {p[0] - m[0], p[1] - m[1], p[2] - m[2]};
        double e = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
        double n = -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] +
                   std::cos(lat) * d[2];
        double u = std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] +
                   std::sin(lat) * d[2];
        sh += e * e + n * n;
        su += u * u;
    }
    s.sdh = std::sqrt(sh / fix.size());
    s.sdu = std::sqrt(su / fix.size());
    s.baseline = std::sqrt(std::pow(m[0] - ref[0], 2) + std::pow(m[1] - ref[1], 2) +
                           std::pow(m[2] - ref[2], 2));
    return s;
}

class NovatelBaseline : public TmpDirTest {
protected:
    void SetUp() override
    {
        TmpDirTest::SetUp();
        std::error_code ec;
        sorvane = fs::absolute("../sorvane", ec).string();
        halvern = fs::absolute("../halvern", ec).string();
        if (!plat_isfile(sorvane.c_str()) || !plat_isfile(halvern.c_str())) {
            GTEST_SKIP() << "programs not built";
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs a program, its standard error (progress lines) into a file.
    int run(const std::string& prog, std::vector<std::string> args)
    {
        std::vector<const char*> argv{prog.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        fflush(stderr);
        int saved = dup(2);
        int fd = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        int status = plat_run(prog.c_str(), argv.data(), nullptr, nullptr);
        dup2(saved, 2);
        close(saved);
        return status;
    }
    // Converts both logs and solves receiver 2 against receiver 1.
    Solution baseline(const std::string& log1, const std::string& log2)
    {
        const std::string logs[2] = {log1, log2};
        for (int r = 0; r < 2; r++) {
            std::string obs = dir + "/rcvr" + std::to_string(r + 1) + ".obs";
            std::string nav = dir + "/rcvr" + std::to_string(r + 1) + ".nav";
            EXPECT_EQ(run(sorvane, {"-r", "nov", "-v", "3.04", "-o", obs, "-n", nav, logs[r]}), 0);
            // one RINEX epoch per RANGE log
            std::istringstream in(slurp(obs));
            std::string line;
            int epochs = 0;
            while (std::getline(in, line)) epochs += line.rfind("> ", 0) == 0;
            EXPECT_EQ(epochs, range_logs(logs[r])) << logs[r];
        }
        std::string pos = dir + "/rcvr2.pos";
        EXPECT_EQ(run(halvern, {"-p", "2", "-e", "-o", pos, dir + "/rcvr2.obs", dir + "/rcvr1.obs",
                                dir + "/rcvr1.nav"}),
                  0);
        return read_solution(pos);
    }
    void check(const Solution& s, int min_epochs)
    {
        EXPECT_GE(s.epochs, min_epochs);
        EXPECT_GT(s.fixed, 0);
        // goals of the short baselines: fixed at 95 % of the epochs after
        // the first fix, fixed positions within 2 cm
        EXPECT_GE(s.fixed_after, 0.95 * s.after) << s.fixed_after << "/" << s.after;
        EXPECT_LE(s.sdh, 0.02);
        EXPECT_LE(s.sdu, 0.02);
        // 1.6 m apart by the receivers' own single point positions
        EXPECT_NEAR(s.baseline, 1.6, 0.3);
        std::printf("epochs %d, fixed %d (%d of %d after the first fix), scatter %.1f cm "
                    "horizontal %.1f cm vertical, baseline %.3f m\n",
                    s.epochs, s.fixed, s.fixed_after, s.after, s.sdh * 100, s.sdu * 100,
                    s.baseline);
    }
    std::string sorvane, halvern;
};

} // namespace

TEST_F(NovatelBaseline, SetHRangeLogs)
{
    std::string r1 = testutil::shared_data("raw/novatel/gavlab/test1_rcvr1.gps");
    std::string r2 = testutil::shared_data("raw/novatel/gavlab/test1_rcvr2.gps");
    REQUIRE_SHARED(r1);
    REQUIRE_SHARED(r2);
    check(baseline(r1, r2), 500);
}

TEST_F(NovatelBaseline, SampleExcerpt)
{
    check(baseline(testutil::test_data("sample/gavlab/rcvr1.gps"),
                   testutil::test_data("sample/gavlab/rcvr2.gps")),
          200);
}
