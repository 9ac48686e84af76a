// The SCIP instance of a thread's Ipopt runs (run.h, Instance): the kept
// one taken by a run, or one made anew with our message handler, the Ipopt
// interface and the expression handlers of quadratic rows.
#include "solve/ipopt/run.h"
#include "solve/scip_run/scip_run.h"

namespace qlx::ipopt {
namespace {

// Ipopt's iteration summary: one line per iteration, also the run's
// progress hook (on_iteration), so it is printed whatever OutputFlag says.
constexpr int kPrintLevel = 5;

bool open_new_instance(NlpRun &nr) {
  // The handler finds its run through t_run: the instance outlives runs.
  const char *failed = "";
  ScipRetcode rc = create_scip(nr.a, &nr.scip, on_message, nullptr, &failed);
  if (rc != kScipOkay) {
    nr.failed_call = failed;
    nr.failed_rc = rc;
    return false;
  }
  QLX_NLP_CALL(nr, SCIPsetBoolParam, nr.scip, "misc/catchctrlc", 0);
  QLX_NLP_CALL(nr, SCIPsetIntParam, nr.scip, "display/verblevel", nr.r.route_log ? 3 : 0);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrVaridx, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrSum, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrProduct, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeExprhdlrPow, nr.scip);
  QLX_NLP_CALL(nr, SCIPincludeNlpSolverIpopt, nr.scip);
  nr.nlpi = nr.a->SCIPfindNlpi(nr.scip, "ipopt");
  // Ipopt's lines come through the message handler, which takes its
  // iteration lines as the run's progress and passes them to the log only
  // with OutputFlag 1. Its error lines go through SCIP's error printer
  // (route_scip_errors), into the run's log as well.
  if (nr.nlpi) QLX_NLP_CALL(nr, SCIPsetIntParam, nr.scip, "nlpi/ipopt/print_level", kPrintLevel);
  // Ipopt's monotone barrier update rather than SCIP's choice, the adaptive
  // one: on these convex models it takes fewer iterations or cheaper ones
  // (the adaptive update solves extra linear systems at each iteration);
  // bench/conic.py.
  if (nr.nlpi) QLX_NLP_CALL(nr, SCIPsetStringParam, nr.scip, "nlpi/ipopt/mu_strategy", "monotone");
  return true;
}

}  // namespace

thread_local Instance t_instance;
thread_local NlpRun *t_run = nullptr;

// A SCIP instance with our message handler, the Ipopt interface and the
// expression handlers of quadratic rows, the thread's kept one when it is
// free; nullptr nlpi when this SCIP build has no Ipopt.
bool open_instance(NlpRun &nr) {
  nr.outer_run = t_run;
  nr.routed = true;
  t_run = &nr;
  if (!t_instance.busy && t_instance.scip) {
    nr.scip = t_instance.scip;
    nr.nlpi = t_instance.nlpi;
    nr.kept = true;
    t_instance.busy = true;
    // The kept problem is this run's from here on: it gives it back, or frees it.
    nr.prob = t_instance.prob;
    nr.have_prob = nr.prob != nullptr;
    nr.held_vars = t_instance.nvars;
    nr.held_rows = t_instance.ncons;
    nr.held_key = std::move(t_instance.key);
    t_instance.prob = nullptr;
    QLX_NLP_CALL(nr, SCIPsetIntParam, nr.scip, "display/verblevel", nr.r.route_log ? 3 : 0);
    return true;
  }
  if (!open_new_instance(nr)) return false;
  if (!t_instance.busy) {
    t_instance.a = nr.a;  // there was none: it has no problem yet
    t_instance.scip = nr.scip;
    t_instance.nlpi = nr.nlpi;
    t_instance.busy = true;
    nr.kept = true;
  }
  return true;
}

}  // namespace qlx::ipopt
