// The completion of offered solutions by a helper HiGHS instance, for
// every engine's runs.
#include <algorithm>

#include "core/services.h"
#include "solve/libs/highs_instance.h"
#include "solve/libs/highs_lp.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

// What a completion may cost: the helper's branch-and-bound nodes and its
// simplex iterations in all (its LP's, or its MIP's LPs'), so that the same
// offer is completed, or not, on any machine. The budget of iterations
// grows with the model: kCompletionIterations, or kCompletionPerColumn
// for each column and row, whichever is larger.
constexpr int kCompletionNodes = 500;
constexpr double kCompletionIterations = 50000.0, kCompletionPerColumn = 20.0;

struct Completion {
  Run *r;
  double iterations;  // the budget
};

// Stops a completion solve when the run is asked to stop or its budget of
// iterations is spent.
void completion_callback(int type, const char *, const HighsCallbackDataOut *out,
                         HighsCallbackDataIn *in, void *user) {
  if (type == kHighsCallbackLogging || !in) return;
  const Completion &c = *static_cast<Completion *>(user);
  double done = 0.0;
  if (out) {
    done = type == kHighsCallbackMipInterrupt ? static_cast<double>(out->mip_total_lp_iterations)
                                              : static_cast<double>(out->simplex_iteration_count);
  }
  in->user_interrupt = (c.r->st->terminate.load() || done > c.iterations) ? 1 : 0;
}

}  // namespace

bool complete_solution(Run &r, const double *given, std::vector<double> &x) {
  const SolverModel &sm = r.sm;
  // Given back when done: while a HiGHS run is in progress on the thread
  // (HighsHold), an instance to be destroyed waits until it ends.
  HighsPtr h(create_highs());
  void *hp = h.get();
  Highs_setIntOptionValue(hp, "mip_max_nodes", kCompletionNodes);
  Completion budget{&r, std::max(kCompletionIterations, kCompletionPerColumn * (sm.nv + sm.nc))};
  Highs_setIntOptionValue(hp, "simplex_iteration_limit", static_cast<HighsInt>(std::min(budget.iterations, 1e9)));
  // The clock only where the solve has a deadline: what is left of it.
  const double left = r.time_left();
  if (!is_pos_inf(left)) Highs_setDoubleOptionValue(hp, "time_limit", std::max(0.0, left));
  Highs_setCallback(hp, completion_callback, &budget);
  Highs_startCallback(hp, kHighsCallbackSimplexInterrupt);
  Highs_startCallback(hp, kHighsCallbackMipInterrupt);
  std::vector<double> lo = sm.clo, up = sm.cup;
  for (int j = 0; j < sm.nv; ++j)
    if (is_finite(given[j])) lo[j] = up[j] = given[j];
  // The run's own column copy is gone once the main instance has the model:
  // this one is made for the helper and dropped as soon as it holds its copy.
  HighsInt prc;
  {
    std::vector<HighsInt> integrality = highs_integrality(sm);
    std::vector<HighsInt> astart, aindex;
    std::vector<double> avalue;
    column_wise(r.store(), astart, aindex, avalue);
    prc = Highs_passModel(hp, sm.nv, sm.nc, static_cast<HighsInt>(aindex.size()), 0,
                          kHighsMatrixFormatColwise, kHighsHessianFormatTriangular, sm.sense,
                          sm.offset, sm.cost.data(), lo.data(), up.data(), sm.rlo.data(),
                          sm.rup.data(), astart.data(), aindex.empty() ? nullptr : aindex.data(),
                          avalue.empty() ? nullptr : avalue.data(), nullptr, nullptr, nullptr,
                          integrality.empty() ? nullptr : integrality.data());
  }
  if (prc == kHighsStatusError) return false;
  // Known lazy constraints belong to the problem the offer must satisfy.
  for (const std::vector<LinRow> *rows : {&r.added_lazy, &r.lazy_pool})
    for (const LinRow &row : *rows)
      Highs_addRow(hp, row.lo, row.hi, static_cast<HighsInt>(row.ind.size()), row.ind.data(),
                   row.val.data());
  run_highs(hp);
  HighsInt ps = 0;
  Highs_getIntInfoValue(hp, "primal_solution_status", &ps);
  if (ps != kHighsSolutionStatusFeasible) return false;
  x.resize(sm.nv);
  Highs_getSolution(hp, x.data(), nullptr, nullptr, nullptr);
  return true;
}

}  // namespace qlx
