// Ipopt's answer read into the run's results: the point (completed for the
// epigraph rows, the optimum before a resumed solve where that one failed),
// the multipliers as Pi, QCPi and RC, the status, and the optimum polished
// or finished on its face; and the measures of a point the run's rounds
// and proofs share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/services.h"
#include "solve/finish/polish.h"
#include "solve/finish/qp_finish.h"
#include "solve/ipopt/run.h"
#include "solve/proofs/check.h"

namespace qlx::ipopt {
namespace {

// Pi, QCPi and RC from Ipopt's multipliers (adapter.cpp's file comment),
// kept for the answer check; reported (have_duals) with QCPDual 1 only.
void read_duals(const NlpRun &nr, const double *px, const double *pdual, const double *plb, const double *pub,
                Results &res) {
  const Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  double sign = sm.sense > 0 ? -1.0 : 1.0;
  res.pi.resize(sm.nc);
  for (int i = 0; i < sm.nc; ++i) res.pi[i] = sign * pdual[i];
  // A cone row's multiplier is that of its perspective form: on the row,
  // its gradient is that of S - L^2 divided by L + eps (cone_expr), and
  // S - L^2 is the user's row oriented to <=.
  res.qcpi.resize(s.qcons().size());
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    double y = pdual[sm.nc + q];
    if (nr.cones[q].cone)
      y *= nr.cones[q].form.sign / std::max(cone_parts(nr, q, px).second + nr.cones[q].eps, nr.cones[q].eps);
    res.qcpi[q] = sign * y;
  }
  res.rc.resize(sm.nv);
  for (int j = 0; j < sm.nv; ++j) res.rc[j] = -sign * (plb[j] - pub[j]);
  if (!s.qcons().empty() && r.m->env()->params.ival(pid().QCPDual) == 0)
    res.no_duals = "dual values of a model with quadratic constraints need QCPDual set to 1";
  else
    res.have_duals = true;
}

}  // namespace

// S(x) and L(x) of cone row q (cone_expr).
std::pair<double, double> cone_parts(const NlpRun &nr, size_t q, const double *x) {
  const QConstr &c = nr.r.store().qcons()[q];
  const ConeForm &f = nr.cones[q].form;
  double g = f.sign * (quadratic_activity(c, x) - c.rhs);  // S - L^2
  double L = f.i == f.j ? std::sqrt(f.coef) * x[f.i] : std::sqrt(f.coef) / 2 * (x[f.i] + x[f.j]);
  return {g + L * L, L};
}

// What separates Ipopt's solution of the minimised problem from its
// optimum, to first order: each multiplier times the distance of its row
// or bound from the side it holds (a slack there is duality gap, a
// violation is objective gained by leaving the feasible set).
double optimality_error(const NlpRun &nr, const double *x, const double *lambda, const double *zl,
                        const double *zu) {
  const Run &r = nr.r;
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  std::vector<double> act;
  row_activity(s, x, act);
  double err = 0.0;
  auto side = [&](double l, double a, double u, double y) {
    if (y > 0.0 && std::isfinite(u)) err += y * std::fabs(u - a);
    if (y < 0.0 && std::isfinite(l)) err -= y * std::fabs(a - l);
  };
  for (int i = 0; i < sm.nc; ++i) side(sm.rlo[i], act[i], sm.rup[i], lambda[i]);
  for (size_t q = 0; q < s.qcons().size(); ++q) {
    const QConstr &c = s.qcons()[q];
    if (nr.cones[q].cone) {
      auto [S, L] = cone_parts(nr, q, x);
      double eps = nr.cones[q].eps;
      side(-kInf, S / std::max(L + eps, eps) - L, -eps, lambda[sm.nc + q]);
      continue;
    }
    double a = quadratic_activity(c, x);
    side(c.sense == '<' ? -kInf : c.rhs, a, c.sense == '>' ? kInf : c.rhs, lambda[sm.nc + q]);
  }
  for (int j = 0; j < sm.nv; ++j) {
    if (std::isfinite(sm.clo[j])) err += std::fabs(zl[j]) * std::fabs(x[j] - sm.clo[j]);
    if (std::isfinite(sm.cup[j])) err += std::fabs(zu[j]) * std::fabs(sm.cup[j] - x[j]);
  }
  return err;
}

// The largest violation of the quadratic rows, as the user wrote them, by x.
// The largest violation of bounds, rows and quadratic rows by x, with the
// rows' activities in act.
double max_violation(const Run &r, const std::vector<double> &x, const std::vector<double> &act, Results &res) {
  measure_violations(r.sm, x, act, res);
  return std::max({res.boundvio, res.constrvio, quadratic_violation(r.store(), x.data())});
}

