// The interior-point adapter: continuous models with convex quadratic
// constraints (PSD rows and second-order cones, engine.cpp) and a linear or
// convex quadratic objective, solved by Ipopt through SCIP's NLP solver
// interface, which the SCIP library we load already contains. One SCIP
// instance per thread, kept between runs (Instance), holding only that
// interface and the expression handlers the rows need, and the problem of
// its last run, which the next run on the thread empties and fills again,
// or solves as it is when it is the same; no branch-and-bound.
//
// The problem: the columns with their bounds, the linear rows, each
// quadratic row as its linear part plus a sum of squares and products of
// the columns (a second-order cone in a perspective form, convex and
// smooth: cone_expr), and the objective, negated when maximising (the
// interface minimises). A quadratic row given as such a sum is one whose
// Hessian SCIP's expression interpreter computes once, not at each
// iteration. Ipopt reads one options file, ours (IpoptOptionsFile), when
// the problem is made.
//
// Outcome (Ipopt's solution and termination status -> ours): an optimum
// 2 (a local optimum of a convex model is global); time limit 9; iteration
// limit 7 (when BarIterLimit or IterationLimit is set); objective limit
// (BestObjStop) 15; interrupted 11; out of memory 17; a solution is kept
// with these when it is feasible. Anything else (local infeasibility,
// divergence, numerical trouble, the default iteration limit) proves
// nothing, so the model goes to SCIP's branch-and-bound (scip_adapter.cpp),
// which proves infeasibility and unboundedness where it can within
// kFallbackNodes nodes; TimeLimit covers both.
//
// Duals, with the signs of the LP path: minimising, c - A'Pi - sum QCPi
// grad q(x) = RC; maximising, the same with the maximised objective's c.
// Ipopt's multipliers lambda (of g(x) in [l, u], Lagrangian f + lambda'g)
// and z_L, z_U of the bounds give Pi = -lambda, RC = z_L - z_U minimising,
// and Pi = lambda, RC = z_U - z_L maximising (f is then the negated
// objective). They are reported with QCPDual 1 only, as the parameter says.
//
// Parameters: FeasibilityTol, OptimalityTol and BarQCPConvTol (Ipopt's
// feasibility, optimality and convergence tolerances), TimeLimit (what is
// left of it), BarIterLimit and IterationLimit (the smaller is Ipopt's
// iteration limit), BestObjStop. Ipopt prints its iteration lines into our
// message handler whatever OutputFlag says: each is the run's progress
// (Work, WorkLimit, BARRIER callbacks, stops); they reach the log only with
// OutputFlag 1, never stdout, and its error lines reach the log through
// SCIP's error printer. terminate() and Ctrl-C reach Ipopt through SCIP's
// interrupt flag, which the message handler sets at Ipopt's next iteration
// line (Ipopt checks the flag right after printing it).
#include <cxxabi.h>
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <thread>

#include "core/services.h"
#include "solve/analysis/epigraph.h"
#include "solve/ipopt/cost.h"
#include "solve/libs/scip_api.h"
#include "solve/proofs/certificate.h"
#include "solve/proofs/check.h"
#include "solve/proofs/polish.h"
#include "solve/proofs/qcp_proofs.h"
#include "solve/proofs/qp_finish.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/console.h"
#include "solve/run/pace.h"
#include "solve/run/run.h"
#include "solve/run/terminate.h"
#include "solve/scip_run/scip_run.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"

namespace qlx {
namespace {

constexpr double kScipInf = 1e20;  // SCIP's infinity
// Ipopt's iteration summary: one line per iteration, also the run's
// progress hook (on_iteration), so it is printed whatever OutputFlag says.
constexpr int kPrintLevel = 5;
constexpr double kBarrierPeriod = 0.1;  // seconds between two BARRIER callback calls
constexpr int kMaxRounds = 3;      // solves of one model while it is not accurate enough
constexpr double kFinestTol = 1e-12;
constexpr int kDefaultBarIterLimit = 1000;
// The branch-and-bound that takes what Ipopt does not prove settles it at
// its root or within a few nodes when it can (unbounded models, those with
// a ray Ipopt runs along); on a convex model where it cannot, it branched
// without end on unbounded columns, its tree growing without bound. It
// stops at this many nodes (NUMERIC, or SUBOPTIMAL with a solution).
constexpr long long kFallbackNodes = 1000;

double to_scip(double v) { return std::max(-kScipInf, std::min(kScipInf, v)); }

const ScipApi *g_api = nullptr;  // for SCIP's callbacks, which get only SCIP's handles

// A quadratic row given to Ipopt in cone form (cone_expr), and its
// linear part there.
struct NlpConeRow {
  bool cone = false;
  ConeForm form{};
  double eps = 0.0;  // how far inside the cone the row is held (cone_expr)
  std::vector<int> lind;
  std::vector<double> lval;
};

struct NlpRun;

// The SCIP instance of a thread's Ipopt runs, kept between them: creating
// one with its plugins and freeing it was a large share of a small model's
// solve (bench/RESULTS.md). A run takes it when no other run on the thread has
// it (a run started from a callback of another gets one of its own), gives
// it back, and drops it when a SCIP call failed.
//
// The last run's problem is kept with it (a SCIP problem, which expressions
// need, and the NLP problem with its Ipopt application), and the next run
// empties it and fills it again: a new Ipopt application registers its few
// hundred options and sets its linear solver up anew, a large share of a
// small model's solve. A run that failed or was interrupted frees it
// (SCIP's interrupt flag lasts until its problem is freed). A run of the
// very same problem again (a model solved again unchanged, or with
// parameters changed other than FeasibilityTol and PSDTol, which shape it)
// solves it as it is: the expressions keep their compiled derivative code
// and the constant Hessians of quadratic rows, which on a model with dense
// quadratic rows is most of a solve. A large problem is not kept: its
// memory would stay with the thread, and the set-up saved is small beside
// its solve.
constexpr size_t kMaxKeptSize = 200000;  // numbers it is made from (problem_key)
struct Instance {
  const ScipApi *a = nullptr;
  ScipHandle *scip = nullptr;
  ScipNlpi *nlpi = nullptr;
  bool busy = false;
  ScipNlpiProb *prob = nullptr;  // the kept problem, or none
  int nvars = 0, ncons = 0;      // its columns and rows
  std::vector<double> key;       // what it was made from (problem_key)
  ~Instance() {
    if (!scip || busy) return;
    if (prob) a->SCIPfreeNlpiProblem(scip, nlpi, &prob);
    a->SCIPfree(&scip);
  }
};
thread_local Instance t_instance;
// The run whose Ipopt prints on this thread, for the message handler of
// the kept instance.
thread_local NlpRun *t_run = nullptr;

struct NlpRun {
  Run r;
  std::vector<NlpConeRow> cones;  // one per quadratic row
  double eps = 0.0;            // the cone rows' margin, per unit of sqrt(coef) (cone_expr)
  const ScipApi *a = nullptr;
  ScipHandle *scip = nullptr;
  ScipNlpi *nlpi = nullptr;
  ScipNlpiProb *prob = nullptr;
  std::vector<ScipExpr *> exprs;  // our references, released once the problem holds its own
  std::vector<ScipExpr *> column; // one index expression per column, made on first use
  // Columns y = L'x of factored quadratics (factor_terms), after the
  // model's, and their rows y_k - L_k'x = 0, given to the problem with
  // add_factor_rows; the results read the model's columns and rows only.
  int ncols = 0, cols_added = 0;
  int rows_added = 0;
  int held_vars = 0, held_rows = 0;  // what the kept problem held when this run took it
  // What this run's problem and the kept one are made from (problem_key);
  // none for a problem too large to keep.
  std::vector<double> key, held_key;
  // The last optimum of a solve that was then resumed with finer
  // tolerances: its point, multipliers and objective, which the run
  // reports should the resumed solve fail or stop.
  struct Kept {
    bool have = false;
    std::vector<double> x, dual, lb, ub;
  } last_opt;
  // Rows y_k - L_k'x = fac_side[k] of factored quadratics (factor_terms),
  // with their columns y_k after the model's; given to the problem with
  // add_factor_rows.
  std::vector<std::vector<int>> fac_ind;
  std::vector<std::vector<double>> fac_val;
  std::vector<double> fac_side;
  // Rows q_g(x) - z_g <= 0 (>= 0 for a '>' row) of quadratics split into
  // parts (split_terms), with their columns z_g after the model's; given
  // to the problem with add_split_rows.
  struct SplitRow {
    double lhs, rhs;
    int z;
    double coef;  // of z_g
    ScipExpr *expr;
  };
  std::vector<SplitRow> split_rows;
  // Per quadratic row, the epigraph column the objective bears
  // (analysis/epigraph.h): the row goes to Ipopt without sides or terms, its
  // column fixed at 0, and the point and multipliers are completed after
  // each solve (complete_epigraphs).
  std::vector<EpigraphRow> epi;
  std::vector<std::vector<int>> main_ind;     // linear parts of rows whose
  std::vector<std::vector<double>> main_val;  // quadratic was split
  std::string failed_call;
  int failed_rc = 0;     // its return code
  bool solving = false;  // Ipopt runs (messages come also while SCIP frees)
  double iter_at = -1.0;  // when Ipopt's last iteration line came (Run::elapsed)
  double longest = 0.0;   // the longest of this run's iterations so far (seconds)
  // When the run began building its problem (Run::elapsed), while its
  // set-up is still to be measured (-1: measured, or not to be: a kept
  // problem solved again skips the build its estimate counts).
  double setup_from = -1.0;
  std::string line;      // Ipopt's output since its last complete line
  int done_iters = 0;    // iterations of the finished solves of this model
  int limit_iters = 0;   // the iteration limit of the whole run (BarIterLimit, IterationLimit)
  bool kept = false;      // scip is the thread's kept instance
  bool have_prob = false; // scip holds a problem (this run's, or the kept one it took)
  bool interrupted = false;  // SCIP's interrupt flag was set
  bool build_stopped = false;  // a stop or TimeLimit came while the problem was built
  bool routed = false;    // t_run is this run; outer_run was there before
  NlpRun *outer_run = nullptr;

