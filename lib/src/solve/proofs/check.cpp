// The answer check: an OPTIMAL answer is measured on the model the run
// solved (the user's rows, quadratic rows and cones as the user wrote them,
// bounds; a reformulated copy's own rows too, which extend the user's) and
// on the model as the user wrote it (user_check.h: bounds and types, semi
// columns, SOS, general constraints, the objective values) before it is
// reported as such. The driver acts on the verdict (driver.cpp).
//
// Primal: each violation is divided by its scale and compared with
// FeasibilityTol: a bound's by max(1, |bound|), a row's or quadratic row's by
// max(1, |rhs|, its largest term at x with each column's size capped at the
// model's point size (model_point_size), the point's own rounding: row_scale);
// integer columns by IntFeasTol, unscaled. The terms at x alone let a point
// far out on a flat optimal face break its rows by their size times the
// tolerance. The point's rounding is what the row moves by when each
// column moves by kSumRounding of its value (its sensitivity, measured with
// the row's gradient at x), never the size of its terms: at x of 1e8 a
// strip's row (x1 - x2)^2 + l (x1 - x2) <= b has terms of 1e16 but moves by
// 1e-13 of 3e8, and a break of 0.07 of it passed against its terms' size.
// A quadratic row's activity is summed exactly (the plain sum of those
// terms lay 0.55 off), a linear row's where the plain sum's rounding could
// decide the verdict (settled_violation).
//
// Dual (continuous runs with multipliers): with g the objective's gradient
// at x and the signs of the LP path (minimising; maximising, every
// multiplier's sign flipped), stationarity g - A'Pi - sum QCPi grad q(x) - RC
// = 0 column by column, each residual divided by max(1, the largest of |g_j|
// and the terms it sums; on a column that a Hessian entry at or below
// kDroppedHessian touches, those terms alone); a multiplier is positive only on a row or bound
// whose lower side is finite, negative only where the upper side is
// (otherwise its size is a sign violation, divided by |g|_inf; on a
// quadratic model's column free or far from each finite side, divided by
// the column's own terms, as a residual of its stationarity); and
// the duality gap at x: the complementarity sum of |multiplier| times the
// distance of its row or bound from that side, plus |resid'x| (the
// stationarity residual's share of the objective less the dual objective,
// summed exactly), divided by the objective's scale (the largest of
// |objective|, its terms' magnitudes at x and |g|_inf: an engine's OPTIMAL
// of a QP whose coefficients span 1e-5 to 4e7 was 4e-5 above the optimum
// with stationarity within its tolerance of those terms). The distance counts
// on either side: a side broken within FeasibilityTol is worth its
// multiplier times the break, by which the point may lie below the optimum
// (rows that chain, a second difference each, break by 1e-9 each and the
// point ends 5 % below the optimum with the breaks' sum of that size), so
// the sum is the duality gap's bound either way. A cone row at its
// apex has no gradient: its columns' residual must be a vector multiplier of
// the cone instead (apex_multiplier), whose product with the row's columns
// joins the complementarity sum. RC is determined by Pi and QCPi: where
// the engine's does not match them, the RC they give is judged (signs and
// complementarity) and, when it passes, reported. Stationarity and
// sign are compared with 10 * max(OptimalityTol, BarQCPConvTol), the
// duality gap with that maximum itself, and so is the stationarity of a
// QP whose Hessian is not proven definite (see check_answer_once).
//
// Branch-and-bound runs: the primal check and the gap between the objective
// and the bound, within the larger of MIPGap (relative) and MIPGapAbs plus
// 10 * OptimalityTol * max(1, |objective|) for the engines' rounding.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/exact_sum.h"
#include "core/services.h"
#include "solve/analysis/facts.h"
#include "solve/linalg/factor.h"
#include "solve/proofs/check.h"
#include "solve/proofs/check_memo.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/run.h"
#include "solve/proofs/user_check.h"