// Our status for how Ipopt ended; 0 where it proves nothing (the model is
// then handed on to branch-and-bound).
int nlp_status(const Run &r, const NlpOutcome &o) {
  const ParamValues &p = r.m->env()->params;
  int status = 0;
  if (o.optimum()) status = QLX_OPTIMAL;
  else if (r.stop_status) status = r.stop_status;  // WorkLimit
  else if (o.term == kNlpTimeLimit) status = QLX_TIME_LIMIT;
  else if (o.term == kNlpIterLimit && iteration_limit_set(p) && !o.resume_capped) status = QLX_ITERATION_LIMIT;
  else if (o.term == kNlpObjLimit) status = QLX_USER_OBJ_LIMIT;
  else if (o.term == kNlpInterrupt) status = QLX_INTERRUPTED;
  else if (o.term == kNlpOutOfMemory) status = QLX_MEM_LIMIT;
  if (r.user_stop) status = QLX_INTERRUPTED;
  return status;
}

namespace {

// The point read_results reports: pointers into Ipopt's solution or into
// the optimum kept before a resumed solve, the copies completed for the
// epigraph rows, and the point on the model's columns with its rows'
// activities.
struct NlpPoint {
  double *px = nullptr, *pdual = nullptr, *plb = nullptr, *pub = nullptr;
  std::vector<double> cx, cdual, clb, cub;
  std::vector<double> x, act;

  void use_kept(NlpRun &nr) {
    px = nr.last_opt.x.data();
    pdual = nr.last_opt.dual.data();
    plb = nr.last_opt.lb.data();
    pub = nr.last_opt.ub.data();
  }
  // The point and multipliers completed for the epigraph rows, on copies.
  void complete(NlpRun &nr) {
    if (std::none_of(nr.epi.begin(), nr.epi.end(), [](const EpigraphRow &e) { return e.col >= 0; })) return;
    cx.assign(px, px + nr.ncols), px = cx.data();
    if (pdual && plb && pub) {
      cdual.assign(pdual, pdual + nr.rows_added), pdual = cdual.data();
      clb.assign(plb, plb + nr.ncols), plb = clb.data();
      cub.assign(pub, pub + nr.ncols), pub = cub.data();
    }
    complete_epigraphs(nr, px, pdual, plb, pub);
  }
  // The point's largest violation of the model (into res's measures).
  double measure(Run &r, Results &res) {
    x.assign(px, px + r.sm.nv);
    row_activity(r.store(), x.data(), act);
    return max_violation(r, x, act, res);
  }
};

// Points the NlpPoint at the solution to report: the optimum kept after a
// failed resumed solve, else Ipopt's, else (a limit or stop ended the
// resumed solve before it had a point of its own) the optimum before it.
// False where there is none.
bool read_point(NlpRun &nr, const NlpOutcome &o, bool from_kept, bool failed_resume, NlpPoint &pt) {
  double nlp_obj = 0.0;
  if (failed_resume) pt.use_kept(nr);
  else if (o.src != kScipOkay || o.sol == kNlpSolUnknown ||
           nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &pt.px, &pt.pdual, &pt.plb, &pt.pub, &nlp_obj) !=
               kScipOkay)
    pt.px = nullptr;
  if (!pt.px && from_kept) pt.use_kept(nr);
  return pt.px != nullptr;
}

// Whether the optimum kept before the resumed solve holds on the model and
// is better than the point `x` (measured on copies).
bool kept_holds_better(NlpRun &nr, const std::vector<double> &x) {
  Run &r = nr.r;
  std::vector<double> kx(nr.last_opt.x), kd(nr.last_opt.dual), kl(nr.last_opt.lb), ku(nr.last_opt.ub), kact;
  complete_epigraphs(nr, kx.data(), kd.data(), kl.data(), ku.data());
  kx.resize(r.sm.nv);
  row_activity(r.store(), kx.data(), kact);
  Results scratch;
  return max_violation(r, kx, kact, scratch) <= r.prm.feastol && r.better(objective_at(r, kx), objective_at(r, x));
}

// The point as the run's solution with objective `obj` (and, at an
// optimum, its bound and duals).
void store_point(NlpRun &nr, NlpPoint &pt, bool optimum, double obj, Results &res) {
  res.objval = obj;
  res.objnval.assign(1, obj);
  if (optimum) {
    res.have_bound = true;
    res.objbound = obj;
    if (pt.pdual && pt.plb && pt.pub) read_duals(nr, pt.px, pt.pdual, pt.plb, pt.pub, res);
  }
  res.pool.push_back(pt.x);
  res.pool_obj.push_back(obj);
  store_primal(nr.r, std::move(pt.x), res, &pt.act);
}

