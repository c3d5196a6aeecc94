// Solution status records of hand-made engine states against lines worked
// out from the record formats, and the status file's lifecycle: opening,
// quality-0 epochs, the day change with and without day keywords, closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/options.h"
#include "engine/rtkstate.h"
#include "core/satellite.h"
#include "engine/solstat.h"
#include "core/timesys.h"
#include "core/trace.h"
#include "tmpdir_fixture.h"

namespace {

constexpr double CLK_M = 299.792458;  // metres of light time in 1 us

// An engine state of the options, its solution at week 2240, 345600.5 s,
// position on the equator at longitude 0 (east = y, north = z, up = x).
struct State {
    std::unique_ptr<rtkctr> rtk = std::make_unique<rtkctr>();
    explicit State(const prcopt& opt, int stat) {
        rtkinit(rtk.get(), &opt);
        rtk->sol.time = gpst2time(2240, 345600.5);
        rtk->sol.stat = static_cast<uint8_t>(stat);
        rtk->sol.rr[0] = 6378137.0;
    }
    ~State() { rtkfree(rtk.get()); }
    satstatrec& sat(int s) { return rtk->satstat[s - 1]; }
    double& P(int i) { return rtk->P[i + i * rtk->nx]; }
    double& Pfix(int i) { return rtk->Pfix[i + i * rtk->na]; }
    std::string out(int level) {
        std::vector<char> buf(MAXSOLSTAT + 1);
        int n = rtkoutstat(rtk.get(), level, buf.data());
        return std::string(buf.data(), n);
    }
};

const int R01 = satno(SYS_GLO, 1);

// Satellite records shared by the cases: G05 and R01 valid, G08 not.
void satellites(State& st) {
    satstatrec& g = st.sat(5);
    g.spvalid = 1;
    g.azel[0] = PI / 2, g.azel[1] = PI / 4;
    g.coderes[0] = 0.1234, g.phaseres[0] = -0.005, g.ddvalid[0] = 1, g.snrrov[0] = 45000;
    g.fixflag[0] = 2, g.slip[0] = 0xC1, g.lock[0] = 12, g.outage[0] = 3, g.slipcount[0] = 4;
    g.rejcount[0] = 5, g.chanbias[0] = 0.12345;
    g.coderes[1] = -0.25, g.phaseres[1] = 0.0125, g.snrrov[1] = 38000, g.fixflag[1] = 1;
    g.slip[1] = 2, g.lock[1] = -3, g.slipcount[1] = 7;
    satstatrec& r = st.sat(R01);
    r.spvalid = 1;
    r.azel[0] = PI, r.azel[1] = PI / 6;
    satstatrec& n = st.sat(8);  // not used in the single point solution
    n.azel[1] = 1.0, n.coderes[0] = 9.0;
}

const char* const SINGLE =
    "$POS,2240,345600.500,5,6378137.0000,0.0000,0.0000,0.0000,0.0000,0.0000\n"
    "$VELACC,2240,345600.500,5,1.2500,-2.0000,0.5000,0.00000,0.00000,0.00000,0.0000,0.0000,"
    "0.0000,0.00000,0.00000,0.00000\n"
    "$CLK,2240,345600.500,5,1,1500.000,2.000,-3.000,0.000,0.000,0.000\n";
const char* const SINGLE_SAT =
    "$SAT,2240,345600.500,G05,1,90.0,45.0,0.1234,-0.0050,1,45,2,1,12,3,4,5,0.00,0.000000,"
    "0.12345\n"
    "$SAT,2240,345600.500,R01,1,180.0,30.0,0.0000,0.0000,0,0,0,0,0,0,0,0,0.00,0.000000,"
    "0.00000\n";

void single_state(State& st) {
    double* rr = st.rtk->sol.rr;
    rr[3] = 0.5, rr[4] = 1.25, rr[5] = -2.0;
    double* dtr = st.rtk->sol.dtr;
    dtr[0] = 1.5e-6, dtr[1] = 2e-9, dtr[2] = -3e-9;
    satellites(st);
}

prcopt single_opt() {
    prcopt o = prcopt_default;
    o.posmode = PMODE_SINGLE;
    o.nfreq = 2;
    return o;
}

}  // namespace

