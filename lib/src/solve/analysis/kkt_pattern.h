// The pattern of a model's KKT system [H, J'; J, -D] as an interior-point
// engine factors it, and its symbolic factor in a fill-reducing order: the
// engine-neutral part of the engines' cost models (conic/cost.*,
// ipopt/cost.*), which price the factor's work at their own rates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "solve/analysis/facts.h"
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

namespace qlx {

// Nodes 0..nodes-1 (the columns, then one per row of J); every node has its
// diagonal, `at` the upper triangle's other entries in the order added.
struct KktPattern {
  size_t nodes = 0;
  std::vector<std::pair<int, int>> at;  // (row, column) of the upper triangle, in the order added
  void add(int a, int b) { at.push_back({std::min(a, b), std::max(a, b)}); }
};

// An engine that gives some quadratics as a sum of squares over their
// factor (new columns y = L'x with rows y - L'x = 0, the quadratic over
// y): the columns of the objective's and of a row's quadratic it factors,
// 0 where it keeps the terms. Null members: none factored.
struct KktFactoring {
  size_t (*objective)(const Store &s) = nullptr;
  size_t (*row)(const QConstr &c) = nullptr;
};

// The KKT system of the model: H the objective's pairs and each quadratic
// row's (a cone's perspective form, with `f` giving the cones, also pairs
// its quadratic's columns with its head's), J a node per linear row and per
// quadratic row over its columns; a quadratic that `factoring` factors is
// as that engine gets it.
KktPattern model_kkt(const Store &s, const ModelFacts *f, const KktFactoring *factoring = nullptr);

// The symbolic factor of k in a fill-reducing order (linalg/order.h). False
// where the system is too large to number in 32-bit integers or to analyse.
bool analyse_kkt(const KktPattern &k, SupernodalLdl &ldl);

// The same with the nodes of more than 10 sqrt(n) neighbours (dense rows,
// and the columns under many of them) last, the others in the fill-reducing
// order of what remains without them: the order a multifrontal solver
// comes near, which factors those nodes in one dense front whatever their
// own pattern; *dense_pairs gets that front's multiply-add pairs (d^3/6
// for d of them).
bool analyse_dense_last(const KktPattern &k, SupernodalLdl &ldl, double *dense_pairs);

// The distinct columns of a quadratic's pairs.
size_t distinct_columns(std::span<const int> a, std::span<const int> b);

}  // namespace qlx
