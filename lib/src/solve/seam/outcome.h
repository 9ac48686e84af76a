// The run's start and finish, shared by every adapter (outcome.cpp): the
// run filled from the driver's call, and its results checked on the model,
// finished where an answer falls short of a proof, and stored.
#pragma once

#include "solve/run/run.h"

namespace qlx {

struct EngineCall;
// Fills the run from the call: the models, thread and clock, the solver's
// copy without its matrix (fill_solver_lp; sm.mip and sm.multi set), the
// parameters (prm), the callback, the log, WorkLimit and the effort of
// earlier engines. With `from`, the copy is made from an earlier one where
// the store's value journal allows (refill_solver_lp).
void start_run(Run &r, const EngineCall &call, const SolverLpValues *from = nullptr);
// Ends the run: a trailing log fragment delivered, a status still
// INPROGRESS made NUMERIC, the results cut to the model's sizes, Runtime
// and Work set, and the results stored in the model's solve state.
void finish_run(Run &r, Results &res);
// Ends the run with `status` and no point (a stop, a limit that leaves an
// engine nothing to do): its counts are the engines' before this one, and
// `bar_iters` barrier iterations of this one.
void end_run_without_point(Run &r, int status, double bar_iters = 0.0);
// Leaves the point of an engine that hands the model on unproven (the
// conic solver's optimum whose duals fall short) in the run's results,
// SUBOPTIMAL, where it holds on the model as an OPTIMAL answer's must
// (point_holds): the driver keeps it should a stop end the engines after
// it before they find a better one. Otherwise only the log is delivered.
void leave_point_on_hand_on(Run &r, Results &res);
// Refuses a quadratic row's coefficient of 1e15 or more in
// absolute value (QLX_ERROR_INVALID_ARGUMENT, naming the row and its
// variables), which no engine of quadratic rows takes; 0 otherwise.
int check_quadratic_coefs(Model *m, const Store &s);

}  // namespace qlx
