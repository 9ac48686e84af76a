// Proofs where Ipopt finds no optimum (proofs/qcp_proofs.h): a point of the
// model with a recession ray (UNBOUNDED), or phase 1 on the rows relaxed
// and a Lagrangian bound from its multipliers (INFEASIBLE).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>

#include "solve/ipopt/run.h"
#include "solve/proofs/qcp_proofs.h"
#include "solve/proofs/qp_ray.h"

namespace qlx::ipopt {
namespace {


// The scale a quadratic row's violation is measured in: its right-hand
// side, at least 1; a cone row's perspective form measures it in L.
double row_scale(const NlpRun &nr, size_t q) {
  return nr.cones[q].cone ? 1.0 : std::max(1.0, std::fabs(nr.r.store().qcons()[q].rhs));
}

// Phase 1: every quadratic row relaxed by s_q t (s_q its scale), the
// linear rows and bounds as they are, t >= -1 minimised, from `start`.
// Its optimum t* > 0 comes with multipliers of the quadratic rows whose
// Lagrangian bound shows the model infeasible; t* <= 0 with a point of the
// model. The problem is changed for good: it is not kept for the next run.
struct PhaseOne {
  bool solved = false;
  double t = 0.0;
  std::vector<double> x, lambda;
};

constexpr double kFarPoint = 1e6;
double far_from(const std::vector<double> &x) {
  double far = 0.0;
  for (double v : x) far = std::max(far, std::fabs(v));
  return far;
}
bool phase_one(NlpRun &nr, const std::vector<double> &start, PhaseOne &out) {
  Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  int tcol = nr.cols_added;
  double lo = -1.0, hi = kScipInf;
  nr.key.clear();
  QLX_NLP_CALL(nr, SCIPaddNlpiVars, nr.scip, nr.nlpi, nr.prob, 1, &lo, &hi, nullptr);
  ++nr.cols_added, ++nr.ncols;
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    double coef = nr.cones[q].cone || s.qcons()[q].sense != '>' ? -row_scale(nr, q) : row_scale(nr, q);
    QLX_NLP_CALL(nr, SCIPchgNlpiLinearCoefs, nr.scip, nr.nlpi, nr.prob, sm.nc + static_cast<int>(q), 1, &tcol, &coef);
  }
  double one = 1.0;
  QLX_NLP_CALL(nr, SCIPsetNlpiObjective, nr.scip, nr.nlpi, nr.prob, 1, &tcol, &one, nullptr, 0.0);
  // From Ipopt's last point, unless its iterates ran far out (phase 1
  // then ran out with them): else from 0 projected onto the bounds.
  std::vector<double> x0(static_cast<size_t>(nr.cols_added), 0.0);
  if (far_from(start) <= kFarPoint) std::copy_n(start.begin(), std::min(start.size(), static_cast<size_t>(tcol)), x0.begin());
  for (int j = 0; j < sm.nv; ++j) x0[j] = std::max(sm.clo[j], std::min(sm.cup[j], x0[j]));
  x0[tcol] = 1.0 + quadratic_violation(s, x0.data());
  QLX_NLP_CALL(nr, SCIPsetNlpiInitialGuess, nr.scip, nr.nlpi, nr.prob, x0.data(), nullptr, nullptr, nullptr);
  ScipNlpParam prm = solve_params(r);
  prm.lobjlimit = -DBL_MAX;
  prm.timelimit = time_left(r);
  // The iterations the user left, or without a limit of the user's a
  // budget of its own (the solve before may have used the default's all).
  prm.iterlimit = iteration_limit_set(r.m->env()->params) ? nr.limit_iters - nr.done_iters : kDefaultBarIterLimit;
  if (prm.timelimit <= 0.0 || prm.iterlimit <= 0 || r.stop_requested()) return true;
  prm.timelimit = std::min(engine_seconds(prm.timelimit), 1e20);
  nr.solving = true;
  nr.line.clear();
  ScipRetcode rc = nr.a->SCIPsolveNlpiParam(nr.scip, nr.nlpi, nr.prob, prm);
  nr.solving = false;
  flush_log(r);
  if (rc != kScipOkay) {
    nr.failed_call = "SCIPsolveNlpiParam";
    nr.failed_rc = rc;
    return false;
  }
  ScipNlpStatistics stats{};
  if (nr.a->SCIPgetNlpiStatistics(nr.scip, nr.nlpi, nr.prob, &stats) == kScipOkay) nr.done_iters += stats.niterations;
  NlpOutcome o;
  o.sol = nr.a->SCIPgetNlpiSolstat(nr.scip, nr.nlpi, nr.prob);
  o.term = nr.a->SCIPgetNlpiTermstat(nr.scip, nr.nlpi, nr.prob);
  double *px = nullptr, *py = nullptr, *pl = nullptr, *pu = nullptr, obj = 0.0;
  if (!o.optimum() ||
      nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &px, &py, &pl, &pu, &obj) != kScipOkay || !px || !py)
    return true;
  out.solved = true;
  out.t = px[tcol];
  out.x.assign(px, px + sm.nv);
  out.lambda.assign(py, py + sm.nc + s.qcons().size());
  return true;
}

