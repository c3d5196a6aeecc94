// RTCM 2 streams: byte by byte through input_rtcm2 and message by message
// through input_rtcm2f.
#include <memory>

#include "fuzz_util.h"
#include "rtcm/rtcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rtcm = std::make_unique<rtcmctr>();
    if (!init_rtcm(rtcm.get())) return 0;
    for (size_t i = 0; i < size; i++) input_rtcm2(rtcm.get(), data[i]);
    free_rtcm(rtcm.get());

    fuzz::Stream s(data, size);
    if (!s.fp) return 0;
    auto file = std::make_unique<rtcmctr>();
    if (!init_rtcm(file.get())) return 0;
    fuzz::drain([&] { return input_rtcm2f(file.get(), s.fp); });
    free_rtcm(file.get());
    return 0;
}
