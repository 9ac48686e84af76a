// A QP's claim of unboundedness shown by our own means: a ray and a
// feasible point, each found by an LP on HiGHS (qp_ray.cpp). The answer
// check asks for them when the engine that made the claim gave no ray.
#pragma once

#include <vector>

#include "solve/solver_lp.h"
#include "store/store.h"

namespace qlx {

// For the continuous QP `s` (its columns and rows as in `sm`, objective
// Hessian from the store): a direction d with Hd = 0, each row's a'd and
// each column's d_j of the sign its finite sides allow and sense * c'd < 0
// (`ray`, scaled to |d|_inf = 1), and a point within the rows and bounds
// (`point`). Each is empty when its LP found none within `seconds`.
void find_qp_ray(const Store &s, const SolverModel &sm, double seconds, std::vector<double> &ray,
                 std::vector<double> &point);

}  // namespace qlx
