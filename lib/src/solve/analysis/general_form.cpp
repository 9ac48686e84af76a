// The mixed-integer formulations of SOS constraints, general constraints and
// piecewise-linear objective terms (REFORM.md), found among the model's
// facts and recorded as what the solver's copy adds (general_form.h).
#include "solve/analysis/general_form_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "core/params.h"
#include "core/services.h"
#include "store/validate.h"

namespace qlx {
namespace {

double param_dbl(Model *m, const char *name, double def) {
  int id = param_index(name);
  return id < 0 ? def : m->env()->params.dval(id);
}

// Numbers in log lines: four significant digits are enough to read them.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

}  // namespace

// ---- names and refusals -------------------------------------------------------------
std::string Builder::var(int j) const {
  const char *n = u.var_name(j);
  return *n ? "'" + std::string(n) + "'" : std::to_string(j);
}

std::string Builder::gen(int k) const {
  const GenConstr &g = u.gens()[k];
  return std::string(gen_kind(g.type).title) + " constraint " +
         (g.name.empty() ? std::to_string(k) : "'" + g.name + "'");
}

int Builder::refuse_size(const std::string &what) {
  return m->fail(QLX_ERROR_NOT_SUPPORTED, what + ": its formulation needs the number " + num(too_large) +
                                              " (numbers must be below 1e15 in absolute value); "
                                              "give its variables tighter bounds");
}

std::string Builder::unbounded(const std::string &what, int j, bool upper) const {
  return what + ": variable " + var(j) + " has no finite " + (upper ? "upper" : "lower") + " bound";
}

// A constraint without a finite big-M is kept for an engine that takes it
// natively; the first one's refusal is recorded (info.refusal) for the
// model that no such engine can solve here.
void Builder::keep_native(std::string refusal) {
  if (info.refusal.empty()) info.refusal = std::move(refusal);
}

// ---- building -------------------------------------------------------------------------
// A new column; l and h may be IEEE infinities.
int Builder::col(double l, double h, char type, double cost) {
  int j = static_cast<int>(added_nv());
  out.cols.push_back({clamp_inf(l), clamp_inf(h), cost, type});
  lo.push_back(type == 'B' ? std::max(l, 0.0) : l);
  hi.push_back(type == 'B' ? std::min(h, 1.0) : h);
  return j;
}

void Builder::row(const Row &r, char sense, double rhs) {
  // A number the solvers cannot take is reported against the constraint
  // being formulated (run), never against the copy's own rows.
  if (std::isnan(too_large)) {
    if (!(std::fabs(rhs) < kMaxCoef)) too_large = rhs;
    for (double v : r.val)
      if (!(std::fabs(v) < kMaxCoef)) too_large = v;
  }
  out.rows.push_back({r.ind, r.val, sense, rhs});
}

// The indicator constraint "z = binval -> lhs sense rhs", listed for an
// engine that takes indicators natively.
void Builder::native_indicator(int z, int binval, const Row &lhs, char sense, double rhs) {
  info.native_gen.push_back(static_cast<int>(u.gens().size() + out.gens.size()));
  out.gens.push_back(indicator_constraint(z, binval, lhs.ind, lhs.val, sense, rhs));
}

// The big-M row "r <= rhs + bigm (1 - z)" (binval 1) or "r <= rhs + bigm z"
// (binval 0). Without a finite big-M it is the indicator constraint
// "z = binval -> r <= rhs" (the caller records the refusal: keep_native).
void Builder::relaxed_le(Row r, int z, int binval, double rhs, double bigm) {
  if (!std::isfinite(bigm)) {
    native_indicator(z, binval, r, '<', rhs);
    return;
  }
  r.add(z, binval ? bigm : -bigm);
  row(r, '<', rhs + (binval ? bigm : 0.0));
}

// The solver copy treats v as binary (the constraint's meaning); the
// user's type stays as it is.
void Builder::make_binary(int j) {
  if (u.vtype()[j] != 'B') out.to_binary.push_back(j);
  const WholeBounds w = whole_bounds('B', lo[j], hi[j], slack);
  lo[j] = w.lb, hi[j] = w.ub;
}

void Builder::on_start(StartEval e) {
  if (want_evals) evals.push_back(std::move(e));
}

// ---- SOS ----------------------------------------------------------------------------
// Whether x_j's interval gives the big-M of its link to the binaries
// (within `cap` when positive); else `upper` tells the missing side.
bool Builder::linkable(int j, double cap, bool &upper) const {
  double l = lo[j], h = hi[j];
  if (h > 0 && (!std::isfinite(h) || (cap > 0 && h > cap))) return upper = true, false;
  if (l < 0 && (!std::isfinite(l) || (cap > 0 && -l > cap))) return upper = false, false;
  return true;
}

// x_j is zero unless `on` (a sum of binaries) is 1.
void Builder::link_rows(int j, const Row &on) {
  double l = lo[j], h = hi[j];
  if (h > 0) {
    Row r;
    r.add(j, 1.0);
    for (size_t t = 0; t < on.ind.size(); ++t) r.add(on.ind[t], -h);
    row(r, '<', 0.0);
  }
  if (l < 0) {
    Row r;
    r.add(j, 1.0);
    for (size_t t = 0; t < on.ind.size(); ++t) r.add(on.ind[t], -l);
    row(r, '>', 0.0);
  }
}

void Builder::formulate_sos(int k, double cap1, double cap2) {
  const Sos &so = u.soss()[k];
  std::vector<int> order(so.ind.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return so.wt[a] < so.wt[b]; });
  std::vector<int> xs;
  for (int t : order) xs.push_back(so.ind[t]);
  size_t n = xs.size();
  double cap = so.type == 1 ? cap1 : cap2;
  if (n <= static_cast<size_t>(so.type)) return;  // nothing to restrict
  int missing = -1;
  bool upper = true;
  bool ok = cap != 0;
  for (size_t t = 0; ok && t < n; ++t)
    if (!linkable(xs[t], cap, upper)) ok = false, missing = xs[t];
  if (!ok) {
    std::string big = "PreSOS" + std::to_string(so.type) + "BigM";
    if (missing < 0)
      keep_native(sos(k) + ": its reformulation is switched off (" + big + " 0)");
    else if (std::isfinite(upper ? hi[missing] : lo[missing]))
      keep_native(sos(k) + ": variable " + var(missing) + " needs a big-M above " + big + " " + num(cap));
    else
      keep_native(unbounded(sos(k), missing, upper));
    info.native_sos.push_back(k);
    return;
  }
  // SOS1: one binary per member. SOS2: one binary per pair of neighbours
  // in weight order; a member may be nonzero when a pair it belongs to is on.
  size_t nz = so.type == 1 ? n : n - 1;
  std::vector<int> z(nz);
  Row sum;
  for (size_t t = 0; t < nz; ++t) sum.add(z[t] = binary(), 1.0);
  row(sum, '<', 1.0);
  for (size_t t = 0; t < n; ++t) {
    Row on;
    if (so.type == 1) {
      on.add(z[t], 1.0);
    } else {
      if (t > 0) on.add(z[t - 1], 1.0);
      if (t + 1 < n) on.add(z[t], 1.0);
    }
    link_rows(xs[t], on);
  }
  int type = so.type;
  on_start([xs, z, type](std::vector<double> &x) {
    std::vector<size_t> nonzero;
    for (size_t t = 0; t < xs.size(); ++t) {
      if (std::isnan(x[xs[t]])) return;
      if (x[xs[t]] != 0.0) nonzero.push_back(t);
    }
    for (int b : z) x[b] = 0.0;
    if (nonzero.empty()) return;
    if (type == 1) {
      x[z[nonzero[0]]] = 1.0;
    } else {
      size_t first = nonzero[0];
      x[z[std::min(first, z.size() - 1)]] = 1.0;
    }
  });
}

