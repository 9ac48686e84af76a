// The standard imports that the rest of the module reads at
// run time, the module-state class `quelix` and the module-level commands.
//
// `quelix` is never instantiated: its class attributes hold the process-wide
// state (interactive flag, default environment, exiting flag) and its class
// methods reach it. The class body registers the exit hook `_cleanup` with
// atexit while it runs, so hooks that a script registers after importing the
// module run before it.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "divozovuz100.h"
#include "docs/module.h"
#include "docs/param_help.h"
#include "expr/linexpr.h"
#include "runtime/capsules.h"
#include "runtime/errors.h"
#include "runtime/exit_gate.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "services/extern.h"
#include "services/units.h"

namespace rz {
namespace {

// --- class quelix -------------------------------------------------------------

// _cleanup(): closes the exit gate, marks the process as exiting, then disposes of the default
// environment. `quelix` is found by its module-level name when the hook runs.
// Whether the interpreter is exiting: the hook runs after threading's
// shutdown, which marks the main thread as stopped (a script or test that
// calls the hook itself goes on running).
bool interpreter_exiting() {
  PyObject *threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading");  // borrowed
  if (!threading) return true;
  Ref main = Ref::check(PyObject_CallMethod(threading, "main_thread", nullptr));
  Ref alive = Ref::check(PyObject_CallMethod(main.get(), "is_alive", nullptr));
  return !truthy(alive.get());
}

// How long the exit waits for other threads' calls into the library to
// come back once their runs are stopped.
constexpr double kExitWaitSeconds = 120.0;

PyObject *quelix__cleanup(PyObject *const *) {
  // At exit, runs of other threads are stopped first, and their threads
  // kept out of the interpreter from now on (exit_gate.h). The exit waits
  // for their calls to come back: a thread still inside a solver library
  // while the process tears down its static objects reads freed memory
  // (seen under the address sanitizer when a MIP's sub-MIP, which looks at
  // no stop, took more than a few seconds on a loaded machine). The wait
  // is bounded only against a call that never returns. A call that waits
  // for a Redis batch manager that is down (Batch.update() of a daemon
  // thread, say) is told to give up after its try under way rather than
  // wait out its ServerTimeout; what the server holds stays there.
  if (interpreter_exiting()) {
    QLXstopbatchwaits();
    close_exit_gate([](void *m) { QLXterminate(static_cast<QLXmodel *>(m)); }, kExitWaitSeconds);
  }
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
    rz::rethrow_forced_unwind();
    set_error_from_exception();
    return nullptr;
  }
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
  Ref env = getattr(cls, RZ_STR("_defaultenv"));
  if (env.get() == Py_None && truthy(create)) {
    Ref interactive = getattr(cls, RZ_STR("_quelix__interactive"));
    Ref logfile = Ref::check(PyUnicode_FromString(truthy(interactive.get()) ? "quelix.log" : ""));
    Ref env_class = global(RZ_STR("Env"));
    Ref kwargs = Ref::check(PyDict_New());
    check(PyDict_SetItemString(kwargs.get(), "logfilename", logfile.get()));
    check(PyDict_SetItemString(kwargs.get(), "isDefault", Py_True));
    Ref args = Ref::check(PyTuple_New(0));
    env = Ref::check(PyObject_Call(env_class.get(), args.get(), kwargs.get()));
    check(PyObject_SetAttr(cls, RZ_STR("_defaultenv"), env.get()));
    env = getattr(cls, RZ_STR("_defaultenv"));
  }
  return env.release();
}

// _getmodels(self): the (name, Model) pairs of the live models that the main
// module binds at its top level, sorted by name (a model bound to two names
// is listed twice).
PyObject *quelix__getmodels(PyObject *const *) {
  Ref sys = global(RZ_STR("sys"));
  Ref modules = getattr(sys.get(), RZ_STR("modules"));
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
    host_print({line.get()});
    return none();
  }
  Ref header = Ref::check(PyUnicode_FromString("Currently loaded models:"));
  host_print({header.get()});
  Ref colon = Ref::check(PyUnicode_FromString(":"));
  Ref it = Ref::check(PyObject_GetIter(all.get()));
  while (Ref entry = Ref(PyIter_Next(it.get()))) {
    Ref name = Ref::check(PySequence_GetItem(entry.get(), 0));
    Ref model = Ref::check(PySequence_GetItem(entry.get(), 1));
    host_print({name.get(), colon.get(), model.get()});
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

// A failed read: the reason printed, then QuelixError(0, "Unable to read
// model") raised with the reason as its note, so that code that catches the
// error can show why.
[[noreturn]] void read_failed(PyObject *reason) {
  host_print({reason});
  Ref exc = quelix_error(0, "Unable to read model");
  Ref added = Ref::check(PyObject_CallMethod(exc.get(), "add_note", "O", reason));
  raise_in_context(std::move(exc), Ref());
}

// read(self, modelname, env=None): a new Model holding the model read from
// the file (the first match of a name with "*" or "?"), in `env` or in the
// default environment. Failures are printed and raised as "Unable to read
// model" with the reason as a note.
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
      read_failed(Ref::check(PyUnicode_FromFormat("No file matching '%U' found", modelname.get())).get());
    }
    modelname = Ref::check(PySequence_GetItem(matches.get(), 0));
  }
  Ref uenv = Ref::borrow(env);
  if (uenv.get() == Py_None)
    uenv = Ref::check(PyObject_CallMethodNoArgs(cls, RZ_STR("_getdefaultenv")));
  Ref cenv = getattr(uenv.get(), RZ_STR("_cenv"));
  Ref holder;
  const char *name = c_text_of(modelname.get(), holder);
  // Looked up before the library call, so that nothing can fail between
  // reading the model and handing it to its owner.
  Ref model_class = global(RZ_STR("Model"));
  QLXmodel *m = nullptr;
  int rc = QLXreadmodel(unwrap<QLXenv>(cenv.get()), name, &m);
  if (rc != 0) {
    Ref geterrormsg = global(RZ_STR("__geterrormsg"));
    read_failed(Ref::check(PyObject_CallOneArg(geterrormsg.get(), uenv.get())).get());
  }
  if (!m) return none();
  Ref capsule = wrap_owned(m, QLXfreemodel);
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
    host_print({text.get()});
  } else {
    Ref doc = getattr(argument, RZ_STR("__doc__"));
    host_print({doc.get()});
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
  Ref bound = getattr(env.get(), method);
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

// --- the parameter help -------------------------------------------------------
//
// The printed text has the sections PARAMETER NAME, TYPE, PURPOSE, VALUES
// and, for some parameters, NOTES: each a heading indented by two blanks and
// its lines indented by four, sections separated by an empty line; the text
// begins with a newline and ends with a newline and two blanks. The prose
// comes from docs/param_help.h; the type, range and default are the
// library's, read when the help is printed.

void append_section(std::string &out, const char *heading, const std::string &lines) {
  out += "\n  ";
  out += heading;
  out += ":\n";
  for (size_t p = 0;;) {
    size_t end = lines.find('\n', p);
    out += "    ";
    out.append(lines, p, end == std::string::npos ? std::string::npos : end - p);
    out += '\n';
    if (end == std::string::npos) break;
    p = end + 1;
  }
}

// A double as the help shows it: the shortest text that reads back as the
// same value, in exponent form below 0.001 and from 1e6 on in magnitude
// ("1e-8", "2e-4", "1e6", and "1e100" for the library's infinity), else in
// positional form ("0.0078125", "0.05", "-1").
std::string help_number(double x) {
  char buf[64];
  char *end = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::scientific).ptr;
  *end = '\0';
  char *e = std::find(buf, end, 'e');
  int exponent = std::atoi(e + 1);
  if (x != 0 && (exponent < -3 || exponent >= 6))
    return std::string(buf, e) + "e" + std::to_string(exponent);
  end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed).ptr;
  return std::string(buf, end);
}

