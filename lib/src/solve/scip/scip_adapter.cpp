// QLXoptimize on SCIP, for the models the engine choice sends there
// (engine.cpp, ENGINES.md): the solver's copy of the model (the model's own
// store, or its reformulated copy with SOS and indicators kept as they are
// where no finite big-M exists) becomes a SCIP problem: columns with their
// bounds, costs and integrality; linear rows; quadratic rows as quadratic
// expressions; a quadratic objective moved into an epigraph row
// (min c'x + t with x'Qx <= t); SOS1/SOS2 and indicator constraints as
// SCIP's own. One SCIP instance per call, on the calling thread.
//
// SCIP's messages go through a message handler of ours into the run's log
// (and MESSAGE callbacks); nothing reaches stdout. An event handler raises
// MIPSOL for each new incumbent and MIP for progress, and interrupts SCIP
// when the run's stop flag (QLXterminate, Ctrl-C) is set or a lazy
// constraint added at MIPSOL cuts off the candidate: the run then resumes
// from the original problem with the lazy rows added, as the HiGHS path does.
// A heuristic of ours passes solutions offered by the callback to SCIP.
// Several objectives are solved pass by pass (seam/passes.cpp), each pass on an
// instance of its own.
//
// Status mapping (SCIP -> ours): optimal and gap limit 2; infeasible 3 (6
// with a Cutoff, which SCIP applies as an objective limit); unbounded 5;
// infeasible or unbounded 4; node and stall node limits 8; time limit 9;
// memory limit 17; solution limits 10; primal and dual limits
// (BestObjStop, BestBdStop) 15; interrupted 11 (16 or 7 when the library
// stopped the run for WorkLimit or IterationLimit, work.h); anything else
// 13 with a solution, else 12.
#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "core/services.h"
#include "solve/libs/scip_api.h"
#include "solve/proofs/certificate.h"
#include "solve/proofs/polish.h"
#include "solve/proofs/qp_finish.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/console.h"
#include "solve/run/run.h"
#include "solve/run/terminate.h"
#include "solve/run/work.h"
#include "solve/scip_run/scip_run.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"
#include "solve/seam/passes.h"
#include "store/validate.h"

namespace qlx {
namespace {

constexpr double kScipInf = 1e20;  // SCIP's infinity
constexpr double kScipSumEpsilon = 1e-6;  // SCIP's default numerics/sumepsilon
constexpr double kScipEpsilon = 1e-9;     // SCIP's default numerics/epsilon
constexpr int kMaxRestarts = 10000;
// A side within this of SCIP's point (relative to its size) starts in the
// face its continuous QP's answer is finished on: SCIP meets sides to its
// feasibility tolerance.
constexpr double kScipFaceNear = 1e-6;
constexpr double kPeriod = 0.1;   // seconds between two MIP callbacks
constexpr int kOfferPriority = 1000000;  // offered solutions go in before SCIP's own heuristics run

double to_scip(double v) { return std::max(-kScipInf, std::min(kScipInf, v)); }
double from_scip(double v) { return v >= kScipInf ? kInf : v <= -kScipInf ? -kInf : v; }

// SCIP's handling of finite bounds and sides from here up to its infinity
// is unreliable: min a x + b w such that x w >= c, x in [0, 100], w in
// [0, U] or [-U, U] (a, b, c drawn) ended "optimal" with a matching dual
// bound up to 25 % above the optimum in 2 of 24 cases at U = 3e17, 6 at
// 1e18, 18 at 3e18 and all 24 at 1e19 and 3e19, and none at 1e17 or below,
// nor at 1e20 (its infinity); small linear MIPs with a column in [-U, U],
// U from 1e16 to 1e20, in 8 of 300. Its claims on models with such values
// are checked (confirm_huge_claim).
constexpr double kHugeFinite = 1e15;
bool huge_finite(double v) { return std::fabs(v) >= kHugeFinite && std::fabs(v) < kScipInf; }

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
  ScipEventHdlr *events = nullptr;
  double last_mip = -1e9;
  bool failed = false;
  PassObjective obj;            // the objective solved: the model's, or a pass's
  std::vector<LevelRow> levels; // several objectives: the levels kept so far
  bool norm2 = false;           // a Norm 2 constraint kept as r = sqrt(sum x^2)
  bool sos2 = false;            // an SOS2 handed to SCIP as its own constraint
  bool no_heuristics = false;   // SCIP's primal heuristics off (solve_rounds, after one failed)
  // What the problem in the instance was built from (build_problem), to
  // build it again in a fresh instance.
  const ReformInfo *built_info = nullptr;
  const std::vector<double> *built_start = nullptr;
  std::vector<char> zero;       // columns held at 0 (the piece searched for a point, free_ray)
  long long node_cap = 0;       // the call's cap on nodes (EngineCall)
  bool capped = false;          // the cap, not NodeLimit, is SCIP's node limit
  bool relaxed = false;         // bounds and sides of kHugeFinite or more left out (confirm_huge_claim)
  // Our options for the NLPs SCIP hands Ipopt (its sub-NLP heuristic), read
  // whenever it makes one: the file lives as long as the run (the
  // destructor frees the instance before its members go).
  IpoptOptionsFile ipopt_options;

  ~ScipRun() { close(); }
  // Frees the instance (each pass of several objectives has its own).
  void close() {
    if (!scip) return;
    for (std::vector<ScipVar *> *list : {&vars, &epi, &parts}) {
      for (ScipVar *&v : *list)
        if (v) a->SCIPreleaseVar(scip, &v);
      list->clear();
    }
    part_row.clear();
    part_from.clear();
    a->SCIPfree(&scip);
    scip = nullptr;
  }
};

// A failed SCIP call: the run ends with an error in the model's terms.
int call_failed(ScipRun &sr, const char *what, ScipRetcode rc) {
  sr.failed = true;
  return scip_call_failed(sr.r.m, what, rc);
}

#define QLX_SCIP_CALL(sr, fn, ...)                                     \
  do {                                                                 \
    ScipRetcode rc_ = (sr).a->fn(__VA_ARGS__);                         \
    if (rc_ != kScipOkay) return call_failed((sr), #fn, rc_);          \
  } while (0)

// ---- messages -----------------------------------------------------------------------

// The table of the loaded library (one per process), for SCIP's callbacks,
// which get only SCIP's handles.
const ScipApi *g_api = nullptr;

void on_message(ScipMsgHdlr *h, FILE *, const char *msg) {
  ScipRun *sr = msg ? static_cast<ScipRun *>(g_api->SCIPmessagehdlrGetData(h)) : nullptr;
  if (!sr || (!sr->r.route_log && !sr->r.cb)) return;
  try {
    route_log(sr->r, msg);
  } catch (abi::__forced_unwind &) {
    throw;
  } catch (...) {
    sr->r.user_stop = true;
  }
}

// ---- events ------------------------------------------------------------------------

std::vector<double> solution_values(ScipRun &sr, ScipSol *sol) {
  std::vector<double> x(sr.vars.size());
  for (size_t j = 0; j < sr.vars.size(); ++j) x[j] = sr.a->SCIPgetSolVal(sr.scip, sol, sr.vars[j]);
  return x;
}

double sense_inf(const Run &r, bool primal) {
  return (r.sm.sense > 0) == primal ? kInf : -kInf;
}

void on_new_incumbent(ScipRun &sr, ScipSol *sol) {
  Run &r = sr.r;
  std::vector<double> x = solution_values(sr, sol);
  double obj = sr.obj.value(x.data());
  if (r.cb) {
    CbCall c;
    c.where = QLX_CB_MIPSOL;
    c.sol = x.data();
    c.solobj = obj;
    c.objbst = r.have_best ? r.best : sense_inf(r, true);
    c.objbnd = from_scip(sr.a->SCIPgetDualbound(sr.scip));
    c.nodcnt = r.base_nodes + static_cast<double>(sr.a->SCIPgetNTotalNodes(sr.scip));
    c.solcnt = r.solcnt;
    // An offer that a MIPSOL call has already accepted is not shown again.
    if (!(r.lazy_on && r.have_user_best && x == r.user_best)) invoke_callback(r, c);
    // Rows SCIP does not have yet, added at this candidate or at an earlier
    // one they did not cut off, reject it.
    if (cut_by_pending_lazy(r, x.data())) {
      r.restart = true;  // rejected: resolved with the lazy rows, not counted
      return;
    }
  }
  count_solution(r, obj, std::move(x));
}

void on_progress(ScipRun &sr) {
  Run &r = sr.r;
  if (!r.cb) return;
  double now = r.elapsed();
  if (now - sr.last_mip < kPeriod) return;
  sr.last_mip = now;
  CbCall c;
  c.where = QLX_CB_MIP;
  c.objbst = r.have_best ? r.best : sense_inf(r, true);
  c.objbnd = from_scip(sr.a->SCIPgetDualbound(sr.scip));
  c.nodcnt = r.effort.nodes;
  c.itrcnt = r.effort.iters;
  c.solcnt = r.solcnt;
  invoke_callback(r, c);
}

// The run's effort so far, as Work counts it; SCIP solves its relaxations
// by simplex (no barrier iterations). SCIP keeps counts only in some stages:
// outside them the instance has none to add.
Effort effort(const ScipRun &sr) {
  const Run &r = sr.r;
  Effort e{r.base_iters, r.base_bar, r.base_nodes};
  int stage = sr.a->SCIPgetStage(sr.scip);
  if (stage == kScipStagePresolving || stage == kScipStagePresolved || stage == kScipStageSolving ||
      stage == kScipStageSolved) {
    e.iters += static_cast<double>(sr.a->SCIPgetNLPIterations(sr.scip));
    e.nodes += static_cast<double>(sr.a->SCIPgetNTotalNodes(sr.scip));
  }
  return e;
}

ScipRetcode on_event(ScipHandle *scip, ScipEventHdlr *h, ScipEvent *e, void *) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPeventhdlrGetData(h));
  // Nothing may unwind through the solver: a failure here stops the run.
  try {
    if (sr.r.on_caller()) {
      note_effort(sr.r, effort(sr));
      ScipEventType t = sr.a->SCIPeventGetType(e);
      if (t & kScipEventBestSolFound) {
        if (ScipSol *sol = sr.a->SCIPeventGetSol(e)) on_new_incumbent(sr, sol);
      } else if (t & kScipEventNodeSolved) {
        on_progress(sr);
      }
      flush_log(sr.r);
    }
  } catch (abi::__forced_unwind &) {
    throw;
  } catch (...) {
    sr.r.user_stop = true;
  }
  if (sr.r.stop_requested() || sr.r.stop_pass) sr.a->SCIPinterruptSolve(scip);
  return kScipOkay;
}

