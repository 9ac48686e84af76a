// The conic engine's adapter: the model as a cone program (conic/program.h), solved
// by the interior-point solver loaded from the qoco package (qoco_api.h),
// its answer mapped back onto the model and checked there. An optimum is
// OPTIMAL only when the point meets the model's own bounds, rows and
// quadratic rows within FeasibilityTol; otherwise it is kept as SUBOPTIMAL.
// Infeasible and unbounded models are answered with the certificates that
// solve_cone_program checked.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/services.h"
#include "solve/conic/callbacks.h"
#include "solve/conic/program.h"
#include "solve/conic/program_detail.h"
#include "solve/conic/results.h"
#include "solve/finish/polish.h"
#include "solve/finish/qcp_finish.h"
#include "solve/finish/qp_finish.h"
#include "solve/libs/qoco_api.h"
#include "solve/linalg/factor.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/proofs/check.h"
#include "solve/proofs/qcp_proofs.h"
#include "solve/run/run.h"
#include "solve/run/time/stop_poll.h"
#include "solve/run/work.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"

namespace qlx {
namespace {

// Each tuned constant below says what it guards and what it was measured on;
// how each was tuned, and the values tried, are in ENGINES.md ("The conic
// engine's tuned constants").

// Guards against a solve that has lost its way: a convex cone program takes
// a few dozen iterations (a bound from the method's behaviour, not tuned).
constexpr int kMaxIters = 400;

// Solves with quadratic rows moved inward: each round moves a row by twice
// its miss, so one usually settles it (reasoned, not tuned).
constexpr int kMaxRounds = 3;

// Ruiz passes of the second try after a stalled first one or at an optimum
// that broke the model's rows:
// the passes converge geometrically, so a few dozen bring coefficients
// spanning many orders within a small factor (reasoned, not tuned).
constexpr int kRuizPasses = 30;
// A refused QP optimum is solved with its rows scaled where the balancing
// scale is at least kBalanceFar from 1, held within kBalanceMost (beyond,
// the rows' sides lose digits); chains of third differences measured.
constexpr double kBalanceFar = 100.0;
constexpr double kBalanceMost = 1e8;
// Scaled solves at most, the least step between two scales, and the largest
// multiplier the second scale aims at relative to the gradient: chains of
// 20000 third differences measured.
constexpr int kBalanceSolves = 2;
constexpr double kBalanceStep = 10.0;
constexpr double kBalancedMultiplier = 100.0;
// A scaled answer whose complementarity sum is within this factor of the
// allowed is solved again at the finest tolerance: chained rows measured.
constexpr double kBalanceNear = 10.0;
// The faces a scaled point is finished on (its sides within each distance)
// and each finish's rounds: chains of 20000 columns measured.
constexpr double kFaceTrialNear[] = {1e-11, 1e-10, 1e-9, 1e-8, 1e-7};
constexpr int kFaceTrialRounds = 4;

// The first solve of an inequality-only QP is a look of this many
// iterations, whose iterate shows multipliers far out of balance: chains of
// 1000 to 20000 third differences measured.
constexpr int kFirstLook = 20;
// The look's scale is short of the optimum's; rows are scaled by this
// multiple of it (chains of 2000 and 20000 columns measured).
constexpr double kLookShort = 30.0;
// Programs of fewer rows take no look: their solves are short and never out
// of balance (inequality QPs of a few hundred rows measured).
constexpr size_t kLookRows = 1000;
// Duals of a scaled solve short of the target by less than kFinerNear are
// solved again at kFinerStep of the tolerance (chains of 4000 to 15000
// columns measured).
constexpr double kFinerNear = 10.0;
constexpr double kFinerStep = 0.1;
// Iterations a finer solve gets beyond the coarser one it retraces: 1 to 13
// more were taken (QP sets, generated QPs, chains measured).
constexpr int kFinerIters = 30;

// The solver's regularisation of the equality block on a first try (its
// default is 1e-8), raised to the default within the solve where a solve's
// refinement shows the factor too inexact (conic/kkt.h, raise_eq_reg): the
// default leaves directions inexact where multipliers are large (QPs of a
// test collection measured), the small one where many columns have no
// curvature (QCQPs whose disks' columns are held by equalities alone).
constexpr double kFirstEqualityReg = 1e-11;
// Passes of our own equilibration on the first try (conic/program_call.cpp,
// equilibrate_program): a few bring unlike columns to one scale (reasoned,
// not tuned).
constexpr int kFirstEquilibrate = 3;
// The time left above which a run whose first factorisation would overrun
// it hands on to the next engine: Ipopt's set-up is not stopped (a dense QP
// started with 0.1 s left returned 0.5 s past TimeLimit 1).
constexpr double kHandOnSeconds = 1.0;

// The solver's tolerance (ConicRun::settings): kSolverTolShare of the
// convergence tolerance within [kSolverTolLeast, kSolverTolMost]; the
// finest asked where polished duals fall short: kFinestTolShare of it within
// [kFinestTolLeast, kFinestTolMost]; the duals' target at least
// kDualTargetLeast. Guards the answer check's gap test against a second
// solve at the least cost (measured: a hundredth cost every model an
// iteration or two).
constexpr double kSolverTolMost = 1e-7, kSolverTolLeast = 1e-12, kSolverTolShare = 0.1;
constexpr double kFinestTolMost = 1e-12, kFinestTolLeast = 1e-14, kFinestTolShare = 1e-6;
constexpr double kDualTargetLeast = 1e-9;

// The cone program holds a quadratic row through factors of its matrix,
// computed in double precision: a point of the cone meets the row as the
// user wrote it to a few units in the last place of the row's terms at the
// point (an ellipsoid written out around a centre of 1e3, terms of 1e8 that
// cancel to its slack, was met to 2.6e-5, an absolute break the factors'
// rounding makes). A break of no more than this times the terms'
// magnitudes is that rounding, no break of the row; the answer check
// allows as much where the terms do not cancel in the row's gradient too
// (kSumRounding of the row's sensitivity to the point's rounding, check.h).
constexpr double kFactorRounding = 1e-14;

// How far x breaks quadratic row q beyond the factors' rounding.
double row_break(const QConstr &q, const double *x) {
  double terms = 0.0;
  double v = quadratic_row_violation(q, x, &terms);
  return v - kFactorRounding * terms;
}

// Columns that the objective and the equality rows leave free, at most, for
// optimum_unique's dense rank test (a test of k columns costs rows x k^2).
constexpr size_t kUniqueRankCols = 64;
// A pivot of the rank test below this share of the largest entry is taken
// for zero: the columns then count as dependent, which only costs a finish.
constexpr double kUniqueRankPivot = 1e-9;
// A multiplier beyond this share of the objective's largest coefficient is
// no rounding of polished duals (their residual is held below 1e-7): its
// side holds on every optimum.
constexpr double kStrictMultiplier = 1e-6;

// The part of a convex QP's optimal face that the cheap test below leaves
// open: the columns a direction d along the face (P d = 0, A_eq d = 0 over
// the equality rows, fixed columns, and the sides whose multipliers in pi
// and rc, where given, are clearly not 0: every optimum of a convex QP lies
// on those) may still move, and the equality rows over them (each row's
// entries on those columns, in their order). P restricted to the columns it
// holds must be definite (in the objective's sense), which forces d to 0
// there: strictly diagonally dominant, or else shown definite by a shifted
// Cholesky factorisation (proven_definite, linalg/factor.h; its verdict is
// kept in *definite, the run's Run::objective_definite). Equality rows
// with a single column of d left force that one to 0 too, row by row.
// False where P is not shown definite or more than kUniqueRankCols columns
// are left.
struct OpenFace {
  std::vector<int> cols;
  std::vector<std::vector<double>> rows;
  double big = 0.0;  // the rows' largest entry
};
bool open_face(const Store &s, const SolverModel &sm, const std::vector<double> &pi, const std::vector<double> &rc,
               OpenFace &face, int *definite) {
  const size_t n = static_cast<size_t>(sm.nv);
  std::vector<double> diag(n, 0.0), off(n, 0.0);
  std::vector<char> pinned(n, 0);
  for (size_t k = 0; k < s.qv().size(); ++k) {
    const int i = s.qi()[k], j = s.qj()[k];
    const double v = s.qv()[k];
    if (v == 0.0) continue;
    pinned[i] = pinned[j] = 1;
    if (i == j) diag[i] += 2 * v;
    else off[i] += std::fabs(v), off[j] += std::fabs(v);
  }
  double strict = 1.0;
  for (double c : s.obj()) strict = std::max(strict, std::fabs(c));
  strict *= kStrictMultiplier;
  const bool duals = pi.size() == static_cast<size_t>(sm.nc) && rc.size() == n;
  bool dominant = true;
  for (size_t j = 0; j < n && dominant; ++j) dominant = !pinned[j] || sm.sense * diag[j] > off[j];
  if (!dominant) {
    if (!proven_definite(s.qi(), s.qj(), s.qv(), sm.sense, definite)) return false;
  }
  for (size_t j = 0; j < n; ++j)
    if (sm.clo[j] == sm.cup[j] || (duals && std::fabs(rc[j]) > strict)) pinned[j] = 1;
  // The equality rows, each column's list of them, and each row's count of
  // columns not pinned.
  std::vector<int> eq;
  for (int i = 0; i < sm.nc; ++i)
    if ((sm.rlo[i] == sm.rup[i] && std::isfinite(sm.rlo[i])) || (duals && std::fabs(pi[i]) > strict)) eq.push_back(i);
  std::vector<int> start(n + 1, 0), left(eq.size(), 0);
  for (size_t r = 0; r < eq.size(); ++r) {
    const RowView row = s.row(eq[r]);
    for (int k = 0; k < row.len; ++k)
      if (row.val[k] != 0.0) ++start[static_cast<size_t>(row.ind[k]) + 1], left[r] += !pinned[row.ind[k]];
  }
  for (size_t j = 0; j < n; ++j) start[j + 1] += start[j];
  std::vector<int> rows(static_cast<size_t>(start[n])), next(start.begin(), start.end() - 1);
  for (size_t r = 0; r < eq.size(); ++r) {
    const RowView row = s.row(eq[r]);
    for (int k = 0; k < row.len; ++k)
      if (row.val[k] != 0.0) rows[static_cast<size_t>(next[row.ind[k]]++)] = static_cast<int>(r);
  }
  std::vector<int> work;
  for (size_t r = 0; r < eq.size(); ++r)
    if (left[r] == 1) work.push_back(static_cast<int>(r));
  while (!work.empty()) {
    const int r = work.back();
    work.pop_back();
    if (left[r] != 1) continue;
    const RowView row = s.row(eq[r]);
    int col = -1;
    for (int k = 0; k < row.len && col < 0; ++k)
      if (row.val[k] != 0.0 && !pinned[row.ind[k]]) col = row.ind[k];
    if (col < 0) continue;
    pinned[col] = 1;
    for (int t = start[col]; t < start[col + 1]; ++t)
      if (--left[rows[t]] == 1) work.push_back(rows[t]);
  }
  std::vector<int> at(n, -1);
  face = OpenFace{};
  for (size_t j = 0; j < n; ++j)
    if (!pinned[j]) {
      if (face.cols.size() == kUniqueRankCols) return false;
      at[j] = static_cast<int>(face.cols.size());
      face.cols.push_back(static_cast<int>(j));
    }
  if (face.cols.empty()) return true;
  for (size_t r = 0; r < eq.size(); ++r) {
    if (left[r] == 0) continue;
    std::vector<double> d(face.cols.size(), 0.0);
    const RowView row = s.row(eq[r]);
    for (int k = 0; k < row.len; ++k)
      if (at[row.ind[k]] >= 0) d[at[row.ind[k]]] += row.val[k], face.big = std::max(face.big, std::fabs(row.val[k]));
    face.rows.push_back(std::move(d));
  }
  return true;
}

// Whether a convex QP's optimal point is unique, shown cheaply: the columns
// open_face leaves must be independent in the equality rows over them (a
// dense elimination), so the optimal face is one point and an answer that
// the duals prove optimal is it. False where any step fails: the optimum
// may then lie on a flat face.
bool optimum_unique(const Store &s, const SolverModel &sm, const std::vector<double> &pi,
                    const std::vector<double> &rc, int *definite) {
  OpenFace face;
  if (!open_face(s, sm, pi, rc, face, definite)) return false;
  const size_t free_cols = face.cols.size();
  std::vector<std::vector<double>> &dense = face.rows;
  // The equality rows on the columns left, eliminated column by column with
  // the largest pivot.
  for (size_t c = 0; c < free_cols; ++c) {
    size_t best = dense.size();
    double piv = kUniqueRankPivot * face.big;
    for (size_t r = c; r < dense.size(); ++r)
      if (std::fabs(dense[r][c]) > piv) piv = std::fabs(dense[r][c]), best = r;
    if (best == dense.size()) return false;
    std::swap(dense[c], dense[best]);
    for (size_t r = c + 1; r < dense.size(); ++r) {
      const double f = dense[r][c] / dense[c][c];
      if (f != 0.0)
        for (size_t t = c; t < free_cols; ++t) dense[r][t] -= f * dense[c][t];
    }
  }
  return true;
}

// x moved along its optimal face to the face's point nearest the origin,
// where the face is open only on open_face's few columns: those columns'
// values projected onto the span of the equality rows over them (the
// least-norm values that give those rows the same sums), every other column
// as it is. P d = 0 and A_eq d = 0 along the move, so the objective's
// gradient and the face's rows stay as they were; this is finish_on_face's
// least-norm point without its factorisations (a grid's few flat columns:
// AUG2D's spent most of its time there). False (x unchanged) where the face
// is not open on few columns only, or where the moved point breaks a bound
// or a row by more than x did (a side off the face that the move reaches:
// the finish then handles it).
bool nearest_on_open_face(const Store &s, const SolverModel &sm, const std::vector<double> &pi,
                          const std::vector<double> &rc, std::vector<double> &x, int *definite) {
  OpenFace face;
  if (!open_face(s, sm, pi, rc, face, definite) || face.cols.empty() || x.size() != static_cast<size_t>(sm.nv)) return false;
  const size_t k = face.cols.size();
  // An orthonormal basis of the rows' span (Gram-Schmidt, twice over each
  // row; a row left below kUniqueRankPivot of its own size is dependent).
  std::vector<std::vector<double>> basis;
  for (std::vector<double> &row : face.rows) {
    double size = 0.0;
    for (double v : row) size += v * v;
    size = std::sqrt(size);
    for (int pass = 0; pass < 2; ++pass)
      for (const std::vector<double> &q : basis) {
        double dot = 0.0;
        for (size_t t = 0; t < k; ++t) dot += q[t] * row[t];
        for (size_t t = 0; t < k; ++t) row[t] -= dot * q[t];
      }
    double left = 0.0;
    for (double v : row) left += v * v;
    left = std::sqrt(left);
    if (!(left > kUniqueRankPivot * size)) continue;
    for (double &v : row) v /= left;
    basis.push_back(std::move(row));
    if (basis.size() == k) return false;  // no open direction after all
  }
  std::vector<double> y(k, 0.0);
  for (const std::vector<double> &q : basis) {
    double dot = 0.0;
    for (size_t t = 0; t < k; ++t) dot += q[t] * x[face.cols[t]];
    for (size_t t = 0; t < k; ++t) y[t] += dot * q[t];
  }
  // The sides the move reaches: the open columns' bounds and every row
  // over them, no more broken than at x.
  auto breaks = [](double v, double lo, double up) { return std::max({0.0, lo - v, v - up}); };
  for (size_t t = 0; t < k; ++t) {
    const int j = face.cols[t];
    if (breaks(y[t], sm.clo[j], sm.cup[j]) > breaks(x[j], sm.clo[j], sm.cup[j])) return false;
  }
  std::vector<double> moved = x;
  for (size_t t = 0; t < k; ++t) moved[face.cols[t]] = y[t];
  std::vector<char> open(x.size(), 0);
  for (int j : face.cols) open[j] = 1;
  for (int i = 0; i < sm.nc; ++i) {
    const RowView row = s.row(i);
    bool reached = false;
    double before = 0.0, after = 0.0, terms = 0.0;
    for (int t = 0; t < row.len; ++t) {
      const double a = row.val[t], u = x[row.ind[t]], v = moved[row.ind[t]];
      reached = reached || open[row.ind[t]];
      before += a * u, after += a * v, terms += std::fabs(a * u) + std::fabs(a * v);
    }
    // The rows' sums move by their rounding only where the move keeps them.
    if (reached && breaks(after, sm.rlo[i], sm.rup[i]) > breaks(before, sm.rlo[i], sm.rup[i]) + kFactorRounding * terms)
      return false;
  }
  x.swap(moved);
  return true;
}

// What the solver was given besides the program and its tolerance: the
// rows' scales and the regularisation.
struct SolverSetup {
  double orthant_scale = 1.0, eq_reg = 0.0;
  int equilibrate = 0, ruiz_iters = 0;
  bool scale_rows = false, raise_eq_reg = false;
  static SolverSetup of(const ConicSettings &s) {
    return SolverSetup{s.orthant_scale, s.eq_reg, s.equilibrate, s.ruiz_iters, s.scale_rows, s.raise_eq_reg};
  }
  bool operator==(const SolverSetup &) const = default;
};

// The program an attempt's answer is of: the model's own, or one with rows
// moved inward, which the attempt owns.
struct Attempt {
  ConicAnswer ans;
  const ConeProgram *cp = nullptr;
  const ConeMap *map = nullptr;
  std::unique_ptr<ConeProgram> moved_cp;
  std::unique_ptr<ConeMap> moved_map;
  std::vector<double> tighten, pi, rc, qcpi;
  double dual_resid = INFINITY;
  double tol = 0.0;  // the solver's tolerance of the solve it came from
  // The settings it was solved with, apart from the tolerance
  // (ConicRun::finer).
  SolverSetup setup;
  bool apex = false;
  // A first look that ended at kFirstLook iterations: the iterate, its
  // duals unpolished, no optimum.
  bool looked = false;
  // An optimum far out of balance (ConicRun::unbalanced) whose duals are
  // the solver's, not yet polished: it is solved again with its rows
  // scaled first, and polished only where that does not take its place.
  bool unpolished = false;
  // Multipliers fitted at the point (ConicRun::fitted): tried once, and
  // whether the answer check proved the point with them (pi, rc and qcpi
  // are then the fitted ones).
  bool fit_tried = false, fitted = false;
};

// One run of the conic engine on a model it takes: the solver's settings
// from the parameters, the solves (a first, and the second tries below),
// the status, a ray where no optimum was shown, the point checked on the
// model, then the results or the hand-on to the next engine.
class ConicRun {
 public:
  ConicRun(const EngineCall &call, const QocoApi *api, ConeProgram &cp, ConeMap &map)
      : call_(call), m_(call.m), st_(call.st), s_(call.s), p_(m_->env()->params), api_(api), cp_(cp), map_(map) {}

