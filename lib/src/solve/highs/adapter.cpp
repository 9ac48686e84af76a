// The HiGHS adapter (the driver, driver.cpp, chose it): checks what the
// model needs, passes the committed model to a fresh HiGHS instance in one
// call, or, for an LP whose last run kept its instance, only what changed
// since (warm.cpp) (the run's column-wise copy
// of the matrix is dropped right after; row activities for slacks and
// violations come from the store's row pool), runs it (restarting with the
// lazy constraints that callbacks add; one pass per priority level of
// several objectives), maps the outcome to our status codes and stores the
// results in the model. With a callback on a MIP, the root node's LP
// relaxation is solved first by a separate instance (MIPNODE). Every HiGHS
// instance is used only inside this call, on the calling thread, and given
// back cleared to the thread's idle ones (solve/libs/highs_instance.h), but
// an LP's, which its results keep for their extras and the next run. A model with
// SOS, general constraints or piecewise-linear objective terms is passed as
// its reformulated copy (solve/analysis/reform.h); the run reads that copy's rows and
// keeps the model's results, basis and callbacks to the model's own columns
// and rows.
//
// Status mapping (HiGHS model status -> ours): Optimal 2; Infeasible 3;
// UnboundedOrInfeasible 4; Unbounded 5; ObjectiveBound 6; ObjectiveTarget 15;
// TimeLimit 9; IterationLimit 7 (16 when it was WorkLimit's budget of a
// QP); SolutionLimit 8 when NodeLimit was reached, else 10; Interrupt 11
// (15, 16, 7 or 10 when the library stopped the run for BestObjStop/
// BestBdStop, WorkLimit, IterationLimit or SolutionLimit: work.h);
// memory limit 17; Unknown 13 with a
// solution, else 12; solver errors 12. A solution no better than Cutoff
// turns OPTIMAL into CUTOFF (6) and is dropped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/exact_sum.h"
#include "core/services.h"
#include "solve/analysis/convex.h"
#include "solve/analysis/reform.h"
#include "solve/highs/run.h"
#include "solve/libs/highs_lp.h"
#include "solve/proofs/check.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/console.h"
#include "solve/run/terminate.h"
#include "solve/run/work.h"
#include "solve/seam/engine_call.h"
#include "solve/seam/outcome.h"
#include "solve/seam/passes.h"
#include "store/validate.h"

