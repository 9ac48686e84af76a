// The finish of an interior-point answer of a QP on its face (qp_finish.h).
#include "solve/finish/qp_finish.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "core/exact_sum.h"
#include "core/numbers.h"
#include "solve/analysis/facts.h"
#include "solve/finish/polish.h"
#include "solve/proofs/check.h"
#include "solve/run/run.h"

namespace qlx {
namespace {

// A side broken by more than this (relative to its size) at the point
// joins the face at once; a multiplier of the wrong sign beyond this
// (relative to the objective's gradient) lets its side leave the face.
// Rounding stays below both, so that a side at its optimum with a
// multiplier of 0 does not go in and out of the face.
// Rounds (one factorisation each) at most.
constexpr int kFaceRounds = 200;
constexpr double kFaceBreak = 1e-10;
constexpr double kFaceSign = 1e-10;
// A step this short (of the step to the face's optimum) has no length.
constexpr double kDegenerateStep = 1e-12;
// A row's change along a step within this share of its terms is rounding.
constexpr double kStepRounding = 1e-11;

// Where a side is in the face: not (0), at its lower side (-1), at its upper
// side (1), or both sides being equal (2: always in).
enum : signed char { kOut = 0, kLo = -1, kUp = 1, kBoth = 2 };

struct Sides {
  double lo, up;
};

Sides col_sides(const Store &s, size_t j) {
  return {s.lb()[j] <= -kInf ? -INFINITY : s.lb()[j], s.ub()[j] >= kInf ? INFINITY : s.ub()[j]};
}

Sides row_sides(const Store &s, size_t i) {
  char sn = s.sense()[i];
  double rhs = s.rhs()[i];
  double lo = sn == '<' ? -INFINITY : rhs, up = sn == '>' ? INFINITY : rhs;
  if (sn == '<') {
    auto it = s.range_lo().find(static_cast<int>(i));
    if (it != s.range_lo().end()) lo = it->second;
  }
  if (lo <= -kInf) lo = -INFINITY;
  if (up >= kInf) up = INFINITY;
  return {lo, up};
}

// The side (kLo, kUp or kOut) an answer puts a row or column on: `y` its
// multiplier in minimising signs, `a` its value, `size` its scale, `rel`
// what makes the multiplier relative. A side is active where the
// multiplier is larger than the distance (both relative): an interior point
// leaves an active side's distance going to 0 and its multiplier not, an
// inactive side's the other way round.
signed char side_of(double y, double a, Sides sd, double size, double rel) {
  if (sd.lo == sd.up) return kBoth;
  double mult = std::fabs(y) * rel;
  bool lo = std::isfinite(sd.lo) && y > 0 && (a - sd.lo) / size < mult;
  bool up = std::isfinite(sd.up) && y < 0 && (sd.up - a) / size < mult;
  return lo ? kLo : up ? kUp : kOut;
}

// The side a value lies within `near` of (relative to `size`), for an
// answer without multipliers; kOut where neither.
signed char near_side(double a, Sides sd, double size, double near) {
  if (std::isfinite(sd.lo) && std::fabs(a - sd.lo) <= near * size) return kLo;
  if (std::isfinite(sd.up) && std::fabs(a - sd.up) <= near * size) return kUp;
  return kOut;
}

double side_value(signed char at, Sides sd) { return at == kUp ? sd.up : sd.lo; }

// The size a row's break is relative to: 1, its sides, its terms at x.
double row_size(const RowView &rv, const std::vector<double> &x, Sides sd) {
  double big = std::max({1.0, std::isfinite(sd.lo) ? std::fabs(sd.lo) : 0.0, std::isfinite(sd.up) ? std::fabs(sd.up) : 0.0});
  for (int t = 0; t < rv.len; ++t) big = std::max(big, std::fabs(rv.val[t] * x[rv.ind[t]]));
  return big;
}

// The QP on the face (its rows at their sides, its columns at their
// bounds) from x: x's columns in the face are set to their bounds, and d is
// the step over the free columns (free_at: a column's place among them, -1
// for one in the face) to the face's optimum, y the duals of the face's rows
// listed in `rows` (minimising signs: H d + g + A'y = 0). The step is solved
// from the optimality conditions' regularised factorisation, refined:
// where the face's optimum is not unique (a flat face) it is the least
// change of x among them. False where the conditions are not solved.
bool face_step(const Store &s, double sm, const PolishSolver &how, const std::vector<signed char> &col,
               const std::vector<signed char> &row, std::vector<double> &x, std::vector<int> &free_at,
               std::vector<int> &rows, std::vector<double> &d, std::vector<double> &y) {
  const size_t nv = s.nv(), nc = s.nc();
  free_at.assign(nv, -1);
  int nf = 0;
  for (size_t j = 0; j < nv; ++j) {
    free_at[j] = col[j] == kOut ? nf++ : -1;
    if (col[j] != kOut) x[j] = side_value(col[j], col_sides(s, j));
  }
  std::vector<double> act;
  row_activity(s, x.data(), act);
  std::vector<double> g = objective_gradient(s, x);
  // min 1/2 d'Hd + g'd over the free columns such that the face's rows are
  // at their sides (minimising signs).
  EqualityProgram nt;
  nt.n = nf;
  nt.c.assign(static_cast<size_t>(nf), 0.0);
  for (size_t j = 0; j < nv; ++j)
    if (free_at[j] >= 0) nt.c[free_at[j]] = sm * g[j];
  for (size_t k = 0; k < s.qv().size(); ++k) {
    int a = free_at[s.qi()[k]], b = free_at[s.qj()[k]];
    if (a < 0 || b < 0 || s.qv()[k] == 0.0) continue;
    nt.pi.push_back(std::min(a, b)), nt.pj.push_back(std::max(a, b));
    nt.pv.push_back(sm * s.qv()[k] * (a == b ? 2.0 : 1.0));
  }
  rows.clear();
  for (size_t i = 0; i < nc; ++i) {
    if (row[i] == kOut) continue;
    RowView rv = s.row(static_cast<int>(i));
    ConeRow r;
    for (int t = 0; t < rv.len; ++t)
      if (free_at[rv.ind[t]] >= 0) r.add(free_at[rv.ind[t]], rv.val[t]);
    // A row over fixed columns only is met or broken by the bounds; the
    // answer check judges it.
    if (r.idx.empty()) continue;
    rows.push_back(static_cast<int>(i));
    nt.a.push_back(std::move(r)), nt.b.push_back(side_value(row[i], row_sides(s, i)) - act[i]);
  }
  d.clear(), y.clear();
  if (nf == 0) y.assign(rows.size(), 0.0);
  else if (!solve_equality_program(how, nt, d, y)) return false;
  for (double v : d)
    if (!std::isfinite(v)) return false;
  for (double v : y)
    if (!std::isfinite(v)) return false;
  return true;
}

// Least-norm rounds at most (one factorisation each).
constexpr int kLeastNormRounds = 50;

// A point of bounded size on the optimal face: where the QP's optimum is
// not unique (a Hessian of low rank, rows fewer than the free columns), an
// interior-point answer may lie anywhere on the optimal face, far out along
// it (|x| of 1e6 where the optimum nearest the origin is of size 1), its
// objective a sum of large terms that cancel. The face's optimum solved
// from the origin (the free columns at 0) is the one nearest the origin
// (the regularised, refined solve of a consistent singular system gives
// the least-norm step); where it breaks a side outside the face, x moves
// towards it as far as the sides allow, the side met joins the face (at its
// side, so the optimum stays: its multiplier is 0), and the round is made
// again. The objective is the same all along the optimal face, and so are
// the gradient and the multipliers. x (and the face, with the sides joined)
// is changed only to a point that meets every side: true then (also where
// the rounds end before the nearest point, with the point reached). From an
// answer short of the face's optimum the walk is the same, and ends at the
// face's optimum nearest the origin; there the active-set method below
// goes on with small numbers, where from an answer far out along the face
// the face's conditions, their right-hand side a difference of large
// terms, may not be solved at all.
// The segment from x to xl that a round of least_norm_on_face walks: the
// rows' activities at its ends, and their sizes at xl.
struct FaceSegment {
  const std::vector<double> &x, &xl;
  std::vector<double> act, lact, rsize;
};

FaceSegment face_segment(const Store &s, const std::vector<double> &x, const std::vector<double> &xl) {
  FaceSegment seg{x, xl, {}, {}, {}};
  row_activity(s, x.data(), seg.act);
  row_activity(s, xl.data(), seg.lact);
  seg.rsize.resize(s.nc());
  for (size_t i = 0; i < s.nc(); ++i) seg.rsize[i] = row_size(s.row(static_cast<int>(i)), xl, row_sides(s, i));
  return seg;
}

// The share of the segment up to the first side outside the face that it
// breaks (a row's break relative to its size at xl); 1 where it breaks none.
double first_side_met(const Store &s, const FaceSegment &seg, const std::vector<signed char> &row,
                      const std::vector<int> &free_at) {
  const std::vector<double> &x = seg.x, &xl = seg.xl, &act = seg.act, &lact = seg.lact;
  double alpha = 1.0;
  for (size_t i = 0; i < s.nc(); ++i) {
    if (row[i] != kOut) continue;
    Sides sd = row_sides(s, i);
    double v = lact[i] - act[i], tol = kFaceBreak * seg.rsize[i];
    if (v < 0 && std::isfinite(sd.lo) && lact[i] < sd.lo - tol) alpha = std::min(alpha, std::max(0.0, act[i] - sd.lo) / -v);
    if (v > 0 && std::isfinite(sd.up) && lact[i] > sd.up + tol) alpha = std::min(alpha, std::max(0.0, sd.up - act[i]) / v);
  }
  for (size_t j = 0; j < s.nv(); ++j) {
    if (free_at[j] < 0) continue;
    Sides sd = col_sides(s, j);
    double v = xl[j] - x[j], tol = kFaceBreak * std::max(1.0, std::fabs(xl[j]));
    if (v < 0 && std::isfinite(sd.lo) && xl[j] < sd.lo - tol) alpha = std::min(alpha, std::max(0.0, x[j] - sd.lo) / -v);
    if (v > 0 && std::isfinite(sd.up) && xl[j] > sd.up + tol) alpha = std::min(alpha, std::max(0.0, sd.up - x[j]) / v);
  }
  return alpha;
}

// The sides the segment meets at share alpha joined to the face, at the
// side met. Returns how many joined.
int join_sides_met(const Store &s, const FaceSegment &seg, double alpha, const std::vector<int> &free_at,
                   std::vector<signed char> &col, std::vector<signed char> &row) {
  const std::vector<double> &x = seg.x, &xl = seg.xl, &act = seg.act, &lact = seg.lact;
  int joined = 0;
  for (size_t i = 0; i < s.nc(); ++i) {
    if (row[i] != kOut) continue;
    Sides sd = row_sides(s, i);
    double a = act[i] + alpha * (lact[i] - act[i]), tol = kFaceBreak * seg.rsize[i];
    if (lact[i] < act[i] && std::isfinite(sd.lo) && a <= sd.lo + tol) row[i] = kLo, ++joined;
    else if (lact[i] > act[i] && std::isfinite(sd.up) && a >= sd.up - tol) row[i] = kUp, ++joined;
  }
  for (size_t j = 0; j < s.nv(); ++j) {
    if (free_at[j] < 0) continue;
    Sides sd = col_sides(s, j);
    double a = x[j] + alpha * (xl[j] - x[j]), tol = kFaceBreak * std::max(1.0, std::fabs(a));
    if (xl[j] < x[j] && a <= sd.lo + tol) col[j] = kLo, ++joined;
    else if (xl[j] > x[j] && a >= sd.up - tol) col[j] = kUp, ++joined;
  }
  return joined;
}

bool least_norm_on_face(const Store &s, double sm, const PolishSolver &how, const FinishLimits &limits,
                        std::vector<signed char> &col_io, std::vector<signed char> &row_io, std::vector<double> &x_io) {
  std::vector<signed char> col = col_io, row = row_io;
  const size_t nv = s.nv();
  std::vector<double> x = x_io;
  std::vector<int> free_at, rows;
  std::vector<double> d, y;
  // Each round's point meets every side: where the rounds end early, the
  // point reached so far (nearer the origin) is kept.
  bool moved = false;
  auto keep = [&] {
    if (moved) x_io.swap(x), col_io.swap(col), row_io.swap(row);
    return moved;
  };
  for (int round = 0; round < kLeastNormRounds; ++round) {
    if (clock_now() >= limits.deadline || (limits.stop && limits.stop->load() != 0)) return keep();
    std::vector<double> xl = x;
    for (size_t j = 0; j < nv; ++j)
      if (col[j] == kOut) xl[j] = 0.0;
    if (!face_step(s, sm, how, col, row, xl, free_at, rows, d, y)) return keep();
    for (size_t j = 0; j < nv; ++j)
      if (free_at[j] >= 0) xl[j] += d[free_at[j]];
    const FaceSegment seg = face_segment(s, x, xl);
    const double alpha = first_side_met(s, seg, row, free_at);
    if (alpha >= 1.0) {
      x_io.swap(xl), col_io.swap(col), row_io.swap(row);
      return true;
    }
    if (join_sides_met(s, seg, alpha, free_at, col, row) == 0) return keep();
    for (size_t j = 0; j < nv; ++j) x[j] += alpha * (xl[j] - x[j]);
    moved = true;
  }
  return keep();
}

// The face the answer lies on, with the sides it breaks beyond rounding:
// each side's place from its multiplier in `pi` (the reduced costs they
// give for the columns), or within `near` of the answer; `rsize` each row's
// size at x.
void answer_face(const Store &s, double sm, const FinishLimits &limits, const std::vector<double> &x,
                 const std::vector<double> &pi, std::vector<signed char> &col, std::vector<signed char> &row,
                 std::vector<double> &rsize) {
  const size_t nv = s.nv(), nc = s.nc();
  std::vector<double> act;
  row_activity(s, x.data(), act);
  std::vector<double> g = objective_gradient(s, x);
  double gmax = 1.0;
  for (double v : g) gmax = std::max(gmax, std::fabs(v));
  // The reduced costs the multipliers give (rc = g - A'pi).
  std::vector<double> rc0 = g;
  for (size_t i = 0; i < nc; ++i) {
    if (pi[i] == 0.0) continue;
    RowView rv = s.row(static_cast<int>(i));
    for (int t = 0; t < rv.len; ++t) rc0[rv.ind[t]] -= pi[i] * rv.val[t];
  }

  col.assign(nv, kOut), row.assign(nc, kOut);
  rsize.assign(nc, 0.0);
  for (size_t j = 0; j < nv; ++j) {
    Sides sd = col_sides(s, j);
    double size = std::max({1.0, std::isfinite(sd.lo) ? std::fabs(sd.lo) : 0.0, std::isfinite(sd.up) ? std::fabs(sd.up) : 0.0});
    col[j] = side_of(sm * rc0[j], x[j], sd, size, 1.0 / gmax);
    if (col[j] == kOut && limits.near > 0.0) col[j] = near_side(x[j], sd, size, limits.near);
    if (col[j] == kOut && x[j] < sd.lo - kFaceBreak * size) col[j] = kLo;
    if (col[j] == kOut && x[j] > sd.up + kFaceBreak * size) col[j] = kUp;
  }
  for (size_t i = 0; i < nc; ++i) {
    Sides sd = row_sides(s, i);
    RowView rv = s.row(static_cast<int>(i));
    double amax = 0.0;
    for (int t = 0; t < rv.len; ++t) amax = std::max(amax, std::fabs(rv.val[t]));
    rsize[i] = row_size(rv, x, sd);
    row[i] = side_of(sm * pi[i], act[i], sd, rsize[i], amax / gmax);
    if (row[i] == kOut && limits.near > 0.0) row[i] = near_side(act[i], sd, rsize[i], limits.near);
    if (row[i] == kOut && act[i] < sd.lo - kFaceBreak * rsize[i]) row[i] = kLo;
    if (row[i] == kOut && act[i] > sd.up + kFaceBreak * rsize[i]) row[i] = kUp;
  }
}

// The face the engine names (FinishLimits::face_cols, face_rows) in place
// of the answer's, where it names one: a side that is infinite stays out,
// and a fixed column or an equality row is always in.
void given_face(const Store &s, const FinishLimits &limits, std::vector<signed char> &col,
                std::vector<signed char> &row) {
  const size_t nv = s.nv(), nc = s.nc();
  if (limits.face_cols.size() != nv || limits.face_rows.size() != nc) return;
  for (size_t j = 0; j < nv; ++j) {
    Sides sd = col_sides(s, j);
    signed char at = limits.face_cols[j];
    col[j] = sd.lo == sd.up ? kBoth : at < 0 && std::isfinite(sd.lo) ? kLo : at > 0 && std::isfinite(sd.up) ? kUp : kOut;
  }
  for (size_t i = 0; i < nc; ++i) {
    Sides sd = row_sides(s, i);
    signed char at = limits.face_rows[i];
    row[i] = sd.lo == sd.up ? kBoth : at < 0 && std::isfinite(sd.lo) ? kLo : at > 0 && std::isfinite(sd.up) ? kUp : kOut;
  }
}

// The active-set method's state from round to round: the point and its
// face, the rows' sizes that judge a side met (at the answer), and what a
// round finds: the step over the free columns to the face's optimum and
// the duals of the face's rows (face_step), the rows' activities at the
// point and their change along the step, and the step's rounding.
struct FaceWalk {
  std::vector<double> x;
  std::vector<signed char> col, row;
  std::vector<double> rsize;
  std::vector<int> free_at, rows;
  std::vector<double> d, y;
  std::vector<double> act, dact;
  double dround = 0.0;
  // A step of no length was taken since the last face's optimum (Bland's
  // rule holds: one side at a time joins).
  bool degenerate = false;
};

// How far the step may go: the first side outside the face it meets. The
// face's rows are met exactly by the whole step, so the step's effect on a
// row is its change over the free columns (w.dact).
double step_length(const Store &s, FaceWalk &w) {
  const size_t nv = s.nv(), nc = s.nc();
  const std::vector<double> &x = w.x, &d = w.d, &act = w.act;
  const std::vector<int> &free_at = w.free_at;
  double alpha = 1.0;
  w.dact.assign(nc, 0.0);
  for (size_t i = 0; i < nc; ++i) {
    if (w.row[i] != kOut) continue;
    RowView rv = s.row(static_cast<int>(i));
    double v = 0.0, terms = 0.0;
    for (int t = 0; t < rv.len; ++t)
      if (free_at[rv.ind[t]] >= 0) {
        double p = rv.val[t] * d[free_at[rv.ind[t]]];
        v += p, terms += std::fabs(p);
      }
    // A change at the rounding of its terms or its size is none: the step
    // keeps a row that depends on the face's rows where it is (a
    // degenerate point).
    if (std::fabs(v) <= kStepRounding * std::max(terms, w.rsize[i])) v = 0.0;
    w.dact[i] = v;
    Sides sd = row_sides(s, i);
    if (v < 0 && std::isfinite(sd.lo)) alpha = std::min(alpha, std::max(0.0, act[i] - sd.lo) / -v);
    if (v > 0 && std::isfinite(sd.up)) alpha = std::min(alpha, std::max(0.0, sd.up - act[i]) / v);
  }
  // (A column's change at the rounding of the step or the point is none,
  // likewise.)
  w.dround = kStepRounding * std::max({1.0, inf_norm(d), inf_norm(x)});
  for (size_t j = 0; j < nv; ++j) {
    if (free_at[j] < 0) continue;
    double v = std::fabs(d[free_at[j]]) <= w.dround ? 0.0 : d[free_at[j]];
    Sides sd = col_sides(s, j);
    if (v < 0 && std::isfinite(sd.lo)) alpha = std::min(alpha, std::max(0.0, x[j] - sd.lo) / -v);
    if (v > 0 && std::isfinite(sd.up)) alpha = std::min(alpha, std::max(0.0, sd.up - x[j]) / v);
  }
  return alpha;
}

// The step to the first side met (alpha of the whole step, below 1), and
// the sides met there join the face. False where none joins.
bool join_met_sides(const Store &s, double alpha, FaceWalk &w) {
  const size_t nv = s.nv(), nc = s.nc();
  std::vector<double> &x = w.x;
  const std::vector<double> &d = w.d, &act = w.act, &dact = w.dact;
  const std::vector<int> &free_at = w.free_at;
  for (size_t j = 0; j < nv; ++j)
    if (free_at[j] >= 0) x[j] += alpha * d[free_at[j]];
  // A step of no length (a side through the point that the face left
  // out): until the next face's optimum one side at a time, the first by
  // index, joins (Bland's rule), so that the face does not cycle among
  // the sides through a degenerate point.
  if (alpha <= kDegenerateStep) w.degenerate = true;
  const bool degenerate = w.degenerate;
  int joined = 0;
  for (size_t j = 0; j < nv && !(degenerate && joined); ++j) {
    if (free_at[j] < 0) continue;
    Sides sd = col_sides(s, j);
    double v = std::fabs(d[free_at[j]]) <= w.dround ? 0.0 : d[free_at[j]];
    double tol = kFaceBreak * std::max(1.0, std::fabs(x[j]));
    if (v < 0 && x[j] <= sd.lo + tol) w.col[j] = kLo, ++joined;
    else if (v > 0 && x[j] >= sd.up - tol) w.col[j] = kUp, ++joined;
  }
  for (size_t i = 0; i < nc && !(degenerate && joined); ++i) {
    if (w.row[i] != kOut || dact[i] == 0.0) continue;
    Sides sd = row_sides(s, i);
    double a = act[i] + alpha * dact[i], tol = kFaceBreak * w.rsize[i];
    if (dact[i] < 0 && a <= sd.lo + tol) w.row[i] = kLo, ++joined;
    else if (dact[i] > 0 && a >= sd.up - tol) w.row[i] = kUp, ++joined;
  }
  return joined != 0;
}

// The face as one number (FNV-1a over the sides' states).
uint64_t face_key(const FaceWalk &w) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const std::vector<signed char> &v) {
    for (signed char c : v) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  };
  add(w.col), add(w.row);
  return h;
}

