// Satellite positions and clocks by ephemeris option.
#include "orbit/satpos.h"

#include "orbit/ephsel.h"
#include "core/options.h"
#include "orbit/precise.h"
#include "core/records.h"
#include "orbit/sbascorr.h"
#include "orbit/ssr.h"
#include "core/trace.h"

namespace {

// Broadcast orbit and clock with the SBAS long-term and fast corrections;
// satellites outside the SBAS mask get the broadcast values alone.
int satpos_sbas(gnsstime time, gnsstime teph, int sat, const navset* nav, double* rs,
                double* dts, double* var, int* svh) {
    char tstr[40];
    TRACE(4, "satpos_sbas: time=%s sat=%2d\n", time2str(time, tstr, 3), sat);

    const sbascorrset& sbs = nav->sbssat;
    int n = sbs.n < 0 ? 0 : sbs.n > MAXSAT ? MAXSAT : sbs.n;
    const sbassatcorr* corr = nullptr;
    for (int i = 0; i < n; i++) {
        if (sbs.satcorr[i].sat == sat) {
            corr = &sbs.satcorr[i];
            break;
        }
    }
    if (!corr) {
        TRACE(2, "no sbas, use brdcast: %s sat=%2d\n", time2str(time, tstr, 0), sat);
        return ephpos(time, teph, sat, nav, -1, rs, dts, var, svh);
    }
    if (!ephpos(time, teph, sat, nav, corr->lcorr.iode, rs, dts, var, svh)) return 0;
    if (!sbssatcorr(time, sat, nav, rs, dts, var)) {
        *svh = -1;
        return 0;
    }
    return 1;
}

}  // namespace

int satpos(gnsstime time, gnsstime teph, int sat, int ephopt, const navset* nav, double* rs,
           double* dts, double* var, int* svh) {
    char tstr[40];
    TRACE(4, "satpos  : time=%s sat=%2d ephopt=%d\n", time2str(time, tstr, 3), sat, ephopt);

    *svh = 0;
    switch (ephopt) {
        case EPHOPT_BRDC:
            return ephpos(time, teph, sat, nav, -1, rs, dts, var, svh);
        case EPHOPT_PREC:
            if (!peph2pos(time, sat, nav, 1, rs, dts, var)) {
                *svh = -1;
                return 0;
            }
            return 1;
        case EPHOPT_SBAS:
            return satpos_sbas(time, teph, sat, nav, rs, dts, var, svh);
        case EPHOPT_SSRAPC:
            return satpos_ssr(time, teph, sat, nav, 0, rs, dts, var, svh);
        case EPHOPT_SSRCOM:
            return satpos_ssr(time, teph, sat, nav, 1, rs, dts, var, svh);
        default:
            *svh = -1;
            return 0;
    }
}

void satposs(gnsstime teph, const obsrec* obs, int n, const navset* nav, int ephopt, double* rs,
             double* dts, double* var, int* svh) {
    char tstr[40];
    TRACE(3, "satposs : teph=%s n=%d ephopt=%d\n", time2str(teph, tstr, 3), n, ephopt);

    if (n > MAXSATPOS) n = MAXSATPOS;
    gnsstime ttx[MAXSATPOS];  // transmission times, for the trace
    // the clock and the orbit of an observation come from one selection; a
    // hold the caller opened stays open with what it remembers
    int hold = holdseleph(1);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < 6; j++) rs[j + i * 6] = 0.0;
        dts[i * 2] = dts[1 + i * 2] = 0.0;
        var[i] = 0.0;
        svh[i] = 0;

        int sat = obs[i].sat;
        ttx[i] = obs[i].time;
        double pr = 0.0;
        for (int j = 0; j < NFREQ && pr == 0.0; j++) pr = obs[i].pr[j];
        if (pr == 0.0) {
            TRACE(2, "no pseudorange %s sat=%2d\n", time2str(obs[i].time, tstr, 3), sat);
            continue;
        }
        // transmission time by the signal travel, then by the satellite clock
        gnsstime t = timeadd(obs[i].time, -pr / CLIGHT);
        double dt;
        if (!ephclk(t, teph, sat, nav, &dt)) {
            TRACE(3, "no broadcast clock %s sat=%2d\n", time2str(t, tstr, 3), sat);
            continue;
        }
        t = timeadd(t, -dt);
        ttx[i] = t;

        if (!satpos(t, teph, sat, ephopt, nav, rs + i * 6, dts + i * 2, var + i, svh + i)) {
            TRACE(3, "no ephemeris %s sat=%2d\n", time2str(t, tstr, 3), sat);
            continue;
        }
        // a source without clock: the broadcast clock stands in
        if (dts[i * 2] == 0.0 && ephclk(t, teph, sat, nav, dts + i * 2)) {
            dts[1 + i * 2] = 0.0;
            var[i] = STD_BRDCCLK * STD_BRDCCLK;
        }
        TRACE(4,
              "satposs: %d,time=%.9f dt=%.9f pr=%.3f rs=%13.3f %13.3f %13.3f dts=%12.3f "
              "var=%7.3f\n",
              sat, t.sec, dt, pr, rs[i * 6], rs[1 + i * 6], rs[2 + i * 6], dts[i * 2] * 1e9,
              var[i]);
    }
    if (!hold) holdseleph(0);
    if (gettracelevel() >= 4) {
        for (int i = 0; i < n; i++) {
            TRACE(4, "%s sat=%2d rs=%13.3f %13.3f %13.3f dts=%12.3f var=%7.3f svh=%02X\n",
                  time2str(ttx[i], tstr, 9), obs[i].sat, rs[i * 6], rs[1 + i * 6],
                  rs[2 + i * 6], dts[i * 2] * 1e9, var[i], svh[i]);
        }
    }
}