namespace qlx {
namespace {

// A residual and, where given, the log of what is added to it (the memo's,
// replayed by a later check that measures only what moved).
struct LoggedResidual {
  Residual &r;
  ResidualLog *log;
  void add(double v, int i) {
    r.add(v, i);
    if (log) log->add(v, i);
  }
};

// The multiplier's judgement added to the check's residuals, at idx.
void judge_into(double y, double lo, double a, double hi, int idx, AnswerCheck &c) {
  if (y == 0.0) return;
  MultiplierJudgement v = judge_multiplier(y, lo, a, hi);
  if (v.sign > 0.0) c.dual_sign.add(v.sign, idx);
  else c.complementarity.add(v.compl_, idx);
}

double row_lo(const QConstr &q) { return q.sense == '<' ? -INFINITY : q.rhs; }
double row_hi(const QConstr &q) { return q.sense == '>' ? INFINITY : q.rhs; }

// Whether the memo's lists of violations (memo_violations) were made at its
// X and rows as they are, with the bounds and sides the store holds now, on
// a model of continuous columns and of the memo's sizes.
bool violations_current(const CheckMemo &m, const Run &r) {
  const Judged &j = m.viol;
  const ValueMark now = r.store().value_mark();
  return j.at && j.x_ver == m.x_ver && j.rows_ver == m.rows_ver && now.epoch != 0 && j.mark.epoch == now.epoch &&
         j.mark.cols == now.cols && j.mark.rows == now.rows && r.sm.kind.empty() && r.sm.nv == m.nv &&
         r.sm.nc == m.nc && r.store().qcons().empty();
}

// With `act`, also each row's activity at x: row_activity's to the bit
// (a term whose column is 0 adds a zero, which leaves a sum as it is), so
// that the dual residuals need not sum the rows again. Returns where they
// are: the memo's, which it holds at x, or `act` filled.
const std::vector<double> *primal_check(const Run &r, const Results &res, AnswerCheck &c,
                                        std::vector<double> *act = nullptr) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  const double *x = res.x.data();
  // A row's violation is relative to its sides and its terms at x with
  // each column's size capped at the model's own point size: a point far
  // out (along a flat optimal face) has terms whose rounding would let it
  // break its rows by their size times the tolerance, which the model's
  // data does not allow. The rounding of the sum itself (a few hundred
  // units in the last place of its terms' magnitudes) is allowed on top.
  // An LP's rows come from the check's memo where there is one: measured
  // again there where a column's value moved, the same sizes to the bit.
  CheckMemo *memo = check_memo_of(r);
  const double cap = memo ? memo_point_size(*memo, r) : model_point_size(sm);
  if (memo) memo_rows(*memo, s, x, cap);
  CheckMemo *rows = memo;
  const double feastol = std::max(r.prm.feastol, 1e-300);
  // Each bound's and row's violation, added to `to` (a residual, or a
  // log of its adds).
  // (A violation v > 0 scaled and added.)
  auto bound_term = [&](int j, double v, auto &to) {
    double bound = x[j] < sm.clo[j] ? sm.clo[j] : sm.cup[j];
    to.add(v / std::max(1.0, std::fabs(bound)), j);
  };
  // (Settled: exact where the plain sum's rounding could decide it; a
  // violation that the exact sum clears adds nothing.)
  auto row_term = [&](int i, double v, const RowSize &size, auto &to) {
    const double scale = row_scale(size.activity < sm.rlo[i] ? sm.rlo[i] : sm.rup[i], size, feastol);
    v = settled_violation(s.row(i), x, size, sm.rlo[i], sm.rup[i], v, feastol, scale);
    if (v != 0.0) to.add(v / scale, i);
  };
  auto bound_at = [&](int j, auto &to) {
    double v = std::max({0.0, sm.clo[j] - x[j], x[j] - sm.cup[j]});
    if (sm.semi(j) && x[j] == 0.0) v = 0.0;
    if (v != 0.0) bound_term(j, v, to);
  };
  // (A row's sizes, `size_of()`, are read where it is violated.)
  auto row_at = [&](int i, double a, auto size_of, auto &to) {
    double v = std::max({0.0, sm.rlo[i] - a, a - sm.rup[i]});
    if (v != 0.0) row_term(i, v, size_of(), to);
  };
  // The memo's row i: its activity kept, its sizes measured.
  auto memo_row = [&](int i, auto &to) {
    row_at(i, rows->act[i], [&] { return memo_row_size(*rows, s, i); }, to);
  };
  const std::vector<double> *acts = rows ? &rows->act : act;
  if (act && !rows) act->assign(sm.nc, 0.0);
  // The memo's logs of the last answer's adds, where X and the rows are
  // those it judged: only the bounds and sides set since are judged again.
  const bool fresh = c.primal_bound.index < 0 && c.primal_row.index < 0;
  if (rows && fresh) {
    std::vector<int> cols, rws;
    if (judged_since(*rows, rows->primal, s, 1 | 2, 0, feastol, 0.0, 0.0, cols, rws)) {
      ResidualLog nb, nr;
      for (int j : cols) bound_at(j, nb);
      for (int i : rws) memo_row(i, nr);
      if (merge_adds(rows->bound_log, cols, nb) && merge_adds(rows->row_log, rws, nr)) {
        c.primal_bound = rows->bound_log.replay();
        c.primal_row = rows->row_log.replay();
        judged_now(*rows, rows->primal, s, 0, feastol, 0.0, 0.0);
        return acts;
      }
    }
    rows->primal.at = false;
    rows->bound_log.clear(), rows->row_log.clear();
    // The stored violations' positive terms, where the memo found them at
    // this X, these rows and these bounds and sides (memo_violations, made
    // with the results): the same nonzero violations in the same order as
    // the pass below finds, without the pass.
    if (violations_current(*rows, r)) {
      LoggedResidual bounds{c.primal_bound, &rows->bound_log}, sides{c.primal_row, &rows->row_log};
      for (const auto &[j, v] : rows->bound_vio) bound_term(j, v, bounds);
      for (const auto &[i, v] : rows->row_vio) row_term(i, v, memo_row_size(*rows, s, i), sides);
      judged_now(*rows, rows->primal, s, 0, feastol, 0.0, 0.0);
      return acts;
    }
  }
  LoggedResidual bounds{c.primal_bound, rows && fresh ? &rows->bound_log : nullptr};
  LoggedResidual sides{c.primal_row, rows && fresh ? &rows->row_log : nullptr};
  for (int j = 0; j < sm.nv; ++j) bound_at(j, bounds);
  for (int i = 0; i < sm.nc; ++i) {
    if (rows) {
      memo_row(i, sides);
      continue;
    }
    const RowSize size = measure_row(s.row(i), x, cap);
    if (act) (*act)[i] = size.activity;
    row_at(i, size.activity, [&size] { return size; }, sides);
  }
  if (rows && fresh && s.qcons().empty()) judged_now(*rows, rows->primal, s, 0, feastol, 0.0, 0.0);
  for (size_t qi = 0; qi < s.qcons().size(); ++qi) {
    const QConstr &q = s.qcons()[qi];
    const RowSize size = measure_qrow(q, x, cap);
    const double a = size.activity;
    double v = std::max({0.0, row_lo(q) - a, a - row_hi(q)});
    if (v == 0.0) continue;
    c.primal_qrow.add(v / row_scale(q.rhs, size, feastol), static_cast<int>(qi));
  }
  return acts;
}

// r' P^+ r for the symmetric n x n matrix P (row-major) by its eigenvalues
// (cyclic Jacobi), those below `rel` times the largest taken as zero; false
// when r has a part in P's null space beyond `rel` times its size (then no
// u with P^(1/2) u = r exists).
bool pinv_form(int n, std::vector<double> P, const std::vector<double> &r, double rel, double &out) {
  std::vector<double> V(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) V[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < n; ++i) {
      diag += P[i * n + i] * P[i * n + i];
      for (int j = i + 1; j < n; ++j) off += P[i * n + j] * P[i * n + j];
    }
    if (off <= 1e-30 * std::max(diag, 1e-300)) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        double apq = P[p * n + q];
        if (std::fabs(apq) < 1e-300) continue;
        double theta = (P[q * n + q] - P[p * n + p]) / (2.0 * apq);
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        double cs = 1.0 / std::sqrt(t * t + 1.0), sn = t * cs;
        for (int k = 0; k < n; ++k) {
          double akp = P[k * n + p], akq = P[k * n + q];
          P[k * n + p] = cs * akp - sn * akq;
          P[k * n + q] = sn * akp + cs * akq;
        }
        for (int k = 0; k < n; ++k) {
          double apk = P[p * n + k], aqk = P[q * n + k];
          P[p * n + k] = cs * apk - sn * aqk;
          P[q * n + k] = sn * apk + cs * aqk;
        }
        for (int k = 0; k < n; ++k) {
          double vkp = V[k * n + p], vkq = V[k * n + q];
          V[k * n + p] = cs * vkp - sn * vkq;
          V[k * n + q] = sn * vkp + cs * vkq;
        }
      }
  }
  double top = 0.0, rn = 0.0;
  for (int i = 0; i < n; ++i) top = std::max(top, std::fabs(P[i * n + i]));
  for (double v : r) rn = std::max(rn, std::fabs(v));
  out = 0.0;
  for (int k = 0; k < n; ++k) {
    double proj = 0.0;
    for (int i = 0; i < n; ++i) proj += V[i * n + k] * r[i];
    double lam = P[k * n + k];
    if (lam > rel * top) out += proj * proj / lam;
    else if (std::fabs(proj) > rel * std::max(1.0, rn)) return false;
  }
  return true;
}

// Whether the residual rr (minimising signs) of the cone row q's columns is
// a multiplier of the cone at its apex, where the row has no gradient and no
// scalar multiplier meets stationarity: with the cone written as
// (L'x, sqrt(coef) t) in the second-order cone (P = LL'), rr_x = L s_x and
// rr_t = sqrt(coef) s_t for some (s_x, s_t) in it, i.e. rr_t >= 0 and
// rr_x' P^+ rr_x <= rr_t^2 / coef; rotated (x'Px <= coef y z): rr_y, rr_z >= 0
// and rr_x' P^+ rr_x <= 4 rr_y rr_z / coef. Within `tol`, relative to `size`.
bool apex_multiplier(const QConstr &q, const ConeForm &f, const std::vector<double> &rr, double tol,
                     double size) {
  std::vector<int> cols;
  for (size_t k = 0; k < q.qval.size(); ++k)
    for (int v : {q.qrow[k], q.qcol[k]})
      if (v != f.i && v != f.j && std::find(cols.begin(), cols.end(), v) == cols.end()) cols.push_back(v);
  constexpr size_t kMaxApexCols = 300;
  if (cols.size() > kMaxApexCols) return false;
  int n = static_cast<int>(cols.size());
  std::vector<double> P(static_cast<size_t>(n) * n, 0.0), rx(n);
  auto pos = [&](int v) { return static_cast<int>(std::find(cols.begin(), cols.end(), v) - cols.begin()); };
  for (size_t k = 0; k < q.qval.size(); ++k) {
    int a = q.qrow[k], b = q.qcol[k];
    if (a == f.i || a == f.j || b == f.i || b == f.j) continue;
    int pa = pos(a), pb = pos(b);
    double v = f.sign * q.qval[k];
    if (pa == pb) P[pa * n + pa] += v;
    else P[pa * n + pb] += 0.5 * v, P[pb * n + pa] += 0.5 * v;
  }
  for (int k = 0; k < n; ++k) rx[k] = rr[cols[k]] / size;
  double form = 0.0;
  if (!pinv_form(n, P, rx, 1e-9, form)) return false;
  double ri = rr[f.i] / size, rj = rr[f.j] / size;
  if (f.i == f.j) return ri >= -tol && form <= std::max(ri, 0.0) * std::max(ri, 0.0) / f.coef + tol;
  return ri >= -tol && rj >= -tol && form <= 4.0 * std::max(ri, 0.0) * std::max(rj, 0.0) / f.coef + tol;
}

