// Several objectives, for either engine: the objectives in order of
// decreasing priority, those of equal priority blended by their weights into
// one pass each. After a level its blended objective may degrade by at most
// max(AbsTol, RelTol * |value|) (the largest allowance of the level's
// objectives) in the passes that follow. ObjVal is objective 0 at the final
// solution, ObjNVal each objective's. Objective 0 may have a quadratic part;
// its level's pass and the row that keeps its value are then quadratic.
//
// Pass n runs with the parameters of the model's multi-objective
// environment n (QLXgetmultiobjenv) where one was made: its tolerances,
// gaps, method and limits, set on the engine's solver for that pass alone.
// The model's TimeLimit and WorkLimit go on covering the whole run; a
// pass's own TimeLimit, WorkLimit, IterationLimit and SolutionLimit count
// from the pass's start (NodeLimit does so on every engine, each pass
// being a solve of its own). A pass that a limit of its own environment
// ends with a solution ends there, and the passes after it keep the level
// of that solution, as after a pass the callback ended
// (QLXcbstoponemultiobj); the run's status is then that limit's (the first
// such pass's), whatever the later passes prove, since the levels they keep
// are not proven optimal: the solution they end with is kept. The limits
// of the model's own environment end the run.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "solve/run/work.h"
#include "solve/seam/passes.h"

namespace qlx {

double PassObjective::value(const double *x) const {
  double v = offset;
  for (size_t j = 0; j < cost.size(); ++j) v += cost[j] * x[j];
  for (size_t k = 0; k < qv.size(); ++k) v += qv[k] * x[qi[k]] * x[qj[k]];
  return v;
}

namespace {

// Objective o alone, weighted by w (objective 0 with its quadratic part).
void add_objective(const Store &s, int o, double w, PassObjective &p) {
  if (w == 0.0) return;
  if (o == 0) {
    for (size_t j = 0; j < p.cost.size(); ++j) p.cost[j] += w * s.obj()[j];
    p.offset += w * s.objcon();
    for (size_t k = 0; k < s.qv().size(); ++k) {
      p.qi.push_back(s.qi()[k]);
      p.qj.push_back(s.qj()[k]);
      p.qv.push_back(w * s.qv()[k]);
    }
  } else {
    for (const auto &t : s.objs()[o].terms) p.cost[t.first] += w * t.second;
    p.offset += w * s.objs()[o].con;
  }
}

struct Level {
  PassObjective obj;
  double abstol = 0.0, reltol = 0.0;
  std::vector<int> objs;
};

std::vector<Level> levels_of(const Store &s, int nv) {
  int nobj = static_cast<int>(s.objs().size());
  std::vector<int> order(nobj);
  for (int o = 0; o < nobj; ++o) order[o] = o;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return s.objs()[a].prio > s.objs()[b].prio; });
  std::vector<Level> levels;
  for (size_t at = 0; at < order.size();) {
    Level l;
    l.obj.cost.assign(nv, 0.0);
    size_t end = at;
    for (; end < order.size() && s.objs()[order[end]].prio == s.objs()[order[at]].prio; ++end) {
      const ObjMeta &meta = s.objs()[order[end]];
      add_objective(s, order[end], meta.weight, l.obj);
      l.abstol = std::max(l.abstol, meta.abstol);
      l.reltol = std::max(l.reltol, meta.reltol);
      l.objs.push_back(order[end]);
    }
    levels.push_back(std::move(l));
    at = end;
  }
  return levels;
}

// The parameters of each pass's own environment, copied as the passes
// start, so that the run reads the same values throughout (an environment
// that a callback changes or discards meanwhile counts from the next run
// on); null for a pass without one. The environments are those of the
// model the user runs (a scenario is solved as a private copy of it).
std::vector<std::unique_ptr<ParamValues>> pass_environments(const Run &r, size_t passes) {
  const Model *owner = r.user ? r.user : r.m;
  std::vector<std::unique_ptr<ParamValues>> own(passes);
  for (size_t l = 0; l < passes && l < owner->multiobj.size(); ++l) {
    const QLXenv *h = owner->multiobj[l];
    if (h && h->impl) own[l] = std::make_unique<ParamValues>(h->impl->params);
  }
  return own;
}

