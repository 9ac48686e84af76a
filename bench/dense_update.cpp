// The supernodal factorisation's update kernel (lower_update, kkt_ldl.h)
// against the OpenBLAS that numpy's wheel ships (dgemmt on the chunk's
// diagonal block, dgemm below it: C's lower triangle less A B', the same
// operation), one thread each, on the shapes a panel's update takes: a
// chunk of m rows by min(m, 256) columns less A (m x k) B', k up to the
// panel's 48 columns. Prints m, n, k, the pairs, the CPU milliseconds of a
// call of each (best of five runs) and their ratio (above 1: the BLAS is
// faster). bench/RESULTS.md ("Orders and dense kernels") has a run's numbers.
//   g++ -O2 -std=c++20 -ftree-vectorize -fvect-cost-model=dynamic -I lib/src bench/dense_update.cpp \
//       lib/src/solve/linalg/kkt_ldl/kkt_ldl_*.cpp lib/src/solve/linalg/up_looking.cpp lib/src/solve/run/time/pace.cpp \
//       lib/src/solve/libs/blas_api.cpp lib/src/loader/library.cpp -ldl -pthread -o dense_update
//   ./dense_update .venv/lib/python3.*/site-packages/numpy.libs/libscipy_openblas64_*.so
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "solve/linalg/kkt_ldl/kkt_ldl.h"

using Dgemmt = void (*)(const char *, const char *, const char *, const int64_t *, const int64_t *, const double *,
                        const double *, const int64_t *, const double *, const int64_t *, const double *, double *,
                        const int64_t *, size_t, size_t, size_t);
using SetThreads = void (*)(int64_t);

// The calling thread's CPU time in milliseconds (each side runs on it), so
// that other work on a shared machine does not count.
double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

template <class F>
double best_ms(F &&f, double pairs) {
  const int reps = std::max(3, static_cast<int>(2e8 / std::max(pairs, 1.0)));
  double best = 1e30;
  for (int r = 0; r < 5; ++r) {
    const double t0 = cpu_ms();
    for (int i = 0; i < reps; ++i) f();
    best = std::min(best, (cpu_ms() - t0) / reps);
  }
  return best;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  void *h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!h) return std::printf("%s\n", dlerror()), 1;
  auto dgemmt = reinterpret_cast<Dgemmt>(dlsym(h, "scipy_dgemmt_64_"));
  auto threads = reinterpret_cast<SetThreads>(dlsym(h, "scipy_openblas_set_num_threads64_"));
  if (!dgemmt || !threads) return std::printf("symbols missing\n"), 1;
  threads(1);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::printf("%6s %6s %4s %12s %10s %10s %7s\n", "m", "n", "k", "pairs", "ours ms", "blas ms", "ratio");
  for (int k : {8, 24, 48})
    for (int m : {16, 32, 64, 128, 256, 512, 1024, 2048, 4096}) {
      const int n = std::min(m, 256);
      std::vector<double> a(static_cast<size_t>(m) * k), c(static_cast<size_t>(m) * n), c2;
      for (double &x : a) x = u(rng);
      for (double &x : c) x = u(rng);
      c2 = c;
      // B's rows are A's first n rows (a front's update: L21 against its
      // scaled copy).
      const double pairs = static_cast<double>(k) * n * (m - 0.5 * n);
      const double ours = best_ms([&] { qlx::lower_update(c.data(), m, m, n, a.data(), m, a.data(), m, k); }, pairs);
      const int64_t M = m, N = n, K = k;
      const double minus = -1.0, one = 1.0;
      // The chunk's n x n top by dgemmt, the rows below by dgemm.
      const double blas = best_ms(
          [&] {
            dgemmt("L", "N", "T", &N, &K, &minus, a.data(), &M, a.data(), &M, &one, c2.data(), &M, 1, 1, 1);
            if (m > n) {
              const int64_t R = m - n;
              using Dgemm = void (*)(const char *, const char *, const int64_t *, const int64_t *, const int64_t *,
                                     const double *, const double *, const int64_t *, const double *, const int64_t *,
                                     const double *, double *, const int64_t *, size_t, size_t);
              static auto dgemm = reinterpret_cast<Dgemm>(dlsym(h, "scipy_dgemm_64_"));
              dgemm("N", "T", &R, &N, &K, &minus, a.data() + n, &M, a.data(), &M, &one, c2.data() + n, &M, 1, 1);
            }
          },
          pairs);
      std::printf("%6d %6d %4d %12.0f %10.4f %10.4f %7.2f\n", m, n, k, pairs, ours, blas, ours / blas);
    }
  // The dense Cholesky factorisation of a definite block in its order
  // (factor.cpp's factor_in_order: left-looking, row-major lower
  // triangle, inner products in four running sums) against dpotrf on the
  // same triangle (column-major upper).
  using Dpotrf = void (*)(const char *, const int64_t *, double *, const int64_t *, int64_t *, size_t);
  auto dpotrf = reinterpret_cast<Dpotrf>(dlsym(h, "scipy_dpotrf_64_"));
  auto dot4 = [](const double *a, const double *b, size_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    size_t c = 0;
    for (; c + 4 <= n; c += 4) s0 += a[c] * b[c], s1 += a[c + 1] * b[c + 1], s2 += a[c + 2] * b[c + 2], s3 += a[c + 3] * b[c + 3];
    for (; c < n; ++c) s0 += a[c] * b[c];
    return (s0 + s1) + (s2 + s3);
  };
  std::printf("\n%6s %12s %10s %10s %7s\n", "m", "pairs", "ours ms", "dpotrf ms", "ratio");
  for (int m : {16, 32, 64, 128, 256, 512, 1000, 2000}) {
    std::vector<double> g(static_cast<size_t>(m) * m), a(static_cast<size_t>(m) * m, 0.0), w;
    for (double &x : g) x = u(rng);
    for (int r = 0; r < m; ++r)
      for (int c = 0; c <= r; ++c) {
        double t = r == c ? m : 0.0;
        for (int k = 0; k < m; ++k) t += g[r * m + k] * g[c * m + k] / m;
        a[static_cast<size_t>(r) * m + c] = t;
      }
    const double pairs = static_cast<double>(m) * m * m / 6.0;
    const double ours = best_ms(
        [&] {
          w = a;
          for (int s0 = 0; s0 < m; ++s0) {
            double *ls = w.data() + static_cast<size_t>(s0) * m;
            const double root = std::sqrt(ls[s0] - dot4(ls, ls, s0));
            ls[s0] = root;
            for (int r = s0 + 1; r < m; ++r) {
              double *lr = w.data() + static_cast<size_t>(r) * m;
              lr[s0] = (lr[s0] - dot4(lr, ls, s0)) / root;
            }
          }
        },
        pairs);
    const double blas = best_ms(
        [&] {
          w = a;
          const int64_t M = m;
          int64_t info = 0;
          dpotrf("U", &M, w.data(), &M, &info, 1);
        },
        pairs);
    std::printf("%6d %12.0f %10.4f %10.4f %7.2f\n", m, pairs, ours, blas, ours / blas);
  }
  return 0;
}