// Cone rows whose columns are all within `near` of 0 at x: at (or next to)
// the cone's apex.
std::vector<char> apex_rows(const Run &r, const double *x, double near) {
  const Store &s = r.store();
  std::vector<char> apex(s.qcons().size(), 0);
  const ModelFacts *f = r.facts;
  if (!f) return apex;
  for (size_t qi = 0; qi < s.qcons().size() && qi < f->qcon_is_cone.size(); ++qi) {
    if (!f->qcon_is_cone[qi]) continue;
    const QConstr &q = s.qcons()[qi];
    bool at = true;
    for (size_t k = 0; k < q.qval.size() && at; ++k)
      at = std::fabs(x[q.qrow[k]]) <= near && std::fabs(x[q.qcol[k]]) <= near;
    apex[qi] = at;
  }
  return apex;
}

// A Hessian entry at or below this size (HiGHS's small-value cut, its
// option small_matrix_value, which it applies to the Hessian as to the
// matrix) is dropped by HiGHS's QP solver, which then solves another model:
// a column whose curvature was 3.4e-10, interior between -278 and 285 with
// a cost of -5.5e-7, stayed at -0.6 with a stationarity residual of about
// 1e-7. Against max(1, its terms) that passed, and the residual's product
// with x, 6e-8, is no measure of the gap: moved to its side, the column
// gains its residual times that side's distance, and the optimum lay 1.6 %
// of the objective below the answer. Such a column's stationarity is
// judged against its own terms instead; failing that, its residual counts
// as its RC at its side's distance (the derived RC), which is sound.
constexpr double kDroppedHessian = 1e-9;

// The columns that a Hessian entry (a square's at twice its coefficient)
// of size at most kDroppedHessian touches.
std::vector<char> tiny_hessian_columns(const Store &s) {
  std::vector<char> tiny(s.nv(), 0);
  for (size_t k = 0; k < s.qv().size(); ++k) {
    const int i = s.qi()[k], j = s.qj()[k];
    const double h = std::fabs(i == j ? 2.0 * s.qv()[k] : s.qv()[k]);
    if (h > 0.0 && h <= kDroppedHessian) tiny[i] = tiny[j] = 1;
  }
  return tiny;
}

// What a multiplier of the wrong sign is measured against: the objective's
// gradient, |g|_inf, in the objective's own scale (an objective of 1e-4
// whose engine left 3.5e-7 on a free column, 1.5 % of its optimum, passed
// against 1); 1 where the gradient vanishes.
double sign_scale_of(double gmax) { return gmax > 0.0 ? gmax : 1.0; }

// The objective gradient's terms at x, each column's |c_j| plus its
// |q_k x|: the size of its entry however the terms cancel.
std::vector<double> gradient_terms(const Store &s, const std::vector<double> &cost, const double *x) {
  std::vector<double> t(cost.size());
  for (size_t j = 0; j < cost.size(); ++j) t[j] = std::fabs(cost[j]);
  for (size_t k = 0; k < s.qv().size(); ++k) {
    const int i = s.qi()[k], j = s.qj()[k];
    const double v = std::fabs(s.qv()[k]);
    t[i] += v * std::fabs(x[j]);
    t[j] += v * std::fabs(x[i]);
  }
  return t;
}

// The stationarity residual's share of the duality gap at x: the
// objective less the dual objective the multipliers give is the
// complementarity sum plus resid'x. Summed exactly (ExactSum); its size.
// (A multiplier of a side that is infinite is judged by its sign alone: its
// product with a point far out on a flat optimal face, which an answer
// right to 1e-9 may lie on, says nothing of the gap.)
double residual_share(int nv, const double *x, const double *resid) {
  ExactSum share;
  for (int j = 0; j < nv; ++j)
    if (x[j] != 0.0) share.add_product(resid[j], x[j]);
  return std::fabs(share.value());
}

// dual_residuals of an LP whose gradient less A'Pi the check's memo holds
// (no quadratic rows, the engine's RC): the same residuals, added in the
// same order, in one pass over the columns and one over the rows.
void memo_dual_residuals(const Run &r, const Results &res, CheckMemo &memo, AnswerCheck &c,
                         const std::vector<double> *row_act) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  const double *x = res.x.data();
  const int nv = sm.nv, nc = sm.nc;
  const double flip = sm.sense > 0 ? 1.0 : -1.0;
  const double *g = memo.grad.data(), *gs = memo.gscale.data(), *rc = res.rc.data();
  const double *clo = sm.clo.data(), *cup = sm.cup.data();
  std::vector<double> own;
  if (!row_act || row_act->size() != static_cast<size_t>(nc)) row_activity(s, x, own), row_act = &own;
  const double *act = row_act->data(), *pi = res.pi.data(), *rlo = sm.rlo.data(), *rup = sm.rup.data();
  // A multiplier's judgement added to the signs' or complementarity's
  // residual (or their logs).
  auto judge = [](double y, double lo, double a, double hi, int idx, auto &sign, auto &compl_) {
    if (y == 0.0) return;
    MultiplierJudgement v = judge_multiplier(y, lo, a, hi);
    if (v.sign > 0.0) sign.add(v.sign, idx);
    else compl_.add(v.compl_, idx);
  };
  const bool fresh = c.dual_stationarity.index < 0 && c.dual_sign.index < 0 && c.complementarity.index < 0;
  // At the X, rows, multipliers, costs and RC the memo judged last (their
  // versions, and RC compared): stationarity as it was, and the signs and
  // complementarity judged again only at the bounds and sides set since.
  bool done = false, as_judged = false;
  std::vector<int> cols, rws;
  if (fresh && own.empty() && memo.rc.size() == static_cast<size_t>(nv) &&
      judged_since(memo, memo.dual, s, 1 | 2 | 4, sm.sense, 0.0, 0.0, 0.0, cols, rws) &&
      (nv == 0 || std::memcmp(rc, memo.rc.data(), nv * sizeof(double)) == 0)) {
    ResidualLog ns, nc2;
    for (int j : cols) judge(flip * rc[j], clo[j], x[j], cup[j], j, ns, nc2);
    for (int i : rws) judge(flip * pi[i], rlo[i], act[i], rup[i], nv + i, ns, nc2);
    std::vector<int> at = cols;
    for (int i : rws) at.push_back(nv + i);
    if (merge_adds(memo.sign_log, at, ns) && merge_adds(memo.compl_log, at, nc2)) {
      c.dual_stationarity = memo.stationarity;
      c.dual_sign = memo.sign_log.replay();
      c.complementarity = memo.compl_log.replay();
      done = as_judged = true;
    }
  }
  // (The stationarity residual's share of the gap, residual_share's sum
  // made in the same pass, where the columns are judged whole.)
  ExactSum share;
  if (!done) {
    memo.sign_log.clear(), memo.compl_log.clear();
    LoggedResidual sign{c.dual_sign, fresh ? &memo.sign_log : nullptr}, compl_{c.complementarity, fresh ? &memo.compl_log : nullptr};
    for (int j = 0; j < nv; ++j) {
      const double y = rc[j];
      c.dual_stationarity.add(std::fabs(g[j] - y) / std::max(gs[j], std::fabs(y)), j);
      judge(flip * y, clo[j], x[j], cup[j], j, sign, compl_);
      if (x[j] != 0.0) share.add_product(g[j] - y, x[j]);
    }
    for (int i = 0; i < nc; ++i) judge(flip * pi[i], rlo[i], act[i], rup[i], nv + i, sign, compl_);
    memo.dual.at = false;
    if (fresh && own.empty()) {
      memo.stationarity = c.dual_stationarity;
      memo.rc.assign(rc, rc + nv);
      done = true;
    }
  }
  if (done) judged_now(memo, memo.dual, s, sm.sense, 0.0, 0.0, 0.0);
  const double sign_scale = sign_scale_of(memo.gmax);
  c.dual_sign.max /= sign_scale;
  c.dual_sign.sum /= sign_scale;
  // At the X, gradient and RC the memo judged last, the share is the one
  // it summed then; otherwise the pass above summed it.
  if (!as_judged) {
    const double now = std::fabs(share.value());
    if (done) memo.share = now;
    c.gap = c.complementarity.sum + now;
  } else {
    c.gap = c.complementarity.sum + memo.share;
  }
}

