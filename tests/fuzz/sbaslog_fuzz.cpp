// SBAS message logs in every line form the reader accepts, and the messages
// read applied to the SBAS corrections (as the post-processor and the
// converter apply them), then corrections asked for at the last message.
#include <memory>

#include "core/records.h"
#include "core/timesys.h"
#include "fuzz_util.h"
#include "orbit/sbascorr.h"
#include "orbit/sbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TmpFile f(data, size, "input.sbs");
    if (!f.ok()) return 0;
    sbsmsgbuf buf;
    sbsreadmsg(f.path.c_str(), 0, &buf);
    if (buf.msgs.empty()) return 0;
    auto nav = std::make_unique<navset>();
    if (!init_navtable(nav.get(), 0)) return 0;
    for (const sbsmsg& m : buf.msgs) sbsupdatecorr(&m, nav.get());

    const sbsmsg& last = buf.msgs.back();
    const gnsstime t = gpst2time(last.week, last.tow);
    for (int sat = 1; sat <= MAXSAT; sat += 7) {
        double rs[6] = {2e7, 1e7, 5e6, 0, 0, 0}, dts[2] = {0, 0}, var;
        sbssatcorr(t, sat, nav.get(), rs, dts, &var);
    }
    const double pos[3][3] = {{0.9, 0.1, 100.0}, {-0.5, 2.5, 0.0}, {1.5, -3.0, 3e4}};
    const double azel[2][2] = {{0.3, 0.6}, {4.0, 1.4}};
    for (const auto& p : pos) {
        for (const auto& a : azel) {
            double delay, var;
            sbsioncorr(t, nav.get(), p, a, &delay, &var);
        }
    }
    return 0;
}
