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
  // Read through plain pointers: the compiler then need not reload the
  // store's arrays after each store into the copy's.
  const double *lb = s.lb().data(), *ub = s.ub().data();
  const char *type = s.vtype().data();
  double *clo = lp.clo.data(), *cup = lp.cup.data();
  for (int j = 0; j < lp.nv; ++j) {
    double lo = lb[j], hi = ub[j];
    if (type[j] != 'C') {
      integer = true;
      if (type[j] == 'B') lo = std::max(lo, 0.0), hi = std::min(hi, 1.0);
    }
    clo[j] = to_ieee_inf(lo);
    cup[j] = to_ieee_inf(hi);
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
  const double *rhs = s.rhs().data();
  const char *sense = s.sense().data();
  const bool ranges = !s.range_lo().empty();
  double *rlo = lp.rlo.data(), *rup = lp.rup.data();
  for (int i = 0; i < lp.nc; ++i) {
    double r = to_ieee_inf(rhs[i]);
    switch (sense[i]) {
      case '<': {
        rlo[i] = -INFINITY;
        rup[i] = r;
        if (ranges) {
          auto it = s.range_lo().find(i);
          if (it != s.range_lo().end()) rlo[i] = to_ieee_inf(it->second);
        }
        break;
      }
      case '>': rlo[i] = r, rup[i] = INFINITY; break;
      default: rlo[i] = rup[i] = r;
    }
  }
}

}  // namespace qlx
