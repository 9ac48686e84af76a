// Unit `quelix`: the standard imports that the rest of the module reads at
// run time, the module-state class `quelix` and the module-level commands.
//
// `quelix` is never instantiated: its class attributes hold the process-wide
// state (interactive flag, default environment, exiting flag) and its class
// methods reach it. The class body registers the exit hook `_cleanup` with
// atexit while it runs, so hooks that a script registers after importing the
// module run before it.
#include <cstring>

#include "divozovuz100.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "units.h"

namespace rz {
namespace {

// --- class quelix -------------------------------------------------------------

// _cleanup(): marks the process as exiting, then disposes of the default
// environment. `quelix` is found by its module-level name when the hook runs.
PyObject *quelix__cleanup(PyObject *const *) {
  Ref cls = global(RZ_STR("quelix"));
  check(PyObject_SetAttr(cls.get(), RZ_STR("_exiting"), Py_True));
  Ref result = Ref::check(PyObject_CallMethodNoArgs(cls.get(), RZ_STR("disposeDefaultEnv")));
  return none();
}

// The exit hook, made and registered at its place in the class body:
// _cleanup = atexit.register(_cleanup)
PyObject *make_cleanup(PyObject *) {
  try {
    Ref hook = make_function("_cleanup", "quelix._cleanup", "()", quelix__cleanup, nullptr);
    Ref atexit = global(RZ_STR("atexit"));
    Ref reg = Ref::check(PyObject_GetAttrString(atexit.get(), "register"));
    return PyObject_CallOneArg(reg.get(), hook.get());
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
}

PyObject *quelix_version(PyObject *const *) {
  int major = 0, minor = 0, technical = 0;
  QLXversion(&major, &minor, &technical);
  return Py_BuildValue("(iii)", major, minor, technical);
}

PyObject *quelix_platform(PyObject *const *) {
  const char *text = QLXplatform();
  if (!text) text = "";
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "strict");
}

PyObject *quelix__iscontainer(PyObject *const *) { return PyLong_FromLong(QLXisContainer()); }

// disposeDefaultEnv(self): closes the default environment, if any, and
// forgets it only once close() has returned.
PyObject *quelix_disposeDefaultEnv(PyObject *const *a) {
  PyObject *cls = a[0];
  Ref env = Ref::check(PyObject_GetAttr(cls, RZ_STR("_defaultenv")));
  if (env.get() == Py_None) return none();
  Ref closed = Ref::check(PyObject_CallMethodNoArgs(env.get(), RZ_STR("close")));
  check(PyObject_SetAttr(cls, RZ_STR("_defaultenv"), Py_None));
  return none();
}

constexpr Member kQuelixMembers[] = {
    {"__interactive", Kind::Value, "False"},
    {"_defaultenv", Kind::Value, "None"},
    {"_exiting", Kind::Value, "False"},
    {"interactive", Kind::ClassMethod, "(self)"},
    {"_getdefaultenv", Kind::ClassMethod, "(self, create=True)"},
    {"_getmodels", Kind::ClassMethod, "(self)"},
    {"_cleanup", Kind::Made, nullptr, nullptr, nullptr, nullptr, make_cleanup},
    {"version", Kind::ClassMethod, "(self)", quelix_version},
    {"platform", Kind::ClassMethod, "(self)", quelix_platform},
    {"_iscontainer", Kind::ClassMethod, "(self)", quelix__iscontainer},
    {"read", Kind::ClassMethod, "(self, modelname, env=None)"},
    {"models", Kind::ClassMethod, "(self)"},
    {"disposeDefaultEnv", Kind::ClassMethod, "(self)", quelix_disposeDefaultEnv},
};

constexpr ClassDecl kQuelix = class_decl("quelix", "object", nullptr, kQuelixMembers);

// --- module-level commands ---------------------------------------------------

constexpr FunctionDecl kFunctions[] = {
    {"help", "(argument=None)"},
    {"paramHelp", "(paramname=None)", nullptr,
     "ROUTINE:\n"
     "  paramHelp(paramname)\n\n"
     "PURPOSE:\n"
     "  Print help on a parameter: its meaning, type, range and default.\n"
     "  Without a name, list all parameters.\n\n"
     "ARGUMENTS:\n"
     "  paramname: The parameter's name. It may contain the wildcards '*'\n"
     "    and '?'; every matching parameter is described.\n\n"
     "EXAMPLE:\n"
     "  paramHelp(\"NodeLimit\")\n"
     "  paramHelp(\"*Cuts\")"},
    {"system", "(command)", nullptr,
     "ROUTINE:\n"
     "  system(command)\n\n"
     "PURPOSE:\n"
     "  Run a command in the system shell.\n\n"
     "ARGUMENTS:\n"
     "  command: The command, as a string.\n\n"
     "EXAMPLE:\n"
     "  system(\"ls\")"},
    {"read", "(filename, env=None)", nullptr,
     "ROUTINE:\n"
     "  read(filename, env=None)\n\n"
     "PURPOSE:\n"
     "  Read a model from a file.\n\n"
     "ARGUMENTS:\n"
     "  filename: The file's name; its suffix tells the format. The name may\n"
     "    contain the wildcards '*' and '?'; when several files match, the\n"
     "    first match is read.\n"
     "  env: The environment to create the model in (default: the default\n"
     "    environment).\n\n"
     "RETURN VALUE:\n"
     "  The new Model.\n\n"
     "EXAMPLE:\n"
     "  m = read(\"afiro.mps\")\n"
     "  m.optimize()"},
    {"models", "()", nullptr,
     "ROUTINE:\n"
     "  models()\n\n"
     "PURPOSE:\n"
     "  Print the models that are currently loaded (bound to names in the\n"
     "  main script).\n\n"
     "ARGUMENTS:\n"
     "  None.\n\n"
     "EXAMPLE:\n"
     "  models()"},
    {"disposeDefaultEnv", "()", nullptr,
     "ROUTINE:\n"
     "  disposeDefaultEnv()\n\n"
     "PURPOSE:\n"
     "  Release the default environment. A later call that needs it creates\n"
     "  a new one.\n\n"
     "ARGUMENTS:\n"
     "  None.\n\n"
     "EXAMPLE:\n"
     "  disposeDefaultEnv()"},
    {"quicksum", "(list)", nullptr,
     "ROUTINE:\n"
     "  quicksum(list)\n\n"
     "PURPOSE:\n"
     "  Sum terms into an expression, faster than the builtin sum.\n\n"
     "ARGUMENTS:\n"
     "  list: The terms: variables, numbers or expressions (any iterable), a\n"
     "    tupledict (its values are summed), or a matrix variable or\n"
     "    expression (summed along the first axis).\n\n"
     "RETURN VALUE:\n"
     "  An expression.\n\n"
     "EXAMPLE:\n"
     "  expr = quicksum([x, 2 * y, 3])"},
    {"getParamInfo", "(paramname)", nullptr,
     "ROUTINE:\n"
     "  getParamInfo(paramname)\n\n"
     "PURPOSE:\n"
     "  Information on a parameter of the default environment.\n\n"
     "ARGUMENTS:\n"
     "  paramname: The parameter's name.\n\n"
     "RETURN VALUE:\n"
     "  The tuple (name, type, current value, minimum, maximum, default).\n\n"
     "EXAMPLE:\n"
     "  print(getParamInfo(\"TimeLimit\"))"},
    {"fixTuneParam", "(paramname)", nullptr,
     "ROUTINE:\n"
     "  fixTuneParam(paramname)\n\n"
     "PURPOSE:\n\n"
     "ARGUMENTS:\n"
     "  paramname: The name of a parameter of the default environment.\n\n"
     "EXAMPLE:\n\n"
     "NOTES:\n"},
    {"setParam", "(paramname, newvalue)", nullptr,
     "ROUTINE:\n"
     "  setParam(paramname, newvalue)\n\n"
     "PURPOSE:\n"
     "  Set a parameter of the default environment (and of the models that\n"
     "  the main script holds).\n\n"
     "ARGUMENTS:\n"
     "  paramname: The parameter's name, without regard to case; it may\n"
     "    contain the wildcards '*' and '?'.\n"
     "  newvalue: The new value. The string \"default\" restores the\n"
     "    parameter's default value.\n\n"
     "EXAMPLE:\n"
     "  setParam(\"NodeLimit\", 100)\n"
     "  setParam(\"NodeLimit\", \"default\")"},
    {"resetParams", "()", nullptr,
     "ROUTINE:\n"
     "  resetParams()\n\n"
     "PURPOSE:\n"
     "  Reset every parameter of the default environment to its default.\n\n"
     "ARGUMENTS:\n"
     "  None.\n\n"
     "EXAMPLE:\n"
     "  resetParams()"},
    {"readParams", "(filename)", nullptr,
     "ROUTINE:\n"
     "  readParams(filename)\n\n"
     "PURPOSE:\n"
     "  Read parameter settings from a file into the default environment.\n\n"
     "ARGUMENTS:\n"
     "  filename: The name of the parameter file.\n\n"
     "EXAMPLE:\n"
     "  readParams(\"settings.prm\")"},
    {"writeParams", "(filename)", nullptr,
     "ROUTINE:\n"
     "  writeParams(filename)\n\n"
     "PURPOSE:\n"
     "  Write the parameters of the default environment that differ from\n"
     "  their defaults to a file.\n\n"
     "ARGUMENTS:\n"
     "  filename: The name of the parameter file.\n\n"
     "EXAMPLE:\n"
     "  writeParams(\"settings.prm\")"},
};

// from collections.abc import Iterable (no fallback: a missing name fails
// the import).
void import_iterable() {
  Ref abc = Ref::check(PyImport_ImportModule("collections.abc"));
  PyObject *name = RZ_STR("Iterable");
  PyObject *value = PyObject_GetAttr(abc.get(), name);
  if (!value) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError))
      PyErr_Format(PyExc_ImportError, "cannot import name %S", name);
    throw_pyerr();
  }
  Ref iterable(value);
  bind("Iterable", iterable.get());
}

}  // namespace

void unit_quelix() {
  import_module("fnmatch");
  import_module("glob");
  import_module("inspect");
  import_module("sys");
  import_module("logging");
  import_module("atexit");
  import_iterable();
  define_class(kQuelix);
  for (const FunctionDecl &f : kFunctions) define_function(f);
}

}  // namespace rz
