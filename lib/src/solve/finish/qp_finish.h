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
#include <cmath>
#include <vector>

#include "solve/proofs/check.h"
#include "store/store.h"

namespace qlx {

struct PolishSolver;
struct Results;
struct Run;

// The answers finished: those whose duals leave more than `above` of the
// optimality conditions (as polish_answer measures them), which is also
// what the finished answer's may leave for it to be taken in any case; and
// when the finish stops trying: a deadline and a stop flag (either may be
// left unset).
struct FinishLimits {
  double above = 0.0;
  // Threads of the polishing's large factorisations (PolishSolver::threads).
  int threads = 1;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<int> *stop = nullptr;
  // Sides within `near` of the answer (relative to their size) start in the
  // face whatever their multiplier (an answer without multipliers: 0 leaves
  // the face to the multipliers); a side of the wrong sign leaves it again.
  double near = 0.0;
  // Where the face's optimum is not unique, the point nearest the origin
  // on it that meets every side (least_norm_on_face) is taken.
  bool least_norm = false;
  // An answer beyond this size (the largest |x|) is finished even where its
  // duals leave no more than `above` (the conic engine's test).
  double far = INFINITY;
  // The face to start from where the engine names one (an active-set
  // solver's working set): each column's and row's side, -1 its lower, 1
  // its upper, 0 none (an equality row is always in). Empty: the face is
  // found from the answer's multipliers and `near`.
  std::vector<signed char> face_cols, face_rows;
  // A finish worth more work (finish_checked): the face's factorisations
  // may spend far more in their order, meet a negligible pivot with larger
  // regularisations, and take a step at a residual of 1e-9 where
  // refinement goes no further (PolishSolver). For answers that nothing
  // else proves; a finish after every optimum of an engine keeps the
  // polishing steps' budget.
  bool thorough = false;
  // The rounds (one factorisation each) the finish may take; 0: its own
  // cap.
  int rounds = 0;
  // The objective's P is proven definite (PolishSolver::definite).
  bool definite = false;
  // The optimum is shown to be one point (PolishSolver::unique).
  bool unique = false;
};

// The conic engine finishes a QP answer beyond this many times the model's
// point size whatever its duals (FinishLimits::far): on a flat optimal face
// the solver's point may lie anywhere along it, and the finish reports the
// face's point nearest the origin, so that an answer keeps to about the
// size of the model's own numbers. (kFarOutFace, 100 times, left such
// answers up to 100 times that size; the lower threshold cost no
// measurable time.)
constexpr double kBoundedFacePoint = 10.0;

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

// The objective of the run's model at x, its terms summed with compensation
// (Neumaier): where x lies far out on a flat face the terms are large and
// cancel, and a plain sum loses the digits the result keeps.
double objective_at(const Run &r, const std::vector<double> &x);

// An OPTIMAL answer in `res` (the run's full-size x, objective and, where
// the engine gives them, row duals: an empty pi is none) of a continuous
// convex QP on one objective, finished on its face (finish_on_face, with
// sides within `near` of x in the face at first, and the least-norm point of
// the optimal face), its objective computed from the finished X
// (objective_at), and taken where it passes the answer check on the run's
// model; else res is left as it is. Returns whether the finish was taken.
// `face`, where given, names the face to start from (FinishLimits's
// face_cols and face_rows) and whether the finish is thorough.
bool finish_checked(const Run &r, Results &res, double near, const FinishLimits *face = nullptr);

// An OPTIMAL answer `got` (its duals set) at the point x put in place of
// res where it passes the answer check on the run's model: its objective
// computed from x (objective_at), the pool's copy of res's point replaced,
// its slacks and violations measured. Returns whether it was taken.
bool take_if_proven(const Run &r, std::vector<double> x, Results got, Results &res);

}  // namespace qlx
