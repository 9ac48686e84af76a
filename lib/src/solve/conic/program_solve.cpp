// A cone program's solve (conic/program.h, solve_cone_program): the solver's
// call on the flat program, then what its answer shows: an optimum, a ray
// checked on the recession program, a certificate of infeasibility checked
// from a phase-1 program, or nothing.
#include "solve/conic/program.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/exact_sum.h"
#include "solve/conic/callbacks.h"
#include "solve/conic/kkt.h"
#include "solve/conic/program_detail.h"
#include "solve/finish/polish.h"
#include "solve/libs/qoco_api.h"
#include "solve/linalg/factor.h"
#include "solve/run/time/clock.h"

namespace qlx {
using namespace program_detail;
namespace {

// The solver's tolerance for a second try when a finer one was not reached:
// about the finest an interior-point method in double reaches on most
// programs (its steps' rounding grows as the iterates near the boundary),
// so the retry ends at an optimum where the finer ask stalled short of it.
constexpr double kCoarseTol = 1e-10;

double dot(const ConeRow &r, const std::vector<double> &x) {
  double v = 0.0;
  for (size_t k = 0; k < r.idx.size(); ++k) v += r.val[k] * x[r.idx[k]];
  return v;
}

// The projection of v[at..at+len) onto the second-order cone.
void project_soc(double *v, int len) {
  double t = v[0], nu = 0.0;
  for (int k = 1; k < len; ++k) nu += v[k] * v[k];
  nu = std::sqrt(nu);
  if (nu <= t) return;
  if (nu <= -t) {
    std::fill(v, v + len, 0.0);
    return;
  }
  double a = (t + nu) / 2;
  v[0] = a;
  for (int k = 1; k < len; ++k) v[k] *= a / nu;
}

// How far s is outside K (orthant rows, then the cones).
double cone_violation(const Flat &f, const std::vector<double> &s) {
  double vio = 0.0;
  for (int r = 0; r < f.l; ++r) vio = std::max(vio, -s[r]);
  int at = f.l;
  for (int len : f.q) {
    double nu = 0.0;
    for (int k = 1; k < len; ++k) nu += s[at + k] * s[at + k];
    vio = std::max(vio, std::sqrt(nu) - s[at]);
    at += len;
  }
  return vio;
}

// The Farkas certificate in a phase-1 answer, checked: (y, z) with z in K,
// A'y + G'z = 0 and b'y + h'z < 0 say that no point meets every row within
// `feastol`: any x gives z'(h - Gx) + y'(b - Ax) = b'y + h'z - (A'y + G'z)'x,
// which rows violated by at most feastol each keep above
// -feastol * (|y|_1 + |z|_1). A residual of A'y + G'z on a variable with a
// bound row is taken up by that row's multiplier; on one without, it must
// be a millionth of |b'y + h'z| at most, and a thousandth of it over the
// size of `near`, a point that nearly meets the rows (phase 1's): the
// model's points may be far larger than its data (the epigraph of a
// square, t = |A x - b|^2), and a point of that size must not escape.
// A certificate's residual on unbounded variables, times the largest
// point it could hide (kEscapeData times the data's scale, or kEscapeNear
// times the near point's size where that is larger), must stay below its
// value b'y + h'z: a point needs |x| beyond that to escape it.
constexpr double kEscapeData = 1e6;
constexpr double kEscapeNear = 1e3;
bool farkas(const Flat &f, std::vector<double> y, std::vector<double> z, double feastol,
            const std::vector<double> &near, ConicAnswer &ans) {
  for (int r = 0; r < f.l; ++r) z[r] = std::max(0.0, z[r]);
  int at = f.l;
  for (int len : f.q) project_soc(z.data() + at, len), at += len;
  std::vector<double> rho(static_cast<size_t>(f.n), 0.0);
  for (size_t r = 0; r < f.a.size(); ++r)
    for (size_t k = 0; k < f.a[r].idx.size(); ++k) rho[f.a[r].idx[k]] += f.a[r].val[k] * y[r];
  for (size_t r = 0; r < f.g.size(); ++r)
    for (size_t k = 0; k < f.g[r].idx.size(); ++k) rho[f.g[r].idx[k]] += f.g[r].val[k] * z[r];
  // The tightest bound row of each side of each variable.
  std::vector<int> up(static_cast<size_t>(f.n), -1), lo(static_cast<size_t>(f.n), -1);
  for (int r = 0; r < f.l; ++r) {
    if (f.g[r].idx.size() != 1 || f.g[r].val[0] == 0.0) continue;
    int j = f.g[r].idx[0];
    double coef = f.g[r].val[0], bound = f.h[r] / coef;
    std::vector<int> &side = coef > 0 ? up : lo;
    int old = side[j];
    if (old < 0 || (coef > 0 ? bound < f.h[old] / f.g[old].val[0] : bound > f.h[old] / f.g[old].val[0])) side[j] = r;
  }
  for (int j = 0; j < f.n; ++j) {
    int r = rho[j] < 0 ? up[j] : lo[j];
    if (rho[j] == 0.0 || r < 0) continue;
    double d = -rho[j] / f.g[r].val[0];  // >= 0
    z[r] += d;
    rho[j] = 0.0;
  }
  double v = 0.0, mass = 0.0;
  for (size_t r = 0; r < f.a.size(); ++r) v += f.b[r] * y[r], mass += std::fabs(y[r]);
  for (size_t r = 0; r < f.g.size(); ++r) v += f.h[r] * z[r], mass += std::fabs(z[r]);
  if (!(mass > 0.0) || !std::isfinite(v)) return false;
  if (!(v < -feastol * mass)) return false;
  // What is left on unbounded variables: a point escapes the certificate
  // only with |x|_1 beyond a million times the data's scale, or a thousand
  // times the near point's.
  if (inf_norm(rho) * std::max(kEscapeData, kEscapeNear * inf_norm(near)) > -v) return false;
  ans.y = std::move(y);
  ans.z = std::move(z);
  return true;
}

// Phase 1: minimise t over every row relaxed by t (each equality as two
// inequalities, each cone's head raised by t), t >= -1. Its dual is a Farkas
// certificate when t stays positive; a t <= 0 point is feasible.
Flat phase1(const Flat &f) {
  Flat p;
  p.n = f.n + 1;
  int t = f.n;
  p.c.assign(static_cast<size_t>(p.n), 0.0);
  p.c[t] = 1.0;
  auto relaxed = [&](ConeRow r, double sign) {
    for (double &v : r.val) v *= sign;
    r.add(t, -1.0);
    return r;
  };
  for (size_t r = 0; r < f.a.size(); ++r) {
    p.g.push_back(relaxed(f.a[r], 1.0)), p.h.push_back(f.b[r]);
    p.g.push_back(relaxed(f.a[r], -1.0)), p.h.push_back(-f.b[r]);
  }
  for (int r = 0; r < f.l; ++r) p.g.push_back(relaxed(f.g[r], 1.0)), p.h.push_back(f.h[r]);
  ConeRow floor;
  floor.add(t, -1.0);
  p.g.push_back(floor), p.h.push_back(1.0);
  p.l = static_cast<int>(p.g.size());
  int at = f.l;
  for (int len : f.q) {
    p.g.push_back(relaxed(f.g[at], 1.0)), p.h.push_back(f.h[at]);
    for (int k = 1; k < len; ++k) p.g.push_back(f.g[at + k]), p.h.push_back(f.h[at + k]);
    at += len;
  }
  p.q = f.q;
  return p;
}

// The recession program: minimise c'd over A d = 0, P d = 0, -G d in K and
// -1 <= d <= 1; a d with c'd < 0 is a direction along which the objective
// falls without end from any feasible point.
Flat recession(const Flat &f) {
  Flat r;
  r.n = f.n;
  r.c = f.c;
  r.a = f.a;
  r.b.assign(f.a.size(), 0.0);
  std::vector<ConeRow> prow(static_cast<size_t>(f.n));
  for (size_t k = 0; k < f.pv.size(); ++k) {
    prow[f.pi[k]].add(f.pj[k], f.pv[k]);
    if (f.pi[k] != f.pj[k]) prow[f.pj[k]].add(f.pi[k], f.pv[k]);
  }
  for (ConeRow &row : prow)
    if (!row.idx.empty()) r.a.push_back(row), r.b.push_back(0.0);
  for (int k = 0; k < f.l; ++k) r.g.push_back(f.g[k]), r.h.push_back(0.0);
  for (int j = 0; j < f.n; ++j) {
    ConeRow u, d;
    u.add(j, 1.0);
    d.add(j, -1.0);
    r.g.push_back(u), r.h.push_back(1.0);
    r.g.push_back(d), r.h.push_back(1.0);
  }
  // A quadratic row's cone (w + 1, 2 F x, w - 1) has no interior once its
  // constants are gone: its recession cone, F d = 0 and w(d) >= 0, is given
  // as such rows.
  // A ball |u| <= R is bounded: u(d) = 0, and so for every cone of its
  // split tree below it (a leaf |u'| <= w with w(d) = 0). Parents come
  // after their leaves in f, so the balls are found from the end.
  std::vector<int> start;
  for (int at = f.l, k = 0; k < static_cast<int>(f.q.size()); at += f.q[k++]) start.push_back(at);
  std::vector<char> ball(f.q.size(), 0), zero(static_cast<size_t>(f.n), 0);
  auto single = [](const ConeRow &row) { return row.idx.size() == 1 ? row.idx[0] : -1; };
  for (size_t k = f.q.size(); k-- > 0;) {
    const ConeRow &head = f.g[start[k]];
    ball[k] = head.idx.empty() || (single(head) >= 0 && zero[single(head)]);
    if (!ball[k]) continue;
    for (int e = 1; e < f.q[k]; ++e)
      if (single(f.g[start[k] + e]) >= 0) zero[single(f.g[start[k] + e])] = 1;
  }
  std::vector<ConeRow> cg;
  for (size_t k = 0; k < f.q.size(); ++k) {
    int at = start[k], len = f.q[k];
    const ConeRow &head = f.g[at], &last = f.g[at + len - 1];
    if (ball[k]) {
      for (int e = 1; e < len; ++e)
        if (!f.g[at + e].idx.empty()) r.a.push_back(f.g[at + e]), r.b.push_back(0.0);
    } else if (len >= 2 && head.idx == last.idx && head.val == last.val) {
      r.g.push_back(head), r.h.push_back(0.0);
      for (int e = 1; e + 1 < len; ++e) r.a.push_back(f.g[at + e]), r.b.push_back(0.0);
    } else {
      for (int e = 0; e < len; ++e) cg.push_back(f.g[at + e]);
      r.q.push_back(len);
    }
  }
  r.l = static_cast<int>(r.g.size());
  for (ConeRow &row : cg) r.g.push_back(std::move(row)), r.h.push_back(0.0);
  return r;
}

// A ray d (scaled to its largest entry, at least 1) must lower the
// objective by kRayDescent of the objective's gradient, and leave the
// equalities, its curvature d'P and the cones within kRayResidual: looser
// than the solver's own tolerance, a rounding direction of a bounded
// program would pass; tighter, the recession program's answer (solved to
// kCertificateTol) would not.
constexpr double kRayDescent = 1e-7;
constexpr double kRayResidual = 1e-9;
bool is_ray(const Flat &f, const std::vector<double> &d) {
  double scale = std::max(1.0, inf_norm(d));
  if (!(inf_norm(d) > 0.0)) return false;
  double cd = 0.0;
  for (int j = 0; j < f.n; ++j) cd += f.c[j] * d[j];
  if (!(cd < -kRayDescent * std::max(1.0, inf_norm(f.c)) * scale)) return false;
  double tol = kRayResidual * scale;
  for (const ConeRow &r : f.a)
    if (std::fabs(dot(r, d)) > tol) return false;
  std::vector<double> pd(static_cast<size_t>(f.n), 0.0);
  for (size_t k = 0; k < f.pv.size(); ++k) {
    pd[f.pi[k]] += f.pv[k] * d[f.pj[k]];
    if (f.pi[k] != f.pj[k]) pd[f.pj[k]] += f.pv[k] * d[f.pi[k]];
  }
  if (inf_norm(pd) > tol) return false;
  std::vector<double> s(f.g.size());
  for (size_t r = 0; r < f.g.size(); ++r) s[r] = -dot(f.g[r], d);
  return cone_violation(f, s) <= tol;
}

// Whether x meets every row of f within tol.
double violation(const Flat &f, const std::vector<double> &x) {
  double vio = 0.0;
  for (size_t r = 0; r < f.a.size(); ++r) vio = std::max(vio, std::fabs(dot(f.a[r], x) - f.b[r]));
  std::vector<double> s(f.g.size());
  for (size_t r = 0; r < f.g.size(); ++r) s[r] = f.h[r] - dot(f.g[r], x);
  return std::max(vio, cone_violation(f, s));
}

}  // namespace

namespace program_detail {

double objective(const ConeProgram &cp, const std::vector<double> &x) {
  double v = cp.c0;
  for (int j = 0; j < cp.n; ++j) v += cp.c[j] * x[j];
  for (size_t k = 0; k < cp.pv.size(); ++k)
    v += (cp.pi[k] == cp.pj[k] ? 0.5 : 1.0) * cp.pv[k] * x[cp.pi[k]] * x[cp.pj[k]];
  return v;
}

}  // namespace program_detail

namespace {

// Whether the solver's point and duals are an optimum of f: its rows met
// within `feastol`, and within `tol` (relative to the data) z in K,
// P x + c + A'y + G'z = 0 and the gap between the primal and dual
// objectives.
bool within(const Flat &f, const Raw &raw, double tol, double feastol) {
  if (raw.x.size() != static_cast<size_t>(f.n)) return false;
  const std::vector<double> &x = raw.x;
  double scale_c = std::max(1.0, inf_norm(f.c));
  if (violation(f, x) > feastol) return false;
  if (cone_violation(f, raw.z) > tol * std::max(1.0, inf_norm(raw.z))) return false;
  std::vector<double> rd(f.c);
  double xpx = 0.0;  // x'Px
  for (size_t k = 0; k < f.pv.size(); ++k) {
    int i = f.pi[k], j = f.pj[k];
    rd[i] += f.pv[k] * x[j];
    if (i != j) rd[j] += f.pv[k] * x[i];
    xpx += (i == j ? 1.0 : 2.0) * f.pv[k] * x[i] * x[j];
  }
  for (size_t r = 0; r < f.a.size(); ++r)
    for (size_t k = 0; k < f.a[r].idx.size(); ++k) rd[f.a[r].idx[k]] += f.a[r].val[k] * raw.y[r];
  for (size_t r = 0; r < f.g.size(); ++r)
    for (size_t k = 0; k < f.g[r].idx.size(); ++k) rd[f.g[r].idx[k]] += f.g[r].val[k] * raw.z[r];
  if (inf_norm(rd) > tol * scale_c) return false;
  // The gap between the objective at x and the dual bound of (y, z): a
  // point met within feastol with duals of large size may still be far
  // from the optimum, which this shows and complementarity alone does not.
  double pobj = 0.5 * xpx, dobj = -0.5 * xpx;
  for (int j = 0; j < f.n; ++j) pobj += f.c[j] * x[j];
  for (size_t r = 0; r < f.a.size(); ++r) dobj -= f.b[r] * raw.y[r];
  for (size_t r = 0; r < f.g.size(); ++r) dobj -= f.h[r] * raw.z[r];
  return std::fabs(pobj - dobj) <= tol * std::max(1.0, std::fabs(pobj));
}

// A point beyond kHugePoint, or an objective beyond kHugeObjective times the
// objective's gradient, is no optimum: the solver ran out along a ray (a
// bounded program's optimum on data of ordinary size is far smaller), and
// the certificates are sought instead.
constexpr double kHugePoint = 1e12;
constexpr double kHugeObjective = 1e13;
// An optimum beyond kFarOut times the rows' sides is checked for a ray
// first: a program with one has no optimum, and the solver's point may be
// where it stopped on its way out.
constexpr double kFarOut = 1e6;
// The tolerance of the phase-1 and recession programs: their answers are
// checked as certificates (farkas, is_ray) to residuals of about 1e-9,
// which a solve to the usual 1e-8 does not leave.
constexpr double kCertificateTol = 1e-10;

// One solve of a cone program: the solver's call on the flat program, then
// what its answer shows (an optimum, a ray, a certificate of
// infeasibility) or that it shows nothing.
class ConeSolve {
 public:
  ConeSolve(const QocoApi *api, const ConeProgram &cp, const ConicSettings &set)
      : api_(api), cp_(cp), set_(set), f_(first_flat(api, cp, where_, kept_)) {
    for (const ConeRows &w : where_) squares_ = squares_ || !w.to_head.empty(), lifted_ = lifted_ || w.lifted;
    whole_ = std::any_of(f_.q.begin(), f_.q.end(), [](int n) { return n >= kExpandedConeMin; });
  }

