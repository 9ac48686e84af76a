// Our parameters as the template solver's options. A real engine sets its
// solver's options here from the run's parameters (RunParams, read once by
// start_run) and the model environment's, and names the ones it ignores.
#include "solve/template/run.h"

namespace qlx::tmpl {

BoundsOptions solver_options(TemplateRun &tr) {
  const Run &r = tr.r;
  BoundsOptions opt;
  opt.feastol = r.prm.feastol * r.prm.tighten;
  opt.message = on_message;
  opt.data = &tr;
  return opt;
}

}  // namespace qlx::tmpl
