// The conic engine's progress: each iteration of the solver's calls told to
// a hook (IterationTap, for conic/program_call.cpp's calls, which know no run),
// and the hook of a run (ConicProgress), which turns the iterations into
// the run's BARRIER callback calls, its Work and its stops; and the
// engine's own log lines, which reach the log and MESSAGE callbacks as the
// other engines' lines do.
#pragma once

#include <string>

#include "solve/libs/qoco_api.h"

namespace qlx {

struct Run;
struct Model;
class CallWatch;
struct ConeProgram;
struct ConeMap;

// The solver's iterate at the start of an iteration, as its own stop test
// measured it, in the units of the program the call was handed (the
// solver's equilibration undone, ours not).
struct SolverIterate {
  double objective = 0.0;        // 1/2 x'Px + c'x (the program's constant left out)
  double primal_residual = 0.0;  // largest entry of the rows' residuals
  double dual_residual = 0.0;    // largest entry of the stationarity residual
  double complementarity = 0.0;  // s'z over the cones' rows
};

// Told of each iteration of the calls made with it (ConicSettings::iterations),
// on the solving thread, before the iteration's factorisation. `fn` returns
// true to end the call after that iteration, with the point it reaches, as a
// stop does. While `certificate` is set the calls solve a certificate
// search's program (a phase 1, a recession program), whose objective is not
// the model's.
struct IterationHook {
  bool (*fn)(void *arg, const SolverIterate &it) = nullptr;
  void *arg = nullptr;
  bool certificate = false;
};

// Marks the calls of a certificate search for the life of the scope.
class CertificateCalls {
 public:
  explicit CertificateCalls(IterationHook *hook) : hook_(hook) {
    if (hook_) was_ = hook_->certificate, hook_->certificate = true;
  }
  ~CertificateCalls() {
    if (hook_) hook_->certificate = was_;
  }
  CertificateCalls(const CertificateCalls &) = delete;
  CertificateCalls &operator=(const CertificateCalls &) = delete;

 private:
  IterationHook *hook_;
  bool was_ = false;
};

// For one qoco_solve of `solver` (made after qoco_setup and the backend's
// choice, gone before qoco_cleanup): the solver's loop calls its table's
// update_nt once an iteration, after its stop test and before the
// iteration's factorisation, so the solver is pointed at a copy of its
// table whose update_nt first polls `polled` (a deferred watch of the
// call, CallWatch::poll) and then tells `hook` (both null: nothing is
// installed). The copy hands every call on to the table the solver had.
class IterationTap {
 public:
  IterationTap(QocoSolver *solver, IterationHook *hook, CallWatch *polled = nullptr);
  ~IterationTap();
  IterationTap(const IterationTap &) = delete;
  IterationTap &operator=(const IterationTap &) = delete;
  // Whether the hook ended the call (read after it returns).
  bool ended() const { return ended_; }

 private:
  // The copy's update_nt.
  static void update_nt(void *data, QocoVectorf *wtw, double reg, int m);
  QocoSolver *solver_ = nullptr;
  IterationHook *hook_ = nullptr;
  CallWatch *polled_ = nullptr;
  QocoLinSys *own_ = nullptr;
  QocoLinSys copy_{};
  IterationTap *outer_ = nullptr;
  bool ended_ = false;
};

// A conic run's hook: the solver's iterations as the run's barrier
// iterations. The program `cp` of the model (`map`: its sense) turns the
// solver's objective into the model's.
class ConicProgress {
 public:
  ConicProgress(Run &r, const ConeProgram &cp, const ConeMap &map);
  IterationHook *hook() { return &hook_; }

 private:
  static bool iteration(void *self, const SolverIterate &it);
  Run &r_;
  const ConeProgram &cp_;
  const ConeMap &map_;
  // The solver's iterations of the run so far, all its calls together.
  int seen_ = 0;
  IterationHook hook_;
};

// A line of the conic engine's log: before the run has started (`r` not
// yet set up), to the model's log; after, where OutputFlag is 1, to the
// log and to MESSAGE callbacks as the other engines' lines go. A stop the
// callback asks for (nonzero result) stops the run as terminate() does.
void conic_log_line(Run &r, Model *m, const std::string &line);

}  // namespace qlx
