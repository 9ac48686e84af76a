// The sparse LDL' factorisation that polishes interior-point answers
// (solve/linalg/sparse_ldl.*), compiled into this test: solutions of symmetric
// systems against a dense elimination, in the matrix's own order, in a
// scrambled one and in its fill-reducing order (linalg/order.*, whose fill is
// test_amd's), on quasi-definite systems [H + dI, J'; J, -dI] (H with and
// without negative curvature), with repeated entries, and refusals of
// singular matrices; repeated entries summed in place; GMRES with the
// factor as preconditioner where refinement stalls (a chain's system); the
// rows of semi-definite Gram matrices (psd_rows) against the matrices; the
// factorisation in extended precision where double's is rounding, in
// quadruple and in a pair of doubles.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "check.h"
#include "dense_solve.h"
#include "solve/linalg/order.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/linalg/up_looking.h"

namespace {

using qlx::SparseLdl;
using qlx::SymCsc;

// A dense symmetric matrix as its upper triangle, entries listed twice where
// `repeat` (halves that the factorisation must sum).
SymCsc upper_of(const std::vector<std::vector<double>> &a, bool repeat) {
  SymCsc k;
  k.n = static_cast<int>(a.size());
  k.p.push_back(0);
  for (int c = 0; c < k.n; ++c) {
    for (int r = 0; r <= c; ++r) {
      if (a[r][c] == 0.0) continue;
      int times = repeat ? 2 : 1;
      for (int t = 0; t < times; ++t) k.i.push_back(r), k.x.push_back(a[r][c] / times);
    }
    k.p.push_back(static_cast<int>(k.i.size()));
  }
  return k;
}

// A random optimality system, well conditioned so that the reference is
// exact to rounding: n columns, m rows, H sparse plus the identity, less
// `negative` on the first column's diagonal (negative curvature), J sparse
// with a dominant entry in every row, the diagonal blocks regularised by
// +-reg.
std::vector<std::vector<double>> kkt(std::mt19937 &rng, int n, int m, double negative, double reg) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::bernoulli_distribution sparse(0.3);
  int N = n + m;
  std::vector<std::vector<double>> a(N, std::vector<double>(N, 0.0));
  for (int t = 0; t < n; ++t) {  // H = sum of a few rank-one terms g g'
    std::vector<double> g(n, 0.0);
    for (int j = 0; j < n; ++j)
      if (sparse(rng)) g[j] = u(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i][j] += g[i] * g[j];
  }
  for (int j = 0; j < n; ++j) a[j][j] += 1.0;
  a[0][0] -= negative;
  add_rows_and_regularise(a, rng, n, m, sparse, reg);
  return a;
}