// Single mode: position with three zeros, the velocity in east/north/up
// and nine zeros, clocks in ns; at level 2 one frequency per valid
// satellite; quality 0 or level 0 gives nothing.
TEST(SolStat, SingleModeRecords) {
    State st(single_opt(), SOLQ_SINGLE);
    single_state(st);
    EXPECT_EQ(st.out(1), SINGLE);
    EXPECT_EQ(st.out(2), std::string(SINGLE) + SINGLE_SAT);
    EXPECT_EQ(st.out(0), "");
    st.rtk->sol.stat = SOLQ_NONE;
    EXPECT_EQ(st.out(2), "");
}

// The records print the time of week with 3 decimals: a solution 0.35 ms
// before the end of week 2240 is at 0.000 s of week 2241 (as in the
// solution file), never at 604800.000 s of week 2240; 0.6 ms before it is
// still 604799.999 s.
TEST(SolStat, SolutionAtTheWeekEndIsTheNextWeeksStart) {
    const struct {
        double tow;
        const char* pos;
    } cases[] = {
        {604799.99965, "$POS,2241,0.000,5,"},
        {604799.9994, "$POS,2240,604799.999,5,"},
    };
    for (const auto& c : cases) {
        State st(single_opt(), SOLQ_SINGLE);
        single_state(st);
        st.rtk->sol.time = gpst2time(2240, c.tow);
        std::string out = st.out(2);
        EXPECT_EQ(out.rfind(c.pos, 0), 0u) << out;
        const std::string week_tow = std::string(c.pos).substr(5, std::strlen(c.pos) - 7);
        for (const char* rec : {"$VELACC,", "$CLK,", "$SAT,"}) {
            EXPECT_NE(out.find(rec + week_tow), std::string::npos) << rec << "\n" << out;
        }
    }
}

