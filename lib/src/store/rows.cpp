// Linear constraints: the row pool, the row appends (one merge of a row's
// terms at most) and the changes of rows in place.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/forced_unwind.h"
#include "store/store.h"

namespace qlx {
namespace {

// Range bounds at or beyond QLX_RANGE_INFINITY are infinite for the range
// rule. A NaN bound is not beyond: the pairing test uses the caller's own
// comparisons.
bool range_lo_inf(double lower) { return lower <= -QLX_RANGE_INFINITY; }
bool range_hi_inf(double upper) { return upper >= QLX_RANGE_INFINITY; }
bool range_paired(double lower, double upper) {
  return range_lo_inf(lower) == range_hi_inf(upper);
}

// Sorts n terms by index, stably (repeats keep their order); true when an
// index repeats.
bool sort_terms(int *ind, double *val, int n) {
  bool repeats = false;
  if (n <= 32) {
    // Short rows (most): an insertion sort in place, which needs no buffer.
    for (int k = 1; k < n; ++k) {
      int x = ind[k];
      double v = val[k];
      int j = k;
      for (; j > 0 && x < ind[j - 1]; --j) ind[j] = ind[j - 1], val[j] = val[j - 1];
      ind[j] = x, val[j] = v;
      if (j > 0 && ind[j - 1] == x) repeats = true;
    }
    return repeats;
  }
  // A buffer per thread, reused row after row; one grown by a very long row
  // is let go at the next long row.
  thread_local std::vector<std::pair<int, double>> buf;
  if (buf.capacity() > 4096 && static_cast<size_t>(n) <= 4096)
    std::vector<std::pair<int, double>>().swap(buf);
  buf.resize(n);
  for (int k = 0; k < n; ++k) buf[k] = {ind[k], val[k]};
  std::stable_sort(buf.begin(), buf.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (int k = 0; k < n; ++k) {
    ind[k] = buf[k].first, val[k] = buf[k].second;
    if (k > 0 && ind[k] == ind[k - 1]) repeats = true;
  }
  return repeats;
}

// Sums repeated indices of sorted terms (in their order, from 0.0) and
// drops zero sums, in place; returns the new length.
int merge_runs(int *ind, double *val, int n) {
  int out = 0;
  for (int k = 0; k < n;) {
    int idx = ind[k];
    double sum = 0.0;
    for (; k < n && ind[k] == idx; ++k) sum += val[k];
    if (sum != 0.0) ind[out] = idx, val[out] = sum, ++out;
  }
  return out;
}

}  // namespace

// ---- appends -------------------------------------------------------------------

// The terms were copied to the end of the pool at `b`: one pass tells
// whether they are sorted without repeats or zeros (then they stay as they
// are); otherwise they are sorted, and merged only when an index repeats or
// a value is zero. Input that QLXclean2 made duplicate-free is thus sorted
// at most, never merged again.
int Store::finish_segment(size_t b, int n) {
  int *ind = pind_.data() + b;
  double *val = pval_.data() + b;
  bool sorted = true, zeros = false;
  for (int k = 0; k < n; ++k) {
    zeros |= val[k] == 0.0;
    if (k > 0 && ind[k] <= ind[k - 1]) sorted = false;
  }
  int len = n;
  if (!sorted || zeros) {
    bool repeats = !sorted && sort_terms(ind, val, n);
    if (repeats || zeros) len = merge_runs(ind, val, n);
  }
  if (len < n) {
    pind_.resize(b + len);
    pval_.resize(b + len);
  }
  rbeg_.push_back(static_cast<int64_t>(b));
  rlen_.push_back(len);
  return len;
}

int Store::push_row(char sense, double rhs, const char *name) {
  int i = static_cast<int>(nc());
  sense_.push_back(sense);
  rhs_.push_back(clamp_inf(rhs));
  if (name && *name) {
    cname_.resize(static_cast<size_t>(i), 0);
    cname_.push_back(cnames_.put(name));
    clookup_.added(name, i);
  }
  cextra_.grow(nc());
  changed();
  return i;
}

int Store::add_row(int n, const int *ind, const double *val, char sense, double rhs,
                   const char *name) {
  size_t b = pind_.size();
  pind_.append(ind, ind + n);
  pval_.append(val, val + n);
  finish_segment(b, n);
  return push_row(sense, rhs, name);
}

int Store::add_row(const std::vector<std::pair<int, double>> &terms, char sense, double rhs,
                   const char *name) {
  size_t b = pind_.size();
  for (const auto &t : terms) pind_.push_back(t.first), pval_.push_back(t.second);
  finish_segment(b, static_cast<int>(terms.size()));
  return push_row(sense, rhs, name);
}

namespace {
// Whether n terms are free of zeros (+0.0 or -0.0) and increase within
// each row, where rows r0..r1-1 start at start(r) (relative to the first
// term; the first row's start, 0, is not asked). A term that does not
// increase on its predecessor is fine only at a row's start. The tests are
// branch-free integer passes over the whole chunk, with no work per row
// but at the rows' starts.
template <class Start>
bool plain_terms(const int *ind, const double *val, int64_t n, Start start, int r0, int r1) {
  uint64_t zero = 0;
  for (int64_t k = 0; k < n; ++k) {
    uint64_t bits;
    std::memcpy(&bits, val + k, sizeof bits);
    zero |= (bits << 1) == 0;
  }
  if (zero) return false;
  int64_t falls = 0;
  for (int64_t k = 1; k < n; ++k) falls += ind[k] <= ind[k - 1];
  // Each start counted once (empty rows share their start with the next).
  int64_t last = 0;
  for (int r = r0; r < r1 && falls > 0; ++r) {
    const int64_t b = start(r);
    if (b > last && b < n) falls -= ind[b] <= ind[b - 1];
    last = b;
  }
  return falls == 0;
}

// Appends f(0), ..., f(n - 1) to v, each new entry written once (not
// zeroed first).
template <class T, class F>
void append_n(PodArray<T> &v, size_t n, F f) {
  T *p = v.grow(n);
  for (size_t i = 0; i < n; ++i) p[i] = f(i);
}
}  // namespace

bool Store::add_rows(int n, const int *beg, int64_t nnz, const int *ind, const double *val,
                     const char *sense, const double *rhs, const char *const *names,
                     const RowsCheck &rows_ok) {
  // The leading rows that are already sorted without repeats or zeros (the
  // usual bulk input, often every row) become segments of the pool as they
  // stand; the rest go through add_row.
  // Without terms every row is empty (and beg may be null).
  if (n <= 0) return true;
  static const int kNone = 0;
  if (nnz == 0) beg = &kNone;
  const int64_t step = nnz == 0 ? 0 : 1;
  auto row_end = [&](int r) -> int64_t { return r + 1 < n ? beg[(r + 1) * step] : nnz; };
  const int64_t first = beg[0];
  const int64_t base = static_cast<int64_t>(pind_.size()) - first;
  const size_t row0 = nc(), pool0 = pind_.size();
  // Takes back what this call appended: a refused chunk or running out of
  // memory on the way leaves the store as it was.
  auto undo = [&] {
    pind_.resize(pool0), pval_.resize(pool0);
    rbeg_.resize(row0), rlen_.resize(row0);
    rhs_.resize(row0), sense_.resize(row0);
  };
  // One pass over the input, a chunk of rows at a time: the chunk is
  // checked (rows_ok), its terms copied while the rows are tested for
  // order, repeats and zeros, and its per-row entries appended, all while
  // the chunk's input is still in cache. The new entries are written once,
  // not zeroed first.
  constexpr int kChunkRows = 4096;
  int plain = 0, checked = 0;
  try {
    while (plain < n) {
      const int upto = std::min(n, plain + kChunkRows);
      if (rows_ok && !rows_ok(plain, upto)) return undo(), false;
      checked = upto;
      const int64_t from = beg[plain * step], to = row_end(upto - 1);
      int *pi = pind_.grow(static_cast<size_t>(to - from));
      double *pv = pval_.grow(static_cast<size_t>(to - from));
      if (to > from) {
        std::memcpy(pi, ind + from, static_cast<size_t>(to - from) * sizeof(int));
        std::memcpy(pv, val + from, static_cast<size_t>(to - from) * sizeof(double));
      }
      // The whole chunk is tested at once (the usual outcome), and only a
      // chunk that fails row by row, for its first row to merge.
      int r = plain_terms(pi, pv, to - from, [&](int row) { return beg[row * step] - from; }, plain + 1, upto)
                  ? upto
                  : plain;
      for (int64_t b = from; r < upto; ++r) {
        const int64_t e = row_end(r);
        bool ok = true;
        for (int64_t k = b; k < e; ++k) ok &= (val[k] != 0.0) & (k == b || ind[k] > ind[k - 1]);
        if (!ok) break;
        b = e;
      }
      if (r < upto) {
        pind_.resize(static_cast<size_t>(base + beg[r * step]));
        pval_.resize(static_cast<size_t>(base + beg[r * step]));
      }
      const size_t count = static_cast<size_t>(r - plain);
      const int at = plain;
      append_n(rbeg_, count, [&](size_t i) { return base + beg[(at + i) * step]; });
      append_n(rlen_, count, [&](size_t i) {
        const int row = at + static_cast<int>(i);
        return static_cast<int32_t>(row_end(row) - beg[row * step]);
      });
      append_n(rhs_, count, [&](size_t i) { return clamp_inf(rhs[at + i]); });
      sense_.append(sense + at, sense + r);
      plain = r;
      if (r < upto) break;
    }
    // The rows that need merging are checked before any of the block is
    // kept.
    for (int r = checked; rows_ok && r < n; r += kChunkRows)
      if (!rows_ok(r, std::min(n, r + kChunkRows))) return undo(), false;
  } catch (...) {
    qlx::rethrow_forced_unwind();
    undo();
    throw;
  }
  // The names once the rows are complete, so that running out of memory
  // on the way leaves whole rows.
  for (int r = 0; names && r < plain; ++r)
    if (const char *name = names[r]; name && *name) {
      const size_t i = row0 + static_cast<size_t>(r);
      cname_.resize(i, 0);
      cname_.push_back(cnames_.put(name));
      clookup_.added(name, static_cast<int>(i));
    }
  cextra_.grow(nc());
  changed();
  for (int r = plain; r < n; ++r)
    add_row(static_cast<int>(row_end(r) - beg[r * step]), ind + beg[r * step], val + beg[r * step], sense[r],
            rhs[r], names ? names[r] : nullptr);
  return true;
}

bool Store::range_paired(double lower, double upper) { return qlx::range_paired(lower, upper); }

bool Store::range_counted(double lower, double upper) const {
  return range_paired(lower, upper) && update_mode_ == 1;
}

int Store::add_range_row(int n, const int *ind, const double *val, double lower, double upper,
                         const char *name) {
  const bool lo_inf = range_lo_inf(lower), hi_inf = range_hi_inf(upper);
  const double lo = lo_inf ? -kInf : lower, hi = hi_inf ? kInf : upper;
  const int row = static_cast<int>(nc());
  if (range_counted(lower, upper)) {
    // Counted: the row becomes  terms - r = 0  with range variable r in
    // [lo, hi], appended at the next update.
    add_row(n, ind, val, '=', 0.0, name);
    pend_range_.push_back({row, lo, hi, name ? name : ""});
  } else if (!hi_inf || lo_inf) {
    add_row(n, ind, val, '<', hi, name);
    if (!lo_inf) range_lo_[row] = lo, value_set(KC, row);
  } else {
    add_row(n, ind, val, '>', lo, name);
  }
  return row;
}

void Store::add_range_var_without_row(double lower, double upper) {
  // The refused bounds (NaN, a lower side of +infinity, an upper side of
  // -infinity) do not reach the variable: it has no row to bound.
  double lo = range_lo_inf(lower) || std::isnan(lower) || is_pos_inf(lower) ? -kInf : lower;
  double hi = range_hi_inf(upper) || std::isnan(upper) || is_neg_inf(upper) ? kInf : upper;
  pend_range_.push_back({-1, lo, hi, ""});
  changed();
}

namespace {
// Room grows at least twofold, so that many blocks added one after the
// other copy the elements made before them a bounded number of times.
template <class V>
void room(V &v, size_t want) {
  if (v.capacity() < want) v.reserve(std::max(want, 2 * v.capacity()));
}
}  // namespace

void Store::reserve_qconstrs(size_t n, size_t lnz, size_t qnz) {
  room(qcons_, qcons_.size() + n), room(qlbeg_, qlbeg_.size() + n), room(qqbeg_, qqbeg_.size() + n);
  room(qlind_, qlind_.size() + lnz), room(qlval_, qlval_.size() + lnz);
  room(qqrow_, qqrow_.size() + qnz), room(qqcol_, qqcol_.size() + qnz), room(qqval_, qqval_.size() + qnz);
}

void Store::reserve_rows(size_t n, size_t entries) {
  size_t want = nc() + n;
  room(rbeg_, want), room(rlen_, want);
  room(sense_, want), room(rhs_, want);
  room(pind_, pind_.size() + entries), room(pval_, pval_.size() + entries);
}

// ---- rows in place -----------------------------------------------------------------

void Store::pin_cap(int r) {
  for (size_t i = rcap_.size(); i <= static_cast<size_t>(r); ++i) rcap_.push_back(rlen_[i]);
}

// Moves row `r` to the end of the pool with room for `need` entries.
void Store::relocate(int r, int32_t need) {
  pin_cap(r);
  int32_t cap = std::max<int32_t>(4, std::max(need, rcap_[r] * 2));
  int64_t nb = static_cast<int64_t>(pind_.size());
  pind_.resize(nb + cap);
  pval_.resize(nb + cap);
  std::copy_n(pind_.begin() + rbeg_[r], rlen_[r], pind_.begin() + nb);
  std::copy_n(pval_.begin() + rbeg_[r], rlen_[r], pval_.begin() + nb);
  pool_garbage_ += rcap_[r];
  rbeg_[r] = nb;
  rcap_[r] = cap;
}

void Store::row_append_entry(int r, int var, double v) {
  if (rlen_[r] == cap(r)) relocate(r, rlen_[r] + 1);
  int64_t at = rbeg_[r] + rlen_[r];
  pind_[at] = var;
  pval_[at] = v;
  ++rlen_[r];
}

double Store::coeff(int r, int var) const {
  const int *b = pind_.data() + rbeg_[r];
  const int *e = b + rlen_[r];
  const int *p = std::lower_bound(b, e, var);
  return (p != e && *p == var) ? pval_[rbeg_[r] + (p - b)] : 0.0;
}

void Store::set_coeff(int r, int var, double v) {
  changed();
  journal_edit({-1, r, var, {}});
  int *b = pind_.data() + rbeg_[r];
  int *e = b + rlen_[r];
  int *p = std::lower_bound(b, e, var);
  int64_t k = p - b;
  if (p != e && *p == var) {
    if (v != 0.0) {
      pval_[rbeg_[r] + k] = v;
    } else {
      std::copy(pind_.begin() + rbeg_[r] + k + 1, pind_.begin() + rbeg_[r] + rlen_[r],
                pind_.begin() + rbeg_[r] + k);
      std::copy(pval_.begin() + rbeg_[r] + k + 1, pval_.begin() + rbeg_[r] + rlen_[r],
                pval_.begin() + rbeg_[r] + k);
      pin_cap(r);  // the row keeps its room
      --rlen_[r];
    }
    return;
  }
  if (v == 0.0) return;
  if (rlen_[r] == cap(r)) relocate(r, rlen_[r] + 1);
  int64_t base = rbeg_[r];
  std::copy_backward(pind_.begin() + base + k, pind_.begin() + base + rlen_[r],
                     pind_.begin() + base + rlen_[r] + 1);
  std::copy_backward(pval_.begin() + base + k, pval_.begin() + base + rlen_[r],
                     pval_.begin() + base + rlen_[r] + 1);
  pind_[base + k] = var;
  pval_[base + k] = v;
  ++rlen_[r];
}

void Store::set_sense(int i, char c) {
  sense_[i] = c;
  range_lo_.erase(i);
  value_set(KC, i);
  changed();
}

void Store::set_rhs(int i, double v) {
  rhs_[i] = clamp_inf(v);
  range_lo_.erase(i);
  value_set(KC, i);
  changed();
}

void Store::set_range_lower(int i, double lo) {
  range_lo_[i] = clamp_inf(lo);
  value_set(KC, i);
  changed();
}

// Rewrites the pool row by row without holes: rows deleted (cmap[r] < 0)
// are left out, entries of deleted variables (vmap[v] < 0) dropped and the
// others renumbered. Renumbering keeps each row's order, as the map does.
void Store::rebuild_pool(const std::vector<int> *vmap, const std::vector<int> *cmap) {
  size_t nrows = nc();
  int64_t live = 0;
  for (size_t r = 0; r < nrows; ++r)
    if (!cmap || (*cmap)[r] >= 0) live += rlen_[r];
  PodArray<int> ni;
  PodArray<double> nvl;
  ni.reserve(live);
  nvl.reserve(live);
  size_t out = 0;
  for (size_t r = 0; r < nrows; ++r) {
    if (cmap && (*cmap)[r] < 0) continue;
    int64_t b = static_cast<int64_t>(ni.size());
    for (int64_t k = rbeg_[r]; k < rbeg_[r] + rlen_[r]; ++k) {
      int v = pind_[k];
      if (vmap) {
        v = (*vmap)[v];
        if (v < 0) continue;
      }
      ni.push_back(v);
      nvl.push_back(pval_[k]);
    }
    int32_t len = static_cast<int32_t>(ni.size() - b);
    rbeg_[out] = b;
    rlen_[out] = len;
    ++out;
  }
  rbeg_.resize(out);
  rlen_.resize(out);
  rcap_.clear();  // every row's room is its length again
  pind_.swap(ni);
  pval_.swap(nvl);
  pool_garbage_ = 0;
}

}  // namespace qlx
