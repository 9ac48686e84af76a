// The general form's intervals (general_form_detail.h): every column's
// interval from its bounds, narrowed by what the general constraints and,
// where a formulation needs a bound the model does not give, the linear
// rows imply; the big-Ms of the formulations are read from them.
#include <algorithm>
#include <cmath>

#include "solve/analysis/general_form_detail.h"

namespace qlx {

// ---- intervals ------------------------------------------------------------------------
void Builder::init_bounds() {
  size_t n = u.nv();
  lo.resize(n);
  hi.resize(n);
  integral.assign(n, 0);
  implied.assign(n, 0);
  for (size_t j = 0; j < n; ++j) {
    char t = u.vtype()[j];
    integral[j] = t == 'B' || t == 'I' || t == 'N';
    // The values the column can take, as the copy's bounds give them
    // (round_whole_bounds), a semi column's widened to include 0.
    const WholeBounds w = whole_bounds(t, ieee(u.lb()[j]), ieee(u.ub()[j]), slack);
    double l = w.lb, h = w.ub;
    if (t == 'S' || t == 'N') l = std::min(l, 0.0), h = std::max(h, 0.0);
    lo[j] = l, hi[j] = h;
  }
}

// Narrows the result variable's interval to [l, h]; false when that
// leaves it empty.
bool Builder::narrow(int j, double l, double h) {
  if (std::isnan(l) || std::isnan(h)) return true;
  double ol = lo[j], oh = hi[j];
  lo[j] = std::max(lo[j], l);
  hi[j] = std::min(hi[j], h);
  changed = changed || lo[j] > ol || hi[j] < oh;
  return lo[j] <= hi[j] + feastol;
}

// Narrows column j's interval to what the rows or a general constraint
// imply, [l, h] (integers rounded inwards). Only a new finite side or a
// real gain counts, so that propagation ends; an empty result is left to
// the solver (the model's tolerances decide it), never taken.
void Builder::imply(int j, double l, double h) {
  if (!backward) return;
  if (integral[j]) l = std::ceil(l - kIntSlack), h = std::floor(h + kIntSlack);
  auto gain = [](double old, double now) {
    return !std::isfinite(old) || std::fabs(now - old) > 1e-6 * std::max(1.0, std::fabs(old));
  };
  bool up_l = l > lo[j] && std::fabs(l) < kMaxImplied && gain(lo[j], l);
  bool up_h = h < hi[j] && std::fabs(h) < kMaxImplied && gain(hi[j], h);
  if ((up_l ? l : lo[j]) > (up_h ? h : hi[j])) return;
  if (up_l) lo[j] = l, changed = true, implied[j] = 1;
  if (up_h) hi[j] = h, changed = true, implied[j] = 1;
}

// The interval of column j with what the rows and results imply (xlo,
// xhi), stated in the copy as rows where it is narrower than the
// formulation's own: a formulation that relies on a bound implied
// through a general constraint (|x| <= r <= 2 gives -2 <= x <= 2) would
// otherwise no longer imply it itself. The model's and the copy's column
// bounds stay as they are.
void Builder::implied_interval(int j, double &l, double &h) {
  if (static_cast<size_t>(j) >= xlo.size() || !implied[j]) return;
  if (implied[j] == 1) {  // stated once
    if (xlo[j] > l) row(Row().add(j, 1.0), '>', xlo[j]);
    if (xhi[j] < h) row(Row().add(j, 1.0), '<', xhi[j]);
    implied[j] = 2;
  }
  l = std::max(l, xlo[j]), h = std::min(h, xhi[j]);
}

// The range of y over x in [xl, xh] on the curve through (xs, ys): the
// pieces over the finite part, and without end where an infinite side of
// x runs along a sloped end line.
void Builder::pwl_y_range(const std::vector<double> &xs, const std::vector<double> &ys, double xl,
                          double xh, double &l, double &h) {
  double a = std::isfinite(xl) ? xl : std::min(xs.front(), xh);
  double b = std::isfinite(xh) ? xh : std::max(xs.back(), xl);
  l = INFINITY, h = -INFINITY;
  for (const Piece &q : breakpoint_pieces(xs, ys, a, b)) {
    l = std::min({l, q.y0, q.y1});
    h = std::max({h, q.y0, q.y1});
  }
  double sl, sr;
  end_slopes(xs, ys, sl, sr);
  if (!std::isfinite(xl) && sl != 0) (sl > 0 ? l : h) = sl > 0 ? -INFINITY : INFINITY;
  if (!std::isfinite(xh) && sr != 0) (sr > 0 ? h : l) = sr > 0 ? INFINITY : -INFINITY;
}

// The bounds that a linear row implies for its columns over their
// intervals: a'x <= b gives a_j x_j <= b - (the least activity of the
// others), where at most one other term may be unbounded.
void Builder::propagate_row(const RowView &rv, double sign, double b) {
  double fin = 0.0;  // the least activity of the bounded terms
  int ninf = 0, which = -1;
  for (int t = 0; t < rv.len; ++t) {
    double a = sign * rv.val[t];
    int j = rv.ind[t];
    double least = a > 0 ? a * lo[j] : a * hi[j];
    if (!std::isfinite(least)) ++ninf, which = t;
    else fin += least;
  }
  if (ninf > 1) return;
  for (int t = 0; t < rv.len; ++t) {
    double a = sign * rv.val[t];
    int j = rv.ind[t];
    if (std::fabs(a) < 1e-9) continue;
    double rest;
    if (ninf == 1) {
      if (t != which) continue;
      rest = fin;
    } else {
      rest = fin - (a > 0 ? a * lo[j] : a * hi[j]);
    }
    double bound = (b - rest) / a;
    // a little room for the rounding of the sums; a bound within it of 0
    // is 0 (what the rows' tolerance leaves is far more)
    double room = 1e-11 * (std::fabs(b) + std::fabs(rest)) / std::fabs(a);
    bound = std::fabs(bound) <= room ? 0.0 : a > 0 ? bound + room : bound - room;
    if (a > 0) imply(j, -INFINITY, bound);
    else imply(j, bound, INFINITY);
  }
}

void Builder::propagate_rows() {
  for (size_t i = 0; i < u.nc(); ++i) {
    RowView rv = u.row(static_cast<int>(i));
    char sense = u.sense()[i];
    double rhs = u.rhs()[i];
    if (sense != '>' && is_finite(rhs)) propagate_row(rv, 1.0, rhs);
    if (sense != '<' && is_finite(rhs)) propagate_row(rv, -1.0, -rhs);
    if (sense == '<') {
      auto it = u.range_lo().find(static_cast<int>(i));
      if (it != u.range_lo().end() && is_finite(it->second)) propagate_row(rv, -1.0, -it->second);
    }
  }
}

// Whether some column that a formulation needs a bound of lacks one:
// only then is the propagation over the rows worth its time.
bool Builder::bounds_missing() const {
  auto open = [&](int j) { return !std::isfinite(lo[j]) || !std::isfinite(hi[j]); };
  for (const Sos &so : u.soss())
    for (int j : so.ind)
      if (open(j)) return true;
  for (size_t k = 0; k < u.gens().size(); ++k) {
    const GenConstr &g = u.gens()[k];
    if (g.broken) continue;
    for (int j : g.vars)
      if (open(j)) return true;
    if (g.type != QLX_GENCONSTR_INDICATOR && g.r >= 0 && open(g.r)) return true;
    if (g.a >= 0 && g.type != QLX_GENCONSTR_INDICATOR && open(g.a)) return true;
  }
  for (auto &kv : u.pwl())
    if (open(kv.first)) return true;
  return false;
}

// The propagation of one general constraint, a function a type: the
// result's interval from the operands', the operands' from the result's
// where it bounds them (imply). False when the result has no value left.
bool Builder::propagate_extreme(const GenConstr &g) {
  bool mx = g.type == QLX_GENCONSTR_MAX;
  bool has_c = mx ? !is_neg_inf(g.c) : !is_pos_inf(g.c);
  double l = has_c ? g.c : (mx ? -INFINITY : INFINITY), h = l;
  for (int v : g.vars) {
    l = mx ? std::max(l, lo[v]) : std::min(l, lo[v]);
    h = mx ? std::max(h, hi[v]) : std::min(h, hi[v]);
  }
  if (g.vars.empty() && !has_c) return true;
  bool ok = narrow(g.r, l, h);
  // every operand is at most the max (at least the min)
  for (int v : g.vars) {
    if (mx) imply(v, -INFINITY, hi[g.r]);
    else imply(v, lo[g.r], INFINITY);
  }
  return ok;
}

bool Builder::propagate_abs(const GenConstr &g) {
  bool ok = narrow(g.r, abs_lo(lo[g.a], hi[g.a]), abs_hi(lo[g.a], hi[g.a]));
  imply(g.a, -hi[g.r], hi[g.r]);
  return ok;
}

bool Builder::propagate_logical(const GenConstr &g) {
  bool ok = narrow(g.r, 0.0, 1.0);
  for (int v : g.vars) imply(v, 0.0, 1.0);
  return ok;
}

bool Builder::propagate_norm(const GenConstr &g) {
  double l = 0.0, h = 0.0;
  for (int v : g.vars) {
    double a = abs_hi(lo[v], hi[v]), b = abs_lo(lo[v], hi[v]);
    if (g.c == 0) h += 1.0, l += b > 0 ? 1.0 : 0.0;
    else if (g.c == 1) h += a, l += b;
    else if (g.c == 2) h += a * a, l += b * b;
    else h = std::max(h, a), l = std::max(l, b);
  }
  if (g.c == 2) h = std::sqrt(h), l = std::sqrt(l);
  bool ok = narrow(g.r, l, h);
  // every operand's absolute value is at most the norm
  if (g.c != 0)
    for (int v : g.vars) imply(v, -hi[g.r], hi[g.r]);
  return ok;
}

bool Builder::propagate_pwl(const GenConstr &g) {
  if (g.v1.empty()) return true;
  double l, h;
  pwl_y_range(g.v1, g.v2, lo[g.r], hi[g.r], l, h);
  return narrow(g.a, l, h);
}

bool Builder::propagate_gen(const GenConstr &g) {
  switch (g.type) {
    case QLX_GENCONSTR_MAX: case QLX_GENCONSTR_MIN: return propagate_extreme(g);
    case QLX_GENCONSTR_ABS: return propagate_abs(g);
    case QLX_GENCONSTR_AND: case QLX_GENCONSTR_OR: return propagate_logical(g);
    case QLX_GENCONSTR_INDICATOR: imply(g.r, 0.0, 1.0); return true;
    case QLX_GENCONSTR_NORM: return propagate_norm(g);
    case QLX_GENCONSTR_PWL: return propagate_pwl(g);
  }
  return true;
}

// Interval propagation through the general constraints, from operands
// to results; with `full` also from results back to operands where the
// result bounds them and, where a formulation needs a bound that the
// model does not give, through the linear rows. Until nothing changes or
// for a few passes. The intervals are the formulation's own: no bound of
// the model or of the copy changes. False when some result has no value
// left.
bool Builder::propagate(bool full) {
  backward = full;
  bool rows = full && u.nc() > 0 && bounds_missing();
  for (int pass = 0; pass < kPropagationPasses; ++pass) {
    changed = false;
    if (rows) propagate_rows();
    for (size_t k = 0; k < u.gens().size(); ++k)
      if (active(static_cast<int>(k)) && !propagate_gen(u.gens()[k])) return false;
    if (!changed) break;
  }
  return true;
}

}  // namespace qlx
