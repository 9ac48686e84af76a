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
  // The vectors are filled in one pass each, without being set to zero
  // first.
  lp.clo.clear(), lp.cup.clear();
  lp.clo.reserve(lp.nv), lp.cup.reserve(lp.nv);
  bool integer = false;
  const double *lb = s.lb().data(), *ub = s.ub().data();
  const char *type = s.vtype().data();
  for (int j = 0; j < lp.nv; ++j) {
    double lo = lb[j], hi = ub[j];
    if (type[j] != 'C') {
      integer = true;
      if (type[j] == 'B') lo = std::max(lo, 0.0), hi = std::min(hi, 1.0);
    }
    lp.clo.push_back(to_ieee_inf(lo));
    lp.cup.push_back(to_ieee_inf(hi));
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
  lp.rlo.clear(), lp.rup.clear();
  lp.rlo.reserve(lp.nc), lp.rup.reserve(lp.nc);
  const double *rhs = s.rhs().data();
  const char *sense = s.sense().data();
  const bool ranges = !s.range_lo().empty();
  for (int i = 0; i < lp.nc; ++i) {
    const double r = to_ieee_inf(rhs[i]);
    double lo = r, hi = r;
    switch (sense[i]) {
      case '<': {
        lo = -INFINITY;
        if (ranges) {
          auto it = s.range_lo().find(i);
          if (it != s.range_lo().end()) lo = to_ieee_inf(it->second);
        }
        break;
      }
      case '>': hi = INFINITY; break;
      default: break;
    }
    lp.rlo.push_back(lo);
    lp.rup.push_back(hi);
  }
}

}  // namespace qlx
