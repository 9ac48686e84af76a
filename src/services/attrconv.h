// Pieces of the attribute layer (attrconv.cpp) that the module's attribute
// functions (module/attrutil.cpp) and the whole-array attribute access of the
// matrix handles share: the data type codes, the mapping of doubles between
// the library and the host, the value conversions of list writes and the
// error texts.
#pragma once
#include <Python.h>

#include "divozovuz100.h"
#include "runtime/ref.h"

namespace rz {

enum DataType {
  kChar = QLX_ATTRTYPE_CHAR,
  kInt = QLX_ATTRTYPE_INT,
  kDouble = QLX_ATTRTYPE_DOUBLE,
  kString = QLX_ATTRTYPE_STRING,
  kUnsupported = -1,
};

struct AttrInfo {
  int datatype = 0, objtype = 0, settable = 0;
};

// QLX.<name> as a C double, read when called (a script may change it).
double qlx_double(PyObject *name);

// The two thresholds of double reads, QLX.UNDEFINED and QLX.INFINITY, read
// once for a whole list.
struct DoubleLimits {
  double undefined, infinity;
  DoubleLimits(double u, double i) : undefined(u), infinity(i) {}
  DoubleLimits();
  // A double read from the library, as the host sees it: exactly
  // QLX.UNDEFINED stays, at or beyond QLX.INFINITY is the host's infinity.
  double host_value(double v) const {
    if (v != undefined) {
      if (v >= infinity) return Py_HUGE_VAL;
      if (v <= -infinity) return -Py_HUGE_VAL;
    }
    return v;
  }
};

// A char read from the library as a one-character str; bytes are read
// unsigned, so every byte gives a character.
Ref host_char(char c);
// A text read from the library as a str (NULL gives "").
Ref host_text(const char *s);

// The double written for a host value: the host's infinities become
// +-QLX.INFINITY; anything else goes through the host's float conversion.
double library_double(PyObject *value);
// One char of a list write: a one-character ASCII str, or one byte.
char list_char(PyObject *value);

// AttributeError "'razidezu.<type_name>' object has no attribute '<name>'".
[[noreturn]] void raise_no_attribute_of(PyObject *type_name, PyObject *attrname);
// AttributeError "Attribute '<attrname>' <tail>".
[[noreturn]] void raise_attribute_message(PyObject *attrname, const char *tail);
// The library's last error text for the model or environment that `obj`
// carries, "" when it carries neither.
Ref error_text(PyObject *obj);
// A failed library write or prefetch made for `obj`: AttributeError with the
// library's text.
[[noreturn]] void raise_library_failure(PyObject *obj);

}  // namespace rz
