// The multipliers of a convex model with quadratic rows fitted at a held
// point by a linear program (see qcp_finish.h).
#include "solve/finish/qcp_finish.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "core/numbers.h"
#include "core/services.h"
#include "solve/analysis/convex.h"
#include "solve/analysis/facts.h"
#include "solve/finish/polish.h"
#include "solve/finish/qp_finish.h"
#include "solve/libs/highs_instance.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/proofs/check.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

// The observer of fits' steps (set_fit_observer; null unless a test set it).
std::atomic<FitObserver> g_fit_observer{nullptr};

void observe_fit(FitStep step) {
  if (const FitObserver observe = g_fit_observer.load(std::memory_order_relaxed)) observe(step);
}

// The band of each column's stationarity residual, as a share of what the
// answer check allows (ten times max(OptimalityTol, BarQCPConvTol) of the
// column's scale): the rest is left to HiGHS's own tolerances. An
// interior point leaves a column that only an active row holds off its
// optimum by about the square root of the tolerance, where that row's
// gradient has no term to cancel: a residual of its multiplier times that
// (3.6e-6 on a column of 4.8e-6 in a row with multiplier 0.37), which a
// tenth of the allowance refused.
constexpr double kBandShare = 0.5;
// A residual r_j left in stationarity lets the point lie below the
// optimum by up to r_j (x_j - x*_j) beyond the complementarity sum, which
// no multipliers show: an unbounded model's far point (min -x over
// x^2 <= y, at x = 1e10, y = 1e20) meets the band with a residual of
// 5e-11 on y, and the check passed it. The program costs each unit of
// residual on column j |x_j| + R (R the model's own point size,
// model_point_size), so that it closes stationarity where it can; the fit
// is taken only where the complementarity sum plus each residual times
// |x_j| (what it moves the Lagrangian by between the origin and x) stays
// within BarQCPConvTol of the objective. At the conic engine's point of a
// flat face (4500 columns, |x| at most 4.3) the residuals came to 5e-7
// that way, against 1.5e-6 with R added to each.
// Round-off level of the objective's curvature (the facts' own level for a
// convex objective).
constexpr double kRoundOffCurvature = 1e-6;
// A quadratic row's gradient whose largest term is below this share of
// the row's size is none: the row is at a cone's apex, where its
// multiplier is no scalar (the answer check decides such answers).
constexpr double kNoGradient = 1e-12;
// HiGHS's primal and dual feasibility tolerances for the program: the band
// is 5e-6 of a column's scale by default, and its rows must hold well
// within it.
constexpr double kFitTolerance = 1e-9;
// The tolerance of the program's solve by the run's own solver: a tenth of
// the complementarity sum the fit is held to (its optimum is that sum plus
// the residuals' cost, so a tenth more leaves the gap test's verdict to the
// point), at most kFitLpTolMost, where its stationarity rows hold to a
// fiftieth of the band (5e-6 of a column's scale by default), and at least
// kFitLpTolLeast, about the finest the solver reaches. Where that fit
// proves nothing and its gap is within reach (kFitLpReach) it is made
// again at kFitLpTolFiner at most: a program solved that finely takes more
// iterations than the model's own solve on large flat faces, and one at
// 1e-6 proves no point (the figures: ENGINES-history.md).
constexpr double kFitLpGapShare = 0.1;
constexpr double kFitLpTolMost = 1e-7;
constexpr double kFitLpTolFiner = 1e-8;
constexpr double kFitLpTolLeast = 1e-9;
// A coarse fit is made again finer only where its gap is within this many
// of its tolerances above the gap held (what its solve may have missed the
// program's optimum by); a point above the optimum by more is not fitted
// twice.
constexpr double kFitLpReach = 3.0;

// A column of the program: its cost and bounds, and its entries (model
// column, value).
struct LpColumns {
  std::vector<double> cost, lo, up;
  std::vector<int> start{0}, index;
  std::vector<double> value;
  int add(double c, double l, double u) {
    cost.push_back(c), lo.push_back(l), up.push_back(u);
    return static_cast<int>(cost.size()) - 1;
  }
  void entry(int j, double v) {
    if (v != 0.0) index.push_back(j), value.push_back(v);
  }
  void close() { start.push_back(static_cast<int>(index.size())); }
};

