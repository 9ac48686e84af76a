// The answer check's dual side (check.cpp says what it measures): the
// stationarity of the objective's gradient less the multipliers' terms,
// the multipliers' signs and complementarity, the duality gap, the cone
// rows at their apex, and the gradient's residual (dual_gradient).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/exact_sum.h"
#include "core/services.h"
#include "solve/analysis/facts.h"
#include "solve/linalg/factor.h"
#include "solve/proofs/check.h"
#include "solve/proofs/check_detail.h"
#include "solve/proofs/check_memo.h"
#include "solve/proofs/qp_ray.h"
#include "solve/run/run.h"
#include "solve/proofs/user_check.h"

namespace qlx {
namespace {

// The multiplier's judgement added to the check's residuals, at idx.
void judge_into(double y, double lo, double a, double hi, int idx, AnswerCheck &c) {
  if (y == 0.0) return;
  MultiplierJudgement v = judge_multiplier(y, lo, a, hi);
  if (v.sign > 0.0) c.dual_sign.add(v.sign, idx);
  else c.complementarity.add(v.compl_, idx);
}

// r' P^+ r for the symmetric n x n matrix P (row-major) by its eigenvalues
// (cyclic Jacobi), those below `rel` times the largest taken as zero; false
// when r has a part in P's null space beyond `rel` times its size (then no
// u with P^(1/2) u = r exists).
bool pinv_form(int n, std::vector<double> P, const std::vector<double> &r, double rel, double &out) {
  std::vector<double> V(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) V[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < n; ++i) {
      diag += P[i * n + i] * P[i * n + i];
      for (int j = i + 1; j < n; ++j) off += P[i * n + j] * P[i * n + j];
    }
    if (off <= 1e-30 * std::max(diag, 1e-300)) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        double apq = P[p * n + q];
        if (std::fabs(apq) < 1e-300) continue;
        double theta = (P[q * n + q] - P[p * n + p]) / (2.0 * apq);
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        double cs = 1.0 / std::sqrt(t * t + 1.0), sn = t * cs;
        for (int k = 0; k < n; ++k) {
          double akp = P[k * n + p], akq = P[k * n + q];
          P[k * n + p] = cs * akp - sn * akq;
          P[k * n + q] = sn * akp + cs * akq;
        }
        for (int k = 0; k < n; ++k) {
          double apk = P[p * n + k], aqk = P[q * n + k];
          P[p * n + k] = cs * apk - sn * aqk;
          P[q * n + k] = sn * apk + cs * aqk;
        }
        for (int k = 0; k < n; ++k) {
          double vkp = V[k * n + p], vkq = V[k * n + q];
          V[k * n + p] = cs * vkp - sn * vkq;
          V[k * n + q] = sn * vkp + cs * vkq;
        }
      }
  }
  double top = 0.0, rn = 0.0;
  for (int i = 0; i < n; ++i) top = std::max(top, std::fabs(P[i * n + i]));
  for (double v : r) rn = std::max(rn, std::fabs(v));
  out = 0.0;
  for (int k = 0; k < n; ++k) {
    double proj = 0.0;
    for (int i = 0; i < n; ++i) proj += V[i * n + k] * r[i];
    double lam = P[k * n + k];
    if (lam > rel * top) out += proj * proj / lam;
    else if (std::fabs(proj) > rel * std::max(1.0, rn)) return false;
  }
  return true;
}

