// The approximate minimum degree order (amd.h) on the quotient graph.
#include "solve/linalg/amd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_set>

namespace qlx {
namespace {

// What a node is at a moment of the elimination. A variable is a principal
// one (a supervariable's representative, standing for nv of them); a merged
// variable stands in its representative's supervariable from then on; an
// element is an eliminated variable's clique, absorbed once another element
// covers it; a dense node waits for the end.
enum Kind : unsigned char { kVariable, kMerged, kElement, kAbsorbed, kDense };

// Each node's neighbours other than itself, each once, and whether the
// pattern is one (rows within 0..n-1, starts not decreasing).
bool neighbours(int n, const int *p, const int *ri, std::vector<std::vector<int>> &adj) {
  if (p[0] < 0) return false;
  std::vector<int> count(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c) {
    if (p[c + 1] < p[c]) return false;
    for (int t = p[c]; t < p[c + 1]; ++t) {
      const int r = ri[t];
      if (r < 0 || r >= n) return false;
      if (r != c) ++count[r], ++count[c];
    }
  }
  adj.assign(static_cast<size_t>(n), {});
  for (int v = 0; v < n; ++v) adj[v].reserve(static_cast<size_t>(count[v]));
  for (int c = 0; c < n; ++c)
    for (int t = p[c]; t < p[c + 1]; ++t)
      if (ri[t] != c) adj[ri[t]].push_back(c), adj[c].push_back(ri[t]);
  // Repeats out: an entry given in both triangles, or twice in one.
  std::vector<int> seen(static_cast<size_t>(n), -1);
  for (int v = 0; v < n; ++v) {
    std::vector<int> &a = adj[v];
    size_t keep = 0;
    for (int u : a)
      if (seen[u] != v) seen[u] = v, a[keep++] = u;
    a.resize(keep);
  }
  return true;
}

template <class V>
void release(V &v) {
  V().swap(v);
}

class Elimination {
 public:
  Elimination(int n, std::vector<std::vector<int>> &adj)
      : n_(n),
        vars_(std::move(adj)),
        elems_(static_cast<size_t>(n)),
        kind_(static_cast<size_t>(n), kVariable),
        nv_(static_cast<size_t>(n), 1),
        degree_(static_cast<size_t>(n), 0),
        esize_(static_cast<size_t>(n), 0),
        head_(static_cast<size_t>(n) + 1, -1),
        next_(static_cast<size_t>(n), -1),
        prev_(static_cast<size_t>(n), -1),
        rep_(static_cast<size_t>(n), -1),
        mark_(static_cast<size_t>(n), -1),
        wstep_(static_cast<size_t>(n), -1),
        wsize_(static_cast<size_t>(n), 0),
        seen_(static_cast<size_t>(n), -1),
        hhead_(static_cast<size_t>(n), -1),
        hnext_(static_cast<size_t>(n), -1) {}

  void run(std::vector<int> &perm, OrderStats *stats) {
    set_aside_dense();
    for (int v = 0; v < n_; ++v)
      if (kind_[v] == kVariable) degree_[v] = static_cast<int>(vars_[v].size()), push(v);
    while (eliminated_ < sparse_ && step()) {
    }
    finish(perm, stats);
  }

 private:
  // Dense rows would make every step near them cost their size and their
  // elimination early a dense front of their neighbours: they come last.
  void set_aside_dense() {
    const double limit = std::max(16.0, 10.0 * std::sqrt(static_cast<double>(n_)));
    for (int v = 0; v < n_; ++v)
      if (static_cast<double>(vars_[v].size()) > limit) kind_[v] = kDense, dense_.push_back(v);
    sparse_ = n_ - static_cast<int>(dense_.size());
    if (dense_.empty()) return;
    for (int v = 0; v < n_; ++v) {
      std::vector<int> &a = vars_[v];
      if (kind_[v] == kDense) {
        release(a);
        continue;
      }
      a.erase(std::remove_if(a.begin(), a.end(), [&](int u) { return kind_[u] == kDense; }), a.end());
    }
  }

  // The degree lists: principal variables by their approximate degree.
  void push(int v) {
    const int d = degree_[v];
    prev_[v] = -1;
    next_[v] = head_[d];
    if (head_[d] >= 0) prev_[head_[d]] = v;
    head_[d] = v;
    if (d < min_degree_) min_degree_ = d;
  }
  void pop(int v) {
    if (prev_[v] >= 0)
      next_[prev_[v]] = next_[v];
    else
      head_[degree_[v]] = next_[v];
    if (next_[v] >= 0) prev_[next_[v]] = prev_[v];
  }

  void absorb(int e) {
    kind_[e] = kAbsorbed;
    release(vars_[e]);
  }

