// Helpers of the fuzz harnesses: the input as a private temporary file (for
// the file readers) and as an open stream (for the file forms of the stream
// decoders). Each harness defines LLVMFuzzerTestOneInput; built with
// libFuzzer it is fuzzed (scripts/fuzz), built with replay_main.cpp it
// replays its corpus under the sanitizers in CI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/platform.h"

namespace fuzz {

// A private temporary file holding the input, removed at the end of scope.
// name gives the file its name (readers choose by extension).
struct TmpFile {
    std::string dir, path;
    TmpFile(const uint8_t* data, size_t size, const char* name = "input") {
        if (plat_mkdtemp(dir, "gnssfuzz.") != 0) return;
        path = dir + "/" + name;
        FILE* fp = std::fopen(path.c_str(), "wb");
        if (!fp) {
            path.clear();
            return;
        }
        if (size) std::fwrite(data, 1, size, fp);
        std::fclose(fp);
    }
    ~TmpFile() {
        if (!path.empty()) plat_remove(path.c_str());
        if (!dir.empty()) plat_rmdir(dir.c_str());
    }
    bool ok() const { return !path.empty(); }
};

// The input as a stream open for reading (fmemopen is not everywhere:
// a temporary file).
struct Stream {
    FILE* fp = nullptr;
    Stream(const uint8_t* data, size_t size) {
        fp = std::tmpfile();
        if (!fp) return;
        if (size) std::fwrite(data, 1, size, fp);
        std::rewind(fp);
    }
    ~Stream() {
        if (fp) std::fclose(fp);
    }
};

// Option text of the words whose bits are set in sel (word i for bit i),
// separated by blanks.
inline std::string optwords(unsigned sel, const char* const* words, int n) {
    std::string opt;
    for (int i = 0; i < n; i++) {
        if (!(sel & (1u << i))) continue;
        if (!opt.empty()) opt += ' ';
        opt += words[i];
    }
    return opt;
}

// Calls a file decoder until it reports the end (-2), at most limit calls:
// a decoder that never ends is a fault the fuzzer should see.
template <class F>
void drain(F next, long limit = 1000000) {
    for (long i = 0; i < limit; i++) {
        if (next() == -2) return;
    }
    __builtin_trap();  // no end of file after a million messages
}

}  // namespace fuzz
