// Shared part of the post-processing benchmarks: the program's hooks, an
// options file written from text, whole runs of postpos into a temporary
// output, and gzipped inputs unpacked once for the runs on plain files.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "post/postpos.h"
#include "post/sysopts.h"

int showmsg(const char*, ...) { return 0; }
void settspan(gnsstime, gnsstime) {}
void settime(gnsstime) {}

namespace postbench {

inline std::string shared(const std::string& rel) { return std::string(GNSS_SHARED_DATA) + "/" + rel; }

inline bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// A private directory for the run's files, removed at exit.
inline const std::string& tmpdir() {
    static std::string dir;
    if (dir.empty()) {
        if (plat_mkdtemp(dir, "postbench") != 0) dir.clear();
        std::atexit([] {
            std::vector<const char*> argv = {"rm", "-rf", "--", dir.c_str(), nullptr};
            if (!dir.empty()) plat_run("rm", argv.data(), nullptr, nullptr);
        });
    }
    return dir;
}

// The input unpacked into tmpdir (gzip -dc), or the path itself when it
// is not gzipped; empty on failure.
inline std::string plain(const std::string& path) {
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) return path;
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string out = tmpdir() + "/" + name.substr(0, name.size() - 3);
    if (exists(out)) return out;
    std::vector<const char*> argv = {"gzip", "-dc", "--", path.c_str(), nullptr};
    if (plat_run("gzip", argv.data(), nullptr, out.c_str()) != 0) return "";
    return out;
}

struct job {
    prcopt popt;
    solopt sopt;
    filopt fopt;
    std::vector<std::string> inputs;
};

// Options from the text of an options file (keys of the option table).
inline bool options(const std::string& text, job* j) {
    std::string conf = tmpdir() + "/bench.conf";
    std::ofstream(conf) << text;
    resetsysopts();
    if (!loadopts(conf.c_str(), sysopts)) return false;
    getsysopts(&j->popt, &j->sopt, &j->fopt);
    return true;
}

// One whole run of the job: postpos over the inputs into a fresh output
// file; its result (0 a normal run).
inline int run(const job& j) {
    std::string out = tmpdir() + "/bench.pos";
    std::remove(out.c_str());
    std::vector<const char*> in;
    for (const std::string& s : j.inputs) in.push_back(s.c_str());
    gnsstime t0{};
    return postpos(t0, t0, 0.0, 0.0, &j.popt, &j.sopt, &j.fopt, in.data(),
                   static_cast<int>(in.size()), out.c_str(), "", "");
}

// The benchmark loop: whole runs, reported as epochs per second.
inline void loop(benchmark::State& state, const job& j, int nepoch) {
    for (const std::string& s : j.inputs) {
        if (!exists(s)) {
            state.SkipWithError(("missing " + s).c_str());
            return;
        }
    }
    for (auto _ : state) {
        if (run(j) != 0) {
            state.SkipWithError("postpos failed");
            return;
        }
    }
    state.counters["epochs/s"] = benchmark::Counter(static_cast<double>(nepoch),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace postbench
