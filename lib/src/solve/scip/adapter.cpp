// QLXoptimize on SCIP, for the models the engine choice sends there
// (engine.cpp, ENGINES.md): the solver's copy of the model (the model's own
// store, or its reformulated copy with SOS and indicators kept as they are
// where no finite big-M exists) becomes a SCIP problem: columns with their
// bounds, costs and integrality; linear rows; quadratic rows as quadratic
// expressions; a quadratic objective moved into an epigraph row
// (min c'x + t with x'Qx <= t); SOS1/SOS2 and indicator constraints as
// SCIP's own. One SCIP instance per call, on the calling thread.
//
// SCIP's messages go through a message handler of ours into the run's log
// (and MESSAGE callbacks); nothing reaches stdout. An event handler raises
// MIPSOL for each new incumbent and MIP for progress, and interrupts SCIP
// when the run's stop flag (QLXterminate, Ctrl-C) is set or a lazy
// constraint added at MIPSOL cuts off the candidate: the run then resumes
// from the original problem with the lazy rows added, as the HiGHS path does.
// A heuristic of ours passes solutions offered by the callback to SCIP.
// Several objectives are solved pass by pass (seam/passes.cpp), each pass on an
// instance of its own.
//
// Status mapping (SCIP -> ours): optimal and gap limit 2; infeasible 3 (6
// with a Cutoff, which SCIP applies as an objective limit); unbounded 5;
// infeasible or unbounded 4; node and stall node limits 8; time limit 9;
// memory limit 17; solution limits 10; primal and dual limits
// (BestObjStop, BestBdStop) 15; interrupted 11 (16 or 7 when the library
// stopped the run for WorkLimit or IterationLimit, work.h); anything else
// 13 with a solution, else 12.

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/forced_unwind.h"
#include "core/services.h"
#include "solve/run/console.h"
#include "solve/run/terminate.h"
#include "solve/run/work.h"
#include "solve/scip/run.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"
#include "solve/seam/passes.h"

namespace qlx {
namespace scip {
namespace {

constexpr int kMaxRestarts = 10000;
constexpr int kOfferPriority = 1000000;  // offered solutions go in before SCIP's own heuristics run

// The stop that the library checks itself on SCIP's runs, from the run's
// parameters: SCIP has no limit on the LP iterations in all, so
// IterationLimit is checked at its events.
void read_stops(Run &r) { r.iteration_limit = r.params().dval(pid().IterationLimit); }

// The passes of several objectives: each a SCIP instance of its own, with
// the pass's objective, the rows of the levels kept so far and the last
// pass's solution as its start.
class ScipPasses : public PassEngine {
 public:
  ScipPasses(ScipRun &sr, const ReformInfo &info) : sr_(sr), info_(info) {}
  int solve(const PassObjective &obj, const std::vector<double> *start, PassResult &out) override {
    Run &r = sr_.r;
    sr_.close();
    sr_.obj = obj;
    r.have_best = false;
    if (int rc = open_instance(sr_)) return rc;
    if (int rc = build_problem(sr_, info_, start)) return rc;
    r.stop_pass = false;
    if (int rc = solve_rounds(sr_)) return rc;
    bool stopped_pass = r.stop_pass;
    r.stop_pass = false;
    const ScipApi &a = *sr_.a;
    Effort done = effort(sr_);
    r.base_nodes = done.nodes;
    r.base_iters = done.iters;
    // The best solution that the lazy constraints keep.
    int n = a.SCIPgetNSols(sr_.scip);
    ScipSol **sols = a.SCIPgetSols(sr_.scip);
    out.x.clear();
    for (int k = 0; k < n && out.x.empty(); ++k) {
      std::vector<double> x = solution_values(sr_, sols[k]);
      if (kept(x)) out.x = std::move(x);
    }
    bool have = !out.x.empty();
    out.status = map_status(r, a.SCIPgetStatus(sr_.scip), have, false);
    out.feasible = have && out.status != QLX_INFEASIBLE && out.status != QLX_UNBOUNDED &&
                   out.status != QLX_INF_OR_UNBD;
    if (stopped_pass && out.status == QLX_INTERRUPTED) out.status = out.feasible ? QLX_OPTIMAL : QLX_INTERRUPTED;
    return 0;
  }
  bool kept(const std::vector<double> &x) override {
    return satisfies_lazy(sr_.r, x, sr_.r.prm.feastol);
  }
  void keep_level(const PassObjective &obj, double lim) override { sr_.levels.push_back({obj, lim}); }
  bool failed() const override { return false; }  // failed SCIP calls end the run with their text
  // Each pass's instance takes the run's parameters as it opens
  // (apply_scip_params); only the library's own stop is read here.
  int use_params() override {
    read_stops(sr_.r);
    return 0;
  }

