// Entry points for the test suite only, declared in no public header and
// reached through ctypes: the engines of the library's table, which
// engine's answer a model's results hold, the engine every model goes to
// (the test-only template engine among them), how many updates a model has
// done, how many runs went on with a kept HiGHS instance, the clocks of
// the HiGHS instances the library runs, the share of
// HiGHS's QP iteration budget a run gets, Ipopt's counted work and set-up
// estimate, the pace the cost models price steps at (set back to the
// rates, or pinned), an engine's C stdio text inside a run (qlx_test_stdio_in_run),
// the fill-reducing orders made and reused (qlx_test_orders), the run's
// clock moved forward (qlx_test_shift_clock), the size from which SCIP
// gets a convex objective in its spectral form, a failure
// of a SCIP library call (qlx_test_fail_scip_call), and hiding a package's solver library from
// this process's look-ups, so that a test runs a model on the engine that
// takes it where that package is missing (the look-ups are otherwise made
// once per process), and the answer check on the user's model at a point
// the test gives, and FarkasProof of multipliers and inequalities the
// test gives.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "capi/common.h"
#include "core/forced_unwind.h"
#include "core/stdio_route.h"
#include "loader/library.h"
#include "solve/engine.h"
#include "solve/finish/polish.h"
#include "solve/finish/qcp_finish.h"
#include "solve/finish/qp_finish.h"
#include "solve/highs/run.h"
#include "solve/ipopt/cost.h"
#include "solve/libs/blas_api.h"
#include "solve/libs/highs_instance.h"
#include "solve/linalg/factor.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"
#include "solve/linalg/order.h"
#include "solve/proofs/certificate.h"
#include "solve/proofs/check.h"
#include "solve/proofs/check_memo.h"
#include "solve/proofs/user_check.h"
#include "solve/run/run.h"
#include "solve/run/state.h"
#include "solve/run/time/clock.h"
#include "solve/run/time/pace.h"
#include "solve/scip/run.h"
#include "solve/scip_run/scip_run.h"
#include "solve/seam/engine_call.h"

using namespace qlx;