// The weights of the quadratic rows in a Lagrangian bound from phase 1's
// multipliers (Lagrangian f + lambda'g: >= 0 on a row's upper side, <= 0
// on its lower one). A cone row enters by the linearisation at x* of its
// perspective form G(x) = S(x) / (L + eps) - L (cone_expr), convex where
// L > -eps: G <= L^2 / (L + eps) - L <= 0 wherever the user's row holds
// (S <= L^2, L >= 0), so its linearisation, below G, is <= 0 there too.
std::vector<RowTerm> bound_terms(const NlpRun &nr, const PhaseOne &p1) {
  const SolverModel &sm = nr.r.sm;
  const Store &s = nr.r.store();
  std::vector<RowTerm> rows(s.qcons().size());
  for (size_t q = 0; q < rows.size(); ++q) {
    const QConstr &c = s.qcons()[q];
    double lam = p1.lambda[static_cast<size_t>(sm.nc) + q];
    RowTerm &t = rows[q];
    t.weight = std::max(0.0, !nr.cones[q].cone && c.sense == '>' ? -lam : lam);
    if (!nr.cones[q].cone || t.weight == 0.0) continue;
    const NlpConeRow &cr = nr.cones[q];
    const ConeForm &f = cr.form;
    const double *x = p1.x.data();
    auto [S, L] = cone_parts(nr, q, x);
    double w = L + cr.eps;
    if (!(w > 0.0)) {
      t.weight = 0.0;  // outside the form's domain: the row stays out of the bound
      continue;
    }
    std::vector<double> dl(static_cast<size_t>(sm.nv), 0.0), g(static_cast<size_t>(sm.nv), 0.0);
    double root = std::sqrt(f.coef);
    if (f.i == f.j) dl[f.i] = root;
    else dl[f.i] = dl[f.j] = root / 2;
    // grad S = sign grad q + 2 L grad L; grad G = grad S / w - (S / w^2 + 1) grad L.
    add_quadratic_gradient(c, x, f.sign / w, g);
    for (int j = 0; j < sm.nv; ++j) g[j] += (2 * L / w - S / (w * w) - 1.0) * dl[j];
    double at0 = S / w - L;
    for (int j = 0; j < sm.nv; ++j) at0 -= g[j] * x[j];
    t.linear = true;
    t.lin = std::move(g);
    t.at0 = at0;
  }
  return rows;
}

// What prove_status knows of the model's points: Ipopt's last point, phase
// 1's where that is the point of the model (`base`), and whether the model
// has a point within the tolerance.
struct KnownPoints {
  std::vector<double> last, base;
  bool point = false;
};

// Whether `x` holds on the model within FeasibilityTol.
bool holds_on_model(Run &r, const std::vector<double> &x) {
  const SolverModel &sm = r.sm;
  if (x.size() < static_cast<size_t>(sm.nv)) return false;
  std::vector<double> xs(x.begin(), x.begin() + sm.nv), act;
  row_activity(r.store(), xs.data(), act);
  Results scratch;
  return max_violation(r, xs, act, scratch) <= r.prm.feastol;
}

// Whether phase 1's result proves the model infeasible (logged, with the
// certificate in `cert`).
bool phase_one_proves(NlpRun &nr, const PhaseOne &p1, Certificate &cert) {
  Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  double bound = 0.0;
  if (p1.solved && p1.t > 0.0) {
    std::vector<RowTerm> rows = bound_terms(nr, p1);
    double weight = 0.0;
    for (size_t q = 0; q < rows.size(); ++q) weight += rows[q].weight * row_scale(nr, q);
    // A bound above FeasibilityTol of the weighted sides: every point of
    // the linear rows and bounds breaks some quadratic row by more than
    // the tolerance holds_within allows it (FeasibilityTol of its side),
    // and the certificate proves the model has no point at all. Between
    // 0 and that, a point within the tolerance may exist, and SCIP
    // decides with the certificate in hand. (Ten times the tolerance
    // left rows that miss an ellipsoid by 5e-6-8e-6 of it to SCIP, whose
    // search on free columns ended at its node cap: 5 of 700 models of
    // bench/infeasible_qcp.py NUMERIC.)
    if (weight > 0.0 && lagrangian_bound_proves(s, sm, rows, r.prm.feastol * weight, time_left(r), &bound, &cert)) {
      char line[160];
      std::snprintf(line, sizeof line, "Infeasible: the quadratic rows weighted by phase 1's multipliers are at least %.3g on the linear rows and bounds\n", bound / weight);
      log_run_line(r, line);
      return true;
    }
  } else if (!p1.solved) {
    // Phase 1 keeps the linear rows and bounds: where they alone have no
    // point, an LP says so.
    if (lagrangian_bound_proves(s, sm, {}, 0.0, time_left(r), &bound, &cert)) {
      log_run_line(r, "Infeasible: the linear rows and bounds have no point in common\n");
      return true;
    }
  }
  return false;
}

