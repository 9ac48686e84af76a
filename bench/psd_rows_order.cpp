// The sparse PSD factor (psd_rows, lib/src/solve/linalg/sparse_ldl.cpp) on
// Gram matrices F'F of singular banded and random sparse F: the rows'
// entries, how many rows, the largest entry of |K - R'R| relative to K's
// largest, and the CPU time (best of 3). For comparing the orders the
// elimination is made in: build it against one sparse_ldl.cpp, then
// another, with the same command:
//   g++ -O2 -std=c++20 -Ilib/src bench/psd_rows_order.cpp \
//     lib/src/solve/linalg/{sparse_ldl,amd,up_looking}.cpp \
//     lib/src/solve/run/time/stop_poll.cpp -o /tmp/psd_rows_order
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "solve/linalg/sparse_ldl.h"

namespace {

using Rows = std::vector<std::vector<std::pair<int, double>>>;

// F with m rows over n columns, each row `per` entries: within a window of
// `band` columns that moves along (band > 0) or anywhere (band 0); the
// columns scrambled.
Rows make_f(int m, int n, int per, int band, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  std::vector<int> scramble(static_cast<size_t>(n));
  std::iota(scramble.begin(), scramble.end(), 0);
  std::shuffle(scramble.begin(), scramble.end(), gen);
  Rows f(static_cast<size_t>(m));
  for (int r = 0; r < m; ++r) {
    int from = band > 0 ? static_cast<int>(static_cast<long>(r) * (n - band) / std::max(1, m - 1)) : 0;
    int width = band > 0 ? band : n;
    for (int t = 0; t < per; ++t) f[r].push_back({scramble[from + static_cast<int>(gen() % width)], normal(gen)});
  }
  return f;
}

// The upper triangle of F'F by columns.
qlx::SymCsc gram(const Rows &f, int n, double &top) {
  std::vector<std::map<int, double>> col(static_cast<size_t>(n));
  for (const auto &row : f)
    for (auto [a, x] : row)
      for (auto [b, y] : row)
        if (a <= b) col[b][a] += x * y;
  qlx::SymCsc k;
  k.n = n;
  k.p.assign(1, 0);
  top = 0.0;
  for (int c = 0; c < n; ++c) {
    for (auto [r, v] : col[c]) k.i.push_back(r), k.x.push_back(v), top = std::max(top, std::fabs(v));
    k.p.push_back(static_cast<int>(k.i.size()));
  }
  return k;
}

// The largest |K - R'R| over K's entries and the rows' products.
double error(const qlx::SymCsc &k, const qlx::SparseRows &rows) {
  std::map<std::pair<int, int>, double> e;
  for (int c = 0; c < k.n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t) e[{std::min(k.i[t], c), std::max(k.i[t], c)}] += k.x[t];
  for (size_t r = 0; r + 1 < rows.start.size(); ++r)
    for (int p = rows.start[r]; p < rows.start[r + 1]; ++p)
      for (int q = rows.start[r]; q < rows.start[r + 1]; ++q)
        if (rows.idx[p] <= rows.idx[q]) e[{rows.idx[p], rows.idx[q]}] -= rows.val[p] * rows.val[q];
  double worst = 0.0;
  for (auto &kv : e) worst = std::max(worst, std::fabs(kv.second));
  return worst;
}

}  // namespace

int main() {
  struct Case {
    const char *name;
    int m, n, per, band;
  };
  const Case cases[] = {{"banded 1500x3000", 1500, 3000, 3, 30},   {"banded 2900x3000", 2900, 3000, 3, 30},
                        {"banded 5000x10000", 5000, 10000, 4, 40}, {"random 1000x2000", 1000, 2000, 3, 0},
                        {"random 1900x2000", 1900, 2000, 2, 0},    {"wide band 800x2000", 800, 2000, 6, 200}};
  std::printf("%-22s %10s %7s %10s %9s\n", "case", "entries", "rows", "error", "ms");
  for (const Case &c : cases) {
    double top = 0.0;
    qlx::SymCsc k = gram(make_f(c.m, c.n, c.per, c.band, 7), c.n, top);
    qlx::SparseRows rows;
    double best = INFINITY;
    bool ok = false;
    for (int rep = 0; rep < 3; ++rep) {
      std::clock_t t0 = std::clock();
      ok = qlx::psd_rows(k, 1e-14 * top, 1e-6 * top, rows);
      best = std::min(best, 1e3 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC);
    }
    if (!ok) {
      std::printf("%-22s refused\n", c.name);
      continue;
    }
    std::printf("%-22s %10zu %7zu %10.2e %9.1f\n", c.name, rows.idx.size(), rows.start.size() - 1,
                error(k, rows) / top, best);
  }
  return 0;
}
