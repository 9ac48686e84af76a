// The driver's own entry points, between optimize() (driver.cpp) and the
// multi-scenario solve (scenarios.cpp).
#pragma once

#include "solve/run/state.h"

namespace qlx {

// Solves the committed model `m` through the engines its
// plan names (make_plan), leaving the results in st.res and m's status;
// callbacks see `user` (m itself, or the model whose scenario m is).
int solve_model(Model *m, SolveState &st, Model *user);
// Solves the base model and then every scenario of a
// multi-scenario model (run claimed, model updated).
int optimize_scenarios(Model *m, SolveState &st);

}  // namespace qlx
