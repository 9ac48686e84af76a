/*
 * Turns the store's rows into column-wise arrays and keeps the latest result for reuse. Both
 * column_wise forms share build(), differing only in the width of the offsets. The cache rebuilds
 * when its version differs from the store's, and take() goes through get() so that it never hands
 * over stale arrays.
 */
#include "store/columns.h"

#include "store/store.h"

namespace qlx {
namespace {

template <class Start>
void build(const Store &s, std::vector<Start> &beg, std::vector<int> &row, std::vector<double> &val) {
  const size_t nv = s.nv(), nc = s.nc();
  beg.assign(nv + 1, 0);
  for (size_t c = 0; c < nc; ++c) {
    RowView r = s.row(static_cast<int>(c));
    // Counting one slot up lets the running sum produce starts: counts 2, 0, 1 become 0, 2, 2, 3.
    for (int k = 0; k < r.len; ++k) ++beg[r.ind[k] + 1];
  }
  for (size_t v = 0; v < nv; ++v) beg[v + 1] += beg[v];
  row.resize(static_cast<size_t>(beg[nv]));
  val.resize(static_cast<size_t>(beg[nv]));
  // A copy advances during placing, so beg keeps the starts.
  std::vector<Start> next(beg.begin(), beg.end() - 1);
  // Rows in increasing order give each column increasing row positions.
  for (size_t c = 0; c < nc; ++c) {
    RowView r = s.row(static_cast<int>(c));
    for (int k = 0; k < r.len; ++k) {
      size_t at = static_cast<size_t>(next[r.ind[k]]++);
      row[at] = static_cast<int>(c);
      val[at] = r.val[k];
    }
  }
}

}  // namespace

void column_wise(const Store &s, std::vector<int64_t> &beg, std::vector<int> &row,
                 std::vector<double> &val) {
  build(s, beg, row, val);
}

void column_wise(const Store &s, std::vector<int> &beg, std::vector<int> &row,
                 std::vector<double> &val) {
  build(s, beg, row, val);
}

const Columns &ColumnCache::get(const Store &s) {
  if (version_ != s.version()) {
    column_wise(s, c_.beg, c_.row, c_.val);
    version_ = s.version();
  }
  return c_;
}

Columns ColumnCache::take(const Store &s) {
  get(s);
  Columns out = std::move(c_);
  c_ = Columns();
  version_ = 0;
  return out;
}

}  // namespace qlx
