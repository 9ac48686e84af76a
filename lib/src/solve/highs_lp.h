// The linear part of a model as HiGHS takes it: column-wise, infinities as
// IEEE ones, binaries as integers in [0, 1], semi-continuous and
// semi-integer variables kept as such. The solve and the derived models
// (presolve, the IIS's start set) fill it from a store the same way.
#pragma once

#include <vector>

#include "solve/highs_api.h"
#include "store/store.h"

namespace qlx {

struct HighsLp {
  int nv = 0, nc = 0;
  int sense = 1;
  double offset = 0.0;
  std::vector<double> cost, clo, cup, rlo, rup;
  std::vector<HighsInt> astart, aindex;
  std::vector<double> avalue;
  std::vector<HighsInt> integrality;  // empty for continuous models
};

// Everything but the matrix (astart, aindex, avalue), from the store.
void fill_highs_lp(const Store &s, HighsLp &lp);

}  // namespace qlx