  ConicAnswer run() {
    if (stopped()) return ans_;
    if (!first_solve()) {
      if (main_.too_slow > 0.0)
        ans_.status = ConicStatus::TimeLimit, ans_.too_slow = main_.too_slow, ans_.left = main_.left;
      else if (main_.interrupted || main_.timed_out)
        ans_.status = main_.interrupted ? ConicStatus::Interrupted : ConicStatus::TimeLimit;
      else if (main_.bar_out)
        ans_.status = ConicStatus::IterLimit, ans_.bar_out = true;
      else
        ans_.why = "the conic solver refused the problem data";
      return ans_;
    }
    keep_point();
    ans_.equilibrated = main_.equilibrated;
    ans_.stalled_at = main_.stalled_at;
    // Ended early (the deadline, a stop, the work limit, the iterations
    // BarIterLimit left): what the point is is not known, and no
    // certificate is sought.
    if (!close_ && (main_.timed_out || main_.interrupted || main_.work_out || main_.bar_out)) {
      ans_.status = main_.interrupted ? ConicStatus::Interrupted
                    : main_.timed_out ? ConicStatus::TimeLimit
                    : main_.work_out  ? ConicStatus::WorkLimit
                                      : ConicStatus::IterLimit;
      ans_.bar_out = ans_.status == ConicStatus::IterLimit;
      return ans_;
    }
    if (looked() && !close_ && ans_.have_x) {
      ans_.status = ConicStatus::IterLimit;
      ans_.y.assign(main_.y.begin(), main_.y.begin() + static_cast<long>(cp_.a.size()));
      keep_duals(main_.z, where_);
      return ans_;
    }
    if (close_ && !huge_) conclude_optimum();
    else prove_or_give_up();
    return ans_;
  }

