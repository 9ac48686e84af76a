// The conic engine's supernodal LDL' (solve/linalg/kkt_ldl/kkt_ldl*), compiled into
// this test: factor and solve against a dense LDL' in the same order with
// the same pivot rule, on quasi-definite KKT systems [P + dI, A'; A, -dI]
// in several orders: one where every pivot is sound (checked against
// Gaussian elimination of K too), one with zero pivots (an empty column of
// P, a zero row of A, zero regularisation) that take the dynamic
// regularisation (and refuse the unregularised factorisation), one with a
// dense block whose supernodes are wider than the kernels' panels and
// tiles, and a diagonal one (a supernode per column, nothing below); a
// factorisation ended by its stop check; and the threaded factorisation,
// the same bit for bit on any thread count, and stopped from any thread
// (their fronts pass on update matrices of more rows than a strip of the
// update matrices' layout); and the stack of a parent with many children,
// within the factor's storage.
// The column-by-column factorisation the analysis may choose instead is
// checked against the same references and against the supernodal one.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "check.h"
#include "dense_solve.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/run/time/pace.h"

namespace {

using Dense = std::vector<std::vector<double>>;

struct Upper {
  std::vector<int> cp{0}, ri;
  std::vector<double> x;
};

// The upper triangle of a dense n x n matrix with n on its diagonal and
// entries in [-1, 1] off it drawn from rng (definite: the diagonal
// dominates).
Upper dense_dominant(int n, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Upper up;
  for (int c = 0; c < n; ++c) {
    for (int r = 0; r <= c; ++r) up.ri.push_back(r), up.x.push_back(r == c ? n : u(rng));
    up.cp.push_back(static_cast<int>(up.ri.size()));
  }
  return up;
}

std::vector<int> identity_order(int n) {
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  return order;
}

// `ldl` analysed and allocated for `up` in the supernodal layout.
void analyse_supernodal(qlx::SupernodalLdl &ldl, const Upper &up, const std::vector<int> &order) {
  ldl.set_layout(qlx::SupernodalLdl::Layout::kSupernodal);
  CHECK(ldl.analyse(static_cast<int>(order.size()), up.cp.data(), up.ri.data(), order) && ldl.allocate());
}

Upper upper_of(const Dense &a) {
  Upper u;
  int n = static_cast<int>(a.size());
  for (int c = 0; c < n; ++c) {
    for (int r = 0; r <= c; ++r)
      if (a[r][c] != 0.0 || r == c) u.ri.push_back(r), u.x.push_back(a[r][c]);
    u.cp.push_back(static_cast<int>(u.ri.size()));
  }
  return u;
}

// Dense LDL' of K in `order`, pivots of rows below npos positive and the
// others negative, a pivot on the wrong side of +-1e-11 replaced by
// +-reg; returns the solution of the factored system for b, and the pivots.
std::vector<double> dense_ldl_solve(const Dense &k, const std::vector<int> &order, int npos, double reg,
                                    std::vector<double> b, std::vector<double> &piv) {
  int n = static_cast<int>(k.size());
  Dense a(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = k[order[i]][order[j]];
  piv.assign(n, 0.0);
  for (int j = 0; j < n; ++j) {
    double d = a[j][j];
    if (order[j] < npos) d = d < 1e-11 ? reg : d;
    else d = d > -1e-11 ? -reg : d;
    piv[j] = d;
    for (int i = j + 1; i < n; ++i) a[i][j] /= d;
    for (int c = j + 1; c < n; ++c)
      for (int i = c; i < n; ++i) a[i][c] -= a[i][j] * d * a[c][j];
  }
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = b[order[i]];
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) y[i] -= a[i][j] * y[j];
  for (int j = 0; j < n; ++j) y[j] /= piv[j];
  for (int j = n - 1; j >= 0; --j)
    for (int i = j + 1; i < n; ++i) y[j] -= a[i][j] * y[i];
  for (int i = 0; i < n; ++i) b[order[i]] = y[i];
  return b;
}

// [P + reg I, A'; A, -reg I]: P a sum of sparse rank-one terms (its first
// `dense` columns all coupled), A sparse with a dominant entry a row.
Dense kkt(std::mt19937 &rng, int n, int m, int dense, double reg, double density = 0.05) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::bernoulli_distribution sparse(density);
  int N = n + m;
  Dense a(N, std::vector<double>(N, 0.0));
  for (int t = 0; t < n / 4; ++t) {
    std::vector<double> g(n, 0.0);
    for (int j = 0; j < n; ++j)
      if (sparse(rng) || j < dense) g[j] = u(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i][j] += g[i] * g[j];
  }
  for (int j = 0; j < n; ++j) a[j][j] += 0.5;
  add_rows_and_regularise(a, rng, n, m, sparse, reg);
  return a;
}

