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

#include "docs/module.h"
#include "divozovuz100.h"
#include "module/extern.h"
#include "runtime/function.h"
#include "runtime/handles.h"
#include "expr/linexpr.h"
#include "runtime/module.h"
#include "module/units.h"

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
    // The instance's own field, never Model.__getattr__ (which refuses a
    // model object that was never set up): such an object holds no library
    // model and is skipped like a disposed one.
    PyObject *cmodel = field(value.get(), RZ_STR("_cmodel"));
    if (cmodel && cmodel != Py_None) check(PyList_Append(result.get(), pair.get()));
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

// read(self, modelname, env=None): a new Model holding the model read from
// the file (the first match of a name with "*" or "?"), in `env` or in the
// default environment. Failures are printed and raised as "Unable to read
// model".
PyObject *quelix_read(PyObject *const *a) {
  PyObject *cls = a[0], *env = a[2];
  Ref modelname = Ref::borrow(a[1]);
  bool wildcard = false;
  for (const char *w : {"*", "?"}) {
    Ref pos = Ref::check(PyObject_CallMethod(modelname.get(), "find", "s", w));
    long p = PyLong_AsLong(pos.get());
    if (p == -1 && PyErr_Occurred()) throw_pyerr();
    if (p != -1) {
      wildcard = true;
      break;
    }
  }
  if (wildcard) {
    Ref glob = global(RZ_STR("glob"));
    Ref matches = Ref::check(PyObject_CallMethod(glob.get(), "glob", "O", modelname.get()));
    Py_ssize_t n = PyObject_Length(matches.get());
    if (n < 0) throw_pyerr();
    if (n == 0) {
      Ref line = Ref::check(PyUnicode_FromFormat("No file matching '%U' found", modelname.get()));
      host_print(line.get());
      raise_quelix(0, "Unable to read model");
    }
    modelname = Ref::check(PySequence_GetItem(matches.get(), 0));
  }
  Ref uenv = Ref::borrow(env);
  if (uenv.get() == Py_None)
    uenv = Ref::check(PyObject_CallMethodNoArgs(cls, RZ_STR("_getdefaultenv")));
  Ref cenv = attr(uenv.get(), RZ_STR("_cenv"));
  Ref holder;
  const char *name = c_text_of(modelname.get(), holder);
  // Looked up before the library call, so that nothing can fail between
  // reading the model and handing it to its owner.
  Ref model_class = global(RZ_STR("Model"));
  QLXmodel *m = nullptr;
  int rc = QLXreadmodel(unwrap<QLXenv>(cenv.get()), name, &m);
  if (rc != 0) {
    Ref geterrormsg = global(RZ_STR("__geterrormsg"));
    Ref msg = Ref::check(PyObject_CallOneArg(geterrormsg.get(), uenv.get()));
    host_print(msg.get());
    raise_quelix(0, "Unable to read model");
  }
  if (!m) return none();
  Ref capsule;
  try {
    capsule = wrap_ptr(m);
  } catch (...) {
    QLXfreemodel(m);
    throw;
  }
  Ref kwargs = Ref::check(PyDict_New());
  check(PyDict_SetItemString(kwargs.get(), "cmodel", capsule.get()));
  check(PyDict_SetItemString(kwargs.get(), "env", uenv.get()));
  Ref args = Ref::check(PyTuple_New(0));
  return PyObject_Call(model_class.get(), args.get(), kwargs.get());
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
    {"read", Kind::ClassMethod, "(self, modelname, env=None)", quelix_read},
    {"models", Kind::ClassMethod, "(self)", quelix_models},
    {"disposeDefaultEnv", Kind::ClassMethod, "(self)", quelix_disposeDefaultEnv},
};

constexpr ClassDecl kQuelix = class_decl("quelix", "object", nullptr, kQuelixMembers);

// --- module-level commands ---------------------------------------------------

Ref quelix_class() { return global(RZ_STR("quelix")); }

Ref default_env() {
  Ref q = quelix_class();
  return Ref::check(PyObject_CallMethodNoArgs(q.get(), RZ_STR("_getdefaultenv")));
}

