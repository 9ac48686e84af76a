// The conic run's settings and limits (conic_run.h): the solver's settings
// from the parameters, a stop seen by the run's own steps, BarIterLimit
// leaving no iteration, the limit that ended a solve, and stalls retraced.
#include "solve/conic/run/conic_run.h"

#include <algorithm>

#include "solve/finish/qp_finish.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/run/work.h"
#include "solve/seam/outcome.h"

namespace qlx {

// A stop (terminate(), Ctrl-C, TimeLimit) seen by one of the run's own
// steps (stop_poll.h: the model's factors, polishing, the finish): the
// run ends with the stop's status and without a point.
int ConicRun::end_stopped(const RunStopped &stop) {
  if (!started_) start_run(r_, call_), started_ = true;
  end_run_without_point(r_, stop.timed_out ? QLX_TIME_LIMIT : QLX_INTERRUPTED, iters_);
  return 0;
}

// BarIterLimit leaves the run no iteration (0, or the engines before
// spent it): the solver is not started, and the model goes on to the
// next engine, which settles it as the limit allows (HiGHS's active-set
// QP solver, which the limit does not bound, answers; Ipopt ends at the
// limit before its set-up); without one the run ends at the limit.
int ConicRun::no_iteration_left() {
  if (!call_.outcome) {
    end_run_without_point(r_, QLX_ITERATION_LIMIT);
    return 0;
  }
  m_->s.set_result(QLX_ITERATION_LIMIT, 0);
  call_.outcome->hand_on = true;
  call_.outcome->effort = Effort{r_.base_iters, r_.base_bar, r_.base_nodes};
  call_.outcome->why = "BarIterLimit leaves the conic solver no iteration";
  flush_log(r_);
  return 0;
}

void ConicRun::settings() {
  // The multiplier fit's linear program by the solver, within the run's
  // deadline and stop (qcp_finish.h, FitLpSolver).
  fit_by_solver_ = [this](const FitLp &lp, std::vector<double> &y) {
    FinishLimits limits;
    limits.deadline = set_.deadline, limits.stop = &st_.terminate, limits.threads = set_.threads;
    return solve_fit_lp(api_, lp, &limits, y);
  };
  // BarIterLimit where the user set it (Run::bar_limit): what the
  // engines before this one left of the run's barrier iterations, for
  // all the solver's calls together (the first try, the second tries,
  // the certificate searches), as WorkLimit's below.
  set_.max_iters = std::min(p_.ival(pid().BarIterLimit), kMaxIters);
  bar_limited_ = is_finite(r_.bar_left());
  if (bar_limited_) {
    bar_left_ = static_cast<int>(std::min<double>(r_.bar_left(), INT_MAX));
    set_.bar_budget = &bar_left_;
  }
  conv_ = p_.dval(pid().BarQCPConvTol);
  // The solver's tolerance: a tenth of the convergence tolerance, at most
  // the solver's own default (1e-7; a hundred times tighter where the
  // answer check asks the engine again), the answer then polished; its
  // finest where the polished duals are still short. The duals are held to
  // a tenth of the convergence tolerance (the answer check allows a hundred
  // times that). A hundredth (1e-8) cost every model an iteration or two
  // to spare the rare answer that the answer check's gap test rejects a
  // second solve: at 1e-7 polishing takes two Newton steps where it took
  // one, which costs less.
  set_.tol = std::max(kSolverTolLeast, std::min(kSolverTolMost, conv_ * kSolverTolShare) * call_.tighten);
  fine_tol_ = std::max(kFinestTolLeast, std::min(kFinestTolMost, conv_ * kFinestTolShare));
  dual_target_ = std::max(kDualTargetLeast, std::min(kSolverTolMost, conv_ * kSolverTolShare));
  set_.accept = dual_target_;
  set_.deadline = r_.end();
  set_.stop = &st_.terminate;
  set_.threads = factor_threads(p_.ival(pid().Threads));
  set_.note = [this](const std::string &text) { log_line((text + "\n").c_str()); };
  set_.iterations = progress_.hook();
  set_.objective_definite = &r_.objective_definite;
  set_.feastol = r_.prm.feastol;
  // WorkLimit: the barrier iterations that the work left allows, for all
  // the solver's calls together (a call's iteration counts as any barrier
  // iteration, work.h).
  work_limited_ = !is_pos_inf(r_.worklimit);
  if (work_limited_) {
    double left = barrier_iterations_for_work(std::max(0.0, r_.worklimit - work_units(call_.prior)));
    work_iters_ = static_cast<int>(std::min<double>(left, INT_MAX));
    set_.iter_budget = &work_iters_;
  }
  psdtol_ = p_.dval(pid().PSDTol);
}

// The first stop of the run's limits that ended a solve (TimeLimit,
// WorkLimit, terminate(), or the iterations BarIterLimit left), as
// the status it ends the run with where no optimum is shown: a later try
// (finer, the rows scaled, the solver's equilibration) that a limit ends
// leaves the earlier answer, whose own status would hide the limit.
void ConicRun::note_limit(const ConicAnswer &got) {
  if (limit_status_) return;
  switch (got.status) {
    case ConicStatus::TimeLimit: limit_status_ = QLX_TIME_LIMIT; break;
    case ConicStatus::WorkLimit: limit_status_ = QLX_WORK_LIMIT; break;
    case ConicStatus::Interrupted: limit_status_ = QLX_INTERRUPTED; break;
    case ConicStatus::IterLimit:
      if (got.bar_out) limit_status_ = QLX_ITERATION_LIMIT;
      break;
    default: break;
  }
}

// The recorded stall (stalls_) that a solve of the run's program with
// settings `at` would retrace: the same settings but for a tolerance no
// coarser, an iteration limit (and the work left) past the stall. The
// answer's iterations are the recorded solve's, not counted again.
const ConicAnswer *ConicRun::retraced(const ConicSettings &at) const {
  if (at.look) return nullptr;
  for (const Stall &s : stalls_) {
    const int k = s.ans.stalled_at;
    if (SolverSetup::of(s.at) == SolverSetup::of(at) && at.tol <= s.at.tol && at.max_iters > k &&
        (!work_limited_ || work_iters_ > k) && (!bar_limited_ || bar_left_ > k) && at.accept == s.at.accept &&
        at.feastol == s.at.feastol &&
        (at.bounded == s.at.bounded || s.ans.no_certificate) && at.kkt_in_double == s.at.kkt_in_double)
      return &s.ans;
  }
  return nullptr;
}

// The limit that time_left finds spent, as the run's status (0: none).
int ConicRun::spent_status() const {
  if (st_.terminate.load()) return QLX_INTERRUPTED;
  if (clock_now() >= set_.deadline) return QLX_TIME_LIMIT;
  if (work_limited_ && work_iters_ <= 0) return QLX_WORK_LIMIT;
  if (bar_limited_ && bar_left_ <= 0) return QLX_ITERATION_LIMIT;
  return 0;
}

}  // namespace qlx
