// The one dense triangular solve of the library, forward and backward,
// with a factor L as the dense Cholesky factorisations (factor.h) leave
// it: lower triangular, kept by rows (l[r * ld + c] for c <= r, ld the row
// stride), its first m rows and columns taken. An upper triangular U kept
// by rows is solved as L' once its transpose is written into a lower
// triangle.
#pragma once

#include <cstddef>

namespace qlx {

// z = L^-1 z in place, each entry its row's dot product with those before
// it.
inline void solve_lower(const double *l, size_t m, size_t ld, double *z) {
  for (size_t r = 0; r < m; ++r) {
    const double *row = l + r * ld;
    double v = z[r];
    for (size_t c = 0; c < r; ++c) v -= row[c] * z[c];
    z[r] = v / row[r];
  }
}

// z = L'^-1 z in place, L read by rows: each entry, once divided by its
// pivot, taken out of those before it.
inline void solve_lower_transposed(const double *l, size_t m, size_t ld, double *z) {
  for (size_t r = m; r-- > 0;) {
    const double *row = l + r * ld;
    const double v = z[r] /= row[r];
    for (size_t c = 0; c < r; ++c) z[c] -= row[c] * v;
  }
}

}  // namespace qlx
