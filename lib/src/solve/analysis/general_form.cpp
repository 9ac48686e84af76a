// The mixed-integer formulations of SOS constraints, general constraints and
// piecewise-linear objective terms (REFORM.md), found among the model's
// facts and recorded as what the solver's copy adds (general_form.h).
#include "solve/analysis/general_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "core/params.h"
#include "core/services.h"
#include "store/validate.h"

namespace qlx {
namespace {

constexpr int kPropagationPasses = 6;
constexpr double kIntSlack = 1e-6;     // an implied bound this close to an integer is that integer
constexpr double kMaxImplied = 1e12;   // implied bounds beyond this are of no use to a big-M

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

double ieee(double v) { return is_pos_inf(v) ? INFINITY : is_neg_inf(v) ? -INFINITY : v; }

// A term list of one row under construction.
struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  Row &add(int j, double v) {
    ind.push_back(j);
    val.push_back(v);
    return *this;
  }
};

// Sets aux values of a start from the user's values; entries are NaN until known.
using StartEval = std::function<void(std::vector<double> &)>;

struct Builder {
  Builder(Model *m_, const Store &u_, GeneralForm &out_) : m(m_), u(u_), out(out_), info(out_.info) {}
  Model *m;
  const Store &u;
  GeneralForm &out;  // what the copy adds, recorded
  ReformInfo &info;
  std::vector<double> lo, hi;  // every column's interval: declared, then implied
  std::vector<char> integral;  // the user's columns that take whole values only
  std::vector<char> implied;   // columns given a bound by the rows or a general constraint
  bool changed = false;        // a propagation pass narrowed some interval
  bool backward = false;       // propagation also from results and rows to operands
  // The intervals with what the rows and the results imply as well: the
  // x of a piecewise-linear function takes them (its pieces need finite
  // ends); the other formulations keep to lo and hi, so that bounds the
  // model gives only through its rows leave their engine as it was.
  std::vector<double> xlo, xhi;
  double too_large = NAN;      // a coefficient of a formulation beyond kMaxCoef
  std::vector<StartEval> evals;
  bool want_evals = false;
  PieceSettings defaults;
  double feastol = 1e-6;
  double inttol = 1e-5;
  double slack = 1e-6;  // whole_bound_slack of the two

  // ---- names and refusals -------------------------------------------------------------
  std::string var(int j) const {
    const char *n = u.var_name(j);
    return *n ? "'" + std::string(n) + "'" : std::to_string(j);
  }
  std::string gen(int k) const {
    const GenConstr &g = u.gens()[k];
    return std::string(gen_kind(g.type).title) + " constraint " +
           (g.name.empty() ? std::to_string(k) : "'" + g.name + "'");
  }
  std::string sos(int k) const { return "SOS constraint " + std::to_string(k); }
  int refuse_size(const std::string &what) {
    return m->fail(QLX_ERROR_NOT_SUPPORTED, what + ": its formulation needs the number " + num(too_large) +
                                                " (numbers must be below 1e15 in absolute value); "
                                                "give its variables tighter bounds");
  }
  std::string unbounded(const std::string &what, int j, bool upper) const {
    return what + ": variable " + var(j) + " has no finite " + (upper ? "upper" : "lower") + " bound";
  }
  // A constraint without a finite big-M is kept for an engine that takes it
  // natively; the first one's refusal is recorded (info.refusal) for the
  // model that no such engine can solve here.
  void keep_native(std::string refusal) {
    if (info.refusal.empty()) info.refusal = std::move(refusal);
  }

  // ---- building -------------------------------------------------------------------------
  // A new column; l and h may be IEEE infinities.
  int col(double l, double h, char type, double cost = 0.0) {
    int j = static_cast<int>(added_nv());
    out.cols.push_back({clamp_inf(l), clamp_inf(h), cost, type});
    lo.push_back(type == 'B' ? std::max(l, 0.0) : l);
    hi.push_back(type == 'B' ? std::min(h, 1.0) : h);
    return j;
  }
  int binary() { return col(0.0, 1.0, 'B'); }
  void row(const Row &r, char sense, double rhs) {
    // A number the solvers cannot take is reported against the constraint
    // being formulated (run), never against the copy's own rows.
    if (std::isnan(too_large)) {
      if (!(std::fabs(rhs) < kMaxCoef)) too_large = rhs;
      for (double v : r.val)
        if (!(std::fabs(v) < kMaxCoef)) too_large = v;
    }
    out.rows.push_back({r.ind, r.val, sense, rhs});
  }
  // The copy's columns so far: the user's and those added.
  size_t added_nv() const { return u.nv() + out.cols.size(); }
  // The indicator constraint "z = binval -> lhs sense rhs", listed for an
  // engine that takes indicators natively.
  void native_indicator(int z, int binval, const Row &lhs, char sense, double rhs) {
    info.native_gen.push_back(static_cast<int>(u.gens().size() + out.gens.size()));
    out.gens.push_back(indicator_constraint(z, binval, lhs.ind, lhs.val, sense, rhs));
  }
  void infeasible() { row(Row(), '>', 1.0); }
  // The big-M row "r <= rhs + bigm (1 - z)" (binval 1) or "r <= rhs + bigm z"
  // (binval 0). Without a finite big-M it is the indicator constraint
  // "z = binval -> r <= rhs" (the caller records the refusal: keep_native).
  void relaxed_le(Row r, int z, int binval, double rhs, double bigm) {
    if (!std::isfinite(bigm)) {
      native_indicator(z, binval, r, '<', rhs);
      return;
    }
    r.add(z, binval ? bigm : -bigm);
    row(r, '<', rhs + (binval ? bigm : 0.0));
  }
  // The solver copy treats v as binary (the constraint's meaning); the
  // user's type stays as it is.
  void make_binary(int j) {
    if (u.vtype()[j] != 'B') out.to_binary.push_back(j);
    const WholeBounds w = whole_bounds('B', lo[j], hi[j], slack);
    lo[j] = w.lb, hi[j] = w.ub;
  }
  void on_start(StartEval e) {
    if (want_evals) evals.push_back(std::move(e));
  }

