// Runs in progress, as QLXterminate finds them (see terminate.cpp).
#pragma once

#include <atomic>
#include <csignal>

#include "divozovuz100.h"

namespace qlx {

// Registers a run of `model` whose stop flag is `flag` for the entry's life.
class RunningEntry {
 public:
  RunningEntry(QLXmodel *model, std::atomic<int> *flag);
  ~RunningEntry();
  RunningEntry(const RunningEntry &) = delete;
  RunningEntry &operator=(const RunningEntry &) = delete;

 private:
  int slot_ = -1;
};

// Sets the stop flag of the registered run of `model`; false when none is
// registered. Lock-free and async-signal-safe; never dereferences `model`.
bool terminate_running(QLXmodel *model);
// Whether some runs did not fit into the table.
bool runs_beyond_table();

struct SolveState;

// For the life of the scope, when QLXsetsignal armed the model (and we are
// on the process's main thread): SIGINT sets the run's stop flag instead of
// reaching the previous handler, which is restored afterwards. Consumes the
// arming. For every kind of run (solve, and later IIS or tuning).
class SignalScope {
 public:
  explicit SignalScope(SolveState &st);
  ~SignalScope();
  SignalScope(const SignalScope &) = delete;
  SignalScope &operator=(const SignalScope &) = delete;

 private:
  bool active_ = false;
  struct sigaction old_ {};
};

}  // namespace qlx