// Operand t's bound on the side r must reach (top) and on the other.
double Builder::top(const Extreme &e, size_t t) const {
  int v = e.vars[t];
  return e.sign(t) > 0 ? (e.mx ? hi[v] : lo[v]) : (e.mx ? -lo[v] : -hi[v]);
}

double Builder::bottom(const Extreme &e, size_t t) const {
  int v = e.vars[t];
  return e.sign(t) > 0 ? (e.mx ? lo[v] : hi[v]) : (e.mx ? -hi[v] : -lo[v]);
}

// r = max (min) of the operands: r >= each (<= for min), and one chosen
// operand (a binary each) that r also stays below (above) by big-M.
void Builder::max_rows(int r, const std::vector<int> &vars, bool has_c, double c, bool mx,
                      const std::string &what, const std::vector<double> &signs) {
  const Extreme e{vars, signs, has_c, c, mx};
  size_t n = vars.size() + (has_c ? 1 : 0);
  if (n <= 1) return max_of_one(r, e);
  // The bound of r on the side the chosen operand must reach.
  double rb = mx ? hi[r] : lo[r];
  keep_unbounded_max(r, e, rb, what);
  max_start(e, max_choice_rows(r, e, rb));
}

// A max (min) of no operand has no value; of one, it is that operand.
void Builder::max_of_one(int r, const Extreme &e) {
  if (e.vars.empty() && !e.has_c) return infeasible();
  Row eq;
  eq.add(r, 1.0);
  if (e.has_c) row(eq, '=', e.c);
  else row(eq.add(e.vars[0], -e.sign(0)), '=', 0.0);
}