void solves_against_dense() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  struct Case {
    int n, m;
    double negative, reg;
    bool scramble;  // also in a random order and the minimum-degree one
                    // (a tiny regularisation makes a row's pivot before its
                    // columns' tiny: growth, not error)
  };
  // Quasi-definite with the columns first; H with negative curvature
  // (pivots of both signs among the columns); no regularisation at all; a
  // lone block; any order where the regularisation is large.
  const Case cases[] = {{6, 3, 0.0, 1e-8, false}, {12, 5, 0.0, 1e-11, false}, {10, 4, 3.0, 1e-9, false},
                        {8, 2, 1.5, 0.0, false},  {5, 0, 0.0, 1e-8, true},   {9, 4, 0.0, 0.5, true},
                        {9, 4, 1.2, 0.5, true}};
  for (const Case &c : cases)
    for (int rep = 0; rep < 20; ++rep) {
      auto a = kkt(rng, c.n, c.m, c.negative, c.reg);
      int N = c.n + c.m;
      std::vector<double> b(N);
      for (double &v : b) v = u(rng);
      std::vector<double> want = dense_solve(a, b);
      std::vector<int> scrambled(N);
      std::iota(scrambled.begin(), scrambled.end(), 0);
      std::shuffle(scrambled.begin(), scrambled.end(), rng);
      std::vector<int> md;
      SymCsc pattern = upper_of(a, rep % 2 == 1);
      CHECK(qlx::amd_order(N, pattern.p.data(), pattern.i.data(), md));
      CHECK(is_permutation_of(md, N));
      for (const std::vector<int> &perm : {std::vector<int>{}, scrambled, md}) {
        if (!perm.empty() && !c.scramble) continue;
        SparseLdl ldl;
        SymCsc k = upper_of(a, rep % 2 == 1);
        // Rarely a random order meets a negligible pivot: that is a refusal,
        // never a wrong answer.
        if (!ldl.factor(k, perm, 1e-12)) continue;
        std::vector<double> got = b;
        ldl.solve(got);
        double err = 0.0, size = 1.0;
        for (int j = 0; j < N; ++j) err = std::max(err, std::fabs(got[j] - want[j])), size = std::max(size, std::fabs(want[j]));
        CHECK(err <= 1e-9 * size);
        std::vector<double> kv;
        qlx::sym_multiply(k, got, kv);
        double res = 0.0;
        for (int j = 0; j < N; ++j) res = std::max(res, std::fabs(kv[j] - b[j]));
        CHECK(res <= 1e-10 * size);
      }
    }
}

void refuses_singular() {
  // Two equal rows of J and no regularisation: the second row's pivot is 0.
  std::vector<std::vector<double>> a = {{2, 0, 1, 1}, {0, 2, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 0}};
  SparseLdl ldl;
  CHECK(!ldl.factor(upper_of(a, false), {}, 1e-12));
  // A zero first pivot, whatever follows.
  std::vector<std::vector<double>> z = {{0, 1}, {1, 0}};
  CHECK(!ldl.factor(upper_of(z, false), {}, 1e-12));
  // The same matrix in the order that starts elsewhere is still singular
  // at its first pivot; with a nonzero diagonal it factors.
  z[0][0] = 1e-3;
  CHECK(ldl.factor(upper_of(z, false), {1, 0}, 1e-12) == false);
  CHECK(ldl.factor(upper_of(z, false), {}, 1e-12));
  std::vector<double> b = {1.0, 2.0};
  ldl.solve(b);
  CHECK(std::fabs(1e-3 * b[0] + b[1] - 1.0) < 1e-12 && std::fabs(b[0] - 2.0) < 1e-12);
}

// Repeats summed in place: each column's rows once, in the order they
// first came, tracked entries moved with them, and the matrix unchanged.
void sums_repeats() {
  SymCsc k;
  k.n = 3;
  // Column 0: (0); column 1: (0, 1, 0, 1); column 2: (2, 0, 2, 1, 2).
  k.p = {0, 1, 5, 10};
  k.i = {0, 0, 1, 0, 1, 2, 0, 2, 1, 2};
  k.x = {4, 1, 2, 0.5, 3, 1, 1, 2, 1, 4};
  std::vector<int> tracked = {0, 3, 4, 9};
  std::vector<double> v = {1, -2, 3}, before, after;
  qlx::sym_multiply(k, v, before);
  qlx::sum_repeats(k, tracked);
  CHECK(k.p == std::vector<int>({0, 1, 3, 6}));
  CHECK(k.i == std::vector<int>({0, 0, 1, 2, 0, 1}));
  CHECK(k.x == std::vector<double>({4, 1.5, 5, 7, 1, 1}));
  CHECK(tracked == std::vector<int>({0, 1, 2, 3}));
  qlx::sym_multiply(k, v, after);
  CHECK(after == before);
}

