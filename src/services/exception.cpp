// The module's exception class QuelixError.
//
// An instance carries the error code in the field `errno` (stored exactly as
// given) and its text behind the property `message` (field `_message`). The
// constructor either takes the text it is given, or fetches the optimizer
// library's last error text for the environment or model that the failing
// call was made for.
#include <cstring>

#include "divozovuz100.h"
#include "docs/module.h"
#include "runtime/capsules.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {
namespace {

Ref env_error_text(PyObject *owner, const char *when_missing) {
  Ref cenv = Ref::check(PyObject_GetAttr(owner, RZ_STR("_cenv")));
  if (cenv.get() == Py_None) return Ref::check(PyUnicode_FromString(when_missing));
  auto *env = static_cast<QLXenv *>(unwrap_ptr(cenv.get()));
  return library_text(QLXgeterrormsg(env));
}

// The message for QuelixError(errno, argument). A text is taken as it is;
// an environment, batch, model or element/matrix handle gives the library's
// last error text for it. The classes are looked up by name only when the
// argument is not a text.
Ref choose_message(PyObject *argument) {
  if (PyUnicode_Check(argument)) return Ref::borrow(argument);

  if (is_instance_of(argument, "Env"))
    return env_error_text(argument, "Failed to create environment");
  if (is_instance_of(argument, "Batch"))
    return env_error_text(argument, "Failed to create batch request");

  static const char *const kModelBearing[] = {"Model", "Var",  "Constr",  "SOS",
                                              "QConstr", "MVar", "MConstr", "MQConstr"};
  constexpr Py_ssize_t n = sizeof kModelBearing / sizeof kModelBearing[0];
  Ref classes = Ref::check(PyTuple_New(n));
  for (Py_ssize_t i = 0; i < n; ++i)
    PyTuple_SET_ITEM(classes.get(), i, global(kModelBearing[i]).release());
  if (check(PyObject_IsInstance(argument, classes.get()))) {
    Ref cmodel = Ref::check(PyObject_GetAttr(argument, RZ_STR("_cmodel")));
    auto *model = static_cast<QLXmodel *>(unwrap_ptr(cmodel.get()));
    return library_text(QLXgetmerrormsg(model));
  }

  // Any other object that carries a model or an environment (a GenConstr,
  // say) gives the library's text for it.
  Ref geterrormsg = global("__geterrormsg");
  Ref text = Ref::check(PyObject_CallOneArg(geterrormsg.get(), argument));
  if (PyUnicode_Check(text.get()) && PyUnicode_GET_LENGTH(text.get()) > 0) return text;

  // The callback wrapper is passed when the library refuses a solution set
  // during a callback; it holds no model, so the library's text is not at
  // hand and the code in `errno` tells the reason.
  if (is_instance_of(argument, "CallbackClass"))
    return Ref::check(PyUnicode_FromString("Failed to set the callback solution"));

  // Any other object: its printed form, as the host's own exceptions do.
  return Ref::check(PyObject_Str(argument));
}

PyObject *quelixerror__get_message(PyObject *const *a) {
  if (PyObject *m = field(a[0], RZ_STR("_message"))) {
    Py_INCREF(m);
    return m;
  }
  // Not set on the instance: the host's ordinary look-up gives its own error.
  return PyObject_GetAttr(a[0], RZ_STR("_message"));
}

PyObject *quelixerror__set_message(PyObject *const *a) {
  set_field(a[0], RZ_STR("_message"), a[1]);
  return none();
}

// __init__(self, errno, argument): the base class's initialiser is not run.
PyObject *quelixerror___init__(PyObject *const *a) {
  set_field(a[0], RZ_STR("errno"), a[1]);
  Ref message = choose_message(a[2]);
  check(PyObject_SetAttr(a[0], RZ_STR("message"), message.get()));
  return none();
}

PyObject *quelixerror___str__(PyObject *const *a) {
  return PyObject_GetAttr(a[0], RZ_STR("message"));
}

// A name of the class body being built: the namespace so far, then the
// module namespace.
Ref class_body_name(PyObject *ns, const char *name) {
  Ref key = Ref::check(PyUnicode_InternFromString(name));
  if (PyDict_Check(ns)) {
    if (PyObject *v = PyDict_GetItemWithError(ns, key.get())) return Ref::borrow(v);
    if (PyErr_Occurred()) throw_pyerr();
  }
  return global(name);
}

// message = property(_get_message, _set_message)
PyObject *make_message_property(PyObject *ns) {
  try {
    Ref getter = class_body_name(ns, "_get_message");
    Ref setter = class_body_name(ns, "_set_message");
    return PyObject_CallFunctionObjArgs(kept_builtin("property"), getter.get(), setter.get(),
                                        nullptr);
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
}

constexpr Member kQuelixErrorMembers[] = {
    {"_get_message", Kind::Method, "(self)", quelixerror__get_message},
    {"_set_message", Kind::Method, "(self, message)", quelixerror__set_message},
    {"message", Kind::Made, nullptr, nullptr, nullptr, nullptr, make_message_property},
    {"__init__", Kind::Method, "(self, errno, argument)", quelixerror___init__},
    {"__str__", Kind::Method, "(self)", quelixerror___str__},
};

constexpr ClassDecl kQuelixError =
    class_decl("QuelixError", "Exception", docs::kQuelixError, kQuelixErrorMembers);

}  // namespace

void unit_exception() { define_class(kQuelixError); }

}  // namespace rz