double max_diff(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0.0, s = 1.0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i])), s = std::max(s, std::fabs(b[i]));
  return d / s;
}

// K x, K from its upper triangle.
std::vector<double> times(const Upper &up, const std::vector<double> &x) {
  std::vector<double> kx(x.size(), 0.0);
  for (size_t c = 0; c + 1 < up.cp.size(); ++c)
    for (int t = up.cp[c]; t < up.cp[c + 1]; ++t) {
      int r = up.ri[t];
      kx[r] += up.x[t] * x[c];
      if (r != static_cast<int>(c)) kx[c] += up.x[t] * x[r];
    }
  return kx;
}

using Layout = qlx::SupernodalLdl::Layout;

// Factors k in `order` (a dense reference in the order the factorisation
// settled on), solves a random b, and compares solution and pivots; both
// factorisations, supernodal and column by column.
void against_dense_as(const Dense &k, std::vector<int> order, int npos, double reg, double tol, bool sound,
                      int *supernodes, Layout layout) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int n = static_cast<int>(k.size());
  Upper up = upper_of(k);
  qlx::SupernodalLdl ldl;
  ldl.set_layout(layout);
  CHECK(ldl.analyse(n, up.cp.data(), up.ri.data(), order) && ldl.allocate());
  CHECK_EQ(ldl.simplicial(), layout == Layout::kColumns);
  ldl.factor(up.x.data(), npos, reg);
  std::vector<double> b(n);
  for (double &v : b) v = u(rng);
  std::vector<double> x = b, piv;
  ldl.solve(x.data());
  std::vector<double> ref = dense_ldl_solve(k, ldl.order(), npos, reg, b, piv);
  CHECK(max_diff(x, ref) < tol);
  CHECK(max_diff(ldl.pivots(), piv) < tol);
  if (sound) CHECK(max_diff(x, dense_solve(k, b)) < tol);
  if (supernodes) *supernodes = ldl.supernodes();
  if (!sound) return;
  // Without regularisation (every pivot sound): the same solution.
  CHECK(ldl.factor_checked(up.x.data(), 1e-12));
  std::vector<double> xc = b;
  ldl.solve(xc.data());
  CHECK(max_diff(xc, x) < tol);
  // A second factorisation with other values on the same pattern.
  std::vector<double> x2 = up.x;
  for (size_t t = 0; t < x2.size(); ++t) x2[t] *= 1.5;
  ldl.factor(x2.data(), npos, reg);
  std::vector<double> y = b;
  ldl.solve(y.data());
  for (size_t i = 0; i < y.size(); ++i) CHECK(std::fabs(y[i] * 1.5 - x[i]) <= tol * (1.0 + std::fabs(x[i])));
}

// The figures estimates read (pairs, entries, update entries, supernodes)
// are the supernodal factorisation's whichever layout the analysis sets up:
// the column-by-column one finds them without listing the supernodes' rows.
void same_figures(const Dense &k, const std::vector<int> &order) {
  Upper up = upper_of(k);
  const int n = static_cast<int>(k.size());
  qlx::SupernodalLdl fronts, columns;
  fronts.set_layout(Layout::kSupernodal), columns.set_layout(Layout::kColumns);
  CHECK(fronts.analyse(n, up.cp.data(), up.ri.data(), order) && columns.analyse(n, up.cp.data(), up.ri.data(), order));
  CHECK_EQ(fronts.pairs(), columns.pairs());
  CHECK_EQ(fronts.entries(), columns.entries());
  CHECK_EQ(fronts.update_entries(), columns.update_entries());
  CHECK_EQ(fronts.column_pairs(), columns.column_pairs());
  CHECK_EQ(fronts.supernodes(), columns.supernodes());
}

void against_dense(const Dense &k, std::vector<int> order, int npos, double reg, double tol, bool sound,
                   int *supernodes = nullptr) {
  same_figures(k, order);
  against_dense_as(k, order, npos, reg, tol, sound, supernodes, Layout::kSupernodal);
  against_dense_as(k, order, npos, reg, tol, sound, nullptr, Layout::kColumns);
}

std::vector<int> shuffled(int n, unsigned seed) {
  std::vector<int> p(n);
  std::iota(p.begin(), p.end(), 0);
  std::mt19937 rng(seed);
  std::shuffle(p.begin(), p.end(), rng);
  return p;
}

void sound_pivots() {
  std::mt19937 rng(3);
  for (auto [n, m] : {std::pair{30, 12}, std::pair{80, 40}, std::pair{150, 90}}) {
    // Regularised enough that any order is stable (a pivot of -1e-8 taken
    // first grows the factor by 1e8, which the reference shares but Gauss
    // does not).
    Dense k = kkt(rng, n, m, 0, 0.1);
    std::vector<int> natural(n + m);
    std::iota(natural.begin(), natural.end(), 0);
    std::vector<int> reversed(natural.rbegin(), natural.rend());
    for (const auto &order : {natural, reversed, shuffled(n + m, 5)}) against_dense(k, order, n, 1e-7, 1e-9, true);
  }
}

