// A run on SCIP's branch-and-bound: the engine-neutral run state
// (run/run.h) beside the SCIP instance that solves it, and what the
// adapter's parts share: SCIP's callbacks of ours (callbacks.cpp), the
// problem built from the solver's copy (problem.cpp), SCIP's parameters
// (params.cpp), its answer read into the results (results.cpp), the look
// for unbounded pieces of a model with SOS kept as they are (pieces.cpp)
// and the check of a claim on a model with huge finite values
// (huge_claim.cpp). The adapter (adapter.cpp) runs them in that order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "solve/analysis/reform.h"
#include "solve/libs/scip_api.h"
#include "solve/run/run.h"
#include "solve/scip_run/scip_run.h"
#include "solve/seam/passes.h"

namespace qlx::scip {

constexpr double kScipInf = 1e20;  // SCIP's infinity

inline double to_scip(double v) { return std::max(-kScipInf, std::min(kScipInf, v)); }
inline double from_scip(double v) { return v >= kScipInf ? kInf : v <= -kScipInf ? -kInf : v; }

// SCIP's handling of finite bounds and sides from here up to its infinity
// is unreliable: min a x + b w such that x w >= c, x in [0, 100], w in
// [0, U] or [-U, U] (a, b, c drawn) ended "optimal" with a matching dual
// bound up to 25 % above the optimum in 2 of 24 cases at U = 3e17, 6 at
// 1e18, 18 at 3e18 and all 24 at 1e19 and 3e19, and none at 1e17 or below,
// nor at 1e20 (its infinity); small linear MIPs with a column in [-U, U],
// U from 1e16 to 1e20, in 8 of 300. Its claims on models with such values
// are checked (confirm_huge_claim).
constexpr double kHugeFinite = 1e15;
inline bool huge_finite(double v) { return std::fabs(v) >= kHugeFinite && std::fabs(v) < kScipInf; }

// A row that keeps an earlier level of several objectives: obj <= lim
// (minimising) or >= lim (maximising).
struct LevelRow {
  PassObjective obj;
  double lim;
};

// A part's row (ScipRun::part_row) that is the objective's.
constexpr size_t kObjectiveParts = SIZE_MAX;

struct ScipRun {
  Run r;
  const ScipApi *a = nullptr;
  ScipHandle *scip = nullptr;
  std::vector<ScipVar *> vars;  // the solver copy's columns
  std::vector<ScipVar *> epi;   // the epigraph columns of a quadratic objective
  // The columns of a long row of squares given in parts (add_squares_in_parts):
  // part k holds terms [part_from[2k], part_from[2k + 1]) of quadratic row
  // part_row[k] (of the objective where that is kObjectiveParts).
  std::vector<ScipVar *> parts;
  std::vector<size_t> part_row, part_from;
  // The spectral form of a dense non-convex quadratic objective
  // (spectral.cpp): column spec[i] is y_i = v_i'x with v_i row i of
  // spec_vec (one entry per column of spec_cols), spec_d[i] its eigenvalue;
  // spec_parts the columns of its squares' parts.
  std::vector<ScipVar *> spec, spec_parts;
  std::vector<int> spec_cols;
  std::vector<double> spec_d, spec_vec;
  ScipEventHdlr *events = nullptr;
  double last_mip = -1e9;
  bool failed = false;
  PassObjective obj;            // the objective solved: the model's, or a pass's
  std::vector<LevelRow> levels; // several objectives: the levels kept so far
  bool norm2 = false;           // a Norm 2 constraint kept as r = sqrt(sum x^2)
  bool sos1 = false;            // an SOS1 handed to SCIP as its own constraint
  bool sos2 = false;            // an SOS2 handed to SCIP as its own constraint
  bool no_heuristics = false;   // SCIP's primal heuristics off (solve_rounds, after one failed)
  // What the problem in the instance was built from (build_problem), to
  // build it again in a fresh instance.
  const ReformInfo *built_info = nullptr;
  const std::vector<double> *built_start = nullptr;
  std::vector<char> zero;       // columns held at 0 (the piece searched for a point, free_ray)
  // The whole value each column is moved by in SCIP's problem (empty: none;
  // problem.cpp, far_integer_shift): SCIP's value of a column is the
  // model's less this.
  std::vector<double> shift;
  long long node_cap = 0;       // the call's cap on nodes (EngineCall)
  bool capped = false;          // the cap, not NodeLimit, is SCIP's node limit
  bool relaxed = false;         // bounds and sides of kHugeFinite or more left out (confirm_huge_claim)
  // Our options for the NLPs SCIP hands Ipopt (its sub-NLP heuristic), read
  // whenever it makes one: the file lives as long as the run (the
  // destructor frees the instance before its members go).
  IpoptOptionsFile ipopt_options;
  // The copies of SCIP that its heuristics solve sub-problems in (the
  // sub-NLP heuristic's, which runs Ipopt in one), each from its transform
  // to the end of it (callbacks.cpp): neither SCIP nor Ipopt in a copy
  // looks at the run's instance, so a stop from another thread interrupts
  // them too (interrupt_scip), and once stopped each copy made or solved
  // after is interrupted as it starts.
  struct Copy {
    ScipHandle *scip;
    int pos;  // its catch of presolve rounds
  };
  struct Copies {
    std::mutex mu;
    std::vector<Copy> list;
    std::atomic<bool> stopped{false};
    bool held = false;  // the instance's time limit set to 0 (callbacks.cpp, hold_copies)
  } copies;

