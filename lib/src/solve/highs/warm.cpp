// An LP's next run on the instance its last run kept (run.h,
// HighsWarm): rather than the whole model and a basis, HiGHS is given what
// changed, and goes on from the basis and factorisation it holds, as a
// caller who keeps one instance and changes its model would have it.
//
// What changed is found without reading the matrix: the store's matrix
// journal lists the coefficients set and the deletions since the kept run
// (appended rows and columns are the positions past the kept counts), and
// the costs, bounds and sides of the run's copy are compared with the kept
// ones, block by block with memcmp (each_difference), so that a few
// changes cost little more than a compare of the vectors' bytes. The order of the changes
// follows the store's: deletions first (the store keeps its survivors in
// order, ahead of every element added since), then coefficients, costs,
// bounds and sides of the survivors, then the added columns with their
// entries in the surviving rows, then the added rows.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/numbers.h"
#include "store/validate.h"
#include "solve/highs/run.h"

namespace qlx {
namespace {

// Where the kept instance's columns (or rows) are now: origin[p] is the kept
// position of the model's element p, -1 for one added since. Replays the
// journal's deletions; false where the journal does not follow from the
// kept counts.
struct Origins {
  std::vector<int> col, row;
  std::vector<std::pair<int, int>> coefs;  // (kept row, kept column) set since
};

bool replay(const MatrixJournal &j, int nv, int nc, Origins &o) {
  o.col.resize(nv);
  o.row.resize(nc);
  std::iota(o.col.begin(), o.col.end(), 0);
  std::iota(o.row.begin(), o.row.end(), 0);
  for (const MatrixJournal::Edit &e : j.edits) {
    if (e.kind < 0) {
      if (e.row < 0 || e.col < 0) return false;
      if (static_cast<size_t>(e.row) < o.row.size() && static_cast<size_t>(e.col) < o.col.size() &&
          o.row[e.row] >= 0 && o.col[e.col] >= 0)
        o.coefs.emplace_back(o.row[e.row], o.col[e.col]);
      continue;
    }
    std::vector<int> &org = e.kind == KV ? o.col : o.row;
    if (e.map.size() < org.size()) return false;
    org.resize(e.map.size(), -1);
    size_t n = 0;
    for (int p : e.map) n += p >= 0;
    std::vector<int> next(n, -1);
    for (size_t p = 0; p < e.map.size(); ++p)
      if (e.map[p] >= 0) {
        if (static_cast<size_t>(e.map[p]) >= n) return false;
        next[e.map[p]] = org[p];
      }
    org.swap(next);
  }
  return true;
}

// The kept elements that survive, as the first `*kept` of the model's, in
// their kept order (what the store's compaction gives); false otherwise.
// `gone`: the kept positions deleted, ascending.
bool survivors(const std::vector<int> &origin, int n_kept, int n_now, int *kept, std::vector<HighsInt> &gone) {
  if (origin.size() > static_cast<size_t>(n_now)) return false;
  int k = 0, last = -1;
  while (static_cast<size_t>(k) < origin.size() && origin[k] >= 0) {
    if (origin[k] <= last || origin[k] >= n_kept) return false;
    last = origin[k++];
  }
  for (size_t p = k; p < origin.size(); ++p)
    if (origin[p] >= 0) return false;
  *kept = k;
  std::vector<char> alive(n_kept, 0);
  for (int p = 0; p < k; ++p) alive[origin[p]] = 1;
  gone.clear();
  for (int q = 0; q < n_kept; ++q)
    if (!alive[q]) gone.push_back(q);
  return true;
}

// Drops the deleted positions from a kept vector.
void drop(std::vector<double> &v, const std::vector<HighsInt> &gone) {
  if (gone.empty()) return;
  size_t out = 0, g = 0;
  for (size_t q = 0; q < v.size(); ++q) {
    if (g < gone.size() && static_cast<size_t>(gone[g]) == q) {
      ++g;
      continue;
    }
    v[out++] = v[q];
  }
  v.resize(out);
}

// The same value (both NaN-free): bitwise, so that -0.0 and 0.0 count as
// different, as HiGHS may see them.

std::string var_label(const Store &s, int j) { return element_label("variable", j, s.var_name(j)); }
std::string row_label(const Store &s, int i) { return element_label("constraint", i, s.constr_name(i)); }

// Whether the model's basis columns are those the kept run left (mapped
// through the deletions unless `same_places`; elements added since have
// none).
bool basis_as_left(const std::vector<int> *now, bool had, const std::vector<int> &left,
                   const std::vector<int> &origin, bool same_places, size_t n) {
  if (!now) return !had;
  if (!had) return false;
  if (same_places) {
    size_t k = std::min(left.size(), n);
    if (now->size() < k || !std::equal(left.begin(), left.begin() + k, now->begin())) return false;
    for (size_t p = k; p < n; ++p)
      if ((p < now->size() ? (*now)[p] : kUnsetBasis) != kUnsetBasis) return false;
    return true;
  }
  for (size_t p = 0; p < n; ++p) {
    int v = p < now->size() ? (*now)[p] : kUnsetBasis;
    int o = p < origin.size() ? origin[p] : -1;
    int want = o >= 0 && static_cast<size_t>(o) < left.size() ? left[o] : kUnsetBasis;
    if (v != want) return false;
  }
  return true;
}

// What warm_load passes HiGHS, found before any call changes the kept
// instance: where its elements are now, the coefficients set since at the
// survivors' positions, and the entries of the columns and rows added since.
struct WarmChanges {
  Origins o;
  int kc = 0, kr = 0;  // the kept columns and rows that survive
  std::vector<HighsInt> gone_cols, gone_rows;
  std::vector<std::pair<int, int>> coefs;
  std::vector<HighsInt> cstart, cindex, rstart, rindex;
  std::vector<double> cvalue, rvalue;
};

// A value HiGHS is given that it has not checked before (a changed or
// added coefficient) refused as the model's own would be: *rc is set.
bool refused(Model *m, const Store &s, double v, int i, int j, int *rc) {
  *rc = check_matrix_coef(m, v, "constraint coefficient", [&] { return var_label(s, j) + " in " + row_label(s, i); });
  return *rc != 0;
}

// Where the kept instance's columns and rows are now (the journal's
// deletions replayed); false where the kept counts do not lead to the
// model's.
bool find_survivors(const HighsRun &hr, WarmChanges &c) {
  const Store &s = hr.r.store();
  const SolverModel &sm = hr.r.sm;
  const HighsWarm &w = *hr.warm;
  c.kc = w.nv, c.kr = w.nc;
  if (!s.matrix_journal().edits.empty())
    return replay(s.matrix_journal(), w.nv, w.nc, c.o) && survivors(c.o.col, w.nv, sm.nv, &c.kc, c.gone_cols) &&
           survivors(c.o.row, w.nc, sm.nc, &c.kr, c.gone_rows);
  return sm.nv >= w.nv && sm.nc >= w.nc;
}

// Changed coefficients, at the survivors' positions now; false where one
// is refused.
bool changed_coefs(const HighsRun &hr, WarmChanges &c, int *rc) {
  const Store &s = hr.r.store();
  const HighsWarm &w = *hr.warm;
  if (c.o.coefs.empty()) return true;
  std::vector<int> col_now(w.nv, -1), row_now(w.nc, -1);
  for (int p = 0; p < c.kc; ++p) col_now[c.o.col[p]] = p;
  for (int p = 0; p < c.kr; ++p) row_now[c.o.row[p]] = p;
  for (auto [i, j] : c.o.coefs)
    if (row_now[i] >= 0 && col_now[j] >= 0) c.coefs.emplace_back(row_now[i], col_now[j]);
  std::sort(c.coefs.begin(), c.coefs.end());
  c.coefs.erase(std::unique(c.coefs.begin(), c.coefs.end()), c.coefs.end());
  for (auto [i, j] : c.coefs)
    if (refused(hr.r.m, s, s.coeff(i, j), i, j, rc)) return false;
  return true;
}

// The added columns' entries in the surviving rows, column-wise, and the
// added rows' entries: read from the rows (a row's entries are sorted, so
// its entries in added columns are its last ones). False where one is
// refused.
bool added_entries(const HighsRun &hr, WarmChanges &c, int *rc) {
  const Store &s = hr.r.store();
  const SolverModel &sm = hr.r.sm;
  Model *m = hr.r.m;
  const int kc = c.kc, kr = c.kr;
  if (kc < sm.nv) {
    std::vector<HighsInt> count(sm.nv - kc + 1, 0);
    for (int i = 0; i < kr; ++i) {
      RowView rv = s.row(i);
      for (const int *p = std::lower_bound(rv.ind, rv.ind + rv.len, kc); p != rv.ind + rv.len; ++p) ++count[*p - kc + 1];
    }
    for (size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
    c.cstart.assign(count.begin(), count.end() - 1);
    c.cindex.resize(count.back());
    c.cvalue.resize(count.back());
    for (int i = 0; i < kr; ++i) {
      RowView rv = s.row(i);
      const int *p = std::lower_bound(rv.ind, rv.ind + rv.len, kc);
      for (; p != rv.ind + rv.len; ++p) {
        double v = rv.val[p - rv.ind];
        if (refused(m, s, v, i, *p, rc)) return false;
        HighsInt at = count[*p - kc]++;
        c.cindex[at] = i;
        c.cvalue[at] = v;
      }
    }
  }
  for (int i = kr; i < sm.nc; ++i) {
    RowView rv = s.row(i);
    c.rstart.push_back(static_cast<HighsInt>(c.rindex.size()));
    for (int k = 0; k < rv.len; ++k) {
      if (refused(m, s, rv.val[k], i, rv.ind[k], rc)) return false;
      c.rindex.push_back(rv.ind[k]);
      c.rvalue.push_back(rv.val[k]);
    }
  }
  return true;
}

bool ok(HighsInt status) { return status != kHighsStatusError; }

// The deletions and the changed coefficients passed to the instance (the
// kept record follows the deletions); false where a call failed.
bool pass_deletions(HighsRun &hr, const WarmChanges &c) {
  void *h = hr.h;
  HighsWarm &w = *hr.warm;
  const Store &s = hr.r.store();
  if (!c.gone_cols.empty() &&
      !ok(Highs_deleteColsBySet(h, static_cast<HighsInt>(c.gone_cols.size()), c.gone_cols.data())))
    return false;
  if (!c.gone_rows.empty() &&
      !ok(Highs_deleteRowsBySet(h, static_cast<HighsInt>(c.gone_rows.size()), c.gone_rows.data())))
    return false;
  for (auto *v : {&w.cost, &w.clo, &w.cup}) drop(*v, c.gone_cols);
  for (auto *v : {&w.rlo, &w.rup}) drop(*v, c.gone_rows);
  for (auto [i, j] : c.coefs)
    if (!ok(Highs_changeCoeff(h, i, j, s.coeff(i, j)))) return false;
  return true;
}

// The survivors' costs, bounds and sides that differ from the kept ones,
// and the objective's sense and constant; false where a call failed. The
// kept record's values follow (then the additions'), so that the record
// holds the run's model after them and the run may keep it (HighsRun::spent).
std::atomic<int> g_journal_mode{0};
std::atomic<long long> g_journal_read{0}, g_journal_missed{0};

// In the test suite's verify mode: the differences of the values that the
// journal's lists leave out, counted.
void verify_listed(const HighsRun &hr, const WarmChanges &c, const std::vector<int> &cols,
                   const std::vector<int> &rows) {
  const HighsWarm &w = *hr.warm;
  const SolverModel &sm = hr.r.sm;
  long long missed = 0;
  auto count = [&missed](const std::vector<int> &at) {
    return [&missed, &at](int k) { missed += !std::binary_search(at.begin(), at.end(), k); };
  };
  each_difference(sm.cost.data(), w.cost.data(), nullptr, nullptr, c.kc, count(cols));
  each_difference(sm.clo.data(), w.clo.data(), sm.cup.data(), w.cup.data(), c.kc, count(cols));
  each_difference(sm.rlo.data(), w.rlo.data(), sm.rup.data(), w.rup.data(), c.kr, count(rows));
  g_journal_missed.fetch_add(missed, std::memory_order_relaxed);
}

bool pass_objective(HighsRun &hr) {
  const SolverModel &sm = hr.r.sm;
  const HighsWarm &w = *hr.warm;
  if (sm.sense != w.sense && !ok(Highs_changeObjectiveSense(hr.h, sm.sense))) return false;
  return same_bits(sm.offset, w.offset) || ok(Highs_changeObjectiveOffset(hr.h, sm.offset));
}

// pass_values where the run's copy took the record's vectors: the values
// they held at the positions the journal listed are in the record's
// `lent` (a position's first entry), the rest are the copy's. The same
// changes, in the same order, as pass_values makes.
bool pass_lent_values(HighsRun &hr, const WarmChanges &c) {
  void *h = hr.h;
  HighsWarm &w = *hr.warm;
  const SolverModel &sm = hr.r.sm;
  std::vector<LentValues::Col> cols = w.lent.cols;
  std::vector<LentValues::Row> rows = w.lent.rows;
  auto first_of_each = [](auto &v, auto at) {
    std::stable_sort(v.begin(), v.end(), [at](const auto &a, const auto &b) { return at(a) < at(b); });
    v.erase(std::unique(v.begin(), v.end(), [at](const auto &a, const auto &b) { return at(a) == at(b); }), v.end());
  };
  first_of_each(cols, [](const LentValues::Col &e) { return e.j; });
  first_of_each(rows, [](const LentValues::Row &e) { return e.i; });
  std::vector<HighsInt> set;
  std::vector<double> lo, up;
  for (const auto &e : cols)
    if (e.j < c.kc && !same_bits(e.cost, sm.cost[e.j])) set.push_back(e.j), lo.push_back(sm.cost[e.j]);
  if (!set.empty() && !ok(Highs_changeColsCostBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data())))
    return false;
  set.clear(), lo.clear();
  CheckMemo *memo = w.memo.get();
  auto moved = [memo](double kept, double now) {
    if (memo) note_moved_value(*memo, kept, now);
  };
  for (const auto &e : cols)
    if (e.j < c.kc && (!same_bits(e.lo, sm.clo[e.j]) || !same_bits(e.up, sm.cup[e.j]))) {
      set.push_back(e.j), lo.push_back(sm.clo[e.j]), up.push_back(sm.cup[e.j]);
      moved(e.lo, sm.clo[e.j]), moved(e.up, sm.cup[e.j]);
    }
  if (!set.empty() &&
      !ok(Highs_changeColsBoundsBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data())))
    return false;
  set.clear(), lo.clear(), up.clear();
  for (const auto &e : rows)
    if (e.i < c.kr && (!same_bits(e.lo, sm.rlo[e.i]) || !same_bits(e.up, sm.rup[e.i]))) {
      set.push_back(e.i), lo.push_back(sm.rlo[e.i]), up.push_back(sm.rup[e.i]);
      moved(e.lo, sm.rlo[e.i]), moved(e.up, sm.rup[e.i]);
    }
  if (!set.empty() &&
      !ok(Highs_changeRowsBoundsBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data())))
    return false;
  return pass_objective(hr);
}

