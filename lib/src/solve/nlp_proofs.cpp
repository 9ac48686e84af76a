#include "solve/nlp_proofs.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "solve/highs_instance.h"
#include "solve/run.h"

namespace qlx {
namespace {

using Entries = std::map<std::pair<int, int>, double>;  // (row, column) -> value

// The symmetric matrix M of sum v x_i x_j (x'Mx the sum): both halves.
void add_symmetric(Entries &m, int i, int j, double v) {
  if (i == j) {
    m[{i, i}] += v;
  } else {
    m[{i, j}] += v / 2;
    m[{j, i}] += v / 2;
  }
}

// A problem for HiGHS: columns with bounds and costs, rows row-wise, and
// the lower triangle of a Hessian (c'x + 1/2 x'Hx).
struct Program {
  int nv = 0;
  std::vector<double> cost, clo, cup, rlo, rup;
  std::vector<int> start{0}, index;
  std::vector<double> value;
  Entries hess;  // (row >= column) -> value
  double offset = 0.0;

  void add_row(double lo, double up, const std::vector<std::pair<int, double>> &terms) {
    for (const auto &t : terms)
      if (t.second != 0.0) index.push_back(t.first), value.push_back(t.second);
    start.push_back(static_cast<int>(index.size()));
    rlo.push_back(lo);
    rup.push_back(up);
  }
  void add_linear_rows(const Store &s, const SolverModel &sm, bool recession) {
    for (int i = 0; i < sm.nc; ++i) {
      double lo = sm.rlo[i], up = sm.rup[i];
      if (recession) {
        if (!std::isfinite(lo) && !std::isfinite(up)) continue;
        lo = std::isfinite(lo) ? 0.0 : -kInf;
        up = std::isfinite(up) ? 0.0 : kInf;
      }
      RowView row = s.row(i);
      std::vector<std::pair<int, double>> terms;
      for (int k = 0; k < row.len; ++k) terms.push_back({row.ind[k], row.val[k]});
      add_row(lo, up, terms);
    }
  }
  // Runs HiGHS; its model status, with the objective's value in *obj.
  HighsInt solve(double time_left, double feastol, double *obj, std::vector<double> *x) {
    std::vector<int> hstart(static_cast<size_t>(nv) + 1, 0), hindex;
    std::vector<double> hvalue;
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
    Highs_setDoubleOptionValue(h.get(), "time_limit", std::max(0.0, time_left));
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
    if (rc == kHighsStatusError || run_highs(h.get()) == kHighsStatusError) return kHighsModelStatusSolveError;
    HighsInt status = Highs_getModelStatus(h.get());
    if (status == kHighsModelStatusOptimal) {
      Highs_getDoubleInfoValue(h.get(), "objective_function_value", obj);
      if (x) {
        x->assign(static_cast<size_t>(nv), 0.0);
        std::vector<double> rd(static_cast<size_t>(nv)), ra(rlo.size()), rdual(rlo.size());
        Highs_getSolution(h.get(), x->data(), rd.data(), ra.empty() ? nullptr : ra.data(),
                          rdual.empty() ? nullptr : rdual.data());
      }
    }
    return status;
  }
};

// The oriented quadratic part of row q (sign * its terms, a cone's own
// term left out) as the symmetric matrix it stands for.
Entries row_matrix(const QConstr &c, const ConeForm *cone) {
  double sign = c.sense == '>' ? -1.0 : 1.0;
  Entries m;
  for (size_t k = 0; k < c.qval.size(); ++k) {
    int i = c.qrow[k], j = c.qcol[k];
    if (cone && std::minmax(i, j) == std::minmax(cone->i, cone->j)) continue;
    add_symmetric(m, i, j, sign * c.qval[k]);
  }
  return m;
}

}  // namespace

bool lagrangian_bound_proves(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows,
                             double margin, double time_left, double *bound) {
  Program p;
  p.nv = sm.nv;
  p.cost.assign(static_cast<size_t>(sm.nv), 0.0);
  p.clo = sm.clo;
  p.cup = sm.cup;
  p.add_linear_rows(s, sm, false);
  for (size_t q = 0; q < rows.size() && q < s.qcons().size(); ++q) {
    const RowTerm &t = rows[q];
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
      if (i == j) p.hess[{i, i}] += 2 * w * c.qval[k];
      else p.hess[{std::max(i, j), std::min(i, j)}] += w * c.qval[k];
    }
  }
  double value = 0.0;
  HighsInt status = p.solve(time_left, 1e-9, &value, nullptr);
  if (status == kHighsModelStatusInfeasible) {
    *bound = kInf;
    return true;
  }
  if (status != kHighsModelStatusOptimal) return false;
  *bound = value;
  return value > margin;
}