// Whether the residual rr (minimising signs) of the cone row q's columns is
// a multiplier of the cone at its apex, where the row has no gradient and no
// scalar multiplier meets stationarity: with the cone written as
// (L'x, sqrt(coef) t) in the second-order cone (P = LL'), rr_x = L s_x and
// rr_t = sqrt(coef) s_t for some (s_x, s_t) in it, i.e. rr_t >= 0 and
// rr_x' P^+ rr_x <= rr_t^2 / coef; rotated (x'Px <= coef y z): rr_y, rr_z >= 0
// and rr_x' P^+ rr_x <= 4 rr_y rr_z / coef. Within `tol`, relative to `size`.
bool apex_multiplier(const QConstr &q, const ConeForm &f, const std::vector<double> &rr, double tol,
                     double size) {
  std::vector<int> cols;
  for (size_t k = 0; k < q.qval.size(); ++k)
    for (int v : {q.qrow[k], q.qcol[k]})
      if (v != f.i && v != f.j && std::find(cols.begin(), cols.end(), v) == cols.end()) cols.push_back(v);
  // A cone of more columns is not judged at its apex (its dense P^+ costs
  // the cube of them): the multiplier is refused.
  constexpr size_t kMaxApexCols = 300;
  if (cols.size() > kMaxApexCols) return false;
  int n = static_cast<int>(cols.size());
  std::vector<double> P(static_cast<size_t>(n) * n, 0.0), rx(n);
  auto pos = [&](int v) { return static_cast<int>(std::find(cols.begin(), cols.end(), v) - cols.begin()); };
  for (size_t k = 0; k < q.qval.size(); ++k) {
    int a = q.qrow[k], b = q.qcol[k];
    if (a == f.i || a == f.j || b == f.i || b == f.j) continue;
    int pa = pos(a), pb = pos(b);
    double v = f.sign * q.qval[k];
    if (pa == pb) P[pa * n + pa] += v;
    else P[pa * n + pb] += 0.5 * v, P[pb * n + pa] += 0.5 * v;
  }
  for (int k = 0; k < n; ++k) rx[k] = rr[cols[k]] / size;
  double form = 0.0;
  if (!pinv_form(n, P, rx, 1e-9, form)) return false;
  double ri = rr[f.i] / size, rj = rr[f.j] / size;
  if (f.i == f.j) return ri >= -tol && form <= std::max(ri, 0.0) * std::max(ri, 0.0) / f.coef + tol;
  return ri >= -tol && rj >= -tol && form <= 4.0 * std::max(ri, 0.0) * std::max(rj, 0.0) / f.coef + tol;
}

}  // namespace

// Cone rows whose columns are all within `near` of 0 at x: at (or next to)
// the cone's apex.
std::vector<char> apex_rows(const Run &r, const double *x, double near) {
  const Store &s = r.store();
  std::vector<char> apex(s.qcons().size(), 0);
  const ModelFacts *f = r.facts;
  if (!f) return apex;
  for (size_t qi = 0; qi < s.qcons().size() && qi < f->qcon_is_cone.size(); ++qi) {
    if (!f->qcon_is_cone[qi]) continue;
    const QConstr &q = s.qcons()[qi];
    bool at = true;
    for (size_t k = 0; k < q.qval.size() && at; ++k)
      at = std::fabs(x[q.qrow[k]]) <= near && std::fabs(x[q.qcol[k]]) <= near;
    apex[qi] = at;
  }
  return apex;
}

// A Hessian entry at or below this size (HiGHS's small-value cut, its
// option small_matrix_value, which it applies to the Hessian as to the
// matrix) is dropped by HiGHS's QP solver, which then solves another model:
// a column whose curvature was 3.4e-10, interior between -278 and 285 with
// a cost of -5.5e-7, stayed at -0.6 with a stationarity residual of about
// 1e-7. Against max(1, its terms) that passed, and the residual's product
// with x, 6e-8, is no measure of the gap: moved to its side, the column
// gains its residual times that side's distance, and the optimum lay 1.6 %
// of the objective below the answer. Such a column's stationarity is
// judged against its own terms instead; failing that, its residual counts
// as its RC at its side's distance (the derived RC), which is sound.
constexpr double kDroppedHessian = 1e-9;

// The columns that a Hessian entry (a square's at twice its coefficient)
// of size at most kDroppedHessian touches.
std::vector<char> tiny_hessian_columns(const Store &s) {
  std::vector<char> tiny(s.nv(), 0);
  for (size_t k = 0; k < s.qv().size(); ++k) {
    const int i = s.qi()[k], j = s.qj()[k];
    const double h = std::fabs(i == j ? 2.0 * s.qv()[k] : s.qv()[k]);
    if (h > 0.0 && h <= kDroppedHessian) tiny[i] = tiny[j] = 1;
  }
  return tiny;
}

