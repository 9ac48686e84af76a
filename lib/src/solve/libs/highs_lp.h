// The solver's copy of a model in HiGHS's terms: the column kinds as its
// integrality codes, and the copy passed to an instance in one call.
#pragma once

#include <vector>

#include "solve/libs/highs_api.h"
#include "solve/libs/solver_lp.h"

static_assert(sizeof(HighsInt) == sizeof(int), "index arrays are passed to HiGHS as they are");

namespace qlx {

// HiGHS's integrality code of each column; empty for a continuous model.
std::vector<HighsInt> highs_integrality(const SolverLp &lp);

// Highs_passModel with lp's matrix, costs and rows, the column bounds
// clo/cup (lp's own when null), the Hessian of `q` when given and it has
// one, and the integrality when `integers`. Returns HiGHS's status.
HighsInt pass_highs_model(void *h, const SolverLp &lp, const SolverModel *q = nullptr, bool integers = true,
                          const double *clo = nullptr, const double *cup = nullptr);

}  // namespace qlx