// ---- offered solutions ---------------------------------------------------------------

// The values of x (the copy's columns) in sol; the epigraph column of a
// quadratic objective gets the quadratic part's value.
void set_solution_values(ScipRun &sr, ScipSol *sol, const std::vector<double> &x) {
  for (size_t j = 0; j < x.size() && j < sr.vars.size(); ++j) sr.a->SCIPsetSolVal(sr.scip, sol, sr.vars[j], x[j]);
  const Store &s = sr.r.store();
  for (size_t k = 0; k < sr.parts.size(); ++k) {
    const bool of_obj = sr.part_row[k] == kObjectiveParts;
    std::span<const int> qi = of_obj ? std::span<const int>(sr.obj.qi) : s.qcons()[sr.part_row[k]].qrow;
    std::span<const int> qj = of_obj ? std::span<const int>(sr.obj.qj) : s.qcons()[sr.part_row[k]].qcol;
    std::span<const double> qv = of_obj ? std::span<const double>(sr.obj.qv) : s.qcons()[sr.part_row[k]].qval;
    double v = 0.0;
    for (size_t t = sr.part_from[2 * k]; t < sr.part_from[2 * k + 1]; ++t) v += qv[t] * x[qi[t]] * x[qj[t]];
    sr.a->SCIPsetSolVal(sr.scip, sol, sr.parts[k], v);
  }
  if (sr.epi.empty()) return;
  double q = 0.0;
  for (size_t k = 0; k < sr.obj.qv.size(); ++k) q += sr.obj.qv[k] * x[sr.obj.qi[k]] * x[sr.obj.qj[k]];
  sr.a->SCIPsetSolVal(sr.scip, sol, sr.epi[0], q);
}

// A solution offered from a callback (accepted: checked, and with lazy
// constraints shown at MIPSOL) goes to SCIP at its next heuristic call,
// which may make it the incumbent after SCIP's own full check. SCIP takes
// new solutions only at such points, not inside its event handlers.
ScipRetcode offer_heuristic(ScipHandle *scip, ScipHeur *heur, unsigned int, ScipBool, int *result) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPheurGetData(heur));
  Run &r = sr.r;
  *result = kScipDidNotRun;
  if (!r.offered_pending || !r.on_caller()) return kScipOkay;
  r.offered_pending = false;
  *result = kScipDidNotFind;
  ScipSol *sol = nullptr;
  // In the original problem's space: SCIP maps it to its presolved problem.
  // A failed offer is dropped; the solve goes on.
  if (sr.a->SCIPcreateOrigSol(scip, &sol, heur) != kScipOkay) return kScipOkay;
  set_solution_values(sr, sol, r.offered);
  ScipBool stored = 0;
  if (sr.a->SCIPtrySolFree(scip, &sol, 0, 1, 1, 1, 1, &stored) == kScipOkay && stored) *result = kScipFoundSol;
  return kScipOkay;
}

// ---- building the problem -------------------------------------------------------------

std::string label(const char *prefix, size_t k, const std::string &name) {
  return name.empty() ? prefix + std::to_string(k) : name;
}

int add_cons(ScipRun &sr, ScipCons *cons) {
  ScipRetcode rc = sr.a->SCIPaddCons(sr.scip, cons);
  sr.a->SCIPreleaseCons(sr.scip, &cons);
  return rc == kScipOkay ? 0 : call_failed(sr, "SCIPaddCons", rc);
}

int add_linear(ScipRun &sr, const char *name, const std::vector<int> &ind, const std::vector<double> &val,
               double lo, double hi) {
  std::vector<ScipVar *> v(ind.size());
  std::vector<double> c(val);
  for (size_t k = 0; k < ind.size(); ++k) v[k] = sr.vars[ind[k]];
  ScipCons *cons = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateConsBasicLinear, sr.scip, &cons, name, static_cast<int>(v.size()),
                v.empty() ? nullptr : v.data(), c.empty() ? nullptr : c.data(), to_scip(lo), to_scip(hi));
  return add_cons(sr, cons);
}

int add_quadratic(ScipRun &sr, const char *name, std::span<const int> lind, std::span<const double> lval,
                  const std::vector<ScipVar *> &extra, const std::vector<double> &extra_coef,
                  std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double lo,
                  double hi) {
  std::vector<ScipVar *> lv, q1(qv.size()), q2(qv.size());
  std::vector<double> lc(lval.begin(), lval.end()), qc(qv.begin(), qv.end());
  for (int j : lind) lv.push_back(sr.vars[j]);
  lv.insert(lv.end(), extra.begin(), extra.end());
  lc.insert(lc.end(), extra_coef.begin(), extra_coef.end());
  for (size_t k = 0; k < qv.size(); ++k) q1[k] = sr.vars[qi[k]], q2[k] = sr.vars[qj[k]];
  ScipCons *cons = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateConsBasicQuadraticNonlinear, sr.scip, &cons, name, static_cast<int>(lv.size()),
                lv.empty() ? nullptr : lv.data(), lc.empty() ? nullptr : lc.data(), static_cast<int>(qc.size()),
                q1.empty() ? nullptr : q1.data(), q2.empty() ? nullptr : q2.data(),
                qc.empty() ? nullptr : qc.data(), to_scip(lo), to_scip(hi));
  return add_cons(sr, cons);
}

int add_sos(ScipRun &sr, size_t k, const Sos &so) {
  std::vector<ScipVar *> v;
  std::vector<double> w(so.wt);
  for (int j : so.ind) v.push_back(sr.vars[j]);
  std::string name = "sos" + std::to_string(k);
  ScipCons *cons = nullptr;
  if (so.type == 1)
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicSOS1, sr.scip, &cons, name.c_str(), static_cast<int>(v.size()), v.data(),
                  w.data());
  else
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicSOS2, sr.scip, &cons, name.c_str(), static_cast<int>(v.size()), v.data(),
                  w.data());
  return add_cons(sr, cons);
}

// b = binval -> a'x (sense) rhs, as one or two "literal -> a'x <= rhs" constraints.
int add_indicator(ScipRun &sr, size_t k, const GenConstr &g) {
  ScipVar *lit = sr.vars[g.r];
  if (g.binval == 0) QLX_SCIP_CALL(sr, SCIPgetNegatedVar, sr.scip, sr.vars[g.r], &lit);
  std::vector<ScipVar *> v;
  for (int j : g.vars) v.push_back(sr.vars[j]);
  std::string name = label("ind", k, g.name);
  for (double sign : {1.0, -1.0}) {
    if ((sign > 0 && g.sense == '>') || (sign < 0 && g.sense == '<')) continue;
    std::vector<double> c(g.v1);
    for (double &x : c) x *= sign;
    ScipCons *cons = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreateConsBasicIndicator, sr.scip, &cons, name.c_str(), lit, static_cast<int>(v.size()),
                  v.data(), c.data(), sign * g.c);
    if (int rc = add_cons(sr, cons)) return rc;
  }
  return 0;
}

