// Convexity of a quadratic objective: whether the Hessian is positive
// semi-definite. HiGHS only looks at the signs of the diagonal, which lets
// indefinite matrices such as x*y through; we decide it ourselves so that a
// non-convex objective is refused instead of answered with a wrong optimum.
//
// The variables of the quadratic part split into independent blocks (the
// connected components of the Hessian's graph); each block is decided on
// its own: a diagonal or diagonally dominant block at once, a definite one
// by a factorisation in order (sparse, or the BLAS's dense one) whose
// rounding is bounded, any other by a
// symmetric-pivoted LDL' factorisation (the pivoted Cholesky of a PSD
// matrix), which accepts a matrix whose negative eigenvalues are within the
// tolerance (PSDTol times the whole matrix's Frobenius norm), so that a
// singular or nearly singular PSD matrix such as a low-rank covariance, or
// one whose rounded entries leave an eigenvalue slightly below zero,
// passes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "solve/analysis/convex.h"
#include "solve/linalg/factor.h"
#include "solve/linalg/order.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/run/time/stop_poll.h"

namespace qlx {
namespace {

// Above this many variables in one block the dense factorisation is too
// expensive; such a block passes when diagonally dominant, is refused when
// a direction of negative curvature turns up, and is otherwise left to the
// solver's own checks.
constexpr int kDenseLimit = 2000;

// From this many variables a block that is not dense is first factorised
// sparsely: on sparse blocks of about 200 variables the two cost the same,
// on larger ones the sparse factor is far cheaper (bench/RESULTS.md).
constexpr int kSparseFrom = 200;

struct Entry {
  int r, c;  // local numbers, r >= c
  double v;
};

// Dense local numbers 0, 1, ... for indices in the order they are first
// given. Indices below `bound`, of which about `count` are numbered: a table
// of `bound` entries where that is not far above `count` (no hashing or
// allocation per index: the check of a small model's objective is part of
// every solve's fixed cost), a hash map otherwise, so that the numbering
// costs the terms' size, not the model's.
class LocalNumbers {
 public:
  LocalNumbers(int bound, size_t count) {
    if (static_cast<size_t>(bound) <= 4 * count + 1024) table_.assign(static_cast<size_t>(bound), -1);
    else map_.reserve(count);
  }
  // The index's number, given the next one when it has none yet.
  int number(int v) {
    if (!table_.empty()) {
      int &slot = table_[static_cast<size_t>(v)];
      if (slot < 0) slot = size_++;
      return slot;
    }
    auto it = map_.emplace(v, size_);
    if (it.second) ++size_;
    return it.first->second;
  }
  // The number of an index numbered before.
  int at(int v) const { return table_.empty() ? map_.at(v) : table_[static_cast<size_t>(v)]; }
  int size() const { return size_; }

