// The conic engine's adapter: the model as a cone program (conic.h), solved
// by the interior-point solver loaded from the qoco package (qoco_api.h),
// its answer mapped back onto the model and checked there. An optimum is
// OPTIMAL only when the point meets the model's own bounds, rows and
// quadratic rows within FeasibilityTol; otherwise it is kept as SUBOPTIMAL.
// Infeasible and unbounded models are answered with the certificates that
// solve_cone_program checked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/services.h"
#include "solve/conic.h"
#include "solve/conic_results.h"
#include "solve/engine.h"
#include "solve/qoco_api.h"
#include "solve/run.h"

namespace qlx {
namespace {

// Iterations the solver may take when no limit is set: an interior-point
// method needs a few dozen on a convex cone program; far more is trouble.
constexpr int kMaxIters = 400;

// Solves of a model: the first and those with rows moved inward.
constexpr int kMaxRounds = 3;

double row_violation(const QConstr &q, const std::vector<double> &x) {
  double a = quadratic_activity(q, x.data());
  return q.sense == '<' ? a - q.rhs : q.sense == '>' ? q.rhs - a : std::fabs(a - q.rhs);
}

// The largest violation of the model's quadratic rows at x.
double quadratic_violation(const Store &s, const std::vector<double> &x) {
  double vio = 0.0;
  for (const QConstr &q : s.qcons()) vio = std::max(vio, row_violation(q, x));
  return vio;
}

}  // namespace

bool conic_available(std::string &why) { return qoco_api(why) != nullptr; }

int conic_optimize(const EngineCall &call) {
  Model *m = call.m;
  SolveState &st = call.st;
  const Store &s = call.s;
  if (int rc = check_quadratic_coefs(m, s)) return rc;
  std::string why;
  const QocoApi *api = qoco_api(why);
  if (!api) return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: the conic solver cannot be loaded (" + why + ")");
  const ParamValues &p = m->env()->params;
  ConeProgram cp;
  ConeMap map;
  if (!build_cone_program(s, p.dval(pid().PSDTol), cp, map, why)) {
    // The rules found every row convex; a row the factorisation judges
    // otherwise within the tolerance goes on to the next engine, which needs
    // no factor.
    if (call.outcome) {
      call.outcome->hand_on = true;
      call.outcome->effort = call.prior;
      call.outcome->why = "The conic engine cannot take the model (" + why + ")";
      return 0;
    }
    return nlp_optimize(call);
  }
  auto run = std::make_unique<Run>();
  Run &r = *run;
  start_run(r, call);

  ConicSettings set;
  int bar_limit = p.ival(pid().BarIterLimit);
  set.max_iters = std::min(bar_limit, kMaxIters);
  double conv = p.dval(pid().BarQCPConvTol);
  set.tol = std::max(1e-14, std::min(1e-12, conv * 1e-6));
  set.accept = std::max(1e-9, std::min(1e-7, conv * 0.1));
  double limit = r.prm.time_limit;
  if (is_finite(limit) && limit < 1e9)
    set.deadline = call.t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(limit));
  set.stop = &st.terminate;
  set.feastol = r.prm.feastol;