// Zero pivots: a column of P left empty, a row of A left zero and no
// static regularisation, so those pivots (and any others that elimination
// leaves near zero) take +-reg, as the dense reference does.
void zero_pivots_regularised() {
  std::mt19937 rng(4);
  int n = 40, m = 20;
  Dense k = kkt(rng, n, m, 0, 0.0);
  for (int i = 0; i < n + m; ++i) k[i][5] = k[5][i] = 0.0, k[i][n + 3] = k[n + 3][i] = 0.0;
  for (const auto &order : {shuffled(n + m, 1), shuffled(n + m, 2)}) {
    qlx::SupernodalLdl ldl;
    Upper up = upper_of(k);
    CHECK(ldl.analyse(n + m, up.cp.data(), up.ri.data(), order) && ldl.allocate());
    ldl.factor(up.x.data(), n, 1e-7);
    // The empty column's pivot and the zero row's are the regularisation.
    int at5 = -1, at_row = -1;
    for (int j = 0; j < n + m; ++j) {
      if (ldl.order()[j] == 5) at5 = j;
      if (ldl.order()[j] == n + 3) at_row = j;
    }
    CHECK(at5 >= 0 && ldl.pivots()[at5] == 1e-7);
    CHECK(at_row >= 0 && ldl.pivots()[at_row] == -1e-7);
    // Unregularised, the first zero pivot refuses the factorisation.
    CHECK(!ldl.factor_checked(up.x.data(), 1e-12));
    against_dense(k, order, n, 1e-7, 1e-8, false);
  }
}

// A dense block of P (its first 140 columns coupled): fronts of more than
// a panel's columns and rows not a multiple of the kernels' tiles.
void wide_supernodes() {
  std::mt19937 rng(6);
  int n = 170, m = 61;
  Dense k = kkt(rng, n, m, 140, 0.1, 0.02);
  int supernodes = 0;
  std::vector<int> natural(n + m);
  std::iota(natural.begin(), natural.end(), 0);
  against_dense(k, natural, n, 1e-7, 1e-9, true, &supernodes);
  CHECK(supernodes > 0 && supernodes < (n + m) / 3);
  against_dense(k, shuffled(n + m, 9), n, 1e-7, 1e-9, true);
}

// A diagonal system: each column alone, the pivots the diagonal (those
// too small regularised with their block's sign).
void diagonal() {
  int n = 10, m = 7;
  Dense k(n + m, std::vector<double>(n + m, 0.0));
  for (int j = 0; j < n + m; ++j) k[j][j] = j < n ? 1.0 + j : -(0.5 + j);
  k[2][2] = 0.0, k[n + 1][n + 1] = 0.0;
  std::vector<int> natural(n + m);
  std::iota(natural.begin(), natural.end(), 0);
  int supernodes = 0;
  against_dense(k, natural, n, 1e-6, 1e-12, false, &supernodes);
  CHECK_EQ(supernodes, n + m);
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// The kernels on their own: C -= A B' on the lower trapezoid, every edge
// size, each kernel this processor runs; the two with fused multiply-adds
// give the same bits, and so does a call split into its row blocks.
void kernel_edges() {
  using qlx::UpdateKernel;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int mrows : {1, 7, 8, 9, 17, 131, 300})
    for (int ncols : {1, 3, 4, 5, 13, 140})
      for (int depth : {1, 5, 49, 257}) {
        if (ncols > mrows) continue;
        size_t ldc = mrows + 2, lda = mrows + 3, ldb = ncols + 1;
        std::vector<double> c(ldc * ncols), a(lda * depth), b(ldb * depth);
        for (double &v : c) v = u(rng);
        for (double &v : a) v = u(rng);
        for (double &v : b) v = u(rng);
        std::vector<double> ref = c;
        for (int k = 0; k < ncols; ++k)
          for (int i = k; i < mrows; ++i)
            for (int j = 0; j < depth; ++j) ref[i + k * ldc] -= a[i + j * lda] * b[k + j * ldb];
        std::vector<double> fused;
        for (UpdateKernel kernel : {UpdateKernel::kPortable, UpdateKernel::kFma, UpdateKernel::kAvx512}) {
          if (!qlx::update_kernel_runs(kernel)) continue;
          std::vector<double> out = c, split = c;
          qlx::lower_update_with(kernel, out.data(), ldc, mrows, ncols, a.data(), lda, b.data(), ldb, depth);
          double worst = 0.0;
          for (int k = 0; k < ncols; ++k)
            for (int i = k; i < mrows; ++i) worst = std::max(worst, std::fabs(out[i + k * ldc] - ref[i + k * ldc]));
          // Rows past mrows (the padding of the leading dimension) untouched.
          for (int k = 0; k < ncols; ++k)
            for (size_t i = mrows; i < ldc; ++i) CHECK(out[i + k * ldc] == ref[i + k * ldc]);
          CHECK(worst < 1e-11 * depth);
          // Row block by row block, the lower trapezoid the same bits.
          const int blocks = (mrows + qlx::kUpdateRowBlock - 1) / qlx::kUpdateRowBlock;
          for (int r = 0; r < blocks; ++r)
            qlx::lower_update_with(kernel, split.data(), ldc, mrows, ncols, a.data(), lda, b.data(), ldb, depth, r,
                                   r + 1);
          for (int k = 0; k < ncols; ++k)
            for (int i = k; i < mrows; ++i) CHECK(split[i + k * ldc] == out[i + k * ldc]);
          if (kernel == UpdateKernel::kPortable) continue;
          std::vector<double> lower;
          for (int k = 0; k < ncols; ++k)
            for (int i = k; i < mrows; ++i) lower.push_back(out[i + k * ldc]);
          if (fused.empty()) fused = lower;
          else CHECK(same_bits(lower, fused));
        }
      }
}

