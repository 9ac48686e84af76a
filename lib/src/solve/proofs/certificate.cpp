#include "solve/proofs/certificate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "core/exact_sum.h"
#include "core/services.h"
#include "solve/linalg/factor.h"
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

// The place of column j in the sorted `cols`, -1 where it is not there.
int local_index(const std::vector<int> &cols, int j) {
  auto it = std::lower_bound(cols.begin(), cols.end(), j);
  return it != cols.end() && *it == j ? static_cast<int>(it - cols.begin()) : -1;
}

// A quadratic row sign (x'Qx + a'x) <= sign rhs read on its quadratic
// columns `cols` (sorted): P = sign Q made symmetric (n x n, by rows), a,
// and in `b` sign rhs less the row's other columns at the bound that
// leaves the most room (`pure`: the row has none). False for an equality,
// a row without quadratic terms or of more than `max_cols` quadratic
// columns, or another column without that bound.
struct RowForm {
  std::vector<int> cols;
  std::vector<double> P, a;
  ExactSum b;
  bool pure = true;

  int local(int j) const { return local_index(cols, j); }

  bool read(const QConstr &c, const std::vector<double> &lo, const std::vector<double> &up, size_t max_cols) {
    const double sign = c.sense == '<' ? 1.0 : c.sense == '>' ? -1.0 : 0.0;
    if (sign == 0.0 || c.qval.empty()) return false;
    for (size_t k = 0; k < c.qval.size(); ++k) cols.push_back(c.qrow[k]), cols.push_back(c.qcol[k]);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    const size_t n = cols.size();
    if (n > max_cols) return false;
    P.assign(n * n, 0.0);
    a.assign(n, 0.0);
    for (size_t k = 0; k < c.qval.size(); ++k) {
      const int i = local(c.qrow[k]), j = local(c.qcol[k]);
      if (i == j) {
        P[i * n + i] += sign * c.qval[k];
      } else {
        P[i * n + j] += 0.5 * sign * c.qval[k];
        P[j * n + i] += 0.5 * sign * c.qval[k];
      }
    }
    b = ExactSum(sign * c.rhs);
    for (size_t k = 0; k < c.lind.size(); ++k) {
      const double v = sign * c.lval[k];
      const int i = local(c.lind[k]);
      if (i >= 0) {
        a[i] += v;
      } else if (v != 0.0) {
        const double at = v > 0 ? lo[c.lind[k]] : up[c.lind[k]];
        if (!std::isfinite(at) || std::fabs(at) >= kInf) return false;
        b.add_product(-v, at);
        pure = false;
      }
    }
    return true;
  }
};

// A quadratic row sign (x'Qx + a'x) <= sign rhs whose quadratic part,
// times sign, is positive definite on the columns it has, its other
// columns bounded: the ellipsoid (x - c)'P(x - c) <= R on its quadratic
// columns, which holds every x meeting the row within the bounds. What it
// gives a Farkas proof is sound to the last bits: R is summed with
// compensation and raised by what the rounding of the centre c leaves
// (e = a + 2Pc, |e'x| over the ellipsoid's box), and each value is rounded
// outward by the Cholesky factor's rounding times its condition.
class Ellipsoid {
 public:
  // Rows of more than kMaxColumns quadratic columns, or whose factor has a
  // pivot below kPivot of the largest diagonal entry, are none (false).
  static constexpr size_t kMaxColumns = 200;
  static constexpr double kPivot = 1e-8;