  // False where no variable is left in the degree lists (the counts say
  // otherwise only if they are wrong: the order is then completed as it
  // stands rather than read past the lists).
  bool step() {
    while (min_degree_ < n_ && head_[min_degree_] < 0) ++min_degree_;
    const int me = head_[min_degree_];
    if (me < 0) return false;
    pop(me);
    ++step_;
    pivot_size_ = nv_[me];
    eliminated_ += nv_[me];
    new_element(me);
    outside_sizes();
    update_degrees(me);
    merge_indistinguishable();
    finish_element(me);
    return true;
  }

  // The new element: the pivot's variables and those of its elements,
  // which it absorbs, each principal one once.
  void new_element(int me) {
    lme_.clear();
    degme_ = 0;
    mark_[me] = step_;
    auto take = [&](int v) {
      if (kind_[v] != kVariable || mark_[v] == step_) return;
      mark_[v] = step_;
      lme_.push_back(v);
      degme_ += nv_[v];
      pop(v);
    };
    for (int e : elems_[me])
      if (kind_[e] == kElement) {
        for (int v : vars_[e]) take(v);
        absorb(e);
      }
    for (int v : vars_[me]) take(v);
    release(elems_[me]);
    release(vars_[me]);
    kind_[me] = kElement;
  }

  // |e \ Lme| for every element e next to the new element Lme: e's size
  // less the variables they share.
  void outside_sizes() {
    for (int v : lme_)
      for (int e : elems_[v]) {
        if (kind_[e] != kElement) continue;
        if (wstep_[e] != step_) wstep_[e] = step_, wsize_[e] = esize_[e];
        wsize_[e] -= nv_[v];
      }
  }

  // Each variable of the new element: its lists pruned (absorbed elements,
  // elements inside the new one, variables no longer principal or now
  // reached through the new element), the part of its degree outside the
  // new element bounded, and its lists' hash kept for the merge; or, where
  // nothing but the new element is left next to it, eliminated with the
  // pivot.
  void update_degrees(int me) {
    touched_.clear();
    for (int v : lme_) {
      std::vector<int> &el = elems_[v];
      int64_t outside = 0;
      uint64_t hash = 0;
      size_t keep = 0;
      for (int e : el) {
        if (kind_[e] != kElement) continue;
        const int we = wsize_[e];
        if (we <= 0) {
          absorb(e);
          continue;
        }
        outside += we;
        hash += static_cast<uint64_t>(e);
        el[keep++] = e;
      }
      el.resize(keep);
      std::vector<int> &av = vars_[v];
      keep = 0;
      for (int u : av) {
        if (kind_[u] != kVariable || mark_[u] == step_) continue;
        outside += nv_[u];
        hash += static_cast<uint64_t>(u);
        av[keep++] = u;
      }
      av.resize(keep);
      if (el.empty() && av.empty()) {
        // Its neighbours are the new element's: indistinguishable from the
        // pivot, so eliminated with it.
        kind_[v] = kMerged;
        rep_[v] = me;
        pivot_size_ += nv_[v];
        degme_ -= nv_[v];
        eliminated_ += nv_[v];
        nv_[v] = 0;
        release(el);
        release(av);
        continue;
      }
      el.push_back(me);
      degree_[v] = static_cast<int>(std::min<int64_t>(degree_[v], outside));
      const int h = static_cast<int>(hash % static_cast<uint64_t>(n_));
      if (hhead_[h] < 0) touched_.push_back(h);
      hnext_[v] = hhead_[h];
      hhead_[h] = v;
    }
  }

  // Variables of the new element with the same elements and variables are
  // one supervariable from now on.
  void merge_indistinguishable() {
    for (int h : touched_) {
      for (int v = hhead_[h]; v >= 0; v = hnext_[v]) {
        if (kind_[v] != kVariable) continue;
        const std::vector<int> &ev = elems_[v], &av = vars_[v];
        bool marked = false;
        for (int u = hnext_[v]; u >= 0; u = hnext_[u]) {
          if (kind_[u] != kVariable || elems_[u].size() != ev.size() || vars_[u].size() != av.size()) continue;
          if (!marked) {
            ++seen_step_;
            for (int x : ev) seen_[x] = seen_step_;
            for (int x : av) seen_[x] = seen_step_;
            marked = true;
          }
          bool same = true;
          for (int x : elems_[u])
            if (seen_[x] != seen_step_) {
              same = false;
              break;
            }
          for (size_t q = 0; same && q < vars_[u].size(); ++q) same = seen_[vars_[u][q]] == seen_step_;
          if (!same) continue;
          nv_[v] += nv_[u];
          nv_[u] = 0;
          kind_[u] = kMerged;
          rep_[u] = v;
          degree_[v] = std::min(degree_[v], degree_[u]);
          release(elems_[u]);
          release(vars_[u]);
        }
      }
      hhead_[h] = -1;
    }
  }

