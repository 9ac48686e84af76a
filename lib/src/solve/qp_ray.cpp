// Two LPs that decide a QP's unboundedness without its quadratic solver:
//
//   the recession LP   min sense * c'd  over  H d = 0,  a_i'd >= 0 where row
//                      i has a finite lower side, <= 0 where it has a finite
//                      upper one,  d_j >= 0 (<= 0) where column j has a
//                      finite lower (upper) bound,  -1 <= d <= 1;
//   the feasibility LP the QP's rows and bounds with no objective.
//
// A negative optimum of the first is a direction along which the objective
// (c'x + x'Qx, with x'Qx constant along it as Hd = 0) falls without end
// from any feasible point; with a point from the second, the QP is
// unbounded. The answer check measures both again on the model (check.cpp),
// so this file only has to find them.
#include "solve/qp_ray.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "solve/highs_instance.h"

namespace qlx {
namespace {

struct RowsLp {
  std::vector<int> start{0}, index;
  std::vector<double> value, lo, hi;
  void add(const std::vector<int> &ind, const std::vector<double> &val, double l, double h) {
    index.insert(index.end(), ind.begin(), ind.end());
    value.insert(value.end(), val.begin(), val.end());
    start.push_back(static_cast<int>(index.size()));
    lo.push_back(l), hi.push_back(h);
  }
  int rows() const { return static_cast<int>(lo.size()); }
};

// Solves min cost'x over the rows and the bounds; the solution when HiGHS
// finds an optimum (`obj` its value), else empty.
std::vector<double> solve_lp(int nv, const RowsLp &rows, const std::vector<double> &cost,
                             const std::vector<double> &lo, const std::vector<double> &hi, double seconds,
                             double &obj) {
  HighsPtr h(create_highs());
  if (std::isfinite(seconds)) Highs_setDoubleOptionValue(h.get(), "time_limit", std::max(0.0, seconds));
  // The instance runs on the thread of the run that asked, single-threaded.
  Highs_setIntOptionValue(h.get(), "threads", 1);
  const int *start = rows.rows() ? rows.start.data() : nullptr;
  if (Highs_passLp(h.get(), nv, rows.rows(), static_cast<HighsInt>(rows.index.size()), kHighsMatrixFormatRowwise,
                   kHighsObjSenseMinimize, 0.0, cost.data(), lo.data(), hi.data(), rows.lo.data(), rows.hi.data(),
                   start, rows.index.data(), rows.value.data()) == kHighsStatusError)
    return {};
  if (run_highs(h.get()) == kHighsStatusError || Highs_getModelStatus(h.get()) != kHighsModelStatusOptimal)
    return {};
  std::vector<double> x(static_cast<size_t>(nv));
  Highs_getSolution(h.get(), x.data(), nullptr, nullptr, nullptr);
  Highs_getDoubleInfoValue(h.get(), "objective_function_value", &obj);
  return x;
}

}  // namespace

void find_qp_ray(const Store &s, const SolverModel &sm, double seconds, std::vector<double> &ray,
                 std::vector<double> &point) {
  ray.clear();
  point.clear();
  const int nv = sm.nv;
  // The recession LP: the model's rows as cones, then the Hessian's rows.
  RowsLp rec;
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    rec.add(std::vector<int>(row.ind, row.ind + row.len), std::vector<double>(row.val, row.val + row.len),
            std::isfinite(sm.rlo[i]) ? 0.0 : -INFINITY, std::isfinite(sm.rup[i]) ? 0.0 : INFINITY);
  }
  std::vector<std::vector<std::pair<int, double>>> hrow(static_cast<size_t>(nv));
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int i = s.qi()[k], j = s.qj()[k];
    hrow[i].push_back({j, s.qv()[k]});
    hrow[j].push_back({i, s.qv()[k]});
  }
  for (auto &terms : hrow) {
    if (terms.empty()) continue;
    std::sort(terms.begin(), terms.end());
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &t : terms) {
      if (!ind.empty() && ind.back() == t.first) val.back() += t.second;
      else ind.push_back(t.first), val.push_back(t.second);
    }
    rec.add(ind, val, 0.0, 0.0);
  }
  std::vector<double> cost(static_cast<size_t>(nv)), lo(static_cast<size_t>(nv)), hi(static_cast<size_t>(nv));
  double cmax = 0.0;
  for (int j = 0; j < nv; ++j) {
    cost[j] = sm.sense * sm.cost[j];
    cmax = std::max(cmax, std::fabs(cost[j]));
    lo[j] = std::isfinite(sm.clo[j]) ? 0.0 : -1.0;
    hi[j] = std::isfinite(sm.cup[j]) ? 0.0 : 1.0;
  }
  auto t0 = std::chrono::steady_clock::now();
  double obj = 0.0;
  std::vector<double> d = solve_lp(nv, rec, cost, lo, hi, seconds, obj);
  if (d.empty() || !(obj < -1e-7 * std::max(1.0, cmax))) return;
  ray = std::move(d);
  // The feasibility LP.
  RowsLp rows;
  for (int i = 0; i < sm.nc; ++i) {
    RowView row = s.row(i);
    rows.add(std::vector<int>(row.ind, row.ind + row.len), std::vector<double>(row.val, row.val + row.len),
             sm.rlo[i], sm.rup[i]);
  }
  double left = seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fill(cost.begin(), cost.end(), 0.0);
  point = solve_lp(nv, rows, cost, sm.clo, sm.cup, left, obj);
}

}  // namespace qlx
