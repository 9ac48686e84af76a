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

namespace rz {

PyObject *mconstr_init(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_repr(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_getitem(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_item(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_idxarr(PyObject *const *a, const MatrixInfo &info);
// _numrows() / _numqconstrs(): the library's count as of its last update,
// None without a live model.
PyObject *mconstr_count(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_tolist(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_fromlist(PyObject *const *a, const MatrixInfo &info);  // (cls, list)
// The properties.
PyObject *mconstr_shape(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_size(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_ndim(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_typename(PyObject *const *a, const MatrixInfo &info);
PyObject *mconstr_typeenum(PyObject *const *a, const MatrixInfo &info);

}  // namespace rz
