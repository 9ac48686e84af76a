// Running and destroying HiGHS instances when runs nest.
//
// A user callback may start another solve (of another model) while the
// solver is running on the same thread. Destroying a HiGHS instance resets
// the thread's task scheduler, which the run still in progress below it is
// using; so while any run is in progress on the thread, instances are kept
// and destroyed when the outermost run returns.
#pragma once

#include "solve/highs_api.h"

namespace qlx {

// Highs_run, with the thread's count of runs in progress kept around it.
HighsInt run_highs(void *highs);
// Highs_destroy now, or when the thread's outermost run returns.
void destroy_highs(void *highs);

}  // namespace qlx