  bool make(const QConstr &c, const std::vector<double> &lo, const std::vector<double> &up) {
    RowForm f;
    if (!f.read(c, lo, up, kMaxColumns)) return false;
    const size_t n = n_ = f.cols.size();
    cols_ = std::move(f.cols), P_ = std::move(f.P), pure_ = f.pure;
    const std::vector<double> &a = f.a;
    ExactSum &R = f.b;
    if (!factor()) return false;
    // Centre c = -P^-1 a / 2, R = b + c'Pc - e'x with e = a + 2Pc.
    centre_ = a;
    solve(centre_);
    for (double &v : centre_) v *= -0.5;
    std::vector<ExactSum> e(n);
    for (size_t i = 0; i < n; ++i) {
      e[i].add(a[i]);
      for (size_t k = 0; k < n; ++k)
        if (P_[i * n + k] != 0.0) {
          R.add_product(P_[i * n + k], centre_[i], centre_[k]);
          e[i].add_product(2.0 * P_[i * n + k], centre_[k]);
        }
    }
    // The box first with R widened by 1e-6 of its terms (the box bounds
    // only e'x here and rounding's leftovers in the proof), then R raised
    // by max |e'x| over it.
    double room = R.value() + 1e-6 * R.terms();
    if (!(room >= 0.0) || !std::isfinite(room)) return false;
    half_.assign(n, 0.0);
    std::vector<double> unit(n);
    for (size_t i = 0; i < n; ++i) {
      std::fill(unit.begin(), unit.end(), 0.0);
      unit[i] = 1.0;
      solve(unit);
      half_[i] = outward(std::sqrt(room * std::max(0.0, unit[i])));
      if (!std::isfinite(half_[i])) return false;
    }
    double ex = 0.0;
    for (size_t i = 0; i < n; ++i) ex += std::fabs(e[i].value()) * (std::fabs(centre_[i]) + half_[i]);
    room_ = outward(R.value() + 4 * DBL_EPSILON * DBL_EPSILON * R.terms() + outward(ex));
    if (!(room_ >= 0.0) || !std::isfinite(room_)) return false;
    return true;
  }

  // Narrows lo/up to the box of the ellipsoid (sound, not tight).
  void narrow(std::vector<double> &lo, std::vector<double> &up) const {
    for (size_t i = 0; i < n_; ++i) {
      const double wide = half_[i] + 1e-6 * (half_[i] + std::fabs(centre_[i]));
      lo[cols_[i]] = std::max(lo[cols_[i]], centre_[i] - wide);
      up[cols_[i]] = std::min(up[cols_[i]], centre_[i] + wide);
    }
  }

  // max v'x over the ellipsoid, for v on its columns (ind, val), into
  // `sum` as terms; false where v has an entry off them or the row has
  // linear terms off them (its set is then no ellipsoid in x alone).
  bool support(const EngineExtras::Cut &v, ExactSum &sum) const {
    if (!pure_) return false;
    std::vector<double> w(n_, 0.0);
    for (size_t k = 0; k < v.ind.size(); ++k) {
      const int i = local(v.ind[k]);
      if (i < 0) {
        if (v.val[k] != 0.0) return false;
        continue;
      }
      w[i] += v.val[k];
      sum.add_product(v.val[k], centre_[i]);
    }
    // sqrt(R v'P^-1 v), with v'P^-1 v = |L^-1 v|^2.
    lower_solve(w);
    double q = 0.0;
    for (double x : w) q += x * x;
    sum.add(outward(std::sqrt(room_ * outward(q))));
    return true;
  }

 private:
  int local(int j) const { return local_index(cols_, j); }
  // P = L L', L by rows; cond_ the square of the pivots' spread (a lower
  // bound of P's condition, which the rounding margin is scaled by).
  bool factor() {
    const size_t n = n_;
    double dmax = 0.0, pmin = INFINITY, pmax = 0.0;
    for (size_t i = 0; i < n; ++i) dmax = std::max(dmax, P_[i * n + i]);
    if (!(dmax > 0.0) || !std::isfinite(dmax)) return false;
    L_ = P_;
    if (!lower_cholesky(L_.data(), n, kPivot * dmax)) return false;
    for (size_t j = 0; j < n; ++j) {
      const double d = L_[j * n + j] * L_[j * n + j];
      pmin = std::min(pmin, d), pmax = std::max(pmax, d);
    }
    cond_ = std::max(dmax, pmax) / pmin;
    return true;
  }
  void lower_solve(std::vector<double> &v) const { solve_lower(L_.data(), n_, n_, v.data()); }
  void solve(std::vector<double> &v) const {  // P v = rhs, in place
    lower_solve(v);
    solve_lower_transposed(L_.data(), n_, n_, v.data());
  }
  // v raised by the factor's rounding: 16 n units of rounding times the
  // condition.
  double outward(double v) const { return v + std::fabs(v) * 16.0 * static_cast<double>(n_ + 1) * DBL_EPSILON * cond_; }

