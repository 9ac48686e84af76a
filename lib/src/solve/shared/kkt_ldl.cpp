// The supernodal LDL' factorisation of kkt_ldl.h.
#include "solve/shared/kkt_ldl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace qlx {
namespace {

// Columns factored together before the rest of a front is updated by them
// (the kernels' depth).
constexpr int kPanel = 48;

// The kernel's tile: 8 rows by 4 columns, 32 sums kept in registers over
// the depth. Blocks of the depth and of the rows keep A's block in the
// second-level cache while each 4 columns of C are swept.
constexpr int kTileRows = 8, kTileCols = 4, kDepthBlock = 256, kRowBlock = 128;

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

inline void sub_quad(double *p, const Quad *v) {
  Quad c;
  load_quad(&c, p);
  c -= *v;
  std::memcpy(p, &c, sizeof c);
}

QLX_KERNEL_CLONES
void tile_full(double *c, std::size_t ldc, const double *a, std::size_t lda, const double *b, std::size_t ldb,
               int kdepth) {
  Quad s00 = {}, s01 = {}, s10 = {}, s11 = {}, s20 = {}, s21 = {}, s30 = {}, s31 = {};
  for (int j = 0; j < kdepth; ++j) {
    const double *aj = a + static_cast<std::size_t>(j) * lda;
    const double *bj = b + static_cast<std::size_t>(j) * ldb;
    Quad a0, a1;
    load_quad(&a0, aj), load_quad(&a1, aj + 4);
    const double b0 = bj[0], b1 = bj[1], b2 = bj[2], b3 = bj[3];
    s00 += a0 * b0, s01 += a1 * b0;
    s10 += a0 * b1, s11 += a1 * b1;
    s20 += a0 * b2, s21 += a1 * b2;
    s30 += a0 * b3, s31 += a1 * b3;
  }
  sub_quad(c, &s00), sub_quad(c + 4, &s01);
  sub_quad(c + ldc, &s10), sub_quad(c + ldc + 4, &s11);
  sub_quad(c + 2 * ldc, &s20), sub_quad(c + 2 * ldc + 4, &s21);
  sub_quad(c + 3 * ldc, &s30), sub_quad(c + 3 * ldc + 4, &s31);
}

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

// A tile at C's edges: mr <= 8 rows, nc <= 4 columns.
void tile_edge(double *c, std::size_t ldc, int mr, int nc, const double *a, std::size_t lda, const double *b,
               std::size_t ldb, int kdepth) {
  double acc[kTileCols][kTileRows] = {};
  for (int j = 0; j < kdepth; ++j) {
    const double *aj = a + static_cast<std::size_t>(j) * lda;
    const double *bj = b + static_cast<std::size_t>(j) * ldb;
    for (int q = 0; q < nc; ++q)
      for (int r = 0; r < mr; ++r) acc[q][r] += aj[r] * bj[q];
  }
  for (int q = 0; q < nc; ++q)
    for (int r = 0; r < mr; ++r) c[r + q * ldc] -= acc[q][r];
}

}  // namespace

void lower_update(double *c, std::size_t ldc, int mrows, int ncols, const double *a, std::size_t lda,
                  const double *b, std::size_t ldb, int kdepth) {
  for (int j0 = 0; j0 < kdepth; j0 += kDepthBlock) {
    int kd = std::min(kDepthBlock, kdepth - j0);
    const double *aj = a + static_cast<std::size_t>(j0) * lda;
    const double *bj = b + static_cast<std::size_t>(j0) * ldb;
    for (int i0 = 0; i0 < mrows; i0 += kRowBlock) {
      int i1 = std::min(mrows, i0 + kRowBlock);
      // Columns k < i1 have rows in this block (k <= i).
      int kend = std::min(ncols, i1);
      for (int k = 0; k < kend; k += kTileCols) {
        int nc = std::min(kTileCols, kend - k);
        // Rows from max(i0, k), in whole tiles where they fit.
        int i = std::max(i0, k);
        for (; i + kTileRows <= i1; i += kTileRows) {
          double *ct = c + i + static_cast<std::size_t>(k) * ldc;
          if (nc == kTileCols) tile_full(ct, ldc, aj + i, lda, bj + k, ldb, kd);
          else tile_edge(ct, ldc, kTileRows, nc, aj + i, lda, bj + k, ldb, kd);
        }
        if (i < i1) tile_edge(c + i + static_cast<std::size_t>(k) * ldc, ldc, i1 - i, nc, aj + i, lda, bj + k, ldb, kd);
      }
    }
  }
}

