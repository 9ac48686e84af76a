// The import of `math`, the only statement that the LinExpr step of the
// import runs: the LinExpr type itself is readied by the set-up before the
// first step runs.
#include "runtime/module.h"
#include "services/units.h"

namespace rz {

void unit_linexpr() { import_module("math"); }

}  // namespace rz
