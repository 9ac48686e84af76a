// HiGHS instances: taken from the thread's idle ones and given back after
// use, destroyed only when that is safe and worth it.
//
// Highs_destroy also shuts down the calling thread's task scheduler (HiGHS
// keeps one per thread that runs it, with its worker threads), so an
// instance made and destroyed for every solve starts and joins the worker
// threads every time: most of the cost of a small model's solve. Instances
// are therefore kept: one given back is cleared (model, solution, basis,
// callbacks, every option back to its default, then ours set again) and
// kept idle for the next solve on the same thread, of any model. Each
// thread keeps its own idle instances, so an instance is only ever used by
// one run at a time and runs on different threads share nothing. Instances
// that held a large model are destroyed rather than kept (a cleared HiGHS
// instance keeps its arrays' memory, and the scheduler's restart is nothing
// beside such a solve), as are those beyond a few per thread; the idle ones
// are destroyed when their thread ends.
//
// A user callback may start another solve (of another model) while the
// solver is running on the same thread. Destroying an instance resets the
// thread's task scheduler, which the run still in progress below it is
// using; so while any run is in progress on the thread, instances to be
// destroyed are kept and destroyed when the outermost run returns.
#pragma once

#include <memory>

#include "solve/libs/highs_api.h"

namespace qlx {

// A cleared HiGHS instance, silent, with our infinity: bounds, right-hand
// sides and costs are infinite from 1e100 on, as everywhere in the library
// (HiGHS would otherwise take every value from 1e20 on as infinite, and call
// a model bounded at 1e30 unbounded). Throws std::bad_alloc when HiGHS
// cannot make one. Given back with destroy_highs.
void *create_highs();
// Every option of the instance back to HiGHS's default, then silent and
// with our infinity as a new one is; its model, basis and solution stay.
// False when HiGHS refuses.
bool reset_highs_options(void *highs);
// Highs_run with the instance's clocks from zero (its time_limit counts
// from this call), and the thread's count of runs in progress kept around it.
HighsInt run_highs(void *highs);
// Gives the instance back: kept idle (cleared) for the thread's next solve,
// or destroyed now or when the thread's outermost run returns.
void destroy_highs(void *highs);

// While a hold is alive on the thread, instances to be destroyed are kept
// and destroyed when the outermost hold or run ends, as during a run.
class HighsHold {
 public:
  HighsHold();
  ~HighsHold();
  HighsHold(const HighsHold &) = delete;
  HighsHold &operator=(const HighsHold &) = delete;
};

struct HighsDeleter {
  void operator()(void *h) const { destroy_highs(h); }
};
// An instance owned for a scope: HighsPtr h(create_highs()).
using HighsPtr = std::unique_ptr<void, HighsDeleter>;

}  // namespace qlx