// Ipopt stops at its tolerance, and a cone's perspective form moves the
// optimum by about eps: its optimum is polished, and the polished answer
// kept where it passes the answer check. Returns the status: OPTIMAL, or
// SUBOPTIMAL where the optimum lies far out on a flat face unproven.
int polish_optimum(NlpRun &nr, Results &res) {
  Run &r = nr.r;
  const Store &s = r.store();
  std::vector<char> cone(s.qcons().size(), 0);
  for (size_t q = 0; q < cone.size(); ++q) cone[q] = nr.cones[q].cone;
  polish_checked(r, cone, res);
  // A QP's optimum finished on its face (qp_finish.h): on a flat optimal
  // face Ipopt's point may lie far out along it, its objective a sum of
  // large terms that cancel; the finish reports the face's point nearest
  // the origin, where it passes the answer check.
  if (s.qcons().empty() && !finish_checked(r, res, 0.0) &&
      inf_norm(res.x) > kFarOutFace * model_point_size(r.sm) && !proven_at_objective_size(r, res)) {
    // Far out on a flat face, where the finish did not settle: the
    // objective is a sum of large terms that cancel, and the check's
    // residuals at the model's scale do not show how far below the
    // optimum the point lies (a 700-column QP: |X| 1.5e7, ObjVal 1.7e-4
    // below the optimum, passed). Unless its duality gap is within the
    // tolerance of the objective itself (a line of optima over a
    // singular P whose optimum nearest the origin has |X| of 1e2 to 4e6,
    // set by the costs, on rows whose sides are within 1: Ipopt's point
    // is that optimum, exact to rounding, where the finish's singular
    // system did not settle), not proven: SUBOPTIMAL, which the run's
    // end may still finish and prove (seam/outcome.cpp).
    char size[32];
    std::snprintf(size, sizeof size, "%.3g", inf_norm(res.x));
    log_run_line(r, (std::string("Ipopt's optimum lies far out on a flat optimal face (|X| ") + size +
                          ") and its face's finish did not settle: not proven optimal\n").c_str());
    res.have_bound = false;
    return QLX_SUBOPTIMAL;
  }
  return QLX_OPTIMAL;
}

}  // namespace

// The solution of Ipopt's last solve as the run's results: an optimum is
// Ipopt's to vouch for (the driver checks it on the model); a point where
// a limit stopped it is kept only when it is feasible. After a resumed solve
// with finer tolerances that did not end at an optimum, the optimum before
// it is the point (also of a limit or stop whose own point breaks the
// model); after a failed one it is kept either way, and makes the run
// NUMERIC when it breaks the model. Returns the status, CUTOFF for a
// solution no better than Cutoff.
int read_results(NlpRun &nr, const NlpOutcome &o, int status, Results &res) {
  Run &r = nr.r;
  double tol = r.prm.feastol;
  bool from_kept = nr.last_opt.have && !o.optimum();
  bool failed_resume = from_kept && status == QLX_SUBOPTIMAL;
  NlpPoint pt;
  if (!read_point(nr, o, from_kept, failed_resume, pt)) return status;
  pt.complete(nr);
  double vio = pt.measure(r, res);
  // The resumed solve's point gives way to the optimum before it where it
  // breaks the model, or where that optimum also holds on the model and is
  // better (measured on copies): a stop keeps the best point of the run.
  if (from_kept && !failed_resume && pt.px != nr.last_opt.x.data() &&
      (vio > tol || kept_holds_better(nr, pt.x))) {
    pt.use_kept(nr);
    pt.complete(nr);
    vio = pt.measure(r, res);
  }
  bool optimum = status == QLX_OPTIMAL;
  if (!optimum && vio > tol && !failed_resume) return status;
  if (failed_resume && vio > tol) status = QLX_NUMERIC;
  double obj = objective_at(r, pt.x);
  if (is_finite(r.prm.cutoff) && r.better(r.prm.cutoff, obj))
    return status == QLX_OPTIMAL ? QLX_CUTOFF : status;  // no better than Cutoff: not wanted
  store_point(nr, pt, optimum, obj, res);
  if (optimum && status == QLX_OPTIMAL) status = polish_optimum(nr, res);
  return status;
}

}  // namespace qlx::ipopt
