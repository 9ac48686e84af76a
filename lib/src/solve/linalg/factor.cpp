// Factors of positive semi-definite quadratics (factor.h): the terms split
// into independent blocks, each factored sparsely in a fill-reducing order
// (a semi-definite one by elimination on its graph, psd_rows), or densely
// in its columns' order, or by a pivoted Cholesky factorisation that stops
// at its rank.
#include "solve/linalg/factor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

#include "solve/libs/blas_api.h"
#include "solve/linalg/amd.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/run/run.h"
#include "solve/run/time/stop_poll.h"

namespace qlx {
namespace {

int find_root(std::vector<int> &parent, int a) {
  while (parent[a] != a) a = parent[a] = parent[parent[a]];
  return a;
}

}  // namespace

namespace {

// Blocks from this size on whose terms fill at most this share of the
// square are factored sparsely in a fill-reducing order; smaller or denser
// ones are factored densely, which is faster there.
constexpr size_t kSparseFactorMin = 64;
constexpr double kSparseFactorShare = 0.1;

// What the factors of a quadratic's blocks show about its matrix Q. A
// factorisation without pivoting that runs to the end with positive pivots
// is exact, rounding included, for Q + E with ||E||_2 <= g trace(Q) /
// (1 - g), g = (m + 1) u / (1 - (m + 1) u) for a block of m columns (the
// bound of a Cholesky factorisation, which holds for LDL' with D > 0): Q
// then has no eigenvalue below minus that. A pivoted factorisation shows
// nothing of the kind.
struct FactorProof {
  bool pivoted = false;
  double worst = 0.0;    // the largest bound on ||E||_2 of a block
  double diag_sq = 0.0;  // the sum of Q's squared diagonal entries, at most ||Q||_F^2
  void definite(size_t m, double trace, double diag_sq_block) {
    const double ku = static_cast<double>(m + 1) * 1.1102230246251565e-16;
    const double g = ku < 0.5 ? ku / (1.0 - ku) : INFINITY;
    worst = std::max(worst, g < 1.0 ? g * trace / (1.0 - g) : INFINITY);
    diag_sq += diag_sq_block;
  }
};

// A block's upper triangle by columns (repeated entries are summed by the
// factorisations, and the ordering accepts them), its diagonal, and the
// diagonal's largest entry, which sets rounding size as in the dense case.
void block_upper(size_t m, const std::vector<size_t> &terms, const std::vector<int> &local, const std::vector<int> &ti,
                 const std::vector<int> &tj, std::span<const double> qv, SymCsc &k, std::vector<double> &diag,
                 double &top) {
  k.n = static_cast<int>(m);
  k.p.assign(m + 1, 0);
  for (size_t t : terms) ++k.p[std::max(local[ti[t]], local[tj[t]]) + 1];
  for (size_t c = 0; c < m; ++c) k.p[c + 1] += k.p[c];
  k.i.resize(terms.size()), k.x.resize(terms.size());
  std::vector<int> at(k.p.begin(), k.p.end() - 1);
  diag.assign(m, 0.0);
  for (size_t t : terms) {
    int r = local[ti[t]], c = local[tj[t]];
    if (r > c) std::swap(r, c);
    k.i[at[c]] = r;
    k.x[at[c]++] = r == c ? qv[t] : qv[t] / 2;
    if (r == c) diag[c] += qv[t];
  }
  top = 0.0;
  for (double v : diag) top = std::max(top, std::fabs(v));
}

// A block's sparse factor Q = P'LDL'P in the fill-reducing order (amd.h),
// as the rows sqrt(D) L' P, each pivot first (so that no later row of the
// block holds it). False, with nothing added, where the block is small or
// dense, the ordering cannot be had, or a pivot is not above rounding size:
// the dense factorisations then decide (the pivoted one is rank-revealing).
bool sparse_definite_factor(const std::vector<int> &members, const std::vector<size_t> &terms,
                            const std::vector<int> &local, const std::vector<int> &ti, const std::vector<int> &tj,
                            std::span<const double> qv, const std::vector<int> &cols, std::vector<ConeRow> &f,
                            FactorProof &proof) {
  const size_t m = members.size();
  if (m < kSparseFactorMin || static_cast<double>(terms.size()) > kSparseFactorShare * static_cast<double>(m) * m)
    return false;
  const int n = static_cast<int>(m);
  SymCsc k;
  double top = 0.0;
  std::vector<double> diag;
  block_upper(m, terms, local, ti, tj, qv, k, diag, top);
  const double tiny = 1e-14 * top;
  std::vector<int> perm;
  if (!amd_order(n, k.p.data(), k.i.data(), perm)) return false;
  SparseLdl ldl;
  if (!ldl.factor(k, perm, tiny)) return false;
  for (double d : ldl.d())
    if (!(d > tiny)) return false;
  double trace = 0.0, diag_sq = 0.0;
  for (double v : diag) trace += v, diag_sq += v * v;
  proof.definite(m, trace, diag_sq);
  auto column = [&](int j) { return cols[members[ldl.perm()[j]]]; };
  for (int j = 0; j < n; ++j) {
    const double root_d = std::sqrt(ldl.d()[j]);
    ConeRow out;
    const int from = ldl.lp()[j], to = ldl.lp()[j + 1];
    out.idx.reserve(static_cast<size_t>(to - from) + 1), out.val.reserve(static_cast<size_t>(to - from) + 1);
    out.add(column(j), root_d);
    for (int q = from; q < to; ++q) out.add(column(ldl.li()[q]), root_d * ldl.lx()[q]);
    f.push_back(std::move(out));
  }
  return true;
}

// A sparse block that is not definite: the rows of psd_rows (pivots kept
// at a fair share of their diagonals, the small ones the largest first,
// zero pivots left out with what is left of them within psdtol, as the
// dense pivoted factorisation leaves it), each pivot first. False, with
// nothing added, where the block is small or dense or not PSD within
// psdtol: the dense pivoted factorisation then decides.
bool sparse_psd_factor(const std::vector<int> &members, const std::vector<size_t> &terms, const std::vector<int> &local,
                       const std::vector<int> &ti, const std::vector<int> &tj, std::span<const double> qv,
                       const std::vector<int> &cols, double psdtol, std::vector<ConeRow> &f) {
  const size_t m = members.size();
  if (m < kSparseFactorMin || static_cast<double>(terms.size()) > kSparseFactorShare * static_cast<double>(m) * m)
    return false;
  SymCsc k;
  double top = 0.0;
  std::vector<double> diag;
  block_upper(m, terms, local, ti, tj, qv, k, diag, top);
  SparseRows rows;
  // The elimination's budget: the dense factorisation's work, which a
  // failed try must not exceed by much.
  const double dense_work = static_cast<double>(m) * m * m / 3.0;
  if (!psd_rows(k, 1e-14 * top, psdtol, rows, std::min(2e8, dense_work))) return false;
  for (size_t r = 0; r + 1 < rows.start.size(); ++r) {
    ConeRow out;
    for (int q = rows.start[r]; q < rows.start[r + 1]; ++q) out.add(cols[members[rows.idx[q]]], rows.val[q]);
    f.push_back(std::move(out));
  }
  return true;
}

// sum a[c] b[c] over c < n, in four running sums: the factorisations' inner
// products, which one sum would hold to the latency of each addition.
double dot4(const double *a, const double *b, size_t n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  size_t c = 0;
  for (; c + 4 <= n; c += 4) s0 += a[c] * b[c], s1 += a[c + 1] * b[c + 1], s2 += a[c + 2] * b[c + 2], s3 += a[c + 3] * b[c + 3];
  for (; c < n; ++c) s0 += a[c] * b[c];
  return (s0 + s1) + (s2 + s3);
}

// The largest dense block the factor of definite_factor is tried on: the
// convexity test factorises no larger one (convex.cpp), and a failed try
// costs the model's facts as much as a factor.
constexpr size_t kDefiniteDenseMost = 2000;


// A quadratic's terms split into independent blocks: the columns that
// appear (cols, in increasing order), each term's positions in cols (ti,
// tj; -1 for a zero term), each column's position in its block (local), and
// per block (by its root) its columns and its terms.
struct QuadBlocks {
  std::vector<int> cols, ti, tj, local;
  std::vector<std::vector<int>> members;
  std::vector<std::vector<size_t>> terms;
};

// The columns that appear, numbered in increasing order: through a table
// where the indices are not far above their count, else by sorting.
void number_columns(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, QuadBlocks &q) {
  int bound = 0;
  for (size_t k = 0; k < qv.size(); ++k) bound = std::max({bound, qi[k] + 1, qj[k] + 1});
  std::vector<int> &cols = q.cols, pos;
  if (static_cast<size_t>(bound) <= 4 * qv.size() + 1024) {
    pos.assign(static_cast<size_t>(bound), -1);
    for (size_t k = 0; k < qv.size(); ++k)
      if (qv[k] != 0.0) pos[qi[k]] = pos[qj[k]] = 0;
    for (int j = 0; j < bound; ++j)
      if (pos[j] == 0) pos[j] = static_cast<int>(cols.size()), cols.push_back(j);
  } else {
    for (size_t k = 0; k < qv.size(); ++k)
      if (qv[k] != 0.0) cols.push_back(qi[k]), cols.push_back(qj[k]);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  }
  auto at_col = [&](int j) {
    return pos.empty() ? static_cast<int>(std::lower_bound(cols.begin(), cols.end(), j) - cols.begin()) : pos[j];
  };
  q.ti.assign(qv.size(), -1), q.tj.assign(qv.size(), -1);
  for (size_t k = 0; k < qv.size(); ++k)
    if (qv[k] != 0.0) q.ti[k] = at_col(qi[k]), q.tj[k] = at_col(qj[k]);
}

// Independent blocks: the connected components of the terms' graph.
QuadBlocks split_blocks(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv) {
  QuadBlocks q;
  number_columns(qi, qj, qv, q);
  const size_t nc = q.cols.size();
  std::vector<int> parent(nc);
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t k = 0; k < qv.size(); ++k)
    if (q.ti[k] >= 0) parent[find_root(parent, q.ti[k])] = find_root(parent, q.tj[k]);
  std::vector<int> root(nc), count(nc, 0);
  q.local.resize(nc);
  for (size_t a = 0; a < nc; ++a) {
    root[a] = find_root(parent, static_cast<int>(a));
    q.local[a] = count[root[a]]++;
  }
  q.members.resize(nc);
  for (size_t a = 0; a < nc; ++a) q.members[root[a]].push_back(static_cast<int>(a));
  q.terms.resize(nc);
  for (size_t k = 0; k < qv.size(); ++k)
    if (q.ti[k] >= 0) q.terms[root[q.ti[k]]].push_back(k);
  return q;
}

// One block's dense factorisations. The block's symmetric matrix is kept by
// its lower triangle (row-major, A[r][c] for c <= r), rows and columns
// exchanged as pivots are chosen so that the update runs over contiguous
// rows; order[r] is the local column at position r.
class DenseBlock {
 public:
  DenseBlock(const QuadBlocks &q, size_t b, std::span<const double> qv, std::vector<double> &a, std::vector<double> &l,
             std::vector<double> &col, std::vector<int> &order)
      : q_(q), b_(b), m_(q.members[b].size()), A_(a), L_(l), col_(col), order_(order) {
    A_.assign(m_ * m_, 0.0);
    for (size_t k : q.terms[b]) {
      size_t r = static_cast<size_t>(q.local[q.ti[k]]), c = static_cast<size_t>(q.local[q.tj[k]]);
      if (r < c) std::swap(r, c);
      row(r)[c] += r == c ? qv[k] : qv[k] / 2;
    }
    order_.resize(m_);
    std::iota(order_.begin(), order_.end(), 0);
    col_.resize(m_);
    double top = 0.0;
    for (size_t i = 0; i < m_; ++i) top = std::max(top, std::fabs(row(i)[i]));
    tiny_ = 1e-14 * top;
  }

