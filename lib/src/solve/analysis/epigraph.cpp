// Epigraph rows borne by the objective (epigraph.h).
#include "solve/analysis/epigraph.h"

#include <unordered_map>

namespace qlx {
namespace {

// A bound at or beyond this is none (the store's infinity).
constexpr double kInfBound = 1e100;

}  // namespace

std::vector<EpigraphRow> find_epigraphs(const Store &s, std::span<const double> cost,
                                        const std::vector<char> &is_cone) {
  const size_t nq = s.qcons().size(), nv = s.nv();
  std::vector<EpigraphRow> out(nq);
  std::vector<char> taken(nv, 0);
  std::vector<int> uses(nv, 0);  // the rows (linear or quadratic) and objective terms using a column
  for (size_t i = 0; i < s.nc(); ++i) {
    RowView rv = s.row(static_cast<int>(i));
    for (int k = 0; k < rv.len; ++k) ++uses[rv.ind[k]];
  }
  for (size_t k = 0; k < s.qv().size(); ++k) uses[s.qi()[k]] += 2, uses[s.qj()[k]] += 2;
  std::vector<int> seen(nv, -1);
  for (size_t k = 0; k < nq; ++k) {
    const QConstr &q = s.qcons()[k];
    auto use = [&](int j, int n) {
      if (seen[j] != static_cast<int>(k)) seen[j] = static_cast<int>(k), uses[j] += n;
    };
    for (size_t t = 0; t < q.qval.size(); ++t) use(q.qrow[t], 2), use(q.qcol[t], 2);
    for (int j : q.lind) use(j, 1);
  }
  for (size_t k = 0; k < nq; ++k) {
    const QConstr &q = s.qcons()[k];
    if ((k < is_cone.size() && is_cone[k]) || q.sense == '=' || q.qval.empty()) continue;
    const double sign = q.sense == '>' ? -1.0 : 1.0;
    std::unordered_map<int, double> a;
    for (size_t t = 0; t < q.lind.size(); ++t) a[q.lind[t]] += sign * q.lval[t];
    for (const auto &e : a) {
      int j = e.first;
      double beta = -e.second, c = cost[static_cast<size_t>(j)];
      if (!(beta > 0.0) || uses[j] != 1 || !(c > 0.0) || taken[j] || s.ub()[j] < kInfBound) continue;
      // Where q has no linear part besides t, q >= 0 (convex squares) and
      // t >= -r / beta at every point of the row.
      double lo = s.lb()[j];
      if (lo > -kInfBound && !(a.size() == 1 && lo <= -sign * q.rhs / beta)) continue;
      out[k] = EpigraphRow{j, beta, c / beta};
      taken[j] = 1;
      break;
    }
  }
  return out;
}

double epigraph_value(const QConstr &q, int col, const double *x) {
  double at_col = 0.0, rest = 0.0;
  for (size_t t = 0; t < q.lind.size(); ++t) {
    if (q.lind[t] == col) at_col += q.lval[t];
    else rest += q.lval[t] * x[q.lind[t]];
  }
  for (size_t t = 0; t < q.qval.size(); ++t) rest += q.qval[t] * x[q.qrow[t]] * x[q.qcol[t]];
  return (q.rhs - rest) / at_col;
}

}  // namespace qlx
