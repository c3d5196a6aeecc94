// Antenna files: the first byte chooses ANTEX or NGS form.
#include "fuzz_util.h"
#include "orbit/antenna.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::TmpFile f(data + 1, size - 1, data[0] & 1 ? "input.atx" : "input.pcv");
    if (!f.ok()) return 0;
    pcvset set;
    if (readpcv(f.path.c_str(), &set)) {
        for (const pcvrec& p : set.pcv) searchpcv(p.sat, p.type, gnsstime{}, &set);
    }
    return 0;
}