  ~NlpRun() { close(); }
  void release_exprs() {
    for (ScipExpr *&e : exprs)
      if (e) a->SCIPreleaseExpr(scip, &e);
    for (ScipExpr *&e : column)
      if (e) a->SCIPreleaseExpr(scip, &e);
    exprs.clear();
    column.clear();
  }
  void close() {
    if (scip) {
      release_exprs();
      if (kept && prob && failed_call.empty() && !interrupted && !key.empty()) {
        t_instance.prob = prob;  // kept for the thread's next run
        t_instance.nvars = cols_added;
        t_instance.ncons = rows_added;
        t_instance.key = std::move(key);
        t_instance.busy = false;
      } else {
        if (prob) a->SCIPfreeNlpiProblem(scip, nlpi, &prob);
        bool clean = failed_call.empty() && (!have_prob || a->SCIPfreeProb(scip) == kScipOkay);
        if (kept && clean) {
          t_instance.busy = false;
        } else {
          if (kept) t_instance = Instance{};  // dropped: the next run makes a new one
          a->SCIPfree(&scip);
        }
      }
      prob = nullptr;
      have_prob = false;
      scip = nullptr;
      kept = false;
    }
    if (routed) t_run = outer_run, routed = false;
  }
};

#define QLX_NLP_CALL(nr, fn, ...)                  \
  do {                                             \
    ScipRetcode rc_ = (nr).a->fn(__VA_ARGS__);     \
    if (rc_ != kScipOkay) {                        \
      (nr).failed_call = #fn;                      \
      (nr).failed_rc = rc_;                        \
      return false;                                \
    }                                              \
  } while (0)

// The iteration number of a line of Ipopt's iteration summary ("  12r
// -1.2345678e+00 1.00e-02 ..."), or -1 for any other line.
int iteration_of(const std::string &line) {
  int iter = -1, n = 0;
  char mark = 0;
  double obj = 0.0, inf_pr = 0.0, inf_du = 0.0;
  if (std::sscanf(line.c_str(), "%d%n", &iter, &n) != 1 || iter < 0) return -1;
  const char *rest = line.c_str() + n;
  if (*rest == 'r') ++rest;  // an iteration of the restoration phase
  if (std::sscanf(rest, "%c %lf %lf %lf", &mark, &obj, &inf_pr, &inf_du) != 4 || mark != ' ') return -1;
  return iter;
}

// How far past the time limit an iteration begun may be expected to end.
constexpr double kIterationOverrun = 0.5;

// Ipopt's iteration `iter` of the solve in progress: the run's progress
// hook. Its iterations are barrier iterations for Work (note_effort) and
// for BARRIER callbacks.
void on_iteration(NlpRun &nr, int iter) {
  Run &r = nr.r;
  double bar = r.base_bar + nr.done_iters + iter;
  r.ipm_iters = iter;
  note_effort(r, Effort{r.base_iters, bar, r.base_nodes});
  double now = r.elapsed();
  // Ipopt looks at its time limit (max_wall_time, the time left when it
  // started) only between iterations, and nothing stops one under way: an
  // iteration that the time left cannot hold, taking as long as the
  // longest of this run's so far, is not begun (a 629-column QP with dense
  // rows on a loaded machine: iterations of 0.5-1.6 s, and the run returned
  // 1.5 s past TimeLimit 60; one of 42.6 s came after shorter ones, whose
  // last would have let it begin with 18.7 s left). The run ends at the
  // time limit with its point. Before the first, the cost model's estimate
  // of an iteration (cost.h: the estimate that passed Ipopt over where its
  // set-up and first iteration could not fit, at this process's pace)
  // stands in for it. Each measured step tells the process's pace
  // (run/pace.h), and so the estimates of later runs.
  const EngineCost *cost = r.cost;
  if (iter == 0 && nr.setup_from >= 0.0) {
    if (cost) note_pace(Pace::kIpoptSetup, cost->rated_first - cost->rated_iteration, now - nr.setup_from);
    nr.setup_from = -1.0;
  }
  if (iter > 0 && nr.iter_at >= 0.0) {
    const double took = now - nr.iter_at;
    if (cost) note_pace(Pace::kIpoptIteration, cost->rated_iteration, took);
    nr.longest = std::max(nr.longest, took);
  }
  const double step = nr.longest > 0.0 ? nr.longest : (cost ? cost->iteration_seconds : 0.0);
  nr.iter_at = now;
  if (step > 0.0 && !is_pos_inf(r.prm.time_limit) && r.stop_status == 0 &&
      now + step > r.prm.time_limit + kIterationOverrun)
    r.stop_status = QLX_TIME_LIMIT;
  if (r.cb && now - r.last_bar >= kBarrierPeriod) {
    r.last_bar = now;
    CbCall c;
    c.where = QLX_CB_BARRIER;
    c.bar_itrcnt = static_cast<int>(bar);
    invoke_callback(r, c);
  }
}

void on_message(ScipMsgHdlr *, FILE *, const char *msg) {
  NlpRun *nr = msg ? t_run : nullptr;
  if (!nr) return;
  Run &r = nr->r;
  // Nothing may unwind through the solver: a failure here stops the run.
  try {
    if (r.route_log) route_log(r, msg);
    if (nr->solving && r.on_caller()) {
      nr->line += msg;
      size_t nl;
      while ((nl = nr->line.find('\n')) != std::string::npos) {
        int iter = iteration_of(nr->line.substr(0, nl));
        nr->line.erase(0, nl + 1);
        if (iter >= 0) on_iteration(*nr, iter);
      }
    }
  } catch (abi::__forced_unwind &) {
    throw;
  } catch (...) {
    r.user_stop = true;
  }
  // A stop (a limit, a callback, terminate() from any thread, Ctrl-C) takes
  // effect at this iteration: Ipopt checks SCIP's interrupt flag right after
  // printing its line. No thread is needed to watch for stops from others.
  if (nr->solving && r.on_caller() && r.stop_requested()) {
    nr->interrupted = true;
    g_api->SCIPinterruptSolve(nr->scip);
  }
}

// ---- the problem -------------------------------------------------------------------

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

using Terms = std::map<std::pair<int, int>, double>;  // (i <= j) -> coefficient of x_i x_j

Terms merge_terms(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv,
                  double sign) {
  Terms terms;
  for (size_t k = 0; k < qv.size(); ++k) terms[{std::min(qi[k], qj[k]), std::max(qi[k], qj[k])}] += sign * qv[k];
  return terms;
}

// A dense convex quadratic x'Ax (A the symmetric matrix of sign * terms,
// over its m columns) as a sum of squares y'y of new columns y = L'x, with
// A = L L' (Cholesky with diagonal pivoting, r = rank(A) columns of L):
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
constexpr size_t kMaxFactorColumns = 400;

// Whether the run is to stop while its problem is built (terminate(),
// Ctrl-C, TimeLimit): the build then ends early, its problem is not kept
// for the thread's next run, and the run ends before Ipopt starts
// (nlp_optimize). Asked between rows and between a factor's pivots, which
// take seconds on dense quadratics of 2000 columns.
bool build_stop_due(NlpRun &nr) {
  const Run &r = nr.r;
  if (!nr.build_stopped &&
      (r.st->terminate.load() || (!is_pos_inf(r.prm.time_limit) && r.elapsed() >= r.prm.time_limit)))
    nr.build_stopped = nr.interrupted = true;
  return nr.build_stopped;
}

// Returns whether the terms were replaced by the factor's.
bool factor_terms(NlpRun &nr, Terms &terms, double sign, size_t max_columns = kMaxFactorColumns,
                  std::vector<int> *pivots = nullptr) {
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
  std::vector<char> done(m, 0);
  std::vector<std::vector<double>> factors;
  std::vector<int> pivot;
  for (size_t k = 0; k < m; ++k) {
    if (k % 64 == 63 && build_stop_due(nr)) return false;  // terms left as they are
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
  // What is left must be rounding only: a negative pivot beyond it means A
  // is not positive semi-definite after all.
  for (size_t i = 0; i < m; ++i)
    if (!done[i] && std::fabs(a[i * m + i]) > 1e-9 * top) return false;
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
// had to settle. False (the row as it is) where the quadratic is not
// factored, a_o is empty, or a_F is not in L's column space.
bool lift_epigraph(NlpRun &nr, const QConstr &c, double sign, Terms &terms, std::vector<int> &li,
                   std::vector<double> &lv, double &shift) {
  std::map<int, double> inside;
  std::vector<int> out_i;
  std::vector<double> out_v;
  std::set<int> qcols;
  for (const auto &t : terms) qcols.insert(t.first.first), qcols.insert(t.first.second);
  for (size_t t = 0; t < c.lind.size(); ++t) {
    if (qcols.count(c.lind[t])) inside[c.lind[t]] += sign * c.lval[t];
    else out_i.push_back(c.lind[t]), out_v.push_back(c.lval[t]);
  }
  if (out_i.empty()) return false;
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
  if (!std::isfinite(gg) || resid > 1e-12 * std::max({1.0, amax, lmax * std::sqrt(gg)})) {
    // Not in the factor's column space: the factor's columns and rows go.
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

// Empties the kept problem: the objective (which refers to the columns),
// then the rows and the columns.
bool clear_problem(NlpRun &nr) {
  QLX_NLP_CALL(nr, SCIPsetNlpiObjective, nr.scip, nr.nlpi, nr.prob, 0, nullptr, nullptr, nullptr, 0.0);
  std::vector<int> gone(static_cast<size_t>(std::max(nr.held_vars, nr.held_rows)), 1);
  if (nr.held_rows > 0) QLX_NLP_CALL(nr, SCIPdelNlpiConsSet, nr.scip, nr.nlpi, nr.prob, gone.data(), nr.held_rows);
  std::fill(gone.begin(), gone.end(), 1);
  if (nr.held_vars > 0) QLX_NLP_CALL(nr, SCIPdelNlpiVarSet, nr.scip, nr.nlpi, nr.prob, gone.data(), nr.held_vars);
  nr.held_vars = nr.held_rows = 0;
  return true;
}

// Ipopt's starting point, as the interface makes it for a new problem (0
// projected onto the bounds, moved by up to 0.01 at random, with the seed
// it gives a new problem), so that a run on the kept problem starts where
// a run on a new one would, whatever ran before it.
constexpr unsigned kStartSeed = 71;
constexpr double kStartPerturb = 0.01;
bool set_start(NlpRun &nr, const std::vector<double> &lo, const std::vector<double> &hi) {
  ScipRandom *gen = nullptr;
  QLX_NLP_CALL(nr, SCIPcreateRandom, nr.scip, &gen, kStartSeed, 1);
  std::vector<double> x(static_cast<size_t>(nr.cols_added));
  for (size_t j = 0; j < x.size(); ++j) {
    double l = j < lo.size() ? lo[j] : -kScipInf, u = j < hi.size() ? hi[j] : kScipInf;
    double w = kStartPerturb * std::min(1.0, u - l);
    if (l > 0.0) x[j] = nr.a->SCIPrandomGetReal(gen, l, l + w);
    else if (u < 0.0) x[j] = nr.a->SCIPrandomGetReal(gen, u - w, u);
    else x[j] = nr.a->SCIPrandomGetReal(gen, std::max(l, -w), std::min(u, w));
  }
  nr.a->SCIPfreeRandom(nr.scip, &gen);
  QLX_NLP_CALL(nr, SCIPsetNlpiInitialGuess, nr.scip, nr.nlpi, nr.prob, x.data(), nullptr, nullptr, nullptr);
  return true;
}

// Whether quadratic row q is given to Ipopt as a cone (cone_expr), with its
// form and margin in cr: as the driver found it (ModelFacts).
void classify_row(const NlpRun &nr, size_t q, double psdtol, NlpConeRow &cr) {
  const ModelFacts *f = nr.r.facts;
  if (f && q < f->qcon_is_cone.size()) {
    cr.cone = f->qcon_is_cone[q] != 0;
    cr.form = f->qcon_cone[q];
  } else {
    cr.cone = cone_form(nr.r.store(), nr.r.store().qcons()[q], psdtol, &cr.form);
  }
  if (cr.cone) cr.eps = nr.eps * std::max(1.0, std::sqrt(cr.form.coef));
}

// The quadratic rows' cone forms (classify_row) and, among the others, the
// epigraph rows the objective bears (find_epigraphs, as the conic engine
// finds them); the columns' bounds as Ipopt gets them (an epigraph's column
// fixed at 0).
void classify_rows(NlpRun &nr, double psdtol, std::vector<double> &lo, std::vector<double> &hi) {
  const Store &s = nr.r.store();
  const SolverModel &sm = nr.r.sm;
  nr.cones.assign(s.qcons().size(), NlpConeRow{});
  std::vector<char> cone(s.qcons().size(), 0);
  for (size_t q = 0; q < s.qcons().size(); ++q) classify_row(nr, q, psdtol, nr.cones[q]), cone[q] = nr.cones[q].cone;
  const double sense = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<double> cost(static_cast<size_t>(sm.nv));
  for (int j = 0; j < sm.nv; ++j) cost[j] = sense * sm.cost[j];
  nr.epi = find_epigraphs(s, cost, cone);
  lo.resize(sm.nv), hi.resize(sm.nv);
  for (int j = 0; j < sm.nv; ++j) lo[j] = to_scip(sm.clo[j]), hi[j] = to_scip(sm.cup[j]);
  for (const EpigraphRow &e : nr.epi)
    if (e.col >= 0) lo[e.col] = hi[e.col] = 0.0;
}

// A point of Ipopt's problem (x: its columns; dual, zl, zu, where given:
// its rows' and bounds' multipliers) completed for the model: each epigraph
// column set to make its row tight, the row's multiplier c_t / beta (in
// Ipopt's signs for the row as written, minimising) and none on the column.
void complete_epigraphs(const NlpRun &nr, double *x, double *dual = nullptr, double *zl = nullptr,
                        double *zu = nullptr) {
  const Store &s = nr.r.store();
  for (size_t q = 0; q < nr.epi.size(); ++q) {
    const EpigraphRow &e = nr.epi[q];
    if (e.col < 0) continue;
    const QConstr &c = s.qcons()[q];
    x[e.col] = epigraph_value(c, e.col, x);
    if (dual) dual[nr.r.sm.nc + q] = (c.sense == '>' ? -1.0 : 1.0) * e.weight;
    if (zl) zl[e.col] = 0.0;
    if (zu) zu[e.col] = 0.0;
  }
}

// Everything build_problem makes the problem from, in one array: the same
// array, the same problem. None for a problem too large to keep (its size
// is counted first, so that a large model is not copied).
std::vector<double> problem_key(const NlpRun &nr, double psdtol) {
  const Store &s = nr.r.store();
  const SolverModel &sm = nr.r.sm;
  size_t size = 3 * static_cast<size_t>(sm.nv) + 4 * static_cast<size_t>(sm.nc) + 3 * s.qv().size() + 13;
  for (int i = 0; i < sm.nc && size <= kMaxKeptSize; ++i) size += 2 * static_cast<size_t>(s.row(i).len);
  for (const QConstr &c : s.qcons()) size += 7 + 2 * c.lind.size() + 3 * c.qval.size();
  if (size > kMaxKeptSize) return {};
  std::vector<double> k;
  k.reserve(size);
  auto add = [&k](const auto *v, size_t n) {
    k.push_back(static_cast<double>(n));
    for (size_t i = 0; i < n; ++i) k.push_back(static_cast<double>(v[i]));
  };
  auto vec = [&add](const auto &v) { add(v.data(), v.size()); };
  k.push_back(sm.sense > 0 ? 1.0 : -1.0);
  k.push_back(sm.offset);
  k.push_back(psdtol);
  k.push_back(nr.eps);
  vec(sm.clo), vec(sm.cup), vec(sm.cost), vec(sm.rlo), vec(sm.rup);
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    add(row.ind, static_cast<size_t>(row.len));
    add(row.val, static_cast<size_t>(row.len));
  }
  k.push_back(static_cast<double>(s.qcons().size()));
  for (const QConstr &c : s.qcons()) {
    k.push_back(c.sense);
    k.push_back(c.rhs);
    vec(c.lind), vec(c.lval), vec(c.qrow), vec(c.qcol), vec(c.qval);
  }
  vec(s.qi()), vec(s.qj()), vec(s.qv());
  assert(k.size() == size);
  return k;
}

// A new NLP problem, whose Ipopt application reads our options
// (IpoptOptionsFile) from a file that is gone again once it is made
// (without one, Ipopt's defaults).
bool create_nlp_problem(NlpRun &nr) {
  IpoptOptionsFile options;
  const bool file = !options.path().empty();
  if (file) QLX_NLP_CALL(nr, SCIPsetStringParam, nr.scip, "nlpi/ipopt/optfile", options.path().c_str());
  bool made = nr.a->SCIPcreateNlpiProblem(nr.scip, nr.nlpi, &nr.prob, "model") == kScipOkay;
  bool reset = true;
  if (file) reset = nr.a->SCIPsetStringParam(nr.scip, "nlpi/ipopt/optfile", "") == kScipOkay;
  if (!made || !reset) nr.failed_call = made ? "SCIPsetStringParam" : "SCIPcreateNlpiProblem";
  return made && reset;
}

// Ipopt refuses a problem with more equality rows than free columns ("too
// few degrees of freedom"), even where some of them follow from the others
// (equalities that fix the point, and one more). Where there are more, the
// equality rows that are combinations of earlier ones over the free columns
// (to 1e-9 of the row's size: Gram-Schmidt over at most kMaxRankColumns
// columns) are given to Ipopt without sides; their multipliers are then 0
// and the others' take their part. The answer check measures every row as
// the user wrote it, so a row that follows from others in its terms but not
// in its right-hand side (an infeasible model) passes no answer.
constexpr int kMaxRankColumns = 2000;
std::vector<char> implied_equalities(const Store &s, const SolverModel &sm) {
  std::vector<int> pos(static_cast<size_t>(sm.nv), -1);
  int nfree = 0, neq = 0;
  for (int j = 0; j < sm.nv; ++j)
    if (sm.clo[j] != sm.cup[j]) pos[j] = nfree++;
  for (int i = 0; i < sm.nc; ++i) neq += sm.rlo[i] == sm.rup[i];
  if (neq <= nfree || nfree > kMaxRankColumns) return {};
  std::vector<char> implied(static_cast<size_t>(sm.nc), 0);
  std::vector<std::vector<double>> basis;  // orthonormal, over the free columns
  auto norm = [](const std::vector<double> &v) {
    double n = 0.0;
    for (double e : v) n += e * e;
    return std::sqrt(n);
  };
  for (int i = 0; i < sm.nc; ++i) {
    if (sm.rlo[i] != sm.rup[i]) continue;
    std::vector<double> v(static_cast<size_t>(nfree), 0.0);
    RowView row = s.row(i);
    for (int k = 0; k < row.len; ++k)
      if (pos[row.ind[k]] >= 0) v[pos[row.ind[k]]] += row.val[k];
    double before = norm(v);
    for (int pass = 0; pass < 2; ++pass)  // twice: orthogonal to rounding
      for (const std::vector<double> &b : basis) {
        double dot = 0.0;
        for (int j = 0; j < nfree; ++j) dot += b[j] * v[j];
        for (int j = 0; j < nfree; ++j) v[j] -= dot * b[j];
      }
    double after = norm(v);
    if (after <= 1e-9 * before || static_cast<int>(basis.size()) == nfree) {
      implied[i] = 1;
      continue;
    }
    for (double &e : v) e /= after;
    basis.push_back(std::move(v));
  }
  return implied;
}

// Objectives factored (build_problem): at least this many terms (a dense
// quadratic over about 450 columns), at most this many columns (beyond, the
// factorisation, cubic in the columns, costs more than it saves).
constexpr size_t kFactorObjectiveTerms = kNlpFactoredTerms, kMaxFactorObjectiveColumns = kNlpFactoredObjectiveColumns;
// A plain quadratic row as large (a dense ellipsoid of 450 columns and
// more) is factored the same way: its Hessian through the interpreter took
// 6 s an iteration at 1200 columns and 390 s for the first at 2000, beyond
// any TimeLimit, against 2.8 and 12 s with the factor's rows (a dense ball,
// bench/RESULTS.md). Larger dense rows are not proven convex (facts) and do
// not come here.
constexpr size_t kFactorRowTerms = kNlpFactoredTerms, kMaxFactorRowColumns = kNlpFactoredRowColumns;

bool build_problem(NlpRun &nr) {
  const Store &s = nr.r.store();
  const SolverModel &sm = nr.r.sm;
  double psdtol = nr.r.m->env()->params.dval(pid().PSDTol);
  nr.key = problem_key(nr, psdtol);
  if (nr.prob && !nr.key.empty() && nr.key == nr.held_key) {
    // The kept problem is this one: solved again as it is, from the start
    // a new problem gets.
    std::vector<double> lo, hi;
    classify_rows(nr, psdtol, lo, hi);
    nr.ncols = nr.cols_added = nr.held_vars;
    nr.rows_added = nr.held_rows;
    // Ipopt's re-solve of a problem of the same structure keeps state of
    // the last solve (it took another iteration on a small model, and other
    // last bits): a change of no coefficients marks the structure changed,
    // so that Ipopt sets its own up anew, as for a new problem, while the
    // expressions keep their compiled derivatives.
    QLX_NLP_CALL(nr, SCIPchgNlpiLinearCoefs, nr.scip, nr.nlpi, nr.prob, -1, 0, nullptr, nullptr);
    nr.setup_from = -1.0;  // no build: its set-up is not the estimate's
    return set_start(nr, lo, hi);
  }
  if (nr.prob) {
    if (!clear_problem(nr)) return false;
  } else {
    // Expressions can be made only once a problem exists.
    QLX_NLP_CALL(nr, SCIPcreateProbBasic, nr.scip, "model");
    nr.have_prob = true;
    if (!create_nlp_problem(nr)) return false;
  }
  std::vector<double> lo, hi;
  classify_rows(nr, psdtol, lo, hi);
  QLX_NLP_CALL(nr, SCIPaddNlpiVars, nr.scip, nr.nlpi, nr.prob, sm.nv, lo.data(), hi.data(), nullptr);
  nr.column.assign(sm.nv, nullptr);
  nr.ncols = nr.cols_added = sm.nv;

  // Linear rows, then quadratic rows: the multipliers come back in this order.
  size_t nq = s.qcons().size(), n = static_cast<size_t>(sm.nc) + nq;
  std::vector<double> lhs(n), rhs(n);
  std::vector<int> nlin(n);
  std::vector<int *> ind(n);
  std::vector<double *> val(n);
  std::vector<ScipExpr *> quad(n, nullptr);
  std::vector<char> implied = implied_equalities(s, sm);
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    bool free_row = !implied.empty() && implied[i];
    lhs[i] = free_row ? -kScipInf : to_scip(sm.rlo[i]);
    rhs[i] = free_row ? kScipInf : to_scip(sm.rup[i]);
    nlin[i] = row.len;
    ind[i] = const_cast<int *>(row.ind);  // read only by the interface
    val[i] = const_cast<double *>(row.val);
  }
  for (size_t q = 0; q < nq; ++q) {
    if (build_stop_due(nr)) return true;
    const QConstr &c = s.qcons()[q];
    size_t i = static_cast<size_t>(sm.nc) + q;
    NlpConeRow &cr = nr.cones[q];
    if (nr.epi[q].col >= 0) {  // borne by the objective (below)
      lhs[i] = -kScipInf;
      rhs[i] = kScipInf;
      nlin[i] = 0;
      ind[i] = nullptr;
      val[i] = nullptr;
      continue;
    }
    if (cr.cone) {
      if (!cone_expr(nr, c, cr, &quad[i])) return false;
      lhs[i] = -kScipInf;
      rhs[i] = -cr.eps;
      nlin[i] = static_cast<int>(cr.lind.size());
      ind[i] = cr.lind.data();
      val[i] = cr.lval.data();
      continue;
    }
    lhs[i] = c.sense == '<' ? -kScipInf : c.rhs;
    rhs[i] = c.sense == '>' ? kScipInf : c.rhs;
    nlin[i] = static_cast<int>(c.lind.size());
    ind[i] = const_cast<int *>(c.lind.data());
    val[i] = const_cast<double *>(c.lval.data());
    Terms terms = merge_terms(c.qrow, c.qcol, c.qval, 1.0);
    std::vector<int> ei;
    std::vector<double> ev;
    double shift = 0.0;
    if (c.sense != '=' && lift_epigraph(nr, c, c.sense == '>' ? -1.0 : 1.0, terms, ei, ev, shift)) {
      lhs[i] = c.sense == '<' ? -kScipInf : c.rhs + shift;
      rhs[i] = c.sense == '>' ? kScipInf : c.rhs + shift;
      nlin[i] = static_cast<int>(ei.size());
      nr.main_ind.push_back(std::move(ei));
      nr.main_val.push_back(std::move(ev));
      ind[i] = nr.main_ind.back().data();
      val[i] = nr.main_val.back().data();
      if (!sum_expr(nr, terms, 0.0, &quad[i])) return false;
      continue;
    }
    // A large one as a sum of squares over its factor (kFactorRowTerms).
    if (c.sense != '=' && terms.size() >= kFactorRowTerms) {
      if (factor_terms(nr, terms, c.sense == '>' ? -1.0 : 1.0, kMaxFactorRowColumns)) {
        if (!sum_expr(nr, terms, 0.0, &quad[i])) return false;
        continue;
      }
    }
    std::vector<Terms> parts = split_terms(terms);
    if (parts.empty()) {
      if (!sum_expr(nr, terms, 0.0, &quad[i])) return false;
      continue;
    }
    // The row's linear part and the parts' columns: lin + sum z_g.
    std::vector<int> li(c.lind.begin(), c.lind.end());
    std::vector<double> lv(c.lval.begin(), c.lval.end());
    if (!add_parts(nr, parts, c.sense == '>', li, lv)) return false;
    nlin[i] = static_cast<int>(li.size());
    nr.main_ind.push_back(std::move(li));
    nr.main_val.push_back(std::move(lv));
    ind[i] = nr.main_ind.back().data();  // a moved vector keeps its buffer
    val[i] = nr.main_val.back().data();
  }
  if (build_stop_due(nr)) return true;
  if (!add_factor_columns(nr)) return false;
  if (n > 0)
    QLX_NLP_CALL(nr, SCIPaddNlpiConstraints, nr.scip, nr.nlpi, nr.prob, static_cast<int>(n), lhs.data(), rhs.data(),
                 nlin.data(), ind.data(), val.data(), quad.data(), nullptr);
  nr.rows_added += static_cast<int>(n);
  if (!add_factor_rows(nr) || !add_split_rows(nr)) return false;

  // The objective, minimised: negated when maximising.
  double sign = sm.sense > 0 ? 1.0 : -1.0;
  std::vector<double> cost(static_cast<size_t>(sm.nv));
  for (int j = 0; j < sm.nv; ++j) cost[j] = sign * sm.cost[j];
  double offset = sign * sm.offset;
  // An epigraph row's terms other than its column, oriented to <= and
  // weighted by c_t / beta, join the objective.
  Terms oterms = merge_terms(s.qi(), s.qj(), s.qv(), sign);
  for (size_t q = 0; q < nr.epi.size(); ++q) {
    const EpigraphRow &e = nr.epi[q];
    if (e.col < 0) continue;
    const QConstr &c = s.qcons()[q];
    const double w = (c.sense == '>' ? -1.0 : 1.0) * e.weight;
    for (const auto &[ij, v] : merge_terms(c.qrow, c.qcol, c.qval, w)) oterms[ij] += v;
    for (size_t t = 0; t < c.lind.size(); ++t)
      if (c.lind[t] != e.col) cost[c.lind[t]] += w * c.lval[t];
    offset -= w * c.rhs;
  }
  std::vector<int> oi;
  std::vector<double> ov;
  for (int j = 0; j < sm.nv; ++j)
    if (cost[j] != 0.0) oi.push_back(j), ov.push_back(cost[j]);
  ScipExpr *qobj = nullptr;
  // Not split (split_terms): Ipopt failed on the objective's parts as rows.
  // A large dense one is a sum of squares over its factor (factor_terms):
  // its Hessian from the expression interpreter costs about one sweep of
  // its m^2/2 terms per column, at every iteration, which no limit can stop;
  // the factor's rows cost Ipopt a linear system of the same size instead.
  // Below kFactorObjectiveTerms the Hessian is the cheaper (bench/RESULTS.md).
  if (build_stop_due(nr)) return true;
  if (oterms.size() >= kFactorObjectiveTerms) {
    factor_terms(nr, oterms, 1.0, kMaxFactorObjectiveColumns);
    if (build_stop_due(nr)) return true;
    if (!add_factor_columns(nr) || !add_factor_rows(nr)) return false;
  }
  if (!sum_expr(nr, oterms, 0.0, &qobj)) return false;
  QLX_NLP_CALL(nr, SCIPsetNlpiObjective, nr.scip, nr.nlpi, nr.prob, static_cast<int>(oi.size()),
               oi.empty() ? nullptr : oi.data(), ov.empty() ? nullptr : ov.data(), qobj, offset);
  nr.release_exprs();
  return set_start(nr, lo, hi);
}

bool open_new_instance(NlpRun &nr);

// A SCIP instance with our message handler, the Ipopt interface and the
// expression handlers of quadratic rows, the thread's kept one when it is
// free; nullptr nlpi when this SCIP build has no Ipopt.
bool open_instance(NlpRun &nr) {
  nr.outer_run = t_run;
  nr.routed = true;
  t_run = &nr;
  if (!t_instance.busy && t_instance.scip) {
    nr.scip = t_instance.scip;
    nr.nlpi = t_instance.nlpi;
    nr.kept = true;
    t_instance.busy = true;
    // The kept problem is this run's from here on: it gives it back, or frees it.
    nr.prob = t_instance.prob;
    nr.have_prob = nr.prob != nullptr;
    nr.held_vars = t_instance.nvars;
    nr.held_rows = t_instance.ncons;
    nr.held_key = std::move(t_instance.key);
    t_instance.prob = nullptr;
    QLX_NLP_CALL(nr, SCIPsetIntParam, nr.scip, "display/verblevel", nr.r.route_log ? 3 : 0);
    return true;
  }
  if (!open_new_instance(nr)) return false;
  if (!t_instance.busy) {
    t_instance.a = nr.a;  // there was none: it has no problem yet
    t_instance.scip = nr.scip;
    t_instance.nlpi = nr.nlpi;
    t_instance.busy = true;
    nr.kept = true;
  }
  return true;
}

bool open_new_instance(NlpRun &nr) {
  // The handler finds its run through t_run: the instance outlives runs.
  const char *failed = "";
  ScipRetcode rc = create_scip(nr.a, &nr.scip, on_message, nullptr, &failed);
  if (rc != kScipOkay) {
    nr.failed_call = failed;
    nr.failed_rc = rc;
    return false;
  }
  QLX_NLP_CALL(nr, SCIPsetBoolParam, nr.scip, "misc/catchctrlc", 0);
  QLX_NLP_CALL(nr, SCIPsetIntParam, nr.scip, "display/verblevel", nr.r.route_log ? 3 : 0);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrVaridx, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrSum, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrProduct, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrPow, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeNlpSolverIpopt, nr.scip);
  nr.nlpi = nr.a->SCIPfindNlpi(nr.scip, "ipopt");
  // Ipopt's lines come through the message handler, which takes its
  // iteration lines as the run's progress and passes them to the log only
  // with OutputFlag 1. Its error lines go through SCIP's error printer
  // (route_scip_errors), into the run's log as well.
  if (nr.nlpi) QLX_NLP_CALL(nr, SCIPsetIntParam, nr.scip, "nlpi/ipopt/print_level", kPrintLevel);
  // Ipopt's monotone barrier update rather than SCIP's choice, the adaptive
  // one: on these convex models it takes fewer iterations or cheaper ones
  // (the adaptive update solves extra linear systems at each iteration);
  // bench/conic.py.
  if (nr.nlpi) QLX_NLP_CALL(nr, SCIPsetStringParam, nr.scip, "nlpi/ipopt/mu_strategy", "monotone");
  return true;
}

// S(x) and L(x) of cone row q (cone_expr).
std::pair<double, double> cone_parts(const NlpRun &nr, size_t q, const double *x) {
  const QConstr &c = nr.r.store().qcons()[q];
  const ConeForm &f = nr.cones[q].form;
  double g = f.sign * (quadratic_activity(c, x) - c.rhs);  // S - L^2
  double L = f.i == f.j ? std::sqrt(f.coef) * x[f.i] : std::sqrt(f.coef) / 2 * (x[f.i] + x[f.j]);
  return {g + L * L, L};
}

// ---- the solve ----------------------------------------------------------------------

ScipNlpParam solve_params(const Run &r) {
  const ParamValues &p = r.m->env()->params;
  const ParamIds &id = pid();
  ScipNlpParam prm{};
  prm.lobjlimit = -DBL_MAX;
  double stop = p.dval(id.BestObjStop);
  if (is_finite(stop)) prm.lobjlimit = r.sm.sense > 0 ? stop : -stop;
  prm.feastol = p.dval(id.FeasibilityTol);
  // BarQCPConvTol bounds the relative duality gap, a sum of one
  // complementarity product per inequality and finite bound, while Ipopt's
  // tolerances bound each product: they are divided by the number of such
  // terms (at most 100, so the default goes no finer than Ipopt's own 1e-8).
  // The gap is checked after the solve (see nlp_optimize).
  double terms = static_cast<double>(r.sm.nc + r.store().qcons().size());
  for (int j = 0; j < r.sm.nv; ++j) terms += std::isfinite(r.sm.clo[j]) + std::isfinite(r.sm.cup[j]);
  // BarQCPConvTol 0 asks for the finest accuracy there is: Ipopt takes no
  // tolerance of 0 (it would keep its looser defaults instead).
  double conv = std::max(kFinestTol, p.dval(id.BarQCPConvTol) / std::min(100.0, std::max(1.0, terms)));
  prm.opttol = std::min(p.dval(id.OptimalityTol), conv);
  prm.solvertol = conv;
  double iters = std::min<double>(p.ival(id.BarIterLimit), p.dval(id.IterationLimit));
  prm.iterlimit = static_cast<int>(std::min<double>(iters, INT_MAX));  // of the whole run: see nlp_optimize
  prm.verblevel = 0;
  prm.fastfail = 0;  // run to convergence: a stop on slow progress would prove nothing
  prm.expectinfeas = 0;
  prm.warmstart = 0;
  prm.caller = "razidezu";
  return prm;
}

double time_left(const Run &r) {
  double limit = r.m->env()->params.dval(pid().TimeLimit);
  return is_pos_inf(limit) ? 1e20 : std::max(0.0, std::min(limit, 1e20) - r.elapsed());
}

// What separates Ipopt's solution of the minimised problem from its
// optimum, to first order: each multiplier times the distance of its row
// or bound from the side it holds (a slack there is duality gap, a
// violation is objective gained by leaving the feasible set).
double optimality_error(const NlpRun &nr, const double *x, const double *lambda, const double *zl,
                        const double *zu) {
  const Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  std::vector<double> act;
  row_activity(s, x, act);
  double err = 0.0;
  auto side = [&](double l, double a, double u, double y) {
    if (y > 0.0 && std::isfinite(u)) err += y * std::fabs(u - a);
    if (y < 0.0 && std::isfinite(l)) err -= y * std::fabs(a - l);
  };
  for (int i = 0; i < sm.nc; ++i) side(sm.rlo[i], act[i], sm.rup[i], lambda[i]);
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    if (nr.cones[q].cone) {
      auto [S, L] = cone_parts(nr, q, x);
      double eps = nr.cones[q].eps;
      side(-kInf, S / std::max(L + eps, eps) - L, -eps, lambda[sm.nc + q]);
      continue;
    }
    double a = quadratic_activity(c, x);
    side(c.sense == '<' ? -kInf : c.rhs, a, c.sense == '>' ? kInf : c.rhs, lambda[sm.nc + q]);
  }
  for (int j = 0; j < sm.nv; ++j) {
    if (std::isfinite(sm.clo[j])) err += std::fabs(zl[j]) * std::fabs(x[j] - sm.clo[j]);
    if (std::isfinite(sm.cup[j])) err += std::fabs(zu[j]) * std::fabs(sm.cup[j] - x[j]);
  }
  return err;
}

// Whether the user limits the iterations: the default limit (1000) is far
// beyond what Ipopt needs on a convex model, so reaching it is no limit
// the user asked for but a sign of trouble, which SCIP then settles.
bool iteration_limit_set(const ParamValues &p) {
  return p.ival(pid().BarIterLimit) != kDefaultBarIterLimit || !is_pos_inf(p.dval(pid().IterationLimit));
}

const char *termination_text(int term, int sol) {
  switch (term) {
    case kNlpIterLimit: return "no convergence within 1000 iterations";
    case kNlpNumericError: return "numerical trouble";
    case kNlpEvalError: return "an evaluation error";
    case kNlpLicenseError: case kNlpOther: return "a solver error";
  }
  switch (sol) {
    case kNlpLocInfeasible: case kNlpGlobInfeasible: return "the model looks infeasible";
    case kNlpUnbounded: return "the iterates diverge";
    case kNlpFeasible: return "a feasible point without proof of optimality";
  }
  return "no solution";
}

// The largest violation of the quadratic rows, as the user wrote them, by x.
double quadratic_violation(const Store &s, const double *x) {
  double v = 0.0;
  for (const QConstr &q : s.qcons()) {
    double a = quadratic_activity(q, x);
    if (q.sense != '>') v = std::max(v, a - q.rhs);
    if (q.sense != '<') v = std::max(v, q.rhs - a);
  }
  return v;
}

// The largest violation of bounds, rows and quadratic rows by x, with the
// rows' activities in act.
double max_violation(const Run &r, const std::vector<double> &x, const std::vector<double> &act, Results &res) {
  measure_violations(r.sm, x, act, res);
  return std::max({res.boundvio, res.constrvio, quadratic_violation(r.store(), x.data())});
}

}  // namespace

namespace {

// How Ipopt's last solve ended.
struct NlpOutcome {
  ScipRetcode src = kScipOkay;
  int sol = kNlpSolUnknown, term = kNlpInterrupt;
  // A resumed solve that reached its own cap (kResumeIters) without an
  // optimum: no limit of the user's, the optimum before it stands.
  bool resume_capped = false;
  bool optimum() const { return term == kNlpOkay && (sol == kNlpGlobOpt || sol == kNlpLocOpt); }
};

// The iterations a resumed solve may take: as many as the first solve took,
// at least kResumeIters. From an optimum a warm start at finer tolerances
// takes one or two on most models (the generator's and the suite's QCPs);
// on chains of third differences, where Ipopt's optimum is that of its
// rows relaxed by 1e-8 (Ipopt's own bound relaxation) and the optimum of
// the rows as written has multipliers of 1e5 to 1e8, the first solve took
// 160-260 iterations and the resumed one 670-790, at 20000 columns ending
// at the 1000-iteration limit without an optimum (22 s). A warm start that
// falls into Ipopt's restoration phase needs more than a retrace: on a
// convex QCQP of 3600 columns, 2780 equalities and 900 rows of two squares
// (QPLIB_3088, a flat optimal face) the first solve took 43, the second
// resume 13 in restoration and 61 in all to the optimum at 1e-11, which a
// floor of 50 cut off (SUBOPTIMAL, 2e-8 above the optimum). The chains'
// first solves take more than this floor, so their cap is unchanged.
constexpr int kResumeIters = 100;

// Solves the problem, resumed from where it stopped with tolerances scaled
// down by what is missing while an optimum's objective may be further than
// BarQCPConvTol (relative) from the true one, or it breaks a quadratic row
// as the user wrote it by more than FeasibilityTol (a cone's perspective
// form measures its violation in L, not in L^2). The limits cover all the
// solves of the model: each starts with what the earlier ones left.
NlpOutcome solve_rounds(NlpRun &nr, double tighten) {
  Run &r = nr.r;
  const ParamValues &p = r.m->env()->params;
  NlpOutcome out;
  ScipNlpParam prm = solve_params(r);
  if (tighten < 1.0) {
    prm.feastol = std::max(kFinestTol, prm.feastol * tighten);
    prm.opttol = std::max(kFinestTol, prm.opttol * tighten);
    prm.solvertol = std::max(kFinestTol, prm.solvertol * tighten);
  }
  nr.limit_iters = prm.iterlimit;
  double conv = p.dval(pid().BarQCPConvTol) * std::min(1.0, tighten), feastol = r.prm.feastol * std::min(1.0, tighten);
  int first_iters = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    if (note_effort(r, Effort{r.base_iters, r.base_bar + nr.done_iters, r.base_nodes}) || r.stop_requested()) {
      out.term = kNlpInterrupt;
      break;
    }
    prm.timelimit = time_left(r);
    prm.iterlimit = nr.limit_iters - nr.done_iters;
    if (prm.timelimit <= 0.0 || prm.iterlimit <= 0) {
      out.term = prm.timelimit <= 0.0 ? kNlpTimeLimit : kNlpIterLimit;
      break;
    }
    const int resume_cap = std::max(kResumeIters, first_iters);
    const bool capped = round > 0 && resume_cap < prm.iterlimit;
    if (capped) prm.iterlimit = resume_cap;
    nr.solving = true;
    nr.line.clear();
    out.src = nr.a->SCIPsolveNlpiParam(nr.scip, nr.nlpi, nr.prob, prm);
    nr.solving = false;
    if (out.src != kScipOkay) break;
    out.sol = nr.a->SCIPgetNlpiSolstat(nr.scip, nr.nlpi, nr.prob);
    out.term = nr.a->SCIPgetNlpiTermstat(nr.scip, nr.nlpi, nr.prob);
    ScipNlpStatistics stats{};
    if (nr.a->SCIPgetNlpiStatistics(nr.scip, nr.nlpi, nr.prob, &stats) == kScipOkay) {
      nr.done_iters += stats.niterations;
      if (round == 0) first_iters = stats.niterations;
    }
    if (capped && out.term == kNlpIterLimit && !out.optimum()) out.resume_capped = true;
    if (!out.optimum()) break;
    double *px = nullptr, *py = nullptr, *pl = nullptr, *pu = nullptr, obj = 0.0;
    if (nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &px, &py, &pl, &pu, &obj) != kScipOkay || !px ||
        !py || !pl || !pu)
      break;
    std::vector<double> xs(px, px + nr.ncols), ys(py, py + nr.rows_added), ls(pl, pl + nr.ncols),
        us(pu, pu + nr.ncols);
    complete_epigraphs(nr, xs.data(), ys.data(), ls.data(), us.data());
    px = xs.data(), py = ys.data(), pl = ls.data(), pu = us.data();
    double target = conv * std::max(1.0, std::fabs(obj));
    double err = optimality_error(nr, px, py, pl, pu);
    double vio = quadratic_violation(r.store(), px);
    bool tighten_opt = err > target && prm.opttol > kFinestTol;
    bool tighten_feas = vio > feastol && prm.feastol > kFinestTol;
    if (!tighten_opt && !tighten_feas) break;
    if (tighten_opt) {
      double scale = std::max(0.01, 0.5 * target / err);
      prm.opttol = std::max(kFinestTol, prm.opttol * scale);
      prm.solvertol = std::max(kFinestTol, prm.solvertol * scale);
      prm.feastol = std::max(kFinestTol, std::min(prm.feastol, prm.solvertol));
    }
    if (tighten_feas) prm.feastol = std::max(kFinestTol, prm.feastol * std::max(0.01, 0.5 * feastol / vio));
    prm.warmstart = 1;
    nr.last_opt.have = true;
    nr.last_opt.x.assign(px, px + nr.ncols);
    nr.last_opt.lb.assign(pl, pl + nr.ncols);
    nr.last_opt.ub.assign(pu, pu + nr.ncols);
    nr.last_opt.dual.assign(py, py + nr.rows_added);
  }
  flush_log(r);
  // A solve that failed (an exception inside Ipopt, no memory) leaves its
  // problem and instance to no later run.
  if (out.src != kScipOkay) {
    nr.failed_call = "SCIPsolveNlpiParam";
    out.term = kNlpOther;
  } else if (r.st->terminate.load() && out.term == kNlpOkay && !out.optimum()) {
    out.term = kNlpInterrupt;
  }
  return out;
}

