// Epoch processing: single point solution, base position, relative or PPP
// filter, solution status.
#include "engine/rtkpos.h"

#include <algorithm>
#include <cmath>

#include "core/matrix.h"
#include "core/options.h"
#include "engine/pntpos.h"
#include "engine/ppp.h"
#include "engine/relpos.h"
#include "engine/solstat.h"
#include "orbit/ephsel.h"
#include "core/timesys.h"
#include "core/trace.h"

namespace {

constexpr double MAXGAP_STATIC = 300.0;  // gap (s) that returns static-start to static
constexpr double MAXAGE_MOVEB = 1.05;    // largest base age (s) of moving base
constexpr double MAXGAP_MOVEB = 5.0;     // moving base: longest gap (s) between base
                                         // solutions that the smoothing spans
constexpr double DTTOL_MOVEB = 0.1;      // its tolerance (s): solution times carry the
                                         // base receiver's clock offset

// After a long gap a run begun in static-start starts static again from the
// single point position.
void static_restart(rtkctr* rtk) {
    if (std::fabs(rtk->tt) <= MAXGAP_STATIC || rtk->initmode != PMODE_STATIC_START) return;
    rtk->opt.posmode = PMODE_STATIC_START;
    for (int i = 0; i < 3; i++) rtk_initx(rtk, rtk->sol.rr[i], 900.0, i);
    if (rtk->opt.dynamics) {
        for (int i = 3; i < 9; i++) rtk_initx(rtk, 1e-6, 100.0, i);
    }
    TRACE(3, "No data for > 5 min: switch back to static mode:\n");
}

// Moving base: base position from the base's single point solution and the
// age of the epoch. 0 when the base cannot be positioned or is out of step.
int movebase(rtkctr* rtk, const obsrec* obs, int nr, const navset* nav) {
    solrec solb{};
    char msg[MAXPNTMSG] = "";
    if (!pntpos(obs, nr, nav, &rtk->opt, &solb, nullptr, nullptr, msg)) {
        errmsg(rtk, "base station position error (%s)\n", msg);
        return 0;
    }
    // The smoothed position is first carried to this epoch by the base's own
    // velocity (zero without Doppler): smoothing a moving base's positions
    // without it leaves the base some twenty epochs behind, tens of metres
    // at a walking-to-driving speed. Over a longer gap in the base's
    // solutions that velocity no longer carries it: it starts again. Base
    // epochs 5 s apart are no gap, whichever way the clock offset in their
    // solution times moved.
    const double dt = rtk->basetime.time != 0 ? timediff(solb.time, rtk->basetime) : 0.0;
    const bool gap = std::fabs(dt) > MAXGAP_MOVEB + DTTOL_MOVEB;
    if (gap) TRACE(3, "moving base: %.1f s since the last base solution\n", dt);
    if (std::fabs(rtk->basepos[0]) < 0.1) {  // never set
        for (int i = 0; i < 3; i++) rtk->basepos[i] = solb.rr[i];
    } else {
        // The double differences see the baseline, the rover's state less
        // the base position: the rover's state moves with the base position
        // where that position changes by more than the base's own travel, so
        // that the baseline the filter holds stays where it was when the
        // base's single point solution jumps. The travel is the rover's to
        // make good by its own state (its velocity stays its own, and a base
        // epoch used twice moves nothing). After a gap the base starts again
        // from its single point solution, and the rover's state moves the
        // same way: left behind, the filter took the base's jump for the
        // rover's motion (its velocity and the fixes following it).
        // Over a gap the travel is reckoned with the mean of the base's
        // velocities at its two ends: the one at its end alone made a base
        // that braked or sped up in the gap travel too little or too much,
        // and the rover's state was carried by the difference (the whole
        // way of a base that came to a stop).
        const bool moved = norm(rtk->x, 3) > 0.0;
        for (int i = 0; i < 3; i++) {
            const double vel = gap ? 0.5 * (solb.rr[i + 3] + rtk->basevel[i]) : solb.rr[i + 3];
            const double travel = vel * dt;
            double b = gap ? solb.rr[i]
                           : 0.95 * (rtk->basepos[i] + travel) + 0.05 * solb.rr[i];
            if (moved) rtk->x[i] += b - rtk->basepos[i] - travel;
            rtk->basepos[i] = b;
        }
        for (int i = 3; i < 6; i++) rtk->basepos[i] = 0.0;
    }
    rtk->basetime = solb.time;
    for (int i = 0; i < 3; i++) rtk->basevel[i] = solb.rr[i + 3];
    TRACE(3, "basex= %.3f %.3f\n", rtk->basepos[0], solb.rr[0]);

    rtk->sol.age = static_cast<float>(timediff(rtk->sol.time, solb.time));
    if (std::fabs(rtk->sol.age) > std::min(rtk->opt.maxage, MAXAGE_MOVEB)) {
        errmsg(rtk, "time sync error for moving-base (age=%.1f)\n", rtk->sol.age);
        return 0;
    }
    TRACE(3, "base pos: ");
    TRACEMAT(3, rtk->basepos, 1, 3, 13, 4);
    return 1;
}

// One epoch of rtkpos.
int rtkpos_epoch(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    prcopt* opt = &rtk->opt;
    if (n < 0 || !obs) n = 0;

    if (n > 0 && gettracelevel() >= 3) {
        char ts[40];
        time2str(obs[0].time, ts, 3);
        TRACE(3, "rtkpos  : time=%s n=%d\n", ts, n);
    }
    TRACE(4, "obs=\n");
    TRACEOBS(4, obs, n);

    if (opt->ant2postype <= POSOPT_RINEX && opt->posmode != PMODE_SINGLE &&
        opt->posmode != PMODE_MOVEB) {
        for (int i = 0; i < 3; i++) {
            rtk->basepos[i] = opt->basexyz[i];
            rtk->basepos[i + 3] = 0.0;
        }
    }

    // rover records, then the base records that follow them
    int nu = 0, nr = 0;
    while (nu < n && obs[nu].rcv == 1) nu++;
    while (nu + nr < n && obs[nu + nr].rcv == 2) nr++;

    gnsstime prev = rtk->sol.time;
    char msg[MAXPNTMSG] = "";
    // PPP and the relative modes compute the same satellite positions of
    // the rover again: they take them from the single point solution
    const bool ppp = opt->posmode >= PMODE_PPP_KINEMA;
    thread_local satposset sp;
    rtk->spfail = 0;
    if (!pntpos_sp(obs, nu, nav, opt, &rtk->sol, nullptr, rtk->satstat, msg, &sp)) {
        rtk->spfail = 1;
        errmsg(rtk, "point pos error (%s)\n", msg);
        // An epoch left without rover records (every one of its satellites
        // deselected) has no time of its own: the solution still holds the
        // previous epoch's time and time mark, which the driver would give
        // again (a second, invalid line for that mark; in a combined run a
        // stored copy of that epoch). Nothing is to be estimated either.
        if (nu == 0) {
            rtk->sol.eventime = gnsstime{};
            skipslips(rtk, obs, n);
            return 0;
        }
        if (!opt->dynamics) {
            skipslips(rtk, obs, n);
            outsolstat(rtk);
            return 0;
        }
    }
    if (prev.time != 0) rtk->tt = timediff(rtk->sol.time, prev);

    static_restart(rtk);

    if (opt->posmode == PMODE_SINGLE) {
        outsolstat(rtk);
        return 1;
    }
    if (!opt->outsingle) rtk->sol.stat = SOLQ_NONE;

    if (ppp) {
        pppos_sp(rtk, obs, nu, nav, &sp);
        outsolstat(rtk);
        return 1;
    }
    if (nr == 0) {
        errmsg(rtk, "no base station observation data for rtk\n");
        skipslips(rtk, obs, n);
        outsolstat(rtk);
        return 1;
    }
    if (opt->posmode == PMODE_MOVEB && !movebase(rtk, obs + nu, nr, nav)) {
        skipslips(rtk, obs, nu + nr);
        return 0;
    }

    relpos_sp(rtk, obs, nu, nr, nav, &sp);
    rtk->epochcount++;

    outsolstat(rtk);
    return 1;
}

}  // namespace

int rtkpos(rtkctr* rtk, const obsrec* obs, int n, const navset* nav) {
    // The ephemeris selections are held for the epoch (the navigation data
    // stay as they are): the base's satellite positions and the estimation
    // ask for the selections of the rover's single point solution again.
    const int hold = holdseleph(1);
    const int stat = rtkpos_epoch(rtk, obs, n, nav);
    holdseleph(hold);
    return stat;
}