namespace {

// What a multiplier of the wrong sign is measured against: the objective's
// gradient, |g|_inf, in the objective's own scale (an objective of 1e-4
// whose engine left 3.5e-7 on a free column, 1.5 % of its optimum, passed
// against 1); 1 where the gradient vanishes.
double sign_scale_of(double gmax) { return gmax > 0.0 ? gmax : 1.0; }

// The objective gradient's terms at x, each column's |c_j| plus its
// |q_k x|: the size of its entry however the terms cancel.
std::vector<double> gradient_terms(const Store &s, const std::vector<double> &cost, const double *x) {
  std::vector<double> t(cost.size());
  for (size_t j = 0; j < cost.size(); ++j) t[j] = std::fabs(cost[j]);
  for (size_t k = 0; k < s.qv().size(); ++k) {
    const int i = s.qi()[k], j = s.qj()[k];
    const double v = std::fabs(s.qv()[k]);
    t[i] += v * std::fabs(x[j]);
    t[j] += v * std::fabs(x[i]);
  }
  return t;
}

// The stationarity residual's share of the duality gap at x: the
// objective less the dual objective the multipliers give is the
// complementarity sum plus resid'x. Summed exactly (ExactSum); its size.
// (A multiplier of a side that is infinite is judged by its sign alone: its
// product with a point far out on a flat optimal face, which an answer
// right to 1e-9 may lie on, says nothing of the gap.)
double residual_share(int nv, const double *x, const double *resid) {
  ExactSum share;
  for (int j = 0; j < nv; ++j)
    if (x[j] != 0.0) share.add_product(resid[j], x[j]);
  return std::fabs(share.value());
}

// dual_residuals of an LP whose gradient less A'Pi the check's memo holds
// (no quadratic rows, the engine's RC): the same residuals, added in the
// same order, in one pass over the columns and one over the rows.
void memo_dual_residuals(const Run &r, const Results &res, CheckMemo &memo, AnswerCheck &c,
                         const std::vector<double> *row_act) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  const double *x = res.x.data();
  const int nv = sm.nv, nc = sm.nc;
  const double flip = sm.sense > 0 ? 1.0 : -1.0;
  const double *g = memo.grad.data(), *gs = memo.gscale.data(), *rc = res.rc.data();
  const double *clo = sm.clo.data(), *cup = sm.cup.data();
  std::vector<double> own;
  if (!row_act || row_act->size() != static_cast<size_t>(nc)) row_activity(s, x, own), row_act = &own;
  const double *act = row_act->data(), *pi = res.pi.data(), *rlo = sm.rlo.data(), *rup = sm.rup.data();
  // A multiplier's judgement added to the signs' or complementarity's
  // residual (or their logs).
  auto judge = [](double y, double lo, double a, double hi, int idx, auto &sign, auto &compl_) {
    if (y == 0.0) return;
    MultiplierJudgement v = judge_multiplier(y, lo, a, hi);
    if (v.sign > 0.0) sign.add(v.sign, idx);
    else compl_.add(v.compl_, idx);
  };
  const bool fresh = c.dual_stationarity.index < 0 && c.dual_sign.index < 0 && c.complementarity.index < 0;
  // At the X, rows, multipliers, costs and RC the memo judged last (their
  // versions, and RC compared): stationarity as it was, and the signs and
  // complementarity judged again only at the bounds and sides set since.
  bool done = false, as_judged = false;
  std::vector<int> cols, rws;
  if (fresh && own.empty() && memo.rc.size() == static_cast<size_t>(nv) &&
      judged_since(memo, memo.dual, s, 1 | 2 | 4, sm.sense, 0.0, 0.0, 0.0, cols, rws) &&
      (nv == 0 || std::memcmp(rc, memo.rc.data(), nv * sizeof(double)) == 0)) {
    ResidualLog ns, nc2;
    for (int j : cols) judge(flip * rc[j], clo[j], x[j], cup[j], j, ns, nc2);
    for (int i : rws) judge(flip * pi[i], rlo[i], act[i], rup[i], nv + i, ns, nc2);
    std::vector<int> at = cols;
    for (int i : rws) at.push_back(nv + i);
    if (merge_adds(memo.sign_log, at, ns) && merge_adds(memo.compl_log, at, nc2)) {
      c.dual_stationarity = memo.stationarity;
      c.dual_sign = memo.sign_log.replay();
      c.complementarity = memo.compl_log.replay();
      done = as_judged = true;
    }
  }
  // (The stationarity residual's share of the gap, residual_share's sum
  // made in the same pass, where the columns are judged whole.)
  ExactSum share;
  if (!done) {
    memo.sign_log.clear(), memo.compl_log.clear();
    LoggedResidual sign{c.dual_sign, fresh ? &memo.sign_log : nullptr}, compl_{c.complementarity, fresh ? &memo.compl_log : nullptr};
    for (int j = 0; j < nv; ++j) {
      const double y = rc[j];
      c.dual_stationarity.add(std::fabs(g[j] - y) / std::max(gs[j], std::fabs(y)), j);
      judge(flip * y, clo[j], x[j], cup[j], j, sign, compl_);
      if (x[j] != 0.0) share.add_product(g[j] - y, x[j]);
    }
    for (int i = 0; i < nc; ++i) judge(flip * pi[i], rlo[i], act[i], rup[i], nv + i, sign, compl_);
    memo.dual.at = false;
    if (fresh && own.empty()) {
      memo.stationarity = c.dual_stationarity;
      memo.rc.assign(rc, rc + nv);
      done = true;
    }
  }
  if (done) judged_now(memo, memo.dual, s, sm.sense, 0.0, 0.0, 0.0);
  const double sign_scale = sign_scale_of(memo.gmax);
  c.dual_sign.max /= sign_scale;
  c.dual_sign.sum /= sign_scale;
  // At the X, gradient and RC the memo judged last, the share is the one
  // it summed then; otherwise the pass above summed it.
  if (!as_judged) {
    const double now = std::fabs(share.value());
    if (done) memo.share = now;
    c.gap = c.complementarity.sum + now;
  } else {
    c.gap = c.complementarity.sum + memo.share;
  }
}