// Without r's bound rb, or without an operand's bound on the other
// side, a big-M is infinite: those rows become indicator constraints
// (keep_native).
void Builder::keep_unbounded_max(int r, const Extreme &e, double rb, const std::string &what) {
  if (!std::isfinite(rb)) {
    size_t t = 0;
    while (t < e.vars.size() && std::isfinite(top(e, t))) ++t;
    keep_native(t < e.vars.size() ? unbounded(what, e.vars[t], (e.sign(t) > 0) == e.mx) : unbounded(what, r, e.mx));
    return;
  }
  for (size_t t = 0; t < e.vars.size(); ++t)
    if (!std::isfinite(bottom(e, t))) {
      keep_native(unbounded(what, e.vars[t], (e.sign(t) > 0) != e.mx));
      return;
    }
}

// The rows of r against each operand and the choice of one (the
// constant last); returns the choice's binaries.
std::vector<int> Builder::max_choice_rows(int r, const Extreme &e, double rb) {
  double sgn = e.mx ? 1.0 : -1.0;  // min is max of the negated operands
  size_t n = e.vars.size() + (e.has_c ? 1 : 0);
  std::vector<int> d;
  Row pick;
  for (size_t t = 0; t < n; ++t) {
    bool is_c = t == e.vars.size();
    int v = is_c ? -1 : e.vars[t];
    Row ge;
    ge.add(r, 1.0);
    if (!is_c) ge.add(v, -e.sign(t));
    row(ge, e.mx ? '>' : '<', is_c ? e.c : 0.0);
    // chosen: sgn (r - x) <= M (1 - d), M the largest sgn (r - x). The
    // row stays even when M <= 0: it is what keeps r at the chosen operand.
    double bigm = sgn * (rb - (is_c ? e.c : bottom(e, t)));
    int b = binary();
    d.push_back(b);
    pick.add(b, 1.0);
    Row le;
    le.add(r, sgn);
    if (!is_c) le.add(v, -sgn * e.sign(t));
    relaxed_le(le, b, 1, is_c ? sgn * e.c : 0.0, bigm);
  }
  row(pick, '=', 1.0);
  return d;
}

// The start's choice: the binary of the largest (smallest) operand.
void Builder::max_start(const Extreme &e, const std::vector<int> &d) {
  std::vector<double> sg(e.vars.size());
  for (size_t t = 0; t < e.vars.size(); ++t) sg[t] = e.sign(t);
  on_start([vars = e.vars, sg, c = e.c, d, mx = e.mx](std::vector<double> &x) {
    size_t best = 0;
    double bv = 0;
    for (size_t t = 0; t < d.size(); ++t) {
      double v = t == vars.size() ? c : sg[t] * x[vars[t]];
      if (std::isnan(v)) return;
      if (t == 0 || (mx ? v > bv : v < bv)) best = t, bv = v;
    }
    for (size_t t = 0; t < d.size(); ++t) x[d[t]] = t == best ? 1.0 : 0.0;
  });
}

void Builder::formulate_maxmin(int k) {
  const GenConstr &g = u.gens()[k];
  bool mx = g.type == QLX_GENCONSTR_MAX;
  bool has_c = mx ? !is_neg_inf(g.c) : !is_pos_inf(g.c);
  return max_rows(g.r, g.vars, has_c, g.c, mx, gen(k));
}

// r = |a| for the aux or user column r; `what` names the constraint.
void Builder::abs_of(int r, int a, const std::string &what) {
  Row p, n;
  p.add(r, 1.0).add(a, -1.0);
  n.add(r, 1.0).add(a, 1.0);
  if (lo[a] >= 0) return row(p, '=', 0.0);
  if (hi[a] <= 0) return row(n, '=', 0.0);
  if (!std::isfinite(lo[a])) keep_native(unbounded(what, a, false));
  else if (!std::isfinite(hi[a])) keep_native(unbounded(what, a, true));
  row(p, '>', 0.0);
  row(n, '>', 0.0);
  // d = 1: a >= 0 and r <= a; d = 0: a <= 0 and r <= -a. An infinite
  // bound of a makes the row an indicator constraint.
  int d = binary();
  relaxed_le(p, d, 1, 0.0, -2 * lo[a]);  // r - a <= -2 lo (1 - d)
  relaxed_le(n, d, 0, 0.0, 2 * hi[a]);   // r + a <= 2 hi d
  on_start([a, d](std::vector<double> &x) {
    if (!std::isnan(x[a])) x[d] = x[a] >= 0 ? 1.0 : 0.0;
  });
}

