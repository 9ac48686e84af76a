// What the two engines inside SCIP's library (SCIP's branch-and-bound and
// Ipopt) share: the start of a run on the library, its error lines, and the
// error of a failed call in the model's terms.
#pragma once

#include <string>

#include "solve/seam/engine_call.h"

namespace qlx {

struct ScipApi;
struct ScipHandle;
struct Run;

// Makes SCIP's error printer, one for the whole process, ours (once): its
// lines go into the log of the run on the printing thread (console.h), to
// stderr only outside a run or during a user callback.
void route_scip_errors(const ScipApi *api);

// Asks the SCIP instance `scip` to stop as soon as it looks (its interrupt
// flag; with `lp`, also the flag of the LP solve under way, which its LP
// solver reads at each iteration), from any thread. SCIP refuses the
// request, with an error line, in the stages where it cannot take it
// (before its problem exists, while its solve is being set up, as it is
// freed); there it is not made, and the answer is false: ask again. A
// request that loses a race with the instance's next stage is refused the
// same way, its line dropped: the requests of a stop print nothing.
bool request_scip_stop(const ScipApi *api, ScipHandle *scip, bool lp = false);

// The start both engines share. Refuses quadratic coefficients neither
// takes (check_quadratic_coefs), loads the library (into `api`, its error
// lines routed as above) and fills the run from the call: the models,
// thread and clock, the callback, the log, WorkLimit and the effort of
// earlier engines. Returns 0, or the model's error when SCIP cannot be
// loaded.
int start_scip_run(Run &r, const EngineCall &call, const ScipApi *&api);

// The error of a failed SCIP call (return code rc), in the model's terms
// with the right code; the call is named in the log only. A failure after
// SCIP or its LP solver said on this thread, since the run began, that an
// allocation failed (scip_message_seen) is out of memory whatever its
// code: the LP solver's failed allocation reaches SCIP as an LP error.
int scip_call_failed(Model *m, const char *call, int rc);

// A line of SCIP's (its message handler's or its error printer's), seen
// on the running thread, whatever the log keeps of it: one that says an
// allocation failed is remembered for scip_call_failed.
void scip_message_seen(const char *msg);

// A failure that a test asks of SCIP's library (test_api.cpp): the next
// call named `call` ("SCIPsolve" or "SCIPsolveNlpiParam") in this process
// returns `rc`, without being made or, with `made`, once it was made and
// succeeded (a failure at the end of a search that found points), after
// `line`, where not empty, went through SCIP's error printer as a line of
// the library's own. Several calls may be asked to fail, each once; a
// null `call` clears them.
void fail_next_scip_call(const char *call, int rc, const char *line, bool made);

// The failure a test asks as std::bad_alloc thrown from inside the call
// (as SCIP's C++ parts throw it), not a code SCIP returns; for SCIPsolve,
// whose adapter catches it.
constexpr int kScipTestThrowsBadAlloc = 2;

// The failure asked of the call named `call` before it is made (`made`
// false) or after it succeeded (true), taken; kScipOkay (1) for none. The
// adapters ask around each call a test may make fail.
int injected_scip_failure(const char *call, bool made);

// Ipopt's options beyond SCIP's parameters for it, in a private file (made
// with mkstemp, removed when this is destroyed) that Ipopt reads each time
// SCIP makes an NLP problem while the parameter "nlpi/ipopt/optfile" names
// it: Ipopt's own solves and the NLPs of SCIP's branch-and-bound (its
// sub-NLP heuristic) alike. MUMPS's fill-reducing ordering AMF, the one
// MUMPS picks itself for small systems, for all: on larger ones (from
// about 10000 rows) MUMPS picks METIS, and the METIS built into the SCIP
// library corrupts the heap there (ten quadratic rows over 10000 columns
// aborted the process, or hung it in malloc, on Ipopt's path; one
// non-convex row of 20000 squares in SCIP's sub-NLP heuristic).
class IpoptOptionsFile {
 public:
  IpoptOptionsFile();
  ~IpoptOptionsFile();
  IpoptOptionsFile(const IpoptOptionsFile &) = delete;
  IpoptOptionsFile &operator=(const IpoptOptionsFile &) = delete;
  // The file's path; empty where none could be made (Ipopt's defaults).
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qlx
