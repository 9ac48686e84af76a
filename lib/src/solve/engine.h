// The engines and the choice among them (ENGINES.md has the rules), the
// refusals of non-convex parts that must be asked for with NonConvex 2, and
// the entry points of the adapters. The driver (driver.cpp) updates and
// reformulates the model, asks choose_engine for a row of the engine table
// and runs that row's adapter; each adapter holds one solver only. Adding an
// engine is one row in kEngines (engine.cpp), its rule rows, and its adapter.
#pragma once

#include <chrono>
#include <string>

#include "solve/cone_row.h"
#include "solve/reform.h"
#include "solve/solve.h"
#include "solve/work.h"

namespace qlx {

enum class Engine { Highs, Scip, Nlp, Conic };

// A quadratic inequality in second-order cone form: oriented to <= (sign
// 1 for a <= row, -1 for >=), sign * (x'Qx) <= sign * rhs reads
// P(x) <= coef * x_i * x_j with coef > 0, x_i, x_j >= 0 in no other term,
// P positive semi-definite and no linear terms; i == j is the standard
// cone (P(x) <= coef t^2), i != j the rotated one.
struct ConeForm {
  double sign;
  int i, j;
  double coef;
};

// What the engine choice, the reformulation and the engines need to know
// about a model, found once per solve (find_facts) on the user's model and
// completed with what its reformulation added (add_reform_facts).
struct ModelFacts {
  bool qcons = false;         // quadratic constraints
  bool qcons_convex = false;  // ... each one proven convex (PSD or a cone); decided only
                              //     where an interior-point engine could take the model
  std::vector<char> qcon_is_cone;  // per quadratic row, when decided: a cone (form below)
  std::vector<ConeForm> qcon_cone;
  // per quadratic row, where the conic engine can take the model: the
  // factor that proved it convex (definite_factor, conic.h; of the cone's P
  // for a cone), which its cone program takes, where one did
  // (qcon_factored). Kept for this solve only.
  std::vector<char> qcon_factored;
  std::vector<std::vector<ConeRow>> qcon_factor;
  bool integer = false;       // integer, binary or semi columns (also the reformulation's)
  bool semi = false;          // semi-continuous or semi-integer columns
  bool semi_inf = false;      // ... some without a finite big-M
  bool quad_obj = false;      // a quadratic objective
  bool nonconvex_obj = false; // ... that is not convex (NonConvex 2)
  bool native = false;        // SOS or indicators kept native (no finite big-M)
  bool multi = false;         // several objectives
  bool dense_q = false;       // the objective's Hessian is dense (engine.cpp)
  bool obj_roundoff = false;  // the objective is convex within round-off (PSDTol at most 1e-6)
};

// What the driver hands an adapter: the model, its solve state, the
// solver's copy `s` (the model's own store or its reformulated copy, whose
// natively kept SOS and indicators `info` lists), the model that callbacks
// see (`user`: m itself, or the model whose scenario m is) and when the run
// started (TimeLimit and Runtime count from there), and the effort already
// spent on the model by an engine that handed it on (`prior`: Ipopt's
// iterations before SCIP's fall-back), which counts towards Work and
// WorkLimit. Called with the run slot claimed and the model updated.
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
};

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
};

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
  // What the refusal of a model it cannot run names as missing.
  const char *install;
  bool (*available)(std::string &why);
  int (*run)(const EngineCall &call);
};

struct EngineChoice {
  const EngineDef *engine = nullptr;
  std::string why;  // the rule that chose it
};

// The facts of the committed model m, its convexity decided once: with
// NonConvex other than 2, refuses a quadratic equality constraint
// (QLX_ERROR_QCP_EQUALITY_CONSTRAINT) and a non-convex objective or
// quadratic inequality (QLX_ERROR_Q_NOT_PSD), naming it; the rows' strict
// verdicts (a row too large to decide is not proven convex) and cone forms
// are found where an interior-point engine could take the model.
int find_facts(Model *m, ModelFacts &f);
// What the reformulation into `copy` adds: its kept native constraints and
// its integer columns.
void add_reform_facts(const Store &copy, const ReformInfo &info, ModelFacts &f);

// Whether quadratic constraint q is a cone (decided, not assumed).
bool cone_form(const Store &s, const QConstr &q, double psdtol, ConeForm *form);

// The engine for a model with facts f: the first rule of the table that
// holds.
EngineChoice choose_engine(const ModelFacts &f);
// The engine that takes the model on from `current` (the rule that chose
// current names it) and can run here; a null engine when there is none.
EngineChoice next_engine(const ModelFacts &f, const EngineDef &current);

// The row of an engine in the table.
const EngineDef &engine_def(Engine id);

// Whether the SCIP library (which also holds the interior-point solver) can
// be loaded; `why` says why not.
bool scip_available(std::string &why);

struct ScipApi;
// scip_adapter.cpp: makes SCIP's error printer, one for the whole process,
// ours (once): its lines go into the log of the run on the printing thread
// (console.h), to stderr only outside a run or during a user callback.
void route_scip_errors(const ScipApi *api);

// scip_adapter.cpp: refuses a quadratic row's coefficient of 1e15 or more
// in absolute value (QLX_ERROR_INVALID_ARGUMENT, naming the row and its
// variables), which no engine of quadratic rows takes; 0 otherwise.
int check_quadratic_coefs(Model *m, const Store &s);

struct Run;
// scip_adapter.cpp: the start both SCIP engines share. Loads the library
// (into `api`, its error lines routed as above) and fills the run from the
// call: the models, thread and clock, the callback, the log, WorkLimit and
// the effort of earlier engines. Returns 0, or the model's error when SCIP
// cannot be loaded.
int start_scip_run(Run &r, const EngineCall &call, const ScipApi *&api);
// scip_adapter.cpp: the error of a failed SCIP call (return code rc), in
// the model's terms with the right code; the call is named in the log only.
int scip_call_failed(Model *m, const char *call, int rc);

// The adapters.
int highs_optimize(const EngineCall &call);  // highs_adapter.cpp
int scip_optimize(const EngineCall &call);   // scip_adapter.cpp
int nlp_optimize(const EngineCall &call);    // nlp_adapter.cpp
int conic_optimize(const EngineCall &call);  // qoco_adapter.cpp

// Whether the conic solver (the qoco package) can be loaded; `why` says why not.
bool conic_available(std::string &why);

}  // namespace qlx