// The parameter behind each status that a limit of a pass's own
// environment gives; null for other statuses.
const char *limit_of(int status) {
  switch (status) {
    case QLX_TIME_LIMIT: return "TimeLimit";
    case QLX_NODE_LIMIT: return "NodeLimit";
    case QLX_ITERATION_LIMIT: return "IterationLimit";
    case QLX_SOLUTION_LIMIT: return "SolutionLimit";
    case QLX_WORK_LIMIT: return "WorkLimit";
    case QLX_USER_OBJ_LIMIT: return "BestObjStop or BestBdStop";
    default: return nullptr;
  }
}

// The model's own parameters of the run, which the passes' own replace
// while they run and which are back in place when the passes end, however
// they end.
struct ModelParams {
  Run &r;
  const RunParams prm;
  const double worklimit;
  explicit ModelParams(Run &run) : r(run), prm(run.prm), worklimit(run.worklimit) {}
  ModelParams(const ModelParams &) = delete;
  ModelParams &operator=(const ModelParams &) = delete;
  ~ModelParams() { restore(); }
  void restore() {
    r.pass_params = nullptr;
    r.pass_end = Clock::time_point::max();
    r.prm = prm;
    r.worklimit = worklimit;
  }
  // Whether the run as a whole is to stop: a stop asked for (terminate(),
  // Ctrl-C, the callback) or the model's TimeLimit or WorkLimit reached.
  bool run_stopped() const {
    if (r.st->terminate.load() != 0 || r.user_stop) return true;
    if (r.st->deadline.passed()) return true;
    return !is_pos_inf(worklimit) && work_units(Effort{r.base_iters, r.base_bar, r.base_nodes}) >= worklimit;
  }
};

// Makes `own` (null: none) the parameters of the pass about to start: the
// run's tolerances and time and work limits now, the engine's settings and
// its other stops through PassEngine::use_params. The limits that the
// library counts over the run (IterationLimit, SolutionLimit, WorkLimit)
// count from here for a pass of its own environment.
int begin_pass(Run &r, const ModelParams &model, const ParamValues *own, PassEngine &engine) {
  const ParamIds &id = pid();
  r.pass_params = own;
  const ParamValues &p = r.params();
  r.prm.feastol = p.dval(id.FeasibilityTol);
  r.prm.inttol = p.dval(id.IntFeasTol);
  r.prm.opttol = p.dval(id.OptimalityTol);
  r.pass_end = Clock::time_point::max();
  r.worklimit = model.worklimit;
  Effort so_far{r.base_iters, r.base_bar, r.base_nodes};
  // A pass's own TimeLimit counts from the pass's start, as its WorkLimit
  // counts from the work done before it.
  if (own) r.pass_end = time_after(clock_now(), p.dval(id.TimeLimit));
  if (own && !is_pos_inf(p.dval(id.WorkLimit)))
    r.worklimit = std::min(model.worklimit, work_units(so_far) + p.dval(id.WorkLimit));
  if (int rc = engine.use_params()) return rc;
  if (own) {
    if (!is_pos_inf(r.iteration_limit)) r.iteration_limit += so_far.iters;
    if (r.solution_limit < INT_MAX)
      r.solution_limit = static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(r.solcnt) + r.solution_limit));
  }
  return 0;
}

// A limit of the pass's own environment (`own`: the pass l of `nlevels`
// has one) ends only the pass: the next one starts from its solution, and
// the run's status is that limit, kept in pass_limit (the first such);
// status becomes OPTIMAL. (A stop that the pass's own limits asked for as
// it reached its optimum ends nothing either.)
void end_own_limit(Run &r, const ModelParams &model, size_t l, size_t nlevels, bool own, int &status,
                   int &pass_limit) {
  const char *limit = own ? limit_of(status) : nullptr;
  if (own && l + 1 < nlevels && !model.run_stopped()) {
    if (limit) {
      log_run_line(r, "Pass " + std::to_string(l) + " ended at the " + limit +
                          " of its multi-objective environment; the passes after it keep the level of its "
                          "solution\n");
      if (!pass_limit) pass_limit = status;
      status = QLX_OPTIMAL;
    }
    r.stop_status = 0;
  }
}