  // The new element's principal variables back in the degree lists, at
  // their bound, and the counts of the pivot's columns.
  void finish_element(int me) {
    std::vector<int> kept;
    kept.reserve(lme_.size());
    const int left = sparse_ - eliminated_;
    for (int v : lme_) {
      if (kind_[v] != kVariable) continue;
      kept.push_back(v);
      const int64_t bound = std::min<int64_t>(static_cast<int64_t>(degree_[v]) + degme_ - nv_[v], left - nv_[v]);
      degree_[v] = static_cast<int>(std::max<int64_t>(bound, 0));
      push(v);
    }
    vars_[me] = std::move(kept);
    esize_[me] = degme_;
    nv_[me] = pivot_size_;
    pivots_.push_back(me);
    const double dense = static_cast<double>(dense_.size());
    for (int k = 0; k < pivot_size_; ++k) {
      const double c = static_cast<double>(degme_) + (pivot_size_ - 1 - k) + dense;
      lnz_ += c;
      pairs_ += 0.5 * c * (c + 1.0);
    }
  }

  // The order: each pivot, then the variables eliminated or merged with it
  // (its supervariable), then the dense nodes.
  void finish(std::vector<int> &perm, OrderStats *stats) {
    std::vector<int> first(static_cast<size_t>(n_), -1), sibling(static_cast<size_t>(n_), -1);
    for (int v = 0; v < n_; ++v)
      if (kind_[v] == kMerged && rep_[v] >= 0) sibling[v] = first[rep_[v]], first[rep_[v]] = v;
    perm.clear();
    perm.reserve(static_cast<size_t>(n_));
    std::vector<int> stack;
    for (int me : pivots_) {
      stack.push_back(me);
      while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        perm.push_back(v);
        for (int u = first[v]; u >= 0; u = sibling[u]) stack.push_back(u);
      }
    }
    for (int v : dense_) perm.push_back(v);
    if (perm.size() != static_cast<size_t>(n_)) {
      // Never short of a permutation: any node not placed comes last.
      std::vector<char> placed(static_cast<size_t>(n_), 0);
      for (int v : perm) placed[v] = 1;
      for (int v = 0; v < n_; ++v)
        if (!placed[v]) perm.push_back(v);
    }
    const double d = static_cast<double>(dense_.size());
    lnz_ += d * (d - 1.0) / 2.0;
    for (double k = 0; k < d; ++k) pairs_ += 0.5 * (d - 1.0 - k) * (d - k);
    if (stats) {
      stats->lnz = lnz_;
      stats->pairs = pairs_;
      stats->dense = static_cast<int>(dense_.size());
    }
  }

  const int n_;
  // A variable's variables and elements (the quotient graph's two lists),
  // an element's variables in vars_.
  std::vector<std::vector<int>> vars_, elems_;
  std::vector<Kind> kind_;
  // nv_: a principal variable's supervariable size (0 once merged);
  // degree_: its approximate external degree; esize_: an element's size
  // (its principal variables' nv_).
  std::vector<int> nv_, degree_, esize_;
  std::vector<int> head_, next_, prev_;
  // rep_: where a merged variable went (its supervariable or its pivot).
  std::vector<int> rep_;
  // mark_: in this step's new element (by step); wstep_/wsize_: the
  // elements' sizes outside it, computed this step; seen_: the merge's
  // marks; hhead_/hnext_: this step's variables by hash.
  std::vector<int> mark_, wstep_, wsize_;
  std::vector<int64_t> seen_;
  std::vector<int> hhead_, hnext_, touched_;
  std::vector<int> lme_, pivots_, dense_;
  int sparse_ = 0, eliminated_ = 0, min_degree_ = 0, step_ = 0, degme_ = 0, pivot_size_ = 0;
  int64_t seen_step_ = 0;
  double lnz_ = 0.0, pairs_ = 0.0;
};

// A pattern's fingerprint: n, the column lengths and the rows.
uint64_t fingerprint(int n, const int *p, const int *i) {
  auto mix = [](uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
  };
  uint64_t h = mix(0, static_cast<uint64_t>(n));
  for (int c = 0; c < n; ++c) h = mix(h, static_cast<uint64_t>(p[c + 1] - p[c]));
  for (int t = p[0]; t < p[n]; ++t) h = mix(h, static_cast<uint32_t>(i[t]));
  return h;
}

std::atomic<long long> g_made{0}, g_reused{0}, g_repeated{0};
std::mutex g_seen_mutex;
std::unordered_set<uint64_t> *g_seen = nullptr;  // tracking since reset_order_counts, or off

}  // namespace