  std::vector<int> cols_;
  size_t n_ = 0;
  std::vector<double> P_, L_, centre_, half_;
  double room_ = 0.0, cond_ = 1.0;
  bool pure_ = true;
};

// A convex quadratic row sign (x'Qx + a'x) <= sign rhs whose quadratic
// part P, times sign, is semidefinite but no ellipsoid's (a strip, a slab,
// a cylinder over an ellipse), its other columns bounded. With P = F'F
// (F = L'Pi' from the pivoted Cholesky factor Pi'P Pi = L L', L of rank r)
// and the linear part in P's range (a = F'alpha), the row reads
// |Fx + alpha/2|^2 <= R with R = b + |alpha|^2 / 4, b its side less the
// other columns at the bound that leaves the most room. It bounds Fx only:
// v'x has a finite maximum over the row's set where v = F'z, namely
// -z'alpha/2 + sqrt(R) |z|, and none where v has a part off P's range. A
// Schur complement left out of the factor is rounding of P's entries (a
// larger one makes the row none), so the set it describes holds the row's.
// Its size cap is the ellipsoids' and their pivot bound ends its factor.
class Cylinder {
 public:
  bool make(const QConstr &c, const std::vector<double> &lo, const std::vector<double> &up) {
    RowForm f;
    if (!f.read(c, lo, up, Ellipsoid::kMaxColumns)) return false;
    const size_t n = n_ = f.cols.size();
    cols_ = std::move(f.cols);
    std::vector<double> &A = f.P;
    const std::vector<double> &a = f.a;
    ExactSum &b = f.b;
    if (!factor(A)) return false;
    // alpha = L11^-1 a1; what a2 - L21 alpha leaves is a's part off the
    // range: the row is then a paraboloid, unbounded along it.
    std::vector<double> ap(n);
    for (size_t i = 0; i < n; ++i) ap[i] = a[perm_[i]];
    alpha_.assign(ap.begin(), ap.begin() + rank_);
    lower_solve(alpha_);
    for (size_t i = rank_; i < n; ++i) {
      double size = 0.0;
      if (std::fabs(off_range(ap[i], alpha_, i, size)) > rounding() * (std::fabs(ap[i]) + size)) return false;
    }
    for (double v : alpha_) b.add_product(0.25, v, v);
    room_ = outward(b.value() + rounding() * b.terms());
    return room_ >= 0.0 && std::isfinite(room_);
  }

  size_t size() const { return n_; }
  const std::vector<int> &columns() const { return cols_; }
  int local(int j) const { return local_index(cols_, j); }

  // max v'x over the row's set, for v on its quadratic columns (v[i] the
  // sum for column cols_[i], its terms' size the scale of its rounding),
  // into `sum`. False where v has a part off P's range of more than kCancel
  // of the terms it sums (or `floor`): the maximum is then infinite.
  bool support(const std::vector<ExactSum> &v, double cancel, double floor, ExactSum &sum) const {
    std::vector<double> z(rank_);
    for (size_t i = 0; i < rank_; ++i) z[i] = v[perm_[i]].value();
    lower_solve(z);
    for (size_t i = rank_; i < n_; ++i) {
      const ExactSum &vi = v[perm_[i]];
      double size = 0.0;
      const double left = off_range(vi.value(), z, i, size);
      if (std::fabs(left) > std::max(floor, cancel * (vi.terms() + size) + rounding() * size)) return false;
    }
    double zz = 0.0, za = 0.0;
    for (size_t k = 0; k < rank_; ++k) {
      sum.add_product(-0.5, z[k], alpha_[k]);
      zz += z[k] * z[k], za += std::fabs(z[k] * alpha_[k]);
    }
    sum.add(outward(std::sqrt(room_ * outward(zz))) + rounding() * za);
    return true;
  }

