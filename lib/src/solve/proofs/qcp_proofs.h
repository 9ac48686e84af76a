// Proofs of infeasibility and unboundedness for continuous convex models
// with quadratic rows, checked on the model's own data by linear or convex
// quadratic programs that HiGHS solves. The interior-point adapter
// (ipopt/phase_one.cpp) finds the multipliers and points they start from.
#pragma once

#include <atomic>
#include <vector>

#include "solve/analysis/facts.h"
#include "solve/libs/solver_lp.h"
#include "solve/proofs/certificate.h"

namespace qlx {

// A quadratic row's part in a Lagrangian bound: its weight (>= 0), and,
// for a row taken by a linear function that is <= 0 wherever the row holds
// (a cone row's linearisation at a point), that function lin'x + at0.
struct RowTerm {
  double weight = 0.0;
  bool linear = false;
  std::vector<double> lin;
  double at0 = 0.0;
};

// The gradient of a'x + sum v x_i x_j (quadratic row c) at x, added to g
// times w.
void add_quadratic_gradient(const QConstr &c, const double *x, double w, std::vector<double> &g);

// The smallest value over the linear rows and bounds of sum_q weight_q *
// row_q(x), where row_q(x) is the quadratic row q oriented to <= 0
// (sign * (q(x) - rhs)) or its linear function: a convex QP (an LP when
// no weighted row is quadratic). Every point of the model has a value <=
// 0, so a smallest value above `margin` proves the model infeasible, as
// does an infeasible set of linear rows and bounds. Returns true for a
// proof, with the value (infinite for infeasible linear rows) in *bound.
// With `cert`, a proof is also written as a Farkas certificate (Certificate
// in certificate.h): the program's row duals as the linear rows'
// multipliers, and each weighted quadratic row's linearisation at the
// program's minimiser (a convex row lies above it, so it holds wherever
// the row does) as the row's inequality; the minimiser of the program is
// that of its linearised form too, so the certificate proves what the
// bound did. For linear rows without a point, HiGHS's dual ray. A value
// above 0 but not above `margin` proves nothing here (false), yet `cert`
// gets its certificate all the same: the model is infeasible by less than
// the margin, which a later engine's verdict may confirm.
bool lagrangian_bound_proves(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows,
                             double margin, double time_left, double *bound, Certificate *cert = nullptr);

// The cone forms of the model's quadratic rows as its facts recognised
// them (null for a row taken as a PSD quadratic), for recession_ray.
std::vector<const ConeForm *> cone_forms(const ModelFacts *facts, size_t nq);

// A recession ray of the model (recession_lp, is_recession_ray in
// qp_ray.h, with the quadratic rows' cone forms `cones`; where that LP
// finds none, cone_recession_ray): true with d filled when one is found
// and it passes the test on the data. Its LPs end at `time_left` and once
// `stop` (the run's stop flag, when given) is set, with no ray.
bool recession_ray(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                   double time_left, std::vector<double> &d, const std::atomic<int> *stop = nullptr);

}  // namespace qlx