// A stop check that ends a long factorisation: on a dense definite
// matrix of 1000 columns (1.7e8 pairs) a check that says stop at its second
// call ends the factorisation with a small part of its pairs done; the
// same analysis then factors in full where the check never stops it, and
// solves.
void stopped_midway() {
  const int n = 1000;
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Upper up = dense_dominant(n, rng);
  std::vector<int> natural(n);
  std::iota(natural.begin(), natural.end(), 0);
  for (Layout layout : {Layout::kSupernodal, Layout::kColumns}) {
    qlx::SupernodalLdl ldl;
    ldl.set_layout(layout);
    CHECK(ldl.analyse(n, up.cp.data(), up.ri.data(), natural) && ldl.allocate());
    CHECK(ldl.pairs() > 1.6e8);
    struct Calls {
      int seen = 0, stop_at = 0;
    } calls{0, 2};
    auto check = [](void *arg) {
      auto *c = static_cast<Calls *>(arg);
      return ++c->seen == c->stop_at;
    };
    ldl.set_stop(check, &calls);
    CHECK(!ldl.factor(up.x.data(), n, 1e-7));
    CHECK(ldl.stopped() && calls.seen == 2);
    CHECK(ldl.pairs_done() >= 2 * qlx::SupernodalLdl::kStopPairs && ldl.pairs_done() < 0.3 * ldl.pairs());
    calls = Calls{0, -1};
    CHECK(ldl.factor(up.x.data(), n, 1e-7));
    CHECK(!ldl.stopped() && calls.seen >= 4 && ldl.pairs_done() == ldl.pairs());
    std::vector<double> b(n);
    for (double &v : b) v = u(rng);
    std::vector<double> x = b;
    ldl.solve(x.data());
    CHECK(max_diff(times(up, x), b) < 1e-12);
  }
}

// [H, A'; A, -D] by its upper triangle, built sparse: H block-diagonal
// (`blocks` dense blocks of 20-120 columns, and columns of their own
// where `singles`), A's `m` rows each over a few columns of three random
// blocks, and `border` of them also over all the others' columns in a
// band (the rows' block fills to a dense front at the top of the tree).
// The natural order puts the blocks (subtrees) first and the rows last.
struct Arrow {
  Upper up;
  int n = 0, m = 0;
};

Arrow arrow(unsigned seed, int blocks, int m, int band) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> size(20, 120);
  std::vector<std::pair<int, int>> span;  // each block's first column, size
  Arrow a;
  for (int b = 0; b < blocks; ++b) span.push_back({a.n, size(rng)}), a.n += span.back().second;
  a.m = m;
  const int N = a.n + m;
  std::vector<std::vector<std::pair<int, double>>> col(N);  // rows above or on the diagonal
  for (auto [f, len] : span)
    for (int c = f; c < f + len; ++c) {
      for (int r = f; r < c; ++r) col[c].push_back({r, 0.1 * u(rng)});
      col[c].push_back({c, len * 0.1 + 1.0});
    }
  std::uniform_int_distribution<int> pick(0, blocks - 1);
  for (int r = 0; r < m; ++r) {
    const int row = a.n + r;
    std::vector<int> cols;
    for (int k = 0; k < 3; ++k) {
      auto [f, len] = span[pick(rng)];
      for (int t = 0; t < 4; ++t) cols.push_back(f + static_cast<int>(rng() % len));
    }
    for (int q = std::max(0, r - band); q < r; ++q) col[row].push_back({a.n + q, 0.05 * u(rng)});
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int c : cols) col[row].push_back({c, u(rng)});
    col[row].push_back({row, -1.0 - 0.5 * (rng() % 4)});
  }
  for (int c = 0; c < N; ++c) {
    std::sort(col[c].begin(), col[c].end());
    for (auto [r, v] : col[c]) a.up.ri.push_back(r), a.up.x.push_back(v);
    a.up.cp.push_back(static_cast<int>(a.up.ri.size()));
  }
  return a;
}