// The kept orders, the latest last; the patterns are kept whole so that a
// pattern is matched entry for entry, never by its fingerprint alone.
struct OrderMemoScope::Memo {
  struct Kept {
    uint64_t key;
    std::vector<int> lengths, rows, perm;
    OrderStats stats;
  };
  static constexpr size_t kKept = 6;
  std::deque<Kept> kept;
};

namespace {
thread_local OrderMemoScope::Memo *t_memo = nullptr;
}

OrderMemoScope::OrderMemoScope() {
  if (t_memo) return;
  memo_ = std::make_unique<Memo>();
  t_memo = memo_.get();
}

OrderMemoScope::~OrderMemoScope() {
  if (memo_ && t_memo == memo_.get()) t_memo = nullptr;
}

OrderCounts order_counts() { return {g_made.load(), g_reused.load(), g_repeated.load()}; }

void reset_order_counts() {
  std::lock_guard<std::mutex> lock(g_seen_mutex);
  g_made = 0, g_reused = 0, g_repeated = 0;
  if (!g_seen) g_seen = new std::unordered_set<uint64_t>;
  g_seen->clear();
}

bool amd_order(int n, const int *p, const int *i, std::vector<int> &perm, OrderStats *stats) {
  perm.clear();
  if (stats) *stats = OrderStats{};
  if (n < 0 || (n > 0 && (!p || (p[n] > p[0] && !i)))) return false;
  if (n == 0) return true;
  OrderMemoScope::Memo *memo = t_memo;
  uint64_t key = 0;
  bool tracking;
  {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    tracking = g_seen != nullptr;
  }
  if (memo || tracking) key = fingerprint(n, p, i);
  auto same = [&](const OrderMemoScope::Memo::Kept &k) {
    if (k.key != key || k.perm.size() != static_cast<size_t>(n)) return false;
    for (int c = 0; c < n; ++c)
      if (k.lengths[c] != p[c + 1] - p[c]) return false;
    return std::equal(k.rows.begin(), k.rows.end(), i + p[0], i + p[n]);
  };
  if (memo)
    for (auto it = memo->kept.begin(); it != memo->kept.end(); ++it)
      if (same(*it)) {
        perm = it->perm;
        if (stats) *stats = it->stats;
        ++g_reused;
        return true;
      }
  std::vector<std::vector<int>> adj;
  if (!neighbours(n, p, i, adj)) return false;
  OrderStats made;
  Elimination(n, adj).run(perm, &made);
  if (stats) *stats = made;
  ++g_made;
  if (tracking) {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    if (g_seen && !g_seen->insert(key).second) ++g_repeated;
  }
  if (memo) {
    OrderMemoScope::Memo::Kept k{key, std::vector<int>(static_cast<size_t>(n)), std::vector<int>(i + p[0], i + p[n]),
                                 perm, made};
    for (int c = 0; c < n; ++c) k.lengths[c] = p[c + 1] - p[c];
    if (memo->kept.size() == OrderMemoScope::Memo::kKept) memo->kept.pop_front();
    memo->kept.push_back(std::move(k));
  }
  return true;
}

std::vector<int> factor_column_counts(int n, const int *p, const int *i, const std::vector<int> &perm) {
  std::vector<int> count;
  if (n < 0 || (n > 0 && !p)) return count;
  if (!perm.empty() && perm.size() != static_cast<size_t>(n)) return count;
  std::vector<int> pinv(static_cast<size_t>(n), -1);
  for (int k = 0; k < n; ++k) {
    const int v = perm.empty() ? k : perm[k];
    if (v < 0 || v >= n || pinv[v] >= 0) return count;
    pinv[v] = k;
  }
  // The permuted pattern's upper triangle by columns (both triangles of
  // the input folded into it).
  std::vector<std::vector<int>> upper(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    if (p[c + 1] < p[c]) return count;
    for (int t = p[c]; t < p[c + 1]; ++t) {
      if (i[t] < 0 || i[t] >= n) return count;
      const int a = pinv[i[t]], b = pinv[c];
      if (a != b) upper[std::max(a, b)].push_back(std::min(a, b));
    }
  }
  // Row c of L is the part of the elimination tree reached from column c's
  // entries: each node on those paths gains an entry in row c.
  std::vector<int> parent(static_cast<size_t>(n), -1), flag(static_cast<size_t>(n), -1);
  count.assign(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c) {
    flag[c] = c;
    for (int r : upper[c])
      for (int j = r; flag[j] != c; j = parent[j]) {
        if (parent[j] < 0) parent[j] = c;
        ++count[j];
        flag[j] = c;
      }
  }
  return count;
}

}  // namespace qlx
