// The simplicial sparse LDL' factorisation of sparse_ldl.h, by the symbolic
// phases and the up-looking factorisation of up_looking.h; the
// minimum-degree order, the rows of PSD matrices and GMRES refinement.
#include "solve/linalg/sparse_ldl.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "solve/linalg/triangular.h"
#include "solve/linalg/up_looking.h"
#include "solve/run/time/stop_poll.h"

namespace qlx {

template <class T>
bool BasicSparseLdl<T>::factor(const SymCsc &k, const std::vector<int> &perm, double tiny, double max_flops) {
  const int n = k.n;
  n_ = n;
  perm_ = perm;
  if (perm_.empty()) {
    perm_.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) perm_[j] = j;
  }
  // The symbolic phases (up_looking.h), then the numbers.
  std::vector<int> pinv(static_cast<size_t>(n)), parent, cc;
  for (int j = 0; j < n; ++j) pinv[perm_[j]] = j;
  PermutedUpper up;
  permute_upper(n, k.p.data(), k.i.data(), pinv.data(), up);
  elimination_tree(n, up, parent);
  column_counts(n, up, parent, cc);
  if (max_flops < INFINITY) {
    double flops = 0.0;
    for (int j = 0; j < n; ++j) flops += static_cast<double>(cc[j] - 1) * (cc[j] - 1);
    if (flops > max_flops) return false;
  }
  if (!pattern_.make(n, std::move(up), parent, cc)) return false;
  lx_.assign(static_cast<size_t>(pattern_.entries()), T(0));
  d_.assign(static_cast<size_t>(n), T(0));
  work_.assign(static_cast<size_t>(n), T(0));
  PivotRule rule;
  rule.checked = true, rule.tiny = tiny;
  // The run's stop looked at before every row.
  UpLookingStop stop;
  stop.check = [](void *, double) {
    poll_stop();
    return false;
  };
  const UpLookingEnd end =
      up_looking_factor(pattern_, k.x.data(), perm_.data(), rule, stop, lx_.data(), d_.data(), work_.data());
  // L's columns are kept for the solves; the rest of the pattern is not.
  for (auto *v : {&pattern_.k.p, &pattern_.k.i, &pattern_.k.t, &pattern_.rp, &pattern_.rj, &pattern_.rq})
    std::vector<int>().swap(*v);
  return end == UpLookingEnd::kDone;
}

template <class T>
void BasicSparseLdl<T>::solve(std::vector<T> &b) const {
  work_.resize(static_cast<size_t>(n_));
  std::vector<T> &v = work_;
  for (int j = 0; j < n_; ++j) v[j] = b[perm_[j]];
  ldl_solve_columns(n_, pattern_.lp.data(), pattern_.li.data(), lx_.data(), d_.data(), v.data());
  for (int j = 0; j < n_; ++j) b[perm_[j]] = v[j];
}

template class BasicSparseLdl<double>;
template class BasicSparseLdl<DoubleWord>;

template <class T>
void sym_multiply(const SymCsc &k, const std::vector<T> &v, std::vector<T> &y) {
  y.assign(static_cast<size_t>(k.n), T(0));
  for (int c = 0; c < k.n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t) {
      int r = k.i[t];
      const T a = k.x[t];
      y[r] += a * v[c];
      if (r != c) y[c] += a * v[r];
    }
}

template void sym_multiply<double>(const SymCsc &, const std::vector<double> &, std::vector<double> &);
template void sym_multiply<DoubleWord>(const SymCsc &, const std::vector<DoubleWord> &,
                                        std::vector<DoubleWord> &);

}  // namespace qlx

