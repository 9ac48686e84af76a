// One run of QLXoptimize, whichever engine solves it: the solver's copy of
// the model, the parameters read once, the log line assembly, the
// user-callback bookkeeping and the lazy-constraint pool. An engine keeps
// its own solver's state beside it (HighsRun, ScipRun, NlpRun). A Run lives
// on the stack of the solving call; nothing outlives it except what it
// stores into the model's Results.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "solve/libs/solver_lp.h"
#include "solve/run/state.h"
#include "solve/run/time/clock.h"
#include "solve/run/work.h"

namespace qlx {

struct Run;
struct ModelFacts;
struct ReformInfo;
struct CheckMemo;
struct FitLp;
struct FinishLimits;

// The data of one user-callback call. `cbdata` handed to the user is the id
// under which the call is registered while it lasts, never a pointer.
struct CbCall {
  Run *run = nullptr;
  int where = 0;
  double runtime = 0.0, work = 0.0;
  const char *msg = "";
  double spx_itrcnt = 0.0;
  int bar_itrcnt = 0;
  // BARRIER: the iterate's objectives, residuals and complementarity,
  // where the engine measures them (NaN: not supplied).
  double bar_primobj = NAN, bar_dualobj = NAN, bar_priminf = NAN, bar_dualinf = NAN, bar_compl = NAN;
  double objbst = kInf, objbnd = -kInf, nodcnt = 0.0, itrcnt = 0.0;
  int solcnt = 0;
  const double *sol = nullptr;  // MIPSOL: the candidate, nv values
  double solobj = 0.0;
  int node_status = 0;          // MIPNODE: status of the node relaxation
  const double *rel = nullptr;  // MIPNODE: its solution when optimal
  bool lazy_added = false;
  bool proceed = false;         // QLXcbproceed was called
  int objcnt = 0;               // MULTIOBJ: passes completed
};

struct LinRow {
  std::vector<int> ind;
  std::vector<double> val;
  double lo, hi;
};

// The parameters that the driver and every adapter read, read once when
// the run starts (start_run).
struct RunParams {
  double feastol = 1e-6;      // FeasibilityTol: rows, bounds, quadratic rows
  double inttol = 1e-5;       // IntFeasTol
  double opttol = 1e-6;       // OptimalityTol: reduced costs
  double cutoff = kInf;       // Cutoff: infinite when not set
  int pool_solutions = 10;    // PoolSolutions
  bool lazy = false;          // LazyConstraints 1 (with a callback)
  bool log = true;            // OutputFlag 1
  double tighten = 1.0;       // the engine's tolerances scaled by this (EngineCall)
};

struct Run {
  // This run's own number: the answer check keeps a check for the run it
  // was made in (AnswerCheck::print).
  unsigned long long serial = next_run_serial();
  // The model solved, and the model the user runs: the same one, except for
  // a scenario of a multi-scenario model, which is solved as a private copy
  // while callbacks see the user's model (its handle, its error texts).
  Model *m = nullptr;
  Model *user = nullptr;
  SolveState *st = nullptr;
  // The store the solver's copy is made from: the model's own, or the
  // reformulated copy (solve/analysis/reform.h) whose first user_nv columns and
  // user_nc rows are the model's. Results, callbacks and the model's status
  // see only those.
  const Store *src = nullptr;
  int user_nv = 0, user_nc = 0;
  // The copy holds constraints that only the engine's native handling
  // expresses (SOS, indicators, a Norm 2 kept as r = sqrt(sum x^2);
  // ReformInfo::native_sos, native_gen): its rows, bounds and quadratic rows
  // are then a relaxation of the model, and a finish or a proof made on them
  // alone (a QP's face, a convex model's multipliers) proves nothing.
  bool native = false;
  // The copy's record (reform.h: what it adds, its approximations' errors).
  const ReformInfo *info = nullptr;
  RunParams prm;
  const ModelFacts *facts = nullptr;  // found by the driver (engine.h); may be null
  // What the answer check measured on the last answer of the same matrix
  // (proofs/check_memo.h), held by the engine that keeps its instance
  // between runs; null: every answer is measured in full.
  CheckMemo *check_memo = nullptr;
  // Whether the objective's Hessian (the store's Q in the model's sense) is
  // proven definite (linalg/factor.h, proven_definite): -1 until a step of
  // the run asks, then 1 or 0. The objective does not change within a run,
  // so the conic engine's uniqueness test and ray bound and the answer
  // check share one factorisation of it.
  mutable int objective_definite = -1;
  // The engine's estimate and the plan's word on the engine after it
  // (EngineCall::cost, next_beyond_limit).
  const EngineCost *cost = nullptr;
  bool next_beyond_limit = false;
  // The multiplier fit's linear program by the conic solver (its sparse
  // factorisation), where the driver hands one (EngineCall::fit_lp): every
  // engine's fit tries it before HiGHS. False where the solver cannot be
  // loaded or ends short of an optimum.
  bool (*fit_lp)(const FitLp &lp, const FinishLimits &within, std::vector<double> &y) = nullptr;
  std::thread::id tid;
  std::chrono::steady_clock::time_point t0;
  SolverModel sm;