// Our status for how Ipopt ended; 0 where it proves nothing (the model is
// then handed on to branch-and-bound).
int nlp_status(const Run &r, const NlpOutcome &o) {
  const ParamValues &p = r.m->env()->params;
  int status = 0;
  if (o.optimum()) status = QLX_OPTIMAL;
  else if (r.stop_status) status = r.stop_status;  // WorkLimit
  else if (o.term == kNlpTimeLimit) status = QLX_TIME_LIMIT;
  else if (o.term == kNlpIterLimit && iteration_limit_set(p) && !o.resume_capped) status = QLX_ITERATION_LIMIT;
  else if (o.term == kNlpObjLimit) status = QLX_USER_OBJ_LIMIT;
  else if (o.term == kNlpInterrupt) status = QLX_INTERRUPTED;
  else if (o.term == kNlpOutOfMemory) status = QLX_MEM_LIMIT;
  if (r.user_stop) status = QLX_INTERRUPTED;
  return status;
}

// Pi, QCPi and RC from Ipopt's multipliers (file comment), kept for the
// answer check; reported (have_duals) with QCPDual 1 only.
void read_duals(const NlpRun &nr, const double *px, const double *pdual, const double *plb, const double *pub,
                Results &res) {
  const Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  double sign = sm.sense > 0 ? -1.0 : 1.0;
  res.pi.resize(sm.nc);
  for (int i = 0; i < sm.nc; ++i) res.pi[i] = sign * pdual[i];
  // A cone row's multiplier is that of its perspective form: on the row,
  // its gradient is that of S - L^2 divided by L + eps (cone_expr), and
  // S - L^2 is the user's row oriented to <=.
  res.qcpi.resize(s.qcons().size());
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    double y = pdual[sm.nc + q];
    if (nr.cones[q].cone)
      y *= nr.cones[q].form.sign / std::max(cone_parts(nr, q, px).second + nr.cones[q].eps, nr.cones[q].eps);
    res.qcpi[q] = sign * y;
  }
  res.rc.resize(sm.nv);
  for (int j = 0; j < sm.nv; ++j) res.rc[j] = -sign * (plb[j] - pub[j]);
  if (!s.qcons().empty() && r.m->env()->params.ival(pid().QCPDual) == 0)
    res.no_duals = "dual values of a model with quadratic constraints need QCPDual set to 1";
  else
    res.have_duals = true;
}

