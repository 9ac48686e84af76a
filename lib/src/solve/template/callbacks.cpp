// The template solver's callbacks turned into the run's: its message lines
// into the run's log. A real engine's callbacks also turn the solver's
// progress into Work, user callbacks and stops (run/run.h, work.h); none
// may let an exception unwind through the solver.
#include <cxxabi.h>

#include "solve/template/run.h"

namespace qlx::tmpl {

void on_message(const char *line, void *data) {
  Run &r = static_cast<TemplateRun *>(data)->r;
  if (!r.route_log) return;
  try {
    route_log(r, line);
  } catch (abi::__forced_unwind &) {
    throw;
  } catch (...) {
    r.user_stop = true;
  }
}

}  // namespace qlx::tmpl
