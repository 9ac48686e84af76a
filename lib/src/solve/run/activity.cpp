// What every adapter stores the same way: the primal solution with its
// slacks and violations, the MIP bound and gap, the results cut to the
// model's sizes; and the rows' and quadratic rows' activities that the
// checks measure them by.
#include <algorithm>
#include <cmath>

#include "core/exact_sum.h"
#include "core/numbers.h"
#include "solve/run/run.h"

namespace qlx {

// Fills act with one entry per row of the store, whatever its size before. Each sum starts fresh
// from the row's coefficients, so no rounding carries over from earlier calls.
void row_activity(const Store &s, const double *x, std::vector<double> &act) {
  size_t nc = s.nc();
  act.assign(nc, 0.0);
  for (size_t i = 0; i < nc; ++i) {
    double a = 0.0;
    RowView row = s.row(static_cast<int>(i));
    for (int k = 0; k < row.len; ++k)
      if (x[row.ind[k]] != 0.0) a += row.val[k] * x[row.ind[k]];
    act[i] = a;
  }
}

// The linear terms all go into the first sum; the quadratic ones alternate between both, which are
// joined at the end.
double quadratic_activity(const QConstr &q, const double *x) {
  double a = 0.0, b = 0.0;
  for (size_t k = 0; k < q.lind.size(); ++k) a += q.lval[k] * x[q.lind[k]];
  // Two running sums: a dense row's terms, summed one after the other, wait
  // on each addition (the answer's checks sum each row many times).
  size_t k = 0;
  for (; k + 2 <= q.qval.size(); k += 2)
    a += q.qval[k] * x[q.qrow[k]] * x[q.qcol[k]], b += q.qval[k + 1] * x[q.qrow[k + 1]] * x[q.qcol[k + 1]];
  // The paired loop leaves one term when the count is odd: of five, it takes 0 to 3 and this adds
  // 4.
  if (k < q.qval.size()) a += q.qval[k] * x[q.qrow[k]] * x[q.qcol[k]];
  return a + b;
}

// The sum starts at -rhs, so it ends as activity minus rhs.
double quadratic_row_violation(const QConstr &q, const double *x, double *terms) {
  ExactSum a(-q.rhs);
  for (size_t k = 0; k < q.lind.size(); ++k) a.add_product(q.lval[k], x[q.lind[k]]);
  for (size_t k = 0; k < q.qval.size(); ++k) a.add_product(q.qval[k], x[q.qrow[k]], x[q.qcol[k]]);
  const double v = a.value();
  if (terms) *terms = a.terms();
  // Signed, positive only when violated: with activity 5 and rhs 4, '<' gives 1 and '>' gives -1.
  // Equality rows never go negative.
  return q.sense == '<' ? v : q.sense == '>' ? -v : std::fabs(v);
}

// Starting from zero drops the negative values of satisfied rows; a model without quadratic rows
// gives 0.
double quadratic_violation(const Store &s, const double *x) {
  double v = 0.0;
  for (const QConstr &q : s.qcons()) v = std::max(v, quadratic_row_violation(q, x));
  return v;
}

bool holds_within(const Run &r, const std::vector<double> &x, double tol) {
  const SolverModel &sm = r.sm;
  // The tolerance grows with the bound's size but never drops below tol: at 1e-6, a bound of 1000
  // may be missed by 1e-3, a bound of 0.5 by 1e-6.
  auto off = [tol](double lo, double a, double hi) {
    return lo - a > tol * std::max(1.0, std::fabs(lo)) || a - hi > tol * std::max(1.0, std::fabs(hi));
  };
  for (int j = 0; j < sm.nv; ++j) {
    // A NaN would pass both comparisons in off, as each would be false.
    if (!std::isfinite(x[j])) return false;
    // A semi-continuous column may sit at exactly zero even when its bounds exclude it.
    if (!(sm.semi(j) && x[j] == 0.0) && off(sm.clo[j], x[j], sm.cup[j])) return false;
  }
  std::vector<double> act;
  row_activity(r.store(), x.data(), act);
  for (int i = 0; i < sm.nc; ++i)
    if (off(sm.rlo[i], act[i], sm.rup[i])) return false;
  for (const QConstr &q : r.store().qcons())
    if (off(q.sense == '<' ? -kInf : q.rhs, quadratic_activity(q, x.data()), q.sense == '>' ? kInf : q.rhs))
      return false;
  return true;
}

// An index stays -1 while nothing is violated, and the strict comparisons keep the first of equal
// maxima. The sums cover every column or row.
void measure_violations(const SolverModel &sm, const std::vector<double> &x,
                        const std::vector<double> &act, Results &res) {
  res.boundvio = res.constrvio = res.intvio = 0.0;
  res.boundviosum = res.constrviosum = res.intviosum = 0.0;
  res.boundvioidx = res.constrvioidx = res.intvioidx = -1;
  for (int j = 0; j < sm.nv; ++j) {
    double v = std::max({0.0, sm.clo[j] - x[j], x[j] - sm.cup[j]});
    if (sm.semi(j) && x[j] == 0.0) v = 0.0;
    res.boundviosum += v;
    if (v > res.boundvio) res.boundvio = v, res.boundvioidx = j;
    if (sm.integral(j)) {
      double iv = std::fabs(x[j] - std::round(x[j]));
      res.intviosum += iv;
      if (iv > res.intvio) res.intvio = iv, res.intvioidx = j;
    }
  }
  for (int i = 0; i < sm.nc; ++i) {
    double v = std::max({0.0, sm.rlo[i] - act[i], act[i] - sm.rup[i]});
    res.constrviosum += v;
    if (v > res.constrvio) res.constrvio = v, res.constrvioidx = i;
  }
}

// Without act the activities are computed here from x. Slack is rhs minus activity, so a satisfied
// '>' row has zero or negative slack.
void store_primal(const Run &r, std::vector<double> x, Results &res, const std::vector<double> *act,
                  bool violations) {
  std::vector<double> own;
  if (!act) {
    row_activity(r.store(), x.data(), own);
    act = &own;
  }
  const auto &rhs = r.store().rhs();
  res.slack.resize(r.sm.nc);
  for (int i = 0; i < r.sm.nc; ++i) res.slack[i] = rhs[i] - (*act)[i];
  if (violations) measure_violations(r.sm, x, *act, res);
  // Must come last: the measuring above still reads x.
  res.x = std::move(x);
}

void store_mip_bound(const Run &r, Results &res, int status, bool have, double obj, double bound) {
  // The bound that proves nothing: minus infinity when minimizing, plus infinity when maximizing.
  // Infeasibility takes the opposite one.
  double worst = r.sm.sense > 0 ? -INFINITY : INFINITY;
  if (std::isnan(bound)) bound = worst;
  if (status == QLX_INFEASIBLE) bound = -worst;
  // Rounding: a bound is never worse than a proven optimum.
  if (have && status == QLX_OPTIMAL && (std::isinf(bound) || r.better(obj, bound))) bound = obj;
  res.have_bound = true;
  res.objbound = clamp_inf(bound);
  // The gap is relative to the objective: 10 against a bound of 9 gives 0.1. Equality is tested
  // before the zero objective, so 0 against 0 gives 0.
  if (!have) res.mipgap = kInf;
  else if (obj == res.objbound) res.mipgap = 0.0;
  else if (obj == 0.0) res.mipgap = kInf;
  else res.mipgap = std::fabs(res.objbound - obj) / std::fabs(obj);
}

// The results of a run on a reformulated copy, cut to the model's own
// columns and rows.
void to_user_sizes(const Run &r, Results &res) {
  size_t nv = static_cast<size_t>(r.user_nv), nc = static_cast<size_t>(r.user_nc);
  size_t nq = r.m->s.qcons().size();
  // Only shrinks, so an empty vector stays empty rather than being padded with zeros.
  auto cut = [](std::vector<double> &v, size_t n) {
    if (v.size() > n) v.resize(n);
  };
  // Done before the early return, whose test compares only columns and linear rows.
  cut(res.qcpi, nq);
  if (static_cast<size_t>(r.sm.nv) == nv && static_cast<size_t>(r.sm.nc) == nc) return;
  cut(res.x, nv);
  cut(res.rc, nv);
  cut(res.slack, nc);
  cut(res.pi, nc);
  for (auto &p : res.pool) cut(p, nv);
  // An index beyond the user's columns or rows would name an element the user's model lacks.
  if (res.boundvioidx >= r.user_nv) res.boundvioidx = -1;
  if (res.intvioidx >= r.user_nv) res.intvioidx = -1;
  if (res.constrvioidx >= r.user_nc) res.constrvioidx = -1;
}

}  // namespace qlx
