// The exit gate (exit_gate.h).
#include "runtime/exit_gate.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "runtime/ref.h"

namespace rz {
namespace {

// Never destroyed: parked threads and static destructors may outlive it.
struct Gate {
  std::mutex mu;
  std::condition_variable left;
  std::atomic<bool> closed{false};
  std::thread::id closer;
  // The calls in the library: a count per model (nullptr: no model).
  std::unordered_map<void *, int> calls;
  int active = 0;
};

// A child made by fork() starts with no calls in the library (the threads
// that made them are not in it) and the gate's lock free: it is held
// across the fork.
Gate &gate() {
  static Gate *g = [] {
    auto *made = new Gate();
    pthread_atfork([] { gate().mu.lock(); }, [] { gate().mu.unlock(); },
                   [] {
                     Gate &c = gate();
                     c.calls.clear();
                     c.active = 0;
                     c.mu.unlock();
                   });
    return made;
  }();
  return *g;
}

// A thread that may not return to the interpreter: it waits for the
// process to end, holding nothing.
[[noreturn]] void park() {
  for (;;) pause();
}

bool parks_here(Gate &g) {
  return g.closed.load(std::memory_order_acquire) && std::this_thread::get_id() != g.closer;
}

}  // namespace

bool exit_gate_closed() { return gate().closed.load(std::memory_order_acquire); }

bool exit_gate_bars_this_thread() {
  Gate &g = gate();
  if (!g.closed.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(g.mu);
  return std::this_thread::get_id() != g.closer;
}

LibraryCall::LibraryCall(void *model) : ts_(PyEval_SaveThread()), model_(model) {
  Gate &g = gate();
  std::lock_guard<std::mutex> lock(g.mu);
  if (parks_here(g)) {
    g.mu.unlock();
    park();
  }
  ++g.calls[model_];
  ++g.active;
}

// A call is counted until its thread holds the interpreter lock again: the
// exit waits for it (without the lock), so no thread takes the lock back
// once finalization has begun, where the interpreter would end it with a
// forced unwind.
LibraryCall::~LibraryCall() {
  Gate &g = gate();
  {
    std::lock_guard<std::mutex> lock(g.mu);
    if (--g.calls[model_] == 0) g.calls.erase(model_);
    if (parks_here(g)) {
      --g.active;
      g.left.notify_all();
      g.mu.unlock();
      park();
    }
  }
  PyEval_RestoreThread(ts_);
  {
    std::lock_guard<std::mutex> lock(g.mu);
    --g.active;
  }
  g.left.notify_all();
}

void close_exit_gate(void (*stop)(void *), double wait_s) {
  Gate &g = gate();
  {
    std::lock_guard<std::mutex> lock(g.mu);
    if (g.closed.load()) return;
    g.closer = std::this_thread::get_id();
    g.closed.store(true, std::memory_order_release);
    g_interpreter_exiting.store(true);
    if (g.active == 0) return;
  }
  PyThreadState *ts = PyEval_SaveThread();
  {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait_s));
    std::unique_lock<std::mutex> lock(g.mu);
    while (g.active > 0) {
      // Asked again each round: a solve that began as the gate closed
      // (its call was in the library already) may have missed the first.
      if (stop)
        for (auto &entry : g.calls)
          if (entry.first) stop(entry.first);
      Clock::time_point next = Clock::now() + std::chrono::milliseconds(50);
      g.left.wait_until(lock, next < end ? next : end);
      if (Clock::now() >= end) break;
    }
  }
  PyEval_RestoreThread(ts);
}

}  // namespace rz
