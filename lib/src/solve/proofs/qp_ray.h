// Claims of unboundedness shown by our own means: a recession ray and a
// feasible point, each found by an LP on HiGHS (qp_ray.cpp), and the test
// that a direction is a ray of the model. The answer check asks for them
// when the engine that made a QP's claim gave no ray; the interior-point
// adapter looks for a ray of its models with quadratic rows the same way.
#pragma once

#include <atomic>
#include <vector>

#include "solve/analysis/facts.h"
#include "solve/libs/highs_api.h"
#include "solve/libs/solver_lp.h"
#include "store/store.h"

namespace qlx {

// HiGHS's interrupt callback of an LP solved for a proof (the recession
// LPs here, the multiplier fit of qcp_finish.*): the run's stop flag
// (terminate(), Ctrl-C; `user`, a const std::atomic<int>*), read at each of
// the simplex's, barrier's or branch-and-bound's interrupt checks, after
// the enclosing StopScope's hook has given the user callback its POLLING
// call (so a terminate() from a callback ends the LP as one from a thread
// does). Never throws.
void proof_lp_stop(int, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *in, void *user);

// The cone forms of the model's quadratic rows (cones[q], or null for a
// row taken as a PSD quadratic); none: every row taken as one. A cone's own
// term x_i x_j is left out of the conditions on its row below: its
// bounding columns are nonnegative, so their directions are too.
using ConeForms = std::vector<const ConeForm *>;

// The recession LP of the continuous model `s` (its columns and rows as in
// `sm`): min sense * c'd over H d = 0 (the objective's Hessian), each row's
// a'd and each column's d_j of the sign its finite sides allow, and for
// each quadratic row oriented to <= (x'Px + a'x <= b) P d = 0 and a'd <= 0,
// with -1 <= d <= 1, and d_j = 0 for each column j with `held[j]` set (a
// column whose moves the model restricts beyond its rows: integer, semi,
// or in an SOS or indicator constraint). Its solution when the optimum is
// negative (beyond rounding), scaled as found; empty otherwise, after
// `seconds`, or once `stop` (the run's stop flag, when given) is set.
// The slope, relative to the largest cost (at least 1), below which the
// recession LP's optimum shows a ray: c'd < -kRecessionSlope * max(1,
// |c|_inf) over |d|_inf <= 1. A tenth of the default OptimalityTol: an
// objective that improves more steeply than the tolerance along a ray is
// unbounded, not optimal; less than it is rounding of the data.
constexpr double kRecessionSlope = 1e-7;

std::vector<double> recession_lp(const Store &s, const SolverModel &sm, double seconds, const ConeForms &cones = {},
                                 const std::vector<char> &held = {}, const std::atomic<int> *stop = nullptr);

// The members of an SOS constraint in the order of their weights, and how
// many neighbours among them may be nonzero (1 for an SOS1, 2 for an SOS2).
struct SosPattern {
  std::vector<int> members;
  int width = 1;
};

// The recession LP of a model without quadratic rows whose SOS constraints
// (`sets`) hold the direction too: each set's moving members are
// neighbours as the set allows, so the direction is one of the model's
// pieces (one for each choice of the members that may be nonzero). With
// |d| <= 1 that pattern is exact with a binary for each choice: a MIP on
// HiGHS, whatever the number of pieces. Its solution when the optimum is
// negative (the members outside the choice made 0: they move only within
// the MIP's tolerance), else empty (or after `seconds`); `chosen[k]` is
// set k's first member that may move (-1: none moves). The choices in
// `tried` (each as `chosen` gives it) are not made again.
std::vector<double> recession_mip(const Store &s, const SolverModel &sm, double seconds,
                                  const std::vector<SosPattern> &sets, const std::vector<char> &held,
                                  const std::vector<std::vector<int>> &tried, std::vector<int> &chosen);

// A ray of a model with cone rows (`cones`) whose operands may move along
// it, which the recession LP holds fixed: the same LP with each cone's
// recession cone (the cone itself) approached by cutting planes, round
// after round, until a solution passes is_recession_ray (or the LP has no
// negative optimum). Empty when none is found within `seconds`, or once
// `stop` (the run's stop flag, when given) is set.
std::vector<double> cone_recession_ray(const Store &s, const SolverModel &sm, double seconds, const ConeForms &cones,
                                       const std::atomic<int> *stop = nullptr);

// Whether d is a ray of the model as written that improves its objective:
// a recession direction of every row (a_i'd of the sign each finite side
// allows), every bound (d_j <= 0 where u_j is finite, d_j >= 0 where l_j
// is) and every quadratic row (oriented to x'Px + a'x <= b: d'Pd <= 0, and
// a'd <= 0 where d'Pd is 0; d'Pd < 0 only on the rows `cone_rows` marks,
// whose set is a cone), with Q d = 0 for the objective's quadratic part and
// sense * c'd < 0. Each sum is taken with compensation (ExactSum) and
// judged against 1e-9 of the size of its terms, on d scaled to |d|_inf = 1;
// a move against a bound within that margin is made 0 (the rest is judged
// without it). On success d holds the ray so scaled and cleaned. Every
// ray the library reports or takes as a proof passes this.
bool ray_meets_definition(const Store &s, const SolverLp &lp, std::vector<double> &d,
                          const std::vector<char> &cone_rows = {});

// The rows marked as cones (ray_meets_definition) of the cone forms.
std::vector<char> cone_rows_of(const ConeForms &cones);

// ray_meets_definition with the cone rows of `cones`, on a copy of d.
bool is_recession_ray(const Store &s, const SolverModel &sm, std::vector<double> d, const ConeForms &cones = {});

// The feasibility LP of the model's linear rows and bounds (no objective):
// 1 with a point of them (`point`), 0 when HiGHS proves that they have
// none, -1 when neither is found within `seconds`.
int feasibility_lp(const Store &s, const SolverModel &sm, double seconds, std::vector<double> &point);

// For the continuous QP `s`: a ray from the recession LP (`ray`), and a
// point within the rows and bounds (`point`). Each is empty when its LP
// found none within `seconds`.
void find_qp_ray(const Store &s, const SolverModel &sm, double seconds, std::vector<double> &ray,
                 std::vector<double> &point);

}  // namespace qlx
