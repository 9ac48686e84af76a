// HiGHS's QP solver in slices. The solver looks at no callback during its
// iterations, only at its iteration and time limits, so neither
// terminate() nor Ctrl-C would reach a QP solve before its end. The run
// therefore gives it its iterations in slices (its `qp_iteration_limit`)
// and looks at the stop flag between them. A slice that ends at its limit
// leaves the solver's point and active set in the instance's solution and
// basis, from which the next slice goes on (`qp_allow_hot_start`): the
// solver takes them as its start, skipping its own search for a vertex,
// and goes on along the same path.
//
// A restart costs the solver a factorisation of its reduced Hessian (a
// solve with its basis for each column, and a dense Cholesky factor of the
// null space), which it also makes every kPeriod iterations of its own. A
// slice is therefore a whole number of those periods, a few iterations
// short of the next factorisation, so the slices make no more of them than
// one solve does: on large models a factorisation costs as much as hundreds
// of iterations (bench/RESULTS.md). A slice holds as many periods as
// kSliceWork allows, at least one, at an iteration's work as the model and
// the null space at the slice's start make it (slice_periods): counted in
// the model's own sizes, never read off the clock, so that the slices end,
// and the solver restarts, at the same iterations on any machine (a restart
// may change the solver's path: with slices timed by the clock, QSCTAP2
// once took 318,000 iterations instead of 2,341). Under a time limit alone
// a slice is held to a share of the time left at the model's estimated
// iteration cost (timed_slice), which the process's pace of QP iterations
// scales: the run ends near its limit only where it looks at the clock.
// That rate may be wrong by hundreds of times: where it may be, the first
// slice holds one iteration, and a slice whose measured seconds per
// iteration exceed the time left ends the solver's run (the QP is handed
// on), since the next slice's first iteration would end past the limit.
//
// The factorisation does not look at the clock. Each slice therefore
// starts with a null space that fits in the time left (and in a share of
// the limit), and may grow it only to the same size; where that size would take longer than the small
// margin allowed past TimeLimit, the slice holds a single period, so its
// start's is its only factorisation.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/services.h"
#include "solve/finish/qp_finish.h"
#include "solve/highs/run.h"
#include "solve/libs/highs_api.h"
#include "solve/run/time/pace.h"
#include "solve/run/work.h"