bool pass_values(HighsRun &hr, const WarmChanges &c) {
  if (hr.warm->lent.taken) return pass_lent_values(hr, c);
  void *h = hr.h;
  HighsWarm &w = *hr.warm;
  const SolverModel &sm = hr.r.sm;
  std::vector<HighsInt> set;
  std::vector<double> lo, up;
  // Where the store's value journal lists what was set since the kept
  // run, only those positions are compared; otherwise every one.
  std::vector<int> cols, rows;
  const int mode = g_journal_mode.load(std::memory_order_relaxed);
  const bool listed = mode != 2 && values_listed(hr.r.store(), w, cols, rows);
  if (listed && mode != 0) {
    g_journal_read.fetch_add(1, std::memory_order_relaxed);
    verify_listed(hr, c, cols, rows);
  }
  auto each = [listed](const std::vector<int> &at, const double *a, const double *a2, const double *b,
                       const double *b2, int n, auto f) {
    if (!listed) return each_difference(a, a2, b, b2, n, f);
    for (int k : at) {
      if (k >= n) break;
      if (!same_bits(a[k], a2[k]) || (b && !same_bits(b[k], b2[k]))) f(k);
    }
  };
  // The check's memo follows the bounds and sides that moved (its point
  // size is made of them).
  CheckMemo *memo = w.memo.get();
  auto moved = [memo](double &kept, double now) {
    if (memo) note_moved_value(*memo, kept, now);
    kept = now;
  };
  each(cols, sm.cost.data(), w.cost.data(), nullptr, nullptr, c.kc,
       [&](int j) { set.push_back(j), lo.push_back(sm.cost[j]), w.cost[j] = sm.cost[j]; });
  if (!set.empty() && !ok(Highs_changeColsCostBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data())))
    return false;
  set.clear(), lo.clear();
  each(cols, sm.clo.data(), w.clo.data(), sm.cup.data(), w.cup.data(), c.kc, [&](int j) {
    set.push_back(j), lo.push_back(sm.clo[j]), up.push_back(sm.cup[j]);
    moved(w.clo[j], sm.clo[j]), moved(w.cup[j], sm.cup[j]);
  });
  if (!set.empty() &&
      !ok(Highs_changeColsBoundsBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data())))
    return false;
  set.clear(), lo.clear(), up.clear();
  each(rows, sm.rlo.data(), w.rlo.data(), sm.rup.data(), w.rup.data(), c.kr, [&](int i) {
    set.push_back(i), lo.push_back(sm.rlo[i]), up.push_back(sm.rup[i]);
    moved(w.rlo[i], sm.rlo[i]), moved(w.rup[i], sm.rup[i]);
  });
  if (!set.empty() &&
      !ok(Highs_changeRowsBoundsBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data())))
    return false;
  return pass_objective(hr);
}

