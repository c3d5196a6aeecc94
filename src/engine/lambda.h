// Integer least-squares estimation of carrier-phase ambiguities by the
// LAMBDA method: integer decorrelation of the float ambiguities (reduction
// of the LtDL factors of their covariance) followed by the MLAMBDA search
// for the m best integer vectors with a shrinking search ellipsoid.
//
// Matrices are column-major doubles; only the lower triangle of Q is read.
// The two failures of the numerics (a non-positive pivot of the
// factorisation, the search's iteration limit) are written straight to
// standard error.
#pragma once

// Best m integer vectors of the n float ambiguities a with covariance Q.
// F (n x m) receives them, best first, s (m) their squared distances
// (a - F_k)' Q^-1 (a - F_k) in ascending order. Returns 0; -1 when n <= 0,
// m <= 0, a not finite or Q not positive definite, or when the search finds
// fewer than m candidates (distances beyond 1e99); -2 when the search hit its
// iteration limit; the status of solve() when the back-transformation
// fails. F and s are meaningful only after 0.
int lambda(int n, int m, const double* a, const double* Q, double* F, double* s);

// Integer decorrelating transformation Z (n x n) of the covariance Q:
// Z' Q Z is the reduced covariance. Returns 0; -1 when n <= 0 (Z untouched)
// or Q is not positive definite (Z left as the identity).
int lambda_reduction(int n, const double* Q, double* Z);

// The search alone, without reduction: F (n x m) and s (m) as for lambda(),
// in the space of a. Returns 0, -1 (n <= 0, m <= 0, a not finite, Q not
// positive definite, fewer than m candidates found) or -2 (iteration limit).
int lambda_search(int n, int m, const double* a, const double* Q, double* F, double* s);