 private:
  bool stopped() {
    if (set_.stop && set_.stop->load()) return ans_.status = ConicStatus::Interrupted, true;
    if (clock_now() >= set_.deadline) return ans_.status = ConicStatus::TimeLimit, true;
    if (set_.iter_budget && *set_.iter_budget <= 0) return ans_.status = ConicStatus::WorkLimit, true;
    if (set_.bar_budget && *set_.bar_budget <= 0) return ans_.status = ConicStatus::IterLimit, ans_.bar_out = true, true;
    return false;
  }

  // The certificates are sought on the program with every cone a tree
  // (made when first needed): the recession program's special forms of
  // balls and rotated cones are those of its cones (with no rows lifted).
  const Flat &tree() {
    if (!squares_ && !whole_ && !lifted_) return f_;
    if (!tree_made_) tree_store_ = flatten(cp_, tree_where_, Split::kTrees), tree_made_ = true;
    return tree_store_;
  }

  // The program's duals from the flat ones (the trees' inner rows dropped;
  // a cone split into squares gets the head mu + sum_g (alpha_g + gamma_g),
  // mu the dual of sum s_g <= t and alpha_g, gamma_g those of its groups'
  // t +- s_g, and twice the duals of the rows 2 u_g: in the cone, as
  // alpha_g - gamma_g = mu at a stationary s_g, and with the flat duals'
  // terms in the program's stationarity and objective).
  void keep_duals(const std::vector<double> &z, const std::vector<ConeRows> &w) {
    ans_.z.assign(z.begin(), z.begin() + static_cast<long>(cp_.g.size()));
    ans_.zc.assign(cp_.cones.size(), {});
    for (size_t k = 0; k < cp_.cones.size(); ++k) {
      for (size_t e = 0; e < w[k].rows.size(); ++e) ans_.zc[k].push_back((e ? w[k].tail_scale : 1.0) * z[w[k].rows[e]]);
      for (int r : w[k].to_head) ans_.zc[k][0] += z[r];
    }
  }

