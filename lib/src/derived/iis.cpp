// QLXcomputeIIS: an irreducible inconsistent subsystem by a deletion
// filter over the model's elements (finite variable bounds, linear,
// quadratic, SOS and general constraints). Each test is a feasibility solve
// (objective off) of a private working copy in which the elements left out
// are switched off: bounds made infinite, linear rows made free, other
// constraints taken out. When the linear relaxation is infeasible, HiGHS's
// own LP IIS (elasticity LP, then reduction) gives the filter a small start
// set; the filter then checks it against the model itself, so the result
// holds for integer variables too, and IISMinimal is 1 only when every
// element of the set was tested and found necessary. SOS and general
// constraints are tested like rows, through the solve's reformulation of
// them; the bounds of their variables give that formulation its big-M and
// are never switched off (nor reported).
//
// The ...Force attributes: 1 keeps an element in the set untested, 0 keeps
// it out from the start. Bounds of semi-continuous and semi-integer
// variables are never switched off (and never reported). The user callback
// is called at where IIS before each test (RUNTIME and WORK are answered;
// the IIS_* counts are not supplied). QLXterminate, a nonzero callback
// result and TimeLimit stop the filter between two tests (and the test in
// progress); the set found so far is kept and still infeasible, with
// IISMinimal 0.
#include <cmath>

#include "derived/derived.h"
#include "solve/libs/highs_instance.h"
#include "solve/run/run.h"
#include "solve/run/terminate.h"
#include "solve/run/time/clock.h"
#include "solve/solve.h"

namespace qlx {

namespace {

enum ElemKind { EL_LB, EL_UB, EL_ROW, EL_SOS, EL_QC, EL_GEN };

struct Elem {
  int kind, pos;
  int force;  // -1 decide, 0 out, 1 in
  bool active;
};

enum Outcome { Feasible, Infeasible, Unknown };

struct Filter {
  Model *m = nullptr;        // the user's model
  Model *w = nullptr;        // the working copy
  SolveState *st = nullptr;  // the user's model's run state
  Clock::time_point t0;  // on the run's clock
  double time_limit = kInf;
  std::vector<Elem> el;
  // The working copy's store as it is when all elements are on.
  Store base;
  int error = 0;
  bool stopped = false;
  Run *run = nullptr;  // the user callback's bookkeeping (where IIS)

  double elapsed() const { return seconds_since(t0); }

  // Makes the working copy hold exactly the active elements: bounds made
  // infinite, rows made free, other constraints deleted (by the update
  // that starts the test's solve).
  void apply() {
    Store &s = w->s;
    s = base;
    for (const Elem &e : el) {
      if (e.active) continue;
      switch (e.kind) {
        case EL_LB: s.set_lb(e.pos, -kInf); break;
        case EL_UB: s.set_ub(e.pos, kInf); break;
        case EL_ROW:
          s.set_sense(e.pos, '<');
          s.set_rhs(e.pos, kInf);
          break;
        case EL_SOS: s.mark_deleted(KS, 1, &e.pos); break;
        case EL_QC: s.mark_deleted(KQ, 1, &e.pos); break;
        case EL_GEN: s.mark_deleted(KG, 1, &e.pos); break;
      }
    }
  }

