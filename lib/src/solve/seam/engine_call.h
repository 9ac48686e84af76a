// The seam between the driver and the engines: what the driver hands an
// adapter (EngineCall), what an adapter tells it besides its results
// (EngineOutcome), and each engine's entry points, which the engine table
// (engine.cpp) names. An engine's folder defines its two; nothing below the
// driver calls them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "solve/analysis/facts.h"
#include "solve/analysis/reform.h"
#include "solve/proofs/certificate.h"
#include "solve/run/state.h"
#include "solve/run/work.h"

namespace qlx {

struct FitLp;
struct FinishLimits;

// Multipliers an engine left with the point it handed on (EngineCall::start),
// in the LP path's signs: Pi per row, RC per column, QCPi per quadratic row
// of the copy it solved, and the point they go with, so that they follow
// that point only.
struct StartDuals {
  std::vector<double> x, pi, rc, qcpi;
};

// What an adapter tells the driver besides its results: that it proved
// nothing and hands the model on to the next engine that takes it (with
// the effort spent so far), in place of results.
struct EngineOutcome {
  bool hand_on = false;
  Effort effort{};
  std::string why;  // for the log line naming the next engine (none: the adapter logged)
  // The cap on branch-and-bound nodes of the next engine, should the model
  // go on from this one (EngineCall::node_cap; 0: none).
  long long node_cap = 0;
  // Solves of this run that ended short of any tolerance, which an ask of
  // the same engine with tighter tolerances would only repeat (the engine's
  // own keys: the conic engine's row scales), handed back to that ask
  // (EngineCall::repeats).
  std::vector<double> repeats;
  // A certificate of infeasibility the engine found short of its own
  // proof's margin (empty: none), for the engine the model goes on to:
  // should that one prove the model infeasible, the certificate is its
  // answer's (EngineCall::farkas).
  Certificate farkas;
  // The engine solved a model other than the one it was given, and would
  // solve that one again with tighter tolerances (HiGHS on a QP whose
  // Hessian has entries it drops): an answer refused on the dual side
  // alone is not asked of it again.
  bool solves_other_model = false;
  // Multipliers at the point the engine left as it handed on (none: empty
  // x), for the next engine's start (EngineCall::start_duals).
  StartDuals start_duals;
};

// What the driver hands an adapter: the model, its solve state, the
// solver's copy `s` (the model's own store or its reformulated copy, whose
// natively kept SOS and indicators `info` lists), the model that callbacks
// see (`user`: m itself, or the model whose scenario m is) and when the run
// started (TimeLimit and Runtime count from there), and the effort already
// spent on the model by an engine that handed it on (`prior`: Ipopt's
// iterations before SCIP's fall-back), which counts towards Work and
// WorkLimit. Called with the run slot claimed and the model updated.
struct EngineCall {
  Model *m;
  SolveState &st;
  const Store &s;
  const ReformInfo &info;
  Model *user;
  std::chrono::steady_clock::time_point t0;
  Effort prior{};
  const ModelFacts *facts = nullptr;
  // Tolerances of the solve scaled by this (< 1 when the driver asks an
  // engine again for an answer its check rejected).
  double tighten = 1.0;
  EngineOutcome *outcome = nullptr;
  // A cap on branch-and-bound nodes that no user limit set (0: none); a run
  // that reaches it has proven nothing (SUBOPTIMAL with a solution, else
  // NUMERIC).
  long long node_cap = 0;
  // On an ask with tighter tolerances, what the engine's run before it
  // reported it would only repeat (EngineOutcome::repeats); else empty.
  std::vector<double> repeats;
  // A certificate of infeasibility an engine before this one found
  // (EngineOutcome::farkas), or null.
  const Certificate *farkas = nullptr;
  // A point an engine before this one left as it handed the model on, one
  // value per column of `s`, that holds on the model (null: none): where
  // the engine takes a start, it starts there.
  const std::vector<double> *start = nullptr;
  // The multipliers the engine that left `start` had there (null: none),
  // for an engine that starts from both.
  const StartDuals *start_duals = nullptr;
  // The engine's own estimate (null where it has no cost model), and
  // whether the engine the plan hands the model on to was estimated beyond
  // the time limit (this one went ahead of it for want of time).
  const EngineCost *cost = nullptr;
  bool next_beyond_limit = false;
  // The multiplier fit's linear program by the conic solver (Run::fit_lp),
  // for every engine's fit at its point; null: HiGHS alone.
  bool (*fit_lp)(const FitLp &lp, const FinishLimits &within, std::vector<double> &y) = nullptr;
};

// The engines' entry points: the adapter, and whether the engine can run in
// this process (`why` says why not).
int highs_optimize(const EngineCall &call);     // highs/adapter.cpp
int scip_optimize(const EngineCall &call);      // scip/adapter.cpp
int nlp_optimize(const EngineCall &call);       // ipopt/adapter.cpp
int conic_optimize(const EngineCall &call);     // conic/adapter.cpp
int template_optimize(const EngineCall &call);  // template/adapter.cpp: test-only
bool scip_available(std::string &why);          // scip_run/: SCIP's library, also Ipopt's
bool conic_available(std::string &why);         // conic/adapter.cpp: the qoco package
bool template_available(std::string &why);      // template/adapter.cpp: always
// The multiplier fit's linear program (finish/qcp_finish.h) by the conic
// solver, within `within`'s deadline and stop: false where the solver
// cannot be loaded or ends short of an optimum (conic/adapter.cpp).
bool conic_fit_lp(const FitLp &lp, const FinishLimits &within, std::vector<double> &y);

}  // namespace qlx