// The program solved: by HiGHS's interior-point method without crossover
// first (any optimum serves, and on a flat face's point, 4500 columns, the
// dual simplex met a solve error where this took 29 iterations), then by
// the simplex where that does not end at an optimum. Each within the time
// left. Fills y, the program's columns.
bool solve_fit(const LpColumns &lp, const std::vector<double> &rhs, double time_left, const std::atomic<int> *stop,
               std::vector<double> &y) {
  const Countdown time(time_left);
  const int ncols = static_cast<int>(lp.cost.size()), nrows = static_cast<int>(rhs.size());
  for (const char *solver : {"ipm", "simplex"}) {
    const double left = time.left();
    if (!(left > 0.0) || stop->load() != 0) return false;
    HighsPtr h(create_highs());
    Highs_setDoubleOptionValue(h.get(), "time_limit", is_pos_inf(engine_seconds(left)) ? INFINITY : left);
    Highs_setCallback(h.get(), proof_lp_stop, const_cast<std::atomic<int> *>(stop));
    Highs_startCallback(h.get(), kHighsCallbackSimplexInterrupt);
    Highs_startCallback(h.get(), kHighsCallbackIpmInterrupt);
    // The instance runs on the thread of the run that asked, single-threaded.
    Highs_setIntOptionValue(h.get(), "threads", 1);
    Highs_setDoubleOptionValue(h.get(), "primal_feasibility_tolerance", kFitTolerance);
    Highs_setDoubleOptionValue(h.get(), "dual_feasibility_tolerance", kFitTolerance);
    Highs_setStringOptionValue(h.get(), "solver", solver);
    Highs_setStringOptionValue(h.get(), "run_crossover", "off");
    HighsInt rc = Highs_passLp(h.get(), ncols, nrows, static_cast<HighsInt>(lp.index.size()), kHighsMatrixFormatColwise,
                               kHighsObjSenseMinimize, 0.0, lp.cost.data(), lp.lo.data(), lp.up.data(), rhs.data(),
                               rhs.data(), lp.start.data(), lp.index.empty() ? nullptr : lp.index.data(),
                               lp.value.empty() ? nullptr : lp.value.data());
    if (rc == kHighsStatusError) return false;
    if (run_highs(h.get()) == kHighsStatusError || Highs_getModelStatus(h.get()) != kHighsModelStatusOptimal) continue;
    y.assign(static_cast<size_t>(ncols), 0.0);
    std::vector<double> col_dual(static_cast<size_t>(ncols)), row_value(static_cast<size_t>(nrows)),
        row_dual(static_cast<size_t>(nrows));
    if (Highs_getSolution(h.get(), y.data(), col_dual.data(), row_value.data(), row_dual.data()) == kHighsStatusError)
      continue;
    bool finite = true;
    for (double v : y) finite = finite && std::isfinite(v);
    if (finite) return true;
  }
  return false;
}

// Whether the rows the copy adds beyond the model's own (a reformulation's
// cones) are convex: a PSD quadratic part on its side, or a cone.
bool added_rows_convex(const Run &r) {
  const Store &s = r.store();
  const size_t known = r.facts->qcon_is_cone.size();
  const double psdtol = r.m->env()->params.dval(pid().PSDTol);
  for (size_t k = known; k < s.qcons().size(); ++k) {
    const QConstr &q = s.qcons()[k];
    if (q.qval.empty()) continue;
    if (q.sense == '=') return false;
    bool decided = false;
    const double sign = q.sense == '<' ? 1.0 : -1.0;
    if (quadratic_psd(q.qrow, q.qcol, q.qval, sign, psdtol, &decided) && decided) continue;
    if (!cone_form(s, q, psdtol, nullptr)) return false;
  }
  return true;
}

