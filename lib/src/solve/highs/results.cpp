// HiGHS's answer read into the run's results: its model status as ours,
// the solution to report (the solver's, or the best accepted candidate or
// offer where the lazy constraints or SolutionLimit say so), its duals,
// bound, solution pool and basis, and the run's counts.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/services.h"
#include "solve/finish/qp_finish.h"
#include "solve/highs/run.h"

namespace qlx {
namespace {

// The solution pool of a MIP: the reported solution first, then the other
// incumbents found on the way (those no lazy constraint rejects), best
// first, at most PoolSolutions in all.
void fill_pool(Run &r, Results &res, const std::vector<double> &x, double obj) {
  res.pool_obj.assign(1, obj);
  // An LP's one solution is X itself, which Xn's first reads: its place in
  // the pool is left empty rather than a copy made on every re-solve.
  if (!r.sm.mip && !r.sm.qp) {
    res.pool.resize(1);
    res.pool[0].clear();
    return;
  }
  res.pool.assign(1, x);
  if (!r.sm.mip) return;
  size_t cap = static_cast<size_t>(r.prm.pool_solutions);
  double tol = r.prm.feastol;
  auto &f = r.found;
  std::stable_sort(f.begin(), f.end(), [&](const auto &a, const auto &b) { return r.better(a.first, b.first); });
  for (auto &cand : f) {
    if (res.pool.size() >= cap) break;
    if (cand.second == x) continue;
    if (r.lazy_on && !satisfies_lazy(r, cand.second, tol)) continue;
    bool dup = false;
    for (const auto &q : res.pool) dup = dup || q == cand.second;
    if (dup) continue;
    res.pool_obj.push_back(cand.first);
    res.pool.push_back(std::move(cand.second));
  }
}

// `to` sized for n values that the caller then writes whole. The model's
// last results' own vector (their `field`) of that size is taken rather
// than a new one made and zero-filled: nothing reads the last results
// while a run is in progress (every result read is refused), and this
// run's replace them as it ends, whatever way it ends.
void sized_for_overwrite(const Run &r, const Results *res, std::vector<double> Results::*field, std::vector<double> &to,
                         size_t n) {
  if (to.size() == n) return;
  Results *last = r.st ? &r.st->res : nullptr;
  if (last && last != res && to.empty() && (last->*field).size() == n) to.swap(last->*field);
  else to.resize(n);
}

}  // namespace

double info_dbl(void *h, const char *name) {
  double v = 0.0;
  Highs_getDoubleInfoValue(h, name, &v);
  return v;
}

int info_int(void *h, const char *name) {
  HighsInt v = 0;
  Highs_getIntInfoValue(h, name, &v);
  return v;
}

int map_status(Run &r, HighsInt ms, bool have_sol, double nodes) {
  switch (ms) {
    case kHighsModelStatusOptimal: return QLX_OPTIMAL;
    case kHighsModelStatusInfeasible: return QLX_INFEASIBLE;
    case kHighsModelStatusUnboundedOrInfeasible: return QLX_INF_OR_UNBD;
    case kHighsModelStatusUnbounded: return QLX_UNBOUNDED;
    case kHighsModelStatusObjectiveBound: return QLX_CUTOFF;
    case kHighsModelStatusObjectiveTarget: return QLX_USER_OBJ_LIMIT;
    case kHighsModelStatusTimeLimit: return QLX_TIME_LIMIT;
    case kHighsModelStatusIterationLimit: return QLX_ITERATION_LIMIT;
    case kHighsModelStatusSolutionLimit: {
      double nl = r.params().dval(pid().NodeLimit);
      return (!is_pos_inf(nl) && nodes >= nl) ? QLX_NODE_LIMIT : QLX_SOLUTION_LIMIT;
    }
    case kHighsModelStatusInterrupt:
    case kHighsModelStatusInterrupt + 2:  // interrupted by HiGHS itself
      if (r.stop_status) return r.stop_status;
      return QLX_INTERRUPTED;
    case kHighsModelStatusInterrupt + 1: return QLX_MEM_LIMIT;
    case kHighsModelStatusUnknown: return have_sol ? QLX_SUBOPTIMAL : QLX_NUMERIC;
  }
  return QLX_NUMERIC;
}

// The basis of the solve becomes the model's VBasis/CBasis (the warm start
// of the next solve); without one, any earlier basis is dropped.
void store_basis(HighsRun &hr, bool valid) {
  Run &r = hr.r;
  Store &s = r.m->s;
  hr.basis_held[0] = hr.basis_held[1] = false;
  if (!valid) {
    s.drop_extra(KV, A_VBasis);
    s.drop_extra(KC, A_CBasis);
    return;
  }
  // (HiGHS writes an entry for each of its columns and rows, which are the
  // model's and any rows the run added: the arrays are sized for all of
  // them and not filled first. Up to kKeptCodes entries they are the
  // thread's, kept from one run to the next: a re-solve allocates none.)
  const HighsInt ncol = std::max<HighsInt>({r.sm.nv, Highs_getNumCol(hr.h), 1});
  const HighsInt nrow = std::max<HighsInt>({r.sm.nc, Highs_getNumRow(hr.h), 1});
  constexpr size_t kKeptCodes = size_t{1} << 20;
  thread_local std::vector<HighsInt> kept_cols, kept_rows;
  std::vector<HighsInt> own_cols, own_rows;
  auto codes = [](std::vector<HighsInt> &kept, std::vector<HighsInt> &own, HighsInt n) {
    std::vector<HighsInt> &v = static_cast<size_t>(n) <= kKeptCodes ? kept : own;
    if (v.size() < static_cast<size_t>(n)) v.resize(n);
    return v.data();
  };
  HighsInt *cs = codes(kept_cols, own_cols, ncol), *rs = codes(kept_rows, own_rows, nrow);
  Highs_getBasis(hr.h, cs, rs);
  // HiGHS's codes become ours in place, each column written at once: basic
  // 0, at its upper bound -2, superbasic (free at zero) -3, else -1 (a row:
  // basic 0, else -1). Four at a time by masks (a comparison gives -1 where
  // it holds, 0 where not), the last few one by one.
  static_assert(kHighsBasisStatusLower == 0 && kHighsBasisStatusBasic == 1 && kHighsBasisStatusUpper == 2 &&
                kHighsBasisStatusZero == 3 && kHighsBasisStatusNonbasic == 4);
  typedef int Four __attribute__((vector_size(16)));
  auto col_four = [](Four u) {
    const Four kept = (u >= 1) & (u <= 3);    // basic, upper, zero
    return ((-u & ~(u == 1)) & kept) | ~kept;  // 0, -2, -3; else -1
  };
  auto col_one = [](int u) { return u >= 1 && u <= 3 ? (u == 1 ? 0 : -u) : -1; };
  auto row_four = [](Four u) { return Four(~(u == 1)); };
  auto row_one = [](int u) { return u == kHighsBasisStatusBasic ? 0 : -1; };
  auto recode = [](HighsInt *v, int n, auto four, auto one) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      Four f;
      std::memcpy(&f, v + k, sizeof f);
      f = four(f);
      std::memcpy(v + k, &f, sizeof f);
    }
    for (; k < n; ++k) v[k] = one(v[k]);
  };
  recode(cs, r.user_nv, col_four, col_one);
  recode(rs, r.user_nc, row_four, row_one);
  // A basis the model holds already (a re-solve that HiGHS ended without an
  // iteration) is left as it is: a compare costs less than the copy.
  auto holds = [](const std::vector<int> *now, const HighsInt *v, int n) {
    return now && now->size() >= static_cast<size_t>(n) &&
           (n == 0 || std::memcmp(now->data(), v, static_cast<size_t>(n) * sizeof(int)) == 0);
  };
  static_assert(sizeof(HighsInt) == sizeof(int));
  hr.basis_held[0] = holds(store_int_column(s.vextra(), A_VBasis), cs, r.user_nv);
  if (!hr.basis_held[0]) s.set_extra_i_first(KV, A_VBasis, cs, r.user_nv, kUnsetBasis);
  hr.basis_held[1] = holds(store_int_column(s.cextra(), A_CBasis), rs, r.user_nc);
  if (!hr.basis_held[1]) s.set_extra_i_first(KC, A_CBasis, rs, r.user_nc, kUnsetBasis);
}

