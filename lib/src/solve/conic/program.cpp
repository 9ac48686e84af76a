// The conic engine's solve (see conic/program.h): the program made flat for the
// solver with large cones split into trees, the solver's call, and the
// certificates of infeasibility and unboundedness it does not give itself.
#include "solve/conic/program.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <unordered_map>

#include "solve/analysis/epigraph.h"
#include "solve/analysis/facts.h"
#include "solve/conic/callbacks.h"
#include "solve/conic/kkt.h"
#include "solve/finish/polish.h"
#include "solve/finish/qp_finish.h"
#include "solve/libs/qoco_api.h"
#include "solve/linalg/factor.h"
#include "solve/linalg/sparse_ldl.h"
#include "solve/run/run.h"
#include "solve/run/terminate.h"

namespace qlx {
namespace {

// Cones of more entries than this are split: the solver keeps a dense block
// per cone, so a cone of hundreds of entries costs far more than a tree of
// small ones with a new variable per inner node. Each node of the tree sums
// kFanIn entries (a head and kFanIn tail entries fill kMaxConeSize): wider
// nodes make denser blocks, narrower ones a deeper tree with more columns.
constexpr size_t kMaxConeSize = 9;
constexpr size_t kFanIn = 8;
// Cones of at least this many tail entries whose rows fill at most this
// share of the square of their columns (and hold two or more columns a
// row on average) are split into squares of kSquareSize entries (see
// flatten).
constexpr size_t kSquaresMin = 64;
constexpr double kSquaresShare = 0.1;
constexpr size_t kSquareSize = 2;
// The groups of a ball over a band of columns (see Split::kBand): cones of
// kBandSquareSize + 2 entries, within kMaxConeSize. Banded balls 1000 x
// 10,000 (each over a window of 40 columns): the solver took 18 iterations
// with groups of 2, 17 with 4, 16 with 6, 17 with 8, 16 with 12, and the KKT
// system has 131,000 rows with groups of 2 and 92,000 with 6.
constexpr size_t kBandSquareSize = 6;
// A cone's tail columns lie within a band where they span at most this many
// times their count (largest column index less the smallest, plus one).
constexpr size_t kBandSpan = 2;
// Cones of single-column rows of at least this many tail entries are split
// into squares too (see split_into_squares).
constexpr size_t kSinglesMin = 16;
// A row that a cone holds twice (head and tail) is lifted into a variable
// of its own from this many columns on (see lift_shared_row).
constexpr size_t kLiftedRowMin = 64;
// The solver's tolerance for a second try when a finer one was not reached:
// about the finest an interior-point method in double reaches on most
// programs (its steps' rounding grows as the iterates near the boundary),
// so the retry ends at an optimum where the finer ask stalled short of it.
constexpr double kCoarseTol = 1e-10;

// The program as the solver takes it: the objective and the equalities,
// the orthant rows, then the cones' rows in order (q their sizes).
struct Flat : EqualityProgram {
  std::vector<ConeRow> g;
  std::vector<double> h;
  int l = 0;
  std::vector<int> q;
};

// Where a cone of the program went in the flat program: each entry's row
// (`rows[entry]`, its tail's rows `tail_scale` times the entries), and for
// a cone split into squares (below) the rows whose duals add to its head's.
struct ConeRows {
  std::vector<int> rows;
  std::vector<int> to_head;
  double tail_scale = 1.0;
  bool lifted = false;  // its tail rows lifted into columns (lift_tail)
};

// The row v x_j.
ConeRow unit(int j, double v) {
  ConeRow r;
  r.add(j, v);
  return r;
}

// Whether a cone is split into squares (below) rather than into a tree: a
// large one whose tail rows are sparse but not single columns (the rows of
// a sparse factor). A tree's leaf holds kFanIn rows in one dense block,
// which couples the union of their columns in the solver's factorisation;
// for such rows that union is far larger than one row's columns, and the
// trees' cost grew with it (a cone of 1,500 sparse rows: seconds an
// iteration). A dense cone keeps its tree (its rows share their columns),
// as does a cone of single columns (a lifted vector), whose leaves couple
// only their own columns. But where most of its columns are also other
// cones' (balls over random columns), each leaf's clique of kFanIn columns
// joins those of the leaves it shares a column with, and the factor fills
// (1000 balls over 40 random columns of 10,000: 1.5e12 multiply-adds a
// factorisation as trees, 2.9e9 as squares of two entries; squares of one
// entry stalled short of the optimum, of four filled to 2e10): such a cone
// of kSinglesMin entries or more takes squares. A cone of single columns
// of its own keeps its tree, in which the solver takes about half the
// iterations (least-squares epigraphs: 181 against 413 in all; see
// bench/RESULTS.md). `shared` counts its tail columns that another cone's
// tail also holds.
bool split_into_squares(const ConeProgram::Cone &cone, size_t shared) {
  const size_t tail = cone.g.size() - 1;
  size_t nnz = 0, singles = 0;
  for (size_t e = 1; e < cone.g.size(); ++e) nnz += cone.g[e].idx.size(), singles += cone.g[e].idx.size() == 1;
  if (singles == tail) return tail >= kSinglesMin && 2 * shared >= tail;
  if (tail < kSquaresMin || nnz < 2 * tail) return false;
  // Its columns counted by sorting (the cone's own terms, not the model's
  // columns, set the cost).
  std::vector<int> cols;
  cols.reserve(nnz);
  for (size_t e = 1; e < cone.g.size(); ++e) cols.insert(cols.end(), cone.g[e].idx.begin(), cone.g[e].idx.end());
  std::sort(cols.begin(), cols.end());
  const size_t distinct = static_cast<size_t>(std::unique(cols.begin(), cols.end()) - cols.begin());
  return static_cast<double>(nnz) <= kSquaresShare * static_cast<double>(tail) * static_cast<double>(distinct);
}

// Whether a cone that split_into_squares picks for its single columns is
// kept whole where our KKT backend factors the system: there it is no
// dense block but its diagonal and two rows (conic/kkt.h, expand_block), and
// the solver takes fewer iterations on it whole than as squares (balls over
// 40 random columns, 200 x 2000: 11 against 16; banded 1000 x 10,000: 16
// against 18; bench/RESULTS.md).
bool keep_whole(const ConeProgram::Cone &cone, size_t shared) {
  const size_t tail = cone.g.size() - 1;
  if (cone.g.size() < static_cast<size_t>(kExpandedConeMin)) return false;
  for (size_t e = 1; e < cone.g.size(); ++e)
    if (cone.g[e].idx.size() != 1) return false;
  return split_into_squares(cone, shared) && 2 * shared >= tail;
}

// Whether a cone's tail columns lie within a band (kBandSpan).
bool within_band(const ConeProgram::Cone &cone) {
  const size_t tail = cone.g.size() - 1;
  int lo = INT_MAX, hi = INT_MIN;
  for (size_t e = 1; e < cone.g.size(); ++e)
    for (int j : cone.g[e].idx) lo = std::min(lo, j), hi = std::max(hi, j);
  return tail > 0 && static_cast<size_t>(hi - lo + 1) <= kBandSpan * tail;
}

// For each cone, how many of its tail rows' columns (counted by row) some
// other cone's tail also holds.
std::vector<size_t> shared_columns(int n, const std::vector<ConeProgram::Cone> &cones) {
  std::vector<int> first(static_cast<size_t>(n), -1);
  std::vector<char> many(static_cast<size_t>(n), 0);
  for (size_t k = 0; k < cones.size(); ++k)
    for (size_t e = 1; e < cones[k].g.size(); ++e)
      for (int j : cones[k].g[e].idx) {
        if (first[j] < 0) first[j] = static_cast<int>(k);
        else if (first[j] != static_cast<int>(k)) many[j] = 1;
      }
  std::vector<size_t> out(cones.size(), 0);
  for (size_t k = 0; k < cones.size(); ++k)
    for (size_t e = 1; e < cones[k].g.size(); ++e)
      for (int j : cones[k].g[e].idx) out[k] += many[j];
  return out;
}

// How the flat program writes large cones: every one as a tree; those
// split_into_squares picks as squares; those keep_whole picks whole, the
// other large ones as with squares; or (kBand) those keep_whole picks as
// squares of kBandSquareSize entries (each group's columns are a dense block
// of the KKT system: over a band they add no fill that the band does not
// have, and the system has fewer rows), the other large ones as with
// squares.
enum class Split { kTrees, kSquares, kWhole, kBand };

// Whether a cone that split_into_squares picks is one of sparse rows over
// several columns each (a sparse factor's rows), which lift_tail can give
// the solver as columns of their own instead.
bool liftable(const ConeProgram::Cone &cone, size_t shared) {
  for (size_t e = 1; e < cone.g.size(); ++e)
    if (cone.g[e].idx.size() > 1) return split_into_squares(cone, shared);
  return false;
}

// The flat program of a cone program, built in three steps: the cones picked
// for squares get their heads and sums (orthant rows, which come before
// every cone), then each cone's groups or tree of small cones, then its top.
class Flattening {
 public:
  Flattening(const ConeProgram &cp, std::vector<ConeRows> &where) : cones_(cp.cones), where_(where) {
    f_.n = cp.n;
    f_.c = cp.c;
    f_.pi = cp.pi, f_.pj = cp.pj, f_.pv = cp.pv;
    f_.a = cp.a, f_.b = cp.b;
    f_.g = cp.g, f_.h = cp.h;
    for (ConeProgram::Cone &cone : cones_) lift_shared_row(cone);
    where_.assign(cp.cones.size(), {});
    sq_.resize(cp.cones.size());
    is_sq_.assign(cp.cones.size(), 0);
    lifted_.assign(cp.cones.size(), 0);
    first_col_.resize(cp.cones.size());
    whole_.assign(cp.cones.size(), 0);
  }

  // `lift`: the cones liftable picks get their tail rows as columns of their
  // own (lift_tail) and a tree, in place of squares.
  Flat run(Split how, bool lift = false) {
    const bool squares = how != Split::kTrees;
    const std::vector<size_t> shared = squares ? shared_columns(f_.n, cones_) : std::vector<size_t>();
    for (size_t k = 0; k < cones_.size() && squares; ++k) {
      if (lift && liftable(cones_[k], shared[k])) {
        lift_tail(k);
        continue;
      }
      const bool picked = how != Split::kSquares && keep_whole(cones_[k], shared[k]);
      if (picked && how == Split::kWhole) whole_[k] = 1;
      else if (picked) square_head(k, kBandSquareSize);
      else if (split_into_squares(cones_[k], shared[k])) square_head(k, kSquareSize);
    }
    f_.l = static_cast<int>(f_.g.size());
    for (size_t k = 0; k < cones_.size(); ++k) {
      if (is_sq_[k]) square_groups(k);
      else tree(k);
    }
    return std::move(f_);
  }

 private:
  // A cone's tail rows over several columns each as new variables
  // y_e = h_e - g_e'x (one equality row each), its entries then reading y_e:
  // a tree's leaf over such rows couples the union of their columns in the
  // solver's KKT factor (three rows over the 500 rows of a banded factor of
  // 1000 columns: 2.8e7 multiply-adds a factorisation), and squares cost
  // the solver more iterations than a tree (18 against 15 there); a leaf
  // over the new columns couples only them, and the equality rows have the
  // factor's own fill. The cone's entries keep their values, so its duals
  // are the flat rows' as they are.
  void lift_tail(size_t k) {
    ConeProgram::Cone &cone = cones_[k];
    lifted_[k] = 1;
    first_col_[k].assign(cone.g.size(), 0);
    for (size_t e = 1; e < cone.g.size(); ++e) {
      const std::vector<int> &idx = cone.g[e].idx;
      first_col_[k][e] = idx.empty() ? 0 : *std::min_element(idx.begin(), idx.end());
      if (idx.size() < 2) continue;
      const int y = new_column();
      ConeRow eq = std::move(cone.g[e]);
      eq.add(y, 1.0);  // g_e'x + y_e = h_e
      f_.a.push_back(std::move(eq)), f_.b.push_back(cone.h[e]);
      cone.g[e] = unit(y, -1.0), cone.h[e] = 0.0;
    }
  }

  // A cone split into squares: its head t and its first new variable s_0.
  struct Squares {
    ConeRow t;  // the head, t = th - t'x
    double th = 0.0;
    int s0 = 0;  // the first s_g
    size_t size = kSquareSize;  // tail entries a group
  };
  // An entry of a cone being built: an original entry (its cone and
  // position) or a new variable w (s = w).
  struct Entry {
    ConeRow row;
    double h;
    int cone, pos;  // pos -1: a new variable's entry
  };

  int new_column() {
    f_.c.push_back(0.0);
    return f_.n++;
  }

  // A cone whose head and one tail entry hold the same row over many
  // columns (a quadratic row's rotated cone (w/s + s, 2 F x, w/s - s) with
  // w = r - a'x and a dense) gets that row once, as a new variable
  // v = g'x (an equality row), both entries then reading h - v. In the
  // solver's KKT system the row is then one row outside the cone's block
  // instead of two inside it, each coupling every column of the row with
  // the rest of its cone's block (rows |B_i x|^2 + a_i'x <= r_i, B_i over
  // 40 columns of its own, a_i dense: 500 over 5000 columns 2.8e10 ->
  // 1.9e10 multiply-adds a factorisation, 200 over 2000 1.9e9 -> 1.3e9).
  void lift_shared_row(ConeProgram::Cone &cone) {
    const ConeRow &head = cone.g[0];
    if (head.idx.size() < kLiftedRowMin) return;
    size_t twin = 0;
    for (size_t e = 1; e < cone.g.size() && !twin; ++e)
      if (cone.g[e].idx == head.idx && cone.g[e].val == head.val) twin = e;
    if (!twin) return;
    const int v = new_column();
    ConeRow eq = head;
    eq.add(v, -1.0);  // g'x - v = 0
    f_.a.push_back(std::move(eq)), f_.b.push_back(0.0);
    cone.g[0] = unit(v, 1.0), cone.g[twin] = unit(v, 1.0);
  }

