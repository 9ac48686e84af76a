// The cone program made flat for the conic solver (conic/program.h): large
// cones split into trees of small ones, into squares or lifted rows, or
// kept whole for our KKT backend, whichever the estimate of an iteration
// prices lowest.
#include "solve/conic/program.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "solve/conic/kkt.h"
#include "solve/conic/program_detail.h"

namespace qlx {
using namespace program_detail;
namespace {


// Each tuned constant below says what it guards and what it was measured on;
// how each was tuned is in ENGINES-history.md ("The conic engine's tuned
// constants").

// Cones of more entries are split into a tree whose nodes sum kFanIn
// entries: the solver's dense block per cone is cubic in its size, a deeper
// tree adds columns (a trade-off reasoned, no measurement recorded).
constexpr size_t kMaxConeSize = 9;
constexpr size_t kFanIn = 8;
// Cones of at least kSquaresMin tail entries whose rows fill at most
// kSquaresShare of their columns' square are split into squares of
// kSquareSize (see flatten): sparse cones' dense blocks fill the factor
// (no measurement recorded).
constexpr size_t kSquaresMin = 64;
constexpr double kSquaresShare = 0.1;
constexpr size_t kSquareSize = 2;
// The groups of a ball over a band of columns (Split::kBand), within
// kMaxConeSize: the fewest iterations and KKT rows on banded balls measured.
constexpr size_t kBandSquareSize = 6;
// A cone's tail columns lie within a band where they span at most this many
// times their count.
constexpr size_t kBandSpan = 2;
// Cones of single-column rows of at least this many tail entries are split
// into squares too (see split_into_squares).
constexpr size_t kSinglesMin = 16;
// A row that a cone holds twice (head and tail) is lifted into a variable
// of its own from this many columns on (see lift_shared_row).
constexpr size_t kLiftedRowMin = 64;

}  // namespace

namespace program_detail {

// The row v x_j.
ConeRow unit(int j, double v) {
  ConeRow r;
  r.add(j, v);
  return r;
}

}  // namespace program_detail

namespace {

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


}  // namespace

namespace program_detail {

// The flat program of `cp` and where each of its cones went, its large
// cones written as `how` says.
Flat flatten(const ConeProgram &cp, std::vector<ConeRows> &where, Split how, bool lift) {
  return Flattening(cp, where).run(how, lift);
}

}  // namespace program_detail

namespace {

// The solver's iterations with cones kept whole, for those with squares
// (balls over random or banded columns measured).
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

// The solver's iterations with sparse cone rows lifted into columns
// (lift_tail), for those with squares (banded ellipsoid rows measured).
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
// exceed the squares' by this factor, the cones stay squares unanalysed:
// spares two analyses where lifting loses (QCQP rows measured).
constexpr double kLiftedPairsRefused = 1.1;

}  // namespace

namespace program_detail {

// The flat program the first solve takes (whole_or_squares), with the
// cones liftable picks lifted where that costs less: an iteration's
// estimate times kLiftedIterations against the squares'. The pairs the
// cones couple (coupled_pairs) settle it without the squares' analysis
// where they say lift by the same rule, and without any where they refuse
// by kLiftedPairsRefused.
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

}  // namespace program_detail
}  // namespace qlx
