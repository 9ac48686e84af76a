// The conic engine's expanded cone blocks (solve/conic/kkt.*, compiled
// into this test with the supernodal LDL'): a cone's Nesterov-Todd block
// B = eta^2 (2 w w' - J), from a random interior pair (s, z) as the solver
// scales it, is split into D + u u' - v v' with D positive and D - v v'
// definite; and the KKT system with the cone's rows expanded (two rows
// added, one with a positive pivot) has the same solution as the one with
// the dense block, in every order the factorisation takes. Cases: cone
// sizes, and points from well inside the cone to near its boundary (w's
// head large, B badly conditioned). The product the refinement's residual
// takes (upper_product) against the dense one, on quasi-definite systems
// with positive, negative and added positive rows.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "check.h"
#include "dense_solve.h"
#include "solve/conic/kkt.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// A point of the cone's interior: tail random, head the tail's norm times
// (1 + margin).
std::vector<double> interior(std::mt19937 &rng, int q, double margin) {
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> p(q);
  double t = 0.0;
  for (int i = 1; i < q; ++i) p[i] = g(rng), t += p[i] * p[i];
  p[0] = std::sqrt(t) * (1.0 + margin);
  return p;
}

double jnorm(const std::vector<double> &p) {
  double t = p[0] * p[0];
  for (size_t i = 1; i < p.size(); ++i) t -= p[i] * p[i];
  return std::sqrt(t);
}

// The scaling point w (w' J w = 1) and eta^2 of the pair (s, z), and the
// block eta^2 (2 w w' - J).
Dense nt_block(const std::vector<double> &s, const std::vector<double> &z) {
  const int q = static_cast<int>(s.size());
  const double ns = jnorm(s), nz = jnorm(z);
  std::vector<double> sb(q), zb(q), w(q);
  double dot = 0.0;
  for (int i = 0; i < q; ++i) sb[i] = s[i] / ns, zb[i] = z[i] / nz, dot += sb[i] * zb[i];
  const double gamma = std::sqrt(0.5 * (1.0 + dot));
  w[0] = (sb[0] + zb[0]) / (2.0 * gamma);
  for (int i = 1; i < q; ++i) w[i] = (sb[i] - zb[i]) / (2.0 * gamma);
  const double eta2 = ns / nz;
  Dense b(q, std::vector<double>(q));
  for (int i = 0; i < q; ++i)
    for (int j = 0; j < q; ++j) b[i][j] = eta2 * (2.0 * w[i] * w[j] - (i == j ? (i == 0 ? 1.0 : -1.0) : 0.0));
  return b;
}

std::vector<double> packed(const Dense &b) {
  std::vector<double> p;
  for (size_t c = 0; c < b.size(); ++c)
    for (size_t r = 0; r <= c; ++r) p.push_back(b[r][c]);
  return p;
}

struct Upper {
  std::vector<int> cp{0}, ri;
  std::vector<double> x;
};

Upper upper_of(const Dense &a) {
  Upper u;
  const int n = static_cast<int>(a.size());
  for (int c = 0; c < n; ++c) {
    for (int r = 0; r <= c; ++r)
      if (a[r][c] != 0.0 || r == c) u.ri.push_back(r), u.x.push_back(a[r][c]);
    u.cp.push_back(static_cast<int>(u.ri.size()));
  }
  return u;
}

