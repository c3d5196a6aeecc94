// Engine state: state counts of the layouts, index helpers, set-up and
// release, the message buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/rtkstate.h"

namespace {

struct LayoutCase {
    int posmode, dynamics, ionoopt, tropopt, gloarmode, nfreq;
    int nx, na;  // counted by hand from the block sizes
};

prcopt make_opt(const LayoutCase& c) {
    prcopt o = prcopt_default;
    o.posmode = c.posmode;
    o.dynamics = c.dynamics;
    o.ionoopt = c.ionoopt;
    o.tropopt = c.tropopt;
    o.gloarmode = c.gloarmode;
    o.nfreq = c.nfreq;
    return o;
}

}  // namespace

TEST(RtkInit, StateCountsFollowTheLayout) {
    const LayoutCase cases[] = {
        // kinematic, dynamics, broadcast iono, Saastamoinen, fix-and-hold GLONASS: 9 + 2*204
        {PMODE_KINEMA, 1, IONOOPT_BRDC, TROPOPT_SAAS, GLO_ARMODE_FIXHOLD, 2, 417, 9},
        // ionosphere-free: one ambiguity per satellite whatever nfreq is
        {PMODE_KINEMA, 1, IONOOPT_IFLC, TROPOPT_SAAS, GLO_ARMODE_FIXHOLD, 3, 213, 9},
        // gradients (6) and GLONASS auto-calibration (2), no dynamics: 3 + 6 + 2
        {PMODE_STATIC, 0, IONOOPT_BRDC, TROPOPT_ESTG, GLO_ARMODE_AUTOCAL, 1, 11 + 204, 11},
        // estimated ionosphere and zenith delays: 3 + 204 + 2, ambiguities 2 x 204
        {PMODE_KINEMA, 0, IONOOPT_EST, TROPOPT_EST, GLO_ARMODE_OFF, 2, 209 + 408, 209},
        // DGPS and single have no ambiguity block
        {PMODE_DGPS, 0, IONOOPT_BRDC, TROPOPT_ESTG, GLO_ARMODE_OFF, 2, 9, 9},
        {PMODE_SINGLE, 1, IONOOPT_BRDC, TROPOPT_SAAS, GLO_ARMODE_OFF, 1, 9, 9},
        // PPP: nx = na = pppnx; kinematic, dynamics, gradients, est. iono, 3 freq
        {PMODE_PPP_KINEMA, 1, IONOOPT_EST, TROPOPT_ESTG, GLO_ARMODE_OFF, 3, 835, 835},
        // PPP static, ionosphere-free, 2 freq, Saastamoinen: 3 + 6 + 204
        {PMODE_PPP_STATIC, 0, IONOOPT_IFLC, TROPOPT_SAAS, GLO_ARMODE_OFF, 2, 213, 213},
        // frequency counts outside 1-4 are clamped: 0 -> 1, 9 -> 4
        {PMODE_KINEMA, 0, IONOOPT_BRDC, TROPOPT_SAAS, GLO_ARMODE_OFF, 0, 3 + 204, 3},
        {PMODE_KINEMA, 0, IONOOPT_BRDC, TROPOPT_SAAS, GLO_ARMODE_OFF, 9, 3 + 816, 3},
        {PMODE_PPP_KINEMA, 0, IONOOPT_BRDC, TROPOPT_SAAS, GLO_ARMODE_OFF, -3, 213, 213},
    };
    auto rtk = std::make_unique<rtkctr>();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.posmode << " iono " << c.ionoopt
                                          << " trop " << c.tropopt << " nf " << c.nfreq);
        prcopt o = make_opt(c);
        rtkinit(rtk.get(), &o);
        EXPECT_EQ(rtk->nx, c.nx);
        EXPECT_EQ(rtk->na, c.na);
        EXPECT_GE(rtk->opt.nfreq, 1);
        EXPECT_LE(rtk->opt.nfreq, NFREQ);
        // the arrays are zeroed and as long as the counts say (ASan checks the ends)
        ASSERT_NE(rtk->x, nullptr);
        EXPECT_EQ(rtk->x[rtk->nx - 1], 0.0);
        EXPECT_EQ(rtk->P[rtk->nx * rtk->nx - 1], 0.0);
        EXPECT_EQ(rtk->xfix[rtk->na - 1], 0.0);
        EXPECT_EQ(rtk->Pfix[rtk->na * rtk->na - 1], 0.0);
        if (c.posmode >= PMODE_PPP_KINEMA) {
            EXPECT_EQ(pppnx(&rtk->opt), c.nx);
        }
        rtkfree(rtk.get());
    }
}

