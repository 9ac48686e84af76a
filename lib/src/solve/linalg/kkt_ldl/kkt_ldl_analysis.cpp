// The symbolic analysis of the supernodal LDL' factorisation (kkt_ldl.h):
// the order postordered on its elimination tree, the supernodes, their
// rows, blocks and workspaces and where K's entries land; the choice of the
// column-by-column layout, the storage, and the estimates of the time.
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

#include <algorithm>
#include <limits>
#include <new>

#include "solve/linalg/kkt_ldl/kkt_ldl_detail.h"
#include "solve/linalg/up_looking.h"
#include "solve/run/time/pace.h"

namespace qlx {
using namespace kkt_ldl_detail;

namespace {

// The postorder of a forest (children in increasing order): post[k] is the
// node that comes k-th.
std::vector<int> tree_postorder(const std::vector<int> &parent) {
  const int n = static_cast<int>(parent.size());
  std::vector<int> head(n, -1), next(n, -1), post, stack;
  post.reserve(n);
  for (int k = n - 1; k >= 0; --k)
    if (parent[k] != -1) next[k] = head[parent[k]], head[parent[k]] = k;
  for (int r = 0; r < n; ++r) {
    if (parent[r] != -1) continue;
    stack.push_back(r);
    while (!stack.empty()) {
      const int v = stack.back();
      if (head[v] != -1) {
        const int c = head[v];
        head[v] = next[c];
        stack.push_back(c);
      } else {
        stack.pop_back();
        post.push_back(v);
      }
    }
  }
  return post;
}

// The fundamental supernodes (a column joins the one before where it is
// its only child and its count is one less), then relaxed amalgamation: a
// supernode whose columns end where its parent's begin (its last child) is
// merged into it where the merged block is small or the zeros it adds are
// a small part of it.
}  // namespace

// The supernodes of a postordered tree with column counts cc: their first
// columns (n last), and each one's columns and rows below its columns.
struct SupernodalLdl::Supernodes {
  std::vector<int> first, ncol, nbel;
};

SupernodalLdl::Supernodes SupernodalLdl::amalgamate(const std::vector<int> &parent, const std::vector<int> &cc) {
  const int n = static_cast<int>(parent.size());
  std::vector<int> nchild(n, 0), start, snode(n);
  for (int k = 0; k < n; ++k)
    if (parent[k] != -1) ++nchild[parent[k]];
  for (int j = 0; j < n; ++j) {
    if (j == 0 || !(parent[j - 1] == j && cc[j - 1] == cc[j] + 1 && nchild[j] == 1)) start.push_back(j);
    snode[j] = static_cast<int>(start.size()) - 1;
  }
  const int ns = static_cast<int>(start.size());
  start.push_back(n);
  std::vector<int> ncol(ns), nbel(ns), sp(ns), lo(ns);
  std::vector<double> zeros(ns, 0.0);
  std::vector<char> alive(ns, 1);
  for (int s = 0; s < ns; ++s) {
    const int last = start[s + 1] - 1;
    ncol[s] = start[s + 1] - start[s];
    nbel[s] = cc[last] - 1;
    sp[s] = parent[last] == -1 ? -1 : snode[parent[last]];
    lo[s] = start[s];
  }
  for (int s = 0; s < ns; ++s) {
    const int p = sp[s];
    if (p == -1 || start[s + 1] != lo[p]) continue;
    const double nn = ncol[s] + ncol[p];
    const double z = zeros[s] + zeros[p] + static_cast<double>(ncol[s]) * (ncol[p] + nbel[p] - nbel[s]);
    const double total = nn * (nn + 1) / 2 + nn * nbel[p];
    const double frac = total > 0 ? z / total : 0.0;
    const bool merge = nn <= 4 || (nn <= 16 && frac < 0.8) || (nn <= 48 && frac < 0.1) || frac < 0.05;
    if (!merge) continue;
    ncol[p] += ncol[s], zeros[p] = z, lo[p] = lo[s], alive[s] = 0;
  }
  Supernodes out;
  for (int s = 0; s < ns; ++s)
    if (alive[s]) out.first.push_back(lo[s]), out.ncol.push_back(ncol[s]), out.nbel.push_back(nbel[s]);
  out.first.push_back(n);
  return out;
}

namespace {

// The permuted matrix's lower triangle by columns (row, entry of K): the
// upper one transposed.
PermutedUpper lower_of(int n, const PermutedUpper &up) {
  PermutedUpper low;
  const std::size_t nnz = up.i.size();
  low.p.assign(n + 1, 0), low.i.resize(nnz), low.t.resize(nnz);
  for (int k = 0; k < n; ++k)
    for (int q = up.p[k]; q < up.p[k + 1]; ++q) ++low.p[up.i[q] + 1];
  for (int j = 0; j < n; ++j) low.p[j + 1] += low.p[j];
  std::vector<int> at(low.p.begin(), low.p.end() - 1);
  for (int k = 0; k < n; ++k)
    for (int q = up.p[k]; q < up.p[k + 1]; ++q) {
      const int w = at[up.i[q]]++;
      low.i[w] = k, low.t[w] = up.t[q];
    }
  return low;
}

}  // namespace

bool SupernodalLdl::analyse(int n, const int *cp, const int *ri, const std::vector<int> &perm) {
  n_ = n;
  plan_.reset();
  PermutedUpper up;
  std::vector<int> parent, cc;
  order_on_tree(n, cp, ri, perm, up, parent);
  column_counts(n, up, parent, cc);
  column_pairs_ = 0.0;
  for (int j = 0; j < n; ++j) column_pairs_ += 0.5 * (cc[j] - 1.0) * cc[j];
  const Supernodes sn = amalgamate(parent, cc);
  set_supernodes(sn, parent);
  if (!count_figures(sn)) return false;
  // The same order for either layout (its pivots come in it).
  const bool reordered = order_children(sn, n, cp, ri, up);
  // Column by column where that is the faster (kSimplicialPairSeconds).
  simplicial_entries_ = 0.0;
  for (int j = 0; j < n; ++j) simplicial_entries_ += cc[j] - 1.0;
  const double sn_seconds =
      pairs_ * kSupernodalPairSeconds + update_entries_ * kUpdateEntrySeconds + supernodes() * kSupernodeSeconds;
  const bool fits = simplicial_entries_ < std::numeric_limits<int>::max() / 2;
  simplicial_ = fits && pairs_ < kThreadedPairs &&
                column_pairs_ * kSimplicialPairSeconds + simplicial_entries_ * kSimplicialEntrySeconds < sn_seconds;
  if (layout_ != Layout::kChosen) simplicial_ = fits && layout_ == Layout::kColumns;
  if (simplicial_) {
    if (reordered) elimination_tree(n, up, parent), column_counts(n, up, parent, cc);
    if (!columns_.make(n, std::move(up), parent, cc)) return false;
    stack_size_ = panel_size_ = 0;
    // No supernode's rows or blocks: none is factored.
    std::vector<int>().swap(rows_), std::vector<int>().swap(rel_), std::vector<int>().swap(kentry_);
    std::vector<int>().swap(into_parent_);
    for (auto *v : {&rstart_, &lofs_, &kstart_, &kdest_}) std::vector<std::size_t>().swap(*v);
    return true;
  }
  columns_.clear();
  const PermutedUpper low = lower_of(n, up);
  list_rows(low);
  return place_blocks(low, cp[n]);
}

void SupernodalLdl::order_on_tree(int n, const int *cp, const int *ri, const std::vector<int> &perm, PermutedUpper &up,
                                  std::vector<int> &parent) {
  // The order given, then postordered on its elimination tree: the same
  // fill, and each subtree's columns together, which the supernodes need.
  std::vector<int> pinv(n);
  for (int k = 0; k < n; ++k) pinv[perm[k]] = k;
  permute_upper(n, cp, ri, pinv.data(), up);
  elimination_tree(n, up, parent);
  const std::vector<int> post = tree_postorder(parent);
  perm_.resize(n);
  for (int k = 0; k < n; ++k) perm_[k] = perm[post[k]];
  for (int k = 0; k < n; ++k) pinv[perm_[k]] = k;
  permute_upper(n, cp, ri, pinv.data(), up);
  elimination_tree(n, up, parent);
}

bool SupernodalLdl::order_children(const Supernodes &sn, int n, const int *cp, const int *ri, PermutedUpper &up) {
  // The stack a subtree needs at its deepest, its children taken in a
  // given order, where each child's whole update matrix waits for its
  // parent: each child's subtree at its deepest above the update matrices
  // of the children before it, then the front's own update matrix above
  // all of theirs. Taking the children by their subtree's deepest less
  // their own update matrix, largest first, makes that the least it can be
  // (the order that minimises a multifrontal stack); the postorder of the
  // supernodes with their children so ordered (each supernode's columns
  // together, in their order) is another topological order of the same
  // elimination tree: the same supernodes and figures, a shallower stack.
  //
  // The order weighs the whole update matrices, not the parts that pass_up
  // leaves on the stack: the children's order is the order of the sums
  // into each parent entry and of the pivots, so weighing the parts
  // reorders the children of many fronts and changes the factor's last
  // bits, and with them the interior-point path on ill-conditioned KKT
  // systems (two convex QCQPs of 3600 and 4500 columns went from 21
  // iterations to 45 and 56, one through a stalled first try). pass_up
  // keeps the stack at or below this order's bound either way
  // (place_blocks sizes it for the order taken).
  const int ns = supernodes();
  std::vector<std::size_t> own(ns), deepest(ns, 0);
  std::vector<std::vector<int>> children(ns);
  std::vector<int> roots;
  for (int s = 0; s < ns; ++s) {
    own[s] = strip_size(static_cast<std::size_t>(sn.nbel[s]));
    if (sparent_[s] != -1) children[sparent_[s]].push_back(s);
    else roots.push_back(s);
  }
  bool moved = false;
  for (int s = 0; s < ns; ++s) {
    // Children have lower numbers than their parent: theirs are known.
    auto &ch = children[s];
    auto key = [&](int c) { return deepest[c] - own[c]; };
    std::stable_sort(ch.begin(), ch.end(), [&](int x, int y) { return key(x) > key(y); });
    for (std::size_t q = 1; q < ch.size(); ++q) moved |= ch[q] < ch[q - 1];
    std::size_t below = 0, peak = 0;
    for (int c : ch) peak = std::max(peak, below + deepest[c]), below += own[c];
    deepest[s] = std::max(peak, below + own[s]);
  }
  if (!moved) return false;
  // The supernodes in the new postorder, and their columns.
  std::vector<int> order, stack, next(ns, 0);
  order.reserve(ns);
  for (int r : roots) {
    stack.push_back(r);
    while (!stack.empty()) {
      const int v = stack.back();
      if (next[v] < static_cast<int>(children[v].size())) {
        stack.push_back(children[v][next[v]++]);
      } else {
        stack.pop_back();
        order.push_back(v);
      }
    }
  }
  std::vector<int> perm(n), place(ns), first(ns + 1, 0);
  int k = 0;
  for (int q = 0; q < ns; ++q) {
    const int s = order[q];
    place[s] = q, first[q] = k;
    for (int j = first_[s]; j < first_[s + 1]; ++j) perm[k++] = perm_[j];
  }
  first[ns] = n;
  std::vector<int> sparent(ns);
  for (int q = 0; q < ns; ++q) sparent[q] = sparent_[order[q]] == -1 ? -1 : place[sparent_[order[q]]];
  perm_ = std::move(perm), first_ = std::move(first), sparent_ = std::move(sparent);
  std::vector<int> pinv(n);
  for (int j = 0; j < n; ++j) pinv[perm_[j]] = j;
  permute_upper(n, cp, ri, pinv.data(), up);
  return true;
}

void SupernodalLdl::set_supernodes(const Supernodes &sn, const std::vector<int> &parent) {
  first_ = sn.first;
  const int ns = supernodes();
  std::vector<int> snode(n_);
  for (int s = 0; s < ns; ++s)
    for (int j = first_[s]; j < first_[s + 1]; ++j) snode[j] = s;
  sparent_.assign(ns, -1);
  for (int s = 0; s < ns; ++s) {
    const int par = parent[first_[s + 1] - 1];
    sparent_[s] = par == -1 ? -1 : snode[par];
  }
}

bool SupernodalLdl::count_figures(const Supernodes &sn) {
  // From each supernode's columns and rows: a merged supernode's rows are
  // its columns and the rows below its top (every row below a child is a
  // column of its parent or below it), so they are known before the rows
  // themselves are listed. Both layouts keep these figures; the
  // column-by-column one needs nothing more of the supernodes.
  pairs_ = 0.0, update_entries_ = 0.0;
  double total = 0.0, stored = 0.0;
  constexpr double kMaxEntries = static_cast<double>(std::numeric_limits<std::ptrdiff_t>::max() / 16);
  for (int s = 0; s < supernodes(); ++s) {
    const double nc = sn.ncol[s], nb = sn.nbel[s], nr = nc + nb;
    total += nr * nc;
    if (total > kMaxEntries) return false;
    stored += static_cast<double>(strip_size(static_cast<std::size_t>(nr), static_cast<std::size_t>(nc)));
    for (double j = 0; j < nc; ++j) pairs_ += 0.5 * (nr - j - 1) * (nr - j);
    if (sparent_[s] != -1) update_entries_ += nb * nb;
  }
  entries_ = total;
  lsize_ = static_cast<std::size_t>(stored);
  return true;
}

void SupernodalLdl::list_rows(const PermutedUpper &low) {
  // Each supernode's rows: its columns, then the rows below (its columns'
  // entries and its children's rows below, past its last column).
  const int ns = supernodes();
  std::vector<int> chead(ns, -1), cnext(ns, -1), mark(n_, -1), below;
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) cnext[s] = chead[sparent_[s]], chead[sparent_[s]] = s;
  rstart_.assign(ns + 1, 0);
  rows_.clear();
  for (int s = 0; s < ns; ++s) {
    const int f = first_[s], e = first_[s + 1];
    below.clear();
    for (int j = f; j < e; ++j)
      for (int q = low.p[j]; q < low.p[j + 1]; ++q) {
        const int r = low.i[q];
        if (r >= e && mark[r] != s) mark[r] = s, below.push_back(r);
      }
    for (int c = chead[s]; c != -1; c = cnext[c]) {
      const int nc = first_[c + 1] - first_[c];
      for (std::size_t q = rstart_[c] + nc; q < rstart_[c + 1]; ++q) {
        const int r = rows_[q];
        if (r >= e && mark[r] != s) mark[r] = s, below.push_back(r);
      }
    }
    std::sort(below.begin(), below.end());
    for (int j = f; j < e; ++j) rows_.push_back(j);
    rows_.insert(rows_.end(), below.begin(), below.end());
    rstart_[s + 1] = rows_.size();
  }
  // The rows below each supernode that are its parent's columns: the first
  // ones (the rows ascend, and the first row below is the parent's).
  into_parent_.assign(ns, 0);
  for (int s = 0; s < ns; ++s) {
    if (sparent_[s] == -1) continue;
    const int *b = rows_.data() + rstart_[s] + (first_[s + 1] - first_[s]), *e = rows_.data() + rstart_[s + 1];
    into_parent_[s] = static_cast<int>(std::lower_bound(b, e, first_[sparent_[s] + 1]) - b);
  }
}

