// The native entry points published in __kyv_capi__. The solve callback's
// dispatch to user callbacks is built with the solving code; until then it
// accepts every call.
#include "entry_points.h"

#include <Python.h>

#include <cstring>

#include "runtime/module.h"
#include "runtime/ref.h"

namespace rz {

int callbackstub(void *, void *, int, void *) { return 0; }

namespace {

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing();
#else
  return _Py_IsFinalizing();
#endif
}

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

}  // namespace

// The library may call this on any thread, with or without the interpreter
// lock held by that thread; the lock is taken here (re-entrantly) and given
// back on every path. The result is always 0, so no failure of the host
// ever interrupts the library.
int logcallbackstub(const char *text, void *) {
  // During finalisation the interpreter cannot be entered safely any more.
  if (!text || interpreter_finalizing() || !g_dict) return 0;
  PyGILState_STATE state = PyGILState_Ensure();
  // An exception already pending on this thread (a line logged while one is
  // being handled) is kept aside and put back afterwards.
  PyObject *saved_type = nullptr, *saved_value = nullptr, *saved_tb = nullptr;
  PyErr_Fetch(&saved_type, &saved_value, &saved_tb);
  try {
    emit_log_line(text);
  } catch (...) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "razidezu: log line failed");
  }
  if (PyErr_Occurred()) report_log_failure();
  PyErr_Restore(saved_type, saved_value, saved_tb);
  PyGILState_Release(state);
  return 0;
}

}  // namespace rz
