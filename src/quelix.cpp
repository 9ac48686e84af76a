// Unit `quelix`: the standard imports that the rest of the module reads at
// run time, the module-state class `quelix` and the module-level commands.
//
// `quelix` is never instantiated: its class attributes hold the process-wide
// state (interactive flag, default environment, exiting flag) and its class
// methods reach it. The class body registers the exit hook `_cleanup` with
// atexit while it runs, so hooks that a script registers after importing the
// module run before it.
#include <cstring>
#include <string>

#include "divozovuz100.h"
#include "runtime/function.h"
#include "linexpr.h"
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

Ref attr(PyObject *o, PyObject *name) { return Ref::check(PyObject_GetAttr(o, name)); }

bool truthy(PyObject *o) { return check(PyObject_IsTrue(o)) != 0; }

// The builtin print, looked up when called, so a replaced sys.stdout is
// honoured.
PyObject *builtin_print() {
  PyObject *builtins = PyEval_GetBuiltins();
  PyObject *print = builtins ? PyDict_GetItemWithError(builtins, RZ_STR("print")) : nullptr;
  if (!print) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'print' is not defined");
    throw_pyerr();
  }
  return print;
}

template <typename... Args>
void host_print(Args... args) {
  Ref r = Ref::check(PyObject_CallFunctionObjArgs(builtin_print(), args..., nullptr));
}

// interactive(self): the flag matters when the default environment is next
// created and to the parameter reset of the default environment.
PyObject *quelix_interactive(PyObject *const *a) {
  check(PyObject_SetAttr(a[0], RZ_STR("_quelix__interactive"), Py_True));
  return none();
}

// _getdefaultenv(self, create=True): the default environment, made on first
// need; with create false it is only asked for, never made.
PyObject *quelix__getdefaultenv(PyObject *const *a) {
  PyObject *cls = a[0], *create = a[1];
  Ref env = attr(cls, RZ_STR("_defaultenv"));
  if (env.get() == Py_None && truthy(create)) {
    Ref interactive = attr(cls, RZ_STR("_quelix__interactive"));
    Ref logfile = Ref::check(PyUnicode_FromString(truthy(interactive.get()) ? "quelix.log" : ""));
    Ref env_class = global(RZ_STR("Env"));
    Ref kwargs = Ref::check(PyDict_New());
    check(PyDict_SetItemString(kwargs.get(), "logfilename", logfile.get()));
    check(PyDict_SetItemString(kwargs.get(), "isDefault", Py_True));
    Ref args = Ref::check(PyTuple_New(0));
    env = Ref::check(PyObject_Call(env_class.get(), args.get(), kwargs.get()));
    check(PyObject_SetAttr(cls, RZ_STR("_defaultenv"), env.get()));
    env = attr(cls, RZ_STR("_defaultenv"));
  }
  return env.release();
}

// _getmodels(self): the (name, Model) pairs of the live models that the main
// module binds at its top level, sorted by name (a model bound to two names
// is listed twice).
PyObject *quelix__getmodels(PyObject *const *) {
  Ref sys = global(RZ_STR("sys"));
  Ref modules = attr(sys.get(), RZ_STR("modules"));
  Ref main = Ref::check(PyObject_GetItem(modules.get(), RZ_STR("__main__")));
  Ref inspect = global(RZ_STR("inspect"));
  Ref members =
      Ref::check(PyObject_CallMethodOneArg(inspect.get(), RZ_STR("getmembers"), main.get()));
  Ref model_class = global(RZ_STR("Model"));
  Ref result = Ref::check(PyList_New(0));
  Ref it = Ref::check(PyObject_GetIter(members.get()));
  while (Ref pair = Ref(PyIter_Next(it.get()))) {
    Ref value = Ref::check(PySequence_GetItem(pair.get(), 1));
    if (!check(PyObject_IsInstance(value.get(), model_class.get()))) continue;
    Ref cmodel(PyObject_GetAttr(value.get(), RZ_STR("_cmodel")));
    if (!cmodel) {
      // A model object that was never set up holds no library model.
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pyerr();
      PyErr_Clear();
      continue;
    }
    if (cmodel.get() != Py_None) check(PyList_Append(result.get(), pair.get()));
  }
  if (PyErr_Occurred()) throw_pyerr();
  return result.release();
}