// ---- and, or ------------------------------------------------------------------------
void Builder::formulate_andor(int k) {
  const GenConstr &g = u.gens()[k];
  bool is_and = g.type == QLX_GENCONSTR_AND;
  make_binary(g.r);
  for (int v : g.vars) make_binary(v);
  Row all;
  all.add(g.r, 1.0);
  for (int v : g.vars) {
    Row one;
    one.add(g.r, 1.0).add(v, -1.0);
    row(one, is_and ? '<' : '>', 0.0);
    all.add(v, -1.0);
  }
  // and: r >= sum - (n - 1); or: r <= sum
  double n = static_cast<double>(g.vars.size());
  if (is_and) row(all, '>', 1.0 - n);
  else row(all, '<', 0.0);
}

// ---- norm ---------------------------------------------------------------------------
// A formulation a norm: r = the norm of the operands.
void Builder::formulate_norm(int k) {
  const GenConstr &g = u.gens()[k];
  std::string what = gen(k);
  if (is_pos_inf(g.c)) return norm_inf_rows(g, what);
  if (g.c == 1) return norm_1_rows(g, what);
  if (g.c == 0) return norm_0_rows(g, what);
  norm_2_native(k, g, what);
}

// The largest of x_i, -x_i and 0: a Max over the signed operands, whose
// rows hold x directly (no column for |x_i|). A sign whose operand
// cannot exceed 0 is left out: 0 covers it.
void Builder::norm_inf_rows(const GenConstr &g, const std::string &what) {
  std::vector<int> vs;
  std::vector<double> sg;
  for (int v : g.vars) {
    if (hi[v] > 0) vs.push_back(v), sg.push_back(1.0);
    if (lo[v] < 0) vs.push_back(v), sg.push_back(-1.0);
  }
  max_rows(g.r, vs, true, 0.0, true, what, sg);
}

// r = sum |x_i|, a column t_i = |x_i| each.
void Builder::norm_1_rows(const GenConstr &g, const std::string &what) {
  Row def;
  def.add(g.r, 1.0);
  std::vector<int> a;
  for (int v : g.vars) {
    int t = col(abs_lo(lo[v], hi[v]), abs_hi(lo[v], hi[v]), 'C');
    abs_of(t, v, what);
    on_start([t, v](std::vector<double> &x) { x[t] = std::fabs(x[v]); });
    a.push_back(t);
  }
  for (int t : a) def.add(t, -1.0);
  row(def, '=', 0.0);
}

// r = the count of nonzero operands. Each operand is nonzero exactly when
// one of its two binaries is on: a whole-valued operand is nonzero when
// it is at least 1 from 0, so its count is exact whatever the
// tolerances; a continuous one when it is at least 10 times the wider of
// the feasibility and the integrality tolerance from 0 (a continuous
// value tied to integers moves with their integrality tolerance).
void Builder::norm_0_rows(const GenConstr &g, const std::string &what) {
  Row def;
  def.add(g.r, 1.0);
  double eps = 10 * std::max(feastol, inttol);
  bool approx = false;
  for (int v : g.vars) {
    double e = integral[v] ? 1.0 : eps;
    approx = approx || !integral[v];
    nonzero_rows(v, e, what, def);
  }
  row(def, '=', 0.0);
  if (approx) {
    info.approximate = true;
    info.log.push_back(what + " (norm 0) counts continuous values within " + num(eps) + " of zero as zero\n");
  }
}

// Operand v's binaries of a norm 0, added to its count `def` with -1:
// p = 1 when v >= e, q = 1 when v <= -e; v <= U p - e q and
// v >= L q + e p, as indicators where U (L) is infinite.
void Builder::nonzero_rows(int v, double e, const std::string &what, Row &def) {
  int p = -1, q = -1;
  // a side that cannot reach e from 0 has no binary: it stays at 0
  if (hi[v] >= e) {
    if (!std::isfinite(hi[v])) keep_native(unbounded(what, v, true));
    p = binary();
    def.add(p, -1.0);
    on_start([v, p, e](std::vector<double> &x) {
      if (!std::isnan(x[v])) x[p] = x[v] >= e ? 1.0 : 0.0;
    });
  }
  if (lo[v] <= -e) {
    if (!std::isfinite(lo[v])) keep_native(unbounded(what, v, false));
    q = binary();
    def.add(q, -1.0);
    on_start([v, q, e](std::vector<double> &x) {
      if (!std::isnan(x[v])) x[q] = x[v] <= -e ? 1.0 : 0.0;
    });
  }
  Row up, down;  // v <= ..., -v <= ...
  up.add(v, 1.0);
  down.add(v, -1.0);
  if (q >= 0) up.add(q, e);
  if (p >= 0) down.add(p, e);
  if (p >= 0) relaxed_le(up, p, 0, 0.0, hi[v]);
  else if (q >= 0 || hi[v] > 0) row(up, '<', 0.0);
  if (q >= 0) relaxed_le(down, q, 0, 0.0, -lo[v]);
  else if (p >= 0 || lo[v] < 0) row(down, '<', 0.0);
  if (p >= 0 && q >= 0) row(Row().add(p, 1.0).add(q, 1.0), '<', 1.0);
}

