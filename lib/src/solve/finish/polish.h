// An interior-point answer of a continuous convex model, polished: the
// engines that solve such models (the conic solver, Ipopt) stop at their
// tolerance, where the point is within about the square root of it of the
// optimum along curved rows and a quadratic row's multiplier in line with
// its gradient only as far. polish_answer takes the answer with the model's
// duals (the LP path's signs: grad f - A'pi - sum qcpi grad q(x) = rc) and
// makes Newton steps on the optimality conditions with the active rows and
// bounds as equalities, each step's equality program solved through one
// sparse LDL' factorisation of its optimality system.
#pragma once

#include <functional>
#include <vector>

#include "solve/linalg/cone_row.h"
#include "store/store.h"

namespace qlx {

struct Results;
struct Run;

// A row or bound within this of its side (relative to its size) is active.
constexpr double kActiveSide = 1e-6;

// Sums of terms over columns, kept dense and cleared as they are read, so
// that a sum of many terms over few columns costs its terms.
struct Scatter {
  std::vector<double> sum;
  std::vector<char> seen;
  std::vector<int> cols;  // the columns touched, in the order first touched
  explicit Scatter(size_t n) : sum(n, 0.0), seen(n, 0) {}
  void add(int j, double v) {
    if (!seen[j]) seen[j] = 1, cols.push_back(j);
    sum[j] += v;
  }
  // The sums as (column, value) terms (zeros left out), and cleared.
  void take(ConeRow &out) {
    out.idx.clear(), out.val.clear();
    out.idx.reserve(cols.size()), out.val.reserve(cols.size());
    for (int j : cols) out.add(j, sum[j]), sum[j] = 0.0, seen[j] = 0;
    cols.clear();
  }
};

// The largest magnitude in v (0 for an empty v).
double inf_norm(const std::vector<double> &v);

// The gradient of quadratic row q at x, as (column, value) terms, each
// column once.
void row_gradient(const QConstr &q, const std::vector<double> &x, ConeRow &out, Scatter &w);
// The gradient of the model's objective at x (minimising or maximising as
// the model is written).
std::vector<double> objective_gradient(const Store &s, const std::vector<double> &x);

// A polishing step's equality program: minimise 1/2 d'H d + c'd such that
// A d = b, H by its upper triangle (pi[k] <= pj[k], repeats summed).
struct EqualityProgram {
  int n = 0;
  std::vector<double> c;
  std::vector<int> pi, pj;
  std::vector<double> pv;
  std::vector<ConeRow> a;
  std::vector<double> b;
};

// How the steps' programs are solved. Their optimality systems are factored
// in the fill-reducing order of linalg/order.h. Where the factorisation
// fails, `second` (when given: d and the equality duals y with
// H d + c + A'y = 0; false where it does not settle), then, for small
// systems, a dense elimination with partial pivoting. `scale_rows`: each
// row of A divided by its largest coefficient in the factored system.
struct PolishSolver {
  std::function<bool(const EqualityProgram &, std::vector<double> &d, std::vector<double> &y)> second;
  bool scale_rows = false;
  // The factorisation's multiply-add pairs column by column in that order
  // (the order's own count) past which a step gives up on a system too
  // dense to factor cheaply; INFINITY: none (the conic engine's steps,
  // whose systems its solver has factored already).
  double order_work = 2e8;
  // The residual (relative to the system's terms) at which a solution that
  // refinement cannot take further is still taken: a face's rows that depend
  // on each other meet their sides only to rounding, which leaves the system
  // inconsistent at that level (0: the exact solves' own).
  double settled = 0.0;
  // Whether a factorisation that meets a negligible pivot is made again
  // with larger regularisations (newton_ldl).
  bool regularise_more = false;
  // Threads of a large supernodal factorisation (SupernodalLdl::set_threads).
  int threads = 1;
  // Duals that leave at most this are kept without a step whose system is
  // singular by its counts: more rows in the working set than free columns
  // (rows that depend on each other at the point), where the factorisation
  // and the second way fail after costing as much as a third of the solve
  // (working sets of twice as many rows as free columns); 0: every
  // step is tried. Duals within it are polished without `second` too (the
  // factored step and, for small systems, the dense one only).
  double enough = 0.0;
  // The optimality conditions factored and refined in extended precision
  // (a pair of doubles, up_looking.h's DoubleWord) instead, for systems whose conditioning is past
  // double's: a face of chained rows (third differences over 20,000
  // columns) has a condition of about 1e24, where a double factor's
  // multipliers are rounding. Only systems whose factor is small are solved
  // so (false otherwise); no other way is tried after it.
  bool wide = false;
  // The steps' Hessian is known definite (the conic engine's proof on the
  // objective of a QP without quadratic rows): a dense one of at least
  // kBlasCholeskyMin free columns, with few rows in the working set, is
  // then first solved through its Cholesky factor by the BLAS and the rows'
  // Schur complement (newton_dense_definite), under the same residual test
  // as the factored conditions'; the sparse factorisation where that fails.
  bool definite = false;
  // Where set, made true by a step solved that way (for the tests; null:
  // nothing is recorded).
  bool *dense_taken = nullptr;
  // The optimum is known to be one point (the conic engine's proof for a QP
  // without quadratic rows): an answer whose duals already leave no more
  // than the polishing's own exact level (kDualsExact in polish.cpp) is
  // then taken without a step. Such an answer is the solver's exact solve
  // of the optimality conditions (an equality-constrained QP, solved at its
  // starting point), which the step would factor a second time to change in
  // the last digits only: a third of such a solve. Duals merely within the
  // caller's target are still polished, since the point of a poorly
  // conditioned optimum may then lie 1e-4 from it; on a flat face the step
  // always runs, since there the solver's point may lie anywhere along it.
  bool unique = false;
};

// The equality program's optimum d and its equality duals y (H d + c + A'y
// = 0), solved as a polishing step's is (the factored optimality
// conditions, then `how.second`, then densely for small systems); false
// where none settles it.
bool solve_equality_program(const PolishSolver &how, const EqualityProgram &nt, std::vector<double> &d,
                            std::vector<double> &y);

// Measures, and with `how` polishes, an answer x of a continuous convex
// model with its duals pi and qcpi (the model's signs; `sense` 1
// minimising, -1 maximising), `obj` its objective and `cone[k]` set where
// quadratic row k is a second-order cone. Sets rc to what stationarity
// makes of the duals and returns what they leave of the optimality
// conditions: the largest of a reduced cost on a column with no bound on
// its side (relative to the column's terms), a multiplier of the wrong sign,
// and a multiplier's product with its side's distance (relative to the
// objective). A polished point replaces x, and its duals pi, qcpi and rc,
// only where it meets the model as well as x did and leaves less of the
// conditions; the caller recomputes the objective where x changed.
// `apex`, when given, is set where a quadratic row is at a cone's apex,
// whose multiplier is no scalar: the returned residual does not judge the
// answer then, and only a cone through the origin is polished around (held
// at its apex). `grads`, when given, are the quadratic rows' gradients at x
// (row_gradient), which the caller has made already.
double polish_answer(const Store &s, double sense, const std::vector<char> &cone, double obj,
                     const PolishSolver *how, std::vector<double> &x, std::vector<double> &pi,
                     std::vector<double> &rc, std::vector<double> &qcpi, bool *apex = nullptr,
                     const std::vector<ConeRow> *grads = nullptr);

// An OPTIMAL answer in `res` (the run's full-size x, objective and duals)
// of an engine that leaves it at its tolerance, polished without the conic
// solver, and taken only where the polished answer passes the answer check
// (check.h) on the run's model; else res is left as it is. `cone` as for
// polish_answer. Returns whether the polished answer was taken.
bool polish_checked(const Run &r, const std::vector<char> &cone, Results &res);

}  // namespace qlx