// dual_residuals off the memo's LP path, in its steps: the residual of
// stationarity with the multipliers as given, the apex rows' share taken
// out, then each multiplier's sign and complementarity.
class DualResiduals {
 public:
  DualResiduals(const Run &r, const Results &res, const std::vector<char> &apex, double tol, AnswerCheck &c,
                std::vector<double> *derived, bool apex_rc)
      : r_(r), res_(res), apex_(apex), tol_(tol), c_(c), derived_(derived), apex_rc_(apex_rc), sm_(r.sm),
        s_(r.store()), x_(res.x.data()), nv_(sm_.nv), nc_(sm_.nc), nq_(std::min(s_.qcons().size(), res.qcpi.size())),
        flip_(sm_.sense > 0 ? 1.0 : -1.0) {}

  // The stationarity residual g - A'Pi - sum QCPi grad q less RC, and the
  // columns' scales. An LP's part of A'Pi comes from the check's memo
  // where there is one: summed again there for the columns whose cost or
  // rows' Pi moved. (Each column's own terms: quadratic models only.)
  void residual(CheckMemo *memo) {
    const bool quadratic = !s_.qv().empty() || !s_.qcons().empty();
    if (memo) memo_gradient(*memo, s_, sm_.cost, res_.pi, resid_, scale_, gmax_);
    else
      dual_gradient(s_, sm_.cost, x_, res_.pi, res_.qcpi, &apex_, resid_, scale_, gmax_,
                    quadratic ? &own_terms_ : nullptr);
    in_apex_.assign(nv_, 0);
    for (size_t qi = 0; qi < std::min(s_.qcons().size(), res_.qcpi.size()); ++qi)
      if (apex_[qi]) {
        const QConstr &q = s_.qcons()[qi];
        for (size_t k = 0; k < q.qval.size(); ++k) in_apex_[q.qrow[k]] = in_apex_[q.qcol[k]] = 1;
      }
    for (int j = 0; j < nv_; ++j) {
      double rc = rc_of(j);
      resid_[j] -= rc;
      scale_[j] = std::max(scale_[j], std::fabs(rc));
    }
  }

  // The scales the residuals are judged against. A gradient whose terms
  // cancel to below tol of their size (an optimum inside every side with
  // no multiplier to speak of, a line of optima over a singular P: the
  // gradient there is rounding) is measured as tol of that size, not as
  // what the cancellation left, both as a whole (the signs' scale) and
  // column by column (the free columns' own terms, far_out_columns). With
  // `derived`, RC takes up the residual of every column outside the apex
  // rows. A column that a Hessian entry at or below kDroppedHessian
  // touches: its stationarity is judged against its own terms, not against
  // 1 (see kDroppedHessian). Failing that, the derived RC counts its
  // residual at its side's distance in the duality gap, as any multiplier.
  void scales() {
    sign_scale_ = sign_scale_of(gmax_);
    if (!own_terms_.empty()) {
      terms_ = gradient_terms(s_, sm_.cost, x_);
      for (int j = 0; j < nv_; ++j) sign_scale_ = std::max(sign_scale_, tol_ * terms_[j]);
    }
    if (derived_) {
      derived_->assign(nv_, 0.0);
      for (int j = 0; j < nv_; ++j)
        if (!in_apex_[j]) (*derived_)[j] = resid_[j], resid_[j] = 0.0;
    }
    rcs_.resize(nv_);
    for (int j = 0; j < nv_; ++j) rcs_[j] = derived_ ? (*derived_)[j] : rc_of(j);
    if (!own_terms_.empty()) {
      const std::vector<char> tiny = tiny_hessian_columns(s_);
      for (int j = 0; j < nv_; ++j)
        if (tiny[j]) {
          const double v = std::max({own_terms_[j], std::fabs(rc_of(j)), tol_ * gmax_});
          scale_[j] = v > 0.0 ? v : 1.0;
        }
    }
  }

