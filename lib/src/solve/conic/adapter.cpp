// The conic engine's adapter: the model as a cone program (conic/program.h), solved
// by the interior-point solver loaded from the qoco package (qoco_api.h),
// its answer mapped back onto the model and checked there. An optimum is
// OPTIMAL only when the point meets the model's own bounds, rows and
// quadratic rows within FeasibilityTol; otherwise it is kept as SUBOPTIMAL.
// Infeasible and unbounded models are answered with the certificates that
// solve_cone_program checked.
#include "solve/conic/run/conic_run.h"

#include "solve/seam/outcome.h"

namespace qlx {

bool conic_available(std::string &why) { return qoco_api(why) != nullptr; }

bool conic_fit_lp(const FitLp &lp, const FinishLimits &within, std::vector<double> &y) {
  std::string why;
  const QocoApi *api = qoco_api(why);
  return api && solve_fit_lp(api, lp, &within, y);
}

int conic_optimize(const EngineCall &call) {
  Model *m = call.m;
  const Store &s = call.s;
  if (int rc = check_quadratic_coefs(m, s)) return rc;
  std::string why;
  const QocoApi *api = qoco_api(why);
  if (!api) return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: the conic solver cannot be loaded (" + why + ")");
  ConeProgram cp;
  ConeMap map;
  auto run = std::make_unique<ConicRun>(call, api, cp, map);
  // The program's factors and the run's own steps after it look at the
  // stop flag and the deadline (stop_poll.h), as the solver's calls do.
  StopScope scope(&call.st.terminate, call.st.deadline.end);
  SolvePolling polling(m, call.st, call.user, call.t0);
  scope.on_poll(&SolvePolling::poll, &polling);
  bool built = false;
  try {
    built = build_cone_program(s, m->env()->params.dval(pid().PSDTol), cp, map, why, nullptr, call.facts, true);
  } catch (const RunStopped &stop) {
    return run->end_stopped(stop);
  }
  if (!built) {
    // The rules found every row convex; a row the factorisation judges
    // otherwise within the tolerance goes on to the next engine, which needs
    // no factor.
    call.outcome->hand_on = true;
    call.outcome->effort = call.prior;
    call.outcome->why = "The conic engine cannot take the model (" + why + ")";
    return 0;
  }
  return run->run();
}

}  // namespace qlx
