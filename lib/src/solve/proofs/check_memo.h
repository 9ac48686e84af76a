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
  // The rows at x: measure_row's sizes with columns capped at `cap`, and
  // their activities apart (what the stored slacks are made from).
  bool rows_at = false;
  double cap = 0.0;
  std::vector<double> x, act;
  std::vector<RowSize> rows;
  // The objective's gradient less A'Pi at pi and cost, and its scale
  // (dual_gradient's resid and scale), and the largest |cost_j| (gmax).
  bool grad_at = false;
  std::vector<double> pi, cost, grad, gscale;
  double gmax = 0.0;
  // Marks and lists of the rows and columns to measure again.
  std::vector<char> row_mark, col_mark;
  std::vector<int> list;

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

// The rows' sizes and activities at x (the model's nv values) with each
// column capped at `cap`: rows with a column whose value differs (bitwise)
// from the memo's point measured again; every row where nothing was
// measured yet or the cap differs.
const CheckMemo &memo_rows(CheckMemo &m, const Store &s, const double *x, double cap);

// dual_gradient's resid, scale and gmax for an LP (no quadratic terms) at
// `pi` and `cost`: the columns whose cost differs from the memo's, or with
// an entry in a row whose multiplier does, summed again down their column in
// increasing row order (as dual_gradient's pass over the rows sums them).
void memo_gradient(CheckMemo &m, const Store &s, const std::vector<double> &cost, const std::vector<double> &pi,
                   std::vector<double> &resid, std::vector<double> &scale, double &gmax);
// The same brought into the memo itself (m.grad, m.gscale, m.gmax); false,
// with the memo as it was, where cost or pi are not of the model's sizes.
bool memo_gradient_at(CheckMemo &m, const Store &s, const std::vector<double> &cost, const std::vector<double> &pi);

// ---- for the test suite: the memo's measures against a full pass ----

// With `on`, every answer check that reads a memo is made again without it
// and the two compared bitwise (residuals, verdict, RC), and so are the
// activities the stored slacks are made from with row_activity's; the
// counts start again.
void set_check_memo_verify(bool on);
// The comparisons made since, those that differed, and the passes that
// measured only some rows or columns again (any run's, compared or not).
void check_memo_counts(long long *read, long long *differed, long long *partial);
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
