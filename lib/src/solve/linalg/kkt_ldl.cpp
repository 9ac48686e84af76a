// The supernodal LDL' factorisation of kkt_ldl.h.
#include "solve/linalg/kkt_ldl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cxxabi.h>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <type_traits>

#if defined(__linux__)
#include <sched.h>
#endif

#include "solve/linalg/up_looking.h"
#include "solve/run/pace.h"

namespace qlx {
namespace {

// Columns factored together before the rest of a front is updated by them
// (the kernels' depth).
constexpr int kPanel = 48;

// Update matrices of fewer rows than this are computed by plain loops.
constexpr int kSmallUpdate = 16;

// An update matrix is made and kept as its lower triangle in strips of
// kStrip columns, each strip the rows from its first column down (leading
// dimension nb less that column), one after the other: the kernels update
// a strip as they would the square's columns (the chunks of
// chunked_update are the strips), and the matrix waits for its parent in
// the same place and layout, without a square workspace beside the stack
// or a copy into it. On a KKT system whose top fronts pass on thousands of
// rows the squares held more than the factor itself (a tridiagonal QP of
// 8000 columns: a stack of 2.5e7 entries and a workspace of 8e6 against
// the factor's 1.2e7; the strips waste kStrip^2 / 2 a strip).
//
// A supernode's block of L (nr rows, its nc columns) is kept the same way:
// the first nc columns of an nr x nr matrix in strips, its diagonal
// block's upper triangle left out but for each strip's own (whole, it held
// 47 % of the factor's entries on the tridiagonal QPs of 2000 to 8000
// columns). A strip holds whole panels (kStrip a multiple of kPanel), so
// that a panel's columns share one leading dimension.
constexpr int kStrip = 5 * kPanel;
static_assert(kStrip % kPanel == 0);
// The first nc columns of an nb x nb matrix in strips: their entries.
inline std::size_t strip_size(std::size_t nb, std::size_t nc) {
  const std::size_t q = nc / kStrip, w = kStrip, s0 = q * w;
  // Full strips p < q hold (nb - p w) w entries; the last nc - s0 columns
  // nb - s0 rows each.
  return q * w * nb - w * w * (q * (q - 1) / 2) + (nc - s0) * (nb - s0);
}
// The entries of an nb x nb update matrix in strips.
inline std::size_t strip_size(std::size_t nb) { return strip_size(nb, nb); }
// Where the diagonal entry of column k is in that layout: row i >= k of
// column k is at that place plus i - k.
inline std::size_t strip_at(std::size_t nb, std::size_t k) {
  const std::size_t w = kStrip, q = k / w, s0 = q * w;
  return (q * w * nb - w * w * (q * (q - 1) / 2)) + (k - s0) * (nb - s0) + (k - s0);
}
inline double *strip_column(double *u, std::size_t nb, std::size_t k) { return u + strip_at(nb, k); }
inline const double *strip_column(const double *u, std::size_t nb, std::size_t k) {
  return strip_column(const_cast<double *>(u), nb, k);
}
// Column k with rows by their own numbers (row i, from the first column
// of k's strip down, at [i]), and the leading dimension of k's strip.
inline double *strip_rows(double *u, std::size_t nb, std::size_t k) { return strip_column(u, nb, k) - k; }
inline const double *strip_rows(const double *u, std::size_t nb, std::size_t k) {
  return strip_column(u, nb, k) - k;
}
inline std::size_t strip_ld(std::size_t nb, std::size_t k) { return nb - k / kStrip * kStrip; }

// The update kernel (lower_update). A and B are copied, a block at a time,
// into contiguous tiles (each tile's rows, or columns, for one step of the
// depth side by side), so that the inner loop reads memory in order
// whatever the fronts' leading dimensions (a large front's columns are
// thousands of rows apart: read in place, each step of the depth touched a
// page of its own; an 8 x 4 tile so made 1.4e10 pairs a second on chunks
// of 4096 rows, the packed kernels 1.9e10 with AVX2 and 2.8e10 with
// AVX-512). A register tile of MR rows by NR columns keeps its sums in
// vector registers over the depth: in vectors of two on any processor
// (update_portable), 8 x 6 where AVX2 and FMA are had (12 of the 16
// registers), 16 x 12 with AVX-512 (24 of the 32). Blocks of kRowBlock
// rows keep A's block in the second-level cache while a tile of B's
// columns stays in the first; the two blocks' copies (about 100 kB) are
// on the stack.
//
// Every entry's sum is made the same way by every tile, block and thread:
// from zero, one product of the depth at a time in order (fused
// multiply-adds where the processor has them), subtracted from C at the
// end of each block of kDepthBlock of the depth. Tiles at C's edges are
// computed whole from zeros in the padding and only their entries in C
// written back. So the kernels with FMA give the same bits on AVX2 and
// AVX-512, and the split of a chunk's rows among threads changes nothing.
constexpr int kDepthBlock = 48, kColBlock = 128, kRowBlock = kUpdateRowBlock;
constexpr int kMostTileCols = 12;

#if defined(__GNUC__) && !defined(__clang__)
#define QLX_UNROLL _Pragma("GCC unroll 16")
#else
#define QLX_UNROLL _Pragma("unroll")
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define QLX_KERNEL_CLONES __attribute__((target_clones("fma", "default")))
#else
#define QLX_KERNEL_CLONES
#endif

// Four doubles, one register of the wider clone (two of the default one).
typedef double Quad __attribute__((vector_size(32)));

// (By pointer: a vector passed by value would change with the clone's
// instruction set.)
inline void load_quad(Quad *v, const double *p) { std::memcpy(v, p, sizeof *v); }

// sum_i a[i] b[i] over eight running sums (one would wait on each
// addition before the next: the backward solve's dot products ran at a
// quarter of the forward solve's speed).
QLX_KERNEL_CLONES
double dot(const double *a, const double *b, int n) {
  Quad s0 = {}, s1 = {};
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    Quad a0, a1, b0, b1;
    load_quad(&a0, a + i), load_quad(&a1, a + i + 4), load_quad(&b0, b + i), load_quad(&b1, b + i + 4);
    s0 += a0 * b0, s1 += a1 * b1;
  }
  s0 += s1;
  double acc = (s0[0] + s0[1]) + (s0[2] + s0[3]);
  for (; i < n; ++i) acc += a[i] * b[i];
  return acc;
}

// Rows r0 .. r1 - 1 of A (depth kd) into tiles of R rows from r0, each
// step of the depth's R rows together, rows past r1 zero. (B's rows, C's
// columns, likewise in tiles of C's columns.)
template <int R>
inline __attribute__((always_inline)) void pack_tiles(double *p, const double *a, std::size_t lda, int r0, int r1,
                                                      int kd) {
  for (int t = r0; t < r1; t += R) {
    const int nr = std::min(R, r1 - t);
    const double *src = a + t;
    if (nr == R) {
      for (int j = 0; j < kd; ++j, p += R, src += lda) std::memcpy(p, src, sizeof(double) * R);
      continue;
    }
    for (int j = 0; j < kd; ++j, p += R, src += lda) {
      int r = 0;
      for (; r < nr; ++r) p[r] = src[r];
      for (; r < R; ++r) p[r] = 0.0;
    }
  }
}

// C's rows i0 .. i1 - 1 (tiles of MR from i0) and columns k0 .. k1 - 1
// (tiles of NR from k0) less the packed A's and B's product, tiles that
// reach a column's diagonal or below only (a tile's rows above its
// columns' diagonals get rubbish). W doubles a vector, MV vectors a tile's
// column.
template <int W, int MV, int NR>
inline __attribute__((always_inline)) void packed_block(double *c, std::size_t ldc, int i0, int i1, int k0, int k1,
                                                        const double *pa, const double *pb, int kd) {
  typedef double V __attribute__((vector_size(W * sizeof(double))));
  constexpr int MR = W * MV;
  for (int k = k0; k < k1 && k < i1; k += NR) {
    const double *bt = pb + static_cast<std::size_t>(k - k0) * kd;
    const int nc = std::min(NR, k1 - k);
    const int first = k > i0 ? i0 + (k - i0) / MR * MR : i0;
    for (int i = first; i < i1; i += MR) {
      const double *at = pa + static_cast<std::size_t>(i - i0) * kd;
      const double *bj = bt;
      V s[NR][MV];
      QLX_UNROLL for (int q = 0; q < NR; ++q) QLX_UNROLL for (int v = 0; v < MV; ++v) s[q][v] = V{};
      for (int j = 0; j < kd; ++j, at += MR, bj += NR) {
        V a[MV];
        QLX_UNROLL for (int v = 0; v < MV; ++v) std::memcpy(&a[v], at + v * W, sizeof(V));
        QLX_UNROLL for (int q = 0; q < NR; ++q) {
          const double bq = bj[q];
          QLX_UNROLL for (int v = 0; v < MV; ++v) s[q][v] += a[v] * bq;
        }
      }
      double *ct = c + i + static_cast<std::size_t>(k) * ldc;
      if (nc == NR && i + MR <= i1) {
        QLX_UNROLL for (int q = 0; q < NR; ++q) QLX_UNROLL for (int v = 0; v < MV; ++v) {
          V x;
          double *p = ct + static_cast<std::size_t>(q) * ldc + v * W;
          std::memcpy(&x, p, sizeof x);
          x -= s[q][v];
          std::memcpy(p, &x, sizeof x);
        }
      } else {
        const int mr = std::min(MR, i1 - i);
        double t[NR][MR];
        std::memcpy(t, s, sizeof t);
        for (int q = 0; q < nc; ++q)
          for (int r = 0; r < mr; ++r) ct[r + static_cast<std::size_t>(q) * ldc] -= t[q][r];
      }
    }
  }
}

// lower_update's loops with a kernel of MR x NR.
template <int W, int MV, int NR>
inline __attribute__((always_inline)) void blocked_update(double *c, std::size_t ldc, int mrows, int ncols,
                                                          const double *a, std::size_t lda, const double *b,
                                                          std::size_t ldb, int kdepth, int rblock_begin,
                                                          int rblock_end) {
  constexpr int MR = W * MV;
  static_assert(kRowBlock % MR == 0 && NR <= kMostTileCols);
  alignas(64) double pa[kRowBlock * kDepthBlock];
  alignas(64) double pb[(kColBlock + kMostTileCols) * kDepthBlock];
  const int rows_end = rblock_end < 0 ? mrows : std::min(mrows, rblock_end * kRowBlock);
  for (int i0 = rblock_begin * kRowBlock; i0 < rows_end; i0 += kRowBlock) {
    const int i1 = std::min(mrows, i0 + kRowBlock);
    // Columns k < i1 have rows in this block (k <= i).
    const int kend = std::min(ncols, i1);
    for (int k0 = 0; k0 < kend; k0 += kColBlock) {
      const int k1 = std::min(kend, k0 + kColBlock);
      // C's block stays in the cache over the whole depth, a block of
      // kDepthBlock after the other (each subtracted in turn, as separate
      // calls of that depth would).
      for (int j0 = 0; j0 < kdepth; j0 += kDepthBlock) {
        const int kd = std::min(kDepthBlock, kdepth - j0);
        pack_tiles<MR>(pa, a + static_cast<std::size_t>(j0) * lda, lda, i0, i1, kd);
        pack_tiles<NR>(pb, b + static_cast<std::size_t>(j0) * ldb, ldb, k0, k1, kd);
        packed_block<W, MV, NR>(c, ldc, i0, i1, k0, k1, pa, pb, kd);
      }
    }
  }
}

// A panel's rows r0 .. r1 - 1 below its diagonal block, once that block is
// factored: column k of the panel (of wd; l and w its first columns in L
// and in the panel's copy, inv the pivots' inverses) is its entries less
// each column j < k's, scaled, times g = w_j at the pivot row of k (g = 0
// skipped), in the order of j; the result kept in w, and scaled into l.
// The same sums in the same order as the panel's columns applied one by
// one to the columns right of them (right-looking), taken here a tile of
// R rows at a time across the panel, the tile's columns staying in the
// first-level cache; MV vectors of W rows make as many independent chains
// of sums. The rows past the last whole tile by single vectors, then one
// at a time (fused where the kernel fuses: the same roundings as its
// vectors').
template <int W, int MV, bool Fused>
inline __attribute__((always_inline)) void panel_rows_t(double *l, std::size_t ld, double *w, std::size_t ldw,
                                                        const double *gd, int r0, int r1, int wd, const double *inv) {
  typedef double V __attribute__((vector_size(W * sizeof(double))));
  auto tiles = [&](auto mv, int i) {
    constexpr int M = decltype(mv)::value;
    for (int k = 0; k < wd; ++k) {
      double *lk = l + static_cast<std::size_t>(k) * ld + i;
      V x[M];
      QLX_UNROLL for (int v = 0; v < M; ++v) std::memcpy(&x[v], lk + v * W, sizeof(V));
      for (int j = 0; j < k; ++j) {
        const double g = gd[static_cast<std::size_t>(j) * ldw + k];
        if (g == 0.0) continue;
        const double *lj = l + static_cast<std::size_t>(j) * ld + i;
        QLX_UNROLL for (int v = 0; v < M; ++v) {
          V a;
          std::memcpy(&a, lj + v * W, sizeof a);
          x[v] -= a * g;
        }
      }
      double *wk = w + static_cast<std::size_t>(k) * ldw + i;
      const double s = inv[k];
      QLX_UNROLL for (int v = 0; v < M; ++v) {
        std::memcpy(wk + v * W, &x[v], sizeof(V));
        x[v] *= s;
        std::memcpy(lk + v * W, &x[v], sizeof(V));
      }
    }
  };
  int i = r0;
  for (; i + W * MV <= r1; i += W * MV) tiles(std::integral_constant<int, MV>{}, i);
  for (; i + W <= r1; i += W) tiles(std::integral_constant<int, 1>{}, i);
  for (; i < r1; ++i)
    for (int k = 0; k < wd; ++k) {
      double x = l[static_cast<std::size_t>(k) * ld + i];
      for (int j = 0; j < k; ++j) {
        const double g = gd[static_cast<std::size_t>(j) * ldw + k];
        if (g == 0.0) continue;
        const double a = l[static_cast<std::size_t>(j) * ld + i];
        if constexpr (Fused) x = __builtin_fma(-a, g, x);
        else x -= a * g;
      }
      w[static_cast<std::size_t>(k) * ldw + i] = x;
      l[static_cast<std::size_t>(k) * ld + i] = x * inv[k];
    }
}

#define QLX_PANEL_ARGS                                                                                            \
  double *l, std::size_t ld, double *w, std::size_t ldw, const double *gd, int r0, int r1, int wd, const double *inv
#define QLX_PANEL_PASS l, ld, w, ldw, gd, r0, r1, wd, inv

#define QLX_UPDATE_ARGS                                                                                           \
  double *c, std::size_t ldc, int mrows, int ncols, const double *a, std::size_t lda, const double *b,           \
      std::size_t ldb, int kdepth, int rblock_begin, int rblock_end
#define QLX_UPDATE_PASS c, ldc, mrows, ncols, a, lda, b, ldb, kdepth, rblock_begin, rblock_end

// The kernel every processor runs, in vectors of two (SSE2's and NEON's
// registers): 4 x 4 in x86-64's 16 registers, 8 x 4 in the 32 of others.
#if defined(__x86_64__)
void update_portable(QLX_UPDATE_ARGS) { blocked_update<2, 2, 4>(QLX_UPDATE_PASS); }
void panel_portable(QLX_PANEL_ARGS) { panel_rows_t<2, 4, false>(QLX_PANEL_PASS); }
#else
void update_portable(QLX_UPDATE_ARGS) { blocked_update<2, 4, 4>(QLX_UPDATE_PASS); }
void panel_portable(QLX_PANEL_ARGS) { panel_rows_t<2, 8, false>(QLX_PANEL_PASS); }
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define QLX_X86_KERNELS 1
__attribute__((target("avx2,fma"))) void update_fma(QLX_UPDATE_ARGS) { blocked_update<4, 2, 6>(QLX_UPDATE_PASS); }
__attribute__((target("avx2,fma"))) void panel_fma(QLX_PANEL_ARGS) { panel_rows_t<4, 8, true>(QLX_PANEL_PASS); }
__attribute__((target("avx512f"))) void update_avx512(QLX_UPDATE_ARGS) {
  blocked_update<8, 2, 12>(QLX_UPDATE_PASS);
}
__attribute__((target("avx512f"))) void panel_avx512(QLX_PANEL_ARGS) { panel_rows_t<8, 8, true>(QLX_PANEL_PASS); }
#endif

using UpdateFn = void (*)(QLX_UPDATE_ARGS);
using PanelFn = void (*)(QLX_PANEL_ARGS);
struct Kernels {
  UpdateFn update;
  PanelFn panel;
};

Kernels kernels_of(UpdateKernel kernel) {
  switch (kernel) {
    case UpdateKernel::kPortable:
      return {update_portable, panel_portable};
#if defined(QLX_X86_KERNELS)
    case UpdateKernel::kFma:
      return {update_fma, panel_fma};
    case UpdateKernel::kAvx512:
      return {update_avx512, panel_avx512};
#endif
    default:
      return {nullptr, nullptr};
  }
}

// The kernels chosen for this processor, once: every update and panel of
// every factorisation in the process goes through them.
const Kernels &chosen_kernels() {
  static const Kernels chosen = [] {
    for (UpdateKernel k : {UpdateKernel::kAvx512, UpdateKernel::kFma})
      if (update_kernel_runs(k)) return kernels_of(k);
    return kernels_of(UpdateKernel::kPortable);
  }();
  return chosen;
}

}  // namespace