  Outcome test() {
    if (run->cb) {
      CbCall c;
      c.where = QLX_CB_IIS;
      invoke_callback(*run, c);
      if (run->user_stop) stopped = true;
    }
    if (stopped || st->terminate.load() || (!is_pos_inf(time_limit) && elapsed() >= time_limit)) {
      stopped = true;
      return Unknown;
    }
    apply();
    set_param(w, pid().TimeLimit, !is_pos_inf(time_limit) ? std::max(0.0, time_limit - elapsed()) : kInf);
    SolveState &sub = solve_state(w);
    int rc;
    {
      RunningEntry entry(m->handle, &sub.terminate);
      rc = optimize(w);
    }
    if (rc) {
      error = m->fail(rc, w->err);
      return Unknown;
    }
    if (st->terminate.load()) stopped = true;
    switch (w->s.status()) {
      case QLX_INFEASIBLE: case QLX_INF_OR_UNBD: return Infeasible;
      case QLX_OPTIMAL: case QLX_SUBOPTIMAL: case QLX_UNBOUNDED: return Feasible;
    }
    if (w->s.solcount() > 0) return Feasible;
    stopped = true;
    return Unknown;
  }
};

// HiGHS's IIS of the linear relaxation, as element flags; false when it
// gives none (the relaxation is feasible, or the model is not linear).
bool highs_start_set(Filter &f, std::vector<char> &in_lb, std::vector<char> &in_ub,
                     std::vector<char> &in_row) {
  const Store &s = f.w->s;
  if (!s.qcons().empty() || !s.qv().empty() || !s.soss().empty() || !s.gens().empty()) return false;
  SolverLp lp;
  build_lp(f.w, lp);
  std::fill(lp.cost.begin(), lp.cost.end(), 0.0);
  lp.offset = 0.0;
  for (int j = 0; j < lp.nv; ++j)
    if (lp.semi(j)) return false;
  lp.kind.clear();
  HighsPtr h(create_highs());
  Highs_setIntOptionValue(h.get(), "iis_strategy", kHighsIisStrategyFromLpRowPriority);
  if (!is_pos_inf(f.time_limit)) {
    Highs_setDoubleOptionValue(h.get(), "time_limit", std::max(0.0, f.time_limit - f.elapsed()));
    Highs_setDoubleOptionValue(h.get(), "iis_time_limit", std::max(0.0, f.time_limit - f.elapsed()));
  }
  if (!pass_lp(h.get(), lp)) return false;
  std::vector<HighsInt> cidx(lp.nv + 1), ridx(lp.nc + 1), cb(lp.nv + 1), rb(lp.nc + 1),
      cst(lp.nv + 1), rst(lp.nc + 1);
  HighsInt ncol = 0, nrow = 0;
  if (Highs_getIis(h.get(), &ncol, &nrow, cidx.data(), ridx.data(), cb.data(), rb.data(),
                   cst.data(), rst.data()) == kHighsStatusError)
    return false;
  if (ncol + nrow == 0) return false;
  in_lb.assign(lp.nv, 0);
  in_ub.assign(lp.nv, 0);
  in_row.assign(lp.nc, 0);
  for (HighsInt k = 0; k < ncol; ++k) {
    int j = cidx[k];
    if (j < 0 || j >= lp.nv) return false;
    if (cb[k] == kHighsIisBoundLower || cb[k] == kHighsIisBoundBoxed) in_lb[j] = 1;
    if (cb[k] == kHighsIisBoundUpper || cb[k] == kHighsIisBoundBoxed) in_ub[j] = 1;
  }
  for (HighsInt k = 0; k < nrow; ++k) {
    int i = ridx[k];
    if (i < 0 || i >= lp.nc) return false;
    in_row[i] = 1;
  }
  return true;
}

int not_available(Model *m, int id, const char *why) {
  return m->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                 std::string("Unable to retrieve attribute '") + attr_def(id).name + "': " + why);
}

bool iis_valid(Model *m) {
  if (!m->derived || !m->derived->have_iis) return false;
  for (int k = 0; k < KCOUNT; ++k)
    if (m->derived->iis_counts[k] != m->s.committed(k)) return false;
  return true;
}

// The working copy's objective goes (only feasibility is tested), and its
// binaries become integers in [0, 1], so that relaxing a bound means what
// it says.
void prepare_copy(Store &s) {
  s.clear_objective();
  for (int j = 0; j < static_cast<int>(s.nv()); ++j)
    if (s.vtype()[j] == 'B') {
      s.set_lb(j, std::max(s.lb()[j], 0.0));
      s.set_ub(j, std::min(s.ub()[j], 1.0));
      s.set_vtype(j, 'I');
    }
}

// The bookkeeping of the user's callback (where IIS) for the filter's run.
std::unique_ptr<Run> callback_run(Model *m, SolveState &st, Clock::time_point t0) {
  auto run = std::make_unique<Run>();
  run->m = m;
  run->user = m;
  run->st = &st;
  run->src = &m->s;
  run->user_nv = static_cast<int>(m->s.nv());
  run->user_nc = static_cast<int>(m->s.nc());
  run->tid = std::this_thread::get_id();
  run->t0 = t0;
  run->cb = st.cb;
  run->cbusr = st.cbusr;
  return run;
}

// The elements the filter may drop, with their IIS force from the user's
// model `src`; true when a force of 0 leaves one out from the start.
bool list_elements(Filter &f, const Store &s, const Store &src) {
  // The bounds of variables in SOS and general constraints stay in force:
  // the solve's formulation of those constraints takes its big-M from them.
  std::vector<char> pinned(s.nv(), 0);
  for (const Sos &so : s.soss())
    for (int j : so.ind) pinned[j] = 1;
  for (const GenConstr &g : s.gens()) {
    if (g.broken) continue;
    for (int j : {g.r, g.a})
      if (j >= 0) pinned[j] = 1;
    for (int j : g.vars) pinned[j] = 1;
  }
  for (size_t j = 0; j < s.nv(); ++j) {
    if (s.vtype()[j] == 'S' || s.vtype()[j] == 'N' || pinned[j]) continue;
    if (!is_neg_inf(s.lb()[j])) f.el.push_back({EL_LB, (int)j, src.vextra().get_i(A_IISLBForce, j, -1), true});
    if (!is_pos_inf(s.ub()[j])) f.el.push_back({EL_UB, (int)j, src.vextra().get_i(A_IISUBForce, j, -1), true});
  }
  for (size_t i = 0; i < s.nc(); ++i)
    f.el.push_back({EL_ROW, (int)i, src.cextra().get_i(A_IISConstrForce, i, -1), true});
  for (size_t k = 0; k < s.soss().size(); ++k) f.el.push_back({EL_SOS, (int)k, s.soss()[k].iisforce, true});
  for (size_t k = 0; k < s.qcons().size(); ++k) f.el.push_back({EL_QC, (int)k, s.qcons()[k].iisforce, true});
  // A constraint voided by a deleted variable is not solved, so it is no candidate.
  for (size_t k = 0; k < s.gens().size(); ++k)
    if (!s.gens()[k].broken) f.el.push_back({EL_GEN, (int)k, s.gens()[k].iisforce, true});
  bool excluded = false;
  for (Elem &e : f.el)
    if (e.force == 0) e.active = false, excluded = true;
  return excluded;
}

// The whole set must be proven infeasible before anything is dropped.
int test_whole(Filter &f, bool excluded) {
  Outcome all = f.test();
  if (f.error) return f.error;
  if (all == Feasible)
    return f.m->fail(QLX_ERROR_IIS_NOT_INFEASIBLE,
                     excluded ? "Cannot compute an IIS: the model is feasible without the elements "
                                "whose IIS force attribute is 0"
                              : "Cannot compute an IIS on a feasible model");
  if (all == Unknown)
    return f.m->fail(QLX_ERROR_DATA_NOT_AVAILABLE,
                     "Cannot compute an IIS: the model's infeasibility was not proven (time limit or "
                     "interruption)");
  return 0;
}

// A small start set from the linear relaxation, kept when it is
// infeasible for the model itself.
int try_start_set(Filter &f) {
  std::vector<char> in_lb, in_ub, in_row;
  if (!highs_start_set(f, in_lb, in_ub, in_row)) return 0;
  std::vector<Elem> before = f.el;
  for (Elem &e : f.el) {
    if (e.force != -1) continue;
    if (e.kind == EL_LB) e.active = in_lb[e.pos];
    else if (e.kind == EL_UB) e.active = in_ub[e.pos];
    else if (e.kind == EL_ROW) e.active = in_row[e.pos];
  }
  Outcome o = f.test();
  if (f.error) return f.error;
  if (o != Infeasible) f.el = before;
  return 0;
}

// The deletion filter: an element stays only when the set without it is
// feasible. Groups of elements are tried first (halves, quarters, ...), so
// that large irrelevant parts go in few tests; the last pass tries each
// remaining element alone, which makes the result irreducible (a subset
// of a feasible system stays feasible, so later removals never make a
// kept element unnecessary).
int deletion_filter(Filter &f) {
  std::vector<size_t> cand;
  for (size_t k = 0; k < f.el.size(); ++k)
    if (f.el[k].active && f.el[k].force != 1) cand.push_back(k);
  for (size_t chunk = std::max<size_t>(1, cand.size() / 4);; chunk = std::max<size_t>(1, chunk / 2)) {
    for (size_t at = 0; at < cand.size() && !f.stopped; at += chunk) {
      size_t end = std::min(cand.size(), at + chunk);
      for (size_t k = at; k < end; ++k) f.el[cand[k]].active = false;
      Outcome o = f.test();
      if (f.error) return f.error;
      if (o != Infeasible)
        for (size_t k = at; k < end; ++k) f.el[cand[k]].active = true;
    }
    if (f.stopped || chunk == 1) break;
    std::vector<size_t> left;
    for (size_t k : cand)
      if (f.el[k].active) left.push_back(k);
    cand.swap(left);
  }
  return 0;
}

// Keeps the elements left active as the model's IIS and logs its size.
void keep_iis(Model *m, const Filter &f, bool minimal) {
  const Store &src = m->s;
  DerivedState &d = derived_state(m);
  d.iis_lb.assign(src.nv(), 0);
  d.iis_ub.assign(src.nv(), 0);
  d.iis_constr.assign(src.nc(), 0);
  d.iis_sos.assign(src.soss().size(), 0);
  d.iis_qconstr.assign(src.qcons().size(), 0);
  d.iis_genconstr.assign(src.gens().size(), 0);
  int ncons = 0, nbounds = 0;
  for (const Elem &e : f.el) {
    if (!e.active) continue;
    switch (e.kind) {
      case EL_LB: d.iis_lb[e.pos] = 1, ++nbounds; break;
      case EL_UB: d.iis_ub[e.pos] = 1, ++nbounds; break;
      case EL_ROW: d.iis_constr[e.pos] = 1, ++ncons; break;
      case EL_SOS: d.iis_sos[e.pos] = 1, ++ncons; break;
      case EL_QC: d.iis_qconstr[e.pos] = 1, ++ncons; break;
      case EL_GEN: d.iis_genconstr[e.pos] = 1, ++ncons; break;
    }
  }
  d.iis_minimal = minimal ? 1 : 0;
  for (int k = 0; k < KCOUNT; ++k) d.iis_counts[k] = m->s.committed(k);
  d.have_iis = true;
  m->env()->log_line(("IIS computed: " + std::to_string(ncons) + " constraints, " +
                      std::to_string(nbounds) + " bounds" +
                      (minimal ? " (minimal)" : " (not minimal: stopped early)") + "\n")
                         .c_str());
}

}  // namespace

