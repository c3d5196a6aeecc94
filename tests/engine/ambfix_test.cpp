// Ambiguity resolution and fix-and-hold on hand-made engine states: pair
// selection, the ratio test and its threshold, the fixed solution against a
// Kalman update with the fixed double differences as exact measurements,
// the full fixed state, and the hold with its bias transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ambfix.h"
#include "core/matrix.h"

namespace {

using vec = std::vector<double>;

const double LAM[2] = {0.19029367, 0.24421021};  // GPS L1, L2 wavelengths (m)
const double POS[3] = {100.0, -50.0, 20.0};       // true non-ambiguity states (m)

// True single-differenced integer ambiguity of satellite s on frequency f.
int truth_N(int s, int f) { return 3 * s - 11 * f + 40; }

// Kinematic, two frequencies, no estimated ionosphere or troposphere, no
// GLONASS hardware bias: three non-ambiguity states.
prcopt base_opt() {
    prcopt o = prcopt_default;
    o.posmode = PMODE_KINEMA;
    o.nfreq = 2;
    o.ionoopt = IONOOPT_BRDC;
    o.tropopt = TROPOPT_SAAS;
    o.dynamics = 0;
    o.gloarmode = GLO_ARMODE_OFF;
    o.armode = ARMODE_CONT;
    o.bdsarmode = 1;
    o.minfixsats = 4;
    o.arthres[0] = 3.0;
    o.arthres[5] = o.arthres[6] = 3.0;
    o.arelmask = 0.0;
    o.elmaskhold = 0.0;
    return o;
}

struct State {
    rtkctr rtk;
    explicit State(const prcopt& o) { rtkinit(&rtk, &o); }
    ~State() { rtkfree(&rtk); }
    int amb(int s, int f) const { return ambidx(&rtk.opt, s, f); }
    satstatrec& ss(int s) { return rtk.satstat[s - 1]; }
    std::string msgs() const { return std::string(rtk.msgbuf, rtk.msglen); }
    // A tracked satellite on frequencies 0..nf-1 with ambiguity value x0+f
    // (x0 must not be 0).
    void add(int s, int nf, double el, double x0 = 10.0) {
        satstatrec& t = ss(s);
        t.sys = (uint8_t)satsys(s, nullptr);
        t.azel[1] = el;
        for (int f = 0; f < nf; f++) {
            t.ddvalid[f] = 1;
            t.lock[f] = 5;
            rtk.x[amb(s, f)] = x0 + f;
        }
    }
};

std::unique_ptr<State> make_state(const prcopt& o) { return std::make_unique<State>(o); }

// A float solution of satellites sats on two frequencies with realistic
// correlations: the errors come from three position sources (1 cm) seen by
// each ambiguity through its line of sight (u/lambda) and one independent
// source (0.02 cycles) per ambiguity; P = M diag(var) M'. The float state is
// truth + M w for fixed small w, and every single-differenced ambiguity
// carries a common offset per system and frequency, which double
// differences cancel.
void make_float(State& st, const std::vector<int>& sats, bool exact = false) {
    rtkctr& r = st.rtk;
    const int nx = r.nx, ns = (int)sats.size(), nsrc = 3 + 2 * ns;
    vec M((size_t)nx * nsrc, 0.0), var(nsrc), w(nsrc);
    for (int i = 0; i < 3; i++) {
        M[i + i * nx] = 1.0;
        var[i] = 1e-4;
    }
    w[0] = 0.008, w[1] = -0.005, w[2] = 0.006;
    for (int i = 0; i < 3; i++) r.x[i] = POS[i] + (exact ? 0.0 : w[i]);
    for (int k = 0; k < ns; k++) {
        const int s = sats[k];
        st.add(s, 2, 0.6);
        const double az = 0.9 * s, el = 0.25 + (s % 6) * 0.25;
        const double u[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                             std::sin(el)};
        const bool gal = satsys(s, nullptr) == SYS_GAL;
        for (int f = 0; f < 2; f++) {
            const int a = st.amb(s, f), c = 3 + 2 * k + f;
            double e = 0.0;
            for (int i = 0; i < 3; i++) {
                M[a + i * nx] = u[i] / LAM[f];
                e += u[i] / LAM[f] * w[i];
            }
            M[a + c * nx] = 1.0;
            var[c] = 4e-4;
            w[c] = 0.015 * std::sin(1.0 + c);
            const double offset = (gal ? -0.27 : 0.3) + 0.1 * f;
            r.x[a] = truth_N(s, f) + (exact ? 0.0 : offset + e + w[c]);
        }
    }
    vec MS(M);
    for (int c = 0; c < nsrc; c++) {
        for (int i = 0; i < nx; i++) MS[i + (size_t)c * nx] *= var[c];
    }
    matmul("NT", nx, nx, nsrc, MS.data(), M.data(), r.P);
}

const std::vector<int> GPS_GAL = {2, 7, 15, 24, 63, 70, 71};

struct Pair {
    int ref, sat, f;
};

// Pairs of that set in the order of the selection: per system group, then
// per frequency, the lowest satellite as reference.
std::vector<Pair> expected_pairs() {
    std::vector<Pair> p;
    for (const std::vector<int>& g : {std::vector<int>{2, 7, 15, 24}, std::vector<int>{63, 70, 71}}) {
        for (int f = 0; f < 2; f++) {
            for (size_t i = 1; i < g.size(); i++) p.push_back({g[0], g[i], f});
        }
    }
    return p;
}

}  // namespace

