// Polishing an interior-point answer of a continuous convex model by Newton
// steps on its optimality conditions (see polish.h).
#include "solve/finish/polish.h"
#include "solve/finish/qp_finish.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <span>

#include "core/numbers.h"
#include "solve/linalg/factor.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/linalg/order.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/proofs/check.h"
#include "solve/run/run.h"

namespace qlx {

double inf_norm(const std::vector<double> &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// The gradient of quadratic row q at x, as (column, value) terms, each
// column once.
void row_gradient(const QConstr &q, const std::vector<double> &x, ConeRow &out, Scatter &w) {
  for (size_t t = 0; t < q.lind.size(); ++t) w.add(q.lind[t], q.lval[t]);
  for (size_t t = 0; t < q.qval.size(); ++t) {
    w.add(q.qrow[t], q.qval[t] * x[q.qcol[t]]);
    w.add(q.qcol[t], q.qval[t] * x[q.qrow[t]]);
  }
  w.take(out);
}

std::vector<double> objective_gradient(const Store &s, const std::vector<double> &x) {
  std::vector<double> g = s.obj();
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int i = s.qi()[k], j = s.qj()[k];
    g[i] += s.qv()[k] * x[j];
    g[j] += s.qv()[k] * x[i];
  }
  return g;
}

namespace {

// A bound at or beyond this is infinite (the library's own kInf).
constexpr double kInfBound = kInf;
// Duals whose residual (see polish_answer) is within this are polished no
// further.
constexpr double kDualsExact = 1e-10;
// Newton steps that polish an answer at most.
constexpr int kPolishSteps = 3;
// Changes of the working set (see polish_answer) at most.
constexpr int kSetChanges = 8;
// A cone's columns within this of 0 (relative to the point's largest) put
// it at its apex.
constexpr double kApexNear = 1e-3;
// Newton systems up to this size are solved densely where the
// factorisation does not settle them.
constexpr size_t kDenseNewton = 300;
// The factored Newton system's regularisation (relative to its largest
// entry), the refinement passes at most, and the residual (relative to the
// system's terms) at which its solution is taken.
constexpr double kNewtonReg = 1e-11;
constexpr double kNewtonRegs[] = {kNewtonReg, 1e-8, 1e-6};
constexpr int kNewtonRefine = 20;
constexpr double kNewtonExact = 1e-13;

// What the model's duals leave over: rc = grad f - A'pi - sum qcpi grad q
// at x (the LP path's reduced costs), and each column's scale, the largest
// of 1 and the terms it sums.
void stationarity(const Store &s, const std::vector<double> &x, const std::vector<double> &pi,
                  const std::vector<double> &qcpi, const std::vector<ConeRow> &qgrad, std::vector<double> &rc,
                  std::vector<double> &scale) {
  rc = objective_gradient(s, x);
  scale.assign(rc.size(), 1.0);
  for (size_t j = 0; j < rc.size(); ++j) scale[j] = std::max(1.0, std::fabs(rc[j]));
  auto take = [&](int j, double t) {
    rc[j] -= t;
    scale[j] = std::max(scale[j], std::fabs(t));
  };
  for (size_t i = 0; i < s.nc(); ++i) {
    if (pi[i] == 0.0) continue;
    RowView rv = s.row(static_cast<int>(i));
    for (int t = 0; t < rv.len; ++t) take(rv.ind[t], pi[i] * rv.val[t]);
  }
  for (size_t k = 0; k < qgrad.size(); ++k) {
    if (qcpi[k] == 0.0) continue;
    for (size_t t = 0; t < qgrad[k].idx.size(); ++t) take(qgrad[k].idx[t], qcpi[k] * qgrad[k].val[t]);
  }
}

// The extended-precision solve (PolishSolver::wide) of the optimality
// conditions k (their upper triangle; `diag`: where each diagonal entry is,
// `scale` the largest entry, `ka` the rows' scales, as optimality_conditions
// builds them): ordered by approximate minimum degree, factored in a pair
// of doubles (DoubleWord, about 32 digits) with the diagonal blocks moved
// apart by kExtendedReg of the largest entry (a zero pivot of the rows'
// block otherwise), refined in that precision on the system itself, whose
// entries are doubles and exact in it. Taken where the residual comes
// within kExtendedExact of the system's terms: with conditions of 1e24
// that leaves d and y right to about 1e-6 of their size, past double's
// rounding for the face's rows' activities (each within its own rounding
// of 0). Refinement ends after kExtendedRefine passes at most.
constexpr double kExtendedReg = 1e-28;
constexpr double kExtendedExact = 1e-30;
constexpr int kExtendedRefine = 30;
// The factor's multiply-adds at most (the columns' squared counts): each
// takes some ten double operations in the pair's arithmetic, which keeps
// a factorisation well under a second.
constexpr double kExtendedFlops = 3e7;

bool wide_solve(const PolishSolver &how, const EqualityProgram &nt, SymCsc &k, const std::vector<int> &diag,
                double scale, const std::vector<double> &ka, std::vector<double> &d, std::vector<double> &y) {
  const int n = nt.n, N = k.n;
  std::vector<int> perm;
  OrderStats order;
  if (!amd_order(N, k.p.data(), k.i.data(), perm, &order) || order.pairs > how.order_work) return false;
  const double reg = kExtendedReg * scale;
  for (int j = 0; j < N; ++j) k.x[diag[j]] += j < n ? reg : -reg;
  SparseLdlDoubleWord ldl;
  const bool ok = ldl.factor(k, perm, 1e-3 * reg, kExtendedFlops);
  for (int j = 0; j < N; ++j) k.x[diag[j]] -= j < n ? reg : -reg;
  if (!ok) return false;
  auto norm = [](const std::vector<DoubleWord> &v) {
    DoubleWord big = 0;
    for (DoubleWord e : v) big = std::max(big, e < 0 ? -e : e);
    return big;
  };
  std::vector<DoubleWord> rhs(static_cast<size_t>(N)), v(static_cast<size_t>(N), 0), w, kv;
  for (int j = 0; j < n; ++j) rhs[j] = -nt.c[j];
  for (int q = 0; q < N - n; ++q) rhs[n + q] = nt.b[q] / ka[q];
  std::vector<DoubleWord> r = rhs;
  DoubleWord rnorm = -1;
  for (int pass = 0; pass <= kExtendedRefine; ++pass) {
    ldl.solve(r);
    w = v;
    for (int j = 0; j < N; ++j) w[j] += r[j];
    sym_multiply(k, w, kv);
    for (int j = 0; j < N; ++j) r[j] = rhs[j] - kv[j];
    const DoubleWord worst = norm(r);
    if (!(worst - worst == 0) || (rnorm >= 0 && !(worst < rnorm))) break;
    v.swap(w);
    const bool stalled = rnorm >= 0 && worst > DoubleWord(0.5) * rnorm;
    rnorm = worst;
    if (stalled || rnorm <= DoubleWord(1e-3 * kExtendedExact) * (DoubleWord(scale) * norm(v) + norm(rhs))) break;
  }
  if (!(rnorm >= 0 && rnorm <= DoubleWord(kExtendedExact) * (DoubleWord(scale) * norm(v) + norm(rhs))) ||
      !(norm(v) < DoubleWord(1e300)))
    return false;
  d.resize(static_cast<size_t>(n));
  y.resize(static_cast<size_t>(N - n));
  for (int j = 0; j < n; ++j) d[j] = static_cast<double>(v[j]);
  for (int q = 0; q < N - n; ++q) y[q] = static_cast<double>(v[n + q] / ka[q]);
  return true;
}

// The equality program's optimality conditions K = [H A'; A 0] as
// newton_ldl factors them, with room on every diagonal for the
// regularisation (`diag`: where each diagonal entry is) and `ka` each row's
// scale; returns the largest entry's magnitude (at least 1).
double optimality_conditions(const PolishSolver &how, const EqualityProgram &nt, SymCsc &k, std::vector<int> &diag,
                             std::vector<double> &ka) {
  const int n = nt.n, m = static_cast<int>(nt.a.size()), N = n + m;
  // With `scale_rows`, each row of A divided by its largest coefficient
  // (newton_ldl scales y back).
  ka.assign(static_cast<size_t>(m), 1.0);
  if (how.scale_rows)
    for (int r = 0; r < m; ++r) {
      double v = 0.0;
      for (double x : nt.a[r].val) v = std::max(v, std::fabs(x));
      if (v > 0.0) ka[r] = v;
    }
  // The upper triangle by columns: H's entries (row <= column), then each
  // row of A as the column n + r.
  k.n = N;
  k.p.assign(static_cast<size_t>(N) + 1, 0);
  for (size_t t = 0; t < nt.pv.size(); ++t) ++k.p[nt.pj[t] + 1];
  for (int j = 0; j < n; ++j) ++k.p[j + 1];  // the diagonal's regularisation
  for (int r = 0; r < m; ++r) k.p[n + r + 1] = static_cast<int>(nt.a[r].idx.size()) + 1;
  for (int c = 0; c < N; ++c) k.p[c + 1] += k.p[c];
  k.i.resize(static_cast<size_t>(k.p[N]));
  k.x.resize(static_cast<size_t>(k.p[N]));
  std::vector<int> at(k.p.begin(), k.p.end() - 1);
  double scale = 1.0;
  auto put = [&](int r, int c, double v) {
    k.i[at[c]] = r, k.x[at[c]++] = v;
    scale = std::max(scale, std::fabs(v));
  };
  for (size_t t = 0; t < nt.pv.size(); ++t) put(nt.pi[t], nt.pj[t], nt.pv[t]);
  diag.assign(static_cast<size_t>(N), 0);
  for (int j = 0; j < n; ++j) diag[j] = at[j], put(j, j, 0.0);
  for (int r = 0; r < m; ++r) {
    for (size_t t = 0; t < nt.a[r].idx.size(); ++t) put(nt.a[r].idx[t], n + r, nt.a[r].val[t] / ka[r]);
    diag[n + r] = at[n + r], put(n + r, n + r, 0.0);
  }
  // Rows' Hessians add up over the same columns: summed once here, not in
  // every pass of the order, the factorisation and the refinement.
  sum_repeats(k, diag);
  return scale;
}

// v with K v = rhs, from the factor's solve (`solve`) of K regularised:
// returns the residual's largest magnitude. `scale`: K's largest entry.
double refined_solve(const SymCsc &k, const Preconditioner &solve, const std::vector<double> &rhs, double scale,
                     std::vector<double> &v) {
  const int N = k.n;
  std::vector<double> r, kv;
  v.assign(static_cast<size_t>(N), 0.0);
  // Refined until the residual stops falling (the regularisation's error
  // shrinks by a factor each pass, the rounding does not).
  r = rhs;
  double rnorm = INFINITY;
  for (int pass = 0; pass <= kNewtonRefine; ++pass) {
    solve(r);
    std::vector<double> w = v;
    for (int j = 0; j < N; ++j) w[j] += r[j];
    sym_multiply(k, w, kv);
    double worst = 0.0;
    for (int j = 0; j < N; ++j) r[j] = rhs[j] - kv[j], worst = std::max(worst, std::fabs(r[j]));
    if (!(worst < rnorm)) break;
    v.swap(w);
    bool stalled = worst > 0.25 * rnorm;
    rnorm = worst;
    if (stalled) break;
  }
  // Where K is far worse conditioned than the regularisation, refinement
  // stalls: GMRES with the factor as preconditioner goes on from there.
  if (!(rnorm <= kNewtonExact * (scale * inf_norm(v) + inf_norm(rhs))))
    rnorm = gmres_refine(k, solve, rhs, v, kNewtonExact * (scale * inf_norm(v) + inf_norm(rhs)));
  return rnorm;
}

// The optimality conditions k (as optimality_conditions builds them, rows
// scaled by ka) solved through H's Cholesky factor H = L L' by the BLAS
// and the Schur complement S = A H^-1 A' of the rows (W = L^-1 A', S = W'W,
// factored in order too): a solve of the unregularised system, exact but
// for rounding, which refined_solve on k takes as its preconditioner; the
// same residual test as newton_ldl's decides. Only where the step's
// Hessian is known definite (PolishSolver::definite), dense (at least half
// its upper triangle held) on at least kBlasCholeskyMin columns, and the
// rows are at most a quarter of the columns: there the dense factor's n^3/3
// multiply-adds run on the BLAS several times as fast as the supernodal
// LDL' (linalg/factor.h). False where a pivot is refused, no BLAS loads, or
// the residual test fails: newton_ldl then factors as before.
constexpr size_t kDenseDefiniteRowsShare = 4;

// The factors of newton_dense_definite's solve: H = L L' (l, n x n) and the
// rows' Schur complement S = W'W = M M' (sc, m x m), both by rows as
// lower_cholesky leaves them, and W = L^-1 A' by columns (w, column q at
// q * n).
struct DenseDefiniteFactor {
  size_t n = 0, m = 0;
  std::vector<double> l, w, sc;

