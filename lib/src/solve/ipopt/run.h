// A run on Ipopt, through SCIP's NLP solver interface: the engine-neutral
// run state (run/run.h) beside the SCIP instance and NLP problem that solve
// it, and what the adapter's parts share: the thread's kept instance
// (instance.cpp), the message handler that reads Ipopt's iteration lines
// (callbacks.cpp), the problem and its expressions (problem.cpp,
// expressions.cpp), Ipopt's parameters (params.cpp), its answer read into
// the results (results.cpp) and the proofs where it finds no optimum
// (phase_one.cpp). The adapter (adapter.cpp) runs them in that order.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "solve/analysis/epigraph.h"
#include "solve/analysis/facts.h"
#include "solve/libs/scip_api.h"
#include "solve/proofs/certificate.h"
#include "solve/run/run.h"

namespace qlx {
struct StartDuals;
}

namespace qlx::ipopt {

constexpr double kScipInf = 1e20;  // SCIP's infinity
constexpr double kFinestTol = 1e-12;
constexpr int kDefaultBarIterLimit = 1000;

inline double to_scip(double v) { return std::max(-kScipInf, std::min(kScipInf, v)); }

// The table of the loaded library (one per process), for SCIP's callbacks,
// which get only SCIP's handles (callbacks.cpp).
extern const ScipApi *g_api;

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
extern thread_local Instance t_instance;
// The run whose Ipopt prints on this thread, for the message handler of
// the kept instance.
extern thread_local NlpRun *t_run;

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
  // The point the engine before this run left (EngineCall::start), or null.
  const std::vector<double> *start = nullptr;
  // The multipliers that engine had there (EngineCall::start_duals), or
  // null; `warm` where Ipopt was given them (set_start), with the point it
  // would have started from without them (cold_x) for a solve again
  // should the warm start end without an optimum.
  const StartDuals *start_duals = nullptr;
  bool warm = false;
  std::vector<double> cold_x;
  // Linear rows given to Ipopt without sides (implied_equalities), by the
  // model's row; empty where none.
  std::vector<char> free_rows;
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
  // When the solve under way began (Run::elapsed; -1 once its iteration 0
  // line came), and the longest time a solve of this run took from its
  // start to that line: Ipopt's initialisation, its first factorisation
  // among it, which a resumed solve makes again.
  double solve_from = -1.0;
  double init_took = 0.0;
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

using Terms = std::map<std::pair<int, int>, double>;  // (i <= j) -> coefficient of x_i x_j

// How Ipopt's last solve ended.
struct NlpOutcome {
  ScipRetcode src = kScipOkay;
  int sol = kNlpSolUnknown, term = kNlpInterrupt;
  // A resumed solve that reached its own cap (kResumeIters) without an
  // optimum: no limit of the user's, the optimum before it stands.
  bool resume_capped = false;
  bool optimum() const { return term == kNlpOkay && (sol == kNlpGlobOpt || sol == kNlpLocOpt); }
};

// ---- callbacks.cpp ------------------------------------------------------------------

// The seconds the run's next Ipopt iteration may take, from what its
// iterations have taken (callbacks.cpp).
double next_iteration_seconds(const NlpRun &nr);

// SCIP's message handler of the thread's instance: Ipopt's lines to the
// log, each iteration line the run's progress, a stop at the next one.
void on_message(ScipMsgHdlr *, FILE *, const char *msg);

// ---- instance.cpp -------------------------------------------------------------------

// A SCIP instance with our message handler, the Ipopt interface and the
// expression handlers of quadratic rows, the thread's kept one when it is
// free; nullptr nlpi when this SCIP build has no Ipopt.
bool open_instance(NlpRun &nr);

// ---- expressions.cpp ----------------------------------------------------------------

// sign times the terms qv x_qi x_qj, each pair once.
Terms merge_terms(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double sign);
// Whether the run is to stop while its problem is built.
bool build_stop_due(NlpRun &nr);
// A dense convex quadratic as a sum of squares over its factor: new
// columns and rows left in nr for add_factor_columns and add_factor_rows.
constexpr size_t kMaxFactorColumns = 400;
bool factor_terms(NlpRun &nr, Terms &terms, double sign, size_t max_columns = kMaxFactorColumns,
                  std::vector<int> *pivots = nullptr);
// An epigraph row's square completed over its factor's columns.
bool lift_epigraph(NlpRun &nr, const QConstr &c, double sign, Terms &terms, std::vector<int> &li,
                   std::vector<double> &lv, double &shift);
bool add_factor_columns(NlpRun &nr);
bool add_factor_rows(NlpRun &nr);
// A quadratic over many columns in parts, each a set of connected columns.
std::vector<Terms> split_terms(const Terms &terms);
// constant + the terms as one expression (nullptr: nothing to sum).
bool sum_expr(NlpRun &nr, const Terms &terms, double constant, ScipExpr **out);
bool add_parts(NlpRun &nr, const std::vector<Terms> &parts, bool lower, std::vector<int> &ind,
               std::vector<double> &val);
bool add_split_rows(NlpRun &nr);
// A cone row's perspective form.
bool cone_expr(NlpRun &nr, const QConstr &c, NlpConeRow &cr, ScipExpr **out);

// ---- problem.cpp --------------------------------------------------------------------

// The run's problem in its instance: the kept one solved again as it is
// where it is the same, else emptied (or made) and filled; a stop while it
// is built ends the build early (build_stop_due). False when a SCIP call
// failed (nr.failed_call).
bool build_problem(NlpRun &nr);
// A point of Ipopt's problem completed for the model's epigraph rows.
void complete_epigraphs(const NlpRun &nr, double *x, double *dual = nullptr, double *zl = nullptr,
                        double *zu = nullptr);

// ---- params.cpp ---------------------------------------------------------------------

// Ipopt's parameters from the model's (adapter.cpp's file comment).
ScipNlpParam solve_params(const Run &r);
// The run's time left (Run::time_left), in seconds (1e20 without a limit):
// Ipopt's max_wall_time and max_cpu_time.
double time_left(const Run &r);
// Whether the user limits the iterations.
bool iteration_limit_set(const ParamValues &p);

// ---- results.cpp --------------------------------------------------------------------

// S(x) and L(x) of cone row q (cone_expr).
std::pair<double, double> cone_parts(const NlpRun &nr, size_t q, const double *x);
// What separates Ipopt's point from its optimum, to first order.
double optimality_error(const NlpRun &nr, const double *x, const double *lambda, const double *zl,
                        const double *zu);
// The largest violation of bounds, rows and quadratic rows by x.
double max_violation(const Run &r, const std::vector<double> &x, const std::vector<double> &act, Results &res);
// Our status for how Ipopt ended; 0 where it proves nothing.
int nlp_status(const Run &r, const NlpOutcome &o);
// The solution of Ipopt's last solve as the run's results; the status.
int read_results(NlpRun &nr, const NlpOutcome &o, int status, Results &res);

// ---- phase_one.cpp ------------------------------------------------------------------

// What proves the model infeasible or unbounded where Ipopt ended without
// an optimum; 0 when nothing is proven.
int prove_status(NlpRun &nr, const NlpOutcome &o, Certificate &cert);

}  // namespace qlx::ipopt
