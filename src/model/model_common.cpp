// Helpers that several Model units share (declared in model_impl.h): the
// model's fields and registries, positions and ownership of element handles,
// and the one-byte codes the library takes for senses and types.
#include <cstdint>

#include "model/model_impl.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "runtime/slot_fields.h"

namespace rz {

// --- the model's fields --------------------------------------------------------------------

PyObject *model_cmodel(PyObject *self) {
  PyObject *c = field(self, key_cmodel());
  return c ? c : Py_None;
}

int model_updatemode_cached(PyObject *self) {
  PyObject *cached = field(self, RZ_STR("_Model__updatemode"));
  if (cached && PyLong_CheckExact(cached)) {
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(cached, &overflow);
    if (!overflow && v != -1) return v == 1 ? 1 : 0;
    PyErr_Clear();
  }
  return -1;
}

bool model_updatemode_is_one(PyObject *self) {
  // The cached value of this update period, when there is one.
  int cached = model_updatemode_cached(self);
  if (cached >= 0) return cached == 1;
  PyObject *args[1] = {self};
  Ref mode = Ref::check(Model___getupdatemode(args));
  if (PyLong_CheckExact(mode.get())) {
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(mode.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw_pyerr();
    return !overflow && v == 1;
  }
  Ref one = Ref::check(PyLong_FromLong(1));
  return equals(mode.get(), one.get());
}

PyObject *model_live_registry(PyObject *self, HandleKind kind) {
  PyObject *reg = model_registry(self, kind);
  if (!PyList_Check(reg)) raise_quelix(0, "Model has already been freed");
  return reg;
}

PyObject *registry_item(PyObject *self, HandleKind kind, int pos) {
  PyObject *reg = model_live_registry(self, kind);
  if (pos < 0 || pos >= PyList_GET_SIZE(reg)) raise(PyExc_IndexError, "list index out of range");
  return PyList_GET_ITEM(reg, pos);
}

// --- positions of element handles --------------------------------------------------------

long long model_handle_position(PyObject *h) {
  Ref p = handle_position(h);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(p.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw_pyerr();
  return overflow ? INT64_MIN : v;
}

bool model_owns_handle(PyObject *mine, PyObject *h, bool exact) {
  Ref theirs = exact ? handle_cmodel(h) : Ref::check(PyObject_GetAttr(h, key_cmodel()));
  return theirs.get() == mine || equals(theirs.get(), mine);
}

namespace {
unsigned long long g_slow_positions = 0;
}  // namespace

unsigned long long model_slow_positions() { return g_slow_positions; }

int model_var_position(PyObject *mine, PyObject *var) {
  HandleKind kind;
  bool exact = exact_handle(var, &kind) && kind == HandleKind::Var;
  // The usual term: a variable of this model whose two fields sit in its
  // own storage, read there once each.
  if (exact) {
    if (const SlotLayout *layout = slot_layout(var)) {
      PyObject *cm = slot_fields_get(var, layout, key_cmodel());
      PyObject *ix = cm == mine ? slot_fields_get(var, layout, key_colno()) : nullptr;
      if (ix && PyLong_CheckExact(ix)) {
        int overflow = 0;
        long long raw = PyLong_AsLongLongAndOverflow(ix, &overflow);
        if (!overflow && raw >= -2 && raw <= INT32_MAX) {
          if (raw < 0) raise_not_in_model("Variable not in model");
          return static_cast<int>(raw);
        }
      }
    }
  }
  ++g_slow_positions;
  long long pos, raw;
  if (exact && raw_index(var, key_colno(), &raw))
    pos = raw >= -2 ? raw : -raw - 3;
  else
    pos = model_handle_position(var);
  if (!model_owns_handle(mine, var, exact) || pos < 0) raise_not_in_model("Variable not in model");
  if (pos > INT32_MAX) raise(PyExc_OverflowError, "position out of the library's range");
  return static_cast<int>(pos);
}

// --- one-byte codes ------------------------------------------------------------------------

long model_char_code(PyObject *item) {
  if (PyUnicode_Check(item)) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(item);
    if (n != 1)
      raisef(PyExc_ValueError,
             "only single character unicode strings can be converted to Py_UCS4, got length %zd", n);
    return (long)PyUnicode_READ_CHAR(item, 0);
  }
  if (PyBytes_Check(item) || PyByteArray_Check(item)) {
    Py_ssize_t n = PyBytes_Check(item) ? PyBytes_GET_SIZE(item) : PyByteArray_GET_SIZE(item);
    if (n != 1) raisef(PyExc_TypeError, "ord() expected a character, but string of length %zd found", n);
    const char *s = PyBytes_Check(item) ? PyBytes_AS_STRING(item) : PyByteArray_AS_STRING(item);
    return (unsigned char)s[0];
  }
  raisef(PyExc_TypeError, "ord() expected string of length 1, but %.200s found", Py_TYPE(item)->tp_name);
}

// The library takes a sense or type as one byte. A character above 255 is
// refused rather than cut to its low byte, which could turn it into another,
// valid code (U+013C would become '<').
char code_byte(long code) {
  if (code > 255) {
    Ref msg = Ref::check(PyUnicode_FromFormat("Invalid sense or type character '%c' (code %ld)",
                                              (int)code, code));
    raise_invalid_argument(msg.get());
  }
  return (char)code;
}

char model_first_char(PyObject *obj) {
  if (PyUnicode_Check(obj) && PyUnicode_GET_LENGTH(obj) >= 1)
    return code_byte((long)PyUnicode_READ_CHAR(obj, 0));
  Ref zero = Ref::check(PyLong_FromLong(0));
  Ref item = Ref::check(PyObject_GetItem(obj, zero.get()));
  return code_byte(model_char_code(item.get()));
}

}  // namespace rz