  int run() {
    start_run(r_, call_);
    started_ = true;
    settings();
    m_->s.set_result(QLX_INPROGRESS, 0);
    SignalScope sig(st_);
    try {
      return solve_and_report();
    } catch (const RunStopped &stop) {
      return end_stopped(stop);
    }
  }

  // A stop (terminate(), Ctrl-C, TimeLimit) seen by one of the run's own
  // steps (stop_poll.h: the model's factors, polishing, the finish): the
  // run ends with the stop's status and without a point.
  int end_stopped(const RunStopped &stop) {
    if (!started_) start_run(r_, call_), started_ = true;
    end_run_without_point(r_, stop.timed_out ? QLX_TIME_LIMIT : QLX_INTERRUPTED, iters_);
    return 0;
  }

 private:
  // BarIterLimit leaves the run no iteration (0, or the engines before
  // spent it): the solver is not started, and the model goes on to the
  // next engine, which settles it as the limit allows (HiGHS's active-set
  // QP solver, which the limit does not bound, answers; Ipopt ends at the
  // limit before its set-up); without one the run ends at the limit.
  int no_iteration_left() {
    if (!call_.outcome) {
      end_run_without_point(r_, QLX_ITERATION_LIMIT);
      return 0;
    }
    m_->s.set_result(QLX_ITERATION_LIMIT, 0);
    call_.outcome->hand_on = true;
    call_.outcome->effort = Effort{r_.base_iters, r_.base_bar, r_.base_nodes};
    call_.outcome->why = "BarIterLimit leaves the conic solver no iteration";
    flush_log(r_);
    return 0;
  }

