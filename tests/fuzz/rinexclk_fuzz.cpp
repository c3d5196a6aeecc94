// RINEX clock files.
#include <memory>

#include "core/records.h"
#include "fuzz_util.h"
#include "rinex/rinex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.clk");
    if (!f.ok()) return 0;
    auto nav = std::make_unique<navset>();
    readrnxc(f.path.c_str(), nav.get());
    return 0;
}