// Relative kinematic with dynamics, estimated ionosphere and troposphere
// and GLONASS bias calibration, two frequencies. Indexes worked out by hand:
// position 0-8, ionosphere 9-212, troposphere 213/214 (+ 2 unused), bias
// 215/216, ambiguities from 217 (frequency 2 from 421).
TEST(SolStat, RelativeModeRecords) {
    prcopt o = prcopt_default;
    o.posmode = PMODE_KINEMA;
    o.nfreq = 2;
    o.dynamics = 1;
    o.ionoopt = IONOOPT_EST;
    o.tropopt = TROPOPT_EST;
    o.gloarmode = GLO_ARMODE_AUTOCAL;
    State st(o, SOLQ_FLOAT);
    ASSERT_EQ(st.rtk->nx, 625);
    ASSERT_EQ(st.rtk->na, 217);
    satellites(st);
    double* x = st.rtk->x;
    double* xf = st.rtk->xfix;
    const double xs[] = {6378137.1234, 1.5, -2.25, 1, 2, 3, 0.1, 0.2, 0.3};
    const double xfs[] = {6378137.1, 1.4, -2.2, 4, 5, 6, 0.4, 0.5, 0.6};
    for (int i = 0; i < 9; i++) x[i] = xs[i], xf[i] = xfs[i];
    x[13] = 0.75, xf[13] = 0.5;   // ionosphere G05
    x[41] = -1.25;                // ionosphere R01
    x[213] = 2.3456, xf[213] = 2.3, x[214] = 2.1, xf[214] = 2.0;
    x[215] = 0.123, xf[215] = 0.1, x[216] = -0.456, xf[216] = -0.4;
    x[221] = 12.25, st.P(221) = 0.0025;  // G05 L1 ambiguity
    x[425] = -3.5, st.P(425) = 1e-6;     // G05 L2
    const std::string states =
        "$POS,2240,345600.500,2,6378137.1234,1.5000,-2.2500,6378137.1000,1.4000,-2.2000\n"
        "$VELACC,2240,345600.500,2,2.0000,3.0000,1.0000,0.20000,0.30000,0.10000,5.0000,6.0000,"
        "4.0000,0.50000,0.60000,0.40000\n"
        "$CLK,2240,345600.500,2,1,0.000,0.000,0.000,0.000,0.000,0.000\n"
        "$ION,2240,345600.500,2,G05,90.0,45.0,0.7500,0.5000\n"
        "$ION,2240,345600.500,2,R01,180.0,30.0,-1.2500,0.0000\n"
        "$TROP,2240,345600.500,2,1,2.3456,2.3000\n"
        "$TROP,2240,345600.500,2,2,2.1000,2.0000\n"
        "$HWBIAS,2240,345600.500,2,1,0.1230,0.1000\n"
        "$HWBIAS,2240,345600.500,2,2,-0.4560,-0.4000\n";
    const std::string sats =
        "$SAT,2240,345600.500,G05,1,90.0,45.0,0.1234,-0.0050,1,45,2,1,12,3,4,5,12.25,0.002500,"
        "0.12345\n"
        "$SAT,2240,345600.500,G05,2,90.0,45.0,-0.2500,0.0125,0,38,1,2,-3,0,7,0,-3.50,0.000001,"
        "0.00000\n"
        "$SAT,2240,345600.500,R01,1,180.0,30.0,0.0000,0.0000,0,0,0,0,0,0,0,0,0.00,0.000000,"
        "0.00000\n"
        "$SAT,2240,345600.500,R01,2,180.0,30.0,0.0000,0.0000,0,0,0,0,0,0,0,0,0.00,0.000000,"
        "0.00000\n";
    EXPECT_EQ(st.out(1), states);
    EXPECT_EQ(st.out(2), states + sats);

    // without fixed states every fixed field is 0
    st.rtk->na = 0;
    std::string s = st.out(1);
    EXPECT_NE(s.find("$POS,2240,345600.500,2,6378137.1234,1.5000,-2.2500,0.0000,0.0000,0.0000\n"),
              std::string::npos) << s;
    EXPECT_NE(s.find(",0.20000,0.30000,0.10000,0.0000,0.0000,0.0000,0.00000,0.00000,0.00000\n"),
              std::string::npos) << s;
    EXPECT_NE(s.find("G05,90.0,45.0,0.7500,0.0000\n"), std::string::npos) << s;
    EXPECT_NE(s.find("$TROP,2240,345600.500,2,2,2.1000,0.0000\n"), std::string::npos) << s;
    EXPECT_NE(s.find("$HWBIAS,2240,345600.500,2,2,-0.4560,0.0000\n"), std::string::npos) << s;

    // without dynamics: the solution velocity and nine zeros; no estimated
    // atmosphere or bias: only $POS, $VELACC, $CLK; ionosphere-free: one frequency
    State plain([] {
        prcopt p = prcopt_default;
        p.posmode = PMODE_STATIC;
        p.nfreq = 2;
        p.ionoopt = IONOOPT_IFLC;
        p.dynamics = 0;
        return p;
    }(), SOLQ_FIX);
    plain.rtk->sol.rr[4] = 1.25;
    satellites(plain);
    s = plain.out(2);
    EXPECT_NE(s.find("$VELACC,2240,345600.500,1,1.2500,0.0000,0.0000,0.00000,0.00000,0.00000,"
                     "0.0000,0.0000,0.0000,0.00000,0.00000,0.00000\n"),
              std::string::npos) << s;
    for (const char* tag : {"$ION", "$TROP", "$HWBIAS", ",2,90.0"}) {
        EXPECT_EQ(s.find(tag), std::string::npos) << tag;
    }
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 5);
}

