// The one clock of a run, and the run's deadline. Every engine and every
// library step that looks at the time reads it here: clock_now() for the
// time, and the run's Deadline (SolveState::deadline, made once as
// optimize() starts from TimeLimit) for what is left of the limit. The
// solvers' own time limits are set from Deadline::left() when they are
// started, and the library's own checks between and inside their calls
// (callbacks, slices, watches, polls) compare against the same deadline,
// so no two places can disagree on when the run is out of time.
//
// The tests' library can move the clock forward (shift_clock): every check
// then sees the deadline passed at once, whichever engine runs, which is
// how the tests trigger each engine's time stop without timing anything.
// It can also hold the clock still (hold_clock): a run's TimeLimit then
// picks its path through the engines' estimates of the time left and is
// never spent on the way, however slow or busy the machine; the solvers'
// own timers get no limit meanwhile (engine_seconds), and the callbacks'
// periods (real_seconds) go on.
#pragma once

#include <chrono>

namespace qlx {

using Clock = std::chrono::steady_clock;

// The library's time: the steady clock, moved by shift_clock's total.
Clock::time_point clock_now();
// Seconds from `t` (a time of clock_now()) to now.
double seconds_since(Clock::time_point t);
// Moves clock_now() forward by `seconds` (negative: back), for the tests;
// shift_clock_reset() undoes every shift.
void shift_clock(double seconds);
void shift_clock_reset();
// Holds clock_now() still at the time it reads now (on), or lets it go on
// from there (off: the time held is never added back), for the tests;
// shift_clock_reset() lets it go too, back to the steady clock.
void hold_clock(bool on);
bool clock_held();
// The time limit handed to a solver's own timer for `seconds` of the run's
// time left: the same, or none (infinite) while the clock is held, when only
// the library's checks, on its held clock, may end the run.
double engine_seconds(double seconds);
// Seconds on the steady clock, which no test moves or holds: for the
// periods between two calls of a callback, not for the run's time.
double real_seconds();

// A point `seconds` after `t0` (time_point::max() for an infinite limit,
// or one of 1e9 s or more, which no run reaches).
Clock::time_point time_after(Clock::time_point t0, double seconds);

// The deadline of a run: where its TimeLimit, counted from its start, ends.
struct Deadline {
  Clock::time_point start{};
  Clock::time_point end = Clock::time_point::max();  // max(): no limit

  // From a limit of `limit` seconds (infinite: none) counted from `from`.
  static Deadline of(Clock::time_point from, double limit);
  bool limited() const { return end != Clock::time_point::max(); }
  // Seconds since the start.
  double elapsed() const { return seconds_since(start); }
  // Seconds left, never below 0; infinite without a limit.
  double left() const;
  bool passed() const { return limited() && clock_now() >= end; }
  // The limit in seconds from the start (infinite without one).
  double limit() const;
};

// The earlier of two ends (either may be max(): none).
inline Clock::time_point earlier(Clock::time_point a, Clock::time_point b) { return a < b ? a : b; }
// Seconds from now to `end`, never below 0; infinite for max().
double seconds_until(Clock::time_point end);

// What is left of `seconds` handed to a step (its share of the run's time
// left) as the step goes on, on the run's clock.
class Countdown {
 public:
  explicit Countdown(double seconds) : end_(time_after(clock_now(), seconds)) {}
  double left() const { return seconds_until(end_); }
  Clock::time_point end() const { return end_; }

 private:
  Clock::time_point end_;
};

}  // namespace qlx