namespace qlx {

void sum_repeats(SymCsc &k, std::vector<int> &positions) {
  // at[r]: where row r's entry of the current column went (-1: none yet).
  std::vector<int> at(static_cast<size_t>(k.n), -1), moved(k.i.size());
  int out = 0;
  for (int c = 0; c < k.n; ++c) {
    const int first = out, from = k.p[c], to = k.p[c + 1];
    for (int t = from; t < to; ++t) {
      const int r = k.i[t];
      if (at[r] >= first) {
        k.x[at[r]] += k.x[t];
      } else {
        at[r] = out;
        k.i[out] = r, k.x[out] = k.x[t];
        ++out;
      }
      moved[t] = at[r];
    }
    k.p[c] = first;
  }
  k.p[k.n] = out;
  k.i.resize(static_cast<size_t>(out)), k.x.resize(static_cast<size_t>(out));
  for (int &q : positions) q = moved[q];
}

double gmres_refine(const SymCsc &k, const Preconditioner &pre, const std::vector<double> &b, std::vector<double> &v,
                    double target, int restart, int max_iters) {
  const size_t n = static_cast<size_t>(k.n);
  auto residual = [&](const std::vector<double> &at, std::vector<double> &r) {
    std::vector<double> kv;
    sym_multiply(k, at, kv);
    double worst = 0.0;
    r.resize(n);
    for (size_t j = 0; j < n; ++j) r[j] = b[j] - kv[j], worst = std::max(worst, std::fabs(r[j]));
    return worst;
  };
  auto dot = [&](const std::vector<double> &a, const std::vector<double> &c) {
    double t = 0.0;
    for (size_t j = 0; j < n; ++j) t += a[j] * c[j];
    return t;
  };
  std::vector<double> r;
  double best = residual(v, r);
  int iters = 0;
  while (best > target && iters < max_iters) {
    const int m = std::min(restart, max_iters - iters);
    // Arnoldi on K M^-1 from r, with Givens rotations keeping the least
    // squares problem triangular.
    std::vector<std::vector<double>> basis;
    basis.reserve(static_cast<size_t>(m) + 1);
    std::vector<double> h(static_cast<size_t>((m + 1) * m), 0.0), cs(m), sn(m), g(static_cast<size_t>(m) + 1, 0.0);
    double beta = std::sqrt(dot(r, r));
    if (!(beta > 0.0) || !std::isfinite(beta)) break;
    basis.emplace_back(r);
    for (double &x : basis[0]) x /= beta;
    g[0] = beta;
    int used = 0;
    for (int j = 0; j < m; ++j, ++iters) {
      poll_stop();
      std::vector<double> z = basis[j], w;
      pre(z);
      sym_multiply(k, z, w);
      for (int i = 0; i <= j; ++i) {
        double hij = dot(w, basis[i]);
        h[i * m + j] = hij;
        for (size_t t = 0; t < n; ++t) w[t] -= hij * basis[i][t];
      }
      double hn = std::sqrt(dot(w, w));
      h[(j + 1) * m + j] = hn;
      for (int i = 0; i < j; ++i) {
        double a = h[i * m + j], c = h[(i + 1) * m + j];
        h[i * m + j] = cs[i] * a + sn[i] * c;
        h[(i + 1) * m + j] = -sn[i] * a + cs[i] * c;
      }
      double a = h[j * m + j], c = h[(j + 1) * m + j], rr = std::hypot(a, c);
      if (!(rr > 0.0) || !std::isfinite(rr)) break;
      cs[j] = a / rr, sn[j] = c / rr;
      h[j * m + j] = rr, h[(j + 1) * m + j] = 0.0;
      g[j + 1] = -sn[j] * g[j], g[j] = cs[j] * g[j];
      used = j + 1;
      if (!(hn > 0.0) || std::fabs(g[j + 1]) <= 1e-3 * target) break;
      for (double &x : w) x /= hn;
      basis.emplace_back(std::move(w));
    }
    if (used == 0) break;
    // u = V y with H y = g (H's first `used` rows and columns, upper
    // triangular: the transpose of the lower factor ht by rows), then
    // v + M^-1 u.
    const size_t nu = static_cast<size_t>(used);
    std::vector<double> ht(nu * nu, 0.0), yv(g.begin(), g.begin() + used), u(n, 0.0);
    for (size_t i = 0; i < nu; ++i)
      for (size_t q = i; q < nu; ++q) ht[q * nu + i] = h[i * m + q];
    solve_lower_transposed(ht.data(), nu, nu, yv.data());
    for (int i = 0; i < used; ++i)
      for (size_t t = 0; t < n; ++t) u[t] += yv[i] * basis[i][t];
    pre(u);
    std::vector<double> next = v, nr;
    for (size_t t = 0; t < n; ++t) next[t] += u[t];
    double got = residual(next, nr);
    if (!(got < best)) break;
    v.swap(next), r.swap(nr);
    best = got;
  }
  return best;
}

}  // namespace qlx

