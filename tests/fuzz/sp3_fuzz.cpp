// SP3 precise orbit files, and an interpolation over what was read.
#include <memory>

#include "core/records.h"
#include "fuzz_util.h"
#include "orbit/precise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.sp3");
    if (!f.ok()) return 0;
    auto nav = std::make_unique<navset>();
    readsp3(f.path.c_str(), nav.get(), 0);
    if (!nav->peph.empty()) {
        double rs[6], dts[2], var;
        for (int sat = 1; sat <= MAXSAT; sat += 17) {
            peph2pos(nav->peph[nav->peph.size() / 2].time, sat, nav.get(), 1, rs, dts, &var);
        }
    }
    return 0;
}
