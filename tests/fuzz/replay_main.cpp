// Replays the inputs of a fuzz harness's corpus: every file named on the
// command line, or every file of every directory named there, goes through
// LLVMFuzzerTestOneInput once. Built with the sanitizers in CI, so that a
// mended fault that comes back is caught on every run.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool readall(const std::string& path, std::vector<uint8_t>& out) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), fp)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(fp);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (plat_isdir(argv[i])) {
            std::vector<std::string> names;
            if (plat_listdir(argv[i], names) != 0) continue;
            for (const std::string& n : names) files.push_back(std::string(argv[i]) + "/" + n);
        } else {
            files.push_back(argv[i]);
        }
    }
    int n = 0;
    std::vector<uint8_t> data;
    for (const std::string& f : files) {
        if (!plat_isfile(f.c_str()) || !readall(f, data)) continue;
        LLVMFuzzerTestOneInput(data.data(), data.size());
        n++;
    }
    std::printf("replayed %d inputs\n", n);
    return 0;
}