// Phase 1, where the model has no point yet or Ipopt found it locally
// infeasible: INFEASIBLE where it proves it, 0 where phase 1 failed (and
// nothing is proven), nothing where the proofs go on (with phase 1's point
// as the model's, where it holds).
std::optional<int> try_phase_one(NlpRun &nr, const NlpOutcome &o, KnownPoints &kp, Certificate &cert) {
  // Where Ipopt ends locally infeasible at a point within the tolerance
  // (rows that miss each other by less than it), phase 1 still runs: its
  // certificate, short of the margin, goes to SCIP with the model, whose
  // search on free columns may end without a point or a verdict.
  const bool looks_infeasible = o.sol == kNlpLocInfeasible || o.sol == kNlpGlobInfeasible;
  if (kp.point && !looks_infeasible) return std::nullopt;
  PhaseOne p1;
  if (!phase_one(nr, kp.last, p1)) return 0;
  if (phase_one_proves(nr, p1, cert)) return QLX_INFEASIBLE;
  if (!kp.point && p1.solved && holds_on_model(nr.r, p1.x)) kp.point = true, kp.base = p1.x;
  return std::nullopt;
}

// Where the LP finds no recession ray: Ipopt's iterates, where they ran far
// from a point of the model, along a ray; else a curve from the point along
// which the objective falls without end. UNBOUNDED where one proves it (0
// and no ray otherwise), nothing where `d` is the ray.
std::optional<int> ray_or_curve(NlpRun &nr, const KnownPoints &kp, const std::vector<const ConeForm *> &cones,
                                std::vector<double> &d) {
  Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  // Ipopt's iterates ran far from a point of the model: the direction
  // they took, where it is a ray (a cone's operands may turn with its
  // bound, which the LP does not look for).
  bool far = !kp.base.empty() && kp.last.size() >= static_cast<size_t>(sm.nv) && far_from(kp.last) > kFarPoint;
  if (far) {
    d.assign(kp.last.begin(), kp.last.begin() + sm.nv);
    for (int j = 0; j < sm.nv; ++j) d[j] -= kp.base[j];
  }
  if (far && is_recession_ray(s, sm, d, cones)) return std::nullopt;
  // No ray: a curve from the point of the model along which the
  // objective falls without end still proves it unbounded.
  const std::vector<double> &x0 = kp.base.empty() ? kp.last : kp.base;
  if (!kp.point || !curve_proves_unbounded(s, sm, cones, x0, time_left(r))) return 0;
  log_run_line(r, "Unbounded: a point of the model and a curve from it along which every row holds and the "
                  "objective falls without end (no ray shows it)\n");
  return QLX_UNBOUNDED;
}

}  // namespace

// What proves the model infeasible or unbounded where Ipopt ended without
// an optimum: a point of the model (Ipopt's last, or phase 1's) with a
// recession ray is UNBOUNDED, a Lagrangian bound from phase 1 above the
// tolerance INFEASIBLE, a ray without a point INF_OR_UNBD; 0 when nothing
// is proven (or a SCIP call failed: nr.failed_call). `cert` gets the
// proof's certificate (the bound's as a Farkas certificate, the ray).
int prove_status(NlpRun &nr, const NlpOutcome &o, Certificate &cert) {
  Run &r = nr.r;
  const Store &s = r.store();
  KnownPoints kp;
  double *px = nullptr, *py = nullptr, *pl = nullptr, *pu = nullptr, obj = 0.0;
  if (o.src == kScipOkay &&
      nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &px, &py, &pl, &pu, &obj) == kScipOkay && px)
    kp.last.assign(px, px + nr.ncols);
  kp.point = holds_on_model(r, kp.last);
  if (auto proven = try_phase_one(nr, o, kp, cert)) return *proven;
  std::vector<const ConeForm *> cones(s.qcons().size(), nullptr);
  for (size_t q = 0; q < cones.size(); ++q)
    if (nr.cones[q].cone) cones[q] = &nr.cones[q].form;
  std::vector<double> d;
  if (!recession_ray(s, r.sm, cones, time_left(r), d, &r.st->terminate))
    if (auto proven = ray_or_curve(nr, kp, cones, d)) return *proven;
  cert.ray = std::move(d);
  log_run_line(r, kp.point ? "Unbounded: a point of the model and a recession ray along which the objective falls\n"
                                : "Infeasible or unbounded: a recession ray along which the objective falls, and no point of the model found\n");
  return kp.point ? QLX_UNBOUNDED : QLX_INF_OR_UNBD;
}

}  // namespace qlx::ipopt
