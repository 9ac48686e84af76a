// The interior-point adapter: continuous models with convex quadratic
// constraints (PSD rows and second-order cones, engine.cpp) and a linear or
// convex quadratic objective, solved by Ipopt through SCIP's NLP solver
// interface, which the SCIP library we load already contains. One SCIP
// instance per thread, kept between runs (Instance), holding only that
// interface and the expression handlers the rows need, and the problem of
// its last run, which the next run on the thread empties and fills again,
// or solves as it is when it is the same; no branch-and-bound.
//
// The problem: the columns with their bounds, the linear rows, each
// quadratic row as its linear part plus a sum of squares and products of
// the columns (a second-order cone in a perspective form, convex and
// smooth: cone_expr), and the objective, negated when maximising (the
// interface minimises). A quadratic row given as such a sum is one whose
// Hessian SCIP's expression interpreter computes once, not at each
// iteration. Ipopt reads one options file, ours (IpoptOptionsFile), when
// the problem is made.
//
// Outcome (Ipopt's solution and termination status -> ours): an optimum
// 2 (a local optimum of a convex model is global); time limit 9; iteration
// limit 7 (when BarIterLimit or IterationLimit is set; also where such a
// limit leaves no iteration for the proofs after a solve that proved
// nothing); objective limit (BestObjStop) 15; interrupted 11; out of
// memory 17; a solution is kept with these when it is feasible. Anything
// else (local infeasibility,
// divergence, numerical trouble, the default iteration limit) proves
// nothing, so the model goes to SCIP's branch-and-bound (scip/adapter.cpp),
// which proves infeasibility and unboundedness where it can within
// kFallbackNodes nodes; TimeLimit covers both.
//
// Duals, with the signs of the LP path: minimising, c - A'Pi - sum QCPi
// grad q(x) = RC; maximising, the same with the maximised objective's c.
// Ipopt's multipliers lambda (of g(x) in [l, u], Lagrangian f + lambda'g)
// and z_L, z_U of the bounds give Pi = -lambda, RC = z_L - z_U minimising,
// and Pi = lambda, RC = z_U - z_L maximising (f is then the negated
// objective). They are reported with QCPDual 1 only, as the parameter says.
//
// Parameters: FeasibilityTol, OptimalityTol and BarQCPConvTol (Ipopt's
// feasibility, optimality and convergence tolerances), TimeLimit (what is
// left of it), BarIterLimit (what the engines before left of it) and
// IterationLimit (the smaller is Ipopt's iteration limit), BestObjStop. Ipopt prints its iteration lines into our
// message handler whatever OutputFlag says: each is the run's progress
// (Work, WorkLimit, BARRIER callbacks, stops); they reach the log only with
// OutputFlag 1, never stdout, and its error lines reach the log through
// SCIP's error printer. terminate() and Ctrl-C reach Ipopt through SCIP's
// interrupt flag, which the message handler sets at Ipopt's next iteration
// line (Ipopt checks the flag right after printing it).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "solve/ipopt/run.h"
#include "solve/finish/qcp_finish.h"
#include "solve/run/console.h"
#include "solve/run/terminate.h"
#include "solve/run/work.h"
#include "solve/scip_run/scip_run.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"

