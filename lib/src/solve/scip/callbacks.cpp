// SCIP's callbacks of ours: its messages into the run's log, its events
// (incumbents as MIPSOL, progress as MIP, the run's stops), the heuristic
// that passes solutions offered by the callback to SCIP, and the stop a
// watcher thread asks of it.

#include <mutex>
#include <span>
#include <vector>

#include "core/forced_unwind.h"
#include "solve/run/work.h"
#include "solve/scip/run.h"

namespace qlx::scip {
namespace {

constexpr double kPeriod = 0.1;   // seconds between two MIP callbacks

void on_new_incumbent(ScipRun &sr, ScipSol *sol) {
  Run &r = sr.r;
  std::vector<double> x = solution_values(sr, sol);
  double obj = sr.obj.value(x.data());
  if (r.cb) {
    CbCall c;
    c.where = QLX_CB_MIPSOL;
    c.sol = x.data();
    c.solobj = obj;
    c.objbst = r.have_best ? r.best : sense_inf(r, true);
    c.objbnd = from_scip(sr.a->SCIPgetDualbound(sr.scip));
    c.nodcnt = r.base_nodes + static_cast<double>(sr.a->SCIPgetNTotalNodes(sr.scip));
    c.solcnt = r.solcnt;
    // An offer that a MIPSOL call has already accepted is not shown again.
    if (!(r.lazy_on && r.have_user_best && x == r.user_best)) invoke_callback(r, c);
    // Rows SCIP does not have yet, added at this candidate or at an earlier
    // one they did not cut off, reject it.
    if (cut_by_pending_lazy(r, x.data())) {
      r.restart = true;  // rejected: resolved with the lazy rows, not counted
      return;
    }
  }
  count_solution(r, obj, std::move(x));
}

void on_progress(ScipRun &sr) {
  Run &r = sr.r;
  if (!r.cb) return;
  // (The callbacks' period on the steady clock, callback_due.)
  const double now = real_seconds();
  if (now - sr.last_mip < kPeriod) return;
  sr.last_mip = now;
  CbCall c;
  c.where = QLX_CB_MIP;
  c.objbst = r.have_best ? r.best : sense_inf(r, true);
  c.objbnd = from_scip(sr.a->SCIPgetDualbound(sr.scip));
  c.nodcnt = r.effort.nodes;
  c.itrcnt = r.effort.iters;
  c.solcnt = r.solcnt;
  invoke_callback(r, c);
}

}  // namespace

// ---- messages -------------------------------------------------------------------------

const ScipApi *g_api = nullptr;

void on_message(ScipMsgHdlr *h, FILE *, const char *msg) {
  scip_message_seen(msg);
  ScipRun *sr = msg ? static_cast<ScipRun *>(g_api->SCIPmessagehdlrGetData(h)) : nullptr;
  if (!sr || !sr->r.route_log) return;
  try {
    route_log(sr->r, msg);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    sr->r.user_stop = true;
  }
}

// ---- events --------------------------------------------------------------------------

std::vector<double> solution_values(ScipRun &sr, ScipSol *sol) {
  std::vector<double> x(sr.vars.size());
  for (size_t j = 0; j < sr.vars.size(); ++j) x[j] = sr.a->SCIPgetSolVal(sr.scip, sol, sr.vars[j]);
  for (size_t j = 0; j < sr.shift.size(); ++j) x[j] += sr.shift[j];
  return x;
}

double sense_inf(const Run &r, bool primal) {
  return (r.sm.sense > 0) == primal ? kInf : -kInf;
}

// The run's effort so far, as Work counts it; SCIP solves its relaxations
// by simplex (no barrier iterations). SCIP keeps counts only in some stages:
// outside them the instance has none to add.
Effort effort(const ScipRun &sr) {
  const Run &r = sr.r;
  Effort e{r.base_iters, r.base_bar, r.base_nodes};
  int stage = sr.a->SCIPgetStage(sr.scip);
  if (stage == kScipStagePresolving || stage == kScipStagePresolved || stage == kScipStageSolving ||
      stage == kScipStageSolved) {
    e.iters += static_cast<double>(sr.a->SCIPgetNLPIterations(sr.scip));
    e.nodes += static_cast<double>(sr.a->SCIPgetNTotalNodes(sr.scip));
  }
  return e;
}

ScipRetcode on_event(ScipHandle *scip, ScipEventHdlr *h, ScipEvent *e, void *) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPeventhdlrGetData(h));
  // Nothing may unwind through the solver: a failure here stops the run.
  try {
    if (sr.r.on_caller()) {
      note_effort(sr.r, effort(sr));
      ScipEventType t = sr.a->SCIPeventGetType(e);
      if (t & kScipEventBestSolFound) {
        if (ScipSol *sol = sr.a->SCIPeventGetSol(e)) on_new_incumbent(sr, sol);
      } else if (t & (kScipEventNodeSolved | kScipEventLpSolved)) {
        on_progress(sr);
      } else if ((t & (kScipEventRowAddedSepa | kScipEventObjChanged)) &&
                 sr.a->SCIPgetStage(scip) == kScipStageSolving) {
        // (Objectives change in presolve too, where the MIP call's values
        // cannot all be read.)
        on_progress(sr);
      }
      flush_log(sr.r);
    }
  } catch (...) {
    qlx::rethrow_forced_unwind();
    sr.r.user_stop = true;
  }
  // The run's deadline, on the run's clock, ends the search at its events
  // as a stop does (SCIP's own timer, limits/time, is set from the same
  // deadline when the solve starts).
  if (sr.r.stop_status == 0 && sr.r.time_up()) sr.r.stop_status = QLX_TIME_LIMIT;
  if (sr.r.stop_requested() || sr.r.stop_pass) request_scip_stop(sr.a, scip);
  // A stop of the run (not the restart that adds lazy rows) ends the
  // copies of SCIP its heuristics make after this event too.
  if (sr.r.st->terminate.load() != 0 || sr.r.user_stop || sr.r.stop_status != 0) interrupt_copies(sr);
  return kScipOkay;
}

