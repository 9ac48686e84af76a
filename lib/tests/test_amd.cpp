// The approximate minimum degree order (solve/linalg/order.*, SuiteSparse's
// AMD under it), compiled into this test: a permutation on every kind of pattern (empty, one node, a
// diagonal alone, one triangle or both, repeats, dense rows, disconnected
// parts, whole cliques) and a refusal of what is no pattern; its fill (L's
// entries by a symbolic count) against the natural order and against exact
// minimum degree, on grids, arrows, random patterns and KKT systems; its own
// count of L (an upper bound) against the symbolic count; the symbolic count against a dense
// elimination; a run's memo of orders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "check.h"
#include "solve/linalg/order.h"

namespace {

// A pattern given by its entries (r, c), as column starts and rows: each
// entry in column c, or in both triangles where `both`.
struct Pattern {
  int n = 0;
  std::vector<int> p{0}, i;
};

Pattern pattern_of(int n, const std::vector<std::pair<int, int>> &entries, bool both) {
  std::vector<std::vector<int>> cols(static_cast<size_t>(n));
  for (auto [r, c] : entries) {
    cols[c].push_back(r);
    if (both && r != c) cols[r].push_back(c);
  }
  Pattern k;
  k.n = n;
  for (int c = 0; c < n; ++c) {
    k.i.insert(k.i.end(), cols[c].begin(), cols[c].end());
    k.p.push_back(static_cast<int>(k.i.size()));
  }
  return k;
}

double fill(const Pattern &k, const std::vector<int> &perm) {
  std::vector<int> counts = qlx::factor_column_counts(k.n, k.p.data(), k.i.data(), perm);
  return std::accumulate(counts.begin(), counts.end(), 0.0);
}

std::vector<int> order(const Pattern &k, qlx::OrderStats *stats = nullptr) {
  std::vector<int> perm;
  CHECK(qlx::amd_order(k.n, k.p.data(), k.i.data(), perm, stats));
  CHECK(is_permutation_of(perm, k.n));
  return perm;
}

// Exact minimum degree on the explicit elimination graph (ties to the
// smallest index): the reference the approximate order is measured by.
std::vector<int> exact_min_degree(const Pattern &k) {
  const int n = k.n;
  std::vector<std::vector<char>> adj(n, std::vector<char>(n, 0));
  std::vector<int> degree(n, 0);
  for (int c = 0; c < n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t) {
      const int r = k.i[t];
      if (r != c && !adj[r][c]) adj[r][c] = adj[c][r] = 1, ++degree[r], ++degree[c];
    }
  std::vector<char> gone(n, 0);
  std::vector<int> perm;
  for (int step = 0; step < n; ++step) {
    int v = -1;
    for (int u = 0; u < n; ++u)
      if (!gone[u] && (v < 0 || degree[u] < degree[v])) v = u;
    gone[v] = 1;
    perm.push_back(v);
    std::vector<int> nb;
    for (int u = 0; u < n; ++u)
      if (!gone[u] && adj[v][u]) nb.push_back(u), adj[v][u] = adj[u][v] = 0, --degree[u];
    for (int a : nb)
      for (int b : nb)
        if (a < b && !adj[a][b]) adj[a][b] = adj[b][a] = 1, ++degree[a], ++degree[b];
  }
  return perm;
}

std::vector<int> natural(int n) {
  std::vector<int> perm(static_cast<size_t>(n));
  std::iota(perm.begin(), perm.end(), 0);
  return perm;
}

// A w x h (x d) grid's 5- or 7-point stencil, upper triangle with diagonal.
Pattern grid(int w, int h, int d) {
  std::vector<std::pair<int, int>> e;
  auto at = [&](int x, int y, int z) { return (z * h + y) * w + x; };
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = at(x, y, z);
        e.push_back({v, v});
        if (x + 1 < w) e.push_back({v, at(x + 1, y, z)});
        if (y + 1 < h) e.push_back({v, at(x, y + 1, z)});
        if (z + 1 < d) e.push_back({v, at(x, y, z + 1)});
      }
  return pattern_of(w * h * d, e, false);
}

// Random symmetric pattern: n nodes, about `per` neighbours each, given in
// both triangles with repeats where `both`.
Pattern random_pattern(std::mt19937 &rng, int n, int per, bool both) {
  std::uniform_int_distribution<int> node(0, n - 1);
  std::vector<std::pair<int, int>> e;
  for (int v = 0; v < n; ++v) e.push_back({v, v});
  for (int t = 0; t < n * per / 2; ++t) {
    int a = node(rng), b = node(rng);
    e.push_back({std::min(a, b), std::max(a, b)});
    if (both && t % 5 == 0) e.push_back({std::min(a, b), std::max(a, b)});  // a repeat
  }
  return pattern_of(n, e, both);
}