bool update_kernel_runs(UpdateKernel kernel) {
#if defined(QLX_X86_KERNELS)
  __builtin_cpu_init();
  switch (kernel) {
    case UpdateKernel::kFma:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case UpdateKernel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    default:
      return true;
  }
#else
  return kernel == UpdateKernel::kPortable;
#endif
}

void lower_update_with(UpdateKernel kernel, QLX_UPDATE_ARGS) {
  if (mrows <= 0 || ncols <= 0 || kdepth <= 0) return;
  UpdateFn f = update_kernel_runs(kernel) ? kernels_of(kernel).update : nullptr;
  (f ? f : update_portable)(QLX_UPDATE_PASS);
}

void lower_update(QLX_UPDATE_ARGS) {
  if (mrows <= 0 || ncols <= 0 || kdepth <= 0) return;
  chosen_kernels().update(QLX_UPDATE_PASS);
}

namespace {
// The cores this process may run on (its affinity mask: a process held to
// a few cores by taskset or a container's limits), else the machine's.
int usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
}  // namespace

int factor_threads(int threads_param) {
  const int cores = usable_cores();
  return threads_param <= 0 ? std::min(cores, kAutoThreadsMost) : std::min(cores, threads_param);
}

// The threads of a factorisation: the calling thread (participant 0) and
// n - 1 workers, started once and kept. run() hands out tasks 0 .. ntasks-1
// to whichever participant is free and returns once all are done: a worker
// that wakes late (on a busy machine) finds them taken and waits again, so
// a run never waits for a thread that has no task. A task is claimed with
// its run's number, so a late worker never takes a later run's task.
class SupernodalLdl::Pool {
 public:
  explicit Pool(int n) {
    try {
      for (int p = 1; p < n; ++p) threads_.emplace_back([this, p] { loop(p); });
    } catch (abi::__forced_unwind &) {
      throw;
    } catch (...) {
      stop_all();
      throw;
    }
  }
  ~Pool() { stop_all(); }

