// The pace of this process: how long steps that no stop interrupts (a
// factorisation of ours, Ipopt's set-up and its iterations; HiGHS's QP
// iterations, whose pace only a test sets) take here
// against what the cost models estimate at their fixed rates. The rates
// were measured on one machine; a slower or busier one takes longer, a
// faster one less. Each kind's pace is the ratio of measured to estimated
// seconds, 1 (the rates as they stand) until the process has measured one
// such step, then each measurement moves it halfway (in the ratio's
// logarithm) towards what it shows, so that it follows the load as it
// changes. The cost models scale their estimates by it.
#pragma once

namespace qlx {

enum class Pace {
  kFactor,          // our sparse LDL' factorisations (linalg/kkt_ldl/kkt_ldl.h)
  kIpoptSetup,      // Ipopt's work before its first iteration (ipopt/cost.h)
  kIpoptIteration,  // an iteration of Ipopt's
  kQpIteration,     // an iteration of HiGHS's QP solver (highs/qp_slices.cpp): pinned only, never measured
  kCount
};

// The pace of steps of kind `p` so far (1 before any measurement).
double pace(Pace p);

// Records a step of kind `p` that the rates estimated at `estimated`
// seconds (unscaled) and that took `measured` seconds. Steps estimated
// below a few milliseconds are not counted (the clock's and the cache's
// noise would rule them), nor ratios beyond a factor of 32 either way,
// which are clamped.
void note_pace(Pace p, double estimated, double measured);

// Sets every pace back to 1 and unpins it (the test-only entry point: a
// test of the estimates starts from the rates).
void reset_pace();

// Holds the pace of kind `p` at `value` (> 0) until reset_pace: as if every
// such step took `value` times its estimate here, whatever the steps of the
// process measure meanwhile (the test-only entry point: a test reaches the
// path an estimate takes on a slow or a fast machine by construction).
void pin_pace(Pace p, double value);

// Takes no step's time for the pace while on (the test-only entry point
// that holds the run's clock still, run/clock.h, turns it on with the
// hold): the steps' times then say nothing of the machine.
void hold_pace(bool on);

}  // namespace qlx
