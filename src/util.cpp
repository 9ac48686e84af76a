// Unit `util`: eight module-level functions shared by several
// subsystems. The scalar test belongs to subsystem 2, the objective
// conversion to subsystem 10, the element-index functions to subsystem 8 and
// the shape functions to subsystem 13. None carries a doc string.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

constexpr FunctionDecl kUtilFunctions[] = {
    {"__isscalar", "(value)"},
    {"__simpleexpr", "(arg)"},
    {"_axis_to_axeslist", "(axis, ndim)"},
    {"_matmul_shape", "(shape_left, shape_right, do_raise=False)"},
    {"_broadcast_shapes", "(*args)"},
    {"_extract_varlike_cindex", "(source, model=None)"},
    {"_extract_constrlike_cindex", "(source, model=None)"},
    {"_all_refs_match", "(left, right)"},
};

}  // namespace

void unit_util() {
  for (const FunctionDecl &f : kUtilFunctions) define_function(f);
}

}  // namespace rz