  // Log lines: engines hand over fragments; complete lines are delivered on
  // the calling thread, lines from other threads wait in `queued`.
  bool route_log = true;
  std::string partial;
  std::mutex qmu;
  std::vector<std::string> queued;
  std::string last_error;  // the solver's last error line, for refusals

  // User callback.
  QLXcallbackfn cb = nullptr;
  void *cbusr = nullptr;
  bool in_cb = false;
  uint64_t run_serial = 0;  // 0 until the first callback call
  uint32_t call_seq = 0;
  double last_mip = -1e9, last_spx = -1e9, last_bar = -1e9, last_poll = -1e9;

  // Stops decided by the library (USER_OBJ_LIMIT, WORK_LIMIT,
  // SOLUTION_LIMIT, ITERATION_LIMIT where the engine has no such limit) or
  // by a nonzero callback result. Work and the limits on it: work.h.
  double bestobjstop = kInf, bestbdstop = kInf, worklimit = kInf, iteration_limit = kInf;
  // SolutionLimit: accepted incumbents, as SolCount counts them. HiGHS
  // stops only at its next interrupt check; the incumbents it finds until
  // then are dropped (`beyond_limit`), so the run reports the solutions of
  // its limit and no others.
  int solution_limit = INT_MAX;
  bool beyond_limit = false;
  int stop_status = 0;
  bool user_stop = false;

  // MIP progress as the callbacks report it.
  int solcnt = 0;                // accepted incumbents (count_solution)
  double best = 0.0;             // objective of the best accepted one
  bool have_best = false;
  std::vector<double> best_x;    // last accepted candidate
  // Every accepted incumbent of the run: the solution pool's candidates.
  std::vector<std::pair<double, std::vector<double>>> found;
  double base_iters = 0.0, base_nodes = 0.0, base_bar = 0.0;  // counts of earlier restarts
  // BarIterLimit where the user set it (kInf at its default: 1000 is far
  // beyond what a barrier engine takes on a convex model, so reaching it is
  // a sign of trouble that the next engine settles, not a limit asked
  // for). It holds the barrier iterations of the whole run, the engines'
  // before this one among them (base_bar): each barrier engine gets what
  // is left (bar_left).
  double bar_limit = kInf;
  double bar_left() const { return bar_limit >= kInf ? kInf : std::max(0.0, bar_limit - base_bar); }
  double ipm_iters = 0.0;  // barrier iterations of the solve in progress
  Effort effort;           // the run's effort at its last progress check (work.h)

  // Lazy constraints.
  bool lazy_on = false;
  std::vector<LinRow> lazy_pool;  // added by the user, not yet in the solver
  std::vector<LinRow> added_lazy; // already added to the solver's copy
  std::vector<LinRow> cuts;       // user cuts from the root node
  bool restart = false;           // a candidate was rejected

  // Multi-objective passes: the objectives of the pass in progress, and a
  // request (QLXcbstoponemultiobj) to end it at its current solution.
  std::vector<int> pass_objs;
  bool stop_pass = false;
  // The parameters of the pass in progress where its multi-objective
  // environment (QLXgetmultiobjenv) was made: a copy taken as the passes
  // start (seam/passes.cpp). Null: the model's own. Read through params().
  const ParamValues *pass_params = nullptr;
  // Where the pass's own TimeLimit ends (max(): none). The model's
  // TimeLimit (the run's deadline, st->deadline) covers the whole run.
  Clock::time_point pass_end = Clock::time_point::max();

