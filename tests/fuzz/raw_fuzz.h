// One receiver protocol through the front door: the input byte by byte
// through input_raw, with the checksums of its frames made right (so that
// mutated frames reach the message decoders), and as it is message by
// message through input_rawf (framing, checksum failures, searching again).
// Each protocol's harness defines RAW_FORMAT and includes this file
// (without RAW_FORMAT only the option choice and raw_start below are
// defined).
//
// The last byte of the input also chooses the receiver options (one group
// of option words per bit, message descriptions on with the top bit), so
// that the paths those options switch are fuzzed too; the byte stays part
// of the stream (a recording seeds the harness unchanged).
#pragma once

#include <string>
#include <vector>

#include "core/strutil.h"
#include "fixcrc.h"
#include "fuzz_util.h"
#include "receivers/raw.h"

namespace fuzz {

inline void raw_options(rawctr* raw, const uint8_t* data, size_t size) {
    static const char* const groups[7] = {
        "-EPHALL",
        "-GALFNAV",
        "-GALINAV",
        "-RCVSTDS -MULTICODE",
        "-INVCP -NOET -TTCORR",
        "-TADJ=0.1 -GLOBIAS=1.5 -MAX_STD_CP=5 -STD_SLIP=3 -TRKM_ADJ=1",
        ("-CL1P -CL6I -CL7D -EL6B -GL1L -GL1W -GL2L -GL2P -JL1L -JL1Z -RL1P -RL2C "
         "-ENAGLO -AUX1 -NO_MEAS2 -NO_MEAS3"),
    };
    raw->opt[0] = '\0';
    if (!size) return;
    const uint8_t sel = data[size - 1];
    copystr(raw->opt, optwords(sel, groups, 7).c_str());
    raw->outtype = (sel & 0x80) != 0;
}

// A record (re)started for format with the options the input chooses; false
// when it cannot be.
inline bool raw_start(rawctr* raw, int format, const uint8_t* data, size_t size) {
    if (!init_raw(raw, format)) return false;
    raw_options(raw, data, size);
    return true;
}

}  // namespace fuzz

#ifdef RAW_FORMAT
// One record serves every run (init_raw sets each of its fields): a fresh
// 750 kB record per run would cost more than the decoding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rawctr* const raw = new rawctr{};
    if (!fuzz::raw_start(raw, RAW_FORMAT, data, size)) return 0;
    const std::vector<uint8_t> fixed = fuzz::fixcrc(RAW_FORMAT, data, size);
    for (uint8_t b : fixed) input_raw(raw, RAW_FORMAT, b);
    free_raw(raw);

    fuzz::Stream s(data, size);
    if (!s.fp || !fuzz::raw_start(raw, RAW_FORMAT, data, size)) return 0;
    fuzz::drain([&] { return input_rawf(raw, RAW_FORMAT, s.fp); });
    free_raw(raw);
    return 0;
}
#endif
