// Whole-array attribute access of the matrix handles MVar, MConstr and
// MQConstr: the six members __dir__, __getattr__, __setattr__, getAttr,
// setAttr and prefetchAttr, shared by the three classes and parameterised by
// one table row per class, plus the helpers that the matrix constraint
// classes use for their own members (the element array, the raw index
// fields in C order, the live model).
//
// A read or write makes exactly one typed list call of the library for all
// elements: the int32 positions and the values are gathered in C++ buffers
// in C order (whatever the memory layout of the element array), and a read
// builds its result array straight from the library's buffer. The positions
// of large arrays are kept between accesses while they cannot have changed
// (see raw_indices in matrix_attr.cpp). Elements of another model than the
// handle's are refused (QuelixError 20001), as Model.getAttr refuses them.
#pragma once
#include <Python.h>

#include <memory>
#include <vector>

#include "divozovuz100.h"
#include "handles/handle_common.h"
#include "runtime/np.h"
#include "runtime/decl.h"
#include "runtime/ref.h"

namespace rz {

enum class MatrixKind : int { MVar, MConstr, MQConstr };

// Constants of one matrix handle class.
struct MatrixInfo {
  MatrixKind kind;
  const char *class_name;      // the class's name and _typename
  const char *array_field;     // the instance field that holds the elements
  HandleKind element;          // the element class: object type and index field
  // Opening of the AttributeError that getAttr and setAttr raise for an
  // attribute of another object type (followed by the name and "'").
  const char *objtype_error;
  // The QuelixError text of getAttr and setAttr when the elements are not
  // all of the handle's model.
  const char *not_in_model;
};

inline constexpr MatrixInfo kMatrixInfos[] = {
    {MatrixKind::MVar, "MVar", "_vararr", HandleKind::Var,
     "'razidezu.Var' object has no attribute '", "Variable not in model"},
    {MatrixKind::MConstr, "MConstr", "_constrarr", HandleKind::Constr,
     "'razidezu.Constr' object has no attribute '", "Constraint not in model"},
    {MatrixKind::MQConstr, "MQConstr", "_qconstrarr", HandleKind::QConstr,
     "'razidezu.MQConstr' object has no attribute '", "Constraint not in model"},
};

constexpr const MatrixInfo &matrix_info(MatrixKind kind) {
  return kMatrixInfos[static_cast<int>(kind)];
}

// The interned name of the handle's array field (`_vararr`, ...), borrowed.
PyObject *matrix_array_key(const MatrixInfo &info);

// The handle's element array (its array field) as an ndarray. A missing
// field is the AttributeError of the ordinary look-up.
Ref matrix_array(PyObject *self, const MatrixInfo &info);

// The same elements as an object ndarray in C order (the array itself when
// it is one already), for walking by pointer.
Ref c_order_objects(PyObject *arr);

// The raw index field (`_colno`, `_rowno`, `_qconstrno`) of every element of
// an array, in C order, as stored: -1, -2 and -3 - n pass unchanged. An
// element without the field raises the host's AttributeError. For a large
// array of the module's own handles the result is kept and given again
// while no index field has been rewritten and the array holds the same
// handles.
using Positions = std::shared_ptr<const std::vector<int>>;
Positions raw_indices(PyObject *arr, PyObject *key);
// Keeps `indices` as what raw_indices gives for `arr` (a new C-ordered
// object ndarray), for a builder that has just filled it with new handles of
// the module's own classes, all of one model, and so knows their index
// fields without reading them. Small arrays are not kept.
void remember_positions(PyObject *arr, PyObject *key, std::vector<int> indices);
// The same for a builder of the model whose library handle is `cmodel`:
// an element whose `_cmodel` is not `cmodel` is refused with
// QuelixError(QLX.ERROR_NOT_IN_MODEL, `not_in_model`), since the library
// would take its position for that of another element of this model.
Positions raw_indices_in_model(PyObject *arr, PyObject *key, PyObject *cmodel,
                               const char *not_in_model);
// The positions kept for `arr` (see raw_indices) when its elements are all
// of the model whose library handle is `cmodel`, without a look at the
// elements themselves; null when none are kept or they are of another model.
Positions kept_indices_in_model(PyObject *arr, PyObject *key, PyObject *cmodel);

// A new int32 array of the raw index fields, laid out as `order` says
// (NPY_KEEPORDER: like `arr`, so that a Fortran-ordered array gives a
// Fortran-ordered result) and filled in C order. Made from raw_indices, so
// it shares its kept positions.
Ref index_array(PyObject *arr, PyObject *key, NPY_ORDER order = NPY_KEEPORDER);

// The `_cmodel` of a handle whose model may be used: null when the handle
// has no element, or when its model is gone (its `_cmodel` is None or its
// first element was detached by Model.dispose). Makes no library call.
Ref live_cmodel(PyObject *self, PyObject *arr);

// --- the six members (bound arguments, self first) ---------------------------

PyObject *matrix_dir(PyObject *const *a, const MatrixInfo &info);
PyObject *matrix_getattr_hook(PyObject *const *a);  // __getattr__(self, name)
PyObject *matrix_getAttr(PyObject *const *a, const MatrixInfo &info);
PyObject *matrix_setAttr(PyObject *const *a, const MatrixInfo &info);
PyObject *matrix_prefetchAttr(PyObject *const *a, const MatrixInfo &info);
// __setattr__(self, name, value) is that of the element handles
// (handle_setattr_hook): "_" names go to the instance dictionary, any other
// name to setAttr.

// A member of one class: `F` given the class's row of kMatrixInfos, so that
// every class has its own function.
using KindImpl = PyObject *(*)(PyObject *const *, const MatrixInfo &);
template <KindImpl F, MatrixKind K>
PyObject *for_kind(PyObject *const *a) {
  return F(a, matrix_info(K));
}

}  // namespace rz