namespace qlx {
namespace {

// The work a slice aims at, beyond its one period, in the units of
// slice_periods: a few hundredths of a second here. (At 5e7, a quarter of a
// second, QSIERRA's slices of three periods led the solver along a path of
// 35 s before its refusal, against 1 s in single periods.)
constexpr double kSliceWork = 1e7;
// The solver's refactorisation period (its update limit), and how many
// iterations short of it a slice ends.
constexpr HighsInt kPeriod = 1000, kPeriodMargin = 10;

HighsInt int_info(void *h, const char *name) {
  HighsInt v = 0;
  Highs_getIntInfoValue(h, name, &v);
  return v;
}

// HiGHS's QP solver factorises the reduced Hessian, a dense matrix of the
// null space's dimension (the columns its active set leaves free), without
// looking at the clock: at its first iteration and every kPeriod after.
// Measured with HiGHS 1.15 (one QP iteration, free columns and equality
// rows, up to AUG3D of the Maros-Meszaros set: bench/RESULTS.md), its time
// grows as the cube of the dimension k, up to kNullSpaceSeconds * k^3.
constexpr double kNullSpaceSeconds = 2e-9;
// What a factorisation may take at most past TimeLimit: a second, or 1.5 %
// of a long limit.
constexpr double kLimitMargin = 1.0, kLimitMarginShare = 0.015;
// What one factorisation at a slice's start may take at most, where the
// null space may grow (null_space_cap): a tenth of the limit (or the
// margin, where longer). The solver refactorises every period; a null
// space that leaves room for fewer than ten of them is far from an end
// that the time limit allows, and the run is better handed on while time
// is left (CVXQP1_L, solved in about 25 s, grows to 1276: 1442 at
// TimeLimit 60).
constexpr double kSliceFactorShare = 0.1;

int cap_for(double seconds) {
  return static_cast<int>(std::max(1.0, std::floor(std::cbrt(std::max(0.0, seconds) / kNullSpaceSeconds))));
}

double margin(double limit) { return std::max(kLimitMargin, kLimitMarginShare * limit); }

// The null space at the basis the instance holds now.
int current_null_space(const HighsRun &hr) {
  const SolverModel &sm = hr.r.sm;
  std::vector<HighsInt> cs(sm.nv), rs(sm.nc);
  if (Highs_getBasis(hr.h, cs.data(), rs.data()) == kHighsStatusError) return -1;
  return null_space_of(sm, cs, rs);
}

// The work of an iteration of the solver: it solves with its basis (the
// rows' and the Hessian's nonzeros, the columns and rows) and updates the
// dense factor of its reduced Hessian (the null space k, squared).
double iteration_units(void *h, int k) {
  double per = static_cast<double>(Highs_getNumNz(h)) + static_cast<double>(Highs_getHessianNumNz(h)) +
               static_cast<double>(Highs_getNumCol(h)) + static_cast<double>(Highs_getNumRow(h)) +
               static_cast<double>(std::max(k, 0)) * std::max(k, 0);
  return std::max(per, 1.0);
}

// The whole periods a slice holds at that work.
double slice_periods(void *h, int k) {
  return std::clamp(std::floor(kSliceWork / (iteration_units(h, k) * kPeriod)), 1.0, 1e6);
}

// The seconds of an iteration per unit of iteration_units: BOYD1 (93,261
// columns, 558,985 nonzeros, a diagonal Hessian, 18 rows) took about 0.1 s
// of CPU an iteration, 1.3e-7 s a unit. Scaled by the process's pace of QP
// iterations (run/time/pace.h), which only a test pins: a slice's seconds are no
// measure of its iterations, since each slice begins with the solver's
// factorisation of its start (BOYD1's first 18 iterations took 19.5 s, its
// basis solved for each of the 93,261 columns), and a pace learnt from them
// cut the next run's slices to single iterations, each with a restart.
// Measured again (bench/RESULTS.md, "where BOYD1's time goes"), BOYD1's
// iterations took about 36 s each and a 4000-column QP's 1.4e-8 s a unit:
// the rate bounds no model's slices within three orders of magnitude.
constexpr double kIterationUnitSeconds = 1e-7;
// Under a time limit a slice is held to what its iterations are estimated
// to take in this share of the time left (at least kSliceFloorSeconds):
// the solver looks at its own time limit too seldom on large models (BOYD1's
// first slice of 990 iterations, none logged, reached it 9.5 s late), and
// the run looks at the clock only between slices.
constexpr double kSliceTimeShare = 0.1, kSliceFloorSeconds = 0.5;
// How far an iteration's real cost may exceed that estimate: BOYD1's took
// about 32 s of CPU where the rate gives 0.075 s (over 400 times), since
// the solver there recomputes its reduced Hessian's factor, a solve with
// its basis for each of the 93,261 columns, at each iteration. Where that
// many times the estimate would pass the slice's share of the time left,
// the run's first slice holds a single iteration (the solver makes two:
// its start's and one step), and the slices after it are held to what the
// first measured (measured_too_slow).
constexpr double kIterationRateSpread = 500.0;

// The iterations of the run's first slice under a time limit: one where an
// iteration at kIterationRateSpread times its estimated cost would take
// more than the slice's share of the time left, else `slice`.
HighsInt first_slice(const Run &r, double units, HighsInt slice) {
  const double left = r.time_left();
  if (is_pos_inf(left)) return slice;
  const double worst = kIterationRateSpread * units * kIterationUnitSeconds * pace(Pace::kQpIteration);
  return worst > std::max(kSliceFloorSeconds, kSliceTimeShare * left) ? 1 : slice;
}

// The iterations of the next slice (`whole`, whole periods) held to the time
// left, at the model's estimated iteration cost.
HighsInt timed_slice(const Run &r, double units, HighsInt whole) {
  const double left = r.time_left();
  if (is_pos_inf(left)) return whole;
  const double each = units * kIterationUnitSeconds * pace(Pace::kQpIteration);
  const double fits = std::floor(std::max(kSliceFloorSeconds, kSliceTimeShare * left) / each);
  return fits < static_cast<double>(whole) ? static_cast<HighsInt>(std::max(1.0, fits)) : whole;
}

// A slice stalls where the objective moved by no more than this share of
// its size; at most kStallFinishes of its points are finished. Near the
// optimum of a degenerate QP the solver may creep as well as cycle: a QP of
// 1475 columns (a Hessian of rank 400) moved by 1e-4, 1e-7 and then 1e-10 of
// its objective a slice, each slice several seconds, and reached TimeLimit
// 30 before a slice moved by less than 1e-12. A point whose finish the
// answer check does not prove costs one face solve and the slices go on.
constexpr double kStallShare = 1e-6;
constexpr int kStallFinishes = 3;
// The QP iterations a run gives the solver in all, in proportion to the
// model (kBudgetBase + kBudgetPerSize per column and row), beyond which its
// slices do not go on: without a time limit a solver that cycles through
// degenerate bases, or creeps, after its stall finishes were spent (none
// proved its point) would otherwise go on without end. Past the budget its
// point is finished once more; unproven, the QP goes on to the next engine
// (hand_on), as after numerical trouble. The solves that end here take a
// few iterations per column and row (QSCTAP2 2,341, QSIERRA 6,470).
constexpr double kBudgetBase = 1e5, kBudgetPerSize = 50.0;
// The budget's share that a run gives (1: the whole); the test suite sets
// it lower (qp_budget_share) to reach the budget on a small model.
std::atomic<double> budget_share{1.0};

// HiGHS's point and multipliers as an answer (the objective at the point on
// the model's own data), where the point holds on the model.
bool solver_answer(HighsRun &hr, Results &got) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  if (r.lazy_on || sm.mip || sm.multi) return false;
  std::vector<double> x(sm.nv), rc(sm.nv), act(sm.nc), pi(sm.nc);
  if (Highs_getSolution(hr.h, x.data(), rc.data(), act.data(), pi.data()) == kHighsStatusError) return false;
  if (!holds_within(r, x, r.prm.feastol)) return false;
  got.ran = true;
  double obj = objective_at(r, x);
  got.objval = obj;
  got.objnval.assign(1, obj);
  got.have_bound = true;
  got.objbound = obj;
  got.pool.assign(1, x);
  got.pool_obj.assign(1, obj);
  got.pi.swap(pi);
  got.rc.swap(rc);
  got.have_duals = true;
  store_primal(r, std::move(x), got);
  return true;
}

// The answer `got` finished on its face, the solver's working set (its
// rows and columns at a side in its basis), and kept in hr.finished where
// the answer check proves it optimal.
bool finish_on_working_set(HighsRun &hr, Results got) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  FinishLimits face;
  face.thorough = true;
  std::vector<HighsInt> cs(sm.nv), rs(sm.nc);
  if (Highs_getBasis(hr.h, cs.data(), rs.data()) == kHighsStatusError) return false;
  auto side = [](HighsInt st) -> signed char {
    return st == kHighsBasisStatusLower ? -1 : st == kHighsBasisStatusUpper ? 1 : 0;
  };
  face.face_cols.resize(sm.nv);
  face.face_rows.resize(sm.nc);
  for (int j = 0; j < sm.nv; ++j) face.face_cols[j] = side(cs[j]);
  for (int i = 0; i < sm.nc; ++i) face.face_rows[i] = side(rs[i]);
  if (!finish_checked(r, got, 0.0, &face)) return false;
  hr.finished = std::move(got);
  hr.proven = true;
  return true;
}

