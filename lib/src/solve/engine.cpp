// The engine choice: one table of rules, tried in order; the first that
// holds names the engine and why. Continuous convex QPs and models with
// convex quadratic constraints go to the conic engine (Ipopt where it cannot
// be loaded), what HiGHS cannot take otherwise to SCIP's branch-and-bound,
// everything else (LP, MIP, and the exact MIP reformulations of SOS and
// general constraints) to HiGHS (ENGINES.md).
#include "solve/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "core/services.h"
#include "solve/conic/cost.h"
#include "solve/ipopt/cost.h"
#include "solve/run/run.h"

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
  bool (*holds)(const ModelFacts &, const SolvePlan &, const EnginesHere &);
  // The log line of a choice that is not logged by name (an engine with
  // quiet_choice); null for none.
  std::string (*note)(const SolvePlan &) = nullptr;
};

std::string conic_slow_note(const SolvePlan &p) {
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.0f", p.cost(Engine::Conic).seconds);
  return "Solving with HiGHS first: the conic engine's factorisations would take about " + std::string(secs) +
         " s, beyond the time limit\n";
}

constexpr Rule kRules[] = {
    {Engine::Conic, Engine::Nlp, "a dense convex quadratic objective and continuous variables only",
     [](const ModelFacts &f, const SolvePlan &p, const EnginesHere &here) {
       return qp_candidate(f) && f.dense_q && here(Engine::Conic);
     }},
    // Where the conic engine's factorisations would take it beyond the time
    // limit (conic/cost.cpp), the active-set solver, whose work grows with the
    // null space instead, goes first, and the conic engine follows.
    {Engine::Highs, Engine::Conic,
     "a convex continuous quadratic objective, and a time limit shorter than the conic engine's estimated time",
     [](const ModelFacts &f, const SolvePlan &p, const EnginesHere &here) {
       return qp_candidate(f) && p.cost(Engine::Conic).beyond_limit && here(Engine::Conic);
     },
     conic_slow_note},
    {Engine::Conic, Engine::Highs, "a convex continuous quadratic objective",
     [](const ModelFacts &f, const SolvePlan &p, const EnginesHere &here) {
       return qp_candidate(f) && !p.cost(Engine::Conic).beyond_limit && here(Engine::Conic);
     }},
    {Engine::Conic, Engine::Nlp, "convex quadratic constraints and continuous variables only",
     [](const ModelFacts &f, const SolvePlan &p, const EnginesHere &here) {
       return nlp_candidate(f) && f.qcons_convex && here(Engine::Conic);
     }},
    {Engine::Nlp, Engine::Scip, "convex quadratic constraints and continuous variables only",
     [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return nlp_candidate(f) && f.qcons_convex; }},
    {Engine::Scip, Engine::Scip, "quadratic constraints", [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return f.qcons; }},
    {Engine::Scip, Engine::Scip, "a quadratic objective with integer variables",
     [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return f.quad_obj && f.integer; }},
    {Engine::Scip, Engine::Scip, "a non-convex quadratic objective (NonConvex 2)", [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return f.nonconvex_obj; }},
    {Engine::Scip, Engine::Scip, "SOS, indicator, Max, Min, Abs or Norm constraints without a finite big-M",
     [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return f.native; }},
    {Engine::Scip, Engine::Scip, "several objectives with a quadratic objective",
     [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return f.multi && f.quad_obj; }},
    {Engine::Scip, Engine::Scip, "semi-continuous or semi-integer variables with an infinite bound",
     [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return f.semi_inf; }},
    {Engine::Highs, Engine::Nlp, "a convex continuous quadratic objective",
     [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return f.quad_obj && !f.integer && !f.multi; }},
    {Engine::Highs, Engine::Scip, "linear, mixed-integer linear or convex quadratic", [](const ModelFacts &, const SolvePlan &, const EnginesHere &) { return true; }},
    // Never a first choice (the rule above always holds): where Ipopt takes
    // a continuous convex QP on from HiGHS or the conic engine, no engine
    // follows it. SCIP's search on such a QP adds no proof that the face's
    // finish and the answer check do not give, and on a dense one with a
    // flat optimal face (700 columns, a Hessian of rank 50) it did not end
    // in 17 minutes; an answer nothing proves ends SUBOPTIMAL.
    {Engine::Nlp, Engine::Nlp, "a convex continuous quadratic objective",
     [](const ModelFacts &f, const SolvePlan &, const EnginesHere &) { return qp_candidate(f); }},
};

bool always_available(std::string &) { return true; }

constexpr const char *kScipInstall = "SCIP from the pyscipopt package";

// The engines: a new one is a row here, its rules above and its adapter.
//  id, name, takes_semi, takes_native, gives_duals, proves_claims, needs_python, quiet_choice,
//  takes_factors, install, available, run, estimate, test_only
constexpr EngineDef kEngines[] = {
    {Engine::Highs, "HiGHS", true, false, true, false, false, true, false, "the HiGHS library installed with this one",
     always_available, highs_optimize},
    {Engine::Scip, "SCIP", false, true, false, true, false, false, false, kScipInstall, scip_available,
     scip_optimize},
    {Engine::Nlp, "Ipopt", false, false, true, false, false, false, false, kScipInstall, scip_available,
     nlp_optimize, nlp_cost},
    {Engine::Conic, "QOCO", false, false, true, true, true, false, true, "the qoco package", conic_available,
     conic_optimize, conic_cost},
    // The engine a new one is copied from (template/, ENGINES.md): for
    // tests only.
    {Engine::Template, "Template", false, false, true, false, false, true, false, "nothing", template_available,
     template_optimize, nullptr, true},
};

