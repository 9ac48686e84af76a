// The store's invariants, checked in debug builds after every change made
// through the C interface (capi/common.h). Each rule is one line below; the
// first broken one is described.
#include "store/store.h"

#if QLX_STORE_CHECKS

#include <cmath>
#include <string>

namespace qlx {
namespace {

// With nv = 3, positions 0 to 2 are good, and -1 and 3 are bad.
bool bad_var(int j, size_t nv) { return j < 0 || static_cast<size_t>(j) >= nv; }

bool valid_vtype(char c) { return c == 'C' || c == 'B' || c == 'I' || c == 'S' || c == 'N'; }
bool valid_sense(char c) { return c == '<' || c == '>' || c == '='; }
// Stored bounds and right-hand sides: no NaN, infinities exactly +-kInf.
bool stored_bound(double v) { return !std::isnan(v) && v >= -kInf && v <= kInf; }

// An optional column that is present must have one entry per element. A set without columns
// passes, as there is nothing to measure.
bool columns_fit(const ExtraCols &x, size_t n) {
  for (const auto &c : x.d)
    if (c.v.size() != n) return false;
  for (const auto &c : x.i)
    if (c.v.size() != n) return false;
  for (const auto &c : x.s)
    if (c.v.size() != n) return false;
  return true;
}

// An id is the offset of a name's first byte, so it must be 0 or follow a '\0'. With the bytes \0
// a b \0 c \0, ids 1 and 4 pass and 2 fails, since byte 1 is 'a'. The closing '\0' keeps the
// reading of any name inside the arena. The arena needs at least one byte, as back() is called on
// it even without ids.
bool names_fit(const std::vector<uint64_t> &ids, const NameArena &a) {
  for (uint64_t id : ids)
    if (id >= a.bytes.size() || (id && a.bytes[id - 1] != '\0')) return false;
  return a.bytes.back() == '\0';
}

}  // namespace

// Returns an empty string when every rule holds. The order matters: lengths and offsets are
// compared before the loops that index with them, so a broken store is described rather than read
// out of bounds.
std::string Store::check_invariants() const {
  const size_t n = nv(), m = nc();
  // Variables: parallel arrays, valid types and bounds, names in the arena.
  if (ub_.size() != n || obj_.size() != n || vtype_.size() != n || vname_.size() != n)
    return "variable arrays differ in length";
  // Bounds are judged one at a time; a lower bound above the upper one breaks no rule here.
  for (size_t j = 0; j < n; ++j) {
    if (!valid_vtype(vtype_[j])) return "variable " + std::to_string(j) + " has an invalid type";
    if (!stored_bound(lb_[j]) || !stored_bound(ub_[j]))
      return "variable " + std::to_string(j) + " has a bound that is NaN or beyond +-kInf";
  }
  if (!names_fit(vname_, vnames_)) return "a variable name id points outside its arena";
  if (!columns_fit(vextra_, n)) return "an optional variable column has the wrong length";
  // Rows: parallel arrays; each row a segment of the pool, within it, not
  // overlapping another, sorted by variable, no repeats, no zeros.
  if (rlen_.size() != m || rcap_.size() > m || rhs_.size() != m || cname_.size() > m)
    return "row arrays differ in length";
  if (pind_.size() != pval_.size()) return "pool arrays differ in length";
  int64_t used = 0;
  for (size_t i = 0; i < m; ++i) {
    // The message is made only for a broken row: a string per row would
    // make this check, run after every change, cost an allocation per row.
    auto row = [i] { return "row " + std::to_string(i); };
    // rcap_ may be shorter than the number of rows, so rcap_[i] could not be read for every i.
    const int32_t room = cap(static_cast<int>(i));
    // The whole room must fit, not just the entries in use. This comes before the row's entries
    // are read below.
    if (rlen_[i] < 0 || rlen_[i] > room || rbeg_[i] < 0 || rbeg_[i] + room > static_cast<int64_t>(pind_.size()))
      return row() + " lies outside the pool";
    used += room;
    RowView r = this->row(static_cast<int>(i));
    for (int k = 0; k < r.len; ++k) {
      if (bad_var(r.ind[k], n)) return row() + " refers to a variable that does not exist";
      // Strictly increasing positions rule out disorder and repeats in one comparison: 2, 5, 5 and
      // 2, 5, 3 both fail at k = 2.
      if (k > 0 && r.ind[k] <= r.ind[k - 1]) return row() + " is not sorted or repeats a variable";
      if (r.val[k] == 0.0 || !std::isfinite(r.val[k])) return row() + " holds a zero or non-finite value";
    }
    if (!valid_sense(sense_[i])) return row() + " has an invalid sense";
    if (!stored_bound(rhs_[i])) return row() + " has a right-hand side that is NaN or beyond +-kInf";
  }
  // Every pool entry is either in a row's room or counted as garbage: rooms of 4 and 3 with 3
  // garbage entries need a pool of 10. Overlapping rooms count entries twice, which upsets this
  // sum unless the garbage count is off by as much.
  if (used + pool_garbage_ != static_cast<int64_t>(pind_.size()))
    return "row segments and holes do not add up to the pool";
  if (!names_fit(cname_, cnames_)) return "a constraint name id points outside its arena";
  if (!columns_fit(cextra_, m)) return "an optional constraint column has the wrong length";
  for (const auto &kv : range_lo_)
    if (kv.first < 0 || static_cast<size_t>(kv.first) >= m || sense_[kv.first] != '<')
      return "a range lower side belongs to no '<' row";
  // Other constraints refer to existing variables.
  // Quadratic constraints' terms: consecutive segments that make up their
  // pools, which hold parallel arrays.
  if (qlind_.size() != qlval_.size() || qqrow_.size() != qqcol_.size() || qqrow_.size() != qqval_.size())
    return "the quadratic constraints' pools have arrays of different lengths";
  // Each offset array has one more entry than there are constraints, so it holds a single 0 when
  // there are none. Two constraints with 3 and 0 linear terms give 0, 3, 3. The sizes are tested
  // first, which makes [0] and back() valid.
  if (qlbeg_.size() != qcons_.size() + 1 || qqbeg_.size() != qcons_.size() + 1 || qlbeg_[0] != 0 ||
      qqbeg_[0] != 0 || qlbeg_.back() != static_cast<int64_t>(qlind_.size()) ||
      qqbeg_.back() != static_cast<int64_t>(qqrow_.size()))
    return "the quadratic constraints' segments do not make up their pools";
  // With the first and last offsets fixed above, offsets that never decrease keep each segment
  // within its pool. All are checked before the next loop takes its first qcon(k).
  for (size_t k = 0; k < qcons_.size(); ++k)
    if (qlbeg_[k + 1] < qlbeg_[k] || qqbeg_[k + 1] < qqbeg_[k])
      return "quadratic constraint " + std::to_string(k) + " has a segment that ends before it starts";
  for (size_t k = 0; k < qcons_.size(); ++k) {
    const QConstr q = qcon(k);
    for (size_t e = 0; e < q.lind.size(); ++e) {
      if (bad_var(q.lind[e], n)) return "quadratic constraint " + std::to_string(k) + " refers to a missing variable";
      if ((e > 0 && q.lind[e] <= q.lind[e - 1]) || q.lval[e] == 0.0)
        return "quadratic constraint " + std::to_string(k) + " has linear terms that are not merged";
    }
    // A product is stored with the smaller position first, so variables 4 and 1 appear as row 1,
    // column 4. Unlike the linear terms, these are not checked for order or repeats.
    for (size_t e = 0; e < q.qrow.size(); ++e)
      if (bad_var(q.qrow[e], n) || bad_var(q.qcol[e], n) || q.qrow[e] > q.qcol[e] || q.qval[e] == 0.0)
        return "quadratic constraint " + std::to_string(k) + " has an invalid quadratic term";
  }
  for (size_t k = 0; k < soss_.size(); ++k) {
    if (soss_[k].ind.size() != soss_[k].wt.size()) return "SOS " + std::to_string(k) + " has lists of different lengths";
    for (int j : soss_[k].ind)
      if (bad_var(j, n)) return "SOS " + std::to_string(k) + " refers to a missing variable";
  }
  for (size_t k = 0; k < gens_.size(); ++k) {
    const GenConstr &g = gens_[k];
    for (int j : g.vars)
      if (bad_var(j, n)) return "general constraint " + std::to_string(k) + " refers to a missing variable";
    // A negative position means no variable and passes here; the next test allows it for r only in
    // a broken constraint.
    if ((g.r >= 0 && bad_var(g.r, n)) || (g.a >= 0 && bad_var(g.a, n)))
      return "general constraint " + std::to_string(k) + " refers to a missing variable";
    if (!g.broken && g.r < 0) return "general constraint " + std::to_string(k) + " lost its variable but is not broken";
  }
  // Objectives.
  if (qi_.size() != qj_.size() || qi_.size() != qv_.size()) return "objective quadratic lists differ in length";
  // Here too the smaller position comes first, but a zero value is accepted.
  for (size_t k = 0; k < qv_.size(); ++k)
    if (bad_var(qi_[k], n) || bad_var(qj_[k], n) || qi_[k] > qj_[k])
      return "objective quadratic term " + std::to_string(k) + " is invalid";
  if (objs_.empty()) return "no objective";
  // Starts at 1: the terms of objective 0 are not examined.
  for (size_t o = 1; o < objs_.size(); ++o) {
    const auto &t = objs_[o].terms;
    for (size_t e = 0; e < t.size(); ++e)
      if (bad_var(t[e].first, n) || (e > 0 && t[e].first <= t[e - 1].first))
        return "objective " + std::to_string(o) + " has unsorted or invalid terms";
  }
  for (const auto &kv : pwl_)
    if (bad_var(kv.first, n) || kv.second.x.size() != kv.second.y.size())
      return "a piecewise-linear objective term is invalid";
  for (const auto &st : starts_)
    if (st.size() > n) return "a MIP start is longer than the variables";
  // Update bookkeeping: committed elements exist, marks within the counts
  // and counted, range rows pending on existing rows.
  for (int k = 0; k < KCOUNT; ++k) {
    if (committed_[k] < 0 || static_cast<size_t>(committed_[k]) > count(k))
      return "more committed elements than elements of kind " + std::to_string(k);
    // The marks may be fewer than the elements, but not more.
    if (delmark_[k].size() > count(k)) return "deletion marks beyond the elements of kind " + std::to_string(k);
    size_t marked = 0;
    // Any nonzero byte counts as one mark, so 1, 0, 2 makes two.
    for (uint8_t v : delmark_[k]) marked += v != 0;
    if (marked != ndel_[k]) return "deletion count of kind " + std::to_string(k) + " is wrong";
  }
  // Row -1 is accepted as no row; anything lower, or m and above, is not.
  for (const PendingRange &pr : pend_range_)
    if (pr.row >= static_cast<int>(m) || pr.row < -1) return "a pending range variable refers to a missing row";
  if (!pend_range_.empty() && update_mode_ != 1) return "range variables pending without UpdateMode 1";
  return std::string();
}

}  // namespace qlx

#endif
