// The engine choice: one table of rules, tried in order; the first that
// holds names the engine and why. Continuous convex QPs and models with
// convex quadratic constraints go to the conic engine (Ipopt where it cannot
// be loaded), what HiGHS cannot take otherwise to SCIP's branch-and-bound,
// everything else (LP, MIP, and the exact MIP reformulations of SOS and
// general constraints) to HiGHS (ENGINES.md).
#include "solve/engine.h"

#include <algorithm>
#include <cmath>

#include "core/services.h"
#include "solve/run.h"

namespace qlx {
namespace {

// A continuous convex QP without quadratic constraints, convex at round-off
// level (not only within a raised PSDTol).
bool qp_candidate(const ModelFacts &f) {
  return !f.qcons && f.quad_obj && !f.integer && !f.nonconvex_obj && !f.native && !f.multi && !f.semi_inf &&
         f.obj_roundoff;
}

// What the interior-point engine takes: continuous variables only, convex
// quadratic constraints, a linear or convex quadratic objective, a single
// objective, nothing kept native. These facts are checked before the
// convexity of the constraints, which costs a factorisation each.
bool nlp_candidate(const ModelFacts &f) {
  return f.qcons && !f.integer && !f.nonconvex_obj && !f.native && !f.multi && !f.semi_inf;
}

// A rule: the engine, the one to hand the model on to when that engine
// proves nothing or its answer fails the check (itself: none), why, and
// when it holds.
struct Rule {
  Engine engine;
  Engine then;
  const char *why;
  bool (*holds)(const ModelFacts &);
};

const Rule kRules[] = {
    {Engine::Conic, Engine::Nlp, "a dense convex quadratic objective and continuous variables only",
     [](const ModelFacts &f) {
       std::string why;
       return qp_candidate(f) && f.dense_q && conic_available(why);
     }},
    {Engine::Conic, Engine::Highs, "a convex continuous quadratic objective",
     [](const ModelFacts &f) {
       std::string why;
       return qp_candidate(f) && conic_available(why);
     }},
    {Engine::Conic, Engine::Nlp, "convex quadratic constraints and continuous variables only",
     [](const ModelFacts &f) {
       std::string why;
       return nlp_candidate(f) && f.qcons_convex && conic_available(why);
     }},
    {Engine::Nlp, Engine::Scip, "convex quadratic constraints and continuous variables only",
     [](const ModelFacts &f) { return nlp_candidate(f) && f.qcons_convex; }},
    {Engine::Scip, Engine::Scip, "quadratic constraints", [](const ModelFacts &f) { return f.qcons; }},
    {Engine::Scip, Engine::Scip, "a quadratic objective with integer variables",
     [](const ModelFacts &f) { return f.quad_obj && f.integer; }},
    {Engine::Scip, Engine::Scip, "a non-convex quadratic objective (NonConvex 2)", [](const ModelFacts &f) { return f.nonconvex_obj; }},
    {Engine::Scip, Engine::Scip, "SOS, indicator, Max, Min, Abs or Norm constraints without a finite big-M",
     [](const ModelFacts &f) { return f.native; }},
    {Engine::Scip, Engine::Scip, "several objectives with a quadratic objective",
     [](const ModelFacts &f) { return f.multi && f.quad_obj; }},
    {Engine::Scip, Engine::Scip, "semi-continuous or semi-integer variables with an infinite bound",
     [](const ModelFacts &f) { return f.semi_inf; }},
    {Engine::Highs, Engine::Nlp, "a convex continuous quadratic objective",
     [](const ModelFacts &f) { return f.quad_obj && !f.integer && !f.multi; }},
    {Engine::Highs, Engine::Scip, "linear, mixed-integer linear or convex quadratic", [](const ModelFacts &) { return true; }},
};

bool always_available(std::string &) { return true; }

constexpr const char *kScipInstall = "SCIP from the pyscipopt package";

// The engines: a new one is a row here, its rules above and its adapter.
//  id, name, takes_semi, takes_native, gives_duals, proves_claims, needs_python, quiet_choice,
//  takes_factors, install, available, run
const EngineDef kEngines[] = {
    {Engine::Highs, "HiGHS", true, false, true, false, false, true, false, "HiGHS from the highsbox package",
     always_available, highs_optimize},
    {Engine::Scip, "SCIP", false, true, false, true, false, false, false, kScipInstall, scip_available,
     scip_optimize},
    {Engine::Nlp, "Ipopt", false, false, true, false, false, false, false, kScipInstall, scip_available,
     nlp_optimize},
    {Engine::Conic, "QOCO", false, false, true, true, true, false, true, "the qoco package", conic_available,
     conic_optimize},
};

}  // namespace

EngineChoice choose_engine(const ModelFacts &f) {
  for (const Rule &r : kRules)
    if (r.holds(f)) return {&engine_def(r.engine), r.why};
  return {&engine_def(Engine::Highs), ""};  // not reached: the last rule always holds
}

EngineChoice next_engine(const ModelFacts &f, const EngineDef &current) {
  // The first rule of `current` that holds names the next engine; where
  // none holds (an engine reached by a hand-on), its first rule.
  const Rule *rule = nullptr;
  for (const Rule &r : kRules)
    if (r.engine == current.id && (r.holds(f) || !rule)) {
      rule = &r;
      if (r.holds(f)) break;
    }
  if (!rule || rule->then == rule->engine) return {};
  const EngineDef &next = engine_def(rule->then);
  std::string why;
  if (!next.available(why)) return next_engine(f, next);
  return {&next, rule->why};
}

bool factors_wanted() {
  std::string why;
  for (const EngineDef &e : kEngines)
    if (e.takes_factors && e.available(why)) return true;
  return false;
}

const EngineDef &engine_def(Engine id) {
  for (const EngineDef &e : kEngines)
    if (e.id == id) return e;
  return kEngines[0];
}

}  // namespace qlx