  // ---- intervals ------------------------------------------------------------------------
  void init_bounds() {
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

  std::vector<char> native;  // general constraints left for a native engine
  bool active(int k) const { return !u.gens()[k].broken && !native[k]; }

  // Narrows the result variable's interval to [l, h]; false when that
  // leaves it empty.
  bool narrow(int j, double l, double h) {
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
  void imply(int j, double l, double h) {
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
  void implied_interval(int j, double &l, double &h) {
    if (static_cast<size_t>(j) >= xlo.size() || !implied[j]) return;
    if (implied[j] == 1) {  // stated once
      if (xlo[j] > l) row(Row().add(j, 1.0), '>', xlo[j]);
      if (xhi[j] < h) row(Row().add(j, 1.0), '<', xhi[j]);
      implied[j] = 2;
    }
    l = std::max(l, xlo[j]), h = std::min(h, xhi[j]);
  }

  static double abs_hi(double l, double h) { return std::max(std::fabs(l), std::fabs(h)); }
  static double abs_lo(double l, double h) { return l >= 0 ? l : h <= 0 ? -h : 0.0; }

  // The range of y over x in [xl, xh] on the curve through (xs, ys): the
  // pieces over the finite part, and without end where an infinite side of
  // x runs along a sloped end line.
  static void pwl_y_range(const std::vector<double> &xs, const std::vector<double> &ys, double xl,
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
  void propagate_row(const RowView &rv, double sign, double b) {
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

  void propagate_rows() {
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
  bool bounds_missing() const {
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
  bool propagate_extreme(const GenConstr &g) {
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
  bool propagate_abs(const GenConstr &g) {
    bool ok = narrow(g.r, abs_lo(lo[g.a], hi[g.a]), abs_hi(lo[g.a], hi[g.a]));
    imply(g.a, -hi[g.r], hi[g.r]);
    return ok;
  }
  bool propagate_logical(const GenConstr &g) {
    bool ok = narrow(g.r, 0.0, 1.0);
    for (int v : g.vars) imply(v, 0.0, 1.0);
    return ok;
  }
  bool propagate_norm(const GenConstr &g) {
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
  bool propagate_pwl(const GenConstr &g) {
    if (g.v1.empty()) return true;
    double l, h;
    pwl_y_range(g.v1, g.v2, lo[g.r], hi[g.r], l, h);
    return narrow(g.a, l, h);
  }
  bool propagate_gen(const GenConstr &g) {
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
  bool propagate(bool full) {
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

  // ---- SOS ----------------------------------------------------------------------------
  // Whether x_j's interval gives the big-M of its link to the binaries
  // (within `cap` when positive); else `upper` tells the missing side.
  bool linkable(int j, double cap, bool &upper) const {
    double l = lo[j], h = hi[j];
    if (h > 0 && (!std::isfinite(h) || (cap > 0 && h > cap))) return upper = true, false;
    if (l < 0 && (!std::isfinite(l) || (cap > 0 && -l > cap))) return upper = false, false;
    return true;
  }
  // x_j is zero unless `on` (a sum of binaries) is 1.
  void link_rows(int j, const Row &on) {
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

  void formulate_sos(int k, double cap1, double cap2) {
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

  // ---- max, min, abs ------------------------------------------------------------------
  // The operands of a max (min): sign_t x_t (sign +1 or -1; all +1 when
  // `signs` is empty) and, with has_c, the constant c.
  struct Extreme {
    const std::vector<int> &vars;
    const std::vector<double> &signs;
    bool has_c;
    double c;
    bool mx;
    double sign(size_t t) const { return signs.empty() ? 1.0 : signs[t]; }
  };
  // Operand t's bound on the side r must reach (top) and on the other.
  double top(const Extreme &e, size_t t) const {
    int v = e.vars[t];
    return e.sign(t) > 0 ? (e.mx ? hi[v] : lo[v]) : (e.mx ? -lo[v] : -hi[v]);
  }
  double bottom(const Extreme &e, size_t t) const {
    int v = e.vars[t];
    return e.sign(t) > 0 ? (e.mx ? lo[v] : hi[v]) : (e.mx ? -hi[v] : -lo[v]);
  }

  // r = max (min) of the operands: r >= each (<= for min), and one chosen
  // operand (a binary each) that r also stays below (above) by big-M.
  void max_rows(int r, const std::vector<int> &vars, bool has_c, double c, bool mx,
               const std::string &what, const std::vector<double> &signs = {}) {
    const Extreme e{vars, signs, has_c, c, mx};
    size_t n = vars.size() + (has_c ? 1 : 0);
    if (n <= 1) return max_of_one(r, e);
    // The bound of r on the side the chosen operand must reach.
    double rb = mx ? hi[r] : lo[r];
    keep_unbounded_max(r, e, rb, what);
    max_start(e, max_choice_rows(r, e, rb));
  }

  // A max (min) of no operand has no value; of one, it is that operand.
  void max_of_one(int r, const Extreme &e) {
    if (e.vars.empty() && !e.has_c) return infeasible();
    Row eq;
    eq.add(r, 1.0);
    if (e.has_c) row(eq, '=', e.c);
    else row(eq.add(e.vars[0], -e.sign(0)), '=', 0.0);
  }

  // Without r's bound rb, or without an operand's bound on the other
  // side, a big-M is infinite: those rows become indicator constraints
  // (keep_native).
  void keep_unbounded_max(int r, const Extreme &e, double rb, const std::string &what) {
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
  std::vector<int> max_choice_rows(int r, const Extreme &e, double rb) {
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
  void max_start(const Extreme &e, const std::vector<int> &d) {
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

  void formulate_maxmin(int k) {
    const GenConstr &g = u.gens()[k];
    bool mx = g.type == QLX_GENCONSTR_MAX;
    bool has_c = mx ? !is_neg_inf(g.c) : !is_pos_inf(g.c);
    return max_rows(g.r, g.vars, has_c, g.c, mx, gen(k));
  }

  // r = |a| for the aux or user column r; `what` names the constraint.
  void abs_of(int r, int a, const std::string &what) {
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
  void formulate_andor(int k) {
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
  void formulate_norm(int k) {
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
  void norm_inf_rows(const GenConstr &g, const std::string &what) {
    std::vector<int> vs;
    std::vector<double> sg;
    for (int v : g.vars) {
      if (hi[v] > 0) vs.push_back(v), sg.push_back(1.0);
      if (lo[v] < 0) vs.push_back(v), sg.push_back(-1.0);
    }
    max_rows(g.r, vs, true, 0.0, true, what, sg);
  }

  // r = sum |x_i|, a column t_i = |x_i| each.
  void norm_1_rows(const GenConstr &g, const std::string &what) {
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
  void norm_0_rows(const GenConstr &g, const std::string &what) {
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
  void nonzero_rows(int v, double e, const std::string &what, Row &def) {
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
  void norm_2_native(int k, const GenConstr &g, const std::string &what) {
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
  void formulate_indicator(int k) {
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

  // ---- piecewise-linear -----------------------------------------------------------------
  // A ray of a piecewise-linear function: from (x, y) on, in direction
  // `dir` (-1 towards smaller x, 1 towards larger), with y changing by
  // `slope` per unit of x.
  struct Ray {
    double x, y, slope;
    int dir;
  };

  // y = f(x) for the pieces of f and its rays: one binary per piece or ray
  // chooses it; a continuous share w <= z gives the position along a piece,
  // a length rho >= 0 along a ray, held at 0 unless the ray is chosen by
  // the indicator constraint "z = 0 -> rho <= 0" (rays only with native
  // indicators: a ray has no finite big-M).
  void pieces(int x, int y, const std::vector<Piece> &p, const std::vector<Ray> &rays = {}) {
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
  void clamp_domain(int j, double &l, double &h, const std::string &what, const char *role) {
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
  void pwl_rows(int x, int y, const std::vector<double> &xs, const std::vector<double> &ys,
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

  void pwl_rows_over(int x, int y, const std::vector<double> &xs, const std::vector<double> &ys,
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

  void formulate_pwl(int k) {
    const GenConstr &g = u.gens()[k];
    return pwl_rows(g.r, g.a, g.v1, g.v2, gen(k));
  }

  PieceSettings settings_of(const GenConstr &g) const {
    PieceSettings ps = defaults;
    if (g.fp_pieces != 0) ps.pieces = g.fp_pieces;
    if (g.fp_length > 0) ps.length = g.fp_length;
    if (g.fp_error >= 0) ps.error = g.fp_error;
    if (g.fp_ratio >= -1) ps.ratio = g.fp_ratio;
    return ps;
  }

  int formulate_function(int k) {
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
  void formulate_pwl_objective() {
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
  int run() {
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
  void bound_results() {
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

  int finish() {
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
  void complete_starts() {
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
};

}  // namespace

int find_general_form(Model *m, const Store &user, GeneralForm &form) {
  form = GeneralForm{};
  form.info.general = true;
  Builder b(m, user, form);
  return b.run();
}

}  // namespace qlx
