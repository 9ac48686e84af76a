// The run's start and finish and what every adapter stores the same way:
// the parameters read once, the primal solution with its slacks and
// violations, the MIP bound and gap, the results cut to the model's sizes;
// the rows' activities, and the refusal of quadratic coefficients that no
// engine of quadratic rows takes.
#include <algorithm>
#include <cmath>
#include <thread>

#include "core/services.h"
#include "solve/facts.h"
#include "solve/shared/check.h"
#include "solve/shared/engine_call.h"
#include "solve/shared/qp_finish.h"
#include "solve/shared/run.h"
#include "store/validate.h"

namespace qlx {

void row_activity(const Store &s, const double *x, std::vector<double> &act) {
  size_t nc = s.nc();
  act.assign(nc, 0.0);
  for (size_t i = 0; i < nc; ++i) {
    double a = 0.0;
    RowView row = s.row(static_cast<int>(i));
    for (int k = 0; k < row.len; ++k)
      if (x[row.ind[k]] != 0.0) a += row.val[k] * x[row.ind[k]];
    act[i] = a;
  }
}

double quadratic_activity(const QConstr &q, const double *x) {
  double a = 0.0, b = 0.0;
  for (size_t k = 0; k < q.lind.size(); ++k) a += q.lval[k] * x[q.lind[k]];
  // Two running sums: a dense row's terms, summed one after the other, wait
  // on each addition (the answer's checks sum each row many times).
  size_t k = 0;
  for (; k + 2 <= q.qval.size(); k += 2)
    a += q.qval[k] * x[q.qrow[k]] * x[q.qcol[k]], b += q.qval[k + 1] * x[q.qrow[k + 1]] * x[q.qcol[k + 1]];
  if (k < q.qval.size()) a += q.qval[k] * x[q.qrow[k]] * x[q.qcol[k]];
  return a + b;
}

bool holds_within(const Run &r, const std::vector<double> &x, double tol) {
  const SolverModel &sm = r.sm;
  auto off = [tol](double lo, double a, double hi) {
    return lo - a > tol * std::max(1.0, std::fabs(lo)) || a - hi > tol * std::max(1.0, std::fabs(hi));
  };
  for (int j = 0; j < sm.nv; ++j) {
    if (!std::isfinite(x[j])) return false;
    if (!(sm.semi(j) && x[j] == 0.0) && off(sm.clo[j], x[j], sm.cup[j])) return false;
  }
  std::vector<double> act;
  row_activity(r.store(), x.data(), act);
  for (int i = 0; i < sm.nc; ++i)
    if (off(sm.rlo[i], act[i], sm.rup[i])) return false;
  for (const QConstr &q : r.store().qcons())
    if (off(q.sense == '<' ? -kInf : q.rhs, quadratic_activity(q, x.data()), q.sense == '>' ? kInf : q.rhs))
      return false;
  return true;
}

void measure_violations(const SolverModel &sm, const std::vector<double> &x,
                        const std::vector<double> &act, Results &res) {
  res.boundvio = res.constrvio = res.intvio = 0.0;
  res.boundviosum = res.constrviosum = res.intviosum = 0.0;
  res.boundvioidx = res.constrvioidx = res.intvioidx = -1;
  for (int j = 0; j < sm.nv; ++j) {
    double v = std::max({0.0, sm.clo[j] - x[j], x[j] - sm.cup[j]});
    if (sm.semi(j) && x[j] == 0.0) v = 0.0;
    res.boundviosum += v;
    if (v > res.boundvio) res.boundvio = v, res.boundvioidx = j;
    if (sm.integral(j)) {
      double iv = std::fabs(x[j] - std::round(x[j]));
      res.intviosum += iv;
      if (iv > res.intvio) res.intvio = iv, res.intvioidx = j;
    }
  }
  for (int i = 0; i < sm.nc; ++i) {
    double v = std::max({0.0, sm.rlo[i] - act[i], act[i] - sm.rup[i]});
    res.constrviosum += v;
    if (v > res.constrvio) res.constrvio = v, res.constrvioidx = i;
  }
}

void start_run(Run &r, const EngineCall &call) {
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
  fill_solver_lp(call.s, r.sm);
  r.sm.mip = !r.sm.kind.empty();
  r.sm.multi = call.s.weighted_objectives();
  for (int j = 0; j < r.sm.nv && !r.sm.semi_cols; ++j) r.sm.semi_cols = r.sm.semi(j);
  const ParamValues &p = m->env()->params;
  const ParamIds &id = pid();
  RunParams &prm = r.prm;
  prm.feastol = p.dval(id.FeasibilityTol);
  prm.inttol = p.dval(id.IntFeasTol);
  prm.opttol = p.dval(id.OptimalityTol);
  prm.time_limit = p.dval(id.TimeLimit);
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

void finish_run(Run &r, Results &res) {
  flush_log(r);
  Store &s = r.m->s;
  if (s.status() == QLX_INPROGRESS) s.set_result(QLX_NUMERIC, s.solcount());
  check_answer(r, res, s.status());
  finish_unproven_qp(r, res);
  to_user_sizes(r, res);
  res.runtime = r.elapsed();
  set_work(res);
  r.st->res = std::move(res);
}

void store_primal(const Run &r, std::vector<double> x, Results &res, const std::vector<double> *act) {
  std::vector<double> own;
  if (!act) {
    row_activity(r.store(), x.data(), own);
    act = &own;
  }
  const auto &rhs = r.store().rhs();
  res.slack.resize(r.sm.nc);
  for (int i = 0; i < r.sm.nc; ++i) res.slack[i] = rhs[i] - (*act)[i];
  measure_violations(r.sm, x, *act, res);
  res.x = std::move(x);
}

void store_mip_bound(const Run &r, Results &res, int status, bool have, double obj, double bound) {
  double worst = r.sm.sense > 0 ? -INFINITY : INFINITY;
  if (std::isnan(bound)) bound = worst;
  if (status == QLX_INFEASIBLE) bound = -worst;
  // Rounding: a bound is never worse than a proven optimum.
  if (have && status == QLX_OPTIMAL && (std::isinf(bound) || r.better(obj, bound))) bound = obj;
  res.have_bound = true;
  res.objbound = clamp_inf(bound);
  if (!have) res.mipgap = kInf;
  else if (obj == res.objbound) res.mipgap = 0.0;
  else if (obj == 0.0) res.mipgap = kInf;
  else res.mipgap = std::fabs(res.objbound - obj) / std::fabs(obj);
}

// The results of a run on a reformulated copy, cut to the model's own
// columns and rows.
void to_user_sizes(const Run &r, Results &res) {
  size_t nv = static_cast<size_t>(r.user_nv), nc = static_cast<size_t>(r.user_nc);
  size_t nq = r.m->s.qcons().size();
  auto cut = [](std::vector<double> &v, size_t n) {
    if (v.size() > n) v.resize(n);
  };
  cut(res.qcpi, nq);
  if (static_cast<size_t>(r.sm.nv) == nv && static_cast<size_t>(r.sm.nc) == nc) return;
  cut(res.x, nv);
  cut(res.rc, nv);
  cut(res.slack, nc);
  cut(res.pi, nc);
  for (auto &p : res.pool) cut(p, nv);
  if (res.boundvioidx >= r.user_nv) res.boundvioidx = -1;
  if (res.intvioidx >= r.user_nv) res.intvioidx = -1;
  if (res.constrvioidx >= r.user_nc) res.constrvioidx = -1;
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