 private:
  std::vector<int> table_;
  std::unordered_map<int, int> map_;
  int size_ = 0;
};

int find(std::vector<int> &parent, int a) {
  while (parent[a] != a) a = parent[a] = parent[parent[a]];
  return a;
}

// Power iteration on sigma I - H, sigma a Gershgorin bound of H's largest
// eigenvalue: its dominant eigenvector is H's lowest. Any iterate v with
// v'Hv < -tol v'v is a certificate that H is not PSD; none found within
// the work budget proves nothing.
bool negative_curvature(int m, const std::vector<Entry> &entries, const std::vector<double> &diag,
                        const std::vector<double> &offsum, double tol) {
  double sigma = 0.0;
  for (int a = 0; a < m; ++a) sigma = std::max(sigma, diag[a] + offsum[a]);
  std::vector<double> v(m), w(m);
  uint64_t seed = 0x9e3779b97f4a7c15ull;  // fixed: the verdict is reproducible
  for (double &x : v) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    x = static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
  }
  size_t work = std::max<size_t>(entries.size() + static_cast<size_t>(m), 1);
  int iterations = static_cast<int>(std::min<size_t>(1000, 400000000 / work));
  for (int it = 0; it < iterations; ++it) {
    poll_stop();
    std::fill(w.begin(), w.end(), 0.0);
    for (const Entry &e : entries) {
      w[e.r] += e.v * v[e.c];
      if (e.r != e.c) w[e.c] += e.v * v[e.r];
    }
    double vv = 0.0, vw = 0.0;
    for (int a = 0; a < m; ++a) vv += v[a] * v[a], vw += v[a] * w[a];
    if (vv == 0.0) return false;
    if (vw < -tol * vv) return true;
    double norm = 0.0;
    for (int a = 0; a < m; ++a) {
      v[a] = sigma * v[a] - w[a];
      norm += v[a] * v[a];
    }
    if (norm == 0.0) return false;
    norm = 1.0 / std::sqrt(norm);
    for (double &x : v) x *= norm;
  }
  return false;
}

// Whether the rounding of a factorisation without pivoting that ran to the
// end with positive pivots, at most `most` entries in a row of its factor,
// is within the noise: the factors are exact for H + tol I + E with
// ||E||_2 <= g trace(H + tol I + E), g = (most + 1) u / (1 - (most + 1) u),
// and trace(H + tol I + E) <= trace + g trace(...) solved for the bound.
bool rounding_within(int most, double trace, double noise) {
  double ku = (most + 1) * 1.1102230246251565e-16;
  if (ku >= 0.5) return false;
  double g = ku / (1.0 - ku);
  return g * trace / (1.0 - g) <= noise;
}

// Whether H + tol I is proven positive definite by a sparse LDL' in the
// approximate minimum-degree order, without pivoting: by inertia, a factorisation with
// all pivots positive exists only for a positive definite matrix, so H has
// no eigenvalue below -tol. Rounding is bounded as for a Cholesky
// factorisation that runs to the end: the factors are exact for H + tol I
// + E with |E| <= g |L| D |L'|, g = (k + 1) u / (1 - (k + 1) u) for k the
// most entries in a row of L, and ||E||_2 <= g trace(|L| D |L'|) = g
// trace(H + tol I + E), so the proof holds when that is within the noise.
// False proves nothing: a pivot at most the noise or negative (the order
// is not a pivoting one, so a PSD matrix can show either), the bound too
// large, or the factorisation's work in that order past its budget (a
// block too dense for a sparse factorisation, whose cost is kept to a
// fraction of the dense factorisation's).
bool sparse_definite(int m, const std::vector<Entry> &entries, double tol, double noise) {
  // A block with more than an eighth of its lower triangle's entries fills
  // in whatever the order: not worth ordering.
  if (static_cast<double>(entries.size()) * 16.0 > static_cast<double>(m) * m) return false;
  SymCsc k;
  k.n = m;
  k.p.assign(static_cast<size_t>(m) + 1, 0);
  // Upper triangle by columns: the lower entry (r, c) is (c, r), in column r.
  for (const Entry &e : entries) ++k.p[static_cast<size_t>(e.r) + 1];
  for (int a = 0; a < m; ++a) ++k.p[static_cast<size_t>(a) + 1];  // the shift
  for (int a = 0; a < m; ++a) k.p[a + 1] += k.p[a];
  k.i.resize(static_cast<size_t>(k.p[m]));
  k.x.resize(k.i.size());
  std::vector<int> fill(k.p.begin(), k.p.end() - 1);
  double trace = 0.0;
  for (const Entry &e : entries) {
    int at = fill[e.r]++;
    k.i[at] = e.c, k.x[at] = e.v;
    if (e.r == e.c) trace += e.v;
  }
  for (int a = 0; a < m; ++a) {
    int at = fill[a]++;
    k.i[at] = a, k.x[at] = tol;
  }
  trace += tol * m;
  // The order costs about the pattern's size (linalg/order.h); the
  // factorisation in it is refused past a tenth of the dense one's work,
  // and a block too large for the dense factorisation gets the work of the
  // largest dense one (kDenseLimit^3 / 3): a sparse unbanded QP of 6000
  // columns (P = B'B + I/100, B of four entries a row) needs more than
  // 2e8.
  double dense_work = static_cast<double>(m) * m * m / 3.0;
  const double largest_dense = static_cast<double>(kDenseLimit) * kDenseLimit * kDenseLimit / 3.0;
  double budget = m > kDenseLimit ? largest_dense : std::min(2e8, 0.1 * dense_work);
  std::vector<int> perm;
  if (!amd_order(k.n, k.p.data(), k.i.data(), perm)) return false;
  SparseLdl ldl;
  if (!ldl.factor(k, perm, noise, budget)) return false;
  for (double d : ldl.d())
    if (!(d > noise)) return false;
  std::vector<int> row_count(static_cast<size_t>(m), 0);
  int most = 0;
  for (int r : ldl.li()) most = std::max(most, ++row_count[static_cast<size_t>(r)]);
  return rounding_within(most, trace, noise);
}

// Whether H + tol I, a dense block of m variables, is proven positive
// definite by the BLAS's Cholesky factorisation in the columns' order
// (dpotrf, far faster than the pivoted loop below on large blocks): every
// pivot above the noise, the rounding bound of sparse_definite (every row of
// L full) within it. `A` is the block's lower triangle with the shift, by
// rows, and leaves overwritten by the factor. False proves nothing (no
// BLAS, a pivot at most the noise, the bound too large): the pivoted
// factorisation then decides from the entries again. Blocks of fewer than
// kBlasCholeskyMin variables are left to that loop (at 1500 it took a third
// of a dense QP's solve).
bool dense_definite(int m, std::vector<double> &A, double tol, double noise) {
  if (static_cast<size_t>(m) < kBlasCholeskyMin) return false;
  const size_t mm = static_cast<size_t>(m);
  double trace = 0.0;
  for (size_t a = 0; a < mm; ++a) trace += A[a * mm + a];
  bool refused = false;
  if (!lower_cholesky_blas(A.data(), mm, refused) || refused) return false;
  for (size_t a = 0; a < mm; ++a)
    if (!(A[a * mm + a] * A[a * mm + a] > noise)) return false;
  return rounding_within(m, trace, noise);
}

// One block of m variables given by its lower-triangle entries (repeats
// summed); tol is the absolute tolerance on negative curvature, noise the
// rounding error of the factorisation (far below tol).
bool block_psd(int m, const std::vector<Entry> &entries, double tol, double noise, bool *decided) {
  std::vector<double> diag(m, 0.0), offsum(m, 0.0);
  bool diagonal = true;
  for (const Entry &e : entries) {
    if (e.r == e.c) {
      diag[e.r] += e.v;
    } else {
      diagonal = false;
      offsum[e.r] += std::fabs(e.v);
      offsum[e.c] += std::fabs(e.v);
    }
  }
  for (int a = 0; a < m; ++a)
    if (diag[a] < -tol) return false;
  if (diagonal) return true;
  bool dominant = true;
  for (int a = 0; a < m && dominant; ++a) dominant = diag[a] + tol >= offsum[a];
  if (dominant) return true;  // Gershgorin: no eigenvalue below -tol
  if (m >= kSparseFrom && sparse_definite(m, entries, tol, noise)) return true;
  if (m > kDenseLimit) {
    // Too large to factorise: a direction of negative curvature found by
    // power iteration still proves the block indefinite.
    if (negative_curvature(m, entries, diag, offsum, tol)) return false;
    *decided = false;
    return false;
  }

  // The factorisation is of H + tol I, which is PSD exactly when H has no
  // eigenvalue below -tol. (A pivot of H itself is no eigenvalue: once
  // earlier pivots are eliminated it can be far more negative than the
  // lowest eigenvalue.) Its pivots are then nonnegative up to rounding.
  // The dense lower triangle (row-major; A[r][c] for c <= r), permuted in
  // place as pivots are chosen, so that the update runs over contiguous rows.
  std::vector<double> A;
  auto row = [&](int r) { return A.data() + static_cast<size_t>(r) * m; };
  auto fill = [&] {
    A.assign(static_cast<size_t>(m) * m, 0.0);
    for (const Entry &e : entries) row(e.r)[e.c] += e.v;
    for (int a = 0; a < m; ++a) row(a)[a] += tol;
  };
  // A definite block (the usual case) is proven by the fast factorisation
  // in order; any other is decided by the pivoted one, on the entries again.
  fill();
  if (dense_definite(m, A, tol, noise)) return true;
  if (static_cast<size_t>(m) >= kBlasCholeskyMin) fill();
  std::vector<double> col(m);
  for (int s = 0; s < m; ++s) {
    poll_stop();
    // The largest remaining diagonal is the pivot.
    lower_pivot_to(A.data(), static_cast<size_t>(m), static_cast<size_t>(s));
    double d = row(s)[s];
    if (d < -noise) return false;
    if (d <= noise) {
      // Every remaining diagonal lies within [-noise, noise]. In a PSD
      // matrix |a_rc| <= sqrt(a_rr a_cc), so a larger coupling than the
      // rounding allows is negative curvature.
      for (int r = s; r < m; ++r)
        for (int c = s; c < r; ++c)
          if (std::fabs(row(r)[c]) > 2.0 * noise) return false;
      return true;
    }
    for (int r = s + 1; r < m; ++r) col[r] = row(r)[s];
    for (int r = s + 1; r < m; ++r) {
      double l = col[r] / d;
      if (l == 0.0) continue;
      double *ar = row(r);
      for (int c = s + 1; c <= r; ++c) ar[c] -= l * col[c];
    }
  }
  return true;
}

}  // namespace

