// Several objectives, for either engine: the objectives in order of
// decreasing priority, those of equal priority blended by their weights into
// one pass each. After a level its blended objective may degrade by at most
// max(AbsTol, RelTol * |value|) (the largest allowance of the level's
// objectives) in the passes that follow. ObjVal is objective 0 at the final
// solution, ObjNVal each objective's. Objective 0 may have a quadratic part;
// its level's pass and the row that keeps its value are then quadratic.
#include <algorithm>
#include <cmath>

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
  for (size_t l = 0; l < levels.size(); ++l) {
    const Level &level = levels[l];
    r.pass_objs = level.objs;
    PassResult pass;
    if (int rc = engine.solve(level.obj, have ? &x : nullptr, pass)) {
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
    if (r.cb) {
      CbCall cc;
      cc.where = QLX_CB_MULTIOBJ;
      cc.sol = x.data();
      cc.solcnt = r.solcnt;
      cc.objcnt = passes;
      invoke_callback(r, cc);
    }
    if (status != QLX_OPTIMAL || r.stop_requested() || l + 1 == levels.size()) break;
    // Keep this level's value for the passes that follow.
    double f = level.obj.value(x.data());
    double allow = std::max(level.abstol, level.reltol * std::fabs(f));
    engine.keep_level(level.obj, sm.sense > 0 ? f + allow : f - allow);
  }
  res.itercount = r.base_iters;
  res.nodecount = r.base_nodes;
  r.pass_objs.clear();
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