// r = sqrt(sum x_i^2) (a repeated operand counts each time), as one
// nonlinear constraint: SCIP holds it within its tolerance in r itself.
int add_norm2(ScipRun &sr, size_t k, const GenConstr &g) {
  const ScipApi *a = sr.a;
  ScipHandle *scip = sr.scip;
  std::vector<ScipExpr *> made;  // released when this returns, whatever happens
  struct Release {
    const ScipApi *a;
    ScipHandle *scip;
    std::vector<ScipExpr *> &e;
    ~Release() {
      for (ScipExpr *&x : e)
        if (x) a->SCIPreleaseExpr(scip, &x);
    }
  } release{a, scip, made};
  auto keep = [&](ScipExpr *e) { return made.push_back(e), e; };
  std::vector<ScipExpr *> squares;
  for (int j : g.vars) {
    ScipExpr *v = nullptr, *sq = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreateExprVar, scip, &v, sr.vars[j], nullptr, nullptr);
    keep(v);
    QLX_SCIP_CALL(sr, SCIPcreateExprPow, scip, &sq, v, 2.0, nullptr, nullptr);
    squares.push_back(keep(sq));
  }
  std::vector<double> ones(squares.size(), 1.0);
  ScipExpr *sum = nullptr, *root = nullptr, *r = nullptr, *def = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateExprSum, scip, &sum, static_cast<int>(squares.size()), squares.data(), ones.data(),
                0.0, nullptr, nullptr);
  keep(sum);
  QLX_SCIP_CALL(sr, SCIPcreateExprPow, scip, &root, sum, 0.5, nullptr, nullptr);
  keep(root);
  QLX_SCIP_CALL(sr, SCIPcreateExprVar, scip, &r, sr.vars[g.r], nullptr, nullptr);
  keep(r);
  ScipExpr *both[] = {r, root};
  double coef[] = {1.0, -1.0};
  QLX_SCIP_CALL(sr, SCIPcreateExprSum, scip, &def, 2, both, coef, 0.0, nullptr, nullptr);
  keep(def);
  std::string name = label("norm", k, g.name);
  ScipCons *cons = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateConsBasicNonlinear, scip, &cons, name.c_str(), def, 0.0, 0.0);
  return add_cons(sr, cons);
}

// A general constraint kept for SCIP's own handling.
int add_native_gen(ScipRun &sr, size_t k, const GenConstr &g) {
  return g.type == QLX_GENCONSTR_NORM ? add_norm2(sr, k, g) : add_indicator(sr, k, g);
}

// Adds the pooled lazy constraints to the problem (and, for a new
// instance, those added to an earlier one).
int add_lazy_rows(ScipRun &sr, bool pool_only = false) {
  Run &r = sr.r;
  for (const std::vector<LinRow> *rows : {&r.added_lazy, &r.lazy_pool}) {
    if (pool_only && rows == &r.added_lazy) continue;
    for (const LinRow &row : *rows) {
      std::vector<int> ind(row.ind.begin(), row.ind.end());
      if (int rc = add_linear(sr, "lazy", ind, row.val, row.lo, row.hi)) return rc;
    }
  }
  r.added_lazy.insert(r.added_lazy.end(), r.lazy_pool.begin(), r.lazy_pool.end());
  r.lazy_pool.clear();
  return 0;
}

// SCIP decides the curvature of every quadratic row when its solve starts
// (and its cone and convexity handlers again), by a dense eigenvalue
// decomposition of the row's quadratic, cubic in its columns, that looks at
// neither its time limit nor its interrupt: a row of 5000 squares (one
// non-convex row over [0, 10]^5000) ran 40-95 s past a TimeLimit of 10 or 60
// there. A row of squares alone (no products of two columns) over more
// than kSquaresWhole columns is therefore given in parts of kSquaresPart
// squares, each on a free column of its own: lin + sum z_k (sense) rhs,
// with q_k(x) - z_k <= 0 (>= 0, = 0 as the row's sense). Exact: z_k = q_k(x)
// is a point of the parts for every point of the row, and every point of
// the parts has q(x) <= sum z_k (>=, =). The decompositions are then of
// kSquaresPart columns each (the same model: TimeLimit 10 ends at 10.0 s).
constexpr size_t kSquaresWhole = 400, kSquaresPart = 200;

bool long_row_of_squares(std::span<const int> qi, std::span<const int> qj) {
  if (qi.size() <= kSquaresWhole) return false;
  for (size_t k = 0; k < qi.size(); ++k)
    if (qi[k] != qj[k]) return false;
  return true;
}
bool long_row_of_squares(const QConstr &c) { return long_row_of_squares(c.qrow, c.qcol); }

// The row lo <= lind'x + extra'coef + sum qv x_qi x_qj <= hi, its squares
// in parts (as above); `q` names its quadratic row for a start's values of
// the parts (set_solution_values), kObjectiveParts the objective.
int add_squares_in_parts(ScipRun &sr, size_t q, const char *name, std::span<const int> lind,
                         std::span<const double> lval, std::vector<ScipVar *> extra, std::vector<double> coef,
                         std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double lo,
                         double hi) {
  double plo = is_finite(lo) ? 0.0 : -kInf, phi = is_finite(hi) ? 0.0 : kInf;
  for (size_t from = 0, k = 0; from < qv.size(); from += kSquaresPart, ++k) {
    size_t to = std::min(qv.size(), from + kSquaresPart);
    ScipVar *v = nullptr;
    std::string part = std::string(name) + "_part" + std::to_string(k);
    QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &v, part.c_str(), -kScipInf, kScipInf, 0.0, kScipVarContinuous);
    sr.parts.push_back(v);
    sr.part_row.push_back(q);
    sr.part_from.push_back(from);
    sr.part_from.push_back(to);
    QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, v);
    if (int rc = add_quadratic(sr, part.c_str(), {}, {}, {v}, {-1.0}, qi.subspan(from, to - from),
                               qj.subspan(from, to - from), qv.subspan(from, to - from), plo, phi))
      return rc;
    extra.push_back(v);
    coef.push_back(1.0);
  }
  return add_quadratic(sr, name, lind, lval, extra, coef, {}, {}, {}, lo, hi);
}

int add_squares_in_parts(ScipRun &sr, size_t q, const char *name, double lo, double hi) {
  const QConstr &c = sr.r.store().qcons()[q];
  return add_squares_in_parts(sr, q, name, c.lind, c.lval, {}, {}, c.qrow, c.qcol, c.qval, lo, hi);
}

// Minimise c'x + t with q(x) - t <= 0 (maximise with >= 0); t is free and
// costs 1. The same form keeps a level's value: c'x + q(x) <= lim (>=).
int add_quadratic_objective(ScipRun &sr, const PassObjective &o) {
  ScipVar *t = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &t, "objective", -kScipInf, kScipInf, 1.0, kScipVarContinuous);
  sr.epi.push_back(t);
  QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, t);
  double lo = sr.r.sm.sense > 0 ? -kInf : 0.0, hi = sr.r.sm.sense > 0 ? 0.0 : kInf;
  // A long sum of squares is given in parts as a long row of squares is
  // (SCIP's curvature checks of a 5000-square objective ran 25 s past a
  // TimeLimit of 10).
  if (long_row_of_squares(o.qi, o.qj))
    return add_squares_in_parts(sr, kObjectiveParts, "objective", {}, {}, {t}, {-1.0}, o.qi, o.qj, o.qv, lo, hi);
  return add_quadratic(sr, "objective", {}, {}, {t}, {-1.0}, o.qi, o.qj, o.qv, lo, hi);
}

int add_level_row(ScipRun &sr, const LevelRow &l) {
  std::vector<int> ind;
  std::vector<double> val;
  for (size_t j = 0; j < l.obj.cost.size(); ++j)
    if (l.obj.cost[j] != 0.0) ind.push_back(static_cast<int>(j)), val.push_back(l.obj.cost[j]);
  double rhs = l.lim - l.obj.offset;
  double lo = sr.r.sm.sense > 0 ? -kInf : rhs, hi = sr.r.sm.sense > 0 ? rhs : kInf;
  if (l.obj.qv.empty()) return add_linear(sr, "level", ind, val, lo, hi);
  return add_quadratic(sr, "level", ind, val, {}, {}, l.obj.qi, l.obj.qj, l.obj.qv, lo, hi);
}

// A complete solution (the last pass's) as SCIP's start.
int add_full_start(ScipRun &sr, const std::vector<double> &x) {
  ScipSol *sol = nullptr;
  QLX_SCIP_CALL(sr, SCIPcreateSol, sr.scip, &sol, nullptr);
  set_solution_values(sr, sol, x);
  ScipBool stored = 0;
  QLX_SCIP_CALL(sr, SCIPaddSolFree, sr.scip, &sol, &stored);
  return 0;
}

// A bound or side as SCIP takes it; in the relaxation of confirm_huge_claim
// those of kHugeFinite or more are none.
double relaxed(const ScipRun &sr, double v) {
  if (sr.relaxed && huge_finite(v)) return v > 0 ? kScipInf : -kScipInf;
  return to_scip(v);
}

