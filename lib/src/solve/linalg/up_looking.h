// The symbolic phases every sparse LDL' here shares, and the one up-looking
// (row by row) numeric factorisation in double and in extended precision
// (a pair of doubles, `DoubleWord`).
//
// A symmetric K is given by its upper triangle: column c holds the rows
// ri[t] <= c for cp[c] <= t < cp[c + 1] (repeated entries are summed), and
// is factored in an order (order[k] is the row of K that comes k-th). The
// phases, as a symbolic analysis runs them: K's upper triangle in that order
// (permute_upper), its elimination tree (elimination_tree), L's column
// counts (column_counts), L's pattern by columns and by rows
// (UpLookingPattern::make). The numeric factorisation (up_looking_factor)
// then makes row k of L from K's column k less the rows before it, its
// columns taken in ascending order (each column's entries above row k are
// final by then), so that each row costs its own nonzeros only.
#pragma once

#include <cmath>
#include <vector>

namespace qlx {

// The one extended-precision scalar of the library's factorisations: a
// number as the unevaluated sum of two doubles, hi + lo with |lo| at most
// half a unit in hi's last place: about 32 significant digits at the cost
// of a few double operations each (the exact product's error by a fused
// multiply-add, the exact sum's by error-free transformations), where
// quadruple precision in software takes a library call of some dozens of
// cycles. Its exponent range is double's. Each operation is the same
// sequence of correctly rounded double operations on every processor, so
// results are the same bit for bit everywhere.
struct DoubleWord {
  double hi = 0.0, lo = 0.0;
  constexpr DoubleWord() = default;
  constexpr DoubleWord(double v) : hi(v) {}  // NOLINT: converts as a double does
  explicit operator double() const { return hi + lo; }

  // s + e = a + b exactly, |e| <= half a unit of s (|a| >= |b| for quick).
  static DoubleWord quick(double a, double b) {
    DoubleWord r;
    r.hi = a + b;
    r.lo = b - (r.hi - a);
    return r;
  }
  static DoubleWord two_sum(double a, double b) {
    DoubleWord r;
    r.hi = a + b;
    const double bb = r.hi - a;
    r.lo = (a - (r.hi - bb)) + (b - bb);
    return r;
  }
  friend DoubleWord operator+(DoubleWord x, DoubleWord y) {
    DoubleWord s = two_sum(x.hi, y.hi), t = two_sum(x.lo, y.lo);
    s.lo += t.hi;
    s = quick(s.hi, s.lo);
    s.lo += t.lo;
    return quick(s.hi, s.lo);
  }
  friend DoubleWord operator-(DoubleWord x) { return DoubleWord::pair(-x.hi, -x.lo); }
  friend DoubleWord operator-(DoubleWord x, DoubleWord y) { return x + -y; }
  friend DoubleWord operator*(DoubleWord x, DoubleWord y) {
    const double p = x.hi * y.hi;
    double e = std::fma(x.hi, y.hi, -p);
    e += x.hi * y.lo + x.lo * y.hi;
    return quick(p, e);
  }
  friend DoubleWord operator/(DoubleWord x, DoubleWord y) {
    // Three quotients of the leading words, each from the remainder left.
    const double q1 = x.hi / y.hi;
    DoubleWord r = x - y * DoubleWord(q1);
    const double q2 = r.hi / y.hi;
    r = r - y * DoubleWord(q2);
    const double q3 = r.hi / y.hi;
    return quick(q1, q2) + DoubleWord(q3);
  }
  DoubleWord &operator+=(DoubleWord y) { return *this = *this + y; }
  DoubleWord &operator-=(DoubleWord y) { return *this = *this - y; }
  DoubleWord &operator*=(DoubleWord y) { return *this = *this * y; }
  DoubleWord &operator/=(DoubleWord y) { return *this = *this / y; }
  friend bool operator<(DoubleWord x, DoubleWord y) { return x.hi < y.hi || (x.hi == y.hi && x.lo < y.lo); }
  friend bool operator>(DoubleWord x, DoubleWord y) { return y < x; }
  friend bool operator<=(DoubleWord x, DoubleWord y) { return !(y < x) && x.hi == x.hi && y.hi == y.hi; }
  friend bool operator>=(DoubleWord x, DoubleWord y) { return y <= x; }
  friend bool operator==(DoubleWord x, DoubleWord y) { return x.hi == y.hi && x.lo == y.lo; }
  friend bool operator!=(DoubleWord x, DoubleWord y) { return !(x == y); }