// The point a slice ended at, finished on its face and kept where the
// answer check proves it optimal. The solver may cycle at the optimum
// through degenerate bases: on a QP with more rows through its optimum
// than needed (1258 columns, a Hessian of rank 400) its slices went on for
// the whole time limit at the optimum's value.
bool finish_stalled(HighsRun &hr) {
  Results got;
  return solver_answer(hr, got) && finish_on_working_set(hr, std::move(got));
}

// The solver's optimum where the answer check refuses it on the dual side
// alone, finished on its face. The solver regularises its Hessian: the RC
// it leaves on a free column is about 1e-7 |x|, the gradient of that
// term, and stands for a stationarity residual that no bound holds; its
// point is the regularised model's optimum. Over 2001 free columns linked
// by rows of differences (x of 5e3, each column's RC 5.3e-4 where one
// column's own terms are 2.4e-3) the check refused a point 1e-8 from the
// optimum; solved on the working set with the model's own Hessian, the
// face's optimum has exact multipliers, and the check judges that. Where
// the finish is not proven the solver's answer stands, for the check to
// refuse.
bool finish_refused(HighsRun &hr) {
  Run &r = hr.r;
  if (r.stop_requested()) return false;
  Results got;
  if (!solver_answer(hr, got)) return false;
  // Kept: the run's end checks this answer again where it stands.
  check_answer(r, got, QLX_OPTIMAL, CheckReuse::keep);
  const AnswerCheck &c = got.check;
  hr.solver_check = c;
  if (!c.done || c.passed || !c.primal_passed || c.ray) return false;
  got.check = AnswerCheck{};
  return finish_on_working_set(hr, std::move(got));
}