// The problem with objective sr.obj and the rows of sr.levels; `start` (a
// pass's) replaces the model's MIP start when given.
int build_problem(ScipRun &sr, const ReformInfo &info, const std::vector<double> *start) {
  sr.built_info = &info;
  sr.built_start = start;
  const Store &s = sr.r.store();
  const SolverModel &sm = sr.r.sm;
  const ScipApi &a = *sr.a;
  QLX_SCIP_CALL(sr, SCIPcreateProbBasic, sr.scip, "model");
  QLX_SCIP_CALL(sr, SCIPsetObjsense, sr.scip, sm.sense > 0 ? kScipMinimize : kScipMaximize);
  if (sr.obj.offset != 0.0) QLX_SCIP_CALL(sr, SCIPaddOrigObjoffset, sr.scip, sr.obj.offset);
  double cutoff = sr.r.m->env()->params.dval(pid().Cutoff);  // SCIP's objective limit
  if (is_finite(cutoff) && !sr.r.sm.multi) QLX_SCIP_CALL(sr, SCIPsetObjlimit, sr.scip, to_scip(cutoff));
  sr.vars.assign(sm.nv, nullptr);
  for (int j = 0; j < sm.nv; ++j) {
    char t = s.vtype()[j];
    int type = t == 'B' ? kScipVarBinary : t == 'I' ? kScipVarInteger : kScipVarContinuous;
    std::string name = "x" + std::to_string(j);
    bool zero = j < static_cast<int>(sr.zero.size()) && sr.zero[j];
    QLX_SCIP_CALL(sr, SCIPcreateVarBasic, sr.scip, &sr.vars[j], name.c_str(), zero ? 0.0 : relaxed(sr, sm.clo[j]),
                  zero ? 0.0 : relaxed(sr, sm.cup[j]), sr.obj.cost[j], type);
    QLX_SCIP_CALL(sr, SCIPaddVar, sr.scip, sr.vars[j]);
  }
  std::vector<int> ind;
  std::vector<double> val;
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    ind.assign(row.ind, row.ind + row.len);
    val.assign(row.val, row.val + row.len);
    std::string name = "c" + std::to_string(i);
    if (int rc = add_linear(sr, name.c_str(), ind, val, relaxed(sr, sm.rlo[i]), relaxed(sr, sm.rup[i]))) return rc;
  }
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    double lo = c.sense == '<' ? -kInf : relaxed(sr, c.rhs), hi = c.sense == '>' ? kInf : relaxed(sr, c.rhs);
    std::string name = "qc" + std::to_string(q);
    if (long_row_of_squares(c)) {
      if (int rc = add_squares_in_parts(sr, q, name.c_str(), lo, hi)) return rc;
    } else if (int rc = add_quadratic(sr, name.c_str(), c.lind, c.lval, {}, {}, c.qrow, c.qcol, c.qval, lo, hi)) {
      return rc;
    }
  }
  if (!sr.obj.qv.empty())
    if (int rc = add_quadratic_objective(sr, sr.obj)) return rc;
  for (const LevelRow &l : sr.levels)
    if (int rc = add_level_row(sr, l)) return rc;
  // Lazy constraints known from earlier passes.
  if (int rc = add_lazy_rows(sr)) return rc;
  for (int k : info.native_sos)
    if (int rc = add_sos(sr, static_cast<size_t>(k), s.soss()[k])) return rc;
  for (int k : info.native_gen)
    if (int rc = add_native_gen(sr, static_cast<size_t>(k), s.gens()[k])) return rc;
  if (start) return add_full_start(sr, *start);
  // The first MIP start, as a partial solution that SCIP completes.
  for (const auto &st : s.starts()) {
    bool any = false;
    for (size_t j = 0; j < st.size() && j < sr.vars.size(); ++j) any = any || is_finite(st[j]);
    if (!any) continue;
    ScipSol *sol = nullptr;
    QLX_SCIP_CALL(sr, SCIPcreatePartialSol, sr.scip, &sol, nullptr);
    for (size_t j = 0; j < st.size() && j < sr.vars.size(); ++j)
      if (is_finite(st[j])) a.SCIPsetSolVal(sr.scip, sol, sr.vars[j], st[j]);
    ScipBool stored = 0;
    QLX_SCIP_CALL(sr, SCIPaddSolFree, sr.scip, &sol, &stored);
    break;
  }
  return 0;
}

// ---- parameters -------------------------------------------------------------------------
//
//   TimeLimit      limits/time           MIPGap          limits/gap
//   MIPGapAbs      limits/absgap         NodeLimit       limits/totalnodes
//   SolutionLimit  limits/solutions      FeasibilityTol  numerics/feastol (and sumepsilon below 1e-6)
//   OptimalityTol  numerics/dualfeastol  Seed            randomization/randomseedshift
//   BestObjStop    limits/primal         BestBdStop      limits/dual
//   Cutoff         the objective limit (set with the problem)
//   OutputFlag 0   display/verblevel 0
//   WorkLimit, IterationLimit: checked at SCIP's events (work.h)
// SCIP runs on one thread; SCIP's own Ctrl-C handler is off (the run's
// stop flag takes SIGINT). IntFeasTol has no separate SCIP counterpart
// (feastol covers integrality); others have no effect, as with HiGHS.
// Whether every quadratic is a sum of squares with the signs of a convex
// function (as the objective's sense and each row's sense orient it): no
// cones, nothing whose curvature needs more than the squares' signs.
bool all_convex_squares(const ScipRun &sr) {
  if (sr.norm2) return false;
  const Store &s = sr.r.store();
  std::vector<const PassObjective *> objs{&sr.obj};
  for (const LevelRow &l : sr.levels) objs.push_back(&l.obj);
  for (const PassObjective *o : objs)
    for (size_t k = 0; k < o->qv.size(); ++k)
      if (o->qi[k] != o->qj[k] || sr.r.sm.sense * o->qv[k] < 0.0) return false;
  for (const QConstr &c : s.qcons()) {
    if (c.sense == '=' && !c.qval.empty()) return false;
    double sign = c.sense == '<' ? 1.0 : -1.0;
    for (size_t k = 0; k < c.qval.size(); ++k)
      if (c.qrow[k] != c.qcol[k] || sign * c.qval[k] < 0.0) return false;
  }
  return true;
}

// SCIP's memory limit (limits/memory, in MB; SCIP counts its own memory,
// the search tree above all): SoftMemLimit, reached with MEM_LIMIT. Without
// one, the tree is bounded all the same, by half the machine's memory (at
// least 1 GB): a search that does not end (a relaxation unbounded along
// directions that break SOS constraints branched on to 6 GB in a batch
// worker) stops there with MEM_LIMIT instead of meeting the system's
// out-of-memory killer, while a search that merely needs a large tree is
// not cut short. Near its limit SCIP saves memory first (depth-first
// search).
constexpr double kDefaultScipMemoryShare = 0.5, kMinScipMemoryMb = 1024;
double default_scip_memory_mb() {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  double mb = pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) / 1048576.0 : 0.0;
  return std::max(kDefaultScipMemoryShare * mb, kMinScipMemoryMb);
}
double scip_memory_mb(const ParamValues &p) {
  double soft = p.dval(pid().SoftMemLimit);
  return is_pos_inf(soft) ? default_scip_memory_mb() : std::min(soft * 1024.0, 8.0e15);
}

int apply_scip_params(ScipRun &sr) {
  const ParamValues &p = sr.r.m->env()->params;
  const ParamIds &id = pid();
  ScipHandle *h = sr.scip;
  QLX_SCIP_CALL(sr, SCIPsetBoolParam, h, "misc/catchctrlc", 0);
  QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "display/verblevel", sr.r.route_log ? 3 : 0);
  // SCIP decides the curvature of a quadratic row, and looks for cones in
  // it, by dense eigenvalue computations, cubic in the row's variables: on
  // a row of thousands of squares they take far longer than the solve.
  // Where every quadratic is a convex sum of squares they are not needed:
  // the curvature of each square is plain, and there is no cone to find.
  if (all_convex_squares(sr)) {
    QLX_SCIP_CALL(sr, SCIPsetBoolParam, h, "nlhdlr/soc/compeigenvalues", 0);
    QLX_SCIP_CALL(sr, SCIPsetBoolParam, h, "nlhdlr/convex/cvxquadratic", 0);
  } else if (sr.r.sm.mip && (!sr.r.store().qcons().empty() || sr.norm2)) {
    // SCIP's probing presolve can cut off the optimum of a model with
    // integer variables and a non-convex row (r^2 = x^2 + y^2 over
    // integers, as a Norm 2 is): it is off for such models.
    QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "propagating/probing/maxprerounds", 0);
  }
  // SCIP's symmetry detection breaks on an SOS2 whose members stand for the
  // same variable once presolve has aggregated them (x = 2y and z = 3y
  // both in the set, as a general constraint's result and its operand
  // are), or are listed twice: the graph it builds for the set makes the
  // automorphism search divide by zero or corrupt memory, which ends the
  // process. Computing the symmetry before presolve does not avoid it (a
  // member listed twice is enough). Symmetry handling is off for models
  // with an SOS2; on the models that have none it stays as it is.
  if (sr.sos2) QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "misc/usesymmetry", 0);
  if (sr.no_heuristics) {
    QLX_SCIP_CALL(sr, SCIPsetHeuristics, h, kScipParamSettingOff, 1);
    if (sr.r.cb) QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "heuristics/offered/freq", 1);
  }
  // TimeLimit covers the whole run, earlier passes included.
  if (!is_pos_inf(p.dval(id.TimeLimit)))
    QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/time",
                  std::max(0.0, std::min(p.dval(id.TimeLimit), 1e20) - sr.r.elapsed()));
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/memory", scip_memory_mb(p));
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/gap", p.dval(id.MIPGap));
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/absgap", p.dval(id.MIPGapAbs));
  double nodes = std::min(p.dval(id.NodeLimit), 9e18);
  sr.capped = sr.node_cap > 0 && nodes > static_cast<double>(sr.node_cap);
  if (sr.capped) nodes = static_cast<double>(sr.node_cap);
  if (!is_pos_inf(nodes))
    QLX_SCIP_CALL(sr, SCIPsetLongintParam, h, "limits/totalnodes", static_cast<long long>(nodes));
  if (p.ival(id.SolutionLimit) < INT_MAX)
    QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "limits/solutions", p.ival(id.SolutionLimit));
  // SCIP refuses to solve with a feasibility tolerance below its zero
  // tolerance for sums (numerics/sumepsilon, 1e-6 by default): that one
  // follows a smaller FeasibilityTol down. Its zero tolerance (epsilon,
  // 1e-9) is below every tolerance that the parameters allow. A run asked
  // again for an answer the check rejected (a binary of the formulation
  // left within the tolerance of whole, by which a big-M row lets a result
  // stray its big-M times further) has it tightened, down to epsilon.
  double feastol = std::max(kScipEpsilon, p.dval(id.FeasibilityTol) * sr.r.prm.tighten);
  if (feastol < kScipSumEpsilon) QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "numerics/sumepsilon", feastol);
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "numerics/feastol", feastol);
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "numerics/dualfeastol", p.dval(id.OptimalityTol));
  QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "randomization/randomseedshift", p.ival(id.Seed));
  if (is_finite(p.dval(id.BestObjStop)))
    QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/primal", to_scip(p.dval(id.BestObjStop)));
  if (is_finite(p.dval(id.BestBdStop)))
    QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/dual", to_scip(p.dval(id.BestBdStop)));
  return 0;
}