// models(self): prints the main script's models.
PyObject *quelix_models(PyObject *const *a) {
  Ref all = Ref::check(PyObject_CallMethodNoArgs(a[0], RZ_STR("_getmodels")));
  Py_ssize_t n = PyObject_Length(all.get());
  if (n < 0) throw_pyerr();
  if (n == 0) {
    Ref line = Ref::check(PyUnicode_FromString("No models currently loaded"));
    host_print(line.get());
    return none();
  }
  Ref header = Ref::check(PyUnicode_FromString("Currently loaded models:"));
  host_print(header.get());
  Ref colon = Ref::check(PyUnicode_FromString(":"));
  Ref it = Ref::check(PyObject_GetIter(all.get()));
  while (Ref entry = Ref(PyIter_Next(it.get()))) {
    Ref name = Ref::check(PySequence_GetItem(entry.get(), 0));
    Ref model = Ref::check(PySequence_GetItem(entry.get(), 1));
    host_print(name.get(), colon.get(), model.get());
  }
  if (PyErr_Occurred()) throw_pyerr();
  return none();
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
    {"interactive", Kind::ClassMethod, "(self)", quelix_interactive},
    {"_getdefaultenv", Kind::ClassMethod, "(self, create=True)", quelix__getdefaultenv},
    {"_getmodels", Kind::ClassMethod, "(self)", quelix__getmodels},
    {"_cleanup", Kind::Made, nullptr, nullptr, nullptr, nullptr, make_cleanup},
    {"version", Kind::ClassMethod, "(self)", quelix_version},
    {"platform", Kind::ClassMethod, "(self)", quelix_platform},
    {"_iscontainer", Kind::ClassMethod, "(self)", quelix__iscontainer},
    {"read", Kind::ClassMethod, "(self, modelname, env=None)"},
    {"models", Kind::ClassMethod, "(self)", quelix_models},
    {"disposeDefaultEnv", Kind::ClassMethod, "(self)", quelix_disposeDefaultEnv},
};

constexpr ClassDecl kQuelix = class_decl("quelix", "object", nullptr, kQuelixMembers);

// --- module-level commands ---------------------------------------------------

const char kShellHelp[] =
    "\n"
    "  Quelix shell.  Available top-level commands are:\n"
    "    read(): Read a model from a file (e.g., m = read(\"junk.mps\")\n"
    "            typically followed by m.optimize())\n"
    "    models(): Provide a list of the currently loaded models.\n"
    "    setParam(): Change a parameter setting (e.g., setParam(\"NodeLimit\", 10)).\n"
    "    readParams(): Read parameter settings from a file.\n"
    "    resetParams(): Reset parameters to their default values.\n"
    "    paramHelp(): Get help on a parameter (e.g., paramHelp(\"NodeLimit\")).\n"
    "    writeParams(): Write current parameter settings to a file.\n"
    "    system(): Perform a shell command (e.g., system(\"ls\")).\n"
    "\n"
    "  Additional help on each of these commands may be obtained by typing\n"
    "  \"help(command)\" (e.g., help(setParam)).\n"
    "\n"
    "  Additional commands are also available for the basic objects that are\n"
    "  created and manipulated within the Quelix optimizer.  More help on these\n"
    "  commands can be obtained by typing:\n"
    "    help(Model)     : the Quelix model object\n"
    "    help(Var)       : the Quelix variable object\n"
    "    help(Constr)    : the Quelix constraint object\n"
    "    help(Batch)     : the Quelix batch object\n"
    "    help(QLX.attr)  : Quelix attributes\n"
    "    help(QLX.param) : Quelix parameters\n"
    "  ";

Ref quelix_class() { return global(RZ_STR("quelix")); }

