// HiGHS's callbacks turned into the run's: log fragments, interrupt checks
// for QLXterminate and the library's own stops, the user callback's where
// codes SIMPLEX, BARRIER, MIP, MIPSOL, MESSAGE and POLLING (MIPNODE and
// MULTIOBJ are raised by the adapter itself), incumbents and offered
// solutions. What the calls do with the run is shared (run/callbacks.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/forced_unwind.h"
#include "solve/highs/run.h"
#include "solve/run/work.h"

namespace qlx {
namespace {

// HighsLogType::kError, which the C interface does not name.
constexpr HighsInt kHighsLogTypeError = 5;

// HiGHS's MIP check: the objective stops (BestObjStop, BestBdStop), the
// run's effort and the user's MIP callback.
void on_mip_interrupt(Run &r, const HighsCallbackDataOut *out) {
  double nodes = r.base_nodes + static_cast<double>(out->mip_node_count);
  double iters = r.base_iters + static_cast<double>(out->mip_total_lp_iterations);
  Effort total{iters, r.base_bar, nodes};
  double primal = out->mip_primal_bound, dual = out->mip_dual_bound;
  bool have_inc = std::isfinite(primal);
  if (!is_pos_inf(r.bestobjstop) && have_inc && !r.better(r.bestobjstop, primal))
    r.stop_status = QLX_USER_OBJ_LIMIT;
  if (!is_pos_inf(r.bestbdstop) && std::isfinite(dual) && !r.better(dual, r.bestbdstop))
    r.stop_status = QLX_USER_OBJ_LIMIT;
  note_effort(r, total);
  if (!r.cb || !callback_due(r, r.last_mip, kCallbackPeriod)) return;
  CbCall c;
  c.where = QLX_CB_MIP;
  // With lazy constraints the solver's incumbent may be a rejected
  // candidate: report the best accepted one instead.
  if (r.lazy_on) c.objbst = r.have_best ? r.best : (r.sm.sense > 0 ? kInf : -kInf);
  else c.objbst = have_inc ? primal : (r.sm.sense > 0 ? kInf : -kInf);
  c.objbnd = std::isfinite(dual) ? dual : (r.sm.sense > 0 ? -kInf : kInf);
  c.nodcnt = nodes;
  c.itrcnt = iters;
  c.solcnt = r.solcnt;
  invoke_callback(r, c);
}

// HiGHS's simplex check: the run's effort and the user's SIMPLEX callback
// (POLLING inside a MIP).
void on_simplex_interrupt(Run &r, const HighsCallbackDataOut *out) {
  // In a MIP the LP iterations are counted at the MIP's own checks.
  double iters = r.base_iters + out->simplex_iteration_count;
  Effort total{iters, r.base_bar + r.ipm_iters, r.base_nodes};
  if (!r.sm.mip) note_effort(r, total);
  if (r.cb && !r.sm.mip && callback_due(r, r.last_spx, kCallbackPeriod)) {
    CbCall c;
    c.where = QLX_CB_SIMPLEX;
    c.spx_itrcnt = iters;
    invoke_callback(r, c);
  } else if (r.cb && r.sm.mip && callback_due(r, r.last_poll, kPollPeriod)) {
    CbCall c;
    c.where = QLX_CB_POLLING;
    invoke_callback(r, c);
  }
}

// HiGHS's interior-point check: the run's effort and the user's BARRIER
// callback.
void on_ipm_interrupt(Run &r, const HighsCallbackDataOut *out) {
  // HiGHS's interior-point solver checks for interrupts before its first
  // iteration too, with a count of -1 there.
  r.ipm_iters = std::max<HighsInt>(0, out->ipm_iteration_count);
  Effort total{r.base_iters, r.base_bar + r.ipm_iters, r.base_nodes};
  if (!r.sm.mip) note_effort(r, total);
  if (r.cb && callback_due(r, r.last_bar, kCallbackPeriod)) {
    CbCall c;
    c.where = QLX_CB_BARRIER;
    c.bar_itrcnt = static_cast<int>(r.ipm_iters);
    invoke_callback(r, c);
  }
}

void on_interrupt(Run &r, int type, const HighsCallbackDataOut *out, HighsCallbackDataIn *in) {
  if (r.on_caller()) {
    flush_log_queue(r);
    if (type == kHighsCallbackMipInterrupt) on_mip_interrupt(r, out);
    else if (type == kHighsCallbackSimplexInterrupt) on_simplex_interrupt(r, out);
    else if (type == kHighsCallbackIpmInterrupt) on_ipm_interrupt(r, out);
  }
  // The run's deadline, on the run's clock, stops the solver at its checks
  // (its own time_limit, set from the time left, runs on its own timer).
  if (r.stop_status == 0 && r.time_up()) r.stop_status = QLX_TIME_LIMIT;
  in->user_interrupt = (r.stop_requested() || r.stop_pass) ? 1 : 0;
}

void on_improving(Run &r, const HighsCallbackDataOut *out, HighsCallbackDataIn *in) {
  if (!r.on_caller() || !out->mip_solution || out->mip_solution_size < r.sm.nv) return;
  flush_log_queue(r);
  if (r.limit_reached()) {
    r.beyond_limit = true;
    if (in) in->user_interrupt = 1;
    return;
  }
  std::vector<double> x(out->mip_solution, out->mip_solution + r.sm.nv);
  double obj = out->objective_function_value;
  CbCall c;
  c.where = QLX_CB_MIPSOL;
  c.sol = x.data();
  c.solobj = obj;
  c.objbst = r.have_best ? r.best : (r.sm.sense > 0 ? kInf : -kInf);
  c.objbnd = std::isfinite(out->mip_dual_bound) ? out->mip_dual_bound
                                                 : (r.sm.sense > 0 ? -kInf : kInf);
  c.nodcnt = r.base_nodes + static_cast<double>(out->mip_node_count);
  c.solcnt = r.solcnt;
  // An offer that a MIPSOL call has already accepted is not shown again.
  if (!(r.lazy_on && r.have_user_best && x == r.user_best)) invoke_callback(r, c);
  // Rows added here or at an earlier candidate that they did not cut off
  // are not in the solver yet: whichever of them cuts this one rejects it.
  if (cut_by_pending_lazy(r, x.data())) {
    r.restart = true;  // rejected: never the solution, not counted
    return;
  }
  count_solution(r, obj, std::move(x));
  if (in) in->user_interrupt = r.stop_requested() ? 1 : 0;
}

void on_user_solution(Run &r, HighsCallbackDataIn *in) {
  in->user_has_solution = 0;
  if (!r.offered_pending || !in->user_solution || in->user_solution_size < r.sm.nv) return;
  std::memcpy(in->user_solution, r.offered.data(), sizeof(double) * r.sm.nv);
  in->user_has_solution = 1;
  r.offered_pending = false;
}

void dispatch(Run &r, int type, const char *message, const HighsCallbackDataOut *out,
              HighsCallbackDataIn *in);

}  // namespace

void highs_callback(int type, const char *message, const HighsCallbackDataOut *out,
                    HighsCallbackDataIn *in, void *user) {
  Run &r = *static_cast<Run *>(user);
  // Nothing may unwind through the solver: a failure here stops the run.
  try {
    dispatch(r, type, message, out, in);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    r.user_stop = true;
    if (in && type != kHighsCallbackLogging) in->user_interrupt = 1;
  }
}

namespace {

// The callback registered through a HighsCallbackTarget: the run it points
// at, nothing between runs.
// Where the instance's integer columns were moved (HighsCallbackTarget::
// shift), its incumbents reach the run moved back, and a solution the run
// offers reaches it moved.
void target_callback(int type, const char *message, const HighsCallbackDataOut *out,
                     HighsCallbackDataIn *in, void *user) {
  const HighsCallbackTarget &t = *static_cast<HighsCallbackTarget *>(user);
  Run *r = t.run;
  if (!r) return;
  if (t.shift.empty() || !out) return highs_callback(type, message, out, in, r);
  if (type == kHighsCallbackMipImprovingSolution && out->mip_solution &&
      out->mip_solution_size >= static_cast<HighsInt>(t.shift.size())) {
    std::vector<double> x(out->mip_solution, out->mip_solution + out->mip_solution_size);
    from_highs_columns(t.shift, x.data());
    HighsCallbackDataOut moved = *out;
    moved.mip_solution = x.data();
    return highs_callback(type, message, &moved, in, r);
  }
  highs_callback(type, message, out, in, r);
  if (type == kHighsCallbackCallbackMipUserSolution && in && in->user_has_solution && in->user_solution &&
      in->user_solution_size >= static_cast<HighsInt>(t.shift.size()))
    to_highs_columns(t.shift, in->user_solution);
}

void dispatch(Run &r, int type, const char *message, const HighsCallbackDataOut *out,
              HighsCallbackDataIn *in) {
  switch (type) {
    case kHighsCallbackLogging:
      route_log(r, message, out && out->log_type == kHighsLogTypeError);
      return;
    case kHighsCallbackSimplexInterrupt:
    case kHighsCallbackIpmInterrupt:
    case kHighsCallbackMipInterrupt:
      on_interrupt(r, type, out, in);
      return;
    case kHighsCallbackMipImprovingSolution:
      on_improving(r, out, in);
      return;
    case kHighsCallbackCallbackMipUserSolution:
      if (r.on_caller()) on_user_solution(r, in);
      else in->user_has_solution = 0;
      return;
  }
}

}  // namespace

void from_highs_columns(const std::vector<double> &shift, double *x) {
  for (size_t j = 0; j < shift.size(); ++j) x[j] += shift[j];
}

void to_highs_columns(const std::vector<double> &shift, double *x) {
  for (size_t j = 0; j < shift.size(); ++j) x[j] -= shift[j];
}

void register_highs_callback(HighsRun &hr) {
  if (!hr.target) {
    hr.target = std::make_unique<HighsCallbackTarget>();
    Highs_setCallback(hr.h, target_callback, hr.target.get());
  }
  hr.target->run = &hr.r;
}

}  // namespace qlx
