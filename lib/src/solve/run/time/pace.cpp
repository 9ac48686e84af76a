// The pace of this process (pace.h).
#include "solve/run/time/pace.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qlx {
namespace {

// Steps estimated below this are not measured.
constexpr double kMeasuredFrom = 0.005;
// The ratio's bounds: a step 32 times slower or faster than its estimate
// says more about the estimate of that model than about the machine.
constexpr double kMaxRatio = 32.0;

// log(pace) per kind, whether a step has been measured, and whether the
// pace is pinned (pin_pace: measurements leave it as it is); read and
// written without a lock (a lost update moves the pace a little less).
struct Kept {
  std::atomic<double> log_pace{0.0};
  std::atomic<bool> measured{false};
  std::atomic<bool> pinned{false};
};
Kept g_pace[static_cast<int>(Pace::kCount)];
// No step is measured (hold_pace).
std::atomic<bool> g_unmeasured{false};

}  // namespace

double pace(Pace p) { return std::exp(g_pace[static_cast<int>(p)].log_pace.load(std::memory_order_relaxed)); }

void note_pace(Pace p, double estimated, double measured) {
  if (!(estimated >= kMeasuredFrom) || !(measured >= 0.0) || !std::isfinite(measured)) return;
  Kept &k = g_pace[static_cast<int>(p)];
  if (k.pinned.load(std::memory_order_relaxed) || g_unmeasured.load(std::memory_order_relaxed)) return;
  const double ratio = std::clamp(measured / estimated, 1.0 / kMaxRatio, kMaxRatio);
  const double seen = std::log(ratio);
  // The first measurement replaces the rates' own pace; later ones move it
  // halfway.
  const double now =
      k.measured.exchange(true, std::memory_order_relaxed) ? 0.5 * (k.log_pace.load(std::memory_order_relaxed) + seen) : seen;
  k.log_pace.store(now, std::memory_order_relaxed);
}

void reset_pace() {
  for (Kept &k : g_pace) {
    k.log_pace.store(0.0, std::memory_order_relaxed);
    k.measured.store(false, std::memory_order_relaxed);
    k.pinned.store(false, std::memory_order_relaxed);
  }
}

void hold_pace(bool on) { g_unmeasured.store(on, std::memory_order_relaxed); }

void pin_pace(Pace p, double value) {
  Kept &k = g_pace[static_cast<int>(p)];
  k.pinned.store(true, std::memory_order_relaxed);
  k.measured.store(true, std::memory_order_relaxed);
  k.log_pace.store(std::log(value), std::memory_order_relaxed);
}

}  // namespace qlx
