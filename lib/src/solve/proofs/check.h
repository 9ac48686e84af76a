// The answer check (check.cpp): an OPTIMAL answer measured on the model the
// run solved before it is reported as such.
#pragma once

#include <string>

#include "solve/run/state.h"

namespace qlx {

struct Run;
struct SolverModel;

// Fills res.check for an answer with `status`: for OPTIMAL the primal
// residuals, for a continuous run the dual ones from res.pi, res.qcpi and
// res.rc (filled whether reported or not), for a branch-and-bound run the
// gap; for UNBOUNDED and INF_OR_UNBD of a continuous QP whether the
// engine's ray (and solution) back the claim (AnswerCheck::claim). Other
// statuses are left unchecked. res holds the run's full-size vectors.
// `keep`: the check may be handed on to a later check of the same answer
// in the same run, which then keeps it (AnswerCheck::print: a pass over
// the answer's vectors, paid only here and where such a check comes back).
enum class CheckReuse { once, keep };
void check_answer(const Run &r, Results &res, int status, CheckReuse reuse = CheckReuse::once);

// For the tests: the checks made, those kept for an answer checked before
// in the same run, and the answers' prints taken, since the process began.
void answer_check_counts(long long *checked, long long *kept, long long *prints);

// Whether the point of an answer that proves nothing about it (SUBOPTIMAL,
// or a limit's or stop's) holds the model as an OPTIMAL answer's point
// must: the copy's bounds and rows as the check scales them, integrality,
// and every element of the model as the user wrote it. `why` gets the
// residuals for the log.
bool point_holds(const Run &r, const Results &res, std::string &why);

// Whether the objective of `s` has a Hessian entry that HiGHS's QP solver
// drops (at or below its small-value cut, check_dual.cpp's kDroppedHessian): it
// then solves another model, at any tolerance.
bool hessian_dropped_by_highs(const Store &s);

// The size of a point of the model's own scale: the largest finite bound
// and side below 1e15 in magnitude, at least 1. The answer check measures a
// row's terms with the columns capped at it, and an answer far beyond it
// (along a flat optimal face) is finished on its face to a point nearer
// the origin.
double model_point_size(const SolverModel &sm);

// Whether an OPTIMAL answer passes the answer check with its duality gap
// within the tolerance of |objective| itself, not of the objective's terms
// at x (objective_scale's): far out on a flat optimal face those terms are
// large and cancel, and the rows' breaks that the point's rounding allows
// there are worth more than the tolerance of the objective. An answer
// that passes so is proven however far out it lies.
bool proven_at_objective_size(const Run &r, const Results &res);

// An answer this many times the model's own point size is far out: on a
// flat optimal face, an interior point may end far along it; a column that
// far from each of its sides has no bound to hold its RC.
constexpr double kFarOutFace = 100.0;

// A point may break its rows by their sensitivity times this (about 500
// units in the last place of each column's value): where every column of
// the point moves by this share of its value, no row moves by more.
constexpr double kSumRounding = 1e-13;

// A row or quadratic row at x: its activity, its sensitivity to a
// relative move of the point (how much its value moves when every
// column's value moves by its own size: sum_j |d row / d x_j| |x_j| over
// the columns whose value is not whole, for a quadratic row plus
// kSumRounding times the magnitudes of its quadratic terms with such a
// column, the second-order part of a move of kSumRounding), a quadratic
// row's largest term with each column's size capped at `cap` (qrow_scale),
// and a bound on the rounding of the activity as summed (0 where the sum
// is exact). A
// whole value is exact in a double: a column there has no rounding of its
// own (integer columns of 1e9 rounded to whole make rows of 1e10 exact to
// the sum's own rounding, where 1e-13 of them would pass a break of 1e-3).
// A linear row's activity is its plain sum, row_activity's to the bit; a
// quadratic row's is exact (ExactSum): at a point far out its terms are far
// larger than its value and cancel (a row (x1 - x2)^2 <= r at x1, x2 of
// 1e8: terms of 1e16, whose plain sum lay 0.55 below the exact value and
// hid a break of 0.07).
struct RowSize {
  double activity = 0.0, sensitivity = 0.0, largest = 0.0, rounding = 0.0;
};
RowSize measure_row(const RowView &row, const double *x);
// The rounding bound of a plain sum of n products whose magnitudes sum to
// `terms` (measure_row's `rounding`): each product's and each addition's
// rounding, a unit in the last place of the terms' magnitudes apiece (with
// room for the bound's own second-order part).
inline double plain_sum_rounding(int n, double terms) { return (n + 2) * 0x1p-53 * 1.01 * terms; }
RowSize measure_qrow(const QConstr &q, const double *x, double cap);
// A column's value x measured as the one-term row a bound is.
RowSize measure_bound(double x);

// What a row's or bound's violation is divided by before it is compared
// with FeasibilityTol: 1 plus the point's own rounding (kSumRounding of the
// sensitivity, or the rounding of the activity's plain sum where larger)
// over FeasibilityTol. The allowance is absolute: never a share of the
// side's size or of the row's terms (a side of 8e9 would let a break of
// 0.5 of an equality row pass, 8e3 times FeasibilityTol).
double row_scale(const RowSize &size, double feastol);
// A quadratic row's: row_scale, or its side's size or its largest term
// (RowSize::largest) where larger. An engine evaluates such a row, written
// out around a centre far from zero, as a plain sum of terms that cancel
// (terms of 1e12 around a side of 1e12 whose slack is 0.25): its point
// breaks the exact row by far more than FeasibilityTol, and no finishing
// step repairs such a point yet.
double qrow_scale(double side, const RowSize &size, double feastol);

// The violation v (from size.activity) of lo <= row'x <= hi, settled: v
// where the rounding of the plain sum cannot move it across
// FeasibilityTol times `scale`, else the exact sum's violation.
double settled_violation(const RowView &row, const double *x, const RowSize &size, double lo, double hi, double v,
                         double feastol, double scale);

// The residuals in one line for the log.
std::string check_summary(const AnswerCheck &c);

// ---- the dual residuals, shared by the check and the dual-quality
// attributes (DualVio, DualResidual, ComplVio and their forms) ----

// Column by column, the objective's gradient at x less the multipliers'
// terms: g_j - A_j'pi - sum_q qcpi_q dq_j(x), with g = cost + Qx (the
// objective's quadratic part); `scale` the largest of 1 and the terms'
// magnitudes (g_j among them), `gmax` the largest |g_j|. Rows are those of
// pi, quadratic rows those of qcpi (up to the model's), except the ones
// marked in `skip`. RC_j is what the column's residual should equal.
// With `own`, also each column's largest term without the floor of 1.
void dual_gradient(const Store &s, const std::vector<double> &cost, const double *x, const std::vector<double> &pi,
                   const std::vector<double> &qcpi, const std::vector<char> *skip, std::vector<double> &resid,
                   std::vector<double> &scale, double &gmax, std::vector<double> *own = nullptr);

// A multiplier y (minimising signs) of lo <= a <= hi, judged: `sign` is
// its size when its side is infinite (y > 0 needs a finite lo, y < 0 a
// finite hi), `compl` y times the distance of a from the side it belongs to,
// on either side of it (a broken side counts as much as a slack one).
struct MultiplierJudgement {
  double sign = 0.0, compl_ = 0.0;
};
MultiplierJudgement judge_multiplier(double y, double lo, double a, double hi);

}  // namespace qlx