  // A cone |u| <= t split into squares: |u_g|^2 <= t s_g for each group g
  // of `size` tail entries (kSquareSize, or kBandSquareSize over a band), a
  // new variable s_g each, and sum s_g <= t, an orthant row. Each group is the cone
  // (t + s_g, 2 u_g, t - s_g), and holds only its own rows' columns, s_g
  // and t. (The same cone halved, ((t + s_g)/2, u_g, (t - s_g)/2), took
  // the solver 25 iterations on sparse ellipsoids 1000x3 where this takes
  // 15.) A head over several columns is first made a new variable
  // tau (an equality row), so that the groups share one column. This step
  // makes the head and the row sum s_g <= t; square_groups the groups.
  void square_head(size_t k, size_t size) {
    const ConeProgram::Cone &cone = cones_[k];
    is_sq_[k] = 1;
    Squares &q = sq_[k];
    q.size = size;
    if (cone.g[0].idx.size() > 1) {
      int tau = new_column();
      ConeRow eq = cone.g[0];
      eq.add(tau, 1.0);  // h0 - g0 x = tau
      f_.a.push_back(std::move(eq)), f_.b.push_back(cone.h[0]);
      q.t.add(tau, -1.0);
    } else {
      q.t = cone.g[0], q.th = cone.h[0];
    }
    const size_t groups = (cone.g.size() - 1 + size - 1) / size;
    q.s0 = f_.n;
    ConeRow sum = q.t;  // t - sum s_g >= 0
    for (size_t g = 0; g < groups; ++g) sum.add(new_column(), 1.0);
    where_[k].rows.assign(cone.g.size(), -1);
    where_[k].rows[0] = static_cast<int>(f_.g.size());
    where_[k].tail_scale = 2.0;
    f_.g.push_back(std::move(sum)), f_.h.push_back(q.th);
  }

  // A cone's entries become the flat program's rows (moved: each row is
  // copied once, from the program into cones_).
  void emit(std::vector<Entry> &entries) {
    f_.q.push_back(static_cast<int>(entries.size()));
    for (Entry &e : entries) {
      if (e.pos >= 0) where_[e.cone].rows[e.pos] = static_cast<int>(f_.g.size());
      f_.g.push_back(std::move(e.row));
      f_.h.push_back(e.h);
    }
  }

  // The groups (t + s_g, 2 u_g, t - s_g) of a cone split into squares.
  void square_groups(size_t k) {
    ConeProgram::Cone &cone = cones_[k];
    const Squares &q = sq_[k];
    const int kk = static_cast<int>(k);
    for (size_t first = 1, g = 0; first < cone.g.size(); first += q.size, ++g) {
      const size_t last = std::min(cone.g.size(), first + q.size);
      // t +- s_g = th - t'x +- s_g
      auto side = [&](double sign) {
        ConeRow r = q.t;
        r.add(q.s0 + static_cast<int>(g), -sign);
        return Entry{r, q.th, kk, -1};
      };
      std::vector<Entry> group{side(1.0)};
      for (size_t e = first; e < last; ++e) {
        ConeRow r = std::move(cone.g[e]);
        for (double &v : r.val) v *= 2;
        group.push_back({std::move(r), 2 * cone.h[e], kk, static_cast<int>(e)});
      }
      group.push_back(side(-1.0));
      where_[k].to_head.push_back(static_cast<int>(f_.g.size()));
      where_[k].to_head.push_back(static_cast<int>(f_.g.size() + group.size() - 1));
      emit(group);
    }
  }

