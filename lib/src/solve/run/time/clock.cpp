// The run's clock and deadline (see clock.h).
#include "solve/run/time/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/numbers.h"

namespace qlx {
namespace {

// Nanoseconds added to the steady clock: 0 but in the tests.
std::atomic<long long> g_shift{0};
// The steady clock's time (nanoseconds since its epoch) at which the tests
// hold clock_now() still; 0: not held.
std::atomic<long long> g_held_at{0};

long long steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

Clock::time_point clock_now() {
  const long long held = g_held_at.load(std::memory_order_acquire);
  const Clock::time_point base = held != 0 ? Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::nanoseconds(held)))
                                           : Clock::now();
  return base + std::chrono::nanoseconds(g_shift.load(std::memory_order_relaxed));
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(clock_now() - t).count(); }

void shift_clock(double seconds) {
  g_shift.fetch_add(static_cast<long long>(std::llround(seconds * 1e9)), std::memory_order_relaxed);
}

void shift_clock_reset() {
  g_held_at.store(0, std::memory_order_release);
  g_shift.store(0, std::memory_order_relaxed);
}

void hold_clock(bool on) {
  const long long held = g_held_at.load(std::memory_order_acquire);
  if (on) {
    if (held == 0) g_held_at.store(std::max(1LL, steady_ns()), std::memory_order_release);
    return;
  }
  if (held == 0) return;
  // The time held is taken off the shift before the clock goes on, so that
  // no reader sees it jump forward past a deadline.
  g_shift.fetch_sub(steady_ns() - held, std::memory_order_relaxed);
  g_held_at.store(0, std::memory_order_release);
}

bool clock_held() { return g_held_at.load(std::memory_order_acquire) != 0; }

double engine_seconds(double seconds) { return clock_held() ? kInf : seconds; }

double real_seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

Clock::time_point time_after(Clock::time_point t0, double seconds) {
  if (!(seconds < 1e9)) return Clock::time_point::max();
  return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds > 0.0 ? seconds : 0.0));
}

Deadline Deadline::of(Clock::time_point from, double limit) {
  Deadline d;
  d.start = from;
  d.end = time_after(from, limit);
  return d;
}

double seconds_until(Clock::time_point end) {
  if (end == Clock::time_point::max()) return kInf;
  return std::max(0.0, std::chrono::duration<double>(end - clock_now()).count());
}

double Deadline::left() const { return seconds_until(end); }

double Deadline::limit() const {
  return limited() ? std::chrono::duration<double>(end - start).count() : kInf;
}

}  // namespace qlx
