#include "solve/proofs/certificate.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/exact_sum.h"
#include "core/services.h"
#include "solve/proofs/qcp_proofs.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

class CertificateExtras final : public EngineExtras {
 public:
  explicit CertificateExtras(Certificate c) : c_(std::move(c)) {}

  bool farkas(std::vector<double> &out, double &proof) const override {
    if (c_.y.empty() && c_.cuts.empty()) return false;
    out = c_.y;
    proof = 0.0;  // computed and checked by the caller on the model
    return true;
  }
  bool farkas_cuts(std::vector<Cut> &out) const override {
    if (c_.cuts.empty()) return false;
    out = c_.cuts;
    return true;
  }
  bool unbounded_ray(std::vector<double> &out) const override {
    if (c_.ray.empty()) return false;
    out = c_.ray;
    return true;
  }
  std::vector<char> ray_cone_rows() const override { return c_.cone_rows; }

 private:
  Certificate c_;
};

}  // namespace

double farkas_proof(const Store &s, const SolverLp &lp, std::vector<double> &y,
                    const std::vector<EngineExtras::Cut> &cuts) {
  // What a column along an infinite bound may keep, relative to the terms
  // summed there (an interior point's certificate cancels to about 1e-9 of
  // them), and the margin of the proof relative to its own terms.
  constexpr double kCancel = 1e-8, kMargin = 1e-9;
  const int nv = lp.nv, nc = lp.nc;
  if (y.size() != static_cast<size_t>(nc) || s.nv() != static_cast<size_t>(nv)) return -INFINITY;
  double ymax = 0.0, amax = 0.0;
  for (double v : y) ymax = std::max(ymax, std::fabs(v));
  for (const EngineExtras::Cut &cut : cuts)
    for (double v : cut.val) ymax = std::max(ymax, std::fabs(v));
  if (!(ymax > 0.0) || !std::isfinite(ymax)) return -INFINITY;
  for (int i = 0; i < nc; ++i) {
    RowView row = s.row(i);
    for (int k = 0; k < row.len; ++k) amax = std::max(amax, std::fabs(row.val[k]));
  }
  const double tol = 1e-9 * ymax * std::max(1.0, amax);
  auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) < kInf; };
  std::vector<ExactSum> d(static_cast<size_t>(nv));
  ExactSum proof;
  for (int i = 0; i < nc; ++i) {
    if (y[i] == 0.0) continue;
    double side = y[i] > 0 ? lp.rlo[i] : lp.rup[i];
    if (!finite(side)) {
      if (std::fabs(y[i]) > tol) return -INFINITY;
      y[i] = 0.0;
      continue;
    }
    proof.add_product(y[i], side);
    RowView row = s.row(i);
    for (int k = 0; k < row.len; ++k) d[row.ind[k]].add_product(y[i], row.val[k]);
  }
  for (const EngineExtras::Cut &cut : cuts) {
    proof.add_product(-1.0, cut.rhs);
    for (size_t k = 0; k < cut.ind.size(); ++k) d[cut.ind[k]].add_product(-1.0, cut.val[k]);
  }
  for (int j = 0; j < nv; ++j) {
    const double dj = d[j].value();
    if (dj == 0.0) continue;
    const double bound = dj > 0 ? lp.cup[j] : lp.clo[j];
    if (!finite(bound)) {
      if (std::fabs(dj) > std::max(tol, kCancel * d[j].terms())) return -INFINITY;
      continue;
    }
    proof.add_product(-dj, bound);
  }
  const double value = proof.value();
  return value > kMargin * proof.terms() ? value : -INFINITY;
}

bool farkas_holds(const Store &s, const SolverLp &lp, std::vector<double> &y,
                  const std::vector<EngineExtras::Cut> &cuts) {
  std::vector<double> probe = y;
  if (farkas_proof(s, lp, probe, cuts) > 0.0) return y = std::move(probe), true;
  if (!cuts.empty()) return false;
  for (double &v : probe = y) v = -v;
  if (!(farkas_proof(s, lp, probe, cuts) > 0.0)) return false;
  y = std::move(probe);
  return true;
}