  // A cone as it is, or, when larger than kMaxConeSize, as a tree: every
  // group of kFanIn entries bounded by a new variable w (||group|| <= w),
  // the w's taking their place one level up, until the head's cone holds
  // at most kFanIn.
  void tree(size_t k) {
    ConeProgram::Cone &cone = cones_[k];
    where_[k].rows.assign(cone.g.size(), -1);
    where_[k].lifted = lifted_[k];
    std::vector<Entry> tail;
    tail.reserve(cone.g.size() - 1);
    for (size_t e = 1; e < cone.g.size(); ++e)
      tail.push_back({std::move(cone.g[e]), cone.h[e], static_cast<int>(k), static_cast<int>(e)});
    // A lifted cone's rows by their first column: a sparse factor's rows
    // come in its pivots' order, which a fill-reducing order scatters over
    // the columns, and a leaf's columns lifted from rows far apart join
    // there through the equality rows (three banded ellipsoid rows over 1000
    // columns: 2.7e7 multiply-adds a factorisation in the pivots' order).
    if (lifted_[k]) {
      const std::vector<int> &key = first_col_[k];
      std::stable_sort(tail.begin(), tail.end(), [&](const Entry &a, const Entry &b) { return key[a.pos] < key[b.pos]; });
    }
    if (cone.g.size() > kMaxConeSize && !whole_[k])
      while (tail.size() > kFanIn) tail = tree_level(k, tail);
    std::vector<Entry> top{{std::move(cone.g[0]), cone.h[0], static_cast<int>(k), 0}};
    top.insert(top.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    emit(top);
  }

  // One level of a cone's tree: its leaves emitted, and the entries that
  // take their place one level up.
  std::vector<Entry> tree_level(size_t k, std::vector<Entry> &tail) {
    std::vector<Entry> up;
    for (size_t s = 0; s < tail.size(); s += kFanIn) {
      size_t e = std::min(tail.size(), s + kFanIn);
      if (e - s == 1) {  // |u| <= w would add nothing
        up.push_back(tail[s]);
        continue;
      }
      ConeRow wr;
      wr.add(new_column(), -1.0);
      std::vector<Entry> leaf{{wr, 0.0, static_cast<int>(k), -1}};
      leaf.insert(leaf.end(), std::make_move_iterator(tail.begin() + static_cast<long>(s)),
                  std::make_move_iterator(tail.begin() + static_cast<long>(e)));
      emit(leaf);
      up.push_back({wr, 0.0, static_cast<int>(k), -1});
    }
    return up;
  }

  // The program's cones, their shared rows lifted (lift_shared_row); each
  // row is moved from here into its entry.
  std::vector<ConeProgram::Cone> cones_;
  std::vector<ConeRows> &where_;
  Flat f_;
  std::vector<Squares> sq_;
  std::vector<char> is_sq_, whole_, lifted_;
  // A lifted cone's tail rows' first columns (as the model's rows had them).
  std::vector<std::vector<int>> first_col_;
};

// The flat program of `cp` and where each of its cones went, its large
// cones written as `how` says.
Flat flatten(const ConeProgram &cp, std::vector<ConeRows> &where, Split how, bool lift = false) {
  return Flattening(cp, where).run(how, lift);
}

// kkt_iteration_seconds of a flat program (its pattern).
double iteration_seconds(const QocoApi *api, const Flat &f, KeptAnalysis *keep = nullptr);

// The solver's iterations on a program with cones kept whole, for those on
// the same program with squares (balls over 40 random or banded columns,
// 400 x 4000 to 1000 x 10,000: 10-16 against 16-20).
constexpr double kWholeIterations = 0.7;

// The flat program the first solve takes, and where the cones went: with
// cones kept whole where that costs an iteration less than squares do
// (kkt_iteration_seconds, whole cones taking kWholeIterations of the
// iterations: balls over random columns fill the squares' factor, while
// over a band their factor is cheap and the whole cones' scaling, cubic in
// their size, costs more), else with squares: where every such cone lies
// within a band of columns, squares of kBandSquareSize (Split::kBand).
// `kept` gets the analysis of the chosen program's KKT system, for its
// first solve; `how` how it was flattened, and `seconds` its estimate
// (kNotEstimated where none was made).
constexpr double kNotEstimated = -2.0;
Flat whole_or_squares(const QocoApi *api, const ConeProgram &cp, std::vector<ConeRows> &where, KeptAnalysis &kept,
                      Split &how, double &seconds) {
  how = Split::kSquares, seconds = kNotEstimated;
  // The cones keep_whole picks (their sizes), and whether each lies within
  // a band of columns.
  const std::vector<size_t> shared = shared_columns(cp.n, cp.cones);
  std::vector<int> picked;
  bool band = true;
  for (size_t k = 0; k < cp.cones.size(); ++k)
    if (keep_whole(cp.cones[k], shared[k]))
      picked.push_back(static_cast<int>(cp.cones[k].g.size())), band = band && within_band(cp.cones[k]);
  if (picked.empty()) return flatten(cp, where, Split::kSquares);
  const double whole_scaling = nt_scaling_seconds(picked.data(), static_cast<int>(picked.size()));
  // Over bands, the groups of kBandSquareSize where their factorisation
  // costs less an iteration than the whole cones' own scaling alone.
  if (band) {
    std::vector<ConeRows> band_where;
    Flat banded = flatten(cp, band_where, Split::kBand);
    KeptAnalysis a;
    const double tb = iteration_seconds(api, banded, &a);
    if (tb >= 0.0 && tb <= kWholeIterations * whole_scaling) {
      kept = std::move(a), where = std::move(band_where);
      how = Split::kBand, seconds = tb;
      return banded;
    }
  }
  Flat squares = flatten(cp, where, Split::kSquares);
  // The whole cones' own scaling alone may settle it, before their system
  // is analysed.
  KeptAnalysis as, aw;
  const double ts = iteration_seconds(api, squares, &as);
  seconds = ts;
  if (ts >= 0.0 && ts <= kWholeIterations * whole_scaling) return kept = std::move(as), squares;
  std::vector<ConeRows> whole_where;
  Flat whole = flatten(cp, whole_where, Split::kWhole);
  const double tw = iteration_seconds(api, whole, &aw);
  if (tw < 0.0 || (ts >= 0.0 && ts <= kWholeIterations * tw)) return kept = std::move(as), squares;
  where = std::move(whole_where);
  kept = std::move(aw);
  how = Split::kWhole, seconds = tw;
  return whole;
}

// The solver's iterations on a program whose cones of sparse rows over
// several columns are trees over those rows lifted into columns
// (lift_tail), for those on the same program with the cones as squares
// (three banded ellipsoid rows over 1000 and 3000 columns: 15 and 18
// against 18 and 23).
constexpr double kLiftedIterations = 0.8;

// The pairs of columns that the cones liftable picks couple in the KKT
// system, as squares (each group's kSquareSize rows' columns with t and
// s_g) and lifted (each leaf's kFanIn rows' columns, the rows taken by
// their first columns), summed over the cones: the least fill of each
// factor. A row lifted apart (lift_shared_row) is left out.
void coupled_pairs(const ConeProgram &cp, double &squares, double &lifted) {
  const std::vector<size_t> shared = shared_columns(cp.n, cp.cones);
  squares = lifted = 0.0;
  std::vector<int> cols;
  for (size_t k = 0; k < cp.cones.size(); ++k) {
    const ConeProgram::Cone &cone = cp.cones[k];
    if (!liftable(cone, shared[k])) continue;
    std::vector<std::pair<int, size_t>> order;  // (first column, entry)
    bool several = false;
    for (size_t e = 1; e < cone.g.size(); ++e) {
      const std::vector<int> &idx = cone.g[e].idx;
      if (idx.empty() || (idx.size() >= kLiftedRowMin && idx == cone.g[0].idx)) continue;
      order.push_back({*std::min_element(idx.begin(), idx.end()), e});
      several = several || idx.size() > 1;
    }
    if (!several) continue;
    // The pairs of a block of `order`'s entries [from, to), with `extra`
    // columns more.
    auto block = [&](size_t from, size_t to, double extra) {
      cols.clear();
      for (size_t t = from; t < to; ++t) {
        const std::vector<int> &idx = cone.g[order[t].second].idx;
        cols.insert(cols.end(), idx.begin(), idx.end());
      }
      std::sort(cols.begin(), cols.end());
      const double c = static_cast<double>(std::unique(cols.begin(), cols.end()) - cols.begin()) + extra;
      return c * c / 2;
    };
    const size_t tail = order.size();
    for (size_t t = 0; t < tail; t += kSquareSize) squares += block(t, std::min(tail, t + kSquareSize), 2.0);
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<int, size_t> &a, const std::pair<int, size_t> &b) { return a.first < b.first; });
    for (size_t t = 0; t < tail; t += kFanIn) lifted += block(t, std::min(tail, t + kFanIn), 0.0);
  }
}

// Where the lifted cones' pairs (coupled_pairs) times kLiftedIterations
// exceed the squares' by this factor, the cones stay squares unanalysed
// (QCQP rows over random columns, 3 x 500: 1.17, and both analyses then
// took about 8 ms of a 55 ms solve).
constexpr double kLiftedPairsRefused = 1.1;

// The flat program the first solve takes (whole_or_squares), with the
// cones liftable picks lifted where that costs less: an iteration's
// estimate times kLiftedIterations against the squares'. The pairs the
// cones couple (coupled_pairs) settle it without the squares' analysis
// where they say lift by the same rule, and without any where they refuse
// by kLiftedPairsRefused (lifted against squares: three banded ellipsoid
// rows over 1000 and 3000 columns 1.15 and 1.18 times the pairs, 1.02 and
// 0.93 times the estimate; QCQP rows over random columns, 3 x 500 and
// 10 x 2000, 1.46 and 2.2 times the pairs, 1.7 and 1.85 times the
// estimate).
Flat first_flat(const QocoApi *api, const ConeProgram &cp, std::vector<ConeRows> &where, KeptAnalysis &kept) {
  Split how = Split::kSquares;
  double seconds = kNotEstimated;
  Flat f = whole_or_squares(api, cp, where, kept, how, seconds);
  double squares_pairs = 0.0, lifted_pairs = 0.0;
  coupled_pairs(cp, squares_pairs, lifted_pairs);
  if (!(lifted_pairs > 0.0) || kLiftedIterations * lifted_pairs > kLiftedPairsRefused * squares_pairs) return f;
  const bool settled = kLiftedIterations * lifted_pairs <= squares_pairs;
  std::vector<ConeRows> lifted_where;
  Flat lifted = flatten(cp, lifted_where, how, true);
  if (std::none_of(lifted_where.begin(), lifted_where.end(), [](const ConeRows &w) { return w.lifted; })) return f;
  if (seconds == kNotEstimated && !settled) {
    KeptAnalysis a;
    seconds = iteration_seconds(api, f, &a);
    kept = std::move(a);
  }
  KeptAnalysis al;
  const double tl = iteration_seconds(api, lifted, &al);
  if (tl < 0.0 || (!settled && seconds >= 0.0 && kLiftedIterations * tl > seconds)) return f;
  where = std::move(lifted_where);
  kept = std::move(al);
  return lifted;
}

// Rows as a compressed-column matrix with ncol columns (repeats summed).
struct Csc {
  std::vector<int> p, i;
  std::vector<double> x;
  QocoCsc m{};
};
// Entries (row r[k], column c[k], value v[k]) as a compressed-column matrix
// of nrow x ncol, rows in order within each column and repeats summed: a
// counting sort by row, then a stable one by column (no allocation per
// column).
void triplets_to_csc(const std::vector<int> &r, const std::vector<int> &c, const std::vector<double> &v, int nrow,
                     int ncol, Csc &out) {
  const size_t nnz = v.size();
  std::vector<int> start(static_cast<size_t>(std::max(nrow, ncol)) + 1, 0), order(nnz), by_row(nnz);
  for (size_t k = 0; k < nnz; ++k) ++start[r[k] + 1];
  for (int i = 0; i < nrow; ++i) start[i + 1] += start[i];
  for (size_t k = 0; k < nnz; ++k) by_row[start[r[k]]++] = static_cast<int>(k);
  out.p.assign(static_cast<size_t>(ncol) + 1, 0);
  for (size_t k = 0; k < nnz; ++k) ++out.p[c[k] + 1];
  for (int j = 0; j < ncol; ++j) out.p[j + 1] += out.p[j];
  std::vector<int> next(out.p.begin(), out.p.end() - 1);
  for (int k : by_row) order[next[c[k]]++] = k;
  out.i.clear(), out.x.clear();
  out.i.reserve(nnz), out.x.reserve(nnz);
  for (int j = 0, at = 0; j < ncol; ++j) {
    size_t first = out.i.size();
    for (int t = out.p[j]; t < out.p[j + 1]; ++t) {
      int k = order[t];
      if (out.i.size() > first && out.i.back() == r[k]) out.x.back() += v[k];
      else out.i.push_back(r[k]), out.x.push_back(v[k]);
    }
    out.p[j] = at;
    at = static_cast<int>(out.i.size());
    if (j + 1 == ncol) out.p[ncol] = at;
  }
  if (ncol == 0) out.p.assign(1, 0);
  out.m = {nrow, ncol, static_cast<int>(out.i.size()), out.i.data(), out.p.data(), out.x.data()};
}

// Rows as a compressed-column matrix with ncol columns (repeats summed).
void to_csc(const std::vector<ConeRow> &rows, int ncol, Csc &out) {
  std::vector<int> r, c;
  std::vector<double> v;
  size_t nnz = 0;
  for (const ConeRow &row : rows) nnz += row.idx.size();
  r.reserve(nnz), c.reserve(nnz), v.reserve(nnz);
  for (size_t q = 0; q < rows.size(); ++q)
    for (size_t k = 0; k < rows[q].idx.size(); ++k)
      r.push_back(static_cast<int>(q)), c.push_back(rows[q].idx[k]), v.push_back(rows[q].val[k]);
  triplets_to_csc(r, c, v, static_cast<int>(rows.size()), ncol, out);
}

// The upper triangle of P (row pi, column pj, repeats summed).
void p_to_csc(const Flat &f, Csc &out) {
  std::vector<int> r(f.pv.size()), c(f.pv.size());
  for (size_t k = 0; k < f.pv.size(); ++k) r[k] = std::min(f.pi[k], f.pj[k]), c[k] = std::max(f.pi[k], f.pj[k]);
  triplets_to_csc(r, c, f.pv, f.n, f.n, out);
}

double iteration_seconds(const QocoApi *, const Flat &f, KeptAnalysis *keep) {
  Csc P, A, G;
  // P with its whole diagonal, as the solver keeps it (the pattern only
  // counts): an analysis kept is then of the solver's own system.
  Flat pd;
  pd.n = f.n;
  pd.pi = f.pi, pd.pj = f.pj, pd.pv = f.pv;
  for (int j = 0; j < f.n; ++j) pd.pi.push_back(j), pd.pj.push_back(j), pd.pv.push_back(0.0);
  p_to_csc(pd, P);
  to_csc(f.a, f.n, A);
  to_csc(f.g, f.n, G);
  std::vector<int> q = f.q;
  QocoMatrix pm{&P.m}, am{&A.m}, gm{&G.m};
  QocoVectori qv{q.data(), static_cast<int>(q.size())};
  QocoData d{};
  d.P = &pm;
  d.A = f.a.empty() ? nullptr : &am;
  d.G = f.g.empty() ? nullptr : &gm;
  d.l = f.l, d.nsoc = static_cast<int>(q.size()), d.q = &qv;
  d.n = f.n, d.m = static_cast<int>(f.g.size()), d.p = static_cast<int>(f.a.size());
  return kkt_iteration_seconds(d, keep);
}

struct Raw {
  int status = kQocoUnsolved;
  std::vector<double> x, s, y, z;
  int iters = 0;
  bool ran = false;
  bool timed_out = false;    // ended early at the deadline
  bool interrupted = false;  // ended early by the stop flag
  bool work_out = false;     // ended at the iterations the work limit left
  // Not solved: the first factorisation's estimated seconds exceed the
  // time left (left).
  double too_slow = 0.0, left = 0.0;
  // Not solved: the program has cones kept whole and our backend, which
  // alone expands them, was not installed.
  bool unexpanded = false;
  // The solver saw the program in units our equilibration chose
  // (equilibrate_program changed it).
  bool equilibrated = false;
  // The iteration at which the solver ended at its own stall (steps that
  // no longer move, ConicAnswer::stalled_at) before its iteration limit; 0
  // where it did not.
  int stalled_at = 0;
};

// The largest magnitude of a row's coefficients (1 for an empty row).
double largest_coef(const ConeRow &r) {
  double v = 0.0;
  for (double x : r.val) v = std::max(v, std::fabs(x));
  return v > 0.0 ? v : 1.0;
}

// Each equality and orthant row, and each cone's rows together (a cone
// scaled by one factor is the same cone), divided by what `more` gives for
// their largest coefficient and their divisor so far; the divisors kept in
// ka and kg.
template <class More>
void divide_rows(const Flat &f, std::vector<ConeRow> &a, std::vector<ConeRow> &g, std::vector<double> &ka,
                 std::vector<double> &kg, More more) {
  auto divide = [&](std::vector<ConeRow> &rows, std::vector<double> &k, size_t first, size_t len) {
    double norm = 0.0;
    for (size_t r = first; r < first + len; ++r) norm = std::max(norm, largest_coef(rows[r]));
    double div = more(norm, k[first]);
    for (size_t r = first; r < first + len; ++r) {
      for (double &v : rows[r].val) v /= div;
      k[r] *= div;
    }
  };
  for (size_t r = 0; r < a.size(); ++r) divide(a, ka, r, 1);
  for (size_t r = 0; r < static_cast<size_t>(f.l); ++r) divide(g, kg, r, 1);
  size_t at = static_cast<size_t>(f.l);
  for (int len : f.q) divide(g, kg, at, static_cast<size_t>(len)), at += static_cast<size_t>(len);
}

// Bounds of a column's or row's norm in one pass of the equilibration, and
// of its factor over all passes.
constexpr double kPassNormMin = 1e-8, kPassNormMax = 1e8;
constexpr double kEquilibrateMin = 1e-4, kEquilibrateMax = 1e4;

// Columns whose largest coefficients are within this factor of each other
// are left as they are. Equilibration changes the solver's path: where the
// columns' scales spread over three orders of magnitude or more it takes a
// third to half of the iterations off (as an equilibrated solver's runs
// take), because the steps are otherwise cut short by the largest columns;
// on columns alike in scale there is nothing for it to mend and it only
// moves the path, on chained rows by several times the iterations and past
// the optimum the solver then cannot show.
constexpr double kEquilibrateSpread = 1e3;

// The largest over the smallest of the columns' largest coefficients
// (columns without any left out).
double column_spread(const std::vector<double> &col) {
  double lo = INFINITY, hi = 0.0;
  for (double v : col)
    if (v > 0.0) lo = std::min(lo, v), hi = std::max(hi, v);
  return hi > 0.0 ? hi / lo : 1.0;
}

// Each column's largest coefficient in P and in the rows `rows` (0 for a
// column with none).
void column_norms(const Csc &P, std::initializer_list<const std::vector<ConeRow> *> rows,
                  std::vector<double> &col) {
  std::fill(col.begin(), col.end(), 0.0);
  for (int j = 0; j + 1 < static_cast<int>(P.p.size()); ++j)
    for (int t = P.p[j]; t < P.p[j + 1]; ++t) {
      double v = std::fabs(P.x[t]);
      col[j] = std::max(col[j], v), col[P.i[t]] = std::max(col[P.i[t]], v);
    }
  for (const std::vector<ConeRow> *r : rows)
    for (const ConeRow &row : *r)
      for (size_t k = 0; k < row.idx.size(); ++k) col[row.idx[k]] = std::max(col[row.idx[k]], std::fabs(row.val[k]));
}

// `passes` rounds of equilibration, where the columns' scales (their largest
// coefficients in P and in every row) spread over kEquilibrateSpread or
// more (else nothing changes): each column divided by the square root of
// its largest coefficient in P and in the inequality and cone rows, then
// each row (the equalities too) by the square root of its largest
// coefficient (a cone's rows by one factor), so that the solver's steps
// see entries of about one.
//
// The equalities do not set the columns' factors. The solver's steps are
// the same in any columns' and rows' units (apart from its regularisation
// and rounding); the units move its path through its start and its stop.
// It starts from the point nearest the inequality rows' sides (least
// squares, P and c included) that meets the equalities, its slacks and
// multipliers then shifted into the cone by one amount in its own units. Column factors weigh the inequality
// rows (a bound's row takes its column's factor) and P against each other,
// which is what centres that start where P's or the rows' scales spread
// (a Hessian whose diagonal spans 1 to 1e4); the equalities the start meets
// exactly in any units. Columns scaled by equality coefficients instead move
// the inequality rows' units with them: where the spread comes from equality
// rows alone (a grid's interior rows of 4e3 and its control columns of 1,
// entering through a boundary row), the start's slacks spread with it over
// 1 to 100, the first steps are cut to between a twentieth and a fifth of
// the way, and the solve takes twice the iterations. A column in neither P
// nor an inequality row keeps its units.
//
// P (its upper triangle), the rows a and g are scaled in place, the rows'
// divisors ka, kg and the columns' factors kx updated. The objective is not
// scaled: the solver's objective and duality gap stay the program's.
// Returns whether anything was scaled.
bool equilibrate_program(const Flat &f, int passes, Csc &P, std::vector<ConeRow> &a, std::vector<ConeRow> &g,
                         std::vector<double> &ka, std::vector<double> &kg, std::vector<double> &kx) {
  const size_t n = static_cast<size_t>(f.n);
  std::vector<double> col(n), d(n);
  // The next factor of a column or row whose factor so far is `now`.
  auto next = [](double norm, double now) {
    return std::clamp(now / std::sqrt(std::clamp(norm, kPassNormMin, kPassNormMax)), kEquilibrateMin,
                      kEquilibrateMax) / now;
  };
  if (passes <= 0) return false;
  column_norms(P, {&a, &g}, col);
  if (column_spread(col) < kEquilibrateSpread) return false;
  for (int pass = 0; pass < passes; ++pass) {
    column_norms(P, {&g}, col);
    for (size_t j = 0; j < n; ++j) {
      d[j] = col[j] > 0.0 ? next(col[j], kx[j]) : 1.0;
      kx[j] *= d[j];
    }
    for (int j = 0; j < f.n; ++j)
      for (int t = P.p[j]; t < P.p[j + 1]; ++t) P.x[t] *= d[j] * d[P.i[t]];
    for (std::vector<ConeRow> *rows : {&a, &g})
      for (ConeRow &r : *rows)
        for (size_t k = 0; k < r.idx.size(); ++k) r.val[k] *= d[r.idx[k]];
    divide_rows(f, a, g, ka, kg, [&](double norm, double div) { return 1.0 / next(norm, 1.0 / div); });
  }
  return true;
}

// Factorisations of at least this many multiply-add pairs (a second or more
// for the column-by-column one) are told of (ConicSettings::note).
constexpr double kNotedPairs = 1e9;

// The scales a call's program is given to the solver in (see
// scaled_program): `ruiz_iters`, `scale_rows`, `eq_reg`, `equilibrate` and
// `orthant_scale` as in ConicSettings.
struct CallScales {
  int ruiz_iters = 0;
  bool scale_rows = false;
  double eq_reg = 0.0;
  int equilibrate = 0;
  double orthant_scale = 1.0;
};

// The program as the solver takes it: x = kx x~, each equality and orthant
// row divided by its ka or kg, a cone's rows by one factor (a cone scaled
// is the same cone), the orthant rows then multiplied by orthant_scale.
struct SolverData {
  Csc P, A, G;
  std::vector<double> c, b, h;
  std::vector<double> ka, kg, kx;  // the rows' divisors, the columns' factors
  bool equilibrated = false;
};

// f in the scales `how` asks for (the divisors and factors all 1 where it
// asks for none).
void scaled_program(const Flat &f, const CallScales &how, SolverData &d) {
  p_to_csc(f, d.P);
  d.c = f.c, d.b = f.b, d.h = f.h;
  d.ka.assign(f.a.size(), 1.0), d.kg.assign(f.g.size(), 1.0), d.kx.assign(static_cast<size_t>(f.n), 1.0);
  const bool scaled = how.scale_rows || how.equilibrate > 0 || how.orthant_scale != 1.0;
  if (!scaled) {
    to_csc(f.a, f.n, d.A);
    to_csc(f.g, f.n, d.G);
    return;
  }
  std::vector<ConeRow> a = f.a, g = f.g;
  // Each row divided by its largest coefficient.
  if (how.scale_rows) divide_rows(f, a, g, d.ka, d.kg, [](double norm, double) { return norm; });
  if (how.equilibrate > 0) d.equilibrated = equilibrate_program(f, how.equilibrate, d.P, a, g, d.ka, d.kg, d.kx);
  for (int r = 0; r < f.l; ++r) {
    for (double &v : g[r].val) v *= how.orthant_scale;
    d.kg[r] /= how.orthant_scale;
  }
  for (size_t r = 0; r < f.a.size(); ++r) d.b[r] /= d.ka[r];
  for (size_t r = 0; r < f.g.size(); ++r) d.h[r] /= d.kg[r];
  for (int j = 0; j < f.n; ++j) d.c[j] *= d.kx[j];
  to_csc(a, f.n, d.A);
  to_csc(g, f.n, d.G);
}

// Whether a call's stop flag or deadline has come (its reason kept in
// out); never without `lim`.
bool call_stopped(const ConicSettings *lim, Raw &out) {
  if (!lim) return false;
  out.interrupted = lim->stop && lim->stop->load();
  out.timed_out = !out.interrupted && std::chrono::steady_clock::now() >= lim->deadline;
  return out.interrupted || out.timed_out;
}

// The solver made on d (its settings: max_iters, tol, how's regularisation
// and equilibration), with our supernodal backend where the system's factor
// is large; null where the solver refused the data, or where the call is
// not to run (out says why: a program of whole cones without our backend,
// a first factorisation past the deadline, a stop).
QocoSolver *set_up_solver(const QocoApi *api, const Flat &f, SolverData &d, int max_iters, double tol,
                          const CallScales &how, const ConicSettings *lim, KeptAnalysis *kept, Raw &out) {
  QocoSettings st{};
  api->set_default_settings(&st);
  st.max_iters = max_iters;
  st.abstol = tol;
  st.reltol = tol;
  st.verbose = 0;
  if (how.eq_reg > 0.0) st.kkt_static_reg_A = how.eq_reg;
  if (how.ruiz_iters > 0) st.ruiz_iters = how.ruiz_iters;
  const int m = static_cast<int>(f.g.size()), p = static_cast<int>(f.a.size());
  std::vector<int> q = f.q;
  // The solver frees its struct itself in cleanup: it must come from malloc.
  auto *solver = static_cast<QocoSolver *>(std::calloc(1, sizeof(QocoSolver)));
  if (!solver) return nullptr;
  // A KKT system whose factor is large is factored by our supernodal
  // backend (conic/kkt.h) in place of the solver's own, which the call's
  // stop ends between its panels; the hook makes it within the solver's
  // setup, which then orders the system once.
  const auto deadline = lim ? lim->deadline : std::chrono::steady_clock::time_point::max();
  const std::atomic<int> *stop = lim ? lim->stop : nullptr;
  const int threads = lim ? lim->threads : 1;
  KktSetupHook hook(api, stop, deadline, threads, kept);
  int rc = api->qoco_setup(solver, f.n, m, p, d.P.x.empty() ? nullptr : &d.P.m, d.c.data(), p ? &d.A.m : nullptr,
                           p ? d.b.data() : nullptr, m ? &d.G.m : nullptr, m ? d.h.data() : nullptr, f.l,
                           static_cast<int>(q.size()), q.empty() ? nullptr : q.data(), &st);
  if (rc != 0) {
    std::free(solver);
    return nullptr;
  }
  double pairs = 0.0, first = 0.0;
  int expanded = 0;
  bool ours = install_supernodal_kkt(api, solver, stop, deadline, threads, &pairs, &first, &expanded, kept, &hook);
  if (ours && lim && lim->kkt_in_double) keep_kkt_in_double(solver);
  // Cones kept whole are the solver's own factorisation's dense blocks:
  // without ours the caller writes them otherwise.
  if (!ours && std::any_of(q.begin(), q.end(), [](int n) { return n >= kExpandedConeMin; })) out.unexpanded = true;
  // A first factorisation that cannot end by the deadline is not begun
  // (the solver's own cannot be stopped).
  if (!out.unexpanded && lim && deadline != std::chrono::steady_clock::time_point::max()) {
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (first > left) out.too_slow = first, out.left = std::max(0.0, left);
  }
  if (out.unexpanded || out.too_slow > 0.0 || call_stopped(lim, out)) {
    api->qoco_cleanup(solver);
    return nullptr;
  }
  if (lim && lim->note && ours && pairs >= kNotedPairs) {
    char text[120];
    std::snprintf(text, sizeof text, "Factoring the KKT system supernodally: %.2g multiply-adds a factorisation", pairs);
    lim->note(text);
  }
  if (lim && lim->note && expanded > 0) {
    char text[120];
    std::snprintf(text, sizeof text, "KKT system: %d large cones written as their diagonal and two rows each", expanded);
    lim->note(text);
  }
  return solver;
}

// The solver's iterations under the call's watch (the stop flag and the
// deadline end it after the iteration under way), its status in out. A
// factorisation that a stop ended left the call without a factor: its
// point is the iterate it had then (no step since), whatever status it
// reported, and the engine keeps it only where it holds on the model.
void watched_solve(const QocoApi *api, QocoSolver *solver, const ConicSettings *lim, Raw &out) {
  const auto deadline = lim ? lim->deadline : std::chrono::steady_clock::time_point::max();
  {
    CallWatch watch(lim ? lim->stop : nullptr, deadline, end_solver_call, solver->settings);
    IterationTap tap(solver, lim ? lim->iterations : nullptr);
    out.status = api->qoco_solve(solver);
    out.timed_out = watch.reason() == CallWatch::kDeadline;
    out.interrupted = watch.reason() == CallWatch::kFlag || (!out.timed_out && tap.ended());
  }
  const KktStop cut = supernodal_kkt_stop(solver);
  if (cut.reason == KktStop::kNone) return;
  out.status = kQocoMaxIter;
  out.interrupted = out.interrupted || (!out.timed_out && cut.reason == KktStop::kFlag);
  out.timed_out = out.timed_out || (!out.interrupted && cut.reason == KktStop::kDeadline);
  if (lim && lim->note) {
    char text[120];
    std::snprintf(text, sizeof text, "The KKT factorisation was stopped with %.0f%% of its work done", 100 * cut.done);
    lim->note(text);
  }
}

// The solver's point and duals in the program's units (d's scales undone).
void unscaled_answer(const QocoSolution *sol, const Flat &f, const SolverData &d, Raw &out) {
  const int m = static_cast<int>(f.g.size()), p = static_cast<int>(f.a.size());
  out.x.assign(sol->x, sol->x + f.n);
  for (int j = 0; j < f.n; ++j) out.x[j] *= d.kx[j];
  if (m) out.s.assign(sol->s, sol->s + m), out.z.assign(sol->z, sol->z + m);
  if (p) out.y.assign(sol->y, sol->y + p);
  for (int r = 0; r < m; ++r) out.s[r] *= d.kg[r], out.z[r] /= d.kg[r];
  for (int r = 0; r < p; ++r) out.y[r] /= d.ka[r];
}

// One setup, solve and cleanup of the solver. With `lim`, the call is
// watched: the stop flag and the deadline end it after the iteration under
// way, and its iterations are capped by, and taken off, the work budget.
// The solver's setup (its ordering and first factorisation) cannot be
// stopped once begun: a stop before it or during it begins no iteration
// (such a call has not run: no point, no duals). `ruiz_iters`,
// `scale_rows`, `eq_reg`, `equilibrate` and `orthant_scale` as in
// ConicSettings. `kept`: an estimate's analysis of f's KKT system, which
// our backend takes where the patterns agree.
Raw run_solver(const QocoApi *api, const Flat &f, int max_iters, double tol, const ConicSettings *lim = nullptr,
               int ruiz_iters = 0, bool scale_rows = false, double eq_reg = 0.0, int equilibrate = 0,
               double orthant_scale = 1.0, KeptAnalysis *kept = nullptr) {
  Raw out;
  if (call_stopped(lim, out)) return out;
  int *budget = lim ? lim->iter_budget : nullptr;
  bool work_cap = budget && *budget < max_iters;
  if (work_cap) max_iters = *budget;
  if (max_iters < 1) {
    out.work_out = true;
    return out;
  }
  const CallScales how{ruiz_iters, scale_rows, eq_reg, equilibrate, orthant_scale};
  SolverData d;
  scaled_program(f, how, d);
  out.equilibrated = d.equilibrated;
  QocoSolver *solver = set_up_solver(api, f, d, max_iters, tol, how, lim, kept, out);
  if (!solver) return out;
  out.ran = true;
  watched_solve(api, solver, lim, out);
  const QocoSolution *sol = solver->sol;
  out.iters = sol->iters;
  if ((out.status == kQocoInaccurate || out.status == kQocoNumerical) && !out.timed_out && !out.interrupted &&
      out.iters < max_iters)
    out.stalled_at = out.iters;
  if (budget) *budget -= out.iters;
  if (work_cap && out.status == kQocoMaxIter && !out.timed_out && !out.interrupted) out.work_out = true;
  unscaled_answer(sol, f, d, out);
  api->qoco_cleanup(solver);
  return out;
}

double dot(const ConeRow &r, const std::vector<double> &x) {
  double v = 0.0;
  for (size_t k = 0; k < r.idx.size(); ++k) v += r.val[k] * x[r.idx[k]];
  return v;
}

// The projection of v[at..at+len) onto the second-order cone.
void project_soc(double *v, int len) {
  double t = v[0], nu = 0.0;
  for (int k = 1; k < len; ++k) nu += v[k] * v[k];
  nu = std::sqrt(nu);
  if (nu <= t) return;
  if (nu <= -t) {
    std::fill(v, v + len, 0.0);
    return;
  }
  double a = (t + nu) / 2;
  v[0] = a;
  for (int k = 1; k < len; ++k) v[k] *= a / nu;
}

// How far s is outside K (orthant rows, then the cones).
double cone_violation(const Flat &f, const std::vector<double> &s) {
  double vio = 0.0;
  for (int r = 0; r < f.l; ++r) vio = std::max(vio, -s[r]);
  int at = f.l;
  for (int len : f.q) {
    double nu = 0.0;
    for (int k = 1; k < len; ++k) nu += s[at + k] * s[at + k];
    vio = std::max(vio, std::sqrt(nu) - s[at]);
    at += len;
  }
  return vio;
}

// The Farkas certificate in a phase-1 answer, checked: (y, z) with z in K,
// A'y + G'z = 0 and b'y + h'z < 0 say that no point meets every row within
// `feastol`: any x gives z'(h - Gx) + y'(b - Ax) = b'y + h'z - (A'y + G'z)'x,
// which rows violated by at most feastol each keep above
// -feastol * (|y|_1 + |z|_1). A residual of A'y + G'z on a variable with a
// bound row is taken up by that row's multiplier; on one without, it must
// be a millionth of |b'y + h'z| at most, and a thousandth of it over the
// size of `near`, a point that nearly meets the rows (phase 1's): the
// model's points may be far larger than its data (the epigraph of a
// square, t = |A x - b|^2), and a point of that size must not escape.
// A certificate's residual on unbounded variables, times the largest
// point it could hide (kEscapeData times the data's scale, or kEscapeNear
// times the near point's size where that is larger), must stay below its
// value b'y + h'z: a point needs |x| beyond that to escape it.
constexpr double kEscapeData = 1e6;
constexpr double kEscapeNear = 1e3;
bool farkas(const Flat &f, std::vector<double> y, std::vector<double> z, double feastol,
            const std::vector<double> &near, ConicAnswer &ans) {
  for (int r = 0; r < f.l; ++r) z[r] = std::max(0.0, z[r]);
  int at = f.l;
  for (int len : f.q) project_soc(z.data() + at, len), at += len;
  std::vector<double> rho(static_cast<size_t>(f.n), 0.0);
  for (size_t r = 0; r < f.a.size(); ++r)
    for (size_t k = 0; k < f.a[r].idx.size(); ++k) rho[f.a[r].idx[k]] += f.a[r].val[k] * y[r];
  for (size_t r = 0; r < f.g.size(); ++r)
    for (size_t k = 0; k < f.g[r].idx.size(); ++k) rho[f.g[r].idx[k]] += f.g[r].val[k] * z[r];
  // The tightest bound row of each side of each variable.
  std::vector<int> up(static_cast<size_t>(f.n), -1), lo(static_cast<size_t>(f.n), -1);
  for (int r = 0; r < f.l; ++r) {
    if (f.g[r].idx.size() != 1 || f.g[r].val[0] == 0.0) continue;
    int j = f.g[r].idx[0];
    double coef = f.g[r].val[0], bound = f.h[r] / coef;
    std::vector<int> &side = coef > 0 ? up : lo;
    int old = side[j];
    if (old < 0 || (coef > 0 ? bound < f.h[old] / f.g[old].val[0] : bound > f.h[old] / f.g[old].val[0])) side[j] = r;
  }
  for (int j = 0; j < f.n; ++j) {
    int r = rho[j] < 0 ? up[j] : lo[j];
    if (rho[j] == 0.0 || r < 0) continue;
    double d = -rho[j] / f.g[r].val[0];  // >= 0
    z[r] += d;
    rho[j] = 0.0;
  }
  double v = 0.0, mass = 0.0;
  for (size_t r = 0; r < f.a.size(); ++r) v += f.b[r] * y[r], mass += std::fabs(y[r]);
  for (size_t r = 0; r < f.g.size(); ++r) v += f.h[r] * z[r], mass += std::fabs(z[r]);
  if (!(mass > 0.0) || !std::isfinite(v)) return false;
  if (!(v < -feastol * mass)) return false;
  // What is left on unbounded variables: a point escapes the certificate
  // only with |x|_1 beyond a million times the data's scale, or a thousand
  // times the near point's.
  if (inf_norm(rho) * std::max(kEscapeData, kEscapeNear * inf_norm(near)) > -v) return false;
  ans.y = std::move(y);
  ans.z = std::move(z);
  return true;
}

// Phase 1: minimise t over every row relaxed by t (each equality as two
// inequalities, each cone's head raised by t), t >= -1. Its dual is a Farkas
// certificate when t stays positive; a t <= 0 point is feasible.
Flat phase1(const Flat &f) {
  Flat p;
  p.n = f.n + 1;
  int t = f.n;
  p.c.assign(static_cast<size_t>(p.n), 0.0);
  p.c[t] = 1.0;
  auto relaxed = [&](ConeRow r, double sign) {
    for (double &v : r.val) v *= sign;
    r.add(t, -1.0);
    return r;
  };
  for (size_t r = 0; r < f.a.size(); ++r) {
    p.g.push_back(relaxed(f.a[r], 1.0)), p.h.push_back(f.b[r]);
    p.g.push_back(relaxed(f.a[r], -1.0)), p.h.push_back(-f.b[r]);
  }
  for (int r = 0; r < f.l; ++r) p.g.push_back(relaxed(f.g[r], 1.0)), p.h.push_back(f.h[r]);
  ConeRow floor;
  floor.add(t, -1.0);
  p.g.push_back(floor), p.h.push_back(1.0);
  p.l = static_cast<int>(p.g.size());
  int at = f.l;
  for (int len : f.q) {
    p.g.push_back(relaxed(f.g[at], 1.0)), p.h.push_back(f.h[at]);
    for (int k = 1; k < len; ++k) p.g.push_back(f.g[at + k]), p.h.push_back(f.h[at + k]);
    at += len;
  }
  p.q = f.q;
  return p;
}

// The recession program: minimise c'd over A d = 0, P d = 0, -G d in K and
// -1 <= d <= 1; a d with c'd < 0 is a direction along which the objective
// falls without end from any feasible point.
Flat recession(const Flat &f) {
  Flat r;
  r.n = f.n;
  r.c = f.c;
  r.a = f.a;
  r.b.assign(f.a.size(), 0.0);
  std::vector<ConeRow> prow(static_cast<size_t>(f.n));
  for (size_t k = 0; k < f.pv.size(); ++k) {
    prow[f.pi[k]].add(f.pj[k], f.pv[k]);
    if (f.pi[k] != f.pj[k]) prow[f.pj[k]].add(f.pi[k], f.pv[k]);
  }
  for (ConeRow &row : prow)
    if (!row.idx.empty()) r.a.push_back(row), r.b.push_back(0.0);
  for (int k = 0; k < f.l; ++k) r.g.push_back(f.g[k]), r.h.push_back(0.0);
  for (int j = 0; j < f.n; ++j) {
    ConeRow u, d;
    u.add(j, 1.0);
    d.add(j, -1.0);
    r.g.push_back(u), r.h.push_back(1.0);
    r.g.push_back(d), r.h.push_back(1.0);
  }
  // A quadratic row's cone (w + 1, 2 F x, w - 1) has no interior once its
  // constants are gone: its recession cone, F d = 0 and w(d) >= 0, is given
  // as such rows.
  // A ball |u| <= R is bounded: u(d) = 0, and so for every cone of its
  // split tree below it (a leaf |u'| <= w with w(d) = 0). Parents come
  // after their leaves in f, so the balls are found from the end.
  std::vector<int> start;
  for (int at = f.l, k = 0; k < static_cast<int>(f.q.size()); at += f.q[k++]) start.push_back(at);
  std::vector<char> ball(f.q.size(), 0), zero(static_cast<size_t>(f.n), 0);
  auto single = [](const ConeRow &row) { return row.idx.size() == 1 ? row.idx[0] : -1; };
  for (size_t k = f.q.size(); k-- > 0;) {
    const ConeRow &head = f.g[start[k]];
    ball[k] = head.idx.empty() || (single(head) >= 0 && zero[single(head)]);
    if (!ball[k]) continue;
    for (int e = 1; e < f.q[k]; ++e)
      if (single(f.g[start[k] + e]) >= 0) zero[single(f.g[start[k] + e])] = 1;
  }
  std::vector<ConeRow> cg;
  for (size_t k = 0; k < f.q.size(); ++k) {
    int at = start[k], len = f.q[k];
    const ConeRow &head = f.g[at], &last = f.g[at + len - 1];
    if (ball[k]) {
      for (int e = 1; e < len; ++e)
        if (!f.g[at + e].idx.empty()) r.a.push_back(f.g[at + e]), r.b.push_back(0.0);
    } else if (len >= 2 && head.idx == last.idx && head.val == last.val) {
      r.g.push_back(head), r.h.push_back(0.0);
      for (int e = 1; e + 1 < len; ++e) r.a.push_back(f.g[at + e]), r.b.push_back(0.0);
    } else {
      for (int e = 0; e < len; ++e) cg.push_back(f.g[at + e]);
      r.q.push_back(len);
    }
  }
  r.l = static_cast<int>(r.g.size());
  for (ConeRow &row : cg) r.g.push_back(std::move(row)), r.h.push_back(0.0);
  return r;
}

// A ray d (scaled to its largest entry, at least 1) must lower the
// objective by kRayDescent of the objective's gradient, and leave the
// equalities, its curvature d'P and the cones within kRayResidual: looser
// than the solver's own tolerance, a rounding direction of a bounded
// program would pass; tighter, the recession program's answer (solved to
// kCertificateTol) would not.
constexpr double kRayDescent = 1e-7;
constexpr double kRayResidual = 1e-9;
bool is_ray(const Flat &f, const std::vector<double> &d) {
  double scale = std::max(1.0, inf_norm(d));
  if (!(inf_norm(d) > 0.0)) return false;
  double cd = 0.0;
  for (int j = 0; j < f.n; ++j) cd += f.c[j] * d[j];
  if (!(cd < -kRayDescent * std::max(1.0, inf_norm(f.c)) * scale)) return false;
  double tol = kRayResidual * scale;
  for (const ConeRow &r : f.a)
    if (std::fabs(dot(r, d)) > tol) return false;
  std::vector<double> pd(static_cast<size_t>(f.n), 0.0);
  for (size_t k = 0; k < f.pv.size(); ++k) {
    pd[f.pi[k]] += f.pv[k] * d[f.pj[k]];
    if (f.pi[k] != f.pj[k]) pd[f.pj[k]] += f.pv[k] * d[f.pi[k]];
  }
  if (inf_norm(pd) > tol) return false;
  std::vector<double> s(f.g.size());
  for (size_t r = 0; r < f.g.size(); ++r) s[r] = -dot(f.g[r], d);
  return cone_violation(f, s) <= tol;
}

// Whether x meets every row of f within tol.
double violation(const Flat &f, const std::vector<double> &x) {
  double vio = 0.0;
  for (size_t r = 0; r < f.a.size(); ++r) vio = std::max(vio, std::fabs(dot(f.a[r], x) - f.b[r]));
  std::vector<double> s(f.g.size());
  for (size_t r = 0; r < f.g.size(); ++r) s[r] = f.h[r] - dot(f.g[r], x);
  return std::max(vio, cone_violation(f, s));
}

double objective(const ConeProgram &cp, const std::vector<double> &x) {
  double v = cp.c0;
  for (int j = 0; j < cp.n; ++j) v += cp.c[j] * x[j];
  for (size_t k = 0; k < cp.pv.size(); ++k)
    v += (cp.pi[k] == cp.pj[k] ? 0.5 : 1.0) * cp.pv[k] * x[cp.pi[k]] * x[cp.pj[k]];
  return v;
}

// Whether the solver's point and duals are an optimum of f: its rows met
// within `feastol`, and within `tol` (relative to the data) z in K,
// P x + c + A'y + G'z = 0 and the gap between the primal and dual
// objectives.
bool within(const Flat &f, const Raw &raw, double tol, double feastol) {
  if (raw.x.size() != static_cast<size_t>(f.n)) return false;
  const std::vector<double> &x = raw.x;
  double scale_c = std::max(1.0, inf_norm(f.c));
  if (violation(f, x) > feastol) return false;
  if (cone_violation(f, raw.z) > tol * std::max(1.0, inf_norm(raw.z))) return false;
  std::vector<double> rd(f.c);
  double xpx = 0.0;  // x'Px
  for (size_t k = 0; k < f.pv.size(); ++k) {
    int i = f.pi[k], j = f.pj[k];
    rd[i] += f.pv[k] * x[j];
    if (i != j) rd[j] += f.pv[k] * x[i];
    xpx += (i == j ? 1.0 : 2.0) * f.pv[k] * x[i] * x[j];
  }
  for (size_t r = 0; r < f.a.size(); ++r)
    for (size_t k = 0; k < f.a[r].idx.size(); ++k) rd[f.a[r].idx[k]] += f.a[r].val[k] * raw.y[r];
  for (size_t r = 0; r < f.g.size(); ++r)
    for (size_t k = 0; k < f.g[r].idx.size(); ++k) rd[f.g[r].idx[k]] += f.g[r].val[k] * raw.z[r];
  if (inf_norm(rd) > tol * scale_c) return false;
  // The gap between the objective at x and the dual bound of (y, z): a
  // point met within feastol with duals of large size may still be far
  // from the optimum, which this shows and complementarity alone does not.
  double pobj = 0.5 * xpx, dobj = -0.5 * xpx;
  for (int j = 0; j < f.n; ++j) pobj += f.c[j] * x[j];
  for (size_t r = 0; r < f.a.size(); ++r) dobj -= f.b[r] * raw.y[r];
  for (size_t r = 0; r < f.g.size(); ++r) dobj -= f.h[r] * raw.z[r];
  return std::fabs(pobj - dobj) <= tol * std::max(1.0, std::fabs(pobj));
}

// A point beyond kHugePoint, or an objective beyond kHugeObjective times the
// objective's gradient, is no optimum: the solver ran out along a ray (a
// bounded program's optimum on data of ordinary size is far smaller), and
// the certificates are sought instead.
constexpr double kHugePoint = 1e12;
constexpr double kHugeObjective = 1e13;
// An optimum beyond kFarOut times the rows' sides is checked for a ray
// first: a program with one has no optimum, and the solver's point may be
// where it stopped on its way out.
constexpr double kFarOut = 1e6;
// The tolerance of the phase-1 and recession programs: their answers are
// checked as certificates (farkas, is_ray) to residuals of about 1e-9,
// which a solve to the usual 1e-8 does not leave.
constexpr double kCertificateTol = 1e-10;

// One solve of a cone program: the solver's call on the flat program, then
// what its answer shows (an optimum, a ray, a certificate of
// infeasibility) or that it shows nothing.
class ConeSolve {
 public:
  ConeSolve(const QocoApi *api, const ConeProgram &cp, const ConicSettings &set)
      : api_(api), cp_(cp), set_(set), f_(first_flat(api, cp, where_, kept_)) {
    for (const ConeRows &w : where_) squares_ = squares_ || !w.to_head.empty(), lifted_ = lifted_ || w.lifted;
    whole_ = std::any_of(f_.q.begin(), f_.q.end(), [](int n) { return n >= kExpandedConeMin; });
  }