// The added columns and rows; false where a call failed or the instance's
// counts are not the model's after them.
bool pass_additions(HighsRun &hr, const WarmChanges &c) {
  void *h = hr.h;
  const SolverModel &sm = hr.r.sm;
  const int kc = c.kc, kr = c.kr;
  if (kc < sm.nv &&
      !ok(Highs_addCols(h, sm.nv - kc, sm.cost.data() + kc, sm.clo.data() + kc, sm.cup.data() + kc,
                        static_cast<HighsInt>(c.cindex.size()), c.cstart.data(),
                        c.cindex.empty() ? nullptr : c.cindex.data(), c.cvalue.empty() ? nullptr : c.cvalue.data())))
    return false;
  if (kr < sm.nc &&
      !ok(Highs_addRows(h, sm.nc - kr, sm.rlo.data() + kr, sm.rup.data() + kr, static_cast<HighsInt>(c.rindex.size()),
                        c.rstart.data(), c.rindex.empty() ? nullptr : c.rindex.data(),
                        c.rvalue.empty() ? nullptr : c.rvalue.data())))
    return false;
  HighsWarm &w = *hr.warm;
  auto tail = [](std::vector<double> &v, const std::vector<double> &from, int k) {
    v.insert(v.end(), from.begin() + k, from.end());
  };
  if (kc < sm.nv) tail(w.cost, sm.cost, kc), tail(w.clo, sm.clo, kc), tail(w.cup, sm.cup, kc);
  if (kr < sm.nc) tail(w.rlo, sm.rlo, kr), tail(w.rup, sm.rup, kr);
  return Highs_getNumCol(h) == sm.nv && Highs_getNumRow(h) == sm.nc;
}

