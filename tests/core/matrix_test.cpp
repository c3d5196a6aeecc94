// Matrix routines against hand-solved cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/matrix.h"

using V = std::vector<double>;

static void expect_near(const V& got, const V& want, double tol = 1e-12) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << "index " << i;
}

TEST(Matrix, AllocationShapes) {
    EXPECT_EQ(mat(0, 3), nullptr);
    EXPECT_EQ(mat(3, -1), nullptr);
    EXPECT_EQ(imat(0, 1), nullptr);
    EXPECT_EQ(zeros(2, 0), nullptr);
    EXPECT_EQ(eye(0), nullptr);

    double* I = eye(3);
    double* Z = zeros(2, 3);
    ASSERT_NE(I, nullptr);
    ASSERT_NE(Z, nullptr);
    for (int i = 0; i < 9; i++) EXPECT_EQ(I[i], (i % 4 == 0) ? 1.0 : 0.0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(Z[i], 0.0);
    free(I);
    free(Z);
}

// Under AddressSanitizer let a failed malloc return null, as it does
// without it, so that the fatal path is reached.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// A size that cannot be allocated ends the process with status -9 (247 as
// seen by the parent) after writing the message, or handing it to the hook.
static void hook_print(const char* msg) { fprintf(stderr, "hook<%s> len=%zu", msg, strlen(msg)); }

TEST(MatrixDeathTest, AllocationFailureIsFatal) {
    EXPECT_EXIT(mat(INT_MAX, INT_MAX), testing::ExitedWithCode(247),
                "matrix memory allocation error: n=2147483647,m=2147483647");
    EXPECT_EXIT(imat(INT_MAX, 3), testing::ExitedWithCode(247),
                "integer matrix memory allocation error: n=2147483647,m=3");
    EXPECT_EXIT(
        {
            add_fatal(hook_print);
            eye(INT_MAX);
        },
        testing::ExitedWithCode(247),
        "hook<matrix memory allocation error: n=2147483647,m=2147483647\n>");
    // The message is cut to 1023 characters; the exit follows the hook's return.
    EXPECT_EXIT(
        {
            add_fatal(hook_print);
            fatalerr("%s", std::string(3000, 'x').c_str());
        },
        testing::ExitedWithCode(247), "len=1023");
}

TEST(Matrix, Vectors) {
    const double a[] = {1, 2, 3}, b[] = {4, 5, 6};
    EXPECT_EQ(dot(a, b, 3), 32.0);
    EXPECT_EQ(dot(a, b, 0), 0.0);
    EXPECT_EQ(dot2(a, b), 14.0);
    EXPECT_EQ(dot3(a, b), 32.0);
    const double v34[] = {3, 4};
    EXPECT_EQ(norm(v34, 2), 5.0);

    // Sums run from the last element to the first: (-1 + 1e-16) rounds to
    // -1 + 2^-53, so adding 1 leaves 2^-53; the other order, (1 + 1e-16) - 1,
    // would give 0.
    const double ones[] = {1, 1, 1}, s3[] = {1, 1e-16, -1};
    EXPECT_EQ(dot(s3, ones, 3), 0x1p-53);
    EXPECT_EQ(dot3(s3, ones), 0x1p-53);

    double c[3];
    cross3(a, b, c);
    expect_near(V(c, c + 3), {-3, 6, -3}, 0);

    const double e[] = {0, 3, 4}, z[] = {0, 0, 0};
    double u[3] = {9, 9, 9};
    EXPECT_EQ(normv3(z, u), 0);
    expect_near(V(u, u + 3), {9, 9, 9}, 0);
    EXPECT_EQ(normv3(e, u), 1);
    expect_near(V(u, u + 3), {0, 0.6, 0.8});

    double M[4];
    const double S[] = {1, 2, 3, 4};
    matcpy(M, S, 2, 2);
    expect_near(V(M, M + 4), {1, 2, 3, 4}, 0);
}

// op(A) = [1 2 3; 4 5 6], op(B) = [7 8; 9 10; 11 12]: op(A) op(B) = [58 64; 139 154].
TEST(Matrix, ProductsAllTransposeForms) {
    const V An = {1, 4, 2, 5, 3, 6};       // 2x3 as stored
    const V At = {1, 2, 3, 4, 5, 6};       // its transpose, 3x2
    const V Bn = {7, 9, 11, 8, 10, 12};    // 3x2 as stored
    const V Bt = {7, 8, 9, 10, 11, 12};    // its transpose, 2x3
    const V want = {58, 139, 64, 154};
    struct Case {
        const char* tr;
        const V& A;
        const V& B;
    } cases[] = {{"NN", An, Bn}, {"NT", An, Bt}, {"TN", At, Bn}, {"TT", At, Bt}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.tr);
        V C(4, 99.0);
        matmul(cs.tr, 2, 2, 3, cs.A.data(), cs.B.data(), C.data());
        expect_near(C, want, 0);
        V Cp(4, 1.0), Cm(4, 1.0);
        matmulp(cs.tr, 2, 2, 3, cs.A.data(), cs.B.data(), Cp.data());
        matmulm(cs.tr, 2, 2, 3, cs.A.data(), cs.B.data(), Cm.data());
        expect_near(Cp, {59, 140, 65, 155}, 0);
        expect_near(Cm, {-57, -138, -63, -153}, 0);
    }

    // Inner size 0: matmul clears C, the others leave it; n or k 0: nothing.
    V C(4, 5.0);
    matmulp("NN", 2, 2, 0, An.data(), Bn.data(), C.data());
    matmulm("TN", 2, 2, 0, An.data(), Bn.data(), C.data());
    expect_near(C, {5, 5, 5, 5}, 0);
    matmul("NN", 2, 0, 3, An.data(), Bn.data(), C.data());
    expect_near(C, {5, 5, 5, 5}, 0);
    matmul("NN", 2, 2, 0, An.data(), Bn.data(), C.data());
    expect_near(C, {0, 0, 0, 0}, 0);
}