bool SupernodalLdl::place_blocks(const PermutedUpper &low, int nnz) {
  // Blocks and workspaces (the pairs were counted above); the places of
  // each supernode's rows below among its parent's rows; where each entry
  // of K lands.
  const int ns = supernodes();
  std::vector<int> chead(ns, -1), cnext(ns, -1);
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) cnext[s] = chead[sparent_[s]], chead[sparent_[s]] = s;
  lofs_.assign(ns + 1, 0);
  panel_size_ = stack_size_ = 0;
  std::size_t top = 0;
  std::vector<std::size_t> upd(ns, 0), dest(nnz, 0);
  std::vector<int> pos(n_, 0), owner(nnz, 0);
  rel_.assign(rows_.size(), 0);
  for (int s = 0; s < ns; ++s) {
    const std::size_t nr = rstart_[s + 1] - rstart_[s];
    const std::size_t nc = static_cast<std::size_t>(first_[s + 1] - first_[s]), nb = nr - nc;
    lofs_[s + 1] = lofs_[s] + strip_size(nr, nc);
    panel_size_ = std::max(panel_size_, nr * static_cast<std::size_t>(std::min<std::size_t>(kStrip, nc)));
    for (std::size_t q = 0; q < nr; ++q) pos[rows_[rstart_[s] + q]] = static_cast<int>(q);
    // The front's update matrix is made above its children's parts (which
    // it reads); what of it goes past the parent's columns is moved down
    // onto them after (pass_up).
    stack_size_ = std::max(stack_size_, top + strip_size(nb));
    for (int c = chead[s]; c != -1; c = cnext[c]) {
      top = std::min(top, upd[c]);
      const int ncc = first_[c + 1] - first_[c];
      for (std::size_t q = rstart_[c] + ncc; q < rstart_[c + 1]; ++q) rel_[q] = pos[rows_[q]];
    }
    for (int j = first_[s]; j < first_[s + 1]; ++j)
      for (int q = low.p[j]; q < low.p[j + 1]; ++q)
        dest[low.t[q]] = lofs_[s] + strip_at(nr, static_cast<std::size_t>(j - first_[s])) +
                         static_cast<std::size_t>(pos[low.i[q]] - (j - first_[s])),
        owner[low.t[q]] = s;
    upd[s] = top;
    if (sparent_[s] != -1 && nb > 0) top += strip_size(nb - into_parent_[s]);
  }
  // The rows listed are those the figures counted (the storage is sized
  // by lsize_).
  if (lofs_[ns] != lsize_) return false;
  // The entries of K by the supernode they land in, each supernode's in
  // their own order (repeated entries summed as they come).
  kstart_.assign(ns + 1, 0);
  for (int t = 0; t < nnz; ++t) ++kstart_[owner[t] + 1];
  for (int s = 0; s < ns; ++s) kstart_[s + 1] += kstart_[s];
  kentry_.assign(nnz, 0);
  kdest_.assign(nnz, 0);
  std::vector<std::size_t> at(kstart_.begin(), kstart_.end() - 1);
  for (int t = 0; t < nnz; ++t) {
    const std::size_t w = at[owner[t]]++;
    kentry_[w] = t, kdest_[w] = dest[t];
  }
  return true;
}