// Eligibility of references and partners, system groups and switches.
TEST(Ddidx, FlagsAndPairs) {
    struct Case {
        int gps, glo, sbs, bds;
        // expected fixflag on frequency 0 of the satellites listed below
        std::vector<int> flags;
        std::vector<std::pair<int, int>> pairs;
    };
    // GPS: 3 low, 5 ok, 9 lock < 0, 12 half cycle, 17 ok, 20 no valid double
    // difference, 25 ambiguity not initialised; SBAS 170 ok; GLONASS 40 ok
    // and 41 low; Galileo 61, 62 low; BeiDou 110, 111 ok; QZSS 97 alone.
    const std::vector<int> sats = {3, 5, 9, 12, 17, 20, 25, 170, 40, 41, 61, 62, 110, 111, 97};
    const Case cases[] = {
        {1, 1, 1, 1, {1, 2, 1, 1, 2, 0, 0, 2, 1, 1, 1, 1, 2, 2, 1}, {{5, 17}, {5, 170}, {110, 111}}},
        // SBAS kept out of the pairs: untouched
        {1, 1, 0, 1, {1, 2, 1, 1, 2, 0, 0, 0, 1, 1, 1, 1, 2, 2, 1}, {{5, 17}, {110, 111}}},
        // GPS group barred: every active one there is float; BeiDou barred too
        {0, 1, 1, 0, {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gps << c.sbs << c.bds);
        prcopt o = base_opt();
        o.arelmask = 0.2;
        o.bdsarmode = c.bds;
        auto st = make_state(o);
        for (int s : sats) st->add(s, 1, 0.5);
        for (int s : {3, 41, 61, 62}) st->ss(s).azel[1] = 0.1;
        st->ss(9).lock[0] = -1;
        st->ss(12).slip[0] = 2;
        st->ss(20).ddvalid[0] = 0;
        st->rtk.x[st->amb(25, 0)] = 0.0;
        for (int f = 1; f < NFREQ; f++) st->ss(5).fixflag[f] = 3;  // cleared on all slots

        std::vector<int> ix(2 * st->rtk.nx);
        const int nb = ddidx(&st->rtk, ix.data(), c.gps, c.glo, c.sbs);
        ASSERT_EQ(nb, (int)c.pairs.size());
        for (size_t i = 0; i < sats.size(); i++) {
            EXPECT_EQ(st->ss(sats[i]).fixflag[0], c.flags[i]) << "sat " << sats[i];
        }
        for (int f = 1; f < NFREQ; f++) EXPECT_EQ(st->ss(5).fixflag[f], 0);
        for (int k = 0; k < nb; k++) {
            EXPECT_EQ(ix[2 * k], st->amb(c.pairs[k].first, 0));
            EXPECT_EQ(ix[2 * k + 1], st->amb(c.pairs[k].second, 0));
        }
    }
}

// With SBAS kept out, an SBAS satellite can still be the reference when no
// GPS satellite is eligible; its group then gives no pair.
TEST(Ddidx, SbasReferenceWithoutPartners) {
    prcopt o = base_opt();
    o.arelmask = 0.2;
    auto st = make_state(o);
    for (int s : {4, 170, 180}) st->add(s, 1, 0.5);
    st->ss(4).azel[1] = 0.1;
    std::vector<int> ix(2 * st->rtk.nx);
    EXPECT_EQ(ddidx(&st->rtk, ix.data(), 1, 1, 0), 0);
    EXPECT_EQ(st->ss(4).fixflag[0], 1);
    EXPECT_EQ(st->ss(170).fixflag[0], 1);
    EXPECT_EQ(st->ss(180).fixflag[0], 0);
}

// A float solution near the integers is fixed: the fixed double differences
// are the true ones, the fixed non-ambiguity states equal a Kalman update of
// the float filter with those double differences as exact measurements and
// lie nearer the truth, and x and P are not changed.
TEST(ResambLambda, FixesNearIntegerFloat) {
    auto st = make_state(base_opt());
    make_float(*st, GPS_GAL);
    rtkctr& r = st->rtk;
    const int nx = r.nx, na = r.na;
    const vec x0(r.x, r.x + nx), P0(r.P, r.P + (size_t)nx * nx);
    const auto pairs = expected_pairs();
    const int nb = (int)pairs.size();

    vec bias(nx), xa(nx);
    ASSERT_EQ(resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1), nb);
    EXPECT_EQ(r.arpairs, nb);
    EXPECT_GT(r.sol.ratio, 3.0f);
    EXPECT_EQ(r.sol.thres, 3.0f);
    EXPECT_EQ(r.msglen, 0) << st->msgs();
    EXPECT_EQ(vec(r.x, r.x + nx), x0);
    EXPECT_EQ(vec(r.P, r.P + (size_t)nx * nx), P0);
    for (int s : GPS_GAL) EXPECT_EQ(st->ss(s).fixflag[0] * 10 + st->ss(s).fixflag[1], 22);

    // reference: filter() with H the double-difference rows, v = b - y
    vec H((size_t)nx * nb, 0.0), v(nb), R((size_t)nb * nb, 0.0);
    for (int k = 0; k < nb; k++) {
        const Pair& q = pairs[k];
        const int ir = st->amb(q.ref, q.f), ip = st->amb(q.sat, q.f);
        EXPECT_EQ(bias[k], truth_N(q.ref, q.f) - truth_N(q.sat, q.f)) << k;
        H[ir + (size_t)k * nx] = 1.0;
        H[ip + (size_t)k * nx] = -1.0;
        v[k] = bias[k] - (x0[ir] - x0[ip]);
        R[k + (size_t)k * nb] = 1e-14;
        // full fixed state: partners from the reference's float value
        EXPECT_EQ(xa[ir], x0[ir]);
        EXPECT_DOUBLE_EQ(xa[ip], x0[ir] - bias[k]);
    }
    vec xk = x0, Pk = P0;
    ASSERT_EQ(filter(xk.data(), Pk.data(), H.data(), v.data(), R.data(), nx, nb), 0);
    double efloat = 0.0, efix = 0.0;
    for (int i = 0; i < na; i++) {
        EXPECT_NEAR(r.xfix[i], xk[i], 1e-8);
        EXPECT_EQ(xa[i], r.xfix[i]);
        for (int j = 0; j < na; j++) EXPECT_NEAR(r.Pfix[i + j * na], Pk[i + j * nx], 1e-12);
        efloat += std::pow(x0[i] - POS[i], 2);
        efix += std::pow(r.xfix[i] - POS[i], 2);
    }
    EXPECT_LT(std::sqrt(efix), 0.5 * std::sqrt(efloat));
    double tfix = 0.0, tfloat = 0.0;
    for (int i = 0; i < na; i++) {
        EXPECT_LT(r.Pfix[i + i * na], P0[i + i * nx]);
        tfix += r.Pfix[i + i * na];
        tfloat += P0[i + i * nx];
    }
    EXPECT_LT(tfix, 0.7 * tfloat);
}

