// The gate that the module's library calls without the interpreter lock
// pass through, so that threads still inside the library when the
// interpreter exits never crash it.
//
// At exit (quelix._cleanup, the first thing it does) the gate closes: every
// run of a model that a call of another thread is making is told to stop
// (the caller's `stop`), and the exit waits, without the lock, until those
// calls have come back from the library (at most a few seconds). A thread
// whose call comes back after the gate closed, or that would start one then,
// parks for good without the interpreter lock: it never takes the lock again,
// so the interpreter never ends it with a forced unwind through our frames,
// and it makes no library call once finalization has begun. The process ends
// with its exit code as if the thread had not been there, as daemon threads
// do. The thread that closed the gate (the one running the exit) is never
// parked.
#pragma once

#include <Python.h>

#include <exception>
#include <utility>

namespace rz {

// Whether the gate is closed (the interpreter is exiting).
bool exit_gate_closed();
// Whether this thread may no longer enter the interpreter from the library
// (a callback): the gate is closed and this is not the exiting thread.
bool exit_gate_bars_this_thread();

// One library call of this thread, with the interpreter lock released
// between the constructor and the destructor; `model` (may be null) is the
// library model whose run the call makes, for the exit to stop.
class LibraryCall {
 public:
  explicit LibraryCall(void *model = nullptr);
  ~LibraryCall();
  LibraryCall(const LibraryCall &) = delete;
  LibraryCall &operator=(const LibraryCall &) = delete;

 private:
  PyThreadState *ts_;
  void *model_;
};

// Runs `call` (a library call) with the interpreter lock released.
template <class F>
auto without_gil(F &&call, void *model = nullptr) {
  LibraryCall scope(model);
  return std::forward<F>(call)();
}

// Closes the gate (with the interpreter lock held; it is released while the
// exit waits): `stop(model)` for each run of another thread, then a wait of
// at most `wait_s` seconds for the calls still in the library. From then on
// clean-up code on a thread without the lock leaves Python alone
// (may_touch_python, ref.h): a thread that is not in a library call (it is
// building a model, say, with Python code running under its frames) is
// ended by the interpreter's forced unwind, not parked.
void close_exit_gate(void (*stop)(void *), double wait_s);

}  // namespace rz
