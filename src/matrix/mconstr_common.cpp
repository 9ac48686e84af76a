// The shared members of MConstr and MQConstr; see mconstr_common.h.
#include "matrix/mconstr_common.h"
#include "matrix/row_block.h"

#include <algorithm>
#include <vector>

#include "runtime/deferred.h"
#include "runtime/np.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"

namespace rz {
namespace {

// The library attribute that counts the elements of the class's kind.
const char *count_attribute(const MatrixInfo &info) {
  return info.element == HandleKind::QConstr ? "NumQConstrs" : "NumConstrs";
}

// The count as of the library's last update; 0 when the query fails (its
// result is not examined). `cmodel` is a live model's capsule.
int library_count(PyObject *cmodel, const MatrixInfo &info) {
  int n = 0;
  QLXgetintattr(model_in(cmodel), count_attribute(info), &n);
  return n;
}

}  // namespace

PyObject *mconstr_init(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0], *arr = a[1];
  ensure_numpy();
  if (assertions_enabled() && !PyArray_Check(arr)) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  // Read as the ordinary attributes they are, so that a value that is no
  // array fails with the host's AttributeError when assertions are off.
  Ref size = getattr(arr, RZ_STR("size"));
  Ref zero = integer(0);
  Ref cmodel = Ref::borrow(Py_None);
  if (compare(size.get(), zero.get(), Py_GT)) {
    Ref flat = getattr(arr, RZ_STR("flat"));
    Ref first = Ref::check(PyObject_GetItem(flat.get(), zero.get()));
    cmodel = getattr(first.get(), key_cmodel());
  }
  set_field(self, key_cmodel(), cmodel.get());
  set_field(self, matrix_array_key(info), arr);
  return none();
}

PyObject *mconstr_repr(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0];
  Ref arr = matrix_array(self, info);
  Ref shape = getattr(arr.get(), RZ_STR("shape"));
  Ref head = Ref::check(PyUnicode_FromFormat("<%s %S", info.class_name, shape.get()));
  // Marks only for a live model: a disposed model's matrix constraint
  // prints as one without a model.
  if (Ref cmodel = live_cmodel(self, arr.get())) {
    int count = library_count(cmodel.get(), info);
    Positions positions = raw_indices(arr.get(), handle_info(info.element).index_key());
    const std::vector<int> &ind = *positions;
    bool pending = std::any_of(ind.begin(), ind.end(), [](int i) { return i == -1; }) ||
                   std::any_of(ind.begin(), ind.end(), [count](int i) { return i >= count; });
    bool removed = std::any_of(ind.begin(), ind.end(), [](int i) { return i <= -2; });
    if (pending) head = concat(head.get(), text(" *awaiting model update*").get());
    if (removed) head = concat(head.get(), text(" (some removed)").get());
  }
  return concat(head.get(), text(">").get()).release();
}

PyObject *mconstr_getitem(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0], *obj = a[1];
  Ref arr = matrix_array(self, info);
  Ref sub = Ref::check(PyObject_GetItem(arr.get(), obj));
  if (is_instance_of(sub.get(), handle_info(info.element).class_name)) {
    // One element: a 0-dimensional object array made here, so that NumPy
    // never probes the handle for its array interfaces (each probe would go
    // through the handle's attribute hook to the library).
    Ref wrapped = Ref::check(PyArray_SimpleNew(0, nullptr, NPY_OBJECT));
    auto *items = static_cast<PyObject **>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(wrapped.get())));
    Py_XSETREF(items[0], sub.release());
    sub = wrapped;
  }
  Ref cls = global(info.class_name);
  return PyObject_CallOneArg(cls.get(), sub.get());
}

namespace {

// A method of the element array, called without arguments.
PyObject *array_call(PyObject *self, const MatrixInfo &info, PyObject *method) {
  Ref arr = matrix_array(self, info);
  return PyObject_CallMethodNoArgs(arr.get(), method);
}

PyObject *array_attr(PyObject *self, const MatrixInfo &info, PyObject *name) {
  Ref arr = matrix_array(self, info);
  return PyObject_GetAttr(arr.get(), name);
}

}  // namespace

PyObject *mconstr_item(PyObject *const *a, const MatrixInfo &info) {
  return array_call(a[0], info, RZ_STR("item"));
}

PyObject *mconstr_tolist(PyObject *const *a, const MatrixInfo &info) {
  return array_call(a[0], info, RZ_STR("tolist"));
}

PyObject *mconstr_idxarr(PyObject *const *a, const MatrixInfo &info) {
  Ref arr = matrix_array(a[0], info);
  return index_array(arr.get(), handle_info(info.element).index_key()).release();
}

PyObject *mconstr_count(PyObject *const *a, const MatrixInfo &info) {
  PyObject *self = a[0];
  Ref arr = matrix_array(self, info);
  Ref cmodel = live_cmodel(self, arr.get());
  if (!cmodel) return none();
  return PyLong_FromLong(library_count(cmodel.get(), info));
}

PyObject *mconstr_fromlist(PyObject *const *a, const MatrixInfo &info) {
  PyObject *cls = a[0], *list = a[1];
  ensure_numpy();
  // The element class as the dtype: NumPy takes any class as the object
  // dtype.
  Ref element_class = global(handle_info(info.element).class_name);
  Ref np = Ref::check(PyImport_ImportModule("numpy"));
  Ref array_fn = getattr(np.get(), RZ_STR("array"));
  Ref args = Ref::check(PyTuple_Pack(1, list));
  Ref kwargs = Ref::check(PyDict_New());
  check(PyDict_SetItem(kwargs.get(), RZ_STR("dtype"), element_class.get()));
  Ref arr = Ref::check(PyObject_Call(array_fn.get(), args.get(), kwargs.get()));
  return PyObject_CallOneArg(cls, arr.get());
}

PyObject *mconstr_shape(PyObject *const *a, const MatrixInfo &info) {
  if (PyObject *b = held_row_block(a[0])) return row_block_shape(b).release();
  return array_attr(a[0], info, RZ_STR("shape"));
}

PyObject *mconstr_size(PyObject *const *a, const MatrixInfo &info) {
  if (PyObject *b = held_row_block(a[0])) return PyLong_FromSsize_t(row_block_size(b));
  return array_attr(a[0], info, RZ_STR("size"));
}

PyObject *mconstr_ndim(PyObject *const *a, const MatrixInfo &info) {
  if (PyObject *b = held_row_block(a[0])) return PyLong_FromSsize_t(PyTuple_GET_SIZE(row_block_shape(b).get()));
  return array_attr(a[0], info, RZ_STR("ndim"));
}

PyObject *mconstr_typename(PyObject *const *, const MatrixInfo &info) {
  return PyUnicode_FromString(info.class_name);
}

PyObject *mconstr_typeenum(PyObject *const *, const MatrixInfo &info) {
  return PyLong_FromLong(object_type(info.element));
}

}  // namespace rz