// The gap fitted multipliers leave room for at x (row activities `act`;
// `flip` -1 where the model maximises): their complementarity sum and each
// column's residual times |x_j|.
double fit_gap(const Store &s, const SolverModel &sm, const std::vector<double> &x, const std::vector<double> &act,
               double flip, const std::vector<double> &pi, const std::vector<double> &qcpi,
               const std::vector<double> &rc) {
  const int nv = sm.nv, nc = sm.nc;
  const size_t nq = s.qcons().size();
  std::vector<double> resid, scale;
  double gmax = 0.0;
  dual_gradient(s, sm.cost, x.data(), pi, qcpi, nullptr, resid, scale, gmax);
  double gap = 0.0;
  for (int j = 0; j < nv; ++j) {
    gap += std::fabs(resid[j] - rc[j]) * std::fabs(x[j]);
    gap += judge_multiplier(flip * rc[j], sm.clo[j], x[j], sm.cup[j]).compl_;
  }
  for (int i = 0; i < nc; ++i) gap += judge_multiplier(flip * pi[i], sm.rlo[i], act[i], sm.rup[i]).compl_;
  for (size_t k = 0; k < nq; ++k) {
    const QConstr &q = s.qcons()[k];
    gap += judge_multiplier(flip * qcpi[k], q.sense == '<' ? -INFINITY : q.rhs,
                            quadratic_activity(q, x.data()), q.sense == '>' ? INFINITY : q.rhs).compl_;
  }
  return gap;
}

// What a fit reads at its point: the objective's gradient g, the rows'
// activities, the check's stationarity allowance `dtol` (ten times
// max(OptimalityTol, BarQCPConvTol)), `flip` (-1 where the model
// maximises: every multiplier and the gradient count negated) and the
// model's point size `reach` (model_point_size).
struct FitPoint {
  const std::vector<double> &x;
  std::vector<double> g, act;
  double dtol = 0.0, flip = 1.0, reach = 0.0;
};

FitPoint fit_point(const Run &r, const std::vector<double> &x) {
  const SolverModel &sm = r.sm;
  const ParamValues &p = r.m->env()->params;
  FitPoint at{x, {}, {}};
  at.dtol = 10.0 * std::max(p.dval(pid().OptimalityTol), p.dval(pid().BarQCPConvTol));
  at.flip = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<double> scale;
  double gmax = 0.0;
  dual_gradient(r.store(), sm.cost, x.data(), {}, {}, nullptr, at.g, scale, gmax);
  row_activity(r.store(), x.data(), at.act);
  at.reach = model_point_size(sm);
  return at;
}

// The fit's program: one row per model column, the multipliers' terms
// equal to the gradient (rhs, in minimising signs) within the band. Each
// multiplier is a column, split by side where the row has two; row_at,
// q_at and col_at say where each row's, quadratic row's and bound's
// columns start (-1: none; the sides follow in the order lower, upper),
// band_at where the band's residual columns do.
struct FitProgram {
  LpColumns lp;
  std::vector<int> row_at, q_at, col_at;
  int band_at = 0;
  std::vector<double> rhs;
};

// A multiplier's columns for a row lo <= a <= hi at activity a, its
// entries added by `entries` to each: y >= 0 for a finite lower side, y <= 0
// for a finite upper one, each costing its side's distance from x per
// unit. Returns the first (-1: none).
template <class Entries>
int side_columns(LpColumns &lp, double lo, double a, double hi, Entries &&entries) {
  int first = -1;
  if (lo == hi) {
    // An equality: one free multiplier. Its distance is the rounding of
    // a held row, which costs nothing here.
    first = lp.add(0.0, -INFINITY, INFINITY);
    entries();
    lp.close();
    return first;
  }
  if (std::isfinite(lo)) {
    first = lp.add(std::fabs(a - lo), 0.0, INFINITY);
    entries();
    lp.close();
  }
  if (std::isfinite(hi)) {
    int at = lp.add(-std::fabs(hi - a), -INFINITY, 0.0);
    if (first < 0) first = at;
    entries();
    lp.close();
  }
  return first;
}

