// The answer judged on the model as the user wrote it (user_check.h).
#include "solve/proofs/user_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "solve/analysis/reform.h"
#include "solve/proofs/check.h"
#include "solve/proofs/check_memo.h"
#include "solve/run/run.h"
#include "store/validate.h"

namespace qlx {
namespace {

// A function's approximation may be this much further from its curve than
// the error its pieces were measured at (at sample points of each piece).
constexpr double kPieceErrorRoom = 1.25;

// An amount by which an element is broken, and a value (to the digits that
// show a small amount).
std::string amount(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}
std::string value(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

bool whole_type(char t) { return t == 'I' || t == 'B' || t == 'N'; }

// The worst breach so far, its words made only when it is the worst.
struct Worst {
  AnswerCheck &c;
  template <class Words>
  void take(double breach, Words words) {
    if (!(breach <= c.user_breach)) {  // NaN is the worst of all
      c.user_breach = std::isnan(breach) ? INFINITY : breach;
      c.user_element = words();
    }
  }
};

class UserCheck {
 public:
  UserCheck(const Run &r, const Results &res, AnswerCheck &c)
      : r_(r), s_(r.m->s), x_(res.x.data()), res_(res), worst_{c} {
    nv_ = std::min(static_cast<size_t>(r.user_nv), s_.nv());
    feastol_ = std::max(r.prm.feastol, 1e-300);
    inttol_ = std::max(r.prm.inttol, 1e-300);
    opttol_ = r.prm.opttol;
    // The point size caps the terms of the quadratic rows measured here:
    // those of a reformulated copy's model and of general constraints.
    if (r.src != &s_ || !s_.gens().empty()) cap_ = model_point_size(r.sm);
  }

  void run() {
    // An LP of the model's own store with the check's memo, at the X the
    // memo judged last (compared): only the columns that broke something
    // then and those whose bounds or type were set since are judged again,
    // and the objective at X is the one found then where no cost moved.
    memo_ = check_memo_of(r_);
    if (memo_ && (r_.src != &s_ || !s_.soss().empty() || !s_.gens().empty() || !s_.pwl().empty() ||
                  static_cast<size_t>(memo_->nv) != nv_ || memo_->x.size() != nv_ ||
                  (nv_ && std::memcmp(x_, memo_->x.data(), nv_ * sizeof(double)) != 0)))
      memo_ = nullptr;
    std::vector<int> listed, sides;
    const bool since =
        memo_ && judged_since(*memo_, memo_->user, s_, 1, 0, feastol_, inttol_, opttol_, listed, sides);
    if (since) {
      std::vector<int> at;
      at.reserve(listed.size() + memo_->user_cols.size());
      std::set_union(listed.begin(), listed.end(), memo_->user_cols.begin(), memo_->user_cols.end(),
                     std::back_inserter(at));
      memo_->user_cols.clear();
      for (int j : at)
        if (column(static_cast<size_t>(j))) memo_->user_cols.push_back(j);
    } else {
      if (memo_) memo_->user_cols.clear();
      columns();
    }
    if (memo_) {
      // The memo's copy of the costs follows the store's (brought there at
      // the columns the journal lists since, else copied whole); the
      // objective at X stands where X is the one judged and no cost moved.
      bool costs_same = memo_->user_cost.size() == nv_;
      if (costs_same && judged_since(*memo_, memo_->user_costs, s_, 0, 0, 0.0, 0.0, 0.0, listed, sides)) {
        for (int j : listed)
          if (!same_bits(s_.obj()[j], memo_->user_cost[j])) memo_->user_cost[j] = s_.obj()[j], costs_same = false;
      } else {
        memo_->user_cost.assign(s_.obj().begin(), s_.obj().begin() + static_cast<std::ptrdiff_t>(nv_));
        costs_same = false;
      }
      judged_now(*memo_, memo_->user_costs, s_, 0, 0.0, 0.0, 0.0);
      obj_known_ = since && costs_same && same_bits(s_.objcon(), memo_->user_objcon);
      judged_now(*memo_, memo_->user, s_, 0, feastol_, inttol_, opttol_);
    }
    if (r_.src != &s_) rows();
    for (size_t k = 0; k < s_.soss().size(); ++k) sos(static_cast<int>(k));
    for (size_t k = 0; k < s_.gens().size(); ++k)
      if (!s_.gens()[k].broken) gen(static_cast<int>(k));
    objectives();
  }

 private:
  const Run &r_;
  const Store &s_;
  CheckMemo *memo_ = nullptr;
  bool obj_known_ = false;  // the memo's objective at X stands
  const double *x_;
  const Results &res_;
  Worst worst_;
  size_t nv_ = 0;
  double feastol_ = 1e-6, inttol_ = 1e-5, opttol_ = 1e-6, cap_ = 1.0;

  std::string var(int j) const { return element_label("variable", j, s_.var_name(j)); }
  std::string gen_label(int k) const {
    const GenConstr &g = s_.gens()[k];
    return std::string(gen_kind(g.type).title) + " constraint " +
           (g.name.empty() ? std::to_string(k) : "'" + g.name + "'");
  }
  bool in(int j) const { return j >= 0 && static_cast<size_t>(j) < nv_; }
  // How far v is from being whole.
  static double off_whole(double v) { return std::fabs(v - std::round(v)); }
  // How far v is from 0 or 1.
  static double off_binary(double v) { return std::min(std::fabs(v), std::fabs(v - 1.0)); }


  void columns() {
    const double *lb = s_.lb().data(), *ub = s_.ub().data();
    const char *type = s_.vtype().data();
    for (size_t col = 0; col < nv_; ++col) {
      // (column()'s first test, here for the many columns it passes.)
      const double v = x_[col];
      if (type[col] == 'C' && v >= lb[col] && v <= ub[col] && std::isfinite(v)) continue;
      if (column(col) && memo_) memo_->user_cols.push_back(static_cast<int>(col));
    }
  }

  // Column `col` judged; whether it broke something (a breach taken).
  bool column(size_t col) {
    const int j = static_cast<int>(col);
    const double v = x_[j];
    const char t = s_.vtype()[col];
    // A continuous column of finite value within its bounds as written
    // breaks nothing (the bounds read as infinite are wider still).
    if (t == 'C' && v >= s_.lb()[col] && v <= s_.ub()[col] && std::isfinite(v)) return false;
    if (!std::isfinite(v)) {
      worst_.take(INFINITY, [&] { return var(j) + " has no finite value"; });
      return true;
    }
    double lo = to_ieee_inf(s_.lb()[col]), hi = to_ieee_inf(s_.ub()[col]);
    if (t == 'B') lo = std::max(lo, 0.0), hi = std::min(hi, 1.0);
    const bool semi = t == 'S' || t == 'N';
    if (semi && std::fabs(v) <= feastol_) return false;
    const double below = lo - v, above = v - hi;
    bool took = false;
    if (below > 0.0) {
      took = true;
      worst_.take(below / (feastol_ * row_scale(measure_bound(v), feastol_)), [&] {
        return var(j) + " is " + amount(below) + " below its lower bound " + amount(lo) + (semi ? " (and not 0)" : "");
      });
    }
    if (above > 0.0) {
      took = true;
      worst_.take(above / (feastol_ * row_scale(measure_bound(v), feastol_)), [&] {
        return var(j) + " is " + amount(above) + " above its upper bound " + amount(hi) + (semi ? " (and not 0)" : "");
      });
    }
    if (whole_type(t)) {
      const double w = off_whole(v);
      if (w > 0.0) {
        took = true;
        worst_.take(w / inttol_, [&] { return var(j) + " is " + amount(w) + " from a whole value"; });
      }
    }
    return took;
  }


  // How far x breaks lo <= row'x <= hi, as the answer check scales and
  // settles it (row_scale, settled_violation); the violation in v. NaN
  // where the activity is.
  double row_breach(const RowView &row, double lo, double hi, double &v) const {
    const RowSize size = measure_row(row, x_);
    const double a = size.activity;
    if (std::isnan(a)) return v = NAN;
    v = std::max({0.0, lo - a, a - hi});
    if (v == 0.0) return 0.0;
    const double scale = row_scale(size, feastol_);
    v = settled_violation(row, x_, size, lo, hi, v, feastol_, scale);
    return v / (feastol_ * scale);
  }

  void rows() {
    size_t nc = std::min(static_cast<size_t>(r_.user_nc), s_.nc());
    for (size_t i = 0; i < nc; ++i) {
      double rhs = to_ieee_inf(s_.rhs()[i]);
      double lo = rhs, hi = rhs;
      switch (s_.sense()[i]) {
        case '<': {
          auto it = s_.range_lo().find(static_cast<int>(i));
          lo = it == s_.range_lo().end() ? -INFINITY : to_ieee_inf(it->second);
          break;
        }
        case '>': hi = INFINITY; break;
        default: break;
      }
      double v = 0.0;
      const double breach = row_breach(s_.row(static_cast<int>(i)), lo, hi, v);
      if (breach > 0.0 || std::isnan(breach))
        worst_.take(breach, [&] {
          return element_label("constraint", static_cast<int>(i), s_.constr_name(static_cast<int>(i))) +
                 " is broken by " + amount(v);
        });
    }
    const QConList qc = s_.qcons();
    for (size_t qi = 0; qi < qc.size(); ++qi) {
      const QConstr q = qc[qi];
      const RowSize size = measure_qrow(q, x_, cap_);
      const double a = size.activity;
      double lo = q.sense == '<' ? -INFINITY : q.rhs, hi = q.sense == '>' ? INFINITY : q.rhs;
      double v = std::max({0.0, lo - a, a - hi});
      if (v > 0.0 || std::isnan(a))
        worst_.take(std::isnan(a) ? NAN : v / (feastol_ * qrow_scale(q.rhs, size, feastol_)), [&] {
          return element_label("quadratic constraint", static_cast<int>(qi), q.name.c_str()) + " is broken by " +
                 amount(v);
        });
    }
  }

  void sos(int k) {
    const Sos &set = s_.soss()[k];
    std::vector<size_t> order(set.ind.size());
    for (size_t p = 0; p < order.size(); ++p) order[p] = p;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return set.wt[a] < set.wt[b]; });
    std::vector<double> mag;
    for (size_t p : order) mag.push_back(in(set.ind[p]) ? std::fabs(x_[set.ind[p]]) : 0.0);
    // The members the set allows to be nonzero: the largest one (SOS1), the
    // neighbouring pair of largest sum (SOS2); the others must be 0.
    size_t keep0 = 0, keep1 = 0;
    if (set.type == 1) {
      for (size_t p = 1; p < mag.size(); ++p)
        if (mag[p] > mag[keep0]) keep0 = keep1 = p;
    } else {
      double bestsum = -1.0;
      for (size_t p = 0; p + 1 < mag.size(); ++p)
        if (mag[p] + mag[p + 1] > bestsum) bestsum = mag[p] + mag[p + 1], keep0 = p, keep1 = p + 1;
    }
    double worst = 0.0;
    int at = -1;
    for (size_t p = 0; p < mag.size(); ++p)
      if (p != keep0 && p != keep1 && mag[p] > worst) worst = mag[p], at = set.ind[order[p]];
    if (worst > 0.0)
      worst_.take(worst / feastol_, [&] {
        return "SOS" + std::to_string(set.type) + " constraint " + std::to_string(k) + " has " + var(at) + " at " +
               amount(x_[at]) + " beside the nonzero members it allows";
      });
  }

