// The template solver's callbacks turned into the run's: its message lines
// into the run's log. A real engine's callbacks also turn the solver's
// progress into Work, user callbacks and stops (run/run.h, work.h); none
// may let an exception unwind through the solver.

#include "core/forced_unwind.h"
#include "solve/template/run.h"

namespace qlx::tmpl {

void on_message(const char *line, void *data) {
  Run &r = static_cast<TemplateRun *>(data)->r;
  if (!r.route_log) return;
  try {
    route_log(r, line);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    r.user_stop = true;
  }
}

}  // namespace qlx::tmpl
