// The conic run's course (conic_run.h): the first settings, the solves,
// the answer reported on the model or the point handed on to the next
// engine, and whether a relaxed program's answer stands for the model.
#include "solve/conic/run/conic_run.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "solve/conic/results.h"
#include "solve/run/terminate.h"
#include "solve/seam/outcome.h"

namespace qlx {

int ConicRun::run() {
  start_run(r_, call_);
  started_ = true;
  settings();
  m_->s.set_result(QLX_INPROGRESS, 0);
  SignalScope sig(st_);
  try {
    return solve_and_report();
  } catch (const RunStopped &stop) {
    return end_stopped(stop);
  }
}

int ConicRun::solve_and_report() {
  if (bar_limited_ && bar_left_ <= 0) return no_iteration_left();
  const ConicSettings initial = set_;
  Attempt best = best_attempt();
  if (map_.relaxed && !relaxation_answers(best) && time_left()) whole_program(initial, best);
  ConicAnswer &ans = best.ans;
  ans.iters = iters_;
  Results res = run_results(ans);
  int status = status_of(ans);
  if (ans.too_slow > 0.0 && call_.outcome && !st_.terminate.load()) return not_started(ans);
  if ((status == QLX_NUMERIC || (status == QLX_OPTIMAL && !shown(best))) && time_left()) look_for_ray(ans, status);
  const bool have = keep_point(best, status, res);
  if (status == QLX_SUBOPTIMAL && have && proven_by_fit(best, res)) status = QLX_OPTIMAL;
  status = limited_end(status);
  if (hand_on_due(status)) return hand_on(best, res, have, status);
  return report(best, res, have, status);
}

// The run's results before its point: the run ran, and its counts.
Results ConicRun::run_results(const ConicAnswer &ans) const {
  Results res;
  res.ran = true;
  res.bariter = static_cast<int>(std::min<double>(r_.base_bar + ans.iters, INT_MAX));
  res.itercount = r_.base_iters;
  res.nodecount = r_.base_nodes;
  return res;
}

// The solver's first factorisation would overrun the time left: the
// next engine (Ipopt for quadratic rows) tries in that time where more
// than kHandOnSeconds are left (Ipopt's build is not stopped: started
// with 0.1 s left on a dense QP it returned 0.5 s past TimeLimit 1), and
// where none follows the run ends at the time limit; with less left it
// ends there.
int ConicRun::not_started(const ConicAnswer &ans) {
  char text[160];
  std::snprintf(text, sizeof text, "QOCO is not started: its set-up would take about %.1f s, more than the %.1f s left",
                ans.too_slow, ans.left);
  if (!(seconds_until(set_.deadline) > kHandOnSeconds)) {
    log_line((std::string(text) + "\n").c_str());
    return end_stopped(RunStopped{true});
  }
  m_->s.set_result(QLX_TIME_LIMIT, 0);
  call_.outcome->hand_on = true;
  call_.outcome->effort = Effort{r_.base_iters, r_.base_bar, r_.base_nodes};
  call_.outcome->why = text;
  flush_log(r_);
  return 0;
}

// A held point whose duals fall short, proven where its multipliers
// fitted at the point pass the check (qcp_finish.h), before it is
// handed on (without a next engine, the run's end tries the same).
bool ConicRun::proven_by_fit(const Attempt &best, Results &res) {
  if (s_.qcons().empty() || !call_.outcome || !time_left() || r_.user_stop || best.fit_tried ||
      !fit_multipliers_checked(r_, res, &fit_by_solver_, &unproven_fit_))
    return false;
  log_run_line(r_, "The conic solver's point is proven optimal by multipliers fitted at it\n");
  return true;
}

// No optimum shown where a limit ended a later try, or leaves no
// further one: the limit is the run's end, with the best point kept (not
// SUBOPTIMAL, nor a hand-on past it).
int ConicRun::limited_end(int status) const {
  if (status != QLX_SUBOPTIMAL && status != QLX_NUMERIC) return status;
  const int spent = spent_status();
  if (spent || limit_status_) return spent ? spent : limit_status_;
  return status;
}

// No optimum shown and nothing proven: the next engine (Ipopt for
// quadratic rows, HiGHS for a QP) tries in the time left, as after a
// failed answer check; the solver's point, where it holds on the model,
// is left for the driver to keep should a stop end that engine before
// it finds a better one (a QCQP's Ipopt stopped in its first solve
// otherwise ended without a point).
bool ConicRun::hand_on_due(int status) const {
  return (status == QLX_NUMERIC || status == QLX_SUBOPTIMAL) && call_.outcome && time_left() && !r_.user_stop;
}

int ConicRun::hand_on(Attempt &best, Results &res, bool have, int status) {
  const ConicAnswer &ans = best.ans;
  call_.outcome->hand_on = true;
  call_.outcome->effort = Effort{r_.base_iters, r_.base_bar + static_cast<double>(iters_), r_.base_nodes};
  call_.outcome->why = "The conic solver ended without a proven optimum" +
                       (status == QLX_NUMERIC && !ans.why.empty() ? " (" + ans.why + ")" : std::string());
  if (have) hand_on_point(best, res);
  else flush_log(r_);
  return 0;
}

// The run's end with its status, its point where it has one, and the
// certificates and extras of the answer.
int ConicRun::report(Attempt &best, Results &res, bool have, int status) {
  const ConicAnswer &ans = best.ans;
  if (status == QLX_NUMERIC && !ans.why.empty()) log_line(("Conic solver: " + ans.why + "\n").c_str());
  m_->s.set_result(status, have ? 1 : 0);
  bool moved = std::any_of(best.tighten.begin(), best.tighten.end(), [](double v) { return v != 0.0; });
  keep_conic_extras(r_, *best.cp, *best.map, ans, moved, res, status);
  finish_run(r_, res);
  return 0;
}

// The held point left for the next engine (leave_point_on_hand_on) with
// multipliers there: those fitted at it (qcp_finish.h) where the fit was
// made and proved nothing, the nearest to the optimality conditions at
// the point, else the solver's, unpolished where the solve gave none (a
// stall keeps its last iterate's). Ipopt started from the point alone
// threw it away in its first steps (its multipliers at its defaults,
// far from the point's).
void ConicRun::hand_on_point(Attempt &best, Results &res) {
  const SolverModel &sm = r_.sm;
  const size_t nv = static_cast<size_t>(sm.nv), nc = static_cast<size_t>(sm.nc), nq = s_.qcons().size();
  StartDuals start;
  // A QP goes on to HiGHS, which takes no multipliers: none are made.
  if (nq > 0 && unproven_fit_.pi.size() == nc && unproven_fit_.x == best.ans.x) {
    start.pi = std::move(unproven_fit_.pi), start.rc = std::move(unproven_fit_.rc);
    start.qcpi = std::move(unproven_fit_.qcpi);
  } else if (nq > 0) {
    auto sized = [&] { return best.pi.size() == nc && best.rc.size() == nv && best.qcpi.size() == nq; };
    if (!sized() && best.ans.x.size() == nv && !best.ans.y.empty()) duals(best, false);
    if (sized() && !best.apex) start.pi = best.pi, start.rc = best.rc, start.qcpi = best.qcpi;
  }
  leave_point_on_hand_on(r_, res);
  if (start.pi.size() == nc && st_.res.x.size() == nv && m_->s.status() == QLX_SUBOPTIMAL) {
    start.x = st_.res.x;
    call_.outcome->start_duals = std::move(start);
  }
}

// Whether the answer of a program without the model's huge bounds and
// sides (ConeMap::relaxed) stands for the model: an optimum whose point
// lies within every bound and side left out (the relaxation's optimum is
// then the model's, those bounds' multipliers 0), a proof of
// infeasibility (the model has fewer points), or a stop. An optimum
// beyond one of them, a ray (which such a bound may stop) or the
// solver's stall proves nothing for the model.
bool ConicRun::relaxation_answers(const Attempt &a) const {
  switch (a.ans.status) {
    case ConicStatus::Optimal: return a.ans.have_x && !beyond_left_out(a.ans.x);
    case ConicStatus::Unbounded:
    case ConicStatus::InfOrUnbd: return false;
    default: return !stalled(a);
  }
}

// Whether x lies beyond a bound or a linear row's side left out of the
// relaxed program.
bool ConicRun::beyond_left_out(const std::vector<double> &x) const {
  if (x.size() != s_.nv()) return true;
  for (size_t j = 0; j < s_.nv(); ++j) {
    const double lo = s_.lb()[j], up = s_.ub()[j];
    if ((huge_side(up) && x[j] > up) || (huge_side(lo) && x[j] < lo)) return true;
  }
  std::vector<double> act;
  row_activity(s_, x.data(), act);
  for (size_t i = 0; i < s_.nc(); ++i) {
    const double rhs = s_.rhs()[i];
    const char sense = s_.sense()[i];
    if (sense == '<' && huge_side(rhs) && act[i] > rhs) return true;
    if (sense == '>' && huge_side(rhs) && act[i] < rhs) return true;
    auto lo = s_.range_lo().find(static_cast<int>(i));
    if (sense == '<' && lo != s_.range_lo().end() && huge_side(lo->second) && act[i] < lo->second) return true;
  }
  return false;
}

// The relaxed program's answer proves nothing for the model: the whole
// program (every finite bound and side) is solved as the first was, from
// the run's first settings, and its answer is the run's.
void ConicRun::whole_program(const ConicSettings &initial, Attempt &best) {
  ConeProgram cp;
  ConeMap map;
  std::string why;
  if (!build_cone_program(s_, psdtol_, cp, map, why, nullptr, call_.facts)) return;
  char line[160];
  std::snprintf(line, sizeof line,
                "The conic solver's answer without the bounds and sides of %g or more proves nothing for the "
                "model: solving again with them\n",
                kHugeSide);
  log_line(line);
  best = Attempt{};  // its program is replaced
  cp_ = std::move(cp), map_ = std::move(map);
  stalls_.clear();
  set_ = initial;
  best = best_attempt();
}

}  // namespace qlx