// One single difference half a cycle off: the two best candidates are about
// equally near, the ratio test fails and the solution stays float.
TEST(ResambLambda, LowRatioStaysFloat) {
    auto st = make_state(base_opt());
    make_float(*st, GPS_GAL);
    rtkctr& r = st->rtk;
    r.x[st->amb(15, 0)] += 0.5;
    for (int i = 0; i < r.na; i++) r.xfix[i] = -1.0;
    vec bias(r.nx), xa(r.nx);
    EXPECT_EQ(resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1), 0);
    EXPECT_EQ(r.arpairs, 10);
    EXPECT_GT(r.sol.ratio, 0.0f);
    EXPECT_LT(r.sol.ratio, 3.0f);
    EXPECT_EQ(r.sol.thres, 3.0f);
    EXPECT_NE(st->msgs().find(": ambiguity validation failed (nb=10 ratio="), std::string::npos)
        << st->msgs();
    EXPECT_NE(st->msgs().find(" thresh=3.00 s="), std::string::npos) << st->msgs();
    for (int i = 0; i < r.na; i++) EXPECT_EQ(r.xfix[i], -1.0);
}

// Ambiguities exactly on the integers: s0 = 0 is accepted with ratio 0 and
// the fixed states are the float ones.
TEST(ResambLambda, ExactIntegersAccepted) {
    auto st = make_state(base_opt());
    make_float(*st, GPS_GAL, true);
    rtkctr& r = st->rtk;
    vec bias(r.nx), xa(r.nx);
    EXPECT_EQ(resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1), 10);
    EXPECT_EQ(r.sol.ratio, 0.0f);
    for (int i = 0; i < r.na; i++) EXPECT_EQ(r.xfix[i], POS[i]);
}

