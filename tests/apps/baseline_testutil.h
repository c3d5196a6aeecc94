// Helpers of the end-to-end tests that run both programs on a recording:
// the programs beside the tests directory, a run with the progress lines
// caught in a file, RINEX epoch counts and halvern's ECEF solution files
// summed up (fix rate after the first fix, scatter of the fixed positions,
// distance from a reference, 3D RMS about a truth).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/frames.h"
#include "core/platform.h"
#include "tmpdir_fixture.h"

namespace apptest {

inline std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Observation epochs of a RINEX 3 observation file: epoch lines ("> ")
// with flag 0 or 1 (not the event records of time marks and the like).
inline int rinex3_epochs(const std::string& path)
{
    std::istringstream in(slurp(path));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n += line.rfind("> ", 0) == 0 && line.size() > 31 && (line[31] == '0' || line[31] == '1');
    }
    return n;
}

struct solution {
    int epochs = 0, fixed = 0, after = 0, fixed_after = 0;
    double sde = 0, sdn = 0, sdu = 0;  // fixed positions about their mean (m)
    double mean[3] = {0, 0, 0};        // mean fixed position (ECEF, m)
    double rms = 0;                    // 3D RMS of every position about truth (m)
};

// East, north, up of d at the geodetic latitude and longitude of position p.
inline void enu_of(const double* p, const double* d, double* enu)
{
    double pos[3];
    ecef2pos(p, pos);
    ecef2enu(pos, d, enu);
}

// Reads a halvern ECEF solution file (-e): week and time of week, or date
// and time of day (the form of an options file), then x, y, z, quality.
// truth (optional) gives the 3D RMS of all positions about it.
inline solution read_ecef_solution(const std::string& path, const double* truth = nullptr)
{
    solution s;
    std::istringstream in(slurp(path));
    std::string line;
    std::vector<std::array<double, 3>> fix;
    bool first = false;
    double ss = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream r(line);
        std::string t1, t2;
        int q;
        double x, y, z;
        if (!(r >> t1 >> t2 >> x >> y >> z >> q)) continue;
        s.epochs++;
        if (truth) ss += std::pow(x - truth[0], 2) + std::pow(y - truth[1], 2) + std::pow(z - truth[2], 2);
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
    if (s.epochs) s.rms = std::sqrt(ss / s.epochs);
    if (fix.empty()) return s;
    for (const auto& p : fix) {
        for (int k = 0; k < 3; k++) s.mean[k] += p[k] / static_cast<double>(fix.size());
    }
    double se = 0, sn = 0, su = 0;
    for (const auto& p : fix) {
        double d[3] = {p[0] - s.mean[0], p[1] - s.mean[1], p[2] - s.mean[2]}, v[3];
        enu_of(s.mean, d, v);
        se += v[0] * v[0];
        sn += v[1] * v[1];
        su += v[2] * v[2];
    }
    double n = static_cast<double>(fix.size());
    s.sde = std::sqrt(se / n);
    s.sdn = std::sqrt(sn / n);
    s.sdu = std::sqrt(su / n);
    return s;
}

// A temporary directory and the two programs built beside the tests
// directory (build/<dir>/sorvane, build/<dir>/halvern); skips when they are
// not there.
class ProgramTest : public TmpDirTest {
protected:
    void SetUp() override
    {
        TmpDirTest::SetUp();
        std::error_code ec;
        sorvane = std::filesystem::absolute("../sorvane", ec).string();
        halvern = std::filesystem::absolute("../halvern", ec).string();
        if (!plat_isfile(sorvane.c_str()) || !plat_isfile(halvern.c_str())) {
            GTEST_SKIP() << "programs not built";
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Runs a program with its standard error (progress lines) in a file;
    // its exit status.
    int run(const std::string& prog, const std::vector<std::string>& args)
    {
        return run_with_stderr(prog, args, false);
    }
    // Runs a program started with its standard error closed (as `2>&-`
    // starts it); its exit status.
    int run_stderr_closed(const std::string& prog, const std::vector<std::string>& args)
    {
        return run_with_stderr(prog, args, true);
    }
    // Runs a program with its standard error in dir/stderr.txt for at most
    // the given seconds; its exit status, or -1 when it was still running
    // then (it is killed: a program that would wait for ever fails the test
    // instead of stalling it).
    int run_bounded(const std::string& prog, const std::vector<std::string>& args, int seconds)
    {
        std::vector<const char*> argv{prog.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const std::string err = dir + "/stderr.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid;
        int r = posix_spawn(&pid, prog.c_str(), &fa, nullptr, const_cast<char* const*>(argv.data()),
                            environ);
        posix_spawn_file_actions_destroy(&fa);
        if (r != 0) return -1;
        int status = 0;
        for (int i = 0; i < seconds * 20; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(50000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    std::string sorvane, halvern;

private:
    // prog run with its standard error in dir/stderr.txt, or closed
    int run_with_stderr(const std::string& prog, const std::vector<std::string>& args,
                        bool closed)
    {
        std::vector<const char*> argv{prog.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        std::fflush(stderr);
        int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (closed) {
            close(2);
        } else {
            int fd = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            close(fd);
        }
        int status = plat_run(prog.c_str(), argv.data(), nullptr, nullptr);
        dup2(saved, 2);
        close(saved);
        return status;
    }
};

} // namespace apptest
