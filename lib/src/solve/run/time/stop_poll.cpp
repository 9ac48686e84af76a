// Polling a run's stop flag and deadline from its own long steps (see
// stop_poll.h).
#include "solve/run/time/stop_poll.h"

#include "solve/run/time/clock.h"

namespace qlx {
namespace {

thread_local const StopScope *t_scope = nullptr;
// Every kPollEvery-th poll looks: polls come a column at a time, and some
// columns cost less than reading the clock.
thread_local unsigned t_polls = 0;
constexpr unsigned kPollEvery = 16;

}  // namespace

StopScope::StopScope(const std::atomic<int> *f, std::chrono::steady_clock::time_point d,
                     std::chrono::steady_clock::time_point start)
    : flag(f), deadline(d), from(start), outer_(t_scope) {
  t_scope = this;
}

StopScope::~StopScope() { t_scope = outer_; }

void poll_stop() {
  const StopScope *s = t_scope;
  if (!s || ++t_polls % kPollEvery != 0) return;
  poll_hook();
  const auto now = clock_now();
  if (now < s->from) return;
  if (s->flag && s->flag->load(std::memory_order_relaxed)) throw RunStopped{false};
  if (now >= s->deadline) throw RunStopped{true};
}

void poll_hook() {
  const StopScope *s = t_scope;
  if (s && s->poll_fn) s->poll_fn(s->poll_arg);
}

}  // namespace qlx
