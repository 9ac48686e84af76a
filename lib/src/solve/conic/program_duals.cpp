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

namespace {

// One answer mapped onto the model (model_duals's arguments), its sense,
// and the solver's own point and the rows' duals before polishing.
struct Mapping {
  const Store &s;
  const ConeProgram &cp;
  const ConeMap &map;
  ConicAnswer &ans;
  std::vector<double> &pi, &rc, &qcpi;
  double sm;
  std::vector<double> x, solver_pi;
};

// The linear rows' duals from the cone program's: an equality's y, a
// row's two sides' z.
void row_duals(Mapping &mp) {
  const Store &s = mp.s;
  const ConeMap &map = mp.map;
  const ConicAnswer &ans = mp.ans;
  const double sm = mp.sm;
  std::vector<double> &pi = mp.pi;
  auto zof = [&](int r) { return r >= 0 ? ans.z[r] : 0.0; };
  pi.assign(s.nc(), 0.0);
  for (size_t i = 0; i < s.nc(); ++i)
    pi[i] = map.row_eq[i] >= 0 ? -sm * ans.y[map.row_eq[i]] : sm * (zof(map.row_lo[i]) - zof(map.row_up[i]));
}

// A row clearly off its side has no multiplier; the cone's, which the
// solver leaves at about its tolerance over the slack, would be divided by
// the row's gradient, which may be next to 0 there.
bool off_side(const QConstr &q, const std::vector<double> &x, const ConeRow &grad) {
  double a = quadratic_activity(q, x.data()), big = std::max(1.0, std::fabs(q.rhs));
  for (size_t t = 0; t < grad.val.size(); ++t) big = std::max(big, std::fabs(grad.val[t] * x[grad.idx[t]]));
  double slack = q.sense == '<' ? q.rhs - a : a - q.rhs;
  return slack > kActiveSide * big;
}

// The cone's term in the stationarity, G'z over its entries, is lambda
// grad g(x) at complementarity: lambda is its component along grad g (g
// the row oriented to <=).
double cone_multiplier(const ConeProgram::Cone &cone, const std::vector<double> &z, const ConeRow &grad, double sign,
                       Scatter &w) {
  for (size_t e = 0; e < cone.g.size(); ++e)
    for (size_t t = 0; t < cone.g[e].idx.size(); ++t) w.add(cone.g[e].idx[t], cone.g[e].val[t] * z[e]);
  double num = 0.0, den = 0.0;
  for (size_t t = 0; t < grad.idx.size(); ++t) {
    double g = sign * grad.val[t];
    den += g * g;
    num += g * w.sum[grad.idx[t]];
  }
  ConeRow unused;
  w.take(unused);
  return den > 0 ? std::max(0.0, num / den) : 0.0;
}

// The quadratic rows' duals: an equality's y, else the row's multiplier
// (given by the map, an orthant row's z, or its cone's).
void quad_duals(Mapping &mp, const std::vector<ConeRow> &qgrad, Scatter &w) {
  const ConeMap &map = mp.map;
  const ConicAnswer &ans = mp.ans;
  const double sm = mp.sm;
  std::vector<double> &qcpi = mp.qcpi;
  qcpi.assign(map.quad.size(), 0.0);
  for (size_t k = 0; k < map.quad.size(); ++k) {
    const ConeMap::Quad &mq = map.quad[k];
    double lambda = 0.0;
    if (mq.eq >= 0) {
      qcpi[k] = -sm * ans.y[mq.eq];
      continue;
    }
    if (mq.lambda >= 0.0) lambda = mq.lambda;
    else if (mq.row >= 0) lambda = ans.z[mq.row];
    else if (mq.cone >= 0 && !off_side(mp.s.qcons()[k], mp.x, qgrad[k]))
      lambda = cone_multiplier(mp.cp.cones[mq.cone], ans.zc[mq.cone], qgrad[k], mq.sign, w);
    qcpi[k] = -sm * mq.sign * lambda;
  }
}

// The polishing's ways (polish.h), with the solver's interior-point
// method as the second way to solve a step's equality program, its calls
// watched by `watched`.
void polish_ways(const QocoApi *api, const Store &s, bool scale_rows, const FinishLimits *finish,
                 ConicSettings &watched, PolishSolver &how) {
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
  // rows dependent at the point, more rows than columns), and the factor in
  // extended precision solved every such step exactly, so the polishing
  // went on for dozens of steps, each a solver call, where it left the
  // duals as they were.
  if (finish) watched.deadline = finish->deadline, watched.stop = finish->stop, watched.threads = finish->threads;
  watched.kkt_in_double = true;
  how.second = [api, &watched, scale_rows](const EqualityProgram &p, std::vector<double> &d, std::vector<double> &y) {
    Flat f;
    static_cast<EqualityProgram &>(f) = p;
    Raw sol = run_solver(api, f, kPolishStepIters, kPolishStepTol, &watched, 0, scale_rows);
    if (!sol.ran || sol.status != kQocoSolved) return false;
    d.swap(sol.x), y.swap(sol.y);
    return true;
  };
}

// The solver's answer (x, solver_pi) finished on its face (qp_finish.h)
// and polished, taken where its duals leave no more than `resid` (the
// polished answer's) or the target; the residual kept.
double finished_on_face(Mapping &mp, const std::vector<char> &cone, const PolishSolver &how,
                        const FinishLimits &finish, double resid) {
  const Store &s = mp.s;
  const double sm = mp.sm;
  ConicAnswer &ans = mp.ans;
  std::vector<double> fx = mp.x, fpi = mp.solver_pi, frc, fq;
  // Far out on a flat face, the face's conditions are singular and their
  // least-norm solution is the refined regularised factorisation's alone
  // (the solver's second way, its own interior point, need not give it):
  // that is tried where the solver's way fails.
  bool far = inf_norm(ans.x) > finish.far;
  if (finish_on_face(s, sm, how, finish, fx, fpi, frc) ||
      (far && finish_on_face(s, sm, PolishSolver{}, finish, fx, fpi, frc))) {
    double fobj = objective(mp.cp, fx);
    double fres = polish_answer(s, sm, cone, fobj, nullptr, fx, fpi, frc, fq);
    if (fres <= std::max(resid, finish.above)) {
      ans.x.swap(fx), mp.pi.swap(fpi), mp.rc.swap(frc);
      ans.obj = fobj;
      resid = fres;
    }
  }
  return resid;
}

}  // namespace

