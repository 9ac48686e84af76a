// What the answer check measured on an LP's last answer (check_memo.cpp),
// kept with the instance that solved it, so that the check of the next
// answer of the same matrix measures again only what moved: a row whose
// columns' values changed is summed again (in full, in its own order: the
// sums are those a full pass makes, to the bit), a column's part of A'Pi
// again where its cost or the multiplier of one of its rows changed. Every
// row's and column's measure is current when the check reads it: measured
// now, or measured before at the very same inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "solve/proofs/check.h"
#include "solve/run/state.h"
#include "store/store.h"

namespace qlx {

struct Run;
struct Results;
class Store;

// Calls f(k), in increasing order, for each k < n at which one of the
// arrays a and b differs (bitwise) from its counterpart a2, b2 (b null: a
// alone): blocks that memcmp finds equal are passed over whole, so that
// comparing arrays that differ in a few places costs little more than the
// comparison of their bytes.
template <class F>
void each_difference(const double *a, const double *a2, const double *b, const double *b2, int n, F f) {
  // Entries compared by one memcmp: a block that differs is walked entry
  // by entry.
  constexpr int kBlock = 32;
  auto differ = [](const double *p, const double *q, size_t len) { return std::memcmp(p, q, len) != 0; };
  for (int k0 = 0; k0 < n; k0 += kBlock) {
    const int k1 = std::min(n, k0 + kBlock);
    const size_t len = static_cast<size_t>(k1 - k0) * sizeof(double);
    if (!differ(a + k0, a2 + k0, len) && !(b && differ(b + k0, b2 + k0, len))) continue;
    for (int k = k0; k < k1; ++k)
      if (differ(a + k, a2 + k, sizeof(double)) || (b && differ(b + k, b2 + k, sizeof(double)))) f(k);
  }
}

// A residual's adds (Residual::add) as a pass over the elements in
// increasing index makes them: the first add, whatever its value, and the
// nonzero ones. The values are never negative, so a zero added after the
// first changes neither the sum nor the largest value: these adds replayed
// in order give the pass's residual to the bit.
// The last replay is kept until the log changes: a re-solve whose check
// judges nothing again at the log's elements reads it back without the
// adds (a log of a few hundred adds is cold by the next check).
struct ResidualLog {
  int first = -1;
  double first_v = 0.0;
  std::vector<std::pair<int, double>> nonzero;  // increasing index
  void clear() { first = -1, first_v = 0.0, nonzero.clear(), changed(); }
  // An add of the pass, in increasing index.
  void add(double v, int i) {
    if (first < 0) first = i, first_v = v, changed();
    if (v != 0.0) keep(i, v);
  }
  [[gnu::noinline]] void keep(int i, double v) { nonzero.emplace_back(i, v), changed(); }
  // Every change of first, first_v or nonzero calls this.
  void changed() { replayed = false; }
  Residual replay() const;