TEST(RtkInit, IndexHelpers) {
    // kinematic, dynamics (9), est. iono (204), gradients (6), autocal (2), 2 freq
    prcopt o = make_opt({PMODE_KINEMA, 1, IONOOPT_EST, TROPOPT_ESTG, GLO_ARMODE_AUTOCAL, 2, 0, 0});
    EXPECT_EQ(ionidx(&o, 1), 9);
    EXPECT_EQ(ionidx(&o, MAXSAT), 9 + 203);
    EXPECT_EQ(tropidx(&o, 0), 213);
    EXPECT_EQ(tropidx(&o, 1), 216);
    EXPECT_EQ(hwbidx(&o, 1), 220);
    EXPECT_EQ(ambidx(&o, 1, 0), 221);
    EXPECT_EQ(ambidx(&o, MAXSAT, 1), 221 + 2 * 204 - 1);  // last state
    EXPECT_EQ(rtk_nx(&o), 221 + 408);

    // PPP: dynamics (9), clocks (6), gradients (3), est. iono (204), dcb (1), 3 freq
    prcopt p = make_opt({PMODE_PPP_KINEMA, 1, IONOOPT_EST, TROPOPT_ESTG, 0, 3, 0, 0});
    EXPECT_EQ(clkidx(&p, 0), 9);
    EXPECT_EQ(clkidx(&p, 5), 14);
    EXPECT_EQ(ztdidx(&p), 15);
    EXPECT_EQ(pionidx(&p, 1), 18);
    EXPECT_EQ(dcbidx(&p), 222);
    EXPECT_EQ(pambidx(&p, 1, 0), 223);
    EXPECT_EQ(pambidx(&p, MAXSAT, 2), pppnx(&p) - 1);
}

TEST(RtkInit, ClearsTheRecordAndCopiesOptions) {
    auto rtk = std::make_unique<rtkctr>();
    std::memset(rtk.get(), 0x5a, sizeof(rtkctr));  // plain record: no vectors inside
    prcopt o = prcopt_default;
    o.posmode = PMODE_STATIC_START;
    o.arthres[0] = 2.5;
    rtkinit(rtk.get(), &o);
    EXPECT_EQ(rtk->initmode, PMODE_STATIC_START);
    EXPECT_EQ(rtk->opt.posmode, PMODE_STATIC_START);
    EXPECT_FLOAT_EQ(rtk->sol.thres, 2.5f);
    EXPECT_EQ(rtk->sol.stat, 0);
    EXPECT_EQ(rtk->basepos[5], 0.0);
    EXPECT_EQ(rtk->tt, 0.0);
    EXPECT_EQ(rtk->msglen, 0);
    EXPECT_EQ(rtk->msgbuf[MAXERRMSG - 1], 0);
    EXPECT_EQ(rtk->fixcount, 0);
    EXPECT_EQ(rtk->held, 0);
    EXPECT_EQ(rtk->arexclsat, 0);
    EXPECT_EQ(rtk->arpairs, 0);
    EXPECT_EQ(rtk->epochcount, 0);
    EXPECT_EQ(rtk->nsavedbase, 0);
    EXPECT_EQ(rtk->satstat[MAXSAT - 1].lock[3], 0);
    EXPECT_EQ(rtk->satstat[0].phlast[1][3], 0.0);
    EXPECT_EQ(rtk->ambfix[MAXSAT - 1].pairflag[MAXSAT - 1], 0);
    rtkfree(rtk.get());
    EXPECT_EQ(rtk->x, nullptr);
    EXPECT_EQ(rtk->P, nullptr);
    EXPECT_EQ(rtk->xfix, nullptr);
    EXPECT_EQ(rtk->Pfix, nullptr);
    EXPECT_EQ(rtk->nx, 0);
    EXPECT_EQ(rtk->na, 0);
    rtkfree(rtk.get());  // a second release is harmless
}

TEST(ErrMsg, PrefixCutAndFullBuffer) {
    auto rtk = std::make_unique<rtkctr>();
    prcopt o = prcopt_default;
    rtkinit(rtk.get(), &o);
    const double ep[] = {2020, 6, 25, 13, 5, 9.126};
    rtk->sol.time = epoch2time(ep);

    errmsg(rtk.get(), "slip sat=%d\n", 12);
    EXPECT_STREQ(rtk->msgbuf, "13:05:09.13: slip sat=12\n");
    int first = rtk->msglen;
    EXPECT_EQ(first, 25);

    // a long message is cut to one line of 383 bytes
    std::string big(1000, 'x');
    errmsg(rtk.get(), "%s", big.c_str());
    EXPECT_EQ(rtk->msglen, first + MAXERRLINE - 1);
    EXPECT_EQ(std::string(rtk->msgbuf + first, 14), "13:05:09.13: x");

    // fill up: the last line is stored in part, then nothing more
    while (rtk->msglen + MAXERRLINE - 1 <= MAXERRMSG) errmsg(rtk.get(), "%s", big.c_str());
    int room = MAXERRMSG - rtk->msglen;
    ASSERT_GT(room, 0);
    errmsg(rtk.get(), "%s", big.c_str());
    EXPECT_EQ(rtk->msglen, MAXERRMSG);
    EXPECT_EQ(rtk->msgbuf[MAXERRMSG - 1], 'x');
    errmsg(rtk.get(), "more\n");
    EXPECT_EQ(rtk->msglen, MAXERRMSG);
    rtkfree(rtk.get());
}