  // Whether the step is taken so: H known definite and dense, on at least
  // kBlasCholeskyMin columns, the rows at most a quarter of them.
  static bool applies(const PolishSolver &how, const EqualityProgram &nt) {
    const size_t n = static_cast<size_t>(nt.n), m = nt.a.size();
    return how.definite && n >= kBlasCholeskyMin && m * kDenseDefiniteRowsShare <= n &&
           !(static_cast<double>(nt.pv.size()) < 0.25 * static_cast<double>(n) * static_cast<double>(n + 1));
  }

  // L from H's lower triangle by rows (k holds its upper one by columns),
  // by the BLAS. False where it refuses a pivot or does not load.
  bool factor_hessian(const SymCsc &k) {
    l.assign(n * n, 0.0);
    for (size_t c = 0; c < n; ++c)
      for (int t = k.p[c]; t < k.p[c + 1]; ++t) {
        const size_t r = static_cast<size_t>(k.i[t]);
        if (r <= c) l[c * n + r] += k.x[t];
      }
    bool refused = false;
    if (!lower_cholesky_blas(l.data(), n, refused) || refused) return false;
    for (size_t s = 0; s < n; ++s)
      if (!(l[s * n + s] > 0.0) || !std::isfinite(l[s * n + s])) return false;
    return true;
  }