// The solution of Ipopt's last solve as the run's results: an optimum is
// Ipopt's to vouch for (the driver checks it on the model); a point where
// a limit stopped it is kept only when it is feasible. After a resumed solve
// with finer tolerances that did not end at an optimum, the optimum before
// it is the point (also of a limit or stop whose own point breaks the
// model); after a failed one it is kept either way, and makes the run
// NUMERIC when it breaks the model. Returns the status, CUTOFF for a
// solution no better than Cutoff.
int read_results(NlpRun &nr, const NlpOutcome &o, int status, Results &res) {
  Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  double tol = r.prm.feastol;
  double *px = nullptr, *pdual = nullptr, *plb = nullptr, *pub = nullptr;
  double nlp_obj = 0.0;
  bool from_kept = nr.last_opt.have && !o.optimum();
  bool failed_resume = from_kept && status == QLX_SUBOPTIMAL;
  auto use_kept = [&] {
    px = nr.last_opt.x.data();
    pdual = nr.last_opt.dual.data();
    plb = nr.last_opt.lb.data();
    pub = nr.last_opt.ub.data();
  };
  if (failed_resume) use_kept();
  else if (o.src != kScipOkay || o.sol == kNlpSolUnknown ||
           nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &px, &pdual, &plb, &pub, &nlp_obj) != kScipOkay)
    px = nullptr;
  // A resumed solve that a limit or stop ended before it had a point of its
  // own leaves the optimum before it.
  if (!px && from_kept) use_kept();
  if (!px) return status;
  // The point and multipliers completed for the epigraph rows, on copies.
  std::vector<double> cx, cdual, clb, cub;
  auto complete = [&] {
    if (std::none_of(nr.epi.begin(), nr.epi.end(), [](const EpigraphRow &e) { return e.col >= 0; })) return;
    cx.assign(px, px + nr.ncols), px = cx.data();
    if (pdual && plb && pub) {
      cdual.assign(pdual, pdual + nr.rows_added), pdual = cdual.data();
      clb.assign(plb, plb + nr.ncols), plb = clb.data();
      cub.assign(pub, pub + nr.ncols), pub = cub.data();
    }
    complete_epigraphs(nr, px, pdual, plb, pub);
  };
  complete();
  std::vector<double> x, act;
  auto measure = [&] {
    x.assign(px, px + sm.nv);
    row_activity(s, x.data(), act);
    return max_violation(r, x, act, res);
  };
  double vio = measure();
  // The resumed solve's point gives way to the optimum before it where it
  // breaks the model, or where that optimum also holds on the model and is
  // better (measured on copies): a stop keeps the best point of the run.
  if (from_kept && !failed_resume && px != nr.last_opt.x.data()) {
    bool use = vio > tol;
    if (!use) {
      std::vector<double> kx(nr.last_opt.x), kd(nr.last_opt.dual), kl(nr.last_opt.lb), ku(nr.last_opt.ub), kact;
      complete_epigraphs(nr, kx.data(), kd.data(), kl.data(), ku.data());
      kx.resize(sm.nv);
      row_activity(s, kx.data(), kact);
      Results scratch;
      use = max_violation(r, kx, kact, scratch) <= tol && r.better(objective_at(r, kx), objective_at(r, x));
    }
    if (use) {
      use_kept();
      complete();
      vio = measure();
    }
  }
  bool optimum = status == QLX_OPTIMAL;
  if (!optimum && vio > tol && !failed_resume) return status;
  if (failed_resume && vio > tol) status = QLX_NUMERIC;
  double obj = objective_at(r, x);
  if (is_finite(r.prm.cutoff) && r.better(r.prm.cutoff, obj))
    return status == QLX_OPTIMAL ? QLX_CUTOFF : status;  // no better than Cutoff: not wanted
  res.objval = obj;
  res.objnval.assign(1, obj);
  if (optimum) {
    res.have_bound = true;
    res.objbound = obj;
    if (pdual && plb && pub) read_duals(nr, px, pdual, plb, pub, res);
  }
  res.pool.push_back(x);
  res.pool_obj.push_back(obj);
  store_primal(r, std::move(x), res, &act);
  // Ipopt stops at its tolerance, and a cone's perspective form moves the
  // optimum by about eps: its optimum is polished, and the polished answer
  // kept where it passes the answer check.
  if (optimum && status == QLX_OPTIMAL) {
    std::vector<char> cone(s.qcons().size(), 0);
    for (size_t q = 0; q < cone.size(); ++q) cone[q] = nr.cones[q].cone;
    polish_checked(r, cone, res);
    // A QP's optimum finished on its face (qp_finish.h): on a flat optimal
    // face Ipopt's point may lie far out along it, its objective a sum of
    // large terms that cancel; the finish reports the face's point nearest
    // the origin, where it passes the answer check.
    if (s.qcons().empty() && !finish_checked(r, res, 0.0) &&
        inf_norm(res.x) > kFarOutFace * model_point_size(r.sm)) {
      // Far out on a flat face, where the finish did not settle: the
      // objective is a sum of large terms that cancel, and the check's
      // residuals at the model's scale do not show how far below the
      // optimum the point lies (a 700-column QP: |X| 1.5e7, ObjVal 1.7e-4
      // below the optimum, passed). Not proven: SUBOPTIMAL, which the
      // run's end may still finish and prove (seam/outcome.cpp).
      char size[32];
      std::snprintf(size, sizeof size, "%.3g", inf_norm(res.x));
      log_run_line(r, (std::string("Ipopt's optimum lies far out on a flat optimal face (|X| ") + size +
                            ") and its face's finish did not settle: not proven optimal\n").c_str());
      status = QLX_SUBOPTIMAL;
      res.have_bound = false;
    }
  }
  return status;
}