// One double difference 1/(1 + sqrt(1500)) cycles off an integer with
// variance q: s1/s0 = ((1 - d)/d)^2 = 1500. The stored ratio is capped at
// 999.9, the test itself uses 1500 (a threshold of 1200 passes).
TEST(ResambLambda, RatioCapAndUncappedTest) {
    prcopt o = base_opt();
    o.minfixsats = 2;
    o.arthres[0] = 1200.0;
    auto st = make_state(o);
    rtkctr& r = st->rtk;
    const double d = 1.0 / (1.0 + std::sqrt(1500.0));
    st->add(2, 1, 0.5, 20.0);
    st->add(7, 1, 0.5, 17.0 - d);
    for (int i = 0; i < r.nx; i++) r.P[i + (size_t)i * r.nx] = 0.01;
    vec bias(r.nx), xa(r.nx);
    EXPECT_EQ(resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1), 1) << st->msgs();
    EXPECT_EQ(r.sol.ratio, 999.9f);
    EXPECT_EQ(r.sol.thres, 1200.0f);
    EXPECT_EQ(bias[0], 3.0);
    EXPECT_EQ(xa[st->amb(7, 0)], 17.0);
}

// Too few double differences: minfixsats 4 needs three.
TEST(ResambLambda, TooFewDoubleDifferences) {
    struct Case {
        int nsat, minfix, result;
        const char* msg;
    };
    const Case cases[] = {
        {3, 4, -1, ": not enough valid double-differences\n"},
        {4, 4, 3, nullptr},
        // nothing to fix and no minimum: lambda refuses zero ambiguities
        {0, 1, 0, ": lambda error (info=-1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nsat);
        prcopt o = base_opt();
        o.minfixsats = c.minfix;
        auto st = make_state(o);
        rtkctr& r = st->rtk;
        r.sol.ratio = 5.0f;
        r.arpairs = 7;
        for (int k = 0; k < c.nsat; k++) st->add(1 + 3 * k, 1, 0.5, 10.0 + 2 * k + 0.01 * k);
        for (int i = 0; i < r.nx; i++) r.P[i + (size_t)i * r.nx] = 0.001;
        vec bias(r.nx), xa(r.nx);
        EXPECT_EQ(resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1), c.result);
        EXPECT_EQ(r.arpairs, c.result == -1 ? 0 : c.nsat > 0 ? c.nsat - 1 : 0);
        if (c.result <= 0) {
            EXPECT_EQ(r.sol.ratio, 0.0f);
        }
        if (c.msg) {
            EXPECT_NE(st->msgs().find(c.msg), std::string::npos) << st->msgs();
        } else {
            EXPECT_EQ(r.msglen, 0) << st->msgs();
        }
    }
}

