// The conic engine's progress (callbacks.h): the solver's iterations told
// through a copy of its linear-system table, and a run's BARRIER callback
// calls, Work and stops made of them.
#include "solve/conic/callbacks.h"


#include <algorithm>
#include <climits>
#include <cmath>

#include "core/forced_unwind.h"
#include "solve/conic/kkt.h"
#include "solve/conic/program.h"
#include "solve/run/run.h"
#include "solve/run/terminate.h"
#include "solve/run/work.h"

namespace qlx {
namespace {

// The tap of this thread's solver call in progress (a callback may solve
// another model inside it: taps nest, each restoring the one outside).
thread_local IterationTap *t_tap = nullptr;

}  // namespace

IterationTap::IterationTap(QocoSolver *solver, IterationHook *hook, CallWatch *polled) {
  if (hook && !hook->fn) hook = nullptr;
  if (!solver || !solver->linsys || (!hook && !polled)) return;
  solver_ = solver, hook_ = hook, polled_ = polled, own_ = solver->linsys;
  copy_ = *own_;
  copy_.update_nt = &IterationTap::update_nt;
  solver->linsys = &copy_;
  outer_ = t_tap;
  t_tap = this;
}

IterationTap::~IterationTap() {
  if (!solver_) return;
  solver_->linsys = own_;
  t_tap = outer_;
}

void IterationTap::update_nt(void *data, QocoVectorf *wtw, double reg, int m) {
  IterationTap *tap = t_tap;
  if (tap->polled_) tap->polled_->poll();
  // The solver's stop test has just measured the iterate (its solution's
  // residuals and objective) and the loop has counted the iterations
  // before this one.
  if (tap->hook_ && !tap->ended_) {
    const QocoSolution *sol = tap->solver_->sol;
    SolverIterate it;
    it.objective = sol->obj;
    it.primal_residual = sol->pres;
    it.dual_residual = sol->dres;
    it.complementarity = sol->gap;
    // Nothing may unwind through the solver: a failure ends the call.
    bool end = true;
    try {
      end = tap->hook_->fn(tap->hook_->arg, it);
    } catch (...) {
      qlx::rethrow_forced_unwind();
    }
    if (end) {
      tap->ended_ = true;
      end_solver_call(tap->solver_->settings);
    }
  }
  tap->own_->update_nt(data, wtw, reg, m);
}

ConicProgress::ConicProgress(Run &r, const ConeProgram &cp, const ConeMap &map) : r_(r), cp_(cp), map_(map) {
  hook_.fn = &ConicProgress::iteration;
  hook_.arg = this;
}

// What a BARRIER call reports: ITRCNT, the run's barrier iterations so far
// (all the solver's calls, and the engines' before it); PRIMOBJ, the
// iterate's objective on the model (the program's objective is the
// model's, the reformulation's added columns costing nothing, so only
// its sense and constant differ); DUALOBJ, that objective less the
// complementarity s'z, which is the dual objective of the iterate up to
// its residuals (exactly so where they vanish); PRIMINF, DUALINF and COMPL
// as the solver's stop test measured them, in the units of the program it
// was handed: rows and columns scaled by our equilibration (and, for a
// quadratic row, the cone's rows that hold it), so comparable from one
// iteration to the next but not with the model's own rows; s'z is the same
// in both, as a row's scale divides its multiplier. In a certificate search
// the objectives are that search's, and are not supplied.
bool ConicProgress::iteration(void *self, const SolverIterate &it) {
  auto &p = *static_cast<ConicProgress *>(self);
  Run &r = p.r_;
  const double bar = r.base_bar + p.seen_;
  ++p.seen_;
  // The WORK that callbacks report; WorkLimit is the solver's calls' own
  // iteration budget (ConicSettings::iter_budget), not checked here.
  r.effort = Effort{r.base_iters, bar, r.base_nodes};
  try {
    if (r.cb && r.on_caller() && callback_due(r, r.last_bar, kCallbackPeriod)) {
      CbCall c;
      c.where = QLX_CB_BARRIER;
      c.bar_itrcnt = static_cast<int>(std::min<double>(bar, INT_MAX));
      if (!p.hook_.certificate) {
        c.bar_primobj = p.map_.sense * (it.objective + p.cp_.c0);
        c.bar_dualobj = p.map_.sense * (it.objective + p.cp_.c0 - it.complementarity);
      }
      c.bar_priminf = it.primal_residual;
      c.bar_dualinf = it.dual_residual;
      c.bar_compl = it.complementarity;
      invoke_callback(r, c);
    }
  } catch (...) {
    qlx::rethrow_forced_unwind();
    r.user_stop = true;
  }
  // A nonzero result stops the run as terminate() does: the engine's
  // further steps look at the run's stop flag.
  if (r.user_stop) r.st->terminate.store(1);
  return r.st->terminate.load() != 0;
}

void conic_log_line(Run &r, Model *m, const std::string &line) {
  if (!r.m) {
    m->env()->log_line(line.c_str());
    return;
  }
  if (!r.route_log) return;
  log_run_line(r, line);
  if (r.user_stop) r.st->terminate.store(1);
}

}  // namespace qlx