// PPP float without dynamics, estimated gradients and ionosphere: standard
// deviations beside the states, clocks in ns, no $VELACC, no $ION for a
// satellite whose float state is 0. Layout: position 0-2, clocks 3-8,
// troposphere 9-11, ionosphere 12-215, ambiguities from 216 (L2 from 420).
TEST(SolStat, PppRecords) {
    prcopt o = prcopt_default;
    o.posmode = PMODE_PPP_KINEMA;
    o.nfreq = 2;
    o.dynamics = 0;
    o.ionoopt = IONOOPT_EST;
    o.tropopt = TROPOPT_ESTG;
    State st(o, SOLQ_PPP);
    ASSERT_EQ(st.rtk->nx, 624);
    satellites(st);
    double* x = st.rtk->x;
    x[0] = 6378137.5, x[1] = 2.0, x[2] = -1.0;
    st.P(0) = 0.04, st.P(1) = 0.09, st.P(2) = 0.16;
    x[3] = CLK_M, x[4] = -0.1 * CLK_M, x[6] = 0.01 * CLK_M;
    st.P(3) = std::pow(0.001 * CLK_M, 2), st.P(4) = std::pow(0.002 * CLK_M, 2), st.P(6) = -1.0;
    x[9] = 2.4, st.P(9) = 1e-4;
    x[10] = 0.00123, x[11] = -0.00045, st.P(10) = 1e-8, st.P(11) = 4e-8;
    x[16] = 1.5, st.P(16) = 0.25;  // ionosphere G05; R01's (44) stays 0
    x[220] = 7.0, st.P(220) = 0.01;
    const std::string states =
        "$POS,2240,345600.500,6,6378137.5000,2.0000,-1.0000,0.2000,0.3000,0.4000\n"
        "$CLK,2240,345600.500,6,1,1000.000,-100.000,0.000,10.000,1.000,2.000,0.000,0.000\n"
        "$TROP,2240,345600.500,6,1,2.4000,0.0100\n"
        "$TRPG,2240,345600.500,6,1,0.00123,-0.00045,0.00010,0.00020\n"
        "$ION,2240,345600.500,6,G05,90.0,45.0,1.5000,0.5000\n";
    EXPECT_EQ(st.out(1), states);
    std::vector<char> buf(MAXSOLSTAT + 1);
    EXPECT_EQ(std::string(buf.data(), pppoutstat(st.rtk.get(), buf.data())), states);
    std::string s = st.out(2);
    EXPECT_NE(s.find("$SAT,2240,345600.500,G05,1,90.0,45.0,0.1234,-0.0050,1,45,2,1,12,3,4,5,"
                     "7.00,0.010000,0.12345\n"),
              std::string::npos) << s;
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 5 + 4);

    // a fixed solution reports the fixed states
    st.rtk->sol.stat = SOLQ_FIX;
    st.rtk->xfix[0] = 6378137.25, st.Pfix(0) = 0.0001;
    st.rtk->xfix[16] = 1.25;
    s = st.out(1);
    EXPECT_EQ(s.rfind("$POS,2240,345600.500,1,6378137.2500,0.0000,0.0000,0.0100,0.0000,0.0000\n",
                      0), 0u) << s;
    EXPECT_NE(s.find("$ION,2240,345600.500,1,G05,90.0,45.0,1.2500,0.0000\n"), std::string::npos);

    // with dynamics: $VELACC of the float states, clocks from 9; zenith
    // delay only: no $TRPG
    o.dynamics = 1;
    o.tropopt = TROPOPT_EST;
    o.ionoopt = IONOOPT_BRDC;
    State dyn(o, SOLQ_PPP);
    const double v[] = {1, 2, 3, 0.1, 0.2, 0.3};
    for (int i = 0; i < 6; i++) dyn.rtk->x[3 + i] = v[i];
    dyn.rtk->x[9] = CLK_M;
    dyn.rtk->x[15] = 2.5;
    EXPECT_EQ(dyn.out(1),
              "$POS,2240,345600.500,6,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000\n"
              "$VELACC,2240,345600.500,6,2.0000,3.0000,1.0000,0.20000,0.30000,0.10000,0.0000,"
              "0.0000,0.0000,0.00000,0.00000,0.00000\n"
              "$CLK,2240,345600.500,6,1,1000.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000\n"
              "$TROP,2240,345600.500,6,1,2.5000,0.0000\n");
}