// ---- solving -------------------------------------------------------------------------

int map_status(const Run &r, int status, bool have, bool cutoff) {
  switch (status) {
    case kScipOptimal: case kScipGapLimit: return QLX_OPTIMAL;
    case kScipInfeasible: return cutoff ? QLX_CUTOFF : QLX_INFEASIBLE;
    // Unbounded with a point of the model; SCIP's ray alone shows no more
    // than infeasible or unbounded.
    case kScipUnbounded: return have ? QLX_UNBOUNDED : QLX_INF_OR_UNBD;
    case kScipInfOrUnbd: return QLX_INF_OR_UNBD;
    case kScipNodeLimit: case kScipTotalNodeLimit: case kScipStallNodeLimit: return QLX_NODE_LIMIT;
    case kScipTimeLimit: return QLX_TIME_LIMIT;
    case kScipMemLimit: return QLX_MEM_LIMIT;
    case kScipSolLimit: case kScipBestSolLimit: return QLX_SOLUTION_LIMIT;
    case kScipPrimalLimit: case kScipDualLimit: return QLX_USER_OBJ_LIMIT;
    case kScipUserInterrupt: case kScipTerminate: return r.stop_status ? r.stop_status : QLX_INTERRUPTED;
    case kScipUnknown:  // not solved: stopped before it started
      if (r.stop_requested()) return r.stop_status ? r.stop_status : QLX_INTERRUPTED;
      break;
  }
  return have ? QLX_SUBOPTIMAL : QLX_NUMERIC;
}

// Asks SCIP to stop as soon as it looks (CallWatch's stop, on the watcher's
// thread while SCIPsolve runs): it sets the instance's interrupt flag, which
// SCIP reads wherever it checks its limits, and the flag of the LP solve
// under way, which the LP solver reads at each of its iterations. Without
// the latter an LP under way ran to its end (the probing LPs of SCIP's
// bound tightening on a non-convex QCQP of 300 columns: a stop at 30 s was
// answered 5.4 s late, where TimeLimit 30, which the LP solver also gets,
// was within 0.6 s).
void interrupt_scip(void *arg) {
  ScipRun &sr = *static_cast<ScipRun *>(arg);
  sr.a->SCIPinterruptSolve(sr.scip);
  sr.a->SCIPinterruptLP(sr.scip, 1);
}

int open_instance(ScipRun &sr);

// One solve of the problem as it stands, resumed with the lazy rows added
// while a lazy constraint rejects a candidate.
int solve_rounds(ScipRun &sr) {
  Run &r = sr.r;
  for (int round = 0;; ++round) {
    QLX_SCIP_CALL(sr, SCIPtransformProb, sr.scip);
    int pos = -1;
    QLX_SCIP_CALL(sr, SCIPcatchEvent, sr.scip,
                  kScipEventBestSolFound | kScipEventNodeSolved | kScipEventLpSolved | kScipEventPresolveRound,
                  sr.events, nullptr, &pos);
    note_effort(r, Effort{r.base_iters, r.base_bar, r.base_nodes});
    if (r.stop_requested()) break;
    bool retry = false;
    {
      // terminate() and Ctrl-C reach SCIP through the watcher's thread too:
      // the event handler sees the stop flag only at the events it catches,
      // and the root node's separation and heuristics pass none of them for
      // a long time on some models, where SCIP itself looks at its interrupt
      // (as at its time limit) throughout.
      CallWatch watch(&r.st->terminate, std::chrono::steady_clock::time_point::max(), interrupt_scip, &sr);
      ScipRetcode src = sr.a->SCIPsolve(sr.scip);
      // SCIP's primal heuristics can fail on a model SCIP otherwise solves
      // (its diving heuristics set a member of an SOS1 that presolve fixed
      // to another value, and return invalid data): the failure is the
      // heuristic's, and ends only the search it was part of. The problem
      // is solved again from its start with every primal heuristic off
      // (ours, which offers the callback's solutions, back on).
      if (src == kScipInvalidData && !sr.no_heuristics && !r.stop_requested()) {
        flush_log(r);
        log_run_line(r, "SCIP's search failed in one of its steps (error " + std::to_string(src) +
                            "): solving again without its primal heuristics\n");
        sr.no_heuristics = true;
        retry = true;
      } else if (src != kScipOkay) {
        return call_failed(sr, "SCIPsolve", src);
      }
    }
    if (retry) {
      // An instance whose solve failed is not used again: a fresh one,
      // with the same problem and parameters.
      const ReformInfo *info = sr.built_info;
      const std::vector<double> *start = sr.built_start;
      sr.close();
      if (int rc = open_instance(sr)) return rc;
      if (int rc = build_problem(sr, *info, start)) return rc;
      --round;
      continue;
    }
    flush_log(r);
    bool stopped = r.st->terminate.load() || r.stop_status || r.user_stop || r.stop_pass;
    if (!r.restart || stopped || round >= kMaxRestarts) break;
    Effort done = effort(sr);
    r.base_nodes = done.nodes;
    r.base_iters = done.iters;
    QLX_SCIP_CALL(sr, SCIPfreeTransform, sr.scip);
    if (int rc = add_lazy_rows(sr, true)) return rc;
    r.restart = false;
    // TimeLimit covers the whole run, restarts included.
    double limit = r.m->env()->params.dval(pid().TimeLimit);
    if (!is_pos_inf(limit))
      QLX_SCIP_CALL(sr, SCIPsetRealParam, sr.scip, "limits/time", std::max(0.0, std::min(limit, 1e20) - r.elapsed()));
  }
  return 0;
}

// Whether the solution in res holds the copy's bounds, rows and quadratic
// rows within ten times FeasibilityTol relative to each side (SCIP's own
// measure is relative to the side).
bool holds_rows(const Run &r, const Results &res) { return holds_within(r, res.x, 10 * r.prm.feastol); }

// A column of x beyond kFarOut on a side the model leaves unbounded: SCIP
// holds such a column within its infinity (1e20), so an "optimum" there is
// one of that artificial bound (maximising x over x^2 <= y ended "optimal"
// at x = 1e10, y = 1e20), and its dual bound says nothing either.
// So is a side at or beyond SCIP's infinity: a bound of 1e30 is finite
// to the model and none to SCIP.
constexpr double kFarOut = 1e15;
int far_out_column(const Run &r, const std::vector<double> &x) {
  const SolverModel &sm = r.sm;
  for (int j = 0; j < sm.nv; ++j)
    if ((x[j] > kFarOut && !(sm.cup[j] < kScipInf)) || (x[j] < -kFarOut && !(sm.clo[j] > -kScipInf))) return j;
  return -1;
}

