// The expressions of Ipopt's problem: columns, sums of squares and
// products, dense quadratics as sums of squares over their factors, a cone
// row's perspective form, and quadratics over many columns in parts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "solve/ipopt/run.h"
#include "solve/linalg/factor.h"

namespace qlx::ipopt {
namespace {

// Column expressions are shared within one row's (or the objective's)
// expression only: SCIP's NLP oracle finds a row's columns for the Jacobian
// by walking its expression without revisiting, and that walk keeps its
// marks from one row to the next, so a column expression met in an earlier
// row is skipped in a later one and the later row's gradient loses that
// column (Ipopt then stopped at a point that was not optimal, with wrong
// multipliers, whenever two quadratic rows had columns in common). Each
// expression starts with new_expression.
void new_expression(NlpRun &nr) {
  for (ScipExpr *&e : nr.column)
    if (e) nr.exprs.push_back(e), e = nullptr;
}

bool column_expr(NlpRun &nr, int j, ScipExpr **out) {
  if (static_cast<size_t>(j) >= nr.column.size()) nr.column.resize(j + 1, nullptr);
  if (!nr.column[j]) QLX_NLP_CALL(nr, SCIPcreateExprVaridx, nr.scip, &nr.column[j], j, nullptr, nullptr);
  *out = nr.column[j];
  return true;
}

}  // namespace

Terms merge_terms(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv,
                  double sign) {
  Terms terms;
  for (size_t k = 0; k < qv.size(); ++k) terms[{std::min(qi[k], qj[k]), std::max(qi[k], qj[k])}] += sign * qv[k];
  return terms;
}

// How long Ipopt's set-up runs before the build gives the callback its
// first POLLING call (seconds).
constexpr double kBuildPollAfter = 0.5;

// Whether the run is to stop while its problem is built (terminate(),
// Ctrl-C, TimeLimit, a stop from the user's callback): the build then ends
// early, its problem is not kept for the thread's next run, and the run
// ends before Ipopt starts (nlp_optimize). Asked between rows and between a
// factor's pivots, which take seconds on dense quadratics of 2000 columns.
// No solver calls back while the problem is built, so the user's callback
// is given a POLLING call here once the set-up has taken kBuildPollAfter
// (at most one a second, as between HiGHS's QP slices), whose stop the
// same call answers. A small model's quick build makes no such call.
bool build_stop_due(NlpRun &nr) {
  Run &r = nr.r;
  if (nr.build_stopped) return true;
  if (r.cb && r.on_caller() && !r.user_stop && nr.setup_from >= 0.0 &&
      r.elapsed() - nr.setup_from >= kBuildPollAfter && callback_due(r, r.last_poll, kPollPeriod)) {
    CbCall c;
    c.where = QLX_CB_POLLING;
    invoke_callback(r, c);
  }
  if (r.st->terminate.load() || r.user_stop || r.time_up()) nr.build_stopped = nr.interrupted = true;
  return nr.build_stopped;
}

namespace {

// From kBlasCholeskyMin columns a quadratic is first factored in the
// columns' order by the BLAS (definite_in_order), against the pivoted loop
// below, whose cubic update took 8 s of a dense ball's set-up of 1500
// columns under load (bench/RESULTS.md).
// The least pivot, relative to the largest diagonal, at which that
// factorisation is kept: far above its rounding (the order of m times the
// unit roundoff, 2e-13 at 2000 columns), which a singular matrix's last
// pivots would otherwise pass with factor entries of millions.
constexpr double kInOrderPivot = 1e-8;

// A definite matrix A (m x m, row-major, symmetric, its largest diagonal
// `top`) factored in the columns' order by the BLAS's Cholesky: the
// columns of L in `factors`, where every pivot is above kInOrderPivot top.
// False where it is not made so (no BLAS, a small matrix, a smaller
// pivot): the pivoted loop then factors A, which is left as it was.
bool definite_in_order(const std::vector<double> &a, size_t m, double top,
                       std::vector<std::vector<double>> &factors) {
  if (m < kBlasCholeskyMin) return false;
  std::vector<double> l = a;  // its lower triangle by rows becomes L
  bool refused = false;
  if (!lower_cholesky_blas(l.data(), m, refused) || refused) return false;
  for (size_t k = 0; k < m; ++k)
    if (!(l[k * m + k] * l[k * m + k] > kInOrderPivot * top)) return false;
  factors.assign(m, std::vector<double>(m, 0.0));
  for (size_t i = 0; i < m; ++i)
    for (size_t k = 0; k <= i; ++k) factors[k][i] = l[i * m + k];
  return true;
}

// A (m x m, row-major, symmetric, positive semi-definite up to rounding)
// factored by a Cholesky factorisation with diagonal pivoting, which stops
// at its rank (a pivot at most tol): each factor column in `factors`, the
// column of x it was pivoted on in `pivot`. A is overwritten. False where
// what is left is more than rounding (A is not positive semi-definite after
// all: a diagonal beyond 1e-9 of the largest one, `top`) or the run is to
// stop (build_stop_due).
bool pivoted_factor(NlpRun &nr, std::vector<double> &a, size_t m, double tol, double top,
                    const std::vector<int> &cols, std::vector<std::vector<double>> &factors,
                    std::vector<int> &pivot) {
  std::vector<char> done(m, 0);
  for (size_t k = 0; k < m; ++k) {
    if (k % 64 == 63 && build_stop_due(nr)) return false;
    size_t p = m;
    for (size_t i = 0; i < m; ++i)
      if (!done[i] && (p == m || a[i * m + i] > a[p * m + p])) p = i;
    double d = a[p * m + p];
    if (!(d > tol)) break;
    double root = std::sqrt(d);
    std::vector<double> l(m, 0.0);
    for (size_t i = 0; i < m; ++i)
      if (!done[i]) l[i] = a[i * m + p] / root;
    done[p] = 1;
    pivot.push_back(cols[p]);
    for (size_t i = 0; i < m; ++i)
      if (!done[i] && l[i] != 0.0)
        for (size_t j = 0; j < m; ++j)
          if (!done[j]) a[i * m + j] -= l[i] * l[j];
    factors.push_back(std::move(l));
  }
  for (size_t i = 0; i < m; ++i)
    if (!done[i] && std::fabs(a[i * m + i]) > 1e-9 * top) return false;
  return true;
}

}  // namespace

// A dense convex quadratic x'Ax (A the symmetric matrix of sign * terms,
// over its m columns) as a sum of squares y'y of new columns y = L'x, with
// A = L L' (a Cholesky factorisation, in the columns' order where A is
// well definite, else with diagonal pivoting: r = rank(A) columns of L):
// the terms become sign * sum y_k^2, and rows y_k - L_k'x = 0 are left in
// nr for add_factor_rows. Used for the quadratic inside a cone's
// perspective form (cone_expr): Ipopt's Hessians come from SCIP's
// expression interpreter, which needs about one sweep of the expression
// per column for a dense Hessian (m sweeps over m^2/2 terms, through the
// division) and two for the arrowhead that a sum of squares over L gives;
// on a dense 50-column cone that was most of the solve. Not for small
// plain quadratic rows: there the Hessian is the matrix itself, and the new
// rows make Ipopt's linear systems larger than they save (bench/conic.py,
// ellipsoids 50x5; bench/RESULTS.md); large ones are (kFactorRowTerms). Sparse quadratics
// (fewer than 3 terms a column), large ones (the factorisation is cubic)
// and ones whose factorisation finds them not positive semi-definite stay
// as they are.
// `pivots`, when given, gets each new column's pivot: the column of x whose
// entry in L_k is the first nonzero of its L row, zero in every later L_k.
// Returns whether the terms were replaced by the factor's.
bool factor_terms(NlpRun &nr, Terms &terms, double sign, size_t max_columns,
                  std::vector<int> *pivots) {
  std::vector<int> cols;
  for (const auto &t : terms)
    if (t.second != 0.0) cols.push_back(t.first.first), cols.push_back(t.first.second);
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  size_t m = cols.size();
  if (m < 4 || m > max_columns || terms.size() < 3 * m) return false;
  auto pos = [&](int j) { return static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), j) - cols.begin()); };
  std::vector<double> a(m * m, 0.0);
  for (const auto &t : terms) {
    size_t i = pos(t.first.first), j = pos(t.first.second);
    double v = sign * t.second;
    if (i == j) a[i * m + i] += v;
    else a[i * m + j] += v / 2, a[j * m + i] += v / 2;
  }
  double top = 0.0;
  for (size_t i = 0; i < m; ++i) top = std::max(top, a[i * m + i]);
  if (!(top > 0.0)) return false;
  double tol = 1e-13 * top;
  std::vector<std::vector<double>> factors;
  std::vector<int> pivot;
  if (build_stop_due(nr)) return false;  // terms left as they are
  if (definite_in_order(a, m, top, factors)) pivot = cols;
  else if (!pivoted_factor(nr, a, m, tol, top, cols, factors, pivot)) return false;
  if (factors.size() >= m && terms.size() < 4 * m) return false;  // nothing to gain
  terms.clear();
  for (const std::vector<double> &l : factors) {
    int y = nr.ncols++;
    std::vector<int> ind{y};
    std::vector<double> val{1.0};
    for (size_t i = 0; i < m; ++i)
      if (l[i] != 0.0) ind.push_back(cols[i]), val.push_back(-l[i]);
    nr.fac_ind.push_back(std::move(ind));
    nr.fac_val.push_back(std::move(val));
    nr.fac_side.push_back(0.0);
    terms[{y, y}] = sign;
  }
  if (pivots) *pivots = std::move(pivot);
  return true;
}