// ---- proofs where Ipopt finds no optimum (proofs/qcp_proofs.h) ----

// The scale a quadratic row's violation is measured in: its right-hand
// side, at least 1; a cone row's perspective form measures it in L.
double row_scale(const NlpRun &nr, size_t q) {
  return nr.cones[q].cone ? 1.0 : std::max(1.0, std::fabs(nr.r.store().qcons()[q].rhs));
}

// Phase 1: every quadratic row relaxed by s_q t (s_q its scale), the
// linear rows and bounds as they are, t >= -1 minimised, from `start`.
// Its optimum t* > 0 comes with multipliers of the quadratic rows whose
// Lagrangian bound shows the model infeasible; t* <= 0 with a point of the
// model. The problem is changed for good: it is not kept for the next run.
struct PhaseOne {
  bool solved = false;
  double t = 0.0;
  std::vector<double> x, lambda;
};

constexpr double kFarPoint = 1e6;
double far_from(const std::vector<double> &x) {
  double far = 0.0;
  for (double v : x) far = std::max(far, std::fabs(v));
  return far;
}
bool phase_one(NlpRun &nr, const std::vector<double> &start, PhaseOne &out) {
  Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  int tcol = nr.cols_added;
  double lo = -1.0, hi = kScipInf;
  nr.key.clear();
  QLX_NLP_CALL(nr, SCIPaddNlpiVars, nr.scip, nr.nlpi, nr.prob, 1, &lo, &hi, nullptr);
  ++nr.cols_added, ++nr.ncols;
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    double coef = nr.cones[q].cone || s.qcons()[q].sense != '>' ? -row_scale(nr, q) : row_scale(nr, q);
    QLX_NLP_CALL(nr, SCIPchgNlpiLinearCoefs, nr.scip, nr.nlpi, nr.prob, sm.nc + static_cast<int>(q), 1, &tcol, &coef);
  }
  double one = 1.0;
  QLX_NLP_CALL(nr, SCIPsetNlpiObjective, nr.scip, nr.nlpi, nr.prob, 1, &tcol, &one, nullptr, 0.0);
  // From Ipopt's last point, unless its iterates ran far out (phase 1
  // then ran out with them): else from 0 projected onto the bounds.
  std::vector<double> x0(static_cast<size_t>(nr.cols_added), 0.0);
  if (far_from(start) <= kFarPoint) std::copy_n(start.begin(), std::min(start.size(), static_cast<size_t>(tcol)), x0.begin());
  for (int j = 0; j < sm.nv; ++j) x0[j] = std::max(sm.clo[j], std::min(sm.cup[j], x0[j]));
  x0[tcol] = 1.0 + quadratic_violation(s, x0.data());
  QLX_NLP_CALL(nr, SCIPsetNlpiInitialGuess, nr.scip, nr.nlpi, nr.prob, x0.data(), nullptr, nullptr, nullptr);
  ScipNlpParam prm = solve_params(r);
  prm.lobjlimit = -DBL_MAX;
  prm.timelimit = time_left(r);
  // The iterations the user left, or without a limit of the user's a
  // budget of its own (the solve before may have used the default's all).
  prm.iterlimit = iteration_limit_set(r.m->env()->params) ? nr.limit_iters - nr.done_iters : kDefaultBarIterLimit;
  if (prm.timelimit <= 0.0 || prm.iterlimit <= 0 || r.stop_requested()) return true;
  nr.solving = true;
  nr.line.clear();
  ScipRetcode rc = nr.a->SCIPsolveNlpiParam(nr.scip, nr.nlpi, nr.prob, prm);
  nr.solving = false;
  flush_log(r);
  if (rc != kScipOkay) {
    nr.failed_call = "SCIPsolveNlpiParam";
    nr.failed_rc = rc;
    return false;
  }
  ScipNlpStatistics stats{};
  if (nr.a->SCIPgetNlpiStatistics(nr.scip, nr.nlpi, nr.prob, &stats) == kScipOkay) nr.done_iters += stats.niterations;
  NlpOutcome o;
  o.sol = nr.a->SCIPgetNlpiSolstat(nr.scip, nr.nlpi, nr.prob);
  o.term = nr.a->SCIPgetNlpiTermstat(nr.scip, nr.nlpi, nr.prob);
  double *px = nullptr, *py = nullptr, *pl = nullptr, *pu = nullptr, obj = 0.0;
  if (!o.optimum() ||
      nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &px, &py, &pl, &pu, &obj) != kScipOkay || !px || !py)
    return true;
  out.solved = true;
  out.t = px[tcol];
  out.x.assign(px, px + sm.nv);
  out.lambda.assign(py, py + sm.nc + s.qcons().size());
  return true;
}

