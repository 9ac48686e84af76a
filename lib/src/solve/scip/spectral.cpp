// The spectral form of a dense quadratic objective for SCIP: a non-convex
// one's (for its relaxation), and a large convex one's (for its presolve).
//
// SCIP relaxes a non-convex quadratic term by term: every product of two
// columns gets a column and rows of its own in the LP. On a dense
// objective that is one per pair: 500 columns in [0, 1] with 125,250 terms
// took its LP solver past 8 GB (SCIP's memory limit does not count the LP
// solver's), and the solve ended in an LP error. The spectral form writes
// the same objective with one square per eigenvalue instead:
//
//   x'Qx = sum_i d_i (v_i'x)^2,  Q = V diag(d) V'  (Q symmetric, V orthogonal),
//
// one new column y_i = v_i'x per eigenvalue (a linear row each), its
// bounds from the columns' box, and the objective's row sum_i d_i y_i^2 - t
// (in parts, as a long row of squares is given, problem.cpp). SCIP then
// sees squares of single columns (convex ones cut by tangents, concave ones
// by their secant over y_i's bounds, branched on y_i), k columns and k rows
// of k entries for k columns in Q: kept small however dense Q is. The form
// is exact up to the decomposition's rounding (a relative 1e-13 or so of
// the largest eigenvalue); the answer is the copy's columns as ever, its
// objective and every check on the model as written.
//
// Where: the objective's quadratic holds products of at least kMinDensity
// of the pairs of its columns, over kMinCols to kMaxCols continuous
// columns, each with finite bounds below kHugeFinite (so that the y_i have
// finite bounds); it is not convex for the objective's sense (a convex one
// SCIP handles whole, with no column per product); and it has
// kMemoryProducts products or more, or a rank of at most kLowRank of its
// columns (below). Its decomposition is the BLAS's (numpy's OpenBLAS,
// dsyevd, one thread); without it the products stay. It looks at no
// clock: at kMaxCols it took 0.33 s on a loaded machine (2000 columns:
// 3.95 s, past what a stop may wait).
//
// A convex one (for the objective's sense) SCIP relaxes whole, but its
// presolve of a quadratic expression with many products looks at no clock
// and no interrupt: 300 integer columns with 45,150 products spent 2.3 s of
// CPU in its first presolve round (TimeLimit 2: 4-56 s on a busy machine),
// where the same objective as squares of y = F x (the rows of its factor)
// took 0.8 s in all and had a dual bound at the limit. From
// kConvexProducts products on (and the same density, and at most kMaxCols
// columns), a convex objective takes the same form with its eigenvalues
// all of the sense's sign, over any columns: integer ones, and columns
// without finite bounds (the y_i are then free; a convex square needs no
// bounds to be cut by its tangents).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "solve/libs/blas_api.h"
#include "solve/scip/run.h"