// Stationarity, signs and complementarity with the multipliers as given,
// except for the cone rows marked in `apex`, whose part of the residual is
// judged by apex_multiplier instead. With `derived`, RC is not the engine's
// but what stationarity makes of Pi and QCPi (RC is determined by them), and
// is left there; its signs and complementarity are then the test. True
// where the check's memo measured them (it then holds the costs).
bool dual_residuals(const Run &r, const Results &res, const std::vector<char> &apex, double tol, AnswerCheck &c,
                    std::vector<double> *derived = nullptr, bool apex_rc = true,
                    const std::vector<double> *row_act = nullptr) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  const double *x = res.x.data();
  int nv = sm.nv, nc = sm.nc;
  CheckMemo *memo = check_memo_of(r);
  if (memo && !derived && res.rc.size() == static_cast<size_t>(nv) && memo_gradient_at(*memo, s, sm.cost, res.pi)) {
    memo_dual_residuals(r, res, *memo, c, row_act);
    return true;
  }
  // Minimising signs: maximising, each multiplier counts negated.
  double flip = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<double> resid, scale;
  double gmax = 0.0;
  // An LP's part of A'Pi comes from the check's memo where there is one:
  // summed again there for the columns whose cost or rows' Pi moved.
  // (Each column's own terms: quadratic models only, below.)
  const bool quadratic = !s.qv().empty() || !s.qcons().empty();
  std::vector<double> own_terms;
  if (memo) memo_gradient(*memo, s, sm.cost, res.pi, resid, scale, gmax);
  else dual_gradient(s, sm.cost, x, res.pi, res.qcpi, &apex, resid, scale, gmax, quadratic ? &own_terms : nullptr);
  std::vector<char> in_apex(nv, 0);
  for (size_t qi = 0; qi < std::min(s.qcons().size(), res.qcpi.size()); ++qi)
    if (apex[qi]) {
      const QConstr &q = s.qcons()[qi];
      for (size_t k = 0; k < q.qval.size(); ++k) in_apex[q.qrow[k]] = in_apex[q.qcol[k]] = 1;
    }
  // Without `apex_rc`, the apex rows' columns' RC counts as 0: the cone's
  // multiplier may take up what the engine put there.
  auto rc_of = [&](int j) { return derived || (!apex_rc && in_apex[j]) ? 0.0 : res.rc[j]; };
  for (int j = 0; j < nv; ++j) {
    double rc = rc_of(j);
    resid[j] -= rc;
    scale[j] = std::max(scale[j], std::fabs(rc));
  }
  size_t nq = std::min(s.qcons().size(), res.qcpi.size());
  double sign_scale = sign_scale_of(gmax);
  // A gradient whose terms cancel to below tol of their size (an optimum
  // inside every side with no multiplier to speak of, a line of optima over
  // a singular P: the gradient there is rounding) is measured as tol of that
  // size, not as what the cancellation left, both as a whole (the signs'
  // scale) and column by column (the free columns' own terms, below).
  std::vector<double> terms;
  if (!own_terms.empty()) {
    terms = gradient_terms(s, sm.cost, x);
    for (int j = 0; j < nv; ++j) sign_scale = std::max(sign_scale, tol * terms[j]);
  }
  if (derived) {
    // RC takes up the residual of every column outside the apex rows.
    derived->assign(nv, 0.0);
    for (int j = 0; j < nv; ++j)
      if (!in_apex[j]) (*derived)[j] = resid[j], resid[j] = 0.0;
  }
  std::vector<double> rcs(nv);
  for (int j = 0; j < nv; ++j) rcs[j] = derived ? (*derived)[j] : rc_of(j);
  // A column that a Hessian entry at or below kDroppedHessian touches:
  // its stationarity is judged against its own terms, not against 1 (see
  // kDroppedHessian). Failing that, the derived RC below counts its
  // residual at its side's distance in the duality gap, as any multiplier.
  if (!own_terms.empty()) {
    const std::vector<char> tiny = tiny_hessian_columns(s);
    for (int j = 0; j < nv; ++j)
      if (tiny[j]) {
        const double v = std::max({own_terms[j], std::fabs(rc_of(j)), tol * gmax});
        scale[j] = v > 0.0 ? v : 1.0;
      }
  }
  for (size_t qi = 0; qi < nq; ++qi) {
    if (!apex[qi]) continue;
    const QConstr &q = s.qcons()[qi];
    std::vector<double> rr(nv, 0.0);
    for (size_t k = 0; k < q.qval.size(); ++k)
      for (int v : {q.qrow[k], q.qcol[k]}) rr[v] = flip * resid[v];
    bool ok = apex_multiplier(q, r.facts->qcon_cone[qi], rr, tol, sign_scale);
    // Accepted, the cone's multiplier takes up the residual of its columns,
    // and its product with the point (the row is homogeneous: the
    // multiplier's whole share of the duality gap) counts with the other
    // multipliers' complementarity: next to the apex is not at it.
    double share = 0.0;
    for (size_t k = 0; k < q.qval.size(); ++k)
      for (int v : {q.qrow[k], q.qcol[k]}) {
        if (rr[v] != 0.0) share += rr[v] * x[v], rr[v] = 0.0;
        if (ok) resid[v] = 0.0;
        else resid[v] = std::max(std::fabs(resid[v]), 10.0 * tol * scale[v]);
      }
    if (ok && share != 0.0) c.complementarity.add(std::fabs(share), nv + nc + static_cast<int>(qi));
  }
  for (int j = 0; j < nv; ++j) c.dual_stationarity.add(std::fabs(resid[j]) / scale[j], j);

  // Signs and complementarity, in minimising signs (the rows' activities
  // the primal check summed, when given).
  std::vector<double> own;
  if (!row_act || row_act->size() != static_cast<size_t>(nc)) row_activity(s, x, own), row_act = &own;
  const std::vector<double> &act = *row_act;
  for (int j = 0; j < nv; ++j) judge_into(flip * rcs[j], sm.clo[j], x[j], sm.cup[j], j, c);
  // A column free, or as far from each finite side as an answer far out
  // (kFarOutFace model point sizes), has no bound to hold its RC: an RC of
  // the wrong sign there is a residual of its stationarity, judged against
  // the column's own terms, not 1 (quadratic models; an LP's columns are
  // judged on the memo's path as they stand). Against the gradient's
  // largest entry alone, HiGHS's RC left on a free column whose own terms
  // are a thousandth of that entry passed with the objective 7e-5 and 2
  // relative above the optimum, and an interior point run out along an
  // unbounded cone (x of 1e16, its far column's RC 1e-9 of the wrong sign,
  // as large as the column's terms) was taken for an optimum. The terms'
  // floor is `tol` of the gradient's largest entry: an engine's multipliers
  // carry rounding of that size on columns whose own terms vanish. (Near a
  // bound a wrong-signed RC stays a sign judged against the gradient:
  // HiGHS's QP solver leaves RC of 1e-7 |x| on interior columns, the
  // regularisation of its Hessian, where the answer is right.)
  if (!own_terms.empty()) {
    const double far = kFarOutFace * model_point_size(sm);
    for (int j = 0; j < nv; ++j) {
      if (!(std::fabs(x[j] - sm.clo[j]) > far && std::fabs(sm.cup[j] - x[j]) > far)) continue;
      const double wrong = judge_multiplier(flip * rcs[j], sm.clo[j], x[j], sm.cup[j]).sign;
      if (wrong > 0.0) c.dual_stationarity.add(wrong / std::max({own_terms[j], tol * terms[j], tol * gmax}), j);
    }
  }
  for (int i = 0; i < nc; ++i) judge_into(flip * res.pi[i], sm.rlo[i], act[i], sm.rup[i], nv + i, c);
  for (size_t qi = 0; qi < nq; ++qi) {
    if (apex[qi]) continue;
    const QConstr &q = s.qcons()[qi];
    judge_into(flip * res.qcpi[qi], row_lo(q), quadratic_activity(q, x), row_hi(q), nv + nc + static_cast<int>(qi),
               c);
  }
  c.dual_sign.max /= sign_scale;
  c.dual_sign.sum /= sign_scale;
  c.gap = c.complementarity.sum + residual_share(nv, x, resid.data());
  return false;
}