  // A definite block (the usual case) is factored in its columns' order,
  // which keeps the rows' pattern nested as the columns come: the
  // solver's fill-reducing ordering then finds its way fast. It is tried
  // on a copy; a pivot at rounding size sends the block to the pivoted
  // factorisation (false, nothing added).
  bool factor_in_order(std::vector<ConeRow> &f, FactorProof &proof) {
    L_.assign(A_.begin(), A_.end());
    auto lrow = [&](size_t r) { return L_.data() + r * m_; };
    if (!lower_cholesky(L_.data(), m_, tiny_)) return false;
    double trace = 0.0, diag_sq = 0.0;
    for (size_t r = 0; r < m_; ++r) trace += row(r)[r], diag_sq += row(r)[r] * row(r)[r];
    proof.definite(m_, trace, diag_sq);
    for (size_t s = 0; s < m_; ++s) {
      ConeRow out;
      out.idx.reserve(m_ - s), out.val.reserve(m_ - s);
      for (size_t r = s; r < m_; ++r) out.add(column(r), lrow(r)[s]);
      f.push_back(std::move(out));
    }
    return true;
  }

  // Pivoted Cholesky: the largest diagonal left is the next pivot; it
  // stops where every diagonal left is negligible, and the rest must then
  // be within the tolerance (a PSD matrix's off-diagonals are bounded by
  // its diagonals), else the block is not PSD (false).
  // Pivots down to rounding size are kept, so that the factor reproduces
  // the quadratic also far from the origin; psdtol only decides whether
  // what is left counts as zero.
  bool factor_pivoted(double psdtol, std::vector<ConeRow> &f) {
    size_t s = 0;
    for (; s < m_; ++s) {
      poll_stop();
      // An exchange changes no diagonal's size: where the largest is
      // negligible, so are the rest.
      std::swap(order_[s], order_[lower_pivot_to(A_.data(), m_, s)]);
      if (!(row(s)[s] > tiny_)) break;
      pivot_row(s, f);
      eliminate(s);
    }
    for (size_t r = s; r < m_; ++r) {
      if (row(r)[r] < -psdtol) return false;
      for (size_t c = s; c < r; ++c)
        if (std::fabs(row(r)[c]) > psdtol) return false;
    }
    return true;
  }

