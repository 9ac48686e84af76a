// Solving, as the layers above see it: the per-model solve state (results
// of the last run, the installed callback, the termination flag), optimize()
// and the attribute answers that the C shell and the attribute code use.
// Everything engine-specific stays inside solve/.
//
// What a run covers: LP, MIP (semi-continuous and semi-integer variables
// with bounds in [0, 1e5]) and convex QP, passed to HiGHS in one call;
// several linear objectives (priority levels, blending by weight); lazy
// constraints by restarts; user cuts and lazy constraints at the root node,
// whose LP relaxation the library solves itself (MIPNODE); offered solutions
// completed and checked by the library; the incumbents found as the pool.
// SOS constraints, general constraints and piecewise-linear objective terms
// are solved through a reformulated copy of the model (solve/analysis/reform.h,
// REFORM.md): exact MIP formulations with big-Ms from the variables'
// intervals, function constraints, Norm 0 and Norm 2 approximated by
// pieces (logged with their error); its auxiliary columns and rows never
// reach results, callbacks or attributes. Continuous models with convex
// quadratic constraints go to Ipopt (with duals when QCPDual is 1); other
// quadratic constraints, MIQP, non-convex quadratics (NonConvex 2) and SOS
// or indicators without a finite big-M go to SCIP (engine.h, ENGINES.md). Refused with
// QLX_ERROR_NOT_SUPPORTED: a Max, Min, Abs or Norm
// constraint whose big-M needs a bound the model does not give. Not
// produced:
// MIPNODE below the root, PRESOLVE and IIS where codes, PStart/DStart as
// anything but a starting basis, a solution pool beyond the incumbents met
// on the way (PoolSearchMode is not honoured), the concurrent
// environments' settings (no concurrent solves are run; the passes of
// several objectives run with their multi-objective environments'
// parameters, seam/passes.h). A multi-scenario model is solved as its base
// model followed by each scenario's single-scenario model (scenarios.cpp).
#pragma once

#include "solve/results/results.h"
#include "solve/run/state.h"

namespace qlx {

// Solves the model; 0 or an error code with a text on the model.
int optimize(Model *m);

}  // namespace qlx