bool primal_within(const Run &r, const Results &res, const AnswerCheck &c) {
  return c.primal_bound.max <= r.prm.feastol && c.primal_row.max <= r.prm.feastol &&
         c.primal_qrow.max <= r.prm.feastol && res.intvio <= r.prm.inttol;
}

// Whether d is a ray of the QP (is_recession_ray, qp_ray.h).
bool qp_ray(const Run &r, std::vector<double> d) { return is_recession_ray(r.store(), r.sm, std::move(d)); }

// A claim of unboundedness by a continuous run on a QP (quadratic
// objective, no quadratic rows, one objective). The claim needs a ray of
// the model (qp_ray) and for UNBOUNDED also a point within the tolerances: a
// ray alone shows that the model is infeasible or unbounded. Both are the
// engine's where it gives them, else found by LPs (qp_ray.cpp) in the time
// left: HiGHS's QP solver gives neither, and has called bounded QPs with a
// rank-deficient Hessian unbounded. A claim they do not back proves nothing:
// the driver asks the next engine.
void check_claim(const Run &r, Results &res, int status) {
  const Store &s = r.store();
  if (res.mip || r.sm.mip || r.sm.multi || s.qv().empty() || !s.qcons().empty()) return;
  AnswerCheck &c = res.check;
  c.done = c.claim = true;
  std::vector<double> d;
  Results at;  // the point the claim is checked at
  if (res.x.size() == static_cast<size_t>(r.sm.nv)) at.x = res.x;
  if (!engine_extras(res).unbounded_ray(d)) {
    const double left = r.time_left();
    if (!(left > 0.0)) return;
    find_qp_ray(s, r.sm, left, d, at.x);
  }
  c.ray = qp_ray(r, std::move(d));
  if (c.ray && at.x.size() == static_cast<size_t>(r.sm.nv)) {
    primal_check(r, at, c);
    c.primal_passed = primal_within(r, at, c);
  }
  c.passed = c.ray && (status == QLX_INF_OR_UNBD || c.primal_passed);
}

// The recession LP (qp_ray.h) in the time left, stopped by the run's stop
// flag; true where it finds a ray of the model.
bool recession_search(const Run &r) {
  const double left = r.time_left();
  if (!(left > 0.0)) return false;
  std::vector<double> d = recession_lp(r.store(), r.sm, left, {}, {}, r.st ? &r.st->terminate : nullptr);
  return !d.empty() && is_recession_ray(r.store(), r.sm, std::move(d));
}

// The gradient g = c + H x' - A'pi at x' = x + u (u empty: x itself),
// each entry summed exactly from products exact in themselves (x and u
// are added through H apart, so x + u is never rounded), and the share of
// the slope bound (improving_ray) the columns leave: each entry's
// wrong-signed size.
double column_room(const Store &s, const SolverModel &sm, const double *x, const std::vector<double> &u,
                   const std::vector<double> &pi, std::vector<double> &g) {
  const double flip = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<ExactSum> sum(static_cast<size_t>(sm.nv));
  for (int j = 0; j < sm.nv; ++j) sum[j].add(sm.cost[j]);
  auto add_h = [&](const double *v) {
    for (size_t k = 0; k < s.qv().size(); ++k) {
      int i = s.qi()[k], j = s.qj()[k];
      sum[i].add_product(s.qv()[k], v[j]);
      sum[j].add_product(s.qv()[k], v[i]);
    }
  };
  add_h(x);
  if (!u.empty()) add_h(u.data());
  for (int i = 0; i < sm.nc; ++i) {
    if (pi[i] == 0.0) continue;
    RowView row = s.row(i);
    for (int k = 0; k < row.len; ++k) sum[row.ind[k]].add_product(-pi[i], row.val[k]);
  }
  g.resize(static_cast<size_t>(sm.nv));
  double room = 0.0;
  for (int j = 0; j < sm.nv; ++j) {
    g[j] = sum[j].value();
    room += judge_multiplier(flip * g[j], sm.clo[j], x[j], sm.cup[j]).sign;
  }
  return room;
}