// The quadratic rows' multiplier columns, their gradients at x as entries;
// a row without a gradient (at a cone's apex) has none.
void quadratic_row_columns(const Store &s, const FitPoint &at, FitProgram &prog) {
  const std::vector<double> &x = at.x;
  Scatter w(x.size());
  ConeRow grad;
  for (size_t k = 0; k < s.qcons().size(); ++k) {
    const QConstr &q = s.qcons()[k];
    row_gradient(q, x, grad, w);
    double big = 0.0;
    for (double v : grad.val) big = std::max(big, std::fabs(v));
    if (!(big > kNoGradient * std::max(1.0, std::fabs(q.rhs)))) continue;
    const double a = quadratic_activity(q, x.data());
    const double lo = q.sense == '<' ? -INFINITY : q.rhs, hi = q.sense == '>' ? INFINITY : q.rhs;
    prog.q_at[k] = side_columns(prog.lp, lo, a, hi, [&] {
      for (size_t t = 0; t < grad.idx.size(); ++t) prog.lp.entry(grad.idx[t], grad.val[t]);
    });
  }
}

// The band: a residual of either sign on each column, up to its share of
// what the check allows the column.
void band_columns(const FitPoint &at, FitProgram &prog) {
  prog.band_at = static_cast<int>(prog.lp.cost.size());
  for (size_t j = 0; j < at.x.size(); ++j) {
    const double band = kBandShare * at.dtol * std::max(1.0, std::fabs(at.g[j]));
    const double cost = std::fabs(at.x[j]) + at.reach;
    for (double sign : {1.0, -1.0}) {
      prog.lp.add(cost, 0.0, band);
      prog.lp.entry(static_cast<int>(j), sign);
      prog.lp.close();
    }
  }
}

FitProgram fit_program(const Store &s, const SolverModel &sm, const FitPoint &at) {
  const int nv = sm.nv, nc = sm.nc;
  FitProgram prog;
  prog.row_at.assign(static_cast<size_t>(nc), -1);
  prog.q_at.assign(s.qcons().size(), -1);
  prog.col_at.assign(static_cast<size_t>(nv), -1);
  for (int i = 0; i < nc; ++i) {
    RowView row = s.row(i);
    prog.row_at[i] = side_columns(prog.lp, sm.rlo[i], at.act[i], sm.rup[i], [&] {
      for (int k = 0; k < row.len; ++k) prog.lp.entry(row.ind[k], row.val[k]);
    });
  }
  quadratic_row_columns(s, at, prog);
  for (int j = 0; j < nv; ++j)
    prog.col_at[j] = side_columns(prog.lp, sm.clo[j], at.x[j], sm.cup[j], [&] { prog.lp.entry(j, 1.0); });
  band_columns(at, prog);
  prog.rhs.resize(static_cast<size_t>(nv));
  for (int j = 0; j < nv; ++j) prog.rhs[j] = at.flip * at.g[j];
  return prog;
}

// The run's own solver of the program (Run::fit_lp), within the run's
// deadline and stop.
FitLpSolver run_fit_solver(const Run &r) {
  return [&r](const FitLp &f, std::vector<double> &out) {
    FinishLimits within;
    within.deadline = r.end(), within.stop = &r.st->terminate;
    within.threads = factor_threads(r.m->env()->params.ival(pid().Threads));
    const bool solved = r.fit_lp(f, within, out);
    if (solved) observe_fit(FitStep::kRoutedToRun);
    return solved;
  };
}

