// The members that MConstr and MQConstr share: the two classes are one
// class written for two element kinds (Constr and QConstr), told apart by
// their row of kMatrixInfos. Each member takes its bound arguments (self or
// cls first); the templates give every class its own functions.
//
// A matrix constraint keeps two fields in its instance dictionary: its
// element array (`_constrarr`, `_qconstrarr`), the very array its maker
// passed (indexing gives NumPy's views of it), and `_cmodel`, that of its
// first element in C order (None when it has no element).
#pragma once
#include <Python.h>

#include "matrix/matrix_attr.h"
#include "runtime/module.h"

namespace rz {

PyObject *mconstr_init(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_repr(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_getitem(PyObject *const *a, const MatrixInfo &info);
// A method of the element array: item(), tolist().
PyObject *mconstr_array_call(PyObject *const *a, const MatrixInfo &info, PyObject *method);
PyObject *mconstr_idxarr(PyObject *const *a, const MatrixInfo &info);
// _numrows() / _numqconstrs(): the library's count as of its last update,
// None without a live model.
PyObject *mconstr_count(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_fromlist(PyObject *const *a, const MatrixInfo &info);
// A property of the element array: shape, size, ndim.
PyObject *mconstr_array_attr(PyObject *const *a, const MatrixInfo &info, PyObject *name);

template <MatrixKind K>
PyObject *mconstr_init_of(PyObject *const *a) {
  return mconstr_init(a, matrix_info(K));
}
template <MatrixKind K>
PyObject *mconstr_repr_of(PyObject *const *a) {
  return mconstr_repr(a, matrix_info(K));
}
template <MatrixKind K>
PyObject *mconstr_getitem_of(PyObject *const *a) {
  return mconstr_getitem(a, matrix_info(K));
}
template <MatrixKind K>
PyObject *mconstr_item_of(PyObject *const *a) {
  return mconstr_array_call(a, matrix_info(K), RZ_STR("item"));
}
template <MatrixKind K>
PyObject *mconstr_tolist_of(PyObject *const *a) {
  return mconstr_array_call(a, matrix_info(K), RZ_STR("tolist"));
}
template <MatrixKind K>
PyObject *mconstr_idxarr_of(PyObject *const *a) {
  return mconstr_idxarr(a, matrix_info(K));
}
template <MatrixKind K>
PyObject *mconstr_count_of(PyObject *const *a) {
  return mconstr_count(a, matrix_info(K));
}
template <MatrixKind K>
PyObject *mconstr_fromlist_of(PyObject *const *a) {
  return mconstr_fromlist(a, matrix_info(K));
}
template <MatrixKind K>
PyObject *mconstr_shape_of(PyObject *const *a) {
  return mconstr_array_attr(a, matrix_info(K), RZ_STR("shape"));
}
template <MatrixKind K>
PyObject *mconstr_size_of(PyObject *const *a) {
  return mconstr_array_attr(a, matrix_info(K), RZ_STR("size"));
}
template <MatrixKind K>
PyObject *mconstr_ndim_of(PyObject *const *a) {
  return mconstr_array_attr(a, matrix_info(K), RZ_STR("ndim"));
}
template <MatrixKind K>
PyObject *mconstr_typename_of(PyObject *const *) {
  return PyUnicode_FromString(matrix_info(K).class_name);
}
template <MatrixKind K>
PyObject *mconstr_typeenum_of(PyObject *const *) {
  return PyLong_FromLong(object_type(matrix_info(K).element));
}

}  // namespace rz
