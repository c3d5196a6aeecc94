// Code bias files: CODE DCB and Bias-SINEX.
#include <memory>

#include "core/records.h"
#include "fuzz_util.h"
#include "orbit/codebias.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::TmpFile f(data + 1, size - 1, data[0] & 1 ? "input.BSX" : "input.DCB");
    if (!f.ok()) return 0;
    auto nav = std::make_unique<navset>();
    stainfo sta[2] = {};
    readdcb(f.path.c_str(), nav.get(), sta);
    return 0;
}
