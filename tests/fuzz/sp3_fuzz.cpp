// SP3 precise orbit files, and an interpolation over what was read. The
// last byte chooses the reader's option bits (observed or predicted values
// only, no merging); it stays part of the file.
#include <memory>

#include "core/records.h"
#include "fuzz_util.h"
#include "orbit/precise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.sp3");
    if (!f.ok()) return 0;
    auto nav = std::make_unique<navset>();
    const int opt = size ? data[size - 1] & (SP3_OBSERVED | SP3_PREDICTED | SP3_NOMERGE) : 0;
    readsp3(f.path.c_str(), nav.get(), opt);
    if (!nav->peph.empty()) {
        double rs[6], dts[2], var;
        const gnsstime t = nav->peph[nav->peph.size() / 2].time;
        for (int sat = 1; sat <= MAXSAT; sat += 17) {
            peph2pos(t, sat, nav.get(), 1, rs, dts, &var);
            peph2pos(timeadd(t, 437.5), sat, nav.get(), 0, rs, dts, &var);
        }
    }
    return 0;
}
