// The result attributes beyond values and duals, with the meanings of
// lib/src/attrs/RESULTS.md. The engine gives what only it has (ranging, raw
// rays, basis solves: EngineExtras); certificates are checked here on the
// model's own rows and bounds, and the condition numbers and the dual
// quality are computed here, once per run, when first read.
#include "solve/results/extras.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "solve/proofs/certificate.h"
#include "solve/proofs/check.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/run.h"
#include "store/store.h"

namespace qlx {

// What the attributes computed from the last run hold once read. Each part
// is made at most once (under `mu`) and never changed after, so the vectors
// handed out stay valid while the results live.
struct ExtraCache {
  std::mutex mu;
  int ranges_state = 0;  // 0 not tried, 1 made, -1 unavailable
  EngineExtras::Ranges ranges;
  int farkas_state = 0;
  std::vector<double> farkas;
  double proof = 0.0;
  int ray_state = 0;
  std::vector<double> ray;
  int barx_state = 0;
  std::vector<double> barx;
  int kappa_state[2] = {0, 0};  // estimate, exact
  double kappa[2] = {0.0, 0.0};
  std::string kappa_why;
};

namespace {

// Rows larger than this are not inverted for KappaExact.
constexpr int kKappaExactMaxRows = 20000;

std::mutex g_cache_mutex;

ExtraCache &cache_of(const Results *r) {
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  if (!r->cache) r->cache = std::make_shared<ExtraCache>();
  return *r->cache;
}

bool have_status(Model *m, const Results *r) { return r && r->ran && m->s.status() != QLX_LOADED; }
bool have_solution(Model *m, const Results *r) { return have_status(m, r) && m->s.solcount() > 0; }

// The engine's extras when they still describe the model, else 0 with `why`
// set.
const EngineExtras *current_extras(Model *m, const Results *r, const char **why) {
  if (!r || !r->extras) {
    *why = nullptr;
    return nullptr;
  }
  if (m->s.version() != r->extras_version) {
    *why = "the model has changed since the solve";
    return nullptr;
  }
  return r->extras.get();
}

// Row i's sides lo <= a'x <= hi as the user wrote them.
void row_sides(const Store &s, int i, double *lo, double *hi) {
  double b = s.rhs()[i];
  switch (s.sense()[i]) {
    case '<': {
      auto it = s.range_lo().find(i);
      *lo = it == s.range_lo().end() ? -kInf : it->second;
      *hi = b;
      return;
    }
    case '>': *lo = b, *hi = kInf; return;
    default: *lo = *hi = b; return;
  }
}

// ---- certificates ------------------------------------------------------------------

// The engine's certificate, with the sign that makes it one (a ray of the
// dual may come either way; the quadratic rows' inequalities have theirs).
bool make_farkas(const Store &s, const EngineExtras &e, std::vector<double> &y, double &proof) {
  double claimed = 0.0;
  if (!e.farkas(y, claimed) || y.size() != s.nc()) return false;
  std::vector<EngineExtras::Cut> cuts;
  if (e.farkas_cuts(cuts) && cuts.size() != s.qcons().size()) return false;
  SolverLp lp;
  fill_solver_lp(s, lp);
  std::vector<double> plus_y = y;
  double plus = farkas_proof(s, lp, plus_y, cuts);
  if (cuts.empty()) {
    for (double &v : y) v = -v;
    double minus = farkas_proof(s, lp, y, cuts);
    if (plus > minus) y.swap(plus_y);
    else plus = minus;
  } else {
    y.swap(plus_y);
  }
  proof = plus;
  return proof > 0.0;
}

// The engine's ray where it, or its opposite (a ray of the dual may come
// either way), meets its definition on the model (ray_meets_definition),
// scaled and cleaned as that check leaves it.
bool make_ray(const Store &s, const EngineExtras &e, std::vector<double> &r) {
  if (!e.unbounded_ray(r) || r.size() != s.nv()) return false;
  SolverLp lp;
  fill_solver_lp(s, lp);
  const std::vector<char> cones = e.ray_cone_rows();
  std::vector<double> d = r;
  if (ray_meets_definition(s, lp, d, cones)) {
    r.swap(d);
    return true;
  }
  for (double &v : r) v = -v;
  return ray_meets_definition(s, lp, r, cones);
}

// ---- condition of the basis ----------------------------------------------------------

// ||B||_1 ||B^-1||_1 of the optimal basis; `exact`: B^-1 column by column,
// else Hager's estimate of ||B^-1||_1 from solves with B and B'.
bool condition(const Store &s, const EngineExtras &e, bool exact, double &kappa, std::string &why) {
  std::vector<int> head;
  if (!e.basis_head(head) || head.size() != s.nc()) return false;
  const int n = static_cast<int>(head.size());
  if (n == 0) {
    kappa = 0.0;
    return true;
  }
  if (exact && n > kKappaExactMaxRows) {
    why = "KappaExact inverts bases of at most " + std::to_string(kKappaExactMaxRows) +
          " rows (this one has " + std::to_string(n) + "); Kappa estimates it";
    return false;
  }
  std::vector<double> colsum(s.nv(), 0.0);
  for (int i = 0; i < n; ++i) {
    RowView row = s.row(i);
    for (int k = 0; k < row.len; ++k) colsum[row.ind[k]] += std::fabs(row.val[k]);
  }
  double norm_b = 0.0;
  for (int h : head) norm_b = std::max(norm_b, h >= 0 ? colsum[h] : 1.0);
  auto l1 = [](const std::vector<double> &v) {
    double a = 0.0;
    for (double x : v) a += std::fabs(x);
    return a;
  };
  std::vector<double> rhs(n, 0.0), y;
  double inv = 0.0;
  if (exact) {
    for (int i = 0; i < n; ++i) {
      rhs[i] = 1.0;
      if (!e.basis_solve(false, rhs, y)) return false;
      rhs[i] = 0.0;
      inv = std::max(inv, l1(y));
    }
  } else {
    std::vector<double> x(n, 1.0 / n), z;
    int last = -1;
    for (int it = 0; it < 5; ++it) {
      if (!e.basis_solve(false, x, y)) return false;
      inv = std::max(inv, l1(y));
      std::vector<double> sg(n);
      for (int i = 0; i < n; ++i) sg[i] = y[i] >= 0 ? 1.0 : -1.0;
      if (!e.basis_solve(true, sg, z)) return false;
      int j = 0;
      double zx = 0.0;
      for (int i = 0; i < n; ++i) {
        if (std::fabs(z[i]) > std::fabs(z[j])) j = i;
        zx += z[i] * x[i];
      }
      if (std::fabs(z[j]) <= zx || j == last) break;
      std::fill(x.begin(), x.end(), 0.0);
      x[j] = 1.0;
      last = j;
    }
    // Higham's second vector guards against the estimate's blind spots.
    for (int i = 0; i < n; ++i) x[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + (n > 1 ? double(i) / (n - 1) : 0.0));
    if (!e.basis_solve(false, x, y)) return false;
    inv = std::max(inv, 2.0 * l1(y) / (3.0 * n));
  }
  kappa = norm_b * inv;
  return true;
}

// ---- dual quality --------------------------------------------------------------------

struct DualQuality {
  Residual residual, sign, compl_;
};

// The residuals of RESULTS.md at the stored X, Pi, QCPi and RC, from the
// answer check's own measures: the rows' multipliers' signs (index: the
// row), each column's dual constraint (index: the column) and each
// column's complementarity (the column).
void measure_duals(const Store &s, const Results &r, DualQuality &q) {
  const int nv = static_cast<int>(s.nv()), nc = static_cast<int>(s.nc());
  const double sense = s.modelsense();
  const std::vector<double> &x = r.x;
  std::vector<double> resid, scale, act;
  double gmax = 0.0;
  dual_gradient(s, s.obj(), x.data(), r.pi, r.qcpi, nullptr, resid, scale, gmax);
  row_activity(s, x.data(), act);
  // The store's infinite sides as the judgement takes them.
  auto low = [](double v) { return is_finite(v) ? v : -INFINITY; };
  auto high = [](double v) { return is_finite(v) ? v : INFINITY; };
  for (int i = 0; i < nc; ++i) {
    double lo, hi;
    row_sides(s, i, &lo, &hi);
    q.sign.add(judge_multiplier(sense * r.pi[i], low(lo), act[i], high(hi)).sign, i);
  }
  for (int j = 0; j < nv; ++j) {
    MultiplierJudgement v = judge_multiplier(sense * r.rc[j], low(s.lb()[j]), x[j], high(s.ub()[j]));
    q.residual.add(std::fabs(resid[j] - r.rc[j]) + v.sign, j);
    q.compl_.add(v.compl_, j);
  }
}

// The dual quality of the run, measured on the model now. False without
// duals.
bool dual_quality(Model *m, const Results *r, DualQuality &q) {
  if (!have_solution(m, r) || !r->have_duals) return false;
  const Store &s = m->s;
  if (r->x.size() != s.nv() || r->pi.size() != s.nc() || r->rc.size() != s.nv()) return false;
  measure_duals(s, *r, q);
  return true;
}

const Residual *dual_residual_of(const DualQuality &q, int id) {
  switch (id) {
    case A_DualVio: case A_DualSVio: case A_DualVioIndex: case A_DualSVioIndex:
    case A_DualVioSum: case A_DualSVioSum:
      return &q.sign;
    case A_DualResidual: case A_DualSResidual: case A_DualResidualIndex:
    case A_DualSResidualIndex: case A_DualResidualSum: case A_DualSResidualSum:
      return &q.residual;
    case A_ComplVio: case A_ComplVioIndex: case A_ComplVioSum:
      return &q.compl_;
  }
  return nullptr;
}

bool is_sum(int id) {
  return id == A_DualVioSum || id == A_DualSVioSum || id == A_DualResidualSum ||
         id == A_DualSResidualSum || id == A_ComplVioSum;
}

const char *kNoDuals = "no dual values for this solve";
const char *kNoBasis = "no optimal basis for this solve (an LP solved to optimality has one)";

// The ranges of the last run, made once.
int ranges_of(Model *m, int id, const Results *r, ExtraCache **out) {
  if (!have_solution(m, r)) return result_not_available(m, id, "no solution available");
  const char *why = nullptr;
  const EngineExtras *e = current_extras(m, r, &why);
  ExtraCache &c = cache_of(r);
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.ranges_state == 0 && e) c.ranges_state = e->ranging(c.ranges) ? 1 : -1;
  if (c.ranges_state != 1 || !e)
    return result_not_available(m, id, why ? why : "no sensitivity information for this solve "
                                                    "(an LP solved to optimality with a basis has it)");
  *out = &c;
  return 0;
}

const char *kNoCertificate =
    "no certificate for this solve (an LP, or a continuous convex model with quadratic rows, found infeasible "
    "or unbounded with InfUnbdInfo 1 has one)";

int farkas_of(Model *m, int id, const Results *r, ExtraCache **out) {
  if (!have_status(m, r) || m->s.status() != QLX_INFEASIBLE)
    return result_not_available(m, id, "the model was not found infeasible");
  const char *why = nullptr;
  const EngineExtras *e = current_extras(m, r, &why);
  ExtraCache &c = cache_of(r);
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.farkas_state == 0 && e) c.farkas_state = make_farkas(m->s, *e, c.farkas, c.proof) ? 1 : -1;
  if (c.farkas_state != 1 || !e) return result_not_available(m, id, why ? why : kNoCertificate);
  *out = &c;
  return 0;
}

