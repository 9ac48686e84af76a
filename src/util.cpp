// Unit `util`: eight module-level functions shared by several
// subsystems. The scalar test belongs to subsystem 2, the objective
// conversion to subsystem 10, the element-index functions to subsystem 8 and
// the shape functions to subsystem 13. None carries a doc string.
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// __isscalar(value): whether float(value) succeeds. Never raises: any
// exception of the conversion is discarded. An exact float is accepted
// without a call, an exact int (or bool) without making an object.
PyObject *util___isscalar(PyObject *const *a) {
  PyObject *value = a[0];
  if (PyFloat_CheckExact(value)) Py_RETURN_TRUE;
  if (PyLong_CheckExact(value) || PyBool_Check(value)) {
    double d = PyLong_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      Py_RETURN_FALSE;
    }
    Py_RETURN_TRUE;
  }
  PyObject *converted = PyNumber_Float(value);
  if (!converted) {
    PyErr_Clear();
    Py_RETURN_FALSE;
  }
  Py_DECREF(converted);
  Py_RETURN_TRUE;
}

constexpr FunctionDecl kUtilFunctions[] = {
    {"__isscalar", "(value)", util___isscalar},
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