extern "C" {

// The name of the engine whose answer the model's results hold ("HiGHS",
// "QOCO", "Ipopt", "SCIP"); "" when no engine ran or the handle is not a
// live model.
QLX_API const char *qlx_test_engine(QLXmodel *model) {
  Model *m = live_model(model);
  if (!m) return "";
  std::shared_ptr<SolveState> st = find_solve_state(m);
  return st && st->res.engine ? st->res.engine : "";
}

// The name of engine i of the library's table (kEngines, in its order), so
// that the tests compare it with pyproject.toml's list of engines; null
// past the table's end or for a negative i.
QLX_API const char *qlx_test_engine_name(int i) {
  std::span<const EngineDef> table = engine_table();
  return i >= 0 && static_cast<size_t>(i) < table.size() ? table[i].name : nullptr;
}

// Sends every model this process solves to the engine named `name` alone
// (a row of the library's table, test-only ones such as "Template"
// included), or, for a null name, back to the rules. Returns 0, or
// QLX_ERROR_INVALID_ARGUMENT for a name of no engine.
QLX_API int qlx_test_force_engine(const char *name) { return force_engine(name) ? 0 : QLX_ERROR_INVALID_ARGUMENT; }

// How many updates the model has done (an update with nothing to apply
// counts none); -1 when the handle is not a live model.
QLX_API long long qlx_test_update_count(QLXmodel *model) {
  Model *m = live_model(model);
  return m ? static_cast<long long>(m->updates) : -1;
}

// Hides (hidden 1) or shows again (0) the solver library of `package`, a
// package's name on the index ("qoco", "pyscipopt"). Every engine's library
// is looked up first, so that what this process found stays as it was
// while a test also hides the package from the processes it starts (by the
// package's variable, which a process reads at its one look-up). Returns 0,
// or QLX_ERROR_INVALID_ARGUMENT for a null name.
QLX_API int qlx_test_hide_library(const char *package, int hidden) {
  if (!package) return QLX_ERROR_INVALID_ARGUMENT;
  try {
    look_up_engines();
    hide_wheel(package, hidden != 0);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Makes the next call named `call` ("SCIPsolve": SCIP's search,
// "SCIPsolveNlpiParam": Ipopt's solve) in this process return SCIP's code
// `rc` without being made (made 0) or once it was made and succeeded
// (made 1: a failure at the end of a search that found points), after
// `line`, where not null, went through SCIP's error printer as the
// library's own line would (scip_run.h), so that a test reaches a failure
// (no memory, an LP error) no small model causes. Each call asked fails
// once; a null `call` clears what was asked. Returns 0.
QLX_API int qlx_test_fail_scip_call(const char *call, int rc, const char *line, int made) {
  try {
    fail_next_scip_call(call, rc, line, made != 0);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

namespace {
// The fits' steps counted since the first of the two queries below asked
// (qcp_finish.h, set_fit_observer): a fit outside the tests counts nothing.
std::atomic<long long> g_fits_routed{0}, g_fits_band_kept{0};
void count_fit_step(FitStep step) {
  (step == FitStep::kRoutedToRun ? g_fits_routed : g_fits_band_kept).fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// How many multiplier fits took their program's solution from the run's
// own solver (the conic one) rather than HiGHS, counted from the first call
// of this or qlx_test_fit_band_kept on.
QLX_API long long qlx_test_fit_lp_routed() {
  set_fit_observer(count_fit_step);
  return g_fits_routed.load(std::memory_order_relaxed);
}
// How many multiplier fits solved their program again with the band's
// upper sides (qcp_finish.h, FitStep::kBandKept), counted the same way.
QLX_API long long qlx_test_fit_band_kept() {
  set_fit_observer(count_fit_step);
  return g_fits_band_kept.load(std::memory_order_relaxed);
}

// The multipliers of the model fitted at the point x (n values: the
// model's columns, a continuous model with quadratic rows), its program
// solved by the conic solver first (by_conic; HiGHS where that fails or
// where by_conic is 0): *proven whether the fit holds the gap (its verdict,
// before any answer check), the row, quadratic row and column multipliers
// in pi (nc), qcpi (nq) and rc (n). Returns 0, or QLX_ERROR_INVALID_ARGUMENT
// for a handle that is not a live model or sizes that are not the model's.
QLX_API int qlx_test_fit_at(QLXmodel *model, const double *x, int n, int by_conic, int *proven, double *pi, int nc,
                            double *qcpi, int nq, double *rc) {
  Model *m = live_model(model);
  if (!m || !x || !proven || !pi || !qcpi || !rc || n != static_cast<int>(m->s.nv()) ||
      nc != static_cast<int>(m->s.nc()) || nq != static_cast<int>(m->s.qcons().size()))
    return QLX_ERROR_INVALID_ARGUMENT;
  try {
    Store copy = m->s;
    SolveState st;
    Run r;
    r.m = r.user = m;
    r.src = &copy;
    r.st = &st;
    r.user_nv = n;
    r.user_nc = nc;
    fill_solver_lp(m->s, r.sm);
    FitLpSolver conic = [](const FitLp &lp, std::vector<double> &y) { return conic_fit_lp(lp, FinishLimits{}, y); };
    std::vector<double> p, q, c;
    // No time limit: the fit must finish, whatever the machine's load.
    *proven = fit_multipliers(r, std::vector<double>(x, x + n), kInf, p, q, c, by_conic ? &conic : nullptr);
    if (p.size() == static_cast<size_t>(nc) && q.size() == static_cast<size_t>(nq) && c.size() == static_cast<size_t>(n))
      std::copy(p.begin(), p.end(), pi), std::copy(q.begin(), q.end(), qcpi), std::copy(c.begin(), c.end(), rc);
  } catch (...) {
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// How many runs of this process passed HiGHS only what changed since the
// model's last run, on the instance that run kept.
QLX_API long long qlx_test_highs_warm_loads() { return highs_warm_loads(); }

// How warm_load reads the store's value journal: mode 0 as a run does, 1
// also compares every value and counts those that differ where the journal
// lists nothing, 2 compares every value without the journal (a negative
// mode only reads the counts). out[0]: the runs that read the journal,
// out[1]: the differences it missed. Returns 0.
QLX_API int qlx_test_value_journal(int mode, long long *out) {
  if (mode >= 0) set_value_journal_mode(mode);
  if (out) value_journal_counts(&out[0], &out[1]);
  return 0;
}

// With `verify` nonzero, each answer check of an LP that measures only
// what moved since the last answer (proofs/check_memo.h) is made again in
// full and compared bitwise, and so are the activities of its stored
// slacks; the counts start again (a negative `verify` only reads them).
// out[0]: the comparisons made since, out[1]: those that differed, out[2]:
// the passes that measured only some rows or columns again, out[3]: the
// parts judged again only at the bounds and sides set since. Returns 0.
QLX_API int qlx_test_check_memo(int verify, long long *out) {
  if (verify >= 0) set_check_memo_verify(verify != 0);
  if (out) check_memo_counts(&out[0], &out[1], &out[2], &out[3]);
  return 0;
}

// The answer check's logs of a pass's adds (proofs/check_memo.h) over
// `trials` seeded pairs of passes over 16 elements, each replayed before
// the next pass's adds at the elements judged again are merged in (a
// replay kept from before the merge shows): returns how many merged logs,
// replayed, differ from the log of the next pass made in full (max, sum,
// index bitwise); out[0]: the merges that succeeded.
QLX_API int qlx_test_residual_logs(unsigned seed, int trials, long long *out) {
  unsigned long long state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<unsigned long long>(n));
  };
  constexpr int n = 16;
  // A pass: element i adds value v[i] where it adds at all (a zero among
  // them, as a judged multiplier's complementarity can add).
  auto pass = [&](const int *adds, const double *v) {
    ResidualLog log;
    for (int i = 0; i < n; ++i)
      if (adds[i]) log.add(v[i], i);
    return log;
  };
  auto same = [](const Residual &a, const Residual &b) {
    return std::memcmp(&a.max, &b.max, sizeof a.max) == 0 && std::memcmp(&a.sum, &b.sum, sizeof a.sum) == 0 &&
           a.index == b.index;
  };
  int differed = 0;
  long long merged = 0;
  for (int t = 0; t < trials; ++t) {
    int adds[n];
    double v[n];
    for (int i = 0; i < n; ++i) adds[i] = next(3) != 0, v[i] = next(3) == 0 ? 0.0 : 1.0 + next(1000) * 1e-3;
    ResidualLog log = pass(adds, v);
    log.replay();
    std::vector<int> at;
    for (int i = 0; i < n; ++i) {
      if (next(4) != 0) continue;
      at.push_back(i);
      adds[i] = next(3) != 0, v[i] = next(3) == 0 ? 0.0 : 1.0 + next(1000) * 1e-3;
    }
    ResidualLog now;
    for (int i : at)
      if (adds[i]) now.add(v[i], i);
    if (!merge_adds(log, at, now)) continue;
    ++merged;
    if (!same(log.replay(), pass(adds, v).replay())) ++differed;
  }
  if (out) out[0] = merged;
  return differed;
}

// The answer checks made since the process began (out[0]), those an answer
// kept from an earlier check of it in the same run (out[1]), and the
// answers' prints taken to tell (out[2]). Returns 0.
QLX_API int qlx_test_answer_checks(long long *out) {
  answer_check_counts(&out[0], &out[1], &out[2]);
  return 0;
}

// Sets the share (0 to 1) of HiGHS's QP iteration budget that a run gets
// (highs/qp_slices.cpp), so that a small model reaches it; 1 restores it.
// Returns 0, or QLX_ERROR_INVALID_ARGUMENT outside [0, 1].
QLX_API int qlx_test_qp_budget_share(double share) {
  if (!(share >= 0.0 && share <= 1.0)) return QLX_ERROR_INVALID_ARGUMENT;
  set_qp_budget_share(share);
  return 0;
}

// Ipopt's work on the model as its cost model counts it (NlpWork,
// solve/ipopt/cost.h) and the estimates made from it, under the model's
// TimeLimit (none without one): out[0..6] = the adapter's dense factorisations' pairs, the terms
// the interpreter sweeps for Hessians, the KKT factor's pairs and
// entries, the evaluated entries, the set-up's and an iteration's seconds.
// Returns 0, or an error code (the facts' own, or
// QLX_ERROR_INVALID_ARGUMENT for a handle that is not a live model).
QLX_API int qlx_test_nlp_work(QLXmodel *model, double *out) {
  Model *m = live_model(model);
  if (!m || !out) return QLX_ERROR_INVALID_ARGUMENT;
  try {
    ModelFacts f;
    if (int rc = find_facts(m, f, [] { return false; })) return rc;
    NlpWork w;
    const EngineCost c = nlp_estimate(m->s, f, m->env()->params.dval(pid().TimeLimit), &w);
    const double setup = c.first_seconds - c.iteration_seconds, iteration = c.iteration_seconds;
    const double got[] = {w.build_pairs, w.sweep_terms, w.kkt_pairs, w.kkt_entries, w.eval_entries, setup, iteration};
    std::copy(std::begin(got), std::end(got), out);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// The check of the model as the user wrote it (user_check.h) at the point
// x (n values, the model's columns) with the objective values objval (k of
// them: ObjVal, or ObjNVal of each objective), as a run of the committed
// model would judge it, its function constraints' errors those of the
// formulation the solve would make: *breach the worst element's breach as
// a multiple of its tolerance (above 1 breaks it) and text (of textlen
// bytes) its words. Returns 0, or an error code (the facts' own;
// QLX_ERROR_INVALID_ARGUMENT for a handle that is not a live model or a
// point of another size).
QLX_API int qlx_test_user_check(QLXmodel *model, const double *x, int n, const double *objval, int k, double *breach,
                                char *text, int textlen) {
  Model *m = live_model(model);
  if (!m || !x || !breach || !text || textlen < 1 || n != static_cast<int>(m->s.nv()) || k < 1 || !objval)
    return QLX_ERROR_INVALID_ARGUMENT;
  try {
    ModelFacts f;
    if (int rc = find_facts(m, f, [] { return false; })) return rc;
    // A copy as the run's store, as a reformulated model's run has: the
    // rows are then judged on the user's store too.
    Store copy = m->s;
    Run r;
    r.m = r.user = m;
    r.src = &copy;
    r.user_nv = n;
    r.user_nc = static_cast<int>(m->s.nc());
    fill_solver_lp(m->s, r.sm);
    r.sm.multi = m->s.weighted_objectives();
    if (f.general) r.info = &f.general->info;
    const ParamValues &p = m->env()->params;
    r.prm.feastol = p.dval(pid().FeasibilityTol);
    r.prm.inttol = p.dval(pid().IntFeasTol);
    r.prm.opttol = p.dval(pid().OptimalityTol);
    Results res;
    res.x.assign(x, x + n);
    res.objval = objval[0];
    res.objnval.assign(objval, objval + k);
    AnswerCheck c;
    check_user_model(r, res, c);
    *breach = c.user_breach;
    std::snprintf(text, static_cast<size_t>(textlen), "%s", c.user_element.c_str());
  } catch (...) {
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// The products from which SCIP gets a convex objective in its spectral
// form (solve/scip/spectral.cpp; 0: the library's own number), so that a
// test compares both forms on small models.
QLX_API void qlx_test_scip_convex_products(double products) { scip::set_scip_convex_products(products); }
// 1 where this process's library loads numpy's OpenBLAS (which the spectral
// form and the dense Cholesky need), 0 where it does not: a numpy whose
// OpenBLAS has no per-thread thread count, RAZIDEZU_BLAS_LIBRARY set empty.
QLX_API int qlx_test_blas_loaded() {
  std::string why;
  return blas_api(why) != nullptr;
}

// Whether the quadratic sign * x'Qx of `terms` terms (qv[k] x_qi x_qj, each
// pair once) is shown definite as the conic engine's uniqueness test and
// ray bounds show it (linalg/factor.h): proven_definite where n is 0, else
// definite_on_all over columns 0..n-1. 1 or 0.
QLX_API int qlx_test_proven_definite(int terms, const int *qi, const int *qj, const double *qv, int n,
                                     double sign) {
  const size_t t = static_cast<size_t>(std::max(terms, 0));
  std::span<const int> i(qi, t), j(qj, t);
  std::span<const double> v(qv, t);
  return n == 0 ? proven_definite(i, j, v, sign) : definite_on_all(i, j, v, n, sign);
}

// The factorisations that proof has made so far in this process: a test
// counts those of one solve.
QLX_API long long qlx_test_definite_proofs(void) { return definite_proofs_made(); }

// A polishing step's equality program (polish.h: min 1/2 d'H d + c'd over
// A d = b, H by `terms` upper-triangle terms, A dense m x n by rows) solved
// as the conic engine's steps are, with PolishSolver::definite as given:
// d (n) and y (m) written, *dense 1 where the step was taken through the
// BLAS's Cholesky factor of H. 1 where solved, 0 where not.
QLX_API int qlx_test_equality_step(int n, int terms, const int *pi, const int *pj, const double *pv, const double *c,
                                   int m, const double *a, const double *b, int definite, double *d_out,
                                   double *y_out, int *dense) {
  EqualityProgram nt;
  nt.n = n;
  nt.c.assign(c, c + n);
  nt.pi.assign(pi, pi + terms), nt.pj.assign(pj, pj + terms), nt.pv.assign(pv, pv + terms);
  for (int r = 0; r < m; ++r) {
    ConeRow row;
    for (int j = 0; j < n; ++j)
      if (a[static_cast<size_t>(r) * n + j] != 0.0) row.add(j, a[static_cast<size_t>(r) * n + j]);
    nt.a.push_back(std::move(row));
    nt.b.push_back(b[r]);
  }
  PolishSolver how;
  how.order_work = INFINITY;
  how.definite = definite != 0;
  std::vector<double> d, y;
  bool dense_taken = false;
  how.dense_taken = &dense_taken;
  const bool ok = solve_equality_program(how, nt, d, y);
  *dense = dense_taken;
  if (!ok) return 0;
  std::copy(d.begin(), d.end(), d_out);
  std::copy(y.begin(), y.end(), y_out);
  return 1;
}

// Moves the library's clock (solve/run/time/clock.h) forward by `seconds`, or
// back to the real clock for 0 (held no longer): every deadline check of a run in progress
// sees that time gone by at once, so a test triggers an engine's time stop
// from its callback without waiting for the clock.
QLX_API void qlx_test_shift_clock(double seconds) {
  if (seconds == 0.0) shift_clock_reset(), hold_pace(false);
  else shift_clock(seconds);
}

// Holds the library's clock still (on nonzero: hold_clock, solve/run/time/clock.h)
// or lets it go on from where it stood (0): a run's TimeLimit then picks its
// path by the engines' estimates and is never spent on the way, and the
// solvers' own timers get no limit; qlx_test_shift_clock still moves it.
// Meanwhile no step's time moves the process's pace (hold_pace), which the
// steps' times on a held clock would not measure.
QLX_API void qlx_test_hold_clock(int on) {
  hold_clock(on != 0);
  hold_pace(on != 0);
}

// Sets the pace this process has measured (solve/run/time/pace.h) back to the
// cost models' fixed rates, so that a test reads their estimates as they
// stand.
QLX_API void qlx_test_reset_pace(void) { reset_pace(); }

// Pins the pace of steps of kind `kind` (0 our factorisations, 1 Ipopt's
// set-up, 2 an Ipopt iteration) at `value` until qlx_test_reset_pace: the
// cost models price those steps at `value` times their fixed rates, as on
// a machine that slow (or fast), and no step measured moves it, so that a
// test under a TimeLimit takes the path that machine would. Returns 0, or
// QLX_ERROR_INVALID_ARGUMENT for another kind or a value not above 0 and
// finite.
QLX_API int qlx_test_pin_pace(int kind, double value) {
  if (kind < 0 || kind >= static_cast<int>(Pace::kCount) || !(value > 0.0) || !std::isfinite(value))
    return QLX_ERROR_INVALID_ARGUMENT;
  pin_pace(static_cast<Pace>(kind), value);
  return 0;
}

// The fill-reducing orders made and taken from a run's memo, and those made
// of a pattern ordered before, since the last qlx_test_reset_orders (which
// starts that tracking): out[0..2].
QLX_API void qlx_test_reset_orders(void) { reset_order_counts(); }
// The library's fill-reducing order of a symmetric pattern (n, column
// starts, rows; amd_order) into perm (n entries), and its own counts
// (stats[0] L's entries, stats[1] the factorisation's pairs): 0, or -1 for
// no pattern. And L's entries in an order (factor_column_counts; -1 for no
// pattern or order). For bench/ordering.py, which measures both against
// other orderings.
QLX_API int qlx_test_amd_order(int n, const int *p, const int *i, int *perm, double *stats) {
  std::vector<int> order;
  OrderStats s;
  if (!amd_order(n, p, i, order, &s)) return -1;
  std::copy(order.begin(), order.end(), perm);
  stats[0] = s.lnz, stats[1] = s.pairs;
  return 0;
}
QLX_API double qlx_test_factor_entries(int n, const int *p, const int *i, const int *perm) {
  std::vector<int> counts = factor_column_counts(n, p, i, std::vector<int>(perm, perm + n));
  if (counts.empty() && n > 0) return -1.0;
  double sum = 0.0;
  for (int c : counts) sum += c;
  return sum;
}
// Makes every factorisation of the process use the update and panel
// kernels `kernel` names (0 the portable ones, 1 AVX2 with FMA, 2 AVX-512),
// or those chosen for the processor again (-1), so that a test run shows
// whether a verdict depends on the processor's vector width. Returns 0, or
// QLX_ERROR_INVALID_ARGUMENT for another number or kernels this processor
// does not run.
QLX_API int qlx_test_update_kernel(int kernel) {
  if (kernel < -1 || kernel > 2) return QLX_ERROR_INVALID_ARGUMENT;
  const UpdateKernel k = static_cast<UpdateKernel>(std::max(kernel, 0));
  return force_update_kernel(kernel < 0 ? nullptr : &k) ? 0 : QLX_ERROR_INVALID_ARGUMENT;
}

// FarkasProof (farkas_proof) of the row multipliers y (ny, the model's
// rows) and, where `cuts` is given, one inequality per quadratic row:
// row k's coefficients dense over the columns at cuts[k * nv], its side
// rhs[k] (a row of zeros with side 0: none for that row). The value goes
// to *proof (-inf: no proof). Returns 0, or QLX_ERROR_INVALID_ARGUMENT for
// a handle that is not a live model or arrays of other sizes.
QLX_API int qlx_test_farkas_proof(QLXmodel *model, const double *y, int ny, const double *cuts, const double *rhs,
                                  double *proof) {
  Model *m = live_model(model);
  if (!m || !y || !proof || ny != static_cast<int>(m->s.nc()) || (cuts && !rhs)) return QLX_ERROR_INVALID_ARGUMENT;
  try {
    const Store &s = m->s;
    SolverLp lp;
    fill_solver_lp(s, lp);
    std::vector<double> yv(y, y + ny);
    std::vector<EngineExtras::Cut> cv(cuts ? s.qcons().size() : 0);
    for (size_t k = 0; k < cv.size(); ++k) {
      for (size_t j = 0; j < s.nv(); ++j)
        if (const double v = cuts[k * s.nv() + j]; v != 0.0) cv[k].ind.push_back(static_cast<int>(j)), cv[k].val.push_back(v);
      cv[k].rhs = rhs[k];
    }
    *proof = farkas_proof(s, lp, yv, cv);
  } catch (...) {
    return QLX_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

QLX_API void qlx_test_orders(long long *out) {
  const OrderCounts c = order_counts();
  out[0] = c.made, out[1] = c.reused, out[2] = c.repeated;
}

}  // extern "C"

extern "C" {

// As an engine inside a run of a model of `env` would: writes `text` (a
// line) twice with printf and once with fprintf(stderr, ...) on this thread
// while the run's stdio sink is set (the optimize driver's), and `other` on
// another thread meanwhile; 0, or 1 when the environment is not live.
QLX_API int qlx_test_stdio_in_run(QLXenv *envh, const char *text, const char *other) {
  Env *e = live_env(envh);
  if (!e) return 1;
  StdioToLog sink(e);
  std::printf("%s", text);
  std::fputs(text, stdout);
  std::fprintf(stderr, "%s", text);
  std::thread([other] { std::printf("%s", other); }).join();
  std::fflush(stdout);
  return 0;
}


// The clocks of the HiGHS instances the library runs. An LP of `n` columns
// and rows is solved twice on one instance; out[0] is the instance's run
// time after the first run, out[1] after the second, out[2] the seconds the
// second run_highs call took as measured around it here, and out[3] the run
// time of the instance handed out next after this one is given back. A run
// whose clock counts only its own time reads out[1] <= out[2]; a kept
// instance reads out[3] = 0. Nonzero when HiGHS fails.
QLX_API int qlx_test_highs_clocks(int n, double *out) {
  try {
    // max sum x over dense rows of coefficients in [1, 2), sides n.
    std::vector<double> cost(n, -1.0), lo(n, 0.0), hi(n, kInf), rlo(n, -kInf), rhi(n, n), value;
    std::vector<HighsInt> start, index;
    unsigned seed = 12345;
    for (int i = 0; i < n; ++i) {
      start.push_back(static_cast<HighsInt>(value.size()));
      for (int j = 0; j < n; ++j) {
        seed = seed * 1103515245u + 12345u;
        index.push_back(j);
        value.push_back(1.0 + (seed >> 8) / 16777216.0);
      }
    }
    void *h = create_highs();
    if (Highs_passLp(h, n, n, static_cast<HighsInt>(value.size()), kHighsMatrixFormatRowwise, kHighsObjSenseMinimize,
                     0.0, cost.data(), lo.data(), hi.data(), rlo.data(), rhi.data(), start.data(), index.data(),
                     value.data()) == kHighsStatusError ||
        run_highs(h) == kHighsStatusError) {
      destroy_highs(h);
      return 1;
    }
    out[0] = Highs_getRunTime(h);
    const Clock::time_point t0 = clock_now();
    const HighsInt rc = run_highs(h);
    out[2] = seconds_since(t0);
    out[1] = Highs_getRunTime(h);
    destroy_highs(h);
    void *next = create_highs();
    out[3] = Highs_getRunTime(next);
    destroy_highs(next);
    return rc == kHighsStatusError ? 1 : 0;
  } catch (...) {
    return QLX_ERROR_OUT_OF_MEMORY;
  }
}

}  // extern "C"