int ray_of(Model *m, int id, const Results *r, ExtraCache **out) {
  if (!have_status(m, r) || m->s.status() != QLX_UNBOUNDED)
    return result_not_available(m, id, "the model was not found unbounded");
  const char *why = nullptr;
  const EngineExtras *e = current_extras(m, r, &why);
  ExtraCache &c = cache_of(r);
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.ray_state == 0 && e) c.ray_state = make_ray(m->s, *e, c.ray) ? 1 : -1;
  if (c.ray_state != 1 || !e)
    return result_not_available(m, id, why ? why : !r->no_ray.empty() ? r->no_ray.c_str() : kNoCertificate);
  *out = &c;
  return 0;
}

}  // namespace

int extra_model_int(Model *m, int id, const Results *r, int *v) {
  DualQuality q;
  if (const Residual *res = dual_residual_of(q, id)) {
    if (!dual_quality(m, r, q)) return result_not_available(m, id, kNoDuals);
    *v = res->index;
    return 0;
  }
  return result_not_available(m, id, "not computed by this library");
}

int extra_model_dbl(Model *m, int id, const Results *r, double *v) {
  DualQuality q;
  if (const Residual *res = dual_residual_of(q, id)) {
    if (!dual_quality(m, r, q)) return result_not_available(m, id, kNoDuals);
    *v = is_sum(id) ? res->sum : res->max;
    return 0;
  }
  if (id == A_FarkasProof) {
    ExtraCache *c = nullptr;
    if (int rc = farkas_of(m, id, r, &c)) return rc;
    *v = c->proof;
    return 0;
  }
  if (id == A_Kappa || id == A_KappaExact) {
    const bool exact = id == A_KappaExact;
    const char *why = nullptr;
    const EngineExtras *e = current_extras(m, r, &why);
    if (!e) return result_not_available(m, id, why ? why : kNoBasis);
    ExtraCache &c = cache_of(r);
    std::lock_guard<std::mutex> lock(c.mu);
    int &state = c.kappa_state[exact];
    if (state == 0) {
      std::string reason;
      state = condition(m->s, *e, exact, c.kappa[exact], reason) ? 1 : -1;
      if (state < 0 && !reason.empty()) c.kappa_why = reason;
    }
    if (state != 1)
      return result_not_available(m, id, exact && !c.kappa_why.empty() ? c.kappa_why.c_str() : kNoBasis);
    *v = c.kappa[exact];
    return 0;
  }
  return result_not_available(m, id, "not computed by this library");
}