// The threaded factorisation on systems large enough to use it: a block
// arrow whose blocks are the subtrees and whose rows fill to large fronts
// at the top (their updates shared), a dense matrix (one front: only its
// own columns' updates shared), a forest (blocks with no rows: subtrees
// and no top). Pivots and solutions the same bit for bit on 1, 2, 3 and 8
// threads, for the regularised and the checked factorisation and on a
// second factorisation of other values; and the solution solves K x = b.
// With no slack over the single thread's stack (where the subtrees' plan
// needs more, the whole tree on the calling thread, the updates shared)
// the same bits and workspaces no larger than one thread's; with the
// default slack at most an eighth of the factor (or 2^20 entries) larger.
void threads_same_bits() {
  std::vector<Arrow> systems{arrow(21, 60, 900, 900), arrow(22, 300, 1000, 40), {}, arrow(23, 2000, 0, 0)};
  {
    // Dense: 1000 columns, diagonally dominant.
    std::mt19937 rng(24);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Arrow &d = systems[2];
    d.n = 1000;
    for (int c = 0; c < d.n; ++c) {
      for (int r = 0; r <= c; ++r) d.up.ri.push_back(r), d.up.x.push_back(r == c ? d.n : u(rng));
      d.up.cp.push_back(static_cast<int>(d.up.ri.size()));
    }
  }
  for (const Arrow &a : systems) {
    const int N = a.n + a.m;
    std::vector<int> natural(N);
    std::iota(natural.begin(), natural.end(), 0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(N), other = a.up.x;
    for (double &v : b) v = u(rng);
    for (double &v : other) v *= 1.0 + 0.25 * u(rng);
    std::vector<double> piv1, x1, xc1, xo1;
    std::size_t workspace1 = 0;
    for (auto [threads, slack] : {std::pair{1, -1}, {2, -1}, {3, -1}, {8, -1}, {2, 0}, {8, 0}}) {
      qlx::SupernodalLdl ldl;
      CHECK(ldl.analyse(N, a.up.cp.data(), a.up.ri.data(), natural) && ldl.allocate());
      CHECK(ldl.pairs() >= qlx::SupernodalLdl::kThreadedPairs);
      ldl.set_threads(threads);
      if (slack == 0) ldl.set_plan_slack(0);
      CHECK(ldl.factor(a.up.x.data(), a.n, 1e-8));
      CHECK_EQ(ldl.threads(), threads);  // these plans fit their workspaces
      std::vector<double> x = b, xc = b, xo = b;
      ldl.solve(x.data());
      const std::vector<double> piv = ldl.pivots();
      CHECK(ldl.factor_checked(a.up.x.data(), 1e-12));
      ldl.solve(xc.data());
      CHECK(ldl.factor(other.data(), a.n, 1e-8));
      ldl.solve(xo.data());
      if (threads == 1) {
        piv1 = piv, x1 = x, xc1 = xc, xo1 = xo;
        workspace1 = ldl.workspace();
        CHECK(max_diff(times(a.up, x), b) < 1e-9);
        continue;
      }
      CHECK(same_bits(piv, piv1) && same_bits(x, x1) && same_bits(xc, xc1) && same_bits(xo, xo1));
      const std::size_t allowed = slack == 0 ? 0 : std::max<std::size_t>(ldl.entries() / 8, std::size_t(1) << 20);
      CHECK(ldl.workspace() <= workspace1 + allowed);
    }
  }
}

// A stop check on a threaded factorisation (called by whichever thread
// has done its share of pairs, one at a time): the factorisation ends
// with a small part of its pairs done, and the next one, not stopped,
// gives the single thread's factor.
void threads_stopped() {
  Arrow a = arrow(31, 60, 900, 900);
  const int N = a.n + a.m;
  std::vector<int> natural(N);
  std::iota(natural.begin(), natural.end(), 0);
  qlx::SupernodalLdl one, four;
  for (auto *l : {&one, &four}) CHECK(l->analyse(N, a.up.cp.data(), a.up.ri.data(), natural) && l->allocate());
  four.set_threads(4);
  struct Calls {
    std::atomic<int> seen{0}, inside{0};
    int stop_at = 3;
    bool overlapped = false;
  } calls;
  auto check = [](void *arg) {
    auto *c = static_cast<Calls *>(arg);
    if (c->inside.fetch_add(1) != 0) c->overlapped = true;
    bool stop = ++c->seen == c->stop_at;
    c->inside.fetch_sub(1);
    return stop;
  };
  four.set_stop(check, &calls);
  CHECK(!four.factor(a.up.x.data(), a.n, 1e-8));
  CHECK(four.stopped() && calls.seen == 3 && !calls.overlapped);
  CHECK(four.pairs_done() < 0.5 * four.pairs());
  calls.stop_at = -1;
  CHECK(four.factor(a.up.x.data(), a.n, 1e-8) && !four.stopped() && calls.seen > 3 && !calls.overlapped);
  CHECK(one.factor(a.up.x.data(), a.n, 1e-8));
  CHECK(same_bits(four.pivots(), one.pivots()));
}

// Quasi-definite systems with rows of both signs after the negative block
// (as the expanded cones' pairs of rows: one positive, one negative), in
// random orders, factored with the regularisation rule: the column-by-column
// factorisation gives the supernodal one's pivots and solutions. And the
// analysis's own choice: column by column where nearly every supernode is a
// column or two (a long chain of small blocks), supernodal where a dense
// block makes wide fronts.
void columns_as_supernodal() {
  for (unsigned seed : {21u, 22u, 23u}) {
    Arrow a = arrow(seed, 12, 300, 3);
    const int N = a.n + a.m;
    // Two rows more, coupled to a few of the rows and columns: the first
    // positive, the second negative, as an expanded cone writes them.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Upper up;
    for (int c = 0; c < N + 2; ++c) {
      if (c < N) {
        for (int t = a.up.cp[c]; t < a.up.cp[c + 1]; ++t) up.ri.push_back(a.up.ri[t]), up.x.push_back(a.up.x[t]);
      } else {
        for (int r = a.n; r < N; r += 17 + c - N) up.ri.push_back(r), up.x.push_back(0.1 * u(rng));
        if (c == N + 1) up.ri.push_back(N), up.x.push_back(0.3);
        up.ri.push_back(c), up.x.push_back(c == N ? 1.0 + u(rng) * 0.5 : -2.0 + u(rng) * 0.5);
      }
      up.cp.push_back(static_cast<int>(up.ri.size()));
    }
    std::vector<char> positive(N + 2, 0);
    positive[N] = 1;
    std::vector<int> order = shuffled(N + 2, seed);
    std::vector<double> b(N + 2);
    for (double &v : b) v = u(rng);
    std::vector<std::vector<double>> piv, sol;
    for (Layout layout : {Layout::kSupernodal, Layout::kColumns}) {
      qlx::SupernodalLdl ldl;
      ldl.set_layout(layout);
      CHECK(ldl.analyse(N + 2, up.cp.data(), up.ri.data(), order) && ldl.allocate());
      ldl.set_positive_rows(positive);
      CHECK(ldl.factor(up.x.data(), a.n, 1e-8));
      std::vector<double> x = b;
      ldl.solve(x.data());
      piv.push_back(ldl.pivots()), sol.push_back(x);
      for (int j = 0; j < N + 2; ++j) {
        const int r = ldl.order()[j];
        CHECK((r < a.n || r == N) == (ldl.pivots()[j] > 0.0));
      }
    }
    CHECK(max_diff(piv[1], piv[0]) < 1e-10);
    CHECK(max_diff(sol[1], sol[0]) < 1e-9);
    CHECK(max_diff(times(up, sol[1]), b) < 1e-8);
  }
  // The analysis's choice.
  const int n = 3000;
  Upper chain;
  for (int c = 0; c < n; ++c) {
    if (c > 0) chain.ri.push_back(c - 1), chain.x.push_back(0.5);
    if (c > 1) chain.ri.push_back(c - 2), chain.x.push_back(0.1);
    chain.ri.push_back(c), chain.x.push_back(c % 2 ? -3.0 : 3.0);
    chain.cp.push_back(static_cast<int>(chain.ri.size()));
  }
  std::vector<int> natural(n);
  std::iota(natural.begin(), natural.end(), 0);
  qlx::SupernodalLdl small;
  CHECK(small.analyse(n, chain.cp.data(), chain.ri.data(), natural) && small.simplicial());
  Arrow wide = arrow(5, 30, 400, 400);
  std::vector<int> natural_wide(wide.n + wide.m);
  std::iota(natural_wide.begin(), natural_wide.end(), 0);
  qlx::SupernodalLdl large;
  CHECK(large.analyse(wide.n + wide.m, wide.up.cp.data(), wide.up.ri.data(), natural_wide) && !large.simplicial());
}

// The automatic thread count: the usable cores, at least one and at most
// kAutoThreadsMost; a count asked for is kept up to those cores.
void threads_from_cores() {
  const int automatic = qlx::factor_threads(0);
  CHECK(automatic >= 1 && automatic <= qlx::kAutoThreadsMost);
  CHECK_EQ(qlx::factor_threads(1), 1);
  CHECK(qlx::factor_threads(1000) >= automatic);
  CHECK(qlx::factor_threads(2) == std::min(2, qlx::factor_threads(1000)));
#if defined(__linux__)
  // The cores are counted again where Threads changed, not at every solve:
  // held to one core, the process keeps the count of the Threads value last
  // asked with until a solve asks with another.
  cpu_set_t had, one;
  if (sched_getaffinity(0, sizeof had, &had) != 0 || CPU_COUNT(&had) < 2) return;
  const int before = qlx::factor_threads(1000);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &had)) {
      CPU_SET(c, &one);
      break;
    }
  CHECK_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  CHECK_EQ(qlx::factor_threads(1000), before);
  CHECK_EQ(qlx::factor_threads(0), 1);
  CHECK_EQ(qlx::factor_threads(1000), 1);
  CHECK_EQ(sched_setaffinity(0, sizeof had, &had), 0);
  CHECK_EQ(qlx::factor_threads(2), 2);
