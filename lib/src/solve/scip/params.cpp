// SCIP's parameters from the run's (the model's, or those of a pass's own
// multi-objective environment: Run::params), set on a fresh instance.
//
//   TimeLimit      limits/time           MIPGap          limits/gap
//   MIPGapAbs      limits/absgap         NodeLimit       limits/totalnodes
//   SolutionLimit  limits/solutions      FeasibilityTol  numerics/feastol (and sumepsilon below 1e-6)
//   OptimalityTol  numerics/dualfeastol  Seed            randomization/randomseedshift
//   BestObjStop    limits/primal         BestBdStop      limits/dual
//   Cutoff         the objective limit (set with the problem)
//   OutputFlag 0   display/verblevel 0
//   WorkLimit, IterationLimit: checked at SCIP's events (work.h)
// SCIP runs on one thread; SCIP's own Ctrl-C handler is off (the run's
// stop flag takes SIGINT). IntFeasTol has no separate SCIP counterpart
// (feastol covers integrality); others have no effect, as with HiGHS.
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/services.h"
#include "solve/scip/run.h"

namespace qlx::scip {
namespace {

constexpr double kScipSumEpsilon = 1e-6;  // SCIP's default numerics/sumepsilon
constexpr double kScipEpsilon = 1e-9;     // SCIP's default numerics/epsilon

// Whether every quadratic is a sum of squares with the signs of a convex
// function (as the objective's sense and each row's sense orient it): no
// cones, nothing whose curvature needs more than the squares' signs.
bool all_convex_squares(const ScipRun &sr) {
  if (sr.norm2) return false;
  const Store &s = sr.r.store();
  std::vector<const PassObjective *> objs{&sr.obj};
  for (const LevelRow &l : sr.levels) objs.push_back(&l.obj);
  for (const PassObjective *o : objs)
    for (size_t k = 0; k < o->qv.size(); ++k)
      if (o->qi[k] != o->qj[k] || sr.r.sm.sense * o->qv[k] < 0.0) return false;
  for (const QConstr &c : s.qcons()) {
    if (c.sense == '=' && !c.qval.empty()) return false;
    double sign = c.sense == '<' ? 1.0 : -1.0;
    for (size_t k = 0; k < c.qval.size(); ++k)
      if (c.qrow[k] != c.qcol[k] || sign * c.qval[k] < 0.0) return false;
  }
  return true;
}

// SCIP's memory limit (limits/memory, in MB; SCIP counts its own memory,
// the search tree above all): SoftMemLimit, reached with MEM_LIMIT. Without
// one, the tree is bounded all the same, by half the machine's memory (at
// least 1 GB): a search that does not end (a relaxation unbounded along
// directions that break SOS constraints branched on to 6 GB in a batch
// worker) stops there with MEM_LIMIT instead of meeting the system's
// out-of-memory killer, while a search that merely needs a large tree is
// not cut short. Near its limit SCIP saves memory first (depth-first
// search).
constexpr double kDefaultScipMemoryShare = 0.5, kMinScipMemoryMb = 1024;
double default_scip_memory_mb() {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  double mb = pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) / 1048576.0 : 0.0;
  return std::max(kDefaultScipMemoryShare * mb, kMinScipMemoryMb);
}

}  // namespace

double scip_memory_mb(const ParamValues &p) {
  double soft = p.dval(pid().SoftMemLimit);
  return is_pos_inf(soft) ? default_scip_memory_mb() : std::min(soft * 1024.0, 8.0e15);
}