namespace qlx {

namespace {

// A pivot at least this share of its node's diagonal entry is taken at
// once; a smaller one, where not a zero pivot, waits for the pivoted
// elimination at the end. In a fixed order a pivot can be as small as a
// column's distance from those before it makes it, and one that rounding
// leaves at 1e-8 of its diagonal already costs the factor 1e-8 of the
// quadratic's size (banded F'F: 1e-10 to 1e-7 against 1e-14 with 0.1).
constexpr double kTakeShare = 0.1;
// A pivot at most this share of its diagonal entry is zero where its
// entries allow (what elimination leaves of a dependent column is rounding
// of entries near its size).
constexpr double kZeroShare = 1e-11;
// ... and whose entries are at most this many times tiny: a larger one,
// left out, would be an error far beyond rounding (a PSD matrix bounds
// them only by sqrt(tiny) times their diagonals), so that node waits for
// the pivoted factorisation too.
constexpr double kZeroEntries = 100.0;

// K's graph eliminated node by node into the rows of a factor (psd_rows):
// each node's neighbours and the entries with them, its diagonal (as
// elimination leaves it, and as K had it), and whether it is still in the
// graph (0), done (1) or kept for the pivoted elimination at the end (2).
class PsdElimination {
 public:
  PsdElimination(const SymCsc &k, SparseRows &rows);

  // Minimum degree, each pivot taken where well above its share of its
  // diagonal entry, a zero pivot left out, the others kept for last
  // (`last`). False where K is not finite or the work passes max_work.
  bool by_min_degree(double tiny, double zero_tol, double max_work, std::vector<int> &last);
  // The nodes kept for last, the largest diagonal first (the pivoted
  // Cholesky factorisation, on the graph), until every diagonal left is at
  // most tiny. False as above.
  bool largest_first(double tiny, double max_work, const std::vector<int> &last);
  // Whether what is left of the nodes kept for last is within zero_tol.
  bool rest_within(double zero_tol, const std::vector<int> &last) const;

 private:
  // v out of the graph: with `pivot`, its row, and its neighbours less its
  // outer product (they become a clique). Returns its former neighbours.
  std::vector<int> eliminate(int v, bool pivot);
  void drop_from_neighbours(int v, const std::vector<int> &nb);
  // Whether v's pivot is zero: at rounding size against its diagonal
  // entry, and its entries small enough to leave out.
  bool zero_pivot(int v, double tiny, double zero_tol) const {
    const double d = diag_[v];
    return d <= std::max(tiny, kZeroShare * first_[v]) && d >= -zero_tol && largest_entry(v) <= kZeroEntries * tiny;
  }
  double largest_entry(int v) const {
    double largest = 0.0;
    for (double x : val_[v]) largest = std::max(largest, std::fabs(x));
    return largest;
  }

