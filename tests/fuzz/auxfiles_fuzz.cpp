// Ocean loading (BLQ) and earth rotation parameter files: the first byte
// chooses the reader.
#include "core/records.h"
#include "fuzz_util.h"
#include "orbit/auxfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::TmpFile f(data + 1, size - 1, "input");
    if (!f.ok()) return 0;
    if (data[0] & 1) {
        double odisp[66];
        readblq(f.path.c_str(), "ONSA", odisp);
        readblq(f.path.c_str(), "A", odisp);
    } else {
        erpset erp;
        readerp(f.path.c_str(), &erp);
    }
    return 0;
}