// The program solved by `first` at a tenth of the gap held (within the
// tolerances' bounds), into y held to its bounds. coarse_tol is set to the
// tolerance where it was coarser than the finer one.
bool solve_fit_first(const FitLpSolver &first, const FitProgram &prog, double gap_held, bool finer,
                     std::vector<double> &y, double &coarse_tol) {
  const LpColumns &lp = prog.lp;
  const int ncols = static_cast<int>(lp.cost.size());
  FitLp f;
  f.ncols = ncols, f.nrows = static_cast<int>(prog.rhs.size());
  f.tol = std::clamp(kFitLpGapShare * gap_held, kFitLpTolLeast, finer ? kFitLpTolFiner : kFitLpTolMost);
  f.cost = lp.cost, f.lo = lp.lo, f.rhs = prog.rhs;
  f.start = lp.start, f.index = lp.index, f.value = lp.value;
  // The residual columns without their upper sides first: a cone
  // solver's program carries each side as a row of its own, most of them
  // the band's, which double its iterations. Each unit of residual costs
  // at least the model's point size, where a multiplier costs its side's
  // distance, so at a point optimal to the tolerance that program's
  // optimum lies well within the band, and an optimum within the band is
  // one of the whole program too. One that leaves it is not taken: the
  // whole program is solved again, the band in it, so that the fit refuses
  // what it refused with the band from the start (the gap counts a
  // residual by |x_j|, so on a column at 0 only the band holds it).
  f.up = lp.up;
  for (int j = prog.band_at; j < ncols; ++j) f.up[j] = INFINITY;
  bool solved = first(f, y) && y.size() == static_cast<size_t>(ncols);
  bool in_band = true;
  for (int j = prog.band_at; solved && j < ncols; ++j) in_band = in_band && y[j] <= lp.up[j];
  if (solved && !in_band) {
    observe_fit(FitStep::kBandKept);
    f.up = lp.up;
    solved = first(f, y) && y.size() == static_cast<size_t>(ncols);
  }
  if (solved && f.tol > kFitLpTolFiner) coarse_tol = f.tol;
  // Held to its bounds: an interior point meets them only within its
  // tolerance.
  for (int j = 0; solved && j < ncols; ++j) {
    solved = std::isfinite(y[j]);
    y[j] = std::clamp(y[j], lp.lo[j], lp.up[j]);
  }
  return solved;
}