// Dual feasibility along directions, for an answer of a continuous QP
// (quadratic objective, no quadratic rows, one objective) whose dual
// residuals passed: whether the objective improves without end along a
// ray of the model (the recession LP of qp_ray.h, each ray measured again
// by is_recession_ray), from which no multipliers within the tolerance
// protect it. Stationarity within ten times OptimalityTol leaves room for
// a slope of that order along a null direction of the Hessian: HiGHS's QP
// solver has called a QP OPTIMAL whose objective rises by 6e-6 of |c| per
// unit along a feasible direction, where the conic engine proves it
// unbounded.
//
// The LP is solved only where the multipliers leave room for such a ray:
// along any d of the recession cone with |d|_inf <= 1 and Hd = 0 the
// slope (minimising signs) is g'd = pi'Ad + rc'd + resid'd with g the
// gradient at x, and each multiplier of the right sign adds nothing
// negative, so the slope is at least -(|resid|_1 + the wrong-signed
// multipliers times their rows' |A_i|_1). Any rc gives such a bound, and
// the least is rc = g - A'pi itself: a column's share is then that
// entry's wrong-signed size (all of it on a free column, none on a boxed
// one), whatever rc the engine reported. Since H d = 0, g may be taken at
// any point, not only x: where x's bound is above the threshold, it is
// taken again nearer the stationary point (newton_room, factor.h). The entries are
// summed exactly: at a point far out (|x| of 1e6 on a dense Hessian of a
// few thousand columns) the rounding of H x alone reaches the threshold,
// and sent a bounded QP's optimum to an LP of minutes. When that bound is
// below the recession LP's own threshold no ray can be found, and most
// answers (exact multipliers) end there.
bool improving_ray(const Run &r, const Results &res) {
  const Store &s = r.store();
  const SolverModel &sm = r.sm;
  if (res.mip || sm.mip || sm.multi || r.native || s.qv().empty() || !s.qcons().empty()) return false;
  if (res.x.size() != static_cast<size_t>(sm.nv) || res.pi.size() != static_cast<size_t>(sm.nc) ||
      res.rc.size() != static_cast<size_t>(sm.nv))
    return false;
  const double *x = res.x.data();
  const double flip = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<double> act;
  row_activity(s, x, act);
  double rows = 0.0;
  for (int i = 0; i < sm.nc; ++i) {
    double wrong = judge_multiplier(flip * res.pi[i], sm.rlo[i], act[i], sm.rup[i]).sign;
    if (wrong == 0.0) continue;
    RowView row = s.row(i);
    double norm = 0.0;
    for (int k = 0; k < row.len; ++k) norm += std::fabs(row.val[k]);
    rows += wrong * norm;
  }
  double cmax = 0.0;
  for (int j = 0; j < sm.nv; ++j) cmax = std::max(cmax, std::fabs(sm.cost[j]));
  const double target = kRecessionSlope * std::max(1.0, cmax);
  if (!(rows < target)) return recession_search(r);
  std::vector<double> g;
  double room = column_room(s, sm, x, {}, res.pi, g);
  // A point far out (|x| of 1e6 on a dense Hessian of a few thousand
  // columns) leaves a gradient whose rounding alone passes the target:
  // the bound is taken again at a point nearer the stationary one.
  // A definite Hessian on every column leaves no such d but 0: no ray.
  if (!(rows + room < target) && definite_on_all(s.qi(), s.qj(), s.qv(), sm.nv, sm.sense, &r.objective_definite))
    return false;
  if (!(rows + room < target))
    room = newton_room(s.qi(), s.qj(), s.qv(), sm.nv, g, room, target - rows,
                       [&](const std::vector<double> &u, std::vector<double> &gu) {
                         return column_room(s, sm, x, u, res.pi, gu);
                       });
  if (rows + room < target) return false;
  return recession_search(r);
}

}  // namespace

void dual_gradient(const Store &s, const std::vector<double> &cost, const double *x, const std::vector<double> &pi,
                   const std::vector<double> &qcpi, const std::vector<char> *skip, std::vector<double> &resid,
                   std::vector<double> &scale, double &gmax, std::vector<double> *own) {
  const size_t nv = cost.size();
  resid.assign(cost.begin(), cost.end());
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int i = s.qi()[k], j = s.qj()[k];
    double v = s.qv()[k];
    resid[i] += v * x[j];
    resid[j] += v * x[i];
  }
  // (Every scale is set below: no fill first.)
  scale.resize(nv);
  gmax = 0.0;
  for (size_t j = 0; j < nv; ++j) {
    scale[j] = std::fabs(resid[j]);
    gmax = std::max(gmax, std::fabs(resid[j]));
  }
  for (size_t i = 0; i < pi.size(); ++i) {
    double y = pi[i];
    if (y == 0.0) continue;
    RowView row = s.row(static_cast<int>(i));
    for (int k = 0; k < row.len; ++k) {
      double t = y * row.val[k];
      resid[row.ind[k]] -= t;
      scale[row.ind[k]] = std::max(scale[row.ind[k]], std::fabs(t));
    }
  }
  size_t nq = std::min(s.qcons().size(), qcpi.size());
  for (size_t qi = 0; qi < nq; ++qi) {
    double y = qcpi[qi];
    if (y == 0.0 || (skip && (*skip)[qi])) continue;
    const QConstr &q = s.qcons()[qi];
    auto take = [&](int j, double d) {
      resid[j] -= y * d;
      scale[j] = std::max(scale[j], std::fabs(y * d));
    };
    for (size_t k = 0; k < q.lind.size(); ++k) take(q.lind[k], q.lval[k]);
    for (size_t k = 0; k < q.qval.size(); ++k) {
      take(q.qrow[k], q.qval[k] * x[q.qcol[k]]);
      take(q.qcol[k], q.qval[k] * x[q.qrow[k]]);
    }
  }
  if (own) *own = scale;
  for (double &v : scale) v = std::max(1.0, v);
}

double model_point_size(const SolverModel &sm) {
  double size = 1.0;
  // (An infinite or NaN value fails the test.)
  auto take = [&size](const double *v, int n) {
    for (int k = 0; k < n; ++k) {
      const double a = std::fabs(v[k]);
      if (a < 1e15 && a > size) size = a;
    }
  };
  take(sm.clo.data(), sm.nv), take(sm.cup.data(), sm.nv);
  take(sm.rlo.data(), sm.nc), take(sm.rup.data(), sm.nc);
  return size;
}

MultiplierJudgement judge_multiplier(double y, double lo, double a, double hi) {
  MultiplierJudgement v;
  if (y > 0.0) {
    if (!std::isfinite(lo)) v.sign = y;
    else v.compl_ = y * std::fabs(a - lo);
  } else if (y < 0.0) {
    if (!std::isfinite(hi)) v.sign = -y;
    else v.compl_ = -y * std::fabs(hi - a);
  }
  return v;
}