#endif
}

}  // namespace

// The children's updates and the stack: a column coupled to all 60 rows
// of a border (its update matrix large, its subtree nothing more) beside a
// star whose 6 leaves each pass an update over its 30 hub rows to the hub
// (its subtree's stack deep, its own update one row). Every front's update
// lands in its parent's columns, and is added there as the front ends
// (pass_up), so in either order the stack holds only the update matrix of
// the front under way: at most the border column's (60 rows, a square of
// them in the strips' layout; where the column comes last it joins the
// border's supernode and the star's leaves' 30 are the most), never the
// star's above the column's or the column's above the star's. And solves.
void children_by_stack() {
  const int leaves = 6, hubs = 30, border = 60, n = 1 + leaves + hubs + border;
  const int hub0 = 1 + leaves, border0 = hub0 + hubs;
  Dense k(n, std::vector<double>(n, 0.0));
  auto couple = [&](int r, int c) { k[r][c] = k[c][r] = 0.01 * (1 + (r * 7 + c * 3) % 5); };
  for (int b = border0; b < n; ++b) couple(0, b);
  for (int l = 1; l <= leaves; ++l)
    for (int h = hub0; h < border0; ++h) couple(l, h);
  for (int h = hub0; h < border0; ++h) couple(h, border0);
  for (int j = 0; j < n; ++j) k[j][j] = 4.0;
  const Upper up = upper_of(k);
  std::vector<int> column_first(n), star_first;
  std::iota(column_first.begin(), column_first.end(), 0);
  for (int j = 1; j < border0; ++j) star_first.push_back(j);
  star_first.push_back(0);
  for (int j = border0; j < n; ++j) star_first.push_back(j);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n);
  for (double &v : b) v = u(rng);
  for (const auto &order : {column_first, star_first}) {
    qlx::SupernodalLdl ldl;
    ldl.set_layout(Layout::kSupernodal);
    CHECK(ldl.analyse(n, up.cp.data(), up.ri.data(), order) && ldl.allocate());
    CHECK(ldl.factor(up.x.data(), n, 1e-8));
    std::vector<double> x = b;
    ldl.solve(x.data());
    CHECK(max_diff(times(up, x), b) < 1e-10);
    CHECK(ldl.workspace() <= std::size_t(border) * border);
  }
}