  // W's columns (the scaled rows of A, as k holds them), then S's lower
  // triangle and its Cholesky factor. False where a pivot is lost to
  // cancellation: rows dependent on the free columns.
  bool factor_rows(const SymCsc &k) {
    w.assign(m * n, 0.0), sc.assign(m * m, 0.0);
    for (size_t q = 0; q < m; ++q) {
      double *wq = w.data() + q * n;
      for (int t = k.p[n + q]; t < k.p[n + q + 1]; ++t)
        if (static_cast<size_t>(k.i[t]) < n) wq[k.i[t]] += k.x[t];
      solve_lower(l.data(), n, n, wq);
    }
    double sbig = 0.0;
    for (size_t q = 0; q < m; ++q)
      for (size_t p = 0; p <= q; ++p) {
        double v = 0.0;
        for (size_t j = 0; j < n; ++j) v += w[q * n + j] * w[p * n + j];
        sc[q * m + p] = v;
        if (p == q) sbig = std::max(sbig, v);
      }
    return lower_cholesky(sc.data(), m, 1e-12 * sbig);
  }

  // K (u, v) = (f, g) in place: L z = f; S v = W'z - g; u = L^-T (z - W v).
  void solve(std::vector<double> &x) const {
    double *z = x.data();
    solve_lower(l.data(), n, n, z);
    double *v = z + n;
    for (size_t q = 0; q < m; ++q) {
      double t = 0.0;
      for (size_t j = 0; j < n; ++j) t += w[q * n + j] * z[j];
      v[q] = t - v[q];
    }
    solve_lower(sc.data(), m, m, v);
    solve_lower_transposed(sc.data(), m, m, v);
    for (size_t q = 0; q < m; ++q)
      for (size_t j = 0; j < n; ++j) z[j] -= w[q * n + j] * v[q];
    solve_lower_transposed(l.data(), n, n, z);
  }
};

bool newton_dense_definite(const PolishSolver &how, const EqualityProgram &nt, const SymCsc &k,
                           const std::vector<double> &ka, double scale, std::vector<double> &d,
                           std::vector<double> &y) {
  if (!DenseDefiniteFactor::applies(how, nt)) return false;
  DenseDefiniteFactor f;
  const size_t n = f.n = static_cast<size_t>(nt.n), m = f.m = nt.a.size();
  if (!f.factor_hessian(k) || !f.factor_rows(k)) return false;
  const Preconditioner solve = [&f](std::vector<double> &x) { f.solve(x); };
  std::vector<double> rhs(n + m), v;
  for (size_t j = 0; j < n; ++j) rhs[j] = -nt.c[j];
  for (size_t q = 0; q < m; ++q) rhs[n + q] = nt.b[q] / ka[q];
  const double rnorm = refined_solve(k, solve, rhs, scale, v);
  if (!(rnorm <= std::max(kNewtonExact, how.settled) * (scale * inf_norm(v) + inf_norm(rhs)))) return false;
  d.assign(v.begin(), v.begin() + static_cast<long>(n));
  y.assign(v.begin() + static_cast<long>(n), v.end());
  for (size_t q = 0; q < m; ++q) y[q] /= ka[q];
  if (how.dense_taken) *how.dense_taken = true;
  return true;
}

// The symbolic half of newton_ldl's factorisation (the fill-reducing
// order, and the supernodal analysis where that is chosen), kept for the
// next step whose optimality conditions have the same pattern: the
// polishing's steps keep their working set and free columns while their
// values change, so the same order and analysis would be made again on
// each (as costly as the numeric factorisation on small systems). The same
// order gives the same factor to the last bit.
struct NewtonAnalysis {
  std::vector<int> p, i, perm;
  OrderStats order;
  SupernodalLdl fronts;
  bool supernodal = false;
  bool valid = false;
};

// The equality program's optimum and its equality duals from its optimality
// conditions [H A'; A 0] (d, y) = (-c, b), factored once in a
// fill-reducing order with the diagonal blocks moved apart by a small
// regularisation, the regularisation's error taken out by refinement on the
// system itself (in the same order with the rows' nodes first where the
// first meets a negligible pivot). False where both meet one, refinement
// does not reach the system's rounding, or the factorisation in the order
// would pass how.order_work. With `kept`, the order and analysis of an
// earlier call on the same pattern are taken from it, and this call's kept
// there.
bool newton_ldl(const PolishSolver &how, const EqualityProgram &nt, std::vector<double> &d, std::vector<double> &y,
                NewtonAnalysis *kept) {
  const int n = nt.n, m = static_cast<int>(nt.a.size()), N = n + m;
  SymCsc k;
  std::vector<int> diag;
  std::vector<double> ka;
  const double scale = optimality_conditions(how, nt, k, diag, ka);
  if (how.wide) return wide_solve(how, nt, k, diag, scale, ka, d, y);
  if (newton_dense_definite(how, nt, k, ka, scale, d, y)) return true;
  // Supernodally where the analysis finds that faster (kkt_ldl.h), else
  // column by column; either refuses a pivot at most 1e-3 reg in size.
  // Where a pivot is negligible at the first regularisation (rounding in a
  // system with dependent rows and a singular Hessian on the face), a
  // larger one where asked (regularise_more), whose error the refinement
  // below takes out in more passes.
  std::vector<int> perm;
  OrderStats order;
  SparseLdl ldl;
  SupernodalLdl own;
  SupernodalLdl *fronts = &own;
  bool supernodal = false;
  if (kept && kept->valid && kept->p == k.p && kept->i == k.i) {
    perm = kept->perm, order = kept->order;
    fronts = &kept->fronts, supernodal = kept->supernodal;
  } else {
    if (kept) kept->valid = false;
    if (!amd_order(N, k.p.data(), k.i.data(), perm, &order)) return false;
    supernodal = order.pairs <= how.order_work && own.analyse(N, k.p.data(), k.i.data(), perm) &&
                 own.faster_than_columns() && own.allocate();
    if (kept) {
      kept->p = k.p, kept->i = k.i, kept->perm = perm, kept->order = order;
      kept->fronts = std::move(own), kept->supernodal = supernodal, kept->valid = true;
      fronts = &kept->fronts;
    }
  }
  if (order.pairs > how.order_work) return false;
  fronts->set_threads(how.threads);
  auto factor = [&](double max_flops) {
    for (double share : std::span(kNewtonRegs).first(how.regularise_more ? std::size(kNewtonRegs) : 1)) {
      const double reg = share * scale;
      for (int j = 0; j < N; ++j) k.x[diag[j]] += j < n ? reg : -reg;
      const bool ok = supernodal ? fronts->factor_checked(k.x.data(), 1e-3 * reg)
                                 : ldl.factor(k, perm, 1e-3 * reg, max_flops);
      for (int j = 0; j < N; ++j) k.x[diag[j]] -= j < n ? reg : -reg;
      if (ok) return true;
    }
    return false;
  };
  bool ok = factor(INFINITY);
  if (!ok) {
    // The same order with the rows' nodes first: their elimination adds
    // A'A / reg to the Hessian's block, whose pivots then stay clear of
    // rounding along the Hessian's null directions that the rows cover (a
    // flat face: H singular, the face's rows spanning what it leaves
    // free), where eliminating H's nodes first meets pivots of the
    // regularisation's size made by cancellation, negligible in some
    // orders. Column by column, at most a few times the first order's
    // work.
    std::stable_partition(perm.begin(), perm.end(), [n](int v) { return v >= n; });
    supernodal = false;
    ok = factor(std::min(how.order_work, 8.0 * order.pairs + 1e7));
  }
  const Preconditioner solve = [&](std::vector<double> &x) {
    if (supernodal) fronts->solve(x.data());
    else ldl.solve(x);
  };
  if (!ok) return false;
  std::vector<double> rhs(static_cast<size_t>(N)), v;
  for (int j = 0; j < n; ++j) rhs[j] = -nt.c[j];
  for (int q = 0; q < m; ++q) rhs[n + q] = nt.b[q] / ka[q];
  const double rnorm = refined_solve(k, solve, rhs, scale, v);
  if (!(rnorm <= std::max(kNewtonExact, how.settled) * (scale * inf_norm(v) + inf_norm(rhs)))) return false;
  d.assign(v.begin(), v.begin() + n);
  // The program's duals, with H d + c + A'y = 0.
  y.assign(v.begin() + n, v.end());
  for (int q = 0; q < m; ++q) y[q] /= ka[q];
  return true;
}

// The equality program's optimum and its equality duals: from the
// factored optimality conditions (newton_ldl), else the second solver's
// when there is one (PolishSolver::second), else, where it does not settle (a
// Lagrangian Hessian that is indefinite off the rows' tangent space: cone
// rows written as x'x <= t^2), the KKT system [H A'; A 0] solved densely by
// elimination with partial pivoting, for small systems. `met`: the answer
// being polished already meets the caller's target (PolishSolver::enough),
// so the step can only refine what the caller takes as it is; the second
// solver's call, which costs about as much as a solve of the whole program
// and fails on the systems our factorisation refuses more often than not
// (a working set whose rows depend on each other at the point), is then
// not made.
bool newton_step(const PolishSolver &how, const EqualityProgram &nt, std::vector<double> &d, std::vector<double> &y,
                 NewtonAnalysis *kept = nullptr, bool met = false) {
  if (newton_ldl(how, nt, d, y, kept)) return true;
  if (how.wide) return false;
  if (!met && how.second && how.second(nt, d, y) && d.size() == static_cast<size_t>(nt.n) && y.size() == nt.a.size())
    return true;
  size_t n = static_cast<size_t>(nt.n), N = n + nt.a.size();
  if (N > kDenseNewton) return false;
  std::vector<double> K(N * N, 0.0), rhs(N, 0.0);
  for (size_t k = 0; k < nt.pv.size(); ++k) {
    size_t i = static_cast<size_t>(nt.pi[k]), j = static_cast<size_t>(nt.pj[k]);
    K[i * N + j] += nt.pv[k];
    if (i != j) K[j * N + i] += nt.pv[k];
  }
  for (size_t r = 0; r < nt.a.size(); ++r) {
    for (size_t t = 0; t < nt.a[r].idx.size(); ++t) {
      size_t j = static_cast<size_t>(nt.a[r].idx[t]);
      K[(n + r) * N + j] += nt.a[r].val[t];
      K[j * N + n + r] += nt.a[r].val[t];
    }
    rhs[n + r] = nt.b[r];
  }
  for (size_t j = 0; j < n; ++j) rhs[j] = -nt.c[j];
  double big = 0.0;
  for (double v : K) big = std::max(big, std::fabs(v));
  std::vector<size_t> perm(N);
  std::iota(perm.begin(), perm.end(), 0);
  for (size_t c = 0; c < N; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < N; ++r)
      if (std::fabs(K[r * N + c]) > std::fabs(K[p * N + c])) p = r;
    if (!(std::fabs(K[p * N + c]) > 1e-13 * big)) return false;
    if (p != c) {
      for (size_t k = 0; k < N; ++k) std::swap(K[p * N + k], K[c * N + k]);
      std::swap(rhs[p], rhs[c]);
    }
    for (size_t r = c + 1; r < N; ++r) {
      double f = K[r * N + c] / K[c * N + c];
      if (f == 0.0) continue;
      for (size_t k = c; k < N; ++k) K[r * N + k] -= f * K[c * N + k];
      rhs[r] -= f * rhs[c];
    }
  }
  // U x = rhs with U the upper triangle left, its transpose written over
  // the strict lower one (which the elimination no longer reads).
  for (size_t c = 0; c < N; ++c)
    for (size_t k = c + 1; k < N; ++k) K[k * N + c] = K[c * N + k];
  solve_lower_transposed(K.data(), N, N, rhs.data());
  d.assign(rhs.begin(), rhs.begin() + static_cast<long>(n));
  y.assign(rhs.begin() + static_cast<long>(n), rhs.end());
  return true;
}

bool near_side(double v, double b) { return std::fabs(b) < kInfBound && std::fabs(v - b) <= kActiveSide * std::max(1.0, std::fabs(b)); }

// Polishing one answer (see polish_answer): the sides active at the
// solver's point, cone rows at their apex held apart, then Newton steps
// with the active sides as equalities, the working set mended where a step
// leaves a bound or side behind.
class Polisher {
 public:
  Polisher(const Store &s, double sense, const std::vector<char> &cone, double obj, const PolishSolver *how,
           const std::vector<double> &x, const std::vector<ConeRow> *grads)
      : s_(s), sm_(sense), cone_(cone), how_(how), x_(x), w_(s.nv()), qgrad_(s.qcons().size()), nv_(s.nv()),
        nc_(s.nc()), size_(std::max(1.0, std::fabs(obj))), apex_row_(qgrad_.size(), 0), apex_col_(nv_, 0) {
    if (grads && grads->size() == qgrad_.size()) qgrad_ = *grads;
    else
      for (size_t k = 0; k < qgrad_.size(); ++k) row_gradient(s.qcons()[k], x, qgrad_[k], w_);
  }

