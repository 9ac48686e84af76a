// Quadratic constraints in the store: their terms kept in two pools (linear
// terms; quadratic triples), each constraint a segment of both, found by its
// offsets. A constraint's terms never change once added, so the segments
// follow one another in position order without holes; deletions are applied
// by update() in one pass over the pools.
#include <algorithm>

#include "core/forced_unwind.h"
#include "store/store.h"

namespace qlx {
namespace {

// Whether terms are sorted by index without repeats or zeros, as a merged
// list reads (then merging them would change nothing).
bool already_merged(int n, const int *ind, const double *val) {
  for (int k = 0; k < n; ++k)
    if (val[k] == 0.0 || (k > 0 && ind[k] <= ind[k - 1])) return false;
  return true;
}

}  // namespace

QConstr Store::qcon(size_t k) const {
  const size_t lb = static_cast<size_t>(qlbeg_[k]), le = static_cast<size_t>(qlbeg_[k + 1]);
  const size_t qb = static_cast<size_t>(qqbeg_[k]), qe = static_cast<size_t>(qqbeg_[k + 1]);
  const QConInfo &c = qcons_[k];
  return QConstr{{qlind_.data() + lb, le - lb},
                 {qlval_.data() + lb, le - lb},
                 {qqrow_.data() + qb, qe - qb},
                 {qqcol_.data() + qb, qe - qb},
                 {qqval_.data() + qb, qe - qb},
                 c.sense,
                 c.rhs,
                 c.name,
                 c.tag,
                 c.iisforce};
}

int Store::add_qconstr(int nl, const int *lind, const double *lval, int nq, const int *qrow,
                       const int *qcol, const double *qval, char sense, double rhs,
                       const char *name) {
  QConInfo info;
  info.sense = sense;
  info.rhs = clamp_inf(rhs);
  if (name) info.name = name;
  // Linear terms merged as a row's are; most come merged already.
  std::vector<std::pair<int, double>> merged;
  const bool as_given = already_merged(nl, lind, lval);
  if (!as_given) gather_terms(nl, lind, lval, merged);
  const size_t l0 = qlind_.size(), q0 = qqrow_.size(), n0 = qcons_.size();
  try {
    if (as_given) {
      qlind_.insert(qlind_.end(), lind, lind + nl);
      qlval_.insert(qlval_.end(), lval, lval + nl);
    } else {
      for (const auto &t : merged) qlind_.push_back(t.first), qlval_.push_back(t.second);
    }
    // Quadratic terms as (min, max) pairs, then merged in place at the end
    // of the pool (repeats summed in order of first appearance, zeros out).
    qqrow_.resize(q0 + nq), qqcol_.resize(q0 + nq);
    qqval_.insert(qqval_.end(), qval, qval + nq);
    for (int k = 0; k < nq; ++k)
      qqrow_[q0 + k] = std::min(qrow[k], qcol[k]), qqcol_[q0 + k] = std::max(qrow[k], qcol[k]);
    const size_t len = static_cast<size_t>(clean_pairs(nq, qqrow_.data() + q0, qqcol_.data() + q0, qqval_.data() + q0));
    qqrow_.resize(q0 + len), qqcol_.resize(q0 + len), qqval_.resize(q0 + len);
    qlbeg_.push_back(static_cast<int64_t>(qlind_.size()));
    qqbeg_.push_back(static_cast<int64_t>(qqrow_.size()));
    qcons_.push_back(std::move(info));
    if (!qcons_.back().name.empty()) onames_.renamed(std::string(), qcons_.back().name);
  } catch (...) {
    qlx::rethrow_forced_unwind();
    // Out of memory part of the way: the pools lose this constraint's terms.
    qlind_.resize(l0), qlval_.resize(l0);
    qqrow_.resize(q0), qqcol_.resize(q0), qqval_.resize(q0);
    qlbeg_.resize(n0 + 1), qqbeg_.resize(n0 + 1), qcons_.resize(n0);
    throw;
  }
  changed();
  return static_cast<int>(n0);
}

void Store::compact_qcons(const std::vector<int> *vmap, const std::vector<int> *qmap) {
  // Entries and offsets only move towards the front: constraint k's old
  // segment ends are read before the write of offset kout <= k + 1, and its
  // old starts are the previous ends, carried over in lb and qb.
  size_t lout = 0, qout = 0, kout = 0, lb = 0, qb = 0;
  for (size_t k = 0; k < qcons_.size(); ++k) {
    const size_t le = static_cast<size_t>(qlbeg_[k + 1]), qe = static_cast<size_t>(qqbeg_[k + 1]);
    if (!qmap || (*qmap)[k] >= 0) {
      for (size_t e = lb; e < le; ++e) {
        const int j = vmap ? (*vmap)[qlind_[e]] : qlind_[e];
        if (j >= 0) qlind_[lout] = j, qlval_[lout++] = qlval_[e];
      }
      for (size_t e = qb; e < qe; ++e) {
        const int a = vmap ? (*vmap)[qqrow_[e]] : qqrow_[e], b = vmap ? (*vmap)[qqcol_[e]] : qqcol_[e];
        if (a >= 0 && b >= 0) qqrow_[qout] = a, qqcol_[qout] = b, qqval_[qout++] = qqval_[e];
      }
      if (kout != k) qcons_[kout] = std::move(qcons_[k]);
      ++kout;
      qlbeg_[kout] = static_cast<int64_t>(lout);
      qqbeg_[kout] = static_cast<int64_t>(qout);
    }
    lb = le, qb = qe;
  }
  qcons_.resize(kout), qlbeg_.resize(kout + 1), qqbeg_.resize(kout + 1);
  qlind_.resize(lout), qlval_.resize(lout);
  qqrow_.resize(qout), qqcol_.resize(qout), qqval_.resize(qout);
}

}  // namespace qlx