bool recession_ray(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                   double time_left, std::vector<double> &d) {
  constexpr double kRayTol = 1e-9;
  Program p;
  p.nv = sm.nv;
  p.cost.resize(static_cast<size_t>(sm.nv));
  p.clo.resize(static_cast<size_t>(sm.nv));
  p.cup.resize(static_cast<size_t>(sm.nv));
  double cmax = 0.0;
  for (int j = 0; j < sm.nv; ++j) {
    p.cost[j] = sm.sense * sm.cost[j];
    cmax = std::max(cmax, std::fabs(sm.cost[j]));
    p.clo[j] = std::isfinite(sm.clo[j]) ? 0.0 : -1.0;
    p.cup[j] = std::isfinite(sm.cup[j]) ? 0.0 : 1.0;
  }
  if (cmax == 0.0) return false;
  p.add_linear_rows(s, sm, true);
  // P d = 0 for each quadratic part: one row per column it holds.
  std::vector<Entries> mats;
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    const ConeForm *cone = q < cones.size() ? cones[q] : nullptr;
    mats.push_back(row_matrix(c, cone));
    if (!c.lind.empty()) {
      double sign = c.sense == '>' ? -1.0 : 1.0;
      std::vector<std::pair<int, double>> terms;
      for (size_t k = 0; k < c.lind.size(); ++k) terms.push_back({c.lind[k], sign * c.lval[k]});
      p.add_row(-kInf, 0.0, terms);
    }
  }
  Entries obj;
  for (size_t k = 0; k < s.qv().size(); ++k) add_symmetric(obj, s.qi()[k], s.qj()[k], s.qv()[k]);
  mats.push_back(std::move(obj));
  for (const Entries &m : mats) {
    std::vector<std::pair<int, double>> terms;
    for (auto it = m.begin(); it != m.end(); ++it) {
      terms.push_back({it->first.second, it->second});
      auto next = std::next(it);
      if (next == m.end() || next->first.first != it->first.first) {
        p.add_row(0.0, 0.0, terms);
        terms.clear();
      }
    }
  }
  double value = 0.0;
  if (p.solve(time_left, 1e-10, &value, &d) != kHighsModelStatusOptimal) return false;
  // The LP's answer, checked on the data: the objective falls and every
  // condition holds to kRayTol relative to its coefficients.
  double fall = 0.0;
  for (int j = 0; j < sm.nv; ++j) fall += p.cost[j] * d[j];
  if (!(fall < -1e-6 * cmax)) return false;
  for (int j = 0; j < sm.nv; ++j)
    if (d[j] < p.clo[j] - kRayTol || d[j] > p.cup[j] + kRayTol) return false;
  for (size_t i = 0; i + 1 < p.start.size(); ++i) {
    double a = 0.0, big = 0.0;
    for (int k = p.start[i]; k < p.start[i + 1]; ++k) {
      a += p.value[k] * d[p.index[k]];
      big = std::max(big, std::fabs(p.value[k]));
    }
    if (a < p.rlo[i] - kRayTol * big || a > p.rup[i] + kRayTol * big) return false;
  }
  return true;
}

}  // namespace qlx