// Whether the next slice would end too late after the last one took
// `took` seconds for `qp` iterations: an iteration at their average would
// end past the time left, or (`probe`: the last was a first slice of one
// iteration, the solver's restart) that slice took more than the slices'
// share of the time left, or (`repeats`: the solver did not take its point
// as the last slice's start but searched for a vertex again, so the next
// run goes the same path from the start) the last slice took longer than
// the time left, so that the next run cannot get past its point before the
// limit. (BOYD1 under TimeLimit 60 with qoco hidden: its second slice
// searched again and took 34.6 s, mostly one iteration of the solver's
// start; the run then went on without slices, with 17 s left, and its
// first iterations, which look at no clock, ended 23.6 s past the limit.)
// If so the run notes it (hr.too_slow) and says so in the log.
bool measured_too_slow(HighsRun &hr, double took, HighsInt qp, bool probe, bool repeats) {
  Run &r = hr.r;
  const double left = r.time_left();
  if (is_pos_inf(left)) return false;
  const double each = took / std::max<HighsInt>(qp, 1);
  char text[200];
  if (each > left)
    std::snprintf(text, sizeof text,
                  "HiGHS's QP solver stops: its iterations took %.3g s each, more than the %.3g s left\n", each, left);
  else if (probe && took > std::max(kSliceFloorSeconds, kSliceTimeShare * left))
    std::snprintf(text, sizeof text,
                  "HiGHS's QP solver stops: its first slice of %d iterations took %.3g s, more than a tenth of the "
                  "%.3g s left\n",
                  static_cast<int>(qp), took, left);
  else if (repeats && took > left)
    std::snprintf(text, sizeof text,
                  "HiGHS's QP solver stops: it does not go on from its point, and its last slice took %.3g s, "
                  "more than the %.3g s left\n",
                  took, left);
  else
    return false;
  hr.too_slow = took;
  flush_log(r);
  log_run_line(r, text);
  return true;
}

}  // namespace

void set_qp_budget_share(double share) { budget_share.store(share); }

int null_space_cap(const Run &r, bool in_slices) {
  const double left = r.time_left();
  if (is_pos_inf(left)) return 0;
  // The limit that ends first (the model's, or a pass's own), in seconds
  // from the run's start: the margins scale with it.
  const double limit = r.elapsed() + left;
  // Growth beyond the margin's size only where the engine after HiGHS is
  // one its cost model found too slow for the limit (the conic engine,
  // rule 0a):
  // elsewhere Ipopt follows, which took AUG2DQP and LISWET5 to their optima
  // in the time that a grown null space would spend (35-56 s of 60).
  bool grow = in_slices && r.next_beyond_limit;
  if (!grow) return cap_for(std::min(left, margin(limit)));
  return cap_for(std::min(left + margin(limit), std::max(margin(limit), kSliceFactorShare * limit)));
}

int null_space_of(const SolverModel &sm, const std::vector<HighsInt> &cols, const std::vector<HighsInt> &rows) {
  int active = 0;
  for (HighsInt st : rows) active += st == kHighsBasisStatusLower || st == kHighsBasisStatusUpper;
  for (int j = 0; j < sm.nv; ++j)
    active += (cols[j] == kHighsBasisStatusLower || cols[j] == kHighsBasisStatusUpper) &&
              !(is_neg_inf(sm.clo[j]) && is_pos_inf(sm.cup[j]));
  return std::max(0, sm.nv - active);
}