  ConicAnswer run() {
    if (stopped()) return ans_;
    if (!first_solve()) {
      if (main_.too_slow > 0.0)
        ans_.status = ConicStatus::TimeLimit, ans_.too_slow = main_.too_slow, ans_.left = main_.left;
      else if (main_.interrupted || main_.timed_out)
        ans_.status = main_.interrupted ? ConicStatus::Interrupted : ConicStatus::TimeLimit;
      else
        ans_.why = "the conic solver refused the problem data";
      return ans_;
    }
    keep_point();
    ans_.equilibrated = main_.equilibrated;
    ans_.stalled_at = main_.stalled_at;
    // Ended early (the deadline, a stop, the work limit): what the point is
    // is not known.
    if (!close_ && (main_.timed_out || main_.interrupted || main_.work_out)) {
      ans_.status = main_.interrupted ? ConicStatus::Interrupted
                    : main_.timed_out ? ConicStatus::TimeLimit
                                      : ConicStatus::WorkLimit;
      return ans_;
    }
    if (looked() && !close_ && ans_.have_x) {
      ans_.status = ConicStatus::IterLimit;
      ans_.y.assign(main_.y.begin(), main_.y.begin() + static_cast<long>(cp_.a.size()));
      keep_duals(main_.z, where_);
      return ans_;
    }
    if (close_ && !huge_) conclude_optimum();
    else prove_or_give_up();
    return ans_;
  }

