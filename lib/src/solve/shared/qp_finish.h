// An interior-point answer of a continuous QP finished on its face: the
// solver stops at its tolerance, where rows that chain (a second difference
// per row) can each be broken within FeasibilityTol and the breaks add up
// to a point well below the optimum. The finish identifies the active rows
// and bounds from the answer and solves the QP on that face exactly, mending
// the set where the face's optimum breaks a row or bound or gives a
// multiplier of the wrong sign, until the face's optimum is the QP's.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "store/store.h"

namespace qlx {

struct PolishSolver;

// The answers finished: those whose duals leave more than `above` of the
// optimality conditions (as polish_answer measures them), which is also
// what the finished answer's may leave for it to be taken in any case; and
// when the finish stops trying: a deadline and a stop flag (either may be
// left unset).
struct FinishLimits {
  double above = 0.0;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<int> *stop = nullptr;
};

// The optimum of a QP (the model has no quadratic rows; `sense` 1
// minimising, -1 maximising) on the face the answer x with its row duals pi
// (the LP path's signs; the reduced costs are what they make of the
// objective's gradient) lies on, found by solving its optimality
// conditions with the face's rows and bounds as equalities, the face mended
// until its optimum meets every row and bound and its multipliers have
// their signs (within rounding). On success x, pi and rc are set;
// false (nothing changed) where the face's conditions cannot be solved or
// the set does not settle within a few rounds or the limits.
bool finish_on_face(const Store &s, double sense, const PolishSolver &how, const FinishLimits &limits,
                    std::vector<double> &x, std::vector<double> &pi, std::vector<double> &rc);

}  // namespace qlx