// Adds the counts of the instance's last solve to the run's (base_iters,
// base_nodes, base_bar), which then cover every solve so far.
void add_counts(HighsRun &hr) {
  Run &r = hr.r;
  int spx = info_int(hr.h, "simplex_iteration_count");
  int qp = info_int(hr.h, "qp_iteration_count");
  int64_t nd = 0;
  Highs_getInt64InfoValue(hr.h, "mip_node_count", &nd);
  r.base_iters += std::max(spx, 0) + std::max(qp, 0);
  r.base_nodes += static_cast<double>(std::max<int64_t>(nd, 0));
  r.base_bar += std::max(info_int(hr.h, "ipm_iteration_count"), 0);
  r.ipm_iters = 0.0;
}

// The run's counters as results.
void store_counts(const Run &r, Results &res) {
  res.itercount = r.base_iters;
  res.nodecount = r.base_nodes;
  res.bariter = static_cast<int>(std::min<double>(r.base_bar, INT_MAX));
}

// With lazy constraints the solver's final solution is kept only when a
// MIPSOL call accepted it (a run stopped before its last candidate was shown
// has not) and no lazy row known now cuts it off.
bool kept_by_lazy(const Run &r, const std::vector<double> &x, double tol) {
  if (!r.lazy_on) return true;
  if (r.sm.mip && !(r.have_best && r.best_x == x)) return false;
  return satisfies_lazy(r, x, tol);
}

