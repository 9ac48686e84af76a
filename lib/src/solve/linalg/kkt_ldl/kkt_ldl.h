// A supernodal (multifrontal) LDL' factorisation of a quasi-definite
// symmetric matrix in a fill-reducing order, for the conic engine's KKT
// systems (conic/kkt.h; the facts' estimate of that engine's time
// analyses the same way). The symbolic analysis is made once for a
// pattern: the elimination tree, postordered; the column counts; the
// fundamental supernodes, merged with their parents where the zeros that
// adds are few (relaxed amalgamation); each supernode's children put in
// the order that keeps the stack of update matrices shallowest; each
// supernode's rows; and where each entry of the matrix lands in the
// factor. Each numeric factorisation then assembles the entries, adds the
// children's update matrices into each front and factors its columns with
// dense kernels on packed tiles, chosen once for the processor.
//
// No pivoting: each pivot's sign is known from its block (positive for the
// first `npos` rows of the matrix as given, negative for the rest), and a
// pivot on the wrong side of +-1e-11 is replaced by +-dyn_reg, the rule of
// the solver's own factorisation (a zero pivot of a singular block takes
// the regularisation instead of ending the factorisation).
//
// Where nearly every supernode would be a column or two passing on a handful
// of rows, the analysis sets up a column-by-column (up-looking) factorisation
// of the same order instead (simplicial(), kSimplicialPairSeconds): the same
// pivots, signs and regularisation, solved through the same calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <memory>
#include <vector>

#include "solve/linalg/up_looking.h"

namespace qlx {

// The prices the choice between the factorisations compares (which of
// them factors a system: faster_than_columns, simplicial()): the supernodal
// one a multiply-add pair of its kernels (padding included) and an entry
// of the update matrices it zeroes, copies and adds into its parents'
// fronts; the column-by-column one (the solver's own) a pair. Measured on
// the conic engine's KKT systems (bench/structured.py) with the kernels
// before the packed ones: the tridiagonal QP of 8000 columns (7e9 pairs,
// 6e7 update entries) and CVXQP2_L (1.4e9, 1.9e7) factored in 0.9-1.1 s and
// 0.22-0.25 s supernodally, CVXQP2_L in 1.7-2.8 s column by column; 300
// dense rows over 1000 columns (5e7 pairs column by column; supernodally
// 9.5e7 and 9e7 update entries, a front per column passing on all 300 rows)
// 0.13 s a factorisation against 0.07 s. The supernodal factorisation is
// faster now (kSupernodalPairTime); the choice keeps these prices, so that
// each system is factored by the factorisation it had.
constexpr double kSupernodalPairSeconds = 2e-10, kUpdateEntrySeconds = 1.3e-9, kColumnPairSeconds = 1.5e-9;

// The supernodal factorisation's seconds a pair and an update entry: the
// first guess of its time (factor_seconds, supernodal_seconds) until this
// process has measured its own factorisations (run/time/pace.h), which then
// scale it. Fitted on the conic engine's KKT systems factored alone
// (bench/kkt_growth.py, one thread, AVX-512, load 3-6): tridiagonal QPs of
// 1000 to 8000 columns (1.7e7 to 7e9 pairs) and CVXQP1-3 of 2000 and
// 10,000 columns, 1.9 ms to 0.44 s; the least-squares rates of that run
// were 4.7e-11 and 1.7e-9, under which these run 1.0-1.5 times long, about
// the time under the load of a shared machine (15-25 on 8 cores). The
// choice's price above overstated them 2-3.3 times.
constexpr double kSupernodalPairTime = 8e-11, kUpdateEntryTime = 1.3e-9;

// The seconds of a factorisation of `column_pairs` pairs column by column
// by the solver's own (kColumnPairSeconds), scaled by this process's pace.
double column_factor_seconds(double column_pairs);

// Our own column-by-column (up-looking) factorisation, which SupernodalLdl
// takes instead where its analysis finds it the faster: seconds a pair and
// an entry of L (its pattern is kept from the analysis, so a row's columns
// are read, not searched for on the tree), against the supernodal one's
// time above plus kSupernodeSeconds a supernode (its front's set-up,
// assembly and hand-over, which the pair and entry rates leave out, as
// they price its estimate elsewhere). Measured on the conic engine's KKT
// systems (bench/structured.py), a factorisation each way: banded balls
// 1000 x 10,000 (92,000 rows, 29,000 supernodes, 3.5e6 pairs column by
// column) 16 ms supernodally against 7.8 ms column by column; ellipsoid
// rows 1000 2.3 against 3.6 ms, CVXQP1 1000 2.7 against 9.6 ms, tridiagonal
// 500 0.96 against 2.8 ms, random balls 400 x 4000 26 against 126 ms: only
// systems whose supernodes are nearly all a column or two passing on a
// handful of rows go column by column.
constexpr double kSimplicialPairSeconds = 1.6e-9, kSimplicialEntrySeconds = 3e-9, kSupernodeSeconds = 3e-7;

// The smallest factorisation (pairs column by column) the supernodal one
// is used for at all: below, the two take about the same time (tridiagonal
// QPs of 100-200 columns, 4e4-2e5 pairs; at 300 columns, 4e5 pairs, the
// supernodal one is 25 % faster, at 500 columns 40 %).
constexpr double kSupernodalPairs = 3e5;

class SupernodalLdl {
 public:
  SupernodalLdl();
  ~SupernodalLdl();
  SupernodalLdl(SupernodalLdl &&) noexcept;
  SupernodalLdl &operator=(SupernodalLdl &&) noexcept;