namespace qlx {
namespace ipopt {
namespace {

constexpr int kMaxRounds = 3;      // solves of one model while it is not accurate enough
// The branch-and-bound that takes what Ipopt does not prove settles it at
// its root or within a few nodes when it can (unbounded models, those with
// a ray Ipopt runs along); on a convex model where it cannot, it branched
// without end on unbounded columns, its tree growing without bound. It
// stops at this many nodes (NUMERIC, or SUBOPTIMAL with a solution).
constexpr long long kFallbackNodes = 1000;

// The iterations a resumed solve may take: as many as the first solve took,
// at least kResumeIters. From an optimum a warm start at finer tolerances
// takes one or two on most models (the generator's and the suite's QCPs);
// on chains of third differences, where Ipopt's optimum is that of its
// rows relaxed by 1e-8 (Ipopt's own bound relaxation) and the optimum of
// the rows as written has multipliers of 1e5 to 1e8, the first solve took
// 160-260 iterations and the resumed one 670-790, at 20000 columns ending
// at the 1000-iteration limit without an optimum (22 s). A warm start that
// falls into Ipopt's restoration phase needs more than a retrace: on a
// convex QCQP of 3600 columns, 2780 equalities and 900 rows of two squares
// with a flat optimal face, the first solve took 43 iterations and the
// second resume 13 in restoration and 61 in all to the optimum at 1e-11,
// which a floor of 50 cut off (SUBOPTIMAL, 2e-8 above the optimum). The
// chains' first solves take more than this floor, so their cap is
// unchanged.
constexpr int kResumeIters = 100;

// The watcher's stop of an Ipopt solve (CallWatch): SCIP's interrupt flag
// of the run's instance, which Ipopt reads between its iterations.
bool interrupt_ipopt(void *scip) { return request_scip_stop(g_api, static_cast<ScipHandle *>(scip)); }

// What the rounds of solve_rounds carry from one to the next: Ipopt's
// parameters and the accuracy the optimum must reach.
struct Rounds {
  ScipNlpParam prm;
  double conv = 0.0, feastol = 0.0;  // BarQCPConvTol, FeasibilityTol, both tightened
  int first_iters = 0;               // the first solve's iterations
  bool capped = false;               // this round's solve is held to the resume cap
};

// The rounds' parameters, tightened by `tighten` (below 1: a finer solve
// asked for by the engine before).
Rounds start_rounds(NlpRun &nr, double tighten) {
  Run &r = nr.r;
  const ParamValues &p = r.m->env()->params;
  Rounds rd;
  rd.prm = solve_params(r);
  ScipNlpParam &prm = rd.prm;
  if (tighten < 1.0) {
    prm.feastol = std::max(kFinestTol, prm.feastol * tighten);
    prm.opttol = std::max(kFinestTol, prm.opttol * tighten);
    prm.solvertol = std::max(kFinestTol, prm.solvertol * tighten);
  }
  nr.limit_iters = prm.iterlimit;
  // From the point and multipliers of the engine before (set_start).
  if (nr.warm) prm.warmstart = 1;
  rd.conv = p.dval(pid().BarQCPConvTol) * std::min(1.0, tighten);
  rd.feastol = r.prm.feastol * std::min(1.0, tighten);
  return rd;
}

// Sets the round's limits from what is left of the run's; false (with the
// outcome's termination) where a stop, a limit or too little time left for
// a resumed solve's set-up ends the rounds before it.
bool begin_round(NlpRun &nr, Rounds &rd, int round, NlpOutcome &out) {
  Run &r = nr.r;
  ScipNlpParam &prm = rd.prm;
  if (note_effort(r, Effort{r.base_iters, r.base_bar + nr.done_iters, r.base_nodes}) || r.stop_requested()) {
    out.term = kNlpInterrupt;
    return false;
  }
  prm.timelimit = time_left(r);
  prm.iterlimit = nr.limit_iters - nr.done_iters;
  if (prm.timelimit <= 0.0 || prm.iterlimit <= 0) {
    out.term = prm.timelimit <= 0.0 ? kNlpTimeLimit : kNlpIterLimit;
    return false;
  }
  // A resumed solve makes Ipopt's initialisation again (its first
  // factorisation among it) before its first iteration: it is begun only
  // where the time left holds both as long as this run's took (a resumed
  // solve on a dense model under load would otherwise run past the limit
  // by its set-up, and its point would be no better than the optimum
  // kept). The optimum before it is then the run's point at the limit.
  const double resume_seconds = nr.init_took + next_iteration_seconds(nr);
  if (round > 0 && prm.timelimit < 1e20 && prm.timelimit < resume_seconds) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Ipopt's resumed solve with finer tolerances is not started: its set-up and an iteration took "
                  "%.1f s in this run, more than the %.1f s left\n",
                  resume_seconds, prm.timelimit);
    log_run_line(r, text);
    out.term = kNlpTimeLimit;
    out.sol = kNlpSolUnknown;
    return false;
  }
  // A warm start (set_start) is held to the same cap: from the point and
  // multipliers of the engine before it takes a few iterations (2-26 on
  // flat faces of 300 to 18606 columns), and one that takes more gives
  // way to the cold start (nlp_optimize).
  const int resume_cap = std::max(kResumeIters, rd.first_iters);
  rd.capped = (round > 0 || nr.warm) && resume_cap < prm.iterlimit;
  if (rd.capped) prm.iterlimit = resume_cap;
  return true;
}

// One solve of Ipopt under the round's parameters, watched for the run's
// stop and deadline; the outcome's solution and termination status and
// the iterations it took.
void solve_once(NlpRun &nr, Rounds &rd, int round, NlpOutcome &out) {
  Run &r = nr.r;
  nr.solving = true;
  nr.line.clear();
  nr.solve_from = r.elapsed();
  // Ipopt's own timer (max_wall_time) gets the time left, or none while
  // the tests hold the run's clock still.
  rd.prm.timelimit = std::min(engine_seconds(rd.prm.timelimit), 1e20);
  {
    // terminate() from another thread and Ctrl-C set SCIP's interrupt
    // flag through the watcher's thread at once: Ipopt looks at it once
    // the step under way is computed, where the message handler, which
    // sees the stop only at the next iteration line, would let one more
    // iteration run (the dense ball of 1500 columns with eight busy
    // processes: 38 s after a stop at 30 s, iterations of 10-30 s). The
    // run's deadline stops it the same way: Ipopt's own time limit is
    // looked at only between its iterations, on its own timer.
    CallWatch watch(&r.st->terminate, r.end(), interrupt_ipopt, nr.scip);
    out.src = injected_scip_failure("SCIPsolveNlpiParam", false);
    if (out.src == kScipOkay) out.src = nr.a->SCIPsolveNlpiParam(nr.scip, nr.nlpi, nr.prob, rd.prm);
    if (out.src == kScipOkay) out.src = injected_scip_failure("SCIPsolveNlpiParam", true);
    if (watch.reason() == CallWatch::kFlag) nr.interrupted = true;
    if (watch.reason() == CallWatch::kDeadline && r.stop_status == 0) r.stop_status = QLX_TIME_LIMIT;
  }
  nr.solving = false;
  if (out.src != kScipOkay) return;
  out.sol = nr.a->SCIPgetNlpiSolstat(nr.scip, nr.nlpi, nr.prob);
  out.term = nr.a->SCIPgetNlpiTermstat(nr.scip, nr.nlpi, nr.prob);
  // A test's failure of this read stands for a solve that ended in
  // numerical trouble.
  if (injected_scip_failure("SCIPgetNlpiTermstat", true) != kScipOkay)
    out.sol = kNlpSolUnknown, out.term = kNlpNumericError;
  ScipNlpStatistics stats{};
  if (nr.a->SCIPgetNlpiStatistics(nr.scip, nr.nlpi, nr.prob, &stats) == kScipOkay) {
    nr.done_iters += stats.niterations;
    if (round == 0) rd.first_iters = stats.niterations;
  }
  if (rd.capped && out.term == kNlpIterLimit && !out.optimum()) out.resume_capped = true;
}

// After an optimum: true where it is not accurate enough, with the
// parameters tightened by what is missing and the optimum kept as the one
// a resumed solve starts from and falls back on; false where it stands.
bool tighten_for_next(NlpRun &nr, Rounds &rd) {
  Run &r = nr.r;
  ScipNlpParam &prm = rd.prm;
  double *px = nullptr, *py = nullptr, *pl = nullptr, *pu = nullptr, obj = 0.0;
  if (nr.a->SCIPgetNlpiSolution(nr.scip, nr.nlpi, nr.prob, &px, &py, &pl, &pu, &obj) != kScipOkay || !px || !py ||
      !pl || !pu)
    return false;
  std::vector<double> xs(px, px + nr.ncols), ys(py, py + nr.rows_added), ls(pl, pl + nr.ncols),
      us(pu, pu + nr.ncols);
  complete_epigraphs(nr, xs.data(), ys.data(), ls.data(), us.data());
  px = xs.data(), py = ys.data(), pl = ls.data(), pu = us.data();
  double target = rd.conv * std::max(1.0, std::fabs(obj));
  double err = optimality_error(nr, px, py, pl, pu);
  double vio = quadratic_violation(r.store(), px);
  bool tighten_opt = err > target && prm.opttol > kFinestTol;
  bool tighten_feas = vio > rd.feastol && prm.feastol > kFinestTol;
  if (!tighten_opt && !tighten_feas) return false;
  // A point that holds, whose multipliers fitted at it prove it optimal
  // (qcp_finish.h), needs no finer solve: the run's end proves it so.
  if (!tighten_feas && xs.size() >= static_cast<size_t>(r.sm.nv) &&
      multipliers_prove(r, std::vector<double>(xs.begin(), xs.begin() + r.sm.nv)))
    return false;
  if (tighten_opt) {
    double scale = std::max(0.01, 0.5 * target / err);
    prm.opttol = std::max(kFinestTol, prm.opttol * scale);
    prm.solvertol = std::max(kFinestTol, prm.solvertol * scale);
    prm.feastol = std::max(kFinestTol, std::min(prm.feastol, prm.solvertol));
  }
  if (tighten_feas) prm.feastol = std::max(kFinestTol, prm.feastol * std::max(0.01, 0.5 * rd.feastol / vio));
  prm.warmstart = 1;
  nr.last_opt.have = true;
  nr.last_opt.x.assign(px, px + nr.ncols);
  nr.last_opt.lb.assign(pl, pl + nr.ncols);
  nr.last_opt.ub.assign(pu, pu + nr.ncols);
  nr.last_opt.dual.assign(py, py + nr.rows_added);
  return true;
}

// Solves the problem, resumed from where it stopped with tolerances scaled
// down by what is missing while an optimum's objective may be further than
// BarQCPConvTol (relative) from the true one, or it breaks a quadratic row
// as the user wrote it by more than FeasibilityTol (a cone's perspective
// form measures its violation in L, not in L^2). The limits cover all the
// solves of the model: each starts with what the earlier ones left.
NlpOutcome solve_rounds(NlpRun &nr, double tighten) {
  Run &r = nr.r;
  NlpOutcome out;
  Rounds rd = start_rounds(nr, tighten);
  for (int round = 0; round < kMaxRounds; ++round) {
    if (!begin_round(nr, rd, round, out)) break;
    solve_once(nr, rd, round, out);
    if (out.src != kScipOkay || !out.optimum()) break;
    if (!tighten_for_next(nr, rd)) break;
  }
  flush_log(r);
  // A solve that failed (an exception inside Ipopt, no memory) leaves its
  // problem and instance to no later run.
  if (out.src != kScipOkay) {
    nr.failed_call = "SCIPsolveNlpiParam";
    out.term = kNlpOther;
  } else if (r.st->terminate.load() && out.term == kNlpOkay && !out.optimum()) {
    out.term = kNlpInterrupt;
  }
  return out;
}

const char *termination_text(int term, int sol) {
  switch (term) {
    case kNlpIterLimit: return "no convergence within 1000 iterations";
    case kNlpNumericError: return "numerical trouble";
    case kNlpEvalError: return "an evaluation error";
    case kNlpLicenseError: case kNlpOther: return "a solver error";
  }
  switch (sol) {
    case kNlpLocInfeasible: case kNlpGlobInfeasible: return "the model looks infeasible";
    case kNlpUnbounded: return "the iterates diverge";
    case kNlpFeasible: return "a feasible point without proof of optimality";
  }
  return "no solution";
}

// What the steps of nlp_optimize share: the engine's call, its run and the
// capture of the solving thread's console into the run's log.
struct NlpCall {
  const EngineCall &call;
  NlpRun &nr;
  std::unique_ptr<ConsoleCapture> console;
};

// What Ipopt cannot solve or prove goes on to the next engine (SCIP's
// branch-and-bound), which counts on from Ipopt's effort.
int hand_on_to_scip(NlpCall &c) {
  Run &r = c.nr.r;
  c.console.reset();
  c.nr.close();
  if (c.call.outcome) {
    c.call.outcome->hand_on = true;
    c.call.outcome->effort = Effort{r.base_iters, r.base_bar + c.nr.done_iters, r.base_nodes};
  }
  return 0;
}

// A SCIP call that failed ends the run with its error.
int refused(NlpCall &c) {
  flush_log(c.nr.r);
  return scip_call_failed(c.call.m, c.nr.failed_call.c_str(), c.nr.failed_rc);
}

// Opens the instance and builds the problem: nothing where the run goes on
// to its solve, else what nlp_optimize returns (a refusal, the hand-on
// where SCIP has no Ipopt, or the run ended by a stop or TimeLimit that
// came while the problem was built).
std::optional<int> set_up(NlpCall &c) {
  NlpRun &nr = c.nr;
  Run &r = nr.r;
  nr.setup_from = r.elapsed();
  if (!open_instance(nr)) return refused(c);
  if (!nr.nlpi) {
    log_run_line(r, "SCIP has no Ipopt here; solving with SCIP's branch-and-bound\n");
    return hand_on_to_scip(c);
  }
  // Ten times Ipopt's relaxation of a bound at 0 (1e-8), a tenth of the
  // feasibility tolerance.
  nr.eps = std::max(1e-7, 0.1 * r.prm.feastol);
  if (!build_problem(nr)) return refused(c);
  // Building the problem takes seconds on large dense quadratics (their
  // expressions): a stop (from the callback's POLLING calls there too) or
  // a TimeLimit that came meanwhile ends the run before Ipopt starts.
  if (build_stop_due(nr)) {
    bool stopped = r.st->terminate.load() != 0 || r.user_stop;
    nr.close();
    c.console->flush();
    end_run_without_point(r, stopped ? QLX_INTERRUPTED : QLX_TIME_LIMIT);
    return 0;
  }
  c.call.m->s.set_result(QLX_INPROGRESS, 0);
  return std::nullopt;
}

// The solves' outcome and the status it gives.
struct NlpEnd {
  NlpOutcome o;
  int status = 0;
};

// The solves under Ctrl-C's hook.
void solve_under_signal(NlpCall &c, NlpEnd &e) {
  {
    SignalScope sig(c.call.st);
    e.o = solve_rounds(c.nr, c.call.tighten);
  }
  e.status = nlp_status(c.nr.r, e.o);
}

// A warm start that ended without an optimum, where nothing stopped the
// run, gives way to the cold start from the same point: the multipliers
// handed on may be far from the optimum's, and the run is then as it was
// without them. Nothing, or the refusal of a failed SCIP call.
std::optional<int> retry_cold(NlpCall &c, NlpEnd &e) {
  NlpRun &nr = c.nr;
  if (!(nr.warm && e.status == 0 && !nr.last_opt.have && e.o.src == kScipOkay)) return std::nullopt;
  log_run_line(nr.r, (std::string("Ipopt's warm start ended without an optimum (") +
                         (e.o.resume_capped ? std::string("none within ") + std::to_string(kResumeIters) + " iterations"
                                            : std::string(termination_text(e.o.term, e.o.sol))) +
                         "); solving again from the point alone\n").c_str());
  nr.warm = false;
  // Ipopt set up anew, as for a new problem (solve_kept_again), from the
  // point alone.
  if (nr.a->SCIPchgNlpiLinearCoefs(nr.scip, nr.nlpi, nr.prob, -1, 0, nullptr, nullptr) != kScipOkay) {
    nr.failed_call = "SCIPchgNlpiLinearCoefs";
    return refused(c);
  }
  if (nr.a->SCIPsetNlpiInitialGuess(nr.scip, nr.nlpi, nr.prob, nr.cold_x.data(), nullptr, nullptr, nullptr) !=
      kScipOkay) {
    nr.failed_call = "SCIPsetNlpiInitialGuess";
    return refused(c);
  }
  solve_under_signal(c, e);
  return std::nullopt;
}

// A resumed solve that did not end at an optimum leaves the one before
// it as the run's point: with the status of a limit or stop that ended
// it, else (a failure) SUBOPTIMAL, an optimum not as accurate as asked.
void keep_earlier_optimum(NlpRun &nr, NlpEnd &e) {
  if (!(nr.last_opt.have && !e.o.optimum() && e.status == 0)) return;
  e.status = QLX_SUBOPTIMAL;
  log_run_line(nr.r, (std::string("Ipopt's resumed solve with finer tolerances ended without an optimum (") +
                         (e.o.resume_capped ? "none within as many iterations as the first solve took"
                                            : termination_text(e.o.term, e.o.sol)) +
                         "); the optimum before it is kept\n").c_str());
}

// The results' counts: Ipopt's iterations and what came before.
Results run_counts(const NlpRun &nr) {
  const Run &r = nr.r;
  Results res;
  res.ran = true;
  res.mip = false;
  res.bariter = static_cast<int>(r.base_bar) + nr.done_iters;
  res.itercount = r.base_iters;
  res.nodecount = r.base_nodes;
  return res;
}

// Ends the run with `status` and the results (and the certificate that
// proves the status, where there is one).
int end_run(NlpCall &c, int status, Results &res, Certificate *cert = nullptr) {
  c.nr.close();
  c.console->flush();
  c.call.m->s.set_result(status, res.x.empty() ? 0 : 1);
  if (cert) keep_certificate(c.nr.r, res, status, std::move(*cert));
  finish_run(c.nr.r, res);
  return 0;
}

// Where the solves proved nothing: the proofs after them, the user's
// iteration limit, or the hand-on to SCIP's branch-and-bound.
int end_unproven(NlpCall &c, const NlpOutcome &o) {
  NlpRun &nr = c.nr;
  Certificate cert;
  // A failed SCIP call there proves nothing either (the instance is
  // then dropped with the problem).
  if (int proven = prove_status(nr, o, cert)) {
    Results res = run_counts(nr);
    return end_run(c, proven, res, &cert);
  }
  // Nothing proven where the user's iteration limit left no iteration
  // (phase 1's among them): the limit ends the run, as it ends a solve,
  // not the branch-and-bound after it. (Phase 1 changed the problem:
  // no point is read from it.)
  if (iteration_limit_set(c.call.m->env()->params) && nr.done_iters >= nr.limit_iters) {
    Results res = run_counts(nr);
    return end_run(c, QLX_ITERATION_LIMIT, res);
  }
  // Nothing proven: branch-and-bound decides, within what is left of
  // the time limit.
  log_run_line(nr.r, (std::string("Ipopt ended without a proven optimum (") + termination_text(o.term, o.sol) +
                         "); solving with SCIP's branch-and-bound\n").c_str());
  // Phase 1's certificate of rows that miss each other by less than the
  // tolerance goes with the model: SCIP's verdict of infeasibility takes it.
  if (c.call.outcome && !cert.y.empty()) c.call.outcome->farkas = std::move(cert);
  return hand_on_to_scip(c);
}

}  // namespace
}  // namespace ipopt

