// RINEX observation and navigation files (every version) read whole. The
// last byte chooses the reader options (system selection, code priorities)
// and a decimation interval; it stays part of the file.
#include <memory>

#include "core/records.h"
#include "core/setutil.h"
#include "fuzz_util.h"
#include "rinex/rinex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.rnx");
    if (!f.ok()) return 0;
    static const char* const opts[4] = {"", "-SYS=G,E", "-GL1C -GL2W -RL1P -EL5Q -CL2I -JL1Z",
                                        "-SYS=R,C,J,I,S -RL2C"};
    const uint8_t sel = size ? data[size - 1] : 0;
    obsset obs;
    auto nav = std::make_unique<navset>();
    stainfo sta{};
    const double tint = sel & 4 ? 30.0 : 0.0;
    if (readrnxt(f.path.c_str(), 1, gnsstime{}, gnsstime{}, tint, opts[sel & 3], &obs, nav.get(),
                 &sta) >= 0) {
        sortobs(&obs);
        uniqnav(nav.get());
    }
    return 0;
}