// The weights of the quadratic rows in a Lagrangian bound from phase 1's
// multipliers (Lagrangian f + lambda'g: >= 0 on a row's upper side, <= 0
// on its lower one). A cone row enters by the linearisation at x* of its
// perspective form G(x) = S(x) / (L + eps) - L (cone_expr), convex where
// L > -eps: G <= L^2 / (L + eps) - L <= 0 wherever the user's row holds
// (S <= L^2, L >= 0), so its linearisation, below G, is <= 0 there too.
std::vector<RowTerm> bound_terms(const NlpRun &nr, const PhaseOne &p1) {
  const SolverModel &sm = nr.r.sm;
  const Store &s = nr.r.store();
  std::vector<RowTerm> rows(s.qcons().size());
  for (size_t q = 0; q < rows.size(); ++q) {
    const QConstr &c = s.qcons()[q];
    double lam = p1.lambda[static_cast<size_t>(sm.nc) + q];
    RowTerm &t = rows[q];
    t.weight = std::max(0.0, !nr.cones[q].cone && c.sense == '>' ? -lam : lam);
    if (!nr.cones[q].cone || t.weight == 0.0) continue;
    const NlpConeRow &cr = nr.cones[q];
    const ConeForm &f = cr.form;
    const double *x = p1.x.data();
    auto [S, L] = cone_parts(nr, q, x);
    double w = L + cr.eps;
    if (!(w > 0.0)) {
      t.weight = 0.0;  // outside the form's domain: the row stays out of the bound
      continue;
    }
    std::vector<double> dl(static_cast<size_t>(sm.nv), 0.0), g(static_cast<size_t>(sm.nv), 0.0);
    double root = std::sqrt(f.coef);
    if (f.i == f.j) dl[f.i] = root;
    else dl[f.i] = dl[f.j] = root / 2;
    // grad S = sign grad q + 2 L grad L; grad G = grad S / w - (S / w^2 + 1) grad L.
    add_quadratic_gradient(c, x, f.sign / w, g);
    for (int j = 0; j < sm.nv; ++j) g[j] += (2 * L / w - S / (w * w) - 1.0) * dl[j];
    double at0 = S / w - L;
    for (int j = 0; j < sm.nv; ++j) at0 -= g[j] * x[j];
    t.linear = true;
    t.lin = std::move(g);
    t.at0 = at0;
  }
  return rows;
}