 private:
  // Pivoted Cholesky of the n x n matrix A (destroyed): perm_, rank_ and
  // the n x rank_ factor L_ by rows, in pivot order. False where A has a
  // negative pivot or leaves a Schur complement beyond rounding.
  bool factor(std::vector<double> &A) {
    const size_t n = n_;
    double dmax = 0.0;
    for (size_t i = 0; i < n; ++i) dmax = std::max(dmax, A[i * n + i]);
    if (!(dmax > 0.0) || !std::isfinite(dmax)) return false;
    rank_ = lower_cholesky_pivoted(A.data(), n, Ellipsoid::kPivot * dmax, perm_);
    if (rank_ == n || rank_ == 0) return false;  // definite (an ellipsoid) or no quadratic part
    double pmin = INFINITY;
    for (size_t j = 0; j < rank_; ++j) pmin = std::min(pmin, A[j * n + j] * A[j * n + j]);
    cond_ = dmax / pmin;
    const double left = 64.0 * static_cast<double>(n + 1) * DBL_EPSILON * dmax;
    for (size_t i = rank_; i < n; ++i)
      for (size_t k = rank_; k <= i; ++k)
        if (std::fabs(A[i * n + k]) > left) return false;
    L_ = std::move(A);
    return true;
  }
  // w = L11^-1 w over the first rank_ entries.
  void lower_solve(std::vector<double> &w) const { solve_lower(L_.data(), rank_, n_, w.data()); }
  // v_i - (L21 z)_i for the pivot-order row i past the rank, and in `size`
  // the magnitude of the products it subtracts.
  double off_range(double vi, const std::vector<double> &z, size_t i, double &size) const {
    ExactSum s(vi);
    size = 0.0;
    for (size_t k = 0; k < rank_; ++k) {
      s.add_product(-L_[i * n_ + k], z[k]);
      size += std::fabs(L_[i * n_ + k] * z[k]);
    }
    return s.value();
  }
  // The factor's relative rounding: 16 n units of rounding times the
  // pivots' spread.
  double rounding() const { return 16.0 * static_cast<double>(n_ + 1) * DBL_EPSILON * cond_; }
  double outward(double v) const { return v + std::fabs(v) * rounding(); }

  std::vector<int> cols_, perm_;
  size_t n_ = 0, rank_ = 0;
  std::vector<double> L_, alpha_;
  double room_ = 0.0, cond_ = 1.0;
};

// The ellipsoid of each quadratic row that is one (Ellipsoid), else its
// cylinder where it is one (Cylinder), none for the others and for rows
// past kWork cubed columns in all (each costs about n^3 operations): a
// model of many large rows keeps the engine's cuts and leaves rounding on
// free columns at 0, as without them. `owner` names, per column, the first
// cylinder that has it (-1: none).
struct RowSets {
  std::vector<std::unique_ptr<Ellipsoid>> ell;
  std::vector<std::unique_ptr<Cylinder>> cyl;
  std::vector<int> owner;
};

