// The module's process-wide state and the statements that the import-time
// body runs: imports, class statements, function definitions and bindings.
#pragma once
#include <Python.h>

#include "runtime/decl.h"
#include "runtime/ref.h"

namespace rz {

// The one module object of the process and its namespace (borrowed; they live
// as long as the process once the import succeeded).
extern PyObject *g_module;
extern PyObject *g_dict;

// An interned str made once per call site: RZ_STR("Model").
#define RZ_STR(text)                                                    \
  ([]() -> PyObject * {                                                 \
    static PyObject *s_ = PyUnicode_InternFromString(text);             \
    return s_;                                                          \
  }())

// Keeps the host's cyclic collector from running while a block of objects
// that are all reachable is made (keys, handles, result dictionaries, index
// lists): collections triggered by their allocation would pass over the
// growing block again and again and cost more than making it. Restores the
// collector's previous state.
class CollectorPause {
 public:
  CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
  ~CollectorPause() {
    if (was_enabled_ && may_touch_python()) PyGC_Enable();
  }
  CollectorPause(const CollectorPause &) = delete;
  CollectorPause &operator=(const CollectorPause &) = delete;

  // The pass over the youngest objects that the collector would have made
  // by now (gc.collect(0)), when it was enabled before the pause. Run every
  // few thousand new objects of a large block, it meets them while they are
  // still in the processor's cache; one pass over a million of them after
  // the pause would fetch each from memory again.
  void young_pass();

 private:
  bool was_enabled_;
};

// Stops the collector from tracking a new tuple whose items can never be
// tracked (numbers, strings, untracked tuples), by the collector's own rule:
// such a tuple can never be part of a cycle, and the collector would untrack
// it at its first pass anyway. Spares that pass over the many keys a bulk
// builder makes. (An untracked dictionary still counts as trackable: it is
// tracked again once it holds a container.)
inline void untrack_if_atomic(PyObject *tuple) {
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(tuple); ++i) {
    PyObject *item = PyTuple_GET_ITEM(tuple, i);
    if (PyObject_IS_GC(item) && (!PyTuple_CheckExact(item) || PyObject_GC_IsTracked(item))) return;
  }
  if (PyObject_GC_IsTracked(tuple)) PyObject_GC_UnTrack(tuple);
}

// --- statements of the import-time body ------------------------------------

// `import name`: imports a standard module and binds it under its own name.
void import_module(const char *name);
// Binds `value` (borrowed) under `name` in the module namespace.
void bind(const char *name, PyObject *value);
// `second = first`: binds the object bound as `first` under `second` too.
void alias(const char *second, const char *first);
// A class statement: builds the class from its table and binds it.
// Returns the class (borrowed from the module namespace).
PyObject *define_class(const ClassDecl &decl);
// A module-level function: a built-in function bound under its name.
PyObject *define_function(const FunctionDecl &decl);
// Builds a class without binding it. `qualname` defaults to the class name.
Ref build_class(const ClassDecl &decl, const char *qualname = nullptr);
// `from module import name`: imports and returns the member (not bound);
// a missing member raises ImportError "cannot import name 'x'".
Ref import_from(const char *module, const char *name);

// --- run-time look-ups ------------------------------------------------------

// The object bound to `name` in the module namespace, looked up when called
// so that scripts may rebind module globals. Raises NameError when unbound.
Ref global(const char *name);
// As global(), but the name is an interned str.
Ref global(PyObject *name);
// A builtin kept at set-up (object, zip, ...), unaffected by later changes to
// the builtins module.
PyObject *kept_builtin(const char *name);

// --- host state ---------------------------------------------------------------

// Whether the host runs with assertions on (no -O): the few checks that the
// host's own assert statements would make are made only then.
bool assertions_enabled();

// --- instance fields ----------------------------------------------------------

// Reads a field from the instance dictionary, bypassing __getattr__ and
// __setattr__ of the class. Returns a borrowed reference or nullptr when the
// field is not set (no error is set then).
PyObject *field(PyObject *self, PyObject *name);
// Writes a field into the instance dictionary (value borrowed).
void set_field(PyObject *self, PyObject *name, PyObject *value);

}  // namespace rz