void keep_certificate(const Run &r, Results &res, int status, Certificate c) {
  const Store &s = r.m->s;
  if (r.m->env()->params.ival(pid().InfUnbdInfo) != 1) return;
  if (r.user_nv != r.sm.nv || r.user_nc != r.sm.nc || s.nv() != static_cast<size_t>(r.sm.nv)) return;
  if (status == QLX_INFEASIBLE) {
    if (c.y.size() != s.nc() || (!c.cuts.empty() && c.cuts.size() != s.qcons().size())) return;
    c.ray.clear();
  } else if (status == QLX_UNBOUNDED) {
    if (c.ray.size() != s.nv()) return;
    c.y.clear(), c.cuts.clear();
    c.cone_rows = cone_rows_of(cone_forms(r.facts, s.qcons().size()));
    // Judged on the model as the user wrote it, whatever the engine's copy.
    SolverLp lp;
    fill_solver_lp(s, lp);
    if (!ray_meets_definition(s, lp, c.ray, c.cone_rows)) return;
  } else {
    return;
  }
  res.extras = std::make_shared<CertificateExtras>(std::move(c));
  res.extras_version = s.version();
}

namespace {

// Whether the facts show m continuous and convex, with no element but rows,
// quadratic rows and bounds: where the library's own proofs decide.
bool plain_convex(const Model *m, const ModelFacts &facts) {
  const Store &s = m->s;
  return !facts.integer && !facts.native && !facts.multi && !facts.nonconvex_obj && s.soss().empty() &&
         s.gens().empty() && s.pwl().empty() && (s.qcons().empty() || facts.qcons_convex);
}

// The engine's ray, where it (or its opposite) meets its definition on `s`.
bool engine_ray_holds(const Store &s, const SolverLp &lp, const Results &res) {
  std::vector<double> d;
  if (!res.extras || res.extras_version != s.version() || !res.extras->unbounded_ray(d) || d.size() != s.nv())
    return false;
  const std::vector<char> cones = res.extras->ray_cone_rows();
  std::vector<double> back = d;
  for (double &v : back) v = -v;
  return ray_meets_definition(s, lp, d, cones) || ray_meets_definition(s, lp, back, cones);
}

// The engine's Farkas certificate, where it (or, without quadratic rows'
// inequalities, its opposite) proves the model infeasible on `s`.
bool engine_farkas_holds(const Store &s, const SolverLp &lp, const Results &res) {
  std::vector<double> y;
  std::vector<EngineExtras::Cut> cuts;
  double claimed = 0.0;
  if (!res.extras || res.extras_version != s.version() || !res.extras->farkas(y, claimed) || y.size() != s.nc())
    return false;
  if (res.extras->farkas_cuts(cuts) && cuts.size() != s.qcons().size()) return false;
  return farkas_holds(s, lp, y, cuts);
}

void keep_extras(const Store &s, Results &res, Certificate c) {
  res.extras = std::make_shared<CertificateExtras>(std::move(c));
  res.extras_version = s.version();
}

}  // namespace

void complete_certificates(Model *m, const ModelFacts &facts, Results &res, double seconds,
                           const std::atomic<int> *stop) {
  const Store &s = m->s;
  const int status = s.status();
  if (m->env()->params.ival(pid().InfUnbdInfo) != 1 || (status != QLX_UNBOUNDED && status != QLX_INFEASIBLE)) return;
  if (s.qcons().empty() && s.qv().empty()) return;
  if (!plain_convex(m, facts)) return;
  const std::vector<const ConeForm *> cones = cone_forms(&facts, s.qcons().size());
  SolverModel sm;
  fill_solver_lp(s, sm);
  Certificate c;
  c.cone_rows = cone_rows_of(cones);
  if (status == QLX_INFEASIBLE) {
    if (engine_farkas_holds(s, sm, res)) return;
    if (cutting_plane_certificate(s, sm, cones, seconds, c, stop)) {
      std::vector<double> y = c.y;
      if (y.size() == s.nc() && farkas_holds(s, sm, y, c.cuts)) {
        c.y = std::move(y), c.ray.clear();
        keep_extras(s, res, std::move(c));
      }
    }
    return;
  }
  if (engine_ray_holds(s, sm, res)) return;
  std::vector<double> d;
  if (recession_ray(s, sm, cones, seconds, d, stop) && ray_meets_definition(s, sm, d, c.cone_rows)) {
    c.ray = std::move(d);
    keep_extras(s, res, std::move(c));
    return;
  }
  res.extras.reset();
  res.no_ray = (stop && stop->load() != 0) || !(seconds > 0.0)
                   ? "no ray for this solve: the search for one was stopped or reached the time limit"
                   : "no ray for this solve: no direction was found along which every row, quadratic row and "
                     "bound holds and the objective improves; the model is unbounded along curves (as min -x "
                     "subject to x^2 <= y is), which no ray shows";
}

}  // namespace qlx
