// Sums whose terms are large and cancel: each product's rounding error taken
// exactly (fma) and the running sum's lost low-order parts kept (Neumaier),
// so that the result is that of the exact sum to about its own last bits,
// whatever the size of the terms. `terms` keeps the sum of the terms'
// magnitudes: what is left of the result's rounding is a few units in the
// last place of it, the scale a proof's margin is measured against.
#pragma once

#include <cmath>

namespace qlx {

class ExactSum {
 public:
  explicit ExactSum(double start = 0.0) { add(start); }
  void add(double t) {
    const double u = sum_ + t;
    lost_ += std::fabs(sum_) >= std::fabs(t) ? (sum_ - u) + t : (t - u) + sum_;
    sum_ = u;
    terms_ += std::fabs(t);
  }
  // a * b, its rounding error included.
  void add_product(double a, double b) {
    const double p = a * b;
    add(p);
    const double e = std::fma(a, b, -p);
    sum_lost(e);
  }
  // v * a * b: a * b split exactly into p + e, then v * p (its error
  // included) and v * e, which is below the last bits of the rest.
  void add_product(double v, double a, double b) {
    const double p = a * b;
    add_product(v, p);
    sum_lost(v * std::fma(a, b, -p));
  }
  // v times the sum `o` (both its parts), counted as the one term v * o.
  void add_product(double v, const ExactSum &o) {
    add_product(v, o.sum_);
    sum_lost(v * o.lost_);
  }
  void add(const ExactSum &o) {
    add(o.sum_);
    sum_lost(o.lost_);
    terms_ += o.terms_ - std::fabs(o.sum_);
  }
  double value() const { return sum_ + lost_; }
  double terms() const { return terms_; }

 private:
  // A low-order part, added without counting it among the terms.
  void sum_lost(double e) {
    const double t = terms_;
    add(e);
    terms_ = t;
  }
  double sum_ = 0.0, lost_ = 0.0, terms_ = 0.0;
};

}  // namespace qlx
