// The broadcast navigation-frame decoders, each on a heap copy of exactly
// its input size (GPS/QZSS subframes, an almanac page, GLONASS strings,
// Galileo I/NAV and F/NAV words, BeiDou D1/D2 and NavIC frames): the first
// byte chooses the decoder and the system.
#include <vector>

#include "core/records.h"
#include "core/satellite.h"
#include "fuzz_util.h"
#include "receivers/navframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] % 10, sys = data[0] / 10;
    static const size_t need[10] = {150, 150, 30, 11, 50, 112, 124, 190, 418, 148};
    if (size - 1 < need[kind]) return 0;
    std::vector<uint8_t> b(data + 1, data + 1 + need[kind]);
    std::vector<almrec> alm(MAXSAT, empty_alm());
    ephrec e{};
    gephrec g{};
    double ion[8], utc[9];
    switch (kind) {
        case 0: decode_frame(b.data(), sys, &e, alm.data(), ion, utc); break;
        case 1: decode_frame(b.data(), SYS_QZS, nullptr, alm.data(), nullptr, nullptr); break;
        case 2: decode_alm_sat(b.data(), sys % 5 - 1, &alm[0]); break;
        case 3: test_glostr(b.data()); break;
        case 4: decode_glostr(b.data(), &g, utc); break;
        case 5: decode_gal_inav(b.data(), &e, ion, utc); break;
        case 6: decode_gal_fnav(b.data(), &e, ion, utc); break;
        case 7: decode_bds_d1(b.data(), &e, ion, utc); break;
        case 8: decode_bds_d2(b.data(), &e, utc); break;
        case 9: decode_irn_nav(b.data(), &e, ion, utc); break;
    }
    return 0;
}