namespace {

// The scale the duality gap is judged in: the largest of |objective|, its
// terms' magnitudes at x (|c_j x_j| and |q_k x_i x_j|) and its gradient's
// largest entry (a unit step's worth, for an optimum where every term
// vanishes). Each moves with the objective's own scale and with nothing
// else: an objective of 1e-6 is not judged against 1, whose tolerance
// passed an answer 4 % above the optimum, and one of 1e6 not against 1e6
// where its terms are larger still and cancel. With the check's memo (an
// LP whose X and costs it holds), the terms are its own where neither
// moved, and the costs' largest is the one it keeps.
double objective_scale(const Run &r, const Results &res, CheckMemo *memo) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  const double *x = res.x.data();
  double terms = 0.0, gmax = 0.0;
  if (memo) {
    const double scale = std::max({std::fabs(res.objval), memo_objective_terms(*memo, sm.cost, x), memo->gmax});
    return scale > 0.0 ? scale : 1.0;
  }
  for (int j = 0; j < sm.nv; ++j) terms += std::fabs(sm.cost[j] * x[j]);
  if (s.qv().empty()) {
    // The gradient is the costs: no copy of them to add to (a pass over a
    // vector of the columns' size on every LP re-solve).
    for (double v : sm.cost) gmax = std::max(gmax, std::fabs(v));
  } else {
    std::vector<double> g(sm.cost);
    for (size_t k = 0; k < s.qv().size(); ++k) {
      int i = s.qi()[k], j = s.qj()[k];
      double v = s.qv()[k];
      terms += std::fabs(v * x[i] * x[j]);
      g[i] += v * x[j];
      g[j] += v * x[i];
    }
    for (double v : g) gmax = std::max(gmax, std::fabs(v));
  }
  const double scale = std::max({std::fabs(res.objval), terms, gmax});
  // A constant objective: every point of the model is optimal, and the
  // multipliers are judged in units of 1.
  return scale > 0.0 ? scale : 1.0;
}

// Checks made, checks kept by their print, prints taken (answer_check_counts).
std::atomic<long long> g_checked{0}, g_kept{0}, g_prints{0};

// The run, the status and every part of an answer the check reads, mixed
// into 64 bits (each word by a multiply-xorshift round): equal prints of two
// answers mean the same check, but for a chance of 2^-64.
unsigned long long answer_print(const Run &r, const Results &res, int status) {
  unsigned long long h = 0x9e3779b97f4a7c15ull;
  auto mix = [&h](unsigned long long v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  };
  auto bits = [](double d) {
    unsigned long long u;
    std::memcpy(&u, &d, sizeof u);
    return u;
  };
  auto vec = [&](const std::vector<double> &v) {
    mix(v.size());
    for (double d : v) mix(bits(d));
  };
  mix(r.serial);
  mix(static_cast<unsigned long long>(status));
  mix(res.mip), mix(res.have_bound);
  mix(bits(res.objval)), mix(bits(res.objbound));
  vec(res.x), vec(res.pi), vec(res.rc), vec(res.qcpi);
  return h == 0 ? 1 : h;
}

void check_answer_once(const Run &r, Results &res, int status) {
  AnswerCheck &c = res.check;
  c = AnswerCheck{};
  if (status == QLX_UNBOUNDED || status == QLX_INF_OR_UNBD) {
    check_claim(r, res, status);
    return;
  }
  if (status != QLX_OPTIMAL || res.x.size() != static_cast<size_t>(r.sm.nv)) return;
  const ParamValues &p = r.m->env()->params;
  c.done = true;
  // The rows' activities at x (the memo's where it holds them: no copy).
  std::vector<double> own_act;
  const std::vector<double> &act = *primal_check(r, res, c, &own_act);
  // The copy's rows and bounds express the user's elements through columns
  // of their own, and those an engine holds natively not at all: the point
  // must hold the model as the user wrote it as well.
  check_user_model(r, res, c);
  bool primal_ok = primal_within(r, res, c) && c.user_breach <= 1.0;
  c.primal_passed = primal_ok;
  if (r.sm.multi) {
    // Several objectives: each pass's optimum is its engine's; the
    // solution is checked on the rows.
    c.passed = primal_ok;
    return;
  }
  if (res.mip) {
    // Branch and bound proves its answer by its bound: within MIPGap or
    // MIPGapAbs, and the engines' own rounding of the bound (ten times
    // OptimalityTol, relative to the objective, at least 1).
    double gap = std::fabs(res.objbound - res.objval);
    double size = std::max(1.0, std::fabs(res.objval));
    double allowed = std::max(p.dval(pid().MIPGap) * std::fabs(res.objval), p.dval(pid().MIPGapAbs)) +
                     10.0 * p.dval(pid().OptimalityTol) * size;
    bool gap_ok = res.have_bound && gap <= allowed;
    c.gap = gap;
    c.passed = primal_ok && gap_ok;
    return;
  }
  const double gtol = std::max(p.dval(pid().OptimalityTol), p.dval(pid().BarQCPConvTol));
  const double dtol = 10.0 * gtol;
  bool duals = res.pi.size() == static_cast<size_t>(r.sm.nc) && res.rc.size() == static_cast<size_t>(r.sm.nv) &&
               res.qcpi.size() == r.store().qcons().size();
  if (!duals) {
    c.gap = NAN;
    c.passed = false;
    return;
  }
  // (The objective's scale, c.scale, follows the dual residuals, which
  // bring the check's memo to the costs: it reads nothing they set.)
  // The duality gap at x (the objective less the dual objective the
  // multipliers give: the complementarity sum and the stationarity
  // residual's share, resid'x) is what proves the optimum: it is held to
  // the tolerance itself, relative to the objective's own scale
  // (objective_scale). Stationarity and signs, held to ten times it, only
  // show a dual point; a gap of a hundred times the tolerance passed conic
  // answers 1e-5 short of the optimum. On a QP whose Hessian is not proven
  // definite on every column, stationarity is held to the tolerance
  // itself: resid'x is only the first-order share of what the residual r
  // costs, and along a null direction of the Hessian that the rows leave
  // open the multipliers prove no gap at all (near one, r'H^+r/2), which
  // that share does not show. HiGHS's OPTIMAL of a line of optima over a
  // singular P (135 columns, 2 rows; its reduced Hessian singular along
  // the line) had a residual of 2.3e-6 and resid'x of 1.2e-4 against an
  // objective of 123 (its terms 4.4e3), and lay 7e-4 above the optimum.
  // (Where the Hessian is definite, as a chain's identity, the residual's
  // cost is of its own size squared.)
  const Store &st = r.store();
  const bool qp = !st.qv().empty() && st.qcons().empty();
  auto stationary = [&](const AnswerCheck &k) {
    if (k.dual_stationarity.max <= gtol) return true;
    if (!(k.dual_stationarity.max <= dtol)) return false;
    return !qp || definite_on_all(st.qi(), st.qj(), st.qv(), r.sm.nv, r.sm.sense, &r.objective_definite);
  };
  auto dual_ok = [&](const AnswerCheck &k) {
    return stationary(k) && k.dual_sign.max <= dtol && k.gap <= gtol * k.scale;
  };
  std::vector<char> apex(r.store().qcons().size(), 0);
  const bool memo_costs = dual_residuals(r, res, apex, dtol, c, nullptr, true, &act);
  c.scale = objective_scale(r, res, memo_costs ? check_memo_of(r) : nullptr);
  if (!dual_ok(c)) {
    // A cone at its apex has no gradient there, and no scalar multiplier
    // shows the optimum: its multiplier is a vector of the dual cone. And
    // RC is determined by Pi and QCPi: an engine's RC that does not match
    // them (HiGHS's QP solver has returned zeros) is derived anew.
    double xmax = 1.0;
    for (double v : res.x) xmax = std::max(xmax, std::fabs(v));
    std::vector<char> near = apex_rows(r, res.x.data(), std::sqrt(r.prm.feastol) * xmax);
    bool any_apex = std::find(near.begin(), near.end(), 1) != near.end();
    // (apex rows, RC derived, the apex columns' RC as the engine's)
    struct Attempt {
      bool apex, derive, apex_rc;
    };
    const Attempt attempts[] = {{true, false, true}, {true, false, false}, {false, true, true}, {true, true, false}};
    for (const Attempt &t : attempts) {
      if (t.apex && !any_apex) continue;
      AnswerCheck k = c;
      k.dual_stationarity = k.dual_sign = k.complementarity = Residual{};
      std::vector<double> rc;
      dual_residuals(r, res, t.apex ? near : apex, dtol, k, t.derive ? &rc : nullptr, t.apex_rc, &act);
      if (!dual_ok(k)) continue;
      c = k;
      // A derived RC is reported, except on an apex row's columns, where
      // the engine's stands (the cone's multiplier is no scalar).
      if (t.derive) {
        for (size_t j = 0; j < rc.size(); ++j)
          if (rc[j] != 0.0 || !t.apex) res.rc[j] = rc[j];
      }
      break;
    }
  }
  c.passed = primal_ok && dual_ok(c);
  // A ray along which the objective improves without end refutes the
  // optimum whatever the multipliers show.
  if (c.passed && improving_ray(r, res)) {
    c.passed = false;
    c.ray = true;
  }
}

}  // namespace