bool SupernodalLdl::analyse(int n, const int *cp, const int *ri, const std::vector<int> &perm) {
  n_ = n;
  const int nnz = cp[n];
  std::vector<int> pinv(n), parent(n), anc(n);
  // The permuted upper triangle by columns (entry of K it came from kept),
  // and its elimination tree.
  std::vector<int> up_p(n + 1), up_i(nnz), up_t(nnz);
  auto build = [&](const std::vector<int> &order) {
    for (int k = 0; k < n; ++k) pinv[order[k]] = k;
    std::fill(up_p.begin(), up_p.end(), 0);
    for (int j = 0; j < n; ++j)
      for (int t = cp[j]; t < cp[j + 1]; ++t) ++up_p[std::max(pinv[ri[t]], pinv[j]) + 1];
    for (int k = 0; k < n; ++k) up_p[k + 1] += up_p[k];
    std::vector<int> at(up_p.begin(), up_p.end() - 1);
    for (int j = 0; j < n; ++j)
      for (int t = cp[j]; t < cp[j + 1]; ++t) {
        int a = pinv[ri[t]], b = pinv[j];
        int q = at[std::max(a, b)]++;
        up_i[q] = std::min(a, b), up_t[q] = t;
      }
    for (int k = 0; k < n; ++k) {
      parent[k] = -1, anc[k] = -1;
      for (int q = up_p[k]; q < up_p[k + 1]; ++q)
        for (int i = up_i[q]; i != -1 && i < k;) {
          int next = anc[i];
          anc[i] = k;
          if (next == -1) parent[i] = k;
          i = next;
        }
    }
  };
  build(perm);
  // Postorder of the tree (children in increasing order): the same fill,
  // and each subtree's columns together, which the supernodes need.
  {
    std::vector<int> head(n, -1), next(n, -1), post;
    post.reserve(n);
    for (int k = n - 1; k >= 0; --k)
      if (parent[k] != -1) next[k] = head[parent[k]], head[parent[k]] = k;
    std::vector<int> stack;
    for (int r = 0; r < n; ++r) {
      if (parent[r] != -1) continue;
      stack.push_back(r);
      while (!stack.empty()) {
        int v = stack.back();
        if (head[v] != -1) {
          int c = head[v];
          head[v] = next[c];
          stack.push_back(c);
        } else {
          stack.pop_back();
          post.push_back(v);
        }
      }
    }
    perm_.resize(n);
    for (int k = 0; k < n; ++k) perm_[k] = perm[post[k]];
  }
  build(perm_);
  // Column counts (diagonal included) by row subtrees: row k of L holds
  // the columns on the paths from its entries up to k.
  std::vector<int> cc(n, 1), mark(n, -1), nchild(n, 0);
  for (int k = 0; k < n; ++k) {
    if (parent[k] != -1) ++nchild[parent[k]];
    mark[k] = k;
    for (int q = up_p[k]; q < up_p[k + 1]; ++q)
      for (int i = up_i[q]; mark[i] != k; i = parent[i]) mark[i] = k, ++cc[i];
  }
  column_pairs_ = 0.0;
  for (int j = 0; j < n; ++j) column_pairs_ += 0.5 * (cc[j] - 1.0) * cc[j];
  // Fundamental supernodes.
  std::vector<int> start, snode(n);
  for (int j = 0; j < n; ++j) {
    if (j == 0 || !(parent[j - 1] == j && cc[j - 1] == cc[j] + 1 && nchild[j] == 1)) start.push_back(j);
    snode[j] = static_cast<int>(start.size()) - 1;
  }
  int ns = static_cast<int>(start.size());
  start.push_back(n);
  // Relaxed amalgamation: a supernode whose columns end where its parent's
  // begin (its last child) is merged into it where the merged block is
  // small or the zeros it adds are a small part of it.
  std::vector<int> ncol(ns), nbel(ns), sp(ns), lo(ns);
  std::vector<double> zeros(ns, 0.0);
  std::vector<char> alive(ns, 1);
  for (int s = 0; s < ns; ++s) {
    int last = start[s + 1] - 1;
    ncol[s] = start[s + 1] - start[s];
    nbel[s] = cc[last] - 1;
    sp[s] = parent[last] == -1 ? -1 : snode[parent[last]];
    lo[s] = start[s];
  }
  for (int s = 0; s < ns; ++s) {
    int p = sp[s];
    if (p == -1 || start[s + 1] != lo[p]) continue;
    double nn = ncol[s] + ncol[p];
    double z = zeros[s] + zeros[p] + static_cast<double>(ncol[s]) * (ncol[p] + nbel[p] - nbel[s]);
    double total = nn * (nn + 1) / 2 + nn * nbel[p];
    double frac = total > 0 ? z / total : 0.0;
    bool merge = nn <= 4 || (nn <= 16 && frac < 0.8) || (nn <= 48 && frac < 0.1) || frac < 0.05;
    if (!merge) continue;
    ncol[p] += ncol[s], zeros[p] = z, lo[p] = lo[s], alive[s] = 0;
  }
  first_.clear();
  for (int s = 0; s < ns; ++s)
    if (alive[s]) first_.push_back(lo[s]);
  ns = static_cast<int>(first_.size());
  first_.push_back(n);
  for (int s = 0; s < ns; ++s)
    for (int j = first_[s]; j < first_[s + 1]; ++j) snode[j] = s;
  sparent_.assign(ns, -1);
  for (int s = 0; s < ns; ++s) {
    int par = parent[first_[s + 1] - 1];
    sparent_[s] = par == -1 ? -1 : snode[par];
  }
  // The lower triangle by columns (row, entry of K).
  std::vector<int> low_p(n + 1, 0), low_i(nnz), low_t(nnz);
  for (int k = 0; k < n; ++k)
    for (int q = up_p[k]; q < up_p[k + 1]; ++q) ++low_p[up_i[q] + 1];
  for (int j = 0; j < n; ++j) low_p[j + 1] += low_p[j];
  {
    std::vector<int> at(low_p.begin(), low_p.end() - 1);
    for (int k = 0; k < n; ++k)
      for (int q = up_p[k]; q < up_p[k + 1]; ++q) {
        int w = at[up_i[q]]++;
        low_i[w] = k, low_t[w] = up_t[q];
      }
  }
  // Children lists, and each supernode's rows: its columns, then the rows
  // below (its columns' entries and its children's rows below, past its
  // last column).
  std::vector<int> chead(ns, -1), cnext(ns, -1);
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) cnext[s] = chead[sparent_[s]], chead[sparent_[s]] = s;
  rstart_.assign(ns + 1, 0);
  rows_.clear();
  std::fill(mark.begin(), mark.end(), -1);
  std::vector<int> below;
  for (int s = 0; s < ns; ++s) {
    int f = first_[s], e = first_[s + 1];
    below.clear();
    for (int j = f; j < e; ++j)
      for (int q = low_p[j]; q < low_p[j + 1]; ++q) {
        int r = low_i[q];
        if (r >= e && mark[r] != s) mark[r] = s, below.push_back(r);
      }
    for (int c = chead[s]; c != -1; c = cnext[c]) {
      int nc = first_[c + 1] - first_[c];
      for (std::size_t q = rstart_[c] + nc; q < rstart_[c + 1]; ++q) {
        int r = rows_[q];
        if (r >= e && mark[r] != s) mark[r] = s, below.push_back(r);
      }
    }
    std::sort(below.begin(), below.end());
    for (int j = f; j < e; ++j) rows_.push_back(j);
    rows_.insert(rows_.end(), below.begin(), below.end());
    rstart_[s + 1] = rows_.size();
  }
  // Blocks, the factorisation's pairs and its workspaces; the places of
  // each supernode's rows below among its parent's rows; where each entry
  // of K lands.
  lofs_.assign(ns + 1, 0);
  pairs_ = 0.0, update_entries_ = 0.0;
  front_size_ = panel_size_ = stack_size_ = 0;
  std::size_t top = 0;
  std::vector<std::size_t> upd(ns, 0);
  std::vector<int> pos(n, 0);
  rel_.assign(rows_.size(), 0);
  dest_.assign(nnz, 0);
  constexpr double kMaxEntries = static_cast<double>(std::numeric_limits<std::ptrdiff_t>::max() / 16);
  double total = 0.0;
  for (int s = 0; s < ns; ++s) {
    std::size_t nr = rstart_[s + 1] - rstart_[s];
    std::size_t nc = static_cast<std::size_t>(first_[s + 1] - first_[s]), nb = nr - nc;
    total += static_cast<double>(nr) * static_cast<double>(nc);
    if (total > kMaxEntries) return false;
    lofs_[s + 1] = lofs_[s] + nr * nc;
    for (std::size_t j = 0; j < nc; ++j) {
      double r = static_cast<double>(nr - j - 1);
      pairs_ += r * (r + 1) / 2;
    }
    front_size_ = std::max(front_size_, nb * nb);
    if (sparent_[s] != -1) update_entries_ += static_cast<double>(nb) * static_cast<double>(nb);
    panel_size_ = std::max(panel_size_, nr * static_cast<std::size_t>(std::min<std::size_t>(kPanel, nc)));
    for (std::size_t q = 0; q < nr; ++q) pos[rows_[rstart_[s] + q]] = static_cast<int>(q);
    for (int c = chead[s]; c != -1; c = cnext[c]) {
      top = std::min(top, upd[c]);
      int ncc = first_[c + 1] - first_[c];
      for (std::size_t q = rstart_[c] + ncc; q < rstart_[c + 1]; ++q) rel_[q] = pos[rows_[q]];
    }
    for (int j = first_[s]; j < first_[s + 1]; ++j)
      for (int q = low_p[j]; q < low_p[j + 1]; ++q)
        dest_[low_t[q]] = lofs_[s] + static_cast<std::size_t>(j - first_[s]) * nr + static_cast<std::size_t>(pos[low_i[q]]);
    if (sparent_[s] != -1 && nb > 0) {
      upd[s] = top;
      top += nb * nb;
      stack_size_ = std::max(stack_size_, top);
    } else {
      upd[s] = top;
    }
  }
  lsize_ = lofs_[ns];
  return true;
}

