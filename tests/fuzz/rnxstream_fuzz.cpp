// The RINEX stream reader, message by message until the end.
#include <memory>

#include "fuzz_util.h"
#include "rinex/rinex_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Stream s(data, size);
    if (!s.fp) return 0;
    auto rnx = std::make_unique<rnxctr>();
    if (!init_rnxctr(rnx.get())) return 0;
    if (open_rnxctr(rnx.get(), s.fp) && rnx->type != 'C') {
        fuzz::drain([&] { return input_rnxctr(rnx.get(), s.fp); });
    }
    free_rnxctr(rnx.get());
    return 0;
}