// The optimality system of a chain, [I A'; A 0] with a row
// x_i - 2 x_{i+1} + x_{i+2} per row of A, factored with its diagonal blocks
// moved apart by 1e-11: its eigenvalues reach down to about 1e-14, where
// refinement with the factor slows to a crawl (a rate of about 0.999 a pass
// along them) far from the system's rounding, and GMRES with the factor as
// preconditioner reaches it.
void gmres_on_a_chain() {
  const int n = 10000, m = n - 2, N = n + m;
  SymCsc k;
  k.n = N;
  k.p.push_back(0);
  for (int c = 0; c < N; ++c) {
    if (c < n) {
      k.i.push_back(c), k.x.push_back(1.0);
    } else {
      int r = c - n;
      for (int t = 0; t < 3; ++t) k.i.push_back(r + t), k.x.push_back(t == 1 ? -2.0 : 1.0);
      k.i.push_back(c), k.x.push_back(0.0);
    }
    k.p.push_back(static_cast<int>(k.i.size()));
  }
  SymCsc reg = k;
  for (int c = 0; c < N; ++c) reg.x[reg.p[c + 1] - 1] += c < n ? 1e-11 : -1e-11;
  std::vector<int> perm;
  CHECK(qlx::amd_order(reg.n, reg.p.data(), reg.i.data(), perm));
  SparseLdl ldl;
  CHECK(ldl.factor(reg, perm, 1e-15));
  // b: the data of a least-squares fit, b_j = sin(j) + j / n; rows' sides 0.
  std::vector<double> b(N, 0.0), v(N, 0.0), r, kv;
  for (int j = 0; j < n; ++j) b[j] = std::sin(static_cast<double>(j)) + static_cast<double>(j) / n;
  auto residual = [&](const std::vector<double> &at) {
    qlx::sym_multiply(k, at, kv);
    double w = 0.0;
    for (int j = 0; j < N; ++j) w = std::max(w, std::fabs(b[j] - kv[j]));
    return w;
  };
  // Refinement from 0 while a pass takes the residual down by 4 or more.
  double refined = INFINITY;
  for (int pass = 0; pass < 50; ++pass) {
    qlx::sym_multiply(k, v, kv);
    r.assign(N, 0.0);
    for (int j = 0; j < N; ++j) r[j] = b[j] - kv[j];
    ldl.solve(r);
    std::vector<double> w = v;
    for (int j = 0; j < N; ++j) w[j] += r[j];
    double now = residual(w);
    if (!(now < refined)) break;
    v.swap(w);
    bool slow = now > 0.25 * refined;
    refined = now;
    if (slow) break;
  }
  double vmax = 0.0;
  for (double x : v) vmax = std::max(vmax, std::fabs(x));
  const double target = 1e-13 * (3.0 * vmax + 2.0);
  // Refinement alone stops short of the target (by 6x in the order of
  // linalg/order.h, 10x and more in others); GMRES goes on to it.
  CHECK(refined > 2.0 * target);
  double got = qlx::gmres_refine(k, [&](std::vector<double> &x) { ldl.solve(x); }, b, v, target);
  CHECK(got <= target);
  CHECK(std::fabs(got - residual(v)) <= 1e-3 * target);
}

// psd_rows on Gram matrices F'F (F rows by (column, value) lists): the rows
// R must give F'F back to rounding (every entry, the fill's included), one
// row per unit of rank, each row's pivot first and in no later row; a
// matrix with a negative eigenvalue beyond the tolerance is refused.
using GramRows = std::vector<std::vector<std::pair<int, double>>>;