  // Solutions offered through QLXcbsolution. With lazy constraints an
  // offer waits in `unvetted` until a MIPSOL call has seen it (offer_solution).
  std::vector<std::pair<double, std::vector<double>>> unvetted;
  bool vetting = false;
  bool offers_used = false;  // the engine takes offers (HiGHS) or ignores them
  // Accepted, waiting to be passed in.
  std::vector<double> offered;
  double offered_obj = 0.0;
  bool offered_pending = false;
  std::vector<double> user_best;  // best accepted offer (kept to the end)
  double user_best_obj = 0.0;
  bool have_user_best = false;

  const Store &store() const { return *src; }
  // The parameters that the solve in progress runs with: the pass's own
  // (pass_params) or the model's.
  const ParamValues &params() const { return pass_params ? *pass_params : m->env()->params; }
  // Seconds left before a time limit ends the solve in progress: the
  // model's, or the pass's own where that ends first; infinite for none.
  // The one question every engine and step of the run asks of the clock.
  double time_left() const { return seconds_until(end()); }
  // Whether that time is used up.
  bool time_up() const { return end() != Clock::time_point::max() && clock_now() >= end(); }
  // Where the solve in progress must end (max(): no limit), for the
  // watches and the engines that take a time point.
  Clock::time_point end() const { return earlier(st->deadline.end, pass_end); }
  // Seconds since the run (the engine's call) started: its Runtime.
  double elapsed() const { return seconds_since(t0); }
  bool on_caller() const { return std::this_thread::get_id() == tid; }
  bool better(double a, double b) const { return sm.sense > 0 ? a < b : a > b; }
  bool limit_reached() const { return solcnt >= solution_limit; }
  bool stop_requested() const {
    return st->terminate.load(std::memory_order_relaxed) != 0 || stop_status != 0 || user_stop ||
           restart;
  }
};

// callbacks.cpp
// The call registered under `cbdata`, or nullptr when it is NULL or stale.
CbCall *find_call(void *cbdata);
// The model whose run handed out `cbdata` (also after the call), or nullptr
// for data that never came from this library.
QLXmodel *model_of_call(void *cbdata);
void flush_log(Run &r);  // delivers queued lines and a trailing fragment
void flush_log_queue(Run &r);  // delivers the lines other threads queued
// A fragment of an engine's log, assembled into lines: complete lines are
// delivered (log and MESSAGE callbacks) on the calling thread, fragments
// from other threads are queued as lines of their own until it passes by.
// An `error` fragment's line is kept as the run's last error.
void route_log(Run &r, const char *message, bool error = false);
// A whole line of the library's own during a run (a hand-on, a verdict on
// an answer): after the engine's pending fragment, to the log and to
// MESSAGE callbacks, as the engine's lines go.
void log_run_line(Run &r, const std::string &line);
// The same for a line written between engines' runs (the driver's choice of
// engine, hand-ons, scenario headings), where no run is open: the model's
// log, then the user callback at MESSAGE with `t0` as the start of Runtime
// and `done` the engines' effort so far (the callback's WORK). A nonzero
// callback result asks the solve to stop, as QLXterminate does.
void log_solve_line(Model *m, SolveState &st, Model *user, std::chrono::steady_clock::time_point t0,
                    const std::string &line, const Effort &done = Effort{});
// POLLING calls of the user callback from a run's long steps that call no
// solver (the model's facts, the engines' estimates, the factors of a cone
// program, polishing), where no engine's progress calls come and the steps
// poll for stops (stop_poll.h: StopScope::on_poll(&SolvePolling::poll,
// &polling)): at most every kCallbackPeriod seconds, as the only calls the
// callback gets there. A nonzero result stops the run as terminate() does,
// and the poll that made the call answers it.
class SolvePolling {
 public:
  SolvePolling(Model *m, SolveState &st, Model *user, std::chrono::steady_clock::time_point t0);
  static void poll(void *self);

