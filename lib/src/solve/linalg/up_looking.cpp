// The shared symbolic phases and the up-looking factorisation of
// up_looking.h.
#include "solve/linalg/up_looking.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "solve/linalg/sparse_ldl.h"

namespace qlx {

// The first pass counts each permuted column's entries one place ahead in p, and the second places
// them after the prefix sum. An entry whose row and column go to places 5 and 2 lands in column 5,
// row 2, so the result stays upper triangular. Rows within a column are not sorted.
void permute_upper(int n, const int *cp, const int *ri, const int *pinv, PermutedUpper &up) {
  const int nnz = cp[n];
  up.p.assign(static_cast<std::size_t>(n) + 1, 0);
  up.i.resize(static_cast<std::size_t>(nnz)), up.t.resize(static_cast<std::size_t>(nnz));
  // A counting sort by the later of each entry's row and column.
  for (int j = 0; j < n; ++j)
    for (int t = cp[j]; t < cp[j + 1]; ++t) ++up.p[std::max(pinv[ri[t]], pinv[j]) + 1];
  for (int k = 0; k < n; ++k) up.p[k + 1] += up.p[k];
  std::vector<int> at(up.p.begin(), up.p.end() - 1);
  for (int j = 0; j < n; ++j)
    for (int t = cp[j]; t < cp[j + 1]; ++t) {
      const int a = pinv[ri[t]], b = pinv[j];
      const int q = at[std::max(a, b)]++;
      up.i[q] = std::min(a, b), up.t[q] = t;
    }
}

void elimination_tree(int n, const PermutedUpper &up, std::vector<int> &parent) {
  // Each node's furthest ancestor found so far (path compression).
  std::vector<int> anc(static_cast<std::size_t>(n), -1);
  parent.assign(static_cast<std::size_t>(n), -1);
  // Column k climbs from each of its rows to the root found so far and hangs that root under k.
  // With parent[0] = 1 and column 2 holding rows 0 and 1, the climb visits 0, then 1, and sets
  // parent[1] = 2; row 1 then finds anc[1] = 2 and stops.
  for (int k = 0; k < n; ++k)
    for (int q = up.p[k]; q < up.p[k + 1]; ++q)
      for (int i = up.i[q]; i != -1 && i < k;) {
        const int next = anc[i];
        anc[i] = k;
        if (next == -1) parent[i] = k;
        i = next;
      }
}

void column_counts(int n, const PermutedUpper &up, const std::vector<int> &parent, std::vector<int> &cc) {
  cc.assign(static_cast<std::size_t>(n), 1);
  std::vector<int> mark(static_cast<std::size_t>(n), -1);
  for (int k = 0; k < n; ++k) {
    // Marking k first ends each walk at the diagonal, and a node already marked for this row ends
    // it sooner, so no column is counted twice. The walk has no test for -1: parent must come from
    // this same triangle.
    mark[k] = k;
    for (int q = up.p[k]; q < up.p[k + 1]; ++q)
      for (int i = up.i[q]; mark[i] != k; i = parent[i]) mark[i] = k, ++cc[i];
  }
}

bool UpLookingPattern::make(int size, PermutedUpper &&up, const std::vector<int> &parent, const std::vector<int> &cc) {
  clear();
  // Summed in double, since the int positions computed below could overflow before the test.
  double total = 0.0;
  for (int j = 0; j < size; ++j) total += cc[j] - 1.0;
  if (total >= std::numeric_limits<int>::max() / 2) return false;
  n = size;
  // By columns: row k's columns are the nodes on the tree's paths from its
  // entries up to k, met row by row, so each column's rows ascend.
  lp.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int j = 0; j < n; ++j) lp[j + 1] = lp[j] + cc[j] - 1;
  const int lnz = lp[n];
  li.assign(static_cast<std::size_t>(lnz), 0);
  std::vector<int> at(lp.begin(), lp.end() - 1), mark(static_cast<std::size_t>(n), -1);
  for (int r = 0; r < n; ++r) {
    mark[r] = r;
    for (int q = up.p[r]; q < up.p[r + 1]; ++q)
      for (int i = up.i[q]; mark[i] != r; i = parent[i]) mark[i] = r, li[at[i]++] = r;
  }
  // By rows: the transpose, each row's columns ascending.
  rp.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int q = 0; q < lnz; ++q) ++rp[li[q] + 1];
  for (int r = 0; r < n; ++r) rp[r + 1] += rp[r];
  rj.assign(static_cast<std::size_t>(lnz), 0), rq.assign(static_cast<std::size_t>(lnz), 0);
  std::copy(rp.begin(), rp.end() - 1, at.begin());
  // Walking the columns in ascending order is what makes rj ascend within each row.
  for (int j = 0; j < n; ++j)
    for (int q = lp[j]; q < lp[j + 1]; ++q) {
      const int w = at[li[q]]++;
      rj[w] = j, rq[w] = q;
    }
  k = std::move(up);
  return true;
}

