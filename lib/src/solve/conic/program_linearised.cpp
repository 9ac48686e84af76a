// A step of a point of a convex model with quadratic rows toward its
// optimum, by a QP with those rows linearised (conic/program.h,
// linearised_step).
#include <algorithm>
#include <cmath>

#include "solve/conic/program.h"
#include "solve/finish/polish.h"
#include "solve/run/run.h"

namespace qlx {
namespace {
// A multiplier below this share of the largest is none: its row stays a
// cone (reasoned, not tuned).
constexpr double kLeastMultiplier = 1e-6;
}  // namespace

bool linearised_step(const QocoApi *api, const Store &s, const ConeProgram &cp, const ConeMap &map,
                     const std::vector<double> &x, const std::vector<double> &mu, const ConicSettings &set,
                     LinearisedStep &out) {
  const size_t nq = s.qcons().size();
  if (!api || !cp.derived.empty() || cp.n != static_cast<int>(s.nv()) || x.size() != s.nv() || mu.size() != nq ||
      map.quad.size() != nq)
    return false;
  ConeProgram qp = cp;
  qp.cones.clear();
  std::vector<int> cut(nq, -1);
  Scatter w(s.nv());
  ConeRow grad;
  double largest = 0.0;
  for (double m : mu)
    if (std::isfinite(m)) largest = std::max(largest, m);
  for (size_t k = 0; k < nq; ++k) {
    const ConeMap::Quad &mq = map.quad[k];
    if (mq.cone < 0) continue;
    const double m = mu[k];
    // A row without a multiplier of its own stays a cone: linearised, its
    // columns would have neither curvature nor the row to hold them (a
    // disk off its rim leaves its tangent's direction unbounded).
    if (!(m > kLeastMultiplier * largest) || !std::isfinite(m)) {
      qp.cones.push_back(cp.cones[static_cast<size_t>(mq.cone)]);
      continue;
    }
    const QConstr &q = s.qcons()[k];
    const double sign = mq.sign;
    // g(x) = sign (q(x) - rhs) <= 0 read at x: g(x) + grad g(x)'(y - x) <= 0
    // in y, a side every point of the convex row lies on.
    row_gradient(q, x, grad, w);
    ConeRow row;
    double h = -sign * (quadratic_activity(q, x.data()) - q.rhs);
    for (size_t t = 0; t < grad.idx.size(); ++t) {
      row.add(grad.idx[t], sign * grad.val[t]);
      h += sign * grad.val[t] * x[grad.idx[t]];
    }
    cut[k] = static_cast<int>(qp.g.size());
    qp.g.push_back(std::move(row));
    qp.h.push_back(h);
    // The row's curvature weighed by its multiplier, about x: the
    // Lagrangian's second-order term, which the linearised row lacks.
    for (size_t t = 0; t < q.qval.size(); ++t) {
      const int i = std::min(q.qrow[t], q.qcol[t]), j = std::max(q.qrow[t], q.qcol[t]);
      const double v = m * sign * (i == j ? 2.0 : 1.0) * q.qval[t];
      if (v == 0.0) continue;
      qp.pi.push_back(i), qp.pj.push_back(j), qp.pv.push_back(v);
      if (i == j) {
        qp.c[i] -= v * x[i];
        qp.c0 += 0.5 * v * x[i] * x[i];
      } else {
        qp.c[i] -= v * x[j], qp.c[j] -= v * x[i];
        qp.c0 += v * x[i] * x[j];
      }
    }
  }
  ConicAnswer ans = solve_cone_program(api, qp, set);
  out.iters = ans.iters;
  if (!ans.have_x || ans.x.size() != s.nv() || ans.z.size() != qp.g.size())
    return false;
  out.x = std::move(ans.x);
  out.mu.assign(nq, 0.0);
  for (size_t k = 0; k < nq; ++k) out.mu[k] = cut[k] >= 0 ? std::max(0.0, ans.z[cut[k]]) : mu[k];
  return true;
}

}  // namespace qlx