int extra_elem_prepare(Model *m, int id, const Results *r) {
  ExtraCache *c = nullptr;
  switch (id) {
    case A_SAObjLow: case A_SAObjUp: case A_SALBLow: case A_SALBUp: case A_SAUBLow: case A_SAUBUp:
    case A_SARHSLow: case A_SARHSUp:
      return ranges_of(m, id, r, &c);
    case A_FarkasDual: return farkas_of(m, id, r, &c);
    case A_UnbdRay: return ray_of(m, id, r, &c);
    case A_BarX: {
      if (!have_solution(m, r)) return result_not_available(m, id, "no solution available");
      if (r->barrier_x) return 0;
      const char *why = nullptr;
      const EngineExtras *e = current_extras(m, r, &why);
      ExtraCache &cache = cache_of(r);
      std::lock_guard<std::mutex> lock(cache.mu);
      if (cache.barx_state == 0 && e)
        cache.barx_state = e->barrier_point(cache.barx) && cache.barx.size() == m->s.nv() ? 1 : -1;
      if (cache.barx_state == 1 && e) return 0;
      return result_not_available(m, id, why ? why : "the last solve was no barrier solve of an LP");
    }
    case A_PreFixVal: case A_VarPreStat:
      return result_not_available(m, id, "the solver reports no per-column outcome of its presolve");
  }
  return result_not_available(m, id, "not computed by this library");
}

