// The up-looking sparse LDL' factorisation (see sparse_ldl.h): row k of L
// solves L(0:k, 0:k) D l = K(0:k, k), whose nonzeros are the nodes of the
// elimination tree reached from the column's entries, so that each row costs
// its own nonzeros only.
#include "solve/sparse_ldl.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

namespace qlx {

bool SparseLdl::factor(const SymCsc &k, const std::vector<int> &perm, double tiny) {
  const int n = k.n;
  n_ = n;
  perm_ = perm;
  if (perm_.empty()) {
    perm_.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) perm_[j] = j;
  }
  std::vector<int> pinv(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) pinv[perm_[j]] = j;
  // The permuted matrix's upper triangle, by columns (a counting sort).
  std::vector<int> cp(static_cast<size_t>(n) + 1, 0);
  const size_t nnz = k.i.size();
  for (int c = 0; c < n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t) {
      int a = pinv[k.i[t]], b = pinv[c];
      ++cp[(a > b ? a : b) + 1];
    }
  for (int c = 0; c < n; ++c) cp[c + 1] += cp[c];
  std::vector<int> ci(nnz), fill(cp.begin(), cp.end() - 1);
  std::vector<double> cx(nnz);
  for (int c = 0; c < n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t) {
      int a = pinv[k.i[t]], b = pinv[c];
      int col = a > b ? a : b, at = fill[col]++;
      ci[at] = a > b ? b : a;
      cx[at] = k.x[t];
    }
  // The elimination tree and each column's count in L.
  std::vector<int> parent(static_cast<size_t>(n), -1), flag(static_cast<size_t>(n), -1), count(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c) {
    flag[c] = c;
    for (int t = cp[c]; t < cp[c + 1]; ++t)
      for (int j = ci[t]; j < c && flag[j] != c; j = parent[j]) {
        if (parent[j] < 0) parent[j] = c;
        ++count[j];
        flag[j] = c;
      }
  }
  lp_.assign(static_cast<size_t>(n) + 1, 0);
  for (int j = 0; j < n; ++j) lp_[j + 1] = lp_[j] + count[j];
  li_.assign(static_cast<size_t>(lp_[n]), 0);
  lx_.assign(static_cast<size_t>(lp_[n]), 0.0);
  d_.assign(static_cast<size_t>(n), 0.0);
  // Row by row: y = K(0:k, k) scattered, its pattern from the tree in an
  // order where every node comes before its ancestors.
  std::vector<double> y(static_cast<size_t>(n), 0.0);
  std::vector<int> stack(static_cast<size_t>(n)), path(static_cast<size_t>(n)), used(static_cast<size_t>(n), 0);
  std::fill(flag.begin(), flag.end(), -1);
  for (int c = 0; c < n; ++c) {
    int top = n;
    flag[c] = c;
    double dc = 0.0;
    for (int t = cp[c]; t < cp[c + 1]; ++t) {
      int i = ci[t];
      if (i == c) {
        dc += cx[t];
        continue;
      }
      y[i] += cx[t];
      int len = 0;
      for (int j = i; flag[j] != c; j = parent[j]) path[len++] = j, flag[j] = c;
      while (len > 0) stack[--top] = path[--len];
    }
    for (; top < n; ++top) {
      int j = stack[top];
      double yj = y[j];
      y[j] = 0.0;
      int end = lp_[j] + used[j];
      for (int q = lp_[j]; q < end; ++q) y[li_[q]] -= lx_[q] * yj;
      double l = yj / d_[j];
      dc -= l * yj;
      li_[end] = c;
      lx_[end] = l;
      ++used[j];
    }
    if (!std::isfinite(dc) || std::fabs(dc) <= tiny) return false;
    d_[c] = dc;
  }
  return true;
}