 private:
  mutable bool replayed = false;
  mutable Residual last;
};

// What one part of the check found on the last answer it judged, where the
// store's value journal stood then (`mark`), and the versions of the memo's
// point, rows and gradient it read (CheckMemo's counters). A next answer
// whose inputs are those versions again (a re-solve that HiGHS ended
// without moving X or the multipliers) is judged again only at the
// elements whose bounds or sides the journal lists since.
struct Judged {
  bool at = false;
  ValueMark mark;
  uint64_t x_ver = 0, rows_ver = 0, grad_ver = 0;
  int sense = 0;
  double tol = 0.0, tol2 = 0.0, tol3 = 0.0;  // the tolerances it used
};

struct CheckMemo {
  // The matrix column by column (each column's entries in increasing row
  // order), made from the store's rows when the memo is first used on it.
  // The memo holds for that matrix only: its holder drops what it measured
  // (clear) when the matrix changed since, in its entries or its shape.
  int nv = -1, nc = -1;
  std::vector<int64_t> cbeg;
  std::vector<int> crow;
  std::vector<double> cval;
  // The model's point size (model_point_size) where known: found once,
  // then kept up to date by the changes of bounds and sides the holder
  // passes on (note_moved_value).
  bool size_known = false;
  double point_size = 1.0;
  // The rows at x: their activities (what the stored slacks are made from;
  // measure_row's, to the bit), and the cap that their sizes (memo_row_size)
  // are measured with. A row's sizes are read only where it is violated:
  // measured then, not kept.
  bool rows_at = false;
  double cap = 0.0;
  std::vector<double> x, act;
  // The objective's gradient less A'Pi at pi and cost, and its scale
  // (dual_gradient's resid and scale), and the largest |cost_j| (gmax).
  bool grad_at = false;
  std::vector<double> pi, cost, grad, gscale;
  double gmax = 0.0;
  // The objective's terms' magnitudes at x, sum_j |cost_j x_j| summed in
  // increasing j (objective_scale's), where `terms_at`, at the versions of
  // x and of the costs they were summed at (cost_ver: each change of
  // `cost` takes a new version).
  bool terms_at = false;
  double obj_terms = 0.0;
  uint64_t cost_ver = 0, terms_x_ver = 0, terms_cost_ver = 0;
  // The store's value mark the running run's copy was made at (set by the
  // memo's holder for each run), and the mark at which `cost` was that of a
  // run's copy: the costs that may differ between the two are those of the
  // columns the store's value journal lists in between, which are compared
  // alone rather than the whole vector (memo_gradient_at).
  ValueMark run_mark, cost_mark;
  std::vector<int> cost_cols;
  // Marks and lists of the rows and columns to measure again.
  std::vector<char> row_mark, col_mark;
  std::vector<int> list;
  // Versions of x and the rows (memo_rows) and of the gradient
  // (memo_gradient_at): each change of what they hold takes a new one.
  uint64_t versions = 0, x_ver = 0, rows_ver = 0, grad_ver = 0;
  // The primal check's adds (bounds, rows) at its last answer.
  Judged primal;
  ResidualLog bound_log, row_log;
  // The dual residuals' (an LP's, the engine's RC): stationarity whole, the
  // signs' and complementarity's adds, and the RC judged.
  Judged dual;
  Residual stationarity;
  // The stationarity residual's share of the duality gap (residual_share)
  // at the same answer: what dual.at holds for.
  double share = 0.0;
  ResidualLog sign_log, compl_log;
  std::vector<double> rc;
  // The user-model check's columns that broke something, the costs it
  // found the objective at X with, and that objective and its size.
  Judged user, user_costs;
  std::vector<int> user_cols;
  std::vector<double> user_cost;
  double user_objcon = 0.0, user_obj = 0.0, user_obj_size = 0.0;
  // The stored violations' positive terms (bounds, rows) at the last
  // answer's X.
  Judged viol;
  std::vector<std::pair<int, double>> bound_vio, row_vio;

