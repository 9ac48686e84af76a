// What a HiGHS run offers beyond values and duals (EngineExtras), from the
// solved instance kept with the results: sensitivity ranges of an LP
// optimum (Highs_getRanging, turned into the meanings of
// lib/src/attrs/RESULTS.md with the basis), the dual ray of an infeasible LP
// and the primal ray of an unbounded one (HiGHS solves again without
// presolve when presolve found the status), and the optimal basis with
// solves by it. Everything is computed when first asked for; the instance is
// used by one caller at a time.
#include <cmath>
#include <cstring>
#include <mutex>

#include "solve/highs/run.h"

namespace qlx {
namespace {

HighsInt highs_int_info(void *h, const char *name) {
  HighsInt v = 0;
  Highs_getIntInfoValue(h, name, &v);
  return v;
}

double finite_or_inf(double v) { return std::isinf(v) ? (v > 0 ? kInf : -kInf) : clamp_inf(v); }

class HighsExtras final : public EngineExtras {
 public:
  // `answers`: whether the instance answers for the results (else it is
  // kept only for the model's next run).
  HighsExtras(std::unique_ptr<HighsWarm> w, int status, bool answers)
      : w_(std::move(w)), status_(answers ? status : QLX_LOADED), nv_(w_->nv), nc_(w_->nc) {
    barrier_ = status_ == QLX_OPTIMAL && highs_int_info(w_->instance.get(), "ipm_iteration_count") > 0;
  }

  // The kept instance's record when the model's next run may go on with it.
  HighsWarm *warm() const {
    std::lock_guard<std::mutex> lock(mu_);
    return w_ && w_->reusable && !lost_ ? w_.get() : nullptr;
  }
  // Gives the record and its instance to the next run; nothing more is
  // answered from here.
  std::unique_ptr<HighsWarm> take() const {
    std::lock_guard<std::mutex> lock(mu_);
    lost_ = true;
    return std::move(w_);
  }

  bool ranging(Ranges &out) const override {
    std::lock_guard<std::mutex> lock(mu_);
    // (A record whose values a run's copy has taken holds no sides.)
    if (status_ != QLX_OPTIMAL || lost_ || w_->lent.taken) return false;
    const std::vector<double> &rlo_ = w_->rlo, &rup_ = w_->rup;
    const size_t nv = static_cast<size_t>(nv_), nc = static_cast<size_t>(nc_);
    // Per record: value, objective, entering and leaving variable.
    struct Rec {
      std::vector<double> value, objective;
      std::vector<HighsInt> in, out;
      explicit Rec(size_t n) : value(n), objective(n), in(n), out(n) {}
    };
    Rec cost_up(nv), cost_dn(nv), bound_up(nv), bound_dn(nv), row_up(nc), row_dn(nc);
    auto get = [&]() {
      return Highs_getRanging(w_->instance.get(), cost_up.value.data(), cost_up.objective.data(), cost_up.in.data(),
                         cost_up.out.data(), cost_dn.value.data(), cost_dn.objective.data(), cost_dn.in.data(),
                         cost_dn.out.data(), bound_up.value.data(), bound_up.objective.data(),
                         bound_up.in.data(), bound_up.out.data(), bound_dn.value.data(),
                         bound_dn.objective.data(), bound_dn.in.data(), bound_dn.out.data(),
                         row_up.value.data(), row_up.objective.data(), row_up.in.data(), row_up.out.data(),
                         row_dn.value.data(), row_dn.objective.data(), row_dn.in.data(),
                         row_dn.out.data()) != kHighsStatusError;
    };
    if (!get() && !(simplex_basis() && get())) return false;
    std::vector<HighsInt> cs(nv), rs(nc);
    std::vector<double> x(nv), act(nc);
    if (Highs_getBasis(w_->instance.get(), cs.data(), rs.data()) == kHighsStatusError) return false;
    Highs_getSolution(w_->instance.get(), x.data(), nullptr, act.data(), nullptr);
    out = Ranges();
    out.cost_lo.resize(nv), out.cost_hi.resize(nv);
    out.lb_lo.resize(nv), out.lb_hi.resize(nv), out.ub_lo.resize(nv), out.ub_hi.resize(nv);
    for (size_t j = 0; j < nv; ++j) {
      out.cost_lo[j] = finite_or_inf(cost_dn.value[j]);
      out.cost_hi[j] = finite_or_inf(cost_up.value[j]);
      // The bound a nonbasic column sits at moves within HiGHS's range;
      // any other bound only up to (or down to) the column's value.
      const bool at_lower = cs[j] == kHighsBasisStatusLower, at_upper = cs[j] == kHighsBasisStatusUpper;
      out.lb_lo[j] = at_lower ? finite_or_inf(bound_dn.value[j]) : -kInf;
      out.lb_hi[j] = at_lower ? finite_or_inf(bound_up.value[j]) : x[j];
      out.ub_lo[j] = at_upper ? finite_or_inf(bound_dn.value[j]) : x[j];
      out.ub_hi[j] = at_upper ? finite_or_inf(bound_up.value[j]) : kInf;
    }
    out.rhs_lo.resize(nc), out.rhs_hi.resize(nc);
    for (size_t i = 0; i < nc; ++i) {
      // RHS is the upper side of '<', '=' and range rows, the lower side of
      // '>' rows.
      const bool rhs_is_upper = is_finite(rup_[i]);
      const bool active = rhs_is_upper ? rs[i] == kHighsBasisStatusUpper || (rlo_[i] == rup_[i] && rs[i] == kHighsBasisStatusLower)
                                       : rs[i] == kHighsBasisStatusLower;
      if (active) {
        out.rhs_lo[i] = finite_or_inf(row_dn.value[i]);
        out.rhs_hi[i] = finite_or_inf(row_up.value[i]);
      } else if (rlo_[i] == rup_[i]) {
        out.rhs_lo[i] = out.rhs_hi[i] = act[i];
      } else if (rhs_is_upper) {
        out.rhs_lo[i] = act[i], out.rhs_hi[i] = kInf;
      } else {
        out.rhs_lo[i] = -kInf, out.rhs_hi[i] = act[i];
      }
    }
    return true;
  }

