// Certificates of infeasibility and unboundedness that an engine's own
// proofs found (the conic engine's, the interior-point path's), kept with
// the results for FarkasDual, FarkasProof and UnbdRay. solve/results/extras.cpp
// checks each on the model before it is reported, so an engine keeps what
// its proof used, in the model's own rows and columns.
#pragma once

#include <atomic>
#include <vector>

#include "solve/analysis/facts.h"
#include "solve/libs/solver_lp.h"
#include "solve/run/state.h"

namespace qlx {

struct Run;

struct Certificate {
  // Infeasible: the linear rows' multipliers, with the signs of Pi when
  // minimising, and per quadratic row the linear inequality val'x <= rhs
  // that the row implies within the bounds (none: the linear rows alone).
  std::vector<double> y;
  std::vector<EngineExtras::Cut> cuts;
  // Unbounded: a recession ray along which the objective improves, and the
  // quadratic rows whose set is a cone (ray_meets_definition).
  std::vector<double> ray;
  std::vector<char> cone_rows;
};

// FarkasProof of row multipliers y and the quadratic rows' inequalities
// c_k'x <= d_k (`cuts`, none: the linear rows alone) on the model `s` as
// written (`lp`, fill_solver_lp's): y'b - sum_k d_k - max over the bounds
// of (y'A - sum_k c_k')x, where b is the side of each row that y's sign
// picks. On a row that is an ellipsoid, d_k is the cut's maximum over it;
// on a semidefinite row (a cylinder: it bounds Fx, P = F'F), the cut and
// what the combination leaves on the row's free columns are taken together
// at their maximum over the row's set, finite where that sum lies in P's
// range. -inf where a multiplier of more than rounding stands on an
// infinite side, where the combination points along an infinite bound by
// more than rounding of the terms it sums there (but on a cylinder's
// columns), where it leaves on a cylinder a part off P's range beyond
// that rounding, where what rounding leaves on a free column is neither
// taken over an ellipsoid's range, nor a cylinder's, nor on a column of
// linear rows alone (there counted as 0), or where the value is not above
// 1e-9 of the size of its terms: each sum is taken with compensation
// (ExactSum), so that no cancellation of large terms makes the proof. A
// multiplier within rounding of 0 on an infinite side is made 0 in y.
double farkas_proof(const Store &s, const SolverLp &lp, std::vector<double> &y,
                    const std::vector<EngineExtras::Cut> &cuts);

// Whether y (or, without quadratic rows' inequalities, -y, which is then
// left in y) with `cuts` proves the model infeasible: farkas_proof above 0.
bool farkas_holds(const Store &s, const SolverLp &lp, std::vector<double> &y,
                  const std::vector<EngineExtras::Cut> &cuts);

// Whether `c`'s multipliers and inequalities, found on the run's model
// with its own rows and columns, prove it has no point (farkas_holds on
// the model as written), whatever InfUnbdInfo.
bool certificate_proves_infeasible(const Run &r, const Certificate &c);

// With InfUnbdInfo 1, keeps `c` with the results of a run on the model's
// own rows and columns (a reformulated copy's certificate says nothing of
// the user's rows): as a Farkas certificate where status is INFEASIBLE, as
// a ray where it is UNBOUNDED.
// A ray is kept only where it meets its definition on the model
// (ray_meets_definition), scaled and cleaned as that check leaves it.
void keep_certificate(const Run &r, Results &res, int status, Certificate c);

// With InfUnbdInfo 1, the certificate of an INFEASIBLE or UNBOUNDED run of
// the continuous convex model m (`facts` its facts) with quadratic rows or
// a quadratic objective, where the engine left none that meets its
// definition (farkas_proof, ray_meets_definition): the library's own, found
// on the model as written within `seconds` and until `stop` is set: a
// Farkas certificate by cutting planes (cutting_plane_certificate), a ray
// by the recession programs (recession_ray, qcp_proofs.h). An unbounded
// model where they find no ray gets res.no_ray, which says why UnbdRay is
// not given. An LP's certificates are the engine's (HiGHS has one for each
// such verdict).
void complete_certificates(Model *m, const ModelFacts &facts, Results &res, double seconds,
                           const std::atomic<int> *stop);

}  // namespace qlx
