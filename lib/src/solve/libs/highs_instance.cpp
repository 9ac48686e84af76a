#include "solve/libs/highs_instance.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "core/numbers.h"

namespace qlx {
namespace {

// Idle instances kept per thread: the run's instance, the root node's and
// a nested solve's fit.
constexpr size_t kMaxIdle = 4;
// An instance that held more than this (columns, rows and nonzeros) is
// destroyed instead of kept.
constexpr long long kMaxKeptSize = 200000;

thread_local int t_runs = 0;
thread_local int t_holds = 0;  // HighsHold scopes alive
thread_local std::vector<void *> t_kept;
// The `threads` option the thread's task scheduler was started for, -1
// when there is none. HiGHS starts it on the first run and keeps it, with
// its number of worker threads, until an instance is destroyed.
thread_local HighsInt t_scheduler_threads = -1;

void destroy_now(void *h);

// Destroys the instances kept while runs or holds were in progress.
void destroy_kept() {
  if (t_runs > 0 || t_holds > 0) return;
  std::vector<void *> kept;
  kept.swap(t_kept);
  for (void *h : kept) destroy_now(h);
}

// The thread's idle instances, destroyed when the thread ends.
struct Idle {
  std::vector<void *> list;
  ~Idle() {
    for (void *h : list) destroy_now(h);
  }
};
thread_local Idle t_idle;

// A child process made by fork has a copy of the scheduler kept by the
// forking thread, but none of its worker threads: a run would wait for them
// for ever, and so would shutting it down the usual way (Highs_destroy
// waits for the workers). So the count of forks is kept, and a thread that
// finds itself in a new process first lets go of the inherited scheduler
// without waiting (its memory is left behind) before any run or destroy.
std::atomic<unsigned> g_forks{0};
thread_local unsigned t_forks = 0;

void note_fork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

void drop_inherited_scheduler() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, note_fork); });
  unsigned forks = g_forks.load(std::memory_order_relaxed);
  if (t_forks == forks) return;
  t_forks = forks;
  Highs_resetGlobalScheduler(0);
  t_scheduler_threads = -1;
}

// Highs_destroy, which also shuts the thread's scheduler down.
void destroy_now(void *h) {
  drop_inherited_scheduler();
  Highs_destroy(h);
  t_scheduler_threads = -1;
}

// Stands in for the callback of the run that used the instance last, so
// that nothing it left behind can reach that run's state.
void no_callback(int, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *, void *) {}

// Our settings on top of HiGHS's defaults; false when HiGHS refuses one.
bool configure(void *h) {
  return Highs_setBoolOptionValue(h, "output_flag", false) != kHighsStatusError &&
         Highs_setBoolOptionValue(h, "log_to_console", false) != kHighsStatusError &&
         Highs_setDoubleOptionValue(h, "infinite_bound", kInf) != kHighsStatusError &&
         Highs_setDoubleOptionValue(h, "infinite_cost", kInf) != kHighsStatusError;
}

// Whether an instance given back is worth keeping, and cleared back to the
// state of a new one when it is.
bool clear_for_reuse(void *h) {
  if (t_idle.list.size() >= kMaxIdle) return false;
  long long size = static_cast<long long>(Highs_getNumCol(h)) + Highs_getNumRow(h) +
                   Highs_getNumNz(h) + Highs_getHessianNumNz(h);
  if (size > kMaxKeptSize) return false;
  // Every option back to its default, then the model and everything solved
  // from it (solution, basis, presolve, starts) dropped, and the clocks
  // back to zero: HiGHS's clear keeps the time its runs took.
  if (Highs_clear(h) == kHighsStatusError) return false;
  if (Highs_zeroAllClocks(h) == kHighsStatusError) return false;
  if (Highs_setCallback(h, no_callback, nullptr) == kHighsStatusError) return false;
  return configure(h);
}

}  // namespace

void *create_highs() {
  if (!t_idle.list.empty()) {
    void *h = t_idle.list.back();
    t_idle.list.pop_back();
    return h;
  }
  void *h = Highs_create();
  if (!h) throw std::bad_alloc();
  configure(h);
  return h;
}

bool reset_highs_options(void *highs) {
  return Highs_resetOptions(highs) != kHighsStatusError && configure(highs);
}

HighsInt run_highs(void *highs) {
  // A run that asks for another number of threads than the kept scheduler
  // has gets a new scheduler (HiGHS would go on with the old one), unless a
  // run below this one is still using it.
  HighsInt threads = 0;
  Highs_getIntOptionValue(highs, "threads", &threads);
  if (t_runs == 0) {
    drop_inherited_scheduler();
    if (t_scheduler_threads >= 0 && t_scheduler_threads != threads) Highs_resetGlobalScheduler(1);
    t_scheduler_threads = threads;
  }
  struct Depth {
    Depth() { ++t_runs; }
    ~Depth() {
      --t_runs;
      destroy_kept();
    }
  } depth;
  // HiGHS's run clock adds up every run of the instance, and its time_limit
  // is read against that sum: a time_limit set from the time the caller has
  // left would count the instance's earlier runs (another run's, for one
  // kept idle) against it. Every run starts its clock from zero.
  Highs_zeroAllClocks(highs);
  return Highs_run(highs);
}

void destroy_highs(void *highs) {
  if (!highs) return;
  if (clear_for_reuse(highs)) {
    t_idle.list.push_back(highs);
    return;
  }
  if (t_runs > 0 || t_holds > 0) {
    t_kept.push_back(highs);
    return;
  }
  destroy_now(highs);
}

HighsHold::HighsHold() { ++t_holds; }

HighsHold::~HighsHold() {
  --t_holds;
  destroy_kept();
}

}  // namespace qlx