namespace {

// The solver's solution, where HiGHS calls it feasible and the lazy
// constraints keep it.
void solver_answer(HighsRun &hr, HighsInt ms, Answer &a) {
  Run &r = hr.r;
  a.have = info_int(hr.h, "primal_solution_status") == kHighsSolutionStatusFeasible &&
           ms != kHighsModelStatusUnbounded && ms != kHighsModelStatusUnboundedOrInfeasible &&
           ms != kHighsModelStatusInfeasible;
  a.from_solver = a.have;
  if (!a.have) return;
  sized_for_overwrite(r, nullptr, &Results::x, a.x, static_cast<size_t>(r.sm.nv));
  Highs_getSolution(hr.h, a.x.data(), nullptr, nullptr, nullptr);
  if (hr.target) from_highs_columns(hr.target->shift, a.x.data());
  a.obj = info_dbl(hr.h, "objective_function_value");
  if (!kept_by_lazy(r, a.x, r.prm.feastol)) a.have = a.from_solver = false, a.rejected = true;
}

// A QP stopped by a limit (between slices, or at HiGHS's time limit
// inside one) leaves its active-set point, which is feasible, but HiGHS
// does not always call it so: kept where it holds the bounds and rows
// (and the solver moved: before its first iteration it holds none).
void qp_point_at_limit(HighsRun &hr, HighsInt ms, Answer &a) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  bool limit = ms == kHighsModelStatusTimeLimit || ms == kHighsModelStatusInterrupt ||
               ms == kHighsModelStatusIterationLimit;
  bool moved = r.base_iters > 0 || info_int(hr.h, "qp_iteration_count") > 0;
  if (a.have || !limit || !moved || !sm.qp || sm.mip || r.lazy_on) return;
  std::vector<double> x(sm.nv);
  if (Highs_getSolution(hr.h, x.data(), nullptr, nullptr, nullptr) != kHighsStatusError &&
      holds_within(r, x, r.prm.feastol)) {
    a.x = std::move(x);
    // HiGHS reports no objective for a point it does not call feasible
    // (0 after a solve error at its null space cap): the value at X.
    a.obj = solution_objective(r, a.x.data());
    a.have = true;
  }
}

void take_answer(Answer &a, const std::vector<double> &x, double obj, bool from_solver) {
  a.x = x;
  a.obj = obj;
  a.have = true;
  a.from_solver = from_solver;
}

// The run's own solutions in place of the solver's: the best candidate the
// lazy constraints accepted, the last within SolutionLimit, or a better
// offered one.
void run_answer(const Run &r, Answer &a) {
  const SolverModel &sm = r.sm;
  double tol = r.prm.feastol;
  if (!a.have && r.lazy_on && r.have_best && satisfies_lazy(r, r.best_x, tol)) take_answer(a, r.best_x, r.best, false);
  if (sm.mip && r.beyond_limit && r.have_best) {
    // The best of the solutions within the limit (the last one counted).
    take_answer(a, r.best_x, r.best, false);
  } else if (sm.mip && r.have_user_best && (!a.have || r.better(r.user_best_obj, a.obj)) &&
             (!r.lazy_on || satisfies_lazy(r, r.user_best, tol))) {
    take_answer(a, r.user_best, r.user_best_obj, false);
  }
}

}  // namespace

