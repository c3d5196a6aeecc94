// Ocean loading (BLQ), earth rotation parameter and station position
// files: the first byte chooses the reader.
#include "core/records.h"
#include "core/timesys.h"
#include "fuzz_util.h"
#include "orbit/auxfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::TmpFile f(data + 1, size - 1, "input");
    if (!f.ok()) return 0;
    switch (data[0] % 3) {
        case 0: {
            double odisp[66];
            readblq(f.path.c_str(), "ONSA", odisp);
            readblq(f.path.c_str(), "A", odisp);
            break;
        }
        case 1: {
            erpset erp;
            if (readerp(f.path.c_str(), &erp) && !erp.data.empty()) {
                double erpv[4];
                geterp(&erp, gpst2time(2150, 0.0), erpv);
                // a time inside the table (MJD 44244 is the start of GPS time)
                const double mjd = erp.data[erp.data.size() / 2].mjd;
                if (mjd > 44244.0 && mjd < 80000.0) {
                    geterp(&erp, timeadd(gpst2time(0, 0.0), (mjd - 44244.0 + 0.3) * 86400.0), erpv);
                }
            }
            break;
        }
        default: {
            double pos[3] = {0, 0, 0};
            readpos(f.path.c_str(), "ONSA", pos);
            readpos(f.path.c_str(), "", pos);
            break;
        }
    }
    return 0;
}
