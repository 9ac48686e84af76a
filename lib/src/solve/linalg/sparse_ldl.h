// A sparse LDL' factorisation of a symmetric matrix, without pivoting, in an
// order given from outside (a fill-reducing one: linalg/order.h): the symbolic
// phases and the up-looking factorisation of up_looking.h, made at once. It is for symmetric
// systems whose diagonal blocks are regularised to quasi-definiteness, such
// as an equality program's optimality conditions [H + dI, J'; J, -dI], where
// any order gives nonzero pivots; on other matrices a zero or negligible
// pivot makes the factorisation fail and the caller solve the system another
// way. The pivots' signs are not constrained, so a Hessian with negative
// curvature off the rows' tangent space is factored as it is.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "solve/linalg/up_looking.h"

namespace qlx {

// A symmetric matrix by its upper triangle, column by column: entry t is
// (row i[t], column c) for p[c] <= t < p[c + 1], i[t] <= c. Repeated
// entries are summed.
struct SymCsc {
  int n = 0;
  std::vector<int> p, i;
  std::vector<double> x;
};

// T is double, or DoubleWord (up_looking.h) for a factor in extended
// precision (SparseLdlDoubleWord): for small factors whose conditioning is
// past double's reach.
template <class T>
class BasicSparseLdl {
 public:
  // Factors P K P' with P the permutation `perm` (perm[k] is the row of K
  // that comes k-th; empty: K's own order). False where a pivot is not
  // finite or at most `tiny` in size, or where L's columns' squared counts
  // (about the factorisation's multiply-adds) pass `max_flops`, found
  // before any number is computed.
  bool factor(const SymCsc &k, const std::vector<int> &perm, double tiny, double max_flops = INFINITY);
  // Solves K v = b in place (after a successful factor).
  void solve(std::vector<T> &b) const;

  // The factors (after a successful factor): the order, D, and L's strict
  // lower triangle by columns in that order (column j: rows li()[q] > j with
  // values lx()[q], lp()[j] <= q < lp()[j + 1]).
  const std::vector<int> &perm() const { return perm_; }
  const std::vector<T> &d() const { return d_; }
  const std::vector<int> &lp() const { return pattern_.lp; }
  const std::vector<int> &li() const { return pattern_.li; }
  const std::vector<T> &lx() const { return lx_; }

 private:
  int n_ = 0;
  std::vector<int> perm_;
  UpLookingPattern pattern_;
  std::vector<T> lx_, d_;
  mutable std::vector<T> work_;
};

using SparseLdl = BasicSparseLdl<double>;
using SparseLdlDoubleWord = BasicSparseLdl<DoubleWord>;

// A positive semi-definite K (repeated entries summed) as the rows of a
// factor R, K = R'R to within zero_tol an entry: row r holds columns
// idx[start[r]] ... idx[start[r + 1] - 1], its pivot first, which no later
// row holds. Eliminated on K's graph in a minimum-degree order (each step
// a node of fewest neighbours left, the numbers kept with it), which keeps the rows'
// fill that of a sparse factor; a pivot is taken there only where it keeps
// a fair share of its node's diagonal entry, a node whose pivot and entries
// left are at rounding size is a zero pivot (left out), and the others are
// kept for last, where they are eliminated the largest diagonal first (the
// pivoted Cholesky factorisation, on the graph: a pivot that rounding left
// small, which in a fixed order fills L with rounding over rounding, never
// leads) until every diagonal left is at most `tiny`; the entries then left
// must be within zero_tol (they are the error, as in the dense pivoted
// factorisation). False where K is not PSD within zero_tol or the work
// exceeds `max_work`.
struct SparseRows {
  std::vector<int> start{0}, idx;
  std::vector<double> val;
};
bool psd_rows(const SymCsc &k, double tiny, double zero_tol, SparseRows &rows, double max_work = 2e8);

// K with each column's repeated entries summed into the first (the order
// of the rest kept), and `positions`, entries of K as it was, moved to
// where their sums went.
void sum_repeats(SymCsc &k, std::vector<int> &positions);

// y = K v for K given by its upper triangle (T double or DoubleWord).
template <class T>
void sym_multiply(const SymCsc &k, const std::vector<T> &v, std::vector<T> &y);

// K v = b solved further from v by GMRES with `pre` (a solve in place with
// a factor of K with its diagonal blocks moved apart) as right
// preconditioner, restarted every
// `restart` iterations, at most `max_iters` in all, until the residual's
// largest entry is at most `target`. Iterative refinement with such a
// factor converges at the rate reg / (lambda + reg) along each eigenvalue
// lambda of K, so not at all where K is far worse conditioned than the
// regularisation (a chain of second differences: eigenvalues down to about
// 1e-15 of the largest); the preconditioned operator has those few
// eigenvalues apart and the rest at 1, which GMRES takes in about as many
// iterations as there are apart. Returns the residual's largest entry at
// the v returned (v is only replaced by a better one).
using Preconditioner = std::function<void(std::vector<double> &)>;
double gmres_refine(const SymCsc &k, const Preconditioner &pre, const std::vector<double> &b, std::vector<double> &v,
                    double target, int restart = 60, int max_iters = 240);

}  // namespace qlx
