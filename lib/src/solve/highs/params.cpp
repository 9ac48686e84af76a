// Our parameters as HiGHS options. Only parameters with a faithful HiGHS
// counterpart are mapped; the stops HiGHS has no option for (BestObjStop,
// BestBdStop, WorkLimit, Cutoff) are applied by the adapter itself, and so
// is SolutionLimit: HiGHS's mip_max_improving_sols counts its own improving
// solutions, not the solutions SolCount counts. IterationLimit is HiGHS's
// simplex_iteration_limit on an LP; on a MIP the library checks it against
// all the MIP's LP iterations, on a QP it is qp_iteration_limit.
//
//   TimeLimit       time_limit                 IterationLimit  simplex_iteration_limit (LP)
//   NodeLimit       mip_max_nodes              BarIterLimit    ipm_iteration_limit (what is left)
//   MIPGap          mip_rel_gap
//   MIPGapAbs       mip_abs_gap                FeasibilityTol  primal_feasibility_tolerance
//   OptimalityTol   dual_feasibility_tolerance IntFeasTol      mip_feasibility_tolerance
//   (on a QP, FeasibilityTol and OptimalityTol at most HiGHS's own 1e-7)
//   BarConvTol      ipm_optimality_tolerance   Threads (>0)    threads
//   Seed            random_seed                Heuristics      mip_heuristic_effort
//   Presolve        presolve (0 off, -1 choose, 1-2 on)
//   Method (LP)     solver: 0 primal simplex, 1 dual simplex, 2 ipm, others choose
//   Crossover 0     run_crossover off          ScaleFlag 0     simplex_scale_strategy 0
//   OutputFlag      whether log lines (and MESSAGE callbacks) are produced at all;
//                   console output is always off
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "solve/highs/run.h"

namespace qlx {
namespace {

constexpr double kHighsQpTol = 1e-7;  // HiGHS's default feasibility tolerances

// Sets each option on `h`, and writes it into `sig` when given; with no
// instance (h null) it only writes.
struct Setter {
  Run &r;
  void *h;
  std::string *sig = nullptr;
  int rc = 0;