namespace qlx {
namespace {

constexpr int kMaxRestarts = 10000;
// The relative gap between HiGHS's primal and dual objectives above which
// its optimum of a QP is not taken (hand_on).
constexpr double kQpGapLimit = 1e-4;
// HiGHS's presolve rule that searches for dependent equations, as a bit of
// its option presolve_rule_off (the rule's index in its list of rules).
constexpr HighsInt kDependentEquationsRule = HighsInt{1} << 10;

// ---- what the solver cannot take ----------------------------------------------------

int unsupported(Model *m, const std::string &what) {
  return m->fail(QLX_ERROR_NOT_SUPPORTED, "Not supported: " + what);
}

// ---- building the solver's copy ---------------------------------------------------------

// The matrix and the Hessian of the run's copy (start_run filled the rest).
int build(Model *m, const Store &s, SolverModel &sm) {
  // The column arrays are taken over from the model's cache rather than
  // copied: the run needs them only until the solver has its own copy, and
  // the cache is rebuilt on demand should anything ask for it later.
  Columns cols;
  if (&s == &m->s) cols = m->take_columns();
  else column_wise(s, cols.beg, cols.row, cols.val);
  if (cols.beg[sm.nv] > INT_MAX)
    return unsupported(m, "more than 2147483647 nonzero coefficients");
  sm.astart.assign(cols.beg.begin(), cols.beg.end());
  sm.aindex = std::move(cols.row);
  sm.avalue = std::move(cols.val);

  // Objective terms v*xi*xj become the lower triangle of the Hessian H in
  // c'x + 1/2 x'Hx: H_jj = 2v on the diagonal, H_ij = v off it.
  if (!s.qv().empty()) {
    std::vector<std::pair<std::pair<int, int>, double>> t;  // ((col, row), value)
    t.reserve(s.qv().size());
    for (size_t k = 0; k < s.qv().size(); ++k) {
      int a = std::min(s.qi()[k], s.qj()[k]), b = std::max(s.qi()[k], s.qj()[k]);
      t.push_back({{a, b}, a == b ? 2.0 * s.qv()[k] : s.qv()[k]});
    }
    std::sort(t.begin(), t.end());
    sm.qstart.assign(sm.nv + 1, 0);
    for (size_t k = 0; k < t.size();) {
      size_t e = k;
      double v = 0.0;
      while (e < t.size() && t[e].first == t[k].first) v += t[e++].second;
      if (v != 0.0) {
        sm.qindex.push_back(t[k].first.second);
        sm.qvalue.push_back(v);
        ++sm.qstart[t[k].first.first + 1];
      }
      k = e;
    }
    for (int j = 0; j < sm.nv; ++j) sm.qstart[j + 1] += sm.qstart[j];
    sm.qp = !sm.qvalue.empty();
  }
  return 0;
}

// What the solver refuses to load, refused here with the element named
// (QLX_ERROR_INVALID_ARGUMENT): most of it is refused when it is given, but
// a sense or right-hand side changed on its own, a model read from a file,
// or repeated quadratic terms can still combine into it.
// With `cols` and `rows` (a run that goes on with a kept instance whose
// run passed this check: the positions whose values may have changed
// since, ascending), only those bounds and sides are looked at.
int check_solver_limits(Model *m, const Store &s, const SolverModel &sm, const std::vector<int> *cols = nullptr,
                        const std::vector<int> *rows = nullptr) {
  auto var = [&](int j) { return element_label("variable", j, s.var_name(j)); };
  auto row = [&](int i) { return element_label("constraint", i, s.constr_name(i)); };
  const int ncols = cols ? static_cast<int>(cols->size()) : sm.nv, nrows = rows ? static_cast<int>(rows->size()) : sm.nc;
  for (int k = 0; k < ncols; ++k) {
    const int j = cols ? (*cols)[k] : k;
    if (j >= sm.nv) break;
    if (int rc = check_var_bounds(m, sm.clo[j], sm.cup[j], [&] { return var(j); })) return rc;
  }
  for (int k = 0; k < nrows; ++k) {
    const int i = rows ? (*rows)[k] : k;
    if (i >= sm.nc) break;
    if (is_pos_inf(sm.rlo[i]))
      return refuse_value(m, "right-hand side", sm.rlo[i], row(i), "no activity meets it");
    if (is_neg_inf(sm.rup[i]))
      return refuse_value(m, "right-hand side", sm.rup[i], row(i), "no activity meets it");
  }
  // (A run that goes on with a kept instance has no matrix here: it checks
  // the coefficients it passes, warm_load.)
  for (int j = 0; j < sm.nv && !sm.astart.empty(); ++j)
    for (int k = sm.astart[j]; k < sm.astart[j + 1]; ++k)
      if (int rc = check_matrix_coef(m, sm.avalue[k], "constraint coefficient",
                                     [&] { return var(j) + " in " + row(sm.aindex[k]); }))
        return rc;
  // The Hessian holds the merged terms, a square's at twice its coefficient.
  for (int j = 0; sm.qp && j < sm.nv; ++j)
    for (int k = sm.qstart[j]; k < sm.qstart[j + 1]; ++k) {
      int i = sm.qindex[k];
      if (std::fabs(sm.qvalue[k]) >= kMaxCoef)
        return refuse_value(m, "quadratic objective coefficient",
                            i == j ? 0.5 * sm.qvalue[k] : sm.qvalue[k], var(j) + " and " + var(i),
                            i == j ? "a square's coefficient must be below 5e14 in absolute value"
                                   : "coefficients must be below 1e15 in absolute value");
    }
  return 0;
}

// The objective's convexity was decided before the engine choice
// (find_facts): a non-convex objective never reaches HiGHS. What is
// left is HiGHS's own sign check of the diagonal, stricter than the
// verdict's tolerance.
int check_convexity(Model *m, SolverModel &sm) {
  if (!sm.qp) return 0;
  clear_wrong_signed_diagonal(sm.nv, sm.qstart, sm.qindex, sm.qvalue, sm.sense,
                              m->env()->params.dval(pid().PSDTol));
  return 0;
}

// ---- warm starts ------------------------------------------------------------------------

// The LP warm start: the model's VBasis/CBasis (written by the user or left
// by the last solve). Without one, a starting basis is derived from PStart
// and DStart: variables at a bound nonbasic there, others basic; rows with
// a nonzero dual start nonbasic. HiGHS repairs a basis that is not square.
void set_basis_of(HighsRun &hr) {
  Run &r = hr.r;
  const Store &s = r.store();
  bool from_basis = s.vextra().has_i(A_VBasis);
  if (!from_basis && !s.vextra().has_d(A_PStart) && !s.cextra().has_d(A_DStart))
    return;
  double tol = r.prm.feastol;
  std::vector<HighsInt> cs(r.sm.nv), rs(r.sm.nc);
  for (int j = 0; j < r.sm.nv; ++j) {
    bool lo_inf = std::isinf(r.sm.clo[j]), up_inf = std::isinf(r.sm.cup[j]);
    int b = kUnsetBasis;
    if (from_basis) {
      b = s.vextra().get_i(A_VBasis, j, kUnsetBasis);
    } else {
      double v = s.vextra().get_d(A_PStart, j, kUndef);
      if (is_pos_inf(v)) b = kUnsetBasis;
      else if (!lo_inf && std::fabs(v - r.sm.clo[j]) <= tol) b = -1;
      else if (!up_inf && std::fabs(v - r.sm.cup[j]) <= tol) b = -2;
      else b = 0;
    }
    if (b == 0) cs[j] = kHighsBasisStatusBasic;
    else if (b == -2 && !up_inf) cs[j] = kHighsBasisStatusUpper;
    else if (b == -3 || (lo_inf && up_inf)) cs[j] = kHighsBasisStatusZero;
    else cs[j] = lo_inf ? kHighsBasisStatusUpper : kHighsBasisStatusLower;
  }
  for (int i = 0; i < r.sm.nc; ++i) {
    int b = 0;
    if (from_basis) {
      b = s.cextra().has_i(A_CBasis) ? s.cextra().get_i(A_CBasis, i, kUnsetBasis) : 0;
    } else {
      double d = s.cextra().get_d(A_DStart, i, kUndef);
      b = (!is_pos_inf(d) && std::fabs(d) > tol) ? -1 : 0;
    }
    if (b != -1) rs[i] = kHighsBasisStatusBasic;
    else rs[i] = std::isinf(r.sm.rlo[i]) ? kHighsBasisStatusUpper : kHighsBasisStatusLower;
  }
  Highs_setBasis(hr.h, cs.data(), rs.data());
}

void set_mip_start(HighsRun &hr) {
  Run &r = hr.r;
  const Store &s = r.store();
  for (const auto &st : s.starts()) {
    std::vector<HighsInt> idx;
    std::vector<double> val;
    for (size_t j = 0; j < st.size() && j < static_cast<size_t>(r.sm.nv); ++j)
      if (is_finite(st[j])) {
        idx.push_back(static_cast<HighsInt>(j));
        val.push_back(st[j]);
      }
    if (idx.empty()) continue;
    const std::vector<double> &shift = hr.target->shift;
    if (!shift.empty())
      for (size_t k = 0; k < idx.size(); ++k) val[k] -= shift[idx[k]];
    if (static_cast<int>(idx.size()) == r.sm.nv) Highs_setSolution(hr.h, val.data(), nullptr, nullptr, nullptr);
    else Highs_setSparseSolution(hr.h, static_cast<HighsInt>(idx.size()), idx.data(), val.data());
    return;  // the solver takes one start: the first one given
  }
}

// HiGHS's QP solver has no progress callback: its only stop during a solve
// is its iteration limit. WorkLimit becomes that limit (the QP iterations
// that the work left allows), alongside IterationLimit; `*work_cap` says
// whether the work limit is the lower one, so that reaching it is reported
// as WORK_LIMIT.
void set_qp_iteration_limit(HighsRun &hr, bool *work_cap) {
  Run &r = hr.r;
  const ParamValues &p = r.m->env()->params;
  double limit = p.dval(pid().IterationLimit);
  *work_cap = false;
  if (!is_pos_inf(r.worklimit)) {
    double left = iterations_for_work(std::max(0.0, r.worklimit - work_units(r.effort)));
    if (left < limit) limit = left, *work_cap = true;
  }
  if (!is_pos_inf(limit))
    Highs_setIntOptionValue(hr.h, "qp_iteration_limit", static_cast<HighsInt>(std::min<double>(limit, INT_MAX)));
}

// ---- a QP's start ---------------------------------------------------------------------

// HiGHS's QP solver starts from a vertex of the rows and bounds that it
// finds with an LP on an instance of its own, out of the run's reach: no
// callbacks (neither WorkLimit nor terminate() stop it) and its iterations
// known only at the end. The run solves that LP itself (zero costs, as
// there), on an instance with the run's callbacks and the time left, and
// gives its vertex to the QP solver as a hot start, from which the solver
// skips its own. Returns the stop status where the LP was stopped (a limit,
// terminate()), else kHighsModelStatusNotset: the QP is to be run. The
// vertex's null space (its columns at no active bound or row) is kept in
// hr.null_space, -1 where the QP solver makes its own start (the LP ended
// otherwise: it then repeats it). Runs while the run's copy still has its
// matrix, after the QP's instance has the model.
HighsInt qp_start(HighsRun &hr) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  hr.null_space = -1;
  HighsPtr h(create_highs());
  std::string saved = r.m->err;
  if (apply_params(r, h.get(), true)) {
    r.m->err = saved;
    return kHighsModelStatusNotset;
  }
  double feastol = 0.0;
  Highs_getDoubleOptionValue(hr.h, "primal_feasibility_tolerance", &feastol);
  Highs_setDoubleOptionValue(h.get(), "primal_feasibility_tolerance", feastol);
  // (The LP keeps its presolve: after a presolved simplex HiGHS's postsolve
  // and its solve of the original LP look at no clock, 3.4-7 s on CONT-100,
  // but without presolve the vertex differs: LISWET1's starts with a null
  // space of all its 10,002 columns, and QGFRDXPN's QP was refused.)
  // Its search for dependent equations is switched off: it looks at no
  // clock and no callback, and keeps no limit of its own (on BOYD1's 18
  // equality rows, values from 3 to 1e9, it announced a limit of 1 s and
  // took 21 s of the LP's 22; without it the LP took 1.5 s). The simplex
  // copes with dependent rows (their slacks stay basic at zero).
  HighsInt rules_off = 0;
  Highs_getIntOptionValue(h.get(), "presolve_rule_off", &rules_off);
  Highs_setIntOptionValue(h.get(), "presolve_rule_off", rules_off | kDependentEquationsRule);
  if (!is_pos_inf(engine_seconds(r.time_left())))
    Highs_setDoubleOptionValue(h.get(), "time_limit", r.time_left());
  Highs_setCallback(h.get(), highs_callback, &r);
  Highs_startCallback(h.get(), kHighsCallbackSimplexInterrupt);
  Highs_startCallback(h.get(), kHighsCallbackIpmInterrupt);
  if (pass_highs_model(h.get(), sm, nullptr, false) == kHighsStatusError) return kHighsModelStatusNotset;
  std::vector<double> zero(sm.nv, 0.0);
  Highs_changeColsCostByRange(h.get(), 0, sm.nv - 1, zero.data());
  Highs_zeroAllClocks(h.get());
  run_highs(h.get());
  r.base_iters += std::max(info_int(h.get(), "simplex_iteration_count"), 0);
  r.base_bar += std::max(info_int(h.get(), "ipm_iteration_count"), 0);
  r.ipm_iters = 0.0;
  HighsInt ms = Highs_getModelStatus(h.get());
  if (ms == kHighsModelStatusTimeLimit || ms == kHighsModelStatusInterrupt) return ms;
  // An LP that ended at or past the deadline leaves the QP no time: its
  // first iteration factorises without a look at the clock.
  if (r.time_up()) return kHighsModelStatusTimeLimit;
  if (ms != kHighsModelStatusOptimal || info_int(h.get(), "basis_validity") != kHighsBasisValidityValid)
    return kHighsModelStatusNotset;
  std::vector<double> x(sm.nv), act(sm.nc);
  std::vector<HighsInt> cs(sm.nv), rs(sm.nc);
  Highs_getSolution(h.get(), x.data(), nullptr, act.data(), nullptr);
  Highs_getBasis(h.get(), cs.data(), rs.data());
  if (Highs_setSolution(hr.h, x.data(), act.data(), nullptr, nullptr) == kHighsStatusError ||
      Highs_setBasis(hr.h, cs.data(), rs.data()) == kHighsStatusError)
    return kHighsModelStatusNotset;
  Highs_setBoolOptionValue(hr.h, "qp_allow_hot_start", 1);
  hr.null_space = null_space_of(sm, cs, rs);
  return kHighsModelStatusNotset;
}

// The empty model (no variables): every row's activity is 0.
void solve_empty(Run &r, Results &res) {
  const SolverModel &sm = r.sm;
  double tol = r.prm.feastol;
  bool feasible = true;
  for (int i = 0; i < sm.nc; ++i)
    if (sm.rlo[i] > tol || sm.rup[i] < -tol) feasible = false;
  Store &s = r.m->s;
  res.mip = false;
  if (!feasible) {
    s.set_result(QLX_INFEASIBLE, s.solcount());
    return;
  }
  res.objval = sm.offset;
  res.have_bound = true;
  res.objbound = sm.offset;
  res.slack.resize(sm.nc);
  for (int i = 0; i < sm.nc; ++i) res.slack[i] = r.store().rhs()[i];
  res.have_duals = true;
  res.pi.assign(sm.nc, 0.0);
  s.set_result(QLX_OPTIMAL, 1);
}

// Raises MIPSOL for the solver's final incumbent when no callback saw it
// (found in presolve, or the run ended before reporting it).
void check_final_incumbent(HighsRun &hr, const std::vector<double> &x, double obj) {
  Run &r = hr.r;
  if (!r.cb || !r.sm.mip || r.stop_requested()) return;
  if (r.have_best && r.best_x == x) {
    // Seen before; a lazy row added since, at a candidate it did not cut
    // off, may cut off this one.
    if (cut_by_pending_lazy(r, x.data())) r.restart = true;
    return;
  }
  CbCall c;
  c.where = QLX_CB_MIPSOL;
  c.sol = x.data();
  c.solobj = obj;
  c.objbst = r.have_best ? r.best : (r.sm.sense > 0 ? kInf : -kInf);
  c.objbnd = clamp_inf(info_dbl(hr.h, "mip_dual_bound"));
  c.solcnt = r.solcnt;
  invoke_callback(r, c);
  if (cut_by_pending_lazy(r, x.data())) {
    r.restart = true;
    return;
  }
  count_solution(r, obj, x);
}

// The sides lo <= a'x <= hi of a row of the model's columns as a row of
// the instance's, whose columns are moved by `shift` (far_integer_shift):
// a'shift taken off each finite side, summed exactly and rounded once.
void shift_sides(const std::vector<double> &shift, const int *ind, const double *val, int len, double &lo,
                 double &hi) {
  ExactSum l(lo), h(hi);
  for (int k = 0; k < len; ++k) {
    const double by = shift[ind[k]];
    if (by != 0.0) l.add_product(-val[k], by), h.add_product(-val[k], by);
  }
  if (std::isfinite(lo)) lo = l.value();
  if (std::isfinite(hi)) hi = h.value();
}

void add_rows(void *h, const std::vector<LinRow> &rows, size_t from, const std::vector<double> &shift = {}) {
  std::vector<double> lo, hi, val;
  std::vector<HighsInt> start, idx;
  for (size_t k = from; k < rows.size(); ++k) {
    start.push_back(static_cast<HighsInt>(idx.size()));
    idx.insert(idx.end(), rows[k].ind.begin(), rows[k].ind.end());
    val.insert(val.end(), rows[k].val.begin(), rows[k].val.end());
    lo.push_back(rows[k].lo);
    hi.push_back(rows[k].hi);
    if (!shift.empty())
      shift_sides(shift, rows[k].ind.data(), rows[k].val.data(), static_cast<int>(rows[k].ind.size()), lo.back(),
                  hi.back());
  }
  if (!lo.empty())
    Highs_addRows(h, static_cast<HighsInt>(lo.size()), lo.data(), hi.data(),
                  static_cast<HighsInt>(idx.size()), start.data(), idx.data(), val.data());
}

// Adds the pooled lazy constraints to the solver's copy.
void add_lazy_rows(HighsRun &hr) {
  Run &r = hr.r;
  add_rows(hr.h, r.lazy_pool, 0, hr.target->shift);
  r.added_lazy.insert(r.added_lazy.end(), r.lazy_pool.begin(), r.lazy_pool.end());
  r.lazy_pool.clear();
}

constexpr int kRootRounds = 100;

// The root node of a MIP with a callback: the library solves the LP
// relaxation itself (the MIP solver exposes no node relaxations) and calls
// MIPNODE with it; cuts and lazy constraints added there go into the
// relaxation, which is solved again, for bounded rounds or until the
// callback adds nothing or calls QLXcbproceed. They are then part of the
// solver's copy of the MIP. This instance is gone before the MIP's starts.
void root_node(Run &r, double &iters) {
  const SolverModel &sm = r.sm;
  HighsPtr h(create_highs());
  std::string saved = r.m->err;
  if (apply_params(r, h.get(), true)) {
    r.m->err = saved;
    return;
  }
  Highs_setCallback(h.get(), highs_callback, &r);
  Highs_startCallback(h.get(), kHighsCallbackSimplexInterrupt);
  Highs_startCallback(h.get(), kHighsCallbackIpmInterrupt);
  std::vector<double> lo = sm.clo;
  for (int j = 0; j < sm.nv; ++j)
    if (sm.semi(j)) lo[j] = std::min(lo[j], 0.0);
  if (pass_highs_model(h.get(), sm, nullptr, false, lo.data()) == kHighsStatusError) return;
  for (int round = 0; round < kRootRounds; ++round) {
    Highs_zeroAllClocks(h.get());
    run_highs(h.get());
    iters += std::max(info_int(h.get(), "simplex_iteration_count"), 0);
    HighsInt ms = Highs_getModelStatus(h.get());
    CbCall c;
    c.where = QLX_CB_MIPNODE;
    c.node_status = map_status(r, ms, false, 0.0);
    std::vector<double> x;
    c.objbnd = sm.sense > 0 ? -kInf : kInf;
    if (c.node_status == QLX_OPTIMAL) {
      x.resize(sm.nv);
      Highs_getSolution(h.get(), x.data(), nullptr, nullptr, nullptr);
      c.rel = x.data();
      c.objbnd = info_dbl(h.get(), "objective_function_value");
    }
    c.objbst = r.have_user_best ? r.user_best_obj : (sm.sense > 0 ? kInf : -kInf);
    c.solcnt = r.solcnt;
    size_t cuts0 = r.cuts.size(), lazy0 = r.lazy_pool.size();
    invoke_callback(r, c);
    if (r.stop_requested() || c.node_status != QLX_OPTIMAL || c.proceed) return;
    if (r.cuts.size() == cuts0 && r.lazy_pool.size() == lazy0) return;
    add_rows(h.get(), r.cuts, cuts0);
    add_rows(h.get(), r.lazy_pool, lazy0);
  }
}

// A QP's iteration limit and null space cap for the solve to come; false
// where its start's null space is already past the cap.
bool set_qp_limits(HighsRun &hr, bool *work_cap) {
  Run &r = hr.r;
  set_qp_iteration_limit(hr, work_cap);
  // A start whose null space would take longer to factorise than the
  // margin past TimeLimit is left to the engines after HiGHS (interior
  // point methods, which do not factorise it); from a smaller one the
  // solver may grow it as far as the time left can factorise (it stops
  // at the cap).
  hr.null_space_cap = null_space_cap(r, false);
  if (hr.null_space_cap > 0) {
    if (hr.null_space > hr.null_space_cap) return false;
    hr.null_space_cap = null_space_cap(r, !r.sm.mip);
    Highs_setIntOptionValue(hr.h, "qp_nullspace_limit", hr.null_space_cap);
  }
  return true;
}

// One solve of the instance as it stands: restarted while lazy constraints
// reject candidates, and repeated without presolve when DualReductions 0
// asks to tell infeasible from unbounded.
HighsInt solve_pass(HighsRun &hr, Results &res, HighsInt *run_rc) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  const ParamValues &p = r.params();
  double tol = r.prm.feastol;
  HighsInt ms = kHighsModelStatusNotset;
  r.have_best = false;
  bool work_cap = false;
  if (sm.qp && hr.qp_stop != kHighsModelStatusNotset) return hr.qp_stop;
  for (int round = 0;; ++round) {
    const double left = engine_seconds(r.time_left());
    if (!is_pos_inf(left)) Highs_setDoubleOptionValue(hr.h, "time_limit", std::max(0.0, left));
    note_effort(r, Effort{r.base_iters, r.base_bar, r.base_nodes});
    if (sm.qp && !set_qp_limits(hr, &work_cap)) {
      *run_rc = kHighsStatusError;
      return kHighsModelStatusSolveError;
    }
    Highs_zeroAllClocks(hr.h);
    if (sm.qp && !sm.mip) {
      *run_rc = run_qp_in_slices(hr, &ms);
    } else {
      *run_rc = run_highs(hr.h);
      ms = Highs_getModelStatus(hr.h);
    }
    flush_log(r);
    if (ms == kHighsModelStatusIterationLimit && work_cap) r.stop_status = QLX_WORK_LIMIT, ms = kHighsModelStatusInterrupt;
    if (r.cb && sm.mip && !r.restart && info_int(hr.h, "primal_solution_status") == 2) {
      std::vector<double> x(sm.nv);
      Highs_getSolution(hr.h, x.data(), nullptr, nullptr, nullptr);
      from_highs_columns(hr.target->shift, x.data());
      check_final_incumbent(hr, x, info_dbl(hr.h, "objective_function_value"));
    }
    bool stopped = r.st->terminate.load() || r.stop_status || r.user_stop || r.stop_pass || r.time_up();
    if (!r.restart || stopped || round >= kMaxRestarts) break;
    add_counts(hr);
    add_lazy_rows(hr);
    r.restart = false;
    if (r.have_best && satisfies_lazy(r, r.best_x, tol)) {
      std::vector<double> x = r.best_x;
      to_highs_columns(hr.target->shift, x.data());
      Highs_setSolution(hr.h, x.data(), nullptr, nullptr, nullptr);
    }
  }
  // InfUnbdInfo 1 asks for the certificate of an LP, which needs the status
  // told apart too.
  const bool certificate = p.ival(pid().InfUnbdInfo) == 1 && !sm.mip && !sm.qp;
  if (ms == kHighsModelStatusUnboundedOrInfeasible && (p.ival(pid().DualReductions) == 0 || certificate) &&
      !r.stop_requested()) {
    add_counts(hr);
    Highs_setStringOptionValue(hr.h, "presolve", "off");
    Highs_zeroAllClocks(hr.h);
    *run_rc = run_highs(hr.h);
    flush_log(r);
    ms = Highs_getModelStatus(hr.h);
  }
  return ms;
}