  double run(std::vector<double> &x_io, std::vector<double> &pi, std::vector<double> &rc, std::vector<double> &qcpi,
             bool *apex) {
    near_sides();
    bool polish = find_apex(apex) && how_ != nullptr;
    stationarity(s_, x_, pi, qcpi, qgrad_, rc, scale_);
    double before = worst(x_, rc, scale_, pi, qcpi);
    if (!polish || (how_->unique && before <= kDualsExact)) return before;
    working_set(pi, rc, qcpi);
    index_set();
    if (how_->enough > 0.0 && before <= how_->enough && rows_.size() + quads_.size() > static_cast<size_t>(nf_))
      return before;
    newton_steps(pi, rc, qcpi, before);
    x_io.swap(best_x_);
    return before;
  }

 private:
  // Which sides are active at the solver's point: a column's bound, a
  // row's side.
  void near_sides() {
    row_activity(s_, x_.data(), act_);
    at_lo_.resize(nv_), at_up_.resize(nv_);
    for (size_t j = 0; j < nv_; ++j) at_lo_[j] = near_side(x_[j], s_.lb()[j]), at_up_[j] = near_side(x_[j], s_.ub()[j]);
  }

  void row_sides(size_t i, double &lo, double &up) const {
    char sn = s_.sense()[i];
    double rhs = s_.rhs()[i];
    lo = sn == '<' ? -INFINITY : rhs, up = sn == '>' ? INFINITY : rhs;
    if (sn == '<') {
      auto it = s_.range_lo().find(static_cast<int>(i));
      if (it != s_.range_lo().end()) lo = it->second;
    }
    if (lo <= -kInfBound) lo = -INFINITY;
    if (up >= kInfBound) up = INFINITY;
  }

