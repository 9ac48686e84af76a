// The module's entry point and import-time body.
//
// The host uses multi-phase initialisation: PyInit_razidezu only hands over
// the module definition; the creation step admits one interpreter per
// process and makes (or hands back) the one module object; the execution
// step does the set-up, runs the source units in their fixed order and binds
// the pickling reconstructors. A second import in the same process returns
// the same module and runs nothing again; a failed import leaves nothing
// held, so the next one starts afresh.
#include <Python.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "expr/expr_types.h"
#include "runtime/compat.h"
#include "runtime/errors.h"
#include "runtime/forced_unwind.h"
#include "runtime/function.h"
#include "runtime/generator.h"
#include "runtime/init_state.h"
#include "runtime/module.h"
#include "services/entry_points.h"
#include "services/units.h"

namespace rz {

namespace {

int64_t g_interpreter_id = -1;
// The module object, held once run_body has adopted it; dropped by a failed
// import.
PyObject *g_held = nullptr;
bool g_generator_registered = false;


// The builtins the module's code uses, looked up once at set-up.
const char *const kKeptBuiltins[] = {
    "object", "property", "staticmethod", "ImportError", "zip", "range", "MemoryError",
    "DeprecationWarning", "NotImplemented", "reversed", "min", "NotImplementedError",
    "ValueError", "IndexError", "enumerate", "AttributeError", "Ellipsis", "max",
    "RuntimeWarning", "all", "TypeError", "map", "AssertionError", "super", "range", "sum",
    "OverflowError", "KeyError", "chr", "NameError", "id",
};

PyObject *module_create(PyObject *spec, PyModuleDef *) {
  int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1) return nullptr;
  if (g_interpreter_id == -1) {
    g_interpreter_id = id;
  } else if (id != g_interpreter_id) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return nullptr;
  }
  if (g_held) return Py_NewRef(g_held);

  Ref name(PyObject_GetAttrString(spec, "name"));
  if (!name) return nullptr;
  Ref module(PyModule_NewObject(name.get()));
  if (!module) return nullptr;
  PyObject *mdict = PyModule_GetDict(module.get());
  struct {
    const char *from, *to;
    bool skip_none;
  } copies[] = {{"loader", "__loader__", false},
                {"origin", "__file__", false},
                {"parent", "__package__", false},
                {"submodule_search_locations", "__path__", true}};
  for (auto &c : copies) {
    Ref v(PyObject_GetAttrString(spec, c.from));
    if (!v) {
      if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        continue;
      }
      return nullptr;
    }
    if (c.skip_none && v.get() == Py_None) continue;
    if (PyDict_SetItemString(mdict, c.to, v.get()) < 0) return nullptr;
  }
  return module.release();
}