 private:
  bool stopped() {
    if (set_.stop && set_.stop->load()) return ans_.status = ConicStatus::Interrupted, true;
    if (std::chrono::steady_clock::now() >= set_.deadline) return ans_.status = ConicStatus::TimeLimit, true;
    if (set_.iter_budget && *set_.iter_budget <= 0) return ans_.status = ConicStatus::WorkLimit, true;
    return false;
  }

  // The certificates are sought on the program with every cone a tree
  // (made when first needed): the recession program's special forms of
  // balls and rotated cones are those of its cones (with no rows lifted).
  const Flat &tree() {
    if (!squares_ && !whole_ && !lifted_) return f_;
    if (!tree_made_) tree_store_ = flatten(cp_, tree_where_, Split::kTrees), tree_made_ = true;
    return tree_store_;
  }

  // The program's duals from the flat ones (the trees' inner rows dropped;
  // a cone split into squares gets the head mu + sum_g (alpha_g + gamma_g),
  // mu the dual of sum s_g <= t and alpha_g, gamma_g those of its groups'
  // t +- s_g, and twice the duals of the rows 2 u_g: in the cone, as
  // alpha_g - gamma_g = mu at a stationary s_g, and with the flat duals'
  // terms in the program's stationarity and objective).
  void keep_duals(const std::vector<double> &z, const std::vector<ConeRows> &w) {
    ans_.z.assign(z.begin(), z.begin() + static_cast<long>(cp_.g.size()));
    ans_.zc.assign(cp_.cones.size(), {});
    for (size_t k = 0; k < cp_.cones.size(); ++k) {
      for (size_t e = 0; e < w[k].rows.size(); ++e) ans_.zc[k].push_back((e ? w[k].tail_scale : 1.0) * z[w[k].rows[e]]);
      for (int r : w[k].to_head) ans_.zc[k][0] += z[r];
    }
  }