  void run(int ntasks, const std::function<void(int, int)> &f) {
    if (ntasks <= 0) return;
    std::uint64_t run;
    {
      std::lock_guard<std::mutex> g(m_);
      f_ = &f, ntasks_ = ntasks, finished_ = 0;
      run = ++run_;
      next_.store(run << 32, std::memory_order_release);
    }
    if (ntasks > 1) wake_.notify_all();
    work(0, run, f, ntasks);
    std::unique_lock<std::mutex> g(m_);
    done_.wait(g, [&] { return finished_ == ntasks; });
  }

 private:
  // Claims and does tasks of run `run` while there are any.
  void work(int p, std::uint64_t run, const std::function<void(int, int)> &f, int ntasks) {
    for (;;) {
      std::uint64_t v = next_.load(std::memory_order_acquire);
      int t;
      do {
        t = static_cast<int>(v & 0xffffffffu);
        if ((v >> 32) != run || t >= ntasks) return;
      } while (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel));
      f(t, p);
      std::lock_guard<std::mutex> g(m_);
      if (++finished_ == ntasks) done_.notify_one();
    }
  }
  void loop(int p) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      wake_.wait(g, [&] { return quit_ || run_ != seen; });
      if (quit_) return;
      seen = run_;
      const auto *f = f_;
      const int ntasks = ntasks_;
      g.unlock();
      work(p, seen, *f, ntasks);
      g.lock();
    }
  }
  void stop_all() {
    {
      std::lock_guard<std::mutex> g(m_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
    threads_.clear();
  }

  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  const std::function<void(int, int)> *f_ = nullptr;  // the run's tasks (valid while any is unclaimed or running)
  int ntasks_ = 0, finished_ = 0;
  std::uint64_t run_ = 0;
  bool quit_ = false;
  std::atomic<std::uint64_t> next_{0};  // the run's number, then its next task
};

// A thread's workspaces: the stack of update matrices waiting for their
// parents, the front's update matrix and the panel's copy.
struct SupernodalLdl::Work {
  double *stack = nullptr, *panel = nullptr;
  std::size_t top = 0;
};

// The split for a thread count: bins of subtrees (each subtree the
// supernodes lo .. root, contiguous in the postorder), a flag for the
// subtrees' roots, the top's supernodes in order, and where each part's
// workspaces are in stack_ (threaded_layout): the roots' update matrices
// at root_at, each bin's stack at stack_at (and, but the calling
// thread's, its panel at panel_at) while the subtrees are factored, the
// top's stack at top_at after them.
struct SupernodalLdl::Plan {
  int threads = 0;
  std::vector<std::vector<std::pair<int, int>>> bins;
  std::vector<char> is_root;
  std::vector<std::size_t> root_at;
  std::vector<int> top;
  std::vector<std::size_t> stack_at, panel_at;
  std::size_t top_at = 0;
};

// One factorisation's shared state: the pivot rule, where each supernode's
// update matrix is, the pool for the top's updates, and the stop (the
// check called by one thread at a time; once it or a refused pivot ends
// the pass, every thread leaves at its next check).
struct SupernodalLdl::Pass {
  const double *kx = nullptr;
  PivotRule rule;
  std::vector<std::size_t> upd;     // offset on the owner's stack
  std::vector<double *> upd_ptr;    // where the update matrix is
  const Plan *plan = nullptr;
  Pool *pool = nullptr;             // shares the top's large updates
  std::atomic<int> ended{0};        // 1: the stop check, 2: a refused pivot
  std::mutex stop_mutex;
  std::vector<double> since, done;  // per participant: pairs since the last check, pairs done
  std::vector<int> chead, cnext;    // each supernode's children
  struct Task {
    int k0, kc, r0, r1;  // a part of a chunk: its first column, its columns, its row blocks r0 .. r1 - 1
  };
  std::vector<Task> tasks;
};

namespace {

// The postorder of a forest (children in increasing order): post[k] is the
// node that comes k-th.
std::vector<int> tree_postorder(const std::vector<int> &parent) {
  const int n = static_cast<int>(parent.size());
  std::vector<int> head(n, -1), next(n, -1), post, stack;
  post.reserve(n);
  for (int k = n - 1; k >= 0; --k)
    if (parent[k] != -1) next[k] = head[parent[k]], head[parent[k]] = k;
  for (int r = 0; r < n; ++r) {
    if (parent[r] != -1) continue;
    stack.push_back(r);
    while (!stack.empty()) {
      const int v = stack.back();
      if (head[v] != -1) {
        const int c = head[v];
        head[v] = next[c];
        stack.push_back(c);
      } else {
        stack.pop_back();
        post.push_back(v);
      }
    }
  }
  return post;
}

// The fundamental supernodes (a column joins the one before where it is
// its only child and its count is one less), then relaxed amalgamation: a
// supernode whose columns end where its parent's begin (its last child) is
// merged into it where the merged block is small or the zeros it adds are
// a small part of it.
}  // namespace

// The supernodes of a postordered tree with column counts cc: their first
// columns (n last), and each one's columns and rows below its columns.
struct SupernodalLdl::Supernodes {
  std::vector<int> first, ncol, nbel;
};

SupernodalLdl::Supernodes SupernodalLdl::amalgamate(const std::vector<int> &parent, const std::vector<int> &cc) {
  const int n = static_cast<int>(parent.size());
  std::vector<int> nchild(n, 0), start, snode(n);
  for (int k = 0; k < n; ++k)
    if (parent[k] != -1) ++nchild[parent[k]];
  for (int j = 0; j < n; ++j) {
    if (j == 0 || !(parent[j - 1] == j && cc[j - 1] == cc[j] + 1 && nchild[j] == 1)) start.push_back(j);
    snode[j] = static_cast<int>(start.size()) - 1;
  }
  const int ns = static_cast<int>(start.size());
  start.push_back(n);
  std::vector<int> ncol(ns), nbel(ns), sp(ns), lo(ns);
  std::vector<double> zeros(ns, 0.0);
  std::vector<char> alive(ns, 1);
  for (int s = 0; s < ns; ++s) {
    const int last = start[s + 1] - 1;
    ncol[s] = start[s + 1] - start[s];
    nbel[s] = cc[last] - 1;
    sp[s] = parent[last] == -1 ? -1 : snode[parent[last]];
    lo[s] = start[s];
  }
  for (int s = 0; s < ns; ++s) {
    const int p = sp[s];
    if (p == -1 || start[s + 1] != lo[p]) continue;
    const double nn = ncol[s] + ncol[p];
    const double z = zeros[s] + zeros[p] + static_cast<double>(ncol[s]) * (ncol[p] + nbel[p] - nbel[s]);
    const double total = nn * (nn + 1) / 2 + nn * nbel[p];
    const double frac = total > 0 ? z / total : 0.0;
    const bool merge = nn <= 4 || (nn <= 16 && frac < 0.8) || (nn <= 48 && frac < 0.1) || frac < 0.05;
    if (!merge) continue;
    ncol[p] += ncol[s], zeros[p] = z, lo[p] = lo[s], alive[s] = 0;
  }
  Supernodes out;
  for (int s = 0; s < ns; ++s)
    if (alive[s]) out.first.push_back(lo[s]), out.ncol.push_back(ncol[s]), out.nbel.push_back(nbel[s]);
  out.first.push_back(n);
  return out;
}

namespace {

// The permuted matrix's lower triangle by columns (row, entry of K): the
// upper one transposed.
PermutedUpper lower_of(int n, const PermutedUpper &up) {
  PermutedUpper low;
  const std::size_t nnz = up.i.size();
  low.p.assign(n + 1, 0), low.i.resize(nnz), low.t.resize(nnz);
  for (int k = 0; k < n; ++k)
    for (int q = up.p[k]; q < up.p[k + 1]; ++q) ++low.p[up.i[q] + 1];
  for (int j = 0; j < n; ++j) low.p[j + 1] += low.p[j];
  std::vector<int> at(low.p.begin(), low.p.end() - 1);
  for (int k = 0; k < n; ++k)
    for (int q = up.p[k]; q < up.p[k + 1]; ++q) {
      const int w = at[up.i[q]]++;
      low.i[w] = k, low.t[w] = up.t[q];
    }
  return low;
}

}  // namespace

bool SupernodalLdl::analyse(int n, const int *cp, const int *ri, const std::vector<int> &perm) {
  n_ = n;
  plan_.reset();
  PermutedUpper up;
  std::vector<int> parent, cc;
  order_on_tree(n, cp, ri, perm, up, parent);
  column_counts(n, up, parent, cc);
  column_pairs_ = 0.0;
  for (int j = 0; j < n; ++j) column_pairs_ += 0.5 * (cc[j] - 1.0) * cc[j];
  const Supernodes sn = amalgamate(parent, cc);
  set_supernodes(sn, parent);
  if (!count_figures(sn)) return false;
  // The same order for either layout (its pivots come in it).
  const bool reordered = order_children(sn, n, cp, ri, up);
  // Column by column where that is the faster (kSimplicialPairSeconds).
  simplicial_entries_ = 0.0;
  for (int j = 0; j < n; ++j) simplicial_entries_ += cc[j] - 1.0;
  const double sn_seconds =
      pairs_ * kSupernodalPairSeconds + update_entries_ * kUpdateEntrySeconds + supernodes() * kSupernodeSeconds;
  const bool fits = simplicial_entries_ < std::numeric_limits<int>::max() / 2;
  simplicial_ = fits && pairs_ < kThreadedPairs &&
                column_pairs_ * kSimplicialPairSeconds + simplicial_entries_ * kSimplicialEntrySeconds < sn_seconds;
  if (layout_ != Layout::kChosen) simplicial_ = fits && layout_ == Layout::kColumns;
  if (simplicial_) {
    if (reordered) elimination_tree(n, up, parent), column_counts(n, up, parent, cc);
    if (!columns_.make(n, std::move(up), parent, cc)) return false;
    stack_size_ = panel_size_ = 0;
    // No supernode's rows or blocks: none is factored.
    std::vector<int>().swap(rows_), std::vector<int>().swap(rel_), std::vector<int>().swap(kentry_);
    for (auto *v : {&rstart_, &lofs_, &kstart_, &kdest_}) std::vector<std::size_t>().swap(*v);
    return true;
  }
  columns_.clear();
  const PermutedUpper low = lower_of(n, up);
  list_rows(low);
  return place_blocks(low, cp[n]);
}

void SupernodalLdl::order_on_tree(int n, const int *cp, const int *ri, const std::vector<int> &perm, PermutedUpper &up,
                                  std::vector<int> &parent) {
  // The order given, then postordered on its elimination tree: the same
  // fill, and each subtree's columns together, which the supernodes need.
  std::vector<int> pinv(n);
  for (int k = 0; k < n; ++k) pinv[perm[k]] = k;
  permute_upper(n, cp, ri, pinv.data(), up);
  elimination_tree(n, up, parent);
  const std::vector<int> post = tree_postorder(parent);
  perm_.resize(n);
  for (int k = 0; k < n; ++k) perm_[k] = perm[post[k]];
  for (int k = 0; k < n; ++k) pinv[perm_[k]] = k;
  permute_upper(n, cp, ri, pinv.data(), up);
  elimination_tree(n, up, parent);
}

bool SupernodalLdl::order_children(const Supernodes &sn, int n, const int *cp, const int *ri, PermutedUpper &up) {
  // The stack a subtree needs at its deepest, its children taken in a
  // given order: each child's subtree at its deepest above the update
  // matrices of the children before it, then the front's own update
  // matrix above all of theirs. Taking the children by their subtree's
  // deepest less their own update matrix, largest first, makes that the
  // least it can be (the order that minimises a multifrontal stack); the
  // postorder of the supernodes with their children so ordered (each
  // supernode's columns together, in their order) is another topological
  // order of the same elimination tree: the same factor, supernodes and
  // figures, a shallower stack.
  const int ns = supernodes();
  std::vector<std::size_t> own(ns), passed(ns, 0), deepest(ns, 0);
  std::vector<std::vector<int>> children(ns);
  std::vector<int> roots;
  for (int s = 0; s < ns; ++s) {
    own[s] = strip_size(static_cast<std::size_t>(sn.nbel[s]));
    if (sparent_[s] != -1) {
      passed[s] = own[s];
      children[sparent_[s]].push_back(s);
    } else {
      roots.push_back(s);
    }
  }
  bool moved = false;
  for (int s = 0; s < ns; ++s) {
    // Children have lower numbers than their parent: theirs are known.
    auto &ch = children[s];
    auto key = [&](int c) { return deepest[c] - passed[c]; };
    std::stable_sort(ch.begin(), ch.end(), [&](int x, int y) { return key(x) > key(y); });
    for (std::size_t q = 1; q < ch.size(); ++q) moved |= ch[q] < ch[q - 1];
    std::size_t below = 0, peak = 0;
    for (int c : ch) peak = std::max(peak, below + deepest[c]), below += passed[c];
    deepest[s] = std::max(peak, below + own[s]);
  }
  if (!moved) return false;
  // The supernodes in the new postorder, and their columns.
  std::vector<int> order, stack, next(ns, 0);
  order.reserve(ns);
  for (int r : roots) {
    stack.push_back(r);
    while (!stack.empty()) {
      const int v = stack.back();
      if (next[v] < static_cast<int>(children[v].size())) {
        stack.push_back(children[v][next[v]++]);
      } else {
        stack.pop_back();
        order.push_back(v);
      }
    }
  }
  std::vector<int> perm(n), place(ns), first(ns + 1, 0);
  int k = 0;
  for (int q = 0; q < ns; ++q) {
    const int s = order[q];
    place[s] = q, first[q] = k;
    for (int j = first_[s]; j < first_[s + 1]; ++j) perm[k++] = perm_[j];
  }
  first[ns] = n;
  std::vector<int> sparent(ns);
  for (int q = 0; q < ns; ++q) sparent[q] = sparent_[order[q]] == -1 ? -1 : place[sparent_[order[q]]];
  perm_ = std::move(perm), first_ = std::move(first), sparent_ = std::move(sparent);
  std::vector<int> pinv(n);
  for (int j = 0; j < n; ++j) pinv[perm_[j]] = j;
  permute_upper(n, cp, ri, pinv.data(), up);
  return true;
}

void SupernodalLdl::set_supernodes(const Supernodes &sn, const std::vector<int> &parent) {
  first_ = sn.first;
  const int ns = supernodes();
  std::vector<int> snode(n_);
  for (int s = 0; s < ns; ++s)
    for (int j = first_[s]; j < first_[s + 1]; ++j) snode[j] = s;
  sparent_.assign(ns, -1);
  for (int s = 0; s < ns; ++s) {
    const int par = parent[first_[s + 1] - 1];
    sparent_[s] = par == -1 ? -1 : snode[par];
  }
}

bool SupernodalLdl::count_figures(const Supernodes &sn) {
  // From each supernode's columns and rows: a merged supernode's rows are
  // its columns and the rows below its top (every row below a child is a
  // column of its parent or below it), so they are known before the rows
  // themselves are listed. Both layouts keep these figures; the
  // column-by-column one needs nothing more of the supernodes.
  pairs_ = 0.0, update_entries_ = 0.0;
  double total = 0.0, stored = 0.0;
  constexpr double kMaxEntries = static_cast<double>(std::numeric_limits<std::ptrdiff_t>::max() / 16);
  for (int s = 0; s < supernodes(); ++s) {
    const double nc = sn.ncol[s], nb = sn.nbel[s], nr = nc + nb;
    total += nr * nc;
    if (total > kMaxEntries) return false;
    stored += static_cast<double>(strip_size(static_cast<std::size_t>(nr), static_cast<std::size_t>(nc)));
    for (double j = 0; j < nc; ++j) pairs_ += 0.5 * (nr - j - 1) * (nr - j);
    if (sparent_[s] != -1) update_entries_ += nb * nb;
  }
  entries_ = total;
  lsize_ = static_cast<std::size_t>(stored);
  return true;
}

void SupernodalLdl::list_rows(const PermutedUpper &low) {
  // Each supernode's rows: its columns, then the rows below (its columns'
  // entries and its children's rows below, past its last column).
  const int ns = supernodes();
  std::vector<int> chead(ns, -1), cnext(ns, -1), mark(n_, -1), below;
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) cnext[s] = chead[sparent_[s]], chead[sparent_[s]] = s;
  rstart_.assign(ns + 1, 0);
  rows_.clear();
  for (int s = 0; s < ns; ++s) {
    const int f = first_[s], e = first_[s + 1];
    below.clear();
    for (int j = f; j < e; ++j)
      for (int q = low.p[j]; q < low.p[j + 1]; ++q) {
        const int r = low.i[q];
        if (r >= e && mark[r] != s) mark[r] = s, below.push_back(r);
      }
    for (int c = chead[s]; c != -1; c = cnext[c]) {
      const int nc = first_[c + 1] - first_[c];
      for (std::size_t q = rstart_[c] + nc; q < rstart_[c + 1]; ++q) {
        const int r = rows_[q];
        if (r >= e && mark[r] != s) mark[r] = s, below.push_back(r);
      }
    }
    std::sort(below.begin(), below.end());
    for (int j = f; j < e; ++j) rows_.push_back(j);
    rows_.insert(rows_.end(), below.begin(), below.end());
    rstart_[s + 1] = rows_.size();
  }
}

