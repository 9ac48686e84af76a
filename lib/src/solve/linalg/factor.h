// Factors of positive semi-definite quadratics, block by block: the cone
// program's factors of convex rows, and the proof of a row's convexity that
// the model's facts keep for it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "solve/linalg/cone_row.h"
#include "solve/linalg/triangular.h"

namespace qlx {

// A factor of a positive semi-definite quadratic x'Qx (terms qv[k] x_qi x_qj
// with each pair once): rows F with x'Qx = |F x|^2 up to psdtol, the
// variables split into independent blocks, each factored by a Cholesky
// factorisation (a pivoted one, which stops at its rank, where the block is
// not definite), sparsely where the block is sparse. False when the
// quadratic is not PSD within psdtol.
bool psd_factor(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                std::vector<ConeRow> &f);

// psd_factor's factor where it also proves the quadratic convex as the
// convexity test (quadratic_psd) defines it: every block factored without
// pivoting (none dense beyond 2000 columns), with positive pivots, and the
// rounding bound of those factorisations within that test's tolerance. False,
// with f empty, where it does not; the test then decides. The model's facts
// find a row's convexity this way where the cone program will need its
// factor, which then serves both.
bool definite_factor(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                     std::vector<ConeRow> &f);

// Whether the symmetric matrix of sign * x'Qx (terms qv[k] x_qi x_qj with
// each pair once) is shown positive definite on the columns it holds, its
// rounding included: each independent block dense (a block of fewer than
// 64 columns, or whose terms fill more than a tenth of its square) of at
// most 2000 columns, and factored in order with positive pivots after
// its diagonal is lowered by delta, four times the factorisation's
// rounding bound. The factor is then exact for Q - delta I + E with
// ||E||_2 below delta, so Q's smallest eigenvalue is above 0. False where
// it shows nothing of the kind (a singular or indefinite Q; a large sparse
// block, which is not tried).
// With `memo`, the verdict is kept there (-1 until asked, then 1 or 0) and
// read from there on: the callers that hold one ask of the same matrix.
bool proven_definite(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double sign,
                     int *memo = nullptr);

// Whether every one of columns 0..n-1 holds a nonzero term of Q and Q is
// proven_definite (with sign, and memo): then H d = 0 only for d = 0, so no
// direction along which a gradient bound such as newton_room's is needed
// exists. The columns are looked at first: a column with no term asks
// nothing of the memo.
bool definite_on_all(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, int n,
                     double sign, int *memo = nullptr);

// The factorisations proven_definite has made so far in this process.
long long definite_proofs_made();

// A bound that falls as the gradient g of an objective x'Qx + (linear
// terms) approaches 0, taken at points x + u nearer its stationary point:
// `bound(u, g)` sets g to the gradient at x + u (measured by the caller,
// as exactly as the bound must hold) and returns the bound there; u comes
// from up to three Newton steps H u = -g on a Cholesky factor of the
// Hessian H = 2Q (psd_factor; Q of n columns, terms qv[k] x_qi x_qj with
// each pair once; no steps where it is singular), each kept where it
// lowers the bound, until it is below `target`. `room` and g enter as the
// bound and gradient at x; both leave as the least reached. The factor
// only finds the points: whatever holds for every u (a bound along the
// directions with H d = 0) holds for the one returned.
double newton_room(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, int n,
                   std::vector<double> &g, double room, double target,
                   const std::function<double(const std::vector<double> &u, std::vector<double> &g)> &bound);

// Definite matrices of at least this many columns are factored in order
// by the BLAS (lower_cholesky_blas: the conic factor's dense blocks, the
// convexity test, Ipopt's factored rows) where it loads: dpotrf on one
// thread against our loop (bench/dense_update.cpp) 1.3 times as fast at
// 128 columns, 1.9 at 256, 2.4 at 512, 4.8 at 1000, 10 at 2000; at 16
// columns 0.65.
inline constexpr size_t kBlasCholeskyMin = 128;

// The Cholesky factorisation in order A = L L' of a symmetric m x m matrix
// kept by its lower triangle (row-major, a[r * m + c] for c <= r), L
// written over it, by the BLAS's dpotrf (numpy's OpenBLAS,
// solve/libs/blas_api.h) on the calling thread alone. False where the BLAS
// cannot be loaded (nothing done); `refused` where it stopped at a pivot
// not positive (a then holds a partial factor).
bool lower_cholesky_blas(double *a, size_t m, bool &refused);

// The Cholesky factorisation in order A = L L' of a symmetric m x m matrix
// kept by its lower triangle (row-major, a[r * m + c] for c <= r), L
// written over it: by the BLAS (lower_cholesky_blas) from kBlasCholeskyMin
// columns where it loads, else by our own loop. True where every pivot (a
// diagonal less its row's squares, before its root) is finite and above
// `floor`; false at the first that is not (a then holds a partial factor).
// The one factorisation in order of the dense blocks, the definiteness
// proof, the ellipsoids' certificates and the polishing's Schur complement.
bool lower_cholesky(double *a, size_t m, double floor);

// The pivoted Cholesky factorisation of a symmetric m x m matrix kept by
// its lower triangle (row-major): each step exchanges the largest diagonal
// left to its position (lower_pivot_to; order[s] the original position of
// the row and column now at s) and eliminates it where it is finite and
// above `floor`; the first that is not ends it. Returns the rank r: the
// first r columns of the lower triangle then hold L (its pivot rows, then
// the other rows' entries) and its rows and columns from r the Schur
// complement left over.
size_t lower_cholesky_pivoted(double *a, size_t m, double floor, std::vector<int> &order);

// The step of a pivoted factorisation of a symmetric m x m
// matrix kept by its lower triangle (row-major, a[r * m + c] for c <= r):
// the largest diagonal among positions s.. is exchanged, row and column,
// with position s. Returns the position it came from.
size_t lower_pivot_to(double *a, size_t m, size_t s);

}  // namespace qlx