 private:
  double *row(size_t r) { return A_.data() + r * m_; }
  int column(size_t r) const { return q_.cols[q_.members[b_][order_[r]]]; }

  // The factor's row of pivot s (the pivot first), its column kept in col.
  void pivot_row(size_t s, std::vector<ConeRow> &f) {
    const double root_d = std::sqrt(row(s)[s]);
    ConeRow out;
    out.idx.reserve(m_ - s), out.val.reserve(m_ - s);
    out.add(column(s), root_d);
    for (size_t r = s + 1; r < m_; ++r) {
      col_[r] = row(r)[s] / root_d;
      out.add(column(r), col_[r]);
    }
    f.push_back(std::move(out));
  }

  // The rest of the block less the pivot's column's outer product.
  void eliminate(size_t s) {
    for (size_t r = s + 1; r < m_; ++r) {
      const double l = col_[r];
      if (l == 0.0) continue;
      double *ar = row(r);
      for (size_t c = s + 1; c <= r; ++c) ar[c] -= l * col_[c];
    }
  }

  const QuadBlocks &q_;
  size_t b_, m_;
  std::vector<double> &A_, &L_, &col_;
  std::vector<int> &order_;
  double tiny_ = 0.0;
};

// psd_factor's work. With `definite_only`, a block that is not definite, or
// dense beyond kDefiniteDenseMost, ends it (false, with f incomplete).
bool factor_blocks(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                   std::vector<ConeRow> &f, bool definite_only, FactorProof &proof) {
  const QuadBlocks q = split_blocks(qi, qj, qv);
  // The dense blocks' buffers, reused from block to block.
  std::vector<double> A, L, col;
  std::vector<int> order;
  for (size_t b = 0; b < q.members.size(); ++b) {
    if (q.members[b].empty()) continue;
    const size_t m = q.members[b].size();
    if (sparse_definite_factor(q.members[b], q.terms[b], q.local, q.ti, q.tj, qv, q.cols, f, proof)) continue;
    if (definite_only && m > kDefiniteDenseMost) return false;
    // A sparse block that is not definite stays sparse (its proof is no
    // definite factor's).
    if (!definite_only && sparse_psd_factor(q.members[b], q.terms[b], q.local, q.ti, q.tj, qv, q.cols, psdtol, f)) {
      proof.pivoted = true;
      continue;
    }
    DenseBlock block(q, b, qv, A, L, col, order);
    if (block.factor_in_order(f, proof)) continue;
    if (definite_only) return false;
    proof.pivoted = true;
    if (!block.factor_pivoted(psdtol, f)) return false;
  }
  return true;
}

}  // namespace