  // Analyses the n x n symmetric matrix whose upper triangle (and
  // diagonal) has, in column c, the rows ri[t] for cp[c] <= t < cp[c + 1]
  // (repeated entries are summed), in the order perm (perm[k] is the row
  // that comes k-th; a permutation of 0..n-1): the symbolic factorisation
  // only. False where the factor would not fit in memory's indices.
  bool analyse(int n, const int *cp, const int *ri, const std::vector<int> &perm);
  // The numeric factor's and the workspaces' storage (after analyse);
  // false where it cannot be had.
  bool allocate();

  // Whether the supernodal factorisation is the faster one for the pattern
  // analysed (the choice's prices above), and the seconds of the faster
  // one: the supernodal one's at kSupernodalPairTime and kUpdateEntryTime,
  // the solver's own at kColumnPairSeconds, scaled by this process's
  // measured pace (run/time/pace.h: each finished factor() tells it how long it
  // took against supernodal_seconds' rates). The column-by-column
  // factorisation of ours, where chosen, is at least as fast as the
  // supernodal one, whose figures these keep (as do pairs(), entries() and
  // update_entries()).
  bool faster_than_columns() const;
  double factor_seconds() const;
  // The supernodal factorisation's seconds whichever is the faster (a
  // system only ours factors), at the same pace.
  double supernodal_seconds() const;
  // The faster one's seconds (with `supernodal`, the supernodal one's) at
  // the choice's prices, unscaled: for comparisons that must come out the
  // same on any machine and in any run (which program the conic engine is
  // given, conic/kkt.h).
  double priced_seconds(bool supernodal = false) const;
  // Whether the analysis chose our column-by-column factorisation: where
  // its time (kSimplicialPairSeconds) is below the supernodal one's with
  // kSupernodeSeconds a supernode, and the factorisation is too small for
  // threads. The same order, pivots, signs and regularisation either way.
  bool simplicial() const { return simplicial_; }
  // Which factorisation the next analyse sets up: the faster by the rule
  // above (the default), or one of them whatever the rule says.
  enum class Layout { kChosen, kSupernodal, kColumns };
  void set_layout(Layout layout) { layout_ = layout; }

  // A check that a long factorisation makes between parts of its fronts'
  // updates, about every kStopPairs multiply-add pairs (a few milliseconds;
  // a part is at most 240 columns of an update): where it
  // returns true the factorisation ends there, unfinished (stopped() then
  // says so, and the factor must not be used). It must not throw.
  static constexpr double kStopPairs = 1e7;
  void set_stop(bool (*check)(void *), void *arg) { stop_ = check, stop_arg_ = arg; }

  // Rows beyond the first npos whose pivots are positive too (by the
  // matrix's own numbering; empty: none), for systems with rows added
  // after the negative block.
  void set_positive_rows(std::vector<char> rows) { positive_ = std::move(rows); }