  // The solver's call at the settings' tolerance; false where it refused the
  // data. A fine tolerance (asked for where polished duals were not enough)
  // that the solver could not reach: solved again with a coarser one it
  // reaches more often, before anything is concluded.
  bool first_solve() {
    main_ = run_solver(api_, f_, set_.max_iters, set_.tol, &set_, set_.ruiz_iters, set_.scale_rows, set_.eq_reg,
                       set_.equilibrate, set_.orthant_scale, &kept_);
    kept_.reset();
    if (main_.unexpanded) {
      // Our backend was not installed (the deadline, memory): the cones
      // kept whole are written as squares, for the solver's own.
      f_ = flatten(cp_, where_, Split::kSquares, lifted_);
      squares_ = whole_ = false;
      for (const ConeRows &w : where_) squares_ = squares_ || !w.to_head.empty();
      main_ = run_solver(api_, f_, set_.max_iters, set_.tol, &set_, set_.ruiz_iters, set_.scale_rows, set_.eq_reg,
                         set_.equilibrate, set_.orthant_scale);
    }
    ans_.iters += main_.iters;
    if (!main_.ran) return false;
    if (main_.status != kQocoSolved && set_.tol < kCoarseTol && !looked() &&
        !within(f_, main_, set_.accept, set_.feastol) && !stopped()) {
      Raw again = run_solver(api_, f_, set_.max_iters, kCoarseTol, &set_, set_.ruiz_iters, set_.scale_rows,
                             set_.eq_reg, set_.equilibrate, set_.orthant_scale);
      ans_.iters += again.iters;
      if (again.ran && again.status == kQocoSolved) main_ = std::move(again);
    }
    return true;
  }

  // A first look (ConicSettings::look) that used all its iterations (the
  // solver then reports its best iterate, at a reduced accuracy or not).
  bool looked() const { return set_.look && main_.iters >= set_.max_iters; }

  // The solver's point, when finite, and whether it is an optimum: the
  // solver stops at its own tolerance, which may be finer than it can
  // reach, so a point it left at reduced accuracy is an optimum when the
  // residuals measured here are within `accept`.
  void keep_point() {
    double big = kHugeObjective * std::max(1.0, inf_norm(f_.c));
    bool finite = true;
    for (double v : main_.x) finite = finite && std::isfinite(v);
    if (finite && !main_.x.empty()) {
      ans_.x.assign(main_.x.begin(), main_.x.begin() + cp_.n);
      ans_.have_x = true;
      ans_.obj = objective(cp_, ans_.x);
    }
    huge_ = !finite || inf_norm(main_.x) > kHugePoint || std::fabs(ans_.obj) > big;
    close_ = main_.status == kQocoSolved ||
             (!huge_ && main_.status != kQocoUnsolved && within(f_, main_, set_.accept, set_.feastol));
  }

  // A direction along which the objective falls without end, checked.
  bool ray() {
    const Flat &ft = tree();
    CertificateCalls search(set_.iterations);
    Raw rr = run_solver(api_, recession(ft), set_.max_iters, kCertificateTol, &set_);
    ans_.iters += rr.iters;
    if (!rr.ran || !is_ray(ft, rr.x)) return false;
    ans_.ray.assign(rr.x.begin(), rr.x.begin() + cp_.n);
    return true;
  }

  // Phase 1: true where it proves the program infeasible (ans then holds
  // the certificate); a point of it that meets the rows is kept.
  bool infeasible() {
    const Flat &ft = tree();
    Flat p1 = phase1(ft);
    CertificateCalls search(set_.iterations);
    Raw r1 = run_solver(api_, p1, set_.max_iters, kCertificateTol, &set_);
    ans_.iters += r1.iters;
    if (!r1.ran) return false;
    std::vector<double> y(ft.a.size()), z(ft.g.size());
    size_t at = 0;
    for (size_t r = 0; r < ft.a.size(); ++r, at += 2) y[r] = r1.z[at] - r1.z[at + 1];
    for (int r = 0; r < ft.l; ++r) z[r] = r1.z[at + r];
    at += ft.l + 1;  // and the row t >= -1
    for (size_t r = static_cast<size_t>(ft.l); r < ft.g.size(); ++r) z[r] = r1.z[at + r - ft.l];
    ConicAnswer cert;
    if (farkas(ft, y, z, set_.feastol, r1.x, cert)) {
      ans_.status = ConicStatus::Infeasible;
      // (the equalities the flat program adds left out, as for an optimum)
      ans_.y.assign(cert.y.begin(), cert.y.begin() + static_cast<long>(cp_.a.size()));
      keep_duals(cert.z, (squares_ || whole_ || lifted_) ? tree_where_ : where_);
      ans_.have_x = false;
      return true;
    }
    std::vector<double> x(r1.x.begin(), r1.x.begin() + ft.n);
    if (violation(ft, x) <= set_.feastol) feasible_ = true, feasible_x_ = x;
    return false;
  }

  // The solver's optimum, unless it is far out along a ray or breaks rows
  // that phase 1 proves cannot all be met.
  void conclude_optimum() {
    // An optimum far out compared with the data may be a point the solver
    // reached on its way to infinity: where a ray exists, there is none.
    // The point is the program's only where it meets the rows; else phase 1
    // decides between infeasible and unbounded (an infeasible program with
    // a free column along which the objective falls ran out along it).
    double reach = kFarOut * std::max({1.0, inf_norm(f_.h), inf_norm(f_.b)});
    if (inf_norm(main_.x) > reach && !stopped() && ray()) {
      if (violation(f_, main_.x) <= set_.feastol) {
        ans_.status = ConicStatus::Unbounded;
        return;
      }
      if (!stopped() && infeasible()) return;
      unbounded();
      return;
    }
    // At its usual tolerance the solver calls a point of an infeasible
    // program solved where its residuals are relative to large data: one
    // that breaks the rows is looked at by phase 1 first.
    if (violation(f_, main_.x) > set_.feastol && !stopped() && infeasible()) return;
    ans_.status = ConicStatus::Optimal;
    ans_.y.assign(main_.y.begin(), main_.y.begin() + static_cast<long>(cp_.a.size()));
    keep_duals(main_.z, where_);
  }

  // A ray found: UNBOUNDED with a point of the program (phase 1's), else
  // INF_OR_UNBD, which is all a ray shows without one.
  void unbounded() {
    ans_.status = feasible_ ? ConicStatus::Unbounded : ConicStatus::InfOrUnbd;
    if (feasible_) {
      ans_.x.assign(feasible_x_.begin(), feasible_x_.begin() + cp_.n);
      ans_.obj = objective(cp_, ans_.x);
    }
    ans_.have_x = feasible_;
  }

  // No optimum: prove infeasibility or unboundedness (not where the program
  // is known to have an optimum), or say nothing.
  void prove_or_give_up() {
    if (stopped()) return;
    if (!set_.bounded) {
      if (infeasible() || stopped()) return;
      if (ray()) {
        unbounded();
        return;
      }
      if (stopped()) return;
    }
    // The last iterate's duals stay with its point: a scaled solve's point
    // that ends in numerical trouble may still lie on the optimum's face
    // (ConicRun::face_finished).
    if (ans_.have_x && main_.y.size() >= cp_.a.size() && main_.z.size() >= cp_.g.size() && !squares_ && !lifted_) {
      ans_.y.assign(main_.y.begin(), main_.y.begin() + static_cast<long>(cp_.a.size()));
      keep_duals(main_.z, where_);
    }
    if (main_.status == kQocoMaxIter) {
      ans_.status = ConicStatus::IterLimit;
    } else {
      ans_.status = ConicStatus::Numeric;
      ans_.why = main_.status == kQocoInaccurate ? "the conic solver reached only a reduced accuracy"
                                                 : "the conic solver ran into numerical trouble";
    }
  }

  const QocoApi *api_;
  const ConeProgram &cp_;
  const ConicSettings &set_;
  ConicAnswer ans_;
  std::vector<ConeRows> where_, tree_where_;
  // The estimate's analysis of f_'s KKT system, for the first solve.
  KeptAnalysis kept_;
  Flat f_;
  bool squares_ = false, whole_ = false, lifted_ = false;
  Flat tree_store_;
  bool tree_made_ = false;
  Raw main_;
  bool huge_ = false, close_ = false;
  bool feasible_ = false;
  std::vector<double> feasible_x_;
};

}  // namespace

namespace {

// The derived columns' values at the answer's point (their quadratic and
// linear terms and constant), and along its ray (the linear terms: the
// ray's P d = 0 leaves the quadratic terms unchanged along it).
void set_derived(const ConeProgram &cp, ConicAnswer &ans) {
  auto lin_at = [](const ConeRow &r, const std::vector<double> &x) {
    double v = 0.0;
    for (size_t t = 0; t < r.idx.size(); ++t) v += r.val[t] * x[r.idx[t]];
    return v;
  };
  for (const ConeProgram::Derived &d : cp.derived) {
    if (ans.have_x && ans.x.size() == static_cast<size_t>(cp.n)) {
      double v = d.c0 + lin_at(d.lin, ans.x);
      for (size_t t = 0; t < d.qv.size(); ++t) v += d.qv[t] * ans.x[d.qi[t]] * ans.x[d.qj[t]];
      ans.x[d.col] = v;
    }
    if (ans.ray.size() == static_cast<size_t>(cp.n)) ans.ray[d.col] = lin_at(d.lin, ans.ray);
  }
}

}  // namespace

ConicAnswer solve_cone_program(const QocoApi *api, const ConeProgram &cp, const ConicSettings &set) {
  ConicAnswer ans = ConeSolve(api, cp, set).run();
  set_derived(cp, ans);
  return ans;
}

// ---- the model as a cone program ---------------------------------------------------

namespace {

constexpr double kInfBound = 1e100;

}  // namespace

