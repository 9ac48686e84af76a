/*
 * Translates a store's columns, variable types and rows into the bound, cost and type arrays of an
 * HighsLp, overwriting what an earlier fill left there.
 */
#include "solve/highs_lp.h"

#include <algorithm>

namespace qlx {

void fill_highs_lp(const Store &s, HighsLp &lp) {
  lp.nv = static_cast<int>(s.nv());
  lp.nc = static_cast<int>(s.nc());
  lp.sense = s.modelsense();
  lp.offset = s.objcon();
  lp.cost = s.obj();
  lp.clo.resize(lp.nv);
  lp.cup.resize(lp.nv);
  bool integer = false;
  for (int j = 0; j < lp.nv; ++j) {
    double lo = s.lb()[j], hi = s.ub()[j];
    // Intersects with [0, 1] instead of replacing the bounds, so tighter ones survive: [-5, 0]
    // becomes [0, 0].
    if (s.vtype()[j] == 'B') lo = std::max(lo, 0.0), hi = std::min(hi, 1.0);
    if (s.vtype()[j] != 'C') integer = true;
    lp.clo[j] = to_ieee_inf(lo);
    lp.cup[j] = to_ieee_inf(hi);
  }
  // Stays empty when every column is 'C', even if lp held integer types before.
  lp.integrality.clear();
  if (integer) {
    lp.integrality.resize(lp.nv);
    for (int j = 0; j < lp.nv; ++j) {
      switch (s.vtype()[j]) {
        case 'B': case 'I': lp.integrality[j] = kHighsVarTypeInteger; break;
        case 'S': lp.integrality[j] = kHighsVarTypeSemiContinuous; break;
        case 'N': lp.integrality[j] = kHighsVarTypeSemiInteger; break;
        default: lp.integrality[j] = kHighsVarTypeContinuous;
      }
    }
  }
  lp.rlo.resize(lp.nc);
  lp.rup.resize(lp.nc);
  for (int i = 0; i < lp.nc; ++i) {
    double r = s.rhs()[i];
    switch (s.sense()[i]) {
      case '<': {
        // An entry here makes the row two-sided: rhs 10 with entry 4 gives [4, 10], without one
        // [-inf, 10].
        auto it = s.range_lo().find(i);
        lp.rlo[i] = it == s.range_lo().end() ? -INFINITY : to_ieee_inf(it->second);
        lp.rup[i] = to_ieee_inf(r);
        break;
      }
      case '>': lp.rlo[i] = to_ieee_inf(r), lp.rup[i] = INFINITY; break;
      default: lp.rlo[i] = lp.rup[i] = to_ieee_inf(r);
    }
  }
}

}  // namespace qlx