int apply_scip_params(ScipRun &sr) {
  const ParamValues &p = sr.r.params();
  const ParamIds &id = pid();
  ScipHandle *h = sr.scip;
  QLX_SCIP_CALL(sr, SCIPsetBoolParam, h, "misc/catchctrlc", 0);
  QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "display/verblevel", sr.r.route_log ? 3 : 0);
  // SCIP decides the curvature of a quadratic row, and looks for cones in
  // it, by dense eigenvalue computations, cubic in the row's variables: on
  // a row of thousands of squares they take far longer than the solve.
  // Where every quadratic is a convex sum of squares they are not needed:
  // the curvature of each square is plain, and there is no cone to find.
  if (all_convex_squares(sr)) {
    QLX_SCIP_CALL(sr, SCIPsetBoolParam, h, "nlhdlr/soc/compeigenvalues", 0);
    QLX_SCIP_CALL(sr, SCIPsetBoolParam, h, "nlhdlr/convex/cvxquadratic", 0);
  }
  // SCIP's probing presolve can cut off the optimum of a model with
  // integer variables and a non-convex row (r^2 = x^2 + y^2 over
  // integers, as a Norm 2 is), and of a model with an SOS1 of SCIP's own
  // over integers: SOS1(x0, z, w), x0 in {-2..0}, z in {0, 1}, w free,
  // x0 - 2 z <= -2, min x0^2 + w^2. Probing ties x0 = -2 + 2 z (z = 0
  // forces x0 = -2, z = 1 leaves x0 = 0 best), then finds z = 1 in conflict
  // with the SOS1, as if x0 were nonzero there, and fixes z = 0: OPTIMAL 4
  // where z = 1, x0 = 0 gives 0. An integer member in [-1, 0] that
  // presolve turned into -1 + a binary was cut off the same way. Probing
  // presolve is off for such models (0 of 6000 random SOS1 models against
  // enumeration wrong without it, 16 with it). SOS2 models of the same
  // kind came out right with it (3000), and stay as they were.
  bool nonconvex_mip = !all_convex_squares(sr) && sr.r.sm.mip && (!sr.r.store().qcons().empty() || sr.norm2);
  if (nonconvex_mip || sr.sos1)
    QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "propagating/probing/maxprerounds", 0);
  // SCIP's symmetry detection breaks on an SOS2 whose members stand for the
  // same variable once presolve has aggregated them (x = 2y and z = 3y
  // both in the set, as a general constraint's result and its operand
  // are), or are listed twice: the graph it builds for the set makes the
  // automorphism search divide by zero or corrupt memory, which ends the
  // process. Computing the symmetry before presolve does not avoid it (a
  // member listed twice is enough). Symmetry handling is off for models
  // with an SOS2; on the models that have none it stays as it is.
  if (sr.sos2) QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "misc/usesymmetry", 0);
  if (sr.no_heuristics) {
    QLX_SCIP_CALL(sr, SCIPsetHeuristics, h, kScipParamSettingOff, 1);
    if (sr.r.cb) QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "heuristics/offered/freq", 1);
  }
  // The model's TimeLimit covers the whole run, earlier passes included; a
  // pass's own bounds the pass.
  const double left = engine_seconds(sr.r.time_left());
  if (!is_pos_inf(left)) QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/time", std::max(0.0, std::min(left, 1e20)));
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/memory", scip_memory_mb(p));
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/gap", p.dval(id.MIPGap));
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/absgap", p.dval(id.MIPGapAbs));
  double nodes = std::min(p.dval(id.NodeLimit), 9e18);
  sr.capped = sr.node_cap > 0 && nodes > static_cast<double>(sr.node_cap);
  if (sr.capped) nodes = static_cast<double>(sr.node_cap);
  if (!is_pos_inf(nodes))
    QLX_SCIP_CALL(sr, SCIPsetLongintParam, h, "limits/totalnodes", static_cast<long long>(nodes));
  if (p.ival(id.SolutionLimit) < INT_MAX)
    QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "limits/solutions", p.ival(id.SolutionLimit));
  // SCIP refuses to solve with a feasibility tolerance below its zero
  // tolerance for sums (numerics/sumepsilon, 1e-6 by default): that one
  // follows a smaller FeasibilityTol down. Its zero tolerance (epsilon,
  // 1e-9) is below every tolerance that the parameters allow. A run asked
  // again for an answer the check rejected (a binary of the formulation
  // left within the tolerance of whole, by which a big-M row lets a result
  // stray its big-M times further) has it tightened, down to epsilon.
  double feastol = std::max(kScipEpsilon, p.dval(id.FeasibilityTol) * sr.r.prm.tighten);
  if (feastol < kScipSumEpsilon) QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "numerics/sumepsilon", feastol);
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "numerics/feastol", feastol);
  QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "numerics/dualfeastol", p.dval(id.OptimalityTol));
  QLX_SCIP_CALL(sr, SCIPsetIntParam, h, "randomization/randomseedshift", p.ival(id.Seed));
  if (is_finite(p.dval(id.BestObjStop)))
    QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/primal", to_scip(p.dval(id.BestObjStop)));
  if (is_finite(p.dval(id.BestBdStop)))
    QLX_SCIP_CALL(sr, SCIPsetRealParam, h, "limits/dual", to_scip(p.dval(id.BestBdStop)));
  return 0;
}

}  // namespace qlx::scip