SymCsc gram_upper(const GramRows &f, int n, std::vector<std::vector<double>> &dense) {
  dense.assign(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
  for (const auto &row : f)
    for (auto [a, x] : row)
      for (auto [b, y] : row) dense[a][b] += x * y;
  return upper_of(dense, true);
}

// The largest entry of |K - R'R| and whether every pivot is first in its
// row and in no later row.
double rows_error(const qlx::SparseRows &rows, const std::vector<std::vector<double>> &k, bool &pivots_first) {
  size_t n = k.size();
  std::vector<std::vector<double>> e = k;
  std::vector<char> done(n, 0);
  pivots_first = true;
  for (size_t r = 0; r + 1 < rows.start.size(); ++r) {
    for (int p = rows.start[r]; p < rows.start[r + 1]; ++p) {
      pivots_first = pivots_first && !done[rows.idx[p]];
      for (int q = rows.start[r]; q < rows.start[r + 1]; ++q) e[rows.idx[p]][rows.idx[q]] -= rows.val[p] * rows.val[q];
    }
    done[rows.idx[rows.start[r]]] = 1;
  }
  double worst = 0.0;
  for (auto &row : e)
    for (double v : row) worst = std::max(worst, std::fabs(v));
  return worst;
}

void psd_rows_of_singular_matrices() {
  std::mt19937 gen(17);
  std::normal_distribution<double> normal;
  const int n = 300;
  // A banded F of n/2 rows (three entries a row in a window of 30), its
  // columns scrambled: rank n/2, pivots that a fixed order leaves at 1e-10
  // of their diagonals and less.
  std::vector<int> scramble(n);
  std::iota(scramble.begin(), scramble.end(), 0);
  std::shuffle(scramble.begin(), scramble.end(), gen);
  GramRows banded;
  for (int i = 0; i < n / 2; ++i) {
    std::vector<std::pair<int, double>> row;
    for (int t = 0; t < 3; ++t) row.push_back({scramble[std::min(2 * i + 10 * t + static_cast<int>(gen() % 10), n - 1)], normal(gen)});
    banded.push_back(row);
  }
  // Blocks: a definite chain, a rank-one block, and a nearly dependent
  // column (c = a + b + 1e-5 d) whose pivot is small and not zero.
  GramRows blocks;
  for (int j = 0; j < 40; ++j) blocks.push_back({{j, 1.0 + 0.1 * j}, {(j + 1) % 40, -0.5}});
  blocks.push_back({{40, 1.0}, {41, 2.0}, {42, -1.0}});
  blocks.push_back({{50, 1.0}, {52, 1.0}});
  blocks.push_back({{51, 1.0}, {52, 1.0}});
  blocks.push_back({{52, 1e-5}});
  struct Case {
    const char *name;
    GramRows f;
    int size, rank;
  };
  for (const Case &c : {Case{"banded", banded, n, -1}, Case{"blocks", blocks, 60, 40 + 1 + 3}}) {
    std::vector<std::vector<double>> k;
    SymCsc upper = gram_upper(c.f, c.size, k);
    qlx::SparseRows rows;
    CHECK(qlx::psd_rows(upper, 1e-14 * 10, 1e-6, rows));
    bool first = false;
    double err = rows_error(rows, k, first);
    CHECK(err < 1e-12);
    CHECK(first);
    int rank = c.rank;
    if (rank < 0) {  // the banded F's rank, by Gaussian elimination on its rows
      std::vector<std::vector<double>> a(c.f.size(), std::vector<double>(static_cast<size_t>(n), 0.0));
      for (size_t r = 0; r < c.f.size(); ++r)
        for (auto [j, v] : c.f[r]) a[r][j] += v;
      rank = 0;
      for (int col = 0; col < n && rank < static_cast<int>(a.size()); ++col) {
        size_t p = static_cast<size_t>(rank);
        for (size_t r = p; r < a.size(); ++r)
          if (std::fabs(a[r][col]) > std::fabs(a[p][col])) p = r;
        if (std::fabs(a[p][col]) < 1e-9) continue;
        std::swap(a[p], a[rank]);
        for (size_t r = rank + 1; r < a.size(); ++r) {
          double g = a[r][col] / a[rank][col];
          for (int q = col; q < n; ++q) a[r][q] -= g * a[rank][q];
        }
        ++rank;
      }
    }
    CHECK_EQ(static_cast<int>(rows.start.size()) - 1, rank);
  }
  // Not PSD: [[1, 2], [2, 1]] (eigenvalue -1), and a rank-one matrix less
  // 1e-3 on one diagonal entry; within the tolerance, less 1e-9 passes.
  std::vector<std::vector<double>> bad = {{1, 2}, {2, 1}};
  qlx::SparseRows rows;
  CHECK(!qlx::psd_rows(upper_of(bad, false), 1e-13, 1e-6, rows));
  for (double less : {1e-3, 1e-9}) {
    std::vector<std::vector<double>> k = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1 - less}};
    CHECK(qlx::psd_rows(upper_of(k, false), 1e-13, 1e-6, rows) == (less < 1e-6));
  }
}

}  // namespace