void UpLookingPattern::clear() {
  n = 0;
  // Swapping with an empty vector releases the memory, which the vector's own clear() would keep.
  for (auto *v : {&k.p, &k.i, &k.t, &lp, &li, &rp, &rj, &rq}) std::vector<int>().swap(*v);
}

namespace {

// |v| and whether v is finite, for double and DoubleWord alike (the
// standard library's take no DoubleWord).
template <class T>
T magnitude(T v) {
  return v < 0 ? -v : v;
}
template <class T>
bool finite(T v) {
  // Infinity less itself is NaN, as is NaN less itself, and NaN equals nothing.
  return v - v == T(0);
}

}  // namespace

template <class T>
UpLookingEnd up_looking_factor(const UpLookingPattern &pat, const double *kx, const int *order, const PivotRule &rule,
                               const UpLookingStop &stop, T *lx, T *d, T *y) {
  // y holds the row being made and is zero between rows.
  const int n = pat.n;
  const int *skp = pat.k.p.data(), *ski = pat.k.i.data(), *skt = pat.k.t.data();
  const int *lp = pat.lp.data(), *li = pat.li.data(), *rp = pat.rp.data(), *rj = pat.rj.data(), *rq = pat.rq.data();
  std::fill(y, y + n, T(0));
  double since = 0.0;
  for (int k = 0; k < n; ++k) {
    if (stop.check && since >= stop.every) {
      if (stop.check(stop.arg, since)) return UpLookingEnd::kStopped;
      since = 0.0;
    }
    // The diagonal lands in y[k]; += sums repeated entries.
    for (int q = skp[k]; q < skp[k + 1]; ++q) y[ski[q]] += kx[skt[q]];
    T dk = y[k];
    y[k] = T(0);
    // The ascending order matters: y[j] is final once the columns before j have been taken out.
    // Column j's places before pos hold rows between j and k, finished earlier, and the y entries
    // they touch are zeroed when their own turn comes.
    for (int r = rp[k]; r < rp[k + 1]; ++r) {
      const int j = rj[r], pos = rq[r];
      const T yj = y[j];
      y[j] = T(0);
      for (int p = lp[j]; p < pos; ++p) y[li[p]] -= lx[p] * yj;
      // y[j] holds l d[j], so l yj is l^2 d[j]. For K = [4 2; 2 3], yj = 2, l = 2 / 4 = 0.5 and
      // the pivot is 3 - 0.5 * 2 = 2.
      const T l = yj / d[j];
      lx[pos] = l;
      dk -= l * yj;
      since += pos - lp[j];
    }
    if (rule.checked) {
      // The negated comparison also refuses NaN; positive infinity passes it and needs the second
      // test.
      if (!(magnitude(dk) > T(rule.tiny)) || !finite(dk)) return UpLookingEnd::kRefused;
    } else {
      dk = signed_pivot(rule, order[k], dk);
    }
    d[k] = dk;
  }
  return UpLookingEnd::kDone;
}

template <class T>
void ldl_solve_columns(int n, const int *lp, const int *li, const T *lx, const T *d, T *y) {
  for (int j = 0; j < n; ++j) {
    const T yj = y[j];
    if (yj != T(0))
      for (int p = lp[j]; p < lp[j + 1]; ++p) y[li[p]] -= lx[p] * yj;
  }
  for (int k = 0; k < n; ++k) y[k] /= d[k];
  // Entries of y below j are already final here. A column of three entries puts its first and
  // third products in s0 and its second in s1.
  for (int j = n - 1; j >= 0; --j) {
    T s0 = 0, s1 = 0;
    int p = lp[j];
    const int e = lp[j + 1];
    for (; p + 2 <= e; p += 2) s0 += lx[p] * y[li[p]], s1 += lx[p + 1] * y[li[p + 1]];
    if (p < e) s0 += lx[p] * y[li[p]];
    y[j] -= s0 + s1;
  }
}

// The template bodies are in this source file, so a further scalar type needs its own
// instantiation here to link.
template void ldl_solve_columns<double>(int, const int *, const int *, const double *, const double *, double *);
template void ldl_solve_columns<DoubleWord>(int, const int *, const int *, const DoubleWord *, const DoubleWord *,
                                            DoubleWord *);

template UpLookingEnd up_looking_factor<double>(const UpLookingPattern &, const double *, const int *,
                                                const PivotRule &, const UpLookingStop &, double *, double *,
                                                double *);
template UpLookingEnd up_looking_factor<DoubleWord>(const UpLookingPattern &, const double *, const int *,
                                                    const PivotRule &, const UpLookingStop &, DoubleWord *,
                                                    DoubleWord *, DoubleWord *);

}  // namespace qlx
