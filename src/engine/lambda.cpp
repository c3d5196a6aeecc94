// LAMBDA method: LtDL factorisation, integer decorrelation (reduction) and
// the MLAMBDA depth-first search of the m best integer vectors.
#include "engine/lambda.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/matrix.h"

namespace {

constexpr int LOOPMAX = 10000;  // iterations of the search

// Nearest integer with halves going up; sign with 0 counted as negative.
inline double nint(double x) { return std::floor(x + 0.5); }
inline double sgn(double x) { return x <= 0.0 ? -1.0 : 1.0; }

// Q = L' diag(D) L with L unit lower triangular (zero-filled by the caller).
// Only the lower triangle of Q is read. -1 when a pivot is not positive.
int LD(int n, const double* Q, double* L, double* D) {
    const size_t N = (size_t)n;
    double* A = mat(n, n);
    std::memcpy(A, Q, sizeof(double) * N * N);
    for (int i = n - 1; i >= 0; i--) {
        D[i] = A[i + i * N];
        // also refuses a NaN pivot, which would otherwise pass as success
        if (!(D[i] > 0.0)) {
            fprintf(stderr, "%s : LD factorization error\n", __FILE__);
            free(A);
            return -1;
        }
        const double r = std::sqrt(D[i]);
        for (int j = 0; j <= i; j++) L[i + j * N] = A[i + j * N] / r;
        for (int j = 0; j <= i - 1; j++) {
            for (int k = 0; k <= j; k++) A[j + k * N] -= L[i + k * N] * L[i + j * N];
        }
        for (int j = 0; j <= i; j++) L[i + j * N] /= L[i + i * N];
    }
    free(A);
    return 0;
}

// Integer Gauss transformation of column j by column i (i > j).
void gauss(int n, double* L, double* Z, int i, int j) {
    const size_t N = (size_t)n;
    const double mu = nint(L[i + j * N]);
    if (mu == 0.0) return;
    for (int r = i; r < n; r++) L[r + j * N] -= mu * L[r + i * N];
    for (int r = 0; r < n; r++) Z[r + j * N] -= mu * Z[r + i * N];
}

// Exchange of levels j and j+1, delta the new conditional variance D[j+1].
void perm(int n, double* L, double* D, int j, double delta, double* Z) {
    const size_t N = (size_t)n;
    const double eta = D[j] / delta;
    const double lam = D[j + 1] * L[j + 1 + j * N] / delta;
    D[j] = eta * D[j + 1];
    D[j + 1] = delta;
    for (int c = 0; c <= j - 1; c++) {
        const double a0 = L[j + c * N], a1 = L[j + 1 + c * N];
        L[j + c * N] = a1 - L[j + 1 + j * N] * a0;
        L[j + 1 + c * N] = eta * a0 + lam * a1;
    }
    L[j + 1 + j * N] = lam;
    for (int r = j + 2; r < n; r++) std::swap(L[r + j * N], L[r + (j + 1) * N]);
    for (int r = 0; r < n; r++) std::swap(Z[r + j * N], Z[r + (j + 1) * N]);
}

// Decorrelation of L, D by integer Gauss transformations and exchanges,
// accumulated in Z.
void reduction(int n, double* L, double* D, double* Z) {
    if (n < 2) return;
    const size_t N = (size_t)n;
    int j = n - 2, k = n - 2;
    while (j >= 0) {
        if (j <= k) {
            for (int i = j + 1; i < n; i++) gauss(n, L, Z, i, j);
        }
        const double l = L[j + 1 + j * N];
        const double delta = D[j] + l * l * D[j + 1];
        if (delta + 1e-6 < D[j + 1]) {
            perm(n, L, D, j, delta, Z);
            k = j;
            j = n - 2;
        } else {
            j--;
        }
    }
}

// Depth-first search of the m integer vectors nearest to zs in the metric
// of L, D: zn (n x m) and s (m), sorted by s. 0; -2 at the iteration
// limit; -1 when fewer than m candidates have a distance below 1e99.
int search(int n, int m, const double* L, const double* D, const double* zs, double* zn,
           double* s) {
    const size_t N = (size_t)n;
    double* S = zeros(n, n);
    double* dist = mat(n, 1);
    double* zb = mat(n, 1);
    double* z = mat(n, 1);
    double* step = mat(n, 1);

    int k = n - 1;
    dist[k] = 0.0;
    zb[k] = zs[k];
    z[k] = nint(zb[k]);
    double y = zb[k] - z[k];
    step[k] = sgn(y);
    double maxdist = 1e99;
    int nn = 0, imax = 0, c;

    for (c = 0; c < LOOPMAX; c++) {
        const double newdist = dist[k] + y * y / D[k];
        if (newdist < maxdist) {
            if (k != 0) {  // next level down
                k--;
                dist[k] = newdist;
                for (int i = 0; i <= k; i++) {
                    S[k + i * N] = S[k + 1 + i * N] + (z[k + 1] - zb[k + 1]) * L[k + 1 + i * N];
                }
                zb[k] = zs[k] + S[k + k * N];
                z[k] = nint(zb[k]);
                y = zb[k] - z[k];
                step[k] = sgn(y);
            } else {  // a complete candidate
                if (nn < m) {
                    if (nn == 0 || newdist > s[imax]) imax = nn;
                    for (int i = 0; i < n; i++) zn[i + nn * N] = z[i];
                    s[nn++] = newdist;
                } else {
                    if (newdist < s[imax]) {
                        for (int i = 0; i < n; i++) zn[i + imax * N] = z[i];
                        s[imax] = newdist;
                        imax = 0;
                        for (int i = 0; i < m; i++) {
                            if (s[imax] < s[i]) imax = i;
                        }
                    }
                    maxdist = s[imax];
                }
                z[0] += step[0];
                y = zb[0] - z[0];
                step[0] = -step[0] - sgn(step[0]);
            }
        } else {
            if (k == n - 1) break;
            k++;  // next integer of the level above
            z[k] += step[k];
            y = zb[k] - z[k];
            step[k] = -step[k] - sgn(step[k]);
        }
    }
    // A search that ends with fewer than m candidates stored found no
    // distance below 1e99 for the others (conditional variances so small
    // that the distances overflow): zn and s are not all written, and the
    // search has failed.
    if (nn == m) {
        for (int i = 0; i < m - 1; i++) {
            for (int j = i + 1; j < m; j++) {
                if (s[i] < s[j]) continue;
                std::swap(s[i], s[j]);
                for (int r = 0; r < n; r++) std::swap(zn[r + i * N], zn[r + j * N]);
            }
        }
    }
    free(S);
    free(dist);
    free(zb);
    free(z);
    free(step);

    if (c >= LOOPMAX) {
        fprintf(stderr, "%s : search loop count overflow\n", __FILE__);
        return -2;
    }
    return nn == m ? 0 : -1;
}

// Whether the n float values are all finite: a value that is not has no
// integer candidate at a finite distance.
bool finite(int n, const double* a) {
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(a[i])) return false;
    }
    return true;
}

}  // namespace

