// Stopping runs. The table of runs in progress that QLXterminate consults
// is lock-free and never reads through the model pointer it is given, so
// QLXterminate is safe from any thread and from signal handlers, and a NULL,
// freed or foreign pointer is simply not found. Runs beyond the table's size (rare:
// that many models solving at once) are reached through the model's solve
// state instead. SignalScope is the SIGINT hook that QLXsetsignal arms.
#include "solve/terminate.h"

#include <unistd.h>

#include "solve/solve.h"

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

}  // namespace qlx
