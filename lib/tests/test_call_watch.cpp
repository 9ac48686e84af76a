// The watch of a solver call (solve/run/terminate.h, CallWatch) in its
// deferred form: looked at by the calling thread between the call's steps
// (poll) until the call has run the watcher's period, then handed to the
// watcher thread. A stop flag or a deadline seen by poll makes the stop
// once, with its reason; a watch handed over is stopped by the watcher; a
// watch gone before either never calls its stop.
#include <atomic>
#include <chrono>
#include <thread>

#include "check.h"
#include "solve/run/terminate.h"
#include "solve/run/time/clock.h"

namespace {

using qlx::CallWatch;

struct Stops {
  std::atomic<int> calls{0};
};

void count_stop(void *arg) { static_cast<Stops *>(arg)->calls.fetch_add(1); }

const auto kNever = std::chrono::steady_clock::time_point::max();

// Waits (at most 10 s, however busy the machine) until the watcher has
// made the stop.
bool stopped_within(const Stops &stops) {
  for (int k = 0; k < 10000 && stops.calls.load() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return stops.calls.load() > 0;
}

// poll() on the calling thread: the flag, then the deadline; nothing while
// neither says stop; one stop only, however often it is polled after.
void polled_on_the_calling_thread() {
  struct Case {
    int flag;
    bool past_deadline;
    CallWatch::Reason reason;
  };
  const Case cases[] = {
      {0, false, CallWatch::kNone},
      {1, false, CallWatch::kFlag},
      {0, true, CallWatch::kDeadline},
      {1, true, CallWatch::kFlag},
  };
  for (const Case &c : cases) {
    std::atomic<int> flag{c.flag};
    Stops stops;
    const auto deadline = c.past_deadline ? qlx::clock_now() - std::chrono::seconds(1) : kNever;
    {
      CallWatch watch(&flag, deadline, count_stop, &stops, CallWatch::Deferred{});
      watch.poll();
      watch.poll();
      CHECK_EQ(watch.reason(), c.reason);
      CHECK_EQ(stops.calls.load(), c.reason == CallWatch::kNone ? 0 : 1);
    }
    CHECK_EQ(stops.calls.load(), c.reason == CallWatch::kNone ? 0 : 1);
  }
}

// A call that outlives the period is handed to the watcher at its next
// poll, which then stops it on the flag set from elsewhere, or at its
// deadline, without another poll.
void handed_to_the_watcher() {
  {
    std::atomic<int> flag{0};
    Stops stops;
    CallWatch watch(&flag, kNever, count_stop, &stops, CallWatch::Deferred{});
    qlx::shift_clock(1.0);  // the period gone by
    watch.poll();
    qlx::shift_clock_reset();
    CHECK_EQ(stops.calls.load(), 0);
    flag.store(1);
    CHECK(stopped_within(stops));
    CHECK_EQ(watch.reason(), CallWatch::kFlag);
  }
  {
    Stops stops;
    CallWatch watch(nullptr, qlx::clock_now() + std::chrono::milliseconds(50), count_stop, &stops,
                    CallWatch::Deferred{});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watch.poll();
    CHECK(stopped_within(stops));
    CHECK_EQ(watch.reason(), CallWatch::kDeadline);
    CHECK_EQ(stops.calls.load(), 1);
  }
}

// Nothing to watch (no flag, no deadline): no stop, whatever poll sees.
void nothing_to_watch() {
  Stops stops;
  CallWatch watch(nullptr, kNever, count_stop, &stops, CallWatch::Deferred{});
  qlx::shift_clock(1.0);
  watch.poll();
  qlx::shift_clock_reset();
  CHECK_EQ(watch.reason(), CallWatch::kNone);
  CHECK_EQ(stops.calls.load(), 0);
}

}  // namespace

int main() {
  polled_on_the_calling_thread();
  handed_to_the_watcher();
  nothing_to_watch();
  return check_report("test_call_watch");
}
