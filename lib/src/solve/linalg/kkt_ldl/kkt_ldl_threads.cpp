// The threads of the supernodal LDL' factorisation (kkt_ldl.h): how many
// a solve's factorisations may use, the object's threads and plan kept,
// and the static plan that splits the supernode tree among them.
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "solve/linalg/kkt_ldl/kkt_ldl_detail.h"
#include "solve/linalg/kkt_ldl/kkt_ldl_pool.h"

namespace qlx {
using namespace kkt_ldl_detail;

namespace {
// The cores this process may run on (its affinity mask: a process held to
// a few cores by taskset or a container's limits), else the machine's.
int usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The cores as counted for the last Threads value asked with (the value in
// the high half, the count in the low; 0 before the first): counted again
// only where Threads changed, a system call each solve of a small model
// saved (a process moved to other cores is counted anew at its next change
// of Threads).
std::atomic<std::uint64_t> g_cores_for{0};

int cores_for(int threads_param) {
  const std::uint64_t asked = static_cast<std::uint32_t>(threads_param);
  const std::uint64_t kept = g_cores_for.load(std::memory_order_relaxed);
  if (kept != 0 && (kept >> 32) == asked) return static_cast<int>(kept & 0xffffffffu);
  const int cores = usable_cores();
  g_cores_for.store((asked << 32) | static_cast<std::uint32_t>(cores), std::memory_order_relaxed);
  return cores;
}
}  // namespace

int factor_threads(int threads_param) {
  const int cores = cores_for(threads_param);
  return threads_param <= 0 ? std::min(cores, kAutoThreadsMost) : std::min(cores, threads_param);
}

SupernodalLdl::SupernodalLdl() = default;
SupernodalLdl::~SupernodalLdl() = default;
SupernodalLdl::SupernodalLdl(SupernodalLdl &&) noexcept = default;
SupernodalLdl &SupernodalLdl::operator=(SupernodalLdl &&) noexcept = default;

void SupernodalLdl::set_plan_slack(std::size_t entries) {
  plan_slack_ = entries;
  plan_.reset();
}

void SupernodalLdl::set_threads(int n) {
  n = std::max(1, n);
  if (n != threads_) threads_ = n, plan_.reset(), pool_.reset();
}

namespace {

// The pairs of a front of nr rows and nc columns (its kernels' work).
double front_pairs(double nr, double nc) {
  double sum = 0.0;
  for (double j = 0; j < nc; ++j) sum += 0.5 * (nr - j - 1) * (nr - j);
  return sum;
}

}  // namespace

// Each supernode's work (its kernels' pairs and its update matrix's
// entries, in pairs of the same time) and its subtree's; lo[s], the first
// supernode of s's subtree (the postorder keeps a subtree together); the
// children and the tree's roots.
struct SupernodalLdl::PlanTree {
  std::vector<double> w, sub;
  std::vector<int> lo, roots;
  std::vector<std::vector<int>> children;
};

SupernodalLdl::PlanTree SupernodalLdl::plan_tree() const {
  const int ns = supernodes();
  PlanTree t;
  t.w.resize(ns), t.sub.assign(ns, 0.0), t.lo.resize(ns), t.children.resize(ns);
  std::iota(t.lo.begin(), t.lo.end(), 0);
  for (int s = 0; s < ns; ++s) {
    const double nr = static_cast<double>(rstart_[s + 1] - rstart_[s]), nc = first_[s + 1] - first_[s];
    t.w[s] = front_pairs(nr, nc) + (nr - nc) * (nr - nc) * (kUpdateEntrySeconds / kSupernodalPairSeconds);
    t.sub[s] += t.w[s];
    const int p = sparent_[s];
    if (p == -1) {
      t.roots.push_back(s);
    } else {
      t.sub[p] += t.sub[s], t.lo[p] = std::min(t.lo[p], t.lo[s]);
      t.children[p].push_back(s);
    }
  }
  return t;
}

namespace {

// Subtrees by their work (sub), the larger last; ties by number.
struct ByWork {
  const std::vector<double> *sub;
  bool operator()(int x, int y) const { return (*sub)[x] < (*sub)[y] || ((*sub)[x] == (*sub)[y] && x < y); }
};

// The longest bin of a set of subtrees (total work `sum`) binned largest
// first to the least loaded of `threads` bins (into them, where given); for
// a set of many subtrees not binned into anything, the larger of its
// largest (set.front(), the set a heap) and an equal share.
double bin_up(const std::vector<double> &sub, int threads, std::vector<int> set, double sum,
              std::vector<std::vector<int>> *into) {
  if (!into && set.size() > 16 * static_cast<std::size_t>(threads))
    return std::max(sub[set.front()], sum / threads);
  const ByWork by_work{&sub};
  std::sort(set.begin(), set.end(), [&](int x, int y) { return by_work(y, x); });
  std::vector<double> load(threads, 0.0);
  for (int r : set) {
    const int b = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
    load[b] += sub[r];
    if (into) (*into)[b].push_back(r);
  }
  return *std::max_element(load.begin(), load.end());
}

}  // namespace

std::vector<int> SupernodalLdl::split_subtrees(const PlanTree &t, int threads) const {
  // Starting from the tree's roots, the largest subtree is taken apart (its
  // root to the top, its children subtrees of their own) while that lowers
  // the estimated time: the subtrees binned, the top on one thread (its
  // large updates shared: counted a thread's share).
  const double shared = static_cast<double>(threads);
  // A top front's cost: its panels' own columns and its update matrix's
  // entries on one thread, the updates by the panels shared (half again
  // for the waits at each panel's end) where large enough.
  auto top_cost = [&](int s) {
    const double nr = static_cast<double>(rstart_[s + 1] - rstart_[s]), nc = first_[s + 1] - first_[s];
    const double pairs = front_pairs(nr, nc), inner = std::min(pairs, 0.5 * nr * kPanel * nc);
    if (0.5 * nr * nr * kPanel < kSharedUpdatePairs) return t.w[s];
    return t.w[s] - pairs + inner + 1.5 * (pairs - inner) / shared;
  };
  const ByWork by_work{&t.sub};
  // The set as a heap, its largest subtree first.
  std::vector<int> set = t.roots, taken;
  std::make_heap(set.begin(), set.end(), by_work);
  double sum = 0.0, top = 0.0;
  for (int r : t.roots) sum += t.sub[r];
  double best = bin_up(t.sub, threads, set, sum, nullptr);
  std::size_t best_taken = 0;
  // At most a few thousand steps.
  for (int step = 0; step < 4096 && !set.empty(); ++step) {
    std::pop_heap(set.begin(), set.end(), by_work);
    const int r = set.back();
    set.pop_back();
    sum -= t.sub[r];
    for (int c : t.children[r]) {
      set.push_back(c), sum += t.sub[c];
      std::push_heap(set.begin(), set.end(), by_work);
    }
    taken.push_back(r);
    top += top_cost(r);
    if (top >= best) break;
    const double time = top + (set.empty() ? 0.0 : bin_up(t.sub, threads, set, sum, nullptr));
    if (time < best) best = time, best_taken = taken.size();
  }
  // The best step's set: the roots and the children of the supernodes
  // taken apart, but those.
  const int ns = supernodes();
  std::vector<char> apart(ns, 0);
  for (std::size_t k = 0; k < best_taken; ++k) apart[taken[k]] = 1;
  set.clear();
  for (int s = 0; s < ns; ++s)
    if (!apart[s] && (sparent_[s] == -1 || apart[sparent_[s]])) set.push_back(s);
  return set;
}

std::size_t SupernodalLdl::fill_bins(Plan &plan, const PlanTree &t, const std::vector<int> &set) const {
  const int ns = supernodes(), threads = plan.threads;
  std::vector<std::vector<int>> bins(threads);
  if (!set.empty()) bin_up(t.sub, threads, set, 0.0, &bins);
  plan.is_root.assign(ns, 0);
  plan.root_at.assign(ns, 0);
  plan.bins.resize(threads);
  std::vector<char> below(ns, 0);
  std::size_t roots_size = 0;
  for (int b = 0; b < threads; ++b) {
    std::sort(bins[b].begin(), bins[b].end());
    for (int r : bins[b]) {
      plan.bins[b].push_back({t.lo[r], r});
      plan.is_root[r] = 1;
      std::fill(below.begin() + t.lo[r], below.begin() + r + 1, 1);
      const std::size_t nb = (rstart_[r + 1] - rstart_[r]) - static_cast<std::size_t>(first_[r + 1] - first_[r]);
      if (sparent_[r] != -1) plan.root_at[r] = roots_size, roots_size += strip_size(nb);
    }
  }
  for (int s = 0; s < ns; ++s)
    if (!below[s]) plan.top.push_back(s);
  return roots_size;
}

bool SupernodalLdl::make_plan(int threads) {
  auto plan = std::make_unique<Plan>();
  plan->threads = threads;
  const PlanTree tree = plan_tree();
  const std::size_t roots_size = fill_bins(*plan, tree, split_subtrees(tree, threads));
  // The workspaces, all in stack_ (threaded_layout); a plan they would
  // not fit in is not made.
  if (!threaded_layout(*plan, tree.children, roots_size)) {
    // The subtrees' stacks at their deepest together with the roots' update
    // matrices would pass that: the whole tree on the calling thread, in
    // the single thread's order and stack, the large fronts' updates shared.
    for (auto &bin : plan->bins) bin.clear();
    std::fill(plan->is_root.begin(), plan->is_root.end(), 0);
    plan->top.resize(supernodes());
    std::iota(plan->top.begin(), plan->top.end(), 0);
    if (!threaded_layout(*plan, tree.children, 0)) return false;
  }
  plan_ = std::move(plan);
  return true;
}

bool SupernodalLdl::threaded_layout(Plan &plan, const std::vector<std::vector<int>> &children,
                                    std::size_t roots_size) {
  const int threads = plan.threads;
  // Which fronts pass their updates up at once (Plan::passes_up): not a
  // subtree root, nor a sibling of one.
  const int ns = supernodes();
  std::vector<char> root_child(ns, 0);
  for (int s = 0; s < ns; ++s)
    if (plan.is_root[s] && sparent_[s] != -1) root_child[sparent_[s]] = 1;
  plan.passes_up.assign(ns, 0);
  for (int s = 0; s < ns; ++s) plan.passes_up[s] = !plan.is_root[s] && sparent_[s] != -1 && !root_child[sparent_[s]];
  // A stack's deepest point as factor_front makes it: a front's update
  // matrix above what waits there (a subtree root's not: it is made among
  // the roots), then what of it is left (pass_up), or all of it, moved
  // down onto its children's, which a subtree root does not hold either.
  std::vector<std::size_t> at(ns, 0);
  auto stack_peak = [&](auto &&each) {
    std::size_t top_at = 0, peak = 0;
    each([&](int s) {
      const std::size_t nr = rstart_[s + 1] - rstart_[s], nb = nr - static_cast<std::size_t>(first_[s + 1] - first_[s]);
      const bool root = plan.is_root[s];
      if (!root) peak = std::max(peak, top_at + strip_size(nb));
      for (int c : children[s])
        if (!plan.is_root[c]) top_at = std::min(top_at, at[c]);
      at[s] = top_at;
      if (!root && sparent_[s] != -1 && nb > 0)
        top_at += strip_size(plan.passes_up[s] ? nb - static_cast<std::size_t>(into_parent_[s]) : nb);
    });
    return peak;
  };
  // The subtrees' phase: the bins' stacks, and the panels of the threads
  // but the calling one (whose panel_ is kept for the top), one after the
  // other above the roots.
  plan.stack_at.assign(threads, 0), plan.panel_at.assign(threads, 0);
  std::size_t used = roots_size;
  for (int b = 0; b < threads; ++b) {
    std::size_t panel = 0;
    const std::size_t peak = stack_peak([&](auto &&f) {
      for (auto [first, root] : plan.bins[b])
        for (int s = first; s <= root; ++s) {
          const std::size_t nr = rstart_[s + 1] - rstart_[s];
          panel = std::max(panel, nr * std::min<std::size_t>(kStrip, first_[s + 1] - first_[s]));
          f(s);
        }
    });
    plan.stack_at[b] = used, used += peak;
    if (b > 0) plan.panel_at[b] = used, used += panel;
  }
  // The top's phase: its stack above the roots, where the bins' were.
  const std::size_t top_peak = stack_peak([&](auto &&f) {
    for (int s : plan.top) f(s);
  });
  plan.top_at = roots_size;
  const std::size_t need = std::max(used, roots_size + top_peak);
  // More than the single thread's stack by at most the slack (by default
  // an eighth of the factor): the threads' workspaces in place of that
  // stack, not beside it.
  const std::size_t slack =
      plan_slack_ != kDefaultSlack ? plan_slack_ : std::max(static_cast<std::size_t>(entries_ / 8), kPlanWorkspaceFree);
  if (need > stack_size_ + slack) return false;
  if (need > stack_had_) {
    stack_.reset(new double[need]);
    stack_had_ = need;
  }
  return true;
}

}  // namespace qlx