  // The result r at `have` where `want` is its value: within FeasibilityTol
  // relative to max(1, the sizes) times `chain` rows.
  void equals(int k, const char *what, double have, double want, double size, double chain) {
    double d = std::fabs(have - want);
    if (!(d > 0.0) && !std::isnan(d)) return;
    double allowed = feastol_ * std::max({1.0, std::fabs(want), std::fabs(have), size}) * chain;
    worst_.take(d / allowed, [&] {
      return gen_label(k) + " is broken by " + amount(d) + ": " + what + " is " + value(have) + ", its value " +
             value(want);
    });
  }

  void binary_role(int k, int j, const char *role) {
    double b = off_binary(x_[j]);
    if (b > 0.0)
      worst_.take(b / inttol_, [&] {
        return gen_label(k) + ": its " + role + " " + var(j) + " is " + amount(x_[j]) + ", not 0 or 1";
      });
  }

  // The distance of y from f over [x - dx, x + dx] (f continuous there, or
  // NaN where it is not defined), judged against `room` plus the
  // tolerance of y.
  template <class F>
  void on_curve(int k, int xj, int yj, F f, double room) {
    double x = x_[xj], y = x_[yj];
    double dx = feastol_ * std::max(1.0, std::fabs(x));
    double lo = INFINITY, hi = -INFINITY;
    for (double t : {x - dx, x, x + dx}) {
      double v = f(t);
      if (std::isnan(v)) continue;
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
    double d = lo > hi ? INFINITY : std::max({0.0, lo - y, y - hi});
    if (d == 0.0) return;
    double allowed = room + feastol_ * std::max({1.0, std::fabs(y), std::fabs(lo)});
    worst_.take(d / allowed, [&] {
      return gen_label(k) + " is broken by " + amount(d) + ": " + var(yj) + " is " + value(y) + " at " + var(xj) +
             " = " + value(x) + (lo > hi ? ", outside the function's domain" : ", the curve " + value(0.5 * (lo + hi)));
    });
  }

  // The distance of (x, y) from the PWL curve through (xs, ys): x and y
  // each within FeasibilityTol of their sizes.
  void pwl(int k, int xj, int yj, const std::vector<double> &xs, const std::vector<double> &ys) {
    double x = x_[xj], y = x_[yj];
    double dx = 2.0 * feastol_ * std::max(1.0, std::fabs(x)), dy = 2.0 * feastol_ * std::max(1.0, std::fabs(y));
    std::vector<Piece> pieces = breakpoint_pieces(xs, ys, std::min(x - dx, xs.front()), std::max(x + dx, xs.back()));
    double best = INFINITY, at = NAN;
    for (const Piece &p : pieces) {
      double a = std::max(p.x0, x - dx), b = std::min(p.x1, x + dx);
      if (a > b) continue;
      auto f = [&](double t) { return p.x1 > p.x0 ? p.y0 + (p.y1 - p.y0) * (t - p.x0) / (p.x1 - p.x0) : p.y0; };
      double fa = f(a), fb = f(b);
      double d = std::max({0.0, std::min(fa, fb) - y, y - std::max(fa, fb)});
      if (d < best) best = d, at = 0.5 * (fa + fb);
    }
    if (best <= dy) return;
    worst_.take(best / dy, [&] {
      return gen_label(k) + " is broken by " + amount(best) + ": " + var(yj) + " is " + value(y) + " at " +
             var(xj) + " = " + value(x) + (std::isnan(at) ? std::string() : ", the curve " + value(at));
    });
  }

  double piece_error(int k) const {
    const ReformInfo *info = r_.info;
    if (!info || static_cast<size_t>(k) >= info->gen_error.size()) return 0.0;
    return kPieceErrorRoom * info->gen_error[k];
  }

  // A general constraint at x, judged by its family where all its columns
  // are the user's.
  void gen(int k) {
    const GenConstr &g = s_.gens()[k];
    if (g.type != QLX_GENCONSTR_INDICATOR && !in(g.r)) return;
    for (int j : g.vars)
      if (!in(j)) return;
    switch (g.type) {
      case QLX_GENCONSTR_MAX:
      case QLX_GENCONSTR_MIN: max_min(k, g); return;
      case QLX_GENCONSTR_ABS:
        if (!in(g.a)) return;
        equals(k, "its result", x_[g.r], std::fabs(x_[g.a]), 0.0, 2.0);
        return;
      case QLX_GENCONSTR_AND:
      case QLX_GENCONSTR_OR: and_or(k, g); return;
      case QLX_GENCONSTR_NORM:
        if (g.c == 0.0) norm_count(k, g);
        else norm(k, g);
        return;
      case QLX_GENCONSTR_INDICATOR: indicator(k, g); return;
      case QLX_GENCONSTR_PWL:
        if (!in(g.a) || g.v1.empty()) return;
        pwl(k, g.r, g.a, g.v1, g.v2);
        return;
      default: break;
    }
    if (!gen_kind(g.type).func || !in(g.a)) return;
    on_curve(k, g.r, g.a, [&g](double t) { return function_value(g, t); }, piece_error(k));
  }

  // Max or Min: the result the largest (smallest) of the operands and the
  // constant.
  void max_min(int k, const GenConstr &g) {
    bool mx = g.type == QLX_GENCONSTR_MAX;
    bool has_c = mx ? !is_neg_inf(g.c) : !is_pos_inf(g.c);
    if (g.vars.empty() && !has_c) {
      worst_.take(INFINITY, [&] { return gen_label(k) + " has no operand and no constant"; });
      return;
    }
    double want = has_c ? g.c : (mx ? -INFINITY : INFINITY), size = 0.0;
    for (int j : g.vars) {
      want = mx ? std::max(want, x_[j]) : std::min(want, x_[j]);
      size = std::max(size, std::fabs(x_[j]));
    }
    equals(k, "its result", x_[g.r], want, size, 1.0 + static_cast<double>(g.vars.size()));
  }

  // And or Or: binaries all, the result the operands' conjunction
  // (disjunction).
  void and_or(int k, const GenConstr &g) {
    double r = x_[g.r];
    binary_role(k, g.r, "result");
    bool all = true, any = false;
    for (int j : g.vars) {
      binary_role(k, j, "operand");
      bool on = x_[j] > 0.5;
      all = all && on, any = any || on;
    }
    double want = (g.type == QLX_GENCONSTR_AND ? all : any) ? 1.0 : 0.0;
    double d = std::fabs(r - want);
    if (d > inttol_)
      worst_.take(d / inttol_, [&] {
        return gen_label(k) + " is broken: its result " + var(g.r) + " is " + amount(r) + ", its value " +
               amount(want);
      });
  }

  // Norm 0: the result the count of the nonzero operands.
  void norm_count(int k, const GenConstr &g) {
    double r = x_[g.r];
    // The formulation's zone: continuous values within 10 times the
    // wider tolerance of 0 count as 0, and the others beyond the
    // feasibility tolerance as nonzero (a value between is not
    // taken); whole values within IntFeasTol of 0 are 0.
    double e = 10.0 * std::max(feastol_, inttol_);
    double least = 0.0, most = 0.0;
    for (int j : g.vars) {
      bool whole = whole_type(s_.vtype()[static_cast<size_t>(j)]);
      double v = std::fabs(x_[j]);
      least += v > (whole ? 0.5 : e);
      most += v > (whole ? inttol_ : feastol_);
    }
    double want = std::clamp(r, least, most);
    equals(k, "its count", r, want, 0.0, 1.0);
    // A count of binaries each within IntFeasTol of whole.
    double w = off_whole(r), room = inttol_ * std::max<double>(1.0, 2.0 * static_cast<double>(g.vars.size()));
    if (w > room)
      worst_.take(w / room, [&] { return gen_label(k) + ": its count " + var(g.r) + " is " + value(r); });
  }

  // Norm 1, 2 and infinity: the result the operands' norm.
  void norm(int k, const GenConstr &g) {
    double want = 0.0, size = 0.0;
    for (int j : g.vars) {
      double v = std::fabs(x_[j]);
      size = std::max(size, v);
      if (g.c == 1.0) want += v;
      else if (g.c == 2.0) want = std::hypot(want, v);
      else want = std::max(want, v);
    }
    if (g.c == 1.0) size = want;
    equals(k, "its result", x_[g.r], want, size, 1.0 + static_cast<double>(g.vars.size()));
  }

  // An indicator: its binary 0 or 1, and its row held while the binary
  // has its value.
  void indicator(int k, const GenConstr &g) {
    if (!in(g.r)) return;
    double r = x_[g.r];
    binary_role(k, g.r, "binary");
    if (std::fabs(r - g.binval) > 0.5) return;
    const RowView row{g.vars.data(), g.v1.data(), static_cast<int>(g.vars.size())};
    double v = 0.0;
    const double breach = row_breach(row, g.sense == '<' ? -INFINITY : g.c, g.sense == '>' ? INFINITY : g.c, v);
    if (breach > 0.0 || std::isnan(breach))
      worst_.take(breach, [&] {
        return gen_label(k) + " is broken by " + amount(v) + " while " + var(g.r) + " is " + amount(r);
      });
  }

  // The function of a function constraint at t (NaN outside its domain).
  static double function_value(const GenConstr &g, double t) {
    const double c = g.c;
    switch (g.type) {
      case QLX_GENCONSTR_POLY: {
        double v = 0.0;
        for (double q : g.v1) v = v * t + q;
        return v;
      }
      case QLX_GENCONSTR_EXP: return std::exp(t);
      case QLX_GENCONSTR_EXPA: return std::pow(c, t);
      case QLX_GENCONSTR_LOG: return t > 0.0 ? std::log(t) : NAN;
      case QLX_GENCONSTR_LOGA: return t > 0.0 ? std::log(t) / std::log(c) : NAN;
      case QLX_GENCONSTR_POW: return std::pow(t, c);
      case QLX_GENCONSTR_SIN: return std::sin(t);
      case QLX_GENCONSTR_COS: return std::cos(t);
      case QLX_GENCONSTR_TAN: return std::tan(t);
      case QLX_GENCONSTR_LOGISTIC: return 1.0 / (1.0 + std::exp(-t));
      default: return NAN;
    }
  }

  // The objective k at x: objective 0 with its quadratic terms and PWL
  // terms (each in place of its column's linear coefficient), the others
  // linear; `size` the sum of its terms' magnitudes.
  double objective(size_t k, double &size) const {
    double v = 0.0;
    size = 0.0;
    auto add = [&](double t) { v += t, size += std::fabs(t); };
    if (k == 0) {
      add(s_.objcon());
      const bool pwl = !s_.pwl().empty();
      for (size_t j = 0; j < nv_; ++j) {
        auto it = pwl ? s_.pwl().find(static_cast<int>(j)) : s_.pwl().end();
        if (it != s_.pwl().end()) {
          const PwlObj &pw = it->second;
          if (pw.x.empty()) continue;
          double t = x_[j];
          std::vector<Piece> ps = breakpoint_pieces(pw.x, pw.y, std::min(t, pw.x.front()), std::max(t, pw.x.back()));
          double best = NAN;
          for (const Piece &q : ps)
            if (q.x0 <= t && t <= q.x1) {
              double y = q.x1 > q.x0 ? q.y0 + (q.y1 - q.y0) * (t - q.x0) / (q.x1 - q.x0) : q.y0;
              // At a jump the objective takes the better value.
              if (std::isnan(best) || (s_.modelsense() > 0 ? y < best : y > best)) best = y;
            }
          if (!std::isnan(best)) add(best);
          continue;
        }
        if (s_.obj()[j] != 0.0) add(s_.obj()[j] * x_[j]);
      }
      for (size_t q = 0; q < s_.qv().size(); ++q) add(s_.qv()[q] * x_[s_.qi()[q]] * x_[s_.qj()[q]]);
      return v;
    }
    const ObjMeta &o = s_.objs()[k];
    add(o.con);
    for (const auto &[j, a] : o.terms)
      if (in(j)) add(a * x_[j]);
    return v;
  }

  void objectives() {
    double tol = std::max(feastol_, opttol_);
    auto judge = [&](size_t k, double reported, const char *name) {
      double size = 0.0, at = 0.0;
      if (k == 0 && memo_ && obj_known_) {
        at = memo_->user_obj, size = memo_->user_obj_size;
      } else {
        at = objective(k, size);
        if (k == 0 && memo_) memo_->user_obj = at, memo_->user_obj_size = size, memo_->user_objcon = s_.objcon();
      }
      double d = std::fabs(reported - at);
      if (!(d > 0.0) && !std::isnan(d)) return;
      worst_.take(d / (tol * std::max({1.0, size, std::fabs(at)})), [&] {
        return std::string(name) + (s_.objs().size() > 1 ? " of objective " + std::to_string(k) : std::string()) +
               " is " + value(reported) + ", the objective at X " + value(at);
      });
    };
    if (!r_.sm.multi) {
      judge(0, res_.objval, "ObjVal");
      return;
    }
    memo_ = nullptr;
    for (size_t k = 0; k < res_.objnval.size() && k < s_.objs().size(); ++k) judge(k, res_.objnval[k], "ObjNVal");
  }
};

}  // namespace

void check_user_model(const Run &r, const Results &res, AnswerCheck &c) {
  c.user_breach = 0.0;
  c.user_element.clear();
  if (!r.m || res.x.size() < static_cast<size_t>(r.user_nv)) return;
  UserCheck(r, res, c).run();
}

}  // namespace qlx
