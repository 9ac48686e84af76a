// Unit `linexpr`: its only statement at import is the
// import of `math`. The LinExpr type is readied by the set-up before the
// first unit runs.
#include "runtime/module.h"
#include "module/units.h"

namespace rz {

void unit_linexpr() { import_module("math"); }

}  // namespace rz
