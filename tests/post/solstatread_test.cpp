// Solution status reader: records written by our status output read back,
// file naming, sorting, time screening and bad lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/rtkstate.h"
#include "core/satellite.h"
#include "post/solread.h"
#include "engine/solstat.h"
#include "post/solstatread.h"
#include "core/timesys.h"
#include "tmpdir_fixture.h"

namespace {

// Status records (level 2) of a single point engine state at time tow of
// week 2112: G05 (SNR snr in 0.001 dB-Hz) and R01, first frequency.
std::string status_records(double tow, int snr) {
    prcopt opt = prcopt_default;
    opt.posmode = PMODE_SINGLE;
    opt.nfreq = 2;
    auto rtk = std::make_unique<rtkctr>();
    rtkinit(rtk.get(), &opt);
    rtk->sol.time = gpst2time(2112, tow);
    rtk->sol.stat = SOLQ_SINGLE;
    rtk->sol.rr[0] = 3582104.8, rtk->sol.rr[1] = 532590.17, rtk->sol.rr[2] = 5232755.2;
    satstatrec& g = rtk->satstat[4];
    g.spvalid = 1;
    g.azel[0] = PI / 2, g.azel[1] = PI / 4;
    g.coderes[0] = 0.1234, g.phaseres[0] = -0.005, g.ddvalid[0] = 1, g.snrrov[0] = snr;
    g.fixflag[0] = 2, g.slip[0] = 1, g.lock[0] = 12, g.outage[0] = 3, g.slipcount[0] = 4;
    g.rejcount[0] = 5;
    rtk->satstat[satno(SYS_GLO, 1) - 1].spvalid = 1;
    std::vector<char> buf(MAXSOLSTAT + 1);
    std::string s(buf.data(), rtkoutstat(rtk.get(), 2, buf.data()));
    rtkfree(rtk.get());
    return s;
}

class SolStatRead : public TmpDirTest {};

}  // namespace

// Records of two epochs in two files (later one first) come back sorted
// with their values: angles in radians, SNR in 0.001 dB-Hz, flags = fix +
// slip x 8 + valid x 32. A ".pos" path gets ".stat" appended, a ".stat"
// path is used as given. The same file's "$POS" records read as solutions.
TEST_F(SolStatRead, RoundTripAndNaming) {
    std::string late = write("late.pos.stat", status_records(345630.0, 38250));
    std::string early = write("early.stat", status_records(345600.0, 45000));
    std::string latepos = dir + "/late.pos";
    const char* files[] = {latepos.c_str(), early.c_str()};
    solstatbuf buf{};
    ASSERT_EQ(readsolstat(files, 2, &buf), 1);
    ASSERT_EQ(buf.n, 4);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(timediff(buf.data[i].time, gpst2time(2112, 345600.0)), 0.0);
        EXPECT_EQ(timediff(buf.data[i + 2].time, gpst2time(2112, 345630.0)), 0.0);
    }
    const solstatrec* g[2] = {};
    const solstatrec* r01 = nullptr;
    for (int i = 0; i < 4; i++) {
        const solstatrec& r = buf.data[i];
        if (r.sat == 5) g[i / 2] = &r;
        if (r.sat == satno(SYS_GLO, 1)) r01 = &r;
    }
    ASSERT_TRUE(g[0] && g[1] && r01);
    EXPECT_EQ(g[0]->frq, 1);
    EXPECT_NEAR(g[0]->az, PI / 2, 1e-6);
    EXPECT_NEAR(g[0]->el, PI / 4, 1e-6);
    EXPECT_FLOAT_EQ(g[0]->resp, 0.1234f);
    EXPECT_FLOAT_EQ(g[0]->resc, -0.005f);
    EXPECT_EQ(g[0]->flag, 2 + 8 + 32);
    EXPECT_EQ(g[0]->snr, 45000);
    EXPECT_EQ(g[0]->lock, 12);
    EXPECT_EQ(g[0]->outc, 3);
    EXPECT_EQ(g[0]->slipc, 4);
    EXPECT_EQ(g[0]->rejc, 5);
    EXPECT_EQ(g[1]->snr, 38000);  // 38.25 dB-Hz is written as "38"
    EXPECT_EQ(r01->flag, 0);
    freesolstatbuf(&buf);
    EXPECT_EQ(buf.n, 0);

    const char* pos[] = {late.c_str()};
    solbuf sols{};
    ASSERT_EQ(readsol(pos, 1, &sols), 1);
    ASSERT_EQ(sols.n, 1);
    EXPECT_DOUBLE_EQ(sols.data[0].rr[1], 532590.17);
    EXPECT_EQ(sols.data[0].stat, SOLQ_SINGLE);
    freesolbuf(&sols);
}

// Short lines and unknown satellites are skipped; an interval of 30 s keeps
// only the times on a multiple of 30 s; nothing read gives 0.
TEST_F(SolStatRead, BadLinesAndScreening) {
    std::string f = write(
        "bad.stat",
        "$SAT,2112,345600.000,G05,1,90.0,45.0,0.1,0.2,1,45,2,1,12,3\n"           // 14 fields
        "$SAT,2112,345600.000,X99,1,90.0,45.0,0.1,0.2,1,45,2,1,12,3,4,5\n"       // bad id
        "$SAT,2112,345615.000,G07,1,90.0,45.0,0.1,0.2,1,45,2,1,12,3,4\n"         // 15 fields
        "$SAT,2112,345630.000,G08,1,90.0,45.0,0.1,0.2,1,45,2,1,12,3,4,5\n"
        "$POS,2112,345630.000,5,1.0,2.0,3.0,0,0,0\n");
    const char* files[] = {f.c_str()};
    solstatbuf buf{};
    ASSERT_EQ(readsolstat(files, 1, &buf), 1);
    ASSERT_EQ(buf.n, 2);
    EXPECT_EQ(buf.data[0].sat, 7);
    EXPECT_EQ(buf.data[0].rejc, 0);
    freesolstatbuf(&buf);
    ASSERT_EQ(readsolstatt(files, 1, {}, {}, 30.0, &buf), 1);
    ASSERT_EQ(buf.n, 1);
    EXPECT_EQ(buf.data[0].sat, 8);
    freesolstatbuf(&buf);
    std::string missing = dir + "/none";
    const char* nofile[] = {missing.c_str()};
    EXPECT_EQ(readsolstat(nofile, 1, &buf), 0);
}