void check_answer(const Run &r, Results &res, int status, CheckReuse reuse) {
  // An answer this run checked before for the same status, whose check was
  // kept for it, and left unchanged keeps that check (the QP solver's
  // optimum judged as its slices end, then again as the run ends). Only a
  // kept check carries a print: an answer checked once, as every LP's is,
  // pays for no pass over X, Pi, RC and QCPi to take one, and a check it
  // holds from an earlier run (print 0) is never taken for its own.
  // (OPTIMAL only: a claim's check reads the engine's ray as well.)
  if (status == QLX_OPTIMAL && res.check.done && res.check.print != 0) {
    g_prints.fetch_add(1, std::memory_order_relaxed);
    if (res.check.print == answer_print(r, res, status)) {
      g_kept.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  // Taken before the check, which may derive RC anew: an answer changed so
  // is checked again.
  unsigned long long print = 0;
  if (reuse == CheckReuse::keep && status == QLX_OPTIMAL) {
    g_prints.fetch_add(1, std::memory_order_relaxed);
    print = answer_print(r, res, status);
  }
  g_checked.fetch_add(1, std::memory_order_relaxed);
  if (!verifying_check_memo(r)) check_answer_once(r, res, status);
  else {
    const Results before = res;
    check_answer_once(r, res, status);
    verify_memo_check(r, res, status, before, check_answer_once);
  }
  res.check.print = res.check.done ? print : 0;
}

void answer_check_counts(long long *checked, long long *kept, long long *prints) {
  *checked = g_checked.load(std::memory_order_relaxed);
  *kept = g_kept.load(std::memory_order_relaxed);
  *prints = g_prints.load(std::memory_order_relaxed);
}

bool proven_at_objective_size(const Run &r, const Results &res) {
  Results k = res;
  check_answer(r, k, QLX_OPTIMAL);
  const ParamValues &p = r.m->env()->params;
  const double gtol = std::max(p.dval(pid().OptimalityTol), p.dval(pid().BarQCPConvTol));
  return k.check.passed && k.check.gap <= gtol * std::fabs(k.objval);
}

bool point_holds(const Run &r, const Results &res, std::string &why) {
  if (res.x.size() != static_cast<size_t>(r.sm.nv)) return false;
  AnswerCheck c;
  primal_check(r, res, c);
  check_user_model(r, res, c);
  why = check_summary(c);
  return primal_within(r, res, c) && c.user_breach <= 1.0;
}

std::string check_summary(const AnswerCheck &c) {
  char buf[256];
  double primal = std::max({c.primal_bound.max, c.primal_row.max, c.primal_qrow.max});
  std::snprintf(buf, sizeof buf,
                "largest violation %.3g, stationarity residual %.3g, dual sign violation %.3g, "
                "complementarity %.3g",
                primal, c.dual_stationarity.max, c.dual_sign.max, c.complementarity.sum);
  if (c.user_breach > 1.0) return std::string(buf) + "; " + c.user_element;
  return buf;
}


RowSize measure_row(const RowView &row, const double *x, double cap) {
  RowSize r;
  for (int k = 0; k < row.len; ++k) {
    const double t = row.val[k] * x[row.ind[k]];
    r.activity += t;
    r.sensitivity += std::fabs(t);
    r.largest = std::max(r.largest, std::fabs(row.val[k]) * std::min(std::fabs(x[row.ind[k]]), cap));
  }
  r.rounding = plain_sum_rounding(row.len, r.sensitivity);
  return r;
}

RowSize measure_qrow(const QConstr &q, const double *x, double cap) {
  auto capped = [&](int j) { return std::min(std::fabs(x[j]), cap); };
  RowSize r;
  ExactSum act;
  // The row's gradient at x, column by column (a scratch kept zero between
  // calls; the columns touched listed to clear it).
  thread_local std::vector<double> grad;
  thread_local std::vector<char> listed;
  thread_local std::vector<int> touched;
  auto slope = [&](int j, double d) {
    if (static_cast<size_t>(j) >= grad.size()) {
      grad.resize(static_cast<size_t>(j) + 1, 0.0);
      listed.resize(grad.size(), 0);
    }
    if (!listed[j]) listed[j] = 1, touched.push_back(j);
    grad[j] += d;
  };
  for (size_t k = 0; k < q.lind.size(); ++k) {
    act.add_product(q.lval[k], x[q.lind[k]]);
    slope(q.lind[k], q.lval[k]);
    r.largest = std::max(r.largest, std::fabs(q.lval[k]) * capped(q.lind[k]));
  }
  double quad = 0.0;
  for (size_t k = 0; k < q.qval.size(); ++k) {
    const int i = q.qrow[k], j = q.qcol[k];
    const double v = q.qval[k];
    act.add_product(v, x[i], x[j]);
    quad += std::fabs(v * x[i] * x[j]);
    slope(i, v * x[j]);
    slope(j, v * x[i]);
    r.largest = std::max(r.largest, std::fabs(v) * capped(i) * capped(j));
  }
  double moved = 0.0;
  for (int j : touched) moved += std::fabs(grad[j] * x[j]), grad[j] = 0.0, listed[j] = 0;
  touched.clear();
  r.activity = act.value();
  r.sensitivity = moved + kSumRounding * quad;
  return r;
}

bool hessian_dropped_by_highs(const Store &s) {
  const std::vector<char> tiny = tiny_hessian_columns(s);
  return std::find(tiny.begin(), tiny.end(), 1) != tiny.end();
}

double row_scale(double side, const RowSize &size, double feastol) {
  const double rounding = std::max(kSumRounding * size.sensitivity, size.rounding);
  return std::max({1.0, std::fabs(side), size.largest, rounding / feastol});
}

double settled_violation(const RowView &row, const double *x, const RowSize &size, double lo, double hi, double v,
                         double feastol, double scale) {
  const double allowed = feastol * scale;
  if (!(v + size.rounding > allowed && v - size.rounding <= allowed)) return v;
  // Each side's distance summed with the row's terms (an infinite side
  // is never broken).
  auto beyond = [&](double side, double sign) {
    if (!std::isfinite(side)) return 0.0;
    ExactSum d(-side);
    for (int k = 0; k < row.len; ++k) d.add_product(row.val[k], x[row.ind[k]]);
    return std::max(0.0, sign * d.value());
  };
  return std::max(beyond(lo, -1.0), beyond(hi, 1.0));
}

}  // namespace qlx