// A QP's KKT pattern [P, A'; A, I]: P random sparse over n columns (and its
// diagonal), A of m rows of `row` entries each.
Pattern kkt_pattern(std::mt19937 &rng, int n, int m, int row, int pper) {
  std::uniform_int_distribution<int> col(0, n - 1);
  std::vector<std::pair<int, int>> e;
  for (int v = 0; v < n + m; ++v) e.push_back({v, v});
  for (int t = 0; t < n * pper / 2; ++t) {
    int a = col(rng), b = col(rng);
    e.push_back({std::min(a, b), std::max(a, b)});
  }
  for (int r = 0; r < m; ++r)
    for (int t = 0; t < row; ++t) e.push_back({col(rng), n + r});
  return pattern_of(n + m, e, false);
}

void permutations_on_every_kind_of_pattern() {
  std::mt19937 rng(11);
  std::vector<Pattern> cases;
  cases.push_back(pattern_of(0, {}, false));
  cases.push_back(pattern_of(1, {}, false));
  cases.push_back(pattern_of(1, {{0, 0}, {0, 0}}, false));
  cases.push_back(pattern_of(7, {{0, 0}, {3, 3}}, false));   // a diagonal, partly
  cases.push_back(pattern_of(2, {{0, 1}, {1, 0}, {0, 1}}, false));  // both triangles and repeats
  // Disconnected: pairs, a triangle, lone nodes.
  cases.push_back(pattern_of(9, {{0, 1}, {2, 3}, {4, 5}, {5, 6}, {4, 6}}, true));
  // Whole cliques: below and above the dense-row threshold.
  for (int n : {40, 300}) {
    std::vector<std::pair<int, int>> e;
    for (int a = 0; a < n; ++a)
      for (int b = a; b < n; ++b) e.push_back({a, b});
    cases.push_back(pattern_of(n, e, false));
  }
  // Arrows with their dense rows first and several of them.
  for (int dense : {1, 3}) {
    std::vector<std::pair<int, int>> e;
    const int n = 600;
    for (int d = 0; d < dense; ++d)
      for (int v = 0; v < n; ++v) e.push_back({d, v});
    cases.push_back(pattern_of(n, e, false));
  }
  for (int rep = 0; rep < 30; ++rep) cases.push_back(random_pattern(rng, 1 + rep * 37, rep % 7, rep % 2 == 1));
  for (const Pattern &k : cases) {
    qlx::OrderStats stats;
    std::vector<int> perm = order(k, &stats);
    // The order's own count is an upper bound of L's, within a tenth of a
    // per cent where nothing was set aside as dense.
    const double symbolic = fill(k, perm);
    CHECK(stats.lnz >= symbolic);
    if (stats.dense == 0) CHECK(stats.lnz <= 1.001 * symbolic);
  }
  // Starts that begin past the first row (rows before them that are none):
  // the order of the same pattern given from 0.
  {
    Pattern k = random_pattern(rng, 200, 3, false);
    std::vector<int> starts(k.p), rows(5, -1), shifted;
    for (int &s : starts) s += 5;
    rows.insert(rows.end(), k.i.begin(), k.i.end());
    CHECK(qlx::amd_order(k.n, starts.data(), rows.data(), shifted));
    CHECK(shifted == order(k));
  }
  // No pattern: no order, no crash.
  std::vector<int> perm{5};
  const int p_bad[] = {0, 2, 1}, rows[] = {0, 1};
  CHECK(!qlx::amd_order(2, p_bad, rows, perm) && perm.empty());
  const int p_ok[] = {0, 1, 2}, out[] = {0, 2};
  CHECK(!qlx::amd_order(2, p_ok, out, perm) && perm.empty());
  const int negative[] = {-1, 0};
  CHECK(!qlx::amd_order(2, p_ok, negative, perm));
  CHECK(!qlx::amd_order(-1, p_ok, rows, perm));
  CHECK(!qlx::amd_order(2, nullptr, rows, perm));
}