// The first bound or side of the model that `huge` picks, named with its
// value for the log; empty when none. huge_side: one finite but at or beyond
// SCIP's infinity in size (which SCIP takes as none: it solves a relaxation
// of the model then).
std::string side_named(const Run &r, bool (*huge)(double)) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  auto text = [](const char *what, double v, const std::string &of) {
    return std::string(what) + " " + format_double(v) + " of " + of;
  };
  for (int j = 0; j < sm.nv; ++j) {
    if (huge(sm.clo[j])) return text("the lower bound", sm.clo[j], element_label("variable", j, s.var_name(j)));
    if (huge(sm.cup[j])) return text("the upper bound", sm.cup[j], element_label("variable", j, s.var_name(j)));
  }
  for (int i = 0; i < sm.nc; ++i)
    for (double v : {sm.rlo[i], sm.rup[i]})
      if (huge(v)) return text("the side", v, element_label("constraint", i, s.constr_name(i)));
  const QConList qc = s.qcons();
  for (size_t q = 0; q < qc.size(); ++q)
    if (huge(qc[q].rhs))
      return text("the right-hand side", qc[q].rhs,
                  element_label("quadratic constraint", static_cast<int>(q), qc[q].name.c_str()));
  return {};
}
std::string huge_side(const Run &r) {
  return side_named(r, [](double v) { return std::isfinite(v) && !(std::fabs(v) < kScipInf); });
}

void read_results(ScipRun &sr, Results &res, bool branch_and_bound) {
  Run &r = sr.r;
  const ScipApi &a = *sr.a;
  const ParamValues &p = r.m->env()->params;
  double tol = r.prm.feastol;
  bool cutoff = is_finite(p.dval(pid().Cutoff));
  int scip_status = a.SCIPgetStatus(sr.scip);
  // The solutions, best first; with lazy constraints those they reject are
  // left out.
  size_t cap = static_cast<size_t>(std::max(1, p.ival(pid().PoolSolutions)));
  int n = a.SCIPgetNSols(sr.scip);
  ScipSol **sols = a.SCIPgetSols(sr.scip);
  for (int k = 0; k < n && res.pool.size() < cap; ++k) {
    std::vector<double> x = solution_values(sr, sols[k]);
    if (r.lazy_on && !satisfies_lazy(r, x, tol)) continue;
    if (std::find(res.pool.begin(), res.pool.end(), x) != res.pool.end()) continue;
    res.pool_obj.push_back(sr.obj.value(x.data()));
    res.pool.push_back(std::move(x));
  }
  bool have = !res.pool.empty();
  int status = map_status(r, scip_status, have, cutoff);
  if (status == QLX_NODE_LIMIT && sr.capped) {
    log_run_line(r, "The search ended at its node cap without settling the model\n");
    status = have ? QLX_SUBOPTIMAL : QLX_NUMERIC;
  }
  if (r.user_stop) status = QLX_INTERRUPTED;
  if (status == QLX_MEM_LIMIT) {
    char line[200];
    std::snprintf(line, sizeof line, "SCIP's search reached its memory limit of %.0f MB (%s)\n", scip_memory_mb(p),
                  is_pos_inf(p.dval(pid().SoftMemLimit)) ? "half the machine's memory; SoftMemLimit sets another"
                                                          : "SoftMemLimit");
    log_run_line(r, line);
  }
  if (status == QLX_UNBOUNDED) {
    // Its point must be the model's: SCIP has called a model unbounded with
    // a point of its own infinity that breaks a row (SCIP's own check of it
    // on the original problem failed), where a ray shows no more than
    // infeasible or unbounded.
    Results at;
    store_primal(r, res.pool[0], at);
    if (!holds_rows(r, at)) {
      log_run_line(r, "SCIP's point of the unbounded model breaks the model's constraints: infeasible or "
                           "unbounded\n");
      status = QLX_INF_OR_UNBD;
    }
  }
  bool unproven_claim = false;
  if (status == QLX_UNBOUNDED || status == QLX_INF_OR_UNBD) {
    // SCIP's claim is about the model without the sides it takes as none.
    std::string side = huge_side(r);
    if (!side.empty()) {
      log_run_line(r, ("SCIP takes " + side + " as infinite (its infinity is 1e20): its claim that the model " +
                            "is unbounded is not proven for the model\n").c_str());
      status = have ? QLX_SUBOPTIMAL : QLX_NUMERIC;
      unproven_claim = true;
    }
  }
  if (status == QLX_INFEASIBLE || status == QLX_UNBOUNDED || status == QLX_INF_OR_UNBD ||
      status == QLX_CUTOFF)
    have = false;
  if (!have) res.pool.clear(), res.pool_obj.clear();
  Effort done = effort(sr);
  res.itercount = done.iters;
  res.nodecount = done.nodes;
  res.mip = branch_and_bound;
  double bound = from_scip(a.SCIPgetDualbound(sr.scip));
  // An optimum SCIP claims and nothing proves on the model: its point
  // stands, with no bound.
  auto unproven = [&] {
    status = QLX_SUBOPTIMAL;
    bound = NAN;
  };
  if (status == QLX_INFEASIBLE) bound = sense_inf(r, true);
  if (have) {
    double obj = res.pool_obj[0];
    res.objval = obj;
    res.objnval.assign(1, obj);
    if (status == QLX_OPTIMAL && (std::isinf(bound) || r.better(obj, bound))) bound = obj;
    store_primal(r, res.pool[0], res);
    if ((status == QLX_OPTIMAL || unproven_claim) && !holds_rows(r, res)) {
      // SCIP's "optimum" breaks the model's own rows: on a model that is
      // unbounded it can end "optimal" at an objective near its infinity
      // with a point far off the rows. Nothing is proven then.
      log_run_line(r, "SCIP's solution breaks the model's constraints: no optimum is reported\n");
      status = QLX_NUMERIC;
      have = false;
      res = Results{};
      res.ran = true;
      res.itercount = done.iters;
      res.nodecount = done.nodes;
      res.mip = branch_and_bound;
    } else if (int j = status == QLX_OPTIMAL ? far_out_column(r, res.x) : -1; j >= 0) {
      char at[40];
      std::snprintf(at, sizeof at, "%.3g", res.x[j]);
      std::string side = huge_side(r);
      log_run_line(r, ("SCIP's solution has " + element_label("variable", j, r.store().var_name(j)) + " at " + at +
                            ", at its own infinity: no optimum is reported (the model may be unbounded" +
                            (side.empty() ? std::string() : ", and SCIP takes " + side + " as infinite") + ")\n")
                               .c_str());
      unproven();
    } else if (status == QLX_OPTIMAL && !r.sm.mip && !r.sm.multi && !r.native && r.store().qcons().empty() &&
               r.store().qv().size() > 0 && r.facts && !r.facts->nonconvex_obj) {
      // A continuous convex QP: SCIP's bound is its search's, within its
      // own tolerances, and its point may lie anywhere on a flat optimal
      // face. The answer is finished on its face (qp_finish.h: the sides
      // SCIP's point meets, the face's multipliers, its point nearest the
      // origin) and proven by the answer check as an interior-point
      // engine's is; without that proof it is not reported optimal. A model
      // with constraints SCIP holds natively (a Norm 2, SOS, indicators) is
      // not a QP: its face would drop them, and SCIP's search proves it.
      if (finish_checked(r, res, kScipFaceNear)) {
        bound = res.objval;
      } else {
        log_run_line(r, "SCIP's answer to the continuous QP could not be proven optimal on its face: "
                             "reported as SUBOPTIMAL\n");
        unproven();
      }
    } else if (status == QLX_OPTIMAL && !r.sm.mip && !r.sm.multi && !r.native && !r.store().qcons().empty() &&
               r.facts && r.facts->qcons_convex && !r.facts->nonconvex_obj &&
               r.facts->qcon_is_cone.size() == r.store().qcons().size()) {
      // A continuous convex model with quadratic rows: SCIP's point met a
      // cone row only within FeasibilityTol and its bound is its search's
      // (a rotated cone whose head is held in [0, 1e-8] was OPTIMAL at
      // 7.3e-3 where the optimum is 2.3e-7). Its multipliers are found by
      // polishing (polish.h: the sides SCIP's point meets are the working
      // set, the Newton steps give the multipliers), and the answer is
      // OPTIMAL only where the answer check proves it so.
      Results got = res;
      got.pi.assign(static_cast<size_t>(r.sm.nc), 0.0);
      got.rc.assign(static_cast<size_t>(r.sm.nv), 0.0);
      got.qcpi.assign(r.store().qcons().size(), 0.0);
      got.mip = false;
      if (polish_checked(r, r.facts->qcon_is_cone, got)) {
        res = std::move(got);
        bound = res.objval;
      } else {
        log_run_line(r, "SCIP's answer to the continuous convex model could not be proven optimal "
                             "(no multipliers show it): reported as SUBOPTIMAL\n");
        unproven();
      }
    }
  }
  if (branch_and_bound) {
    store_mip_bound(r, res, status, have, res.objval, bound);
  } else if (status == QLX_OPTIMAL) {
    res.have_bound = true;
    res.objbound = clamp_inf(bound);
  }
  r.m->s.set_result(status, have ? static_cast<int>(res.pool.size()) : 0);
}