RowSets row_sets(const Store &s, const SolverLp &lp) {
  constexpr double kWork = 2e7;
  RowSets out;
  out.ell.resize(s.qcons().size());
  out.cyl.resize(s.qcons().size());
  out.owner.assign(static_cast<size_t>(lp.nv), -1);
  double work = 0.0;
  for (size_t q = 0; q < out.ell.size(); ++q) {
    const double n = static_cast<double>(std::min(s.qcons()[q].qval.size() * 2, Ellipsoid::kMaxColumns + 1));
    if ((work += n * n * n) > kWork) break;
    auto e = std::make_unique<Ellipsoid>();
    if (e->make(s.qcons()[q], lp.clo, lp.cup)) {
      out.ell[q] = std::move(e);
      continue;
    }
    auto c = std::make_unique<Cylinder>();
    if (!c->make(s.qcons()[q], lp.clo, lp.cup)) continue;
    for (int j : c->columns())
      if (j >= 0 && j < lp.nv && out.owner[j] < 0) out.owner[j] = static_cast<int>(q);
    out.cyl[q] = std::move(c);
  }
  return out;
}

// A multiplier on a row's infinite side, and a column's leftover along an
// infinite bound, of at most this share of the largest multiplier times
// the largest row entry is rounding: the multiplier is dropped, the
// leftover counted as 0.
constexpr double kFarkasRoundingShare = 1e-9;
// What a column along an infinite bound may keep, relative to the terms
// summed there (an interior point's certificate cancels to about 1e-9 of
// them).
constexpr double kFarkasCancel = 1e-8;
// The margin a proof must clear, relative to its own terms.
constexpr double kFarkasMargin = 1e-9;

// The combination of a Farkas certificate (farkas_proof) summed in its
// steps: the rows' sides, the cuts' right-hand sides, each column's
// bound times what the combination leaves on it, and the cylinder rows'
// shares. Each step returns false where the certificate proves nothing.
class FarkasSum {
 public:
  FarkasSum(const Store &s, const SolverLp &lp, std::vector<double> &y, const std::vector<EngineExtras::Cut> &cuts)
      : s_(s), lp_(lp), y_(y), cuts_(cuts), nv_(lp.nv), d_(static_cast<size_t>(lp.nv)) {}

  // The rounding floor `tol_`, from the largest multiplier and row entry;
  // false where the multipliers are all 0 or not finite.
  bool scale() {
    double ymax = 0.0, amax = 0.0;
    for (double v : y_) ymax = std::max(ymax, std::fabs(v));
    for (const EngineExtras::Cut &cut : cuts_)
      for (double v : cut.val) ymax = std::max(ymax, std::fabs(v));
    if (!(ymax > 0.0) || !std::isfinite(ymax)) return false;
    for (size_t i = 0; i < y_.size(); ++i) {
      RowView row = s_.row(static_cast<int>(i));
      for (int k = 0; k < row.len; ++k) amax = std::max(amax, std::fabs(row.val[k]));
    }
    tol_ = kFarkasRoundingShare * ymax * std::max(1.0, amax);
    return true;
  }

  // Each row's side its multiplier takes; a multiplier of rounding size on
  // an infinite side is dropped from y.
  bool rows() {
    for (size_t i = 0; i < y_.size(); ++i) {
      if (y_[i] == 0.0) continue;
      double side = y_[i] > 0 ? lp_.rlo[i] : lp_.rup[i];
      if (!finite(side)) {
        if (std::fabs(y_[i]) > tol_) return false;
        y_[i] = 0.0;
        continue;
      }
      proof_.add_product(y_[i], side);
      RowView row = s_.row(static_cast<int>(i));
      for (int k = 0; k < row.len; ++k) d_[row.ind[k]].add_product(y_[i], row.val[k]);
    }
    return true;
  }

