#include "solve/libs/solver_lp.h"

#include <algorithm>
#include <cmath>

#include "core/numbers.h"

namespace qlx {

void fill_solver_lp(const Store &s, SolverLp &lp) {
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
    if (s.vtype()[j] == 'B') lo = std::max(lo, 0.0), hi = std::min(hi, 1.0);
    if (s.vtype()[j] != 'C') integer = true;
    lp.clo[j] = to_ieee_inf(lo);
    lp.cup[j] = to_ieee_inf(hi);
  }
  lp.kind.clear();
  if (integer) {
    lp.kind.resize(lp.nv);
    for (int j = 0; j < lp.nv; ++j) {
      switch (s.vtype()[j]) {
        case 'B': case 'I': lp.kind[j] = ColKind::Integer; break;
        case 'S': lp.kind[j] = ColKind::Semi; break;
        case 'N': lp.kind[j] = ColKind::SemiInt; break;
        default: lp.kind[j] = ColKind::Continuous;
      }
    }
  }
  lp.rlo.resize(lp.nc);
  lp.rup.resize(lp.nc);
  for (int i = 0; i < lp.nc; ++i) {
    double r = s.rhs()[i];
    switch (s.sense()[i]) {
      case '<': {
        if (s.range_lo().empty()) {
          lp.rlo[i] = -INFINITY;
          lp.rup[i] = to_ieee_inf(r);
          break;
        }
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