// rc -= A'pi over the face's rows.
void subtract_face_rows(const Store &s, const std::vector<int> &rows, const std::vector<double> &pi,
                        std::vector<double> &rc) {
  for (int i : rows) {
    RowView rv = s.row(i);
    for (int t = 0; t < rv.len; ++t) rc[rv.ind[t]] -= pi[i] * rv.val[t];
  }
}

// At the face's optimum: its multipliers (the LP path's signs) and RC from
// stationarity (rc = g - A'pi); returns the largest magnitude of the
// objective's gradient there (at least 1).
double face_multipliers(const Store &s, double sm, const FaceWalk &w, std::vector<double> &pi,
                        std::vector<double> &rc) {
  pi.assign(s.nc(), 0.0);
  for (size_t e = 0; e < w.rows.size(); ++e) pi[w.rows[e]] = -sm * w.y[e];
  std::vector<double> g = objective_gradient(s, w.x);
  rc = g;
  double gmax = 1.0;
  for (double v : g) gmax = std::max(gmax, std::fabs(v));
  subtract_face_rows(s, w.rows, pi, rc);
  return gmax;
}

// The side whose multiplier is the most of the wrong sign leaves the face;
// false for none: the face's optimum is the QP's. (It is taken at a face's
// optimum, where the walk's degenerate flag is already cleared: a face that
// comes back through a degenerate point is caught by walk_to_optimum's
// record of the faces reached, and the finish gives up.)
bool leave_face(const Store &s, double sm, const std::vector<double> &pi, const std::vector<double> &rc,
                double gmax, FaceWalk &w) {
  const size_t nv = s.nv(), nc = s.nc();
  double worst = kFaceSign * gmax;
  int leave_row = -1, leave_col = -1;
  for (size_t j = 0; j < nv; ++j) {
    double v = w.col[j] == kLo ? -sm * rc[j] : w.col[j] == kUp ? sm * rc[j] : 0.0;
    if (v > worst) worst = v, leave_col = static_cast<int>(j), leave_row = -1;
  }
  for (size_t i = 0; i < nc; ++i) {
    double v = w.row[i] == kLo ? -sm * pi[i] : w.row[i] == kUp ? sm * pi[i] : 0.0;
    if (v > worst) worst = v, leave_row = static_cast<int>(i), leave_col = -1;
  }
  if (leave_row >= 0) w.row[leave_row] = kOut;
  else if (leave_col >= 0) w.col[leave_col] = kOut;
  return leave_row >= 0 || leave_col >= 0;
}