 private:
  static constexpr DoubleWord pair(double h, double l) {
    DoubleWord r;
    r.hi = h, r.lo = l;
    return r;
  }
};

// K's upper triangle in an order, by columns: column k holds the rows
// i[q] <= k for p[k] <= q < p[k + 1], from entry t[q] of K as given (in
// the order K lists them).
struct PermutedUpper {
  std::vector<int> p, i, t;
};
// pinv[r]: the place of K's row r in the order.
void permute_upper(int n, const int *cp, const int *ri, const int *pinv, PermutedUpper &up);
// The elimination tree of the permuted matrix: parent[k] (-1 at a root).
void elimination_tree(int n, const PermutedUpper &up, std::vector<int> &parent);
// L's column counts, the diagonal included: row k of L holds the columns on
// the tree's paths from its entries up to k.
void column_counts(int n, const PermutedUpper &up, const std::vector<int> &parent, std::vector<int> &cc);

// What the up-looking factorisation reads: K's upper triangle in the order
// factored, and L's strict lower triangle by columns (column j: rows li[q]
// ascending, lp[j] <= q < lp[j + 1]) and by rows (row k: the columns rj[r]
// ascending, rq[r] their places in L's columns, rp[k] <= r < rp[k + 1]).
struct UpLookingPattern {
  int n = 0;
  PermutedUpper k;
  std::vector<int> lp, li, rp, rj, rq;
  // From the permuted triangle, its tree and column counts (moved in
  // here). False, with nothing made, where L's entries would not fit its
  // int positions.
  bool make(int n, PermutedUpper &&up, const std::vector<int> &parent, const std::vector<int> &cc);
  void clear();
  int entries() const { return lp.empty() ? 0 : lp[n]; }
};

// How a pivot d is taken: with `checked`, as it is, and the factorisation
// refused where it is not finite or at most `tiny` in size; otherwise
// regularised by its sign, positive for the rows of K below npos and the
// rows `positive` marks (null: none; by K's own numbering), negative for
// the others: a pivot on the wrong side of +-1e-11 becomes +-dyn_reg (a
// zero pivot of a singular block takes the regularisation instead of ending
// the factorisation).
struct PivotRule {
  bool checked = false;
  double tiny = 0.0;
  int npos = 0;
  double dyn_reg = 0.0;
  const char *positive = nullptr;
  // Whether K's row r takes a positive pivot.
  bool positive_row(int r) const { return r < npos || (positive && positive[r]); }
};
// Pivot d of K's row r by the rule's signs (the rule not checked).
template <class T>
T signed_pivot(const PivotRule &rule, int r, T d) {
  if (rule.positive_row(r)) return d < 1e-11 ? T(rule.dyn_reg) : d;
  return d > -1e-11 ? T(-rule.dyn_reg) : d;
}

// The stop check of a long factorisation: before a row, once the
// multiply-add pairs since the last check reach `every`, check(arg, pairs)
// is called with them; true ends the factorisation there. Null: none.
struct UpLookingStop {
  bool (*check)(void *arg, double pairs) = nullptr;
  void *arg = nullptr;
  double every = 0.0;
};

enum class UpLookingEnd { kDone, kRefused, kStopped };

// Factors K (its entries kx, as given) by the pattern: L's values into lx
// (the pattern's li places), D into d, y a workspace of n entries (zero on
// return where done). `order` maps the pattern's rows to K's (for the
// rule's signs). T is double or the extended-precision scalar.
template <class T>
UpLookingEnd up_looking_factor(const UpLookingPattern &pat, const double *kx, const int *order, const PivotRule &rule,
                               const UpLookingStop &stop, T *lx, T *d, T *y);

// The triangular solves of a factor L D L' stored column by column (L's
// strict lower triangle: column j holds rows li[q], lp[j] <= q < lp[j + 1],
// values lx[q]; its unit diagonal implied; D in d): y = (L D L')^-1 y in
// place, y in the factor's order (the caller permutes into it and back).
// Forward by columns (a zero entry of y skips its column), the pivots, then
// backward by columns, each column's dot product summed in two alternating
// accumulators. Every column-compressed LDL' here solves through it:
// sparse_ldl.h's, kkt_ldl.h's simplicial layout and the conic backend's
// extended-precision factor. T is double or DoubleWord.
template <class T>
void ldl_solve_columns(int n, const int *lp, const int *li, const T *lx, const T *d, T *y);

}  // namespace qlx