namespace qlx::scip {
namespace {

// Measured on seeded dense non-convex QPs over boxes, with and without a
// simplex row, against the products (bench/RESULTS.md, "the spectral
// form"): where Q has full rank the product form's relaxation (McCormick's
// rows per pair) is the tighter one and proves small models far sooner (64
// columns on a simplex: 56 s against more than 120 s), and its memory is
// no issue (200 columns: 0.27 GB after 20 s), so the form is taken there
// only from kMemoryProducts products on; where Q's rank is at most a
// kLowRank share of its columns the spectral form has that few squares
// and is taken from kMinCols columns on.
constexpr size_t kMemoryProducts = 50000;
constexpr double kLowRank = 0.25;
constexpr size_t kMinCols = 8;
constexpr double kMinDensity = 0.3;
constexpr size_t kMaxCols = 1000;
constexpr double kConvexProducts = 10000;
// The products from which a convex objective takes the form (the test
// suite lowers it to compare both forms on small models).
std::atomic<double> convex_products{kConvexProducts};
// Eigenvalues within this of the largest one's magnitude are left out: a
// change of the objective far below every tolerance.
constexpr double kNegligible = 1e-13;
// Squares per part of the objective's row (as problem.cpp's long rows).
constexpr size_t kSpectralPart = 200;

// The eigenvalues (ascending) and eigenvectors (columns of a, n x n
// column-major) of the symmetric a; false where the BLAS cannot be had or
// fails.
bool symmetric_eigen(std::vector<double> &a, std::int64_t n, std::vector<double> &w) {
  std::string why;
  const BlasApi *blas = blas_api(why);
  if (!blas) return false;
  w.assign(static_cast<size_t>(n), 0.0);
  std::int64_t lwork = -1, liwork = -1, info = 0, iq = 0;
  double wq = 0.0;
  const int before = blas->openblas_set_num_threads_local(1);
  blas->scipy_dsyevd_64_("V", "U", &n, a.data(), &n, w.data(), &wq, &lwork, &iq, &liwork, &info, 1, 1);
  if (info == 0) {
    lwork = static_cast<std::int64_t>(wq) + 1;
    liwork = std::max<std::int64_t>(iq, 1);
    std::vector<double> work(static_cast<size_t>(lwork));
    std::vector<std::int64_t> iwork(static_cast<size_t>(liwork));
    blas->scipy_dsyevd_64_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork,
                           &info, 1, 1);
  }
  blas->openblas_set_num_threads_local(before);
  return info == 0;
}

// The objective's quadratic as decompose reads it: its products (distinct
// columns), its columns in order of first use and each column's place
// among them, and whether they all lie in a finite box.
struct QuadCols {
  size_t products = 0;
  bool any_convex = false;  // enough products for the convex form
  bool box = true;
  std::vector<int> at, cols;
};

// Gathers the quadratic's columns; false where the form cannot be taken on
// them (a column held at zero, one outside a box where only the convex form
// may be taken, more than kMaxCols, or too few or too sparse).
bool gather_columns(const ScipRun &sr, const PassObjective &o, QuadCols &qc) {
  const Store &s = sr.r.store();
  const SolverModel &sm = sr.r.sm;
  for (size_t k = 0; k < o.qv.size(); ++k) qc.products += o.qv[k] != 0.0 && o.qi[k] != o.qj[k];
  // Over continuous columns in a finite box either form; else only the
  // convex one, which needs kConvexProducts.
  qc.any_convex = static_cast<double>(qc.products) >= convex_products.load();
  qc.at.assign(static_cast<size_t>(sm.nv), -1);
  for (size_t k = 0; k < o.qv.size(); ++k) {
    if (o.qv[k] == 0.0) continue;
    for (int j : {o.qi[k], o.qj[k]}) {
      if (qc.at[j] >= 0) continue;
      if (j < static_cast<int>(sr.zero.size()) && sr.zero[j]) return false;
      if (s.vtype()[j] != 'C' || !is_finite(sm.clo[j]) || !is_finite(sm.cup[j]) || huge_finite(sm.clo[j]) ||
          huge_finite(sm.cup[j]))
        qc.box = false;
      if (!qc.box && !qc.any_convex) return false;
      qc.at[j] = static_cast<int>(qc.cols.size());
      qc.cols.push_back(j);
      if (qc.cols.size() > kMaxCols) return false;
    }
  }
  const double n = static_cast<double>(qc.cols.size());
  // (Repeated pairs count once each time: a bound on the distinct pairs.)
  return !(qc.cols.size() < kMinCols || static_cast<double>(qc.products) < kMinDensity * n * (n - 1) / 2);
}

// The quadratic as a dense symmetric matrix over its columns.
std::vector<double> dense_quadratic(const PassObjective &o, const QuadCols &qc) {
  const size_t ku = qc.cols.size();
  std::vector<double> a(ku * ku, 0.0);
  for (size_t t = 0; t < o.qv.size(); ++t) {
    size_t i = static_cast<size_t>(qc.at[o.qi[t]]), j = static_cast<size_t>(qc.at[o.qj[t]]);
    if (i == j) {
      a[i * ku + i] += o.qv[t];
    } else {
      a[i * ku + j] += 0.5 * o.qv[t];
      a[j * ku + i] += 0.5 * o.qv[t];
    }
  }
  return a;
}

// Whether the eigenvalues `w` (largest magnitude `big`) make the form worth
// taking: a non-convex quadratic over a box, large or of low rank, or a
// large convex one.
bool form_pays(const ScipRun &sr, const QuadCols &qc, const std::vector<double> &w, double big) {
  const double n = static_cast<double>(qc.cols.size());
  // Convex for the sense: SCIP takes it whole, but for a large one.
  bool nonconvex = false;
  for (double d : w) nonconvex = nonconvex || sr.r.sm.sense * d < -kNegligible * big;
  if (!nonconvex && !qc.any_convex) return false;
  if (nonconvex && !qc.box) return false;
  size_t rank = 0;
  for (double d : w) rank += std::fabs(d) > kNegligible * big;
  return !(nonconvex && qc.products < kMemoryProducts && static_cast<double>(rank) > kLowRank * n);
}

// Whether the objective o takes the spectral form (see above); fills
// sr.spec_cols, sr.spec_d and sr.spec_vec when it does.
bool decompose(ScipRun &sr, const PassObjective &o) {
  QuadCols qc;
  if (!gather_columns(sr, o, qc)) return false;
  const std::int64_t k = static_cast<std::int64_t>(qc.cols.size());
  const size_t ku = qc.cols.size();
  std::vector<double> a = dense_quadratic(o, qc);
  std::vector<double> w;
  if (!symmetric_eigen(a, k, w)) return false;
  double big = 0.0;
  for (double d : w) big = std::max(big, std::fabs(d));
  if (!form_pays(sr, qc, w, big)) return false;
  sr.spec_cols = std::move(qc.cols);
  sr.spec_d.clear();
  sr.spec_vec.clear();
  for (size_t i = 0; i < ku; ++i) {
    if (std::fabs(w[i]) <= kNegligible * big) continue;
    sr.spec_d.push_back(w[i]);
    sr.spec_vec.insert(sr.spec_vec.end(), a.begin() + static_cast<std::ptrdiff_t>(i * ku),
                       a.begin() + static_cast<std::ptrdiff_t>((i + 1) * ku));
  }
  return true;
}

}  // namespace