  ~ScipRun() { close(); }
  // Frees the instance (each pass of several objectives has its own).
  void close() {
    if (!scip) return;
    for (std::vector<ScipVar *> *list : {&vars, &epi, &parts, &spec, &spec_parts}) {
      for (ScipVar *&v : *list)
        if (v) a->SCIPreleaseVar(scip, &v);
      list->clear();
    }
    part_row.clear();
    part_from.clear();
    a->SCIPfree(&scip);
    scip = nullptr;
  }
  // Lets go of an instance that a C++ exception from inside SCIP (its
  // symmetry detection's failed allocation, std::bad_alloc) left midway:
  // its C frames were unwound without their clean-up, and freeing it ran
  // that step again on the half-built data and crashed the process. It is
  // never called again; its memory stays taken for the process's life.
  void abandon() {
    for (std::vector<ScipVar *> *list : {&vars, &epi, &parts, &spec, &spec_parts}) list->clear();
    part_row.clear();
    part_from.clear();
    scip = nullptr;
  }
};

// A failed SCIP call: the run ends with an error in the model's terms.
int call_failed(ScipRun &sr, const char *what, ScipRetcode rc);

#define QLX_SCIP_CALL(sr, fn, ...)                                     \
  do {                                                                 \
    ScipRetcode rc_ = (sr).a->fn(__VA_ARGS__);                         \
    if (rc_ != kScipOkay) return call_failed((sr), #fn, rc_);          \
  } while (0)

// ---- callbacks.cpp ------------------------------------------------------------------

// The table of the loaded library (one per process), for SCIP's callbacks,
// which get only SCIP's handles.
extern const ScipApi *g_api;
// SCIP's lines into the run's log (and MESSAGE callbacks).
void on_message(ScipMsgHdlr *h, FILE *, const char *msg);
// The event handler: progress, incumbents (MIPSOL), stops.
ScipRetcode on_event(ScipHandle *scip, ScipEventHdlr *h, ScipEvent *e, void *);
// The heuristic that passes solutions offered by the callback to SCIP.
ScipRetcode offer_heuristic(ScipHandle *scip, ScipHeur *heur, unsigned int, ScipBool, int *result);
// Asks SCIP to stop as soon as it looks (CallWatch's stop): the run's
// instance and the copies its heuristics solve in. False while the run's
// instance cannot take the request yet (request_scip_stop): the watcher
// asks again.
bool interrupt_scip(void *arg);
// The copy callback of the run's event handler: a copy of SCIP made by one
// of its heuristics gets an event handler of ours that keeps it on the
// run's list of copies (ScipRun::copies) while it is transformed.
ScipRetcode copy_events(ScipHandle *target, ScipEventHdlr *h);
// Interrupts the run's copies of SCIP, and each made or solved later.
void interrupt_copies(ScipRun &sr);
// The copy's columns in SCIP's solution sol.
std::vector<double> solution_values(ScipRun &sr, ScipSol *sol);
// The values of x (the copy's columns) in sol, with the columns the
// problem adds.
void set_solution_values(ScipRun &sr, ScipSol *sol, const std::vector<double> &x);
// The infinite objective of no solution (primal) or no bound.
double sense_inf(const Run &r, bool primal);
// The run's effort so far, as Work counts it.
Effort effort(const ScipRun &sr);

// ---- problem.cpp --------------------------------------------------------------------

// The problem with objective sr.obj and the rows of sr.levels; `start` (a
// pass's) replaces the model's MIP start when given.
int build_problem(ScipRun &sr, const ReformInfo &info, const std::vector<double> *start);
// Adds the pooled lazy constraints to the problem (and, for a new
// instance, those added to an earlier one).
int add_lazy_rows(ScipRun &sr, bool pool_only = false);

// ---- spectral.cpp -------------------------------------------------------------------

// The objective's row sum_i d_i (v_i'x)^2 - t (lo, hi) in the spectral form
// where the objective o is dense and not convex, or convex with many
// products; `used` false (nothing added) where the products stay.
int add_spectral_objective(ScipRun &sr, const PassObjective &o, ScipVar *t, double lo, double hi, bool &used);
// The products from which a convex objective takes the spectral form (0:
// the library's own number), for the test suite.
void set_scip_convex_products(double products);
// The spectral columns' values at x (the copy's columns) in sol.
void set_spectral_values(ScipRun &sr, ScipSol *sol, const std::vector<double> &x);

// ---- params.cpp ---------------------------------------------------------------------

// SCIP's parameters from the model's.
int apply_scip_params(ScipRun &sr);
// SCIP's memory limit in MB.
double scip_memory_mb(const ParamValues &p);

// ---- adapter.cpp --------------------------------------------------------------------

// A fresh SCIP instance with our message and event handlers and the run's
// parameters.
int open_instance(ScipRun &sr);
// One solve of the problem as it stands, resumed with the lazy rows added
// while a lazy constraint rejects a candidate.
int solve_rounds(ScipRun &sr);

// ---- results.cpp --------------------------------------------------------------------

// Our status for SCIP's.
int map_status(const Run &r, int status, bool have, bool cutoff);
// The first bound or side of the model that `huge` picks, named with its
// value for the log; empty when none.
std::string side_named(const Run &r, bool (*huge)(double));
// SCIP's answer as the run's results, and the status as the model's.
void read_results(ScipRun &sr, Results &res, bool branch_and_bound);
// A search that failed (an error, no memory; the model's error text set)
// after it accepted points: the best of them that every lazy row keeps
// and that holds on the model as the run's results, SUBOPTIMAL, the
// failure in the log. Only the run's own copies of the points are read,
// never the failed instance. False (nothing changed) where none holds.
bool keep_found_on_failure(ScipRun &sr, Results &res);

// ---- pieces.cpp, huge_claim.cpp -----------------------------------------------------

// A model with SOS kept as they are shown UNBOUNDED on one of its pieces
// before the search: 1 settled, 0 not, -rc a failed call.
int settle_pieces(ScipRun &sr, const ReformInfo &info, Results &res);
// SCIP's OPTIMAL on a model with huge finite values, checked.
int confirm_huge_claim(ScipRun &sr, const ReformInfo &info, Results &res);

}  // namespace qlx::scip