// Norm 2, exactly: r = |x| for one operand, r = 0 for none; else the
// constraint stays as it is, for an engine that takes r = sqrt(sum x^2)
// itself and so holds it within its tolerance in r's own terms (a
// squared form, r^2 = sum x^2, would leave r off by up to sqrt(tol)
// near 0).
void Builder::norm_2_native(int k, const GenConstr &g, const std::string &what) {
  if (g.vars.empty()) return row(Row().add(g.r, 1.0), '=', 0.0);
  if (g.vars.size() == 1) return abs_of(g.r, g.vars[0], what);
  size_t t = 0;
  while (t < g.vars.size() && std::isfinite(lo[g.vars[t]]) && std::isfinite(hi[g.vars[t]])) ++t;
  keep_native(t < g.vars.size() ? unbounded(what, g.vars[t], std::isfinite(lo[g.vars[t]]))
                                : what + ": an exact norm 2 is a nonlinear equality");
  native[k] = 1;
  info.native_gen.push_back(k);
  info.log.push_back(what + " (norm 2) is solved exactly, as r = sqrt(sum x^2)\n");
}

// ---- indicator ----------------------------------------------------------------------
void Builder::formulate_indicator(int k) {
  const GenConstr &g = u.gens()[k];
  make_binary(g.r);
  // The activity's range over the variables' intervals.
  double amin = 0.0, amax = 0.0;
  int jmin = -1, jmax = -1;
  bool umin = false, umax = false;
  for (size_t t = 0; t < g.vars.size(); ++t) {
    int v = g.vars[t];
    double c = g.v1[t];
    if (c == 0) continue;
    double a = c > 0 ? c * lo[v] : c * hi[v], b = c > 0 ? c * hi[v] : c * lo[v];
    if (!std::isfinite(a) && jmin < 0) jmin = v, umin = c < 0;
    if (!std::isfinite(b) && jmax < 0) jmax = v, umax = c > 0;
    amin += a, amax += b;
  }
  bool need_le = g.sense != '>', need_ge = g.sense != '<';
  int missing = -1;
  bool upper = true;
  if (need_le && jmax >= 0) missing = jmax, upper = umax;
  else if (need_ge && jmin >= 0) missing = jmin, upper = umin;
  if (missing >= 0) {
    keep_native(unbounded(gen(k), missing, upper));
    info.native_gen.push_back(k);
    native[k] = 1;
    return;
  }
  // With t the literal (b, or 1 - b for binval 0): a'x - rhs <= M (1 - t)
  // and a'x - rhs >= -M' (1 - t).
  int b = g.r;
  bool one = g.binval == 1;
  auto emit = [&](char sense, double bigm) {
    Row r;
    for (size_t t = 0; t < g.vars.size(); ++t) r.add(g.vars[t], g.v1[t]);
    double s = sense == '<' ? 1.0 : -1.0;  // the side the big-M relaxes
    if (one) {
      r.add(b, s * bigm);
      row(r, sense, g.c + s * bigm);
    } else {
      r.add(b, -s * bigm);
      row(r, sense, g.c);
    }
  };
  if (need_le && amax - g.c > 0) emit('<', amax - g.c);
  if (need_ge && g.c - amin > 0) emit('>', g.c - amin);
}

