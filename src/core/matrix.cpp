// Matrices, least squares, Kalman filter and smoother, fatal-error hook.
#include "core/matrix.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <exception>
#include <vector>

static const char MATERR[] = "matrix memory allocation error: n=%d,m=%d\n";
static const char IMATERR[] = "integer matrix memory allocation error: n=%d,m=%d\n";

static fatalfunc_t* fatalfunc = nullptr;

void add_fatal(fatalfunc_t* func) { fatalfunc = func; }

void fatalerr(const char* format, ...) {
    char msg[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof(msg), format, ap);
    va_end(ap);
    if (fatalfunc)
        fatalfunc(msg);
    else
        fputs(msg, stderr);
    exit(-9);
}

// malloc of n x m elements of size bytes; null for empty sizes, fatal when
// the size overflows or the allocation fails.
static void* alloc_nm(int n, int m, size_t size, const char* errmsg) {
    if (n <= 0 || m <= 0) return nullptr;
    size_t count = (size_t)n * (size_t)m;
    void* p = nullptr;
    if (count <= SIZE_MAX / size) p = malloc(count * size);
    if (!p) fatalerr(errmsg, n, m);
    return p;
}

double* mat(int n, int m) { return (double*)alloc_nm(n, m, sizeof(double), MATERR); }

int* imat(int n, int m) { return (int*)alloc_nm(n, m, sizeof(int), IMATERR); }

double* zeros(int n, int m) {
    double* p = mat(n, m);
    if (p) memset(p, 0, sizeof(double) * (size_t)n * (size_t)m);
    return p;
}

double* eye(int n) {
    double* p = zeros(n, n);
    for (int i = 0; i < n; i++) p[i + (size_t)i * n] = 1.0;
    return p;
}

// Per-thread work arrays of the solvers: grown on demand and kept, so the
// per-epoch filter does not allocate after its first calls. Growth failure
// is fatal like any matrix allocation.
template <typename T>
static T* workbuf(std::vector<T>& v, int n, int m, const char* errmsg) {
    size_t need = (size_t)(n > 0 ? n : 1) * (size_t)(m > 0 ? m : 1);
    if (v.size() < need) {
        try {
            v.resize(need);
        } catch (const std::exception&) {  // bad_alloc, length_error
            fatalerr(errmsg, n, m);
        }
    }
    return v.data();
}

// The kernels (products, inversion, the innovation covariance of the
// filter) are built twice on x86: for the base instruction set and for
// AVX2, whose wider vectors take more elements of a column at a time. AVX2
// is used without fused multiply-add, and the kernels never combine
// elements across a vector, so that every element gets the same operations,
// each rounded, in the same order: the results are the same bit for bit.
// The AVX2 build runs where the processor and the system support it.
// KERNEL marks what is inlined into both builds.
#define KERNEL inline __attribute__((always_inline))
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MAT_WIDE 1
#else
#define MAT_WIDE 0
#endif

static std::atomic<int> usewide{1};

int matwide(int wide) { return usewide.exchange(wide ? 1 : 0); }

