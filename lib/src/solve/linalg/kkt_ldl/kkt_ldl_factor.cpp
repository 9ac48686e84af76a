// The numeric factorisation of the supernodal LDL' (kkt_ldl.h): column by
// column where the analysis chose that, else front by front (each front
// assembled, its panels factored and its updates made through the
// kernels), on the calling thread or on a threaded plan, with the stop
// check between parts of the updates.
#include "solve/linalg/kkt_ldl/kkt_ldl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/forced_unwind.h"
#include "solve/linalg/kkt_ldl/kkt_ldl_detail.h"
#include "solve/linalg/kkt_ldl/kkt_ldl_pool.h"
#include "solve/linalg/up_looking.h"
#include "solve/run/time/pace.h"

namespace qlx {
using namespace kkt_ldl_detail;

bool SupernodalLdl::factor(const double *kx, int npos, double dyn_reg) {
  // Each finished factorisation tells the process's pace (run/time/pace.h) how
  // long it took against the supernodal estimate (which the column-by-column
  // one of ours, where chosen, is at least as fast as; the solver's own
  // rate is not what ran here).
  const auto t0 = std::chrono::steady_clock::now();
  const bool done = simplicial_ ? factor_columns(kx, npos, dyn_reg, false, 0.0)
                                : factor_fronts(kx, npos, dyn_reg, false, 0.0);
  if (done && !stopped_)
    note_pace(Pace::kFactor, supernodal_rated(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return done;
}

bool SupernodalLdl::factor_checked(const double *kx, double tiny) {
  if (simplicial_) return factor_columns(kx, 0, 0.0, true, tiny);
  return factor_fronts(kx, 0, 0.0, true, tiny);
}

bool SupernodalLdl::factor_columns(const double *kx, int npos, double dyn_reg, bool checked, double tiny) {
  PivotRule rule;
  rule.checked = checked, rule.tiny = tiny, rule.npos = npos, rule.dyn_reg = dyn_reg;
  rule.positive = positive_.empty() ? nullptr : positive_.data();
  UpLookingStop stop;
  if (stop_) {
    // The pairs done counted in the supernodal factorisation's pairs, as
    // pairs() is.
    stop.check = [](void *arg, double pairs) {
      auto *self = static_cast<SupernodalLdl *>(arg);
      self->pairs_done_ += pairs * self->pairs_ / std::max(1.0, self->column_pairs_);
      return self->stop_(self->stop_arg_);
    };
    stop.arg = this, stop.every = kStopPairs;
  }
  stopped_ = false;
  pairs_done_ = 0.0;
  const UpLookingEnd end = up_looking_factor(columns_, kx, perm_.data(), rule, stop, lx_.data(), d_.data(), y_.data());
  stopped_ = end == UpLookingEnd::kStopped;
  if (end != UpLookingEnd::kDone) return false;
  pairs_done_ = pairs_;
  return true;
}

bool SupernodalLdl::factor_fronts(const double *kx, int npos, double dyn_reg, bool checked, double tiny) {
  const int ns = supernodes();
  // Several threads where the factorisation is large enough to pay (where
  // they cannot be had, the calling thread alone).
  Plan *plan = nullptr;
  if (threads_ > 1 && pairs_ >= kThreadedPairs) {
    try {
      // The most threads up to the count asked whose plan's workspaces
      // fit (make_plan), halving the count from there.
      if (!plan_ || plan_->threads != threads_) {
        plan_.reset();
        while (threads_ > 1 && !make_plan(threads_)) threads_ /= 2;
      }
      if (plan_ && !pool_) pool_ = std::make_unique<Pool>(threads_);
      plan = plan_.get();
    } catch (...) {
      qlx::rethrow_forced_unwind();
      plan_.reset(), pool_.reset();
      threads_ = 1;
    }
  }
  Pass pass;
  pass.kx = kx;
  pass.rule.checked = checked, pass.rule.tiny = tiny, pass.rule.npos = npos, pass.rule.dyn_reg = dyn_reg;
  pass.rule.positive = positive_.empty() ? nullptr : positive_.data();
  pass.upd.assign(ns, 0);
  pass.upd_ptr.assign(ns, nullptr);
  pass.chead.assign(ns, -1), pass.cnext.assign(ns, -1);
  pass.opened.assign(ns, 0), pass.passed.assign(ns, 0);
  for (int s = ns - 1; s >= 0; --s)
    if (sparent_[s] != -1) pass.cnext[s] = pass.chead[sparent_[s]], pass.chead[sparent_[s]] = s;
  pass.plan = plan;
  const int participants = plan ? threads_ : 1;
  pass.since.assign(participants, 0.0), pass.done.assign(participants, 0.0);
  stopped_ = false;
  pairs_done_ = 0.0;
  Work own;
  own.stack = stack_.get(), own.panel = panel_.data();
  auto on_one_thread = [&] {
    for (int s = 0; s < ns; ++s)
      if (!factor_front(s, own, pass, 0)) break;
  };
  if (!plan) {
    on_one_thread();
  } else {
    try {
      // The subtrees, a bin to a thread; then the top on the calling thread.
      std::vector<Work> work(threads_);
      for (int b = 0; b < threads_; ++b)
        work[b].stack = stack_.get() + plan->stack_at[b],
        work[b].panel = b == 0 ? panel_.data() : stack_.get() + plan->panel_at[b];
      pool_->run(threads_, [&](int b, int p) {
        Work &wk = work[b];
        wk.top = 0;
        for (auto [first, root] : plan->bins[b])
          for (int s = first; s <= root; ++s)
            if (!factor_front(s, wk, pass, p)) return;
      });
      own.stack = stack_.get() + plan->top_at, own.top = 0;
      pass.pool = pool_.get();
      for (int s : plan->top)
        if (!factor_front(s, own, pass, 0)) break;
    } catch (...) {
      qlx::rethrow_forced_unwind();
      // Only a run's set-up can throw (its task list's storage), when no
      // task is under way: the factorisation again on this thread alone
      // (each front starts from K's entries).
      threads_ = 1;
      pass.plan = nullptr, pass.pool = nullptr;
      pass.ended.store(0);
      std::fill(pass.opened.begin(), pass.opened.end(), 0);
      std::fill(pass.passed.begin(), pass.passed.end(), 0);
      own.stack = stack_.get(), own.top = 0;
      on_one_thread();
    }
  }
  for (double d : pass.done) pairs_done_ += d;
  const int ended = pass.ended.load();
  if (ended != 0) {
    stopped_ = ended == 1;
    return false;
  }
  pairs_done_ = pairs_;
  return true;
}

namespace {

// Column k of a child's update matrix (its rows i >= k at col[i]) added
// into the column dst of its parent's front (row r at dst[r]), the child's
// row i landing on the parent's row rel[i] (0 <= i < nb).
void extend_add_column(double *dst, const double *col, const int *rel, int k, int nb) {
  const int rk = rel[k];
  // The rows ascend: where the column's last lands as far below its first
  // as in the child, they land together (a plain sum the compiler
  // vectorises).
  if (rel[nb - 1] - rk == nb - 1 - k) {
    double *d = dst + rk;
    const double *x = col + k;
    for (int i = 0; i < nb - k; ++i) d[i] += x[i];
  } else {
    for (int i = k; i < nb; ++i) dst[rel[i]] += col[i];
  }
}

}  // namespace

void SupernodalLdl::open_front(int s, Pass &pass) {
  double *L = lx_.data() + lofs_[s];
  std::fill(L, lx_.data() + lofs_[s + 1], 0.0);
  for (std::size_t q = kstart_[s]; q < kstart_[s + 1]; ++q) lx_[kdest_[q]] += pass.kx[kentry_[q]];
  pass.opened[s] = 1;
}

void SupernodalLdl::assemble_front(int s, Work &w, Pass &pass, double *U) {
  const int nc = first_[s + 1] - first_[s];
  const int nr = static_cast<int>(rstart_[s + 1] - rstart_[s]);
  const std::size_t ld = static_cast<std::size_t>(nr), ldu = static_cast<std::size_t>(nr - nc);
  double *L = lx_.data() + lofs_[s];
  auto column = [&](int j) { return strip_rows(L, ld, static_cast<std::size_t>(j)); };
  const Plan *plan = pass.plan;
  // The front's own columns: K's entries (and the columns its children
  // passed up already), then the children's below.
  if (!pass.opened[s]) open_front(s, pass);
  for (std::size_t k = 0; k < ldu; ++k) {
    double *col = strip_column(U, ldu, k);
    std::fill(col, col + (ldu - k), 0.0);
  }
  // The children's update matrices (of a child that passed its update up,
  // what was left of it: the rows past this front's columns), added into
  // this front (extend-add).
  for (int c = pass.chead[s]; c != -1; c = pass.cnext[c]) {
    const int ncc = first_[c + 1] - first_[c], skip = pass.passed[c];
    const int nbc = static_cast<int>(rstart_[c + 1] - rstart_[c]) - ncc - skip;
    if (!plan || !plan->is_root[c]) w.top = std::min(w.top, pass.upd[c]);
    if (nbc == 0) continue;
    const int *rel = rel_.data() + rstart_[c] + ncc + skip;
    const double *uc = pass.upd_ptr[c];
    for (int k = 0; k < nbc; ++k) {
      const int rk = rel[k];
      const double *col = strip_column(uc, static_cast<std::size_t>(nbc), static_cast<std::size_t>(k)) - k;
      double *dst = rk < nc ? column(rk) : strip_column(U, ldu, static_cast<std::size_t>(rk - nc)) - rk;
      extend_add_column(dst, col, rel, k, nbc);
    }
  }
}

void SupernodalLdl::pass_up(int s, const double *U, Work &w, Pass &pass) {
  const int p = sparent_[s], nc = first_[s + 1] - first_[s];
  const int nb = static_cast<int>(rstart_[s + 1] - rstart_[s]) - nc, k = into_parent_[s], rest = nb - k;
  const std::size_t ldu = static_cast<std::size_t>(nb);
  const int *rel = rel_.data() + rstart_[s] + nc;
  // The columns that are the parent's: into its block of L.
  if (!pass.opened[p]) open_front(p, pass);
  double *Lp = lx_.data() + lofs_[p];
  const std::size_t ldp = rstart_[p + 1] - rstart_[p];
  for (int j = 0; j < k; ++j) {
    const double *col = strip_column(U, ldu, static_cast<std::size_t>(j)) - j;
    extend_add_column(strip_rows(Lp, ldp, static_cast<std::size_t>(rel[j])), col, rel, j, nb);
  }
  // The rest, an update matrix of its own, down onto the children's place
  // (all read by now), a column at a time in order: R is at or below U,
  // and R's first j + 1 columns end at or before U's column k + j + 1
  // begins (R's layout is U's with k columns and rows fewer), so no column
  // is written over before it is moved.
  double *R = w.stack + w.top;
  const std::size_t ldr = static_cast<std::size_t>(rest);
  for (int j = 0; j < rest; ++j)
    std::memmove(strip_column(R, ldr, static_cast<std::size_t>(j)),
                 strip_column(U, ldu, static_cast<std::size_t>(k + j)), sizeof(double) * (rest - j));
  pass.passed[s] = k;
  pass.upd[s] = w.top;
  pass.upd_ptr[s] = R;
  w.top += strip_size(ldr);
}

bool SupernodalLdl::factor_panel(int f, int j0, int j1, int s0, double *L, std::size_t ld, double *wp,
                                 double *inverse, Pass &pass) {
  auto column = [&](int j) { return strip_rows(L, ld, static_cast<std::size_t>(j)); };
  for (int j = j0; j < j1; ++j) {
    double *cj = column(j);
    double d = cj[j];
    if (pass.rule.checked) {
      if (!(std::fabs(d) > pass.rule.tiny) || !std::isfinite(d)) {
        pass.ended.store(2);
        return false;
      }
    } else {
      d = signed_pivot(pass.rule, perm_[f + j], d);
    }
    d_[f + j] = d;
    cj[j] = 1.0;
    const double inv = 1.0 / d;
    double *wj = wp + static_cast<std::size_t>(j - j0) * ld;
    inverse[j - s0] = inv;
    for (int i = j + 1; i < j1; ++i) wj[i] = cj[i], cj[i] *= inv;
    for (int k = j + 1; k < j1; ++k) {
      const double g = wj[k];
      if (g == 0.0) continue;
      double *ck = column(k);
      for (int i = k; i < j1; ++i) ck[i] -= cj[i] * g;
    }
  }
  return true;
}

bool SupernodalLdl::factor_front(int s, Work &w, Pass &pass, int participant) {
  if (pass.ended.load(std::memory_order_relaxed) != 0) return false;
  const int f = first_[s];
  const int nc = first_[s + 1] - f;
  const int nr = static_cast<int>(rstart_[s + 1] - rstart_[s]);
  const int nb = nr - nc;
  const std::size_t ld = static_cast<std::size_t>(nr), ldu = static_cast<std::size_t>(nb);
  // The front's columns in strips (strip_rows: column j's rows by their
  // numbers, from the first of j's strip down).
  double *L = lx_.data() + lofs_[s];
  auto column = [&](int j) { return strip_rows(L, ld, static_cast<std::size_t>(j)); };
  double *panel = w.panel;
  const Plan *plan = pass.plan;
  // The update matrix's lower triangle in strips (strip_column; the
  // kernels write over the diagonal's tiles, which nothing reads): a
  // subtree root's of the plan in its place among the roots, another's on
  // the stack above its children's (passed up, or moved down onto them, at
  // the end).
  const bool plan_root = plan && plan->is_root[s];
  double *U = plan_root ? stack_.get() + plan->root_at[s] : w.stack + w.top;
  assemble_front(s, w, pass, U);
  // The front's columns a strip at a time: the strip's panels of kPanel
  // factored column by column, each applied at once to the strip's columns
  // right of it; then the strip's columns, all its panels together, to the
  // front's columns right of the strip and to the update matrix. The
  // kernels keep each block of C in the cache over the whole strip's depth
  // (each panel's sum subtracted in turn, the same sums in the same order
  // as a call a panel), so a large front's trailing columns pass through
  // memory once a strip rather than once a panel (the tridiagonal QP of
  // 16,000 columns: its root front is 6000 columns square).
  double inverse[kStrip];
  for (int s0 = 0; s0 < nc; s0 += kStrip) {
    const int s1 = std::min(nc, s0 + kStrip);
    // The strip's columns (one leading dimension, lp) and their copies
    // before scaling, panel's column j - s0.
    double *ls0 = column(s0);
    const std::size_t lp = strip_ld(ld, static_cast<std::size_t>(s0));
    for (int j0 = s0; j0 < s1; j0 += kPanel) {
      const int j1 = std::min(s1, j0 + kPanel);
      double *wp = panel + static_cast<std::size_t>(j0 - s0) * ld;
      if (!factor_panel(f, j0, j1, s0, L, ld, wp, inverse, pass)) return false;
      const int wd = j1 - j0;
      double *lj0 = column(j0);
      // The panel's rows below its diagonal block (panel_rows).
      if (j1 < nr) chosen_kernels().panel(lj0, lp, wp, ld, wp + j0, j1, nr, wd, inverse + (j0 - s0));
      if (j1 < s1 && !chunked_update(L, ld, j1, s1 - j1, lj0 + j1, lp, wp + j1, ld, wd, pass, participant))
        return false;
    }
    const int sd = s1 - s0;
    if (s1 < nc && !chunked_update(L, ld, s1, nc - s1, ls0 + s1, lp, panel + s1, ld, sd, pass, participant))
      return false;
    if (nb > 0 && nb < kSmallUpdate) {
      // A small update matrix by plain loops: the kernels' tiles and calls
      // cost more than its few sums (most fronts of a KKT system pass on a
      // handful of rows).
      const double *a = ls0 + nc, *b = panel + nc;
      for (int k = 0; k < nb; ++k) {
        double *ck = strip_column(U, ldu, static_cast<std::size_t>(k)) - k;
        for (int j = 0; j < sd; ++j) {
          const double *aj = a + static_cast<std::size_t>(j) * lp;
          const double bk = b[k + static_cast<std::size_t>(j) * ld];
          for (int i = k; i < nb; ++i) ck[i] -= aj[i] * bk;
        }
      }
      if (!charge(pass, participant, 0.5 * sd * nb * (nb + 1.0))) return false;
    } else if (nb > 0 && !chunked_update(U, ldu, 0, nb, ls0 + nc, lp, panel + nc, ld, sd, pass, participant)) {
      return false;
    }
  }
  if (sparent_[s] != -1 && nb > 0) {
    double *dst = U;
    if (!plan || plan->passes_up[s]) {
      pass_up(s, U, w, pass);
      dst = pass.upd_ptr[s];
    } else if (!plan_root) {
      // Down onto the children's, which are read.
      pass.upd[s] = w.top;
      dst = w.stack + w.top;
      if (dst != U) std::memmove(dst, U, sizeof(double) * strip_size(ldu));
      w.top += strip_size(ldu);
    }
    pass.upd_ptr[s] = dst;
  } else {
    pass.upd[s] = w.top;
  }
  return true;
}

bool SupernodalLdl::charge(Pass &pass, int participant, double work) {
  pass.done[participant] += work;
  double &since = pass.since[participant];
  since += work;
  if (stop_ && since >= kStopPairs) {
    since = 0.0;
    std::lock_guard<std::mutex> g(pass.stop_mutex);
    if (pass.ended.load() == 0 && stop_(stop_arg_)) pass.ended.store(1);
  }
  return pass.ended.load(std::memory_order_relaxed) == 0;
}

bool SupernodalLdl::chunked_update(double *c, std::size_t order, int offset, int ncols, const double *a,
                                   std::size_t lda, const double *b, std::size_t ldb, int kdepth, Pass &pass,
                                   int participant) {
  // Columns of C a call: a panel's update of a front of 20,000 rows is
  // 1e10 pairs, two seconds between checks if made in one call. The same
  // sums in the same order either way. Each chunk the columns of one
  // strip (strip_column), from its first column of C.
  const int mrows = static_cast<int>(order) - offset;
  auto chunk_end = [&](int k0) { return std::min(ncols, ((offset + k0) / kStrip + 1) * kStrip - offset); };
  auto chunk = [&](int k0, std::size_t &ld) {
    const std::size_t k = static_cast<std::size_t>(offset + k0);
    ld = strip_ld(order, k);
    return strip_column(c, order, k);
  };
  const double total = static_cast<double>(kdepth) * ncols * (mrows - 0.5 * ncols);
  if (pass.pool && total >= kSharedUpdatePairs) {
    // Shared: each chunk's columns in parts of about kTaskPairs a row block
    // (a strip's update is 240 deep: a row block of a whole chunk was 7e6
    // pairs), their rows in groups of the kernels' row blocks, a task a
    // group, each computed as the chunk's whole call computes it.
    auto &tasks = pass.tasks;
    tasks.clear();
    const int width = std::clamp(static_cast<int>(kTaskPairs / (static_cast<double>(kdepth) * kUpdateRowBlock)),
                                 kMostTileCols, kStrip);
    for (int k0 = 0; k0 < ncols; k0 = chunk_end(k0))
      for (int c0 = k0; c0 < chunk_end(k0); c0 += width) {
        const int kc = std::min(width, chunk_end(k0) - c0);
        const int blocks = (mrows - c0 + kUpdateRowBlock - 1) / kUpdateRowBlock;
        const int group =
            std::max(1, static_cast<int>(kTaskPairs / (static_cast<double>(kdepth) * kc * kUpdateRowBlock)));
        for (int r0 = 0; r0 < blocks; r0 += group) tasks.push_back({c0, kc, r0, std::min(blocks, r0 + group)});
      }
    pass.pool->run(static_cast<int>(tasks.size()), [&](int t, int p) {
      if (pass.ended.load(std::memory_order_relaxed) != 0) return;
      const Pass::Task task = tasks[t];
      const int k0 = task.k0, kc = task.kc;
      std::size_t ld;
      double *ck = chunk(k0, ld);
      lower_update(ck, ld, mrows - k0, kc, a + k0, lda, b + k0, ldb, kdepth, task.r0, task.r1);
      const int rows = std::min(mrows - k0, task.r1 * kUpdateRowBlock) - task.r0 * kUpdateRowBlock;
      charge(pass, p, static_cast<double>(kdepth) * kc * rows);
    });
    return pass.ended.load() == 0;
  }
  // On one thread, a chunk's rows in groups of about kStopPairs / 4 pairs
  // (a strip's update is 240 deep: a chunk of 20,000 rows is 1.2e9 pairs),
  // each computed as the chunk's whole call computes it.
  for (int k0 = 0; k0 < ncols; k0 = chunk_end(k0)) {
    const int kc = chunk_end(k0) - k0;
    std::size_t ld;
    double *ck = chunk(k0, ld);
    const int blocks = (mrows - k0 + kUpdateRowBlock - 1) / kUpdateRowBlock;
    const int group =
        std::max(1, static_cast<int>(0.25 * kStopPairs / (static_cast<double>(kdepth) * kc * kUpdateRowBlock)));
    for (int r0 = 0; r0 < blocks; r0 += group) {
      const int r1 = std::min(blocks, r0 + group);
      lower_update(ck, ld, mrows - k0, kc, a + k0, lda, b + k0, ldb, kdepth, r0, r1);
      // The group's rows, those of the chunk's diagonal block at half.
      const double rows = std::min(mrows - k0, r1 * kUpdateRowBlock) - r0 * kUpdateRowBlock;
      const double above = std::max(0.0, std::min<double>(kc, r1 * kUpdateRowBlock) - r0 * kUpdateRowBlock);
      if (!charge(pass, participant, static_cast<double>(kdepth) * (kc * rows - 0.5 * above * above)))
        return false;
    }
  }
  return true;
}

}  // namespace qlx