bool psd_factor(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                std::vector<ConeRow> &f) {
  FactorProof proof;
  return factor_blocks(qi, qj, qv, psdtol, f, false, proof);
}

bool definite_factor(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double psdtol,
                     std::vector<ConeRow> &f) {
  FactorProof proof;
  // The convexity test's tolerance (convex.cpp: PSDTol, at least 1e-12,
  // times the Frobenius norm), against a lower bound of that norm.
  // (Overflow proves nothing: the bound and the norm must be finite.)
  bool proven = factor_blocks(qi, qj, qv, psdtol, f, true, proof) && !proof.pivoted &&
                std::isfinite(proof.diag_sq) && proof.worst <= std::max(psdtol, 1e-12) * std::sqrt(proof.diag_sq);
  if (!proven) f.clear();
  return proven;
}

namespace {

// proven_definite's factorisations so far (definite_proofs_made).
std::atomic<long long> definite_proofs{0};

bool prove_definite(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double sign) {
  definite_proofs.fetch_add(1, std::memory_order_relaxed);
  const QuadBlocks q = split_blocks(qi, qj, qv);
  std::vector<double> a;
  for (size_t b = 0; b < q.members.size(); ++b) {
    const size_t m = q.members[b].size();
    if (m == 0) continue;
    const bool dense =
        m < kSparseFactorMin || static_cast<double>(q.terms[b].size()) > kSparseFactorShare * static_cast<double>(m) * m;
    if (!dense || m > kDefiniteDenseMost) return false;
    a.assign(m * m, 0.0);
    auto row = [&](size_t r) { return a.data() + r * m; };
    for (size_t k : q.terms[b]) {
      size_t r = static_cast<size_t>(q.local[q.ti[k]]), c = static_cast<size_t>(q.local[q.tj[k]]);
      if (r < c) std::swap(r, c);
      row(r)[c] += sign * (r == c ? qv[k] : qv[k] / 2);
    }
    double trace = 0.0;
    for (size_t r = 0; r < m; ++r) {
      if (!(row(r)[r] > 0.0)) return false;
      trace += row(r)[r];
    }
    // FactorProof's bound on ||E||_2 for the block; four times it leaves
    // room for the rounding of the shift and of the terms' sums, each at
    // most a unit in the last place of trace.
    const double ku = static_cast<double>(m + 1) * 1.1102230246251565e-16;
    const double g = ku / (1.0 - ku);
    const double delta = 4.0 * g * trace / (1.0 - g);
    if (!std::isfinite(delta)) return false;
    for (size_t r = 0; r < m; ++r) row(r)[r] -= delta;
    if (!lower_cholesky(a.data(), m, 0.0)) return false;
  }
  return true;
}

}  // namespace