// y = f(x) for the pieces of f and its rays: one binary per piece or ray
// chooses it; a continuous share w <= z gives the position along a piece,
// a length rho >= 0 along a ray, held at 0 unless the ray is chosen by
// the indicator constraint "z = 0 -> rho <= 0" (rays only with native
// indicators: a ray has no finite big-M).
void Builder::pieces(int x, int y, const std::vector<Piece> &p, const std::vector<Ray> &rays) {
  if (p.empty()) {
    infeasible();
    return;
  }
  if (p.size() == 1 && rays.empty()) {
    const Piece &q = p[0];
    Row ry, rx;
    if (q.x1 == q.x0) {
      row(rx.add(x, 1.0), '=', q.x0);
      row(ry.add(y, 1.0), '=', q.y0);
      return;
    }
    double s = (q.y1 - q.y0) / (q.x1 - q.x0);
    row(ry.add(y, 1.0).add(x, -s), '=', q.y0 - s * q.x0);
    if (q.x0 > lo[x]) row(Row().add(x, 1.0), '>', q.x0);
    if (q.x1 < hi[x]) row(Row().add(x, 1.0), '<', q.x1);
    return;
  }
  Row rx, ry, sum;
  rx.add(x, 1.0);
  ry.add(y, 1.0);
  std::vector<int> z(p.size()), w(p.size(), -1);
  for (size_t t = 0; t < p.size(); ++t) {
    const Piece &q = p[t];
    z[t] = binary();
    sum.add(z[t], 1.0);
    rx.add(z[t], -q.x0);
    ry.add(z[t], -q.y0);
    if (q.x1 > q.x0 || q.y1 != q.y0) {
      w[t] = col(0.0, 1.0, 'C');
      rx.add(w[t], -(q.x1 - q.x0));
      ry.add(w[t], -(q.y1 - q.y0));
      row(Row().add(w[t], 1.0).add(z[t], -1.0), '<', 0.0);
    }
  }
  std::vector<int> rz, rho;
  for (const Ray &a : rays) {
    int b = binary(), len = col(0.0, INFINITY, 'C');
    rz.push_back(b);
    rho.push_back(len);
    sum.add(b, 1.0);
    rx.add(b, -a.x).add(len, -a.dir);
    ry.add(b, -a.y).add(len, -a.dir * a.slope);
    native_indicator(b, 0, Row().add(len, 1.0), '<', 0.0);
  }
  row(sum, '=', 1.0);
  row(rx, '=', 0.0);
  row(ry, '=', 0.0);
  on_start([x, y, p, z, w, rays, rz, rho](std::vector<double> &v) {
    double xv = v[x];
    if (std::isnan(xv)) return;
    for (size_t t = 0; t < rays.size(); ++t) v[rz[t]] = 0.0, v[rho[t]] = 0.0;
    for (size_t t = 0; t < p.size(); ++t) {
      v[z[t]] = 0.0;
      if (w[t] >= 0) v[w[t]] = 0.0;
    }
    for (size_t t = 0; t < rays.size(); ++t) {
      const Ray &a = rays[t];
      double d = (xv - a.x) * a.dir;
      if (d > 0) {
        v[rz[t]] = 1.0, v[rho[t]] = d;
        if (std::isnan(v[y])) v[y] = a.y + a.slope * (xv - a.x);
        return;
      }
    }
    size_t best = 0;
    double dist = INFINITY;
    for (size_t t = 0; t < p.size(); ++t) {
      double d = xv < p[t].x0 ? p[t].x0 - xv : xv > p[t].x1 ? xv - p[t].x1 : 0.0;
      if (d < dist) dist = d, best = t;
    }
    double share = 0.0;
    v[z[best]] = 1.0;
    if (w[best] >= 0) {
      double len = p[best].x1 - p[best].x0;
      share = v[w[best]] = len > 0 ? std::clamp((xv - p[best].x0) / len, 0.0, 1.0) : 0.0;
    }
    // y's value where the start does not give it (an auxiliary column).
    if (std::isnan(v[y])) v[y] = p[best].y0 + share * (p[best].y1 - p[best].y0);
  });
}

// The x interval of a function constraint: infinite ends clamped to
// FuncMaxVal, with a log line.
void Builder::clamp_domain(int j, double &l, double &h, const std::string &what, const char *role) {
  l = lo[j], h = hi[j];
  double mv = defaults.maxval;
  if (!std::isfinite(l) || !std::isfinite(h)) {
    if (!std::isfinite(l)) l = -mv;
    if (!std::isfinite(h)) h = mv;
    info.log.push_back(what + ": variable " + var(j) + " (" + role +
                       ") has an infinite bound; FuncMaxVal " + num(mv) +
                       " bounds it in the formulation\n");
  }
}

// y = the curve through (xs, ys) of x, exactly: the pieces over x's
// interval (its bounds, or those its rows imply), and where that has an
// infinite side, the ray that extends the end piece. Without native
// indicators an infinite side is clamped to FuncMaxVal instead (logged).
void Builder::pwl_rows(int x, int y, const std::vector<double> &xs, const std::vector<double> &ys,
                      const std::string &what) {
  if (xs.empty()) {
    infeasible();
    return;
  }
  // x's interval with what the rows imply, for the pieces and their rows
  double ol = lo[x], oh = hi[x];
  implied_interval(x, lo[x], hi[x]);
  pwl_rows_over(x, y, xs, ys, what);
  lo[x] = ol, hi[x] = oh;
}

void Builder::pwl_rows_over(int x, int y, const std::vector<double> &xs, const std::vector<double> &ys,
                           const std::string &what) {
  double l = lo[x], h = hi[x];
  if (std::isfinite(l) && std::isfinite(h)) {
    pieces(x, y, breakpoint_pieces(xs, ys, l, h));
    return;
  }
  keep_native(unbounded(what, x, std::isfinite(l)));
  double a = std::isfinite(l) ? l : std::min(xs.front(), h);
  double b = std::isfinite(h) ? h : std::max(xs.back(), l);
  std::vector<Piece> p = breakpoint_pieces(xs, ys, a, b);
  if (p.empty()) {
    infeasible();
    return;
  }
  double sl, sr;
  end_slopes(xs, ys, sl, sr);
  std::vector<Ray> rays;
  if (!std::isfinite(l)) rays.push_back({p.front().x0, p.front().y0, sl, -1});
  if (!std::isfinite(h)) rays.push_back({p.back().x1, p.back().y1, sr, 1});
  pieces(x, y, p, rays);
}