// The callback's MULTIOBJ call after a pass: its solution x and the number
// of passes solved.
void report_pass(Run &r, const std::vector<double> &x, int passes) {
  CbCall cc;
  cc.where = QLX_CB_MULTIOBJ;
  cc.sol = x.data();
  cc.solcnt = r.solcnt;
  cc.objcnt = passes;
  invoke_callback(r, cc);
}

}  // namespace

int solve_levels(Run &r, Results &res, PassEngine &engine) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  int nobj = static_cast<int>(s.objs().size());
  double tol = r.prm.feastol;
  std::vector<Level> levels = levels_of(s, sm.nv);
  std::vector<double> x;
  bool have = false;
  int status = QLX_LOADED, passes = 0;
  // The status of the first pass that a limit of its own environment ended
  // with a solution (0: none).
  int pass_limit = 0;
  std::vector<std::unique_ptr<ParamValues>> own = pass_environments(r, levels.size());
  ModelParams model(r);
  for (size_t l = 0; l < levels.size(); ++l) {
    const Level &level = levels[l];
    r.pass_objs = level.objs;
    PassResult pass;
    int rc = begin_pass(r, model, own[l].get(), engine);
    if (!rc) rc = engine.solve(level.obj, have ? &x : nullptr, pass);
    if (rc) {
      r.pass_objs.clear();
      r.m->s.set_result(QLX_NUMERIC, 0);
      return rc;
    }
    status = pass.status;
    if (!pass.feasible) break;
    if (!engine.kept(pass.x)) {
      // Stopped before solving again: the last pass's solution stands if
      // the lazy rows known now keep it; nothing is proven.
      if (status == QLX_OPTIMAL) status = r.stop_status ? r.stop_status : QLX_INTERRUPTED;
      if (have && !satisfies_lazy(r, x, tol)) have = false;
      break;
    }
    x = std::move(pass.x);
    have = true;
    ++passes;
    end_own_limit(r, model, l, levels.size(), own[l] != nullptr, status, pass_limit);
    if (r.cb) report_pass(r, x, passes);
    if (status != QLX_OPTIMAL || r.stop_requested() || l + 1 == levels.size()) {
      // Stopped with passes left (a limit of the model's own, reached as
      // this pass ended at its optimum): the levels after it are unsolved.
      if (status == QLX_OPTIMAL && l + 1 < levels.size()) status = r.stop_status ? r.stop_status : QLX_INTERRUPTED;
      break;
    }
    // Keep this level's value for the passes that follow.
    double f = level.obj.value(x.data());
    double allow = std::max(level.abstol, level.reltol * std::fabs(f));
    engine.keep_level(level.obj, sm.sense > 0 ? f + allow : f - allow);
  }
  model.restore();
  res.itercount = r.base_iters;
  res.nodecount = r.base_nodes;
  r.pass_objs.clear();
  // Passes that reached their optimum after one a limit ended prove only
  // what that limit left: the run ends with its status.
  if (pass_limit && status == QLX_OPTIMAL) status = pass_limit;
  if (engine.failed() && !have) status = QLX_NUMERIC;
  if (r.user_stop) status = QLX_INTERRUPTED;
  res.mip = sm.mip;
  if (sm.mip) res.mipgap = status == QLX_OPTIMAL ? 0.0 : kInf;
  if (have) {
    res.objnval.resize(nobj);
    for (int o = 0; o < nobj; ++o) {
      PassObjective single;
      single.cost.assign(sm.nv, 0.0);
      add_objective(s, o, 1.0, single);
      res.objnval[o] = single.value(x.data());
    }
    res.objval = res.objnval[0];
    store_primal(r, std::move(x), res);
  }
  r.m->s.set_result(status, have ? 1 : 0);
  return 0;
}

}  // namespace qlx