// What proves the model infeasible or unbounded where Ipopt ended without
// an optimum: a point of the model (Ipopt's last, or phase 1's) with a
// recession ray is UNBOUNDED, a Lagrangian bound from phase 1 above the
// tolerance INFEASIBLE, a ray without a point INF_OR_UNBD; 0 when nothing
// is proven (or a SCIP call failed: nr.failed_call). `cert` gets the
// proof's certificate (the bound's as a Farkas certificate, the ray).
int prove_status(NlpRun &nr, const NlpOutcome &o, Certificate &cert) {
  Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  double feastol = r.prm.feastol;
  std::vector<double> last;
  double *px = nullptr, *py = nullptr, *pl = nullptr, *pu = nullptr, obj = 0.0;
  if (o.src == kScipOkay &&
      nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &px, &py, &pl, &pu, &obj) == kScipOkay && px)
    last.assign(px, px + nr.ncols);
  auto feasible = [&](const std::vector<double> &x) {
    if (x.size() < static_cast<size_t>(sm.nv)) return false;
    std::vector<double> xs(x.begin(), x.begin() + sm.nv), act;
    row_activity(s, xs.data(), act);
    Results scratch;
    return max_violation(r, xs, act, scratch) <= feastol;
  };
  bool point = feasible(last);
  std::vector<double> base;  // the point of the model, when it is phase 1's
  if (!point) {
    PhaseOne p1;
    if (!phase_one(nr, last, p1)) return 0;
    double bound = 0.0;
    if (p1.solved && p1.t > 0.0) {
      std::vector<RowTerm> rows = bound_terms(nr, p1);
      double weight = 0.0;
      for (size_t q = 0; q < rows.size(); ++q) weight += rows[q].weight * row_scale(nr, q);
      if (weight > 0.0 && lagrangian_bound_proves(s, sm, rows, 10 * feastol * weight, time_left(r), &bound, &cert)) {
        char line[160];
        std::snprintf(line, sizeof line, "Infeasible: the quadratic rows weighted by phase 1's multipliers are at least %.3g on the linear rows and bounds\n", bound / weight);
        log_run_line(r, line);
        return QLX_INFEASIBLE;
      }
    } else if (!p1.solved) {
      // Phase 1 keeps the linear rows and bounds: where they alone have no
      // point, an LP says so.
      if (lagrangian_bound_proves(s, sm, {}, 0.0, time_left(r), &bound, &cert)) {
        log_run_line(r, "Infeasible: the linear rows and bounds have no point in common\n");
        return QLX_INFEASIBLE;
      }
    }
    point = p1.solved && feasible(p1.x);
    if (point) base = p1.x;
  }
  std::vector<const ConeForm *> cones(s.qcons().size(), nullptr);
  for (size_t q = 0; q < cones.size(); ++q)
    if (nr.cones[q].cone) cones[q] = &nr.cones[q].form;
  std::vector<double> d;
  if (!recession_ray(s, sm, cones, time_left(r), d)) {
    // Ipopt's iterates ran far from a point of the model: the direction
    // they took, where it is a ray (a cone's operands may turn with its
    // bound, which the LP does not look for).
    if (base.empty() || last.size() < static_cast<size_t>(sm.nv) || !(far_from(last) > kFarPoint)) return 0;
    d.assign(last.begin(), last.begin() + sm.nv);
    for (int j = 0; j < sm.nv; ++j) d[j] -= base[j];
    if (!is_recession_ray(s, sm, d, cones)) return 0;
  }
  cert.ray = std::move(d);
  log_run_line(r, point ? "Unbounded: a point of the model and a recession ray along which the objective falls\n"
                             : "Infeasible or unbounded: a recession ray along which the objective falls, and no point of the model found\n");
  return point ? QLX_UNBOUNDED : QLX_INF_OR_UNBD;
}

}  // namespace