// The factorisation in extended precision (SparseLdlDoubleWord) on the
// normal matrix of 3000 third differences (D D', entries 20, -15, 6, -1 in
// a band of 7; condition about 1e20): from a right-hand side made in the
// pair of doubles from a known solution, the double factor's solve is off
// by far more than 1e-6 of the solution's size, the extended factor's (one
// solve, two passes of refinement) within 1e-12. A factor beyond max_flops is refused before
// any number is computed.
void wide_factor_of_a_chain() {
  const int n = 3000;
  const double band[] = {20.0, -15.0, 6.0, -1.0};
  SymCsc k;
  k.n = n;
  k.p.push_back(0);
  for (int c = 0; c < n; ++c) {
    for (int r = std::max(0, c - 3); r <= c; ++r) k.i.push_back(r), k.x.push_back(band[c - r]);
    k.p.push_back(static_cast<int>(k.i.size()));
  }
  std::vector<qlx::DoubleWord> want(n), b;
  for (int j = 0; j < n; ++j) want[j] = std::sin(0.01 * j) + 1.0;
  qlx::sym_multiply(k, want, b);
  auto error = [&](auto &v) {
    double e = 0.0;
    for (int j = 0; j < n; ++j) e = std::max(e, std::fabs(static_cast<double>(v[j] - want[j])));
    return e;
  };
  SparseLdl plain;
  CHECK(plain.factor(k, {}, 0.0));
  std::vector<double> bd(n);
  for (int j = 0; j < n; ++j) bd[j] = static_cast<double>(b[j]);
  plain.solve(bd);
  CHECK(!(error(bd) <= 1e-6));
  qlx::SparseLdlDoubleWord wide;
  CHECK(!wide.factor(k, {}, 0.0, 10.0));
  CHECK(wide.factor(k, {}, 0.0));
  std::vector<qlx::DoubleWord> v = b, r, kv;
  wide.solve(v);
  for (int pass = 0; pass < 2; ++pass) {
    qlx::sym_multiply(k, v, kv);
    r.resize(n);
    for (int j = 0; j < n; ++j) r[j] = b[j] - kv[j];
    wide.solve(r);
    for (int j = 0; j < n; ++j) v[j] += r[j];
  }
  CHECK(error(v) <= 1e-12);
}