// Every satellite on four frequencies at level 2 exceeds the buffer:
// rtkoutstat stops at the last whole record that fits.
TEST(SolStat, BufferHoldsWholeRecordsOnly) {
    prcopt o = prcopt_default;
    o.posmode = PMODE_KINEMA;
    o.nfreq = 4;
    State st(o, SOLQ_FLOAT);
    for (int s = 1; s <= MAXSAT; s++) st.sat(s).spvalid = 1;
    std::vector<char> buf(MAXSOLSTAT);
    int n = rtkoutstat(st.rtk.get(), 2, buf.data());
    ASSERT_GT(n, MAXSOLSTAT - 200);
    ASSERT_LE(n, MAXSOLSTAT);
    EXPECT_EQ(buf[n - 1], '\n');
}

namespace {

void set_utc(double y, double mo, double d, double h) {
    const double ep[6] = {y, mo, d, h, 0, 0};
    timeset(epoch2time(ep));
}

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class SolStatFile : public TmpDirTest {
protected:
    void TearDown() override {
        rtkclosestat();
        timereset();
        TmpDirTest::TearDown();
    }
};

}  // namespace

// Opening: level 0 opens nothing, a file that cannot be created gives 0,
// an existing file is truncated; quality 0 writes nothing; after closing
// nothing more is written.
TEST_F(SolStatFile, OpenWriteClose) {
    State st(single_opt(), SOLQ_SINGLE);
    single_state(st);
    std::string p = write("out.stat", "old text\n");
    EXPECT_EQ(rtkopenstat(p.c_str(), 0), 0);
    EXPECT_EQ(slurp(p), "old text\n");
    EXPECT_EQ(rtkopenstat((dir + "/missing/out.stat").c_str(), 1), 0);

    ASSERT_EQ(rtkopenstat(p.c_str(), 2), 1);
    outsolstat(st.rtk.get());
    st.rtk->sol.stat = SOLQ_NONE;
    outsolstat(st.rtk.get());
    st.rtk->sol.stat = SOLQ_SINGLE;
    rtkclosestat();
    outsolstat(st.rtk.get());
    EXPECT_EQ(slurp(p), std::string(SINGLE) + SINGLE_SAT);
}

// The trace lines of opening name the template and the level, and the
// path that could not be created.
TEST_F(SolStatFile, OpenTraceLines) {
    std::string log = path("stat.trace"), p = path("out.stat");
    std::string missing = dir + "/missing/out.stat";
    traceopen(log.c_str());
    tracelevel(3);
    EXPECT_EQ(rtkopenstat(p.c_str(), 2), 1);
    EXPECT_EQ(rtkopenstat(missing.c_str(), 1), 0);
    tracelevel(0);
    traceclose();
    rtkclosestat();
    std::string t = slurp(log);
    EXPECT_NE(t.find("3 rtkopenstat: file=" + p + " level=2\n"), std::string::npos) << t;
    EXPECT_NE(t.find("3 rtkopenstat: file=" + missing + " level=1\n"), std::string::npos) << t;
    EXPECT_NE(t.find("1 rtkopenstat: file open error path=" + missing + "\n"), std::string::npos)
        << t;
}

// A change of the GPS day of the wall clock moves to a new file only when
// the expanded name changes: a template with the day of week does, one
// without keywords or with only the year keeps (and never truncates) its file.
TEST_F(SolStatFile, DayChange) {
    State st(single_opt(), SOLQ_SINGLE);
    single_state(st);
    struct Case {
        const char* tmpl;
        const char* first;   // file of Tuesday 2023-01-10 (GPS day 2)
        const char* second;  // file of Wednesday (day 3)
    };
    const Case cases[] = {
        {"day%D.stat", "day2.stat", "day3.stat"},
        {"plain.stat", "plain.stat", "plain.stat"},
        {"year%Y.stat", "year2023.stat", "year2023.stat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        std::string first = path(c.first), second = path(c.second);
        set_utc(2023, 1, 10, 12);
        ASSERT_EQ(rtkopenstat((dir + "/" + c.tmpl).c_str(), 1), 1);
        outsolstat(st.rtk.get());
        set_utc(2023, 1, 11, 12);
        outsolstat(st.rtk.get());
        rtkclosestat();
        if (first == second) {
            EXPECT_EQ(slurp(first), std::string(SINGLE) + SINGLE);
        } else {
            EXPECT_EQ(slurp(first), SINGLE);
            EXPECT_EQ(slurp(second), SINGLE);
        }
    }
}