  // Threads a factorisation may use (1, the default: the calling thread
  // alone). A factorisation of fewer than kThreadedPairs pairs stays on the
  // calling thread whatever this says; a larger one factors independent
  // subtrees of the elimination tree on separate threads (a static split
  // made once per analysis and count) and then the rest of the tree on the
  // calling thread, the largest fronts' updates shared among the threads.
  // Each front's arithmetic is the same whichever thread does it: the
  // factor is the same bit for bit on any count. The threads are started at
  // the first factorisation that uses them and kept until this object goes.
  // The threshold: on the conic engine's KKT systems (bench/structured.py,
  // a machine with 8 cores under a load of about 20) 8 threads took
  // factorisations of 1.2e8 pairs from 22 to 14 ms, of 2e8 from 43 to 29 ms,
  // of 7e9 from 0.9 to 0.26-0.44 s; below 1e8 a factorisation takes at
  // most 20 ms on one thread, and a test suite run several processes wide on
  // two cores gains nothing from more.
  void set_threads(int n);
  // The threads the last factorisation used (fewer than set where no
  // threaded plan's workspaces would fit, make_plan).
  int threads() const { return threads_; }
  static constexpr double kThreadedPairs = 1e8;
  // The most entries a threaded factorisation's workspaces may pass the
  // single thread's stack by (by default an eighth of the factor, or
  // kPlanWorkspaceFree where that is larger); from the next factorisation.
  void set_plan_slack(std::size_t entries);
  // The entries of the update matrices' storage had (the stack, and a
  // threaded plan's workspaces in it; after allocate).
  std::size_t workspace() const { return stack_had_; }

  // Factors the matrix with values kx[t] (the entries in the layout given
  // to analyse), pivots of rows below npos and of the rows set positive
  // positive, the others negative (after allocate). False where the stop
  // check ended it.
  bool factor(const double *kx, int npos, double dyn_reg);
  // Whether the last factorisation was ended by the stop check, and the
  // pairs of its updates done (counted a part at a time; all of pairs()
  // when it ended).
  bool stopped() const { return stopped_; }
  double pairs_done() const { return pairs_done_; }

  // Factors without regularisation, the pivots' signs free: false where a
  // pivot is not finite or at most `tiny` in size (sparse_ldl.h's rule).
  bool factor_checked(const double *kx, double tiny);

  // Solves K v = b in place, b in the matrix's own numbering (after factor).
  void solve(double *b) const;

  // The factor's size: entries of L (with the supernodes' padding, each
  // supernode's block whole: the figure the engines' estimates were
  // measured against) and the factorisation's multiply-add pairs; the
  // entries its storage holds (each block's diagonal block in strips, its
  // upper triangle left out but for each strip's own; after analyse).
  double entries() const { return entries_; }
  std::size_t stored_entries() const { return lsize_; }
  double pairs() const { return pairs_; }
  // The pairs of a factorisation column by column (no padding), and the
  // entries of the update matrices the fronts pass on (each is zeroed,
  // copied and added into its parent's front).
  double column_pairs() const { return column_pairs_; }
  double update_entries() const { return update_entries_; }
  int supernodes() const { return static_cast<int>(first_.size()) - 1; }
  // The order factored: the one given, postordered on its elimination tree.
  const std::vector<int> &order() const { return perm_; }
  // The pivots of the last factorisation, in that order.
  const std::vector<double> &pivots() const { return d_; }

