// Stopping runs. The table of runs in progress that QLXterminate consults
// is lock-free and never reads through the model pointer it is given, so
// QLXterminate is safe from any thread and from signal handlers, and a NULL,
// freed or foreign pointer is simply not found. Runs beyond the table's size (rare:
// that many models solving at once) are reached through the model's solve
// state instead. SignalScope is the SIGINT hook that QLXsetsignal arms.
// CallWatch stops solver calls that cannot look at the stop flag themselves.
#include "solve/run/terminate.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "solve/run/state.h"

namespace qlx {
namespace {

constexpr int kSlots = 256;

struct Slot {
  std::atomic<QLXmodel *> model{nullptr};
  std::atomic<std::atomic<int> *> flag{nullptr};
};

Slot g_slots[kSlots];
std::atomic<int> g_overflow{0};

}  // namespace

RunningEntry::RunningEntry(QLXmodel *model, std::atomic<int> *flag) {
  for (int k = 0; k < kSlots; ++k) {
    QLXmodel *expected = nullptr;
    if (g_slots[k].model.compare_exchange_strong(expected, model)) {
      g_slots[k].flag.store(flag);
      slot_ = k;
      return;
    }
  }
  g_overflow.fetch_add(1);
}

RunningEntry::~RunningEntry() {
  if (slot_ < 0) {
    g_overflow.fetch_sub(1);
    return;
  }
  g_slots[slot_].flag.store(nullptr);
  g_slots[slot_].model.store(nullptr);
}

bool terminate_running(QLXmodel *model) {
  bool found = false;
  for (int k = 0; k < kSlots; ++k)
    if (g_slots[k].model.load() == model) {
      std::atomic<int> *f = g_slots[k].flag.load();
      if (f) f->store(1);
      found = true;
    }
  return found;
}

bool runs_beyond_table() { return g_overflow.load() > 0; }

namespace {

std::atomic<std::atomic<int> *> g_sig_target{nullptr};

extern "C" void on_sigint(int) {
  std::atomic<int> *t = g_sig_target.load();
  if (t) t->store(1);
}

}  // namespace

SignalScope::SignalScope(SolveState &st) {
  if (!st.signal_armed) return;
  st.signal_armed = false;
  if (getpid() != static_cast<pid_t>(gettid())) return;
  std::atomic<int> *expected = nullptr;
  if (!g_sig_target.compare_exchange_strong(expected, &st.terminate)) return;
  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGINT, &sa, &old_) != 0) {
    g_sig_target.store(nullptr);
    return;
  }
  active_ = true;
}

SignalScope::~SignalScope() {
  if (!active_) return;
  sigaction(SIGINT, &old_, nullptr);
  g_sig_target.store(nullptr);
}

// ---- the call watcher ----------------------------------------------------------------

struct CallWatch::Entry {
  const std::atomic<int> *flag;
  std::chrono::steady_clock::time_point deadline;
  void (*stop)(void *);
  bool (*ask)(void *);  // a stop that may be refused (null: `stop`)
  void *arg;
  std::atomic<int> *reason;
  void *watcher = nullptr;  // the Watcher it is registered with
  bool taken = false;       // the stop was made and taken
};