void set_scip_convex_products(double products) { convex_products.store(products > 0.0 ? products : kConvexProducts); }

void clear_spectral(ScipRun &sr) {
  sr.spec_cols.clear();
  sr.spec_d.clear();
  sr.spec_vec.clear();
}

int add_spectral_objective(ScipRun &sr, const PassObjective &o, ScipVar *t, double lo, double hi, bool &used) {
  used = false;
  clear_spectral(sr);
  if (!decompose(sr, o)) return 0;
  used = true;
  const SolverModel &sm = sr.r.sm;
  const size_t k = sr.spec_cols.size(), r = sr.spec_d.size();
  log_run_line(sr.r, "SCIP gets the objective's quadratic over " + std::to_string(k) + " columns as " +
                         std::to_string(r) + " squares of its spectral form\n");
  std::vector<ScipVar *> row(k + 1);
  std::vector<double> coef(k + 1);
  for (size_t i = 0; i < r; ++i) {
    const double *v = &sr.spec_vec[i * k];
    double ylo = 0.0, yhi = 0.0;
    bool bounded = true;
    for (size_t p = 0; p < k; ++p) {
      int j = sr.spec_cols[p];
      if (v[p] == 0.0) continue;
      bounded = bounded && is_finite(sm.clo[j]) && is_finite(sm.cup[j]) && !huge_finite(sm.clo[j]) &&
                !huge_finite(sm.cup[j]);
      ylo += std::min(v[p] * sm.clo[j], v[p] * sm.cup[j]);
      yhi += std::max(v[p] * sm.clo[j], v[p] * sm.cup[j]);
    }
    // The sums' rounding: the bounds are widened by a little more. (A
    // convex objective's y_i over unbounded columns is free.)
    double slack = 1e-9 * std::max(1.0, std::max(std::fabs(ylo), std::fabs(yhi)));
    if (!bounded) ylo = -kScipInf, yhi = kScipInf, slack = 0.0;
    ScipVar *y = nullptr;
    std::string name = "spectral" + std::to_string(i);
    QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &y, name.c_str(), ylo - slack, yhi + slack, 0.0,
                  kScipVarContinuous);
    sr.spec.push_back(y);
    QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, y);
    // y_i - v_i'x = 0
    for (size_t p = 0; p < k; ++p) row[p] = sr.vars[sr.spec_cols[p]], coef[p] = -v[p];
    row[k] = y;
    coef[k] = 1.0;
    ScipCons *cons = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicLinear, sr.scip, &cons, name.c_str(), static_cast<int>(k + 1), row.data(),
                  coef.data(), 0.0, 0.0);
    ScipRetcode rc = sr.a->SCIPaddCons(sr.scip, cons);
    sr.a->SCIPreleaseCons(sr.scip, &cons);
    if (rc != kScipOkay) return call_failed(sr, "SCIPaddCons", rc);
  }
  // sum_i d_i y_i^2 - t (sense) 0, in parts z_p >= (<=) their squares' sum.
  double plo = is_finite(lo) ? 0.0 : -kInf, phi = is_finite(hi) ? 0.0 : kInf;
  std::vector<ScipVar *> whole{t};
  std::vector<double> whole_coef{-1.0};
  for (size_t from = 0, p = 0; from < r; from += kSpectralPart, ++p) {
    size_t to = std::min(r, from + kSpectralPart);
    ScipVar *z = nullptr;
    std::string name = "spectral_part" + std::to_string(p);
    QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &z, name.c_str(), -kScipInf, kScipInf, 0.0, kScipVarContinuous);
    sr.spec_parts.push_back(z);
    QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, z);
    std::vector<ScipVar *> ys(sr.spec.begin() + static_cast<std::ptrdiff_t>(from),
                              sr.spec.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<double> ds(sr.spec_d.begin() + static_cast<std::ptrdiff_t>(from),
                           sr.spec_d.begin() + static_cast<std::ptrdiff_t>(to));
    ScipVar *zs[] = {z};
    double mone[] = {-1.0};
    ScipCons *cons = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicQuadraticNonlinear, sr.scip, &cons, name.c_str(), 1, zs, mone,
                  static_cast<int>(ys.size()), ys.data(), ys.data(), ds.data(), to_scip(plo), to_scip(phi));
    ScipRetcode rc = sr.a->SCIPaddCons(sr.scip, cons);
    sr.a->SCIPreleaseCons(sr.scip, &cons);
    if (rc != kScipOkay) return call_failed(sr, "SCIPaddCons", rc);
    whole.push_back(z);
    whole_coef.push_back(1.0);
  }
  ScipCons *cons = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateConsBasicLinear, sr.scip, &cons, "objective", static_cast<int>(whole.size()),
                whole.data(), whole_coef.data(), to_scip(lo), to_scip(hi));
  ScipRetcode rc = sr.a->SCIPaddCons(sr.scip, cons);
  sr.a->SCIPreleaseCons(sr.scip, &cons);
  return rc == kScipOkay ? 0 : call_failed(sr, "SCIPaddCons", rc);
}

void set_spectral_values(ScipRun &sr, ScipSol *sol, const std::vector<double> &x) {
  const size_t k = sr.spec_cols.size();
  if (sr.spec.empty() || k == 0) return;
  std::vector<double> y(sr.spec.size(), 0.0);
  for (size_t i = 0; i < sr.spec.size(); ++i) {
    const double *v = &sr.spec_vec[i * k];
    for (size_t p = 0; p < k; ++p)
      if (static_cast<size_t>(sr.spec_cols[p]) < x.size()) y[i] += v[p] * x[sr.spec_cols[p]];
    sr.a->SCIPsetSolVal(sr.scip, sol, sr.spec[i], y[i]);
  }
  for (size_t p = 0; p < sr.spec_parts.size(); ++p) {
    double z = 0.0;
    for (size_t i = p * kSpectralPart; i < std::min(sr.spec.size(), (p + 1) * kSpectralPart); ++i)
      z += sr.spec_d[i] * y[i] * y[i];
    sr.a->SCIPsetSolVal(sr.scip, sol, sr.spec_parts[p], z);
  }
}

}  // namespace qlx::scip