// The basis: HiGHS keeps its own where the model's is the one the kept
// run left; one written since (or a start to derive one from) is passed
// as a new solve's would be; none at all, where the kept run left one,
// asks for a start from nothing, as a new solve makes. False where a call
// failed.
bool pass_basis(HighsRun &hr, const WarmChanges &c) {
  const Store &s = hr.r.store();
  const SolverModel &sm = hr.r.sm;
  const HighsWarm &w = *hr.warm;
  const std::vector<int> *vb = store_int_column(s.vextra(), A_VBasis);
  const std::vector<int> *cb = store_int_column(s.cextra(), A_CBasis);
  const bool same_places = s.matrix_journal().edits.empty();
  // Where no int column of the store changed since the kept run (its stamps
  // as the record took them: no basis written or dropped, nothing added or
  // deleted), the model's basis is the record's as it stands; otherwise the
  // two are compared.
  auto compared = [&] {
    return basis_as_left(vb, w.has_vbasis, w.vbasis, c.o.col, same_places, sm.nv) &&
           basis_as_left(cb, w.has_cbasis, w.cbasis, c.o.row, same_places, sm.nc);
  };
  const bool unchanged = w.basis_stamp[0] != 0 && w.basis_stamp[0] == s.vextra().int_stamp &&
                         w.basis_stamp[1] != 0 && w.basis_stamp[1] == s.cextra().int_stamp;
  // (The test suite's verify mode compares them anyway.)
  if (unchanged && g_journal_mode.load(std::memory_order_relaxed) == 1 && !compared())
    g_journal_missed.fetch_add(1, std::memory_order_relaxed);
  bool as_left = unchanged || compared();
  // (Equal element for element: the same places and sizes.)
  hr.basis_as_kept[0] = as_left && same_places && vb && w.has_vbasis && vb->size() == w.vbasis.size();
  hr.basis_as_kept[1] = as_left && same_places && cb && w.has_cbasis && cb->size() == w.cbasis.size();
  bool starts = s.vextra().has_d(A_PStart) || s.cextra().has_d(A_DStart);
  if (!as_left) {
    if (vb || starts) set_highs_basis(hr);
    else if (!ok(Highs_clearSolver(hr.h))) return false;
  } else if (!vb && starts) {
    set_highs_basis(hr);
  }
  return true;
}