bool SupernodalLdl::place_blocks(const PermutedUpper &low, int nnz) {
  // Blocks and workspaces (the pairs were counted above); the places of
  // each supernode's rows below among its parent's rows; where each entry
  // of K lands.
  const int ns = supernodes();
  std::vector<int> chead(ns, -1), cnext(ns, -1);
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) cnext[s] = chead[sparent_[s]], chead[sparent_[s]] = s;
  lofs_.assign(ns + 1, 0);
  panel_size_ = stack_size_ = 0;
  std::size_t top = 0;
  std::vector<std::size_t> upd(ns, 0), dest(nnz, 0);
  std::vector<int> pos(n_, 0), owner(nnz, 0);
  rel_.assign(rows_.size(), 0);
  for (int s = 0; s < ns; ++s) {
    const std::size_t nr = rstart_[s + 1] - rstart_[s];
    const std::size_t nc = static_cast<std::size_t>(first_[s + 1] - first_[s]), nb = nr - nc;
    lofs_[s + 1] = lofs_[s] + strip_size(nr, nc);
    panel_size_ = std::max(panel_size_, nr * static_cast<std::size_t>(std::min<std::size_t>(kStrip, nc)));
    for (std::size_t q = 0; q < nr; ++q) pos[rows_[rstart_[s] + q]] = static_cast<int>(q);
    // The front's update matrix is made above its children's (which it
    // reads) and moved down onto them after.
    stack_size_ = std::max(stack_size_, top + strip_size(nb));
    for (int c = chead[s]; c != -1; c = cnext[c]) {
      top = std::min(top, upd[c]);
      const int ncc = first_[c + 1] - first_[c];
      for (std::size_t q = rstart_[c] + ncc; q < rstart_[c + 1]; ++q) rel_[q] = pos[rows_[q]];
    }
    for (int j = first_[s]; j < first_[s + 1]; ++j)
      for (int q = low.p[j]; q < low.p[j + 1]; ++q)
        dest[low.t[q]] = lofs_[s] + strip_at(nr, static_cast<std::size_t>(j - first_[s])) +
                         static_cast<std::size_t>(pos[low.i[q]] - (j - first_[s])),
        owner[low.t[q]] = s;
    upd[s] = top;
    if (sparent_[s] != -1 && nb > 0) top += strip_size(nb);
  }
  // The rows listed are those the figures counted (the storage is sized
  // by lsize_).
  if (lofs_[ns] != lsize_) return false;
  // The entries of K by the supernode they land in, each supernode's in
  // their own order (repeated entries summed as they come).
  kstart_.assign(ns + 1, 0);
  for (int t = 0; t < nnz; ++t) ++kstart_[owner[t] + 1];
  for (int s = 0; s < ns; ++s) kstart_[s + 1] += kstart_[s];
  kentry_.assign(nnz, 0);
  kdest_.assign(nnz, 0);
  std::vector<std::size_t> at(kstart_.begin(), kstart_.end() - 1);
  for (int t = 0; t < nnz; ++t) {
    const std::size_t w = at[owner[t]]++;
    kentry_[w] = t, kdest_[w] = dest[t];
  }
  return true;
}