// ---- offered solutions ---------------------------------------------------------------

// The values of x (the copy's columns) in sol; the epigraph column of a
// quadratic objective gets the quadratic part's value.
void set_solution_values(ScipRun &sr, ScipSol *sol, const std::vector<double> &x) {
  for (size_t j = 0; j < x.size() && j < sr.vars.size(); ++j)
    sr.a->SCIPsetSolVal(sr.scip, sol, sr.vars[j], j < sr.shift.size() ? x[j] - sr.shift[j] : x[j]);
  const Store &s = sr.r.store();
  for (size_t k = 0; k < sr.parts.size(); ++k) {
    const bool of_obj = sr.part_row[k] == kObjectiveParts;
    std::span<const int> qi = of_obj ? std::span<const int>(sr.obj.qi) : s.qcons()[sr.part_row[k]].qrow;
    std::span<const int> qj = of_obj ? std::span<const int>(sr.obj.qj) : s.qcons()[sr.part_row[k]].qcol;
    std::span<const double> qv = of_obj ? std::span<const double>(sr.obj.qv) : s.qcons()[sr.part_row[k]].qval;
    double v = 0.0;
    for (size_t t = sr.part_from[2 * k]; t < sr.part_from[2 * k + 1]; ++t) v += qv[t] * x[qi[t]] * x[qj[t]];
    sr.a->SCIPsetSolVal(sr.scip, sol, sr.parts[k], v);
  }
  set_spectral_values(sr, sol, x);
  if (sr.epi.empty()) return;
  double q = 0.0;
  for (size_t k = 0; k < sr.obj.qv.size(); ++k) q += sr.obj.qv[k] * x[sr.obj.qi[k]] * x[sr.obj.qj[k]];
  sr.a->SCIPsetSolVal(sr.scip, sol, sr.epi[0], q);
}

// A solution offered from a callback (accepted: checked, and with lazy
// constraints shown at MIPSOL) goes to SCIP at its next heuristic call,
// which may make it the incumbent after SCIP's own full check. SCIP takes
// new solutions only at such points, not inside its event handlers.
ScipRetcode offer_heuristic(ScipHandle *scip, ScipHeur *heur, unsigned int, ScipBool, int *result) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPheurGetData(heur));
  Run &r = sr.r;
  *result = kScipDidNotRun;
  if (!r.offered_pending || !r.on_caller()) return kScipOkay;
  r.offered_pending = false;
  *result = kScipDidNotFind;
  ScipSol *sol = nullptr;
  // In the original problem's space: SCIP maps it to its presolved problem.
  // A failed offer is dropped; the solve goes on.
  if (sr.a->SCIPcreateOrigSol(scip, &sol, heur) != kScipOkay) return kScipOkay;
  set_solution_values(sr, sol, r.offered);
  ScipBool stored = 0;
  if (sr.a->SCIPtrySolFree(scip, &sol, 0, 1, 1, 1, 1, &stored) == kScipOkay && stored) *result = kScipFoundSol;
  return kScipOkay;
}

// Asks SCIP to stop as soon as it looks (CallWatch's stop, on the watcher's
// thread while SCIPsolve runs): it sets the instance's interrupt flag, which
// SCIP reads wherever it checks its limits, and the flag of the LP solve
// under way, which the LP solver reads at each of its iterations. Without
// the latter an LP under way ran to its end (the probing LPs of SCIP's
// bound tightening on a non-convex QCQP of 300 columns: a stop at 30 s was
// answered 5.4 s late, where TimeLimit 30, which the LP solver also gets,
// was within 0.6 s). While the instance sets its solve up it takes no
// request (SCIP refused it with an error line, which reached stderr from
// the watcher's thread, and the stop was lost until the next event): the
// answer is false then, and the watcher asks again.
bool interrupt_scip(void *arg) {
  ScipRun &sr = *static_cast<ScipRun *>(arg);
  bool taken = request_scip_stop(sr.a, sr.scip, true);
  interrupt_copies(sr);
  return taken;
}