std::atomic<long long> g_warm_loads{0};

}  // namespace

void verify_refill(const Run &r) {
  if (g_journal_mode.load(std::memory_order_relaxed) != 1) return;
  SolverLp full;
  fill_solver_lp(r.store(), full);
  auto differ = [](const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() != b.size() || (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) != 0);
  };
  const SolverModel &sm = r.sm;
  const bool missed = full.nv != sm.nv || full.nc != sm.nc || full.sense != sm.sense ||
                      !same_bits(full.offset, sm.offset) || full.kind.size() != sm.kind.size() ||
                      differ(full.cost, sm.cost) || differ(full.clo, sm.clo) || differ(full.cup, sm.cup) ||
                      differ(full.rlo, sm.rlo) || differ(full.rup, sm.rup);
  g_journal_missed.fetch_add(missed, std::memory_order_relaxed);
}

void verify_spent(const HighsWarm &spent, const SolverModel &sm) {
  if (g_journal_mode.load(std::memory_order_relaxed) != 1) return;
  auto differ = [](const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() != b.size() || (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) != 0);
  };
  const bool missed = differ(spent.cost, sm.cost) || differ(spent.clo, sm.clo) || differ(spent.cup, sm.cup) ||
                      differ(spent.rlo, sm.rlo) || differ(spent.rup, sm.rup);
  g_journal_missed.fetch_add(missed, std::memory_order_relaxed);
}

