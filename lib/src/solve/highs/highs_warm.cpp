// An LP's next run on the instance its last run kept (highs_run.h,
// HighsWarm): rather than the whole model and a basis, HiGHS is given what
// changed, and goes on from the basis and factorisation it holds, as a
// caller who keeps one instance and changes its model would have it.
//
// What changed is found without reading the matrix: the store's matrix
// journal lists the coefficients set and the deletions since the kept run
// (appended rows and columns are the positions past the kept counts), and
// the costs, bounds and sides of the run's copy are compared with the kept
// ones, which takes one pass over each vector. The order of the changes
// follows the store's: deletions first (the store keeps its survivors in
// order, ahead of every element added since), then coefficients, costs,
// bounds and sides of the survivors, then the added columns with their
// entries in the surviving rows, then the added rows.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>

#include "store/validate.h"
#include "solve/highs/highs_run.h"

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
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

std::atomic<long long> g_warm_loads{0};

}  // namespace

long long highs_warm_loads() { return g_warm_loads.load(std::memory_order_relaxed); }

const std::vector<int> *store_int_column(const ExtraCols &x, int attr) {
  for (const auto &c : x.i)
    if (c.attr == attr) return &c.v;
  return nullptr;
}

WarmLoad warm_load(HighsRun &hr, int *rc) {
  Run &r = hr.r;
  Model *m = r.m;
  const Store &s = r.store();
  const SolverModel &sm = r.sm;
  HighsWarm &w = *hr.warm;
  void *h = hr.h;
  if (Highs_getNumCol(h) != w.nv || Highs_getNumRow(h) != w.nc) return WarmLoad::Whole;
  Origins o;
  int kc = w.nv, kr = w.nc;
  std::vector<HighsInt> gone_cols, gone_rows;
  if (!s.matrix_journal().edits.empty()) {
    if (!replay(s.matrix_journal(), w.nv, w.nc, o) || !survivors(o.col, w.nv, sm.nv, &kc, gone_cols) ||
        !survivors(o.row, w.nc, sm.nc, &kr, gone_rows))
      return WarmLoad::Whole;
  } else if (sm.nv < w.nv || sm.nc < w.nc) {
    return WarmLoad::Whole;
  }

  // The values HiGHS is given that it has not checked before: changed and
  // added coefficients.
  auto refused = [&](double v, int i, int j) {
    *rc = check_matrix_coef(m, v, "constraint coefficient", [&] { return var_label(s, j) + " in " + row_label(s, i); });
    return *rc != 0;
  };
  // Changed coefficients, at the survivors' positions now.
  std::vector<std::pair<int, int>> coefs;
  if (!o.coefs.empty()) {
    std::vector<int> col_now(w.nv, -1), row_now(w.nc, -1);
    for (int p = 0; p < kc; ++p) col_now[o.col[p]] = p;
    for (int p = 0; p < kr; ++p) row_now[o.row[p]] = p;
    for (auto [i, j] : o.coefs)
      if (row_now[i] >= 0 && col_now[j] >= 0) coefs.emplace_back(row_now[i], col_now[j]);
    std::sort(coefs.begin(), coefs.end());
    coefs.erase(std::unique(coefs.begin(), coefs.end()), coefs.end());
    for (auto [i, j] : coefs)
      if (refused(s.coeff(i, j), i, j)) return WarmLoad::Refused;
  }
  // The added columns' entries in the surviving rows, column-wise, and the
  // added rows' entries: read from the rows (a row's entries are sorted, so
  // its entries in added columns are its last ones).
  std::vector<HighsInt> cstart, cindex, rstart, rindex;
  std::vector<double> cvalue, rvalue;
  if (kc < sm.nv) {
    std::vector<HighsInt> count(sm.nv - kc + 1, 0);
    for (int i = 0; i < kr; ++i) {
      RowView rv = s.row(i);
      for (const int *p = std::lower_bound(rv.ind, rv.ind + rv.len, kc); p != rv.ind + rv.len; ++p) ++count[*p - kc + 1];
    }
    for (size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
    cstart.assign(count.begin(), count.end() - 1);
    cindex.resize(count.back());
    cvalue.resize(count.back());
    for (int i = 0; i < kr; ++i) {
      RowView rv = s.row(i);
      const int *p = std::lower_bound(rv.ind, rv.ind + rv.len, kc);
      for (; p != rv.ind + rv.len; ++p) {
        double v = rv.val[p - rv.ind];
        if (refused(v, i, *p)) return WarmLoad::Refused;
        HighsInt at = count[*p - kc]++;
        cindex[at] = i;
        cvalue[at] = v;
      }
    }
  }
  for (int i = kr; i < sm.nc; ++i) {
    RowView rv = s.row(i);
    rstart.push_back(static_cast<HighsInt>(rindex.size()));
    for (int k = 0; k < rv.len; ++k) {
      if (refused(rv.val[k], i, rv.ind[k])) return WarmLoad::Refused;
      rindex.push_back(rv.ind[k]);
      rvalue.push_back(rv.val[k]);
    }
  }

  // From here on a failed call leaves the instance's model unknown: it is
  // passed whole.
  auto ok = [](HighsInt status) { return status != kHighsStatusError; };
  if (!gone_cols.empty() &&
      !ok(Highs_deleteColsBySet(h, static_cast<HighsInt>(gone_cols.size()), gone_cols.data())))
    return WarmLoad::Whole;
  if (!gone_rows.empty() &&
      !ok(Highs_deleteRowsBySet(h, static_cast<HighsInt>(gone_rows.size()), gone_rows.data())))
    return WarmLoad::Whole;
  for (auto *v : {&w.cost, &w.clo, &w.cup}) drop(*v, gone_cols);
  for (auto *v : {&w.rlo, &w.rup}) drop(*v, gone_rows);
  for (auto [i, j] : coefs)
    if (!ok(Highs_changeCoeff(h, i, j, s.coeff(i, j)))) return WarmLoad::Whole;

  std::vector<HighsInt> set;
  std::vector<double> lo, up;
  for (int j = 0; j < kc; ++j)
    if (!same(sm.cost[j], w.cost[j])) set.push_back(j), lo.push_back(sm.cost[j]);
  if (!set.empty() && !ok(Highs_changeColsCostBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data())))
    return WarmLoad::Whole;
  set.clear(), lo.clear();
  for (int j = 0; j < kc; ++j)
    if (!same(sm.clo[j], w.clo[j]) || !same(sm.cup[j], w.cup[j]))
      set.push_back(j), lo.push_back(sm.clo[j]), up.push_back(sm.cup[j]);
  if (!set.empty() &&
      !ok(Highs_changeColsBoundsBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data())))
    return WarmLoad::Whole;
  set.clear(), lo.clear(), up.clear();
  for (int i = 0; i < kr; ++i)
    if (!same(sm.rlo[i], w.rlo[i]) || !same(sm.rup[i], w.rup[i]))
      set.push_back(i), lo.push_back(sm.rlo[i]), up.push_back(sm.rup[i]);
  if (!set.empty() &&
      !ok(Highs_changeRowsBoundsBySet(h, static_cast<HighsInt>(set.size()), set.data(), lo.data(), up.data())))
    return WarmLoad::Whole;
  if (sm.sense != w.sense && !ok(Highs_changeObjectiveSense(h, sm.sense))) return WarmLoad::Whole;
  if (!same(sm.offset, w.offset) && !ok(Highs_changeObjectiveOffset(h, sm.offset))) return WarmLoad::Whole;

  if (kc < sm.nv &&
      !ok(Highs_addCols(h, sm.nv - kc, sm.cost.data() + kc, sm.clo.data() + kc, sm.cup.data() + kc,
                        static_cast<HighsInt>(cindex.size()), cstart.data(), cindex.empty() ? nullptr : cindex.data(),
                        cvalue.empty() ? nullptr : cvalue.data())))
    return WarmLoad::Whole;
  if (kr < sm.nc &&
      !ok(Highs_addRows(h, sm.nc - kr, sm.rlo.data() + kr, sm.rup.data() + kr, static_cast<HighsInt>(rindex.size()),
                        rstart.data(), rindex.empty() ? nullptr : rindex.data(),
                        rvalue.empty() ? nullptr : rvalue.data())))
    return WarmLoad::Whole;
  if (Highs_getNumCol(h) != sm.nv || Highs_getNumRow(h) != sm.nc) return WarmLoad::Whole;

  // The basis: HiGHS keeps its own where the model's is the one the kept
  // run left; one written since (or a start to derive one from) is passed
  // as a new solve's would be; none at all, where the kept run left one,
  // asks for a start from nothing, as a new solve makes.
  const std::vector<int> *vb = store_int_column(s.vextra(), A_VBasis);
  const std::vector<int> *cb = store_int_column(s.cextra(), A_CBasis);
  const bool same_places = s.matrix_journal().edits.empty();
  bool as_left = basis_as_left(vb, w.has_vbasis, w.vbasis, o.col, same_places, sm.nv) &&
                 basis_as_left(cb, w.has_cbasis, w.cbasis, o.row, same_places, sm.nc);
  bool starts = s.vextra().has_d(A_PStart) || s.cextra().has_d(A_DStart);
  if (!as_left) {
    if (vb || starts) set_highs_basis(hr);
    else if (!ok(Highs_clearSolver(h))) return WarmLoad::Whole;
  } else if (!vb && starts) {
    set_highs_basis(hr);
  }
  g_warm_loads.fetch_add(1, std::memory_order_relaxed);
  return WarmLoad::Done;
}

}  // namespace qlx