// A sum of squares of dense rows, [I, F'; F, -I] with F 600 x 600 dense,
// its rows eliminated first: 600 fronts of one column, each passing an
// update over all 600 columns of x to x's front. Held on the stack until
// x's front, those update matrices would take 600 times the factor's
// dense block (1.1e8 entries, 0.9 GB); each is added into x's columns as
// its front ends, so the workspaces stay within the factor's storage, on
// one thread and on four (which give the same bits), and the system
// solves.
void many_children_within_the_factor() {
  const int n = 600, m = 600, N = n + m;
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Upper up;
  for (int c = 0; c < N; ++c) {
    if (c < n) {
      up.ri.push_back(c), up.x.push_back(1.0);
    } else {
      for (int r = 0; r < n; ++r) up.ri.push_back(r), up.x.push_back(u(rng) / std::sqrt(double(n)));
      up.ri.push_back(c), up.x.push_back(-1.0);
    }
    up.cp.push_back(static_cast<int>(up.ri.size()));
  }
  std::vector<int> rows_first(N);
  for (int k = 0; k < N; ++k) rows_first[k] = k < m ? n + k : k - m;
  std::vector<double> b(N);
  for (double &v : b) v = u(rng);
  std::vector<double> x1;
  for (int threads : {1, 4}) {
    qlx::SupernodalLdl ldl;
    analyse_supernodal(ldl, up, rows_first);
    CHECK(ldl.pairs() >= qlx::SupernodalLdl::kThreadedPairs);
    ldl.set_threads(threads);
    CHECK(ldl.factor(up.x.data(), n, 1e-8));
    CHECK(ldl.workspace() <= ldl.stored_entries());
    std::vector<double> x = b;
    ldl.solve(x.data());
    CHECK(max_diff(times(up, x), b) < 1e-10);
    if (threads == 1)
      x1 = x;
    else
      CHECK(same_bits(x, x1));
  }
}