const std::vector<double> *extra_elem_values(Model *, int id, const Results *r) {
  if (id == A_BarX && r->barrier_x) return &r->x;
  if (!r->cache) return nullptr;
  const ExtraCache &c = *r->cache;
  if (id == A_BarX) return c.barx_state == 1 ? &c.barx : nullptr;
  const EngineExtras::Ranges &g = c.ranges;
  switch (id) {
    case A_SAObjLow: return c.ranges_state == 1 ? &g.cost_lo : nullptr;
    case A_SAObjUp: return c.ranges_state == 1 ? &g.cost_hi : nullptr;
    case A_SALBLow: return c.ranges_state == 1 ? &g.lb_lo : nullptr;
    case A_SALBUp: return c.ranges_state == 1 ? &g.lb_hi : nullptr;
    case A_SAUBLow: return c.ranges_state == 1 ? &g.ub_lo : nullptr;
    case A_SAUBUp: return c.ranges_state == 1 ? &g.ub_hi : nullptr;
    case A_SARHSLow: return c.ranges_state == 1 ? &g.rhs_lo : nullptr;
    case A_SARHSUp: return c.ranges_state == 1 ? &g.rhs_hi : nullptr;
    case A_FarkasDual: return c.farkas_state == 1 ? &c.farkas : nullptr;
    case A_UnbdRay: return c.ray_state == 1 ? &c.ray : nullptr;
  }
  return nullptr;
}

}  // namespace qlx
