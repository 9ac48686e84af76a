// The import of `os` and the two text conversions through
// which every text crosses the library interface as UTF-8.
#include "services/extern.h"

#include <climits>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {

// Turns host objects into the C values that library calls take, and library bytes back into str.
// Outgoing text passes through string_to_bytes and then c_text; c_text_of joins the two and skips
// the encode call for an exact str. The char pointers handed out belong to a Python object, so
// that object must outlive their use. Integers go through to_c_int, which converts if needed and
// leaves the range test to int_to_c_int. Failures leave as C++ exceptions with the Python error
// set.
Ref string_to_bytes(PyObject *string_in) {
  if (PyBytes_Check(string_in)) return Ref::borrow(string_in);
  return Ref::check(PyObject_CallMethodOneArg(string_in, RZ_STR("encode"), RZ_STR("UTF-8")));
}

Ref bytes_to_string(PyObject *bytes_in) {
  if (PyBytes_Check(bytes_in))
    return Ref::check(PyObject_CallMethodNoArgs(bytes_in, RZ_STR("decode")));
  return Ref::borrow(bytes_in);
}

const char *c_text(PyObject *bytes) {
  char *buffer = nullptr;
  Py_ssize_t size = 0;
  // string_to_bytes does not test what encode returned, and an object's own encode may return
  // anything, so the type is tested here.
  if (!PyBytes_Check(bytes))
    raisef(PyExc_TypeError, "encode() should return bytes, not %.100s", Py_TYPE(bytes)->tp_name);
  check(PyBytes_AsStringAndSize(bytes, &buffer, &size));
  // strlen stops at the first NUL: b"a\0b" has size 3 but strlen 1, so it is refused.
  if (static_cast<Py_ssize_t>(std::strlen(buffer)) != size)
    raise(PyExc_ValueError, "embedded null byte");
  return buffer;
}

const char *c_text_of(PyObject *text, Ref &holder) {
  // Exact str only: a subclass may override encode, and string_to_bytes calls that override.
  if (PyUnicode_CheckExact(text)) {
    // The str keeps its UTF-8 form itself; encoding it gives the same bytes
    // (and the same error for text that UTF-8 cannot encode).
    Py_ssize_t size = 0;
    const char *buffer = PyUnicode_AsUTF8AndSize(text, &size);
    if (!buffer) throw_pyerr();
    if (static_cast<Py_ssize_t>(std::strlen(buffer)) != size)
      raise(PyExc_ValueError, "embedded null byte");
    holder = Ref::borrow(text);
    return buffer;
  }
  // The bytes may be a new object that nothing else refers to; without holder the returned pointer
  // would dangle.
  holder = string_to_bytes(text);
  return c_text(holder.get());
}

int int_to_c_int(PyObject *value) {
  int overflow = 0;
  long v = PyLong_AsLongAndOverflow(value, &overflow);
  // -1 is also a valid value, so only a pending error marks a failure.
  if (v == -1 && PyErr_Occurred()) throw_pyerr();
  // Where long has 64 bits, 2147483648 sets no overflow flag and is caught by the INT_MAX test.
  if (overflow || v < INT_MIN || v > INT_MAX)
    raise(PyExc_OverflowError, "value too large to convert to int");
  return static_cast<int>(v);
}

int to_c_int(PyObject *value) {
  if (PyLong_Check(value)) return int_to_c_int(value);
  PyNumberMethods *nb = Py_TYPE(value)->tp_as_number;
  // PyNumber_Long would also parse text, turning "12" into 12; str has neither slot, so it stops
  // here with TypeError.
  if (!nb || (!nb->nb_int && !nb->nb_index))
    raisef(PyExc_TypeError, "an integer is required (got type %.200s)", Py_TYPE(value)->tp_name);
  Ref converted = Ref::check(PyNumber_Long(value));
  return int_to_c_int(converted.get());
}

namespace {

PyObject *extern___stringtobytes(PyObject *const *a) { return string_to_bytes(a[0]).release(); }

PyObject *extern___bytestostring(PyObject *const *a) { return bytes_to_string(a[0]).release(); }

constexpr FunctionDecl kStringToBytes{"__stringtobytes", "(string_in)", extern___stringtobytes};
constexpr FunctionDecl kBytesToString{"__bytestostring", "(bytes_in)", extern___bytestostring};

}  // namespace

void unit_extern() {
  import_module("os");
  define_function(kStringToBytes);
  define_function(kBytesToString);
}

}  // namespace rz