int lambda(int n, int m, const double* a, const double* Q, double* F, double* s) {
    if (n <= 0 || m <= 0 || !finite(n, a)) return -1;
    double* L = zeros(n, n);
    double* D = mat(n, 1);
    double* Z = eye(n);
    double* z = mat(n, 1);
    double* E = mat(n, m);

    int info = LD(n, Q, L, D);
    if (info == 0) {
        reduction(n, L, D, Z);
        matmul("TN", n, 1, n, Z, a, z);  // z = Z' a
        info = search(n, m, L, D, z, E, s);
        if (info == 0) info = solve("T", Z, E, n, m, F);  // F = Z'^-1 E
        // Z is unimodular, so F is integer: the rounding of the inverse
        // and of the product (thousandths of a cycle for ambiguities of
        // 1e8 cycles) is removed
        if (info == 0) {
            for (size_t i = 0; i < (size_t)n * (size_t)m; i++) F[i] = nint(F[i]);
        }
    }
    free(L);
    free(D);
    free(Z);
    free(z);
    free(E);
    return info;
}

int lambda_reduction(int n, const double* Q, double* Z) {
    if (n <= 0) return -1;
    const size_t N = (size_t)n;
    for (size_t i = 0; i < N * N; i++) Z[i] = i % (N + 1) == 0 ? 1.0 : 0.0;
    double* L = zeros(n, n);
    double* D = mat(n, 1);
    int info = LD(n, Q, L, D);
    if (info == 0) reduction(n, L, D, Z);
    free(L);
    free(D);
    return info;
}

int lambda_search(int n, int m, const double* a, const double* Q, double* F, double* s) {
    if (n <= 0 || m <= 0 || !finite(n, a)) return -1;
    double* L = zeros(n, n);
    double* D = mat(n, 1);
    int info = LD(n, Q, L, D);
    if (info == 0) info = search(n, m, L, D, a, F, s);
    free(L);
    free(D);
    return info;
}