namespace {

// b/2 with F'b = a (a given as the row `lin`, F the rows of psd_factor, each
// block's rows in pivot order: row t's first column is its pivot, which no
// later row of its block holds), in `half`, and |b|^2 in `bb`, so that
// |F x|^2 + a'x = |F x + b/2|^2 - |b|^2 / 4. False where a is not in F's row
// space to rounding.
// A row's linear part is in its factor's row space where what the offset
// leaves of it is rounding: kRowSpaceRounding of the terms' size (a few
// hundred units of the last place over the rows' lengths).
constexpr double kRowSpaceRounding = 1e-12;
bool square_offset(const std::vector<ConeRow> &fac, const ConeRow &lin, std::vector<double> &half, double &bb) {
  std::unordered_map<int, double> a, fb;  // a, and F'b as it is built
  double amax = 0.0;
  for (size_t t = 0; t < lin.idx.size(); ++t) a[lin.idx[t]] += lin.val[t], amax = std::max(amax, std::fabs(lin.val[t]));
  half.assign(fac.size(), 0.0);
  double fmax = 0.0;
  bb = 0.0;
  for (size_t t = 0; t < fac.size(); ++t) {
    const ConeRow &f = fac[t];
    if (f.idx.empty() || f.val[0] == 0.0) return false;
    int p = f.idx[0];
    auto it = a.find(p);
    double want = (it == a.end() ? 0.0 : it->second) - fb[p];
    double b = want / f.val[0];
    for (size_t k = 0; k < f.idx.size(); ++k) fb[f.idx[k]] += f.val[k] * b, fmax = std::max(fmax, std::fabs(f.val[k]));
    half[t] = b / 2;
    bb += b * b;
  }
  // Every column, pivot or not, must come out as a's.
  double resid = 0.0;
  for (const auto &e : fb) {
    auto it = a.find(e.first);
    resid = std::max(resid, std::fabs(e.second - (it == a.end() ? 0.0 : it->second)));
  }
  for (const auto &e : a)
    if (!fb.count(e.first)) resid = std::max(resid, std::fabs(e.second));
  double bmax = std::sqrt(bb);
  return std::isfinite(bb) && resid <= kRowSpaceRounding * std::max(1.0, std::max(amax, fmax * bmax));
}

// b/2 as above and R = r + |b|^2 / 4, so that |F x|^2 + a'x <= r reads
// |F x + b/2|^2 <= R. False where a is not in F's row space to rounding or
// R is not positive (the row is then written with its linear part as the
// cone's head).
bool complete_square(const std::vector<ConeRow> &fac, const ConeRow &lin, double r, std::vector<double> &half,
                     double &radius) {
  double bb = 0.0;
  if (!square_offset(fac, lin, half, bb)) return false;
  radius = r + bb / 4;
  return radius > kRowSpaceRounding * std::max(1.0, std::fabs(r) + bb / 4);
}

// The cone of a convex row |F x|^2 + a'x <= r whose linear part reaches
// beyond F's columns (an epigraph: a square bounded by a variable of its
// own, as in `r @ r <= t`). With a = a_F + a_o, a_F over F's columns and in
// F's row space (F'b = a_F), the row reads |F x + b/2|^2 <= w with
// w = r + |b|^2 / 4 - a_o'x, the rotated cone
//     ||(2 (F x + b/2), w/s - s)|| <= w/s + s.
// With the square completed, the cone's entries stay of the size of the
// residual where the row is tight; written as |F x|^2 <= r - a'x, w carries
// the row's constant and a_F'x, large terms that cancel there, on which the
// solver took hundreds of iterations or ended in numerical trouble. The
// rotation's scale s is the square root of |b|^2 / 4 (w where x = 0 meets
// the row) plus |R|, so that w/s and s are of one size near such points.
// False (nothing added) where a_o is empty or a_F is not in F's row space.
bool epigraph_cone(const std::vector<ConeRow> &fac, const ConeRow &lin, double r, ConeProgram::Cone &cone) {
  std::vector<char> in_f;
  for (const ConeRow &f : fac)
    for (int j : f.idx) {
      if (static_cast<size_t>(j) >= in_f.size()) in_f.resize(static_cast<size_t>(j) + 1, 0);
      in_f[j] = 1;
    }
  ConeRow inside, outside;
  for (size_t t = 0; t < lin.idx.size(); ++t) {
    size_t j = static_cast<size_t>(lin.idx[t]);
    (j < in_f.size() && in_f[j] ? inside : outside).add(lin.idx[t], lin.val[t]);
  }
  std::vector<double> half;
  double bb = 0.0;
  if (outside.idx.empty() || !square_offset(fac, inside, half, bb)) return false;
  const double radius = r + bb / 4;
  double scale = std::sqrt(bb / 4 + std::fabs(radius));
  if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
  for (double &v : outside.val) v /= scale;
  cone.g.push_back(outside), cone.h.push_back(radius / scale + scale);
  for (size_t t = 0; t < fac.size(); ++t) {
    ConeRow row = fac[t];
    for (double &v : row.val) v *= -2.0;
    cone.g.push_back(std::move(row)), cone.h.push_back(2.0 * half[t]);
  }
  cone.g.push_back(std::move(outside)), cone.h.push_back(radius / scale - scale);
  return true;
}

// The cone program of a model, built in the order of its rows: the
// objective, the bounds, the linear rows, then each quadratic row (a cone,
// or an orthant row where nothing quadratic is left).
class ConeBuilder {
 public:
  ConeBuilder(const Store &s, double psdtol, ConeProgram &cp, ConeMap &map, std::string &why,
              const std::vector<double> *tighten, const ModelFacts *facts)
      : s_(s), psdtol_(psdtol), cp_(cp), map_(map), why_(why), tighten_(tighten), facts_(facts) {}

  bool run() {
    objective();
    find_cone_forms();
    find_epigraphs();
    bound_rows();
    linear_rows();
    map_.quad.assign(s_.qcons().size(), {});
    for (size_t k = 0; k < s_.qcons().size(); ++k)
      if (!quadratic_row(k)) return false;
    return true;
  }

 private:
  void objective() {
    const size_t nv = s_.nv();
    const double sense = s_.modelsense() > 0 ? 1.0 : -1.0;
    map_ = ConeMap{};
    map_.sense = sense;
    cp_ = ConeProgram{};
    cp_.n = static_cast<int>(nv);
    cp_.c.resize(nv);
    for (size_t j = 0; j < nv; ++j) cp_.c[j] = sense * s_.obj()[j];
    cp_.c0 = sense * s_.objcon();
    for (size_t k = 0; k < s_.qv().size(); ++k) {
      int i = std::min(s_.qi()[k], s_.qj()[k]), j = std::max(s_.qi()[k], s_.qj()[k]);
      cp_.pi.push_back(i), cp_.pj.push_back(j);
      cp_.pv.push_back(sense * s_.qv()[k] * (i == j ? 2.0 : 1.0));
    }
  }

  int orthant(ConeRow r, double h) {
    cp_.g.push_back(std::move(r));
    cp_.h.push_back(h);
    return static_cast<int>(cp_.g.size()) - 1;
  }
  int equality(ConeRow r, double b) {
    cp_.a.push_back(std::move(r));
    cp_.b.push_back(b);
    return static_cast<int>(cp_.a.size()) - 1;
  }
  static ConeRow scaled(const ConeRow &r, double f) {
    ConeRow out = r;
    for (double &v : out.val) v *= f;
    return out;
  }

  // Each quadratic row's cone form, where it is one: the facts found them
  // already (a reformulated copy keeps the user's rows first, in their
  // order). The two columns of a rotated cone (x'Px <= c y z) and a
  // standard cone's head (x'Px <= c t^2) are nonnegative by the cone
  // itself, so their bounds at 0 need no row: the solver then takes as many
  // iterations as on the cone alone (a dense risk cone of 50 columns: 15
  // where the head's row made it 17). Two scaled models of 9,000 once
  // ended 1e-5 short of the optimum without the row: the answer check's
  // gap test measures that distance, and rejects such an answer.
  void find_cone_forms() {
    const size_t nq = s_.qcons().size();
    is_cone_.assign(nq, 0), implied_.assign(s_.nv(), 0);
    forms_.assign(nq, ConeForm{});
    for (size_t k = 0; k < nq; ++k) {
      bool known = facts_ && k < facts_->qcon_is_cone.size();
      is_cone_[k] = known ? facts_->qcon_is_cone[k] != 0 : cone_form(s_, s_.qcons()[k], psdtol_, &forms_[k]);
      if (is_cone_[k] && known) forms_[k] = facts_->qcon_cone[k];
      if (is_cone_[k] && forms_[k].coef > 0) implied_[forms_[k].i] = implied_[forms_[k].j] = 1;
    }
  }

  // The epigraph rows the objective bears (analysis/epigraph.h). As a cone,
  // the row |F x|^2 <= beta t is rotated with a scale fixed before t's size
  // at the optimum is known: least squares of residuals summing to about
  // 100 (min t, r = A x - b, r'r <= t) took the solver 200 iterations and
  // its answer's multipliers broke their signs, where the objective form
  // takes 11.
  void find_epigraphs() {
    const size_t nq = s_.qcons().size(), nv = s_.nv();
    std::vector<EpigraphRow> rows = qlx::find_epigraphs(s_, cp_.c, is_cone_);
    epi_col_.assign(nq, -1), epi_beta_.assign(nq, 0.0), derived_.assign(nv, 0);
    for (size_t k = 0; k < nq; ++k) {
      if (rows[k].col < 0) continue;
      epi_col_[k] = rows[k].col, epi_beta_[k] = rows[k].beta, derived_[rows[k].col] = 1;
    }
  }

  void bound_rows() {
    const size_t nv = s_.nv();
    map_.ub_row.assign(nv, -1), map_.lb_row.assign(nv, -1), map_.fix_row.assign(nv, -1);
    for (size_t j = 0; j < nv; ++j) {
      double lo = s_.lb()[j], up = s_.ub()[j];
      int jj = static_cast<int>(j);
      if (derived_[j]) {  // held at 0 until set from its row (find_epigraphs)
        equality(unit(jj, 1.0), 0.0);
        continue;
      }
      if (lo == up) {
        map_.fix_row[j] = equality(unit(jj, 1.0), lo);
        continue;
      }
      if (up < kInfBound) map_.ub_row[j] = orthant(unit(jj, 1.0), up);
      if (lo > -kInfBound && !(lo == 0.0 && implied_[j])) map_.lb_row[j] = orthant(unit(jj, -1.0), -lo);
    }
  }

  void linear_rows() {
    const size_t nc = s_.nc();
    map_.row_up.assign(nc, -1), map_.row_lo.assign(nc, -1), map_.row_eq.assign(nc, -1);
    for (size_t i = 0; i < nc; ++i) {
      RowView rv = s_.row(static_cast<int>(i));
      ConeRow r, neg;
      for (int k = 0; k < rv.len; ++k) r.add(rv.ind[k], rv.val[k]), neg.add(rv.ind[k], -rv.val[k]);
      double rhs = s_.rhs()[i];
      char sn = s_.sense()[i];
      if (sn == '=') {
        map_.row_eq[i] = equality(r, rhs);
        continue;
      }
      if (sn == '<') {
        if (rhs < kInfBound) map_.row_up[i] = orthant(r, rhs);
        auto lo = s_.range_lo().find(static_cast<int>(i));
        if (lo != s_.range_lo().end() && lo->second > -kInfBound) map_.row_lo[i] = orthant(neg, -lo->second);
      } else if (rhs > -kInfBound) {
        map_.row_lo[i] = orthant(neg, -rhs);
      }
    }
  }

  // Quadratic row k: a row of its own where it has no quadratic part, else
  // a cone; false (with why) where it is an equality or not convex.
  bool quadratic_row(size_t k) {
    const QConstr &q = s_.qcons()[k];
    ConeMap::Quad &mq = map_.quad[k];
    label_ = q.name.empty() ? std::to_string(k) : "'" + q.name + "'";
    double sign = q.sense == '>' ? -1.0 : 1.0;
    mq.sign = sign;
    double inward = tighten_ && k < tighten_->size() ? (*tighten_)[k] : 0.0;
    srhs_ = sign * q.rhs - inward;  // g(x) <= 0 reads sign * (q(x) - rhs) + inward <= 0
    lin_ = ConeRow{};  // sign * a
    for (size_t t = 0; t < q.lind.size(); ++t) lin_.add(q.lind[t], sign * q.lval[t]);
    if (q.qval.empty()) {
      if (q.sense == '=') mq.eq = equality(lin_, q.rhs);
      else mq.row = orthant(lin_, srhs_);
      return true;
    }
    if (q.sense == '=') {
      why_ = "quadratic constraint " + label_ + " is an equality";
      return false;
    }
    cone_ = ConeProgram::Cone{};
    // The factor that proved the row convex in the model's facts, else one
    // made here.
    have_factor_ = facts_ && k < facts_->qcon_factored.size() && facts_->qcon_factored[k];
    own_.clear();
    const std::vector<ConeRow> &fac = have_factor_ ? facts_->qcon_factor[k] : own_;
    if (is_cone_[k]) {
      if (!cone_row(q, forms_[k], fac)) return false;
    } else if (epi_col_[k] >= 0) {
      return objective_row(q, k, sign);
    } else {
      bool nothing_left = false;
      if (!convex_row(q, sign, fac, nothing_left)) return false;
      if (nothing_left) {  // nothing quadratic left within the tolerance
        mq.row = orthant(lin_, srhs_);
        return true;
      }
    }
    mq.cone = static_cast<int>(cp_.cones.size());
    cp_.cones.push_back(std::move(cone_));
    return true;
  }

  void entry(ConeRow g, double h) {
    cone_.g.push_back(std::move(g));
    cone_.h.push_back(h);
  }

