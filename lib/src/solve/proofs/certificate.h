// Certificates of infeasibility and unboundedness that an engine's own
// proofs found (the conic engine's, the interior-point path's), kept with
// the results for FarkasDual, FarkasProof and UnbdRay. solve/results/extras.cpp
// checks each on the model before it is reported, so an engine keeps what
// its proof used, in the model's own rows and columns.
#pragma once

#include <vector>

#include "solve/run/state.h"

namespace qlx {

struct Run;

struct Certificate {
  // Infeasible: the linear rows' multipliers, with the signs of Pi when
  // minimising, and per quadratic row the linear inequality val'x <= rhs
  // that the row implies within the bounds (none: the linear rows alone).
  std::vector<double> y;
  std::vector<EngineExtras::Cut> cuts;
  // Unbounded: a recession ray along which the objective improves.
  std::vector<double> ray;
};

// With InfUnbdInfo 1, keeps `c` with the results of a run on the model's
// own rows and columns (a reformulated copy's certificate says nothing of
// the user's rows): as a Farkas certificate where status is INFEASIBLE, as
// a ray where it is UNBOUNDED.
void keep_certificate(const Run &r, Results &res, int status, Certificate c);

}  // namespace qlx