  // The solver's call at the settings' tolerance; false where it refused the
  // data. A fine tolerance (asked for where polished duals were not enough)
  // that the solver could not reach: solved again with a coarser one it
  // reaches more often, before anything is concluded.
  bool first_solve() {
    main_ = run_solver(api_, f_, set_.max_iters, set_.tol, &set_, set_.ruiz_iters, set_.scale_rows, set_.eq_reg,
                       set_.equilibrate, set_.orthant_scale, &kept_);
    kept_.reset();
    if (main_.unexpanded) {
      // Our backend was not installed (the deadline, memory): the cones
      // kept whole are written as squares, for the solver's own.
      f_ = flatten(cp_, where_, Split::kSquares, lifted_);
      squares_ = whole_ = false;
      for (const ConeRows &w : where_) squares_ = squares_ || !w.to_head.empty();
      main_ = run_solver(api_, f_, set_.max_iters, set_.tol, &set_, set_.ruiz_iters, set_.scale_rows, set_.eq_reg,
                         set_.equilibrate, set_.orthant_scale);
    }
    ans_.iters += main_.iters;
    if (!main_.ran) return false;
    if (main_.status != kQocoSolved && set_.tol < kCoarseTol && !looked() &&
        !within(f_, main_, set_.accept, set_.feastol) && !stopped()) {
      Raw again = run_solver(api_, f_, set_.max_iters, kCoarseTol, &set_, set_.ruiz_iters, set_.scale_rows,
                             set_.eq_reg, set_.equilibrate, set_.orthant_scale);
      ans_.iters += again.iters;
      if (again.ran && again.status == kQocoSolved) main_ = std::move(again);
    }
    return true;
  }

