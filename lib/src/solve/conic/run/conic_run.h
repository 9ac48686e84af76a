// The conic engine's run (ConicRun), declared once and defined by job over
// the files of this folder: the run's course and its hand-on (hand_over.cpp),
// the settings and limits (limits.cpp), the solves (iterate.cpp), the scaled
// solves of an optimum out of balance (balance.cpp), and the answer judged on
// the model (answer.cpp). The entry points are in conic/adapter.cpp.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/params.h"
#include "solve/conic/callbacks.h"
#include "solve/conic/program.h"
#include "solve/finish/qcp_finish.h"
#include "solve/libs/qoco_api.h"
#include "solve/run/run.h"
#include "solve/run/time/stop_poll.h"
#include "solve/seam/engine_call.h"

namespace qlx {

// Each tuned constant below says what it guards and what it was measured on;
// what each guards is in ENGINES.md ("The conic engine's tuned constants"),
// how each was tuned and the values tried in ENGINES-history.md (same name).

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

// How far x breaks quadratic row q beyond the factors' rounding (answer.cpp).
double row_break(const QConstr &q, const double *x);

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

// The next round's program of an attempt (ConicRun::solve_rounds): the
// quadratic rows moved inward by `tighten`.
struct MovedRows {
  std::unique_ptr<ConeProgram> cp;
  std::unique_ptr<ConeMap> map;
  std::vector<double> tighten;
};

// The solve with the solver's equilibration (ConicRun::solve_ruiz): its
// attempt, whether it was made, and whether it was taken.
struct RuizSolve {
  Attempt a;
  bool made = false, taken = false;
};

// One run of the conic engine on a model it takes: the solver's settings
// from the parameters, the solves (a first, and the second tries below),
// the status, a ray where no optimum was shown, the point checked on the
// model, then the results or the hand-on to the next engine.
class ConicRun {
 public:
  ConicRun(const EngineCall &call, const QocoApi *api, ConeProgram &cp, ConeMap &map)
      : call_(call), m_(call.m), st_(call.st), s_(call.s), p_(m_->env()->params), api_(api), cp_(cp), map_(map) {}
  int run();
  int end_stopped(const RunStopped &stop);

 private:
  // Whether a further solve may start: no stop asked, time left, and
  // iterations that WorkLimit and BarIterLimit leave.
  bool time_left() const { return spent_status() == 0; }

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

  // hand_over.cpp: the run's course and its hand-on.
  int solve_and_report();
  Results run_results(const ConicAnswer &ans) const;
  int not_started(const ConicAnswer &ans);
  bool proven_by_fit(const Attempt &best, Results &res);
  int limited_end(int status) const;
  bool hand_on_due(int status) const;
  int hand_on(Attempt &best, Results &res, bool have, int status);
  int report(Attempt &best, Results &res, bool have, int status);
  void hand_on_point(Attempt &best, Results &res);
  bool relaxation_answers(const Attempt &a) const;
  bool beyond_left_out(const std::vector<double> &x) const;
  void whole_program(const ConicSettings &initial, Attempt &best);

  // limits.cpp: the settings and the limits.
  int no_iteration_left();
  void settings();
  void note_limit(const ConicAnswer &got);
  const ConicAnswer *retraced(const ConicSettings &at) const;
  int spent_status() const;

  // iterate.cpp: the solves.
  void attempt(double tol, Attempt &a);
  void solve_rounds(const ConicSettings &at, Attempt &a);
  ConicAnswer round_answer(const ConicSettings &at, int round, const ConeProgram *moved);
  bool moved_inward(const ConicAnswer &ans, MovedRows &next);
  void attempt_duals(bool look, Attempt &a);
  void duals(Attempt &a, bool polish);
  bool breaks(const Attempt &a) const;
  bool stalled(const Attempt &a) const;
  bool shown(const Attempt &a) const;
  void solve(Attempt &a);
  bool fitted(Attempt &a);
  void finer(Attempt &a, bool step = false);
  Attempt best_attempt();
  void first_solve(Attempt &best);
  bool solve_ruiz(RuizSolve &ruiz);
  void take_ruiz(Attempt &best, RuizSolve &ruiz);
  void after_stall(Attempt &best, RuizSolve &ruiz);
  void rows_scaled(Attempt &best);
  void in_own_units(Attempt &best);
  void look_then_solve(Attempt &best);

  // balance.cpp: the scaled solves.
  void balance(Attempt &best);
  void face_by_distance(const std::vector<double> &x, const std::vector<double> &act, double tau,
                        std::vector<signed char> &cols, std::vector<signed char> &rows) const;
  bool face_finished(Attempt &a);
  bool balanced_optimum(const Attempt &a) const;
  bool unbalanced(const Attempt &a) const;
  Balance balance_of(const Attempt &a) const;
  double gap_allowed(const Attempt &a) const;

  // answer.cpp: the answer on the model.
  double violation_at(const std::vector<double> &x, std::vector<double> &act, Results &res) const;
  int status_of(const ConicAnswer &ans) const;
  void look_for_ray(ConicAnswer &ans, int &status);
  bool keep_point(Attempt &best, int &status, Results &res);
  void keep_optimum(Attempt &best, double obj, int &status, Results &res);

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
  // tolerance only, seek none (QCQPs of disks over thousands of equalities
  // stall short of the optimum at each setting, and the searches after
  // each took most of the engine's time).
  bool no_certificate_ = false;
};

}  // namespace qlx
