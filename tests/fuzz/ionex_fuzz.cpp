// IONEX files, and the delay at a few receivers and rays.
#include <memory>

#include "core/records.h"
#include "fuzz_util.h"
#include "orbit/ionex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.21i");
    if (!f.ok()) return 0;
    auto nav = std::make_unique<navset>();
    readtec(f.path.c_str(), nav.get(), 0);
    if (nav->tec.empty()) return 0;
    gnsstime t = nav->tec[0].time;
    const double pos[3][3] = {{0.8, 0.2, 100.0}, {-1.5, 3.0, 0.0}, {0.1, -2.0, 5e6}};
    const double azel[2] = {1.0, 0.5};
    for (int opt = 0; opt < 4; opt++) {
        for (const auto& p : pos) {
            double delay, var;
            iontec(timeadd(t, 600.0), nav.get(), p, azel, opt, &delay, &var);
        }
    }
    return 0;
}
