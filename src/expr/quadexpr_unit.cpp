// A second import of `math`, which binds the same module object again: the
// only statement that the QuadExpr step of the import runs. The QuadExpr
// type is readied by the set-up.
#include "runtime/module.h"
#include "services/units.h"

namespace rz {

void unit_quadexpr() { import_module("math"); }

}  // namespace rz