// A primal active-set method from the walk's face: each round solves the QP
// on the face (its rows at their sides, its columns at their bounds) and
// moves towards that optimum as far as the other sides allow; a side met on
// the way joins the face, and at the face's optimum a side whose multiplier
// has the wrong sign leaves it. The objective never rises, so the face does
// not come back, and the interior-point answer's face needs few changes.
// True at the QP's optimum, with its multipliers in `pi` (w.rows' duals;
// the LP path's signs).
bool walk_to_optimum(const Store &s, double sm, const PolishSolver &how, const FinishLimits &limits, FaceWalk &w,
                     std::vector<double> &pi) {
  const size_t nv = s.nv();
  // The faces whose optimum the rounds reached. The objective falls from
  // one such optimum to the next, so in exact arithmetic none is reached
  // twice; where rounding brings one back (on a chain of 20000 third
  // differences a side left the face of 19,992 rows at its optimum and
  // the next step joined it again, every other round to the last, each
  // round a factorisation and up to 240 GMRES steps: minutes), the rounds
  // would go on without progress and the finish gives up.
  std::unordered_set<uint64_t> seen;
  const int max_rounds = limits.rounds > 0 ? limits.rounds : kFaceRounds;
  for (int round = 0; round < max_rounds; ++round) {
    if (clock_now() >= limits.deadline || (limits.stop && limits.stop->load() != 0)) return false;
    if (!face_step(s, sm, how, w.col, w.row, w.x, w.free_at, w.rows, w.d, w.y)) return false;
    row_activity(s, w.x.data(), w.act);
    const double alpha = step_length(s, w);
    if (alpha < 1.0) {
      if (!join_met_sides(s, alpha, w)) return false;
      continue;
    }
    for (size_t j = 0; j < nv; ++j)
      if (w.free_at[j] >= 0) w.x[j] += w.d[w.free_at[j]];
    w.degenerate = false;
    if (!seen.insert(face_key(w)).second) return false;
    std::vector<double> rc;
    const double gmax = face_multipliers(s, sm, w, pi, rc);
    if (!leave_face(s, sm, pi, rc, gmax, w)) return true;
  }
  return false;
}

}  // namespace