// The stops that the library checks itself on HiGHS's runs, from the
// run's parameters (HiGHS has no option for them).
void read_stops(Run &r) {
  const ParamValues &p = r.params();
  r.bestobjstop = is_finite(p.dval(pid().BestObjStop)) ? p.dval(pid().BestObjStop) : kInf;
  r.bestbdstop = is_finite(p.dval(pid().BestBdStop)) ? p.dval(pid().BestBdStop) : kInf;
  // HiGHS's MIP sets the iteration limits of its LPs itself: the library
  // checks IterationLimit against the MIP's LP iterations in all.
  r.iteration_limit = r.sm.mip ? p.dval(pid().IterationLimit) : kInf;
  r.solution_limit = p.ival(pid().SolutionLimit);
}

// The passes of several objectives on the HiGHS instance: each pass changes
// the costs, each kept level adds a row.
class HighsPasses : public PassEngine {
 public:
  HighsPasses(HighsRun &hr, Results &res) : hr_(hr), r_(hr.r), res_(res), applied_(&hr.r.params()) {}
  int use_params() override {
    // The instance has the options of the last pass's parameters: a pass
    // with others has every option back at HiGHS's default first, so that
    // none of the last pass's stays.
    const ParamValues *p = &r_.params();
    if (p != applied_) {
      if (!reset_highs_options(hr_.h))
        return r_.m->fail(QLX_ERROR_INVALID_ARGUMENT, "The solver refused to reset its options");
      if (int rc = apply_params(r_, hr_.h)) return rc;
      applied_ = p;
    }
    read_stops(r_);
    return 0;
  }
  int solve(const PassObjective &obj, const std::vector<double> *start, PassResult &out) override {
    const SolverModel &sm = r_.sm;
    Highs_changeColsCostByRange(hr_.h, 0, sm.nv - 1, obj.cost.data());
    Highs_changeObjectiveOffset(hr_.h, obj.offset);
    if (start && sm.mip) Highs_setSolution(hr_.h, start->data(), nullptr, nullptr, nullptr);
    r_.stop_pass = false;
    r_.beyond_limit = false;
    const double nodes_before = r_.base_nodes;
    HighsInt ms = solve_pass(hr_, res_, &run_rc_);
    add_counts(hr_);
    res_.bariter = static_cast<int>(std::min<double>(r_.base_bar, INT_MAX));
    bool stopped_pass = r_.stop_pass;
    r_.stop_pass = false;
    out.feasible = info_int(hr_.h, "primal_solution_status") == kHighsSolutionStatusFeasible &&
                   ms != kHighsModelStatusUnbounded && ms != kHighsModelStatusInfeasible &&
                   ms != kHighsModelStatusUnboundedOrInfeasible;
    // (NodeLimit is HiGHS's own, for this pass's nodes.)
    out.status = map_status(r_, ms, out.feasible, r_.base_nodes - nodes_before);
    if (stopped_pass && out.status == QLX_INTERRUPTED) out.status = out.feasible ? QLX_OPTIMAL : QLX_INTERRUPTED;
    if (out.feasible) {
      out.x.assign(sm.nv, 0.0);
      Highs_getSolution(hr_.h, out.x.data(), nullptr, nullptr, nullptr);
    }
    if (sm.mip && r_.beyond_limit && r_.have_best) {
      // HiGHS went on past SolutionLimit to its next interrupt check: the
      // pass's solution is the last one within the limit.
      out.x = r_.best_x;
      out.feasible = true;
      if (out.status == QLX_OPTIMAL) out.status = QLX_SOLUTION_LIMIT;
    }
    return 0;
  }
  bool kept(const std::vector<double> &x) override {
    return kept_by_lazy(r_, x, r_.prm.feastol);
  }
  void keep_level(const PassObjective &obj, double lim) override {
    std::vector<int> idx;
    std::vector<double> val;
    for (int j = 0; j < r_.sm.nv; ++j)
      if (obj.cost[j] != 0.0) idx.push_back(j), val.push_back(obj.cost[j]);
    double rhs = lim - obj.offset;
    Highs_addRow(hr_.h, r_.sm.sense > 0 ? -INFINITY : rhs, r_.sm.sense > 0 ? rhs : INFINITY,
                 static_cast<HighsInt>(idx.size()), idx.data(), val.data());
  }
  bool failed() const override { return run_rc_ == kHighsStatusError; }

