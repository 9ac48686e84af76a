// Convexity of a quadratic objective: whether the Hessian is positive
// semi-definite. HiGHS only looks at the signs of the diagonal, which lets
// indefinite matrices such as x*y through; we decide it ourselves so that a
// non-convex objective is refused instead of answered with a wrong optimum.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "solve/run.h"

namespace qlx {
namespace {

// Above this many variables in the quadratic part the dense factorization
// is too expensive; such matrices pass when diagonally dominant and are
// otherwise left to the solver's own checks.
constexpr int kDenseLimit = 2000;

}  // namespace

bool hessian_psd(int n, const std::vector<HighsInt> &start, const std::vector<HighsInt> &index,
                 const std::vector<double> &value, bool *decided) {
  *decided = true;
  // Variables that appear, numbered densely.
  std::unordered_map<int, int> local;
  std::vector<int> vars;
  double scale = 0.0;
  bool diagonal = true;
  for (int j = 0; j < n; ++j)
    for (HighsInt k = start[j]; k < start[j + 1]; ++k) {
      int i = index[k];
      for (int v : {i, j})
        if (local.emplace(v, static_cast<int>(vars.size())).second) vars.push_back(v);
      if (i != j) diagonal = false;
      scale = std::max(scale, std::fabs(value[k]));
    }
  int m = static_cast<int>(vars.size());
  if (m == 0) return true;
  double tol = 1e-9 * scale * std::max(1, m);

  std::vector<double> diag(m, 0.0), offsum(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (HighsInt k = start[j]; k < start[j + 1]; ++k) {
      int a = local[index[k]], b = local[j];
      if (a == b) diag[a] += value[k];
      else offsum[a] += std::fabs(value[k]), offsum[b] += std::fabs(value[k]);
    }
  for (int a = 0; a < m; ++a)
    if (diag[a] < -tol) return false;
  if (diagonal) return true;
  bool dominant = true;
  for (int a = 0; a < m; ++a)
    if (diag[a] + tol < offsum[a]) dominant = false;
  if (dominant) return true;
  if (m > kDenseLimit) {
    *decided = false;
    return false;
  }

  // LDL' with diagonal pivoting on the dense lower triangle.
  std::vector<double> A(static_cast<size_t>(m) * m, 0.0);
  auto at = [&](int r, int c) -> double & {
    return r >= c ? A[static_cast<size_t>(r) * m + c] : A[static_cast<size_t>(c) * m + r];
  };
  for (int j = 0; j < n; ++j)
    for (HighsInt k = start[j]; k < start[j + 1]; ++k) at(local[index[k]], local[j]) += value[k];
  std::vector<int> perm(m);
  for (int a = 0; a < m; ++a) perm[a] = a;
  // Works on a permuted view: row/column p of the view is perm[p] of A.
  auto el = [&](int r, int c) -> double & { return at(perm[r], perm[c]); };
  for (int s = 0; s < m; ++s) {
    int best = s;
    for (int q = s + 1; q < m; ++q)
      if (el(q, q) > el(best, best)) best = q;
    std::swap(perm[s], perm[best]);
    double d = el(s, s);
    if (d < -tol) return false;
    if (d <= tol) {
      // Every remaining diagonal is ~0: any coupling left makes it indefinite.
      for (int r = s; r < m; ++r)
        for (int c = s; c < r; ++c)
          if (std::fabs(el(r, c)) > std::sqrt(tol * scale)) return false;
      return true;
    }
    for (int r = s + 1; r < m; ++r) {
      double l = el(r, s) / d;
      if (l == 0.0) continue;
      for (int c = s + 1; c <= r; ++c) el(r, c) -= l * el(c, s);
    }
  }
  return true;
}

}  // namespace qlx
