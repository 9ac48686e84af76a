// What the factorisation tests share: the dense reference answer
// (Gaussian elimination with partial pivoting) and the rows of their random
// optimality systems.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

inline std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[p], a[c]);
    std::swap(b[p], b[c]);
    for (size_t r = c + 1; r < n; ++r) {
      double f = a[r][c] / a[c][c];
      for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (size_t c = n; c-- > 0;) {
    for (size_t k = c + 1; k < n; ++k) b[c] -= a[c][k] * b[k];
    b[c] /= a[c][c];
  }
  return b;
}

// Rows n .. n + m - 1 of the optimality system a (its first n columns'
// block already there): each row a `sparse` draw of entries 0.3 u and a
// dominant 2 + u at column r % n; then the diagonal blocks regularised by
// +-reg.
inline void add_rows_and_regularise(std::vector<std::vector<double>> &a, std::mt19937 &rng, int n, int m,
                                    std::bernoulli_distribution &sparse, double reg) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int r = 0; r < m; ++r) {
    for (int j = 0; j < n; ++j)
      if (sparse(rng)) a[n + r][j] = a[j][n + r] = 0.3 * u(rng);
    a[n + r][r % n] = a[r % n][n + r] = 2.0 + u(rng);
  }
  for (int j = 0; j < n + m; ++j) a[j][j] += j < n ? reg : -reg;
}