 private:
  HighsRun &hr_;
  Run &r_;
  Results &res_;
  const ParamValues *applied_;  // the parameters the instance's options are from
  HighsInt run_rc_ = kHighsStatusOk;
};

// How HiGHS's run ended, as hand_on reads it.
struct HighsEnd {
  HighsInt run_rc, ms;
  bool have;  // a solution
};

// An LP or MIP: handed on where HiGHS ended in numerical trouble without a
// solution.
bool hand_on_lp(HighsRun &hr, const HighsEnd &e, EngineOutcome *out) {
  Run &r = hr.r;
  // (HiGHS's simplex also stops without a status where a bound of 1e30
  // makes its values excessive, which SCIP's relaxation at least bounds.)
  bool stopped = e.run_rc == kHighsStatusError && e.ms == kHighsModelStatusNotset;
  if (e.have || (e.ms != kHighsModelStatusSolveError && e.ms != kHighsModelStatusUnknown && !stopped)) return false;
  if (r.time_up()) return false;
  out->hand_on = true;
  out->why = "HiGHS ended in numerical trouble without a solution";
  out->effort = Effort{r.base_iters, r.base_bar, r.base_nodes};
  return true;
}

// Why HiGHS's QP solver hands a continuous QP on, for the log.
std::string qp_hand_on_why(const HighsRun &hr, HighsInt ms, bool doubtful, double gap) {
  if (doubtful)
    return "HiGHS's QP solver reported an optimum whose primal and dual objectives differ by " + format_double(gap) +
           " (relative)";
  if (hr.over_budget) return "HiGHS's QP solver used its iteration budget for this model without a proven optimum";
  if (hr.too_slow > 0.0) {
    char each[40];
    std::snprintf(each, sizeof each, "%.3g", hr.too_slow);
    return std::string("HiGHS's QP solver's slice took ") + each + " s, too long for the time left";
  }
  if (hr.null_space_cap > 0 && hr.null_space > hr.null_space_cap)
    return "HiGHS's QP solver would start with a null space of " + std::to_string(hr.null_space) +
           " columns, which it cannot factorise within the time limit";
  if (hr.null_space_cap > 0 && ms == kHighsModelStatusSolveError)
    return "HiGHS's QP solver ended in numerical trouble or at a null space above " +
           std::to_string(hr.null_space_cap) + " columns, which it cannot factorise within the time limit";
  return std::string("HiGHS's QP solver ") +
         (ms == kHighsModelStatusNotset ? "called the model non-convex, which it is not" : "ended in numerical trouble");
}