 private:
  ScipRun &sr_;
  const ReformInfo &info_;
};

PassObjective model_objective(const Store &s) {
  PassObjective o;
  o.cost = s.obj();
  o.offset = s.objcon();
  o.qi = s.qi();
  o.qj = s.qj();
  o.qv = s.qv();
  return o;
}

}  // namespace

int call_failed(ScipRun &sr, const char *what, ScipRetcode rc) {
  sr.failed = true;
  return scip_call_failed(sr.r.m, what, rc);
}

// A fresh SCIP instance with our message and event handlers and the run's
// parameters.
int open_instance(ScipRun &sr) {
  const ScipApi *api = sr.a;
  const char *failed = "";
  ScipRetcode rc = create_scip(api, &sr.scip, on_message, &sr, &failed);
  if (rc != kScipOkay) return call_failed(sr, failed, rc);
  QLX_SCIP_CALL(sr, SCIPincludeDefaultPlugins, sr.scip);
  if (!sr.ipopt_options.path().empty())
    QLX_SCIP_CALL(sr, SCIPsetStringParam, sr.scip, "nlpi/ipopt/optfile", sr.ipopt_options.path().c_str());
  QLX_SCIP_CALL(sr, SCIPincludeEventhdlrBasic, sr.scip, &sr.events, "razidezu", "run progress and stops", on_event,
                &sr);
  QLX_SCIP_CALL(sr, SCIPsetEventhdlrCopy, sr.scip, sr.events, copy_events);
  if (sr.r.cb) {
    ScipHeur *heur = nullptr;
    QLX_SCIP_CALL(sr, SCIPincludeHeurBasic, sr.scip, &heur, "offered", "solutions offered by the callback", 'U',
                  kOfferPriority, 1, 0, -1,
                  kScipHeurBeforeNode | kScipHeurDuringLpLoop | kScipHeurAfterLpNode | kScipHeurAfterPseudoNode, 0,
                  offer_heuristic, &sr);
  }
  return apply_scip_params(sr);
}

// A C++ exception that SCIP's search let out (its C++ parts, such as its
// symmetry detection, allocate with new): the instance is let go
// (ScipRun::abandon) and the run ends with the error, out of memory for
// std::bad_alloc.
static int thrown_from_search(ScipRun &sr, bool memory) {
  Run &r = sr.r;
  flush_log(r);
  log_run_line(r, memory ? "SCIP's search ran out of memory inside one of its steps; the instance is let go as it "
                           "stands\n"
                         : "SCIP's search failed with an exception inside one of its steps; the instance is let go as "
                           "it stands\n");
  sr.abandon();
  sr.failed = true;
  if (memory) return r.m->fail(QLX_ERROR_OUT_OF_MEMORY, "Out of memory while solving the model");
  return r.m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: the solver failed in its search on the model (an "
                                            "exception inside it)");
}

// One solve of the problem as it stands, resumed with the lazy rows added
// while a lazy constraint rejects a candidate.
int solve_rounds(ScipRun &sr) {
  Run &r = sr.r;
  for (int round = 0;; ++round) {
    QLX_SCIP_CALL(sr, SCIPtransformProb, sr.scip);
    int pos = -1;
    ScipEventType events =
        kScipEventBestSolFound | kScipEventNodeSolved | kScipEventLpSolved | kScipEventPresolveRound;
    // With a callback, SCIP's long steps between nodes raise events of
    // their own where the callback gets its MIP calls (on_event), so that a
    // stop made there comes in time: the cuts of the root's separation and
    // enforcement rounds (a cut stored), and the bound tightening's probing
    // LPs, each set up by changing the columns' objective (QPLIB_8605, 5000
    // columns: its probing LPs raised no other event for 90 s, and a stop
    // from the callback at 5 s came after 98 s).
    if (r.cb) events |= kScipEventRowAddedSepa;
    QLX_SCIP_CALL(sr, SCIPcatchEvent, sr.scip, events, sr.events, nullptr, &pos);
    if (r.cb) {
      ScipVar **tv = sr.a->SCIPgetVars(sr.scip);
      for (int j = 0, n = sr.a->SCIPgetNVars(sr.scip); j < n; ++j)
        QLX_SCIP_CALL(sr, SCIPcatchVarEvent, sr.scip, tv[j], kScipEventObjChanged, sr.events, nullptr, nullptr);
    }
    note_effort(r, Effort{r.base_iters, r.base_bar, r.base_nodes});
    if (r.stop_requested()) break;
    sr.copies.stopped.store(false);
    bool retry = false;
    {
      // terminate() and Ctrl-C reach SCIP through the watcher's thread too:
      // the event handler sees the stop flag only at the events it catches,
      // and the root node's separation and heuristics pass none of them for
      // a long time on some models, where SCIP itself looks at its interrupt
      // (as at its time limit) throughout. The run's deadline stops it the
      // same way, whatever SCIP's own timer says (limits/time, set from the
      // time left, is looked at only where SCIP checks its limits).
      CallWatch watch(&r.st->terminate, r.end(), interrupt_scip, &sr);
      ScipRetcode src = kScipOkay;
      try {
        src = injected_scip_failure("SCIPsolve", false);
        if (src == kScipOkay) src = sr.a->SCIPsolve(sr.scip);
        if (src == kScipOkay) src = injected_scip_failure("SCIPsolve", true);
        if (watch.reason() == CallWatch::kDeadline && r.stop_status == 0) r.stop_status = QLX_TIME_LIMIT;
      } catch (const std::bad_alloc &) {
        return thrown_from_search(sr, true);
      } catch (...) {
        qlx::rethrow_forced_unwind();
        return thrown_from_search(sr, false);
      }
      // SCIP's primal heuristics can fail on a model SCIP otherwise solves
      // (its diving heuristics set a member of an SOS1 that presolve fixed
      // to another value, and return invalid data): the failure is the
      // heuristic's, and ends only the search it was part of. The problem
      // is solved again from its start with every primal heuristic off
      // (ours, which offers the callback's solutions, back on).
      if (src == kScipInvalidData && !sr.no_heuristics && !r.stop_requested()) {
        flush_log(r);
        log_run_line(r, "SCIP's search failed in one of its steps (error " + std::to_string(src) +
                            "): solving again without its primal heuristics\n");
        sr.no_heuristics = true;
        retry = true;
      } else if (src != kScipOkay) {
        return call_failed(sr, "SCIPsolve", src);
      }
    }
    if (retry) {
      // An instance whose solve failed is not used again: a fresh one,
      // with the same problem and parameters.
      const ReformInfo *info = sr.built_info;
      const std::vector<double> *start = sr.built_start;
      sr.close();
      if (int rc = open_instance(sr)) return rc;
      if (int rc = build_problem(sr, *info, start)) return rc;
      --round;
      continue;
    }
    flush_log(r);
    bool stopped = r.st->terminate.load() || r.stop_status || r.user_stop || r.stop_pass;
    if (!r.restart || stopped || round >= kMaxRestarts) break;
    Effort done = effort(sr);
    r.base_nodes = done.nodes;
    r.base_iters = done.iters;
    QLX_SCIP_CALL(sr, SCIPfreeTransform, sr.scip);
    if (int rc = add_lazy_rows(sr, true)) return rc;
    r.restart = false;
    // TimeLimit covers the whole run (a pass's own the pass), restarts
    // included.
    const double left = engine_seconds(r.time_left());
    if (!is_pos_inf(left))
      QLX_SCIP_CALL(sr, SCIPsetRealParam, sr.scip, "limits/time", std::max(0.0, std::min(left, 1e20)));
  }
  return 0;
}

}  // namespace scip

int scip_optimize(const EngineCall &call) {
  using namespace scip;
  Model *m = call.m;
  SolveState &st = call.st;
  const Store &s = call.s;
  const ReformInfo &info = call.info;
  auto run = std::make_unique<ScipRun>();
  ScipRun &sr = *run;
  Run &r = sr.r;
  if (int rc = start_scip_run(r, call, sr.a)) return rc;
  g_api = sr.a;
  sr.node_cap = call.node_cap;
  r.lazy_on = r.prm.lazy;
  r.offers_used = true;
  read_stops(r);
  sr.obj = model_objective(s);
  for (int k : info.native_gen) sr.norm2 = sr.norm2 || s.gens()[k].type == QLX_GENCONSTR_NORM;
  for (int k : info.native_sos) (s.soss()[k].type == 1 ? sr.sos1 : sr.sos2) = true;

  ConsoleCapture console(r);
  Store &ms = m->s;
  Results res;
  res.ran = true;
  int rc = 0;
  if (r.sm.multi) {
    ms.set_result(QLX_INPROGRESS, 0);
    SignalScope sig(st);
    ScipPasses passes(sr, info);
    rc = solve_levels(r, res, passes);
  } else {
    ms.set_result(QLX_INPROGRESS, 0);
    SignalScope sig(st);
    int settled = settle_pieces(sr, info, res);
    if (settled < 0) return -settled;
    if (settled == 0) {
      sr.close();
      sr.obj = model_objective(s);
      sr.zero.clear();
      if (int brc = open_instance(sr)) return brc;
      if (int brc = build_problem(sr, info, nullptr)) return brc;
      rc = solve_rounds(sr);
      // SCIP solves every model it takes by branch and bound: the run reports
      // a bound, a gap and nodes as a MIP's.
      if (rc == 0) read_results(sr, res, true);
      else if (rc != QLX_ERROR_CALLBACK && !r.stop_requested() && keep_found_on_failure(sr, res)) rc = 0;
      else ms.set_result(QLX_NUMERIC, 0);
      if (rc == 0) rc = confirm_huge_claim(sr, info, res);
    }
  }
  console.flush();
  res.bariter = static_cast<int>(r.base_bar);  // the engine's that handed the model on
  // SCIP gives no certificate of its own: one that the engine before it
  // found on the same rows (phase 1's, short of its margin) is the answer's.
  // Where the search ended without a verdict or a point (its node cap on
  // free columns), that certificate, where it holds on the model's own
  // data, proves the model has no point: INFEASIBLE.
  if (rc == 0 && call.farkas && ms.status() == QLX_NUMERIC && res.x.empty() &&
      certificate_proves_infeasible(r, *call.farkas)) {
    log_run_line(r, "Infeasible: the certificate Ipopt's phase 1 found holds on the model's data\n");
    ms.set_result(QLX_INFEASIBLE, 0);
  }
  if (rc == 0 && call.farkas && ms.status() == QLX_INFEASIBLE && !res.extras)
    keep_certificate(r, res, QLX_INFEASIBLE, *call.farkas);
  finish_run(r, res);
  return rc;
}

}  // namespace qlx