  SparseRows &rows_;
  std::vector<std::vector<int>> adj_;
  std::vector<std::vector<double>> val_;
  std::vector<double> diag_, first_;
  std::vector<int> pos_;
  std::vector<char> state_;
  double work_ = 0.0;
};

PsdElimination::PsdElimination(const SymCsc &k, SparseRows &rows) : rows_(rows) {
  const size_t n = static_cast<size_t>(k.n);
  adj_.resize(n), val_.resize(n), diag_.assign(n, 0.0), pos_.assign(n, -1), state_.assign(n, 0);
  for (int c = 0; c < k.n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t) {
      const int r = k.i[t];
      if (r == c) {
        diag_[c] += k.x[t];
        continue;
      }
      adj_[c].push_back(r), val_[c].push_back(k.x[t]);
      adj_[r].push_back(c), val_[r].push_back(k.x[t]);
    }
  for (size_t v = 0; v < n; ++v) {  // repeats summed
    std::vector<int> &a = adj_[v];
    std::vector<double> &x = val_[v];
    size_t keep = 0;
    for (size_t q = 0; q < a.size(); ++q) {
      if (pos_[a[q]] >= 0) {
        x[pos_[a[q]]] += x[q];
        continue;
      }
      pos_[a[q]] = static_cast<int>(keep), a[keep] = a[q], x[keep++] = x[q];
    }
    for (size_t q = 0; q < keep; ++q) pos_[a[q]] = -1;
    a.resize(keep), x.resize(keep);
  }
  first_ = diag_;
}

void PsdElimination::drop_from_neighbours(int v, const std::vector<int> &nb) {
  for (int u : nb) {
    std::vector<int> &a = adj_[u];
    for (size_t q = 0; q < a.size(); ++q)
      if (a[q] == v) {
        a[q] = a.back(), a.pop_back();
        val_[u][q] = val_[u].back(), val_[u].pop_back();
        break;
      }
  }
}

std::vector<int> PsdElimination::eliminate(int v, bool pivot) {
  std::vector<int> nb;
  std::vector<double> nx;
  nb.swap(adj_[v]), nx.swap(val_[v]);
  state_[v] = 1;
  drop_from_neighbours(v, nb);
  if (!pivot) return nb;
  const double d = diag_[v], root = std::sqrt(d);
  rows_.idx.push_back(v), rows_.val.push_back(root);
  for (size_t q = 0; q < nb.size(); ++q) rows_.idx.push_back(nb[q]), rows_.val.push_back(nx[q] / root);
  rows_.start.push_back(static_cast<int>(rows_.idx.size()));
  for (size_t a = 0; a < nb.size(); ++a) {
    const int u = nb[a];
    const double lu = nx[a] / d;
    diag_[u] -= lu * nx[a];
    std::vector<int> &au = adj_[u];
    std::vector<double> &xu = val_[u];
    work_ += static_cast<double>(au.size() + nb.size());
    for (size_t q = 0; q < au.size(); ++q) pos_[au[q]] = static_cast<int>(q);
    for (size_t b = 0; b < nb.size(); ++b) {
      const int w = nb[b];
      if (w == u) continue;
      if (pos_[w] >= 0) {
        xu[pos_[w]] -= lu * nx[b];
      } else {
        pos_[w] = static_cast<int>(au.size());
        au.push_back(w), xu.push_back(-lu * nx[b]);
      }
    }
    for (int w : au) pos_[w] = -1;
  }
  return nb;
}

bool PsdElimination::by_min_degree(double tiny, double zero_tol, double max_work, std::vector<int> &last) {
  const int n = static_cast<int>(adj_.size());
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<std::pair<int, int>>> queue;
  for (int v = 0; v < n; ++v) queue.emplace(static_cast<int>(adj_[v].size()), v);
  while (!queue.empty()) {
    auto [deg, v] = queue.top();
    queue.pop();
    if (state_[v] != 0 || deg != static_cast<int>(adj_[v].size())) continue;
    poll_stop();
    const double d = diag_[v];
    if (!std::isfinite(d)) return false;
    const bool pivot = d > tiny && d >= kTakeShare * first_[v];
    if (!pivot && !zero_pivot(v, tiny, zero_tol)) {
      state_[v] = 2;  // for the pivoted elimination
      last.push_back(v);
      continue;
    }
    for (int u : eliminate(v, pivot))
      if (state_[u] == 0) queue.emplace(static_cast<int>(adj_[u].size()), u);
    if (work_ > max_work) return false;
  }
  return true;
}

bool PsdElimination::largest_first(double tiny, double max_work, const std::vector<int> &last) {
  std::priority_queue<std::pair<double, int>> big;
  for (int v : last) big.emplace(diag_[v], v);
  while (!big.empty()) {
    auto [d, v] = big.top();
    big.pop();
    if (state_[v] != 2 || d != diag_[v]) continue;
    poll_stop();
    if (!std::isfinite(d)) return false;
    if (!(d > tiny)) break;
    for (int u : eliminate(v, true))
      if (state_[u] == 2) big.emplace(diag_[u], u);
    if (work_ > max_work) return false;
  }
  return true;
}

bool PsdElimination::rest_within(double zero_tol, const std::vector<int> &last) const {
  for (int v : last)
    if (state_[v] == 2 && (diag_[v] < -zero_tol || largest_entry(v) > zero_tol)) return false;
  return true;
}

}  // namespace

bool psd_rows(const SymCsc &k, double tiny, double zero_tol, SparseRows &rows, double max_work) {
  rows = SparseRows{};
  PsdElimination graph(k, rows);
  // Minimum degree first, then the nodes kept for last by the largest
  // diagonal: the entries then left are the error and must be within
  // zero_tol.
  std::vector<int> last;
  if (!graph.by_min_degree(tiny, zero_tol, max_work, last)) return false;
  if (!graph.largest_first(tiny, max_work, last)) return false;
  return graph.rest_within(zero_tol, last);
}

}  // namespace qlx