// Fill against exact minimum degree (within a few per cent, in total and on
// each family) and against the natural order.
void fill_against_minimum_degree() {
  std::mt19937 rng(3);
  struct Family {
    const char *name;
    std::vector<Pattern> cases;
    double natural_share;  // ours at most this share of the natural order's
  };
  std::vector<Family> families;
  families.push_back({"2-d grids", {grid(20, 20, 1), grid(35, 30, 1), grid(12, 60, 1)}, 0.5});
  families.push_back({"3-d grids", {grid(8, 8, 8), grid(11, 10, 9)}, 0.8});
  {
    // Arrows: the dense rows first in the natural order, which fills all.
    std::vector<Pattern> arrows;
    for (int n : {30, 200, 900}) {
      std::vector<std::pair<int, int>> e;
      for (int v = 0; v < n; ++v) e.push_back({0, v}), e.push_back({v, v});
      arrows.push_back(pattern_of(n, e, false));
    }
    families.push_back({"arrows", arrows, 0.1});
  }
  {
    std::vector<Pattern> randoms;
    for (int rep = 0; rep < 6; ++rep) randoms.push_back(random_pattern(rng, 300 + 150 * rep, 2 + rep % 3, rep % 2 == 0));
    families.push_back({"random", randoms, 1.0});
  }
  {
    std::vector<Pattern> kkts;
    for (int rep = 0; rep < 6; ++rep) kkts.push_back(kkt_pattern(rng, 400 + 100 * rep, 200 + 80 * rep, 3 + rep % 3, 2));
    families.push_back({"KKT", kkts, 1.0});
  }
  double ours_total = 0.0, md_total = 0.0;
  for (const Family &f : families) {
    double ours = 0.0, md = 0.0, nat = 0.0;
    for (const Pattern &k : f.cases) {
      ours += fill(k, order(k));
      md += fill(k, exact_min_degree(k));
      nat += fill(k, natural(k.n));
    }
    std::fprintf(stderr, "%-10s ours %10.0f  minimum degree %10.0f  natural %10.0f\n", f.name, ours, md, nat);
    CHECK(ours <= 1.10 * md);
    CHECK(ours <= f.natural_share * nat);
    ours_total += ours, md_total += md;
  }
  CHECK(ours_total <= 1.05 * md_total);
  // An arrow ordered by the approximate degree leaves no fill at all.
  std::vector<std::pair<int, int>> e;
  for (int v = 0; v < 50; ++v) e.push_back({0, v});
  Pattern arrow = pattern_of(50, e, false);
  CHECK_EQ(fill(arrow, order(arrow)), 49.0);
}

// The symbolic count against elimination on a dense pattern.
void column_counts_against_dense_elimination() {
  std::mt19937 rng(9);
  for (int rep = 0; rep < 20; ++rep) {
    const int n = 5 + rep * 3;
    Pattern k = random_pattern(rng, n, 1 + rep % 4, rep % 2 == 1);
    std::vector<int> perm = natural(n);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<int> pinv(n);
    for (int q = 0; q < n; ++q) pinv[perm[q]] = q;
    std::vector<std::vector<char>> g(n, std::vector<char>(n, 0));
    for (int c = 0; c < n; ++c)
      for (int t = k.p[c]; t < k.p[c + 1]; ++t) g[pinv[k.i[t]]][pinv[c]] = g[pinv[c]][pinv[k.i[t]]] = 1;
    std::vector<int> want(n, 0);
    for (int j = 0; j < n; ++j)
      for (int r = j + 1; r < n; ++r) {
        if (!g[r][j]) continue;
        ++want[j];
        for (int c = j + 1; c < n; ++c)
          if (g[j][c]) g[r][c] = g[c][r] = 1;
      }
    CHECK(qlx::factor_column_counts(k.n, k.p.data(), k.i.data(), perm) == want);
  }
  // Not a permutation: no counts.
  Pattern k = pattern_of(3, {{0, 1}}, false);
  CHECK(qlx::factor_column_counts(3, k.p.data(), k.i.data(), {0, 0, 1}).empty());
  CHECK(qlx::factor_column_counts(3, k.p.data(), k.i.data(), {0, 1}).empty());
}

// A run's memo: a pattern given again within a scope (the same arrays or
// a copy) takes the kept order and makes none; a changed pattern of the
// same size is ordered anew; a scope inside another uses the outer one's
// memo; with no scope every call orders. Repeats are counted since the
// reset only where the memo did not serve them.
void memo_orders_a_pattern_once() {
  std::mt19937 rng(5);
  Pattern a = random_pattern(rng, 500, 3, false), b = a;
  b.i[b.i.size() / 2] = (b.i[b.i.size() / 2] + 1) % b.n;  // one row moved
  qlx::reset_order_counts();
  std::vector<int> first, again;
  qlx::OrderStats s1, s2;
  {
    qlx::OrderMemoScope run;
    CHECK(qlx::amd_order(a.n, a.p.data(), a.i.data(), first, &s1));
    Pattern copy = a;
    {
      qlx::OrderMemoScope inner;
      CHECK(qlx::amd_order(copy.n, copy.p.data(), copy.i.data(), again, &s2));
    }
    CHECK(again == first && s2.lnz == s1.lnz && s2.pairs == s1.pairs);
    CHECK(qlx::amd_order(b.n, b.p.data(), b.i.data(), again));
    qlx::OrderCounts c = qlx::order_counts();
    CHECK(c.made == 2 && c.reused == 1 && c.repeated == 0);
  }
  CHECK(qlx::amd_order(a.n, a.p.data(), a.i.data(), again));
  CHECK(again == first);
  qlx::OrderCounts c = qlx::order_counts();
  CHECK(c.made == 3 && c.reused == 1 && c.repeated == 1);
}

}  // namespace

int main() {
  permutations_on_every_kind_of_pattern();
  fill_against_minimum_degree();
  column_counts_against_dense_elimination();
  memo_orders_a_pattern_once();
  return check_report("test_amd");
}