bool hessian_psd(int n, const std::vector<int> &start, const std::vector<int> &index,
                 const std::vector<double> &value, double psdtol, bool *decided) {
  *decided = true;
  // Variables that appear, numbered densely, joined into blocks.
  LocalNumbers local(n, index.size());
  std::vector<int> parent;
  double frobenius = 0.0;  // of the whole symmetric matrix
  auto number = [&](int v) {
    int a = local.number(v);
    if (a == static_cast<int>(parent.size())) parent.push_back(a);
    return a;
  };
  for (int j = 0; j < n; ++j)
    for (int k = start[j]; k < start[j + 1]; ++k) {
      int a = number(index[k]), b = number(j);
      parent[find(parent, a)] = find(parent, b);
      frobenius += (index[k] == j ? 1.0 : 2.0) * value[k] * value[k];
    }
  int m = static_cast<int>(parent.size());
  if (m == 0) return true;
  // At the scale of the matrix: entries known to a relative precision
  // psdtol (rounded data, sums of products) move its eigenvalues by at most
  // psdtol times its Frobenius norm, so a negative eigenvalue within that is
  // taken as round-off. The verdict does not depend on the objective's
  // scaling.
  double tol = std::max(psdtol, 1e-12) * std::sqrt(frobenius);
  // The factorisation's rounding: far below the tolerance, above what
  // sums of m products of the matrix's entries lose.
  double noise = std::max(1e-3 * tol, 1e-15 * static_cast<double>(m) * std::sqrt(frobenius));

  // Local numbers within each block, and each block's entries.
  std::vector<int> block(m), pos(m), size;
  std::vector<int> block_of_root(m, -1);  // roots are local numbers
  for (int a = 0; a < m; ++a) {
    int &b = block_of_root[find(parent, a)];
    if (b < 0) {
      b = static_cast<int>(size.size());
      size.push_back(0);
    }
    block[a] = b;
    pos[a] = size[b]++;
  }
  std::vector<std::vector<Entry>> entries(size.size());
  for (int j = 0; j < n; ++j)
    for (int k = start[j]; k < start[j + 1]; ++k) {
      int a = local.at(index[k]), b = local.at(j);
      int r = std::max(pos[a], pos[b]), c = std::min(pos[a], pos[b]);
      entries[block[a]].push_back({r, c, value[k]});
    }
  bool all_decided = true;
  for (size_t g = 0; g < size.size(); ++g) {
    bool d = true;
    if (!block_psd(size[g], entries[g], tol, noise, &d)) {
      if (d) return false;
      all_decided = false;
    }
  }
  *decided = all_decided;
  return all_decided;
}