// A dense matrix of 1000 columns is one front: its factor's storage is
// the lower triangle in strips of 240 columns (each strip's own upper
// triangle kept, 6.2e5 entries), not the square the estimates count, and
// the factor solves.
void factor_in_strips() {
  const int n = 1000;
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Upper up = dense_dominant(n, rng);
  std::vector<int> natural = identity_order(n);
  qlx::SupernodalLdl ldl;
  analyse_supernodal(ldl, up, natural);
  CHECK_EQ(ldl.supernodes(), 1);
  CHECK(ldl.entries() == 1e6);
  CHECK(ldl.stored_entries() >= std::size_t(n) * (n + 1) / 2 && ldl.stored_entries() <= 620000);
  CHECK(ldl.factor(up.x.data(), n, 1e-8));
  std::vector<double> b(n), x;
  for (double &v : b) v = u(rng);
  x = b;
  ldl.solve(x.data());
  CHECK(max_diff(times(up, x), b) < 1e-10);
}

// The time estimates follow what this process has measured: at the fixed
// rates before any factorisation (supernodal_seconds at kSupernodalPairTime
// and kUpdateEntryTime, the solver's own at kColumnPairSeconds); after a
// factorisation long enough to be measured (a dense matrix of 1200 columns,
// 2.9e8 pairs, estimated at tens of milliseconds), each scaled by the same
// ratio, that of its measured time to its estimate, whatever that time is;
// the choice between the factorisations unchanged by it.
void estimates_follow_the_pace() {
  qlx::reset_pace();
  const int n = 1200;
  std::mt19937 rng(31);
  Upper up = dense_dominant(n, rng);
  std::vector<int> natural = identity_order(n);
  qlx::SupernodalLdl ldl;
  analyse_supernodal(ldl, up, natural);
  const double rated = ldl.pairs() * qlx::kSupernodalPairTime + ldl.update_entries() * qlx::kUpdateEntryTime;
  const bool faster = ldl.faster_than_columns();
  CHECK(faster);
  CHECK(rated > 0.01 && std::fabs(ldl.supernodal_seconds() - rated) <= 1e-12 * rated);
  CHECK(std::fabs(ldl.factor_seconds() - rated) <= 1e-12 * rated);
  CHECK(qlx::column_factor_seconds(1e9) == 1e9 * qlx::kColumnPairSeconds);
  CHECK(ldl.factor(up.x.data(), n, 1e-7));
  const double pace = qlx::pace(qlx::Pace::kFactor);
  CHECK(pace != 1.0);
  CHECK(std::fabs(ldl.supernodal_seconds() - rated * pace) <= 1e-12 * rated * pace);
  CHECK(std::fabs(ldl.factor_seconds() - rated * pace) <= 1e-12 * rated * pace);
  CHECK(std::fabs(qlx::column_factor_seconds(1e9) - 1e9 * qlx::kColumnPairSeconds * pace) <= 1e-3 * pace);
  CHECK(ldl.faster_than_columns() == faster);
  // A later system's estimate starts from that pace: a process keeps it.
  qlx::SupernodalLdl other;
  other.set_layout(Layout::kSupernodal);
  Upper small = dense_dominant(300, rng);
  std::vector<int> first300(natural.begin(), natural.begin() + 300);
  CHECK(other.analyse(300, small.cp.data(), small.ri.data(), first300));
  const double other_rated = other.pairs() * qlx::kSupernodalPairTime + other.update_entries() * qlx::kUpdateEntryTime;
  CHECK(std::fabs(other.supernodal_seconds() - other_rated * pace) <= 1e-12 * other_rated * pace);
  qlx::reset_pace();
  CHECK(std::fabs(ldl.factor_seconds() - rated) <= 1e-12 * rated);
}

int main() {
  kernel_edges();
  sound_pivots();
  zero_pivots_regularised();
  wide_supernodes();
  diagonal();
  stopped_midway();
  threads_same_bits();
  threads_stopped();
  columns_as_supernodal();
  children_by_stack();
  many_children_within_the_factor();
  factor_in_strips();
  threads_from_cores();
  estimates_follow_the_pace();
  return check_report("test_kkt_ldl");
}