// The share by which a row's completed square must cancel (|g|^2/4 against
// the side it leaves) for a row without linear terms outside the quadratic
// to be completed (lift_epigraph).
constexpr double kCompletedCancel = 1e4;

// An epigraph row: a dense convex quadratic and a linear part that reaches
// beyond the quadratic's columns (r @ r <= t, a square bounded by a
// variable of its own). Oriented to <= (sign), sign (q(x) + a_F'x) with
// a_F the linear part over q's columns is |L'x + g/2|^2 - |g|^2/4 where
// sign q = x'LL'x (factor_terms) and L g = sign a_F: the square is completed
// over the factor's columns z = L'x + g/2 (rows z_k - L_k'x = g_k/2), the
// row keeps the rest a_o of its linear part, and both its sides move by
// sign |g|^2/4 (`shift`). Written as it is, the row's value is a difference
// of large terms where it is tight (its constant and a_F'x against the
// quadratic), and Ipopt ended at a point of "local infeasibility" on such a
// row (r = A x - b with b of size 100, x free), which SCIP's search then
// had to settle. A row whose linear part is all on q's columns (an
// ellipsoid written out around a far centre, x'Px - 2c'Px <= r - c'Pc) is
// completed the same way where the completion cancels (|g|^2/4 beyond
// kCompletedCancel times the side it leaves): with terms of 1e8-1e9 that
// cancel to a slack of 1/4, Ipopt ended at "local infeasibility", its
// iteration limit or a failed restoration on 21 of 40 such rows (P
// singular, x free or in a box), where the completed square leaves a ball
// |z|^2 <= 1/4 and linear rows. Other such rows stay as they are: the
// factor's rows make Ipopt's systems larger than the Hessian they replace.
// False (the row as it is) where the quadratic is not factored, a_F is
// not in L's column space, or a_o is empty and the completion cancels
// little.
bool lift_epigraph(NlpRun &nr, const QConstr &c, double sign, Terms &terms, std::vector<int> &li,
                   std::vector<double> &lv, double &shift) {
  // More nonzero terms than kMaxFactorColumns columns can hold: factor_terms
  // would refuse them, so the copies below (of a dense row's million terms)
  // are not made.
  double nonzero = 0.0;
  for (const auto &t : terms) nonzero += t.second != 0.0;
  const double most = static_cast<double>(kMaxFactorColumns);
  if (nonzero > most * (most + 1) / 2) return false;
  std::map<int, double> inside;
  std::vector<int> out_i;
  std::vector<double> out_v;
  std::set<int> qcols;
  for (const auto &t : terms) qcols.insert(t.first.first), qcols.insert(t.first.second);
  for (size_t t = 0; t < c.lind.size(); ++t) {
    if (qcols.count(c.lind[t])) inside[c.lind[t]] += sign * c.lval[t];
    else out_i.push_back(c.lind[t]), out_v.push_back(c.lval[t]);
  }
  size_t first = nr.fac_ind.size();
  Terms lifted = terms;
  std::vector<int> pivots;
  factor_terms(nr, lifted, sign, kMaxFactorColumns, &pivots);
  size_t r = nr.fac_ind.size() - first;
  if (r == 0) return false;
  // L g = a_F in pivot order (L's column k is zero at earlier pivots); the
  // other columns of a_F must come out to rounding.
  std::map<int, double> lg;  // L g as it is built
  std::vector<double> g(r, 0.0);
  double amax = 0.0, lmax = 0.0;
  for (const auto &e : inside) amax = std::max(amax, std::fabs(e.second));
  for (size_t k = 0; k < r; ++k) {
    const std::vector<int> &ind = nr.fac_ind[first + k];
    const std::vector<double> &val = nr.fac_val[first + k];  // (1 for z_k, then -L_k)
    double lp = 0.0;
    for (size_t t = 1; t < ind.size(); ++t) {
      lmax = std::max(lmax, std::fabs(val[t]));
      if (ind[t] == pivots[k]) lp = -val[t];
    }
    if (lp == 0.0) break;
    auto it = inside.find(pivots[k]);
    g[k] = ((it == inside.end() ? 0.0 : it->second) - lg[pivots[k]]) / lp;
    for (size_t t = 1; t < ind.size(); ++t) lg[ind[t]] -= val[t] * g[k];
  }
  double resid = 0.0, gg = 0.0;
  for (int j : qcols) {
    auto it = inside.find(j);
    resid = std::max(resid, std::fabs(lg[j] - (it == inside.end() ? 0.0 : it->second)));
  }
  for (double v : g) gg += v * v;
  const bool cancels = gg / 4 > kCompletedCancel * std::max(1.0, std::fabs(sign * c.rhs + gg / 4));
  if (!std::isfinite(gg) || resid > 1e-12 * std::max({1.0, amax, lmax * std::sqrt(gg)}) ||
      (out_i.empty() && !cancels)) {
    // Not in the factor's column space (or nothing to gain): the factor's
    // columns and rows go.
    nr.ncols -= static_cast<int>(r);
    nr.fac_ind.resize(first), nr.fac_val.resize(first), nr.fac_side.resize(first);
    return false;
  }
  for (size_t k = 0; k < r; ++k) nr.fac_side[first + k] = g[k] / 2;
  terms.swap(lifted);
  li.swap(out_i), lv.swap(out_v);
  shift = sign * gg / 4;
  return true;
}

