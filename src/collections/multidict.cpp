// The module-level function `multidict`, which splits one dictionary of
// value lists into its key list and one tupledict per value position.
#include <algorithm>

#include "collections/collections.h"
#include "docs/collections.h"
#include "runtime/errors.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {

namespace {

// multidict(data): [keys, column 0, column 1, ...], one tupledict per value
// position (as many as the shortest value has items), or [keys, d] when the
// values cannot be taken apart.
PyObject *multidict_impl(PyObject *const *a) {
  Ref d = Ref::check(PyObject_CallOneArg(g_tupledict_class, a[0]));
  Ref keys = tupledict_keys(d.get());
  Ref result = Ref::check(PyList_New(0));
  check(PyList_Append(result.get(), keys.get()));
  try {
    Ref values = tupledict_values(d.get());
    Ref args = Ref::check(PyList_AsTuple(values.get()));
    PyObject *zip = kept_builtin("zip");
    if (!zip) raise(PyExc_NameError, "name 'zip' is not defined");
    Ref cols = Ref::check(PyObject_Call(zip, args.get(), nullptr));
    Ref keyseq = Ref::check(PySequence_Tuple(keys.get()));
    Ref made = Ref::check(PyList_New(0));
    while (PyObject *c = PyIter_Next(cols.get())) {
      Ref col(c);
      Ref column = Ref::check(PyObject_CallNoArgs(g_tupledict_class));
      Py_ssize_t n = std::min(PyTuple_GET_SIZE(col.get()), PyTuple_GET_SIZE(keyseq.get()));
      for (Py_ssize_t i = 0; i < n; ++i) {
        check(PyDict_SetItem(column.get(), PyTuple_GET_ITEM(keyseq.get(), i),
                             PyTuple_GET_ITEM(col.get(), i)));
      }
      check(PyList_Append(made.get(), column.get()));
    }
    if (PyErr_Occurred()) throw_pyerr();
    check(PyList_SetSlice(result.get(), 1, 1, made.get()));
  } catch (PyErrSet &) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw;
    PyErr_Clear();
    check(PyList_Append(result.get(), d.get()));
  }
  return result.release();
}

constexpr FunctionDecl kMultidict{"multidict", "(data)", multidict_impl, docs::kModule_multidict};

}  // namespace

void unit_multidict() { define_function(kMultidict); }

}  // namespace rz
