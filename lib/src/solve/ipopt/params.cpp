// Ipopt's parameters from the model's (adapter.cpp's file comment lists
// them): tolerances, the time left and the iteration limit of the run.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "core/services.h"
#include "solve/ipopt/run.h"

namespace qlx::ipopt {

ScipNlpParam solve_params(const Run &r) {
  const ParamValues &p = r.m->env()->params;
  const ParamIds &id = pid();
  ScipNlpParam prm{};
  prm.lobjlimit = -DBL_MAX;
  double stop = p.dval(id.BestObjStop);
  if (is_finite(stop)) prm.lobjlimit = r.sm.sense > 0 ? stop : -stop;
  prm.feastol = p.dval(id.FeasibilityTol);
  // BarQCPConvTol bounds the relative duality gap, a sum of one
  // complementarity product per inequality and finite bound, while Ipopt's
  // tolerances bound each product: they are divided by the number of such
  // terms (at most 100, so the default goes no finer than Ipopt's own 1e-8).
  // The gap is checked after the solve (see nlp_optimize).
  double terms = static_cast<double>(r.sm.nc + r.store().qcons().size());
  for (int j = 0; j < r.sm.nv; ++j) terms += std::isfinite(r.sm.clo[j]) + std::isfinite(r.sm.cup[j]);
  // BarQCPConvTol 0 asks for the finest accuracy there is: Ipopt takes no
  // tolerance of 0 (it would keep its looser defaults instead).
  double conv = std::max(kFinestTol, p.dval(id.BarQCPConvTol) / std::min(100.0, std::max(1.0, terms)));
  prm.opttol = std::min(p.dval(id.OptimalityTol), conv);
  prm.solvertol = conv;
  // The user's BarIterLimit counts the barrier iterations of the engines
  // before this one too (the conic solver's that handed the model on):
  // Ipopt gets what they left (Run::bar_left); its default is Ipopt's own.
  double bar = is_finite(r.bar_left()) ? r.bar_left() : p.ival(id.BarIterLimit);
  double iters = std::min<double>(bar, p.dval(id.IterationLimit));
  prm.iterlimit = static_cast<int>(std::min<double>(iters, INT_MAX));  // of the whole run: see nlp_optimize
  prm.verblevel = 0;
  prm.fastfail = 0;  // run to convergence: a stop on slow progress would prove nothing
  prm.expectinfeas = 0;
  prm.warmstart = 0;
  prm.caller = "razidezu";
  return prm;
}

double time_left(const Run &r) { return std::min(r.time_left(), 1e20); }

// Whether the user limits the iterations: the default limit (1000) is far
// beyond what Ipopt needs on a convex model, so reaching it is no limit
// the user asked for but a sign of trouble, which SCIP then settles.
bool iteration_limit_set(const ParamValues &p) {
  return p.ival(pid().BarIterLimit) != kDefaultBarIterLimit || !is_pos_inf(p.dval(pid().IterationLimit));
}

}  // namespace qlx::ipopt
