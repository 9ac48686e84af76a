// What the cone program's files (program_*.cpp) share: the flat program the
// solver takes and where the program's cones went in it, the flattening,
// the solver's call and its outcome, and the program's objective.
#pragma once

#include <vector>

#include "solve/conic/kkt.h"
#include "solve/conic/program.h"
#include "solve/finish/polish.h"
#include "solve/libs/qoco_api.h"
#include "solve/linalg/cone_row.h"

namespace qlx {
namespace program_detail {

// The program as the solver takes it: the objective and the equalities,
// the orthant rows, then the cones' rows in order (q their sizes).
struct Flat : EqualityProgram {
  std::vector<ConeRow> g;
  std::vector<double> h;
  int l = 0;
  std::vector<int> q;
};

// Where a cone of the program went in the flat program: each entry's row
// (`rows[entry]`, its tail's rows `tail_scale` times the entries), and for
// a cone split into squares (below) the rows whose duals add to its head's.
struct ConeRows {
  std::vector<int> rows;
  std::vector<int> to_head;
  double tail_scale = 1.0;
  bool lifted = false;  // its tail rows lifted into columns (lift_tail)
};

// The row v x_j (program_flat.cpp).
ConeRow unit(int j, double v);

// How the flat program writes large cones: every one as a tree; those
// split_into_squares picks as squares; those keep_whole picks whole, the
// other large ones as with squares; or (kBand) those keep_whole picks as
// squares of kBandSquareSize entries (each group's columns are a dense block
// of the KKT system: over a band they add no fill that the band does not
// have, and the system has fewer rows), the other large ones as with
// squares.
enum class Split { kTrees, kSquares, kWhole, kBand };

// The flat program of `cp` and where each of its cones went, its large
// cones written as `how` says (program_flat.cpp).
Flat flatten(const ConeProgram &cp, std::vector<ConeRows> &where, Split how, bool lift = false);

// The flat program the first solve takes, and where the cones went; `kept`
// gets the analysis of its KKT system (program_flat.cpp).
Flat first_flat(const QocoApi *api, const ConeProgram &cp, std::vector<ConeRows> &where, KeptAnalysis &kept);

// kkt_iteration_seconds of a flat program (its pattern).
double iteration_seconds(const QocoApi *api, const Flat &f, KeptAnalysis *keep = nullptr);

// A call of the solver (run_solver): its status, point and duals in the
// program's units, and how and why it ended.
struct Raw {
  int status = kQocoUnsolved;
  std::vector<double> x, s, y, z;
  int iters = 0;
  bool ran = false;
  bool timed_out = false;    // ended early at the deadline
  bool interrupted = false;  // ended early by the stop flag
  bool work_out = false;     // ended at the iterations the work limit left
  bool bar_out = false;      // ended at the iterations BarIterLimit left
  // Not solved: the first factorisation's estimated seconds exceed the
  // time left (left).
  double too_slow = 0.0, left = 0.0;
  // Not solved: the program has cones kept whole and our backend, which
  // alone expands them, was not installed.
  bool unexpanded = false;
  // The solver saw the program in units our equilibration chose
  // (equilibrate_program changed it).
  bool equilibrated = false;
  // The iteration at which the solver ended at its own stall (steps that
  // no longer move, ConicAnswer::stalled_at) before its iteration limit; 0
  // where it did not.
  int stalled_at = 0;
};

// One setup, solve and cleanup of the solver (program_call.cpp).
Raw run_solver(const QocoApi *api, const Flat &f, int max_iters, double tol, const ConicSettings *lim = nullptr,
               int ruiz_iters = 0, bool scale_rows = false, double eq_reg = 0.0, int equilibrate = 0,
               double orthant_scale = 1.0, KeptAnalysis *kept = nullptr);

// The program's objective at x (program_solve.cpp).
double objective(const ConeProgram &cp, const std::vector<double> &x);

}  // namespace program_detail
}  // namespace qlx