bool proven_definite(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, double sign,
                     int *memo) {
  if (!memo) return prove_definite(qi, qj, qv, sign);
  if (*memo < 0) *memo = prove_definite(qi, qj, qv, sign) ? 1 : 0;
  return *memo == 1;
}

long long definite_proofs_made() { return definite_proofs.load(std::memory_order_relaxed); }

bool definite_on_all(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, int n,
                     double sign, int *memo) {
  if (n <= 0) return false;
  std::vector<char> held(static_cast<size_t>(n), 0);
  size_t count = 0;
  for (size_t k = 0; k < qv.size(); ++k) {
    if (qv[k] == 0.0) continue;
    for (int j : {qi[k], qj[k]}) {
      if (j < 0 || j >= n) return false;
      if (!held[j]) held[j] = 1, ++count;
    }
  }
  return count == static_cast<size_t>(n) && proven_definite(qi, qj, qv, sign, memo);
}

double newton_room(std::span<const int> qi, std::span<const int> qj, std::span<const double> qv, int n,
                   std::vector<double> &g, double room, double target,
                   const std::function<double(const std::vector<double> &u, std::vector<double> &g)> &bound) {
  std::vector<ConeRow> f;
  if (!psd_factor(qi, qj, qv, 0.0, f)) return room;
  // H = 2 F'F with F triangular in its rows' order: each row's first entry
  // its pivot, its others columns pivoted later. Every column of Q must be
  // a pivot (a full factor); the columns outside Q do not move.
  const size_t nn = static_cast<size_t>(n);
  std::vector<char> pivot(nn, 0);
  for (const ConeRow &row : f) {
    if (row.idx.empty() || static_cast<size_t>(row.idx[0]) >= nn || pivot[row.idx[0]] || !(row.val[0] != 0.0))
      return room;
    pivot[row.idx[0]] = 1;
  }
  for (size_t k = 0; k < qv.size(); ++k)
    if (!pivot[qi[k]] || !pivot[qj[k]]) return room;
  std::vector<double> u(nn, 0.0), b(nn), y(f.size()), next, gn;
  for (int step = 0; step < 3 && !(room < target); ++step) {
    for (size_t j = 0; j < nn; ++j) b[j] = pivot[j] ? -0.5 * g[j] : 0.0;
    // F'y = b, then F v = y (v into b, by pivot column).
    for (size_t t = 0; t < f.size(); ++t) {
      const ConeRow &row = f[t];
      y[t] = b[row.idx[0]] / row.val[0];
      for (size_t e = 1; e < row.idx.size(); ++e) b[row.idx[e]] -= row.val[e] * y[t];
    }
    for (size_t t = f.size(); t-- > 0;) {
      const ConeRow &row = f[t];
      double v = y[t];
      for (size_t e = 1; e < row.idx.size(); ++e) v -= row.val[e] * b[row.idx[e]];
      b[row.idx[0]] = v / row.val[0];
    }
    next = u;
    bool finite = true;
    for (size_t j = 0; j < nn; ++j) {
      if (pivot[j]) next[j] += b[j];
      finite = finite && std::isfinite(next[j]);
    }
    if (!finite) break;
    const double rn = bound(next, gn);
    if (!(rn < room)) break;
    room = rn, u.swap(next), g.swap(gn);
  }
  return room;
}

