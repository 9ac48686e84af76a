// Runs in progress, as QLXterminate finds them (see terminate.cpp).
#pragma once

#include <atomic>
#include <chrono>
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

// Watches a call into a solver that has no progress hook of its own: while
// the watch lives, a background thread looks at `flag` (terminate(), Ctrl-C)
// every few milliseconds and at `deadline`, and the first time either says
// stop it calls `stop(arg)`, once. `stop` runs on that thread under the
// watcher's lock, which the destructor also takes: once the watch is gone,
// `stop` is never called, so it may touch what the call is working on (it
// must only ask the solver to end, e.g. lower a limit the solver re-reads).
// One thread serves every watch of the process; it is started on first use
// and sleeps while nothing is watched.
class CallWatch {
 public:
  enum Reason { kNone = 0, kFlag = 1, kDeadline = 2 };
  CallWatch(const std::atomic<int> *flag, std::chrono::steady_clock::time_point deadline, void (*stop)(void *),
            void *arg);
  // The same, handed to the watcher thread only once the call has run for
  // the watcher's period: until then the calling thread looks at `flag` and
  // `deadline` itself, at each of the call's steps (poll()). A short call
  // then wakes no thread. For calls whose steps are short or stop
  // themselves (a factorisation that looks at the flag and the deadline
  // while it works), since a deadline that passes during a step is seen at
  // the next one.
  struct Deferred {};
  CallWatch(const std::atomic<int> *flag, std::chrono::steady_clock::time_point deadline, void (*stop)(void *),
            void *arg, Deferred);
  // The same with a stop that the solver may refuse for now (it is between
  // two of its steps and takes no request there): `ask(arg)` returns
  // whether it was taken, and is called again every few milliseconds until
  // it is, for as long as the watch lives.
  CallWatch(const std::atomic<int> *flag, std::chrono::steady_clock::time_point deadline, bool (*ask)(void *),
            void *arg);
  ~CallWatch();
  CallWatch(const CallWatch &) = delete;
  CallWatch &operator=(const CallWatch &) = delete;
  // Why `stop` was called (kNone: it was not). Final once the watch is gone;
  // read it after the call returns.
  Reason reason() const { return static_cast<Reason>(reason_.load()); }
  // A deferred watch's look on the calling thread, between two of the
  // call's steps: `stop(arg)` where the flag is set or the deadline has
  // passed; the watch handed to the watcher once its period has gone by.
  // Nothing for a watch that is not deferred or was handed over.
  void poll();

  struct Entry;

 private:
  void watch(Entry *entry);

  Entry *entry_ = nullptr;
  // A deferred watch's entry until it is handed over or its stop is made.
  Entry *deferred_ = nullptr;
  std::chrono::steady_clock::time_point hand_over_at_{};
  std::atomic<int> reason_{kNone};
};

}  // namespace qlx
