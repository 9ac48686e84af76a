// The work measure (work.h) and the limits checked against the run's effort.
#include "solve/run/work.h"

#include <cmath>

#include "solve/run/run.h"

namespace qlx {
namespace {

constexpr double kUnitsPerWork = 1e6;
constexpr double kPerIteration = 1.0, kPerBarrierIteration = 10.0, kPerNode = 100.0;

}  // namespace

double work_units(const Effort &e) {
  // For example, 500000 LP iterations, 20 barrier iterations and 1000 nodes give (500000 + 200 +
  // 100000) / 1e6 = 0.6002.
  return (kPerIteration * e.iters + kPerBarrierIteration * e.bar_iters + kPerNode * e.nodes) / kUnitsPerWork;
}

void set_work(Results &res) {
  res.work = work_units(Effort{res.itercount, static_cast<double>(res.bariter), res.nodecount});
}

double iterations_for_work(double work) {
  return std::ceil(work * kUnitsPerWork / kPerIteration);
}

double barrier_iterations_for_work(double work) {
  // The 1e-9 absorbs rounding: a quotient of 3 that comes out as 3.0000000001 still gives 3, not
  // 4.
  return std::ceil(work * kUnitsPerWork / kPerBarrierIteration - 1e-9);
}

bool note_effort(Run &r, const Effort &total) {
  r.effort = total;
  // A status already set is never replaced; one from another stop, such as QLX_TIME_LIMIT, gives
  // false here although the run is ending.
  if (r.stop_status) return r.stop_status == QLX_WORK_LIMIT || r.stop_status == QLX_ITERATION_LIMIT;
  // WorkLimit is tested first, so it names the stop when one call reaches both limits.
  if (!is_pos_inf(r.worklimit) && work_units(total) >= r.worklimit) r.stop_status = QLX_WORK_LIMIT;
  else if (!is_pos_inf(r.iteration_limit) && total.iters >= r.iteration_limit) r.stop_status = QLX_ITERATION_LIMIT;
  return r.stop_status != 0;
}

}  // namespace qlx
