/*
 * Hands a SolverLp to HiGHS as pointers into its own vectors; only the integrality codes are built
 * anew, and they live until the call returns.
 */
#include "solve/libs/highs_lp.h"

namespace qlx {

// One code per entry of lp.kind, in order, so the result is empty only when lp.kind is.
std::vector<HighsInt> highs_integrality(const SolverLp &lp) {
  std::vector<HighsInt> out;
  out.reserve(lp.kind.size());
  for (ColKind k : lp.kind) {
    switch (k) {
      case ColKind::Integer: out.push_back(kHighsVarTypeInteger); break;
      case ColKind::Semi: out.push_back(kHighsVarTypeSemiContinuous); break;
      case ColKind::SemiInt: out.push_back(kHighsVarTypeSemiInteger); break;
      default: out.push_back(kHighsVarTypeContinuous);
    }
  }
  return out;
}

// A null clo or cup falls back on its own, so a caller may replace just one side.
HighsInt pass_highs_model(void *h, const SolverLp &lp, const SolverModel *q, bool integers, const double *clo,
                          const double *cup) {
  std::vector<HighsInt> integrality;
  // Left empty, this becomes a null pointer below, which drops semi-continuous kinds along with
  // integer ones.
  if (integers) integrality = highs_integrality(lp);
  // When false, q's arrays are not read.
  bool hess = q && q->qp;
  return Highs_passModel(h, lp.nv, lp.nc, static_cast<HighsInt>(lp.aindex.size()),
                         hess ? static_cast<HighsInt>(q->qvalue.size()) : 0, kHighsMatrixFormatColwise,
                         kHighsHessianFormatTriangular, lp.sense, lp.offset, lp.cost.data(),
                         clo ? clo : lp.clo.data(), cup ? cup : lp.cup.data(), lp.rlo.data(), lp.rup.data(),
                         lp.astart.data(), lp.aindex.empty() ? nullptr : lp.aindex.data(),
                         lp.avalue.empty() ? nullptr : lp.avalue.data(), hess ? q->qstart.data() : nullptr,
                         hess ? q->qindex.data() : nullptr, hess ? q->qvalue.data() : nullptr,
                         integrality.empty() ? nullptr : integrality.data());
}

}  // namespace qlx
