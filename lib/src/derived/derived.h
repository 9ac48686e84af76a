// Models derived from a model (relaxed, fixed, presolved, dual, feasibility,
// linearized, single-scenario), the feasibility relaxation in place, the IIS
// and the tuner. All of them work on copies of the store and solve through
// the solve core's optimize() on private models (store.h), so the user's model never
// sees a half-made state: either the whole result is installed or nothing.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solve/libs/solver_lp.h"
#include "store/store.h"

namespace qlx {

// What the last QLXcomputeIIS and QLXtunemodel left on a model. Kept on the
// model (Model::derived) and valid while the model has the element counts it
// had when they were computed.
struct DerivedState {
  bool have_iis = false;
  int iis_counts[KCOUNT] = {0, 0, 0, 0, 0};
  int iis_minimal = 0;
  std::vector<char> iis_lb, iis_ub, iis_constr, iis_sos, iis_qconstr, iis_genconstr;

  // Tuning: each result is a list of (parameter index, value) changes
  // relative to `tune_base`, the parameters as they were when tuning began.
  std::vector<std::vector<std::pair<int, double>>> tune_results;
  std::unique_ptr<ParamValues> tune_base;
};

DerivedState &derived_state(Model *m);

// Stores a failure text on the model and on its creating environment, when
// that still exists (callers of the derived-model functions read the latter).
int fail_both(Model *m, int code, const std::string &text);

// The transformations behind QLXrelaxmodel ... QLXsinglescenariomodel. Each
// returns 0 with *out a new model, or an error code (text on `m` and on its
// creating environment) with *out untouched.
int derive_relax(Model *m, Model **out);
int derive_fixed(Model *m, Model **out);
int derive_presolve(Model *m, Model **out);
int derive_dual(Model *m, Model **out);
int derive_feasibility(Model *m, Model **out);
int derive_linearize(Model *m, Model **out);
int derive_single_scenario(Model *m, Model **out);

// feasrelax.cpp
int feasrelax(Model *m, int type, int minrelax, const double *lbpen, const double *ubpen,
              const double *rhspen, double *feasobj);

// iis.cpp
int compute_iis(Model *m);
// Answers for the IIS attributes (IISMinimal, IISLB/UB, IISConstr, IISSOS,
// IISQConstr, IISGenConstr): whether `id` is one, its availability, values.
bool iis_attr(int id);
int iis_model_int(Model *m, int id, int *v);
int iis_elem_prepare(Model *m, int id);
int iis_elem_int(Model *m, int id, int pos);
// Called when solution information is discarded (QLXreset).
void derived_reset(Model *m);

// tune.cpp
int tune_model(Model *m);
int tune_result(Model *m, int i);
int tune_result_count(Model *m);

// The model's linear part with its matrix, for a HiGHS instance of the
// derived code (solve/libs/solver_lp.h), and its hand-over (no Hessian); false
// when HiGHS refuses it.
void build_lp(Model *m, SolverLp &lp);
bool pass_lp(void *highs, const SolverLp &lp);

}  // namespace qlx
