// The solve of the supernodal LDL' factorisation (kkt_ldl.h): forward,
// the pivots, backward, column by column or a supernode's block at a time.
// The column-by-column layout solves through ldl_solve_columns
// (up_looking.h), as every column-compressed factor here does. The
// supernodal layout cannot: its L is dense strips (a supernode's columns
// stored together over the rows listed once for the supernode, rows_),
// with no list of rows per column to walk, and its solve goes a block at a
// time (a dense triangle, then one gathered update of the rows below), so
// its sums run in another order than a column's.
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

#include <algorithm>

#include "solve/linalg/kkt_ldl/kkt_ldl_detail.h"

namespace qlx {
using namespace kkt_ldl_detail;

void SupernodalLdl::solve_columns(double *y) const {
  ldl_solve_columns(n_, columns_.lp.data(), columns_.li.data(), lx_.data(), d_.data(), y);
}

SupernodalLdl::Block SupernodalLdl::block(int s) const {
  Block b;
  b.first = first_[s];
  b.nc = first_[s + 1] - b.first;
  b.nb = static_cast<int>(rstart_[s + 1] - rstart_[s]) - b.nc;
  b.nr = static_cast<std::size_t>(b.nc + b.nb);
  b.l = lx_.data() + lofs_[s];
  b.below = rows_.data() + rstart_[s] + b.nc;
  return b;
}

namespace {

// sum_i a[i] g[idx[i]]: a supernode's column against the solution's rows
// below it, gathered.
inline double gathered_dot(const double *a, const double *g, const int *idx, int n) {
  double s0 = 0.0, s1 = 0.0;
  int i = 0;
  for (; i + 2 <= n; i += 2) s0 += a[i] * g[idx[i]], s1 += a[i + 1] * g[idx[i + 1]];
  if (i < n) s0 += a[i] * g[idx[i]];
  return s0 + s1;
}

// dot() inline below a few dozen entries, where its call costs more than the
// sums (most supernodes of a KKT system are a column or two).
inline double short_dot(const double *a, const double *b, int n) {
  if (n >= 32) return dot(a, b, n);
  double s0 = 0.0, s1 = 0.0;
  int i = 0;
  for (; i + 2 <= n; i += 2) s0 += a[i] * b[i], s1 += a[i + 1] * b[i + 1];
  if (i < n) s0 += a[i] * b[i];
  return s0 + s1;
}

}  // namespace

void SupernodalLdl::solve(double *b) const {
  double *y = y_.data(), *t = t_.data();
  for (int k = 0; k < n_; ++k) y[k] = b[perm_[k]];
  if (simplicial_) {
    solve_columns(y);
    for (int k = 0; k < n_; ++k) b[perm_[k]] = y[k];
    return;
  }
  const int ns = supernodes();
  for (int s = 0; s < ns; ++s) {
    const Block B = block(s);
    const int nc = B.nc, nb = B.nb;
    double *x = y + B.first;
    if (nc == 1) {
      // One column: its rows below updated in place.
      const double xj = x[0];
      for (int i = 0; i < nb; ++i) y[B.below[i]] -= B.l[1 + i] * xj;
      continue;
    }
    std::fill(t, t + nb, 0.0);
    for (int j = 0; j < nc; ++j) {
      const double xj = x[j];
      const double *col = strip_rows(B.l, B.nr, static_cast<std::size_t>(j));
      for (int i = j + 1; i < nc; ++i) x[i] -= col[i] * xj;
      for (int i = 0; i < nb; ++i) t[i] += col[nc + i] * xj;
    }
    for (int i = 0; i < nb; ++i) y[B.below[i]] -= t[i];
  }
  for (int k = 0; k < n_; ++k) y[k] /= d_[k];
  for (int s = ns - 1; s >= 0; --s) {
    const Block B = block(s);
    const int nc = B.nc, nb = B.nb;
    double *x = y + B.first;
    if (nc == 1) {
      x[0] -= gathered_dot(B.l + 1, y, B.below, nb);
      continue;
    }
    for (int i = 0; i < nb; ++i) t[i] = y[B.below[i]];
    for (int j = nc - 1; j >= 0; --j) {
      const double *col = strip_rows(B.l, B.nr, static_cast<std::size_t>(j));
      x[j] -= short_dot(col + nc, t, nb) + short_dot(col + j + 1, x + j + 1, nc - j - 1);
    }
  }
  for (int k = 0; k < n_; ++k) b[perm_[k]] = y[k];
}

}  // namespace qlx
