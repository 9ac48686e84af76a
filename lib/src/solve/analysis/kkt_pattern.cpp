// The pattern of a model's KKT system and its symbolic factor
// (kkt_pattern.h).
#include "solve/analysis/kkt_pattern.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/services.h"
#include "solve/linalg/order.h"
#include "solve/linalg/sparse_ldl.h"

namespace qlx {
namespace {

// The pattern k as a symmetric matrix by its upper triangle (each column
// its entries in the order added, then its diagonal); false where it is
// too large to number in 32-bit integers.
bool kkt_matrix(const KktPattern &k, SymCsc &sym) {
  const size_t n = k.nodes, entries = k.at.size() + n;
  if (n >= static_cast<size_t>(INT_MAX) || entries >= static_cast<size_t>(INT_MAX)) return false;
  sym.n = static_cast<int>(n);
  sym.p.assign(n + 1, 0);
  sym.i.resize(entries);
  for (const auto &e : k.at) ++sym.p[e.second + 1];
  for (size_t c = 0; c < n; ++c) sym.p[c + 1] += sym.p[c] + 1;
  std::vector<int> put(sym.p.begin(), sym.p.end() - 1);
  for (const auto &e : k.at) sym.i[put[e.second]++] = e.first;
  for (size_t c = 0; c < n; ++c) sym.i[put[c]++] = static_cast<int>(c);
  return true;
}

// A fill-reducing order of sym (linalg/order.h).
bool fill_order(const SymCsc &sym, std::vector<int> &perm) {
  return amd_order(sym.n, sym.p.data(), sym.i.data(), perm);
}

// Adds a factored quadratic over `cols` in its factoring engine's form
// (model_kkt): its new columns y (a diagonal each) and rows y_k - L_k'x = 0
// (L' triangular) after the nodes there are, the quadratic's row (node, or
// -1 for the objective) over the new columns.
void add_factored(KktPattern &k, std::vector<int> cols, int node) {
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  const int m = static_cast<int>(cols.size()), y0 = static_cast<int>(k.nodes), r0 = y0 + m;
  k.nodes += 2 * static_cast<size_t>(m);
  for (int a = 0; a < m; ++a) {
    k.add(y0 + a, r0 + a);
    if (node >= 0) k.add(y0 + a, node);
    for (int b = a; b < m; ++b) k.add(cols[b], r0 + a);
  }
}

}  // namespace

bool analyse_kkt(const KktPattern &k, SupernodalLdl &ldl) {
  SymCsc sym;
  std::vector<int> perm;
  if (!kkt_matrix(k, sym) || !fill_order(sym, perm)) return false;
  return ldl.analyse(sym.n, sym.p.data(), sym.i.data(), perm);
}

bool analyse_dense_last(const KktPattern &k, SupernodalLdl &ldl, double *dense_pairs) {
  SymCsc sym;
  if (!kkt_matrix(k, sym)) return false;
  const int n = sym.n;
  std::vector<std::pair<int, int>> at(k.at);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  std::vector<int> degree(static_cast<size_t>(n), 0);
  for (const auto &e : at)
    if (e.first != e.second) ++degree[e.first], ++degree[e.second];
  const double dense = std::max(16.0, 10.0 * std::sqrt(static_cast<double>(n)));
  std::vector<int> place(static_cast<size_t>(n), -1), kept;
  for (int v = 0; v < n; ++v)
    if (degree[v] <= dense) place[v] = static_cast<int>(kept.size()), kept.push_back(v);
  KktPattern rest;
  rest.nodes = kept.size();
  for (const auto &e : at)
    if (place[e.first] >= 0 && place[e.second] >= 0) rest.add(place[e.first], place[e.second]);
  at = {};
  SymCsc sub;
  std::vector<int> order, perm;
  if (!kkt_matrix(rest, sub) || (!kept.empty() && !fill_order(sub, order))) return false;
  perm.reserve(static_cast<size_t>(n));
  for (int v : order) perm.push_back(kept[v]);
  for (int v = 0; v < n; ++v)
    if (place[v] < 0) perm.push_back(v);
  const double d = static_cast<double>(n) - static_cast<double>(kept.size());
  *dense_pairs = d * d * d / 6.0;
  return ldl.analyse(n, sym.p.data(), sym.i.data(), perm);
}

size_t distinct_columns(std::span<const int> a, std::span<const int> b) {
  std::vector<int> cols(a.begin(), a.end());
  cols.insert(cols.end(), b.begin(), b.end());
  std::sort(cols.begin(), cols.end());
  return static_cast<size_t>(std::unique(cols.begin(), cols.end()) - cols.begin());
}

KktPattern model_kkt(const Store &s, const ModelFacts *f, const KktFactoring *factoring) {
  const size_t n = s.nv(), m = s.nc(), nq = s.qcons().size();
  KktPattern k;
  k.nodes = n + m + nq;
  if (factoring && factoring->objective && factoring->objective(s)) {
    std::vector<int> cols(s.qi().begin(), s.qi().end());
    cols.insert(cols.end(), s.qj().begin(), s.qj().end());
    add_factored(k, std::move(cols), -1);
  } else {
    for (size_t t = 0; t < s.qv().size(); ++t) k.add(s.qi()[t], s.qj()[t]);
  }
  for (size_t i = 0; i < m; ++i) {
    RowView r = s.row(static_cast<int>(i));
    for (int t = 0; t < r.len; ++t) k.add(r.ind[t], static_cast<int>(n + i));
  }
  for (size_t q = 0; q < nq; ++q) {
    const QConstr &c = s.qcons()[q];
    const int node = static_cast<int>(n + m + q);
    bool cone = f && q < f->qcon_is_cone.size() && f->qcon_is_cone[q];
    const bool factored = factoring && factoring->row && factoring->row(c);
    std::vector<int> cols;
    for (size_t t = 0; t < c.qval.size(); ++t) {
      if (!factored) k.add(c.qrow[t], c.qcol[t]);
      cols.push_back(c.qrow[t]), cols.push_back(c.qcol[t]);
    }
    if (factored) {
      add_factored(k, cols, node);
      cols.clear();
    }
    for (int j : c.lind) cols.push_back(j);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int j : cols) {
      k.add(j, node);
      if (cone) k.add(j, f->qcon_cone[q].i), k.add(j, f->qcon_cone[q].j);
    }
  }
  return k;
}

}  // namespace qlx
