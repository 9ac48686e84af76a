// Which engine solves a model (ENGINES.md has the rules), the refusals of
// non-convex parts that must be asked for with NonConvex 2, and the entry
// point of the second engine's adapter.
#pragma once

#include <string>

#include "solve/reform.h"
#include "solve/solve.h"

namespace qlx {

enum class Engine { Highs, Scip };

struct EngineChoice {
  Engine engine = Engine::Highs;
  std::string why;  // the rule that chose it
};

// With NonConvex other than 2, refuses a quadratic equality constraint
// (QLX_ERROR_QCP_EQUALITY_CONSTRAINT) and a non-convex objective or
// quadratic inequality (QLX_ERROR_Q_NOT_PSD), naming it. Sets
// *nonconvex_obj when the objective is non-convex (and allowed).
int check_nonconvex(Model *m, bool *nonconvex_obj);

// The engine for the solver's copy `s` of the model, made with native SOS
// and indicators kept as `info` lists them.
EngineChoice choose_engine(const Store &s, const ReformInfo &info, bool nonconvex_obj);

// Whether the second engine can be loaded; `why` says why not.
bool scip_available(std::string &why);

// Solves the solver's copy `s` (the model's own store or its reformulated
// copy, whose natively kept SOS and indicators `info` lists) with SCIP.
// Called by optimize with the run slot claimed and the model updated;
// callbacks see `user` (see solve_model in run.h).
int scip_optimize(Model *m, SolveState &st, const Store &s, const ReformInfo &info, Model *user);

}  // namespace qlx