int compute_iis(Model *m) {
  SolveState &st = solve_state(m);
  RunClaim claim(m, st);
  if (int rc = claim.status()) return rc;
  SignalScope sig(st);
  if (int rc = m->update()) return rc;

  Owned w{copy_committed(m)};
  Store &s = w.p->s;
  prepare_copy(s);
  set_param(w.p, pid().OutputFlag, 0);

  Filter f;
  f.m = m;
  f.w = w.p;
  f.st = &st;
  f.t0 = clock_now();
  f.time_limit = m->env()->params.dval(pid().TimeLimit);
  auto run = callback_run(m, st, f.t0);
  f.run = run.get();
  f.base = s;
  const bool excluded = list_elements(f, s, m->s);
  if (int rc = test_whole(f, excluded)) return rc;
  if (int rc = try_start_set(f)) return rc;
  if (int rc = deletion_filter(f)) return rc;
  keep_iis(m, f, !f.stopped);
  return 0;
}

bool iis_attr(int id) {
  return id == A_IISMinimal || id == A_IISLB || id == A_IISUB || id == A_IISConstr ||
         id == A_IISSOS || id == A_IISQConstr || id == A_IISGenConstr;
}

int iis_model_int(Model *m, int id, int *v) {
  if (!iis_valid(m)) return not_available(m, id, "no IIS computed for the model as it stands");
  *v = m->derived->iis_minimal;
  return 0;
}

int iis_elem_prepare(Model *m, int id) {
  return iis_valid(m) ? 0 : not_available(m, id, "no IIS computed for the model as it stands");
}

int iis_elem_int(Model *m, int id, int pos) {
  const DerivedState *d = m->derived.get();
  if (!d) return 0;
  const std::vector<char> *v = nullptr;
  switch (id) {
    case A_IISLB: v = &d->iis_lb; break;
    case A_IISUB: v = &d->iis_ub; break;
    case A_IISConstr: v = &d->iis_constr; break;
    case A_IISSOS: v = &d->iis_sos; break;
    case A_IISQConstr: v = &d->iis_qconstr; break;
    case A_IISGenConstr: v = &d->iis_genconstr; break;
    default: return 0;
  }
  return (pos >= 0 && static_cast<size_t>(pos) < v->size()) ? (*v)[pos] : 0;
}

void derived_reset(Model *m) {
  if (m->derived) m->derived->have_iis = false;
}

}  // namespace qlx
