// The conic engine's cost model (cost.h).
#include "solve/conic/cost.h"

#include <algorithm>
#include <string>

#include "core/services.h"
#include "solve/analysis/kkt_pattern.h"
#include "solve/libs/qoco_api.h"
#include "solve/run/time/pace.h"

namespace qlx {
namespace {

// The conic engine's time on a QP, estimated from its factorisations: at
// each iteration it factorises its KKT system [P, A'; A, -W] (one node per
// column and per row; a bound's row adds no fill) in the fill-reducing
// order of linalg/order.h, supernodally or column by column, whichever the
// symbolic analysis finds faster (as the engine does, conic/kkt.h;
// the seconds in linalg/kkt_ldl/kkt_ldl.h, at its rates scaled by the pace this
// process has measured on its factorisations), and refines each of its solves with up
// to kConicRefines pairs of triangular solves, at kConicSolveSeconds an
// entry of the factor. It takes about kConicIterations iterations (large
// convex QPs measured).
constexpr double kConicSolveSeconds = 1.5e-9, kConicIterations = 25, kConicRefines = 10;
// Below this estimate the order stays as measured whatever the limit: both
// engines take milliseconds to a second, and a limit that short is reached
// either way.
constexpr double kConicSlowFloor = 1.0;

// Seconds, or 0 where the estimate cannot be made (the solver's library is
// not there, or the system is too large to number in its integers).
double conic_qp_seconds(const Store &s) {
  std::string why;
  const QocoApi *api = qoco_api(why);
  if (!api) return 0.0;
  SupernodalLdl ldl;
  if (!analyse_kkt(model_kkt(s, nullptr), ldl)) return 0.0;
  const double nodes = static_cast<double>(s.nv() + s.nc());
  // The factorisation's seconds are scaled by the pace this process has
  // measured (run/time/pace.h); so are the solves, which run at the same speed.
  double solves = 2.0 * kConicRefines * (ldl.entries() + nodes) * kConicSolveSeconds * pace(Pace::kFactor);
  return kConicIterations * (ldl.factor_seconds() + solves);
}

}  // namespace

EngineCost conic_cost(const Store &s, const ModelFacts &f, double time_limit) {
  EngineCost c;
  if (f.qcons || !f.quad_obj || f.integer || f.multi || f.semi_inf || f.dense_q || is_pos_inf(time_limit))
    return c;
  c.seconds = conic_qp_seconds(s);
  c.beyond_limit = c.seconds > std::max(time_limit, kConicSlowFloor);
  c.first_seconds = c.seconds / kConicIterations;
  return c;
}

}  // namespace qlx
