// Solution files (every text form, NMEA) and solution status files: the
// first byte chooses the reader (bit 0) and a time window and interval
// (bit 1).
#include "core/timesys.h"
#include "fuzz_util.h"
#include "post/solread.h"
#include "post/solstatread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::TmpFile f(data + 1, size - 1, "input.pos");
    if (!f.ok()) return 0;
    const char* files[] = {f.path.c_str()};
    gnsstime ts{}, te{};
    double tint = 0.0;
    if (data[0] & 2) {
        ts = gpst2time(2000, 0.0);
        te = gpst2time(2400, 0.0);
        tint = 30.0;
    }
    if (data[0] & 1) {
        solbuf buf{};
        readsolt(files, 1, ts, te, tint, data[0] & 4 ? 1 : 0, &buf);
        freesolbuf(&buf);
    } else {
        solstatbuf buf{};
        readsolstatt(files, 1, ts, te, tint, &buf);
        freesolstatbuf(&buf);
    }
    return 0;
}