int nlp_optimize(const EngineCall &call) {
  using namespace ipopt;
  auto run = std::make_unique<NlpRun>();
  NlpRun &nr = *run;
  Run &r = nr.r;
  if (int rc = start_scip_run(r, call, nr.a)) return rc;
  // The user's BarIterLimit leaves no iteration (0, or the engines before
  // spent it): the run ends at the limit before Ipopt's set-up.
  if (r.bar_left() <= 0.0) {
    end_run_without_point(r, QLX_ITERATION_LIMIT);
    return 0;
  }
  nr.start = call.start;
  nr.start_duals = call.start_duals;
  g_api = nr.a;
  // Branch and bound after the interior point, whether Ipopt handed the
  // model on or its answer failed the check, stops at kFallbackNodes.
  if (call.outcome) call.outcome->node_cap = kFallbackNodes;
  // What the solving thread writes to the C++ streams, and SCIP's error
  // lines (Ipopt's among them), go into the run's log.
  NlpCall c{call, nr, std::make_unique<ConsoleCapture>(r)};
  if (auto rc = set_up(c)) return *rc;
  NlpEnd e;
  solve_under_signal(c, e);
  if (auto rc = retry_cold(c, e)) return *rc;
  keep_earlier_optimum(nr, e);
  if (e.status == 0) return end_unproven(c, e.o);
  Results res = run_counts(nr);
  int status = read_results(nr, e.o, e.status, res);
  return end_run(c, status, res);
}

}  // namespace qlx
