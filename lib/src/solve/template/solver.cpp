// The template engine's solver (solver.h): one pass over the columns.
#include "solve/template/solver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qlx::tmpl {

BoundsAnswer solve_bounds_lp(const BoundsLp &lp, const BoundsOptions &opt) {
  BoundsAnswer a;
  auto say = [&](const char *line) {
    if (opt.message) opt.message(line, opt.data);
  };
  // A column whose bounds cross, or whose lower bound is +inf (upper -inf),
  // has no value.
  for (int j = 0; j < lp.n; ++j)
    if (lp.lo[j] > lp.hi[j] + opt.feastol || lp.lo[j] == INFINITY || lp.hi[j] == -INFINITY) {
      a.status = BoundsStatus::Infeasible;
      a.infeasible = j;
      say("Bounds solver: the bounds of a column cross\n");
      return a;
    }
  a.x.assign(static_cast<size_t>(lp.n), 0.0);
  a.rc.assign(lp.cost, lp.cost + lp.n);
  a.obj = lp.offset;
  for (int j = 0; j < lp.n; ++j) {
    // The direction that improves the objective: down for a positive cost
    // when minimising, up when maximising.
    double c = lp.sense * lp.cost[j];
    double to = c > 0.0 ? lp.lo[j] : c < 0.0 ? lp.hi[j] : std::clamp(0.0, lp.lo[j], std::max(lp.lo[j], lp.hi[j]));
    if (std::isinf(to)) {
      a.status = BoundsStatus::Unbounded;
      a.ray.assign(static_cast<size_t>(lp.n), 0.0);
      a.ray[j] = c > 0.0 ? -1.0 : 1.0;
      a.x.clear();
      a.rc.clear();
      say("Bounds solver: the objective improves without end\n");
      return a;
    }
    a.x[j] = to;
    a.obj += lp.cost[j] * to;
  }
  char line[80];
  std::snprintf(line, sizeof line, "Bounds solver: optimal, objective %.10g\n", a.obj);
  say(line);
  return a;
}

}  // namespace qlx::tmpl
