// Ipopt's lines, through SCIP's message handler of the thread's instance:
// to the run's log with OutputFlag 1, and each iteration line the run's
// progress (Work, WorkLimit, BARRIER callbacks, stops, the pace of this
// process's iterations).

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/forced_unwind.h"
#include "solve/ipopt/run.h"
#include "solve/run/time/pace.h"
#include "solve/run/work.h"
#include "solve/scip_run/scip_run.h"

namespace qlx::ipopt {
namespace {

constexpr double kBarrierPeriod = 0.1;  // seconds between two BARRIER callback calls

// The iteration number of a line of Ipopt's iteration summary ("  12r
// -1.2345678e+00 1.00e-02 ..."), or -1 for any other line.
int iteration_of(const std::string &line) {
  int iter = -1, n = 0;
  char mark = 0;
  double obj = 0.0, inf_pr = 0.0, inf_du = 0.0;
  if (std::sscanf(line.c_str(), "%d%n", &iter, &n) != 1 || iter < 0) return -1;
  const char *rest = line.c_str() + n;
  if (*rest == 'r') ++rest;  // an iteration of the restoration phase
  if (std::sscanf(rest, "%c %lf %lf %lf", &mark, &obj, &inf_pr, &inf_du) != 4 || mark != ' ') return -1;
  return iter;
}

// How far past the time limit an iteration begun may be expected to end.
constexpr double kIterationOverrun = 0.5;

// Ipopt's iteration `iter` of the solve in progress: the run's progress
// hook. Its iterations are barrier iterations for Work (note_effort) and
// for BARRIER callbacks.
void on_iteration(NlpRun &nr, int iter) {
  Run &r = nr.r;
  double bar = r.base_bar + nr.done_iters + iter;
  r.ipm_iters = iter;
  note_effort(r, Effort{r.base_iters, bar, r.base_nodes});
  double now = r.elapsed();
  // Ipopt looks at its time limit (max_wall_time, the time left when it
  // started) only between iterations, and nothing stops one under way: an
  // iteration that the time left cannot hold, taking as long as this run's
  // iterations say the next may (next_iteration_seconds), is not begun (a
  // 629-column QP with dense rows on a loaded machine: iterations of
  // 0.5-1.6 s, and the run returned 1.5 s past TimeLimit 60; one of 42.6 s
  // came after shorter ones, whose last would have let it begin with 18.7 s
  // left). The run ends at the time limit with its point. Before the first,
  // the cost model's estimate of an iteration (cost.h: the estimate that
  // passed Ipopt over where its set-up and first iteration could not fit,
  // at this process's pace) stands in for it. Each measured step tells the
  // process's pace (run/time/pace.h), and so the estimates of later runs.
  const EngineCost *cost = r.cost;
  if (iter == 0 && nr.setup_from >= 0.0) {
    if (cost) note_pace(Pace::kIpoptSetup, cost->rated_first - cost->rated_iteration, now - nr.setup_from);
    nr.setup_from = -1.0;
  }
  if (iter == 0 && nr.solve_from >= 0.0) {
    nr.init_took = std::max(nr.init_took, now - nr.solve_from);
    nr.solve_from = -1.0;
  }
  if (iter > 0 && nr.iter_at >= 0.0) {
    const double took = now - nr.iter_at;
    if (cost) note_pace(Pace::kIpoptIteration, cost->rated_iteration, took);
    nr.longest = std::max(nr.longest, took);
  }
  // A stop set at this line is seen only once the next iteration has
  // computed its step (on_message), so that iteration is under way
  // whatever is decided here: the one after it is begun only where the
  // time left holds both (the dense ball under TimeLimit 20: a stop set at
  // iteration 2's line at 19.0 s ended the run at 22.2 s, after iteration
  // 3).
  const double step = next_iteration_seconds(nr);
  nr.iter_at = now;
  // The deadline itself passed (the run's clock, which Ipopt's own timer
  // does not share) stops the run at this line too.
  const double left = r.time_left();
  if (r.stop_status == 0 && !is_pos_inf(left) && (r.time_up() || (step > 0.0 && 2.0 * step > left + kIterationOverrun)))
    r.stop_status = QLX_TIME_LIMIT;
  if (r.cb && real_seconds() - r.last_bar >= kBarrierPeriod) {
    r.last_bar = real_seconds();
    CbCall c;
    c.where = QLX_CB_BARRIER;
    c.bar_itrcnt = static_cast<int>(bar);
    invoke_callback(r, c);
  }
}

}  // namespace

const ScipApi *g_api = nullptr;

// The seconds the next iteration may take, from what this run's have
// taken: the longest so far. An iteration whose KKT system has the wrong
// inertia factors it again, with the Hessian regularized more each time,
// and may take several times a plain one (the dense ball of 1500 columns'
// second iteration: 8.6 s beside 2.3-2.5 s for the others), but pricing
// each at four plain ones while none had been regularized ended runs whose
// iterations never are far before their limit (a banded QP of 6000
// columns under TimeLimit 30 with eight busy processes: 12 s early, its
// iterations 1-2 s). Before the first measured, the cost model's estimate
// of an iteration, at this process's pace.
double next_iteration_seconds(const NlpRun &nr) {
  if (nr.longest > 0.0) return nr.longest;
  return nr.r.cost ? nr.r.cost->iteration_seconds : 0.0;
}

void on_message(ScipMsgHdlr *, FILE *, const char *msg) {
  scip_message_seen(msg);
  NlpRun *nr = msg ? t_run : nullptr;
  if (!nr) return;
  Run &r = nr->r;
  // Nothing may unwind through the solver: a failure here stops the run.
  try {
    if (r.route_log) route_log(r, msg);
    if (nr->solving && r.on_caller()) {
      nr->line += msg;
      size_t nl;
      while ((nl = nr->line.find('\n')) != std::string::npos) {
        int iter = iteration_of(nr->line.substr(0, nl));
        nr->line.erase(0, nl + 1);
        if (iter >= 0) on_iteration(*nr, iter);
      }
    }
  } catch (...) {
    qlx::rethrow_forced_unwind();
    r.user_stop = true;
  }
  // A stop (a limit, a callback, terminate() from any thread, Ctrl-C) takes
  // effect at the next iteration: Ipopt checks SCIP's interrupt flag once
  // the step after this line is computed. No thread is needed to watch for
  // stops from others.
  if (nr->solving && r.on_caller() && r.stop_requested()) {
    nr->interrupted = true;
    request_scip_stop(g_api, nr->scip);
  }
}

}  // namespace qlx::ipopt
