// The conic run's answer on the model (conic_run.h): the solver's status as
// the run's, a ray where no optimum was shown, the point and the optimum
// kept where they meet the model.
#include "solve/conic/run/conic_run.h"

#include <algorithm>
#include <cstdio>

#include "solve/conic/program_detail.h"
#include "solve/finish/qp_finish.h"
#include "solve/proofs/qcp_proofs.h"

namespace qlx {

// How far x breaks quadratic row q beyond the factors' rounding.
double row_break(const QConstr &q, const double *x) {
  double terms = 0.0;
  double v = quadratic_row_violation(q, x, &terms);
  return v - kFactorRounding * terms;
}

// The largest violation at x of the model's bounds, rows and quadratic
// rows, these beyond their factors' rounding (row_break; act: the rows'
// activities at x).
double ConicRun::violation_at(const std::vector<double> &x, std::vector<double> &act, Results &res) const {
  row_activity(s_, x.data(), act);
  measure_violations(r_.sm, x, act, res);
  double vio = std::max(res.boundvio, res.constrvio);
  for (const QConstr &q : s_.qcons()) vio = std::max(vio, row_break(q, x.data()));
  return vio;
}

int ConicRun::status_of(const ConicAnswer &ans) const {
  int status = QLX_NUMERIC;
  switch (ans.status) {
    case ConicStatus::Optimal: status = QLX_OPTIMAL; break;
    case ConicStatus::Infeasible: status = QLX_INFEASIBLE; break;
    case ConicStatus::Unbounded: status = QLX_UNBOUNDED; break;
    case ConicStatus::InfOrUnbd: status = QLX_INF_OR_UNBD; break;
    case ConicStatus::IterLimit: status = ans.bar_out ? QLX_ITERATION_LIMIT : QLX_NUMERIC; break;
    case ConicStatus::TimeLimit: status = QLX_TIME_LIMIT; break;
    case ConicStatus::WorkLimit: status = QLX_WORK_LIMIT; break;
    case ConicStatus::Interrupted: status = QLX_INTERRUPTED; break;
    case ConicStatus::Numeric: status = QLX_NUMERIC; break;
  }
  if (st_.terminate.load() && status != QLX_OPTIMAL) status = QLX_INTERRUPTED;
  return status;
}

// No optimum shown (the solver stalled, or its answer proves nothing):
// on an unbounded model the solver may run out along a ray it does not
// report. The interior-point path's recession LP looks for one; with a
// point of the model the model is UNBOUNDED, else INF_OR_UNBD.
void ConicRun::look_for_ray(ConicAnswer &ans, int &status) {
  double left = seconds_until(set_.deadline);
  std::vector<double> d;
  if (!recession_ray(s_, r_.sm, cone_forms(r_.facts, s_.qcons().size()), left, d)) return;
  bool point = false;
  if (ans.have_x) {
    std::vector<double> act;
    Results scratch;
    point = violation_at(ans.x, act, scratch) <= r_.prm.feastol;
  }
  status = point ? QLX_UNBOUNDED : QLX_INF_OR_UNBD;
  log_line(point ? "Unbounded: a point of the model and a recession ray along which the objective falls\n"
                 : "Infeasible or unbounded: a recession ray along which the objective falls, and no "
                   "point of the model found\n");
  ans.ray = std::move(d);
}

// The solver's point checked on the model: kept (with the objective, and
// at an optimum the bound and the duals) where it meets the model within
// FeasibilityTol. Returns whether it was kept.
bool ConicRun::keep_point(Attempt &best, int &status, Results &res) {
  const ConicAnswer &ans = best.ans;
  if (!ans.have_x || !(status == QLX_OPTIMAL || status == QLX_NUMERIC || status == QLX_ITERATION_LIMIT ||
                       status == QLX_TIME_LIMIT || status == QLX_WORK_LIMIT || status == QLX_INTERRUPTED))
    return false;
  std::vector<double> x = ans.x;
  std::vector<double> act;
  double vio = violation_at(x, act, res);
  bool have = vio <= r_.prm.feastol;
  // The solver's optimum, checked on the model: a point that breaks a row
  // by more than the tolerance is no proven optimum.
  if (status == QLX_OPTIMAL && !have) {
    char line[160];
    std::snprintf(line, sizeof line, "The conic solver's optimum breaks the model's rows by %.3g; not proven optimal\n", vio);
    log_line(line);
    status = QLX_SUBOPTIMAL;
  }
  if (status == QLX_NUMERIC && have) status = QLX_SUBOPTIMAL;
  if (!have) return false;
  // The objective at the reported X, summed accurately (objective_at).
  double obj = x.size() == static_cast<size_t>(r_.sm.nv) ? objective_at(r_, x) : best.map->sense * ans.obj;
  if (status == QLX_OPTIMAL && is_finite(r_.prm.cutoff) && r_.better(r_.prm.cutoff, obj)) {
    status = QLX_CUTOFF;  // no better than Cutoff: not wanted
    return false;
  }
  res.objval = obj;
  res.objnval.assign(1, obj);
  if (status == QLX_OPTIMAL) keep_optimum(best, obj, status, res);
  res.pool.push_back(x);
  res.pool_obj.push_back(obj);
  store_primal(r_, std::move(x), res, &act);
  return true;
}

// An optimum's bound and duals, unless what moving rows inward may have
// cost (the multiplier of each such row times its move) or what the duals
// leave over (a point the solver left short of the optimum, which
// polishing could not mend) is more than the convergence tolerance: then
// it proves nothing (SUBOPTIMAL).
void ConicRun::keep_optimum(Attempt &best, double obj, int &status, Results &res) {
  res.have_bound = true;
  res.objbound = obj;
  double moved = 0.0;
  for (size_t k = 0; k < best.qcpi.size(); ++k) moved += std::fabs(best.qcpi[k]) * best.tighten[k];
  const bool duals_short = !best.apex && !best.fitted && !(best.dual_resid <= conv_);
  if (moved > conv_ * std::max(1.0, std::fabs(obj)) || duals_short) {
    if (duals_short && best.dual_resid > conv_) {
      char line[160];
      std::snprintf(line, sizeof line, "The conic solver's duals leave %.3g of the optimality conditions; not proven optimal\n", best.dual_resid);
      log_line(line);
    }
    status = QLX_SUBOPTIMAL;
    res.have_bound = false;
    return;
  }
  // Kept for the check on the model whether reported or not.
  res.pi = std::move(best.pi), res.rc = std::move(best.rc), res.qcpi = std::move(best.qcpi);
  if (!s_.qcons().empty() && p_.ival(pid().QCPDual) == 0)
    res.no_duals = "dual values of a model with quadratic constraints need QCPDual set to 1";
  else
    res.have_duals = true;
}

}  // namespace qlx