  int solve_and_report() {
    if (bar_limited_ && bar_left_ <= 0) return no_iteration_left();
    const ConicSettings initial = set_;
    Attempt best = best_attempt();
    if (map_.relaxed && !relaxation_answers(best) && time_left()) whole_program(initial, best);
    ConicAnswer &ans = best.ans;
    ans.iters = iters_;
    Results res;
    res.ran = true;
    res.bariter = static_cast<int>(std::min<double>(r_.base_bar + ans.iters, INT_MAX));
    res.itercount = r_.base_iters;
    res.nodecount = r_.base_nodes;
    int status = status_of(ans);
    // The solver's first factorisation would overrun the time left: the
    // next engine (Ipopt for quadratic rows) tries in that time where more
    // than kHandOnSeconds are left (Ipopt's build is not stopped: started
    // with 0.1 s left on a dense QP it returned 0.5 s past TimeLimit 1), and
    // where none follows the run ends at the time limit; with less left it
    // ends there.
    if (ans.too_slow > 0.0 && call_.outcome && !st_.terminate.load()) {
      char text[160];
      std::snprintf(text, sizeof text, "QOCO is not started: its set-up would take about %.1f s, more than the %.1f s left",
                    ans.too_slow, ans.left);
      if (!(seconds_until(set_.deadline) > kHandOnSeconds)) {
        log_line((std::string(text) + "\n").c_str());
        return end_stopped(RunStopped{true});
      }
      m_->s.set_result(QLX_TIME_LIMIT, 0);
      call_.outcome->hand_on = true;
      call_.outcome->effort = Effort{r_.base_iters, r_.base_bar, r_.base_nodes};
      call_.outcome->why = text;
      flush_log(r_);
      return 0;
    }
    if ((status == QLX_NUMERIC || (status == QLX_OPTIMAL && !shown(best))) && time_left()) look_for_ray(ans, status);
    bool have = keep_point(best, status, res);
    // A held point whose duals fall short, proven where its multipliers
    // fitted at the point pass the check (qcp_finish.h), before it is
    // handed on (without a next engine, the run's end tries the same).
    if (status == QLX_SUBOPTIMAL && have && !s_.qcons().empty() && call_.outcome && time_left() &&
        !r_.user_stop && !best.fit_tried && fit_multipliers_checked(r_, res, &fit_by_solver_, &unproven_fit_)) {
      log_run_line(r_, "The conic solver's point is proven optimal by multipliers fitted at it\n");
      status = QLX_OPTIMAL;
    }
    // No optimum shown where a limit ended a later try, or leaves no
    // further one: the limit is the run's end, with the best point kept (not
    // SUBOPTIMAL, nor a hand-on past it).
    if (status == QLX_SUBOPTIMAL || status == QLX_NUMERIC) {
      const int spent = spent_status();
      if (spent || limit_status_) status = spent ? spent : limit_status_;
    }
    // No optimum shown and nothing proven: the next engine (Ipopt for
    // quadratic rows, HiGHS for a QP) tries in the time left, as after a
    // failed answer check; the solver's point, where it holds on the model,
    // is left for the driver to keep should a stop end that engine before
    // it finds a better one (a QCQP's Ipopt stopped in its first solve
    // otherwise ended without a point).
    if ((status == QLX_NUMERIC || status == QLX_SUBOPTIMAL) && call_.outcome && time_left() && !r_.user_stop) {
      call_.outcome->hand_on = true;
      call_.outcome->effort = Effort{r_.base_iters, r_.base_bar + static_cast<double>(iters_), r_.base_nodes};
      call_.outcome->why = "The conic solver ended without a proven optimum" +
                           (status == QLX_NUMERIC && !ans.why.empty() ? " (" + ans.why + ")" : std::string());
      if (have) hand_on_point(best, res);
      else flush_log(r_);
      return 0;
    }
    if (status == QLX_NUMERIC && !ans.why.empty()) log_line(("Conic solver: " + ans.why + "\n").c_str());
    m_->s.set_result(status, have ? 1 : 0);
    bool moved = std::any_of(best.tighten.begin(), best.tighten.end(), [](double v) { return v != 0.0; });
    keep_conic_extras(r_, *best.cp, *best.map, ans, moved, res, status);
    finish_run(r_, res);
    return 0;
  }

  // The held point left for the next engine (leave_point_on_hand_on) with
  // multipliers there: those fitted at it (qcp_finish.h) where the fit was
  // made and proved nothing, the nearest to the optimality conditions at
  // the point, else the solver's, unpolished where the solve gave none (a
  // stall keeps its last iterate's). Ipopt started from the point alone
  // threw it away in its first steps (its multipliers at its defaults,
  // far from the point's).
  void hand_on_point(Attempt &best, Results &res) {
    const SolverModel &sm = r_.sm;
    const size_t nv = static_cast<size_t>(sm.nv), nc = static_cast<size_t>(sm.nc), nq = s_.qcons().size();
    StartDuals start;
    // A QP goes on to HiGHS, which takes no multipliers: none are made.
    if (nq > 0 && unproven_fit_.pi.size() == nc && unproven_fit_.x == best.ans.x) {
      start.pi = std::move(unproven_fit_.pi), start.rc = std::move(unproven_fit_.rc);
      start.qcpi = std::move(unproven_fit_.qcpi);
    } else if (nq > 0) {
      auto sized = [&] { return best.pi.size() == nc && best.rc.size() == nv && best.qcpi.size() == nq; };
      if (!sized() && best.ans.x.size() == nv && !best.ans.y.empty()) duals(best, false);
      if (sized() && !best.apex) start.pi = best.pi, start.rc = best.rc, start.qcpi = best.qcpi;
    }
    leave_point_on_hand_on(r_, res);
    if (start.pi.size() == nc && st_.res.x.size() == nv && m_->s.status() == QLX_SUBOPTIMAL) {
      start.x = st_.res.x;
      call_.outcome->start_duals = std::move(start);
    }
  }

  // Whether the answer of a program without the model's huge bounds and
  // sides (ConeMap::relaxed) stands for the model: an optimum whose point
  // lies within every bound and side left out (the relaxation's optimum is
  // then the model's, those bounds' multipliers 0), a proof of
  // infeasibility (the model has fewer points), or a stop. An optimum
  // beyond one of them, a ray (which such a bound may stop) or the
  // solver's stall proves nothing for the model.
  bool relaxation_answers(const Attempt &a) const {
    switch (a.ans.status) {
      case ConicStatus::Optimal: return a.ans.have_x && !beyond_left_out(a.ans.x);
      case ConicStatus::Unbounded:
      case ConicStatus::InfOrUnbd: return false;
      default: return !stalled(a);
    }
  }