// A continuous QP: handed on where HiGHS's QP solver refused it, ended in
// trouble or at a cap, or reported a doubtful optimum.
bool hand_on_qp(HighsRun &hr, const HighsEnd &e, EngineOutcome *out) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  const HighsInt ms = e.ms;
  bool refused = e.run_rc == kHighsStatusError &&
                 (ms == kHighsModelStatusNotset || ms == kHighsModelStatusModelError ||
                  ms == kHighsModelStatusSolveError);
  // A null space grown past the cap that the time limit set (the solver's
  // qp_nullspace_limit ends it in a solve error) leaves a slice's feasible
  // point, which proves nothing: the next engine takes the QP in the time
  // left, as where the start's null space is too large.
  // So does a run whose slices used their iteration budget unproven.
  // And one whose iterations, measured, take longer than the time left.
  bool capped = (hr.null_space_cap > 0 || hr.over_budget || hr.too_slow > 0.0) && ms == kHighsModelStatusSolveError;
  bool trouble = (!e.have || capped) && (ms == kHighsModelStatusSolveError || ms == kHighsModelStatusUnknown);
  // An optimum that HiGHS's own primal and dual objectives do not agree on
  // (relative gap): its QP solver reported such optima for unbounded QPs
  // (gap 1) and for QPs it stopped short on (gaps of 2e-3 to 7e-3, against
  // at most 1.2e-3, mostly below 1e-6, on the optima it got right).
  double gap = ms == kHighsModelStatusOptimal ? info_dbl(hr.h, "primal_dual_objective_error") : 0.0;
  // (A NaN gap, with a NaN objective, is no optimum either.)
  bool doubtful = ms == kHighsModelStatusOptimal && !(gap <= kQpGapLimit);
  if (!refused && !trouble && !doubtful) return false;
  // Convex at round-off level, not only within a PSDTol raised to let a
  // concave part through: HiGHS's refusal of such a model stands (a stop at
  // the null space cap refuses nothing).
  const Store &st = r.store();
  bool decided = true;
  if ((refused || doubtful) && !capped && !quadratic_psd(st.qi(), st.qj(), st.qv(), sm.sense > 0 ? 1.0 : -1.0,
                                std::min(r.m->env()->params.dval(pid().PSDTol), 1e-6), &decided))
    return false;
  if (r.time_up()) return false;
  out->hand_on = true;
  out->why = qp_hand_on_why(hr, ms, doubtful, gap);
  out->effort = Effort{r.base_iters, r.base_bar, r.base_nodes};
  return true;
}

