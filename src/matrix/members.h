// Small helpers the member tables of the matrix expression classes share:
// members that run a C++ function on their bound arguments, and the
// argument and array casts those functions use.
#pragma once
#include <Python.h>

#include "runtime/np.h"
#include "runtime/ref.h"

namespace rz {

inline PyArrayObject *pa(const Ref &r) { return (PyArrayObject *)r.get(); }
// An optional argument: null for None.
inline PyObject *arg_or_null(PyObject *o) { return o == Py_None ? nullptr : o; }

// A member that runs `F` on its bound arguments (NumPy loaded) and returns
// its result, or None for the ones that return nothing.
template <Ref (*F)(PyObject *)>
PyObject *returns1(PyObject *const *a) {
  ensure_numpy();
  return F(a[0]).release();
}
template <void (*F)(PyObject *)>
PyObject *returns_none(PyObject *const *a) {
  ensure_numpy();
  F(a[0]);
  return none();
}
template <void (*F)(PyObject *, PyObject *, PyObject *)>
PyObject *returns_none3(PyObject *const *a) {
  ensure_numpy();
  F(a[0], a[1], a[2]);
  return none();
}

}  // namespace rz
