// The engines and the choice among them (ENGINES.md has the rules): the
// driver's plan. The driver (driver.cpp) finds the model's facts, asks
// choose_engine for a row of the engine table and runs that row's adapter
// (engine_call.h); each adapter holds one solver only. Adding an engine is
// one row in kEngines (engine.cpp), its rule rows, and its folder.
#pragma once

#include <string>

#include "solve/engine_call.h"
#include "solve/facts.h"

namespace qlx {

enum class Engine { Highs, Scip, Nlp, Conic };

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
};

struct EngineChoice {
  const EngineDef *engine = nullptr;
  std::string why;  // the rule that chose it
};

// The engine for a model with facts f: the first rule of the table that
// holds.
EngineChoice choose_engine(const ModelFacts &f);
// The engine that takes the model on from `current` (the rule that chose
// current names it) and can run here; a null engine when there is none.
EngineChoice next_engine(const ModelFacts &f, const EngineDef &current);

// Whether an engine that takes the facts' factors can run here.
bool factors_wanted();

// The row of an engine in the table.
const EngineDef &engine_def(Engine id);

}  // namespace qlx