  // A first look (ConicSettings::look) that used all its iterations (the
  // solver then reports its best iterate, at a reduced accuracy or not).
  bool looked() const { return set_.look && main_.iters >= set_.max_iters; }

  // The solver's point, when finite, and whether it is an optimum: the
  // solver stops at its own tolerance, which may be finer than it can
  // reach, so a point it left at reduced accuracy is an optimum when the
  // residuals measured here are within `accept`.
  void keep_point() {
    double big = kHugeObjective * std::max(1.0, inf_norm(f_.c));
    bool finite = true;
    for (double v : main_.x) finite = finite && std::isfinite(v);
    if (finite && !main_.x.empty()) {
      ans_.x.assign(main_.x.begin(), main_.x.begin() + cp_.n);
      ans_.have_x = true;
      ans_.obj = objective(cp_, ans_.x);
    }
    huge_ = !finite || inf_norm(main_.x) > kHugePoint || std::fabs(ans_.obj) > big;
    close_ = main_.status == kQocoSolved ||
             (!huge_ && main_.status != kQocoUnsolved && within(f_, main_, set_.accept, set_.feastol));
  }

  // A direction along which the objective falls without end, checked.
  bool ray() {
    const Flat &ft = tree();
    CertificateCalls search(set_.iterations);
    Raw rr = run_solver(api_, recession(ft), set_.max_iters, kCertificateTol, &set_);
    ans_.iters += rr.iters;
    if (!rr.ran || !is_ray(ft, rr.x)) return false;
    ans_.ray.assign(rr.x.begin(), rr.x.begin() + cp_.n);
    return true;
  }

