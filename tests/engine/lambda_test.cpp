// LAMBDA method: integer least squares against hand-solved cases and against
// brute-force enumeration, the reduction's invariants, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/lambda.h"
#include "core/matrix.h"

namespace {

using vec = std::vector<double>;

// (a - x)' Q^-1 (a - x).
double qdist(int n, const vec& a, const vec& Qinv, const vec& x) {
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) s += (a[i] - x[i]) * Qinv[i + j * n] * (a[j] - x[j]);
    }
    return s;
}

struct Best2 {
    vec x[2];
    double s[2] = {1e300, 1e300};
    double third = 1e300;  // distance of the third best, to see ties
};

// The two nearest integer vectors by enumeration. Every x with distance at
// most chi satisfies |a_i - x_i| <= sqrt(chi Q_ii); chi is taken as the
// larger distance of two integer vectors (round(a) and its neighbour), so
// the box holds at least two points and thus the two best.
Best2 brute_force(int n, const vec& a, const vec& Q) {
    vec Qinv = Q;
    EXPECT_EQ(matinv(Qinv.data(), n), 0);
    vec x0(n), x1(n);
    for (int i = 0; i < n; i++) x0[i] = std::round(a[i]);
    x1 = x0;
    x1[0] += 1.0;
    const double chi = std::max(qdist(n, a, Qinv, x0), qdist(n, a, Qinv, x1)) * (1 + 1e-9);
    vec lo(n), hi(n);
    for (int i = 0; i < n; i++) {
        const double w = std::sqrt(chi * Q[i + i * n]);
        lo[i] = std::ceil(a[i] - w);
        hi[i] = std::floor(a[i] + w);
    }
    Best2 b;
    vec x = lo;
    for (;;) {
        const double s = qdist(n, a, Qinv, x);
        if (s < b.s[0]) {
            b.third = b.s[1];
            b.s[1] = b.s[0], b.x[1] = b.x[0];
            b.s[0] = s, b.x[0] = x;
        } else if (s < b.s[1]) {
            b.third = b.s[1];
            b.s[1] = s, b.x[1] = x;
        } else if (s < b.third) {
            b.third = s;
        }
        int i = 0;
        while (i < n && ++x[i] > hi[i]) x[i] = lo[i], i++;
        if (i == n) break;
    }
    return b;
}

// Determinant by Gaussian elimination with partial pivoting.
double det(int n, vec A) {
    double d = 1.0;
    for (int c = 0; c < n; c++) {
        int p = c;
        for (int r = c + 1; r < n; r++) {
            if (std::fabs(A[r + c * n]) > std::fabs(A[p + c * n])) p = r;
        }
        if (A[p + c * n] == 0.0) return 0.0;
        if (p != c) {
            for (int k = 0; k < n; k++) std::swap(A[p + k * n], A[c + k * n]);
            d = -d;
        }
        d *= A[c + c * n];
        for (int r = c + 1; r < n; r++) {
            const double f = A[r + c * n] / A[c + c * n];
            for (int k = c; k < n; k++) A[r + k * n] -= f * A[c + k * n];
        }
    }
    return d;
}

// Z' Q Z.
vec congruent(int n, const vec& Q, const vec& Z) {
    vec QZ(n * n), R(n * n);
    matmul("NN", n, n, n, Q.data(), Z.data(), QZ.data());
    matmul("TN", n, n, n, Z.data(), QZ.data(), R.data());
    return R;
}

// Symmetric matrix from its rows.
vec sym(int n, std::initializer_list<double> rows) {
    vec Q(rows);
    EXPECT_EQ((int)Q.size(), n * n);
    return Q;  // symmetric, so row- and column-major agree
}

// A random well-conditioned covariance B B' + 0.2 I, entries of B in
// [-1.5, 1.5], and float ambiguities in [-20, 20].
void random_case(std::mt19937& g, int n, vec& a, vec& Q) {
    std::uniform_real_distribution<double> ub(-1.5, 1.5), ua(-20.0, 20.0);
    vec B(n * n);
    for (double& b : B) b = ub(g);
    Q.assign(n * n, 0.0);
    matmul("NT", n, n, n, B.data(), B.data(), Q.data());
    for (int i = 0; i < n; i++) Q[i + i * n] += 0.2;
    a.resize(n);
    for (double& v : a) v = ua(g);
}

}  // namespace