void set_value_journal_mode(int mode) {
  g_journal_mode.store(mode, std::memory_order_relaxed);
  g_journal_read.store(0, std::memory_order_relaxed);
  g_journal_missed.store(0, std::memory_order_relaxed);
}

void value_journal_counts(long long *read, long long *missed) {
  *read = g_journal_read.load(std::memory_order_relaxed);
  *missed = g_journal_missed.load(std::memory_order_relaxed);
}

bool lend_kept_values() { return g_journal_mode.load(std::memory_order_relaxed) == 0; }

long long highs_warm_loads() { return g_warm_loads.load(std::memory_order_relaxed); }

const std::vector<int> *store_int_column(const ExtraCols &x, int attr) {
  for (const auto &c : x.i)
    if (c.attr == attr) return &c.v;
  return nullptr;
}

bool values_listed(const Store &s, const HighsWarm &w, std::vector<int> &cols, std::vector<int> &rows) {
  const ValueJournal &j = s.value_journal();
  const ValueMark &m = w.values;
  if (m.epoch == 0 || m.epoch != j.epoch.get() || m.cols > j.cols.size() || m.rows > j.rows.size()) return false;
  auto since = [](const std::vector<int> &all, size_t from, int kept, int now, std::vector<int> &out) {
    out.clear();
    for (size_t k = from; k < all.size(); ++k)
      if (all[k] >= 0 && all[k] < kept) out.push_back(all[k]);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    for (int p = kept; p < now; ++p) out.push_back(p);
  };
  since(j.cols, m.cols, w.nv, static_cast<int>(s.nv()), cols);
  since(j.rows, m.rows, w.nc, static_cast<int>(s.nc()), rows);
  return true;
}

// The values the instance is given are checked before it is changed; from
// the first call that changes it on, a failed call leaves the instance's
// model unknown: it is passed whole.
WarmLoad warm_load(HighsRun &hr, int *rc) {
  const HighsWarm &w = *hr.warm;
  if (Highs_getNumCol(hr.h) != w.nv || Highs_getNumRow(hr.h) != w.nc) return WarmLoad::Whole;
  WarmChanges c;
  if (!find_survivors(hr, c)) return WarmLoad::Whole;
  // A record whose values the run's copy took follows only the values: the
  // copy took them where the columns and rows are where they were.
  if (w.lent.taken && (c.kc != w.nv || c.kr != w.nc || c.kc != hr.r.sm.nv || c.kr != hr.r.sm.nc))
    return WarmLoad::Whole;
  if (!changed_coefs(hr, c, rc) || !added_entries(hr, c, rc)) return WarmLoad::Refused;
  if (!pass_deletions(hr, c) || !pass_values(hr, c) || !pass_additions(hr, c) || !pass_basis(hr, c))
    return WarmLoad::Whole;
  g_warm_loads.fetch_add(1, std::memory_order_relaxed);
  return WarmLoad::Done;
}

}  // namespace qlx