void Builder::formulate_pwl(int k) {
  const GenConstr &g = u.gens()[k];
  return pwl_rows(g.r, g.a, g.v1, g.v2, gen(k));
}

PieceSettings Builder::settings_of(const GenConstr &g) const {
  PieceSettings ps = defaults;
  if (g.fp_pieces != 0) ps.pieces = g.fp_pieces;
  if (g.fp_length > 0) ps.length = g.fp_length;
  if (g.fp_error >= 0) ps.error = g.fp_error;
  if (g.fp_ratio >= -1) ps.ratio = g.fp_ratio;
  return ps;
}

int Builder::formulate_function(int k) {
  const GenConstr &g = u.gens()[k];
  std::string what = gen(k);
  double xl, xh, yl, yh;
  clamp_domain(g.r, xl, xh, what, "x");
  yl = std::isfinite(lo[g.a]) ? lo[g.a] : -defaults.maxval;
  yh = std::isfinite(hi[g.a]) ? hi[g.a] : defaults.maxval;
  PieceSettings ps = settings_of(g);
  std::vector<Piece> p;
  double err = 0.0;
  std::string why;
  if (!function_pieces(g, xl, xh, yl, yh, ps, p, err, why)) {
    if (why.find("too many") != std::string::npos)
      return m->fail(QLX_ERROR_NOT_SUPPORTED, what + ": " + why);
    info.log.push_back(what + ": " + why + "; the model is infeasible\n");
    infeasible();
    return 0;
  }
  pieces(g.r, g.a, p);
  info.approximate = true;
  info.max_error = std::max(info.max_error, err);
  info.gen_error.resize(u.gens().size(), 0.0);
  info.gen_error[static_cast<size_t>(k)] = err;
  info.log.push_back(what + ": " + std::to_string(p.size()) + " pieces over x in [" +
                     num(p.front().x0) + ", " + num(p.back().x1) +
                     "], largest error " + num(err) + "\n");
  return 0;
}

// ---- piecewise-linear objective --------------------------------------------------------
void Builder::formulate_pwl_objective() {
  if (u.pwl().empty()) return;
  std::vector<int> cols;
  for (auto &kv : u.pwl()) cols.push_back(kv.first);
  std::sort(cols.begin(), cols.end());
  int sense = u.modelsense();
  for (int j : cols) {
    const PwlObj &pw = u.pwl().at(j);
    // The terms replace the variable's linear objective coefficient.
    out.no_obj.push_back(j);
    if (pw.x.empty()) continue;
    if (pw.x.size() == 1) {
      out.objcon = out.objcon.value_or(u.objcon()) + pw.y[0];
      continue;
    }
    bool convex = true;  // in the direction of the objective
    double prev = -INFINITY;
    for (size_t t = 1; t < pw.x.size() && convex; ++t) {
      if (pw.x[t] == pw.x[t - 1]) {
        convex = false;
        break;
      }
      double s = (pw.y[t] - pw.y[t - 1]) / (pw.x[t] - pw.x[t - 1]) * sense;
      convex = s >= prev;
      prev = s;
    }
    int y = col(-INFINITY, INFINITY, 'C', 1.0);
    if (convex) {
      // y above (below, maximising) every piece's line: exact at the optimum.
      for (size_t t = 1; t < pw.x.size(); ++t) {
        double s = (pw.y[t] - pw.y[t - 1]) / (pw.x[t] - pw.x[t - 1]);
        row(Row().add(y, 1.0).add(j, -s), sense > 0 ? '>' : '<', pw.y[t] - s * pw.x[t]);
      }
      std::vector<double> px = pw.x, py = pw.y;
      on_start([j, y, px, py](std::vector<double> &x) {
        if (std::isnan(x[j])) return;
        for (const Piece &q : breakpoint_pieces(px, py, x[j], x[j])) x[y] = q.y0;
      });
      continue;
    }
    pwl_rows(j, y, pw.x, pw.y, "Piecewise-linear objective term");
  }
}