  bool farkas(std::vector<double> &y, double &proof) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (status_ != QLX_INFEASIBLE || lost_) return false;
    HighsInt has = 0;
    y.assign(static_cast<size_t>(nc_), 0.0);
    if (Highs_getDualRay(w_->instance.get(), &has, y.data()) == kHighsStatusError || !has) return false;
    proof = 0.0;  // computed and checked by the caller on the model
    return true;
  }

  bool unbounded_ray(std::vector<double> &ray) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (status_ != QLX_UNBOUNDED || lost_) return false;
    HighsInt has = 0;
    ray.assign(static_cast<size_t>(nv_), 0.0);
    return Highs_getPrimalRay(w_->instance.get(), &has, ray.data()) != kHighsStatusError && has;
  }

  bool basis_head(std::vector<int> &head) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (status_ != QLX_OPTIMAL || lost_) return false;
    std::vector<HighsInt> b(static_cast<size_t>(nc_));
    auto get = [&]() { return Highs_getBasicVariables(w_->instance.get(), b.data()) != kHighsStatusError; };
    if (!get() && !(simplex_basis() && get())) return false;
    head.assign(b.begin(), b.end());
    return true;
  }

  bool basis_solve(bool transpose, const std::vector<double> &rhs, std::vector<double> &out) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (status_ != QLX_OPTIMAL || lost_ || rhs.size() != static_cast<size_t>(nc_)) return false;
    out.assign(rhs.size(), 0.0);
    std::vector<HighsInt> index(rhs.size());
    HighsInt nz = 0;
    auto get = [&]() {
      return (transpose ? Highs_getBasisTransposeSolve(w_->instance.get(), rhs.data(), out.data(), &nz, index.data())
                        : Highs_getBasisSolve(w_->instance.get(), rhs.data(), out.data(), &nz, index.data())) != kHighsStatusError;
    };
    return get() || (simplex_basis() && get());
  }

  // HiGHS keeps no interior point once its crossover ran: the barrier
  // solves the LP again on its own (to its full tolerance, as a barrier run
  // without crossover does), and the optimal basis is then set back, so
  // that the ranging and basis solves read the same basis as before.
  bool barrier_point(std::vector<double> &x) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!barrier_ || lost_) return false;
    void *h = w_->instance.get();
    w_->options_touched = true;
    std::vector<HighsInt> cs(static_cast<size_t>(nv_)), rs(static_cast<size_t>(nc_));
    if (Highs_getBasis(h, cs.data(), rs.data()) == kHighsStatusError) return false;
    Highs_setStringOptionValue(h, "solver", "ipm");
    Highs_setStringOptionValue(h, "run_crossover", "off");
    bool ok = Highs_run(h) != kHighsStatusError && Highs_getModelStatus(h) == kHighsModelStatusOptimal &&
              highs_int_info(h, "ipm_iteration_count") > 0;
    if (ok) {
      x.assign(static_cast<size_t>(nv_), 0.0);
      Highs_getSolution(h, x.data(), nullptr, nullptr, nullptr);
    }
    Highs_setStringOptionValue(h, "run_crossover", "on");
    lost_ = Highs_setBasis(h, cs.data(), rs.data()) == kHighsStatusError || !simplex_basis();
    return ok;
  }

 private:
  // The optimal basis factored for the ranging and basis solves, which a
  // barrier run's crossover leaves unfactored: the simplex method confirms
  // the basis HiGHS holds (no iteration from an optimal one). Called with
  // mu_ held.
  bool simplex_basis() const {
    void *h = w_->instance.get();
    w_->options_touched = true;
    Highs_setStringOptionValue(h, "solver", "simplex");
    return Highs_run(h) != kHighsStatusError && Highs_getModelStatus(h) == kHighsModelStatusOptimal &&
           highs_int_info(h, "basis_validity") == kHighsBasisValidityValid;
  }

  mutable std::mutex mu_;
  bool barrier_ = false;
  // The basis could not be set back after a barrier solve, or the instance
  // went on to the model's next run: nothing more is answered from here.
  mutable bool lost_ = false;
  mutable std::unique_ptr<HighsWarm> w_;  // the instance and what it holds
  int status_;
  int nv_, nc_;
};