void clear_wrong_signed_diagonal(int n, const std::vector<int> &start, const std::vector<int> &index,
                                 std::vector<double> &value, int sense, double psdtol) {
  // Only entries within the default tolerance at most: a larger one is no
  // rounding error, and dropping it would solve another model (the solver
  // refuses that one instead).
  double scale = 0.0;
  for (double v : value) scale = std::max(scale, std::fabs(v));
  double limit = std::min(psdtol, 1e-6) * scale;
  for (int j = 0; j < n; ++j)
    for (int k = start[j]; k < start[j + 1]; ++k)
      if (index[k] == j && (sense < 0 ? value[k] > 0.0 : value[k] < 0.0) && std::fabs(value[k]) <= limit)
        value[k] = 0.0;
}

}  // namespace qlx

namespace qlx {

bool quadratic_psd(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv,
                   double sign, double psdtol, bool *decided) {
  // Numbered densely, so that the check costs the terms' size, not the model's.
  int bound = 0;
  for (size_t k = 0; k < qv.size(); ++k) bound = std::max({bound, qi[k] + 1, qj[k] + 1});
  LocalNumbers local(bound, 2 * qv.size());
  std::vector<std::pair<std::pair<int, int>, double>> t;  // ((col, row), value), row >= col
  t.reserve(qv.size());
  for (size_t k = 0; k < qv.size(); ++k) {
    int a = local.number(qi[k]), b = local.number(qj[k]);
    int c = std::min(a, b), r = std::max(a, b);
    t.push_back({{c, r}, sign * (a == b ? 2.0 * qv[k] : qv[k])});
  }
  std::sort(t.begin(), t.end());
  int n = local.size();
  std::vector<int> start(n + 1, 0), index;
  std::vector<double> value;
  for (size_t k = 0; k < t.size();) {
    size_t e = k;
    double v = 0.0;
    while (e < t.size() && t[e].first == t[k].first) v += t[e++].second;
    if (v != 0.0) {
      index.push_back(t[k].first.second);
      value.push_back(v);
      ++start[t[k].first.first + 1];
    }
    k = e;
  }
  for (int j = 0; j < n; ++j) start[j + 1] += start[j];
  return hessian_psd(n, start, index, value, psdtol, decided);
}

}  // namespace qlx
