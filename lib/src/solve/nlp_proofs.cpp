/*
 * Tests by a convex QP whether weighted rows can hold together, and finds and checks recession
 * rays. For the first, each quadratic row is written as g(x) <= 0 and the weighted sum of the g,
 * or of a row's given linear function, is minimised over the bounds and linear rows. A point
 * meeting the quadratic rows makes their sum at most 0, so a minimum above the margin speaks
 * against one. Program gathers costs, offset and Hessian first, then hands them to a fresh HiGHS
 * instance.
 */
#include "solve/nlp_proofs.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "solve/highs_instance.h"
#include "solve/qp_ray.h"
#include "solve/run.h"

namespace qlx {
namespace {

using Entries = std::map<std::pair<int, int>, double>;  // (row, column) -> value

// A convex QP for HiGHS: columns with bounds and costs, rows row-wise,
// and the lower triangle of a Hessian (c'x + 1/2 x'Hx).
struct Program {
  int nv = 0;
  std::vector<double> cost, clo, cup, rlo, rup;
  // Starts with the 0 of the first row, so row i spans start[i] to start[i + 1].
  std::vector<int> start{0}, index;
  std::vector<double> value;
  Entries hess;  // (row >= column) -> value
  double offset = 0.0;

  // Zero terms are dropped, but a row left empty still gets its start and bounds, which keeps the
  // row count and the sides in step.
  void add_row(double lo, double up, const std::vector<std::pair<int, double>> &terms) {
    for (const auto &t : terms)
      if (t.second != 0.0) index.push_back(t.first), value.push_back(t.second);
    start.push_back(static_cast<int>(index.size()));
    rlo.push_back(lo);
    rup.push_back(up);
  }
  void add_linear_rows(const Store &s, const SolverModel &sm) {
    for (int i = 0; i < sm.nc; ++i) {
      RowView row = s.row(i);
      std::vector<std::pair<int, double>> terms;
      for (int k = 0; k < row.len; ++k) terms.push_back({row.ind[k], row.val[k]});
      add_row(sm.rlo[i], sm.rup[i], terms);
    }
  }
  // Runs HiGHS; its model status, with the objective's value in *obj.
  HighsInt solve(double time_left, double feastol, double *obj) {
    std::vector<int> hstart(static_cast<size_t>(nv) + 1, 0), hindex;
    std::vector<double> hvalue;
    // Counts go one column ahead, so that the prefix sum turns them into starts: counts 2, 0, 1
    // give 0, 2, 2, 3. The zero test must match the one that fills cols, or starts and entries
    // would disagree.
    for (const auto &e : hess)
      if (e.second != 0.0) ++hstart[static_cast<size_t>(e.first.second) + 1];
    for (int j = 0; j < nv; ++j) hstart[j + 1] += hstart[j];
    // The map is ordered by row: each column's entries come in row order.
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(nv));
    for (const auto &e : hess)
      if (e.second != 0.0) cols[e.first.second].push_back({e.first.first, e.second});
    for (const auto &c : cols)
      for (const auto &e : c) hindex.push_back(e.first), hvalue.push_back(e.second);
    HighsPtr h(create_highs());
    // A time budget already overspent is negative, so it is raised to 0.
    Highs_setDoubleOptionValue(h.get(), "time_limit", std::max(0.0, time_left));
    // The instance runs on the thread of the run that asked, single-threaded.
    Highs_setIntOptionValue(h.get(), "threads", 1);
    Highs_setDoubleOptionValue(h.get(), "primal_feasibility_tolerance", feastol);
    Highs_setDoubleOptionValue(h.get(), "dual_feasibility_tolerance", feastol);
    int nc = static_cast<int>(rlo.size());
    HighsInt rc = Highs_passModel(h.get(), nv, nc, static_cast<HighsInt>(index.size()),
                                  static_cast<HighsInt>(hvalue.size()), kHighsMatrixFormatRowwise,
                                  kHighsHessianFormatTriangular, kHighsObjSenseMinimize, offset, cost.data(),
                                  clo.data(), cup.data(), rlo.data(), rup.data(), start.data(),
                                  index.empty() ? nullptr : index.data(), value.empty() ? nullptr : value.data(),
                                  hvalue.empty() ? nullptr : hstart.data(), hvalue.empty() ? nullptr : hindex.data(),
                                  hvalue.empty() ? nullptr : hvalue.data(), nullptr);
    // Callers see a failed call as a status that is neither optimal nor infeasible, and *obj stays
    // unwritten.
    if (rc == kHighsStatusError || run_highs(h.get()) == kHighsStatusError) return kHighsModelStatusSolveError;
    HighsInt status = Highs_getModelStatus(h.get());
    if (status == kHighsModelStatusOptimal) Highs_getDoubleInfoValue(h.get(), "objective_function_value", obj);
    return status;
  }
};

}  // namespace

bool lagrangian_bound_proves(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows,
                             double margin, double time_left, double *bound) {
  Program p;
  p.nv = sm.nv;
  p.cost.assign(static_cast<size_t>(sm.nv), 0.0);
  p.clo = sm.clo;
  p.cup = sm.cup;
  p.add_linear_rows(s, sm);
  for (size_t q = 0; q < rows.size() && q < s.qcons().size(); ++q) {
    const RowTerm &t = rows[q];
    // Only a positive weight keeps the direction of g(x) <= 0; the negated test skips NaN too.
    if (!(t.weight > 0.0)) continue;
    const QConstr &c = s.qcons()[q];
    if (t.linear) {
      for (int j = 0; j < sm.nv && static_cast<size_t>(j) < t.lin.size(); ++j) p.cost[j] += t.weight * t.lin[j];
      p.offset += t.weight * t.at0;
      continue;
    }
    double sign = c.sense == '>' ? -1.0 : 1.0, w = sign * t.weight;
    for (size_t k = 0; k < c.lind.size(); ++k) p.cost[c.lind[k]] += w * c.lval[k];
    p.offset -= w * c.rhs;
    // 1/2 x'Hx = w x'Qx: H's lower triangle takes 2 w v on the diagonal
    // and w v below it.
    for (size_t k = 0; k < c.qval.size(); ++k) {
      int i = c.qrow[k], j = c.qcol[k];
      // With w = 0.5, a term 3 x0^2 adds 3 on the diagonal and 3 x0 x1 adds 1.5 below it, which
      // the symmetric half counts twice. Entries (i, j) and (j, i) merge into one place.
      if (i == j) p.hess[{i, i}] += 2 * w * c.qval[k];
      else p.hess[{std::max(i, j), std::min(i, j)}] += w * c.qval[k];
    }
  }
  double value = 0.0;
  HighsInt status = p.solve(time_left, 1e-9, &value);
  // The linear rows and bounds alone admit no point, whatever the weights.
  if (status == kHighsModelStatusInfeasible) {
    *bound = kInf;
    return true;
  }
  // An unbounded, stopped or failed solve proves nothing and leaves *bound untouched.
  if (status != kHighsModelStatusOptimal) return false;
  *bound = value;
  return value > margin;
}

// The candidate from recession_lp counts only if the separate check accepts it; d is overwritten
// even where the result is false.
bool recession_ray(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                   double time_left, std::vector<double> &d) {
  d = recession_lp(s, sm, time_left, cones);
  return is_recession_ray(s, sm, d, cones);
}

}  // namespace qlx
