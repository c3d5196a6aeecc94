// Swift SBP JSON-lines logs through input_sbpjsonf until the end, with the
// receiver options the last byte chooses (see raw_fuzz.h).
#include "raw_fuzz.h"
#include "receivers/sbp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rawctr* const raw = new rawctr{};
    fuzz::Stream s(data, size);
    if (!s.fp || !fuzz::raw_start(raw, STRFMT_SBP, data, size)) return 0;
    fuzz::drain([&] { return input_sbpjsonf(raw, s.fp); });
    free_raw(raw);
    return 0;
}
