// Dense matrices of doubles (column-major: element (i, j) of an n-row matrix
// at i + j*n), vector helpers, products, inversion, weighted least squares,
// the Kalman measurement update, the two-filter smoother and printing; also
// the fatal-error hook that ends the program when a matrix cannot be
// allocated.
//
// Solvers return 0 on success and -1 for a singular problem. Design matrices
// are passed transposed: n rows (one per unknown) by m columns (one per
// measurement).
#pragma once

#include <cmath>
#include <cstdio>

// Fatal errors: the hook receives the formatted message (at most 1023
// characters); after it returns, or without a hook after the message went to
// standard error, the process exits with status -9.
typedef void fatalfunc_t(const char* msg);
void add_fatal(fatalfunc_t* func);
[[noreturn]] void fatalerr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Allocation: malloc'ed arrays the caller releases with free(). Sizes not
// above 0 give a null pointer (an empty matrix); allocation failure is fatal.
double* mat(int n, int m);   // uninitialised
int* imat(int n, int m);     // uninitialised
double* zeros(int n, int m); // all 0
double* eye(int n);          // identity

// Vectors. The small ones are defined here, inline: the models call them
// for every satellite of every iteration.
inline double dot(const double* a, const double* b, int n) {  // summed last to first
    double c = 0.0;
    while (--n >= 0) c += a[n] * b[n];
    return c;
}
inline double dot2(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1]; }
// Summed last to first, as dot() does.
inline double dot3(const double* a, const double* b) {
    return a[2] * b[2] + a[1] * b[1] + a[0] * b[0];
}
inline double norm(const double* a, int n) { return std::sqrt(dot(a, a, n)); }
inline void cross3(const double* a, const double* b, double* c) {  // c = a x b
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
inline int normv3(const double* a, double* b) {  // b = a/|a|: 1, or 0 when |a| <= 0
    double r = norm(a, 3);
    if (r <= 0.0) return 0;
    b[0] = a[0] / r;
    b[1] = a[1] / r;
    b[2] = a[2] / r;
    return 1;
}
void matcpy(double* A, const double* B, int n, int m);     // A = B

// Products C = op(A) op(B) (matmul), C += ... (matmulp), C -= ... (matmulm).
// C is n x k, op(A) n x m, op(B) m x k. tr[0] applies to A, tr[1] to B: 'N'
// uses the matrix as stored, any other character its transpose.
void matmul(const char* tr, int n, int k, int m, const double* A, const double* B, double* C);
void matmulp(const char* tr, int n, int k, int m, const double* A, const double* B, double* C);
void matmulm(const char* tr, int n, int k, int m, const double* A, const double* B, double* C);

// The kernels of the products, the inversion and the filter use the
// processor's wider vector instructions where it has them (AVX2 on x86,
// without fused multiply-add: the results are the same bit for bit), or
// with wide 0 the base instruction set only. Returns the previous setting
// (1 at start). For tests that compare the two.
int matwide(int wide);

// Replaces the n x n matrix A by its inverse: 0, or -1 (A unchanged) when
// singular or when the inverse is not finite.
int matinv(double* A, int n);
// X = A^-1 Y (tr[0] 'N') or X = (A^-1)^T Y; A n x n, Y and X n x m.
int solve(const char* tr, const double* A, const double* Y, int n, int m, double* X);
// Least squares: A n x m (transposed design), y m measurements; x n
// estimates, Q n x n their cofactor matrix. -1 when m < n or singular.
int lsq(const double* A, const double* y, int n, int m, double* x, double* Q);
// Kalman measurement update of states x (n) and covariance P (n x n) with
// H n x m, innovations v (m) and measurement covariance R (m x m). Only
// states with x[i] != 0 and P(i,i) > 0 are updated. -1 (x, P unchanged) when
// the innovation covariance is singular.
int filter(double* x, double* P, const double* H, const double* v, const double* R, int n, int m);
// The same update in Joseph form, P = (I - K H') P (I - K H')' + K R K', of
// n states, all of them updated (H n x m): positive semidefinite to the
// rounding of the result where P - K H' P subtracts nearly equal numbers (a
// prior far less certain than the measurements). -1 (x, P unchanged) when
// the innovation covariance is singular.
int josephfilter(double* x, double* P, const double* H, const double* v, const double* R, int n,
                 int m);
// Combines forward (xf, Qf) and backward (xb, Qb) estimates into (xs, Qs).
int smoother(const double* xf, const double* Qf, const double* xb, const double* Qb, int n,
             double* xs, double* Qs);

// Writes the n x m matrix, one line per row, each element as " %*.*f" with
// width p and q decimals.
void matfprint(const double* A, int n, int m, int p, int q, FILE* fp);
void matprint(const double* A, int n, int m, int p, int q);
