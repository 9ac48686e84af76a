// The supernodal factorisation alone on a KKT pattern written by
// bench/kkt_growth.py: the order (amd_order), the symbolic analysis, the
// numeric factorisation (best and median of a few, quasi-definite values
// drawn once) and a solve, timed on one thread or more, with the
// analysis's figures (pairs with the supernodes' padding and column by
// column, update entries, supernodes) and the pairs by front size. One line
// of key=value per pattern, for the script to tabulate. With an ORDER file
// (n int32: the node at each place) that order is taken instead of
// amd_order's; with REPEATS 0 nothing is factored (the counts alone). The
// counts of L's entries and pairs column by column are also made here by a
// walk of each row's subtree of the elimination tree (`walk_lnz`,
// `walk_pairs`), apart from the library's analysis, so that two orders are
// measured by one count that neither of them made.
// Built beside a build folder BUILD of the library, whose third_party/
// holds SuiteSparse's AMD (cmake/amd_source.cmake) and whose static
// library of it the program links:
//   g++ -O2 -std=c++20 -I lib/src -isystem BUILD/third_party bench/kkt_growth.cpp \
//       lib/src/solve/linalg/kkt_ldl/kkt_ldl_*.cpp lib/src/solve/linalg/up_looking.cpp \
//       lib/src/solve/linalg/order.cpp lib/src/solve/run/time/pace.cpp BUILD/librz_suitesparse_amd.a \
//       -pthread -o kkt_growth
//   ./kkt_growth PATTERN [THREADS] [REPEATS] [ORDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/linalg/order.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// L's entries below the diagonal in each column for the upper-triangle
// pattern (cp, ri) in the order perm: the elimination tree by ancestors
// with path compression, then each row's subtree walked from its entries
// up to the first node already marked for the row.
std::vector<long long> walk_counts(int n, const std::vector<int> &cp, const std::vector<int> &ri,
                                   const std::vector<int> &perm) {
  std::vector<int> inv(n);
  for (int k = 0; k < n; ++k) inv[perm[k]] = k;
  // The permuted pattern's rows: for row r, the columns k < r with an entry.
  std::vector<int> rp(n + 1, 0);
  for (int c = 0; c < n; ++c)
    for (int t = cp[c]; t < cp[c + 1]; ++t)
      if (ri[t] != c) ++rp[std::max(inv[ri[t]], inv[c]) + 1];
  for (int r = 0; r < n; ++r) rp[r + 1] += rp[r];
  std::vector<int> rc(rp[n]), next(rp.begin(), rp.end() - 1);
  for (int c = 0; c < n; ++c)
    for (int t = cp[c]; t < cp[c + 1]; ++t)
      if (ri[t] != c) {
        const int a = inv[ri[t]], b = inv[c];
        rc[next[std::max(a, b)]++] = std::min(a, b);
      }
  std::vector<int> parent(n, -1), anc(n, -1), mark(n, -1);
  for (int r = 0; r < n; ++r)
    for (int t = rp[r]; t < rp[r + 1]; ++t)
      for (int k = rc[t], up; k != -1 && k < r; k = up) {
        up = anc[k], anc[k] = r;
        if (up == -1) parent[k] = r;
      }
  std::vector<long long> count(n, 0);
  for (int r = 0; r < n; ++r) {
    mark[r] = r;
    for (int t = rp[r]; t < rp[r + 1]; ++t)
      for (int k = rc[t]; mark[k] != r; k = parent[k]) ++count[k], mark[k] = r;
  }
  return count;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::FILE *f = std::fopen(argv[1], "rb");
  if (!f) return 2;
  int head[3];  // n, nodes with positive pivots, entries
  if (std::fread(head, sizeof(int), 3, f) != 3) return 2;
  const int n = head[0], npos = head[1], nnz = head[2];
  std::vector<int> cp(n + 1), ri(nnz);
  if (std::fread(cp.data(), sizeof(int), n + 1, f) != static_cast<size_t>(n + 1) ||
      std::fread(ri.data(), sizeof(int), nnz, f) != static_cast<size_t>(nnz))
    return 2;
  std::fclose(f);
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1, repeats = argc > 3 ? std::atoi(argv[3]) : 3;

  // Values: off-diagonal entries in [-1, 1], each diagonal entry its
  // column's sum of sizes plus one, signed by its block.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> kx(nnz), rowsum(n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int t = cp[c]; t < cp[c + 1]; ++t)
      if (ri[t] != c) kx[t] = u(rng), rowsum[c] += std::abs(kx[t]), rowsum[ri[t]] += std::abs(kx[t]);
  for (int c = 0; c < n; ++c)
    for (int t = cp[c]; t < cp[c + 1]; ++t)
      if (ri[t] == c) kx[t] = (c < npos ? 1.0 : -1.0) * (rowsum[c] + 1.0);

  auto t0 = std::chrono::steady_clock::now();
  std::vector<int> perm;
  qlx::OrderStats st;
  if (argc > 4) {
    std::FILE *g = std::fopen(argv[4], "rb");
    if (!g) return 2;
    perm.resize(n);
    if (std::fread(perm.data(), sizeof(int), n, g) != static_cast<size_t>(n)) return 2;
    std::fclose(g);
    std::vector<int> seen(n, 0);
    for (int v : perm)
      if (v < 0 || v >= n || seen[v]++) return 2;
  } else {
    qlx::amd_order(n, cp.data(), ri.data(), perm, &st);
  }
  const double order_s = seconds_since(t0);
  double walk_lnz = 0.0, walk_pairs = 0.0;
  for (long long m : walk_counts(n, cp, ri, perm)) walk_lnz += m, walk_pairs += 0.5 * m * (m + 1.0);
  qlx::SupernodalLdl ldl;
  ldl.set_layout(qlx::SupernodalLdl::Layout::kSupernodal);
  t0 = std::chrono::steady_clock::now();
  if (!ldl.analyse(n, cp.data(), ri.data(), perm)) return 3;
  const double analyse_s = seconds_since(t0);
  if (!ldl.allocate()) return 3;
  ldl.set_threads(threads);
  std::vector<double> times{0.0};
  if (repeats > 0) times.clear();
  for (int r = 0; r < repeats; ++r) {
    t0 = std::chrono::steady_clock::now();
    if (!ldl.factor(kx.data(), npos, 1e-8)) return 4;
    times.push_back(seconds_since(t0));
  }
  std::vector<double> b(n, 1.0);
  t0 = std::chrono::steady_clock::now();
  if (repeats > 0) ldl.solve(b.data());
  const double solve_s = seconds_since(t0);
  std::sort(times.begin(), times.end());
  // A hash of the pivots' and the solution's bits: the same factor gives
  // the same hash whatever the threads or the build.
  unsigned long long hash = 1469598103934665603ull;
  auto mix = [&](const std::vector<double> &v) {
    for (double x : v) {
      unsigned long long bits;
      std::memcpy(&bits, &x, sizeof bits);
      hash = (hash ^ bits) * 1099511628211ull;
    }
  };
  mix(ldl.pivots()), mix(b);
  std::printf(
      "n=%d order_s=%.4f analyse_s=%.4f factor_best=%.4f factor_median=%.4f solve_s=%.5f pairs=%.4g "
      "column_pairs=%.4g amd_pairs=%.4g update_entries=%.4g entries=%.4g supernodes=%d rated_s=%.4f "
      "stored=%zu walk_lnz=%.6g walk_pairs=%.6g threads=%d hash=%llx\n",
      n, order_s, analyse_s, times.front(), times[times.size() / 2], solve_s, ldl.pairs(), ldl.column_pairs(),
      st.pairs, ldl.update_entries(), ldl.entries(), ldl.supernodes(), ldl.factor_seconds(), ldl.stored_entries(),
      walk_lnz, walk_pairs, ldl.threads(), hash);
  return 0;
}
