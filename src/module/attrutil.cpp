// The seven module-private attribute functions on which all
// attribute access of models, element handles and matrix handles rests. They
// are bound under their exact names (two leading underscores, never
// class-private) and carry no doc strings.
//
// Every read and write asks the library for the attribute's information
// first (data type 0 char, 1 int, 2 double, 3 string; object type 0 model,
// 1 variable ... 5 general constraint; settable flag), checks an element
// handle's index state and object type, and converts values: doubles at or
// beyond QLX.INFINITY are the host's infinities (exactly QLX.UNDEFINED stays
// as it is), characters are one-character strings, texts are UTF-8. A
// failing library call surfaces as AttributeError with the library's text,
// except in the list read, which raises QuelixError with the library's code.
#include <climits>
#include <string>
#include <vector>

#include "services/attrconv.h"

#include "divozovuz100.h"
#include "services/extern.h"
#include "expr/linexpr.h"
#include "runtime/deferred.h"
#include "runtime/slot_fields.h"
#include "runtime/errors.h"
#include "runtime/function.h"
#include "runtime/capsules.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "services/units.h"

namespace rz {

namespace {

// `_cmodel` of the object, read from the instance or its class but never
// through a __getattr__ fallback: on a handle made without its constructor
// (as the host's copying makes one) that fallback is an attribute read,
// which would ask for `_cmodel` again without end.
QLXmodel *model_ptr(PyObject *obj) {
  PyObject *name = RZ_STR("_cmodel");
  Ref cmodel;
  if (PyObject *v = field(obj, name)) cmodel = Ref::borrow(v);
  else if (type_lookup(Py_TYPE(obj), name)) cmodel = Ref::check(generic_getattr(obj, name));
  else raisef(PyExc_AttributeError, "'%.100s' object has no attribute '_cmodel'", Py_TYPE(obj)->tp_name);
  return model_in(cmodel.get());
}

Ref host_double(double v, const DoubleLimits &limits) {
  return Ref::check(PyFloat_FromDouble(limits.host_value(v)));
}

[[noreturn]] void raise_no_attribute(PyObject *obj, PyObject *attrname) {
  Ref type_name = getattr(obj, RZ_STR("_typename"));
  raise_no_attribute_of(type_name.get(), attrname);
}

[[noreturn]] void raise_unsupported_type(PyObject *attrname, PyObject *datatype) {
  Ref shown = Ref::check(PyObject_Str(datatype));
  Ref message = concat(text("Unsupported attribute type ").get(), shown.get());
  message = concat(message.get(), text(" of attribute '").get());
  message = concat(message.get(), attrname);
  message = concat(message.get(), text("'").get());
  raise_quelix(-1, message.get());
}

[[noreturn]] void raise_unsupported_type(PyObject *attrname, int datatype) {
  Ref code = Ref::check(PyLong_FromLong(datatype));
  raise_unsupported_type(attrname, code.get());
}

bool equals_int(PyObject *a, long b) {
  Ref bo = Ref::check(PyLong_FromLong(b));
  return equals(a, bo.get());
}

// The data type code given by a caller, compared with the host's equality.
int datatype_code(PyObject *attrtype) {
  for (int k = kChar; k <= kString; ++k)
    if (equals_int(attrtype, k)) return k;
  return kUnsupported;
}

}  // namespace

namespace {

AttrInfo attr_info(PyObject *obj, PyObject *attrname) {
  Ref holder;
  const char *name = c_text_of(attrname, holder);
  AttrInfo info;
  if (QLXgetattrinfo(model_ptr(obj), name, &info.datatype, &info.objtype, &info.settable))
    raise_no_attribute(obj, attrname);
  return info;
}

// The position of an element handle after its index-state and object-type
// checks (in that order), as a C int.
int element_position(PyObject *obj, PyObject *attrname, const AttrInfo &info) {
  Ref cindex = Ref::check(PyObject_CallMethodNoArgs(obj, RZ_STR("__cindex__")));
  Ref minus_one = Ref::check(PyLong_FromLong(-1));
  if (equals(cindex.get(), minus_one.get()) ||
      check(PyObject_RichCompareBool(cindex.get(), minus_one.get(), Py_LT))) {
    bool pending = equals(cindex.get(), minus_one.get());
    Ref type_name = getattr(obj, RZ_STR("_typename"));
    Ref message = concat(type_name.get(), text(pending ? " has not yet been added to the model"
                                                       : " was removed from the model")
                                              .get());
    raise_quelix(0, message.get());
  }
  Ref typeenum = getattr(obj, RZ_STR("_typeenum"));
  if (!equals_int(typeenum.get(), info.objtype)) raise_no_attribute(obj, attrname);
  return to_c_int(cindex.get());
}

PyObject *attrutil___geterrormsg(PyObject *const *a) { return error_text(a[0]).release(); }

PyObject *attrutil___getattrinfo(PyObject *const *a) {
  AttrInfo info = attr_info(a[0], a[1]);
  return Py_BuildValue("(iii)", info.datatype, info.objtype, info.settable);
}

PyObject *attrutil___getattr(PyObject *const *a) {
  PyObject *obj = a[0], *attrname = a[1];
  Ref holder;
  const char *name = c_text_of(attrname, holder);
  AttrInfo info = attr_info(obj, attrname);
  int rc = 0;
  char c = 0;
  int i = 0;
  double d = 0.0;
  char *s = nullptr;
  if (is_instance_of(obj, "Model")) {
    // No object-type check at model level: the library answers the name.
    switch (info.datatype) {
      case kInt: rc = QLXgetintattr(model_ptr(obj), name, &i); break;
      case kDouble: rc = QLXgetdblattr(model_ptr(obj), name, &d); break;
      case kString: rc = QLXgetstrattr(model_ptr(obj), name, &s); break;
      default: raise_unsupported_type(attrname, info.datatype);
    }
  } else {
    int index = element_position(obj, attrname, info);
    switch (info.datatype) {
      case kChar: rc = QLXgetcharattrelement(model_ptr(obj), name, index, &c); break;
      case kInt: rc = QLXgetintattrelement(model_ptr(obj), name, index, &i); break;
      case kDouble: rc = QLXgetdblattrelement(model_ptr(obj), name, index, &d); break;
      case kString: rc = QLXgetstrattrelement(model_ptr(obj), name, index, &s); break;
      default: raise_unsupported_type(attrname, info.datatype);
    }
  }
  if (rc) raise_library_failure(obj);
  switch (info.datatype) {
    case kChar: return host_char(c).release();
    case kInt: return PyLong_FromLong(i);
    case kDouble: return host_double(d, DoubleLimits()).release();
    default: return host_text(s).release();
  }
}

// Item i of a sequence by the host's indexing with the integer i.
Ref item_at(PyObject *seq, Py_ssize_t i) {
  if (PyList_CheckExact(seq) && i < PyList_GET_SIZE(seq))
    return Ref::borrow(PyList_GET_ITEM(seq, i));
  if (PyTuple_CheckExact(seq) && i < PyTuple_GET_SIZE(seq))
    return Ref::borrow(PyTuple_GET_ITEM(seq, i));
  Ref key = Ref::check(PyLong_FromSsize_t(i));
  return Ref::check(PyObject_GetItem(seq, key.get()));
}

int list_length(PyObject *seq) {
  Py_ssize_t n = PyObject_Length(seq);
  if (n < 0) throw_pyerr();
  if (n > INT_MAX) raise(PyExc_OverflowError, "too many elements for one library call");
  return static_cast<int>(n);
}

std::vector<int> positions(PyObject *indlist, int n) {
  std::vector<int> ind(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) ind[k] = to_c_int(item_at(indlist, k).get());
  return ind;
}

PyObject *attrutil___gettypedattrlist(PyObject *const *a) {
  PyObject *obj = a[0], *attrname = a[1], *attrtype = a[2], *inputlist = a[3];
  Ref holder;
  const char *name = c_text_of(attrname, holder);
  int n = list_length(inputlist);
  std::vector<int> ind = positions(inputlist, n);
  int type = datatype_code(attrtype);
  std::vector<char> chars;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<char *> texts;
  int rc = 0;
  switch (type) {
    case kChar:
      chars.assign(n, 0);
      rc = QLXgetcharattrlist(model_ptr(obj), name, n, ind.data(), chars.data());
      break;
    case kInt:
      ints.assign(n, 0);
      rc = QLXgetintattrlist(model_ptr(obj), name, n, ind.data(), ints.data());
      break;
    case kDouble:
      doubles.assign(n, 0.0);
      rc = QLXgetdblattrlist(model_ptr(obj), name, n, ind.data(), doubles.data());
      break;
    case kString:
      texts.assign(n, nullptr);
      rc = QLXgetstrattrlist(model_ptr(obj), name, n, ind.data(), texts.data());
      break;
    default: raise_unsupported_type(attrname, attrtype);
  }
  check_library(rc, obj);
  // Nothing runs between the items that could change the QLX constants, so
  // they are read once for the whole list.
  DoubleLimits limits = type == kDouble ? DoubleLimits() : DoubleLimits(0.0, 0.0);
  Ref result = Ref::check(PyList_New(n));
  for (int k = 0; k < n; ++k) {
    Ref v;
    switch (type) {
      case kChar: v = host_char(chars[k]); break;
      case kInt: v = Ref::check(PyLong_FromLong(ints[k])); break;
      case kDouble: v = host_double(doubles[k], limits); break;
      default: v = host_text(texts[k]); break;
    }
    PyList_SET_ITEM(result.get(), k, v.release());
  }
  return result.release();
}

}  // namespace

namespace {

bool is_scalar(PyObject *value) {
  double ignored;
  return to_scalar(value, &ignored);
}

PyObject *attrutil___setattr(PyObject *const *a) {
  PyObject *obj = a[0], *attrname = a[1], *newval = a[2];
  Ref holder;
  const char *name = c_text_of(attrname, holder);
  AttrInfo info = attr_info(obj, attrname);
  int rc = 0;
  if (is_instance_of(obj, "Model")) {
    // Model.setAttr checks the object type and the settable flag itself.
    switch (info.datatype) {
      case kInt: {
        if (!PyLong_Check(newval)) raise_attribute_message(attrname, "' takes integer value");
        int v = int_to_c_int(newval);
        rc = QLXsetintattr(model_ptr(obj), name, v);
        break;
      }
      case kDouble: {
        if (!is_scalar(newval)) raise_attribute_message(attrname, "' takes double value");
        double v = library_double(newval);
        rc = QLXsetdblattr(model_ptr(obj), name, v);
        break;
      }
      case kString: {
        if (!PyUnicode_Check(newval)) raise_attribute_message(attrname, "' takes string value");
        Ref value_holder;
        const char *v = c_text_of(newval, value_holder);
        rc = QLXsetstrattr(model_ptr(obj), name, v);
        break;
      }
      default: raise_unsupported_type(attrname, info.datatype);
    }
  } else {
    int index = element_position(obj, attrname, info);
    if (info.settable == 0) raise_attribute_message(attrname, "' cannot be set");
    switch (info.datatype) {
      case kChar: {
        if (!PyUnicode_Check(newval)) raise_attribute_message(attrname, "' takes character value");
        if (PyUnicode_GET_LENGTH(newval) == 0) raise(PyExc_IndexError, "string index out of range");
        // Only the first character counts. A character beyond ASCII has no
        // one-byte form the library could hold, so it is refused rather
        // than cut to its low byte.
        Py_UCS4 code = PyUnicode_READ_CHAR(newval, 0);
        if (code > 127) raise_attribute_message(attrname, "' takes character value");
        rc = QLXsetcharattrelement(model_ptr(obj), name, index, static_cast<char>(code));
        break;
      }
      case kInt: {
        if (!PyLong_Check(newval)) raise_attribute_message(attrname, "' takes integer value");
        int v = int_to_c_int(newval);
        rc = QLXsetintattrelement(model_ptr(obj), name, index, v);
        break;
      }
      case kDouble: {
        if (!is_scalar(newval)) raise_attribute_message(attrname, "' takes double value");
        double v = library_double(newval);
        rc = QLXsetdblattrelement(model_ptr(obj), name, index, v);
        break;
      }
      case kString: {
        if (!PyUnicode_Check(newval)) raise_attribute_message(attrname, "' takes string value");
        Ref value_holder;
        const char *v = c_text_of(newval, value_holder);
        rc = QLXsetstrattrelement(model_ptr(obj), name, index, v);
        break;
      }
      default: raise_unsupported_type(attrname, info.datatype);
    }
  }
  if (rc) raise_library_failure(obj);
  return none();
}

}  // namespace

namespace {

PyObject *attrutil___settypedattrlist(PyObject *const *a) {
  PyObject *obj = a[0], *attrname = a[1], *attrtype = a[2], *indlist = a[3], *newval = a[4];
  Ref holder;
  const char *name = c_text_of(attrname, holder);
  int n = list_length(indlist);
  std::vector<int> ind = positions(indlist, n);
  int type = datatype_code(attrtype);
  int rc = 0;
  switch (type) {
    case kChar: {
      std::vector<char> values(n);
      for (int k = 0; k < n; ++k) values[k] = list_char(item_at(newval, k).get());
      rc = QLXsetcharattrlist(model_ptr(obj), name, n, ind.data(), values.data());
      break;
    }
    case kInt: {
      std::vector<int> values(n);
      for (int k = 0; k < n; ++k) values[k] = to_c_int(item_at(newval, k).get());
      rc = QLXsetintattrlist(model_ptr(obj), name, n, ind.data(), values.data());
      break;
    }
    case kDouble: {
      std::vector<double> values(n);
      for (int k = 0; k < n; ++k) values[k] = library_double(item_at(newval, k).get());
      rc = QLXsetdblattrlist(model_ptr(obj), name, n, ind.data(), values.data());
      break;
    }
    case kString: {
      // Every item is converted, also those beyond the n that are written;
      // the bytes objects stay alive in `encoded` until the call returns.
      Ref encoded = Ref::check(PyList_New(0));
      Ref it = Ref::check(PyObject_GetIter(newval));
      while (Ref item = Ref(PyIter_Next(it.get()))) {
        Ref b = string_to_bytes(item.get());
        check(PyList_Append(encoded.get(), b.get()));
      }
      if (PyErr_Occurred()) throw_pyerr();
      if (PyList_GET_SIZE(encoded.get()) < n) raise(PyExc_IndexError, "list index out of range");
      std::vector<char *> values(n);
      for (int k = 0; k < n; ++k)
        values[k] = const_cast<char *>(c_text(PyList_GET_ITEM(encoded.get(), k)));
      rc = QLXsetstrattrlist(model_ptr(obj), name, n, ind.data(), values.data());
      break;
    }
    default: raise_unsupported_type(attrname, attrtype);
  }
  if (rc) raise_library_failure(obj);
  return none();
}

PyObject *attrutil___prefetchattr(PyObject *const *a) {
  PyObject *obj = a[0], *attrname = a[1];
  Ref holder;
  const char *name = c_text_of(attrname, holder);
  AttrInfo info = attr_info(obj, attrname);
  if (!is_instance_of(obj, "Model")) {
    Ref typeenum = getattr(obj, RZ_STR("_typeenum"));
    if (!equals_int(typeenum.get(), info.objtype)) raise_no_attribute(obj, attrname);
  }
  if (QLXprefetchattr(model_ptr(obj), name)) raise_library_failure(obj);
  return none();
}

// In definition order.
constexpr FunctionDecl kAttrFunctions[] = {
    {"__geterrormsg", "(obj)", attrutil___geterrormsg},
    {"__getattrinfo", "(obj, attrname)", attrutil___getattrinfo},
    {"__getattr", "(obj, attrname)", attrutil___getattr},
    {"__gettypedattrlist", "(obj, attrname, attrtype, inputlist)", attrutil___gettypedattrlist},
    {"__setattr", "(obj, attrname, newval)", attrutil___setattr},
    {"__settypedattrlist", "(obj, attrname, attrtype, indlist, newval)",
     attrutil___settypedattrlist},
    {"__prefetchattr", "(obj, attrname)", attrutil___prefetchattr},
};

}  // namespace

void unit_attrutil() {
  for (const FunctionDecl &f : kAttrFunctions) define_function(f);
}

}  // namespace rz
