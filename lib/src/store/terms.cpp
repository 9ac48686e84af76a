#include "store/terms.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace qlx {
namespace {

// Drops the terms whose value is zero (parallel arrays), keeping the order;
// returns the new length.
template <class... Index>
int drop_zeros(int n, double *val, Index *...ind) {
  int kept = 0;
  for (int k = 0; k < n; ++k)
    if (val[k] != 0.0) {
      ((ind[kept] = ind[k]), ...);
      val[kept++] = val[k];
    }
  return kept;
}

// Merges terms in place by a key: first appearances keep their order,
// repeats are added to them. Keys are hashed, never used as positions.
template <class Key, class Move>
int merge_by_key(int n, double *val, Key key, Move move) {
  std::unordered_map<decltype(key(0)), int> at;
  at.reserve(static_cast<size_t>(n) * 2);
  int out = 0;
  for (int k = 0; k < n; ++k) {
    auto it = at.find(key(k));
    if (it == at.end()) {
      at.emplace(key(k), out);
      move(out, k);
      val[out++] = val[k];
    } else {
      val[it->second] += val[k];
    }
  }
  return out;
}

}  // namespace

void merge_sorted(std::vector<std::pair<int, double>> &t) {
  bool sorted = true;
  for (size_t k = 1; k < t.size(); ++k)
    if (t[k].first <= t[k - 1].first) {
      sorted = false;
      break;
    }
  if (!sorted && t.size() <= 32) {
    // Short lists (most rows): a stable insertion sort, which needs no
    // buffer, unlike the library's stable sort.
    for (size_t k = 1; k < t.size(); ++k) {
      std::pair<int, double> x = t[k];
      size_t j = k;
      for (; j > 0 && x.first < t[j - 1].first; --j) t[j] = t[j - 1];
      t[j] = x;
    }
  } else if (!sorted) {
    std::stable_sort(t.begin(), t.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
  }
  size_t out = 0;
  for (size_t k = 0; k < t.size();) {
    int idx = t[k].first;
    double sum = 0.0;
    for (; k < t.size() && t[k].first == idx; ++k) sum += t[k].second;
    if (sum != 0.0) t[out++] = {idx, sum};
  }
  t.resize(out);
}

void gather_terms(int n, const int *ind, const double *val, std::vector<std::pair<int, double>> &out) {
  out.resize(n);
  for (int k = 0; k < n; ++k) out[k] = {ind[k], val[k]};
  merge_sorted(out);
}

void merge_quadratic(int n, const int *row, const int *col, const double *val,
                     std::vector<int> &qi, std::vector<int> &qj, std::vector<double> &qv) {
  qi.resize(n), qj.resize(n), qv.assign(val, val + n);
  for (int k = 0; k < n; ++k) qi[k] = std::min(row[k], col[k]), qj[k] = std::max(row[k], col[k]);
  int len = clean_pairs(n, qi.data(), qj.data(), qv.data());
  qi.resize(len), qj.resize(len), qv.resize(len);
}

int clean_terms(int n, int *ind, double *val) {
  int out = 0;
  if (n <= 32) {
    // Short rows (the common case) merge by scanning the kept prefix: no
    // allocation, and the same result as the hash.
    for (int k = 0; k < n; ++k) {
      int j = 0;
      while (j < out && ind[j] != ind[k]) ++j;
      if (j == out) ind[out] = ind[k], val[out++] = val[k];
      else val[j] += val[k];
    }
  } else {
    out = merge_by_key(n, val, [&](int k) { return ind[k]; },
                       [&](int to, int from) { ind[to] = ind[from]; });
  }
  return drop_zeros(out, val, ind);
}

int clean_pairs(int n, int *ind0, int *ind1, double *val) {
  bool increasing = true;  // pairs in strictly increasing order cannot repeat
  for (int k = 1; k < n && increasing; ++k)
    increasing = ind0[k - 1] < ind0[k] || (ind0[k - 1] == ind0[k] && ind1[k - 1] < ind1[k]);
  if (increasing) return drop_zeros(n, val, ind0, ind1);
  int out = merge_by_key(
      n, val,
      [&](int k) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(ind0[k])) << 32) |
               static_cast<uint32_t>(ind1[k]);
      },
      [&](int to, int from) { ind0[to] = ind0[from], ind1[to] = ind1[from]; });
  return drop_zeros(out, val, ind0, ind1);
}

}  // namespace qlx