HighsInt run_qp_in_slices(HighsRun &hr, HighsInt *status) {
  Run &r = hr.r;
  void *h = hr.h;
  HighsInt limit = INT_MAX;
  Highs_getIntOptionValue(h, "qp_iteration_limit", &limit);
  HighsInt slice = kPeriod - kPeriodMargin, done = 0, rc = kHighsStatusOk;
  bool slicing = true;
  bool told_timed = false;
  // When the last slice began on the run's clock, and its iterations.
  double slice_began = 0.0;
  HighsInt last_qp = 0;
  int slices = 0;
  bool probed = false;
  // The model's work an iteration at the slice's start (its null space
  // unknown before the first slice: none counted).
  double units = iteration_units(h, 0);
  double last_obj = NAN;
  int finishes = 0;
  const double budget =
      budget_share.load() * (kBudgetBase + kBudgetPerSize * (static_cast<double>(r.sm.nv) + r.sm.nc));
  for (;;) {
    // A slice always begins with a factorisation that looks at no clock
    // (the solver's basis, then its reduced Hessian): none is started once
    // the time is up (a start LP that ended past the deadline, or a slice
    // that did).
    if (r.time_up()) {
      *status = kHighsModelStatusTimeLimit;
      break;
    }
    // Nor after a stop: one from a callback called between slices (the
    // log lines below reach MESSAGE callbacks) comes after the check at the
    // slice's end, and would otherwise wait for the whole next slice.
    // The QP solver calls no callback of its own, and with the log off no
    // MESSAGE call comes either: the user's callback is given a POLLING call
    // here, between slices, so that it can stop the run.
    if (done > 0 && r.cb && r.on_caller() && callback_due(r, r.last_poll, kPollPeriod)) {
      CbCall c;
      c.where = QLX_CB_POLLING;
      invoke_callback(r, c);
    }
    if (done > 0 && r.stop_requested()) {
      *status = kHighsModelStatusInterrupt;
      break;
    }
    // Each slice restarts the solver, and its first iteration costs at
    // least what an iteration of the last slice did on average (its restart
    // and the run's work after it included): where that would not end within
    // the time left the QP goes on to the next engine, as at the null space
    // cap, rather than run one iteration past the limit.
    // A first slice held to one iteration (first_slice) measures the
    // solver's restart: where that alone took more than the slices' share
    // of the time left, no later slice can end soon enough for the run to
    // look at the clock (BOYD1's restart took 18 s, and its iterations
    // after it, once the null space grew, 32 s each).
    if (done > 0 && measured_too_slow(hr, r.elapsed() - slice_began, last_qp, probed && slices == 1, !slicing)) {
      *status = kHighsModelStatusSolveError;
      rc = kHighsStatusError;
      break;
    }
    HighsInt left = limit - done;
    HighsInt this_slice = slicing ? std::min(slice, left) : left;
    if (slicing && done == 0) {
      this_slice = first_slice(r, units, this_slice);
      probed = this_slice == 1;
    }
    // Under a time limit, no longer than the time left allows at the
    // model's iteration cost.
    if (slicing) {
      HighsInt timed = timed_slice(r, units, this_slice);
      if (timed < this_slice && !told_timed) {
        told_timed = true;
        char text[200];
        std::snprintf(text, sizeof text,
                      "HiGHS's QP solver runs in slices of at most %d iterations, about %.2g s each at this "
                      "model's size, to look at the time limit between them\n",
                      static_cast<int>(timed), units * kIterationUnitSeconds * pace(Pace::kQpIteration));
        log_run_line(r, text);
      }
      this_slice = timed;
    }
    Highs_setIntOptionValue(h, "qp_iteration_limit", this_slice);
    // Each slice gets what is left of the run's time as its own limit.
    if (!is_pos_inf(engine_seconds(r.time_left()))) Highs_setDoubleOptionValue(h, "time_limit", r.time_left());
    Highs_zeroAllClocks(h);
    slice_began = r.elapsed();
    rc = run_highs(h);
    *status = Highs_getModelStatus(h);
    HighsInt qp = std::max<HighsInt>(0, int_info(h, "qp_iteration_count"));
    last_qp = qp;
    ++slices;
    HighsInt spx = std::max<HighsInt>(0, int_info(h, "simplex_iteration_count"));
    done += qp;
    if (*status != kHighsModelStatusIterationLimit || done >= limit) break;
    // The slice's own limit: its point goes on, unless the run is to stop.
    if (r.stop_requested()) {
      *status = kHighsModelStatusInterrupt;
      break;
    }
    if (r.time_up()) {
      *status = kHighsModelStatusTimeLimit;
      break;
    }
    double obj = 0.0;
    Highs_getDoubleInfoValue(h, "objective_function_value", &obj);
    bool stalled = std::isfinite(last_obj) && std::fabs(obj - last_obj) <= kStallShare * std::max(1.0, std::fabs(obj));
    last_obj = obj;
    if (stalled && finishes < kStallFinishes) {
      ++finishes;
      if (finish_stalled(hr)) {
        flush_log(r);
        log_run_line(r, "HiGHS's QP solver stalled at its point, which finished on its face is proven optimal\n");
        *status = kHighsModelStatusOptimal;
        break;
      }
    }
    if (static_cast<double>(done) >= budget) {
      if (finish_stalled(hr)) {
        flush_log(r);
        log_run_line(r, "HiGHS's QP solver used its iteration budget; its point, finished on its face, is proven optimal\n");
        *status = kHighsModelStatusOptimal;
        break;
      }
      hr.over_budget = true;
      flush_log(r);
      log_run_line(r, ("HiGHS's QP solver stops after " + std::to_string(done) +
                            " iterations, its budget for this model, without a proven optimum\n")
                               .c_str());
      *status = kHighsModelStatusSolveError;
      rc = kHighsStatusError;
      break;
    }
    // Counted here for the slices that go on; the caller counts the last.
    r.base_iters += qp + spx;
    // HiGHS reports each slice as a solve that reached its iteration limit.
    flush_log(r);
    log_run_line(r, ("HiGHS's QP solver goes on from its point after a slice of " + std::to_string(qp) +
                          " iterations (the run looks for a stop between slices)\n")
                             .c_str());
    note_effort(r, Effort{r.base_iters, r.base_bar, r.base_nodes});
    // A solver that did not take its point as a start (it searched for a
    // vertex again, in simplex iterations) gains nothing by slices.
    if (done > qp && spx > 0) slicing = false;
    // Whole periods of the solver's own refactorisation, as many as
    // kSliceWork holds at the null space the slice starts from.
    int k = slicing ? current_null_space(hr) : -1;
    if (slicing) slice = static_cast<HighsInt>(slice_periods(h, k) * kPeriod) - kPeriodMargin;
    if (slicing) units = iteration_units(h, k);
    if (hr.null_space_cap <= 0) continue;
    // The next start's factorisation must fit in the time left.
    hr.null_space_cap = null_space_cap(r, slicing);
    // Past the cap the run stops the solver as its own null space limit
    // would have inside the slice (a solve error): the QP goes on to the
    // next engine in the time left, as from a start past the cap, whether
    // the slice happened to end before or after the null space grew.
    if (k > hr.null_space_cap) {
      hr.null_space = k;
      log_run_line(r, ("HiGHS's QP solver stops: its null space of " + std::to_string(k) +
                            " columns cannot be factorised in the time left\n")
                               .c_str());
      *status = kHighsModelStatusSolveError;
      rc = kHighsStatusError;
      break;
    }
    Highs_setIntOptionValue(h, "qp_nullspace_limit", hr.null_space_cap);
    if (hr.null_space_cap > null_space_cap(r, false)) slice = kPeriod - kPeriodMargin;
  }
  Highs_setIntOptionValue(h, "qp_iteration_limit", limit);
  if (*status == kHighsModelStatusOptimal && !hr.proven && finish_refused(hr)) {
    flush_log(r);
    log_run_line(r, "HiGHS's QP optimum failed the answer check; finished on the solver's working set it is "
                    "proven optimal\n");
  }
  return rc;
}

}  // namespace qlx
