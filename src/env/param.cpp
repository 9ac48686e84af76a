// ParamClass, the parameter facade that a model holds as
// `Params` (and `params`): reading and setting the parameters of one
// environment with attribute syntax. Its one field, `__env`, is stored as
// `_ParamClass__env`; nothing else is kept, so every read asks the library.
#include "env/env.h"
#include "runtime/errors.h"
#include "docs/env.h"
#include "runtime/module.h"
#include "services/units.h"

namespace rz {

namespace {

// The stored environment. Read through the host's attribute protocol, so a
// missing field (an object made without the constructor, as copying and
// unpickling do) ends in __getattr__'s guard below instead of recursing.
Ref stored_env(PyObject *self) {
  return Ref::check(PyObject_GetAttr(self, RZ_STR("_ParamClass__env")));
}

Ref all_parameter_names(PyObject *env) {
  return Ref::check(PyObject_CallMethodOneArg(env, RZ_STR("_paramlist"), RZ_STR("*")));
}

PyObject *paramclass___init__(PyObject *const *a) {
  check(PyObject_SetAttr(a[0], RZ_STR("_ParamClass__env"), a[1]));
  return none();
}

PyObject *paramclass___repr__(PyObject *const *a) {
  Ref changes = Ref::check(PyObject_CallMethodNoArgs(a[0], RZ_STR("_getChangeList")));
  return PyUnicode_FromFormat("<razidezu.ParamClass: %S>", changes.get());
}

PyObject *paramclass___dir__(PyObject *const *a) {
  PyObject *self = a[0];
  Ref names = Ref::check(PySet_New(nullptr));
  Ref type_names = Ref::check(PyObject_Dir((PyObject *)Py_TYPE(self)));
  Ref it = Ref::check(PyObject_GetIter(type_names.get()));
  while (Ref n = Ref(PyIter_Next(it.get()))) check(PySet_Add(names.get(), n.get()));
  if (PyErr_Occurred()) throw_pyerr();
  Ref dict = Ref::check(PyObject_GenericGetDict(self, nullptr));
  it = Ref::check(PyObject_GetIter(dict.get()));
  while (Ref n = Ref(PyIter_Next(it.get()))) check(PySet_Add(names.get(), n.get()));
  if (PyErr_Occurred()) throw_pyerr();
  Ref env = stored_env(self);
  Ref params = all_parameter_names(env.get());
  it = Ref::check(PyObject_GetIter(params.get()));
  while (Ref n = Ref(PyIter_Next(it.get()))) {
    Ref s = Ref::check(PyObject_Str(n.get()));
    check(PySet_Add(names.get(), s.get()));
  }
  if (PyErr_Occurred()) throw_pyerr();
  Ref list = Ref::check(PySequence_List(names.get()));
  check(PyList_Sort(list.get()));
  return list.release();
}

PyObject *paramclass___getattr__(PyObject *const *a) {
  PyObject *self = a[0], *name = a[1];
  if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "_ParamClass__env") == 0)
    raise(PyExc_AttributeError, "'ParamClass' object has no attribute '_ParamClass__env'");
  Ref env = stored_env(self);
  // A disposed model's parameters are refused as its other operations are;
  // "_" names (probes for optional members) keep their AttributeError.
  bool underscore = PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) > 0 &&
                    PyUnicode_READ_CHAR(name, 0) == '_';
  if (!underscore) env_refuse_if_model_freed(env.get());
  Ref info = Ref::check(PyObject_CallMethodOneArg(env.get(), RZ_STR("_getParamInfo"), name));
  if (info.get() == Py_None) {
    Ref message = Ref::check(
        PyObject_CallMethod(RZ_STR("No parameter named '{}'"), "format", "O", name));
    raise_attribute_error(message.get());
  }
  return PySequence_GetItem(info.get(), 2);
}

// Names beginning with "_" are ordinary fields; every other assignment sets
// the parameter of that name (which, for a name that is no parameter, only
// writes a line into the environment's log).
PyObject *paramclass___setattr__(PyObject *const *a) {
  PyObject *self = a[0], *name = a[1], *value = a[2];
  Ref first = Ref::check(PySequence_GetItem(name, 0));
  if (check(PyObject_RichCompareBool(first.get(), RZ_STR("_"), Py_EQ))) {
    set_field(self, name, value);
    return none();
  }
  Ref env = stored_env(self);
  Ref r = Ref::check(PyObject_CallMethodObjArgs(env.get(), RZ_STR("setParam"), name, value, nullptr));
  return none();
}

PyObject *paramclass__getChangeList(PyObject *const *a) {
  Ref env = stored_env(a[0]);
  Ref names = all_parameter_names(env.get());
  return env_change_list(env.get(), names.get()).release();
}

constexpr Member kParamMembers[] = {
    {"__init__", Kind::Method, "(self, env)", paramclass___init__},
    {"__repr__", Kind::Method, "(self)", paramclass___repr__},
    {"__dir__", Kind::Method, "(self)", paramclass___dir__},
    {"__getattr__", Kind::Method, "(self, name)", paramclass___getattr__},
    {"__setattr__", Kind::Method, "(self, name, value)", paramclass___setattr__},
    {"_getChangeList", Kind::Method, "(self)", paramclass__getChangeList},
};

constexpr ClassDecl kParamClass =
    class_decl("ParamClass", "object", docs::kParamClass, kParamMembers);

}  // namespace

void unit_param() { define_class(kParamClass); }

}  // namespace rz
