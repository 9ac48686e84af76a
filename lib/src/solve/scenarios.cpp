// Multi-scenario runs. The base model is solved first, as any model is; then
// each scenario in turn, as its single-scenario model: a private copy of the
// model with that scenario's changes of bounds, objective coefficients and
// right-hand sides applied, solved by the same path (and so by whichever
// engine its own model needs). The base model's results stay the model's
// (X, ObjVal, ...); each scenario's status, objective value, bound and
// solution are kept beside them for ScenNX, ScenNObjVal and ScenNObjBound.
//
// The whole run shares one TimeLimit: a scenario gets what the earlier
// solves left. A stop (QLXterminate, a callback's nonzero result, the time
// running out) ends the run: the scenarios not reached are left unsolved
// with the status of that stop. Callbacks see the user's model throughout.
#include <chrono>
#include <cmath>

#include "solve/driver.h"
#include "solve/run/run.h"
#include "store/store.h"

namespace qlx {
namespace {

// A status that leaves the scenario's outcome unproven.
bool stopped_early(int status) {
  switch (status) {
    case QLX_ITERATION_LIMIT: case QLX_NODE_LIMIT: case QLX_TIME_LIMIT: case QLX_SOLUTION_LIMIT:
    case QLX_INTERRUPTED: case QLX_NUMERIC: case QLX_SUBOPTIMAL: case QLX_USER_OBJ_LIMIT:
    case QLX_WORK_LIMIT: case QLX_MEM_LIMIT: case QLX_LOADED:
      return true;
  }
  return false;
}

const char *status_word(int status) {
  switch (status) {
    case QLX_OPTIMAL: return "optimal";
    case QLX_INFEASIBLE: return "infeasible";
    case QLX_INF_OR_UNBD: return "infeasible or unbounded";
    case QLX_UNBOUNDED: return "unbounded";
    case QLX_CUTOFF: return "no solution better than the cutoff";
    case QLX_ITERATION_LIMIT: return "iteration limit reached";
    case QLX_NODE_LIMIT: return "node limit reached";
    case QLX_TIME_LIMIT: return "time limit reached";
    case QLX_SOLUTION_LIMIT: return "solution limit reached";
    case QLX_INTERRUPTED: return "interrupted";
    case QLX_NUMERIC: return "numerical trouble";
    case QLX_SUBOPTIMAL: return "suboptimal";
    case QLX_USER_OBJ_LIMIT: return "objective limit reached";
    case QLX_WORK_LIMIT: return "work limit reached";
    case QLX_MEM_LIMIT: return "memory limit reached";
  }
  return "not solved";
}

std::string scenario_label(const Store &s, int k) {
  const std::string &name = s.scens()[k].name;
  return "scenario " + std::to_string(k) + (name.empty() ? std::string() : " '" + name + "'");
}

// Once the base model is solved (`armed`), leaves the model without results
// unless the run completes: a failure half-way must not leave a scenario's
// results posing as the model's. A failure of the base model's solve is
// its own (earlier results stay as a refused run leaves them).
struct Incomplete {
  Model *m;
  SolveState &st;
  bool armed = false, done = false;
  ~Incomplete() {
    st.open_scenarios.store(0);
    if (!armed || done) return;
    st.res = Results();
    m->s.discard_solution();
  }
};

}  // namespace

int optimize_scenarios(Model *m, SolveState &st) {
  const auto t0 = clock_now();
  const int n = static_cast<int>(m->s.scens().size());
  const double sense = m->s.modelsense() < 0 ? -1.0 : 1.0;

  Incomplete guard{m, st};
  st.open_scenarios.store(n);
  // The run's headings reach the log and MESSAGE callbacks, as every line
  // of a solve does.
  auto say = [&](const std::string &line) { log_solve_line(m, st, m, t0, line); };
  say("Solving the base model and " + std::to_string(n) + " scenario" + (n == 1 ? "" : "s") +
      "\n\nSolving the base model\n");
  if (int rc = solve_model(m, st, m)) return rc;
  guard.armed = true;
  Results base = std::move(st.res);
  const int base_status = m->s.status(), base_solcount = m->s.solcount();

  // Set once the run must end: the status given to the scenarios not solved.
  int stop = base_status == QLX_INTERRUPTED || base_status == QLX_TIME_LIMIT ? base_status : 0;
  // The base model without its scenarios, made before the first scenario's
  // solve: each scenario's model is a copy of it, so that no copy carries
  // the data of every scenario (which would make the run quadratic in the
  // number of scenarios).
  Owned proto;
  std::vector<Results::Scenario> out(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    Results::Scenario &sc = out[k];
    sc.objval = sense * kInf;  // until a solution is found
    sc.objbound = -sense * kInf;
    if (!stop && st.terminate.load() != 0) stop = QLX_INTERRUPTED;
    if (!stop && st.deadline.passed()) stop = QLX_TIME_LIMIT;
    if (stop) {
      sc.status = stop;
      continue;
    }
    st.open_scenarios.store(n - k);
    say("\nSolving " + scenario_label(m->s, k) + "\n");
    if (!proto.p) {
      proto.p = copy_committed(m);
      proto.p->s.clear_scenarios();
      if (int rc = commit(proto.p)) return m->fail(rc, proto.p->err);
    }
    Owned c{copy_committed(proto.p)};
    c.p->s.apply_scenario_values(m->s.scens()[k]);
    if (int rc = commit(c.p)) return m->fail(rc, c.p->err);
    if (int rc = solve_model(c.p, st, m)) {
      std::string text = c.p->err;
      return m->fail(rc, "Unable to solve " + scenario_label(m->s, k) + ": " + text);
    }
    Results &r = st.res;
    sc.status = c.p->s.status();
    if (c.p->s.solcount() > 0 && !r.x.empty()) {
      sc.objval = r.objval;
      sc.x = std::move(r.x);
    }
    if (r.have_bound) sc.objbound = r.objbound;
    else if (sc.status == QLX_INFEASIBLE || sc.status == QLX_CUTOFF) sc.objbound = sense * kInf;
    base.itercount += r.itercount;
    base.nodecount += r.nodecount;
    base.bariter += r.bariter;
    base.work += r.work;
    if (sc.status == QLX_INTERRUPTED) stop = QLX_INTERRUPTED;
  }

  // Status: the base model's, unless the base model was solved and a
  // scenario's outcome is left unproven (a limit, a stop): then the first
  // such scenario's status, so that the run does not claim more than it did.
  int status = base_status;
  say("\nScenario results:\n");
  for (int k = 0; k < n; ++k) {
    const Results::Scenario &sc = out[k];
    std::string line = "  " + scenario_label(m->s, k) + ": " + status_word(sc.status);
    if (!sc.x.empty()) line += ", objective " + format_double(sc.objval);
    if (std::fabs(sc.objbound) < kInf && sc.status != QLX_OPTIMAL) line += ", bound " + format_double(sc.objbound);
    say(line + "\n");
    if (status == QLX_OPTIMAL && stopped_early(sc.status)) status = sc.status;
  }

  base.runtime = seconds_since(t0);
  base.scen = std::move(out);
  st.res = std::move(base);
  m->s.set_result(status, base_solcount);
  guard.done = true;
  return 0;
}

}  // namespace qlx
