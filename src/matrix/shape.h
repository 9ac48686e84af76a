// The shape questions that the matrix classes share: which axes a reduction
// keeps, the shape of a matrix product, the shape of a broadcast, and
// whether two object arrays hold the same objects. The module-level
// functions of the same names wrap these; C++ callers use them directly.
#pragma once
#include <Python.h>

#include <vector>

#include "runtime/ref.h"

namespace rz {

// _axis_to_axeslist(axis, ndim): one entry per axis of an operand of `ndim`
// axes, -1 for an axis summed away, else the axis's place among the kept
// ones. Axes are marked by the host's list indexing, so an axis out of range
// raises IndexError and one that cannot index a list TypeError.
std::vector<int> axis_to_axeslist(PyObject *axis, PyObject *ndim);
// The same as the host list that the module-level function returns.
Ref axis_to_axeslist_obj(PyObject *axis, PyObject *ndim);

// The axes of a sum over `axis` of an operand of `ndim` axes, as
// axis_to_axeslist gives them; an axis outside the operand raises
// QuelixError with code -1 and a text naming the axis (shape.cpp), other
// errors pass through.
std::vector<int> reduction_axes(PyObject *axis, int ndim);

// _matmul_shape: the shape of left @ right, or null (no error set) when they
// do not fit and `do_raise` is false; ValueError when they do not fit and it
// is true.
Ref matmul_shape(PyObject *left, PyObject *right, bool do_raise);

// _broadcast_shapes(*shapes): the broadcast shape as a tuple. Shapes that do
// not broadcast (or are not shapes) fail with NumPy's own error.
Ref broadcast_shapes(PyObject *const *shapes, Py_ssize_t count);

// _all_refs_match(left, right): equal shapes and the same object at every
// position.
bool all_refs_match(PyObject *left, PyObject *right);

// The implementations of the module-level functions (bound arguments).
PyObject *shape_axis_to_axeslist(PyObject *const *a);  // (axis, ndim)
PyObject *shape_matmul_shape(PyObject *const *a);      // (shape_left, shape_right, do_raise=False)
PyObject *shape_broadcast_shapes(PyObject *const *a);  // (*args)
PyObject *shape_all_refs_match(PyObject *const *a);    // (left, right)

}  // namespace rz
