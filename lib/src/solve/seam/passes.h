// Several objectives solved pass by pass (passes.cpp): the objective of a
// pass, its result, and the engine's side of the passes, which an adapter
// implements to run them on its solver.
#pragma once

#include <vector>

#include "solve/run/run.h"

namespace qlx {

// The objective of one pass: a blend of objectives, objective 0's quadratic
// terms (v x_i x_j, weighted) included.
struct PassObjective {
  std::vector<double> cost;
  double offset = 0.0;
  std::vector<int> qi, qj;
  std::vector<double> qv;
  double value(const double *x) const;
};

struct PassResult {
  int status = QLX_LOADED;  // ours; OPTIMAL also for a pass the callback ended
  bool feasible = false;    // x holds the pass's solution
  std::vector<double> x;
};

// An engine's side of the passes of several objectives.
class PassEngine {
 public:
  virtual ~PassEngine() = default;
  // Solves with objective `obj` and the levels kept so far, from `start`
  // (the last pass's solution) when given; nonzero for a failure whose
  // text is on the model.
  virtual int solve(const PassObjective &obj, const std::vector<double> *start, PassResult &out) = 0;
  // Whether the lazy constraints keep the pass's solution.
  virtual bool kept(const std::vector<double> &x) = 0;
  // Keeps obj within `lim` (<= minimising, >= maximising) in later passes.
  virtual void keep_level(const PassObjective &obj, double lim) = 0;
  // Whether a pass ended in a solver error.
  virtual bool failed() const = 0;
  // Takes the parameters of the pass about to start (Run::params(): its
  // multi-objective environment's, else the model's) into the solver's
  // settings and the stops the library checks itself (Run::iteration_limit,
  // solution_limit, bestobjstop, bestbdstop), as the engine reads them at
  // the run's start. Nonzero for a setting the solver refused (text on the
  // model).
  virtual int use_params() = 0;
};

// Solves the run's model (several objectives) pass by pass with `engine`
// and stores the results in `res` and the model's status. Pass n (the
// n-th priority level, highest first) runs with the parameters of the
// model's multi-objective environment n where one was made, else with the
// model's own. The model's TimeLimit and WorkLimit cover the whole run;
// the limits of a pass's own environment bound that pass alone, counted
// from its start: a pass they end with a solution hands it on to the next
// pass as one that reached its optimum does, and the run's status is that
// limit's (the first such pass's) unless a later pass ends short itself.
int solve_levels(Run &r, Results &res, PassEngine &engine);

}  // namespace qlx
