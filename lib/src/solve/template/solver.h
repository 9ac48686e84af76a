// Stands in for the solver library a real engine loads (its API table in
// solve/libs/, e.g. libs/highs_api.h): a solver of continuous LPs whose
// only constraints are the columns' bounds, with the interface of such a
// library (its own problem, options, message callback and answer types).
// A copy of this folder for a new engine deletes these two files and calls
// its library instead.
#pragma once

#include <vector>

namespace qlx::tmpl {

// The problem: minimise (sense 1) or maximise (sense -1) offset + cost'x
// over lo <= x <= hi (n columns; infinite bounds are +-INFINITY).
struct BoundsLp {
  int n = 0;
  int sense = 1;
  const double *cost = nullptr;
  const double *lo = nullptr;
  const double *hi = nullptr;
  double offset = 0.0;
};

struct BoundsOptions {
  double feastol = 1e-6;  // how far a lower bound may exceed the upper one
  // Where the solver's lines go (null: nowhere), with `data` as given.
  void (*message)(const char *line, void *data) = nullptr;
  void *data = nullptr;
};

enum class BoundsStatus { Optimal, Infeasible, Unbounded };

struct BoundsAnswer {
  BoundsStatus status = BoundsStatus::Optimal;
  std::vector<double> x;    // Optimal: the point
  std::vector<double> rc;   // Optimal: the reduced costs (cost, there being no rows)
  double obj = 0.0;         // Optimal: the objective at x
  std::vector<double> ray;  // Unbounded: a direction along which the objective improves
  int infeasible = -1;      // Infeasible: a column whose bounds cross
};

// Each column at the bound its cost prefers (a column without cost at the
// point of its bounds nearest 0); unbounded where a cost points to an
// infinite bound, infeasible where a column has no value (its bounds
// cross by more than feastol).
BoundsAnswer solve_bounds_lp(const BoundsLp &lp, const BoundsOptions &opt);

}  // namespace qlx::tmpl
