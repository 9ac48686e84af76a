// Small helpers over the CPython API that the units share: truth tests and
// comparisons, new texts and numbers, attribute reads and method calls,
// conversions to C numbers and instance fields. Each throws PyErrSet when
// the call it makes fails, so feature code reads as a sequence of steps.
#pragma once
#include <Python.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/compat.h"
#include "runtime/module.h"
#include "runtime/ref.h"

namespace rz {

// --- truth and comparison ---------------------------------------------------------

// bool(o), by the host's truth test.
inline bool truthy(PyObject *o) { return check(PyObject_IsTrue(o)) != 0; }

// `a op b` (Py_EQ, Py_LT, ...) by the host's rich comparison.
inline bool compare(PyObject *a, PyObject *b, int op) {
  return check(PyObject_RichCompareBool(a, b, op)) != 0;
}
inline bool equals(PyObject *a, PyObject *b) { return compare(a, b, Py_EQ); }

// --- new objects ----------------------------------------------------------------------

// A new str from UTF-8 text.
inline Ref text(const char *s) { return Ref::check(PyUnicode_FromString(s)); }
inline Ref text(const std::string &s) {
  return Ref::check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
// A new int.
inline Ref integer(long long v) { return Ref::check(PyLong_FromLongLong(v)); }
// a + b by the host's addition (for texts: their concatenation).
inline Ref concat(PyObject *a, PyObject *b) { return Ref::check(PyNumber_Add(a, b)); }

// --- attributes and calls -----------------------------------------------------------

// getattr(o, name).
inline Ref getattr(PyObject *o, PyObject *name) { return Ref::check(PyObject_GetAttr(o, name)); }
inline Ref getattr(PyObject *o, const char *name) {
  return Ref::check(PyObject_GetAttrString(o, name));
}

// o.name(), o.name(arg), o.name(a1, a2).
inline Ref call_method(PyObject *o, PyObject *name) {
  return Ref::check(PyObject_CallMethodNoArgs(o, name));
}
inline Ref call_method(PyObject *o, PyObject *name, PyObject *arg) {
  return Ref::check(PyObject_CallMethodOneArg(o, name, arg));
}
inline Ref call_method(PyObject *o, PyObject *name, PyObject *a1, PyObject *a2) {
  return Ref::check(PyObject_CallMethodObjArgs(o, name, a1, a2, nullptr));
}
// getattr(o, name)(*args): the attribute is read first, as the host's call
// expression does.
Ref call_attr(PyObject *o, const char *name, std::initializer_list<PyObject *> args);
// <module global name>(*args), the global looked up when called.
Ref call_global(PyObject *name, std::initializer_list<PyObject *> args);

// A direct constant of the module's QLX (QLX.INFINITY, QLX.EQUAL, ...), read
// when used: a script may change it there.
Ref qlx_const(PyObject *name);

// Unpacks the iterable `item` into exactly `n` values, with the host's
// ValueError texts for too few or too many.
std::vector<Ref> unpack_exactly(PyObject *item, int n);

// --- conversions to C numbers -----------------------------------------------------

// float(o) as a C double.
inline double as_double(PyObject *o) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  double d = PyFloat_AsDouble(o);
  if (d == -1.0 && PyErr_Occurred()) throw_pyerr();
  return d;
}
// An integer (its __index__) as a Py_ssize_t; beyond that range the host's
// OverflowError.
inline Py_ssize_t as_size(PyObject *o) {
  Py_ssize_t n = PyNumber_AsSsize_t(o, PyExc_OverflowError);
  if (n == -1 && PyErr_Occurred()) throw_pyerr();
  return n;
}

// --- instance fields -------------------------------------------------------------------

// A field of the instance dictionary (borrowed), None when it is not set (an
// object whose __init__ failed or never ran).
inline PyObject *field_or_none(PyObject *self, PyObject *key) {
  PyObject *v = field(self, key);
  return v ? v : Py_None;
}
// A field that must be present: a missing one gives the host's own
// AttributeError through the ordinary attribute look-up.
inline Ref need_field(PyObject *self, PyObject *key) {
  if (PyObject *v = field(self, key)) return Ref::borrow(v);
  return getattr(self, key);
}
// object.__setattr__(self, key, value): bypasses a class's own __setattr__,
// which on models and handles routes public names to the library.
inline void set_generic(PyObject *self, PyObject *key, PyObject *value) {
  check(PyObject_GenericSetAttr(self, key, value));
}

// Whether an attribute read of `name` is of `field` (its interned key, or a
// str equal to `text`) or of __dict__: the reads that must first make the
// objects a class keeps only in compact form until they are read.
bool reads_field(PyObject *name, PyObject *field, const char *text);

// --- stand-in objects ----------------------------------------------------------------

// A plain type whose instances stand in an instance dictionary for an array
// made when first read: `reduce` (its __reduce__) gives that array to pickling
// and deep copies. Called once per type; `methods` must outlive it.
PyTypeObject *stand_in_type(const char *name, int basicsize, destructor dealloc, PyMethodDef *methods);
// The __reduce__ value of a stand-in: numpy.asarray(arr), which gives the
// array back as it is.
PyObject *reduce_to_array(PyObject *arr);

// --- recursion ---------------------------------------------------------------------------

// Counts one level against the host's recursion limit while it lives, so
// that nesting without end raises RecursionError (its text ending in
// `where`) instead of exhausting the C stack.
class RecursionGuard {
 public:
  explicit RecursionGuard(const char *where) {
    if (Py_EnterRecursiveCall(where)) throw_pyerr();
  }
  ~RecursionGuard() {
    if (may_touch_python()) Py_LeaveRecursiveCall();
  }
  RecursionGuard(const RecursionGuard &) = delete;
  RecursionGuard &operator=(const RecursionGuard &) = delete;
};

// --- the host's builtins ---------------------------------------------------------------

// Whether the interpreter is shutting down: it cannot be entered safely
// then, and objects being finalised should not report failures.
inline bool interpreter_finalizing() { return host_finalizing(); }

// isinstance(o, Iterable), with the module's global Iterable looked up when
// called.
bool is_iterable(PyObject *o);

// print(*args), with the builtin looked up when called so that a replaced
// sys.stdout or print is honoured.
void host_print(std::initializer_list<PyObject *> args);

// --- the context-manager members ------------------------------------------------------
// Env, Model and Batch own a library object, which dispose() frees; these
// are their members close, __enter__ and __exit__ (bound arguments, self
// first).

// close(self): self.dispose().
PyObject *close_by_dispose(PyObject *const *a);
// __enter__(self): self.
PyObject *enter_returns_self(PyObject *const *a);
// __exit__(self, exc_type, exc_value, traceback): self.close(); an exception
// of the block is never suppressed.
PyObject *exit_by_close(PyObject *const *a);

}  // namespace rz
