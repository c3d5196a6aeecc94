// RINEX observation and navigation files (every version) read whole.
#include <memory>

#include "core/records.h"
#include "core/setutil.h"
#include "fuzz_util.h"
#include "rinex/rinex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.rnx");
    if (!f.ok()) return 0;
    obsset obs;
    auto nav = std::make_unique<navset>();
    stainfo sta{};
    if (readrnx(f.path.c_str(), 1, "", &obs, nav.get(), &sta) >= 0) {
        sortobs(&obs);
        uniqnav(nav.get());
    }
    return 0;
}
