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
// 0, so a smallest value above `margin` would prove the model infeasible,
// as would an infeasible set of linear rows and bounds. The value HiGHS
// reports is not taken for that bound: the proof is a Farkas certificate
// (Certificate in certificate.h) that holds on the model's data
// (farkas_holds): the program's row duals as the linear rows' multipliers,
// and each weighted quadratic row's linearisation at the program's
// minimiser (a convex row lies above it, so it holds wherever the row
// does) as the row's inequality; for linear rows without a point, HiGHS's
// dual ray. Returns true for a proof (a reported value above `margin` and
// a certificate that holds), with the value (infinite for infeasible
// linear rows) in *bound, and the certificate in `cert` when given. A
// value above 0 but not above `margin` proves nothing here (false), yet
// `cert` gets its certificate all the same: the model is infeasible by
// less than the margin, which a later engine's verdict may confirm.
bool lagrangian_bound_proves(const Store &s, const SolverModel &sm, const std::vector<RowTerm> &rows,
                             double margin, double time_left, double *bound, Certificate *cert = nullptr);

// A Farkas certificate of the continuous convex model `s` found by cutting
// planes: the linear rows and bounds with each quadratic row's
// linearisations (cuts that every point of the row meets) at the points of
// the relaxation min t over the cuts relaxed by t, round after round, until
// its optimum is above 0; then the certificate LP of the linear rows and
// the cuts gives y and, per quadratic row, its cuts' scaled sum as the
// row's inequality (Certificate). False where the relaxation's point meets
// every row, after `time_left`, 200 rounds or 4e6 entries in its LP, or
// once `stop` is set.
// `cones`: the rows' cone forms (cone_forms), whose cuts are those of the
// cone's convex function, of degree 1.
bool cutting_plane_certificate(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                               double time_left, Certificate &cert, const std::atomic<int> *stop = nullptr);

// Whether the continuous convex model `s` (linear objective) is unbounded
// along a curve from its point x0 where no ray shows it (min -x subject to
// x^2 <= y): x(t) = x0 + t d + t^2 e, with e a direction of the rows and
// bounds that every quadratic row's gradient at x0 falls along and d one
// along which the objective falls (each found by an LP), scaled so that
// curve_holds proves it. False where none is found within `time_left`.
bool curve_proves_unbounded(const Store &s, const SolverModel &sm, const std::vector<const ConeForm *> &cones,
                            const std::vector<double> &x0, double time_left);

// Whether x(t) = x0 + t d + t^2 e stays within every row, bound and
// quadratic row of the model for all t >= 0 while its linear objective
// improves without end, given that x0 is a point of the model: d and e
// keep each linear row's and bound's side, each quadratic row's value along
// the curve (a polynomial in t) has every coefficient but the constant at
// most 0, and sense * c'(t d + t^2 e) falls. Each sum is taken with
// compensation and judged against 1e-9 of the size of its terms.
bool curve_holds(const Store &s, const SolverLp &lp, const std::vector<double> &x0, std::vector<double> d,
                 std::vector<double> e);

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