double model_duals(const QocoApi *api, const Store &s, const ConeProgram &cp, const ConeMap &map,
                   ConicAnswer &ans, std::vector<double> &pi, std::vector<double> &rc,
                   std::vector<double> &qcpi, bool *apex, bool scale_rows, const FinishLimits *finish) {
  Mapping mp{s, cp, map, ans, pi, rc, qcpi, map.sense, ans.x, {}};
  const double sm = mp.sm;
  row_duals(mp);
  Scatter w(s.nv());
  std::vector<ConeRow> qgrad(map.quad.size());
  for (size_t k = 0; k < map.quad.size(); ++k) row_gradient(s.qcons()[k], mp.x, qgrad[k], w);
  quad_duals(mp, qgrad, w);
  // The point and the duals polished (polish.h).
  std::vector<char> cone(map.quad.size(), 0);
  for (size_t k = 0; k < map.quad.size(); ++k) cone[k] = map.quad[k].cone >= 0;
  PolishSolver how;
  ConicSettings watched;
  polish_ways(api, s, scale_rows, finish, watched, how);
  std::vector<double> px = ans.x;
  mp.solver_pi = pi;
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
      (resid > finish->above || inf_norm(ans.x) > finish->far))
    resid = finished_on_face(mp, cone, how, *finish, resid);
  return resid;
}

}  // namespace qlx