// ---- the whole ------------------------------------------------------------------------
int Builder::run() {
  info.user_nv = static_cast<int>(u.nv());
  info.user_nc = static_cast<int>(u.nc());
  const ParamValues &p = m->env()->params;
  feastol = p.dval(pid().FeasibilityTol);
  inttol = p.dval(pid().IntFeasTol);
  slack = whole_bound_slack(inttol, feastol);
  defaults.pieces = p.ival(pid().FuncPieces);
  defaults.length = p.dval(pid().FuncPieceLength);
  defaults.error = p.dval(pid().FuncPieceError);
  defaults.ratio = p.dval(pid().FuncPieceRatio);
  defaults.maxval = param_dbl(m, "FuncMaxVal", 1e6);
  double cap1 = param_dbl(m, "PreSOS1BigM", -1), cap2 = param_dbl(m, "PreSOS2BigM", -1);
  want_evals = !u.starts().empty();
  native.assign(u.gens().size(), 0);
  init_bounds();
  if (!propagate(false)) {
    info.log.push_back("General constraints leave a variable without any value: the model is infeasible\n");
    infeasible();
    return finish();
  }
  std::vector<double> lo0 = lo, hi0 = hi;
  propagate(true);  // an empty interval here is left to the solver
  xlo.swap(lo), xhi.swap(hi);
  lo.swap(lo0), hi.swap(hi0);
  for (size_t k = 0; k < u.soss().size(); ++k) {
    formulate_sos(static_cast<int>(k), cap1, cap2);
    if (!std::isnan(too_large)) return refuse_size(sos(static_cast<int>(k)));
  }
  for (size_t k = 0; k < u.gens().size(); ++k) {
    int kk = static_cast<int>(k);
    if (!active(kk)) continue;
    const GenConstr &g = u.gens()[k];
    if (gen_kind(g.type).reform == GenReform::kApproximate) {
      if (int rc = formulate_function(kk)) return rc;
    } else {
      switch (g.type) {
        case QLX_GENCONSTR_MAX: case QLX_GENCONSTR_MIN: formulate_maxmin(kk); break;
        case QLX_GENCONSTR_ABS: abs_of(g.r, g.a, gen(kk)); break;
        case QLX_GENCONSTR_AND: case QLX_GENCONSTR_OR: formulate_andor(kk); break;
        case QLX_GENCONSTR_NORM: formulate_norm(kk); break;
        case QLX_GENCONSTR_INDICATOR: formulate_indicator(kk); break;
        case QLX_GENCONSTR_PWL: formulate_pwl(kk); break;
      }
    }
    if (!std::isnan(too_large)) return refuse_size(gen(kk));
  }
  bound_results();
  formulate_pwl_objective();
  if (!std::isnan(too_large)) return refuse_size("A piecewise-linear objective term");
  return finish();
}

// Every result column (r of Max, Min, Abs, Norm, And, Or; y of a PWL)
// gets, as rows of the copy, the interval that the full propagation found
// for it where that is narrower than its bounds: what the rows imply
// reaches it through its operands even where its formulation keeps to the
// declared intervals (and leaves the rest to native indicators), so that
// a relaxation over it stays bounded; without them SCIP branched without
// end on a free result of a maximised convex objective. The rows are
// implied by the model, so they cut off none of its points.
void Builder::bound_results() {
  for (const GenConstr &g : u.gens()) {
    if (g.broken || g.type == QLX_GENCONSTR_INDICATOR || gen_kind(g.type).reform == GenReform::kApproximate)
      continue;
    int j = g.type == QLX_GENCONSTR_PWL ? g.a : g.r;
    if (j < 0 || static_cast<size_t>(j) >= xlo.size() || implied[j] == 2 || !(xlo[j] <= xhi[j])) continue;
    implied[j] = 2;  // stated once
    if (xlo[j] > ieee(u.lb()[j]) && std::fabs(xlo[j]) < kMaxImplied) row(Row().add(j, 1.0), '>', xlo[j]);
    if (xhi[j] < ieee(u.ub()[j]) && std::fabs(xhi[j]) < kMaxImplied) row(Row().add(j, 1.0), '<', xhi[j]);
  }
}

int Builder::finish() {
  info.aux_nv = static_cast<int>(out.cols.size());
  info.aux_nc = static_cast<int>(out.rows.size());
  if (want_evals) complete_starts();
  if (info.approximate)
    info.log.push_back("The model solved approximates function constraints (largest error " +
                       num(info.max_error) + ")\n");
  return 0;
}

// Starts get values for the auxiliary columns where the user's values
// determine them.
void Builder::complete_starts() {
  for (size_t k = 0; k < u.starts().size(); ++k) {
    std::vector<double> x(added_nv(), NAN);
    const std::vector<double> &st = u.starts()[k];
    for (size_t j = 0; j < st.size() && j < u.nv(); ++j)
      if (is_finite(st[j])) x[j] = st[j];
    for (const StartEval &e : evals) e(x);
    for (size_t j = u.nv(); j < x.size(); ++j)
      if (!std::isnan(x[j])) out.starts.push_back({static_cast<int>(k), static_cast<int>(j), x[j]});
  }
}

int find_general_form(Model *m, const Store &user, GeneralForm &form) {
  form = GeneralForm{};
  form.info.general = true;
  Builder b(m, user, form);
  return b.run();
}

}  // namespace qlx
