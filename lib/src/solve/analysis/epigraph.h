// Epigraph rows that an interior-point engine's objective bears in place of
// the row: a convex row q(x) - beta t <= r (oriented to <=, beta > 0)
// whose column t is in no other row nor in the objective's quadratic part,
// has a cost c_t > 0 (minimising) and no upper bound, and a lower bound
// that q cannot reach (none, or at most -r / beta where q is a sum of
// squares). At an optimum such a t is (q(x) - r) / beta, so the engine
// minimises c_t (q(x) - r) / beta in its place, with t held at 0 and set
// after the solve to make the row tight, and the row's multiplier (of
// q(x) - beta t <= r, minimising) is c_t / beta. Written as a row, least
// squares (min t, r = A x - b, r'r <= t) took the conic solver 200
// iterations and Ipopt about twice the objective form's; the objective
// form takes as many as the user's own objective form.
#pragma once

#include <span>
#include <vector>

#include "store/store.h"

namespace qlx {

struct EpigraphRow {
  int col = -1;       // t; -1 where the row is not one
  double beta = 0.0;  // t's coefficient in the row oriented to <=, negated
  // The weight of the row's terms other than t in the objective (and the
  // row's multiplier, minimising): c_t / beta.
  double weight = 0.0;
};

// Per quadratic row of s, its epigraph column, where it is one. `cost`:
// the objective's linear costs in minimising signs; `is_cone`: per
// quadratic row, whether the engine takes it as a second-order cone (not
// one of these).
std::vector<EpigraphRow> find_epigraphs(const Store &s, std::span<const double> cost,
                                        const std::vector<char> &is_cone);

// t's value that makes epigraph row q tight at x (x[col] not read).
double epigraph_value(const QConstr &q, int col, const double *x);

}  // namespace qlx
