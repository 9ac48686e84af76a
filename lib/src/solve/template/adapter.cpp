// The template engine's adapter (the driver, driver.cpp, chose it): the
// shape every adapter has, on the smallest class of models that exercises
// it whole. It starts the run from the driver's call (seam/outcome.h),
// refuses what its solver does not take, answers a stop that came before
// it started, hands the solver the run's copy of the model (run/run.h,
// SolverModel) with its options, reads the answer into the results, and
// ends the run (finish_run: the answer checked on the model, the results
// stored). Nothing here outlives the call.
//
// It takes continuous LPs whose only constraints are the columns' bounds,
// solved by its own solver (solver.h), which stands in for the library a
// real engine loads. Status mapping (solver -> ours): optimal 2,
// infeasible 3, unbounded 5; TimeLimit and terminate() before the solve
// 9 and 11.
#include <memory>
#include <string>
#include <vector>

#include "solve/run/run.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"
#include "solve/template/run.h"

namespace qlx {
namespace tmpl {
namespace {

// What the solver does not take, refused with the model's error; 0 for a
// model it takes.
int check_model(const Run &r) {
  const Store &s = r.store();
  const SolverModel &sm = r.sm;
  const char *what = nullptr;
  if (sm.nc > 0) what = "linear constraints";
  else if (!s.qcons().empty()) what = "quadratic constraints";
  else if (!s.qv().empty()) what = "a quadratic objective";
  else if (sm.mip) what = "integer variables";
  else if (sm.multi) what = "several objectives";
  else if (r.native) what = "SOS or general constraints";
  if (!what) return 0;
  return r.m->fail(QLX_ERROR_NOT_SUPPORTED, std::string("Not supported by the template engine: ") + what);
}

// The stop that came before the solve (the driver hands a model on with no
// time left): QLX_INTERRUPTED, QLX_TIME_LIMIT, or 0.
int stop_before(const Run &r) {
  if (r.stop_requested()) return QLX_INTERRUPTED;
  return r.time_up() ? QLX_TIME_LIMIT : 0;
}

}  // namespace
}  // namespace tmpl

bool template_available(std::string &) { return true; }

int template_optimize(const EngineCall &call) {
  using namespace tmpl;
  auto run = std::make_unique<TemplateRun>();
  TemplateRun &tr = *run;
  Run &r = tr.r;
  start_run(r, call);
  if (int rc = check_model(r)) return rc;
  Results res;
  res.ran = true;
  if (int stop = stop_before(r)) {
    r.m->s.set_result(stop, 0);
    finish_run(r, res);
    return 0;
  }
  r.m->s.set_result(QLX_INPROGRESS, 0);
  // The run's copy of the model in the solver's terms: its infinite
  // bounds are IEEE infinities.
  const SolverModel &sm = r.sm;
  std::vector<double> lo(sm.clo), hi(sm.cup);
  for (double &v : lo) v = to_ieee_inf(v);
  for (double &v : hi) v = to_ieee_inf(v);
  BoundsLp lp;
  lp.n = sm.nv;
  lp.sense = sm.sense;
  lp.cost = sm.cost.data();
  lp.lo = lo.data();
  lp.hi = hi.data();
  lp.offset = sm.offset;
  tr.answer = solve_bounds_lp(lp, solver_options(tr));
  read_results(tr, res);
  finish_run(r, res);
  return 0;
}

}  // namespace qlx
