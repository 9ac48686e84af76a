// The steps of a run that call no solver (the model's facts, the factors of
// a cone program, polishing an answer) look at the run's stop flag
// (terminate(), Ctrl-C) and its TimeLimit through poll_stop(), once a
// column or block: so a stop is answered within a second on models where
// these steps take many seconds. Within a StopScope poll_stop() throws
// RunStopped once the scope's flag is set or its deadline has passed; the
// scope's owner catches it and ends the run with TIME_LIMIT or
// INTERRUPTED. Outside any scope it does nothing, so the same code serves
// callers that cannot end early. Never poll in code that a solver calls
// back, nor while holding what only a return would release.
#pragma once

#include <atomic>
#include <chrono>

namespace qlx {

struct RunStopped {
  bool timed_out = false;  // the deadline passed (else the flag was set)
};

// `from`: before that time the scope says nothing (a step that takes
// little is left to end, and the stop to whoever comes after it).
class StopScope {
 public:
  StopScope(const std::atomic<int> *flag, std::chrono::steady_clock::time_point deadline,
            std::chrono::steady_clock::time_point from = std::chrono::steady_clock::time_point::min());
  ~StopScope();
  StopScope(const StopScope &) = delete;
  StopScope &operator=(const StopScope &) = delete;

  // `fn(arg)` is called at the scope's polls (from its start, on its
  // thread) before the flag is looked at: a run's POLLING callback calls
  // (SolvePolling, run.h), whose terminate() the same poll then answers.
  void on_poll(void (*fn)(void *), void *arg) { poll_fn = fn, poll_arg = arg; }

  const std::atomic<int> *flag;
  std::chrono::steady_clock::time_point deadline, from;
  void (*poll_fn)(void *) = nullptr;
  void *poll_arg = nullptr;

 private:
  const StopScope *outer_;
};

// Throws RunStopped when the innermost scope of this thread says stop.
void poll_stop();

// Calls the innermost scope's hook (its POLLING callback calls), and
// nothing else: for a library's own interrupt checks inside a scope (the
// proofs' LPs on HiGHS), which read the stop flag themselves and must not
// throw. Outside any scope, or in a scope without a hook, it does nothing.
void poll_hook();

}  // namespace qlx
