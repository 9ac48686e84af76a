// Pieces of piecewise-linear functions: through given breakpoints, or
// sampled on the curve of a function constraint's function.
#include <algorithm>
#include <cmath>
#include <queue>

#include "solve/analysis/reform.h"

namespace qlx {
namespace {

constexpr int kMaxPieces = 10000;     // per function: more pieces cost more than they gain
constexpr int kSamples = 16;          // points per piece at which its error is measured
constexpr double kLogFloor = 1e-6;    // smallest x of a logarithm without a lower bound on y
constexpr double kErrorMargin = 0.95; // pieces aim below the error asked for

using Fn = std::function<double(double)>;

// The largest distances of the chord of f over [a, b] above and below the
// curve, measured at kSamples - 1 inner points.
void chord_deviation(const Fn &f, double a, double fa, double b, double fb, double &above,
                     double &below) {
  above = below = 0.0;
  for (int k = 1; k < kSamples; ++k) {
    double t = static_cast<double>(k) / kSamples;
    double v = f(a + t * (b - a));
    if (!std::isfinite(v)) {
      above = below = INFINITY;
      return;
    }
    double d = fa + t * (fb - fa) - v;
    above = std::max(above, d);
    below = std::max(below, -d);
  }
}

// The shift of a chord that places it as FuncPieceRatio asks: through the
// curve (-1), below it (0), above it (1) or between.
double chord_shift(double ratio, double above, double below) {
  return ratio < 0 ? 0.0 : -(1.0 - ratio) * above + ratio * below;
}

double piece_error(double ratio, double above, double below) {
  double s = chord_shift(ratio, above, below);
  return std::max(above + s, below - s);
}

struct Interval {
  double a, fa, b, fb, err;
  bool operator<(const Interval &o) const { return err < o.err; }
};

Interval make_interval(const Fn &f, double a, double fa, double b, double fb,
                       const PieceSettings &ps) {
  double above, below;
  chord_deviation(f, a, fa, b, fb, above, below);
  double e = piece_error(ps.ratio, above, below);
  if (ps.pieces == -2) {  // relative: the error against the size of the values
    double scale = std::max({std::fabs(fa), std::fabs(fb), 1e-9});
    e /= scale;
  }
  return {a, fa, b, fb, e};
}

// Splits the branches [a, b] into intervals: uniformly by count or length,
// or where the error is largest until it is small enough.
std::vector<Interval> split(const Fn &f, const std::vector<std::pair<double, double>> &branches,
                            const PieceSettings &ps) {
  std::vector<Interval> done;
  double total = 0.0;
  for (auto &br : branches) total += br.second - br.first;
  int budget = std::max<int>(kMaxPieces, static_cast<int>(branches.size()));
  if (ps.pieces >= 1) {
    for (auto &br : branches) {
      double len = br.second - br.first;
      long n = 1;
      if (len > 0) {
        double want = ps.pieces >= 2 ? std::ceil(ps.pieces * (total > 0 ? len / total : 1.0))
                                     : std::ceil(len / ps.length);
        n = static_cast<long>(std::clamp(want, 1.0, static_cast<double>(budget)));
      }
      double prev = br.first, fprev = f(prev);
      for (long k = 1; k <= n; ++k) {
        double x = k == n ? br.second : br.first + len * static_cast<double>(k) / n;
        double fx = f(x);
        done.push_back(make_interval(f, prev, fprev, x, fx, ps));
        prev = x, fprev = fx;
      }
    }
    return done;
  }
  double tol = ps.error * kErrorMargin;
  std::priority_queue<Interval> open;
  for (auto &br : branches)
    open.push(make_interval(f, br.first, f(br.first), br.second, f(br.second), ps));
  int count = static_cast<int>(open.size());
  while (!open.empty()) {
    Interval iv = open.top();
    double width = iv.b - iv.a;
    bool tiny = width <= 1e-12 * std::max(1.0, std::fabs(iv.a));
    if (iv.err <= tol || count >= budget || tiny) break;
    open.pop();
    double mid = iv.a + 0.5 * width;
    double fm = f(mid);
    open.push(make_interval(f, iv.a, iv.fa, mid, fm, ps));
    open.push(make_interval(f, mid, fm, iv.b, iv.fb, ps));
    ++count;
  }
  while (!open.empty()) done.push_back(open.top()), open.pop();
  std::sort(done.begin(), done.end(), [](const Interval &p, const Interval &q) { return p.a < q.a; });
  return done;
}

void to_pieces(const Fn &f, const std::vector<Interval> &iv, const PieceSettings &ps,
               std::vector<Piece> &out, double &error) {
  error = 0.0;
  for (const Interval &v : iv) {
    if (v.a == v.b) {
      out.push_back({v.a, v.fa, v.b, v.fb});
      continue;
    }
    double above, below;
    chord_deviation(f, v.a, v.fa, v.b, v.fb, above, below);
    double s = chord_shift(ps.ratio, above, below);
    error = std::max(error, std::max(above + s, below - s));
    out.push_back({v.a, v.fa + s, v.b, v.fb + s});
  }
}

// Narrows [a, b] to the x where the monotone f lies in [ylo, yhi]; false
// when there are none.
bool narrow_monotone(const Fn &f, double &a, double &b, double ylo, double yhi) {
  double fa = f(a), fb = f(b);
  bool inc = fb >= fa;
  // The x next to the change of ok between `from` (ok fails) and `to` (ok
  // holds), on the side where it holds; `from` may lie above `to`.
  auto boundary = [](double from, double to, auto ok) {
    for (int k = 0; k < 200; ++k) {
      double mid = from + 0.5 * (to - from);
      if (mid == from || mid == to) break;
      (ok(mid) ? to : from) = mid;
    }
    return to;
  };
  double low_end = inc ? fa : fb, high_end = inc ? fb : fa;
  if (high_end < ylo || low_end > yhi || !(std::isfinite(fa) || std::isfinite(fb))) return false;
  auto above_lo = [&](double x) { return f(x) >= ylo; };
  auto below_hi = [&](double x) { return f(x) <= yhi; };
  if (inc) {
    if (fa < ylo) a = boundary(a, b, above_lo);
    if (fb > yhi) b = boundary(b, a, below_hi);
  } else {
    if (fa > yhi) a = boundary(a, b, below_hi);
    if (fb < ylo) b = boundary(b, a, above_lo);
  }
  return a <= b;
}

double horner(const std::vector<double> &p, double x) {
  double v = 0.0;
  for (double c : p) v = v * x + c;
  return v;
}

// A function constraint's curve: its function, whether it is monotone on
// each branch, the branches where it is continuous (none: the one
// interval [xlo, xhi]) and x's interval, narrowed to where |f| can stay
// within ymax. One function a kind of curve.
struct Curve {
  Fn f;
  bool monotone;
  std::vector<std::pair<double, double>> br;
  double xlo, xhi;
};

bool log_curve(double base, Curve &c, std::string &why) {
  c.f = [base](double x) { return std::log(x) / base; };
  if (c.xhi <= 0) {
    why = "x has no positive value";
    return false;
  }
  c.xlo = std::max(c.xlo, std::min(kLogFloor, c.xhi * 0.5));
  return true;
}

bool pow_curve(double a, double ymax, Curve &c, std::string &why) {
  c.f = [a](double x) { return std::pow(x, a); };
  bool whole = a == std::round(a);
  if (a == 0) {
    c.monotone = false;
  } else if (whole && a > 0) {
    c.monotone = std::fmod(a, 2.0) != 0.0;
    // |x^a| <= ymax keeps |x| within ymax^(1/a).
    double r = std::pow(ymax, 1.0 / a);
    c.xlo = std::max(c.xlo, -r);
    c.xhi = std::min(c.xhi, r);
  } else {
    // A pole at 0 for negative exponents: x^a stays within ymax when
    // |x| >= ymax^(1/a).
    double eps = a < 0 ? std::pow(ymax, 1.0 / a) : 0.0;
    if (whole && c.xlo <= -eps) c.br.push_back({c.xlo, std::min(c.xhi, -eps)});
    if (c.xhi >= eps) c.br.push_back({std::max(c.xlo, eps), c.xhi});
    if (c.br.empty()) {
      why = "x has no value where x^" + std::to_string(a) + " is defined";
      return false;
    }
  }
  return true;
}

// One branch per period, each kept away from its poles where |tan| would
// pass ymax.
bool tan_curve(double ymax, Curve &c, std::string &why) {
  c.f = [](double x) { return std::tan(x); };
  double w = std::atan(ymax);
  double k0 = std::floor((c.xlo + M_PI / 2) / M_PI), k1 = std::ceil((c.xhi - M_PI / 2) / M_PI);
  if (k1 - k0 > kMaxPieces / 2) {
    why = "x spans too many periods of tan (give x tighter bounds)";
    return false;
  }
  for (double k = k0; k <= k1; ++k) {
    double lo = std::max(c.xlo, k * M_PI - w), hi = std::min(c.xhi, k * M_PI + w);
    if (lo <= hi) c.br.push_back({lo, hi});
  }
  return true;
}

// p's coefficients, the leading one first.
void poly_curve(const std::vector<double> &p, double ymax, Curve &c) {
  c.f = [&p](double x) { return horner(p, x); };
  c.monotone = false;
  size_t lead = 0;
  while (lead < p.size() && p[lead] == 0.0) ++lead;
  if (lead + 1 >= p.size()) return;
  // Beyond R, |p| > ymax: p - ymax and p + ymax keep their signs beyond
  // their roots, which lie within Fujiwara's bound 2 max |c_k / c_0|^(1/k)
  // (c_0 the leading coefficient, the constant term taken as |c_n| + ymax,
  // halved), and |p| grows without end.
  size_t deg = p.size() - 1 - lead;
  double c0 = std::fabs(p[lead]);
  double r = 0.0;
  for (size_t k = 1; k <= deg; ++k) {
    double ck = std::fabs(p[lead + k]);
    if (k == deg) ck = 0.5 * (ck + ymax);
    r = std::max(r, std::pow(ck / c0, 1.0 / static_cast<double>(k)));
  }
  r = 2.0 * r + 1e-9;
  c.xlo = std::max(c.xlo, -r);
  c.xhi = std::min(c.xhi, r);
}

// g's curve by its type; false, with `why`, where it has none on x's
// interval.
bool function_curve(const GenConstr &g, double ymax, Curve &c, std::string &why) {
  double a = g.c;
  switch (g.type) {
    case QLX_GENCONSTR_EXP: c.f = [](double x) { return std::exp(x); }; return true;
    case QLX_GENCONSTR_EXPA: c.f = [a](double x) { return std::pow(a, x); }; return true;
    case QLX_GENCONSTR_LOGISTIC: c.f = [](double x) { return 1.0 / (1.0 + std::exp(-x)); }; return true;
    case QLX_GENCONSTR_LOG: return log_curve(1.0, c, why);
    case QLX_GENCONSTR_LOGA: return log_curve(std::log(a), c, why);
    case QLX_GENCONSTR_POW: return pow_curve(a, ymax, c, why);
    case QLX_GENCONSTR_SIN: c.f = [](double x) { return std::sin(x); }, c.monotone = false; return true;
    case QLX_GENCONSTR_COS: c.f = [](double x) { return std::cos(x); }, c.monotone = false; return true;
    case QLX_GENCONSTR_TAN: return tan_curve(ymax, c, why);
    case QLX_GENCONSTR_POLY: poly_curve(g.v1, ymax, c); return true;
  }
  why = "not a function constraint";
  return false;
}

}  // namespace

void end_slopes(const std::vector<double> &xs, const std::vector<double> &ys, double &left,
                double &right) {
  size_t n = xs.size();
  left = n > 1 && xs[1] > xs[0] ? (ys[1] - ys[0]) / (xs[1] - xs[0]) : 0.0;
  right = n > 1 && xs[n - 1] > xs[n - 2] ? (ys[n - 1] - ys[n - 2]) / (xs[n - 1] - xs[n - 2]) : 0.0;
}

std::vector<Piece> breakpoint_pieces(const std::vector<double> &xs, const std::vector<double> &ys,
                                     double lo, double hi) {
  std::vector<Piece> raw;
  size_t n = xs.size();
  if (n == 0) return raw;
  double sl, sr;
  end_slopes(xs, ys, sl, sr);
  if (lo < xs[0]) raw.push_back({lo, ys[0] - sl * (xs[0] - lo), xs[0], ys[0]});
  std::vector<char> covered(n, 0);
  if (!raw.empty()) covered[0] = 1;
  for (size_t k = 0; k + 1 < n; ++k)
    if (xs[k + 1] > xs[k]) {
      raw.push_back({xs[k], ys[k], xs[k + 1], ys[k + 1]});
      covered[k] = covered[k + 1] = 1;
    }
  bool right = hi > xs[n - 1];
  if (right) covered[n - 1] = 1;
  // A point that ends no piece (the first or last of a jump at an end) is a
  // piece of its own.
  std::vector<Piece> all;
  for (size_t k = 0, r = 0; k < n; ++k) {
    while (r < raw.size() && raw[r].x0 < xs[k]) all.push_back(raw[r++]);
    if (!covered[k]) all.push_back({xs[k], ys[k], xs[k], ys[k]});
    if (k + 1 == n)
      while (r < raw.size()) all.push_back(raw[r++]);
  }
  if (right) all.push_back({xs[n - 1], ys[n - 1], hi, ys[n - 1] + sr * (hi - xs[n - 1])});
  // Clipped to [lo, hi].
  std::vector<Piece> out;
  for (Piece p : all) {
    if (p.x1 < lo || p.x0 > hi) continue;
    if (p.x1 > p.x0) {
      double s = (p.y1 - p.y0) / (p.x1 - p.x0);
      if (p.x0 < lo) p.y0 += s * (lo - p.x0), p.x0 = lo;
      if (p.x1 > hi) p.y1 -= s * (p.x1 - hi), p.x1 = hi;
    }
    out.push_back(p);
  }
  return out;
}

bool function_pieces(const GenConstr &g, double xlo, double xhi, double ylo, double yhi,
                     const PieceSettings &ps, std::vector<Piece> &out, double &error,
                     std::string &why) {
  Curve c{{}, true, {}, xlo, xhi};
  if (!function_curve(g, std::max(std::fabs(ylo), std::fabs(yhi)), c, why)) return false;
  if (c.br.empty()) {
    if (c.xlo > c.xhi) {
      why = "x has no value in the function's domain";
      return false;
    }
    c.br.push_back({c.xlo, c.xhi});
  }
  std::vector<std::pair<double, double>> keep;
  for (auto b : c.br) {
    if (c.monotone && !narrow_monotone(c.f, b.first, b.second, ylo, yhi)) continue;
    keep.push_back(b);
  }
  if (keep.empty()) {
    why = "no x in its domain gives a y within the bounds of y";
    return false;
  }
  to_pieces(c.f, split(c.f, keep, ps), ps, out, error);
  return true;
}

}  // namespace qlx