  // Whether x lies beyond a bound or a linear row's side left out of the
  // relaxed program.
  bool beyond_left_out(const std::vector<double> &x) const {
    if (x.size() != s_.nv()) return true;
    for (size_t j = 0; j < s_.nv(); ++j) {
      const double lo = s_.lb()[j], up = s_.ub()[j];
      if ((huge_side(up) && x[j] > up) || (huge_side(lo) && x[j] < lo)) return true;
    }
    std::vector<double> act;
    row_activity(s_, x.data(), act);
    for (size_t i = 0; i < s_.nc(); ++i) {
      const double rhs = s_.rhs()[i];
      const char sense = s_.sense()[i];
      if (sense == '<' && huge_side(rhs) && act[i] > rhs) return true;
      if (sense == '>' && huge_side(rhs) && act[i] < rhs) return true;
      auto lo = s_.range_lo().find(static_cast<int>(i));
      if (sense == '<' && lo != s_.range_lo().end() && huge_side(lo->second) && act[i] < lo->second) return true;
    }
    return false;
  }

  // The relaxed program's answer proves nothing for the model: the whole
  // program (every finite bound and side) is solved as the first was, from
  // the run's first settings, and its answer is the run's.
  void whole_program(const ConicSettings &initial, Attempt &best) {
    ConeProgram cp;
    ConeMap map;
    std::string why;
    if (!build_cone_program(s_, psdtol_, cp, map, why, nullptr, call_.facts)) return;
    char line[160];
    std::snprintf(line, sizeof line,
                  "The conic solver's answer without the bounds and sides of %g or more proves nothing for the "
                  "model: solving again with them\n",
                  kHugeSide);
    log_line(line);
    best = Attempt{};  // its program is replaced
    cp_ = std::move(cp), map_ = std::move(map);
    stalls_.clear();
    set_ = initial;
    best = best_attempt();
  }

  void settings() {
    // The multiplier fit's linear program by the solver, within the run's
    // deadline and stop (qcp_finish.h, FitLpSolver).
    fit_by_solver_ = [this](const FitLp &lp, std::vector<double> &y) {
      FinishLimits limits;
      limits.deadline = set_.deadline, limits.stop = &st_.terminate, limits.threads = set_.threads;
      return solve_fit_lp(api_, lp, &limits, y);
    };
    // BarIterLimit where the user set it (Run::bar_limit): what the
    // engines before this one left of the run's barrier iterations, for
    // all the solver's calls together (the first try, the second tries,
    // the certificate searches), as WorkLimit's below.
    set_.max_iters = std::min(p_.ival(pid().BarIterLimit), kMaxIters);
    bar_limited_ = is_finite(r_.bar_left());
    if (bar_limited_) {
      bar_left_ = static_cast<int>(std::min<double>(r_.bar_left(), INT_MAX));
      set_.bar_budget = &bar_left_;
    }
    conv_ = p_.dval(pid().BarQCPConvTol);
    // The solver's tolerance: a tenth of the convergence tolerance, at most
    // the solver's own default (1e-7; a hundred times tighter where the
    // answer check asks the engine again), the answer then polished; its
    // finest where the polished duals are still short. The duals are held to
    // a tenth of the convergence tolerance (the answer check allows a hundred
    // times that). A hundredth (1e-8) cost every model an iteration or two
    // to spare the rare answer that the answer check's gap test rejects a
    // second solve: at 1e-7 polishing takes two Newton steps where it took
    // one, which costs less.
    set_.tol = std::max(kSolverTolLeast, std::min(kSolverTolMost, conv_ * kSolverTolShare) * call_.tighten);
    fine_tol_ = std::max(kFinestTolLeast, std::min(kFinestTolMost, conv_ * kFinestTolShare));
    dual_target_ = std::max(kDualTargetLeast, std::min(kSolverTolMost, conv_ * kSolverTolShare));
    set_.accept = dual_target_;
    set_.deadline = r_.end();
    set_.stop = &st_.terminate;
    set_.threads = factor_threads(p_.ival(pid().Threads));
    set_.note = [this](const std::string &text) { log_line((text + "\n").c_str()); };
    set_.iterations = progress_.hook();
    set_.objective_definite = &r_.objective_definite;
    set_.feastol = r_.prm.feastol;
    // WorkLimit: the barrier iterations that the work left allows, for all
    // the solver's calls together (a call's iteration counts as any barrier
    // iteration, work.h).
    work_limited_ = !is_pos_inf(r_.worklimit);
    if (work_limited_) {
      double left = barrier_iterations_for_work(std::max(0.0, r_.worklimit - work_units(call_.prior)));
      work_iters_ = static_cast<int>(std::min<double>(left, INT_MAX));
      set_.iter_budget = &work_iters_;
    }
    psdtol_ = p_.dval(pid().PSDTol);
  }

  // A solve at tolerance tol. An optimum that meets a quadratic row only
  // within the solver's precision, which is relative to the row's terms
  // (x'Qx of 1e10 is met to about 1e-6 at best), is solved again with that
  // row moved inward by twice what it missed; the objective moves by about
  // the row's multiplier times that, which keep_point checks.
  void attempt(double tol, Attempt &a) {
    ConicSettings at = set_;
    at.tol = a.tol = tol;
    a.setup = SolverSetup::of(set_);
    if (look_) look_ = false, at.look = true, at.max_iters = kFirstLook;
    a.cp = &cp_, a.map = &map_;
    a.tighten.assign(s_.qcons().size(), 0.0);
    std::unique_ptr<ConeProgram> next_cp;
    std::unique_ptr<ConeMap> next_map;
    std::vector<double> next_tighten = a.tighten;
    for (int round = 0;; ++round) {
      // The run's program, once its certificates were sought and none
      // found, seeks them no more (ConicAnswer::no_certificate).
      ConicSettings own = at;
      own.bounded = at.bounded || no_certificate_;
      const ConicAnswer *known = round == 0 ? retraced(own) : nullptr;
      ConicAnswer got = known ? *known : solve_cone_program(api_, round == 0 ? cp_ : *next_cp, round == 0 ? own : at);
      if (!known) {
        note_limit(got);
        iters_ += got.iters;
        if (round == 0 && got.stalled_at > 0) stalls_.push_back(Stall{own, got});
        if (round == 0 && got.no_certificate) no_certificate_ = true;
      }
      // A program with rows moved inward has the model's recession cone and
      // no point the model has not: its optimum and its proofs of
      // unboundedness hold for the model, its infeasibility does not, and
      // what else it ends in leaves the last round's answer.
      if (round > 0 && got.status != ConicStatus::Optimal && got.status != ConicStatus::Unbounded &&
          got.status != ConicStatus::InfOrUnbd)
        break;
      a.ans = std::move(got);
      if (round > 0) {
        a.moved_cp = std::move(next_cp), a.moved_map = std::move(next_map);
        a.cp = a.moved_cp.get(), a.map = a.moved_map.get(), a.tighten = next_tighten;
      }
      if (a.ans.status != ConicStatus::Optimal || round == kMaxRounds - 1) break;
      bool again = false;
      for (size_t k = 0; k < s_.qcons().size(); ++k) {
        double v = row_break(s_.qcons()[k], a.ans.x.data());
        if (v > r_.prm.feastol) next_tighten[k] += 2 * v, again = true;
      }
      if (!again) break;
      next_cp = std::make_unique<ConeProgram>(), next_map = std::make_unique<ConeMap>();
      std::string why;
      if (!build_cone_program(s_, psdtol_, *next_cp, *next_map, why, &next_tighten, call_.facts, map_.relaxed))
        break;
    }
    if (a.ans.status != ConicStatus::Optimal) {
      if (at.look && a.ans.status == ConicStatus::IterLimit) duals(a, false), a.looked = true;
      return;
    }
    // A QP's optimum out of balance keeps the solver's duals for now
    // (best_attempt solves it again first; polishing such an answer of a
    // chain of 20000 columns took longer than its solve).
    if (first_ && polish_ && set_.orthant_scale == 1.0 && s_.qcons().empty()) {
      duals(a, false);
      if (unbalanced(a)) {
        a.unpolished = true;
        return;
      }
    }
    duals(a, polish_);
  }

  // The first stop of the run's limits that ended a solve (TimeLimit,
  // WorkLimit, terminate(), or the iterations BarIterLimit left), as
  // the status it ends the run with where no optimum is shown: a later try
  // (finer, the rows scaled, the solver's equilibration) that a limit ends
  // leaves the earlier answer, whose own status would hide the limit.
  void note_limit(const ConicAnswer &got) {
    if (limit_status_) return;
    switch (got.status) {
      case ConicStatus::TimeLimit: limit_status_ = QLX_TIME_LIMIT; break;
      case ConicStatus::WorkLimit: limit_status_ = QLX_WORK_LIMIT; break;
      case ConicStatus::Interrupted: limit_status_ = QLX_INTERRUPTED; break;
      case ConicStatus::IterLimit:
        if (got.bar_out) limit_status_ = QLX_ITERATION_LIMIT;
        break;
      default: break;
    }
  }

