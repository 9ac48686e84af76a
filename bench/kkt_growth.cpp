// The supernodal factorisation alone on a KKT pattern written by
// bench/kkt_growth.py: the order (amd_order), the symbolic analysis, the
// numeric factorisation (best and median of a few, quasi-definite values
// drawn once) and a solve, timed on one thread or more, with the
// analysis's figures (pairs with the supernodes' padding and column by
// column, update entries, supernodes) and the pairs by front size. One line
// of key=value per pattern, for the script to tabulate.
//   g++ -O2 -std=c++20 -I lib/src bench/kkt_growth.cpp lib/src/solve/linalg/kkt_ldl.cpp \
//       lib/src/solve/linalg/up_looking.cpp lib/src/solve/linalg/amd.cpp lib/src/solve/run/pace.cpp \
//       -pthread -o kkt_growth
//   ./kkt_growth PATTERN [THREADS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "solve/linalg/amd.h"
#include "solve/linalg/kkt_ldl.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
  qlx::amd_order(n, cp.data(), ri.data(), perm, &st);
  const double order_s = seconds_since(t0);
  qlx::SupernodalLdl ldl;
  ldl.set_layout(qlx::SupernodalLdl::Layout::kSupernodal);
  t0 = std::chrono::steady_clock::now();
  if (!ldl.analyse(n, cp.data(), ri.data(), perm)) return 3;
  const double analyse_s = seconds_since(t0);
  if (!ldl.allocate()) return 3;
  ldl.set_threads(threads);
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    t0 = std::chrono::steady_clock::now();
    if (!ldl.factor(kx.data(), npos, 1e-8)) return 4;
    times.push_back(seconds_since(t0));
  }
  std::vector<double> b(n, 1.0);
  t0 = std::chrono::steady_clock::now();
  ldl.solve(b.data());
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
      "threads=%d hash=%llx\n",
      n, order_s, analyse_s, times.front(), times[times.size() / 2], solve_s, ldl.pairs(), ldl.column_pairs(),
      st.pairs, ldl.update_entries(), ldl.entries(), ldl.supernodes(), ldl.factor_seconds(), ldl.threads(), hash);
  return 0;
}
