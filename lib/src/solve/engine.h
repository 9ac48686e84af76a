// The engines and the choice among them (ENGINES.md has the rules): the
// driver's plan. The driver (driver.cpp) finds the model's facts, asks
// make_plan for the engines in order and runs their adapters
// (engine_call.h); each adapter holds one solver only. Adding an engine is
// a copy of the template engine's folder (template/), one value of Engine
// before Template, one row in kEngines (engine.cpp), its rule rows
// (ENGINES.md lists every file it touches).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "solve/analysis/facts.h"
#include "solve/seam/engine_call.h"

namespace qlx {

// The engines; kCount, last, is their number, which sizes every array kept
// per engine (kEngines must have a row for each value: engine.cpp checks).
// Template, the engine a new one is copied from (template/), is test-only
// (EngineDef::test_only).
enum class Engine { Highs, Scip, Nlp, Conic, Template, kCount };
constexpr int kEngineCount = static_cast<int>(Engine::kCount);

// One engine: its name for the log, what it takes and gives (the driver
// reads these, never the engine's id), what to install for it, whether it
// can run in this process (`why` says why not), and its adapter, which
// leaves the results in st.res and the model's status (nonzero: a failure
// whose text is on m).
struct EngineDef {
  Engine id;
  const char *name;
  // Takes semi-continuous and semi-integer columns with finite bounds in
  // its range as they are (others get a binary each: REFORM.md).
  bool takes_semi;
  // Takes SOS and indicator constraints as they are (those without a
  // finite big-M are kept so only for such an engine).
  bool takes_native;
  // Gives dual values of continuous models (Pi, RC; QCPi with QCPDual 1).
  bool gives_duals;
  // Proves its claims of infeasibility and unboundedness itself (a
  // certificate it checks, or a branch-and-bound search); another engine's
  // claim of unboundedness on a QP stands only with a ray the answer check
  // accepts (check.cpp), else the model goes on to the next engine.
  bool proves_claims;
  // Loads only inside a Python process (its library refers to the
  // interpreter's symbols).
  bool needs_python;
  // The default engine: a run on it logs no line naming the engine.
  bool quiet_choice;
  // Builds on the factors that prove quadratic rows convex (the facts keep
  // them where such an engine can run).
  bool takes_factors;
  // What the refusal of a model it cannot run names as missing.
  const char *install;
  bool (*available)(std::string &why);
  int (*run)(const EngineCall &call);
  // Its cost model (its folder's cost.*): the estimate of its time on the
  // model `s` with facts `f` under `time_limit` (null: none to speak of).
  // The plan reads it for the order, the driver does not hand a model on
  // to an engine whose first step (EngineCost::first_seconds, before its
  // first look at a stop or the clock) would overrun the time left, and the
  // engine gets its own (EngineCall::cost).
  EngineCost (*estimate)(const Store &s, const ModelFacts &f, double time_limit) = nullptr;
  // Run only where a test asks for it (force_engine): no rule names it, and
  // engine_table(), the library's list of its engines, leaves it out.
  bool test_only = false;
};

struct EngineChoice {
  const EngineDef *engine = nullptr;
  std::string why;  // the rule that chose it
  // For an engine whose choice is not logged by name (quiet_choice), the
  // line that says why the rule chose it where the rule has one.
  std::string note;
  // Its copy of the model has every semi column expressed with a binary:
  // the engine does not take them, or one before it in the plan did not
  // (along a plan the solver's copy only gains binaries). Otherwise only
  // those beyond the bounds the engine takes are.
  bool semi_all = false;
};

// Which engines can run in this process, asked of each engine when first
// needed and then kept for the solve: an engine's library is loaded only
// when a rule asks whether it can take the model or the model reaches it.
class EnginesHere {
 public:
  bool operator()(Engine e) const;

 private:
  mutable signed char known_[kEngineCount] = {};  // 0 unknown, 1 here, 2 not
};

// Asks every engine whether it can run here, which makes each one's one
// look-up of its library for the process (the test-only entries call it
// before they hide a package).
void look_up_engines();

// Whether an engine that takes the facts' factors can run here.
bool factors_wanted(const EnginesHere &here);

// A solve's plan, made once from the model's facts (with what the
// formulation of general elements keeps native and adds): the engine the first
// rule that holds names (which may not be able to run here: the model is
// then refused), and after it, in order, the engines each hands the model
// on to where it proves nothing or its answer fails the check (the one its
// rule names), each with the semi columns its copy of the model expresses.
// Whether a later engine can run here is asked only when the model reaches
// it, so that its library is opened only then; one that cannot is passed
// over. The driver makes every copy the plan names before the first engine
// runs.
struct SolvePlan {
  std::vector<EngineChoice> order;
  // Each engine's estimate (EngineDef::estimate; zeros for an engine
  // without one), made the first time it is asked for: a rule that weighs
  // it, or the driver as the model reaches the engine or the engine before
  // it. Most QPs the conic engine solves never ask for Ipopt's, whose
  // symbolic analysis of its KKT system took a third of a 20,000-column
  // QP's solve under a time limit. Within a StopScope the estimate may
  // throw RunStopped (it polls, run/time/stop_poll.h) and is then not made.
  const EngineCost &cost(Engine e) const;
  // The estimate of `e` taken as zeros (unknown) without being made: where
  // a stop came while it was being made.
  void skip_cost(Engine e) const;
  // The model, facts and time limit the estimates are made on (make_plan's;
  // they outlive the plan).
  const Store *store = nullptr;
  const ModelFacts *facts = nullptr;
  double time_limit = 0.0;

  // The first entry after `step` whose engine can run here, or null.
  const EngineChoice *after(size_t step, const EnginesHere &here) const {
    for (size_t s = step + 1; s < order.size(); ++s)
      if (here(order[s].engine->id)) return &order[s];
    return nullptr;
  }
  // Its position in the plan.
  size_t step_of(const EngineChoice *c) const { return static_cast<size_t>(c - order.data()); }

 private:
  mutable EngineCost costs_[kEngineCount] = {};
  mutable bool made_[kEngineCount] = {};
};
// The plan on the user's model `s` under `time_limit`; the estimates the
// rules weigh are made as they do (they may poll the run's stop,
// run/time/stop_poll.h), the others when the driver asks for them.
SolvePlan make_plan(const Store &s, const ModelFacts &f, double time_limit, const EnginesHere &here);

// The row of an engine in the table.
const EngineDef &engine_def(Engine id);

// The table's rows that users see (every engine but the test-only ones),
// in the order of Engine.
std::span<const EngineDef> engine_table();

// For the test suite: every model solved in this process goes to the engine
// named `name` alone (any row of the table, test-only ones included), or
// again by the rules where `name` is null. False for a name of no row.
bool force_engine(const char *name);

}  // namespace qlx