// One row per engine, in the order of Engine: EnginesHere and engine_def
// index by the value.
constexpr bool rows_in_engine_order() {
  for (int i = 0; i < kEngineCount; ++i)
    if (static_cast<int>(kEngines[i].id) != i) return false;
  return true;
}
static_assert(std::size(kEngines) == kEngineCount && rows_in_engine_order(),
              "kEngines needs one row for each value of Engine, in its order");

// The rows users see come first, the test-only ones after them all:
// engine_table() is the table's head.
constexpr size_t public_rows() {
  size_t n = 0;
  while (n < std::size(kEngines) && !kEngines[n].test_only) ++n;
  for (size_t k = n; k < std::size(kEngines); ++k)
    if (!kEngines[k].test_only) return 0;
  return n;
}
static_assert(public_rows() > 0, "kEngines lists its test-only rows after all the others");

// No rule names a test-only engine, first or next.
constexpr bool rules_name_users_engines() {
  for (const Rule &r : kRules)
    if (kEngines[static_cast<int>(r.engine)].test_only || kEngines[static_cast<int>(r.then)].test_only)
      return false;
  return true;
}
static_assert(rules_name_users_engines(), "a rule names a test-only engine");

// The engine force_engine named (-1: none, the rules choose).
std::atomic<int> g_forced{-1};

// The engine for a model with facts f: the first rule of the table that
// holds.
EngineChoice choose_engine(const ModelFacts &f, const SolvePlan &p, const EnginesHere &here) {
  for (const Rule &r : kRules)
    if (r.holds(f, p, here)) return {&engine_def(r.engine), r.why, r.note ? r.note(p) : std::string()};
  return {&engine_def(Engine::Highs), "", ""};  // not reached: the last rule always holds
}

// The engine that takes the model on from `current` (the rule that chose
// current names it), whether or not it can run here (that is asked when the
// model reaches it); a null engine when there is none.
EngineChoice next_engine(const ModelFacts &f, const SolvePlan &p, const EnginesHere &here, const EngineDef &current) {
  // The first rule of `current` that holds names the next engine; where
  // none holds (an engine reached by a hand-on), its first rule.
  const Rule *rule = nullptr;
  for (const Rule &r : kRules)
    if (r.engine == current.id && (r.holds(f, p, here) || !rule)) {
      rule = &r;
      if (r.holds(f, p, here)) break;
    }
  if (!rule || rule->then == rule->engine) return {};
  return {&engine_def(rule->then), rule->why, ""};
}

// Engines that hand a model on, at most: the bound only guards against a
// table whose rules would go round.
constexpr size_t kMaxPlan = 8;

}  // namespace

bool EnginesHere::operator()(Engine e) const {
  signed char &k = known_[static_cast<int>(e)];
  if (k == 0) {
    std::string why;
    k = engine_def(e).available(why) ? 1 : 2;
  }
  return k == 1;
}

void look_up_engines() {
  std::string why;
  for (const EngineDef &e : kEngines) e.available(why);
}

bool factors_wanted(const EnginesHere &here) {
  for (const EngineDef &e : kEngines)
    if (e.takes_factors && here(e.id)) return true;
  return false;
}

SolvePlan make_plan(const Store &s, const ModelFacts &f, double time_limit, const EnginesHere &here) {
  SolvePlan plan;
  plan.store = &s;
  plan.facts = &f;
  plan.time_limit = time_limit;
  if (int forced = g_forced.load(std::memory_order_relaxed); forced >= 0) {
    const EngineDef &e = kEngines[forced];
    plan.order.push_back({&e, "been given to it by the test suite", "", !e.takes_semi});
    return plan;
  }
  plan.order.push_back(choose_engine(f, plan, here));
  plan.order[0].semi_all = !plan.order[0].engine->takes_semi;
  if (!here(plan.order[0].engine->id)) return plan;
  while (plan.order.size() < kMaxPlan) {
    EngineChoice next = next_engine(f, plan, here, *plan.order.back().engine);
    if (!next.engine) break;
    next.semi_all = plan.order.back().semi_all || !next.engine->takes_semi;
    plan.order.push_back(std::move(next));
  }
  return plan;
}

const EngineCost &SolvePlan::cost(Engine e) const {
  const int k = static_cast<int>(e);
  if (!made_[k]) {
    const EngineDef &d = engine_def(e);
    if (d.estimate && store && facts) costs_[k] = d.estimate(*store, *facts, time_limit);
    made_[k] = true;
  }
  return costs_[k];
}

void SolvePlan::skip_cost(Engine e) const {
  const int k = static_cast<int>(e);
  if (!made_[k]) costs_[k] = EngineCost{}, made_[k] = true;
}

const EngineDef &engine_def(Engine id) { return kEngines[static_cast<int>(id)]; }

std::span<const EngineDef> engine_table() { return std::span<const EngineDef>(kEngines, public_rows()); }

bool force_engine(const char *name) {
  if (!name) {
    g_forced.store(-1, std::memory_order_relaxed);
    return true;
  }
  for (const EngineDef &e : kEngines)
    if (std::string_view(e.name) == name) {
      g_forced.store(static_cast<int>(e.id), std::memory_order_relaxed);
      return true;
    }
  return false;
}

}  // namespace qlx
