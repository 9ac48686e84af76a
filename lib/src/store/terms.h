// Merging the terms of sparse vectors and quadratic forms as callers give
// them: repeated indices summed (in their order), zero sums dropped. Pure
// functions on the caller's arrays; the store's appends use them, and so do
// QLXclean2 and QLXclean3.
#pragma once

#include <utility>
#include <vector>

namespace qlx {

// Sorts (index, value) pairs by index (stably) and merges repeats.
void merge_sorted(std::vector<std::pair<int, double>> &terms);
// A sorted, merged copy of a sparse vector given by a caller.
void gather_terms(int n, const int *ind, const double *val, std::vector<std::pair<int, double>> &out);
// Quadratic terms: (i,j) and (j,i) are one term, stored as (min, max) in the
// order of first appearance.
void merge_quadratic(int n, const int *row, const int *col, const double *val,
                     std::vector<int> &qi, std::vector<int> &qj, std::vector<double> &qv);

// QLXclean2 and QLXclean3, in place: terms keep the order of their first
// appearance; returns the new length. Indices are not checked (any int).
// May throw std::bad_alloc for long lists.
int clean_terms(int n, int *ind, double *val);
int clean_pairs(int n, int *ind0, int *ind1, double *val);

}  // namespace qlx
