// SCIP's claim of an optimum on a model with bounds or sides of kHugeFinite
// or more, checked by solving its relaxation without them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/services.h"
#include "solve/run/terminate.h"
#include "solve/scip/run.h"

namespace qlx::scip {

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
    CallWatch watch(&r.st->terminate, r.end(), interrupt_scip, &sr);
    QLX_SCIP_CALL(sr, SCIPsolve, sr.scip);
    if (watch.reason() == CallWatch::kDeadline && r.stop_status == 0) r.stop_status = QLX_TIME_LIMIT;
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

}  // namespace qlx::scip
