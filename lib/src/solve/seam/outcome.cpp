// The run's start and finish, shared by every adapter: the parameters read
// once into the run, the answer checked on the model, an unproven QP answer
// finished on its face where the check then proves it, and the results
// stored in the model's solve state; and the refusal of quadratic
// coefficients that no engine of quadratic rows takes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

#include "core/services.h"
#include "solve/analysis/facts.h"
#include "solve/finish/qcp_finish.h"
#include "solve/finish/qp_finish.h"
#include "solve/proofs/check.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"
#include "store/validate.h"

namespace qlx {

void start_run(Run &r, const EngineCall &call, const SolverLpValues *from) {
  Model *m = call.m;
  r.m = m;
  r.user = call.user;
  r.st = &call.st;
  r.src = &call.s;
  r.tid = std::this_thread::get_id();
  r.t0 = call.t0;
  r.user_nv = static_cast<int>(m->s.nv());
  r.user_nc = static_cast<int>(m->s.nc());
  r.native = !call.info.native_sos.empty() || !call.info.native_gen.empty();
  r.info = &call.info;
  r.facts = call.facts;
  r.cost = call.cost;
  r.next_beyond_limit = call.next_beyond_limit;
  r.fit_lp = call.fit_lp;
  if (!from || !refill_solver_lp(call.s, r.sm, *from)) fill_solver_lp(call.s, r.sm);
  r.sm.mip = !r.sm.kind.empty();
  r.sm.multi = call.s.weighted_objectives();
  for (int j = 0; j < r.sm.nv && !r.sm.semi_cols && r.sm.mip; ++j) r.sm.semi_cols = r.sm.semi(j);
  const ParamValues &p = m->env()->params;
  const ParamIds &id = pid();
  RunParams &prm = r.prm;
  prm.feastol = p.dval(id.FeasibilityTol);
  prm.inttol = p.dval(id.IntFeasTol);
  prm.opttol = p.dval(id.OptimalityTol);
  prm.cutoff = is_finite(p.dval(id.Cutoff)) ? p.dval(id.Cutoff) : kInf;
  prm.pool_solutions = std::max(1, p.ival(id.PoolSolutions));
  prm.log = p.ival(id.OutputFlag) != 0;
  prm.tighten = call.tighten;
  r.route_log = prm.log;
  r.cb = call.st.cb;
  r.cbusr = call.st.cbusr;
  prm.lazy = r.cb && p.ival(id.LazyConstraints) == 1;
  // Checked at the engines' own events (note_effort): no engine has a
  // limit on work.
  if (is_finite(p.dval(id.WorkLimit))) r.worklimit = p.dval(id.WorkLimit);
  r.base_iters = call.prior.iters;
  r.base_bar = call.prior.bar_iters;
  if (p.ival(id.BarIterLimit) != static_cast<int>(param_def(id.BarIterLimit).def))
    r.bar_limit = p.ival(id.BarIterLimit);
  r.base_nodes = call.prior.nodes;
}

// Sides this close to an answer (relative to their size) start in its face
// when an unproven answer is finished.
constexpr double kUnprovenFaceNear = 1e-6;

// An answer of a continuous convex QP that nothing proves while its point
// holds on the model: OPTIMAL but refused by the check, or SUBOPTIMAL (an
// engine that stopped short of its own proof). An interior point meets
// each row only within its tolerance, and where rows chain (a third
// difference per row) those breaks times the multipliers add up to a
// duality gap that no further iteration closes (QOCO's SOLVED point of a
// 2000-column chain: a complementarity sum of 0.0198 against an objective
// of 537; Ipopt's, 0.03 below the optimum, SUBOPTIMAL). Its face's exact
// optimum (qp_finish.h, any engine's answer) is taken, OPTIMAL, where the
// check proves it; otherwise the answer stands as it was.
void finish_unproven_qp(Run &r, Results &res) {
  const AnswerCheck &c = res.check;
  int status = r.m->s.status();
  bool refused = status == QLX_OPTIMAL && c.done && !c.passed && c.primal_passed && !c.claim;
  bool short_of_proof = status == QLX_SUBOPTIMAL && res.x.size() == static_cast<size_t>(r.sm.nv) &&
                        holds_within(r, res.x, r.prm.feastol);
  if (!refused && !short_of_proof) return;
  if (!r.store().qcons().empty()) {
    // With quadratic rows, the multipliers fitted at the point
    // (qcp_finish.h): the point stays, only its duals are new.
    Results got = res;
    if (!fit_multipliers_checked(r, got)) return;
    res = std::move(got);
    log_run_line(r, "The unproven answer's multipliers were fitted at its point, where the check proves it optimal\n");
    r.m->s.set_result(QLX_OPTIMAL, std::max(1, r.m->s.solcount()));
    check_answer(r, res, QLX_OPTIMAL);
    return;
  }
  if (r.stop_requested() || r.native || !r.facts || !r.facts->obj_roundoff || r.facts->nonconvex_obj) return;
  Results got = res;
  got.have_bound = true;
  got.objbound = got.objval;
  if (got.objnval.empty()) got.objnval.assign(1, got.objval);
  got.have_duals = true;
  FinishLimits thorough;
  thorough.thorough = true;
  if (!finish_checked(r, got, kUnprovenFaceNear, &thorough)) return;
  res = std::move(got);
  log_run_line(r, "The unproven answer was finished on its face, where the check proves it optimal\n");
  r.m->s.set_result(QLX_OPTIMAL, std::max(1, r.m->s.solcount()));
  check_answer(r, res, QLX_OPTIMAL);
}

// An answer that proves nothing about its point (SUBOPTIMAL, or a limit or
// stop with a point) reports the point only where it holds the model as an
// OPTIMAL answer's must (point_holds): an engine that stopped short
// accepts its iterate by its own measure, which may be relative to a row's
// terms at the point (Ipopt's point far out on a degenerate QP's flat face,
// |X| 1.6e6, broke a row by 1e-2). Otherwise the run reports no point: a
// limit or stop keeps its status, SUBOPTIMAL (which promises a point)
// becomes NUMERIC.
void hold_unproven_point(Run &r, Results &res) {
  Store &s = r.m->s;
  int status = s.status();
  switch (status) {
    case QLX_SUBOPTIMAL: case QLX_ITERATION_LIMIT: case QLX_NODE_LIMIT: case QLX_TIME_LIMIT:
    case QLX_SOLUTION_LIMIT: case QLX_INTERRUPTED: case QLX_USER_OBJ_LIMIT: case QLX_WORK_LIMIT:
    case QLX_MEM_LIMIT:
      break;
    default:
      return;
  }
  if (s.solcount() == 0 || res.x.empty()) return;
  std::string why;
  if (point_holds(r, res, why)) return;
  log_run_line(r, "The point the run stopped at breaks the model beyond the tolerances (" + why +
                      "): no solution is reported\n");
  res.x.clear();
  res.pool.clear();
  res.pool_obj.clear();
  if (res.have_duals) {
    res.have_duals = false;
    res.no_duals = "the run ended without a point that holds on the model";
  }
  s.set_result(status == QLX_SUBOPTIMAL ? QLX_NUMERIC : status, 0);
}

void leave_point_on_hand_on(Run &r, Results &res) {
  flush_log(r);
  std::string why;
  if (res.x.size() != static_cast<size_t>(r.sm.nv) || !point_holds(r, res, why)) return;
  res.check = AnswerCheck{};
  res.check.primal_passed = true;
  res.have_bound = false;
  if (res.have_duals) {
    res.have_duals = false;
    res.no_duals = "the run ended without a proven optimum";
  }
  to_user_sizes(r, res);
  res.runtime = r.elapsed();
  set_work(res);
  r.st->res = std::move(res);
  r.m->s.set_result(QLX_SUBOPTIMAL, 1);
}

void end_run_without_point(Run &r, int status, double bar_iters) {
  Results res;
  res.ran = true;
  res.bariter = static_cast<int>(std::min<double>(r.base_bar + bar_iters, INT_MAX));
  res.itercount = r.base_iters;
  res.nodecount = r.base_nodes;
  r.m->s.set_result(status, 0);
  finish_run(r, res);
}

void finish_run(Run &r, Results &res) {
  flush_log(r);
  Store &s = r.m->s;
  if (s.status() == QLX_INPROGRESS) s.set_result(QLX_NUMERIC, s.solcount());
  check_answer(r, res, s.status());
  // An OPTIMAL answer whose point holds while the objective improves
  // without end along a ray of the model (the check's directions): the
  // point and the ray prove the model unbounded.
  if (s.status() == QLX_OPTIMAL && res.check.done && res.check.ray && res.check.primal_passed) {
    log_run_line(r, "Unbounded: the objective improves without end along a ray of the model from the point "
                    "the engine called optimal\n");
    s.set_result(QLX_UNBOUNDED, 0);
    if (res.have_duals) {
      res.have_duals = false;
      res.no_duals = "the model is unbounded";
    }
    res.check.claim = true;
    res.check.passed = true;
  }
  finish_unproven_qp(r, res);
  hold_unproven_point(r, res);
  to_user_sizes(r, res);
  res.runtime = r.elapsed();
  set_work(res);
  r.st->res = std::move(res);
}

// The coefficients of quadratic rows, which SCIP, Ipopt and the conic
// engine take only below kMaxCoef as every other coefficient (SCIP refuses
// 1e20 and beyond as infinite), checked before a run, with the model's names.
int check_quadratic_coefs(Model *m, const Store &s) {
  auto var = [&](int j) { return element_label("variable", j, s.var_name(j)); };
  const QConList qc = s.qcons();
  for (size_t q = 0; q < qc.size(); ++q)
    for (size_t k = 0; k < qc[q].qval.size(); ++k)
      if (!(std::fabs(qc[q].qval[k]) < kMaxCoef))
        return refuse_value(m, "quadratic coefficient", qc[q].qval[k],
                            var(qc[q].qrow[k]) + " and " + var(qc[q].qcol[k]) + " in " +
                                element_label("quadratic constraint", static_cast<int>(q), qc[q].name.c_str()),
                            "coefficients must be below 1e15 in absolute value");
  return 0;
}

}  // namespace qlx