  // The recorded stall (stalls_) that a solve of the run's program with
  // settings `at` would retrace: the same settings but for a tolerance no
  // coarser, an iteration limit (and the work left) past the stall. The
  // answer's iterations are the recorded solve's, not counted again.
  const ConicAnswer *retraced(const ConicSettings &at) const {
    if (at.look) return nullptr;
    for (const Stall &s : stalls_) {
      const int k = s.ans.stalled_at;
      if (SolverSetup::of(s.at) == SolverSetup::of(at) && at.tol <= s.at.tol && at.max_iters > k &&
          (!work_limited_ || work_iters_ > k) && (!bar_limited_ || bar_left_ > k) && at.accept == s.at.accept &&
          at.feastol == s.at.feastol &&
          (at.bounded == s.at.bounded || s.ans.no_certificate) && at.kkt_in_double == s.at.kkt_in_double)
        return &s.ans;
    }
    return nullptr;
  }

  // An optimum's duals on the model (model_duals), polished and a QP's
  // answer finished on its face (qp_finish.h) within the run's limits where
  // `polish` is set.
  void duals(Attempt &a, bool polish) {
    FinishLimits finish;
    finish.above = dual_target_, finish.deadline = set_.deadline, finish.stop = &st_.terminate;
    finish.least_norm = true;
    finish.threads = set_.threads;
    // A far point is finished to the face's point nearest the origin, which
    // is the point itself where the optimum is unique (the multipliers of
    // an earlier mapping of this answer, where there was one, name sides
    // every optimum lies on).
    const bool unique = polish && s_.qcons().empty() && optimum_unique(s_, r_.sm, a.pi, a.rc, &r_.objective_definite);
    finish.far = unique ? INFINITY : kBoundedFacePoint * model_point_size(r_.sm);
    finish.definite = r_.objective_definite == 1;
    finish.unique = unique;
    // A far point on a face open on a few columns only is moved to the
    // face's point nearest the origin there, without the finish's
    // factorisations: it is then the point the finish's far test asks for,
    // however large (the finish still follows where its duals are short).
    if (polish && !unique && s_.qcons().empty() && inf_norm(a.ans.x) > finish.far &&
        nearest_on_open_face(s_, r_.sm, a.pi, a.rc, a.ans.x, &r_.objective_definite)) {
      a.ans.obj = program_detail::objective(*a.cp, a.ans.x);
      finish.far = INFINITY;
    }
    a.dual_resid = model_duals(polish ? api_ : nullptr, s_, *a.cp, *a.map, a.ans, a.pi, a.rc, a.qcpi, &a.apex,
                               set_.scale_rows, &finish);
    a.unpolished = false;
  }

  // Whether a further solve may start: no stop asked, time left, and
  // iterations that WorkLimit and BarIterLimit leave.
  bool time_left() const { return spent_status() == 0; }

  // The limit that time_left finds spent, as the run's status (0: none).
  int spent_status() const {
    if (st_.terminate.load()) return QLX_INTERRUPTED;
    if (clock_now() >= set_.deadline) return QLX_TIME_LIMIT;
    if (work_limited_ && work_iters_ <= 0) return QLX_WORK_LIMIT;
    if (bar_limited_ && bar_left_ <= 0) return QLX_ITERATION_LIMIT;
    return 0;
  }

  // The largest violation at x of the model's bounds, rows and quadratic
  // rows, these beyond their factors' rounding (row_break; act: the rows'
  // activities at x).
  double violation_at(const std::vector<double> &x, std::vector<double> &act, Results &res) const {
    row_activity(s_, x.data(), act);
    measure_violations(r_.sm, x, act, res);
    double vio = std::max(res.boundvio, res.constrvio);
    for (const QConstr &q : s_.qcons()) vio = std::max(vio, row_break(q, x.data()));
    return vio;
  }

  // An optimum that breaks the model's rows or bounds: the solver's
  // residuals are relative to its data, so where coefficients span many
  // orders of magnitude the columns of the largest are the least exact
  // (1e-6 on a column with a coefficient of 6e6 in an equality). Such a
  // model is solved again with the solver's equilibration, which costs time
  // and accuracy on most models and is therefore not its first try.
  bool breaks(const Attempt &a) const {
    if (a.ans.status != ConicStatus::Optimal || !a.ans.have_x) return false;
    std::vector<double> act;
    Results scratch;
    return violation_at(a.ans.x, act, scratch) > r_.prm.feastol;
  }

  // An attempt that ended without an optimum: numerical trouble, or the
  // solver's own iteration cap (not the iterations BarIterLimit left).
  bool stalled(const Attempt &a) const {
    return a.ans.status == ConicStatus::Numeric || (a.ans.status == ConicStatus::IterLimit && !a.ans.bar_out);
  }

  bool shown(const Attempt &a) const {
    return a.ans.status == ConicStatus::Optimal && !breaks(a) && (a.apex || a.fitted || a.dual_resid <= conv_);
  }

  // A solve at the solver's usual tolerance; where the duals it gives
  // cannot be corrected to show the optimum (and, with quadratic rows, no
  // multipliers fitted at its point prove it), again at the finest it
  // reaches.
  void solve(Attempt &a) {
    attempt(set_.tol, a);
    if (!a.unpolished && !fitted(a)) finer(a);
  }

  // An optimum of a model with quadratic rows that meets the model's rows
  // while its polished duals leave more than the convergence tolerance:
  // its multipliers fitted at the point (qcp_finish.h), taken where the
  // answer check proves the point with them. The solver's point is then
  // the answer as it stands; without this, each further solve (finer, the
  // rows scaled, the solver's equilibration) costs as much as the first
  // and the fit came only after all of them (a QCQP of 18606 columns and
  // 3721 rows of two squares: three more solves of about a minute each,
  // then the fit, then Ipopt from its own start).
  bool fitted(Attempt &a) {
    if (a.fitted) return true;
    if (a.fit_tried || s_.qcons().empty() || a.ans.status != ConicStatus::Optimal || a.apex ||
        a.dual_resid <= conv_ || a.ans.x.size() != static_cast<size_t>(r_.sm.nv) || r_.user_stop || !time_left() ||
        breaks(a))
      return false;
    a.fit_tried = true;
    Results got;
    got.x = a.ans.x;
    got.objval = objective_at(r_, a.ans.x);
    got.objnval.assign(1, got.objval);
    if (!fit_multipliers_checked(r_, got, &fit_by_solver_, &unproven_fit_)) return false;
    a.pi = std::move(got.pi), a.rc = std::move(got.rc), a.qcpi = std::move(got.qcpi);
    a.fitted = true;
    log_line("The conic solver's point is proven optimal by multipliers fitted at it\n");
    return true;
  }

  // An optimum whose duals are short of the target, solved again at the
  // finest tolerance, taken where that leaves less. With `step` (a scaled
  // solve after a look), duals short by less than kFinerNear are first
  // solved again at kFinerStep of the tolerance: chains of 4000 to 15000
  // columns left 1.2-2.1 times the target, which a tenth of the tolerance
  // took below it in 22 to 50 iterations where the finest took 37 to 50.
  // The program has shown an optimum that meets the model's rows
  // (ConicSettings::bounded: a finer solve that ends without one seeks no
  // certificate), and a finer solve of it with the same settings retraces
  // the coarser one before it goes on (kFinerIters).
  void finer(Attempt &a, bool step = false) {
    auto short_of_target = [&]() {
      return a.ans.status == ConicStatus::Optimal && !a.apex && a.dual_resid > dual_target_ && time_left();
    };
    auto again = [&](double tol) {
      Attempt other;
      const bool was_bounded = set_.bounded;
      const int was_max = set_.max_iters;
      set_.bounded = was_bounded || balanced_optimum(a);
      if (!a.moved_cp && a.setup == SolverSetup::of(set_))
        set_.max_iters = std::min(was_max, a.ans.iters + kFinerIters);
      attempt(tol, other);
      set_.bounded = was_bounded, set_.max_iters = was_max;
      if (other.ans.status == ConicStatus::Optimal && other.dual_resid < a.dual_resid && (!breaks(other) || breaks(a)))
        a = std::move(other);
    };
    if (step && short_of_target() && a.dual_resid < kFinerNear * dual_target_ && a.tol * kFinerStep > fine_tol_)
      again(a.tol * kFinerStep);
    if (short_of_target() && set_.tol > fine_tol_) again(fine_tol_);
  }