  // Each apex row's part of the residual judged by apex_multiplier.
  // Accepted, the cone's multiplier takes up the residual of its columns,
  // and its product with the point (the row is homogeneous: the
  // multiplier's whole share of the duality gap) counts with the other
  // multipliers' complementarity: next to the apex is not at it. Then the
  // stationarity residual, column by column.
  void stationarity() {
    for (size_t qi = 0; qi < nq_; ++qi) {
      if (!apex_[qi]) continue;
      const QConstr &q = s_.qcons()[qi];
      std::vector<double> rr(nv_, 0.0);
      for (size_t k = 0; k < q.qval.size(); ++k)
        for (int v : {q.qrow[k], q.qcol[k]}) rr[v] = flip_ * resid_[v];
      bool ok = apex_multiplier(q, r_.facts->qcon_cone[qi], rr, tol_, sign_scale_);
      double share = 0.0;
      for (size_t k = 0; k < q.qval.size(); ++k)
        for (int v : {q.qrow[k], q.qcol[k]}) {
          if (rr[v] != 0.0) share += rr[v] * x_[v], rr[v] = 0.0;
          if (ok) resid_[v] = 0.0;
          else resid_[v] = std::max(std::fabs(resid_[v]), 10.0 * tol_ * scale_[v]);
        }
      if (ok && share != 0.0) c_.complementarity.add(std::fabs(share), nv_ + nc_ + static_cast<int>(qi));
    }
    for (int j = 0; j < nv_; ++j) c_.dual_stationarity.add(std::fabs(resid_[j]) / scale_[j], j);
  }

  // Signs and complementarity, in minimising signs (the rows' activities
  // the primal check summed, when given), then the signs' scale and the gap.
  void signs(const std::vector<double> *row_act) {
    std::vector<double> own;
    if (!row_act || row_act->size() != static_cast<size_t>(nc_)) row_activity(s_, x_, own), row_act = &own;
    const std::vector<double> &act = *row_act;
    for (int j = 0; j < nv_; ++j) judge_into(flip_ * rcs_[j], sm_.clo[j], x_[j], sm_.cup[j], j, c_);
    far_out_columns();
    for (int i = 0; i < nc_; ++i) judge_into(flip_ * res_.pi[i], sm_.rlo[i], act[i], sm_.rup[i], nv_ + i, c_);
    for (size_t qi = 0; qi < nq_; ++qi) {
      if (apex_[qi]) continue;
      const QConstr &q = s_.qcons()[qi];
      judge_into(flip_ * res_.qcpi[qi], row_lo(q), quadratic_activity(q, x_), row_hi(q),
                 nv_ + nc_ + static_cast<int>(qi), c_);
    }
    c_.dual_sign.max /= sign_scale_;
    c_.dual_sign.sum /= sign_scale_;
    c_.gap = c_.complementarity.sum + residual_share(nv_, x_, resid_.data());
  }

 private:
  // Without `apex_rc`, the apex rows' columns' RC counts as 0: the cone's
  // multiplier may take up what the engine put there.
  double rc_of(int j) const { return derived_ || (!apex_rc_ && in_apex_[j]) ? 0.0 : res_.rc[j]; }

  // A column free, or as far from each finite side as an answer far out
  // (kFarOutFace model point sizes), has no bound to hold its RC: an RC of
  // the wrong sign there is a residual of its stationarity, judged against
  // the column's own terms, not 1 (quadratic models; an LP's columns are
  // judged on the memo's path as they stand). Against the gradient's
  // largest entry alone, an RC left on a free column whose own terms are a
  // thousandth of that entry passed answers well above the optimum, and
  // an interior point run out along an unbounded cone (its far column's
  // RC as large as the column's terms, of the wrong sign) was taken for an
  // optimum. The terms' floor is `tol` of the gradient's largest entry: an
  // engine's multipliers carry rounding of that size on columns whose own
  // terms vanish. (Near a bound a wrong-signed RC stays a sign judged
  // against the gradient: a QP solver's RC of 1e-7 |x| on interior
  // columns, the regularisation of its Hessian, leaves the answer right.)
  void far_out_columns() {
    if (own_terms_.empty()) return;
    const double far = kFarOutFace * model_point_size(sm_);
    for (int j = 0; j < nv_; ++j) {
      if (!(std::fabs(x_[j] - sm_.clo[j]) > far && std::fabs(sm_.cup[j] - x_[j]) > far)) continue;
      const double wrong = judge_multiplier(flip_ * rcs_[j], sm_.clo[j], x_[j], sm_.cup[j]).sign;
      if (wrong > 0.0) c_.dual_stationarity.add(wrong / std::max({own_terms_[j], tol_ * terms_[j], tol_ * gmax_}), j);
    }
  }