Ref default_env() {
  Ref q = quelix_class();
  return Ref::check(PyObject_CallMethodNoArgs(q.get(), RZ_STR("_getdefaultenv")));
}

// help(argument=None): the shell text, or the argument's doc string.
PyObject *module_help(PyObject *const *a) {
  PyObject *argument = a[0];
  if (argument == Py_None) {
    Ref text = Ref::check(PyUnicode_FromString(kShellHelp));
    host_print(text.get());
  } else {
    Ref doc = attr(argument, RZ_STR("__doc__"));
    host_print(doc.get());
  }
  return none();
}

// system(command): runs the command through the system shell, unchanged;
// the exit status is dropped.
PyObject *module_system(PyObject *const *a) {
  Ref os = global(RZ_STR("os"));
  Ref status = Ref::check(PyObject_CallMethodOneArg(os.get(), RZ_STR("system"), a[0]));
  return none();
}

PyObject *module_read(PyObject *const *a) {
  Ref q = quelix_class();
  return PyObject_CallMethodObjArgs(q.get(), RZ_STR("read"), a[0], a[1], nullptr);
}

PyObject *module_models(PyObject *const *) {
  Ref q = quelix_class();
  return PyObject_CallMethodNoArgs(q.get(), RZ_STR("models"));
}

PyObject *module_disposeDefaultEnv(PyObject *const *) {
  Ref q = quelix_class();
  return PyObject_CallMethodNoArgs(q.get(), RZ_STR("disposeDefaultEnv"));
}

// getParamInfo(paramname): the first six items of the parameter information
// of the default environment. A name the library does not know has no
// information (None, which has no items): TypeError, with a text that names
// the parameter.
PyObject *module_getParamInfo(PyObject *const *a) {
  Ref env = default_env();
  Ref info = Ref::check(PyObject_CallMethodOneArg(env.get(), RZ_STR("_getParamInfo"), a[0]));
  if (info.get() == Py_None) {
    Ref shown = Ref::check(PyObject_Repr(a[0]));
    raisef(PyExc_TypeError, "Unknown parameter %U", shown.get());
  }
  return PySequence_GetSlice(info.get(), 0, 6);
}

// The module-level parameter functions act on the default environment,
// creating it if there is none; the Env method's result is dropped.
PyObject *on_default_env(PyObject *method, PyObject *const *args, size_t nargs) {
  Ref env = default_env();
  Ref bound = attr(env.get(), method);
  Ref r = Ref::check(PyObject_Vectorcall(bound.get(), args, nargs, nullptr));
  return none();
}

PyObject *module_fixTuneParam(PyObject *const *a) {
  return on_default_env(RZ_STR("fixTuneParam"), a, 1);
}
PyObject *module_setParam(PyObject *const *a) { return on_default_env(RZ_STR("setParam"), a, 2); }
PyObject *module_resetParams(PyObject *const *a) {
  return on_default_env(RZ_STR("resetParams"), a, 0);
}
PyObject *module_readParams(PyObject *const *a) {
  return on_default_env(RZ_STR("readParams"), a, 1);
}
PyObject *module_writeParams(PyObject *const *a) {
  return on_default_env(RZ_STR("writeParams"), a, 1);
}

// The help text of one parameter from the module's help table (defined at
// the end of this file), or "" when the table has no row for `name`
// (compared exactly, letter case included).
std::string param_help_text(const char *name);

