// What the two engines inside SCIP's library (SCIP's branch-and-bound and
// Ipopt) share: the start of a run on the library, its error lines, and the
// error of a failed call in the model's terms.
#pragma once

#include "solve/shared/engine_call.h"

namespace qlx {

struct ScipApi;
struct Run;

// Makes SCIP's error printer, one for the whole process, ours (once): its
// lines go into the log of the run on the printing thread (console.h), to
// stderr only outside a run or during a user callback.
void route_scip_errors(const ScipApi *api);

// The start both engines share. Refuses quadratic coefficients neither
// takes (check_quadratic_coefs), loads the library (into `api`, its error
// lines routed as above) and fills the run from the call: the models,
// thread and clock, the callback, the log, WorkLimit and the effort of
// earlier engines. Returns 0, or the model's error when SCIP cannot be
// loaded.
int start_scip_run(Run &r, const EngineCall &call, const ScipApi *&api);

// The error of a failed SCIP call (return code rc), in the model's terms
// with the right code; the call is named in the log only.
int scip_call_failed(Model *m, const char *call, int rc);

}  // namespace qlx
