// The conic engine's solve (see conic.h): the program made flat for the
// solver with large cones split into trees, the solver's call, and the
// certificates of infeasibility and unboundedness it does not give itself.
#include "solve/conic/conic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "solve/engine.h"
#include "solve/conic/qoco_api.h"
#include "solve/run.h"
#include "solve/sparse_ldl.h"
#include "solve/polish.h"
#include "solve/terminate.h"

namespace qlx {
namespace {

// Cones of more entries than this are split: the solver keeps a dense block
// per cone, so a cone of hundreds of entries costs far more than a tree of
// small ones with a new variable per inner node.
constexpr size_t kMaxConeSize = 9;
constexpr size_t kFanIn = 8;
// Cones of at least this many tail entries whose rows fill at most this
// share of the square of their columns (and hold two or more columns a
// row on average) are split into squares of kSquareSize entries (see
// flatten).
constexpr size_t kSquaresMin = 64;
constexpr double kSquaresShare = 0.1;
constexpr size_t kSquareSize = 2;
// The solver's tolerance for a second try when a finer one was not reached.
constexpr double kCoarseTol = 1e-10;

// The program as the solver takes it: the objective and the equalities,
// the orthant rows, then the cones' rows in order (q their sizes).
struct Flat : EqualityProgram {
  std::vector<ConeRow> g;
  std::vector<double> h;
  int l = 0;
  std::vector<int> q;
};

// Where a cone of the program went in the flat program: each entry's row
// (`rows[entry]`, its tail's rows `tail_scale` times the entries), and for
// a cone split into squares (below) the rows whose duals add to its head's.
struct ConeRows {
  std::vector<int> rows;
  std::vector<int> to_head;
  double tail_scale = 1.0;
};

// Whether a cone is split into squares rather than into a tree: a large one
// whose tail rows are sparse but not single columns (the rows of a sparse
// factor). A tree's leaf holds kFanIn rows in one dense block, which couples
// the union of their columns in the solver's factorisation; for such rows
// that union is far larger than one row's columns, and the trees' cost grew
// with it (a cone of 1,500 sparse rows: seconds an iteration). A cone of
// single columns (a lifted vector) costs its leaves nothing of the kind and
// keeps its tree, as does a dense one, whose rows share their columns.
bool split_into_squares(const ConeProgram::Cone &cone) {
  const size_t tail = cone.g.size() - 1;
  if (tail < kSquaresMin) return false;
  size_t nnz = 0;
  for (size_t e = 1; e < cone.g.size(); ++e) nnz += cone.g[e].idx.size();
  if (nnz < 2 * tail) return false;
  // Its columns counted by sorting (the cone's own terms, not the model's
  // columns, set the cost).
  std::vector<int> cols;
  cols.reserve(nnz);
  for (size_t e = 1; e < cone.g.size(); ++e) cols.insert(cols.end(), cone.g[e].idx.begin(), cone.g[e].idx.end());
  std::sort(cols.begin(), cols.end());
  const size_t distinct = static_cast<size_t>(std::unique(cols.begin(), cols.end()) - cols.begin());
  return static_cast<double>(nnz) <= kSquaresShare * static_cast<double>(tail) * static_cast<double>(distinct);
}

// The flat program of `cp` and where each of its cones went. With
// `squares`, the cones split_into_squares picks are split into squares;
// the rest (all of them without it) into trees.
Flat flatten(const ConeProgram &cp, std::vector<ConeRows> &where, bool squares) {
  Flat f;
  f.n = cp.n;
  f.c = cp.c;
  f.pi = cp.pi, f.pj = cp.pj, f.pv = cp.pv;
  f.a = cp.a, f.b = cp.b;
  f.g = cp.g, f.h = cp.h;
  where.assign(cp.cones.size(), {});
  // A cone |u| <= t split into squares: |u_g|^2 <= t s_g for each group g
  // of kSquareSize tail entries, a new variable s_g each, and
  // sum s_g <= t, an orthant row. Each group is the cone
  // (t + s_g, 2 u_g, t - s_g), and holds only its own rows' columns, s_g
  // and t. (The same cone halved, ((t + s_g)/2, u_g, (t - s_g)/2), took
  // the solver 25 iterations on sparse ellipsoids 1000x3 where this takes
  // 15.) A head over several columns is first made a new variable
  // tau (an equality row), so that the groups share one column. The
  // orthant rows come before every cone: they are made first, and the
  // groups' cones below.
  struct Squares {
    ConeRow t;  // the head, t = th - t'x
    double th = 0.0;
    int s0 = 0;  // the first s_g
  };
  std::vector<Squares> sq(cp.cones.size());
  std::vector<char> is_sq(cp.cones.size(), 0);
  for (size_t k = 0; k < cp.cones.size() && squares; ++k) {
    const ConeProgram::Cone &cone = cp.cones[k];
    if (!split_into_squares(cone)) continue;
    is_sq[k] = 1;
    Squares &q = sq[k];
    if (cone.g[0].idx.size() > 1) {
      int tau = f.n++;
      f.c.push_back(0.0);
      ConeRow eq = cone.g[0];
      eq.add(tau, 1.0);  // h0 - g0 x = tau
      f.a.push_back(std::move(eq)), f.b.push_back(cone.h[0]);
      q.t.add(tau, -1.0);
    } else {
      q.t = cone.g[0], q.th = cone.h[0];
    }
    const size_t groups = (cone.g.size() - 1 + kSquareSize - 1) / kSquareSize;
    q.s0 = f.n;
    ConeRow sum = q.t;  // t - sum s_g >= 0
    for (size_t g = 0; g < groups; ++g) {
      f.c.push_back(0.0);
      sum.add(f.n++, 1.0);
    }
    where[k].rows.assign(cone.g.size(), -1);
    where[k].rows[0] = static_cast<int>(f.g.size());
    where[k].tail_scale = 2.0;
    f.g.push_back(std::move(sum)), f.h.push_back(q.th);
  }
  f.l = static_cast<int>(f.g.size());
  // An entry of a cone being built: an original entry (its cone and
  // position) or a new variable w (s = w).
  struct Entry {
    ConeRow row;
    double h;
    int cone, pos;  // pos -1: a new variable's entry
  };
  // A cone's entries become the flat program's rows (moved: each row is
  // copied once, from the program into its entry).
  auto emit = [&](std::vector<Entry> &entries) {
    f.q.push_back(static_cast<int>(entries.size()));
    for (Entry &e : entries) {
      if (e.pos >= 0) where[e.cone].rows[e.pos] = static_cast<int>(f.g.size());
      f.g.push_back(std::move(e.row));
      f.h.push_back(e.h);
    }
  };
  for (size_t k = 0; k < cp.cones.size(); ++k) {
    const ConeProgram::Cone &cone = cp.cones[k];
    if (is_sq[k]) {
      const Squares &q = sq[k];
      const int kk = static_cast<int>(k);
      for (size_t first = 1, g = 0; first < cone.g.size(); first += kSquareSize, ++g) {
        const size_t last = std::min(cone.g.size(), first + kSquareSize);
        // t +- s_g = th - t'x +- s_g
        auto side = [&](double sign) {
          ConeRow r = q.t;
          r.add(q.s0 + static_cast<int>(g), -sign);
          return Entry{r, q.th, kk, -1};
        };
        std::vector<Entry> group{side(1.0)};
        for (size_t e = first; e < last; ++e) {
          ConeRow r = cone.g[e];
          for (double &v : r.val) v *= 2;
          group.push_back({std::move(r), 2 * cone.h[e], kk, static_cast<int>(e)});
        }
        group.push_back(side(-1.0));
        where[k].to_head.push_back(static_cast<int>(f.g.size()));
        where[k].to_head.push_back(static_cast<int>(f.g.size() + group.size() - 1));
        emit(group);
      }
      continue;
    }
    where[k].rows.assign(cone.g.size(), -1);
    std::vector<Entry> tail;
    tail.reserve(cone.g.size() - 1);
    for (size_t e = 1; e < cone.g.size(); ++e) tail.push_back({cone.g[e], cone.h[e], static_cast<int>(k), static_cast<int>(e)});
    if (cone.g.size() > kMaxConeSize) {
      // A tree: every group of kFanIn entries bounded by a new variable w
      // (||group|| <= w), the w's taking their place one level up, until
      // the head's cone holds at most kFanIn.
      while (tail.size() > kFanIn) {
        std::vector<Entry> up;
        for (size_t s = 0; s < tail.size(); s += kFanIn) {
          size_t e = std::min(tail.size(), s + kFanIn);
          if (e - s == 1) {  // |u| <= w would add nothing
            up.push_back(tail[s]);
            continue;
          }
          int w = f.n++;
          f.c.push_back(0.0);
          ConeRow wr;
          wr.add(w, -1.0);
          std::vector<Entry> leaf{{wr, 0.0, static_cast<int>(k), -1}};
          leaf.insert(leaf.end(), std::make_move_iterator(tail.begin() + static_cast<long>(s)),
                      std::make_move_iterator(tail.begin() + static_cast<long>(e)));
          emit(leaf);
          up.push_back({wr, 0.0, static_cast<int>(k), -1});
        }
        tail.swap(up);
      }
    }
    std::vector<Entry> top{{cone.g[0], cone.h[0], static_cast<int>(k), 0}};
    top.insert(top.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    emit(top);
  }
  return f;
}

// Rows as a compressed-column matrix with ncol columns (repeats summed).
struct Csc {
  std::vector<int> p, i;
  std::vector<double> x;
  QocoCsc m{};
};
// Entries (row r[k], column c[k], value v[k]) as a compressed-column matrix
// of nrow x ncol, rows in order within each column and repeats summed: a
// counting sort by row, then a stable one by column (no allocation per
// column).
void triplets_to_csc(const std::vector<int> &r, const std::vector<int> &c, const std::vector<double> &v, int nrow,
                     int ncol, Csc &out) {
  const size_t nnz = v.size();
  std::vector<int> start(static_cast<size_t>(std::max(nrow, ncol)) + 1, 0), order(nnz), by_row(nnz);
  for (size_t k = 0; k < nnz; ++k) ++start[r[k] + 1];
  for (int i = 0; i < nrow; ++i) start[i + 1] += start[i];
  for (size_t k = 0; k < nnz; ++k) by_row[start[r[k]]++] = static_cast<int>(k);
  out.p.assign(static_cast<size_t>(ncol) + 1, 0);
  for (size_t k = 0; k < nnz; ++k) ++out.p[c[k] + 1];
  for (int j = 0; j < ncol; ++j) out.p[j + 1] += out.p[j];
  std::vector<int> next(out.p.begin(), out.p.end() - 1);
  for (int k : by_row) order[next[c[k]]++] = k;
  out.i.clear(), out.x.clear();
  out.i.reserve(nnz), out.x.reserve(nnz);
  for (int j = 0, at = 0; j < ncol; ++j) {
    size_t first = out.i.size();
    for (int t = out.p[j]; t < out.p[j + 1]; ++t) {
      int k = order[t];
      if (out.i.size() > first && out.i.back() == r[k]) out.x.back() += v[k];
      else out.i.push_back(r[k]), out.x.push_back(v[k]);
    }
    out.p[j] = at;
    at = static_cast<int>(out.i.size());
    if (j + 1 == ncol) out.p[ncol] = at;
  }
  if (ncol == 0) out.p.assign(1, 0);
  out.m = {nrow, ncol, static_cast<int>(out.i.size()), out.i.data(), out.p.data(), out.x.data()};
}

// Rows as a compressed-column matrix with ncol columns (repeats summed).
void to_csc(const std::vector<ConeRow> &rows, int ncol, Csc &out) {
  std::vector<int> r, c;
  std::vector<double> v;
  size_t nnz = 0;
  for (const ConeRow &row : rows) nnz += row.idx.size();
  r.reserve(nnz), c.reserve(nnz), v.reserve(nnz);
  for (size_t q = 0; q < rows.size(); ++q)
    for (size_t k = 0; k < rows[q].idx.size(); ++k)
      r.push_back(static_cast<int>(q)), c.push_back(rows[q].idx[k]), v.push_back(rows[q].val[k]);
  triplets_to_csc(r, c, v, static_cast<int>(rows.size()), ncol, out);
}

// The upper triangle of P (row pi, column pj, repeats summed).
void p_to_csc(const Flat &f, Csc &out) {
  std::vector<int> r(f.pv.size()), c(f.pv.size());
  for (size_t k = 0; k < f.pv.size(); ++k) r[k] = std::min(f.pi[k], f.pj[k]), c[k] = std::max(f.pi[k], f.pj[k]);
  triplets_to_csc(r, c, f.pv, f.n, f.n, out);
}

struct Raw {
  int status = kQocoUnsolved;
  std::vector<double> x, s, y, z;
  int iters = 0;
  bool ran = false;
  bool timed_out = false;    // ended early at the deadline
  bool interrupted = false;  // ended early by the stop flag
  bool work_out = false;     // ended at the iterations the work limit left
};

// Ends a solver call in progress: its loop reads the iteration limit in its
// settings before every iteration, so with the limit lowered to 1 the call
// returns after the iteration under way, with its best point so far, as at
// its own limit (the release that qoco_api.h pins; its struct is left as a
// finished call leaves it). Called by the call's watch (CallWatch).
void end_solver_call(void *settings) {
  __atomic_store_n(&static_cast<QocoSettings *>(settings)->max_iters, 1, __ATOMIC_RELAXED);
}

// One setup, solve and cleanup of the solver. With `lim`, the call is
// watched: the stop flag and the deadline end it after the iteration under
// way, and its iterations are capped by, and taken off, the work budget.
// `ruiz_iters` and `scale_rows` as in ConicSettings.
Raw run_solver(const QocoApi *api, const Flat &f, int max_iters, double tol, const ConicSettings *lim = nullptr,
               int ruiz_iters = 0, bool scale_rows = false) {
  Raw out;
  int *budget = lim ? lim->iter_budget : nullptr;
  bool work_cap = budget && *budget < max_iters;
  if (work_cap) max_iters = *budget;
  if (max_iters < 1) {
    out.work_out = true;
    return out;
  }
  Csc P, A, G;
  p_to_csc(f, P);
  std::vector<double> c = f.c, b = f.b, h = f.h;
  // Each equality and orthant row divided by its largest coefficient, each
  // cone's rows by the largest of theirs (a cone scaled is the same cone);
  // the duals and slacks are scaled back below.
  std::vector<double> ka(f.a.size(), 1.0), kg(f.g.size(), 1.0);
  std::vector<ConeRow> scaled_a, scaled_g;
  if (scale_rows) {
    auto largest = [](const ConeRow &r) {
      double v = 0.0;
      for (double x : r.val) v = std::max(v, std::fabs(x));
      return v > 0.0 ? v : 1.0;
    };
    scaled_a = f.a, scaled_g = f.g;
    for (size_t r = 0; r < f.a.size(); ++r) ka[r] = largest(f.a[r]);
    for (int r = 0; r < f.l; ++r) kg[r] = largest(f.g[r]);
    size_t at = static_cast<size_t>(f.l);
    for (int len : f.q) {
      double k = 0.0;
      for (int e = 0; e < len; ++e) k = std::max(k, largest(f.g[at + e]));
      for (int e = 0; e < len; ++e) kg[at + e] = k;
      at += static_cast<size_t>(len);
    }
    for (size_t r = 0; r < f.a.size(); ++r) {
      for (double &v : scaled_a[r].val) v /= ka[r];
      b[r] /= ka[r];
    }
    for (size_t r = 0; r < f.g.size(); ++r) {
      for (double &v : scaled_g[r].val) v /= kg[r];
      h[r] /= kg[r];
    }
  }
  to_csc(scale_rows ? scaled_a : f.a, f.n, A);
  to_csc(scale_rows ? scaled_g : f.g, f.n, G);
  std::vector<int> q = f.q;
  QocoSettings st{};
  api->set_default_settings(&st);
  st.max_iters = max_iters;
  st.abstol = tol;
  st.reltol = tol;
  st.verbose = 0;
  if (ruiz_iters > 0) st.ruiz_iters = ruiz_iters;
  int m = static_cast<int>(f.g.size()), p = static_cast<int>(f.a.size());
  // The solver frees its struct itself in cleanup: it must come from malloc.
  auto *solver = static_cast<QocoSolver *>(std::calloc(1, sizeof(QocoSolver)));
  if (!solver) return out;
  int rc = api->qoco_setup(solver, f.n, m, p, P.x.empty() ? nullptr : &P.m, c.data(), p ? &A.m : nullptr,
                           p ? b.data() : nullptr, m ? &G.m : nullptr, m ? h.data() : nullptr, f.l,
                           static_cast<int>(q.size()), q.empty() ? nullptr : q.data(), &st);
  if (rc != 0) {
    std::free(solver);
    return out;
  }
  out.ran = true;
  {
    CallWatch watch(lim ? lim->stop : nullptr,
                    lim ? lim->deadline : std::chrono::steady_clock::time_point::max(), end_solver_call,
                    solver->settings);
    out.status = api->qoco_solve(solver);
    out.timed_out = watch.reason() == CallWatch::kDeadline;
    out.interrupted = watch.reason() == CallWatch::kFlag;
  }
  const QocoSolution *sol = solver->sol;
  out.iters = sol->iters;
  if (budget) *budget -= out.iters;
  if (work_cap && out.status == kQocoMaxIter && !out.timed_out && !out.interrupted) out.work_out = true;
  out.x.assign(sol->x, sol->x + f.n);
  if (m) out.s.assign(sol->s, sol->s + m), out.z.assign(sol->z, sol->z + m);
  if (p) out.y.assign(sol->y, sol->y + p);
  for (int r = 0; r < m; ++r) out.s[r] *= kg[r], out.z[r] /= kg[r];
  for (int r = 0; r < p; ++r) out.y[r] /= ka[r];
  api->qoco_cleanup(solver);
  return out;
}

double dot(const ConeRow &r, const std::vector<double> &x) {
  double v = 0.0;
  for (size_t k = 0; k < r.idx.size(); ++k) v += r.val[k] * x[r.idx[k]];
  return v;
}

// The projection of v[at..at+len) onto the second-order cone.
void project_soc(double *v, int len) {
  double t = v[0], nu = 0.0;
  for (int k = 1; k < len; ++k) nu += v[k] * v[k];
  nu = std::sqrt(nu);
  if (nu <= t) return;
  if (nu <= -t) {
    std::fill(v, v + len, 0.0);
    return;
  }
  double a = (t + nu) / 2;
  v[0] = a;
  for (int k = 1; k < len; ++k) v[k] *= a / nu;
}

// How far s is outside K (orthant rows, then the cones).
double cone_violation(const Flat &f, const std::vector<double> &s) {
  double vio = 0.0;
  for (int r = 0; r < f.l; ++r) vio = std::max(vio, -s[r]);
  int at = f.l;
  for (int len : f.q) {
    double nu = 0.0;
    for (int k = 1; k < len; ++k) nu += s[at + k] * s[at + k];
    vio = std::max(vio, std::sqrt(nu) - s[at]);
    at += len;
  }
  return vio;
}

// The Farkas certificate in a phase-1 answer, checked: (y, z) with z in K,
// A'y + G'z = 0 and b'y + h'z < 0 say that no point meets every row within
// `feastol`: any x gives z'(h - Gx) + y'(b - Ax) = b'y + h'z - (A'y + G'z)'x,
// which rows violated by at most feastol each keep above
// -feastol * (|y|_1 + |z|_1). A residual of A'y + G'z on a variable with a
// bound row is taken up by that row's multiplier; on one without, it must
// be a millionth of |b'y + h'z| at most.
bool farkas(const Flat &f, std::vector<double> y, std::vector<double> z, double feastol, ConicAnswer &ans) {
  for (int r = 0; r < f.l; ++r) z[r] = std::max(0.0, z[r]);
  int at = f.l;
  for (int len : f.q) project_soc(z.data() + at, len), at += len;
  std::vector<double> rho(static_cast<size_t>(f.n), 0.0);
  for (size_t r = 0; r < f.a.size(); ++r)
    for (size_t k = 0; k < f.a[r].idx.size(); ++k) rho[f.a[r].idx[k]] += f.a[r].val[k] * y[r];
  for (size_t r = 0; r < f.g.size(); ++r)
    for (size_t k = 0; k < f.g[r].idx.size(); ++k) rho[f.g[r].idx[k]] += f.g[r].val[k] * z[r];
  // The tightest bound row of each side of each variable.
  std::vector<int> up(static_cast<size_t>(f.n), -1), lo(static_cast<size_t>(f.n), -1);
  for (int r = 0; r < f.l; ++r) {
    if (f.g[r].idx.size() != 1 || f.g[r].val[0] == 0.0) continue;
    int j = f.g[r].idx[0];
    double coef = f.g[r].val[0], bound = f.h[r] / coef;
    std::vector<int> &side = coef > 0 ? up : lo;
    int old = side[j];
    if (old < 0 || (coef > 0 ? bound < f.h[old] / f.g[old].val[0] : bound > f.h[old] / f.g[old].val[0])) side[j] = r;
  }
  for (int j = 0; j < f.n; ++j) {
    int r = rho[j] < 0 ? up[j] : lo[j];
    if (rho[j] == 0.0 || r < 0) continue;
    double d = -rho[j] / f.g[r].val[0];  // >= 0
    z[r] += d;
    rho[j] = 0.0;
  }
  double v = 0.0, mass = 0.0;
  for (size_t r = 0; r < f.a.size(); ++r) v += f.b[r] * y[r], mass += std::fabs(y[r]);
  for (size_t r = 0; r < f.g.size(); ++r) v += f.h[r] * z[r], mass += std::fabs(z[r]);
  if (!(mass > 0.0) || !std::isfinite(v)) return false;
  if (!(v < -feastol * mass)) return false;
  // What is left on unbounded variables: a point escapes the certificate
  // only with |x|_1 beyond a million times the data's scale.
  if (inf_norm(rho) > 1e-6 * -v) return false;
  ans.y = std::move(y);
  ans.z = std::move(z);
  return true;
}

// Phase 1: minimise t over every row relaxed by t (each equality as two
// inequalities, each cone's head raised by t), t >= -1. Its dual is a Farkas
// certificate when t stays positive; a t <= 0 point is feasible.
Flat phase1(const Flat &f) {
  Flat p;
  p.n = f.n + 1;
  int t = f.n;
  p.c.assign(static_cast<size_t>(p.n), 0.0);
  p.c[t] = 1.0;
  auto relaxed = [&](ConeRow r, double sign) {
    for (double &v : r.val) v *= sign;
    r.add(t, -1.0);
    return r;
  };
  for (size_t r = 0; r < f.a.size(); ++r) {
    p.g.push_back(relaxed(f.a[r], 1.0)), p.h.push_back(f.b[r]);
    p.g.push_back(relaxed(f.a[r], -1.0)), p.h.push_back(-f.b[r]);
  }
  for (int r = 0; r < f.l; ++r) p.g.push_back(relaxed(f.g[r], 1.0)), p.h.push_back(f.h[r]);
  ConeRow floor;
  floor.add(t, -1.0);
  p.g.push_back(floor), p.h.push_back(1.0);
  p.l = static_cast<int>(p.g.size());
  int at = f.l;
  for (int len : f.q) {
    p.g.push_back(relaxed(f.g[at], 1.0)), p.h.push_back(f.h[at]);
    for (int k = 1; k < len; ++k) p.g.push_back(f.g[at + k]), p.h.push_back(f.h[at + k]);
    at += len;
  }
  p.q = f.q;
  return p;
}

// The recession program: minimise c'd over A d = 0, P d = 0, -G d in K and
// -1 <= d <= 1; a d with c'd < 0 is a direction along which the objective
// falls without end from any feasible point.
Flat recession(const Flat &f) {
  Flat r;
  r.n = f.n;
  r.c = f.c;
  r.a = f.a;
  r.b.assign(f.a.size(), 0.0);
  std::vector<ConeRow> prow(static_cast<size_t>(f.n));
  for (size_t k = 0; k < f.pv.size(); ++k) {
    prow[f.pi[k]].add(f.pj[k], f.pv[k]);
    if (f.pi[k] != f.pj[k]) prow[f.pj[k]].add(f.pi[k], f.pv[k]);
  }
  for (ConeRow &row : prow)
    if (!row.idx.empty()) r.a.push_back(row), r.b.push_back(0.0);
  for (int k = 0; k < f.l; ++k) r.g.push_back(f.g[k]), r.h.push_back(0.0);
  for (int j = 0; j < f.n; ++j) {
    ConeRow u, d;
    u.add(j, 1.0);
    d.add(j, -1.0);
    r.g.push_back(u), r.h.push_back(1.0);
    r.g.push_back(d), r.h.push_back(1.0);
  }
  // A quadratic row's cone (w + 1, 2 F x, w - 1) has no interior once its
  // constants are gone: its recession cone, F d = 0 and w(d) >= 0, is given
  // as such rows.
  // A ball |u| <= R is bounded: u(d) = 0, and so for every cone of its
  // split tree below it (a leaf |u'| <= w with w(d) = 0). Parents come
  // after their leaves in f, so the balls are found from the end.
  std::vector<int> start;
  for (int at = f.l, k = 0; k < static_cast<int>(f.q.size()); at += f.q[k++]) start.push_back(at);
  std::vector<char> ball(f.q.size(), 0), zero(static_cast<size_t>(f.n), 0);
  auto single = [](const ConeRow &row) { return row.idx.size() == 1 ? row.idx[0] : -1; };
  for (size_t k = f.q.size(); k-- > 0;) {
    const ConeRow &head = f.g[start[k]];
    ball[k] = head.idx.empty() || (single(head) >= 0 && zero[single(head)]);
    if (!ball[k]) continue;
    for (int e = 1; e < f.q[k]; ++e)
      if (single(f.g[start[k] + e]) >= 0) zero[single(f.g[start[k] + e])] = 1;
  }
  std::vector<ConeRow> cg;
  for (size_t k = 0; k < f.q.size(); ++k) {
    int at = start[k], len = f.q[k];
    const ConeRow &head = f.g[at], &last = f.g[at + len - 1];
    if (ball[k]) {
      for (int e = 1; e < len; ++e)
        if (!f.g[at + e].idx.empty()) r.a.push_back(f.g[at + e]), r.b.push_back(0.0);
    } else if (len >= 2 && head.idx == last.idx && head.val == last.val) {
      r.g.push_back(head), r.h.push_back(0.0);
      for (int e = 1; e + 1 < len; ++e) r.a.push_back(f.g[at + e]), r.b.push_back(0.0);
    } else {
      for (int e = 0; e < len; ++e) cg.push_back(f.g[at + e]);
      r.q.push_back(len);
    }
  }
  r.l = static_cast<int>(r.g.size());
  for (ConeRow &row : cg) r.g.push_back(std::move(row)), r.h.push_back(0.0);
  return r;
}

bool is_ray(const Flat &f, const std::vector<double> &d) {
  double scale = std::max(1.0, inf_norm(d));
  if (!(inf_norm(d) > 0.0)) return false;
  double cd = 0.0;
  for (int j = 0; j < f.n; ++j) cd += f.c[j] * d[j];
  if (!(cd < -1e-7 * std::max(1.0, inf_norm(f.c)) * scale)) return false;
  double tol = 1e-9 * scale;
  for (const ConeRow &r : f.a)
    if (std::fabs(dot(r, d)) > tol) return false;
  std::vector<double> pd(static_cast<size_t>(f.n), 0.0);
  for (size_t k = 0; k < f.pv.size(); ++k) {
    pd[f.pi[k]] += f.pv[k] * d[f.pj[k]];
    if (f.pi[k] != f.pj[k]) pd[f.pj[k]] += f.pv[k] * d[f.pi[k]];
  }
  if (inf_norm(pd) > tol) return false;
  std::vector<double> s(f.g.size());
  for (size_t r = 0; r < f.g.size(); ++r) s[r] = -dot(f.g[r], d);
  return cone_violation(f, s) <= tol;
}

// Whether x meets every row of f within tol.
double violation(const Flat &f, const std::vector<double> &x) {
  double vio = 0.0;
  for (size_t r = 0; r < f.a.size(); ++r) vio = std::max(vio, std::fabs(dot(f.a[r], x) - f.b[r]));
  std::vector<double> s(f.g.size());
  for (size_t r = 0; r < f.g.size(); ++r) s[r] = f.h[r] - dot(f.g[r], x);
  return std::max(vio, cone_violation(f, s));
}

double objective(const ConeProgram &cp, const std::vector<double> &x) {
  double v = cp.c0;
  for (int j = 0; j < cp.n; ++j) v += cp.c[j] * x[j];
  for (size_t k = 0; k < cp.pv.size(); ++k)
    v += (cp.pi[k] == cp.pj[k] ? 0.5 : 1.0) * cp.pv[k] * x[cp.pi[k]] * x[cp.pj[k]];
  return v;
}

// Whether the solver's point and duals are an optimum of f: its rows met
// within `feastol`, and within `tol` (relative to the data) z in K,
// P x + c + A'y + G'z = 0 and the gap between the primal and dual
// objectives.
bool within(const Flat &f, const Raw &raw, double tol, double feastol) {
  if (raw.x.size() != static_cast<size_t>(f.n)) return false;
  const std::vector<double> &x = raw.x;
  double scale_c = std::max(1.0, inf_norm(f.c));
  if (violation(f, x) > feastol) return false;
  if (cone_violation(f, raw.z) > tol * std::max(1.0, inf_norm(raw.z))) return false;
  std::vector<double> rd(f.c);
  double xpx = 0.0;  // x'Px
  for (size_t k = 0; k < f.pv.size(); ++k) {
    int i = f.pi[k], j = f.pj[k];
    rd[i] += f.pv[k] * x[j];
    if (i != j) rd[j] += f.pv[k] * x[i];
    xpx += (i == j ? 1.0 : 2.0) * f.pv[k] * x[i] * x[j];
  }
  for (size_t r = 0; r < f.a.size(); ++r)
    for (size_t k = 0; k < f.a[r].idx.size(); ++k) rd[f.a[r].idx[k]] += f.a[r].val[k] * raw.y[r];
  for (size_t r = 0; r < f.g.size(); ++r)
    for (size_t k = 0; k < f.g[r].idx.size(); ++k) rd[f.g[r].idx[k]] += f.g[r].val[k] * raw.z[r];
  if (inf_norm(rd) > tol * scale_c) return false;
  // The gap between the objective at x and the dual bound of (y, z): a
  // point met within feastol with duals of large size may still be far
  // from the optimum, which this shows and complementarity alone does not.
  double pobj = 0.5 * xpx, dobj = -0.5 * xpx;
  for (int j = 0; j < f.n; ++j) pobj += f.c[j] * x[j];
  for (size_t r = 0; r < f.a.size(); ++r) dobj -= f.b[r] * raw.y[r];
  for (size_t r = 0; r < f.g.size(); ++r) dobj -= f.h[r] * raw.z[r];
  return std::fabs(pobj - dobj) <= tol * std::max(1.0, std::fabs(pobj));
}

}  // namespace

double inf_norm(const std::vector<double> &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

ConicAnswer solve_cone_program(const QocoApi *api, const ConeProgram &cp, const ConicSettings &set) {
  ConicAnswer ans;
  std::vector<ConeRows> where, tree_where;
  Flat f = flatten(cp, where, true);
  // The certificates are sought on the program with every cone a tree
  // (made when first needed): the recession program's special forms of
  // balls and rotated cones are those of its cones.
  bool squares = false;
  for (const ConeRows &w : where) squares = squares || !w.to_head.empty();
  Flat tree_store;
  bool tree_made = false;
  auto tree = [&]() -> const Flat & {
    if (!squares) return f;
    if (!tree_made) tree_store = flatten(cp, tree_where, false), tree_made = true;
    return tree_store;
  };
  auto stopped = [&]() {
    if (set.stop && set.stop->load()) return ans.status = ConicStatus::Interrupted, true;
    if (std::chrono::steady_clock::now() >= set.deadline) return ans.status = ConicStatus::TimeLimit, true;
    if (set.iter_budget && *set.iter_budget <= 0) return ans.status = ConicStatus::WorkLimit, true;
    return false;
  };
  // The program's duals from the flat ones (the trees' inner rows dropped;
  // a cone split into squares gets the head mu + sum_g (alpha_g + gamma_g),
  // mu the dual of sum s_g <= t and alpha_g, gamma_g those of its groups'
  // t +- s_g, and twice the duals of the rows 2 u_g: in the cone, as
  // alpha_g - gamma_g = mu at a stationary s_g, and with the flat duals'
  // terms in the program's stationarity and objective).
  auto keep_duals = [&](const std::vector<double> &z, const std::vector<ConeRows> &w) {
    ans.z.assign(z.begin(), z.begin() + static_cast<long>(cp.g.size()));
    ans.zc.assign(cp.cones.size(), {});
    for (size_t k = 0; k < cp.cones.size(); ++k) {
      for (size_t e = 0; e < w[k].rows.size(); ++e) ans.zc[k].push_back((e ? w[k].tail_scale : 1.0) * z[w[k].rows[e]]);
      for (int r : w[k].to_head) ans.zc[k][0] += z[r];
    }
  };
  if (stopped()) return ans;
  Raw main = run_solver(api, f, set.max_iters, set.tol, &set, set.ruiz_iters, set.scale_rows);
  ans.iters += main.iters;
  if (!main.ran) {
    ans.why = "the conic solver refused the problem data";
    return ans;
  }
  // A fine tolerance (asked for where polished duals were not enough) that
  // the solver could not reach: solved again with a coarser one it reaches
  // more often, before anything is concluded.
  if (main.status != kQocoSolved && set.tol < kCoarseTol && !within(f, main, set.accept, set.feastol) && !stopped()) {
    Raw again = run_solver(api, f, set.max_iters, kCoarseTol, &set, set.ruiz_iters, set.scale_rows);
    ans.iters += again.iters;
    if (again.ran && again.status == kQocoSolved) main = std::move(again);
  }
  double big = 1e13 * std::max(1.0, inf_norm(f.c));
  bool finite = true;
  for (double v : main.x) finite = finite && std::isfinite(v);
  if (finite && !main.x.empty()) {
    ans.x.assign(main.x.begin(), main.x.begin() + cp.n);
    ans.have_x = true;
    ans.obj = objective(cp, ans.x);
  }
  bool huge = !finite || inf_norm(main.x) > 1e12 || std::fabs(ans.obj) > big;
  // The solver stops at its own tolerance, which may be finer than it can
  // reach: a point it left at reduced accuracy is an optimum when the
  // residuals measured here are within `accept`.
  bool close = main.status == kQocoSolved ||
               (!huge && main.status != kQocoUnsolved && within(f, main, set.accept, set.feastol));
  // Ended early (the deadline, a stop, the work limit): what the point is is
  // not known.
  if (!close && (main.timed_out || main.interrupted || main.work_out)) {
    ans.status = main.interrupted ? ConicStatus::Interrupted
                 : main.timed_out ? ConicStatus::TimeLimit
                                  : ConicStatus::WorkLimit;
    return ans;
  }
  // A direction along which the objective falls without end, checked.
  auto ray = [&]() {
    const Flat &ft = tree();
    Raw rr = run_solver(api, recession(ft), set.max_iters, 1e-10, &set);
    ans.iters += rr.iters;
    if (!rr.ran || !is_ray(ft, rr.x)) return false;
    ans.ray.assign(rr.x.begin(), rr.x.begin() + cp.n);
    return true;
  };
  // Phase 1: true where it proves the program infeasible (ans then holds
  // the certificate); a point of it that meets the rows is kept.
  const double feastol = set.feastol;
  bool feasible = false;
  std::vector<double> feasible_x;
  auto infeasible = [&]() {
    const Flat &ft = tree();
    Flat p1 = phase1(ft);
    Raw r1 = run_solver(api, p1, set.max_iters, 1e-10, &set);
    ans.iters += r1.iters;
    if (!r1.ran) return false;
    std::vector<double> y(ft.a.size()), z(ft.g.size());
    size_t at = 0;
    for (size_t r = 0; r < ft.a.size(); ++r, at += 2) y[r] = r1.z[at] - r1.z[at + 1];
    for (int r = 0; r < ft.l; ++r) z[r] = r1.z[at + r];
    at += ft.l + 1;  // and the row t >= -1
    for (size_t r = static_cast<size_t>(ft.l); r < ft.g.size(); ++r) z[r] = r1.z[at + r - ft.l];
    ConicAnswer cert;
    if (farkas(ft, y, z, feastol, cert)) {
      ans.status = ConicStatus::Infeasible;
      ans.y = std::move(cert.y);
      keep_duals(cert.z, squares ? tree_where : where);
      ans.have_x = false;
      return true;
    }
    std::vector<double> x(r1.x.begin(), r1.x.begin() + ft.n);
    if (violation(ft, x) <= feastol) feasible = true, feasible_x = x;
    return false;
  };
  if (close && !huge) {
    // An optimum far out compared with the data may be a point the solver
    // reached on its way to infinity: where a ray exists, there is none.
    double reach = 1e6 * std::max({1.0, inf_norm(f.h), inf_norm(f.b)});
    if (inf_norm(main.x) > reach && !stopped() && ray()) {
      ans.status = ConicStatus::Unbounded;
      return ans;
    }
    // At its usual tolerance the solver calls a point of an infeasible
    // program solved where its residuals are relative to large data: one
    // that breaks the rows is looked at by phase 1 first.
    if (violation(f, main.x) > feastol && !stopped() && infeasible()) return ans;
    ans.status = ConicStatus::Optimal;
    ans.y.assign(main.y.begin(), main.y.begin() + static_cast<long>(cp.a.size()));
    keep_duals(main.z, where);
    return ans;
  }
  // No optimum: prove infeasibility or unboundedness, or say nothing.
  if (stopped()) return ans;
  if (infeasible()) return ans;
  if (stopped()) return ans;
  if (ray()) {
    ans.status = feasible ? ConicStatus::Unbounded : ConicStatus::InfOrUnbd;
    if (feasible) {
      ans.x.assign(feasible_x.begin(), feasible_x.begin() + cp.n);
      ans.obj = objective(cp, ans.x);
    }
    ans.have_x = feasible;
    return ans;
  }
  if (stopped()) return ans;
  if (main.status == kQocoMaxIter) {
    ans.status = ConicStatus::IterLimit;
  } else {
    ans.status = ConicStatus::Numeric;
    ans.why = main.status == kQocoInaccurate ? "the conic solver reached only a reduced accuracy"
                                             : "the conic solver ran into numerical trouble";
  }
  return ans;
}


// ---- the model as a cone program ---------------------------------------------------

namespace {

int find_root(std::vector<int> &parent, int a) {
  while (parent[a] != a) a = parent[a] = parent[parent[a]];
  return a;
}

constexpr double kInfBound = 1e100;

}  // namespace

namespace {

// Blocks from this size on whose terms fill at most this share of the
// square are factored sparsely in a fill-reducing order; smaller or denser
// ones are factored densely, which is faster there.
constexpr size_t kSparseFactorMin = 64;
constexpr double kSparseFactorShare = 0.1;

// What the factors of a quadratic's blocks show about its matrix Q. A
// factorisation without pivoting that runs to the end with positive pivots
// is exact, rounding included, for Q + E with ||E||_2 <= g trace(Q) /
// (1 - g), g = (m + 1) u / (1 - (m + 1) u) for a block of m columns (the
// bound of a Cholesky factorisation, which holds for LDL' with D > 0): Q
// then has no eigenvalue below minus that. A pivoted factorisation shows
// nothing of the kind.
struct FactorProof {
  bool pivoted = false;
  double worst = 0.0;    // the largest bound on ||E||_2 of a block
  double diag_sq = 0.0;  // the sum of Q's squared diagonal entries, at most ||Q||_F^2
  void definite(size_t m, double trace, double diag_sq_block) {
    const double ku = static_cast<double>(m + 1) * 1.1102230246251565e-16;
    const double g = ku < 0.5 ? ku / (1.0 - ku) : INFINITY;
    worst = std::max(worst, g < 1.0 ? g * trace / (1.0 - g) : INFINITY);
    diag_sq += diag_sq_block;
  }
};

// A block's sparse factor Q = P'LDL'P in the solver's fill-reducing order,
// as the rows sqrt(D) L' P, each pivot first (so that no later row of the
// block holds it). False, with nothing added, where the block is small or
// dense, the ordering cannot be had, or a pivot is not above rounding size:
// the dense factorisations then decide (the pivoted one is rank-revealing).
bool sparse_definite_factor(const std::vector<int> &members, const std::vector<size_t> &terms,
                            const std::vector<int> &local, const std::vector<int> &ti, const std::vector<int> &tj,
                            std::span<const double> qv, const std::vector<int> &cols, std::vector<ConeRow> &f,
                            FactorProof &proof) {
  const size_t m = members.size();
  if (m < kSparseFactorMin || static_cast<double>(terms.size()) > kSparseFactorShare * static_cast<double>(m) * m)
    return false;
  std::string why;
  const QocoApi *api = qoco_api(why);
  if (!api) return false;
  // The block's upper triangle by columns (repeated entries are summed by
  // the factorisation, and the ordering accepts them).
  const int n = static_cast<int>(m);
  SymCsc k;
  k.n = n;
  k.p.assign(m + 1, 0);
  for (size_t t : terms) ++k.p[std::max(local[ti[t]], local[tj[t]]) + 1];
  for (int c = 0; c < n; ++c) k.p[c + 1] += k.p[c];
  k.i.resize(terms.size());
  k.x.resize(terms.size());
  std::vector<int> at(k.p.begin(), k.p.end() - 1);
  double top = 0.0;
  for (size_t t : terms) {
    int r = local[ti[t]], c = local[tj[t]];
    if (r > c) std::swap(r, c);
    k.i[at[c]] = r;
    k.x[at[c]++] = r == c ? qv[t] : qv[t] / 2;
  }
  // The diagonal's largest entry sets rounding size, as in the dense case.
  std::vector<double> diag(m, 0.0);
  for (int c = 0; c < n; ++c)
    for (int t = k.p[c]; t < k.p[c + 1]; ++t)
      if (k.i[t] == c) diag[c] += k.x[t];
  for (double v : diag) top = std::max(top, std::fabs(v));
  const double tiny = 1e-14 * top;
  std::vector<int> perm(m);
  int rc = api->amd_order(n, k.p.data(), k.i.data(), perm.data(), nullptr, nullptr);
  if (rc != kAmdOk && rc != kAmdOkButJumbled) return false;
  SparseLdl ldl;
  if (!ldl.factor(k, perm, tiny)) return false;
  for (double d : ldl.d())
    if (!(d > tiny)) return false;
  double trace = 0.0, diag_sq = 0.0;
  for (double v : diag) trace += v, diag_sq += v * v;
  proof.definite(m, trace, diag_sq);
  auto column = [&](int j) { return cols[members[ldl.perm()[j]]]; };
  for (int j = 0; j < n; ++j) {
    const double root_d = std::sqrt(ldl.d()[j]);
    ConeRow out;
    const int from = ldl.lp()[j], to = ldl.lp()[j + 1];
    out.idx.reserve(static_cast<size_t>(to - from) + 1), out.val.reserve(static_cast<size_t>(to - from) + 1);
    out.add(column(j), root_d);
    for (int q = from; q < to; ++q) out.add(column(ldl.li()[q]), root_d * ldl.lx()[q]);
    f.push_back(std::move(out));
  }
  return true;
}

// sum a[c] b[c] over c < n, in four running sums: the factorisations' inner
// products, which one sum would hold to the latency of each addition.
double dot4(const double *a, const double *b, size_t n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  size_t c = 0;
  for (; c + 4 <= n; c += 4) s0 += a[c] * b[c], s1 += a[c + 1] * b[c + 1], s2 += a[c + 2] * b[c + 2], s3 += a[c + 3] * b[c + 3];
  for (; c < n; ++c) s0 += a[c] * b[c];
  return (s0 + s1) + (s2 + s3);
}

// The largest dense block the factor of definite_factor is tried on: the
// convexity test factorises no larger one (convex.cpp), and a failed try
// costs the model's facts as much as a factor.
constexpr size_t kDefiniteDenseMost = 2000;

// psd_factor's work. With `definite_only`, a block that is not definite, or
// dense beyond kDefiniteDenseMost, ends it (false, with f incomplete).
bool factor_blocks(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                   std::vector<ConeRow> &f, bool definite_only, FactorProof &proof) {
  // The columns that appear, numbered in increasing order: through a table
  // where the indices are not far above their count, else by sorting.
  int bound = 0;
  for (size_t k = 0; k < qv.size(); ++k) bound = std::max({bound, qi[k] + 1, qj[k] + 1});
  std::vector<int> cols, pos;
  if (static_cast<size_t>(bound) <= 4 * qv.size() + 1024) {
    pos.assign(static_cast<size_t>(bound), -1);
    for (size_t k = 0; k < qv.size(); ++k)
      if (qv[k] != 0.0) pos[qi[k]] = pos[qj[k]] = 0;
    for (int j = 0; j < bound; ++j)
      if (pos[j] == 0) pos[j] = static_cast<int>(cols.size()), cols.push_back(j);
  } else {
    for (size_t k = 0; k < qv.size(); ++k)
      if (qv[k] != 0.0) cols.push_back(qi[k]), cols.push_back(qj[k]);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  }
  auto at_col = [&](int j) {
    return pos.empty() ? static_cast<int>(std::lower_bound(cols.begin(), cols.end(), j) - cols.begin()) : pos[j];
  };
  std::vector<int> ti(qv.size(), -1), tj(qv.size(), -1);  // the terms' positions in cols
  for (size_t k = 0; k < qv.size(); ++k)
    if (qv[k] != 0.0) ti[k] = at_col(qi[k]), tj[k] = at_col(qj[k]);
  // Independent blocks: the connected components of the terms' graph.
  const size_t nc = cols.size();
  std::vector<int> parent(nc);
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t k = 0; k < qv.size(); ++k)
    if (ti[k] >= 0) parent[find_root(parent, ti[k])] = find_root(parent, tj[k]);
  std::vector<int> root(nc), local(nc), count(nc, 0);
  for (size_t a = 0; a < nc; ++a) {
    root[a] = find_root(parent, static_cast<int>(a));
    local[a] = count[root[a]]++;
  }
  std::vector<std::vector<int>> members(nc);
  for (size_t a = 0; a < nc; ++a) members[root[a]].push_back(static_cast<int>(a));
  std::vector<std::vector<size_t>> block_terms(nc);
  for (size_t k = 0; k < qv.size(); ++k)
    if (ti[k] >= 0) block_terms[root[ti[k]]].push_back(k);
  std::vector<double> A, L, col;
  std::vector<int> order;
  for (size_t b = 0; b < nc; ++b) {
    if (members[b].empty()) continue;
    const size_t m = members[b].size();
    if (sparse_definite_factor(members[b], block_terms[b], local, ti, tj, qv, cols, f, proof)) continue;
    if (definite_only && m > kDefiniteDenseMost) return false;
    // The block's symmetric matrix by its lower triangle (row-major, A[r][c]
    // for c <= r), rows and columns exchanged as pivots are chosen so that
    // the update runs over contiguous rows; order[r] is the local column at
    // position r.
    A.assign(m * m, 0.0);
    auto row = [&](size_t r) { return A.data() + r * m; };
    for (size_t k : block_terms[b]) {
      size_t r = static_cast<size_t>(local[ti[k]]), c = static_cast<size_t>(local[tj[k]]);
      if (r < c) std::swap(r, c);
      row(r)[c] += r == c ? qv[k] : qv[k] / 2;
    }
    order.resize(m);
    std::iota(order.begin(), order.end(), 0);
    col.resize(m);
    double top = 0.0;
    for (size_t i = 0; i < m; ++i) top = std::max(top, std::fabs(row(i)[i]));
    const double tiny = 1e-14 * top;
    // A definite block (the usual case) is factored in its columns' order,
    // which keeps the rows' pattern nested as the columns come: the
    // solver's fill-reducing ordering then finds its way fast. It is tried
    // on a copy; a pivot at rounding size sends the block to the pivoted
    // factorisation below.
    {
      L.assign(A.begin(), A.end());
      auto lrow = [&](size_t r) { return L.data() + r * m; };
      bool definite = true;
      for (size_t s = 0; s < m && definite; ++s) {
        const double d = lrow(s)[s] - dot4(lrow(s), lrow(s), s);
        if (!(d > tiny)) {
          definite = false;
          break;
        }
        const double root_d = std::sqrt(d);
        lrow(s)[s] = root_d;
        for (size_t r = s + 1; r < m; ++r) lrow(r)[s] = (lrow(r)[s] - dot4(lrow(r), lrow(s), s)) / root_d;
      }
      if (definite) {
        double trace = 0.0, diag_sq = 0.0;
        for (size_t r = 0; r < m; ++r) trace += row(r)[r], diag_sq += row(r)[r] * row(r)[r];
        proof.definite(m, trace, diag_sq);
        for (size_t s = 0; s < m; ++s) {
          ConeRow out;
          out.idx.reserve(m - s), out.val.reserve(m - s);
          for (size_t r = s; r < m; ++r) out.add(cols[members[b][r]], lrow(r)[s]);
          f.push_back(std::move(out));
        }
        continue;
      }
    }
    if (definite_only) return false;
    proof.pivoted = true;
    // Pivoted Cholesky: the largest diagonal left is the next pivot; it
    // stops where every diagonal left is negligible, and the rest must then
    // be within the tolerance (a PSD matrix's off-diagonals are bounded by
    // its diagonals), else the block is not PSD.
    // Pivots down to rounding size are kept, so that the factor reproduces
    // the quadratic also far from the origin; psdtol only decides whether
    // what is left counts as zero.
    size_t s = 0;
    for (; s < m; ++s) {
      // An exchange changes no diagonal's size: where the largest is
      // negligible, so are the rest.
      std::swap(order[s], order[lower_pivot_to(A.data(), m, s)]);
      if (!(row(s)[s] > tiny)) break;
      const double root_d = std::sqrt(row(s)[s]);
      ConeRow out;  // the pivot first
      out.idx.reserve(m - s), out.val.reserve(m - s);
      out.add(cols[members[b][order[s]]], root_d);
      for (size_t r = s + 1; r < m; ++r) {
        col[r] = row(r)[s] / root_d;
        out.add(cols[members[b][order[r]]], col[r]);
      }
      f.push_back(std::move(out));
      for (size_t r = s + 1; r < m; ++r) {
        const double l = col[r];
        if (l == 0.0) continue;
        double *ar = row(r);
        for (size_t c = s + 1; c <= r; ++c) ar[c] -= l * col[c];
      }
    }
    for (size_t r = s; r < m; ++r) {
      if (row(r)[r] < -psdtol) return false;
      for (size_t c = s; c < r; ++c)
        if (std::fabs(row(r)[c]) > psdtol) return false;
    }
  }
  return true;
}

}  // namespace

bool psd_factor(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                std::vector<ConeRow> &f) {
  FactorProof proof;
  return factor_blocks(qi, qj, qv, psdtol, f, false, proof);
}

bool definite_factor(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                     std::vector<ConeRow> &f) {
  FactorProof proof;
  // The convexity test's tolerance (convex.cpp: PSDTol, at least 1e-12,
  // times the Frobenius norm), against a lower bound of that norm.
  // (Overflow proves nothing: the bound and the norm must be finite.)
  bool proven = factor_blocks(qi, qj, qv, psdtol, f, true, proof) && !proof.pivoted &&
                std::isfinite(proof.diag_sq) && proof.worst <= std::max(psdtol, 1e-12) * std::sqrt(proof.diag_sq);
  if (!proven) f.clear();
  return proven;
}

namespace {

// b/2 with F'b = a (a given as the row `lin`, F the rows of psd_factor, each
// block's rows in pivot order: row t's first column is its pivot, which no
// later row of its block holds), in `half`, and |b|^2 in `bb`, so that
// |F x|^2 + a'x = |F x + b/2|^2 - |b|^2 / 4. False where a is not in F's row
// space to rounding.
bool square_offset(const std::vector<ConeRow> &fac, const ConeRow &lin, std::vector<double> &half, double &bb) {
  std::unordered_map<int, double> a, fb;  // a, and F'b as it is built
  double amax = 0.0;
  for (size_t t = 0; t < lin.idx.size(); ++t) a[lin.idx[t]] += lin.val[t], amax = std::max(amax, std::fabs(lin.val[t]));
  half.assign(fac.size(), 0.0);
  double fmax = 0.0;
  bb = 0.0;
  for (size_t t = 0; t < fac.size(); ++t) {
    const ConeRow &f = fac[t];
    if (f.idx.empty() || f.val[0] == 0.0) return false;
    int p = f.idx[0];
    auto it = a.find(p);
    double want = (it == a.end() ? 0.0 : it->second) - fb[p];
    double b = want / f.val[0];
    for (size_t k = 0; k < f.idx.size(); ++k) fb[f.idx[k]] += f.val[k] * b, fmax = std::max(fmax, std::fabs(f.val[k]));
    half[t] = b / 2;
    bb += b * b;
  }
  // Every column, pivot or not, must come out as a's.
  double resid = 0.0;
  for (const auto &e : fb) {
    auto it = a.find(e.first);
    resid = std::max(resid, std::fabs(e.second - (it == a.end() ? 0.0 : it->second)));
  }
  for (const auto &e : a)
    if (!fb.count(e.first)) resid = std::max(resid, std::fabs(e.second));
  double bmax = std::sqrt(bb);
  return std::isfinite(bb) && resid <= 1e-12 * std::max(1.0, std::max(amax, fmax * bmax));
}

// b/2 as above and R = r + |b|^2 / 4, so that |F x|^2 + a'x <= r reads
// |F x + b/2|^2 <= R. False where a is not in F's row space to rounding or
// R is not positive (the row is then written with its linear part as the
// cone's head).
bool complete_square(const std::vector<ConeRow> &fac, const ConeRow &lin, double r, std::vector<double> &half,
                     double &radius) {
  double bb = 0.0;
  if (!square_offset(fac, lin, half, bb)) return false;
  radius = r + bb / 4;
  return radius > 1e-12 * std::max(1.0, std::fabs(r) + bb / 4);
}

// The cone of a convex row |F x|^2 + a'x <= r whose linear part reaches
// beyond F's columns (an epigraph: a square bounded by a variable of its
// own, as in `r @ r <= t`). With a = a_F + a_o, a_F over F's columns and in
// F's row space (F'b = a_F), the row reads |F x + b/2|^2 <= w with
// w = r + |b|^2 / 4 - a_o'x, the rotated cone
//     ||(2 (F x + b/2), w/s - s)|| <= w/s + s.
// With the square completed, the cone's entries stay of the size of the
// residual where the row is tight; written as |F x|^2 <= r - a'x, w carries
// the row's constant and a_F'x, large terms that cancel there, on which the
// solver took hundreds of iterations or ended in numerical trouble. The
// rotation's scale s is the square root of |b|^2 / 4 (w where x = 0 meets
// the row) plus |R|, so that w/s and s are of one size near such points.
// False (nothing added) where a_o is empty or a_F is not in F's row space.
bool epigraph_cone(const std::vector<ConeRow> &fac, const ConeRow &lin, double r, ConeProgram::Cone &cone) {
  std::vector<char> in_f;
  for (const ConeRow &f : fac)
    for (int j : f.idx) {
      if (static_cast<size_t>(j) >= in_f.size()) in_f.resize(static_cast<size_t>(j) + 1, 0);
      in_f[j] = 1;
    }
  ConeRow inside, outside;
  for (size_t t = 0; t < lin.idx.size(); ++t) {
    size_t j = static_cast<size_t>(lin.idx[t]);
    (j < in_f.size() && in_f[j] ? inside : outside).add(lin.idx[t], lin.val[t]);
  }
  std::vector<double> half;
  double bb = 0.0;
  if (outside.idx.empty() || !square_offset(fac, inside, half, bb)) return false;
  const double radius = r + bb / 4;
  double scale = std::sqrt(bb / 4 + std::fabs(radius));
  if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
  for (double &v : outside.val) v /= scale;
  cone.g.push_back(outside), cone.h.push_back(radius / scale + scale);
  for (size_t t = 0; t < fac.size(); ++t) {
    ConeRow row = fac[t];
    for (double &v : row.val) v *= -2.0;
    cone.g.push_back(std::move(row)), cone.h.push_back(2.0 * half[t]);
  }
  cone.g.push_back(std::move(outside)), cone.h.push_back(radius / scale - scale);
  return true;
}

}  // namespace

bool build_cone_program(const Store &s, double psdtol, ConeProgram &cp, ConeMap &map, std::string &why,
                        const std::vector<double> *tighten, const ModelFacts *facts) {
  size_t nv = s.nv(), nc = s.nc();
  double sense = s.modelsense() > 0 ? 1.0 : -1.0;
  map = ConeMap{};
  map.sense = sense;
  cp = ConeProgram{};
  cp.n = static_cast<int>(nv);
  cp.c.resize(nv);
  for (size_t j = 0; j < nv; ++j) cp.c[j] = sense * s.obj()[j];
  cp.c0 = sense * s.objcon();
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int i = std::min(s.qi()[k], s.qj()[k]), j = std::max(s.qi()[k], s.qj()[k]);
    cp.pi.push_back(i), cp.pj.push_back(j);
    cp.pv.push_back(sense * s.qv()[k] * (i == j ? 2.0 : 1.0));
  }
  auto orthant = [&](ConeRow r, double h) {
    cp.g.push_back(std::move(r));
    cp.h.push_back(h);
    return static_cast<int>(cp.g.size()) - 1;
  };
  auto equality = [&](ConeRow r, double b) {
    cp.a.push_back(std::move(r));
    cp.b.push_back(b);
    return static_cast<int>(cp.a.size()) - 1;
  };
  auto unit = [](int j, double v) {
    ConeRow r;
    r.add(j, v);
    return r;
  };
  // Each quadratic row's cone form, where it is one: the facts found them
  // already (a reformulated copy keeps the user's rows first, in their
  // order). The two columns of a rotated cone (x'Px <= c y z) and a
  // standard cone's head (x'Px <= c t^2) are nonnegative by the cone
  // itself, so their bounds at 0 need no row: the solver then takes as many
  // iterations as on the cone alone (a dense risk cone of 50 columns: 15
  // where the head's row made it 17). Two scaled models of 9,000 once
  // ended 1e-5 short of the optimum without the row: the answer check's
  // gap test measures that distance, and rejects such an answer.
  const size_t nq = s.qcons().size();
  std::vector<char> is_cone(nq, 0), implied(nv, 0);
  std::vector<ConeForm> forms(nq, ConeForm{});
  for (size_t k = 0; k < nq; ++k) {
    bool known = facts && k < facts->qcon_is_cone.size();
    is_cone[k] = known ? facts->qcon_is_cone[k] != 0 : cone_form(s, s.qcons()[k], psdtol, &forms[k]);
    if (is_cone[k] && known) forms[k] = facts->qcon_cone[k];
    if (is_cone[k] && forms[k].coef > 0) implied[forms[k].i] = implied[forms[k].j] = 1;
  }
  map.ub_row.assign(nv, -1), map.lb_row.assign(nv, -1), map.fix_row.assign(nv, -1);
  for (size_t j = 0; j < nv; ++j) {
    double lo = s.lb()[j], up = s.ub()[j];
    int jj = static_cast<int>(j);
    if (lo == up) {
      map.fix_row[j] = equality(unit(jj, 1.0), lo);
      continue;
    }
    if (up < kInfBound) map.ub_row[j] = orthant(unit(jj, 1.0), up);
    if (lo > -kInfBound && !(lo == 0.0 && implied[j])) map.lb_row[j] = orthant(unit(jj, -1.0), -lo);
  }
  map.row_up.assign(nc, -1), map.row_lo.assign(nc, -1), map.row_eq.assign(nc, -1);
  for (size_t i = 0; i < nc; ++i) {
    RowView rv = s.row(static_cast<int>(i));
    ConeRow r, neg;
    for (int k = 0; k < rv.len; ++k) r.add(rv.ind[k], rv.val[k]), neg.add(rv.ind[k], -rv.val[k]);
    double rhs = s.rhs()[i];
    char sn = s.sense()[i];
    if (sn == '=') {
      map.row_eq[i] = equality(r, rhs);
      continue;
    }
    if (sn == '<') {
      if (rhs < kInfBound) map.row_up[i] = orthant(r, rhs);
      auto lo = s.range_lo().find(static_cast<int>(i));
      if (lo != s.range_lo().end() && lo->second > -kInfBound) map.row_lo[i] = orthant(neg, -lo->second);
    } else if (rhs > -kInfBound) {
      map.row_lo[i] = orthant(neg, -rhs);
    }
  }
  map.quad.assign(s.qcons().size(), {});
  for (size_t k = 0; k < s.qcons().size(); ++k) {
    const QConstr &q = s.qcons()[k];
    ConeMap::Quad &mq = map.quad[k];
    std::string label = q.name.empty() ? std::to_string(k) : "'" + q.name + "'";
    double sign = q.sense == '>' ? -1.0 : 1.0;
    mq.sign = sign;
    double inward = tighten && k < tighten->size() ? (*tighten)[k] : 0.0;
    double srhs = sign * q.rhs - inward;  // g(x) <= 0 reads sign * (q(x) - rhs) + inward <= 0
    ConeRow lin;  // sign * a
    for (size_t t = 0; t < q.lind.size(); ++t) lin.add(q.lind[t], sign * q.lval[t]);
    if (q.qval.empty()) {
      if (q.sense == '=') mq.eq = equality(lin, q.rhs);
      else mq.row = orthant(lin, srhs);
      continue;
    }
    if (q.sense == '=') {
      why = "quadratic constraint " + label + " is an equality";
      return false;
    }
    ConeProgram::Cone cone;
    auto entry = [&](ConeRow g, double h) {
      cone.g.push_back(std::move(g));
      cone.h.push_back(h);
    };
    auto scaled = [](const ConeRow &r, double f) {
      ConeRow out = r;
      for (double &v : out.val) v *= f;
      return out;
    };
    std::vector<int> qi, qj;
    std::vector<double> qv;
    const ConeForm &form = forms[k];
    // The factor that proved the row convex in the model's facts, else one
    // made here.
    const bool have_factor = facts && k < facts->qcon_factored.size() && facts->qcon_factored[k];
    std::vector<ConeRow> own;
    const std::vector<ConeRow> &fac = have_factor ? facts->qcon_factor[k] : own;
    if (is_cone[k]) {
      // P(x) + r <= coef t^2 (or coef y z), r = -sign * rhs >= 0.
      for (size_t t = 0; t < q.qval.size() && !have_factor; ++t) {
        int a = std::min(q.qrow[t], q.qcol[t]), b = std::max(q.qrow[t], q.qcol[t]);
        if (a == std::min(form.i, form.j) && b == std::max(form.i, form.j)) continue;
        qi.push_back(a), qj.push_back(b), qv.push_back(form.sign * q.qval[t]);
      }
      if (!have_factor && !psd_factor(qi, qj, qv, psdtol, own)) {
        why = "quadratic constraint " + label + " is not a convex cone";
        return false;
      }
      double r = std::max(0.0, -srhs), sc = std::sqrt(form.coef);
      if (form.i == form.j) {
        entry(unit(form.i, -sc), 0.0);
        for (const ConeRow &fr : fac) entry(scaled(fr, -1.0), 0.0);
        if (r > 0) entry(ConeRow{}, std::sqrt(r));
      } else {
        ConeRow head, last;
        head.add(form.i, -sc), head.add(form.j, -sc);
        last.add(form.i, -sc), last.add(form.j, sc);
        entry(head, 0.0);
        for (const ConeRow &fr : fac) entry(scaled(fr, -2.0), 0.0);
        if (r > 0) entry(ConeRow{}, 2.0 * std::sqrt(r));
        entry(last, 0.0);
      }
    } else {
      for (size_t t = 0; t < q.qval.size() && !have_factor; ++t)
        qi.push_back(q.qrow[t]), qj.push_back(q.qcol[t]), qv.push_back(sign * q.qval[t]);
      if (!have_factor && !psd_factor(qi, qj, qv, psdtol, own)) {
        why = "quadratic constraint " + label + " is not convex";
        return false;
      }
      if (fac.empty()) {  // nothing quadratic left within the tolerance
        mq.row = orthant(lin, srhs);
        continue;
      }
      std::vector<double> half;
      double radius = 0.0;
      if (complete_square(fac, lin, srhs, half, radius)) {
        // |F x + b/2|^2 <= R with F'b = sign * a: a ball in F x, whose
        // cone has a constant head and no row over all the columns.
        entry(ConeRow{}, std::sqrt(radius));
        for (size_t t = 0; t < fac.size(); ++t) entry(scaled(fac[t], -1.0), half[t]);
      } else if (!epigraph_cone(fac, lin, srhs, cone)) {
        // |F x|^2 <= w, w = sign * (rhs - a'x): ||(2 F x, w - 1)|| <= w + 1.
        entry(lin, srhs + 1.0);
        for (const ConeRow &fr : fac) entry(scaled(fr, -2.0), 0.0);
        entry(lin, srhs - 1.0);
      }
    }
    mq.cone = static_cast<int>(cp.cones.size());
    cp.cones.push_back(std::move(cone));
  }
  return true;
}

double model_duals(const QocoApi *api, const Store &s, const ConeProgram &cp, const ConeMap &map,
                   ConicAnswer &ans, std::vector<double> &pi, std::vector<double> &rc,
                   std::vector<double> &qcpi, bool *apex, bool scale_rows) {
  double sm = map.sense;
  const std::vector<double> x = ans.x;
  auto zof = [&](int r) { return r >= 0 ? ans.z[r] : 0.0; };
  pi.assign(s.nc(), 0.0);
  for (size_t i = 0; i < s.nc(); ++i)
    pi[i] = map.row_eq[i] >= 0 ? -sm * ans.y[map.row_eq[i]] : sm * (zof(map.row_lo[i]) - zof(map.row_up[i]));
  Scatter w(s.nv());
  std::vector<ConeRow> qgrad(map.quad.size());
  for (size_t k = 0; k < map.quad.size(); ++k) row_gradient(s.qcons()[k], x, qgrad[k], w);
  // A row clearly off its side has no multiplier; the cone's, which the
  // solver leaves at about its tolerance over the slack, would be divided by
  // the row's gradient, which may be next to 0 there.
  auto inactive = [&](size_t k) {
    const QConstr &q = s.qcons()[k];
    double a = quadratic_activity(q, x.data()), big = std::max(1.0, std::fabs(q.rhs));
    for (size_t t = 0; t < qgrad[k].val.size(); ++t) big = std::max(big, std::fabs(qgrad[k].val[t] * x[qgrad[k].idx[t]]));
    double slack = q.sense == '<' ? q.rhs - a : a - q.rhs;
    return slack > kActiveSide * big;
  };
  qcpi.assign(map.quad.size(), 0.0);
  for (size_t k = 0; k < map.quad.size(); ++k) {
    const ConeMap::Quad &mq = map.quad[k];
    double lambda = 0.0;
    if (mq.eq >= 0) {
      qcpi[k] = -sm * ans.y[mq.eq];
      continue;
    }
    if (mq.row >= 0) {
      lambda = ans.z[mq.row];
    } else if (mq.cone >= 0 && !inactive(k)) {
      // The cone's term in the stationarity, G'z over its entries, is
      // lambda grad g(x) at complementarity: lambda is its component along
      // grad g (g the row oriented to <=).
      const ConeProgram::Cone &cone = cp.cones[mq.cone];
      const std::vector<double> &z = ans.zc[mq.cone];
      for (size_t e = 0; e < cone.g.size(); ++e)
        for (size_t t = 0; t < cone.g[e].idx.size(); ++t) w.add(cone.g[e].idx[t], cone.g[e].val[t] * z[e]);
      double num = 0.0, den = 0.0;
      for (size_t t = 0; t < qgrad[k].idx.size(); ++t) {
        double g = mq.sign * qgrad[k].val[t];
        den += g * g;
        num += g * w.sum[qgrad[k].idx[t]];
      }
      ConeRow unused;
      w.take(unused);
      lambda = den > 0 ? std::max(0.0, num / den) : 0.0;
    }
    qcpi[k] = -sm * mq.sign * lambda;
  }

  // The point and the duals polished (polish.h), with the solver's
  // interior-point method as the second way to solve a step's equality
  // program.
  std::vector<char> cone(map.quad.size(), 0);
  for (size_t k = 0; k < map.quad.size(); ++k) cone[k] = map.quad[k].cone >= 0;
  PolishSolver how;
  how.api = api;
  how.scale_rows = scale_rows;
  how.second = [&](const EqualityProgram &p, std::vector<double> &d, std::vector<double> &y) {
    Flat f;
    static_cast<EqualityProgram &>(f) = p;
    Raw sol = run_solver(api, f, 20, 1e-12, nullptr, 0, scale_rows);
    if (!sol.ran || sol.status != kQocoSolved) return false;
    d.swap(sol.x), y.swap(sol.y);
    return true;
  };
  std::vector<double> px = ans.x;
  double resid = polish_answer(s, sm, cone, ans.obj, api ? &how : nullptr, px, pi, rc, qcpi, apex, &qgrad);
  if (px != ans.x) {
    ans.x.swap(px);
    ans.obj = objective(cp, ans.x);
  }
  return resid;
}

}  // namespace qlx
