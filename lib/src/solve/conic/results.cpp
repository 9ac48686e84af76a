// The conic engine's certificates in the model's terms (lib/src/attrs/
// RESULTS.md): an infeasibility certificate of the cone program (y, z, zc)
// with A'y + G'z = 0, z in K and b'y + h'z < 0 gives
// - per linear row the multiplier of its side (equality y, orthant z) with
//   the signs of Pi when minimising: FarkasDual;
// - per quadratic row the inequality (G_k'z_k)'x <= h_k'z_k that its
//   multiplier implies on the rows of the program that hold it (a cone's
//   multiplier lies in the cone, so the inequality holds wherever the row
//   does);
// and the bounds' multipliers are left to the proof, which takes the
// bounds whole. An unbounded program's recession direction is the model's
// ray as it is (the program's first columns are the model's).
#include "solve/conic/results.h"

#include "core/services.h"
#include "solve/proofs/certificate.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

// Adds mult times the program row (idx, val; rhs) to the cut.
void add_row(EngineExtras::Cut &cut, std::vector<double> &dense, const ConeRow &row, double rhs, double mult) {
  if (mult == 0.0) return;
  for (size_t k = 0; k < row.idx.size(); ++k) dense[row.idx[k]] += mult * row.val[k];
  cut.rhs += mult * rhs;
}

void sparse(EngineExtras::Cut &cut, std::vector<double> &dense) {
  for (size_t j = 0; j < dense.size(); ++j)
    if (dense[j] != 0.0) cut.ind.push_back(static_cast<int>(j)), cut.val.push_back(dense[j]), dense[j] = 0.0;
}

void farkas_of(const Store &s, const ConeProgram &cp, const ConeMap &map, const ConicAnswer &ans, Certificate &e) {
  auto zof = [&](int row) { return row >= 0 ? ans.z[row] : 0.0; };
  e.y.assign(s.nc(), 0.0);
  for (size_t i = 0; i < s.nc(); ++i)
    e.y[i] = map.row_eq[i] >= 0 ? -ans.y[map.row_eq[i]] : zof(map.row_lo[i]) - zof(map.row_up[i]);
  std::vector<double> dense(static_cast<size_t>(cp.n), 0.0);
  e.cuts.assign(map.quad.size(), {});
  for (size_t k = 0; k < map.quad.size(); ++k) {
    const ConeMap::Quad &mq = map.quad[k];
    EngineExtras::Cut &cut = e.cuts[k];
    if (mq.eq >= 0) add_row(cut, dense, cp.a[mq.eq], cp.b[mq.eq], ans.y[mq.eq]);
    if (mq.row >= 0) add_row(cut, dense, cp.g[mq.row], cp.h[mq.row], ans.z[mq.row]);
    if (mq.cone >= 0) {
      const ConeProgram::Cone &cone = cp.cones[mq.cone];
      const std::vector<double> &z = ans.zc[mq.cone];
      for (size_t en = 0; en < cone.g.size() && en < z.size(); ++en) add_row(cut, dense, cone.g[en], cone.h[en], z[en]);
    }
    // Only the model's columns (a split cone's own variables never reach
    // a quadratic row's entries).
    dense.resize(s.nv());
    sparse(cut, dense);
    dense.assign(static_cast<size_t>(cp.n), 0.0);
  }
}

}  // namespace

void keep_conic_extras(const Run &r, const ConeProgram &cp, const ConeMap &map, const ConicAnswer &ans, bool moved,
                       Results &res, int status) {
  const Store &s = r.m->s;
  if (r.m->env()->params.ival(pid().InfUnbdInfo) != 1) return;
  if (cp.n != static_cast<int>(s.nv()) || map.row_eq.size() != s.nc() || map.quad.size() != s.qcons().size()) return;
  Certificate c;
  if (status == QLX_INFEASIBLE && ans.status == ConicStatus::Infeasible && !moved) {
    if (ans.y.size() != cp.a.size() || ans.z.size() != cp.g.size() || ans.zc.size() != cp.cones.size()) return;
    farkas_of(s, cp, map, ans, c);
  } else if (status == QLX_UNBOUNDED) {
    c.ray = ans.ray;
  }
  keep_certificate(r, res, status, std::move(c));
}

}  // namespace qlx