bool lower_cholesky_blas(double *a, size_t m, bool &refused) {
  std::string why;
  const BlasApi *blas = blas_api(why);
  if (!blas) return false;
  poll_stop();
  // Our lower triangle by rows is dpotrf's upper one by columns.
  const std::int64_t n = static_cast<std::int64_t>(m);
  std::int64_t info = 0;
  const int before = blas->openblas_set_num_threads_local(1);
  blas->scipy_dpotrf_64_("U", &n, a, &n, &info, 1);
  blas->openblas_set_num_threads_local(before);
  refused = info != 0;
  return true;
}

bool lower_cholesky(double *a, size_t m, double floor) {
  auto row = [&](size_t r) { return a + r * m; };
  bool refused = false;
  if (m >= kBlasCholeskyMin && lower_cholesky_blas(a, m, refused)) {
    if (refused) return false;
    for (size_t s = 0; s < m; ++s) {
      const double d = row(s)[s] * row(s)[s];
      if (!(d > floor) || !std::isfinite(d)) return false;
    }
    return true;
  }
  for (size_t s = 0; s < m; ++s) {
    poll_stop();
    const double d = row(s)[s] - dot4(row(s), row(s), s);
    if (!(d > floor) || !std::isfinite(d)) return false;
    const double root_d = std::sqrt(d);
    row(s)[s] = root_d;
    for (size_t r = s + 1; r < m; ++r) row(r)[s] = (row(r)[s] - dot4(row(r), row(s), s)) / root_d;
  }
  return true;
}

size_t lower_cholesky_pivoted(double *a, size_t m, double floor, std::vector<int> &order) {
  auto row = [&](size_t r) { return a + r * m; };
  order.resize(m);
  std::iota(order.begin(), order.end(), 0);
  for (size_t s = 0; s < m; ++s) {
    poll_stop();
    std::swap(order[s], order[lower_pivot_to(a, m, s)]);
    const double d = row(s)[s];
    if (!(d > floor) || !std::isfinite(d)) return s;
    const double root_d = std::sqrt(d);
    row(s)[s] = root_d;
    for (size_t r = s + 1; r < m; ++r) row(r)[s] /= root_d;
    for (size_t r = s + 1; r < m; ++r) {
      const double l = row(r)[s];
      if (l == 0.0) continue;
      double *ar = row(r);
      for (size_t c = s + 1; c <= r; ++c) ar[c] -= l * row(c)[s];
    }
  }
  return m;
}

size_t lower_pivot_to(double *a, size_t m, size_t s) {
  auto row = [&](size_t r) { return a + r * m; };
  size_t e = s;
  for (size_t q = s + 1; q < m; ++q)
    if (row(q)[q] > row(e)[e]) e = q;
  if (e != s) {
    std::swap(row(s)[s], row(e)[e]);
    for (size_t c = 0; c < s; ++c) std::swap(row(s)[c], row(e)[c]);
    for (size_t c = s + 1; c < e; ++c) std::swap(row(c)[s], row(e)[c]);
    for (size_t r = e + 1; r < m; ++r) std::swap(row(r)[s], row(r)[e]);
  }
  return e;
}

}  // namespace qlx