// The multipliers from the program's solution y: each one's sides'
// columns summed, in the model's signs. False where one is not finite.
bool read_multipliers(const Store &s, const SolverModel &sm, const FitProgram &prog, const std::vector<double> &y,
                      double flip, std::vector<double> &pi, std::vector<double> &qcpi, std::vector<double> &rc) {
  auto value = [&](int first, double lo, double hi) {
    if (first < 0) return 0.0;
    double v = y[first];
    if (std::isfinite(lo) && std::isfinite(hi) && lo != hi) v += y[first + 1];
    return flip * v;
  };
  const size_t nq = s.qcons().size();
  pi.assign(static_cast<size_t>(sm.nc), 0.0);
  qcpi.assign(nq, 0.0);
  rc.assign(static_cast<size_t>(sm.nv), 0.0);
  for (int i = 0; i < sm.nc; ++i) pi[i] = value(prog.row_at[i], sm.rlo[i], sm.rup[i]);
  for (size_t k = 0; k < nq; ++k) {
    const QConstr &q = s.qcons()[k];
    qcpi[k] = value(prog.q_at[k], q.sense == '<' ? -INFINITY : q.rhs, q.sense == '>' ? INFINITY : q.rhs);
  }
  for (int j = 0; j < sm.nv; ++j) rc[j] = value(prog.col_at[j], sm.clo[j], sm.cup[j]);
  for (double v : pi)
    if (!std::isfinite(v)) return false;
  for (double v : qcpi)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

void set_fit_observer(FitObserver observer) { g_fit_observer.store(observer, std::memory_order_relaxed); }

bool multipliers_fit_model(const Run &r) {
  const Store &s = r.store();
  const SolverModel &sm = r.sm;
  if (s.qcons().empty() || sm.mip || sm.multi || sm.semi_cols || r.native || !r.facts) return false;
  const ModelFacts &f = *r.facts;
  if (!f.qcons || !f.qcons_convex || f.integer || f.native || f.multi || f.nonconvex_obj) return false;
  if (f.qcon_is_cone.size() > s.qcons().size()) return false;
  // A quadratic objective convex at round-off level only: a point where
  // the gradient vanishes on a concave part within a raised PSDTol meets
  // the same conditions.
  if (!s.qv().empty()) {
    if (f.obj_roundoff) return added_rows_convex(r);
    bool decided = false;
    if (!quadratic_psd(s.qi(), s.qj(), s.qv(), sm.sense > 0 ? 1.0 : -1.0, kRoundOffCurvature, &decided) || !decided)
      return false;
  }
  return added_rows_convex(r);
}

bool fit_multipliers(const Run &r, const std::vector<double> &x, double time_left, std::vector<double> &pi,
                     std::vector<double> &qcpi, std::vector<double> &rc, const FitLpSolver *first, bool finer,
                     bool *coarse) {
  if (coarse) *coarse = false;
  const SolverModel &sm = r.sm;
  if (x.size() != static_cast<size_t>(sm.nv) || !(time_left > 0.0)) return false;
  for (double v : x)
    if (!std::isfinite(v)) return false;
  const FitPoint at = fit_point(r, x);
  const FitProgram prog = fit_program(r.store(), sm, at);
  std::vector<double> y(prog.lp.cost.size());
  // Held to BarQCPConvTol, the convergence the barrier engines are asked
  // for (the check's own allowance where it is the larger): 0 asks for more
  // than any fit at a point an engine left can show.
  const double gap_held = r.m->env()->params.dval(pid().BarQCPConvTol) * std::max(1.0, std::fabs(objective_at(r, x)));
  // Without a solver of the caller's, the run's (Run::fit_lp), within the
  // run's deadline and stop.
  FitLpSolver by_run;
  if (!(first && *first) && r.fit_lp) {
    by_run = run_fit_solver(r);
    first = &by_run;
  }
  // The tolerance of a solve coarser than the finer one (0: none).
  double coarse_tol = 0.0;
  const bool solved = first && *first && solve_fit_first(*first, prog, gap_held, finer, y, coarse_tol);
  if (!solved && !solve_fit(prog.lp, prog.rhs, time_left, &r.st->terminate, y)) return false;
  if (!read_multipliers(r.store(), sm, prog, y, at.flip, pi, qcpi, rc)) return false;
  const double gap = fit_gap(r.store(), sm, x, at.act, at.flip, pi, qcpi, rc);
  // A coarse solve may have missed the held gap by about its tolerance: a
  // finer one may then pass; a gap beyond that reach is the point's.
  if (coarse) *coarse = coarse_tol > 0.0 && gap <= gap_held + kFitLpReach * coarse_tol;
  return gap <= gap_held;
}

namespace {
// The fitted multipliers in `got` taken into res where the answer check
// proves res's point with them (fit_multipliers_checked).
bool checked_fit(const Run &r, Results &res, Results got) {
  got.mip = false;
  got.have_bound = true;
  if (got.objnval.empty()) got.objnval.assign(1, got.objval);
  if (r.m->env()->params.ival(pid().QCPDual) == 0) {
    got.have_duals = false;
    got.no_duals = "dual values of a model with quadratic constraints need QCPDual set to 1";
  } else {
    got.have_duals = true;
    got.no_duals.clear();
  }
  return take_if_proven(r, res.x, std::move(got), res);
}
}  // namespace

bool fit_multipliers_checked(const Run &r, Results &res, const FitLpSolver *first, Results *unproven) {
  if (r.stop_requested() || res.x.size() != static_cast<size_t>(r.sm.nv) || !multipliers_fit_model(r)) return false;
  const double left = r.time_left();
  if (!(left > 0.0)) return false;
  // A fit whose program was solved coarsely and proves nothing, its gap
  // within the coarse solve's reach, is made once more with the program
  // solved finer (fit_multipliers).
  bool coarse = false;
  for (bool finer : {false, true}) {
    if (finer && (!coarse || r.stop_requested() || !(r.time_left() > 0.0))) return false;
    Results got = res;
    got.pi.clear(), got.qcpi.clear(), got.rc.clear();
    const bool fit = fit_multipliers(r, res.x, finer ? r.time_left() : left, got.pi, got.qcpi, got.rc, first, finer,
                                     &coarse);
    if (unproven && got.pi.size() == static_cast<size_t>(r.sm.nc) && got.rc.size() == res.x.size() &&
        got.qcpi.size() == r.store().qcons().size())
      unproven->x = res.x, unproven->pi = got.pi, unproven->qcpi = got.qcpi, unproven->rc = got.rc;
    if (fit && checked_fit(r, res, std::move(got))) return true;
  }
  return false;
}

bool multipliers_prove(const Run &r, const std::vector<double> &x) {
  if (x.size() != static_cast<size_t>(r.sm.nv)) return false;
  Results scratch;
  scratch.x = x;
  scratch.objval = objective_at(r, x);
  scratch.objnval.assign(1, scratch.objval);
  return fit_multipliers_checked(r, scratch);
}

}  // namespace qlx
