// One RTCM stream (version 2 or 3): the input byte by byte through the byte
// assembler with the checksums made right (RTCM 3 frames get their CRC;
// for RTCM 2 the input is taken as data words and sent with their parity),
// so that mutated messages reach the message decoders, and as it is
// message by message through the file reader. Each harness defines RTCM_FORMAT, RTCM_INPUT and
// RTCM_INPUTF and includes this file.
//
// The last byte of the input also chooses the decoder options (one option
// per bit), a DGPS correction table and message descriptions, so that the
// paths they switch are fuzzed too; the byte stays part of the stream.
#include <string>
#include <vector>

#include "core/strutil.h"
#include "fixcrc.h"
#include "fuzz_util.h"
#include "rtcm/rtcm.h"

namespace fuzz {

inline void rtcm_options(rtcmctr* rtcm, std::vector<dgpsrec>& dgps, const uint8_t* data,
                         size_t size) {
    static const char* const words[6] = {"-EPHALL", "-GALINAV", "-GALFNAV",
                                         "-STA=0",  "-RT_INP",  "-INVPRR"};
    rtcm->opt[0] = '\0';
    if (!size) return;
    const uint8_t sel = data[size - 1];
    copystr(rtcm->opt, optwords(sel, words, 6).c_str());
    if (sel & 0x40) {
        dgps.assign(MAXSAT, dgpsrec{});
        rtcm->dgps = dgps.data();
    }
    rtcm->outtype = (sel & 0x80) != 0;
}

// The record set to a fresh record's fields (zero), started, with the
// options the input chooses; false when it cannot be started.
inline bool rtcm_start(rtcmctr* rtcm, const rtcmctr* zero, std::vector<dgpsrec>& dgps,
                       const uint8_t* data, size_t size) {
    *rtcm = *zero;
    if (!init_rtcm(rtcm)) return false;
    rtcm_options(rtcm, dgps, data, size);
    return true;
}

}  // namespace fuzz

// Two records serve every run, each set to a fresh record's fields first (a
// new record per run would cost more than the decoding).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const rtcmctr* const zero = new rtcmctr{};
    static rtcmctr* const rtcm = new rtcmctr{};
    std::vector<dgpsrec> dgps;
    if (!fuzz::rtcm_start(rtcm, zero, dgps, data, size)) return 0;
    const std::vector<uint8_t> fixed = fuzz::fixcrc(RTCM_FORMAT, data, size);
    for (uint8_t b : fixed) RTCM_INPUT(rtcm, b);
    free_rtcm(rtcm);

    fuzz::Stream s(data, size);
    if (!s.fp || !fuzz::rtcm_start(rtcm, zero, dgps, data, size)) return 0;
    fuzz::drain([&] { return RTCM_INPUTF(rtcm, s.fp); });
    free_rtcm(rtcm);
    return 0;
}
