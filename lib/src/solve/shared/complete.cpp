// The completion of offered solutions by a helper HiGHS instance, for
// every engine's runs.
#include <algorithm>

#include "core/services.h"
#include "solve/shared/highs_lp.h"
#include "solve/libs/highs_instance.h"
#include "solve/shared/run.h"

namespace qlx {
namespace {

// Stops a completion solve when the run is asked to stop.
void completion_callback(int type, const char *, const HighsCallbackDataOut *,
                         HighsCallbackDataIn *in, void *user) {
  if (type == kHighsCallbackLogging || !in) return;
  in->user_interrupt = static_cast<Run *>(user)->st->terminate.load() ? 1 : 0;
}

constexpr int kCompletionNodes = 500;
constexpr double kCompletionSeconds = 10.0;

}  // namespace

bool complete_solution(Run &r, const double *given, std::vector<double> &x) {
  const SolverModel &sm = r.sm;
  // Given back when done: while a HiGHS run is in progress on the thread
  // (HighsHold), an instance to be destroyed waits until it ends.
  HighsPtr h(create_highs());
  void *hp = h.get();
  Highs_setIntOptionValue(hp, "mip_max_nodes", kCompletionNodes);
  double limit = kCompletionSeconds;
  double tl = r.m->env()->params.dval(pid().TimeLimit);
  if (!is_pos_inf(tl)) limit = std::max(0.0, std::min(limit, tl - r.elapsed()));
  Highs_setDoubleOptionValue(hp, "time_limit", limit);
  Highs_setCallback(hp, completion_callback, &r);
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