  // Phase 1: true where it proves the program infeasible (ans then holds
  // the certificate); a point of it that meets the rows is kept.
  bool infeasible() {
    const Flat &ft = tree();
    Flat p1 = phase1(ft);
    CertificateCalls search(set_.iterations);
    Raw r1 = run_solver(api_, p1, set_.max_iters, kCertificateTol, &set_);
    ans_.iters += r1.iters;
    if (!r1.ran) return false;
    std::vector<double> y(ft.a.size()), z(ft.g.size());
    size_t at = 0;
    for (size_t r = 0; r < ft.a.size(); ++r, at += 2) y[r] = r1.z[at] - r1.z[at + 1];
    for (int r = 0; r < ft.l; ++r) z[r] = r1.z[at + r];
    at += ft.l + 1;  // and the row t >= -1
    for (size_t r = static_cast<size_t>(ft.l); r < ft.g.size(); ++r) z[r] = r1.z[at + r - ft.l];
    ConicAnswer cert;
    if (farkas(ft, y, z, set_.feastol, r1.x, cert)) {
      ans_.status = ConicStatus::Infeasible;
      // (the equalities the flat program adds left out, as for an optimum)
      ans_.y.assign(cert.y.begin(), cert.y.begin() + static_cast<long>(cp_.a.size()));
      keep_duals(cert.z, (squares_ || whole_ || lifted_) ? tree_where_ : where_);
      ans_.have_x = false;
      return true;
    }
    std::vector<double> x(r1.x.begin(), r1.x.begin() + ft.n);
    if (violation(ft, x) <= set_.feastol) feasible_ = true, feasible_x_ = x;
    return false;
  }