void check_case(int q, double margin, unsigned seed) {
  std::mt19937 rng(seed);
  const Dense b = nt_block(interior(rng, q, margin), interior(rng, q, margin));
  std::vector<double> d(q), u(q), v(q);
  CHECK(qlx::expand_block(packed(b).data(), q, d.data(), u.data(), v.data()));
  // D + u u' - v v' is the block to its rounding; D positive, v' D^-1 v < 1.
  double size = 0.0, err = 0.0, vdv = 0.0;
  for (int i = 0; i < q; ++i) {
    CHECK(d[i] > 0.0);
    vdv += v[i] * v[i] / d[i];
    for (int j = 0; j < q; ++j) {
      size = std::max(size, std::fabs(b[i][j]));
      err = std::max(err, std::fabs((i == j ? d[i] : 0.0) + u[i] * u[j] - v[i] * v[j] - b[i][j]));
    }
  }
  CHECK(err <= 1e-13 * size);
  CHECK(vdv < 1.0);

  // KKT systems over nx columns: [P + I, G'; G, -(B + eps I)] dense, and
  // with the cone's rows expanded: rows z get -(D + eps), and rows s (pivot
  // +1) and t (pivot -1) hold u and v.
  const int nx = 6, n = nx + q, ne = n + 2;
  const double eps = 1e-9;
  std::uniform_real_distribution<double> un(-1.0, 1.0);
  Dense g(q, std::vector<double>(nx));
  for (auto &row : g)
    for (double &x : row) x = un(rng);
  Dense k(n, std::vector<double>(n, 0.0)), ke(ne, std::vector<double>(ne, 0.0));
  for (int i = 0; i < nx; ++i) k[i][i] = ke[i][i] = 1.0 + 0.5 * (i % 3);
  for (int r = 0; r < q; ++r)
    for (int c = 0; c < nx; ++c) k[nx + r][c] = k[c][nx + r] = ke[nx + r][c] = ke[c][nx + r] = g[r][c];
  for (int i = 0; i < q; ++i) {
    for (int j = 0; j < q; ++j) k[nx + i][nx + j] = -b[i][j] - (i == j ? eps : 0.0);
    ke[nx + i][nx + i] = -d[i] - eps;
    ke[nx + i][n] = ke[n][nx + i] = u[i];
    ke[nx + i][n + 1] = ke[n + 1][nx + i] = v[i];
  }
  ke[n][n] = 1.0, ke[n + 1][n + 1] = -1.0;
  std::vector<double> rhs(n), rhse(ne, 0.0);
  for (int i = 0; i < n; ++i) rhs[i] = rhse[i] = un(rng);
  const std::vector<double> ref = dense_solve(k, rhs);
  double scale = 0.0;
  for (double x : ref) scale = std::max(scale, std::fabs(x));

  Upper up = upper_of(ke);
  std::vector<char> positive(ne, 0);
  positive[n] = 1;
  // Orders: as numbered, the added rows first, and two random ones.
  std::vector<std::vector<int>> orders(4, std::vector<int>(ne));
  std::iota(orders[0].begin(), orders[0].end(), 0);
  orders[1] = orders[0];
  std::rotate(orders[1].begin(), orders[1].begin() + n, orders[1].end());
  for (int o = 2; o < 4; ++o) {
    orders[o] = orders[0];
    std::shuffle(orders[o].begin(), orders[o].end(), rng);
  }
  for (const auto &order : orders) {
    qlx::SupernodalLdl ldl;
    CHECK(ldl.analyse(ne, up.cp.data(), up.ri.data(), order) && ldl.allocate());
    ldl.set_positive_rows(positive);
    ldl.factor(up.x.data(), nx, 1e-7);
    // Every pivot on its row's side: no regularisation took one.
    for (int j = 0; j < ne; ++j) {
      const int row = ldl.order()[j];
      const bool pos = row < nx || row == n;
      CHECK(pos ? ldl.pivots()[j] > 1e-11 : ldl.pivots()[j] < -1e-11);
    }
    std::vector<double> x = rhse;
    ldl.solve(x.data());
    double diff = 0.0;
    for (int i = 0; i < n; ++i) diff = std::max(diff, std::fabs(x[i] - ref[i]));
    CHECK(diff <= 1e-7 * std::max(1.0, scale));
  }
}

// A symmetric matrix's upper triangle by columns, each column's entries
// shuffled (the diagonal anywhere among them), zeros left out (a zero
// diagonal too: diag_t -1).
struct Shuffled {
  std::vector<int> cp{0}, ri, diag_t;
  std::vector<double> kx;
};
Shuffled shuffled_upper(const Dense &k, std::mt19937 &rng) {
  Shuffled u;
  const int n = static_cast<int>(k.size());
  u.diag_t.assign(n, -1);
  for (int c = 0; c < n; ++c) {
    std::vector<int> rows;
    for (int r = 0; r <= c; ++r)
      if (k[r][c] != 0.0) rows.push_back(r);
    std::shuffle(rows.begin(), rows.end(), rng);
    for (int r : rows) {
      if (r == c) u.diag_t[c] = static_cast<int>(u.ri.size());
      u.ri.push_back(r), u.kx.push_back(k[r][c]);
    }
    u.cp.push_back(static_cast<int>(u.ri.size()));
  }
  return u;
}

// b - (K + F) v through upper_product, and its largest entry.
double residual_of(const Shuffled &u, const std::vector<double> &fix, const std::vector<double> &b,
                   const std::vector<double> &v, std::vector<double> &r) {
  const int n = static_cast<int>(b.size());
  std::vector<double> y(n);
  qlx::upper_product(n, u.cp.data(), u.ri.data(), u.kx.data(), u.diag_t.data(), v.data(), y.data());
  double worst = 0.0;
  for (int i = 0; i < n; ++i) r[i] = b[i] - y[i] - fix[i] * v[i], worst = std::max(worst, std::fabs(r[i]));
  return worst;
}

