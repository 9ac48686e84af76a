// The answer mapped back to the model (conic/program.h, model_duals): the
// rows' and quadratic rows' duals from the cone program's, the point and
// duals polished, and a QP's answer finished on its face.
#include "solve/conic/program.h"

#include <algorithm>
#include <cmath>

#include "solve/conic/program_detail.h"
#include "solve/finish/polish.h"
#include "solve/finish/qcp_finish.h"
#include "solve/finish/qp_finish.h"
#include "solve/libs/qoco_api.h"
#include "solve/run/run.h"

namespace qlx {
using namespace program_detail;

namespace {
// A polishing step's equality program solved by the solver (the second
// way): a strictly convex QP with equalities alone, which an interior-point
// method ends in a few iterations, so kPolishStepIters is trouble, and to
// kPolishStepTol, as exact as the step must be for the Newton iteration to
// gain digits.
constexpr int kPolishStepIters = 20;
constexpr double kPolishStepTol = 1e-12;
// The multiplier fit's linear program: an LP of the model's size, which
// the solver ends in a few dozen iterations, at the tolerance the fit asks
// for (FitLp::tol, qcp_finish.cpp); an answer the solver calls inaccurate
// is taken too, since the fit's gap test and the answer check judge what
// it makes of the point.
constexpr int kFitLpIters = 100;
}  // namespace

bool solve_fit_lp(const QocoApi *api, const FitLp &lp, const FinishLimits *finish, std::vector<double> &y) {
  if (!api || lp.ncols <= 0) return false;
  Flat f;
  f.n = lp.ncols;
  f.c = lp.cost;
  f.a.resize(static_cast<size_t>(lp.nrows));
  for (int j = 0; j < lp.ncols; ++j)
    for (int k = lp.start[j]; k < lp.start[j + 1]; ++k) {
      ConeRow &row = f.a[static_cast<size_t>(lp.index[k])];
      row.idx.push_back(j), row.val.push_back(lp.value[k]);
    }
  f.b = lp.rhs;
  // lo <= y as -y <= -lo, y <= up as it stands: rows of the orthant.
  for (int j = 0; j < lp.ncols; ++j) {
    if (std::isfinite(lp.lo[j])) f.g.push_back(unit(j, -1.0)), f.h.push_back(-lp.lo[j]);
    if (std::isfinite(lp.up[j])) f.g.push_back(unit(j, 1.0)), f.h.push_back(lp.up[j]);
  }
  f.l = static_cast<int>(f.g.size());
  ConicSettings watched;
  if (finish) watched.deadline = finish->deadline, watched.stop = finish->stop, watched.threads = finish->threads;
  Raw sol = run_solver(api, f, kFitLpIters, lp.tol, &watched);
  if (!sol.ran || (sol.status != kQocoSolved && sol.status != kQocoInaccurate) ||
      sol.x.size() != static_cast<size_t>(lp.ncols))
    return false;
  y.swap(sol.x);
  return true;
}

double model_duals(const QocoApi *api, const Store &s, const ConeProgram &cp, const ConeMap &map,
                   ConicAnswer &ans, std::vector<double> &pi, std::vector<double> &rc,
                   std::vector<double> &qcpi, bool *apex, bool scale_rows, const FinishLimits *finish) {
  double sm = map.sense;
  const std::vector<double> x = ans.x;
  auto zof = [&](int r) { return r >= 0 ? ans.z[r] : 0.0; };
  pi.assign(s.nc(), 0.0);
  for (size_t i = 0; i < s.nc(); ++i)
    pi[i] = map.row_eq[i] >= 0 ? -sm * ans.y[map.row_eq[i]] : sm * (zof(map.row_lo[i]) - zof(map.row_up[i]));
  Scatter w(s.nv());
  std::vector<ConeRow> qgrad(map.quad.size());
  for (size_t k = 0; k < map.quad.size(); ++k) row_gradient(s.qcons()[k], x, qgrad[k], w);
  // A row clearly off its side has no multiplier; the cone's, which the
  // solver leaves at about its tolerance over the slack, would be divided by
  // the row's gradient, which may be next to 0 there.
  auto inactive = [&](size_t k) {
    const QConstr &q = s.qcons()[k];
    double a = quadratic_activity(q, x.data()), big = std::max(1.0, std::fabs(q.rhs));
    for (size_t t = 0; t < qgrad[k].val.size(); ++t) big = std::max(big, std::fabs(qgrad[k].val[t] * x[qgrad[k].idx[t]]));
    double slack = q.sense == '<' ? q.rhs - a : a - q.rhs;
    return slack > kActiveSide * big;
  };
  qcpi.assign(map.quad.size(), 0.0);
  for (size_t k = 0; k < map.quad.size(); ++k) {
    const ConeMap::Quad &mq = map.quad[k];
    double lambda = 0.0;
    if (mq.eq >= 0) {
      qcpi[k] = -sm * ans.y[mq.eq];
      continue;
    }
    if (mq.lambda >= 0.0) {
      lambda = mq.lambda;
    } else if (mq.row >= 0) {
      lambda = ans.z[mq.row];
    } else if (mq.cone >= 0 && !inactive(k)) {
      // The cone's term in the stationarity, G'z over its entries, is
      // lambda grad g(x) at complementarity: lambda is its component along
      // grad g (g the row oriented to <=).
      const ConeProgram::Cone &cone = cp.cones[mq.cone];
      const std::vector<double> &z = ans.zc[mq.cone];
      for (size_t e = 0; e < cone.g.size(); ++e)
        for (size_t t = 0; t < cone.g[e].idx.size(); ++t) w.add(cone.g[e].idx[t], cone.g[e].val[t] * z[e]);
      double num = 0.0, den = 0.0;
      for (size_t t = 0; t < qgrad[k].idx.size(); ++t) {
        double g = mq.sign * qgrad[k].val[t];
        den += g * g;
        num += g * w.sum[qgrad[k].idx[t]];
      }
      ConeRow unused;
      w.take(unused);
      lambda = den > 0 ? std::max(0.0, num / den) : 0.0;
    }
    qcpi[k] = -sm * mq.sign * lambda;
  }

  // The point and the duals polished (polish.h), with the solver's
  // interior-point method as the second way to solve a step's equality
  // program.
  std::vector<char> cone(map.quad.size(), 0);
  for (size_t k = 0; k < map.quad.size(); ++k) cone[k] = map.quad[k].cone >= 0;
  PolishSolver how;
  how.order_work = INFINITY;
  how.scale_rows = scale_rows;
  how.threads = finish ? finish->threads : 1;
  how.enough = finish ? finish->above : 0.0;
  how.definite = finish && finish->definite && s.qcons().empty();
  how.unique = finish && finish->unique && s.qcons().empty();
  // The second way's solver calls are watched by the run's end and stop
  // (finish): unwatched, one ran on for 3-7 s past TimeLimit 60 after a
  // dense 700-column QP's optimum on a loaded machine.
  // Their KKT solves stay in double: the second way is taken where our own
  // factorisation of the step's system found it unsettled (pivots lost,
  // rows dependent at the point: STADAT1's steps have 3998 rows on 2001
  // columns, P zero on most), and the factor in extended precision solved
  // every such step exactly, so the polishing went on for 54 steps, each a
  // solver call, where it left the duals as they were (0.3 -> 2.5 s).
  ConicSettings watched;
  if (finish) watched.deadline = finish->deadline, watched.stop = finish->stop, watched.threads = finish->threads;
  watched.kkt_in_double = true;
  how.second = [&](const EqualityProgram &p, std::vector<double> &d, std::vector<double> &y) {
    Flat f;
    static_cast<EqualityProgram &>(f) = p;
    Raw sol = run_solver(api, f, kPolishStepIters, kPolishStepTol, &watched, 0, scale_rows);
    if (!sol.ran || sol.status != kQocoSolved) return false;
    d.swap(sol.x), y.swap(sol.y);
    return true;
  };
  std::vector<double> px = ans.x, solver_pi = pi;
  double resid = polish_answer(s, sm, cone, ans.obj, api ? &how : nullptr, px, pi, rc, qcpi, apex, &qgrad);
  if (px != ans.x) {
    ans.x.swap(px);
    ans.obj = objective(cp, ans.x);
  }
  // A QP's answer whose polished duals are short of the target is finished
  // on its face (qp_finish.h): the solver meets each row only within its
  // tolerance, and where rows chain (a second difference per row) those
  // small breaks add up to a point below the optimum, which polishing's few
  // steps do not mend. The face's exact optimum is taken wherever its duals
  // leave no more than the polished answer's, or than the target.
  // So is one far beyond the model's own point size (FinishLimits::far):
  // on a flat optimal face the solver's point may lie far out along it.
  if (finish && api && s.qcons().empty() && !(apex && *apex) &&
      (resid > finish->above || inf_norm(ans.x) > finish->far)) {
    std::vector<double> fx = x, fpi = solver_pi, frc, fq;
    // Far out on a flat face, the face's conditions are singular and their
    // least-norm solution is the refined regularised factorisation's alone
    // (the solver's second way, its own interior point, need not give it):
    // that is tried where the solver's way fails.
    bool far = inf_norm(ans.x) > finish->far;
    if (finish_on_face(s, sm, how, *finish, fx, fpi, frc) ||
        (far && finish_on_face(s, sm, PolishSolver{}, *finish, fx, fpi, frc))) {
      double fobj = objective(cp, fx);
      double fres = polish_answer(s, sm, cone, fobj, nullptr, fx, fpi, frc, fq);
      if (fres <= std::max(resid, finish->above)) {
        ans.x.swap(fx), pi.swap(fpi), rc.swap(frc);
        ans.obj = fobj;
        resid = fres;
      }
    }
  }
  return resid;
}

}  // namespace qlx