// Cases whose answers were worked out by hand (the squared distances from
// Q^-1 in closed form).
TEST(Lambda, HandSolvedCases) {
    struct Case {
        int n;
        vec a, Q;
        vec f0, f1;
        double s0, s1;
    };
    const Case cases[] = {
        // one ambiguity: distances 0.3^2 and 0.7^2
        {1, {0.3}, {1.0}, {0}, {1}, 0.09, 0.49},
        // Q^-1 = [4 -3.8; -3.8 4]/1.56; residuals (0.6, 0.3) and (-0.4, -0.7)
        {2, {1.6, 2.3}, sym(2, {4.0, 3.8, 3.8, 4.0}), {1, 2}, {2, 3}, 0.432 / 1.56,
         0.472 / 1.56},
        // diagonal: nearest is the rounded vector; the second changes the
        // element that costs least: -2 for the second (0.36/4 instead of
        // 0.16/4), not 4 for the third (0.3025/0.25) nor 1 for the first
        {3, {0.2, -1.4, 3.45}, sym(3, {1, 0, 0, 0, 4, 0, 0, 0, 0.25}), {0, -1, 3}, {0, -2, 3},
         0.04 + 0.16 / 4 + 0.2025 / 0.25, 0.04 + 0.36 / 4 + 0.2025 / 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        vec F(c.n * 2), s(2);
        ASSERT_EQ(lambda(c.n, 2, c.a.data(), c.Q.data(), F.data(), s.data()), 0);
        for (int i = 0; i < c.n; i++) {
            EXPECT_EQ(F[i], c.f0[i]);
            EXPECT_EQ(F[i + c.n], c.f1[i]);
        }
        EXPECT_NEAR(s[0], c.s0, 1e-12);
        EXPECT_NEAR(s[1], c.s1, 1e-12);
    }
}

// The two-dimensional case above is decorrelated by subtracting the second
// ambiguity from the first: Z = [1 1; 0 -1] (columns (1,0) and (1,-1)),
// which makes the transformed variances 4 and 0.4.
TEST(Lambda, ReductionOfTwoCorrelatedAmbiguities) {
    const vec Q = sym(2, {4.0, 3.8, 3.8, 4.0});
    vec Z(4, -7.0);
    ASSERT_EQ(lambda_reduction(2, Q.data(), Z.data()), 0);
    EXPECT_EQ(Z, (vec{1, 0, 1, -1}));
    const vec R = congruent(2, Q, Z);
    EXPECT_NEAR(R[0], 4.0, 1e-12);
    EXPECT_NEAR(R[3], 0.4, 1e-12);
}

// The reduction is an integer unimodular congruence: Z integer with
// |det Z| = 1, so det(Z' Q Z) = det(Q); on strongly correlated matrices it
// makes the product of the diagonal smaller (closer to the determinant).
TEST(Lambda, ReductionKeepsDeterminant) {
    std::mt19937 g(20240611);
    const vec textbook = sym(3, {6.290, 5.978, 0.544, 5.978, 6.292, 2.340, 0.544, 2.340, 6.288});
    for (int t = 0; t < 41; t++) {
        const int n = t == 0 ? 3 : 2 + t % 5;
        vec a, Q;
        if (t == 0) {
            Q = textbook;
        } else {
            random_case(g, n, a, Q);
        }
        vec Z(n * n);
        ASSERT_EQ(lambda_reduction(n, Q.data(), Z.data()), 0);
        for (double z : Z) EXPECT_EQ(z, std::round(z));
        EXPECT_NEAR(std::fabs(det(n, Z)), 1.0, 1e-9);
        const vec R = congruent(n, Q, Z);
        const double dq = det(n, Q);
        EXPECT_NEAR(det(n, R), dq, 1e-9 * std::fabs(dq));
        double pq = 1.0, pr = 1.0;
        for (int i = 0; i < n; i++) pq *= Q[i + i * n], pr *= R[i + i * n];
        EXPECT_LE(pr, pq * (1 + 1e-12));
    }
}

// The three-dimensional example of the LAMBDA literature, checked against
// enumeration (the literature's answer is (5, 3, 4)).
TEST(Lambda, TextbookExampleAgainstEnumeration) {
    const vec Q = sym(3, {6.290, 5.978, 0.544, 5.978, 6.292, 2.340, 0.544, 2.340, 6.288});
    const vec a = {5.45, 3.10, 2.97};
    const Best2 b = brute_force(3, a, Q);
    EXPECT_EQ(b.x[0], (vec{5, 3, 4}));
    vec F(6), s(2);
    ASSERT_EQ(lambda(3, 2, a.data(), Q.data(), F.data(), s.data()), 0);
    EXPECT_EQ(vec(F.begin(), F.begin() + 3), b.x[0]);
    EXPECT_EQ(vec(F.begin() + 3, F.end()), b.x[1]);
    EXPECT_NEAR(s[0], b.s[0], 1e-9);
    EXPECT_NEAR(s[1], b.s[1], 1e-9);
    // the search alone, without decorrelation, finds the same integers
    vec G(6), t(2);
    ASSERT_EQ(lambda_search(3, 2, a.data(), Q.data(), G.data(), t.data()), 0);
    EXPECT_EQ(G, F);
    EXPECT_NEAR(t[0], s[0], 1e-9);
    EXPECT_NEAR(t[1], s[1], 1e-9);
}

// Random well-conditioned problems of 1 to 4 ambiguities: the best and
// second-best candidates and their distances equal those of enumeration,
// and the inputs are left as they were.
TEST(Lambda, RandomCasesAgainstEnumeration) {
    std::mt19937 g(7);
    int compared = 0;
    for (int t = 0; t < 120; t++) {
        const int n = 1 + t % 4;
        vec a, Q;
        random_case(g, n, a, Q);
        const vec a0 = a, Q0 = Q;
        const Best2 b = brute_force(n, a, Q);
        vec F(n * 2), s(2);
        ASSERT_EQ(lambda(n, 2, a.data(), Q.data(), F.data(), s.data()), 0);
        EXPECT_EQ(a, a0);
        EXPECT_EQ(Q, Q0);
        const double tol = 1e-8 * (1 + b.s[1]);
        EXPECT_NEAR(s[0], b.s[0], tol) << "case " << t;
        EXPECT_NEAR(s[1], b.s[1], tol) << "case " << t;
        EXPECT_LE(s[0], s[1]);
        // vectors are unique unless distances tie
        if (b.s[1] - b.s[0] > tol && b.third - b.s[1] > tol) {
            EXPECT_EQ(vec(F.begin(), F.begin() + n), b.x[0]) << "case " << t;
            EXPECT_EQ(vec(F.begin() + n, F.end()), b.x[1]) << "case " << t;
            compared++;
        }
    }
    EXPECT_GT(compared, 100);
}

// More candidates than two: the distances come out ascending and each is
// the distance of its own vector.
TEST(Lambda, SeveralCandidatesAscending) {
    const int n = 3, m = 6;
    const vec Q = sym(3, {3.0, 2.7, 0.5, 2.7, 3.1, 1.1, 0.5, 1.1, 2.0});
    const vec a = {2.62, -1.41, 0.77};
    vec Qinv = Q;
    ASSERT_EQ(matinv(Qinv.data(), n), 0);
    vec F(n * m), s(m);
    ASSERT_EQ(lambda(n, m, a.data(), Q.data(), F.data(), s.data()), 0);
    for (int k = 0; k < m; k++) {
        const vec x(F.begin() + k * n, F.begin() + (k + 1) * n);
        EXPECT_NEAR(s[k], qdist(n, a, Qinv, x), 1e-9);
        if (k > 0) {
            EXPECT_LE(s[k - 1], s[k]);
            EXPECT_NE(x, vec(F.begin() + (k - 1) * n, F.begin() + k * n));
        }
    }
    EXPECT_EQ(vec(F.begin(), F.begin() + 3), (vec{3, -1, 1}));
    EXPECT_EQ(vec(F.begin() + 3, F.begin() + 6), (vec{2, -2, 1}));
    const Best2 b = brute_force(n, a, Q);
    EXPECT_NEAR(s[0], b.s[0], 1e-9);
    EXPECT_NEAR(s[1], b.s[1], 1e-9);
    EXPECT_NEAR(s[2], b.third, 1e-9);
}

// Only the lower triangle of Q is read.
TEST(Lambda, ReadsOnlyTheLowerTriangle) {
    const vec Q = sym(3, {3.0, 2.7, 0.5, 2.7, 3.1, 1.1, 0.5, 1.1, 2.0});
    vec Qlow = Q;
    Qlow[0 + 1 * 3] = Qlow[0 + 2 * 3] = Qlow[1 + 2 * 3] = 1e6;  // strict upper triangle
    const vec a = {2.62, -1.41, 0.77};
    vec F1(6), s1(2), F2(6), s2(2);
    ASSERT_EQ(lambda(3, 2, a.data(), Q.data(), F1.data(), s1.data()), 0);
    ASSERT_EQ(lambda(3, 2, a.data(), Qlow.data(), F2.data(), s2.data()), 0);
    EXPECT_EQ(F1, F2);
    EXPECT_EQ(s1, s2);
}

// Equal distances: (1,1) is stored first, (0,1) second; the exchange sort
// swaps equal entries, so (0,1) comes out first.
TEST(Lambda, TiedCandidatesOrder) {
    const vec a = {0.5, 0.5}, Q = {1, 0, 0, 1};
    vec F(4), s(2);
    ASSERT_EQ(lambda(2, 2, a.data(), Q.data(), F.data(), s.data()), 0);
    EXPECT_EQ(F, (vec{0, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(s[0], 0.5);
    EXPECT_DOUBLE_EQ(s[1], 0.5);
}

TEST(Lambda, BadSizesAndMatrices) {
    const vec a = {0.3, 0.4}, I = {1, 0, 0, 1};
    vec F(4, -5.0), s(2, -5.0), Z(4, -5.0);
    EXPECT_EQ(lambda(0, 2, a.data(), I.data(), F.data(), s.data()), -1);
    EXPECT_EQ(lambda(2, 0, a.data(), I.data(), F.data(), s.data()), -1);
    EXPECT_EQ(lambda_search(-1, 2, a.data(), I.data(), F.data(), s.data()), -1);
    EXPECT_EQ(lambda_search(2, 0, a.data(), I.data(), F.data(), s.data()), -1);
    EXPECT_EQ(lambda_reduction(0, I.data(), Z.data()), -1);
    EXPECT_EQ(F, vec(4, -5.0));
    EXPECT_EQ(s, vec(2, -5.0));
    EXPECT_EQ(Z, vec(4, -5.0));

    const std::string msg = " : LD factorization error\n";
    const vec singular = {1, 0, 0, 0};      // diag(1, 0): zero pivot met first
    const vec indefinite = {1, 2, 2, 1};    // eigenvalues 3 and -1
    const vec nan = {1, 0, 0, std::nan("")};
    for (const vec* Q : {&singular, &indefinite, &nan}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(lambda(2, 2, a.data(), Q->data(), F.data(), s.data()), -1);
        EXPECT_EQ(lambda_search(2, 2, a.data(), Q->data(), F.data(), s.data()), -1);
        EXPECT_EQ(lambda_reduction(2, Q->data(), Z.data()), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(F, vec(4, -5.0));
        EXPECT_EQ(Z, (vec{1, 0, 0, 1}));  // left as the identity
        Z.assign(4, -5.0);
        // one line per call, each naming the module's source file
        size_t lines = 0, pos = 0;
        while ((pos = err.find(msg, pos)) != std::string::npos) lines++, pos += msg.size();
        EXPECT_EQ(lines, 3u) << err;
        EXPECT_NE(err.find("lambda.cpp" + msg), std::string::npos) << err;
    }
}

// A float vector that is not finite has no integer candidate at a finite
// distance, and neither has any vector but the exact integers when the
// variances are so small that every other distance (0.09 / 1e-320 here)
// overflows. Both are failures (lambda leaves F untouched), not a success
// with unwritten candidates and distances.
TEST(Lambda, FewerCandidatesThanAskedIsAFailure) {
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        int n;
        vec a, Q;
    };
    const Case cases[] = {
        {2, {nan, 0.4}, {1, 0, 0, 1}},
        {2, {0.3, inf}, {1, 0, 0, 1}},
        {3, {0.2, -inf, 1.7}, {2, 1, 0, 1, 2, 0, 0, 0, 1}},
        {1, {0.3}, {1e-320}},  // no distance finite
        {1, {4.0}, {1e-320}},  // 4 at distance 0, every other infinite
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.a[0]);
        vec F(c.n * 2, -5.0), s(2, -5.0);
        EXPECT_EQ(lambda(c.n, 2, c.a.data(), c.Q.data(), F.data(), s.data()), -1);
        EXPECT_EQ(F, vec(c.n * 2, -5.0));
        EXPECT_EQ(lambda_search(c.n, 2, c.a.data(), c.Q.data(), F.data(), s.data()), -1);
    }
    // one candidate asked for: 4 itself
    vec F(1), s(1);
    ASSERT_EQ(lambda(1, 1, cases[4].a.data(), cases[4].Q.data(), F.data(), s.data()), 0);
    EXPECT_EQ(F[0], 4.0);
    EXPECT_EQ(s[0], 0.0);
}

// One ambiguity and more wanted candidates than the search may visit in its
// 10000 iterations (each iteration yields one candidate): 9998 candidates
// take 9998 iterations to store, one to tighten the bound and one to end,
// exactly the limit; one more candidate overflows it.
TEST(Lambda, SearchIterationLimit) {
    const int m = 9999;
    const vec a = {0.3}, Q = {1.0};
    vec F(m), s(m);
    testing::internal::CaptureStderr();
    EXPECT_EQ(lambda(1, m - 1, a.data(), Q.data(), F.data(), s.data()), 0);
    EXPECT_EQ(lambda(1, m, a.data(), Q.data(), F.data(), s.data()), -2);
    EXPECT_EQ(lambda_search(1, m, a.data(), Q.data(), F.data(), s.data()), -2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.size(), 2 * err.find('\n') + 2) << err;  // two equal lines
    EXPECT_NE(err.find("lambda.cpp : search loop count overflow\n"), std::string::npos) << err;
}

// Double differences of large ambiguities (receivers whose phase starts far
// from the code range: tens of millions of cycles) with the covariance of
// a short float solution: 0.5 s2 (I + 1 1') from the reference satellite
// plus a strong three-dimensional position part. The candidates are whole
// numbers exactly, however large the decorrelating transformation, and
// their distances are those returned.
TEST(Lambda, LargeAmbiguitiesComeBackAsWholeNumbers) {
    std::mt19937 g(11);
    std::normal_distribution<double> un(0.0, 1.0);
    std::uniform_int_distribution<int> uz(-100000000, 100000000);
    int checked = 0;
    for (int t = 0; t < 40; t++) {
        const int n = 6 + t % 15;
        const double s2 = 0.002, c = 2e4;
        vec B(n * 3), Q(n * n);
        for (double& b : B) b = un(g);
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                double q = (i == j ? s2 : 0.5 * s2);
                for (int k = 0; k < 3; k++) q += c * B[i + k * n] * B[j + k * n];
                Q[i + j * n] = q;
            }
        }
        // a = z + L w with Q = L L' (Cholesky), so the float solution fits Q
        vec L(n * n, 0.0), a(n);
        for (int i = 0; i < n; i++) {
            for (int j = 0; j <= i; j++) {
                double v = Q[i + j * n];
                for (int k = 0; k < j; k++) v -= L[i + k * n] * L[j + k * n];
                L[i + j * n] = i == j ? std::sqrt(v) : v / L[j + j * n];
            }
        }
        vec w(n);
        for (double& x : w) x = un(g);
        for (int i = 0; i < n; i++) {
            a[i] = uz(g);
            for (int k = 0; k <= i; k++) a[i] += L[i + k * n] * w[k];
        }
        vec F(n * 2), s(2);
        if (lambda(n, 2, a.data(), Q.data(), F.data(), s.data()) != 0) continue;
        checked++;
        vec Qinv = Q;
        ASSERT_EQ(matinv(Qinv.data(), n), 0);
        for (int k = 0; k < 2; k++) {
            const vec x(F.begin() + k * n, F.begin() + (k + 1) * n);
            for (int i = 0; i < n; i++) EXPECT_EQ(x[i], std::floor(x[i])) << "case " << t;
            EXPECT_NEAR(s[k], qdist(n, a, Qinv, x), 1e-6 * (1 + s[k])) << "case " << t;
        }
    }
    EXPECT_GT(checked, 30);
}