// Ratio threshold adapted to the number of double differences (ratio
// threshold 3, limits 1.5 and 10): published values of the polynomial fit;
// with equal limits it is the ratio threshold itself.
TEST(ResambLambda, AdaptiveThreshold) {
    struct Case {
        int nsat, nf;
        double tmin, tmax, thres;
    };
    const Case cases[] = {
        {5, 1, 1.5, 10.0, 5.334917},    // nb 4
        {6, 2, 1.5, 10.0, 2.567366},    // nb 10
        {31, 2, 1.5, 10.0, 1.5},        // nb 60 counted as 50: 1.183734, raised to 1.5
        {31, 2, 1.0, 10.0, 1.183734},
        {6, 2, 2.0, 2.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nsat);
        prcopt o = base_opt();
        o.arthres[5] = c.tmin;
        o.arthres[6] = c.tmax;
        auto st = make_state(o);
        rtkctr& r = st->rtk;
        for (int s = 1; s <= c.nsat; s++) st->add(s, c.nf, 0.5, 5.0 * s + 0.03 * (s % 4));
        for (int i = 0; i < r.nx; i++) r.P[i + (size_t)i * r.nx] = 0.001;
        vec bias(r.nx), xa(r.nx);
        resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1);
        EXPECT_EQ(r.arpairs, (c.nsat - 1) * c.nf);
        EXPECT_NEAR(r.sol.thres, c.thres, 1.5e-6);
    }
}

// Groups and frequencies with fewer than two fixed satellites keep their
// float values; the others take the reference's float value minus the bias.
TEST(Restamb, FloatWhereNothingFixed) {
    auto st = make_state(base_opt());
    rtkctr& r = st->rtk;
    for (int s : {2, 7, 15}) st->add(s, 2, 0.5, 10.0 + s + 0.25);
    st->add(63, 2, 0.5, 4.4);
    for (int s : {2, 7, 15, 63}) st->ss(s).fixflag[0] = 2;
    st->ss(7).fixflag[1] = 2;  // alone on frequency 1
    for (int i = 0; i < r.na; i++) r.xfix[i] = 0.5 * i;
    const double bias[] = {-5.0, -13.0};
    vec xa(r.nx);
    EXPECT_EQ(restamb(&r, bias, xa.data()), 2);
    for (int i = 0; i < r.na; i++) EXPECT_EQ(xa[i], 0.5 * i);
    EXPECT_EQ(xa[st->amb(2, 0)], 12.25);
    EXPECT_EQ(xa[st->amb(7, 0)], 17.25);
    EXPECT_EQ(xa[st->amb(15, 0)], 25.25);
    for (int s : {2, 7, 15, 63}) EXPECT_EQ(xa[st->amb(s, 1)], r.x[st->amb(s, 1)]);
    EXPECT_EQ(xa[st->amb(63, 0)], 4.4);
}

// The hold feeds the fixed double differences back: with a tight hold
// variance the float double differences land on the integers and their
// variances shrink; a satellite below the hold mask is left out.
TEST(Holdamb, PullsFloatOntoFix) {
    prcopt o = base_opt();
    o.armode = ARMODE_FIXHOLD;
    o.minholdsats = 5;
    o.varholdamb = 1e-8;
    o.elmaskhold = 0.4;
    auto st = make_state(o);
    make_float(*st, GPS_GAL);
    rtkctr& r = st->rtk;
    st->ss(71).azel[1] = 0.3;
    vec bias(r.nx), xa(r.nx);
    ASSERT_EQ(resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1), 10);
    const vec P0(r.P, r.P + (size_t)r.nx * r.nx);
    holdamb(&r, xa.data());
    EXPECT_EQ(r.held, 1);
    EXPECT_EQ(r.msglen, 0) << st->msgs();
    for (int s : GPS_GAL) {
        for (int f = 0; f < 2; f++) EXPECT_EQ(st->ss(s).fixflag[f], s == 71 ? 2 : 3);
    }
    for (int f = 0; f < 2; f++) {
        for (int s : {7, 15, 24, 70}) {
            const int ref = s < 60 ? 2 : 63;
            const int a = st->amb(ref, f), b = st->amb(s, f);
            EXPECT_NEAR(r.x[a] - r.x[b], truth_N(ref, f) - truth_N(s, f), 1e-3) << s;
            const double q0 = P0[a + a * r.nx] - 2 * P0[a + b * r.nx] + P0[b + b * r.nx];
            const double q = r.P[a + a * r.nx] - 2 * r.P[a + b * r.nx] + r.P[b + b * r.nx];
            EXPECT_LT(q, 1e-3 * q0) << s;
        }
    }
}

