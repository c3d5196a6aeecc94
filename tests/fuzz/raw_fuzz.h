// One receiver protocol through the front door: the input byte by byte
// through input_raw and message by message through input_rawf. Each
// protocol's harness defines RAW_FORMAT and includes this file.
#include <memory>

#include "fuzz_util.h"
#include "receivers/raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<rawctr> raw(new rawctr{});
    if (!init_raw(raw.get(), RAW_FORMAT)) return 0;
    for (size_t i = 0; i < size; i++) input_raw(raw.get(), RAW_FORMAT, data[i]);
    free_raw(raw.get());

    fuzz::Stream s(data, size);
    if (!s.fp) return 0;
    std::unique_ptr<rawctr> file(new rawctr{});
    if (!init_raw(file.get(), RAW_FORMAT)) return 0;
    fuzz::drain([&] { return input_rawf(file.get(), RAW_FORMAT, s.fp); });
    free_raw(file.get());
    return 0;
}
