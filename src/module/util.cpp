// Eight module-level functions that several classes share: the scalar test
// __isscalar, the objective conversion __simpleexpr, the element-index
// functions _extract_varlike_cindex and _extract_constrlike_cindex, and four
// helpers of the matrix classes (axes, shapes, matching references; in
// matrix/shape.cpp). None carries a doc string.
#include "expr/linexpr.h"
#include "matrix/shape.h"
#include "model/model_impl.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

// __isscalar(value): whether float(value) succeeds. Never raises: any
// exception of the conversion is discarded (the shared scalar test).
PyObject *util___isscalar(PyObject *const *a) {
  double value;
  return PyBool_FromLong(to_scalar(a[0], &value));
}

PyObject *util___simpleexpr(PyObject *const *a) { return simple_expr(a[0]).release(); }

constexpr FunctionDecl kUtilFunctions[] = {
    {"__isscalar", "(value)", util___isscalar},
    {"__simpleexpr", "(arg)", util___simpleexpr},
    {"_axis_to_axeslist", "(axis, ndim)", shape_axis_to_axeslist},
    {"_matmul_shape", "(shape_left, shape_right, do_raise=False)", shape_matmul_shape},
    {"_broadcast_shapes", "(*args)", shape_broadcast_shapes},
    {"_extract_varlike_cindex", "(source, model=None)", util__extract_varlike_cindex},
    {"_extract_constrlike_cindex", "(source, model=None)", util__extract_constrlike_cindex},
    {"_all_refs_match", "(left, right)", shape_all_refs_match},
};

}  // namespace

void unit_util() {
  for (const FunctionDecl &f : kUtilFunctions) define_function(f);
}

}  // namespace rz
