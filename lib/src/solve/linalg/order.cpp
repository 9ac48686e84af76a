// The fill-reducing order (order.h): SuiteSparse's AMD, with a run's memo
// of the orders it made and the counts the tests read.
#include "solve/linalg/order.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "suitesparse_amd/amd.h"

namespace qlx {
namespace {

static_assert(std::is_same_v<amd_int, int>, "the AMD sources are configured for int indices");

// AMD's order of the pattern (p[0] == 0) into perm, with its own counts of
// the factor. Its two settings are given rather than left to the defaults
// of the release compiled, so that another release's defaults cannot move
// the order and its counts, which the engines' cost models read: nodes of
// more than max(16, 10 sqrt(n)) neighbours are dense, and aggressive
// absorption is on.
bool suitesparse_order(int n, const int *p, const int *i, std::vector<int> &perm, OrderStats &stats) {
  double control[AMD_CONTROL] = {};
  control[AMD_DENSE] = 10.0;
  control[AMD_AGGRESSIVE] = 1.0;
  double info[AMD_INFO];
  perm.resize(static_cast<size_t>(n));
  const int status = Highs_amd_order(n, p, i, perm.data(), control, info);
  if (status == AMD_OUT_OF_MEMORY) throw std::bad_alloc();
  if (status != AMD_OK && status != AMD_OK_BUT_JUMBLED) {
    perm.clear();
    return false;
  }
  stats.lnz = info[AMD_LNZ];
  stats.pairs = info[AMD_NMULTSUBS_LDL];
  stats.dense = static_cast<int>(info[AMD_NDENSE]);
  return true;
}

// The pattern's order: AMD's, on a copy whose starts begin at 0 where the
// given ones do not (AMD reads rows i[0..p[n]-1]), and with rows to point
// at where there are none.
bool order_pattern(int n, const int *p, const int *i, std::vector<int> &perm, OrderStats &stats) {
  static const int kNoRows[1] = {0};
  const int *rows = i ? i + p[0] : kNoRows;
  if (p[0] == 0) return suitesparse_order(n, p, rows, perm, stats);
  std::vector<int> starts(p, p + n + 1);
  for (int &s : starts) s -= p[0];
  return suitesparse_order(n, starts.data(), rows, perm, stats);
}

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
  if (n < 0 || (n > 0 && (!p || p[0] < 0 || (p[n] > p[0] && !i)))) return false;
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
  OrderStats made;
  if (!order_pattern(n, p, i, perm, made)) return false;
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