int nlp_optimize(const EngineCall &call) {
  Model *m = call.m;
  auto run = std::make_unique<NlpRun>();
  NlpRun &nr = *run;
  Run &r = nr.r;
  if (int rc = start_scip_run(r, call, nr.a)) return rc;
  g_api = nr.a;
  // Branch and bound after the interior point, whether Ipopt handed the
  // model on or its answer failed the check, stops at kFallbackNodes.
  if (call.outcome) call.outcome->node_cap = kFallbackNodes;
  // What the solving thread writes to the C++ streams, and SCIP's error
  // lines (Ipopt's among them), go into the run's log.
  auto console = std::make_unique<ConsoleCapture>(r);
  // What Ipopt cannot solve or prove goes on to the next engine (SCIP's
  // branch-and-bound), which counts on from Ipopt's effort.
  auto hand_on = [&] {
    console.reset();
    nr.close();
    if (call.outcome) {
      call.outcome->hand_on = true;
      call.outcome->effort = Effort{r.base_iters, r.base_bar + nr.done_iters, r.base_nodes};
    }
    return 0;
  };
  auto refused = [&] {
    flush_log(r);
    return scip_call_failed(m, nr.failed_call.c_str(), nr.failed_rc);
  };
  nr.setup_from = r.elapsed();
  if (!open_instance(nr)) return refused();
  if (!nr.nlpi) {
    log_run_line(r, "SCIP has no Ipopt here; solving with SCIP's branch-and-bound\n");
    return hand_on();
  }
  // Ten times Ipopt's relaxation of a bound at 0 (1e-8), a tenth of the
  // feasibility tolerance.
  nr.eps = std::max(1e-7, 0.1 * r.prm.feastol);
  if (!build_problem(nr)) return refused();

  Store &ms = m->s;
  // Building the problem takes seconds on large dense quadratics (their
  // expressions): a stop or a TimeLimit that came meanwhile ends the run
  // before Ipopt starts.
  if (build_stop_due(nr)) {
    bool stopped = r.st->terminate.load() != 0;
    nr.close();
    console->flush();
    Results res;
    res.ran = true;
    res.bariter = static_cast<int>(r.base_bar);
    res.itercount = r.base_iters;
    res.nodecount = r.base_nodes;
    ms.set_result(stopped ? QLX_INTERRUPTED : QLX_TIME_LIMIT, 0);
    finish_run(r, res);
    return 0;
  }
  ms.set_result(QLX_INPROGRESS, 0);
  NlpOutcome o;
  {
    SignalScope sig(call.st);
    o = solve_rounds(nr, call.tighten);
  }
  int status = nlp_status(r, o);
  // A resumed solve that did not end at an optimum leaves the one before
  // it as the run's point: with the status of a limit or stop that ended
  // it, else (a failure) SUBOPTIMAL, an optimum not as accurate as asked.
  if (nr.last_opt.have && !o.optimum() && status == 0) {
    status = QLX_SUBOPTIMAL;
    log_run_line(r, (std::string("Ipopt's resumed solve with finer tolerances ended without an optimum (") +
                        (o.resume_capped ? "none within as many iterations as the first solve took"
                                         : termination_text(o.term, o.sol)) +
                        "); the optimum before it is kept\n").c_str());
  }
  // The results' counts: Ipopt's iterations and what came before.
  auto run_counts = [&] {
    Results res;
    res.ran = true;
    res.mip = false;
    res.bariter = static_cast<int>(r.base_bar) + nr.done_iters;
    res.itercount = r.base_iters;
    res.nodecount = r.base_nodes;
    return res;
  };
  Certificate cert;
  if (status == 0) {
    // A failed SCIP call there proves nothing either (the instance is
    // then dropped with the problem).
    int proven = prove_status(nr, o, cert);
    if (proven) {
      Results res = run_counts();
      nr.close();
      console->flush();
      ms.set_result(proven, 0);
      keep_certificate(r, res, proven, std::move(cert));
      finish_run(r, res);
      return 0;
    }
  }
  if (status == 0) {
    // Nothing proven: branch-and-bound decides, within what is left of
    // the time limit.
    log_run_line(r, (std::string("Ipopt ended without a proven optimum (") + termination_text(o.term, o.sol) +
                        "); solving with SCIP's branch-and-bound\n").c_str());
    // Phase 1's certificate of rows that miss each other by less than the
    // tolerance goes with the model: SCIP's verdict of infeasibility takes it.
    if (call.outcome && !cert.y.empty()) call.outcome->farkas = std::move(cert);
    return hand_on();
  }
  Results res = run_counts();
  status = read_results(nr, o, status, res);
  nr.close();
  console->flush();
  ms.set_result(status, res.x.empty() ? 0 : 1);
  finish_run(r, res);
  return 0;
}

}  // namespace qlx