// A continuous QP that HiGHS's QP solver refused as non-convex (its test
// fails on some convex QPs; ours, find_facts, has passed this one) or gave
// up on in numerical trouble goes on to the next engine (EngineOutcome), in
// the time left. Not with lazy constraints, which only this adapter
// applies, nor after a stop.
// An LP or MIP that HiGHS ended in numerical trouble without a solution
// goes on likewise.
bool hand_on(HighsRun &hr, HighsInt run_rc, HighsInt ms, bool have, EngineOutcome *out) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  if (!out || sm.multi || r.lazy_on || r.stop_requested() || r.stop_status) return false;
  const HighsEnd e{run_rc, ms, have};
  if (!sm.qp) return hand_on_lp(hr, e, out);
  if (sm.mip) return false;
  return hand_on_qp(hr, e, out);
}

// An LP that HiGHS ended in numerical trouble without a solution (its
// presolve found it infeasible or unbounded and its simplex then failed, as
// on infeasible LPs with a free column that only the objective has): the
// feasibility LP of its rows and bounds decides infeasibility, and with a
// point the recession LP unboundedness (qp_ray.h). HiGHS's status for what
// they prove, else the one given.
HighsInt settle_lp(HighsRun &hr, HighsInt ms, bool have) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  if (sm.qp || sm.mip || sm.multi || r.lazy_on || have || r.stop_requested() || r.stop_status) return ms;
  if (ms != kHighsModelStatusSolveError && ms != kHighsModelStatusUnknown) return ms;
  auto left = [&r]() { return r.time_left(); };
  if (!(left() > 0.0)) return ms;
  std::vector<double> point;
  int feasible = feasibility_lp(r.store(), sm, left(), point);
  if (feasible == 0) {
    log_run_line(r, "HiGHS ended in numerical trouble; the rows and bounds have no point in common: infeasible\n");
    return kHighsModelStatusInfeasible;
  }
  if (feasible < 0 || !(left() > 0.0)) return ms;
  std::vector<double> d = recession_lp(r.store(), sm, left());
  if (d.empty() || !is_recession_ray(r.store(), sm, d)) return ms;
  log_run_line(r, "HiGHS ended in numerical trouble; a point of the model and a recession ray along which the "
                       "objective falls: unbounded\n");
  return kHighsModelStatusUnbounded;
}

