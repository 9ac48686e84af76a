// The conic run's solves (conic_run.h): an attempt at a tolerance, its
// duals on the model, the first solve and its second tries, finer solves,
// multipliers fitted at a point.
#include "solve/conic/run/conic_run.h"

#include <algorithm>

#include "solve/conic/program_detail.h"
#include "solve/finish/polish.h"
#include "solve/finish/qp_finish.h"
#include "solve/linalg/factor.h"
#include "solve/proofs/check.h"

namespace qlx {

namespace {

// Columns that the objective and the equality rows leave free, at most, for
// optimum_unique's dense rank test (a test of k columns costs rows x k^2).
constexpr size_t kUniqueRankCols = 64;
// A pivot of the rank test below this share of the largest entry is taken
// for zero: the columns then count as dependent, which only costs a finish.
constexpr double kUniqueRankPivot = 1e-9;
// A multiplier beyond this share of the objective's largest coefficient is
// no rounding of polished duals (their residual is held below 1e-7): its
// side holds on every optimum.
constexpr double kStrictMultiplier = 1e-6;

// The part of a convex QP's optimal face that the cheap test below leaves
// open: the columns a direction d along the face (P d = 0, A_eq d = 0 over
// the equality rows, fixed columns, and the sides whose multipliers in pi
// and rc, where given, are clearly not 0: every optimum of a convex QP lies
// on those) may still move, and the equality rows over them (each row's
// entries on those columns, in their order). P restricted to the columns it
// holds must be definite (in the objective's sense), which forces d to 0
// there: strictly diagonally dominant, or else shown definite by a shifted
// Cholesky factorisation (proven_definite, linalg/factor.h; its verdict is
// kept in *definite, the run's Run::objective_definite). Equality rows
// with a single column of d left force that one to 0 too, row by row.
// False where P is not shown definite or more than kUniqueRankCols columns
// are left.
struct OpenFace {
  std::vector<int> cols;
  std::vector<std::vector<double>> rows;
  double big = 0.0;  // the rows' largest entry
};

// The columns pinned on the way to the open face, the equality rows (and
// the rows whose multipliers hold them at a side), each row's count of
// columns not pinned, and each column's list of those rows (from start[j]
// to start[j + 1] in rows).
struct FacePins {
  std::vector<char> pinned;
  std::vector<int> eq, left, start, rows;
};

// Whether P is definite on the columns it holds (those are pinned):
// strictly diagonally dominant, else proven so (proven_definite).
bool objective_pins(const Store &s, const SolverModel &sm, std::vector<char> &pinned, int *definite) {
  const size_t n = static_cast<size_t>(sm.nv);
  std::vector<double> diag(n, 0.0), off(n, 0.0);
  for (size_t k = 0; k < s.qv().size(); ++k) {
    const int i = s.qi()[k], j = s.qj()[k];
    const double v = s.qv()[k];
    if (v == 0.0) continue;
    pinned[i] = pinned[j] = 1;
    if (i == j) diag[i] += 2 * v;
    else off[i] += std::fabs(v), off[j] += std::fabs(v);
  }
  bool dominant = true;
  for (size_t j = 0; j < n && dominant; ++j) dominant = !pinned[j] || sm.sense * diag[j] > off[j];
  return dominant || proven_definite(s.qi(), s.qj(), s.qv(), sm.sense, definite);
}

// The least multiplier that holds a side on every optimum
// (kStrictMultiplier of the objective's largest coefficient, at least 1).
double strict_multiplier(const Store &s) {
  double strict = 1.0;
  for (double c : s.obj()) strict = std::max(strict, std::fabs(c));
  return strict * kStrictMultiplier;
}

// The fixed columns and those held by their multipliers pinned, and the
// equality rows and the rows held by theirs listed.
void side_pins(const SolverModel &sm, const std::vector<double> &pi, const std::vector<double> &rc, double strict,
               FacePins &f) {
  const size_t n = static_cast<size_t>(sm.nv);
  const bool duals = pi.size() == static_cast<size_t>(sm.nc) && rc.size() == n;
  for (size_t j = 0; j < n; ++j)
    if (sm.clo[j] == sm.cup[j] || (duals && std::fabs(rc[j]) > strict)) f.pinned[j] = 1;
  for (int i = 0; i < sm.nc; ++i)
    if ((sm.rlo[i] == sm.rup[i] && std::isfinite(sm.rlo[i])) || (duals && std::fabs(pi[i]) > strict)) f.eq.push_back(i);
}

// Each column's list of the listed rows, and each row's count of columns
// not pinned.
void row_lists(const Store &s, size_t n, FacePins &f) {
  f.start.assign(n + 1, 0), f.left.assign(f.eq.size(), 0);
  for (size_t r = 0; r < f.eq.size(); ++r) {
    const RowView row = s.row(f.eq[r]);
    for (int k = 0; k < row.len; ++k)
      if (row.val[k] != 0.0) ++f.start[static_cast<size_t>(row.ind[k]) + 1], f.left[r] += !f.pinned[row.ind[k]];
  }
  for (size_t j = 0; j < n; ++j) f.start[j + 1] += f.start[j];
  f.rows.assign(static_cast<size_t>(f.start[n]), 0);
  std::vector<int> next(f.start.begin(), f.start.end() - 1);
  for (size_t r = 0; r < f.eq.size(); ++r) {
    const RowView row = s.row(f.eq[r]);
    for (int k = 0; k < row.len; ++k)
      if (row.val[k] != 0.0) f.rows[static_cast<size_t>(next[row.ind[k]]++)] = static_cast<int>(r);
  }
}

// Rows with a single column not pinned pin it, row by row, until none is
// left.
void single_column_pins(const Store &s, FacePins &f) {
  std::vector<int> work;
  for (size_t r = 0; r < f.eq.size(); ++r)
    if (f.left[r] == 1) work.push_back(static_cast<int>(r));
  while (!work.empty()) {
    const int r = work.back();
    work.pop_back();
    if (f.left[r] != 1) continue;
    const RowView row = s.row(f.eq[r]);
    int col = -1;
    for (int k = 0; k < row.len && col < 0; ++k)
      if (row.val[k] != 0.0 && !f.pinned[row.ind[k]]) col = row.ind[k];
    if (col < 0) continue;
    f.pinned[col] = 1;
    for (int t = f.start[col]; t < f.start[col + 1]; ++t)
      if (--f.left[f.rows[t]] == 1) work.push_back(f.rows[t]);
  }
}

// The columns not pinned and the listed rows over them; false where more
// than kUniqueRankCols are left.
bool face_of(const Store &s, const FacePins &f, OpenFace &face) {
  const size_t n = f.pinned.size();
  std::vector<int> at(n, -1);
  face = OpenFace{};
  for (size_t j = 0; j < n; ++j)
    if (!f.pinned[j]) {
      if (face.cols.size() == kUniqueRankCols) return false;
      at[j] = static_cast<int>(face.cols.size());
      face.cols.push_back(static_cast<int>(j));
    }
  if (face.cols.empty()) return true;
  for (size_t r = 0; r < f.eq.size(); ++r) {
    if (f.left[r] == 0) continue;
    std::vector<double> d(face.cols.size(), 0.0);
    const RowView row = s.row(f.eq[r]);
    for (int k = 0; k < row.len; ++k)
      if (at[row.ind[k]] >= 0) d[at[row.ind[k]]] += row.val[k], face.big = std::max(face.big, std::fabs(row.val[k]));
    face.rows.push_back(std::move(d));
  }
  return true;
}

// The open face (OpenFace above): P's columns, then the sides held,
// then the rows' single columns pinned; the columns left and their rows.
bool open_face(const Store &s, const SolverModel &sm, const std::vector<double> &pi, const std::vector<double> &rc,
               OpenFace &face, int *definite) {
  const size_t n = static_cast<size_t>(sm.nv);
  FacePins f;
  f.pinned.assign(n, 0);
  if (!objective_pins(s, sm, f.pinned, definite)) return false;
  side_pins(sm, pi, rc, strict_multiplier(s), f);
  row_lists(s, n, f);
  single_column_pins(s, f);
  return face_of(s, f, face);
}

// Whether a convex QP's optimal point is unique, shown cheaply: the columns
// open_face leaves must be independent in the equality rows over them (a
// dense elimination), so the optimal face is one point and an answer that
// the duals prove optimal is it. False where any step fails: the optimum
// may then lie on a flat face.
bool optimum_unique(const Store &s, const SolverModel &sm, const std::vector<double> &pi,
                    const std::vector<double> &rc, int *definite) {
  OpenFace face;
  if (!open_face(s, sm, pi, rc, face, definite)) return false;
  const size_t free_cols = face.cols.size();
  std::vector<std::vector<double>> &dense = face.rows;
  // The equality rows on the columns left, eliminated column by column with
  // the largest pivot.
  for (size_t c = 0; c < free_cols; ++c) {
    size_t best = dense.size();
    double piv = kUniqueRankPivot * face.big;
    for (size_t r = c; r < dense.size(); ++r)
      if (std::fabs(dense[r][c]) > piv) piv = std::fabs(dense[r][c]), best = r;
    if (best == dense.size()) return false;
    std::swap(dense[c], dense[best]);
    for (size_t r = c + 1; r < dense.size(); ++r) {
      const double f = dense[r][c] / dense[c][c];
      if (f != 0.0)
        for (size_t t = c; t < free_cols; ++t) dense[r][t] -= f * dense[c][t];
    }
  }
  return true;
}

// x moved along its optimal face to the face's point nearest the origin,
// where the face is open only on open_face's few columns: those columns'
// values projected onto the span of the equality rows over them (the
// least-norm values that give those rows the same sums), every other column
// as it is. P d = 0 and A_eq d = 0 along the move, so the objective's
// gradient and the face's rows stay as they were; this is finish_on_face's
// least-norm point without its factorisations (a grid's few flat columns
// spent most of their time there). False (x unchanged) where the face
// is not open on few columns only, or where the moved point breaks a bound
// or a row by more than x did (a side off the face that the move reaches:
// the finish then handles it).
bool nearest_on_open_face(const Store &s, const SolverModel &sm, const std::vector<double> &pi,
                          const std::vector<double> &rc, std::vector<double> &x, int *definite) {
  OpenFace face;
  if (!open_face(s, sm, pi, rc, face, definite) || face.cols.empty() || x.size() != static_cast<size_t>(sm.nv)) return false;
  const size_t k = face.cols.size();
  // An orthonormal basis of the rows' span (Gram-Schmidt, twice over each
  // row; a row left below kUniqueRankPivot of its own size is dependent).
  std::vector<std::vector<double>> basis;
  for (std::vector<double> &row : face.rows) {
    double size = 0.0;
    for (double v : row) size += v * v;
    size = std::sqrt(size);
    for (int pass = 0; pass < 2; ++pass)
      for (const std::vector<double> &q : basis) {
        double dot = 0.0;
        for (size_t t = 0; t < k; ++t) dot += q[t] * row[t];
        for (size_t t = 0; t < k; ++t) row[t] -= dot * q[t];
      }
    double left = 0.0;
    for (double v : row) left += v * v;
    left = std::sqrt(left);
    if (!(left > kUniqueRankPivot * size)) continue;
    for (double &v : row) v /= left;
    basis.push_back(std::move(row));
    if (basis.size() == k) return false;  // no open direction after all
  }
  std::vector<double> y(k, 0.0);
  for (const std::vector<double> &q : basis) {
    double dot = 0.0;
    for (size_t t = 0; t < k; ++t) dot += q[t] * x[face.cols[t]];
    for (size_t t = 0; t < k; ++t) y[t] += dot * q[t];
  }
  // The sides the move reaches: the open columns' bounds and every row
  // over them, no more broken than at x.
  auto breaks = [](double v, double lo, double up) { return std::max({0.0, lo - v, v - up}); };
  for (size_t t = 0; t < k; ++t) {
    const int j = face.cols[t];
    if (breaks(y[t], sm.clo[j], sm.cup[j]) > breaks(x[j], sm.clo[j], sm.cup[j])) return false;
  }
  std::vector<double> moved = x;
  for (size_t t = 0; t < k; ++t) moved[face.cols[t]] = y[t];
  std::vector<char> open(x.size(), 0);
  for (int j : face.cols) open[j] = 1;
  for (int i = 0; i < sm.nc; ++i) {
    const RowView row = s.row(i);
    bool reached = false;
    double before = 0.0, after = 0.0, terms = 0.0;
    for (int t = 0; t < row.len; ++t) {
      const double a = row.val[t], u = x[row.ind[t]], v = moved[row.ind[t]];
      reached = reached || open[row.ind[t]];
      before += a * u, after += a * v, terms += std::fabs(a * u) + std::fabs(a * v);
    }
    // The rows' sums move by their rounding only where the move keeps them.
    if (reached && breaks(after, sm.rlo[i], sm.rup[i]) > breaks(before, sm.rlo[i], sm.rup[i]) + kFactorRounding * terms)
      return false;
  }
  x.swap(moved);
  return true;
}

}  // namespace

// A solve at tolerance tol. An optimum that meets a quadratic row only
// within the solver's precision, which is relative to the row's terms
// (x'Qx of 1e10 is met to about 1e-6 at best), is solved again with that
// row moved inward by twice what it missed; the objective moves by about
// the row's multiplier times that, which keep_point checks.
void ConicRun::attempt(double tol, Attempt &a) {
  ConicSettings at = set_;
  at.tol = a.tol = tol;
  a.setup = SolverSetup::of(set_);
  if (look_) look_ = false, at.look = true, at.max_iters = kFirstLook;
  a.cp = &cp_, a.map = &map_;
  a.tighten.assign(s_.qcons().size(), 0.0);
  solve_rounds(at, a);
  attempt_duals(at.look, a);
}

// The solves of an attempt: the run's program, then while its optimum
// misses a quadratic row (at most kMaxRounds), the program with the rows
// moved inward.
void ConicRun::solve_rounds(const ConicSettings &at, Attempt &a) {
  MovedRows next;
  next.tighten = a.tighten;
  for (int round = 0;; ++round) {
    ConicAnswer got = round_answer(at, round, next.cp.get());
    // A program with rows moved inward has the model's recession cone and
    // no point the model has not: its optimum and its proofs of
    // unboundedness hold for the model, its infeasibility does not, and
    // what else it ends in leaves the last round's answer.
    if (round > 0 && got.status != ConicStatus::Optimal && got.status != ConicStatus::Unbounded &&
        got.status != ConicStatus::InfOrUnbd)
      break;
    a.ans = std::move(got);
    if (round > 0) {
      a.moved_cp = std::move(next.cp), a.moved_map = std::move(next.map);
      a.cp = a.moved_cp.get(), a.map = a.moved_map.get(), a.tighten = next.tighten;
    }
    if (a.ans.status != ConicStatus::Optimal || round == kMaxRounds - 1) break;
    if (!moved_inward(a.ans, next)) break;
  }
}

// A round's answer: the first round's is the run's program's (retraced
// where a solve with its settings stalled before), a later round's that
// of the program with rows moved inward.
ConicAnswer ConicRun::round_answer(const ConicSettings &at, int round, const ConeProgram *moved) {
  // The run's program, once its certificates were sought and none
  // found, seeks them no more (ConicAnswer::no_certificate).
  ConicSettings own = at;
  own.bounded = at.bounded || no_certificate_;
  const ConicAnswer *known = round == 0 ? retraced(own) : nullptr;
  ConicAnswer got = known ? *known : solve_cone_program(api_, round == 0 ? cp_ : *moved, round == 0 ? own : at);
  if (!known) {
    note_limit(got);
    iters_ += got.iters;
    if (round == 0 && got.stalled_at > 0) stalls_.push_back(Stall{own, got});
    if (round == 0 && got.no_certificate) no_certificate_ = true;
  }
  return got;
}

// The quadratic rows the optimum misses moved inward by twice the miss,
// and the program built with them; false where none is missed or the
// program cannot be built.
bool ConicRun::moved_inward(const ConicAnswer &ans, MovedRows &next) {
  bool again = false;
  for (size_t k = 0; k < s_.qcons().size(); ++k) {
    double v = row_break(s_.qcons()[k], ans.x.data());
    if (v > r_.prm.feastol) next.tighten[k] += 2 * v, again = true;
  }
  if (!again) return false;
  next.cp = std::make_unique<ConeProgram>(), next.map = std::make_unique<ConeMap>();
  std::string why;
  return build_cone_program(s_, psdtol_, *next.cp, *next.map, why, &next.tighten, call_.facts, map_.relaxed);
}

// The attempt's duals: a look's iterate's unpolished, an optimum's
// polished (model_duals).
void ConicRun::attempt_duals(bool look, Attempt &a) {
  if (a.ans.status != ConicStatus::Optimal) {
    if (look && a.ans.status == ConicStatus::IterLimit) duals(a, false), a.looked = true;
    return;
  }
  // A QP's optimum out of balance keeps the solver's duals for now
  // (best_attempt solves it again first; polishing such an answer of a
  // chain of 20000 columns took longer than its solve).
  if (first_ && polish_ && set_.orthant_scale == 1.0 && s_.qcons().empty()) {
    duals(a, false);
    if (unbalanced(a)) {
      a.unpolished = true;
      return;
    }
  }
  duals(a, polish_);
}

// An optimum's duals on the model (model_duals), polished and a QP's
// answer finished on its face (qp_finish.h) within the run's limits where
// `polish` is set.
void ConicRun::duals(Attempt &a, bool polish) {
  FinishLimits finish;
  finish.above = dual_target_, finish.deadline = set_.deadline, finish.stop = &st_.terminate;
  finish.least_norm = true;
  finish.threads = set_.threads;
  // A far point is finished to the face's point nearest the origin, which
  // is the point itself where the optimum is unique (the multipliers of
  // an earlier mapping of this answer, where there was one, name sides
  // every optimum lies on).
  const bool unique = polish && s_.qcons().empty() && optimum_unique(s_, r_.sm, a.pi, a.rc, &r_.objective_definite);
  finish.far = unique ? INFINITY : kBoundedFacePoint * model_point_size(r_.sm);
  finish.definite = r_.objective_definite == 1;
  finish.unique = unique;
  // A far point on a face open on a few columns only is moved to the
  // face's point nearest the origin there, without the finish's
  // factorisations: it is then the point the finish's far test asks for,
  // however large (the finish still follows where its duals are short).
  if (polish && !unique && s_.qcons().empty() && inf_norm(a.ans.x) > finish.far &&
      nearest_on_open_face(s_, r_.sm, a.pi, a.rc, a.ans.x, &r_.objective_definite)) {
    a.ans.obj = program_detail::objective(*a.cp, a.ans.x);
    finish.far = INFINITY;
  }
  a.dual_resid = model_duals(polish ? api_ : nullptr, s_, *a.cp, *a.map, a.ans, a.pi, a.rc, a.qcpi, &a.apex,
                             set_.scale_rows, &finish);
  a.unpolished = false;
}

// An optimum that breaks the model's rows or bounds: the solver's
// residuals are relative to its data, so where coefficients span many
// orders of magnitude the columns of the largest are the least exact
// (1e-6 on a column with a coefficient of 6e6 in an equality). Such a
// model is solved again with the solver's equilibration, which costs time
// and accuracy on most models and is therefore not its first try.
bool ConicRun::breaks(const Attempt &a) const {
  if (a.ans.status != ConicStatus::Optimal || !a.ans.have_x) return false;
  std::vector<double> act;
  Results scratch;
  return violation_at(a.ans.x, act, scratch) > r_.prm.feastol;
}

// An attempt that ended without an optimum: numerical trouble, or the
// solver's own iteration cap (not the iterations BarIterLimit left).
bool ConicRun::stalled(const Attempt &a) const {
  return a.ans.status == ConicStatus::Numeric || (a.ans.status == ConicStatus::IterLimit && !a.ans.bar_out);
}

bool ConicRun::shown(const Attempt &a) const {
  return a.ans.status == ConicStatus::Optimal && !breaks(a) && (a.apex || a.fitted || a.dual_resid <= conv_);
}

// A solve at the solver's usual tolerance; where the duals it gives
// cannot be corrected to show the optimum (and, with quadratic rows, no
// multipliers fitted at its point prove it), again at the finest it
// reaches.
void ConicRun::solve(Attempt &a) {
  attempt(set_.tol, a);
  if (!a.unpolished && !fitted(a)) finer(a);
}

// An optimum of a model with quadratic rows that meets the model's rows
// while its polished duals leave more than the convergence tolerance:
// its multipliers fitted at the point (qcp_finish.h), taken where the
// answer check proves the point with them. The solver's point is then
// the answer as it stands; without this, each further solve (finer, the
// rows scaled, the solver's equilibration) costs as much as the first
// and the fit came only after all of them (a QCQP of 18606 columns and
// 3721 rows of two squares: three more solves of about a minute each,
// then the fit, then Ipopt from its own start).
bool ConicRun::fitted(Attempt &a) {
  if (a.fitted) return true;
  if (a.fit_tried || s_.qcons().empty() || a.ans.status != ConicStatus::Optimal || a.apex ||
      a.dual_resid <= conv_ || a.ans.x.size() != static_cast<size_t>(r_.sm.nv) || r_.user_stop || !time_left() ||
      breaks(a))
    return false;
  a.fit_tried = true;
  Results got;
  got.x = a.ans.x;
  got.objval = objective_at(r_, a.ans.x);
  got.objnval.assign(1, got.objval);
  if (!fit_multipliers_checked(r_, got, &fit_by_solver_, &unproven_fit_)) return false;
  a.pi = std::move(got.pi), a.rc = std::move(got.rc), a.qcpi = std::move(got.qcpi);
  a.fitted = true;
  log_line("The conic solver's point is proven optimal by multipliers fitted at it\n");
  return true;
}

// An optimum whose duals are short of the target, solved again at the
// finest tolerance, taken where that leaves less. With `step` (a scaled
// solve after a look), duals short by less than kFinerNear are first
// solved again at kFinerStep of the tolerance: chains of 4000 to 15000
// columns left 1.2-2.1 times the target, which a tenth of the tolerance
// took below it in 22 to 50 iterations where the finest took 37 to 50.
// The program has shown an optimum that meets the model's rows
// (ConicSettings::bounded: a finer solve that ends without one seeks no
// certificate), and a finer solve of it with the same settings retraces
// the coarser one before it goes on (kFinerIters).
void ConicRun::finer(Attempt &a, bool step) {
  auto short_of_target = [&]() {
    return a.ans.status == ConicStatus::Optimal && !a.apex && a.dual_resid > dual_target_ && time_left();
  };
  auto again = [&](double tol) {
    Attempt other;
    const bool was_bounded = set_.bounded;
    const int was_max = set_.max_iters;
    set_.bounded = was_bounded || balanced_optimum(a);
    if (!a.moved_cp && a.setup == SolverSetup::of(set_))
      set_.max_iters = std::min(was_max, a.ans.iters + kFinerIters);
    attempt(tol, other);
    set_.bounded = was_bounded, set_.max_iters = was_max;
    if (other.ans.status == ConicStatus::Optimal && other.dual_resid < a.dual_resid && (!breaks(other) || breaks(a)))
      a = std::move(other);
  };
  if (step && short_of_target() && a.dual_resid < kFinerNear * dual_target_ && a.tol * kFinerStep > fine_tol_)
    again(a.tol * kFinerStep);
  if (short_of_target() && set_.tol > fine_tol_) again(fine_tol_);
}

// The first solve (at kFirstEqualityReg, raised where its factor proves
// too inexact, equilibrated by our own passes
// where the columns' scales are far apart), and the second tries: at the
// solver's default regularisation, unequilibrated, where the first ends
// without an optimum, then with the solver's equilibration where the optimum broke
// the model's rows, and with rows scaled where no optimum was shown.
Attempt ConicRun::best_attempt() {
  Attempt best;
  first_solve(best);
  set_.eq_reg = 0.0;
  set_.raise_eq_reg = false;
  RuizSolve ruiz;
  if (stalled(best) && time_left()) after_stall(best, ruiz);
  if (breaks(best) && time_left()) {
    if (solve_ruiz(ruiz) && ruiz.a.ans.status == ConicStatus::Optimal && !breaks(ruiz.a)) take_ruiz(best, ruiz);
  }
  if ((stalled(best) || (best.ans.status == ConicStatus::Optimal && !shown(best))) && time_left()) rows_scaled(best);
  // An optimum that meets the model's rows and still shows nothing: once
  // more with the solver's equilibration, as an optimum that broke rows
  // is. The duals of a program whose coefficients spread far are exact
  // only relative to the largest, whether that shows in the rows or in
  // the duals: a QP whose equalities' coefficients span 1 to 5.9e6 reached
  // a first optimum whose duals no finer or row-scaled solve mended, and
  // this solve shows it.
  if (best.ans.status == ConicStatus::Optimal && !shown(best) && !breaks(best) && time_left()) {
    if (solve_ruiz(ruiz) && shown(ruiz.a)) take_ruiz(best, ruiz), set_.scale_rows = false;
  }
  return best;
}

// The first solve, its look's sequel, the program in its own units and
// the rows scaled to balance its optimum.
void ConicRun::first_solve(Attempt &best) {
  set_.eq_reg = kFirstEqualityReg;
  set_.raise_eq_reg = true;
  set_.equilibrate = kFirstEquilibrate;
  first_ = true;
  look_ = s_.qcons().empty() && cp_.a.empty() && cp_.cones.empty() && cp_.g.size() >= kLookRows &&
          set_.max_iters > kFirstLook && (!bar_limited_ || bar_left_ > kFirstLook);
  solve(best);
  look_ = false;
  if (best.looked) look_then_solve(best);
  set_.equilibrate = 0;
  in_own_units(best);
  first_ = false;
  balance(best);
}

// The solve with the solver's equilibration, made at most once: the
// second try where the first stalled, else where an optimum broke the
// model's rows or showed nothing. False where it was made and taken.
bool ConicRun::solve_ruiz(RuizSolve &ruiz) {
  if (ruiz.made) return !ruiz.taken;
  ruiz.made = true;
  const bool rows = set_.scale_rows;
  set_.scale_rows = false;
  set_.ruiz_iters = kRuizPasses;
  solve(ruiz.a);
  set_.ruiz_iters = 0;
  set_.scale_rows = rows;
  return true;
}

void ConicRun::take_ruiz(Attempt &best, RuizSolve &ruiz) { best = std::move(ruiz.a), ruiz.taken = true; }

// A first try that stalled at the small regularisation in our units:
// the solver's equilibration at its default regularisation first, taken
// where it shows the optimum, else the program as it is. Equality rows
// whose coefficients spread far (1 to 5.9e6 on a QP of the test
// collection) stall at the small regularisation, in our passes' units
// and in the program's own, and the program as it is then reaches an optimum
// exact only to about 1e-6 of its largest coefficient, which broke the
// rows after a finer solve had been tried too; the equilibrated solve
// shows it in half the iterations of that plain one alone.
void ConicRun::after_stall(Attempt &best, RuizSolve &ruiz) {
  solve_ruiz(ruiz);
  const ConicStatus got = ruiz.a.ans.status;
  if (shown(ruiz.a)) {
    take_ruiz(best, ruiz);
  } else if (time_left()) {
    Attempt plain;
    solve(plain);
    best = std::move(plain);
  } else if (got == ConicStatus::TimeLimit || got == ConicStatus::WorkLimit || got == ConicStatus::Interrupted) {
    // The stop that ended it is the run's answer (as it was the plain
    // solve's before this came first).
    take_ruiz(best, ruiz);
  }
}

// No optimum shown: on a model whose rows are scaled by powers of ten the
// solver may stall at a reduced accuracy, or leave duals that polishing
// cannot mend; it is solved once more with its rows divided by their
// largest coefficients (not its first try: on a QP test collection that
// lost four problems the unscaled solve had solved). The answer is taken only where it
// shows the optimum.
void ConicRun::rows_scaled(Attempt &best) {
  Attempt scaled;
  set_.scale_rows = true;
  solve(scaled);
  if (shown(scaled)) best = std::move(scaled);
}

// A first optimum from a solve our equilibration changed whose
// complementarity sum is more than the answer check allows: the fault may
// be the units' and not the program's. Equilibration leaves the central
// path where it is but not the solver's stop, which it measures in the
// scaled units: when the columns' factors still came from the equality
// rows too, a program whose columns' scales spread because a few columns
// (controls entering through boundary rows) are far smaller than the rest
// took twice the iterations scaled and stopped with the bounds'
// multipliers far from the distances, a sum that neither polishing nor a
// finer tolerance took down, where the program in its own units reached
// an optimum that passes in half the iterations (equilibrate_program now
// leaves such columns as they are; this remains for the units that still
// mislead the stop). So such a
// program is solved once more as it is (its optimum looked at for
// balance as the first's), before the rows are scaled to balance it; that
// answer is taken where it is an optimum that meets the model's rows with
// a smaller sum. Programs whose first optimum passes, or that were not
// equilibrated, are not solved again here.
void ConicRun::in_own_units(Attempt &best) {
  if (best.ans.status != ConicStatus::Optimal || !best.ans.equilibrated || !time_left()) return;
  const double sum = balance_of(best).compl_sum;
  if (!(sum > gap_allowed(best))) return;
  Attempt own;
  solve(own);
  if (balanced_optimum(own) && balance_of(own).compl_sum < sum) best = std::move(own);
}

// A first look that ended at kFirstLook iterations: where its iterate's
// multipliers and distances are already far apart (balance_of), the rows
// scaled by that scale (balance); where that is not taken, or they are
// not far apart, the program solved whole as it is.
void ConicRun::look_then_solve(Attempt &best) {
  if (balance_of(best).scale >= kBalanceFar) best.unpolished = true, balance(best);
  if (!best.looked) return;
  if (time_left()) {
    Attempt full;
    solve(full);
    best = std::move(full);
  } else if (spent_status() == QLX_ITERATION_LIMIT) {
    best.ans.status = ConicStatus::IterLimit, best.ans.bar_out = true;
  } else {
    best.ans.status = work_limited_ && work_iters_ <= 0 ? ConicStatus::WorkLimit : ConicStatus::TimeLimit;
  }
}

}  // namespace qlx
