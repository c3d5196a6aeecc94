// SBAS message logs in every line form the reader accepts.
#include "fuzz_util.h"
#include "orbit/sbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.sbs");
    if (!f.ok()) return 0;
    sbsmsgbuf buf;
    sbsreadmsg(f.path.c_str(), 0, &buf);
    return 0;
}