 private:
  // Supernode s's block of L: its first column, its columns and rows
  // below, its rows in all, the block (its columns in strips of an nr x nr
  // matrix) and the rows below.
  struct Block {
    int first, nc, nb;
    std::size_t nr;
    const double *l;
    const int *below;
  };
  Block block(int s) const;
  class Pool;
  struct Work;
  struct Plan;
  struct Pass;
  // The static split for `threads` threads: subtrees of the postordered
  // supernode tree in bins of about equal work, the rest (the top) after
  // them on the calling thread; where its workspaces do not fit
  // (threaded_layout), the whole tree as the top, in the single thread's
  // order, only the large fronts' updates shared among the threads. False,
  // with nothing made, where neither fits.
  bool make_plan(int threads);
  // make_plan's steps: each supernode's work and its subtree's
  // (plan_tree); the subtree roots to be binned (split_subtrees); the bins,
  // the roots' places and the top (fill_bins: the roots' update matrices'
  // entries); the workspaces (threaded_layout, below).
  struct PlanTree;
  PlanTree plan_tree() const;
  std::vector<int> split_subtrees(const PlanTree &t, int threads) const;
  std::size_t fill_bins(Plan &plan, const PlanTree &t, const std::vector<int> &set) const;
  // The plan's workspaces, all in stack_ (grown where they need more than
  // the single thread's stack): the subtree roots' update matrices first,
  // above them the bins' stacks and panels (the calling thread's panel_
  // aside) while the subtrees are factored, then the top's stack in their
  // place. False where that passes the single thread's stack by more than
  // the slack (set_plan_slack). Each subtree's stack at its deepest is
  // held at the same time as the others' and the roots' matrices: a
  // tridiagonal QP of 8000 columns on eight threads needed 2.97e7 entries
  // there against one thread's stack of 1.7e7 and a factor of 1.2e7 (with
  // the other threads' stacks apart, 417 MB of peak RSS against 320 on
  // one thread); as the top, 1.7e7, and 321 MB.
  bool threaded_layout(Plan &plan, const std::vector<std::vector<int>> &children, std::size_t roots_size);
  static constexpr std::size_t kPlanWorkspaceFree = std::size_t(1) << 20;
  static constexpr std::size_t kDefaultSlack = static_cast<std::size_t>(-1);
  std::size_t plan_slack_ = kDefaultSlack;
  // Supernode s's front: assembled from its children's update matrices,
  // its columns factored, its update matrix left on w's stack or, for a
  // subtree root of the plan, in roots_. False where the pass ended.
  bool factor_front(int s, Work &w, Pass &pass, int participant);
  // Its first step: K's entries and the children's update matrices added
  // into the front's columns and into its update matrix U (zeroed first).
  // The front's columns are set up once a factorisation (open_front: zeroed,
  // K's entries added), by the front itself or by its first child that
  // passes its update up (pass_up), whichever comes first.
  void assemble_front(int s, Work &w, Pass &pass, double *U);
  void open_front(int s, Pass &pass);
  // A front's update matrix U (made on w's stack above its children's)
  // passed to its parent at once: the columns that land in the parent's
  // columns added into the parent's block of L, the rest (the rows below
  // the parent's columns, an update matrix of their own) moved down onto
  // the children's place. A parent with many
  // children thus holds on the stack only what goes past its own columns,
  // never all its children's update matrices at once (a sum of squares of
  // 1500 dense rows: 1500 children of 1500 rows each, 1.95e9 entries of
  // stack against a factor of 5.8e6).
  void pass_up(int s, const double *U, Work &w, Pass &pass);
  // A panel's columns j0..j1 of supernode s (first column f) factored one
  // by one, each applied at once to the panel's columns right of it: the
  // pivots into d_, 1/pivot into inverse[j - s0], the columns before
  // scaling into the panel copy wp. False (the pass ended) at a pivot the
  // checked rule refuses.
  bool factor_panel(int f, int j0, int j1, int s0, double *L, std::size_t ld, double *wp, double *inverse,
                    Pass &pass);
  // Counts a participant's pairs done and makes the stop check where due;
  // false where the pass has ended.
  bool charge(Pass &pass, int participant, double work);
  // The numeric factorisation: with `checked`, pivots kept as they are and
  // false at the first one not above `tiny` in size; otherwise the
  // regularisation by sign.
  bool factor_fronts(const double *kx, int npos, double dyn_reg, bool checked, double tiny);
  // lower_update (below) in chunks of C's columns, the pairs counted and
  // the stop check made between them (shared among the threads in the
  // top of a threaded factorisation); false where the pass ended.
  // C is the columns offset .. offset + ncols - 1 of an order x order
  // matrix in strips at c (a front's block of L, an update matrix), rows
  // from offset down; A and B from that row.
  bool chunked_update(double *c, std::size_t order, int offset, int ncols, const double *a, std::size_t lda,
                      const double *b, std::size_t ldb, int kdepth, Pass &pass, int participant);

  // The symbolic analysis's phases (analyse): the order postordered on its
  // elimination tree (perm_) with the permuted upper triangle and the tree;
  // the supernodes (amalgamate: fundamental, then merged) with their
  // parents; the figures (pairs_, update_entries_, lsize_; false where the
  // factor would not fit in memory's indices); each supernode's rows; its
  // block, its workspaces and where K's entries land (false where the rows
  // listed are not those counted).
  struct Supernodes;
  void order_on_tree(int n, const int *cp, const int *ri, const std::vector<int> &perm, PermutedUpper &up,
                     std::vector<int> &parent);
  static Supernodes amalgamate(const std::vector<int> &parent, const std::vector<int> &cc);
  void set_supernodes(const Supernodes &sn, const std::vector<int> &parent);
  // Each supernode's children reordered so that the stack of update
  // matrices is as shallow as that order can make it (perm_, first_,
  // sparent_ and the permuted upper triangle made again where it moves;
  // true then, and the column tree and counts must be made again).
  bool order_children(const Supernodes &sn, int n, const int *cp, const int *ri, PermutedUpper &up);
  bool count_figures(const Supernodes &sn);
  void list_rows(const PermutedUpper &low);
  bool place_blocks(const PermutedUpper &low, int nnz);

  // The column-by-column factorisation (simplicial_): its pattern
  // (up_looking.h), factored by the one up-looking factorisation.
  bool simplicial_ = false;
  Layout layout_ = Layout::kChosen;
  UpLookingPattern columns_;
  double simplicial_entries_ = 0.0;
  bool factor_columns(const double *kx, int npos, double dyn_reg, bool checked, double tiny);
  void solve_columns(double *y) const;