// Whether the run's instance may be kept at all: a continuous, single-
// objective LP on the model's own columns and rows, whose instance holds
// no rows the model does not have (lazy constraints and cuts).
bool instance_keepable(const HighsRun &hr) {
  const Run &r = hr.r;
  const SolverModel &sm = r.sm;
  if (!hr.h || sm.mip || sm.qp || sm.multi || r.user_nv != sm.nv || r.user_nc != sm.nc) return false;
  return Highs_getNumRow(hr.h) == sm.nc && Highs_getNumCol(hr.h) == sm.nv;
}

// What the kept instance is for.
struct KeptFor {
  bool optimal = false;      // the ranging and basis solves of an optimum
  bool certificate = false;  // the ray or Farkas certificate (InfUnbdInfo)
  bool reusable = false;     // the model's next run goes on from it
  bool any() const { return optimal || certificate || reusable; }
};

KeptFor kept_for(const HighsRun &hr, const Results &res, int status) {
  const Run &r = hr.r;
  const SolverModel &sm = r.sm;
  KeptFor k;
  k.optimal = status == QLX_OPTIMAL && res.have_duals &&
              highs_int_info(hr.h, "basis_validity") == kHighsBasisValidityValid;
  k.certificate = (status == QLX_INFEASIBLE || status == QLX_UNBOUNDED) &&
                  r.m->env()->params.ival(pid().InfUnbdInfo) == 1;
  // The model's next run goes on from an instance that HiGHS finished on
  // (optimal, infeasible, unbounded), not from one a limit or a stop left
  // half way, and only on the model's own store.
  HighsInt ms = Highs_getModelStatus(hr.h);
  k.reusable = !hr.options.empty() && r.src == &r.m->s && !r.lazy_on && sm.nv > 0 &&
               (ms == kHighsModelStatusOptimal || ms == kHighsModelStatusInfeasible ||
                ms == kHighsModelStatusUnbounded || ms == kHighsModelStatusUnboundedOrInfeasible);
  return k;
}

// The run's callbacks and log routing end with the run; later calls
// (a ray may need another solve) run silent.
void silence_instance(const HighsRun &hr) {
  for (HighsInt type : {kHighsCallbackLogging, kHighsCallbackSimplexInterrupt, kHighsCallbackIpmInterrupt,
                        kHighsCallbackMipInterrupt, kHighsCallbackMipImprovingSolution,
                        kHighsCallbackCallbackMipUserSolution})
    Highs_stopCallback(hr.h, type);
  // (Where the run found them so and set neither, they still are.)
  if (!hr.stayed_quiet || !is_pos_inf(hr.r.time_left())) {
    Highs_setBoolOptionValue(hr.h, "output_flag", 0);
    Highs_setDoubleOptionValue(hr.h, "time_limit", INFINITY);
  }
}

// The values of the record the run went on from (`old`), which warm_load
// brought to the run's model (the changes it passed are the only
// differences the store's value journal and the comparisons left), are
// taken over: they are the run's copy's, and neither a copy nor a compare
// of their bytes is made. Without such a record they are copied.
void keep_values(HighsRun &hr, HighsWarm &w, HighsWarm *old) {
  const SolverModel &sm = hr.r.sm;
  auto keep = [](std::vector<double> &to, std::vector<double> *spent, const std::vector<double> &now) {
    if (spent && spent->size() == now.size())
      to = std::move(*spent);
    else
      to = now;
  };
  // Where the run's copy took the old record's vectors, it gives them to
  // the new record once the run is over (the answer check still reads
  // them): neither copied nor compared either way.
  if (old && old->lent.taken) {
    hr.values_to = &w;
    return;
  }
  if (old) verify_spent(*old, sm);
  keep(w.cost, old ? &old->cost : nullptr, sm.cost);
  keep(w.clo, old ? &old->clo : nullptr, sm.clo);
  keep(w.cup, old ? &old->cup : nullptr, sm.cup);
  keep(w.rlo, old ? &old->rlo : nullptr, sm.rlo);
  keep(w.rup, old ? &old->rup : nullptr, sm.rup);
}