  // Each cut's right-hand side, on a row that is an ellipsoid the cut's
  // own maximum over it (the engine's is valid only to its rounding,
  // which may be above the margin of a proof that is small against its
  // terms); on a row that is a cylinder, the maximum over it of the cut
  // together with what the combination leaves on the row's free columns
  // (cylinders()).
  void cuts() {
    const bool own_cuts = !cuts_.empty() && cuts_.size() == s_.qcons().size();
    on_cylinder_.assign(cuts_.size(), 0);
    for (size_t q = 0; q < cuts_.size(); ++q) {
      const EngineExtras::Cut &cut = cuts_[q];
      if (cut.ind.empty() && cut.rhs == 0.0) continue;
      mark_cut_columns(q, own_cuts);
      ExactSum top;
      const bool on_row = own_cuts && !cut.ind.empty();
      if (on_row && row_set().ell[q] && row_set().ell[q]->support(cut, top)) proof_.add_product(-1.0, top);
      else if (on_row && row_set().cyl[q]) on_cylinder_[q] = 1;
      else proof_.add_product(-1.0, cut.rhs);
      for (size_t k = 0; k < cut.ind.size(); ++k) d_[cut.ind[k]].add_product(-1.0, cut.val[k]);
    }
  }

  // Each column's bound times what the combination leaves on it. Where an
  // ellipsoid row bounds a column along an infinite bound, what rounding
  // leaves there is taken over its range: the proof then holds for every
  // x that meets the rows, as it says. On a column of a cylinder row, what
  // the combination leaves (of any size) is taken with that row's cut over
  // the row's set (cylinders()). On a column of another quadratic row (a
  // cone, a row past the sets' size) the column may range freely over the
  // row's set, and any leftover there makes the maximum infinite: no
  // proof. Only on a column of linear rows alone is what rounding leaves
  // counted as 0, as for a linear program's certificate.
  bool columns() {
    for (int j = 0; j < nv_; ++j) {
      const double dj = d_[j].value();
      if (dj == 0.0) continue;
      double bound = dj > 0 ? lp_.cup[j] : lp_.clo[j];
      if (!finite(bound)) {
        if (std::fabs(dj) > std::max(tol_, kFarkasCancel * d_[j].terms())) {
          if (pass_on(j)) continue;
          return false;
        }
        narrow();
        bound = dj > 0 ? up_[j] : lo_[j];
        if (!finite(bound)) {
          if (!of_cut_.empty() && of_cut_[j] && !pass_on(j)) return false;
          continue;
        }
      }
      proof_.add_product(-bound, d_[j]);
    }
    return true;
  }

  // Each cylinder row's share: max (c_q + l_q)'x over the row's set, c_q
  // its cut and l_q what the combination leaves on the free columns passed
  // to it; a row without a leftover whose cut has no such maximum keeps
  // the engine's right-hand side.
  bool cylinders() {
    for (size_t q = 0; have_sets_ && q < sets_.cyl.size(); ++q) {
      const Cylinder *c = sets_.cyl[q].get();
      if (!c) continue;
      const bool cut_here = q < on_cylinder_.size() && on_cylinder_[q];
      std::vector<ExactSum> v(c->size());
      bool left = false;
      for (int j : c->columns())
        if (!to_cylinder_.empty() && to_cylinder_[j] && sets_.owner[j] == static_cast<int>(q))
          v[c->local(j)].add(d_[j]), left = true;
      if (!cut_here && !left) continue;
      bool fits = true;
      if (cut_here)
        for (size_t k = 0; k < cuts_[q].ind.size(); ++k) {
          const int i = c->local(cuts_[q].ind[k]);
          if (i >= 0) v[i].add(cuts_[q].val[k]);
          else fits = fits && cuts_[q].val[k] == 0.0;
        }
      ExactSum top;
      if (fits && c->support(v, kFarkasCancel, tol_, top)) proof_.add_product(-1.0, top);
      else if (!left) proof_.add_product(-1.0, cuts_[q].rhs);
      else return false;
    }
    return true;
  }

  // The proof's value where it clears its margin, else -inf.
  double value() const {
    const double value = proof_.value();
    return value > kFarkasMargin * proof_.terms() ? value : -INFINITY;
  }