// ---- SCIP's copies -------------------------------------------------------------------

// SCIP's heuristics solve sub-problems in copies of SCIP of their own,
// which look at their own interrupt flag and time limit only: the sub-NLP
// heuristic runs Ipopt in one for as long as its iteration limit or the
// time limit allows (a QCP of 200 columns after the conic engine and Ipopt
// handed it on: a stop from another thread at 5 s was answered 16.9 s late
// with eight busy processes competing; QPLIB_2761, 500 columns with a dense
// objective: 53 s). Ipopt there looks at the copy's interrupt flag at each
// of its iterations. SCIP copies an event handler that has a copy callback
// into each copy (the sub-NLP heuristic's included), so ours puts one into
// each, which keeps the copy on the run's list from its transform (init) to
// its end (exit): a stop interrupts every copy on it. SCIP clears a copy's
// flag as its presolve and its solve begin, so a copy made, presolved or
// solved after the stop is interrupted again where it can be (its
// presolve rounds) and held by the time limit (hold_copies).
namespace {

// A copy set up after the stop (on the solving thread): its flag may be
// cleared again before its sub-problem is solved (its solve's start, where
// SCIP takes no interrupt, or a presolve without rounds), so the run's
// instance gets a time limit of 0 as well, once: the heuristics start no
// further sub-problem where no time is left (the sub-NLP heuristic looks
// at it before each NLP), and the copies they make take it over. The
// instance's own status stays the stop's, whose interrupt it has already.
void hold_copies(ScipRun &sr) {
  if (sr.copies.held) return;
  sr.copies.held = true;
  sr.a->SCIPsetRealParam(sr.scip, "limits/time", 0.0);
}

ScipRetcode copy_event(ScipHandle *scip, ScipEventHdlr *h, ScipEvent *, void *) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPeventhdlrGetData(h));
  if (sr.copies.stopped.load()) {
    request_scip_stop(g_api, scip);
    hold_copies(sr);
  }
  return kScipOkay;
}

ScipRetcode copy_init(ScipHandle *scip, ScipEventHdlr *h) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPeventhdlrGetData(h));
  int pos = -1;
  // Without the catch the copy is still held by the time limit.
  if (g_api->SCIPcatchEvent(scip, kScipEventPresolveRound, h, nullptr, &pos) != kScipOkay) pos = -1;
  bool stopped = false;
  {
    std::lock_guard<std::mutex> lock(sr.copies.mu);
    sr.copies.list.push_back({scip, pos});
    stopped = sr.copies.stopped.load();
    if (stopped) request_scip_stop(g_api, scip);
  }
  if (stopped) hold_copies(sr);
  return kScipOkay;
}

ScipRetcode copy_initsol(ScipHandle *, ScipEventHdlr *h) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPeventhdlrGetData(h));
  if (sr.copies.stopped.load()) hold_copies(sr);
  return kScipOkay;
}

ScipRetcode copy_exit(ScipHandle *scip, ScipEventHdlr *h) {
  ScipRun &sr = *static_cast<ScipRun *>(g_api->SCIPeventhdlrGetData(h));
  int pos = -1;
  {
    std::lock_guard<std::mutex> lock(sr.copies.mu);
    auto &list = sr.copies.list;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->scip == scip) {
        pos = it->pos;
        list.erase(it);
        break;
      }
  }
  if (pos >= 0) g_api->SCIPdropEvent(scip, kScipEventPresolveRound, h, nullptr, pos);
  return kScipOkay;
}

}  // namespace

ScipRetcode copy_events(ScipHandle *target, ScipEventHdlr *h) {
  void *sr = g_api->SCIPeventhdlrGetData(h);
  ScipEventHdlr *ours = nullptr;
  ScipRetcode rc = g_api->SCIPincludeEventhdlrBasic(target, &ours, "razidezu", "stops of the run in a copy",
                                                    copy_event, sr);
  // A copy of a copy is kept on the list too.
  if (rc == kScipOkay) rc = g_api->SCIPsetEventhdlrCopy(target, ours, copy_events);
  if (rc == kScipOkay) rc = g_api->SCIPsetEventhdlrInit(target, ours, copy_init);
  if (rc == kScipOkay) rc = g_api->SCIPsetEventhdlrInitsol(target, ours, copy_initsol);
  if (rc == kScipOkay) rc = g_api->SCIPsetEventhdlrExit(target, ours, copy_exit);
  return rc;
}

void interrupt_copies(ScipRun &sr) {
  std::lock_guard<std::mutex> lock(sr.copies.mu);
  sr.copies.stopped.store(true);
  for (const ScipRun::Copy &c : sr.copies.list) request_scip_stop(sr.a, c.scip);
}

}  // namespace qlx::scip