namespace {

using Clock = std::chrono::steady_clock;

// How often the stop flags are looked at while a call is watched: a stop
// (terminate(), Ctrl-C) is seen within this and the call's current
// iteration. Deadlines are waited for exactly.
constexpr auto kFlagPeriod = std::chrono::milliseconds(5);

// The watcher's state. Made once and never destroyed: its thread may still
// be waiting when the process exits. In a child made by fork() (which has
// no watcher thread) a new one replaces it; the parent's is kept reachable.
struct Watcher {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<CallWatch::Entry *> entries;
  bool started = false;  // the thread runs
  bool idle = false;     // the thread waits for an entry (needs a notify)
};

Watcher *g_watcher = nullptr;
std::vector<Watcher *> *g_forked_away = nullptr;
std::once_flag g_watcher_once;

// Makes the entry's stop (again, for one that was refused).
void fire(CallWatch::Entry *e, CallWatch::Reason why) {
  if (e->reason->load() == CallWatch::kNone) e->reason->store(why);
  if (e->ask) {
    e->taken = e->ask(e->arg);
  } else {
    e->stop(e->arg);
    e->taken = true;
  }
}

void watch_loop(Watcher *w) {
  std::unique_lock<std::mutex> lk(w->mu);
  for (;;) {
    if (w->entries.empty()) {
      w->idle = true;
      w->cv.wait(lk, [w] { return !w->entries.empty(); });
      w->idle = false;
    }
    // The run's clock (clock.h), which the deadlines are set on.
    auto now = clock_now();
    auto next = now + kFlagPeriod;
    for (CallWatch::Entry *e : w->entries) {
      if (e->taken) continue;
      if (e->reason->load() != CallWatch::kNone)
        fire(e, CallWatch::kNone);  // refused before: asked again
      else if (e->flag && e->flag->load())
        fire(e, CallWatch::kFlag);
      else if (now >= e->deadline)
        fire(e, CallWatch::kDeadline);
      else if (!clock_held())  // (held: no deadline comes but by a shift, seen each period)
        next = std::min(next, e->deadline);
    }
    w->cv.wait_for(lk, next - now);
  }
}

void before_fork() {
  if (g_watcher) g_watcher->mu.lock();
}
void after_fork_parent() {
  if (g_watcher) g_watcher->mu.unlock();
}
void after_fork_child() {
  if (!g_watcher) return;
  // The thread did not come along; its state (lock held, waiters) is the
  // parent's. The child starts afresh when it first watches a call.
  if (!g_forked_away) g_forked_away = new std::vector<Watcher *>();
  g_forked_away->push_back(g_watcher);
  g_watcher = new Watcher();
}

}  // namespace

CallWatch::CallWatch(const std::atomic<int> *flag, Clock::time_point deadline, void (*stop)(void *), void *arg) {
  if (!flag && deadline == Clock::time_point::max()) return;
  watch(new Entry{flag, deadline, stop, nullptr, arg, &reason_});
}

CallWatch::CallWatch(const std::atomic<int> *flag, Clock::time_point deadline, void (*stop)(void *), void *arg,
                     Deferred) {
  if (!flag && deadline == Clock::time_point::max()) return;
  deferred_ = new Entry{flag, deadline, stop, nullptr, arg, &reason_};
  hand_over_at_ = clock_now() + kFlagPeriod;
}

void CallWatch::poll() {
  Entry *e = deferred_;
  if (!e) return;
  const auto now = clock_now();
  Reason why = kNone;
  if (e->flag && e->flag->load())
    why = kFlag;
  else if (now >= e->deadline)
    why = kDeadline;
  if (why != kNone) {
    deferred_ = nullptr;
    reason_.store(why);
    e->stop(e->arg);
    delete e;
    return;
  }
  if (now < hand_over_at_) return;
  deferred_ = nullptr;
  watch(e);
}

CallWatch::CallWatch(const std::atomic<int> *flag, Clock::time_point deadline, bool (*ask)(void *), void *arg) {
  if (!flag && deadline == Clock::time_point::max()) return;
  watch(new Entry{flag, deadline, nullptr, ask, arg, &reason_});
}

void CallWatch::watch(Entry *entry) {
  std::unique_ptr<Entry> made(entry);
  std::call_once(g_watcher_once, [] {
    g_watcher = new Watcher();
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);
  });
  Watcher *w = g_watcher;
  std::lock_guard<std::mutex> lk(w->mu);
  if (!w->started) {
    try {
      std::thread(watch_loop, w).detach();
    } catch (const std::system_error &) {
      return;  // no thread to be had: the call runs to its own end
    }
    w->started = true;
  }
  made->watcher = w;
  w->entries.push_back(made.get());
  entry_ = made.release();
  if (w->idle) w->cv.notify_one();
}

CallWatch::~CallWatch() {
  delete deferred_;
  if (!entry_) return;
  {
    Watcher *w = static_cast<Watcher *>(entry_->watcher);
    std::lock_guard<std::mutex> lk(w->mu);
    w->entries.erase(std::remove(w->entries.begin(), w->entries.end(), entry_), w->entries.end());
  }
  delete entry_;
}

}  // namespace qlx
