// The README's first job, scripts/run-sample: both programs on the NovAtel
// excerpt of tests/data/sample/gavlab. The fix rate and the scatter it
// prints are those of its solution file, summarised here on their own, and
// they meet the short-baseline goals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/baseline_testutil.h"
#include "core/platform.h"
#include "testutil.h"

namespace {

class SampleJob : public apptest::ProgramTest {};

// The number after key on the line that starts with key.
double value_after(const std::string& text, const std::string& key)
{
    size_t p = text.find(key);
    if (p == std::string::npos) return NAN;
    return std::strtod(text.c_str() + p + key.size(), nullptr);
}

} // namespace

TEST_F(SampleJob, PrintsWhatItsSolutionsSay)
{
    std::string script = std::string(GNSS_TEST_DATA) + "/../../scripts/run-sample";
    std::string bin = halvern.substr(0, halvern.rfind('/'));
    std::string out = dir + "/job";
    const char* argv[] = {"bash", script.c_str(), bin.c_str(), out.c_str(), nullptr};
    std::string printed = path("printed.txt");
    ASSERT_EQ(plat_run("bash", argv, nullptr, printed.c_str()), 0);
    std::string text = apptest::slurp(printed);

    apptest::solution s = apptest::read_ecef_solution(out + "/rcvr2.pos");
    ASSERT_GT(s.epochs, 0);
    EXPECT_EQ(value_after(text, "epochs: "), s.epochs) << text;
    EXPECT_EQ(value_after(text, "fixed: "), s.fixed) << text;
    double rate = 100.0 * s.fixed / s.epochs, after = 100.0 * s.fixed_after / s.after;
    EXPECT_NEAR(value_after(text, "fixed: " + std::to_string(s.fixed) + " ("), rate, 0.05) << text;
    EXPECT_NEAR(value_after(text, "%), "), after, 0.05) << text;
    EXPECT_NEAR(value_after(text, "fixed positions: "), 100.0 * std::hypot(s.sde, s.sdn), 0.05)
        << text;
    EXPECT_NEAR(value_after(text, "cm horizontal, "), 100.0 * s.sdu, 0.05) << text;
    EXPECT_NE(text.find("files: " + out), std::string::npos) << text;

    // goals of a short baseline: fixed at 95 % of the epochs after the first
    // fix, fixed positions within 2 cm
    EXPECT_GE(s.epochs, 200);
    EXPECT_GE(after, 95.0);
    EXPECT_LE(std::hypot(s.sde, s.sdn), 0.02);
    EXPECT_LE(s.sdu, 0.02);
    EXPECT_NEAR(value_after(text, "baseline: "), 1.7, 0.1);
}

// The usage examples of the README, copied as they stand and run in their
// order from a folder laid out like the project (its tests/, the programs in
// build/release, the shared data beside it): each one exits 0, the halvern
// run on the files the sorvane runs before it wrote. OBS.rnx and NAV.rnx
// stand for the reader's own files; an example on the shared data is left
// out when that is absent.
TEST_F(SampleJob, ReadmeUsageExamplesRunAsWritten)
{
    namespace fs = std::filesystem;
    std::string root = std::string(GNSS_TEST_DATA) + "/../..";
    std::ifstream readme(root + "/README.md");
    ASSERT_TRUE(readme) << root << "/README.md";
    std::string repo = dir + "/repo";
    fs::create_directories(repo + "/build/release");
    fs::create_directory_symlink(fs::absolute(root + "/tests"), repo + "/tests");
    fs::create_symlink(sorvane, repo + "/build/release/sorvane");
    fs::create_symlink(halvern, repo + "/build/release/halvern");
    const bool shared = testutil::exists(GNSS_SHARED_DATA);
    if (shared) {
        fs::create_directory_symlink(fs::absolute(std::string(GNSS_SHARED_DATA) + "/.."),
                                     dir + "/shared");
    }
    int ran = 0;
    for (std::string line; std::getline(readme, line);) {
        const std::string indent = "    build/release/";
        if (line.rfind(indent, 0) != 0) continue;
        std::string cmd = line.substr(4);
        if (cmd.find("OBS.rnx") != std::string::npos) continue;
        if (!shared && cmd.find("../shared/") != std::string::npos) continue;
        EXPECT_EQ(run("/bin/sh", {"-c", "cd '" + repo + "' && " + cmd}), 0)
            << cmd << "\n" << apptest::slurp(dir + "/stderr.txt");
        ++ran;
    }
    EXPECT_GE(ran, 3);
}