// Fills the run from the call and builds its copy of the model; refuses
// what HiGHS cannot take.
int prepare(HighsRun &hr, const EngineCall &call) {
  Run &r = hr.r;
  Model *m = call.m;
  // An LP's copy is made from the record its last run kept, where the
  // store's value journal tells what was set since.
  // Its vectors are taken rather than copied; where the run does not go on
  // with the record after all, they are given back before prepare ends.
  HighsWarm *kept = &call.s == &m->s ? peek_highs_warm(call.st.res) : nullptr;
  SolverLpValues from;
  if (kept)
    from = {&kept->cost, &kept->clo,   &kept->cup, &kept->rlo, &kept->rup, kept->values,
            lend_kept_values() ? &kept->lent : nullptr};
  struct GiveBack {
    HighsRun &hr;
    const SolverLpValues &from;
    ~GiveBack() {
      if (!hr.warm) give_back_solver_lp(hr.r.sm, from);
    }
  } give_back{hr, from};
  if (&call.s == &m->s) hr.mark = m->s.value_mark();
  start_run(r, call, kept ? &from : nullptr);
  if (kept) verify_refill(r);
  r.lazy_on = r.prm.lazy;
  // An LP of the model's own store may go on with the instance its last
  // run kept, which holds the matrix: it is then not built here.
  const Store &s = r.store();
  const HighsWarm *warm = nullptr;
  if (!r.sm.mip && !r.sm.multi && s.qv().empty() && r.src == &m->s) {
    apply_params(r, nullptr, false, &hr.options);
    warm = usable_highs_warm(hr, call.st.res);
  }
  if (!warm)
    if (int rc = build(m, s, r.sm)) return rc;
  std::vector<int> cols, rows;
  const bool listed = warm && values_listed(s, *warm, cols, rows);
  if (int rc = check_solver_limits(m, s, r.sm, listed ? &cols : nullptr, listed ? &rows : nullptr)) return rc;
  if (int rc = check_convexity(m, r.sm)) return rc;
  if (r.sm.mip && r.sm.qp) return unsupported(m, "a quadratic objective with integer variables (MIQP)");
  if (warm) hr.warm = take_highs_warm(call.st.res);
  r.offers_used = true;
  read_stops(r);
  return 0;
}

// The stop that a run reached: the library's own (r.stop_status), a
// terminate() or Ctrl-C (QLX_INTERRUPTED), or TimeLimit passed
// (QLX_TIME_LIMIT); 0 for none.
int stop_due(const Run &r) {
  if (r.stop_status) return r.stop_status;
  if (r.stop_requested()) return QLX_INTERRUPTED;
  return r.time_up() ? QLX_TIME_LIMIT : 0;
}

int rejected_model(Run &r) {
  r.m->s.set_result(QLX_LOADED, r.m->s.solcount());
  return unsupported(r.m, "the solver rejected the model" +
                              (r.last_error.empty() ? std::string() : " (" + r.last_error + ")"));
}

// The whole value each integer column of a MIP is moved by in HiGHS's copy
// (empty: none moves): its lower bound, else its upper, where that lies
// kFarIntegerFrom or further from zero (far_integer_move). HiGHS's MIP holds column values in its
// 32-bit integers in places: on columns beyond 2^31 its reduced-cost fixing
// at the root ran on without end, past its time limit and interrupts. And
// rows of such columns have sides far larger than the continuous columns'
// share, which its factors then carry to a few units in the last place of
// the sides (1e-4 at 1e12). Moved, the columns' values are small and the
// sides are summed exactly once (shift_sides). Several objectives keep
// their columns (their passes change the objective's offset on the way).
std::vector<double> far_integer_shift(const SolverModel &sm) {
  std::vector<double> by;
  if (!sm.mip || sm.multi) return by;
  for (int j = 0; j < sm.nv; ++j) {
    if (sm.kind_of(j) != ColKind::Integer) continue;
    const double at = far_integer_move(sm, j);
    if (at == 0.0) continue;
    if (by.empty()) by.assign(static_cast<size_t>(sm.nv), 0.0);
    by[j] = at;
  }
  return by;
}

// Passes the run's model to its instance, its far integer columns moved
// (far_integer_shift): bounds, rows' sides and the objective's offset as
// the moved columns make them, the run's copy left as it was.
HighsInt pass_moved_model(HighsRun &hr) {
  SolverModel &sm = hr.r.sm;
  std::vector<double> &by = hr.target->shift;
  by = far_integer_shift(sm);
  if (by.empty()) return pass_highs_model(hr.h, sm, &sm);
  std::vector<double> clo = sm.clo, cup = sm.cup, rlo = sm.rlo, rup = sm.rup;
  const double offset = sm.offset;
  std::vector<ExactSum> lo(static_cast<size_t>(sm.nc)), hi(static_cast<size_t>(sm.nc));
  ExactSum off(offset);
  for (int j = 0; j < sm.nv; ++j) {
    if (by[j] == 0.0) continue;
    sm.clo[j] -= by[j], sm.cup[j] -= by[j];
    off.add_product(sm.cost[j], by[j]);
    for (int k = sm.astart[j]; k < sm.astart[j + 1]; ++k)
      lo[sm.aindex[k]].add_product(-sm.avalue[k], by[j]), hi[sm.aindex[k]].add_product(-sm.avalue[k], by[j]);
  }
  for (int i = 0; i < sm.nc; ++i) {
    if (std::isfinite(sm.rlo[i])) lo[i].add(sm.rlo[i]), sm.rlo[i] = lo[i].value();
    if (std::isfinite(sm.rup[i])) hi[i].add(sm.rup[i]), sm.rup[i] = hi[i].value();
  }
  sm.offset = off.value();
  const HighsInt rc = pass_highs_model(hr.h, sm, &sm);
  sm.clo.swap(clo), sm.cup.swap(cup), sm.rlo.swap(rlo), sm.rup.swap(rup);
  sm.offset = offset;
  return rc;
}