  int refused(const char *option, const std::string &value) {
    if (!rc)
      rc = r.m->fail(QLX_ERROR_INVALID_ARGUMENT, std::string("The solver refused option ") + option +
                                                     " = " + value);
    return rc;
  }
  // The log switch and the time limit are left out: a kept instance has
  // both set again before each run (refresh_kept_options), whatever they
  // were. Values are written as their bytes, which is all a comparison
  // needs.
  void note(const char *o, const void *v, size_t n) {
    if (!sig || !std::strcmp(o, "output_flag") || !std::strcmp(o, "time_limit")) return;
    sig->append(o).push_back('=');
    sig->append(static_cast<const char *>(v), n).push_back(';');
  }
  void b(const char *o, bool v) {
    note(o, &v, sizeof v);
    if (h && Highs_setBoolOptionValue(h, o, v) == kHighsStatusError) refused(o, v ? "true" : "false");
  }
  void i(const char *o, double v) {
    HighsInt x = static_cast<HighsInt>(std::min<double>(v, INT_MAX));
    note(o, &x, sizeof x);
    if (h && Highs_setIntOptionValue(h, o, x) == kHighsStatusError) refused(o, std::to_string(x));
  }
  void d(const char *o, double v) {
    note(o, &v, sizeof v);
    if (h && Highs_setDoubleOptionValue(h, o, v) == kHighsStatusError) refused(o, format_double(v));
  }
  void s(const char *o, const char *v) {
    note(o, v, std::strlen(v));
    if (h && Highs_setStringOptionValue(h, o, v) == kHighsStatusError) refused(o, v);
  }
};

}  // namespace

int apply_params(Run &r, void *h, bool relaxation, std::string *sig) {
  const ParamValues &p = r.params();
  const ParamIds &id = pid();
  Setter set{r, h, sig};

  set.b("output_flag", !relaxation && r.route_log);
  set.b("log_to_console", false);
  if (!is_pos_inf(engine_seconds(r.time_left()))) set.d("time_limit", r.time_left());
  if (!is_pos_inf(p.dval(id.NodeLimit))) set.i("mip_max_nodes", p.dval(id.NodeLimit));
  // A MIP's LP iterations in all are checked by the library (its LPs get
  // limits of HiGHS's own); a QP's iterations by qp_iteration_limit, set
  // before each solve (adapter.cpp).
  if (!is_pos_inf(p.dval(id.IterationLimit)) && (!r.sm.mip || relaxation) && !r.sm.qp)
    set.i("simplex_iteration_limit", p.dval(id.IterationLimit));
  // The user's BarIterLimit counts the barrier iterations of the run so
  // far too (an engine's before this one, an earlier ask of this one):
  // HiGHS gets what they left (Run::bar_left).
  set.i("ipm_iteration_limit", is_finite(r.bar_left()) ? r.bar_left() : p.ival(id.BarIterLimit));
  set.d("mip_rel_gap", p.dval(id.MIPGap));
  set.d("mip_abs_gap", p.dval(id.MIPGapAbs));
  // HiGHS's QP solver is tuned to its own default tolerances (1e-7): with
  // looser ones it ends in numerical trouble on QPs it solves with its
  // defaults, so a QP gets ours only where they are tighter. A run asked
  // again for an answer its check rejected has them tightened.
  double feastol = p.dval(id.FeasibilityTol), opttol = p.dval(id.OptimalityTol);
  if (r.sm.qp && !relaxation) {
    feastol = std::min(feastol, kHighsQpTol);
    opttol = std::min(opttol, kHighsQpTol);
  }
  set.d("primal_feasibility_tolerance", std::max(1e-10, feastol * r.prm.tighten));
  set.d("dual_feasibility_tolerance", std::max(1e-10, opttol * r.prm.tighten));
  // A MIP asked again (its point broke the user's model: a binary left
  // within the tolerance of whole, times a big-M) holds its integers tighter.
  set.d("mip_feasibility_tolerance", std::max(1e-10, p.dval(id.IntFeasTol) * r.prm.tighten));
  if (p.dval(id.BarConvTol) > 0) set.d("ipm_optimality_tolerance", p.dval(id.BarConvTol));
  if (p.ival(id.Threads) > 0) set.i("threads", p.ival(id.Threads));
  set.i("random_seed", p.ival(id.Seed));
  set.d("mip_heuristic_effort", p.dval(id.Heuristics));
  int presolve = p.ival(id.Presolve);
  set.s("presolve", presolve == 0 ? "off" : presolve < 0 ? "choose" : "on");
  if ((!r.sm.mip || relaxation) && !r.sm.qp) {
    switch (p.ival(id.Method)) {
      case 0: set.s("solver", "simplex"), set.i("simplex_strategy", 4); break;
      case 1: set.s("solver", "simplex"), set.i("simplex_strategy", 1); break;
      case 2: set.s("solver", "ipm"); break;
      default: break;
    }
  }
  if (p.ival(id.Crossover) == 0) set.s("run_crossover", "off");
  if (p.ival(id.ScaleFlag) == 0) set.i("simplex_scale_strategy", 0);
  return set.rc;
}

bool refresh_kept_options(Run &r, void *h, bool quiet) {
  const ParamValues &p = r.params();
  const double left = r.time_left();
  // (Each set finds its option by name among HiGHS's, memory that the
  // run's own work seldom touches.)
  const bool as_left = quiet && !r.route_log && is_pos_inf(left);
  if (!as_left) {
    Highs_setBoolOptionValue(h, "output_flag", r.route_log);
    Highs_setDoubleOptionValue(h, "time_limit", is_pos_inf(engine_seconds(left)) ? INFINITY : left);
  }
  int presolve = p.ival(pid().Presolve);
  Highs_setStringOptionValue(h, "presolve", presolve == 0 ? "off" : presolve < 0 ? "choose" : "on");
  return as_left;
}

}  // namespace qlx
