// The value conversions and error texts of attribute access, declared in
// attrconv.h: doubles between the library and the host (QLX.INFINITY and
// QLX.UNDEFINED, read when used), characters and texts read from the
// library, the values of list writes, and the AttributeError texts. The
// module's attribute functions (module/attrutil.cpp) and the matrix handles'
// whole-array access (matrix/matrix_attr.cpp) share them.
#include "services/attrconv.h"

#include "divozovuz100.h"
#include "services/extern.h"
#include "runtime/errors.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "runtime/slot_fields.h"

namespace rz {

double qlx_double(PyObject *name) { return as_double(qlx_const(name).get()); }

DoubleLimits::DoubleLimits()
    : undefined(qlx_double(RZ_STR("UNDEFINED"))), infinity(qlx_double(RZ_STR("INFINITY"))) {}

Ref host_char(char c) {
  Py_UCS4 code = static_cast<unsigned char>(c);
  return Ref::check(PyUnicode_FromOrdinal(static_cast<int>(code)));
}

Ref host_text(const char *s) {
  if (!s) return text("");
  Ref raw = Ref::check(PyBytes_FromString(s));
  return bytes_to_string(raw.get());
}

void raise_no_attribute_of(PyObject *type_name, PyObject *attrname) {
  Ref message = concat(text("'razidezu.").get(), type_name);
  message = concat(message.get(), text("' object has no attribute '").get());
  message = concat(message.get(), attrname);
  message = concat(message.get(), text("'").get());
  PyErr_SetObject(PyExc_AttributeError, message.get());
  throw_pyerr();
}

void raise_attribute_message(PyObject *attrname, const char *tail) {
  Ref message = concat(text("Attribute '").get(), attrname);
  message = concat(message.get(), text(tail).get());
  raise_attribute_error(message.get());
}

namespace {

// The library's last error text for the model or environment that `obj`
// carries, "" when it carries neither. The members are looked for in the
// instance and its class only, never through a __getattr__ fallback (which,
// on some classes, itself asks for error texts).
Ref member_if_present(PyObject *obj, PyObject *name) {
  if (PyObject *v = field(obj, name)) return Ref::borrow(v);
  if (!type_lookup(Py_TYPE(obj), name)) return Ref();
  Ref v(generic_getattr(obj, name));
  if (!v) PyErr_Clear();
  return v;
}

}  // namespace

Ref error_text(PyObject *obj) {
  if (Ref cmodel = member_if_present(obj, RZ_STR("_cmodel")))
    return library_text(QLXgetmerrormsg(unwrap<QLXmodel>(cmodel.get())));
  if (Ref cenv = member_if_present(obj, RZ_STR("_cenv")))
    return library_text(QLXgeterrormsg(unwrap<QLXenv>(cenv.get())));
  return text("");
}

[[noreturn]] void raise_library_failure(PyObject *obj) {
  raise_attribute_error(error_text(obj).get());
}

// The double written for a host value: the host's infinities become
// +-QLX.INFINITY; anything else goes through the host's float conversion
// (which refuses a text with TypeError).
double library_double(PyObject *value) {
  if (PyFloat_CheckExact(value)) {
    double d = PyFloat_AS_DOUBLE(value);
    if (d == Py_HUGE_VAL) return qlx_double(RZ_STR("INFINITY"));
    if (d == -Py_HUGE_VAL) return -qlx_double(RZ_STR("INFINITY"));
    return d;
  }
  Ref inf = Ref::check(PyFloat_FromDouble(Py_HUGE_VAL));
  if (equals(value, inf.get())) return qlx_double(RZ_STR("INFINITY"));
  Ref minus_inf = Ref::check(PyFloat_FromDouble(-Py_HUGE_VAL));
  if (equals(value, minus_inf.get())) return -qlx_double(RZ_STR("INFINITY"));
  double d = PyFloat_AsDouble(value);
  if (d == -1.0 && PyErr_Occurred()) throw_pyerr();
  return d;
}

// One char of a list write: a one-character ASCII str, or one byte. A str
// of another length is refused as the host's ord() refuses it (TypeError),
// as the matrix handles' and the model's list writers document.
char list_char(PyObject *value) {
  if (PyUnicode_Check(value)) {
    Py_ssize_t len = PyUnicode_GET_LENGTH(value);
    if (len != 1)
      raisef(PyExc_TypeError, "ord() expected a character, but string of length %zd found", len);
    Py_UCS4 code = PyUnicode_READ_CHAR(value, 0);
    if (code > 127)
      raisef(PyExc_ValueError, "character %R is not an ASCII character", value);
    return static_cast<char>(code);
  }
  if (PyBytes_Check(value) || PyByteArray_Check(value)) {
    Py_ssize_t len = PyBytes_Check(value) ? PyBytes_GET_SIZE(value) : PyByteArray_GET_SIZE(value);
    if (len != 1)
      raisef(PyExc_TypeError, "expected a single byte, got %.100s of length %zd",
             Py_TYPE(value)->tp_name, len);
    return PyBytes_Check(value) ? PyBytes_AS_STRING(value)[0] : PyByteArray_AS_STRING(value)[0];
  }
  raisef(PyExc_TypeError, "expected a single character, got %.100s", Py_TYPE(value)->tp_name);
}

}  // namespace rz