 private:
  static bool finite(double v) { return std::isfinite(v) && std::fabs(v) < kInf; }
  // The rows' sets, found once, when first needed.
  const RowSets &row_set() {
    if (!have_sets_) sets_ = row_sets(s_, lp_), have_sets_ = true;
    return sets_;
  }
  // The columns of the quadratic rows that take part: cut q's and, where
  // the inequality is a row's own, the row's quadratic ones.
  void mark_cut_columns(size_t q, bool own_cuts) {
    if (of_cut_.empty()) of_cut_.assign(static_cast<size_t>(nv_), 0);
    for (int j : cuts_[q].ind)
      if (j >= 0 && j < nv_) of_cut_[j] = 1;
    if (own_cuts) {
      const QConstr &c = s_.qcons()[q];
      for (size_t k = 0; k < c.qval.size(); ++k) of_cut_[c.qrow[k]] = of_cut_[c.qcol[k]] = 1;
    }
  }
  // Column j's leftover passed to the cylinder row that owns it; false
  // where none does.
  bool pass_on(int j) {
    if (s_.qcons().empty() || row_set().owner[j] < 0) return false;
    if (to_cylinder_.empty()) to_cylinder_.assign(static_cast<size_t>(nv_), 0);
    return to_cylinder_[j] = 1, true;
  }
  // The columns' bounds narrowed to the ellipsoid rows' boxes into lo_
  // and up_ (made once).
  void narrow() {
    if (!lo_.empty()) return;
    lo_.assign(lp_.clo.begin(), lp_.clo.begin() + nv_), up_.assign(lp_.cup.begin(), lp_.cup.begin() + nv_);
    for (const auto &e : row_set().ell)
      if (e) e->narrow(lo_, up_);
  }

  const Store &s_;
  const SolverLp &lp_;
  std::vector<double> &y_;
  const std::vector<EngineExtras::Cut> &cuts_;
  const int nv_;
  double tol_ = 0.0;
  std::vector<ExactSum> d_;
  ExactSum proof_;
  RowSets sets_;
  bool have_sets_ = false;
  std::vector<char> on_cylinder_, of_cut_, to_cylinder_;
  std::vector<double> lo_, up_;
};

}  // namespace

double farkas_proof(const Store &s, const SolverLp &lp, std::vector<double> &y,
                    const std::vector<EngineExtras::Cut> &cuts) {
  if (y.size() != static_cast<size_t>(lp.nc) || s.nv() != static_cast<size_t>(lp.nv)) return -INFINITY;
  FarkasSum sum(s, lp, y, cuts);
  if (!sum.scale() || !sum.rows()) return -INFINITY;
  sum.cuts();
  if (!sum.columns() || !sum.cylinders()) return -INFINITY;
  return sum.value();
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

namespace {

// Whether the run is on the model's own rows and columns (a reformulated
// copy's certificate says nothing of the user's rows).
bool on_own_rows(const Run &r) {
  return r.user_nv == r.sm.nv && r.user_nc == r.sm.nc && r.m->s.nv() == static_cast<size_t>(r.sm.nv);
}

// Whether a Farkas certificate has one multiplier per row, and none or one
// inequality per quadratic row.
bool farkas_fits(const Store &s, const Certificate &c) {
  return c.y.size() == s.nc() && (c.cuts.empty() || c.cuts.size() == s.qcons().size());
}

}  // namespace

bool certificate_proves_infeasible(const Run &r, const Certificate &c) {
  const Store &s = r.m->s;
  if (!on_own_rows(r) || !farkas_fits(s, c)) return false;
  SolverLp lp;
  fill_solver_lp(s, lp);
  std::vector<double> y = c.y;
  return farkas_holds(s, lp, y, c.cuts);
}

void keep_certificate(const Run &r, Results &res, int status, Certificate c) {
  const Store &s = r.m->s;
  if (r.m->env()->params.ival(pid().InfUnbdInfo) != 1) return;
  if (!on_own_rows(r)) return;
  if (status == QLX_INFEASIBLE) {
    if (!farkas_fits(s, c)) return;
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