bool finish_on_face(const Store &s, double sense, const PolishSolver &how, const FinishLimits &limits,
                    std::vector<double> &x_io, std::vector<double> &pi_io, std::vector<double> &rc_io) {
  const size_t nv = s.nv(), nc = s.nc();
  if (!s.qcons().empty() || x_io.size() != nv || pi_io.size() != nc) return false;
  const double sm = sense;
  FaceWalk w;
  w.x = x_io;
  answer_face(s, sm, limits, w.x, pi_io, w.col, w.row, w.rsize);
  given_face(s, limits, w.col, w.row);
  if (limits.least_norm) least_norm_on_face(s, sm, how, limits, w.col, w.row, w.x);
  std::vector<double> pi;
  if (!walk_to_optimum(s, sm, how, limits, w, pi)) return false;
  // The point taken: where the optimum is not unique, the one nearest the
  // origin; its reduced costs from the face's multipliers.
  if (limits.least_norm) least_norm_on_face(s, sm, how, limits, w.col, w.row, w.x);
  std::vector<double> rc = objective_gradient(s, w.x);
  subtract_face_rows(s, w.rows, pi, rc);
  x_io.swap(w.x), pi_io.swap(pi), rc_io.swap(rc);
  return true;
}

double objective_at(const Run &r, const std::vector<double> &x) {
  const SolverModel &sm = r.sm;
  const Store &s = r.store();
  ExactSum sum(sm.offset);
  for (int j = 0; j < sm.nv; ++j)
    if (sm.cost[j] != 0.0) sum.add_product(sm.cost[j], x[j]);
  for (size_t k = 0; k < s.qv().size(); ++k) sum.add_product(s.qv()[k], x[s.qi()[k]], x[s.qj()[k]]);
  return sum.value();
}