  // The first solve (at kFirstEqualityReg, raised where its factor proves
  // too inexact, equilibrated by our own passes
  // where the columns' scales are far apart), and the second tries: at the
  // solver's default regularisation, unequilibrated, where the first ends
  // without an optimum, then with the solver's equilibration where the optimum broke
  // the model's rows, and with rows scaled where no optimum was shown.
  Attempt best_attempt() {
    Attempt best;
    set_.eq_reg = kFirstEqualityReg;
    set_.raise_eq_reg = true;
    set_.equilibrate = kFirstEquilibrate;
    first_ = true;
    look_ = s_.qcons().empty() && cp_.a.empty() && cp_.cones.empty() && cp_.g.size() >= kLookRows &&
            set_.max_iters > kFirstLook && (!bar_limited_ || bar_left_ > kFirstLook);
    solve(best);
    look_ = false;
    if (best.looked) look_then_solve(best);
    set_.equilibrate = 0;
    in_own_units(best);
    first_ = false;
    balance(best);
    set_.eq_reg = 0.0;
    set_.raise_eq_reg = false;
    // The solve with the solver's equilibration, made at most once: the
    // second try where the first stalled, else where an optimum broke the
    // model's rows or showed nothing.
    Attempt ruiz;
    bool ruiz_made = false, ruiz_taken = false;
    auto solve_ruiz = [&]() {
      if (ruiz_made) return !ruiz_taken;
      ruiz_made = true;
      const bool rows = set_.scale_rows;
      set_.scale_rows = false;
      set_.ruiz_iters = kRuizPasses;
      solve(ruiz);
      set_.ruiz_iters = 0;
      set_.scale_rows = rows;
      return true;
    };
    auto take_ruiz = [&]() { best = std::move(ruiz), ruiz_taken = true; };
    // A first try that stalled at the small regularisation in our units:
    // the solver's equilibration at its default regularisation first, taken
    // where it shows the optimum, else the program as it is. Equality rows
    // whose coefficients spread far (1 to 5.9e6 on a QP of the test
    // collection) stall at the small regularisation, in our passes' units
    // and in the program's own, and the program as it is then reaches an optimum
    // exact only to about 1e-6 of its largest coefficient, which broke the
    // rows after a finer solve had been tried too; the equilibrated solve
    // shows it in half the iterations of that plain one alone.
    if (stalled(best) && time_left()) {
      solve_ruiz();
      const ConicStatus got = ruiz.ans.status;
      if (shown(ruiz)) {
        take_ruiz();
      } else if (time_left()) {
        Attempt plain;
        solve(plain);
        best = std::move(plain);
      } else if (got == ConicStatus::TimeLimit || got == ConicStatus::WorkLimit || got == ConicStatus::Interrupted) {
        // The stop that ended it is the run's answer (as it was the plain
        // solve's before this came first).
        take_ruiz();
      }
    }
    if (breaks(best) && time_left()) {
      if (solve_ruiz() && ruiz.ans.status == ConicStatus::Optimal && !breaks(ruiz)) take_ruiz();
    }
    // No optimum shown: on a model whose rows are scaled by powers of ten the
    // solver may stall at a reduced accuracy, or leave duals that polishing
    // cannot mend; it is solved once more with its rows divided by their
    // largest coefficients (not its first try: on a QP test collection that
    // lost four problems the unscaled solve had solved). The answer is taken only where it
    // shows the optimum.
    if ((stalled(best) || (best.ans.status == ConicStatus::Optimal && !shown(best))) && time_left()) {
      Attempt rows_scaled;
      set_.scale_rows = true;
      solve(rows_scaled);
      if (shown(rows_scaled)) best = std::move(rows_scaled);
    }
    // An optimum that meets the model's rows and still shows nothing: once
    // more with the solver's equilibration, as an optimum that broke rows
    // is. The duals of a program whose coefficients spread far are exact
    // only relative to the largest, whether that shows in the rows or in
    // the duals: QPILOTNO (equalities of 1 to 5.9e6), with the columns'
    // factors taken from P and the inequality rows alone, reached a first
    // optimum on the solver's own factor whose duals left 4.5e-4 that no
    // finer or row-scaled solve mended; this solve shows it (38
    // iterations).
    if (best.ans.status == ConicStatus::Optimal && !shown(best) && !breaks(best) && time_left()) {
      if (solve_ruiz() && shown(ruiz)) take_ruiz(), set_.scale_rows = false;
    }
    return best;
  }

  // A first optimum from a solve our equilibration changed whose
  // complementarity sum is more than the answer check allows: the fault may
  // be the units' and not the program's. Equilibration leaves the central
  // path where it is but not the solver's stop, which it measures in the
  // scaled units: when the columns' factors still came from the equality
  // rows too, a program whose columns' scales spread because a few columns
  // (controls entering through boundary rows) are far smaller than the rest
  // took twice the iterations scaled and stopped with the bounds'
  // multipliers far from the distances, a sum that neither polishing nor a
  // finer tolerance took down, where the program in its own units reached
  // an optimum that passes in half the iterations (equilibrate_program now
  // leaves such columns as they are; this remains for the units that still
  // mislead the stop). So such a
  // program is solved once more as it is (its optimum looked at for
  // balance as the first's), before the rows are scaled to balance it; that
  // answer is taken where it is an optimum that meets the model's rows with
  // a smaller sum. Programs whose first optimum passes, or that were not
  // equilibrated, are not solved again here.
  void in_own_units(Attempt &best) {
    if (best.ans.status != ConicStatus::Optimal || !best.ans.equilibrated || !time_left()) return;
    const double sum = balance_of(best).compl_sum;
    if (!(sum > gap_allowed(best))) return;
    Attempt own;
    solve(own);
    if (balanced_optimum(own) && balance_of(own).compl_sum < sum) best = std::move(own);
  }

  // A first look that ended at kFirstLook iterations: where its iterate's
  // multipliers and distances are already far apart (balance_of), the rows
  // scaled by that scale (balance); where that is not taken, or they are
  // not far apart, the program solved whole as it is.
  void look_then_solve(Attempt &best) {
    if (balance_of(best).scale >= kBalanceFar) best.unpolished = true, balance(best);
    if (!best.looked) return;
    if (time_left()) {
      Attempt full;
      solve(full);
      best = std::move(full);
    } else if (spent_status() == QLX_ITERATION_LIMIT) {
      best.ans.status = ConicStatus::IterLimit, best.ans.bar_out = true;
    } else {
      best.ans.status = work_limited_ && work_iters_ <= 0 ? ConicStatus::WorkLimit : ConicStatus::TimeLimit;
    }
  }

  // A QP's optimum out of balance (unbalanced: its multipliers leave a
  // complementarity sum the answer check refuses, their sizes and the
  // rows' distances from their sides far apart), solved again with the
  // inequality rows scaled to bring both to one size (balance_of), taken
  // where its complementarity passes; a second time, the scale from that
  // answer's multipliers, where it does not. Where neither passes, the
  // first answer is polished; where its sum still does not pass (it would
  // be finished on its face at the run's end) and a scaled answer came
  // within kBalanceNear of the allowed sum, that scale once more at the
  // finest tolerance (the usual one leaves each row's break times its
  // multiplier a little too large; the finest takes the sum far below).
  void balance(Attempt &best) {
    if (!best.unpolished) return;
    double scale = 1.0;
    Balance from;  // the last solve's (the second scale is taken from it)
    // The scale whose answer came nearest the allowed sum, within
    // kBalanceNear of it, at the usual tolerance (0: none).
    double near_scale = 0.0, near_ratio = kBalanceNear;
    // The last scaled solve's point (its solve may have ended in numerical
    // trouble): where nothing passes, its face's exact optimum
    // (face_finished) is the engine's answer.
    Attempt last;
    // A scaled solve seeks no certificates (ConicSettings::bounded): an
    // answer of one that is not an optimum is dropped, and the first answer
    // (or, after a look, the whole program's solve) is what proves
    // infeasibility or unboundedness. On chains of 20000 columns a scaled
    // solve that ended in numerical trouble spent 400 iterations more in
    // phase 1 and the recession program to find none.
    for (int solves = 0; solves < kBalanceSolves && time_left(); ++solves) {
      const Balance was = balance_of(best);
      if (solves == 0) from = was;
      const double next = solves > 0 ? from.largest : best.looked ? from.scale * kLookShort : from.scale;
      if (next < kBalanceFar || (next < scale * kBalanceStep && next > scale / kBalanceStep)) break;
      char line[200];
      std::snprintf(line, sizeof line,
                    "The conic solver's multipliers and its rows' slacks are far apart in size (complementarity "
                    "%.3g): solving again with the inequality rows scaled by %.3g\n",
                    was.compl_sum, next);
      // A scale whose solve in the run before this ask (the engine asked
      // again with tighter tolerances) ended short of any tolerance would
      // end there again: the solver's path does not depend on its
      // tolerance until it meets it, and the scale, found the same way from
      // the same first answer, is the same number.
      if (std::find(call_.repeats.begin(), call_.repeats.end(), next) != call_.repeats.end()) break;
      log_line(line);
      Attempt balanced;
      set_.orthant_scale = scale = next, polish_ = false, set_.bounded = true;
      attempt(set_.tol, balanced);
      if (stalled(balanced) && call_.outcome) call_.outcome->repeats.push_back(next);
      if (!balanced.unpolished) finer(balanced, best.looked && solves == 0);
      set_.orthant_scale = 1.0, polish_ = true, set_.bounded = false;
      if (!balanced_optimum(balanced)) {
        last = std::move(balanced);
        break;
      }
      from = balance_of(balanced);
      const double ratio = from.compl_sum / gap_allowed(balanced);
      if (ratio <= 1.0) {
        best = std::move(balanced);
        break;
      }
      if (ratio < near_ratio && balanced.tol > fine_tol_) near_scale = scale, near_ratio = ratio;
      last = std::move(balanced);
    }
    // No scaled answer passed, one came near: the first answer polished
    // (an optimum's), and where its sum still does not pass, or the first
    // was a look, the near scale once more at the finest tolerance, taken
    // where its sum passes.
    if (!best.unpolished) return;
    if (!best.looked) {
      duals(best, true);
      finer(best);
      if (balance_of(best).compl_sum <= gap_allowed(best)) return;
    }
    if (near_scale > 0.0 && time_left()) {
      Attempt fine;
      set_.orthant_scale = near_scale, polish_ = false, set_.bounded = true;
      attempt(fine_tol_, fine);
      set_.orthant_scale = 1.0, polish_ = true, set_.bounded = false;
      if (balanced_optimum(fine) && fine.dual_resid <= conv_ && balance_of(fine).compl_sum <= gap_allowed(fine)) {
        best = std::move(fine);
        return;
      }
    }
    if (face_finished(last)) {
      log_line("The last scaled solve's point was finished on its face, its conditions solved in extended "
               "precision\n");
      best = std::move(last);
    }
  }