// upper_product on a random quasi-definite system (npos rows with positive
// pivots, nneg negative, nadd added rows with positive pivots, as an
// expanded cone's) against the dense product, with and without a diagonal
// entry, each column's entries in any order; then the factor of K, its
// pivots on their rows' sides, solves it to rounding by that product, and
// one refinement step on the residual against K + F (F of the
// regularisations' size) takes it down.
void check_residual(int npos, int nneg, int nadd, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> un(-1.0, 1.0);
  const int n = npos + nneg + nadd;
  Dense k(n, std::vector<double>(n, 0.0));
  // Quasi-definite: each sign's block diagonally dominant, the coupling
  // between them free.
  auto positive_row = [&](int i) { return i < npos || i >= npos + nneg; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      if (un(rng) > 0.6) k[i][j] = k[j][i] = un(rng);
  for (int i = 0; i < n; ++i) {
    double own = 0.5 + std::fabs(un(rng));
    for (int j = 0; j < n; ++j)
      if (j != i && positive_row(j) == positive_row(i)) own += std::fabs(k[i][j]);
    k[i][i] = positive_row(i) ? own : -own;
  }
  std::vector<double> fix(n), b(n), v(n), r(n), y(n);
  for (int i = 0; i < n; ++i) fix[i] = 1e-8 * un(rng), b[i] = un(rng), v[i] = un(rng);
  for (int zero_diagonal = 0; zero_diagonal < 2; ++zero_diagonal) {
    Dense kk = k;
    if (zero_diagonal) kk[n / 3][n / 3] = 0.0;
    const Shuffled u = shuffled_upper(kk, rng);
    CHECK(!zero_diagonal || u.diag_t[n / 3] == -1);
    qlx::upper_product(n, u.cp.data(), u.ri.data(), u.kx.data(), u.diag_t.data(), v.data(), y.data());
    for (int i = 0; i < n; ++i) {
      double want = 0.0, size = 0.0;
      for (int j = 0; j < n; ++j) want += kk[i][j] * v[j], size += std::fabs(kk[i][j] * v[j]);
      CHECK(std::fabs(y[i] - want) <= 1e-14 * size);
    }
  }
  const Shuffled u = shuffled_upper(k, rng);
  std::vector<double> bad = v;
  bad[n / 2] = NAN;
  qlx::upper_product(n, u.cp.data(), u.ri.data(), u.kx.data(), u.diag_t.data(), bad.data(), y.data());
  CHECK(std::isnan(y[n / 2]));

  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<char> positive(n, 0);
  for (int i = npos + nneg; i < n; ++i) positive[i] = 1;
  qlx::SupernodalLdl ldl;
  CHECK(ldl.analyse(n, u.cp.data(), u.ri.data(), order) && ldl.allocate());
  ldl.set_positive_rows(positive);
  CHECK(ldl.factor(u.kx.data(), npos, 1e-7));
  for (int j = 0; j < n; ++j) CHECK(positive_row(ldl.order()[j]) ? ldl.pivots()[j] > 1e-11 : ldl.pivots()[j] < -1e-11);
  std::vector<double> x = b;
  ldl.solve(x.data());
  double xs = 1.0;
  for (double e : x) xs = std::max(xs, std::fabs(e));
  CHECK(residual_of(u, std::vector<double>(n, 0.0), b, x, r) <= 1e-12 * xs);
  const double before = residual_of(u, fix, b, x, r);
  CHECK(before <= 1e-7 * xs);
  std::vector<double> step = r;
  ldl.solve(step.data());
  for (int i = 0; i < n; ++i) x[i] += step[i];
  CHECK(residual_of(u, fix, b, x, r) <= 1e-3 * before + 1e-12 * xs);
}

}  // namespace

int main() {
  // (entries, how far inside the cone both points are, seed)
  const struct {
    int q;
    double margin;
    unsigned seed;
  } cases[] = {{3, 1.0, 1}, {16, 0.5, 2}, {41, 1e-2, 3}, {41, 1e-6, 4}, {120, 1e-4, 5}};
  for (const auto &c : cases) check_case(c.q, c.margin, c.seed);
  // (positive rows, negative rows, added positive rows, seed)
  const int systems[][4] = {{5, 4, 0, 11}, {30, 50, 2, 12}, {80, 40, 6, 13}};
  for (const auto &c : systems) check_residual(c[0], c[1], c[2], static_cast<unsigned>(c[3]));
  // Not a cone's block: refused.
  std::vector<double> d(3), u(3), v(3), bad{-1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
  CHECK(!qlx::expand_block(bad.data(), 3, d.data(), u.data(), v.data()));
  return check_report("test_cone_expansion");
}