  // What the duals leave of the optimality conditions at the point z, the
  // largest of: a reduced cost on a column with no bound on its side,
  // relative to the column's terms; a multiplier of the wrong sign for its
  // row, relative to the largest term; and the complementarity product of
  // a multiplier with its side's distance, relative to the objective. Cone
  // rows at their apex and their columns are judged apart.
  double worst(const std::vector<double> &z, const std::vector<double> &r, const std::vector<double> &scale,
               const std::vector<double> &p, const std::vector<double> &qp) const {
    double w = 0.0, gmax = 1.0;
    for (size_t j = 0; j < nv_; ++j) gmax = std::max(gmax, scale[j]);
    // y (minimising sign) on a side lo <= a <= hi.
    auto judge = [&](double y, double lo, double a, double hi, double own_scale) {
      double v = sm_ * y;
      if (v > 0) w = std::max(w, std::isfinite(lo) ? std::fabs(y) * std::fabs(a - lo) / size_ : std::fabs(y) / own_scale);
      else if (v < 0) w = std::max(w, std::isfinite(hi) ? std::fabs(y) * std::fabs(hi - a) / size_ : std::fabs(y) / own_scale);
    };
    for (size_t j = 0; j < nv_; ++j) {
      if (apex_col_[j]) continue;
      double lo = s_.lb()[j] <= -kInfBound ? -INFINITY : s_.lb()[j], up = s_.ub()[j] >= kInfBound ? INFINITY : s_.ub()[j];
      judge(r[j], lo, z[j], up, scale[j]);
    }
    std::vector<double> a;
    row_activity(s_, z.data(), a);
    for (size_t i = 0; i < nc_; ++i) {
      double lo, up;
      row_sides(i, lo, up);
      judge(p[i], lo, a[i], up, gmax);
    }
    for (size_t k = 0; k < qp.size(); ++k) {
      if (apex_row_[k]) continue;
      const QConstr &q = s_.qcons()[k];
      judge(qp[k], q.sense == '<' ? -INFINITY : q.rhs, quadratic_activity(q, z.data()), q.sense == '>' ? INFINITY : q.rhs,
            gmax);
    }
    return w;
  }

