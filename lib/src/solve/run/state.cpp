// The per-model solve state: made on first use and kept for the model's
// life, and the claim on its one run slot that a solve, an IIS computation
// or a tuning run holds while it runs.
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "solve/run/state.h"
#include "store/store.h"

namespace qlx {
namespace {

std::mutex g_state_mutex;

// Every model's first look at its solve state takes the lock, also in a
// child made by fork() while another thread of the parent (a batch
// service's solve, its JSON solution) held it: the lock is held across the
// fork, so that the child gets it free.
std::mutex &state_mutex() {
  static const bool registered = [] {
    return pthread_atfork([] { g_state_mutex.lock(); }, [] { g_state_mutex.unlock(); },
                          [] { g_state_mutex.unlock(); }) == 0;
  }();
  (void)registered;
  return g_state_mutex;
}

}  // namespace

int in_progress(Model *m) {
  return m->fail(QLX_ERROR_OPTIMIZATION_IN_PROGRESS, "Optimization in progress");
}

int check_not_running(Model *m) { return solve_running(m) ? in_progress(m) : 0; }

RunClaim::RunClaim(Model *m, SolveState &st) : st_(st) {
  bool idle = false;
  if (!st.running.compare_exchange_strong(idle, true)) {
    rc_ = in_progress(m);
    return;
  }
  st.terminate.store(0);
  entry_.emplace(m->handle, &st.terminate);
}

RunClaim::~RunClaim() {
  if (rc_ != 0) return;
  entry_.reset();
  st_.running.store(false);
}

const EngineExtras &engine_extras(const Results &res) {
  static const EngineExtras none;
  return res.extras ? *res.extras : none;
}

SolveState &solve_state(Model *m) {
  std::lock_guard<std::mutex> lock(state_mutex());
  if (!m->solve) m->solve = std::make_shared<SolveState>();
  return *m->solve;
}

std::shared_ptr<SolveState> find_solve_state(Model *m) {
  std::lock_guard<std::mutex> lock(state_mutex());
  return m->solve;
}

bool solve_running(Model *m) {
  std::shared_ptr<SolveState> st = find_solve_state(m);
  return st && st->running.load();
}

unsigned long long next_run_serial() {
  static std::atomic<unsigned long long> last{0};
  return ++last;
}

}  // namespace qlx
