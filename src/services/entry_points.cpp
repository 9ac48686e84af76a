// The native entry points published in __kyv_capi__: the solve callback,
// which dispatches a library callback call to the wrapper of the user's
// function, and the log line callback.
#include "services/entry_points.h"

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "runtime/capsules.h"
#include "runtime/errors.h"
#include "runtime/exit_gate.h"
#include "runtime/forced_unwind.h"
#include "runtime/module.h"
#include "runtime/pyutil.h"
#include "runtime/ref.h"

namespace rz {

namespace {

// One log line: standard output first (written and flushed), then the
// logger named after the module at level INFO, without one final newline.
void emit_log_line(const char *text) {
  Ref line = Ref::check(
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "strict"));
  // sys and logging are the module's globals, and sys.stdout is looked up
  // for every line, so a replaced standard output is honoured.
  Ref sys = global(RZ_STR("sys"));
  Ref out = Ref::check(PyObject_GetAttr(sys.get(), RZ_STR("stdout")));
  Ref written = Ref::check(PyObject_CallMethodOneArg(out.get(), RZ_STR("write"), line.get()));
  Ref flushed = Ref::check(PyObject_CallMethodNoArgs(out.get(), RZ_STR("flush")));

  Py_ssize_t n = PyUnicode_GET_LENGTH(line.get());
  if (n > 0 && PyUnicode_READ_CHAR(line.get(), n - 1) == '\n')
    line = Ref::check(PyUnicode_Substring(line.get(), 0, n - 1));

  Ref logging = global(RZ_STR("logging"));
  Ref name = global(RZ_STR("__name__"));
  Ref logger =
      Ref::check(PyObject_CallMethodOneArg(logging.get(), RZ_STR("getLogger"), name.get()));
  Ref logged = Ref::check(PyObject_CallMethodOneArg(logger.get(), RZ_STR("info"), line.get()));
}

// Prints the pending exception with its traceback, then reports it as
// unraisable; the error indicator is clear afterwards.
void report_log_failure() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  // PyErr_Display prints without PyErr_Print's handling of SystemExit,
  // which would end the process from inside a library call.
  if (type) PyErr_Display(type, value, tb);
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
  PyErr_WriteUnraisable(RZ_STR("razidezu.logcallbackstub"));
}

// One solve callback call: finds the Model of the library model in
// __modelmap and calls its wrapper's callback(model, cbdata, where).
void dispatch_callback(void *model, void *cbdata, int where) {
  Ref key = Ref::check(PyLong_FromLongLong(static_cast<long long>(reinterpret_cast<intptr_t>(model))));
  Ref map = global(RZ_STR("__modelmap"));
  // A library model that no run with a callback entered: nothing to call.
  if (!check(PySequence_Contains(map.get(), key.get()))) return;
  Ref entry = Ref::check(PyObject_GetItem(map.get(), key.get()));
  Ref handle = wrap_ptr(cbdata);
  Ref wrapper = Ref::check(PyObject_GetAttr(entry.get(), RZ_STR("_callback")));
  Ref where_obj = Ref::check(PyLong_FromLong(where));
  Ref result = Ref::check(PyObject_CallMethodObjArgs(wrapper.get(), RZ_STR("callback"), entry.get(),
                                                     handle.get(), where_obj.get(), nullptr));
}

// KeyboardInterrupt and SystemExit raised by callbacks, by library model,
// kept until the run's optimize raises them again. Used with the
// interpreter lock held.
std::unordered_map<void *, PyObject *> &kept_exits() {
  static auto *m = new std::unordered_map<void *, PyObject *>();
  return *m;
}

// Reports the pending exception of a callback call: first printed with its
// traceback (recorded as the last exception), then as unraisable. The error
// indicator is clear afterwards.
void report_failure() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  Py_XINCREF(type);
  Py_XINCREF(value);
  Py_XINCREF(tb);
  PyErr_Restore(type, value, tb);
  PyErr_PrintEx(1);
  PyErr_Restore(type, value, tb);
  PyErr_WriteUnraisable(RZ_STR("razidezu.callbackstub"));
}

// Set by note_post_failure during this thread's callback call.
thread_local bool t_post_failed = false;

// A failed callback call of `model`: a KeyboardInterrupt or SystemExit is
// kept for the run's optimize (the first one of the run; a later one is
// dropped), anything else is reported. Returns 1, which stops the run,
// except for a pending solution that failed to post after the user's
// function returned: reported, and the run goes on (0). The error
// indicator is clear afterwards.
int callback_failed(void *model) {
  const bool post = t_post_failed;
  t_post_failed = false;
  if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || PyErr_ExceptionMatches(PyExc_SystemExit)) {
    Ref exc = take_pending_error();
    PyObject *&slot = kept_exits()[model];
    if (!slot) slot = exc.release();
    return 1;
  }
  report_failure();
  return post ? 0 : 1;
}

int log_failed(void *) {
  report_log_failure();
  return 0;
}

// Runs `work` for an entry point and returns the entry point's result: 0,
// or on a failure of `work` what `failed(subject)` returns after clearing
// it. The interpreter lock is taken (re-entrantly) and given back on every
// path, and an exception already pending on this thread (a line logged
// while one is being handled) is kept aside and put back afterwards; a C++
// exception without a Python error becomes SystemError(`failure`).
template <class Work>
int run_reported(Work work, const char *failure, int (*failed)(void *), void *subject) {
  int rc = 0;
  PyGILState_STATE state = PyGILState_Ensure();
  {
    PendingErrorKept kept;
    try {
      work();
    } catch (...) {
      rz::rethrow_forced_unwind();
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, failure);
    }
    if (PyErr_Occurred()) rc = failed(subject);
  }
  PyGILState_Release(state);
  return rc;
}

}  // namespace

void note_post_failure() { t_post_failed = true; }

Ref take_callback_exit(void *model) {
  auto it = kept_exits().find(model);
  if (it == kept_exits().end()) return Ref();
  Ref exc(it->second);
  kept_exits().erase(it);
  return exc;
}

void raise_again(Ref exc) {
  PyObject *type = Py_NewRef(reinterpret_cast<PyObject *>(Py_TYPE(exc.get())));
  PyObject *tb = PyException_GetTraceback(exc.get());
  PyErr_Restore(type, exc.release(), tb);
  throw_pyerr();
}

// The library calls this on whatever thread runs the solve; the interpreter
// lock is taken here and given back on every path. The result is 0, or 1
// when the user's function failed: the failure is reported (or, for a
// KeyboardInterrupt or SystemExit, kept for optimize to raise again) and the
// nonzero result makes the library end the run, INTERRUPTED.
int callbackstub(void *model, void *cbdata, int where, void *) {
  if (interpreter_finalizing() || !g_dict || exit_gate_bars_this_thread()) return 0;
  t_post_failed = false;
  return run_reported([&] { dispatch_callback(model, cbdata, where); }, "razidezu: callback failed",
                      callback_failed, model);
}

// The library may call this on any thread, with or without the interpreter
// lock held by that thread; the lock is taken here (re-entrantly) and given
// back on every path. The result is always 0, so no failure of the host
// ever interrupts the library.
int logcallbackstub(const char *text, void *) {
  // During finalisation the interpreter cannot be entered safely any more.
  if (!text || interpreter_finalizing() || !g_dict || exit_gate_bars_this_thread()) return 0;
  return run_reported([&] { emit_log_line(text); }, "razidezu: log line failed", log_failed, nullptr);
}

}  // namespace rz