  // Each column's and row's side (-1 lower, 1 upper, 0 none) where x (the
  // rows' activities act) lies within tau of it, relative to its size (1 or
  // the side's magnitude).
  void face_by_distance(const std::vector<double> &x, const std::vector<double> &act, double tau,
                        std::vector<signed char> &cols, std::vector<signed char> &rows) const {
    const SolverModel &sm = r_.sm;
    auto side = [tau](double v, double lo, double hi) -> signed char {
      if (std::isfinite(lo) && std::fabs(v - lo) <= tau * std::max(1.0, std::fabs(lo))) return -1;
      if (std::isfinite(hi) && std::fabs(v - hi) <= tau * std::max(1.0, std::fabs(hi))) return 1;
      return 0;
    };
    cols.resize(static_cast<size_t>(sm.nv)), rows.resize(static_cast<size_t>(sm.nc));
    for (int j = 0; j < sm.nv; ++j) cols[j] = side(x[j], sm.clo[j], sm.cup[j]);
    for (int i = 0; i < sm.nc; ++i) rows[i] = side(act[i], sm.rlo[i], sm.rup[i]);
  }

  // A scaled solve's point finished on its face with the face's conditions
  // solved in extended precision (PolishSolver::wide), made the attempt's
  // optimum where that succeeds. On chains of third differences over 20000
  // columns the scaled solves end in the solver's numerical trouble at a
  // point within 1e-10 of the optimum, whose face's conditions have a
  // condition of about 1e24: in double their multipliers are rounding,
  // and the first answer's face (far from the scaled point's) leaves
  // thousands of them of the wrong sign. The answer check judges the
  // result as any other.
  bool face_finished(Attempt &a) {
    const SolverModel &sm = r_.sm;
    if (!a.ans.have_x || a.ans.x.size() != static_cast<size_t>(sm.nv) || !s_.qcons().empty() || a.apex ||
        !time_left())
      return false;
    std::vector<double> act;
    Results scratch;
    if (violation_at(a.ans.x, act, scratch) > r_.prm.feastol) return false;
    if (a.ans.y.size() != a.cp->a.size() || a.ans.z.size() != a.cp->g.size() || a.ans.zc.size() != a.cp->cones.size())
      return false;
    if (a.pi.size() != static_cast<size_t>(sm.nc) || a.rc.size() != static_cast<size_t>(sm.nv)) duals(a, false);
    if (a.pi.size() != static_cast<size_t>(sm.nc)) return false;
    // The face: the sides within tau of the point (relative to their size),
    // tau from the finest up, the first whose optimum the finish proves
    // taken. The multipliers do not name the face at such a point (a side
    // within 1e-8 of it that the optimum leaves has one as large as some
    // of the face's), and a face with a few such sides too many has
    // thousands of multipliers of the wrong sign, which the finish's rounds
    // (one side a round) do not mend in time; the distances do.
    FinishLimits within;
    within.deadline = set_.deadline, within.stop = &st_.terminate, within.threads = set_.threads;
    within.rounds = kFaceTrialRounds;
    PolishSolver how;
    how.wide = true;
    std::vector<double> x, pi, rc, qcpi;
    bool done = false;
    for (double tau : kFaceTrialNear) {
      if (!time_left()) return false;
      face_by_distance(a.ans.x, act, tau, within.face_cols, within.face_rows);
      x = a.ans.x, pi = a.pi, rc.clear();
      if ((done = finish_on_face(s_, sm.sense, how, within, x, pi, rc))) break;
    }
    if (!done) return false;
    const double obj = objective_at(r_, x);
    a.dual_resid = polish_answer(s_, sm.sense, {}, obj, nullptr, x, pi, rc, qcpi);
    a.ans.x.swap(x), a.pi.swap(pi), a.rc.swap(rc), a.qcpi.clear();
    a.ans.obj = a.map->sense * obj;
    a.ans.status = ConicStatus::Optimal;
    a.unpolished = a.looked = false;
    return true;
  }

  // A scaled solve's optimum that may stand for the model's: it meets the
  // model's rows and is not an apex answer.
  bool balanced_optimum(const Attempt &a) const {
    return a.ans.status == ConicStatus::Optimal && !breaks(a) && !a.apex;
  }

  // Whether a QP's optimum is out of balance: its complementarity sum more
  // than the answer check allows, and the scale that balances its
  // multipliers and slacks at least kBalanceFar.
  bool unbalanced(const Attempt &a) const {
    if (breaks(a) || a.apex) return false;
    const Balance b = balance_of(a);
    return b.compl_sum > gap_allowed(a) && b.scale >= kBalanceFar;
  }

  // An optimum's complementarity on the model's linear rows and bounds
  // (the sum the answer check holds to its tolerance: each multiplier
  // times its side's distance, judge_multiplier), and two factors for the
  // rows: `scale`, which brings the multipliers and those distances to one
  // size (the square root of the multipliers' sum over the distances'
  // sum), and `largest`, which brings the largest multiplier to
  // kBalancedMultiplier times the objective's gradient. The first is taken
  // from the solver's first answer, whose multipliers may still be far
  // short of the optimum's; the second from an answer that shows them.
  // Where rows chain (third differences along a line), the optimal
  // multipliers are sums of sums along the chain (1e5 to 1e8 on chains of
  // 2000 to 20000 columns) where the rows' activities are 1e-8 and below:
  // the solver, its slacks and multipliers started at one size, takes 80
  // iterations to a point whose small breaks of each row, times those
  // multipliers, sum to a gap the check refuses; with the rows multiplied
  // by such a factor it takes 20 to 45 and leaves a gap the check passes.
  struct Balance {
    double compl_sum = 0.0, scale = 1.0, largest = 1.0;
  };
  Balance balance_of(const Attempt &a) const {
    Balance b;
    const SolverModel &sm = r_.sm;
    if (a.ans.x.size() != static_cast<size_t>(sm.nv) || a.pi.size() != static_cast<size_t>(sm.nc) ||
        a.rc.size() != static_cast<size_t>(sm.nv))
      return b;
    std::vector<double> act;
    row_activity(s_, a.ans.x.data(), act);
    double ysum = 0.0, dsum = 0.0, ymax = 0.0;
    auto add = [&](double y, double lo, double v, double hi) {
      if (lo == hi) return;
      MultiplierJudgement j = judge_multiplier(sm.sense * y, lo, v, hi);
      b.compl_sum += j.compl_;
      ysum += std::fabs(y), ymax = std::max(ymax, std::fabs(y));
      // The distance from the nearer finite side.
      double d = std::min(std::isfinite(lo) ? std::fabs(v - lo) : INFINITY,
                          std::isfinite(hi) ? std::fabs(hi - v) : INFINITY);
      if (std::isfinite(d)) dsum += d;
    };
    for (int j = 0; j < sm.nv; ++j) add(a.rc[j], sm.clo[j], a.ans.x[j], sm.cup[j]);
    for (int i = 0; i < sm.nc; ++i) add(a.pi[i], sm.rlo[i], act[i], sm.rup[i]);
    if (ysum > 0.0 && dsum > 0.0) b.scale = std::clamp(std::sqrt(ysum / dsum), 1.0 / kBalanceMost, kBalanceMost);
    const double gmax = std::max(1.0, inf_norm(objective_gradient(s_, a.ans.x)));
    b.largest = std::clamp(ymax / (kBalancedMultiplier * gmax), 1.0 / kBalanceMost, kBalanceMost);
    return b;
  }

  // The complementarity sum the answer check allows an optimum: its
  // tolerance (the larger of OptimalityTol and BarQCPConvTol) relative to
  // the objective.
  double gap_allowed(const Attempt &a) const {
    double obj = a.ans.x.size() == static_cast<size_t>(r_.sm.nv) ? objective_at(r_, a.ans.x) : a.map->sense * a.ans.obj;
    return std::max(p_.dval(pid().OptimalityTol), conv_) * std::max(1.0, std::fabs(obj));
  }

  int status_of(const ConicAnswer &ans) const {
    int status = QLX_NUMERIC;
    switch (ans.status) {
      case ConicStatus::Optimal: status = QLX_OPTIMAL; break;
      case ConicStatus::Infeasible: status = QLX_INFEASIBLE; break;
      case ConicStatus::Unbounded: status = QLX_UNBOUNDED; break;
      case ConicStatus::InfOrUnbd: status = QLX_INF_OR_UNBD; break;
      case ConicStatus::IterLimit: status = ans.bar_out ? QLX_ITERATION_LIMIT : QLX_NUMERIC; break;
      case ConicStatus::TimeLimit: status = QLX_TIME_LIMIT; break;
      case ConicStatus::WorkLimit: status = QLX_WORK_LIMIT; break;
      case ConicStatus::Interrupted: status = QLX_INTERRUPTED; break;
      case ConicStatus::Numeric: status = QLX_NUMERIC; break;
    }
    if (st_.terminate.load() && status != QLX_OPTIMAL) status = QLX_INTERRUPTED;
    return status;
  }

