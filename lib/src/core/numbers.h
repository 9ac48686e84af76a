// Values with a meaning of their own. Infinity is QLX_INFINITY (1e100): a
// bound, right-hand side, limit, penalty or start value at or beyond +-kInf
// is infinite wherever the library reads one, and the library stores it as
// exactly +-kInf. The tests below are that rule; nothing else in the
// library compares against 1e100. NaN is neither finite nor infinite.
#pragma once

#include <cmath>
#include <cstring>

#include "divozovuz100.h"

namespace qlx {

constexpr double kInf = QLX_INFINITY;
constexpr double kUndef = QLX_UNDEFINED;  // "not given" (starts, hints, scenario values)

constexpr bool is_pos_inf(double v) { return v >= kInf; }
constexpr bool is_neg_inf(double v) { return v <= -kInf; }
constexpr bool is_inf(double v) { return is_pos_inf(v) || is_neg_inf(v); }
// Strictly inside (-kInf, kInf); false for NaN.
constexpr bool is_finite(double v) { return v > -kInf && v < kInf; }

// Infinite values become exactly +-kInf (the host's inf included); others,
// NaN among them, pass unchanged.
constexpr double clamp_inf(double v) { return is_pos_inf(v) ? kInf : is_neg_inf(v) ? -kInf : v; }

// Our infinities as IEEE ones, the form HiGHS takes; clamp_inf goes back.
inline double to_ieee_inf(double v) {
  return is_pos_inf(v) ? INFINITY : is_neg_inf(v) ? -INFINITY : v;
}

// The same double to the bit (-0 apart from +0, a NaN equal to itself):
// how a re-solve tells a value set again from one that changed.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace qlx