// Gives the instance its callbacks and the model with its starts and the
// rows the root node added; 0 or the refusal of the model.
int load(HighsRun &hr, double root_iters) {
  Run &r = hr.r;
  register_highs_callback(hr);
  if (r.route_log) Highs_startCallback(hr.h, kHighsCallbackLogging);
  Highs_startCallback(hr.h, kHighsCallbackSimplexInterrupt);
  Highs_startCallback(hr.h, kHighsCallbackIpmInterrupt);
  Highs_startCallback(hr.h, kHighsCallbackMipInterrupt);
  // Incumbents are collected for the solution pool, and shown as MIPSOL.
  if (r.sm.mip) Highs_startCallback(hr.h, kHighsCallbackMipImprovingSolution);
  if (r.cb && !r.sm.semi_cols) Highs_startCallback(hr.h, kHighsCallbackCallbackMipUserSolution);

  if (hr.warm) {
    int rc = 0;
    WarmLoad how = warm_load(hr, &rc);
    if (how == WarmLoad::Done) {
      // The answer check measures again only what moved since the kept
      // run's answer; its measures hold while the matrix is the one they
      // were taken on (no coefficient set, nothing deleted since).
      hr.memo = std::move(hr.warm->memo);
      if (!hr.memo) hr.memo = std::make_shared<CheckMemo>();
      if (!r.store().matrix_journal().edits.empty()) hr.memo->clear();
      // (The run's copy holds the store's values as of hr.mark.)
      hr.memo->run_mark = hr.mark;
      r.check_memo = hr.memo.get();
      hr.spent = std::move(hr.warm);
    }
    hr.warm.reset();
    if (how == WarmLoad::Refused) return rc;
    if (how == WarmLoad::Done) {
      flush_log(r);
      r.base_iters += root_iters;
      return 0;
    }
    // The kept instance could not follow: the model is passed whole, with
    // the matrix built now.
    Model *m = r.m;
    if (int rc2 = build(m, r.store(), r.sm)) return rc2;
    if (int rc2 = check_solver_limits(m, r.store(), r.sm)) return rc2;
  }
  HighsInt prc = pass_moved_model(hr);
  if (prc != kHighsStatusError && r.sm.qp && !r.sm.mip && !r.sm.multi) hr.qp_stop = qp_start(hr);
  // HiGHS holds its own copy now, and nothing later needs the column-wise
  // matrix (the root node's instance and the QP's start came and went before).
  r.sm.release_matrix();
  flush_log(r);
  if (prc == kHighsStatusError) return rejected_model(r);
  if (r.sm.mip) set_mip_start(hr);
  else if (!r.sm.qp) set_basis_of(hr);
  // Rows from the root node: cuts and lazy constraints.
  add_rows(hr.h, r.cuts, 0, hr.target->shift);
  add_lazy_rows(hr);
  r.base_iters += root_iters;
  return 0;
}

}  // namespace

void set_highs_basis(HighsRun &hr) { set_basis_of(hr); }

int highs_optimize(const EngineCall &call) {
  auto run = std::make_unique<HighsRun>();
  HighsRun &hr = *run;
  Run &r = hr.r;
  if (int rc = prepare(hr, call)) return rc;
  if (call.outcome && r.sm.qp && !r.sm.mip && hessian_dropped_by_highs(call.s)) call.outcome->solves_other_model = true;
  ConsoleCapture console(r);
  // The solver instance and its options come first, so that a refused
  // setting leaves the model's earlier results in place.
  if (hr.warm) {
    // The kept instance has this run's options already (the same
    // apply_params text) but for those the end of its run changed, which
    // are set again; where its extras' answers ran HiGHS with options of
    // their own, those are set back and every option is set anew.
    hr.target = std::move(hr.warm->target);
    hr.instance = std::move(hr.warm->instance);
    hr.h = hr.instance.get();
    hr.stayed_quiet = refresh_kept_options(r, hr.h, !hr.warm->options_touched);
    if (hr.warm->options_touched) {
      Highs_setStringOptionValue(hr.h, "solver", "choose");
      Highs_setStringOptionValue(hr.h, "run_crossover", "on");
      if (int rc = apply_params(r, hr.h)) return rc;
    }
  } else {
    hr.instance.reset(create_highs());
    hr.h = hr.instance.get();
    if (int rc = apply_params(r, hr.h)) return rc;
  }

  Results res;
  res.ran = true;
  res.mip = r.sm.mip;
  r.m->s.set_result(QLX_INPROGRESS, 0);
  SignalScope sig(call.st);
  // Whatever happens below, the model leaves the run with a final status and
  // the run's counters.
  // (Last, the run's copy's values go to the record it leaves, where they
  // were lent: the answer check reads them until then.)
  struct Finish {
    HighsRun &hr;
    Results &res;
    ~Finish() {
      finish_run(hr.r, res);
      give_values_back(hr);
    }
  } finish{hr, res};

  if (r.sm.nv == 0) {
    solve_empty(r, res);
    return 0;
  }
  double root_iters = 0.0;
  if (r.cb && r.sm.mip) root_node(r, root_iters);
  if (int rc = load(hr, root_iters)) return rc;
  if (r.sm.multi) {
    HighsPasses passes(hr, res);
    store_basis(hr, false);
    return solve_levels(r, res, passes);
  }
  HighsInt run_rc = kHighsStatusOk;
  HighsInt ms = solve_pass(hr, res, &run_rc);
  add_counts(hr);
  store_counts(r, res);
  if (hr.proven) {
    // A point finished on its face and proven by the check (run_qp_in_slices).
    Results got = std::move(hr.finished);
    got.ran = true;
    store_counts(r, got);
    res = std::move(got);
    store_basis(hr, false);
    r.m->s.set_result(QLX_OPTIMAL, 1);
    return 0;
  }
  bool have = info_int(hr.h, "primal_solution_status") == kHighsSolutionStatusFeasible;
  HighsInt settled = settle_lp(hr, ms, have);
  if (settled != ms) ms = settled, run_rc = kHighsStatusOk;
  if (hand_on(hr, run_rc, ms, have, call.outcome)) {
    store_basis(hr, false);
    // Where no engine follows: what the time limit left undone, with the
    // slices' point where it holds on the model (the driver keeps it should
    // the engines after HiGHS find none better).
    if (hr.null_space_cap > 0 && ms == kHighsModelStatusSolveError) {
      r.m->s.set_result(QLX_TIME_LIMIT, 0);
      Answer a = pick_answer(hr, kHighsModelStatusTimeLimit);
      if (a.have && !r.sm.mip) store_results(hr, res, QLX_TIME_LIMIT, a);
    }
    return 0;
  }
  if (run_rc == kHighsStatusError && (ms == kHighsModelStatusNotset || ms == kHighsModelStatusLoadError ||
                                      ms == kHighsModelStatusModelError)) {
    // HiGHS's QP solver, stopped by its time limit or an interrupt in some
    // of its phases (a degenerate start), returns an error with no model
    // status: a run that a stop ended ends with the stop's status, with
    // HiGHS's point where it has one, never as a refusal of the model.
    if (int stop = stop_due(r)) ms = stop == QLX_TIME_LIMIT ? kHighsModelStatusTimeLimit : kHighsModelStatusInterrupt;
    else return rejected_model(r);
  }
  Answer a = pick_answer(hr, ms);
  int status = final_status(hr, ms, res.nodecount, a);
  store_results(hr, res, status, a);
  // The optimum's check as the slices ended, which the run's end keeps
  // where the answer is the one it judged.
  if (hr.solver_check.done) res.check = std::move(hr.solver_check);
  return 0;
}

}  // namespace qlx
