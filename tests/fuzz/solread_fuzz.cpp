// Solution files (every text form, NMEA) and solution status files: the
// first byte chooses the reader.
#include "fuzz_util.h"
#include "post/solread.h"
#include "post/solstatread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::TmpFile f(data + 1, size - 1, "input.pos");
    if (!f.ok()) return 0;
    const char* files[] = {f.path.c_str()};
    if (data[0] & 1) {
        solbuf buf{};
        readsol(files, 1, &buf);
        freesolbuf(&buf);
    } else {
        solstatbuf buf{};
        readsolstat(files, 1, &buf);
        freesolstatbuf(&buf);
    }
    return 0;
}