 private:
  std::unique_ptr<Run> r_;  // the calls' run (made at the first call)
  Model *m_, *user_;
  SolveState &st_;
  std::chrono::steady_clock::time_point t0_;
  double last_ = -1e9;
};
// Whether a periodic callback is due: at least `period` seconds since
// `last`, which is then set to now.
bool callback_due(Run &r, double &last, double period);
// Minimum seconds between two calls at the same periodic where code, and
// between two POLLING calls.
constexpr double kCallbackPeriod = 0.1;
constexpr double kPollPeriod = 1.0;
// Calls the user callback at `where` with `c` registered as its data; returns
// after the call. A nonzero result stops the run: no further callback calls,
// and the run ends INTERRUPTED whatever the solver reached (the callback
// may have missed adding lazy constraints, so no result is claimed proven).
void invoke_callback(Run &r, CbCall &c);
// An offered solution that is feasible for the model and the known lazy
// constraints: kept as the best offer (and passed to the solver) when it
// improves on the best one; with lazy constraints, on an engine that uses
// offers, it is first shown at MIPSOL, after the callback call that offered
// it returns.
void offer_solution(Run &r, double obj, std::vector<double> x);
// Whether a lazy constraint that the solver does not have yet (the pool)
// cuts off x: such a candidate is rejected and the solve restarted.
bool cut_by_pending_lazy(const Run &r, const double *x);
// Takes an accepted incumbent into the run's count (the MIP start and
// offered solutions included, candidates a lazy constraint rejects not);
// asks the run to stop with SOLUTION_LIMIT when SolutionLimit is reached.
void count_solution(Run &r, double obj, std::vector<double> x);
// act = A x over the store's rows (nc values), read from the row pool. Rows
// are sorted by variable, so each row sums its terms in increasing variable
// order, as a column-by-column product would; zero entries of x are skipped.
void row_activity(const Store &s, const double *x, std::vector<double> &act);
// Checks x (nv values) against the solver model and the store's rows:
// bounds, rows, quadratic constraints, integrality, lazy constraints. SOS
// and indicators kept for SCIP are left to SCIP's own check.
bool solution_feasible(const Run &r, const double *x);
double solution_objective(const Run &r, const double *x);
bool violates(const LinRow &row, const double *x, double tol);
// highs_complete.cpp: completes an offered solution whose free entries are
// infinite (is_inf): the given values are fixed and the rest is solved with
// bounded effort (by a helper HiGHS instance that gets the matrix made
// afresh from the store), whichever engine runs.
bool complete_solution(Run &r, const double *given, std::vector<double> &x);
// The solution x again with its integer columns fixed at their rounded
// values and the continuous ones solved anew (an LP), so that rows with
// big-M coefficients on integers hold within the feasibility tolerance
// rather than within big-M times the integrality tolerance. False (x
// unchanged) when x satisfies the rows already or that LP has no solution.
bool polish_on_integers(Run &r, std::vector<double> &x, double &obj);

// Whether x satisfies every known lazy constraint (added and pooled).
bool satisfies_lazy(const Run &r, const std::vector<double> &x, double tol);

// ---- what every adapter stores the same way (activity.cpp) -------------------------

// The solution x as the results' X, Slack and violations (measured on the
// store's rows, read from its pool). `act`, when given, holds the rows'
// activities at x already.
// Without `violations`, the violations are left as the caller measured them.
void store_primal(const Run &r, std::vector<double> x, Results &res, const std::vector<double> *act = nullptr,
                  bool violations = true);
// ObjBound and MIPGap of a branch-and-bound run from the engine's dual
// bound (NaN: none): infinite for a proven infeasible model, never worse
// than a proven optimum `obj`.
void store_mip_bound(const Run &r, Results &res, int status, bool have, double obj, double bound);

// a'x + x'Qx of quadratic constraint q at x.
double quadratic_activity(const QConstr &q, const double *x);
// How far x breaks quadratic row q (<= 0 where it holds), and the largest
// such violation of the store's quadratic rows (0 where all hold), their
// activities summed exactly (ExactSum): where a row's terms are large and
// cancel (an ellipsoid written out around a centre far from the origin),
// a plain sum's rounding is a unit in the last place of its largest terms,
// which is no violation of the row. For the engines' own tests of a point;
// `terms`, when given, gets the magnitudes of the row's terms at x summed.
double quadratic_row_violation(const QConstr &q, const double *x, double *terms = nullptr);
double quadratic_violation(const Store &s, const double *x);
// whether x (finite) holds the copy's bounds (a semi column also
// at 0), rows and quadratic rows within tol relative to each side (at
// least 1).
bool holds_within(const Run &r, const std::vector<double> &x, double tol);
// the largest and summed violations of the bounds,
// integrality and rows (act = the rows' activities) by the solution x.
void measure_violations(const SolverModel &sm, const std::vector<double> &x,
                        const std::vector<double> &act, Results &res);
// the results of a run on a reformulated copy, cut to
// the model's own columns and rows.
void to_user_sizes(const Run &r, Results &res);
}  // namespace qlx
