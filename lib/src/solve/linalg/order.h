// The fill-reducing order of every sparse symmetric factorisation here:
// SuiteSparse's approximate minimum degree order (AMD), compiled into the
// library from HiGHS's release source (cmake/amd_source.cmake), with its
// default settings: nodes of more than max(16, 10 sqrt(n)) neighbours
// (dense rows) are set aside and come last, and aggressive absorption is
// on. It orders the
// pattern of A + A' (one triangle or both may be given) by least
// approximate external degree on the quotient graph, with mass elimination
// and supervariables, and post-orders the assembly tree, so that a
// supervariable's nodes are consecutive and a subtree's come together.
#pragma once

#include <memory>
#include <vector>

namespace qlx {

// What the order's own elimination counts: the entries of L below the
// diagonal and its factorisation's multiply-add pairs column by column
// (sum of c (c + 1) / 2 over columns of c entries below the diagonal),
// upper bounds: slight ones (a few in ten thousand) where no node was set
// aside as dense, since AMD's mass elimination works on approximate
// degrees, rough ones where nodes were; and how many were.
struct OrderStats {
  double lnz = 0.0;
  double pairs = 0.0;
  int dense = 0;
};

// The order of a symmetric pattern of n nodes given column by column
// (column c: rows i[t] for p[c] <= t < p[c + 1]): one triangle or both,
// repeated entries and the diagonal allowed. perm[k] is the node that comes
// k-th. False (perm empty) only where the pattern is not one (n negative,
// starts decreasing, a row outside 0..n-1); every pattern gets an order,
// in time about linear in its size for the patterns of sparse systems
// (std::bad_alloc where its work space cannot be had).
bool amd_order(int n, const int *p, const int *i, std::vector<int> &perm, OrderStats *stats = nullptr);

// The orderings of the run under way on this thread: while a scope is
// alive, amd_order keeps the orders it makes (a few, the latest) with their
// patterns, and a pattern given again, value for value, gets its kept
// order rather than a second elimination (a re-solve of the same system, a
// backend's setup after its cost model's analysis). A scope made inside
// another on the same thread uses the outer one's.
class OrderMemoScope {
 public:
  OrderMemoScope();
  ~OrderMemoScope();
  OrderMemoScope(const OrderMemoScope &) = delete;
  OrderMemoScope &operator=(const OrderMemoScope &) = delete;
  struct Memo;

 private:
  std::unique_ptr<Memo> memo_;
};

// The process's count of orders made and orders taken from a scope's memo,
// and, since the last reset_order_counts (which starts the tracking), of
// orders made of a pattern already ordered once since then: for tests that
// check that a run orders each pattern once.
struct OrderCounts {
  long long made = 0, reused = 0, repeated = 0;
};
OrderCounts order_counts();
void reset_order_counts();

// The entries of L below the diagonal, column by column in the order perm
// (perm[k] the node that comes k-th; empty: the natural order), of the
// same kind of pattern: the symbolic count of a factorisation in that
// order, for measuring an order's fill. Empty where the pattern or perm is
// not one.
std::vector<int> factor_column_counts(int n, const int *p, const int *i, const std::vector<int> &perm);

}  // namespace qlx