bool SupernodalLdl::allocate() {
  try {
    lx_.assign(simplicial_ ? static_cast<std::size_t>(columns_.entries()) : lsize_, 0.0);
    d_.assign(n_, 0.0);
    // Not zeroed: each update matrix's entries are set before they are
    // read, and the pages no factorisation reaches are never had. A
    // threaded plan's places in it are for this storage: made again.
    plan_.reset();
    stack_had_ = std::max<std::size_t>(stack_size_, 1);
    stack_.reset(new double[stack_had_]);
    panel_.assign(panel_size_, 0.0);
    y_.assign(n_, 0.0);
    t_.assign(n_, 0.0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

bool SupernodalLdl::faster_than_columns() const {
  return column_pairs_ >= kSupernodalPairs &&
         pairs_ * kSupernodalPairSeconds + update_entries_ * kUpdateEntrySeconds < column_pairs_ * kColumnPairSeconds;
}

// At the fixed rates (kkt_ldl.h).
double SupernodalLdl::supernodal_rated() const {
  return pairs_ * kSupernodalPairTime + update_entries_ * kUpdateEntryTime;
}
double SupernodalLdl::rated_seconds() const {
  return faster_than_columns() ? supernodal_rated() : column_pairs_ * kColumnPairSeconds;
}

double SupernodalLdl::factor_seconds() const { return rated_seconds() * pace(Pace::kFactor); }
double SupernodalLdl::supernodal_seconds() const { return supernodal_rated() * pace(Pace::kFactor); }
double SupernodalLdl::priced_seconds(bool supernodal) const {
  return supernodal || faster_than_columns() ? pairs_ * kSupernodalPairSeconds + update_entries_ * kUpdateEntrySeconds
                                             : column_pairs_ * kColumnPairSeconds;
}
double column_factor_seconds(double column_pairs) { return column_pairs * kColumnPairSeconds * pace(Pace::kFactor); }

bool SupernodalLdl::factor(const double *kx, int npos, double dyn_reg) {
  // Each finished factorisation tells the process's pace (run/pace.h) how
  // long it took against the supernodal estimate (which the column-by-column
  // one of ours, where chosen, is at least as fast as; the solver's own
  // rate is not what ran here).
  const auto t0 = std::chrono::steady_clock::now();
  const bool done = simplicial_ ? factor_columns(kx, npos, dyn_reg, false, 0.0)
                                : factor_fronts(kx, npos, dyn_reg, false, 0.0);
  if (done && !stopped_)
    note_pace(Pace::kFactor, supernodal_rated(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return done;
}

bool SupernodalLdl::factor_checked(const double *kx, double tiny) {
  if (simplicial_) return factor_columns(kx, 0, 0.0, true, tiny);
  return factor_fronts(kx, 0, 0.0, true, tiny);
}

bool SupernodalLdl::factor_columns(const double *kx, int npos, double dyn_reg, bool checked, double tiny) {
  PivotRule rule;
  rule.checked = checked, rule.tiny = tiny, rule.npos = npos, rule.dyn_reg = dyn_reg;
  rule.positive = positive_.empty() ? nullptr : positive_.data();
  UpLookingStop stop;
  if (stop_) {
    // The pairs done counted in the supernodal factorisation's pairs, as
    // pairs() is.
    stop.check = [](void *arg, double pairs) {
      auto *self = static_cast<SupernodalLdl *>(arg);
      self->pairs_done_ += pairs * self->pairs_ / std::max(1.0, self->column_pairs_);
      return self->stop_(self->stop_arg_);
    };
    stop.arg = this, stop.every = kStopPairs;
  }
  stopped_ = false;
  pairs_done_ = 0.0;
  const UpLookingEnd end = up_looking_factor(columns_, kx, perm_.data(), rule, stop, lx_.data(), d_.data(), y_.data());
  stopped_ = end == UpLookingEnd::kStopped;
  if (end != UpLookingEnd::kDone) return false;
  pairs_done_ = pairs_;
  return true;
}

void SupernodalLdl::solve_columns(double *y) const {
  const double *lx = lx_.data();
  const int *lp = columns_.lp.data(), *li = columns_.li.data();
  for (int j = 0; j < n_; ++j) {
    const double yj = y[j];
    if (yj != 0.0)
      for (int p = lp[j]; p < lp[j + 1]; ++p) y[li[p]] -= lx[p] * yj;
  }
  for (int k = 0; k < n_; ++k) y[k] /= d_[k];
  for (int j = n_ - 1; j >= 0; --j) {
    double s0 = 0.0, s1 = 0.0;
    int p = lp[j];
    const int e = lp[j + 1];
    for (; p + 2 <= e; p += 2) s0 += lx[p] * y[li[p]], s1 += lx[p + 1] * y[li[p + 1]];
    if (p < e) s0 += lx[p] * y[li[p]];
    y[j] -= s0 + s1;
  }
}

SupernodalLdl::SupernodalLdl() = default;
SupernodalLdl::~SupernodalLdl() = default;
SupernodalLdl::SupernodalLdl(SupernodalLdl &&) noexcept = default;
SupernodalLdl &SupernodalLdl::operator=(SupernodalLdl &&) noexcept = default;

void SupernodalLdl::set_plan_slack(std::size_t entries) {
  plan_slack_ = entries;
  plan_.reset();
}

void SupernodalLdl::set_threads(int n) {
  n = std::max(1, n);
  if (n != threads_) threads_ = n, plan_.reset(), pool_.reset();
}

namespace {

// A panel's update of the top's fronts is shared among the threads from
// this many pairs (a fraction of a millisecond on one thread, against a
// few microseconds to wake the others); each shared task is about
// kTaskPairs.
constexpr double kSharedUpdatePairs = 1e6, kTaskPairs = 3e6;

// The pairs of a front of nr rows and nc columns (its kernels' work).
double front_pairs(double nr, double nc) {
  double sum = 0.0;
  for (double j = 0; j < nc; ++j) sum += 0.5 * (nr - j - 1) * (nr - j);
  return sum;
}

}  // namespace

// Each supernode's work (its kernels' pairs and its update matrix's
// entries, in pairs of the same time) and its subtree's; lo[s], the first
// supernode of s's subtree (the postorder keeps a subtree together); the
// children and the tree's roots.
struct SupernodalLdl::PlanTree {
  std::vector<double> w, sub;
  std::vector<int> lo, roots;
  std::vector<std::vector<int>> children;
};

SupernodalLdl::PlanTree SupernodalLdl::plan_tree() const {
  const int ns = supernodes();
  PlanTree t;
  t.w.resize(ns), t.sub.assign(ns, 0.0), t.lo.resize(ns), t.children.resize(ns);
  std::iota(t.lo.begin(), t.lo.end(), 0);
  for (int s = 0; s < ns; ++s) {
    const double nr = static_cast<double>(rstart_[s + 1] - rstart_[s]), nc = first_[s + 1] - first_[s];
    t.w[s] = front_pairs(nr, nc) + (nr - nc) * (nr - nc) * (kUpdateEntrySeconds / kSupernodalPairSeconds);
    t.sub[s] += t.w[s];
    const int p = sparent_[s];
    if (p == -1) {
      t.roots.push_back(s);
    } else {
      t.sub[p] += t.sub[s], t.lo[p] = std::min(t.lo[p], t.lo[s]);
      t.children[p].push_back(s);
    }
  }
  return t;
}

namespace {

// Subtrees by their work (sub), the larger last; ties by number.
struct ByWork {
  const std::vector<double> *sub;
  bool operator()(int x, int y) const { return (*sub)[x] < (*sub)[y] || ((*sub)[x] == (*sub)[y] && x < y); }
};

// The longest bin of a set of subtrees (total work `sum`) binned largest
// first to the least loaded of `threads` bins (into them, where given); for
// a set of many subtrees not binned into anything, the larger of its
// largest (set.front(), the set a heap) and an equal share.
double bin_up(const std::vector<double> &sub, int threads, std::vector<int> set, double sum,
              std::vector<std::vector<int>> *into) {
  if (!into && set.size() > 16 * static_cast<std::size_t>(threads))
    return std::max(sub[set.front()], sum / threads);
  const ByWork by_work{&sub};
  std::sort(set.begin(), set.end(), [&](int x, int y) { return by_work(y, x); });
  std::vector<double> load(threads, 0.0);
  for (int r : set) {
    const int b = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
    load[b] += sub[r];
    if (into) (*into)[b].push_back(r);
  }
  return *std::max_element(load.begin(), load.end());
}

}  // namespace

std::vector<int> SupernodalLdl::split_subtrees(const PlanTree &t, int threads) const {
  // Starting from the tree's roots, the largest subtree is taken apart (its
  // root to the top, its children subtrees of their own) while that lowers
  // the estimated time: the subtrees binned, the top on one thread (its
  // large updates shared: counted a thread's share).
  const double shared = static_cast<double>(threads);
  // A top front's cost: its panels' own columns and its update matrix's
  // entries on one thread, the updates by the panels shared (half again
  // for the waits at each panel's end) where large enough.
  auto top_cost = [&](int s) {
    const double nr = static_cast<double>(rstart_[s + 1] - rstart_[s]), nc = first_[s + 1] - first_[s];
    const double pairs = front_pairs(nr, nc), inner = std::min(pairs, 0.5 * nr * kPanel * nc);
    if (0.5 * nr * nr * kPanel < kSharedUpdatePairs) return t.w[s];
    return t.w[s] - pairs + inner + 1.5 * (pairs - inner) / shared;
  };
  const ByWork by_work{&t.sub};
  // The set as a heap, its largest subtree first.
  std::vector<int> set = t.roots, taken;
  std::make_heap(set.begin(), set.end(), by_work);
  double sum = 0.0, top = 0.0;
  for (int r : t.roots) sum += t.sub[r];
  double best = bin_up(t.sub, threads, set, sum, nullptr);
  std::size_t best_taken = 0;
  // At most a few thousand steps.
  for (int step = 0; step < 4096 && !set.empty(); ++step) {
    std::pop_heap(set.begin(), set.end(), by_work);
    const int r = set.back();
    set.pop_back();
    sum -= t.sub[r];
    for (int c : t.children[r]) {
      set.push_back(c), sum += t.sub[c];
      std::push_heap(set.begin(), set.end(), by_work);
    }
    taken.push_back(r);
    top += top_cost(r);
    if (top >= best) break;
    const double time = top + (set.empty() ? 0.0 : bin_up(t.sub, threads, set, sum, nullptr));
    if (time < best) best = time, best_taken = taken.size();
  }
  // The best step's set: the roots and the children of the supernodes
  // taken apart, but those.
  const int ns = supernodes();
  std::vector<char> apart(ns, 0);
  for (std::size_t k = 0; k < best_taken; ++k) apart[taken[k]] = 1;
  set.clear();
  for (int s = 0; s < ns; ++s)
    if (!apart[s] && (sparent_[s] == -1 || apart[sparent_[s]])) set.push_back(s);
  return set;
}

std::size_t SupernodalLdl::fill_bins(Plan &plan, const PlanTree &t, const std::vector<int> &set) const {
  const int ns = supernodes(), threads = plan.threads;
  std::vector<std::vector<int>> bins(threads);
  if (!set.empty()) bin_up(t.sub, threads, set, 0.0, &bins);
  plan.is_root.assign(ns, 0);
  plan.root_at.assign(ns, 0);
  plan.bins.resize(threads);
  std::vector<char> below(ns, 0);
  std::size_t roots_size = 0;
  for (int b = 0; b < threads; ++b) {
    std::sort(bins[b].begin(), bins[b].end());
    for (int r : bins[b]) {
      plan.bins[b].push_back({t.lo[r], r});
      plan.is_root[r] = 1;
      std::fill(below.begin() + t.lo[r], below.begin() + r + 1, 1);
      const std::size_t nb = (rstart_[r + 1] - rstart_[r]) - static_cast<std::size_t>(first_[r + 1] - first_[r]);
      if (sparent_[r] != -1) plan.root_at[r] = roots_size, roots_size += strip_size(nb);
    }
  }
  for (int s = 0; s < ns; ++s)
    if (!below[s]) plan.top.push_back(s);
  return roots_size;
}

bool SupernodalLdl::make_plan(int threads) {
  auto plan = std::make_unique<Plan>();
  plan->threads = threads;
  const PlanTree tree = plan_tree();
  const std::size_t roots_size = fill_bins(*plan, tree, split_subtrees(tree, threads));
  // The workspaces, all in stack_ (threaded_layout); a plan they would
  // not fit in is not made.
  if (!threaded_layout(*plan, tree.children, roots_size)) {
    // The subtrees' stacks at their deepest together with the roots' update
    // matrices would pass that: the whole tree on the calling thread, in
    // the single thread's order and stack, the large fronts' updates shared.
    for (auto &bin : plan->bins) bin.clear();
    std::fill(plan->is_root.begin(), plan->is_root.end(), 0);
    plan->top.resize(supernodes());
    std::iota(plan->top.begin(), plan->top.end(), 0);
    if (!threaded_layout(*plan, tree.children, 0)) return false;
  }
  plan_ = std::move(plan);
  return true;
}

bool SupernodalLdl::threaded_layout(Plan &plan, const std::vector<std::vector<int>> &children,
                                    std::size_t roots_size) {
  const int threads = plan.threads;
  // A stack's deepest point as factor_front makes it: a front's update
  // matrix above what waits there (a subtree root's not: it is made among
  // the roots), then moved down onto its children's, which a subtree root
  // does not hold either.
  std::vector<std::size_t> at(supernodes(), 0);
  auto stack_peak = [&](auto &&each) {
    std::size_t top_at = 0, peak = 0;
    each([&](int s) {
      const std::size_t nr = rstart_[s + 1] - rstart_[s], nb = nr - static_cast<std::size_t>(first_[s + 1] - first_[s]);
      const bool root = plan.is_root[s];
      if (!root) peak = std::max(peak, top_at + strip_size(nb));
      for (int c : children[s])
        if (!plan.is_root[c]) top_at = std::min(top_at, at[c]);
      at[s] = top_at;
      if (!root && sparent_[s] != -1 && nb > 0) top_at += strip_size(nb);
    });
    return peak;
  };
  // The subtrees' phase: the bins' stacks, and the panels of the threads
  // but the calling one (whose panel_ is kept for the top), one after the
  // other above the roots.
  plan.stack_at.assign(threads, 0), plan.panel_at.assign(threads, 0);
  std::size_t used = roots_size;
  for (int b = 0; b < threads; ++b) {
    std::size_t panel = 0;
    const std::size_t peak = stack_peak([&](auto &&f) {
      for (auto [first, root] : plan.bins[b])
        for (int s = first; s <= root; ++s) {
          const std::size_t nr = rstart_[s + 1] - rstart_[s];
          panel = std::max(panel, nr * std::min<std::size_t>(kStrip, first_[s + 1] - first_[s]));
          f(s);
        }
    });
    plan.stack_at[b] = used, used += peak;
    if (b > 0) plan.panel_at[b] = used, used += panel;
  }
  // The top's phase: its stack above the roots, where the bins' were.
  const std::size_t top_peak = stack_peak([&](auto &&f) {
    for (int s : plan.top) f(s);
  });
  plan.top_at = roots_size;
  const std::size_t need = std::max(used, roots_size + top_peak);
  // More than the single thread's stack by at most the slack (by default
  // an eighth of the factor): the threads' workspaces in place of that
  // stack, not beside it.
  const std::size_t slack =
      plan_slack_ != kDefaultSlack ? plan_slack_ : std::max(static_cast<std::size_t>(entries_ / 8), kPlanWorkspaceFree);
  if (need > stack_size_ + slack) return false;
  if (need > stack_had_) {
    stack_.reset(new double[need]);
    stack_had_ = need;
  }
  return true;
}

bool SupernodalLdl::factor_fronts(const double *kx, int npos, double dyn_reg, bool checked, double tiny) {
  const int ns = supernodes();
  // Several threads where the factorisation is large enough to pay (where
  // they cannot be had, the calling thread alone).
  Plan *plan = nullptr;
  if (threads_ > 1 && pairs_ >= kThreadedPairs) {
    try {
      // The most threads up to the count asked whose plan's workspaces
      // fit (make_plan), halving the count from there.
      if (!plan_ || plan_->threads != threads_) {
        plan_.reset();
        while (threads_ > 1 && !make_plan(threads_)) threads_ /= 2;
      }
      if (plan_ && !pool_) pool_ = std::make_unique<Pool>(threads_);
      plan = plan_.get();
    } catch (abi::__forced_unwind &) {
      throw;
    } catch (...) {
      plan_.reset(), pool_.reset();
      threads_ = 1;
    }
  }
  Pass pass;
  pass.kx = kx;
  pass.rule.checked = checked, pass.rule.tiny = tiny, pass.rule.npos = npos, pass.rule.dyn_reg = dyn_reg;
  pass.rule.positive = positive_.empty() ? nullptr : positive_.data();
  pass.upd.assign(ns, 0);
  pass.upd_ptr.assign(ns, nullptr);
  pass.chead.assign(ns, -1), pass.cnext.assign(ns, -1);
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) pass.cnext[s] = pass.chead[sparent_[s]], pass.chead[sparent_[s]] = s;
  pass.plan = plan;
  const int participants = plan ? threads_ : 1;
  pass.since.assign(participants, 0.0), pass.done.assign(participants, 0.0);
  stopped_ = false;
  pairs_done_ = 0.0;
  Work own;
  own.stack = stack_.get(), own.panel = panel_.data();
  auto on_one_thread = [&] {
    for (int s = 0; s < ns; ++s)
      if (!factor_front(s, own, pass, 0)) break;
  };
  if (!plan) {
    on_one_thread();
  } else {
    try {
      // The subtrees, a bin to a thread; then the top on the calling thread.
      std::vector<Work> work(threads_);
      for (int b = 0; b < threads_; ++b)
        work[b].stack = stack_.get() + plan->stack_at[b],
        work[b].panel = b == 0 ? panel_.data() : stack_.get() + plan->panel_at[b];
      pool_->run(threads_, [&](int b, int p) {
        Work &wk = work[b];
        wk.top = 0;
        for (auto [first, root] : plan->bins[b])
          for (int s = first; s <= root; ++s)
            if (!factor_front(s, wk, pass, p)) return;
      });
      own.stack = stack_.get() + plan->top_at, own.top = 0;
      pass.pool = pool_.get();
      for (int s : plan->top)
        if (!factor_front(s, own, pass, 0)) break;
    } catch (abi::__forced_unwind &) {
      throw;
    } catch (...) {
      // Only a run's set-up can throw (its task list's storage), when no
      // task is under way: the factorisation again on this thread alone
      // (each front starts from K's entries).
      threads_ = 1;
      pass.plan = nullptr, pass.pool = nullptr;
      pass.ended.store(0);
      own.stack = stack_.get(), own.top = 0;
      on_one_thread();
    }
  }
  for (double d : pass.done) pairs_done_ += d;
  const int ended = pass.ended.load();
  if (ended != 0) {
    stopped_ = ended == 1;
    return false;
  }
  pairs_done_ = pairs_;
  return true;
}

void SupernodalLdl::assemble_front(int s, Work &w, Pass &pass, double *U) {
  const int nc = first_[s + 1] - first_[s];
  const int nr = static_cast<int>(rstart_[s + 1] - rstart_[s]);
  const std::size_t ld = static_cast<std::size_t>(nr), ldu = static_cast<std::size_t>(nr - nc);
  double *L = lx_.data() + lofs_[s];
  auto column = [&](int j) { return strip_rows(L, ld, static_cast<std::size_t>(j)); };
  const Plan *plan = pass.plan;
  // The front's own columns: K's entries, then the children's below.
  std::fill(L, lx_.data() + lofs_[s + 1], 0.0);
  for (std::size_t q = kstart_[s]; q < kstart_[s + 1]; ++q) lx_[kdest_[q]] += pass.kx[kentry_[q]];
  for (std::size_t k = 0; k < ldu; ++k) {
    double *col = strip_column(U, ldu, k);
    std::fill(col, col + (ldu - k), 0.0);
  }
  // The children's update matrices, added into this front (extend-add).
  for (int c = pass.chead[s]; c != -1; c = pass.cnext[c]) {
    const int ncc = first_[c + 1] - first_[c];
    const int nbc = static_cast<int>(rstart_[c + 1] - rstart_[c]) - ncc;
    if (nbc == 0) continue;
    const int *rel = rel_.data() + rstart_[c] + ncc;
    const double *uc = pass.upd_ptr[c];
    if (!plan || !plan->is_root[c]) w.top = std::min(w.top, pass.upd[c]);
    for (int k = 0; k < nbc; ++k) {
      const int rk = rel[k];
      const double *col = strip_column(uc, static_cast<std::size_t>(nbc), static_cast<std::size_t>(k)) - k;
      double *dst = rk < nc ? column(rk) : strip_column(U, ldu, static_cast<std::size_t>(rk - nc)) - rk;
      // The rows ascend: where the column's last lands as far below its
      // first as in the child, they land together (a plain sum the
      // compiler vectorises).
      if (rel[nbc - 1] - rk == nbc - 1 - k) {
        double *d = dst + rk;
        const double *x = col + k;
        for (int i = 0; i < nbc - k; ++i) d[i] += x[i];
      } else {
        for (int i = k; i < nbc; ++i) dst[rel[i]] += col[i];
      }
    }
  }
}

bool SupernodalLdl::factor_panel(int f, int j0, int j1, int s0, double *L, std::size_t ld, double *wp,
                                 double *inverse, Pass &pass) {
  auto column = [&](int j) { return strip_rows(L, ld, static_cast<std::size_t>(j)); };
  for (int j = j0; j < j1; ++j) {
    double *cj = column(j);
    double d = cj[j];
    if (pass.rule.checked) {
      if (!(std::fabs(d) > pass.rule.tiny) || !std::isfinite(d)) {
        pass.ended.store(2);
        return false;
      }
    } else {
      d = signed_pivot(pass.rule, perm_[f + j], d);
    }
    d_[f + j] = d;
    cj[j] = 1.0;
    const double inv = 1.0 / d;
    double *wj = wp + static_cast<std::size_t>(j - j0) * ld;
    inverse[j - s0] = inv;
    for (int i = j + 1; i < j1; ++i) wj[i] = cj[i], cj[i] *= inv;
    for (int k = j + 1; k < j1; ++k) {
      const double g = wj[k];
      if (g == 0.0) continue;
      double *ck = column(k);
      for (int i = k; i < j1; ++i) ck[i] -= cj[i] * g;
    }
  }
  return true;
}

bool SupernodalLdl::factor_front(int s, Work &w, Pass &pass, int participant) {
  if (pass.ended.load(std::memory_order_relaxed) != 0) return false;
  const int f = first_[s];
  const int nc = first_[s + 1] - f;
  const int nr = static_cast<int>(rstart_[s + 1] - rstart_[s]);
  const int nb = nr - nc;
  const std::size_t ld = static_cast<std::size_t>(nr), ldu = static_cast<std::size_t>(nb);
  // The front's columns in strips (strip_rows: column j's rows by their
  // numbers, from the first of j's strip down).
  double *L = lx_.data() + lofs_[s];
  auto column = [&](int j) { return strip_rows(L, ld, static_cast<std::size_t>(j)); };
  double *panel = w.panel;
  const Plan *plan = pass.plan;
  // The update matrix's lower triangle in strips (strip_column; the
  // kernels write over the diagonal's tiles, which nothing reads): a
  // subtree root's of the plan in its place among the roots, another's on
  // the stack above its children's (moved down onto them at the end).
  const bool plan_root = plan && plan->is_root[s];
  double *U = plan_root ? stack_.get() + plan->root_at[s] : w.stack + w.top;
  assemble_front(s, w, pass, U);
  // The front's columns a strip at a time: the strip's panels of kPanel
  // factored column by column, each applied at once to the strip's columns
  // right of it; then the strip's columns, all its panels together, to the
  // front's columns right of the strip and to the update matrix. The
  // kernels keep each block of C in the cache over the whole strip's depth
  // (each panel's sum subtracted in turn, the same sums in the same order
  // as a call a panel), so a large front's trailing columns pass through
  // memory once a strip rather than once a panel (the tridiagonal QP of
  // 16,000 columns: its root front is 6000 columns square).
  double inverse[kStrip];
  for (int s0 = 0; s0 < nc; s0 += kStrip) {
    const int s1 = std::min(nc, s0 + kStrip);
    // The strip's columns (one leading dimension, lp) and their copies
    // before scaling, panel's column j - s0.
    double *ls0 = column(s0);
    const std::size_t lp = strip_ld(ld, static_cast<std::size_t>(s0));
    for (int j0 = s0; j0 < s1; j0 += kPanel) {
      const int j1 = std::min(s1, j0 + kPanel);
      double *wp = panel + static_cast<std::size_t>(j0 - s0) * ld;
      if (!factor_panel(f, j0, j1, s0, L, ld, wp, inverse, pass)) return false;
      const int wd = j1 - j0;
      double *lj0 = column(j0);
      // The panel's rows below its diagonal block (panel_rows).
      if (j1 < nr) chosen_kernels().panel(lj0, lp, wp, ld, wp + j0, j1, nr, wd, inverse + (j0 - s0));
      if (j1 < s1 && !chunked_update(L, ld, j1, s1 - j1, lj0 + j1, lp, wp + j1, ld, wd, pass, participant))
        return false;
    }
    const int sd = s1 - s0;
    if (s1 < nc && !chunked_update(L, ld, s1, nc - s1, ls0 + s1, lp, panel + s1, ld, sd, pass, participant))
      return false;
    if (nb > 0 && nb < kSmallUpdate) {
      // A small update matrix by plain loops: the kernels' tiles and calls
      // cost more than its few sums (most fronts of a KKT system pass on a
      // handful of rows).
      const double *a = ls0 + nc, *b = panel + nc;
      for (int k = 0; k < nb; ++k) {
        double *ck = strip_column(U, ldu, static_cast<std::size_t>(k)) - k;
        for (int j = 0; j < sd; ++j) {
          const double *aj = a + static_cast<std::size_t>(j) * lp;
          const double bk = b[k + static_cast<std::size_t>(j) * ld];
          for (int i = k; i < nb; ++i) ck[i] -= aj[i] * bk;
        }
      }
      if (!charge(pass, participant, 0.5 * sd * nb * (nb + 1.0))) return false;
    } else if (nb > 0 && !chunked_update(U, ldu, 0, nb, ls0 + nc, lp, panel + nc, ld, sd, pass, participant)) {
      return false;
    }
  }
  if (sparent_[s] != -1 && nb > 0) {
    double *dst = U;
    if (!plan_root) {
      // Down onto the children's, which are read.
      pass.upd[s] = w.top;
      dst = w.stack + w.top;
      if (dst != U) std::memmove(dst, U, sizeof(double) * strip_size(ldu));
      w.top += strip_size(ldu);
    }
    pass.upd_ptr[s] = dst;
  } else {
    pass.upd[s] = w.top;
  }
  return true;
}

bool SupernodalLdl::charge(Pass &pass, int participant, double work) {
  pass.done[participant] += work;
  double &since = pass.since[participant];
  since += work;
  if (stop_ && since >= kStopPairs) {
    since = 0.0;
    std::lock_guard<std::mutex> g(pass.stop_mutex);
    if (pass.ended.load() == 0 && stop_(stop_arg_)) pass.ended.store(1);
  }
  return pass.ended.load(std::memory_order_relaxed) == 0;
}

bool SupernodalLdl::chunked_update(double *c, std::size_t order, int offset, int ncols, const double *a,
                                   std::size_t lda, const double *b, std::size_t ldb, int kdepth, Pass &pass,
                                   int participant) {
  // Columns of C a call: a panel's update of a front of 20,000 rows is
  // 1e10 pairs, two seconds between checks if made in one call. The same
  // sums in the same order either way. Each chunk the columns of one
  // strip (strip_column), from its first column of C.
  const int mrows = static_cast<int>(order) - offset;
  auto chunk_end = [&](int k0) { return std::min(ncols, ((offset + k0) / kStrip + 1) * kStrip - offset); };
  auto chunk = [&](int k0, std::size_t &ld) {
    const std::size_t k = static_cast<std::size_t>(offset + k0);
    ld = strip_ld(order, k);
    return strip_column(c, order, k);
  };
  const double total = static_cast<double>(kdepth) * ncols * (mrows - 0.5 * ncols);
  if (pass.pool && total >= kSharedUpdatePairs) {
    // Shared: each chunk's columns in parts of about kTaskPairs a row block
    // (a strip's update is 240 deep: a row block of a whole chunk was 7e6
    // pairs), their rows in groups of the kernels' row blocks, a task a
    // group, each computed as the chunk's whole call computes it.
    auto &tasks = pass.tasks;
    tasks.clear();
    const int width = std::clamp(static_cast<int>(kTaskPairs / (static_cast<double>(kdepth) * kUpdateRowBlock)),
                                 kMostTileCols, kStrip);
    for (int k0 = 0; k0 < ncols; k0 = chunk_end(k0))
      for (int c0 = k0; c0 < chunk_end(k0); c0 += width) {
        const int kc = std::min(width, chunk_end(k0) - c0);
        const int blocks = (mrows - c0 + kUpdateRowBlock - 1) / kUpdateRowBlock;
        const int group =
            std::max(1, static_cast<int>(kTaskPairs / (static_cast<double>(kdepth) * kc * kUpdateRowBlock)));
        for (int r0 = 0; r0 < blocks; r0 += group) tasks.push_back({c0, kc, r0, std::min(blocks, r0 + group)});
      }
    pass.pool->run(static_cast<int>(tasks.size()), [&](int t, int p) {
      if (pass.ended.load(std::memory_order_relaxed) != 0) return;
      const Pass::Task task = tasks[t];
      const int k0 = task.k0, kc = task.kc;
      std::size_t ld;
      double *ck = chunk(k0, ld);
      lower_update(ck, ld, mrows - k0, kc, a + k0, lda, b + k0, ldb, kdepth, task.r0, task.r1);
      const int rows = std::min(mrows - k0, task.r1 * kUpdateRowBlock) - task.r0 * kUpdateRowBlock;
      charge(pass, p, static_cast<double>(kdepth) * kc * rows);
    });
    return pass.ended.load() == 0;
  }
  // On one thread, a chunk's rows in groups of about kStopPairs / 4 pairs
  // (a strip's update is 240 deep: a chunk of 20,000 rows is 1.2e9 pairs),
  // each computed as the chunk's whole call computes it.
  for (int k0 = 0; k0 < ncols; k0 = chunk_end(k0)) {
    const int kc = chunk_end(k0) - k0;
    std::size_t ld;
    double *ck = chunk(k0, ld);
    const int blocks = (mrows - k0 + kUpdateRowBlock - 1) / kUpdateRowBlock;
    const int group =
        std::max(1, static_cast<int>(0.25 * kStopPairs / (static_cast<double>(kdepth) * kc * kUpdateRowBlock)));
    for (int r0 = 0; r0 < blocks; r0 += group) {
      const int r1 = std::min(blocks, r0 + group);
      lower_update(ck, ld, mrows - k0, kc, a + k0, lda, b + k0, ldb, kdepth, r0, r1);
      // The group's rows, those of the chunk's diagonal block at half.
      const double rows = std::min(mrows - k0, r1 * kUpdateRowBlock) - r0 * kUpdateRowBlock;
      const double above = std::max(0.0, std::min<double>(kc, r1 * kUpdateRowBlock) - r0 * kUpdateRowBlock);
      if (!charge(pass, participant, static_cast<double>(kdepth) * (kc * rows - 0.5 * above * above)))
        return false;
    }
  }
  return true;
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