bool SupernodalLdl::allocate() {
  try {
    lx_.assign(lsize_, 0.0);
    d_.assign(n_, 0.0);
    stack_.assign(stack_size_, 0.0);
    front_.assign(front_size_, 0.0);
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

double SupernodalLdl::factor_seconds() const {
  return faster_than_columns() ? pairs_ * kSupernodalPairSeconds + update_entries_ * kUpdateEntrySeconds
                               : column_pairs_ * kColumnPairSeconds;
}

bool SupernodalLdl::factor(const double *kx, int npos, double dyn_reg) {
  return factor_fronts(kx, npos, dyn_reg, false, 0.0);
}

bool SupernodalLdl::factor_checked(const double *kx, double tiny) { return factor_fronts(kx, 0, 0.0, true, tiny); }

bool SupernodalLdl::factor_fronts(const double *kx, int npos, double dyn_reg, bool checked, double tiny) {
  std::fill(lx_.begin(), lx_.end(), 0.0);
  for (std::size_t t = 0; t < dest_.size(); ++t) lx_[dest_[t]] += kx[t];
  const int ns = supernodes();
  std::vector<std::size_t> upd(ns, 0);
  std::vector<int> chead(ns, -1), cnext(ns, -1);
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) cnext[s] = chead[sparent_[s]], chead[sparent_[s]] = s;
  std::size_t top = 0;
  double *stack = stack_.data(), *panel = panel_.data();
  stopped_ = false;
  pairs_done_ = 0.0;
  double since_check = 0.0;
  for (int s = 0; s < ns; ++s) {
    const int f = first_[s];
    const int nc = first_[s + 1] - f;
    const int nr = static_cast<int>(rstart_[s + 1] - rstart_[s]);
    const int nb = nr - nc;
    const std::size_t ld = static_cast<std::size_t>(nr), ldu = static_cast<std::size_t>(nb);
    double *L = lx_.data() + lofs_[s];
    // The update matrix's lower triangle (only it is read; the kernels
    // write over the diagonal's tiles, which nothing reads).
    double *U = front_.data();
    for (std::size_t k = 0; k < ldu; ++k) std::fill(U + k * ldu + k, U + (k + 1) * ldu, 0.0);
    // The children's update matrices, added into this front (extend-add).
    for (int c = chead[s]; c != -1; c = cnext[c]) {
      const int ncc = first_[c + 1] - first_[c];
      const int nbc = static_cast<int>(rstart_[c + 1] - rstart_[c]) - ncc;
      if (nbc == 0) continue;
      const int *rel = rel_.data() + rstart_[c] + ncc;
      const double *uc = stack + upd[c];
      top = std::min(top, upd[c]);
      for (int k = 0; k < nbc; ++k) {
        const int rk = rel[k];
        const double *col = uc + static_cast<std::size_t>(k) * nbc;
        double *dst = rk < nc ? L + static_cast<std::size_t>(rk) * ld
                              : U + static_cast<std::size_t>(rk - nc) * ldu - nc;
        for (int i = k; i < nbc; ++i) dst[rel[i]] += col[i];
      }
    }
    // The front's columns: panels of kPanel factored column by column, each
    // then applied to the columns right of it and to the update matrix.
    for (int j0 = 0; j0 < nc; j0 += kPanel) {
      const int j1 = std::min(nc, j0 + kPanel);
      for (int j = j0; j < j1; ++j) {
        double *cj = L + static_cast<std::size_t>(j) * ld;
        double d = cj[j];
        if (checked) {
          if (!(std::fabs(d) > tiny) || !std::isfinite(d)) return false;
        } else if (perm_[f + j] < npos || (!positive_.empty() && positive_[perm_[f + j]])) {
          if (d < 1e-11) d = dyn_reg;
        } else if (d > -1e-11) {
          d = -dyn_reg;
        }
        d_[f + j] = d;
        cj[j] = 1.0;
        const double inv = 1.0 / d;
        double *wj = panel + static_cast<std::size_t>(j - j0) * ld;
        for (int i = j + 1; i < nr; ++i) wj[i] = cj[i], cj[i] *= inv;
        for (int k = j + 1; k < j1; ++k) {
          const double g = wj[k];
          if (g == 0.0) continue;
          double *ck = L + static_cast<std::size_t>(k) * ld;
          for (int i = k; i < nr; ++i) ck[i] -= cj[i] * g;
        }
      }
      const int wd = j1 - j0;
      if (j1 < nc && !chunked_update(L + j1 + static_cast<std::size_t>(j1) * ld, ld, nr - j1, nc - j1,
                                     L + j1 + static_cast<std::size_t>(j0) * ld, ld, panel + j1, ld, wd, since_check))
        return !(stopped_ = true);
      if (nb > 0 && !chunked_update(U, ldu, nb, nb, L + nc + static_cast<std::size_t>(j0) * ld, ld, panel + nc, ld, wd,
                                    since_check))
        return !(stopped_ = true);
    }
    if (sparent_[s] != -1 && nb > 0) {
      upd[s] = top;
      for (std::size_t k = 0; k < ldu; ++k)
        std::memcpy(stack + top + k * ldu + k, U + k * ldu + k, sizeof(double) * (ldu - k));
      top += ldu * ldu;
    } else {
      upd[s] = top;
    }
  }
  pairs_done_ = pairs_;
  return true;
}

bool SupernodalLdl::chunked_update(double *c, std::size_t ldc, int mrows, int ncols, const double *a, std::size_t lda,
                                   const double *b, std::size_t ldb, int kdepth, double &since_check) {
  // Columns of C a call: a panel's update of a front of 20,000 rows is
  // 1e10 pairs, two seconds between checks if made in one call. The same
  // sums in the same order either way.
  constexpr int kChunk = 256;
  for (int k0 = 0; k0 < ncols; k0 += kChunk) {
    const int kc = std::min(kChunk, ncols - k0);
    lower_update(c + k0 + static_cast<std::size_t>(k0) * ldc, ldc, mrows - k0, kc, a + k0, lda, b + k0, ldb, kdepth);
    const double work = static_cast<double>(kdepth) * kc * (mrows - k0 - 0.5 * kc);
    pairs_done_ += work, since_check += work;
    if (stop_ && since_check >= kStopPairs) {
      since_check = 0.0;
      if (stop_(stop_arg_)) return false;
    }
  }
  return true;
}

SupernodalLdl::Block SupernodalLdl::block(int s) const {
  Block b;
  b.first = first_[s];
  b.nc = first_[s + 1] - b.first;
  b.nb = static_cast<int>(rstart_[s + 1] - rstart_[s]) - b.nc;
  b.ld = static_cast<std::size_t>(b.nc + b.nb);
  b.l = lx_.data() + lofs_[s];
  b.below = rows_.data() + rstart_[s] + b.nc;
  return b;
}

void SupernodalLdl::solve(double *b) const {
  double *y = y_.data(), *t = t_.data();
  for (int k = 0; k < n_; ++k) y[k] = b[perm_[k]];
  const int ns = supernodes();
  for (int s = 0; s < ns; ++s) {
    const Block B = block(s);
    const int nc = B.nc, nb = B.nb;
    double *x = y + B.first;
    std::fill(t, t + nb, 0.0);
    for (int j = 0; j < nc; ++j) {
      const double xj = x[j];
      const double *col = B.l + static_cast<std::size_t>(j) * B.ld;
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
    for (int i = 0; i < nb; ++i) t[i] = y[B.below[i]];
    for (int j = nc - 1; j >= 0; --j) {
      const double *col = B.l + static_cast<std::size_t>(j) * B.ld;
      x[j] -= dot(col + nc, t, nb) + dot(col + j + 1, x + j + 1, nc - j - 1);
    }
  }
  for (int k = 0; k < n_; ++k) b[perm_[k]] = y[k];
}

}  // namespace qlx
