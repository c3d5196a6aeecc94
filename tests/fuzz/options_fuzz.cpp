// Options files against the post-processor's option table, and the records
// made from them.
#include "core/options.h"
#include "fuzz_util.h"
#include "post/sysopts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.conf");
    if (!f.ok()) return 0;
    resetsysopts();
    loadopts(f.path.c_str(), sysopts);
    prcopt popt{};
    solopt sopt{};
    filopt fopt{};
    getsysopts(&popt, &sopt, &fopt);
    return 0;
}