// Fix-and-hold with fewer pseudo-measurements than minholdsats: no update,
// held not set, but the collected satellites are marked held.
TEST(Holdamb, TooFewToHold) {
    prcopt o = base_opt();
    o.armode = ARMODE_FIXHOLD;
    o.minholdsats = 11;  // 10 double differences
    auto st = make_state(o);
    make_float(*st, GPS_GAL);
    rtkctr& r = st->rtk;
    vec bias(r.nx), xa(r.nx);
    ASSERT_EQ(resamb_LAMBDA(&r, bias.data(), xa.data(), 1, 1, 1), 10);
    const vec x0(r.x, r.x + r.nx), P0(r.P, r.P + (size_t)r.nx * r.nx);
    holdamb(&r, xa.data());
    EXPECT_EQ(r.held, 0);
    EXPECT_EQ(vec(r.x, r.x + r.nx), x0);
    EXPECT_EQ(vec(r.P, r.P + (size_t)r.nx * r.nx), P0);
    for (int s : GPS_GAL) EXPECT_EQ(st->ss(s).fixflag[0], 3);
}

// GLONASS fix-and-hold: the fractional part of each later GLONASS ambiguity
// relative to the first one, times the gain, moves into its inter-channel
// bias (10.3 cycles apart, gain 0.01: 0.003); SBAS satellites likewise
// against the first GPS or SBAS satellite (5.6 apart: -0.004). Also when
// the hold's update fails (zero hold variance on ambiguities of zero
// variance), which is reported and leaves held set.
TEST(Holdamb, InterChannelBiasTransfer) {
    prcopt o = base_opt();
    o.gloarmode = GLO_ARMODE_FIXHOLD;
    o.gainholdamb = 0.01;
    o.varholdamb = 0.0;
    auto st = make_state(o);
    rtkctr& r = st->rtk;
    st->add(40, 1, 0.5, 5.0);
    st->add(45, 1, 0.5, 15.3);
    st->add(50, 1, 0.5, 8.8);
    st->ss(50).lock[0] = -1;  // not considered
    st->add(3, 1, 0.5, 2.0);
    st->add(9, 1, 0.5, 4.7);  // GPS: never adjusted
    st->add(170, 1, 0.5, 7.6);
    st->ss(3).fixflag[0] = st->ss(9).fixflag[0] = 2;  // one pseudo-measurement
    for (int i = 0; i < 3; i++) r.x[i] = POS[i], r.P[i + i * r.nx] = 1.0;
    holdamb(&r, r.x);
    EXPECT_EQ(r.held, 1);
    EXPECT_NE(st->msgs().find(": filter error (info=-1)\n"), std::string::npos) << st->msgs();
    EXPECT_EQ(r.x[st->amb(40, 0)], 5.0);
    EXPECT_NEAR(r.x[st->amb(45, 0)], 15.3 - 0.003, 1e-12);
    EXPECT_NEAR(st->ss(45).chanbias[0], 0.003, 1e-12);
    EXPECT_EQ(r.x[st->amb(50, 0)], 8.8);
    EXPECT_EQ(r.x[st->amb(3, 0)], 2.0);
    EXPECT_EQ(r.x[st->amb(9, 0)], 4.7);
    EXPECT_NEAR(r.x[st->amb(170, 0)], 7.6 + 0.004, 1e-12);
    EXPECT_NEAR(st->ss(170).chanbias[0], -0.004, 1e-12);
    EXPECT_EQ(st->ss(40).chanbias[0], 0.0);

    // without GLONASS fix-and-hold nothing moves into the biases
    r.opt.gloarmode = GLO_ARMODE_ON;
    holdamb(&r, r.x);
    EXPECT_NEAR(r.x[st->amb(45, 0)], 15.3 - 0.003, 1e-12);
    EXPECT_NEAR(st->ss(45).chanbias[0], 0.003, 1e-12);
}
