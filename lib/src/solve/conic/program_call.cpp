// The conic solver's call (conic/program.h): the flat program in the
// compressed columns the solver takes, scaled and equilibrated, the solver
// set up with our KKT backend where its factor is large, its iterations
// watched by the deadline and the stop, and its answer in the program's
// units.
#include "solve/conic/program.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "solve/conic/callbacks.h"
#include "solve/conic/kkt.h"
#include "solve/conic/program_detail.h"
#include "solve/libs/qoco_api.h"
#include "solve/run/terminate.h"
#include "solve/run/time/clock.h"

namespace qlx {
using namespace program_detail;
namespace {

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

}  // namespace

namespace program_detail {

double iteration_seconds(const QocoApi *, const Flat &f, KeptAnalysis *keep) {
  Csc P, A, G;
  // P with its whole diagonal, as the solver keeps it (the pattern only
  // counts): an analysis kept is then of the solver's own system.
  Flat pd;
  pd.n = f.n;
  pd.pi = f.pi, pd.pj = f.pj, pd.pv = f.pv;
  for (int j = 0; j < f.n; ++j) pd.pi.push_back(j), pd.pj.push_back(j), pd.pv.push_back(0.0);
  p_to_csc(pd, P);
  to_csc(f.a, f.n, A);
  to_csc(f.g, f.n, G);
  std::vector<int> q = f.q;
  QocoMatrix pm{&P.m}, am{&A.m}, gm{&G.m};
  QocoVectori qv{q.data(), static_cast<int>(q.size())};
  QocoData d{};
  d.P = &pm;
  d.A = f.a.empty() ? nullptr : &am;
  d.G = f.g.empty() ? nullptr : &gm;
  d.l = f.l, d.nsoc = static_cast<int>(q.size()), d.q = &qv;
  d.n = f.n, d.m = static_cast<int>(f.g.size()), d.p = static_cast<int>(f.a.size());
  return kkt_iteration_seconds(d, keep);
}

}  // namespace program_detail

namespace {

// The largest magnitude of a row's coefficients (1 for an empty row).
double largest_coef(const ConeRow &r) {
  double v = 0.0;
  for (double x : r.val) v = std::max(v, std::fabs(x));
  return v > 0.0 ? v : 1.0;
}

// Each equality and orthant row, and each cone's rows together (a cone
// scaled by one factor is the same cone), divided by what `more` gives for
// their largest coefficient and their divisor so far; the divisors kept in
// ka and kg.
template <class More>
void divide_rows(const Flat &f, std::vector<ConeRow> &a, std::vector<ConeRow> &g, std::vector<double> &ka,
                 std::vector<double> &kg, More more) {
  auto divide = [&](std::vector<ConeRow> &rows, std::vector<double> &k, size_t first, size_t len) {
    double norm = 0.0;
    for (size_t r = first; r < first + len; ++r) norm = std::max(norm, largest_coef(rows[r]));
    double div = more(norm, k[first]);
    for (size_t r = first; r < first + len; ++r) {
      for (double &v : rows[r].val) v /= div;
      k[r] *= div;
    }
  };
  for (size_t r = 0; r < a.size(); ++r) divide(a, ka, r, 1);
  for (size_t r = 0; r < static_cast<size_t>(f.l); ++r) divide(g, kg, r, 1);
  size_t at = static_cast<size_t>(f.l);
  for (int len : f.q) divide(g, kg, at, static_cast<size_t>(len)), at += static_cast<size_t>(len);
}

// Bounds of a column's or row's norm in one pass of the equilibration, and
// of its factor over all passes: they guard against an empty or huge column
// or row driving its factor without bound.
constexpr double kPassNormMin = 1e-8, kPassNormMax = 1e8;
constexpr double kEquilibrateMin = 1e-4, kEquilibrateMax = 1e4;

// Columns whose largest coefficients are within this factor of each other
// are left as they are. Equilibration changes the solver's path: where the
// columns' scales spread over three orders of magnitude or more it takes a
// third to half of the iterations off (as an equilibrated solver's runs
// take), because the steps are otherwise cut short by the largest columns;
// on columns alike in scale there is nothing for it to mend and it only
// moves the path, on chained rows by several times the iterations and past
// the optimum the solver then cannot show.
constexpr double kEquilibrateSpread = 1e3;

// The largest over the smallest of the columns' largest coefficients
// (columns without any left out), 1 counted among them: columns alike in
// scale but all far from 1 (every coefficient of 1e4 to 1e6) spread as
// much from the solver's own units, in which its regularisation, its
// refinement's absolute target and its start are set.
double column_spread(const std::vector<double> &col) {
  double lo = 1.0, hi = 1.0;
  for (double v : col)
    if (v > 0.0) lo = std::min(lo, v), hi = std::max(hi, v);
  return hi / lo;
}

// Each column's largest coefficient in P and in the rows `rows` (0 for a
// column with none).
void column_norms(const Csc &P, std::initializer_list<const std::vector<ConeRow> *> rows,
                  std::vector<double> &col) {
  std::fill(col.begin(), col.end(), 0.0);
  for (int j = 0; j + 1 < static_cast<int>(P.p.size()); ++j)
    for (int t = P.p[j]; t < P.p[j + 1]; ++t) {
      double v = std::fabs(P.x[t]);
      col[j] = std::max(col[j], v), col[P.i[t]] = std::max(col[P.i[t]], v);
    }
  for (const std::vector<ConeRow> *r : rows)
    for (const ConeRow &row : *r)
      for (size_t k = 0; k < row.idx.size(); ++k) col[row.idx[k]] = std::max(col[row.idx[k]], std::fabs(row.val[k]));
}

// `passes` rounds of equilibration, where the columns' scales (their largest
// coefficients in P and in every row), with 1 among them, spread over
// kEquilibrateSpread or more (else nothing changes): each column divided by the square root of
// its largest coefficient in P and in the inequality and cone rows, then
// each row (the equalities too) by the square root of its largest
// coefficient (a cone's rows by one factor), so that the solver's steps
// see entries of about one.
//
// The equalities do not set the columns' factors. The solver's steps are
// the same in any columns' and rows' units (apart from its regularisation
// and rounding); the units move its path through its start and its stop.
// It starts from the point nearest the inequality rows' sides (least
// squares, P and c included) that meets the equalities, its slacks and
// multipliers then shifted into the cone by one amount in its own units. Column factors weigh the inequality
// rows (a bound's row takes its column's factor) and P against each other,
// which is what centres that start where P's or the rows' scales spread
// (a Hessian whose diagonal spans 1 to 1e4); the equalities the start meets
// exactly in any units. Columns scaled by equality coefficients instead move
// the inequality rows' units with them: where the spread comes from equality
// rows alone (a grid's interior rows of 4e3 and its control columns of 1,
// entering through a boundary row), the start's slacks spread with it over
// 1 to 100, the first steps are cut to between a twentieth and a fifth of
// the way, and the solve takes twice the iterations. A column in neither P
// nor an inequality row keeps its units.
//
// P (its upper triangle), the rows a and g are scaled in place, the rows'
// divisors ka, kg and the columns' factors kx updated. The objective is not
// scaled: the solver's objective and duality gap stay the program's.
// Returns whether anything was scaled.
bool equilibrate_program(const Flat &f, int passes, Csc &P, std::vector<ConeRow> &a, std::vector<ConeRow> &g,
                         std::vector<double> &ka, std::vector<double> &kg, std::vector<double> &kx) {
  const size_t n = static_cast<size_t>(f.n);
  std::vector<double> col(n), d(n);
  // The next factor of a column or row whose factor so far is `now`.
  auto next = [](double norm, double now) {
    return std::clamp(now / std::sqrt(std::clamp(norm, kPassNormMin, kPassNormMax)), kEquilibrateMin,
                      kEquilibrateMax) / now;
  };
  if (passes <= 0) return false;
  column_norms(P, {&a, &g}, col);
  if (column_spread(col) < kEquilibrateSpread) return false;
  for (int pass = 0; pass < passes; ++pass) {
    column_norms(P, {&g}, col);
    for (size_t j = 0; j < n; ++j) {
      d[j] = col[j] > 0.0 ? next(col[j], kx[j]) : 1.0;
      kx[j] *= d[j];
    }
    for (int j = 0; j < f.n; ++j)
      for (int t = P.p[j]; t < P.p[j + 1]; ++t) P.x[t] *= d[j] * d[P.i[t]];
    for (std::vector<ConeRow> *rows : {&a, &g})
      for (ConeRow &r : *rows)
        for (size_t k = 0; k < r.idx.size(); ++k) r.val[k] *= d[r.idx[k]];
    divide_rows(f, a, g, ka, kg, [&](double norm, double div) { return 1.0 / next(norm, 1.0 / div); });
  }
  return true;
}

// Factorisations of at least this many multiply-add pairs (a second or more
// for the column-by-column one) are told of (ConicSettings::note).
constexpr double kNotedPairs = 1e9;

// The scales a call's program is given to the solver in (see
// scaled_program): `ruiz_iters`, `scale_rows`, `eq_reg`, `equilibrate` and
// `orthant_scale` as in ConicSettings.
struct CallScales {
  int ruiz_iters = 0;
  bool scale_rows = false;
  double eq_reg = 0.0;
  int equilibrate = 0;
  double orthant_scale = 1.0;
};

// The program as the solver takes it: x = kx x~, each equality and orthant
// row divided by its ka or kg, a cone's rows by one factor (a cone scaled
// is the same cone), the orthant rows then multiplied by orthant_scale.
struct SolverData {
  Csc P, A, G;
  std::vector<double> c, b, h;
  std::vector<double> ka, kg, kx;  // the rows' divisors, the columns' factors
  bool equilibrated = false;
};

// f in the scales `how` asks for (the divisors and factors all 1 where it
// asks for none).
void scaled_program(const Flat &f, const CallScales &how, SolverData &d) {
  p_to_csc(f, d.P);
  d.c = f.c, d.b = f.b, d.h = f.h;
  d.ka.assign(f.a.size(), 1.0), d.kg.assign(f.g.size(), 1.0), d.kx.assign(static_cast<size_t>(f.n), 1.0);
  const bool scaled = how.scale_rows || how.equilibrate > 0 || how.orthant_scale != 1.0;
  if (!scaled) {
    to_csc(f.a, f.n, d.A);
    to_csc(f.g, f.n, d.G);
    return;
  }
  std::vector<ConeRow> a = f.a, g = f.g;
  // Each row divided by its largest coefficient.
  if (how.scale_rows) divide_rows(f, a, g, d.ka, d.kg, [](double norm, double) { return norm; });
  if (how.equilibrate > 0) d.equilibrated = equilibrate_program(f, how.equilibrate, d.P, a, g, d.ka, d.kg, d.kx);
  for (int r = 0; r < f.l; ++r) {
    for (double &v : g[r].val) v *= how.orthant_scale;
    d.kg[r] /= how.orthant_scale;
  }
  for (size_t r = 0; r < f.a.size(); ++r) d.b[r] /= d.ka[r];
  for (size_t r = 0; r < f.g.size(); ++r) d.h[r] /= d.kg[r];
  for (int j = 0; j < f.n; ++j) d.c[j] *= d.kx[j];
  to_csc(a, f.n, d.A);
  to_csc(g, f.n, d.G);
}

// Whether a call's stop flag or deadline has come (its reason kept in
// out); never without `lim`.
bool call_stopped(const ConicSettings *lim, Raw &out) {
  if (!lim) return false;
  out.interrupted = lim->stop && lim->stop->load();
  out.timed_out = !out.interrupted && clock_now() >= lim->deadline;
  return out.interrupted || out.timed_out;
}

// The solver's settings for a call (max_iters, tol, how's regularisation
// and equilibration) over its defaults; the default regularisation of the
// equality block returned.
double call_settings(const QocoApi *api, int max_iters, double tol, const CallScales &how, QocoSettings &st) {
  api->set_default_settings(&st);
  st.max_iters = max_iters;
  st.abstol = tol;
  st.reltol = tol;
  st.verbose = 0;
  const double default_eq_reg = st.kkt_static_reg_A;
  if (how.eq_reg > 0.0) st.kkt_static_reg_A = how.eq_reg;
  if (how.ruiz_iters > 0) st.ruiz_iters = how.ruiz_iters;
  return default_eq_reg;
}

// A call's stop flag, deadline and threads (none, never and one without
// its limits).
struct CallStop {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<int> *stop = nullptr;
  int threads = 1;
  explicit CallStop(const ConicSettings *lim) {
    if (lim) deadline = lim->deadline, stop = lim->stop, threads = lim->threads;
  }
};

// Our supernodal backend as installed (install_supernodal_kkt): whether
// the factorisations are ours, their multiply-add pairs, the first one's
// seconds, and the large cones expanded.
struct Backend {
  double pairs = 0.0, first = 0.0;
  int expanded = 0;
  bool ours = false;
};

// Our backend installed where the system's factor is large, held in double
// and its equality block's regularisation raisable as the call asks.
Backend our_backend(const QocoApi *api, QocoSolver *solver, const CallStop &cs, const ConicSettings *lim,
                    const QocoSettings &st, double default_eq_reg, KeptAnalysis *kept, KktSetupHook &hook) {
  Backend b;
  b.ours = install_supernodal_kkt(api, solver, cs.stop, cs.deadline, cs.threads, &b.pairs, &b.first, &b.expanded, kept,
                                  &hook);
  if (b.ours && lim && lim->kkt_in_double) keep_kkt_in_double(solver);
  if (b.ours && lim && lim->raise_eq_reg && default_eq_reg > st.kkt_static_reg_A) raise_eq_reg(solver, default_eq_reg);
  return b;
}

// Whether the call is not to run (out says why): a program of whole cones
// without our backend, a first factorisation past the deadline, a stop.
bool not_to_run(const Backend &b, const std::vector<int> &q, const ConicSettings *lim, const CallStop &cs, Raw &out) {
  // Cones kept whole are the solver's own factorisation's dense blocks:
  // without ours the caller writes them otherwise.
  if (!b.ours && std::any_of(q.begin(), q.end(), [](int n) { return n >= kExpandedConeMin; })) out.unexpanded = true;
  // A first factorisation that cannot end by the deadline is not begun
  // (the solver's own cannot be stopped).
  if (!out.unexpanded && lim && cs.deadline != std::chrono::steady_clock::time_point::max()) {
    double left = std::chrono::duration<double>(cs.deadline - clock_now()).count();
    if (b.first > left) out.too_slow = b.first, out.left = std::max(0.0, left);
  }
  return out.unexpanded || out.too_slow > 0.0 || call_stopped(lim, out);
}

// The backend's large factorisations and expanded cones told of
// (ConicSettings::note).
void note_backend(const ConicSettings *lim, const Backend &b) {
  if (lim && lim->note && b.ours && b.pairs >= kNotedPairs) {
    char text[120];
    std::snprintf(text, sizeof text, "Factoring the KKT system supernodally: %.2g multiply-adds a factorisation",
                  b.pairs);
    lim->note(text);
  }
  if (lim && lim->note && b.expanded > 0) {
    char text[120];
    std::snprintf(text, sizeof text, "KKT system: %d large cones written as their diagonal and two rows each",
                  b.expanded);
    lim->note(text);
  }
}

// The solver made on d (its settings: max_iters, tol, how's regularisation
// and equilibration), with our supernodal backend where the system's factor
// is large; null where the solver refused the data, or where the call is
// not to run (out says why: a program of whole cones without our backend,
// a first factorisation past the deadline, a stop).
QocoSolver *set_up_solver(const QocoApi *api, const Flat &f, SolverData &d, int max_iters, double tol,
                          const CallScales &how, const ConicSettings *lim, KeptAnalysis *kept, Raw &out) {
  QocoSettings st{};
  const double default_eq_reg = call_settings(api, max_iters, tol, how, st);
  const int m = static_cast<int>(f.g.size()), p = static_cast<int>(f.a.size());
  std::vector<int> q = f.q;
  // The solver frees its struct itself in cleanup: it must come from malloc.
  auto *solver = static_cast<QocoSolver *>(std::calloc(1, sizeof(QocoSolver)));
  if (!solver) return nullptr;
  // A KKT system whose factor is large is factored by our supernodal
  // backend (conic/kkt.h) in place of the solver's own, which the call's
  // stop ends between its panels; the hook makes it within the solver's
  // setup, which then orders the system once.
  const CallStop cs(lim);
  KktSetupHook hook(api, cs.stop, cs.deadline, cs.threads, kept);
  int rc = api->qoco_setup(solver, f.n, m, p, d.P.x.empty() ? nullptr : &d.P.m, d.c.data(), p ? &d.A.m : nullptr,
                           p ? d.b.data() : nullptr, m ? &d.G.m : nullptr, m ? d.h.data() : nullptr, f.l,
                           static_cast<int>(q.size()), q.empty() ? nullptr : q.data(), &st);
  if (rc != 0) {
    std::free(solver);
    return nullptr;
  }
  const Backend b = our_backend(api, solver, cs, lim, st, default_eq_reg, kept, hook);
  if (not_to_run(b, q, lim, cs, out)) {
    api->qoco_cleanup(solver);
    return nullptr;
  }
  note_backend(lim, b);
  return solver;
}

// The solver's iterations under the call's watch (the stop flag and the
// deadline end it after the iteration under way), its status in out. A
// factorisation that a stop ended left the call without a factor: its
// point is the iterate it had then (no step since), whatever status it
// reported, and the engine keeps it only where it holds on the model.
void watched_solve(const QocoApi *api, QocoSolver *solver, const ConicSettings *lim, Raw &out) {
  const auto deadline = lim ? lim->deadline : std::chrono::steady_clock::time_point::max();
  {
    // With our factorisations (which stop themselves where large) the
    // call looks at its stop flag and deadline itself, at each iteration's
    // start, until it has run the watcher's period (a few milliseconds);
    // only then is the watcher thread woken. A stop seen there ends the
    // call after that iteration, one later than the watcher would have for
    // a deadline passed during the iteration before (an iteration of a
    // factor small enough not to look at the clock itself).
    const std::atomic<int> *flag = lim ? lim->stop : nullptr;
    std::optional<CallWatch> watch;
    const bool polled = supernodal_kkt_installed(solver);
    if (polled)
      watch.emplace(flag, deadline, end_solver_call, solver->settings, CallWatch::Deferred{});
    else
      watch.emplace(flag, deadline, end_solver_call, solver->settings);
    IterationTap tap(solver, lim ? lim->iterations : nullptr, polled ? &*watch : nullptr);
    out.status = api->qoco_solve(solver);
    out.timed_out = watch->reason() == CallWatch::kDeadline;
    out.interrupted = watch->reason() == CallWatch::kFlag || (!out.timed_out && tap.ended());
  }
  const KktStop cut = supernodal_kkt_stop(solver);
  if (cut.reason == KktStop::kNone) return;
  out.status = kQocoMaxIter;
  out.interrupted = out.interrupted || (!out.timed_out && cut.reason == KktStop::kFlag);
  out.timed_out = out.timed_out || (!out.interrupted && cut.reason == KktStop::kDeadline);
  if (lim && lim->note) {
    char text[120];
    std::snprintf(text, sizeof text, "The KKT factorisation was stopped with %.0f%% of its work done", 100 * cut.done);
    lim->note(text);
  }
}

// The solver's point and duals in the program's units (d's scales undone).
void unscaled_answer(const QocoSolution *sol, const Flat &f, const SolverData &d, Raw &out) {
  const int m = static_cast<int>(f.g.size()), p = static_cast<int>(f.a.size());
  out.x.assign(sol->x, sol->x + f.n);
  for (int j = 0; j < f.n; ++j) out.x[j] *= d.kx[j];
  if (m) out.s.assign(sol->s, sol->s + m), out.z.assign(sol->z, sol->z + m);
  if (p) out.y.assign(sol->y, sol->y + p);
  for (int r = 0; r < m; ++r) out.s[r] *= d.kg[r], out.z[r] /= d.kg[r];
  for (int r = 0; r < p; ++r) out.y[r] /= d.ka[r];
}

}  // namespace

namespace program_detail {

// One setup, solve and cleanup of the solver. With `lim`, the call is
// watched: the stop flag and the deadline end it after the iteration under
// way, and its iterations are capped by, and taken off, the work budget
// and the BarIterLimit budget (a cap that equals what BarIterLimit leaves
// is that limit's, whichever else also asked it).
// The solver's setup (its ordering and first factorisation) cannot be
// stopped once begun: a stop before it or during it begins no iteration
// (such a call has not run: no point, no duals). `ruiz_iters`,
// `scale_rows`, `eq_reg`, `equilibrate` and `orthant_scale` as in
// ConicSettings. `kept`: an estimate's analysis of f's KKT system, which
// our backend takes where the patterns agree.
Raw run_solver(const QocoApi *api, const Flat &f, int max_iters, double tol, const ConicSettings *lim,
               int ruiz_iters, bool scale_rows, double eq_reg, int equilibrate,
               double orthant_scale, KeptAnalysis *kept) {
  Raw out;
  if (call_stopped(lim, out)) return out;
  int *budget = lim ? lim->iter_budget : nullptr;
  int *bars = lim ? lim->bar_budget : nullptr;
  const bool work_cap = budget && *budget < max_iters;
  if (work_cap) max_iters = *budget;
  const bool bar_cap = bars && *bars <= max_iters;
  if (bar_cap) max_iters = *bars;
  if (max_iters < 1) {
    (bar_cap ? out.bar_out : out.work_out) = true;
    return out;
  }
  const CallScales how{ruiz_iters, scale_rows, eq_reg, equilibrate, orthant_scale};
  SolverData d;
  scaled_program(f, how, d);
  out.equilibrated = d.equilibrated;
  QocoSolver *solver = set_up_solver(api, f, d, max_iters, tol, how, lim, kept, out);
  if (!solver) return out;
  out.ran = true;
  watched_solve(api, solver, lim, out);
  const QocoSolution *sol = solver->sol;
  out.iters = sol->iters;
  if ((out.status == kQocoInaccurate || out.status == kQocoNumerical) && !out.timed_out && !out.interrupted &&
      out.iters < max_iters)
    out.stalled_at = out.iters;
  if (budget) *budget -= out.iters;
  if (bars) *bars -= out.iters;
  if (out.status == kQocoMaxIter && !out.timed_out && !out.interrupted) {
    if (bar_cap) out.bar_out = true;
    else if (work_cap) out.work_out = true;
  }
  unscaled_answer(sol, f, d, out);
  api->qoco_cleanup(solver);
  return out;
}

}  // namespace program_detail
}  // namespace qlx
