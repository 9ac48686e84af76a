// SCIP's answer read into the run's results: the solutions, best first,
// the status (with what the model shows of SCIP's claims), the answer of a
// continuous model finished on its face or polished, and the bound.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/services.h"
#include "solve/finish/polish.h"
#include "solve/finish/qp_finish.h"
#include "solve/proofs/check.h"
#include "solve/scip/run.h"
#include "store/validate.h"

namespace qlx::scip {
namespace {

// A side within this of SCIP's point (relative to its size) starts in the
// face its continuous QP's answer is finished on: SCIP meets sides to its
// feasibility tolerance.
constexpr double kScipFaceNear = 1e-6;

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

std::string huge_side(const Run &r) {
  return side_named(r, [](double v) { return std::isfinite(v) && !(std::fabs(v) < kScipInf); });
}

}  // namespace

int map_status(const Run &r, int status, bool have, bool cutoff) {
  switch (status) {
    case kScipOptimal: case kScipGapLimit: return QLX_OPTIMAL;
    case kScipInfeasible: return cutoff ? QLX_CUTOFF : QLX_INFEASIBLE;
    // Unbounded with a point of the model; SCIP's ray alone shows no more
    // than infeasible or unbounded.
    case kScipUnbounded: return have ? QLX_UNBOUNDED : QLX_INF_OR_UNBD;
    case kScipInfOrUnbd: return QLX_INF_OR_UNBD;
    case kScipNodeLimit: case kScipTotalNodeLimit: case kScipStallNodeLimit: return QLX_NODE_LIMIT;
    // A stop that held SCIP's copies (callbacks.cpp, hold_copies) set the
    // instance's time limit to 0, which SCIP reports once it has taken
    // the interrupt: the stop's status stands.
    case kScipTimeLimit:
      if (r.st->terminate.load() != 0 || r.user_stop || r.stop_status != 0)
        return r.stop_status ? r.stop_status : QLX_INTERRUPTED;
      return QLX_TIME_LIMIT;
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

namespace {

// What read_results makes of SCIP's answer, step by step: the status,
// whether res.pool[0] is a point of the model (`have`), the dual bound, and
// whether a claim of unboundedness stood unproven for the model.
struct ScipAnswer {
  int status = 0;
  bool have = false;
  double bound = NAN;
  bool unproven_claim = false;
};

// The solutions, best first; with lazy constraints those they reject are
// left out.
void read_pool(ScipRun &sr, Results &res) {
  Run &r = sr.r;
  const ScipApi &a = *sr.a;
  const ParamValues &p = r.m->env()->params;
  double tol = r.prm.feastol;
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
}

// SCIP's status as ours, with what the node cap and a stop make of it; the
// memory limit is named in the log.
int status_of_search(ScipRun &sr, bool have) {
  Run &r = sr.r;
  const ParamValues &p = r.m->env()->params;
  bool cutoff = is_finite(p.dval(pid().Cutoff));
  int status = map_status(r, sr.a->SCIPgetStatus(sr.scip), have, cutoff);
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
  return status;
}

// A claim of unboundedness, as the model shows it.
void check_unbounded_claim(Run &r, const Results &res, ScipAnswer &ans) {
  if (ans.status == QLX_UNBOUNDED) {
    // Its point must be the model's: SCIP has called a model unbounded with
    // a point of its own infinity that breaks a row (SCIP's own check of it
    // on the original problem failed), where a ray shows no more than
    // infeasible or unbounded.
    Results at;
    store_primal(r, res.pool[0], at);
    if (!holds_rows(r, at)) {
      log_run_line(r, "SCIP's point of the unbounded model breaks the model's constraints: infeasible or "
                           "unbounded\n");
      ans.status = QLX_INF_OR_UNBD;
    }
  }
  if (ans.status == QLX_UNBOUNDED || ans.status == QLX_INF_OR_UNBD) {
    // SCIP's claim is about the model without the sides it takes as none.
    std::string side = huge_side(r);
    if (!side.empty()) {
      log_run_line(r, ("SCIP takes " + side + " as infinite (its infinity is 1e20): its claim that the model " +
                            "is unbounded is not proven for the model\n").c_str());
      ans.status = ans.have ? QLX_SUBOPTIMAL : QLX_NUMERIC;
      ans.unproven_claim = true;
    }
  }
}

// An optimum SCIP claims and nothing proves on the model: its point
// stands, with no bound.
void unproven(ScipAnswer &ans) {
  ans.status = QLX_SUBOPTIMAL;
  ans.bound = NAN;
}

// A continuous convex QP (no constraints SCIP holds natively), or a
// continuous convex model with quadratic rows whose cone forms the facts
// hold.
bool continuous_convex_qp(const Run &r) {
  return !r.sm.mip && !r.sm.multi && !r.native && r.store().qcons().empty() && r.store().qv().size() > 0 &&
         r.facts && !r.facts->nonconvex_obj;
}
bool continuous_convex_qcp(const Run &r) {
  return !r.sm.mip && !r.sm.multi && !r.native && !r.store().qcons().empty() && r.facts &&
         r.facts->qcons_convex && !r.facts->nonconvex_obj &&
         r.facts->qcon_is_cone.size() == r.store().qcons().size();
}

// A continuous convex QP: SCIP's bound is its search's, within its own
// tolerances, and its point may lie anywhere on a flat optimal face. The
// answer is finished on its face (qp_finish.h: the sides SCIP's point
// meets, the face's multipliers, its point nearest the origin) and proven
// by the answer check as an interior-point engine's is; without that proof
// it is not reported optimal. A model with constraints SCIP holds natively
// (a Norm 2, SOS, indicators) is not a QP: its face would drop them, and
// SCIP's search proves it.
void finish_qp_answer(Run &r, Results &res, ScipAnswer &ans) {
  if (finish_checked(r, res, kScipFaceNear)) {
    ans.bound = res.objval;
  } else {
    log_run_line(r, "SCIP's answer to the continuous QP could not be proven optimal on its face: "
                         "reported as SUBOPTIMAL\n");
    unproven(ans);
  }
}

// A continuous convex model with quadratic rows: SCIP's point met a cone
// row only within FeasibilityTol and its bound is its search's (a rotated
// cone whose head is held in [0, 1e-8] was OPTIMAL at 7.3e-3 where the
// optimum is 2.3e-7). Its multipliers are found by polishing (polish.h:
// the sides SCIP's point meets are the working set, the Newton steps give
// the multipliers), and the answer is OPTIMAL only where the answer check
// proves it so.
void polish_qcp_answer(Run &r, Results &res, ScipAnswer &ans) {
  Results got = res;
  got.pi.assign(static_cast<size_t>(r.sm.nc), 0.0);
  got.rc.assign(static_cast<size_t>(r.sm.nv), 0.0);
  got.qcpi.assign(r.store().qcons().size(), 0.0);
  got.mip = false;
  if (polish_checked(r, r.facts->qcon_is_cone, got)) {
    res = std::move(got);
    ans.bound = res.objval;
  } else {
    log_run_line(r, "SCIP's answer to the continuous convex model could not be proven optimal "
                         "(no multipliers show it): reported as SUBOPTIMAL\n");
    unproven(ans);
  }
}

// SCIP holds integrality within its feasibility tolerance (numerics/feastol,
// FeasibilityTol), having no tolerance of its own for it: an IntFeasTol
// below that lets its optimum fail the check on an integer column 1e-9 from
// a whole value (a quadratic model of general constraints, IntFeasTol 1e-9,
// ended NUMERIC after the tighter run failed the same way). The integer
// columns of its best point rounded to whole values, the continuous ones
// kept, make its answer where that point holds on the model (bounds, rows,
// quadratic rows, the user's elements) as the check measures it; its
// objective is taken at the rounded point. Otherwise the point stays as
// SCIP gave it, for the check to reject.
void round_integers(ScipRun &sr, Results &res) {
  Run &r = sr.r;
  Results got = res;
  std::vector<double> x = res.pool[0];
  double moved = 0.0;
  for (int j = 0; j < r.sm.nv; ++j)
    if (r.sm.integral(j)) moved = std::max(moved, std::fabs(x[j] - std::round(x[j]))), x[j] = std::round(x[j]);
  store_primal(r, x, got);
  std::string why;
  if (!point_holds(r, got, why)) return;
  const double obj = sr.obj.value(got.x.data());
  got.objval = obj;
  got.objnval.assign(1, obj);
  got.pool[0] = got.x;
  got.pool_obj[0] = obj;
  res = std::move(got);
  char line[200];
  std::snprintf(line, sizeof line,
                "SCIP's solution has integer columns up to %.3g from whole values (IntFeasTol %.3g): they are "
                "rounded, and the rounded point holds on the model\n",
                moved, r.prm.inttol);
  log_run_line(r, line);
}

// SCIP's best point as the results' solution, judged on the model: one
// that breaks its rows is no answer, an optimum at SCIP's infinity none
// proven, and a continuous convex model's optimum is proven on the model
// or reported SUBOPTIMAL. `done`: the run's effort.
void take_point(ScipRun &sr, Results &res, ScipAnswer &ans, const Effort &done, bool branch_and_bound) {
  Run &r = sr.r;
  double obj = res.pool_obj[0];
  res.objval = obj;
  res.objnval.assign(1, obj);
  store_primal(r, res.pool[0], res);
  if (ans.status == QLX_OPTIMAL && branch_and_bound && res.intvio > r.prm.inttol) {
    round_integers(sr, res);
    obj = res.objval;
  }
  if (ans.status == QLX_OPTIMAL && (std::isinf(ans.bound) || r.better(obj, ans.bound))) ans.bound = obj;
  if ((ans.status == QLX_OPTIMAL || ans.unproven_claim) && !holds_rows(r, res)) {
    // SCIP's "optimum" breaks the model's own rows: on a model that is
    // unbounded it can end "optimal" at an objective near its infinity
    // with a point far off the rows. Nothing is proven then.
    log_run_line(r, "SCIP's solution breaks the model's constraints: no optimum is reported\n");
    ans.status = QLX_NUMERIC;
    ans.have = false;
    res = Results{};
    res.ran = true;
    res.itercount = done.iters;
    res.nodecount = done.nodes;
    res.mip = branch_and_bound;
  } else if (int j = ans.status == QLX_OPTIMAL ? far_out_column(r, res.x) : -1; j >= 0) {
    char at[40];
    std::snprintf(at, sizeof at, "%.3g", res.x[j]);
    std::string side = huge_side(r);
    log_run_line(r, ("SCIP's solution has " + element_label("variable", j, r.store().var_name(j)) + " at " + at +
                          ", at its own infinity: no optimum is reported (the model may be unbounded" +
                          (side.empty() ? std::string() : ", and SCIP takes " + side + " as infinite") + ")\n")
                             .c_str());
    unproven(ans);
  } else if (ans.status == QLX_OPTIMAL && continuous_convex_qp(r)) {
    finish_qp_answer(r, res, ans);
  } else if (ans.status == QLX_OPTIMAL && continuous_convex_qcp(r)) {
    polish_qcp_answer(r, res, ans);
  }
}

}  // namespace

void read_results(ScipRun &sr, Results &res, bool branch_and_bound) {
  Run &r = sr.r;
  read_pool(sr, res);
  ScipAnswer ans;
  ans.have = !res.pool.empty();
  ans.status = status_of_search(sr, ans.have);
  check_unbounded_claim(r, res, ans);
  const int status = ans.status;
  if (status == QLX_INFEASIBLE || status == QLX_UNBOUNDED || status == QLX_INF_OR_UNBD || status == QLX_CUTOFF)
    ans.have = false;
  if (!ans.have) res.pool.clear(), res.pool_obj.clear();
  Effort done = effort(sr);
  res.itercount = done.iters;
  res.nodecount = done.nodes;
  res.mip = branch_and_bound;
  ans.bound = from_scip(sr.a->SCIPgetDualbound(sr.scip));
  if (status == QLX_INFEASIBLE) ans.bound = sense_inf(r, true);
  if (ans.have) take_point(sr, res, ans, done, branch_and_bound);
  if (branch_and_bound) {
    store_mip_bound(r, res, ans.status, ans.have, res.objval, ans.bound);
  } else if (ans.status == QLX_OPTIMAL) {
    res.have_bound = true;
    res.objbound = clamp_inf(ans.bound);
  }
  r.m->s.set_result(ans.status, ans.have ? static_cast<int>(res.pool.size()) : 0);
}

bool keep_found_on_failure(ScipRun &sr, Results &res) {
  Run &r = sr.r;
  if (r.found.empty()) return false;
  std::vector<const std::pair<double, std::vector<double>> *> order;
  for (const auto &f : r.found)
    if (!r.lazy_on || satisfies_lazy(r, f.second, r.prm.feastol)) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [&](auto *a, auto *b) { return r.better(a->first, b->first); });
  const size_t cap = static_cast<size_t>(std::max(1, r.m->env()->params.ival(pid().PoolSolutions)));
  for (size_t k = 0; k < order.size(); ++k) {
    const auto &[obj, x] = *order[k];
    Results got;
    got.ran = true;
    got.mip = true;
    got.itercount = r.effort.iters;
    got.nodecount = r.effort.nodes;
    got.objval = obj;
    got.objnval.assign(1, obj);
    store_primal(r, x, got);
    std::string why;
    if (!point_holds(r, got, why)) continue;
    // The pool: this point and the worse ones after it, best first.
    for (size_t i = k; i < order.size() && got.pool.size() < cap; ++i) {
      if (std::find(got.pool.begin(), got.pool.end(), order[i]->second) != got.pool.end()) continue;
      got.pool.push_back(order[i]->second);
      got.pool_obj.push_back(order[i]->first);
    }
    log_run_line(r, "SCIP failed (" + r.m->err + "): its best point found, which holds on the model, is reported\n");
    res = std::move(got);
    r.m->s.set_result(QLX_SUBOPTIMAL, static_cast<int>(res.pool.size()));
    return true;
  }
  return false;
}

}  // namespace qlx::scip