  // No optimum shown (the solver stalled, or its answer proves nothing):
  // on an unbounded model the solver may run out along a ray it does not
  // report. The interior-point path's recession LP looks for one; with a
  // point of the model the model is UNBOUNDED, else INF_OR_UNBD.
  void look_for_ray(ConicAnswer &ans, int &status) {
    double left = seconds_until(set_.deadline);
    std::vector<double> d;
    if (!recession_ray(s_, r_.sm, cone_forms(r_.facts, s_.qcons().size()), left, d)) return;
    bool point = false;
    if (ans.have_x) {
      std::vector<double> act;
      Results scratch;
      point = violation_at(ans.x, act, scratch) <= r_.prm.feastol;
    }
    status = point ? QLX_UNBOUNDED : QLX_INF_OR_UNBD;
    log_line(point ? "Unbounded: a point of the model and a recession ray along which the objective falls\n"
                   : "Infeasible or unbounded: a recession ray along which the objective falls, and no "
                     "point of the model found\n");
    ans.ray = std::move(d);
  }

  // The solver's point checked on the model: kept (with the objective, and
  // at an optimum the bound and the duals) where it meets the model within
  // FeasibilityTol. Returns whether it was kept.
  bool keep_point(Attempt &best, int &status, Results &res) {
    const ConicAnswer &ans = best.ans;
    if (!ans.have_x || !(status == QLX_OPTIMAL || status == QLX_NUMERIC || status == QLX_ITERATION_LIMIT ||
                         status == QLX_TIME_LIMIT || status == QLX_WORK_LIMIT || status == QLX_INTERRUPTED))
      return false;
    std::vector<double> x = ans.x;
    std::vector<double> act;
    double vio = violation_at(x, act, res);
    bool have = vio <= r_.prm.feastol;
    // The solver's optimum, checked on the model: a point that breaks a row
    // by more than the tolerance is no proven optimum.
    if (status == QLX_OPTIMAL && !have) {
      char line[160];
      std::snprintf(line, sizeof line, "The conic solver's optimum breaks the model's rows by %.3g; not proven optimal\n", vio);
      log_line(line);
      status = QLX_SUBOPTIMAL;
    }
    if (status == QLX_NUMERIC && have) status = QLX_SUBOPTIMAL;
    if (!have) return false;
    // The objective at the reported X, summed accurately (objective_at).
    double obj = x.size() == static_cast<size_t>(r_.sm.nv) ? objective_at(r_, x) : best.map->sense * ans.obj;
    if (status == QLX_OPTIMAL && is_finite(r_.prm.cutoff) && r_.better(r_.prm.cutoff, obj)) {
      status = QLX_CUTOFF;  // no better than Cutoff: not wanted
      return false;
    }
    res.objval = obj;
    res.objnval.assign(1, obj);
    if (status == QLX_OPTIMAL) keep_optimum(best, obj, status, res);
    res.pool.push_back(x);
    res.pool_obj.push_back(obj);
    store_primal(r_, std::move(x), res, &act);
    return true;
  }

  // An optimum's bound and duals, unless what moving rows inward may have
  // cost (the multiplier of each such row times its move) or what the duals
  // leave over (a point the solver left short of the optimum, which
  // polishing could not mend) is more than the convergence tolerance: then
  // it proves nothing (SUBOPTIMAL).
  void keep_optimum(Attempt &best, double obj, int &status, Results &res) {
    res.have_bound = true;
    res.objbound = obj;
    double moved = 0.0;
    for (size_t k = 0; k < best.qcpi.size(); ++k) moved += std::fabs(best.qcpi[k]) * best.tighten[k];
    const bool duals_short = !best.apex && !best.fitted && !(best.dual_resid <= conv_);
    if (moved > conv_ * std::max(1.0, std::fabs(obj)) || duals_short) {
      if (duals_short && best.dual_resid > conv_) {
        char line[160];
        std::snprintf(line, sizeof line, "The conic solver's duals leave %.3g of the optimality conditions; not proven optimal\n", best.dual_resid);
        log_line(line);
      }
      status = QLX_SUBOPTIMAL;
      res.have_bound = false;
      return;
    }
    // Kept for the check on the model whether reported or not.
    res.pi = std::move(best.pi), res.rc = std::move(best.rc), res.qcpi = std::move(best.qcpi);
    if (!s_.qcons().empty() && p_.ival(pid().QCPDual) == 0)
      res.no_duals = "dual values of a model with quadratic constraints need QCPDual set to 1";
    else
      res.have_duals = true;
  }

  // The engine's lines: to the log and MESSAGE callbacks (conic_log_line).
  void log_line(const std::string &line) { conic_log_line(r_, m_, line); }

  const EngineCall &call_;
  Model *m_;
  SolveState &st_;
  const Store &s_;
  const ParamValues &p_;
  const QocoApi *api_;
  ConeProgram &cp_;
  ConeMap &map_;
  Run r_;
  // The solver's iterations as the run's (BARRIER callbacks, stops).
  ConicProgress progress_{r_, cp_, map_};
  ConicSettings set_;
  FitLpSolver fit_by_solver_;
  // The multipliers of the last fit that proved nothing, and the point
  // (x) they were fitted at (hand_on_point).
  Results unproven_fit_;
  // Whether the user's BarIterLimit holds, and the barrier iterations it
  // leaves the run (ConicSettings::bar_budget).
  bool bar_limited_ = false;
  int bar_left_ = 0;
  // note_limit's status (0: no limit ended a solve).
  int limit_status_ = 0;
  double conv_ = 0.0, fine_tol_ = 0.0, dual_target_ = 0.0, psdtol_ = 0.0;
  // Whether an optimum's duals are polished and its QP answer finished on
  // its face (model_duals): not for the scaled solves (balance),
  // whose rows lie within polishing's active-side tolerance of their sides
  // (activities of 1e-8 and below), so that polishing would hold every row
  // at its side and move the multipliers far from the solver's.
  bool polish_ = true;
  // Whether the solve under way is the run's first (whose optimum alone is
  // looked at for its balance).
  bool first_ = false;
  // Whether the next attempt is the first solve's look (kFirstLook).
  bool look_ = false;
  bool work_limited_ = false;
  int work_iters_ = 0;
  int iters_ = 0;
  bool started_ = false;
  // Solves of the run's program that ended at the solver's own stall short
  // of their tolerance (ConicAnswer::stalled_at), with the settings they
  // had: another solve of the program with those settings at the same or a
  // finer tolerance takes the recorded answer (retraced). On chains of
  // third differences over 20000 columns a scaled solve's finer tries at
  // 1e-8 and then 1e-12 (and the coarse retry at 1e-10 after it) each ran
  // the same 48 to 54 iterations to the same stall.
  struct Stall {
    ConicSettings at;
    ConicAnswer ans;
  };
  std::vector<Stall> stalls_;
  // A solve of the run's program sought the certificates of infeasibility
  // and unboundedness to their end and found none (ConicAnswer::
  // no_certificate): the later solves, which differ in scaling and
  // tolerance only, seek none. QPLIB's QCQPs of disks over thousands of
  // equalities stall short of the optimum at each of three settings; the
  // searches after each took 70% of the conic engine's time.
  bool no_certificate_ = false;
};

}  // namespace

bool conic_available(std::string &why) { return qoco_api(why) != nullptr; }

bool conic_fit_lp(const FitLp &lp, const FinishLimits &within, std::vector<double> &y) {
  std::string why;
  const QocoApi *api = qoco_api(why);
  return api && solve_fit_lp(api, lp, &within, y);
}

int conic_optimize(const EngineCall &call) {
  Model *m = call.m;
  const Store &s = call.s;
  if (int rc = check_quadratic_coefs(m, s)) return rc;
  std::string why;
  const QocoApi *api = qoco_api(why);
  if (!api) return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: the conic solver cannot be loaded (" + why + ")");
  ConeProgram cp;
  ConeMap map;
  auto run = std::make_unique<ConicRun>(call, api, cp, map);
  // The program's factors and the run's own steps after it look at the
  // stop flag and the deadline (stop_poll.h), as the solver's calls do.
  StopScope scope(&call.st.terminate, call.st.deadline.end);
  SolvePolling polling(m, call.st, call.user, call.t0);
  scope.on_poll(&SolvePolling::poll, &polling);
  bool built = false;
  try {
    built = build_cone_program(s, m->env()->params.dval(pid().PSDTol), cp, map, why, nullptr, call.facts, true);
  } catch (const RunStopped &stop) {
    return run->end_stopped(stop);
  }
  if (!built) {
    // The rules found every row convex; a row the factorisation judges
    // otherwise within the tolerance goes on to the next engine, which needs
    // no factor.
    call.outcome->hand_on = true;
    call.outcome->effort = call.prior;
    call.outcome->why = "The conic engine cannot take the model (" + why + ")";
    return 0;
  }
  return run->run();
}

}  // namespace qlx
