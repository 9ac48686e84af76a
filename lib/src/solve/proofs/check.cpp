// The answer check: an OPTIMAL answer is measured on the model the run
// solved (the user's rows, quadratic rows and cones as the user wrote them,
// bounds; a reformulated copy's own rows too, which extend the user's) and
// on the model as the user wrote it (user_check.h: bounds and types, semi
// columns, SOS, general constraints, the objective values) before it is
// reported as such. The driver acts on the verdict (driver.cpp).
//
// Primal: each bound's and linear row's violation is compared with
// FeasibilityTol plus the rounding the point's own terms allow, never a
// share of the side's size (row_scale): a bound is a row of one term; a
// quadratic row's allowance is also at least its side's and its largest
// term's share with each column's size capped at the model's point size
// (qrow_scale); a column whose
// value is whole is exact and moves its rows by nothing; another moves
// them by kSumRounding of its value (the row's sensitivity, measured with
// its gradient at x); the plain sum of a row's terms may round by a unit
// in the last place of their magnitudes each. At x of 1e8 a strip's row
// (x1 - x2)^2 + l (x1 - x2) <= b has terms of 1e16 but moves by 1e-13 of
// 3e8, and a break of 0.07 of it passed against its terms' size; integer
// columns of 1e9 broke an equality row of side 8e9 by 0.5, which passed
// against the side's. Integer columns are judged by IntFeasTol, unscaled.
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
#include "solve/proofs/check_detail.h"
#include "solve/proofs/check_memo.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/run.h"
#include "solve/proofs/user_check.h"

namespace qlx {
namespace {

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

// The memo's logs of the last answer's adds replayed into c, where X and
// the rows are those it judged: only the bounds and sides set since are
// judged again (bound_at, memo_row) and merged into the logs. False where
// the logs cannot stand for the pass (nothing set in c then).
template <class BoundAt, class MemoRow>
bool replay_primal(CheckMemo &rows, const Store &s, AnswerCheck &c, double feastol, const BoundAt &bound_at,
                   const MemoRow &memo_row) {
  std::vector<int> cols, rws;
  if (!judged_since(rows, rows.primal, s, 1 | 2, 0, feastol, 0.0, 0.0, cols, rws)) return false;
  ResidualLog nb, nr;
  for (int j : cols) bound_at(j, nb);
  for (int i : rws) memo_row(i, nr);
  if (!(merge_adds(rows.bound_log, cols, nb) && merge_adds(rows.row_log, rws, nr))) return false;
  c.primal_bound = rows.bound_log.replay();
  c.primal_row = rows.row_log.replay();
  judged_now(rows, rows.primal, s, 0, feastol, 0.0, 0.0);
  return true;
}

// Each quadratic row's violation at x, added to c.primal_qrow relative to
// its allowance (qrow_scale) with each column's size capped at `cap`.
void primal_qrows(const Store &s, const double *x, double cap, double feastol, AnswerCheck &c) {
  for (size_t qi = 0; qi < s.qcons().size(); ++qi) {
    const QConstr &q = s.qcons()[qi];
    const RowSize size = measure_qrow(q, x, cap);
    const double a = size.activity;
    double v = std::max({0.0, row_lo(q) - a, a - row_hi(q)});
    if (v == 0.0) continue;
    c.primal_qrow.add(v / qrow_scale(q.rhs, size, feastol), static_cast<int>(qi));
  }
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
  // Each violation is judged absolutely, with the rounding the point's own
  // terms allow on top (row_scale). An LP's rows come from the check's memo
  // where there is one: measured again there where a column's value
  // moved, the same sizes to the bit.
  CheckMemo *memo = check_memo_of(r);
  const double cap = memo ? memo_point_size(*memo, r) : model_point_size(sm);
  if (memo) memo_rows(*memo, s, x, cap);
  CheckMemo *rows = memo;
  const double feastol = std::max(r.prm.feastol, 1e-300);
  // Each bound's and row's violation, added to `to` (a residual, or a
  // log of its adds).
  // (A violation v > 0 scaled and added.)
  auto bound_term = [&](int j, double v, auto &to) { to.add(v / row_scale(measure_bound(x[j]), feastol), j); };
  // (Settled: exact where the plain sum's rounding could decide it; a
  // violation that the exact sum clears adds nothing.)
  auto row_term = [&](int i, double v, const RowSize &size, auto &to) {
    const double scale = row_scale(size, feastol);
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
    if (replay_primal(*rows, s, c, feastol, bound_at, memo_row)) return acts;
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
    const RowSize size = measure_row(s.row(i), x);
    if (act) (*act)[i] = size.activity;
    row_at(i, size.activity, [&size] { return size; }, sides);
  }
  if (rows && fresh && s.qcons().empty()) judged_now(*rows, rows->primal, s, 0, feastol, 0.0, 0.0);
  primal_qrows(s, x, cap, feastol, c);
  return acts;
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

// The dual check again where the first did not pass (`dual_ok` judges
// each attempt; the first that passes replaces c). A cone at its apex has
// no gradient there, and no scalar multiplier shows the optimum: its
// multiplier is a vector of the dual cone. And RC is determined by Pi and
// QCPi: an engine's RC that does not match them (HiGHS's QP solver has
// returned zeros) is derived anew.
template <class DualOk>
void retry_duals(const Run &r, Results &res, const std::vector<char> &apex, double dtol,
                 const std::vector<double> &act, const DualOk &dual_ok, AnswerCheck &c) {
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
  if (!dual_ok(c)) retry_duals(r, res, apex, dtol, act, dual_ok, c);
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


namespace {
// Whether x holds a whole value: a whole value in a double is exact, so a
// column there carries no rounding of its own (an integer column of 1e12
// rounded to whole moves its rows by nothing).
bool whole_value(double x) { return std::nearbyint(x) == x; }
}  // namespace

RowSize measure_row(const RowView &row, const double *x) {
  RowSize r;
  double terms = 0.0;
  for (int k = 0; k < row.len; ++k) {
    const double t = row.val[k] * x[row.ind[k]];
    r.activity += t;
    terms += std::fabs(t);
    if (!whole_value(x[row.ind[k]])) r.sensitivity += std::fabs(t);
  }
  r.rounding = plain_sum_rounding(row.len, terms);
  return r;
}

RowSize measure_bound(double x) {
  RowSize r;
  r.activity = x;
  if (!whole_value(x)) r.sensitivity = std::fabs(x);
  r.rounding = plain_sum_rounding(1, std::fabs(x));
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
    if (!whole_value(x[i]) || !whole_value(x[j])) quad += std::fabs(v * x[i] * x[j]);
    slope(i, v * x[j]);
    slope(j, v * x[i]);
    r.largest = std::max(r.largest, std::fabs(v) * capped(i) * capped(j));
  }
  double moved = 0.0;
  for (int j : touched) {
    if (!whole_value(x[j])) moved += std::fabs(grad[j] * x[j]);
    grad[j] = 0.0, listed[j] = 0;
  }
  touched.clear();
  r.activity = act.value();
  r.sensitivity = moved + kSumRounding * quad;
  return r;
}

bool hessian_dropped_by_highs(const Store &s) {
  const std::vector<char> tiny = tiny_hessian_columns(s);
  return std::find(tiny.begin(), tiny.end(), 1) != tiny.end();
}

double row_scale(const RowSize &size, double feastol) {
  const double rounding = std::max(kSumRounding * size.sensitivity, size.rounding);
  return 1.0 + rounding / feastol;
}

double qrow_scale(double side, const RowSize &size, double feastol) {
  return std::max({std::fabs(side), size.largest, row_scale(size, feastol)});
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
