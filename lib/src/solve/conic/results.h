// What the conic engine keeps beyond values and duals (conic/results.cpp).
#pragma once

#include "solve/conic/program.h"
#include "solve/run/state.h"

namespace qlx {

struct Run;

// With InfUnbdInfo 1, keeps the certificate of an infeasible or unbounded
// model (`ans` of the program `cp` made from the run's model by `map`) with
// the results, in the model's own rows and columns, for FarkasDual,
// FarkasProof and UnbdRay (solve/results/extras.cpp checks them there). `moved`:
// the quadratic rows were moved inward for the program (then its
// multipliers say nothing about the rows as they are, and no Farkas
// certificate is kept).
void keep_conic_extras(const Run &r, const ConeProgram &cp, const ConeMap &map, const ConicAnswer &ans, bool moved,
                       Results &res, int status);

}  // namespace qlx