  // A quadratic row at a cone's apex (every column it squares next to 0)
  // has no gradient there: its multiplier is a vector of the dual cone, not
  // a scalar, which these conditions cannot show (the answer check can).
  // A cone through the origin (no linear part, right-hand side 0) is held
  // at its apex while the rest is polished: its columns fixed at 0, the row
  // out of the working set, and its columns' reduced costs and its own
  // multiplier left out of the residual. Other rows there end the
  // polishing (false). Only a homogeneous row (right-hand side 0) has an
  // apex: a ball |x|^2 <= 0.01 has none, however small its columns are
  // beside the point's largest (an epigraph column of 97 beside a ball's
  // of 0.01 once left its answer unpolished and refused).
  bool find_apex(bool *apex) {
    double xmax = 1.0;
    for (double v : x_) xmax = std::max(xmax, std::fabs(v));
    if (apex) *apex = false;
    bool polish = true;
    for (size_t k = 0; k < s_.qcons().size(); ++k) {
      const QConstr &q = s_.qcons()[k];
      bool at = !q.qval.empty() && q.lind.empty() && q.rhs == 0.0;
      for (size_t t = 0; t < q.qval.size() && at; ++t)
        at = std::fabs(x_[q.qrow[t]]) <= kApexNear * xmax && std::fabs(x_[q.qcol[t]]) <= kApexNear * xmax;
      if (!at) continue;
      if (apex) *apex = true;
      bool origin = cone_[k] && q.rhs == 0.0;
      for (size_t t = 0; t < q.qval.size() && origin; ++t)
        for (int j : {q.qrow[t], q.qcol[t]}) origin = origin && s_.lb()[j] <= 0.0 && s_.ub()[j] >= 0.0;
      if (!origin) polish = false;
      apex_row_[k] = 1;
      for (size_t t = 0; t < q.qval.size(); ++t) apex_col_[q.qrow[t]] = apex_col_[q.qcol[t]] = 1;
    }
    return polish;
  }

  // The solver stops at its tolerance, where its point is within about the
  // square root of it of the optimum along curved rows, and a cone's
  // multiplier in line with its row's gradient only as far. The answer is
  // polished by Newton steps on the optimality conditions with the active
  // sides as equalities (columns at a bound fixed there):
  //   min 1/2 d'H d + g'd  such that  J d = side - value(x),
  // H the Lagrangian's Hessian with the current multipliers, g the
  // objective's gradient (both minimising), J the active rows' gradients on
  // the free columns; the step's equality duals are the new multipliers.
  // A step is kept only when its point meets the model and its duals leave
  // less over.
  // The active sides: those within kActive of the point, and those whose
  // multiplier is larger than their distance (both relative): an interior
  // point leaves an active side's distance going to 0 and its multiplier
  // not, an inactive side's the other way round, and stops where both may
  // be small, about the square root of its tolerance (1e-4 on degenerate
  // or flat optima). The working set: fixed columns (at fix_at), rows at
  // side[i], quadratic rows at their right-hand side.
  void working_set(const std::vector<double> &pi, const std::vector<double> &rc, const std::vector<double> &qcpi) {
    gmax_ = 1.0;
    for (double v : scale_) gmax_ = std::max(gmax_, v);
    for (size_t j = 0; j < nv_; ++j) {
      double v = sm_ * rc[j], mult = std::fabs(rc[j]) / scale_[j];
      double lo = s_.lb()[j], up = s_.ub()[j], xs = std::max(1.0, std::fabs(x_[j]));
      if (v > 0 && lo > -kInfBound && (x_[j] - lo) / std::max(xs, std::fabs(lo)) < mult) at_lo_[j] = 1;
      if (v < 0 && up < kInfBound && (up - x_[j]) / std::max(xs, std::fabs(up)) < mult) at_up_[j] = 1;
    }
    fixed_.assign(nv_, 0), in_rows_.assign(nc_, 0), in_quads_.assign(qgrad_.size(), 0);
    fix_at_.assign(nv_, 0.0), side_.assign(nc_, 0.0);
    for (size_t j = 0; j < nv_; ++j) {
      double v = sm_ * rc[j];
      fixed_[j] = (v > 0 && at_lo_[j]) || (v < 0 && at_up_[j]) || (at_lo_[j] && at_up_[j]);
      if (fixed_[j]) fix_at_[j] = at_lo_[j] && (v > 0 || !at_up_[j]) ? s_.lb()[j] : s_.ub()[j];
      if (apex_col_[j]) fixed_[j] = 1, fix_at_[j] = 0.0;
    }
    for (size_t i = 0; i < nc_; ++i) {
      double lo, up;
      row_sides(i, lo, up);
      RowView rv = s_.row(static_cast<int>(i));
      double big = 1.0, amax = 0.0;
      for (int t = 0; t < rv.len; ++t)
        big = std::max(big, std::fabs(rv.val[t] * x_[rv.ind[t]])), amax = std::max(amax, std::fabs(rv.val[t]));
      double size = std::max({big, std::isfinite(lo) ? std::fabs(lo) : 0.0, std::isfinite(up) ? std::fabs(up) : 0.0});
      in_rows_[i] = active(pi[i], amax, act_[i], lo, up, size, side_[i]);
    }
    for (size_t k = 0; k < qgrad_.size(); ++k) {
      const QConstr &q = s_.qcons()[k];
      double a = quadratic_activity(q, x_.data()), big = std::max(1.0, std::fabs(q.rhs)), gq = 0.0, at = 0.0;
      for (size_t t = 0; t < qgrad_[k].val.size(); ++t)
        big = std::max(big, std::fabs(qgrad_[k].val[t] * x_[qgrad_[k].idx[t]])), gq = std::max(gq, std::fabs(qgrad_[k].val[t]));
      double lo = q.sense == '<' ? -INFINITY : q.rhs, up = q.sense == '>' ? INFINITY : q.rhs;
      in_quads_[k] = !apex_row_[k] && !qgrad_[k].idx.empty() && active(qcpi[k], gq, a, lo, up, big, at);
    }
  }