// The solution to report: the solver's, unless the lazy constraints do not
// keep it (the best accepted candidate then), or an offered solution is
// better, or SolutionLimit was reached before the solver stopped.
Answer pick_answer(HighsRun &hr, HighsInt ms) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  Answer a;
  solver_answer(hr, ms, a);
  qp_point_at_limit(hr, ms, a);
  run_answer(r, a);
  // The formulation of general constraints holds exactly only for integral
  // binaries: on a reformulated copy the integers are fixed and the rest
  // solved again.
  if (a.have && sm.mip && (r.user_nv != sm.nv || r.user_nc != sm.nc)) polish_on_integers(r, a.x, a.obj);
  return a;
}

// The run's status from HiGHS's and what the run itself decided; drops the
// answer where the status leaves none.
int final_status(HighsRun &hr, HighsInt ms, double nodes, Answer &a) {
  Run &r = hr.r;
  int status = map_status(r, ms, a.have, nodes);
  // The solver's optimum was rejected and the run stopped before solving
  // again: nothing is proven.
  if (a.rejected && status == QLX_OPTIMAL) status = r.stop_status ? r.stop_status : QLX_INTERRUPTED;
  if (r.beyond_limit && status == QLX_OPTIMAL) status = QLX_SOLUTION_LIMIT;
  if (r.user_stop) status = QLX_INTERRUPTED;
  if (a.have && is_finite(r.prm.cutoff) && r.better(r.prm.cutoff, a.obj)) {
    // Solutions worse than the cutoff are not wanted.
    a.have = false;
    if (status == QLX_OPTIMAL) status = QLX_CUTOFF;
  }
  if (status == QLX_INF_OR_UNBD || status == QLX_INFEASIBLE || status == QLX_UNBOUNDED) a.have = false;
  return status;
}

// The answer, its duals (an LP's or QP's own optimum), bound, pool and basis
// as the run's results, and the status as the model's.
void store_results(HighsRun &hr, Results &res, int status, Answer &a) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  res.mip = sm.mip;
  if (sm.mip) store_mip_bound(r, res, status, a.have, a.obj, info_dbl(hr.h, "mip_dual_bound"));
  if (a.have) {
    // A QP's objective at X from the model's own data: HiGHS drops Hessian
    // entries at or below 1e-9 and reports its objective without them (an
    // entry of 3.2e-10 at x of 11 left ObjVal 1.9e-5 relative below the
    // objective at X, the point itself optimal).
    if (sm.qp && !sm.mip && a.x.size() == static_cast<size_t>(sm.nv)) a.obj = objective_at(r, a.x);
    res.objval = a.obj;
    res.objnval.assign(1, a.obj);
    if (!sm.mip && status == QLX_OPTIMAL) {
      res.have_bound = true;
      res.objbound = a.obj;
    }
    if (!sm.mip && a.from_solver && status == QLX_OPTIMAL &&
        info_int(hr.h, "dual_solution_status") == kHighsSolutionStatusFeasible) {
      sized_for_overwrite(r, &res, &Results::rc, res.rc, static_cast<size_t>(sm.nv));
      sized_for_overwrite(r, &res, &Results::pi, res.pi, static_cast<size_t>(sm.nc));
      // (X is the answer's; the rows' activities are measured on the model.)
      Highs_getSolution(hr.h, nullptr, res.rc.data(), nullptr, res.pi.data());
      res.have_duals = true;
    }
    fill_pool(r, res, a.x, a.obj);
    // The slacks from the rows the check's memo holds at X (brought there
    // first), where the run has one.
    const std::vector<double> *act = nullptr;
    CheckMemo *memo = check_memo_of(r);
    if (memo && a.x.size() == static_cast<size_t>(sm.nv))
      act = &memo_rows(*memo, r.store(), a.x.data(), memo_point_size(*memo, r)).act;
    if (act) verify_memo_activity(r, a.x.data(), *act);
    const bool measured = act && memo_violations(*memo, r, a.x, res);
    // (store_primal writes every slack.)
    sized_for_overwrite(r, &res, &Results::slack, res.slack, static_cast<size_t>(sm.nc));
    store_primal(r, std::move(a.x), res, act, !measured);
  }
  store_basis(hr, !sm.mip && !sm.qp && a.from_solver &&
                      info_int(hr.h, "basis_validity") == kHighsBasisValidityValid);
  r.m->s.set_result(status, a.have ? static_cast<int>(std::max<size_t>(1, res.pool.size())) : 0);
  res.barrier_x = a.have && a.from_solver && !sm.mip && !sm.qp && highs_barrier_x(hr.h);
  if (a.from_solver || !a.have) keep_highs_extras(hr, res, status);
}

}  // namespace qlx