// Compares the host version the module was built for ("3.11") with the
// running one, position by position over at most four characters.
int check_host_version() {
  char built[8];
  std::snprintf(built, sizeof built, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
  const char *running = Py_GetVersion();
  bool match = true;
  for (int i = 0; i < 4; ++i) {
    if (built[i] == '\0') {
      match = !(running[i] >= '0' && running[i] <= '9');
      break;
    }
    if (running[i] != built[i]) {
      match = false;
      break;
    }
  }
  if (match) return 0;
  char short_running[5] = {0};
  int dots = 0;
  for (int i = 0; i < 4 && running[i]; ++i) {
    char c = running[i];
    if (c == '.') {
      if (++dots == 2) break;
    } else if (!(c >= '0' && c <= '9')) {
      break;
    }
    short_running[i] = c;
  }
  char message[200];
  std::snprintf(message, sizeof message,
                "compiletime version %s of module '%.100s' does not match runtime version %s",
                built, "razidezu", short_running);
  return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
}

// Registers the generator type with collections.abc.Generator (and with
// backports_abc when that module exists), once per process.
void register_generator_with(PyObject *abc_module) {
  Ref gen = Ref::check(PyObject_GetAttrString(abc_module, "Generator"));
  Ref r = Ref::check(PyObject_CallMethod(gen.get(), "register", "O", (PyObject *)&GeneratorType));
}

void register_generator() {
  if (g_generator_registered) return;
  Ref abc(PyImport_ImportModule("collections.abc"));
  if (!abc) {
    PyErr_WriteUnraisable(nullptr);
    if (PyErr_WarnEx(PyExc_RuntimeWarning,
                     "razidezu failed to register its generator type with collections.abc",
                     1) < 0) {
      throw_pyerr();
    }
    return;
  }
  g_generator_registered = true;
  register_generator_with(abc.get());
  Ref backports(PyImport_ImportModule("backports_abc"));
  if (backports) {
    PyObject *gen = PyObject_GetAttrString(backports.get(), "Generator");
    if (gen) {
      PyObject *r = PyObject_CallMethod(gen, "register", "O", (PyObject *)&GeneratorType);
      Py_XDECREF(r);
      Py_DECREF(gen);
    }
  }
  PyErr_Clear();
}

PyObject *make_capsule(void *pointer, const char *name) {
  return PyCapsule_New(pointer, name, nullptr);
}

struct Unit {
  const char *name;
  void (*run)();
};

const Unit kUnits[] = {
    {"extern", unit_extern},       {"env", unit_env},
    {"var", unit_var},             {"constr", unit_constr},
    {"sos", unit_sos},             {"qconstr", unit_qconstr},
    {"genconstr", unit_genconstr}, {"tempconstr", unit_tempconstr},
    {"linexpr", unit_linexpr},     {"quadexpr", unit_quadexpr},
    {"mvar", unit_mvar},           {"mlinexpr", unit_mlinexpr},
    {"mquadexpr", unit_mquadexpr}, {"mconstr", unit_mconstr},
    {"mqconstr", unit_mqconstr},   {"util", unit_util},
    {"column", unit_column},       {"model", unit_model},
    {"batch", unit_batch},         {"genexpr", unit_genexpr},
    {"multidict", unit_multidict}, {"attrconst", unit_attrconst},
    {"attrutil", unit_attrutil},   {"param", unit_param},
    {"paramconst", unit_paramconst}, {"exception", unit_exception},
    {"callback", unit_callback},   {"errorconst", unit_errorconst},
    {"statusconst", unit_statusconst}, {"tupledict", unit_tupledict},
    {"tuplelist", unit_tuplelist}, {"qlx", unit_qlx},
    {"quelix", unit_quelix},
};

// The set-up after the checks of module_exec: adopts the module, runs the
// source units and makes the last bindings. Throws on failure with the
// Python error set.
void run_body(PyObject *module, bool &added_to_sys_modules) {
  begin_unit("razidezu");
  // Adopt the module; __builtins__.
  g_held = Py_NewRef(module);
  g_module = module;
  g_dict = PyModule_GetDict(module);
  Ref builtins = Ref::check(PyImport_ImportModule("builtins"));
  check(PyDict_SetItemString(g_dict, "__builtins__", builtins.get()));
  // Also known as "razidezu" when imported under another name.
  PyObject *modules = PyImport_GetModuleDict();
  PyObject *existing = PyDict_GetItemString(modules, "razidezu");
  if (!existing) {
    check(PyDict_SetItemString(modules, "razidezu", module));
    added_to_sys_modules = true;
  }
  // The builtins the module keeps.
  keep_builtins(builtins.get(), kKeptBuiltins, std::size(kKeptBuiltins));
  // The native entry points, callback first.
  PyObject *capi = PyDict_GetItemString(g_dict, "__kyv_capi__");
  Ref capi_ref;
  if (!capi) {
    capi_ref = Ref::check(PyDict_New());
    check(PyDict_SetItemString(g_dict, "__kyv_capi__", capi_ref.get()));
    capi = capi_ref.get();
  }
  Ref cb = Ref::check(make_capsule((void *)&callbackstub, "int (__stdcall )(void *, void *, int, void *)"));
  check(PyDict_SetItemString(capi, "callbackstub", cb.get()));
  Ref lg = Ref::check(make_capsule((void *)&logcallbackstub, "int (__stdcall )(char *, void *)"));
  check(PyDict_SetItemString(capi, "logcallbackstub", lg.get()));
  // The fixed-layout expression types.
  check(ready_linexpr_type());
  check(PyDict_SetItemString(g_dict, "LinExpr", LinExprType));
  check(ready_quadexpr_type());
  check(PyDict_SetItemString(g_dict, "QuadExpr", QuadExprType));
  // Generators count as the host's generators.
  register_generator();
  // The source units, in order.
  for (const Unit &u : kUnits) {
    begin_unit(u.name);
    u.run();
  }
  // The last bindings.
  begin_unit("razidezu");
  define_function(kUnpickleLinExpr);
  define_function(kUnpickleQuadExpr);
  Ref test = Ref::check(PyDict_New());
  check(PyDict_SetItemString(g_dict, "__test__", test.get()));
}

// Undoes what a failed import registered: the exit hook of the module-state
// class and the sys.modules entry that run_body made under the name
// "razidezu".
void undo_failed_import(PyObject *module, bool added_to_sys_modules) {
  PendingErrorKept kept;  // the import's error, set again on the way out
  PyObject *mdict = PyModule_GetDict(module);
  PyObject *quelix = mdict ? PyDict_GetItemString(mdict, "quelix") : nullptr;
  if (quelix) {
    PyObject *hook = PyObject_GetAttrString(quelix, "_cleanup");
    PyObject *atexit = hook ? PyImport_ImportModule("atexit") : nullptr;
    if (atexit) {
      PyObject *r = PyObject_CallMethod(atexit, "unregister", "O", hook);
      Py_XDECREF(r);
    }
    Py_XDECREF(atexit);
    Py_XDECREF(hook);
    PyErr_Clear();
  }
  if (added_to_sys_modules) {
    PyObject *modules = PyImport_GetModuleDict();
    if (PyDict_GetItemString(modules, "razidezu") == module) {
      if (PyDict_DelItemString(modules, "razidezu") < 0) PyErr_Clear();
    }
  }
}

int module_exec(PyObject *module) {
  // A second initialisation.
  if (g_held) {
    if (g_held == module) return 0;
    PyErr_SetString(PyExc_RuntimeError,
                    "Module 'razidezu' has already been imported. Re-initialisation is not "
                    "supported.");
    return -1;
  }
  // The host version, then the module's own types.
  if (check_host_version() < 0 || ready_function_type() < 0 || ready_generator_type() < 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init razidezu");
    return -1;
  }
  bool added = false;
  try {
    run_body(module, added);
    return 0;
  } catch (...) {
    rz::rethrow_forced_unwind();
    set_error_from_exception();
  }
  add_traceback_entry("init razidezu", current_unit(), current_statement());
  undo_failed_import(module, added);
  Py_CLEAR(g_held);
  g_module = nullptr;
  g_dict = nullptr;
  return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, (void *)module_create},
    {Py_mod_exec, (void *)module_exec},
#ifdef Py_mod_multiple_interpreters
    // The module keeps process-wide state, so it tells the interpreters
    // that have the slot (3.12 on) that it cannot be loaded into a second
    // one: they refuse an isolated sub-interpreter before the creation step
    // runs. The creation step's own check still refuses every other case.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "razidezu", nullptr, 0, nullptr, module_slots,
};

}  // namespace

}  // namespace rz

PyMODINIT_FUNC PyInit_razidezu(void) { return PyModuleDef_Init(&rz::module_def); }
