// The answer check's measures of an LP's last answer, brought to the next
// answer by measuring again only the rows and columns whose inputs moved
// (check_memo.h). Inputs are compared bitwise: a value that reads the same
// but is not (-0.0 and 0.0, another NaN) counts as moved.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/numbers.h"
#include "solve/proofs/check_memo.h"
#include "solve/run/run.h"
#include "store/columns.h"

namespace qlx {
namespace {


bool same_all(const double *a, const double *b, size_t n) { return n == 0 || std::memcmp(a, b, n * sizeof *a) == 0; }

bool same_values(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && same_all(a.data(), b.data(), a.size());
}

// Whether more than `limit` of the n values of a differ (bitwise) from
// b's; the count stops there.
bool moved_past(const double *a, const double *b, int n, size_t limit) {
  size_t moved = 0;
  for (int k = 0; k < n; ++k)
    if (!same_bits(a[k], b[k]) && ++moved > limit) return true;
  return false;
}

// Past one in this many moved, the rows (or columns) are measured again in
// one pass rather than found through the moved ones: the same sums, found
// at less cost.
constexpr size_t kMovedShare = 8;

// For the test suite (set_check_memo_verify).
std::atomic<bool> g_verify{false};
void note(bool agreed);
std::atomic<long long> g_reads{0}, g_differed{0}, g_partial{0}, g_judged{0};
thread_local bool t_bypass = false;

// The memo made to fit the store's matrix: where its shape differs from
// the one the memo was made on, everything is measured anew.
void fit(CheckMemo &m, const Store &s) {
  const int nv = static_cast<int>(s.nv()), nc = static_cast<int>(s.nc());
  if (m.nv == nv && m.nc == nc) return;
  // (A memo never fitted holds nothing but perhaps the point size, found
  // on this run's model.)
  if (m.nv >= 0) m.clear();
  m.nv = nv, m.nc = nc;
}

// The matrix column-wise and the marks, made when a pass first measures
// only some rows or columns (a run whose answers all move much never
// needs them).
void columns(CheckMemo &m, const Store &s) {
  if (!m.cbeg.empty()) return;
  column_wise(s, m.cbeg, m.crow, m.cval);
  m.row_mark.assign(m.nc, 0);
  m.col_mark.assign(m.nv, 0);
}

// A row's activity at x: measure_row's sum, the same terms added in the
// same order (its sizes are measured where the check reads them).
inline double row_sum(const RowView &row, const double *x) {
  double act = 0.0;
  for (int k = 0; k < row.len; ++k) act += row.val[k] * x[row.ind[k]];
  return act;
}

// Column j's dual gradient of an LP from the memo's columns: its cost,
// then its entries' terms in increasing row order (rows whose multiplier is
// 0 left out), which is the order dual_gradient's pass over the rows
// subtracts them in: the same sum and scale to the bit.
void column_gradient(CheckMemo &m, int j, const double *cost, const double *pi) {
  double g = cost[j], sc = std::max(1.0, std::fabs(g));
  for (int64_t k = m.cbeg[j], e = m.cbeg[j + 1]; k < e; ++k) {
    const double y = pi[m.crow[k]];
    if (y == 0.0) continue;
    const double t = y * m.cval[k];
    g -= t;
    sc = std::max(sc, std::fabs(t));
  }
  m.grad[j] = g, m.gscale[j] = sc;
}

// Every column's, with the largest cost.
void gradient_by_columns(CheckMemo &m, const double *cost, const double *pi) {
  const int nv = m.nv;
  m.grad.resize(nv);
  m.gscale.resize(nv);
  double gmax = 0.0;
  for (int j = 0; j < nv; ++j) {
    gmax = std::max(gmax, std::fabs(cost[j]));
    column_gradient(m, j, cost, pi);
  }
  m.gmax = gmax;
}

}  // namespace

void CheckMemo::clear() {
  nv = nc = -1;
  cbeg.clear(), crow.clear(), cval.clear();
  size_known = false;
  rows_at = grad_at = false;
  x.clear(), act.clear();
  pi.clear(), cost.clear(), grad.clear(), gscale.clear();
  terms_at = false;
  cost_mark = {};
  row_mark.clear(), col_mark.clear(), list.clear();
  primal.at = dual.at = user.at = user_costs.at = viol.at = false;
  bound_vio.clear(), row_vio.clear();
  bound_log.clear(), row_log.clear(), sign_log.clear(), compl_log.clear();
  rc.clear(), user_cols.clear(), user_cost.clear();
}

Residual ResidualLog::replay() const {
  if (replayed) return last;
  Residual r;
  if (first >= 0) {
    r.add(first_v, first);
    for (const auto &[i, v] : nonzero)
      if (i != first) r.add(v, i);
  }
  last = r, replayed = true;
  return r;
}

bool judged_since(const CheckMemo &m, const Judged &j, const Store &s, int what, int sense, double tol,
                  double tol2, double tol3, std::vector<int> &cols, std::vector<int> &rows) {
  if (!j.at || j.sense != sense || !same_bits(j.tol, tol) || !same_bits(j.tol2, tol2) || !same_bits(j.tol3, tol3))
    return false;
  if (((what & 1) && j.x_ver != m.x_ver) || ((what & 2) && j.rows_ver != m.rows_ver) ||
      ((what & 4) && j.grad_ver != m.grad_ver))
    return false;
  const ValueJournal &vj = s.value_journal();
  const ValueMark &k = j.mark;
  if (k.epoch == 0 || k.epoch != vj.epoch.get() || k.cols > vj.cols.size() || k.rows > vj.rows.size()) return false;
  if (static_cast<int>(s.nv()) != m.nv || static_cast<int>(s.nc()) != m.nc) return false;
  auto since = [](const std::vector<int> &all, size_t from, int n, std::vector<int> &out) {
    out.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    while (!out.empty() && out.back() >= n) out.pop_back();
    return out.empty() || out.front() >= 0;
  };
  if (!since(vj.cols, k.cols, m.nv, cols) || !since(vj.rows, k.rows, m.nc, rows)) return false;
  if (what) g_judged.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void judged_now(const CheckMemo &m, Judged &j, const Store &s, int sense, double tol, double tol2, double tol3) {
  j.at = true;
  j.mark = s.value_mark();
  j.x_ver = m.x_ver, j.rows_ver = m.rows_ver, j.grad_ver = m.grad_ver;
  j.sense = sense;
  j.tol = tol, j.tol2 = tol2, j.tol3 = tol3;
}

bool merge_adds(ResidualLog &log, const std::vector<int> &at, const ResidualLog &now) {
  if (at.empty()) return true;
  // The first add: the old one where its element was not judged again,
  // unless one judged again before it adds now.
  const bool first_again = log.first >= 0 && std::binary_search(at.begin(), at.end(), log.first);
  if (first_again && now.first != log.first) {
    // Its element adds no more, or one before it does: known only in the
    // latter case.
    if (now.first < 0 || now.first > log.first) return false;
  }
  if (now.first >= 0 && (log.first < 0 || now.first <= log.first))
    log.first = now.first, log.first_v = now.first_v, log.changed();
  // Nothing added again and nothing kept at the elements judged again (a
  // few bounds or sides set, each adding nothing): the log stays as it is.
  auto kept_at = [&log](int i) {
    auto p = std::lower_bound(log.nonzero.begin(), log.nonzero.end(), i,
                              [](const std::pair<int, double> &e, int k) { return e.first < k; });
    return p != log.nonzero.end() && p->first == i;
  };
  if (now.nonzero.empty() && std::none_of(at.begin(), at.end(), kept_at)) return true;
  std::vector<std::pair<int, double>> out;
  out.reserve(log.nonzero.size() + now.nonzero.size());
  size_t a = 0, b = 0;
  while (a < log.nonzero.size() || b < now.nonzero.size()) {
    if (a < log.nonzero.size() && std::binary_search(at.begin(), at.end(), log.nonzero[a].first)) {
      ++a;
      continue;
    }
    if (b >= now.nonzero.size() || (a < log.nonzero.size() && log.nonzero[a].first < now.nonzero[b].first))
      out.push_back(log.nonzero[a++]);
    else
      out.push_back(now.nonzero[b++]);
  }
  log.nonzero.swap(out);
  log.changed();
  return true;
}

CheckMemo *check_memo_of(const Run &r) {
  CheckMemo *m = r.check_memo;
  if (!m || t_bypass || !r.m || r.src != &r.m->s) return nullptr;
  const Store &s = r.store();
  if (!s.qv().empty() || !s.qcons().empty()) return nullptr;
  if (static_cast<size_t>(r.sm.nv) != s.nv() || static_cast<size_t>(r.sm.nc) != s.nc()) return nullptr;
  return m;
}

double memo_point_size(CheckMemo &m, const Run &r) {
  if (!m.size_known) m.point_size = model_point_size(r.sm), m.size_known = true;
  return m.point_size;
}

void note_moved_value(CheckMemo &m, double before, double after) {
  if (!m.size_known) return;
  // What model_point_size counts of a value: its size below 1e15 (a size
  // of 0 never sets the point size, which is at least 1).
  auto counted = [](double v) {
    const double a = std::fabs(v);
    return a < 1e15 ? a : 0.0;
  };
  const double gone = counted(before), come = counted(after);
  if (gone >= m.point_size && m.point_size > 1.0 && come < gone) {
    m.size_known = false;  // the largest may have gone: found again
    return;
  }
  if (come > m.point_size) m.point_size = come;
}

const CheckMemo &memo_rows(CheckMemo &m, const Store &s, const double *x, double cap) {
  fit(m, s);
  const int nv = m.nv, nc = m.nc;
  if (!m.rows_at || !same_bits(cap, m.cap)) {
    m.act.resize(nc);
    for (int i = 0; i < nc; ++i) m.act[i] = row_sum(s.row(i), x);
    m.x.assign(x, x + nv);
    m.cap = cap;
    m.rows_at = true;
    m.x_ver = m.rows_ver = ++m.versions;
    return m;
  }
  if (same_all(x, m.x.data(), nv)) return m;
  // The columns that moved; past a share of them (a run that iterated
  // moves most basic values) every row is measured again, in one pass.
  if (moved_past(x, m.x.data(), nv, static_cast<size_t>(nv) / kMovedShare)) {
    m.rows_at = false;
    return memo_rows(m, s, x, cap);
  }
  m.list.clear();
  each_difference(x, m.x.data(), nullptr, nullptr, nv, [&](int j) { m.list.push_back(j); });
  const size_t moved = m.list.size();
  m.x_ver = m.rows_ver = ++m.versions;
  columns(m, s);
  for (size_t p = 0; p < moved; ++p) {
    const int j = m.list[p];
    m.x[j] = x[j];
    for (int64_t k = m.cbeg[j]; k < m.cbeg[j + 1]; ++k) {
      const int i = m.crow[k];
      if (!m.row_mark[i]) m.row_mark[i] = 1, m.list.push_back(i);
    }
  }
  m.list.erase(m.list.begin(), m.list.begin() + moved);
  g_partial.fetch_add(1, std::memory_order_relaxed);
  for (int i : m.list) {
    m.row_mark[i] = 0;
    m.act[i] = row_sum(s.row(i), x);
  }
  return m;
}

namespace {

// Replaces the entries of `v` at the increasing indices `at` by those of
// `now` (increasing).
void merge_entries(std::vector<std::pair<int, double>> &v, const std::vector<int> &at,
                   const std::vector<std::pair<int, double>> &now) {
  if (at.empty()) return;
  std::vector<std::pair<int, double>> out;
  out.reserve(v.size() + now.size());
  size_t a = 0, b = 0, k = 0;
  while (a < v.size() || b < now.size()) {
    if (a < v.size()) {
      while (k < at.size() && at[k] < v[a].first) ++k;
      if (k < at.size() && at[k] == v[a].first) {
        ++a;
        continue;
      }
    }
    if (b >= now.size() || (a < v.size() && v[a].first < now[b].first)) out.push_back(v[a++]);
    else out.push_back(now[b++]);
  }
  v.swap(out);
}

}  // namespace

bool memo_violations(CheckMemo &m, const Run &r, const std::vector<double> &x, Results &res) {
  const SolverModel &sm = r.sm;
  if (!sm.kind.empty() || x.size() != static_cast<size_t>(sm.nv) || m.nv != sm.nv || m.nc != sm.nc ||
      m.act.size() != static_cast<size_t>(sm.nc))
    return false;
  const Store &s = r.store();
  const double *act = m.act.data();
  auto bound_at = [&](int j) { return std::max({0.0, sm.clo[j] - x[j], x[j] - sm.cup[j]}); };
  auto row_at = [&](int i) { return std::max({0.0, sm.rlo[i] - act[i], act[i] - sm.rup[i]}); };
  std::vector<int> cols, rows;
  if (judged_since(m, m.viol, s, 1 | 2, 0, 0.0, 0.0, 0.0, cols, rows)) {
    std::vector<std::pair<int, double>> now;
    for (int j : cols)
      if (const double v = bound_at(j); v != 0.0) now.emplace_back(j, v);
    merge_entries(m.bound_vio, cols, now);
    now.clear();
    for (int i : rows)
      if (const double v = row_at(i); v != 0.0) now.emplace_back(i, v);
    merge_entries(m.row_vio, rows, now);
  } else {
    m.bound_vio.clear(), m.row_vio.clear();
    for (int j = 0; j < sm.nv; ++j)
      if (const double v = bound_at(j); v != 0.0) m.bound_vio.emplace_back(j, v);
    for (int i = 0; i < sm.nc; ++i)
      if (const double v = row_at(i); v != 0.0) m.row_vio.emplace_back(i, v);
  }
  judged_now(m, m.viol, s, 0, 0.0, 0.0, 0.0);
  res.boundvio = res.constrvio = res.intvio = 0.0;
  res.boundviosum = res.constrviosum = res.intviosum = 0.0;
  res.boundvioidx = res.constrvioidx = res.intvioidx = -1;
  for (const auto &[j, v] : m.bound_vio) {
    res.boundviosum += v;
    if (v > res.boundvio) res.boundvio = v, res.boundvioidx = j;
  }
  for (const auto &[i, v] : m.row_vio) {
    res.constrviosum += v;
    if (v > res.constrvio) res.constrvio = v, res.constrvioidx = i;
  }
  if (g_verify.load(std::memory_order_relaxed)) {
    Results full;
    measure_violations(sm, x, m.act, full);
    note(same_bits(full.boundvio, res.boundvio) && same_bits(full.boundviosum, res.boundviosum) &&
         full.boundvioidx == res.boundvioidx && same_bits(full.constrvio, res.constrvio) &&
         same_bits(full.constrviosum, res.constrviosum) && full.constrvioidx == res.constrvioidx &&
         same_bits(full.intvio, res.intvio) && same_bits(full.intviosum, res.intviosum) &&
         full.intvioidx == res.intvioidx);
  }
  return true;
}

void memo_gradient(CheckMemo &m, const Store &s, const std::vector<double> &cost, const std::vector<double> &pi,
                   std::vector<double> &resid, std::vector<double> &scale, double &gmax) {
  if (memo_gradient_at(m, s, cost, pi)) {
    resid = m.grad, scale = m.gscale, gmax = m.gmax;
    return;
  }
  // No quadratic terms: x is not read.
  dual_gradient(s, cost, nullptr, pi, {}, nullptr, resid, scale, gmax);
}

namespace {

// The columns whose cost in the run's copy may differ from the memo's: those
// the store's value journal lists between the memo's cost mark and the
// run's mark, ascending and once (into m.cost_cols); false where the journal
// cannot tell (either mark unknown, the journal started again since) or
// lists more than a share of the columns (the whole compare is then as
// cheap).
bool costs_listed(CheckMemo &m, const Store &s) {
  const ValueJournal &vj = s.value_journal();
  const ValueMark &from = m.cost_mark, &to = m.run_mark;
  if (from.epoch == 0 || from.epoch != to.epoch || to.epoch != vj.epoch.get() || from.cols > to.cols ||
      to.cols > vj.cols.size())
    return false;
  if (to.cols - from.cols > static_cast<size_t>(m.nv) / kMovedShare) return false;
  std::vector<int> &out = m.cost_cols;
  out.assign(vj.cols.begin() + static_cast<std::ptrdiff_t>(from.cols),
             vj.cols.begin() + static_cast<std::ptrdiff_t>(to.cols));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out.empty() || (out.front() >= 0 && out.back() < m.nv);
}

}  // namespace

bool memo_gradient_at(CheckMemo &m, const Store &s, const std::vector<double> &cost, const std::vector<double> &pi) {
  fit(m, s);
  const int nv = m.nv, nc = m.nc;
  // The rows whose multiplier moved; past a share of them (a run that
  // iterated moves most) A'Pi is summed again whole.
  bool moved = false;
  if (m.grad_at && pi.size() == static_cast<size_t>(nc)) {
    moved = !same_all(pi.data(), m.pi.data(), nc);
    if (moved && moved_past(pi.data(), m.pi.data(), nc, static_cast<size_t>(nc) / kMovedShare)) m.grad_at = false;
  }
  if (cost.size() != static_cast<size_t>(nv) || pi.size() != static_cast<size_t>(nc)) return false;
  if (!m.grad_at) {
    // Down the columns where the memo holds them already (a pass without
    // scattered stores), else over the rows: the column-wise copy costs
    // more than either pass. (Made for every full pass after the first, the
    // pass down the columns took as many instructions as the one over the
    // rows, and touched the copy besides.)
    if (!m.cbeg.empty()) gradient_by_columns(m, cost.data(), pi.data());
    else dual_gradient(s, cost, nullptr, pi, {}, nullptr, m.grad, m.gscale, m.gmax);
    // (The costs seldom move: compared before they are copied.)
    if (!same_values(m.cost, cost)) m.cost = cost, ++m.cost_ver;
    m.cost_mark = m.run_mark;
    m.pi = pi;
    m.grad_at = true;
    m.grad_ver = ++m.versions;
    return true;
  }
  // The costs set since the memo's are the only ones that can differ from
  // it: where the journal lists them, they alone are compared.
  const bool listed = costs_listed(m, s);
  auto same_costs = [&] {
    if (!listed) return same_all(cost.data(), m.cost.data(), nv);
    for (int j : m.cost_cols)
      if (!same_bits(cost[j], m.cost[j])) return false;
    return true;
  };
  if (!moved && same_costs()) {
    m.cost_mark = m.run_mark;
    return true;
  }
  m.grad_ver = ++m.versions;
  columns(m, s);
  m.list.clear();
  auto mark = [&](int j) {
    if (!m.col_mark[j]) m.col_mark[j] = 1, m.list.push_back(j);
  };
  bool cost_moved = false;
  auto cost_differs = [&](int j) { m.cost[j] = cost[j], cost_moved = true, mark(j); };
  if (listed) {
    for (int j : m.cost_cols)
      if (!same_bits(cost[j], m.cost[j])) cost_differs(j);
  } else {
    each_difference(cost.data(), m.cost.data(), nullptr, nullptr, nv, cost_differs);
  }
  m.cost_mark = m.run_mark;
  if (moved)
    each_difference(pi.data(), m.pi.data(), nullptr, nullptr, nc, [&](int i) {
      m.pi[i] = pi[i];
      RowView row = s.row(i);
      for (int k = 0; k < row.len; ++k) mark(row.ind[k]);
    });
  if (!m.list.empty()) g_partial.fetch_add(1, std::memory_order_relaxed);
  // Each column marked, as dual_gradient sums it (column_gradient).
  for (int j : m.list) {
    m.col_mark[j] = 0;
    column_gradient(m, j, cost.data(), pi.data());
  }
  if (cost_moved) {
    ++m.cost_ver;
    m.gmax = 0.0;
    for (int j = 0; j < nv; ++j) m.gmax = std::max(m.gmax, std::fabs(cost[j]));
  }
  return true;
}

double memo_objective_terms(CheckMemo &m, const std::vector<double> &cost, const double *x) {
  if (m.terms_at && m.terms_x_ver == m.x_ver && m.terms_cost_ver == m.cost_ver) return m.obj_terms;
  double terms = 0.0;
  for (int j = 0; j < m.nv; ++j) terms += std::fabs(cost[j] * x[j]);
  m.obj_terms = terms;
  m.terms_x_ver = m.x_ver, m.terms_cost_ver = m.cost_ver;
  m.terms_at = true;
  return terms;
}

namespace {

bool same_residual(const Residual &a, const Residual &b) {
  return same_bits(a.max, b.max) && same_bits(a.sum, b.sum) && a.index == b.index;
}

bool same_check(const AnswerCheck &a, const AnswerCheck &b) {
  return a.done == b.done && a.passed == b.passed && a.primal_passed == b.primal_passed &&
         same_residual(a.primal_bound, b.primal_bound) && same_residual(a.primal_row, b.primal_row) &&
         same_residual(a.primal_qrow, b.primal_qrow) && same_residual(a.dual_stationarity, b.dual_stationarity) &&
         same_residual(a.dual_sign, b.dual_sign) && same_residual(a.complementarity, b.complementarity) &&
         same_bits(a.gap, b.gap) && same_bits(a.scale, b.scale) && a.claim == b.claim && a.ray == b.ray &&
         same_bits(a.user_breach, b.user_breach) && a.user_element == b.user_element;
}

void note(bool agreed) {
  g_reads.fetch_add(1, std::memory_order_relaxed);
  if (!agreed) g_differed.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void set_check_memo_verify(bool on) {
  g_verify.store(on, std::memory_order_relaxed);
  g_reads.store(0, std::memory_order_relaxed);
  g_differed.store(0, std::memory_order_relaxed);
  g_partial.store(0, std::memory_order_relaxed);
  g_judged.store(0, std::memory_order_relaxed);
}

void check_memo_counts(long long *read, long long *differed, long long *partial, long long *judged) {
  *read = g_reads.load(std::memory_order_relaxed);
  *differed = g_differed.load(std::memory_order_relaxed);
  *partial = g_partial.load(std::memory_order_relaxed);
  *judged = g_judged.load(std::memory_order_relaxed);
}

bool verifying_check_memo(const Run &r) { return g_verify.load(std::memory_order_relaxed) && check_memo_of(r); }

void verify_memo_check(const Run &r, Results &res, int status, const Results &before,
                       void (*check)(const Run &, Results &, int)) {
  Results full = before;
  t_bypass = true;
  check(r, full, status);
  t_bypass = false;
  const CheckMemo *m = r.check_memo;
  const bool size_right = !m->size_known || same_bits(m->point_size, model_point_size(r.sm));
  note(size_right && same_check(res.check, full.check) && same_values(res.rc, full.rc));
}

void verify_memo_activity(const Run &r, const double *x, const std::vector<double> &act) {
  if (!g_verify.load(std::memory_order_relaxed)) return;
  std::vector<double> full;
  row_activity(r.store(), x, full);
  note(same_values(full, act));
}

}  // namespace qlx
