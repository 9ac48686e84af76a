// Work: the one measure of a run's effort. Every engine reports it (the
// `Work` attribute, the `work` of callback data) and WorkLimit is compared
// against it while the run goes on, through each engine's own progress
// hooks (HiGHS's interrupt callbacks, SCIP's event handler).
//
// It is counted, not timed: a work unit is a million simplex-iteration
// equivalents, where
//   - an LP iteration (simplex, or the active-set QP method) counts 1,
//   - a barrier (interior-point) iteration counts 10: it factors a matrix
//     where a simplex iteration updates a factorisation,
//   - a branch-and-bound node counts 100: its relaxation's re-solve,
//     propagation and bookkeeping beyond the LP iterations counted above.
// So the same run on the same model has the same Work on any machine and
// under any load, and a WorkLimit stops it at the same point every time.
// Presolve, cuts and heuristics that take no iterations or nodes are not
// counted.
#pragma once

namespace qlx {

struct Run;
struct Results;

// A run's effort in the counts that Work is made of.
struct Effort {
  double iters = 0.0;      // LP iterations (simplex, active-set QP)
  double bar_iters = 0.0;  // barrier iterations
  double nodes = 0.0;      // branch-and-bound nodes
};

// An engine's estimate of its time on a model, made by its cost model (its
// folder's cost.*, at rates scaled by the pace this process has measured)
// where a time limit makes it matter, for the plan (which
// engine goes first, which is started in the time left) and the engine
// itself; zeros where it is small or cannot be made.
struct EngineCost {
  double seconds = 0.0;            // the whole run
  double first_seconds = 0.0;      // before its first look at a stop or the clock
  double iteration_seconds = 0.0;  // an iteration
  bool beyond_limit = false;       // `seconds` exceeds the time limit
  // first_seconds and iteration_seconds at the cost model's fixed rates,
  // before this process's measured pace (run/time/pace.h) scaled them: what an
  // engine's measured steps are compared with.
  double rated_first = 0.0, rated_iteration = 0.0;
};

// The work units of `e`.
double work_units(const Effort &e);

// Sets res.work from the run's counters (IterCount, BarIterCount,
// NodeCount): how every engine reports Work at the end of a run.
void set_work(Results &res);

// The number of LP iterations (with nothing else counted) that `work`
// units allow: for engines whose only stop during a solve is an iteration
// limit of their own.
double iterations_for_work(double work);
// The same for barrier iterations (those that reach `work`): for the conic
// solver, whose calls can be capped only by their iteration limit.
double barrier_iterations_for_work(double work);

// Records `total`, the run's effort so far (earlier restarts and passes
// included), as what callbacks report as WORK from now on, and checks the
// limits that the library enforces itself against it: WorkLimit, and
// IterationLimit on engines without an LP iteration limit of their own
// (r.iteration_limit finite). The first limit reached becomes the run's
// stop status; true when the run is to stop for one of them.
bool note_effort(Run &r, const Effort &total);

}  // namespace qlx