// Gives the problem the columns and rows that factor_terms made since the
// last call: free columns, rows y_k - L_k'x = 0.
bool add_factor_columns(NlpRun &nr) {
  int k = nr.ncols - nr.cols_added;
  if (k == 0) return true;
  std::vector<double> lo(k, -kScipInf), hi(k, kScipInf);
  QLX_NLP_CALL(nr, SCIPaddNlpiVars, nr.scip, nr.nlpi, nr.prob, k, lo.data(), hi.data(), nullptr);
  nr.cols_added = nr.ncols;
  return true;
}

bool add_factor_rows(NlpRun &nr) {
  size_t n = nr.fac_ind.size();
  if (n == 0) return true;
  std::vector<int> nlin(n);
  std::vector<int *> ind(n);
  std::vector<double *> val(n);
  for (size_t k = 0; k < n; ++k) {
    nlin[k] = static_cast<int>(nr.fac_ind[k].size());
    ind[k] = nr.fac_ind[k].data();
    val[k] = nr.fac_val[k].data();
  }
  QLX_NLP_CALL(nr, SCIPaddNlpiConstraints, nr.scip, nr.nlpi, nr.prob, static_cast<int>(n), nr.fac_side.data(),
               nr.fac_side.data(), nlin.data(), ind.data(), val.data(), nullptr, nullptr);
  nr.rows_added += static_cast<int>(n);
  nr.fac_ind.clear();
  nr.fac_val.clear();
  nr.fac_side.clear();
  return true;
}