  int n_ = 0;
  std::vector<int> perm_;       // perm_[k]: the row of K that comes k-th
  std::vector<int> first_;      // supernode s: columns first_[s] .. first_[s + 1] - 1
  std::vector<int> sparent_;    // the parent supernode, or -1
  std::vector<std::size_t> rstart_;  // rows of s: rows_[rstart_[s] ..  rstart_[s + 1])
  std::vector<int> rows_;       // its columns first, then the rows below, ascending
  std::vector<int> rel_;        // rows below s: their places among the parent's rows
  std::vector<std::size_t> lofs_;    // s's block (rows x columns, by columns) in lx_
  // K's entries by supernode: kentry_[q] for kstart_[s] <= q < kstart_[s + 1]
  // lands at kdest_[q] of lx_.
  std::vector<std::size_t> kstart_, kdest_;
  std::vector<int> kentry_;
  std::vector<char> positive_;  // row r of K has a positive pivot (set_positive_rows)
  std::vector<int> into_parent_;  // rows below s that are its parent's columns (the first ones)
  std::size_t lsize_ = 0, stack_size_ = 0, panel_size_ = 0;
  double entries_ = 0.0;
  double rated_seconds() const, supernodal_rated() const;
  double pairs_ = 0.0, column_pairs_ = 0.0, update_entries_ = 0.0;
  bool (*stop_)(void *) = nullptr;
  void *stop_arg_ = nullptr;
  bool stopped_ = false;
  double pairs_done_ = 0.0;
  std::vector<double> lx_, d_;
  std::unique_ptr<double[]> stack_;
  std::size_t stack_had_ = 0;  // stack_'s entries
  std::vector<double> panel_;
  mutable std::vector<double> y_, t_;
  // The threaded factorisation: its thread count, its plan (made for that
  // count at its first use) and the threads.
  int threads_ = 1;
  std::unique_ptr<Plan> plan_;
  std::unique_ptr<Pool> pool_;
};

// C(i, k) -= sum_j A(i, j) B(k, j) for 0 <= k < ncols and k <= i < mrows
// (column-major, leading dimensions ldc, lda, ldb; depth kdepth); entries of
// C above the diagonal may be written with rubbish. The kernel of the
// factorisation's updates. With a row range, only the rows of blocks
// rblock_begin <= i / kUpdateRowBlock < rblock_end: each entry's sums are
// the same as in the whole call.
constexpr int kUpdateRowBlock = 128;
void lower_update(double *c, std::size_t ldc, int mrows, int ncols, const double *a, std::size_t lda,
                  const double *b, std::size_t ldb, int kdepth, int rblock_begin = 0, int rblock_end = -1);

// The kernels lower_update has, chosen once per process for the
// processor it runs on (the widest it runs): a portable one; one for
// x86-64 with AVX2 and FMA; one with AVX-512. The two with FMA give the
// same bits (each entry's sum is the same chain of fused multiply-adds);
// the portable one rounds each product apart. lower_update_with runs the
// one named where the processor runs it (the portable one otherwise), for
// tests that compare them.
enum class UpdateKernel { kPortable, kFma, kAvx512 };
bool update_kernel_runs(UpdateKernel kernel);
// Makes every factorisation of the process use the kernels named (where
// the processor runs them: false otherwise), or, for null, those chosen
// for the processor again: for tests that compare what a model's solve
// does with each.
bool force_update_kernel(const UpdateKernel *kernel);
void lower_update_with(UpdateKernel kernel, double *c, std::size_t ldc, int mrows, int ncols, const double *a,
                       std::size_t lda, const double *b, std::size_t ldb, int kdepth, int rblock_begin = 0,
                       int rblock_end = -1);

// The threads a solve's factorisations may use for the `Threads` parameter
// (0: automatic, the cores this process may run on, up to
// kAutoThreadsMost; otherwise as asked, up to those cores), decided at each
// run. Not fewer where other work holds the cores: on a machine with eight
// busy processes besides other work (load 20 to 40 on its 8 cores) the
// largest CVXQP QPs (10,000 columns) took 14-21 s of wall time on eight
// threads and 22-47 s on one, at the same CPU time (6.3-7.1 s against
// 5.8-8.8 s): the scheduler shares the cores among runnable threads, and a
// factorisation's threads that wait at a panel's end sleep, costing
// nothing (bench/RESULTS.md, "Threads under load").
constexpr int kAutoThreadsMost = 8;
int factor_threads(int threads_param);

}  // namespace qlx