  bool active(double y, double amax, double a, double lo, double up, double size, double &at) const {
    double tol = kActiveSide * size, v = sm_ * y, mult = std::fabs(y) * amax / gmax_;
    if (std::fabs(a - lo) <= tol || (v > 0 && std::isfinite(lo) && (a - lo) / size < mult)) return at = lo, true;
    if (std::fabs(a - up) <= tol || (v < 0 && std::isfinite(up) && (up - a) / size < mult)) return at = up, true;
    return false;
  }

  // The free columns' positions and the rows in the working set.
  void index_set() {
    free_at_.assign(nv_, -1), rows_.clear(), quads_.clear();
    nf_ = 0;
    for (size_t j = 0; j < nv_; ++j)
      if (!fixed_[j]) free_at_[j] = nf_++;
    for (size_t i = 0; i < nc_; ++i)
      if (in_rows_[i]) rows_.push_back(static_cast<int>(i));
    for (size_t k = 0; k < qgrad_.size(); ++k)
      if (in_quads_[k]) quads_.push_back(static_cast<int>(k));
  }

  // The model's rows at a point, each violation relative to the row's size.
  double violation_at(const std::vector<double> &z) const {
    double v = 0.0;
    for (size_t j = 0; j < nv_; ++j) {
      double lo = s_.lb()[j], up = s_.ub()[j];
      if (lo > -kInfBound) v = std::max(v, (lo - z[j]) / std::max(1.0, std::fabs(lo)));
      if (up < kInfBound) v = std::max(v, (z[j] - up) / std::max(1.0, std::fabs(up)));
    }
    std::vector<double> a;
    row_activity(s_, z.data(), a);
    for (size_t i = 0; i < nc_; ++i) {
      double lo, up;
      row_sides(i, lo, up);
      double size = std::max({1.0, std::isfinite(lo) ? std::fabs(lo) : 0.0, std::isfinite(up) ? std::fabs(up) : 0.0});
      v = std::max({v, (lo - a[i]) / size, (a[i] - up) / size});
    }
    for (const QConstr &q : s_.qcons()) {
      double qa = quadratic_activity(q, z.data()), size = std::max(1.0, std::fabs(q.rhs));
      v = std::max(v, q.sense == '<' ? (qa - q.rhs) / size : q.sense == '>' ? (q.rhs - qa) / size
                                                                             : std::fabs(qa - q.rhs) / size);
    }
    return v;
  }

  // A step's equality program at px with multipliers cq (pg the quadratic
  // rows' gradients at px): the free columns, the objective's gradient,
  // H = sm grad^2 f - sum (sm qcpi_k) grad^2 q_k by its upper triangle, and
  // the working set's rows as equalities.
  EqualityProgram step_program(const std::vector<double> &px, const std::vector<double> &cq,
                               const std::vector<ConeRow> &pg) const {
    EqualityProgram nt;
    nt.n = nf_;
    nt.c.assign(static_cast<size_t>(nf_), 0.0);
    std::vector<double> g = objective_gradient(s_, px);
    for (size_t j = 0; j < nv_; ++j)
      if (free_at_[j] >= 0) nt.c[free_at_[j]] = sm_ * g[j];
    auto hess = [&](std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double w) {
      for (size_t t = 0; t < qv.size(); ++t) {
        int a = free_at_[qi[t]], b = free_at_[qj[t]];
        if (a < 0 || b < 0 || qv[t] == 0.0) continue;
        nt.pi.push_back(std::min(a, b)), nt.pj.push_back(std::max(a, b));
        nt.pv.push_back(w * qv[t] * (a == b ? 2.0 : 1.0));
      }
    };
    size_t terms = s_.qv().size();
    for (int k : quads_) terms += s_.qcons()[k].qval.size();
    nt.pi.reserve(terms), nt.pj.reserve(terms), nt.pv.reserve(terms);
    hess(s_.qi(), s_.qj(), s_.qv(), sm_);
    for (int k : quads_) {
      const QConstr &q = s_.qcons()[k];
      hess(q.qrow, q.qcol, q.qval, -sm_ * cq[k]);
    }
    std::vector<double> pa;
    row_activity(s_, px.data(), pa);
    for (int i : rows_) {
      RowView rv = s_.row(i);
      ConeRow r;
      for (int t = 0; t < rv.len; ++t)
        if (free_at_[rv.ind[t]] >= 0) r.add(free_at_[rv.ind[t]], rv.val[t]);
      nt.a.push_back(std::move(r)), nt.b.push_back(side_[i] - pa[i]);
    }
    for (int k : quads_) {
      ConeRow r;
      for (size_t t = 0; t < pg[k].idx.size(); ++t)
        if (free_at_[pg[k].idx[t]] >= 0) r.add(free_at_[pg[k].idx[t]], pg[k].val[t]);
      nt.a.push_back(std::move(r)), nt.b.push_back(s_.qcons()[k].rhs - quadratic_activity(s_.qcons()[k], px.data()));
    }
    return nt;
  }

