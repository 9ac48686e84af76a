// Running and destroying HiGHS instances when runs nest.
//
// A user callback may start another solve (of another model) while the
// solver is running on the same thread. Destroying a HiGHS instance resets
// the thread's task scheduler, which the run still in progress below it is
// using; so while any run is in progress on the thread, instances are kept
// and destroyed when the outermost run returns.
#pragma once

#include <memory>

#include "solve/highs_api.h"

namespace qlx {

// A new HiGHS instance, silent, with our infinity: bounds, right-hand sides
// and costs are infinite from 1e100 on, as everywhere in the library (HiGHS
// would otherwise take every value from 1e20 on as infinite, and call a
// model bounded at 1e30 unbounded). Throws std::bad_alloc when HiGHS cannot
// make one. Freed with destroy_highs.
void *create_highs();
// Highs_run, with the thread's count of runs in progress kept around it.
HighsInt run_highs(void *highs);
// Highs_destroy now, or when the thread's outermost run returns.
void destroy_highs(void *highs);

struct HighsDeleter {
  void operator()(void *h) const { destroy_highs(h); }
};
// An instance owned for a scope: HighsPtr h(create_highs()).
using HighsPtr = std::unique_ptr<void, HighsDeleter>;

}  // namespace qlx