void SparseLdl::solve(std::vector<double> &b) const {
  work_.resize(static_cast<size_t>(n_));
  std::vector<double> &v = work_;
  for (int j = 0; j < n_; ++j) v[j] = b[perm_[j]];
  for (int j = 0; j < n_; ++j)
    for (int q = lp_[j]; q < lp_[j + 1]; ++q) v[li_[q]] -= lx_[q] * v[j];
  for (int j = 0; j < n_; ++j) v[j] /= d_[j];
  for (int j = n_; j-- > 0;)
    for (int q = lp_[j]; q < lp_[j + 1]; ++q) v[j] -= lx_[q] * v[li_[q]];
  for (int j = 0; j < n_; ++j) b[perm_[j]] = v[j];
}

bool min_degree_order(const SymCsc &k, std::vector<int> &perm, double max_work) {
  const int n = k.n;
  perm.clear();
  // Each node's neighbours, each once (repeats and the diagonal left out).
  std::vector<std::vector<int>> adj(static_cast<size_t>(n));
  std::vector<int> mark(static_cast<size_t>(n), -1);
  for (int c = 0; c < n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t)
      if (k.i[t] != c) adj[c].push_back(k.i[t]), adj[k.i[t]].push_back(c);
  for (int v = 0; v < n; ++v) {
    std::vector<int> &a = adj[v];
    size_t keep = 0;
    for (int u : a)
      if (mark[u] != v) mark[u] = v, a[keep++] = u;
    a.resize(keep);
  }
  // Nodes by degree, smallest first; an entry whose degree is out of date
  // is skipped when it comes up (the node's current one was queued too).
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<std::pair<int, int>>> queue;
  for (int v = 0; v < n; ++v) queue.emplace(static_cast<int>(adj[v].size()), v);
  std::vector<char> gone(static_cast<size_t>(n), 0);
  std::fill(mark.begin(), mark.end(), -1);
  double work = 0.0;
  perm.reserve(static_cast<size_t>(n));
  while (!queue.empty()) {
    auto [deg, v] = queue.top();
    queue.pop();
    if (gone[v] || deg != static_cast<int>(adj[v].size())) continue;
    gone[v] = 1;
    perm.push_back(v);
    std::vector<int> nb;
    nb.swap(adj[v]);
    // Each neighbour loses v and gains the others: they become a clique.
    for (int u : nb) {
      std::vector<int> &a = adj[u];
      work += static_cast<double>(a.size() + nb.size());
      size_t keep = 0;
      for (int w : a)
        if (w != v) mark[w] = u, a[keep++] = w;
      a.resize(keep);
      for (int w : nb)
        if (w != u && mark[w] != u) mark[w] = u, a.push_back(w);
      queue.emplace(static_cast<int>(a.size()), u);
    }
    if (work > max_work) {
      perm.clear();
      return false;
    }
  }
  return true;
}

void sym_multiply(const SymCsc &k, const std::vector<double> &v, std::vector<double> &y) {
  y.assign(static_cast<size_t>(k.n), 0.0);
  for (int c = 0; c < k.n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t) {
      int r = k.i[t];
      y[r] += k.x[t] * v[c];
      if (r != c) y[c] += k.x[t] * v[r];
    }
}

}  // namespace qlx

namespace qlx {

void sum_repeats(SymCsc &k, std::vector<int> &positions) {
  // at[r]: where row r's entry of the current column went (-1: none yet).
  std::vector<int> at(static_cast<size_t>(k.n), -1), moved(k.i.size());
  int out = 0;
  for (int c = 0; c < k.n; ++c) {
    const int first = out, from = k.p[c], to = k.p[c + 1];
    for (int t = from; t < to; ++t) {
      const int r = k.i[t];
      if (at[r] >= first) {
        k.x[at[r]] += k.x[t];
      } else {
        at[r] = out;
        k.i[out] = r, k.x[out] = k.x[t];
        ++out;
      }
      moved[t] = at[r];
    }
    k.p[c] = first;
  }
  k.p[k.n] = out;
  k.i.resize(static_cast<size_t>(out)), k.x.resize(static_cast<size_t>(out));
  for (int &q : positions) q = moved[q];
}

}  // namespace qlx