  Store &ms = m->s;
  ms.set_result(QLX_INPROGRESS, 0);
  SignalScope sig(st);
  double feastol = r.prm.feastol;
  // An optimum that meets a quadratic row only within the solver's
  // precision, which is relative to the row's terms (x'Qx of 1e10 is met to
  // about 1e-6 at best), is solved again with that row moved inward by
  // twice what it missed; the objective moves by about the row's multiplier
  // times that, which is checked below.
  std::vector<double> tighten(s.qcons().size(), 0.0);
  ConicAnswer ans;
  int iters = 0;
  for (int round = 0;; ++round) {
    ans = solve_cone_program(api, cp, set);
    iters += ans.iters;
    if (ans.status != ConicStatus::Optimal || round == kMaxRounds - 1) break;
    bool again = false;
    for (size_t k = 0; k < s.qcons().size(); ++k) {
      double v = row_violation(s.qcons()[k], ans.x);
      if (v > feastol) tighten[k] += 2 * v, again = true;
    }
    if (!again || !build_cone_program(s, p.dval(pid().PSDTol), cp, map, why, &tighten)) break;
  }
  ans.iters = iters;
  Results res;
  res.ran = true;
  res.bariter = ans.iters;
  int status = QLX_NUMERIC;
  switch (ans.status) {
    case ConicStatus::Optimal: status = QLX_OPTIMAL; break;
    case ConicStatus::Infeasible: status = QLX_INFEASIBLE; break;
    case ConicStatus::Unbounded: status = QLX_UNBOUNDED; break;
    case ConicStatus::InfOrUnbd: status = QLX_INF_OR_UNBD; break;
    case ConicStatus::IterLimit: status = bar_limit < kMaxIters ? QLX_ITERATION_LIMIT : QLX_NUMERIC; break;
    case ConicStatus::TimeLimit: status = QLX_TIME_LIMIT; break;
    case ConicStatus::Interrupted: status = QLX_INTERRUPTED; break;
    case ConicStatus::Numeric: status = QLX_NUMERIC; break;
  }
  if (st.terminate.load() && status != QLX_OPTIMAL) status = QLX_INTERRUPTED;
  bool have = false;
  if (ans.have_x && (status == QLX_OPTIMAL || status == QLX_NUMERIC || status == QLX_ITERATION_LIMIT ||
                     status == QLX_TIME_LIMIT || status == QLX_INTERRUPTED)) {
    std::vector<double> x = ans.x;
    std::vector<double> act;
    row_activity(s, x.data(), act);
    measure_violations(r.sm, x, act, res);
    double vio = std::max({res.boundvio, res.constrvio, quadratic_violation(s, x)});
    have = vio <= feastol;
    // The solver's optimum, checked on the model: a point that breaks a row
    // by more than the tolerance is no proven optimum.
    if (status == QLX_OPTIMAL && !have) {
      char line[160];
      std::snprintf(line, sizeof line, "The conic solver's optimum breaks the model's rows by %.3g; not proven optimal\n", vio);
      m->env()->log_line(line);
      status = QLX_SUBOPTIMAL;
    }
    if (status == QLX_NUMERIC && have) status = QLX_SUBOPTIMAL;
    if (have) {
      double obj = map.sense * ans.obj;
      if (status == QLX_OPTIMAL && is_finite(r.prm.cutoff) && r.better(r.prm.cutoff, obj)) {
        have = false;  // no better than Cutoff: not wanted
        status = QLX_CUTOFF;
      }
      if (have) {
        res.objval = obj;
        res.objnval.assign(1, obj);
        if (status == QLX_OPTIMAL) {
          res.have_bound = true;
          res.objbound = obj;
          std::vector<double> pi, rc, qcpi;
          model_duals(s, cp, map, ans, pi, rc, qcpi);
          // What moving rows inward may have cost: the multiplier of each
          // such row times its move.
          double moved = 0.0;
          for (size_t k = 0; k < qcpi.size(); ++k) moved += std::fabs(qcpi[k]) * tighten[k];
          if (moved > conv * std::max(1.0, std::fabs(obj))) {
            status = QLX_SUBOPTIMAL;
            res.have_bound = false;
          } else {
            // Kept for the check on the model whether reported or not.
            res.pi = std::move(pi), res.rc = std::move(rc), res.qcpi = std::move(qcpi);
            if (!s.qcons().empty() && p.ival(pid().QCPDual) == 0)
              res.no_duals = "dual values of a model with quadratic constraints need QCPDual set to 1";
            else
              res.have_duals = true;
          }
        }
        res.pool.push_back(x);
        res.pool_obj.push_back(obj);
        store_primal(r, std::move(x), res, &act);
      }
    }
  }
  if (status == QLX_NUMERIC && !ans.why.empty()) m->env()->log_line(("Conic solver: " + ans.why + "\n").c_str());
  ms.set_result(status, have ? 1 : 0);
  bool moved = std::any_of(tighten.begin(), tighten.end(), [](double v) { return v != 0.0; });
  keep_conic_extras(r, cp, map, ans, moved, res, status);
  finish_run(r, res);
  return 0;
}

}  // namespace qlx
