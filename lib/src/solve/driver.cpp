// QLXoptimize: the one driver for every engine. It checks the settings,
// updates the model, finds its facts (refusing non-convex parts not asked
// for, NonConvex, and formulating what no engine takes as it is,
// REFORM.md), chooses the engines from the table in engine.cpp, builds
// their copies of the model, runs their adapters and completes the results
// with what every engine's solution gives the same way (QCSlack).
// The adapters (highs/, scip/ and ipopt/adapter.cpp) hold
// one solver each; the run state, callbacks, offered solutions and
// violation measures they share live in run.h, callbacks.cpp and here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/stdio_route.h"
#include "core/services.h"
#include "solve/analysis/reform.h"
#include "solve/driver.h"
#include "solve/engine.h"
#include "solve/linalg/order.h"
#include "solve/proofs/certificate.h"
#include "solve/proofs/check.h"
#include "solve/run/run.h"
#include "solve/run/terminate.h"
#include "solve/run/time/stop_poll.h"
#include "solve/run/work.h"
#include "solve/solve.h"
#include "store/validate.h"

namespace qlx {
namespace {

int check_settings(Model *m) {
  std::string text;
  if (int rc = refuse_remote(m->env()->params, text)) return m->fail(rc, text);
  if (int rc = refuse_distributed(m->env()->params, text)) return m->fail(rc, text);
  return 0;
}

// The refusal of a model whose engine cannot be loaded: names the package,
// and for a constraint without a finite big-M (SOS, indicator, Max, Min,
// Abs, Norm) also what the big-M formulation lacks, as the formulation
// recorded it in the first copy's record.
int engine_missing(Model *m, const EngineChoice &choice, const ReformInfo &info, const std::string &why) {
  std::string need = info.refusal.empty() ? "Not supported: the model has " + choice.why : info.refusal;
  return m->fail(QLX_ERROR_NOT_SUPPORTED, need + "; solving it needs " + choice.engine->install +
                                              ", which cannot be loaded (" + why + ")");
}

// The log lines that say what the reformulation added.
std::vector<std::string> reformulation_lines(const ReformInfo &info, double seconds) {
  std::vector<std::string> lines;
  char took[32];
  std::snprintf(took, sizeof took, "%.3f", seconds);
  if (info.general)
    lines.push_back("Reformulated SOS, general constraints and piecewise-linear objective terms: " +
                    std::to_string(info.aux_nv - info.semi) + " columns and " +
                    std::to_string(info.aux_nc - 2 * info.semi) + " rows added in " + took + " s\n");
  lines.insert(lines.end(), info.log.begin(), info.log.end());
  if (info.semi)
    lines.push_back("Semi-continuous and semi-integer variables: " + std::to_string(info.semi) +
                    " expressed with a binary each\n");
  return lines;
}

// QCSlack of the stored solution: rhs - (a'x + x'Qx) for each of the
// model's quadratic constraints, whichever engine found x.
void quadratic_slacks(const Store &s, Results &res) {
  res.qcslack.clear();
  if (res.x.size() != s.nv() || s.qcons().empty()) return;
  const double *x = res.x.data();
  res.qcslack.reserve(s.qcons().size());
  for (const QConstr &q : s.qcons()) res.qcslack.push_back(q.rhs - quadratic_activity(q, x));
}

}  // namespace

int optimize(Model *m) {
  auto t_start = clock_now();
  SolveState &st = solve_state(m);
  RunClaim claim(m, st);
  if (int rc = claim.status()) return rc;
  // The run's one deadline, which every step and engine asks for the time
  // left (clock.h); the parameter is read here and nowhere else in a run.
  st.deadline = Deadline::of(t_start, m->env()->params.dval(pid().TimeLimit));
  // Ctrl-C is ours from the claim on, whichever engine has the model (the
  // scope takes the model's arming, so the adapters' own are inactive): a
  // signal while the model is being updated, reformulated or converted
  // stops the engine as soon as it starts, rather than reaching the
  // caller's handler after the whole run.
  SignalScope sig(st);
  // What an engine writes through C stdio on this thread goes to the log
  // or nowhere (stdio_route.h).
  StdioToLog stdio(m->env());
  // A pattern ordered once in the run keeps its order: the re-solves of one
  // system, and a backend's setup after an estimate, order it once.
  OrderMemoScope orders;

  if (int rc = check_settings(m)) return rc;
  if (int rc = m->update()) return rc;
  if (!m->s.scens().empty()) return optimize_scenarios(m, st);
  int rc = solve_model(m, st, m);
  // Runtime is optimize()'s own wall time, whatever the engines measured:
  // the steps after an engine's run (the answer check, a hand-on) count.
  if (rc == 0 && st.res.ran) st.res.runtime = seconds_since(t_start);
  return rc;
}

namespace {

// A solver's copy of the model: the model's own store, or a reformulated
// copy of it.
struct SolverCopy {
  std::unique_ptr<Store> reformed;
  ReformInfo info;
  const Store &of(const Model *m) const { return reformed ? *reformed : m->s; }
};

// The copies the plan's engines run on, all made before the first one
// runs: the first engine's, and where a later engine needs more of the
// semi columns expressed than the copy before it, that copy with them
// expressed; other engines run on the copy before them.
struct SolverCopies {
  std::vector<SolverCopy> made;
  std::vector<size_t> step;  // the copy of each step of the plan
  double seconds = 0.0;      // until the first engine's copy was made
  int crossed = -1;          // a whole-valued column that can take no value (-1: none)
  const SolverCopy &at(size_t s) const { return made[step[s]]; }
};

// The copies the plan names, each built once. The first engine's: the
// model's own store, or, for a model with SOS, general constraints or
// piecewise-linear objective terms, the copy with the formulation found
// among the facts (SOS and indicators without a finite big-M are kept as
// they are, and such rows of Max, Min, Abs and Norm are indicators, for
// the engine with native ones the facts sent the model to). Semi columns
// that an engine of the plan cannot take get a binary each: any for an
// engine without them, those beyond the bounds it takes for one with them
// (those without a finite big-M have sent the model to an engine with
// native indicators). Semi columns count as integer in the facts already,
// so this changes none of the facts the plan was made by. The formulation
// is let go once its copy holds it. Before any engine or the semi columns'
// expression reads them, the bounds of the whole-valued columns (the
// model's integer, binary and semi-integer columns, and those the
// formulation made binary) are rounded inward to the values the columns
// can take, as the formulation's intervals took them (round_whole_bounds):
// a model whose bounds need it gets a copy for that alone. The model's own
// bounds stay as the user stored them.
void build_copies(Model *m, ModelFacts &facts, const SolvePlan &plan, SolverCopies &copies,
                  std::chrono::steady_clock::time_point t0) {
  copies.made.emplace_back();
  SolverCopy &first = copies.made[0];
  if (facts.general) {
    first.reformed = std::make_unique<Store>();
    build_general(m->s, *facts.general, *first.reformed, first.info);
    facts.general.reset();
  }
  const ParamValues &p = m->env()->params;
  const double slack = whole_bound_slack(p.dval(pid().IntFeasTol), p.dval(pid().FeasibilityTol));
  // (A model without whole-valued columns, facts.integer false, has no
  // bound to round: the pass over its columns is left out.)
  if (first.reformed || (facts.integer && has_unrounded_bounds(m->s, slack))) {
    if (!first.reformed) first.reformed = std::make_unique<Store>(m->s);
    copies.crossed = round_whole_bounds(*first.reformed, slack);
  }
  for (size_t s = 0; s < plan.order.size(); ++s) {
    bool all = plan.order[s].semi_all;
    if (s > 0 && facts.semi && needs_semi_reformulation(copies.made.back().of(m), all)) {
      const SolverCopy &before = copies.made.back();
      SolverCopy next{std::make_unique<Store>(before.of(m)), before.info};
      copies.made.push_back(std::move(next));
    }
    SolverCopy &copy = copies.made.back();
    if (facts.semi && needs_semi_reformulation(copy.of(m), all)) {
      if (!copy.reformed) copy.reformed = std::make_unique<Store>(m->s);
      reformulate_semi(*copy.reformed, copy.info, all);
    }
    copies.step.push_back(copies.made.size() - 1);
    if (s == 0) copies.seconds = seconds_since(t0);
  }
}

// A whole-valued column whose bounds, rounded inward, cross: no value of
// its type lies within them, and the model is INFEASIBLE without an engine
// run, the log naming the column and its bounds as the user gave them.
int infeasible_by_bounds(Model *m, SolveState &st, Model *user, std::chrono::steady_clock::time_point t0,
                         const SolverCopy &copy, int j) {
  const Store &s = m->s;
  auto shown = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return std::string(buf);
  };
  std::string type = copy.of(m).vtype()[j] == 'B' ? "0 or 1" : "whole value";
  log_solve_line(m, st, user, t0,
                 element_label("Variable", j, s.var_name(j)) + " can take no " + type +
                     " within its bounds [" + shown(s.lb()[j]) + ", " + shown(s.ub()[j]) +
                     "]: the model is infeasible\n");
  Results res;
  res.ran = true;
  res.mip = true;
  res.have_bound = true;
  res.objbound = s.modelsense() < 0 ? -kInf : kInf;
  res.mipgap = kInf;
  res.runtime = seconds_since(t0);
  st.res = std::move(res);
  m->s.set_result(QLX_INFEASIBLE, 0);
  return 0;
}

// How long the model's facts are found whatever stop comes.
constexpr std::chrono::milliseconds kFactsUnstopped{50};

// A stop (terminate(), Ctrl-C, TimeLimit) before any engine ran: the run
// ends with the stop's status, without a point.
int stopped_before_engine(Model *m, SolveState &st, std::chrono::steady_clock::time_point t0,
                          const RunStopped &stop) {
  Results res;
  res.ran = true;
  res.runtime = seconds_since(t0);
  st.res = std::move(res);
  m->s.set_result(stop.timed_out ? QLX_TIME_LIMIT : QLX_INTERRUPTED, 0);
  return 0;
}

// An answer the check rejected and nothing proved since: SUBOPTIMAL when
// its solution holds on the model, else NUMERIC (the solution kept, with its
// violations); its duals are withheld.
void report_unproven(Model *m, SolveState &st) {
  Results &res = st.res;
  if (res.have_duals) {
    res.have_duals = false;
    res.no_duals = "the dual values did not pass the check of the answer on the model";
  }
  bool have = m->s.solcount() > 0 && !res.x.empty();
  m->s.set_result(have && res.check.primal_passed ? QLX_SUBOPTIMAL : QLX_NUMERIC, have ? m->s.solcount() : 0);
}

// The stop that ends the run wherever it stands: terminate() or Ctrl-C
// (INTERRUPTED), or TimeLimit passed (TIME_LIMIT); 0 for none.
int stop_reached(SolveState &st) {
  if (st.terminate.load(std::memory_order_relaxed)) return QLX_INTERRUPTED;
  return st.deadline.passed() ? QLX_TIME_LIMIT : 0;
}

// Whether `a`'s objective is better than `b`'s in the model's sense.
bool better_objective(const Model *m, const Results &a, const Results &b) {
  return m->s.modelsense() > 0 ? a.objval < b.objval : a.objval > b.objval;
}

// The point kept holds on the model: a stop's point, one an engine left
// as it handed on, or a rejected answer whose primal part passed the check.
bool holds(const Results &kept) { return !kept.x.empty() && kept.check.primal_passed; }

// The kept results `kept` in place of `res`, with the counts of the whole
// run, which those of the latest engine's run include.
void take_kept(Results &res, Results &kept) {
  const Results now = std::move(res);
  res = std::move(kept);
  res.itercount = std::max(res.itercount, now.itercount), res.bariter = std::max(res.bariter, now.bariter);
  res.nodecount = std::max(res.nodecount, now.nodecount), res.work = std::max(res.work, now.work);
}

// A run that a stop ended without a proof: the stop's status, never
// NUMERIC or SUBOPTIMAL, with a point that holds on the model where one was
// found on the way (this run's, else an answer rejected before, whose
// primal part passed the check).
void report_stopped(Model *m, SolveState &st, int stop, Results &kept, int kept_count) {
  Results &res = st.res;
  // The results are the run's, also where the engine that handed on never
  // ran its solver (Runtime is then optimize()'s wall time, as for any run).
  res.ran = true;
  int status = m->s.status();
  bool stopped = status == QLX_TIME_LIMIT || status == QLX_INTERRUPTED;
  bool unproven = status == QLX_NUMERIC || status == QLX_SUBOPTIMAL || status == QLX_INPROGRESS ||
                  status == QLX_LOADED;
  // A proof, or a limit of the engine's own (WorkLimit, NodeLimit, ...),
  // stands.
  if (!stopped && !unproven) return;
  int final_status = stopped ? status : stop;
  // The engine's point where it holds on the model: SUBOPTIMAL's and a
  // stop's do, NUMERIC's may not. An earlier answer that holds and is
  // better takes its place: a stop keeps the best point of the run.
  bool have = status != QLX_NUMERIC && m->s.solcount() > 0 && !res.x.empty();
  const bool kept_better = holds(kept) && (!have || better_objective(m, kept, res));
  if (kept_better) {
    // The engine is the one whose run the stop ended.
    const char *engine = res.engine;
    take_kept(res, kept);
    if (engine) res.engine = engine;
    have = true;
    m->s.set_result(final_status, kept_count);
  } else {
    m->s.set_result(final_status, have ? m->s.solcount() : 0);
  }
  if (res.have_duals) {
    res.have_duals = false;
    res.no_duals = "the run was stopped before an optimum";
  }
  if (!have) res.x.clear();
}

// Keeps `res` as the run's best point so far where it is a stop's point
// (which an engine keeps only where it holds on the model), or an unproven
// point an engine left as it handed on (leave_point_on_hand_on, which
// marks it as holding), better than the point kept.
void keep_stopped_point(Model *m, const Results &res, Results &kept, int &kept_status, int &kept_count) {
  const int status = m->s.status();
  const bool left = status == QLX_SUBOPTIMAL && res.check.primal_passed;
  if ((status != QLX_TIME_LIMIT && status != QLX_INTERRUPTED && !left) || m->s.solcount() == 0 || res.x.empty())
    return;
  if (!kept.x.empty() && !better_objective(m, res, kept)) return;
  kept = res;
  kept.check.primal_passed = true;
  kept_status = status;
  kept_count = m->s.solcount();
}

// What every step of the engines' run reads: the model and its solve
// state, the user's model (the log and callbacks), the facts and plan, the
// engines that can run here, the copies the plan names and the run's start.
struct EnginesRun {
  Model *m;
  SolveState &st;
  Model *user;
  const ModelFacts &facts;
  const SolvePlan &plan;
  const EnginesHere &here;
  const SolverCopies &copies;
  std::chrono::steady_clock::time_point t0;
};

// Where the hand-on stands between two runs of an engine: the plan's step
// and its engine, what the next run is handed, and the best answer kept.
struct HandOn {
  size_t step = 0;
  const EngineDef *engine = nullptr;
  Effort prior{};          // the effort of the runs before (EngineCall::prior)
  double tighten = 1.0;    // the engine's tolerances' factor
  long long node_cap = 0;  // EngineOutcome::node_cap of the engine handing on
  bool rejected = false;   // an answer failed the check
  bool refined = false;    // the engine was asked again, with tighter tolerances
  // An engine of the plan was passed over: its set-up would not fit in the
  // time left (next_from).
  bool late = false;
  std::vector<double> repeats;  // what that ask would only repeat (EngineOutcome::repeats)
  Certificate farkas;           // an infeasibility certificate handed on (EngineOutcome::farkas)
  Results kept;                 // the rejected answer, should nothing better come
  int kept_status = 0, kept_count = 0;
  // Multipliers an engine left with the point it handed on
  // (EngineOutcome::start_duals): handed to the next engine with `kept`
  // while that is still their point.
  StartDuals start_duals;
};

// An engine's own limit (not the call's stop, stop_reached): its status
// stands whatever point the run reports.
bool engine_limit(int status) {
  switch (status) {
    case QLX_ITERATION_LIMIT: case QLX_NODE_LIMIT: case QLX_TIME_LIMIT: case QLX_SOLUTION_LIMIT:
    case QLX_INTERRUPTED: case QLX_WORK_LIMIT: case QLX_MEM_LIMIT:
      return true;
  }
  return false;
}

// What follows a run: the next run (of the same engine or the next), or
// the end of the solve with the results as they stand.
enum class AfterRun { kRunAgain, kDone };

// The driver's own lines reach the log and MESSAGE callbacks, with the
// engines' effort so far.
void say(const EnginesRun &r, const std::string &line) {
  const Results &res = r.st.res;
  log_solve_line(r.m, r.st, r.user, r.t0, line, Effort{res.itercount, static_cast<double>(res.bariter), res.nodecount});
}

// The run ends without a proof while an earlier engine found a point that
// holds on the model: that point is the run's where the last engine
// reports none, or a worse one (a later engine that fails numerically, runs
// out of memory or ends at a limit of its own loses nothing found before
// it). The status is the last engine's limit, else SUBOPTIMAL; a proof
// (an optimum, infeasibility, unboundedness, a cutoff) stands. True where
// the kept point was taken; `failure`, where not empty, is why the last
// engine failed.
bool prefer_kept(const EnginesRun &r, HandOn &h, const std::string &failure = {}) {
  Model *m = r.m;
  Results &res = r.st.res;
  if (!holds(h.kept)) return false;
  const int status = m->s.status();
  const bool limit = engine_limit(status);
  if (!limit && status != QLX_SUBOPTIMAL && status != QLX_NUMERIC && status != QLX_INPROGRESS &&
      status != QLX_LOADED)
    return false;
  const bool have = status != QLX_NUMERIC && status != QLX_INPROGRESS && m->s.solcount() > 0 && !res.x.empty();
  if (have && !better_objective(m, h.kept, res)) return false;
  const int count = std::max(1, h.kept_count);
  take_kept(res, h.kept);
  h.kept = Results{};
  res.ran = true;
  if (res.have_duals) {
    res.have_duals = false;
    res.no_duals = "the run ended without a proven optimum";
  }
  m->s.set_result(limit ? status : QLX_SUBOPTIMAL, count);
  const std::string ended = !failure.empty() ? " failed (" + failure + ")"
                            : have            ? " ended with a worse point"
                                              : " ended without a point";
  say(r, std::string(h.engine->name) + ended + ": the best point found before it, which holds on the model, is the "
                                               "run's\n");
  return true;
}

// The plan's estimate of engine e (SolvePlan::cost), made here where no
// rule asked for it before, under the run's stop and TimeLimit as the
// plan's own were: a stop while it is made leaves it unknown (zeros), and
// the engine the model goes to answers the stop. The callback gets
// POLLING calls there, as while the facts are found.
const EngineCost &estimate(const EnginesRun &r, Engine e) {
  StopScope scope(&r.st.terminate, r.st.deadline.end, r.t0 + kFactsUnstopped);
  SolvePolling polling(r.m, r.st, r.user, r.t0);
  scope.on_poll(&SolvePolling::poll, &polling);
  try {
    return r.plan.cost(e);
  } catch (const RunStopped &) {
    r.plan.skip_cost(e);
    return r.plan.cost(e);
  }
}

// The plan's next engine from `n` on that can run here and whose set-up
// fits in the time left (an engine whose first step cannot be stopped is
// not started to overrun the limit); h.late: one was passed over for that.
// After one is passed over, only an engine whose set-up is estimated
// follows: nothing says another's would fit (SCIP's search after Ipopt's
// set-up would meet the same factorisation in its own NLP solves). Each
// engine passed over logs a line that says what follows, after `lead` (why
// the engine before handed on, which is then logged and cleared).
const EngineChoice *next_from(const EnginesRun &r, HandOn &h, const EngineChoice *n, std::string *lead) {
  const SolvePlan &plan = r.plan;
  std::string said;
  for (; n; n = plan.after(plan.step_of(n), r.here)) {
    if (!said.empty() && !n->engine->estimate) {
      n = nullptr;
      break;
    }
    double need = estimate(r, n->engine->id).first_seconds;
    double left = r.st.deadline.left();
    if (!(need > left)) break;
    h.late = true;
    if (lead && !lead->empty()) say(r, *lead + "\n"), lead->clear();
    if (!said.empty()) say(r, said + "\n");
    char text[160];
    std::snprintf(text, sizeof text, "%s is not started: its set-up would take about %.1f s, more than the %.1f s left",
                  n->engine->name, need, std::max(0.0, left));
    said = text;
  }
  if (!said.empty())
    say(r, said + (n ? "; solving with " + std::string(n->engine->name) : std::string("; the run ends at the time limit")) + "\n");
  return n;
}

// The engine after the running one (next_from).
const EngineChoice *next_in_time(const EnginesRun &r, HandOn &h, std::string *lead = nullptr) {
  return next_from(r, h, r.plan.after(h.step, r.here), lead);
}

// On to `next` (from next_in_time), on its copy of the model; false for
// none.
bool go_on(const EnginesRun &r, HandOn &h, const EngineOutcome &out, const EngineChoice *next) {
  if (!next) return false;
  h.step = r.plan.step_of(next);
  h.engine = next->engine;
  h.node_cap = out.node_cap;
  h.tighten = 1.0;
  h.refined = false;
  h.repeats.clear();
  return true;
}

// The first engine too is not started where its set-up cannot fit in the
// time left; with none left it answers the stop itself (TimeLimit 0
// reaches the engine the model goes to). False where no engine of the plan
// fits.
bool first_in_time(const EnginesRun &r, HandOn &h) {
  if (!r.st.deadline.limited() || r.st.deadline.passed()) return true;
  const EngineChoice *first = next_from(r, h, &r.plan.order[0], nullptr);
  return first == &r.plan.order[0] || go_on(r, h, EngineOutcome{}, first);
}

// One run of the step's engine on its copy of the model, handed what the
// runs before leave it.
int run_engine(const EnginesRun &r, const HandOn &h, EngineOutcome &out) {
  const SolvePlan &plan = r.plan;
  const SolverCopy &copy = r.copies.at(h.step);
  EngineCall call{r.m, r.st, copy.of(r.m), copy.info, r.user, r.t0, h.prior, &r.facts, h.tighten, &out, h.node_cap,
                  h.repeats};
  if (h.engine->estimate) call.cost = &estimate(r, h.engine->id);
  // The plan's next engine, whether or not it can run here (that is asked
  // only when the model reaches it). Only the conic engine's estimate says
  // beyond_limit: no other's is made for it.
  if (h.step + 1 < plan.order.size() && plan.order[h.step + 1].engine->id == Engine::Conic)
    call.next_beyond_limit = estimate(r, Engine::Conic).beyond_limit;
  if (!h.farkas.y.empty()) call.farkas = &h.farkas;
  // Every engine's multiplier fit goes to the conic solver first, where it
  // loads: HiGHS spent minutes on the fit's programs of large QCQPs that
  // the conic solver ends in seconds (qcp_finish.h, FitLpSolver).
  call.fit_lp = conic_fit_lp;
  // The point an earlier engine left as it handed on (the conic solver's
  // unproven optimum), where it is one of this copy's size. Not an answer
  // the check rejected: Ipopt started from HiGHS's rejected QP optimum
  // ended short of its own (SUBOPTIMAL) where from its own start it ends
  // at the optimum.
  if (!h.rejected && holds(h.kept) && h.kept.x.size() == static_cast<size_t>(copy.of(r.m).nv())) {
    call.start = &h.kept.x;
    if (h.start_duals.x == h.kept.x) call.start_duals = &h.start_duals;
  }
  if (int rc = h.engine->run(call)) return rc;
  r.st.res.engine = h.engine->name;
  return 0;
}

// run_engine, where a failure of a later engine (an error, no memory) loses
// nothing found before it: with a point kept that holds on the model the
// failure is logged and the run reports that point (prefer_kept), ending
// with the call's stop where one came (`failed`: the run ends so). An
// error of the user's callback stands.
int run_engine_kept(const EnginesRun &r, HandOn &h, EngineOutcome &out, bool &failed) {
  Model *m = r.m;
  int rc = 0;
  std::string text;
  try {
    rc = run_engine(r, h, out);
    if (rc == 0 || rc == QLX_ERROR_CALLBACK || !holds(h.kept)) return rc;
    text = m->err;
  } catch (const std::bad_alloc &) {
    if (!holds(h.kept)) throw;
    rc = QLX_ERROR_OUT_OF_MEMORY;
    text = "Out of memory while solving the model";
  }
  // The engine's results are not the run's: its point, if any, was not
  // reported.
  Results &res = r.st.res;
  res.x.clear();
  m->s.set_result(QLX_NUMERIC, 0);
  failed = true;
  if (int stop = stop_reached(r.st)) {
    say(r, std::string(h.engine->name) + " failed: " + text + "\n");
    report_stopped(m, r.st, stop, h.kept, h.kept_count);
  } else {
    prefer_kept(r, h, text);
  }
  return 0;
}

// A claim of unboundedness that the engine does not prove and no ray backs
// (check.cpp) is no answer: the model goes on as if handed on.
void hand_on_unbacked_claim(const EnginesRun &r, const HandOn &h, EngineOutcome &out) {
  const AnswerCheck &c = r.st.res.check;
  if (out.hand_on || !c.claim || c.passed || h.engine->proves_claims) return;
  const Results &res = r.st.res;
  out.hand_on = true;
  out.why = std::string(h.engine->name) + " called the model " +
            (r.m->s.status() == QLX_UNBOUNDED ? "unbounded" : "infeasible or unbounded") + " without a ray that shows it";
  out.effort = Effort{res.itercount, static_cast<double>(res.bariter), res.nodecount};
  // Should no engine follow: a checked ray without a solution still
  // shows that the model is infeasible or unbounded.
  r.m->s.set_result(c.ray ? QLX_INF_OR_UNBD : QLX_NUMERIC, 0);
}

// An engine handed the model on: to the next that fits in the time left,
// with what it hands on; `stop` (stop_reached) ends the solve.
AfterRun after_hand_on(const EnginesRun &r, HandOn &h, EngineOutcome &out, int stop) {
  Model *m = r.m;
  // A stop's point that the engine leaves as it hands on (HiGHS's QP
  // slices' where the rest cannot be factorised in time) holds on the
  // model: kept should the engines after it find none better.
  keep_stopped_point(m, r.st.res, h.kept, h.kept_status, h.kept_count);
  if (!out.start_duals.x.empty()) h.start_duals = std::move(out.start_duals);
  if (stop) {
    report_stopped(m, r.st, stop, h.kept, h.kept_count);
    return AfterRun::kDone;
  }
  const EngineChoice *next = next_in_time(r, h, &out.why);
  if (!next) {
    // Nowhere to go: the results stand as the engine left them, or end
    // at the time limit where an engine was not started for it.
    if (h.late) report_stopped(m, r.st, QLX_TIME_LIMIT, h.kept, h.kept_count);
    else if (!prefer_kept(r, h) && m->s.status() == QLX_INPROGRESS) m->s.set_result(QLX_NUMERIC, 0);
    return AfterRun::kDone;
  }
  if (!out.why.empty())
    say(r, out.why + "; solving with " + next->engine->name + "\n");
  go_on(r, h, out, next);
  h.prior = out.effort;
  if (!out.farkas.y.empty()) h.farkas = std::move(out.farkas);
  return AfterRun::kRunAgain;
}

// The answer the check rejected, kept should nothing better come: the
// first one rejected, or a later one where none kept has a point; where
// the point kept holds on the model (an earlier engine's), only a better
// one that holds too.
void keep_rejected(const EnginesRun &r, HandOn &h) {
  const Results &res = r.st.res;
  const bool replace = holds(h.kept) ? res.check.primal_passed && !res.x.empty() && better_objective(r.m, res, h.kept)
                                     : !h.rejected || h.kept.x.empty();
  if (replace) {
    h.kept = r.st.res;
    h.kept_status = r.m->s.status();
    h.kept_count = r.m->s.solcount();
  }
  h.rejected = true;
}

// An answer the check rejected: kept (keep_rejected), and asked again of
// the same engine with tolerances a hundred times tighter, else of the
// next engine that fits in the time left; with none, reported unproven.
AfterRun after_rejection(const EnginesRun &r, HandOn &h, EngineOutcome &out) {
  constexpr double kRefine = 0.01;
  Model *m = r.m;
  const Results &res = r.st.res;
  const AnswerCheck &c = res.check;
  say(r, "The answer of " + std::string(h.engine->name) + " failed its check on the model (" + check_summary(c) + ")\n");
  keep_rejected(r, h);
  Effort spent{res.itercount, static_cast<double>(res.bariter), res.nodecount};
  // A branch-and-bound answer is asked again only where it breaks the
  // model as the user wrote it: its bound stands, but a binary of the
  // formulation left within the tolerance of whole lets a result stray
  // from its operands by the big-M times as much. An engine that solved
  // another model (EngineOutcome::solves_other_model) is not asked again
  // for an answer whose point held: its tighter answer is that model's
  // optimum again, as the dual side the check refused shows.
  const bool same_again = out.solves_other_model && c.primal_passed;
  if (!h.refined && !same_again && (!res.mip || c.user_breach > 1.0)) {
    h.refined = true;
    h.tighten = kRefine;
    h.repeats = std::move(out.repeats);
  } else if (!go_on(r, h, out, next_in_time(r, h))) {
    report_unproven(m, r.st);
    if (!h.late && prefer_kept(r, h)) return AfterRun::kDone;
    if (m->s.status() == QLX_SUBOPTIMAL && !h.late)
      say(r, "No engine follows " + std::string(h.engine->name) + " on this model: its answer is reported as SUBOPTIMAL\n");
    if (h.late) report_stopped(m, r.st, QLX_TIME_LIMIT, h.kept, h.kept_count);
    return AfterRun::kDone;
  }
  h.prior = spent;
  return AfterRun::kRunAgain;
}

// An engine's answer: a checked optimum ends the solve, so does a stop
// (`stop`, from stop_reached) or an answer the check does not cover; an
// optimum the check rejected goes on (after_rejection).
AfterRun after_answer(const EnginesRun &r, HandOn &h, EngineOutcome &out, int stop) {
  Model *m = r.m;
  SolveState &st = r.st;
  const AnswerCheck &c = st.res.check;
  const int status = m->s.status();
  if (status == QLX_OPTIMAL && c.done && c.passed) return AfterRun::kDone;
  if (stop) {
    if (status == QLX_OPTIMAL && c.done) report_unproven(m, st);
    report_stopped(m, st, stop, h.kept, h.kept_count);
    return AfterRun::kDone;
  }
  if (status != QLX_OPTIMAL || !c.done) {
    // No answer claimed, or one the check does not cover: a rejected
    // answer from before stands where this run found no solution and
    // proved nothing else.
    bool proof = status == QLX_INFEASIBLE || status == QLX_UNBOUNDED || status == QLX_INF_OR_UNBD;
    if (proof) return AfterRun::kDone;
    if (h.rejected && !holds(h.kept) && (m->s.solcount() == 0 || st.res.x.empty()) && !h.kept.x.empty()) {
      st.res = std::move(h.kept);
      m->s.set_result(h.kept_status, h.kept_count);
      report_unproven(m, st);
      return AfterRun::kDone;
    }
    prefer_kept(r, h);
    return AfterRun::kDone;
  }
  return after_rejection(r, h, out);
}

// The engines of the plan in order: the first, and the next where an engine
// hands the model on or its answer fails the check (first the same engine
// with tolerances a hundred times tighter). What nothing proves is reported
// unproven (report_unproven).
int run_engines(Model *m, SolveState &st, Model *user, const ModelFacts &facts, const SolvePlan &plan,
                const EnginesHere &here, const SolverCopies &copies, std::chrono::steady_clock::time_point t0) {
  const EnginesRun r{m, st, user, facts, plan, here, copies, t0};
  HandOn h;
  h.engine = plan.order[0].engine;
  if (!first_in_time(r, h)) return stopped_before_engine(m, st, t0, RunStopped{true});
  // Each engine hands on to one further down its rules; the bound only
  // guards against a table whose rules would go round.
  constexpr int kMaxRuns = 8;
  for (int runs = 0;; ++runs) {
    if (runs == kMaxRuns) {
      report_unproven(m, st);
      return 0;
    }
    EngineOutcome out;
    bool failed = false;
    if (int rc = run_engine_kept(r, h, out, failed)) return rc;
    if (failed) return 0;
    hand_on_unbacked_claim(r, h, out);
    // A stop (terminate(), Ctrl-C, TimeLimit) that came during this run
    // ends the solve here, whatever the engine made of it: no engine
    // follows, and what was not proven ends with the stop's status.
    const int stop = stop_reached(st);
    const AfterRun next = out.hand_on ? after_hand_on(r, h, out, stop) : after_answer(r, h, out, stop);
    if (next == AfterRun::kDone) return 0;
  }
}

}  // namespace

