// Owning references and the error convention of the module's C++ code.
//
// Feature code holds every new reference in a Ref, so no path leaks or
// double-frees. A failed CPython call leaves a Python error set; the code then
// throws PyErrSet, and the boundary (the member-function type, the module
// functions, the import body) returns nullptr with that error in place.
#pragma once
#include <Python.h>

#include <atomic>
#include <utility>

namespace rz {

// Set (once, never cleared) when the interpreter begins to exit: the exit
// hook, before finalization starts (exit_gate.h).
inline std::atomic<bool> g_interpreter_exiting{false};

// Whether this thread may touch Python objects now. A thread that the
// interpreter ends during finalization (a daemon thread that wants the
// interpreter lock back) leaves by a forced unwind through every C++ frame
// on its stack, without the lock, while the exiting thread runs the
// collector and frees modules: clean-up code on that unwind (a Ref's
// release, a guard's restore) must leave Python alone, and what it would
// have released is left to the process's end. Outside the exit this is
// one relaxed load.
inline bool may_touch_python() noexcept {
  return !g_interpreter_exiting.load(std::memory_order_relaxed) || PyGILState_Check();
}

// Thrown after a Python error has been set.
struct PyErrSet {};

[[noreturn]] inline void throw_pyerr() { throw PyErrSet{}; }

class Ref {
 public:
  Ref() noexcept = default;
  // Takes ownership of a new reference (nullptr allowed).
  explicit Ref(PyObject *owned) noexcept : p_(owned) {}
  Ref(const Ref &o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref &operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_ && may_touch_python()) Py_DECREF(p_);
  }

  // A new owning reference to a borrowed object.
  static Ref borrow(PyObject *borrowed) noexcept {
    Py_XINCREF(borrowed);
    return Ref(borrowed);
  }
  // Takes ownership of a new reference; throws PyErrSet when it is nullptr.
  static Ref check(PyObject *owned) {
    if (!owned) throw_pyerr();
    return Ref(owned);
  }

  PyObject *get() const noexcept { return p_; }
  PyObject *release() noexcept { return std::exchange(p_, nullptr); }
  // A new reference for returning to CPython.
  PyObject *newref() const noexcept {
    Py_XINCREF(p_);
    return p_;
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset(PyObject *owned = nullptr) noexcept { Py_XSETREF(p_, owned); }

 private:
  PyObject *p_ = nullptr;
};

// Throws PyErrSet when a CPython call that returns a status failed (< 0).
inline int check(int rc) {
  if (rc < 0) throw_pyerr();
  return rc;
}
// Throws PyErrSet when a CPython call returned nullptr; passes the pointer on.
inline PyObject *check(PyObject *p) {
  if (!p) throw_pyerr();
  return p;
}

// A new reference to None, for members that return nothing.
inline PyObject *none() { Py_RETURN_NONE; }

}  // namespace rz