// The work a thorough finish's factorisations may spend in their order: a
// face of a dense-ish Hessian (B'B with B sparse, 1743 rows and columns in
// its optimality conditions) is beyond the polishing steps' budget, and a
// finish that proves what nothing else does is worth a second or so of it.
constexpr double kFinishOrderWork = 3e9;
// A face's step is taken at this residual (PolishSolver::settled): the
// answer check judges the point it leads to.
constexpr double kFinishSettled = 1e-9;

bool finish_checked(const Run &r, Results &res, double near, const FinishLimits *face) {
  const Store &s = r.store();
  const SolverModel &sm = r.sm;
  if (!s.qcons().empty() || sm.mip || sm.multi || res.x.size() != static_cast<size_t>(sm.nv)) return false;
  // The face is one of the copy's rows and bounds: with constraints held
  // natively beside them it is a relaxation's.
  if (r.native || (r.facts && r.facts->nonconvex_obj)) return false;
  std::vector<double> x = res.x, pi = res.pi, rc;
  if (pi.size() != static_cast<size_t>(sm.nc)) pi.assign(static_cast<size_t>(sm.nc), 0.0);
  FinishLimits limits;
  limits.deadline = r.end();
  limits.stop = &r.st->terminate;
  limits.near = near;
  limits.least_norm = true;
  if (face) limits.face_cols = face->face_cols, limits.face_rows = face->face_rows;
  PolishSolver how;
  if (face && face->thorough) {
    how.order_work = kFinishOrderWork;
    how.settled = kFinishSettled;
    how.regularise_more = true;
  }
  if (!finish_on_face(s, sm.sense, how, limits, x, pi, rc)) return false;
  Results got = res;
  got.pi.swap(pi);
  got.rc.swap(rc);
  got.qcpi.clear();
  got.mip = false;
  return take_if_proven(r, std::move(x), std::move(got), res);
}

bool take_if_proven(const Run &r, std::vector<double> x, Results got, Results &res) {
  double obj = objective_at(r, x);
  got.objval = obj;
  if (got.have_bound) got.objbound = obj;
  if (!got.objnval.empty()) got.objnval.assign(1, obj);
  for (size_t p = 0; p < got.pool.size(); ++p)
    if (got.pool[p] == res.x) got.pool[p] = x, got.pool_obj[p] = obj;
  store_primal(r, std::move(x), got);
  check_answer(r, got, QLX_OPTIMAL);
  if (!got.check.passed) return false;
  got.check = AnswerCheck{};
  res = std::move(got);
  return true;
}

}  // namespace qlx
