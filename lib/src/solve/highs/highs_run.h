// A run on HiGHS: the engine-neutral run state (run.h) beside the HiGHS
// instance that solves it, and what the HiGHS adapter's parts share: the
// callback that turns HiGHS's events into the run's (highs_callbacks.cpp)
// and our parameters as HiGHS options (highs_params.cpp).
#pragma once

#include "solve/libs/highs_instance.h"
#include "solve/run/run.h"

namespace qlx {

struct HighsRun {
  // Helper instances given back during the run (completion of offered
  // solutions) are destroyed only after the main instance: destroying one
  // resets the thread's task scheduler. Members go in reverse order, so the
  // hold ends last.
  HighsHold hold;
  Run r;
  HighsPtr instance;
  void *h = nullptr;  // instance.get()
  // A QP's start (highs_adapter.cpp, qp_start): the stop status of its LP
  // (kHighsModelStatusNotset: none), the null space of its vertex (-1: not
  // known), and the largest null space the time limit allows (0: any).
  HighsInt qp_stop = kHighsModelStatusNotset;
  int null_space = -1, null_space_cap = 0;
  // A QP's answer proven by the answer check after its point was finished
  // on its face (highs_qp_slices.cpp), which the run reports as its
  // optimum; `proven` says whether there is one.
  Results finished;
  bool proven = false;
  // The QP solver's slices used the run's iteration budget without a proof
  // (highs_qp_slices.cpp): the QP goes on to the next engine.
  bool over_budget = false;
};

// Registered with Highs_setCallback with the Run as `user`.
void highs_callback(int type, const char *message, const HighsCallbackDataOut *out,
                    HighsCallbackDataIn *in, void *user);

// Sets HiGHS options of instance `h` from the model environment's
// parameters (for the root relaxation: silent, LP options); returns 0 or an
// error code with a text on the model.
int apply_params(Run &r, void *h, bool relaxation = false);

// The largest null space that HiGHS's QP solver may factorise in the time
// the run has left, with at most a small margin past TimeLimit (0: no
// limit). `in_slices`: the factorisation starts now, at a slice's start,
// and is the slice's only one, so where HiGHS went first for want of time
// on the conic engine (Run::next_beyond_limit) it may fill the time left
// (and a tenth of the limit at most); otherwise it may come at any later point of
// the solve, or is the start's, which the engines after HiGHS are spared:
// it must fit in the margin alone (highs_qp_slices.cpp).
int null_space_cap(const Run &r, bool in_slices);
// The QP solver's null space at a basis: the columns neither at an active
// bound nor fixed by an active row (a free column counts as free).
int null_space_of(const SolverModel &sm, const std::vector<HighsInt> &cols, const std::vector<HighsInt> &rows);

// Runs HiGHS's QP solver on hr.h in slices of its iterations, looking at
// the run's stop flag and TimeLimit between them (highs_qp_slices.cpp),
// within the instance's `qp_iteration_limit` and `time_limit` for the
// whole. Before each slice the null space of its start is compared with
// null_space_cap: one too large to factorise in the time left ends the run
// at its time limit, and the slice's `qp_nullspace_limit` is that cap.
// A slice after which the objective has not moved (the solver cycling
// through degenerate bases) has its point finished on its face, and where
// the check proves that optimal the run ends with it (hr.proven,
// `*status` kHighsModelStatusOptimal). Past an iteration budget in
// proportion to the model the point is finished once more and, unproven,
// the run ends in a solve error with hr.over_budget set (handed on).
// Returns the last Highs_run's result; `*status` is the run's model
// status (kHighsModelStatusInterrupt where the run was asked to stop). The
// slices before the last have their iterations added to the run's counts.
HighsInt run_qp_in_slices(HighsRun &hr, HighsInt *status);
// The share of its iteration budget that run_qp_in_slices gives a run (1
// by default; the test suite's qlx_test_qp_budget_share lowers it).
void set_qp_budget_share(double share);

// Keeps the solved instance with the results as their engine extras
// (highs_results.cpp) when it can answer for the model's own rows and
// columns: an LP solved to optimality with a valid basis, or found
// infeasible or unbounded with InfUnbdInfo 1. Takes the instance out of `hr`.
void keep_highs_extras(HighsRun &hr, Results &res, int status);
// Whether the instance's solution is the barrier's own (no crossover).
bool highs_barrier_x(void *h);

}  // namespace qlx
