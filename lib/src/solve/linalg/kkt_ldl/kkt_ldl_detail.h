// What the supernodal LDL' factorisation's files (kkt_ldl_*.cpp) share:
// the layout of the fronts' blocks and update matrices in strips, the
// kernels' table, and SupernodalLdl's nested types of one factorisation
// (a thread's workspaces, the threaded plan, the pass's shared state).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/linalg/up_looking.h"

namespace qlx {
namespace kkt_ldl_detail {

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

// The widest register tile of the update kernels, in columns.
constexpr int kMostTileCols = 12;

// A panel's update of the top's fronts is shared among the threads from
// this many pairs (a fraction of a millisecond on one thread, against a
// few microseconds to wake the others); each shared task is about
// kTaskPairs.
constexpr double kSharedUpdatePairs = 1e6, kTaskPairs = 3e6;

#define QLX_PANEL_ARGS                                                                                            \
  double *l, std::size_t ld, double *w, std::size_t ldw, const double *gd, int r0, int r1, int wd, const double *inv
#define QLX_PANEL_PASS l, ld, w, ldw, gd, r0, r1, wd, inv

#define QLX_UPDATE_ARGS                                                                                           \
  double *c, std::size_t ldc, int mrows, int ncols, const double *a, std::size_t lda, const double *b,           \
      std::size_t ldb, int kdepth, int rblock_begin, int rblock_end
#define QLX_UPDATE_PASS c, ldc, mrows, ncols, a, lda, b, ldb, kdepth, rblock_begin, rblock_end

using UpdateFn = void (*)(QLX_UPDATE_ARGS);
using PanelFn = void (*)(QLX_PANEL_ARGS);
struct Kernels {
  UpdateFn update;
  PanelFn panel;
};

// The kernels chosen for this processor (kkt_ldl_kernels.cpp).
const Kernels &chosen_kernels();

// sum_i a[i] b[i] (kkt_ldl_kernels.cpp).
double dot(const double *a, const double *b, int n);

}  // namespace kkt_ldl_detail

// A thread's workspaces: the stack of update matrices (or the parts of
// them that pass_up left) waiting for their parents, the front's update
// matrix and the panel's copy.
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
// top's stack at top_at after them. A front passes its update up at once
// (pass_up) where it is not a subtree root and no sibling is: the sums
// into each entry of a front then come in the same order on any plan (K's
// entries, then the children in order), so the factor is the same bit for
// bit on any thread count.
struct SupernodalLdl::Plan {
  int threads = 0;
  std::vector<std::vector<std::pair<int, int>>> bins;
  std::vector<char> is_root;
  std::vector<std::size_t> root_at;
  std::vector<int> top;
  std::vector<char> passes_up;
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
  std::vector<char> opened;         // the front's columns set up (open_front)
  std::vector<int> passed;          // columns of the update matrix passed up (pass_up), 0 if none
  struct Task {
    int k0, kc, r0, r1;  // a part of a chunk: its first column, its columns, its row blocks r0 .. r1 - 1
  };
  std::vector<Task> tasks;
};

}  // namespace qlx