// help(argument=None): the shell text, or the argument's doc string.
PyObject *module_help(PyObject *const *a) {
  PyObject *argument = a[0];
  if (argument == Py_None) {
    Ref text = Ref::check(PyUnicode_FromString(docs::kModule_help_shell));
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
    {"paramHelp", "(paramname=None)", module_paramHelp, docs::kModule_paramHelp},
    {"system", "(command)", module_system, docs::kModule_system},
    {"read", "(filename, env=None)", module_read, docs::kModule_read},
    {"models", "()", module_models, docs::kModule_models},
    {"disposeDefaultEnv", "()", module_disposeDefaultEnv, docs::kModule_disposeDefaultEnv},
    {"quicksum", "(list)", quicksum_impl, docs::kModule_quicksum},
    {"getParamInfo", "(paramname)", module_getParamInfo, docs::kModule_getParamInfo},
    {"fixTuneParam", "(paramname)", module_fixTuneParam, docs::kModule_fixTuneParam},
    {"setParam", "(paramname, newvalue)", module_setParam, docs::kModule_setParam},
    {"resetParams", "()", module_resetParams, docs::kModule_resetParams},
    {"readParams", "(filename)", module_readParams, docs::kModule_readParams},
    {"writeParams", "(filename)", module_writeParams, docs::kModule_writeParams},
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

// --- the parameter help table ---------------------------------------------------
//
// One row per parameter that paramHelp describes, in the table's order
// (termination, tolerances, simplex, barrier, MIP, tuning, solution pool,
// cuts, remote services, other). The printed text is laid out from the
// row: each section is a heading indented by two blanks and its lines
// indented by four, sections separated by an empty line; the text begins
// with a newline and ends with a newline and two blanks.

namespace rz {
namespace {

struct ParamHelpRow {
  const char *name;
  const char *type;     // "Integer", "Double" or "String"
  const char *purpose;  // lines separated by "\n"
  const char *values;   // "Minimum : ...\nMaximum : ...\nDefault : ..." or "Default : \"...\""
  const char *notes;    // nullptr: no NOTES section
};

constexpr ParamHelpRow kParamHelp[] = {
    {"BarIterLimit", "Integer",
     "Limits the number of barrier iterations performed.",
     "Minimum : 0\nMaximum : 2000000000\nDefault : 1000",
     nullptr},
    {"BestBdStop", "Double",
     "Terminates the solve as soon as the best objective bound is at least as\ngood as the specified value, in the sense of the model's objective.",
     "Minimum : -1e100\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"BestObjStop", "Double",
     "Terminates the solve as soon as a feasible solution whose objective is at\nleast as good as the specified value has been found, in the sense of the\nmodel's objective.",
     "Minimum : -1e100\nMaximum : 1e100\nDefault : -1e100",
     nullptr},
    {"Cutoff", "Double",
     "Indicates that solutions whose objective is not better than the specified\nvalue are not wanted. When no better solution exists, the solve ends with\nstatus CUTOFF.",
     "Minimum : -1e100\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"IterationLimit", "Double",
     "Limits the number of simplex iterations performed.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"MemLimit", "Double",
     "Limits the total amount of memory (in GB) available to the solve.\nExceeding it ends the run with an out-of-memory error.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"NodeLimit", "Double",
     "Terminate after the specified number of nodes have been explored in a\nbranch-and-cut search.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"SoftMemLimit", "Double",
     "Limits the total amount of memory (in GB) available to the solve.\nExceeding it ends the run with status MEM_LIMIT, keeping the results found\nso far.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"SolutionLimit", "Integer",
     "Terminates a MIP solve once the specified number of feasible solutions has\nbeen found.",
     "Minimum : 1\nMaximum : 2000000000\nDefault : 2000000000",
     nullptr},
    {"TimeLimit", "Double",
     "Limits the total time (in seconds) spent on a solve.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"WorkLimit", "Double",
     "Limits the total work (in work units) spent on a solve.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"BarConvTol", "Double",
     "Convergence tolerance of the barrier method: the barrier stops when the\nrelative difference between the primal and dual objective values is below\nit.",
     "Minimum : 0\nMaximum : 1\nDefault : 1e-8",
     nullptr},
    {"BarQCPConvTol", "Double",
     "Convergence tolerance of the barrier method for models with quadratic\nconstraints.",
     "Minimum : 0\nMaximum : 1\nDefault : 1e-6",
     nullptr},
    {"FeasibilityTol", "Double",
     "Primal feasibility tolerance: all constraints must be satisfied to within\nthis value.",
     "Minimum : 1e-9\nMaximum : 0.01\nDefault : 1e-6",
     nullptr},
    {"IntFeasTol", "Double",
     "Integer feasibility tolerance: an integer variable may differ from an\ninteger value by at most this amount.",
     "Minimum : 1e-9\nMaximum : 0.1\nDefault : 1e-5",
     nullptr},
    {"MarkowitzTol", "Double",
     "Threshold pivoting tolerance used to limit numerical error in the simplex\nfactorizations.",
     "Minimum : 1e-4\nMaximum : 0.999\nDefault : 0.0078125",
     nullptr},
    {"MIPGap", "Double",
     "Relative MIP optimality gap: the solve stops once the gap between the best\nbound and the incumbent objective is below this fraction of the incumbent\nobjective.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e-4",
     nullptr},
    {"MIPGapAbs", "Double",
     "Absolute MIP optimality gap: the solve stops once the gap between the best\nbound and the incumbent objective is below this value.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e-10",
     nullptr},
    {"OptimalityTol", "Double",
     "Dual feasibility tolerance: reduced costs must satisfy their sign\nconditions to within this value.",
     "Minimum : 1e-9\nMaximum : 0.01\nDefault : 1e-6",
     nullptr},
    {"PSDTol", "Double",
     "Tolerance on negative eigenvalues of a quadratic objective matrix that is\nstill treated as positive semi-definite.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e-6",
     nullptr},
    {"InfUnbdInfo", "Integer",
     "Set to 1 to compute additional information for infeasible or unbounded\nmodels: Farkas proofs and unbounded rays (attributes FarkasDual,\nFarkasProof and UnbdRay).",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"LPWarmStart", "Integer",
     "Controls the use of warm-start information (a basis or start vectors) for\ncontinuous models: 0 never, 1 when useful, 2 also through presolve.",
     "Minimum : 0\nMaximum : 2\nDefault : 1",
     nullptr},
    {"NormAdjust", "Integer",
     "Chooses the simplex pricing norm: -1 lets the optimizer choose, 0 to 3\nselect one of four norms.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"ObjScale", "Double",
     "Scales the objective: 0 chooses automatically, a positive value divides\nthe objective by it, a negative value scales by the largest objective\ncoefficient raised to that power.",
     "Minimum : -1\nMaximum : 1e100\nDefault : 0",
     nullptr},
    {"PerturbValue", "Double",
     "Magnitude of the perturbation applied by the simplex method to overcome\ndegeneracy.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 2e-4",
     nullptr},
    {"Quad", "Integer",
     "Controls quad precision in the simplex method: -1 automatic, 0 off, 1 on.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     nullptr},
    {"ScaleFlag", "Integer",
     "Controls model scaling: -1 automatic, 0 off, 1 to 3 increasingly\naggressive scaling.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"Sifting", "Integer",
     "Controls sifting within the dual simplex method: -1 automatic, 0 off, 1\nmoderate, 2 aggressive.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"SiftMethod", "Integer",
     "Chooses the method for the sifting subproblems: -1 automatic, 0 primal\nsimplex, 1 dual simplex, 2 barrier.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"SimplexPricing", "Integer",
     "Chooses the simplex pricing strategy: -1 automatic, 0 partial pricing, 1\nsteepest edge, 2 Devex, 3 quick-start steepest edge.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"BarCorrectors", "Integer",
     "Limits the number of central corrections performed in each barrier\niteration; -1 lets the optimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"BarHomogeneous", "Integer",
     "Controls the homogeneous barrier algorithm, which detects infeasibility or\nunboundedness more reliably: -1 automatic, 0 off, 1 on.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     nullptr},
    {"BarOrder", "Integer",
     "Chooses the fill-reducing ordering of the barrier's Cholesky\nfactorization: -1 automatic, 0 approximate minimum degree, 1 nested\ndissection.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     nullptr},
    {"Crossover", "Integer",
     "Controls the crossover that turns a barrier solution into a basic\nsolution: -1 automatic, 0 off, 1 to 4 select a strategy.",
     "Minimum : -1\nMaximum : 4\nDefault : -1",
     nullptr},
    {"CrossoverBasis", "Integer",
     "Chooses the initial crossover basis: 0 quick to build, 1 numerically more\ncareful.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"QCPDual", "Integer",
     "Set to 1 to compute dual values for models with quadratic constraints.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"BranchDir", "Integer",
     "Chooses the preferred branch direction in the branch-and-cut search: -1\ndown branch first, 0 automatic, 1 up branch first.",
     "Minimum : -1\nMaximum : 1\nDefault : 0",
     nullptr},
    {"ConcurrentMIP", "Integer",
     "Number of independent MIP solves run concurrently with different\nstrategies; the first to finish gives the result.",
     "Minimum : 1\nMaximum : 64\nDefault : 1",
     nullptr},
    {"ConcurrentJobs", "Integer",
     "Number of distributed concurrent jobs. A value above 0 needs a distributed\nworker pool, which this implementation does not offer.",
     "Minimum : 0\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"DegenMoves", "Integer",
     "Limits the number of degenerate simplex moves performed at the root; -1\nlets the optimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"Disconnected", "Integer",
     "Controls the exploitation of independent components of a model: -1\nautomatic, 0 off, 1 moderate, 2 aggressive.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"Heuristics", "Double",
     "Fraction of the solve time spent in MIP heuristics.",
     "Minimum : 0\nMaximum : 1\nDefault : 0.05",
     nullptr},
    {"ImproveStartGap", "Double",
     "Switches the MIP search to solution improvement once the optimality gap\nfalls below the specified value; 0 never switches.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 0",
     nullptr},
    {"ImproveStartNodes", "Double",
     "Switches the MIP search to solution improvement after the specified number\nof nodes.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"ImproveStartTime", "Double",
     "Switches the MIP search to solution improvement after the specified time\n(in seconds).",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"MinRelNodes", "Integer",
     "Number of nodes explored by the minimum-relaxation heuristic; -1 lets the\noptimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"MIPFocus", "Integer",
     "Sets the focus of the MIP search: 0 balanced, 1 finding feasible\nsolutions, 2 proving optimality, 3 moving the best bound.",
     "Minimum : 0\nMaximum : 3\nDefault : 0",
     nullptr},
    {"MIQCPMethod", "Integer",
     "Chooses the method for mixed-integer models with quadratic constraints: -1\nautomatic, 0 solve continuous relaxations at each node, 1 linear outer\napproximation.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     nullptr},
    {"NLPHeur", "Integer",
     "Controls the nonlinear heuristic for non-convex models: 0 off, 1 on.",
     "Minimum : 0\nMaximum : 1\nDefault : 1",
     nullptr},
    {"NodefileDir", "String",
     "Directory into which node files are written.",
     "Default : \".\"",
     nullptr},
    {"NodefileStart", "Double",
     "Memory (in GB) used by the branch-and-cut tree above which nodes are\nwritten to node files.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"NodeMethod", "Integer",
     "Chooses the algorithm for the node relaxations of a MIP: -1 automatic, 0\nprimal simplex, 1 dual simplex, 2 barrier.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"NonConvex", "Integer",
     "Controls how non-convex quadratic objectives and constraints are handled:\n-1 automatic, 0 and 1 refuse them with an error, 2 accepts them (a solve\nthat cannot handle them then fails with a clear error).",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"NoRelHeurTime", "Double",
     "Time (in seconds) spent in the no-relaxation heuristic before the root\nrelaxation is solved.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 0",
     nullptr},
    {"NoRelHeurWork", "Double",
     "Work (in work units) spent in the no-relaxation heuristic before the root\nrelaxation is solved.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 0",
     nullptr},
    {"OBBT", "Integer",
     "Controls optimization-based bound tightening: -1 automatic, 0 off, 1 to 3\nincreasingly aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Bound tightening matters most for models with non-convex quadratic terms or\nfunction constraints, where tighter bounds give tighter relaxations."},
    {"PartitionPlace", "Integer",
     "Bit set of the places in the MIP search where the partition heuristic\nruns.",
     "Minimum : 0\nMaximum : 31\nDefault : 15",
     nullptr},
    {"PumpPasses", "Integer",
     "Number of passes of the feasibility pump heuristic; -1 lets the optimizer\nchoose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"RINS", "Integer",
     "Frequency of the RINS heuristic: -1 automatic, 0 off, n runs it every n\nnodes.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"SolFiles", "String",
     "Prefix of the names of files into which every new incumbent solution is\nwritten; empty writes none.",
     "Default : \"\"",
     nullptr},
    {"SolutionNumber", "Integer",
     "Selects the solution of the solution pool that the attributes Xn and\nPoolObjVal read.",
     "Minimum : 0\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"SubMIPNodes", "Integer",
     "Limits the number of nodes explored by sub-MIP heuristics such as RINS.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : 500",
     nullptr},
    {"Symmetry", "Integer",
     "Controls symmetry detection: -1 automatic, 0 off, 1 conservative, 2\naggressive.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"VarBranch", "Integer",
     "Chooses the branching variable selection: -1 automatic, 0 pseudo reduced\ncost, 1 pseudo shadow price, 2 maximum infeasibility, 3 strong branching.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"ZeroObjNodes", "Integer",
     "Number of nodes explored by the zero-objective heuristic; -1 lets the\noptimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"TuneCriterion", "Integer",
     "Chooses how the tuning tool compares settings: -1 automatic, 0 time, 1\noptimality gap, 2 best solution, 3 best bound.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"TuneJobs", "Integer",
     "Number of distributed tuning jobs. A value above 0 needs a distributed\nworker pool, which this implementation does not offer.",
     "Minimum : 0\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"TuneOutput", "Integer",
     "Amount of log output of the tuning tool: 0 none to 3 most.",
     "Minimum : 0\nMaximum : 3\nDefault : 2",
     nullptr},
    {"TuneResults", "Integer",
     "Number of improved settings that the tuning tool keeps; -1 keeps all\nimproving ones.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"TuneTimeLimit", "Double",
     "Limits the total time (in seconds) spent by the tuning tool; -1 lets the\ntool choose.",
     "Minimum : -1\nMaximum : 1e100\nDefault : -1",
     nullptr},
    {"TuneTrials", "Integer",
     "Number of trials made for each candidate setting, to reduce the effect of\nrandom variation.",
     "Minimum : 1\nMaximum : 2000000000\nDefault : 3",
     nullptr},
    {"TuneCleanup", "Double",
     "Fraction of the tuning time spent removing parameter changes that do not\nhelp.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"TuneTargetMIPGap", "Double",
     "Optimality gap that the tuning tool aims to reach.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 0",
     nullptr},
    {"TuneTargetTime", "Double",
     "Solve time (in seconds) that the tuning tool aims to reach.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 0.005",
     nullptr},
    {"TuneMetric", "Integer",
     "Chooses how the results of several trials are combined: -1 automatic, 0\naverage, 1 maximum.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     nullptr},
    {"PoolGap", "Double",
     "Relative gap: solutions whose objective is worse than the best one by more\nthan this fraction are not kept in the solution pool.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"PoolGapAbs", "Double",
     "Absolute gap: solutions whose objective is worse than the best one by more\nthan this value are not kept in the solution pool.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e100",
     nullptr},
    {"PoolSearchMode", "Integer",
     "Chooses how the solution pool is filled: 0 with the solutions found on the\nway, 1 by also trying for more, 2 by a systematic search for the\nPoolSolutions best solutions.",
     "Minimum : 0\nMaximum : 2\nDefault : 0",
     nullptr},
    {"PoolSolutions", "Integer",
     "Number of solutions kept in the solution pool.",
     "Minimum : 1\nMaximum : 2000000000\nDefault : 10",
     nullptr},
    {"Cuts", "Integer",
     "Global cut generation level: -1 automatic, 0 off, 1 conservative, 2\naggressive, 3 very aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "The settings of the parameters for individual kinds of cuts (CliqueCuts and\nthe others) override this global setting."},
    {"BQPCuts", "Integer",
     "Controls the generation of Boolean quadric polytope cuts: -1 automatic, 0\noff, 1 conservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"CliqueCuts", "Integer",
     "Controls the generation of clique cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"CoverCuts", "Integer",
     "Controls the generation of cover cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"CutAggPasses", "Integer",
     "Limits the number of constraint aggregation passes made during cut\ngeneration; -1 lets the optimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     "Applies to all kinds of cuts that aggregate constraints."},
    {"CutPasses", "Integer",
     "Limits the number of cutting-plane passes made at the root; -1 lets the\noptimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     "Applies at the root node only."},
    {"FlowCoverCuts", "Integer",
     "Controls the generation of flow cover cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"FlowPathCuts", "Integer",
     "Controls the generation of flow path cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"GomoryPasses", "Integer",
     "Limits the number of Gomory cut passes made at the root; -1 lets the\noptimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     "Applies at the root node only."},
    {"GUBCoverCuts", "Integer",
     "Controls the generation of GUB cover cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ImpliedCuts", "Integer",
     "Controls the generation of implied bound cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"InfProofCuts", "Integer",
     "Controls the generation of infeasibility proof cuts: -1 automatic, 0 off,\n1 conservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"MIPSepCuts", "Integer",
     "Controls the generation of MIP separation cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"MIRCuts", "Integer",
     "Controls the generation of mixed-integer rounding cuts: -1 automatic, 0\noff, 1 conservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ModKCuts", "Integer",
     "Controls the generation of mod-k cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"NetworkAlg", "Integer",
     "Controls the network simplex algorithm for network models: -1 automatic, 0\noff, 1 on.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     "Only models whose constraints form a network are affected."},
    {"NetworkCuts", "Integer",
     "Controls the generation of network cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ProjImpliedCuts", "Integer",
     "Controls the generation of projected implied bound cuts: -1 automatic, 0\noff, 1 conservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"PSDCuts", "Integer",
     "Controls the generation of positive semi-definite cuts: -1 automatic, 0\noff, 1 conservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"LiftProjectCuts", "Integer",
     "Controls the generation of lift-and-project cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"RelaxLiftCuts", "Integer",
     "Controls the generation of relax-and-lift cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"RLTCuts", "Integer",
     "Controls the generation of RLT cuts: -1 automatic, 0 off, 1 conservative,\n2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"StrongCGCuts", "Integer",
     "Controls the generation of strong Chvatal-Gomory cuts: -1 automatic, 0\noff, 1 conservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"SubMIPCuts", "Integer",
     "Controls the generation of sub-MIP cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ZeroHalfCuts", "Integer",
     "Controls the generation of zero-half cuts: -1 automatic, 0 off, 1\nconservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     "Overrides the global Cuts parameter for this kind of cut."},
    {"ComputeServer", "String",
     "Name of a remote compute server. This implementation offers no remote\nservices: an environment with a non-empty value refuses to start.",
     "Default : \"\"",
     nullptr},
    {"CSIdleTimeout", "Integer",
     "Idle timeout (in seconds) of a remote session; -1 means none. Stored only:\nthis implementation offers no remote services.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"CSPriority", "Integer",
     "Priority of jobs on a remote compute server. Stored only: this\nimplementation offers no remote services.",
     "Minimum : -100\nMaximum : 100\nDefault : 0",
     nullptr},
    {"CSQueueTimeout", "Double",
     "Time (in seconds) a job may wait in a remote queue; -1 means no limit.\nStored only: this implementation offers no remote services.",
     "Minimum : -1\nMaximum : 1e100\nDefault : -1",
     nullptr},
    {"CSRouter", "String",
     "Name of a remote compute-server router. This implementation offers no\nremote services: an environment with a non-empty value refuses to start.",
     "Default : \"\"",
     nullptr},
    {"CSGroup", "String",
     "Group of remote compute servers to use. Stored only: this implementation\noffers no remote services.",
     "Default : \"\"",
     nullptr},
    {"CSTLSInsecure", "Integer",
     "Set to 1 to skip the verification of secure connections to remote\nservices. Stored only: this implementation offers no remote services.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"CSAppName", "String",
     "Application name given to remote services. Stored only: this\nimplementation offers no remote services.",
     "Default : \"\"",
     nullptr},
    {"CSClientLog", "Integer",
     "Log level of the client of remote services. Stored only: this\nimplementation offers no remote services.",
     "Minimum : 0\nMaximum : 3\nDefault : 0",
     nullptr},
    {"ServerPassword", "String",
     "Password for a remote compute server. Its value is never shown in listings\nand never written to parameter files.",
     "Default : \"\"",
     nullptr},
    {"ServerTimeout", "Integer",
     "Network timeout (in seconds) of remote services. Stored only: this\nimplementation offers no remote services.",
     "Minimum : 1\nMaximum : 2000000000\nDefault : 60",
     nullptr},
    {"WorkerPassword", "String",
     "Password for a distributed worker pool. Its value is never shown in\nlistings and never written to parameter files.",
     "Default : \"\"",
     nullptr},
    {"WorkerPool", "String",
     "Name of a distributed worker pool. This implementation offers no remote\nservices: an environment with a non-empty value refuses to start.",
     "Default : \"\"",
     nullptr},
    {"CSBatchMode", "Integer",
     "Set to 1 to build a model for batch optimization.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"CSAPIAccessID", "String",
     "Access identifier for the API of a remote batch manager.",
     "Default : \"\"",
     nullptr},
    {"CSAPISecret", "String",
     "Secret for the API of a remote batch manager. Its value is never shown in\nlistings and never written to parameter files.",
     "Default : \"\"",
     nullptr},
    {"CSAuthToken", "String",
     "Token for a remote batch manager. Its value is never shown in listings and\nnever written to parameter files.",
     "Default : \"\"",
     nullptr},
    {"CSManager", "String",
     "Name of a remote batch manager. This implementation offers no remote\nservices: an environment with a non-empty value refuses to start.",
     "Default : \"\"",
     nullptr},
    {"UserName", "String",
     "User name given to remote services. Stored only: this implementation\noffers no remote services.",
     "Default : \"\"",
     nullptr},
    {"CloudPool", "String",
     "Name of a cloud pool. This implementation offers no cloud services: an\nenvironment with a non-empty value refuses to start.",
     "Default : \"\"",
     nullptr},
    {"AggFill", "Integer",
     "Limits the fill allowed by aggregation in presolve; -1 lets the optimizer\nchoose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"Aggregate", "Integer",
     "Controls aggregation in presolve: 0 off, 1 moderate, 2 aggressive.",
     "Minimum : 0\nMaximum : 2\nDefault : 1",
     nullptr},
    {"DisplayInterval", "Integer",
     "Interval (in seconds) between progress lines in the log.",
     "Minimum : 1\nMaximum : 2000000000\nDefault : 5",
     nullptr},
    {"DualReductions", "Integer",
     "Controls dual reductions in presolve. Setting it to 0 tells infeasible\nmodels apart from unbounded ones.",
     "Minimum : 0\nMaximum : 1\nDefault : 1",
     nullptr},
    {"FeasRelaxBigM", "Double",
     "Big-M value used by the feasibility relaxation for general and indicator\nconstraints.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e6",
     nullptr},
    {"FuncPieceError", "Double",
     "Default largest error of the piecewise-linear approximation of function\nconstraints.",
     "Minimum : 1e-6\nMaximum : 1e6\nDefault : 0.001",
     nullptr},
    {"FuncPieceLength", "Double",
     "Default length of the pieces of the piecewise-linear approximation of\nfunction constraints.",
     "Minimum : 1e-5\nMaximum : 1e6\nDefault : 0.01",
     nullptr},
    {"FuncPieceRatio", "Double",
     "Default placement of the pieces of the piecewise-linear approximation: 0\nbelow the function, 1 above it, a value in between mixes them, -1 lets the\noptimizer choose.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     nullptr},
    {"FuncPieces", "Integer",
     "Default number of pieces of the piecewise-linear approximation of function\nconstraints: 0 uses FuncPieceLength and FuncPieceError, 2 or more gives\nthat many pieces, -1 and -2 control the relative error.",
     "Minimum : -2\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"FuncMaxVal", "Double",
     "Bound used for the variables of function constraints whose variables have\ninfinite bounds.",
     "Minimum : 0\nMaximum : 1e100\nDefault : 1e6",
     nullptr},
    {"IISMethod", "Integer",
     "Chooses the algorithm for computing an irreducible inconsistent subsystem:\n-1 automatic, 0 to 3 select a method.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"IntegralityFocus", "Integer",
     "Set to 1 to reduce integrality violations in the solutions of MIP models.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"JSONSolDetail", "Integer",
     "Level of detail of JSON solutions: 0 values only, 1 more information.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"LazyConstraints", "Integer",
     "Set to 1 when a callback adds lazy constraints; it switches off presolve\nreductions that would conflict with them.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"LogFile", "String",
     "Name of the file into which the log is written; empty writes no log file.",
     "Default : \"\"",
     nullptr},
    {"LogToConsole", "Integer",
     "Set to 0 to send the log to the log file only, and not to the console.",
     "Minimum : 0\nMaximum : 1\nDefault : 1",
     nullptr},
    {"Method", "Integer",
     "Chooses the algorithm for continuous models and for the root relaxation of\na MIP: -1 automatic, 0 primal simplex, 1 dual simplex, 2 barrier, 3\nconcurrent, 4 deterministic concurrent, 5 deterministic concurrent\nsimplex.",
     "Minimum : -1\nMaximum : 5\nDefault : -1",
     nullptr},
    {"NumericFocus", "Integer",
     "Degree of care taken with numerical issues: 0 automatic to 3 most careful.",
     "Minimum : 0\nMaximum : 3\nDefault : 0",
     nullptr},
    {"MultiObjMethod", "Integer",
     "Chooses the method for the passes after the first of a multi-objective\nsolve: -1 automatic, 0 primal simplex, 1 dual simplex, 2 barrier.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"MultiObjPre", "Integer",
     "Controls presolve of the passes of a multi-objective solve: -1 automatic,\n0 off, 1 conservative, 2 aggressive.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"IgnoreNames", "Integer",
     "Set to 1 to drop the names of variables and constraints given to the\noptimizer.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"ObjNumber", "Integer",
     "Selects the objective that the multi-objective attributes (ObjN and the\nothers) read and write.",
     "Minimum : 0\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"OutputFlag", "Integer",
     "Set to 0 to switch all log output off.",
     "Minimum : 0\nMaximum : 1\nDefault : 1",
     nullptr},
    {"PreCrush", "Integer",
     "Set to 1 to allow cuts and lazy constraints from a callback to be\ntranslated into the presolved model.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"PreDepRow", "Integer",
     "Controls the removal of dependent rows in presolve: -1 automatic, 0 off, 1\non.",
     "Minimum : -1\nMaximum : 1\nDefault : -1",
     nullptr},
    {"PreDual", "Integer",
     "Controls whether presolve forms the dual of a continuous model: -1\nautomatic, 0 off, 1 on, 2 try both.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"PrePasses", "Integer",
     "Limits the number of passes of presolve; -1 lets the optimizer choose.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"PreQLinearize", "Integer",
     "Controls the linearization of quadratic terms in presolve: -1 automatic, 0\noff, 1 strong, 2 compact.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"Presolve", "Integer",
     "Controls the presolve level: -1 automatic, 0 off, 1 conservative, 2\naggressive.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"PreSOS1BigM", "Double",
     "Largest big-M value allowed when presolve reformulates SOS1 constraints;\n-1 chooses automatically, 0 keeps the constraints as they are.",
     "Minimum : -1\nMaximum : 1e10\nDefault : -1",
     nullptr},
    {"PreSOS2BigM", "Double",
     "Largest big-M value allowed when presolve reformulates SOS2 constraints;\n-1 chooses automatically, 0 keeps the constraints as they are.",
     "Minimum : -1\nMaximum : 1e10\nDefault : -1",
     nullptr},
    {"PreSOS1Encoding", "Integer",
     "Chooses the encoding of the SOS1 reformulation: -1 automatic, 0 to 3\nselect an encoding.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"PreSOS2Encoding", "Integer",
     "Chooses the encoding of the SOS2 reformulation: -1 automatic, 0 to 3\nselect an encoding.",
     "Minimum : -1\nMaximum : 3\nDefault : -1",
     nullptr},
    {"PreSparsify", "Integer",
     "Controls the sparsification of the model in presolve: -1 automatic, 0 off,\n1 and 2 on.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"PreMIQCPForm", "Integer",
     "Chooses the presolved form of mixed-integer models with quadratic\nconstraints: -1 automatic, 0 keep, 1 second-order cones, 2 linear outer\napproximation.",
     "Minimum : -1\nMaximum : 2\nDefault : -1",
     nullptr},
    {"Record", "Integer",
     "Set to 1 to record the calls made to the optimizer. Not supported by this\nimplementation: setting it to 1 is refused.",
     "Minimum : 0\nMaximum : 1\nDefault : 0",
     nullptr},
    {"ResultFile", "String",
     "Name of a file written after each solve; its suffix chooses the kind of\nfile. Empty writes none.",
     "Default : \"\"",
     nullptr},
    {"ScenarioNumber", "Integer",
     "Selects the scenario that the multi-scenario attributes (ScenN and the\nothers) read and write.",
     "Minimum : 0\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"Seed", "Integer",
     "Seed of the random numbers used by the optimizer; a different seed gives a\ndifferent path of the search.",
     "Minimum : 0\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"StartNodeLimit", "Integer",
     "Limits the number of nodes of the sub-MIP that completes a partial MIP\nstart: -1 automatic, -2 only fix the given values, -3 off.",
     "Minimum : -3\nMaximum : 2000000000\nDefault : -1",
     nullptr},
    {"StartNumber", "Integer",
     "Selects the MIP start that the Start attribute reads and writes; -1 adds a\nnew start after the last one.",
     "Minimum : -1\nMaximum : 2000000000\nDefault : 0",
     nullptr},
    {"Threads", "Integer",
     "Number of threads used by the solve; 0 lets the optimizer choose.",
     "Minimum : 0\nMaximum : 1024\nDefault : 0",
     nullptr},
    {"UpdateMode", "Integer",
     "Specifies the way how to update a model. Value 1 is default and allows adding both\nnew variables and new constraints before calling update, while value 0 doesn't\nallow. In most cases, value 0 and value 1 will have the same behavior for updating\na model.",
     "Minimum : 0\nMaximum : 1\nDefault : 1",
     nullptr},
};

static_assert(sizeof kParamHelp / sizeof kParamHelp[0] == 167, "the help table has 167 rows");

void append_section(std::string &out, const char *heading, const char *lines) {
  out += "\n  ";
  out += heading;
  out += ":\n";
  for (const char *p = lines;;) {
    const char *end = std::strchr(p, '\n');
    out += "    ";
    out.append(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    out += '\n';
    if (!end) break;
    p = end + 1;
  }
}

std::string param_help_text(const char *name) {
  for (const ParamHelpRow &row : kParamHelp) {
    if (std::strcmp(row.name, name) != 0) continue;
    std::string out;
    append_section(out, "PARAMETER NAME", row.name);
    append_section(out, "TYPE", row.type);
    append_section(out, "PURPOSE", row.purpose);
    append_section(out, "VALUES", row.values);
    if (row.notes) append_section(out, "NOTES", row.notes);
    out += "  ";
    return out;
  }
  return std::string();
}

}  // namespace
}  // namespace rz
