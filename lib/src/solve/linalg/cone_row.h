// One sparse row of a matrix, as the conic engine's programs and the
// factors of quadratic rows hold them.
#pragma once

#include <vector>

namespace qlx {

struct ConeRow {
  std::vector<int> idx;
  std::vector<double> val;
  void add(int j, double v) {
    if (v != 0.0) idx.push_back(j), val.push_back(v);
  }
};

}  // namespace qlx
