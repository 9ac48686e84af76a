// The conic engine's cost model: its time on a continuous convex QP,
// estimated from the factorisations of its KKT systems, where a time limit
// makes it matter (which engine goes first, and whether the engine is
// started in the time left).
#pragma once

#include "solve/analysis/facts.h"
#include "solve/run/work.h"

namespace qlx {

// The conic engine's estimate on a sparse continuous QP (no quadratic rows,
// a quadratic objective, nothing integer, one objective, a sparse Hessian)
// under a finite `time_limit`: `seconds` its whole run, `beyond_limit`
// whether that exceeds the limit (then HiGHS's QP solver goes first,
// engine.cpp), `first_seconds` its first iteration, a factorisation that no
// stop interrupts. Zeros elsewhere, or where it cannot be estimated.
EngineCost conic_cost(const Store &s, const ModelFacts &f, double time_limit);

}  // namespace qlx