  const Run &r_;
  const Results &res_;
  const std::vector<char> &apex_;
  const double tol_;
  AnswerCheck &c_;
  std::vector<double> *derived_;
  const bool apex_rc_;
  const SolverModel &sm_;
  const Store &s_;
  const double *x_;
  const int nv_, nc_;
  const size_t nq_;
  // Minimising signs: maximising, each multiplier counts negated.
  const double flip_;
  std::vector<double> resid_, scale_, own_terms_, terms_, rcs_;
  std::vector<char> in_apex_;
  double gmax_ = 0.0, sign_scale_ = 0.0;
};

}  // namespace

// Stationarity, signs and complementarity with the multipliers as given,
// except for the cone rows marked in `apex`, whose part of the residual is
// judged by apex_multiplier instead. With `derived`, RC is not the engine's
// but what stationarity makes of Pi and QCPi (RC is determined by them), and
// is left there; its signs and complementarity are then the test. True
// where the check's memo measured them (it then holds the costs).
bool dual_residuals(const Run &r, const Results &res, const std::vector<char> &apex, double tol, AnswerCheck &c,
                    std::vector<double> *derived, bool apex_rc, const std::vector<double> *row_act) {
  CheckMemo *memo = check_memo_of(r);
  if (memo && !derived && res.rc.size() == static_cast<size_t>(r.sm.nv) &&
      memo_gradient_at(*memo, r.store(), r.sm.cost, res.pi)) {
    memo_dual_residuals(r, res, *memo, c, row_act);
    return true;
  }
  DualResiduals pass(r, res, apex, tol, c, derived, apex_rc);
  pass.residual(memo);
  pass.scales();
  pass.stationarity();
  pass.signs(row_act);
  return false;
}

void dual_gradient(const Store &s, const std::vector<double> &cost, const double *x, const std::vector<double> &pi,
                   const std::vector<double> &qcpi, const std::vector<char> *skip, std::vector<double> &resid,
                   std::vector<double> &scale, double &gmax, std::vector<double> *own) {
  const size_t nv = cost.size();
  resid.assign(cost.begin(), cost.end());
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int i = s.qi()[k], j = s.qj()[k];
    double v = s.qv()[k];
    resid[i] += v * x[j];
    resid[j] += v * x[i];
  }
  // (Every scale is set below: no fill first.)
  scale.resize(nv);
  gmax = 0.0;
  for (size_t j = 0; j < nv; ++j) {
    scale[j] = std::fabs(resid[j]);
    gmax = std::max(gmax, std::fabs(resid[j]));
  }
  for (size_t i = 0; i < pi.size(); ++i) {
    double y = pi[i];
    if (y == 0.0) continue;
    RowView row = s.row(static_cast<int>(i));
    for (int k = 0; k < row.len; ++k) {
      double t = y * row.val[k];
      resid[row.ind[k]] -= t;
      scale[row.ind[k]] = std::max(scale[row.ind[k]], std::fabs(t));
    }
  }
  size_t nq = std::min(s.qcons().size(), qcpi.size());
  for (size_t qi = 0; qi < nq; ++qi) {
    double y = qcpi[qi];
    if (y == 0.0 || (skip && (*skip)[qi])) continue;
    const QConstr &q = s.qcons()[qi];
    auto take = [&](int j, double d) {
      resid[j] -= y * d;
      scale[j] = std::max(scale[j], std::fabs(y * d));
    };
    for (size_t k = 0; k < q.lind.size(); ++k) take(q.lind[k], q.lval[k]);
    for (size_t k = 0; k < q.qval.size(); ++k) {
      take(q.qrow[k], q.qval[k] * x[q.qcol[k]]);
      take(q.qcol[k], q.qval[k] * x[q.qrow[k]]);
    }
  }
  if (own) *own = scale;
  for (double &v : scale) v = std::max(1.0, v);
}

}  // namespace qlx