#if MAT_WIDE
static bool wide() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && usewide.load(std::memory_order_relaxed);
}
// static ret name params: name##_k built for either instruction set.
#define VERSIONS(ret, name, params, args)                                              \
    static ret name##_base params { return name##_k args; }                             \
    __attribute__((target("avx2"))) static ret name##_avx2 params { return name##_k args; } \
    static ret name params { return wide() ? name##_avx2 args : name##_base args; }
#else
#define VERSIONS(ret, name, params, args) \
    static ret name params { return name##_k args; }
#endif

void matcpy(double* A, const double* B, int n, int m) {
    if (n <= 0 || m <= 0) return;
    memcpy(A, B, sizeof(double) * (size_t)n * (size_t)m);
}

// Sum of a[l] * b[l*sb] for l < m: contiguous a, b with stride sb. Blocks
// of eight with four partial sums; the tail (all of it for m < 8) plainly.
static KERNEL double dotk(const double* __restrict a, const double* __restrict b, int m,
                          size_t sb) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int l = 0;
    if (sb == 1) {
        for (; l + 8 <= m; l += 8) {
            s0 += a[l] * b[l] + a[l + 4] * b[l + 4];
            s1 += a[l + 1] * b[l + 1] + a[l + 5] * b[l + 5];
            s2 += a[l + 2] * b[l + 2] + a[l + 6] * b[l + 6];
            s3 += a[l + 3] * b[l + 3] + a[l + 7] * b[l + 7];
        }
    }
    for (; l < m; l++) s0 += a[l] * b[l * sb];
    return (s0 + s1) + (s2 + s3);
}

// c[i] = c[i] + a[0][i] * b[0] + ... + a[CN-1][i] * b[CN-1], added left to
// right, for i < n; with zero, 0.0 stands for c[i]. One pass down c for up
// to eight columns of A.
template <int CN>
static KERNEL void addcols(double* __restrict c, const double* const* a, const double* b, int n,
                           bool zero) {
    const double* __restrict p[CN];
    double q[CN];
    for (int r = 0; r < CN; r++) {
        p[r] = a[r];
        q[r] = b[r];
    }
    if (zero) {
        for (int i = 0; i < n; i++) {
            double s = 0.0;
            for (int r = 0; r < CN; r++) s = s + p[r][i] * q[r];
            c[i] = s;
        }
    } else {
        for (int i = 0; i < n; i++) {
            double s = c[i];
            for (int r = 0; r < CN; r++) s = s + p[r][i] * q[r];
            c[i] = s;
        }
    }
}

static KERNEL void addcols(double* c, const double* const* a, const double* b, int cnt, int n,
                    bool zero) {
    switch (cnt) {
        case 1: addcols<1>(c, a, b, n, zero); break;
        case 2: addcols<2>(c, a, b, n, zero); break;
        case 3: addcols<3>(c, a, b, n, zero); break;
        case 4: addcols<4>(c, a, b, n, zero); break;
        case 5: addcols<5>(c, a, b, n, zero); break;
        case 6: addcols<6>(c, a, b, n, zero); break;
        case 7: addcols<7>(c, a, b, n, zero); break;
        case 8: addcols<8>(c, a, b, n, zero); break;
    }
}

// The small products of the frame rotations (op(A) with at most three rows
// and columns), element by element: the same sum as matmul__k's (0.0 or the
// element, then the products of the nonzero elements of op(B) in increasing
// l) without the gathering of columns, which costs more than the products
// here. NR, NM > 0 fix n and m at compile time.
template <int NR, int NM>
static KERNEL void smallmul(int n, int k, int m, const double* A, const double* B, double* C,
                            size_t bl, size_t bj, int sign) {
    const int rows = NR > 0 ? NR : n;
    const int inner = NM > 0 ? NM : m;
    for (int j = 0; j < k; j++) {
        double* c = C + j * (size_t)rows;
        const double* bcol = B + j * bj;
        double b[3];
        bool nz[3];
        for (int l = 0; l < inner; l++) {
            double v = bcol[l * bl];
            nz[l] = v != 0.0;
            b[l] = sign < 0 ? -v : v;
        }
        for (int i = 0; i < rows; i++) {
            double s = sign == 0 ? 0.0 : c[i];
            for (int l = 0; l < inner; l++) {
                if (nz[l]) s = s + A[i + l * rows] * b[l];
            }
            c[i] = s;
        }
    }
}

// The product kernels. sign 0: C = op(A) op(B); +1: C += ...; -1: C -= ...
// Element (l, j) of op(B) is B[l*bl + j*bj] for both forms of B. With A as
// stored, each column of C gathers columns of A (contiguous updates down
// the columns); with A transposed, each element of C is the dot product of
// a column of A with a column (or row) of B.
static KERNEL void matmul__k(const char* tr, int n, int k, int m, const double* A,
                             const double* B, double* C, int sign) {
    if (n <= 0 || k <= 0) return;
    if (m <= 0) {
        if (sign == 0) memset(C, 0, sizeof(double) * (size_t)n * (size_t)k);
        return;
    }
    bool ta = tr[0] != 'N', tb = tr[1] != 'N';
    size_t bl = tb ? (size_t)k : 1, bj = tb ? 1 : (size_t)m;
    size_t nn = (size_t)n, mm = (size_t)m;

    if (!ta && n == 3 && m == 3) {
        smallmul<3, 3>(n, k, m, A, B, C, bl, bj, sign);
        return;
    }
    if (!ta && n <= 3 && m <= 3) {
        smallmul<0, 0>(n, k, m, A, B, C, bl, bj, sign);
        return;
    }
    if (!ta) {
        // Nonzero elements of the column of op(B) are taken up to eight at a
        // time, so that each pass down the column of C adds up to eight
        // columns of A; each element gets its products in increasing l.
        for (int j = 0; j < k; j++) {
            double* c = C + j * nn;
            const double* bcol = B + j * bj;
            bool zero = sign == 0;  // c not yet written
            const double* a[8];
            double b[8];
            int cnt = 0;
            for (int l = 0; l < m; l++) {
                double bl_ = bcol[l * bl];
                if (bl_ == 0.0) continue;
                a[cnt] = A + l * nn;
                b[cnt] = sign < 0 ? -bl_ : bl_;
                if (++cnt < 8) continue;
                addcols<8>(c, a, b, n, zero);
                zero = false;
                cnt = 0;
            }
            if (cnt > 0) addcols(c, a, b, cnt, n, zero);
            else if (zero) memset(c, 0, sizeof(double) * nn);
        }
    } else {
        for (int j = 0; j < k; j++) {
            double* c = C + j * nn;
            const double* bcol = B + j * bj;
            for (int i = 0; i < n; i++) {
                double s = dotk(A + i * mm, bcol, m, bl);
                if (sign == 0)
                    c[i] = s;
                else if (sign > 0)
                    c[i] += s;
                else
                    c[i] -= s;
            }
        }
    }
}

VERSIONS(void, matmul_,
         (const char* tr, int n, int k, int m, const double* A, const double* B, double* C,
          int sign),
         (tr, n, k, m, A, B, C, sign))

void matmul(const char* tr, int n, int k, int m, const double* A, const double* B, double* C) {
    matmul_(tr, n, k, m, A, B, C, 0);
}

void matmulp(const char* tr, int n, int k, int m, const double* A, const double* B, double* C) {
    matmul_(tr, n, k, m, A, B, C, 1);
}

void matmulm(const char* tr, int n, int k, int m, const double* A, const double* B, double* C) {
    matmul_(tr, n, k, m, A, B, C, -1);
}

// The elimination loops of the LU decomposition and the substitutions, on
// distinct columns (restrict parameters, so that they vectorize without
// checks for overlap): b[i] -= u[i] q for i0 <= i < i1,
static KERNEL void subcol(double* __restrict b, const double* __restrict u, double q, int i0,
                          int i1) {
    for (int i = i0; i < i1; i++) b[i] -= u[i] * q;
}

// ... the same for four columns b0..b3 with one u,
static KERNEL void subcol4(double* __restrict b0, double* __restrict b1, double* __restrict b2,
                           double* __restrict b3, const double* __restrict u, const double* q,
                           int i0, int i1) {
    const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
    for (int i = i0; i < i1; i++) {
        double x = u[i];
        b0[i] -= x * q0;
        b1[i] -= x * q1;
        b2[i] -= x * q2;
        b3[i] -= x * q3;
    }
}

// ... and col[i] -= l0[i] c[0], then l1[i] c[1], l2[i] c[2], l3[i] c[3].
static KERNEL void sub4(double* __restrict col, const double* __restrict l0,
                        const double* __restrict l1, const double* __restrict l2,
                        const double* __restrict l3, const double* c, int i0, int i1) {
    const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
    for (int i = i0; i < i1; i++) {
        double t = col[i];
        t -= l0[i] * c0;
        t -= l1[i] * c1;
        t -= l2[i] * c2;
        t -= l3[i] * c3;
        col[i] = t;
    }
}

// Crout LU decomposition with partial pivoting and implicit row scaling of
// the n x n matrix a (in place); indx receives the row swaps, vv is a work
// array of n. Returns -1 when the matrix is singular.
static KERNEL int ludcmp(double* a, int n, int* indx, double* vv) {
    const size_t N = (size_t)n;
    auto at = [a, N](int i, int j) -> double& { return a[i + j * N]; };

    // the largest magnitude of each row (into vv), a pass down each column
    for (int i = 0; i < n; i++) vv[i] = 0.0;
    for (int j = 0; j < n; j++) {
        const double* col = a + j * N;
        for (int i = 0; i < n; i++) {
            double t = fabs(col[i]);
            vv[i] = t > vv[i] ? t : vv[i];
        }
    }
    for (int i = 0; i < n; i++) {
        if (!(vv[i] > 0.0)) return -1;
        vv[i] = 1.0 / vv[i];
    }
    for (int j = 0; j < n; j++) {
        double* col = a + j * N;
        // Column j of L U: element i less the products of row i of L with
        // the column, in increasing k (each col[k] is final when used); run
        // down the columns of L, which are contiguous.
        // Four columns of L at a time: their own elements of the column
        // first (the small triangle, in order), then one pass below them
        // with the four products subtracted in order.
        int k = 0;
        for (; k + 4 <= j; k += 4) {
            const double *l0 = a + k * N, *l1 = l0 + N, *l2 = l1 + N, *l3 = l2 + N;
            double c[4];
            c[0] = col[k];
            if (c[0] != 0.0) {
                for (int i = k + 1; i < k + 4; i++) col[i] -= l0[i] * c[0];
            }
            c[1] = col[k + 1];
            if (c[1] != 0.0) {
                for (int i = k + 2; i < k + 4; i++) col[i] -= l1[i] * c[1];
            }
            c[2] = col[k + 2];
            if (c[2] != 0.0) col[k + 3] -= l2[k + 3] * c[2];
            c[3] = col[k + 3];
            if (c[0] != 0.0 && c[1] != 0.0 && c[2] != 0.0 && c[3] != 0.0) {
                sub4(col, l0, l1, l2, l3, c, k + 4, n);
            } else {
                const double* l[4] = {l0, l1, l2, l3};
                for (int r = 0; r < 4; r++) {
                    if (c[r] != 0.0) subcol(col, l[r], c[r], k + 4, n);
                }
            }
        }
        for (; k < j; k++) {
            double ck = col[k];
            if (ck == 0.0) continue;
            subcol(col, a + k * N, ck, k + 1, n);
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; i++) {
            double t = vv[i] * fabs(col[i]);
            if (t >= big) {
                big = t;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; k++) {
                double t = at(imax, k);
                at(imax, k) = at(j, k);
                at(j, k) = t;
            }
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (col[j] == 0.0) return -1;
        // divided by the pivot, not multiplied by its rounded reciprocal:
        // a row equal to the pivot row (or an exact multiple of it by a
        // power of two) then eliminates to exactly 0, and the singular
        // matrix is found
        const double piv = col[j];
        for (int i = j + 1; i < n; i++) col[i] /= piv;
    }
    return 0;
}

// b[c][i] -= u[i] * bk[c] for i0 <= i < i1 and each of the nb (1..4)
// columns with bk[c] nonzero; four nonzero ones in one pass.
static KERNEL void subcols(const double* u, int i0, int i1, double* const* b, const double* bk,
                           int nb) {
    if (nb == 4 && bk[0] != 0.0 && bk[1] != 0.0 && bk[2] != 0.0 && bk[3] != 0.0) {
        subcol4(b[0], b[1], b[2], b[3], u, bk, i0, i1);
        return;
    }
    for (int c = 0; c < nb; c++) {
        if (bk[c] != 0.0) subcol(b[c], u, bk[c], i0, i1);
    }
}

// Row swaps of ludcmp applied to each of nb (1..4) right-hand sides b[c]
// (in their order), then forward substitution with the unit lower triangle,
// down the columns of L, for all of them at once: each element gets the
// same operations in the same order as when solved alone (zero elements of
// b are skipped).
static KERNEL void lufwd(const double* a, int n, const int* indx, double* const* b, int nb) {
    const size_t N = (size_t)n;
    int k0 = n;
    for (int c = 0; c < nb; c++) {
        double* bc = b[c];
        for (int i = 0; i < n; i++) {
            int ip = indx[i];
            if (ip != i) {
                double t = bc[ip];
                bc[ip] = bc[i];
                bc[i] = t;
            }
        }
        int i0 = 0;
        while (i0 < n && bc[i0] == 0.0) i0++;
        if (i0 < k0) k0 = i0;
    }
    for (int k = k0; k < n; k++) {
        const double* lk = a + k * N;
        double bk[4];
        for (int c = 0; c < nb; c++) bk[c] = b[c][k];
        subcols(lk, k + 1, n, b, bk, nb);
    }
}

// Back substitution with the upper triangle of ludcmp, down its columns,
// for nb (1..4) right-hand sides b[0..nb-1] at once. Each element gets the
// same operations in the same order as when solved alone; the divisions of
// the columns, each waiting for the last, overlap with those of the others.
static KERNEL void lubwd(const double* a, int n, double* const* b, int nb) {
    const size_t N = (size_t)n;
    for (int k = n - 1; k >= 0; k--) {
        const double* uk = a + k * N;
        double bk[4];
        for (int c = 0; c < nb; c++) bk[c] = b[c][k] /= uk[k];
        subcols(uk, 0, k, b, bk, nb);
    }
}

// The inverse of A into A through its LU decomposition in lu; indx and vv
// work arrays of n.
static KERNEL int invert_n(double* A, int n, double* lu, int* indx, double* vv) {
    const size_t N = (size_t)n;
    matcpy(lu, A, n, n);
    if (ludcmp(lu, n, indx, vv)) return -1;
    // A is written only now, one column of the inverse at a time (the forward
    // and back substitutions four columns at a time).
    for (int j = 0; j < n; j += 4) {
        double* cols[4];
        int nb = n - j < 4 ? n - j : 4;
        for (int c = 0; c < nb; c++) {
            double* col = cols[c] = A + (j + c) * N;
            for (int i = 0; i < n; i++) col[i] = 0.0;
            col[j + c] = 1.0;
        }
        lufwd(lu, n, indx, cols, nb);
        lubwd(lu, n, cols, nb);
    }
    return 0;
}

// invert_n, built for each small size on its own (the loops of known
// length unrolled: the least squares of the single point solutions).
static KERNEL int invert_k(double* A, int n, double* lu, int* indx, double* vv) {
    switch (n) {
        case 3: return invert_n(A, 3, lu, indx, vv);
        case 4: return invert_n(A, 4, lu, indx, vv);
        case 5: return invert_n(A, 5, lu, indx, vv);
        case 6: return invert_n(A, 6, lu, indx, vv);
        case 7: return invert_n(A, 7, lu, indx, vv);
        case 8: return invert_n(A, 8, lu, indx, vv);
        case 9: return invert_n(A, 9, lu, indx, vv);
        default: return invert_n(A, n, lu, indx, vv);
    }
}

VERSIONS(int, invert, (double* A, int n, double* lu, int* indx, double* vv),
         (A, n, lu, indx, vv))

// The inverse is formed in a work copy and handed back only when it and the
// LU factors are finite: a matrix whose inverse cannot be represented (a
// pivot or row scale below the smallest normal double, elements that
// overflow in the elimination or the substitutions, an element that is not
// finite) counts as singular, so that no NaN, infinity or value left of an
// overflow is passed off as an inverse.
int matinv(double* A, int n) {
    if (n <= 0) return 0;
    thread_local std::vector<int> ibuf;
    thread_local std::vector<double> lubuf, vbuf, xbuf;
    int* indx = workbuf(ibuf, n, 1, IMATERR);
    double* lu = workbuf(lubuf, n, n, MATERR);
    double* vv = workbuf(vbuf, n, 1, MATERR);
    double* X = workbuf(xbuf, n, n, MATERR);
    matcpy(X, A, n, n);
    if (invert(X, n, lu, indx, vv)) return -1;
    const size_t NN = (size_t)n * (size_t)n;
    for (size_t i = 0; i < NN; i++) {
        if (!std::isfinite(X[i]) || !std::isfinite(lu[i])) return -1;
    }
    matcpy(A, X, n, n);
    return 0;
}

int solve(const char* tr, const double* A, const double* Y, int n, int m, double* X) {
    thread_local std::vector<double> bbuf;
    double* B = workbuf(bbuf, n, n, MATERR);
    matcpy(B, A, n, n);
    int info = matinv(B, n);
    if (!info) matmul(tr[0] == 'N' ? "NN" : "TN", n, m, n, B, Y, X);
    return info;
}

int lsq(const double* A, const double* y, int n, int m, double* x, double* Q) {
    if (m < n) return -1;
    thread_local std::vector<double> abuf;
    double* Ay = workbuf(abuf, n, 1, MATERR);
    matmul("NN", n, 1, m, A, y, Ay);  // Ay = A y
    matmul("NT", n, n, m, A, A, Q);   // Q = A A^T
    int info = matinv(Q, n);
    if (!info) matmul("NN", n, 1, n, Q, Ay, x);
    return info;
}

// s[j] += h1 f1[j] (+ h2 f2[j] with f2) for j < M: one term of Q_design.
static KERNEL void qterm(double* __restrict s, double h1, const double* f1, double h2,
                         const double* f2, size_t M) {
    if (!f2) {
        for (size_t j = 0; j < M; j++) s[j] += h1 * f1[j];
        return;
    }
    for (size_t j = 0; j < M; j++) s[j] += h1 * f1[j] + h2 * f2[j];
}

// Q_design with the work arrays Ft (m x k) and S (4 m).
static KERNEL void qdesign_k(const double* H, const double* F, const double* R, int k, int m,
                             double* Q, double* Ft, double* S) {
    const size_t K = (size_t)k, M = (size_t)m;
    for (size_t j = 0; j < M; j++) {
        const double* f = F + j * K;
        for (size_t l = 0; l < K; l++) Ft[j + l * M] = f[l];
    }
    const int nblk = k / 8;
    for (size_t i = 0; i < M; i++) {
        const double* h = H + i * K;
        for (size_t j = 0; j < 4 * M; j++) S[j] = 0.0;
        for (int b = 0; b < nblk; b++) {
            for (int r = 0; r < 4; r++) {
                int l1 = b * 8 + r, l2 = l1 + 4;
                bool z1 = h[l1] != 0.0, z2 = h[l2] != 0.0;
                if (z1 && z2) qterm(S + r * M, h[l1], Ft + l1 * M, h[l2], Ft + l2 * M, M);
                else if (z1) qterm(S + r * M, h[l1], Ft + l1 * M, 0.0, nullptr, M);
                else if (z2) qterm(S + r * M, h[l2], Ft + l2 * M, 0.0, nullptr, M);
            }
        }
        for (int l = nblk * 8; l < k; l++) {
            if (h[l] != 0.0) qterm(S, h[l], Ft + l * M, 0.0, nullptr, M);
        }
        const double *s0 = S, *s1 = S + M, *s2 = S + 2 * M, *s3 = S + 3 * M;
        for (size_t j = 0; j < M; j++) {
            Q[i + j * M] = R[i + j * M] + ((s0[j] + s1[j]) + (s2[j] + s3[j]));
        }
    }
}

VERSIONS(void, qdesign,
         (const double* H, const double* F, const double* R, int k, int m, double* Q,
          double* Ft, double* S),
         (H, F, R, k, m, Q, Ft, S))

// Q = R + H^T F for the k x m design H and F (k x m): the sums of the
// products of matmulp("TN", ...) (dotk with its four partial sums), with
// the terms of the zero elements of H left out. A design row has a few
// nonzero elements; without its zero terms, each partial sum (never -0)
// meets the same nonzero terms in the same order, so that for finite F the
// sums are exactly those of the dense product. One column of H at a time:
// each of its terms (element of H times a row of F, transposed beforehand)
// goes into that partial sum of all the elements of the column of Q^T at
// once, a pass down contiguous rows.
static void Q_design(const double* H, const double* F, const double* R, int k, int m,
                     double* Q) {
    thread_local std::vector<double> tbuf, sbuf;
    if (k <= 0) {
        matcpy(Q, R, m, m);
        return;
    }
    double* Ft = workbuf(tbuf, m, k, MATERR);  // F^T, m x k
    double* S = workbuf(sbuf, m, 4, MATERR);   // the four partial sums of each element
    qdesign(H, F, R, k, m, Q, Ft, S);
}

// The product with a sparse factor given by its nonzero elements: column j
// of the n-row C (k columns) gets A(:, idx[t]) val[t] for t from first[j]
// to first[j + 1] in that order, added to 0 (zero) or to the column, up to
// eight columns of A per pass. The same operations in the same order as
// matmul_ with the factor's zero elements, which it skips.
static KERNEL void addlisted_k(double* C, const double* A, int n, int k, const int* first,
                               const int* idx, const double* val, bool zero) {
    const size_t nn = (size_t)n;
    for (int j = 0; j < k; j++) {
        double* c = C + j * nn;
        bool z = zero;
        const double* a[8];
        int cnt = 0;
        for (int t = first[j]; t < first[j + 1]; t++) {
            a[cnt] = A + idx[t] * nn;
            if (++cnt < 8) continue;
            addcols<8>(c, a, val + t - 7, n, z);
            z = false;
            cnt = 0;
        }
        if (cnt > 0) addcols(c, a, val + first[j + 1] - cnt, cnt, n, z);
        else if (z) memset(c, 0, sizeof(double) * nn);
    }
}

VERSIONS(void, addlisted,
         (double* C, const double* A, int n, int k, const int* first, const int* idx,
          const double* val, bool zero),
         (C, A, n, k, first, idx, val, zero))

int filter(double* x, double* P, const double* H, const double* v, const double* R, int n,
           int m) {
    if (m <= 0) return 0;
    thread_local std::vector<int> ixbuf;
    thread_local std::vector<double> xbuf, pbuf, hbuf, fbuf, qbuf, kbuf, ibuf, ppbuf;
    const size_t N = (size_t)n;

    int* ix = workbuf(ixbuf, n, 1, IMATERR);
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (x[i] != 0.0 && P[i + i * N] > 0.0) ix[k++] = i;
    }
    const size_t K = (size_t)k;
    // With every state active (the callers that pass a compact copy) the
    // filter works on x, P and H themselves; else on copies of the active
    // states, their block of P and their rows of H.
    const bool all = k == n;
    double* xp = all ? x : workbuf(xbuf, k, 1, MATERR);
    const double* Pk = P;
    const double* Hk = H;
    if (!all) {
        double* Pc = workbuf(pbuf, k, k, MATERR);
        double* Hc = workbuf(hbuf, k, m, MATERR);
        for (int a = 0; a < k; a++) xp[a] = x[ix[a]];
        for (int b = 0; b < k; b++) {
            const double* Pb = P + ix[b] * N;
            for (int a = 0; a < k; a++) Pc[a + b * K] = Pb[ix[a]];
        }
        for (int c = 0; c < m; c++) {
            const double* Hs = H + c * N;
            for (int a = 0; a < k; a++) Hc[a + c * K] = Hs[ix[a]];
        }
        Pk = Pc;
        Hk = Hc;
    }
    double* F = workbuf(fbuf, k, m, MATERR);
    double* Q = workbuf(qbuf, m, m, MATERR);
    double* Kg = workbuf(kbuf, k, m, MATERR);
    double* Ik = workbuf(ibuf, k, k, MATERR);
    double* Pp = workbuf(ppbuf, k, k, MATERR);

    // the nonzero elements of H', by column (measurement) and by row (state)
    thread_local std::vector<int> cfbuf, cibuf, rfbuf, ribuf, rpbuf;
    thread_local std::vector<double> cvbuf, rvbuf;
    int* cfirst = workbuf(cfbuf, m + 1, 1, IMATERR);
    int* cidx = workbuf(cibuf, k, m, IMATERR);
    double* cval = workbuf(cvbuf, k, m, MATERR);
    int* rfirst = workbuf(rfbuf, k + 1, 1, IMATERR);
    int* rpos = workbuf(rpbuf, k, 1, IMATERR);
    int* ridx = workbuf(ribuf, k, m, IMATERR);
    double* rval = workbuf(rvbuf, k, m, MATERR);
    int nz = 0;
    for (int a = 0; a <= k; a++) rfirst[a] = 0;
    for (int c = 0; c < m; c++) {
        cfirst[c] = nz;
        const double* h = Hk + c * K;
        for (int a = 0; a < k; a++) {
            if (h[a] == 0.0) continue;
            cidx[nz] = a;
            cval[nz++] = h[a];
            rfirst[a + 1]++;
        }
    }
    cfirst[m] = nz;
    for (int a = 0; a < k; a++) {
        rpos[a] = rfirst[a];
        rfirst[a + 1] += rfirst[a];
    }
    for (int c = 0; c < m; c++) {
        for (int t = cfirst[c]; t < cfirst[c + 1]; t++) {
            int a = cidx[t];
            ridx[rpos[a]] = c;
            rval[rpos[a]++] = -cval[t];
        }
    }

    addlisted(F, Pk, k, m, cfirst, cidx, cval, true);  // F = P' H'
    Q_design(Hk, F, R, k, m, Q);                       // Q = R + H'^T F
    if (matinv(Q, m)) return -1;
    if (k == 0) return 0;

    matmul("NN", k, m, m, F, Q, Kg);   // K = F Q^-1
    matmulp("NN", k, 1, m, Kg, v, xp); // xp = x' + K v
    for (size_t i = 0; i < K * K; i++) Ik[i] = 0.0;
    for (size_t i = 0; i < K; i++) Ik[i + i * K] = 1.0;
    addlisted(Ik, Kg, k, k, rfirst, ridx, rval, false);  // I' = I - K H'^T
    matmul("NN", k, k, k, Ik, Pk, Pp);                   // P = I' P'

    if (all) {
        matcpy(P, Pp, k, k);
        return 0;
    }
    for (int a = 0; a < k; a++) x[ix[a]] = xp[a];
    for (int b = 0; b < k; b++) {
        double* Pb = P + ix[b] * N;
        for (int a = 0; a < k; a++) Pb[ix[a]] = Pp[a + b * K];
    }
    return 0;
}

int josephfilter(double* x, double* P, const double* H, const double* v, const double* R, int n,
                 int m) {
    if (m <= 0) return 0;
    const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m);
    std::vector<double> F(N * M), Q(M * M), K(N * M), A(N * N), T(N * N), KR(N * M);
    matmul("NN", n, m, n, P, H, F.data());  // P H
    matmul("TN", m, m, n, H, F.data(), Q.data());
    for (size_t i = 0; i < M * M; i++) Q[i] += R[i];
    if (matinv(Q.data(), m)) return -1;
    matmul("NN", n, m, m, F.data(), Q.data(), K.data());
    matmulp("NN", n, 1, m, K.data(), v, x);
    for (size_t i = 0; i < N; i++) A[i + i * N] = 1.0;
    matmulm("NT", n, n, m, K.data(), H, A.data());  // I - K H'
    matmul("NN", n, n, n, A.data(), P, T.data());
    matmul("NT", n, n, n, T.data(), A.data(), P);
    matmul("NN", n, m, m, K.data(), R, KR.data());
    matmulp("NT", n, n, m, KR.data(), K.data(), P);
    return 0;
}