[[noreturn]] void raise_library_error(QLXenv *env, int rc) {
  Ref text = library_text(QLXgeterrormsg(env));
  raise_quelix(rc, text.get());
}

// The type and VALUES lines of a parameter, from the library's table.
void param_type_and_values(QLXenv *env, const char *name, std::string &type,
                           std::string &values) {
  int rc = 0;
  switch (QLXgetparamtype(env, name)) {
    case QLX_PARAM_INT: {
      int min, max, def;
      rc = QLXgetintparaminfo(env, name, nullptr, &min, &max, &def);
      type = "Integer";
      values = "Minimum : " + std::to_string(min) + "\nMaximum : " + std::to_string(max) +
               "\nDefault : " + std::to_string(def);
      break;
    }
    case QLX_PARAM_DOUBLE: {
      double min, max, def;
      rc = QLXgetdblparaminfo(env, name, nullptr, &min, &max, &def);
      type = "Double";
      values = "Minimum : " + help_number(min) + "\nMaximum : " + help_number(max) +
               "\nDefault : " + help_number(def);
      break;
    }
    case QLX_PARAM_STRING: {
      char def[QLX_MAX_STRLEN];
      rc = QLXgetstrparaminfo(env, name, nullptr, def);
      type = "String";
      values = std::string("Default : \"") + def + "\"";
      break;
    }
    default:  // not a name the library knows: its own code and text
      rc = QLXgetintparaminfo(env, name, nullptr, nullptr, nullptr, nullptr);
  }
  if (rc) raise_library_error(env, rc);
}

// The help text of one parameter, or "" when the help has no row for `name`
// (compared exactly, letter case included).
std::string param_help_text(QLXenv *env, const char *name) {
  for (const docs::ParamHelp &row : docs::kParamHelp) {
    if (std::strcmp(row.name, name) != 0) continue;
    std::string type, values;
    param_type_and_values(env, row.name, type, values);
    std::string out;
    append_section(out, "PARAMETER NAME", row.name);
    append_section(out, "TYPE", type);
    append_section(out, "PURPOSE", row.purpose);
    append_section(out, "VALUES", values);
    if (row.notes) append_section(out, "NOTES", row.notes);
    out += "  ";
    return out;
  }
  return std::string();
}

// paramHelp(paramname=None): the module's own help text of one parameter.
// The name is resolved by the default environment (created first, whatever
// the argument), so patterns work; the lookup of the help row is exact.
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
    host_print({label.get(), paramlist.get()});
    return none();
  }
  if (n == 1) {
    Ref name = Ref::check(PySequence_GetItem(paramlist.get(), 0));
    if (PyUnicode_Check(name.get())) {
      const char *key = PyUnicode_AsUTF8(name.get());
      if (!key) throw_pyerr();
      Ref cenv = getattr(env.get(), RZ_STR("_cenv"));
      std::string help = param_help_text(unwrap<QLXenv>(cenv.get()), key);
      if (!help.empty()) {
        Ref shown = Ref::check(
            PyUnicode_DecodeUTF8(help.data(), static_cast<Py_ssize_t>(help.size()), "strict"));
        host_print({shown.get()});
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