  // The solver's optimum, unless it is far out along a ray or breaks rows
  // that phase 1 proves cannot all be met.
  void conclude_optimum() {
    // An optimum far out compared with the data may be a point the solver
    // reached on its way to infinity: where a ray exists, there is none.
    // The point is the program's only where it meets the rows; else phase 1
    // decides between infeasible and unbounded (an infeasible program with
    // a free column along which the objective falls ran out along it).
    double reach = kFarOut * std::max({1.0, inf_norm(f_.h), inf_norm(f_.b)});
    if (inf_norm(main_.x) > reach && !stationary() && !stopped() && ray()) {
      if (violation(f_, main_.x) <= set_.feastol) {
        ans_.status = ConicStatus::Unbounded;
        return;
      }
      if (!stopped() && infeasible()) return;
      unbounded();
      return;
    }
    // At its usual tolerance the solver calls a point of an infeasible
    // program solved where its residuals are relative to large data: one
    // that breaks the rows is looked at by phase 1 first.
    if (violation(f_, main_.x) > set_.feastol && !stopped() && infeasible()) return;
    ans_.status = ConicStatus::Optimal;
    ans_.y.assign(main_.y.begin(), main_.y.begin() + static_cast<long>(cp_.a.size()));
    keep_duals(main_.z, where_);
  }

  // Whether the answer shows that the program has no ray, where it has no
  // cone rows: a ray d has P d = 0 and A d = 0, so c'd = g'd for the
  // gradient g = c + P x' + A'y at any point x' and any y, and |c'd| <=
  // |g|_1 |d|_inf; with that bound below is_ray's descent no ray passes.
  // g is summed exactly (the rounding of P x at a point far out passes the
  // descent alone), at the solver's point and at points nearer the
  // stationary one (newton_room). A linear program (no P) is left to the
  // search.
  bool stationary() const {
    if (!f_.g.empty() || f_.pv.empty() || main_.x.size() < static_cast<size_t>(f_.n) ||
        main_.y.size() < f_.a.size())
      return false;
    // x'Qx = x'Px / 2 with each pair once.
    std::vector<double> qv(f_.pv);
    for (size_t k = 0; k < qv.size(); ++k)
      if (f_.pi[k] == f_.pj[k]) qv[k] *= 0.5;
    auto bound = [&](const std::vector<double> &u, std::vector<double> &g) {
      std::vector<ExactSum> sum(static_cast<size_t>(f_.n));
      for (int j = 0; j < f_.n; ++j) sum[j].add(f_.c[j]);
      auto add_p = [&](const double *v) {
        for (size_t k = 0; k < f_.pv.size(); ++k) {
          int i = f_.pi[k], j = f_.pj[k];
          sum[i].add_product(f_.pv[k], v[j]);
          if (i != j) sum[j].add_product(f_.pv[k], v[i]);
        }
      };
      add_p(main_.x.data());
      if (!u.empty()) add_p(u.data());
      for (size_t r = 0; r < f_.a.size(); ++r)
        for (size_t k = 0; k < f_.a[r].idx.size(); ++k) sum[f_.a[r].idx[k]].add_product(f_.a[r].val[k], main_.y[r]);
      g.resize(static_cast<size_t>(f_.n));
      double room = 0.0;
      for (int j = 0; j < f_.n; ++j) g[j] = sum[j].value(), room += std::fabs(g[j]);
      return room;
    };
    const double target = kRayDescent * std::max(1.0, inf_norm(f_.c));
    std::vector<double> g;
    double room = bound({}, g);
    if (room < target) return true;
    // A definite P on every column has no ray at all (P d = 0 only at 0):
    // one Cholesky factorisation, cheaper than newton_room's factor and its
    // exact gradients.
    // (qv is then the model's Q in its sense, whose verdict the run keeps.)
    int *memo = cp_.derived.empty() ? set_.objective_definite : nullptr;
    if (definite_on_all(f_.pi, f_.pj, qv, f_.n, 1.0, memo)) return true;
    room = newton_room(f_.pi, f_.pj, qv, f_.n, g, room, target, bound);
    return room < target;
  }