// A fresh SCIP instance with our message and event handlers and the run's
// parameters.
int open_instance(ScipRun &sr) {
  const ScipApi *api = sr.a;
  const char *failed = "";
  ScipRetcode rc = create_scip(api, &sr.scip, on_message, &sr, &failed);
  if (rc != kScipOkay) return call_failed(sr, failed, rc);
  QLX_SCIP_CALL(sr, SCIPincludeDefaultPlugins, sr.scip);
  if (!sr.ipopt_options.path().empty())
    QLX_SCIP_CALL(sr, SCIPsetStringParam, sr.scip, "nlpi/ipopt/optfile", sr.ipopt_options.path().c_str());
  QLX_SCIP_CALL(sr, SCIPincludeEventhdlrBasic, sr.scip, &sr.events, "razidezu", "run progress and stops", on_event,
                &sr);
  if (sr.r.cb) {
    ScipHeur *heur = nullptr;
    QLX_SCIP_CALL(sr, SCIPincludeHeurBasic, sr.scip, &heur, "offered", "solutions offered by the callback", 'U',
                  kOfferPriority, 1, 0, -1,
                  kScipHeurBeforeNode | kScipHeurDuringLpLoop | kScipHeurAfterLpNode | kScipHeurAfterPseudoNode, 0,
                  offer_heuristic, &sr);
  }
  return apply_scip_params(sr);
}

// The passes of several objectives: each a SCIP instance of its own, with
// the pass's objective, the rows of the levels kept so far and the last
// pass's solution as its start.
class ScipPasses : public PassEngine {
 public:
  ScipPasses(ScipRun &sr, const ReformInfo &info) : sr_(sr), info_(info) {}
  int solve(const PassObjective &obj, const std::vector<double> *start, PassResult &out) override {
    Run &r = sr_.r;
    sr_.close();
    sr_.obj = obj;
    r.have_best = false;
    if (int rc = open_instance(sr_)) return rc;
    if (int rc = build_problem(sr_, info_, start)) return rc;
    r.stop_pass = false;
    if (int rc = solve_rounds(sr_)) return rc;
    bool stopped_pass = r.stop_pass;
    r.stop_pass = false;
    const ScipApi &a = *sr_.a;
    Effort done = effort(sr_);
    r.base_nodes = done.nodes;
    r.base_iters = done.iters;
    // The best solution that the lazy constraints keep.
    int n = a.SCIPgetNSols(sr_.scip);
    ScipSol **sols = a.SCIPgetSols(sr_.scip);
    out.x.clear();
    for (int k = 0; k < n && out.x.empty(); ++k) {
      std::vector<double> x = solution_values(sr_, sols[k]);
      if (kept(x)) out.x = std::move(x);
    }
    bool have = !out.x.empty();
    out.status = map_status(r, a.SCIPgetStatus(sr_.scip), have, false);
    out.feasible = have && out.status != QLX_INFEASIBLE && out.status != QLX_UNBOUNDED &&
                   out.status != QLX_INF_OR_UNBD;
    if (stopped_pass && out.status == QLX_INTERRUPTED) out.status = out.feasible ? QLX_OPTIMAL : QLX_INTERRUPTED;
    return 0;
  }
  bool kept(const std::vector<double> &x) override {
    return satisfies_lazy(sr_.r, x, sr_.r.prm.feastol);
  }
  void keep_level(const PassObjective &obj, double lim) override { sr_.levels.push_back({obj, lim}); }
  bool failed() const override { return false; }  // failed SCIP calls end the run with their text

 private:
  ScipRun &sr_;
  const ReformInfo &info_;
};

}  // namespace

// Before the search of a model with SOS or indicator constraints kept as
// they are: SCIP's search on such a model whose relaxation is unbounded
// branched without end (its relaxation unbounded at node after node). The
// model is a union of pieces, one for each choice of the SOS members that
// may be nonzero (one member of an SOS1, two neighbours of an SOS2); a
// piece is unbounded when it has a point and its relaxation a ray (with
// integer columns too, for rational data). For each choice, up to
// kMaxPieces of them, the recession LP (qp_ray.h) looks for a ray that
// moves no other member, nor a column of an indicator or other constraint
// kept as it is, nor a semi column; beyond kMaxPieces a recession MIP
// looks for a ray of any piece at once (the SOS pattern on the direction),
// choice after choice.
// SCIP then looks for a point of a piece that has the ray without the
// objective. Not with a callback, lazy constraints, objective limits or
// quadratic equalities. 1: UNBOUNDED, 0: nothing settled (the search
// follows in the time left).
constexpr int kMaxPieces = 64, kMipRounds = 16;
int settle_pieces(ScipRun &sr, const ReformInfo &info, Results &res) {
  Run &r = sr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  const ParamValues &p = r.m->env()->params;
  if (info.native_sos.empty() && info.native_gen.empty()) return 0;
  if (r.cb || r.lazy_on || sm.multi || is_finite(r.prm.cutoff) || is_finite(p.dval(pid().BestObjStop)) ||
      is_finite(p.dval(pid().BestBdStop)))
    return 0;
  // The recession LP keeps each quadratic row's linear part on one side
  // only, which an equality's does not show.
  for (const QConstr &q : s.qcons())
    if (q.sense == '=') return 0;
  std::vector<char> fixed(static_cast<size_t>(sm.nv), 0);  // held in every piece
  for (int j = 0; j < sm.nv; ++j) fixed[j] = sm.semi(j);
  for (int k : info.native_gen) {
    const GenConstr &g = s.gens()[k];
    for (int j : {g.r, g.a})
      if (j >= 0 && j < sm.nv) fixed[j] = 1;
    for (int j : g.vars)
      if (j >= 0 && j < sm.nv) fixed[j] = 1;
  }
  // Each SOS's members in the order of their weights (an SOS2's neighbours
  // are neighbours in that order), and how many may be nonzero.
  std::vector<SosPattern> sets;
  long long pieces = 1;
  for (int k : info.native_sos) {
    const Sos &o = s.soss()[k];
    std::vector<int> order(o.ind.size());
    for (size_t e = 0; e < order.size(); ++e) order[e] = static_cast<int>(e);
    std::stable_sort(order.begin(), order.end(), [&o](int a, int b) { return o.wt[a] < o.wt[b]; });
    SosPattern set;
    for (int e : order) set.members.push_back(o.ind[e]);
    set.width = o.type == 2 ? 2 : 1;
    pieces = std::min<long long>(kMaxPieces + 1,
                                 pieces * std::max<long long>(1, static_cast<long long>(set.members.size()) - set.width + 1));
    sets.push_back(std::move(set));
  }
  auto left = [&r]() { return is_pos_inf(r.prm.time_limit) ? INFINITY : r.prm.time_limit - r.elapsed(); };
  // A point of the model with `zero` (members outside the pieces that have
  // the ray) held at 0, by SCIP without the objective: UNBOUNDED with one.
  auto point_of = [&](std::vector<char> zero) -> int {
    sr.close();
    sr.obj = PassObjective{};
    sr.obj.cost.assign(static_cast<size_t>(sm.nv), 0.0);
    sr.zero = std::move(zero);
    if (int rc = open_instance(sr)) return -rc;
    if (int rc = build_problem(sr, info, nullptr)) return -rc;
    if (int rc = solve_rounds(sr)) return -rc;
    if (sr.a->SCIPgetNSols(sr.scip) == 0) return 0;
    log_run_line(r, "Unbounded: a point of the model and a recession ray along which the objective falls\n");
    Effort done = effort(sr);
    res.itercount = done.iters;
    res.nodecount = done.nodes;
    res.mip = true;
    store_mip_bound(r, res, QLX_UNBOUNDED, false, NAN, NAN);
    r.m->s.set_result(QLX_UNBOUNDED, 0);
    return 1;
  };
  // No piece shown unbounded. Where the relaxation is (a direction that
  // breaks the SOS constraints), SCIP's search may branch on to the time or
  // memory limit: the log says why.
  auto no_piece_ray = [&]() {
    if (left() > 0.0 && !r.stop_requested()) {
      std::vector<double> d = recession_lp(s, sm, left(), {}, fixed);
      if (!d.empty() && is_recession_ray(s, sm, d))
        log_run_line(r, "The continuous relaxation of the model is unbounded along a direction that breaks its "
                             "SOS constraints: SCIP's search may not end before the time or memory limit\n");
    }
    return 0;
  };
  // The recession LP of one piece (`held`: its other members, and what
  // every piece holds), then a point of it.
  auto try_piece = [&](const std::vector<char> &held, const std::vector<char> &zero) -> int {
    std::vector<double> d = recession_lp(s, sm, left(), {}, held);
    if (d.empty() || !is_recession_ray(s, sm, d)) return 0;
    return point_of(zero);
  };
  // The piece of set choices `first` (set k's first member that may be
  // nonzero; -1: the ray moves none of the set's members, which every
  // piece of the set allows).
  auto piece = [&](const std::vector<int> &first, std::vector<char> &held, std::vector<char> &zero) {
    held = fixed;
    zero.assign(static_cast<size_t>(sm.nv), 0);
    for (size_t k = 0; k < sets.size(); ++k) {
      const SosPattern &set = sets[k];
      for (int e = 0; e < static_cast<int>(set.members.size()); ++e)
        if (first[k] < 0 || e < first[k] || e >= first[k] + set.width)
          held[set.members[e]] = 1, zero[set.members[e]] = first[k] >= 0;
    }
  };
  std::vector<char> held, zero;
  if (pieces > kMaxPieces) {
    // The MIP's choice of a piece; the piece's own LP then gives its ray
    // exactly (the MIP's moves are exact only to its tolerance). A piece
    // without a point (or without an exact ray) is not chosen again, for
    // kMipRounds choices at most.
    std::vector<std::vector<int>> tried;
    for (int round = 0; round < kMipRounds; ++round) {
      if (!(left() > 0.0) || r.stop_requested()) return 0;
      std::vector<int> chosen;
      if (recession_mip(s, sm, left(), sets, fixed, tried, chosen).empty()) break;
      piece(chosen, held, zero);
      if (int got = try_piece(held, zero)) return got;
      tried.push_back(std::move(chosen));
    }
  } else {
    for (long long c = 0; c < pieces; ++c) {
      if (!(left() > 0.0) || r.stop_requested()) return 0;
      std::vector<int> first;
      long long rest = c;
      for (const SosPattern &set : sets) {
        int choices = std::max(1, static_cast<int>(set.members.size()) - set.width + 1);
        first.push_back(static_cast<int>(rest % choices));
        rest /= choices;
      }
      piece(first, held, zero);
      if (int got = try_piece(held, zero)) return got;
    }
  }
  return no_piece_ray();
}