  // A cone row P(x) + r <= coef t^2 (or coef y z), r = -sign * rhs >= 0.
  bool cone_row(const QConstr &q, const ConeForm &form, const std::vector<ConeRow> &fac) {
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (size_t t = 0; t < q.qval.size() && !have_factor_; ++t) {
      int a = std::min(q.qrow[t], q.qcol[t]), b = std::max(q.qrow[t], q.qcol[t]);
      if (a == std::min(form.i, form.j) && b == std::max(form.i, form.j)) continue;
      qi.push_back(a), qj.push_back(b), qv.push_back(form.sign * q.qval[t]);
    }
    if (!have_factor_ && !psd_factor(qi, qj, qv, psdtol_, own_)) {
      why_ = "quadratic constraint " + label_ + " is not a convex cone";
      return false;
    }
    double r = std::max(0.0, -srhs_), sc = std::sqrt(form.coef);
    if (form.i == form.j) {
      entry(unit(form.i, -sc), 0.0);
      for (const ConeRow &fr : fac) entry(scaled(fr, -1.0), 0.0);
      if (r > 0) entry(ConeRow{}, std::sqrt(r));
    } else {
      ConeRow head, last;
      head.add(form.i, -sc), head.add(form.j, -sc);
      last.add(form.i, -sc), last.add(form.j, sc);
      entry(head, 0.0);
      for (const ConeRow &fr : fac) entry(scaled(fr, -2.0), 0.0);
      if (r > 0) entry(ConeRow{}, 2.0 * std::sqrt(r));
      entry(last, 0.0);
    }
    return true;
  }

  // Epigraph row k (find_epigraphs), convex, borne by the objective: the
  // program's P and c get c_t / beta times the row's terms other than t,
  // and t's value is recorded as what makes the row tight.
  bool objective_row(const QConstr &q, size_t k, double sign) {
    if (!have_factor_) {
      std::vector<int> qi, qj;
      std::vector<double> qv;
      for (size_t t = 0; t < q.qval.size(); ++t)
        qi.push_back(q.qrow[t]), qj.push_back(q.qcol[t]), qv.push_back(sign * q.qval[t]);
      if (!psd_factor(qi, qj, qv, psdtol_, own_)) {
        why_ = "quadratic constraint " + label_ + " is not convex";
        return false;
      }
    }
    const int col = epi_col_[k];
    const double beta = epi_beta_[k], w = cp_.c[static_cast<size_t>(col)] / beta;
    double at_col = 0.0;  // the row's own coefficient of t (as written)
    for (size_t t = 0; t < q.lind.size(); ++t)
      if (q.lind[t] == col) at_col += q.lval[t];
    ConeProgram::Derived d;
    d.col = col;
    d.c0 = q.rhs / at_col;
    for (size_t t = 0; t < q.qval.size(); ++t) {
      int i = std::min(q.qrow[t], q.qcol[t]), j = std::max(q.qrow[t], q.qcol[t]);
      cp_.pi.push_back(i), cp_.pj.push_back(j);
      cp_.pv.push_back(w * sign * q.qval[t] * (i == j ? 2.0 : 1.0));
      d.qi.push_back(i), d.qj.push_back(j), d.qv.push_back(-q.qval[t] / at_col);
    }
    for (size_t t = 0; t < lin_.idx.size(); ++t)
      if (lin_.idx[t] != col) cp_.c[static_cast<size_t>(lin_.idx[t])] += w * lin_.val[t];
    for (size_t t = 0; t < q.lind.size(); ++t)
      if (q.lind[t] != col) d.lin.add(q.lind[t], -q.lval[t] / at_col);
    cp_.c0 -= w * srhs_;
    cp_.c[static_cast<size_t>(col)] = 0.0;
    cp_.derived.push_back(std::move(d));
    map_.quad[k].lambda = w;
    return true;
  }

  // A convex quadratic row x'Qx + a'x <= rhs (oriented to <=) by its factor
  // F (Q = F'F): a ball where a is in F's row space, else a rotated cone.
  // `nothing_left` where the factor is empty.
  bool convex_row(const QConstr &q, double sign, const std::vector<ConeRow> &fac, bool &nothing_left) {
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (size_t t = 0; t < q.qval.size() && !have_factor_; ++t)
      qi.push_back(q.qrow[t]), qj.push_back(q.qcol[t]), qv.push_back(sign * q.qval[t]);
    if (!have_factor_ && !psd_factor(qi, qj, qv, psdtol_, own_)) {
      why_ = "quadratic constraint " + label_ + " is not convex";
      return false;
    }
    if (fac.empty()) return nothing_left = true, true;
    std::vector<double> half;
    double radius = 0.0;
    if (complete_square(fac, lin_, srhs_, half, radius)) {
      // |F x + b/2|^2 <= R with F'b = sign * a: a ball in F x, whose
      // cone has a constant head and no row over all the columns.
      entry(ConeRow{}, std::sqrt(radius));
      for (size_t t = 0; t < fac.size(); ++t) entry(scaled(fac[t], -1.0), half[t]);
    } else if (!epigraph_cone(fac, lin_, srhs_, cone_)) {
      // |F x|^2 <= w, w = sign * (rhs - a'x): ||(2 F x, w/s - s)|| <= w/s + s
      // with s the square root of |w| at x = 0, so that w/s and s are of one
      // size there (as the epigraph's cone).
      double s = std::sqrt(std::fabs(srhs_));
      if (!(s > 0.0) || !std::isfinite(s)) s = 1.0;
      ConeRow head = scaled(lin_, 1.0 / s);
      entry(head, srhs_ / s + s);
      for (const ConeRow &fr : fac) entry(scaled(fr, -2.0), 0.0);
      entry(std::move(head), srhs_ / s - s);
    }
    return true;
  }

  const Store &s_;
  double psdtol_;
  ConeProgram &cp_;
  ConeMap &map_;
  std::string &why_;
  const std::vector<double> *tighten_;
  const ModelFacts *facts_;
  std::vector<char> is_cone_, implied_;
  // Per quadratic row, the epigraph column the objective bears and its
  // beta (-1 and 0 where none); per column, whether it is such a column.
  std::vector<int> epi_col_;
  std::vector<double> epi_beta_;
  std::vector<char> derived_;
  std::vector<ConeForm> forms_;
  // The quadratic row being built: its label, right-hand side and linear
  // part oriented to <=, its cone, and its factor when made here.
  std::string label_;
  double srhs_ = 0.0;
  ConeRow lin_;
  ConeProgram::Cone cone_;
  bool have_factor_ = false;
  std::vector<ConeRow> own_;
};

}  // namespace

bool build_cone_program(const Store &s, double psdtol, ConeProgram &cp, ConeMap &map, std::string &why,
                        const std::vector<double> *tighten, const ModelFacts *facts) {
  return ConeBuilder(s, psdtol, cp, map, why, tighten, facts).run();
}

namespace {
// A polishing step's equality program solved by the solver (the second
// way): a strictly convex QP with equalities alone, which an interior-point
// method ends in a few iterations, so kPolishStepIters is trouble, and to
// kPolishStepTol, as exact as the step must be for the Newton iteration to
// gain digits.
constexpr int kPolishStepIters = 20;
constexpr double kPolishStepTol = 1e-12;
}  // namespace

double model_duals(const QocoApi *api, const Store &s, const ConeProgram &cp, const ConeMap &map,
                   ConicAnswer &ans, std::vector<double> &pi, std::vector<double> &rc,
                   std::vector<double> &qcpi, bool *apex, bool scale_rows, const FinishLimits *finish) {
  double sm = map.sense;
  const std::vector<double> x = ans.x;
  auto zof = [&](int r) { return r >= 0 ? ans.z[r] : 0.0; };
  pi.assign(s.nc(), 0.0);
  for (size_t i = 0; i < s.nc(); ++i)
    pi[i] = map.row_eq[i] >= 0 ? -sm * ans.y[map.row_eq[i]] : sm * (zof(map.row_lo[i]) - zof(map.row_up[i]));
  Scatter w(s.nv());
  std::vector<ConeRow> qgrad(map.quad.size());
  for (size_t k = 0; k < map.quad.size(); ++k) row_gradient(s.qcons()[k], x, qgrad[k], w);
  // A row clearly off its side has no multiplier; the cone's, which the
  // solver leaves at about its tolerance over the slack, would be divided by
  // the row's gradient, which may be next to 0 there.
  auto inactive = [&](size_t k) {
    const QConstr &q = s.qcons()[k];
    double a = quadratic_activity(q, x.data()), big = std::max(1.0, std::fabs(q.rhs));
    for (size_t t = 0; t < qgrad[k].val.size(); ++t) big = std::max(big, std::fabs(qgrad[k].val[t] * x[qgrad[k].idx[t]]));
    double slack = q.sense == '<' ? q.rhs - a : a - q.rhs;
    return slack > kActiveSide * big;
  };
  qcpi.assign(map.quad.size(), 0.0);
  for (size_t k = 0; k < map.quad.size(); ++k) {
    const ConeMap::Quad &mq = map.quad[k];
    double lambda = 0.0;
    if (mq.eq >= 0) {
      qcpi[k] = -sm * ans.y[mq.eq];
      continue;
    }
    if (mq.lambda >= 0.0) {
      lambda = mq.lambda;
    } else if (mq.row >= 0) {
      lambda = ans.z[mq.row];
    } else if (mq.cone >= 0 && !inactive(k)) {
      // The cone's term in the stationarity, G'z over its entries, is
      // lambda grad g(x) at complementarity: lambda is its component along
      // grad g (g the row oriented to <=).
      const ConeProgram::Cone &cone = cp.cones[mq.cone];
      const std::vector<double> &z = ans.zc[mq.cone];
      for (size_t e = 0; e < cone.g.size(); ++e)
        for (size_t t = 0; t < cone.g[e].idx.size(); ++t) w.add(cone.g[e].idx[t], cone.g[e].val[t] * z[e]);
      double num = 0.0, den = 0.0;
      for (size_t t = 0; t < qgrad[k].idx.size(); ++t) {
        double g = mq.sign * qgrad[k].val[t];
        den += g * g;
        num += g * w.sum[qgrad[k].idx[t]];
      }
      ConeRow unused;
      w.take(unused);
      lambda = den > 0 ? std::max(0.0, num / den) : 0.0;
    }
    qcpi[k] = -sm * mq.sign * lambda;
  }

  // The point and the duals polished (polish.h), with the solver's
  // interior-point method as the second way to solve a step's equality
  // program.
  std::vector<char> cone(map.quad.size(), 0);
  for (size_t k = 0; k < map.quad.size(); ++k) cone[k] = map.quad[k].cone >= 0;
  PolishSolver how;
  how.order_work = INFINITY;
  how.scale_rows = scale_rows;
  how.threads = finish ? finish->threads : 1;
  // The second way's solver calls are watched by the run's end and stop
  // (finish): unwatched, one ran on for 3-7 s past TimeLimit 60 after a
  // dense 700-column QP's optimum on a loaded machine.
  // Their KKT solves stay in double: the second way is taken where our own
  // factorisation of the step's system found it unsettled (pivots lost,
  // rows dependent at the point: STADAT1's steps have 3998 rows on 2001
  // columns, P zero on most), and the factor in extended precision solved
  // every such step exactly, so the polishing went on for 54 steps, each a
  // solver call, where it left the duals as they were (0.3 -> 2.5 s).
  ConicSettings watched;
  if (finish) watched.deadline = finish->deadline, watched.stop = finish->stop, watched.threads = finish->threads;
  watched.kkt_in_double = true;
  how.second = [&](const EqualityProgram &p, std::vector<double> &d, std::vector<double> &y) {
    Flat f;
    static_cast<EqualityProgram &>(f) = p;
    Raw sol = run_solver(api, f, kPolishStepIters, kPolishStepTol, &watched, 0, scale_rows);
    if (!sol.ran || sol.status != kQocoSolved) return false;
    d.swap(sol.x), y.swap(sol.y);
    return true;
  };
  std::vector<double> px = ans.x, solver_pi = pi;
  double resid = polish_answer(s, sm, cone, ans.obj, api ? &how : nullptr, px, pi, rc, qcpi, apex, &qgrad);
  if (px != ans.x) {
    ans.x.swap(px);
    ans.obj = objective(cp, ans.x);
  }
  // A QP's answer whose polished duals are short of the target is finished
  // on its face (qp_finish.h): the solver meets each row only within its
  // tolerance, and where rows chain (a second difference per row) those
  // small breaks add up to a point below the optimum, which polishing's few
  // steps do not mend. The face's exact optimum is taken wherever its duals
  // leave no more than the polished answer's, or than the target.
  // So is one far beyond the model's own point size (FinishLimits::far):
  // on a flat optimal face the solver's point may lie far out along it.
  if (finish && api && s.qcons().empty() && !(apex && *apex) &&
      (resid > finish->above || inf_norm(ans.x) > finish->far)) {
    std::vector<double> fx = x, fpi = solver_pi, frc, fq;
    // Far out on a flat face, the face's conditions are singular and their
    // least-norm solution is the refined regularised factorisation's alone
    // (the solver's second way, its own interior point, need not give it):
    // that is tried where the solver's way fails.
    bool far = inf_norm(ans.x) > finish->far;
    if (finish_on_face(s, sm, how, *finish, fx, fpi, frc) ||
        (far && finish_on_face(s, sm, PolishSolver{}, *finish, fx, fpi, frc))) {
      double fobj = objective(cp, fx);
      double fres = polish_answer(s, sm, cone, fobj, nullptr, fx, fpi, frc, fq);
      if (fres <= std::max(resid, finish->above)) {
        ans.x.swap(fx), pi.swap(fpi), rc.swap(frc);
        ans.obj = fobj;
        resid = fres;
      }
    }
  }
  return resid;
}

}  // namespace qlx