  // A ray found: UNBOUNDED with a point of the program (phase 1's), else
  // INF_OR_UNBD, which is all a ray shows without one.
  void unbounded() {
    ans_.status = feasible_ ? ConicStatus::Unbounded : ConicStatus::InfOrUnbd;
    if (feasible_) {
      ans_.x.assign(feasible_x_.begin(), feasible_x_.begin() + cp_.n);
      ans_.obj = objective(cp_, ans_.x);
    }
    ans_.have_x = feasible_;
  }

  // No optimum: prove infeasibility or unboundedness (not where the program
  // is known to have an optimum), or say nothing.
  void prove_or_give_up() {
    if (stopped()) return;
    if (!set_.bounded) {
      // A point of the solver's that meets the rows shows the program
      // feasible: phase 1 cannot prove otherwise, and it is the point a ray
      // is reported with. On QCQPs of disks over thousands of equalities
      // whose solves stall short of the optimum, phase 1 cost twice the
      // stalled solve itself.
      if (main_.x.size() == static_cast<size_t>(f_.n) && violation(f_, main_.x) <= set_.feastol) {
        feasible_ = true;
        feasible_x_ = main_.x;
      } else if (infeasible() || stopped()) {
        return;
      }
      if (ray()) {
        unbounded();
        return;
      }
      if (stopped()) return;
      ans_.no_certificate = true;
    }
    // The last iterate's duals stay with its point: a scaled solve's point
    // that ends in numerical trouble may still lie on the optimum's face
    // (ConicRun::face_finished).
    if (ans_.have_x && main_.y.size() >= cp_.a.size() && main_.z.size() >= cp_.g.size() && !squares_ && !lifted_) {
      ans_.y.assign(main_.y.begin(), main_.y.begin() + static_cast<long>(cp_.a.size()));
      keep_duals(main_.z, where_);
    }
    if (main_.status == kQocoMaxIter) {
      ans_.status = ConicStatus::IterLimit;
    } else {
      ans_.status = ConicStatus::Numeric;
      ans_.why = main_.status == kQocoInaccurate ? "the conic solver reached only a reduced accuracy"
                                                 : "the conic solver ran into numerical trouble";
    }
  }

  const QocoApi *api_;
  const ConeProgram &cp_;
  const ConicSettings &set_;
  ConicAnswer ans_;
  std::vector<ConeRows> where_, tree_where_;
  // The estimate's analysis of f_'s KKT system, for the first solve.
  KeptAnalysis kept_;
  Flat f_;
  bool squares_ = false, whole_ = false, lifted_ = false;
  Flat tree_store_;
  bool tree_made_ = false;
  Raw main_;
  bool huge_ = false, close_ = false;
  bool feasible_ = false;
  std::vector<double> feasible_x_;
};

}  // namespace

namespace {

// The derived columns' values at the answer's point (their quadratic and
// linear terms and constant), and along its ray (the linear terms: the
// ray's P d = 0 leaves the quadratic terms unchanged along it).
void set_derived(const ConeProgram &cp, ConicAnswer &ans) {
  auto lin_at = [](const ConeRow &r, const std::vector<double> &x) {
    double v = 0.0;
    for (size_t t = 0; t < r.idx.size(); ++t) v += r.val[t] * x[r.idx[t]];
    return v;
  };
  for (const ConeProgram::Derived &d : cp.derived) {
    if (ans.have_x && ans.x.size() == static_cast<size_t>(cp.n)) {
      double v = d.c0 + lin_at(d.lin, ans.x);
      for (size_t t = 0; t < d.qv.size(); ++t) v += d.qv[t] * ans.x[d.qi[t]] * ans.x[d.qj[t]];
      ans.x[d.col] = v;
    }
    if (ans.ray.size() == static_cast<size_t>(cp.n)) ans.ray[d.col] = lin_at(d.lin, ans.ray);
  }
}

}  // namespace

ConicAnswer solve_cone_program(const QocoApi *api, const ConeProgram &cp, const ConicSettings &set) {
  ConicAnswer ans = ConeSolve(api, cp, set).run();
  set_derived(cp, ans);
  return ans;
}

}  // namespace qlx