// Inner size 19 (two blocks of eight and a tail): op(A) rows (1...1) and
// (1 2 ... 19), op(B) columns the same; C = [19 190; 190 2470].
TEST(Matrix, ProductsLongInnerSize) {
    const int m = 19;
    V At(2 * m), An(2 * m);  // At stored m x 2, An stored 2 x m
    for (int l = 0; l < m; l++) {
        At[l] = 1;
        At[l + m] = l + 1;
        An[2 * l] = 1;
        An[2 * l + 1] = l + 1;
    }
    const V want = {19, 190, 190, 2470};
    V C(4);
    matmul("TN", 2, 2, m, At.data(), At.data(), C.data());
    expect_near(C, want, 0);
    matmul("NT", 2, 2, m, An.data(), An.data(), C.data());
    expect_near(C, want, 0);
    matmul("NN", 2, 2, m, An.data(), At.data(), C.data());
    expect_near(C, want, 0);
}

// Products of at most three rows and inner size three (the frame rotations)
// give, bit for bit, what the same product inside a larger one gives: an
// inner size of four with zero rows of op(B) beyond the small one's, whose
// columns of A (NaN) are left out, and four rows (the extra ones dropped).
// Signed zeros, zero elements of B against infinite or NaN elements of A,
// and every sign.
TEST(Matrix, SmallProductsMatchLargerOnesBitForBit) {
    const double inf = INFINITY, nan = NAN;
    const V As[] = {{1.5, -0.0, 2.0, 0.25, -3.0, 7.0, 1e-300, 5.0, -2.5},
                    {-0.0, -0.0, -0.0, 1.0, inf, -1.0, nan, 2.0, 3.0},
                    {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}};
    const V Bs[] = {{0.0, 1.0, -0.0, 2.0, 0.0, 0.0, -1.0, 3.0, 0.5},
                    {0.0, 0.0, 0.0, -0.0, -0.0, -0.0, 1e-10, -0.0, 4.0},
                    {1.0, 2.0, 3.0, -4.0, 5.0, -6.0, 7.0, 8.0, -9.0}};
    auto bits = [](const V& a, const V& b) {
        return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
    };
    for (const V& A3 : As) {
        for (const V& B3 : Bs) {
            for (int n = 1; n <= 3; n++) {
                for (int m = 1; m <= 3; m++) {
                    for (int k : {1, 3}) {
                        // A (n x m), B (m x k) and the same within 4 x 4 and 4 x k
                        V A(n * m), B(m * k), A4(4 * 4, nan), B4(4 * k, 0.0);
                        for (int l = 0; l < m; l++) {
                            for (int i = 0; i < n; i++) A[i + l * n] = A4[i + l * 4] = A3[i + l * 3];
                            for (int j = 0; j < k; j++) B[l + j * m] = B4[l + j * 4] = B3[l + j * 3];
                        }
                        // B transposed as stored, for the "NT" form
                        V Bt(k * m), B4t(k * 4);
                        for (int l = 0; l < 4; l++) {
                            for (int j = 0; j < k; j++) {
                                if (l < m) Bt[j + l * k] = B[l + j * m];
                                B4t[j + l * k] = B4[l + j * 4];
                            }
                        }
                        for (int sign = -1; sign <= 1; sign++) {
                            for (const char* tr : {"NN", "NT"}) {
                                const bool t = tr[1] == 'T';
                                V C(n * k, -0.0), C4(4 * k, -0.0);
                                for (int j = 0; j < k; j++) C[j * n] = C4[j * 4] = 0.75;
                                auto mul = sign == 0 ? matmul : sign > 0 ? matmulp : matmulm;
                                mul(tr, n, k, m, A.data(), (t ? Bt : B).data(), C.data());
                                mul(tr, 4, k, 4, A4.data(), (t ? B4t : B4).data(), C4.data());
                                V want(n * k);
                                for (int j = 0; j < k; j++) {
                                    for (int i = 0; i < n; i++) want[i + j * n] = C4[i + j * 4];
                                }
                                EXPECT_TRUE(bits(C, want)) << tr << " n=" << n << " m=" << m
                                                           << " k=" << k << " sign=" << sign;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(Matrix, Inverse) {
    V swap = {0, 1, 1, 0};  // needs pivoting
    EXPECT_EQ(matinv(swap.data(), 2), 0);
    expect_near(swap, {0, 1, 1, 0});

    // [1 2 3; 0 1 4; 5 6 0] (det 1) has the inverse [-24 18 5; 20 -15 -4; -5 4 1].
    V A = {1, 0, 5, 2, 1, 6, 3, 4, 0};
    EXPECT_EQ(matinv(A.data(), 3), 0);
    expect_near(A, {-24, 20, -5, 18, -15, 4, 5, -4, 1}, 1e-12);

    EXPECT_EQ(matinv(nullptr, 0), 0);

    // Singular: a zero row, dependent rows, two equal rows. A is left as it was.
    // With 49 as the pivot, 49 x (1/49) is 1 - 2^-53: the rows [49 1] and
    // [49 1 3] must eliminate by division to leave an exact zero pivot
    // (and [98 2] = 2 [49 1] too).
    const V singular[] = {{1, 0, 2, 0},
                          {1, 2, 2, 4},
                          {1, 1, 4, 2, 2, 5, 3, 3, 6},
                          {49, 49, 1, 1},
                          {49, 98, 1, 2},
                          {49, 2, 49, 1, 5, 1, 3, 7, 3}};
    for (const V& s : singular) {
        V B = s;
        int n = s.size() == 4 ? 2 : 3;
        EXPECT_EQ(matinv(B.data(), n), -1);
        EXPECT_EQ(B, s);
    }
}

// Matrices whose inverse cannot be represented in doubles, or whose
// elimination overflows, fail like singular ones (A left as it was) instead
// of passing off infinities, NaNs or the zeros left of an overflow as the
// inverse. Extreme but representable inverses still succeed.
TEST(Matrix, InverseThatIsNotFiniteFails) {
    const double inf = HUGE_VAL, nan = std::nan("");
    const V failing[] = {
        {1e-310, 0, 0, 1},         // 1/1e-310 overflows
        {1e-320},                  // the same, 1 x 1
        {1e-200, 0, 1e200, 1e-200},  // [1e-200 1e200; 0 1e-200]: element -1e600
        // [1e308 1e308; -1e308 1e308]: the elimination's 1e308 + 1e308
        // overflows (the true inverse [1 -1; 1 1] / 2e308 needs rescaling)
        {1e308, -1e308, 1e308, 1e308},
        {1, 2, inf, 1},            // an infinite element
        {1, 2, nan, 1},            // a NaN element
    };
    for (const V& f : failing) {
        V B = f;
        const int n = f.size() == 1 ? 1 : 2;
        EXPECT_EQ(matinv(B.data(), n), -1) << f[0] << " " << f.back();
        for (size_t i = 0; i < f.size(); i++) {
            EXPECT_TRUE(B[i] == f[i] || (std::isnan(B[i]) && std::isnan(f[i])));
        }
    }
    // diag(1e-300, 1e300) and [1e-100 1e100; 0 1e-100], whose inverse is
    // [1e100 -1e300; 0 1e100]
    V D = {1e-300, 0, 0, 1e300};
    EXPECT_EQ(matinv(D.data(), 2), 0);
    expect_near(V{D[0] * 1e-300, D[1], D[2], D[3] * 1e300}, {1, 0, 0, 1}, 1e-14);
    V U = {1e-100, 0, 1e100, 1e-100};
    EXPECT_EQ(matinv(U.data(), 2), 0);
    expect_near(V{U[0] / 1e100, U[1], U[2] / -1e300, U[3] / 1e100}, {1, 0, 1, 1}, 1e-14);
}

TEST(Matrix, Solve) {
    const V A = {4, 2, 7, 6};  // [4 7; 2 6], inverse [6 -7; -2 4]/10
    const V Y = {1, 2};
    V X(2);
    EXPECT_EQ(solve("NN", A.data(), Y.data(), 2, 1, X.data()), 0);
    expect_near(X, {-0.8, 0.6});
    EXPECT_EQ(solve("TN", A.data(), Y.data(), 2, 1, X.data()), 0);  // A^T X = Y
    expect_near(X, {0.2, 0.1});

    const V S = {1, 2, 2, 4};
    V Xs = {7, 7};
    EXPECT_EQ(solve("NN", S.data(), Y.data(), 2, 1, Xs.data()), -1);
    EXPECT_EQ(Xs, (V{7, 7}));
}

// Line fit y = a + b t through (0, 1), (1, 2), (2, 4): normal matrix
// [3 3; 3 5], inverse [5 -3; -3 3]/6, estimates a = 5/6, b = 3/2.
TEST(Matrix, LeastSquares) {
    const V A = {1, 0, 1, 1, 1, 2};  // 2 unknowns x 3 measurements
    const V y = {1, 2, 4};
    V x(2), Q(4);
    EXPECT_EQ(lsq(A.data(), y.data(), 2, 3, x.data(), Q.data()), 0);
    expect_near(x, {5.0 / 6, 1.5});
    expect_near(Q, {5.0 / 6, -0.5, -0.5, 0.5});

    // Fewer measurements than unknowns: -1 before anything is computed.
    V x4(4, 7.0), Q4(16, 7.0);
    const V A43(12, 1.0), y3(3, 1.0);
    EXPECT_EQ(lsq(A43.data(), y3.data(), 4, 3, x4.data(), Q4.data()), -1);
    EXPECT_EQ(x4, V(4, 7.0));
    EXPECT_EQ(Q4, V(16, 7.0));

    // Dependent columns: -1, Q holds A A^T and x is untouched.
    const V Ad = {1, 2, 1, 2, 1, 2};
    V xd = {7, 7};
    EXPECT_EQ(lsq(Ad.data(), y.data(), 2, 3, xd.data(), Q.data()), -1);
    EXPECT_EQ(xd, (V{7, 7}));
    expect_near(Q, {3, 6, 6, 12}, 0);
}

// States (1, 0, 2, 5), variances 4, 9, 1, 0: only states 0 and 2 are active.
// One measurement of x0 + x2 (the rows of the inactive states in H are
// nonzero but must not matter) with innovation 3 and variance 1:
// Q = 6, K = (2/3, 1/6), x = (3, 2.5), P' = [4/3 -2/3; -2/3 5/6].
TEST(Matrix, FilterUpdatesActiveStatesOnly) {
    V x = {1, 0, 2, 5};
    V P(16, 0.0);
    P[0] = 4;
    P[5] = 9;
    P[10] = 1;
    P[1] = P[4] = 0.5;   // covariance of state 1 with state 0
    P[9] = P[6] = 0.25;  // covariance of state 1 with state 2
    const V H = {1, 7, 1, 3};
    const V v = {3}, R = {1};
    V Pwant = P;
    Pwant[0] = 4.0 / 3;
    Pwant[2] = Pwant[8] = -2.0 / 3;
    Pwant[10] = 5.0 / 6;

    EXPECT_EQ(filter(x.data(), P.data(), H.data(), v.data(), R.data(), 4, 1), 0);
    expect_near(x, {3, 0, 2.5, 5});
    expect_near(P, Pwant);
}

// The Joseph form gives the plain update's result (the same hand case of
// two states, one measured: K = 4/5, x 1 -> 1.4, P 4 -> (1 - K)^2 4 + K^2 =
// 0.8), fails as it does, and keeps a prior far looser than the
// measurements a covariance: the three states of a position known to 3e4 m
// measured by four mm-level differences.
TEST(Matrix, JosephFilterEqualsTheUpdateAndStaysACovariance) {
    V x = {1, 2}, P = {4, 0, 0, 1};
    const V H = {1, 0}, v = {0.5}, R = {1};
    EXPECT_EQ(josephfilter(x.data(), P.data(), H.data(), v.data(), R.data(), 2, 1), 0);
    expect_near(x, {1.4, 2});
    expect_near(P, {0.8, 0, 0, 1});

    const V x0 = {1, 2}, P0 = {4, 0, 0, 1};
    x = x0;
    P = P0;
    const V H2 = {1, 0, 1, 0}, v2 = {1, 2}, R0(4, 0.0);
    EXPECT_EQ(josephfilter(x.data(), P.data(), H2.data(), v2.data(), R0.data(), 2, 2), -1);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(P, P0);

    // unit directions to three satellites, the columns of H; the posterior
    // (P^-1 + H R^-1 H')^-1 and x + P' H R^-1 v computed in exact rational
    // arithmetic from these numbers
    const double u[3][3] = {{0.3, 0.4, 0.866}, {-0.7, 0.1, 0.707}, {0.2, -0.9, 0.39}};
    V Hs(9), Ps(9, 0.0), xs = {1, 1, 1}, vs = {0.001, -0.002, 0.003}, Rs(9, 0.0);
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) Hs[i + 3 * j] = u[j][i];
        Rs[j + 3 * j] = 1e-6;
    }
    for (int i = 0; i < 3; i++) Ps[i + 3 * i] = 9e8;
    Ps[1] = Ps[3] = 8.9e8;  // correlated as a long prediction leaves them
    EXPECT_EQ(josephfilter(xs.data(), Ps.data(), Hs.data(), vs.data(), Rs.data(), 3, 3), 0);
    const V Pexact = {1.7035471075512009e-06,  2.1378443927947943e-07, 1.8082259436974673e-07,
                      2.1378443927947943e-07,  1.0504922485663626e-06, -2.5573774413694457e-08,
                      1.8082259436974673e-07, -2.5573774413694457e-08, 7.3478420867621672e-07};
    expect_near(xs, {1.003496168902867, 0.99784956670124159, 1.0009368621808812}, 1e-6);
    expect_near(Ps, Pexact, 1e-8);
    for (int i = 0; i < 3; i++) {
        EXPECT_GT(Ps[i + 3 * i], 0.0) << i;
        for (int j = 0; j < 3; j++) {
            EXPECT_LE(Ps[i + 3 * j] * Ps[i + 3 * j], Ps[i + 3 * i] * Ps[j + 3 * j]) << i << j;
        }
    }
}

TEST(Matrix, FilterFailuresChangeNothing) {
    const V x0 = {1, 2}, P0 = {4, 0, 0, 1};
    V x = x0, P = P0;
    // Two measurements of x0 without noise: innovation covariance [4 4; 4 4].
    const V H = {1, 0, 1, 0}, v = {1, 2}, R0(4, 0.0);
    EXPECT_EQ(filter(x.data(), P.data(), H.data(), v.data(), R0.data(), 2, 2), -1);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(P, P0);

    // No measurement: nothing changes.
    EXPECT_EQ(filter(x.data(), P.data(), H.data(), v.data(), R0.data(), 2, 0), 0);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(P, P0);

    // No active state: the result is whether R can be inverted.
    V xz = {0, 0};
    const V R1 = {1, 0, 0, 1};
    EXPECT_EQ(filter(xz.data(), P.data(), H.data(), v.data(), R1.data(), 2, 2), 0);
    EXPECT_EQ(filter(xz.data(), P.data(), H.data(), v.data(), R0.data(), 2, 2), -1);
    EXPECT_EQ(xz, (V{0, 0}));
    EXPECT_EQ(P, P0);
}

TEST(Matrix, Smoother) {
    // Independent states with weights 1 : 1/3 and 1/4 : 1/4.
    const V xf = {1, 2}, xb = {3, 4};
    const V Qf = {1, 0, 0, 4}, Qb = {3, 0, 0, 4};
    V xs(2), Qs(4);
    EXPECT_EQ(smoother(xf.data(), Qf.data(), xb.data(), Qb.data(), 2, xs.data(), Qs.data()), 0);
    expect_near(xs, {1.5, 3});
    expect_near(Qs, {0.75, 0, 0, 2});

    // Equal correlated covariances: the mean, with half the covariance.
    const V Qc = {2, 1, 1, 2};
    EXPECT_EQ(smoother(xf.data(), Qc.data(), xb.data(), Qc.data(), 2, xs.data(), Qs.data()), 0);
    expect_near(xs, {2, 3});
    expect_near(Qs, {1, 0.5, 0.5, 1});

    // A singular input covariance: -1, nothing written.
    V xs7 = {7, 7}, Qs7(4, 7.0);
    const V Qsing = {1, 1, 1, 1};
    EXPECT_EQ(smoother(xf.data(), Qsing.data(), xb.data(), Qb.data(), 2, xs7.data(), Qs7.data()),
              -1);
    EXPECT_EQ(xs7, (V{7, 7}));
    EXPECT_EQ(Qs7, V(4, 7.0));

    // Opposite information matrices sum to 0: -1, Qs holds that sum.
    const V I = {1, 0, 0, 1}, mI = {-1, 0, 0, -1};
    EXPECT_EQ(smoother(xf.data(), I.data(), xb.data(), mI.data(), 2, xs7.data(), Qs7.data()), -1);
    EXPECT_EQ(xs7, (V{7, 7}));
    expect_near(Qs7, {0, 0, 0, 0}, 0);
}

static std::string print_to_string(const double* A, int n, int m, int p, int q) {
    FILE* fp = tmpfile();
    if (!fp) return "<no tmpfile>";
    matfprint(A, n, m, p, q, fp);
    std::string s(static_cast<size_t>(ftell(fp)), '\0');
    rewind(fp);
    size_t got = fread(s.data(), 1, s.size(), fp);
    s.resize(got);
    fclose(fp);
    return s;
}

TEST(Matrix, Print) {
    const double A[] = {1, 2, 3, 4, 5, -6.25};  // rows (1 3 5) and (2 4 -6.25)
    EXPECT_EQ(print_to_string(A, 2, 3, 10, 4),
              "     1.0000     3.0000     5.0000\n"
              "     2.0000     4.0000    -6.2500\n");
    EXPECT_EQ(print_to_string(A, 2, 0, 10, 4), "\n\n");
    EXPECT_EQ(print_to_string(A, 0, 3, 10, 4), "");
}

// A larger matrix times its computed inverse gives the identity.
TEST(Matrix, InverseOfLargerMatrix) {
    const int n = 23;
    V A(n * n);
    unsigned s = 12345;
    for (double& a : A) {
        s = s * 1103515245u + 12345u;
        a = (double)((s >> 16) % 2001) / 1000.0 - 1.0;
    }
    V B = A, C(n * n);
    ASSERT_EQ(matinv(B.data(), n), 0);
    matmul("NN", n, n, n, A.data(), B.data(), C.data());
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) EXPECT_NEAR(C[i + j * n], i == j ? 1.0 : 0.0, 1e-9);
}

// The update with a sparse design (a few nonzero elements per measurement,
// some of them four apart, as the partial sums of the products pair them;
// one measurement on every state) gives bit for bit what the textbook steps
// with the dense products give on the updated states: K = P H (R + H^T P
// H)^-1, x + K v, (I - K H^T) P. With two inactive states (the update on a
// copy of the others) and with all states active (the update in place).
TEST(Matrix, FilterSparseDesignMatchesDenseSteps) {
    for (int inactive = 0; inactive < 2; inactive++) {
        SCOPED_TRACE(inactive ? "two inactive states" : "all states active");
        const int n = 23, m = 9;
        V x(n), P(n * n), H(n * m, 0.0), v(m), R(m * m, 0.0);
        unsigned s = 777;
        auto rnd = [&s] {
            s = s * 1103515245u + 12345u;
            return (double)((s >> 8) % 100001) / 50000.0 - 1.0;
        };
        V A(n * n);
        for (double& a : A) a = rnd();
        matmul("NT", n, n, n, A.data(), A.data(), P.data());  // positive definite
        for (int i = 0; i < n; i++) {
            x[i] = rnd() * 10.0;
            P[i + i * n] += 0.5;
        }
        if (inactive) {
            x[5] = 0.0;            // inactive: no estimate
            P[17 + 17 * n] = 0.0;  // inactive: no variance
        }
        for (int c = 0; c < m; c++) {
            for (int k = 0; k < 3; k++) H[k + c * n] = rnd();
            H[(4 + 2 * c) % n + c * n] = 1.0 + c;
            H[(8 + 2 * c) % n + c * n] = -2.0 * c;  // four states after the last one
            v[c] = rnd();
            R[c + c * m] = 0.01 + 0.001 * c;
        }
        for (int k = 0; k < n; k++) H[k + 4 * n] = rnd();  // a dense one
        R[1 + 2 * m] = R[2 + 1 * m] = 0.002;

        // the dense steps on the active states
        std::vector<int> ix;
        for (int i = 0; i < n; i++) {
            if (x[i] != 0.0 && P[i + i * n] > 0.0) ix.push_back(i);
        }
        const int k = (int)ix.size();
        ASSERT_EQ(k, inactive ? 21 : 23);
        V xk(k), Pk(k * k), Hk(k * m), F(k * m), Q(m * m), K(k * m), I(k * k, 0.0), Pn(k * k);
        for (int a = 0; a < k; a++) {
            xk[a] = x[ix[a]];
            for (int b = 0; b < k; b++) Pk[a + b * k] = P[ix[a] + ix[b] * n];
            for (int c = 0; c < m; c++) Hk[a + c * k] = H[ix[a] + c * n];
            I[a + a * k] = 1.0;
        }
        matmul("NN", k, m, k, Pk.data(), Hk.data(), F.data());
        Q = R;
        matmulp("TN", m, m, k, Hk.data(), F.data(), Q.data());
        ASSERT_EQ(matinv(Q.data(), m), 0);
        matmul("NN", k, m, m, F.data(), Q.data(), K.data());
        matmulp("NN", k, 1, m, K.data(), v.data(), xk.data());
        matmulm("NT", k, k, m, K.data(), Hk.data(), I.data());
        matmul("NN", k, k, k, I.data(), Pk.data(), Pn.data());

        V xw = x, Pw = P;
        ASSERT_EQ(filter(xw.data(), Pw.data(), H.data(), v.data(), R.data(), n, m), 0);
        for (int a = 0; a < k; a++) {
            EXPECT_EQ(std::memcmp(&xw[ix[a]], &xk[a], sizeof(double)), 0) << "x " << ix[a];
            for (int b = 0; b < k; b++) {
                EXPECT_EQ(std::memcmp(&Pw[ix[a] + ix[b] * n], &Pn[a + b * k], sizeof(double)), 0)
                    << "P " << ix[a] << "," << ix[b];
            }
        }
        if (inactive) {
            EXPECT_EQ(xw[5], 0.0);
            EXPECT_EQ(Pw[17 + 17 * n], 0.0);
        }
    }
}

// Reference inverse in the plain order: Crout LU with implicit row scaling
// and partial pivoting one column of L at a time, then each column of the
// inverse solved alone (row swaps, forward and back substitution skipping
// zero elements).
static int plain_inverse(V& A, int n) {
    V a = A, vv(n);
    std::vector<int> indx(n);
    auto at = [&](int i, int j) -> double& { return a[i + j * n]; };
    for (int i = 0; i < n; i++) {
        double big = 0.0;
        for (int j = 0; j < n; j++) big = std::fabs(at(i, j)) > big ? std::fabs(at(i, j)) : big;
        if (!(big > 0.0)) return -1;
        vv[i] = 1.0 / big;
    }
    for (int j = 0; j < n; j++) {
        for (int k = 0; k < j; k++) {
            double ck = at(k, j);
            if (ck == 0.0) continue;
            for (int i = k + 1; i < n; i++) at(i, j) -= at(i, k) * ck;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; i++) {
            double t = vv[i] * std::fabs(at(i, j));
            if (t >= big) big = t, imax = i;
        }
        if (j != imax) {
            for (int k = 0; k < n; k++) std::swap(at(imax, k), at(j, k));
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (at(j, j) == 0.0) return -1;
        for (int i = j + 1; i < n; i++) at(i, j) /= at(j, j);
    }
    for (int j = 0; j < n; j++) {
        double* b = &A[j * n];
        for (int i = 0; i < n; i++) b[i] = i == j ? 1.0 : 0.0;
        for (int i = 0; i < n; i++) std::swap(b[indx[i]], b[i]);
        for (int k = 0; k < n; k++) {
            if (b[k] == 0.0) continue;
            for (int i = k + 1; i < n; i++) b[i] -= at(i, k) * b[k];
        }
        for (int k = n - 1; k >= 0; k--) {
            b[k] /= at(k, k);
            if (b[k] == 0.0) continue;
            for (int i = 0; i < k; i++) b[i] -= at(i, k) * b[k];
        }
    }
    return 0;
}

// matinv gives the plain order's inverse bit for bit, for sizes around the
// four-column groups and matrices with zero elements (skipped terms).
TEST(Matrix, InverseMatchesPlainOrderBitForBit) {
    for (int wide = 0; wide < 2; wide++) {
        int was = matwide(wide);
        unsigned s = 4242;
        for (int n = 1; n <= 70; n += n < 31 ? 1 : 13) {
            for (int sparse = 0; sparse < 2; sparse++) {
                V A(n * n);
                for (int i = 0; i < n * n; i++) {
                    s = s * 1103515245u + 12345u;
                    double r = (double)((s >> 8) % 100001) / 50000.0 - 1.0;
                    A[i] = sparse && (s >> 28) < 9 ? 0.0 : r;
                }
                for (int i = 0; i < n; i++) A[i + i * n] += sparse ? 2.0 : 0.0;
                V B = A, C = A;
                int want = plain_inverse(C, n);
                ASSERT_EQ(matinv(B.data(), n), want) << n;
                if (want == 0) {
                    EXPECT_EQ(std::memcmp(B.data(), C.data(), sizeof(double) * n * n), 0)
                        << "n=" << n << " sparse=" << sparse << " wide=" << wide;
                }
            }
        }
        matwide(was);
    }
}

// The kernels built for the wider vector instructions give what the base
// build gives, bit for bit: every product form and sign with dense and
// sparse factors (sizes around the vector and block widths), inverses, and
// filter updates with a sparse design.
TEST(Matrix, WideKernelsMatchBaseBitForBit) {
    unsigned s = 99;
    auto fill = [&s](V& a, bool sparse) {
        for (double& x : a) {
            s = s * 1103515245u + 12345u;
            x = sparse && (s >> 28) < 11 ? 0.0 : (double)((s >> 8) % 100001) / 50000.0 - 1.0;
        }
    };
    auto both = [](auto&& run, V& out) {
        V base = out;
        int was = matwide(0);
        run(base);
        matwide(1);
        run(out);
        matwide(was);
        return std::memcmp(base.data(), out.data(), sizeof(double) * out.size()) == 0;
    };
    const char* forms[] = {"NN", "NT", "TN", "TT"};
    for (int n : {1, 3, 4, 5, 7, 8, 9, 16, 17, 35, 61}) {
        for (int sparse = 0; sparse < 2; sparse++) {
            const int k = n % 5 + 2, m = n + 3;
            V A(n * m), B(m * k), C(n * k);
            fill(A, false);
            fill(B, sparse);
            fill(C, false);
            for (const char* tr : forms) {
                for (int sign = -1; sign <= 1; sign++) {
                    V out = C;
                    bool same = both(
                        [&](V& c) {
                            if (sign == 0) matmul(tr, n, k, m, A.data(), B.data(), c.data());
                            else if (sign > 0) matmulp(tr, n, k, m, A.data(), B.data(), c.data());
                            else matmulm(tr, n, k, m, A.data(), B.data(), c.data());
                        },
                        out);
                    EXPECT_TRUE(same) << tr << " sign " << sign << " n=" << n << " sparse=" << sparse;
                }
            }
            V Q(n * n);
            fill(Q, sparse);
            for (int i = 0; i < n; i++) Q[i + i * n] += 2.0;
            V inv = Q;
            EXPECT_TRUE(both([&](V& q) { q = Q; ASSERT_EQ(matinv(q.data(), n), 0); }, inv)) << n;

            // filter: n states (one inactive), m2 measurements on a few states each
            const int m2 = n / 2 + 1;
            V x(n), P(n * n), H(n * m2, 0.0), v(m2), R(m2 * m2, 0.0), G(n * n);
            fill(x, false);
            fill(G, false);
            matmul("NT", n, n, n, G.data(), G.data(), P.data());
            for (int i = 0; i < n; i++) P[i + i * n] += 0.5;
            if (n > 2) x[1] = 0.0;
            fill(v, false);
            for (int c = 0; c < m2; c++) {
                for (int l = 0; l < n; l++) {
                    s = s * 1103515245u + 12345u;
                    if (l < 3 || (s >> 28) < 3) H[l + c * n] = (double)((s >> 8) % 1001) / 500.0 - 1.0;
                }
                R[c + c * m2] = 0.01 + 0.001 * c;
            }
            V xP(n + n * n);
            bool same = both(
                [&](V& out) {
                    V xx = x, PP = P;
                    ASSERT_EQ(filter(xx.data(), PP.data(), H.data(), v.data(), R.data(), n, m2), 0);
                    std::copy(xx.begin(), xx.end(), out.begin());
                    std::copy(PP.begin(), PP.end(), out.begin() + n);
                },
                xP);
            EXPECT_TRUE(same) << "filter n=" << n << " sparse=" << sparse;
        }
    }
}
