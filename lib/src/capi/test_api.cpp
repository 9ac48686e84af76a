// Entry points for the test suite only, declared in no public header and
// reached through ctypes: which engine's answer a model's results hold, how
// many updates a model has done, how many runs went on with a kept HiGHS
// instance, the share of HiGHS's QP iteration budget
// a run gets, Ipopt's counted work and set-up estimate, and hiding a package's solver library from
// this process's look-ups, so that a test runs a model on the engine that
// takes it where that package is missing (the look-ups are otherwise made
// once per process).
#include <algorithm>
#include <iterator>
#include <memory>

#include "capi/common.h"
#include "solve/engine.h"
#include "loader/library.h"
#include "solve/highs/highs_run.h"

using namespace qlx;

extern "C" {

// The name of the engine whose answer the model's results hold ("HiGHS",
// "QOCO", "Ipopt", "SCIP"); "" when no engine ran or the handle is not a
// live model.
QLX_API const char *qlx_test_engine(QLXmodel *model) {
  Model *m = live_model(model);
  if (!m) return "";
  std::shared_ptr<SolveState> st = find_solve_state(m);
  return st && st->res.engine ? st->res.engine : "";
}

// How many updates the model has done (an update with nothing to apply
// counts none); -1 when the handle is not a live model.
QLX_API long long qlx_test_update_count(QLXmodel *model) {
  Model *m = live_model(model);
  return m ? static_cast<long long>(m->updates) : -1;
}

// Hides (hidden 1) or shows again (0) the solver library of `package`, a
// package's name on the index ("qoco", "pyscipopt"). Every engine's library
// is looked up first, so that what this process found stays as it was
// while a test also hides the package from the processes it starts (by the
// package's variable, which a process reads at its one look-up). Returns 0,
// or QLX_ERROR_INVALID_ARGUMENT for a null name.
QLX_API int qlx_test_hide_library(const char *package, int hidden) {
  if (!package) return QLX_ERROR_INVALID_ARGUMENT;
  try {
    look_up_engines();
    hide_wheel(package, hidden != 0);
  } catch (...) {
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// How many runs of this process passed HiGHS only what changed since the
// model's last run, on the instance that run kept.
QLX_API long long qlx_test_highs_warm_loads() { return highs_warm_loads(); }

// Sets the share (0 to 1) of HiGHS's QP iteration budget that a run gets
// (highs_qp_slices.cpp), so that a small model reaches it; 1 restores it.
// Returns 0, or QLX_ERROR_INVALID_ARGUMENT outside [0, 1].
QLX_API int qlx_test_qp_budget_share(double share) {
  if (!(share >= 0.0 && share <= 1.0)) return QLX_ERROR_INVALID_ARGUMENT;
  set_qp_budget_share(share);
  return 0;
}

// Ipopt's work on the model as the facts count it (NlpWork, facts.h) and
// the estimates made from it, under the model's TimeLimit (none without
// one): out[0..6] = the adapter's dense factorisations' pairs, the terms
// the interpreter sweeps for Hessians, the KKT factor's pairs and
// entries, the evaluated entries, the set-up's and an iteration's seconds.
// Returns 0, or an error code (the facts' own, or
// QLX_ERROR_INVALID_ARGUMENT for a handle that is not a live model).
QLX_API int qlx_test_nlp_work(QLXmodel *model, double *out) {
  Model *m = live_model(model);
  if (!m || !out) return QLX_ERROR_INVALID_ARGUMENT;
  try {
    ModelFacts f;
    if (int rc = find_facts(m, f, [] { return false; })) return rc;
    const NlpWork &w = f.nlp_work;
    const double got[] = {w.build_pairs, w.sweep_terms,   w.kkt_pairs,           w.kkt_entries,
                          w.eval_entries, f.nlp_setup_seconds, f.nlp_iteration_seconds};
    std::copy(std::begin(got), std::end(got), out);
  } catch (...) {
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // extern "C"
