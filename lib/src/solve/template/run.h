// A run on the template engine: the engine-neutral run state (run/run.h)
// beside what its solver gave, and what the adapter's parts share: our
// parameters as the solver's options (params.cpp), the solver's lines into
// the run's log (callbacks.cpp) and its answer read into the results
// (results.cpp). The adapter (adapter.cpp) runs them in that order.
//
// The template is the engine a new one is copied from (ENGINES.md, "Adding
// an engine"): a minimal but whole engine, run only where a test asks for
// it (its row in engine.cpp is test-only: no rule names it, and the
// library's list of engines leaves it out).
#pragma once

#include "solve/run/run.h"
#include "solve/template/solver.h"

namespace qlx::tmpl {

struct TemplateRun {
  Run r;
  BoundsAnswer answer;  // the solver's
};

// ---- params.cpp ---------------------------------------------------------------------

// The solver's options from the run's parameters (FeasibilityTol, tightened
// where the driver asks the engine again), with the run's message handler.
BoundsOptions solver_options(TemplateRun &tr);

// ---- callbacks.cpp ------------------------------------------------------------------

// The solver's message callback: its lines into the run's log (and MESSAGE
// callbacks) with OutputFlag 1. `data` is the TemplateRun.
void on_message(const char *line, void *data);

// ---- results.cpp --------------------------------------------------------------------

// The solver's answer as the run's results and the model's status: an
// optimum with its point, reduced costs and bound; a ray of an unbounded
// model (UnbdRay with InfUnbdInfo 1); infeasible bounds.
void read_results(TemplateRun &tr, Results &res);

}  // namespace qlx::tmpl