// SCIP's expression interpreter keeps the Hessian sparsity of an
// expression as an n x n pattern over its n columns (and sweeps over it), so
// a quadratic over many columns cost time and memory quadratic in their
// number (one row x'x <= 1 over 70000 columns: bench/RESULTS.md). The terms of
// such a plain quadratic row are split into parts of at most
// kMaxExprColumns columns, each a whole set of connected columns (terms
// x_i x_j connect i and j): the quadratic is then the sum of the parts'
// quadratics, each convex (concave) when the whole is, and the row reads
// lin + sum z_g with rows q_g(x) <= z_g (>= z_g). One part (or a connected
// set of more columns, which stays whole): none. Cones and the objective
// stay whole (see cone_expr, build_problem).
constexpr size_t kMaxExprColumns = 1000;
std::vector<Terms> split_terms(const Terms &terms) {
  std::vector<int> cols;
  for (const auto &t : terms) cols.push_back(t.first.first), cols.push_back(t.first.second);
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  if (cols.size() <= kMaxExprColumns) return {};
  auto pos = [&](int j) { return static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), j) - cols.begin()); };
  std::vector<size_t> parent(cols.size());
  for (size_t k = 0; k < parent.size(); ++k) parent[k] = k;
  auto root = [&](size_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  for (const auto &t : terms) {
    size_t a = root(pos(t.first.first)), b = root(pos(t.first.second));
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  // Connected sets in the order of their first column, gathered into parts.
  std::vector<size_t> size(cols.size(), 0), part(cols.size(), SIZE_MAX);
  for (size_t k = 0; k < cols.size(); ++k) ++size[root(k)];
  size_t parts = 0, filled = kMaxExprColumns;
  for (size_t k = 0; k < cols.size(); ++k) {
    size_t r = root(k);
    if (r != k) continue;
    if (filled + size[r] > kMaxExprColumns) ++parts, filled = 0;
    part[r] = parts - 1;
    filled += size[r];
  }
  if (parts <= 1) return {};
  std::vector<Terms> out(parts);
  for (const auto &t : terms) out[part[root(pos(t.first.first))]].insert(t);
  return out;
}

// constant + sum v x_i x_j, squares as powers and other terms as
// products; nullptr when there is nothing to sum.
bool sum_expr(NlpRun &nr, const Terms &terms, double constant, ScipExpr **out) {
  *out = nullptr;
  new_expression(nr);
  std::vector<ScipExpr *> children;
  std::vector<double> coefs;
  for (const auto &t : terms) {
    if (t.second == 0.0) continue;
    ScipExpr *xi = nullptr, *xj = nullptr, *e = nullptr;
    if (!column_expr(nr, t.first.first, &xi)) return false;
    if (t.first.first == t.first.second) {
      QLX_NLP_CALL(nr, SCIPcreateExprPow, nr.scip, &e, xi, 2.0, nullptr, nullptr);
    } else {
      if (!column_expr(nr, t.first.second, &xj)) return false;
      ScipExpr *pair[2] = {xi, xj};
      QLX_NLP_CALL(nr, SCIPcreateExprProduct, nr.scip, &e, 2, pair, 1.0, nullptr, nullptr);
    }
    nr.exprs.push_back(e);
    children.push_back(e);
    coefs.push_back(t.second);
  }
  if (children.empty() && constant == 0.0) return true;
  QLX_NLP_CALL(nr, SCIPcreateExprSum, nr.scip, out, static_cast<int>(children.size()),
               children.empty() ? nullptr : children.data(), coefs.empty() ? nullptr : coefs.data(), constant,
               nullptr, nullptr);
  nr.exprs.push_back(*out);
  return true;
}

// Each part's quadratic q_g(x) as a row q_g(x) - z_g <= 0 (>= 0 with
// `lower`: a concave row) on a new column z_g, whose index is added to ind
// with coefficient 1 in val (split_terms).
bool add_parts(NlpRun &nr, const std::vector<Terms> &parts, bool lower, std::vector<int> &ind,
               std::vector<double> &val) {
  for (const Terms &part : parts) {
    ScipExpr *e = nullptr;
    if (!sum_expr(nr, part, 0.0, &e)) return false;
    if (!e) continue;  // only zero terms
    int z = nr.ncols++;
    nr.split_rows.push_back({lower ? 0.0 : -kScipInf, lower ? kScipInf : 0.0, z, -1.0, e});
    ind.push_back(z);
    val.push_back(1.0);
  }
  return true;
}

// Gives the problem the rows of split quadratics (after the model's rows
// and the factor rows, so that the model's rows keep their places).
bool add_split_rows(NlpRun &nr) {
  size_t n = nr.split_rows.size();
  if (n == 0) return true;
  std::vector<double> lhs(n), rhs(n);
  std::vector<int> nlin(n, 1);
  std::vector<int *> ind(n);
  std::vector<double *> val(n);
  std::vector<ScipExpr *> expr(n);
  for (size_t k = 0; k < n; ++k) {
    NlpRun::SplitRow &row = nr.split_rows[k];
    lhs[k] = row.lhs, rhs[k] = row.rhs, ind[k] = &row.z, val[k] = &row.coef, expr[k] = row.expr;
  }
  QLX_NLP_CALL(nr, SCIPaddNlpiConstraints, nr.scip, nr.nlpi, nr.prob, static_cast<int>(n), lhs.data(), rhs.data(),
               nlin.data(), ind.data(), val.data(), expr.data(), nullptr);
  nr.rows_added += static_cast<int>(n);
  nr.split_rows.clear();
  return true;
}

// A cone row P(x) - r <= coef x_i x_j (oriented to <=, r <= 0) in a
// convex form with a sparse Hessian that Ipopt converges on. With L the
// linear part of the cone, L = sqrt(coef) t for the standard cone (x_i =
// x_j = t) and, since coef y z = coef/4 ((y + z)^2 - (y - z)^2), L =
// sqrt(coef)/2 (y + z) for the rotated one, where P also takes coef/4
// (y - z)^2, the row reads S(x) <= L^2 with S = P(x) - r, given as the
// perspective
//     S(x) / (L + eps) - L <= -eps,   that is  S(x) <= L^2 - eps^2,
// convex and smooth for L > -eps, which the iterates keep (Ipopt relaxes
// the bounds at 0 of the cone's variables by 1e-8; eps is at least 1e-7
// sqrt(coef)). Its points are strictly inside the user's row; the optimum
// moves by about eps in L. The quadratic form
// S - L^2 <= 0 is not convex as a function, and Ipopt can diverge on it;
// sqrt(S) <= L is convex but its Hessian is dense.
bool cone_expr(NlpRun &nr, const QConstr &c, NlpConeRow &cr, ScipExpr **out) {
  const ConeForm &f = cr.form;
  Terms terms = merge_terms(c.qrow, c.qcol, c.qval, f.sign);
  terms.erase({f.i, f.j});
  factor_terms(nr, terms, 1.0);  // P, positive semi-definite
  double root = std::sqrt(f.coef);
  if (f.i == f.j) {
    cr.lind = {f.i};
    cr.lval = {root};
  } else {
    terms[{f.i, f.i}] += f.coef / 4;
    terms[{f.j, f.j}] += f.coef / 4;
    terms[{std::min(f.i, f.j), std::max(f.i, f.j)}] -= f.coef / 2;
    cr.lind = {f.i, f.j};
    cr.lval = {root / 2, root / 2};
  }
  new_expression(nr);
  std::vector<ScipExpr *> cols;
  for (int j : cr.lind) {
    ScipExpr *e = nullptr;
    if (!column_expr(nr, j, &e)) return false;
    cols.push_back(e);
  }
  // num / (L + eps). Not split (split_terms): Ipopt took many more
  // iterations on the parts of a cone, and the row's multiplier came out
  // wrong.
  std::vector<double> lcoef = cr.lval;
  auto over_l = [&](ScipExpr *num, ScipExpr **prod) {
    ScipExpr *den = nullptr, *inv = nullptr;
    QLX_NLP_CALL(nr, SCIPcreateExprSum, nr.scip, &den, static_cast<int>(cols.size()), cols.data(), lcoef.data(),
                 cr.eps, nullptr, nullptr);
    nr.exprs.push_back(den);
    QLX_NLP_CALL(nr, SCIPcreateExprPow, nr.scip, &inv, den, -1.0, nullptr, nullptr);
    nr.exprs.push_back(inv);
    ScipExpr *pair[2] = {num, inv};
    QLX_NLP_CALL(nr, SCIPcreateExprProduct, nr.scip, prod, 2, pair, 1.0, nullptr, nullptr);
    nr.exprs.push_back(*prod);
    return true;
  };
  for (double &v : cr.lval) v = -v;  // the row's linear part: -L
  *out = nullptr;
  ScipExpr *num = nullptr;
  if (!sum_expr(nr, terms, -f.sign * c.rhs, &num)) return false;
  return !num || over_l(num, out);  // S = 0: the row is L >= eps, linear
}

}  // namespace qlx::ipopt