// paramHelp(paramname=None): the module's own help text of one parameter.
// The name is resolved by the default environment (created first, whatever
// the argument), so patterns work; the table lookup is exact.
PyObject *module_paramHelp(PyObject *const *a) {
  PyObject *paramname = a[0];
  Ref env = default_env();
  Ref paramlist =
      Ref::check(PyObject_CallMethodOneArg(env.get(), RZ_STR("_paramlist"), paramname));
  if (paramname == Py_None) {
    Ref help = global(RZ_STR("help"));
    Ref constants = global(RZ_STR("ParamConstClass"));
    Ref r = Ref::check(PyObject_CallOneArg(help.get(), constants.get()));
    return none();
  }
  Py_ssize_t n = PyObject_Length(paramlist.get());
  if (n < 0) throw_pyerr();
  if (n >= 2) {
    Ref label = Ref::check(PyUnicode_FromString("Matching parameters:"));
    host_print(label.get(), paramlist.get());
    return none();
  }
  if (n == 1) {
    Ref name = Ref::check(PySequence_GetItem(paramlist.get(), 0));
    if (PyUnicode_Check(name.get())) {
      const char *key = PyUnicode_AsUTF8(name.get());
      if (!key) throw_pyerr();
      std::string help = param_help_text(key);
      if (!help.empty()) {
        Ref shown = Ref::check(
            PyUnicode_DecodeUTF8(help.data(), static_cast<Py_ssize_t>(help.size()), "strict"));
        host_print(shown.get());
        return none();
      }
    }
  }
  Ref prefix = Ref::check(PyUnicode_FromString("No help found for parameter "));
  Ref message = Ref::check(PyNumber_Add(prefix.get(), paramname));
  raise_quelix(0, message.get());
}


// quicksum(list): see linexpr.h.
PyObject *quicksum_impl(PyObject *const *a) { return quicksum(a[0]).release(); }

constexpr FunctionDecl kFunctions[] = {
    {"help", "(argument=None)", module_help},
    {"paramHelp", "(paramname=None)", module_paramHelp,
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
    {"system", "(command)", module_system,
     "ROUTINE:\n"
     "  system(command)\n\n"
     "PURPOSE:\n"
     "  Run a command in the system shell.\n\n"
     "ARGUMENTS:\n"
     "  command: The command, as a string.\n\n"
     "EXAMPLE:\n"
     "  system(\"ls\")"},
    {"read", "(filename, env=None)", module_read,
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
    {"models", "()", module_models,
     "ROUTINE:\n"
     "  models()\n\n"
     "PURPOSE:\n"
     "  Print the models that are currently loaded (bound to names in the\n"
     "  main script).\n\n"
     "ARGUMENTS:\n"
     "  None.\n\n"
     "EXAMPLE:\n"
     "  models()"},
    {"disposeDefaultEnv", "()", module_disposeDefaultEnv,
     "ROUTINE:\n"
     "  disposeDefaultEnv()\n\n"
     "PURPOSE:\n"
     "  Release the default environment. A later call that needs it creates\n"
     "  a new one.\n\n"
     "ARGUMENTS:\n"
     "  None.\n\n"
     "EXAMPLE:\n"
     "  disposeDefaultEnv()"},
    {"quicksum", "(list)", quicksum_impl,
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
    {"getParamInfo", "(paramname)", module_getParamInfo,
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
    {"fixTuneParam", "(paramname)", module_fixTuneParam,
     "ROUTINE:\n"
     "  fixTuneParam(paramname)\n\n"
     "PURPOSE:\n\n"
     "ARGUMENTS:\n"
     "  paramname: The name of a parameter of the default environment.\n\n"
     "EXAMPLE:\n\n"
     "NOTES:\n"},
    {"setParam", "(paramname, newvalue)", module_setParam,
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
    {"resetParams", "()", module_resetParams,
     "ROUTINE:\n"
     "  resetParams()\n\n"
     "PURPOSE:\n"
     "  Reset every parameter of the default environment to its default.\n\n"
     "ARGUMENTS:\n"
     "  None.\n\n"
     "EXAMPLE:\n"
     "  resetParams()"},
    {"readParams", "(filename)", module_readParams,
     "ROUTINE:\n"
     "  readParams(filename)\n\n"
     "PURPOSE:\n"
     "  Read parameter settings from a file into the default environment.\n\n"
     "ARGUMENTS:\n"
     "  filename: The name of the parameter file.\n\n"
     "EXAMPLE:\n"
     "  readParams(\"settings.prm\")"},
    {"writeParams", "(filename)", module_writeParams,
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

namespace rz {
namespace {

std::string param_help_text(const char *) { return std::string(); }

}  // namespace
}  // namespace rz
