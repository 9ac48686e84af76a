// What the two engines inside SCIP's library (SCIP's branch-and-bound and
// Ipopt) share: the start of a run on the library, its error lines, and the
// error of a failed call in the model's terms.
#pragma once

#include <string>

#include "solve/seam/engine_call.h"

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
