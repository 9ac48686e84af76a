/*
 * Turns a Store's model into the bounded form a solver takes: costs, a lower and upper bound for
 * each column and each row, and column kinds where they are needed. fill_solver_lp builds this
 * from scratch. refill_solver_lp starts from an earlier copy's five vectors and rewrites only the
 * positions journalled since that copy's mark. When those vectors were lent, give_back_solver_lp
 * later returns them with their earlier values. far_integer_move stands apart and works on one
 * column's finished bounds.
 */
#include "solve/libs/solver_lp.h"

#include <algorithm>
#include <cmath>

#include "core/numbers.h"

namespace qlx {
namespace {

// Row i's sides as the solver's copy has them.
void row_sides(const Store &s, bool ranges, int i, double &lo, double &hi) {
  // Equal sides are the starting point, so an equality row needs no case of its own. A '<' row
  // with right side 10 becomes [-inf, 10], or [4, 10] if its range entry is 4.
  const double r = to_ieee_inf(s.rhs()[i]);
  lo = r, hi = r;
  switch (s.sense()[i]) {
    case '<': {
      lo = -INFINITY;
      if (ranges) {
        auto it = s.range_lo().find(i);
        if (it != s.range_lo().end()) lo = to_ieee_inf(it->second);
      }
      break;
    }
    case '>': hi = INFINITY; break;
    default: break;
  }
}

}  // namespace

void fill_solver_lp(const Store &s, SolverLp &lp) {
  lp.nv = static_cast<int>(s.nv());
  lp.nc = static_cast<int>(s.nc());
  lp.sense = s.modelsense();
  lp.offset = s.objcon();
  lp.cost = s.obj();
  // The vectors are filled in one pass each, without being set to zero
  // first.
  lp.clo.clear(), lp.cup.clear();
  lp.clo.reserve(lp.nv), lp.cup.reserve(lp.nv);
  bool integer = false;
  const double *lb = s.lb().data(), *ub = s.ub().data();
  const char *type = s.vtype().data();
  for (int j = 0; j < lp.nv; ++j) {
    double lo = lb[j], hi = ub[j];
    if (type[j] != 'C') {
      integer = true;
      // A binary column's bounds are intersected with [0, 1], not replaced by it: [-5, 0.5]
      // becomes [0, 0.5].
      if (type[j] == 'B') lo = std::max(lo, 0.0), hi = std::min(hi, 1.0);
    }
    lp.clo.push_back(to_ieee_inf(lo));
    lp.cup.push_back(to_ieee_inf(hi));
  }
  // An empty kind means that every column is continuous.
  lp.kind.clear();
  if (integer) {
    lp.kind.resize(lp.nv);
    for (int j = 0; j < lp.nv; ++j) {
      switch (s.vtype()[j]) {
        case 'B': case 'I': lp.kind[j] = ColKind::Integer; break;
        case 'S': lp.kind[j] = ColKind::Semi; break;
        case 'N': lp.kind[j] = ColKind::SemiInt; break;
        default: lp.kind[j] = ColKind::Continuous;
      }
    }
  }
  lp.rlo.clear(), lp.rup.clear();
  lp.rlo.reserve(lp.nc), lp.rup.reserve(lp.nc);
  const bool ranges = !s.range_lo().empty();
  for (int i = 0; i < lp.nc; ++i) {
    double lo, hi;
    row_sides(s, ranges, i, lo, hi);
    lp.rlo.push_back(lo);
    lp.rup.push_back(hi);
  }
}

bool refill_solver_lp(const Store &s, SolverLp &lp, const SolverLpValues &from) {
  const ValueJournal &j = s.value_journal();
  const ValueMark &m = from.mark;
  const size_t nv = s.nv(), nc = s.nc();
  // All the refusals come before the first write, so on false both lp and the earlier copy are
  // untouched and a full fill is still possible.
  if (m.epoch == 0 || m.epoch != j.epoch.get() || m.cols > j.cols.size() || m.rows > j.rows.size()) return false;
  if (!from.cost || from.cost->size() != nv || from.clo->size() != nv || from.cup->size() != nv ||
      from.rlo->size() != nc || from.rup->size() != nc)
    return false;
  // A listed column must be continuous, because the update below copies bounds without the binary
  // clamp and leaves kind empty.
  const char *type = s.vtype().data();
  for (size_t k = m.cols; k < j.cols.size(); ++k)
    if (j.cols[k] < 0 || static_cast<size_t>(j.cols[k]) >= nv || type[j.cols[k]] != 'C') return false;
  for (size_t k = m.rows; k < j.rows.size(); ++k)
    if (j.rows[k] < 0 || static_cast<size_t>(j.rows[k]) >= nc) return false;
  lp.nv = static_cast<int>(nv);
  lp.nc = static_cast<int>(nc);
  lp.sense = s.modelsense();
  lp.offset = s.objcon();
  LentValues *lent = from.lent;
  if (lent) {
    // Taken, not copied: a re-solve's copy then reads and writes only the
    // listed positions, not five vectors of the model's size.
    lp.cost.swap(*from.cost), lp.clo.swap(*from.clo), lp.cup.swap(*from.cup);
    lp.rlo.swap(*from.rlo), lp.rup.swap(*from.rup);
    lent->clear();
    // From here until the give-back, the vectors behind `from` hold whatever lp held before.
    lent->taken = true;
  } else {
    lp.cost = *from.cost, lp.clo = *from.clo, lp.cup = *from.cup;
    lp.rlo = *from.rlo, lp.rup = *from.rup;
  }
  lp.kind.clear();
  // (As fill_solver_lp makes a continuous column's values.)
  for (size_t k = m.cols; k < j.cols.size(); ++k) {
    const int c = j.cols[k];
    // Saved before overwriting. If column 2 is listed twice and its cost went from 3 to 7, the
    // entries hold 3, then 7; undone in reverse, they leave 3.
    if (lent) lent->cols.push_back({c, lp.cost[c], lp.clo[c], lp.cup[c]});
    lp.cost[c] = s.obj()[c];
    lp.clo[c] = to_ieee_inf(s.lb()[c]);
    lp.cup[c] = to_ieee_inf(s.ub()[c]);
  }
  const bool ranges = !s.range_lo().empty();
  for (size_t k = m.rows; k < j.rows.size(); ++k) {
    const int i = j.rows[k];
    if (lent) lent->rows.push_back({i, lp.rlo[i], lp.rup[i]});
    row_sides(s, ranges, i, lp.rlo[i], lp.rup[i]);
  }
  return true;
}

// lp must still hold the refilled values, since unlisted positions are restored straight from it.
// It is copied, not swapped, so lp stays usable.
void give_back_solver_lp(const SolverLp &lp, const SolverLpValues &from) {
  LentValues *lent = from.lent;
  if (!lent || !lent->taken) return;
  *from.cost = lp.cost, *from.clo = lp.clo, *from.cup = lp.cup;
  *from.rlo = lp.rlo, *from.rup = lp.rup;
  // Latest first, so that a position listed twice ends with its first
  // entry's values: the earlier copy's.
  for (auto c = lent->cols.rbegin(); c != lent->cols.rend(); ++c)
    (*from.cost)[c->j] = c->cost, (*from.clo)[c->j] = c->lo, (*from.cup)[c->j] = c->up;
  for (auto r = lent->rows.rbegin(); r != lent->rows.rend(); ++r) (*from.rlo)[r->i] = r->lo, (*from.rup)[r->i] = r->up;
  lent->clear();
}

// Picks the integer nearest the finite lower bound from inside, else the upper, else 0: a lower
// bound of 12.3 gives 13. Below 2^53 doubles hold every integer exactly; outside the accepted
// range the result is 0, meaning no move.
double far_integer_move(const SolverModel &sm, int j) {
  const double at = std::isfinite(sm.clo[j]) ? std::ceil(sm.clo[j])
                    : std::isfinite(sm.cup[j]) ? std::floor(sm.cup[j])
                                               : 0.0;
  return std::fabs(at) >= kFarIntegerFrom && std::fabs(at) < 0x1p53 ? at : 0.0;
}

}  // namespace qlx