int smoother(const double* xf, const double* Qf, const double* xb, const double* Qb, int n,
             double* xs, double* Qs) {
    thread_local std::vector<double> fbuf, bbuf, xbuf;
    double* invQf = workbuf(fbuf, n, n, MATERR);
    double* invQb = workbuf(bbuf, n, n, MATERR);
    double* xx = workbuf(xbuf, n, 1, MATERR);
    const size_t NN = (size_t)(n > 0 ? n : 0) * (size_t)(n > 0 ? n : 0);

    matcpy(invQf, Qf, n, n);
    matcpy(invQb, Qb, n, n);
    if (matinv(invQf, n) || matinv(invQb, n)) return -1;
    for (size_t i = 0; i < NN; i++) Qs[i] = invQf[i] + invQb[i];
    matmul("NN", n, 1, n, invQf, xf, xx);
    matmulp("NN", n, 1, n, invQb, xb, xx);
    if (matinv(Qs, n)) return -1;
    matmul("NN", n, 1, n, Qs, xx, xs);
    return 0;
}

void matfprint(const double* A, int n, int m, int p, int q, FILE* fp) {
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) fprintf(fp, " %*.*f", p, q, A[i + (size_t)j * n]);
        fputc('\n', fp);
    }
}

void matprint(const double* A, int n, int m, int p, int q) { matfprint(A, n, m, p, q, stdout); }