// What the model's next run goes on from: the options, the basis, the
// matrix journal's start and the store's values as of the run's start.
void keep_for_reuse(HighsRun &hr, HighsWarm &w, HighsWarm *old) {
  w.reusable = true;
  w.options = hr.options;
  Store &s = hr.r.m->s;
  // The basis as the run left it, taken over from the record the run
  // went on from where it is the same, else copied. Where the model's
  // basis was the record's at the start and store_basis says whether it
  // stayed, that decides; otherwise the two are compared.
  auto keep_basis = [&hr](int k, std::vector<int> &to, std::vector<int> *spent, const std::vector<int> &now) {
    const bool same = spent && (hr.basis_as_kept[k] ? hr.basis_held[k] : *spent == now);
    if (same) to = std::move(*spent);
    else to = now;
  };
  if (const std::vector<int> *vb = store_int_column(s.vextra(), A_VBasis))
    keep_basis(0, w.vbasis, old && old->has_vbasis ? &old->vbasis : nullptr, *vb), w.has_vbasis = true;
  if (const std::vector<int> *cb = store_int_column(s.cextra(), A_CBasis))
    keep_basis(1, w.cbasis, old && old->has_cbasis ? &old->cbasis : nullptr, *cb), w.has_cbasis = true;
  w.basis_stamp[0] = s.vextra().int_stamp, w.basis_stamp[1] = s.cextra().int_stamp;
  // The instance holds the matrix as it is now: the journal starts again.
  s.restart_matrix_journal();
  w.journal_epoch = s.matrix_journal().epoch.get();
  // The record holds the store's values as of the run's start. (The value
  // journal is not started again here, as the matrix's is: the answer
  // check's memo reads it from its own marks.)
  w.values = hr.mark;
  w.memo = hr.memo;
}

}  // namespace

void keep_highs_extras(HighsRun &hr, Results &res, int status) {
  Run &r = hr.r;
  const SolverModel &sm = r.sm;
  if (!instance_keepable(hr)) return;
  const KeptFor k = kept_for(hr, res, status);
  if (!k.any()) return;
  silence_instance(hr);
  auto w = std::make_unique<HighsWarm>();
  if (hr.target) hr.target->run = nullptr;
  w->target = std::move(hr.target);
  w->instance = std::move(hr.instance);
  w->nv = sm.nv, w->nc = sm.nc;
  w->sense = sm.sense, w->offset = sm.offset;
  HighsWarm *old = hr.spent.get();
  keep_values(hr, *w, old);
  // (The spent record goes once its basis is taken over, below.)
  std::unique_ptr<HighsWarm> spent = std::move(hr.spent);
  if (k.reusable) keep_for_reuse(hr, *w, old);
  res.extras = std::make_shared<HighsExtras>(std::move(w), status, k.optimal || k.certificate);
  res.extras_version = r.m->s.version();
  hr.h = nullptr;
}

const HighsWarm *usable_highs_warm(const HighsRun &hr, const Results &last) {
  const Run &r = hr.r;
  const SolverModel &sm = r.sm;
  if (hr.options.empty() || sm.mip || sm.qp || sm.multi || sm.nv == 0 || r.lazy_on || r.src != &r.m->s) return nullptr;
  const auto *e = dynamic_cast<const HighsExtras *>(last.extras.get());
  const HighsWarm *w = e ? e->warm() : nullptr;
  if (!w || w->options != hr.options || w->journal_epoch != r.m->s.matrix_journal().epoch.get()) return nullptr;
  return w;
}

void give_values_back(HighsRun &hr) {
  HighsWarm *w = hr.values_to;
  if (!w) return;
  hr.values_to = nullptr;
  SolverModel &sm = hr.r.sm;
  w->cost.swap(sm.cost), w->clo.swap(sm.clo), w->cup.swap(sm.cup);
  w->rlo.swap(sm.rlo), w->rup.swap(sm.rup);
}

HighsWarm *peek_highs_warm(const Results &last) {
  const auto *e = dynamic_cast<const HighsExtras *>(last.extras.get());
  return e ? e->warm() : nullptr;
}

std::unique_ptr<HighsWarm> take_highs_warm(const Results &last) {
  const auto *e = dynamic_cast<const HighsExtras *>(last.extras.get());
  return e ? e->take() : nullptr;
}

bool highs_barrier_x(void *h) {
  return highs_int_info(h, "ipm_iteration_count") > 0 && highs_int_info(h, "crossover_iteration_count") == 0 &&
         highs_int_info(h, "basis_validity") != kHighsBasisValidityValid;
}

}  // namespace qlx