// One straight walk, each room once: the model's facts (convexity and
// factors decided once, and the formulation of SOS, general constraints
// and PWL terms, whose kept native constraints and added integers complete
// them and whose record words a refusal), the plan (the engine order and
// each engine's semi columns), the copies the plan names, built from the
// facts' formulation with their semi columns expressed and whole-valued
// columns' bounds rounded, all before the first engine runs (and before
// a missing engine is refused), the engines in the plan's order with the answer
// checked on the model, and the quadratic rows' slacks of the results.
int solve_model(Model *m, SolveState &st, Model *user) {
  auto t0 = clock_now();
  EnginesHere here;
  ModelFacts facts;
  SolvePlan plan;
  {
    // The facts (convexity, the factors of quadratics) and the engines'
    // estimates (the symbolic factors of their KKT systems) take seconds on
    // large dense quadratics: they look at the stop flag and TimeLimit.
    // Facts that take little are found whole, and the stop is the engine's
    // to answer (TimeLimit 0 reaches the engine the model goes to).
    StopScope scope(&st.terminate, st.deadline.end, t0 + kFactsUnstopped);
    // The callback's calls there: polls, as a thread's stop is seen.
    SolvePolling polling(m, st, user, t0);
    scope.on_poll(&SolvePolling::poll, &polling);
    try {
      if (int rc = find_facts(m, facts, [&] { return factors_wanted(here); })) return rc;
      plan = make_plan(m->s, facts, st.deadline.left(), here);
    } catch (const RunStopped &stop) {
      return stopped_before_engine(m, st, t0, stop);
    }
  }
  const EngineChoice &first = plan.order[0];
  const EngineDef &engine = *first.engine;
  // The copies first: a column whose bounds hold no value of its type
  // makes the model infeasible whichever engine it would go to, one that
  // cannot be loaded included.
  SolverCopies copies;
  build_copies(m, facts, plan, copies, t0);
  const SolverCopy &copy = copies.at(0);
  if (copies.crossed >= 0) return infeasible_by_bounds(m, st, user, t0, copy, copies.crossed);
  if (!here(engine.id)) {
    std::string missing;
    engine.available(missing);
    return engine_missing(m, first, copy.info, missing);
  }
  if (copy.reformed)
    for (const std::string &line : reformulation_lines(copy.info, copies.seconds)) log_solve_line(m, st, user, t0, line);
  if (!engine.quiet_choice)
    log_solve_line(m, st, user, t0, "Solving with " + std::string(engine.name) + ": the model has " + first.why + "\n");
  else if (!first.note.empty())
    log_solve_line(m, st, user, t0, first.note);
  int rc = run_engines(m, st, user, facts, plan, here, copies, t0);
  if (rc == 0) {
    quadratic_slacks(m->s, st.res);
    complete_certificates(m, facts, st.res, st.deadline.left(), &st.terminate);
  }
  return rc;
}

}  // namespace qlx
