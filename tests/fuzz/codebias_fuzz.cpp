// Code bias files: CODE DCB and Bias-SINEX.
#include <memory>
#include <vector>

#include "core/records.h"
#include "core/satellite.h"
#include "core/strutil.h"
#include "fuzz_util.h"
#include "orbit/codebias.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::TmpFile f(data + 1, size - 1, data[0] & 1 ? "input.BSX" : "input.DCB");
    if (!f.ok()) return 0;
    auto nav = std::make_unique<navset>();
    // the station table as the post-processor passes it (MAXRCV records)
    std::vector<stainfo> sta(MAXRCV);
    copystr(sta[0].name, "ONSA");
    copystr(sta[1].name, "WTZR");
    readdcb(f.path.c_str(), nav.get(), sta.data());
    return 0;
}