  // Forgets every measure and the matrix.
  void clear();
};

// The run's memo where the check may read it: an LP (no quadratic
// objective or rows) of the model's own store, whose solver copy has the
// store's columns and rows; null otherwise.
CheckMemo *check_memo_of(const Run &r);

// model_point_size of the run's model: the memo's where known.
double memo_point_size(CheckMemo &m, const Run &r);
// A bound or side of the model moved from `before` to `after` since the
// memo's point size was found: the size follows (the largest value it
// counts stays the largest, or a new one is), or is found again where the
// value that moved was the largest.
void note_moved_value(CheckMemo &m, double before, double after);

// The rows' activities at x (the model's nv values), their sizes to be
// measured with each column capped at `cap`: rows with a column whose value
// differs (bitwise) from the memo's point summed again; every row where
// nothing was summed yet or the cap differs.
const CheckMemo &memo_rows(CheckMemo &m, const Store &s, const double *x, double cap);
// Row i's measure_row at the memo's point and cap (memo_rows just called):
// its activity is the memo's.
inline RowSize memo_row_size(const CheckMemo &m, const Store &s, int i) {
  return measure_row(s.row(i), m.x.data());
}

// dual_gradient's resid, scale and gmax for an LP (no quadratic terms) at
// `pi` and `cost`: the columns whose cost differs from the memo's, or with
// an entry in a row whose multiplier does, summed again down their column in
// increasing row order (as dual_gradient's pass over the rows sums them).
void memo_gradient(CheckMemo &m, const Store &s, const std::vector<double> &cost, const std::vector<double> &pi,
                   std::vector<double> &resid, std::vector<double> &scale, double &gmax);
// The same brought into the memo itself (m.grad, m.gscale, m.gmax); false,
// with the memo as it was, where cost or pi are not of the model's sizes.
bool memo_gradient_at(CheckMemo &m, const Store &s, const std::vector<double> &cost, const std::vector<double> &pi);

// sum_j |cost_j x_j| in increasing j for an LP whose x the memo holds
// (memo_rows at x) and whose costs it holds (memo_gradient_at at cost
// returned true since): the memo's where x and the costs are those it was
// summed at, else summed and kept.
double memo_objective_terms(CheckMemo &m, const std::vector<double> &cost, const double *x);

// The columns and rows whose bounds, sides, costs or types the store's
// value journal lists since `j`'s mark (ascending, once), with the memo's
// versions `j` read still current (x, rows, gradient as `what` asks: bits
// 1, 2, 4) and `sense` and the tolerances as `j` had them; false where any
// of that does not hold, and the part is judged in full.
bool judged_since(const CheckMemo &m, const Judged &j, const Store &s, int what, int sense, double tol,
                  double tol2, double tol3, std::vector<int> &cols, std::vector<int> &rows);
// Records that a part was judged now (full or in part).
void judged_now(const CheckMemo &m, Judged &j, const Store &s, int sense, double tol, double tol2, double tol3);
// Replaces the adds of `log` at the increasing indices `at` by those of
// `now` (the same elements judged again, in increasing index); false where
// the log's first add is at one of them and is not made again there (its
// successor is unknown: the pass is made in full).
bool merge_adds(ResidualLog &log, const std::vector<int> &at, const ResidualLog &now);

// measure_violations of an LP of continuous columns at x, whose rows the
// memo holds at x (memo_rows just called): where the memo's X and rows are
// those it measured last, only the bounds and sides set since are measured
// again, each violation's sum and largest made from the positive terms in
// order (a zero adds nothing), as measure_violations makes them; false
// where the model has column kinds (the caller measures).
bool memo_violations(CheckMemo &m, const Run &r, const std::vector<double> &x, Results &res);

// ---- for the test suite: the memo's measures against a full pass ----

// With `on`, every answer check that reads a memo is made again without it
// and the two compared bitwise (residuals, verdict, RC), and so are the
// activities the stored slacks are made from with row_activity's; the
// counts start again.
void set_check_memo_verify(bool on);
// The comparisons made since, those that differed, the passes that
// measured only some rows or columns again, and the parts of the check
// judged again only at the bounds and sides set since (judged_since; any
// run's, compared or not).
void check_memo_counts(long long *read, long long *differed, long long *partial, long long *judged);
// Whether the check of run r is to be compared (verify mode, a memo read).
bool verifying_check_memo(const Run &r);
// The check `check` made again on `before` (the results as they were before
// the memo's check) without the memo, compared with res's, and the memo's
// point size with model_point_size's.
void verify_memo_check(const Run &r, Results &res, int status, const Results &before,
                       void (*check)(const Run &, Results &, int));
// The activities `act` at x against row_activity's, in verify mode.
void verify_memo_activity(const Run &r, const double *x, const std::vector<double> &act);

}  // namespace qlx