bool SupernodalLdl::allocate() {
  try {
    lx_.assign(simplicial_ ? static_cast<std::size_t>(columns_.entries()) : lsize_, 0.0);
    d_.assign(n_, 0.0);
    // Not zeroed: each update matrix's entries are set before they are
    // read, and the pages no factorisation reaches are never had. A
    // threaded plan's places in it are for this storage: made again.
    plan_.reset();
    stack_had_ = std::max<std::size_t>(stack_size_, 1);
    stack_.reset(new double[stack_had_]);
    panel_.assign(panel_size_, 0.0);
    y_.assign(n_, 0.0);
    t_.assign(n_, 0.0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

bool SupernodalLdl::faster_than_columns() const {
  return column_pairs_ >= kSupernodalPairs &&
         pairs_ * kSupernodalPairSeconds + update_entries_ * kUpdateEntrySeconds < column_pairs_ * kColumnPairSeconds;
}

// At the fixed rates (kkt_ldl.h).
double SupernodalLdl::supernodal_rated() const {
  return pairs_ * kSupernodalPairTime + update_entries_ * kUpdateEntryTime;
}
double SupernodalLdl::rated_seconds() const {
  return faster_than_columns() ? supernodal_rated() : column_pairs_ * kColumnPairSeconds;
}

double SupernodalLdl::factor_seconds() const { return rated_seconds() * pace(Pace::kFactor); }
double SupernodalLdl::supernodal_seconds() const { return supernodal_rated() * pace(Pace::kFactor); }
double SupernodalLdl::priced_seconds(bool supernodal) const {
  return supernodal || faster_than_columns() ? pairs_ * kSupernodalPairSeconds + update_entries_ * kUpdateEntrySeconds
                                             : column_pairs_ * kColumnPairSeconds;
}
double column_factor_seconds(double column_pairs) { return column_pairs * kColumnPairSeconds * pace(Pace::kFactor); }

}  // namespace qlx