  // The working set mended after a step to nx (ng the quadratic rows'
  // gradients there): a free column past a bound, or a row past a side,
  // joins it (a side wrongly in it shows as a multiplier of the wrong sign,
  // which the residual refuses). True where it changed.
  bool mend_working_set(const std::vector<double> &nx, const std::vector<ConeRow> &ng) {
    bool changed = false;
    auto past = [&](double a, double b, double dir) { return dir * (a - b) > vio0_ * std::max(1.0, std::fabs(b)); };
    std::vector<double> na;
    row_activity(s_, nx.data(), na);
    for (size_t j = 0; j < nv_; ++j) {
      double lo = s_.lb()[j], up = s_.ub()[j];
      if (!fixed_[j] && lo > -kInfBound && past(nx[j], lo, -1.0)) fixed_[j] = 1, fix_at_[j] = lo, changed = true;
      else if (!fixed_[j] && up < kInfBound && past(nx[j], up, 1.0)) fixed_[j] = 1, fix_at_[j] = up, changed = true;
    }
    for (size_t i = 0; i < nc_; ++i) {
      double lo, up;
      row_sides(i, lo, up);
      if (!in_rows_[i] && std::isfinite(lo) && past(na[i], lo, -1.0)) in_rows_[i] = 1, side_[i] = lo, changed = true;
      else if (!in_rows_[i] && std::isfinite(up) && past(na[i], up, 1.0)) in_rows_[i] = 1, side_[i] = up, changed = true;
    }
    for (size_t k = 0; k < qgrad_.size(); ++k) {
      const QConstr &q = s_.qcons()[k];
      double dir = q.sense == '<' ? 1.0 : -1.0;
      if (!in_quads_[k] && !apex_row_[k] && q.sense != '=' && !ng[k].idx.empty() &&
          past(quadratic_activity(q, nx.data()), q.rhs, dir))
        in_quads_[k] = 1, changed = true;
    }
    return changed;
  }

  // Each step starts from the last one's point; the best point that meets
  // the model as well as the solver's did is kept (in best_x_, its duals in
  // pi, rc and qcpi, its residual in before).
  void newton_steps(std::vector<double> &pi, std::vector<double> &rc, std::vector<double> &qcpi, double &before) {
    vio0_ = std::max(violation_at(x_), 1e-9);
    std::vector<double> px = x_, cq = qcpi;
    best_x_ = x_;
    std::vector<ConeRow> pg = qgrad_;  // the quadratic rows' gradients at px
    int changes = 0;
    for (int step = 0; step < kPolishSteps && (step == 0 || before > kDualsExact); ++step) {
      EqualityProgram nt = step_program(px, cq, pg);
      std::vector<double> sd, sy;
      if (nf_ == 0) {
        // Every column at a bound: the point is the bounds, and the rows'
        // multipliers are not needed (the reduced costs take the gradient).
        sy.assign(nt.a.size(), 0.0);
      } else if (!newton_step(*how_, nt, sd, sy, &kept_, how_->enough > 0.0 && before <= how_->enough)) {
        break;
      }
      std::vector<double> nx = px;
      for (size_t j = 0; j < nv_; ++j) {
        if (free_at_[j] >= 0) nx[j] += sd[free_at_[j]];
        else nx[j] = fix_at_[j];
      }
      std::vector<double> npi(nc_, 0.0), nq(qcpi.size(), 0.0), nrc, nscale;
      size_t e = 0;
      for (int i : rows_) npi[i] = -sm_ * sy[e++];
      for (int k : quads_) nq[k] = -sm_ * sy[e++];
      bool finite = true;
      for (double v : nx) finite = finite && std::isfinite(v);
      for (double v : npi) finite = finite && std::isfinite(v);
      for (double v : nq) finite = finite && std::isfinite(v);
      if (!finite) break;
      std::vector<ConeRow> ng(qgrad_.size());
      for (size_t k = 0; k < qgrad_.size(); ++k) row_gradient(s_.qcons()[k], nx, ng[k], w_);
      stationarity(s_, nx, npi, nq, ng, nrc, nscale);
      // The working set mended, and the step taken again from the same
      // point.
      if (changes < kSetChanges && mend_working_set(nx, ng)) {
        ++changes, --step;
        index_set();
        continue;
      }
      double after = worst(nx, nrc, nscale, npi, nq);
      px = nx, cq = nq;
      pg.swap(ng);
      if (after < before && violation_at(nx) <= vio0_) {
        best_x_ = nx, pi.swap(npi), qcpi.swap(nq), rc.swap(nrc);
        before = after;
      }
    }
  }

  const Store &s_;
  const double sm_;
  const std::vector<char> &cone_;
  const PolishSolver *how_;
  const std::vector<double> x_;
  Scatter w_;
  std::vector<ConeRow> qgrad_;
  const size_t nv_, nc_;
  const double size_;
  std::vector<double> act_;
  std::vector<char> at_lo_, at_up_;
  std::vector<char> apex_row_, apex_col_;
  std::vector<double> scale_;
  double gmax_ = 1.0;
  std::vector<char> fixed_, in_rows_, in_quads_;
  std::vector<double> fix_at_, side_;
  std::vector<int> free_at_, rows_, quads_;
  int nf_ = 0;
  double vio0_ = 0.0;
  std::vector<double> best_x_;
  NewtonAnalysis kept_;  // the last step's order and analysis
};

}  // namespace

double polish_answer(const Store &s, double sense, const std::vector<char> &cone, double obj,
                     const PolishSolver *how, std::vector<double> &x_io, std::vector<double> &pi,
                     std::vector<double> &rc, std::vector<double> &qcpi, bool *apex,
                     const std::vector<ConeRow> *grads) {
  return Polisher(s, sense, cone, obj, how, x_io, grads).run(x_io, pi, rc, qcpi, apex);
}


bool polish_checked(const Run &r, const std::vector<char> &cone, Results &res) {
  const Store &s = r.store();
  const SolverModel &sm = r.sm;
  if (res.x.size() != static_cast<size_t>(sm.nv) || res.pi.size() != static_cast<size_t>(sm.nc) ||
      res.rc.size() != static_cast<size_t>(sm.nv) || res.qcpi.size() != s.qcons().size() || r.native)
    return false;
  Results got = res;
  std::vector<double> x = res.x;
  PolishSolver how;
  polish_answer(s, sm.sense, cone, res.objval, &how, x, got.pi, got.rc, got.qcpi);
  return take_if_proven(r, std::move(x), std::move(got), res);
}

bool solve_equality_program(const PolishSolver &how, const EqualityProgram &nt, std::vector<double> &d,
                            std::vector<double> &y) {
  return newton_step(how, nt, d, y);
}

}  // namespace qlx