// SCIP's OPTIMAL on a model with a bound or side of kHugeFinite or more
// (below SCIP's infinity), checked by an independent
// bound: the model solved again with those bounds and sides left out, a
// relaxation, from SCIP's point. Its optimum bounds the model's: where the
// claim is within the gap of it, the claim stands (with that bound); where
// the relaxation's point also keeps what was left out, that point is the
// model's optimum; otherwise the claim is not proven (SUBOPTIMAL, with the
// relaxation's bound where it has one). Each outcome but the first is
// logged with the value. `res` holds the claim (read_results).
int confirm_huge_claim(ScipRun &sr, const ReformInfo &info, Results &res) {
  Run &r = sr.r;
  std::string side = side_named(r, huge_finite);
  if (side.empty() || r.lazy_on || res.pool.empty() || r.m->s.status() != QLX_OPTIMAL) return 0;
  const ScipApi &a = *sr.a;
  const ParamValues &p = r.m->env()->params;
  const std::vector<double> claim = res.pool[0];
  const double claim_obj = res.objval;
  r.base_nodes = res.nodecount, r.base_iters = res.itercount;
  sr.close();
  sr.relaxed = true;
  int rc = open_instance(sr);
  if (rc == 0) rc = build_problem(sr, info, &claim);
  sr.relaxed = false;
  if (rc) return rc;
  QLX_SCIP_CALL(sr, SCIPtransformProb, sr.scip);
  // Progress and stops only: the relaxation's points are not the model's
  // solutions.
  int pos = -1;
  QLX_SCIP_CALL(sr, SCIPcatchEvent, sr.scip, kScipEventNodeSolved | kScipEventLpSolved | kScipEventPresolveRound,
                sr.events, nullptr, &pos);
  if (!r.stop_requested()) {
    CallWatch watch(&r.st->terminate, std::chrono::steady_clock::time_point::max(), interrupt_scip, &sr);
    QLX_SCIP_CALL(sr, SCIPsolve, sr.scip);
  }
  flush_log(r);
  Effort done = effort(sr);
  res.nodecount = done.nodes, res.itercount = done.iters;
  bool have = a.SCIPgetNSols(sr.scip) > 0;
  int status = map_status(r, a.SCIPgetStatus(sr.scip), have, false);
  bool solved = status == QLX_OPTIMAL && have;
  double bound = solved ? from_scip(a.SCIPgetDualbound(sr.scip)) : NAN;
  double gap = std::max(p.dval(pid().MIPGapAbs), p.dval(pid().MIPGap) * std::fabs(claim_obj));
  auto logged = [&](const std::string &line) { log_run_line(r, line); };
  auto fmt = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.10g", v);
    return std::string(b);
  };
  if (solved && std::isfinite(bound) && !(std::fabs(claim_obj - bound) > gap)) {
    store_mip_bound(r, res, QLX_OPTIMAL, true, claim_obj, bound);
    return 0;
  }
  if (solved) {
    std::vector<double> x = solution_values(sr, a.SCIPgetSols(sr.scip)[0]);
    double obj = sr.obj.value(x.data());
    if (holds_within(r, x, 10 * r.prm.feastol) && !(std::fabs(obj - bound) > gap) && r.better(obj, claim_obj)) {
      logged("SCIP's optimum " + fmt(claim_obj) + " of the model with " + side +
             " was not the optimum (SCIP's handling of finite values from 1e15 to its infinity 1e20 is "
             "unreliable): solved without such values, the model has the optimum " + fmt(obj) +
             " at a point that keeps them\n");
      res.pool.insert(res.pool.begin(), x);
      res.pool_obj.insert(res.pool_obj.begin(), obj);
      res.objval = obj;
      res.objnval.assign(1, obj);
      store_primal(r, std::move(x), res);
      store_mip_bound(r, res, QLX_OPTIMAL, true, obj, bound);
      r.m->s.set_result(QLX_OPTIMAL, static_cast<int>(res.pool.size()));
      return 0;
    }
  }
  // A limit or a stop that ended the check ends the run as such, with
  // SCIP's point.
  bool limit = status != QLX_OPTIMAL && status != QLX_SUBOPTIMAL && status != QLX_NUMERIC &&
               status != QLX_INFEASIBLE && status != QLX_UNBOUNDED && status != QLX_INF_OR_UNBD;
  int ends = limit ? status : QLX_SUBOPTIMAL;
  logged("SCIP's claim of an optimum " + fmt(claim_obj) + " of the model with " + side +
         " is not proven (SCIP's handling of finite values from 1e15 to its infinity 1e20 is unreliable): " +
         (solved  ? "without such values the model's bound is " + fmt(bound) + ", at a point that breaks them"
          : limit ? std::string("a limit ended its check")
                  : std::string("without such values the model has no optimum SCIP proves")) +
         "\n");
  store_mip_bound(r, res, ends, true, claim_obj, bound);
  r.m->s.set_result(ends, static_cast<int>(res.pool.size()));
  return 0;
}

PassObjective model_objective(const Store &s) {
  PassObjective o;
  o.cost = s.obj();
  o.offset = s.objcon();
  o.qi = s.qi();
  o.qj = s.qj();
  o.qv = s.qv();
  return o;
}

int scip_optimize(const EngineCall &call) {
  Model *m = call.m;
  SolveState &st = call.st;
  const Store &s = call.s;
  const ReformInfo &info = call.info;
  auto run = std::make_unique<ScipRun>();
  ScipRun &sr = *run;
  Run &r = sr.r;
  if (int rc = start_scip_run(r, call, sr.a)) return rc;
  g_api = sr.a;
  sr.node_cap = call.node_cap;
  const ParamValues &p = m->env()->params;
  r.lazy_on = r.prm.lazy;
  r.offers_used = true;
  // SCIP has no limit on the LP iterations in all: checked at its events.
  r.iteration_limit = p.dval(pid().IterationLimit);
  sr.obj = model_objective(s);
  for (int k : info.native_gen) sr.norm2 = sr.norm2 || s.gens()[k].type == QLX_GENCONSTR_NORM;
  for (int k : info.native_sos) sr.sos2 = sr.sos2 || s.soss()[k].type == 2;

  ConsoleCapture console(r);
  Store &ms = m->s;
  Results res;
  res.ran = true;
  int rc = 0;
  if (r.sm.multi) {
    ms.set_result(QLX_INPROGRESS, 0);
    SignalScope sig(st);
    ScipPasses passes(sr, info);
    rc = solve_levels(r, res, passes);
  } else {
    ms.set_result(QLX_INPROGRESS, 0);
    SignalScope sig(st);
    int settled = settle_pieces(sr, info, res);
    if (settled < 0) return -settled;
    if (settled == 0) {
      sr.close();
      sr.obj = model_objective(s);
      sr.zero.clear();
      if (int brc = open_instance(sr)) return brc;
      if (int brc = build_problem(sr, info, nullptr)) return brc;
      rc = solve_rounds(sr);
      // SCIP solves every model it takes by branch and bound: the run reports
      // a bound, a gap and nodes as a MIP's.
      if (rc == 0) read_results(sr, res, true);
      else ms.set_result(QLX_NUMERIC, 0);
      if (rc == 0) rc = confirm_huge_claim(sr, info, res);
    }
  }
  console.flush();
  res.bariter = static_cast<int>(r.base_bar);  // the engine's that handed the model on
  // SCIP gives no certificate of its own: one that the engine before it
  // found on the same rows (phase 1's, short of its margin) is the answer's.
  if (rc == 0 && call.farkas && ms.status() == QLX_INFEASIBLE && !res.extras)
    keep_certificate(r, res, QLX_INFEASIBLE, *call.farkas);
  finish_run(r, res);
  return rc;
}

}  // namespace qlx
