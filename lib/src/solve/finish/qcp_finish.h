// The multipliers of a continuous convex model with quadratic rows fitted
// at a point the engine left: an interior-point answer meets its rows to
// the tolerance while its multipliers are in line with the rows' gradients
// only to about the square root of it, and polishing's Newton step over
// the active rows (polish.h) is singular where the optimal face is flat
// (columns without curvature outnumbering the active rows). With the point
// held, the optimality conditions are linear in the multipliers: the
// finish finds the multipliers of the right signs whose stationarity
// residual stays within a band and whose complementarity sum (the duality
// gap at the point) is least, a linear program HiGHS solves, and the answer
// check judges the result. A flat face in x does not make this program
// singular; dependent active gradients leave several optima, any of which
// serves.
#pragma once

#include <functional>
#include <vector>

namespace qlx {

struct Results;
struct Run;

// The fit's linear program: min cost'y over lo <= y <= up with M y = rhs,
// M (nrows by ncols) by columns (start, index, value).
struct FitLp {
  int ncols = 0, nrows = 0;
  // The tolerance a solver other than HiGHS's is asked for (fit_multipliers
  // chooses it; HiGHS keeps its own).
  double tol = 1e-8;
  std::vector<double> cost, lo, up, rhs;
  std::vector<int> start, index;
  std::vector<double> value;
};
// A way to solve it other than HiGHS's, tried first where given (y, one
// value per column; false where it does not end at an optimum). HiGHS's
// interior-point method spends minutes on the programs of large models
// whose rows are mostly equalities (their multipliers free columns without
// cost: at a QCQP's point of 18606 columns, 14802 of its 55735 columns,
// 8 iterations in 61 s of CPU, its simplex 8601 iterations in 68 s,
// neither at an optimum), which a cone solver's sparse factorisation takes
// in seconds.
using FitLpSolver = std::function<bool(const FitLp &, std::vector<double> &y)>;

// Whether the run's model is one the finish proves answers of: continuous,
// one objective, nothing held natively, quadratic rows that are all convex
// (the model's facts, and the rows the copy adds decided here), a linear
// objective or one convex at round-off level.
bool multipliers_fit_model(const Run &r);

// The multipliers at x (the run's full-size point) in the LP path's signs:
// row duals pi, quadratic row duals qcpi and reduced costs rc, with
// stationarity g - A'pi - sum qcpi grad q(x) - rc within a band of each
// column's scale that the answer check allows twice over, each
// multiplier of the sign its side allows, and the sum of |multiplier| times
// its side's distance from x least (each unit of residual costing |x_j|
// plus the model's point size). False where no multipliers meet the band
// (x is not optimal to the tolerance), where that sum plus each residual
// times |x_j| is beyond BarQCPConvTol of the objective (the gap the
// residuals may hide), or HiGHS fails or runs out of `time_left` seconds.
// The program goes first to `first` (or the run's solver) at a tolerance
// of a tenth of the gap the fit is held to, at most 1e-7; with `finer`, at
// 1e-8 at most; without the band's upper sides, and again with them where
// its answer leaves the band. *coarse (where given) is set where the answer came from
// that solver at a tolerance coarser than the finer one and its gap missed
// the one held by no more than such a solve may miss (qcp_finish.cpp,
// kFitLpReach), so that a fit again with `finer` may end otherwise.
bool fit_multipliers(const Run &r, const std::vector<double> &x, double time_left, std::vector<double> &pi,
                     std::vector<double> &qcpi, std::vector<double> &rc, const FitLpSolver *first = nullptr,
                     bool finer = false, bool *coarse = nullptr);

// An answer in `res` (the run's full-size x and objective) of a model the
// finish takes (multipliers_fit_model) with its multipliers fitted at its
// point (fit_multipliers) and taken, OPTIMAL with its bound at the
// objective, where it passes the answer check on the run's model; else res
// is left as it is. The duals are reported as the engines report them
// (QCPDual). Returns whether it was taken. Where it was not and `unproven`
// is given, the last fit's multipliers, where one was made (pi, qcpi and
// rc, with res.x as x; else it is left as it is), go there: the nearest to
// the optimality conditions at the point that there are, for an engine
// that goes on from it.
bool fit_multipliers_checked(const Run &r, Results &res, const FitLpSolver *first = nullptr,
                             Results *unproven = nullptr);

// The steps of a fit that the library's tests observe: its program's
// solution taken from the run's own solver (Run::fit_lp) rather than
// HiGHS, and its program solved again with the band's upper sides, the
// solution without them having left the band.
enum class FitStep { kRoutedToRun, kBandKept };
// Called at each such step of any fit in the process, where set (null, the
// default: a fit then costs one load of a pointer). Only the tests' entry
// points set one.
using FitObserver = void (*)(FitStep);
void set_fit_observer(FitObserver observer);

// Whether the multipliers fitted at x (the run's full-size point) prove it
// optimal by the answer check on the run's model, measured on a copy:
// nothing of the run changes. An engine that would solve again at finer
// tolerances needs no finer solve then.
bool multipliers_prove(const Run &r, const std::vector<double> &x);

}  // namespace qlx