// The pair of doubles (DoubleWord): sums and products keep what one double
// drops (1 + 1e-20 - 1, (1 + 2^-40)^2's last term), a quotient times its
// divisor gives back the dividend to 1e-30, and comparisons see the low
// word. Then the same chain as above factored by the up-looking
// factorisation in DoubleWord in its own order: from the right-hand side
// rounded to double, its solve with two passes of refinement (residuals in
// DoubleWord) is within 1e-12 of the solution where the double factor's is
// off by more than 1e-6.
void double_word_factor_of_a_chain() {
  using qlx::DoubleWord;
  const DoubleWord one(1.0), tiny(1e-20);
  CHECK(static_cast<double>((one + tiny) - one) == 1e-20);
  const DoubleWord e = one + DoubleWord(std::ldexp(1.0, -40));
  const DoubleWord sq = e * e - one - DoubleWord(std::ldexp(1.0, -39));
  CHECK(static_cast<double>(sq) == std::ldexp(1.0, -80));
  for (double a : {1.0, -7.0, 1e10, 3e-8})
    for (double b : {3.0, -0.1, 7e7, 1e-9}) {
      const DoubleWord q = DoubleWord(a) / DoubleWord(b);
      CHECK(std::fabs(static_cast<double>(q * DoubleWord(b) - DoubleWord(a))) <= 1e-30 * std::fabs(a));
    }
  CHECK(one < one + tiny && one + tiny > one && one + tiny != one && !(one < one));

  const int n = 3000;
  const double band[] = {20.0, -15.0, 6.0, -1.0};
  std::vector<int> cp{0}, ri;
  std::vector<double> kx;
  for (int c = 0; c < n; ++c) {
    for (int r = std::max(0, c - 3); r <= c; ++r) ri.push_back(r), kx.push_back(band[c - r]);
    cp.push_back(static_cast<int>(ri.size()));
  }
  std::vector<int> order(n), parent, cc;
  std::iota(order.begin(), order.end(), 0);
  qlx::PermutedUpper up;
  qlx::permute_upper(n, cp.data(), ri.data(), order.data(), up);
  qlx::elimination_tree(n, up, parent);
  qlx::column_counts(n, up, parent, cc);
  qlx::UpLookingPattern pat;
  CHECK(pat.make(n, std::move(up), parent, cc));
  std::vector<DoubleWord> lx(static_cast<size_t>(pat.entries())), d(n), y(n);
  qlx::PivotRule rule;
  rule.npos = n, rule.dyn_reg = 1e-8;
  CHECK(qlx::up_looking_factor(pat, kx.data(), order.data(), rule, qlx::UpLookingStop{}, lx.data(), d.data(),
                               y.data()) == qlx::UpLookingEnd::kDone);
  // K v in DoubleWord, K by its upper triangle.
  auto times = [&](const std::vector<DoubleWord> &v) {
    std::vector<DoubleWord> out(n);
    for (int c = 0; c < n; ++c)
      for (int t = cp[c]; t < cp[c + 1]; ++t) {
        out[ri[t]] += DoubleWord(kx[t]) * v[c];
        if (ri[t] != c) out[c] += DoubleWord(kx[t]) * v[ri[t]];
      }
    return out;
  };
  std::vector<DoubleWord> want(n);
  for (int j = 0; j < n; ++j) want[j] = std::sin(0.01 * j) + 1.0;
  const std::vector<DoubleWord> b = times(want);
  auto error = [&](const std::vector<DoubleWord> &v) {
    double err = 0.0;
    for (int j = 0; j < n; ++j) err = std::max(err, std::fabs(static_cast<double>(v[j] - want[j])));
    return err;
  };
  SymCsc k;
  k.n = n, k.p = cp, k.i = ri, k.x = kx;
  SparseLdl plain;
  CHECK(plain.factor(k, {}, 0.0));
  std::vector<double> bd(n);
  for (int j = 0; j < n; ++j) bd[j] = static_cast<double>(b[j]);
  plain.solve(bd);
  std::vector<DoubleWord> plain_v(bd.begin(), bd.end());
  CHECK(!(error(plain_v) <= 1e-6));
  std::vector<DoubleWord> v = b;
  qlx::ldl_solve_columns(n, pat.lp.data(), pat.li.data(), lx.data(), d.data(), v.data());
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<DoubleWord> r = times(v);
    for (int j = 0; j < n; ++j) r[j] = b[j] - r[j];
    qlx::ldl_solve_columns(n, pat.lp.data(), pat.li.data(), lx.data(), d.data(), r.data());
    for (int j = 0; j < n; ++j) v[j] += r[j];
  }
  CHECK(error(v) <= 1e-12);
}

int main() {
  solves_against_dense();
  wide_factor_of_a_chain();
  double_word_factor_of_a_chain();
  refuses_singular();
  sums_repeats();
  gmres_on_a_chain();
  psd_rows_of_singular_matrices();
  return check_report("test_sparse_ldl");
}
