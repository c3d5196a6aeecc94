// Satellite positions and clocks from SSR-corrected broadcast ephemerides.
#include "orbit/ssr.h"

#include <cmath>

#include "orbit/ephsel.h"
#include "core/matrix.h"
#include "orbit/precise.h"
#include "core/records.h"
#include "core/satellite.h"
#include "core/trace.h"

namespace {
constexpr double SQR(double x) { return x * x; }
}  // namespace

double var_urassr(int ura) {
    if (ura <= 0) return SQR(0.15);
    if (ura >= 63) return SQR(5.4665);
    double std = (std::pow(3.0, (ura >> 3) & 7) * (1.0 + (ura & 7) / 4.0) - 1.0) * 1e-3;
    return SQR(std);
}

int satpos_ssr(gnsstime time, gnsstime teph, int sat, const navset* nav, int opt, double* rs,
               double* dts, double* var, int* svh) {
    char tstr[40];
    TRACE(4, "satpos_ssr: time=%s sat=%2d\n", time2str(time, tstr, 3), sat);
    if (sat < 1 || sat > MAXSAT) return 0;

    const ssrrec& ssr = nav->ssr[sat - 1];
    if (!ssr.t0[SSR_ORBIT].time) {
        TRACE(2, "no ssr orbit correction: %s sat=%2d\n", time2str(time, tstr, 0), sat);
        return 0;
    }
    if (!ssr.t0[SSR_CLOCK].time) {
        TRACE(2, "no ssr clock correction: %s sat=%2d\n", time2str(time, tstr, 0), sat);
        return 0;
    }
    if (ssr.iod[SSR_ORBIT] != ssr.iod[SSR_CLOCK]) {
        TRACE(2, "inconsist ssr correction: %s sat=%2d iod=%d %d\n", time2str(time, tstr, 0), sat,
              ssr.iod[SSR_ORBIT], ssr.iod[SSR_CLOCK]);
        *svh = -1;
        return 0;
    }
    double t1 = timediff(time, ssr.t0[SSR_ORBIT]);
    double t2 = timediff(time, ssr.t0[SSR_CLOCK]);
    double t3 = timediff(time, ssr.t0[SSR_HRCLK]);
    if (std::fabs(t1) > MAXAGESSR || std::fabs(t2) > MAXAGESSR) {
        TRACE(2, "age of ssr error: %s sat=%2d t=%.0f %.0f\n", time2str(time, tstr, 0), sat, t1,
              t2);
        *svh = -1;
        return 0;
    }
    // Corrections are evaluated at the middle of their update interval.
    if (ssr.udi[SSR_ORBIT] >= 1.0) t1 -= ssr.udi[SSR_ORBIT] / 2.0;
    if (ssr.udi[SSR_CLOCK] >= 1.0) t2 -= ssr.udi[SSR_CLOCK] / 2.0;

    double deph[3];
    for (int i = 0; i < 3; i++) deph[i] = ssr.deph[i] + ssr.ddeph[i] * t1;
    double dclk = ssr.dclk[0] + ssr.dclk[1] * t2 + ssr.dclk[2] * t2 * t2;

    if (ssr.iod[SSR_ORBIT] == ssr.iod[SSR_HRCLK] && ssr.t0[SSR_HRCLK].time &&
        std::fabs(t3) < MAXAGESSR_HRCLK) {
        dclk += ssr.hrclk;
    }
    if (norm(deph, 3) > MAXECORSSR || std::fabs(dclk) > MAXCCORSSR) {
        TRACE(3, "invalid ssr correction: %s deph=%.1f dclk=%.1f\n", time2str(time, tstr, 0),
              norm(deph, 3), dclk);
        *svh = -1;
        return 0;
    }
    // Broadcast orbit and clock of the issue the corrections refer to.
    if (!ephpos(time, teph, sat, nav, ssr.iode, rs, dts, var, svh)) return 0;

    int sys = satsys(sat, nullptr);
    if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS) {
        const ephrec* eph = seleph(teph, sat, ssr.iode, nav);
        if (!eph) return 0;
        double tk = timediff(time, eph->toc);
        dts[0] = eph->f0 + eph->f1 * tk + eph->f2 * tk * tk;
        dts[1] = eph->f1 + 2.0 * eph->f2 * tk;
        dts[0] -= 2.0 * dot3(rs, rs + 3) / SQR(CLIGHT);  // relativity
    }
    // Radial, along-track and cross-track unit vectors.
    double ea[3], ec[3], er[3], rc[3];
    if (!normv3(rs + 3, ea)) return 0;
    cross3(rs, rs + 3, rc);
    if (!normv3(rc, ec)) {
        *svh = -1;
        return 0;
    }
    cross3(ea, ec, er);

    double dant[3] = {0.0, 0.0, 0.0};
    if (opt) satantoff(time, rs, sat, nav, dant);
    for (int i = 0; i < 3; i++) {
        rs[i] += -(er[i] * deph[0] + ea[i] * deph[1] + ec[i] * deph[2]) + dant[i];
    }
    dts[0] += dclk / CLIGHT;
    *var = var_urassr(ssr.ura);

    TRACE(5, "satpos_ssr: %s sat=%2d deph=%6.3f %6.3f %6.3f er=%6.3f %6.3f %6.3f dclk=%6.3f var=%6.3f\n",
          time2str(time, tstr, 2), sat, deph[0], deph[1], deph[2], er[0], er[1], er[2], dclk, *var);
    return 1;
}
