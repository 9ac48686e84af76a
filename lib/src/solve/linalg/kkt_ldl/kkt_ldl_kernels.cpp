// The dense kernels of the supernodal LDL' factorisation (kkt_ldl.h): the
// update of a front's columns and update matrix by a panel (lower_update)
// and a panel's rows below its diagonal block, in portable vectors and
// hand-written for AVX2 with FMA and for AVX-512, chosen once per
// processor; and the dot product of the solve.
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "solve/linalg/kkt_ldl/kkt_ldl_detail.h"

namespace qlx {
using namespace kkt_ldl_detail;
namespace {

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

}  // namespace

namespace kkt_ldl_detail {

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

}  // namespace kkt_ldl_detail

namespace {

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

}  // namespace

namespace kkt_ldl_detail {

// The kernels force_update_kernel named, where it did (null: none).
std::atomic<const Kernels *> g_forced{nullptr};

// The kernels chosen for this processor, once: every update and panel of
// every factorisation in the process goes through them (or through those
// force_update_kernel named).
const Kernels &chosen_kernels() {
  static const Kernels chosen = [] {
    for (UpdateKernel k : {UpdateKernel::kAvx512, UpdateKernel::kFma})
      if (update_kernel_runs(k)) return kernels_of(k);
    return kernels_of(UpdateKernel::kPortable);
  }();
  const Kernels *forced = g_forced.load(std::memory_order_acquire);
  return forced ? *forced : chosen;
}

}  // namespace kkt_ldl_detail

bool force_update_kernel(const UpdateKernel *kernel) {
  static const Kernels each[] = {kernels_of(UpdateKernel::kPortable), kernels_of(UpdateKernel::kFma),
                                 kernels_of(UpdateKernel::kAvx512)};
  if (!kernel) {
    g_forced.store(nullptr, std::memory_order_release);
    return true;
  }
  if (!update_kernel_runs(*kernel)) return false;
  g_forced.store(&each[static_cast<int>(*kernel)], std::memory_order_release);
  return true;
}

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

}  // namespace qlx
